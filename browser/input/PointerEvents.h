#pragma once

// The records and helpers with which the input controller turns pointer state into DOM events:
// MouseEventData, what the page's ScriptRunner builds a PointerEvent or MouseEvent from, and the
// boundary events (over, out, enter, leave) that follow a pointer from element to element and
// from frame to frame. Listeners may remove elements, frames or documents at any dispatch: every
// step checks again that its frame is alive, its document unchanged and its element still in it,
// and skips silently otherwise. A frame without a script runner gets no events. Growing arrays may
// raise core::OutOfMemory; nothing else throws.

#include "browser/input/InputController.h"
#include "core/String.h"

namespace browser::dom
{
    class Document;
    class Element;
    struct PointerRecord;
}

namespace browser
{
    struct MouseEventData
    {
        core::String type;
        InputPoint clientPosition{0, 0};
        InputPoint pagePosition{0, 0};
        InputPoint windowPosition{0, 0};
        int32_t button = 0;
        uint32_t buttons = 0;
        int32_t detail = 0;
        uint8_t modifiers[4] = {0, 0, 0, 0};
        dom::Element* relatedTarget = nullptr;
        bool isPointerEvent = false;
        int32_t pointerId = -1;
        uint8_t pointerType = 0;
        bool isPrimary = false;
        double width = 1.0;
        double height = 1.0;
        float pressure = 0;
        float tangentialPressure = 0;
        int32_t tiltX = 0;
        int32_t tiltY = 0;
        int32_t twist = 0;
        double altitudeAngle = 1.5707963267948966;
        double azimuthAngle = 0;
        int32_t persistentDeviceId = 0;
        InputPoint movement{0, 0};
    };

    // Every field at its default, then the type, modifiers, buttons, detail and the hit's positions.
    MouseEventData MakeMouseEventData(const InputHit& hit, core::StringView type, const uint8_t modifiers[4],
                                      uint32_t buttons, int32_t detail);

    // The document's record for the pointer id; made (all fields zero) when create is set.
    dom::PointerRecord* FindPointerRecord(dom::Document& document, int32_t pointerId, bool create);

    // Moves the pointer's boundary targets from those of the frames to the hit's target chain,
    // firing out and leave in the documents left (innermost first), then over and enter in those
    // entered (outermost first). frames becomes the hit's frame chain, innermost first.
    void FireBoundaryEvents(InputController& controller, int32_t pointerId, core::Array<Page*>& frames,
                            const InputHit& hit, const MouseEventData& data, InputPoint position,
                            InputPoint scrollOffset);
}
