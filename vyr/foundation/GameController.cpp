/*
 * Turns the state of one XInput controller into input events for the windows. A static initialiser
 * finds the XInput read function at start-up; PollGamepad and ReadGamepad call it and put the
 * outcome in the shared record under its lock, and PollController copies that record and compares
 * it with the state the window kept from its previous poll. PollGamepad has to find the controller
 * first, since ReadGamepad does nothing until Connected is set. The lock is held neither over the
 * call into XInput nor while a receiver's handlers run.
 */
#include "vyr/foundation/GameController.h"

#include "core/Exception.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "vyr/foundation/Window.h"
#include "vyr/input/Receiver.h"

#include "core/Windows.h"

namespace vyr::foundation
{
    GamepadState::GetStateFunction GamepadState::XInputGetState = nullptr;
    bool GamepadState::Connected = false;
    ControllerState GamepadState::State{};
    core::SRWLock GamepadState::Lock;

    namespace
    {
        // Loads XInput for the whole process before main runs. A missing or
        // incomplete library means no controller, never a failure here: no
        // exception may leave a static initialiser.
        void LoadXInput() noexcept
        {
            try
            {
                core::Ptr<core::DynamicLibrary> library = core::DynamicLibrary::TryLoad(core::PathName("xinput1_4.dll"));
                if (!library)
                    return;
                const auto getState = library->GetFunction<GamepadState::GetStateFunction>("XInputGetState");
                // Looked up so that an incomplete library counts as absent;
                // not called.
                library->GetSymbol("XInputGetCapabilities");
                // Published only after both lookups, so a library lacking either function leaves
                // the pointer null and both read functions return at once.
                GamepadState::XInputGetState = getState;
                // Kept loaded until the process ends, which frees it.
                (void)library.Detach();
            }
            catch (...)
            {
                GamepadState::XInputGetState = nullptr;
            }
        }

        struct GamepadStartup
        {
            GamepadStartup() noexcept
            {
                InitializeSRWLock(GamepadState::Lock.Native());
                LoadXInput();
            }
        };

        // Defined below the static members in the same source file, so Lock and the function
        // pointer are initialised before this constructor uses them.
        const GamepadStartup gamepadStartup;

        struct ControlOfButton
        {
            // One bit of ControllerState::buttons, in XInput's own numbering; 0x0400 and 0x0800
            // have no entry in the table.
            uint16_t mask;
            input::KeyCode code;
        };

        // In the order in which a poll examines them.
        constexpr ControlOfButton Buttons[] = {
            {0x0001, input::Key::PadUp},           {0x0002, input::Key::PadDown},
            {0x0004, input::Key::PadLeft},         {0x0008, input::Key::PadRight},
            {0x0010, input::Key::PadStart},        {0x0020, input::Key::PadBack},
            {0x0040, input::Key::PadLeftThumb},    {0x0080, input::Key::PadRightThumb},
            {0x0100, input::Key::PadLeftShoulder}, {0x0200, input::Key::PadRightShoulder},
            {0x1000, input::Key::PadA},            {0x2000, input::Key::PadB},
            {0x4000, input::Key::PadX},            {0x8000, input::Key::PadY},
        };

        // Maps the signed 16-bit range to -1 up to just under 1: -32768 gives -1, 32767 gives
        // about 0.99997.
        constexpr float AxisScale = 1.0f / 32768.0f;
        constexpr float LeftDeadZone = 0.23953247f;   // 7849 / 32768
        constexpr float RightDeadZone = 0.26516724f;  // 8689 / 32768
    }

    void PollGamepad()
    {
        const GamepadState::GetStateFunction getState = GamepadState::XInputGetState;
        if (getState == nullptr)
            return;
        ControllerState fresh{};
        const bool connected = getState(0, &fresh) == ERROR_SUCCESS;
        core::SRWLockGuard guard(GamepadState::Lock);
        // Zeroed even when the read succeeds, so a window that polls before the next ReadGamepad
        // sees every held control as released.
        GamepadState::State = ControllerState{};
        GamepadState::Connected = connected;
    }

    void ReadGamepad()
    {
        const GamepadState::GetStateFunction getState = GamepadState::XInputGetState;
        if (getState == nullptr)
            return;
        {
            core::SRWLockGuard guard(GamepadState::Lock);
            // A lost controller is not asked for again here; only PollGamepad sets Connected back
            // to true.
            if (!GamepadState::Connected)
                return;
        }
        ControllerState fresh{};
        const bool success = getState(0, &fresh) == ERROR_SUCCESS;
        core::SRWLockGuard guard(GamepadState::Lock);
        if (success)
            GamepadState::State = fresh;
        else
        {
            GamepadState::State = ControllerState{};
            GamepadState::Connected = false;
        }
    }

    core::Vector2<float> StickVector(const ControllerState& state, uint8_t index)
    {
        float x;
        float y;
        float deadZone;
        if (index == 0)
        {
            x = static_cast<float>(state.leftStickX) * AxisScale;
            y = static_cast<float>(state.leftStickY) * AxisScale;
            deadZone = LeftDeadZone;
        }
        else if (index == 1)
        {
            x = static_cast<float>(state.rightStickX) * AxisScale;
            y = static_cast<float>(state.rightStickY) * AxisScale;
            deadZone = RightDeadZone;
        }
        else
            throw core::InvalidArgument();
        // Each axis is tested by itself and is not rescaled beyond the zone: a left stick at
        // (30000, 5000) gives about (0.916, 0), and a raw value of 7849 is kept while 7848 becomes
        // 0.
        if (core::Math::AbsF(x) < deadZone)
            x = 0.0f;
        if (core::Math::AbsF(y) < deadZone)
            y = 0.0f;
        // Full deflection on both axes has length of about 1.414 and is cut to about (0.707,
        // 0.707); shorter vectors keep their length.
        const float length = core::Math::SqrtF(x * x + y * y);
        if (length > 1.0f)
        {
            x /= length;
            y /= length;
        }
        return {x, y};
    }

    void Window::Impl::PollController()
    {
        // Stays all zero when there is no connection, so the comparisons below find every control
        // that was down as released.
        ControllerState current{};
        bool connected;
        {
            core::SRWLockGuard guard(GamepadState::Lock);
            connected = GamepadState::Connected;
            if (connected)
                current = GamepadState::State;
        }

        if (receiver != nullptr)
        {
            // An event handler may take the receiver away.
            const auto compare = [&](bool now, bool before, input::KeyCode code) {
                if (receiver == nullptr)
                    return;
                // Only changes are reported: with 0x1000 set now but not before, PadA goes down; a
                // button set in both states produces nothing.
                if (now && !before)
                {
                    receiver->KeyDown(code);
                    heldKeys.TryInsert(code);
                }
                else if (!now && before)
                {
                    // Controls that end because the controller was lost are cancelled, not
                    // released, so a receiver can tell the two apart.
                    if (connected)
                        receiver->KeyUp(code);
                    else
                        receiver->KeyCancelled(code);
                    heldKeys.Remove(code);
                }
            };
            for (const ControlOfButton& button : Buttons)
                compare((current.buttons & button.mask) != 0, (lastControllerState.buttons & button.mask) != 0,
                        button.code);
            // A trigger counts as pulled only all the way.
            compare(current.leftTrigger == 255, lastControllerState.leftTrigger == 255, input::Key::PadLeftTrigger);
            compare(current.rightTrigger == 255, lastControllerState.rightTrigger == 255,
                    input::Key::PadRightTrigger);
            // Sent on every poll, changed or not, and as (0, 0) once the controller is gone.
            for (uint8_t stick = 0; stick < 2; ++stick)
                if (receiver != nullptr)
                    receiver->StickMoved(stick, StickVector(current, stick));
        }
        // Kept even without a receiver, so a button pressed in the meantime and still held is not
        // reported as a new press when a receiver appears.
        lastControllerState = current;
    }
}
