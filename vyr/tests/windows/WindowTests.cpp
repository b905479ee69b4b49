// Window construction, classes, sizes, styles, showing, the window list and
// the input queries.

#include "core/Exception.h"
#include "vyr/foundation/Monitors.h"
#include "vyr/tests/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace window_tests
{
namespace
{
    using vyr::foundation::WindowList;
    using vyr::foundation::WindowSettings;
    using vyr::test::DefaultSettings;
    using vyr::test::Pump;
    using vyr::test::TestWindow;

    // Each test creates its own windows as locals or smart pointers instead of sharing one from
    // the fixture. Google Test calls TearDown after the test body has returned, so those windows
    // are already destroyed when Drain runs.
    class WindowTest : public ::testing::Test
    {
    protected:
        void TearDown() override { vyr::test::Drain(); }

        // A client rectangle starts at 0,0, so right and bottom are the width and height. If the
        // call fails the rectangle stays all zero.
        static RECT ClientRect(HWND handle)
        {
            RECT rect{};
            GetClientRect(handle, &rect);
            return rect;
        }

        // Must be called while the window lives. For a dead handle the zeroed buffer gives an
        // empty string, and a name longer than 63 characters is cut.
        static std::wstring ClassOf(HWND handle)
        {
            wchar_t name[64] = {};
            GetClassNameW(handle, name, 64);
            return name;
        }

        // Looks the name up among the classes of this program's module. GetClassInfoExW needs
        // cbSize filled in beforehand.
        static bool ClassRegistered(const std::wstring& name)
        {
            WNDCLASSEXW info{};
            info.cbSize = sizeof(info);
            return GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &info) != 0;
        }
    };

    TEST_F(WindowTest, EachWindowHasAClassOfItsOwnThatGoesWithIt)
    {
        // On the heap, so that it can be destroyed while the second window still lives.
        auto first = std::make_unique<TestWindow>(DefaultSettings());
        TestWindow second(DefaultSettings());
        const std::wstring firstClass = ClassOf(first->Handle());
        const std::wstring secondClass = ClassOf(second.Handle());
        // With a start position of 0, rfind can match only at the front. This is a prefix test: 0
        // for a match, npos otherwise.
        EXPECT_EQ(firstClass.rfind(L"window", 0), 0u);
        EXPECT_NE(firstClass, secondClass);
        EXPECT_TRUE(ClassRegistered(firstClass));

        first.reset();
        EXPECT_FALSE(ClassRegistered(firstClass));
        EXPECT_TRUE(ClassRegistered(secondClass));
        EXPECT_TRUE(IsWindow(second.Handle()));
    }

    TEST_F(WindowTest, ClientAreaHasTheRequestedSizeWhateverTheFrame)
    {
        // Every bit of style must be set in the created window, and no bit of absentStyle may be.
        struct Case
        {
            const char* name;
            bool framed;
            bool resizable;
            DWORD style;
            DWORD absentStyle;
        };
        // WS_OVERLAPPEDWINDOW contains the sizing border and the maximise box. The second row
        // therefore lists its bits one by one and requires those two to be absent.
        const Case cases[] = {
            {"framed and resizable", true, true, WS_OVERLAPPEDWINDOW, WS_POPUP},
            {"framed", true, false, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX},
            {"pop-up", false, false, WS_POPUP, WS_CAPTION},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            WindowSettings settings = DefaultSettings();
            settings.framed = test.framed;
            settings.resizable = test.resizable;
            settings.width = 333;
            settings.height = 222;
            TestWindow window(settings);
            const RECT client = ClientRect(window.Handle());
            EXPECT_EQ(client.right - client.left, 333);
            EXPECT_EQ(client.bottom - client.top, 222);
            EXPECT_EQ(window.State().clientWidth, 333);
            EXPECT_EQ(window.State().clientHeight, 222);
            const DWORD style = static_cast<DWORD>(GetWindowLongW(window.Handle(), GWL_STYLE));
            // Compared with the whole mask, not with zero: WS_CAPTION is two bits, and a window
            // with only one of them must not pass.
            EXPECT_EQ(style & test.style, test.style);
            EXPECT_EQ(style & test.absentStyle, 0u);
            RECT outer{};
            GetWindowRect(window.Handle(), &outer);
            // The outer size kept in the state has to agree with the system's, frame included,
            // while clientWidth and clientHeight exclude the frame.
            EXPECT_EQ(outer.right - outer.left, window.State().outerWidth);
            EXPECT_EQ(outer.bottom - outer.top, window.State().outerHeight);
            EXPECT_TRUE(window.State().constructed);
            EXPECT_FALSE(window.State().sizing);
        }
    }

    TEST_F(WindowTest, AWindowLargerThanTheScreenKeepsItsFullClientSize)
    {
        WindowSettings settings = DefaultSettings();
        // By default the system limits a sizable window to slightly more than the desktop. On a
        // single 1920x1080 screen this asks for a client area of 2620x1580, which that limit would
        // cut down.
        settings.width = GetSystemMetrics(SM_CXSCREEN) + 700;
        settings.height = GetSystemMetrics(SM_CYSCREEN) + 500;
        TestWindow window(settings);
        const RECT client = ClientRect(window.Handle());
        EXPECT_EQ(client.right - client.left, settings.width);
        EXPECT_EQ(client.bottom - client.top, settings.height);
    }

    TEST_F(WindowTest, ExtendedStylesFollowTheSettings)
    {
        WindowSettings settings = DefaultSettings();
        settings.layered = true;
        settings.topmost = true;
        settings.noActivate = true;
        TestWindow window(settings);
        const LONG extended = GetWindowLongW(window.Handle(), GWL_EXSTYLE);
        // Three settings give four style bits: WS_EX_TRANSPARENT comes along although nothing here
        // asks for it by name.
        EXPECT_EQ(extended & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE),
                  WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE);
        // Layered, but fully opaque.
        BYTE alpha = 0;
        DWORD flags = 0;
        // This call fails for a layered window whose attributes were never set, so success already
        // shows that construction set them. Alpha starts at 0, so the 255 below can only come from
        // the system.
        ASSERT_TRUE(GetLayeredWindowAttributes(window.Handle(), nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, 255);
        EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));

        TestWindow plain(DefaultSettings());
        EXPECT_EQ(GetWindowLongW(plain.Handle(), GWL_EXSTYLE) &
                      (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE),
                  0);
    }

    TEST_F(WindowTest, PositionIsTheGivenOneOrTheSystemsChoice)
    {
        WindowSettings placed = DefaultSettings();
        placed.hasPosition = true;
        placed.x = 57;
        placed.y = 61;
        TestWindow window(placed);
        RECT outer{};
        GetWindowRect(window.Handle(), &outer);
        // The requested position is that of the outer corner, frame included, not of the client
        // area.
        EXPECT_EQ(outer.left, 57);
        EXPECT_EQ(outer.top, 61);
        EXPECT_EQ(window.State().x, 57);
        EXPECT_EQ(window.State().y, 61);

        // Without a position the creation message tells where the system put
        // it, and sizing keeps it there rather than at CW_USEDEFAULT.
        TestWindow unplaced(DefaultSettings());
        // CW_USEDEFAULT is the lowest 32-bit integer. Taken as a real coordinate it would put the
        // window far off the desktop, which the bound of -10000 below also catches, while still
        // allowing a monitor to the left of the primary one.
        EXPECT_NE(unplaced.State().x, static_cast<int32_t>(CW_USEDEFAULT));
        GetWindowRect(unplaced.Handle(), &outer);
        EXPECT_EQ(outer.left, unplaced.State().x);
        EXPECT_EQ(outer.top, unplaced.State().y);
        EXPECT_GT(outer.left, -10000);
    }

    TEST_F(WindowTest, DpiScaleIsTheWindowsDpiOver96AndScalesTheRequestedSize)
    {
        TestWindow window(DefaultSettings());
        // The comparison below is exact, so the scale has to be computed by the same float
        // multiplication; dividing by 96 could differ in the last bit. 96 DPI gives about 1, 144
        // about 1.5.
        const float scale = window.GetDpiScale();
        // The display's own DPI, read the same way the system reads it.
        EXPECT_EQ(scale, static_cast<float>(GetDpiForWindow(window.Handle())) * 0.010416667f);

        WindowSettings settings = DefaultSettings();
        settings.dpiScaled = true;
        settings.width = 1280;
        settings.height = 860;
        TestWindow scaled(settings);
        const RECT client = ClientRect(scaled.Handle());
        // The scaled size is truncated, not rounded: at a scale of 1.125 a height of 860 becomes
        // 967.5 and then 967.
        EXPECT_EQ(client.right - client.left, static_cast<LONG>(1280.0f * scale));
        EXPECT_EQ(client.bottom - client.top, static_cast<LONG>(860.0f * scale));
    }

    TEST_F(WindowTest, SystemVersionIsTheManifestedWindows10)
    {
        // The test program's manifest declares Windows 10, so the DPI code
        // takes GetDpiForWindow.
        EXPECT_GE(vyr::foundation::SystemVersionWord(), 0x0A003839u);
    }

    TEST_F(WindowTest, StaysHiddenUntilShownOrShowsAtOnceOnceTheApplicationStarted)
    {
        TestWindow early(DefaultSettings());
        EXPECT_FALSE(IsWindowVisible(early.Handle()));
        // The message is only posted, so the window is still hidden on the next line and appears
        // once Pump dispatches it.
        WindowList::PostToAll(vyr::foundation::ShowWindowMessage);
        EXPECT_FALSE(IsWindowVisible(early.Handle()));
        Pump();
        EXPECT_TRUE(IsWindowVisible(early.Handle()));

        // This flag outlives the test. It is cleared on both the normal and the exception path, as
        // otherwise the windows of later tests would show during construction.
        vyr::foundation::ApplicationStarted = true;
        try
        {
            TestWindow late(DefaultSettings());
            // Checked without a Pump: the constructor itself must have shown the window.
            EXPECT_TRUE(IsWindowVisible(late.Handle()));
        }
        catch (...)
        {
            vyr::foundation::ApplicationStarted = false;
            throw;
        }
        vyr::foundation::ApplicationStarted = false;
    }

    TEST_F(WindowTest, AWindowThatMayNotActivateIsShownWithoutActivation)
    {
        TestWindow active(DefaultSettings());
        PostMessageW(active.Handle(), vyr::foundation::ShowWindowMessage, 0, 0);
        Pump();
        // Without an active window to begin with, the later check that activation stayed put would
        // prove nothing.
        ASSERT_EQ(GetActiveWindow(), active.Handle());

        WindowSettings settings = DefaultSettings();
        settings.noActivate = true;
        TestWindow quiet(settings);
        PostMessageW(quiet.Handle(), vyr::foundation::ShowWindowMessage, 0, 0);
        Pump();
        EXPECT_TRUE(IsWindowVisible(quiet.Handle()));
        EXPECT_EQ(GetActiveWindow(), active.Handle());
        // An activation that was handed straight back would leave the active window unchanged, but
        // it would still be recorded here.
        EXPECT_EQ(std::count(quiet.notifications.begin(), quiet.notifications.end(), "Activated"), 0);
    }

    TEST_F(WindowTest, WindowListHoldsLiveWindowsInOrder)
    {
        // Counts and indices are taken relative to this, so the test does not depend on the list
        // being empty at the start.
        const uint64_t before = WindowList::Windows.Count();
        auto a = std::make_unique<TestWindow>(DefaultSettings());
        auto b = std::make_unique<TestWindow>(DefaultSettings());
        auto c = std::make_unique<TestWindow>(DefaultSettings());
        ASSERT_EQ(WindowList::Windows.Count(), before + 3);
        EXPECT_EQ(WindowList::Windows[before], a.get());
        EXPECT_EQ(WindowList::Windows[before + 1], b.get());
        EXPECT_EQ(WindowList::Windows[before + 2], c.get());

        b.reset();
        ASSERT_EQ(WindowList::Windows.Count(), before + 2);
        EXPECT_EQ(WindowList::Windows[before], a.get());
        // Removing the middle window closes the gap: c moves from before + 2 to before + 1.
        EXPECT_EQ(WindowList::Windows[before + 1], c.get());
        EXPECT_EQ(WindowList::Lock.Word(), 0u);

        a.reset();
        c.reset();
        EXPECT_EQ(WindowList::Windows.Count(), before);
    }

    TEST_F(WindowTest, InputQueriesOfAFreshWindow)
    {
        TestWindow window(DefaultSettings());
        // 0x1000 is the left mouse button's code, which the window procedure reports as key 4096.
        for (vyr::input::KeyCode key : {0x41, 0x11, 0xA5, 0x1000, 0x200A})
            EXPECT_FALSE(window.IsKeyDown(key)) << key;
        EXPECT_FALSE(window.IsCharacterKeyHeld());
        EXPECT_EQ(window.AuxiliaryCount(), 0);
        // With a count of zero even index 0 is out of range and must throw.
        for (uint32_t index : {0u, 1u, 7u})
        {
            EXPECT_THROW(window.AuxiliaryState(index), core::InvalidArgument);
            EXPECT_THROW(window.AuxiliaryPosition(index), core::InvalidArgument);
        }
        // Sticks 0 and 1 are valid and rest at the centre; 2 is the first index that throws.
        EXPECT_EQ(window.StickPosition(0), (core::Vector2<float>{0.0f, 0.0f}));
        EXPECT_EQ(window.StickPosition(1), (core::Vector2<float>{0.0f, 0.0f}));
        EXPECT_THROW(window.StickPosition(2), core::InvalidArgument);
        EXPECT_THROW(window.StickPosition(255), core::InvalidArgument);
    }

    TEST_F(WindowTest, PointerPositionIsTheCursorInClientPixels)
    {
        WindowSettings settings = DefaultSettings();
        settings.hasPosition = true;
        settings.x = 100;
        settings.y = 120;
        TestWindow window(settings);
        PostMessageW(window.Handle(), vyr::foundation::ShowWindowMessage, 0, 0);
        Pump();
        POINT origin{0, 0};
        // The settings place the outer corner, so the client origin has to be asked for; it
        // differs by the frame.
        ClientToScreen(window.Handle(), &origin);
        ASSERT_TRUE(SetCursorPos(origin.x + 25, origin.y + 14));
        Pump();
        EXPECT_EQ(window.PointerPosition(), (core::Vector2<float>{25.0f, 14.0f}));
        // No Pump follows this move, so the position cannot depend on a mouse message having been
        // handled. A cursor left of the client area gives a negative coordinate and is not clamped
        // to 0.
        SetCursorPos(origin.x - 30, origin.y + 3);
        EXPECT_EQ(window.PointerPosition(), (core::Vector2<float>{-30.0f, 3.0f}));
    }

    TEST_F(WindowTest, DestroyingTheWindowRaisesNothingOnItsReceiver)
    {
        // Declared before the window, so it outlives it even if an assertion leaves the test
        // early.
        vyr::test::RecordingReceiver receiver;
        auto window = std::make_unique<TestWindow>(DefaultSettings());
        window->SetReceiver(&receiver);
        PostMessageW(window->Handle(), vyr::foundation::ShowWindowMessage, 0, 0);
        PostMessageW(window->Handle(), WM_KEYDOWN, 'A', vyr::test::KeyParam(0x1E, false, false, false));
        Pump();
        // A held key is what makes the test meaningful, since deactivation normally reports it to
        // the receiver as cancelled.
        ASSERT_TRUE(window->IsKeyDown('A'));
        receiver.events.clear();
        // Copied now, because the window object cannot be asked for it after the reset.
        const HWND handle = window->Handle();
        window.reset();
        EXPECT_FALSE(IsWindow(handle));
        // The deactivation that destruction causes reaches no one: the
        // receiver may already be gone when its window is destroyed.
        EXPECT_TRUE(receiver.events.empty());
    }
}
}
