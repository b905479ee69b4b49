// Picked files: a file input's answer becomes files that read through file
// sources, folder picks walk their folders in sorted order, and the bytes
// come back through the blob part list.

#include "browser/input/FilePicker.h"
#include "browser/storage/ByteSource.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Optional.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace picked_file_tests
{
using core::test::Std;

namespace
{
    class PickedFileTest : public core::test::TemporaryFolderTest
    {
    protected:
        PickedFileTest() : TemporaryFolderTest("pik") {}

        // Creates the folders on the way, so "docs/sub/c.bin" needs no setup. Truncating matters
        // when a file is written again: "0123" over ten bytes must leave four, not the old tail.
        void Write(const char* relative, const std::string& bytes)
        {
            core::FileStream file(At(relative), core::FileMode::Write | core::FileMode::Truncate |
                                                    core::FileMode::CreateDirectories);
            file.WriteAll(bytes.data(), bytes.size());
        }

        // Uses the array's count, so zero bytes inside the content are kept.
        static std::string Text(const core::Array<uint8_t>& bytes)
        {
            return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        }
    };

    TEST_F(PickedFileTest, FolderPicksWalkInSortedOrder)
    {
        // Written in another order than the one expected, so that order of creation cannot pass
        // for sorting.
        Write("docs/b.txt", "bee");
        Write("docs/A.txt", "ay");
        Write("docs/sub/c.bin", "");
        core::Array<core::PathName> paths;
        paths.PushBack(At("docs"));
        // The second argument asks for a folder pick, in which each path is walked, subfolders
        // included.
        const core::Array<browser::PickedFile> files = browser::MakePickedFiles(paths, true);
        ASSERT_EQ(files.Count(), 3u);
        // Relative paths begin with the name of the picked folder itself, not with what lies above
        // it.
        const char* relative[] = {"docs/A.txt", "docs/b.txt", "docs/sub/c.bin"};
        for (uint64_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(Std(files[i].relativePath), relative[i]);
            // One time for the whole answer.
            EXPECT_EQ(files[i].lastModified, files[0].lastModified);
        }
        EXPECT_EQ(Std(files[0].name), "A.txt");
        EXPECT_EQ(Std(files[0].type), "text/plain");
        // The type follows from the file name's extension; one that is not known gives an empty
        // type, not an error.
        EXPECT_EQ(Std(files[2].type), "");
        EXPECT_EQ(files[1].size, 3u);
        core::Array<uint8_t> bee;
        // The pick holds a source and not the content, so this is where the file's bytes are read.
        EXPECT_TRUE(files[1].parts.ReadAll(bee));
        EXPECT_EQ(Text(bee), "bee");
        // An empty file has no part.
        EXPECT_EQ(files[2].size, 0u);
        EXPECT_TRUE(files[2].parts.parts.IsEmpty());
    }

    TEST_F(PickedFileTest, AnswersMakeTheirFiles)
    {
        Write("one.png", "1");
        Write("two.txt", "22");
        core::Array<core::PathName> paths;
        paths.PushBack(At("one.png"));
        paths.PushBack(At("missing.txt"));
        paths.PushBack(At("two.txt"));
        const core::Array<browser::PickedFile> all = browser::MakePickedFiles(paths, false);
        // Three paths give two files: the missing one is left out without failing the rest, and
        // the order of the others is kept.
        ASSERT_EQ(all.Count(), 2u);
        EXPECT_EQ(Std(all[0].type), "image/png");
        // Only folder picks fill in a relative path.
        EXPECT_TRUE(all[0].relativePath.IsEmpty());

        // Its address is passed as the page pointer below, so the test works only as long as the
        // pick does not read through that pointer.
        int page = 0;
        auto pick = core::MakeRCPtr<browser::FilePick>(reinterpret_cast<browser::Page*>(&page),
                                                       browser::FileTypeFilterList(), false, false, 1u,
                                                       [](browser::FilePick&) {});
        // A copy, because the answer takes its array by rvalue reference and may empty it.
        core::Array<core::PathName> three = paths;
        ASSERT_TRUE(pick->Answer(static_cast<core::Array<core::PathName>&&>(three)));
        // This pick takes a single file, so of the paths in the answer only the first becomes one.
        ASSERT_EQ(pick->Picks().Count(), 1u);
        EXPECT_EQ(Std(pick->Picks()[0].name), "one.png");

        auto cancelled = core::MakeRCPtr<browser::FilePick>(reinterpret_cast<browser::Page*>(&page),
                                                            browser::FileTypeFilterList(), true, false, 1u,
                                                            [](browser::FilePick&) {});
        // An answer without paths is how a cancel is told. It is still accepted as an answer,
        // hence true.
        ASSERT_TRUE(cancelled->Answer(core::Array<core::PathName>()));
        EXPECT_TRUE(cancelled->IsCancelled());
        EXPECT_TRUE(cancelled->Picks().IsEmpty());
    }

    TEST_F(PickedFileTest, FileSourcesReadBySlicesUntilTheFileChanges)
    {
        Write("data.bin", "0123456789");
        // A file source is made with the size and time the file has now, and reads succeed only
        // while both still match.
        const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(At("data.bin"));
        ASSERT_TRUE(info.HasValue());
        const browser::BlobData list =
            browser::BlobData::FromSource(browser::MakeFileSource(At("data.bin"), info->size, info->modified));
        EXPECT_EQ(list.size, 10u);
        uint8_t four[4] = {};
        // Four bytes from offset 3 are those at 3 to 6, "3456".
        ASSERT_TRUE(list.ReadRange(3, four, 4));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(four), 4), "3456");
        core::Array<uint8_t> bytes;
        ASSERT_TRUE(list.ReadAll(bytes));
        EXPECT_EQ(Text(bytes), "0123456789");
        // A file source whose size or time was recorded otherwise reads nothing.
        const browser::BlobData stale =
            browser::BlobData::FromSource(browser::MakeFileSource(At("data.bin"), 10, info->modified + 1));
        // The size is right and only the time is off by one, so the time alone is enough to refuse
        // the read.
        EXPECT_FALSE(stale.ReadAll(bytes));
        // The array still held the ten bytes of the read before; a failed read has to empty it, or
        // a caller could take old bytes for new ones.
        EXPECT_TRUE(bytes.IsEmpty());

        // Edited (same size, a new time), cut, then deleted: every later read fails.
        struct Change
        {
            const char* what;
            const char* content;
        };
        // The first content has ten bytes like the original, so only the time gives it away; the
        // second changes the size too.
        const Change changes[] = {{"edited", "abcdefghij"}, {"truncated", "0123"}};
        for (const Change& change : changes)
        {
            // Read again in each round because the round before rewrote the file. With the old
            // values the source would be out of date before the change under test.
            const core::Optional<core::FileInfo> now = core::FileSystem::GetInfo(At("data.bin"));
            const browser::BlobData picked =
                browser::BlobData::FromSource(browser::MakeFileSource(At("data.bin"), now->size, now->modified));
            // The host stamps write times coarsely: a rewrite must come later to get a new time.
            core::Sleep(core::Clock::Frequency / 20);
            Write("data.bin", change.content);
            EXPECT_FALSE(picked.ReadAll(bytes)) << change.what;
            EXPECT_TRUE(bytes.IsEmpty()) << change.what;
        }
        // Taken after the last rewrite, so the source matches the file and the failure below is
        // due to the delete alone.
        const core::Optional<core::FileInfo> last = core::FileSystem::GetInfo(At("data.bin"));
        const browser::BlobData beforeDelete =
            browser::BlobData::FromSource(browser::MakeFileSource(At("data.bin"), last->size, last->modified));
        core::FileSystem::Delete(At("data.bin"));
        EXPECT_FALSE(beforeDelete.ReadAll(bytes));
    }
}
}
