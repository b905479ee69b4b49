/*
 * Splits a URI reference into its components in one forward pass, and holds the copying, moving
 * and freeing of the result. Uri::Parse walks from scheme to fragment, cutting at delimiters with
 * FindAny and checking pieces with AllValid, which reads a table of character classes; the first
 * piece that fails ends the parse with an empty Optional. Parts are kept as byte offsets rather
 * than pointers, and the stored text is built last, once every check has passed. The offsets fit
 * both input and stored text only while the two have equal length, so lowering the scheme may only
 * swap one byte for one byte.
 */
#include "core/Uri.h"

#include <utility>

namespace core
{
    namespace
    {
        // Character classes of RFC 3986, one bit each; bytes above 0x7F are in
        // none of them.
        enum : uint8_t
        {
            Unreserved = 1,  // A-Z a-z 0-9 - . _ ~
            SubDelim = 2,    // ! $ & ' ( ) * + , ; =
            Colon = 4,
            At = 8,
            Slash = 16,
            Question = 32,
            Hex = 64,
            // Takes the last free bit of uint8_t: one more class would need a wider type here, in
            // the table and in the mask parameters.
            SchemeTail = 128,  // letters, digits, + - .
        };

        // A character can carry several bits: 'a' has Unreserved, SchemeTail and Hex, '+' has
        // SubDelim and SchemeTail. '%', '#', '[' and ']' have none, so a class check refuses them
        // and they pass only where code handles them by themselves.
        struct ClassTable
        {
            uint8_t bits[256] = {};

            constexpr ClassTable()
            {
                for (int c = 'A'; c <= 'Z'; ++c)
                    bits[c] |= Unreserved | SchemeTail;
                for (int c = 'a'; c <= 'z'; ++c)
                    bits[c] |= Unreserved | SchemeTail;
                for (int c = '0'; c <= '9'; ++c)
                    bits[c] |= Unreserved | SchemeTail | Hex;
                // These letters already hold two bits from the loops above; the bits must be added
                // with |=, since a plain assignment would drop them.
                for (int c = 'a'; c <= 'f'; ++c)
                    bits[c] |= Hex;
                for (int c = 'A'; c <= 'F'; ++c)
                    bits[c] |= Hex;
                for (char c : {'-', '.', '_', '~'})
                    bits[static_cast<uint8_t>(c)] |= Unreserved;
                for (char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='})
                    bits[static_cast<uint8_t>(c)] |= SubDelim;
                bits[static_cast<uint8_t>('+')] |= SchemeTail;
                bits[static_cast<uint8_t>('-')] |= SchemeTail;
                bits[static_cast<uint8_t>('.')] |= SchemeTail;
                bits[static_cast<uint8_t>(':')] |= Colon;
                bits[static_cast<uint8_t>('@')] |= At;
                bits[static_cast<uint8_t>('/')] |= Slash;
                bits[static_cast<uint8_t>('?')] |= Question;
            }
        };

        // Built at compile time, so no start-up code has to run before the first lookup.
        constexpr ClassTable Classes;

        // The cast matters where char is signed: byte 0xE9 would otherwise become index -23,
        // before the table. With several classes in mask, one match is enough.
        inline bool Is(char c, uint8_t mask) noexcept { return (Classes.bits[static_cast<uint8_t>(c)] & mask) != 0; }
        inline bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
        inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        constexpr uint8_t UserinfoChars = Unreserved | SubDelim | Colon;
        // No Colon here, because a ':' after an unbracketed host starts the port.
        constexpr uint8_t HostChars = Unreserved | SubDelim;
        // No Slash here: Parse checks the path one segment at a time, with the '/' already cut
        // away.
        constexpr uint8_t PathChars = Unreserved | SubDelim | Colon | At;
        // Serves the fragment too, which allows the same characters.
        constexpr uint8_t QueryChars = PathChars | Slash | Question;

        // Every byte of [p, end) is of the allowed classes or starts a
        // percent-escape ('%' and two hexadecimal digits before end).
        bool AllValid(const char* p, const char* end, uint8_t allowed) noexcept
        {
            while (p < end)
            {
                if (*p == '%')
                {
                    // The length test must come first, so that p[1] and p[2] are not read beyond
                    // end: "%4" leaves two bytes and is refused.
                    if (end - p < 3 || !Is(p[1], Hex) || !Is(p[2], Hex))
                        return false;
                    p += 3;
                }
                else if (Is(*p, allowed))
                    ++p;
                else
                    return false;
            }
            return true;
        }

        // Returns the first position holding one of the given characters, or end when there is
        // none, so callers compare the result with end. A '\0' for b or c means that slot is
        // unused.
        const char* FindAny(const char* p, const char* end, char a, char b = '\0', char c = '\0') noexcept
        {
            while (p < end && *p != a && (b == '\0' || *p != b) && (c == '\0' || *p != c))
                ++p;
            return p;
        }

        // Exactly four decimal octets separated by '.', each 1 to 3 digits,
        // no leading zero unless the octet is a single 0, at most 255.
        bool IsDottedQuad(const char* p, const char* end) noexcept
        {
            for (int k = 0; k < 4; ++k)
            {
                if (k != 0)
                {
                    if (p == end || *p != '.')
                        return false;
                    ++p;
                }
                const char* start = p;
                uint32_t value = 0;
                // The three-digit cap keeps value at 999 or less. In "1234" the loop stops before
                // the 4, which then fails either as a missing '.' or as a leftover after the last
                // octet.
                while (p < end && IsDigit(*p) && p - start < 3)
                    value = value * 10 + static_cast<uint32_t>(*p++ - '0');
                const long digits = p - start;
                if (digits == 0 || (digits > 1 && *start == '0') || value > 255)
                    return false;
            }
            return p == end;
        }

        // 'v' or 'V', hexadecimal digits, '.', then unreserved, sub-delimiter
        // or ':' characters (no escapes).
        bool IsIPvFuture(const char* p, const char* end) noexcept
        {
            if (p == end || (*p != 'v' && *p != 'V'))
                return false;
            ++p;
            const char* digits = p;
            while (p < end && Is(*p, Hex))
                ++p;
            if (p == digits || p == end || *p != '.')
                return false;
            ++p;
            // At least one character must follow the '.': "v1.a" passes, "v1." does not.
            if (p == end)
                return false;
            for (; p < end; ++p)
                if (!Is(*p, Unreserved | SubDelim | Colon))
                    return false;
            return true;
        }
    }

    // The ranges are copied unchanged: as offsets they fit the new text block just as they fit the
    // old one.
    Uri::Uri(const Uri& other)
        : text(other.text), scheme(other.scheme), authority(other.authority), userinfo(other.userinfo), user(other.user),
          password(other.password), host(other.host), port(other.port), path(other.path), segments(other.segments),
          query(other.query), parameters(other.parameters), fragment(other.fragment)
    {
    }

    Uri::Uri(Uri&& other) noexcept
        : text(std::move(other.text)), scheme(other.scheme), authority(other.authority), userinfo(other.userinfo),
          user(other.user), password(other.password), host(other.host), port(std::move(other.port)), path(other.path),
          segments(std::move(other.segments)), query(other.query), parameters(std::move(other.parameters)),
          fragment(other.fragment)
    {
        // The source's text has been handed over, so its old ranges would index bytes it no longer
        // holds.
        other.ClearParts();
    }

    Uri& Uri::operator=(const Uri& other)
    {
        if (this != &other)
        {
            // Built aside first, so a failed copy leaves this one unchanged.
            Uri copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    Uri& Uri::operator=(Uri&& other) noexcept
    {
        // Without this test a self-move would end in ClearParts wiping the ranges and port of the
        // very object being assigned.
        if (this != &other)
        {
            text = std::move(other.text);
            scheme = other.scheme;
            authority = other.authority;
            userinfo = other.userinfo;
            user = other.user;
            password = other.password;
            host = other.host;
            port = std::move(other.port);
            path = other.path;
            segments = std::move(other.segments);
            query = other.query;
            parameters = std::move(other.parameters);
            fragment = other.fragment;
            other.ClearParts();
        }
        return *this;
    }

    // Member destructors still run after this body, so the calls here must leave both arrays and
    // the port in a state that can be destroyed again.
    Uri::~Uri()
    {
        parameters.FreeStorage();
        segments.FreeStorage();
        port.Reset();
        // The text frees its own block.
    }

    // Resets the ranges and the port only. The text and the two arrays are left alone, because
    // both callers have already moved from them.
    void Uri::ClearParts() noexcept
    {
        scheme = authority = userinfo = user = password = host = path = query = fragment = Range{};
        port.Reset();
    }

    // Counts 16-bit groups from left to right and notes whether a "::" was seen. Parse passes the
    // bytes between the brackets, without the brackets.
    bool Uri::IsIPv6Address(const char* begin, const char* end) noexcept
    {
        if (begin == end)
            return false;
        const char* p = begin;
        bool compressed = false;
        // A leading "::" is taken here because the loop expects each round to start with a group;
        // a single leading ':' therefore fails there as a group of no digits.
        if (end - p >= 2 && p[0] == ':' && p[1] == ':')
        {
            p += 2;
            compressed = true;
            if (p == end)
                return true;
        }
        uint32_t groups = 0;
        for (;;)
        {
            const char* run = p;
            while (p < end && Is(*p, Hex))
                ++p;
            if (p < end && *p == '.')
            {
                if (!IsDottedQuad(run, end))
                    return false;
                groups += 2;
                break;
            }
            const long digits = p - run;
            if (digits < 1 || digits > 4)
                return false;
            ++groups;
            // More than eight can never be valid; stop reading early.
            if (groups > 8)
                return false;
            if (p == end)
                break;
            if (*p != ':' || p + 1 == end)
                return false;
            ++p;
            if (*p == ':')
            {
                if (compressed)
                    return false;
                ++p;
                // A trailing "::" stands for at least one group, so at most seven may come before
                // it.
                if (p == end)
                    return groups <= 7;
                compressed = true;
            }
        }
        // "1::8" has two groups and a "::" for the other six. Without "::" all eight must be
        // written out.
        return compressed ? groups < 8 : groups == 8;
    }

    Optional<Uri> Uri::Parse(TStringView<UTF8> input)
    {
        const char* const base = input.Begin();
        const char* const end = input.End();
        const uint64_t length = input.Length();
        // Must precede the first read of *p below.
        if (length == 0)
            return {};
        auto offset = [base](const char* p) { return static_cast<uint64_t>(p - base); };

        Uri uri;
        const char* p = base;

        // Scheme, or a text that starts at a '/'.
        if (IsLetter(*p))
        {
            const char* q = p + 1;
            while (q < end && Is(*q, SchemeTail))
                ++q;
            if (q == end || *q != ':' || q + 1 == end)
                return {};
            uri.scheme = {0, offset(q)};
            p = q + 1;
        }
        else if (*p != '/')
        {
            return {};
        }

        // Authority.
        if (end - p >= 2 && p[0] == '/' && p[1] == '/')
        {
            const char* authorityBegin = p + 2;
            const char* authorityEnd = FindAny(authorityBegin, end, '/', '?', '#');
            uri.authority = {offset(authorityBegin), offset(authorityEnd)};

            const char* hostBegin = authorityBegin;
            // A second '@' falls into the host or port, where it is refused.
            const char* at = FindAny(authorityBegin, authorityEnd, '@');
            if (at < authorityEnd)
            {
                if (!AllValid(authorityBegin, at, UserinfoChars))
                    return {};
                uri.userinfo = {offset(authorityBegin), offset(at)};
                // Later colons stay in the password. "u@h" leaves password absent as {0, 0}, while
                // "u:@h" gives an empty range at its own position.
                const char* colon = FindAny(authorityBegin, at, ':');
                uri.user = {offset(authorityBegin), offset(colon)};
                if (colon < at)
                    uri.password = {offset(colon + 1), offset(at)};
                hostBegin = at + 1;
            }

            const char* hostEnd;
            // The brackets are what let an address contain ':'; without them the first ':' would
            // end the host.
            if (hostBegin < authorityEnd && *hostBegin == '[')
            {
                const char* close = FindAny(hostBegin + 1, authorityEnd, ']');
                if (close == authorityEnd)
                    return {};
                if (!IsIPv6Address(hostBegin + 1, close) && !IsIPvFuture(hostBegin + 1, close))
                    return {};
                hostEnd = close + 1;
            }
            else
            {
                hostEnd = FindAny(hostBegin, authorityEnd, ':');
                if (!AllValid(hostBegin, hostEnd, HostChars))
                    return {};
            }
            uri.host = {offset(hostBegin), offset(hostEnd)};

            if (hostEnd < authorityEnd)
            {
                // Matters after a bracketed host, as in "[::1]x"; the other branch stops only at a
                // ':' or at the end of the authority.
                if (*hostEnd != ':')
                    return {};
                const char* digits = hostEnd + 1;
                const long count = authorityEnd - digits;
                // Five digits give at most 99999, so value cannot overflow before the range test
                // below. A lone "0" is allowed, "080" is not.
                if (count < 1 || count > 5 || (count > 1 && *digits == '0'))
                    return {};
                uint32_t value = 0;
                for (const char* d = digits; d < authorityEnd; ++d)
                {
                    if (!IsDigit(*d))
                        return {};
                    value = value * 10 + static_cast<uint32_t>(*d - '0');
                }
                if (value > 65535)
                    return {};
                uri.port = static_cast<uint16_t>(value);
            }
            p = authorityEnd;
        }

        // Path and its segments.
        const char* pathEnd = FindAny(p, end, '?', '#');
        uri.path = {offset(p), offset(pathEnd)};
        if (p < pathEnd)
        {
            // Empty segments are kept: "/" gives one empty segment, and "/a//b" gives "a", "" and
            // "b". An empty path gives none.
            const char* segment = *p == '/' ? p + 1 : p;
            for (;;)
            {
                const char* segmentEnd = FindAny(segment, pathEnd, '/');
                if (!AllValid(segment, segmentEnd, PathChars))
                    return {};
                uri.segments.PushBack(Range{offset(segment), offset(segmentEnd)});
                if (segmentEnd == pathEnd)
                    break;
                segment = segmentEnd + 1;
            }
        }
        p = pathEnd;

        // Query and its parameters.
        if (p < end && *p == '?')
        {
            const char* queryBegin = p + 1;
            const char* queryEnd = FindAny(queryBegin, end, '#');
            if (!AllValid(queryBegin, queryEnd, QueryChars))
                return {};
            uri.query = {offset(queryBegin), offset(queryEnd)};
            for (const char* piece = queryBegin; piece < queryEnd;)
            {
                // Splitting works on the raw bytes, so an escaped "%26" does not separate
                // parameters. "a=1&&b" gives two parameters, since the empty piece is skipped.
                const char* pieceEnd = FindAny(piece, queryEnd, '&');
                if (pieceEnd != piece)
                {
                    // Only the first '=' splits: "a=b=c" has the name "a" and the value "b=c".
                    const char* equals = FindAny(piece, pieceEnd, '=');
                    QueryParameter parameter;
                    parameter.name = {offset(piece), offset(equals)};
                    parameter.value = equals < pieceEnd ? Range{offset(equals + 1), offset(pieceEnd)}
                                                        : Range{offset(pieceEnd), offset(pieceEnd)};
                    uri.parameters.PushBack(parameter);
                }
                piece = pieceEnd + 1;
            }
            p = queryEnd;
        }

        // Fragment.
        if (p < end && *p == '#')
        {
            // A second '#' is refused here, as it belongs to no class.
            if (!AllValid(p + 1, end, QueryChars))
                return {};
            uri.fragment = {offset(p + 1), length};
        }

        // The stored text: the scheme lowered, the rest as it came.
        uri.text.Reserve(length);
        // Without a scheme this is 0: the loop does not run and the whole input is appended
        // unchanged.
        const uint64_t schemeLength = uri.scheme.end;
        // A scheme has no length limit, so it is lowered in chunks: 70 letters go out as 64 and
        // then 6.
        char lowered[64];
        for (uint64_t i = 0; i < schemeLength;)
        {
            uint64_t n = 0;
            for (; n < sizeof lowered && i < schemeLength; ++n, ++i)
            {
                const char c = base[i];
                lowered[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
            }
            uri.text.AppendView(TStringView<UTF8>(lowered, lowered + n));
        }
        uri.text.AppendView(TStringView<UTF8>(base + schemeLength, end));
        return Optional<Uri>(std::move(uri));
    }
}
