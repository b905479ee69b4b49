// The MIME type functions: essences, parameters, validity, types from URL
// paths and file names, extensions of types and patterns, textual types.

#include "browser/net/MimeType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mime_type_tests
{
namespace
{
    using namespace core::literals;
    namespace MimeType = browser::MimeType;

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    struct TextCase
    {
        const char* input;
        const char* expected;
    };

    TEST(MimeType, EssenceCharsetAndParameters)
    {
        const TextCase essences[] = {
            {" Text/HTML ; charset=utf-8", "text/html"}, {"", ""}, {";charset=x", ""},
            {"\vtext/plain", "text/plain"}, {"\ftext/plain", "\ftext/plain"},
        };
        for (const TextCase& c : essences)
            EXPECT_EQ(Std(MimeType::ParseEssence(core::StringView(c.input))), c.expected) << c.input;

        const TextCase charsets[] = {
            {"text/html; charset='ISO-8859-2'", "ISO-8859-2"}, {"text/html; charset=\"utf-8", "\"utf-8"},
            {"text/html; charset=; charset=utf-8", ""}, {"text/html", ""}, {"text/html; CHARSET = koi8-r ", "koi8-r"},
            {"text/html; x; charset=a", "a"},
        };
        for (const TextCase& c : charsets)
            EXPECT_EQ(Std(MimeType::CharsetOf(core::StringView(c.input))), c.expected) << c.input;

        const TextCase boundaries[] = {
            {"multipart/form-data; boundary=\"a\\\"b\"; x=1", "a\"b"},
            {"multipart/form-data; boundary=abc   ", "abc"},
            {"multipart/form-data; flag; BOUNDARY=z", "z"},
            {"multipart/form-data; boundary=; boundary=second", "second"},
            {"multipart/form-data; boundary=\"open", "open"},
            {"multipart/form-data", ""},
        };
        for (const TextCase& c : boundaries)
            EXPECT_EQ(Std(MimeType::Parameter(core::StringView(c.input), "boundary"_sv)), c.expected) << c.input;
    }

    TEST(MimeType, Validity)
    {
        const struct
        {
            const char* text;
            bool valid;
        } cases[] = {
            {"text/", false}, {"/html", false}, {"texthtml", false}, {"te xt/html", false}, {"a/b/c", false},
            {"text/html; garbage ;;", true}, {"TEXT/HTML", true},
        };
        for (const auto& c : cases)
            EXPECT_EQ(MimeType::IsValid(core::StringView(c.text)), c.valid) << c.text;
    }

    TEST(MimeType, TypesFromPathsAndNames)
    {
        const TextCase paths[] = {
            {"http://h/a/INDEX.HTML?x=.png", "text/html"}, {"http://h/app.js#top", "text/javascript"},
            {"http://h/mod.mjs", ""}, {"http://h/feed.xml", "application/xml"}, {"http://h/", ""},
        };
        for (const TextCase& c : paths)
            EXPECT_EQ(Std(MimeType::FromURLPath(core::StringView(c.input))), c.expected) << c.input;

        const TextCase names[] = {
            {"archive.tar.GZ", "application/gzip"}, {"README", ""}, {"trailing.", ""}, {"data.xml", "text/xml"},
            {"photo.JFIF", "image/jpeg"},
        };
        for (const TextCase& c : names)
            EXPECT_EQ(Std(MimeType::FromFileName(core::StringView(c.input))), c.expected) << c.input;
    }

    TEST(MimeType, ExtensionsOfTypesAndPatterns)
    {
        auto extensions = [](const char* text) {
            std::vector<std::string> out;
            for (const core::String& extension : MimeType::ExtensionsFor(core::StringView(text)))
                out.push_back(Std(extension));
            return out;
        };
        EXPECT_EQ(extensions("image/*"), (std::vector<std::string>{"apng", "avif", "bmp", "gif", "heic", "heif", "ico",
                                                                   "jfif", "jpeg", "jpg", "png", "svg", "tif", "tiff",
                                                                   "webp"}));
        EXPECT_EQ(extensions("IMAGE/JPEG"), (std::vector<std::string>{"jfif", "jpeg", "jpg"}));
        EXPECT_EQ(extensions("text/*"),
                  (std::vector<std::string>{"css", "csv", "htm", "html", "js", "mjs", "txt", "xml"}));
        EXPECT_TRUE(extensions("*/*").empty());
        EXPECT_TRUE(extensions("/*").empty());
    }

    TEST(MimeType, TextualTypes)
    {
        for (const char* yes : {"text/csv", "text/css", "application/json", "application/javascript"})
            EXPECT_TRUE(MimeType::IsTextual(core::StringView(yes))) << yes;
        for (const char* no : {"text/html", "text/xml", "image/svg+xml", "application/ld+json", "text/", "text/a+xml"})
            EXPECT_FALSE(MimeType::IsTextual(core::StringView(no))) << no;
    }
}
}
