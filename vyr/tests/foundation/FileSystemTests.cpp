/*
 * Checks the native file system, which maps relative paths into a host folder, and the virtual
 * one, which picks a mount by the first component of an absolute path and hands it the rest. Most
 * tests use real files in a temporary folder; where the order of calls matters, a recording file
 * system takes the place of the mount. The last part writes configuration texts, loads them into
 * the global engine configuration and mounts from there, so loading has to come before mounting.
 * Package mounts go through a replaceable factory, which the fixture saves and restores.
 */
#include "vyr/foundation/FileSystem.h"

#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/tests/foundation/FoundationTestSupport.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/MemoryStream.h"
#include "core/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace file_system_tests
{
namespace
{
    using namespace vyr::foundation;
    using namespace vyr::foundation::test;

    // The text of what the call raised ("Kind" or "Kind: message"), or
    // "(nothing)".
    template <typename F>
    std::string Thrown(F&& call)
    {
        // Only core::Exception and its descendants become text. Another exception passes through
        // and fails the test.
        try
        {
            call();
        }
        catch (const core::Exception& error)
        {
            return Std(error.Text());
        }
        // A call that raises nothing gives a text too, so a missing exception shows up as a plain
        // difference in the comparison.
        return "(nothing)";
    }

    // Uses the iterator up: it reads from the current entry to the end, so a listing can be
    // collected once.
    std::vector<std::string> List(IDirectoryIterator& iterator)
    {
        std::vector<std::string> names;
        // A new iterator already stands on its first entry, so the name is read before Next() is
        // called.
        for (; !iterator.AtEnd(); iterator.Next())
            names.push_back(Std(iterator.Name()));
        // The host promises no order of entries, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file system that answers from a fixed set of paths and records every
    // question, so that the order of the virtual file system's checks shows.
    class RecordingFileSystem final : public FileSystem
    {
    public:
        // The list of calls and the counter are borrowed, not owned. Both must outlive this
        // object, as its destructor still writes to the counter.
        RecordingFileSystem(std::vector<std::string>* calls, std::set<std::string> folders, std::set<std::string> files,
                            int* destroyed = nullptr)
            : m_calls(calls), m_folders(std::move(folders)), m_files(std::move(files)), m_destroyed(destroyed)
        {
        }
        // Counting here shows the moment at which the last reference is dropped, which is how the
        // tests see who owns a mount.
        ~RecordingFileSystem() override
        {
            if (m_destroyed != nullptr)
                ++*m_destroyed;
        }

        bool Exists(const core::PathName& path) override
        {
            Note("Exists", path);
            // Answers for files and folders alike, while the two questions below each look in one
            // set only.
            return m_files.count(Text(path)) != 0 || m_folders.count(Text(path)) != 0;
        }
        bool IsFile(const core::PathName& path) override
        {
            Note("IsFile", path);
            return m_files.count(Text(path)) != 0;
        }
        bool IsDirectory(const core::PathName& path) override
        {
            Note("IsDirectory", path);
            return m_folders.count(Text(path)) != 0;
        }
        core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName& path) override
        {
            Note("OpenDirectory", path);
            // The call is recorded before the throw, so an unexpected listing would still show in
            // the list.
            throw core::NotImplemented();
        }
        core::Ptr<core::Stream> OpenFile(const core::PathName& path, uint32_t mode) override
        {
            Note("OpenFile", path);
            // Adds the mode to the entry that Note() has just pushed, as in "OpenFile a/b/new.txt
            // 18".
            m_calls->back() += " " + std::to_string(mode);
            return core::MakePtr<core::MemoryStream>();
        }
        core::String Describe() override { return core::String("Recording"); }

    private:
        static std::string Text(const core::PathName& path) { return Std(path.ToString()); }
        // Used by each operation before it answers, so a path passed on in the wrong form fails
        // whichever test caused it.
        void Note(const char* operation, const core::PathName& path)
        {
            // The mount always receives relative paths.
            EXPECT_EQ(core::PathName::Relative, path.GetKind()) << operation;
            m_calls->push_back(std::string(operation) + " " + Text(path));
        }

        std::vector<std::string>* m_calls;
        std::set<std::string> m_folders;
        std::set<std::string> m_files;
        int* m_destroyed;
    };

    // Each test starts with the same small tree: a file, a folder with one file in it, and an
    // empty folder.
    class NativeFileSystemTest : public core::test::TemporaryFolderTest
    {
    protected:
        NativeFileSystemTest() : TemporaryFolderTest("nfs") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            core::FileSystem::CreateDirectory(At("folder"));
            core::FileSystem::CreateDirectory(At("empty"));
            WriteFile(At("file.txt"), "file text");
            WriteFile(At("folder/inner.txt"), "inner");
        }
    };

    TEST_F(NativeFileSystemTest, KindsOfPaths)
    {
        NativeFileSystem files(root);
        // The three questions never raise for these paths. They accept a leading slash, although
        // OpenDirectory and OpenFile refuse one, as a test below shows.
        struct Case
        {
            const char* path;
            bool file;
            bool directory;
        } cases[] = {
            {"file.txt", true, false},
            {"folder", false, true},
            {"folder/inner.txt", true, false},
            {"missing", false, false},
            {"folder/missing.txt", false, false},
            // Any path is taken as relative to the root.
            {"/file.txt", true, false},
            {"/folder", false, true},
            // Climbing out of the root names nothing here.
            {"../../../../../../../../../../../../x", false, false},
        };
        for (const Case& c : cases)
        {
            const core::PathName path(c.path);
            EXPECT_EQ(c.file, files.IsFile(path)) << c.path;
            EXPECT_EQ(c.directory, files.IsDirectory(path)) << c.path;
            // Exists must agree with the other two: true exactly when one of them is.
            EXPECT_EQ(c.file || c.directory, files.Exists(path)) << c.path;
        }
    }

    TEST_F(NativeFileSystemTest, RootAndDescription)
    {
        NativeFileSystem files(root);
        EXPECT_TRUE(files.NativeRoot() == root);
        // Native text: backslashes, and the drive prefix of the temporary folder.
        const std::string described = Std(files.Describe());
        EXPECT_EQ(Std(root.ToNativeString()), described);
        // Fatal, since the checks below count on the form "C:\..." with the colon at index 1.
        ASSERT_EQ(core::PathName::Drive, root.GetKind());
        EXPECT_EQ(':', described[1]);
        EXPECT_EQ(std::string::npos, described.find('/'));
        EXPECT_NE(std::string::npos, described.find('\\'));
    }

    TEST_F(NativeFileSystemTest, ListsFolders)
    {
        WriteFile(At("hidden.txt"), "");
        // Both attributes are set because a listing must not pass over hidden or system files.
        SetFileAttributesW(At("hidden.txt").ToWin32().Data(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        NativeFileSystem files(root);

        // The empty relative path lists the root itself.
        core::Ptr<IDirectoryIterator> top = files.OpenDirectory(core::PathName());
        EXPECT_EQ((std::vector<std::string>{"empty", "file.txt", "folder", "hidden.txt"}), List(*top));

        core::Ptr<IDirectoryIterator> inner = files.OpenDirectory(core::PathName("folder"));
        EXPECT_EQ((std::vector<std::string>{"inner.txt"}), List(*inner));

        // Only "." and ".." were found: at the end at once.
        core::Ptr<IDirectoryIterator> empty = files.OpenDirectory(core::PathName("empty"));
        // An empty folder is a valid listing that starts at its end, unlike a missing folder,
        // which is an error.
        EXPECT_TRUE(empty->AtEnd());
        // Going past the end raises instead of standing still, so a loop has to test AtEnd()
        // first.
        EXPECT_EQ("OutOfBounds", Thrown([&] { empty->Next(); }));
        EXPECT_EQ("OutOfBounds", Thrown([&] { empty->Name(); }));
    }

    TEST_F(NativeFileSystemTest, ListsNamesOutsideAscii)
    {
        // The bytes are UTF-8. The literal is split after \x9F because the following "e" is a hex
        // digit and would be taken as part of the escape.
        WriteFile(At("folder/gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt"), "");
        NativeFileSystem files(root);
        core::Ptr<IDirectoryIterator> inner = files.OpenDirectory(core::PathName("folder"));
        // List() sorts by bytes, and "g" comes before "i", so the name with the umlaut is first.
        EXPECT_EQ((std::vector<std::string>{"gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt", "inner.txt"}), List(*inner));
    }

    TEST_F(NativeFileSystemTest, ListingFailures)
    {
        NativeFileSystem files(root);
        // A missing folder is an error, never an empty listing.
        try
        {
            // The error has to come from OpenDirectory itself and not from the first step through
            // the listing.
            files.OpenDirectory(core::PathName("missing"));
            ADD_FAILURE() << "no exception";
        }
        catch (const core::WindowsError&)
        {
        }
        // A file is no folder either.
        EXPECT_THROW(files.OpenDirectory(core::PathName("file.txt")), core::WindowsError);
        // Absolute paths are refused by the join.
        EXPECT_EQ("Exception", Thrown([&] { files.OpenDirectory(core::PathName("/folder")); }));
        // The leading slash that IsFile tolerates is an error here, so a caller must strip it
        // before opening.
        EXPECT_EQ("Exception", Thrown([&] { files.OpenFile(core::PathName("/file.txt"), core::FileMode::Read); }));
    }

    TEST_F(NativeFileSystemTest, OpensAndCreatesFiles)
    {
        NativeFileSystem files(root);
        {
            // The inner block closes the stream before the test goes on with other files.
            core::Ptr<core::Stream> stream = files.OpenFile(core::PathName("folder/inner.txt"), core::FileMode::Read);
            EXPECT_EQ("inner", ReadRest(*stream));
        }
        // Reading never creates a file: without the write mode a missing one is an error.
        EXPECT_THROW(files.OpenFile(core::PathName("missing.txt"), core::FileMode::Read), core::FileNotFound);
        {
            // The same kind of path as above, but with Write and Truncate a missing file is
            // created.
            core::Ptr<core::Stream> stream =
                files.OpenFile(core::PathName("new.txt"), core::FileMode::Write | core::FileMode::Truncate);
            stream->WriteAll("new", 3);
        }
        // Read only after the block has closed the stream, so that the written text has reached
        // the file.
        EXPECT_EQ("new", ReadFile(At("new.txt")));
    }

    TEST_F(NativeFileSystemTest, StreamsAndListingsOutliveTheFileSystem)
    {
        auto files = core::MakePtr<NativeFileSystem>(root);
        core::Ptr<core::Stream> stream = files->OpenFile(core::PathName("file.txt"), core::FileMode::Read);
        core::Ptr<IDirectoryIterator> listing = files->OpenDirectory(core::PathName("folder"));
        // Drops the only reference to the file system. The stream and the listing have to hold
        // what they need themselves, since a mount may be replaced while they are in use.
        files.Reset();
        EXPECT_EQ("file text", ReadRest(*stream));
        EXPECT_EQ((std::vector<std::string>{"inner.txt"}), List(*listing));
    }

    // ---- the virtual file system --------------------------------------------------------------------

    class VirtualFileSystemTest : public core::test::TemporaryFolderTest
    {
    protected:
        VirtualFileSystemTest() : TemporaryFolderTest("vfs") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            core::FileSystem::CreateDirectory(At("data"));
            core::FileSystem::CreateDirectory(At("data/sub"));
            WriteFile(At("data/Config.vdf"), "Key Value\n");
            WriteFile(At("data/sub/a.txt"), "a");
            // "/AppData/sub/a.txt" therefore means data/sub/a.txt on disk: the first component
            // picks the mount and the rest is passed on.
            vfs.Mount("/AppData", core::MakePtr<NativeFileSystem>(At("data")));
        }

        // A member and not the global file system, so the mounts of one test cannot reach another.
        VirtualFileSystem vfs;
    };

    TEST_F(VirtualFileSystemTest, RoutesByTheFirstComponent)
    {
        const core::PathName config("/AppData/Config.vdf");
        EXPECT_TRUE(vfs.Exists(config));
        EXPECT_TRUE(vfs.IsFile(config));
        EXPECT_FALSE(vfs.IsDirectory(config));
        EXPECT_TRUE(vfs.IsDirectory(core::PathName("/AppData/sub")));
        EXPECT_FALSE(vfs.Exists(core::PathName("/AppData/missing")));
        {
            core::Ptr<core::Stream> stream = vfs.OpenFile(config, core::FileMode::Read);
            EXPECT_EQ("Key Value\n", ReadRest(*stream));
        }
        core::Ptr<IDirectoryIterator> listing = vfs.OpenDirectory(core::PathName("/AppData/sub"));
        EXPECT_EQ((std::vector<std::string>{"a.txt"}), List(*listing));

        // A backslash separates as well as a slash.
        EXPECT_TRUE(vfs.IsFile(core::PathName("\\AppData\\sub\\a.txt")));
        EXPECT_EQ("Virtual File System", Std(vfs.Describe()));
        // The virtual file system has no host folder of its own, which an empty path expresses.
        EXPECT_TRUE(vfs.NativeRoot() == core::PathName());
    }

    TEST_F(VirtualFileSystemTest, InvalidAndUnmountedPaths)
    {
        // InvalidArgument is for a path that cannot name something inside a mount. FileNotFound is
        // for a well-formed path whose mount is unknown.
        struct Case
        {
            const char* path;
            const char* raised; // by Exists, OpenDirectory and OpenFile
        } cases[] = {
            {"/AppData", "InvalidArgument"},          // the mount point alone
            {"/", "InvalidArgument"},                 // the root
            {"AppData/Config.vdf", "InvalidArgument"}, // relative
            {"/appdata/Config.vdf", "FileNotFound"},  // names are case-sensitive
            {"/Other/Config.vdf", "FileNotFound"},
        };
        for (const Case& c : cases)
        {
            const core::PathName path(c.path);
            EXPECT_EQ(c.raised, Thrown([&] { vfs.Exists(path); })) << c.path;
            EXPECT_EQ(c.raised, Thrown([&] { vfs.OpenDirectory(path); })) << c.path;
            EXPECT_EQ(c.raised, Thrown([&] { vfs.OpenFile(path, core::FileMode::Read); })) << c.path;
            // Asking to write changes nothing: without a mount there is no place where the file
            // could be created.
            EXPECT_EQ(c.raised, Thrown([&] { vfs.OpenFile(path, core::FileMode::Write | core::FileMode::Truncate); }))
                << c.path;
            // IsFile and IsDirectory answer false where Exists raises. Replacing one of them with
            // Exists therefore adds an exception that the caller must expect.
            EXPECT_FALSE(vfs.IsFile(path)) << c.path;
            EXPECT_FALSE(vfs.IsDirectory(path)) << c.path;
        }
    }

    TEST_F(VirtualFileSystemTest, CreatesFilesOnlyInExistingFolders)
    {
        // Together these flags make the 18 that the recording test below passes as a plain number.
        const uint32_t write = core::FileMode::Write | core::FileMode::Truncate;
        // Reading a missing file fails even though its folder exists.
        EXPECT_EQ("FileNotFound", Thrown([&] { vfs.OpenFile(core::PathName("/AppData/sub/new.txt"), core::FileMode::Read); }));
        // Writing into a missing folder fails and creates no folder.
        EXPECT_EQ("FileNotFound", Thrown([&] { vfs.OpenFile(core::PathName("/AppData/missing/new.txt"), write); }));
        // Looks at the host's disk directly, past the file system under test.
        EXPECT_FALSE(core::FileSystem::IsDirectory(At("data/missing")));
        // Writing into an existing folder creates the file.
        {
            // The block closes the stream, so that the text can be read back from disk afterwards.
            core::Ptr<core::Stream> stream = vfs.OpenFile(core::PathName("/AppData/sub/new.txt"), write);
            stream->WriteAll("made", 4);
        }
        EXPECT_EQ("made", ReadFile(At("data/sub/new.txt")));
        // An existing file is opened with the caller's mode: 18 truncates it.
        {
            // Opened and closed without writing. The mode alone takes the content from "made" to
            // nothing.
            core::Ptr<core::Stream> stream = vfs.OpenFile(core::PathName("/AppData/sub/new.txt"), write);
        }
        EXPECT_EQ("", ReadFile(At("data/sub/new.txt")));
    }

    TEST(VirtualFileSystemChecks, FoldersOnTheWayAreCheckedOutermostFirst)
    {
        std::vector<std::string> calls;
        VirtualFileSystem vfs;
        // The mount knows the folders "a" and "a/b" and one file. The lists compared below are
        // therefore the exact questions that the virtual file system asks.
        vfs.Mount("/M", core::MakePtr<RecordingFileSystem>(&calls, std::set<std::string>{"a", "a/b"},
                                                            std::set<std::string>{"a/b/present.txt"}));

        // A present file is opened at once.
        calls.clear();
        // A file that is there needs no look at its folders: one question, then the open with the
        // mode unchanged.
        vfs.OpenFile(core::PathName("/M/a/b/present.txt"), 1);
        EXPECT_EQ((std::vector<std::string>{"IsFile a/b/present.txt", "OpenFile a/b/present.txt 1"}), calls);

        // Each folder from the outermost inwards; the first missing one ends it.
        calls.clear();
        // "a" exists and "a/x" does not, so "a/x/y" is never asked about and nothing is opened.
        EXPECT_EQ("FileNotFound", Thrown([&] { vfs.OpenFile(core::PathName("/M/a/x/y/new.txt"), 18); }));
        EXPECT_EQ((std::vector<std::string>{"IsFile a/x/y/new.txt", "Exists a", "Exists a/x"}), calls);

        // All folders present: created with the write bit, refused without it.
        calls.clear();
        vfs.OpenFile(core::PathName("/M/a/b/new.txt"), 18);
        EXPECT_EQ((std::vector<std::string>{"IsFile a/b/new.txt", "Exists a", "Exists a/b", "OpenFile a/b/new.txt 18"}),
                  calls);
        calls.clear();
        // The missing file is looked for in the same way in read mode. Only after both folders are
        // found does the absent write bit end it, without a call to OpenFile.
        EXPECT_EQ("FileNotFound", Thrown([&] { vfs.OpenFile(core::PathName("/M/a/b/new.txt"), 1); }));
        EXPECT_EQ((std::vector<std::string>{"IsFile a/b/new.txt", "Exists a", "Exists a/b"}), calls);

        // A file directly in the mount needs no folder check.
        calls.clear();
        vfs.OpenFile(core::PathName("/M/top.txt"), 18);
        EXPECT_EQ((std::vector<std::string>{"IsFile top.txt", "OpenFile top.txt 18"}), calls);
    }

    TEST(VirtualFileSystemChecks, MountPoints)
    {
        // This test has no fixture, so it sets up its own log. The sink is declared before the
        // guard that uses it and is therefore destroyed after it.
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        // Declared before the virtual file system, as the counter below is. Locals are destroyed
        // in reverse order, and the mounts still write to the counter when they go.
        std::vector<std::string> calls;
        int destroyed = 0;
        VirtualFileSystem vfs;
        // Each call makes a new file system with a single file "f" that reports its own end
        // through the shared counter.
        auto make = [&] { return core::MakePtr<RecordingFileSystem>(&calls, std::set<std::string>{}, std::set<std::string>{"f"}, &destroyed); };

        // Refused mount points: the file system is destroyed, nothing is logged.
        for (const char* point : {"Data", "/a/b", "/", "", "/.."})
        {
            // Compared with the count before the call, so each refused point must destroy exactly
            // one file system. Mount() may not keep a reference to what it refuses.
            const int before = destroyed;
            EXPECT_EQ("InvalidArgument", Thrown([&] { vfs.Mount(point, make()); })) << point;
            EXPECT_EQ(before + 1, destroyed) << point;
        }
        EXPECT_TRUE(log.messages.empty());

        // The same name mounted twice, with either separator: the later one
        // replaces the earlier, which is destroyed; both are logged.
        destroyed = 0;
        vfs.Mount("/Data", make());
        vfs.Mount("\\Data", make());
        // The first file system is gone and the second still lives in the mount.
        EXPECT_EQ(1, destroyed);
        // The log shows the cleaned-up mount point: "\Data" appears as "/Data" as well.
        EXPECT_EQ((std::vector<std::string>{"0 VFS: Mounting 'Recording' at path '/Data'",
                                            "0 VFS: Mounting 'Recording' at path '/Data'"}),
                  log.Lines());
        EXPECT_TRUE(vfs.IsFile(core::PathName("/Data/f")));
        // FindMount takes the bare name without a slash and returns null for an unknown one.
        // Letter case counts.
        EXPECT_NE(nullptr, vfs.FindMount("Data"));
        EXPECT_EQ(nullptr, vfs.FindMount("data"));
    }

    // ---- mounts from the engine configuration --------------------------------------------------------

    class MountConfigurationTest : public core::test::TemporaryFolderTest
    {
    protected:
        MountConfigurationTest() : TemporaryFolderTest("mnt") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            // Setting a factory returns the one before it, which is kept for TearDown. Null
            // selects the default factory, which opens real package files.
            m_savedFactory = qbv::SetFileSystemFactory(nullptr);
            core::FileSystem::CreateDirectory(At("conf"));
        }

        void TearDown() override
        {
            // The factory is global, so a recording one left in place would serve later tests.
            qbv::SetFileSystemFactory(m_savedFactory);
            EngineConfiguration.Reset();
            EngineConfigurationPath = core::PathName();
            TemporaryFolderTest::TearDown();
        }

        // Writes the text as conf/Config.vdf and loads it as the engine configuration.
        void Configure(const std::string& text)
        {
            WriteFile(At("conf/Config.vdf"), text);
            // Also sets EngineConfigurationPath, from whose folder relative mount paths start. In
            // these tests that is "conf".
            LoadEngineConfigurationFile(At("conf/Config.vdf"));
            // Loading writes a line of its own. It is dropped so that the tests see just the lines
            // from mounting.
            log.messages.clear();
        }

        qbv::FileSystemFactory m_savedFactory = nullptr;
    };

    TEST_F(MountConfigurationTest, MountsNativeFolders)
    {
        core::FileSystem::CreateDirectory(At("conf/assets"));
        core::FileSystem::CreateDirectory(At("elsewhere"));
        WriteFile(At("conf/assets/a.txt"), "a");
        WriteFile(At("elsewhere/b.txt"), "b");
        // ToString() gives forward slashes, so the path can stand in the quoted text without
        // escaping.
        const std::string absolute = Std(At("elsewhere").ToString());
        // /Skipped differs from its neighbours only in the small letter of its type. /Later uses
        // the same folder as /Assets, which is allowed.
        Configure("VFS { Mount {\n"
                  "  /Assets { Type Native Path assets }\n"
                  "  /Other { Type Native Path \"" + absolute + "\" }\n"
                  "  /Skipped { Type native Path assets }\n"
                  "  /Later { Type Native Path assets }\n"
                  "} }\n");
        VirtualFileSystem vfs;
        vfs.MountFromConfiguration();

        EXPECT_TRUE(vfs.IsFile(core::PathName("/Assets/a.txt")));
        EXPECT_TRUE(vfs.IsFile(core::PathName("/Other/b.txt")));
        // An unknown type is neither an error nor a mount, and the entries after it are still
        // handled.
        EXPECT_EQ(nullptr, vfs.FindMount("Skipped"));
        // "assets" was joined to the folder of the configuration file, not to the current
        // directory.
        EXPECT_TRUE(vfs.FindMount("Assets")->NativeRoot() == At("conf/assets"));
        // In the order of the file; another letter case of a type is passed over silently.
        const std::string assets = Std(At("conf/assets").ToNativeString());
        EXPECT_EQ((std::vector<std::string>{"0 VFS: Mounting '" + assets + "' at path '/Assets'",
                                            "0 VFS: Mounting '" + Std(At("elsewhere").ToNativeString()) +
                                                "' at path '/Other'",
                                            "0 VFS: Mounting '" + assets + "' at path '/Later'"}),
                  log.Lines());
    }

    TEST_F(MountConfigurationTest, ExpandsMountPaths)
    {
        // The mount table may be empty; this is loaded only so that relative paths have a
        // configuration file's folder to start from.
        Configure("VFS { Mount { } }");
        const core::PathName program = ApplicationFolder();
        // This is the temporary user data folder set up for the whole test run, and the call makes
        // it if it is missing.
        const core::PathName data = UserDataFolder();
        const core::PathName conf = At("conf");
        // One separator after a variable is dropped and the rest is joined:
        // "${ApplicationPath}/Assets" becomes the program's folder plus "Assets". With "//x" a
        // slash remains, the rest is an absolute path and the join refuses it. Without a variable,
        // "../up" may climb out of "conf", and an empty text means "conf" itself.
        struct Case
        {
            const char* text;
            core::PathName expected;
        } cases[] = {
            {"${ApplicationPath}", program},
            {"${ApplicationPath}/Assets", program.Join(core::PathName("Assets"))},
            {"${ApplicationPath}\\Assets\\Fonts", program.Join(core::PathName("Assets/Fonts"))},
            // Text before the variable is ignored.
            {"ignored${ApplicationPath}/x", program.Join(core::PathName("x"))},
            {"${ApplicationData}", data},
            {"${ApplicationData}/Cache", data.Join(core::PathName("Cache"))},
            // The program's folder is looked for first, wherever it stands.
            {"${ApplicationData}/${ApplicationPath}", program},
            // Without a variable: relative to the configuration file's folder.
            {"assets", conf.Join(core::PathName("assets"))},
            {"a/../b", conf.Join(core::PathName("b"))},
            {"../up", At("up")},
            {"", conf},
            {"C:/Absolute/Folder", core::PathName("C:/Absolute/Folder")},
        };
        for (const Case& c : cases)
        {
            const core::PathName result = ExpandMountPath(c.text);
            // The text and the result are printed because the rows share this one check.
            EXPECT_TRUE(result == c.expected) << c.text << " gave " << Std(result.ToString());
        }
        // A rooted path after the variable cannot be joined to it.
        EXPECT_EQ("Exception", Thrown([] { ExpandMountPath("${ApplicationPath}//x"); }));
    }

    TEST_F(MountConfigurationTest, BadConfigurations)
    {
        // The rows follow a pattern: a missing Mount, Type or Path gives ElementDoesNotExist, a
        // node of the wrong kind gives Exception, and a bad mount point gives InvalidArgument.
        struct Case
        {
            const char* text;
            const char* raised;
            // Only a configuration without a VFS entry gets an error line. For the other rows this
            // is null and the exception is the whole report.
            const char* error; // the ERROR line, if any
        } cases[] = {
            {"", "Exception", "Config file is missing VFS setup"},
            {"Other { }", "Exception", "Config file is missing VFS setup"},
            {"VFS { }", "ElementDoesNotExist", nullptr},
            {"VFS text", "Exception", nullptr},
            {"VFS { Mount text }", "Exception", nullptr},
            {"VFS { Mount [ a b ] }", "Exception", nullptr},
            {"VFS { Mount { /A text } }", "Exception", nullptr},
            {"VFS { Mount { /A { Path x } } }", "ElementDoesNotExist", nullptr},
            {"VFS { Mount { /A { Type { } Path x } } }", "Exception", nullptr},
            {"VFS { Mount { /A { Type Native } } }", "ElementDoesNotExist", nullptr},
            {"VFS { Mount { /A { Type Native Path [ x ] } } }", "Exception", nullptr},
            {"VFS { Mount { /A { Type QBV Path p.qbv Key { } } } }", "Exception", nullptr},
            {"VFS { Mount { A { Type Native Path x } } }", "InvalidArgument", nullptr},
            {"VFS { Mount { /A/B { Type Native Path x } } }", "InvalidArgument", nullptr},
            {"VFS { Mount { /A { Type Native Path \"${ApplicationPath}//x\" } } }", "Exception", nullptr},
        };
        for (const Case& c : cases)
        {
            Configure(c.text);
            // New for each case, so that a mount made by one row cannot affect the next.
            VirtualFileSystem vfs;
            EXPECT_EQ(c.raised, Thrown([&] { vfs.MountFromConfiguration(); })) << c.text;
            // Compares the full list of errors, so a row with null here also proves that nothing
            // was logged as an error.
            EXPECT_EQ(c.error != nullptr ? std::vector<std::string>{c.error} : std::vector<std::string>{},
                      Messages(log, core::LogLevelError))
                << c.text;
        }

        // Nothing loaded at all counts as a configuration without "VFS".
        EngineConfiguration.Reset();
        // The last row may have left lines behind, and exactly one error is expected below.
        log.messages.clear();
        VirtualFileSystem vfs;
        EXPECT_EQ("Exception", Thrown([&] { vfs.MountFromConfiguration(); }));
        EXPECT_EQ((std::vector<std::string>{"Config file is missing VFS setup"}), Messages(log, core::LogLevelError));
    }

    TEST_F(MountConfigurationTest, AFailureKeepsTheEarlierMounts)
    {
        core::FileSystem::CreateDirectory(At("conf/one"));
        // /One is complete, /Two lacks its Path and /Three would be fine again.
        Configure("VFS { Mount { /One { Type Native Path one } /Two { Type Native } /Three { Type Native Path one } } }");
        VirtualFileSystem vfs;
        EXPECT_EQ("ElementDoesNotExist", Thrown([&] { vfs.MountFromConfiguration(); }));
        // Entries are mounted one by one in the order of the file. The failure at /Two does not
        // undo /One, and /Three is never reached.
        EXPECT_NE(nullptr, vfs.FindMount("One"));
        EXPECT_EQ(nullptr, vfs.FindMount("Three"));
    }

    // ---- package mounts ------------------------------------------------------------------------------

    struct PackageCall
    {
        std::string path;
        bool hasKey = false;
        // A copy of the bytes, so that the test can look at them after the factory call without
        // relying on the caller's buffer.
        uint8_t key[32] = {};
    };
    // Global because the factory is a plain function pointer and cannot carry state. Each test
    // that uses it clears the list first.
    std::vector<PackageCall> PackageCalls;

    // Takes the place of the package opener: it notes the path and the key, opens nothing and
    // returns an empty file system.
    core::Ptr<FileSystem> RecordPackage(const core::PathName& path, const uint8_t* key)
    {
        PackageCall call;
        call.path = Std(path.ToString());
        // A null pointer is how a mount without a Key entry arrives, which keeps "no key" apart
        // from a key of zero bytes.
        call.hasKey = key != nullptr;
        // The key has no length of its own. The factory relies on 32 bytes being there whenever
        // the pointer is not null.
        if (key != nullptr)
            std::copy(key, key + 32, call.key);
        PackageCalls.push_back(call);
        // Static because the returned file system keeps a pointer to this list and outlives the
        // call.
        static std::vector<std::string> calls;
        return core::MakePtr<RecordingFileSystem>(&calls, std::set<std::string>{}, std::set<std::string>{});
    }

    TEST_F(MountConfigurationTest, PackageMountsGoThroughTheFactory)
    {
        PackageCalls.clear();
        qbv::SetFileSystemFactory(&RecordPackage);
        // The key text has 64 digits, two for each of the 32 bytes. Its last digits mix large and
        // small letters, as both are accepted.
        Configure("VFS { Mount {\n"
                  "  /Plain { Type QBV Path plain.qbv }\n"
                  "  /Keyed { Type QBV Path sub/keyed.qbv\n"
                  "    Key 000102030405060708090a0b0c0d0e0f10111213141516171819AaBbCcDdEeFf }\n"
                  "} }\n");
        VirtualFileSystem vfs;
        vfs.MountFromConfiguration();
        // Fatal, because both entries are read by index below.
        ASSERT_EQ(2u, PackageCalls.size());
        // The factory receives the expanded path. A package path is resolved against the
        // configuration file's folder just like a native one.
        EXPECT_EQ(Std(At("conf/plain.qbv").ToString()), PackageCalls[0].path);
        EXPECT_FALSE(PackageCalls[0].hasKey);
        EXPECT_EQ(Std(At("conf/sub/keyed.qbv").ToString()), PackageCalls[1].path);
        ASSERT_TRUE(PackageCalls[1].hasKey);
        // The text begins 00 01 02 and runs on to 19 in hex, so each of the first 26 bytes equals
        // its own index. Digits swapped within a byte or bytes out of order would show here.
        for (int i = 0; i < 26; ++i)
            EXPECT_EQ(i, PackageCalls[1].key[i]) << i;
        // Byte 26 comes from "Aa" and byte 31 from "Ff", so the case of a digit does not change
        // its value.
        EXPECT_EQ(0xAA, PackageCalls[1].key[26]);
        EXPECT_EQ(0xFF, PackageCalls[1].key[31]);
        EXPECT_NE(nullptr, vfs.FindMount("Plain"));
        EXPECT_NE(nullptr, vfs.FindMount("Keyed"));
    }

    TEST_F(MountConfigurationTest, BadPackageKeysStopTheMounts)
    {
        PackageCalls.clear();
        qbv::SetFileSystemFactory(&RecordPackage);
        // One digit short of a full key. The loop builds its wrong keys from this: 63 digits, 65
        // digits, a letter that is no hex digit in the last place, no digits at all, and a space
        // in the last place.
        const std::string digits63(63, 'a');
        for (const std::string& key : {digits63, digits63 + "aa", digits63 + "g", std::string(), digits63 + " "})
        {
            // The key is quoted so that the empty one and the one ending in a space reach the
            // check unchanged.
            Configure("VFS { Mount { /Pkg { Type QBV Path p.qbv Key \"" + key + "\" } } }");
            VirtualFileSystem vfs;
            EXPECT_EQ("InvalidArgument", Thrown([&] { vfs.MountFromConfiguration(); })) << key;
            // The message names the mount but does not repeat the key text.
            EXPECT_EQ((std::vector<std::string>{"VFS: the Key of QBV mount '/Pkg' is not 64 hex digits"}),
                      Messages(log, core::LogLevelError))
                << key;
        }
        // The key is checked before the factory is called, so no package is opened with a bad one.
        EXPECT_TRUE(PackageCalls.empty());
    }

    TEST_F(MountConfigurationTest, MissingPackageStopsTheMounts)
    {
        // The default factory opens the real package file, so a missing one
        // fails like any file that cannot be opened.
        Configure("VFS { Mount { /Pkg { Type QBV Path p.qbv } } }");
        VirtualFileSystem vfs;
        // The text may go on with a message after the kind, so only the 12 letters of
        // "FileNotFound" are compared.
        EXPECT_EQ("FileNotFound", Thrown([&] { vfs.MountFromConfiguration(); }).substr(0, 12));
        // The package is opened before the mount is entered, so a failure leaves no mount behind.
        EXPECT_EQ(nullptr, vfs.FindMount("Pkg"));
    }
}
}
