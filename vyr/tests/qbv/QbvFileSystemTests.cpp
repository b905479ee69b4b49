// The package file system: folders derived from names, listings, opening
// files, its refusals and messages, and mounting through the virtual file
// system's configuration.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/FileStream.h"
#include "core/FileSystem.h"

#include <set>

namespace vyr::foundation::qbv::test
{
    namespace qbv_file_system_tests
    {
    namespace
    {
        // Mounts a package held in memory. The name given here is what descriptions and error
        // messages show, and a package that cannot be opened makes this throw.
        core::Ptr<QBVFileSystem> MountBytes(const Bytes& bytes, const uint8_t* key = nullptr)
        {
            auto stream = core::MakePtr<core::MemoryStream>(core::Array<uint8_t>(bytes.data(), bytes.size()),
                                                            core::MemoryStream::Readable);
            // The cast turns the pointer into an rvalue, which hands the stream over to the file
            // system, as std::move would.
            return core::MakePtr<QBVFileSystem>(static_cast<core::Ptr<core::MemoryStream>&&>(stream), "test.qbv"_sv,
                                                key);
        }

        core::Ptr<QBVFileSystem> MountFiles(const std::vector<std::string>& files,
                                            const std::vector<std::string>& directories = {})
        {
            PackageSpec spec;
            // Each file holds its own full name as content, so reading it back also proves that
            // the right entry was opened.
            for (const std::string& name : files)
                spec.files.push_back({name, AsBytes(name)});
            spec.directories = directories;
            return MountBytes(Write(spec));
        }

        // The names a listing gives, and how often each.
        std::multiset<std::string> List(FileSystem& fs, const char* path)
        {
            // A multiset rather than a set, because a folder that is listed twice has to show up
            // as a difference.
            std::multiset<std::string> names;
            core::Ptr<IDirectoryIterator> listing = fs.OpenDirectory(core::PathName(path));
            for (; !listing->AtEnd(); listing->Next())
                names.insert(Std(listing->Name()));
            // Past the last name both calls must throw. As this sits in the helper, it is checked
            // for every listing, empty ones included.
            EXPECT_THROW(listing->Name(), core::OutOfBounds);
            EXPECT_THROW(listing->Next(), core::OutOfBounds);
            return names;
        }

        // Reads a whole file through the file system and returns it as text, to be compared with
        // the names that MountFiles stores as contents.
        std::string Contents(FileSystem& fs, const char* path)
        {
            core::Ptr<core::Stream> stream = fs.OpenFile(core::PathName(path), core::FileMode::Read);
            const Bytes bytes = ReadAll(*stream);
            return std::string(bytes.begin(), bytes.end());
        }

        using Names = std::multiset<std::string>;
    }

    TEST(QbvFileSystem, PackageWithoutNames)
    {
        // The package is never filled or committed explicitly; its destructor writes the tables
        // when the inner scope ends, before the bytes are mounted.
        core::MemoryStream stream;
        {
            Package package;
            package.Create(stream, 9, 0);
        }
        core::Ptr<QBVFileSystem> fs = MountBytes(Bytes(stream.Data(), stream.Data() + stream.Length()));
        // The root is a directory even though no entry describes it, and both the empty path and
        // "/" mean it.
        EXPECT_TRUE(fs->IsDirectory(core::PathName()));
        EXPECT_TRUE(fs->IsDirectory(core::PathName("/")));
        EXPECT_TRUE(fs->Exists(core::PathName()));
        EXPECT_EQ(Names{}, List(*fs, ""));
        EXPECT_FALSE(fs->Exists(core::PathName("a")));
        EXPECT_FALSE(fs->IsFile(core::PathName("a")));
        // A mounted package has no folder on disk behind it, so the native root is empty.
        EXPECT_EQ(core::PathName(), fs->NativeRoot());
        EXPECT_EQ("QBV test.qbv", Std(fs->Describe()));
    }

    TEST(QbvFileSystem, FoldersComeFromNames)
    {
        // One file and no directory entries: "a" and "a/b" exist only because the file's name
        // passes through them.
        core::Ptr<QBVFileSystem> fs = MountFiles({"a/b/c.txt"});
        EXPECT_EQ(Names{"a"}, List(*fs, ""));
        EXPECT_EQ(Names{"b"}, List(*fs, "a"));
        EXPECT_EQ(Names{"c.txt"}, List(*fs, "a/b"));
        EXPECT_TRUE(fs->IsDirectory(core::PathName("a/b")));
        EXPECT_FALSE(fs->IsFile(core::PathName("a/b")));
        EXPECT_TRUE(fs->Exists(core::PathName("a/b")));
        EXPECT_TRUE(fs->IsFile(core::PathName("a/b/c.txt")));
        EXPECT_FALSE(fs->IsDirectory(core::PathName("a/b/c.txt")));
        EXPECT_EQ("a/b/c.txt", Contents(*fs, "a/b/c.txt"));

        // An absolute path names the same entry.
        EXPECT_TRUE(fs->IsFile(core::PathName("/a/b/c.txt")));
        EXPECT_TRUE(fs->IsDirectory(core::PathName("/a")));
        EXPECT_EQ("a/b/c.txt", Contents(*fs, "/a/b/c.txt"));
        // Backslashes in the path count as separators, so this finds the entry whose name is
        // stored with slashes.
        EXPECT_EQ("a/b/c.txt", Contents(*fs, "a\\b\\c.txt"));
    }

    TEST(QbvFileSystem, ListingsHoldEveryNameOnce)
    {
        // "a/b" arises three times, from the directory entry and from the names of a/b/z and
        // a/b/w, yet the listing of "a" may give it only once. "d" and "a/e" arise from their
        // directory entries alone.
        core::Ptr<QBVFileSystem> fs = MountFiles({"a/x", "a/y", "a/b/z", "top.txt", "a/b/w"}, {"a/b", "d", "a/e"});
        EXPECT_EQ((Names{"a", "top.txt", "d"}), List(*fs, ""));
        // Only the direct children: z and w lie one level deeper and appear here just as "b".
        EXPECT_EQ((Names{"x", "y", "b", "e"}), List(*fs, "a"));
        EXPECT_EQ((Names{"z", "w"}), List(*fs, "a/b"));
        // A directory entry with nothing below it lists nothing.
        EXPECT_EQ(Names{}, List(*fs, "d"));
        EXPECT_TRUE(fs->IsDirectory(core::PathName("d")));
        EXPECT_FALSE(fs->IsFile(core::PathName("d")));
        EXPECT_EQ(Names{}, List(*fs, "a/e"));
    }

    TEST(QbvFileSystem, RefusalsAndMessages)
    {
        core::Ptr<QBVFileSystem> fs = MountFiles({"f.txt"}, {"d"});
        // "d" exists, but as a directory, and gets the same message as a path that is not there at
        // all.
        EXPECT_EQ("no file 'd' in test.qbv",
                  MessageOf<core::FileNotFound>([&] { fs->OpenFile(core::PathName("d"), core::FileMode::Read); }));
        // The message repeats the path as the caller wrote it, with its leading slash, although
        // lookups ignore that slash.
        EXPECT_EQ("no file '/x/y' in test.qbv",
                  MessageOf<core::FileNotFound>([&] { fs->OpenFile(core::PathName("/x/y"), core::FileMode::Read); }));
        EXPECT_EQ("no directory 'nope' in test.qbv",
                  MessageOf<core::FileNotFound>([&] { fs->OpenDirectory(core::PathName("nope")); }));
        // The reverse case: a file cannot be listed, and the message speaks of a missing
        // directory.
        EXPECT_EQ("no directory 'f.txt' in test.qbv",
                  MessageOf<core::FileNotFound>([&] { fs->OpenDirectory(core::PathName("f.txt")); }));
        // Writing is refused even for a file that exists.
        for (const uint32_t mode : {18u, 2u, 3u})
            EXPECT_EQ("test.qbv is a package, which is read only once mounted",
                      MessageOf<core::FeatureNotSupported>([&] { fs->OpenFile(core::PathName("f.txt"), mode); }));
        // The refused attempts have left the mount and the file readable as before.
        EXPECT_EQ("f.txt", Contents(*fs, "f.txt"));
    }

    TEST(QbvFileSystem, DamagedPackagesDoNotMount)
    {
        PackageSpec spec;
        spec.files = {{"f.txt", Text(3)}};
        Bytes bytes = Write(spec);
        // Damages the first byte of the header's magic, which is checked before anything else can
        // be made of the package.
        bytes[0] = 'x';
        // The error comes out of the constructor, so there is never a mounted file system over a
        // damaged package.
        EXPECT_EQ("header magic is wrong", MessageOf<InvalidFormat>([&] { MountBytes(bytes); }));
    }

    // Supplies a temporary folder, package files in it and an engine configuration that refers to
    // them.
    class QbvMountTest : public core::test::TemporaryFolderTest
    {
    protected:
        QbvMountTest() : TemporaryFolderTest("qbm") {}

        // The engine configuration is global, so it is cleared here; otherwise later tests would
        // see mounts that point into this test's folder. This happens before the base class's own
        // clean-up.
        void TearDown() override
        {
            EngineConfiguration.Reset();
            EngineConfigurationPath = core::PathName();
            TemporaryFolderTest::TearDown();
        }

        void WriteBytes(const char* name, const Bytes& bytes)
        {
            core::FileStream file(At(name), core::FileMode::Write | core::FileMode::Truncate);
            file.WriteAll(bytes.data(), bytes.size());
        }

        // Writes the text as the configuration file and loads it. Calling it again replaces the
        // earlier file. The log is emptied last, so that the lines a test compares come from the
        // mounting and not from the loading.
        void Configure(const std::string& text)
        {
            WriteBytes("Config.vdf", AsBytes(text));
            LoadEngineConfigurationFile(At("Config.vdf"));
            log.messages.clear();
        }
    };

    TEST_F(QbvMountTest, PackageFiles)
    {
        WriteBytes("pkg.qbv", ReadDataFile("data/qbv/enciphered.qbv"));
        const std::string native = Std(At("pkg.qbv").ToNativeString());

        // Given a path instead of a stream, the file system opens the file itself and describes
        // itself by the native path.
        QBVFileSystem fs(At("pkg.qbv"), TestKey());
        EXPECT_EQ("QBV " + native, Std(fs.Describe()));
        const Bytes notes = Text(80);
        EXPECT_EQ(std::string(notes.begin(), notes.end()), Contents(fs, "secret/notes.txt"));

        // The braces make the declaration a statement inside the macro. Construction itself has to
        // throw, for a missing key as well as for a missing file.
        EXPECT_THROW({ QBVFileSystem keyless(At("pkg.qbv"), nullptr); }, KeyRequired);
        EXPECT_THROW({ QBVFileSystem missing(At("missing.qbv"), nullptr); }, core::FileNotFound);
    }

    TEST_F(QbvMountTest, MountsFromTheEngineConfiguration)
    {
        WriteBytes("pkg.qbv", ReadDataFile("data/qbv/enciphered.qbv"));
        WriteBytes("plain.qbv", ReadDataFile("data/qbv/brotli.qbv"));
        // The paths are relative and are resolved to the configuration's folder, as the logged
        // native paths below show. The key is written as 64 hexadecimal digits, which make 32
        // bytes, and upper and lower case may be mixed.
        Configure("VFS { Mount {\n"
                  "  /Secret { Type QBV Path pkg.qbv Key 404142434445464748494A4B4C4D4E4F505152535455565758595a5b5c5d5e5f }\n"
                  "  /Plain { Type QBV Path plain.qbv }\n"
                  "} }\n");
        VirtualFileSystem vfs;
        vfs.MountFromConfiguration();
        // One line per mount, in the order of the configuration.
        EXPECT_EQ((std::vector<std::string>{"0 VFS: Mounting 'QBV " + Std(At("pkg.qbv").ToNativeString()) +
                                                "' at path '/Secret'",
                                            "0 VFS: Mounting 'QBV " + Std(At("plain.qbv").ToNativeString()) +
                                                "' at path '/Plain'"}),
                  log.Lines());
        // The mount point is taken off before the package is asked, so this looks up the entry
        // "secret/raw.bin".
        EXPECT_TRUE(vfs.IsFile(core::PathName("/Secret/secret/raw.bin")));
        EXPECT_TRUE(vfs.IsDirectory(core::PathName("/Plain/cache")));
        core::Ptr<core::Stream> stream = vfs.OpenFile(core::PathName("/Secret/secret/raw.bin"), core::FileMode::Read);
        EXPECT_EQ(Binary(1500), ReadAll(*stream));
        stream.Reset();
        // The package's refusal to write reaches the caller through the virtual file system with
        // its type unchanged.
        EXPECT_THROW(vfs.OpenFile(core::PathName("/Plain/new.txt"), core::FileMode::Write | core::FileMode::Truncate),
                     core::FeatureNotSupported);

        // The enciphered package without its key stops the mounting.
        Configure("VFS { Mount { /Secret { Type QBV Path pkg.qbv } } }");
        // A new instance, since the first one still holds the mounts made with the key.
        VirtualFileSystem other;
        // The failure is passed on to the caller; the mount is not skipped with a mere log line.
        EXPECT_THROW(other.MountFromConfiguration(), KeyRequired);
    }
    }
}
