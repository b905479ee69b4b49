// The window procedure of framework windows: system messages become input
// events on the registered receiver and notifications of the Window; the
// private messages steer cursor, pointer confinement, the controller poll,
// showing and the cursor shape.

#include "vyr/foundation/Window.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "vyr/input/Receiver.h"

#include "core/Windows.h"
#include "core/ThreadOwned.h"

#include <exception>

namespace vyr::foundation
{
    namespace
    {
        // The first exception a window procedure of this thread raised since
        // the loop last looked. Cold: touched only when something failed.
        std::exception_ptr& PendingException()
        {
            // One slot for each thread: WindowProc fills it through KeepWindowProcedureException,
            // and RethrowWindowProcedureException empties it on the same thread. An empty pointer
            // means that nothing failed.
            static core::ThreadOwned<std::exception_ptr> pending;
            return pending.Get();
        }

        using input::KeyCode;
        namespace Key = input::Key;

        // RawInputMessage reads into a fixed buffer of 48 bytes, a header of 24 and a mouse record
        // of 24. These are the 64-bit sizes; a 32-bit build has a shorter header and stops here.
        static_assert(sizeof(RAWINPUTHEADER) == 24 && sizeof(RAWINPUT) == 48, "a mouse record of raw input");

        // ClipCursor wants screen coordinates, so the client origin is mapped to the screen and
        // the stored client size added. With the origin at (100, 50) and a client area of 800 x
        // 600 the pointer is held in (100, 50)-(900, 650). The size comes from impl, not from the
        // system, so a new size must be stored before this is called.
        void ClipCursorToClient(const Window::Impl& impl) noexcept
        {
            POINT origin{0, 0};
            ClientToScreen(impl.handle, &origin);
            const RECT area{origin.x, origin.y, origin.x + impl.clientWidth, origin.y + impl.clientHeight};
            ClipCursor(&area);
        }

        // The coordinates are signed: with the mouse captured the pointer may be left of or above
        // the client area. A low word of 0xFFFB is -5; without the step through int16_t it would
        // become 65531.
        core::Vector2<float> PointOf(LPARAM lParam) noexcept
        {
            return {static_cast<float>(static_cast<int16_t>(LOWORD(lParam))),
                    static_cast<float>(static_cast<int16_t>(HIWORD(lParam)))};
        }

        // The pointer is at the position (client pixels): a move is reported unless it is where the
        // last one said (a button message after its move).
        void PointerAt(Window::Impl& impl, input::Receiver* receiver, core::Vector2<float> position)
        {
            // The exact comparison of floats holds because both sides come from whole pixels.
            if (receiver == nullptr ||
                (impl.pointerReported && impl.reportedPointer.x == position.x && impl.reportedPointer.y == position.y))
                return;
            // Stored before the receiver is called, so that a message handled from within
            // PointerMoved already compares with the new position.
            impl.pointerReported = true;
            impl.reportedPointer = position;
            receiver->PointerMoved(position);
        }

        // A mouse button message: its own position is the pointer's, which no move may have told (the
        // system's menu mode, entered with Alt or F10, takes the moves while it lasts).
        void ButtonMessage(Window::Impl& impl, input::Receiver* receiver, LPARAM lParam, KeyCode key, bool down)
        {
            if (receiver == nullptr)
                return;
            // The move goes out before the press or release, so the receiver handles the button at
            // the right place. If the last report said (300, 200) and the press comes at (40, 12),
            // it gets PointerMoved(40, 12) and then KeyDown.
            PointerAt(impl, receiver, PointOf(lParam));
            if (down)
                receiver->KeyDown(key);
            else
                receiver->KeyUp(key);
        }

        // Serves both WM_KEYDOWN and WM_SYSKEYDOWN. It tracks the modifiers, recognises AltGr,
        // notes the scan code for CharacterMessage and reports a key once for as long as it is in
        // heldKeys. All but the report happens without a receiver too.
        void KeyPress(Window::Impl& impl, HWND handle, WPARAM wParam, LPARAM lParam)
        {
            const uint32_t virtualKey = static_cast<uint32_t>(wParam);
            const uint32_t flags = HIWORD(lParam);
            const bool extended = (flags & KF_EXTENDED) != 0;
            // Eight bits of scan code and, as the ninth, the extended bit, so that twin keys stay
            // apart: left Ctrl gives 0x01D, right Ctrl 0x11D.
            const uint32_t scanCode = flags & 0x1FF;

            if (virtualKey == VK_CONTROL && !extended)
            {
                // AltGr arrives as a left Ctrl press and a right Alt press with
                // the same time stamp. The time is read before peeking, which
                // may replace the thread's last message time.
                const DWORD time = static_cast<DWORD>(GetMessageTime());
                MSG next;
                // PM_NOREMOVE leaves the Alt press in the queue; it arrives afterwards as a
                // message of its own. The range takes in WM_SYSKEYDOWN as well as WM_KEYDOWN,
                // since Alt may come as either. The equal time tells AltGr from a user who presses
                // Ctrl and then the right Alt.
                if (PeekMessageW(&next, handle, WM_KEYDOWN, WM_UNICHAR, PM_NOREMOVE) &&
                    (next.message == WM_KEYDOWN || next.message == WM_SYSKEYDOWN) && next.wParam == VK_MENU &&
                    (HIWORD(next.lParam) & KF_EXTENDED) != 0 && next.time == time)
                {
                    // The Ctrl press is swallowed whole: ctrl stays unset, heldKeys does not get
                    // the key and the receiver hears nothing. Its release then finds no held key
                    // in KeyRelease and is dropped too.
                    impl.altGrPending = true;
                    return;
                }
                impl.ctrl = true;
            }
            else if (virtualKey == VK_SHIFT)
                impl.shift = true;
            else if (virtualKey == VK_CONTROL)
                impl.ctrl = true;
            else if (virtualKey == VK_MENU)
                impl.alt = true;

            // First presses only. An auto-repeat of a key that typed a character must not clear
            // characterKeyHeld, which CharacterMessage has set for it.
            if ((flags & KF_REPEAT) == 0)
            {
                impl.lastKeyScanCode = scanCode;
                impl.characterKeyHeld = false;
            }

            KeyCode code;
            // The flag turns the right Alt that follows the swallowed Ctrl into AltGr. The look
            // into heldKeys covers repeats of that Alt which come without the flag: translated as
            // plain Alt they would enter heldKeys as a second key.
            if (impl.altGrPending || impl.heldKeys.Contains(Key::AltGr))
            {
                impl.altGrPending = false;
                code = (virtualKey == VK_MENU && extended) ? Key::AltGr : TranslateKey(virtualKey);
            }
            else
                code = TranslateKey(virtualKey);

            // heldKeys filters the auto-repeats, so each KeyDown is followed by one KeyUp or
            // KeyCancelled before the next KeyDown of that code. The key is entered before the
            // receiver is called, so a ReleaseAllKeys run from within that call finds it.
            if (code != Key::None && !impl.heldKeys.Contains(code))
            {
                impl.heldKeys.Insert(code);
                if (impl.receiver != nullptr)
                    impl.receiver->KeyDown(code);
            }
        }

        // The counterpart of KeyPress: it must arrive at the same key code as the press did, or
        // the key would stay in heldKeys and its next press would be taken for a repeat.
        void KeyRelease(Window::Impl& impl, WPARAM wParam, LPARAM lParam)
        {
            const uint32_t virtualKey = static_cast<uint32_t>(wParam);
            const uint32_t flags = HIWORD(lParam);
            const bool extended = (flags & KF_EXTENDED) != 0;
            const uint32_t scanCode = flags & 0x1FF;

            if (virtualKey == VK_SHIFT)
                impl.shift = false;
            else if (virtualKey == VK_CONTROL)
                impl.ctrl = false;
            else if (virtualKey == VK_MENU)
                impl.alt = false;

            // characterKeyHeld belongs to the key that typed the last character; releasing another
            // key leaves it alone.
            if (scanCode == impl.lastCharacterScanCode)
                impl.characterKeyHeld = false;
            // Zero stands for no key, which is why CharacterMessage does not let a scan code of
            // zero match.
            if (scanCode == impl.lastKeyScanCode)
                impl.lastKeyScanCode = 0;

            // The right Alt is released as AltGr only if it went down as AltGr. Otherwise it is a
            // plain Alt, as TranslateKey gave for the press.
            const KeyCode code = (impl.heldKeys.Contains(Key::AltGr) && virtualKey == VK_MENU && extended)
                                     ? Key::AltGr
                                     : TranslateKey(virtualKey);
            // A release without a held key is dropped. This happens when ReleaseAllKeys has
            // emptied heldKeys while the key was physically down: the receiver has already had its
            // KeyCancelled.
            if (code != Key::None && impl.heldKeys.Contains(code))
            {
                if (impl.receiver != nullptr)
                    impl.receiver->KeyUp(code);
                impl.heldKeys.Remove(code);
            }
        }

        void CharacterMessage(Window::Impl& impl, WPARAM wParam, LPARAM lParam)
        {
            // Auto-repeated characters: the key's previous state was down.
            if ((lParam & (LPARAM(1) << 30)) != 0)
                return;
            if (impl.receiver == nullptr)
                return;
            constexpr uint32_t BackspaceCharacter = 8;
            constexpr uint32_t DeleteCharacter = 0x7F;
            uint32_t unit = static_cast<uint32_t>(wParam);
            // Control characters other than backspace and carriage return are not text: Ctrl+C
            // comes as 3, Tab as 9, Escape as 27. Tab and Escape reach the receiver as keys
            // instead.
            if (unit < 32 && unit != BackspaceCharacter && unit != 13)
                return;
            // Windows types the delete character for Control+Backspace, Wine a backspace: the
            // receiver gets the delete character either way, and a field deletes a word for it.
            if (unit == BackspaceCharacter && impl.ctrl && !impl.alt)
                unit = DeleteCharacter;
            const uint32_t scanCode = HIWORD(lParam) & 0x1FF;
            impl.lastCharacterScanCode = scanCode;
            // True if the character comes from the key pressed last and that key is still down. A
            // character not typed on a key may have scan code 0, and lastKeyScanCode is 0 when no
            // key is noted; without the first test these two would match.
            impl.characterKeyHeld = scanCode != 0 && scanCode == impl.lastKeyScanCode;
            impl.receiver->Character(unit);
        }

        // The system suggests an outer rectangle for the new DPI. For a resizable window it is
        // turned into a client rectangle, shown to the Window and framed again; for any other
        // window it is used as suggested.
        void DpiChangedMessage(Window::Impl& impl, HWND handle, LPARAM lParam)
        {
            RECT* suggested = reinterpret_cast<RECT*>(lParam);
            if (impl.resizable)
            {
                const DWORD style = static_cast<DWORD>(GetWindowLongW(handle, GWL_STYLE));
                const DWORD extendedStyle = static_cast<DWORD>(GetWindowLongW(handle, GWL_EXSTYLE));
                // An attached menu bar is part of the frame.
                const BOOL hasMenu = GetMenu(handle) != nullptr;
                RECT frame{0, 0, 0, 0};
                // Adjusting an empty rectangle yields the thickness of the frame, with left and
                // top negative, for instance (-8, -31, 8, 8).
                if (!AdjustWindowRectEx(&frame, style, hasMenu, extendedStyle))
                    throw core::Exception();
                RECT current;
                if (!GetWindowRect(handle, &current))
                    throw core::Exception();
                // Taking the frame off: a suggestion of (100, 100)-(916, 739) with the frame (-8,
                // -31, 8, 8) gives the client position (108, 131), the width 816 - 16 = 800 and
                // the height 639 - 39 = 600.
                core::Rect<int32_t> client;
                client.x = suggested->left - frame.left;
                client.y = suggested->top - frame.top;
                client.width = (suggested->right - suggested->left) - (frame.right - frame.left);
                client.height = (suggested->bottom - suggested->top) - (frame.bottom - frame.top);
                if (impl.window != nullptr)
                    impl.window->DpiChanged(1.0f, &client);
                // client is read again after DpiChanged, so what it holds now decides the
                // placement. With the values above unchanged, the frame brings back (100,
                // 100)-(916, 739).
                RECT placed{client.x, client.y, client.x + client.width, client.y + client.height};
                if (!AdjustWindowRectEx(&placed, style, hasMenu, extendedStyle))
                    throw core::Exception();
                *suggested = placed;
            }
            else if (impl.window != nullptr)
                impl.window->DpiChanged(1.0f, nullptr);
            // MoveWindow sends WM_SIZE and WM_MOVE to this window before it returns, so the stored
            // client size and a confined pointer follow from those cases.
            MoveWindow(handle, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, TRUE);
        }

        void SetCursorShape(Window::Impl& impl, WPARAM wParam) noexcept
        {
            const wchar_t* shape;
            // Only the low byte selects the shape, and a number outside 1 to 5 gives the arrow.
            switch (wParam & 0xFF)
            {
            case 1:
                shape = IDC_IBEAM;
                break;
            case 2:
                shape = IDC_HAND;
                break;
            case 3:
                shape = IDC_SIZEWE;
                break;
            case 4:
                shape = IDC_SIZENS;
                break;
            case 5:
                shape = IDC_SIZEALL;
                break;
            default:
                shape = IDC_ARROW;
                break;
            }
            // With a null instance this loads a shared system cursor, which must not be destroyed.
            // The shape is kept even while the cursor is hidden, and WM_SETCURSOR uses it later.
            impl.cursor = LoadCursorW(nullptr, shape);
            if (!impl.cursorVisible)
                return;
            // WM_SETCURSOR comes when the mouse moves, so a resting pointer would keep the old
            // shape until then. Outside the client area the cursor is left alone: there it may be
            // the frame's sizing arrow or another window's.
            POINT point;
            RECT client;
            if (GetCursorPos(&point) && ScreenToClient(impl.handle, &point) && GetClientRect(impl.handle, &client) &&
                PtInRect(&client, point))
                SetCursor(impl.cursor);
        }

        void RawInputMessage(Window::Impl& impl, LPARAM lParam)
        {
            // RAWINPUT holds a handle and is read in place, hence the alignment to 8 bytes.
            alignas(8) unsigned char buffer[48];
            UINT size = sizeof(buffer);
            // A record larger than the buffer also counts as an error here, so whatever lies
            // behind a successful call fits into the 48 bytes.
            if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, buffer, &size,
                                sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
            {
                CORE_LOG_ERROR("GetRawInputData failed");
                return;
            }
            const RAWINPUT* record = reinterpret_cast<const RAWINPUT*>(buffer);
            if (record->header.dwType != RIM_TYPEMOUSE)
                return;
            const RAWMOUSE& mouse = record->data.mouse;
            // Called even without a receiver: RawMotion remembers the last absolute position, and
            // a gap would turn up later as one large motion.
            const core::Vector2<float> motion =
                impl.RawMotion((mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0, mouse.lLastX, mouse.lLastY);
            if (impl.receiver != nullptr)
                impl.receiver->RawPointerMotion(motion);
        }

        // Dispatches one message and may throw; WindowProc catches. Messages that the window
        // handles fully return without DefWindowProcW, while those whose system behaviour is still
        // wanted pass through it as well.
        LRESULT HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
        {
            if (message == WM_CREATE)
            {
                const CREATESTRUCTW* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
                Window::Impl* impl = static_cast<Window::Impl*>(creation->lpCreateParams);
                // The Impl handed to the window's creation goes into the window's extra bytes at
                // offset 0, so the window class must reserve at least eight of them. Each later
                // message finds its Impl there.
                SetWindowLongPtrW(handle, 0, reinterpret_cast<LONG_PTR>(impl));
                impl->x = creation->x;
                impl->y = creation->y;
                return 0;
            }
            Window::Impl* impl = reinterpret_cast<Window::Impl*>(GetWindowLongPtrW(handle, 0));
            // Some messages, WM_NCCREATE among them, arrive before WM_CREATE has stored the
            // pointer; the system handles those alone.
            if (impl == nullptr)
                return DefWindowProcW(handle, message, wParam, lParam);
            Window* window = impl->window;
            input::Receiver* receiver = impl->receiver;

            switch (message)
            {
            case WM_DESTROY:
                if (window != nullptr)
                    window->Destroyed();
                return 0;

            // DefWindowProcW would destroy the window at once. Here closing is only a request, and
            // the Window decides.
            case WM_CLOSE:
                if (window != nullptr)
                    window->CloseRequested();
                return 0;

            case WM_PAINT:
                impl->inPaint = true;
                try
                {
                    if (window != nullptr)
                        window->Paint();
                }
                catch (...)
                {
                    // The exception ends in WindowProc and the loop goes on, so the mark must not
                    // stay set. The area is not validated on this path, and the system will ask
                    // for the painting again.
                    impl->inPaint = false;
                    throw;
                }
                // Painting here goes without BeginPaint, which would clear the update region. Left
                // invalid, the window would get WM_PAINT again and again.
                ValidateRect(handle, nullptr);
                impl->inPaint = false;
                return 0;

            case WM_COMMAND:
                // A high word of 0 means a menu entry; an accelerator has 1 and a control its
                // notification code. The identifier 0 is not passed on.
                if (HIWORD(wParam) == 0 && LOWORD(wParam) != 0 && window != nullptr)
                    window->MenuCommand(LOWORD(wParam));
                return 0;

            case WM_SYSCOMMAND:
                // The low four bits are the system's own.
                if ((wParam & 0xFFF0) == SC_CLOSE && impl->pointerConfined)
                {
                    // With the pointer confined, closing goes straight to WM_CLOSE through the
                    // queue and past the system's own handling of the command.
                    PostMessageW(handle, WM_CLOSE, 0, 0);
                    return 0;
                }
                // Without a menu bar, Alt or F10 would still enter the system's menu mode, which
                // takes the keys and mouse moves from the content.
                if ((wParam & 0xFFF0) == SC_KEYMENU && !impl->menuBar)
                    return 0;
                return DefWindowProcW(handle, message, wParam, lParam);

            case WM_ACTIVATE:
                // The high word tells whether the window is minimised; a
                // minimised window that loses activation is not activated.
                if (LOWORD(wParam) != WA_INACTIVE)
                {
                    impl->active = true;
                    if (window != nullptr)
                        window->Activated();
                    // Confinement asked for while the window was inactive was only noted by
                    // ConfinePointerMessage, and deactivation lifts it; here it takes effect.
                    if (impl->pointerConfined)
                    {
                        SetCapture(handle);
                        ClipCursorToClient(*impl);
                    }
                    detail::RegisterRawMouseInput(handle);
                }
                else
                {
                    impl->active = false;
                    // The held keys are cancelled before Deactivated, so the Window is told when
                    // no key counts as held any more.
                    impl->ReleaseAllKeys();
                    if (window != nullptr)
                        window->Deactivated();
                    // pointerConfined itself stays set: the capture and the clipping are given
                    // back to the system only until the next activation.
                    if (impl->pointerConfined)
                    {
                        ReleaseCapture();
                        ClipCursor(nullptr);
                    }
                }
                // The system gives an activated window the keyboard focus here.
                DefWindowProcW(handle, message, wParam, lParam);
                return 0;

            case WM_KILLFOCUS:
                // The releases of keys still down will go to another window, so they are cancelled
                // here. After a deactivation that already did this, heldKeys is empty and the
                // receiver hears nothing twice.
                impl->ReleaseAllKeys();
                return DefWindowProcW(handle, message, wParam, lParam);

            case WM_SIZE:
            {
                // Skipped until impl has its handle, and for a minimised window, whose size of 0 x
                // 0 would otherwise overwrite the last real one.
                if (impl->handle == nullptr || (wParam != SIZE_RESTORED && wParam != SIZE_MAXIMIZED))
                    return 0;
                const int32_t width = LOWORD(lParam);
                const int32_t height = HIWORD(lParam);
                if (width != impl->clientWidth || height != impl->clientHeight)
                {
                    // Stored first, because ClipCursorToClient and WM_EXITSIZEMOVE take the size
                    // from here.
                    impl->clientWidth = width;
                    impl->clientHeight = height;
                    if (impl->pointerConfined)
                        ClipCursorToClient(*impl);
                    // Told at once only when the window becomes maximised or leaves that state.
                    // While the user drags the frame many sizes pass by, and WM_EXITSIZEMOVE
                    // reports the last one.
                    if ((wParam == SIZE_MAXIMIZED || impl->maximised) && window != nullptr)
                        window->Resized(width, height);
                }
                // Updated after the test above, which needs the previous state: on restoring,
                // wParam is SIZE_RESTORED and maximised is still true, so Resized is called.
                impl->maximised = wParam == SIZE_MAXIMIZED;
                return 0;
            }

            case WM_EXITSIZEMOVE:
                // This also ends a mere move of the window, so Resized may be called with an
                // unchanged size.
                if (window != nullptr)
                    window->Resized(impl->clientWidth, impl->clientHeight);
                return 0;

            case WM_MOVE:
                // The clipping rectangle is in screen coordinates and does not follow the window
                // by itself.
                if (impl->pointerConfined)
                    ClipCursorToClient(*impl);
                return 0;

            case WM_GETMINMAXINFO:
                // The system limits a window to about the size of the desktop. While sizing is set
                // the limit is raised to the wanted outer size, and never lowered: a wanted width
                // of 5000 lifts a limit of 3860, one of 800 leaves it.
                if (impl->sizing)
                {
                    MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
                    if (limits->ptMaxTrackSize.x < impl->outerWidth)
                        limits->ptMaxTrackSize.x = impl->outerWidth;
                    if (limits->ptMaxTrackSize.y < impl->outerHeight)
                        limits->ptMaxTrackSize.y = impl->outerHeight;
                    return 0;
                }
                return DefWindowProcW(handle, message, wParam, lParam);

            case WM_WINDOWPOSCHANGING:
            {
                WINDOWPOS* position = reinterpret_cast<WINDOWPOS*>(lParam);
                // The wanted outer size replaces whatever was proposed, and returning here keeps
                // DefWindowProcW from applying its size limits. A change that only moves the
                // window or alters its order carries SWP_NOSIZE and passes untouched.
                if (impl->sizing && (position->flags & SWP_NOSIZE) == 0)
                {
                    position->cx = impl->outerWidth;
                    position->cy = impl->outerHeight;
                    return 0;
                }
                return DefWindowProcW(handle, message, wParam, lParam);
            }

            case WM_DPICHANGED:
                DpiChangedMessage(*impl, handle, lParam);
                return 0;

            case WM_SETCURSOR:
                // Over the frame the system picks the cursor, such as the sizing arrows. TRUE says
                // that the cursor is set and ends the handling.
                if (LOWORD(lParam) == HTCLIENT && impl->cursor != nullptr)
                {
                    SetCursor(impl->cursor);
                    return TRUE;
                }
                return DefWindowProcW(handle, message, wParam, lParam);

            case WM_MOUSEMOVE:
                // ShowCursor counts up and down instead of switching, so pointerOverClient makes
                // the count fall once on entering the client area; WM_NCMOUSEMOVE raises it once
                // on the way out.
                if (!impl->pointerOverClient)
                {
                    ShowCursor(FALSE);
                    impl->pointerOverClient = true;
                }
                // Unlike PointerAt, a move message is always passed on, even at the same position.
                // The record still has to be kept, since the next button message compares with it.
                impl->pointerReported = true;
                impl->reportedPointer = PointOf(lParam);
                if (receiver != nullptr)
                    receiver->PointerMoved(impl->reportedPointer);
                return 0;

            case WM_EXITMENULOOP:
            {
                // The moves made during the menu mode were the menu's: the pointer's place now, when
                // it is over the client area.
                POINT point{};
                RECT client{};
                if (GetCursorPos(&point) && ScreenToClient(handle, &point) && GetClientRect(handle, &client) &&
                    PtInRect(&client, point))
                    PointerAt(*impl, receiver, {static_cast<float>(point.x), static_cast<float>(point.y)});
                return DefWindowProcW(handle, message, wParam, lParam);
            }

            case WM_NCMOUSEMOVE:
                if (impl->pointerOverClient)
                {
                    ShowCursor(TRUE);
                    impl->pointerOverClient = false;
                }
                return DefWindowProcW(handle, message, wParam, lParam);

            case ShowCursorMessage:
                // Only a real change calls ShowCursor. Two requests to hide would otherwise lower
                // its count by two, and a single request to show would not bring the cursor back.
                if (impl->cursorVisible && wParam == 0)
                    ShowCursor(FALSE);
                else if (!impl->cursorVisible && wParam == 1)
                    ShowCursor(TRUE);
                impl->cursorVisible = wParam == 1;
                return 0;

            case ConfinePointerMessage:
                if (wParam == 1)
                {
                    // An inactive window must not capture the mouse or clip the pointer that
                    // another window is using. It only keeps the wish, and WM_ACTIVATE carries it
                    // out.
                    if (impl->active)
                    {
                        SetCapture(handle);
                        ClipCursorToClient(*impl);
                    }
                    impl->pointerConfined = true;
                }
                else
                {
                    ReleaseCapture();
                    ClipCursor(nullptr);
                    impl->pointerConfined = false;
                }
                return 0;

            case PollInputMessage:
                impl->PollController();
                return 0;

            case ShowWindowMessage:
                impl->Show();
                return 0;

            case SetCursorShapeMessage:
                SetCursorShape(*impl, wParam);
                return 0;

            // The second press of a double click comes as a double-click message (the class asks
            // for them): it is a press like the first.
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                ButtonMessage(*impl, receiver, lParam, Key::LeftMouseButton, true);
                return 0;
            case WM_LBUTTONUP:
                ButtonMessage(*impl, receiver, lParam, Key::LeftMouseButton, false);
                return 0;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
                ButtonMessage(*impl, receiver, lParam, Key::RightMouseButton, true);
                return 0;
            case WM_RBUTTONUP:
                ButtonMessage(*impl, receiver, lParam, Key::RightMouseButton, false);
                return 0;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONDBLCLK:
                ButtonMessage(*impl, receiver, lParam, Key::MiddleMouseButton, true);
                return 0;
            case WM_MBUTTONUP:
                ButtonMessage(*impl, receiver, lParam, Key::MiddleMouseButton, false);
                return 0;
            // The side buttons; the system asks for TRUE from a window that took one.
            case WM_XBUTTONDOWN:
            case WM_XBUTTONDBLCLK:
            case WM_XBUTTONUP:
            {
                const WORD which = HIWORD(wParam);
                if (which != XBUTTON1 && which != XBUTTON2)
                    return DefWindowProcW(handle, message, wParam, lParam);
                // One call for three messages: everything but WM_XBUTTONUP is a press, the double
                // click included.
                ButtonMessage(*impl, receiver, lParam, which == XBUTTON1 ? Key::BackMouseButton : Key::ForwardMouseButton,
                              message != WM_XBUTTONUP);
                return TRUE;
            }
            case WM_MOUSEWHEEL:
                if (receiver != nullptr)
                    receiver->Wheel(static_cast<float>(static_cast<int16_t>(HIWORD(wParam))) * -0.008333334f);
                return 0;

            case WM_INPUT:
                if (wParam != RIM_INPUT)
                    return DefWindowProcW(handle, message, wParam, lParam);
                RawInputMessage(*impl, lParam);
                // The system frees the input's buffer here.
                DefWindowProcW(handle, message, wParam, lParam);
                return 0;

            case WM_KEYDOWN:
                KeyPress(*impl, handle, wParam, lParam);
                return 0;
            case WM_SYSKEYDOWN:
                KeyPress(*impl, handle, wParam, lParam);
                // Only F10 alone opens the keyboard menu (Alt alone too, on its own path): the
                // system's window procedure opens it for Shift+F10 as well, which belongs to the
                // window's content, and the menu then took the next keys typed.
                if (wParam == VK_F10)
                {
                    // Kept until the release, because WM_SYSKEYUP must treat F10 the same way even
                    // if the modifier has been let go by then. KF_ALTDOWN tells of Alt at the time
                    // of this very message.
                    impl->f10KeptFromMenu = impl->shift || impl->ctrl || (HIWORD(lParam) & KF_ALTDOWN) != 0;
                    if (impl->f10KeptFromMenu)
                        return 0;
                }
                // The system still needs these keys: its procedure turns Alt+F4 into SC_CLOSE and
                // Alt+Space into the window menu.
                return DefWindowProcW(handle, message, wParam, lParam);
            case WM_KEYUP:
                KeyRelease(*impl, wParam, lParam);
                return 0;
            case WM_SYSKEYUP:
                KeyRelease(*impl, wParam, lParam);
                // The system would open the menu on this release, so it is withheld like the
                // press.
                if (wParam == VK_F10 && impl->f10KeptFromMenu)
                {
                    impl->f10KeptFromMenu = false;
                    return 0;
                }
                return DefWindowProcW(handle, message, wParam, lParam);

            case WM_CHAR:
                CharacterMessage(*impl, wParam, lParam);
                return 0;

            default:
                return DefWindowProcW(handle, message, wParam, lParam);
            }
        }
    }

    // To be called from within a catch block only: both std::current_exception and the bare throw
    // below need an exception being handled.
    void detail::KeepWindowProcedureException() noexcept
    {
        if (!PendingException())
        {
            PendingException() = std::current_exception();
            return;
        }
        // The first failure is the one that counts; later ones are only told.
        try
        {
            try
            {
                // Throws the current exception again, merely to sort it by type. The outer catch
                // takes whatever formatting or logging may raise, since nothing may leave a
                // noexcept function.
                throw;
            }
            catch (const core::Exception& exception)
            {
                CORE_LOG_ERROR(core::FormatToString("Further exception in a window procedure dropped: {0}",
                                                    exception.Text()));
            }
            catch (...)
            {
                CORE_LOG_ERROR("Further unknown exception in a window procedure dropped");
            }
        }
        catch (...)
        {
        }
    }

    // For the message loop, after dispatching, on the thread that owns the window. Does nothing if
    // no exception is kept.
    void RethrowWindowProcedureException()
    {
        if (!PendingException())
            return;
        // The slot is emptied before the throw. If the caller recovers and goes on, the next
        // failure is again the first and is kept, not just logged.
        std::exception_ptr pending = std::move(PendingException());
        PendingException() = nullptr;
        std::rethrow_exception(pending);
    }

    bool WindowProcedureExceptionPending() noexcept
    {
        return static_cast<bool>(PendingException());
    }

    int64_t Window::Impl::WindowProc(HWND__* handle, uint32_t message, uint64_t wParam, int64_t lParam)
    {
        // No exception may unwind into the system's dispatch: it is kept and
        // rethrown on the message loop's side.
        try
        {
            return HandleMessage(handle, message, wParam, lParam);
        }
        catch (...)
        {
            // The message counts as handled with result 0, and the system goes on as if nothing
            // had happened until the loop looks at the kept exception.
            detail::KeepWindowProcedureException();
            return 0;
        }
    }

    // Used when the window loses activation or the keyboard focus. The receiver gets KeyCancelled,
    // not KeyUp, so it can tell a key taken away from one let go. Mouse buttons never enter
    // heldKeys and are not cancelled here. The loop walks heldKeys itself, so a receiver must not
    // cause a change to it from KeyCancelled.
    void Window::Impl::ReleaseAllKeys()
    {
        if (receiver != nullptr)
            for (const auto& held : heldKeys)
                receiver->KeyCancelled(held.key);
        heldKeys.Clear();
        altGrPending = false;
        f10KeptFromMenu = false;
        lastKeyScanCode = 0;
        characterKeyHeld = false;
    }

    // Turns both kinds of raw mouse report into a motion. Relative reports are one already;
    // absolute ones are measured from the report before: (1000, 500) followed by (1010, 495) gives
    // (10, -5).
    core::Vector2<float> Window::Impl::RawMotion(bool absolute, int32_t rawX, int32_t rawY) noexcept
    {
        if (!absolute)
        {
            // A relative report breaks the series: the next absolute position starts afresh and is
            // not measured from an outdated one.
            absoluteRawKnown = false;
            return {static_cast<float>(rawX), static_cast<float>(rawY)};
        }
        core::Vector2<float> motion;
        // The difference is taken in 64 bits, as two 32-bit positions can lie further apart than
        // 32 bits hold.
        if (absoluteRawKnown)
            motion = {static_cast<float>(int64_t(rawX) - lastAbsoluteX),
                      static_cast<float>(int64_t(rawY) - lastAbsoluteY)};
        lastAbsoluteX = rawX;
        lastAbsoluteY = rawY;
        absoluteRawKnown = true;
        return motion;
    }

    // An accepted key code has the same number as the system's virtual key; the function is only a
    // filter. Everything else becomes None, which KeyPress and KeyRelease ignore: F12 (123)
    // passes, F13 (124) does not. Backspace (8) is not in the list either and reaches the receiver
    // only as a character.
    input::KeyCode TranslateKey(uint32_t virtualKey) noexcept
    {
        switch (virtualKey)
        {
        case 9:
        case 13:
        case 16:
        case 17:
        case 18:
        case 27:
        case 32:
        case 44:
        case 46:
        case 93:
        case 111:
        case 220:
            return static_cast<input::KeyCode>(virtualKey);
        default:
            break;
        }
        // Paging keys and arrows, digits, letters, the digits of the number pad, and F1 to F12.
        if ((virtualKey >= 33 && virtualKey <= 40) || (virtualKey >= 48 && virtualKey <= 57) ||
            (virtualKey >= 65 && virtualKey <= 90) || (virtualKey >= 96 && virtualKey <= 105) ||
            (virtualKey >= 112 && virtualKey <= 123))
            return static_cast<input::KeyCode>(virtualKey);
        return input::Key::None;
    }
}
