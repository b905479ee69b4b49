/*
 * Gives the input interfaces their default behaviour: the event handlers do nothing, and cancelled
 * events are passed on as the matching release.
 */
#include "vyr/input/Receiver.h"
#include "vyr/input/Source.h"

namespace vyr::input
{
    Source::~Source() = default;

    bool Source::IsCharacterKeyHeld() const
    {
        return false;
    }

    Receiver::~Receiver() = default;

    void Receiver::KeyDown(KeyCode) {}
    void Receiver::KeyUp(KeyCode) {}

    // A receiver that tracks held keys by KeyDown and KeyUp alone thus does not keep a cancelled
    // key as held.
    void Receiver::KeyCancelled(KeyCode key)
    {
        KeyUp(key);
    }

    void Receiver::Character(uint32_t) {}
    void Receiver::PointerMoved(core::Vector2<float>) {}
    void Receiver::RawPointerMotion(core::Vector2<float>) {}
    void Receiver::Wheel(float) {}
    void Receiver::AuxiliaryDown(uint32_t, core::Vector2<float>) {}
    void Receiver::AuxiliaryMoved(uint32_t, core::Vector2<float>) {}
    void Receiver::AuxiliaryUp(uint32_t, core::Vector2<float>) {}

    // Index and position are handed on unchanged.
    void Receiver::AuxiliaryCancelled(uint32_t index, core::Vector2<float> position)
    {
        AuxiliaryUp(index, position);
    }

    void Receiver::StickMoved(uint8_t, core::Vector2<float>) {}
}
