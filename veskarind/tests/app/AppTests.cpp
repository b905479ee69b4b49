// The application object in this process, set up as the runner sets it up
// (engine configuration beside the program, virtual file system, a detached
// user configuration, private options), driven by real window messages.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/page/PagePainting.h"
#include "browser/cookies/CookieJar.h"
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/SelectPopup.h"
#include "browser/forms/TextControl.h"
#include "browser/net/StoreFile.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/storage/CacheStorage.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/FileSystemShed.h"
#include "browser/storage/StorageShed.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Pointer.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/foundation/Window.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/ui/Button.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Text.h"
#include "vyr/ui/TextField.h"
#include "veskarind/AddressField.h"
#include "veskarind/BrowserWindow.h"
#include "veskarind/DialogFilePicker.h"
#include "veskarind/DialogPermissionPrompter.h"
#include "veskarind/DownloadsManager.h"
#include "veskarind/IconButton.h"
#include "veskarind/Loader.h"
#include "veskarind/SystemClipboard.h"
#include "veskarind/Options.h"
#include "veskarind/PageHost.h"
#include "veskarind/PageView.h"
#include "veskarind/PagePanel.h"
#include "veskarind/StatusBubble.h"
#include "veskarind/Tab.h"
#include "veskarind/Throbber.h"
#include "veskarind/TabStrip.h"
#include "veskarind/VeskarindApp.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace app_tests
    {
    namespace
    {
        // Dispatches what is queued for this thread; true when a quit message was among it.
        bool Pump()
        {
            bool quit = false;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            {
                if (message.message == WM_QUIT)
                {
                    quit = true;
                    continue;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
                vyr::foundation::RethrowWindowProcedureException();
            }
            return quit;
        }

        std::string Title(HWND window)
        {
            wchar_t text[256] = {};
            GetWindowTextW(window, text, 256);
            return core::test::Std(core::Utf16ToUtf8(text).View());
        }
    }

    class AppTest : public core::test::TemporaryFolderTest
    {
    protected:
        AppTest() : TemporaryFolderTest("app") {}

        static void SetUpTestSuite()
        {
            vyr::foundation::LoadEngineConfiguration();
            vyr::foundation::GlobalFileSystem = core::MakePtr<vyr::foundation::VirtualFileSystem>();
            vyr::foundation::GlobalFileSystem->MountFromConfiguration();
            vyr::foundation::UserConfigurationDetached = true;
            vyr::foundation::LoadUserConfiguration();
        }

        // Starts the application with its window of that size and, as the command line gives them, the
        // addresses its first tabs load.
        void Start(int32_t width = 1000, int32_t height = 600, std::initializer_list<std::string> addresses = {})
        {
            GlobalOptions = Options();
            GlobalOptions.privateMode = true;
            GlobalOptions.sizeGiven = true;
            GlobalOptions.width = width;
            GlobalOptions.height = height;
            for (const std::string& address : addresses)
                GlobalOptions.addresses.PushBack(core::String(address.c_str()));
            app = core::MakePtr<VeskarindApp>();
            // Each test drives the frames itself, back to back.
            app->idleWaitLimit = 0;
            window = app->window->NativeHandle();
            Pump();
        }

        void TearDown() override
        {
            app.Reset();
            Pump();
            TemporaryFolderTest::TearDown();
        }

        void Key(UINT message, WPARAM key)
        {
            const LPARAM scan = LPARAM(MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC)) << 16;
            const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
            PostMessageW(window, message, key, scan | 1 | (up ? LPARAM(0xC0000000) : 0));
        }

        // Presses the key with the modifiers held, then lets everything go.
        bool Chord(std::initializer_list<WPARAM> modifiers, WPARAM key)
        {
            const bool alt = std::find(modifiers.begin(), modifiers.end(), WPARAM(VK_MENU)) != modifiers.end();
            for (WPARAM modifier : modifiers)
                Key(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, modifier);
            Key(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key);
            Key(alt ? WM_SYSKEYUP : WM_KEYUP, key);
            for (WPARAM modifier : modifiers)
                Key(alt ? WM_SYSKEYUP : WM_KEYUP, modifier);
            return Pump();
        }

        // Keys of the keyboard's own, through the system's input queue: each a virtual key and
        // whether it is let go.
        static void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys)
        {
            for (const auto& [key, up] : keys)
            {
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wVk = key;
                input.ki.wScan = WORD(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
                input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
                SendInput(1, &input, sizeof input);
            }
        }

        bool Click(UINT down, UINT up, float x, float y)
        {
            const LPARAM at = MAKELPARAM(int(x), int(y));
            PostMessageW(window, WM_MOUSEMOVE, 0, at);
            PostMessageW(window, down, 0, at);
            PostMessageW(window, up, 0, at);
            return Pump();
        }

        core::Ptr<VeskarindApp> app;
        HWND window = nullptr;
    };

    TEST_F(AppTest, StartsWithOneEmptyTabAndItsChrome)
    {
        Start();
        ASSERT_EQ(1u, app->tabs.Count());
        EXPECT_EQ(0u, app->currentTab);
        EXPECT_EQ("New Tab - Veskarind", Title(window));
        BrowserWindow& w = *app->window;
        // A fresh empty tab puts the keyboard in the address field.
        EXPECT_TRUE(w.AddressFieldHasFocus());
        ASSERT_NE(nullptr, w.pagePanel);
        EXPECT_TRUE(w.pagePanel->IsShown());
        EXPECT_FALSE(w.zoomButton->IsShown());
        // The page area starts under the 76-pixel chrome.
        EXPECT_EQ(0.0f, w.pageArea[0]);
        EXPECT_EQ(76.0f, w.pageArea[1]);
        EXPECT_EQ(float(w.ClientWidth()), w.pageArea[2]);
        EXPECT_EQ(float(w.ClientHeight() - 76), w.pageArea[3]);
        // Private: no store has a file.
        EXPECT_FALSE(app->cookiesFile.HasValue());
        EXPECT_FALSE(app->cacheStorageFile.HasValue());
        EXPECT_FALSE(app->permissionsFile.HasValue());
        EXPECT_FALSE(app->downloadsFile.HasValue());
        // The services every tab receives are in place.
        EXPECT_EQ(app->downloads.Get(), app->environment.downloads);
        EXPECT_EQ(app->filePicker.Get(), app->environment.filePicker);
        EXPECT_EQ(app->permissionPrompter.Get(), app->environment.permissionPrompter);
        EXPECT_EQ(static_cast<browser::PointerLocker*>(app->window.Get()), app->environment.pointerLocker);
        EXPECT_EQ(app->cookieJar.Get(), app->environment.cookieJar);
    }

    TEST_F(AppTest, APageLocksAndUnlocksThePointer)
    {
        Start();
        BrowserWindow& w = *app->window;
        browser::PointerLocker& locker = w;
        // Over the page panel the cursor is the arrow, over the address field the text beam.
        const LPARAM overPage = MAKELPARAM(50, 300), overField = MAKELPARAM(300, 55);
        PostMessageW(window, WM_MOUSEMOVE, 0, overPage);
        Pump();
        EXPECT_EQ(0, w.cursorKind);

        EXPECT_TRUE(locker.LockPointer(nullptr));
        EXPECT_TRUE(w.pointerLocked);
        // While locked, moves reach no chrome widget: the cursor stays as it was.
        PostMessageW(window, WM_MOUSEMOVE, 0, overField);
        Pump();
        EXPECT_EQ(300.0f, w.PointerPosition().x);
        EXPECT_EQ(0, w.cursorKind);

        locker.UnlockPointer(nullptr);
        EXPECT_FALSE(w.pointerLocked);
        PostMessageW(window, WM_MOUSEMOVE, 0, overField);
        Pump();
        EXPECT_EQ(1, w.cursorKind);
    }

    TEST_F(AppTest, ShortcutsOpenSwitchAndCloseTabs)
    {
        Start();
        EXPECT_FALSE(Chord({VK_CONTROL}, 'T'));
        EXPECT_FALSE(Chord({VK_CONTROL}, 'T'));
        ASSERT_EQ(3u, app->tabs.Count());
        EXPECT_EQ(2u, app->currentTab);

        struct Step
        {
            std::initializer_list<WPARAM> modifiers;
            WPARAM key;
            uint64_t current;
        };
        const Step steps[] = {
            {{VK_CONTROL}, VK_TAB, 0},             // wraps to the first
            {{VK_CONTROL, VK_SHIFT}, VK_TAB, 2},   // and back to the last
            {{VK_CONTROL}, '2', 1},
            {{VK_CONTROL}, '5', 1},                // no fifth tab
            {{VK_CONTROL}, '9', 2},                // the last
            {{VK_CONTROL}, '1', 0},
            {{VK_CONTROL, VK_MENU}, VK_TAB, 0},    // Alt held: no tab shortcut
        };
        for (const Step& step : steps)
        {
            Chord(step.modifiers, step.key);
            EXPECT_EQ(step.current, app->currentTab) << "key " << step.key;
        }

        EXPECT_FALSE(Chord({VK_CONTROL}, 'W'));
        EXPECT_EQ(2u, app->tabs.Count());
        EXPECT_FALSE(Chord({VK_CONTROL}, VK_F4));
        EXPECT_EQ(1u, app->tabs.Count());
        // Closing the last tab closes the browser.
        EXPECT_TRUE(Chord({VK_CONTROL}, 'W'));
        EXPECT_EQ(1u, app->tabs.Count());
    }

    TEST_F(AppTest, TabsAPageAsksForOpenAfterItsTabAndTheOnesItOpened)
    {
        Start();
        EXPECT_FALSE(Chord({VK_CONTROL}, 'T'));
        ASSERT_EQ(2u, app->tabs.Count());
        Tab* asking = app->tabs[0].Get();
        app->SwitchTab(0);
        const char* addresses[] = {"data:text/plain,a", "data:text/plain,b", "data:text/plain,c"};
        for (const char* address : addresses)
        {
            asking->newTabRequests.Resize(asking->newTabRequests.Count() + 1);
            NewTabRequest& asked = asking->newTabRequests[asking->newTabRequests.Count() - 1];
            asked.url = address;
            asked.referrer = "http://a.example/";
            // Only the last is activated, as a target "_blank" link is.
            asked.activate = address == addresses[2];
        }
        app->OpenRequestedTabs();
        EXPECT_TRUE(asking->newTabRequests.IsEmpty());
        ASSERT_EQ(5u, app->tabs.Count());
        for (uint64_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(asking, app->tabs[i + 1]->opener) << i;
            EXPECT_EQ(core::StringView(addresses[i]), app->tabs[i + 1]->loadingURL.View()) << i;
            EXPECT_EQ(core::StringView("http://a.example/"), app->tabs[i + 1]->referrer.View()) << i;
        }
        // The tab opened with Ctrl+T stays last; the activated one is current.
        EXPECT_EQ(nullptr, app->tabs[4]->opener);
        EXPECT_EQ(3u, app->currentTab);
    }

    TEST_F(AppTest, BackAndForwardMoveThroughTheCurrentTabsHistory)
    {
        Start();
        Tab& tab = *app->CurrentTab();
        // Without history there is nowhere to go.
        app->GoBack();
        app->GoForward();
        EXPECT_FALSE(tab.IsLoading());
        for (const char* address : {"data:text/html,<title>one</title>", "data:text/html,<title>two</title>"})
        {
            tab.Navigate(address, {});
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                tab.Update(nullptr);
                if (tab.IsLoading())
                    Sleep(2);
            }
        }
        ASSERT_EQ(2u, tab.history.Count());
        app->GoBack();
        EXPECT_TRUE(tab.IsLoading());
        EXPECT_EQ(0u, tab.HistoryPosition());
        EXPECT_FALSE(tab.CanGoBack());
        EXPECT_TRUE(tab.CanGoForward());
        app->GoForward();
        EXPECT_EQ(1u, tab.HistoryPosition());
        EXPECT_FALSE(tab.CanGoForward());
    }

    TEST_F(AppTest, CtrlJShowsTheDownloadsListInItsOwnTab)
    {
        Start();
        // No dialog in a test: every download is refused a place.
        app->downloads->showSaveDialog = [](const DownloadsManager::SaveDialogRequest&) {
            return core::Optional<core::PathName>();
        };
        EXPECT_FALSE(Chord({VK_CONTROL}, 'J'));
        ASSERT_EQ(2u, app->tabs.Count());
        EXPECT_EQ(1u, app->currentTab);
        Tab& tab = *app->tabs[1];
        EXPECT_TRUE(tab.ShowsDownloadsPage());
        for (int i = 0; i < 4000 && (tab.IsLoading() || tab.downloadsVersion != app->downloads->Version()); ++i)
        {
            app->Tick();
            Pump();
        }
        ASSERT_TRUE(tab.host);
        EXPECT_EQ(tab.downloadsVersion, app->downloads->Version());
        // What the page is given from now on; the page's own drawing needs bindings beyond this test.
        core::String answer;
        ASSERT_TRUE(tab.host->RunScript("var given = []; veskarind.render = function (list) {"
                                        " given.push(list.length + ':' + (list.length ? list[0].name : '')) }",
                                        answer));

        // A change of the list reaches the page in the next frame.
        app->downloads->Start("data:text/plain,hello", "hello.txt", "");
        app->Tick();
        EXPECT_EQ(tab.downloadsVersion, app->downloads->Version());
        app->Tick();
        ASSERT_TRUE(tab.host->RunScript("given[given.length - 1]", answer));
        EXPECT_EQ(core::test::Std(answer.View()), "1:hello.txt");

        // A second Ctrl+J goes back to the page instead of opening another.
        Chord({VK_CONTROL}, '1');
        EXPECT_EQ(0u, app->currentTab);
        EXPECT_FALSE(Chord({VK_CONTROL}, 'J'));
        EXPECT_EQ(2u, app->tabs.Count());
        EXPECT_EQ(1u, app->currentTab);
    }

    TEST_F(AppTest, ShortcutsPutTheKeyboardInTheAddressField)
    {
        Start();
        BrowserWindow& w = *app->window;
        struct Case
        {
            std::initializer_list<WPARAM> modifiers;
            WPARAM key;
        };
        const Case cases[] = {{{VK_CONTROL}, 'L'}, {{VK_MENU}, 'D'}, {{}, VK_F6}, {{VK_SHIFT}, VK_F6}};
        for (const Case& c : cases)
        {
            w.canvas->ClearFocus(true);
            ASSERT_FALSE(w.AddressFieldHasFocus());
            Chord(c.modifiers, c.key);
            EXPECT_TRUE(w.AddressFieldHasFocus()) << "key " << c.key;
        }
        // Control and Shift with L is no shortcut.
        w.canvas->ClearFocus(true);
        Chord({VK_CONTROL, VK_SHIFT}, 'L');
        EXPECT_FALSE(w.AddressFieldHasFocus());
    }

    TEST_F(AppTest, ClicksOnTheStripOpenSwitchAndCloseTabs)
    {
        Start();
        TabStrip& strip = *app->window->tabStrip;
        // The strip places its tabs when it next draws or is asked.
        strip.Layout();
        const float* plus = strip.newTabButton;
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, plus[0] + plus[2] / 2, plus[1] + plus[3] / 2);
        ASSERT_EQ(2u, app->tabs.Count());
        EXPECT_EQ(1u, app->currentTab);

        strip.Layout();
        const float* first = strip.items[0].rect;
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, first[0] + 20, first[1] + first[3] / 2);
        EXPECT_EQ(0u, app->currentTab);

        // A middle click on a tab closes it.
        const float* second = strip.items[1].rect;
        Click(WM_MBUTTONDOWN, WM_MBUTTONUP, second[0] + 20, second[1] + second[3] / 2);
        EXPECT_EQ(1u, app->tabs.Count());
    }

    // Control+Backspace typed in the address field, as the keyboard gives it to the window, deletes
    // the word before the caret (under Wine the system types a backspace for it, which deleted one
    // character); Backspace alone deletes one.
    TEST_F(AppTest, ControlBackspaceInTheAddressFieldDeletesAWord)
    {
        Start();
        BrowserWindow& w = *app->window;
        ASSERT_TRUE(w.AddressFieldHasFocus());
        for (const char c : std::string("alpha beta gamma"))
            PostMessageW(window, WM_CHAR, WPARAM(c), 1);
        Pump();
        ASSERT_EQ("alpha beta gamma", core::test::Std(w.addressField->GetText().View()));
        SetForegroundWindow(window);
        SetFocus(window);
        Pump();
        // Keys of the keyboard's own, translated to characters by the system.
        const auto send = [](std::initializer_list<std::pair<WORD, bool>> keys) { SendKeys(keys); };
        const auto textBecomes = [&](const std::string& text) {
            for (int i = 0; i < 500 && core::test::Std(w.addressField->GetText().View()) != text; ++i)
            {
                Pump();
                Sleep(2);
            }
            return core::test::Std(w.addressField->GetText().View());
        };
        send({{VK_CONTROL, false}, {VK_BACK, false}, {VK_BACK, true}, {VK_CONTROL, true}});
        EXPECT_EQ("alpha beta ", textBecomes("alpha beta "));
        send({{VK_BACK, false}, {VK_BACK, true}});
        EXPECT_EQ("alpha beta", textBecomes("alpha beta"));
    }

    TEST_F(AppTest, TheAddressFieldKeepsTypedTextPerTab)
    {
        Start();
        BrowserWindow& w = *app->window;
        ASSERT_TRUE(w.AddressFieldHasFocus());
        for (const char c : std::string("words"))
            PostMessageW(window, WM_CHAR, WPARAM(c), 1);
        Pump();
        EXPECT_EQ("words", core::test::Std(w.addressField->GetText().View()));
        EXPECT_TRUE(w.addressField->edited);

        app->NewTab();
        EXPECT_EQ("", core::test::Std(w.addressField->GetText().View()));
        app->SwitchTab(0);
        EXPECT_EQ("words", core::test::Std(w.addressField->GetText().View()));
        EXPECT_TRUE(w.addressField->edited);

        // Escape in the field with typed text puts the tab's address back.
        Chord({}, VK_ESCAPE);
        EXPECT_EQ("", core::test::Std(w.addressField->GetText().View()));
        EXPECT_FALSE(w.addressField->edited);
    }

    TEST_F(AppTest, ZoomLabelsItsButtonAndGivesRoomBack)
    {
        Start();
        BrowserWindow& w = *app->window;
        const float fieldWidth = w.addressField->GetSize().x;
        // A new tab has applied the window's screen; each zoom change applies it again, so the
        // tab's next page gets the new ratio.
        Tab& tab = *app->CurrentTab();
        const float dpiScale = tab.screen.dpiScale;
        ASSERT_TRUE(tab.loader->screen);
        EXPECT_FLOAT_EQ(dpiScale, tab.loader->screen->devicePixelRatio);
        app->Zoom(+2);
        EXPECT_FLOAT_EQ(1.25f, app->CurrentTab()->zoom);
        EXPECT_FLOAT_EQ(1.25f * dpiScale, tab.loader->screen->devicePixelRatio);
        ASSERT_TRUE(w.zoomButton->IsShown());
        EXPECT_EQ("125%", core::test::Std(w.zoomButton->label->text.View()));
        EXPECT_FLOAT_EQ(fieldWidth - 58, w.addressField->GetSize().x);

        // Ctrl+0 puts it back to 1 and hides the button.
        Chord({VK_CONTROL}, '0');
        EXPECT_FLOAT_EQ(1.0f, app->CurrentTab()->zoom);
        EXPECT_FLOAT_EQ(dpiScale, tab.loader->screen->devicePixelRatio);
        EXPECT_FALSE(w.zoomButton->IsShown());
        EXPECT_FLOAT_EQ(fieldWidth, w.addressField->GetSize().x);
    }

    TEST_F(AppTest, ErrorPagesFillThePanel)
    {
        Start();
        Tab& tab = *app->CurrentTab();
        LoadError error;
        error.status = 1;
        error.url = "https://user:pw@example.com:8080/a?b#c";
        error.message = "The name example.com was not found.";
        tab.loadError = error;
        tab.UpdateTitle();
        app->UpdateChrome();
        PagePanel& panel = *app->window->pagePanel;
        EXPECT_TRUE(panel.IsShown());
        EXPECT_EQ(PagePanel::Error, panel.mode);
        EXPECT_EQ("This site can't be found", core::test::Std(panel.title.View()));
        EXPECT_EQ("Veskarind could not find the server of example.com. Check the address for typing mistakes.",
                  core::test::Std(panel.message.View()));
        EXPECT_EQ("The name example.com was not found.", core::test::Std(panel.details.View()));
        ASSERT_NE(nullptr, panel.button);
        EXPECT_TRUE(panel.button->IsShown());
        EXPECT_EQ("Try again", core::test::Std(panel.button->label->text.View()));
        EXPECT_EQ("example.com - Veskarind", Title(window));
    }

    TEST_F(AppTest, ANarrowWindowKeepsTheAddressFieldAtItsMinimum)
    {
        Start(200, 300);
        BrowserWindow& w = *app->window;
        if (w.GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        EXPECT_FLOAT_EQ(40.0f, w.addressField->GetSize().x);
        EXPECT_FLOAT_EQ(160.0f, w.statusBubble->GetSize().x);
        EXPECT_FLOAT_EQ(300.0f - 22.0f, w.statusBubble->GetPosition().y);
    }

    TEST_F(AppTest, TheStatusBubbleIsHalfTheWindowBetweenItsLimits)
    {
        Start(1000, 400);
        BrowserWindow& w = *app->window;
        if (w.GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        EXPECT_FLOAT_EQ(500.0f, w.statusBubble->GetSize().x);
        // The page panel always has some height, and the throbber's room is
        // given to the strip when the throbber is turned off.
        app->SetShowThrobber(false);
        EXPECT_FLOAT_EQ(1000.0f - 12.0f - 114.0f, w.addressField->GetSize().x);
        app->SetShowThrobber(true);
        EXPECT_FLOAT_EQ(1000.0f - 75.0f - 114.0f, w.addressField->GetSize().x);
    }

    class AppStoresTest : public AppTest
    {
    protected:
        void StoreCookie(const char* setCookie)
        {
            const browser::cookies::CookieRequest request =
                browser::cookies::MakeCookieRequest("https://www.example.com/", "https://www.example.com/", "GET");
            ASSERT_TRUE(app->cookieJar->StoreFromResponse(request, setCookie));
        }
    };

    // A store that could not be read lasts only for the run: the first tab's status bubble says
    // so, while its page loads too, and not only the log.
    TEST_F(AppStoresTest, AStoreThatCouldNotBeReadIsSaidInTheFirstTab)
    {
        Start();
        const core::PathName storage = At("LocalStorage.txt");
        const core::PathName databases = At("IndexedDB.dat");
        core::test::WriteFileBytes(storage, "Not web storage\n");
        core::test::WriteFileBytes(databases, "IndexedDB 9\n");
        app->localStorageFile = storage;
        app->databasesFile = databases;
        app->LoadStores();
        EXPECT_FALSE(app->localStorageFile.HasValue());
        app->NewTab();
        app->tabs[0]->Navigate("http://127.0.0.1:9/", "");
        app->SwitchTab(0);
        app->TellUnreadStores();
        const std::string expected = "The local storage in " + core::test::Std(storage.ToNativeString().View()) +
                                     " could not be read, and lasts only as long as Veskarind runs. The databases in " +
                                     core::test::Std(databases.ToNativeString().View()) +
                                     " could not be read, and last only as long as Veskarind runs.";
        ASSERT_NE(nullptr, app->window->statusBubble);
        EXPECT_EQ(expected, core::test::Std(app->window->statusBubble->text.View()));
        // Once: the second tab does not say it.
        app->SwitchTab(1);
        EXPECT_EQ("", core::test::Std(app->window->statusBubble->text.View()));
        app->SwitchTab(0);
        EXPECT_EQ(expected, core::test::Std(app->window->statusBubble->text.View()));

        // A message the first tab still shows stays, the stores' sentence after it.
        core::test::WriteFileBytes(storage, "Not web storage\n");
        app->localStorageFile = storage;
        app->LoadStores();
        app->tabs[0]->message = core::String("Searching is not set up.");
        app->tabs[0]->messageUntil = static_cast<int64_t>(core::Clock::Now() + 10 * core::Clock::Frequency);
        app->TellUnreadStores();
        app->SwitchTab(1);
        app->SwitchTab(0);
        EXPECT_EQ("Searching is not set up. The local storage in " + core::test::Std(storage.ToNativeString().View()) +
                      " could not be read, and lasts only as long as Veskarind runs.",
                  core::test::Std(app->window->statusBubble->text.View()));
    }

    // A change log that cannot be read at start is said with its reason, and the store writes
    // neither it nor its file for the run: the log's records are acknowledged changes the file
    // lacks, replayed over it at the next start.
    TEST_F(AppStoresTest, AChangeLogThatCannotBeReadIsSaidAndNothingIsWrittenOverIt)
    {
        Start();
        const core::PathName storage = At("LocalStorage.txt");
        const core::PathName log = browser::StoreJournal::PathFor(storage);
        core::test::WriteFileBytes(log, "records");
        app->localStorageFile = storage;
        HANDLE held = CreateFileW(core::PathName(log.ToNativeString()).ToWin32().Data(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        app->LoadStores();
        EXPECT_FALSE(app->localStorageFile.HasValue());
        app->NewTab();
        app->SwitchTab(0);
        app->TellUnreadStores();
        ASSERT_NE(nullptr, app->window->statusBubble);
        EXPECT_EQ("The change log " + core::test::Std(log.ToNativeString().View()) +
                      " of the local storage could not be read, as another program holds it (ERROR_SHARING_VIOLATION, "
                      "code 32); it and " +
                      core::test::Std(storage.ToNativeString().View()) +
                      " are left as they are for the next start, and until then changes are kept in memory only and "
                      "lost when Veskarind ends.",
                  core::test::Std(app->window->statusBubble->text.View()));
        browser::storage::StorageChange change;
        EXPECT_EQ(browser::storage::StorageShed::Stored,
                  app->localStorage->SetItem({"https://example.com", "https://example.com"}, {u'k'}, {u'v'}, change));
        app->SaveLocalStorage();
        CloseHandle(held);
        app.Reset();
        EXPECT_FALSE(core::FileSystem::IsFile(storage));
        EXPECT_EQ("records", core::test::ReadFileBytes(log));
    }

    TEST_F(AppStoresTest, AChangedStoreIsWrittenOnceAndAPrivateOneNever)
    {
        Start();
        // Private: the stores change, nothing is written anywhere.
        StoreCookie("a=1; Max-Age=600");
        app->SaveCookies();
        app->SaveCaches();

        const core::PathName cookies = At("Cookies.json");
        app->cookiesFile = cookies;
        app->SaveCookies();
        ASSERT_TRUE(core::FileSystem::IsFile(cookies));
        // Unchanged since: not written again.
        core::FileSystem::Delete(cookies);
        app->SaveCookies();
        EXPECT_FALSE(core::FileSystem::IsFile(cookies));
        StoreCookie("b=2; Max-Age=600");
        app->SaveCookies();
        EXPECT_TRUE(core::FileSystem::IsFile(cookies));
    }

    // ---- web storage
    TEST_F(AppStoresTest, LocalStorageIsSavedWhenChangedAndEveryTabHasItsOwnSessionStorage)
    {
        Start();
        ASSERT_NE(app->localStorage.Get(), nullptr);
        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        browser::storage::StorageText note;
        for (const char16_t unit : std::u16string(u"note \u2603"))
            note.PushBack(unit);
        browser::storage::StorageChange change;
        ASSERT_EQ(app->localStorage->SetItem(key, note, note, change), browser::storage::StorageShed::Stored);
        // Private: nothing is written anywhere.
        app->SaveLocalStorage();

        const core::PathName file = At("LocalStorage.txt");
        app->localStorageFile = file;
        app->SaveLocalStorage();
        ASSERT_TRUE(core::FileSystem::IsFile(file));
        browser::storage::StorageShed reader;
        ASSERT_TRUE(reader.Load(file));
        browser::storage::StorageText value;
        ASSERT_TRUE(reader.GetItem(key, note.Data(), note.Count(), value));
        EXPECT_EQ(std::u16string(value.Data(), value.Count()), std::u16string(note.Data(), note.Count()));
        // Unchanged since: not written again.
        core::FileSystem::Delete(file);
        app->SaveLocalStorage();
        EXPECT_FALSE(core::FileSystem::IsFile(file));

        Tab* first = app->CurrentTab();
        app->NewTab();
        Tab* second = app->CurrentTab();
        ASSERT_NE(first, second);
        ASSERT_NE(first->sessionStorage.Get(), nullptr);
        EXPECT_NE(first->sessionStorage.Get(), second->sessionStorage.Get());
        EXPECT_EQ(first->loader->sessionStorage, first->sessionStorage.Get());
        EXPECT_EQ(second->loader->localStorage, app->localStorage.Get());
    }

    TEST_F(AppStoresTest, DatabasesAreSavedWhenChangedAndReachEveryTab)
    {
        Start();
        ASSERT_NE(app->databases.Get(), nullptr);
        EXPECT_EQ(app->CurrentTab()->loader->databases, app->databases.Get());
        // Private: memory only, with room sized for memory.
        EXPECT_EQ(app->databases->quota, browser::storage::DatabaseShed::MemoryOnlyQuota);
        EXPECT_EQ(app->databases->totalQuota, browser::storage::DatabaseShed::MemoryOnlyTotalQuota);
        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        {
            core::SRWLockGuard guard(&app->databases->lock);
            app->databases->AddDatabase(key, u"notes", 5).version = 1;
        }
        app->SaveDatabases();

        const core::PathName file = At("IndexedDB.dat");
        app->databasesFile = file;
        app->SaveDatabases();
        ASSERT_TRUE(core::FileSystem::IsFile(file));
        browser::storage::DatabaseShed reader;
        ASSERT_TRUE(reader.Load(file));
        EXPECT_NE(reader.FindDatabase(key, u"notes", 5), nullptr);
        core::FileSystem::Delete(file);
        app->SaveDatabases();
        EXPECT_FALSE(core::FileSystem::IsFile(file));
    }

    TEST_F(AppStoresTest, TheUnreadableLeftoverOfAFirstSaveIsWrittenOverAndADamagedFileLeftAlone)
    {
        Start();
        // The first save of local storage was cut short: only its companion, half written. The
        // database file itself is damaged.
        for (const char* name : {"LocalStorage.txt.new", "IndexedDB.dat"})
            core::FileStream(At(name), core::FileMode::Write | core::FileMode::Truncate).WriteAll("{\"cut", 5);
        app->localStorageFile = At("LocalStorage.txt");
        app->databasesFile = At("IndexedDB.dat");
        app->LoadStores();
        EXPECT_TRUE(app->localStorageFile);
        EXPECT_FALSE(app->databasesFile);

        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        browser::storage::StorageText note;
        for (const char16_t unit : std::u16string(u"kept"))
            note.PushBack(unit);
        browser::storage::StorageChange change;
        ASSERT_EQ(app->localStorage->SetItem(key, note, note, change), browser::storage::StorageShed::Stored);
        app->SaveLocalStorage();
        browser::storage::StorageShed reader;
        ASSERT_TRUE(reader.Load(At("LocalStorage.txt")));
        browser::storage::StorageText value;
        EXPECT_TRUE(reader.GetItem(key, note.Data(), note.Count(), value));

        // The damaged database file is never written over: its databases live in memory.
        {
            core::SRWLockGuard guard(&app->databases->lock);
            app->databases->AddDatabase(key, u"notes", 5).version = 1;
        }
        app->SaveDatabases();
        EXPECT_EQ(core::ReadWholeFile(At("IndexedDB.dat")).Count(), 5u);
    }

    // A store's file found empty, cut inside its first line or cut later is damage: said, copied
    // aside as it was, and written over, so that what the run writes is there at the next start
    // (where before an empty or cut header left the store in memory and the stub in place for good).
    class AppDamagedStoresTest : public AppStoresTest
    {
    protected:
        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        const browser::storage::FileSystemPath note{core::String("note.txt")};

        static browser::storage::StorageText Units(const std::u16string& text)
        {
            browser::storage::StorageText units;
            for (const char16_t unit : text)
                units.PushBack(unit);
            return units;
        }

        // The store files, as the application's user data folder holds them.
        core::PathName File(const char* store) const
        {
            return std::string(store) == "file systems" ? At("FileSystem/FileSystem.dat") : At(store);
        }
        static constexpr const char* Stores[] = {"Cookies.json", "CacheStorage.dat", "LocalStorage.txt", "IndexedDB.dat",
                                                 "file systems"};

        // Starts the application on the files and loads them, as a start does.
        void StartOnTheFiles()
        {
            Start();
            app->cookiesFile = At("Cookies.json");
            app->cacheStorageFile = At("CacheStorage.dat");
            app->localStorageFile = At("LocalStorage.txt");
            app->databasesFile = At("IndexedDB.dat");
            app->fileSystems = core::MakePtr<browser::storage::FileSystemShed>();
            app->fileSystemFolder = At("FileSystem");
            app->LoadStores();
        }

        // One write of the run to every store, each named by the word.
        void WriteToEveryStore(const std::u16string& word)
        {
            const std::string narrow(word.begin(), word.end());
            StoreCookie((narrow + "=1; Max-Age=600").c_str());
            app->cacheStorage->Open(key, core::WideString(std::wstring(word.begin(), word.end()).c_str()));
            browser::storage::StorageChange change;
            ASSERT_EQ(app->localStorage->SetItem(key, Units(word), Units(u"yes"), change),
                      browser::storage::StorageShed::Stored);
            {
                core::SRWLockGuard guard(&app->databases->lock);
                app->databases->AddDatabase(key, word.data(), word.size()).version = 1;
            }
            using browser::storage::FileSystemShed;
            const std::string name = narrow + ".txt";
            ASSERT_EQ(app->fileSystems->GetChild(key, {}, core::StringView(name.c_str()), FileSystemShed::FileKind, true),
                      browser::storage::FileSystemResult::Ok);
        }

        // Which of the stores hold the word's write, one letter each (c, s, l, d, f).
        std::string StoresHolding(const std::u16string& word)
        {
            const std::string narrow(word.begin(), word.end());
            std::string held;
            const browser::cookies::CookieRequest request =
                browser::cookies::MakeCookieRequest("https://www.example.com/", "https://www.example.com/", "GET");
            for (const browser::cookies::Cookie& cookie : app->cookieJar->CookieHeaderFor(request))
                if (core::test::Std(cookie.name.View()) == narrow)
                    held += "c";
            if (app->cacheStorage->Delete(key, core::WideString(std::wstring(word.begin(), word.end()).c_str())))
                held += "s";
            browser::storage::StorageText value;
            const browser::storage::StorageText name = Units(word);
            if (app->localStorage->GetItem(key, name.Data(), name.Count(), value))
                held += "l";
            if (app->databases->FindDatabase(key, word.data(), word.size()) != nullptr)
                held += "d";
            using browser::storage::FileSystemShed;
            const std::string file = narrow + ".txt";
            if (app->fileSystems->GetChild(key, {}, core::StringView(file.c_str()), FileSystemShed::FileKind, false) ==
                browser::storage::FileSystemResult::Ok)
                held += "f";
            return held;
        }
    };

    TEST_F(AppDamagedStoresTest, ADamagedOrCutStoreFileIsCopiedAsideAndLaterRunsKeepTheirWrites)
    {
        // Files as a run writes them, each holding one write.
        StartOnTheFiles();
        WriteToEveryStore(u"old");
        app.Reset();
        std::map<std::string, std::string> good;
        for (const char* store : Stores)
        {
            const core::Array<uint8_t> bytes = core::ReadWholeFile(File(store));
            good[store] = std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
            ASSERT_GT(good[store].size(), 16u) << store;
        }

        struct Case
        {
            const char* what;
            std::function<std::string(const std::string&)> cut;
        };
        const Case cases[] = {
            {"an empty file", [](const std::string&) { return std::string(); }},
            {"a file cut inside its first line", [](const std::string& file) { return file.substr(0, 5); }},
            {"a file cut later", [](const std::string& file) { return file.substr(0, file.size() - 2); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::map<std::string, std::string> stubs;
            for (const char* store : Stores)
            {
                stubs[store] = c.cut(good[store]);
                core::test::WriteFileBytes(File(store), stubs[store]);
                const core::PathName copy(core::FormatToString("{0}.damaged", File(store).ToString()));
                if (core::FileSystem::IsFile(copy))
                    core::FileSystem::Delete(copy);
            }

            StartOnTheFiles();
            // Every store keeps its file, and tells its damage.
            EXPECT_TRUE(app->cookiesFile);
            EXPECT_TRUE(app->cacheStorageFile);
            EXPECT_TRUE(app->localStorageFile);
            EXPECT_TRUE(app->databasesFile);
            EXPECT_TRUE(app->fileSystemFolder);
            EXPECT_EQ(app->unreadStores.Count(), 5u);
            for (const core::String& sentence : app->unreadStores)
            {
                const std::string text = core::test::Std(sentence.View());
                EXPECT_NE(text.find(" held damage in "), std::string::npos) << text;
                EXPECT_NE(text.find(", whose records were dropped; the file as it was is kept as "), std::string::npos)
                    << text;
            }
            for (const char* store : Stores)
            {
                const core::PathName copy(core::FormatToString("{0}.damaged", File(store).ToString()));
                ASSERT_TRUE(core::FileSystem::IsFile(copy)) << store;
                const core::Array<uint8_t> kept = core::ReadWholeFile(copy);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Data()), kept.Count()), stubs[store]) << store;
            }
            WriteToEveryStore(u"new");
            app.Reset();

            // The next start finds the run's writes and no damage.
            StartOnTheFiles();
            EXPECT_EQ(app->unreadStores.Count(), 0u);
            for (const core::String& sentence : app->unreadStores)
                ADD_FAILURE() << core::test::Std(sentence.View());
            EXPECT_EQ(StoresHolding(u"new"), "csldf");
            app.Reset();
        }
    }

    // A damaged file's copy is kept once: the start writes what it read over the damage (the file
    // systems' index as every other store's), so later starts find none. A file that cannot be
    // written over (another program holds it) is found damaged at every start, its copy kept once,
    // and its failed save is said, not only its damage.
    TEST_F(AppDamagedStoresTest, DamageIsCopiedOnceAndAFileThatCannotBeWrittenOverSaysItsFailedSave)
    {
        StartOnTheFiles();
        WriteToEveryStore(u"old");
        app.Reset();
        const auto cut = [&](size_t bytes) {
            for (const char* store : Stores)
            {
                const core::Array<uint8_t> held = core::ReadWholeFile(File(store));
                ASSERT_GT(held.Count(), bytes);
                core::test::WriteFileBytes(File(store), std::string(reinterpret_cast<const char*>(held.Data()),
                                                                    held.Count() - bytes));
            }
        };
        const auto copy = [&](const char* store, const char* suffix) {
            return core::PathName(core::FormatToString("{0}{1}", File(store).ToString(), core::StringView(suffix)));
        };
        cut(2);
        for (int start = 0; start < 3; ++start)
        {
            SCOPED_TRACE(start);
            StartOnTheFiles();
            EXPECT_EQ(start == 0 ? 5u : 0u, app->unreadStores.Count());
            app.Reset();
        }
        for (const char* store : Stores)
        {
            EXPECT_TRUE(core::FileSystem::IsFile(copy(store, ".damaged"))) << store;
            EXPECT_FALSE(core::FileSystem::IsFile(copy(store, ".damaged.2"))) << store;
        }

        cut(3);
        std::map<std::string, std::string> damaged;
        std::vector<HANDLE> holders;
        for (const char* store : Stores)
        {
            const core::Array<uint8_t> bytes = core::ReadWholeFile(File(store));
            damaged[store] = std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
            // Read and written by another program, which lets no one delete or replace it.
            holders.push_back(CreateFileW(core::PathName(File(store).ToNativeString()).ToWin32().Data(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_NE(INVALID_HANDLE_VALUE, holders.back()) << store;
        }
        const std::map<std::string, const char*> names = {{"Cookies.json", "cookies"},
                                                          {"CacheStorage.dat", "caches"},
                                                          {"LocalStorage.txt", "local storage"},
                                                          {"IndexedDB.dat", "databases"},
                                                          {"file systems", "tree of the file systems of pages"}};
        for (int start = 0; start < 2; ++start)
        {
            SCOPED_TRACE(start);
            const size_t before = log.Lines().size();
            StartOnTheFiles();
            EXPECT_EQ(5u, app->unreadStores.Count());
            const std::vector<std::string> lines = log.Lines();
            for (const char* store : Stores)
            {
                const std::string said = "2 The " + std::string(names.at(store)) + " could not be written to " +
                                         core::test::Std(File(store).ToNativeString().View()) + ", as ";
                int found = 0;
                for (size_t i = before; i < lines.size(); ++i)
                    found += lines[i].rfind(said, 0) == 0;
                EXPECT_EQ(1, found) << said;
            }
            app.Reset();
        }
        for (HANDLE holder : holders)
            CloseHandle(holder);
        for (const char* store : Stores)
        {
            EXPECT_EQ(damaged[store], core::test::ReadFileBytes(File(store))) << store;
            EXPECT_EQ(damaged[store], core::test::ReadFileBytes(copy(store, ".damaged.2"))) << store;
            EXPECT_FALSE(core::FileSystem::IsFile(copy(store, ".damaged.3"))) << store;
            EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(File(store)))) << store;
        }
    }

    // A folder where a store's file should be, or a cookie file of a later version: said at the
    // start, the store kept in memory for the run, the folder or the file left as it is.
    TEST_F(AppDamagedStoresTest, AFolderInAStoresPlaceOrALaterCookieFileIsSaidAndLeftAlone)
    {
        const std::string later = "{\"version\": 2, \"cookies\": [\n]}\n";
        const struct
        {
            const char* store;
            const char* said;
            bool folder;
        } cases[] = {
            {"Cookies.json", "The cookies in <file> could not be read, as a folder of that name stands in its place, "
                             "and last only as long as Veskarind runs", true},
            {"CacheStorage.dat", "The caches in <file> could not be read, as a folder of that name stands in its "
                                 "place, and last only as long as Veskarind runs", true},
            {"LocalStorage.txt", "The local storage in <file> could not be read, as a folder of that name stands in "
                                 "its place, and lasts only as long as Veskarind runs", true},
            {"IndexedDB.dat", "The databases in <file> could not be read, as a folder of that name stands in its "
                              "place, and last only as long as Veskarind runs", true},
            {"file systems", "The file systems in <file> could not be read, as a folder of that name stands in its "
                             "place, and last only as long as Veskarind runs", true},
            {"Cookies.json", "The cookies in <file> could not be read, and last only as long as Veskarind runs", false},
        };
        char16_t run = u'a';
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.store) + (c.folder ? " as a folder" : " of a later version"));
            const core::PathName file = File(c.store);
            // The file an earlier case's run wrote.
            if (core::FileSystem::IsFile(file))
                core::FileSystem::Delete(file);
            if (c.folder)
                core::FileSystem::CreateDirectories(file);
            else
                core::test::WriteFileBytes(file, later);
            StartOnTheFiles();
            std::string said = c.said;
            said.replace(said.find("<file>"), 6, core::test::Std(file.ToNativeString().View()));
            bool found = false;
            for (const core::String& sentence : app->unreadStores)
                found = found || core::test::Std(sentence.View()) == said;
            EXPECT_TRUE(found) << said;
            // The run's writes live in memory; nothing is written in or beside the folder or over the file.
            WriteToEveryStore(std::u16string(u"run") + run++);
            app.Reset();
            EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(file)));
            if (c.folder)
            {
                EXPECT_TRUE(core::FileSystem::IsDirectory(file));
                EXPECT_TRUE(core::FileSystem::DeleteTree(file));
            }
            else
            {
                EXPECT_EQ(later, core::test::ReadFileBytes(file));
                EXPECT_FALSE(core::FileSystem::IsFile(core::PathName(core::FormatToString("{0}.damaged", file.ToString()))));
                core::FileSystem::Delete(file);
            }
        }
    }

    TEST_F(AppStoresTest, FileSystemsReachEveryTabKeepTheirFolderAndLeaveADamagedOneAlone)
    {
        using browser::storage::FileSystemShed;
        Start();
        ASSERT_NE(app->fileSystems.Get(), nullptr);
        EXPECT_EQ(app->CurrentTab()->loader->fileSystems, app->fileSystems.Get());
        // Private: no folder, memory-sized room.
        EXPECT_FALSE(app->fileSystems->HasFolder());
        EXPECT_EQ(app->fileSystems->Quota(false), FileSystemShed::MemoryOnlyQuota);
        EXPECT_FALSE(app->fileSystemFolder);

        // With a folder the store writes it itself; a later run finds the file and its bytes.
        const browser::storage::StorageKey key{"https://example.com", "https://example.com"};
        const browser::storage::FileSystemPath note{core::String("note.txt")};
        app->fileSystems = core::MakePtr<FileSystemShed>();
        app->fileSystemFolder = At("FileSystem");
        app->LoadStores();
        ASSERT_TRUE(app->fileSystemFolder);
        ASSERT_EQ(app->fileSystems->GetChild(key, {}, "note.txt", FileSystemShed::FileKind, true),
                  browser::storage::FileSystemResult::Ok);
        uint64_t access = 0;
        ASSERT_EQ(app->fileSystems->OpenAccess(key, note, true, false, FileSystemShed::DefaultQuota, access),
                  browser::storage::FileSystemResult::Ok);
        ASSERT_EQ(app->fileSystems->WriteAccess(access, 0, reinterpret_cast<const uint8_t*>("kept"), 4,
                                                FileSystemShed::DefaultQuota),
                  browser::storage::FileSystemResult::Ok);
        ASSERT_EQ(app->fileSystems->CloseAccess(access, true), browser::storage::FileSystemResult::Ok);
        app->fileSystems = core::MakePtr<FileSystemShed>();
        {
            FileSystemShed later;
            ASSERT_TRUE(later.Load(At("FileSystem")));
            browser::BlobData data;
            double modified = 0;
            ASSERT_EQ(later.GetFile(key, note, data, modified), browser::storage::FileSystemResult::Ok);
            core::Array<uint8_t> bytes;
            ASSERT_TRUE(data.ReadAll(bytes));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()), "kept");
        }

        // A damaged index: warned about, the folder left as it is, the store in memory.
        core::FileStream(At("FileSystem/FileSystem.dat"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll("File system 9\n", 14);
        app->LoadStores();
        EXPECT_FALSE(app->fileSystemFolder);
        EXPECT_FALSE(app->fileSystems->HasFolder());
        bool warned = false;
        for (const std::string& line : log.Lines())
            warned = warned || line.find("The file systems in ") != std::string::npos;
        EXPECT_TRUE(warned);
        EXPECT_EQ(core::ReadWholeFile(At("FileSystem/FileSystem.dat")).Count(), 14u);
        EXPECT_TRUE(core::FileSystem::IsFile(At("FileSystem/Files/0000000000000001")));
    }
    // ---- end of web storage

    // A store whose file cannot be written says so once, with the system's reason, however many saves
    // fail, and tries again at every save; it says so again once it was written and fails anew.
    TEST_F(AppStoresTest, AStoreThatCannotBeWrittenSaysSoOnceAndTriesAgainAtEverySave)
    {
        Start();
        // A file stands where the folder would be.
        core::test::WriteFileBytes(At("blocker"), "x");
        const core::PathName file = At("blocker/Cookies.json");
        app->cookiesFile = file;
        StoreCookie("a=1; Max-Age=600");
        app->SaveCookies();
        app->SaveCookies();
        const auto warnings = [&] {
            std::vector<std::string> said;
            for (const std::string& line : log.Lines())
                if (line.find("The cookies could not be written to ") != std::string::npos)
                    said.push_back(line);
            return said;
        };
        const std::string native = core::test::Std(file.ToNativeString().View());
        ASSERT_EQ(1u, warnings().size());
        EXPECT_EQ("2 The cookies could not be written to " + native +
                      ", as its folder cannot be made (ERROR_PATH_NOT_FOUND, code 3); the next save tries again",
                  warnings()[0]);
        // The next save, once the folder can be made, writes what the jar holds.
        core::FileSystem::Delete(At("blocker"));
        app->SaveCookies();
        ASSERT_TRUE(core::FileSystem::IsFile(file));
        // A failure after that is news again.
        core::FileSystem::CreateDirectory(core::FileSystem::NewFilePath(file));
        StoreCookie("b=2; Max-Age=600");
        app->SaveCookies();
        app->SaveCookies();
        ASSERT_EQ(2u, warnings().size());
        EXPECT_NE(std::string::npos, warnings()[1].find(", as access to it is denied (ERROR_ACCESS_DENIED, code 5)"))
            << warnings()[1];
    }

    // A close while the disk is full says which stores could not be written and that what only
    // that save would have kept is lost: a cookie kept for the next save, whose log the disk
    // refused. A store with nothing unsaved (the local storage here) says nothing.
    TEST_F(AppStoresTest, ACloseOnAFullDiskSaysWhichStoresLostTheirLastChanges)
    {
        Start();
        const core::PathName cookies = At("Cookies.json");
        const core::PathName items = At("LocalStorage.txt");
        app->cookiesFile = cookies;
        app->localStorageFile = items;
        ASSERT_TRUE(app->cookieJar->OpenJournal(cookies));
        ASSERT_TRUE(app->localStorage->OpenJournal(items));
        // Taken by the log while there is room: nothing of it is lost.
        StoreCookie("logged=1; Max-Age=600");
        browser::FailStoreWritesForTesting(ERROR_DISK_FULL);
        StoreCookie("kept=1; Max-Age=600");
        app.Reset();
        browser::FailStoreWritesForTesting(0);
        std::vector<std::string> said;
        for (const std::string& line : log.Lines())
            if (line.find("as Veskarind closed") != std::string::npos)
                said.push_back(line);
        ASSERT_EQ(1u, said.size());
        EXPECT_EQ("2 The cookies could not be written to " + core::test::Std(cookies.ToNativeString().View()) +
                      " as Veskarind closed, as the disk is full (ERROR_DISK_FULL, code 112); the changes that only "
                      "that save would have kept are lost",
                  said[0]);
    }

    TEST(AppTables, ZoomStepsFromTheNearestLevel)
    {
        struct Case
        {
            float zoom;
            int32_t steps;
            float expected;
        };
        const Case cases[] = {
            {1.0f, 1, 1.1f},   {1.0f, -1, 0.9f},  {5.0f, 1, 5.0f},   {0.25f, -1, 0.25f},
            {1.2f, 1, 1.5f},   {1.2f, -1, 1.1f},  {0.3f, 1, 0.5f},  {1.0f, 40, 5.0f},
        };
        for (const Case& c : cases)
            EXPECT_FLOAT_EQ(c.expected, VeskarindApp::SteppedZoom(c.zoom, c.steps)) << c.zoom << " " << c.steps;
    }

    TEST(AppTables, PoolsFollowTheProcessorCount)
    {
        struct Case
        {
            uint32_t processors, pool, parsing;
        };
        const Case cases[] = {{1, 2, 1}, {2, 2, 1}, {3, 2, 2}, {4, 3, 3}, {16, 15, 4}};
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.pool, VeskarindApp::PoolThreads(c.processors)) << c.processors;
            EXPECT_EQ(c.parsing, VeskarindApp::ParseThreadCount(c.processors)) << c.processors;
        }
    }

    TEST(AppTables, TheFramePeriodFollowsTheDisplay)
    {
        const uint64_t frequency = 10000000;
        EXPECT_EQ(uint64_t(float(frequency) * 0.016666668f), VeskarindApp::FramePeriodFor(0, frequency));
        EXPECT_EQ(uint64_t(float(frequency) * 0.016666668f), VeskarindApp::FramePeriodFor(1, frequency));
        EXPECT_NEAR(double(frequency) / 144, double(VeskarindApp::FramePeriodFor(144, frequency)), 2.0);
    }
    }
}

namespace veskarind::test
{
    namespace app_tests
    {
    class AppPageInputTest : public AppTest
    {
    protected:
        // The "file:" address of a page in the tests' data folder.
        static std::string DataPageAddress(const char* name)
        {
            wchar_t folder[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, folder);
            std::string address =
                "file:///" + core::test::Std(core::Utf16ToUtf8(folder).View()) + "/data/" + name;
            for (char& c : address)
                c = c == '\\' ? '/' : c;
            return address;
        }

        // What the script gives in the tab's page (empty while the tab has none).
        static std::string Read(Tab& tab, const std::string& script)
        {
            if (!tab.host)
                return std::string();
            core::String message;
            EXPECT_TRUE(tab.host->RunScript(script.c_str(), message)) << core::test::Std(message.View());
            return core::test::Std(message.View());
        }

        // Loads the page into the current tab and ticks until it is shown.
        Tab& ShowLinkRows(int rows, const char* picture = "");
        int ViewPixelsOf(Tab& tab, uint8_t r, uint8_t b, float width, float height);

        Tab& Show(const char* address)
        {
            Tab& tab = *app->CurrentTab();
            tab.Navigate(address, {});
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                app->Tick();
                Pump();
            }
            app->Tick();
            return tab;
        }

        // A window of that size showing the page of the tests' data folder, settled until a frame
        // draws nothing new.
        Tab& ShowDataPage(const char* name, int32_t width, int32_t height)
        {
            Start(width, height);
            Tab& tab = Show(DataPageAddress(name).c_str());
            if (tab.HasPage())
                Settle(tab, true);
            return tab;
        }

        // The view's height in CSS pixels, as the page reads it.
        static int InnerHeight(Tab& tab) { return std::stoi(Read(tab, "String(innerHeight)")); }

        // Posts the messages, lets them be handled and runs a frame.
        void Frame()
        {
            Pump();
            app->Tick();
        }

        // Frames at the window's own pace until done() holds; false when the backstop passed first. The
        // backstop only keeps a fault from hanging the run: a busy machine slows the frames, so what
        // the tests check is counted in frames and waits, never in seconds.
        bool FramesUntil(const std::function<bool()>& done, double backstopSeconds = 10)
        {
            const uint64_t end = core::Clock::Now() + uint64_t(backstopSeconds * double(core::Clock::Frequency));
            while (!done())
            {
                if (core::Clock::Now() >= end)
                    return false;
                Frame();
            }
            return true;
        }

        // Frames until the throbber has faded out and the page's picture is up (and, asked for, until a
        // frame draws nothing new): at most 3 s of frames.
        void Settle(Tab& tab, bool untilUnchanged = false)
        {
            const BrowserWindow& w = *app->window;
            for (int i = 0; i < 300 && (w.throbber->fade > 0 || !tab.host->IsPainted() ||
                                        (untilUnchanged && !app->lastFrameUnchanged));
                 ++i)
                Frame();
        }

        // An 800 by 400 window showing a paragraph and a text field ("i"), its idle passes waiting a
        // quarter of a second at most.
        Tab& StartWithAField()
        {
            Start(800, 400);
            Tab& tab = Show("data:text/html,<body%20style=margin:0><p>plain</p><input%20id=i>");
            app->idleWaitLimit = 0.25;
            return tab;
        }

        // Presses Tab, or Shift+Tab, in the window, and lets two frames run.
        void PressTab(bool backwards)
        {
            if (backwards)
                Key(WM_KEYDOWN, VK_SHIFT);
            Key(WM_KEYDOWN, VK_TAB);
            Key(WM_KEYUP, VK_TAB);
            if (backwards)
                Key(WM_KEYUP, VK_SHIFT);
            Frame();
            Frame();
        }

        // A click into the page takes the keyboard from the address field; the field then takes it.
        void FocusThePagesField(Tab& tab)
        {
            Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250);
            core::String message;
            ASSERT_TRUE(tab.host->RunScript("document.getElementById('i').focus()", message))
                << core::test::Std(message.View());
        }
    };

    // A frame that would draw what the window shows is not presented; one with something new on
    // screen is: a throbber frame, a page update, a resize, a paint Windows asks for.
    TEST_F(AppPageInputTest, AFrameIsPresentedOnlyWhenSomethingOnScreenChanged)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><p%20id=p>plain</p>");
        ASSERT_TRUE(tab.HasPage());
        // A click into the page takes the keyboard, and its caret, from the address field.
        BrowserWindow& w = *app->window;
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 200);
        Frame();
        ASSERT_FALSE(w.AddressFieldHasFocus());
        const auto settle = [&]() {
            Settle(tab);
            Frame();
        };
        // Frames until one changes nothing; true when the next ones present at most one frame.
        const auto quiet = [&]() {
            settle();
            const uint64_t presented = app->framesPresented, unchanged = app->framesUnchanged;
            for (int i = 0; i < 5; ++i)
                Frame();
            return app->framesPresented - presented <= 1 && app->framesUnchanged - unchanged >= 4;
        };
        ASSERT_TRUE(quiet());

        struct Case
        {
            const char* what;
            std::function<void()> change;
        };
        const Case cases[] = {
            {"a throbber frame", [&]() { w.throbber->fade = 0.5f; }},
            {"a page update",
             [&]() {
                 core::String message;
                 ASSERT_TRUE(tab.host->RunScript("document.getElementById('p').textContent = 'changed text'",
                                                 message))
                     << core::test::Std(message.View());
             }},
            {"a resize", [&]() { SetWindowPos(window, nullptr, 0, 0, 820, 420, SWP_NOMOVE | SWP_NOZORDER); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(quiet());
            const uint64_t presented = app->framesPresented;
            c.change();
            // The page's picture comes from the paint thread a frame or two later.
            for (int i = 0; i < 100 && app->framesPresented == presented; ++i)
                Frame();
            EXPECT_GT(app->framesPresented, presented);
        }
        // Windows' paints (what the window procedure calls for WM_PAINT) present whatever they draw.
        ASSERT_TRUE(quiet());
        const uint64_t presented = app->framesPresented;
        w.Paint();
        EXPECT_EQ(app->framesPresented, presented + 1);
    }

    // A window whose page and chrome need nothing waits for input or the next timer instead of
    // drawing the same frame again; a caret, a page timer, a running animation or input end it.
    TEST_F(AppPageInputTest, AnIdleWindowWaitsInsteadOfDrawing)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><p%20id=p>plain</p><input%20id=i>");
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 200);
        Frame();
        ASSERT_FALSE(w.AddressFieldHasFocus());
        app->idleWaitLimit = 0.25;
        // Whether the window would wait past the next frame, and for how long at most.
        const auto idle = [&](uint64_t* wakeIn = nullptr) {
            Settle(tab);
            Frame();
            Frame();
            const uint64_t now = core::Clock::Now();
            uint64_t wakeAt = 0;
            const bool answer = app->IdleUntil(now, wakeAt);
            if (wakeIn != nullptr)
                *wakeIn = wakeAt > now ? wakeAt - now : 0;
            return answer && wakeAt > now + core::Clock::Frequency / 50;
        };
        uint64_t wakeIn = 0;
        ASSERT_TRUE(idle(&wakeIn));
        const uint64_t quarter = core::Clock::Frequency / 4;
        EXPECT_LE(wakeIn, quarter + quarter / 10);
        // The passes wait, again and again, and draw a frame or two between waits, not sixty a second.
        const uint64_t waits = app->idleWaits, drawn = app->framesDrawn, presented = app->framesPresented;
        ASSERT_TRUE(FramesUntil([&]() { return app->idleWaits - waits >= 4; })) << "the idle window waited "
                                                                                  << app->idleWaits - waits
                                                                                  << " times in 10 s";
        EXPECT_LE(app->framesDrawn - drawn, 2 * (app->idleWaits - waits));
        EXPECT_EQ(presented, app->framesPresented);

        core::String message;
        struct Case
        {
            const char* what;
            const char* script;
            bool idleAfter;
        };
        const Case cases[] = {
            // A field with the focus blinks its caret on a timer of the window's (the next test).
            {"a focused field's focus gone", "document.getElementById('i').focus(); document.getElementById('i').blur()",
             true},
            // A worker's messages come unasked.
            {"a running worker", "window.w = new Worker('data:text/javascript,'); undefined", false},
            {"the worker ended", "w.terminate(); undefined", true},
            // An animation asks for every frame.
            {"an animation frame loop", "(function f() { requestAnimationFrame(f); })()", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(tab.host->RunScript(c.script, message)) << core::test::Std(message.View());
            EXPECT_EQ(c.idleAfter, idle());
        }
    }

    // A focused text field, the address field or one of the page's, wakes the window only when its
    // caret shows or hides: the window waits between blinks, each blink draws a handful of frames and
    // presents one, no blink comes before its time, and each draws only the caret's part of the window. The address field's caret faded in every frame, and a
    // page's shown caret kept the window from waiting at all: 60 frames a second either way.
    TEST_F(AppPageInputTest, AFocusedFieldWakesTheWindowOnlyForItsCaretsBlinks)
    {
        Tab& tab = StartWithAField();
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        struct Case
        {
            const char* what;
            std::function<void()> focus;
            std::function<bool()> caretShown;
            // Whether a blink draws only the part of the window it changes.
            bool partial;
        };
        const Case cases[] = {
            {"the address field, typed into",
             [&]() {
                 w.FocusAddressField();
                 for (const char c : std::string("example"))
                     PostMessageW(window, WM_CHAR, WPARAM(c), 1);
                 Pump();
             },
             [&]() { return w.addressField->CaretShown(); }, true},
            {"the page's field", [&]() { FocusThePagesField(tab); },
             [&]() { return app->caretVisible && tab.host->ShowsCaret(); }, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            c.focus();
            Settle(tab);
            for (int i = 0; i < 5; ++i)
                Frame();
            const uint64_t drawn = app->framesDrawn, presented = app->framesPresented, waits = app->idleWaits,
                           partial = app->framesPartial;
            // The blinks are counted as the frames see them, however long the frames take: a busy
            // machine only spaces them out (and may hide a pair of them inside one long frame).
            constexpr int kBlinks = 4;
            int blinks = 0, blinksWithoutAWait = 0;
            uint64_t waitsAtBlink = app->idleWaits, tickAtBlink = 0, stepAtBlink = 0, tooSoon = 0;
            bool shown = c.caretShown();
            const uint64_t backstop = core::Clock::Now() + 30 * core::Clock::Frequency;
            while (blinks < kBlinks)
            {
                ASSERT_LT(core::Clock::Now(), backstop) << "the caret blinked " << blinks << " times in 30 s of frames";
                const uint64_t tickBefore = app->lastTickTime;
                Frame();
                if (c.caretShown() == shown)
                    continue;
                shown = c.caretShown();
                // The caret's time is the ticks' (lastTickTime is where the blinking tick's step
                // ended); a blink may start late by the step of the tick that made the one before.
                const uint64_t blinkTicks = uint64_t(double(vyr::ui::TextField::CaretBlinkSeconds - 0.002f) *
                                                     double(core::Clock::Frequency));
                if (blinks > 0)
                {
                    blinksWithoutAWait += app->idleWaits == waitsAtBlink ? 1 : 0;
                    tooSoon += app->lastTickTime - tickAtBlink + stepAtBlink < blinkTicks ? 1 : 0;
                }
                ++blinks;
                waitsAtBlink = app->idleWaits;
                tickAtBlink = app->lastTickTime;
                stepAtBlink = app->lastTickTime - tickBefore;
            }
            // The window waited between each blink and the next, and the caret kept its pace.
            EXPECT_EQ(0, blinksWithoutAWait);
            EXPECT_EQ(0u, tooSoon);
            // Each blink presents one frame and draws a handful; a couple more come before the first.
            EXPECT_LE(app->framesPresented - presented, uint64_t(blinks) + 2);
            EXPECT_LE(app->framesDrawn - drawn, uint64_t(blinks) * 5 + 10);
            EXPECT_GE(app->idleWaits - waits, uint64_t(blinks));
            if (c.partial)
            {
                EXPECT_GE(app->framesPartial - partial, uint64_t(blinks) - 1);
            }
        }
    }

    // What a user does first with the chrome ends with a window that waits: a new tab, the address
    // field taken with Ctrl+L, typed into and its caret moved, a button hovered, a link hovered and
    // left. Within a second of any of them, a second of frames draws a handful at most.
    TEST_F(AppPageInputTest, TheChromeAtRestLetsTheWindowWait)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><a%20href=http://127.0.0.1:1/x%20"
                        "style=display:block;height:100px>go</a><p>plain</p>");
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        app->idleWaitLimit = 0.25;
        struct Case
        {
            const char* what;
            std::function<void()> act;
        };
        const Case cases[] = {
            {"a click into the page", [&]() { Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250); }},
            {"Ctrl+L", [&]() { Chord({VK_CONTROL}, 'L'); }},
            {"letters typed",
             [&]() {
                 for (const char c : std::string("exa"))
                     PostMessageW(window, WM_CHAR, WPARAM(c), 1);
                 Pump();
             }},
            {"the caret moved", [&]() { Chord({}, VK_LEFT); }},
            {"a button hovered", [&]() {
                 const IconButton& reload = *w.reloadButton;
                 const vyr::ui::Float2 at = reload.GetAbsolutePosition();
                 PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(int(at.x) + 4, int(at.y) + 4));
                 Pump();
             }},
            {"a link hovered", [&]() {
                 PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 76 + 50));
                 Pump();
             }},
            {"the link left", [&]() {
                 PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 76 + 250));
                 Pump();
             }},
            {"a new tab", [&]() { Chord({VK_CONTROL}, 'T'); }},
        };
        // At rest: nothing loads, the throbber has faded, the shown page is painted and a frame drew
        // nothing new (however long a busy machine takes to get there).
        const auto atRest = [&]() {
            for (const core::Ptr<Tab>& t : app->tabs)
                if (t->IsLoading())
                    return false;
            const Tab* shown = app->CurrentTab();
            return w.throbber->fade <= 0 && (shown == nullptr || !shown->host || shown->host->IsPainted()) &&
                   app->lastFrameUnchanged;
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            c.act();
            ASSERT_TRUE(FramesUntil(atRest)) << "the window was not at rest after 10 s of frames";
            // Then the passes wait, again and again; between waits come a focused field's caret's
            // blinks, each with a frame or two.
            const uint64_t drawn = app->framesDrawn, waits = app->idleWaits;
            ASSERT_TRUE(FramesUntil([&]() { return app->idleWaits - waits >= 4; }))
                << "the window at rest waited " << app->idleWaits - waits << " times in 10 s";
            EXPECT_LE(app->framesDrawn - drawn, 3 * (app->idleWaits - waits));
        }
    }

    // A page of the rows of 20 pixels, each a link (blue, red when hovered) and a word, with the
    // markup of a picture after the first row's link, shown in an 800 by 400 window and settled.
    Tab& AppPageInputTest::ShowLinkRows(int rows, const char* picture)
    {
        Start(800, 400);
        std::string address = "data:text/html,<style>a{color:rgb(0,0,255);font:bold%2016px%20sans-serif}"
                              "a:hover{color:rgb(255,0,0)}p{margin:0;height:20px}</style><body%20style=margin:0>";
        for (int i = 0; i < rows; ++i)
        {
            address += "<p><a%20href=http://127.0.0.1:1/x>WWWWWWWW</a>%20text";
            if (i == 0)
                address += picture;
            address += "</p>";
        }
        Tab& tab = Show(address.c_str());
        if (tab.HasPage())
            Settle(tab, true);
        return tab;
    }

    // The pixels of the colour (r, 0, b) in the view's top left width by height CSS pixels, as the
    // window last drew it.
    int AppPageInputTest::ViewPixelsOf(Tab& tab, uint8_t r, uint8_t b, float width, float height)
    {
        tab.host->FillView(*app->window->pageView, *app->graphics);
        const vyr::graphics::Image& picture = tab.host->Picture();
        int found = 0;
        const uint32_t rows = static_cast<uint32_t>(std::lround(height * tab.PixelRatio()));
        const uint32_t columns = static_cast<uint32_t>(std::lround(width * tab.PixelRatio()));
        for (uint32_t y = 0; y < rows && y < picture.Height(); ++y)
            for (uint32_t x = 0; x < columns && x < picture.Width(); ++x)
            {
                const uint8_t* pixel = picture.Row(y) + x * 4;
                found += pixel[0] == r && pixel[1] == 0 && pixel[2] == b ? 1 : 0;
            }
        return found;
    }

    // The pointer over a link of a long page in the real window: its :hover colour shows, and the
    // page is not laid out for it (the change touches paint alone), not even with an inline picture
    // beside the link (an icon, as documentation pages have); leaving it shows the old colour. The
    // page's picture is repainted in part for them, and the window draws only their part of it.
    TEST_F(AppPageInputTest, HoveringALinkOfALongPageRepaintsItWithoutALayout)
    {
        Tab& tab = ShowLinkRows(400, "<svg%20width=16%20height=16><rect%20width=16%20height=16%20fill=green%20/></svg>");
        ASSERT_TRUE(tab.HasPage());
        PageHost& host = *tab.host;
        // The page takes the keyboard, so that no caret blinks in the address field.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250);
        Frame();
        ASSERT_FALSE(app->window->AddressFieldHasFocus());
        Settle(tab, true);
        // In the first link's row.
        const auto pixelsOf = [&](uint8_t r, uint8_t b) { return ViewPixelsOf(tab, r, b, 100, 20); };
        EXPECT_GT(pixelsOf(0, 255), 0);
        const uint64_t kept = host.GetPage().paintOnlyRestyles;
        const uint32_t built = host.GetPage().builtGeneration;
        const uint64_t picture = app->window->pageView->pictureKey;
        const uint64_t partial = app->framesPartial;
        const struct
        {
            const char* what;
            int x, y;
            uint8_t r, b;
        } steps[] = {{"hovered", 20, 10, 255, 0}, {"left", 300, 250, 0, 255}};
        // Whether a frame may draw in part also rests on the chrome's own changes in it and in the
        // frame before (the link's address appearing in the status bubble makes a text texture,
        // after which the window is drawn whole), which a busy machine's slow frames bunch
        // together: the pointer goes to the link and away again until a frame is drawn in part.
        uint64_t rounds = 0;
        for (; rounds < 4 && app->framesPartial == partial; ++rounds)
            for (const auto& step : steps)
            {
                SCOPED_TRACE(step.what);
                PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(step.x, 76 + step.y));
                Pump();
                ASSERT_TRUE(FramesUntil([&]() { return host.IsPainted() && pixelsOf(step.r, step.b) > 0; }))
                    << "the link's colour did not show";
                EXPECT_EQ(app->window->pageView->pictureKey, picture) << "the page's picture was painted anew";
            }
        EXPECT_EQ(host.GetPage().paintOnlyRestyles - kept, 2 * rounds);
        // No box tree was built for them.
        EXPECT_EQ(host.GetPage().builtGeneration, built);
        EXPECT_GT(app->framesPartial, partial) << "every frame drew the whole window";
    }

    // A link focused with the Tab key of the keyboard, in the real window, shows the focus ring
    // round it (the user-agent sheet's :focus-visible outline, #101010), which was never drawn for
    // an inline box; a click elsewhere takes the focus and the ring away.
    TEST_F(AppPageInputTest, ALinkFocusedWithTabShowsTheFocusRing)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><p%20style=margin:20px>"
                        "<a%20id=l%20href=http://127.0.0.1:1/x>a%20link</a></p>");
        ASSERT_TRUE(tab.HasPage());
        Settle(tab, true);
        PageHost& host = *tab.host;
        // The ring's pixels in the view's top left 200 by 60 CSS pixels.
        const auto ringPixels = [&]() {
            host.FillView(*app->window->pageView, *app->graphics);
            const vyr::graphics::Image& picture = host.Picture();
            int found = 0;
            const uint32_t rows = static_cast<uint32_t>(std::lround(60 * tab.PixelRatio()));
            const uint32_t columns = static_cast<uint32_t>(std::lround(200 * tab.PixelRatio()));
            for (uint32_t y = 0; y < rows && y < picture.Height(); ++y)
                for (uint32_t x = 0; x < columns && x < picture.Width(); ++x)
                {
                    const uint8_t* pixel = picture.Row(y) + x * 4;
                    found += pixel[0] == 16 && pixel[1] == 16 && pixel[2] == 16 ? 1 : 0;
                }
            return found;
        };
        EXPECT_EQ(0, ringPixels());
        SetForegroundWindow(window);
        SetFocus(window);
        Pump();
        // A click on the page's empty part gives it the keyboard.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 300);
        Frame();
        ASSERT_FALSE(app->window->AddressFieldHasFocus());
        SendKeys({{VK_TAB, false}, {VK_TAB, true}});
        browser::dom::Document& document = *host.GetPage().document;
        ASSERT_TRUE(FramesUntil([&]() { return document.focusedElement == document.GetElementById("l"); }))
            << "the Tab key did not focus the link";
        ASSERT_TRUE(FramesUntil([&]() { return host.IsPainted() && ringPixels() > 0; }))
            << "the focused link showed no ring";
        // Round the link: at least its two long sides, 2 pixels each.
        EXPECT_GE(ringPixels(), 4 * 30);
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 300);
        ASSERT_TRUE(FramesUntil([&]() { return host.IsPainted() && ringPixels() == 0; }))
            << "the ring stayed after the focus went";
    }

    TEST_F(AppPageInputTest, TheWindowRecordsALongPageNearTheViewAndAgainWhereItScrolls)
    {
        // 2,000 rows of 20 pixels: 40,000 pixels, about ten times what the window records.
        Tab& tab = ShowLinkRows(2000);
        ASSERT_TRUE(tab.HasPage());
        PageHost& host = *tab.host;
        const auto pixelsOf = [&](uint8_t r, uint8_t b) { return ViewPixelsOf(tab, r, b, 800, 400); };
        const auto covered = [&]() {
            const browser::Page::PaintedArea& area = host.RecordedArea();
            const browser::Page& page = host.GetPage();
            return !area.whole && area.rect.height < 40000 &&
                   area.Covers(page.scrollX, page.scrollY, page.viewportWidth, page.viewportHeight);
        };
        EXPECT_TRUE(covered()) << "the window recorded the whole page, or not the view";
        EXPECT_GT(pixelsOf(0, 255), 0);
        // A hover repaints from a recording near the view.
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 76 + 10));
        Pump();
        ASSERT_TRUE(FramesUntil([&]() { return host.IsPainted() && pixelsOf(255, 0) > 0; }))
            << "the hovered link's colour did not show";
        EXPECT_TRUE(covered());
        // Scrolled past what was recorded, to the middle and to the end, the window records again
        // and shows the rows there.
        for (const float to : {20000.0f, 40000.0f})
        {
            SCOPED_TRACE(to);
            host.ScrollBy(to - host.GetPage().scrollY);
            ASSERT_TRUE(FramesUntil([&]() { return host.IsPainted() && covered() && pixelsOf(0, 255) > 0; }))
                << "the rows at the new place did not show";
        }
    }

    // Back from a fragment the page moved to (an in-page link, a script) returns to where the
    // page was left, far down a long page, and forward to where the fragment's entry was left,
    // each after popstate.
    TEST_F(AppPageInputTest, BackFromAFragmentReturnsToWhereThePageWasLeft)
    {
        Start(800, 400);
        std::string address = "data:text/html,<body%20style=margin:0><div%20style=height:30000px></div>"
                              "<p%20id=far%20style=margin:0>far</p><div%20style=height:30000px></div>";
        Tab& tab = Show(address.c_str());
        ASSERT_TRUE(tab.HasPage());
        Settle(tab, true);
        PageHost& host = *tab.host;
        host.ScrollBy(12000 - host.ScrollY());
        Frame();
        core::String message;
        ASSERT_TRUE(host.RunScript("location.hash = 'far'; scrollY", message));
        EXPECT_EQ("30000", core::test::Std(message.View()));
        // popstate comes before the place is restored: its listener reads where the page was.
        ASSERT_TRUE(host.RunScript("globalThis.seen = []; onpopstate = () => seen.push(scrollY); 'ok'", message));
        host.ScrollBy(500);
        Frame();
        ASSERT_TRUE(tab.CanGoBack());
        app->GoBack();
        ASSERT_TRUE(FramesUntil([&]() { return host.ScrollY() == 12000; })) << "back left the page at " << host.ScrollY();
        app->GoForward();
        ASSERT_TRUE(FramesUntil([&]() { return host.ScrollY() == 30500; }))
            << "forward left the page at " << host.ScrollY();
        ASSERT_TRUE(host.RunScript("seen.join()", message));
        EXPECT_EQ("30500,12000", core::test::Std(message.View()));
    }

    TEST_F(AppPageInputTest, APageTimerWakesTheIdleWindowWhenItIsDue)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<p>plain</p>");
        ASSERT_TRUE(tab.HasPage());
        // The page takes the keyboard, so that no caret blinks in the address field.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 200);
        Settle(tab, true);
        const uint64_t second = core::Clock::Frequency;
        const uint64_t start = core::Clock::Now();
        core::String message;
        ASSERT_TRUE(tab.host->RunScript("setTimeout(() => { document.title = 'fired'; }, 1500)", message));
        Settle(tab, true);
        // With a long limit only the timer wakes the window, when it falls due.
        app->idleWaitLimit = 5;
        const uint64_t now = core::Clock::Now();
        ASSERT_LT(now, start + second);
        uint64_t wakeAt = 0;
        ASSERT_TRUE(app->IdleUntil(now, wakeAt));
        EXPECT_GE(wakeAt, start + second * 14 / 10);
        EXPECT_LE(wakeAt, start + second * 16 / 10 + (now - start));
        // The passes wait for it, and it runs on time.
        const uint64_t drawn = app->framesDrawn;
        while (core::Clock::Now() < start + 4 * second && tab.title.View() != "fired")
            Frame();
        EXPECT_EQ("fired", core::test::Std(tab.title.View()));
        EXPECT_LT(core::Clock::Now(), start + second * 2);
        EXPECT_LE(app->framesDrawn - drawn, 10u);
    }

    // A window that waits, idle, and is then maximised, restored or dragged to another size lays its
    // page out and paints it at the new size: the picture it shows next has the page's 400-pixel box
    // 400 pixels wide in a row as wide as the window, not the old picture stretched over the new area.
    TEST_F(AppPageInputTest, AnIdleWindowResizedShowsItsPageLaidOutAtTheNewSize)
    {
        Start(800, 400);
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        Tab& tab = Show("data:text/html,<body%20style=margin:0><div%20style=width:400px;height:100px;"
                        "background:rgb(0,0,255)></div>");
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        // The page takes the keyboard, so that no caret blinks in the address field.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250);
        Frame();
        ASSERT_FALSE(w.AddressFieldHasFocus());
        app->idleWaitLimit = 0.25;

        // The blue pixels of the row through the box in the picture the window shows (what a frame
        // draws, whether or not it is presented, when it draws what the window shows), and the row's width.
        const auto shownBlue = [&](int32_t& rowWidth) {
            app->screenshotPath = At("shown.png");
            Frame();
            const Picture picture = ReadPicture(At("shown.png"));
            rowWidth = int32_t(picture.width);
            int32_t blue = 0;
            for (uint32_t x = 0; x < picture.width && picture.height > 76 + 50; ++x)
                blue += IsColour(picture, x, 76 + 50, 0, 0, 255) ? 1 : 0;
            return blue;
        };

        struct Case
        {
            const char* what;
            std::function<void()> resize;
        };
        const auto drag = [&](int32_t width, int32_t height) {
            SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
            SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
            SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
        };
        const Case cases[] = {
            {"maximised", [&]() { ShowWindow(window, SW_MAXIMIZE); }},
            {"restored", [&]() { ShowWindow(window, SW_RESTORE); }},
            {"dragged larger", [&]() { drag(1100, 560); }},
            {"dragged smaller", [&]() { drag(700, 380); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            // Idle first: the passes wait and draw nothing.
            Settle(tab, true);
            const uint64_t waits = app->idleWaits;
            ASSERT_TRUE(FramesUntil([&]() { return app->idleWaits > waits; })) << "the window did not wait in 10 s";
            const int32_t before = w.ClientWidth();
            c.resize();
            Pump();
            ASSERT_NE(before, w.ClientWidth());
            // Neither back buffer holds anything drawn at the new size, so the first two frames
            // presented at it are drawn whole, not only where they changed.
            // (One may be all there is, when the page's new picture was up for the first.)
            const auto shownAtNewSize = [&]() {
                return tab.host->IsPainted() && float(w.ClientWidth()) == tab.host->GetPage().viewportWidth &&
                       app->lastFrameUnchanged;
            };
            const uint64_t presented = app->framesPresented, partial = app->framesPartial;
            FramesUntil([&]() {
                return app->framesPresented >= presented + 2 || (app->framesPresented > presented && shownAtNewSize());
            });
            EXPECT_GT(app->framesPresented, presented);
            EXPECT_EQ(partial, app->framesPartial);
            // Then the page laid out at the new size, its picture painted and shown.
            EXPECT_TRUE(FramesUntil(shownAtNewSize)) << "the page was not shown at the new size in 10 s";
            EXPECT_TRUE(tab.host->IsPainted());
            EXPECT_EQ(float(w.ClientWidth()), tab.host->GetPage().viewportWidth);
            int32_t rowWidth = 0;
            EXPECT_EQ(400, shownBlue(rowWidth));
            EXPECT_EQ(w.ClientWidth(), rowWidth);
        }
    }

    // A minimised window draws and presents nothing while its carets blink on (the address field's or
    // the page's field's); the page's scripts still run, and the first frame after the window is
    // restored shows the page as it is now, drawn whole. The carets presented a frame each blink.
    TEST_F(AppPageInputTest, AMinimisedWindowPresentsNothingAndShowsThePageAsItIsOnceRestored)
    {
        Tab& tab = StartWithAField();
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        struct Case
        {
            const char* what;
            std::function<void()> focus;
            const char* colour;
            int rgb[3];
        };
        const Case cases[] = {
            {"the address field focused", [&]() { w.FocusAddressField(); }, "rgb(255,0,0)", {255, 0, 0}},
            {"the page's field focused", [&]() { FocusThePagesField(tab); }, "rgb(0,128,0)", {0, 128, 0}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            c.focus();
            Settle(tab, true);
            ShowWindow(window, SW_MINIMIZE);
            Pump();
            ASSERT_TRUE(IsIconic(window));
            const uint64_t drawn = app->framesDrawn, presented = app->framesPresented, waits = app->idleWaits;
            // Three blinks of the caret's timer, counted as the frames see them, and the page's script
            // changes the page meanwhile.
            int blinks = 0;
            bool visible = app->caretVisible;
            core::String message;
            ASSERT_TRUE(tab.host->RunScript(
                            core::FormatToString("setTimeout(() => document.body.style.background = '{0}', 100)",
                                                 c.colour)
                                .View(),
                            message))
                << core::test::Std(message.View());
            ASSERT_TRUE(FramesUntil(
                [&]() {
                    if (app->caretVisible != visible)
                    {
                        visible = app->caretVisible;
                        ++blinks;
                    }
                    return blinks >= 3;
                },
                30));
            EXPECT_EQ(drawn, app->framesDrawn);
            EXPECT_EQ(presented, app->framesPresented);
            // The window waited for timers instead of running frames, and no caret wakes it.
            EXPECT_GE(app->idleWaits - waits, 3u);
            app->idleWaitLimit = 5;
            uint64_t wakeAt = 0;
            const uint64_t now = core::Clock::Now();
            EXPECT_TRUE(app->IdleUntil(now, wakeAt));
            EXPECT_GT(wakeAt, now + core::Clock::Frequency);
            app->idleWaitLimit = 0.25;

            // Restored: the first frame is presented, drawn whole, and shows the change, which was
            // painted meanwhile.
            tab.host->Wait();
            const uint64_t partial = app->framesPartial;
            ShowWindow(window, SW_RESTORE);
            Pump();
            ASSERT_FALSE(IsIconic(window));
            Frame();
            EXPECT_GT(app->framesPresented, presented);
            EXPECT_EQ(partial, app->framesPartial);
            if (w.GetDpiScale() == 1.0f)
            {
                app->screenshotPath = At("restored.png");
                Frame();
                const Picture picture = ReadPicture(At("restored.png"));
                EXPECT_TRUE(IsColour(picture, 400, 76 + 150, c.rgb[0], c.rgb[1], c.rgb[2]));
            }
        }
    }

    // A "javascript:" address typed and entered runs in the page, and the field shows the page's
    // address again, with or without spaces before the scheme; it kept the typed script.
    TEST_F(AppPageInputTest, AnEnteredScriptAddressRunsAndTheFieldShowsThePagesAddressAgain)
    {
        Start(800, 400);
        const char* address = "data:text/html,<title>before</title>";
        Tab& tab = Show(address);
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        for (const char* typed : {"javascript:document.title = 'ran'", "  JavaScript:document.title += ' twice'"})
        {
            SCOPED_TRACE(typed);
            w.FocusAddressField();
            w.addressField->SelectAll();
            for (const char* c = typed; *c != 0; ++c)
                PostMessageW(window, WM_CHAR, WPARAM(*c), 1);
            Pump();
            ASSERT_EQ(typed, core::test::Std(w.addressField->GetText().View()));
            Chord({}, VK_RETURN);
            Frame();
            EXPECT_EQ(address, core::test::Std(w.addressField->GetText().View()));
            EXPECT_FALSE(w.addressField->edited);
        }
        core::String title;
        ASSERT_TRUE(tab.host->RunScript("document.title", title));
        EXPECT_EQ("ran twice", core::test::Std(title.View()));
    }

    // A document starts with its tab's visibility as it is when the document is made, and hears a
    // "visibilitychange" only when that changes: the shown tab's page, at the start and after a link,
    // and its frame read "visible" in their first scripts and hear nothing; a page opened in a tab
    // behind reads "hidden" and hears one change when its tab is shown; one whose tab is shown while
    // its answer is still to come is visible from the start. Each of these but the one behind read
    // "hidden" first and heard a change to "visible" some frames later (Chromium: "visible", no event).
    TEST_F(AppPageInputTest, AShownPageIsVisibleFromItsFirstScript)
    {
        // Each page logs what its first script reads and each change, its frame's the same; a link
        // to the next page across the top hundred rows, then one to the held page.
        const std::string page =
            "<!DOCTYPE html><body style=margin:0><script>var log = ['first:' + document.visibilityState];"
            "document.addEventListener('visibilitychange', () => log.push('change:' + document.visibilityState));"
            "</script><a href=/next style=display:block;height:100px>next</a>"
            "<a href=/held style=display:block;height:100px>held</a>"
            "<iframe srcdoc=\"<script>parent.log.push('frame:' + document.visibilityState);"
            "document.addEventListener('visibilitychange', () => parent.log.push('frame change:' + "
            "document.visibilityState));</script>\"></iframe>";
        std::atomic<bool> held{false}, release{false};
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/held")
            {
                held = true;
                for (int i = 0; i < 2000 && !release; ++i)
                    Sleep(5);
            }
            exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
        });
        // A failed check lets the held answer go at once.
        const struct ReleaseAtEnd
        {
            std::atomic<bool>& flag;
            ~ReleaseAtEnd() { flag = true; }
        } releaseAtEnd{release};
        const std::string start = server.Url("/");
        Start(800, 400, {start});
        // Frames until the tab's page and its frame have run their first scripts, then twenty more,
        // in which a change still to come would be heard.
        const auto logOnceLoaded = [&](Tab& tab, const std::string& url) {
            EXPECT_TRUE(FramesUntil([&]() {
                return !tab.IsLoading() && tab.HasPage() && Read(tab, "location.href") == url &&
                       Read(tab, "log.some(e => e.startsWith('frame:'))") == "true";
            }));
            for (int i = 0; i < 20; ++i)
                Frame();
            return Read(tab, "log.join()");
        };
        const auto middleClick = [&](int y) {
            const LPARAM at = MAKELPARAM(300, 76 + y);
            PostMessageW(window, WM_MOUSEMOVE, 0, at);
            PostMessageW(window, WM_MBUTTONDOWN, MK_MBUTTON, at);
            PostMessageW(window, WM_MBUTTONUP, 0, at);
            Frame();
        };
        Tab& tab = *app->CurrentTab();
        EXPECT_EQ("first:visible,frame:visible", logOnceLoaded(tab, start));

        const std::string next = server.Url("/next");
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 300, 76 + 50);
        EXPECT_EQ("first:visible,frame:visible", logOnceLoaded(tab, next));

        // Opened behind, then shown.
        middleClick(50);
        ASSERT_EQ(2u, app->tabs.Count());
        ASSERT_EQ(0u, app->currentTab);
        Tab& behind = *app->tabs[1];
        EXPECT_EQ("first:hidden,frame:hidden", logOnceLoaded(behind, next));
        Chord({VK_CONTROL}, VK_TAB);
        ASSERT_EQ(&behind, app->CurrentTab());
        EXPECT_TRUE(FramesUntil([&]() { return Read(behind, "log.length >= 4") == "true"; }));
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ("first:hidden,frame:hidden,change:visible,frame change:visible", Read(behind, "log.join()"));

        // Opened behind, and shown while its answer is held.
        middleClick(150);
        ASSERT_EQ(3u, app->tabs.Count());
        Tab& shownWhileLoading = *app->tabs[2];
        ASSERT_TRUE(FramesUntil([&]() { return held.load(); }));
        Chord({VK_CONTROL}, VK_TAB);
        ASSERT_EQ(&shownWhileLoading, app->CurrentTab());
        Frame();
        release = true;
        EXPECT_EQ("first:visible,frame:visible", logOnceLoaded(shownWhileLoading, server.Url("/held")));

        // The tabs left behind heard each its one change.
        EXPECT_EQ("first:visible,frame:visible,change:hidden,frame change:hidden", Read(tab, "log.join()"));
        EXPECT_EQ("first:hidden,frame:hidden,change:visible,frame change:visible,change:hidden,frame change:hidden",
                  Read(behind, "log.join()"));
    }

    // A video's layer is composited and presented only for a new picture: a paused video, one that
    // ended and one in a tab behind another present nothing (the paused and ended ones let the idle
    // window wait; while the hidden one's clock runs on,
    // the window presents no more than the new tab's caret blinks), and a playing one presents at
    // most once for each of its pictures. Shown again, the first frame has the video's layer with its
    // picture of now. The window presented every frame while a video was on the page, and went on
    // presenting every frame for one it no longer showed.
    TEST_F(AppPageInputTest, AVideoIsPresentedOnlyForItsNewPictures)
    {
        std::ifstream file("../../browser/tests/data/media/colours.webm", std::ios::binary);
        const std::string video((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(video.empty());
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/v.webm")
                exchange.Respond(200, {{"Content-Type", "video/webm"}}, video);
            else
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 "<body style=margin:0><video id=v muted src=/v.webm "
                                 "style=display:block;width:320px;height:180px></video><script>"
                                 // The seconds played, over the loop's wraps.
                                 "var played = 0, last = 0; v.ontimeupdate = () => {"
                                 "played += v.currentTime >= last ? v.currentTime - last : v.currentTime;"
                                 "last = v.currentTime; };</script>");
        });
        Start(800, 400);
        Tab& tab = Show(server.Url("/").c_str());
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        app->idleWaitLimit = 0.25;
        const auto read = [&](const std::string& script) { return Read(tab, script); };
        // The page takes the keyboard, so that no caret blinks.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250);
        ASSERT_TRUE(FramesUntil([&]() { return read("v.readyState >= 2") == "true"; }));
        Settle(tab, true);
        Frame();
        ASSERT_NE(nullptr, w.pageView->videoTexture);
        // Thirty frames, of which only a picture still on its way may present one; the window waits
        // between most of them (shorter waits, to keep the test short).
        uint64_t waits = 0;
        const auto presentsOf30Frames = [&]() {
            Settle(tab, true);
            const uint64_t presented = app->framesPresented, waited = app->idleWaits;
            app->idleWaitLimit = 0.05;
            for (int i = 0; i < 30; ++i)
                Frame();
            app->idleWaitLimit = 0.25;
            waits = app->idleWaits - waited;
            return app->framesPresented - presented;
        };
        EXPECT_LE(presentsOf30Frames(), 1u) << "paused";
        EXPECT_GE(waits, 20u) << "paused";

        // Playing: each frame that presents has a picture the last did not.
        read("v.loop = true; v.play()");
        uint64_t pictures = 0, lastPicture = 0;
        const uint64_t presented = app->framesPresented;
        ASSERT_TRUE(FramesUntil([&]() {
            core::Array<browser::PageLiveImage> lives;
            tab.host->GetPage().CollectLiveImages(lives);
            if (lives.Count() == 1 && lives[0].generation != lastPicture)
            {
                lastPicture = lives[0].generation;
                ++pictures;
            }
            return read("played >= 1") == "true";
        }));
        EXPECT_GT(app->framesPresented, presented);
        EXPECT_LE(app->framesPresented - presented, pictures + 2);

        Chord({VK_CONTROL}, 'T');
        ASSERT_EQ(2u, app->tabs.Count());
        for (int i = 0; i < 5; ++i)
            Frame();
        EXPECT_EQ(nullptr, w.pageView->videoTexture);
        {
            const uint64_t presented = app->framesPresented;
            const std::string before = read("played");
            int blinks = 0;
            bool shown = w.addressField->CaretShown();
            // A second of the video's clock, counted as its page's timeupdate events see it.
            ASSERT_TRUE(FramesUntil([&]() {
                if (w.addressField->CaretShown() != shown)
                {
                    shown = !shown;
                    ++blinks;
                }
                return read("played >= " + before + " + 1") == "true";
            }));
            EXPECT_LE(app->framesPresented - presented, uint64_t(blinks) + 2) << "behind a new tab";
            EXPECT_EQ(nullptr, w.pageView->videoTexture);
        }

        // Back to it: the first frame shows its video's layer, the player's picture of now.
        Chord({VK_CONTROL}, 'W');
        ASSERT_EQ(&tab, app->CurrentTab());
        const uint64_t hidden = app->framesPresented;
        Frame();
        EXPECT_GT(app->framesPresented, hidden);
        EXPECT_NE(nullptr, w.pageView->videoTexture);

        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 600, 76 + 250);
        read("v.loop = false");
        ASSERT_TRUE(FramesUntil([&]() { return read("v.ended") == "true"; }));
        EXPECT_LE(presentsOf30Frames(), 1u) << "ended";
        EXPECT_GE(waits, 20u) << "ended";
    }

    namespace
    {
        // What the window heard of the menu loop and the context menu while a test sent keys.
        struct MenuWatch
        {
            static MenuWatch*& Current()
            {
                static MenuWatch* current = nullptr;
                return current;
            }
            static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
            {
                if (code >= 0 && Current() != nullptr)
                {
                    const CWPSTRUCT& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
                    if (sent.message == WM_ENTERMENULOOP)
                        ++Current()->menuLoops;
                    if (sent.message == WM_SYSCOMMAND && (sent.wParam & 0xFFF0) == SC_KEYMENU)
                        ++Current()->keyMenus;
                    if (sent.message == WM_CONTEXTMENU)
                        ++Current()->contextMenus;
                }
                return CallNextHookEx(nullptr, code, wParam, lParam);
            }
            // Ends a menu loop the keys opened, so that a test never waits in it.
            static void CALLBACK EndMenuLoop(HWND, UINT, UINT_PTR, DWORD)
            {
                GUITHREADINFO info{};
                info.cbSize = sizeof info;
                if (GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0)
                {
                    if (Current() != nullptr)
                        ++Current()->ended;
                    EndMenu();
                }
            }
            MenuWatch()
            {
                Current() = this;
                hook = SetWindowsHookExW(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
                timer = SetTimer(nullptr, 0, 300, &EndMenuLoop);
            }
            ~MenuWatch()
            {
                KillTimer(nullptr, timer);
                UnhookWindowsHookEx(hook);
                Current() = nullptr;
            }
            HHOOK hook = nullptr;
            UINT_PTR timer = 0;
            int menuLoops = 0, keyMenus = 0, contextMenus = 0, ended = 0;
        };
    }

    // Shift+F10 and the Menu key, as the keyboard gives them, ask the page for its context menu and
    // leave the next keys to it, whether the page cancels its "contextmenu" or not: typed at once
    // after them, "f" and "x" go into the focused field. The event is at the field's middle, its
    // screenX and screenY on the screen. Only F10 alone and Alt alone open the menu bar. After
    // Shift+F10 the system opened the menu bar, and "f", "x" picked File, Exit; screenX was clientX.
    TEST_F(AppPageInputTest, ShiftF10AndTheMenuKeyLeaveTheKeysToThePage)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><input%20id=i%20style=margin:100px><script>"
                        "var log = [], cancel = false; document.addEventListener('contextmenu', e => {"
                        "log.push([e.target.id, e.clientX, e.clientY, e.screenX, e.screenY].join());"
                        "if (cancel) e.preventDefault(); });</script>");
        ASSERT_TRUE(tab.HasPage());
        SetForegroundWindow(window);
        SetFocus(window);
        Pump();
        FocusThePagesField(tab);
        Frame();
        const auto read = [&](const std::string& script) { return Read(tab, script); };
        // The page's view on the screen, in CSS pixels.
        POINT client{0, 0};
        ASSERT_TRUE(ClientToScreen(window, &client));
        const float ratio = tab.PixelRatio();
        const int viewX = int(std::floor((float(client.x) + app->window->pageArea[0]) / ratio));
        const int viewY = int(std::floor((float(client.y) + app->window->pageArea[1]) / ratio));
        MenuWatch watch;
        bool quit = false;
        const auto framesUntil = [&](const std::function<bool()>& done) {
            return FramesUntil([&]() {
                quit = quit || Pump();
                Sleep(2);
                return done() || quit;
            });
        };
        struct Case
        {
            const char* what;
            std::initializer_list<std::pair<WORD, bool>> keys;
            bool cancelled;
        };
        const Case cases[] = {
            {"Shift+F10", {{VK_SHIFT, false}, {VK_F10, false}, {VK_F10, true}, {VK_SHIFT, true}}, false},
            {"Shift+F10, cancelled", {{VK_SHIFT, false}, {VK_F10, false}, {VK_F10, true}, {VK_SHIFT, true}}, true},
            {"the Menu key", {{VK_APPS, false}, {VK_APPS, true}}, false},
            {"the Menu key, cancelled", {{VK_APPS, false}, {VK_APPS, true}}, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            read(c.cancelled ? "log = []; i.value = ''; cancel = true" : "log = []; i.value = ''; cancel = false");
            SendKeys(c.keys);
            SendKeys({{'F', false}, {'F', true}, {'X', false}, {'X', true}});
            EXPECT_TRUE(framesUntil([&]() { return read("i.value") == "fx"; }));
            ASSERT_FALSE(quit) << "the menu bar took the keys and closed the browser";
            EXPECT_EQ(0, watch.menuLoops);
            EXPECT_EQ(0, watch.keyMenus);
            // The field's middle: 100 px of margin and half its border box.
            const std::string x = read("String(Math.floor(100 + i.offsetWidth / 2))");
            const std::string y = read("String(Math.floor(100 + i.offsetHeight / 2))");
            EXPECT_EQ("i," + x + "," + y + "," + std::to_string(std::stoi(x) + viewX) + "," +
                          std::to_string(std::stoi(y) + viewY),
                      read("log.join('|')"));
        }

        // F10 alone and Alt alone still open the menu bar (which the watch closes again).
        const std::initializer_list<std::pair<WORD, bool>> menuKeys[] = {{{VK_F10, false}, {VK_F10, true}},
                                                                       {{VK_MENU, false}, {VK_MENU, true}}};
        int loops = 0;
        for (const auto& keys : menuKeys)
        {
            SendKeys(keys);
            EXPECT_TRUE(framesUntil([&]() { return watch.menuLoops > loops; }));
            loops = watch.menuLoops;
        }
        EXPECT_EQ(2, watch.menuLoops);
        EXPECT_FALSE(quit);
    }

    // A page behind another tab, or in a minimised window, is hidden: its document says so, hears one
    // "visibilitychange" for each change, runs no animation frames and keeps the window from waiting
    // no more, while its timers run on; shown again, it is visible and its frames run. The page said
    // "visible" throughout and ran its frames sixty times a second.
    TEST_F(AppPageInputTest, APageBehindAnotherTabOrInAMinimisedWindowIsHidden)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<script>var log = [], frames = 0, ticks = 0;"
                        "document.addEventListener('visibilitychange', () => log.push(document.visibilityState));"
                        "(function f() { frames++; requestAnimationFrame(f); })();</script>");
        ASSERT_TRUE(tab.HasPage());
        app->idleWaitLimit = 0.25;
        const auto read = [&](const std::string& script) { return Read(tab, script); };
        ASSERT_TRUE(FramesUntil([&]() { return read("frames >= 3") == "true"; }));
        EXPECT_EQ("visible", read("document.visibilityState"));
        struct Case
        {
            const char* what;
            std::function<void()> hide;
            std::function<void()> show;
        };
        const Case cases[] = {
            {"behind a new tab",
             [&]() {
                 Chord({VK_CONTROL}, 'T');
                 Frame();
                 ASSERT_EQ(2u, app->tabs.Count());
                 ASSERT_NE(&tab, app->CurrentTab());
             },
             [&]() {
                 Chord({VK_CONTROL}, 'W');
                 Frame();
                 ASSERT_EQ(&tab, app->CurrentTab());
             }},
            {"in a minimised window",
             [&]() {
                 ShowWindow(window, SW_MINIMIZE);
                 Pump();
                 ASSERT_TRUE(IsIconic(window));
             },
             [&]() {
                 ShowWindow(window, SW_RESTORE);
                 Pump();
                 ASSERT_FALSE(IsIconic(window));
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            read("log = []; var timer = setInterval(() => ticks++, 10)");
            c.hide();
            ASSERT_TRUE(FramesUntil([&]() { return read("log.join()") == "hidden"; }));
            EXPECT_EQ("hidden", read("document.visibilityState"));
            EXPECT_EQ("true", read("document.hidden"));
            // Its timers tick on, its animation frames wait, and its frame loop keeps nothing awake.
            const std::string frames = read("frames");
            read("var ticksHidden = ticks");
            ASSERT_TRUE(FramesUntil([&]() { return read("ticks >= ticksHidden + 10") == "true"; }));
            EXPECT_EQ(frames, read("frames"));
            read("clearInterval(timer)");
            Frame();
            uint64_t wakeAt = UINT64_MAX;
            EXPECT_TRUE(tab.host->IsIdle(wakeAt, false));
            c.show();
            ASSERT_TRUE(FramesUntil([&]() { return read("frames > " + frames) == "true"; }));
            EXPECT_EQ("hidden,visible", read("log.join()"));
            EXPECT_EQ("visible", read("document.visibilityState"));
        }
    }

    // Every mouse button reaches the page in its order of events: the middle and right buttons end
    // with auxclick (and contextmenu), the middle one on a link then opens it in a new tab unless
    // the page cancelled the auxclick, and a press of any button focuses the field under it. A press
    // whose own position no move told (after the menu keys) lands where the message says, and the
    // second press of a double click is a press. The side buttons go back and forward after their
    // events. Only the left button reached the page, a button message's position was that of the last
    // move, a double click's second press was lost, and the side buttons did nothing.
    TEST_F(AppPageInputTest, EveryMouseButtonReachesThePageWhereTheMessageSays)
    {
        Start(800, 400);
        Tab& tab = Show(DataPageAddress("mouse-buttons.html").c_str());
        ASSERT_TRUE(tab.HasPage());
        // Rows of the page (window pixels): plain 0-100, link 100-200, field 200-250, kept 250-300.
        constexpr int kTop = 76;
        struct Case
        {
            const char* what;
            UINT down, up;
            int y;
            // Where the last move before the press was; -1 for the press's own place.
            int movedTo;
            const char* events;
            const char* focused;
            bool newTab;
        };
        const Case cases[] = {
            {"left on plain", WM_LBUTTONDOWN, WM_LBUTTONUP, 50, -1,
             "pointerdown:0:plain mousedown:0:plain pointerup:0:plain mouseup:0:plain click:0:plain", "", false},
            {"middle on plain", WM_MBUTTONDOWN, WM_MBUTTONUP, 50, -1,
             "pointerdown:1:plain mousedown:1:plain pointerup:1:plain mouseup:1:plain auxclick:1:plain", "", false},
            {"right on plain", WM_RBUTTONDOWN, WM_RBUTTONUP, 50, -1,
             "pointerdown:2:plain mousedown:2:plain pointerup:2:plain mouseup:2:plain auxclick:2:plain "
             "contextmenu:2:plain",
             "", false},
            {"left on a link", WM_LBUTTONDOWN, WM_LBUTTONUP, 150, -1,
             "pointerdown:0:link mousedown:0:link pointerup:0:link mouseup:0:link click:0:link", "link", false},
            {"middle on a link", WM_MBUTTONDOWN, WM_MBUTTONUP, 150, -1,
             "pointerdown:1:link mousedown:1:link pointerup:1:link mouseup:1:link auxclick:1:link", "link", true},
            {"right on a link", WM_RBUTTONDOWN, WM_RBUTTONUP, 150, -1,
             "pointerdown:2:link mousedown:2:link pointerup:2:link mouseup:2:link auxclick:2:link contextmenu:2:link",
             "link", false},
            {"middle on a link that cancels its auxclick", WM_MBUTTONDOWN, WM_MBUTTONUP, 275, -1,
             "pointerdown:1:kept mousedown:1:kept pointerup:1:kept mouseup:1:kept auxclick:1:kept", "kept", false},
            {"left on a field", WM_LBUTTONDOWN, WM_LBUTTONUP, 225, -1,
             "pointerdown:0:field mousedown:0:field pointerup:0:field mouseup:0:field click:0:field", "field", false},
            {"middle on a field", WM_MBUTTONDOWN, WM_MBUTTONUP, 225, -1,
             "pointerdown:1:field mousedown:1:field pointerup:1:field mouseup:1:field auxclick:1:field", "field",
             false},
            {"right on a field", WM_RBUTTONDOWN, WM_RBUTTONUP, 225, -1,
             "pointerdown:2:field mousedown:2:field pointerup:2:field mouseup:2:field auxclick:2:field "
             "contextmenu:2:field",
             "field", false},
            {"left on a field, the last move over plain", WM_LBUTTONDOWN, WM_LBUTTONUP, 225, 50,
             "pointerdown:0:field mousedown:0:field pointerup:0:field mouseup:0:field click:0:field", "field", false},
            {"right on plain, the last move over the field", WM_RBUTTONDOWN, WM_RBUTTONUP, 50, 225,
             "pointerdown:2:plain mousedown:2:plain pointerup:2:plain mouseup:2:plain auxclick:2:plain "
             "contextmenu:2:plain",
             "", false},
        };
        core::String message;
        int x = 90;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(tab.host->RunScript("log = []; document.activeElement.blur(); undefined", message))
                << core::test::Std(message.View());
            // Away first; and each press lies apart from the last, so that none counts on from it.
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(700, kTop + 300));
            Frame();
            x += 10;
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, kTop + (c.movedTo >= 0 ? c.movedTo : c.y)));
            PostMessageW(window, c.down, 0, MAKELPARAM(x, kTop + c.y));
            PostMessageW(window, c.up, 0, MAKELPARAM(x, kTop + c.y));
            Pump();
            EXPECT_EQ(c.newTab ? 1u : 0u, tab.newTabRequests.Count());
            tab.newTabRequests.Clear();
            Frame();
            ASSERT_TRUE(tab.host->RunScript("log.join(' ')", message));
            EXPECT_EQ(c.events, core::test::Std(message.View()));
            ASSERT_TRUE(tab.host->RunScript("document.activeElement.id", message));
            EXPECT_EQ(c.focused, core::test::Std(message.View()));
            EXPECT_EQ(1u, app->tabs.Count());
        }

        // The side buttons reach the page as buttons 3 and 4; then the tab goes back or forward, unless
        // the page cancelled the auxclick.
        const struct
        {
            const char* what;
            WORD which;
            int y;
            const char* events;
        } sides[] = {
            {"forward on plain", XBUTTON2, 50,
             "pointerdown:4:plain mousedown:4:plain pointerup:4:plain mouseup:4:plain auxclick:4:plain"},
            {"back on a link that cancels its auxclick", XBUTTON1, 275,
             "pointerdown:3:kept mousedown:3:kept pointerup:3:kept mouseup:3:kept auxclick:3:kept"},
        };
        for (const auto& c : sides)
        {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(tab.host->RunScript("log = []; undefined", message));
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, kTop + 300));
            Frame();
            x += 10;
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, kTop + c.y));
            PostMessageW(window, WM_XBUTTONDOWN, MAKEWPARAM(0, c.which), MAKELPARAM(x, kTop + c.y));
            PostMessageW(window, WM_XBUTTONUP, MAKEWPARAM(0, c.which), MAKELPARAM(x, kTop + c.y));
            Frame();
            ASSERT_TRUE(tab.host->RunScript("log.join(' ')", message));
            EXPECT_EQ(c.events, core::test::Std(message.View()));
        }

        // The second press of a double click comes as a double-click message: a press like the first.
        ASSERT_TRUE(tab.host->RunScript("log = []; undefined", message));
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(50, kTop + 225));
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, kTop + 225));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(50, kTop + 225));
        PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, kTop + 225));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(50, kTop + 225));
        Frame();
        ASSERT_TRUE(tab.host->RunScript("log.join(' ')", message));
        EXPECT_EQ("pointerdown:0:field mousedown:0:field pointerup:0:field mouseup:0:field click:0:field "
                  "pointerdown:0:field mousedown:0:field pointerup:0:field mouseup:0:field click:0:field "
                  "dblclick:0:field",
                  core::test::Std(message.View()));

        // With a page to go back to: the back button whose auxclick the page cancelled keeps the tab
        // where it is, and one on plain goes back.
        Show((DataPageAddress("mouse-buttons.html") + "?again").c_str());
        ASSERT_TRUE(tab.CanGoBack());
        for (const int y : {275, 50})
        {
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, kTop + y));
            PostMessageW(window, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(x, kTop + y));
            PostMessageW(window, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(x, kTop + y));
            Pump();
            if (y == 275)
                EXPECT_TRUE(tab.CanGoBack() && !tab.IsLoading());
            else
                EXPECT_TRUE(tab.IsLoading() || !tab.CanGoBack());
            x += 10;
        }
    }

    TEST_F(AppPageInputTest, TheHoveredLinkShowsInTheBubbleAndClicksOpenIt)
    {
        Start(800, 400);
        // A link block across the top 100 rows of the page area, which starts 76 rows down.
        Tab& tab = Show("data:text/html,<body%20style=margin:0><a%20href=http://127.0.0.1:1/x%20"
                        "style=display:block;height:100px>go</a><p>plain</p>");
        ASSERT_TRUE(tab.HasPage());
        BrowserWindow& w = *app->window;
        // The page taken over has the window's services.
        browser::Page& page = tab.host->GetPage();
        EXPECT_EQ(static_cast<browser::Clipboard*>(app->environment.clipboard), page.clipboard);
        EXPECT_EQ(static_cast<browser::FilePicker*>(app->environment.filePicker), page.filePicker);
        EXPECT_EQ(static_cast<browser::PermissionPrompter*>(app->environment.permissionPrompter),
                  page.permissionPrompter);
        EXPECT_EQ(app->environment.pointerLocker, page.GetInputController().pointerLocker);

        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 76 + 50));
        Frame();
        EXPECT_EQ("http://127.0.0.1:1/x", core::test::Std(tab.hoveredLink.View()));
        EXPECT_EQ("http://127.0.0.1:1/x", core::test::Std(w.statusBubble->text.View()));
        // Beside the link's text the arrow; over text the beam.
        EXPECT_EQ(0, w.cursorKind);
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 76 + 120));
        Frame();
        EXPECT_TRUE(tab.hoveredLink.IsEmpty());
        EXPECT_EQ(1, w.cursorKind);

        // A middle click opens the link in a tab behind this one.
        const LPARAM onLink = MAKELPARAM(300, 76 + 50);
        PostMessageW(window, WM_MOUSEMOVE, 0, onLink);
        PostMessageW(window, WM_MBUTTONDOWN, MK_MBUTTON, onLink);
        PostMessageW(window, WM_MBUTTONUP, 0, onLink);
        Frame();
        ASSERT_EQ(2u, app->tabs.Count());
        EXPECT_EQ(0u, app->currentTab);
        EXPECT_EQ("http://127.0.0.1:1/x", core::test::Std(app->tabs[1]->loadingURL.View()));
        EXPECT_EQ(&tab, app->tabs[1]->opener);

        // A click loads it here, and takes the keyboard from the address field.
        w.FocusAddressField();
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 300, 76 + 50);
        EXPECT_FALSE(w.AddressFieldHasFocus());
        EXPECT_TRUE(tab.IsLoading());
        EXPECT_EQ("http://127.0.0.1:1/x", core::test::Std(tab.loadingURL.View()));
    }

    TEST_F(AppPageInputTest, KeysTheScrollBarAndTheWheelScrollThePage)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><div%20style=height:3000px></div>");
        ASSERT_TRUE(tab.HasPage());
        PageHost& host = *tab.host;
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        // A page is the view's height less 40.
        const float page = app->window->pageArea[3] - 40;
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 300, 76 + 50);
        struct Step
        {
            WPARAM key;
            bool control;
            float scroll;
        };
        // End goes to the document's bottom, Home to its top, with Ctrl as without.
        const float bottom = 3000 - host.GetPage().viewportHeight;
        const Step steps[] = {{VK_DOWN, false, 40},        {VK_NEXT, false, 40 + page}, {VK_SPACE, false, 40 + 2 * page},
                              {VK_UP, false, 2 * page},    {VK_PRIOR, false, page},     {VK_END, false, bottom},
                              {VK_HOME, false, 0},         {VK_END, true, bottom},      {VK_HOME, true, 0},
                              {VK_NEXT, false, page}};
        for (const Step& step : steps)
        {
            if (step.control)
                Key(WM_KEYDOWN, VK_CONTROL);
            Key(WM_KEYDOWN, step.key);
            Key(WM_KEYUP, step.key);
            if (step.control)
                Key(WM_KEYUP, VK_CONTROL);
            Frame();
            EXPECT_EQ(step.scroll, host.ScrollY()) << step.key << (step.control ? " with Ctrl" : "");
        }
        // Two notches down scroll by 128.
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
        POINT screen{300, 200};
        ClientToScreen(window, &screen);
        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-2 * WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
        Frame();
        EXPECT_EQ(page + 128, host.ScrollY());
        // With the address field holding the keyboard the keys stay there.
        app->window->FocusAddressField();
        Key(WM_KEYDOWN, VK_DOWN);
        Frame();
        EXPECT_EQ(page + 128, host.ScrollY());
    }

    TEST_F(AppPageInputTest, FormControlsTakeRealClicksKeysTextAndTheWheel)
    {
        Start(800, 400);
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        const std::string address = DataPageAddress("form-input.html");
        Tab& tab = Show(address.c_str());
        ASSERT_TRUE(tab.HasPage());
        browser::Page& page = tab.host->GetPage();
        ASSERT_TRUE(page.document);
        browser::dom::Document& document = *page.document;
        browser::dom::Element* field = document.GetElementById("field");
        browser::dom::Element* area = document.GetElementById("area");
        browser::dom::Element* check = document.GetElementById("check");
        browser::dom::Element* pick = document.GetElementById("pick");
        browser::dom::Element* box = document.GetElementById("box");
        ASSERT_TRUE(field && area && check && pick && box);
        // The page area starts 76 rows down; the controls stack from the page's top.
        const auto at = [](float x, float y) { return MAKELPARAM(int(x), int(76 + y)); };
        const auto clicks = [&](float x, float y, int count) {
            PostMessageW(window, WM_MOUSEMOVE, 0, at(x, y));
            for (int i = 0; i < count; ++i)
            {
                PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
                PostMessageW(window, WM_LBUTTONUP, 0, at(x, y));
            }
            Frame();
        };
        const auto selection = [](browser::dom::Element* control) {
            return std::make_pair(browser::forms::TextControl::SelectionAnchor(control),
                                  browser::forms::TextControl::SelectionFocus(control));
        };
        using Range = std::pair<uint64_t, uint64_t>;

        // A double click on the field's first word selects it, a triple click everything.
        clicks(4, 15, 2);
        EXPECT_EQ(field, document.focusedElement);
        EXPECT_EQ(Range(0, 5), selection(field));
        clicks(4, 15, 3);
        EXPECT_EQ(Range(0, 16), selection(field));
        // Typed text replaces the selection.
        PostMessageW(window, WM_CHAR, 'H', 1);
        PostMessageW(window, WM_CHAR, 'i', 1);
        Frame();
        EXPECT_EQ("Hi", core::test::Std(browser::forms::ControlValue(field).View()));
        // Backspace reaches the window only as the character 8.
        PostMessageW(window, WM_CHAR, 8, 1);
        Frame();
        EXPECT_EQ("H", core::test::Std(browser::forms::ControlValue(field).View()));

        // A triple click in the text area selects its first line; ArrowDown moves to the second.
        clicks(4, 40, 3);
        EXPECT_EQ(area, document.focusedElement);
        EXPECT_EQ(Range(0, 7), selection(area));
        Key(WM_KEYDOWN, VK_DOWN);
        Key(WM_KEYUP, VK_DOWN);
        Frame();
        const Range moved = selection(area);
        EXPECT_EQ(moved.first, moved.second);
        EXPECT_GE(moved.second, 8u);
        EXPECT_LE(moved.second, 18u);

        // The check box toggles.
        clicks(10, 100, 1);
        EXPECT_TRUE(browser::forms::IsChecked(check));

        // The select opens its list below itself; the list is in the frame read back from the
        // page's texture; a click on its third row picks "blue".
        clicks(20, 122, 1);
        browser::InputController& controller = page.GetInputController();
        ASSERT_TRUE(controller.popupOpen);
        browser::SelectPopupLayout list;
        ASSERT_TRUE(controller.LayOutSelectPopup(list));
        EXPECT_EQ(134.0f, list.y);
        const float third = list.y + 1 + 2.5f * list.rowHeight;
        PostMessageW(window, WM_MOUSEMOVE, 0, at(20, third));
        Frame();
        EXPECT_EQ(2, controller.popupHighlight);
        tab.host->Wait();
        Frame();
        tab.host->Wait();
        vyr::g3d::ITexture* texture = tab.host->Texture(*app->graphics);
        ASSERT_NE(nullptr, texture);
        uint8_t highlighted[4] = {};
        uint8_t inBox[4] = {};
        app->graphics->ReadTexture(texture, [&](vyr::graphics::ImageView* view) {
            const auto copy = [&](uint32_t x, uint32_t y, uint8_t* out) {
                if (x < view->Width() && y < view->Height())
                    std::memcpy(out, view->Data() + y * view->Pitch() + x * 4, 4);
            };
            copy(uint32_t(list.x + list.width - 4), uint32_t(third), highlighted);
            copy(400, 200, inBox);
        });
        // The highlighted row is filled, not the page's white; the box beside the list is blue.
        EXPECT_FALSE(highlighted[0] == 255 && highlighted[1] == 255 && highlighted[2] == 255);
        EXPECT_EQ(0, inBox[0]);
        EXPECT_EQ(128, inBox[1]);
        EXPECT_EQ(255, inBox[2]);
        clicks(20, third, 1);
        EXPECT_FALSE(controller.popupOpen);
        EXPECT_TRUE(browser::forms::IsSelected(document.GetElementById("blue")));
        EXPECT_EQ(pick, document.focusedElement);

        // The wheel over the scrollable box scrolls it, not the page.
        POINT screen{300, 76 + 170};
        ClientToScreen(window, &screen);
        PostMessageW(window, WM_MOUSEMOVE, 0, at(300, 170));
        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
        Frame();
        EXPECT_GT(box->ScrollY(), 0.0f);
        EXPECT_EQ(0.0f, tab.host->ScrollY());
    }

    // The wheel over an open drop-down of 60 countries scrolls its rows (its thumb moves with them),
    // the page and the list stay where they are, and the last row is reached; with the list
    // closed, the wheel over a list box scrolls its rows first and then the page.
    TEST_F(AppPageInputTest, TheWheelScrollsAnOpenSelectListAndAListBoxBeforeThePage)
    {
        Start(800, 600);
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        const std::string address = DataPageAddress("long-lists.html");
        Tab& tab = Show(address.c_str());
        ASSERT_TRUE(tab.HasPage());
        browser::Page& page = tab.host->GetPage();
        ASSERT_TRUE(page.document);
        browser::dom::Element* listBox = page.document->GetElementById("lb");
        ASSERT_NE(nullptr, listBox);
        // The page area starts 76 rows down.
        const auto at = [](float x, float y) { return MAKELPARAM(int(x), int(76 + y)); };
        const auto wheel = [&](float x, float y, int notches) {
            POINT screen{LONG(x), LONG(76 + y)};
            ClientToScreen(window, &screen);
            PostMessageW(window, WM_MOUSEMOVE, 0, at(x, y));
            PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-notches * WHEEL_DELTA)),
                         MAKELPARAM(screen.x, screen.y));
            Frame();
        };
        // The thumb's grey at a point of the page's frame, read back from its texture.
        const auto grey = [&](float x, float y) {
            tab.host->Wait();
            Frame();
            tab.host->Wait();
            uint8_t pixel[4] = {255, 255, 255, 255};
            vyr::g3d::ITexture* texture = tab.host->Texture(*app->graphics);
            if (texture != nullptr)
                app->graphics->ReadTexture(texture, [&](vyr::graphics::ImageView* view) {
                    if (uint32_t(x) < view->Width() && uint32_t(y) < view->Height())
                        std::memcpy(pixel, view->Data() + uint32_t(y) * view->Pitch() + uint32_t(x) * 4, 4);
                });
            return pixel[0] < 240 && pixel[0] == pixel[1] && pixel[1] == pixel[2];
        };

        PostMessageW(window, WM_MOUSEMOVE, 0, at(20, 12));
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(20, 12));
        PostMessageW(window, WM_LBUTTONUP, 0, at(20, 12));
        Frame();
        browser::InputController& controller = page.GetInputController();
        ASSERT_TRUE(controller.popupOpen);
        browser::SelectPopupLayout opened;
        ASSERT_TRUE(controller.LayOutSelectPopup(opened));
        ASSERT_EQ(20u, opened.visibleRowCount);
        const float overX = opened.x + 20;
        const float overY = opened.y + opened.height / 2;
        // The thumb at the list's right, at its top (beside the second row: the first is highlighted).
        const float thumbX = opened.x + opened.width - 1 - 2 - 3;
        const float secondRow = opened.y + 1 + 1.5f * opened.rowHeight;
        const float lastRow = opened.y + 1 + 19.5f * opened.rowHeight;
        EXPECT_TRUE(grey(thumbX, secondRow));
        wheel(overX, overY, 1);
        browser::SelectPopupLayout list;
        ASSERT_TRUE(controller.LayOutSelectPopup(list));
        EXPECT_TRUE(controller.popupOpen);
        EXPECT_EQ(uint64_t(std::round(64 / list.rowHeight)), list.firstVisibleRow);
        EXPECT_EQ(opened.y, list.y);
        EXPECT_EQ(0.0f, tab.host->ScrollY());
        // Down to the last country; the thumb went to the bottom.
        wheel(overX, overY, 30);
        ASSERT_TRUE(controller.LayOutSelectPopup(list));
        EXPECT_EQ(40u, list.firstVisibleRow);
        EXPECT_EQ(0.0f, tab.host->ScrollY());
        EXPECT_FALSE(grey(thumbX, secondRow));
        EXPECT_TRUE(grey(thumbX, lastRow));
        // Beside the open list the wheel still moves nothing.
        wheel(600, 300, 3);
        EXPECT_TRUE(controller.popupOpen);
        EXPECT_EQ(0.0f, tab.host->ScrollY());
        Key(WM_KEYDOWN, VK_ESCAPE);
        Key(WM_KEYUP, VK_ESCAPE);
        Frame();
        EXPECT_FALSE(controller.popupOpen);

        // The list box, 324 px down: its rows first, then the page.
        wheel(20, 340, 1);
        EXPECT_GT(listBox->rareData ? listBox->rareData->textScrollY : 0.0f, 0.0f);
        EXPECT_EQ(0.0f, tab.host->ScrollY());
        wheel(20, 340, 20);
        const float end = listBox->rareData->textScrollY;
        wheel(20, 340, 1);
        EXPECT_EQ(end, listBox->rareData->textScrollY);
        EXPECT_EQ(64.0f, tab.host->ScrollY());
    }

    TEST_F(AppPageInputTest, PopoversAndDialogsOpenAndCloseByRealClicksAndEscape)
    {
        Start(800, 400);
        const std::string address = DataPageAddress("popovers.html");
        Tab& tab = Show(address.c_str());
        ASSERT_TRUE(tab.HasPage());
        browser::Page& page = tab.host->GetPage();
        ASSERT_TRUE(page.document);
        browser::dom::Element* popover = page.document->GetElementById("p");
        browser::dom::Element* dialog = page.document->GetElementById("d");
        ASSERT_TRUE(popover && dialog);
        // The page area starts 76 rows down.
        const auto click = [&](int x, int y) {
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, 76 + y));
            PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 76 + y));
            PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, 76 + y));
            Frame();
        };
        // The colour of the page's frame at a point, read back from its texture.
        const auto pixel = [&](uint32_t x, uint32_t y) {
            tab.host->Wait();
            Frame();
            tab.host->Wait();
            uint8_t colour[4] = {};
            vyr::g3d::ITexture* texture = tab.host->Texture(*app->graphics);
            if (texture != nullptr)
                app->graphics->ReadTexture(texture, [&](vyr::graphics::ImageView* view) {
                    if (x < view->Width() && y < view->Height())
                        std::memcpy(colour, view->Data() + y * view->Pitch() + x * 4, 4);
                });
            return std::string(colour, colour + 3);
        };
        const std::string red("\xff\x00\x00", 3);
        const std::string green("\x00\x80\x00", 3);

        EXPECT_EQ(red, pixel(150, 150));
        // The invoker shows the popover, painted in the top layer above the raised cover.
        click(20, 15);
        EXPECT_TRUE(popover->popoverShowing);
        EXPECT_EQ(green, pixel(150, 150));
        Key(WM_KEYDOWN, VK_ESCAPE);
        Key(WM_KEYUP, VK_ESCAPE);
        Frame();
        EXPECT_FALSE(popover->popoverShowing);
        EXPECT_EQ(red, pixel(150, 150));

        // The command button opens the dialog modally; a click on its backdrop closes it.
        click(20, 45);
        EXPECT_TRUE(dialog->modal);
        click(5, 300);
        EXPECT_FALSE(dialog->modal);
        EXPECT_FALSE(browser::forms::HasAttribute(dialog, "open"));
    }

    // Far down a long page, real clicks (left and middle) and Tab on the links and buttons of a fixed
    // banner at the view's bottom and a fixed menu, and on a link of a sticky header held at the
    // view's top, focus them where they are drawn and leave the page where it is; so does script's
    // scrollIntoView of them. (A click in the banner took the page back to where the banner would
    // stand in flow.)
    TEST_F(AppPageInputTest, ClicksKeysAndScrollsIntoViewInFixedAndStickyBoxesLeaveThePageWhereItIs)
    {
        Tab& tab = ShowDataPage("fixed-boxes.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        PageHost& host = *tab.host;
        constexpr int kTop = 76;
        const int view = InnerHeight(tab);
        // Rows of the view: the header's link 0-30; the menu's link 100-130 and button 130-160 at
        // x 600-750; the banner's link and button in the last 30 rows at x 0-150 and 150-300.
        struct Step
        {
            const char* what;
            UINT down, up;
            int x, y;
            WPARAM key;
            bool shift;
            const char* script;
            const char* focused;
            const char* log;
        };
        const int banner = view - 15;
        const Step steps[] = {
            {"left click on the banner's link", WM_LBUTTONDOWN, WM_LBUTTONUP, 75, banner, 0, false, nullptr, "accept",
             "click:0:accept"},
            {"middle click on the banner's button", WM_MBUTTONDOWN, WM_MBUTTONUP, 225, banner, 0, false, nullptr,
             "settings", "auxclick:1:settings"},
            {"middle click on the menu's link", WM_MBUTTONDOWN, WM_MBUTTONUP, 675, 115, 0, false, nullptr, "home",
             "auxclick:1:home"},
            {"left click on the menu's button", WM_LBUTTONDOWN, WM_LBUTTONUP, 675, 145, 0, false, nullptr, "search",
             "click:0:search"},
            {"left click on the sticky header's link", WM_LBUTTONDOWN, WM_LBUTTONUP, 75, 15, 0, false, nullptr, "top",
             "click:0:top"},
            {"Tab into the menu", 0, 0, 0, 0, VK_TAB, false, nullptr, "home", ""},
            {"Tab to the menu's button", 0, 0, 0, 0, VK_TAB, false, nullptr, "search", ""},
            {"Tab into the banner", 0, 0, 0, 0, VK_TAB, false, nullptr, "accept", ""},
            {"Shift+Tab back to the menu", 0, 0, 0, 0, VK_TAB, true, nullptr, "search", ""},
            {"script scrolls the banner's button into view", 0, 0, 0, 0, 0, false,
             "document.getElementById('settings').scrollIntoView()", "search", ""},
            {"script scrolls the menu into view at its end", 0, 0, 0, 0, 0, false,
             "document.getElementById('menu').scrollIntoView(false)", "search", ""},
            {"script scrolls the sticky header's link into view", 0, 0, 0, 0, 0, false,
             "document.getElementById('top').scrollIntoView()", "search", ""},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            Read(tab, "log = []; 'ok'");
            // Each step from the same place, whatever the one before did.
            host.ScrollBy(7680 - host.ScrollY());
            Frame();
            if (step.down != 0)
            {
                const LPARAM at = MAKELPARAM(step.x, kTop + step.y);
                PostMessageW(window, WM_MOUSEMOVE, 0, at);
                PostMessageW(window, step.down, step.down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_MBUTTON, at);
                PostMessageW(window, step.up, 0, at);
            }
            else if (step.key != 0)
            {
                if (step.shift)
                    Key(WM_KEYDOWN, VK_SHIFT);
                Key(WM_KEYDOWN, step.key);
                Key(WM_KEYUP, step.key);
                if (step.shift)
                    Key(WM_KEYUP, VK_SHIFT);
            }
            else
                Read(tab, std::string(step.script) + "; 'ok'");
            Frame();
            Frame();
            EXPECT_EQ(step.log, Read(tab, "log.join(' ')"));
            EXPECT_EQ(step.focused, Read(tab, "document.activeElement.id"));
            EXPECT_EQ(7680.0f, host.ScrollY());
            EXPECT_EQ("7680", Read(tab, "String(scrollY)"));
        }
        // No middle click opened a tab.
        EXPECT_EQ(1u, app->tabs.Count());
    }

    // A "Reply" button whose click focuses a field 3,000 rows below: a click on it, or Enter on it,
    // brings the field to the middle of the view; a button that asks focus({preventScroll: true})
    // leaves the view where it is. (The click left the view at the top, and Enter brought the field
    // only to the view's bottom edge.)
    TEST_F(AppPageInputTest, AButtonThatFocusesAFieldFarBelowBringsItToTheMiddleOfTheView)
    {
        Tab& tab = ShowDataPage("field-far-below.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        // Rows of the page: Reply 0-30, Quiet 30-60, the field 3060-3090.
        const int view = InnerHeight(tab);
        struct Step
        {
            const char* what;
            bool enter;
            int y;
            // The field's top in the view after.
            int fieldTop;
        };
        const Step steps[] = {
            {"a click on Reply", false, 15, (view - 30) / 2},
            {"Enter on Reply", true, 0, (view - 30) / 2},
            {"a click on Quiet", false, 45, 3060},
        };
        PageHost& host = *tab.host;
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            Read(tab, "document.activeElement.blur(); 'ok'");
            host.ScrollBy(-host.ScrollY());
            Frame();
            ASSERT_EQ("0", Read(tab, "String(scrollY)"));
            if (step.enter)
            {
                Read(tab, "document.getElementById('reply').focus(); 'ok'");
                Key(WM_KEYDOWN, VK_RETURN);
                Key(WM_KEYUP, VK_RETURN);
            }
            else
                Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 75, 76 + step.y);
            Frame();
            Frame();
            EXPECT_FALSE(app->window->AddressFieldHasFocus());
            EXPECT_EQ("field", Read(tab, "document.activeElement.id"));
            const int top = std::stoi(Read(tab, "String(document.getElementById('field').getBoundingClientRect().top)"));
            EXPECT_NEAR(step.fieldTop, top, 1);
            EXPECT_EQ(Read(tab, "String(scrollY)"), std::to_string(int(host.ScrollY())));
        }
    }

    // Tab and Shift+Tab through six links far apart, under a 44-row fixed header and a 120-row
    // fixed cookie banner: each link comes to the middle of the view, clear of both bars. (Each
    // came to the view's edge: under the banner going down, under the header going up.)
    TEST_F(AppPageInputTest, TabLeavesNoLinkUnderAFixedHeaderOrBanner)
    {
        Tab& tab = ShowDataPage("fixed-bars.html", 800, 600);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        // A click on the header, where nothing takes the focus, gives the page the keyboard.
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 400, 76 + 20);
        Frame();
        ASSERT_FALSE(app->window->AddressFieldHasFocus());
        ASSERT_EQ("0", Read(tab, "String(scrollY)"));
        const int view = InnerHeight(tab);
        ASSERT_GT(view, 44 + 120 + 30);
        struct Step
        {
            bool backwards;
            const char* focused;
        };
        const Step steps[] = {{false, "l1"}, {false, "l2"}, {false, "l3"}, {false, "l4"}, {false, "l5"}, {false, "l6"},
                              {true, "l5"},  {true, "l4"},  {true, "l3"},  {true, "l2"},  {true, "l1"}};
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(step.backwards ? "Shift+Tab to " : "Tab to ") + step.focused);
            PressTab(step.backwards);
            ASSERT_EQ(step.focused, Read(tab, "document.activeElement.id"));
            const int top = std::stoi(Read(tab, "String(document.activeElement.getBoundingClientRect().top)"));
            EXPECT_NEAR((view - 30) / 2, top, 1);
            EXPECT_GE(top, 44) << "under the header";
            EXPECT_LE(top + 30, view - 120) << "under the banner";
        }
    }

    // A link to a section of a long page shows the section while the page settles: a picture above
    // it that is answered late and a box its script inserts 600 ms after it is parsed move the
    // section down, and the view follows it to the top, as Chromium's does (3,900 with the section
    // at 0). Once the user's wheel moved the view, a later box is left to move it. (The view stayed
    // where the first scroll put it, the section 900 rows down.)
    TEST_F(AppPageInputTest, AFollowedSectionStaysInViewWhileThePageSettles)
    {
        const std::string page =
            "<!DOCTYPE html><title>settles</title><body style='margin:0'><img src='/late.svg' style='display:block'>"
            "<div style='height:3000px'></div><h2 id=t style='margin:0;height:30px'>Target</h2>"
            "<div style='height:3000px'></div><script>addEventListener('DOMContentLoaded', () => setTimeout(() => {"
            "const box = document.createElement('div'); box.style.height = '500px'; document.body.prepend(box);"
            "}, 600));</script>";
        vyr::test::HttpTestServer server([&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/late.svg")
            {
                Sleep(300);
                exchange.Respond(200, {{"Content-Type", "image/svg+xml"}},
                                 "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='400'>"
                                 "<rect width='100' height='400' fill='green'/></svg>");
                return;
            }
            exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
        });
        Start(800, 400);
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        Tab& tab = Show((server.Url("/") + "#t").c_str());
        ASSERT_TRUE(tab.HasPage());
        PageHost& host = *tab.host;
        const auto where = [&]() { return Read(tab, "scrollY + ' ' + document.getElementById('t').getBoundingClientRect().top"); };
        EXPECT_TRUE(FramesUntil([&]() { return where() == "3900 0"; })) << "the section at " << where();
        // Past the insertion's time, nothing moves it.
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_EQ("3900 0", where());
        // The user's wheel ends the following: a box inserted later moves the section down.
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
        POINT screen{300, 200};
        ClientToScreen(window, &screen);
        PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
        Frame();
        const float wheeled = host.ScrollY();
        ASSERT_GT(wheeled, 3900);
        Read(tab, "document.body.prepend(Object.assign(document.createElement('div'), {style: 'height:500px'})); 'ok'");
        Frame();
        Frame();
        EXPECT_EQ(wheeled, host.ScrollY());
        EXPECT_EQ(std::to_string(int(3900 + 500 - wheeled)), Read(tab, "String(document.getElementById('t').getBoundingClientRect().top)"));
    }

    // A real click on "Skip to content" leaves the focus with nothing, and the next Tab goes to the
    // first link of the section, Shift+Tab to the last link before it; a fragment typed in the
    // address field focuses its link. Chromium's figures: the view at 1,590, M1 after Tab, Two
    // after Shift+Tab, M2 focused by #m2. (Tab went back to the top of the page.)
    TEST_F(AppPageInputTest, ASkipLinkSendsTheNextTabIntoTheSection)
    {
        Tab& tab = ShowDataPage("skip-link.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        for (const bool backwards : {false, true})
        {
            SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
            Read(tab, "document.activeElement.blur(); scrollTo(0, 0); 'ok'");
            Frame();
            Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 20, 76 + 15);
            Frame();
            ASSERT_EQ("1590", Read(tab, "String(scrollY)"));
            EXPECT_EQ("BODY", Read(tab, "document.activeElement.nodeName"));
            PressTab(backwards);
            EXPECT_EQ(backwards ? "l2" : "m1", Read(tab, "document.activeElement.id"));
        }
        // A fragment typed in the address field.
        tab.Navigate((DataPageAddress("skip-link.html") + "#m2").c_str(), {});
        ASSERT_TRUE(FramesUntil([&]() { return Read(tab, "location.hash") == "#m2"; }));
        EXPECT_EQ("m2", Read(tab, "document.activeElement.id"));
        PressTab(true);
        EXPECT_EQ("m1", Read(tab, "document.activeElement.id"));
    }

    // A form's own check brings its first invalid field into view: a click on "Check", whose script
    // asks requestSubmit() in a later task, and Enter in the name field, whose script asks
    // reportValidity(), focus the required field 3,060 rows down and bring it just into the view,
    // its bottom at the view's bottom, as Chromium's do. (The field was focused out of view.)
    TEST_F(AppPageInputTest, AFormsOwnCheckBringsItsFirstInvalidFieldIntoView)
    {
        Tab& tab = ShowDataPage("long-form.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        const int view = InnerHeight(tab);
        for (const bool enter : {false, true})
        {
            SCOPED_TRACE(enter ? "Enter in the name field" : "a click on Check");
            Read(tab, "document.activeElement.blur(); scrollTo(0, 0); 'ok'");
            Frame();
            if (enter)
            {
                Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 20, 76 + 45);
                Frame();
                ASSERT_EQ("name", Read(tab, "document.activeElement.id"));
                Key(WM_KEYDOWN, VK_RETURN);
                Key(WM_KEYUP, VK_RETURN);
            }
            else
                Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 20, 76 + 15);
            EXPECT_TRUE(FramesUntil([&]() { return Read(tab, "document.activeElement.id") == "email"; }));
            Frame();
            EXPECT_EQ(std::to_string(3090 - view), Read(tab, "String(scrollY)"));
            EXPECT_EQ(std::to_string(view), Read(tab, "String(document.getElementById('email').getBoundingClientRect().bottom)"));
        }
    }

    // "Edit" focuses a field in a frame of the page: the typed keys land in the field, and the top
    // document's active element is the iframe, as in Chromium. (The keys reached nothing, and the
    // active element stayed the button.)
    TEST_F(AppPageInputTest, AFieldInAFrameFocusedByTheTopPageTakesTheTypedKeys)
    {
        Tab& tab = ShowDataPage("frame-field.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 20, 76 + 15);
        Frame();
        EXPECT_EQ("IFRAME f", Read(tab, "document.activeElement.nodeName + ' ' +"
                                        "document.querySelector('iframe').contentDocument.activeElement.id"));
        PostMessageW(window, WM_CHAR, 'h', 1);
        PostMessageW(window, WM_CHAR, 'i', 1);
        Frame();
        EXPECT_EQ("hi", Read(tab, "document.querySelector('iframe').contentDocument.getElementById('f').value"));
    }

    // "Dismiss" hides the banner that holds it: the focus goes to the page's body at the next
    // update, and Tab goes on to the link after the banner, Shift+Tab to the one before it, as in
    // Chromium. (The hidden button kept the focus.)
    TEST_F(AppPageInputTest, AButtonThatHidesItselfLetsTheFocusGoAndTabGoesOnFromIt)
    {
        Tab& tab = ShowDataPage("dismiss-banner.html", 800, 400);
        ASSERT_TRUE(tab.HasPage());
        if (app->window->GetDpiScale() != 1.0f)
            GTEST_SKIP() << "the display is not at 96 dpi";
        for (const bool backwards : {false, true})
        {
            SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
            Read(tab, "document.getElementById('banner').style.display = ''; document.activeElement.blur(); 'ok'");
            Frame();
            Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 20, 76 + 75);
            Frame();
            Frame();
            EXPECT_EQ("BODY", Read(tab, "document.activeElement.nodeName"));
            PressTab(backwards);
            EXPECT_EQ(backwards ? "first" : "next", Read(tab, "document.activeElement.id"));
        }
    }

    // Two paints finish before the window takes a picture: a scroll's whole repaint, then a
    // canvas's small change. The picture the window takes holds both, so it is named as a new one,
    // never as the last picture changed only where the canvas is.
    TEST_F(AppPageInputTest, APictureHoldingAWholeRepaintIsNeverNamedASmallChange)
    {
        Start(800, 400);
        Tab& tab = Show("data:text/html,<body%20style=margin:0><div%20style=height:150px></div>"
                        "<canvas%20id=c%20width=20%20height=10%20style=display:block></canvas>"
                        "<div%20style=height:3000px></div>");
        ASSERT_TRUE(tab.HasPage());
        Settle(tab, true);
        PageHost& host = *tab.host;
        PageView& view = *app->window->pageView;
        host.FillView(view, *app->graphics);
        const uint64_t first = view.pictureKey;
        ASSERT_NE(0u, first);
        const auto update = [&]() {
            host.Update(static_cast<uint32_t>(std::lround(tab.pageArea[2])),
                        static_cast<uint32_t>(std::lround(tab.pageArea[3])), tab.PixelRatio(), tab.screen.dpiScale);
            host.Wait();
        };

        host.ScrollBy(100);
        update();
        browser::dom::Element* element = host.GetPage().document->GetElementById("c");
        ASSERT_NE(nullptr, element);
        browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*element);
        ASSERT_NE(nullptr, surface);
        browser::canvas::Context2D& context = surface->GetContext2D(true);
        context.Current().fillStyle.SetColour(0xff0000ffu);
        browser::canvas::CanvasPath rect;
        rect.Rect(2, 3, 4, 5);
        context.Fill(rect.builder, context.Current().transform, false);
        update();

        view.pictureChanged = false;
        host.FillView(view, *app->graphics);
        EXPECT_NE(first, view.pictureKey);
        EXPECT_FALSE(view.pictureChanged);
        // And it holds the canvas's drawing, 50 rows down the view after the scroll.
        const vyr::graphics::Image& picture = host.Picture();
        const uint32_t x = static_cast<uint32_t>(std::lround(4 * tab.PixelRatio()));
        const uint32_t y = static_cast<uint32_t>(std::lround(55 * tab.PixelRatio()));
        ASSERT_GT(picture.Height(), y);
        const uint8_t* pixel = picture.Row(y) + x * 4;
        EXPECT_EQ(255, pixel[0]);
        EXPECT_EQ(0, pixel[1]);
        EXPECT_EQ(0, pixel[2]);
    }

    // A worker's requests carry the cookies its owner document's would, as the program runs its
    // workers (each on a thread of its own): site S (127.0.0.1) sets a Strict, a Lax and a default
    // cookie; a document then asks S for a fetch() with the default credentials, a credentialed
    // one, an XMLHttpRequest with credentials, a script and a WebSocket's handshake, and starts a
    // classic worker, a module worker, a classic worker that starts another (nested) and a blob:
    // worker. Each worker loads its script (but the blob: one) and asks S for the same (a module
    // worker imports its script by import()). The document is the top page of
    // S, a frame of S, a srcdoc frame of S, a frame of T (127.0.0.2) below S, and a frame of S
    // below T's top page. Every request to S is recorded with the cookies it carried; as a
    // reference browser does, all three go with every request of a document same-site with every
    // ancestor and of its workers, and none with the others' (a worker is judged as its owner).
    // A write a store cannot make is said in the console of each tab whose page has data in that
    // store, once, and not in the others': a local storage item of one site's page and a cookie of
    // another's, both set while the disk is full.
    TEST_F(AppPageInputTest, AFailedWriteIsSaidInTheConsolesOfTheTabsWhosePagesHoldItsData)
    {
        const auto page = [](const char* script) {
            return [script](const vyr::test::HttpRequest&, vyr::test::HttpExchange& exchange) {
                exchange.Respond(200, {{"Content-Type", "text/html"}},
                                 std::string("<title>page</title><script>") + script + "</script>");
            };
        };
        vyr::test::HttpTestServer storing(page("localStorage.setItem('a', '1');"));
        vyr::test::LoopbackServerOptions otherHost;
        otherHost.ipv4Host = 2;
        vyr::test::HttpTestServer baking(page("document.cookie = 'c=1; Max-Age=600';"), otherHost);

        Start(800, 400);
        app->localStorageFile = At("LocalStorage.txt");
        app->cookiesFile = At("Cookies.json");
        app->LoadStores();
        Tab& first = Show(storing.Url("/").c_str());
        app->NewTab();
        Tab& second = Show(baking.Url("/").c_str());
        ASSERT_EQ(1u, app->cookieJar->CookieCount());
        const auto warnings = [](Tab& tab) {
            std::vector<std::string> said;
            for (const browser::scripting::ConsoleMessage& message : tab.host->ScriptEngine()->ConsoleMessages())
                if (message.kind == browser::scripting::ConsoleMessageKind::Warning)
                    said.push_back(core::test::Std(message.text.View()));
            return said;
        };
        const std::string logs = core::test::Std(At("LocalStorage.txt.log").ToNativeString().View());
        const std::string cookieLog = core::test::Std(At("Cookies.json.log").ToNativeString().View());
        {
            struct FullDisk
            {
                FullDisk() { browser::FailStoreWritesForTesting(ERROR_DISK_FULL); }
                ~FullDisk() { browser::FailStoreWritesForTesting(0); }
            } full;
            Read(first, "localStorage.setItem('b', '2'), 'set'");
            Read(second, "document.cookie = 'd=2; Max-Age=600', 'set'");
            Frame();
            // The saves fail too, for the same reason: nothing more is said.
            app->SaveLocalStorage();
            app->SaveCookies();
            Frame();
        }
        EXPECT_EQ((std::vector<std::string>{"The local storage could not be written to " + logs +
                                            ", as the disk is full (ERROR_DISK_FULL, code 112); the change is kept "
                                            "and written at the next write or save that finds room, and lost if "
                                            "Veskarind ends before then."}),
                  warnings(first));
        EXPECT_EQ((std::vector<std::string>{"The cookies could not be written to " + cookieLog +
                                            ", as the disk is full (ERROR_DISK_FULL, code 112); the change is kept "
                                            "and written at the next write or save that finds room, and lost if "
                                            "Veskarind ends before then."}),
                  warnings(second));
        // The next saves write what the stores hold.
        app->SaveLocalStorage();
        app->SaveCookies();
        browser::storage::StorageShed reader;
        ASSERT_TRUE(reader.Load(At("LocalStorage.txt")));
        uint64_t items = 0;
        for (const auto& node : reader.areas)
            items += node.value->Count();
        EXPECT_EQ(2u, items);
        browser::cookies::StandardCookieJar jar;
        ASSERT_TRUE(jar.Load(At("Cookies.json")));
        EXPECT_EQ(2u, jar.CookieCount());
    }

    TEST_F(AppPageInputTest, AWorkersRequestsCarryTheCookiesOfItsOwnerDocument)
    {
        constexpr const char* AllCookies = "s=1; l=1; d=1";
        std::mutex lock;
        std::map<std::string, std::string> seen;
        std::string homeOrigin;
        // What a worker of the row and kind asks S for, by labels "row/kind/request".
        const auto workerBody = [&](const std::string& row, const std::string& kind) {
            const std::string prefix = homeOrigin + "/echo/" + row + "/" + kind + "/";
            std::string body = "fetch('" + prefix + "fetch').catch(() => {});"
                               "fetch('" + prefix + "include', {credentials: 'include', mode: 'no-cors'}).catch(() => {});"
                               "var x = new XMLHttpRequest(); x.open('GET', '" + prefix + "xhr');"
                               " x.withCredentials = true; x.send();"
                               "try { new WebSocket('" + prefix + "socket'.replace('http:', 'ws:')) } catch (e) {}";
            body += kind == "module" ? "import('" + prefix + "import').catch(() => {});"
                                     : "try { importScripts('" + prefix + "import') } catch (e) {}";
            return body;
        };
        // The document of the row that asks and starts the workers; its workers' scripts come from
        // its own server.
        const auto requestingDocument = [&](const std::string& row) {
            const std::string prefix = homeOrigin + "/echo/" + row + "/page/";
            std::string blob = workerBody(row, "blob");
            for (size_t at = 0; (at = blob.find('\'', at)) != std::string::npos; at += 2)
                blob.replace(at, 1, "\\'");
            return "<script>fetch('" + prefix + "fetch').catch(() => {});"
                   "fetch('" + prefix + "include', {credentials: 'include', mode: 'no-cors'}).catch(() => {});"
                   "var x = new XMLHttpRequest(); x.open('GET', '" + prefix + "xhr'); x.withCredentials = true; x.send();"
                   "var s = document.createElement('script'); s.src = '" + prefix + "import';"
                   " document.head.appendChild(s);"
                   "try { new WebSocket('" + prefix + "socket'.replace('http:', 'ws:')) } catch (e) {}"
                   "new Worker('/echo/" + row + "/classic/load');"
                   "new Worker('/echo/" + row + "/module/load', {type: 'module'});"
                   "new Worker('/echo/" + row + "/outer/load');"
                   "new Worker(URL.createObjectURL(new Blob(['" + blob + "'], {type: 'text/javascript'})));</script>";
        };
        vyr::test::HttpTestServer* homeServer = nullptr;
        vyr::test::HttpTestServer* otherServer = nullptr;
        const auto serve = [&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange, bool atHome) {
            // "/word/row/kind/request"
            std::vector<std::string> parts;
            for (size_t from = 1; from <= request.target.size();)
            {
                const size_t slash = std::min(request.target.find('/', from), request.target.size());
                parts.push_back(request.target.substr(from, slash - from));
                from = slash + 1;
            }
            parts.resize(4);
            const vyr::test::HeaderList html = {{"Content-Type", "text/html"}};
            if (parts[0] == "set")
                exchange.Respond(200,
                                 {{"Content-Type", "text/html"},
                                  {"Set-Cookie", "s=1; SameSite=Strict; Max-Age=3600"},
                                  {"Set-Cookie", "l=1; SameSite=Lax; Max-Age=3600"},
                                  {"Set-Cookie", "d=1; Max-Age=3600"}},
                                 "<title>set</title>");
            else if (parts[0] == "echo")
            {
                if (atHome)
                {
                    std::lock_guard<std::mutex> hold(lock);
                    seen[parts[1] + "/" + parts[2] + "/" + parts[3]] = request.Header("Cookie");
                }
                std::string script;
                if (parts[3] == "load")
                    script = parts[2] == "outer" ? "new Worker('/echo/" + parts[1] + "/nested/load');"
                                                 : workerBody(parts[1], parts[2]);
                exchange.Respond(200, {{"Content-Type", "text/javascript"}}, script);
            }
            else if (parts[0] == "doc")
                exchange.Respond(200, html, requestingDocument(parts[1]));
            else if (parts[0] != "top")
                exchange.Respond(404, {{"Content-Type", "text/plain"}}, "");
            else if (parts[1] == "top")
                exchange.Respond(200, html, requestingDocument(parts[1]));
            else if (parts[1] == "same")
                exchange.Respond(200, html, "<iframe src=\"" + homeServer->Url("/doc/same") + "\"></iframe>");
            else if (parts[1] == "srcdoc")
            {
                std::string markup = requestingDocument("srcdoc");
                for (size_t at = 0; (at = markup.find_first_of("&\"", at)) != std::string::npos; at += 5)
                    markup.replace(at, 1, markup[at] == '&' ? "&amp;" : "&#34;");
                exchange.Respond(200, html, "<iframe srcdoc=\"" + markup + "\"></iframe>");
            }
            else if (parts[1] == "cross")
                exchange.Respond(200, html, "<iframe src=\"" + otherServer->Url("/doc/cross") + "\"></iframe>");
            else
                exchange.Respond(200, html, "<iframe src=\"" + homeServer->Url("/doc/" + parts[1]) + "\"></iframe>");
        };
        vyr::test::HttpTestServer home(
            [&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) { serve(request, exchange, true); });
        vyr::test::LoopbackServerOptions otherHost;
        otherHost.ipv4Host = 2;
        vyr::test::HttpTestServer other(
            [&](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) { serve(request, exchange, false); },
            otherHost);
        homeServer = &home;
        otherServer = &other;
        homeOrigin = home.Url("");
        if (!homeOrigin.empty() && homeOrigin.back() == '/')
            homeOrigin.pop_back();

        Start(800, 400);
        Show(home.Url("/set").c_str());
        ASSERT_NE(nullptr, app->cookieJar.Get());
        ASSERT_EQ(3u, app->cookieJar->CookieCount());

        const struct
        {
            const char* name;
            bool otherTop;
            const char* sent;
        } rows[] = {
            {"top", false, AllCookies},
            {"same", false, AllCookies},
            {"srcdoc", false, AllCookies},
            {"cross", false, ""},
            {"thirdparty", true, ""},
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            const std::string name = row.name;
            std::vector<std::string> labels;
            for (const char* request : {"fetch", "include", "xhr", "import", "socket"})
                for (const char* kind : {"page", "classic", "module", "nested", "blob"})
                    labels.push_back(name + "/" + kind + "/" + request);
            // The scripts of a document of T's come from T.
            if (name != "cross")
                for (const char* kind : {"classic", "module", "outer", "nested"})
                    labels.push_back(name + "/" + kind + "/load");
            Show((row.otherTop ? other : home).Url("/top/" + name).c_str());
            const auto allSeen = [&] {
                std::lock_guard<std::mutex> hold(lock);
                for (const std::string& label : labels)
                    if (seen.find(label) == seen.end())
                        return false;
                return true;
            };
            FramesUntil(allSeen);
            std::lock_guard<std::mutex> hold(lock);
            for (const std::string& label : labels)
            {
                const auto found = seen.find(label);
                EXPECT_EQ(row.sent, found == seen.end() ? std::string("(not sent)") : found->second) << label;
            }
        }
        // Nothing a cross-site document or its workers did stored a cookie or changed S's.
        EXPECT_EQ(3u, app->cookieJar->CookieCount());
    }
    }
}

