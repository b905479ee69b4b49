/*
 * Checks that Base64 text comes out exactly as expected, that it decodes back to the same bytes,
 * and that malformed text is refused. Two helpers turn the library's strings and arrays into
 * std::string, so results compare and print directly. The decoding helper folds failure into a
 * marker string, which lets one comparison cover both outcomes; the last test calls the library
 * directly because it inspects the output array after a failure.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base64_tests
{
namespace
{
    using namespace core::literals;

    std::string Encode(const std::string& bytes)
    {
        const core::TString<core::UTF8> text = core::Base64::Encode(bytes.data(), bytes.size());
        return std::string(text.Data(), text.Length());
    }

    // The decoded bytes, or "<invalid>".
    std::string Decode(core::TStringView<core::UTF8> text)
    {
        core::Array<uint8_t> out;
        if (!core::Base64::Decode(text, out))
            return "<invalid>";
        return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
    }

    TEST(Base64Tests, EncodesThePublishedVectors)
    {
        const std::pair<const char*, const char*> cases[] = {
            {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        };
        for (const auto& [plain, encoded] : cases)
        {
            EXPECT_EQ(encoded, Encode(plain));
            EXPECT_EQ(plain, Decode(core::TStringView<core::UTF8>(encoded))) << encoded;
        }
        // The bits of ff fe fd regroup as 63, 63, 59, 61, which are '/', '/', '7', '9'; the next
        // case gives 62, 63, 62, 63. Together they reach the two symbols that are neither letters
        // nor digits.
        EXPECT_EQ("//79", Encode(std::string("\xff\xfe\xfd")));
        EXPECT_EQ("+/+/", Encode(std::string("\xfb\xff\xbf")));
    }

    TEST(Base64Tests, FiftySevenBytesMakeOneLineOfSeventySix)
    {
        std::string bytes;
        for (int i = 0; i < 57; ++i)
            bytes += static_cast<char>(i * 37);
        // 57 bytes are 19 whole groups of three, so 19 * 4 = 76 characters with no padding and no
        // line break.
        const std::string text = Encode(bytes);
        EXPECT_EQ(76u, text.size());
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n="));
    }

    TEST(Base64Tests, RoundTripForEveryLength)
    {
        std::string bytes;
        for (int length = 0; length <= 300; ++length)
        {
            const std::string text = Encode(bytes);
            // Rounds up to whole groups: a length of 4 gives 6 / 3 * 4 = 8 characters. The next
            // byte is appended only after the checks, so bytes holds exactly length bytes here.
            ASSERT_EQ(static_cast<size_t>((length + 2) / 3 * 4), text.size());
            ASSERT_EQ(bytes, Decode(core::TStringView<core::UTF8>(text.data(), text.data() + text.size()))) << length;
            bytes += static_cast<char>(length * 91 + 7);
        }
    }

    TEST(Base64Tests, StrictDecodingRejects)
    {
        const core::TStringView<core::UTF8> invalid[] = {
            "Zg"_sv,       "Zm8"_sv,       // padding missing
            "Zg="_sv,                      // two data characters need two '='
            "Z"_sv,        "Z="_sv,  "Z=="_sv, "Zm9vY"_sv,  // a single data character
            "Zg==="_sv,                    // a third '='
            "Zg=a"_sv,     "Zg==Zg=="_sv,  // data after '='
            "Zm9v="_sv,    "=="_sv,  "="_sv,   // '=' where no padding belongs
            "Zm9v Yg=="_sv, "Zm9v\nYg=="_sv, "Zm9v\r\nYmFy"_sv,
            "ab-_"_sv,     "Zm9v\xc3\xa9"_sv, "Zm9v\0"_sv,
        };
        for (core::TStringView<core::UTF8> text : invalid)
            EXPECT_EQ("<invalid>", Decode(text)) << std::string(text.Begin(), text.Length());
    }

    TEST(Base64Tests, LenientOnlyAboutTheLastCharactersSpareBits)
    {
        EXPECT_EQ("", Decode(""_sv));
        EXPECT_EQ("f", Decode("Zh=="_sv));   // 'h' carries spare bits 0001
        EXPECT_EQ("fo", Decode("Zm9="_sv));  // '9' carries spare bits 01
        EXPECT_EQ("fo", Decode("Zm8="_sv));
    }

    TEST(Base64Tests, DecodeReplacesTheOldContentsAndKeepsPartialBytesOnFailure)
    {
        core::Array<uint8_t> out;
        ASSERT_TRUE(core::Base64::Decode("Zm9vYmFy"_sv, out));
        const uint64_t capacity = out.Capacity();
        ASSERT_TRUE(core::Base64::Decode("Zg=="_sv, out));
        EXPECT_EQ(1u, out.Count());
        EXPECT_EQ('f', out[0]);
        EXPECT_GE(out.Capacity(), capacity);

        // The first group decodes to "foo" before the space stops the decoder, so three bytes
        // replace the earlier single one.
        EXPECT_FALSE(core::Base64::Decode("Zm9v Yg=="_sv, out));
        ASSERT_EQ(3u, out.Count());
        EXPECT_EQ('o', out[2]);
    }
}
}
