/*
 * Checks names against three grammars, decoding UTF-8 where code points matter and scanning bytes
 * where ASCII alone decides. The custom element check builds on the local name check, and the XML
 * name check on its two character classes.
 */
#include "browser/dom/Names.h"

namespace browser::dom
{
    namespace
    {
        bool IsAsciiAlphaForNames(uint32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    }

    bool IsValidElementLocalName(core::StringView name) noexcept
    {
        if (name.IsEmpty())
            return false;
        const char* cursor = name.Begin();
        const uint32_t first = core::Utf8::NextBounded(cursor, name.End());
        // After a leading ASCII letter almost anything goes: a+b passes, a/b does not. Bytes
        // suffice here, because the bytes of a multi-byte UTF-8 sequence are all 0x80 or above.
        if (IsAsciiAlphaForNames(first))
        {
            for (const char c : name)
                if (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>')
                    return false;
            return true;
        }
        // Other first characters, a colon, an underscore or non-ASCII, bring the narrower set
        // below: _a-1 passes, _a+b and 1a do not.
        if (first != ':' && first != '_' && first < 0x80)
            return false;
        while (cursor < name.End())
        {
            const uint32_t c = core::Utf8::NextBounded(cursor, name.End());
            if (!(IsAsciiAlphaForNames(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_' || c >= 0x80))
                return false;
        }
        return true;
    }

    bool IsValidCustomElementName(core::StringView name) noexcept
    {
        // The first test also rules out an empty name, which makes name[0] valid to read.
        if (!IsValidElementLocalName(name) || name[0] < 'a' || name[0] > 'z')
            return false;
        bool hyphen = false;
        // Only ASCII capitals are refused: my-app passes, my-App and myapp do not.
        for (const char c : name)
        {
            if (c == '-')
                hyphen = true;
            if (c >= 'A' && c <= 'Z')
                return false;
        }
        if (!hyphen)
            return false;
        static const char* const reserved[] = {"annotation-xml", "color-profile", "font-face", "font-face-src",
                                               "font-face-uri", "font-face-format", "font-face-name", "missing-glyph"};
        for (const char* r : reserved)
            if (name.Equals(core::StringView(r)))
                return false;
        return true;
    }

    bool IsXmlNameStartChar(uint32_t c) noexcept
    {
        // The ranges leave out 0xD7 and 0xF7, the multiplication and division signs.
        return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
               (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
               (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
               (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    }

    bool IsXmlNameChar(uint32_t c) noexcept
    {
        return IsXmlNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
               (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }

    bool IsXmlName(core::StringView name) noexcept
    {
        if (name.IsEmpty())
            return false;
        // NextBounded moves cursor on, so the loop below starts at the second character, where
        // digits, a hyphen and a dot are allowed too.
        const char* cursor = name.Begin();
        if (!IsXmlNameStartChar(core::Utf8::NextBounded(cursor, name.End())))
            return false;
        while (cursor < name.End())
            if (!IsXmlNameChar(core::Utf8::NextBounded(cursor, name.End())))
                return false;
        return true;
    }
}
