// The downloads page: its address, its data and the actions it asks for.

#include "veskarind/DownloadsManager.h"
#include "veskarind/DownloadsPage.h"

#include "browser/downloads/Download.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"
#include "core/Windows.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace downloads_page_tests
{
using browser::downloads::Download;
using browser::downloads::DownloadState;
using core::test::Std;
using veskarind::DownloadsManager;
using namespace core::literals;

// Gives the text as the quoted literal that AppendJSONString writes, quotes included, so a test
// can also search for the result inside the page data.
std::string Script(const std::string& text)
{
    core::String out;
    veskarind::AppendJSONString(out, core::test::View(text));
    return Std(out);
}

// The manager's three ways out to the desktop are replaced by lambdas, so no dialog, shell or
// folder window opens. They capture this and read answer and shellResult at the time of the call,
// which lets a test change either between two actions.
class DownloadsPageTest : public core::test::TemporaryFolderTest
{
protected:
    DownloadsPageTest() : TemporaryFolderTest("dpg")
    {
        manager.showSaveDialog = [this](const DownloadsManager::SaveDialogRequest&) { return answer; };
        manager.openWithShell = [this](const core::String& path) {
            opened.push_back(Std(path));
            return shellResult;
        };
        manager.showInFolder = [this](const core::String& path) { shownInFolder.push_back(Std(path)); };
    }

    // Adds a download that stays in the Starting state until it is cancelled. The returned
    // reference lets a test read the download's state even after the manager has dropped its
    // entry.
    core::RCPtr<Download> AddRunning(const char* url)
    {
        core::RCPtr<Download> download(new Download(core::StringView(url), {}, {}));
        manager.Add(download);
        return download;
    }

    DownloadsManager manager{nullptr, nullptr, nullptr, {}, false};
    core::Optional<core::PathName> answer;
    std::vector<std::string> opened;
    std::vector<std::string> shownInFolder;
    // What the shell answers: above 32 when it opened the file.
    intptr_t shellResult = 42;
};

// The scheme and name match in any letter case, and a query or fragment may follow. Another
// letter, a slash or a leading space makes it a different address.
TEST(DownloadsPageAddressTest, Cases)
{
    struct Case
    {
        const char* address;
        bool page;
    } cases[] = {
        {"veskarind:downloads", true},
        {"VESKARIND:DOWNLOADS#top", true},
        {"veskarind:downloads?action=clear", true},
        {"veskarind:downloadsx", false},
        {"veskarind:download", false},
        {"veskarind:downloads/", false},
        {" veskarind:downloads", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(veskarind::IsDownloadsPageAddress(core::StringView(c.address)), c.page) << c.address;
}

TEST(DownloadsPageStringTest, ScriptSafeEscapes)
{
    EXPECT_EQ(Script(std::string("a\"b\\c\nd\xE2\x80\xA8" "e\xE2\x80\xA9" "f\xFFg\x01\xC3\xA9")),
              "\"a\\\"b\\\\c\\u000ad\\u2028e\\u2029f\xEF\xBF\xBDg\\u0001\xC3\xA9\"");
    EXPECT_EQ(Script(""), "\"\"");
    // Two bytes of an unfinished three-byte sequence give one replacement character, not two.
    EXPECT_EQ(Script("\xE2\x80"), "\"\xEF\xBF\xBD\"");
}

TEST_F(DownloadsPageTest, PageDataNewestFirstAndCached)
{
    EXPECT_EQ(Std(manager.PageData()), "[\n]");
    core::Array<uint8_t> content{'a', 'b'};
    // Content handed over at the start counts as received at once, hence received 2 and size 2.
    // The page address carries a quote, a backslash, a line feed, U+2028 and a bad byte, to show
    // that the fields are escaped too.
    manager.Start("http://example.test/x"_sv, "report.txt"_sv, "http://p/\"\\\n\xE2\x80\xA8\xFF"_sv, &content,
                  "text/plain"_sv);
    // With no name given, a data address of type text/plain is listed as download.txt.
    manager.Start("data:text/plain,x"_sv, {}, {});
    manager.Update();
    // Entries run oldest first, so entries[1] is id 2, which the page data lists first. The start
    // times are read from the records because they differ from run to run.
    const auto& entries = manager.Entries();
    const std::string expected =
        "[\n{\"id\": 2, \"name\": \"download.txt\", \"url\": \"data:text/plain,x\", \"page\": \"\", \"path\": \"\", "
        "\"state\": \"waiting\", \"received\": 1, \"started\": " + std::to_string(entries[1].record.started) +
        ", \"ended\": 0, \"missing\": false, \"notice\": \"\", \"size\": 1, \"error\": \"\"},\n"
        "{\"id\": 1, \"name\": \"report.txt\", \"url\": \"http://example.test/x\", "
        "\"page\": \"http://p/\\\"\\\\\\u000a\\u2028\xEF\xBF\xBD\", \"path\": \"\", \"state\": \"waiting\", "
        "\"received\": 2, \"started\": " + std::to_string(entries[0].record.started) +
        ", \"ended\": 0, \"missing\": false, \"notice\": \"\", \"size\": 2, \"error\": \"\"}\n]";
    // This is a reference to the manager's own string. The second call must return the same
    // buffer, which shows that an unchanged list is not written again.
    const core::String& first = manager.PageData();
    EXPECT_EQ(Std(first), expected);
    const char* built = first.Data();
    EXPECT_EQ(manager.PageData().Data(), built);

    // Adding a download has to make the kept text stale. The new entry must come first, and its
    // size is null rather than a number because it is not known yet.
    core::RCPtr<Download> running = AddRunning("http://example.test/r");
    const std::string changed = Std(manager.PageData());
    EXPECT_EQ(changed.find("[\n{\"id\": 3, "), 0u);
    EXPECT_NE(changed.find("\"state\": \"starting\""), std::string::npos);
    EXPECT_NE(changed.find("\"size\": null"), std::string::npos);
    running->Cancel();
}

TEST_F(DownloadsPageTest, ActionIdsMustBeOneToNineteenDigits)
{
    core::RCPtr<Download> running = AddRunning("http://example.test/a");
    // The first query has twenty digits and is refused although its value is 1. Nineteen digits is
    // the limit, and the largest such number still fits in 64 bits. When id is given twice the
    // last one counts, so id=1&id=x is refused; action names must match in letter case, and id 2
    // has no entry.
    for (const char* query : {"action=cancel&id=00000000000000000001", "action=cancel&id=1a", "action=cancel&id=",
                              "action=cancel", "action=cancel&id=1&id=x", "action=CANCEL&id=1", "action=stop&id=1",
                              "action=cancel&id=2"})
    {
        manager.HandleAction(core::StringView(query));
        EXPECT_EQ(running->Info().state, DownloadState::Starting) << query;
    }
    // Both keys appear twice and the last of each wins: cancel rather than open, and the
    // nineteen-digit 1 rather than x. The order of the keys does not matter.
    manager.HandleAction("id=x&action=open&id=0000000000000000001&action=cancel"_sv);
    EXPECT_EQ(running->Info().state, DownloadState::Cancelled);
    // The entry stays; the next update records the end.
    ASSERT_EQ(manager.Entries().Count(), 1u);
    // Update copies the final state into the record and lets go of the download, so an ended entry
    // has a null download pointer.
    manager.Update();
    EXPECT_EQ(manager.Entries()[0].record.state, DownloadState::Cancelled);
    EXPECT_EQ(manager.Entries()[0].download, nullptr);
}

TEST_F(DownloadsPageTest, RetryRemoveAndClear)
{
    manager.Start("http://example.test/f.bin"_sv, "f.bin"_sv, "http://example.test/"_sv);
    // In this fixture a start without content has failed by the first update, which gives an ended
    // entry to retry.
    manager.Update();
    ASSERT_EQ(manager.Entries()[0].record.state, DownloadState::Failed);
    // Retry leaves the failed entry in the list and adds a new one with the next id, carrying over
    // the address, page and name.
    manager.HandleAction("action=retry&id=1"_sv);
    ASSERT_EQ(manager.Entries().Count(), 2u);
    EXPECT_EQ(manager.Entries()[1].record.id, 2u);
    EXPECT_EQ(Std(manager.Entries()[1].record.url), "http://example.test/f.bin");
    EXPECT_EQ(Std(manager.Entries()[1].record.page), "http://example.test/");
    EXPECT_EQ(Std(manager.Entries()[1].record.name), "f.bin");

    core::RCPtr<Download> running = AddRunning("http://example.test/run");
    manager.HandleAction("action=retry&id=3"_sv);  // still running: nothing
    EXPECT_EQ(manager.Entries().Count(), 3u);

    core::Array<uint8_t> content{'k'};
    manager.Start("http://example.test/keep.txt"_sv, {}, {}, &content, "text/plain"_sv);
    // The answer has to be set before AskWhereToSave, which gets it through the dialog lambda. The
    // update after it brings the entry to Complete.
    answer = At("keep.txt");
    ASSERT_TRUE(manager.AskWhereToSave(*manager.NextToAsk()));
    manager.Update();
    ASSERT_EQ(manager.Entries()[3].record.state, DownloadState::Complete);

    const uint64_t version = manager.Version();
    // Remove takes the entry off the list but leaves the saved file on disk. The version must rise
    // and the list must be marked dirty.
    manager.HandleAction("action=remove&id=4"_sv);
    EXPECT_EQ(manager.Entries().Count(), 3u);
    EXPECT_GT(manager.Version(), version);
    EXPECT_TRUE(manager.IsDirty());
    EXPECT_TRUE(core::FileSystem::IsFile(At("keep.txt")));

    manager.Update();
    // Clear drops the ended entries, here the failed ids 1 and 2, and keeps id 3 because it is
    // still running.
    manager.HandleAction("action=clear"_sv);
    ASSERT_EQ(manager.Entries().Count(), 1u);
    EXPECT_EQ(manager.Entries()[0].download, running);

    // Removing a running entry also cancels its download, which the test can still see through its
    // own reference.
    manager.HandleAction("action=remove&id=3"_sv);
    EXPECT_EQ(manager.Entries().Count(), 0u);
    EXPECT_EQ(running->Info().state, DownloadState::Cancelled);
}

TEST_F(DownloadsPageTest, OpenAndFolderActOnlyWhereThereIsAFile)
{
    core::RCPtr<Download> running = AddRunning("http://example.test/a");
    // Id 1 is still starting and has no file, so neither action may reach the shell or the folder
    // window.
    manager.HandleAction("action=open&id=1"_sv);
    manager.HandleAction("action=folder&id=1"_sv);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(shownInFolder.empty());

    core::Array<uint8_t> content{'o'};
    manager.Start("http://example.test/o.txt"_sv, {}, {}, &content, "text/plain"_sv);
    answer = At("o.txt");
    ASSERT_TRUE(manager.AskWhereToSave(*manager.NextToAsk()));
    manager.Update();
    const std::string path = Std(At("o.txt").ToNativeString());
    manager.HandleAction("action=open&id=2"_sv);
    manager.HandleAction("action=folder&id=2"_sv);
    EXPECT_EQ(opened, std::vector<std::string>{path});
    EXPECT_EQ(shownInFolder, std::vector<std::string>{path});

    EXPECT_TRUE(manager.Entries()[1].notice.IsEmpty());

    // When the shell cannot open the file, or the file is gone, the entry says why on the page.
    struct Case
    {
        intptr_t shell;
        bool deleted;
        const char* notice;
    };
    // The order of the rows matters. The fourth follows three failures and shows that a successful
    // open clears the old notice; the fifth deletes the file, so it has to come last.
    const Case cases[] = {
        {SE_ERR_NOASSOC, false, "Windows has no program set to open o.txt. Use Show in folder and open it from there."},
        {SE_ERR_ACCESSDENIED, false, "Windows refused to open o.txt: access is denied."},
        {0, false, "Windows could not open o.txt (error 0)."},
        {42, false, ""},
        {42, true, "o.txt could not be found: it may have been moved or deleted."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.notice);
        shellResult = c.shell;
        if (c.deleted)
            core::FileSystem::Delete(At("o.txt"));
        const uint64_t version = manager.Version();
        const uint64_t openedBefore = opened.size();
        manager.HandleAction("action=open&id=2"_sv);
        // A missing file is noticed before the shell is asked, so opened does not grow in that row
        // even though shellResult would report success.
        EXPECT_EQ(opened.size(), openedBefore + (c.deleted ? 0 : 1));
        EXPECT_EQ(Std(manager.Entries()[1].notice), c.notice);
        if (*c.notice != 0)
        {
            EXPECT_GT(manager.Version(), version);
            // The notice is looked for in its escaped and quoted form, as it stands in the page
            // data.
            EXPECT_NE(Std(manager.PageData()).find(Script(c.notice)), std::string::npos);
        }
    }
    running->Cancel();
}
}
