#pragma once

// Framework windows: vyr::foundation::Window is the top-level window an
// application derives its own from. It answers input queries as a
// vyr::input::Source, delivers input events to the vyr::input::Receiver the
// application registers, and tells about activation, size, DPI, painting and
// menu commands through virtual operations that do nothing here. Each
// Window owns a Window::Impl: the Win32 side with its own window class, the
// native window, the state of keys, cursor and pointer, and the window
// procedure.
//
// Windows are created, used and destroyed on one thread (the main thread),
// which runs their window procedure. A window is created hidden and shows
// itself on ShowWindowMessage, which the runner posts to every window once
// the application has started; windows created after that show at once.
//
// An exception raised inside the window procedure (by a notification or an
// input event) cannot pass through the system's message dispatch. The
// procedure keeps it, and the message loop calls
// RethrowWindowProcedureException after every DispatchMessageW, so that it
// continues on the loop's side as if the dispatch had raised it.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/SpinLock.h"
#include "core/String.h"
#include "core/Vector.h"
#include "vyr/foundation/GameController.h"
#include "vyr/input/Source.h"

#include <cstdint>

// The system's handle types, named without windows.h.
struct HWND__;
struct HICON__;

namespace vyr::input
{
    class Receiver;
}

namespace vyr::foundation
{
    // Private messages of framework windows (posted with PostMessageW; any
    // thread may post them).
    // wParam 1 shows, 0 hides the cursor over the client area.
    inline constexpr uint32_t ShowCursorMessage = 1024;
    // wParam 1 captures the mouse and clips the cursor to the client area
    // (while the window is active; otherwise from its next activation), 0
    // releases it.
    inline constexpr uint32_t ConfinePointerMessage = 1025;
    // The runner's per-pass input poll: the game controller's changes.
    inline constexpr uint32_t PollInputMessage = 1026;
    // Shows the window.
    inline constexpr uint32_t ShowWindowMessage = 1027;
    // Low byte of wParam: 0 arrow, 1 text beam, 2 hand, 3 west-east arrows,
    // 4 north-south arrows, 5 four-way arrows; anything else the arrow.
    inline constexpr uint32_t SetCursorShapeMessage = 1028;

    // Set by the runner once the application's Start has returned; windows
    // constructed from then on show themselves at once.
    extern bool ApplicationStarted;

    // How a window is made.
    struct WindowSettings
    {
        // Client size in pixels; in 96-dpi units when dpiScaled is set.
        int32_t width = 0;
        int32_t height = 0;
        // Screen position of the window; without it the system places it.
        bool hasPosition = false;
        int32_t x = 0;
        int32_t y = 0;
        core::String title;
        // Caption, system menu and minimise box; otherwise a pop-up without frame.
        bool framed = false;
        // With framed: a sizing frame and a maximise box.
        bool resizable = false;
        // The cursor shows over the client area at first.
        bool cursorVisible = true;
        // Disables the owner window while this one exists (no owner can be
        // given yet, so this changes nothing for now).
        bool modal = false;
        // width and height are multiplied by the window's DPI scale.
        bool dpiScaled = false;
        // WS_EX_NOREDIRECTIONBITMAP, for windows drawn by composition.
        bool noRedirectionBitmap = false;
        // Fully opaque, but lets the pointer through (WS_EX_LAYERED | WS_EX_TRANSPARENT).
        bool layered = false;
        bool topmost = false;
        // Shown without activation and without raw mouse input.
        bool noActivate = false;
    };

    class Window;

    // Every live framework window, in the order of construction, for the
    // runner's posts to all windows. Lock is held for appending, removing and
    // posting, never while a window procedure runs.
    struct WindowList
    {
        static core::SpinLock Lock;
        static core::Array<Window*> Windows;

        // Posts the message to every window in the list, under the lock.
        static void PostToAll(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) noexcept;
    };

    // Rethrows, once, the exception that a window procedure of this thread
    // kept since the last call; does nothing when there is none. The message
    // loop calls it after every DispatchMessageW (and whoever sends a message
    // to a window after SendMessageW). When several were raised in between,
    // the first is rethrown and the later ones are logged and dropped.
    void RethrowWindowProcedureException();

    // Whether a window procedure of this thread holds an exception.
    bool WindowProcedureExceptionPending() noexcept;

    namespace detail
    {
        // Called inside a window procedure's catch-all handler: keeps the
        // exception being handled for RethrowWindowProcedureException.
        void KeepWindowProcedureException() noexcept;

        // Raw mouse input (usage page 1, usage 2) for the window, also while
        // it is in the background.
        void RegisterRawMouseInput(HWND__* handle) noexcept;
    }

    class Window : public input::Source
    {
    public:
        class Impl;

        // Creates the native window (hidden unless the application has
        // started). Raises core::Exception when the class cannot be
        // registered, the window cannot be created or sized, or its DPI reads
        // 0; core::WindowsError when a layered window cannot be made opaque;
        // core::WindowsHResult when the monitor's DPI cannot be read.
        explicit Window(const WindowSettings& settings);
        // Destroys the native window after the derived window is gone: the
        // notifications and input events its destruction causes reach no one.
        ~Window() override;

        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

        void SetReceiver(input::Receiver* receiver) override;
        bool IsKeyDown(input::KeyCode key) const override;
        bool IsCharacterKeyHeld() const override;
        core::Vector2<float> PointerPosition() const override;
        int32_t AuxiliaryCount() const override;
        bool AuxiliaryState(uint32_t index) const override;
        core::Vector2<float> AuxiliaryPosition(uint32_t index) const override;
        core::Vector2<float> StickPosition(uint8_t index) const override;

        // Notifications, raised by the window procedure; empty here.
        virtual void Activated();
        virtual void Deactivated();
        // The native window is being destroyed (not by this object's destructor).
        virtual void Destroyed();
        // The user asked to close the window; it stays until the application decides.
        virtual void CloseRequested();
        // Client size after a size-and-move loop ended, or on maximising and
        // leaving the maximised state.
        virtual void Resized(int32_t width, int32_t height);
        // The window's DPI changed. scale is always 1.0 (ask GetDpiScale).
        // For a resizable window clientRect is the client rectangle the
        // system suggests, in screen pixels (x, y, width, height); the
        // window may change it and is then placed accordingly. Null for
        // windows that are not resizable.
        virtual void DpiChanged(float scale, core::Rect<int32_t>* clientRect);
        virtual void Paint();
        // A menu item with this identifier was chosen.
        virtual void MenuCommand(uint16_t identifier);

        // The window's DPI divided by 96.
        float GetDpiScale() const;

        Impl* GetImpl() const noexcept { return m_impl.Get(); }
        HWND__* NativeHandle() const noexcept;

    private:
        core::Ptr<Impl> m_impl;
    };

    // The Win32 side of a window. Its fields are the window's state as the
    // window procedure keeps it; the application reads the native handle
    // and sizes here and sets menuBar when it attaches a menu bar.
    class Window::Impl : public input::Source
    {
    public:
        Impl(Window* owningWindow, const WindowSettings& settings);
        ~Impl() override;

        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        void SetReceiver(input::Receiver* newReceiver) override;
        bool IsKeyDown(input::KeyCode key) const override;
        bool IsCharacterKeyHeld() const override;
        core::Vector2<float> PointerPosition() const override;
        int32_t AuxiliaryCount() const override;
        bool AuxiliaryState(uint32_t index) const override;
        core::Vector2<float> AuxiliaryPosition(uint32_t index) const override;
        core::Vector2<float> StickPosition(uint8_t index) const override;

        float GetDpiScale() const;

        // The window procedure of every framework window (registered with
        // the window class; the Impl comes from window slot 0).
        static int64_t WindowProc(HWND__* handle, uint32_t message, uint64_t wParam, int64_t lParam);

        // Shows the window (ShowWindowMessage, or construction once the
        // application has started).
        void Show();
        // The game controller's part of PollInputMessage.
        void PollController();
        // Raw mouse motion from one raw-input record: an absolute position
        // gives the change since the previous absolute one (nothing for the
        // first), a relative one is the motion itself.
        core::Vector2<float> RawMotion(bool absolute, int32_t x, int32_t y) noexcept;
        // KeyCancelled for every held key, then forgets them.
        void ReleaseAllKeys();

        // Where notifications go; null before the native window exists and
        // while the window is being destroyed.
        Window* window = nullptr;
        // Never set: owner windows are not offered.
        Window* owner = nullptr;
        HWND__* handle = nullptr;
        bool active = false;
        int32_t clientWidth = 0;
        int32_t clientHeight = 0;
        int32_t outerWidth = 0;
        int32_t outerHeight = 0;
        // The requested position, then the one the window was created at.
        int32_t x = 0;
        int32_t y = 0;
        core::String title;
        bool framed = false;
        bool resizable = false;
        bool noRedirectionBitmap = false;
        bool layered = false;
        bool topmost = false;
        bool noActivate = false;
        bool modal = false;
        bool constructed = false;
        bool maximised = false;
        // Set while construction sizes the window: the system then may not
        // clamp it to the screen.
        bool sizing = false;
        // Set by the application when it attaches a native menu bar; the
        // keyboard menu (F10, Alt) then works.
        bool menuBar = false;
        // Shown over the client area; null for the class's arrow.
        HICON__* cursor = nullptr;
        input::Receiver* receiver = nullptr;
        bool ctrl = false;
        bool shift = false;
        bool alt = false;
        core::HashSet<uint16_t> heldKeys;
        bool altGrPending = false;
        // An F10 pressed with a modifier (Shift+F10 asks for a context menu): the system's keyboard
        // menu never hears of it, its release neither.
        bool f10KeptFromMenu = false;
        // Scan codes (with the extended-key bit) of the last key press that
        // was not a repeat and of the last character.
        uint32_t lastKeyScanCode = 0;
        uint32_t lastCharacterScanCode = 0;
        bool characterKeyHeld = false;
        bool cursorVisible = true;
        bool pointerOverClient = true;
        bool pointerConfined = false;
        // The client position last reported through PointerMoved.
        bool pointerReported = false;
        core::Vector2<float> reportedPointer{0, 0};
        bool absoluteRawKnown = false;
        int32_t lastAbsoluteX = 0;
        int32_t lastAbsoluteY = 0;
        ControllerState lastControllerState{};
        bool inPaint = false;

    private:
        void UnregisterOwnClass() noexcept;
    };

    // The key code of a Windows virtual-key code, or input::Key::None for a
    // key that produces no key events (Backspace and Insert among them).
    input::KeyCode TranslateKey(uint32_t virtualKey) noexcept;
}
