/*
 * Builds the browser's toolbar and tab strip on a UI canvas, computes where they and the page go,
 * and passes input to whichever should have it. The canvas owns the widgets; the raw widget
 * pointers exist from CreateChrome to ReleaseChrome, and most methods return early without a
 * canvas. Layout turns client size, DPI scale, zoom and throbber setting into widget places and
 * pageArea, which Resized copies to the tabs. A key press is offered to the shortcuts first, then
 * to the page, then to the canvas. Widget callbacks and shortcuts act through the application,
 * which owns the tabs.
 */
#include "veskarind/BrowserWindow.h"

#include "browser/input/InputController.h"

#include "core/Format.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/input/KeyCode.h"
#include "vyr/ui/Button.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Rect.h"
#include "vyr/ui/Text.h"
#include "veskarind/AddressField.h"
#include "veskarind/ChromeArt.h"
#include "veskarind/IconButton.h"
#include "veskarind/MenuBar.h"
#include "veskarind/PagePanel.h"
#include "veskarind/PageView.h"
#include "veskarind/StatusBubble.h"
#include "veskarind/Tab.h"
#include "veskarind/TabStrip.h"
#include "veskarind/Throbber.h"
#include "veskarind/UserDataHold.h"
#include "veskarind/VeskarindApp.h"

#include "core/Windows.h"

#include <cmath>

namespace veskarind
{
    namespace
    {
        namespace Key = vyr::input::Key;
        using vyr::ui::Colour;
        using vyr::ui::Float2;

        // The chrome's colours. ToolbarColour is also the zoom button's resting face, so that
        // button blends into the toolbar until the pointer turns it to HoverColour, which the icon
        // buttons share.
        constexpr Colour StripColour{0.84f, 0.88f, 0.92f, 1};
        constexpr Colour ToolbarColour{0.97f, 0.98f, 0.99f, 1};
        constexpr Colour SeparatorColour{0.8f, 0.84f, 0.88f, 1};
        constexpr Colour HoverColour{0.88f, 0.91f, 0.94f, 1};

        // Coordinates are in the canvas's device-independent pixels, not window pixels. OnResized
        // comes last so that the widget sees its new position and size together; a null widget is
        // skipped.
        void Place(vyr::ui::Widget* widget, float x, float y, float width, float height)
        {
            if (widget == nullptr)
                return;
            widget->SetPosition({x, y});
            widget->SetSize({width, height});
            widget->OnResized();
        }
    }

    BrowserWindow::BrowserWindow(const vyr::foundation::WindowSettings& settings, VeskarindApp* application)
        : vyr::foundation::Window(settings), app(application)
    {
        // The window is its own input receiver: key, character, pointer and wheel events arrive at
        // the overrides below. The destructor takes this back.
        SetReceiver(this);
    }

    BrowserWindow::~BrowserWindow()
    {
        // The widgets go first because their callbacks use this window, and the receiver is
        // cleared while the base Window still exists to take the call.
        ReleaseChrome();
        menuBar.Reset();
        SetReceiver(nullptr);
    }

    // Zero when the framework window has no implementation object. Layout then works with an empty
    // client area, and its clamps keep the page height from going negative.
    int32_t BrowserWindow::ClientWidth() const noexcept
    {
        return GetImpl() != nullptr ? GetImpl()->clientWidth : 0;
    }

    int32_t BrowserWindow::ClientHeight() const noexcept
    {
        return GetImpl() != nullptr ? GetImpl()->clientHeight : 0;
    }

    // ---- Chrome ------------------------------------------------------------------

    IconButton* BrowserWindow::MakeIconButton(uint32_t glyph, core::StringView fallback, core::Function<void()> action)
    {
        // The canvas takes ownership and hands back a plain pointer, valid until the canvas is
        // reset. Both canvas and chromeArt must be set before this runs, as CreateChrome does.
        IconButton* button = canvas->Add(core::MakePtr<IconButton>());
        button->chromeArt = chromeArt;
        button->hoverColour = HoverColour;
        button->text = chromeArt->IconText(glyph, fallback);
        // The text and this flag belong together: without an icon typeface the button must not
        // draw its text in the icon font. SetNavigationState repeats the pair when it swaps the
        // reload button's text.
        button->usesIconFont = chromeArt->iconTypeface != nullptr;
        button->onClick = std::move(action);
        return button;
    }

    vyr::ui::Rect* BrowserWindow::MakeRect()
    {
        return canvas->Add(core::MakePtr<vyr::ui::Rect>());
    }

    vyr::ui::TextButton* BrowserWindow::MakeTextButton()
    {
        return canvas->Add(core::MakePtr<vyr::ui::TextButton>());
    }

    void BrowserWindow::CreateChrome(vyr::g3d::IGraphics3D* graphics, vyr::engine::AssetManager* assets,
                                     const vyr::ui::Theme* theme, ChromeArt* art)
    {
        // Makes a second call possible: the old canvas and the pointers into it are dropped before
        // new widgets are made.
        ReleaseChrome();
        chromeArt = art;
        canvas = core::MakePtr<vyr::ui::Canvas>(graphics, assets, theme);

        tabStrip = canvas->Add(core::MakePtr<TabStrip>(art));
        // The lambdas capture this without owning it, which holds because the window owns the
        // canvas and so outlives the widgets. An index past the last tab, or the tab already
        // current, causes no switch.
        tabStrip->onSelect = [this](uint64_t i) {
            if (i < app->tabs.Count() && i != app->currentTab)
                app->SwitchTab(i);
        };
        tabStrip->onClose = [this](uint64_t i) { app->CloseTab(i); };
        // The strip's argument is ignored: the new tab goes to the end. The count is read again
        // after AddTab, so with three tabs the new one is added at index 3 and index 3 is
        // selected.
        tabStrip->onNewTab = [this](uint64_t) {
            app->AddTab(app->tabs.Count());
            app->SwitchTab(app->tabs.Count() - 1);
        };
        stripBackground = MakeRect();
        stripBackground->fillColour = StripColour;
        toolbarBackground = MakeRect();
        toolbarBackground->fillColour = ToolbarColour;
        separator = MakeRect();
        separator->fillColour = SeparatorColour;

        backButton = MakeIconButton(0xE72B, "<", [this] { app->GoBack(); });
        forwardButton = MakeIconButton(0xE72A, ">", [this] { app->GoForward(); });
        // One button for two actions. The flag is read at click time, so the action follows the
        // last SetNavigationState without replacing the callback.
        reloadButton = MakeIconButton(0xE72C, "R", [this] {
            if (loading)
                app->StopLoading();
            else
                app->Reload();
        });

        addressField = canvas->Add(core::MakePtr<AddressField>());
        addressField->fontSize = 10.5f;
        addressField->onEnter = [this](core::StringView text) {
            app->RefreshScreenInfo();
            app->NavigateCurrentTab(text);
        };

        zoomButton = MakeTextButton();
        zoomButton->faceColour = ToolbarColour;
        zoomButton->currentColour = ToolbarColour;
        zoomButton->hoverColour = HoverColour;
        zoomButton->textColour = Colour{0.3f, 0.36f, 0.42f, 1};
        zoomButton->currentTextColour = Colour{0.3f, 0.36f, 0.42f, 1};
        zoomButton->hoverTextColour = Colour{0.12f, 0.16f, 0.2f, 1};
        if (zoomButton->label != nullptr)
        {
            zoomButton->label->fontSize = 9;
            zoomButton->label->alignment = vyr::ui::Text::CentreMiddle;
        }
        // The label's font and alignment have changed, so the button must lay out its text again;
        // SetZoom sets the same flag after changing the percentage.
        zoomButton->textButtonFlags |= vyr::ui::TextButton::FlagLayoutPending;
        zoomButton->onClick = [this] { app->ResetZoom(); };
        // Zoom starts at 1, where the button is not shown; SetZoom shows it for other factors.
        zoomButton->Hide();

        throbber = canvas->Add(core::MakePtr<Throbber>(graphics));
        pageView = canvas->Add(core::MakePtr<PageView>());
        pagePanel = canvas->Add(core::MakePtr<PagePanel>(art));
        pagePanel->onButton = [this] { app->Reload(); };
        pagePanel->Hide();
        statusBubble = canvas->Add(core::MakePtr<StatusBubble>());

        Layout();
    }

    // Widgets are placed in device-independent pixels while pageArea is kept in window pixels. It
    // reads zoom and showThrobber, so callers that change either must store the new value before
    // calling.
    void BrowserWindow::Layout()
    {
        if (!canvas)
            return;
        const float s = GetDpiScale();
        // Capitals are window pixels, small letters device-independent ones: a client width of
        // 1500 at scale 1.5 gives W = 1500 and w = 1000.
        const float W = static_cast<float>(ClientWidth()), H = static_cast<float>(ClientHeight());
        const float w = W / s, h = H / s;

        canvas->SetSize({w, h});
        canvas->SetScale({s, s});
        canvas->SetUIScale(s);
        canvas->OnResized();

        // The right end of the tab strip. The throbber's 69 units plus a margin of 3 on each side
        // take 75 off it; with the throbber hidden the strip runs the full width and the throbber
        // gets width 0.
        float e = w;
        if (showThrobber)
        {
            Place(throbber, w - 72, 3, 69, 69);
            e = w - 75;
        }
        else
            Place(throbber, w - 72, 3, 0, 69);
        // Fills only the part of the strip row that the tabs leave free: 75 wide beside the
        // throbber, 0 without it.
        Place(stripBackground, e, 0, w - e, chrome::StripHeight);
        Place(tabStrip, 0, 0, e, chrome::StripHeight);
        Place(toolbarBackground, 0, chrome::ToolbarTop, w, chrome::ToolbarHeight);
        Place(separator, 0, chrome::SeparatorTop, w, 1);
        Place(backButton, chrome::BackLeft, chrome::ButtonTop, chrome::ButtonSize, chrome::ButtonSize);
        Place(forwardButton, chrome::ForwardLeft, chrome::ButtonTop, chrome::ButtonSize, chrome::ButtonSize);
        Place(reloadButton, chrome::ReloadLeft, chrome::ButtonTop, chrome::ButtonSize, chrome::ButtonSize);

        const float x0 = chrome::AddressLeft;
        // The right limit of the address field, moved left as things take room. For w = 1000 with
        // throbber and zoom button: r is 925, the button covers 873 to 925, r becomes 867 and the
        // field is 867 - 114 = 753 wide.
        float r = showThrobber ? e : w - 12;
        if (zoom != 1.0f)
        {
            Place(zoomButton, r - 52, 41, 52, 30);
            r -= 58;
        }
        // The minimum of 40 keeps the width positive in a very narrow window, where the field then
        // runs past its limit instead.
        Place(addressField, x0, 41, std::fmax(40.0f, r - x0), 30);

        // The chrome's height rounded to a whole pixel, so that the page starts on a pixel edge.
        // At scale 1.1 it is 83.6, rounded to 84; the page widgets below use 84 / 1.1 rather than
        // 76 to meet the same edge.
        const float C = std::floor(chrome::Height * s + 0.5f);
        pageArea[0] = 0;
        pageArea[1] = C;
        pageArea[2] = W;
        pageArea[3] = std::fmax(0.0f, H - C);

        // The page view and the panel share one rectangle. Their height stays at least 1 even when
        // the window is shorter than the chrome, whereas pageArea may shrink to 0.
        Place(pageView, 0, C / s, w, std::fmax(1.0f, h - C / s));
        Place(pagePanel, 0, C / s, w, std::fmax(1.0f, h - C / s));
        // Half the window, kept within 160 to 640 but never wider than the window: 1000 gives 500,
        // 200 gives 160, 100 gives 100 and 2000 gives 640.
        const float bubbleWidth = std::fmin(w, std::fmin(std::fmax(w / 2, 160.0f), 640.0f));
        // Sits at the bottom edge, but does not climb over the toolbar when the window is too low.
        Place(statusBubble, 0, std::fmax(C / s, h - 22), bubbleWidth, 22);
    }

    void BrowserWindow::SetNavigationState(bool canGoBack, bool canGoForward, bool isLoading)
    {
        // The menu is updated on its own, before the canvas test, because it can exist without the
        // chrome.
        if (menuBar)
        {
            menuBar->SetItemEnabled(MenuItem::Back, canGoBack);
            menuBar->SetItemEnabled(MenuItem::Forward, canGoForward);
            menuBar->SetItemEnabled(MenuItem::Stop, isLoading);
        }
        if (!canvas)
            return;
        backButton->SetEnabled(canGoBack);
        forwardButton->SetEnabled(canGoForward);
        throbber->active = isLoading;
        // The reload button's text is changed only when the loading state flips, so repeated calls
        // with the same state leave it alone.
        if (isLoading != loading)
        {
            loading = isLoading;
            reloadButton->text = isLoading ? chromeArt->IconText(0xE711, "X") : chromeArt->IconText(0xE72C, "R");
            reloadButton->usesIconFont = chromeArt->iconTypeface != nullptr;
        }
    }

    void BrowserWindow::SetZoom(float newZoom)
    {
        if (menuBar)
            menuBar->SetItemEnabled(MenuItem::ActualSize, newZoom != 1.0f);
        // Without a zoom button the new factor is not stored; only the menu item has been updated
        // by then.
        if (zoomButton == nullptr || newZoom == zoom)
            return;
        zoom = newZoom;
        const bool wasShown = zoomButton->IsShown();
        if (newZoom != 1.0f)
        {
            if (zoomButton->label != nullptr)
                zoomButton->label->text =
                    core::FormatToString("{0}%", static_cast<int64_t>(std::floor(100 * newZoom + 0.5f)));
            zoomButton->textButtonFlags |= vyr::ui::TextButton::FlagLayoutPending;
            zoomButton->Show();
        }
        else
            zoomButton->Hide();
        // The address field gives up room only when the button appears or disappears. Going from
        // 110% to 125% needs no new layout.
        if (wasShown != zoomButton->IsShown())
            Layout();
    }

    void BrowserWindow::FocusAddressField()
    {
        if (!canvas || addressField == nullptr)
            return;
        // A field that has the focus already is not told it lost it (that
        // would throw its typed text away).
        if (canvas->GetFocus() != addressField)
            canvas->MoveFocus(addressField);
        addressField->SelectAll();
    }

    bool BrowserWindow::AddressFieldHasFocus() const
    {
        return canvas && addressField != nullptr && canvas->GetFocus() == addressField;
    }

    void BrowserWindow::SetShowThrobber(bool show)
    {
        if (show == showThrobber)
            return;
        showThrobber = show;
        Layout();
    }

    void BrowserWindow::ReleaseChrome()
    {
        // These pointers do not own their widgets. They are cleared before the canvas destroys
        // what they point to, so later null tests, as in SetZoom and FocusAddressField, hold.
        tabStrip = nullptr;
        stripBackground = toolbarBackground = separator = nullptr;
        backButton = forwardButton = reloadButton = nullptr;
        addressField = nullptr;
        zoomButton = nullptr;
        throbber = nullptr;
        pagePanel = nullptr;
        pageView = nullptr;
        statusBubble = nullptr;
        canvas.Reset();
    }

    bool BrowserWindow::IsInPageArea(core::Vector2<float> position) const
    {
        const Tab* tab = app != nullptr ? app->CurrentTab() : nullptr;
        // A chrome widget that has captured the pointer keeps it while a drag passes over the
        // page, so the page must not claim that position.
        if (tab == nullptr || !tab->HasPage() || !canvas || canvas->GetCaptureHandler() != nullptr)
            return false;
        return position.x >= pageArea[0] && position.x <= pageArea[0] + pageArea[2] && position.y >= pageArea[1] &&
               position.y <= pageArea[1] + pageArea[3];
    }

    void BrowserWindow::SetCursorKind(uint8_t kind)
    {
        if (kind == cursorKind)
            return;
        cursorKind = kind;
        // Posted, so the change happens when the window handles the message and the caller does
        // not wait. Remembering the last kind keeps pointer moves from filling the queue.
        PostMessageW(NativeHandle(), vyr::foundation::SetCursorShapeMessage, kind, 0);
    }

    // ---- Window events --------------------------------------------------------------

    core::Vector2<float> BrowserWindow::PointerPosition() const
    {
        // Until the first PointerMoved there is no stored position, and the framework's own answer
        // is used.
        return pointerKnown ? pointerPosition : vyr::foundation::Window::PointerPosition();
    }

    void BrowserWindow::Deactivated()
    {
        // A page's pointer lock ends here once pages can hold one.
    }

    void BrowserWindow::CloseRequested()
    {
        // From here on a later start waits for this one's hold to end: tabs handed over now would
        // close unopened.
        StopHandOvers();
        // Ends the message loop through WM_QUIT; the window itself is not destroyed here.
        PostQuitMessage(0);
    }

    void BrowserWindow::Resized(int32_t, int32_t)
    {
        if (!canvas)
            return;
        // Must come before the copy below, since it recomputes pageArea. The size arguments are
        // not needed: Layout reads the client size itself.
        Layout();
        if (app->graphics)
            app->graphics->Resize();
        // A resized swap chain's buffers hold nothing yet.
        app->forceNextFrame = true;
        app->RefreshScreenInfo();
        // Background tabs get the new area too, so a tab selected later already has the right
        // size.
        for (core::Ptr<Tab>& tab : app->tabs)
            for (int i = 0; i < 4; ++i)
                tab->pageArea[i] = pageArea[i];
    }

    void BrowserWindow::Paint()
    {
        if (canvas)
        {
            // What Windows asks to paint may have been covered: the frame is presented.
            app->forceNextFrame = true;
            app->Draw(0);
        }
    }

    void BrowserWindow::MenuCommand(uint16_t identifier)
    {
        if (menuBar)
            menuBar->HandleCommand(identifier);
    }

    bool BrowserWindow::LockPointer(browser::Page*)
    {
        // While this is set, PointerMoved still records the position but passes the move to
        // neither the page nor the chrome.
        pointerLocked = true;
        PostMessageW(NativeHandle(), vyr::foundation::ShowCursorMessage, 0, 0);
        PostMessageW(NativeHandle(), vyr::foundation::ConfinePointerMessage, 1, 0);
        return true;
    }

    void BrowserWindow::UnlockPointer(browser::Page*)
    {
        // An unlock without a lock posts nothing; otherwise the two steps of LockPointer are
        // undone in reverse order.
        if (!pointerLocked)
            return;
        pointerLocked = false;
        PostMessageW(NativeHandle(), vyr::foundation::ConfinePointerMessage, 0, 0);
        PostMessageW(NativeHandle(), vyr::foundation::ShowCursorMessage, 1, 0);
    }

    // ---- Input ---------------------------------------------------------------------------

    void BrowserWindow::SwitchToTabNumber(uint64_t index)
    {
        if (index < app->tabs.Count())
            app->SwitchTab(index);
    }

    bool BrowserWindow::HandleShortcut(vyr::input::KeyCode key)
    {
        const bool control = IsKeyDown(Key::Ctrl), shift = IsKeyDown(Key::Shift), alt = IsKeyDown(Key::Alt);
        // Windows reports AltGr as Ctrl+Alt, so requiring Alt to be up keeps characters typed with
        // AltGr from running Ctrl shortcuts.
        const bool ctrlOnly = control && !shift && !alt;
        const bool altOnly = alt && !control && !shift;
        const Tab* current = app->CurrentTab();
        const uint64_t count = app->tabs.Count();

        switch (key)
        {
        case Key::Tab:
            if (!control || alt)
                return false;
            // Wraps at both ends: with three tabs, going back from index 0 gives (0 + 3 - 1) % 3 =
            // 2, and going on from 2 gives 0. With one tab the key is still consumed.
            if (count > 1)
                app->SwitchTab(shift ? (app->currentTab + count - 1) % count : (app->currentTab + 1) % count);
            return true;
        case Key::Escape:
            // Escape does one thing at a time. With edited text in a focused field during a load,
            // it first restores the address; once the field counts as unedited, the next Escape
            // stops the load.
            if (AddressFieldHasFocus() && (addressField->edited || current == nullptr || !current->IsLoading()))
            {
                addressField->edited = false;
                addressField->SetText(addressField->currentAddress.View());
                addressField->SelectAll();
                return true;
            }
            if (current != nullptr && current->IsLoading())
            {
                app->StopLoading();
                return true;
            }
            return false;
        case Key::LeftArrow:
            if (!altOnly)
                return false;
            app->GoBack();
            return true;
        case Key::RightArrow:
            if (!altOnly)
                return false;
            app->GoForward();
            return true;
        case Key::F1 + 5: // F6
            FocusAddressField();
            return true;
        case Key::F1 + 4: // F5
            app->Reload();
            return true;
        case Key::F1 + 3: // F4
            // Alt+F4 is not consumed here; only Ctrl+F4, with or without Shift, closes the tab.
            if (!control || alt)
                return false;
            app->CloseTab(app->currentTab);
            return true;
        default:
            break;
        }
        if ((key == '0' || key == Key::NumPad0) && ctrlOnly)
        {
            app->ResetZoom();
            return true;
        }
        // Ctrl+1 is index 0. Ctrl+5 with three tabs selects nothing, as SwitchToTabNumber checks
        // the index, yet the key is consumed and does not reach the page.
        if (key >= '1' && key <= '8' && ctrlOnly)
        {
            SwitchToTabNumber(static_cast<uint64_t>(key - '1'));
            return true;
        }
        if (key == '9' && ctrlOnly)
        {
            // The last tab, whatever its number. With no tabs the unsigned subtraction wraps to
            // the largest value, which the index check rejects.
            SwitchToTabNumber(count - 1);
            return true;
        }
        if ((key == 'D' && altOnly) || (key == 'L' && ctrlOnly))
        {
            FocusAddressField();
            return true;
        }
        if (key == 'J' && ctrlOnly)
        {
            app->ShowDownloads();
            return true;
        }
        if (key == 'O' && ctrlOnly)
        {
            app->OpenFile();
            return true;
        }
        if (key == 'R' && control && !alt)
        {
            app->Reload();
            return true;
        }
        if (key == 'T' && control && !alt)
        {
            if (shift)
                app->ReopenClosedTabCommand();
            else
                app->NewTab();
            return true;
        }
        if (key == 'W' && ctrlOnly)
        {
            app->CloseTab(app->currentTab);
            return true;
        }
        return false;
    }

    void BrowserWindow::KeyDown(vyr::input::KeyCode key)
    {
        if (!canvas)
            return;
        if (HandleShortcut(key))
            return;
        // Mouse buttons arrive as key codes too. A negative number means a real key, which goes to
        // the page if that has the keyboard; otherwise the press is offered to the page by
        // position.
        const int32_t button = PageButton(key);
        if (button < 0)
        {
            if (PageKeyDown(key))
                return;
        }
        else
        {
            const bool toPage = PagePointerButton(true, button);
            // A middle press is remembered wherever it happens and does not go on to the canvas;
            // KeyUp decides from the release whether it was a click.
            if (key == Key::MiddleMouseButton)
            {
                middlePressPosition = PointerPosition();
                middlePressed = true;
                return;
            }
            if (toPage)
                return;
        }
        // Keys for a page, and presses in it, need a page; everything else
        // is the chrome's.
        canvas->OnButtonDown(this, key);
    }

    void BrowserWindow::KeyUp(vyr::input::KeyCode key)
    {
        if (!canvas)
            return;
        const int32_t button = PageButton(key);
        if (button < 0 && PageKeyUp(key))
            return;
        // PagePointerButton fills this in for a release that goes to the page. Its consumed flag
        // is trusted only together with toPage.
        browser::InputEventRecord released;
        const bool toPage = button >= 0 && PagePointerButton(false, button, &released);
        if (!toPage)
            canvas->OnButtonUp(this, key);
        // The side buttons go back and forward, after the page's events, unless the page cancelled
        // the release's auxclick.
        if ((key == Key::BackMouseButton || key == Key::ForwardMouseButton) && !(toPage && released.consumed))
        {
            if (key == Key::BackMouseButton)
                app->GoBack();
            else
                app->GoForward();
            return;
        }
        if (key != Key::MiddleMouseButton || !middlePressed)
            return;
        // Cleared before the distance test, so a press that became a drag is used up as well.
        middlePressed = false;
        const core::Vector2<float> position = PointerPosition();
        const float dx = position.x - middlePressPosition.x, dy = position.y - middlePressPosition.y;
        // Up to 4 device-independent pixels of movement still count as a click. At scale 1.5 the
        // limit is 6 pixels: a move of (4, 4) gives 32, within 36, while (5, 4) gives 41 and is
        // dropped. Comparing squares avoids a square root.
        const float limit = 4 * GetDpiScale();
        if (dx * dx + dy * dy > limit * limit)
            return;
        // A middle click on a link in the page opens it in a new tab behind this one, after the
        // page had its events; a page that cancelled the auxclick keeps the link to itself.
        if (IsInPageArea(position))
        {
            if (Tab* tab = app->CurrentTab(); tab != nullptr && !(toPage && released.consumed))
                tab->OpenLinkInNewTab(InPageArea(position));
            return;
        }
        // Outside the page, a middle click anywhere on a tab, its close button included, closes
        // that tab.
        const TabStrip::Hit hit = tabStrip->HitTest({position.x, position.y});
        if (hit.kind == TabStrip::HitTab || hit.kind == TabStrip::HitClose)
            app->CloseTab(hit.index);
    }

    void BrowserWindow::Character(uint32_t unit)
    {
        // Any new character ends the one the frame tick is repeating, so this comes before the
        // page sees the unit.
        repeatArmed = false;
        if (!canvas)
            return;
        if (PageCharacter(unit))
            return;
        canvas->OnCharacter(this, unit);
    }

    void BrowserWindow::PointerMoved(core::Vector2<float> position)
    {
        pointerPosition = position;
        pointerKnown = true;
        if (!canvas || pointerLocked)
            return;
        // The strip is told about moves over the page as well, so it can notice that the pointer
        // has left it.
        tabStrip->pointerKnown = true;
        tabStrip->pointer = {position.x, position.y};
        // Has to run before the test below, which depends on whether this move is over the page. A
        // scroll bar drag counts as the page's even when the pointer leaves the page area.
        PagePointerMoved(position);
        if (pointerInPage || scrollBarDragging)
        {
            // The page's cursor is set by the frame tick once the move reached the page.
            canvas->OnPointerMove(this, {position.x, position.y});
            return;
        }
        const bool overAddress = addressField != nullptr && addressField->IsShown() &&
                                 addressField->Contains({position.x, position.y});
        // Outside the page only the address field has a cursor of its own, the text beam; the rest
        // of the chrome uses the arrow.
        SetCursorKind(overAddress ? 1 : 0);
        canvas->OnPointerMove(this, {position.x, position.y});
    }

    void BrowserWindow::Wheel(float notches)
    {
        if (!canvas)
            return;
        // The page has first claim on the wheel; the chrome gets the notches only when the page
        // side declines them.
        if (PageWheel(notches))
            return;
        canvas->OnWheel(this, notches);
    }
}
