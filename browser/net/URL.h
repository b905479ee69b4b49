#pragma once

// browser::URL: a parsed web address after the WHATWG URL Standard, and its
// parser. Every component is ASCII text that is already percent-encoded, so
// the record serialises without further escaping. Parsing works on code
// points; UTF-8 input with malformed sequences reads them as U+FFFD.
//
// The parsers report failure by a false result and leave their output
// untouched; nothing here logs or throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class URL;

    // One row of the special-scheme table; defaultPort is -1 for none.
    struct SpecialScheme
    {
        const char* scheme;
        int32_t defaultPort;
    };

    // "ftp" 21, "file" none, "http" 80, "https" 443, "ws" 80, "wss" 443, in this order.
    extern const SpecialScheme SpecialSchemes[6];

    // The row of a special scheme, or null for any other text (compared exactly).
    const SpecialScheme* FindSpecialScheme(core::StringView scheme) noexcept;

    // The percent-encode sets. Each encodes the C0 controls and everything
    // above U+007E, plus the ASCII characters its comment names.
    enum class PercentEncodeSet : uint8_t
    {
        C0Control = 0,       // nothing more
        Fragment = 1,        // space " < > `
        Query = 2,           // space " # < >
        SpecialQuery = 3,    // as Query, and '
        Path = 4,            // as Query, and ? ^ ` { }
        Userinfo = 5,        // as Path, and / : ; = @ [ \ ] |
        Component = 6,       // as Userinfo, and $ % & + ,
        FormURLEncoded = 7,  // as Component, and ! ' ( ) ~; a space is written "+"
    };

    // The working record of one parse: the basic URL parser's state machine,
    // stepped one code point at a time.
    class URLParser
    {
    public:
        enum class State : uint8_t
        {
            SchemeStart = 0,
            Scheme = 1,
            NoScheme = 2,
            SpecialRelativeOrAuthority = 3,
            PathOrAuthority = 4,
            Relative = 5,
            RelativeSlash = 6,
            SpecialAuthoritySlashes = 7,
            SpecialAuthorityIgnoreSlashes = 8,
            Authority = 9,
            Host = 10,
            Hostname = 11,
            Port = 12,
            File = 13,
            FileSlash = 14,
            FileHost = 15,
            PathStart = 16,
            Path = 17,
            OpaquePath = 18,
            Query = 19,
            Fragment = 20,
        };

        enum class StepResult : uint8_t
        {
            Continue = 0,
            Done = 1,     // the URL is complete (only under a state override)
            Failure = 2,
        };

        // The code point that stands for the end of the input.
        static constexpr uint32_t EndOfInput = 0xFFFFFFFFu;

        URLParser(const core::Array<uint32_t>* input, const URL* base, URL* url) noexcept
            : m_input(input), m_base(base), m_url(url)
        {
        }
        URLParser(const URLParser&) = delete;
        URLParser& operator=(const URLParser&) = delete;

        void SetStateOverride(State state) noexcept
        {
            m_hasStateOverride = true;
            m_stateOverride = state;
            m_state = state;
        }

        // Runs the steps over the whole input; false when a step failed.
        bool Run();

        // One step of the current state over c (EndOfInput at the end).
        StepResult Step(uint32_t c);

    private:
        StepResult SchemeState(uint32_t c);
        StepResult AuthorityState(uint32_t c);
        StepResult HostState(uint32_t c);
        StepResult PortState(uint32_t c);
        StepResult FileState(uint32_t c);
        StepResult FileHostState(uint32_t c);
        StepResult PathState(uint32_t c);

        // Caches whether the URL's scheme is special and whether it is "file";
        // called wherever the scheme changes.
        void NoteScheme() noexcept;
        // The code point k places after the pointer, or EndOfInput.
        uint32_t Peek(int64_t k) const noexcept;
        // Whether the code points from the pointer on start with a Windows drive letter.
        bool RemainingStartsWithDriveLetter() const noexcept;
        bool ParseBufferAsHost(bool opaque, core::String& host) const;

        const core::Array<uint32_t>* m_input;
        const URL* m_base;
        URL* m_url;
        bool m_hasStateOverride = false;
        State m_stateOverride = State::SchemeStart;
        State m_state = State::SchemeStart;
        int64_t m_pointer = 0;
        core::Array<uint32_t> m_buffer;
        bool m_atSignSeen = false;
        bool m_insideBrackets = false;
        bool m_passwordTokenSeen = false;
        bool m_special = false;
        bool m_file = false;
    };

    class URL
    {
    public:
        // The kinds read by GetComponent and written by SetComponent.
        enum class Component : uint32_t
        {
            Href = 0,
            Origin = 1,
            Protocol = 2,
            Username = 3,
            Password = 4,
            Host = 5,
            Hostname = 6,
            Port = 7,
            Pathname = 8,
            Search = 9,
            Hash = 10,
        };

        core::String scheme;    // ASCII, lower case, without the ":"
        core::String username;  // empty when absent
        core::String password;  // empty when absent
        // Absent (null host) or serialised: an ASCII domain, a dotted IPv4
        // address, an IPv6 address in brackets, an opaque host, or the empty host.
        core::Optional<core::String> host;
        // Absent when not given or equal to the scheme's default port.
        core::Optional<uint16_t> port;
        // The path segments without "/"; with hasOpaquePath exactly one
        // element, the opaque path text.
        core::Array<core::String> path;
        bool hasOpaquePath = false;
        core::Optional<core::String> query;     // without the "?"
        core::Optional<core::String> fragment;  // without the "#"

        URL() noexcept = default;
        URL(const URL&) = default;
        URL& operator=(const URL&) = default;
        URL(URL&& other) noexcept { MoveAssign(static_cast<URL&&>(other)); }
        URL& operator=(URL&& other) noexcept
        {
            MoveAssign(static_cast<URL&&>(other));
            return *this;
        }
        ~URL() = default;

        // Every field moves into this record; the source's strings and path
        // are left empty, its optionals absent and its flag clear.
        void MoveAssign(URL&& source) noexcept;

        // Parses input against base (null for none). On success the record
        // goes to *output and the result is true; on failure *output is untouched.
        static bool Parse(core::StringView input, const URL* base, URL* output);
        // The same through the parser's states alone, without the shortcut Parse takes for the
        // common forms (for tests that hold the two to one answer).
        static bool ParseWithFullParser(core::StringView input, const URL* base, URL* output);
        // Parses input onto url in place, starting in (and overriding with)
        // the given state; no base and no trimming. False when a step failed;
        // what was written before the failure stays written.
        static bool ParseWithStateOverride(core::StringView input, URL& url, URLParser::State state);

        bool IsSpecial() const noexcept;
        // The standard's path shortening; a file URL's lone drive letter stays.
        void ShortenPath() noexcept;
        // The default port of the scheme, or -1.
        int32_t DefaultPort() const noexcept;

        // "/" before every segment, or the opaque path text.
        core::String SerializePath() const;
        // The href, with or without the fragment.
        core::String Serialize(bool excludeFragment = false) const;
        // The origin, or "null" for an opaque origin.
        core::String SerializeOrigin() const;

        core::String GetComponent(Component kind) const;
        // False only for an Href that does not parse; every other setter
        // answers true, also when it changed nothing.
        bool SetComponent(Component kind, core::StringView value);

        friend bool operator==(const URL&, const URL&) = default;
    };

    // The code points of the text (malformed UTF-8 as U+FFFD); with trim,
    // leading and trailing C0 controls and spaces go; tabs and line breaks
    // go wherever they stand.
    core::Array<uint32_t> PrepareURLInput(core::StringView text, bool trim);

    // Appends one code point: percent-encoded ("%XX" per UTF-8 byte) when it
    // is in the set, else as it is; a space in FormURLEncoded becomes "+".
    void AppendPercentEncoded(core::String& out, uint32_t codePoint, PercentEncodeSet set);
    // AppendPercentEncoded for each of count code points, appended in chunks.
    void AppendPercentEncoded(core::String& out, const uint32_t* codePoints, uint64_t count, PercentEncodeSet set);
    // Whether the code point is in the set.
    bool InPercentEncodeSet(uint32_t codePoint, PercentEncodeSet set) noexcept;

    // "%" and two hexadecimal digits (either case) become that byte; every
    // other byte is copied.
    core::String PercentDecode(core::StringView bytes);

    // "..", ".%2e", "%2e." or "%2e%2e" (ASCII case-insensitive).
    bool IsDoubleDotSegment(core::StringView segment) noexcept;
    // "." or "%2e" (ASCII case-insensitive).
    bool IsSingleDotSegment(core::StringView segment) noexcept;

    // Name/value text of application/x-www-form-urlencoded: the pairs are
    // appended in order.
    void ParseFormURLEncoded(core::StringView bytes, core::StringPairArray& pairs);
    // Every code point percent-encoded in the FormURLEncoded set.
    core::String FormURLEncode(core::StringView text);
    // "name=value" pairs joined by "&", each side form-encoded.
    core::String SerializeFormURLEncoded(const core::StringPairArray& pairs);

    // Whether the text parses without a base with the scheme "javascript".
    bool IsJavaScriptURL(core::StringView text);
    // The script of a javascript: URL (percent-decoded, UTF-8 with U+FFFD
    // replacement), or the empty string for any other text.
    core::String JavaScriptURLSource(core::StringView text);
}
