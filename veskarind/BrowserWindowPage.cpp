// The browser window's input for the current tab's page: presses, releases,
// moves, keys, typed text and the wheel, and the window's own scrolling of
// the page for keys and wheel movements the page left alone.

#include "veskarind/BrowserWindow.h"

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "core/Platform.h"
#include "vyr/input/KeyCode.h"
#include "vyr/ui/Canvas.h"
#include "veskarind/AddressField.h"
#include "veskarind/InputTables.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"
#include "veskarind/VeskarindApp.h"

#include <algorithm>

namespace veskarind
{
    namespace
    {
        namespace PageKey = vyr::input::Key;

        // Presses at most this far apart in time (seconds) and place (window pixels) count on.
        constexpr double PageClickSeconds = 0.5;
        constexpr float PageClickDistance = 4;
        // Arrow keys and wheel notches scroll by this many CSS pixels.
        constexpr float PageLineScroll = 40;
        constexpr float PageWheelScroll = 64;

        // Handlers here reach the page through this lookup. A missing app, no current tab and a
        // tab without a page all come back as null, so one test covers the three.
        Tab* PageInputTab(VeskarindApp* app)
        {
            Tab* tab = app != nullptr ? app->CurrentTab() : nullptr;
            return tab != nullptr && tab->HasPage() ? tab : nullptr;
        }

        browser::KeyInput PageKeyInput(vyr::input::KeyCode key, const uint8_t modifiers[4], bool down)
        {
            // Only Shift takes part in choosing the key's name; Ctrl and Alt reach the page
            // through the modifiers alone.
            const KeyEvent event = MakeKeyEvent(static_cast<uint16_t>(key), modifiers[1] != 0);
            browser::KeyInput input;
            input.type = core::String(down ? "keydown" : "keyup");
            input.key = event.key;
            input.code = event.code;
            for (int i = 0; i < 4; ++i)
                input.modifiers[i] = modifiers[i];
            return input;
        }
    }

    // With the page area starting at (0, 80), the window position (100, 200) becomes (100, 120).
    // Nothing is clamped: a drag or release outside the area gives negative or oversized values.
    core::Vector2<float> BrowserWindow::InPageArea(core::Vector2<float> position) const noexcept
    {
        return {position.x - pageArea[0], position.y - pageArea[1]};
    }

    // The order Ctrl, Shift, Alt is fixed, because PageKeyInput, PageKeyDown and PageWheel read
    // the entries by index. The fourth entry stays 0.
    void BrowserWindow::PageModifiers(uint8_t out[4]) const
    {
        out[0] = IsKeyDown(PageKey::Ctrl) ? 1 : 0;
        out[1] = IsKeyDown(PageKey::Shift) ? 1 : 0;
        out[2] = IsKeyDown(PageKey::Alt) ? 1 : 0;
        out[3] = 0;
    }

    // A true result also promises that PageInputTab finds a tab, which the key and character
    // handlers rely on when they use it without a test.
    bool BrowserWindow::PageHasKeyboard() const
    {
        return PageInputTab(app) != nullptr && !AddressFieldHasFocus();
    }

    // The numbers are those of the DOM's MouseEvent.button. The -1 for other keys must not reach
    // PagePointerButton, which shifts a bit by the number.
    int32_t BrowserWindow::PageButton(vyr::input::KeyCode key) noexcept
    {
        if (key == PageKey::LeftMouseButton)
            return 0;
        if (key == PageKey::MiddleMouseButton)
            return 1;
        if (key == PageKey::RightMouseButton)
            return 2;
        if (key == PageKey::BackMouseButton)
            return 3;
        if (key == PageKey::ForwardMouseButton)
            return 4;
        return -1;
    }

    // True means the press or release was dealt with here, false leaves it to the caller. The
    // released record is written only when a release really went to the page, so the caller has to
    // initialise it.
    bool BrowserWindow::PagePointerButton(bool down, int32_t button, browser::InputEventRecord* released)
    {
        Tab* tab = PageInputTab(app);
        const core::Vector2<float> position = PointerPosition();
        const uint32_t bit = 1u << button;
        if (!down)
        {
            // The drag is tested before the pressed bits, since a press on the scroll bar never
            // sets a bit and its release would otherwise be turned away below.
            if (button == 0 && scrollBarDragging)
            {
                scrollBarDragging = false;
                if (tab != nullptr)
                    tab->host->scrollBarHot = tab->host->IsOnScrollBar(InPageArea(position));
                return true;
            }
            // Only a release whose press went to the page belongs to it. A button pressed on the
            // toolbar and let go over the page has no bit set and is refused.
            if ((pagePressedButtons & bit) == 0)
                return false;
            // The bit goes before the tab is tested, so a page that vanished while the button was
            // held leaves no button stuck as pressed.
            pagePressedButtons &= ~bit;
            if (tab == nullptr)
                return true;
            uint8_t modifiers[4];
            PageModifiers(modifiers);
            // There is no test for the page area here: the page hears of the release even when the
            // pointer has left it, and can end a drag it began.
            const browser::InputEventRecord result = tab->host->PointerUp(InPageArea(position), modifiers, button);
            tab->FinishInput(result, modifiers);
            if (released != nullptr)
                *released = result;
            return true;
        }
        if (tab == nullptr || !IsInPageArea(position))
            return false;
        // The keyboard leaves the address field for the page.
        canvas->ClearFocus(true);
        PageHost& host = *tab->host;
        const core::Vector2<float> at = InPageArea(position);
        if (host.IsOnScrollBar(at))
        {
            // The scroll bar is the window's: the primary button drags it, the others do nothing.
            float thumb[4];
            if (button == 0 && host.ScrollBarRect(GetDpiScale() * 10, thumb))
            {
                const bool onThumb = at.y >= thumb[1] && at.y < thumb[1] + thumb[3];
                // The grab is the distance from the thumb's top to the pointer. With a thumb at
                // 100 of height 50, a press at 120 grabs at 20 and the thumb stays put; a press at
                // 300 grabs at 25, asking for a top of 275 so that the thumb centres on the
                // pointer.
                scrollBarGrab = onThumb ? at.y - thumb[1] : thumb[3] / 2;
                scrollBarDragging = true;
                host.scrollBarHot = true;
                host.DragScrollBar(at.y - scrollBarGrab);
            }
            return true;
        }
        // Presses of any button count on from each other.
        const uint64_t now = core::Clock::Now();
        const float dx = position.x - lastPressPosition.x, dy = position.y - lastPressPosition.y;
        // Distances are compared squared, so the limit is 16: an offset of (3, 2) gives 13 and
        // counts on, (3, 3) gives 18 and starts over.
        const bool follows = lastClickCount > 0 &&
                             double(now - lastPressTime) <= PageClickSeconds * double(core::Clock::Frequency) &&
                             dx * dx + dy * dy <= PageClickDistance * PageClickDistance;
        // The count stays at 3 for further quick presses. Each press is measured against the one
        // before it, not against the first of the series.
        lastClickCount = follows ? std::min(lastClickCount + 1, 3) : 1;
        lastPressTime = now;
        lastPressPosition = position;
        uint8_t modifiers[4];
        PageModifiers(modifiers);
        // From here on the release belongs to the page, wherever the pointer is by then.
        pagePressedButtons |= bit;
        app->ResetCaret();
        const browser::InputEventRecord result = host.PointerDown(at, modifiers, lastClickCount, button);
        tab->FinishInput(result, modifiers);
        return true;
    }

    bool BrowserWindow::PageKeyDown(vyr::input::KeyCode key)
    {
        if (!PageHasKeyboard())
            return false;
        Tab* tab = PageInputTab(app);
        uint8_t modifiers[4];
        PageModifiers(modifiers);
        const browser::KeyInput input = PageKeyInput(key, modifiers, true);
        // A key without a name is not sent to the page and is left to the caller.
        if (input.key.IsEmpty())
            return false;
        app->ResetCaret();
        const browser::InputEventRecord result = tab->host->KeyDown(input);
        tab->FinishInput(result, modifiers);
        // The page comes first: scrolling happens only for keys it did not consume.
        if (result.consumed)
            return true;
        // The tab may have dropped its page while following what the key asked for.
        tab = PageInputTab(app);
        if (tab == nullptr)
            return true;
        const bool control = modifiers[0] != 0, shift = modifiers[1] != 0, alt = modifiers[2] != 0;
        PageHost& host = *tab->host;
        // Home and End go to the document's top and bottom, with Ctrl as without.
        if (!alt && !shift && (key == PageKey::Home || key == PageKey::End))
        {
            host.ScrollToEdge(key == PageKey::End);
            return true;
        }
        // Other Ctrl and Alt combinations never scroll, but they still count as handled because
        // the page has seen them.
        if (control || alt)
            return true;
        const float view = host.GetPage().viewportHeight;
        // A page step keeps one line of overlap: a viewport of 600 scrolls by 560. The lower bound
        // matters for tiny viewports, where the difference could reach zero or turn negative and
        // reverse the direction.
        const float page = std::max(PageLineScroll, view - PageLineScroll);
        if ((key == PageKey::Space && !shift) || key == PageKey::PageDown)
            host.ScrollBy(page);
        else if ((key == PageKey::Space && shift) || key == PageKey::PageUp)
            host.ScrollBy(-page);
        else if (key == PageKey::DownArrow)
            host.ScrollBy(PageLineScroll);
        else if (key == PageKey::UpArrow)
            host.ScrollBy(-PageLineScroll);
        return true;
    }

    bool BrowserWindow::PageKeyUp(vyr::input::KeyCode key)
    {
        if (!PageHasKeyboard())
            return false;
        Tab* tab = PageInputTab(app);
        uint8_t modifiers[4];
        PageModifiers(modifiers);
        const browser::KeyInput input = PageKeyInput(key, modifiers, false);
        if (input.key.IsEmpty())
            return false;
        // Scrolling hangs on the press alone, so whether the page consumed the release makes no
        // difference here.
        const browser::InputEventRecord result = tab->host->KeyUp(input);
        tab->FinishInput(result, modifiers);
        return true;
    }

    // Text arrives as UTF-16 units, one per call, so a character beyond U+FFFF takes two calls,
    // with pendingHighSurrogate holding the first half between them.
    bool BrowserWindow::PageCharacter(uint32_t unit)
    {
        if (!PageHasKeyboard())
        {
            // A waiting half is dropped when the keyboard goes elsewhere, or it would pair with a
            // low half typed much later.
            pendingHighSurrogate = 0;
            return false;
        }
        if (unit >= 0xD800 && unit < 0xDC00)
        {
            pendingHighSurrogate = unit;
            return true;
        }
        uint32_t codePoint = unit;
        if (unit >= 0xDC00 && unit < 0xE000)
        {
            // A low half with nothing waiting is swallowed, as it stands for no character by
            // itself.
            if (pendingHighSurrogate == 0)
                return true;
            // For D83D followed by DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((pendingHighSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        }
        // An ordinary character clears the waiting half too, so an unpaired high half simply
        // disappears.
        pendingHighSurrogate = 0;
        if (codePoint == 8 || codePoint == 127)
        {
            // Backspace (and the delete character Control+Backspace types) has no key events of
            // its own: the page gets it as a press and release of "Backspace".
            Tab* tab = PageInputTab(app);
            uint8_t modifiers[4];
            PageModifiers(modifiers);
            browser::KeyInput input;
            input.key = core::String("Backspace");
            input.code = core::String("Backspace");
            for (int i = 0; i < 4; ++i)
                input.modifiers[i] = modifiers[i];
            app->ResetCaret();
            input.type = core::String("keydown");
            tab->FinishInput(tab->host->KeyDown(input), modifiers);
            // Handling the press can take the page away, so the tab is looked up afresh before the
            // release is sent.
            tab = PageInputTab(app);
            if (tab == nullptr)
                return true;
            input.type = core::String("keyup");
            tab->FinishInput(tab->host->KeyUp(input), modifiers);
            return true;
        }
        core::String text;
        text.AppendCodePoint(codePoint);
        app->ResetCaret();
        PageInputTab(app)->InsertText(text.View());
        return true;
    }

    // pointerInPage remembers whether the page last had the pointer, so leaving is reported once,
    // on the change. The scroll bar counts as outside the page.
    void BrowserWindow::PagePointerMoved(core::Vector2<float> position)
    {
        Tab* tab = PageInputTab(app);
        if (tab == nullptr)
        {
            pointerInPage = false;
            scrollBarDragging = false;
            return;
        }
        PageHost& host = *tab->host;
        const core::Vector2<float> at = InPageArea(position);
        // During a drag the page gets no moves, even when the pointer crosses it, and only the
        // vertical position counts.
        if (scrollBarDragging)
        {
            host.DragScrollBar(at.y - scrollBarGrab);
            return;
        }
        const bool inPage = IsInPageArea(position);
        host.scrollBarHot = inPage && host.IsOnScrollBar(at);
        if (inPage && !host.scrollBarHot)
        {
            uint8_t modifiers[4];
            PageModifiers(modifiers);
            host.PointerMove(at, modifiers);
        }
        else if (pointerInPage)
        {
            host.PointerLeave();
            // The link and the cursor came from the spot the pointer has just left; without this
            // reset they would linger over the scroll bar or the toolbar.
            tab->hoveredLink = core::String();
            SetCursorKind(0);
        }
        pointerInPage = inPage && !host.scrollBarHot;
    }

    void BrowserWindow::RawPointerMotion(core::Vector2<float> motion)
    {
        Tab* tab = PageInputTab(app);
        if (!pointerLocked || tab == nullptr)
            return;
        PageHost& host = *tab->host;
        // Motions add up in the host while a move is pending: (3, 0) and then (2, -1) leave (5,
        // -1). The modifiers are those of the latest motion.
        host.moveDelta = {host.moveDelta.x + motion.x, host.moveDelta.y + motion.y};
        host.movePending = true;
        PageModifiers(host.moveModifiers);
    }

    bool BrowserWindow::PageWheel(float notches)
    {
        Tab* tab = PageInputTab(app);
        const core::Vector2<float> position = PointerPosition();
        if (tab == nullptr || !IsInPageArea(position))
            return false;
        uint8_t modifiers[4];
        PageModifiers(modifiers);
        // Positive notches scroll down, as the down arrow does: two notches ask for 128 pixels.
        const float delta = notches * PageWheelScroll;
        const browser::InputEventRecord result = tab->Wheel(InPageArea(position), modifiers, delta);
        if (result.consumed)
            return true;
        if (modifiers[0] != 0)
        {
            // Only the sign of the notches matters for zooming: a negative turn zooms by 1,
            // however large it is.
            app->Zoom(notches < 0 ? 1 : -1);
            return true;
        }
        // The page's handling may have switched tabs or dropped the page. Comparing pointers reads
        // nothing through the old one, and only a match lets the host be used again.
        if (PageInputTab(app) == tab)
            tab->host->ScrollBy(delta);
        return true;
    }
}
