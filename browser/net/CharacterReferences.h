#pragma once

// HTML character references ("&amp;", "&#x41;") in both directions, over UTF-8 text: decoding one
// reference at a position, decoding every reference of a text, and escaping text for HTML.
// Positions and lengths are byte offsets. Pure functions; any thread may call them.

#include "core/String.h"

#include <cstdint>

namespace browser
{
    // One row of the HTML Standard's named character references: the name without the "&" (with
    // its ";" where it has one) and the one or two code points it stands for (second 0 for one).
    struct NamedCharacterReference
    {
        const char* name;
        uint32_t first;
        uint32_t second;
    };

    // Generated at build time; sorted strictly ascending by unsigned byte comparison of the names,
    // a name that is a prefix of another first.
    extern const NamedCharacterReference NamedCharacterReferences[];
    extern const uint64_t NamedCharacterReferenceCount;

    struct NamedCharacterReferenceMatch
    {
        bool found = false;
        uint64_t length = 0; // bytes of the name matched
        uint32_t first = 0;
        uint32_t second = 0;
    };

    // Decodes the numeric reference whose digits (or "x"/"X" and digits) begin at position, just
    // after "&#"; appends its code point to out and returns the bytes consumed from position, or
    // 0 (appending nothing) when no digit follows.
    uint64_t DecodeNumericCharacterReference(core::StringView text, uint64_t position, core::String& out);

    // The longest named reference that the text (the bytes after "&") begins with.
    NamedCharacterReferenceMatch FindNamedCharacterReference(core::StringView text) noexcept;

    // Decodes the reference whose "&" is at position; returns the bytes consumed counted from the
    // "&", or 0 when the "&" starts no reference. In an attribute a named reference without ";"
    // that is followed by a letter, a digit or "=" is left as it is.
    uint64_t ConsumeCharacterReference(core::StringView text, uint64_t position, bool inAttribute, core::String& out);

    // The text with every reference decoded under the attribute rule.
    core::String DecodeCharacterReferences(core::StringView text);

    // "&", "<", ">" and U+00A0 as "&amp;", "&lt;", "&gt;" and "&nbsp;"; in attribute mode also
    // '"' as "&quot;".
    core::String EscapeHTML(core::StringView text, bool attributeMode);
}
