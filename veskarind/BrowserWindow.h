#pragma once

// veskarind::BrowserWindow: the browser's one top-level window. It owns the
// UI canvas with the chrome (tab strip, toolbar, address field, throbber,
// page panel, status bubble) and the menu bar, lays the chrome out whenever
// the window changes, routes pointer, wheel, key and character input to the
// chrome or to the current tab, runs the browser's keyboard shortcuts and
// locks the pointer for pages that ask.

#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/foundation/Window.h"
#include "browser/input/PointerLocker.h"
#include "vyr/input/Receiver.h"

#include <cstdint>

namespace browser
{
    struct InputEventRecord;
}

namespace vyr::g3d
{
    class IGraphics3D;
}
namespace vyr::engine
{
    class AssetManager;
}
namespace vyr::ui
{
    class Canvas;
    class Rect;
    class TextButton;
    struct Theme;
}

namespace veskarind
{
    class AddressField;
    class ChromeArt;
    class IconButton;
    class MenuBar;
    class PagePanel;
    class PageView;
    class StatusBubble;
    class TabStrip;
    class Throbber;
    class VeskarindApp;

    // The chrome's geometry, in device-independent pixels unless said otherwise.
    namespace chrome
    {
        inline constexpr float StripHeight = 36;
        inline constexpr float ToolbarTop = 36;
        inline constexpr float ToolbarHeight = 40;
        inline constexpr float SeparatorTop = 75;
        inline constexpr float Height = 76;
        inline constexpr float ButtonSize = 32;
        inline constexpr float ButtonTop = 40;
        inline constexpr float BackLeft = 6;
        inline constexpr float ForwardLeft = 40;
        inline constexpr float ReloadLeft = 74;
        inline constexpr float AddressLeft = 114;
    }

    class BrowserWindow : public vyr::foundation::Window, public vyr::input::Receiver, public browser::PointerLocker
    {
    public:
        BrowserWindow(const vyr::foundation::WindowSettings& settings, VeskarindApp* app);
        ~BrowserWindow() override;

        // ---- Chrome ----------------------------------------------------------
        // Builds the canvas and the widgets, then lays them out.
        void CreateChrome(vyr::g3d::IGraphics3D* graphics, vyr::engine::AssetManager* assets,
                          const vyr::ui::Theme* theme, ChromeArt* art);
        // Places every widget and computes the page area.
        void Layout();
        void SetNavigationState(bool canGoBack, bool canGoForward, bool isLoading);
        void SetZoom(float newZoom);
        // Gives the address field the keyboard focus with all its text selected.
        void FocusAddressField();
        // Forgets the widgets and destroys the canvas (before the device goes).
        void ReleaseChrome();
        // Whether the position lies in the page area of a tab that shows a
        // page, and no chrome widget holds the pointer capture.
        bool IsInPageArea(core::Vector2<float> position) const;
        bool AddressFieldHasFocus() const;
        // Whether the throbber is laid out (the "ShowThrobber" setting).
        void SetShowThrobber(bool show);
        // Posts the cursor kind (1 text beam, 2 hand, 3 west-east, 4
        // north-south, 5 four-way, 0 arrow) when it differs from the last one.
        void SetCursorKind(uint8_t kind);

        // ---- Framework window ------------------------------------------------
        core::Vector2<float> PointerPosition() const override;
        void Deactivated() override;
        void CloseRequested() override;
        void Resized(int32_t width, int32_t height) override;
        void Paint() override;
        void MenuCommand(uint16_t identifier) override;

        // ---- Input -------------------------------------------------------------
        void KeyDown(vyr::input::KeyCode key) override;
        void KeyUp(vyr::input::KeyCode key) override;
        void Character(uint32_t unit) override;
        void PointerMoved(core::Vector2<float> position) override;
        // While a page holds the pointer lock, the raw movement goes to its next move.
        void RawPointerMotion(core::Vector2<float> motion) override;
        void Wheel(float notches) override;

        // ---- Pointer lock for pages ---------------------------------------------
        // Hides the cursor and keeps the mouse in the window; always granted.
        bool LockPointer(browser::Page* topPage) override;
        void UnlockPointer(browser::Page* topPage) override;

        // Client size in pixels.
        int32_t ClientWidth() const noexcept;
        int32_t ClientHeight() const noexcept;

        VeskarindApp* app;
        bool pointerLocked = false;
        bool middlePressed = false;
        core::Vector2<float> middlePressPosition{0, 0};
        bool pointerKnown = false;
        core::Vector2<float> pointerPosition{0, 0};
        // A page character being repeated by the frame tick.
        bool repeatArmed = false;
        uint32_t repeatCharacter = 0;
        float repeatCountdown = 0;

        core::Ptr<MenuBar> menuBar;
        core::Ptr<vyr::ui::Canvas> canvas;
        TabStrip* tabStrip = nullptr;
        vyr::ui::Rect* stripBackground = nullptr;
        vyr::ui::Rect* toolbarBackground = nullptr;
        vyr::ui::Rect* separator = nullptr;
        IconButton* backButton = nullptr;
        IconButton* forwardButton = nullptr;
        IconButton* reloadButton = nullptr;
        AddressField* addressField = nullptr;
        vyr::ui::TextButton* zoomButton = nullptr;
        Throbber* throbber = nullptr;
        bool showThrobber = true;
        PagePanel* pagePanel = nullptr;
        PageView* pageView = nullptr;
        StatusBubble* statusBubble = nullptr;
        ChromeArt* chromeArt = nullptr;
        bool loading = false;
        float zoom = 1.0f;
        // x, y, width, height of the page area in window pixels.
        float pageArea[4] = {0, 0, 0, 0};
        // The cursor kind last posted to the window.
        uint8_t cursorKind = 0;

        // ---- Page input (BrowserWindowPage.cpp) --------------------------------
        // The modifiers as pages read them: Control, Shift, Alt, Meta (always 0).
        void PageModifiers(uint8_t out[4]) const;
        // Whether keys go to the current tab's page: it has one and the address field has no focus.
        bool PageHasKeyboard() const;
        // The page's number of a mouse button key (0 left, 1 middle, 2 right, 3 back, 4 forward), -1
        // for other keys.
        static int32_t PageButton(vyr::input::KeyCode key) noexcept;
        // A press or release of a mouse button over the page area, as the page's button number;
        // false when not the page's. A release's record goes to released when asked for.
        bool PagePointerButton(bool down, int32_t button, browser::InputEventRecord* released = nullptr);
        // A key for the page, then the window's own scrolling of it when the page did not take
        // the key; false when keys do not go to the page.
        bool PageKeyDown(vyr::input::KeyCode key);
        bool PageKeyUp(vyr::input::KeyCode key);
        // A typed UTF-16 unit for the page (pairs are joined); false when keys do not go to it.
        bool PageCharacter(uint32_t unit);
        // A move over the page area, or the pointer leaving it.
        void PagePointerMoved(core::Vector2<float> position);
        // The wheel over the page area: the page, else zoom with Control, else scrolling.
        bool PageWheel(float notches);
        // The page area's top-left corner taken off a window position.
        core::Vector2<float> InPageArea(core::Vector2<float> position) const noexcept;

        // Click counting: the last press's time, position and count.
        uint64_t lastPressTime = 0;
        core::Vector2<float> lastPressPosition{0, 0};
        int32_t lastClickCount = 0;
        // The buttons (bits of the page's button numbers) whose press went to the page: their
        // releases go there too.
        uint32_t pagePressedButtons = 0;
        // The page's scroll bar is being dragged, grabbed this far below the thumb's top.
        bool scrollBarDragging = false;
        float scrollBarGrab = 0;
        // The pointer was over the page area at the last move.
        bool pointerInPage = false;
        // A high surrogate waiting for its pair.
        uint32_t pendingHighSurrogate = 0;

    private:
        IconButton* MakeIconButton(uint32_t glyph, core::StringView fallback, core::Function<void()> action);
        vyr::ui::Rect* MakeRect();
        vyr::ui::TextButton* MakeTextButton();
        // The browser's shortcuts; true when the key was one (and is consumed).
        bool HandleShortcut(vyr::input::KeyCode key);
        void SwitchToTabNumber(uint64_t index);
    };
}
