/*
 * Tests a file stream and its handle against real files: open modes, creation rules, sharing,
 * seeking, truncating, overlapped reads and the whole-file readers. Tests write with Put and read
 * back with Get, which opens the file anew; writing streams therefore sit in inner scopes that
 * close them first. Failed opens are checked both by the raised type or the code from TryOpen and
 * by the captured log line. Many tests count those lines, so an operation that logs more or less
 * than before breaks them.
 */
#include "core/FileStream.h"

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/SystemError.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"
#include <winioctl.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace file_stream_tests
{
using core::FileHandle;
using core::FileStream;
using core::PathName;
using core::String;
using core::StringView;
namespace FileMode = core::FileMode;
namespace FileSystem = core::FileSystem;

using core::test::Child;
using core::test::FailurePrefix;
using core::test::Std;

// The line of a failed open up to the system's own text.
std::string OpenFailurePrefix(const PathName& path, uint32_t code)
{
    return FailurePrefix("CreateFile failed for file \"" + Std(path.ToNativeString()) + "\"", code);
}

// For failures of a call on an open file, whose log line names the call but no path.
std::string CallFailurePrefix(const char* call, uint32_t code)
{
    return FailurePrefix(std::string(call) + "() failed", code);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Each test's own folder, and what was logged meanwhile.
class FileStreamTest : public core::test::TemporaryFolderTest
{
protected:
    FileStreamTest() : TemporaryFolderTest("VeskarindFileStreamTests") {}

    void Put(const PathName& path, const std::string& bytes)
    {
        // Truncate drops older content, so the file holds exactly these bytes once the stream
        // closes on return.
        FileStream file(path, FileMode::Write | FileMode::Truncate);
        file.WriteAll(bytes.data(), bytes.size());
    }

    std::string Get(const PathName& path)
    {
        // Reads raw bytes, so a byte order mark stays visible here, unlike with ReadTextFile.
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
};

// Runs the action and returns the raised exception by value, so a test can go on examining it
// after the handler has ended. A more derived exception is accepted too and copied as E; one of
// another type passes through and fails the test.
template <typename E, typename F>
E Catch(F&& action)
{
    try
    {
        action();
    }
    catch (const E& e)
    {
        return e;
    }
    ADD_FAILURE() << "nothing was raised";
    // ADD_FAILURE records the failure but doesn't leave the function, and there is no E to return,
    // so a throw ends the test.
    throw std::exception();
}

// A failed TryOpen still gives a usable object, which answers false to the queries and raises on
// use. None of this logs, which matters because callers count the log lines afterwards.
void ExpectClosed(FileStream& s)
{
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.CanRead());
    EXPECT_FALSE(s.CanWrite());
    EXPECT_FALSE(s.CanSeek());
    EXPECT_FALSE(s.HasLength());
    // A closed stream raises as for an ability it lacks.
    uint8_t byte = 0;
    EXPECT_THROW(s.ReadSome(&byte, 1), core::StreamNotReadable);
    EXPECT_THROW(s.WriteAll(&byte, 1), core::StreamNotWritable);
    EXPECT_THROW(s.Seek(0), core::StreamNotSeekable);
    EXPECT_THROW(s.Length(), core::StreamLengthUnknown);
    EXPECT_THROW(s.Truncate(), core::StreamNotTruncateable);
}

TEST_F(FileStreamTest, InvalidModesAreRefusedBeforeAnythingElse)
{
    const PathName path = At("never.txt");
    // The first two modes name neither Read nor Write; the other two demand that the file exists
    // and that it is new.
    for (const uint32_t mode : {0u, FileMode::Exclusive | FileMode::Async,
                                FileMode::Write | FileMode::MustExist | FileMode::CreateNew,
                                FileMode::Read | FileMode::MustExist | FileMode::CreateNew})
    {
        SCOPED_TRACE(mode);
        EXPECT_THROW(FileStream(path, mode), core::InvalidArgument);
        uint8_t code = 0xFF;
        FileStream s = FileStream::TryOpen(path, mode, &code);
        EXPECT_EQ(code, FileHandle::InvalidMode);
        ExpectClosed(s);
    }
    // The mode is refused before the system is asked, so there is no log line, and no file even
    // for the mode that includes Write.
    EXPECT_TRUE(log.messages.empty());
    EXPECT_FALSE(FileSystem::IsFile(path));
}

TEST_F(FileStreamTest, MissingFileOrFolderNamesTheCode)
{
    const PathName missingFile = At("missing.txt");
    const auto notFound = Catch<core::FileNotFound>([&] { FileStream s(missingFile, FileMode::Read); });
    // Code 2 is ERROR_FILE_NOT_FOUND: the folder exists but the file doesn't. When the folder is
    // missing too, Windows answers 3, ERROR_PATH_NOT_FOUND, and the exception type changes with
    // it.
    EXPECT_TRUE(StartsWith(Std(notFound.Message()), OpenFailurePrefix(missingFile, 2))) << Std(notFound.Message());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, core::LogLevelError);
    EXPECT_EQ(log.messages[0].text, Std(notFound.Message()));

    const PathName missingFolder = At("nowhere/missing.txt");
    const auto pathNotFound = Catch<core::PathNotFound>([&] { FileStream s(missingFolder, FileMode::Read); });
    EXPECT_TRUE(StartsWith(Std(pathNotFound.Message()), OpenFailurePrefix(missingFolder, 3)));

    // The non-raising open logs the same line and leaves a closed stream.
    log.messages.clear();
    uint8_t code = 0;
    FileStream a = FileStream::TryOpen(missingFile, FileMode::Read, &code);
    EXPECT_EQ(code, FileHandle::FileNotFoundCode);
    ExpectClosed(a);
    FileStream b = FileStream::TryOpen(missingFolder, FileMode::Read, &code);
    EXPECT_EQ(code, FileHandle::PathNotFoundCode);
    ExpectClosed(b);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_TRUE(StartsWith(log.messages[0].text, OpenFailurePrefix(missingFile, 2)));
    EXPECT_TRUE(StartsWith(log.messages[1].text, OpenFailurePrefix(missingFolder, 3)));
}

TEST_F(FileStreamTest, CreationDispositions)
{
    const PathName path = At("f.txt");
    {
        // Read and write: created when missing.
        FileStream s(path, FileMode::Read | FileMode::Write);
        EXPECT_TRUE(s.CanRead() && s.CanWrite() && s.CanSeek() && s.HasLength());
        EXPECT_EQ(s.Length(), 0u);
    }
    EXPECT_TRUE(FileSystem::IsFile(path));

    // A new file where one exists: ERROR_FILE_EXISTS.
    const auto exists = Catch<core::IOException>([&] { FileStream s(path, FileMode::Write | FileMode::CreateNew); });
    // Code 80 from an open arrives as a plain IOException, not as FileAlreadyExists, and TryOpen
    // reports it as OtherFailure.
    EXPECT_STREQ(exists.Kind(), "IOException");
    EXPECT_TRUE(StartsWith(Std(exists.Message()), OpenFailurePrefix(path, 80)));
    uint8_t code = 0;
    FileStream::TryOpen(path, FileMode::Write | FileMode::CreateNew, &code);
    EXPECT_EQ(code, FileHandle::OtherFailure);

    // Must exist: a missing file is not created.
    EXPECT_THROW(FileStream(At("g.txt"), FileMode::Write | FileMode::MustExist), core::FileNotFound);
    EXPECT_FALSE(FileSystem::IsFile(At("g.txt")));

    Put(path, "hello world");
    {
        // Write alone opens at the start and overwrites without truncating.
        FileStream s(path, FileMode::Write);
        EXPECT_EQ(s.Position(), 0u);
        s.WriteAll("HE", 2);
    }
    EXPECT_EQ(Get(path), "HEllo world");
    {
        FileStream s(path, FileMode::Write | FileMode::Append);
        // Append puts the position at the end on opening: "HEllo world" has 11 bytes, so the next
        // write lands at offset 11.
        EXPECT_EQ(s.Position(), 11u);
        s.WriteAll("!", 1);
    }
    EXPECT_EQ(Get(path), "HEllo world!");
    {
        FileStream s(path, FileMode::Write | FileMode::MustExist | FileMode::Truncate);
        EXPECT_EQ(s.Length(), 0u);
    }
    // Refilled first, since an already empty file would show length 0 without any truncation.
    Put(path, "again");
    {
        FileStream s(path, FileMode::Write | FileMode::Truncate);
        EXPECT_EQ(s.Length(), 0u);
    }
    EXPECT_EQ(Get(path), "");
}

TEST_F(FileStreamTest, MissingFoldersAreCreatedOutermostFirst)
{
    FileSystem::CreateDirectory(At("a"));
    const PathName file = At("a/b/c/f.txt");
    {
        FileStream s(file, FileMode::Write | FileMode::Truncate | FileMode::CreateDirectories);
        s.WriteAll("x", 1);
    }
    EXPECT_TRUE(FileSystem::IsDirectory(At("a/b")));
    EXPECT_TRUE(FileSystem::IsDirectory(At("a/b/c")));
    EXPECT_EQ(Get(file), "x");

    // Existing folders: nothing to create; the flag needs Write.
    FileStream again(file, FileMode::Write | FileMode::Truncate | FileMode::CreateDirectories);
    EXPECT_THROW(FileStream(At("d/e.txt"), FileMode::Read | FileMode::CreateDirectories), core::PathNotFound);
    EXPECT_FALSE(FileSystem::IsDirectory(At("d")));

    // A file standing where a folder should be.
    Put(At("plain"), "");
    // The name of the wanted folder is taken by a file. This must stay an error, apart from the
    // case where the folder itself already exists.
    EXPECT_THROW(FileStream(At("plain/sub/f.txt"), FileMode::Write | FileMode::CreateDirectories),
                 core::FileAlreadyExists);
}

// Threads that write files into the same missing folders at the same moment all succeed: a
// folder that another thread made between the look and the creation counts as made.
TEST_F(FileStreamTest, MissingFoldersMadeAtOnceByManyWriters)
{
    constexpr int Writers = 16;
    for (int round = 0; round < 10; ++round)
    {
        // A new folder for each round, since the race exists only while the folders are missing.
        const std::string folder = "race" + std::to_string(round) + "/a/b/";
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < Writers; ++i)
            writers.emplace_back([&, i] {
                const PathName file = At((folder + "f" + std::to_string(i) + ".txt").c_str());
                // A start gate: the threads spin until all 16 have arrived, so they look for the
                // folders at nearly the same moment.
                ++ready;
                while (ready.load() < Writers)
                    std::this_thread::yield();
                // An exception that left the thread function would end the whole process, so it is
                // counted here and judged after the join.
                try
                {
                    FileStream(file, FileMode::Write | FileMode::Truncate | FileMode::CreateDirectories).WriteAll("x", 1);
                }
                catch (const core::Exception&)
                {
                    ++failures;
                }
            });
        for (std::thread& writer : writers)
            writer.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        EXPECT_EQ(Get(At((folder + "f0.txt").c_str())), "x");
    }
}

TEST_F(FileStreamTest, ModeViolationsAndTheAsyncInterface)
{
    const PathName path = At("m.bin");
    Put(path, "0123456789");

    uint8_t buffer[8] = {};
    {
        // Others may only read while a writer has the file open.
        FileStream writeOnly(path, FileMode::Write);
        EXPECT_FALSE(writeOnly.CanRead());
        EXPECT_THROW(writeOnly.ReadSome(buffer, 1), core::StreamNotReadable);
        EXPECT_THROW(writeOnly.ReadExact(buffer, 1), core::StreamNotReadable);
        // This stream lacks both Read and Async; the missing read ability is the one reported.
        EXPECT_THROW(writeOnly.ReadAsync(buffer, 0, 4, 1), core::StreamNotReadable);
    }
    FileStream readOnly(path, FileMode::Read);
    EXPECT_FALSE(readOnly.CanWrite());
    EXPECT_THROW(readOnly.WriteSome(buffer, 1), core::StreamNotWritable);
    // Unlike the ability checks around it, this one produces a log line, the single one counted
    // below.
    EXPECT_THROW(readOnly.Truncate(), core::IOException);
    EXPECT_THROW(readOnly.ReadAsync(buffer, 0, 4, 1), core::StreamNotAsync);
    EXPECT_THROW(readOnly.CancelAsync(1), core::NotImplemented);
    EXPECT_EQ(log.messages.size(), 1u);
    log.messages.clear();

    FileStream async(path, FileMode::Read | FileMode::Async);
    // The file is open for Async, but no dispatcher has been set on its handle, so the read is
    // refused.
    const auto e = Catch<core::Exception>([&] { async.ReadAsync(buffer, 0, 4, 1); });
    EXPECT_STREQ(e.Kind(), "Exception");
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text, "Tried to call ReadAsync on a stream that is not associated with a dispatcher");
}

TEST_F(FileStreamTest, OverlappedReadCompletesWithItsContext)
{
    const PathName path = At("async.bin");
    Put(path, "0123456789");
    FileStream s(path, FileMode::Read | FileMode::Async);
    FileHandle& handle = *s.Handle();
    // The test plays the dispatcher: a completion port of its own.
    const HANDLE port = CreateIoCompletionPort(handle.NativeHandle(), nullptr, 5, 1);
    ASSERT_NE(port, nullptr);
    handle.SetDispatcher(port);

    // The buffer has to outlive the read, since the system may fill it after ReadAsync has
    // returned.
    char buffer[4] = {};
    // Four bytes from offset 3 of "0123456789" are "3456". The context needs more than 32 bits, so
    // cutting it to 32 would show.
    s.ReadAsync(buffer, 3, 4, 0x1234567890ull);
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    // The 5 s limit turns a lost completion into a failure instead of a hang. The assertion stops
    // the test there, as overlapped is needed below.
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 5000));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(key, 5u);
    EXPECT_EQ(FileHandle::AsyncReadContext(overlapped), 0x1234567890ull);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Whoever takes the completion frees the read's record, and only after taking the context out
    // of it.
    FileHandle::FreeAsyncRead(overlapped);
    CloseHandle(port);
}

TEST_F(FileStreamTest, ReadingWritingAndMoving)
{
    const PathName path = At("rw.bin");
    FileStream s(path, FileMode::Read | FileMode::Write | FileMode::Truncate);
    s.WriteAll("abcdefghij", 10);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(s.Length(), 10u);

    s.Seek(2);
    char buffer[16] = {};
    s.ReadExact(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    // "cde" left the position at 5, so 5 bytes remain. ReadUpTo reports a short count and ReadSome
    // reports 0 at the end, whereas ReadExact raises.
    EXPECT_EQ(s.ReadUpTo(buffer, 16), 5u);
    EXPECT_EQ(s.ReadSome(buffer, 16), 0u);
    s.Seek(8);
    EXPECT_THROW(s.ReadExact(buffer, 5), core::EndOfStream);
    // Only 2 of the 5 bytes were there from offset 8; they are in the buffer although ReadExact
    // raised.
    EXPECT_EQ(std::string(buffer, 2), "ij");

    s.SeekFromEnd(0);
    EXPECT_EQ(s.Position(), 10u);
    // The argument is a distance back from the end: 10 back in a file of 10 bytes is offset 0.
    s.SeekFromEnd(10);
    EXPECT_EQ(s.Position(), 0u);
    s.SeekRelative(4);
    s.SeekRelative(-1);
    EXPECT_EQ(s.Position(), 3u);

    // Skipping moves the pointer past the end without complaint.
    s.Skip(20);
    EXPECT_EQ(s.Position(), 23u);
    // AtEnd is false beyond the end (23 against a length of 10), while Remaining stops at 0
    // instead of wrapping around. A loop that waits for AtEnd must not skip past the end.
    EXPECT_FALSE(s.AtEnd());
    EXPECT_EQ(s.Remaining(), 0u);

    // 2^63 doesn't fit the signed 64-bit offset that SetFilePointerEx takes. The position stays at
    // 23 and nothing is logged.
    EXPECT_THROW(s.Seek(uint64_t(1) << 63), core::EndOfStream);
    EXPECT_THROW(s.SeekFromEnd(uint64_t(1) << 63), core::EndOfStream);
    EXPECT_EQ(s.Position(), 23u);
    EXPECT_TRUE(log.messages.empty());

    // Before the start: the system refuses, and the failure is logged.
    s.Seek(5);
    // 5 - 6 = -1. This exception has no message; the call and its code are only in the log.
    const auto e = Catch<core::IOException>([&] { s.SeekRelative(-6); });
    EXPECT_FALSE(e.HasMessage());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(StartsWith(log.messages[0].text, CallFailurePrefix("SetFilePointerEx", ERROR_NEGATIVE_SEEK)))
        << log.messages[0].text;
    EXPECT_THROW(s.SeekFromEnd(11), core::IOException);

    s.Seek(4);
    // Cuts at the current position, so the seek to 4 leaves "abcd".
    s.Truncate();
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_TRUE(s.AtEnd());
    // The position is at the new end after truncating; going back to 0 lets the copy take all four
    // bytes.
    s.Seek(0);
    core::MemoryStream copy(s, core::MemoryStream::ReadWrite);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "abcd");
}

TEST_F(FileStreamTest, ExclusiveOpenSharesNothing)
{
    const PathName path = At("x.txt");
    Put(path, "x");
    {
        FileStream first(path, FileMode::Read);
        FileStream second(path, FileMode::Read);
        // Get opens the file a third time beside the two readers, which plain Read mode allows.
        EXPECT_EQ(Get(path), "x");
    }
    FileStream exclusive(path, FileMode::Read | FileMode::Exclusive);
    const auto e = Catch<core::IOException>([&] { FileStream s(path, FileMode::Read); });
    EXPECT_TRUE(StartsWith(Std(e.Message()), OpenFailurePrefix(path, ERROR_SHARING_VIOLATION)));

    // Moving hands the handle over; assigning over a stream closes its file.
    FileStream moved(std::move(exclusive));
    EXPECT_FALSE(exclusive.IsOpen());
    EXPECT_TRUE(moved.CanRead());
    moved = FileStream(At("other.txt"), FileMode::Write);
    EXPECT_TRUE(moved.CanWrite());
    // This open succeeds only because the assignment has released the exclusive handle.
    EXPECT_EQ(Get(path), "x");
}

TEST_F(FileStreamTest, WholeFileReaders)
{
    struct Case
    {
        std::string bytes, text;
    };
    // Text loses a leading UTF-8 byte order mark (EF BB BF) only when it is complete: two of its
    // three bytes, or the mark after other text, stay. The last case shows that a zero byte
    // doesn't end the text.
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB", "\xEF\xBB"},
        {"\xEF\xBB\xBFtext", "text"},
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    const PathName path = At("t.txt");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        Put(path, c.bytes);
        const String text = core::ReadTextFile(path);
        EXPECT_EQ(Std(text.View()), c.text);
        EXPECT_EQ(Get(path), c.bytes);
    }

    std::string big(300000, '\0');
    // i * 31 alone repeats after 256 bytes. Adding i / 1000 shifts the pattern along the file, so
    // a block read twice or in the wrong order can be noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + i / 1000);
    Put(path, big);
    const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
    // The array has no spare room, as growing it in steps could leave.
    EXPECT_EQ(bytes.Capacity(), big.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);

    // The file is closed again: it can be deleted at once.
    FileSystem::Delete(path);
    EXPECT_THROW(core::ReadTextFile(path), core::FileNotFound);
    EXPECT_THROW(core::ReadWholeFile(path), core::FileNotFound);
}

TEST_F(FileStreamTest, LongPathsWork)
{
    std::string relative;
    // Four folders of 90 characters and a slash make 364 characters, beyond MAX_PATH (260), while
    // a single name stays below the usual limit of 255. Creating the folders and opening the file
    // both have to cope with this.
    for (int i = 0; i < 4; ++i)
        relative += std::string(90, static_cast<char>('a' + i)) + "/";
    relative += "file.txt";
    const PathName path = Child(root, relative.c_str());
    ASSERT_GT(path.ToNativeString().Length(), 300u);
    {
        FileStream s(path, FileMode::Write | FileMode::Truncate | FileMode::CreateDirectories);
        s.WriteAll("long", 4);
    }
    EXPECT_EQ(Std(core::ReadTextFile(path).View()), "long");
}

TEST_F(FileStreamTest, AppendBeyondFourGigabytes)
{
    // A sparse file of a little more than 4 GiB: appending must start at its
    // true end, which a 32-bit file pointer cannot express.
    const PathName path = At("big.bin");
    // Cut to 32 bits, 2^32 + 10 would be 10, so an append with such a position would land near the
    // start.
    const uint64_t size = (uint64_t(1) << 32) + 10;
    {
        FileStream s(path, FileMode::Write | FileMode::Truncate);
        // Spares a Windows disk the 4 GiB; Wine's files are sparse anyway.
        DWORD ignored = 0;
        // The result isn't checked, since the test doesn't depend on the file being sparse.
        DeviceIoControl(s.Handle()->NativeHandle(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        // Seeking past the end and truncating there extends the file to that length without
        // writing the bytes between.
        s.Seek(size);
        s.Truncate();
        ASSERT_EQ(s.Length(), size);
    }
    {
        FileStream s(path, FileMode::Write | FileMode::Append);
        EXPECT_EQ(s.Position(), size);
        s.WriteAll("z", 1);
        EXPECT_EQ(s.Length(), size + 1);
    }
    FileStream s(path, FileMode::Read);
    // One byte back from the end is offset 2^32 + 10, where the appended byte has to be.
    s.SeekFromEnd(1);
    char last = 0;
    s.ReadExact(&last, 1);
    EXPECT_EQ(last, 'z');
}
}
