/*
 * Decodes HTML character references into UTF-8 and escapes text for HTML.
 * DecodeCharacterReferences scans for "&" and hands each one to ConsumeCharacterReference, which
 * picks the numeric decoder or a longest-match search over the sorted name table. The decoders
 * append to the caller's string and answer with the bytes they consumed, where 0 means that
 * nothing was appended and the "&" stays plain text. The name search is a binary search, so it
 * depends on the byte order of the table.
 */
#include "browser/net/CharacterReferences.h"

#include "browser/net/EncodingIndexes.h"
#include "browser/net/TextOutput.h"

namespace browser
{
    namespace
    {
        // Caps the prefix that the name search tries, so a long run of letters costs at most 32
        // searches.
        constexpr uint64_t LongestName = 32;

        bool IsAsciiAlphanumeric(uint8_t c) noexcept
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        }

        int HexDigit(uint8_t c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        // Unsigned byte comparison of the first length bytes of text with a name; the shorter of
        // two texts where one is a prefix of the other sorts first.
        int CompareName(const uint8_t* text, uint64_t length, const char* name) noexcept
        {
            const auto* n = reinterpret_cast<const uint8_t*>(name);
            for (uint64_t i = 0;; ++i)
            {
                // The end of the text is tested before text[i] is read, so nothing past length is
                // touched. With "amp" against "amp;" the loop reaches i = 3, finds ";" left in the
                // name and answers -1.
                if (i == length)
                    return n[i] == 0 ? 0 : -1;
                if (n[i] == 0 || text[i] > n[i])
                    return 1;
                if (text[i] < n[i])
                    return -1;
            }
        }

        // Binary search over the half-open range [lo, hi), which becomes empty when the name is
        // absent. The table must be sorted in the order CompareName uses, or rows that exist could
        // be missed.
        const NamedCharacterReference* FindExact(const uint8_t* text, uint64_t length) noexcept
        {
            uint64_t lo = 0;
            uint64_t hi = NamedCharacterReferenceCount;
            while (lo < hi)
            {
                const uint64_t mid = lo + (hi - lo) / 2;
                const int order = CompareName(text, length, NamedCharacterReferences[mid].name);
                if (order == 0)
                    return &NamedCharacterReferences[mid];
                if (order > 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return nullptr;
        }
    }

    uint64_t DecodeNumericCharacterReference(core::StringView text, uint64_t position, core::String& out)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.Data());
        const uint64_t length = text.Length();
        if (position >= length)
            return 0;
        uint64_t p = position;
        uint32_t base = 10;
        if (bytes[p] == 'x' || bytes[p] == 'X')
        {
            base = 16;
            ++p;
        }
        if (p >= length)
            return 0;
        // The value stops growing at 0x110000: any larger number is as wrong, and it cannot
        // overflow however many digits follow.
        uint32_t value = 0;
        bool tooLarge = false;
        const uint64_t digitsBegin = p;
        for (; p < length; ++p)
        {
            const int digit = base == 16 ? HexDigit(bytes[p]) : (bytes[p] >= '0' && bytes[p] <= '9' ? bytes[p] - '0' : -1);
            if (digit < 0)
                break;
            // The largest value that still grows is 0x10FFFF, and 0x10FFFF * 16 + 15 is 0x10FFFFF,
            // well inside 32 bits. Later digits are still consumed, just no longer added.
            if (value < 0x110000)
                value = value * base + static_cast<uint32_t>(digit);
            if (value >= 0x110000)
                tooLarge = true;
        }
        if (p == digitsBegin)
            return 0;
        // The ";" is optional but counts as consumed when present: for "x41;" the value is 0x41
        // and the result is 4.
        if (p < length && bytes[p] == ';')
            ++p;
        uint32_t codePoint = value;
        // Zero, surrogates and numbers past 0x10FFFF become U+FFFD, yet still count as decoded, so
        // the caller skips their digits. A surrogate must not reach the encoder, as UTF-8 has no
        // form for it.
        if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            codePoint = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F)
            // The HTML Standard's table for these numbers is the windows-1252 mapping of the bytes.
            codePoint = encoding::indexes::Windows1252High[value - 0x80];
        char utf8[4];
        const uint32_t count = detail::EncodeUTF8(codePoint, utf8);
        detail::MakeRoom(out, count);
        out.AppendView(core::StringView(utf8, utf8 + count));
        return p - position;
    }

    NamedCharacterReferenceMatch FindNamedCharacterReference(core::StringView text) noexcept
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.Data());
        uint64_t available = text.Length() < LongestName ? text.Length() : LongestName;
        // Names are letters and digits with an optional ";" at the end: no longer prefix can match,
        // so a reference costs a few searches instead of one per possible length.
        uint64_t run = 0;
        while (run < available && IsAsciiAlphanumeric(bytes[run]))
            ++run;
        if (run < available && bytes[run] == ';')
            ++run;
        available = run;
        NamedCharacterReferenceMatch match;
        // The longest name that the text begins with wins.
        for (uint64_t i = available; i >= 1; --i)
        {
            // Going down from the longest prefix, "notit;" fails at 6, 5 and 4 bytes and matches
            // "not" with length 3; the rest stays plain text.
            if (const NamedCharacterReference* row = FindExact(bytes, i))
            {
                match.found = true;
                match.length = i;
                match.first = row->first;
                match.second = row->second;
                return match;
            }
        }
        return match;
    }

    uint64_t ConsumeCharacterReference(core::StringView text, uint64_t position, bool inAttribute, core::String& out)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.Data());
        const uint64_t length = text.Length();
        if (position + 1 >= length)
            return 0;
        const uint8_t next = bytes[position + 1];
        if (next == '#')
        {
            // The numeric decoder does not count the "&#", hence the 2 added below. A result of 0
            // must stay 0, or the caller would drop those two bytes as if they had been decoded.
            const uint64_t consumed = DecodeNumericCharacterReference(text, position + 2, out);
            return consumed == 0 ? 0 : consumed + 2;
        }
        if (!IsAsciiAlphanumeric(next))
            return 0;
        const NamedCharacterReferenceMatch match =
            FindNamedCharacterReference(core::StringView(text.Data() + position + 1, text.End()));
        if (!match.found)
            return 0;
        const uint64_t after = position + 1 + match.length;
        // Keeps query strings in attributes intact: in "&copy=1" the match "copy" has no ";" and
        // "=" follows, so it stays as written. Outside an attribute the same text is decoded.
        if (inAttribute && bytes[after - 1] != ';' && after < length &&
            (IsAsciiAlphanumeric(bytes[after]) || bytes[after] == '='))
            return 0;
        // Holds two code points of up to four UTF-8 bytes each.
        char utf8[8];
        uint32_t count = detail::EncodeUTF8(match.first, utf8);
        if (match.second != 0)
            count += detail::EncodeUTF8(match.second, utf8 + count);
        detail::MakeRoom(out, count);
        out.AppendView(core::StringView(utf8, utf8 + count));
        return match.length + 1;
    }

    core::String DecodeCharacterReferences(core::StringView text)
    {
        const char* data = text.Data();
        const uint64_t length = text.Length();
        core::String out;
        bool decoded = false;
        uint64_t run = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            if (data[i] != '&')
                continue;
            // The text before the "&" goes first, as the reference appends its characters.
            detail::MakeRoom(out, i - run);
            out.AppendView(core::StringView(data + run, data + i));
            // The run now starts at the "&", so when nothing is decoded the "&" goes out with the
            // next stretch of plain text.
            run = i;
            const uint64_t consumed = ConsumeCharacterReference(text, i, true, out);
            if (consumed == 0)
                continue;
            decoded = true;
            run = i + consumed;
            // The loop's ++i then lands just after the reference. In "a&amp;b" the "&" is at 1, 5
            // bytes are consumed, run becomes 6 and the scan goes on at "b". Decoded characters
            // are not scanned again, so "&amp;lt;" gives "&lt;".
            i = run - 1;
        }
        if (!decoded)
            return core::String(text);
        detail::MakeRoom(out, length - run);
        out.AppendView(core::StringView(data + run, data + length));
        return out;
    }

    core::String EscapeHTML(core::StringView text, bool attributeMode)
    {
        core::String out;
        detail::MakeRoom(out, text.Length());
        const char* data = text.Data();
        const uint64_t length = text.Length();
        uint64_t run = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            core::StringView replacement;
            uint64_t width = 1;
            switch (data[i])
            {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"':
                if (attributeMode)
                    replacement = "&quot;";
                break;
            case '\xC2':
                // U+00A0 is the byte pair C2 A0 in UTF-8. C2 also begins other characters, so both
                // bytes must match, and the width of 2 steps over the second.
                if (i + 1 < length && data[i + 1] == '\xA0')
                {
                    replacement = "&nbsp;";
                    width = 2;
                }
                break;
            default: break;
            }
            // A byte without a replacement stays in the current run, which is copied in one piece
            // at the next replacement or at the end.
            if (replacement.IsEmpty())
                continue;
            detail::MakeRoom(out, i - run + replacement.Length());
            out.AppendView(core::StringView(data + run, data + i));
            out.AppendView(replacement);
            run = i + width;
            i += width - 1;
        }
        detail::MakeRoom(out, length - run);
        out.AppendView(core::StringView(data + run, data + length));
        return out;
    }
}
