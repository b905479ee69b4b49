/*
 * Reads MIME types out of header values and maps them to and from names, using plain byte scans.
 * Raw text goes through ParseEssence first: its trimmed, lower-case result is what IsValidEssence
 * checks and what IsTextual compares exactly. The two parameter readers scan the full value
 * themselves and differ in how they treat blanks, quotes and empty values. Lookups by name walk
 * one of two constant tables, which do not agree on every type, so it matters which one a function
 * uses. Nothing here is shared and changeable, so calls can come in any order.
 */
#include "browser/net/MimeType.h"

#include "core/Optional.h"

namespace browser::MimeType
{
    using namespace core::literals;

    namespace
    {
        // Form feed (0x0C) is not in this set and so stays in the text. MimeIsHttpSpace further
        // down is narrower by one byte, 0x0B.
        bool IsTrimmed(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20; }

        bool IsTokenByte(char c) noexcept
        {
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return true;
            // The loop stops at the literal's closing NUL before comparing it, so a NUL in the
            // input is no token byte. "/" is not listed either, which is how IsValidEssence
            // refuses a second slash.
            for (const char* s = "!#$%&'*+-.^_`|~"; *s != 0; ++s)
                if (*s == c)
                    return true;
            return false;
        }
    }

    core::String ParseEssence(core::StringView text)
    {
        const char* begin = text.Begin();
        const char* end = begin;
        while (end < text.End() && *end != ';')
            ++end;
        // Trimming follows the cut at ";", so blanks in front of the semicolon go too: " Text/HTML
        // ; charset=x" is cut to " Text/HTML ", trimmed to "Text/HTML" and lowered to "text/html".
        // Text made only of blanks moves begin up to end and gives an empty string.
        while (begin < end && IsTrimmed(*begin))
            ++begin;
        while (end > begin && IsTrimmed(end[-1]))
            --end;
        core::String essence(core::StringView(begin, end));
        for (char& c : essence)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return essence;
    }

    bool IsValidEssence(core::StringView essence) noexcept
    {
        const char* slash = essence.Begin();
        while (slash < essence.End() && *slash != '/')
            ++slash;
        // The test for a missing slash has to come first, since slash + 1 would otherwise step
        // beyond the end. "html", "/html", "text/" and an empty text all stop here.
        if (slash == essence.End() || slash == essence.Begin() || slash + 1 == essence.End())
            return false;
        // Only the first slash is exempt: "a/b/c" fails at the second one, and "text/html;" fails
        // at the semicolon. Capitals pass, as they are token bytes.
        for (const char* p = essence.Begin(); p < essence.End(); ++p)
            if (p != slash && !IsTokenByte(*p))
                return false;
        return true;
    }

    bool IsTextual(core::StringView essence) noexcept
    {
        const core::StringView text("text/");
        // The strict length test keeps the five-byte slice inside the text; the 5 is the length of
        // "text/" and must change with it. A bare "text/" skips this branch and ends up false
        // below.
        if (essence.Length() > text.Length() && core::StringView(essence.Begin(), essence.Begin() + 5).Equals(text))
        {
            if (essence.Equals(core::StringView("text/html")) || essence.Equals(core::StringView("text/xml")))
                return false;
            // Catches XML-based subtypes by their ending: "text/x+xml" is not textual, while
            // "text/css" and "text/javascript" are.
            const core::StringView xml("+xml");
            return !(essence.Length() >= xml.Length() &&
                     core::StringView(essence.End() - xml.Length(), essence.End()).Equals(xml));
        }
        return essence.Equals(core::StringView("application/javascript")) ||
               essence.Equals(core::StringView("application/json")) ||
               essence.Equals(core::StringView("application/x-javascript"));
    }

    namespace
    {
        // Extensions must be lower case and without a dot, because FromFileName lowers the file's
        // extension and then compares exactly. Types must be lower case for the same reason in
        // ExtensionsFor. Several rows may share a type, and their order here is the order in which
        // ExtensionsFor returns them.
        constexpr ExtensionRow MimeExtensionRows[] = {
            {"7z", "application/x-7z-compressed"},
            {"aac", "audio/aac"},
            {"apng", "image/apng"},
            {"avif", "image/avif"},
            {"bmp", "image/bmp"},
            {"css", "text/css"},
            {"csv", "text/csv"},
            {"doc", "application/msword"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"epub", "application/epub+zip"},
            {"flac", "audio/flac"},
            {"gif", "image/gif"},
            {"gz", "application/gzip"},
            {"heic", "image/heic"},
            {"heif", "image/heif"},
            {"htm", "text/html"},
            {"html", "text/html"},
            {"ico", "image/x-icon"},
            {"jfif", "image/jpeg"},
            {"jpeg", "image/jpeg"},
            {"jpg", "image/jpeg"},
            {"js", "text/javascript"},
            {"json", "application/json"},
            {"m4a", "audio/x-m4a"},
            {"m4v", "video/mp4"},
            {"mjs", "text/javascript"},
            {"mkv", "video/x-matroska"},
            {"mov", "video/quicktime"},
            {"mp3", "audio/mpeg"},
            {"mp4", "video/mp4"},
            {"mpeg", "video/mpeg"},
            {"mpg", "video/mpeg"},
            {"oga", "audio/ogg"},
            {"ogg", "audio/ogg"},
            {"ogv", "video/ogg"},
            {"opus", "audio/ogg"},
            {"pdf", "application/pdf"},
            {"png", "image/png"},
            {"ppt", "application/vnd.ms-powerpoint"},
            {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
            {"rtf", "application/rtf"},
            {"svg", "image/svg+xml"},
            {"tif", "image/tiff"},
            {"tiff", "image/tiff"},
            {"txt", "text/plain"},
            {"wasm", "application/wasm"},
            {"wav", "audio/wav"},
            {"weba", "audio/webm"},
            {"webm", "video/webm"},
            {"webp", "image/webp"},
            {"woff", "font/woff"},
            {"woff2", "font/woff2"},
            {"xhtml", "application/xhtml+xml"},
            {"xls", "application/vnd.ms-excel"},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"xml", "text/xml"},
            {"zip", "application/zip"},
        };

        // These rows carry the dot, so a path ending in "/indexhtml" matches none of them. The
        // types are not always those of the larger table: ".xml" is "application/xml" here and
        // "text/xml" there.
        constexpr ExtensionRow MimeURLSuffixes[] = {
            {".html", "text/html"}, {".htm", "text/html"}, {".xhtml", "application/xhtml+xml"},
            {".xht", "application/xhtml+xml"}, {".xml", "application/xml"}, {".svg", "image/svg+xml"},
            {".txt", "text/plain"}, {".css", "text/css"}, {".js", "text/javascript"}, {".png", "image/png"},
            {".gif", "image/gif"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"},
            {".wasm", "application/wasm"},
        };

        bool MimeIsHttpSpace(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

        // Returns a view into the same bytes, so it is valid only as long as the text behind it.
        // Blank text gives an empty view.
        core::StringView MimeTrim(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsTrimmed(*begin))
                ++begin;
            while (end > begin && IsTrimmed(end[-1]))
                --end;
            return core::StringView(begin, end);
        }
    }

    // The last pointer is one past the final row, as a range-for expects. The rows are constants
    // of static storage, so the pointers stay valid for the whole run and nothing needs freeing.
    ExtensionRows ExtensionTable() noexcept
    {
        return ExtensionRows{MimeExtensionRows, MimeExtensionRows + sizeof MimeExtensionRows / sizeof MimeExtensionRows[0]};
    }

    core::String AsciiLower(core::StringView text)
    {
        core::String out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return out;
    }

    // Segment 0 is the type itself, so the search starts at 1. For "text/html; Charset = "UTF-8""
    // the segment is trimmed, its name lowered to "charset", and the result is "UTF-8" with its
    // case kept. The first charset found ends the search even when its value is empty.
    core::String CharsetOf(core::StringView text)
    {
        const core::Array<core::StringView> segments = text.Split(';');
        for (uint64_t i = 1; i < segments.Count(); ++i)
        {
            const core::StringView segment = MimeTrim(segments[i]);
            const char* equals = segment.Begin();
            while (equals < segment.End() && *equals != '=')
                ++equals;
            if (equals == segment.End())
                continue;
            if (!AsciiLower(MimeTrim(core::StringView(segment.Begin(), equals))).EqualsCString("charset"))
                continue;
            // Both sides of the "=" are trimmed, so "charset = x" is found here; Parameter does
            // not trim the end of a name and would not find it.
            core::StringView value = MimeTrim(core::StringView(equals + 1, segment.End()));
            // Only a matching pair (veskarind::CharsetOfContentType drops any last byte after a quote).
            if (value.Length() >= 2 && (value[0] == '"' || value[0] == '\'') && value[value.Length() - 1] == value[0])
                value = core::StringView(value.Begin() + 1, value.End() - 1);
            return core::String(value);
        }
        return {};
    }

    // Each round of the outer loop starts with p on a ";" and leaves it on the next one or at the
    // end, so every round moves forward. The given name is compared with a lowered one and never
    // lowered itself: a name passed with capitals finds nothing.
    core::String Parameter(core::StringView text, core::StringView name)
    {
        const char* p = text.Begin();
        const char* end = text.End();
        while (p < end && *p != ';')
            ++p;
        while (p < end)
        {
            ++p;  // the ";"
            while (p < end && MimeIsHttpSpace(*p))
                ++p;
            const char* nameBegin = p;
            while (p < end && *p != ';' && *p != '=')
                ++p;
            const core::String parameterName = AsciiLower(core::StringView(nameBegin, p));
            // A last piece without "=" is no parameter, and nothing can follow it. A piece without
            // "=" before another ";" is skipped instead, with p left on that semicolon for the
            // next round.
            if (p == end)
                return {};
            if (*p == ';')
                continue;
            ++p;  // the "="
            core::String value;
            // Only an unquoted value can clear this. With the name "a", "a=; a=b" therefore goes
            // on and gives "b", while "a=""; a=b" stops at the quoted empty value and gives an
            // empty string.
            bool present = true;
            if (p < end && *p == '"')
            {
                ++p;
                // A backslash is dropped and the byte after it taken as it stands, so an escaped
                // quote does not end the value, nor does a semicolon inside the quotes. A
                // backslash that is the last byte of the text is kept itself. A missing closing
                // quote ends the value at the end of the text.
                while (p < end && *p != '"')
                {
                    if (*p == '\\')
                    {
                        ++p;
                        if (p == end)
                        {
                            value.AppendView("\\"_sv);
                            break;
                        }
                    }
                    value.AppendView(core::StringView(p, p + 1));
                    ++p;
                }
                // Whatever stands between the closing quote and the next ";" is ignored: "a="x"y;
                // b=z" gives "x" for "a".
                while (p < end && *p != ';')
                    ++p;
            }
            else
            {
                const char* valueBegin = p;
                while (p < end && *p != ';')
                    ++p;
                const char* valueEnd = p;
                while (valueEnd > valueBegin && MimeIsHttpSpace(valueEnd[-1]))
                    --valueEnd;
                value = core::String(core::StringView(valueBegin, valueEnd));
                present = !value.IsEmpty();
            }
            if (present && parameterName.View().Equals(name))
                return value;
        }
        return {};
    }

    bool IsValid(core::StringView text)
    {
        // The temporary essence lives until the end of the full expression, so the view passed on
        // stays valid during the check.
        return IsValidEssence(ParseEssence(text));
    }

    core::String FromURLPath(core::StringView url)
    {
        const char* end = url.Begin();
        // The query and fragment are cut off first, so "/Pic.PNG?x=.css" is judged as "/Pic.PNG"
        // and gives "image/png".
        while (end < url.End() && *end != '?' && *end != '#')
            ++end;
        const core::StringView path(url.Begin(), end);
        for (const ExtensionRow& row : MimeURLSuffixes)
        {
            const core::StringView suffix(row.extension);
            // The length test must precede the slice, which would otherwise begin before the path.
            // Only the ending is lowered, not the whole path.
            if (path.Length() >= suffix.Length() &&
                AsciiLower(core::StringView(path.End() - suffix.Length(), path.End())).View().Equals(suffix))
                return core::String(row.type);
        }
        return {};
    }

    core::String FromFileName(core::StringView name)
    {
        const core::Optional<uint64_t> dot = name.FindLast('.');
        if (!dot)
            return {};
        // Only the part after the last dot counts: "a.tar.GZ" gives "gz" and so
        // "application/gzip". A name ending in a dot has no extension, while ".png" counts as one
        // with the extension "png".
        const core::String extension = AsciiLower(core::StringView(name.Begin() + *dot + 1, name.End()));
        if (extension.IsEmpty())
            return {};
        for (const ExtensionRow& row : MimeExtensionRows)
            if (extension.View().Equals(core::StringView(row.extension)))
                return core::String(row.type);
        return {};
    }

    core::Array<core::String> ExtensionsFor(core::StringView typeOrPattern)
    {
        // The prefix below is a view into this string, so the string has to outlive the loop.
        const core::String text = AsciiLower(typeOrPattern);
        const bool pattern = text.Length() > 2 && text[text.Length() - 2] == '/' && text[text.Length() - 1] == '*';
        const core::StringView prefix(text.Data(), text.Data() + text.Length() - (pattern ? 1 : 0));
        core::Array<core::String> extensions;
        for (const ExtensionRow& row : MimeExtensionRows)
        {
            const core::StringView type(row.type);
            const bool matches = pattern ? (type.Length() > prefix.Length() &&
                                            core::StringView(type.Begin(), type.Begin() + prefix.Length()).Equals(prefix))
                                         : type.Equals(prefix);
            if (matches)
                extensions.PushBack(core::String(row.extension));
        }
        return extensions;
    }
}
