// data: URLs: the header split, the media type and the decoded bytes.

#include "browser/net/DataURL.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace data_url_tests
{
using core::test::Std;

namespace
{
    // Built from the iterator range, so NUL bytes in the data are kept and count in comparisons.
    std::string Bytes(const core::Array<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
}

// The scheme matches in either case and needs its colon, but no comma: "data:" alone is recognised
// here although the header parser refuses a text without a comma. Leading space is not skipped.
TEST(DataURL, Recognition)
{
    EXPECT_TRUE(browser::IsDataURL("data:"));
    EXPECT_TRUE(browser::IsDataURL("DaTa:,x"));
    EXPECT_FALSE(browser::IsDataURL("data"));
    EXPECT_FALSE(browser::IsDataURL(" data:,x"));
    EXPECT_FALSE(browser::IsDataURL("datum:,x"));
}

TEST(DataURL, Header)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* mediaType;
        bool base64;
        const char* body;
    };
    // The first comma ends the header, so "a,b" stays whole as the body. The base64 marker counts
    // in any case, with a space after it and with another parameter following, but "base64x" is
    // just an unknown parameter. The media type keeps its letter case and loses the spaces around
    // it.
    const Case cases[] = {
        {"data:,Hello%2C%20World", true, "", false, "Hello%2C%20World"},
        {"data:text/plain;charset=utf-8;base64,SGk=", true, "text/plain", true, "SGk="},
        {"data:;base64,SGk=", true, "", true, "SGk="},
        {"data:text/html;base64x,abc", true, "text/html", false, "abc"},
        {"data:x;BASE64 ;y,abc", true, "x", true, "abc"},
        {"data:\t \v\r\n ,abc", true, "", false, "abc"},
        {"data: Text/HTML ;q=1,a,b", true, "Text/HTML", false, "a,b"},
        {"data:text/plain", false, "", false, ""},
        {"dat:,x", false, "", false, ""},
    };
    for (const Case& test : cases)
    {
        browser::DataURLHeader header;
        // Preset to true so that a parser which only ever sets the flag, and never clears it,
        // fails the cases without base64.
        header.isBase64 = true;
        ASSERT_EQ(browser::ParseDataURLHeader(test.text, header), test.ok) << test.text;
        if (!test.ok)
            continue;
        EXPECT_EQ(Std(header.mediaType), test.mediaType) << test.text;
        EXPECT_EQ(header.isBase64, test.base64) << test.text;
        EXPECT_EQ(Std(header.body), test.body) << test.text;
    }
    browser::DataURLHeader header;
    // An empty media type stays empty in the header; the text/plain default comes from
    // DataURLMediaType.
    ASSERT_TRUE(browser::ParseDataURLHeader("data:   ;base64,", header));
    EXPECT_EQ(Std(browser::DataURLMediaType(header)), "text/plain");
    ASSERT_TRUE(browser::ParseDataURLHeader("data:Image/PNG;x=y,", header));
    EXPECT_EQ(Std(browser::DataURLMediaType(header)), "Image/PNG");
}

TEST(DataURL, Decoding)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* bytes;
        const char* mediaType;
    };
    // Percent-decoding runs before base64: "%53Gk=" becomes "SGk=" and then "Hi". Space, tab, LF,
    // FF and CR inside base64 are skipped, but vertical tab fails the whole URL, as do missing
    // padding, data after the padding and the URL-safe "-". Outside base64 a malformed escape such
    // as "%zz" is copied unchanged.
    const Case cases[] = {
        {"data:,Hello%2C%20World", true, "Hello, World", "text/plain"},
        {"data:;base64,SGk=", true, "Hi", "text/plain"},
        {"data:text/plain;base64,SG k=", true, "Hi", "text/plain"},
        {"data:;base64,%53Gk=", true, "Hi", "text/plain"},
        {"data:;base64,S\tG\nk\f=\r", true, "Hi", "text/plain"},
        {"data:;base64,", true, "", "text/plain"},
        {"data:;base64,SGk", false, "", ""},
        {"data:;base64,SG\vk=", false, "", ""},
        {"data:;base64,SGk=%C3%A9", false, "", ""},
        {"data:;base64,SGk=SGk=", false, "", ""},
        {"data:;base64,S-k=", false, "", ""},
        {"data:a/b,%zz%4%", true, "%zz%4%", "a/b"},
        {"data:,\xC3\xA9", true, "\xC3\xA9", "text/plain"},
        {"data:text/plain", false, "", ""},
    };
    for (const Case& test : cases)
    {
        core::Array<uint8_t> bytes;
        // Both outputs start with a marker value. Success must replace it, not append to it, and
        // failure must leave both outputs untouched.
        bytes.PushBack('!');
        core::String mediaType("unchanged");
        ASSERT_EQ(browser::ParseDataURL(test.text, bytes, &mediaType), test.ok) << test.text;
        if (test.ok)
        {
            EXPECT_EQ(Bytes(bytes), test.bytes) << test.text;
            EXPECT_EQ(Std(mediaType), test.mediaType) << test.text;
        }
        else
        {
            EXPECT_EQ(Bytes(bytes), "!") << test.text;
            EXPECT_EQ(Std(mediaType), "unchanged") << test.text;
        }
    }
    core::Array<uint8_t> bytes;
    EXPECT_TRUE(browser::ParseDataURL("data:,%00%ff", bytes, nullptr));
    // The explicit length 2 is needed because the first decoded byte is NUL. The null media type
    // argument above shows that this output is optional.
    EXPECT_EQ(Bytes(bytes), std::string("\0\xFF", 2));
}

TEST(DataURL, PercentDecodeBytes)
{
    // Hex digits work in both cases, and an escape cut short by the end of the text, or by another
    // "%", is copied literally.
    EXPECT_EQ(Bytes(browser::PercentDecodeBytes("%41%4a%4A%g0%4%")), "AJJ%g0%4%");
    EXPECT_EQ(Bytes(browser::PercentDecodeBytes("")), "");
}
}
