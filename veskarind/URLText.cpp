/*
 * Splits, cleans, resolves and escapes addresses held as text, and turns what a user types into an
 * address, a local path or a search. Most of it rests on SplitURL, which cuts a text into views
 * without copying or checking it, so the split text must outlive the parts. CleanURLText runs
 * before the split in ResolveURLText and ToClientURL, so that backslashes and line breaks are
 * settled before delimiters are looked for. ParseTypedAddress sits on top and depends on the order
 * of its tests, since one text can pass several of them. The functions share no state.
 */
#include "veskarind/URLText.h"

#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/Uri.h"

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        bool URLTextIsAsciiLetter(char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }

        bool URLTextIsDigit(char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        bool URLTextIsHexDigit(char c) noexcept
        {
            return URLTextIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }

        // Expects a character that URLTextIsHexDigit has accepted; the last line takes whatever is
        // left as an upper-case letter. 'b' gives 1 + 10 = 11.
        uint8_t URLTextHexValue(char c) noexcept
        {
            if (URLTextIsDigit(c))
                return uint8_t(c - '0');
            if (c >= 'a' && c <= 'f')
                return uint8_t(c - 'a' + 10);
            return uint8_t(c - 'A' + 10);
        }

        void URLTextAppendByte(core::String& target, char c)
        {
            target.AppendView(core::StringView(&c, &c + 1));
        }

        void URLTextAppendLower(core::String& target, core::StringView text)
        {
            for (char c : text)
                URLTextAppendByte(target, browser::fetchtext::LowerAscii(c));
        }

        // The length of the scheme at the start of the text (before its ":"),
        // or 0 when the text has none.
        uint64_t URLTextSchemeLength(core::StringView text) noexcept
        {
            if (text.IsEmpty() || !URLTextIsAsciiLetter(text[0]))
                return 0;
            for (uint64_t i = 1; i < text.Length(); ++i)
            {
                const char c = text[i];
                if (c == ':')
                    return i;
                // The first character that cannot belong to a scheme ends the search, so a colon
                // further on, as in "a/b:c", is not taken for one. "localhost:80" does pass and
                // gives 9; callers that care must look at the scheme itself.
                if (!URLTextIsAsciiLetter(c) && !URLTextIsDigit(c) && c != '+' && c != '-' && c != '.')
                    return 0;
            }
            return 0;
        }

        // The query is copied as it stands, since dots and slashes in it are not path segments.
        // The '?' is written even for an empty query, which keeps "a?" distinct from "a".
        void AppendNormalizedPathAndQuery(core::String& out, const URLParts& parts)
        {
            out.Append(NormalizePath(parts.path));
            if (parts.hasQuery)
            {
                URLTextAppendByte(out, '?');
                out.AppendView(parts.query);
            }
        }
    }

    // The range from '&' to ';' covers the digits, '/', ':' and the punctuation between them. '%',
    // '?' and '#' are left out: a bare one of these in a path has to be escaped, or it would read
    // as an escape or a delimiter.
    bool IsURLPathByte(uint8_t byte) noexcept
    {
        return byte == '!' || byte == '$' || (byte >= '&' && byte <= ';') || byte == '=' || byte == '@' ||
               (byte >= 'A' && byte <= 'Z') || byte == '_' || (byte >= 'a' && byte <= 'z') || byte == '~';
    }

    bool IsURLQueryByte(uint8_t byte) noexcept
    {
        return IsURLPathByte(byte) || byte == '?';
    }

    // Accepts the same set of bytes as IsURLPathByte, spelled out in smaller ranges. '%' is
    // absent, so a percent sign in a file name becomes "%25" and survives the later decoding.
    bool IsDrivePathByte(uint8_t byte) noexcept
    {
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
               byte == '!' || byte == '$' || (byte >= '&' && byte <= '/') || byte == ':' || byte == ';' ||
               byte == '=' || byte == '@' || byte == '_' || byte == '~';
    }

    URLParts SplitURL(core::StringView text)
    {
        URLParts parts;
        const char* cursor = text.Begin();
        const char* end = text.End();
        if (const uint64_t schemeLength = URLTextSchemeLength(text); schemeLength != 0)
        {
            parts.scheme = core::StringView(cursor, cursor + schemeLength);
            cursor += schemeLength + 1;
        }
        else
            parts.scheme = core::StringView(cursor, cursor);
        if (end - cursor >= 2 && cursor[0] == '/' && cursor[1] == '/')
        {
            cursor += 2;
            const char* authorityEnd = cursor;
            while (authorityEnd < end && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#')
                ++authorityEnd;
            parts.hasAuthority = true;
            parts.authority = core::StringView(cursor, authorityEnd);
            cursor = authorityEnd;
        }
        // The path stops at '#' as well as '?', so a '?' after the '#' stays in the fragment:
        // "a#b?c" has path "a", fragment "b?c" and no query.
        const char* pathEnd = cursor;
        while (pathEnd < end && *pathEnd != '?' && *pathEnd != '#')
            ++pathEnd;
        parts.path = core::StringView(cursor, pathEnd);
        cursor = pathEnd;
        if (cursor < end && *cursor == '?')
        {
            ++cursor;
            const char* queryEnd = cursor;
            while (queryEnd < end && *queryEnd != '#')
                ++queryEnd;
            parts.hasQuery = true;
            parts.query = core::StringView(cursor, queryEnd);
            cursor = queryEnd;
        }
        if (cursor < end && *cursor == '#')
        {
            parts.hasFragment = true;
            parts.fragment = core::StringView(cursor + 1, end);
        }
        return parts;
    }

    bool IsSpecialScheme(core::StringView scheme) noexcept
    {
        return browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "http"_sv) || browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "https"_sv) ||
               browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "file"_sv);
    }

    // The length test matters when the scheme asked for is empty: without it, a text with no
    // scheme would match.
    bool URLHasScheme(core::StringView url, core::StringView scheme)
    {
        const uint64_t length = URLTextSchemeLength(url);
        return length != 0 && browser::fetchtext::EqualsIgnoringAsciiCase(core::StringView(url.Begin(), url.Begin() + length), scheme);
    }

    // Trims control characters and spaces at both ends, drops tabs and line breaks everywhere, and
    // turns backslashes into slashes for the special schemes. The default scheme decides about
    // backslashes when the text has no scheme of its own, as with a relative reference.
    core::String CleanURLText(core::StringView text, core::StringView defaultScheme)
    {
        const char* begin = text.Begin();
        const char* end = text.End();
        // The cast to unsigned matters where char is signed: bytes of 128 and above would
        // otherwise compare as negative and be trimmed, cutting into UTF-8 text.
        while (begin < end && uint8_t(*begin) < uint8_t('!'))
            ++begin;
        while (end > begin && uint8_t(end[-1]) < uint8_t('!'))
            --end;
        const core::StringView trimmed(begin, end);
        const uint64_t schemeLength = URLTextSchemeLength(trimmed);
        const bool special = IsSpecialScheme(
            schemeLength != 0 ? core::StringView(begin, begin + schemeLength) : defaultScheme);
        core::String out;
        out.Reserve(trimmed.Length());
        bool beforeQuery = true;
        for (char c : trimmed)
        {
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            if (c == '?' || c == '#')
                beforeQuery = false;
            URLTextAppendByte(out, (special && beforeQuery && c == '\\') ? '/' : c);
        }
        return out;
    }

    // Resolves "." and ".." segments with a stack: ordinary segments are pushed, ".." pops one.
    // The stack holds views into the path, which are copied only when the result is joined.
    // "/a/./b/../c" becomes "/a/c".
    core::String NormalizePath(core::StringView path)
    {
        core::String out;
        if (path.IsEmpty())
            return out;
        const bool absolute = path[0] == '/';
        const core::StringView rest = absolute ? core::StringView(path.Begin() + 1, path.End()) : path;
        core::Array<core::StringView> segments;
        rest.SplitInto(segments, '/');
        core::Array<core::StringView> kept;
        bool endsWithDot = false;
        for (const core::StringView& segment : segments)
        {
            endsWithDot = false;
            if (segment.Equals("."_sv))
                endsWithDot = true;
            else if (segment.Equals(".."_sv))
            {
                // A ".." with nothing left to remove is dropped, so a path cannot climb above its
                // start: "/../a" gives "/a", and the relative "../a" gives "a".
                if (!kept.IsEmpty())
                    kept.RemoveAt(kept.Count() - 1);
                endsWithDot = true;
            }
            else
                kept.PushBack(segment);
        }
        if (absolute)
            URLTextAppendByte(out, '/');
        for (uint64_t i = 0; i < kept.Count(); ++i)
        {
            if (i != 0)
                URLTextAppendByte(out, '/');
            out.AppendView(kept[i]);
        }
        // A path ending in a dot segment names a directory and keeps a closing slash: "/a/b/.."
        // gives "/a/". With nothing kept the slash is left out, because "/.." has already produced
        // "/" and would become "//".
        if (endsWithDot && !kept.IsEmpty())
            URLTextAppendByte(out, '/');
        return out;
    }

    // Resolves a reference against a base by taking from the base whatever the reference lacks, in
    // the order scheme, authority, path, query. The reference is cleaned here, but the base is
    // used as given. The parts of the reference are views into the cleaned string, which therefore
    // has to live until the end.
    core::String ResolveURLText(core::StringView base, core::StringView reference)
    {
        const URLParts baseParts = SplitURL(base);
        const core::String cleaned = CleanURLText(reference, baseParts.scheme);
        URLParts ref = SplitURL(cleaned);
        if (!ref.scheme.IsEmpty() && !ref.hasAuthority && IsSpecialScheme(ref.scheme) &&
            browser::fetchtext::EqualsIgnoringAsciiCase(ref.scheme, baseParts.scheme))
            ref.scheme = core::StringView(ref.scheme.Begin(), ref.scheme.Begin());

        core::String out;
        if (!ref.scheme.IsEmpty())
        {
            URLTextAppendLower(out, ref.scheme);
            URLTextAppendByte(out, ':');
            if (ref.hasAuthority)
            {
                out.AppendView("//"_sv);
                out.AppendView(ref.authority);
            }
            AppendNormalizedPathAndQuery(out, ref);
        }
        else
        {
            if (!baseParts.scheme.IsEmpty())
            {
                URLTextAppendLower(out, baseParts.scheme);
                URLTextAppendByte(out, ':');
            }
            if (ref.hasAuthority)
            {
                out.AppendView("//"_sv);
                out.AppendView(ref.authority);
                AppendNormalizedPathAndQuery(out, ref);
            }
            else
            {
                if (baseParts.hasAuthority)
                {
                    out.AppendView("//"_sv);
                    out.AppendView(baseParts.authority);
                }
                if (ref.path.IsEmpty())
                {
                    out.AppendView(baseParts.path);
                    if (ref.hasQuery || baseParts.hasQuery)
                    {
                        URLTextAppendByte(out, '?');
                        out.AppendView(ref.hasQuery ? ref.query : baseParts.query);
                    }
                }
                else if (ref.path[0] == '/')
                    AppendNormalizedPathAndQuery(out, ref);
                else
                {
                    core::String merged;
                    if (baseParts.hasAuthority && baseParts.path.IsEmpty())
                        URLTextAppendByte(merged, '/');
                    else if (const auto slash = baseParts.path.FindLast('/'))
                        merged.AppendView(core::StringView(baseParts.path.Begin(), baseParts.path.Begin() + *slash + 1));
                    merged.AppendView(ref.path);
                    out.Append(NormalizePath(merged));
                    if (ref.hasQuery)
                    {
                        URLTextAppendByte(out, '?');
                        out.AppendView(ref.query);
                    }
                }
            }
        }
        // The fragment comes from the reference alone; the base's own fragment is never carried
        // over.
        if (ref.hasFragment)
        {
            URLTextAppendByte(out, '#');
            out.AppendView(ref.fragment);
        }
        return out;
    }

    // Escapes each byte that keep refuses, but copies an existing escape of '%' and two hex digits
    // whole, so text already escaped is not escaped twice. With IsURLPathByte, "a%20b c%" becomes
    // "a%20b%20c%25".
    void PercentEncodeAppend(core::String& target, core::StringView text, const core::Function<bool(uint8_t)>& keep)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        const uint64_t length = text.Length();
        for (uint64_t i = 0; i < length; ++i)
        {
            const uint8_t byte = uint8_t(text[i]);
            if (byte == '%' && i + 2 < length && URLTextIsHexDigit(text[i + 1]) && URLTextIsHexDigit(text[i + 2]))
            {
                target.AppendView(core::StringView(text.Begin() + i, text.Begin() + i + 3));
                i += 2;
            }
            else if (keep(byte))
                URLTextAppendByte(target, char(byte));
            else
            {
                // The high four bits give the first digit and the low four the second: a space,
                // 0x20, becomes "%20".
                const char escape[3] = {'%', digits[byte >> 4], digits[byte & 15]};
                target.AppendView(core::StringView(escape, escape + 3));
            }
        }
    }

    // Decodes in one pass and does not look at its own output again, so "%2541" gives "%41" and
    // not "A". A '%' without two hex digits after it is copied as it is. The result can hold
    // arbitrary bytes, not necessarily valid UTF-8.
    core::String PercentDecode(core::StringView text)
    {
        core::String out;
        out.Reserve(text.Length());
        const uint64_t length = text.Length();
        for (uint64_t i = 0; i < length; ++i)
        {
            if (text[i] == '%' && i + 2 < length && URLTextIsHexDigit(text[i + 1]) &&
                URLTextIsHexDigit(text[i + 2]))
            {
                URLTextAppendByte(out, char(URLTextHexValue(text[i + 1]) * 16 + URLTextHexValue(text[i + 2])));
                i += 2;
            }
            else
                URLTextAppendByte(out, text[i]);
        }
        return out;
    }

    // Gives the host without user information or port, and an empty view when there is no
    // authority. The letter case is left as written. The result is a view, so the text must
    // outlive it.
    core::StringView HostOfURLText(core::StringView text)
    {
        const URLParts parts = SplitURL(browser::fetchtext::TrimHTTPWhitespace(text));
        if (!parts.hasAuthority)
            return {};
        const char* begin = parts.authority.Begin();
        const char* end = parts.authority.End();
        // Searching from the end finds the last '@', so one inside the user information does not
        // cut the host short.
        for (const char* p = end; p > begin; --p)
            if (p[-1] == '@')
            {
                begin = p;
                break;
            }
        const char* hostEnd = begin;
        // A bracketed IPv6 address contains colons, so it is read up to its ']' and not to the
        // first ':'. The brackets stay in the result: "[::1]:80" gives "[::1]".
        if (hostEnd < end && *hostEnd == '[')
        {
            while (hostEnd < end && *hostEnd != ']')
                ++hostEnd;
            if (hostEnd < end)
                ++hostEnd;
        }
        else
            while (hostEnd < end && *hostEnd != ':')
                ++hostEnd;
        return core::StringView(begin, hostEnd);
    }

    bool ToClientURL(core::StringView text, core::Uri* record)
    {
        // Tabs and line breaks are no part of an address, wherever they stand.
        const core::String cleaned = CleanURLText(text, "http"_sv);
        const URLParts parts = SplitURL(cleaned);
        const bool https = browser::fetchtext::EqualsIgnoringAsciiCase(parts.scheme, "https"_sv);
        if (!https && !browser::fetchtext::EqualsIgnoringAsciiCase(parts.scheme, "http"_sv))
            return false;
        if (!parts.hasAuthority || parts.authority.IsEmpty())
            return false;
        // User information is refused outright rather than dropped, so no name or password in the
        // address reaches the record.
        for (char c : parts.authority)
            if (c == '@')
                return false;
        core::String client;
        client.AppendView(https ? "https://"_sv : "http://"_sv);
        URLTextAppendLower(client, parts.authority);
        if (parts.path.IsEmpty())
            URLTextAppendByte(client, '/');
        else
            PercentEncodeAppend(client, parts.path, IsURLPathByte);
        if (parts.hasQuery)
        {
            URLTextAppendByte(client, '?');
            PercentEncodeAppend(client, parts.query, IsURLQueryByte);
        }
        core::Optional<core::Uri> parsed = core::Uri::Parse(client);
        if (!parsed || parsed->host.IsEmpty())
            return false;
        *record = static_cast<core::Uri&&>(*parsed);
        return true;
    }

    bool LocalPathOfFileURL(core::StringView text, core::String* path)
    {
        const URLParts parts = SplitURL(browser::fetchtext::TrimHTTPWhitespace(text));
        if (!browser::fetchtext::EqualsIgnoringAsciiCase(parts.scheme, "file"_sv))
            return false;
        if (parts.hasAuthority && !parts.authority.IsEmpty() && !browser::fetchtext::EqualsIgnoringAsciiCase(parts.authority, "localhost"_sv))
            return false;
        core::String decoded = PercentDecode(parts.path);
        // Runs after decoding, so an escaped colon counts too. The slash before a drive letter
        // belongs to the URL and not to the path: "/C:/a b" becomes "C:/a b", while "/home/x"
        // keeps its slash.
        if (decoded.Length() > 2 && decoded[0] == '/' && URLTextIsAsciiLetter(decoded[1]) && decoded[2] == ':')
            decoded = core::String(core::StringView(decoded.Data() + 1, decoded.Data() + decoded.Length()));
        *path = static_cast<core::String&&>(decoded);
        return !path->IsEmpty();
    }

    // Uses the first base element found that has an href, passing over those without one. The href
    // may itself be relative, so it is resolved against the document's URL. A null document gives
    // the document's URL unchanged.
    core::String DocumentBaseURL(core::StringView documentURL, const browser::dom::Node* document)
    {
        if (document != nullptr)
        {
            for (const browser::dom::Element* element : document->DescendantElementsNamed("base"))
                if (element->FindAttribute("href", browser::dom::NoNamespace) != nullptr)
                    return ResolveURLText(documentURL, element->GetAttribute("href"));
        }
        return core::String(documentURL);
    }

    // Decides whether typed text is a host, optionally with a port and whatever follows, rather
    // than words. useHttp is set for localhost, dotted number addresses and bracketed addresses,
    // and stays false for other names. It means something only when the result is true.
    bool LooksLikeHost(core::StringView text, bool* useHttp)
    {
        *useHttp = false;
        if (text.IsEmpty())
            return false;
        for (char c : text)
            if (uint8_t(c) < uint8_t('!'))
                return false;
        const char* end = text.Begin();
        while (end < text.End() && *end != '/' && *end != '?' && *end != '#')
            ++end;
        core::StringView host(text.Begin(), end);
        if (host.IsEmpty())
            return false;
        if (host[0] == '[')
        {
            for (char c : host)
                if (c == ']')
                {
                    *useHttp = true;
                    return true;
                }
        }
        // Whatever follows the last colon must be digits, so "example.com:8080" passes with the
        // port cut off and "note:this" fails. A colon in first place leaves no host.
        if (const auto colon = host.FindLast(':'))
        {
            if (*colon == 0)
                return false;
            for (uint64_t i = *colon + 1; i < host.Length(); ++i)
                if (!URLTextIsDigit(host[i]))
                    return false;
            host = core::StringView(host.Begin(), host.Begin() + *colon);
        }
        if (browser::fetchtext::EqualsIgnoringAsciiCase(host, "localhost"_sv))
        {
            *useHttp = true;
            return true;
        }
        {
            core::Array<core::StringView> pieces;
            host.SplitInto(pieces, '.');
            bool dottedQuad = pieces.Count() == 4;
            for (const core::StringView& piece : pieces)
            {
                if (!dottedQuad)
                    break;
                if (piece.IsEmpty() || piece.Length() > 3)
                    dottedQuad = false;
                for (char c : piece)
                    if (!URLTextIsDigit(c))
                        dottedQuad = false;
            }
            if (dottedQuad)
            {
                *useHttp = true;
                return true;
            }
        }
        bool hasDot = false;
        // Starting as if a dot came before makes a leading dot fail by the same test as a doubled
        // one; the last line refuses a trailing dot.
        char previous = '.';
        for (char c : host)
        {
            if (c == '.')
            {
                if (previous == '.')
                    return false;
                // At least one dot is required, so a single word such as "weather" is left to the
                // search. Bytes of 128 and above are let through, which admits names in other
                // scripts written as UTF-8.
                hasDot = true;
            }
            else if (!URLTextIsAsciiLetter(c) && !URLTextIsDigit(c) && c != '-' && c != '_' && uint8_t(c) < 128)
                return false;
            previous = c;
        }
        return hasDot && previous != '.';
    }

    // Puts the encoded query in place of each "%s" in the template, or at the end when there is
    // none. Only the template is scanned, so a "%s" that the query brings in is not replaced
    // again.
    core::String MakeSearchURL(core::StringView searchTemplate, core::StringView query)
    {
        const core::String encoded = browser::FormURLEncode(query);
        core::String out;
        bool replaced = false;
        const uint64_t length = searchTemplate.Length();
        for (uint64_t i = 0; i < length; ++i)
        {
            if (searchTemplate[i] == '%' && i + 1 < length && searchTemplate[i + 1] == 's')
            {
                out.Append(encoded);
                replaced = true;
                ++i;
            }
            else
                URLTextAppendByte(out, searchTemplate[i]);
        }
        if (!replaced)
            out.Append(encoded);
        return out;
    }

    bool IsTypedDrivePath(core::StringView text) noexcept
    {
        text = browser::fetchtext::TrimHTTPWhitespace(text);
        return text.Length() > 2 && URLTextIsAsciiLetter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
    }

    // Covers "C:" alone and "C:name". Together with IsTypedDrivePath it takes in every text that
    // begins with a letter and a colon, and no text passes both.
    bool IsTypedDriveRelativePath(core::StringView text) noexcept
    {
        text = browser::fetchtext::TrimHTTPWhitespace(text);
        return text.Length() >= 2 && URLTextIsAsciiLetter(text[0]) && text[1] == ':' &&
               (text.Length() == 2 || (text[2] != '\\' && text[2] != '/'));
    }

    bool IsTypedLocalPath(core::StringView text) noexcept
    {
        text = browser::fetchtext::TrimHTTPWhitespace(text);
        if (IsTypedDrivePath(text) || IsTypedDriveRelativePath(text) || text.Equals("."_sv) || text.Equals(".."_sv))
            return true;
        const auto separator = [](char c) { return c == '/' || c == '\\'; };
        if (!text.IsEmpty() && text[0] == '\\')
            return true;
        // A separator must follow the dots, so a name like ".config" or "..a" is not taken for a
        // path.
        if (text.Length() >= 2 && text[0] == '.' && separator(text[1]))
            return true;
        return text.Length() >= 3 && text[0] == '.' && text[1] == '.' && separator(text[2]);
    }

    // Returns one of four outcomes: nothing for empty input, an address (sometimes with a
    // fallback), relativePath with the address left empty for the caller to work out, or search.
    // With an empty template, search is set but the address stays empty.
    TypedAddress ParseTypedAddress(core::StringView typed, core::StringView searchTemplate)
    {
        TypedAddress result;
        typed = browser::fetchtext::TrimHTTPWhitespace(typed);
        // A tab or line break inside the text (pasted, or on the command line) is dropped from an
        // address, as the URL parser drops it; words searched for keep theirs.
        core::String cleaned;
        cleaned.Reserve(typed.Length());
        for (char c : typed)
            if (c != '\t' && c != '\n' && c != '\r')
                URLTextAppendByte(cleaned, c);
        const core::StringView text = cleaned.View();
        if (text.IsEmpty())
            return result;
        if (IsTypedDrivePath(text))
        {
            result.address.AppendView("file:///"_sv);
            static constexpr char digits[] = "0123456789ABCDEF";
            for (char c : text)
            {
                const uint8_t byte = uint8_t(c == '\\' ? '/' : c);
                if (IsDrivePathByte(byte))
                    URLTextAppendByte(result.address, char(byte));
                else
                {
                    const char escape[3] = {'%', digits[byte >> 4], digits[byte & 15]};
                    result.address.AppendView(core::StringView(escape, escape + 3));
                }
            }
            return result;
        }
        // A path is never a host name nor words to search for, whether or not it exists.
        if (IsTypedLocalPath(text))
        {
            result.relativePath = true;
            return result;
        }
        if (const uint64_t schemeLength = URLTextSchemeLength(text); schemeLength != 0)
        {
            const core::StringView scheme(text.Begin(), text.Begin() + schemeLength);
            const core::StringView rest(text.Begin() + schemeLength + 1, text.End());
            const bool slashes = rest.Length() >= 2 && rest[0] == '/' && rest[1] == '/';
            if (slashes || IsSpecialScheme(scheme) || browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "about"_sv) ||
                browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "data"_sv) || browser::fetchtext::EqualsIgnoringAsciiCase(scheme, "veskarind"_sv))
            {
                result.address = core::String(text);
                return result;
            }
        }
        bool useHttp = false;
        if (LooksLikeHost(text, &useHttp))
        {
            if (useHttp)
                result.address = core::String("http://"_sv);
            else
            {
                result.address = core::String("https://"_sv);
                result.fallback = core::String("http://"_sv);
                result.fallback.AppendView(text);
            }
            result.address.AppendView(text);
            return result;
        }
        result.search = true;
        // Takes the trimmed text and not the cleaned one, so that two words parted by a line break
        // do not run together.
        if (!searchTemplate.IsEmpty())
            result.address = MakeSearchURL(searchTemplate, typed);
        return result;
    }
}
