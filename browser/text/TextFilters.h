#pragma once

// Copies of a UTF-8 text without the characters that measuring and drawing
// must not hand to a font: default-ignorable code points (drawn as nothing)
// and C0 and C1 control characters other than tab, line feed and carriage
// return. The text is read leniently (browser::text::DecodeUtf8Lenient): a
// malformed byte is a code point of its own, so a stray 0x85 counts as the
// control U+0085. Only core::OutOfMemory escapes.

#include "core/String.h"

#include <cstdint>

namespace browser::text
{
    // U+0000-U+0008, U+000B, U+000C, U+000E-U+001F and U+007F-U+009F.
    bool IsRemovedControl(uint32_t codePoint) noexcept;

    bool HasDefaultIgnorables(core::StringView text) noexcept;
    core::String RemoveDefaultIgnorables(core::StringView text);

    bool HasControlCharacters(core::StringView text) noexcept;
    // HasControlCharacters(text) || HasDefaultIgnorables(text), in one pass.
    bool HasControlsOrDefaultIgnorables(core::StringView text) noexcept;
    // The text without controls; removed receives how many there were.
    core::String RemoveControlCharacters(core::StringView text, uint64_t& removed);
}
