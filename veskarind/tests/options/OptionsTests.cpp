// The command line: the options record, the declared arguments and the checks
// of their values, numbers, and addresses that name local files.

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "browser/graphics/PaintThread.h"
#include "veskarind/FetchResult.h"
#include "veskarind/Options.h"
#include "veskarind/Tab.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace veskarind::test
{
    namespace options_tests
    {
    namespace
    {
        using core::test::Std;

        // Keeps the options beside the result, because several tests look at what the options hold
        // after a refusal.
        struct Parsed
        {
            CommandLineResult result;
            Options options;
        };

        // Parses the arguments after the program's path.
        Parsed Parse(const std::vector<std::string>& arguments)
        {
            // These pointers borrow from the arguments, which for a braced list are gone at the
            // end of the caller's statement. The tests read the options later than that, so the
            // options need texts of their own.
            std::vector<const char*> argv{"C:/Programs/Veskarind.exe"};
            for (const std::string& argument : arguments)
                argv.push_back(argument.c_str());
            Parsed parsed{CommandLineResult::Refused, Options()};
            // The count includes the program's path: Parse({}) passes 1.
            parsed.result = ParseCommandLine(static_cast<int32_t>(argv.size()), argv.data(), &parsed.options);
            return parsed;
        }

        // Copies to standard strings so that one comparison covers the number, the order and the
        // bytes of the addresses.
        std::vector<std::string> Addresses(const Options& options)
        {
            std::vector<std::string> addresses;
            for (const core::String& address : options.addresses)
                addresses.push_back(Std(address.View()));
            return addresses;
        }
    }

    TEST(OptionsTest, TheProcessOptionsStartWithTheDefaultLimits)
    {
        // Nothing in this program reads a command line into them.
        EXPECT_TRUE(GlobalOptions.addresses.IsEmpty());
        EXPECT_FALSE(GlobalOptions.screenshot.HasValue());
        EXPECT_FALSE(GlobalOptions.sizeGiven);
        EXPECT_FALSE(GlobalOptions.privateMode);
        // The same three defaults appear in the test without arguments and in the one for the
        // request limits; a changed default has to be changed in all three places.
        EXPECT_EQ(24, GlobalOptions.maxRequests);
        EXPECT_EQ(12, GlobalOptions.maxTabRequests);
        EXPECT_EQ(6, GlobalOptions.maxSiteRequests);
    }

    TEST(ParseIntegerTest, AcceptsWholeDecimalNumbersOnly)
    {
        struct Case
        {
            const char* text;
            bool accepted;
            int32_t value;
        };
        // Blanks, tabs, line breaks and vertical tabs around the number are dropped, but a form
        // feed is not. A leading zero is refused except in a plain 0, so both "07" and the
        // eleven-digit form of 1 fail. The two rows past the 32-bit limits, 2147483648 and
        // -2147483649, must be refused and not wrap round.
        const Case cases[] = {
            {"0", true, 0},
            {"7", true, 7},
            {"-5", true, -5},
            {"-0", true, 0},
            {"2147483647", true, 2147483647},
            {"-2147483648", true, INT32_MIN},
            {" \t\r\n\v42 \n", true, 42},
            {"2147483648", false, 0},
            {"-2147483649", false, 0},
            {"00000000001", false, 0},
            {"12345678901", false, 0},
            {"07", false, 0},
            {"-07", false, 0},
            {"+5", false, 0},
            {"", false, 0},
            {" \t ", false, 0},
            {"-", false, 0},
            {"12a", false, 0},
            {"1 2", false, 0},
            {"\f1", false, 0},
            {"0x10", false, 0},
        };
        for (const Case& c : cases)
        {
            // A value that no row expects, so an output written in spite of a refusal can be told
            // from one left alone.
            int32_t value = 12345;
            EXPECT_EQ(c.accepted, ParseInteger(core::StringView(c.text), &value)) << '"' << c.text << '"';
            // A refused text leaves the output alone.
            EXPECT_EQ(c.accepted ? c.value : 12345, value) << '"' << c.text << '"';
        }
    }

    TEST(ReadCommandLineTest, NoArgumentsKeepTheInitialValues)
    {
        const Parsed parsed = Parse({});
        EXPECT_EQ(CommandLineResult::Accepted, parsed.result);
        EXPECT_TRUE(parsed.options.addresses.IsEmpty());
        EXPECT_FALSE(parsed.options.sizeGiven);
        EXPECT_FALSE(parsed.options.privateMode);
        EXPECT_EQ(24, parsed.options.maxRequests);
        EXPECT_EQ(12, parsed.options.maxTabRequests);
        EXPECT_EQ(6, parsed.options.maxSiteRequests);

        // ReadCommandLine reports just a bool; a line with nothing after the program's name counts
        // as success.
        const char* argv[] = {"Veskarind.exe"};
        Options options;
        EXPECT_TRUE(ReadCommandLine(1, argv, &options));
    }

    TEST(ReadCommandLineTest, AddressesAreKeptInOrderAsTyped)
    {
        // An option may stand between addresses without disturbing their order. The bytes above
        // 0x7F are UTF-8 and must come through unchanged, and an empty argument still counts as an
        // address.
        const Parsed parsed =
            Parse({"example.com", "/PRIVATE", "C:\\pages\\a b.html", "s\xC3\xB8k \xE6\x97\xA5\xE6\x9C\xAC", ""});
        ASSERT_EQ(CommandLineResult::Accepted, parsed.result);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((std::vector<std::string>{"example.com", "C:\\pages\\a b.html",
                                            "s\xC3\xB8k \xE6\x97\xA5\xE6\x9C\xAC", ""}),
                  Addresses(parsed.options));
        EXPECT_TRUE(parsed.options.privateMode);
    }

    TEST(ReadCommandLineTest, SizeIsWidthTimesHeightWithinItsLimits)
    {
        struct Case
        {
            const char* text;
            bool accepted;
            int32_t width;
            int32_t height;
        };
        // The width runs from 200 to 16384 and the height from 150 to 16384, and the rows step
        // just past each end. Blanks around the x are accepted, as ParseInteger accepts them
        // around a number, and a leading zero is refused as it is there. The x must be lower case
        // and occur once.
        const Case cases[] = {
            {"800x600", true, 800, 600},
            {"200x150", true, 200, 150},
            {"16384x16384", true, 16384, 16384},
            {"800 x 600", true, 800, 600},
            {"199x600", false, 0, 0},
            {"800x149", false, 0, 0},
            {"16385x600", false, 0, 0},
            {"800x16385", false, 0, 0},
            {"800X600", false, 0, 0},
            {"800x600x1", false, 0, 0},
            {"0800x600", false, 0, 0},
            {"800x", false, 0, 0},
            {"x600", false, 0, 0},
            {"-800x600", false, 0, 0},
            {"800", false, 0, 0},
        };
        for (const Case& c : cases)
        {
            const Parsed parsed = Parse({"/SIZE", c.text});
            EXPECT_EQ(c.accepted ? CommandLineResult::Accepted : CommandLineResult::Refused, parsed.result) << c.text;
            // A refused size leaves nothing half done: "800x149" has a valid width, yet the width
            // stays 0 and sizeGiven stays false.
            EXPECT_EQ(c.accepted, parsed.options.sizeGiven) << c.text;
            EXPECT_EQ(c.width, parsed.options.width) << c.text;
            EXPECT_EQ(c.height, parsed.options.height) << c.text;
        }
        // The parser's own form with a colon.
        const Parsed colon = Parse({"/size:1024x768"});
        EXPECT_EQ(CommandLineResult::Accepted, colon.result);
        EXPECT_EQ(1024, colon.options.width);
        EXPECT_EQ(768, colon.options.height);
    }

    TEST(ReadCommandLineTest, RequestLimitsRunFromOneTo1024)
    {
        struct Case
        {
            const char* value;
            bool accepted;
        };
        const Case cases[] = {{"1", true},   {"1024", true}, {"64", true},  {"0", false},
                              {"1025", false}, {"-5", false}, {"12a", false}, {"", true}};
        // The order matters: the index "which" also picks from the arrays of defaults and results
        // below.
        const char* const names[] = {"/MAXREQUESTS", "/MAXTABREQUESTS", "/MAXSITEREQUESTS"};
        for (int which = 0; which < 3; ++which)
            for (const Case& c : cases)
            {
                const Parsed parsed = Parse({names[which], c.value});
                EXPECT_EQ(c.accepted ? CommandLineResult::Accepted : CommandLineResult::Refused, parsed.result)
                    << names[which] << ' ' << c.value;
                // After a refusal the limit itself is not looked at.
                if (!c.accepted)
                    continue;
                // An empty value means "not given".
                const int32_t defaults[3] = {24, 12, 6};
                // Text that is no number never gets to std::stoi, since refused rows have been
                // skipped and the empty one is handled first. For "/MAXTABREQUESTS" with an empty
                // value the expected limit is defaults[1], which is 12.
                const int32_t expected = c.value[0] == '\0' ? defaults[which] : std::stoi(c.value);
                const int32_t limits[3] = {parsed.options.maxRequests, parsed.options.maxTabRequests,
                                           parsed.options.maxSiteRequests};
                EXPECT_EQ(expected, limits[which]) << names[which] << ' ' << c.value;
            }
    }

    TEST(ReadCommandLineTest, AScreenshotIsMadeAbsoluteAndMakesTheRunPrivate)
    {
        // Relative picture paths are resolved against the current folder, so the expectation is
        // built from it and not from a fixed path.
        const core::PathName folder = core::FileSystem::CurrentDirectory();
        // The tests run in their layer's tests folder, which holds "data".
        const Parsed parsed = Parse({"/SCREENSHOT", "data/shot.png"});
        ASSERT_EQ(CommandLineResult::Accepted, parsed.result);
        ASSERT_TRUE(parsed.options.screenshot.HasValue());
        EXPECT_EQ(Std(folder.Join(core::PathName("data/shot.png")).ToNativeString().View()),
                  Std(parsed.options.screenshot.Value().ToNativeString().View()));
        // No /PRIVATE was given; the screenshot alone switches private mode on.
        EXPECT_TRUE(parsed.options.privateMode);

        // A rooted path stays as it is.
        const Parsed rooted = Parse({"/SCREENSHOT", "C:\\windows\\shot.png", "/PRIVATE-"});
        ASSERT_TRUE(rooted.options.screenshot.HasValue());
        EXPECT_EQ("C:\\windows\\shot.png", Std(rooted.options.screenshot.Value().ToNativeString().View()));
        EXPECT_TRUE(rooted.options.privateMode);
    }

    TEST(ReadCommandLineTest, APictureThatCouldNeverBeWrittenIsRefusedAtOnce)
    {
        // The refusals name absolute paths, so the expected sentences are put together from the
        // folder the tests run in.
        const std::string here = Std(core::FileSystem::CurrentDirectory().ToNativeString().View());
        struct Case
        {
            const char* path;
            std::string sentence;
        };
        // Four ways to fail: the folder is missing, the path is itself a folder, the path is a
        // drive's root, or what should be the folder is a file. The last row needs a file called
        // "fresh-profile-test" in the working folder.
        const Case cases[] = {
            {"missing\\shot.png", "The picture's file '/SCREENSHOT missing\\shot.png' cannot be written: the folder " +
                                       here + "\\missing of " + here + "\\missing\\shot.png does not exist."},
            {"data", "The picture's file '/SCREENSHOT data' cannot be written: " + here +
                         "\\data is a folder, not a PNG file's path."},
            {"C:\\", "The picture's file '/SCREENSHOT C:\\' cannot be written: C:\\ is a folder, not a PNG file's path."},
            {"fresh-profile-test\\shot.png", "The picture's file '/SCREENSHOT fresh-profile-test\\shot.png' cannot be written: " +
                                              here + "\\fresh-profile-test is a file, not the folder of " + here +
                                              "\\fresh-profile-test\\shot.png."},
        };
        for (const Case& c : cases)
        {
            const Parsed parsed = Parse({"/SCREENSHOT", c.path});
            EXPECT_EQ(CommandLineResult::Refused, parsed.result) << c.path;
            const std::string refusal = Std(parsed.options.refusal.View());
            // Compares the first line of the refusal alone. If there is no line break, find gives
            // npos and substr takes the whole text.
            EXPECT_EQ(c.sentence, refusal.substr(0, refusal.find('\n'))) << c.path;
            // The picture stays, so that an unattended run is never answered with a message box.
            EXPECT_TRUE(parsed.options.screenshot.HasValue()) << c.path;
        }
    }

    TEST(ReadCommandLineTest, AScreenshotIsKeptWhenTheRestIsRefused)
    {
        // So that the refusal can be reported beside the picture.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"/SCREENSHOT", "D:\\shot.png", "/SIZE", "10x10"},
              std::vector<std::string>{"/SIZE", "10x10", "/SCREENSHOT", "D:\\shot.png"},
              std::vector<std::string>{"/SCREENSHOT", "D:\\shot.png", "/NOSUCHTHING"},
              std::vector<std::string>{"/SCREENSHOT", "D:\\shot.png", "/MAXREQUESTS", "0"},
              std::vector<std::string>{"/NOSUCHTHING", "/SCREENSHOT", "D:\\shot.png"}})
        {
            // The picture stands after the mistake in two of the lists, so the parser may not stop
            // at the first error. The drive D: need not exist, since each of these lines is
            // refused anyway.
            const Parsed parsed = Parse(arguments);
            // Each list has at least three entries, which the index in this label depends on.
            EXPECT_EQ(CommandLineResult::Refused, parsed.result) << arguments[2];
            ASSERT_TRUE(parsed.options.screenshot.HasValue()) << arguments[2];
            EXPECT_EQ("D:\\shot.png", Std(parsed.options.screenshot.Value().ToNativeString().View()));
        }
        // A picture path that names no file is itself a refusal.
        const Parsed climbing = Parse({"/SCREENSHOT", "C:\\..\\.."});
        // The path climbs above the root of the drive, so there is no picture to keep, unlike in
        // the lists above.
        EXPECT_EQ(CommandLineResult::Refused, climbing.result);
        EXPECT_FALSE(climbing.options.screenshot.HasValue());
    }

    TEST(ReadCommandLineTest, MistakesAreRefusedAndHelpIsNoMistake)
    {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"/NOSUCHTHING"}, std::vector<std::string>{"/SIZE"},
              std::vector<std::string>{"/SIZE", "800x600", "/SIZE", "800x600"}})
            EXPECT_EQ(CommandLineResult::Refused, Parse(arguments).result) << arguments[0];
        // The runner takes "/STDOUT" off before this parse; the parse knows it only for the help.
        EXPECT_EQ(CommandLineResult::Accepted, Parse({"/STDOUT"}).result);

        // The size 1x1 would be refused by itself, so this also shows that asking for help
        // outranks a mistake. No option is taken over from such a line.
        const Parsed help = Parse({"/SIZE", "1x1", "/?"});
        EXPECT_EQ(CommandLineResult::HelpShown, help.result);
        EXPECT_FALSE(help.options.sizeGiven);

        // The help other programs answer is the same help, whatever else is typed, mistakes included;
        // any other argument that starts with '-' is a mistake, never an address.
        for (const char* asked : {"--help", "--HELP", "-h", "-H", "-?"})
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{asked}, std::vector<std::string>{"/BOGUS", asked},
                  std::vector<std::string>{asked, "/SIZE", "1x1"}, std::vector<std::string>{"-x", asked}})
            {
                // The words for help count in either case and in any position, before or after a
                // mistake, and leave no addresses behind.
                const Parsed parsed = Parse(arguments);
                EXPECT_EQ(CommandLineResult::HelpShown, parsed.result) << asked;
                EXPECT_TRUE(parsed.options.addresses.IsEmpty()) << asked;
            }
        // "-help" and "--?" come close to the accepted spellings but are refused like any other
        // dashed word. So is "-example.com", although without the dash it would be an address.
        for (const char* dashed : {"--size", "-help", "--", "-", "-example.com", "--?"})
        {
            const Parsed parsed = Parse({"example.com", dashed});
            EXPECT_EQ(CommandLineResult::Refused, parsed.result) << dashed;
            const std::string refusal = Std(parsed.options.refusal.View());
            // The argument is quoted as it was typed, and the text after the first line break is
            // not compared.
            EXPECT_EQ("Unrecognised argument: '" + std::string(dashed) +
                          "'. No option has this name: the options start with a slash, as in /SIZE.",
                      refusal.substr(0, refusal.find('\n')))
                << dashed;
        }

        Options options;
        const char* argv[] = {"Veskarind.exe", "/?"};
        // The bool cannot tell help from a mistake: both are false here, while ParseCommandLine
        // separates them as HelpShown and Refused.
        EXPECT_FALSE(ReadCommandLine(2, argv, &options));
    }

    // ---- addresses that name local files ------------------------------------------------------------

    class LocalFileTest : public core::test::TemporaryFolderTest
    {
    protected:
        LocalFileTest() : TemporaryFolderTest("lfa") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            wchar_t previous[MAX_PATH * 4];
            // The arguments are evaluated before assign runs, so the buffer is already filled when
            // it is copied. The returned length does not count the terminating zero.
            m_previous.assign(previous, GetCurrentDirectoryW(MAX_PATH * 4, previous));
            const core::WideString folder = core::Utf8ToWide(root.ToNativeString().View());
            // Makes the temporary folder the current one, so that relative names in the tests
            // resolve to files made by Touch. The setting belongs to the whole process, which is
            // why TearDown has to put it back.
            ASSERT_TRUE(SetCurrentDirectoryW(folder.Data()));
        }

        void TearDown() override
        {
            // Must come before the base class cleans up: Windows does not delete a folder while it
            // is a process's current folder.
            SetCurrentDirectoryW(m_previous.c_str());
            TemporaryFolderTest::TearDown();
        }

        // Leaves an empty file and makes the folders in its path as needed. The stream closes at
        // the end of the scope, so the file is not held open when the test goes on to use it.
        void Touch(const char* relative)
        {
            core::FileStream file(At(relative), core::FileMode::Write | core::FileMode::Truncate |
                                                    core::FileMode::CreateDirectories);
        }

        std::string Address(const char* text) { return Std(LocalFileToAddress(core::StringView(text)).View()); }

        // The absolute native spelling of a name in the temporary folder, the form in which
        // LocalFileToAddress is expected to return a file.
        std::string Native(const char* relative) { return Std(At(relative).ToNativeString().View()); }

    private:
        std::wstring m_previous;
    };

    TEST_F(LocalFileTest, ARelativeNameOfAFileBecomesItsAbsolutePath)
    {
        Touch("page.html");
        Touch("pages/inner page.html");
        Touch("s\xC3\xB8k.html");
        EXPECT_EQ(Native("page.html"), Address("page.html"));
        EXPECT_EQ(Native("pages/inner page.html"), Address("pages/inner page.html"));
        // The leading "./" and the mixed slashes disappear, so every spelling of a file gives the
        // same address.
        EXPECT_EQ(Native("pages/inner page.html"), Address("./pages\\inner page.html"));
        EXPECT_EQ(Native("s\xC3\xB8k.html"), Address("s\xC3\xB8k.html"));
    }

    TEST_F(LocalFileTest, AnythingElseGoesOnAsTyped)
    {
        Touch("pages/inner.html");
        core::FileSystem::CreateDirectory(At("folder"));
        Touch("example.com");
        // Kept in a variable because the list below stores a bare pointer to its characters.
        const std::string absolute = Native("pages/inner.html");
        // Bare names of folders and of missing files are not taken for paths, nor is a name that
        // climbs above the root. A path that is already absolute comes back as it was.
        for (const char* text : {"pages", "folder", "missing.html", "https://example.com/", "search words",
                                 "file:///C:/x.html", "", "..\\..\\..\\..\\..\\..\\..\\..\\nothing",
                                 "C:/..", absolute.c_str()})
            EXPECT_EQ(text, Address(text));
        // A host name that happens to be a file's name here opens the file.
        EXPECT_EQ(Native("example.com"), Address("example.com"));
    }

    // What a path on the command line, or typed into the address field, becomes, and what the tab
    // then shows: the file, or an error page that names the path; never a search.
    TEST_F(LocalFileTest, PathsOpenAsFilesOrSayWhyAndAreNeverSearchedFor)
    {
        Touch("page.html");
        // The index file is there to show that a folder is reported as a folder and its index is
        // not opened in its place.
        Touch("www/index.html");
        const std::string page = Native("page.html");
        const std::string rootName = Std(root.FileName().View());
        // With page at C:\t\page.html this is \t\page.html, which Windows completes with the
        // current drive.
        const std::string withoutDrive = page.substr(page.find('\\'));
        // The working folder is the current folder of its drive.
        const std::string drive = page.substr(0, 2);
        const std::string folder = Std(root.ToNativeString().View());
        // Stands for "no error" in the table: the row expects the page itself to load.
        constexpr uint8_t Shown = 0;
        const struct
        {
            std::string text;
            // The absolute path it stands for; empty when it is not a path.
            std::string path;
            // Compared with the status of the tab's load error, or with Shown when there is none.
            uint8_t error;
        } cases[] = {
            {"./missing.html", Native("missing.html"), veskarind::FetchErrorKind::FileNotReadable},
            {"./page.html", page, Shown},
            {"..\\" + rootName + "\\page.html", page, Shown},
            {".\\www", Native("www"), veskarind::FetchErrorKind::Folder},
            {"../" + rootName + "/www/", Native("www"), veskarind::FetchErrorKind::Folder},
            {page, page, Shown},
            {withoutDrive, page, Shown},
            {drive + "page.html", page, Shown},
            {drive + "www", Native("www"), veskarind::FetchErrorKind::Folder},
            {drive + "missing.html", Native("missing.html"), veskarind::FetchErrorKind::FileNotReadable},
            {drive, folder, veskarind::FetchErrorKind::Folder},
            // A drive's root is a folder like any other, however it is named.
            {drive + "\\", drive, veskarind::FetchErrorKind::Folder},
            {drive + "/", drive + "/", veskarind::FetchErrorKind::Folder},
            {"Z:\\", "Z:", veskarind::FetchErrorKind::Folder},
            {"\\", drive, veskarind::FetchErrorKind::Folder},
            {"two words", "", Shown},
        };
        // Shared by all the tabs and declared before them, so it outlives each tab that holds a
        // pointer to it.
        browser::graphics::PaintThread::Worker worker;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.text);
            if (!c.path.empty())
            {
                const std::string address = Address(c.text.c_str());
                // Takes off one trailing backslash before comparing, so "C:\" matches the "C:" of
                // the table, and a folder matches with or without its final separator.
                EXPECT_EQ(c.path, address.back() == '\\' ? address.substr(0, address.size() - 1) : address);
            }
            else
                EXPECT_EQ(c.text, Address(c.text.c_str()));
            veskarind::Tab tab;
            tab.paintWorker = &worker;
            tab.pageArea[2] = 400;
            tab.pageArea[3] = 300;
            // A search goes to a port where nothing listens, so that it fails at once.
            tab.Navigate(core::StringView(c.text.data(), c.text.data() + c.text.size()), "http://127.0.0.1:1/?q=%s");
            ASSERT_TRUE(tab.IsLoading());
            // Asking rfind to start at 0 makes it a test for a prefix. The comparison works both
            // ways: a path must not turn into a search, and plain words must turn into one.
            EXPECT_EQ(c.path.empty(), Std(tab.loadingURL.View()).rfind("http://127.0.0.1:1/?q=", 0) == 0)
                << Std(tab.loadingURL.View());
            // For a search the address is all that is checked; its outcome is not waited for.
            if (c.path.empty())
                continue;
            EXPECT_EQ(0u, Std(tab.loadingURL.View()).rfind("file:///", 0));
            // The load advances only while Update is called, so the test drives it as a window
            // would. 4000 rounds of 2 milliseconds allow about eight seconds, and the assertion
            // after the loop turns a load that never ends into a failure.
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                tab.Update(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_FALSE(tab.IsLoading());
            EXPECT_EQ(c.error, tab.loadError ? tab.loadError->status : Shown);
            // An error must leave the tab without a page, and a load without error must give it
            // one.
            EXPECT_EQ(c.error == Shown, tab.HasPage());
        }

        // The drive alone from a current folder at its root is that root.
        wchar_t saved[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, saved);
        // A bare "C:" means the current folder of that drive. In the table that was the temporary
        // folder; from here on the same text has to mean the root.
        ASSERT_TRUE(SetCurrentDirectoryW(core::Utf8ToWide(core::StringView((drive + "\\").c_str())).Data()));
        // Resolved while the root is still the current folder; after the switch back the same text
        // would stand for the temporary folder again.
        const std::string address = Address(drive.c_str());
        veskarind::Tab tab;
        tab.paintWorker = &worker;
        tab.pageArea[2] = 400;
        tab.pageArea[3] = 300;
        tab.Navigate(core::StringView(drive.data(), drive.data() + drive.size()), "http://127.0.0.1:1/?q=%s");
        for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
        {
            tab.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Put back before the assertions, since a failing ASSERT leaves the function at once.
        SetCurrentDirectoryW(saved);
        EXPECT_EQ(drive, address.back() == '\\' ? address.substr(0, address.size() - 1) : address);
        ASSERT_FALSE(tab.IsLoading());
        // Asserted because the next line reads through loadError.
        ASSERT_TRUE(tab.loadError) << Std(tab.loadingURL.View()) << " " << tab.HasPage();
        EXPECT_EQ(veskarind::FetchErrorKind::Folder, tab.loadError->status);
    }
    }
}
