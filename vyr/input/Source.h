#pragma once

// vyr::input::Source: something the application can ask about input, the
// framework's windows above all: which keys are held, where the pointer is,
// where the controller's sticks stand. Events themselves go to the
// vyr::input::Receiver registered with SetReceiver.

#include "core/Vector.h"
#include "vyr/input/KeyCode.h"

#include <cstdint>

namespace vyr::input
{
    class Receiver;

    class Source
    {
    public:
        virtual ~Source();

        // Where events go from now on; null stops them. Not owned.
        virtual void SetReceiver(Receiver* receiver) = 0;
        // Whether the key is held as far as the events told so far.
        virtual bool IsKeyDown(KeyCode key) const = 0;
        // Whether the key that produced the last character is still held
        // (drives the user interface's own key repeat). The base answers false.
        virtual bool IsCharacterKeyHeld() const;
        // The cursor in client pixels.
        virtual core::Vector2<float> PointerPosition() const = 0;
        // Further input points beyond the pointer; the framework's windows
        // have none: the count is 0 and every index is refused with
        // core::InvalidArgument.
        virtual int32_t AuxiliaryCount() const = 0;
        virtual bool AuxiliaryState(uint32_t index) const = 0;
        virtual core::Vector2<float> AuxiliaryPosition(uint32_t index) const = 0;
        // A thumb stick of the game controller: 0 left, 1 right; other
        // indices raise core::InvalidArgument.
        virtual core::Vector2<float> StickPosition(uint8_t index) const = 0;

    protected:
        Source() noexcept = default;
        Source(const Source&) noexcept = default;
        Source& operator=(const Source&) noexcept = default;
    };
}
