/*
 * Turns a box's unicode-bidi and direction into the control characters that stand around its text.
 * Both functions append to two arrays that run in parallel, where entry i of the map tells the
 * origin of code point i, so each control also adds a map entry with no fragment. The openers
 * belong before the box's contents and the closers after them, with the same style, or a control
 * stays unmatched.
 */
#include "browser/layout/BidiControls.h"

#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    namespace
    {
        enum : uint8_t
        {
            kUnicodeBidiNormal = 0,
            kUnicodeBidiEmbed = 1,
            kUnicodeBidiIsolate = 2,
            kUnicodeBidiOverride = 3,
            kUnicodeBidiIsolateOverride = 4,
            kUnicodeBidiPlaintext = 5,
        };

        void AppendBidiControl(uint32_t control, core::Array<uint32_t>& codePoints,
                               core::Array<BidiTextPosition>& map)
        {
            codePoints.PushBack(control);
            map.PushBack(BidiTextPosition());
        }
    }

    bool PushBidiOpeners(const style::ComputedStyle& style, core::Array<uint32_t>& codePoints,
                         core::Array<BidiTextPosition>& map)
    {
        const bool rtl = style.direction == 1;
        switch (style.unicodeBidi)
        {
        case kUnicodeBidiEmbed:
            AppendBidiControl(rtl ? 0x202B : 0x202A, codePoints, map);
            return true;
        case kUnicodeBidiIsolate:
            AppendBidiControl(rtl ? 0x2067 : 0x2066, codePoints, map);
            return true;
        case kUnicodeBidiOverride:
            AppendBidiControl(rtl ? 0x202E : 0x202D, codePoints, map);
            return true;
        // The isolate goes outside and the override inside, so a right-to-left box gives U+2067
        // and then U+202E.
        case kUnicodeBidiIsolateOverride:
            AppendBidiControl(rtl ? 0x2067 : 0x2066, codePoints, map);
            AppendBidiControl(rtl ? 0x202E : 0x202D, codePoints, map);
            return true;
        case kUnicodeBidiPlaintext:
            AppendBidiControl(0x2068, codePoints, map);
            return true;
        // Normal, and a number outside the list, adds nothing; PushBidiClosers agrees, so the pair
        // stays balanced.
        default:
            return false;
        }
    }

    bool PushBidiClosers(const style::ComputedStyle& style, core::Array<uint32_t>& codePoints,
                         core::Array<BidiTextPosition>& map)
    {
        switch (style.unicodeBidi)
        {
        case kUnicodeBidiEmbed:
        case kUnicodeBidiOverride:
            AppendBidiControl(0x202C, codePoints, map);
            return true;
        case kUnicodeBidiIsolate:
        case kUnicodeBidiPlaintext:
            AppendBidiControl(0x2069, codePoints, map);
            return true;
        case kUnicodeBidiIsolateOverride:
            // The reverse of the opening order: a PDI first would already end the override, and
            // the PDF after it could then close an embedding of an enclosing box.
            AppendBidiControl(0x202C, codePoints, map);
            AppendBidiControl(0x2069, codePoints, map);
            return true;
        default:
            return false;
        }
    }
}
