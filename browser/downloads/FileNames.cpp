/*
 * Works out the name under which a download is saved, from the Content-Disposition header, a
 * suggested name, the address and the MIME type. DownloadFileName drives the rest: it takes the
 * first source that gives more than whitespace, passes it through SanitizeFileName and adds an
 * extension when there is none. Decoding comes before sanitizing, because a decoded escape can
 * produce a slash or a control character that must still be replaced. The decoders report failure
 * by returning false and leave their output alone, which lets callers try the next reading. No
 * state is kept between calls.
 */
#include "browser/downloads/FileNames.h"

#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/URL.h"
#include "browser/text/UnicodeProperties.h"
#include "core/Base64.h"
#include "core/Digits.h"

using namespace core::literals;

namespace browser::downloads
{
    namespace
    {
        // One pairing of a type with an extension; the extension is stored without its dot.
        struct TypeExtension
        {
            const char* extension;
            const char* type;
        };

        // Extensions chosen over the table's first one for these types.
        constexpr TypeExtension PreferredExtensions[] = {
            {"jpg", "image/jpeg"}, {"tif", "image/tiff"},      {"html", "text/html"},
            {"js", "text/javascript"}, {"mpg", "video/mpeg"}, {"ogg", "audio/ogg"},
        };


        // Counted in UTF-16 units, not in bytes or code points. The limit is applied before
        // SanitizeFileName adds "_" or ".download" and before DownloadFileName adds an extension,
        // so a finished name can be a little longer.
        constexpr uint64_t MaximumNameUnits = 200;
        // The dot is included, so an extension of up to 16 characters survives shortening.
        constexpr uint64_t MaximumExtensionCodePoints = 17;

        bool IsNameWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // Empty text counts as whitespace too. DownloadFileName relies on this to treat an empty
        // name like a missing one.
        bool IsOnlyWhitespace(core::StringView text) noexcept
        {
            for (char c : text)
                if (!IsNameWhitespace(c))
                    return false;
            return true;
        }

        // A "%" or "=" at i followed by two hexadecimal digits.
        bool HexEscapeAt(core::StringView text, uint64_t i) noexcept
        {
            // Both digits must lie inside the text, so an escape cut off at the end, such as "%4",
            // does not count. The caller checks the leading character itself.
            return i + 2 < text.Length() && core::detail::HexDigitValue(uint8_t(text[i + 1])) >= 0 &&
                   core::detail::HexDigitValue(uint8_t(text[i + 2])) >= 0;
        }

        // Tells "my%20file" from "100%.txt", where the percent sign is just a character of the
        // name.
        bool HasPercentEscape(core::StringView text) noexcept
        {
            for (uint64_t i = 0; i < text.Length(); ++i)
                if (text[i] == '%' && HexEscapeAt(text, i))
                    return true;
            return false;
        }

        // Code points above U+FFFF take a surrogate pair in UTF-16, so U+1F600 counts as 2 and
        // U+00E9 as 1.
        uint64_t Utf16Units(uint32_t codePoint) noexcept { return codePoint > 0xFFFF ? 2 : 1; }

        bool IsNoncharacterOrSpecial(uint32_t codePoint) noexcept
        {
            // The mask catches the last two code points of every plane: U+1FFFE and U+1FFFF both
            // give 0xFFFE, as do U+FFFE and U+FFFF.
            return (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE;
        }

        // Characters below U+00A0 that Windows or the shell read specially.
        bool IsReplacedBelowA0(uint32_t c) noexcept
        {
            // The gaps in these ranges are the characters to replace: controls, double quote,
            // asterisk, slash, colon, angle brackets, question mark, backslash, vertical bar, and
            // everything from 0x7F up to 0x9F.
            const bool kept = (c >= 0x20 && c <= 0x21) || (c >= 0x23 && c <= 0x29) || (c >= 0x2B && c <= 0x2E) ||
                              (c >= 0x30 && c <= 0x39) || c == 0x3B || c == 0x3D || (c >= 0x40 && c <= 0x5B) ||
                              (c >= 0x5D && c <= 0x7B) || c == 0x7D || c == 0x7E;
            return !kept;
        }

        // The extension (text after the last dot that is not the first
        // character) gets ".download" so the shell cannot run the file.
        bool IsShellExtension(core::StringView extension) noexcept
        {
            if (fetchtext::EqualsIgnoringAsciiCase(extension, "lnk"_sv) ||
                fetchtext::EqualsIgnoringAsciiCase(extension, "url"_sv) ||
                fetchtext::EqualsIgnoringAsciiCase(extension, "scf"_sv) ||
                fetchtext::EqualsIgnoringAsciiCase(extension, "local"_sv))
                return true;
            // The Windows shell can read a class identifier in braces as a file's type. The length
            // test keeps the two index reads in range for an empty extension.
            return extension.Length() >= 2 && extension[0] == '{' && extension[extension.Length() - 1] == '}';
        }

        // The byte index of the last dot at a position other than the first.
        bool FindExtensionDot(core::StringView name, uint64_t& index) noexcept
        {
            // The loop ends before index 0, so ".profile" has no extension, while "a.b" gives
            // index 1. When nothing is found, index is left unchanged. Searching bytes is sound in
            // UTF-8, where a dot never occurs inside a longer sequence.
            for (uint64_t i = name.Length(); i > 1; --i)
                if (name[i - 1] == '.')
                {
                    index = i - 1;
                    return true;
                }
            return false;
        }

        struct Parameter
        {
            core::StringView name;
            core::String value;
        };

        // Reads the parameters from position i on, keeping the first
        // "filename" and the first "filename*".
        void ReadParameters(core::StringView text, uint64_t i, core::Optional<core::String>& plain,
                            core::Optional<core::String>& extended)
        {
            const uint64_t length = text.Length();
            while (i < length)
            {
                // Semicolons are skipped together with blanks, so empty parameters as in ";;" do
                // no harm. This also steps over the semicolon at which the previous round stopped.
                while (i < length && (text[i] == '\t' || text[i] == ' ' || text[i] == ';'))
                    ++i;
                if (i >= length)
                    break;
                const uint64_t nameStart = i;
                while (i < length && text[i] != ';' && text[i] != '=')
                    ++i;
                const core::StringView name =
                    fetchtext::TrimHTTPWhitespace(core::StringView(text.Data() + nameStart, text.Data() + i));
                if (i >= length || text[i] == ';')
                    continue;  // a name without "=" is passed over
                ++i;
                while (i < length && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                core::String value;
                if (i < length && text[i] == '"')
                {
                    ++i;
                    // Inside quotes a semicolon belongs to the value, and a backslash makes the
                    // next byte literal, so an escaped quote does not end the string. A missing
                    // closing quote lets the value run to the end of the header.
                    while (i < length && text[i] != '"')
                    {
                        if (text[i] == '\\' && i + 1 < length)
                            ++i;
                        value.AppendView(core::StringView(text.Data() + i, text.Data() + i + 1));
                        ++i;
                    }
                    // Anything between the closing quote and the next semicolon is dropped, so it
                    // cannot be taken for the start of another parameter.
                    while (i < length && text[i] != ';')
                        ++i;
                }
                else
                {
                    const uint64_t valueStart = i;
                    while (i < length && text[i] != ';')
                        ++i;
                    value.AppendView(
                        fetchtext::TrimHTTPWhitespace(core::StringView(text.Data() + valueStart, text.Data() + i)));
                }
                if (fetchtext::EqualsIgnoringAsciiCase(name, "filename"_sv))
                {
                    // A later duplicate is parsed but ignored. Moving the value is fine, as it is
                    // not used again in this round.
                    if (plain.IsEmpty())
                        plain = static_cast<core::String&&>(value);
                }
                else if (fetchtext::EqualsIgnoringAsciiCase(name, "filename*"_sv))
                {
                    if (extended.IsEmpty())
                        extended = static_cast<core::String&&>(value);
                }
            }
        }
    }

    // Tests for characters removed from both ends of a name. Windows drops dots and spaces at the
    // end of a name, and blank or invisible characters there would make two names look the same.
    // Leading dots go as well, so "../a" loses its two dots and, once the slash is replaced,
    // becomes "_a".
    bool IsTrimmedInName(uint32_t c) noexcept
    {
        if (c <= 0x20 || c == 0x2E || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
            c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000)
            return true;
        return browser::text::IsDefaultIgnorable(c) || IsNoncharacterOrSpecial(c);
    }

    bool IsHiddenInName(uint32_t c) noexcept
    {
        // Joiners and variation selectors shape emoji and some scripts, so they stay inside a name
        // although they are invisible. IsTrimmedInName makes no such exception, so they are still
        // removed at the ends.
        if (c == 0x200C || c == 0x200D || c == 0x034F || (c >= 0x180B && c <= 0x180D) || c == 0x180F ||
            (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
            return false;
        return browser::text::IsDefaultIgnorable(c) || IsNoncharacterOrSpecial(c);
    }

    // Decodes to raw bytes, which need not be valid UTF-8; callers settle the encoding afterwards.
    // Malformed escapes are copied as they stand, and "+" is not turned into a space. The output
    // is never longer than the input, so one reservation is enough.
    core::String PercentDecode(core::StringView text)
    {
        core::String out;
        out.Reserve(text.Length());
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            char c = text[i];
            if (c == '%' && HexEscapeAt(text, i))
            {
                c = static_cast<char>(core::detail::HexDigitValue(uint8_t(text[i + 1])) * 16 +
                                      core::detail::HexDigitValue(uint8_t(text[i + 2])));
                // Together with the loop's own step this passes the whole escape, so decoded
                // output is not decoded again: "%2541" becomes "%41", not "A".
                i += 2;
            }
            out.AppendView(core::StringView(&c, &c + 1));
        }
        return out;
    }

    core::String BytesToText(core::StringView bytes)
    {
        // UTF-8 must be tried first, since windows-1252 would also accept its bytes and read C3 A9
        // as two characters. A lone E9 is not valid UTF-8 and becomes U+00E9 through the fallback.
        if (encoding::IsValidUTF8(bytes))
            return core::String(bytes);
        core::String out;
        encoding::DecodeLabelled(bytes.Data(), bytes.Length(), "windows-1252"_sv, out);
        return out;
    }

    bool DecodeCharset(core::StringView charset, core::StringView bytes, core::String& out)
    {
        // UTF-8 is checked strictly, so that bytes which contradict their label fail and the
        // caller can use another source for the name.
        if (fetchtext::EqualsIgnoringAsciiCase(charset, "utf-8"_sv))
        {
            if (!encoding::IsValidUTF8(bytes))
                return false;
            out.AssignView(bytes);
            return true;
        }
        // Decoded into a local string first, so a failure partway leaves the caller's text
        // unchanged.
        core::String decoded;
        if (!encoding::DecodeLabelled(bytes.Data(), bytes.Length(), charset, decoded))
            return false;
        out = static_cast<core::String&&>(decoded);
        return true;
    }

    // Splits a value of the form charset, apostrophe, language, apostrophe, percent-encoded bytes.
    // For example, UTF-8'en'%E2%82%AC.txt gives the euro sign followed by ".txt". The language is
    // skipped, and further apostrophes belong to the name.
    bool DecodeExtValue(core::StringView value, core::String& out)
    {
        uint64_t first = value.Length();
        for (uint64_t i = 0; i < value.Length(); ++i)
            if (value[i] == '\'')
            {
                first = i;
                break;
            }
        uint64_t second = value.Length();
        for (uint64_t i = first + 1; i < value.Length(); ++i)
            if (value[i] == '\'')
            {
                second = i;
                break;
            }
        // Both apostrophes are required. If the first is missing, the second search starts past
        // the end and finds nothing, so this one test covers both cases.
        if (first >= value.Length() || second >= value.Length())
            return false;
        const core::StringView charset(value.Data(), value.Data() + first);
        const core::String bytes = PercentDecode(core::StringView(value.Data() + second + 1, value.End()));
        return DecodeCharset(charset, bytes, out);
    }

    // Undoes the transfer coding first, Base64 for B or the quoted form for Q, and only then
    // applies the charset, because one character can span several coded bytes. Other letters fail.
    bool DecodeEncodedWord(core::StringView charset, char encoding, core::StringView text, core::String& out)
    {
        core::String bytes;
        if (encoding == 'B' || encoding == 'b')
        {
            core::Array<uint8_t> decoded;
            if (!core::Base64::Decode(text, decoded))
                return false;
            bytes.Assign(reinterpret_cast<const char*>(decoded.Data()), decoded.Count());
        }
        else if (encoding == 'Q' || encoding == 'q')
        {
            bytes.Reserve(text.Length());
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                char c = text[i];
                // In the Q form an underscore stands for a space, and a real underscore is written
                // "=5F". An "=" without two hexadecimal digits is kept as it is.
                if (c == '_')
                    c = ' ';
                else if (c == '=' && HexEscapeAt(text, i))
                {
                    c = static_cast<char>(core::detail::HexDigitValue(uint8_t(text[i + 1])) * 16 +
                                      core::detail::HexDigitValue(uint8_t(text[i + 2])));
                    i += 2;
                }
                bytes.AppendView(core::StringView(&c, &c + 1));
            }
        }
        else
            return false;
        return DecodeCharset(charset, bytes, out);
    }

    // Replaces each encoded word, written =?charset?letter?text?=, and keeps the plain text around
    // it. Returns false with out untouched when there is no complete word or when one fails to
    // decode, so a half-decoded name is never returned.
    bool DecodeEncodedWords(core::StringView text, core::String& out)
    {
        const uint64_t length = text.Length();
        // Gives the text length when the pair is not found, which callers test as "none".
        auto find = [&](uint64_t from, char a, char b) -> uint64_t {
            for (uint64_t i = from; i + 1 < length; ++i)
                if (text[i] == a && text[i + 1] == b)
                    return i;
            return length;
        };
        core::String result;
        bool anyWord = false;
        uint64_t plainStart = 0;
        uint64_t position = 0;
        while (true)
        {
            const uint64_t start = find(position, '=', '?');
            if (start >= length)
                break;
            uint64_t charsetEnd = start + 2;
            while (charsetEnd < length && text[charsetEnd] != '?')
                ++charsetEnd;
            // The encoding letter, then "?", then the text up to "?=".
            if (charsetEnd + 2 >= length || text[charsetEnd + 2] != '?')
            {
                // Not a complete word, so the search resumes just after this "=?". Because
                // plainStart does not move, the skipped characters stay in the plain text that is
                // copied later.
                position = start + 2;
                continue;
            }
            const uint64_t textStart = charsetEnd + 3;
            const uint64_t textEnd = find(textStart, '?', '=');
            if (textEnd >= length)
            {
                position = start + 2;
                continue;
            }
            const core::StringView plain(text.Data() + plainStart, text.Data() + start);
            // Whitespace between two encoded words only separates them and is dropped, so
            // =?utf-8?Q?a?= =?utf-8?Q?b?= gives "ab". Whitespace before the first word or next to
            // plain text is kept.
            if (!(anyWord && IsOnlyWhitespace(plain)))
                result.AppendView(plain);
            core::String word;
            if (!DecodeEncodedWord(core::StringView(text.Data() + start + 2, text.Data() + charsetEnd),
                                   text[charsetEnd + 1],
                                   core::StringView(text.Data() + textStart, text.Data() + textEnd), word))
                return false;
            result.Append(word);
            anyWord = true;
            plainStart = textEnd + 2;
            position = plainStart;
        }
        if (!anyWord)
            return false;
        result.AppendView(core::StringView(text.Data() + plainStart, text.End()));
        out = static_cast<core::String&&>(result);
        return true;
    }

    // Tries the readings from the most to the least specific: encoded words, then percent escapes,
    // then the bytes as sent. Percent decoding counts only when it yields valid UTF-8, so
    // "%E9.txt" keeps its percent sign instead of gaining a broken character.
    core::String DecodeFilenameParameter(core::StringView value)
    {
        core::String out;
        if (DecodeEncodedWords(value, out))
            return out;
        if (HasPercentEscape(value))
        {
            core::String decoded = PercentDecode(value);
            if (encoding::IsValidUTF8(decoded))
                return decoded;
        }
        return BytesToText(value);
    }

    ContentDisposition ParseContentDisposition(core::StringView value)
    {
        ContentDisposition result;
        uint64_t semicolon = value.Length();
        for (uint64_t i = 0; i < value.Length(); ++i)
            if (value[i] == ';')
            {
                semicolon = i;
                break;
            }
        const core::StringView type =
            fetchtext::TrimHTTPWhitespace(core::StringView(value.Data(), value.Data() + semicolon));
        // An empty type is no token either. When the header starts directly with a parameter, as
        // in "filename=a.txt", the "=" rules out a token, so parameters are read from position 0
        // and the name is still found.
        bool isToken = !type.IsEmpty();
        for (char c : type)
            if (!fetchtext::IsTokenByte(c))
                isToken = false;
        uint64_t parameters = 0;
        if (isToken)
        {
            // Every disposition type other than "inline" counts as an attachment, including
            // unknown ones.
            result.attachment = !fetchtext::EqualsIgnoringAsciiCase(type, "inline"_sv);
            parameters = semicolon;
        }
        core::Optional<core::String> plain;
        core::Optional<core::String> extended;
        ReadParameters(value, parameters, plain, extended);
        // The extended form wins over the plain one wherever it stands in the header, since it
        // names its charset. If it cannot be decoded, the filename is still untouched and the
        // plain form is used.
        if (extended.HasValue() && DecodeExtValue(extended.Value(), result.filename))
            return result;
        if (plain.HasValue())
            result.filename = DecodeFilenameParameter(plain.Value());
        return result;
    }

    core::String FileNameFromURL(core::StringView address)
    {
        URL url;
        if (!URL::Parse(address, nullptr, &url))
            return {};
        // These addresses have no path segment that could serve as a file name. The test for an
        // empty path also protects the index of the last segment below.
        if (url.hasOpaquePath || url.path.IsEmpty() || url.scheme.EqualsCString("blob") ||
            url.scheme.EqualsCString("data"))
            return {};
        // The segment is decoded after the path was split, so "a%2Fb.txt" yields "a/b.txt" as one
        // name; SanitizeFileName later turns the slash into "_".
        return BytesToText(PercentDecode(url.path[url.path.Count() - 1]));
    }

    // The preferred rows are searched first because the general table may list another extension
    // earlier for the same type. The whole text is compared, so a type followed by parameters does
    // not match. Unknown types give an empty string.
    core::String ExtensionForType(core::StringView mimeType)
    {
        for (const TypeExtension& row : PreferredExtensions)
            if (mimeType.Equals(core::StringView(row.type)))
                return core::String(row.extension);
        for (const MimeType::ExtensionRow& row : MimeType::ExtensionTable())
            if (mimeType.Equals(core::StringView(row.type)))
                return core::String(row.extension);
        return {};
    }

    core::String TypeForFileName(core::StringView fileName)
    {
        return MimeType::FromFileName(fileName);
    }

    bool IsReservedDeviceName(core::StringView name)
    {
        // Windows reserves device names whatever extension follows, so only the part before the
        // first dot counts, without its trailing spaces: "nul .tar.gz" is tested as "nul".
        const char* end = name.Begin();
        while (end < name.End() && *end != '.')
            ++end;
        while (end > name.Begin() && end[-1] == ' ')
            --end;
        const core::StringView base(name.Begin(), end);
        for (const char* reserved : {"con", "prn", "aux", "nul", "conin$", "conout$"})
            if (fetchtext::EqualsIgnoringAsciiCase(base, core::StringView(reserved)))
                return true;
        // The numbered devices need a digit after three letters. This also keeps the slice and the
        // index reads below within the name.
        if (base.Length() < 4)
            return false;
        const core::StringView stem(base.Begin(), base.Begin() + 3);
        if (!fetchtext::EqualsIgnoringAsciiCase(stem, "com"_sv) && !fetchtext::EqualsIgnoringAsciiCase(stem, "lpt"_sv))
            return false;
        // "com1" is reserved but "com10" is not: it has five bytes, and its fourth is not 0xC2.
        if (base.Length() == 4)
            return base[3] >= '0' && base[3] <= '9';
        // The superscript digits one, two and three: C2 B9, C2 B2, C2 B3.
        if (base.Length() == 5 && static_cast<uint8_t>(base[3]) == 0xC2)
        {
            const uint8_t second = static_cast<uint8_t>(base[4]);
            return second == 0xB9 || second == 0xB2 || second == 0xB3;
        }
        return false;
    }

    // Makes a usable file name from any text, and never an empty one. The steps depend on their
    // order: trim the ends, replace characters, shorten, then deal with device names and shell
    // extensions, whose additions must not be cut off again.
    core::String SanitizeFileName(core::StringView name)
    {
        core::Array<uint32_t> points = encoding::DecodeToCodePoints(name);
        uint64_t begin = 0;
        uint64_t end = points.Count();
        // Trimming works on the original characters. If replacement came first, a control
        // character at an end would turn into "_" and stay.
        while (begin < end && IsTrimmedInName(points[begin]))
            ++begin;
        while (end > begin && IsTrimmedInName(points[end - 1]))
            --end;
        // Names made only of trimmed characters, such as "...", end up here.
        if (begin == end)
            return core::String("download");
        core::Array<uint32_t> kept(points.Data() + begin, end - begin);
        uint64_t units = 0;
        for (uint32_t& c : kept)
        {
            if ((c < 0xA0 && IsReplacedBelowA0(c)) || IsHiddenInName(c))
                c = '_';
            // Counted after the replacement, because "_" takes one unit where the character it
            // replaced may have taken two.
            units += Utf16Units(c);
        }
        if (units > MaximumNameUnits)
        {
            uint64_t dot = kept.Count();
            for (uint64_t i = kept.Count(); i > 0; --i)
                if (kept[i - 1] == '.')
                {
                    dot = i - 1;
                    break;
                }
            uint64_t extensionStart = kept.Count();
            uint64_t extensionUnits = 0;
            // Only a short ending is kept as an extension; a longer one is cut like the rest of
            // the name. With no dot at all, dot equals the count and the first test fails.
            if (dot < kept.Count() && kept.Count() - dot <= MaximumExtensionCodePoints)
            {
                extensionStart = dot;
                for (uint64_t i = dot; i < kept.Count(); ++i)
                    extensionUnits += Utf16Units(kept[i]);
            }
            // The front part gets what the extension leaves. With 300 letters and ".pdf", the
            // extension takes 4 units, the budget is 196, and the result has exactly 200.
            const uint64_t budget = extensionUnits < MaximumNameUnits ? MaximumNameUnits - extensionUnits : 0;
            uint64_t prefixEnd = 0;
            uint64_t prefixUnits = 0;
            // Moves by whole code points, so a surrogate pair is never split; a character needing
            // two units is left out when only one remains.
            while (prefixEnd < extensionStart && prefixUnits + Utf16Units(kept[prefixEnd]) <= budget)
                prefixUnits += Utf16Units(kept[prefixEnd++]);
            // Without a kept extension the cut makes a new end, which may fall on a space or a
            // dot, so that end is trimmed again. Otherwise the extension follows and the end of
            // the name is unchanged.
            if (extensionStart == kept.Count())
                while (prefixEnd > 0 && IsTrimmedInName(kept[prefixEnd - 1]))
                    --prefixEnd;
            core::Array<uint32_t> cut(kept.Data(), prefixEnd);
            for (uint64_t i = extensionStart; i < kept.Count(); ++i)
                cut.PushBack(kept[i]);
            kept = static_cast<core::Array<uint32_t>&&>(cut);
        }
        core::String result = encoding::EncodeCodePoints(kept);
        // Tested on the finished text, since trimming and cutting can produce a device name that
        // was not there before. "con.txt" becomes "_con.txt".
        if (IsReservedDeviceName(result))
        {
            core::String prefixed("_");
            prefixed.Append(result);
            result = static_cast<core::String&&>(prefixed);
        }
        uint64_t dot = 0;
        // Adds a new last extension and leaves the old one visible: "a.lnk" becomes
        // "a.lnk.download".
        if (FindExtensionDot(result, dot) &&
            IsShellExtension(core::StringView(result.Data() + dot + 1, result.Data() + result.Length())))
            result.AppendView(".download"_sv);
        if (result.IsEmpty())
            return core::String("download");
        return result;
    }

    core::String DownloadFileName(core::StringView address, core::StringView contentDisposition,
                                  core::StringView suggestedName, core::StringView mimeType)
    {
        core::String name;
        if (!contentDisposition.IsEmpty())
            name = ParseContentDisposition(contentDisposition).filename;
        // A header without a usable name falls through to the suggested name, and only when that
        // is blank too is the address consulted.
        if (IsOnlyWhitespace(name))
        {
            name.AssignView(suggestedName);
            if (IsOnlyWhitespace(name))
                name = FileNameFromURL(address);
        }
        core::String result = SanitizeFileName(name);
        uint64_t dot = 0;
        // An existing extension is kept even when it does not fit the MIME type; the type only
        // fills a gap.
        if (FindExtensionDot(result, dot) && dot + 1 < result.Length())
            return result;
        const core::String extension = ExtensionForType(mimeType);
        if (!extension.IsEmpty())
        {
            // For "photo" with image/jpeg the result is "photo.jpg". If no source gave a name, the
            // same type yields "download.jpg".
            result.AppendView("."_sv);
            result.Append(extension);
        }
        return result;
    }
}
