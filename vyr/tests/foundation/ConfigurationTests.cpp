/*
 * Checks how the engine and user configuration files are found, parsed, reported on and saved, and
 * how the program's own folders are named and made. The configuration fixtures work in temporary
 * folders but load into process-wide variables, so their TearDown empties those before the base
 * class finishes. Captured log lines carry their level in front: "0 " for a plain message, "1 "
 * for an error. A global environment points the user data folder at a temporary one before the
 * first test, and a test that changes that setting has to put it back.
 */
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/tests/foundation/FoundationTestSupport.h"

#include "vyr/Exception.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"
#include "core/vdf/Reader.h"
#include "core/vdf/Writer.h"
#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace configuration_tests
{
namespace
{
    using namespace vyr::foundation;
    using namespace vyr::foundation::test;

    // ---- engine configuration ------------------------------------------------------------------------

    class EngineConfigurationTest : public core::test::TemporaryFolderTest
    {
    protected:
        EngineConfigurationTest() : TemporaryFolderTest("eng") {}

        // The base class goes first, so that its own setup is complete before folders are made
        // below At().
        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            // "app" plays the program's folder and "work" the working directory. The search takes
            // both as arguments, so these tests need not touch the real ones.
            core::FileSystem::CreateDirectory(At("app"));
            core::FileSystem::CreateDirectory(At("work"));
        }

        // The loaded tree and its path outlive the fixture. Left in place, they would let a later
        // test pass on values it never loaded.
        void TearDown() override
        {
            EngineConfiguration.Reset();
            EngineConfigurationPath = core::PathName();
            TemporaryFolderTest::TearDown();
        }

        // Log lines quote paths in native form, and the temporary root is known only at run time,
        // so expected lines are built with the same conversion.
        std::string Native(const char* relative) const { return Std(At(relative).ToNativeString()); }
    };

    TEST_F(EngineConfigurationTest, TheProgramsFolderComesFirst)
    {
        // Both files are valid and differ only in the value of From, so that value tells which of
        // them was loaded.
        WriteFile(At("app/Config.vdf"), "From app\n");
        WriteFile(At("work/Config.vdf"), "From work\n");
        detail::LoadEngineConfigurationFrom(At("app"), At("work"));
        EXPECT_EQ("app", Std(EngineConfiguration.AtString("From")));
        EXPECT_TRUE(EngineConfigurationPath == At("app/Config.vdf"));
        // The working directory's file is not even looked at.
        EXPECT_EQ((std::vector<std::string>{"0 Loading engine configuration from application directory (" +
                                            Native("app/Config.vdf") + ")"}),
                  log.Lines());
    }

    TEST_F(EngineConfigurationTest, AFolderNamedConfigCountsAsMissing)
    {
        // The search has to ask for a file, not for mere existence. Otherwise it would try to read
        // this folder and log an error instead of the plain "No config file found" line.
        core::FileSystem::CreateDirectory(At("app/Config.vdf"));
        WriteFile(At("work/Config.vdf"), "From work\n");
        detail::LoadEngineConfigurationFrom(At("app"), At("work"));
        EXPECT_EQ("work", Std(EngineConfiguration.AtString("From")));
        EXPECT_EQ((std::vector<std::string>{
                      "0 No config file found in application directory (" + Native("app/Config.vdf") + ")",
                      "0 Loading engine configuration from working directory (" + Native("work/Config.vdf") + ")"}),
                  log.Lines());
    }

    TEST_F(EngineConfigurationTest, ABrokenFileMovesTheSearchOn)
    {
        // The quote is never closed, so the reader meets the end of the file inside the string.
        WriteFile(At("app/Config.vdf"), "Broken \"unterminated\n");
        WriteFile(At("work/Config.vdf"), "From work\n");
        detail::LoadEngineConfigurationFrom(At("app"), At("work"));
        EXPECT_EQ("work", Std(EngineConfiguration.AtString("From")));
        EXPECT_TRUE(EngineConfigurationPath == At("work/Config.vdf"));
        // The order of the lines shows the steps: the attempt is announced, its failure is logged
        // as an error, and then the next folder is tried. A missing file gives a plain message
        // instead, as the test above shows.
        EXPECT_EQ((std::vector<std::string>{
                      "0 Loading engine configuration from application directory (" + Native("app/Config.vdf") + ")",
                      "1 loading config failed: ParseError: Unexpected end of file",
                      "0 Loading engine configuration from working directory (" + Native("work/Config.vdf") + ")"}),
                  log.Lines());
    }

    TEST_F(EngineConfigurationTest, NothingLoads)
    {
        // Started from its own folder: both messages name the same file.
        try
        {
            // The same folder is passed twice and is still tried twice; the search does not fold
            // equal folders into one attempt.
            detail::LoadEngineConfigurationFrom(At("app"), At("app"));
            ADD_FAILURE() << "no exception";
        }
        catch (const vyr::Exception& error)
        {
            // The exception carries just a general text. Which places were tried and why they
            // failed is found in the log alone.
            EXPECT_EQ("Exception: Failed to load configuration", Std(error.Text()));
        }
        EXPECT_EQ((std::vector<std::string>{
                      "0 No config file found in application directory (" + Native("app/Config.vdf") + ")",
                      "0 No config file found in working directory (" + Native("app/Config.vdf") + ")",
                      "1 No configuration file found in any of the attempted locations"}),
                  log.Lines());
    }

    TEST_F(EngineConfigurationTest, DamagedFilesAreReportedAndNeverLoaded)
    {
        WriteFile(At("good.vdf"), "Good yes\n");
        // Gives the later failures something to lose. The file lies outside "app" and "work" and
        // has another name, so the search itself cannot find it.
        LoadEngineConfigurationFile(At("good.vdf"));

        // 100000 openings of three characters make a text of 300000 characters that nests a level
        // deeper each time. The reader must answer with an error and not run out of stack.
        std::string deep;
        for (int i = 0; i < 100000; ++i)
            deep += "a {";
        // The third text gives the same key twice, which counts as damage too. The text with the
        // zero byte needs its length of 22 spelled out: built from the bare literal, the string
        // would end before that byte, after 5 characters. The last text uses an escape the reader
        // does not accept.
        const std::string cases[] = {
            "Key \"unterminated",
            "Section { Key Value",
            "Key One\nKey Two\n",
            deep,
            std::string("Key \"\0\" Other\xFF\xFE value\n", 22) + "}",
            "/* never closed",
            "List [ a b",
            "Bad \"escape \\q\"",
        };
        for (const std::string& text : cases)
        {
            // Only "app" gets a file. "work" stays empty, so the search has nothing to fall back
            // on and must throw.
            WriteFile(At("app/Config.vdf"), text);
            // Errors of the case before would otherwise be counted again, and the count of two
            // below would not hold.
            log.messages.clear();
            EXPECT_THROW(detail::LoadEngineConfigurationFrom(At("app"), At("work")), vyr::Exception);
            const std::vector<std::string> errors = Messages(log, core::LogLevelError);
            // Two errors are due: the parse failure and the closing line that no location gave a
            // configuration. The check is fatal because errors[0] is read next.
            ASSERT_EQ(2u, errors.size());
            // A search backwards from position 0 can match only at the start, so a result of 0
            // means "begins with". The rest of the message depends on the case and is shown on
            // failure.
            EXPECT_EQ(0u, errors[0].rfind("loading config failed: ", 0)) << errors[0];
            // The tree and path loaded before are kept.
            EXPECT_EQ("yes", Std(EngineConfiguration.AtString("Good")));
            EXPECT_TRUE(EngineConfigurationPath == At("good.vdf"));
        }
    }

    // A file loaded by a relative name must be remembered by its full path. Relative mount paths
    // are resolved against that file's folder, and the current directory may have changed by then.
    TEST_F(EngineConfigurationTest, TheLoadedPathIsKeptWhole)
    {
        WriteFile(At("app/Config.vdf"), "Key Value\n");
        wchar_t saved[MAX_PATH + 1];
        // The current directory belongs to the whole process, so it is saved before it is changed.
        GetCurrentDirectoryW(MAX_PATH + 1, saved);
        ASSERT_TRUE(SetCurrentDirectoryW(At("app").ToWin32().Data() + 4));
        // The bare name can be found only through the current directory set just above.
        LoadEngineConfigurationFile(core::PathName("Config.vdf"));
        // Put back before the check and before TearDown, since Windows does not remove a folder
        // that is the current directory of a process.
        SetCurrentDirectoryW(saved);
        EXPECT_TRUE(EngineConfigurationPath == At("app/Config.vdf"));
    }

    // ---- the program's folders and facts -------------------------------------------------------------

    TEST(ApplicationFolders, ProgramFolderAndVersionlessProgram)
    {
        // Ties the test to the name of its own program file: building it under another name makes
        // this line fail, and the name checks below with it.
        EXPECT_TRUE(core::FileSystem::IsFile(ApplicationFolder().Join(core::PathName("vyr_foundation_tests.exe"))));
        // This test program carries no version resource: the product is named
        // after the program file and the version is "0.0.0".
        EXPECT_EQ("", Std(detail::ReadProductName(nullptr)));
        // The fallback name drops the ".exe" of the program file.
        EXPECT_EQ("vyr_foundation_tests", Std(ProductName()));
        EXPECT_EQ("0.0.0", Std(ProgramVersion()));
        // Compares addresses, not texts: two calls must hand out the same storage. A fresh string
        // for each call would fail here although the text is equal.
        EXPECT_EQ(ProgramVersion().Data(), ProgramVersion().Data());
    }

    TEST(ApplicationFolders, ProductNameFromAVersionResource)
    {
        // A system library carries a version resource with a product name.
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        // kernel32 is loaded in every Win32 process, so the handle is there without loading
        // anything. GetModuleHandleW adds no reference, so there is nothing to release either.
        ASSERT_NE(nullptr, kernel);
        // Only the presence of a name is checked, as its text is up to the system.
        EXPECT_FALSE(detail::ReadProductName(kernel).IsEmpty());
    }

    // The run's user data folder is a temporary folder of its own, made before the first test and
    // removed after the last, so that no test here reaches the product's, and copies of the program
    // may run at once.
    class UserDataFolderOfTheRun : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // The folder is made here and not in a constructor, because the environment object
            // itself is created during static initialization, before GoogleTest has started.
            m_folder = std::make_unique<core::test::TemporaryFolder>("vyd");
            // A fatal failure in an environment's SetUp makes GoogleTest skip the tests, so none
            // of them runs against the product's folder.
            ASSERT_TRUE(m_folder->Made());
            // Has to come before the first use of UserDataFolder(), which makes the chosen folder
            // on disk.
            detail::UseUserDataFolder(m_folder->Path());
        }
        void TearDown() override { m_folder.reset(); }

    private:
        std::unique_ptr<core::test::TemporaryFolder> m_folder;
    };

    // GoogleTest owns the environment from here.
    [[maybe_unused]] ::testing::Environment* const runFolder =
        ::testing::AddGlobalTestEnvironment(new UserDataFolderOfTheRun());

    TEST(ApplicationFolders, TheUserDataFolderIsTheNamedOneOrTheProducts)
    {
        const core::PathName local = LocalAppDataFolder();
        EXPECT_TRUE(core::FileSystem::IsDirectory(local));
        // Kept so that the setting can be restored at the end; later tests depend on it.
        const core::PathName run = detail::ChooseUserDataFolder();
        // Shows that the environment's choice is in force. Without it the tests would be working
        // in the product's folder.
        EXPECT_FALSE(run == local.Join(core::PathName("vyr_foundation_tests")));
        // An empty path gives the product's folder back; any other names the folder.
        detail::UseUserDataFolder(core::PathName());
        EXPECT_TRUE(detail::ChooseUserDataFolder() == local.Join(core::PathName("vyr_foundation_tests")));
        // Nothing is made at this path. ChooseUserDataFolder() is only compared here, so the
        // machine needs no drive D.
        detail::UseUserDataFolder(core::PathName("D:\\Data\\Elsewhere"));
        EXPECT_TRUE(detail::ChooseUserDataFolder() == core::PathName("D:\\Data\\Elsewhere"));
        // The next test removes the folder that is set here, so leaving the product's folder or
        // the made-up one in place would do real harm.
        detail::UseUserDataFolder(run);
        EXPECT_TRUE(detail::ChooseUserDataFolder() == run);
    }

    TEST(ApplicationFolders, UserDataFolderIsRecreated)
    {
        const core::PathName expected = detail::ChooseUserDataFolder();
        // A fatal check on purpose: the code below removes this folder again and again, and must
        // not go on if it is the product's.
        ASSERT_FALSE(expected == LocalAppDataFolder().Join(core::PathName("vyr_foundation_tests")));
        // ChooseUserDataFolder() gives the name, while UserDataFolder() also makes sure that the
        // folder exists.
        EXPECT_TRUE(UserDataFolder() == expected);
        EXPECT_TRUE(core::FileSystem::IsDirectory(expected));
        // Every call creates the folder again when it went missing, also when many threads (or
        // instances) find it missing at the same moment.
        constexpr int Callers = 16;
        for (int round = 0; round < 10; ++round)
        {
            // RemoveDirectoryW removes only an empty folder, so this also fails if something was
            // left in the user data folder.
            ASSERT_TRUE(RemoveDirectoryW(expected.ToWin32().Data()));
            EXPECT_FALSE(core::FileSystem::IsDirectory(expected));
            // A starting gate: each thread counts itself in and waits until all 16 have arrived,
            // so that their calls fall as close together as possible.
            std::atomic<int> ready{0};
            std::atomic<int> failures{0};
            std::vector<std::thread> callers;
            for (int i = 0; i < Callers; ++i)
                callers.emplace_back([&] {
                    ++ready;
                    while (ready.load() < Callers)
                        std::this_thread::yield();
                    // An exception that leaves a thread's function ends the whole program, so it
                    // is caught and counted instead. The main thread then does the check.
                    try
                    {
                        if (!(UserDataFolder() == expected))
                            ++failures;
                    }
                    catch (const core::Exception&)
                    {
                        ++failures;
                    }
                });
            // The threads use the counters by reference, so they must be joined before the
            // counters are read or go out of scope.
            for (std::thread& caller : callers)
                caller.join();
            // Losing the race to another caller is no failure: a thread that finds the folder just
            // made by another must still return the path.
            EXPECT_EQ(failures.load(), 0) << "round " << round;
            EXPECT_TRUE(core::FileSystem::IsDirectory(expected));
        }
        // A file in the folder's place is an error that names it.
        ASSERT_TRUE(RemoveDirectoryW(expected.ToWin32().Data()));
        // The stream is a temporary and closes at the end of this statement, so the file is not
        // held open when it is deleted below.
        core::FileStream(expected, core::FileMode::Write).WriteAll("x", 1);
        try
        {
            UserDataFolder();
            ADD_FAILURE() << "no exception";
        }
        catch (const core::FileAlreadyExists& e)
        {
            EXPECT_EQ(Std(e.Message()), "The folder \"" + Std(expected.ToNativeString()) +
                                            "\" cannot be made, as a file of that name stands in its place.");
        }
        // The file has to go before the folder can come back, and the rest of the run still needs
        // the folder.
        core::FileSystem::Delete(expected);
        EXPECT_TRUE(UserDataFolder() == expected);
    }

    // ---- user configuration --------------------------------------------------------------------------

    class UserConfigurationTest : public core::test::TemporaryFolderTest
    {
    protected:
        UserConfigurationTest() : TemporaryFolderTest("usr") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            core::FileSystem::CreateDirectory(At("data"));
            // A new virtual file system for each test, with /AppData placed on the "data" folder.
            // The user configuration at /AppData/Config.vdf is therefore data/Config.vdf on disk.
            GlobalFileSystem = core::MakePtr<VirtualFileSystem>();
            GlobalFileSystem->Mount("/AppData", core::MakePtr<NativeFileSystem>(At("data")));
            // Starts each test without a tree, so that what it finds was loaded or set by the test
            // itself.
            UserConfiguration.Reset();
            // Mounting logs a line of its own, and some tests expect a completely empty log.
            log.messages.clear();
        }

        void TearDown() override
        {
            // Drops the mounts into the temporary folder before the base class cleans up.
            GlobalFileSystem.Reset();
            UserConfiguration.Reset();
            TemporaryFolderTest::TearDown();
        }

        // The host's view of the file, used to prepare or inspect it without going through the
        // code under test.
        core::PathName File() const { return At("data/Config.vdf"); }
        // A save writes this companion first and then moves it over the real file, so it exists
        // only during a save or after one that was cut short.
        core::PathName NewFile() const { return At("data/Config.vdf.new"); }
    };

    TEST_F(UserConfigurationTest, ThePathIsTheAppDataConfig)
    {
        EXPECT_EQ("/AppData/Config.vdf", Std(UserConfigurationPath.ToString()));
        // The virtual file system refuses a relative path with InvalidArgument, so this path has
        // to be absolute.
        EXPECT_EQ(core::PathName::Absolute, UserConfigurationPath.GetKind());
    }

    TEST_F(UserConfigurationTest, ADetachedConfigurationNeitherReadsNorWritesTheFile)
    {
        WriteFile(File(), "AlwaysShowMenuBar \"True\"\n");
        // The flag is global and TearDown does not clear it. It is set back by hand below, before
        // the final load.
        UserConfigurationDetached = true;
        LoadUserConfiguration();
        EXPECT_TRUE(UserConfiguration.IsSection());
        // The file holds one option, so a count of zero shows that it was not read.
        EXPECT_EQ(0u, UserConfiguration.Count());
        SetUserBoolOption("ShowThrobber", false);
        SaveUserConfiguration();
        UserConfigurationDetached = false;
        // Not even the companion may appear, or a later load could take it for a real
        // configuration.
        EXPECT_FALSE(core::FileSystem::IsFile(NewFile()));
        LoadUserConfiguration();
        EXPECT_TRUE(GetUserBoolOption("AlwaysShowMenuBar", false));
        // The option was set to False while detached. Getting the default True back shows that the
        // value reached neither the file nor the newly loaded tree.
        EXPECT_TRUE(GetUserBoolOption("ShowThrobber", true));
    }

    TEST_F(UserConfigurationTest, MissingEmptyAndCommentOnlyFilesGiveAnEmptySection)
    {
        LoadUserConfiguration();
        EXPECT_TRUE(UserConfiguration.IsSection());
        EXPECT_EQ(0u, UserConfiguration.Count());
        // The last text is a UTF-8 byte order mark with nothing after it, which counts as an empty
        // file.
        for (const char* text : {"", "// only a comment\n", "/* a block */ // and a line\n", "\xEF\xBB\xBF"})
        {
            WriteFile(File(), text);
            // A text node is put in first. If loading left the old tree alone on an empty file,
            // the check for a section would fail.
            UserConfiguration = core::vdf::Node("not a section");
            LoadUserConfiguration();
            EXPECT_TRUE(UserConfiguration.IsSection()) << text;
            EXPECT_EQ(0u, UserConfiguration.Count()) << text;
        }
        // A configuration that is missing or empty is a normal state and leaves no line in the log
        // at any level.
        EXPECT_EQ(std::vector<std::string>{}, log.Lines());
    }

    TEST_F(UserConfigurationTest, DamagedFilesAreReportedAndGiveAnEmptySection)
    {
        // 5000 lists opened inside each other and never closed, to check that deep nesting ends in
        // an error.
        std::string deep;
        for (int i = 0; i < 5000; ++i)
            deep += "[";
        // The fourth text starts with a zero byte and needs its length of 8 given, or the string
        // would be empty and would not count as damaged.
        const std::string cases[] = {
            "Key \"unterminated", "Key One\nKey Two\n", deep, std::string("\0\xFF\xFE{}[]\"", 8), "Section {",
        };
        for (const std::string& text : cases)
        {
            WriteFile(File(), text);
            log.messages.clear();
            // Unlike the engine configuration, damage here raises nothing: the caller goes on with
            // an empty section, and one logged error is the whole report.
            LoadUserConfiguration();
            EXPECT_TRUE(UserConfiguration.IsSection());
            EXPECT_EQ(0u, UserConfiguration.Count());
            const std::vector<std::string> errors = Messages(log, core::LogLevelError);
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(0u, errors[0].rfind("Configuration loading failed: ", 0)) << errors[0];
        }

        // A folder where the file should be cannot be read either.
        core::FileSystem::Delete(File());
        // The file of the last case was deleted just before, since a folder cannot be made while a
        // file holds the name.
        core::FileSystem::CreateDirectory(File());
        log.messages.clear();
        LoadUserConfiguration();
        EXPECT_EQ(0u, UserConfiguration.Count());
        ASSERT_EQ(1u, Messages(log, core::LogLevelError).size());
        EXPECT_EQ(0u, Messages(log, core::LogLevelError)[0].rfind("Configuration loading failed: ", 0));
    }

    TEST_F(UserConfigurationTest, WithoutAnAppDataMountLoadingFails)
    {
        // Replaces the fixture's file system with one that has no mounts at all.
        GlobalFileSystem = core::MakePtr<VirtualFileSystem>();
        // A missing file is normal, but a missing mount is not: the exception of the virtual file
        // system reaches the caller.
        EXPECT_THROW(LoadUserConfiguration(), core::FileNotFound);
        // Saving never raises; it reports.
        SaveUserConfiguration();
        EXPECT_EQ((std::vector<std::string>{"Options saving failed: FileNotFound"}), Messages(log, core::LogLevelError));
    }

    TEST_F(UserConfigurationTest, BooleanOptions)
    {
        // F keeps its leading space because it is quoted, and the text is not trimmed, so it is no
        // boolean. G shows that "yes" is not accepted either.
        WriteFile(File(), "A true\nB TRUE\nC True\nD false\nE FALSE\nF \" true\"\nG yes\nH \"\"\nI { }\nJ [ ]\n");
        LoadUserConfiguration();
        struct Case
        {
            const char* key;
            bool fallback;
            bool expected;
            // Set for a text that is neither true nor false. A section, a list or a missing key
            // gives the default without a warning.
            bool warned;
        } cases[] = {
            {"A", false, true, false},  {"B", false, true, false},  {"C", false, true, false},
            {"D", true, false, false},  {"E", true, false, false},  {"F", false, false, true},
            {"F", true, true, true},    {"G", true, true, true},    {"H", false, false, true},
            {"I", true, true, false},   {"J", false, false, false}, {"Missing", true, true, false},
            {"Missing", false, false, false},
        };
        // F is asked with both defaults, which shows that the default itself comes back and not a
        // fixed value.
        for (const Case& c : cases)
        {
            log.messages.clear();
            EXPECT_EQ(c.expected, GetUserBoolOption(c.key, c.fallback)) << c.key;
            const std::vector<std::string> warnings = Messages(log, core::LogLevelWarning);
            if (c.warned)
                EXPECT_EQ((std::vector<std::string>{"Option '" + std::string(c.key) +
                                                    "' is not a boolean, using the default"}),
                          warnings);
            else
                EXPECT_TRUE(warnings.empty()) << c.key;
        }
    }

    TEST_F(UserConfigurationTest, PathOptions)
    {
        // Two layers of escapes: four backslashes in this literal are two in the file, which the
        // reader turns into one. In "/.." there is no parent left to climb to.
        WriteFile(File(), "Download \"C:\\\\Users\\\\Me\\\\Downloads\"\nRelative a/b\nSection { }\nBad \"/..\"\n");
        LoadUserConfiguration();
        // PathName treats a backslash like a slash, so both spellings of the path compare equal.
        EXPECT_TRUE(GetUserPathOption("Download", core::PathName()) == core::PathName("C:/Users/Me/Downloads"));
        EXPECT_TRUE(GetUserPathOption("Relative", core::PathName()) == core::PathName("a/b"));
        const core::PathName fallback("/Fallback/Folder");
        // A section and a missing key both give the default, and neither is worth a warning.
        for (const char* key : {"Section", "Missing"})
        {
            const core::PathName result = GetUserPathOption(key, fallback);
            EXPECT_TRUE(result == fallback) << key;
        }
        EXPECT_TRUE(log.messages.empty());
        // A text that names no path at all gives the default, with a warning.
        EXPECT_TRUE(GetUserPathOption("Bad", fallback) == fallback);
        EXPECT_EQ((std::vector<std::string>{"Option 'Bad' is not a valid path, using the default"}),
                  Messages(log, core::LogLevelWarning));
    }

    TEST_F(UserConfigurationTest, SettingOptions)
    {
        WriteFile(File(), "First x\nShowThrobber { Nested y }\nLast z\n");
        LoadUserConfiguration();
        // The key exists, but as a section. Setting it replaces the section with a text in the
        // same place, between First and Last.
        SetUserBoolOption("ShowThrobber", true);
        // A new key goes to the end, after Last.
        SetUserBoolOption("AlwaysShowMenuBar", false);
        EXPECT_EQ("First x\nShowThrobber True\nLast z\nAlwaysShowMenuBar False\n",
                  Std(core::vdf::Write(UserConfiguration)));
        EXPECT_TRUE(GetUserBoolOption("ShowThrobber", false));
        EXPECT_FALSE(GetUserBoolOption("AlwaysShowMenuBar", true));
        // Nothing is written until the configuration is saved.
        EXPECT_EQ("First x\nShowThrobber { Nested y }\nLast z\n", ReadFile(File()));
    }

    TEST_F(UserConfigurationTest, SaveAndLoadAgain)
    {
        LoadUserConfiguration();
        SetUserBoolOption("ShowThrobber", false);
        // In memory the path has single backslashes. The writer has to escape them, or the reader
        // would take them for escapes when the file is loaded again.
        UserConfiguration.Set("DownloadDirectory", core::vdf::Node("C:\\Users\\Me\\My Downloads"));
        SetUserBoolOption("AlwaysShowMenuBar", true);
        UserConfiguration.Set("Nested", core::vdf::Node::NewSection()).Set("Quote", core::vdf::Node("say \"hi\""));
        // Taken before the global tree is reset below, to compare with what comes back from the
        // file.
        const core::vdf::Node saved = UserConfiguration;
        SaveUserConfiguration();
        EXPECT_TRUE(log.messages.empty());
        // The file holds exactly the writer's text, with no mark in front and no converted line
        // ends.
        EXPECT_EQ(Std(core::vdf::Write(saved)), ReadFile(File()));
        // The companion file is gone: it became the file.
        EXPECT_FALSE(core::FileSystem::IsFile(NewFile()));

        UserConfiguration.Reset();
        LoadUserConfiguration();
        // Compares the whole tree, so the nested section and the escaped quotes must survive the
        // round trip too.
        EXPECT_TRUE(UserConfiguration == saved);
        EXPECT_TRUE(GetUserPathOption("DownloadDirectory", core::PathName()) ==
                    core::PathName("C:/Users/Me/My Downloads"));

        // Saving again over the existing file.
        SetUserBoolOption("ShowThrobber", true);
        // This time the target exists, so the final move has to replace a file and not merely
        // create one.
        SaveUserConfiguration();
        UserConfiguration.Reset();
        LoadUserConfiguration();
        EXPECT_TRUE(GetUserBoolOption("ShowThrobber", false));
        EXPECT_FALSE(core::FileSystem::IsFile(NewFile()));
    }

    TEST_F(UserConfigurationTest, AFailedSaveLeavesTheOldFileWhole)
    {
        WriteFile(File(), "Old value\n");
        LoadUserConfiguration();
        SetUserBoolOption("New", true);
        // The companion cannot be written: a folder holds its name.
        core::FileSystem::CreateDirectory(NewFile());
        // Returns normally although the save fails; the log is the only place where the failure
        // shows.
        SaveUserConfiguration();
        EXPECT_EQ("Old value\n", ReadFile(File()));
        const std::vector<std::string> errors = Messages(log, core::LogLevelError);
        // Fatal, because back() must not be called on an empty list. The last error is examined,
        // so others may come before it.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(0u, errors.back().rfind("Options saving failed: ", 0)) << errors.back();
        // The tree in memory is unchanged.
        EXPECT_TRUE(GetUserBoolOption("New", false));
    }

    TEST_F(UserConfigurationTest, ASaveInterruptedBeforeItsMove)
    {
        // A crash after the companion was written and before the move: the
        // old file is still the file, and the companion is ignored.
        WriteFile(File(), "State old\n");
        WriteFile(NewFile(), "State new\n");
        // While the real file exists it wins, even though a newer companion lies beside it.
        LoadUserConfiguration();
        EXPECT_EQ("old", Std(UserConfiguration.AtString("State")));
        // The next save replaces both.
        SetUserBoolOption("Saved", true);
        SaveUserConfiguration();
        // The saved text grows from the loaded "State old". The "State new" of the companion was
        // overwritten on the way.
        EXPECT_EQ("State old\nSaved True\n", ReadFile(File()));
        EXPECT_FALSE(core::FileSystem::IsFile(NewFile()));
    }

    TEST_F(UserConfigurationTest, OnlyTheCompanionFileIsLeft)
    {
        // A save that lost the real file before its move (as one that deleted
        // first would): the complete companion is loaded.
        WriteFile(NewFile(), "State new\n");
        LoadUserConfiguration();
        EXPECT_EQ("new", Std(UserConfiguration.AtString("State")));
        // Saving turns what was read from the companion into the real file and leaves no companion
        // behind.
        SaveUserConfiguration();
        EXPECT_EQ("State new\n", ReadFile(File()));
        EXPECT_FALSE(core::FileSystem::IsFile(NewFile()));
    }

    TEST_F(UserConfigurationTest, SavingNeedsAHostFolder)
    {
        // A mount that is no folder of the host cannot take the replacing move.
        class Elsewhere final : public FileSystem
        {
        public:
            bool Exists(const core::PathName&) override { return false; }
            bool IsFile(const core::PathName&) override { return false; }
            bool IsDirectory(const core::PathName&) override { return false; }
            core::Ptr<IDirectoryIterator> OpenDirectory(const core::PathName&) override { throw core::FileNotFound(); }
            // Fails the test if it is reached at all. Loading finds no file here and must not open
            // one, and saving must refuse before it writes the companion.
            core::Ptr<core::Stream> OpenFile(const core::PathName&, uint32_t) override
            {
                ADD_FAILURE() << "nothing may be written";
                throw core::FileNotFound();
            }
            core::String Describe() override { return core::String("Elsewhere"); }
        };
        // Mounting on /AppData again replaces the native folder that the fixture put there.
        GlobalFileSystem->Mount("/AppData", core::MakePtr<Elsewhere>());
        log.messages.clear();
        LoadUserConfiguration();
        SaveUserConfiguration();
        // The text "Elsewhere" comes from Describe(). There is one error only, so the load before
        // it found no file and reported nothing.
        EXPECT_EQ((std::vector<std::string>{"Options saving failed: FeatureNotSupported: Elsewhere cannot hold the user "
                                            "configuration, because it is not a folder of the host"}),
                  Messages(log, core::LogLevelError));
    }

    TEST_F(UserConfigurationTest, TheDataFolderIsMadeByTheFirstSave)
    {
        // Mounting makes nothing; the first file written makes the folder.
        GlobalFileSystem->Mount("/AppData", core::MakePtr<NativeFileSystem>(At("later")));
        EXPECT_FALSE(core::FileSystem::IsDirectory(At("later")));
        log.messages.clear();
        // The tree was never loaded or set in this test, and saving it still produces a file.
        SaveUserConfiguration();
        EXPECT_TRUE(Messages(log, core::LogLevelError).empty());
        EXPECT_TRUE(core::FileSystem::IsFile(At("later/Config.vdf")));
    }

    TEST_F(UserConfigurationTest, AMissingParentOfTheDataFolderIsReported)
    {
        // Two levels are missing here, "gone" and "deeper" inside it. Saving makes only the data
        // folder itself, never its parents.
        GlobalFileSystem->Mount("/AppData", core::MakePtr<NativeFileSystem>(At("gone/deeper")));
        log.messages.clear();
        SaveUserConfiguration();
        const std::vector<std::string> errors = Messages(log, core::LogLevelError);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(0u, errors.back().rfind("Options saving failed: PathNotFound: ", 0)) << errors.back();
        // The failed save must not leave half of the folder chain behind.
        EXPECT_FALSE(core::FileSystem::IsDirectory(At("gone")));
    }
}
}
