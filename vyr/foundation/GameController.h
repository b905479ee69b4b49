#pragma once

// The game controller: controller 0 of XInput, read by the runner once per
// loop pass while it is connected and compared by every framework window
// with the state it saw last (on PollInputMessage), which turns buttons and
// triggers into key presses and releases and the sticks into stick events.
//
// "xinput1_4.dll" is loaded by a static initialiser at program start and kept
// for the whole process; without it (or without its "XInputGetState" and
// "XInputGetCapabilities") the controller is never read and no control is
// ever pressed.

#include "core/Lock.h"
#include "core/Vector.h"

#include <cstdint>

namespace vyr::foundation
{
    // The 16 bytes of XInput's XINPUT_STATE, field for field.
    struct ControllerState
    {
        uint32_t packetNumber;
        uint16_t buttons;
        uint8_t leftTrigger;
        uint8_t rightTrigger;
        int16_t leftStickX;
        int16_t leftStickY;
        int16_t rightStickX;
        int16_t rightStickY;

        friend bool operator==(const ControllerState&, const ControllerState&) = default;
    };
    static_assert(sizeof(ControllerState) == 16, "the layout of XINPUT_STATE");

    // The process's one controller record. Every reader and writer of
    // Connected and State holds Lock exclusively, and only while copying.
    struct GamepadState
    {
        // XInputGetState(user index, state) -> a Win32 error code.
        using GetStateFunction = uint32_t(__stdcall*)(uint32_t userIndex, ControllerState* state);

        // Null when the library or one of its functions is missing.
        static GetStateFunction XInputGetState;
        static bool Connected;
        static ControllerState State;
        static core::SRWLock Lock;
    };

    // Looks for the controller: reads controller 0 once and, under the lock,
    // zeroes State and sets Connected to whether the read succeeded. The
    // state itself is stored by the next ReadGamepad. Nothing without XInput.
    void PollGamepad();

    // The runner's read at the start of each loop pass: while Connected and
    // XInput is there, reads controller 0 and stores the state under the
    // lock; a failed read zeroes the state and clears Connected, which the
    // windows then see as the release of every control.
    void ReadGamepad();

    // Stick 0 (left) or 1 (right) of a state: each axis scaled by 1/32768 and
    // set to 0 below the stick's dead zone (7849/32768 left, 8689/32768
    // right), the vector then shortened to length 1 when it is longer. Other
    // indices raise core::InvalidArgument.
    core::Vector2<float> StickVector(const ControllerState& state, uint8_t index);
}
