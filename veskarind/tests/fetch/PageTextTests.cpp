// A navigation's response: download or show, image or document, and the
// document's text by byte-order mark, declared charset, meta prescan or
// UTF-8; and the summary of a page's console.

#include "veskarind/ConsoleSummary.h"
#include "veskarind/PageText.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace page_text_tests
{
namespace
{
    using namespace core::literals;

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    veskarind::FetchResult Response(const char* contentType, const std::string& body,
                                    const char* disposition = nullptr, uint32_t status = 200)
    {
        veskarind::FetchResult result;
        result.status = status;
        result.contentType = core::String(contentType);
        for (char c : body)
            result.body.PushBack(uint8_t(c));
        if (disposition != nullptr)
            result.headers.PushBack(core::StringPair{core::String("content-disposition"), core::String(disposition)});
        return result;
    }

    TEST(PageText, CharsetParameter)
    {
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
        const struct
        {
            const char* type;
            std::string body;
            std::string text;
            const char* warning;
        } cases[] = {
            // The byte-order mark wins over the declaration.
            {"text/html; charset=windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9", ""},
            {"text/html; charset=\"windows-1252\"", "\xE9", "\xC3\xA9", ""},
            {"text/html", "<meta charset=windows-1252>\xE9", "<meta charset=windows-1252>\xC3\xA9", ""},
            // A meta declaration of UTF-16 in an ASCII page is UTF-8.
            {"text/html", "<meta charset=utf-16>ok", "<meta charset=utf-16>ok", ""},
            {"text/html; charset=klingon", "ok", "ok",
             "The page is in klingon, which the engine cannot decode; read as UTF-8"},
            {"text/html; charset=klingon", "\xFF", "\xEF\xBF\xBD",
             "The page is in klingon, which the engine cannot decode; read as UTF-8; The page is not valid UTF-8"},
            {"text/html", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD", ""},
            {"text/plain", "a\xC3", "a\xEF\xBF\xBD", "The page is not valid UTF-8"},
        };
        for (const auto& c : cases)
        {
            const veskarind::PageText page = veskarind::DecodePageText(Response(c.type, c.body));
            EXPECT_EQ(Std(page.text), c.text) << c.type << " " << c.body;
            EXPECT_EQ(Std(page.warning), c.warning) << c.type << " " << c.body;
        }
    }

    TEST(PageText, DownloadOrShow)
    {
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
        for (const auto& c : cases)
            EXPECT_EQ(veskarind::ShouldDownload(Response(c.type, "", c.disposition, c.status)), c.download)
                << c.type << " " << (c.disposition ? c.disposition : "-") << " " << c.status;
        EXPECT_TRUE(veskarind::IsImageType("image/png"_sv));
        EXPECT_FALSE(veskarind::IsImageType("image/svg+xml"_sv));
        EXPECT_FALSE(veskarind::IsImageType("image/"_sv));
        EXPECT_TRUE(veskarind::IsDocumentType("image/svg+xml"_sv));
    }

    TEST(ConsoleSummary, ErrorsAreCountedAndLogged)
    {
        core::test::CaptureSink log;
        core::test::ScopedSink scope(log);
        core::Array<browser::scripting::ConsoleMessage> messages;
        EXPECT_TRUE(veskarind::SummarizeConsole(messages).IsEmpty());
        messages.PushBack({browser::scripting::ConsoleMessageKind::Warning, core::String("careful")});
        messages.PushBack({browser::scripting::ConsoleMessageKind::Error, core::String("x is not defined\n  at f")});
        EXPECT_EQ(Std(veskarind::SummarizeConsole(messages)), "Script error: x is not defined");
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("console: careful"), std::string::npos);
        EXPECT_NE(lines[1].find("console: x is not defined"), std::string::npos);
        // A message of a script names its source and line.
        veskarind::LogConsoleMessage({browser::scripting::ConsoleMessageKind::Plain, core::String("late"),
                                      core::String("http://a.test/p.js"), 12});
        ASSERT_EQ(log.Lines().size(), 3u);
        EXPECT_NE(log.Lines()[2].find("console: late (http://a.test/p.js:12)"), std::string::npos);
        messages.PushBack({browser::scripting::ConsoleMessageKind::Error, core::String("second")});
        messages.PushBack({7, core::String("plain")});
        messages.PushBack({browser::scripting::ConsoleMessageKind::Error, core::String("third")});
        EXPECT_EQ(Std(veskarind::SummarizeConsole(messages)), "3 script errors, the first: x is not defined");
        EXPECT_EQ(messages.Count(), 5u);
    }
}
}
