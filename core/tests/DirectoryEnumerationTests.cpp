/*
 * Checks a folder enumerator against real folders on disk: what it lists, how it ends, and how it
 * fails when there is no folder to list. The fixture's base supplies root, At() and a log capture;
 * tests create entries with MakeFile, then walk the enumerator by hand or collect it through List.
 * The walk is AtEnd, then the current entry, then Next, and Next raises once the end is reached.
 * Failure tests also compare the raised message with the one captured log line, so the two have to
 * stay in step.
 */
#include "core/DirectoryEnumeration.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace directory_enumeration_tests
{
using core::DirectoryEnumerator;
using core::PathName;
using core::test::FailurePrefix;
using core::test::Std;

class DirectoryEnumerationTest : public core::test::TemporaryFolderTest
{
protected:
    DirectoryEnumerationTest() : TemporaryFolderTest("VeskarindDirectoryTests") {}

    void MakeFile(const PathName& path)
    {
        // Truncate plus a one-byte write leaves the file exactly one byte long, which the
        // nFileSizeLow check relies on. The stream closes at the end of the scope, before a test
        // lists or deletes the file.
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll("x", 1);
    }

    // Every entry, "/" after folder names, sorted.
    static std::vector<std::string> List(const PathName& folder)
    {
        std::vector<std::string> names;
        for (DirectoryEnumerator entries(folder); !entries.AtEnd(); entries.Next())
            names.push_back(Std(entries.FileNameUtf8()) + (entries.IsDirectory() ? "/" : ""));
        // Sorting removes any dependence on the order in which the file system returns entries.
        // std::string compares bytes as unsigned, so a name that starts with 0xC3 lands after the
        // ASCII ones.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DirectoryEnumerationTest, ListsFilesAndFoldersWithoutDotEntries)
{
    MakeFile(At("a.txt"));
    MakeFile(At("b"));
    MakeFile(At("\xC3\xA9t\xC3\xA9.txt"));
    core::FileSystem::CreateDirectory(At("sub"));
    MakeFile(At("sub/inner.txt"));
    // Comparing the whole vector also proves that "." and ".." are left out and that the listing
    // doesn't descend: inner.txt is absent here.
    EXPECT_EQ(List(root), (std::vector<std::string>{"a.txt", "b", "sub/", "\xC3\xA9t\xC3\xA9.txt"}));
    EXPECT_EQ(List(At("sub")), (std::vector<std::string>{"inner.txt"}));

    // The record is the system's, as callers with <windows.h> read it.
    DirectoryEnumerator entries(At("sub"));
    ASSERT_FALSE(entries.AtEnd());
    EXPECT_EQ(std::wstring(entries.Current().cFileName), L"inner.txt");
    EXPECT_EQ(entries.FileName(), entries.Current().cFileName);
    EXPECT_EQ(entries.Current().nFileSizeLow, 1u);
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(DirectoryEnumerationTest, EmptyFolderEndsAtOnce)
{
    core::FileSystem::CreateDirectory(At("empty"));
    DirectoryEnumerator entries(At("empty"));
    EXPECT_TRUE(entries.AtEnd());
    EXPECT_THROW(entries.Next(), core::OutOfBounds);
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(DirectoryEnumerationTest, NextAfterTheLastEntryRaises)
{
    MakeFile(At("only"));
    DirectoryEnumerator entries(root);
    ASSERT_FALSE(entries.AtEnd());
    entries.Next();
    EXPECT_TRUE(entries.AtEnd());
    // Raising leaves the state as it was, so a second call past the end raises again.
    EXPECT_THROW(entries.Next(), core::OutOfBounds);
    EXPECT_THROW(entries.Next(), core::OutOfBounds);
}

TEST_F(DirectoryEnumerationTest, MissingFolderIsLoggedAndRaised)
{
    const PathName missing = At("missing/deeper");
    // Code 3 is ERROR_PATH_NOT_FOUND. Only the part up to the code is predictable, since the text
    // after it comes from the system; hence the comparison by prefix.
    const std::string expected =
        FailurePrefix("FindFirstFile() failed for directory \"" + Std(missing.ToNativeString()) + "\"", 3);
    try
    {
        DirectoryEnumerator entries(missing);
        FAIL() << "a missing folder was listed";
    }
    catch (const core::PathNotFound& e)
    {
        const std::string message = Std(e.Message());
        EXPECT_EQ(message.substr(0, expected.size()), expected);
        // The system's text without its line break, then the closing quote.
        EXPECT_EQ(message.back(), '"');
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(message.find('\r'), std::string::npos);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].level, core::LogLevelError);
        EXPECT_EQ(log.messages[0].text, message);
    }
}

// Windows answers ERROR_DIRECTORY (267), which is core::PathNotFound; Wine
// answers ERROR_INVALID_NAME (123), an other failure and so core::IOException.
TEST_F(DirectoryEnumerationTest, FileInsteadOfAFolderIsRefused)
{
    MakeFile(At("plain.txt"));
    const std::string head = "FindFirstFile() failed for directory \"" + Std(At("plain.txt").ToNativeString()) + "\"";
    try
    {
        DirectoryEnumerator entries(At("plain.txt"));
        FAIL() << "a file was listed as a folder";
    }
    catch (const core::IOException& e)
    {
        const std::string message = Std(e.Message());
        // With position 0, rfind can match only at the very start, so this is a starts-with test.
        const bool notAFolder = message.rfind(FailurePrefix(head, 267), 0) == 0;
        const bool invalidName = message.rfind(FailurePrefix(head, 123), 0) == 0;
        EXPECT_TRUE(notAFolder || invalidName) << message;
        // The type has to follow the code: PathNotFound exactly when the message carries 267.
        // Catching the base class lets both outcomes arrive here.
        EXPECT_EQ(dynamic_cast<const core::PathNotFound*>(&e) != nullptr, notAFolder) << message;
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].text, message);
    }
}

TEST_F(DirectoryEnumerationTest, FolderBeyondTheClassicPathLimit)
{
    PathName deep = root;
    const std::string component(60, 'd');
    for (int i = 0; i < 5; ++i)
    {
        deep = deep.Join(PathName(component.c_str()));
        core::FileSystem::CreateDirectory(deep);
    }
    // Five components of 60 characters with their separators add 5 * 61 = 305 characters to root,
    // so the path exceeds MAX_PATH (260) wherever root lies.
    ASSERT_GT(deep.ToNativeString().Length(), 300u);
    MakeFile(deep.Join(PathName("leaf.txt")));
    EXPECT_EQ(List(deep), (std::vector<std::string>{"leaf.txt"}));
}

TEST_F(DirectoryEnumerationTest, OwnedEnumeratorClosesItsHandle)
{
    MakeFile(At("one"));
    MakeFile(At("two"));
    {
        // The walk stops at the first entry, so the handle has to be closed by destruction, not by
        // reaching the end. The inner scope ends the Ptr before the deletions below.
        core::Ptr<DirectoryEnumerator> entries(new DirectoryEnumerator(root));
        EXPECT_FALSE(entries->AtEnd());
    }
    // With the handle closed, the folder and its files can go.
    EXPECT_NE(DeleteFileW(At("one").ToWin32().Data()), 0);
    EXPECT_NE(DeleteFileW(At("two").ToWin32().Data()), 0);
    // Windows removes only an empty folder, so both files have to go first.
    EXPECT_NE(RemoveDirectoryW(root.ToWin32().Data()), 0);
    EXPECT_TRUE(log.messages.empty());
    core::FileSystem::CreateDirectory(root);
}
}
