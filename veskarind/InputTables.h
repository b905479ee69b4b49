#pragma once

// The tables through which the browser window talks to pages about input:
// the key and code values of key events, and the cursor kinds of the CSS
// cursor keywords.

#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    struct KeyEvent
    {
        core::String text;
        // The key value ("a", "Enter", ...); empty for keys pages never see.
        core::String key;
        // The code value ("KeyA", "Enter", ...).
        core::String code;
        bool control = false;
        bool shift = false;
        bool alt = false;
        bool meta = false;
        bool repeat = false;
    };

    // The key and code values of a Windows virtual-key code; letters follow Shift.
    KeyEvent MakeKeyEvent(uint16_t keyCode, bool shift);

    // The window's cursor kind for a CSS cursor keyword (exact bytes): 1 text
    // beam, 2 hand, 3 west-east, 4 north-south, 5 four-way, 0 arrow.
    uint8_t CursorKindOfKeyword(core::StringView keyword) noexcept;
}
