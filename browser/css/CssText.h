#pragma once

// Text routines that the CSS parsers and serialisers share: ASCII case
// folding (bytes "A" to "Z" only, never Unicode folding) and the two
// serialisers that write an identifier or a string back as CSS text so that
// it reads back as the same token. They hold no state and raise nothing but
// core::OutOfMemory.

#include "core/String.h"

namespace browser
{
    // A copy of the same byte length with "A" to "Z" lowered; other bytes kept.
    core::String AsciiLowercase(core::StringView text);
    bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept;
    bool StartsWithIgnoringAsciiCase(core::StringView text, core::StringView prefix) noexcept;
}

namespace browser::css
{
    // Escaped so that it reads back as one ident token with the same value.
    core::String SerializeIdentifier(core::StringView text);
    void AppendSerializedIdentifier(core::String& out, core::StringView text);
    // The text in double quotes, with controls, quotes and backslashes escaped.
    core::String SerializeString(core::StringView text);
    void AppendSerializedString(core::String& out, core::StringView text);
}
