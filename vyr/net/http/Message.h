#pragma once

// The HTTP/1.1 wire format of the framework's client: the request record and
// the writer of its head, the response record, and the response parser that
// reads a response byte by byte (or in runs of body bytes), decides how the
// body is framed and collects or forwards it. Nothing here does input or
// output; the client (vyr/net/http/Client.h) owns one parser per connection.
//
// Header names are matched without regard to ASCII case: a response keeps
// each name as CanonicalizeHeaderName made it the first time it arrived, and
// GetHeader finds it under any spelling.

#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/OrderedHashMap.h"
#include "core/String.h"
#include "core/Uri.h"

#include <cstdint>

namespace vyr::net::http
{
    enum class Method : uint8_t
    {
        Options = 0,
        Get = 1,
        Head = 2,
        Post = 3,
        Put = 4,
        Delete = 5,
        Trace = 6,
        Connect = 7,
        MSearch = 8,
    };

    // The method's name ("GET", "M-SEARCH"); "(unknown)" for any other value.
    core::StringView MethodName(Method method) noexcept;
    // Exact, case-sensitive match with one of the nine names.
    core::Optional<Method> ParseMethod(core::StringView text) noexcept;

    // Upper-cases, in place, the first code point and every one after a "-"
    // when it is an ASCII lower-case letter; everything else stays.
    void CanonicalizeHeaderName(core::String& name) noexcept;

    // Whether two header names (or tokens) are equal ignoring ASCII case.
    bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept;

    struct Request
    {
        Method method = Method::Get;
        // The target; the writer reads its host, port, path and query, the
        // client also its scheme.
        core::Uri uri;
        // One value per name, names as the caller gives them, written in the order they were
        // first set: the order of a request's header list is part of what its sender asked for.
        core::OrderedHashMap<core::String, core::String> headers;
        core::Array<uint8_t> body;

        Request() = default;

        // The request line and header block, ending with the empty line; the
        // body is not included.
        core::String WriteHead() const;
    };

    struct Response
    {
        uint32_t status = 200;
        core::String reason;
        // The whole body, unless a body sink took it.
        core::Array<uint8_t> body;
        // Canonicalised name to value; repeated headers arrive joined with ",".
        core::HashMap<core::String, core::String> headers;
        // The same headers as the server sent them: names as received, in
        // received order, each repeat a pair of its own. SetHeader does not
        // touch it.
        core::StringPairArray headerList;

        Response() = default;

        // The value of the header of that name, compared without ASCII case;
        // the view points into this response's own value string.
        core::Optional<core::StringView> GetHeader(core::StringView name) const;
        // Inserts the header or replaces the value of the one already present
        // under any spelling of its name (which it keeps).
        void SetHeader(core::StringView name, core::StringView value);

        // The stored name of the header, found without regard to case; null
        // when it is absent.
        const core::String* FindHeaderName(core::StringView name) const;
    };

    enum class BodyFraming : uint32_t
    {
        None = 0,               // no body: the message ends with the header block
        ContentLength = 1,
        Chunked = 2,
        ChunkedWithLength = 3,  // chunked, with a Content-Length that caps the total
        UntilClose = 4,         // no length given: the body runs to the closing of the connection
    };

    enum class ParserState : uint32_t
    {
        ProtocolStart = 0,
        Protocol = 1,
        MajorStart = 2,
        Major = 3,
        MinorStart = 4,
        MinorZeros = 5,
        Minor = 6,
        StatusStart = 7,
        Status = 8,
        ReasonStart = 9,
        Reason = 10,
        StatusLineLF = 11,
        HeaderLineStart = 12,
        HeaderName = 13,
        HeaderValueStart = 14,
        HeaderValue = 15,
        HeaderValueSpace = 16,
        HeaderLineLF = 17,
        HeadEndLF = 18,
        BodyStart = 19,
        Body = 20,
        ChunkSizeStart = 21,
        ChunkSizeZeros = 22,
        ChunkSize = 23,
        ChunkSizeLF = 24,
        ChunkData = 25,
        ChunkDataCR = 26,
        ChunkDataLF = 27,
        LastChunkLF = 28,
        TrailerStart = 29,
        FinalLF = 30,
        Complete = 31,
        Aborted = 32,
        Failed = 33,
        // Body bytes up to the closing of the connection (BodyFraming::UntilClose).
        BodyUntilClose = 34,
        // A chunk extension after a chunk size, skipped up to its CR.
        ChunkExtension = 35,
        // A trailer field line, read and dropped up to its CR.
        TrailerLine = 36,
        TrailerLineLF = 37,
    };

    using BodySink = core::Function<bool(const Response*, const unsigned char*, uint64_t)>;

    // Which of the parser's size limits a response passed, when one made it fail.
    enum class HeadLimit : uint8_t
    {
        None = 0,
        // The status line and header lines together (or the trailer section).
        HeadSize = 1,
        Reason = 2,
        HeaderName = 3,
        HeaderValue = 4,
    };

    class ResponseParser
    {
    public:
        // The most bytes reserved in the body array before they arrive,
        // whatever length the response claims; beyond it the array grows by
        // doubling as the bytes come in.
        static constexpr uint64_t MaximumReservationAhead = uint64_t(1) << 20;

        ResponseParser() { Reset(); }

        // Back to the start of a response; the four limits stay.
        void Reset();

        // Advances the state machine by one byte. Raises core::Exception in
        // the states Complete, Aborted and Failed.
        void Feed(uint8_t byte);

        // Feeds bytes as the client does: the head and the chunk framing byte
        // by byte, runs of body bytes at once. Stops after the byte that
        // completed the header block of a final response, and at Complete,
        // Aborted or Failed. Returns the bytes taken.
        uint64_t FeedRun(const uint8_t* data, uint64_t length);

        // Counts the run as body and appends it to the response body, or hands
        // it to the sink (false from the sink: state Aborted).
        void AppendBody(const uint8_t* data, uint64_t length);

        // The connection has closed: a body that runs to the close is
        // complete. True when the response is complete (now or before).
        bool FinishAtClose() noexcept;

        // Framing and headers of a response to a HEAD request: no body,
        // whatever the headers say. Set after Reset.
        void SetHeadRequest(bool head) noexcept { m_headRequest = head; }
        void SetBodySink(BodySink* sink) noexcept { m_bodySink = sink; }

        // The limits; the client sets 32768, 1024, 256 and 8192.
        uint32_t maximumHeadSize = 32768;
        uint32_t maximumReasonLength = 1024;
        uint32_t maximumHeaderNameLength = 256;
        uint32_t maximumHeaderValueLength = 8192;

        ParserState State() const noexcept { return m_state; }
        // Puts the parser in a state; for owners that take body runs themselves.
        void SetState(ParserState state) noexcept { m_state = state; }
        bool IsFinished() const noexcept
        {
            return m_state == ParserState::Complete || m_state == ParserState::Aborted ||
                   m_state == ParserState::Failed;
        }
        bool HeadersComplete() const noexcept { return m_headersComplete; }
        // Empty while there is no error.
        core::StringView ErrorMessage() const noexcept { return m_errorMessage; }
        uint32_t ErrorStatus() const noexcept { return m_errorStatus; }
        // The limit the failure was about; None for any other failure, and while there is none.
        HeadLimit ExceededLimit() const noexcept { return m_exceededLimit; }
        uint32_t MajorVersion() const noexcept { return m_majorVersion; }
        uint32_t MinorVersion() const noexcept { return m_minorVersion; }
        BodyFraming Framing() const noexcept { return m_framing; }
        uint64_t ContentLength() const noexcept { return m_contentLength; }
        uint64_t ChunkRemaining() const noexcept { return m_chunkRemaining; }
        uint64_t BodyReceived() const noexcept { return m_bodyReceived; }
        // Whether the connection may carry another request after this
        // response: not when the body ran to the close, the protocol was
        // switched, the peer asked to close (Connection: close, or HTTP/1.0
        // without keep-alive), or the response had both a Transfer-Encoding
        // and a Content-Length. Valid once the header block is complete.
        bool KeepAlive() const noexcept { return m_keepAlive; }

        const Response& GetResponse() const noexcept { return m_response; }
        Response& GetResponse() noexcept { return m_response; }

    private:
        void Fail(const char* message, uint32_t status) noexcept;
        // A header line has ended at its CR (its LF is awaited) or at a bare LF. The field is
        // stored once the next line shows it is not folded on (StoreHeader).
        void EndHeaderLine(bool bareLF);
        void StoreHeader();
        // Forgets the blanks read after a value's last byte (they end up in it only when another
        // value byte follows).
        void DropBlanks() noexcept;
        // The first byte of a token, then the state that reads the rest of it.
        void BeginToken(uint8_t c, ParserState next);
        // Another byte of the token while it is shorter than the limit; past it the parser fails.
        void AppendCapped(uint8_t c, uint64_t limit, const char* message, uint32_t status, HeadLimit which);
        void FailAtLimit(const char* message, uint32_t status, HeadLimit which) noexcept;
        // A state that takes exactly one byte (a line's CR or LF); any other fails with 400.
        void ExpectByte(uint8_t c, uint8_t wanted, ParserState next, const char* message) noexcept;
        // Decides the framing at the end of a final response's head; false
        // when it failed the parser.
        bool DetermineFraming();
        void HeadComplete();
        // A chunk size has ended (at CR or at the start of an extension).
        bool EndChunkSize();
        void GrowChunkedReservation(uint64_t total);
        // Enters a Content-Length body, reserving for it (up to MaximumReservationAhead) unless a
        // sink takes the bytes.
        void StartBody();

        ParserState m_state = ParserState::ProtocolStart;
        int32_t m_headBytes = 0;
        core::String m_token;
        // The blanks read since the header value's last byte, and whether they are a fold's one
        // space (further blanks of the continuation line are not collected).
        core::String m_blanks;
        bool m_foldedBlank = false;
        core::String m_headerName;
        core::StringView m_errorMessage;
        uint32_t m_errorStatus = 200;
        HeadLimit m_exceededLimit = HeadLimit::None;
        uint32_t m_majorVersion = 0;
        uint32_t m_minorVersion = 0;
        BodyFraming m_framing = BodyFraming::None;
        uint64_t m_contentLength = 0;
        bool m_headersComplete = false;
        // A header line has ended and its field (m_headerName, m_token) is not yet stored.
        bool m_headerPending = false;
        bool m_headRequest = false;
        bool m_keepAlive = true;
        uint64_t m_chunkRemaining = 0;
        uint64_t m_bodyReceived = 0;
        uint64_t m_bodyReserved = 0;
        // Bytes of the trailer section read so far.
        uint64_t m_trailerBytes = 0;
        BodySink* m_bodySink = nullptr;
        Response m_response;
    };
}
