#pragma once

// Code-point helpers that layout, the text measurers and text-transform share: stripping of
// default-ignorable and control characters, the test for text made only of bidi controls,
// grapheme-cluster boundaries and upper-, lower- and title-casing with the Turkish and Azeri
// rules. Tables follow Unicode 14.0.
//
// Stripping, bidi-control tests and grapheme boundaries read the text leniently
// (browser::text::DecodeUtf8Lenient: a malformed byte is a code point of its own); decoding into
// code points and the case mappings use core::Utf8::NextBounded, which gives U+FFFD for an
// invalid sequence. Nothing fails on the text; only core::OutOfMemory escapes.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::text
{
    struct GraphemeBoundary
    {
        uint64_t byteOffset = 0;
        uint64_t codePointIndex = 0;

        friend bool operator==(const GraphemeBoundary&, const GraphemeBoundary&) = default;
    };

    core::String StripDefaultIgnorables(core::StringView text);
    // Drops C0 and C1 controls except tab, line feed and carriage return; removed receives how many.
    core::String StripControlCharacters(core::StringView text, uint64_t& removed);

    // True for a non-empty text of U+061C, U+200E, U+200F, U+202A-U+202E and U+2066-U+2069 only.
    bool IsOnlyBidiControls(core::StringView text) noexcept;

    core::Array<uint32_t> DecodeCodePoints(core::StringView text);

    // A boundary before the first code point, at the end, and before every code point that does
    // not continue a cluster (combining marks, joiners, variation selectors, skin-tone modifiers).
    core::Array<GraphemeBoundary> GraphemeBoundaries(core::StringView text);

    // In the simple uppercase or lowercase tables with another mapping, or with a special uppercase.
    bool IsCased(uint32_t codePoint) noexcept;

    // language is the BCP 47 tag of the text; "tr" and "az" (with any subtags) switch on the
    // dotted and dotless i rules.
    core::String ToUpper(core::StringView text, core::StringView language);
    core::String ToLower(core::StringView text, core::StringView language);
    // Titlecases the first code point of each word and copies the rest; atWordStart says whether
    // the text's first code point starts a word.
    core::String Capitalize(core::StringView text, bool atWordStart, core::StringView language);
}
