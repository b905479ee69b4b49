#pragma once

// The flags of a regular expression, one byte per letter in the order
// d g i m s u v y. Unicode mode means u or v. Filled by ParseRegExpFlags
// (compiler/Parser.h) and copied whole into a compiled program.

namespace javascript
{
    struct RegExpFlags
    {
        bool hasIndices = false; // d
        bool global = false; // g
        bool ignoreCase = false; // i
        bool multiline = false; // m
        bool dotAll = false; // s
        bool unicode = false; // u
        bool unicodeSets = false; // v
        bool sticky = false; // y

        bool UnicodeMode() const noexcept { return unicode || unicodeSets; }
    };
}
