#include "core/FileSystem.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace file_system_tests
{
using core::PathName;
using core::String;
using core::StringView;
namespace FileSystem = core::FileSystem;

using core::test::Child;
using core::test::FailurePrefix;
using core::test::Std;

std::wstring Wide(const core::WideString& text) { return std::wstring(text.Data(), text.Length()); }

void WriteBytes(const PathName& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.ToWin32().Data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "code " << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size());
}

// The file's bytes, or "<missing>".
std::string ReadBytes(const PathName& path)
{
    const HANDLE file = CreateFileW(path.ToWin32().Data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Each test's own folder, and what was logged meanwhile.
class FileSystemTest : public core::test::TemporaryFolderTest
{
protected:
    FileSystemTest() : TemporaryFolderTest("VeskarindFileSystemTests") {}
};

// Makes a folder the current directory for the scope of a test.
class CurrentDirectoryScope
{
public:
    explicit CurrentDirectoryScope(const PathName& directory)
    {
        const DWORD length = GetCurrentDirectoryW(0, nullptr);
        m_saved.resize(length);
        GetCurrentDirectoryW(length, m_saved.data());
        m_changed = SetCurrentDirectoryW(core::Utf8ToWide(directory.ToNativeString()).Data()) != 0;
    }
    ~CurrentDirectoryScope() { SetCurrentDirectoryW(m_saved.data()); }
    bool Changed() const { return m_changed; }

private:
    std::vector<wchar_t> m_saved;
    bool m_changed = false;
};

TEST(FileSystemPaths, LongPathForm)
{
    struct Case
    {
        const char* path;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"C:\\work\\a", L"\\\\?\\C:\\work\\a"},
        {"C:/work//b/../a/", L"\\\\?\\C:\\work\\a"},
        // A drive's root keeps its backslash: the prefixed drive alone is a device, not a folder.
        {"C:\\", L"\\\\?\\C:\\"},
        {"Z:/", L"\\\\?\\Z:\\"},
        {"C:\\work\\..", L"\\\\?\\C:\\"},
        {"\\\\srv\\share\\f", L"\\\\srv\\share\\f"},
        {"\\\\srv", L"\\\\srv"},
        // An Absolute path without a drive keeps its own backslash behind the prefix.
        {"\\a", L"\\\\?\\\\a"},
        {"D:\\d\xC3\xA9j\xC3\xA0\\\xF0\x9F\x98\x80", L"\\\\?\\D:\\d\u00E9j\u00E0\\\U0001F600"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Wide(PathName(c.path).ToWin32()), c.expected);
        EXPECT_EQ(Wide(PathName::ToWin32(PathName(c.path))), c.expected);
    }

    // Rooted paths are made absolute by copying, kind included.
    const PathName drive("C:\\x");
    EXPECT_TRUE(drive.MakeAbsolute() == drive);
    const PathName unc("\\\\srv\\share");
    EXPECT_TRUE(PathName::MakeAbsolute(unc) == unc);
}

TEST_F(FileSystemTest, RelativePathsResolveAgainstTheCurrentDirectory)
{
    FileSystem::CreateDirectory(At("work"));
    const PathName work = At("work");
    const CurrentDirectoryScope scope(work);
    ASSERT_TRUE(scope.Changed());

    const PathName current = FileSystem::CurrentDirectory();
    EXPECT_EQ(Std(current.ToString()), Std(work.ToString()));
    EXPECT_TRUE(current.GetKind() == work.GetKind());

    EXPECT_EQ(Std(PathName("a\\b").MakeAbsolute().ToString()), Std(Child(work, "a/b").ToString()));
    EXPECT_EQ(Std(PathName("..\\c").MakeAbsolute().ToString()), Std(At("c").ToString()));
    EXPECT_EQ(Wide(PathName("a\\b").ToWin32()), Wide(Child(work, "a/b").ToWin32()));
    EXPECT_EQ(Wide(PathName("").ToWin32()), Wide(work.ToWin32()));

    // The current directory of its own drive, in either case; a drive's own when the process's lies
    // elsewhere (its root, unless the environment names another).
    if (current.GetKind() == PathName::Drive)
    {
        const char letter = current.Components()[0][0];
        EXPECT_EQ(Std(FileSystem::DriveCurrentDirectory(letter).ToString()), Std(work.ToString()));
        EXPECT_EQ(Std(FileSystem::DriveCurrentDirectory(char(letter ^ 0x20)).ToString()), Std(work.ToString()));
        const char other = letter == 'Q' || letter == 'q' ? 'R' : 'Q';
        EXPECT_EQ(FileSystem::DriveCurrentDirectory(other).GetKind(), PathName::Drive);
        EXPECT_EQ(FileSystem::DriveCurrentDirectory(other).Components()[0][0], other);
    }

    // One ".." more than the current directory is deep climbs above its root.
    std::string climb;
    const uint64_t depth = current.ComponentCount() - (current.GetKind() == PathName::Drive ? 1 : 0);
    for (uint64_t i = 0; i <= depth; ++i)
        climb += "..\\";
    try
    {
        PathName(climb.c_str()).ToWin32();
        ADD_FAILURE() << "no exception for " << climb;
    }
    catch (const core::InvalidPath& e)
    {
        EXPECT_EQ(Std(e.Message()), "Attempted to traverse past root of an absolute path with ..");
    }

    // The attribute queries and file operations take relative paths too.
    WriteBytes(At("work/rel.txt"), "relative");
    EXPECT_TRUE(FileSystem::IsFile(PathName("rel.txt")));
    FileSystem::Move(PathName("rel.txt"), PathName("..\\moved.txt"));
    EXPECT_EQ(ReadBytes(At("moved.txt")), "relative");
}

TEST_F(FileSystemTest, AttributeQueriesAnswerWithoutRaising)
{
    WriteBytes(At("file.bin"), std::string(1000, 'x'));
    FileSystem::CreateDirectory(At("folder"));

    struct Case
    {
        const char* relative;
        bool isFile;
        bool isDirectory;
        bool hasInfo;
    };
    const Case cases[] = {
        {"file.bin", true, false, true},
        {"folder", false, true, true},
        {"missing", false, false, false},
        {"missing/deeper/file", false, false, false},
        // A file is no folder to look into.
        {"file.bin/inner", false, false, false},
        // A drive's root, however written, is a folder.
        {"C:\\", false, true, true},
        {"C:/", false, true, true},
        {"C:\\windows\\..", false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        const PathName path = c.relative[0] == 'C' ? PathName(c.relative) : At(c.relative);
        EXPECT_EQ(FileSystem::IsFile(path), c.isFile);
        EXPECT_EQ(FileSystem::IsDirectory(path), c.isDirectory);
        const core::Optional<core::FileInfo> info = FileSystem::GetInfo(path);
        ASSERT_EQ(info.HasValue(), c.hasInfo);
        if (c.hasInfo)
        {
            EXPECT_EQ(info->is_directory, c.isDirectory);
        }
    }

    const core::Optional<core::FileInfo> info = FileSystem::GetInfo(At("file.bin"));
    ASSERT_TRUE(info.HasValue());
    EXPECT_EQ(info->size, 1000u);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t nowTicks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t hour = 36000000000ull;
    EXPECT_LE(info->modified, nowTicks + hour);
    EXPECT_GE(info->modified, nowTicks - hour);

    // A path built component by component is normalised before it is asked about.
    PathName built(root);
    built.Append(String("folder/../file.bin"));
    EXPECT_TRUE(FileSystem::IsFile(built));

    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FileSystemTest, CreateDirectoryFailuresByCode)
{
    FileSystem::CreateDirectory(At("made"));
    EXPECT_TRUE(FileSystem::IsDirectory(At("made")));

    EXPECT_THROW(FileSystem::CreateDirectory(At("made")), core::FileAlreadyExists);
    WriteBytes(At("taken"), "file");
    EXPECT_THROW(FileSystem::CreateDirectory(At("taken")), core::FileAlreadyExists);
    try
    {
        FileSystem::CreateDirectory(At("absent/child"));
        ADD_FAILURE() << "no exception";
    }
    catch (const core::PathNotFound& e)
    {
        EXPECT_EQ(Std(e.Message()), "tried to create a directory but parent path is not found");
    }
    EXPECT_FALSE(FileSystem::IsDirectory(At("absent")));
    // Creating a directory logs nothing, not even when it fails.
    EXPECT_TRUE(log.messages.empty());
}

// Many threads making the same fresh folder, and the same three levels, at one moment all
// succeed; a folder that is there already is no failure, a file in its place is, in a sentence.
TEST_F(FileSystemTest, CreateDirectoryIfMissingToleratesAnotherMaker)
{
    constexpr int Makers = 16;
    for (int round = 0; round < 10; ++round)
    {
        const PathName one = At(("one" + std::to_string(round)).c_str());
        const PathName deep = At(("deep" + std::to_string(round) + "/a/b").c_str());
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> makers;
        for (int i = 0; i < Makers; ++i)
            makers.emplace_back([&] {
                ++ready;
                while (ready.load() < Makers)
                    std::this_thread::yield();
                try
                {
                    FileSystem::CreateDirectoryIfMissing(one);
                    FileSystem::CreateDirectories(deep);
                }
                catch (const core::Exception&)
                {
                    ++failures;
                }
            });
        for (std::thread& maker : makers)
            maker.join();
        EXPECT_EQ(failures.load(), 0) << "round " << round;
        EXPECT_TRUE(FileSystem::IsDirectory(one));
        EXPECT_TRUE(FileSystem::IsDirectory(deep));
    }
    FileSystem::CreateDirectoryIfMissing(At("one0"));
    FileSystem::CreateDirectories(At("deep0/a"));

    WriteBytes(At("taken"), "file");
    for (const char* path : {"taken", "taken/sub/deeper"})
    {
        SCOPED_TRACE(path);
        try
        {
            if (std::string(path) == "taken")
                FileSystem::CreateDirectoryIfMissing(At(path));
            else
                FileSystem::CreateDirectories(At(path));
            ADD_FAILURE() << "no exception";
        }
        catch (const core::FileAlreadyExists& e)
        {
            EXPECT_EQ(Std(e.Message()), "The folder \"" + Std(At("taken").ToNativeString()) +
                                            "\" cannot be made, as a file of that name stands in its place.");
        }
    }
    EXPECT_THROW(FileSystem::CreateDirectoryIfMissing(At("absent/child")), core::PathNotFound);
    EXPECT_FALSE(FileSystem::IsDirectory(At("absent")));
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FileSystemTest, MoveRenamesButNeverReplaces)
{
    WriteBytes(At("a.txt"), "first");
    FileSystem::Move(At("a.txt"), At("b.txt"));
    EXPECT_FALSE(FileSystem::IsFile(At("a.txt")));
    EXPECT_EQ(ReadBytes(At("b.txt")), "first");
    EXPECT_TRUE(log.messages.empty());

    WriteBytes(At("c.txt"), "second");
    EXPECT_THROW(FileSystem::Move(At("c.txt"), At("b.txt")), core::FileAlreadyExists);
    EXPECT_EQ(ReadBytes(At("b.txt")), "first");
    EXPECT_EQ(ReadBytes(At("c.txt")), "second");
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, core::LogLevelError);
    EXPECT_EQ(log.messages[0].file, "");
    EXPECT_EQ(log.messages[0].text.rfind(FailurePrefix("MoveFile() failed", ERROR_ALREADY_EXISTS), 0), 0u)
        << log.messages[0].text;

    log.messages.clear();
    EXPECT_THROW(FileSystem::Move(At("missing.txt"), At("d.txt")), core::FileNotFound);
    EXPECT_THROW(FileSystem::Move(At("nofolder/x.txt"), At("d.txt")), core::FileNotFound);
    EXPECT_FALSE(FileSystem::IsFile(At("d.txt")));
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0].text.rfind(FailurePrefix("MoveFile() failed", ERROR_FILE_NOT_FOUND), 0), 0u)
        << log.messages[0].text;
    EXPECT_EQ(log.messages[1].text.rfind(FailurePrefix("MoveFile() failed", ERROR_PATH_NOT_FOUND), 0), 0u)
        << log.messages[1].text;
}

TEST_F(FileSystemTest, MoveReplacingSwapsInTheNewFile)
{
    WriteBytes(At("state.txt"), "old");
    WriteBytes(At("fresh.txt"), "new");
    FileSystem::MoveReplacing(At("fresh.txt"), At("state.txt"));
    EXPECT_EQ(ReadBytes(At("state.txt")), "new");
    EXPECT_FALSE(FileSystem::IsFile(At("fresh.txt")));

    // Without an old file it is a plain rename.
    WriteBytes(At("other.txt"), "other");
    FileSystem::MoveReplacing(At("other.txt"), At("first.txt"));
    EXPECT_EQ(ReadBytes(At("first.txt")), "other");
    EXPECT_TRUE(log.messages.empty());

    // A missing source leaves the destination alone.
    EXPECT_THROW(FileSystem::MoveReplacing(At("gone.txt"), At("state.txt")), core::FileNotFound);
    EXPECT_EQ(ReadBytes(At("state.txt")), "new");
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, core::LogLevelError);
    const std::string head = "MoveFileExW() failed to replace '" + Std(At("state.txt").ToNativeString()) + "'";
    EXPECT_EQ(log.messages[0].text.rfind(FailurePrefix(head, ERROR_FILE_NOT_FOUND), 0), 0u) << log.messages[0].text;

    // A directory is never replaced by a file.
    FileSystem::CreateDirectory(At("dir"));
    WriteBytes(At("f.txt"), "f");
    EXPECT_THROW(FileSystem::MoveReplacing(At("f.txt"), At("dir")), core::IOException);
    EXPECT_TRUE(FileSystem::IsDirectory(At("dir")));
    EXPECT_EQ(ReadBytes(At("f.txt")), "f");
}

TEST_F(FileSystemTest, DeleteFailuresByCode)
{
    WriteBytes(At("doomed.txt"), "x");
    FileSystem::Delete(At("doomed.txt"));
    EXPECT_FALSE(FileSystem::IsFile(At("doomed.txt")));
    EXPECT_TRUE(log.messages.empty());

    EXPECT_THROW(FileSystem::Delete(At("doomed.txt")), core::FileNotFound);
    EXPECT_THROW(FileSystem::Delete(At("nofolder/file.txt")), core::PathNotFound);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0].level, core::LogLevelError);
    EXPECT_EQ(log.messages[0].file, "");
    // The message names the path in its native form, without the long-path prefix.
    const std::string missing = "DeleteFileW() failed to delete '" + Std(At("doomed.txt").ToNativeString()) + "'";
    EXPECT_EQ(log.messages[0].text.rfind(FailurePrefix(missing, ERROR_FILE_NOT_FOUND), 0), 0u)
        << log.messages[0].text;
    const std::string folder =
        "DeleteFileW() failed to delete '" + Std(At("nofolder/file.txt").ToNativeString()) + "'";
    EXPECT_EQ(log.messages[1].text.rfind(FailurePrefix(folder, ERROR_PATH_NOT_FOUND), 0), 0u)
        << log.messages[1].text;

    // A directory is not deleted as a file.
    FileSystem::CreateDirectory(At("keep"));
    EXPECT_THROW(FileSystem::Delete(At("keep")), core::IOException);
    EXPECT_TRUE(FileSystem::IsDirectory(At("keep")));
}

TEST_F(FileSystemTest, DeleteTreeRemovesEverythingBelowButNoLinkTarget)
{
    // A tree of files and folders, a read-only file and folder, and a chain of 200 folders past
    // the classic path limit.
    FileSystem::CreateDirectory(At("tree"));
    FileSystem::CreateDirectory(At("tree/a"));
    FileSystem::CreateDirectory(At("tree/a/b"));
    FileSystem::CreateDirectory(At("tree/empty"));
    WriteBytes(At("tree/top.txt"), "t");
    WriteBytes(At("tree/a/b/leaf.txt"), "l");
    WriteBytes(At("tree/a/locked.txt"), "r");
    ASSERT_TRUE(SetFileAttributesW(At("tree/a/locked.txt").ToWin32().Data(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(At("tree/a/b").ToWin32().Data(), FILE_ATTRIBUTE_READONLY));
    PathName deep = At("tree/deep");
    FileSystem::CreateDirectory(deep);
    for (int i = 0; i < 200; ++i)
    {
        deep = Child(deep, "d");
        FileSystem::CreateDirectory(deep);
    }
    WriteBytes(Child(deep, "bottom.txt"), "b");

    // A folder outside the tree, reached from inside it through a directory link, and a link
    // named as the tree to delete. Where links cannot be made (Wine answers that it made one and
    // makes none), only the rest is tried.
    FileSystem::CreateDirectory(At("outside"));
    WriteBytes(At("outside/kept.txt"), "k");
    const auto link = [&](const char* name) {
        const core::WideString path = At(name).ToWin32();
        CreateSymbolicLinkW(path.Data(), At("outside").ToWin32().Data(), SYMBOLIC_LINK_FLAG_DIRECTORY);
        const DWORD attributes = GetFileAttributesW(path.Data());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    };
    link("tree/link");

    EXPECT_TRUE(FileSystem::DeleteTree(At("tree")));
    EXPECT_FALSE(FileSystem::IsDirectory(At("tree")));
    EXPECT_EQ(ReadBytes(At("outside/kept.txt")), "k");
    if (link("named"))
    {
        EXPECT_TRUE(FileSystem::DeleteTree(At("named")));
        EXPECT_EQ(ReadBytes(At("outside/kept.txt")), "k");
    }

    // Nothing there is nothing to do.
    EXPECT_TRUE(FileSystem::DeleteTree(At("tree")));
    EXPECT_TRUE(FileSystem::DeleteTree(At("never/made")));
}

TEST_F(FileSystemTest, PathsBeyondTheClassicLimit)
{
    // Five folders of 60 characters put the file well past 260 characters.
    PathName folder(root);
    for (int i = 0; i < 5; ++i)
    {
        folder = folder.Join(PathName((std::string(59, 'd') + std::to_string(i)).c_str()));
        FileSystem::CreateDirectory(folder);
    }
    const PathName file = Child(folder, "state.json");
    ASSERT_GT(file.ToNativeString().Length(), 300u);

    WriteBytes(file, "long");
    EXPECT_TRUE(FileSystem::IsFile(file));
    EXPECT_TRUE(FileSystem::IsDirectory(folder));
    const core::Optional<core::FileInfo> info = FileSystem::GetInfo(file);
    ASSERT_TRUE(info.HasValue());
    EXPECT_EQ(info->size, 4u);

    const PathName renamed = Child(folder, "renamed.json");
    FileSystem::Move(file, renamed);
    EXPECT_EQ(ReadBytes(renamed), "long");

    WriteBytes(FileSystem::NewFilePath(renamed), "longer");
    FileSystem::CommitNewFile(renamed);
    EXPECT_EQ(ReadBytes(renamed), "longer");

    FileSystem::Delete(renamed);
    EXPECT_FALSE(FileSystem::IsFile(renamed));
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FileSystemTest, SavingThroughTheNewFileNeverLeavesTheNameEmpty)
{
    const PathName state = At("Cookies.json");
    const PathName companion = FileSystem::NewFilePath(state);
    EXPECT_EQ(Std(companion.ToString()), Std(state.ToString()) + ".new");
    EXPECT_EQ(companion.GetKind(), state.GetKind());
    EXPECT_EQ(Std(FileSystem::NewFilePath(PathName("a/b.txt")).ToString()), "a/b.txt.new");
    EXPECT_THROW(FileSystem::NewFilePath(PathName("C:\\").Parent()), core::InvalidArgument);

    // First save: no old file.
    WriteBytes(companion, "one");
    FileSystem::CommitNewFile(state);
    EXPECT_EQ(ReadBytes(state), "one");
    EXPECT_FALSE(FileSystem::IsFile(companion));

    // Later saves replace the old content in one move.
    WriteBytes(companion, "two");
    FileSystem::CommitNewFile(state);
    EXPECT_EQ(ReadBytes(state), "two");
    EXPECT_FALSE(FileSystem::IsFile(companion));
    EXPECT_TRUE(log.messages.empty());

    // Without a new file nothing happens to the old one.
    EXPECT_THROW(FileSystem::CommitNewFile(state), core::FileNotFound);
    EXPECT_EQ(ReadBytes(state), "two");
}

TEST_F(FileSystemTest, LoadingFindsTheNewFileWhenTheRealOneIsMissing)
{
    const PathName state = At("Downloads.json");
    const PathName companion = FileSystem::NewFilePath(state);

    EXPECT_FALSE(FileSystem::FileToLoad(state).HasValue());

    // A save interrupted between writing and moving.
    WriteBytes(companion, "saved");
    core::Optional<PathName> chosen = FileSystem::FileToLoad(state);
    ASSERT_TRUE(chosen.HasValue());
    EXPECT_TRUE(*chosen == companion);

    // With both, the real file wins: the companion may be half written.
    WriteBytes(state, "real");
    chosen = FileSystem::FileToLoad(state);
    ASSERT_TRUE(chosen.HasValue());
    EXPECT_TRUE(*chosen == state);

    // A folder under the name is not a file to load.
    FileSystem::Delete(state);
    FileSystem::Delete(companion);
    FileSystem::CreateDirectory(state);
    EXPECT_FALSE(FileSystem::FileToLoad(state).HasValue());
}

TEST(Sleep, WholeMillisecondsOfCounterTicks)
{
    struct Case
    {
        uint64_t ticks;
        uint64_t frequency;
        uint32_t milliseconds;
    };
    const Case cases[] = {
        {0, 10000000, 0},
        {10000, 10000000, 1},
        {9999, 10000000, 0},
        {25000000, 10000000, 2500},
        {3000, 3000000, 1},
        // A counter slower than 1 kHz still divides by at least 1.
        {7, 500, 7},
        // Never wraps around 32 bits, and never becomes the "for ever" value.
        {UINT64_MAX, 10000000, 0xFFFFFFFEu},
        {0xFFFFFFFFull * 10000, 10000000, 0xFFFFFFFEu},
        {0xFFFFFFFEull * 10000, 10000000, 0xFFFFFFFEu},
        {0x100000000ull * 10000, 10000000, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(core::detail::SleepMilliseconds(c.ticks, c.frequency), c.milliseconds);
    }
    core::Sleep(0);
}
}
