// The downloads list file: its exact bytes, its reader's defaults, and the
// fall-back on the ".new" file.

#include "browser/downloads/DownloadList.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace download_list_tests
{
using browser::downloads::DownloadInfo;
using browser::downloads::DownloadState;
using core::test::Std;
using namespace core::literals;

// Fixture that checks the downloads list both as text and as a file in a temporary folder.
// WriteFile puts hand-made bytes on disk, ReadAll fetches back the exact bytes that WriteList
// produced, and Read runs the parser on a string without touching the disk. The tests pin the
// layout byte for byte, then the values the reader fills in for missing or mistyped fields, then
// how the list file and its ".new" companion work together. A change to the written format has to
// change the expected strings here too.
class DownloadListTest : public core::test::TemporaryFolderTest
{
protected:
    DownloadListTest() : TemporaryFolderTest("dll") {}

    void WriteFile(const core::PathName& path, const std::string& bytes)
    {
        // Truncate matters because one test writes the same path twice; leftovers of a longer
        // earlier text would otherwise stay behind the new one.
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate |
                                        core::FileMode::CreateDirectories);
        file.WriteAll(bytes.data(), bytes.size());
    }

    std::string ReadAll(const core::PathName& path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        // The count is passed along with the pointer, so a zero byte in the file would not cut the
        // compared string short.
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    core::Array<DownloadInfo> Read(const std::string& text, bool expected = true)
    {
        core::Array<DownloadInfo> records;
        // This is a non-fatal check, so a wrong result prints the offending text and the caller
        // still gets whatever was parsed.
        EXPECT_EQ(browser::downloads::ParseDownloadListText(core::test::View(text), records), expected) << text;
        return records;
    }
};

TEST_F(DownloadListTest, EmptyListIsThirtyThreeBytes)
{
    const core::PathName path = At("sub/Downloads.json");
    ASSERT_TRUE(browser::downloads::WriteList(path, core::Array<DownloadInfo>()));
    const std::string text = ReadAll(path);
    // The line break after the bracket is written even without records: 29 characters, a line
    // feed, "]}" and a final line feed make 33.
    EXPECT_EQ(text, "{\"version\": 1, \"downloads\": [\n]}\n");
    EXPECT_EQ(text.size(), 33u);
    // A successful write leaves no companion file behind.
    EXPECT_FALSE(core::FileSystem::IsFile(At("sub/Downloads.json.new")));
    core::Array<DownloadInfo> records;
    // The array starts with one record, so a count of 0 after reading proves that ReadList
    // replaces the old contents and does not append to them.
    records.PushBack(DownloadInfo());
    ASSERT_TRUE(browser::downloads::ReadList(path, records));
    EXPECT_EQ(records.Count(), 0u);
}

TEST_F(DownloadListTest, RecordsRoundTripInTheirFixedLayout)
{
    core::Array<DownloadInfo> records;
    DownloadInfo a;
    a.id = 7;
    a.url.AssignView("http://h/a.txt"_sv);
    a.name.AssignView(core::test::View(std::string("q\"t\tb\\") + "\xC3\xA9"));
    a.path.AssignView("C:\\dl\\a.txt"_sv);
    a.type.AssignView("text/plain"_sv);
    a.started = 1700000000000;
    a.ended = 1700000000500;
    a.received = 12;
    // Zero is a known size and differs from no size at all. This record writes "size": 0, while
    // the second one, whose size is never set, leaves the key out.
    a.size = 0;
    a.state = DownloadState::Complete;
    records.PushBack(a);
    DownloadInfo b;
    b.id = 8;
    // The byte FF is not valid UTF-8. It is written as U+FFFD, so the original byte is lost and
    // the name reads back with the replacement character.
    b.name.AssignView(core::StringView("bad\xFFname"));
    b.started = -5;
    b.state = DownloadState::Failed;
    b.error.AssignView("line\nbreak"_sv);
    records.PushBack(b);

    const std::string text = Std(browser::downloads::DownloadListText(records.Data(), records.Count()));
    EXPECT_EQ(text,
              "{\"version\": 1, \"downloads\": [\n"
              "{\"id\": 7, \"url\": \"http://h/a.txt\", \"page\": \"\", \"name\": \"q\\\"t\\u0009b\\\\\xC3\xA9\", "
              "\"path\": \"C:\\\\dl\\\\a.txt\", \"type\": \"text/plain\", \"started\": 1700000000000, "
              "\"ended\": 1700000000500, \"received\": 12, \"size\": 0, \"state\": \"complete\", \"error\": \"\"},\n"
              "{\"id\": 8, \"url\": \"\", \"page\": \"\", \"name\": \"bad\xEF\xBF\xBDname\", \"path\": \"\", "
              "\"type\": \"\", \"started\": -5, \"ended\": 0, \"received\": 0, \"state\": \"failed\", "
              "\"error\": \"line\\u000abreak\"}\n"
              "]}\n");

    const core::PathName path = At("Downloads.json");
    ASSERT_TRUE(browser::downloads::WriteList(path, records));
    core::Array<DownloadInfo> back;
    ASSERT_TRUE(browser::downloads::ReadList(path, back));
    ASSERT_EQ(back.Count(), 2u);
    EXPECT_EQ(back[0].id, 7u);
    EXPECT_EQ(Std(back[0].name), Std(a.name));
    EXPECT_EQ(Std(back[0].path), "C:\\dl\\a.txt");
    ASSERT_TRUE(back[0].size.HasValue());
    EXPECT_EQ(back[0].size.Value(), 0u);
    EXPECT_EQ(back[0].state, DownloadState::Complete);
    EXPECT_EQ(back[0].ended, 1700000000500);
    // The absent key must come back as an empty optional, not as a size of 0.
    EXPECT_FALSE(back[1].size.HasValue());
    EXPECT_EQ(Std(back[1].name), "bad\xEF\xBF\xBDname");
    EXPECT_EQ(Std(back[1].error), "line\nbreak");
    EXPECT_EQ(back[1].started, -5);
}

TEST_F(DownloadListTest, ReaderDefaultsAndRunningStates)
{
    // Each element tests other defaults. A state that was still running, or an unknown one such as
    // "done", becomes Cancelled. A missing end time takes the start time, here 100. Fractions are
    // cut, so 4.9 gives 4 and 2.7 gives 2, and a value of the wrong type counts as missing.
    const core::Array<DownloadInfo> records = Read(
        "{\"downloads\": [{\"id\": 3, \"started\": 100, \"state\": \"downloading\"},"
        " {\"id\": 4.9, \"started\": 100, \"ended\": 150, \"state\": \"waiting\"},"
        " {\"id\": \"5\", \"name\": 12, \"size\": \"9\", \"received\": 2.7, \"state\": \"done\"},"
        " 42, \"text\", {\"state\": \"complete\", \"size\": 10}]}");
    // The number 42 and the string "text" are not dropped; each still yields a record of defaults,
    // which makes six.
    ASSERT_EQ(records.Count(), 6u);
    EXPECT_EQ(records[0].state, DownloadState::Cancelled);
    EXPECT_EQ(records[0].ended, 100);
    EXPECT_EQ(records[1].id, 4u);
    EXPECT_EQ(records[1].ended, 150);
    EXPECT_EQ(records[1].state, DownloadState::Cancelled);
    EXPECT_EQ(records[2].id, 0u);
    EXPECT_EQ(Std(records[2].name), "");
    EXPECT_FALSE(records[2].size.HasValue());
    EXPECT_EQ(records[2].received, 2u);
    EXPECT_EQ(records[2].state, DownloadState::Cancelled);
    for (uint64_t i = 3; i < 5; ++i)
    {
        EXPECT_EQ(records[i].id, 0u);
        EXPECT_EQ(records[i].state, DownloadState::Cancelled);
        EXPECT_EQ(records[i].started, 0);
    }
    EXPECT_EQ(records[5].state, DownloadState::Complete);
    EXPECT_EQ(records[5].size.Value(), 10u);

    // The text is refused when the top level is not an object, when "downloads" is missing or not
    // an array, and when the JSON ends early.
    Read("{\"downloads\": {}}", false);
    Read("[{\"downloads\": []}]", false);
    Read("{\"version\": 1}", false);
    Read("{\"downloads\": [", false);
    // The version number is not a reason to refuse a list: 99 reads like 1.
    EXPECT_EQ(Read("{\"version\": 99, \"downloads\": []}").Count(), 0u);
}

TEST_F(DownloadListTest, NewFileIsReadOnlyWhenTheListIsMissing)
{
    const core::PathName path = At("Downloads.json");
    const core::PathName companion = At("Downloads.json.new");
    core::Array<DownloadInfo> records;
    // With neither file present, reading succeeds and gives an empty list, as on a first start.
    ASSERT_TRUE(browser::downloads::ReadList(path, records));
    EXPECT_EQ(records.Count(), 0u);

    WriteFile(companion, "{\"downloads\": [{\"id\": 2, \"state\": \"complete\"}]}");
    ASSERT_TRUE(browser::downloads::ReadList(path, records));
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_EQ(records[0].id, 2u);

    // Both files now exist with different ids, so id 1 shows that the list itself wins over the
    // companion.
    WriteFile(path, "{\"downloads\": [{\"id\": 1, \"state\": \"failed\"}]}");
    ASSERT_TRUE(browser::downloads::ReadList(path, records));
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_EQ(records[0].id, 1u);

    // The companion still holds a valid record, yet a damaged list does not fall back on it. The
    // read fails and also clears the record left from the read before.
    WriteFile(path, "not json");
    EXPECT_FALSE(browser::downloads::ReadList(path, records));
    EXPECT_EQ(records.Count(), 0u);
}

TEST_F(DownloadListTest, UnwritablePlaceFailsAndKeepsTheOldFile)
{
    // A folder where the ".new" file should go makes the write fail.
    const core::PathName path = At("Downloads.json");
    WriteFile(path, "{\"downloads\": []}");
    core::FileSystem::CreateDirectory(At("Downloads.json.new"));
    core::Array<DownloadInfo> records;
    records.PushBack(DownloadInfo());
    EXPECT_FALSE(browser::downloads::WriteList(path, records));
    // The old text has no version key, so even a rewrite with an empty list would differ from it.
    EXPECT_EQ(ReadAll(path), "{\"downloads\": []}");
}
}
