// The downloads manager on its own: list file numbering and saving, starting
// downloads without the network, change counting, missing files, the entry
// limit, the save dialog's request and its answers, private and screenshot
// modes. The dialog and the shell are replaced; time is driven by hand.

#include "veskarind/DownloadsManager.h"

#include "browser/downloads/Download.h"
#include "browser/downloads/DownloadList.h"
#include "browser/net/StoreFile.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "core/vdf/Node.h"
#include "vyr/foundation/UserConfiguration.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace downloads_manager_tests
{
using browser::downloads::Download;
using browser::downloads::DownloadInfo;
using browser::downloads::DownloadState;
using core::test::Std;
using veskarind::DownloadsManager;
using namespace core::literals;

// A copy of one dialog request in standard strings, so that the tests can compare it after the
// call that received the request has returned. An empty folder means that the request named none.
struct ShownDialog
{
    std::string title;
    std::vector<std::string> typeNames;
    std::vector<std::string> typePatterns;
    std::string folder;
    std::string fileName;
};

// Drives a manager by hand. A test adds downloads, moves the clock with Advance and calls Update,
// then looks at the entries, the version, the list file, the log and the recorded dialogs.
class DownloadsManagerTest : public core::test::TemporaryFolderTest
{
protected:
    DownloadsManagerTest() : TemporaryFolderTest("dmg") {}

    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        // The configuration is a global, so it is kept aside and replaced by an empty section;
        // settings from outside cannot change what a test sees.
        savedConfiguration = vyr::foundation::UserConfiguration;
        vyr::foundation::UserConfiguration = core::vdf::Node::NewSection();
    }

    void TearDown() override
    {
        // The manager goes first, while the test's configuration and folder are still in place for
        // its destructor.
        manager.reset();
        vyr::foundation::UserConfiguration = savedConfiguration;
        TemporaryFolderTest::TearDown();
    }

    // Builds the manager and replaces its clock, dialog and shell calls. Without a list file
    // nothing is read or saved. A second call destroys the earlier manager, so references to it or
    // to its entries must not be used afterwards.
    DownloadsManager& Make(core::Optional<core::PathName> listFile, bool honour = false)
    {
        manager = std::make_unique<DownloadsManager>(nullptr, nullptr, nullptr,
                                                     static_cast<core::Optional<core::PathName>&&>(listFile), honour);
        // Time stands still at base plus offset until Advance is called. A second Make reads base
        // anew but leaves offset as it was.
        base = core::Clock::Now();
        manager->clock = [this] { return base + offset; };
        manager->showSaveDialog = [this](const DownloadsManager::SaveDialogRequest& request) {
            ShownDialog shown;
            shown.title = Std(request.title);
            for (const core::String& name : request.typeNames)
                shown.typeNames.push_back(Std(name));
            for (const core::String& pattern : request.typePatterns)
                shown.typePatterns.push_back(Std(pattern));
            shown.folder = request.folder.HasComponents() ? Std(request.folder.ToNativeString()) : "";
            shown.fileName = Std(request.fileName);
            // Recorded before the throw, so a dialog that fails is still counted as shown.
            dialogs.push_back(shown);
            if (dialogThrows)
                throw core::Exception("no dialog here"_sv);
            return answer;
        };
        manager->openWithShell = [this](const core::String& path) {
            opened.push_back(Std(path));
            return intptr_t(42);
        };
        manager->showInFolder = [this](const core::String& path) { shownInFolder.push_back(Std(path)); };
        return *manager;
    }

    // Turns seconds into clock ticks, so 2.0 adds twice the clock's frequency. Moving the clock
    // has no effect by itself; the manager notices at its next Update.
    void Advance(double seconds)
    {
        offset += static_cast<uint64_t>(seconds * static_cast<double>(core::Clock::Frequency));
    }

    // A download that no fetch feeds: the test plays the fetch.
    core::RCPtr<Download> AddRunning(const char* url = "http://example.test/file.bin")
    {
        core::RCPtr<Download> download(new Download(core::StringView(url), "http://example.test/"_sv, {}));
        // The manager and the test share the download, so the test can respond, append or cancel
        // through its own reference.
        manager->Add(download);
        return download;
    }

    void WriteText(const core::PathName& path, const std::string& text)
    {
        // Truncates, so that a shorter text leaves no tail of an older file behind.
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(text.data(), text.size());
    }

    std::string ReadAll(const core::PathName& path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    bool Logged(const std::string& text)
    {
        // Looks for a part of a line, so the tests need not know what the log puts around a
        // message.
        for (const std::string& line : log.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Declared first, so by itself it would be destroyed after the members its replaced calls use;
    // the reset in TearDown ends it before them.
    std::unique_ptr<DownloadsManager> manager;
    core::vdf::Node savedConfiguration;
    uint64_t base = 0;
    uint64_t offset = 0;
    // Left empty, the dialog counts as cancelled. A path stays set for the dialogs that follow
    // until a test changes it.
    core::Optional<core::PathName> answer;
    bool dialogThrows = false;
    std::vector<ShownDialog> dialogs;
    std::vector<std::string> opened;
    std::vector<std::string> shownInFolder;
    core::test::ScopedSink logScope{log};
};

TEST_F(DownloadsManagerTest, NumbersContinueAboveTheFile)
{
    const core::PathName list = At("Downloads.json");
    // The numbers leave a gap on purpose: the next one is the highest plus one, 10, and not the
    // count plus one, 3. The entry saved as downloading has no running download behind it any
    // more, so it is read as cancelled.
    WriteText(list, "{\"downloads\": [{\"id\": 5, \"state\": \"complete\"}, {\"id\": 9, \"state\": \"downloading\"}]}");
    DownloadsManager& m = Make(list);
    ASSERT_EQ(m.Entries().Count(), 2u);
    EXPECT_EQ(m.Entries()[1].record.state, DownloadState::Cancelled);
    EXPECT_EQ(m.Entries()[1].download, nullptr);
    EXPECT_EQ(m.NextId(), 10u);
    m.Start("data:,x"_sv, {}, {});
    EXPECT_EQ(m.Entries()[2].record.id, 10u);
    EXPECT_EQ(m.NextId(), 11u);
}

TEST_F(DownloadsManagerTest, UnreadableListIsNeverOverwritten)
{
    const core::PathName list = At("Downloads.json");
    WriteText(list, "{broken");
    DownloadsManager& m = Make(list);
    // The manager lets go of the path it could not read, which is what keeps later saves away from
    // that file.
    EXPECT_TRUE(m.ListFile().IsEmpty());
    EXPECT_TRUE(Logged("The downloads in " + Std(list.ToNativeString()) +
                       " could not be read, and are listed only as long as Veskarind runs"));
    // The same sentence, for the window to show.
    EXPECT_EQ(Std(m.UnreadListSentence().View()), "The downloads in " + Std(list.ToNativeString()) +
                                                      " could not be read, and are listed only as long as Veskarind runs");
    m.Start("data:,x"_sv, {}, {});
    // Three seconds is past the two-second wait between saves, and Finish saves as well, so both
    // ways of writing are tried before the file is compared.
    Advance(3);
    m.Update();
    m.Finish();
    EXPECT_EQ(ReadAll(list), "{broken");
}

TEST_F(DownloadsManagerTest, HandedOverContentWaitsForATargetWithoutNetwork)
{
    DownloadsManager& m = Make({});
    core::Array<uint8_t> content{'a', 'b', 'c'};
    // The bytes are handed over with the address, so this http download needs no request: it goes
    // to Waiting with all 3 bytes received.
    m.Start("http://example.test/report"_sv, "report.csv"_sv, "http://example.test/"_sv, &content, "text/csv"_sv);
    m.Start("DATA:text/plain,hello"_sv, {}, {});
    // Without a scheduler, anything that needed the network fails at once.
    m.Start("http://example.test/other"_sv, {}, {});
    m.Update();
    ASSERT_EQ(m.Entries().Count(), 3u);
    EXPECT_EQ(m.Entries()[0].record.state, DownloadState::Waiting);
    EXPECT_EQ(m.Entries()[0].record.received, 3u);
    EXPECT_EQ(Std(m.Entries()[0].record.name), "report.csv");
    EXPECT_EQ(m.Entries()[1].record.state, DownloadState::Waiting);
    EXPECT_EQ(Std(m.Entries()[1].record.name), "download.txt");
    EXPECT_EQ(m.Entries()[2].record.state, DownloadState::Failed);
    EXPECT_EQ(Std(m.Entries()[2].record.error), "Veskarind has no requests to make it with");

    // The oldest waiting entry is asked about first. Once it has been asked and saved, the turn
    // passes to number 2; number 3 has failed and has nothing to save.
    DownloadsManager::Entry* next = m.NextToAsk();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->record.id, 1u);
    next->asked = true;
    answer = At("report.csv");
    EXPECT_TRUE(m.AskWhereToSave(*next));
    m.Update();
    EXPECT_EQ(m.Entries()[0].record.state, DownloadState::Complete);
    EXPECT_EQ(ReadAll(At("report.csv")), "abc");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Save As");
    EXPECT_EQ(dialogs[0].fileName, "report.csv");
    // The type offered first comes from the name's extension, in capitals for the label and as
    // written for the pattern, followed by the one for all files.
    EXPECT_EQ(dialogs[0].typeNames, (std::vector<std::string>{"CSV file", "All files"}));
    EXPECT_EQ(dialogs[0].typePatterns, (std::vector<std::string>{"*.csv", "*"}));
    ASSERT_NE(m.NextToAsk(), nullptr);
    EXPECT_EQ(m.NextToAsk()->record.id, 2u);
}

TEST_F(DownloadsManagerTest, ProgressBumpsVersionAtMostFourTimesASecondAndIsNotWritten)
{
    const core::PathName list = At("Downloads.json");
    DownloadsManager& m = Make(list);
    core::RCPtr<Download> download = AddRunning();
    // The response names a size but no target is chosen, so the download goes on taking bytes
    // while it waits.
    ASSERT_TRUE(download->Respond("http://example.test/file.bin"_sv, {}, {}, 1000));
    // Adding the download has marked the list already, before the first Update.
    EXPECT_TRUE(m.IsDirty());
    Advance(0.1);
    m.Update();  // the response: a significant change
    // Takes the clock past the two-second wait, so the next Update writes the list and clears the
    // mark.
    Advance(2.5);
    m.Update();
    EXPECT_FALSE(m.IsDirty());
    EXPECT_TRUE(core::FileSystem::IsFile(list));
    // Kept for comparison: progress alone must leave the file exactly as it is here.
    const std::string saved = ReadAll(list);

    const uint64_t before = m.Version();
    const uint8_t byte = 'x';
    // Twenty frames of 0.05 seconds each bring one byte. A quarter of a second is five frames, so
    // the version may rise four times; three is accepted too, as the quarters need not line up
    // with the frames.
    for (int frame = 0; frame < 20; ++frame)  // one second of frames at 20 per second
    {
        ASSERT_TRUE(download->Append(&byte, 1));
        Advance(0.05);
        m.Update();
        EXPECT_FALSE(m.IsDirty());
    }
    const uint64_t bumps = m.Version() - before;
    EXPECT_GE(bumps, 3u);
    EXPECT_LE(bumps, 4u);
    // The count is up to date at every Update, even where the version did not rise for it.
    EXPECT_EQ(m.Entries()[0].record.received, 20u);
    Advance(3);
    m.Update();
    EXPECT_EQ(ReadAll(list), saved);

    // A state change counts and marks the list at once; with the last
    // save long past, the same update writes it.
    const uint64_t atChange = m.Version();
    download->Cancel();
    m.Update();
    EXPECT_EQ(m.Version(), atChange + 1);
    // Once a download has ended the entry drops its reference, and the record alone carries the
    // result.
    EXPECT_EQ(m.Entries()[0].download, nullptr);
    EXPECT_FALSE(m.IsDirty());
    EXPECT_NE(ReadAll(list).find("\"state\": \"cancelled\""), std::string::npos);

    // Within two seconds of that save a change stays marked until its time comes.
    AddRunning();
    m.Update();
    EXPECT_TRUE(m.IsDirty());
    // Exactly two seconds are enough for the next save; the limit itself counts as reached.
    Advance(2.0);
    m.Update();
    EXPECT_FALSE(m.IsDirty());
}

TEST_F(DownloadsManagerTest, DeletedFileIsMarkedMissingWithinTwoSeconds)
{
    DownloadsManager& m = Make({});
    core::Array<uint8_t> content{'1'};
    m.Start("http://example.test/one.txt"_sv, {}, {}, &content, "text/plain"_sv);
    answer = At("one.txt");
    // The content is all there, so the answered dialog is enough to write the file and complete
    // the download.
    ASSERT_TRUE(m.AskWhereToSave(*m.NextToAsk()));
    m.Update();
    ASSERT_EQ(m.Entries()[0].record.state, DownloadState::Complete);
    // Lets one check pass while the file exists, so that the two-second wait starts afresh from a
    // known moment.
    Advance(2.1);
    m.Update();
    EXPECT_FALSE(m.Entries()[0].missing);

    core::FileSystem::Delete(At("one.txt"));
    // One second after that check it is too early to look again, so the deletion goes unnoticed;
    // the 1.1 seconds added below bring it to 2.1.
    Advance(1.0);
    m.Update();
    EXPECT_FALSE(m.Entries()[0].missing);
    const uint64_t version = m.Version();
    // Compared with its earlier value because a missing file raises the version, for the page to
    // show, but is no reason to save the list.
    const bool dirty = m.IsDirty();
    Advance(1.1);
    m.Update();
    EXPECT_TRUE(m.Entries()[0].missing);
    EXPECT_EQ(m.Version(), version + 1);
    EXPECT_EQ(m.IsDirty(), dirty);
    EXPECT_NE(Std(m.PageData()).find("\"missing\": true"), std::string::npos);
}

TEST_F(DownloadsManagerTest, EntryLimitDropsOnlyFinishedEntries)
{
    const core::PathName list = At("Downloads.json");
    core::Array<DownloadInfo> records;
    // Fills the list to its limit with finished entries, numbered 1 to 1000.
    for (uint64_t i = 1; i <= 1000; ++i)
    {
        DownloadInfo record;
        record.id = i;
        record.state = DownloadState::Complete;
        records.PushBack(record);
    }
    ASSERT_TRUE(browser::downloads::WriteList(list, records));
    {
        // The block ends the use of this manager before the second Make below destroys it.
        DownloadsManager& m = Make(list);
        ASSERT_EQ(m.Entries().Count(), 1000u);
        // The new entry would be number 1001 of 1000, so the oldest finished one, id 1, makes way:
        // the list now runs from id 2 to id 1001.
        AddRunning();
        ASSERT_EQ(m.Entries().Count(), 1000u);
        EXPECT_EQ(m.Entries()[0].record.id, 2u);
        EXPECT_EQ(m.Entries()[999].record.id, 1001u);
        m.Finish();
    }
    DownloadsManager& m = Make({});
    // None of these has finished, so none may be dropped, and the list grows past its limit to
    // 1001.
    for (int i = 0; i < 1001; ++i)
        AddRunning();
    EXPECT_EQ(m.Entries().Count(), 1001u);
    m.Finish();
}

TEST_F(DownloadsManagerTest, TargetOfARunningDownloadCancelsTheNewOne)
{
    DownloadsManager& m = Make({});
    core::RCPtr<Download> first = AddRunning("http://example.test/a.bin");
    core::RCPtr<Download> second = AddRunning("http://example.test/b.bin");
    ASSERT_TRUE(first->Respond("http://example.test/a.bin"_sv, {}, {}, {}));
    ASSERT_TRUE(second->Respond("http://example.test/b.bin"_sv, {}, {}, {}));
    m.Update();
    answer = At("Same.bin");
    // The first download takes the target and begins writing, so NextToAsk gives the second one
    // below.
    ASSERT_TRUE(m.AskWhereToSave(*m.NextToAsk()));
    EXPECT_EQ(first->Info().state, DownloadState::Downloading);
    // The same path in other letter case. Windows file names ignore case, so both downloads would
    // write to one file if the names were compared exactly.
    answer = core::PathName(core::test::View(Std(At("same.BIN").ToNativeString())));
    DownloadsManager::Entry* next = m.NextToAsk();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(m.AskWhereToSave(*next));
    EXPECT_EQ(second->Info().state, DownloadState::Cancelled);
    EXPECT_TRUE(Logged(Std(At("same.BIN").ToNativeString()) +
                       " is being downloaded already; the download of b.bin is cancelled"));
    // Ends the download that is still running before the test's folder is taken away.
    first->Cancel();
}

TEST_F(DownloadsManagerTest, CancelledOrFailingDialogCancelsTheDownload)
{
    DownloadsManager& m = Make({});
    core::RCPtr<Download> download = AddRunning();
    ASSERT_TRUE(download->Respond("http://example.test/file.bin"_sv, {}, {}, {}));
    // No answer has been set, so the dialog returns an empty path, as it does when the user
    // cancels.
    EXPECT_FALSE(m.AskWhereToSave(*m.NextToAsk()));
    EXPECT_EQ(download->Info().state, DownloadState::Cancelled);

    core::RCPtr<Download> other = AddRunning("http://example.test/x.pdf");
    ASSERT_TRUE(other->Respond("http://example.test/x.pdf"_sv, {}, {}, {}));
    dialogThrows = true;
    // The exception stays inside the call, which returns false, cancels the download and logs a
    // sentence. No Update came after the response, yet NextToAsk finds the waiting download.
    EXPECT_FALSE(m.AskWhereToSave(*m.NextToAsk()));
    EXPECT_EQ(other->Info().state, DownloadState::Cancelled);
    EXPECT_TRUE(Logged("The dialog to save x.pdf in could not be shown"));
}

TEST_F(DownloadsManagerTest, SaveDialogFileTypes)
{
    // The extension is what follows the last dot, in its own letter case. It is empty for a name
    // that starts with its one dot, ends in a dot or has none, and for one with a space or a
    // letter outside ASCII; plus, underscore and hyphen are allowed.
    struct Case
    {
        const char* name;
        const char* extension;
    } cases[] = {
        {"report.txt", "txt"}, {".bashrc", ""},     {"name.", ""},          {"archive.tar.GZ", "GZ"},
        {"a.c++", "c++"},      {"x.my_ext-1", "my_ext-1"}, {"a.b c", ""}, {"noext", ""}, {"a.\xC3\xA9", ""},
        {"file.PDF", "PDF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Std(veskarind::SaveDialogExtension(core::StringView(c.name))), c.extension) << c.name;

    DownloadsManager& m = Make({});
    core::Array<uint8_t> content{'%'};
    m.Start("http://example.test/doc"_sv, "Doc.PDF"_sv, {}, &content, {});
    // The dialog is cancelled, as no answer is set; what counts here is the request it received.
    m.AskWhereToSave(*m.NextToAsk());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].typeNames, (std::vector<std::string>{"PDF file", "All files"}));
    EXPECT_EQ(dialogs[0].typePatterns, (std::vector<std::string>{"*.PDF", "*"}));
    m.Start("http://example.test/readme"_sv, {}, {}, &content, {});
    m.AskWhereToSave(*m.NextToAsk());
    ASSERT_EQ(dialogs.size(), 2u);
    // Neither the name nor a content type gives an extension, so no types are offered at all, not
    // even the one for all files.
    EXPECT_TRUE(dialogs[1].typeNames.empty());
}

TEST_F(DownloadsManagerTest, StartFolderFromUserConfigurationOnlyWhenHonoured)
{
    // The folder has to exist, since the answers below save real files into it.
    core::FileSystem::CreateDirectory(At("chosen"));
    vyr::foundation::UserConfiguration.Set("DownloadDirectory"_sv, core::vdf::Node("C:\\Configured"));
    {
        DownloadsManager& m = Make({}, true);
        core::Array<uint8_t> content{'1'};
        m.Start("http://example.test/a.txt"_sv, {}, {}, &content, {});
        answer = At("chosen/a.txt");
        ASSERT_TRUE(m.AskWhereToSave(*m.NextToAsk()));
        EXPECT_EQ(dialogs.back().folder, "C:\\Configured");
        const core::vdf::Node* folder = vyr::foundation::UserConfiguration.Get("DownloadDirectory"_sv);
        ASSERT_NE(folder, nullptr);
        // Saving moves the setting to the folder of the saved file, so the next dialog can start
        // there.
        EXPECT_EQ(Std(folder->Text()), Std(At("chosen").ToNativeString()));
    }
    // Set again because the first half has changed it; the second half needs a known value to show
    // that it is left alone.
    vyr::foundation::UserConfiguration.Set("DownloadDirectory"_sv, core::vdf::Node("C:\\Configured"));
    DownloadsManager& m = Make({}, false);
    core::Array<uint8_t> content{'1'};
    m.Start("http://example.test/b.txt"_sv, {}, {}, &content, {});
    answer = At("chosen/b.txt");
    ASSERT_TRUE(m.AskWhereToSave(*m.NextToAsk()));
    // The setting is not honoured and this manager has saved nothing yet, so the request names no
    // folder.
    EXPECT_EQ(dialogs.back().folder, "");
    m.Start("http://example.test/c.txt"_sv, {}, {}, &content, {});
    answer = At("chosen/c.txt");
    ASSERT_TRUE(m.AskWhereToSave(*m.NextToAsk()));
    // The folder of the last file saved in this run.
    EXPECT_EQ(dialogs.back().folder, Std(At("chosen").ToNativeString()));
    // Two files were saved elsewhere, and the setting still has its old value: a manager that does
    // not honour it does not write it either.
    EXPECT_EQ(Std(vyr::foundation::UserConfiguration.Get("DownloadDirectory"_sv)->Text()), "C:\\Configured");
}

TEST_F(DownloadsManagerTest, ListIsSavedEveryTwoSecondsAndAtExit)
{
    const core::PathName list = At("Downloads.json");
    DownloadsManager& m = Make(list);
    m.Start("data:text/plain,a"_sv, {}, "http://example.test/"_sv);
    m.Update();
    // The list has changed, but the two seconds are not over, so there is no file yet.
    EXPECT_FALSE(core::FileSystem::IsFile(list));
    Advance(2.0);
    m.Update();
    core::Array<DownloadInfo> records;
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    ASSERT_EQ(records.Count(), 1u);
    // A download that is still running is read back as cancelled.
    EXPECT_EQ(records[0].state, DownloadState::Cancelled);

    // At exit the waiting download is cancelled and written.
    m.Finish();
    // Read into the same array as before, whose count stays at 1: reading replaces the records and
    // does not add to them.
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_EQ(records[0].state, DownloadState::Cancelled);
    EXPECT_EQ(records[0].id, 1u);
    EXPECT_EQ(Std(records[0].page), "http://example.test/");
    EXPECT_EQ(m.Entries()[0].download, nullptr);

    // A list that cannot be written warns once and is tried again at the next save, with no change
    // since.
    core::FileSystem::CreateDirectory(At("Downloads.json.new"));
    // Clearing works on ended entries, so it has to come after Finish, which cancelled the
    // download.
    m.HandleAction("action=clear"_sv);
    Advance(2.0);
    m.Update();
    EXPECT_TRUE(Logged("The downloads could not be written to " + Std(list.ToNativeString())));
    EXPECT_TRUE(m.IsDirty());
    core::FileSystem::DeleteTree(At("Downloads.json.new"));
    Advance(2.0);
    m.Update();
    EXPECT_FALSE(m.IsDirty());
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    // The cleared list is written as a list with no entries, and reading it succeeds.
    EXPECT_EQ(records.Count(), 0u);
}

// The list on a full disk (its file made, each write refused, as the disk does): the save fails,
// the file keeps the list as it was (what a kill then finds), and the first save once there is
// room writes the change.
TEST_F(DownloadsManagerTest, TheListOnAFullDiskIsWrittenByTheFirstSaveWithRoom)
{
    const core::PathName list = At("Downloads.json");
    DownloadsManager& m = Make(list);
    m.Start("data:text/plain,a"_sv, {}, "http://example.test/"_sv);
    m.Update();
    // Ended (cancelled) and written, so that clearing the list takes it away.
    m.Finish();
    core::Array<DownloadInfo> records;
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    ASSERT_EQ(records.Count(), 1u);
    // Makes store writes fail with this error until it is called again with 0.
    browser::FailStoreWritesForTesting(ERROR_DISK_FULL);
    m.HandleAction("action=clear"_sv);
    Advance(2.0);
    m.Update();
    // The next save, still on the full disk.
    Advance(2.0);
    m.Update();
    // Turned off before the checks, because a failing ASSERT leaves the test at once and would
    // leave the writes failing for the tests after it.
    browser::FailStoreWritesForTesting(0);
    EXPECT_TRUE(m.IsDirty());
    EXPECT_TRUE(Logged("The downloads could not be written to " + Std(list.ToNativeString()) +
                       ", as the disk is full (ERROR_DISK_FULL, code 112); the next save tries again"));
    // Killed now: the list as it was, whole, and no half-written companion beside it.
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    // The clearing happened only in memory, so the file still holds the entry.
    EXPECT_EQ(records.Count(), 1u);
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(list)));
    Advance(2.0);
    m.Update();
    EXPECT_FALSE(m.IsDirty());
    ASSERT_TRUE(browser::downloads::ReadList(list, records));
    EXPECT_EQ(records.Count(), 0u);
}

TEST_F(DownloadsManagerTest, PrivateModeReadsAndWritesNothing)
{
    const core::PathName list = At("Downloads.json");
    // Private mode is a manager without a list file; the path above is just where a file would
    // turn up if one were written.
    DownloadsManager& m = Make({});
    EXPECT_TRUE(m.ListFile().IsEmpty());
    m.Start("data:,x"_sv, {}, {});
    AddRunning();
    // Far past the two-second wait, so Update has its chance to save, and Finish gives the second
    // one.
    Advance(5);
    m.Update();
    m.Finish();
    EXPECT_FALSE(core::FileSystem::IsFile(list));
    EXPECT_FALSE(core::FileSystem::IsFile(At("Downloads.json.new")));
}
}
