#pragma once

// core::Uri: a URI reference split after the generic syntax of RFC 3986. It
// validates the characters of every component, splits the path into segments
// and the query into name/value pairs, and keeps one owned copy of the text
// (scheme lowered) with byte ranges into it. Nothing is decoded or resolved:
// percent-escapes stay as they are.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class Uri
    {
    public:
        // Byte offsets into text, end exclusive. An absent part is {0, 0}; a
        // present but empty part has begin == end at its position.
        struct Range
        {
            uint64_t begin = 0;
            uint64_t end = 0;

            uint64_t Length() const noexcept { return end - begin; }
            bool IsEmpty() const noexcept { return begin == end; }
            friend bool operator==(const Range&, const Range&) = default;
        };

        // A piece of the query split at its first '='; a piece without '=' has
        // an empty value placed at the piece's end.
        struct QueryParameter
        {
            Range name;
            Range value;

            friend bool operator==(const QueryParameter&, const QueryParameter&) = default;
        };

        // Fields in this order; ranges index text, which has the input's length,
        // so they are valid on the caller's text too.
        TString<UTF8> text;       // the input with the scheme's A-Z lowered
        Range scheme;             // without the ':'
        Range authority;          // between "//" and the next '/', '?' or '#'
        Range userinfo;           // the authority's part before its first '@'
        Range user;               // userinfo up to its first ':'
        Range password;           // userinfo after its first ':'
        Range host;               // reg-name, or an IP literal with its brackets
        Optional<uint16_t> port;  // the decimal port when present
        Range path;               // to the first '?' or '#'
        Array<Range> segments;    // the path split at '/', after one leading '/'
        Range query;              // after '?' up to '#'
        Array<QueryParameter> parameters;  // the query split at '&', empty pieces skipped
        Range fragment;           // after '#'

        // The empty reference: no text, every part absent.
        Uri() noexcept = default;
        // Copies the text and each array (sized to its count).
        Uri(const Uri& other);
        // Takes the text and the arrays over; the source is left empty.
        Uri(Uri&& other) noexcept;
        Uri& operator=(const Uri& other);
        Uri& operator=(Uri&& other) noexcept;
        // Frees the parameter and segment arrays, clears the port, frees the text.
        ~Uri();

        // The reference when the text is valid: a scheme (a letter, then
        // letters, digits, '+', '-', '.') with ':' and at least one byte after
        // it, or no scheme and a first byte '/'. Other relative references are
        // refused. Never raises for bad text; raises core::OutOfMemory.
        static Optional<Uri> Parse(TStringView<UTF8> text);

        // Whether the bytes are an IPv6 address of RFC 3986's IPv6address form
        // (an embedded dotted quad allowed, no zone identifier).
        static bool IsIPv6Address(const char* begin, const char* end) noexcept;

        // The text of a part; the empty view for an absent one.
        TStringView<UTF8> View(Range range) const noexcept
        {
            const char* data = text.Data();
            return TStringView<UTF8>(data + range.begin, data + range.end);
        }

    private:
        void ClearParts() noexcept;
    };
}
