// Window messages reach a page's scripts: a click runs an element's onclick attribute and a key
// runs a keydown listener, each adding a green block over a red box, and the picture the program
// writes shows both boxes turned green.

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veskarind::test::page_input
{
    // Starts Veskarind.exe as a child process on a page from a local HTTP server, posts mouse and
    // key messages to its window, and checks pixels of the PNG it leaves behind. The program is
    // looked for in the folder of the running test executable. Browser owns the child from launch
    // to handle cleanup, while ReadShot and ShotColour turn the PNG into pixel checks. The order
    // matters: the window title shows that the page's script has run, only then are messages
    // posted, and the picture is read after the child has exited.
    std::wstring ProgramFolder()
    {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        std::wstring text(path, length);
        return text.substr(0, text.find_last_of(L"\\/"));
    }

    // The picture's pixels as RGBA bytes.
    struct Shot
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> rgba;
    };

    Shot ReadShot(const core::PathName& path)
    {
        core::FileStream stream(path, core::FileMode::Read);
        vyr::graphics::png::Decoder decoder(stream);
        vyr::graphics::LegacyImage image;
        decoder.ToImage(image);
        Shot shot;
        shot.width = decoder.Width();
        shot.height = decoder.Height();
        const uint64_t rowBytes = vyr::graphics::png::Decoder::RowBytes(decoder.OutputFormat(), shot.width);
        const uint8_t* pixels = image.Pixels();
        // Rows are copied one at a time without any padding the pitch may include, so the bytes
        // end up contiguous, as ShotColour's index arithmetic expects.
        for (uint32_t y = 0; y < shot.height; ++y)
            shot.rgba.insert(shot.rgba.end(), pixels + y * image.Pitch(), pixels + y * image.Pitch() + rowBytes);
        return shot;
    }

    ::testing::AssertionResult ShotColour(const Shot& shot, uint32_t x, uint32_t y, int r, int g, int b)
    {
        // Checked first because the index below would otherwise run into another row or past the
        // end of the vector.
        if (x >= shot.width || y >= shot.height)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is outside the picture";
        // Four bytes per pixel: in an 800 wide picture, (50, 126) starts at byte (126 * 800 + 50)
        // * 4 = 403400. The cast makes the arithmetic 64-bit.
        const uint8_t* p = shot.rgba.data() + (uint64_t(y) * shot.width + x) * 4;
        // Each colour channel may be off by up to 2; alpha is not compared.
        if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1])
                                             << " " << int(p[2]) << ", not " << r << " " << g << " " << b;
    }

    // The program started with a window, not waited for.
    class Browser
    {
    public:
        explicit Browser(const std::wstring& arguments)
        {
            const std::wstring program = ProgramFolder() + L"\\Veskarind.exe";
            // Not const, because CreateProcessW may write to the command line buffer. The quotes
            // keep a program path with spaces as one argument.
            std::wstring commandLine = L"\"" + program + L"\" " + arguments;
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            // With no working folder given, the child inherits the test's own.
            started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process) != 0;
        }
        ~Browser()
        {
            if (!started)
                return;
            // A zero wait only polls: WAIT_TIMEOUT means the child still runs, for instance after
            // a failed assertion, and it is ended so that it does not outlive the test.
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 9);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // A copy would close the same process and thread handles a second time.
        Browser(const Browser&) = delete;
        Browser& operator=(const Browser&) = delete;

        // The window once its title names the page; null after 30 s.
        HWND WaitForWindowTitled(const std::wstring& title)
        {
            // 1500 tries with 20 ms sleeps make up the 30 s.
            for (int i = 0; i < 1500; ++i)
            {
                found = nullptr;
                wanted = &title;
                // The callback must be a plain function pointer, so the lambda captures nothing
                // and reaches this object through the LPARAM. Returning FALSE stops the
                // enumeration at the first match.
                EnumWindows(
                    [](HWND window, LPARAM self) -> BOOL {
                        auto* browser = reinterpret_cast<Browser*>(self);
                        DWORD id = 0;
                        GetWindowThreadProcessId(window, &id);
                        wchar_t text[256] = {};
                        GetWindowTextW(window, text, 256);
                        // The process id keeps out windows of other running copies, and the title
                        // must match in full.
                        if (id == browser->process.dwProcessId && IsWindowVisible(window) && *browser->wanted == text)
                        {
                            browser->found = window;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(this));
                if (found != nullptr)
                    return found;
                Sleep(20);
            }
            return nullptr;
        }

        // Returns STILL_ACTIVE (259) if the child has not ended within 30 s, so a caller expecting
        // 0 fails instead of hanging.
        DWORD WaitForExit()
        {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
                GetExitCodeProcess(process.hProcess, &code);
            return code;
        }

        bool started = false;
        PROCESS_INFORMATION process{};
        HWND found = nullptr;
        // Points at the caller's title, so it is valid only during WaitForWindowTitled.
        const std::wstring* wanted = nullptr;
    };

    class PageInputTest : public core::test::TemporaryFolderTest
    {
    protected:
        PageInputTest() : TemporaryFolderTest("pin") {}
    };

    TEST_F(PageInputTest, AClickAndAKeyRunTheHandlerAttributeAndTheKeydownListener)
    {
        // Two red boxes 100 pixels square, one under the other; each script change puts a green
        // block over its box. The title names the page once its script has run.
        const std::string page =
            "<!DOCTYPE html><title id=t>Loading</title><style>body{margin:0} div{width:100px;height:100px;"
            "background:#f00} i{display:block;width:100px;height:100px;background:#0f0}</style><body>"
            "<div id=a onclick=\"this.appendChild(document.createElement('i'))\"></div><div id=b></div>"
            "<script>document.addEventListener('keydown', function (e) {"
            " if (e.keyCode == 66 && e.isTrusted) document.getElementById('b').appendChild(document.createElement('i'));"
            "}); document.getElementById('t').textContent = 'Input';</script>";
        // The handler holds the page by reference, so the page is declared first and outlives the
        // server.
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/input.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        const core::String shot = At("shot.png").ToNativeString();
        const std::string address = server.Url("/input.html");
        Browser browser(std::wstring(address.begin(), address.end()) + L" /SIZE 800x600 /SCREENSHOT \"" +
                        std::wstring(core::Utf8ToWide(shot.View()).Data()) + L"\"");
        ASSERT_TRUE(browser.started);
        // The script registers its keydown listener before it sets this title, so no key can
        // arrive too early.
        HWND window = browser.WaitForWindowTitled(L"Input - Veskarind");
        ASSERT_NE(nullptr, window);

        // The page area starts 76 pixels down.
        const LPARAM onA = MAKELPARAM(50, 76 + 50);
        // Posted messages are queued in order and not waited for. Client point (50, 126) is (50,
        // 50) of the page, the middle of the first box.
        PostMessageW(window, WM_MOUSEMOVE, 0, onA);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, onA);
        PostMessageW(window, WM_LBUTTONUP, 0, onA);
        // Key messages carry the scan code from bit 16 up and a repeat count of 1 in the low word.
        // 'B' is 66, the keyCode the listener tests for.
        const LPARAM scan = LPARAM(MapVirtualKeyW(UINT('B'), MAPVK_VK_TO_VSC)) << 16;
        PostMessageW(window, WM_KEYDOWN, 'B', scan | 1);
        PostMessageW(window, WM_CHAR, 'b', scan | 1);
        // The two top bits mark the key as previously down and now being released.
        PostMessageW(window, WM_KEYUP, 'B', scan | 1 | LPARAM(0xC0000000));
        EXPECT_EQ(0u, browser.WaitForExit());

        const Shot picture = ReadShot(At("shot.png"));
        ASSERT_EQ(800u, picture.width);
        // Page rows 50 and 150 are the middles of the two boxes, which span rows 0 to 99 and 100
        // to 199.
        EXPECT_TRUE(ShotColour(picture, 50, 76 + 50, 0, 255, 0));
        EXPECT_TRUE(ShotColour(picture, 50, 76 + 150, 0, 255, 0));
        // The page's white beside them, and below.
        EXPECT_TRUE(ShotColour(picture, 150, 76 + 50, 255, 255, 255));
        EXPECT_TRUE(ShotColour(picture, 50, 76 + 250, 255, 255, 255));
    }
}
