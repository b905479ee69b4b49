// The system clipboard as the pages and the address field use it. The
// clipboard is shared by every program of the session, so each case holds a
// named mutex that other clipboard tests of this build can take as well.

#include "core/tests/ClipboardHold.h"
#include "core/tests/TestSupport.h"
#include "veskarind/SystemClipboard.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace veskarind::test
{
    namespace system_clipboard_tests
    {
    using core::test::Std;

    // The test program started again with this variable set ("<ready event>|<release event>")
    // is another program holding the clipboard: it opens it, says so through the first event,
    // keeps it open until the second is set and ends, before the tests would start.
    const wchar_t* const HolderVariable = L"VESKARIND_TEST_CLIPBOARD_HOLDER";

    struct HolderMode
    {
        HolderMode()
        {
            wchar_t spec[200];
            const DWORD length = GetEnvironmentVariableW(HolderVariable, spec, 200);
            if (length == 0 || length >= 200)
                return;
            wchar_t* bar = wcschr(spec, L'|');
            if (bar == nullptr)
                ExitProcess(2);
            *bar = 0;
            const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, spec);
            const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, bar + 1);
            // Opened for a window of its own, as a clipboard manager does: an open without a
            // window does not keep other programs out under Wine. Tried for a while, since
            // another program may have it for a moment too.
            const HWND window =
                CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            if (ready == nullptr || release == nullptr || window == nullptr)
                ExitProcess(3);
            bool opened = false;
            for (int attempt = 0; attempt < 500 && !opened; ++attempt)
            {
                opened = OpenClipboard(window) != 0;
                if (!opened)
                    Sleep(10);
            }
            if (!opened)
                ExitProcess(4);
            SetEvent(ready);
            WaitForSingleObject(release, 30000);
            CloseClipboard();
            ExitProcess(0);
        }
    } holderMode;

    // Another process with the clipboard open from when the constructor returns until
    // ReleaseAfter's milliseconds have passed, or until the destructor, which waits for it to end.
    class ClipboardHolder
    {
    public:
        ClipboardHolder()
        {
            static int serial = 0;
            const std::wstring name = L"Local\\VeskarindClipboardHolder-" +
                                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
            m_ready = CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str());
            m_release = CreateEventW(nullptr, TRUE, FALSE, (name + L"-release").c_str());
            wchar_t program[MAX_PATH];
            const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
            if (m_ready == nullptr || m_release == nullptr || length == 0 || length >= MAX_PATH)
                return;
            const std::wstring spec = name + L"-ready|" + name + L"-release";
            SetEnvironmentVariableW(HolderVariable, spec.c_str());
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
            const bool started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                                nullptr, nullptr, &startup, &m_process) != 0;
            SetEnvironmentVariableW(HolderVariable, nullptr);
            if (!started)
                return;
            CloseHandle(m_process.hThread);
            const HANDLE either[2] = {m_ready, m_process.hProcess};
            m_holding = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
        }
        ~ClipboardHolder()
        {
            if (m_releaser.joinable())
                m_releaser.join();
            if (m_release != nullptr)
                SetEvent(m_release);
            if (m_process.hProcess != nullptr)
            {
                WaitForSingleObject(m_process.hProcess, 30000);
                CloseHandle(m_process.hProcess);
            }
            for (HANDLE event : {m_ready, m_release})
                if (event != nullptr)
                    CloseHandle(event);
        }
        ClipboardHolder(const ClipboardHolder&) = delete;
        ClipboardHolder& operator=(const ClipboardHolder&) = delete;

        bool Holding() const { return m_holding; }

        // Lets go of the clipboard after the milliseconds, while the test waits for it.
        void ReleaseAfter(DWORD milliseconds)
        {
            m_releaser = std::thread([this, milliseconds] {
                Sleep(milliseconds);
                SetEvent(m_release);
            });
        }

    private:
        HANDLE m_ready = nullptr;
        HANDLE m_release = nullptr;
        PROCESS_INFORMATION m_process{};
        std::thread m_releaser;
        bool m_holding = false;
    };

    class SystemClipboardTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_hold.Held());
            if (!OpenClipboard(nullptr))
                GTEST_SKIP() << "the clipboard cannot be opened here";
            CloseClipboard();
        }

        // The clipboard's Unicode text as UTF-16 units, read directly; "(none)" without text.
        static std::wstring RawText()
        {
            if (!OpenClipboard(nullptr))
                return L"(cannot open)";
            std::wstring text = L"(none)";
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr)
            {
                const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
                if (units != nullptr)
                {
                    text.assign(units, wcsnlen(units, GlobalSize(data) / sizeof(wchar_t)));
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
            return text;
        }

        SystemClipboard clipboard;

    private:
        core::test::ClipboardHold m_hold;
    };

    TEST_F(SystemClipboardTest, TextGoesOutAndComesBackUnchanged)
    {
        struct Case
        {
            const char* utf8;
            const wchar_t* utf16;
        };
        const Case cases[] = {
            {"plain words", L"plain words"},
            {"s\xC3\xB8k \xE6\x97\xA5\xE6\x9C\xAC", L"s\x00F8k \x65E5\x672C"},
            // Above U+FFFF: a surrogate pair on the clipboard.
            {"\xF0\x9F\x98\x80 and \xF0\x90\x8D\x88", L"\xD83D\xDE00 and \xD800\xDF48"},
            {"line one\r\nline two\ttab", L"line one\r\nline two\ttab"},
        };
        browser::Clipboard& pages = clipboard;
        for (const Case& c : cases)
        {
            pages.WriteText(core::StringView(c.utf8));
            EXPECT_EQ(std::wstring(c.utf16), RawText()) << c.utf8;
            EXPECT_EQ(c.utf8, Std(pages.ReadText().View()));
        }
    }

    TEST_F(SystemClipboardTest, AnEmptyTextIsAnEmptyUnicodeText)
    {
        clipboard.WriteText(core::StringView("something"));
        clipboard.WriteText(core::StringView(""));
        EXPECT_EQ(L"", RawText());
        EXPECT_EQ("", Std(clipboard.ReadText().View()));
    }

    TEST_F(SystemClipboardTest, AClipboardWithoutTextReadsAsEmpty)
    {
        // Only a picture: a 1 by 1 device-independent bitmap.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + 4);
        ASSERT_NE(nullptr, block);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        std::memset(header, 0, sizeof(BITMAPINFOHEADER) + 4);
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = 1;
        header->biHeight = 1;
        header->biPlanes = 1;
        header->biBitCount = 32;
        header->biCompression = BI_RGB;
        GlobalUnlock(block);
        const bool placed = SetClipboardData(CF_DIB, block) != nullptr;
        if (!placed)
            GlobalFree(block);
        CloseClipboard();
        ASSERT_TRUE(placed);

        EXPECT_EQ("", Std(clipboard.ReadText().View()));

        // Nothing at all.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        EXPECT_EQ("", Std(clipboard.ReadText().View()));
    }

    TEST_F(SystemClipboardTest, AnotherProgramHoldingTheClipboardForAMomentDelaysACopyOrPasteWithoutLosingIt)
    {
        // The holder lets go 50 ms after the copy or paste starts waiting; the wait lasts half a
        // second, so a holder that takes over 450 ms to close the clipboard after being told would
        // fail this.
        ASSERT_TRUE(clipboard.WriteText(core::StringView("before")));
        {
            ClipboardHolder holder;
            ASSERT_TRUE(holder.Holding());
            const bool openedWhileHeld = OpenClipboard(nullptr) != 0;
            if (openedWhileHeld)
                CloseClipboard();
            ASSERT_FALSE(openedWhileHeld) << "the holder does not keep others out";
            holder.ReleaseAfter(50);
            EXPECT_TRUE(clipboard.WriteText(core::StringView("copied while held")));
        }
        EXPECT_EQ(L"copied while held", RawText());
        {
            ClipboardHolder holder;
            ASSERT_TRUE(holder.Holding());
            holder.ReleaseAfter(50);
            EXPECT_EQ("copied while held", Std(clipboard.ReadText().View()));
        }

        // Held past the wait: the copy fails and what was there stays.
        {
            ClipboardHolder holder;
            ASSERT_TRUE(holder.Holding());
            EXPECT_FALSE(clipboard.WriteText(core::StringView("never placed")));
        }
        EXPECT_EQ(L"copied while held", RawText());
    }
    }
}
