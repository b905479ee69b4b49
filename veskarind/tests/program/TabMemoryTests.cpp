// The real program gives back what a closed tab held: tab after tab is opened as a person opens one
// (Ctrl+T, an address typed, Return) on a small page with a web font, and closed again (Ctrl+W),
// while the test reads the program's memory from outside.

#include "core/FileSystem.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace tab_memory_tests
    {
    namespace
    {
        // The page names itself once its face has loaded, so that the tab is closed only after the font
        // was fetched, decoded, registered and drawn.
        const char* const FontPage = R"page(<!DOCTYPE html><title>Waiting</title>
<style>@font-face { font-family: Web; src: url(/dejavu.ttf) } body { font: 24px Web }</style>
<p>Sphinx of black quartz, judge my vow: 0123456789 &#xE9;&#x438;&#x3B1;</p>
<script>
document.fonts.load("24px Web").then(faces => {
  requestAnimationFrame(() => { document.title = faces.length === 1 ? "Loaded" : "Missing"; });
});
</script>
)page";

        const char* const HomePage = "<!DOCTYPE html><title>Home</title><p>Home";

        // What the system counts as the process's own memory: the commit charge (Wine answers it in
        // PagefileUsage and leaves PrivateUsage at 0), and the resident set.
        struct Memory
        {
            uint64_t committed = 0;
            uint64_t resident = 0;
        };

        Memory MemoryOf(HANDLE process)
        {
            PROCESS_MEMORY_COUNTERS_EX counters = {};
            counters.cb = sizeof counters;
            Memory memory;
            if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
            {
                memory.committed = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
                memory.resident = counters.WorkingSetSize;
            }
            return memory;
        }

        // Posted keys are translated with the keyboard's own state, in which Control is up: the
        // chord's letter also arrives as a character, after the shortcut was handled.
        void Chord(HWND window, WPARAM key)
        {
            const LPARAM controlScan = LPARAM(MapVirtualKeyW(VK_CONTROL, MAPVK_VK_TO_VSC)) << 16;
            PostMessageW(window, WM_KEYDOWN, VK_CONTROL, controlScan | 1);
            PressKey(window, key);
            PostMessageW(window, WM_KEYUP, VK_CONTROL, controlScan | 1 | LPARAM(0xC0000000));
        }

        double MiB(uint64_t bytes) { return double(bytes) / 1048576.0; }

        std::string TitleOf(HWND window)
        {
            wchar_t text[256] = {};
            const int length = GetWindowTextW(window, text, 256);
            const core::String utf8 = core::Utf16ToUtf8(text, text + length);
            return std::string(utf8.View().Begin(), utf8.View().End());
        }
    }

    class TabMemoryTest : public core::test::TemporaryFolderTest
    {
    protected:
        TabMemoryTest() : TemporaryFolderTest("tmem") {}
    };

    // Each tab loads the same 740 KB font. A tab that kept its font (its registration with the
    // system, its ink copy) would keep about 1.5 MB: the growth from the 20th to the 40th tab stays
    // far below that, the first tabs having filled the program's caches.
    TEST_F(TabMemoryTest, ClosedTabsWithAWebFontGiveTheirMemoryBack)
    {
        const core::Array<uint8_t> font =
            core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_GT(font.Count(), 500000u);
        const std::string fontBytes(reinterpret_cast<const char*>(font.Data()), font.Count());
        const std::string page = FontPage;
        const std::string home = HomePage;
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target.rfind("/font.html", 0) == 0)
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else if (request.target == "/dejavu.ttf")
                exchange.Respond(200, {{"Content-Type", "font/ttf"}}, fontBytes);
            else if (request.target == "/home.html")
                exchange.Respond(200, {{"Content-Type", "text/html"}}, home);
            else
                exchange.Respond(404, {}, "");
        });
        RunningBrowser browser(WideText(server.Url("/home.html")) + L" /PRIVATE /SIZE 800x600");
        ASSERT_TRUE(browser.started) << browser.startFailure;
        HWND window = browser.FindWindow();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitForTitle(window, L"Home - Veskarind"));

        constexpr int Tabs = 40;
        constexpr int Settled = 20;
        std::vector<Memory> after;
        for (int tab = 1; tab <= Tabs; ++tab)
        {
            Chord(window, 'T');
            for (int i = 0; i < 1500 && TitleOf(window) == "Home - Veskarind"; ++i)
                Sleep(20);
            // The new tab's address field has the chord's letter: a backspace takes it out.
            PostMessageW(window, WM_CHAR, WPARAM(8), 1);
            // Each tab's own address, so that nothing is answered from the last tab's document.
            for (const wchar_t c : WideText(server.Url("/font.html?" + std::to_string(tab))))
                PostMessageW(window, WM_CHAR, WPARAM(c), 1);
            PressKey(window, VK_RETURN);
            ASSERT_TRUE(WaitForTitle(window, L"Loaded - Veskarind")) << "tab " << tab << ": " << TitleOf(window);
            Chord(window, 'W');
            ASSERT_TRUE(WaitForTitle(window, L"Home - Veskarind")) << "tab " << tab << ": " << TitleOf(window);
            // The closed tab's page goes on the program's next turns.
            Sleep(100);
            after.push_back(MemoryOf(browser.process.hProcess));
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(0u, browser.WaitForExit());

        std::string table;
        for (int tab = 0; tab < Tabs; ++tab)
        {
            char line[96];
            std::snprintf(line, sizeof line, "tab %2d: committed %7.1f MiB, resident %7.1f MiB\n", tab + 1,
                          MiB(after[tab].committed), MiB(after[tab].resident));
            table += line;
        }
        // The least of five tabs at each end, so that a transient allocation of one moment counts
        // for nothing.
        const auto least = [&after](int lastTab) {
            Memory memory = after[lastTab - 1];
            for (int tab = lastTab - 4; tab < lastTab; ++tab)
            {
                memory.committed = std::min(memory.committed, after[tab - 1].committed);
                memory.resident = std::min(memory.resident, after[tab - 1].resident);
            }
            return memory;
        };
        const Memory settled = least(Settled);
        const Memory last = least(Tabs);
        ASSERT_GT(last.resident, 0u) << "the program's memory could not be read";
        // A font kept per tab would be 20 x 0.74 MB and more (its ink copy doubled it: 26.6 MB were
        // kept over these tabs): half the font a tab is the bound. What stays without a leak moves
        // by a few MB with the glyph store's generations (4.3 MB on two busy cores).
        const int64_t limit = int64_t(font.Count()) * (Tabs - Settled) / 2;
        EXPECT_LT(int64_t(last.resident) - int64_t(settled.resident), limit) << table;
        EXPECT_LT(int64_t(last.committed) - int64_t(settled.committed), limit) << table;
    }
    }
}
