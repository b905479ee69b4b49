// The real program, started as a child process under the test's folder: its
// command line, its exit codes and the pictures it writes of its window.

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/WideString.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace program_tests
    {
    namespace
    {
        struct Child
        {
            DWORD exitCode = 0;
            std::string output;
            std::string error;
        };

        std::wstring ProgramFolder()
        {
            wchar_t path[MAX_PATH * 4];
            const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
            std::wstring text(path, length);
            return text.substr(0, text.find_last_of(L"\\/"));
        }

        // Whether any pixel of the box differs from the colour (something is drawn there).
        bool HasInk(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int r, int g,
                    int b)
        {
            for (uint32_t y = y0; y < y0 + height; ++y)
                for (uint32_t x = x0; x < x0 + width; ++x)
                {
                    const uint8_t* p = picture.At(x, y);
                    if (std::abs(p[0] - r) > 24 || std::abs(p[1] - g) > 24 || std::abs(p[2] - b) > 24)
                        return true;
                }
            return false;
        }
    }

    class ProgramTest : public core::test::TemporaryFolderTest
    {
    protected:
        ProgramTest() : TemporaryFolderTest("prg") {}

        // Runs Veskarind.exe in the test's folder with the arguments.
        Child Run(const std::wstring& arguments)
        {
            Child child;
            const std::wstring program = ProgramFolder() + L"\\Veskarind.exe";
            std::wstring commandLine = L"\"" + program + L"\" " + arguments;
            child.exitCode = core::test::RunChildProcess(program, commandLine, root, At("stdout.txt"),
                                                         At("stderr.txt"));
            child.output = ReadFileText(At("stdout.txt"));
            child.error = ReadFileText(At("stderr.txt"));
            return child;
        }
    };

    TEST_F(ProgramTest, HelpIsTheUsageTextOnStandardOutput)
    {
        // The help other programs answer is the same, and so is a help asked for beside a mistake.
        for (const wchar_t* arguments : {L"/?", L"--help", L"-h", L"-?", L"/BOGUS /?", L"--bogus -h"})
        {
            SCOPED_TRACE(core::Utf16ToUtf8(arguments).Data());
            const Child child = Run(arguments);
            EXPECT_EQ(0u, child.exitCode);
            EXPECT_EQ("", child.error);
            EXPECT_EQ(HelpText, child.output);
        }
    }

    TEST_F(ProgramTest, APictureIsWrittenUnderItsOwnName)
    {
        // The picture's name is relative to the working folder and not ASCII;
        // an existing file is replaced.
        const core::PathName shot = At("sh\xC3\xB8t \xE6\x97\xA5\xE6\x9C\xAC.png");
        core::FileStream(shot, core::FileMode::Write | core::FileMode::Truncate).WriteAll("old", 3);
        const Child child = Run(L"example.com /SCREENSHOT \"sh\x00F8t \x65E5\x672C.png\" /STDOUT /MAXREQUESTS 1");
        EXPECT_EQ(0u, child.exitCode) << child.output;
        EXPECT_FALSE(core::FileSystem::IsFile(At("sh\xC3\xB8t \xE6\x97\xA5\xE6\x9C\xAC.png.log")));
        const Picture picture = ReadPicture(shot);
        EXPECT_EQ(1280u, picture.width);
        EXPECT_EQ(860u, picture.height);
        // The console's first line is the banner with the build's version.
        EXPECT_EQ(0u, child.output.rfind("Veskarind 0.1.731\r\n", 0)) << child.output;
        EXPECT_NE(std::string::npos, child.output.find("Wrote ")) << child.output;
        EXPECT_NE(std::string::npos, child.output.find(", 1280 by 860")) << child.output;
        EXPECT_EQ("", child.error);
    }

    TEST_F(ProgramTest, ThePictureShowsTheChromeAtEverySize)
    {
        struct Case
        {
            const wchar_t* size;
            uint32_t width;
            uint32_t height;
        };
        const Case cases[] = {{L"800x600", 800, 600}, {L"1024x300", 1024, 300}, {L"400x520", 400, 520}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.width);
            const Child child = Run(std::wstring(L"/SIZE ") + c.size + L" /SCREENSHOT shot.png");
            ASSERT_EQ(0u, child.exitCode);
            const Picture p = ReadPicture(At("shot.png"));
            ASSERT_EQ(c.width, p.width);
            ASSERT_EQ(c.height, p.height);

            // Every pixel is opaque.
            bool opaque = true;
            for (uint64_t i = 3; i < p.rgba.size(); i += 4)
                opaque = opaque && p.rgba[i] == 255;
            EXPECT_TRUE(opaque);

            // The strip's row (clear colour through the tab strip, right of
            // the tabs and the new-tab button), the toolbar's row above the
            // buttons, the separator under it and the page panel's white.
            EXPECT_TRUE(IsColour(p, 300, 30, 214, 224, 235));
            EXPECT_TRUE(IsColour(p, 200, 37, 247, 250, 252));
            EXPECT_TRUE(IsColour(p, 3, 56, 247, 250, 252));
            EXPECT_TRUE(IsColour(p, c.width / 2, 75, 204, 214, 224));
            EXPECT_TRUE(IsColour(p, 2, 77, 255, 255, 255));
            EXPECT_TRUE(IsColour(p, c.width - 2, c.height - 2, 255, 255, 255));

            // Back, forward and reload: a glyph in each 32 by 32 box at x = 6,
            // 40 and 74, nothing between them.
            for (uint32_t x : {6u, 40u, 74u})
                EXPECT_TRUE(HasInk(p, x, 40, 32, 32, 247, 250, 252)) << x;
            EXPECT_FALSE(HasInk(p, 38, 40, 2, 32, 247, 250, 252));
            // The throbber in the top right corner, 3 pixels in.
            EXPECT_TRUE(HasInk(p, c.width - 72, 3, 69, 69, 214, 224, 235));
            EXPECT_TRUE(IsColour(p, c.width - 2, 74, 247, 250, 252));
            // The first tab's title sits in the strip.
            EXPECT_TRUE(HasInk(p, 8, 6, 100, 26, 214, 224, 235));
        }
    }

    TEST(ProgramResourceTest, TheVersionResourceCarriesTheBuildsVersion)
    {
        const std::wstring program = ProgramFolder() + L"\\Veskarind.exe";
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        ASSERT_NE(0u, size);
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        // 0.1.0.731: major and minor in the high word, 731 in the whole low word.
        EXPECT_EQ(0x00000001u, fixed->dwProductVersionMS);
        EXPECT_EQ(731u, fixed->dwProductVersionLS);
        EXPECT_EQ(0x00000001u, fixed->dwFileVersionMS);
        EXPECT_EQ(731u, fixed->dwFileVersionLS);
        const wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                                   reinterpret_cast<void**>(const_cast<wchar_t**>(&text)), &length));
        EXPECT_EQ(std::wstring(L"0.1.731"), std::wstring(text));
    }

    // A page that keeps repainting (a blinking caret, a frame-by-frame animation) is quiet once
    // nothing loads, and what its scripts say after the load reaches the log with source and line.
    TEST_F(ProgramTest, ARepaintingPageIsShotWhenQuietAndItsLateMessagesAreLogged)
    {
        const std::string page = "<!DOCTYPE html><title>Busy</title><body style='margin:0'><input autofocus>"
                                 "<div id=box style='width:50px;height:50px'></div>\n"
                                 "<script src='late.js'></script>";
        const std::string script = "var turn = 0;\n"
                                   "function frame() { box.style.background = turn++ % 2 ? 'red' : 'blue';"
                                   " requestAnimationFrame(frame); }\n"
                                   "requestAnimationFrame(frame);\n"
                                   "setTimeout(() => {\n"
                                   "  console.warn('late word');\n"
                                   "  null.thing();\n"
                                   "}, 50);\n";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/busy.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (request.target == "/late.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, script);
            else
                exchange.Respond(404, {}, "");
        });
        const std::string address = server.Url("/busy.html");
        const Child child = Run(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT shot.png /STDOUT");
        EXPECT_EQ(0u, child.exitCode) << child.output;
        EXPECT_NE(std::string::npos, child.output.find("Taking the picture: nothing has loaded for 1 s")) << child.output;
        const std::string source = server.Url("/late.js");
        EXPECT_NE(std::string::npos, child.output.find("console: late word (" + source + ":5)")) << child.output;
        const size_t uncaught = child.output.find("console: Uncaught TypeError");
        ASSERT_NE(std::string::npos, uncaught) << child.output;
        EXPECT_NE(std::string::npos, child.output.find("(" + source + ":6)", uncaught)) << child.output;
    }

    // Dedicated workers that never end (one spinning, one posting to its page every 50 ms, which
    // repaints on each message) do not keep the program from taking its picture and exiting: the
    // process ends with its workers still running, well inside the test's minute.
    TEST_F(ProgramTest, APageWhoseWorkersNeverEndIsShotAndTheProgramExits)
    {
        const std::string page = "<!DOCTYPE html><title>Workers</title><body style='margin:0'>"
                                 "<div id=box style='width:50px;height:50px'></div><script>\n"
                                 "new Worker('spin.js');\n"
                                 "var turn = 0; new Worker('post.js').onmessage = () => {"
                                 " box.style.background = turn++ % 2 ? 'red' : 'blue'; };\n"
                                 "</script>";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/workers.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (request.target == "/spin.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, "for (;;) {}");
            else if (request.target == "/post.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, "setInterval(() => postMessage(1), 50);");
            else
                exchange.Respond(404, {}, "");
        });
        const std::string address = server.Url("/workers.html");
        const Child child = Run(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT shot.png /STDOUT");
        EXPECT_EQ(0u, child.exitCode) << child.output;
        EXPECT_TRUE(core::FileSystem::IsFile(At("shot.png"))) << child.output;
        EXPECT_NE(std::string::npos, child.output.find("Taking the picture: nothing has loaded for 1 s")) << child.output;
    }

    TEST_F(ProgramTest, APictureThatCouldNeverBeWrittenIsRefusedAtOnce)
    {
        // A folder that does not exist, and a folder's own name: one sentence with the path and the
        // reason on the standard error, with the help after it, before anything is loaded: the page's
        // server is never asked, and nothing of a run (a log line, a picture) is left.
        core::FileSystem::CreateDirectory(At("shots"));
        const std::string folder = core::test::Std(root.ToNativeString().View());
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest&, vyr::test::HttpExchange& exchange) {
            exchange.Respond(200, {{"Content-Type", "text/html"}}, "<p>loaded");
        });
        const std::string address = server.Url("/page.html");
        const std::wstring page(address.begin(), address.end());
        struct Case
        {
            std::wstring arguments;
            std::string sentence;
        };
        const Case cases[] = {
            {page + L" /SCREENSHOT missing\\shot.png /STDOUT",
             "The picture's file '/SCREENSHOT missing\\shot.png' cannot be written: the folder " + folder +
                 "\\missing of " + folder + "\\missing\\shot.png does not exist."},
            {page + L" /SCREENSHOT shots",
             "The picture's file '/SCREENSHOT shots' cannot be written: " + folder +
                 "\\shots is a folder, not a PNG file's path."},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(core::Utf16ToUtf8(c.arguments.c_str()).Data());
            const Child child = Run(c.arguments);
            EXPECT_EQ(1u, child.exitCode);
            EXPECT_EQ(c.sentence + "\n\n" + HelpText, child.error);
            EXPECT_EQ("", child.output);
            EXPECT_EQ(0u, server.Requests().size()) << "the page was asked for before the refusal";
        }
        EXPECT_FALSE(core::FileSystem::IsFile(At("missing\\shot.png")));
        EXPECT_TRUE(core::FileSystem::IsDirectory(At("shots")));
    }

    TEST_F(ProgramTest, StartingWithoutTheControllerLibraryIsNoFailure)
    {
        // Wine is told, for this program only, to refuse "xinput1_4.dll"
        // (Windows has no such key and ignores it): loading the controller at
        // start-up then finds nothing, and the program runs all the same.
        const wchar_t* const key = L"Software\\Wine\\AppDefaults\\Veskarind.exe\\DllOverrides";
        ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key, L"xinput1_4", REG_SZ, L"disabled",
                                                 sizeof(L"disabled")));
        const Child child = Run(L"/SCREENSHOT shot.png");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Veskarind.exe");
        EXPECT_EQ(0u, child.exitCode);
        EXPECT_TRUE(core::FileSystem::IsFile(At("shot.png")));
        EXPECT_EQ("", child.error);
    }

    TEST_F(ProgramTest, ARefusalEndsTheProgramAtOnceWithASentenceThatNamesTheArgument)
    {
        // One line of a response file is one argument.
        core::FileStream(At("one-line.rsp"), core::FileMode::Write | core::FileMode::Truncate).WriteAll("/SIZE 500x300\r\n", 15);
        struct Case
        {
            const wchar_t* arguments;
            std::string sentence;
        };
        const std::string unixPath = "Unrecognised argument: '/home/user/page.html'. No option has this name: a file is "
                                     "named by its Windows path, with a drive and backslashes.";
        const std::string oneLine = "Unrecognised argument: '/SIZE 500x300'. No option has this name: an option and its "
                                    "value are two arguments, on two lines of a response file.";
        const Case cases[] = {
            {L"/BOGUS /SCREENSHOT shot.png", UnknownArgument("/BOGUS")},
            {L"/BOGUS", UnknownArgument("/BOGUS")},
            // An argument that starts with '-' is no address: refused like an unknown option.
            {L"--bogus /SCREENSHOT shot.png", DashedArgument("--bogus")},
            {L"example.com -x", DashedArgument("-x")},
            {L"/home/user/page.html /SCREENSHOT shot.png", unixPath},
            {L"@one-line.rsp /SCREENSHOT shot.png", oneLine},
            {L"@one-line.rsp", oneLine},
            {L"/SCREENSHOT shot.png /SIZE 0x0", SizeRefusal("0x0")},
            {L"/SIZE abc", SizeRefusal("abc")},
            {L"/SIZE 800x600x1 /SCREENSHOT shot.png", SizeRefusal("800x600x1")},
            {L"/SCREENSHOT shot.png /SIZE 199x600", SizeRefusal("199x600")},
            {L"/MAXREQUESTS 0", LimitRefusal("MAXREQUESTS", "0")},
            {L"/SCREENSHOT shot.png /MAXREQUESTS 99999999999", LimitRefusal("MAXREQUESTS", "99999999999")},
            {L"/SCREENSHOT shot.png /MAXTABREQUESTS 0", LimitRefusal("MAXTABREQUESTS", "0")},
            {L"/SIZE", "Too few arguments for 'SIZE': the option is followed by its value."},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(core::Utf16ToUtf8(c.arguments).Data());
            if (core::FileSystem::IsFile(At("shot.png.log")))
                core::FileSystem::Delete(At("shot.png.log"));
            const Child child = Run(c.arguments);
            // A program that hung is ended after a minute with another code.
            EXPECT_EQ(1u, child.exitCode);
            EXPECT_EQ(c.sentence + "\n\n" + HelpText, child.error);
            EXPECT_EQ("", child.output);
            // In screenshot mode the sentence is also the line beside the picture, wherever the option stood.
            const bool screenshot = std::wstring(c.arguments).find(L"/SCREENSHOT") != std::wstring::npos;
            EXPECT_EQ(screenshot ? "could not run: " + c.sentence + "\r\n" : "", ReadFileText(At("shot.png.log")));
            EXPECT_FALSE(core::FileSystem::IsFile(At("shot.png")));
        }
    }

    // A typed option overrides the same option of the program's response file in the working folder:
    // the window takes the typed size. Both refused the start ("'SIZE' specified more than once").
    TEST_F(ProgramTest, ATypedSizeOverridesTheResponseFilesSize)
    {
        core::FileStream(At("Veskarind.rsp"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll("/SIZE\r\n500x300\r\n", 18);
        const Child child = Run(L"about:blank /SIZE 640x400 /SCREENSHOT shot.png");
        core::FileSystem::Delete(At("Veskarind.rsp"));
        ASSERT_EQ(0u, child.exitCode) << child.error;
        const Picture picture = ReadPicture(At("shot.png"));
        EXPECT_EQ(640u, picture.width);
        EXPECT_EQ(400u, picture.height);
    }

    namespace
    {
        core::PathName PlacementFile() { return UserDataFolder().Join(core::PathName("Window.txt")); }
    }

    TEST(ProgramWindowTest, TheWindowReopensWhereItWasClosed)
    {
        const core::PathName file = PlacementFile();
        if (core::FileSystem::IsFile(file))
            core::FileSystem::Delete(file);
        {
            RunningBrowser browser(L"");
            ASSERT_TRUE(browser.started) << browser.startFailure;
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            ASSERT_TRUE(SetWindowPos(window, nullptr, 120, 90, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE));
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit());
        }
        EXPECT_EQ("120 90 900 640 0", ReadFileText(file));
        {
            RunningBrowser browser(L"");
            ASSERT_TRUE(browser.started) << browser.startFailure;
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            RECT rect{};
            GetWindowRect(window, &rect);
            EXPECT_EQ(120, rect.left);
            EXPECT_EQ(90, rect.top);
            EXPECT_EQ(900, rect.right - rect.left);
            EXPECT_EQ(640, rect.bottom - rect.top);
            // A private run neither reads nor writes the file.
            SetWindowPos(window, nullptr, 10, 10, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit());
        }
        EXPECT_EQ("10 10 700 500 0", ReadFileText(file));
        {
            RunningBrowser browser(L"/PRIVATE");
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            RECT rect{};
            GetWindowRect(window, &rect);
            EXPECT_FALSE(rect.left == 10 && rect.top == 10 && rect.right - rect.left == 700);
            SetWindowPos(window, nullptr, 30, 30, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit());
        }
        EXPECT_EQ("10 10 700 500 0", ReadFileText(file));
        core::FileSystem::Delete(file);
    }

    // Closing never waits for a load: whatever a tab still waits for from a server that accepted and
    // never answers (its document, or the picture and fetch of a page shown), and also what a tab
    // closed by Ctrl+W waited for, the window goes and the program ends as soon as the window is
    // closed. The window stayed on screen, frozen, until the connections' idle limit (296 s).
    TEST(ProgramWindowTest, ClosingTheWindowStopsItsLoadsAtOnce)
    {
        std::atomic<int> waiting{0};
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/page.html")
            {
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<title>Page</title><img src=/stuck.png><script>fetch('/stuck.json')</script>");
                return;
            }
            ++waiting;
            // Ends only when the client lets go, or when the server stops at the end of the test.
            exchange.StallUntilClientCloses(600000);
        });
        const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
        struct Case
        {
            const char* what;
            std::vector<std::string> addresses;
            // Requests the server must be holding before the window is closed.
            int held;
            bool closeFirstTab;
        };
        const Case cases[] = {
            {"a document that never comes", {"/stuck.html"}, 1, false},
            {"a page's picture and fetch", {"/page.html"}, 2, false},
            {"a tab closed by Ctrl+W, then a document that never comes", {"/stuck-1.html", "/stuck-2.html"}, 2, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            waiting = 0;
            std::wstring arguments = L"/PRIVATE /SIZE 600x400";
            for (const std::string& address : c.addresses)
                arguments += L" " + wide(server.Url(address));
            RunningBrowser browser(arguments);
            ASSERT_TRUE(browser.started) << browser.startFailure;
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            const auto held = [&](int count) {
                for (int i = 0; i < 1500 && waiting.load() < count; ++i)
                    Sleep(20);
                return waiting.load() >= count;
            };
            if (c.closeFirstTab)
            {
                // The second tab's address loads once the first tab, still waiting, is closed.
                ASSERT_TRUE(held(1));
                const LPARAM control = LPARAM(MapVirtualKeyW(VK_CONTROL, MAPVK_VK_TO_VSC)) << 16;
                PostMessageW(window, WM_KEYDOWN, VK_CONTROL, control | 1);
                PressKey(window, 'W');
                PostMessageW(window, WM_KEYUP, VK_CONTROL, control | 1 | LPARAM(0xC0000000));
            }
            ASSERT_TRUE(held(c.held));
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit()) << "the program was still running 30 s after its window was closed";
        }
    }

    TEST_F(ProgramTest, ALoadedPageIsShownBelowTheChrome)
    {
        // A red box 120 by 80 at (40, 30) of the page; the page area starts 76 pixels down.
        const std::string page = "<!DOCTYPE html><title>Box</title><body style='margin:0'>"
                                 "<div style='margin:30px 0 0 40px;width:120px;height:80px;background:#f00'></div>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/page.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        core::FileStream(At("page.html"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll(page.data(), page.size());
        const core::String native = At("page.html").ToNativeString();
        std::string fileAddress = "file:///" + std::string(native.View().Begin(), native.View().End());
        for (char& c : fileAddress)
            if (c == '\\')
                c = '/';

        const std::string addresses[] = {server.Url("/page.html"), fileAddress};
        for (const std::string& address : addresses)
        {
            SCOPED_TRACE(address);
            const core::WideString wide = core::Utf8ToWide(core::StringView(address.data(), address.data() + address.size()));
            const Child child = Run(L"\"" + std::wstring(wide.Data()) + L"\" /SIZE 800x600 /SCREENSHOT shot.png");
            ASSERT_EQ(0u, child.exitCode) << child.output;
            const Picture p = ReadPicture(At("shot.png"));
            ASSERT_EQ(800u, p.width);
            // Inside the box, at its corners, and the page's white around it.
            EXPECT_TRUE(IsColour(p, 100, 146, 255, 0, 0));
            EXPECT_TRUE(IsColour(p, 40, 106, 255, 0, 0));
            EXPECT_TRUE(IsColour(p, 159, 185, 255, 0, 0));
            EXPECT_TRUE(IsColour(p, 39, 146, 255, 255, 255));
            EXPECT_TRUE(IsColour(p, 160, 146, 255, 255, 255));
            EXPECT_TRUE(IsColour(p, 100, 105, 255, 255, 255));
            EXPECT_TRUE(IsColour(p, 100, 186, 255, 255, 255));
            EXPECT_TRUE(IsColour(p, 700, 500, 255, 255, 255));
        }
    }

    // A tab or a line break inside an address on the command line is dropped, as the URL parser
    // drops it, rather than sent percent-encoded.
    TEST_F(ProgramTest, TabsAndLineBreaksInACommandLineAddressAreDropped)
    {
        std::mutex lock;
        std::vector<std::string> targets;
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            {
                std::lock_guard<std::mutex> guard(lock);
                targets.push_back(request.target);
            }
            if (request.target == "/hi.txt")
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "hi");
            else
                exchange.Respond(404, {}, "");
        });
        const std::string base = server.Url("/");
        const std::wstring host(base.begin(), base.end());
        const Child child = Run(L"\"" + host + L"h\ti\n.txt\" /SIZE 400x300 /SCREENSHOT shot.png");
        ASSERT_EQ(0u, child.exitCode) << child.output;
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(std::vector<std::string>{"/hi.txt"}, targets);
    }

    TEST_F(ProgramTest, APagesScriptsEachAppendTheirBox)
    {
        // Inline, deferred, async and module scripts each append a block of their own tag (and so
        // colour), 100 by 40, under the ones before: the inline script runs first, then the others in
        // tree order; the module takes its tag from a module it imports.
        const std::string page =
            "<!DOCTYPE html><title>Scripts</title><style>body{margin:0} b,i,u,s{display:block;width:100px;"
            "height:40px} b{background:#f00} i{background:#0f0} u{background:#00f} s{background:#ff0}</style>"
            "<body><script src='/defer.js' defer></script><script src='/async.js' async></script>"
            "<script type='module' src='/module.js'></script>"
            "<script>document.body.appendChild(document.createElement('b'))</script></body>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            const std::string script = request.target == "/defer.js"   ? "document.body.appendChild(document.createElement('i'))"
                                       : request.target == "/async.js" ? "document.body.appendChild(document.createElement('u'))"
                                       : request.target == "/module.js"
                                           ? "import tag from './tag.js'; document.body.appendChild(document.createElement(tag))"
                                       : request.target == "/tag.js" ? "export default 's'"
                                                                     : "";
            if (request.target == "/p.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (!script.empty())
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, script);
            else
                exchange.Respond(404, {}, "");
        });
        const std::string address = server.Url("/p.html");
        const core::WideString wide = core::Utf8ToWide(core::StringView(address.data(), address.data() + address.size()));
        const Child child = Run(L"\"" + std::wstring(wide.Data()) + L"\" /SIZE 800x600 /SCREENSHOT shot.png");
        ASSERT_EQ(0u, child.exitCode) << child.output;
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down; a box's middle row is 20 pixels into it.
        EXPECT_TRUE(IsColour(p, 50, 76 + 20, 255, 0, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 60, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 100, 0, 0, 255));
        EXPECT_TRUE(IsColour(p, 50, 76 + 140, 255, 255, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 180, 255, 255, 255));
        EXPECT_TRUE(IsColour(p, 150, 76 + 20, 255, 255, 255));
    }
    }
}

namespace veskarind::test
{
    namespace program_tests
    {
    // Real window messages drive the page: a click on a link loads the next page, a click on a
    // submit button posts its form to the server, and the wheel and arrow keys scroll the page
    // the screenshot shows. Each step is sent once the window's title names the page it needs:
    // the screenshot waits a quiet second after the last load.
    TEST_F(ProgramTest, ClicksFollowLinksAndPostFormsAndTheWheelAndKeysScroll)
    {
        const std::string start = "<!DOCTYPE html><title>Start</title><body style='margin:0'>"
                                  "<a href='form.html' style='display:block;height:100px;background:#0f0'>next</a>";
        const std::string form =
            "<!DOCTYPE html><title>Form</title><body style='margin:0'>"
            "<form method=post action='/sent'><input type=hidden name=q value='hello world'>"
            "<button style='display:block;margin:0;border:0;width:300px;height:100px;background:#00f'>Send</button>"
            "</form>";
        // Bands from the top: 144 red rows (one wheel notch of 64 and two arrow steps of 40), 100
        // green ones, then blue.
        const std::string sent = "<!DOCTYPE html><title>Sent</title><body style='margin:0'>"
                                 "<div style='height:144px;background:#f00'></div>"
                                 "<div style='height:100px;background:#0f0'></div>"
                                 "<div style='height:3000px;background:#00f'></div>";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            const std::string* body = request.target == "/start.html"  ? &start
                                      : request.target == "/form.html" ? &form
                                      : request.target == "/sent" && request.method == "POST" ? &sent
                                                                                              : nullptr;
            if (body != nullptr)
                exchange.Respond(200, {{"Content-Type", "text/html"}}, *body);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/start.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);

        // The page area starts 76 pixels down.
        ASSERT_TRUE(WaitForTitle(window, L"Start - Veskarind"));
        ClickAt(window, 50, 76 + 50);
        ASSERT_TRUE(WaitForTitle(window, L"Form - Veskarind"));
        ClickAt(window, 50, 76 + 50);
        ASSERT_TRUE(WaitForTitle(window, L"Sent - Veskarind"));
        const LPARAM overPage = MAKELPARAM(400, 76 + 300);
        PostMessageW(window, WM_MOUSEMOVE, 0, overPage);
        POINT screen{400, 76 + 300};
        ClientToScreen(window, &screen);
        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
        PressKey(window, VK_DOWN);
        PressKey(window, VK_DOWN);
        EXPECT_EQ(0u, browser.WaitForExit());

        bool posted = false;
        int formLoads = 0;
        for (const vyr::test::HttpRequest& request : server.Requests())
        {
            // The click follows its link once.
            formLoads += request.target == "/form.html" ? 1 : 0;
            if (request.method == "POST")
            {
                posted = true;
                EXPECT_EQ("/sent", request.target);
                EXPECT_EQ("q=hello+world", request.body);
                EXPECT_EQ("application/x-www-form-urlencoded", request.Header("Content-Type"));
            }
        }
        EXPECT_TRUE(posted);
        EXPECT_EQ(1, formLoads);

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // Scrolled by 144: the green band fills the first 100 rows of the page area, blue follows.
        EXPECT_TRUE(IsColour(p, 100, 76, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 99, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 100, 0, 0, 255));
        EXPECT_TRUE(IsColour(p, 100, 76 + 400, 0, 0, 255));
    }
    }
}

namespace veskarind::test
{
    namespace program_tests
    {
    // A sticky header stays at the top of the view while the wheel scrolls the page under it:
    // the page paints it in the view's space, and the turns that keep it there paint nothing
    // again. Bands from the top: the red header (40 rows), 104 green rows, then blue; one notch
    // (64) leaves 40 green rows under the header.
    TEST_F(ProgramTest, TheWheelScrollsThePageUnderAStickyHeader)
    {
        std::string page = "<!DOCTYPE html><title>Sticky</title><body style='margin:0'>"
                           "<div style='position:sticky;top:0;height:40px;background:#f00'></div>"
                           "<div style='height:104px;background:#0f0'></div>";
        for (int i = 0; i < 300; ++i)
            page += "<p style='margin:0;height:20px;background:#00f'></p>";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/sticky.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/sticky.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Sticky - Veskarind"));
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(400, 76 + 300));
        POINT screen{400, 76 + 300};
        ClientToScreen(window, &screen);
        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
        EXPECT_EQ(0u, browser.WaitForExit());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        EXPECT_TRUE(IsColour(p, 100, 76, 255, 0, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 39, 255, 0, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 40, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 79, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 100, 76 + 80, 0, 0, 255));
        EXPECT_TRUE(IsColour(p, 100, 76 + 500, 0, 0, 255));
    }
    }
}

// ---- page lifecycle
namespace veskarind::test
{
    namespace program_tests
    {
    // Every way a page's script runs shows on the picture: each appends a block of its own tag (and
    // so colour), 100 by 40, under the ones before, in the order they run: the inline script, its
    // microtask, the deferred, async and module scripts, "DOMContentLoaded", "load", then a timer.
    TEST_F(ProgramTest, EveryKindOfPageScriptAppendsItsBox)
    {
        const std::string page =
            "<!DOCTYPE html><title>Lifecycle</title><style>body{margin:0} b,i,u,s,strong,mark,code,em{display:block;"
            "width:100px;height:40px} b{background:#f00} strong{background:#0f0} i{background:#00f}"
            " u{background:#ff0} s{background:#f0f} mark{background:#0ff} code{background:#800000}"
            " em{background:#008000}</style>"
            "<body><script src='/defer.js' defer></script><script src='/async.js' async></script>"
            "<script type='module' src='/module.js'></script>"
            "<script>function add(tag) { document.body.appendChild(document.createElement(tag)) }"
            "add('b'); Promise.resolve().then(() => add('strong'));"
            "document.addEventListener('DOMContentLoaded', () => add('mark'));"
            "addEventListener('load', () => { add('code'); setTimeout(() => add('em'), 0) });</script></body>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            const std::string script = request.target == "/defer.js"    ? "add('i')"
                                       : request.target == "/async.js"  ? "add('u')"
                                       : request.target == "/module.js" ? "add('s')"
                                                                        : "";
            if (request.target == "/p.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (!script.empty())
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, script);
            else
                exchange.Respond(404, {}, "");
        });
        const Child child = Run(L"\"" + WideText(server.Url("/p.html")) + L"\" /SIZE 800x600 /SCREENSHOT shot.png");
        ASSERT_EQ(0u, child.exitCode) << child.output;
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down; a box's middle row is 20 pixels into it.
        const int colours[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {255, 255, 0},
                                  {255, 0, 255}, {0, 255, 255}, {128, 0, 0}, {0, 128, 0}};
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_TRUE(IsColour(p, 50, 76 + 20 + 40 * i, colours[i][0], colours[i][1], colours[i][2])) << "box " << i;
        EXPECT_TRUE(IsColour(p, 50, 76 + 20 + 40 * 8, 255, 255, 255));
        EXPECT_TRUE(IsColour(p, 150, 76 + 20, 255, 255, 255));
    }

    // A "javascript:" address typed into the address field runs in the page shown: its box
    // appears, and its result shows in the status bubble at the window's bottom left.
    TEST_F(ProgramTest, ATypedScriptAddressRunsInThePageAndShowsItsResult)
    {
        const std::string page = "<!DOCTYPE html><title>Typed</title><style>body{margin:0} b{display:block;width:100px;"
                                 "height:40px;background:#f00}</style><body>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/typed.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        RunningBrowser browser(WideText(server.Url("/typed.html")) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Typed - Veskarind"));

        PressKey(window, VK_F6);
        const std::wstring typed = L"javascript:document.body.appendChild(document.createElement('b')).localName";
        for (const wchar_t c : typed)
            PostMessageW(window, WM_CHAR, WPARAM(c), 1);
        PressKey(window, VK_RETURN);
        EXPECT_EQ(0u, browser.WaitForExit());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        EXPECT_TRUE(IsColour(p, 50, 76 + 20, 255, 0, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 60, 255, 255, 255));
        // The bubble with the result "b" stands over the page's white at the bottom left.
        EXPECT_TRUE(HasInk(p, 0, 600 - 22, 200, 22, 255, 255, 255));
    }
    }
}
// ---- end of page lifecycle

// ---- page input
namespace veskarind::test
{
    namespace program_tests
    {
    // Window messages reach a page's scripts: a click runs an element's onclick attribute and a key
    // runs a keydown listener, each putting a green block over its red box 100 pixels square.
    TEST_F(ProgramTest, AClickAndAKeyRunTheHandlerAttributeAndTheKeydownListener)
    {
        // The title names the page once its script has run.
        const std::string page =
            "<!DOCTYPE html><title id=t>Loading</title><style>body{margin:0} div{width:100px;height:100px;"
            "background:#f00} i{display:block;width:100px;height:100px;background:#0f0}</style><body>"
            "<div id=a onclick=\"this.appendChild(document.createElement('i'))\"></div><div id=b></div>"
            "<script>document.addEventListener('keydown', function (e) {"
            " if (e.keyCode == 66 && e.isTrusted) document.getElementById('b').appendChild(document.createElement('i'));"
            "}); document.getElementById('t').textContent = 'Input';</script>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/input.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/input.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Input - Veskarind"));

        // The page area starts 76 pixels down.
        ClickAt(window, 50, 76 + 50);
        PressKey(window, 'B');
        EXPECT_EQ(0u, browser.WaitForExit());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        EXPECT_TRUE(IsColour(p, 50, 76 + 50, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 150, 0, 255, 0));
        // The page's white beside them, and below.
        EXPECT_TRUE(IsColour(p, 150, 76 + 50, 255, 255, 255));
        EXPECT_TRUE(IsColour(p, 50, 76 + 250, 255, 255, 255));
    }
    }
}
// ---- end of page input

// ---- pages built by script
namespace veskarind::test
{
    namespace program_tests
    {
    // A page's script builds its boxes through the DOM (createElement, appendChild, innerHTML),
    // styles them through the style attribute and a class, and gives one an onclick attribute; a
    // click turns that box from red to blue. Boxes are 100 pixels square, one under the other.
    TEST_F(ProgramTest, BoxesAScriptBuildsShowAndAClickRecoloursOne)
    {
        const std::string page =
            "<!DOCTYPE html><title id=t>Loading</title><style>body{margin:0} .green{background:#0f0}</style><body>"
            "<script>"
            "var box = document.createElement('div');"
            "box.setAttribute('style', 'width:100px;height:100px;background:#f00');"
            "box.setAttribute('onclick', \"this.style.background = '#00f'\");"
            "document.body.appendChild(box);"
            "var second = document.createElement('div');"
            "second.className = 'green';"
            "second.setAttribute('style', 'width:100px;height:100px');"
            "document.body.appendChild(second);"
            "var holder = document.createElement('section');"
            "holder.innerHTML = '<p style=\"margin:0;width:100px;height:100px;background:#ff0\"></p>';"
            "document.body.appendChild(holder);"
            "document.getElementById('t').textContent = 'Built';"
            "</script>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/built.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/built.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Built - Veskarind"));

        // The page area starts 76 pixels down.
        ClickAt(window, 50, 76 + 50);
        EXPECT_EQ(0u, browser.WaitForExit());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        EXPECT_TRUE(IsColour(p, 50, 76 + 50, 0, 0, 255));
        EXPECT_TRUE(IsColour(p, 50, 76 + 150, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 50, 76 + 250, 255, 255, 0));
        EXPECT_TRUE(IsColour(p, 150, 76 + 50, 255, 255, 255));
        EXPECT_TRUE(IsColour(p, 50, 76 + 350, 255, 255, 255));
    }

    // window.open from a click opens the address in a new tab, which becomes the shown one; an
    // open without the click's activation opens nothing.
    TEST_F(ProgramTest, WindowOpenFromAClickShowsTheAddressInANewTab)
    {
        const std::string first =
            "<!DOCTYPE html><title id=t>Loading</title><style>body{margin:0}</style><body>"
            "<div style='width:100px;height:100px;background:#f00' onclick=\"window.open('/second.html')\"></div>"
            "<script>var early = window.open('/early.html'); document.getElementById('t').textContent = "
            "early === null ? 'Opener' : 'Opened early';</script>";
        const std::string second = "<!DOCTYPE html><title>Second</title><body style='margin:0'>"
                                   "<div style='width:100px;height:100px;background:#0f0'></div>";
        std::atomic<int> earlyRequests{0};
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/first.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, first);
            else if (request.target == "/second.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, second);
            else
            {
                if (request.target == "/early.html")
                    ++earlyRequests;
                exchange.Respond(404, {}, "");
            }
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/first.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Opener - Veskarind"));

        ClickAt(window, 50, 76 + 50);
        EXPECT_TRUE(WaitForTitle(window, L"Second - Veskarind"));
        EXPECT_EQ(0u, browser.WaitForExit());
        EXPECT_EQ(0, earlyRequests.load());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        EXPECT_TRUE(IsColour(p, 50, 76 + 50, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 150, 76 + 50, 255, 255, 255));
    }
    }
}
// ---- end of pages built by script

// ---- WebAssembly in pages
namespace veskarind::test
{
    namespace program_tests
    {
    // A page's script compiles and instantiates a module the loopback server gives (its bytes in a
    // script of the server's) and calls it: the red box turns green when add(40, 2) is 42.
    TEST_F(ProgramTest, APageRunsAWebAssemblyModuleFromTheServer)
    {
        const std::string page = "<!DOCTYPE html><title>Wasm</title><style>body{margin:0} div{width:100px;height:100px;"
                                 "background:#f00}</style><body><div id=box></div><script src='/module.js'></script>";
        // (module (func (export "add") (param i32 i32) (result i32) local.get 0 local.get 1 i32.add))
        const std::string script =
            "var bytes = new Uint8Array([0,97,115,109,1,0,0,0, 1,7,1,96,2,127,127,1,127, 3,2,1,0,"
            " 7,7,1,3,97,100,100,0,0, 10,9,1,7,0,32,0,32,1,106,11]);"
            "WebAssembly.instantiate(bytes).then(function (result) {"
            " if (result.instance.exports.add(40, 2) === 42)"
            "  document.getElementById('box').setAttribute('style', 'background:#0f0');"
            "});";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/wasm.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else if (request.target == "/module.js")
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, script);
            else
                exchange.Respond(404, {}, "");
        });
        const std::string address = server.Url("/wasm.html");
        const Child child = Run(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT shot.png");
        ASSERT_EQ(0u, child.exitCode) << child.output;
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The page area starts 76 pixels down.
        EXPECT_TRUE(IsColour(p, 50, 76 + 50, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 150, 76 + 50, 255, 255, 255));
    }
    }
}
// ---- end of WebAssembly in pages

// ---- custom elements in pages
namespace veskarind::test
{
    namespace program_tests
    {
    // A page's custom element slots its light-tree text into its shadow tree (beside a blue box of
    // the shadow tree's own) and listens for clicks: a click posted to the window as mouse messages
    // moves the page's marker to the click's offsetX and offsetY through setAttribute("style") and
    // toggles its class and a data attribute, which the style sheet turns from red to green.
    TEST_F(ProgramTest, ACustomElementsClickListenerMovesAndRecoloursTheMarker)
    {
        const std::string page =
            "<!DOCTYPE html><title id=t>Loading</title><style>body{margin:0}"
            " x-card{display:block;width:400px;height:300px;background:#ccc}"
            " #marker{position:absolute;left:0;top:0;width:20px;height:20px;background:#f00}"
            " #marker.on[data-hit=yes]{background:#0f0}</style><body>"
            "<x-card>Slotted words</x-card><div id=marker></div>"
            "<script>customElements.define('x-card', class extends HTMLElement {"
            " constructor() { super(); this.attachShadow({mode: 'closed'}).innerHTML ="
            "  '<div style=\"height:40px\"><slot></slot></div><div style=\"width:100px;height:50px;background:#00f\"></div>';"
            "  this.addEventListener('click', function (e) { var marker = document.getElementById('marker');"
            "   marker.setAttribute('style', 'left:' + e.offsetX + 'px;top:' + e.offsetY + 'px');"
            "   marker.classList.toggle('on'); marker.dataset.hit = 'yes'; }); } });"
            "document.getElementById('t').textContent = 'Card';</script>";
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/card.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/card.html");
        RunningBrowser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                               std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Card - Veskarind"));

        // The page area starts 76 pixels down; the click lands on the card itself, below its
        // shadow tree's boxes, at (200, 150) of the page.
        ClickAt(window, 200, 76 + 150);
        EXPECT_EQ(0u, browser.WaitForExit());

        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);
        // The marker stands at the clicked point, green; where it was, the card shows.
        EXPECT_TRUE(IsColour(p, 201, 76 + 151, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 218, 76 + 168, 0, 255, 0));
        EXPECT_TRUE(IsColour(p, 221, 76 + 160, 204, 204, 204));
        EXPECT_TRUE(IsColour(p, 10, 76 + 30, 204, 204, 204));
        // The shadow tree's box and the slotted text in its first 40 pixels.
        EXPECT_TRUE(IsColour(p, 50, 76 + 65, 0, 0, 255));
        EXPECT_TRUE(HasInk(p, 0, 76, 200, 40, 204, 204, 204)) << "the slotted text";
        EXPECT_TRUE(IsColour(p, 500, 76 + 150, 255, 255, 255));
    }
    }
}
// ---- end of custom elements in pages
