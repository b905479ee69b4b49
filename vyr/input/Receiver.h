#pragma once

// vyr::input::Receiver: the application's end of the input events. Every
// operation does nothing in the base class except the two cancellations,
// which report a release; an application overrides what it needs.

#include "core/Vector.h"
#include "vyr/input/KeyCode.h"

#include <cstdint>

namespace vyr::input
{
    class Receiver
    {
    public:
        virtual ~Receiver();

        // A key, mouse button or controller control went down or up. Each
        // press is reported once; the system's auto-repeat adds nothing.
        virtual void KeyDown(KeyCode key);
        virtual void KeyUp(KeyCode key);
        // A held key is let go because the window lost the keyboard or the
        // controller went away. Reported as KeyUp unless overridden.
        virtual void KeyCancelled(KeyCode key);
        // One UTF-16 code unit of typed text; auto-repeated characters are
        // not reported.
        virtual void Character(uint32_t unit);
        // The cursor moved, in client pixels.
        virtual void PointerMoved(core::Vector2<float> position);
        // Device motion in raw mouse counts.
        virtual void RawPointerMotion(core::Vector2<float> motion);
        // Wheel notches, positive when the wheel turns towards the user.
        virtual void Wheel(float notches);
        // Further input points (no source of the framework raises these).
        virtual void AuxiliaryDown(uint32_t index, core::Vector2<float> position);
        virtual void AuxiliaryMoved(uint32_t index, core::Vector2<float> position);
        virtual void AuxiliaryUp(uint32_t index, core::Vector2<float> position);
        // Reported as AuxiliaryUp unless overridden.
        virtual void AuxiliaryCancelled(uint32_t index, core::Vector2<float> position);
        // A controller stick (0 left, 1 right), reported on every poll.
        virtual void StickMoved(uint8_t index, core::Vector2<float> position);

    protected:
        Receiver() noexcept = default;
        Receiver(const Receiver&) noexcept = default;
        Receiver& operator=(const Receiver&) noexcept = default;
    };
}
