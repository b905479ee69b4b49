/*
 * Turns the bytes of an HTTP/1.x response into a Response, one state transition at a time, and
 * stops at the last byte that belongs to it. Feed is the state machine for single bytes; FeedRun
 * drives it and moves body data in whole runs instead. Head text gathers in m_token until a
 * delimiter shows what it was, and the blank line after the headers leads through HeadComplete to
 * DetermineFraming, which picks how the body's end is found. Body bytes pass through AppendBody
 * into the response or to the sink. Reset has to come before another response, because a finished
 * parser accepts no more bytes.
 */
#include "vyr/net/http/Message.h"

#include "core/Exception.h"

using namespace core::literals;

namespace vyr::net::http
{
    namespace
    {
        // The token characters of HTTP (RFC 9110).
        constexpr bool IsTokenCharacter(uint8_t c) noexcept
        {
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                return true;
            // Separators such as the colon and the blank fall to the default, so they end or break
            // a name and never become part of it.
            switch (c)
            {
            case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
            case '^': case '_': case '`': case '|': case '~':
                return true;
            default:
                return false;
            }
        }
        // Any byte but NUL, the line breaks and the blanks (which the states handle): control
        // bytes are taken into the value, for the header's own reader to judge (a cookie holding
        // one is dropped alone, not its whole response).
        constexpr bool IsValueByte(uint8_t c) noexcept { return c != 0 && c != '\r' && c != '\n' && c != ' ' && c != '\t'; }
        // Takes the tab, printable ASCII and bytes from 128 up. CR, LF and the other control
        // bytes, 127 included, are left out, so a line break ends the reason and the rest fail it.
        constexpr bool IsReasonByte(uint8_t c) noexcept { return c == '\t' || (c >= 32 && c <= 126) || c >= 128; }
        constexpr bool IsDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
        // Gives 0 to 15 for a hexadecimal digit of either case and -1 for other bytes. The chunk
        // states use the sign as their test for a digit, so the failure value has to stay
        // negative.
        constexpr int HexValue(uint8_t c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        }
        constexpr bool IsBlank(uint8_t c) noexcept { return c == ' ' || c == '\t'; }

        // Bytes of 128 and above are collected as they are, not as code points.
        inline void AppendByte(core::String& text, uint8_t c)
        {
            const char byte = static_cast<char>(c);
            text.AppendView(core::StringView(&byte, &byte + 1));
        }

        // A run of decimal digits as a number; a value past 32 bits reads as
        // the largest, which every check then refuses.
        uint32_t DecimalSaturated(core::StringView digits) noexcept
        {
            // The digits have been checked by the states that collected them. Returning as soon as
            // the value passes 32 bits also keeps the 64-bit sum from overflowing, however long
            // the run is: "4294967296" gives 4294967295. An empty run gives 0.
            uint64_t value = 0;
            for (char c : digits)
            {
                value = value * 10 + static_cast<uint64_t>(c - '0');
                if (value > UINT32_MAX)
                    return UINT32_MAX;
            }
            return static_cast<uint32_t>(value);
        }

        // Whether the comma-separated list holds the token, compared without case.
        bool ListHasToken(core::StringView list, core::StringView token) noexcept
        {
            const char* cursor = list.Begin();
            while (cursor <= list.End())
            {
                // Each pass cuts one item at the next comma and trims the blanks around it. In
                // "Upgrade, Keep-Alive" the second item is trimmed to "Keep-Alive" and matches
                // "keep-alive", while a longer word that merely contains the token does not match.
                const char* end = cursor;
                while (end != list.End() && *end != ',')
                    ++end;
                const char* first = cursor;
                const char* last = end;
                while (first != last && IsBlank(static_cast<uint8_t>(*first)))
                    ++first;
                while (last != first && IsBlank(static_cast<uint8_t>(last[-1])))
                    --last;
                if (EqualsIgnoringAsciiCase(core::StringView(first, last), token))
                    return true;
                // The end is tested here because stepping past it would put the cursor beyond the
                // list. A trailing comma leaves one last empty item, which is compared like the
                // others.
                if (end == list.End())
                    break;
                cursor = end + 1;
            }
            return false;
        }
    }

    // Returns the parser to the start of a status line. The head-request flag and the body sink
    // are cleared too, so both must be set after this call and not before it.
    void ResponseParser::Reset()
    {
        m_state = ParserState::ProtocolStart;
        m_headBytes = 0;
        m_token.Clear();
        m_blanks.Clear();
        m_foldedBlank = false;
        m_headerName.Clear();
        m_errorMessage = core::StringView();
        // 200 stands for no error until Fail replaces it.
        m_errorStatus = 200;
        m_exceededLimit = HeadLimit::None;
        m_majorVersion = 0;
        m_minorVersion = 0;
        m_framing = BodyFraming::None;
        m_contentLength = 0;
        m_headersComplete = false;
        m_headerPending = false;
        m_headRequest = false;
        m_keepAlive = true;
        m_chunkRemaining = 0;
        m_bodyReceived = 0;
        m_bodyReserved = 0;
        m_trailerBytes = 0;
        m_bodySink = nullptr;
        m_response = Response();
    }

    // Ends the parse for good. The message is kept as a view, so it has to outlive the parser; the
    // callers here pass string literals. Keep-alive goes off because after a failure nobody knows
    // where the next response would begin on the connection.
    void ResponseParser::Fail(const char* message, uint32_t status) noexcept
    {
        m_state = ParserState::Failed;
        m_errorMessage = core::StringView(message);
        m_errorStatus = status;
        m_keepAlive = false;
    }

    // Only marks the field as pending, with its name and value left in m_headerName and m_token.
    // The next line may still continue the value, so StoreHeader waits for that line's first byte.
    // The flag is needed because an empty value leaves m_token empty as well.
    void ResponseParser::EndHeaderLine(bool bareLF)
    {
        m_headerPending = true;
        m_state = bareLF ? ParserState::HeaderLineStart : ParserState::HeaderLineLF;
    }

    // Files the pending field twice: headerList gets an entry for each field as it arrived, while
    // headers holds one value per name. Two Vary fields with "a" and "b" become two list entries
    // and the single value "a,b".
    void ResponseParser::StoreHeader()
    {
        m_headerPending = false;
        Response& response = m_response;
        response.headerList.PushBack(core::StringPair{m_headerName, m_token});
        // The name found is the spelling already stored, and the lookup uses that one, so a repeat
        // is joined to the first field's value.
        if (const core::String* stored = response.FindHeaderName(m_headerName.View()))
        {
            core::String& value = *response.headers.Find(stored->View());
            value.AppendView(","_sv);
            value.Append(m_token);
        }
        else
            response.SetHeader(m_headerName.View(), m_token.View());
        // Both must be empty before the next name begins, because BeginToken appends and does not
        // clear.
        m_token.Clear();
        m_headerName.Clear();
    }

    // The flag describes what m_blanks holds, so the two are cleared together. A flag left set
    // would make the next run of blanks inside a value lose its bytes.
    void ResponseParser::DropBlanks() noexcept
    {
        m_blanks.Clear();
        m_foldedBlank = false;
    }

    // Appends to m_token without clearing it. At the start of a token the caller has to have
    // emptied it; the return from blanks to a header value relies on the earlier text staying in
    // place. No length limit is checked here.
    void ResponseParser::BeginToken(uint8_t c, ParserState next)
    {
        AppendByte(m_token, c);
        m_state = next;
    }

    // The token may grow to exactly the limit; the byte after that fails the parse and is not
    // stored.
    void ResponseParser::AppendCapped(uint8_t c, uint64_t limit, const char* message, uint32_t status,
                                      HeadLimit which)
    {
        if (m_token.Length() < limit)
            AppendByte(m_token, c);
        else
            FailAtLimit(message, status, which);
    }

    // Fail knows nothing of limits, so the one that was exceeded is recorded separately and can be
    // told apart from malformed input with the same status.
    void ResponseParser::FailAtLimit(const char* message, uint32_t status, HeadLimit which) noexcept
    {
        Fail(message, status);
        m_exceededLimit = which;
    }

    void ResponseParser::ExpectByte(uint8_t c, uint8_t wanted, ParserState next, const char* message) noexcept
    {
        if (c == wanted)
            m_state = next;
        else
            Fail(message, 400);
    }

    // Decides from the complete head how the body ends and whether the connection can carry
    // another request. Returns false after calling Fail, and the caller must then leave the state
    // alone.
    bool ResponseParser::DetermineFraming()
    {
        const uint32_t status = m_response.status;
        const core::Optional<core::StringView> connection = m_response.GetHeader("Connection"_sv);
        // HTTP/1.0 closes unless the server says keep-alive; HTTP/1.1 stays open unless it says
        // close. The code below only ever turns the flag off, so this default has to be set first.
        if (m_minorVersion == 0)
            m_keepAlive = connection.HasValue() && ListHasToken(*connection, "keep-alive"_sv);
        else
            m_keepAlive = !(connection.HasValue() && ListHasToken(*connection, "close"_sv));

        // These never carry a body, whatever their headers say; a switched
        // protocol leaves the connection to the new protocol.
        if (m_headRequest || status == 204 || status == 304 || (status >= 100 && status < 200))
        {
            // Returning here also means that a Content-Length in such a response is not even
            // parsed: the answer to a HEAD request may give the size of a body that does not
            // follow.
            m_framing = BodyFraming::None;
            if (status == 101)
                m_keepAlive = false;
            return true;
        }

        const core::Optional<core::StringView> length = m_response.GetHeader("Content-Length"_sv);
        const core::Optional<core::StringView> coding = m_response.GetHeader("Transfer-Encoding"_sv);
        // The whole value must match one coding, so a list such as "gzip, chunked" is refused
        // below. With neither header, only the close of the connection can mark the end of the
        // body.
        if (!coding.HasValue())
            m_framing = length.HasValue() ? BodyFraming::ContentLength : BodyFraming::UntilClose;
        else if (EqualsIgnoringAsciiCase(*coding, "chunked"_sv))
        {
            m_framing = length.HasValue() ? BodyFraming::ChunkedWithLength : BodyFraming::Chunked;
            // Both framings at once is how requests get smuggled: the
            // connection is not trusted with another request.
            if (length.HasValue())
                m_keepAlive = false;
        }
        else if (EqualsIgnoringAsciiCase(*coding, "identity"_sv))
        {
            if (!length.HasValue())
            {
                Fail("length header is missing", 411);
                return false;
            }
            m_framing = BodyFraming::ContentLength;
        }
        else
        {
            Fail("unsupported transfer encoding", 400);
            return false;
        }
        // The close is the end marker, so nothing can follow on this connection.
        if (m_framing == BodyFraming::UntilClose)
            m_keepAlive = false;

        if (length.HasValue())
        {
            const core::StringView text = *length;
            const auto* cursor = reinterpret_cast<const uint8_t*>(text.Begin());
            const auto* end = reinterpret_cast<const uint8_t*>(text.End());
            // The value must start with a digit and have no leading zero: "0" passes, while an
            // empty value, "+5" and "05" are refused.
            if (cursor == end || !IsDigit(*cursor) || (*cursor == '0' && end - cursor > 1 && IsDigit(cursor[1])))
            {
                Fail("crap in content length", 400);
                return false;
            }
            uint64_t value = 0;
            int digits = 0;
            for (; cursor != end && IsDigit(*cursor); ++cursor, ++digits)
            {
                const uint64_t digit = *cursor - '0';
                // At most 20 digits fit in 64 bits, and the 20th is checked before it is added.
                // For 18446744073709551616 the value so far is 1844674407370955161 and (UINT64_MAX
                // - 6) / 10 is 1844674407370955160, so it is refused before the multiplication
                // could wrap.
                if (digits >= 20 || (digits == 19 && (value > (UINT64_MAX - digit) / 10)))
                {
                    Fail("crap in content length", 400);
                    return false;
                }
                value = value * 10 + digit;
            }
            // The digits must reach the end of the value, so a joined value such as "5,5" stops at
            // the comma and is refused, even though both lengths agree.
            if (cursor != end)
            {
                Fail("crap after content length", 400);
                return false;
            }
            // The largest length accepted is 9223372036854775807, which still fits in a signed
            // 64-bit number.
            if (value >= (uint64_t(1) << 63))
            {
                Fail("content length beyond max limit", 413);
                return false;
            }
            m_contentLength = value;
            // The body states complete only after taking a byte, so a length of 0 has to finish
            // with the head. A chunked body with a length of 0 keeps its framing, since its last
            // chunk still has to be read.
            if (value == 0 && m_framing == BodyFraming::ContentLength)
                m_framing = BodyFraming::None;
        }
        return true;
    }

    // Runs on the line feed of the blank line, when the last field has been stored. It either
    // starts over for the next head or picks the first body state.
    void ResponseParser::HeadComplete()
    {
        const uint32_t status = m_response.status;
        if (status >= 100 && status < 200 && status != 101)
        {
            // An interim response (100 Continue, 103 Early Hints): the final
            // response follows on the same connection. Its head still counts
            // against the head limit, so a flood of them ends.
            m_response = Response();
            // The parser's other fields stay as they are: m_headersComplete is still false, so
            // FeedRun reads on into the next head without returning. Status 101 does not come this
            // way and is treated as final.
            m_token.Clear();
            m_headerName.Clear();
            m_majorVersion = 0;
            m_minorVersion = 0;
            m_state = ParserState::ProtocolStart;
            return;
        }
        // Set before the framing is known, so it is true even when DetermineFraming fails. FeedRun
        // returns on this change in both cases.
        m_headersComplete = true;
        if (!DetermineFraming())
            return;
        switch (m_framing)
        {
        case BodyFraming::None:
            m_state = ParserState::Complete;
            break;
        case BodyFraming::ContentLength:
            m_state = ParserState::BodyStart;
            break;
        case BodyFraming::Chunked:
        case BodyFraming::ChunkedWithLength:
            m_state = ParserState::ChunkSizeStart;
            break;
        case BodyFraming::UntilClose:
            m_state = ParserState::BodyUntilClose;
            break;
        }
    }

    // Makes room for a body of the given total, at least doubling the last reservation so that
    // many small chunks do not each cause a reallocation. With 1000 bytes reserved and received, a
    // chunk of 200 asks for 1200 and 2000 are reserved. With a sink nothing is stored, so nothing
    // is reserved.
    void ResponseParser::GrowChunkedReservation(uint64_t total)
    {
        if (m_bodySink != nullptr || m_bodyReserved >= total)
            return;
        uint64_t target = m_bodyReserved > UINT64_MAX / 2 ? UINT64_MAX : m_bodyReserved * 2;
        if (target < total)
            target = total;
        // A chunk size is only a claim: reserve no further ahead of the bytes
        // that have actually arrived than the reservation limit (or doubling
        // what has arrived, whichever is more).
        const uint64_t received = m_bodyReceived;
        uint64_t ahead = received > UINT64_MAX / 2 ? UINT64_MAX : received * 2;
        if (ahead < received + MaximumReservationAhead)
            ahead = received + MaximumReservationAhead;
        if (target > ahead)
            target = ahead;
        // A Content-Length sent beside the chunks is an upper bound for the body, so doubling past
        // it would be wasted.
        if (m_framing == BodyFraming::ChunkedWithLength && target > m_contentLength)
            target = m_contentLength;
        if (target > m_bodyReserved)
        {
            m_response.body.Reserve(target);
            m_bodyReserved = target;
        }
    }

    // Turns the collected digits into m_chunkRemaining and checks the new total. On false the
    // parser has already failed, and the caller must not set another state.
    bool ResponseParser::EndChunkSize()
    {
        // 1 to 16 hexadecimal digits; none (only zeros) is the last chunk.
        if (m_token.Length() > 16)
        {
            Fail("invalid chunk length", 400);
            return false;
        }
        uint64_t size = 0;
        // Each digit adds four bits, so "1a" goes from 1 to 26, and 16 digits fill the 64 bits
        // without losing any. Leading zeros never enter the token and do not count towards the 16.
        for (char c : m_token)
            size = (size << 4) | static_cast<uint64_t>(HexValue(static_cast<uint8_t>(c)));
        m_token.Clear();
        m_chunkRemaining = size;
        if (size == 0)
            return true;
        // The sum may wrap, which shows as a total below what was received: 10 bytes plus a chunk
        // of 2^64 - 5 gives 5. The check must precede the reservation, which relies on a true
        // total.
        const uint64_t total = m_bodyReceived + size;
        if (total < m_bodyReceived || (m_framing == BodyFraming::ChunkedWithLength && total > m_contentLength))
        {
            Fail("overlong chunked body", 400);
            return false;
        }
        GrowChunkedReservation(total);
        return true;
    }

    // Every body byte passes through here, whatever the framing. A sink that returns false moves
    // the parser to Aborted, so callers must check that their own state still holds before they
    // advance it; otherwise they would overwrite the abort.
    void ResponseParser::AppendBody(const uint8_t* data, uint64_t length)
    {
        // Counted before the sink is called, so the count already includes these bytes and is kept
        // for sinks too.
        m_bodyReceived += length;
        if (m_bodySink == nullptr)
        {
            core::Array<uint8_t>& body = m_response.body;
            body.InsertRange(body.Data() + body.Count(), data, data + length);
            return;
        }
        if (!(*m_bodySink)(&m_response, data, length))
            m_state = ParserState::Aborted;
    }

    // Runs once, at the first body byte. The announced length is only a claim, so the reservation
    // is capped and a larger body grows as its data arrives.
    void ResponseParser::StartBody()
    {
        if (m_bodySink == nullptr)
        {
            const uint64_t reserve = m_contentLength < MaximumReservationAhead ? m_contentLength : MaximumReservationAhead;
            m_response.body.Reserve(reserve);
            m_bodyReserved = reserve;
        }
        m_state = ParserState::Body;
    }

    // For the moment the peer closes the connection. Only a body that is read until the close ends
    // properly this way; in an unfinished head, a counted body or a chunk, the result is false and
    // the response was cut short.
    bool ResponseParser::FinishAtClose() noexcept
    {
        if (m_state == ParserState::BodyUntilClose)
            m_state = ParserState::Complete;
        return m_state == ParserState::Complete;
    }

    void ResponseParser::Feed(uint8_t c)
    {
        // The order of the enum matters: states declared before BodyStart belong to the head and
        // their bytes are counted. A new head state has to be placed before it, or its bytes would
        // escape the limit.
        if (m_state < ParserState::BodyStart)
        {
            if (++m_headBytes >= static_cast<int64_t>(maximumHeadSize))
            {
                FailAtLimit("headers too large", 413, HeadLimit::HeadSize);
                return;
            }
        }
        switch (m_state)
        {
        case ParserState::ProtocolStart:
            if (c >= 'A' && c <= 'Z')
                BeginToken(c, ParserState::Protocol);
            else
                Fail("crap in protocol name", 400);
            break;
        case ParserState::Protocol:
            if (c >= 'A' && c <= 'Z')
                AppendByte(m_token, c);
            else if (c == '/')
            {
                // The name is compared only at the slash and with exact case.
                if (!m_token.View().Equals("HTTP"_sv))
                {
                    Fail("crap as protocol", 400);
                    break;
                }
                m_token.Clear();
                m_state = ParserState::MajorStart;
            }
            else
                Fail("crap in protocol", 400);
            break;
        case ParserState::MajorStart:
            // Leading zeros are skipped by staying in this state, so "01" reads as 1. A major
            // version of zeros alone fails at the dot.
            if (c >= '1' && c <= '9')
                BeginToken(c, ParserState::Major);
            else if (c != '0')
                Fail("crap in protocol version", 400);
            break;
        case ParserState::Major:
            if (IsDigit(c))
                AppendByte(m_token, c);
            else if (c == '.')
            {
                m_majorVersion = DecimalSaturated(m_token.View());
                m_token.Clear();
                m_state = ParserState::MinorStart;
            }
            else
                Fail("crap in protocol version", 400);
            break;
        case ParserState::MinorStart:
            if (c >= '1' && c <= '9')
                BeginToken(c, ParserState::Minor);
            else if (c == '0')
                m_state = ParserState::MinorZeros;
            else
                Fail("crap in protocol version", 400);
            break;
        case ParserState::MinorZeros:
            if (c >= '1' && c <= '9')
                BeginToken(c, ParserState::Minor);
            else if (c == ' ')
            {
                m_minorVersion = 0;
                if (m_majorVersion == 1)
                    m_state = ParserState::StatusStart;
                else
                    Fail("unsupported http version", 505);
            }
            else if (c != '0')
                Fail("crap after protocol version", 400);
            break;
        case ParserState::Minor:
            if (IsDigit(c))
                AppendByte(m_token, c);
            else if (c == ' ')
            {
                m_minorVersion = DecimalSaturated(m_token.View());
                m_token.Clear();
                // Versions 1.0 and 1.1 are the ones accepted. "1.2" and "2.0" are well formed but
                // get 505, where malformed text gets 400.
                if (m_majorVersion == 1 && m_minorVersion <= 1)
                    m_state = ParserState::StatusStart;
                else
                    Fail("unsupported http version", 505);
            }
            else
                Fail("crap in protocol version", 400);
            break;
        case ParserState::StatusStart:
            if (c >= '1' && c <= '9')
                BeginToken(c, ParserState::Status);
            else
                Fail("crap status code", 400);
            break;
        case ParserState::Status:
            if (IsDigit(c))
                AppendByte(m_token, c);
            else if (c == ' ')
            {
                const uint32_t status = DecimalSaturated(m_token.View());
                // An overlong code has been saturated to a huge number, so this range check
                // refuses it as well.
                if (status < 100 || status > 999)
                {
                    Fail("invalid code", 400);
                    break;
                }
                m_response.status = status;
                m_token.Clear();
                m_state = ParserState::ReasonStart;
            }
            else
                Fail("crap in code", 400);
            break;
        case ParserState::ReasonStart:
            if (IsReasonByte(c))
            {
                m_token.Clear();
                AppendByte(m_token, c);
                m_state = ParserState::Reason;
            }
            else if (c == '\r' || c == '\n')
            {
                m_response.reason.Clear();
                // In the head a bare line feed ends a line just as CR LF does; a CR goes through
                // the extra state that waits for its line feed.
                m_state = c == '\r' ? ParserState::StatusLineLF : ParserState::HeaderLineStart;
            }
            else
                Fail("crap in reason", 400);
            break;
        case ParserState::Reason:
            if (IsReasonByte(c))
                AppendCapped(c, maximumReasonLength, "request url too long", 414, HeadLimit::Reason);
            else if (c == '\r' || c == '\n')
            {
                m_response.reason = std::move(m_token);
                // Makes the token empty for the first header name, whatever the move left in it.
                m_token.Clear();
                m_state = c == '\r' ? ParserState::StatusLineLF : ParserState::HeaderLineStart;
            }
            else
                Fail("crap in reason", 400);
            break;
        case ParserState::StatusLineLF:
        case ParserState::HeaderLineLF:
            ExpectByte(c, '\n', ParserState::HeaderLineStart, "crap newline");
            break;
        case ParserState::HeaderLineStart:
            if (m_headerPending)
            {
                // A line that starts with a blank continues the field before it (an obsolete
                // fold): the line break and the blanks around it read as one space.
                if (IsBlank(c))
                {
                    // With no value yet, the fold is still leading blank and is dropped, so a
                    // field whose value starts on its second line gets no space in front.
                    if (m_token.IsEmpty())
                        m_state = ParserState::HeaderValueStart;
                    else
                    {
                        m_blanks.AppendView(" "_sv);
                        m_foldedBlank = true;
                        m_state = ParserState::HeaderValueSpace;
                    }
                    break;
                }
                // This byte is not a blank, so the field before it is complete. It must be stored
                // before the byte is handled, since the byte may begin a new name in m_token or
                // end the head, whose framing needs this field.
                StoreHeader();
            }
            // A blank at the start of the first header line arrives here with nothing pending and
            // fails, as there is no field to continue.
            if (IsTokenCharacter(c))
                BeginToken(c, ParserState::HeaderName);
            else if (c == '\r')
                m_state = ParserState::HeadEndLF;
            else if (c == '\n')
                HeadComplete();
            else
                Fail("crap in header name", 400);
            break;
        case ParserState::HeaderName:
            // A blank is not a token character, so "Name : value" fails at the blank before the
            // colon.
            if (IsTokenCharacter(c))
                AppendCapped(c, maximumHeaderNameLength, "too long header name", 400, HeadLimit::HeaderName);
            else if (c == ':')
            {
                m_headerName = std::move(m_token);
                m_token.Clear();
                m_state = ParserState::HeaderValueStart;
            }
            else
                Fail("crap in header name", 400);
            break;
        case ParserState::HeaderValueStart:
        case ParserState::HeaderValueSpace:
            // Blanks before the value and after it are dropped; a run of them inside it is kept
            // byte for byte once a value byte follows (a tab stays a tab: its readers judge it).
            // A fold reads as one space, whatever blanks follow it.
            if (IsBlank(c))
            {
                // After a fold m_blanks already holds its one space, and further blanks are
                // ignored. Blanks before the first value byte are not collected at all.
                if (m_state == ParserState::HeaderValueSpace && !m_foldedBlank)
                    AppendByte(m_blanks, c);
                break;
            }
            if (c == '\r' || c == '\n')
            {
                // The run turned out to be trailing, so it is dropped before the line ends. If the
                // next line continues the field, it starts with fresh blanks.
                DropBlanks();
                EndHeaderLine(c == '\n');
            }
            else if (!IsValueByte(c))
                Fail("crap in header value", 400);
            else if (m_state == ParserState::HeaderValueStart)
                BeginToken(c, ParserState::HeaderValue);
            else if (m_token.Length() + m_blanks.Length() < maximumHeaderValueLength)
            {
                m_token.Append(m_blanks);
                DropBlanks();
                BeginToken(c, ParserState::HeaderValue);
            }
            else
                FailAtLimit("too large header field", 431, HeadLimit::HeaderValue);
            break;
        case ParserState::HeaderValue:
            if (IsValueByte(c))
                AppendCapped(c, maximumHeaderValueLength, "too large header field", 431, HeadLimit::HeaderValue);
            else if (IsBlank(c))
            {
                // Whether this blank lies inside the value or trails it is known only when the
                // next byte that is not a blank arrives, so it is held apart from m_token.
                AppendByte(m_blanks, c);
                m_state = ParserState::HeaderValueSpace;
            }
            else if (c == '\r' || c == '\n')
                EndHeaderLine(c == '\n');
            else
                Fail("crap in header value", 400);
            break;
        case ParserState::HeadEndLF:
            if (c == '\n')
                HeadComplete();
            break;
        case ParserState::BodyStart:
            // The byte that causes this call is already body data, so it falls through to be
            // appended and is not lost.
            StartBody();
            [[fallthrough]];
        case ParserState::Body:
            AppendBody(&c, 1);
            // The state is checked first, because the sink may have aborted on the very last byte.
            if (m_state == ParserState::Body && m_bodyReceived == m_contentLength)
                m_state = ParserState::Complete;
            break;
        case ParserState::BodyUntilClose:
            AppendBody(&c, 1);
            break;
        case ParserState::ChunkSizeStart:
            // Zeros are skipped without being collected, so "0010" leaves "10", which is 16. A
            // size of zeros only leaves the token empty, which EndChunkSize reads as the last
            // chunk.
            if (c == '0')
                m_state = ParserState::ChunkSizeZeros;
            else if (HexValue(c) >= 0)
                BeginToken(c, ParserState::ChunkSize);
            else
                Fail("invalid character at beginning of chunk length", 400);
            break;
        case ParserState::ChunkSizeZeros:
        case ParserState::ChunkSize:
            if (c == '0' && m_state == ParserState::ChunkSizeZeros)
                break;
            if (HexValue(c) >= 0)
            {
                AppendByte(m_token, c);
                m_state = ParserState::ChunkSize;
                // 17 digits can never be a valid size; stop collecting them.
                if (m_token.Length() > 16)
                    Fail("invalid chunk length", 400);
            }
            else if (c == '\r' || c == ';' || IsBlank(c))
            {
                // The size is fixed before any extension is read, since the end of the extension
                // needs m_chunkRemaining to tell the last chunk from the others.
                if (!EndChunkSize())
                    break;
                if (c != '\r')
                    m_state = ParserState::ChunkExtension;
                else
                    m_state = m_chunkRemaining == 0 ? ParserState::LastChunkLF : ParserState::ChunkSizeLF;
            }
            else if (m_state == ParserState::ChunkSizeZeros)
                Fail("invalid character after leading zeroes of chunk length", 400);
            else
                Fail("invalid character at chunk length", 400);
            break;
        case ParserState::ChunkExtension:
            // Extensions (";name=value") mean nothing to this client; they
            // are skipped. Control bytes other than a tab end nothing well.
            if (c == '\r')
                m_state = m_chunkRemaining == 0 ? ParserState::LastChunkLF : ParserState::ChunkSizeLF;
            else if (c < 32 && c != '\t')
                Fail("invalid character in chunk extension", 400);
            break;
        case ParserState::ChunkSizeLF:
            // Chunk lines need a full CR LF, unlike the lines of the head.
            ExpectByte(c, '\n', ParserState::ChunkData, "invalid character after chunk length delimeter cr");
            break;
        case ParserState::ChunkData:
            AppendBody(&c, 1);
            // The decrement comes first in the condition so that it happens even if the sink has
            // aborted. It cannot wrap, as a chunk of size 0 never reaches this state.
            if (--m_chunkRemaining == 0 && m_state == ParserState::ChunkData)
                m_state = ParserState::ChunkDataCR;
            break;
        case ParserState::ChunkDataCR:
            ExpectByte(c, '\r', ParserState::ChunkDataLF, "invalid character after chunk");
            break;
        case ParserState::ChunkDataLF:
            ExpectByte(c, '\n', ParserState::ChunkSizeStart, "invalid character after chunk delimeter cr");
            break;
        case ParserState::LastChunkLF:
            ExpectByte(c, '\n', ParserState::TrailerStart, "invalid character after last chunk cr");
            break;
        case ParserState::TrailerStart:
            // A CR directly at the start of a line ends the whole message; the same state is
            // entered again after each trailer field.
            if (c == '\r')
                m_state = ParserState::FinalLF;
            else if (IsTokenCharacter(c))
            {
                // A trailer field: read to the end of its line and dropped.
                // The trailer section counts against the head limit.
                m_trailerBytes = 1;
                m_state = ParserState::TrailerLine;
            }
            else
                Fail("invalid character at end of message", 400);
            break;
        case ParserState::TrailerLine:
            if (++m_trailerBytes >= maximumHeadSize)
                FailAtLimit("headers too large", 413, HeadLimit::HeadSize);
            else if (c == '\r')
                m_state = ParserState::TrailerLineLF;
            else if (c == 0 || c == '\n')
                Fail("crap in header value", 400);
            break;
        case ParserState::TrailerLineLF:
            ExpectByte(c, '\n', ParserState::TrailerStart, "crap newline");
            break;
        case ParserState::FinalLF:
            ExpectByte(c, '\n', ParserState::Complete, "invalid character after end of message cr");
            break;
        case ParserState::Complete:
        case ParserState::Aborted:
        case ParserState::Failed:
            // Going on past the end is an error of the caller and not of the response, so it
            // throws and does not use Fail.
            throw core::Exception("The response parser was fed a byte after the end of its response."_sv);
        }
    }

    // Takes as many bytes as belong to the response and returns how many. It can stop early, when
    // the response finishes or when its head does, so the caller has to look at the state and
    // offer the rest again if the body is still to come.
    uint64_t ResponseParser::FeedRun(const uint8_t* data, uint64_t length)
    {
        uint64_t used = 0;
        // Checked before every step, because Feed throws in an end state. Bytes left over after
        // the end of the response are not touched.
        while (used < length && !IsFinished())
        {
            const uint64_t left = length - used;
            switch (m_state)
            {
            case ParserState::BodyStart:
            case ParserState::Body:
            {
                if (m_state == ParserState::BodyStart)
                    StartBody();
                // Never 0 here, since an empty body is complete with its head. Taking the smaller
                // of the two keeps bytes after the body out of it.
                const uint64_t wanted = m_contentLength - m_bodyReceived;
                const uint64_t run = wanted < left ? wanted : left;
                AppendBody(data + used, run);
                used += run;
                if (m_state == ParserState::Body && m_bodyReceived == m_contentLength)
                    m_state = ParserState::Complete;
                break;
            }
            case ParserState::BodyUntilClose:
                // No length bounds this body, so all that is left is taken. The state changes only
                // if the sink aborts or FinishAtClose is called.
                AppendBody(data + used, left);
                used += left;
                break;
            case ParserState::ChunkData:
            {
                const uint64_t run = m_chunkRemaining < left ? m_chunkRemaining : left;
                AppendBody(data + used, run);
                used += run;
                // Done after AppendBody whatever the sink answered; the state is then checked so
                // that an abort is not replaced by the next chunk state.
                m_chunkRemaining -= run;
                if (m_chunkRemaining == 0 && m_state == ParserState::ChunkData)
                    m_state = ParserState::ChunkDataCR;
                break;
            }
            default:
            {
                const bool before = m_headersComplete;
                Feed(data[used++]);
                // Gives control back between the head and the first body byte, so the caller can
                // look at the status and headers before any body data is taken.
                if (!before && m_headersComplete)
                    return used;
                break;
            }
            }
        }
        return used;
    }
}
