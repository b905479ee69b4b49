/*
 * Folds ASCII case for names and keywords, and writes identifiers and strings back as CSS text.
 * The comparisons fold byte by byte without building a lowered copy, and the prefix test runs the
 * equality test on a slice. The two appending serialisers decode UTF-8 one code point at a time
 * and choose an escape or the source bytes for each; the forms that return a string run them on an
 * empty one.
 */
#include "browser/css/CssText.h"

#include "core/Format.h"

namespace browser
{
    namespace
    {
        inline char CssTextLowerByte(char c) noexcept
        {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
    }

    core::String AsciiLowercase(core::StringView text)
    {
        core::String out(text);
        for (char& c : out)
            c = CssTextLowerByte(c);
        return out;
    }

    bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
    {
        if (a.Length() != b.Length())
            return false;
        for (uint64_t i = 0; i < a.Length(); ++i)
            if (CssTextLowerByte(a[i]) != CssTextLowerByte(b[i]))
                return false;
        return true;
    }

    bool StartsWithIgnoringAsciiCase(core::StringView text, core::StringView prefix) noexcept
    {
        // The length test comes first so that the slice never runs past the end of a shorter text.
        return text.Length() >= prefix.Length() &&
               EqualsIgnoringAsciiCase(core::StringView(text.Begin(), text.Begin() + prefix.Length()), prefix);
    }
}

namespace browser::css
{
    namespace
    {
        void AppendCodePointEscape(core::String& out, uint32_t codePoint)
        {
            // The space ends the escape. For "1a" the 1 becomes a backslash, 31 and a space;
            // without the space the "a" would be read as one more hex digit.
            core::Format(out, "\\{0xw0} ", codePoint);
        }
    }

    void AppendSerializedIdentifier(core::String& out, core::StringView text)
    {
        const char* cursor = text.Begin();
        const char* end = text.End();
        // Counted in code points, not bytes. A digit needs an escape when it comes first, or
        // second after "-": the 5 of "-5" is escaped, that of "a5" is not.
        uint64_t position = 0;
        uint32_t first = 0;
        while (cursor < end)
        {
            const char* start = cursor;
            const uint32_t c = core::Utf8::NextBounded(cursor, end);
            if (position == 0)
                first = c;
            // An escaped zero would read back as U+FFFD anyway, so that character is written
            // directly.
            if (c == 0)
                out.AppendCodePoint(0xFFFD);
            else if ((c >= 1 && c <= 0x1F) || c == 0x7F)
                AppendCodePointEscape(out, c);
            else if (position == 0 && c >= '0' && c <= '9')
                AppendCodePointEscape(out, c);
            else if (position == 1 && c >= '0' && c <= '9' && first == '-')
                AppendCodePointEscape(out, c);
            else if (position == 0 && c == '-' && cursor == end)
                out.AppendView("\\-");
            else if (c >= 0x80 || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                     (c >= 'a' && c <= 'z'))
                out.AppendView(core::StringView(start, cursor));
            else
            {
                // What is left is ASCII punctuation and the space, for which a backslash is
                // enough: "a.b" becomes "a\.b".
                out.AppendView("\\");
                out.AppendView(core::StringView(start, cursor));
            }
            ++position;
        }
    }

    core::String SerializeIdentifier(core::StringView text)
    {
        core::String out;
        AppendSerializedIdentifier(out, text);
        return out;
    }

    void AppendSerializedString(core::String& out, core::StringView text)
    {
        out.AppendView("\"");
        const char* cursor = text.Begin();
        const char* end = text.End();
        while (cursor < end)
        {
            const char* start = cursor;
            const uint32_t c = core::Utf8::NextBounded(cursor, end);
            if (c == 0)
                out.AppendCodePoint(0xFFFD);
            else if ((c >= 1 && c <= 0x1F) || c == 0x7F)
                AppendCodePointEscape(out, c);
            else if (c == '"' || c == '\\')
            {
                out.AppendView("\\");
                out.AppendView(core::StringView(start, cursor));
            }
            else
                out.AppendView(core::StringView(start, cursor));
        }
        out.AppendView("\"");
    }

    core::String SerializeString(core::StringView text)
    {
        core::String out;
        AppendSerializedString(out, text);
        return out;
    }
}
