// The HTTP/1.1 wire format: request heads, header names and the response
// parser, fed byte by byte and in runs.

#include "core/Exception.h"
#include "core/Uri.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/net/http/Message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message_tests
{
using namespace core::literals;
using vyr::net::http::BodyFraming;
using vyr::net::http::Method;
using vyr::net::http::ParserState;
using vyr::net::http::Request;
using vyr::net::http::Response;
using vyr::net::http::ResponseParser;

namespace
{
    // Copies the view by its range, not as a C string, so a NUL or a control byte in it is
    // compared too and a failed check can print both sides as std::string.
    std::string Std(core::StringView view) { return std::string(view.Begin(), view.End()); }
    // The body is raw bytes with an explicit count and no terminator to rely on, so the length is
    // passed on; an empty body gives an empty string.
    std::string BodyText(const Response& response)
    {
        return std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count());
    }

    // Builds a request that has its URI set and everything else left at the defaults. A URI that
    // does not parse is recorded as a failure naming the text, and the request comes back with its
    // default URI; ASSERT_TRUE cannot be used here because it needs a function returning void.
    Request RequestFor(const char* uri)
    {
        Request request;
        core::Optional<core::Uri> parsed = core::Uri::Parse(core::StringView(uri));
        EXPECT_TRUE(parsed.HasValue()) << uri;
        if (parsed)
            request.uri = std::move(*parsed);
        return request;
    }

    // Starts with the CRLF that ends the line before it and leaves its own end open, so it can be
    // put between two pieces of an expected head. Name and version come from the same functions
    // the program offers, so the expected text follows them when they change.
    std::string UserAgentLine()
    {
        return "\r\nUser-Agent: " + Std(vyr::foundation::ProductName().View()) + "/" +
               Std(vyr::foundation::ProgramVersion());
    }

    // Feeds the whole text, byte by byte or in the client's runs, until the
    // parser finishes; returns the bytes it took.
    uint64_t FeedAll(ResponseParser& parser, const std::string& text, bool byBytes)
    {
        // The stop at IsFinished is needed because Feed raises once a response has ended. In runs,
        // FeedRun reports how many bytes it took, and the next call starts right behind them; the
        // loop ends only if each call takes at least one byte or finishes the parser. A body that
        // runs to the close does not finish here, so there the loop ends with the text.
        const auto* data = reinterpret_cast<const uint8_t*>(text.data());
        uint64_t used = 0;
        while (used < text.size() && !parser.IsFinished())
        {
            if (byBytes)
                parser.Feed(data[used++]);
            else
                used += parser.FeedRun(data + used, text.size() - used);
        }
        return used;
    }

    // One row of the table: the text to feed and what the parser must show afterwards. The
    // defaults describe a plain success, a 200 with no body, no error and a reusable connection,
    // so a row spells out just what differs. In a row that expects Failed, the status, body and
    // keepAlive fields are not looked at.
    struct ParseCase
    {
        const char* name;
        std::string text;
        ParserState state;  // after all bytes (Complete, Failed, or a body state)
        // Compared in each row, so the default also demands that a response which did not fail
        // leaves the error message empty.
        const char* error = "";
        std::string body = "";
        uint32_t status = 200;
        bool keepAlive = true;
    };

    // Makes names, values and reasons of an exact length, so that a limit can be tested with the
    // last length that passes and the first that fails, such as 256 and 257 for a header name.
    std::string Repeat(char c, size_t n) { return std::string(n, c); }

    // The rows pair near neighbours on purpose. A length of 2^63 still fits 64 unsigned bits and
    // fails as beyond the limit, while 2^64 does not fit and fails as malformed; a chunk size of 1
    // and sixteen zeros is 2^64 in hex. A NUL is added as std::string(1, '\0') because a literal
    // converted from const char* would end at it.
    std::vector<ParseCase> ParseCases()
    {
        // Holds the status line with its line end but not the blank line, so a row goes on
        // directly with header fields and must end the head itself with an empty line.
        const std::string ok = "HTTP/1.1 200 OK\r\n";
        // Sizes worth knowing before changing a row: 8189 letters, a space, a tab and one more
        // letter make a value of 8192 and pass; 8190 letters with the same three make 8193 and
        // fail. The head built from the fields A to E is 17 + 4 * 8005 + 805 + 2 = 32844 bytes,
        // though no single value is longer than 8000, so it is the total that fails it.
        return {
            {"empty status line and no length runs to the close", ok + "\r\nabc", ParserState::BodyUntilClose, "",
             "abc", 200, false},
            {"HTTP/1.0 204 with an empty reason", "HTTP/1.0 204 \r\n\r\n", ParserState::Complete, "", "", 204, false},
            {"status without the space", "HTTP/1.1 200\r\n\r\n", ParserState::Failed, "crap in code"},
            {"content length 0", ok + "Content-Length: 0\r\n\r\n", ParserState::Complete},
            {"content length body", ok + "Content-Length: 5\r\n\r\nhello", ParserState::Complete, "", "hello"},
            {"content length 00", ok + "Content-Length: 00\r\n\r\n", ParserState::Failed, "crap in content length"},
            {"empty content length", ok + "Content-Length:\r\n\r\n", ParserState::Failed, "crap in content length"},
            {"duplicate content length", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", ParserState::Failed,
             "crap after content length"},
            {"duplicate content length in another case", ok + "Content-Length: 5\r\nCONTENT-LENGTH: 5\r\n\r\nhello",
             ParserState::Failed, "crap after content length"},
            {"content length in capitals frames the body", ok + "CONTENT-LENGTH: 2\r\n\r\nhi", ParserState::Complete, "",
             "hi"},
            {"content length of 2^63", ok + "Content-Length: 9223372036854775808\r\n\r\n", ParserState::Failed,
             "content length beyond max limit"},
            {"content length past 64 bits", ok + "Content-Length: 18446744073709551616\r\n\r\n", ParserState::Failed,
             "crap in content length"},
            {"folded header line", ok + "A: b\r\n c\r\nContent-Length: 0\r\n\r\n", ParserState::Complete},
            {"fold as the last header line", ok + "Content-Length: 1\r\n \r\n\r\nx", ParserState::Complete, "", "x"},
            {"blank line before the first field", ok + " A: b\r\n\r\n", ParserState::Failed, "crap in header name"},
            {"fold after the status line", ok + "\tA: b\r\n\r\n", ParserState::Failed, "crap in header name"},
            {"chunked past its content length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n6\r\nhello!\r\n",
             ParserState::Failed, "overlong chunked body"},
            {"chunked within its content length",
             ok + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n", ParserState::Complete,
             "", "hello", 200, false},
            {"one chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", ParserState::Complete, "",
             "hello"},
            {"two chunks and leading zeros", ok + "Transfer-Encoding: chunked\r\n\r\n003\r\nhel\r\n2\r\nlo\r\n000\r\n\r\n",
             ParserState::Complete, "", "hello"},
            {"chunk extensions are skipped",
             ok + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1 ; name=\"a b\"\r\n!\r\n0;last\r\n\r\n",
             ParserState::Complete, "", "hello!"},
            {"trailers are read and dropped",
             ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX-Checksum: 1\r\nX-More: a b\r\n\r\n",
             ParserState::Complete, "", "hi"},
            {"transfer coding names without case", ok + "Transfer-Encoding: Chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
             ParserState::Complete, "", "hi"},
            {"chunk size of 17 digits", ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
             ParserState::Failed, "invalid chunk length"},
            {"chunk size starting with a letter that is not hex",
             ok + "Transfer-Encoding: chunked\r\n\r\ng\r\n", ParserState::Failed,
             "invalid character at beginning of chunk length"},
            {"chunk data without its CR", ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nab", ParserState::Failed,
             "invalid character after chunk"},
            {"gzip transfer coding", ok + "Transfer-Encoding: gzip\r\n\r\n", ParserState::Failed,
             "unsupported transfer encoding"},
            {"identity without a length", ok + "Transfer-Encoding: identity\r\n\r\n", ParserState::Failed,
             "length header is missing"},
            {"identity with a length", ok + "Transfer-Encoding: identity\r\nContent-Length: 1\r\n\r\nx",
             ParserState::Complete, "", "x"},
            {"100 Continue is skipped",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", ParserState::Complete, "",
             "hi"},
            {"103 with headers is skipped",
             "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete, "", "", 404},
            {"101 ends the response and the connection's use",
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", ParserState::Complete, "", "", 101, false},
            {"204 never has a body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", ParserState::Complete, "",
             "", 204},
            {"304 never has a body", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n",
             ParserState::Complete, "", "", 304},
            {"HTTP/01.01 reads as 1.1", "HTTP/01.01 200 OK\r\nContent-Length: 0\r\n\r\n", ParserState::Complete},
            {"HTTP/2.0", "HTTP/2.0 200 OK\r\n\r\n", ParserState::Failed, "unsupported http version"},
            {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", ParserState::Failed, "unsupported http version"},
            {"HTTP/0.9", "HTTP/0.9 200 OK\r\n\r\n", ParserState::Failed, "crap in protocol version"},
            {"lower-case protocol", "http/1.1 200 OK\r\n\r\n", ParserState::Failed, "crap in protocol name"},
            {"another protocol", "HTTPS/1.1 200 OK\r\n\r\n", ParserState::Failed, "crap as protocol"},
            {"status below 100", "HTTP/1.1 099 OK\r\n\r\n", ParserState::Failed, "crap status code"},
            {"status above 999", "HTTP/1.1 1000 OK\r\n\r\n", ParserState::Failed, "invalid code"},
            {"control byte in the reason", "HTTP/1.1 200 O\x01K\r\n\r\n", ParserState::Failed, "crap in reason"},
            {"CR without LF", "HTTP/1.1 200 OK\rX\r\n", ParserState::Failed, "crap newline"},
            {"LF without CR ends a header line", ok + "A: b\nContent-Length: 1\r\n\r\nx", ParserState::Complete, "",
             "x"},
            {"bare LF throughout the head", "HTTP/1.1 200 OK\nContent-Length: 2\nA:\n\nhi", ParserState::Complete,
             "", "hi"},
            {"bare LF after an empty reason", "HTTP/1.1 204 \n\n", ParserState::Complete, "", "", 204},
            {"bare LF after a fold", "HTTP/1.1 200 OK\nA: b\n c\nContent-Length: 0\n\n", ParserState::Complete},
            {"CR CR LF", ok + "A: b\r\r\n\r\n", ParserState::Failed, "crap newline"},
            {"LF inside a header name", ok + "A\n: b\r\n\r\n", ParserState::Failed, "crap in header name"},
            {"LF after the version", "HTTP/1.1\n200 OK\r\n\r\n", ParserState::Failed, "crap in protocol version"},
            {"LF inside the status code", "HTTP/1.1 20\n0 OK\r\n\r\n", ParserState::Failed, "crap in code"},
            {"space before the colon", ok + "A : b\r\n\r\n", ParserState::Failed, "crap in header name"},
            {"chunk size ended by a bare LF", ok + "Transfer-Encoding: chunked\n\n2\nhi\r\n0\r\n\r\n",
             ParserState::Failed, "invalid character at chunk length"},
            // Control bytes are the header's reader's to judge; only NUL, CR and LF end the response.
            {"control bytes in a value", ok + "A: b\x01" "c\x0b\x1f\x7f\r\nB: \x01\r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete},
            {"NUL in a value", ok + "A: b" + std::string(1, '\0') + "c\r\n\r\n", ParserState::Failed,
             "crap in header value"},
            {"NUL opening a value", ok + "A: " + std::string(1, '\0') + "\r\n\r\n", ParserState::Failed,
             "crap in header value"},
            {"NUL after a blank in a value", ok + "A: b " + std::string(1, '\0') + "\r\n\r\n", ParserState::Failed,
             "crap in header value"},
            {"control bytes in a trailer",
             ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX: \x01\x0b\r\n\r\n", ParserState::Complete,
             "", "hi"},
            {"NUL in a trailer",
             ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX: " + std::string(1, '\0') + "\r\n\r\n",
             ParserState::Failed, "crap in header value"},
            {"HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", ParserState::Complete, "",
             "x", 200, false},
            {"HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx",
             ParserState::Complete, "", "x", 200, true},
            {"Connection: close", ok + "Connection: upgrade, close\r\nContent-Length: 1\r\n\r\nx", ParserState::Complete,
             "", "x", 200, false},
            {"header name of 256 bytes", ok + Repeat('n', 256) + ": v\r\n\r\n", ParserState::BodyUntilClose, "", "", 200,
             false},
            {"header name of 257 bytes", ok + Repeat('n', 257) + ": v\r\n\r\n", ParserState::Failed,
             "too long header name"},
            {"header value of 8192 bytes", ok + "A: " + Repeat('v', 8192) + "\r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete},
            {"header value of 8193 bytes", ok + "A: " + Repeat('v', 8193) + "\r\n\r\n", ParserState::Failed,
             "too large header field"},
            // Blanks inside a value count toward its length; those after it do not.
            {"8192 bytes with blanks inside", ok + "A: " + Repeat('v', 8189) + " \tv\r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete},
            {"8193 bytes with blanks inside", ok + "A: " + Repeat('v', 8190) + "\t v\r\n\r\n", ParserState::Failed,
             "too large header field"},
            {"8192 bytes and blanks after them", ok + "A: " + Repeat('v', 8192) + " \t \r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete},
            {"reason of 1024 bytes", "HTTP/1.1 200 " + Repeat('r', 1024) + "\r\nContent-Length: 0\r\n\r\n",
             ParserState::Complete},
            {"reason of 1025 bytes", "HTTP/1.1 200 " + Repeat('r', 1025) + "\r\n\r\n", ParserState::Failed,
             "request url too long"},
            {"head of 32768 bytes", ok + "A: " + Repeat('v', 8000) + "\r\nB: " + Repeat('v', 8000) + "\r\nC: " +
                                        Repeat('v', 8000) + "\r\nD: " + Repeat('v', 8000) + "\r\nE: " + Repeat('v', 800) + "\r\n\r\n",
             ParserState::Failed, "headers too large"},
            {"a flood of interim responses", [] {
                 // Each interim response is just 25 bytes and valid, and 2000 of them make 50000.
                 // The expected failure shows that the size of the head is added up across skipped
                 // responses; if it started again at each one, a server could send them forever
                 // without reaching the limit.
                 std::string text;
                 for (int i = 0; i < 2000; ++i)
                     text += "HTTP/1.1 100 Continue\r\n\r\n";
                 return text;
             }(),
             ParserState::Failed, "headers too large"},
        };
    }

    // The parameter picks how FeedAll hands over the text: true for single bytes through Feed,
    // false for runs through FeedRun.
    class ParseTable : public ::testing::TestWithParam<bool>
    {
    };

    // Runs the whole table in one test with a new parser per row, so nothing carries over from the
    // row before. The checks are EXPECT rather than ASSERT, which lets the remaining rows run
    // after one has failed.
    TEST_P(ParseTable, EveryCaseEndsAsExpected)
    {
        const bool byBytes = GetParam();
        for (const ParseCase& c : ParseCases())
        {
            // The rows share these check lines, so the trace is what tells which of them a failure
            // belongs to.
            SCOPED_TRACE(c.name);
            ResponseParser parser;
            FeedAll(parser, c.text, byBytes);
            EXPECT_EQ(parser.State(), c.state);
            EXPECT_EQ(Std(parser.ErrorMessage()), c.error);
            // The error text has been compared by now. What follows would hold a failed row to
            // defaults that mean nothing for it: the row with status 099, for example, still
            // carries an expected status of 200.
            if (c.state == ParserState::Failed)
                continue;
            EXPECT_EQ(parser.GetResponse().status, c.status);
            EXPECT_EQ(BodyText(parser.GetResponse()), c.body);
            EXPECT_EQ(parser.KeepAlive(), c.keepAlive);
            // Holds for a body still waiting for the close as well as for a complete response,
            // since in both the head has been read to its end.
            EXPECT_TRUE(parser.HeadersComplete());
        }
    }

    // Both ways of feeding must give the same result for each row. A row failing under just one of
    // the two values points at a difference between Feed and FeedRun, not at the rule being
    // tested.
    INSTANTIATE_TEST_SUITE_P(ByteByByteAndInRuns, ParseTable, ::testing::Values(true, false));

    // Follows the fields of one head into the two places that keep them: the map, where equal
    // names share an entry, and the list, where each line sent has its own.
    TEST(ResponseParser, HeadValuesAreCollectedAndJoined)
    {
        ResponseParser parser;
        FeedAll(parser,
                "HTTP/1.1 404 Not  Found\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nX-Spaces: \t one  \t two \t\r\n"
                "x-empty:\r\nX-Utf8: \xC3\xA9t\xC3\xA9\r\nContent-Length: 0\r\n\r\n",
                false);
        // Stops the test at once, because the lines below dereference header lookups that have a
        // value only if the head was read in full.
        ASSERT_EQ(parser.State(), ParserState::Complete);
        const Response& response = parser.GetResponse();
        EXPECT_EQ(response.status, 404u);
        // The two spaces inside the reason stay; it is not squeezed or split into words.
        EXPECT_EQ(Std(response.reason.View()), "Not  Found");
        // Two lines whose names differ just in case become one value, joined in order of arrival
        // by a comma without a space.
        EXPECT_EQ(Std(*response.GetHeader("set-cookie"_sv)), "a=1,b=2");
        // The key has the canonical spelling, although the first of the two lines came as
        // "set-cookie".
        EXPECT_NE(response.headers.Find("Set-Cookie"_sv), nullptr);
        // The blanks before "one" and after "two" are gone, while the two spaces, tab and space
        // between them are kept byte for byte.
        EXPECT_EQ(Std(*response.GetHeader("X-SPACES"_sv)), "one  \t two");
        // A field with nothing after its colon is present with an empty value, unlike X-Missing
        // below, which has no value at all.
        EXPECT_EQ(Std(*response.GetHeader("X-Empty"_sv)), "");
        EXPECT_EQ(Std(*response.GetHeader("X-Utf8"_sv)), "\xC3\xA9t\xC3\xA9");
        EXPECT_FALSE(response.GetHeader("X-Missing"_sv).HasValue());
        // The list beside the map keeps what the server sent, pair by pair.
        ASSERT_EQ(response.headerList.Count(), 6u);
        // Six pairs: the two cookies unjoined, X-Spaces, x-empty, X-Utf8 and Content-Length. Names
        // keep the spelling they were sent in, so entries 0 and 1 differ here though they share a
        // key in the map.
        EXPECT_EQ(Std(response.headerList[0].first.View()), "set-cookie");
        EXPECT_EQ(Std(response.headerList[0].second.View()), "a=1");
        EXPECT_EQ(Std(response.headerList[1].first.View()), "Set-Cookie");
        EXPECT_EQ(Std(response.headerList[1].second.View()), "b=2");
        EXPECT_EQ(Std(response.headerList[3].first.View()), "x-empty");
        EXPECT_EQ(Std(response.headerList[5].first.View()), "Content-Length");
        EXPECT_EQ(parser.MajorVersion(), 1u);
        EXPECT_EQ(parser.MinorVersion(), 1u);
    }

    // A control byte stays in its value, where the header's reader finds it (a cookie holding one
    // is dropped, the response and its other cookies kept).
    TEST(ResponseParser, ControlBytesStayInTheirValues)
    {
        ResponseParser parser;
        FeedAll(parser,
                "HTTP/1.1 200 OK\r\nSet-Cookie: bad=a\x01" "b\r\nSet-Cookie: good=1\r\nX-Tab: \x0b \x0b\r\n"
                "Content-Length: 0\r\n\r\n",
                true);
        ASSERT_EQ(parser.State(), ParserState::Complete);
        const Response& response = parser.GetResponse();
        ASSERT_EQ(response.headerList.Count(), 4u);
        // The literal is split after \x01 because a hex escape takes as many hex digits as follow;
        // written together, the b would be read as part of it and give the single byte 0x1b.
        EXPECT_EQ(Std(response.headerList[0].second.View()), "bad=a\x01" "b");
        EXPECT_EQ(Std(response.headerList[1].second.View()), "good=1");
        // The blank after the colon is trimmed but the vertical tabs are not: trimming covers
        // space and tab, and 0x0b counts as content even at either end of a value.
        EXPECT_EQ(Std(*response.GetHeader("X-Tab"_sv)), "\x0b \x0b");
    }

    // A value keeps the blanks inside it as they came, a tab as a tab, so that its reader sees
    // what the server sent (a cookie with a tab in its value is dropped, a Location with one is
    // parsed as the URL parser reads it); blanks around it are dropped, tabs among them.
    TEST(ResponseParser, BlanksInsideAValueStayAsTheyCame)
    {
        // Feeds the same text both ways, since keeping inner blanks and dropping outer ones
        // depends on what comes after them, and in runs that may be seen in one call or the next.
        for (const bool byBytes : {true, false})
        {
            SCOPED_TRACE(byBytes ? "byte by byte" : "in runs");
            ResponseParser parser;
            FeedAll(parser,
                    "HTTP/1.1 302 Found\r\nSet-Cookie: a=x\ty\r\nSet-Cookie: lead=\tz\t\r\n"
                    "Location: java\tscript:go()\r\nX-Run: a \t\t b\r\nX-Around:\t\t c \t\r\nContent-Length: 0\r\n\r\n",
                    byBytes);
            ASSERT_EQ(parser.State(), ParserState::Complete);
            const Response& response = parser.GetResponse();
            ASSERT_EQ(response.headerList.Count(), 6u);
            EXPECT_EQ(Std(response.headerList[0].second.View()), "a=x\ty");
            // The tab after the equals sign lies inside the field's value and stays; the one
            // before the line end is outside it and goes. What counts is the value of the header,
            // not that of the cookie within it.
            EXPECT_EQ(Std(response.headerList[1].second.View()), "lead=\tz");
            EXPECT_EQ(Std(*response.GetHeader("Location"_sv)), "java\tscript:go()");
            EXPECT_EQ(Std(*response.GetHeader("X-Run"_sv)), "a \t\t b");
            // Two tabs and a space in front and a space and a tab behind all vanish, leaving the
            // single letter.
            EXPECT_EQ(Std(*response.GetHeader("X-Around"_sv)), "c");
        }
    }

    // A field folded onto further lines reads as one value, each fold a single space, whatever
    // ends the lines; the list of pairs holds it once.
    TEST(ResponseParser, FoldedFieldsReadAsOneValue)
    {
        // Folding must work alike with CRLF and with a bare LF, so the same head is built once
        // with each line end.
        for (const char* eol : {"\r\n", "\n"})
        {
            // One side is made a std::string so that the texts are compared; two const char* would
            // be compared by address.
            SCOPED_TRACE(eol == std::string("\n") ? "bare LF" : "CRLF");
            const std::string n = eol;
            ResponseParser parser;
            FeedAll(parser,
                    "HTTP/1.1 200 OK" + n + "X-Fold: one" + n + " two " + n + "\t \tthree" + n + "X-Late:" + n +
                        "   value" + n + "X-Empty: " + n + " " + n + "Content-Length: 0" + n + n,
                    false);
            ASSERT_EQ(parser.State(), ParserState::Complete);
            const Response& response = parser.GetResponse();
            // The blank after "two", the line end and the tab, space and tab of the next line
            // together become one space, so a fold does not add to the blanks around it.
            EXPECT_EQ(Std(*response.GetHeader("X-Fold"_sv)), "one two three");
            // The first line of this field holds no value, so the fold puts no space in front: the
            // result is "value", not " value".
            EXPECT_EQ(Std(*response.GetHeader("X-Late"_sv)), "value");
            // A fold onto a line holding just a blank adds nothing, and the field stays empty. It
            // must not be taken for the blank line that ends the head, or Content-Length would be
            // lost.
            EXPECT_EQ(Std(*response.GetHeader("X-Empty"_sv)), "");
            EXPECT_EQ(response.headerList.Count(), 4u);
        }
    }

    // Uses SetHeader on a response that never went through the parser. Setting a name again
    // replaces its value, where the parser joins repeated lines.
    TEST(ResponseParser, HeadersAreFoundUnderAnySpelling)
    {
        Response response;
        response.SetHeader("etag"_sv, "\"1\""_sv);
        response.SetHeader("ETAG"_sv, "\"2\""_sv);
        // The second spelling must meet the entry made by the first. Raising word starts alone
        // would not do that, since it leaves "ETAG" as it is and makes "etag" into "Etag".
        ASSERT_EQ(response.headers.Count(), 1u);
        EXPECT_NE(response.headers.Find("Etag"_sv), nullptr);
        EXPECT_EQ(Std(*response.GetHeader("eTaG"_sv)), "\"2\"");
        response.SetHeader("X-Weird-NAME"_sv, "1"_sv);
        // Capitals inside a word are kept in the key, yet the lower-case lookup on the next line
        // still finds it.
        EXPECT_NE(response.headers.Find("X-Weird-NAME"_sv), nullptr);
        EXPECT_EQ(Std(*response.GetHeader("x-weird-name"_sv)), "1");
    }

    // The answer to a HEAD request may state the length of a body that is not sent. Here 1000
    // bytes are announced, and waiting for them would swallow the response that follows on the
    // same connection.
    TEST(ResponseParser, HeadRequestEndsAfterItsHead)
    {
        for (const bool byBytes : {true, false})
        {
            ResponseParser parser;
            // The bytes of a response do not tell which method it answers, so the parser has to be
            // told before they are fed.
            parser.SetHeadRequest(true);
            const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nHTTP/1.1 200 OK\r\n";
            const uint64_t used = FeedAll(parser, text, byBytes);
            EXPECT_EQ(parser.State(), ParserState::Complete);
            // The 17 bytes left over are the second "HTTP/1.1 200 OK" and its CRLF. A run has to
            // stop exactly there as well, because the caller goes on from the count it returns.
            EXPECT_EQ(used, text.size() - 17);  // the next response is not taken
            EXPECT_TRUE(parser.KeepAlive());
            EXPECT_EQ(parser.GetResponse().body.Count(), 0u);
        }
    }

    // Covers the two meanings a closed connection can have: the regular end of a body without a
    // stated length, and a body cut short.
    TEST(ResponseParser, BodyUntilCloseCompletesAtTheClose)
    {
        ResponseParser parser;
        FeedAll(parser, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nsome text", false);
        // Neither a length nor a transfer coding is given, so no byte can mark the end, and the
        // state stays BodyUntilClose until FinishAtClose is called.
        EXPECT_EQ(parser.Framing(), BodyFraming::UntilClose);
        EXPECT_EQ(parser.State(), ParserState::BodyUntilClose);
        EXPECT_TRUE(parser.FinishAtClose());
        EXPECT_EQ(parser.State(), ParserState::Complete);
        EXPECT_EQ(BodyText(parser.GetResponse()), "some text");
        // The close was what ended the body, so there is no connection left to reuse, even under
        // HTTP/1.1.
        EXPECT_FALSE(parser.KeepAlive());

        ResponseParser cut;
        FeedAll(cut, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false);
        // Just 3 of the 10 announced bytes came. The call returns false and leaves the state at
        // Body, which lets the caller tell a truncated response from a complete one.
        EXPECT_FALSE(cut.FinishAtClose());
        EXPECT_EQ(cut.State(), ParserState::Body);
    }

    // A stated length is the server's claim, not data received. Memory reserved for it in advance
    // is bounded, while the bytes that did arrive are stored as usual.
    TEST(ResponseParser, ClaimedLengthsReserveNoMoreThanTheCap)
    {
        ResponseParser parser;
        // Announces 10^12 bytes and delivers ten; reserving the claim as it stands would ask for
        // about a terabyte.
        FeedAll(parser, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n0123456789", false);
        EXPECT_EQ(parser.State(), ParserState::Body);
        EXPECT_LE(parser.GetResponse().body.Capacity(), ResponseParser::MaximumReservationAhead);
        EXPECT_EQ(BodyText(parser.GetResponse()), "0123456789");

        ResponseParser chunked;
        // A chunk size is a claim of the same kind: twelve hex F are 2^48 - 1 bytes, of which
        // three arrive.
        FeedAll(chunked, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\nabc", false);
        EXPECT_EQ(chunked.State(), ParserState::ChunkData);
        EXPECT_LE(chunked.GetResponse().body.Capacity(), ResponseParser::MaximumReservationAhead);

        // A small claimed length is reserved whole, once.
        ResponseParser small;
        FeedAll(small, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nab", false);
        // The capacity equals the claim exactly although just two bytes have come, so the body
        // need not grow again while it is filled.
        EXPECT_EQ(small.GetResponse().body.Capacity(), 5000u);
    }

    // Sends a body of about three megabytes under each framing. The payload is the running numbers
    // "0,1,2,", so a stretch lost, doubled or moved on the way changes the text.
    TEST(ResponseParser, LargeBodiesArriveWhole)
    {
        std::string payload;
        for (int i = 0; payload.size() < 3'000'000; ++i)
            payload += std::to_string(i) + ",";
        ResponseParser parser;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n";
        FeedAll(parser, head + payload, false);
        ASSERT_EQ(parser.State(), ParserState::Complete);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of three
        // megabytes.
        EXPECT_TRUE(BodyText(parser.GetResponse()) == payload);

        std::string chunkedText = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Cuts the payload into 43 chunks; substr shortens the last one by itself, so no special
        // case is needed.
        for (size_t at = 0; at < payload.size(); at += 70000)
        {
            const std::string piece = payload.substr(at, 70000);
            char size[32];
            // Chunk sizes are written in hex: 70000 goes out as "11170".
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunkedText += size + piece + "\r\n";
        }
        // The chunk of size zero ends the body and the empty line ends the trailers. Without both,
        // the parser would still be waiting for more and not reach Complete.
        chunkedText += "0\r\n\r\n";
        ResponseParser chunked;
        FeedAll(chunked, chunkedText, false);
        ASSERT_EQ(chunked.State(), ParserState::Complete);
        EXPECT_TRUE(BodyText(chunked.GetResponse()) == payload);
    }

    // With a sink set, body bytes go to it piece by piece and are not collected in the response.
    // Its return value decides whether parsing goes on.
    TEST(ResponseParser, BodySinkTakesTheBodyAndMayAbort)
    {
        std::string seen;
        int calls = 0;
        vyr::net::http::BodySink sink = [&](const Response* response, const unsigned char* data, uint64_t length) {
            // The status is already known at the first call, so a sink can decide by it what to do
            // with the data.
            EXPECT_EQ(response->status, 200u);
            EXPECT_EQ(response->body.Count(), 0u);
            seen.append(reinterpret_cast<const char*>(data), length);
            // True on the first call (1 < 2), false on the second (2 < 2). The bytes of the
            // refusing call have been handed over by then, so "abcdef" is seen and "ghi" is not.
            return ++calls < 2;
        };
        ResponseParser parser;
        // The parser is given the sink's address, so the sink must stay alive while bytes are fed;
        // here it is declared before the parser and outlives it.
        parser.SetBodySink(&sink);
        // Fed in runs, which is what lets each three-byte chunk reach the sink as one call; the
        // expected "abcdef" depends on that.
        FeedAll(parser, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n3\r\nghi\r\n0\r\n\r\n",
                false);
        EXPECT_EQ(parser.State(), ParserState::Aborted);
        EXPECT_EQ(seen, "abcdef");
        EXPECT_EQ(parser.GetResponse().body.Count(), 0u);
    }

    // A finished parser takes no more bytes, whether it completed or failed, until Reset makes it
    // ready for another response.
    TEST(ResponseParser, FeedingAfterTheEndRaisesAndResetStartsOver)
    {
        ResponseParser parser;
        // The limits are plain members the owner may change. A low one makes the failure further
        // down short to write and shows whether Reset leaves the setting alone.
        parser.maximumHeaderValueLength = 10;
        FeedAll(parser, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
        ASSERT_EQ(parser.State(), ParserState::Complete);
        EXPECT_THROW(parser.Feed('H'), core::Exception);
        parser.Reset();
        EXPECT_EQ(parser.maximumHeaderValueLength, 10u);
        // The value has 11 characters against a limit of 10, so its last one, the x, is the byte
        // that fails.
        FeedAll(parser, "HTTP/1.1 500 Oops\r\nA: 0123456789x\r\n\r\n", true);
        EXPECT_EQ(Std(parser.ErrorMessage()), "too large header field");
        // The parser also offers an HTTP status for its error: 431, Request Header Fields Too
        // Large.
        EXPECT_EQ(parser.ErrorStatus(), 431u);
        EXPECT_THROW(parser.Feed('H'), core::Exception);
    }

    // Each name must survive the way to text and back. MethodName is called without its namespace
    // because the type of its argument leads the lookup there; ParseMethod takes a
    // core::StringView and has to be qualified.
    TEST(Method, NamesAndParsing)
    {
        const struct
        {
            Method method;
            const char* name;
        } cases[] = {{Method::Options, "OPTIONS"}, {Method::Get, "GET"},         {Method::Head, "HEAD"},
                     {Method::Post, "POST"},       {Method::Put, "PUT"},         {Method::Delete, "DELETE"},
                     {Method::Trace, "TRACE"},     {Method::Connect, "CONNECT"}, {Method::MSearch, "M-SEARCH"}};
        for (const auto& c : cases)
        {
            EXPECT_EQ(Std(MethodName(c.method)), c.name);
            const core::Optional<Method> parsed = vyr::net::http::ParseMethod(core::StringView(c.name));
            ASSERT_TRUE(parsed.HasValue()) << c.name;
            EXPECT_EQ(*parsed, c.method);
        }
        // The value 9 belongs to none of the methods above. A number outside the enumeration
        // yields a fixed text, so it can still be put into a message.
        EXPECT_EQ(Std(MethodName(static_cast<Method>(9))), "(unknown)");
        // Parsing wants the exact text: lower case, a trailing space and the empty string are
        // refused, and so is PATCH, which is a real method but not one of these.
        for (const char* text : {"get", "PATCH", "", "GET "})
            EXPECT_FALSE(vyr::net::http::ParseMethod(core::StringView(text)).HasValue()) << text;
    }

    // A word starts at the first character and after each hyphen. A lower-case ASCII letter there
    // is raised and everything else is left alone, so "x-API-key" becomes "X-API-Key", with its
    // inner capitals kept.
    TEST(CanonicalizeHeaderName, UpperCasesWordStartsOnly)
    {
        // The odd rows mark the edges: hyphens at the ends or in pairs, the empty name, bytes
        // above ASCII, and "1a-2b", where a digit uses up the word start and the letter behind it
        // stays small.
        const struct
        {
            const char* in;
            const char* out;
        } cases[] = {{"content-type", "Content-Type"}, {"x-API-key", "X-API-Key"}, {"ETag", "ETag"},
                     {"-a-", "-A-"},                   {"", ""},                   {"\xC3\xA9-x", "\xC3\xA9-X"},
                     {"a--b", "A--B"},                 {"1a-2b", "1a-2b"}};
        for (const auto& c : cases)
        {
            // The name is changed in place, so each row needs a string of its own.
            core::String name(c.in);
            vyr::net::http::CanonicalizeHeaderName(name);
            EXPECT_EQ(Std(name.View()), c.out);
        }
    }

    // Shows how the parts of a URI reach the request line and Host. A missing path becomes "/",
    // also in front of a query; an empty query loses its question mark; the fragment is not sent.
    TEST(RequestHead, LinesAsWritten)
    {
        const std::string ua = UserAgentLine();
        const struct
        {
            // A port written in the URI appears in Host even when it is the scheme's default, as
            // with 443 here, and an IPv6 address keeps its brackets.
            const char* uri;
            std::string head;
        } cases[] = {
            {"http://192.0.2.7/a?b=1", "GET /a?b=1 HTTP/1.1\r\nHost: 192.0.2.7" + ua + "\r\n\r\n"},
            {"http://example.com", "GET / HTTP/1.1\r\nHost: example.com" + ua + "\r\n\r\n"},
            {"http://example.com?q", "GET /?q HTTP/1.1\r\nHost: example.com" + ua + "\r\n\r\n"},
            {"http://example.com/p?", "GET /p HTTP/1.1\r\nHost: example.com" + ua + "\r\n\r\n"},
            {"http://[::1]:8080/x#frag", "GET /x HTTP/1.1\r\nHost: [::1]:8080" + ua + "\r\n\r\n"},
            {"https://example.com:443/", "GET / HTTP/1.1\r\nHost: example.com:443" + ua + "\r\n\r\n"},
        };
        for (const auto& c : cases)
        {
            const Request request = RequestFor(c.uri);
            EXPECT_EQ(Std(request.WriteHead().View()), c.head) << c.uri;
        }
    }

    // Fixes the order of the lines: Host, the caller's own headers, Content-Length, then the
    // built-in User-Agent.
    TEST(RequestHead, BodyLengthAndUserAgent)
    {
        Request request = RequestFor("http://example.com/form");
        request.method = Method::Post;
        request.headers.Insert(core::String("Content-Type"), core::String("text/plain"));
        const uint8_t body[3] = {'a', 'b', 'c'};
        // The length line is derived from these three bytes, not set by the test. The GET requests
        // further down have no body, and their heads carry no such line.
        request.body.InsertRange(request.body.Data(), body, body + 3);
        EXPECT_EQ(Std(request.WriteHead().View()),
                  "POST /form HTTP/1.1\r\nHost: example.com\r\nContent-Type: text/plain\r\nContent-Length: 3" +
                      UserAgentLine() + "\r\n\r\n");

        Request own = RequestFor("http://example.com/");
        own.headers.Insert(core::String("User-Agent"), core::String("Tester/1"));
        // The caller's User-Agent takes its place among the other headers and the built-in one is
        // left out, so the line appears once.
        EXPECT_EQ(Std(own.WriteHead().View()), "GET / HTTP/1.1\r\nHost: example.com\r\nUser-Agent: Tester/1\r\n\r\n");

        // Only the exact key replaces the built-in line.
        Request lower = RequestFor("http://example.com/");
        lower.method = Method::Head;
        // Insert stores the key as spelled here, without making it canonical. The lower-case name
        // therefore does not count as User-Agent, and the head carries both lines.
        lower.headers.Insert(core::String("user-agent"), core::String("Tester/1"));
        EXPECT_EQ(Std(lower.WriteHead().View()),
                  "HEAD / HTTP/1.1\r\nHost: example.com\r\nuser-agent: Tester/1" + UserAgentLine() + "\r\n\r\n");
    }
}
}
