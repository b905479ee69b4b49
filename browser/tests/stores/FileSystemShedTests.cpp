// The origin-private file-system store: its tree operations and their refusals, open files and
// their locks, quotas, snapshots of files, and its folder across restarts (index, content files,
// leftovers, damaged and cut indexes).

#include "browser/storage/FileSystemShed.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace file_system_shed_tests
{
using namespace browser::storage;

using R = FileSystemResult;
constexpr uint8_t File = FileSystemShed::FileKind;
constexpr uint8_t Dir = FileSystemShed::DirectoryKind;
const StorageKey Key{"https://example.com", "https://example.com"};
const StorageKey Other{"https://other.org", "https://other.org"};

FileSystemPath P(std::initializer_list<const char*> names)
{
    FileSystemPath path;
    for (const char* name : names)
        path.PushBack(core::String(name));
    return path;
}

std::vector<std::string> Names(FileSystemShed& shed, const StorageKey& key, const FileSystemPath& path)
{
    core::Array<FileSystemChild> children;
    std::vector<std::string> out;
    if (shed.List(key, path, children) != R::Ok)
        return {"<not found>"};
    for (const FileSystemChild& child : children)
        out.push_back(std::string(child.name.Data(), child.name.Length()) + (child.kind == Dir ? "/" : ""));
    return out;
}

// Writes the bytes as the whole content of the file through a sync access handle.
void WriteFile(FileSystemShed& shed, const FileSystemPath& path, const std::string& bytes,
               const StorageKey& key = Key)
{
    uint64_t access = 0;
    ASSERT_EQ(shed.OpenAccess(key, path, true, false, FileSystemShed::DefaultQuota, access), R::Ok);
    ASSERT_EQ(shed.TruncateAccess(access, 0, FileSystemShed::DefaultQuota), R::Ok);
    ASSERT_EQ(shed.WriteAccess(access, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               FileSystemShed::DefaultQuota),
              R::Ok);
    ASSERT_EQ(shed.CloseAccess(access, true), R::Ok);
}

std::string ReadFile(FileSystemShed& shed, const FileSystemPath& path)
{
    browser::BlobData data;
    double modified = 0;
    if (shed.GetFile(Key, path, data, modified) != R::Ok)
        return "<not found>";
    core::Array<uint8_t> bytes;
    if (!data.ReadAll(bytes))
        return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

class FileSystemShedTest : public core::test::TemporaryFolderTest
{
protected:
    FileSystemShedTest() : TemporaryFolderTest("fss") {}

    core::PathName Folder() const { return At("FileSystem"); }
    core::PathName Content(const char* name) const
    {
        return Folder().Join(core::PathName("Files")).Join(core::PathName(name));
    }
    void Put(const core::PathName& path, const std::string& bytes)
    {
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate | core::FileMode::CreateDirectories);
        file.WriteAll(bytes.data(), bytes.size());
    }
    std::string Bytes(const core::PathName& path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
};

TEST(FileSystemShed, TreeOperationsAndTheirRefusals)
{
    FileSystemShed shed;
    core::Array<FileSystemChild> listed;
    EXPECT_EQ(shed.GetChild(Key, P({}), "docs", Dir, true), R::Ok);
    EXPECT_EQ(shed.GetChild(Key, P({"docs"}), "a.txt", File, true), R::Ok);
    EXPECT_EQ(shed.GetChild(Key, P({"docs"}), "sub", Dir, true), R::Ok);
    EXPECT_EQ(shed.GetChild(Key, P({}), "top.txt", File, true), R::Ok);

    struct Case
    {
        const char* what;
        R got;
        R expected;
    };
    const Case cases[] = {
        {"a directory asked for as a file", shed.GetChild(Key, P({}), "docs", File, false), R::TypeMismatch},
        {"... also with create", shed.GetChild(Key, P({}), "docs", File, true), R::TypeMismatch},
        {"a missing child without create", shed.GetChild(Key, P({}), "none", File, false), R::NotFound},
        {"a child of a missing directory", shed.GetChild(Key, P({"none"}), "x", File, true), R::NotFound},
        {"a child of a file", shed.GetChild(Key, P({"top.txt"}), "x", File, true), R::NotFound},
        {"listing a file", shed.List(Key, P({"top.txt"}), listed), R::NotFound},
        {"removing a directory with children", shed.RemoveChild(Key, P({}), "docs", false), R::InvalidModification},
        {"removing a missing name", shed.RemoveChild(Key, P({}), "none", true), R::NotFound},
        {"removing a file as a directory", shed.Remove(Key, P({"top.txt"}), Dir, true), R::NotFound},
        {"moving the root", shed.Move(Key, P({}), Dir, P({"docs"}), "x"), R::InvalidModification},
        {"moving a directory into its own child", shed.Move(Key, P({"docs"}), Dir, P({"docs", "sub"}), "docs"),
         R::InvalidModification},
        {"moving a directory into itself", shed.Move(Key, P({"docs"}), Dir, P({"docs"}), "d"), R::InvalidModification},
        {"moving a file onto a directory", shed.Move(Key, P({"top.txt"}), File, P({"docs"}), "sub"),
         R::InvalidModification},
        {"moving into a missing directory", shed.Move(Key, P({"top.txt"}), File, P({"none"}), "x"), R::NotFound},
        {"moving a file onto its own name", shed.Move(Key, P({"top.txt"}), File, P({}), "top.txt"), R::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(Names(shed, Key, P({})), (std::vector<std::string>{"docs/", "top.txt"}));
    // Other origins see nothing of it.
    EXPECT_EQ(Names(shed, Other, P({})), std::vector<std::string>{});

    // A file moved onto another file replaces it; the moved entry goes last among the children.
    WriteFile(shed, P({"top.txt"}), "top");
    WriteFile(shed, P({"docs", "a.txt"}), "old a");
    EXPECT_EQ(shed.Move(Key, P({"top.txt"}), File, P({"docs"}), "a.txt"), R::Ok);
    EXPECT_EQ(Names(shed, Key, P({"docs"})), (std::vector<std::string>{"sub/", "a.txt"}));
    EXPECT_EQ(ReadFile(shed, P({"docs", "a.txt"})), "top");
    EXPECT_EQ(shed.Usage(Key), 3u);

    EXPECT_EQ(shed.RemoveChild(Key, P({}), "docs", true), R::Ok);
    EXPECT_EQ(shed.Usage(Key), 0u);
    EXPECT_EQ(Names(shed, Key, P({})), std::vector<std::string>{});
}

TEST(FileSystemShed, OpenFilesLockEachOtherAndTheTree)
{
    FileSystemShed shed;
    const uint64_t quota = FileSystemShed::DefaultQuota;
    ASSERT_EQ(shed.GetChild(Key, P({}), "d", Dir, true), R::Ok);
    ASSERT_EQ(shed.GetChild(Key, P({"d"}), "f", File, true), R::Ok);
    uint64_t sync = 0, writable = 0, second = 0;
    ASSERT_EQ(shed.OpenAccess(Key, P({"d", "f"}), true, false, quota, sync), R::Ok);
    EXPECT_EQ(shed.OpenAccess(Key, P({"d", "f"}), true, false, quota, second), R::NoModificationAllowed);
    EXPECT_EQ(shed.OpenAccess(Key, P({"d", "f"}), false, false, quota, writable), R::NoModificationAllowed);
    EXPECT_EQ(shed.Remove(Key, P({}), Dir, true), R::NoModificationAllowed);
    EXPECT_EQ(shed.RemoveChild(Key, P({}), "d", true), R::NoModificationAllowed);
    EXPECT_EQ(shed.Move(Key, P({"d"}), Dir, P({}), "e"), R::NoModificationAllowed);
    EXPECT_EQ(shed.OpenAccess(Key, P({"d"}), true, false, quota, second), R::NotFound);
    ASSERT_EQ(shed.CloseAccess(sync, true), R::Ok);
    EXPECT_EQ(shed.CloseAccess(sync, true), R::InvalidState);

    // Two writables side by side start empty; the last to commit wins, and a sync handle waits.
    WriteFile(shed, P({"d", "f"}), "original");
    ASSERT_EQ(shed.OpenAccess(Key, P({"d", "f"}), false, false, quota, writable), R::Ok);
    ASSERT_EQ(shed.OpenAccess(Key, P({"d", "f"}), false, true, quota, second), R::Ok);
    EXPECT_EQ(shed.OpenAccess(Key, P({"d", "f"}), true, false, quota, sync), R::NoModificationAllowed);
    uint64_t read = 0;
    uint8_t buffer[16];
    EXPECT_EQ(shed.ReadAccess(second, 0, buffer, 16, read), R::InvalidState) << "only sync handles read";
    EXPECT_EQ(shed.AccessSize(second, read), R::Ok);
    EXPECT_EQ(read, 8u) << "keep-existing-data copies the content";
    EXPECT_EQ(shed.WriteAccess(writable, 0, reinterpret_cast<const uint8_t*>("first"), 5, quota), R::Ok);
    EXPECT_EQ(shed.WriteAccess(second, 8, reinterpret_cast<const uint8_t*>("+2"), 2, quota), R::Ok);
    EXPECT_EQ(ReadFile(shed, P({"d", "f"})), "original") << "uncommitted writes stay private";

    browser::BlobData before, later;
    double firstTime = 0, secondTime = 0, ignored = 0;
    ASSERT_EQ(shed.GetFile(Key, P({"d", "f"}), before, ignored), R::Ok);
    ASSERT_EQ(shed.CloseAccess(writable, true), R::Ok);
    ASSERT_EQ(shed.GetFile(Key, P({"d", "f"}), later, firstTime), R::Ok);
    ASSERT_EQ(shed.CloseAccess(second, true), R::Ok);
    ASSERT_EQ(shed.GetFile(Key, P({"d", "f"}), later, secondTime), R::Ok);
    EXPECT_EQ(ReadFile(shed, P({"d", "f"})), "original+2");
    EXPECT_GT(secondTime, firstTime) << "two commits within a millisecond still move the time on";
    core::Array<uint8_t> bytes;
    EXPECT_FALSE(before.ReadAll(bytes)) << "a File taken before a commit no longer reads";

    // An aborted writable leaves the file as it was and frees its copy.
    const uint64_t usage = shed.Usage(Key);
    ASSERT_EQ(shed.OpenAccess(Key, P({"d", "f"}), false, true, quota, writable), R::Ok);
    EXPECT_EQ(shed.Usage(Key), 2 * usage);
    ASSERT_EQ(shed.CloseAccess(writable, false), R::Ok);
    EXPECT_EQ(shed.Usage(Key), usage);
    EXPECT_EQ(ReadFile(shed, P({"d", "f"})), "original+2");

    // A sync handle's write also stops older snapshots; a read past the end reads nothing.
    browser::BlobData snapshot;
    ASSERT_EQ(shed.GetFile(Key, P({"d", "f"}), snapshot, ignored), R::Ok);
    ASSERT_EQ(shed.OpenAccess(Key, P({"d", "f"}), true, false, quota, sync), R::Ok);
    EXPECT_EQ(shed.ReadAccess(sync, 10, buffer, 16, read), R::Ok);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(shed.ReadAccess(sync, 8, buffer, 16, read), R::Ok);
    EXPECT_EQ(read, 2u);
    EXPECT_TRUE(snapshot.ReadAll(bytes)) << "reads are no change";
    EXPECT_EQ(shed.WriteAccess(sync, 12, reinterpret_cast<const uint8_t*>("x"), 1, quota), R::Ok);
    EXPECT_FALSE(snapshot.ReadAll(bytes));
    ASSERT_EQ(shed.CloseAccess(sync, true), R::Ok);
    EXPECT_EQ(ReadFile(shed, P({"d", "f"})), std::string("original+2\0\0x", 13)) << "the gap is zero-filled";
}

TEST(FileSystemShed, QuotasBoundGrowthOnly)
{
    FileSystemShed shed;
    ASSERT_EQ(shed.GetChild(Key, P({}), "f", File, true), R::Ok);
    uint64_t sync = 0;
    const uint64_t quota = 10;
    ASSERT_EQ(shed.OpenAccess(Key, P({"f"}), true, false, quota, sync), R::Ok);
    const uint8_t bytes[11] = {};
    EXPECT_EQ(shed.WriteAccess(sync, 0, bytes, 11, quota), R::QuotaExceeded) << "one byte over";
    EXPECT_EQ(shed.WriteAccess(sync, 0, bytes, 6, quota), R::Ok);
    EXPECT_EQ(shed.WriteAccess(sync, 5, bytes, 1, quota), R::Ok) << "inside the size: never refused";
    EXPECT_EQ(shed.WriteAccess(sync, UINT64_MAX - 2, bytes, 4, quota), R::QuotaExceeded) << "no wrap-around";
    EXPECT_EQ(shed.TruncateAccess(sync, 11, quota), R::QuotaExceeded);
    EXPECT_EQ(shed.TruncateAccess(sync, 10, quota), R::Ok);
    EXPECT_EQ(shed.TruncateAccess(sync, 6, quota), R::Ok);
    ASSERT_EQ(shed.CloseAccess(sync, true), R::Ok);
    // A copy that keeps the existing data counts too: 6 + 6 is over 10; an empty copy is not.
    uint64_t writable = 0;
    EXPECT_EQ(shed.OpenAccess(Key, P({"f"}), false, true, quota, writable), R::QuotaExceeded);
    EXPECT_EQ(shed.OpenAccess(Key, P({"f"}), false, false, quota, writable), R::Ok);
    EXPECT_EQ(shed.Usage(Key), 6u);
    // A store that keeps its bytes in memory caps every origin, whatever quota is asked for.
    EXPECT_EQ(shed.TruncateAccess(writable, FileSystemShed::MemoryOnlyQuota + 1, FileSystemShed::DefaultQuota),
              R::QuotaExceeded);
    EXPECT_EQ(shed.Quota(false), FileSystemShed::MemoryOnlyQuota);
    EXPECT_EQ(shed.Usage(Other), 0u);
}

TEST(FileSystemShed, DirectoriesStopAtTheDepthTheIndexHolds)
{
    FileSystemShed shed;
    FileSystemPath path;
    for (uint64_t depth = 1; depth <= FileSystemShed::DepthLimit; ++depth)
    {
        ASSERT_EQ(shed.GetChild(Key, path, "d", Dir, true), R::Ok) << depth;
        path.PushBack(core::String("d"));
    }
    EXPECT_EQ(shed.GetChild(Key, path, "d", Dir, true), R::InvalidModification);
    EXPECT_EQ(shed.GetChild(Key, path, "f", File, true), R::Ok) << "files may sit in the deepest directory";
    // Nor may a move take a tree below that depth.
    ASSERT_EQ(shed.GetChild(Key, P({}), "e", Dir, true), R::Ok);
    ASSERT_EQ(shed.GetChild(Key, P({"e"}), "e", Dir, true), R::Ok);
    FileSystemPath deep = path;
    deep.Resize(deep.Count() - 1);
    EXPECT_EQ(shed.Move(Key, P({"e"}), Dir, deep, "e"), R::InvalidModification);
    // A deep tree is removed without recursion.
    EXPECT_EQ(shed.RemoveChild(Key, P({}), "d", true), R::Ok);
}

TEST_F(FileSystemShedTest, TheFolderKeepsTreesAndBytesAcrossRestarts)
{
    double modified = 0;
    {
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(Folder()));
        EXPECT_TRUE(core::FileSystem::IsDirectory(Folder().Join(core::PathName("Files"))));
        // A key that only looked has no record in the index.
        EXPECT_EQ(Names(shed, Other, P({})), std::vector<std::string>{});
        EXPECT_FALSE(core::FileSystem::IsFile(Folder().Join(core::PathName("FileSystem.dat"))));
        ASSERT_EQ(shed.GetChild(Key, P({}), "notes", Dir, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({"notes"}), "a.txt", File, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({"notes"}), "empty", File, true), R::Ok);
        WriteFile(shed, P({"notes", "a.txt"}), "hello");
        browser::BlobData data;
        ASSERT_EQ(shed.GetFile(Key, P({"notes", "a.txt"}), data, modified), R::Ok);
        // A writable left open at exit leaves its copy's file behind.
        uint64_t writable = 0;
        ASSERT_EQ(shed.OpenAccess(Key, P({"notes", "a.txt"}), false, true, FileSystemShed::DefaultQuota, writable),
                  R::Ok);
    }
    EXPECT_EQ(Bytes(Content("0000000000000001")), "hello");
    EXPECT_TRUE(core::FileSystem::IsFile(Content("0000000000000002")));
    // Leftovers that name no content.
    Put(Content("00000000000000AB"), "upper case");
    Put(Content("notacontent"), "x");
    Put(Content("00000000000000ff"), "unknown id");
    {
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(Folder()));
        EXPECT_EQ(Names(shed, Key, P({"notes"})), (std::vector<std::string>{"a.txt", "empty"}));
        EXPECT_EQ(ReadFile(shed, P({"notes", "a.txt"})), "hello");
        EXPECT_EQ(ReadFile(shed, P({"notes", "empty"})), "");
        EXPECT_EQ(shed.Usage(Key), 5u);
        browser::BlobData data;
        double again = 0;
        ASSERT_EQ(shed.GetFile(Key, P({"notes", "a.txt"}), data, again), R::Ok);
        EXPECT_EQ(again, modified) << "the time survives bit for bit";
        for (const char* stray : {"0000000000000002", "00000000000000AB", "notacontent", "00000000000000ff"})
            EXPECT_FALSE(core::FileSystem::IsFile(Content(stray))) << stray;
        // Ids of the index's contents are not handed out again after a restart (the unsaved
        // copy's id may be: its file is gone).
        WriteFile(shed, P({"notes", "empty"}), "new");
        EXPECT_EQ(ReadFile(shed, P({"notes", "a.txt"})), "hello");
    }
    EXPECT_EQ(Bytes(Content("0000000000000002")), "new");
}

TEST_F(FileSystemShedTest, RemovedContentStaysOnDiskUntilAnIndexWithoutItIsSaved)
{
    FileSystemShed shed;
    ASSERT_TRUE(shed.Load(Folder()));
    ASSERT_EQ(shed.GetChild(Key, P({}), "a", File, true), R::Ok);
    ASSERT_EQ(shed.GetChild(Key, P({}), "b", File, true), R::Ok);
    WriteFile(shed, P({"a"}), "keep me");
    {
        // While the save's companion is held open by someone else, every save fails.
        core::FileHandle blocker(core::FileSystem::NewFilePath(Folder().Join(core::PathName("FileSystem.dat"))),
                                 core::FileMode::Write | core::FileMode::Exclusive);
        core::test::ScopedSink sink(log);
        EXPECT_EQ(shed.RemoveChild(Key, P({}), "a", false), R::Ok);
        EXPECT_EQ(Bytes(Content("0000000000000001")), "keep me") << "the saved index still names it";
        bool warned = false;
        for (const std::string& line : log.Lines())
            warned = warned || line.find("could not be written") != std::string::npos;
        EXPECT_TRUE(warned);
        // A restart now finds the tree of the last saved index, whole.
        FileSystemShed restarted;
        ASSERT_TRUE(restarted.Load(Folder()));
        EXPECT_EQ(ReadFile(restarted, P({"a"})), "keep me");
    }
    EXPECT_EQ(shed.RemoveChild(Key, P({}), "b", false), R::Ok);
    EXPECT_FALSE(core::FileSystem::IsFile(Content("0000000000000001")));
    FileSystemShed restarted;
    ASSERT_TRUE(restarted.Load(Folder()));
    EXPECT_EQ(Names(restarted, Key, P({})), std::vector<std::string>{});
}

// Every entry of both origins' trees, as "site path" (directories end in "/") with a file's bytes.
std::vector<std::string> Everything(FileSystemShed& shed)
{
    std::vector<std::string> out;
    for (const StorageKey* key : {&Key, &Other})
    {
        std::vector<FileSystemPath> open{FileSystemPath()};
        while (!open.empty())
        {
            const FileSystemPath path = open.back();
            open.pop_back();
            core::Array<FileSystemChild> children;
            if (shed.List(*key, path, children) != R::Ok)
                continue;
            for (const FileSystemChild& child : children)
            {
                FileSystemPath at = path;
                at.PushBack(child.name);
                std::string line = std::string(key->site.Data()) + " ";
                for (const core::String& name : at)
                    line += "/" + std::string(name.Data(), name.Length());
                if (child.kind == Dir)
                {
                    out.push_back(line + "/");
                    open.push_back(at);
                    continue;
                }
                browser::BlobData data;
                double modified = 0;
                core::Array<uint8_t> bytes;
                if (shed.GetFile(*key, at, data, modified) == R::Ok && data.ReadAll(bytes))
                    line += " " + std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
                out.push_back(line);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool IsSubset(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

class FileSystemDamageTest : public FileSystemShedTest
{
protected:
    // Two origins: one with a directory of two files and a file beside it, one with a file.
    void MakeTwoOrigins()
    {
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(Folder()));
        ASSERT_EQ(shed.GetChild(Key, P({}), "d", Dir, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({"d"}), "f", File, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({"d"}), "g", File, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({}), "h", File, true), R::Ok);
        WriteFile(shed, P({"d", "f"}), "bytes of f");
        WriteFile(shed, P({"d", "g"}), "bytes of g");
        WriteFile(shed, P({"h"}), "bytes of h");
        ASSERT_EQ(shed.GetChild(Other, P({}), "o", File, true), R::Ok);
        WriteFile(shed, P({"o"}), "other's", Other);
        whole = Everything(shed);
    }

    core::PathName Index() const { return Folder().Join(core::PathName("FileSystem.dat")); }
    core::PathName Copy() const { return Folder().Join(core::PathName("FileSystem.dat.damaged")); }

    // Loads the bytes as the index: what was read is part of what was written, never another
    // origin's; the damage is counted and the index as it was copied; no content file goes.
    std::vector<std::string> LoadDamaged(const std::string& bytes, uint64_t& damaged)
    {
        Put(Index(), bytes);
        if (core::FileSystem::IsFile(Copy()))
            core::FileSystem::Delete(Copy());
        FileSystemShed shed;
        EXPECT_TRUE(shed.Load(Folder()));
        EXPECT_TRUE(shed.HasFolder());
        const std::vector<std::string> read = Everything(shed);
        EXPECT_TRUE(IsSubset(read, whole)) << testing::PrintToString(read);
        damaged = shed.DamagedOnLoad();
        if (damaged != 0)
        {
            EXPECT_TRUE(shed.DamagedCopy().HasValue());
            EXPECT_EQ(Bytes(Copy()), bytes);
        }
        EXPECT_EQ(Bytes(Index()), bytes) << "the index is written only with a change";
        for (const char* content : {"0000000000000001", "0000000000000002", "0000000000000003", "0000000000000004"})
            EXPECT_TRUE(core::FileSystem::IsFile(Content(content))) << content;
        return read;
    }

    std::vector<std::string> whole;
};

// A cut anywhere keeps every origin's record before it whole, and the entries of the cut one's tree
// before the cut; it is said, and the session's new files are kept by the next start.
TEST_F(FileSystemDamageTest, ACutKeepsWhatCameBeforeIt)
{
    MakeTwoOrigins();
    const std::string good = Bytes(Index());
    ASSERT_EQ(good.substr(0, 14), "File system 2\n");
    size_t previous = 0;
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        uint64_t damaged = 0;
        const std::vector<std::string> read = LoadDamaged(good.substr(0, cut), damaged);
        EXPECT_NE(0u, damaged);
        // Longer cuts keep no less.
        EXPECT_GE(read.size(), previous);
        previous = read.size();
    }
    // Only the end marker cut off: everything is there.
    uint64_t damaged = 0;
    EXPECT_EQ(LoadDamaged(good.substr(0, good.size() - 1), damaged), whole);
    EXPECT_EQ(1u, damaged);

    // A session after a cut: its new file and what the cut kept are there at the next start.
    const size_t half = good.size() / 2;
    std::vector<std::string> kept;
    core::FileSystem::Delete(Copy());
    {
        Put(Index(), good.substr(0, half));
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(Folder()));
        kept = Everything(shed);
        ASSERT_EQ(shed.GetChild(Other, P({}), "new", File, true), R::Ok);
        WriteFile(shed, P({"new"}), "made after the cut", Other);
        kept = Everything(shed);
    }
    FileSystemShed next;
    ASSERT_TRUE(next.Load(Folder()));
    EXPECT_EQ(0u, next.DamagedOnLoad());
    EXPECT_EQ(Everything(next), kept);
    EXPECT_EQ(Bytes(Copy()), good.substr(0, half)) << "the copy stays";
}

// One byte changed anywhere in an origin's record costs that origin's record, said, and never
// gives its files to another origin; the other origin's record is read whole.
TEST_F(FileSystemDamageTest, ADamagedByteCostsOnlyItsOriginAndIsSaid)
{
    MakeTwoOrigins();
    const std::string good = Bytes(Index());
    std::vector<std::string> keyOnly, otherOnly;
    for (const std::string& line : whole)
        (line.rfind("https://example.com ", 0) == 0 ? keyOnly : otherOnly).push_back(line);
    // The records begin after the magic line and the next content id.
    constexpr size_t RecordsAt = 14 + 8;
    for (size_t at = 0; at < good.size(); ++at)
    {
        const unsigned char replacements[] = {0x00, 0x0A, 0xFF, static_cast<unsigned char>(good[at] ^ 1)};
        for (const unsigned char to : replacements)
        {
            if (static_cast<unsigned char>(good[at]) == to)
                continue;
            SCOPED_TRACE(testing::Message() << "byte " << at << " made " << int(to));
            std::string bytes = good;
            bytes[at] = static_cast<char>(to);
            // Another layout's number: an index of another version, left alone.
            if (at == 12 && to != '1')
            {
                Put(Index(), bytes);
                FileSystemShed shed;
                EXPECT_FALSE(shed.Load(Folder()));
                EXPECT_EQ(Bytes(Index()), bytes);
                continue;
            }
            uint64_t damaged = 0;
            const std::vector<std::string> read = LoadDamaged(bytes, damaged);
            if (at >= 14 && at < RecordsAt)
            {
                // The next content id: the contents' own ids and files still bound it.
                EXPECT_EQ(read, whole);
                continue;
            }
            EXPECT_NE(0u, damaged);
            // Each origin is whole or gone.
            const bool hasKey = IsSubset(keyOnly, read), hasOther = IsSubset(otherOnly, read);
            EXPECT_EQ(read.size(), (hasKey ? keyOnly.size() : 0) + (hasOther ? otherOnly.size() : 0));
            EXPECT_TRUE(hasKey || hasOther) << "one byte costs one origin at most";
        }
    }
    // Bytes that are no index of the store's are left alone, and the store lasts only the run.
    Put(Index(), "Not an index of the store's\n");
    FileSystemShed shed;
    EXPECT_FALSE(shed.Load(Folder()));
    EXPECT_FALSE(shed.HasFolder());
    EXPECT_EQ(Bytes(Index()), "Not an index of the store's\n");
}

// An index written before records were framed still reads, and damage in it keeps what came before.
TEST_F(FileSystemDamageTest, AnIndexOfTheFirstLayoutReadsAndKeepsWhatCameBeforeDamage)
{
    MakeTwoOrigins();
    const std::string framed = Bytes(Index());
    // The same records unframed: no length before a record's key, no checksum after its tree.
    std::string unframed = "File system 1\n" + framed.substr(14, 8);
    size_t at = 22;
    while (framed[at] == 1)
    {
        uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
            length |= uint64_t(static_cast<unsigned char>(framed[at + 1 + i])) << (8 * i);
        unframed += std::string("\x01", 1) + framed.substr(at + 9, length);
        at += 13 + length;
    }
    unframed += std::string(1, '\0');
    uint64_t damaged = 0;
    EXPECT_EQ(LoadDamaged(unframed, damaged), whole);
    EXPECT_EQ(0u, damaged);
    size_t previous = 0;
    for (size_t cut = 22; cut < unframed.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        const std::vector<std::string> read = LoadDamaged(unframed.substr(0, cut), damaged);
        EXPECT_NE(0u, damaged);
        EXPECT_GE(read.size(), previous);
        previous = read.size();
    }
    // The same key twice: the second record is dropped, said, and the first kept as it was.
    const size_t second = unframed.find(std::string("\x01", 1) + std::string("\x11\0\0\0", 4) + "https://other.org");
    ASSERT_NE(std::string::npos, second);
    const std::string first = unframed.substr(23, second - 23);
    std::string twice = unframed.substr(0, second) + std::string("\x01", 1) + first + unframed.substr(second);
    const std::vector<std::string> read = LoadDamaged(twice, damaged);
    EXPECT_EQ(read, whole);
    EXPECT_EQ(1u, damaged);
    // Nested directories deeper than the index may hold: damage, read without deep recursion.
    std::string nested = unframed.substr(0, 22) + std::string("\x01", 1);
    for (const core::String* text : {&Key.site, &Key.origin})
    {
        const uint32_t n = static_cast<uint32_t>(text->Length());
        nested += std::string(reinterpret_cast<const char*>(&n), 4) + std::string(text->Data(), text->Length());
    }
    nested += std::string("\x01\x00\x00\x00", 4);
    for (int i = 0; i < 2000; ++i)
        nested += std::string("\x01\x01\x00\x00\x00" "d" "\0\0\0\0\0\0\0\0" "\x01\x00\x00\x00", 18);
    Put(Index(), nested);
    FileSystemShed shed;
    EXPECT_TRUE(shed.Load(Folder()));
    EXPECT_NE(0u, shed.DamagedOnLoad());
}

// An index naming the last content id (which no store hands out: no id follows it) gives that file
// no content, so that the next id is above every id in use however the contents are ordered, and
// the index written again reads back the same (a fuzzed index whose next id came out below an id
// in use, as the last id wrapped it round to 0 in the middle of the count).
TEST_F(FileSystemShedTest, TheLastContentIdIsNoContent)
{
    const auto u32 = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const auto u64 = [](uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); };
    const auto text = [&](const std::string& value) { return u32(static_cast<uint32_t>(value.size())) + value; };
    const auto file = [&](const std::string& name, uint64_t content) {
        return std::string(1, '\0') + text(name) + u64(0) + u64(content);
    };
    for (const bool lastFirst : {true, false})
    {
        SCOPED_TRACE(lastFirst ? "the last id first" : "the last id last");
        const std::string files = lastFirst ? file("last", UINT64_MAX) + file("b", 0x500) : file("b", 0x500) + file("last", UINT64_MAX);
        Put(Folder().Join(core::PathName("FileSystem.dat")),
            "File system 1\n" + u64(2) + "\x01" + text("https://example.com") + text("https://example.com") + u32(2) +
                files + std::string(1, '\0'));
        Put(Content("0000000000000500"), "bytes of b");
        core::Array<uint8_t> written;
        {
            FileSystemShed shed;
            ASSERT_TRUE(shed.Load(Folder()));
            EXPECT_EQ(0u, shed.DamagedOnLoad());
            EXPECT_EQ(ReadFile(shed, P({"b"})), "bytes of b");
            EXPECT_EQ(ReadFile(shed, P({"last"})), "");
            // A new file's content takes the next id above every one in use.
            ASSERT_EQ(shed.GetChild(Key, P({}), "new", File, true), R::Ok);
            WriteFile(shed, P({"new"}), "new bytes");
            shed.Serialize(written);
        }
        EXPECT_EQ(Bytes(Content("0000000000000501")), "new bytes");
        EXPECT_EQ(Bytes(Content("0000000000000500")), "bytes of b");
        FileSystemShed again;
        ASSERT_TRUE(again.Load(Folder()));
        core::Array<uint8_t> rewritten;
        again.Serialize(rewritten);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), written.Count()),
                  std::string(reinterpret_cast<const char*>(rewritten.Data()), rewritten.Count()));
        EXPECT_EQ(ReadFile(again, P({"new"})), "new bytes");
    }
}

TEST_F(FileSystemShedTest, ACompanionLoads)
{
    {
        FileSystemShed shed;
        ASSERT_TRUE(shed.Load(Folder()));
        ASSERT_EQ(shed.GetChild(Key, P({}), "d", Dir, true), R::Ok);
        ASSERT_EQ(shed.GetChild(Key, P({"d"}), "f", File, true), R::Ok);
        WriteFile(shed, P({"d", "f"}), "bytes");
    }
    const core::PathName index = Folder().Join(core::PathName("FileSystem.dat"));
    // Only the companion of a save cut short before its move.
    core::FileSystem::Move(index, core::FileSystem::NewFilePath(index));
    FileSystemShed shed;
    ASSERT_TRUE(shed.Load(Folder()));
    EXPECT_EQ(ReadFile(shed, P({"d", "f"})), "bytes");
    EXPECT_EQ(0u, shed.DamagedOnLoad());
}
}
