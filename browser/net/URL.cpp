/*
 * Turns URL text into a URL record and supplies the percent-encoding helpers for it. URL::Parse
 * first tries ParseCommonForm, a pass over plain ASCII bytes, and on false gives the same text to
 * URLParser, which works on decoded code points. The parser is a state machine: Run fetches a code
 * point, Step acts on it by m_state, and a state moves m_pointer back when the next one must see
 * the same code point. m_buffer gathers the piece being read. Both routes must yield the same
 * record, so a parsing rule changed in one has to hold in the other.
 */
#include "browser/net/URL.h"

#include "browser/net/Encoding.h"
#include "browser/net/URLHost.h"
#include "browser/net/URLInternal.h"

#include <cstring>
#include <utility>

namespace browser
{
    using namespace urldetail;
    using namespace core::literals;

    // A default port of -1 marks a scheme that has none. No stored port can equal it, and
    // ParseCommonForm uses the negative value to leave file URLs to the full parser.
    const SpecialScheme SpecialSchemes[6] = {
        {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
    };

    // Compares case-sensitively, so the scheme must already be in lower case. The result points
    // into the static table and stays valid after the string that was looked up is moved or freed.
    const SpecialScheme* FindSpecialScheme(core::StringView scheme) noexcept
    {
        const uint64_t length = scheme.Length();
        // The bounds are the lengths of ws and https. A longer scheme in the table would need this
        // limit raised, and the five-byte buffer in ParseCommonForm as well.
        if (length < 2 || length > 5)
            return nullptr;
        for (const SpecialScheme& row : SpecialSchemes)
        {
            uint64_t i = 0;
            // The NUL test keeps a short row from being read past its end: "wss" against the ws
            // row stops at i = 2 and fails below, as i is not yet 3.
            while (i < length && row.scheme[i] != '\0' && row.scheme[i] == scheme[i])
                ++i;
            if (i == length && row.scheme[i] == '\0')
                return &row;
        }
        return nullptr;
    }

    // ---- percent-encoding ----------------------------------------------------------------------

    namespace
    {
        struct EncodeSetTable
        {
            // One bit per set for each ASCII code point.
            uint8_t bits[128];
        };

        // Runs at compile time. Whatever is added for Path is also added for Userinfo, Component
        // and FormURLEncoded. "%" joins just the last two, so escapes already in the text pass
        // through the other sets unchanged.
        constexpr EncodeSetTable MakeEncodeSetTable()
        {
            EncodeSetTable table{};
            auto add = [&table](const char* characters, std::initializer_list<PercentEncodeSet> sets) {
                for (const char* c = characters; *c != '\0'; ++c)
                    for (PercentEncodeSet set : sets)
                        table.bits[static_cast<unsigned char>(*c)] |= static_cast<uint8_t>(1u << static_cast<int>(set));
            };
            using S = PercentEncodeSet;
            for (int c = 0; c < 0x20; ++c)
                table.bits[c] = 0xFF;
            table.bits[0x7F] = 0xFF;
            add(" \"<>`", {S::Fragment});
            add(" \"#<>", {S::Query, S::SpecialQuery, S::Path, S::Userinfo, S::Component, S::FormURLEncoded});
            add("'", {S::SpecialQuery, S::FormURLEncoded});
            add("?^`{}", {S::Path, S::Userinfo, S::Component, S::FormURLEncoded});
            add("/:;=@[\\]|", {S::Userinfo, S::Component, S::FormURLEncoded});
            add("$%&+,", {S::Component, S::FormURLEncoded});
            add("!'()~", {S::FormURLEncoded});
            return table;
        }

        constexpr EncodeSetTable g_encodeSets = MakeEncodeSetTable();

        constexpr char UpperHex[] = "0123456789ABCDEF";

        // The text of a buffer of ASCII code points (percent-encoded already).
        void AppendAsciiCodePoints(core::String& out, const core::Array<uint32_t>& buffer)
        {
            const uint64_t count = buffer.Count();
            Grow(out, count);
            // Narrowing through a stack chunk appends up to 256 bytes at a time. The cast keeps
            // the value only below 0x80, so callers pass scheme characters or text that is already
            // percent-encoded.
            char chunk[256];
            uint64_t i = 0;
            while (i < count)
            {
                uint64_t n = 0;
                while (n < sizeof chunk && i < count)
                    chunk[n++] = static_cast<char>(buffer[i++]);
                out.AppendView(core::StringView(chunk, chunk + n));
            }
        }

        core::String AsciiCodePointsToString(const core::Array<uint32_t>& buffer)
        {
            core::String text;
            AppendAsciiCodePoints(text, buffer);
            return text;
        }

        bool IsWindowsDriveLetter(uint32_t first, uint32_t second) noexcept
        {
            return IsAsciiAlpha(first) && (second == ':' || second == '|');
        }

        bool BufferIsWindowsDriveLetter(const core::Array<uint32_t>& buffer) noexcept
        {
            return buffer.Count() == 2 && IsWindowsDriveLetter(buffer[0], buffer[1]);
        }

        // Stricter than IsWindowsDriveLetter: "C:" passes, "C|" does not. PathState rewrites the
        // bar to a colon before it stores the first segment of a file URL, so stored segments are
        // tested for this form.
        bool IsNormalizedWindowsDriveLetter(core::StringView segment) noexcept
        {
            return segment.Length() == 2 && IsAsciiAlpha(static_cast<unsigned char>(segment[0])) && segment[1] == ':';
        }

        // Appends the percent-encoded form of c to a buffer of code points.
        void AppendPercentEncodedCodePoint(core::Array<uint32_t>& buffer, uint32_t c, PercentEncodeSet set)
        {
            if (!InPercentEncodeSet(c, set))
            {
                buffer.PushBack(c);
                return;
            }
            // Each UTF-8 byte becomes three entries: U+00E9 is C3 A9 and adds the six code points
            // of "%C3%A9".
            char bytes[4];
            const uint32_t length = core::Utf8::Encode(c <= core::Utf8::MaxCodePoint ? c : core::Utf8::ReplacementCharacter, bytes);
            for (uint32_t i = 0; i < length; ++i)
            {
                const auto byte = static_cast<unsigned char>(bytes[i]);
                buffer.PushBack('%');
                buffer.PushBack(static_cast<unsigned char>(UpperHex[byte >> 4]));
                buffer.PushBack(static_cast<unsigned char>(UpperHex[byte & 15]));
            }
        }
    }

    bool InPercentEncodeSet(uint32_t codePoint, PercentEncodeSet set) noexcept
    {
        // DEL and everything beyond ASCII belong to every set, which also keeps the index below
        // inside the 128 entries.
        if (codePoint >= 0x7F)
            return true;
        return (g_encodeSets.bits[codePoint] >> static_cast<int>(set)) & 1;
    }

    void AppendPercentEncoded(core::String& out, uint32_t codePoint, PercentEncodeSet set)
    {
        // This has to come before the table test: the space is a member of the form set and would
        // come out as "%20".
        if (set == PercentEncodeSet::FormURLEncoded && codePoint == ' ')
        {
            AppendChar(out, '+');
            return;
        }
        if (!InPercentEncodeSet(codePoint, set))
        {
            AppendChar(out, static_cast<char>(codePoint));
            return;
        }
        char bytes[4];
        const uint32_t length =
            core::Utf8::Encode(codePoint <= core::Utf8::MaxCodePoint ? codePoint : core::Utf8::ReplacementCharacter, bytes);
        char encoded[12];
        for (uint32_t i = 0; i < length; ++i)
        {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            encoded[i * 3] = '%';
            encoded[i * 3 + 1] = UpperHex[byte >> 4];
            encoded[i * 3 + 2] = UpperHex[byte & 15];
        }
        AppendBytes(out, encoded, length * 3);
    }

    void AppendPercentEncoded(core::String& out, const uint32_t* codePoints, uint64_t count, PercentEncodeSet set)
    {
        // One byte per code point is only a lower bound, so the string may still grow when the
        // chunks are appended.
        Grow(out, count);
        char chunk[512];
        uint64_t n = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            // One code point adds at most 12 bytes, four UTF-8 bytes at three characters each. At
            // n = 500 the largest one ends exactly at 512.
            if (n > sizeof chunk - 12)
            {
                out.AppendView(core::StringView(chunk, chunk + n));
                n = 0;
            }
            const uint32_t c = codePoints[i];
            if (set == PercentEncodeSet::FormURLEncoded && c == ' ')
                chunk[n++] = '+';
            else if (!InPercentEncodeSet(c, set))
                chunk[n++] = static_cast<char>(c);
            else
            {
                char bytes[4];
                const uint32_t length = core::Utf8::Encode(c <= core::Utf8::MaxCodePoint ? c : core::Utf8::ReplacementCharacter, bytes);
                for (uint32_t b = 0; b < length; ++b)
                {
                    const auto byte = static_cast<unsigned char>(bytes[b]);
                    chunk[n++] = '%';
                    chunk[n++] = UpperHex[byte >> 4];
                    chunk[n++] = UpperHex[byte & 15];
                }
            }
        }
        out.AppendView(core::StringView(chunk, chunk + n));
    }

    core::String PercentDecode(core::StringView bytes)
    {
        core::String out;
        const char* begin = bytes.Begin();
        const uint64_t length = bytes.Length();
        if (length != 0)
            out.Reserve(length);
        // Plain text is copied in runs: runStart marks the first byte not yet written, and an
        // escape flushes the run before it, then adds its own byte.
        uint64_t runStart = 0;
        for (uint64_t i = 0; i < length; ++i)
        {
            // A "%" without two hex digits after it is kept as it stands: in "%%41" the first "%"
            // fails here, the second decodes to "A", and the result is "%A". The bounds test comes
            // first, so the digits are read only when both lie within the input.
            if (begin[i] != '%' || i + 2 >= length || !IsAsciiHexDigit(static_cast<unsigned char>(begin[i + 1])) ||
                !IsAsciiHexDigit(static_cast<unsigned char>(begin[i + 2])))
                continue;
            out.AppendView(core::StringView(begin + runStart, begin + i));
            const char byte = static_cast<char>(HexValue(static_cast<unsigned char>(begin[i + 1])) * 16 +
                                                HexValue(static_cast<unsigned char>(begin[i + 2])));
            out.AppendView(core::StringView(&byte, &byte + 1));
            // Skips the two digits. Decoded bytes are not scanned again, so "%2541" gives "%41"
            // and not "A".
            i += 2;
            runStart = i + 1;
        }
        out.AppendView(core::StringView(begin + runStart, begin + length));
        return out;
    }

    // "%2e" counts as a dot in either case, so "%2E%2e/" climbs a level just like "../".
    // AppendCommonSegments knows only the plain spelling and returns false for short segments with
    // a "%".
    bool IsDoubleDotSegment(core::StringView segment) noexcept
    {
        return EqualsIgnoringAsciiCase(segment, "..") || EqualsIgnoringAsciiCase(segment, ".%2e") ||
               EqualsIgnoringAsciiCase(segment, "%2e.") || EqualsIgnoringAsciiCase(segment, "%2e%2e");
    }

    bool IsSingleDotSegment(core::StringView segment) noexcept
    {
        return EqualsIgnoringAsciiCase(segment, ".") || EqualsIgnoringAsciiCase(segment, "%2e");
    }

    // ---- input ---------------------------------------------------------------------------------

    core::Array<uint32_t> PrepareURLInput(core::StringView text, bool trim)
    {
        // One pass. ASCII bytes are their own code points and always begin a
        // sequence, so only the runs of other bytes go through the decoder, and
        // tabs and line breaks (ASCII) can be dropped on the way. Leading
        // trimmed code points are skipped first and trailing ones cut at the
        // end; as they are ASCII too, trimming before or after dropping gives
        // the same result.
        core::Array<uint32_t> codePoints;
        codePoints.Reserve(text.Length());
        const char* cursor = text.Begin();
        const char* textEnd = text.End();
        if (trim)
            while (cursor != textEnd && static_cast<unsigned char>(*cursor) <= 0x20)
                ++cursor;
        while (cursor != textEnd)
        {
            const auto byte = static_cast<unsigned char>(*cursor);
            if (byte < 0x80)
            {
                // These three vanish wherever they stand, whether or not trim is set: a line break
                // in the middle of "http" still leaves "http".
                if (byte != 0x09 && byte != 0x0A && byte != 0x0D)
                    codePoints.PushBack(byte);
                ++cursor;
                continue;
            }
            const char* run = cursor;
            // The run goes to the decoder whole, since a multi-byte sequence split between two
            // calls could not be decoded.
            while (cursor != textEnd && static_cast<unsigned char>(*cursor) >= 0x80)
                ++cursor;
            encoding::DecodeToCodePoints(core::StringView(run, cursor), codePoints);
        }
        if (trim)
        {
            uint64_t count = codePoints.Count();
            while (count != 0 && codePoints[count - 1] <= 0x20)
                --count;
            codePoints.Resize(count);
        }
        return codePoints;
    }

    // ---- the record ----------------------------------------------------------------------------

    void URL::MoveAssign(URL&& source) noexcept
    {
        if (this == &source)
            return;
        scheme.MoveAssign(std::move(source.scheme));
        username.MoveAssign(std::move(source.username));
        password.MoveAssign(std::move(source.password));
        host.MoveAssign(std::move(source.host));
        port.MoveAssign(std::move(source.port));
        path.MoveAssign(std::move(source.path));
        hasOpaquePath = source.hasOpaquePath;
        // Moving from a bool does not change it, so the flag is cleared by hand, or the source
        // would go on claiming an opaque path after its path was moved away.
        source.hasOpaquePath = false;
        query.MoveAssign(std::move(source.query));
        fragment.MoveAssign(std::move(source.fragment));
    }

    bool URL::IsSpecial() const noexcept { return FindSpecialScheme(scheme) != nullptr; }

    int32_t URL::DefaultPort() const noexcept
    {
        const SpecialScheme* special = FindSpecialScheme(scheme);
        return special != nullptr ? special->defaultPort : -1;
    }

    void URL::ShortenPath() noexcept
    {
        if (scheme.View().Equals("file"_sv) && path.Count() == 1 && IsNormalizedWindowsDriveLetter(path[0]))
            return;
        if (!path.IsEmpty())
            path.Resize(path.Count() - 1);
    }

    // ---- the common form ------------------------------------------------------------------------

    namespace
    {
        // The segments of path text (up to its "?" or "#"), as the path state appends them. False
        // when a segment needs encoding or may be a dot segment spelt with "%2e".
        bool AppendCommonSegments(const char* p, const char* end, URL& url)
        {
            for (;;)
            {
                const char* start = p;
                bool percent = false;
                while (p != end && *p != '/')
                {
                    const auto c = static_cast<unsigned char>(*p);
                    // Anything the Path set would encode ends the short route, so the segment can
                    // be copied byte for byte below.
                    if (InPercentEncodeSet(c, PercentEncodeSet::Path))
                        return false;
                    percent |= c == '%';
                    ++p;
                }
                const auto length = static_cast<uint64_t>(p - start);
                const bool last = p == end;
                // "%2e%2e" is the longest spelling of a dot segment.
                if (percent && length <= 6)
                    return false;
                if (length == 2 && start[0] == '.' && start[1] == '.')
                {
                    url.ShortenPath();
                    // A dot segment at the end is replaced by an empty last segment: "a/b/.."
                    // gives "a" and "", that is "/a/". With more text after it, nothing is added.
                    if (last)
                        url.path.PushBack(core::String());
                }
                else if (length == 1 && start[0] == '.')
                {
                    if (last)
                        url.path.PushBack(core::String());
                }
                else
                {
                    if (url.path.Capacity() == 0)
                        url.path.Reserve(4);
                    url.path.PushBack(core::String(start, length));
                }
                if (last)
                    return true;
                ++p;
            }
        }

        // Sets out even for empty text, so a bare "?" yields a query that is present but empty, as
        // in the Query state.
        bool TakeCommonText(const char* p, const char* end, PercentEncodeSet set, core::Optional<core::String>& out)
        {
            for (const char* q = p; q != end; ++q)
                if (InPercentEncodeSet(static_cast<unsigned char>(*q), set))
                    return false;
            out = core::String(p, static_cast<uint64_t>(end - p));
            return true;
        }

        // From a query's "?" or a fragment's "#" (or the end) to the end.
        bool ParseCommonQueryAndFragment(const char* p, const char* end, URL& url)
        {
            if (p != end && *p == '?')
            {
                const char* queryEnd = p + 1;
                while (queryEnd != end && *queryEnd != '#')
                    ++queryEnd;
                if (!TakeCommonText(p + 1, queryEnd, PercentEncodeSet::SpecialQuery, url.query))
                    return false;
                p = queryEnd;
            }
            // p stands at "#" or at the end here. Without a "#" the fragment stays unset, which
            // differs from the empty one that a bare "#" sets.
            return p == end || TakeCommonText(p + 1, end, PercentEncodeSet::Fragment, url.fragment);
        }

        bool ParseCommonPathOnward(const char* p, const char* end, URL& url)
        {
            // The path is cut off first because a "/" in the query or fragment must not split
            // segments.
            const char* pathEnd = p;
            while (pathEnd != end && *pathEnd != '?' && *pathEnd != '#')
                ++pathEnd;
            return AppendCommonSegments(p, pathEnd, url) && ParseCommonQueryAndFragment(pathEnd, end, url);
        }

        // After the "//": userinfo without encoding, a plain ASCII domain and a decimal port, then
        // the path onward.
        bool ParseCommonAuthorityOnward(const char* p, const char* end, int32_t defaultPort, URL& url)
        {
            if (p != end && *p == '/')
                return false;
            const char* authorityEnd = p;
            const char* at = nullptr;
            while (authorityEnd != end && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#')
            {
                if (*authorityEnd == '@')
                {
                    // A second "@" means that the first belongs to the userinfo and has to become
                    // "%40", which AuthorityState does.
                    if (at != nullptr)
                        return false;
                    at = authorityEnd;
                }
                ++authorityEnd;
            }
            if (at != nullptr)
            {
                const char* colon = nullptr;
                // Only the first ":" separates the password. A later one is in the Userinfo set
                // and ends the short route, so "a:b:c@h" goes to the full parser, which writes the
                // password as "b%3Ac".
                for (const char* q = p; q != at; ++q)
                    if (*q == ':' && colon == nullptr)
                        colon = q;
                    else if (InPercentEncodeSet(static_cast<unsigned char>(*q), PercentEncodeSet::Userinfo))
                        return false;
                const char* userEnd = colon != nullptr ? colon : at;
                url.username = core::String(p, static_cast<uint64_t>(userEnd - p));
                if (colon != nullptr)
                    url.password = core::String(colon + 1, static_cast<uint64_t>(at - colon - 1));
                p = at + 1;
            }
            const char* hostEnd = p;
            while (hostEnd != authorityEnd && *hostEnd != ':')
                ++hostEnd;
            if (hostEnd == p)
                return false;
            const auto hostLength = static_cast<uint64_t>(hostEnd - p);
            core::String host;
            host.Reserve(hostLength);
            // A host that ends in a number has to be read as an IPv4 address, which is left to the
            // full parser.
            if (!AppendLowercaseAsciiDomain(reinterpret_cast<const unsigned char*>(p), hostLength, host) ||
                EndsInANumber(host))
                return false;
            url.host = std::move(host);
            if (hostEnd != authorityEnd && hostEnd + 1 != authorityEnd)
            {
                uint32_t value = 0;
                for (const char* q = hostEnd + 1; q != authorityEnd; ++q)
                {
                    if (!IsAsciiDigit(static_cast<unsigned char>(*q)))
                        return false;
                    value = value * 10 + static_cast<uint32_t>(*q - '0');
                    // Tested after each digit, so value stays at or below 655359 and cannot wrap
                    // however many digits follow.
                    if (value > 65535)
                        return false;
                }
                if (static_cast<int32_t>(value) != defaultPort)
                    url.port = static_cast<uint16_t>(value);
            }
            p = authorityEnd;
            return ParseCommonPathOnward(p != end && *p == '/' ? p + 1 : p, end, url);
        }

        // Most URLs a page names: printable ASCII, an http(s) or ws(s) scheme with "//" and a plain
        // host, or a reference relative to such a base, with nothing to encode, no backslash and no
        // dot segment spelt with "%2e". True with url holding what the full parser gives; false
        // leaves the input to the full parser (url then holds part of a parse).
        bool ParseCommonForm(core::StringView input, const URL* base, URL& url)
        {
            const char* p = input.Begin();
            const char* end = input.End();
            // These bytes would need trimming, dropping, decoding or turning into slashes, none of
            // which happens below. What passes is printable ASCII, so the later loops can treat
            // each byte as a code point.
            for (const char* q = p; q != end; ++q)
                if (static_cast<unsigned char>(*q) <= 0x20 || static_cast<unsigned char>(*q) >= 0x7F || *q == '\\')
                    return false;
            const char* schemeEnd = nullptr;
            if (p != end && IsAsciiAlpha(static_cast<unsigned char>(*p)))
            {
                const char* q = p + 1;
                while (q != end && (IsAsciiAlpha(static_cast<unsigned char>(*q)) ||
                                    IsAsciiDigit(static_cast<unsigned char>(*q)) || *q == '+' || *q == '-' || *q == '.'))
                    ++q;
                // Without a ":" after the scheme characters the text is a relative reference, such
                // as "img.png", and schemeEnd stays null.
                if (q != end && *q == ':')
                    schemeEnd = q;
            }
            if (schemeEnd != nullptr)
            {
                const auto length = static_cast<uint64_t>(schemeEnd - p);
                if (length > 5)
                    return false;
                char lower[5];
                for (uint64_t i = 0; i < length; ++i)
                    lower[i] = static_cast<char>(AsciiLower(static_cast<unsigned char>(p[i])));
                const SpecialScheme* special = FindSpecialScheme(core::StringView(lower, lower + length));
                if (special == nullptr || special->defaultPort < 0)
                    return false;
                p = schemeEnd + 1;
                // How "http:a" and "http:/a" are read depends on whether the base has the same
                // scheme, which SchemeState decides.
                if (end - p < 2 || p[0] != '/' || p[1] != '/')
                    return false;
                url.scheme = special->scheme;
                return ParseCommonAuthorityOnward(p + 2, end, special->defaultPort, url);
            }
            if (base == nullptr || base->hasOpaquePath)
                return false;
            const SpecialScheme* special = FindSpecialScheme(base->scheme);
            if (special == nullptr || special->defaultPort < 0)
                return false;
            url.scheme = base->scheme;
            if (p != end && *p == '/' && end - p >= 2 && p[1] == '/')
                return ParseCommonAuthorityOnward(p + 2, end, special->defaultPort, url);
            // From here on the reference stays on the base's host. The test for two slashes has to
            // come earlier, since "//other/x" replaces the authority and keeps only the scheme.
            url.username = base->username;
            url.password = base->password;
            url.host = base->host;
            url.port = base->port;
            if (p != end && *p == '/')
                return ParseCommonPathOnward(p + 1, end, url);
            url.path = base->path;
            url.query = base->query;
            // An empty reference gives the base without its fragment, which is not copied.
            if (p == end)
                return true;
            // A "?" replaces the query just copied, while a "#" leaves it in place and only sets
            // the fragment. The path is kept in both cases.
            if (*p == '?' || *p == '#')
                return ParseCommonQueryAndFragment(p, end, url);
            url.query.Reset();
            url.ShortenPath();
            return ParseCommonPathOnward(p, end, url);
        }
    }

    // The result is built in a local record and moved to output only on success, so a failure
    // leaves output alone and base may be the same object as output.
    bool URL::Parse(core::StringView input, const URL* base, URL* output)
    {
        {
            URL url;
            if (ParseCommonForm(input, base, url))
            {
                output->MoveAssign(std::move(url));
                return true;
            }
        }
        return ParseWithFullParser(input, base, output);
    }

    bool URL::ParseWithFullParser(core::StringView input, const URL* base, URL* output)
    {
        const core::Array<uint32_t> codePoints = PrepareURLInput(input, true);
        URL url;
        URLParser parser(&codePoints, base, &url);
        if (!parser.Run())
            return false;
        output->MoveAssign(std::move(url));
        return true;
    }

    // Changes part of an existing record, writing straight into url with no base and no trimming.
    // A false return does not mean that url is unchanged: for an http URL, "h:" in the Host state
    // stores the host before PortState fails on the missing digits.
    bool URL::ParseWithStateOverride(core::StringView input, URL& url, URLParser::State state)
    {
        const core::Array<uint32_t> codePoints = PrepareURLInput(input, false);
        URLParser parser(&codePoints, nullptr, &url);
        parser.SetStateOverride(state);
        return parser.Run();
    }

    // ---- the parser ----------------------------------------------------------------------------

    void URLParser::NoteScheme() noexcept
    {
        // Both flags are cached because the states test them again and again. Code that changes
        // the scheme has to call this afterwards or, like FileState, set the flags itself;
        // otherwise a backslash is judged by the old scheme.
        m_special = m_url->IsSpecial();
        m_file = m_url->scheme.View().Equals("file"_sv);
    }

    bool URLParser::Run()
    {
        // Under a state override the record already has a scheme, so the flags have to be right
        // before the first step.
        NoteScheme();
        if (m_buffer.Capacity() == 0)
            m_buffer.Reserve(32);
        const auto length = static_cast<int64_t>(m_input->Count());
        for (;;)
        {
            const uint32_t c = m_pointer < 0 || m_pointer >= length ? EndOfInput : (*m_input)[static_cast<uint64_t>(m_pointer)];
            const StepResult result = Step(c);
            if (result == StepResult::Failure)
                return false;
            if (result == StepResult::Done)
                return true;
            if (m_pointer < length)
                ++m_pointer;
            else
                return true;
        }
    }

    uint32_t URLParser::Peek(int64_t k) const noexcept
    {
        const int64_t index = m_pointer + k;
        if (index < 0 || index >= static_cast<int64_t>(m_input->Count()))
            return EndOfInput;
        return (*m_input)[static_cast<uint64_t>(index)];
    }

    bool URLParser::RemainingStartsWithDriveLetter() const noexcept
    {
        const int64_t remaining = static_cast<int64_t>(m_input->Count()) - m_pointer;
        if (m_pointer < 0 || remaining < 2 || !IsWindowsDriveLetter(Peek(0), Peek(1)))
            return false;
        // The letter and its mark have to be a whole segment: "C:" and "C:/x" qualify, "C:x" does
        // not.
        if (remaining == 2)
            return true;
        const uint32_t third = Peek(2);
        return third == '/' || third == '\\' || third == '?' || third == '#';
    }

    bool URLParser::ParseBufferAsHost(bool opaque, core::String& host) const
    {
        return ParseHost(m_buffer.Data(), m_buffer.Count(), opaque, host);
    }

    // Handles one code point. As Run adds one to m_pointer afterwards, "--m_pointer" makes the
    // next state see c again and "++m_pointer" skips the code point after it.
    URLParser::StepResult URLParser::Step(uint32_t c)
    {
        URL& url = *m_url;
        switch (m_state)
        {
        case State::SchemeStart:
            if (IsAsciiAlpha(c))
            {
                m_buffer.PushBack(AsciiLower(c));
                m_state = State::Scheme;
            }
            else if (!m_hasStateOverride)
            {
                m_state = State::NoScheme;
                --m_pointer;
            }
            else
                return StepResult::Failure;
            return StepResult::Continue;

        case State::Scheme:
            return SchemeState(c);

        case State::NoScheme:
            if (m_base == nullptr)
                return StepResult::Failure;
            if (m_base->hasOpaquePath)
            {
                // Against a base such as "mailto:a" only a fragment can be resolved; scheme, path
                // and query are then taken over from the base.
                if (c != '#')
                    return StepResult::Failure;
                url.scheme = m_base->scheme;
                NoteScheme();
                url.path = m_base->path;
                url.hasOpaquePath = true;
                url.query = m_base->query;
                url.fragment = core::String();
                m_state = State::Fragment;
            }
            else
            {
                m_state = m_base->scheme.View().Equals("file"_sv) ? State::File : State::Relative;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && Peek(1) == '/')
            {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            }
            else
            {
                m_state = State::Relative;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::PathOrAuthority:
            if (c == '/')
                m_state = State::Authority;
            else
            {
                m_state = State::Path;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::Relative:
            url.scheme = m_base->scheme;
            NoteScheme();
            // A leading slash replaces the path and perhaps the host too, so RelativeSlash decides
            // what to copy from the base.
            if (c == '/' || (c == '\\' && m_special))
            {
                m_state = State::RelativeSlash;
                return StepResult::Continue;
            }
            url.username = m_base->username;
            url.password = m_base->password;
            url.host = m_base->host;
            url.port = m_base->port;
            url.path = m_base->path;
            url.query = m_base->query;
            if (c == '?')
            {
                url.query = core::String();
                m_state = State::Query;
            }
            else if (c == '#')
            {
                url.fragment = core::String();
                m_state = State::Fragment;
            }
            else if (c != EndOfInput)
            {
                url.query.Reset();
                url.ShortenPath();
                m_state = State::Path;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::RelativeSlash:
            // A second slash starts a new authority, as in "//h/x". A single one keeps the
            // authority of the base and leaves the path empty for the Path state to fill.
            if (m_special && (c == '/' || c == '\\'))
                m_state = State::SpecialAuthorityIgnoreSlashes;
            else if (c == '/')
                m_state = State::Authority;
            else
            {
                url.username = m_base->username;
                url.password = m_base->password;
                url.host = m_base->host;
                url.port = m_base->port;
                m_state = State::Path;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && Peek(1) == '/')
                ++m_pointer;
            else
                --m_pointer;
            return StepResult::Continue;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\')
            {
                m_state = State::Authority;
                --m_pointer;
            }
            return StepResult::Continue;

        case State::Authority:
            return AuthorityState(c);

        case State::Host:
        case State::Hostname:
            return HostState(c);

        case State::Port:
            return PortState(c);

        case State::File:
            return FileState(c);

        case State::FileSlash:
            if (c == '/' || c == '\\')
            {
                m_state = State::FileHost;
                return StepResult::Continue;
            }
            if (m_base != nullptr && m_base->scheme.View().Equals("file"_sv))
            {
                url.host = m_base->host;
                if (!RemainingStartsWithDriveLetter() && !m_base->path.IsEmpty() &&
                    IsNormalizedWindowsDriveLetter(m_base->path[0]))
                    url.path.PushBack(m_base->path[0]);
            }
            m_state = State::Path;
            --m_pointer;
            return StepResult::Continue;

        case State::FileHost:
            return FileHostState(c);

        case State::PathStart:
            if (m_special)
            {
                m_state = State::Path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            }
            else if (!m_hasStateOverride && c == '?')
            {
                url.query = core::String();
                m_state = State::Query;
            }
            else if (!m_hasStateOverride && c == '#')
            {
                url.fragment = core::String();
                m_state = State::Fragment;
            }
            else if (c != EndOfInput)
            {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            }
            else if (m_hasStateOverride && !url.host.HasValue())
                url.path.PushBack(core::String());
            return StepResult::Continue;

        case State::Path:
            return PathState(c);

        case State::OpaquePath:
            // The encoded text gathers in the buffer and goes to the path when the state is left.
            if (c == '?' || c == '#' || c == EndOfInput)
            {
                if (url.path.IsEmpty())
                    url.path.PushBack(core::String());
                AppendAsciiCodePoints(url.path[url.path.Count() - 1], m_buffer);
                m_buffer.Clear();
                if (c == '?')
                {
                    url.query = core::String();
                    m_state = State::Query;
                }
                else if (c == '#')
                {
                    url.fragment = core::String();
                    m_state = State::Fragment;
                }
            }
            else if (c == ' ')
            {
                // A space right before "?" or "#" would end the path, so it is written as "%20".
                // Others stay as they are: "x:a b ?q" has the path "a b%20".
                const uint32_t next = Peek(1);
                if (next == '?' || next == '#')
                {
                    m_buffer.PushBack('%');
                    m_buffer.PushBack('2');
                    m_buffer.PushBack('0');
                }
                else
                    m_buffer.PushBack(' ');
            }
            else
                AppendPercentEncodedCodePoint(m_buffer, c, PercentEncodeSet::C0Control);
            return StepResult::Continue;

        case State::Query:
            // Under an override "#" is part of the query: it is gathered like the rest and comes
            // out as "%23".
            if (c == EndOfInput || (!m_hasStateOverride && c == '#'))
            {
                if (!url.query.HasValue())
                    url.query = core::String();
                // The special set adds the apostrophe, so "?a'b" is stored as "a%27b" for http but
                // unchanged for a scheme such as foo.
                const PercentEncodeSet set = m_special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
                AppendPercentEncoded(url.query.Value(), m_buffer.Data(), m_buffer.Count(), set);
                m_buffer.Clear();
                if (c == '#')
                {
                    url.fragment = core::String();
                    m_state = State::Fragment;
                }
            }
            else
                m_buffer.PushBack(c);
            return StepResult::Continue;

        case State::Fragment:
            // The code points gather in the buffer and are encoded at the end of the input, which
            // this state always sees.
            if (c != EndOfInput)
                m_buffer.PushBack(c);
            else if (!m_buffer.IsEmpty())
            {
                if (!url.fragment.HasValue())
                    url.fragment = core::String();
                AppendPercentEncoded(url.fragment.Value(), m_buffer.Data(), m_buffer.Count(), PercentEncodeSet::Fragment);
                m_buffer.Clear();
            }
            return StepResult::Continue;
        }
        return StepResult::Failure;
    }

    URLParser::StepResult URLParser::SchemeState(uint32_t c)
    {
        URL& url = *m_url;
        if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.')
        {
            // Lower case is what FindSpecialScheme and the comparisons with "file" rely on.
            m_buffer.PushBack(AsciiLower(c));
            return StepResult::Continue;
        }
        if (c == ':')
        {
            core::String scheme = AsciiCodePointsToString(m_buffer);
            const SpecialScheme* special = FindSpecialScheme(scheme);
            if (m_hasStateOverride)
            {
                // Done without a change means that the new scheme is refused. A record cannot
                // switch between special and other schemes, because its host and path were parsed
                // by the rules of the old kind.
                if (m_special != (special != nullptr))
                    return StepResult::Done;
                // A file URL carries no credentials or port, so a record that has them keeps its
                // scheme.
                if (scheme.View().Equals("file"_sv) &&
                    (!url.username.IsEmpty() || !url.password.IsEmpty() || url.port.HasValue()))
                    return StepResult::Done;
                // An empty host is allowed for file but for no other special scheme, so a file URL
                // without a named host stays a file URL.
                if (m_file && url.host.HasValue() && url.host->IsEmpty())
                    return StepResult::Done;
            }
            url.scheme.MoveAssign(std::move(scheme));
            NoteScheme();
            if (m_hasStateOverride)
            {
                // A port stored under the old scheme can be the default of the new one: 443 on an
                // http URL is dropped on the change to https.
                if (url.port.HasValue() && special != nullptr && special->defaultPort == url.port.Value())
                    url.port.Reset();
                return StepResult::Done;
            }
            m_buffer.Clear();
            // The order matters: file is special too and has to be caught first, and the
            // comparison with the base comes before the general special case so that "http:x" can
            // be relative.
            if (m_file)
                m_state = State::File;
            else if (special != nullptr && m_base != nullptr && m_base->scheme.Equals(url.scheme))
                m_state = State::SpecialRelativeOrAuthority;
            else if (special != nullptr)
                m_state = State::SpecialAuthoritySlashes;
            else if (Peek(1) == '/')
            {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            }
            else
            {
                // Anything else, such as "mailto:a", has a path that is one single string, which
                // the OpaquePath state fills up to the "?" or "#".
                url.path.Clear();
                url.path.PushBack(core::String());
                url.hasOpaquePath = true;
                m_state = State::OpaquePath;
            }
            return StepResult::Continue;
        }
        if (!m_hasStateOverride)
        {
            // No ":" followed, so the characters were not a scheme. Reading starts again at the
            // first code point, as Run turns -1 into 0.
            m_buffer.Clear();
            m_state = State::NoScheme;
            m_pointer = -1;
            return StepResult::Continue;
        }
        return StepResult::Failure;
    }

    URLParser::StepResult URLParser::AuthorityState(uint32_t c)
    {
        URL& url = *m_url;
        if (c == '@')
        {
            if (m_atSignSeen)
            {
                // The earlier "@" turned out to be part of the userinfo, so "%40" goes in front of
                // the text that followed it, last character first. For "a@b@h" the user name is
                // "a" and then "a%40b". "%" is not in the Userinfo set, so it is not encoded
                // again.
                m_buffer.Insert(0, '0');
                m_buffer.Insert(0, '4');
                m_buffer.Insert(0, '%');
            }
            m_atSignSeen = true;
            uint64_t userEnd = m_buffer.Count();
            // Once the password has begun, all later text up to the last "@" belongs to it and
            // colons no longer separate.
            if (!m_passwordTokenSeen)
                for (uint64_t i = 0; i < m_buffer.Count(); ++i)
                    if (m_buffer[i] == ':')
                    {
                        userEnd = i;
                        break;
                    }
            if (m_passwordTokenSeen)
                AppendPercentEncoded(url.password, m_buffer.Data(), m_buffer.Count(), PercentEncodeSet::Userinfo);
            else
            {
                AppendPercentEncoded(url.username, m_buffer.Data(), userEnd, PercentEncodeSet::Userinfo);
                if (userEnd != m_buffer.Count())
                {
                    // The first ":" separates the password and is dropped.
                    m_passwordTokenSeen = true;
                    AppendPercentEncoded(url.password, m_buffer.Data() + userEnd + 1, m_buffer.Count() - userEnd - 1,
                                         PercentEncodeSet::Userinfo);
                }
            }
            m_buffer.Clear();
        }
        else if (c == EndOfInput || c == '/' || c == '?' || c == '#' || (c == '\\' && m_special))
        {
            if (m_atSignSeen && m_buffer.IsEmpty())
                return StepResult::Failure;
            m_pointer -= static_cast<int64_t>(m_buffer.Count()) + 1;
            m_buffer.Clear();
            m_state = State::Host;
        }
        else
            m_buffer.PushBack(c);
        return StepResult::Continue;
    }

    URLParser::StepResult URLParser::HostState(uint32_t c)
    {
        URL& url = *m_url;
        // The host of a file URL has no port and may be empty, so it goes through FileHostState
        // even when the override asked for Host.
        if (m_hasStateOverride && m_file)
        {
            --m_pointer;
            m_state = State::FileHost;
            return StepResult::Continue;
        }
        const bool special = m_special;
        // Inside brackets a ":" belongs to an IPv6 address: in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !m_insideBrackets)
        {
            if (m_buffer.IsEmpty())
                return StepResult::Failure;
            // The Hostname override accepts a host alone, so "h:80" is refused before anything is
            // stored.
            if (m_hasStateOverride && m_stateOverride == State::Hostname)
                return StepResult::Failure;
            core::String host;
            if (!ParseBufferAsHost(!special, host))
                return StepResult::Failure;
            url.host = std::move(host);
            m_buffer.Clear();
            m_state = State::Port;
            return StepResult::Continue;
        }
        if (c == EndOfInput || c == '/' || c == '?' || c == '#' || (c == '\\' && special))
        {
            --m_pointer;
            if (special && m_buffer.IsEmpty())
                return StepResult::Failure;
            // The host cannot be emptied while the record has credentials or a port, which need a
            // host to belong to.
            if (m_hasStateOverride && m_buffer.IsEmpty() &&
                (!url.username.IsEmpty() || !url.password.IsEmpty() || url.port.HasValue()))
                return StepResult::Failure;
            core::String host;
            if (!ParseBufferAsHost(!special, host))
                return StepResult::Failure;
            url.host = std::move(host);
            m_buffer.Clear();
            m_state = State::PathStart;
            return m_hasStateOverride ? StepResult::Done : StepResult::Continue;
        }
        if (c == '[')
            m_insideBrackets = true;
        else if (c == ']')
            m_insideBrackets = false;
        m_buffer.PushBack(c);
        return StepResult::Continue;
    }

    URLParser::StepResult URLParser::PortState(uint32_t c)
    {
        URL& url = *m_url;
        if (IsAsciiDigit(c))
        {
            m_buffer.PushBack(c);
            return StepResult::Continue;
        }
        // Under an override any other character ends the number, so "8080x" sets 8080. In a full
        // parse the "x" is a failure.
        if (c == EndOfInput || c == '/' || c == '?' || c == '#' || (c == '\\' && m_special) || m_hasStateOverride)
        {
            if (!m_buffer.IsEmpty())
            {
                uint32_t value = 0;
                // The limit applies to the value and not to the number of digits, so "00080" is
                // still 80 while a long number fails before it can wrap.
                for (uint32_t digit : m_buffer)
                {
                    value = value * 10 + (digit - '0');
                    if (value > 65535)
                        return StepResult::Failure;
                }
                if (static_cast<int32_t>(value) == url.DefaultPort())
                    url.port.Reset();
                else
                    url.port = static_cast<uint16_t>(value);
                m_buffer.Clear();
                if (m_hasStateOverride)
                    return StepResult::Done;
            }
            if (m_hasStateOverride)
                return StepResult::Failure;
            m_state = State::PathStart;
            --m_pointer;
            return StepResult::Continue;
        }
        return StepResult::Failure;
    }

    URLParser::StepResult URLParser::FileState(uint32_t c)
    {
        URL& url = *m_url;
        // A reference without a scheme also comes here when the base is a file URL, so the scheme
        // is set in this state, and both flags with it.
        url.scheme = "file";
        m_special = true;
        m_file = true;
        // A file URL has a host even when none is named: an empty one, which is not the same as no
        // host.
        url.host = core::String();
        if (c == '/' || c == '\\')
        {
            m_state = State::FileSlash;
            return StepResult::Continue;
        }
        if (m_base != nullptr && m_base->scheme.View().Equals("file"_sv))
        {
            url.host = m_base->host;
            url.path = m_base->path;
            url.query = m_base->query;
            if (c == '?')
            {
                url.query = core::String();
                m_state = State::Query;
            }
            else if (c == '#')
            {
                url.fragment = core::String();
                m_state = State::Fragment;
            }
            else if (c != EndOfInput)
            {
                url.query.Reset();
                if (RemainingStartsWithDriveLetter())
                    url.path.Clear();
                else
                    url.ShortenPath();
                m_state = State::Path;
                --m_pointer;
            }
            return StepResult::Continue;
        }
        m_state = State::Path;
        --m_pointer;
        return StepResult::Continue;
    }

    URLParser::StepResult URLParser::FileHostState(uint32_t c)
    {
        URL& url = *m_url;
        if (c == EndOfInput || c == '/' || c == '\\' || c == '?' || c == '#')
        {
            --m_pointer;
            if (!m_hasStateOverride && BufferIsWindowsDriveLetter(m_buffer))
            {
                m_state = State::Path;
                return StepResult::Continue;
            }
            if (m_buffer.IsEmpty())
            {
                url.host = core::String();
                if (m_hasStateOverride)
                    return StepResult::Done;
                m_state = State::PathStart;
                return StepResult::Continue;
            }
            core::String host;
            if (!ParseBufferAsHost(!m_special, host))
                return StepResult::Failure;
            if (host.View().Equals("localhost"_sv))
                host.Clear();
            url.host = std::move(host);
            if (m_hasStateOverride)
                return StepResult::Done;
            m_buffer.Clear();
            m_state = State::PathStart;
            return StepResult::Continue;
        }
        m_buffer.PushBack(c);
        return StepResult::Continue;
    }

    URLParser::StepResult URLParser::PathState(uint32_t c)
    {
        URL& url = *m_url;
        const bool special = m_special;
        const bool slash = c == '/' || (special && c == '\\');
        // Under an override "?" and "#" do not end the path; both are in the Path set and get
        // encoded.
        if (c == EndOfInput || slash || (!m_hasStateOverride && (c == '?' || c == '#')))
        {
            core::String segment = AsciiCodePointsToString(m_buffer);
            if (IsDoubleDotSegment(segment))
            {
                url.ShortenPath();
                // With no slash after it the dot segment is the last one, and an empty segment
                // takes its place so that the path still ends in "/".
                if (!slash)
                    url.path.PushBack(core::String());
            }
            else if (IsSingleDotSegment(segment))
            {
                if (!slash)
                    url.path.PushBack(core::String());
            }
            else
            {
                // A first segment "C|" is stored as "C:", the form that ShortenPath and the
                // FileSlash state look for. "|" is not in the Path set, so it gets this far
                // unencoded.
                if (m_file && url.path.IsEmpty() && BufferIsWindowsDriveLetter(m_buffer))
                    segment[1] = ':';
                // Room for a few segments at once rather than growing one by one.
                if (url.path.Capacity() == 0)
                    url.path.Reserve(4);
                url.path.PushBack(std::move(segment));
            }
            m_buffer.Clear();
            if (c == '?')
            {
                url.query = core::String();
                m_state = State::Query;
            }
            else if (c == '#')
            {
                url.fragment = core::String();
                m_state = State::Fragment;
            }
            return StepResult::Continue;
        }
        // Encoding happens as the code points arrive, so the tests for dot segments and drive
        // letters above work on encoded text, in which a "%2e" from the input is still spelt that
        // way.
        AppendPercentEncodedCodePoint(m_buffer, c, PercentEncodeSet::Path);
        return StepResult::Continue;
    }
}
