// The game controller as the windows see it (states stored as the runner
// stores them, then PollInputMessage posted and pumped), the runner's reads
// through XInput, and the message window with its device notifications.

#include "core/Exception.h"
#include "core/Lock.h"
#include "core/tests/TestSupport.h"
#include "vyr/foundation/GameController.h"
#include "vyr/foundation/MessageWindow.h"
#include "vyr/tests/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace game_controller_tests
{
namespace
{
    using Events = std::vector<std::string>;
    using vyr::foundation::ControllerState;
    using vyr::foundation::GamepadState;
    using vyr::test::Pump;

    // Bits of ControllerState::buttons. The tests below see them as key codes: ButtonA as 8202
    // (0x200A), ButtonY as 8205 (0x200D) and DpadUp as 8194 (0x2002).
    constexpr uint16_t ButtonA = 0x1000;
    constexpr uint16_t ButtonY = 0x8000;
    constexpr uint16_t DpadUp = 0x0001;

    // Both fields change under one hold of the lock, so a reader that takes the same lock cannot
    // pair a new Connected with an old State. The window learns nothing of it until a poll message
    // is handled.
    void Store(bool connected, const ControllerState& state)
    {
        core::SRWLockGuard guard(GamepadState::Lock);
        GamepadState::Connected = connected;
        GamepadState::State = state;
    }

    // Value initialisation leaves the triggers and both sticks at zero, so a test that uses this
    // sees key events from the buttons alone.
    ControllerState Buttons(uint16_t buttons)
    {
        ControllerState state{};
        state.buttons = buttons;
        return state;
    }

    // A stand-in for XInputGetState, counting its calls.
    struct FakeController
    {
        static inline int calls = 0;
        static inline uint32_t result = ERROR_SUCCESS;
        static inline ControllerState state{};

        // The call is counted before the index is checked, so a call for another user counts too.
        // Such a call leaves the output untouched, while a call for user 0 fills it even when the
        // result is an error.
        static uint32_t __stdcall GetState(uint32_t userIndex, ControllerState* out)
        {
            ++calls;
            if (userIndex != 0)
                return ERROR_BAD_ARGUMENTS;
            *out = state;
            return result;
        }
    };

    // The controller state, the function pointer and the fake's fields are static and outlive a
    // test, so each test has to start from known values and put back what it changed.
    class GameControllerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Has to be taken before a test body replaces the pointer, as TearDown puts this value
            // back.
            savedGetState = GamepadState::XInputGetState;
            FakeController::calls = 0;
            FakeController::result = ERROR_SUCCESS;
            FakeController::state = {};
            window = std::make_unique<vyr::test::TestWindow>(vyr::test::DefaultSettings());
            window->SetReceiver(&receiver);
        }

        void TearDown() override
        {
            // The window goes first, so it is no longer there when the shared state is set back to
            // disconnected and zeroed.
            window.reset();
            GamepadState::XInputGetState = savedGetState;
            Store(false, {});
            vyr::test::Drain();
        }

        // One loop pass as the windows see it.
        void Poll()
        {
            // Posting only queues the message. The window handles it while Pump runs, so the
            // receiver's events can be checked once this method returns.
            PostMessageW(window->Handle(), vyr::foundation::PollInputMessage, 0, 0);
            Pump();
        }

        GamepadState::GetStateFunction savedGetState = nullptr;
        vyr::test::RecordingReceiver receiver;
        std::unique_ptr<vyr::test::TestWindow> window;
    };

    TEST_F(GameControllerTest, XInputIsLoadedBeforeMainAndTheLockIsUsable)
    {
        // Wine and Windows 10 both have "xinput1_4.dll".
        EXPECT_NE(savedGetState, nullptr);
        // Trying instead of waiting means a lock that is already held fails the test rather than
        // hanging it. The ASSERT also ends the test before it could release a lock it never got.
        core::SRWLock* lock = &GamepadState::Lock;
        ASSERT_TRUE(lock->TryAcquireExclusive());
        lock->ReleaseExclusive();
        // No controller is attached to the test machine.
        ControllerState state{};
        // This goes to the function found at startup and not to the fake, since SetUp leaves the
        // pointer alone.
        EXPECT_NE(savedGetState(0, &state), static_cast<uint32_t>(ERROR_SUCCESS));
    }

    // Key events come from the difference between two polls. Of the four passes with the same
    // button only the first is a change, so there is one KeyDown and no repeat.
    TEST_F(GameControllerTest, HeldButtonIsOnePressAndOneRelease)
    {
        for (int pass = 0; pass < 4; ++pass)
        {
            Store(true, Buttons(ButtonA));
            Poll();
        }
        EXPECT_EQ(receiver.KeyEvents(), (Events{"KeyDown 8202"}));
        EXPECT_TRUE(window->IsKeyDown(0x200A));
        Store(true, Buttons(0));
        Poll();
        EXPECT_EQ(receiver.KeyEvents(), (Events{"KeyDown 8202", "KeyUp 8202"}));
        EXPECT_FALSE(window->IsKeyDown(0x200A));
        // Every poll reports both sticks.
        EXPECT_EQ(receiver.events.size(), 2u + 5u * 2u);
    }

    TEST_F(GameControllerTest, ButtonsAreExaminedInTableOrder)
    {
        // 0xF3FF is every bit but 0x0400 and 0x0800, which leaves 14 buttons and so 14 events.
        // They do not come in the order of the key codes: 8194 and 8195 precede 8192 and 8193.
        Store(true, Buttons(0xF3FF));
        Poll();
        EXPECT_EQ(receiver.KeyEvents(),
                  (Events{"KeyDown 8194", "KeyDown 8195", "KeyDown 8192", "KeyDown 8193", "KeyDown 8196",
                          "KeyDown 8197", "KeyDown 8198", "KeyDown 8199", "KeyDown 8200", "KeyDown 8201",
                          "KeyDown 8202", "KeyDown 8203", "KeyDown 8204", "KeyDown 8205"}));
    }

    // A trigger acts as a key that is down only at 255, the largest value of its byte. 254 is
    // still up.
    TEST_F(GameControllerTest, TriggersCountOnlyAllTheWay)
    {
        ControllerState state{};
        state.leftTrigger = 254;
        state.rightTrigger = 128;
        Store(true, state);
        Poll();
        EXPECT_TRUE(receiver.KeyEvents().empty());
        // The right trigger stays at 128 here, so this poll adds only KeyDown 8206 for the left
        // one.
        state.leftTrigger = 255;
        Store(true, state);
        Poll();
        state.rightTrigger = 255;
        Store(true, state);
        Poll();
        // Anything below 255 lets go again, so 200 gives KeyUp 8206. The right trigger is still at
        // 255 and adds no event.
        state.leftTrigger = 200;
        Store(true, state);
        Poll();
        EXPECT_EQ(receiver.KeyEvents(), (Events{"KeyDown 8206", "KeyDown 8207", "KeyUp 8206"}));
    }

    // Losing the controller is told apart from letting go: held keys end with KeyCancelled, not
    // KeyUp, though the stored buttons are zero in both cases.
    TEST_F(GameControllerTest, UnpluggingCancelsWhatWasHeld)
    {
        Store(true, Buttons(ButtonY | DpadUp));
        Poll();
        // The runner's failed read: state zeroed, disconnected.
        Store(false, {});
        Poll();
        EXPECT_EQ(receiver.KeyEvents(),
                  (Events{"KeyDown 8194", "KeyDown 8205", "KeyCancelled 8194", "KeyCancelled 8205"}));
        // 0x200D is 8205. Cancelling has to clear the window's own record of held keys as well, or
        // the key would seem stuck.
        EXPECT_FALSE(window->IsKeyDown(0x200D));

        // A receiver that keeps the default hears a release.
        vyr::test::RecordingReceiver plain(false);
        window->SetReceiver(&plain);
        // The cancel above left no key held, so the same button counts as a new press for the new
        // receiver.
        Store(true, Buttons(ButtonY));
        Poll();
        Store(false, {});
        Poll();
        EXPECT_EQ(plain.KeyEvents(), (Events{"KeyDown 8205", "KeyUp 8205"}));
    }

    // An axis value inside the dead zone becomes 0, and one outside is divided by 32768 without
    // rescaling. The result therefore jumps from 0 to about 0.24 at 7849 on the left stick.
    TEST_F(GameControllerTest, SticksHaveDeadZonesAndUnitLength)
    {
        struct Case
        {
            const char* name;
            int16_t x;
            int16_t y;
            uint8_t stick;
            float expectedX;
            float expectedY;
        };
        // The second case shows that the zone is applied to each axis separately: x = 7000 becomes
        // 0 although y = -20000 is far outside and gives about -0.61. The right stick's zone ends
        // between 8688 and 8689.
        const Case cases[] = {
            {"resting inside the left dead zone", 7000, 0, 0, 0.0f, 0.0f},
            {"each axis on its own", 7000, -20000, 0, 0.0f, -20000.0f / 32768.0f},
            {"just outside the left dead zone", 7849, 0, 0, 7849.0f / 32768.0f, 0.0f},
            {"inside the right stick's larger dead zone", 0, 8688, 1, 0.0f, 0.0f},
            {"just outside the right dead zone", 0, 8689, 1, 0.0f, 8689.0f / 32768.0f},
            {"full left", -32768, 0, 0, -1.0f, 0.0f},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            ControllerState state{};
            if (test.stick == 0)
            {
                state.leftStickX = test.x;
                state.leftStickY = test.y;
            }
            else
            {
                state.rightStickX = test.x;
                state.rightStickY = test.y;
            }
            const core::Vector2<float> vector = vyr::foundation::StickVector(state, test.stick);
            EXPECT_FLOAT_EQ(vector.x, test.expectedX);
            EXPECT_FLOAT_EQ(vector.y, test.expectedY);
        }

        // A corner is shortened to length 1.
        ControllerState corner{};
        // The axes become about 0.99997 and -1, a vector of length 1.414. Scaling it to length 1
        // gives about 0.707 and -0.707, hence the bounds of 0.7 below.
        corner.rightStickX = 32767;
        corner.rightStickY = -32768;
        const core::Vector2<float> vector = vyr::foundation::StickVector(corner, 1);
        EXPECT_NEAR(std::sqrt(vector.x * vector.x + vector.y * vector.y), 1.0f, 1e-6f);
        EXPECT_GT(vector.x, 0.7f);
        EXPECT_LT(vector.y, -0.7f);
        // Only 0 (left) and 1 (right) name a stick. Any other index must throw rather than read
        // some other part of the state.
        EXPECT_THROW(vyr::foundation::StickVector(corner, 2), core::InvalidArgument);
    }

    TEST_F(GameControllerTest, SticksAreReportedOnEveryPollAndAnsweredFromTheLastState)
    {
        ControllerState state{};
        state.leftStickX = -32768;
        // 7000 lies inside the right stick's dead zone, so that stick is reported as 0,0.
        state.rightStickY = 7000;
        Store(true, state);
        Poll();
        // Nothing was stored in between, yet the sticks are reported again. Unlike keys, they are
        // not compared with the poll before.
        Poll();
        EXPECT_EQ(receiver.events,
                  (Events{"StickMoved 0 -1,0", "StickMoved 1 0,0", "StickMoved 0 -1,0", "StickMoved 1 0,0"}));
        EXPECT_EQ(window->StickPosition(0), (core::Vector2<float>{-1.0f, 0.0f}));

        // Without a receiver the state is still taken over.
        window->SetReceiver(nullptr);
        // This poll takes over the button press with nobody listening, and the zeroed sticks
        // replace the -1 from before.
        Store(true, Buttons(ButtonA));
        Poll();
        EXPECT_EQ(window->StickPosition(0), (core::Vector2<float>{0.0f, 0.0f}));
        window->SetReceiver(&receiver);
        // The button is still held, but the window already counts it as down. The new receiver
        // gets no late KeyDown, which is why the list stays empty.
        Poll();
        EXPECT_EQ(receiver.KeyEvents(), (Events{}));
    }

    TEST_F(GameControllerTest, PollAndReadThroughXInput)
    {
        GamepadState::XInputGetState = &FakeController::GetState;
        FakeController::state = Buttons(ButtonA);
        // Leftover buttons in a disconnected state show that PollGamepad clears State when it
        // finds a controller. The expected state is empty, neither this ButtonY nor the fake's
        // ButtonA.
        Store(false, Buttons(ButtonY));

        // Looking for the controller only marks it connected.
        vyr::foundation::PollGamepad();
        EXPECT_EQ(FakeController::calls, 1);
        EXPECT_TRUE(GamepadState::Connected);
        EXPECT_EQ(GamepadState::State, ControllerState{});

        // Reading is the step that copies the buttons, and it does so only once PollGamepad has
        // set Connected.
        vyr::foundation::ReadGamepad();
        EXPECT_EQ(FakeController::calls, 2);
        EXPECT_EQ(GamepadState::State, Buttons(ButtonA));
        Poll();
        EXPECT_EQ(receiver.KeyEvents(), (Events{"KeyDown 8202"}));

        // A failed read disconnects; the windows cancel.
        FakeController::result = ERROR_DEVICE_NOT_CONNECTED;
        vyr::foundation::ReadGamepad();
        EXPECT_FALSE(GamepadState::Connected);
        EXPECT_EQ(GamepadState::State, ControllerState{});
        Poll();
        EXPECT_EQ(receiver.KeyEvents(), (Events{"KeyDown 8202", "KeyCancelled 8202"}));

        // While disconnected the runner does not read.
        vyr::foundation::ReadGamepad();
        // The count stays at 3, one PollGamepad and two ReadGamepad calls, because a read while
        // disconnected returns before calling XInput.
        EXPECT_EQ(FakeController::calls, 3);
        vyr::foundation::PollGamepad();
        EXPECT_FALSE(GamepadState::Connected);
    }

    TEST_F(GameControllerTest, WithoutXInputThereIsNoControllerOnlyRestingSticks)
    {
        // A null pointer stands for a system without XInput. PollGamepad and ReadGamepad both have
        // to check for it before calling, and the windows still report resting sticks on each
        // poll.
        GamepadState::XInputGetState = nullptr;
        vyr::foundation::PollGamepad();
        vyr::foundation::ReadGamepad();
        EXPECT_FALSE(GamepadState::Connected);
        Poll();
        Poll();
        EXPECT_EQ(receiver.events,
                  (Events{"StickMoved 0 0,0", "StickMoved 1 0,0", "StickMoved 0 0,0", "StickMoved 1 0,0"}));
        EXPECT_EQ(window->StickPosition(0), (core::Vector2<float>{0.0f, 0.0f}));
        EXPECT_EQ(window->StickPosition(1), (core::Vector2<float>{0.0f, 0.0f}));
    }

    // ---- message window --------------------------------------------------------------------------

    bool MessageClassRegistered()
    {
        // GetClassInfoExW needs cbSize to be set. It finds a class by its name and module, so the
        // answer holds for this executable's own registration.
        WNDCLASSEXW info{};
        info.cbSize = sizeof(info);
        return GetClassInfoExW(GetModuleHandleW(nullptr), L"msgwindow", &info) != 0;
    }

    TEST_F(GameControllerTest, MessageWindowLooksForTheControllerOnDeviceChanges)
    {
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        vyr::foundation::MessageWindow record;
        vyr::foundation::CreateMessageWindow(record);
        EXPECT_NE(record.classAtom, 0);
        ASSERT_NE(record.window, nullptr);
        EXPECT_NE(record.notification, nullptr);
        EXPECT_TRUE(log.messages.empty());
        EXPECT_TRUE(MessageClassRegistered());
        EXPECT_FALSE(IsWindowVisible(record.window));
        EXPECT_EQ(GetParent(record.window), nullptr);
        wchar_t title[32] = {};
        GetWindowTextW(record.window, title, 32);
        EXPECT_EQ(std::wstring(title), L"Message Window");
        // The window keeps the address of the record in its extra bytes, so the record must stay
        // at the same place in memory until DestroyMessageWindow.
        EXPECT_EQ(GetWindowLongPtrW(record.window, 0), reinterpret_cast<LONG_PTR>(&record));

        // A controller plugged in later is found at the next device change.
        GamepadState::XInputGetState = &FakeController::GetState;
        // SendMessageW returns after the window procedure has run, so the results can be checked
        // without pumping.
        SendMessageW(record.window, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
        EXPECT_EQ(FakeController::calls, 1);
        EXPECT_TRUE(GamepadState::Connected);

        // DestroyMessageWindow sets the record's handle to null, so a copy is needed to ask
        // whether the window is gone.
        const HWND handle = record.window;
        vyr::foundation::DestroyMessageWindow(record);
        EXPECT_FALSE(IsWindow(handle));
        // The class has to go with the window. If it stayed registered, the second creation below
        // would fail as in the next test.
        EXPECT_FALSE(MessageClassRegistered());
        EXPECT_EQ(record.window, nullptr);
        EXPECT_EQ(record.notification, nullptr);

        // And it can be made again.
        vyr::foundation::CreateMessageWindow(record);
        EXPECT_TRUE(IsWindow(record.window));
        vyr::foundation::DestroyMessageWindow(record);
    }

    // The class name can be registered once per module, so a second window cannot be made while
    // the first one lives. The failure throws, logs one error and leaves the second record without
    // a window.
    TEST_F(GameControllerTest, SecondMessageWindowCannotRegisterItsClass)
    {
        vyr::foundation::MessageWindow first;
        vyr::foundation::CreateMessageWindow(first);
        core::test::CaptureSink log;
        {
            // The sink covers only the failing call, while the log itself is declared outside the
            // block so that it can be read afterwards.
            core::test::ScopedSink scoped(log);
            vyr::foundation::MessageWindow second;
            EXPECT_THROW(vyr::foundation::CreateMessageWindow(second), core::WindowsError);
            EXPECT_EQ(second.window, nullptr);
        }
        vyr::foundation::DestroyMessageWindow(first);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].level, core::LogLevelError);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The text after the colon is left open.
        EXPECT_EQ(log.messages[0].text.rfind("failed to register window class: ", 0), 0u) << log.messages[0].text;
    }
}
}
