#pragma once

// What the tests of the real program share: the line a refused command line
// leaves beside the picture, reading a file whole as bytes, running the program
// for the screenshot of one page, running it with its window to drive by posted
// input, and reading a PNG picture the program wrote as RGBA bytes.

#include "core/Array.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include "core/tests/ProcessStart.h"
#include "core/tests/TestSupport.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace veskarind::test
{
    // What "/?" prints to a file, and what follows a refusal's sentence. The parser writes a no-break
    // space between an option and its value.
    inline const std::string HelpText =
        "Usage:\n"
        "\n"
        "  Veskarind [ADDRESS...] [/PRIVATE[-]] [/SIZE\xC2\xA0<size>] [/SCREENSHOT\xC2\xA0<file>] "
        "[/MAXREQUESTS\xC2\xA0<count>] [/MAXTABREQUESTS\xC2\xA0<count>] [/MAXSITEREQUESTS\xC2\xA0<count>] [/STDOUT]\n"
        "  Veskarind /?\n"
        "\n"
        "  ADDRESS...         Addresses, or pages on this machine, to open at once, each in a tab of its "
        "own. When Veskarind already runs with the same user data, they open as new tabs in its window and this "
        "start ends; its other options then go unused, and it says so.\n"
        "  /PRIVATE[-]        Keep nothing from this run: cookies last only as long as it does, and the "
        "window opens where it opens.\n"
        "  /SIZE              The size of the window, in pixels at 96 dpi, as WIDTHxHEIGHT.\n"
        "  /SCREENSHOT        Write a picture of the window to a PNG once the pages have loaded, and "
        "close; Veskarind reads and writes nothing of the user's, and a development build's log goes "
        "beside the picture.\n"
        "  /MAXREQUESTS       How many HTTP requests run at once in all; 24 by default.\n"
        "  /MAXTABREQUESTS    How many HTTP requests of a tab run at once; 12 by default.\n"
        "  /MAXSITEREQUESTS   How many HTTP requests to one origin (scheme, host and port) run at once; 6 "
        "by default.\n"
        "  /STDOUT            Write the log to the standard output, or to a console when it goes nowhere: "
        "the fetches, and the pages' console messages and uncaught errors with their source and line.\n"
        "\n"
        "  /?  Displays this help.\n";

    // The refusals' sentences, as the program writes them.
    inline std::string SizeRefusal(const std::string& value)
    {
        return "The window's size '/SIZE " + value +
               "' is refused: it is WIDTHxHEIGHT in pixels, as in 1280x800, the width from 200 to 16384 and the "
               "height from 150 to 16384.";
    }
    inline std::string LimitRefusal(const std::string& name, const std::string& value)
    {
        return "The count '/" + name + " " + value + "' is refused: it is a whole number of requests from 1 to 1024.";
    }
    inline std::string UnknownArgument(const std::string& argument)
    {
        return "Unrecognised argument: '" + argument + "'. No option has this name.";
    }
    inline std::string DashedArgument(const std::string& argument)
    {
        return "Unrecognised argument: '" + argument + "'. No option has this name: the options start with a "
                                                       "slash, as in /SIZE.";
    }

    // The file's bytes; empty when there is no such file.
    inline std::string ReadFileText(const core::PathName& path)
    {
        if (!core::FileSystem::IsFile(path))
            return {};
        const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    // UTF-8 text as UTF-16, for command lines.
    inline std::wstring WideText(const std::string& text)
    {
        const core::WideString wide = core::Utf8ToWide(core::StringView(text.data(), text.data() + text.size()));
        return std::wstring(wide.Data());
    }

    // The user data folder a normal start of the program keeps its stores in.
    inline core::PathName UserDataFolder()
    {
        wchar_t* folder = nullptr;
        SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
        core::PathName path(core::Utf16ToUtf8(folder).View());
        CoTaskMemFree(folder);
        return path.Join(core::PathName("Veskarind"));
    }

    // Veskarind.exe beside the running test program.
    inline std::wstring ProgramBesideTests()
    {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        const std::wstring text(path, length);
        return text.substr(0, text.find_last_of(L"\\/")) + L"\\Veskarind.exe";
    }

    // Runs the program on the address in an 800 x 600 window until it writes "shot.png" into the
    // folder, with its output in "stdout.txt" and "stderr.txt" there; returns its exit code.
    inline uint32_t RunForScreenshot(const core::PathName& folder, const std::string& address)
    {
        const core::WideString wide = core::Utf8ToWide(core::StringView(address.data(), address.data() + address.size()));
        const std::wstring program = ProgramBesideTests();
        const std::wstring commandLine =
            L"\"" + program + L"\" \"" + std::wstring(wide.Data()) + L"\" /SIZE 800x600 /SCREENSHOT shot.png";
        return core::test::RunChildProcess(program, commandLine, folder, core::test::Child(folder, "stdout.txt"),
                                           core::test::Child(folder, "stderr.txt"));
    }

    // A running browser with a window, started without waiting for it (in the folder when one is
    // given, else in the test's own); ended at destruction when it still runs.
    class RunningBrowser
    {
    public:
        explicit RunningBrowser(const std::wstring& arguments, const wchar_t* folder = nullptr)
        {
            const std::wstring program = ProgramBesideTests();
            std::wstring commandLine = L"\"" + program + L"\" " + arguments;
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            started = core::test::StartProcess(program.c_str(), commandLine.data(), FALSE, 0, folder, startup,
                                               process) != 0;
            if (!started)
                startFailure = "The program could not be started: CreateProcessW failed with error " +
                               std::to_string(GetLastError()) + ".";
        }
        RunningBrowser(const RunningBrowser&) = delete;
        RunningBrowser& operator=(const RunningBrowser&) = delete;
        ~RunningBrowser()
        {
            if (!started)
                return;
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 9);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }

        // The process's window once its title is set; null after 30 s.
        HWND FindWindow()
        {
            for (int i = 0; i < 300; ++i)
            {
                found = nullptr;
                EnumWindows(
                    [](HWND window, LPARAM self) -> BOOL {
                        auto* browser = reinterpret_cast<RunningBrowser*>(self);
                        DWORD id = 0;
                        GetWindowThreadProcessId(window, &id);
                        wchar_t title[128] = {};
                        GetWindowTextW(window, title, 128);
                        if (id == browser->process.dwProcessId && IsWindowVisible(window) &&
                            std::wstring(title).find(L" - Veskarind") != std::wstring::npos)
                        {
                            browser->found = window;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(this));
                if (found != nullptr)
                    return found;
                Sleep(100);
            }
            return nullptr;
        }

        // The exit code once it ended; STILL_ACTIVE after 30 s.
        DWORD WaitForExit()
        {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
                GetExitCodeProcess(process.hProcess, &code);
            return code;
        }

        bool started = false;
        // Why it did not start, for the test's message.
        std::string startFailure;
        PROCESS_INFORMATION process{};
        HWND found = nullptr;
    };

    // Waits until the window's title is the text; false after 30 s.
    inline bool WaitForTitle(HWND window, const std::wstring& title)
    {
        for (int i = 0; i < 1500; ++i)
        {
            wchar_t text[256] = {};
            GetWindowTextW(window, text, 256);
            if (title == text)
                return true;
            Sleep(20);
        }
        return false;
    }

    inline void ClickAt(HWND window, int x, int y)
    {
        const LPARAM at = MAKELPARAM(x, y);
        PostMessageW(window, WM_MOUSEMOVE, 0, at);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(window, WM_LBUTTONUP, 0, at);
    }

    inline void PressKey(HWND window, WPARAM key)
    {
        const LPARAM scan = LPARAM(MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC)) << 16;
        PostMessageW(window, WM_KEYDOWN, key, scan | 1);
        PostMessageW(window, WM_KEYUP, key, scan | 1 | LPARAM(0xC0000000));
    }

    // A decoded picture with its pixels as RGBA bytes.
    struct Picture
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> rgba;

        const uint8_t* At(uint32_t x, uint32_t y) const { return rgba.data() + (uint64_t(y) * width + x) * 4; }
    };

    // The PNG file's picture; a picture that is not 8-bit RGBA fails the test.
    inline Picture ReadPicture(const core::PathName& path)
    {
        core::FileStream stream(path, core::FileMode::Read);
        vyr::graphics::png::Decoder decoder(stream);
        vyr::graphics::LegacyImage image;
        decoder.ToImage(image);
        Picture picture;
        picture.width = decoder.Width();
        picture.height = decoder.Height();
        const uint64_t rowBytes = vyr::graphics::png::Decoder::RowBytes(decoder.OutputFormat(), picture.width);
        EXPECT_EQ(uint64_t(picture.width) * 4, rowBytes) << "an 8-bit RGBA picture";
        const uint8_t* pixels = image.Pixels();
        for (uint32_t y = 0; y < picture.height; ++y)
            picture.rgba.insert(picture.rgba.end(), pixels + y * image.Pitch(), pixels + y * image.Pitch() + rowBytes);
        return picture;
    }

    // Whether the pixel is opaque and within 2 of the colour in each channel.
    inline ::testing::AssertionResult IsColour(const Picture& picture, uint32_t x, uint32_t y, int r, int g, int b)
    {
        const uint8_t* p = picture.At(x, y);
        if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2 && p[3] == 255)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1])
                                             << " " << int(p[2]) << " " << int(p[3]) << ", not " << r << " " << g
                                             << " " << b << " 255";
    }
}
