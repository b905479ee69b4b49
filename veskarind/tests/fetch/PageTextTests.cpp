// A navigation's response: download or show, image or document, and the
// document's text by byte-order mark, declared charset, meta prescan or
// UTF-8; and the summary of a page's console.

#include "veskarind/ConsoleSummary.h"
#include "veskarind/PageText.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace page_text_tests
{
namespace
{
    using namespace core::literals;

    // Copies by length, not up to a terminating zero, so a NUL character in decoded text cannot
    // cut a comparison short.
    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    // Builds a finished fetch without a network. The type goes into its own field, while the
    // disposition becomes a response header. Body bytes are converted one by one to unsigned
    // values, so '\xE9' is stored as 0xE9 even where char is signed.
    veskarind::FetchResult Response(const char* contentType, const std::string& body,
                                    const char* disposition = nullptr, uint32_t status = 200)
    {
        veskarind::FetchResult result;
        result.status = status;
        result.contentType = core::String(contentType);
        for (char c : body)
            result.body.PushBack(uint8_t(c));
        // A null disposition leaves the header out altogether, which is a different response from
        // one whose header is empty.
        if (disposition != nullptr)
            result.headers.PushBack(core::StringPair{core::String("content-disposition"), core::String(disposition)});
        return result;
    }

    TEST(PageText, CharsetParameter)
    {
        // The name matches in any letter case, spaces around the equals sign and the value are
        // dropped, and quotes of either kind come off. The part before the first semicolon is the
        // media type, so "charset=utf-8" alone declares nothing. The first of two charsets wins,
        // and a value that is a single quote character is returned as it stands.
        const struct
        {
            const char* value;
            const char* charset;
        } cases[] = {
            {"text/html; charset=\"windows-1252\"", "windows-1252"},
            {"text/html;CHARSET = 'koi8-r' ", "koi8-r"},
            {"text/html; foo; charset=\"", "\""},
            {"text/html; charset=", ""},
            {"charset=utf-8", ""},
            {"text/html; x=1; charset=utf-8; charset=latin1", "utf-8"},
            // Unlike browser::MimeType::CharsetOf, an opening quote takes the last byte with it.
            {"text/html; charset=\"koi8-r", "koi8-"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Std(veskarind::CharsetOfContentType(core::StringView(c.value))), c.charset) << c.value;
    }

    TEST(PageText, DecodingAndWarnings)
    {
        // Expected text is UTF-8: the byte E9 read as windows-1252 is U+00E9, hence C3 A9. The
        // last two rows give the same text but differ in the warning. A replacement character the
        // page itself contains (EF BF BD) is valid, so the warning must come from the decoding and
        // cannot be found by searching the result for U+FFFD.
        const struct
        {
            const char* type;
            // A std::string because a UTF-16 body holds zero bytes; such rows pass their length,
            // as a plain literal would end at the first zero.
            std::string body;
            std::string text;
            // Empty when there is nothing to report; two warnings are joined by "; ", the unknown
            // charset first.
            const char* warning;
            // The encoding the text was really read in, not the declared one: a page in "klingon"
            // reports utf-8.
            const char* encoding;
        } cases[] = {
            // The byte-order mark wins over the declaration, and names the encoding.
            {"text/html; charset=windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9", "", "utf-8"},
            {"text/html; charset=\"windows-1252\"", "\xE9", "\xC3\xA9", "", "windows-1252"},
            {"text/html", "<meta charset=windows-1252>\xE9", "<meta charset=windows-1252>\xC3\xA9", "", "windows-1252"},
            {"text/html; charset=utf-8", std::string("\xFF\xFEo\0k\0", 6), "ok", "", "utf-16le"},
            // A meta declaration of UTF-16 in an ASCII page is UTF-8.
            {"text/html", "<meta charset=utf-16>ok", "<meta charset=utf-16>ok", "", "utf-8"},
            {"text/html; charset=klingon", "ok", "ok",
             "The page is in klingon, which the engine cannot decode; read as UTF-8", "utf-8"},
            {"text/html; charset=klingon", "\xFF", "\xEF\xBF\xBD",
             "The page is in klingon, which the engine cannot decode; read as UTF-8; The page is not valid UTF-8",
             "utf-8"},
            {"text/html", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD", "", "utf-8"},
            {"text/plain", "a\xC3", "a\xEF\xBF\xBD", "The page is not valid UTF-8", "utf-8"},
        };
        for (const auto& c : cases)
        {
            const veskarind::PageText page = veskarind::DecodePageText(Response(c.type, c.body));
            EXPECT_EQ(Std(page.text), c.text) << c.type << " " << c.body;
            EXPECT_EQ(Std(page.warning), c.warning) << c.type << " " << c.body;
            EXPECT_EQ(Std(page.encoding), c.encoding) << c.type << " " << c.body;
        }
    }

    // The text of a body decoded as its pieces arrive is the text of the whole body, wherever the
    // pieces split it: inside a sequence of several bytes, a surrogate pair, a byte-order mark, or
    // before the declaration that decides the encoding; so are the warnings.
    TEST(PageText, PiecesDecodeAsTheWholeBody)
    {
        // Longer than the 1024 bytes the decoder may wait for, so a body with all of it is decoded
        // partly before and partly after the encoding is settled.
        const std::string filler(1100, ' ');
        // Several bodies end in the middle of a character, such as E2 82 without its third byte,
        // to cover what is still pending at the end. In the shift_jis row 1000 spaces and the 24
        // bytes of the declaration make exactly 1024, so the first two-byte character begins right
        // behind that boundary.
        const struct
        {
            const char* type;
            std::string body;
        } cases[] = {
            {"text/html", "\xEF\xBB\xBF<p>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</p>" + filler + "\xE2\x82\xAC\xE2\x82"},
            {"text/html", "<p>\xFF\xC3 bad \xED\xA0\x80 and \xEF\xBF\xBD</p>" + filler + "\xF0\x9F\x98\x80"},
            {"text/html", filler.substr(0, 1000) + "<meta charset=shift_jis>\x82\xA0\x82<\x93\xFA\x96\x7B\x81"},
            {"text/html", "<meta charset=big5>\xA4\x40\xA4" + filler + "\xA4\x40\xFE\xFE\xA1"},
            {"text/html; charset=windows-1252", "caf\xE9 " + filler + "\x80\x9F"},
            {"text/html", std::string("\xFF\xFE<\0p\0>\0=\xD8\x00\xDE", 12) + std::string(1100, '\0') +
                              std::string("\x3D\xD8\x00\xDE\x41", 5)},
            {"text/html", std::string("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8) + std::string(1100, '\0') + "\xD8"},
            {"text/html; charset=klingon", "short \xC3"},
        };
        for (const auto& c : cases)
        {
            // The decoding in one call is the reference: this test proves agreement only, and the
            // texts themselves are pinned by DecodingAndWarnings.
            const veskarind::PageText whole = veskarind::DecodePageText(Response(c.type, c.body));
            // Size 1 splits every sequence at every place, and 2, 3 and 5 fall out of step with
            // sequences of various lengths. With 1023 the first piece stops one byte short of the
            // 1024 boundary, and with 1025 it steps over it.
            for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(1023), size_t(1025)})
            {
                SCOPED_TRACE(std::string(c.type) + ", pieces of " + std::to_string(piece));
                // A decoder carries state from one Feed to the next, so each piece size needs a
                // new one.
                veskarind::PageTextDecoder decoder{core::StringView(c.type)};
                core::String text;
                const auto* bytes = reinterpret_cast<const uint8_t*>(c.body.data());
                for (size_t at = 0; at < c.body.size(); at += piece)
                    decoder.Feed(bytes + at, std::min(piece, c.body.size() - at), text);
                // A sequence cut off by the end of the body can be judged only here, so text and
                // warning are compared after this call.
                decoder.Finish(text);
                EXPECT_EQ(Std(text), Std(whole.text));
                EXPECT_EQ(Std(decoder.Warning()), Std(whole.warning));
            }
        }

        // Past the first bytes, a UTF-8 or single-byte body waits for no more than a sequence's
        // end, whatever its bytes: a long run of letters is decoded as it comes.
        for (const char* type : {"text/html", "text/html; charset=windows-1252", "text/html; charset=utf-16le"})
        {
            SCOPED_TRACE(type);
            // The braces matter: with parentheses this line would declare a function taking a
            // parameter named type.
            veskarind::PageTextDecoder letters{core::StringView(type)};
            const std::string run(4096, 'a');
            core::String decoded;
            uint64_t waiting = 0;
            for (int i = 0; i < 256; ++i)
            {
                // The first piece is one byte short, 4095 bytes, so the total stays odd after
                // every call. In UTF-16 each piece then leaves half a code unit over, which the
                // next one must complete.
                letters.Feed(reinterpret_cast<const uint8_t*>(run.data()), run.size() - (i == 0 ? 1 : 0), decoded);
                // The first call is left out of the measure, as the encoding is still being
                // settled during it.
                if (i > 0)
                    waiting = std::max(waiting, letters.WaitingBytes());
            }
            // Three bytes are the most an unfinished character can hold back: a four-byte UTF-8
            // sequence, or a surrogate pair, lacking its last byte. A decoder that hoarded its
            // input would reach about 1 MiB here.
            EXPECT_LE(waiting, 3u);
            letters.Finish(decoded);
            // Holds for UTF-16 too, whose odd last byte never gets its partner.
            EXPECT_EQ(letters.WaitingBytes(), 0u);
        }

        // Nothing is decoded before the first 1024 bytes, which may still declare the encoding.
        veskarind::PageTextDecoder waiting{"text/html"_sv};
        core::String text;
        // 11 bytes of paragraph, 900 spaces and a declaration of 27 make 938, so the whole start
        // still lies within the first 1024 bytes.
        const std::string start = "<p>caf\xE9</p>" + filler.substr(0, 900) + "<meta charset=windows-1252>";
        // These 20 bytes already include E9, which would turn into a replacement character if it
        // were decoded as UTF-8 now.
        waiting.Feed(reinterpret_cast<const uint8_t*>(start.data()), 20, text);
        EXPECT_TRUE(text.IsEmpty());
        waiting.Feed(reinterpret_cast<const uint8_t*>(start.data()) + 20, start.size() - 20, text);
        // Brings the total to 1138 bytes, past the boundary, so text must appear without a call to
        // Finish.
        waiting.Feed(reinterpret_cast<const uint8_t*>(filler.data()), 200, text);
        // Twelve bytes for the eleven of the source, since E9 becomes C3 A9.
        EXPECT_EQ(Std(text).substr(0, 12), "<p>caf\xC3\xA9</p>");
    }

    TEST(PageText, DownloadOrShow)
    {
        // "inline" does not make a PDF showable, and "attachment" forces a download only when the
        // response succeeded: with 404 the error page is shown, as is an octet-stream with 500. A
        // missing type is shown. The +json suffix does not count as JSON, so application/ld+json
        // is downloaded while application/json is shown.
        const struct
        {
            const char* type;
            const char* disposition;
            uint32_t status;
            bool download;
        } cases[] = {
            {"application/pdf", "inline", 200, true},
            {"image/png", "inline", 200, false},
            {"image/svg+xml", nullptr, 200, false},
            {"text/html", "attachment; filename=a.html", 200, true},
            {"text/html", "attachment", 404, false},
            {"application/octet-stream", nullptr, 500, false},
            {"", nullptr, 200, false},
            {"TEXT/CSV; charset=x", nullptr, 200, false},
            {"application/ld+json", nullptr, 200, true},
            {"application/json", nullptr, 200, false},
        };
        // The body is empty throughout, so the type, disposition and status alone must decide.
        for (const auto& c : cases)
            EXPECT_EQ(veskarind::ShouldDownload(Response(c.type, "", c.disposition, c.status)), c.download)
                << c.type << " " << (c.disposition ? c.disposition : "-") << " " << c.status;
        EXPECT_TRUE(veskarind::IsImageType("image/png"_sv));
        // SVG is shown as a document and not as an image, so exactly one of the two predicates
        // accepts it; a bare "image/" without a subtype is no image either.
        EXPECT_FALSE(veskarind::IsImageType("image/svg+xml"_sv));
        EXPECT_FALSE(veskarind::IsImageType("image/"_sv));
        EXPECT_TRUE(veskarind::IsDocumentType("image/svg+xml"_sv));
    }

    // The summary counts the errors and logs nothing again: each message was logged as it came.
    TEST(ConsoleSummary, ErrorsAreCountedAndEachMessageIsLoggedOnce)
    {
        core::test::CaptureSink log;
        // Declared after the sink it refers to, so it is destroyed first.
        core::test::ScopedSink scope(log);
        core::Array<browser::scripting::ConsoleMessage> messages;
        EXPECT_TRUE(veskarind::SummarizeConsole(messages).IsEmpty());
        // Source and line keep their defaults, so neither the log nor the summary adds a place to
        // these messages.
        messages.PushBack({.kind = browser::scripting::ConsoleMessageKind::Warning, .text = core::String("careful")});
        messages.PushBack({.kind = browser::scripting::ConsoleMessageKind::Error, .text = core::String("x is not defined\n  at f")});
        for (const browser::scripting::ConsoleMessage& message : messages)
            veskarind::LogConsoleMessage(message);
        // The warning is not counted, and only the first line of the error's text is used.
        EXPECT_EQ(Std(veskarind::SummarizeConsole(messages)), "Script error: x is not defined");
        const std::vector<std::string> lines = log.Lines();
        // An assertion that ends the test, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("console: careful"), std::string::npos);
        EXPECT_NE(lines[1].find("console: x is not defined"), std::string::npos);
        // A message of a script names its source and line.
        veskarind::LogConsoleMessage({browser::scripting::ConsoleMessageKind::Plain, core::String("late"),
                                      core::String("http://a.test/p.js"), 12});
        ASSERT_EQ(log.Lines().size(), 3u);
        EXPECT_NE(log.Lines()[2].find("console: late (http://a.test/p.js:12)"), std::string::npos);
        // An uncaught error names its place on its first line, before its stack, and in the summary.
        veskarind::LogConsoleMessage({browser::scripting::ConsoleMessageKind::Error,
                                      core::String("Uncaught TypeError: top\n    at g (http://a.test/p.js:16:22)"),
                                      core::String("http://a.test/p.js"), 16});
        ASSERT_EQ(log.Lines().size(), 4u);
        // The place is inserted before the first line break, not appended to the whole text, and
        // the message with its stack remains one log entry.
        EXPECT_NE(log.Lines()[3].find("console: Uncaught TypeError: top (http://a.test/p.js:16)\n    at g "
                                      "(http://a.test/p.js:16:22)"),
                  std::string::npos)
            << log.Lines()[3];
        // A separate array, so that this error is the only one and the summary takes its singular
        // form.
        core::Array<browser::scripting::ConsoleMessage> placed;
        placed.PushBack({browser::scripting::ConsoleMessageKind::Error,
                         core::String("Uncaught TypeError: top\n    at g (http://a.test/p.js:16:22)"),
                         core::String("http://a.test/p.js"), 16});
        EXPECT_EQ(Std(veskarind::SummarizeConsole(placed)), "Script error: Uncaught TypeError: top (http://a.test/p.js:16)");
        messages.PushBack({.kind = browser::scripting::ConsoleMessageKind::Error, .text = core::String("second")});
        // A kind that is not the error kind adds nothing to the count: of the five messages three
        // are errors, and the earliest one is quoted.
        messages.PushBack({.kind = 7, .text = core::String("plain")});
        messages.PushBack({.kind = browser::scripting::ConsoleMessageKind::Error, .text = core::String("third")});
        EXPECT_EQ(Std(veskarind::SummarizeConsole(messages)), "3 script errors, the first: x is not defined");
        EXPECT_EQ(messages.Count(), 5u);
        // Still the four entries made by LogConsoleMessage, after four calls of SummarizeConsole.
        EXPECT_EQ(log.Lines().size(), 4u);
    }
}
}
