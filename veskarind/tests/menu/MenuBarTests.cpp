// The menu bar on a real hidden window: the menus it builds, the commands it
// turns identifiers into, its two user settings, showing and hiding around a
// menu loop, and the texts of the About box and the problem report. Nothing
// here opens a menu or a dialog.

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/tests/TestSupport.h"
#include "veskarind/MenuBar.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/foundation/Window.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace menu_bar_tests
    {
    using core::test::Std;

    // Records what the bar asks of the application and the window.
    class RecordingHost : public MenuBarHost
    {
    public:
        // Each command override appends one line, arguments included, so Zoom(-1) is kept as "Zoom
        // -1". Tests compare the whole vector, which also catches a call too many or one in the
        // wrong order.
        void NewTab() override { calls.push_back("NewTab"); }
        void OpenFile() override { calls.push_back("OpenFile"); }
        void CloseCurrentTab() override { calls.push_back("CloseCurrentTab"); }
        void Zoom(int32_t steps) override { calls.push_back("Zoom " + std::to_string(steps)); }
        void ResetZoom() override { calls.push_back("ResetZoom"); }
        void Reload() override { calls.push_back("Reload"); }
        void StopLoading() override { calls.push_back("StopLoading"); }
        void GoBack() override { calls.push_back("GoBack"); }
        void GoForward() override { calls.push_back("GoForward"); }
        void ReopenClosedTab() override { calls.push_back("ReopenClosedTab"); }
        void ShowDownloads() override { calls.push_back("ShowDownloads"); }
        void OpenInNewTab(core::StringView address) override { calls.push_back("OpenInNewTab " + Std(address)); }
        // Records nothing, so a read of the user agent text never shows up among the expected
        // calls.
        core::String UserAgentText() const override { return core::String("Veskarind/1.2.3 (Windows NT 10.0)"); }
        void SetShowThrobber(bool show) override { calls.push_back(show ? "Throbber on" : "Throbber off"); }
        void MenuBarVisibilityChanged() override { calls.push_back("Visibility"); }

        std::vector<std::string> calls;
    };

    // Reads by position, because separators and items that open a submenu have no identifier of
    // their own to look up. Texts longer than 127 characters come back cut.
    std::string ItemText(HMENU menu, UINT position)
    {
        wchar_t text[128] = {};
        GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
        std::string out;
        // Anything outside ASCII becomes one '?' per UTF-16 unit. The ellipsis in the Open File
        // item is a single unit, so that item reads "&Open File?\tCtrl+O" here.
        for (const wchar_t* p = text; *p != 0; ++p)
            out += *p < 0x80 ? static_cast<char>(*p) : '?';
        return out;
    }

    // A lookup by command also searches the submenus, so the bar's handle is enough even for the
    // nested item 5. For an identifier found nowhere GetMenuState returns -1, which has every bit
    // set, and both helpers would then answer true.
    bool IsChecked(HMENU bar, uint16_t id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    bool IsGrayed(HMENU bar, uint16_t id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

    // Dispatches this thread's waiting messages (the bar's posted hide).
    void Pump()
    {
        MSG msg;
        // Peeking never waits: the loop ends as soon as the queue is empty. The null window takes
        // in messages for all of this thread's windows as well as those posted to the thread
        // itself.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // PeekMessageW reports a quit message like any other, so it is dropped here and the
            // messages behind it are still dispatched.
            if (msg.message == WM_QUIT)
                continue;
            DispatchMessageW(&msg);
        }
    }

    // Builds the lParam of a first key press: the scan code from bit 16 up and a repeat count of 1
    // in the low word. F10 has scan code 0x44, which gives 0x00440001. The extended-key bit stays
    // clear, so VK_MENU and VK_CONTROL look like the left keys.
    LPARAM KeyDownParam(UINT key) { return static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16) | 1; }

    // Gives each test a temporary folder mounted as /AppData, a user configuration read from it
    // and a real window. The bar is not built here, because the tests differ in what they prepare
    // before its constructor runs.
    class MenuBarTest : public core::test::TemporaryFolderTest
    {
    protected:
        MenuBarTest() : TemporaryFolderTest("menu") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            core::FileSystem::CreateDirectory(At("data"));
            vyr::foundation::GlobalFileSystem = core::MakePtr<vyr::foundation::VirtualFileSystem>();
            // The mount has to be in place before the configuration is loaded: the settings file
            // lives under /AppData, which is the folder "data" that ConfigFile() points into.
            vyr::foundation::GlobalFileSystem->Mount(
                "/AppData", core::MakePtr<vyr::foundation::NativeFileSystem>(At("data")));
            vyr::foundation::LoadUserConfiguration();

            vyr::foundation::WindowSettings settings;
            settings.width = 640;
            settings.height = 480;
            settings.framed = true;
            settings.resizable = true;
            settings.title = core::String("Menu bar test");
            window = std::make_unique<vyr::foundation::Window>(settings);
        }

        void TearDown() override
        {
            // The bar refers to the window, so it goes first. Pumping after both are gone empties
            // the thread's queue, so that no message posted by this test is dispatched in the next
            // one. The globals are reset last for the same reason: the next test must not inherit
            // settings.
            bar.reset();
            window.reset();
            Pump();
            vyr::foundation::GlobalFileSystem.Reset();
            vyr::foundation::UserConfiguration.Reset();
            TemporaryFolderTest::TearDown();
        }

        void Build(bool persist)
        {
            // The new bar is constructed before the old one is released, so a test that builds
            // again has to reset the bar first, or two bars would sit on one window for a moment.
            // Passing false for persist is the screenshot mode.
            bar = std::make_unique<MenuBar>(*window, host, persist);
        }

        HWND Handle() const { return window->NativeHandle(); }
        HMENU Bar() const { return bar->BarHandle(); }
        core::PathName ConfigFile() const { return At("data/Config.vdf"); }

        // The setting as a fresh read of the saved file gives it.
        bool SavedBool(const char* key, bool fallback)
        {
            // Reloading replaces what the bar may have left in memory. Callers pass the opposite
            // of the value they expect as the fallback, so a key that was never written fails the
            // test instead of passing by its default.
            vyr::foundation::LoadUserConfiguration();
            return vyr::foundation::GetUserBoolOption(core::StringView(key), fallback);
        }

        // The order of these three matters: members are destroyed in reverse, so the bar goes
        // before the host and the window that it refers to.
        std::unique_ptr<vyr::foundation::Window> window;
        RecordingHost host;
        std::unique_ptr<MenuBar> bar;
    };

    TEST_F(MenuBarTest, BuildsTheFourMenusWithTheirItemsInOrder)
    {
        Build(true);
        struct Item
        {
            const char* text; // null: a separator
            // GetMenuItemID answers -1 for an item that opens a submenu, which is why the Toolbars
            // row below holds 0xFFFFFFFF.
            UINT id;
        };
        // Pairs the position on the bar with the items expected there. The identifiers are the
        // same numbers that HandleCommand takes, so renumbering an item means changing the command
        // tests too. A '?' stands for a character that ItemText could not keep.
        const std::vector<std::pair<UINT, std::vector<Item>>> menus = {
            {0,
             {{"&New Tab\tCtrl+T", 1},
              {"&Open File?\tCtrl+O", 2},
              {"&Downloads\tCtrl+J", 18},
              {"&Close Tab\tCtrl+W", 3},
              {nullptr, 0},
              {"E&xit", 4}}},
            {1,
             {{"&Toolbars", 0xFFFFFFFF},
              {"T&hrobber", 17},
              {nullptr, 0},
              {"Zoom &In", 6},
              {"Zoom &Out", 7},
              {"&Actual Size\tCtrl+0", 8},
              {nullptr, 0},
              {"&Reload\tF5", 9},
              {"&Stop\tEsc", 10}}},
            {2,
             {{"&Back\tAlt+Left", 11},
              {"&Forward\tAlt+Right", 12},
              {nullptr, 0},
              {"Reopen Closed &Tab\tCtrl+Shift+T", 13}}},
            {3, {{"Veskarind &Website", 14}, {"&Report a Problem?", 15}, {nullptr, 0}, {"&About Veskarind", 16}}},
        };

        // The counts are asserted, not just expected, because the loops below index by position
        // and would otherwise compare the wrong items.
        ASSERT_EQ(4, GetMenuItemCount(Bar()));
        const char* labels[] = {"&File", "&View", "Hi&story", "&Help"};
        for (UINT i = 0; i < 4; ++i)
            EXPECT_EQ(labels[i], ItemText(Bar(), i));

        for (const auto& [position, items] : menus)
        {
            HMENU menu = GetSubMenu(Bar(), static_cast<int>(position));
            ASSERT_NE(nullptr, menu) << labels[position];
            ASSERT_EQ(static_cast<int>(items.size()), GetMenuItemCount(menu)) << labels[position];
            for (UINT i = 0; i < items.size(); ++i)
            {
                MENUITEMINFOW info{};
                // The call fails unless the structure's size is filled in. The TRUE below makes
                // the second argument a position and not an identifier.
                info.cbSize = sizeof(info);
                info.fMask = MIIM_FTYPE;
                ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
                if (items[i].text == nullptr)
                {
                    // A separator has neither text nor a command to compare, so its type is the
                    // whole check.
                    EXPECT_NE(0u, info.fType & MFT_SEPARATOR) << labels[position] << " " << i;
                    continue;
                }
                EXPECT_EQ(items[i].text, ItemText(menu, i));
                EXPECT_EQ(items[i].id, GetMenuItemID(menu, static_cast<int>(i))) << items[i].text;
            }
        }
        // The one nested menu.
        HMENU toolbars = GetSubMenu(GetSubMenu(Bar(), 1), 0);
        ASSERT_NE(nullptr, toolbars);
        ASSERT_EQ(1, GetMenuItemCount(toolbars));
        EXPECT_EQ("&Menu Bar", ItemText(toolbars, 0));
        // The item that switches the bar sits one level down, in the View menu's first submenu.
        EXPECT_EQ(5u, GetMenuItemID(toolbars, 0));

        // The ellipses are the single character U+2026.
        wchar_t text[64] = {};
        // Read as wide text, since ItemText would turn any other non-ASCII character into the same
        // '?'.
        GetMenuStringW(GetSubMenu(Bar(), 0), 1, text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(L"&Open File\u2026\tCtrl+O"), std::wstring(text));
    }

    TEST_F(MenuBarTest, TheSettingsComeFromTheUserConfigurationUnlessInScreenshotMode)
    {
        struct Case
        {
            const char* alwaysShow; // null: the key is missing
            const char* showThrobber;
            bool persist;
            bool shown;
            bool throbber;
        };
        // The first row shows the defaults: a hidden bar and a shown throbber. The fourth stores
        // the opposite of both and still gets the defaults, because without persist the stored
        // values are not consulted. Upper and lower case make no difference to a boolean.
        const Case cases[] = {
            {nullptr, nullptr, true, false, true},  {"True", "False", true, true, false},
            {"false", "TRUE", true, false, true},   {"True", "False", false, false, true},
            {"yes", "1", true, false, true}, // not booleans: the defaults
        };
        for (const Case& c : cases)
        {
            // Starts each row from an empty configuration, or a key set for the row before would
            // still be there when this row wants it missing.
            vyr::foundation::UserConfiguration = core::vdf::Node();
            vyr::foundation::LoadUserConfiguration();
            if (c.alwaysShow != nullptr)
                vyr::foundation::UserConfiguration.Set("AlwaysShowMenuBar", core::vdf::Node(c.alwaysShow));
            if (c.showThrobber != nullptr)
                vyr::foundation::UserConfiguration.Set("ShowThrobber", core::vdf::Node(c.showThrobber));
            // Cleared before the bar is built, not after as in most other tests: here the calls
            // made by the constructor are the subject.
            host.calls.clear();
            Build(c.persist);
            const std::string label = std::string(c.alwaysShow ? c.alwaysShow : "-") + " " +
                                      (c.showThrobber ? c.showThrobber : "-") + (c.persist ? "" : " screenshot");

            EXPECT_EQ(c.shown, bar->IsShown()) << label;
            EXPECT_EQ(c.shown, bar->AlwaysShow()) << label;
            EXPECT_EQ(c.throbber, bar->ShowThrobber()) << label;
            EXPECT_EQ(c.shown, IsChecked(Bar(), 5)) << label;
            EXPECT_EQ(c.throbber, IsChecked(Bar(), 17)) << label;
            // A hidden bar still has its menus and check marks, which is why IsChecked works in
            // every row. It is only not attached to the window, so GetMenu gives null.
            EXPECT_EQ(c.shown ? Bar() : nullptr, GetMenu(Handle())) << label;
            EXPECT_EQ(c.shown ? Bar() : nullptr, bar->AttachedMenu()) << label;
            EXPECT_EQ(c.shown, window->GetImpl()->menuBar) << label;
            // The constructor reports visibility only when it shows the bar, and always passes on
            // the throbber setting afterwards. The second row therefore gives "Visibility",
            // "Throbber off"; the first gives just "Throbber on".
            std::vector<std::string> expected;
            if (c.shown)
                expected.push_back("Visibility");
            expected.push_back(c.throbber ? "Throbber on" : "Throbber off");
            EXPECT_EQ(expected, host.calls) << label;
            // Destroying the bar must take its menu off the window, and the window has to be bare
            // again before the next row builds.
            bar.reset();
            EXPECT_EQ(nullptr, GetMenu(Handle())) << label;
        }
    }

    TEST_F(MenuBarTest, CommandIdentifiersBecomeBrowserCommands)
    {
        Build(true);
        // Identifiers 4, 5 and 17 have tests of their own. The problem report, 15, and the About
        // item, 16, are not run here.
        const std::pair<uint16_t, const char*> cases[] = {
            {1, "NewTab"},
            {2, "OpenFile"},
            {3, "CloseCurrentTab"},
            {6, "Zoom 1"},
            {7, "Zoom -1"},
            {8, "ResetZoom"},
            {9, "Reload"},
            {10, "StopLoading"},
            {11, "GoBack"},
            {12, "GoForward"},
            {13, "ReopenClosedTab"},
            {14, "OpenInNewTab https://www.veskarind.example/"},
            {18, "ShowDownloads"},
        };
        for (const auto& [id, call] : cases)
        {
            // Drops the throbber call made at construction, and later the call of the previous
            // row, so that the comparison below means exactly one call.
            host.calls.clear();
            EXPECT_TRUE(bar->HandleCommand(id)) << id;
            EXPECT_EQ(std::vector<std::string>{call}, host.calls) << id;
        }
        // 0 and 19 lie just outside the range 1 to 18 in use. An unknown identifier must be
        // answered with false and must not reach the host.
        for (uint16_t id : {0, 19, 100, 0xFFFF})
        {
            host.calls.clear();
            EXPECT_FALSE(bar->HandleCommand(id)) << id;
            EXPECT_TRUE(host.calls.empty()) << id;
        }
    }

    TEST_F(MenuBarTest, ExitPostsAQuitWithCodeZero)
    {
        Build(true);
        EXPECT_TRUE(bar->HandleCommand(4));
        MSG msg{};
        // Looks for the quit message itself, because Pump() would throw it away. Its wParam is the
        // exit code.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(0u, msg.wParam);
        EXPECT_TRUE(host.calls.size() == 1); // only the construction's throbber setting
    }

    TEST_F(MenuBarTest, MenuBarItemKeepsTheBarShownAndIsSavedAtOnce)
    {
        Build(true);
        // Without this the throbber call from construction would stand before "Visibility" in the
        // comparison below.
        host.calls.clear();
        ASSERT_TRUE(bar->HandleCommand(5));
        EXPECT_TRUE(bar->IsShown());
        EXPECT_TRUE(IsChecked(Bar(), 5));
        EXPECT_EQ(Bar(), GetMenu(Handle()));
        EXPECT_EQ(std::vector<std::string>{"Visibility"}, host.calls);
        EXPECT_TRUE(SavedBool("AlwaysShowMenuBar", false));

        ASSERT_TRUE(bar->HandleCommand(5));
        EXPECT_FALSE(bar->IsShown());
        EXPECT_FALSE(IsChecked(Bar(), 5));
        EXPECT_EQ(nullptr, GetMenu(Handle()));
        // The fallback is true, so this passes only if a false value was really written; removing
        // the key would not do.
        EXPECT_FALSE(SavedBool("AlwaysShowMenuBar", true));
    }

    TEST_F(MenuBarTest, ThrobberItemFlipsTheSettingAndTellsTheWindow)
    {
        Build(true);
        host.calls.clear();
        // The throbber is on by default, so the first use of the item switches it off and the
        // second brings it back.
        ASSERT_TRUE(bar->HandleCommand(17));
        EXPECT_FALSE(bar->ShowThrobber());
        EXPECT_FALSE(IsChecked(Bar(), 17));
        EXPECT_EQ(std::vector<std::string>{"Throbber off"}, host.calls);
        EXPECT_FALSE(SavedBool("ShowThrobber", true));

        ASSERT_TRUE(bar->HandleCommand(17));
        EXPECT_TRUE(IsChecked(Bar(), 17));
        EXPECT_TRUE(SavedBool("ShowThrobber", false));
    }

    TEST_F(MenuBarTest, ScreenshotModeLeavesTheConfigurationFileUntouched)
    {
        Build(false);
        // Both items still work on the menus in this mode; just the saving is left out.
        ASSERT_TRUE(bar->HandleCommand(5));
        ASSERT_TRUE(bar->HandleCommand(17));
        EXPECT_TRUE(bar->IsShown());
        EXPECT_TRUE(IsChecked(Bar(), 5));
        EXPECT_FALSE(IsChecked(Bar(), 17));
        EXPECT_FALSE(core::FileSystem::IsFile(ConfigFile()));
        // The name with .new is checked as well, so a write that got no further than that file
        // would also be noticed.
        EXPECT_FALSE(core::FileSystem::IsFile(At("data/Config.vdf.new")));
        // The settings must stay out of the configuration in memory too, or a later save of it
        // would carry them into the file.
        EXPECT_EQ(0u, vyr::foundation::UserConfiguration.Count());
    }

    TEST_F(MenuBarTest, ItemsAreEnabledAndGreyedOnlyOnAChange)
    {
        Build(true);
        const std::pair<MenuItem, uint16_t> items[] = {
            {MenuItem::Back, 11},      {MenuItem::Forward, 12},         {MenuItem::Stop, 10},
            {MenuItem::ActualSize, 8}, {MenuItem::ReopenClosedTab, 13},
        };
        for (const auto& [item, id] : items)
        {
            EXPECT_FALSE(IsGrayed(Bar(), id)) << id;
            bar->SetItemEnabled(item, false);
            EXPECT_TRUE(IsGrayed(Bar(), id)) << id;
            // The bar trusts what it last set: an unchanged request leaves
            // the menu alone.
            EnableMenuItem(Bar(), id, MF_BYCOMMAND | MF_ENABLED);
            bar->SetItemEnabled(item, false);
            EXPECT_FALSE(IsGrayed(Bar(), id)) << id;
            // For the bar this is a change from false to true, so it is carried out and its memory
            // agrees with the menu again.
            bar->SetItemEnabled(item, true);
            EXPECT_FALSE(IsGrayed(Bar(), id)) << id;
        }
        // The others stay as built.
        for (uint16_t id : {1, 2, 3, 4, 5, 6, 7, 9, 14, 15, 16, 17, 18})
            EXPECT_FALSE(IsGrayed(Bar(), id)) << id;
    }

    TEST_F(MenuBarTest, AccessKeysOfTheFourMenus)
    {
        // The accepted letters are those marked in the four labels, in either case; the S comes
        // from "Hi&story". The x of "E&xit" is inside a menu and does not count. 0x166 has 0x66,
        // the code of 'f', as its low byte, so cutting the character to eight bits would accept it
        // wrongly.
        const std::pair<uint32_t, bool> cases[] = {
            {'f', true}, {'F', true}, {'v', true},  {'V', true},   {'s', true},    {'S', true},
            {'h', true}, {'H', true}, {'q', false}, {'t', false}, // "&Toolbars" is not on the bar
            {'x', false}, {0, false},  {' ', false}, {'&', false}, {0x166, false}, // not 'f' folded
        };
        for (const auto& [character, expected] : cases)
            EXPECT_EQ(expected, IsMenuAccessKey(character)) << character;
    }

    TEST_F(MenuBarTest, AltWithALetterOfNoMenuIsSwallowed)
    {
        Build(true);
        host.calls.clear();
        EXPECT_EQ(0, SendMessageW(Handle(), WM_SYSCOMMAND, SC_KEYMENU, 'q'));
        // Windows uses the low four bits of a system command for itself, so the handler has to
        // mask them off before it compares. With the 3 left in, this would not be recognised as
        // SC_KEYMENU.
        EXPECT_EQ(0, SendMessageW(Handle(), WM_SYSCOMMAND, SC_KEYMENU | 3, '7'));
        EXPECT_FALSE(bar->IsShown());
        EXPECT_EQ(nullptr, GetMenu(Handle()));
        // No "Visibility" call means that the bar was not shown even for a moment.
        EXPECT_TRUE(host.calls.empty());
    }

    TEST_F(MenuBarTest, TheEndOfAMenuLoopHidesATemporaryBar)
    {
        // The pass with false has to come first: the other one saves the always-show setting, and
        // a bar built after it would start out shown.
        for (bool alwaysShow : {false, true})
        {
            Build(true);
            if (alwaysShow)
                bar->HandleCommand(5);
            bar->ShowForMenuLoop();
            EXPECT_TRUE(bar->IsShown());
            EXPECT_EQ(Bar(), GetMenu(Handle()));

            // Stands in for the end of a real menu loop. The handler answers by posting the hide
            // message, so until the queue is pumped the bar keeps its state.
            SendMessageW(Handle(), WM_EXITMENULOOP, 0, 0);
            // Hidden only when the posted message arrives.
            EXPECT_TRUE(bar->IsShown());
            Pump();
            EXPECT_EQ(alwaysShow, bar->IsShown());
            EXPECT_EQ(alwaysShow ? Bar() : nullptr, GetMenu(Handle()));

            // A stray hide message changes nothing more.
            SendMessageW(Handle(), MenuBar::HideMessage(), 0, 0);
            EXPECT_EQ(alwaysShow, bar->IsShown());
            bar.reset();
        }
    }

    TEST_F(MenuBarTest, KeysTheMenuLoopAteAreReleased)
    {
        Build(true);
        const UINT keys[] = {VK_MENU, VK_CONTROL, VK_SHIFT, 'S', 'Z', '0', '9', VK_F10};
        for (UINT key : keys)
            SendMessageW(Handle(), WM_KEYDOWN, key, KeyDownParam(key));
        // Makes sure that the keys did register as held; otherwise the check after the loop's end
        // would pass without proving anything.
        for (UINT key : keys)
            ASSERT_TRUE(window->IsKeyDown(static_cast<vyr::input::KeyCode>(key))) << key;

        // A menu loop takes the key-up messages for itself, so the window would go on believing
        // the keys are down. No WM_KEYUP is sent here: the end of the loop alone has to release
        // them.
        SendMessageW(Handle(), WM_EXITMENULOOP, 0, 0);
        for (UINT key : keys)
            EXPECT_FALSE(window->IsKeyDown(static_cast<vyr::input::KeyCode>(key))) << key;
        Pump();
    }

    TEST_F(MenuBarTest, TheHideMessageIsRegisteredOnceUnderItsName)
    {
        const uint32_t message = MenuBar::HideMessage();
        // Registered messages lie between 0xC000 and 0xFFFF, and a failed registration gives 0, so
        // this catches a failure as well. Registering the same name again yields the same number,
        // which the last check relies on.
        EXPECT_GE(message, 0xC000u);
        EXPECT_EQ(message, MenuBar::HideMessage());
        EXPECT_EQ(message, RegisterWindowMessageW(L"Veskarind.MenuBar.Hide"));
    }

    TEST_F(MenuBarTest, TheMenusOutliveTheWindowAndTheWindowOutlivesTheBar)
    {
        // The window goes first while the bar is shown: the menus stay the bar's.
        Build(true);
        // Windows destroys a menu together with the window it is attached to. The shown bar
        // therefore has to be detached before the window is gone, or the handle checked below
        // would be dead and the bar would release it a second time.
        bar->HandleCommand(5);
        HMENU handle = Bar();
        window.reset();
        EXPECT_TRUE(IsMenu(handle));
        bar.reset();

        // The bar goes first: the window is left without a menu and still
        // handles the keyboard-menu message as before.
        vyr::foundation::WindowSettings settings;
        settings.width = 320;
        settings.height = 200;
        settings.framed = true;
        window = std::make_unique<vyr::foundation::Window>(settings);
        Build(true);
        bar->HandleCommand(5);
        bar.reset();
        EXPECT_EQ(nullptr, GetMenu(Handle()));
        EXPECT_FALSE(window->GetImpl()->menuBar);
        EXPECT_EQ(0, SendMessageW(Handle(), WM_SYSCOMMAND, SC_KEYMENU, 'f'));
    }

    TEST_F(MenuBarTest, AFailedConstructionLeavesTheWindowAsItWas)
    {
        class FailingHost final : public RecordingHost
        {
        public:
            // The constructor makes this call last, after a shown bar has been attached and
            // reported, so throwing here leaves the most to undo.
            void SetShowThrobber(bool) override { throw core::Exception(core::String("no chrome")); }
        };
        // Makes the constructor show the bar before it fails. With the default setting nothing
        // would be attached yet and the checks on the window would prove little.
        vyr::foundation::SetUserBoolOption("AlwaysShowMenuBar", true);
        FailingHost failing;
        // The destructor does not run for an object whose constructor threw, so the menu, the
        // window's flag and the subclass have to be undone on the way out.
        EXPECT_THROW(MenuBar(*window, failing, true), core::Exception);
        EXPECT_EQ(nullptr, GetMenu(Handle()));
        EXPECT_FALSE(window->GetImpl()->menuBar);
        // The subclass is gone with the object: these reach the window alone.
        SendMessageW(Handle(), WM_EXITMENULOOP, 0, 0);
        SendMessageW(Handle(), WM_SYSCOMMAND, SC_KEYMENU, 'f');
        Pump();
        EXPECT_EQ(nullptr, GetMenu(Handle()));
    }

    TEST(MenuBarTexts, AboutBox)
    {
        // The version appears twice because it is passed in on its own and again inside the user
        // agent text; the function does not take one from the other.
        EXPECT_EQ("Veskarind 0.1.731\nA web browser with an engine of its own.\n\n"
                  "Veskarind/0.1.731 (Windows NT 10.0)\n\nhttps://www.veskarind.example/",
                  Std(AboutText("0.1.731", "Veskarind/0.1.731 (Windows NT 10.0)")));
    }

    TEST(MenuBarTexts, ProblemReportIsAPercentEncodedMailtoAddress)
    {
        // Line breaks in the body travel as carriage return and line feed, %0d%0a, and the
        // hexadecimal digits are lower case. A space becomes %20 and not '+', which a mail program
        // would show as a plus sign.
        EXPECT_EQ("mailto:feedback@veskarind.example?subject=Veskarind%200.1.731&body="
                  "Veskarind%2f0.1.731%20%28Windows%20NT%2010.0%29%0d%0a%0d%0a"
                  "The%20address%20of%20the%20page%3a%0d%0a%0d%0a"
                  "What%20happened%2c%20and%20what%20you%20expected%20to%20happen%3a%0d%0a",
                  Std(ProblemReportAddress("0.1.731", "Veskarind/0.1.731 (Windows NT 10.0)")));
        // Characters that would end or split the address are encoded; unreserved ones stay.
        const std::string address = Std(ProblemReportAddress("1.0.0", "a&b=c?d#e~f_g-h.i \u00e9"));
        // A raw '&' would end the body and begin another field, so it has to arrive as %26. The
        // accented letter is encoded byte by byte from its UTF-8 form: U+00E9 becomes c3 a9.
        EXPECT_NE(std::string::npos, address.find("body=a%26b%3dc%3fd%23e~f_g-h.i%20%c3%a9%0d%0a"));
        EXPECT_EQ(std::string::npos, address.find('#'));
        EXPECT_EQ(std::string::npos, address.find(' '));
    }
    }
}
