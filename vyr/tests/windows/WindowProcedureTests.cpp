// The window procedure driven through real messages, posted or sent to the
// window and pumped as the runner pumps them.

#include "core/Exception.h"
#include "core/tests/TestSupport.h"
#include "vyr/tests/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace window_procedure_tests
{
namespace
{
    using Events = std::vector<std::string>;
    using vyr::test::KeyParam;
    using vyr::test::Pump;

    namespace Private
    {
        using namespace vyr::foundation;
    }

    constexpr uint32_t ScanA = 0x1E;
    constexpr uint32_t ScanCtrl = 0x1D;
    constexpr uint32_t ScanAlt = 0x38;

    // A window with a recording receiver. It stays hidden unless a test
    // shows it: messages reach hidden windows all the same, and under Wine
    // without a window manager destroying a shown window costs two seconds.
    class WindowProcedureTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            window = std::make_unique<vyr::test::TestWindow>(Settings());
            window->SetReceiver(&receiver);
            Pump();
        }

        // Shows the window (it becomes the active one) and forgets what that caused.
        void ShowAndActivate()
        {
            Post(vyr::foundation::ShowWindowMessage);
            Pump();
            window->notifications.clear();
            receiver.events.clear();
        }

        void TearDown() override
        {
            window.reset();
            vyr::test::Drain();
        }

        virtual vyr::foundation::WindowSettings Settings() { return vyr::test::DefaultSettings(); }

        HWND Handle() const { return window->Handle(); }
        void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { PostMessageW(Handle(), message, wParam, lParam); }
        LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
        {
            const LRESULT result = SendMessageW(Handle(), message, wParam, lParam);
            vyr::foundation::RethrowWindowProcedureException();
            return result;
        }

        void PressKey(WPARAM key, uint32_t scan, bool extended = false, bool repeat = false, UINT message = WM_KEYDOWN)
        {
            Post(message, key, KeyParam(scan, extended, repeat, false));
        }
        void ReleaseKey(WPARAM key, uint32_t scan, bool extended = false, UINT message = WM_KEYUP)
        {
            Post(message, key, KeyParam(scan, extended, true, true));
        }

        vyr::test::RecordingReceiver receiver;
        std::unique_ptr<vyr::test::TestWindow> window;
    };

    // ---- keys and characters ---------------------------------------------------------------------

    TEST_F(WindowProcedureTest, HeldLetterGivesOnePressOneCharacterAndOneRelease)
    {
        PressKey('A', ScanA);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 65", "Character 97"}));
        EXPECT_TRUE(window->IsKeyDown('A'));
        EXPECT_TRUE(window->IsCharacterKeyHeld());

        // The system's auto-repeat: key presses and characters with the
        // previous-state bit, none of which is reported.
        for (int i = 0; i < 3; ++i)
            PressKey('A', ScanA, false, true);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 65", "Character 97"}));
        EXPECT_TRUE(window->IsCharacterKeyHeld());

        ReleaseKey('A', ScanA);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 65", "Character 97", "KeyUp 65"}));
        EXPECT_FALSE(window->IsKeyDown('A'));
        EXPECT_FALSE(window->IsCharacterKeyHeld());
    }

    TEST_F(WindowProcedureTest, ControlKeysAndTheirCharacters)
    {
        struct Case
        {
            const char* name;
            WPARAM key;
            uint32_t scan;
            bool extended;
            Events expected;
        };
        const Case cases[] = {
            {"Backspace has no key code, only its character", VK_BACK, 0x0E, false, {"Character 8"}},
            {"Enter", VK_RETURN, 0x1C, false, {"KeyDown 13", "Character 13", "KeyUp 13"}},
            {"Tab's character is dropped", VK_TAB, 0x0F, false, {"KeyDown 9", "KeyUp 9"}},
            {"Escape's character is dropped", VK_ESCAPE, 0x01, false, {"KeyDown 27", "KeyUp 27"}},
            {"Insert has no key code", VK_INSERT, 0x52, true, {}},
            {"Delete", VK_DELETE, 0x53, true, {"KeyDown 46", "KeyUp 46"}},
            {"F12", VK_F12, 0x58, false, {"KeyDown 123", "KeyUp 123"}},
            {"Left Arrow", VK_LEFT, 0x4B, true, {"KeyDown 37", "KeyUp 37"}},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            receiver.events.clear();
            // Pumped in between: the character that TranslateMessage posts
            // comes before the release, as with real keyboard input.
            PressKey(test.key, test.scan, test.extended);
            Pump();
            ReleaseKey(test.key, test.scan, test.extended);
            Pump();
            EXPECT_EQ(receiver.events, test.expected);
        }
    }

    // Control+Backspace reaches the receiver as the delete character, whether the system typed that
    // (Windows) or a backspace (Wine, where a field then deleted one character instead of a word);
    // Backspace alone, or with Shift or Alt, stays a backspace.
    TEST_F(WindowProcedureTest, ControlBackspaceIsTheDeleteCharacter)
    {
        struct Case
        {
            const char* name;
            WPARAM modifier;
            uint32_t modifierScan;
            WPARAM typed;
            Events expected;
        };
        const Case cases[] = {
            {"Control, a backspace typed", VK_CONTROL, 0x1D, 8, {"KeyDown 17", "Character 127", "KeyUp 17"}},
            {"Control, the delete character typed", VK_CONTROL, 0x1D, 0x7F, {"KeyDown 17", "Character 127", "KeyUp 17"}},
            {"Shift", VK_SHIFT, 0x2A, 8, {"KeyDown 16", "Character 8", "KeyUp 16"}},
            {"no modifier", 0, 0, 8, {"Character 8"}},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            receiver.events.clear();
            if (test.modifier != 0)
                PressKey(test.modifier, test.modifierScan);
            Post(WM_CHAR, test.typed, KeyParam(0x0E, false, false, false));
            if (test.modifier != 0)
                ReleaseKey(test.modifier, test.modifierScan);
            Pump();
            EXPECT_EQ(receiver.events, test.expected);
        }
    }

    TEST_F(WindowProcedureTest, CharactersWithoutAKeyOrReceiver)
    {
        // A character typed by other means (an input method) reports its
        // unit; the key of the last character is then not held.
        Post(WM_CHAR, 0x263A, KeyParam(0, false, false, false));
        Post(WM_CHAR, 0xD83D, KeyParam(0, false, false, false));
        Post(WM_CHAR, 0x01, KeyParam(0, false, false, false));
        Pump();
        EXPECT_EQ(receiver.events, (Events{"Character 9786", "Character 55357"}));
        EXPECT_FALSE(window->IsCharacterKeyHeld());

        window->SetReceiver(nullptr);
        PressKey('B', 0x30);
        Post(WM_CHAR, 'b', KeyParam(0x30, false, false, false));
        Pump();
        EXPECT_EQ(receiver.events.size(), 2u);
        // Held keys are still tracked without a receiver.
        EXPECT_TRUE(window->IsKeyDown('B'));
    }

    TEST_F(WindowProcedureTest, ModifierFlagsFollowPressAndRelease)
    {
        auto& state = window->State();
        PressKey(VK_SHIFT, 0x2A);
        Pump();
        EXPECT_TRUE(state.shift);
        PressKey(VK_MENU, ScanAlt, false, false, WM_SYSKEYDOWN);
        Pump();
        EXPECT_TRUE(state.alt);
        ReleaseKey(VK_MENU, ScanAlt, false, WM_SYSKEYUP);
        ReleaseKey(VK_SHIFT, 0x2A);
        Pump();
        EXPECT_FALSE(state.alt);
        EXPECT_FALSE(state.shift);
        EXPECT_EQ(receiver.events, (Events{"KeyDown 16", "KeyDown 18", "KeyUp 18", "KeyUp 16"}));
    }

    // Posts left Ctrl and right Alt with one time stamp, as the system does
    // for AltGr. The times come from the clock when posting, so the pair is
    // posted again until both carry the same one.
    // With repeat set, the pair is the auto-repeat of a held AltGr.
    void PostAltGrPress(HWND handle, bool repeat = false)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            PostMessageW(handle, WM_KEYDOWN, VK_CONTROL, KeyParam(ScanCtrl, false, repeat, false));
            PostMessageW(handle, WM_SYSKEYDOWN, VK_MENU, KeyParam(ScanAlt, true, repeat, false));
            MSG ctrl;
            MSG alt;
            ASSERT_TRUE(PeekMessageW(&ctrl, handle, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
            ASSERT_TRUE(PeekMessageW(&alt, handle, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE));
            if (ctrl.time == alt.time)
                return;
            PeekMessageW(&ctrl, handle, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
            PeekMessageW(&alt, handle, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE);
        }
        FAIL() << "could not post two messages within one clock tick";
    }

    TEST_F(WindowProcedureTest, AltGrIsOneKeyWithoutCtrl)
    {
        PostAltGrPress(Handle());
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 165"}));
        EXPECT_TRUE(window->IsKeyDown(0xA5));
        EXPECT_FALSE(window->IsKeyDown(VK_CONTROL));
        EXPECT_FALSE(window->State().ctrl);

        // Auto-repeat of the pair adds nothing. It too carries one time stamp: posted across a
        // clock tick, the repeated Ctrl would read as a key of its own.
        PostAltGrPress(Handle(), true);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 165"}));

        // The synthetic Ctrl's release raises nothing; Alt's releases AltGr.
        ReleaseKey(VK_CONTROL, ScanCtrl);
        ReleaseKey(VK_MENU, ScanAlt, true, WM_SYSKEYUP);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 165", "KeyUp 165"}));
        EXPECT_FALSE(window->IsKeyDown(0xA5));
    }

    TEST_F(WindowProcedureTest, CtrlAndAltPressedApartAreTwoKeys)
    {
        PressKey(VK_CONTROL, ScanCtrl);
        Pump();
        Sleep(30);
        // A lone right Alt (a layout without AltGr).
        PressKey(VK_MENU, ScanAlt, true, false, WM_SYSKEYDOWN);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 17", "KeyDown 18"}));
        EXPECT_TRUE(window->State().ctrl);
        ReleaseKey(VK_MENU, ScanAlt, true, WM_SYSKEYUP);
        ReleaseKey(VK_CONTROL, ScanCtrl);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 17", "KeyDown 18", "KeyUp 18", "KeyUp 17"}));
    }

    TEST_F(WindowProcedureTest, LosingTheKeyboardCancelsHeldKeys)
    {
        struct Case
        {
            const char* name;
            UINT message;
            WPARAM wParam;
            bool recordCancel;
            Events expected;
        };
        const Case cases[] = {
            {"focus lost", WM_KILLFOCUS, 0, true, {"KeyDown 65", "Character 97", "KeyCancelled 65"}},
            {"deactivated", WM_ACTIVATE, WA_INACTIVE, true, {"KeyDown 65", "Character 97", "KeyCancelled 65"}},
            {"deactivated while minimised", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), true,
             {"KeyDown 65", "Character 97", "KeyCancelled 65"}},
            {"default cancellation is a release", WM_KILLFOCUS, 0, false,
             {"KeyDown 65", "Character 97", "KeyUp 65"}},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            vyr::test::RecordingReceiver local(test.recordCancel);
            window->SetReceiver(&local);
            PressKey('A', ScanA);
            Pump();
            EXPECT_TRUE(window->IsCharacterKeyHeld());
            Send(test.message, test.wParam, 0);
            EXPECT_FALSE(window->IsKeyDown('A'));
            EXPECT_FALSE(window->IsCharacterKeyHeld());
            // The key's later release raises nothing.
            ReleaseKey('A', ScanA);
            Pump();
            EXPECT_EQ(local.events, test.expected);
            window->SetReceiver(&receiver);
            Send(WM_ACTIVATE, WA_ACTIVE, 0);
        }
    }

    TEST_F(WindowProcedureTest, ActivationNotifiesAndAMinimisedDeactivationIsNoActivation)
    {
        // The high word only says the window is minimised.
        Send(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        EXPECT_FALSE(window->State().active);
        Send(WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_FALSE(window->State().active);
        EXPECT_EQ(window->notifications, (Events{"Deactivated", "Deactivated"}));
        // (The system's default handling then gives the window the focus,
        // which activates this hidden window for real: more notifications
        // may follow.)
        Send(WM_ACTIVATE, WA_CLICKACTIVE, 0);
        EXPECT_TRUE(window->State().active);
        ASSERT_GE(window->notifications.size(), 3u);
        EXPECT_EQ(window->notifications[2], "Activated");
    }

    // ---- mouse ------------------------------------------------------------------------------------

    // A button message's position is the pointer's: a move is told first when no move told it (the
    // system's menu mode takes the moves). A double click's second press is a press. Both were
    // left out: the press came without its place, and the second press only as its release.
    TEST_F(WindowProcedureTest, MouseButtonsAreKeysAtTheirMessagesPlaces)
    {
        Post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        Post(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        Post(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
        Post(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        Post(WM_MOUSEMOVE, 0, MAKELPARAM(8, 9));
        Post(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(8, 9));
        Post(WM_RBUTTONUP, 0, MAKELPARAM(8, 9));
        Post(WM_MBUTTONDOWN, MK_MBUTTON, 0);
        Post(WM_MBUTTONDBLCLK, MK_MBUTTON, 0);
        Post(WM_MBUTTONUP, 0, 0);
        Post(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(-3, 7));
        Post(WM_RBUTTONUP, 0, MAKELPARAM(-3, 7));
        Pump();
        EXPECT_EQ(receiver.events,
                  (Events{"PointerMoved 5,5", "KeyDown 4096", "KeyUp 4096", "KeyDown 4096", "KeyUp 4096",
                          "PointerMoved 8,9", "KeyDown 4097", "KeyUp 4097", "PointerMoved 0,0", "KeyDown 4098",
                          "KeyDown 4098", "KeyUp 4098", "PointerMoved -3,7", "KeyDown 4097", "KeyUp 4097"}));
        // The side buttons, by the high word of wParam; another value there is the system's.
        receiver.events.clear();
        Post(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(-3, 7));
        Post(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(-3, 7));
        Post(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(-3, 7));
        Post(WM_XBUTTONDBLCLK, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(-3, 7));
        Post(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(-3, 7));
        Post(WM_XBUTTONDOWN, MAKEWPARAM(0, 4), MAKELPARAM(-3, 7));
        Pump();
        EXPECT_EQ(receiver.events, (Events{"KeyDown 4099", "KeyUp 4099", "KeyDown 4100", "KeyDown 4100", "KeyUp 4100"}));
        // Buttons are not held keys.
        Post(WM_LBUTTONDOWN, MK_LBUTTON, 0);
        Pump();
        EXPECT_FALSE(window->IsKeyDown(0x1000));
    }

    TEST_F(WindowProcedureTest, PointerMotionAndWheel)
    {
        Post(WM_MOUSEMOVE, 0, MAKELPARAM(17, 300));
        Post(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -2));
        Post(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
        Post(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
        Post(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
        Pump();
        EXPECT_EQ(receiver.events, (Events{"PointerMoved 17,300", "PointerMoved -5,-2", "Wheel", "Wheel", "Wheel"}));
        // Notches towards the user are positive: minus the delta over 120.
        ASSERT_EQ(receiver.wheel.size(), 3u);
        EXPECT_FLOAT_EQ(receiver.wheel[0], 1.0f);
        EXPECT_FLOAT_EQ(receiver.wheel[1], -2.0f);
        EXPECT_FLOAT_EQ(receiver.wheel[2], -0.5f);
    }

    TEST_F(WindowProcedureTest, RawMouseMotion)
    {
        auto& state = window->State();
        struct Step
        {
            bool absolute;
            int32_t x;
            int32_t y;
            core::Vector2<float> motion;
        };
        // Absolute devices: the change since the previous absolute sample,
        // nothing for the first one; a relative sample starts over.
        const Step steps[] = {
            {true, 1000, 2000, {0, 0}},  {true, 1030, 1990, {30, -10}}, {true, 1030, 1990, {0, 0}},
            {false, 5, -3, {5, -3}},     {true, 40000, 100, {0, 0}},    {true, 0, 65535, {-40000, 65435}},
        };
        for (const Step& step : steps)
            EXPECT_EQ(state.RawMotion(step.absolute, step.x, step.y), step.motion) << step.x << "," << step.y;

        // Real device motion of the active window (small steps, which no
        // pointer acceleration changes).
        ShowAndActivate();
        for (const POINT step : {POINT{5, -3}, POINT{-2, 4}})
        {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = step.x;
            input.mi.dy = step.y;
            input.mi.dwFlags = MOUSEEVENTF_MOVE;
            ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
        }
        // Wine adds motions of zero when it syncs with the X pointer.
        const auto moves = [&] {
            Events raw;
            for (const std::string& event : receiver.events)
                if (event.rfind("RawPointerMotion", 0) == 0 && event != "RawPointerMotion 0,0")
                    raw.push_back(event);
            return raw;
        };
        vyr::test::PumpUntil([&] { return moves().size() >= 2; });
        EXPECT_EQ(moves(), (Events{"RawPointerMotion 5,-3", "RawPointerMotion -2,4"}));
        receiver.events.clear();

        // Input the system cannot hand over is logged and raises no event;
        // background input is left to the system.
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        Post(WM_INPUT, RIM_INPUT, 0x1234);
        Post(WM_INPUT, RIM_INPUTSINK, 0x1234);
        Pump();
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"1 GetRawInputData failed"}));
        EXPECT_TRUE(receiver.events.empty());
    }

    // ---- size, position and DPI ------------------------------------------------------------------

    TEST_F(WindowProcedureTest, ResizedOnMaximisingRestoringAndAtTheEndOfADrag)
    {
        Send(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
        // Dragging the border: sizes arrive without a report until the drag ends.
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(650, 490));
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(660, 500));
        Send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
        Send(WM_EXITSIZEMOVE);
        EXPECT_EQ(window->notifications, (Events{"Resized 800x600", "Resized 640x480", "Resized 660x500"}));
        EXPECT_EQ(window->State().clientWidth, 660);
        EXPECT_EQ(window->State().clientHeight, 500);
        EXPECT_FALSE(window->State().maximised);
    }

    Events SizeReports(const Events& notifications)
    {
        Events sizes;
        for (const std::string& notification : notifications)
            if (notification.rfind("Resized", 0) == 0)
                sizes.push_back(notification);
        return sizes;
    }

    TEST_F(WindowProcedureTest, RealMaximiseAndRestoreReportAtOnce)
    {
        ShowAndActivate();
        ShowWindow(Handle(), SW_MAXIMIZE);
        Pump();
        RECT client{};
        GetClientRect(Handle(), &client);
        EXPECT_EQ(SizeReports(window->notifications),
                  (Events{"Resized " + std::to_string(client.right) + "x" + std::to_string(client.bottom)}));
        EXPECT_TRUE(window->State().maximised);

        ShowWindow(Handle(), SW_RESTORE);
        Pump();
        EXPECT_FALSE(window->State().maximised);
        EXPECT_EQ(SizeReports(window->notifications),
                  (Events{"Resized " + std::to_string(client.right) + "x" + std::to_string(client.bottom),
                          "Resized 320x200"}));
    }

    TEST_F(WindowProcedureTest, DpiChangePlacesTheClientRectangleTheWindowChose)
    {
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
        RECT suggested{100 + frame.left, 80 + frame.top, 100 + 480 + frame.right, 80 + 300 + frame.bottom};
        window->onDpiChanged = [](core::Rect<int32_t>* client) {
            ASSERT_NE(client, nullptr);
            client->width = 500;
        };
        Send(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(window->notifications, (Events{"DpiChanged 1 100,80 480x300"}));
        RECT client{};
        GetClientRect(Handle(), &client);
        POINT origin{0, 0};
        ClientToScreen(Handle(), &origin);
        EXPECT_EQ(client.right, 500);
        EXPECT_EQ(client.bottom, 300);
        EXPECT_EQ(origin.x, 100);
        EXPECT_EQ(origin.y, 80);
    }

    class FixedSizeWindowTest : public WindowProcedureTest
    {
    protected:
        vyr::foundation::WindowSettings Settings() override
        {
            vyr::foundation::WindowSettings settings = vyr::test::DefaultSettings();
            settings.resizable = false;
            return settings;
        }
    };

    TEST_F(FixedSizeWindowTest, DpiChangeOfAFixedWindowTakesTheSuggestedRectangle)
    {
        RECT suggested{40, 50, 40 + 400, 50 + 300};
        Send(WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(window->notifications, (Events{"DpiChanged 1 none"}));
        RECT outer{};
        GetWindowRect(Handle(), &outer);
        EXPECT_EQ(outer.left, 40);
        EXPECT_EQ(outer.top, 50);
        EXPECT_EQ(outer.right - outer.left, 400);
        EXPECT_EQ(outer.bottom - outer.top, 300);
    }

    // ---- life, paint, commands --------------------------------------------------------------------

    TEST_F(WindowProcedureTest, CloseIsOnlyARequest)
    {
        Post(WM_CLOSE);
        Pump();
        EXPECT_EQ(window->notifications, (Events{"CloseRequested"}));
        EXPECT_TRUE(IsWindow(Handle()));
    }

    TEST_F(WindowProcedureTest, MenuCommandsOnlyFromMenus)
    {
        Send(WM_COMMAND, MAKEWPARAM(42, 0), 0);
        Send(WM_COMMAND, MAKEWPARAM(43, 1), 0);  // an accelerator
        Send(WM_COMMAND, MAKEWPARAM(0, 0), 0);
        Send(WM_COMMAND, MAKEWPARAM(0xFFFF, 0), 0);
        EXPECT_EQ(window->notifications, (Events{"MenuCommand 42", "MenuCommand 65535"}));
    }

    TEST_F(WindowProcedureTest, PaintRunsInPaintAndValidates)
    {
        ShowAndActivate();
        InvalidateRect(Handle(), nullptr, FALSE);
        UpdateWindow(Handle());
        vyr::foundation::RethrowWindowProcedureException();
        EXPECT_EQ(window->notifications, (Events{"Paint"}));
        EXPECT_TRUE(window->inPaintSeen);
        EXPECT_FALSE(window->State().inPaint);
        RECT update{};
        EXPECT_FALSE(GetUpdateRect(Handle(), &update, FALSE));
    }

    TEST_F(WindowProcedureTest, CursorDisplayCountFollowsThePointerAndTheShowMessage)
    {
        const int base = vyr::test::CursorDisplayCount();
        // Over the frame the cursor always shows; over the client area only
        // while it is visible.
        Send(WM_NCMOUSEMOVE, HTCAPTION, 0);
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base + 1);
        Send(WM_NCMOUSEMOVE, HTCAPTION, 0);
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base + 1);
        Send(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
        Post(vyr::foundation::ShowCursorMessage, 0);
        Pump();
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base - 1);
        Post(vyr::foundation::ShowCursorMessage, 0);
        Pump();
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base - 1);
        Send(WM_NCMOUSEMOVE, HTCAPTION, 0);
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
        Send(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base - 1);
        Post(vyr::foundation::ShowCursorMessage, 1);
        Pump();
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
        EXPECT_TRUE(window->State().cursorVisible);
    }

    class HiddenCursorWindowTest : public WindowProcedureTest
    {
    protected:
        void SetUp() override
        {
            base = vyr::test::CursorDisplayCount();
            WindowProcedureTest::SetUp();
        }
        vyr::foundation::WindowSettings Settings() override
        {
            vyr::foundation::WindowSettings settings = vyr::test::DefaultSettings();
            settings.cursorVisible = false;
            return settings;
        }
        int base = 0;
    };

    TEST_F(HiddenCursorWindowTest, HiddenOverTheClientAreaShownOverTheFrame)
    {
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
        ShowAndActivate();
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base - 1);
        Send(WM_NCMOUSEMOVE, HTCAPTION, 0);
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
        Send(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base - 1);
        Send(WM_NCMOUSEMOVE, HTCAPTION, 0);
        window.reset();
        EXPECT_EQ(vyr::test::CursorDisplayCount(), base);
    }

    TEST_F(WindowProcedureTest, CursorShapeOverTheClientArea)
    {
        struct Case
        {
            WPARAM kind;
            const wchar_t* cursor;
        };
        const Case cases[] = {
            {1, IDC_IBEAM}, {2, IDC_HAND}, {3, IDC_SIZEWE}, {4, IDC_SIZENS}, {5, IDC_SIZEALL},
            {0, IDC_ARROW}, {6, IDC_ARROW}, {0x102, IDC_HAND},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.kind);
            Post(vyr::foundation::SetCursorShapeMessage, test.kind);
            Pump();
            const HCURSOR expected = LoadCursorW(nullptr, test.cursor);
            EXPECT_EQ(window->State().cursor, expected);
            SetCursor(nullptr);
            EXPECT_EQ(Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
                      TRUE);
            EXPECT_EQ(GetCursor(), expected);
        }
    }

    // The clip is the whole desktop's: Wine's server resets it to the whole screen whenever another
    // program's window takes the foreground, which is why this program takes turns with those that
    // show windows (the desktop-input lock).
    TEST_F(WindowProcedureTest, ConfinementCapturesWhileActiveAndReturnsWithActivation)
    {
        Send(WM_ACTIVATE, WA_INACTIVE, 0);
        Post(vyr::foundation::ConfinePointerMessage, 1);
        Pump();
        EXPECT_TRUE(window->State().pointerConfined);
        EXPECT_NE(GetCapture(), Handle());

        Send(WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(GetCapture(), Handle());
        RECT clip{};
        GetClipCursor(&clip);
        POINT origin{0, 0};
        ClientToScreen(Handle(), &origin);
        EXPECT_EQ(clip.left, origin.x);
        EXPECT_EQ(clip.top, origin.y);
        EXPECT_EQ(clip.right - clip.left, window->State().clientWidth);
        EXPECT_EQ(clip.bottom - clip.top, window->State().clientHeight);

        // Closing from the system menu while confined asks the window by a
        // posted close.
        EXPECT_EQ(Send(WM_SYSCOMMAND, SC_CLOSE, 0), 0);
        EXPECT_TRUE(window->notifications.empty() || window->notifications.back() != "CloseRequested");
        Pump();
        EXPECT_EQ(window->notifications.back(), "CloseRequested");

        Post(vyr::foundation::ConfinePointerMessage, 0);
        Pump();
        EXPECT_FALSE(window->State().pointerConfined);
        EXPECT_NE(GetCapture(), Handle());
    }

    // ---- exceptions from the window procedure --------------------------------------------------

    TEST_F(WindowProcedureTest, ExceptionFromAnEventReachesTheMessageLoop)
    {
        receiver.onEvent = [](const std::string& event) {
            if (event == "KeyDown 65")
                throw core::InvalidArgument("handler failed");
        };
        PressKey('A', ScanA);
        try
        {
            Pump();
            FAIL() << "the handler's exception was lost";
        }
        catch (const core::InvalidArgument& exception)
        {
            EXPECT_EQ(core::test::Std(exception.Text()), "InvalidArgument: handler failed");
        }
        EXPECT_FALSE(vyr::foundation::WindowProcedureExceptionPending());
        // Rethrown once only.
        EXPECT_NO_THROW(vyr::foundation::RethrowWindowProcedureException());
        // The messages behind it are still there for the next pass.
        receiver.onEvent = nullptr;
        Pump();
        EXPECT_EQ(receiver.events, (Events{"Character 97"}));
    }

    TEST_F(WindowProcedureTest, ExceptionFromPaintReachesTheSenderAndLeavesPaint)
    {
        bool fail = true;
        window->onPaint = [&] {
            if (fail)
            {
                fail = false;
                throw std::runtime_error("paint failed");
            }
        };
        // Sent as the system sends it; the window need not be shown for that.
        SendMessageW(Handle(), WM_PAINT, 0, 0);
        EXPECT_THROW(vyr::foundation::RethrowWindowProcedureException(), std::runtime_error);
        EXPECT_FALSE(window->State().inPaint);
        EXPECT_TRUE(window->inPaintSeen);
    }

    TEST_F(WindowProcedureTest, OnlyTheFirstOfSeveralExceptionsIsRethrownTheOthersAreLogged)
    {
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        int count = 0;
        receiver.onEvent = [&](const std::string&) {
            ++count;
            if (count == 1)
                throw core::Exception("first");
            if (count == 2)
                throw core::Exception("second");
            throw 7;
        };
        SendMessageW(Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
        SendMessageW(Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
        SendMessageW(Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
        EXPECT_TRUE(vyr::foundation::WindowProcedureExceptionPending());
        try
        {
            vyr::foundation::RethrowWindowProcedureException();
            FAIL() << "nothing was rethrown";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ(core::test::Std(exception.Text()), "Exception: first");
        }
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "1 Further exception in a window procedure dropped: Exception: second",
                                   "1 Further unknown exception in a window procedure dropped"}));
    }
}
}
