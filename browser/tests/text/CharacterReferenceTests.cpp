/*
 * Checks how HTML character references such as "&amp;" and "&#65;" are decoded and how text is
 * escaped, from the bottom up: the table of names, the numeric decoder, the name lookup, the
 * consumer that takes one whole reference, and the functions that convert whole text. The tests
 * for single references compare the number of bytes consumed as well as the result, and a count of
 * 0 with no output means that no reference stands there. The last test joins awkward pieces at
 * random and checks properties instead of fixed results.
 */
#include "browser/net/CharacterReferences.h"

#include "browser/net/Encoding.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace character_reference_tests
{
using namespace core::literals;
using namespace browser;
using core::test::Std;

namespace
{
    // Pairs the two results of a decoder call, so that a case can check that the count and the
    // appended text agree.
    struct Consumed
    {
        uint64_t count;
        std::string text;
    };

    // The position must be just after "&#", and the returned count leaves those two characters
    // out. The output string is new on each call, so the text is what this one call appended.
    Consumed Numeric(const char* text, uint64_t position)
    {
        core::String out;
        const uint64_t count = DecodeNumericCharacterReference(core::StringView(text), position, out);
        return {count, Std(out)};
    }

    // Unlike Numeric, this takes the position of the "&" itself, and the count includes it:
    // "&amp;" gives 5.
    Consumed Consume(const char* text, bool inAttribute, uint64_t position = 0)
    {
        core::String out;
        const uint64_t count = ConsumeCharacterReference(core::StringView(text), position, inAttribute, out);
        return {count, Std(out)};
    }
}

TEST(NamedCharacterReferenceTable, TheStandardsList)
{
    // A wrong count stops the test here, since the loop below uses it as its bound.
    ASSERT_EQ(NamedCharacterReferenceCount, 2231u);
    uint64_t legacy = 0;
    uint64_t twoCodePoints = 0;
    uint64_t longest = 0;
    for (uint64_t i = 0; i < NamedCharacterReferenceCount; ++i)
    {
        const NamedCharacterReference& row = NamedCharacterReferences[i];
        const uint64_t length = std::strlen(row.name);
        longest = length > longest ? length : longest;
        // Counts the names that do not end in ";", which are the ones accepted without it. The
        // comparison adds 1 or 0.
        legacy += row.name[length - 1] != ';';
        twoCodePoints += row.second != 0;
        EXPECT_NE(row.first, 0u) << row.name;
        // Each name must be strictly greater than the one before it in byte order, which rules out
        // duplicates as well as misplaced rows. A name without ";" sorts before the same name with
        // it, as the first two rows show.
        if (i > 0)
        {
            ASSERT_LT(std::strcmp(NamedCharacterReferences[i - 1].name, row.name), 0) << row.name;
        }
    }
    EXPECT_EQ(legacy, 106u);
    EXPECT_EQ(twoCodePoints, 93u);
    EXPECT_EQ(longest, 32u);
    EXPECT_STREQ(NamedCharacterReferences[0].name, "AElig");
    EXPECT_STREQ(NamedCharacterReferences[1].name, "AElig;");
}

TEST(NumericCharacterReference, NumbersAndReplacements)
{
    struct Case
    {
        const char* text; // what follows "&#"
        uint64_t consumed;
        std::string decoded;
    };
    // The count covers an "x", the digits and a ";" if there is one: "x41;" gives 4 and "65x"
    // gives 2. Zero, surrogates and values above 10FFFF still consume their digits but yield
    // U+FFFD. The row with 24 hex digits F stands for 96 bits, so a plain 64-bit accumulator would
    // wrap. Without a digit nothing is consumed, not even the "x".
    const Case cases[] = {
        {"65;", 3, "A"},
        {"65", 2, "A"},
        {"65x", 2, "A"},
        {"x41;", 4, "A"},
        {"X41;", 4, "A"},
        {"x6a;", 4, "j"},
        {"x6A", 3, "j"},
        {"0;", 2, "\xEF\xBF\xBD"},
        {"x0", 2, "\xEF\xBF\xBD"},
        {"xD800;", 6, "\xEF\xBF\xBD"},
        {"57343;", 6, "\xEF\xBF\xBD"},            // U+DFFF
        {"x10FFFF;", 8, "\xF4\x8F\xBF\xBF"},
        {"x110000;", 8, "\xEF\xBF\xBD"},
        {"99999999999;", 12, "\xEF\xBF\xBD"},     // eleven nines
        {"x0000000000000041;", 18, "A"},          // leading zeros never make it too large
        {"xFFFFFFFFFFFFFFFFFFFFFFFF", 25, "\xEF\xBF\xBD"},
        {"128;", 4, "\xE2\x82\xAC"},
        {"129;", 4, "\xC2\x81"},
        {"x9F;", 4, "\xC5\xB8"},
        {"x8D", 3, "\xC2\x8D"},
        {"x7F;", 4, "\x7F"},                      // controls are kept
        {"xFFFE;", 6, "\xEF\xBF\xBE"},            // noncharacters too
        {"13;", 3, "\r"},
        {";", 0, ""},
        {"x;", 0, ""},
        {"x", 0, ""},
        {"", 0, ""},
        {"xg", 0, ""},
        {"-1", 0, ""},
    };
    for (const Case& c : cases)
    {
        const Consumed result = Numeric(c.text, 0);
        EXPECT_EQ(result.count, c.consumed) << c.text;
        EXPECT_EQ(result.text, c.decoded) << c.text;
    }
    // The replacement table for 0x80-0x9F.
    const uint32_t expected[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                   0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                   0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    // Goes through the range in decimal: n = 0x80 gives "128;", which must decode to expected[0],
    // the euro sign U+20AC. Entries equal to their own number, such as 0x81, are kept as they are.
    for (uint32_t n = 0x80; n <= 0x9F; ++n)
    {
        const std::string text = std::to_string(n) + ";";
        const core::Array<uint32_t> decoded = encoding::DecodeToCodePoints(core::StringView(Numeric(text.c_str(), 0).text.c_str()));
        // Asserted rather than expected, because the next line reads element 0.
        ASSERT_EQ(decoded.Count(), 1u);
        EXPECT_EQ(decoded[0], expected[n - 0x80]) << n;
    }
}

TEST(NamedCharacterReference, LongestNameWins)
{
    struct Case
    {
        const char* text; // what follows "&"
        bool found;
        uint64_t length;
        uint32_t first;
        uint32_t second;
    };
    // "notit;" is no name, so the match falls back to its longest prefix that is one, "not" with
    // length 3. "CounterClockwiseContourIntegral" has no form without ";" and no shorter name as a
    // prefix, so it finds nothing. In the last row the run of letters is longer than the longest
    // name of 32 bytes, yet "lt" at its start must still be found.
    const Case cases[] = {
        {"notin;", true, 6, 0x2209, 0},
        {"notit;", true, 3, 0xAC, 0},
        {"not", true, 3, 0xAC, 0},
        {"amp;", true, 4, '&', 0},
        {"ampx", true, 3, '&', 0},
        {"AMP", true, 3, '&', 0},
        {"NotEqualTilde;", true, 14, 0x2242, 0x338},
        {"CounterClockwiseContourIntegral;", true, 32, 0x2233, 0},
        {"CounterClockwiseContourIntegral", false, 0, 0, 0},
        {"ampersand", true, 3, '&', 0},
        {"xyz;", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"Amp;", false, 0, 0, 0},
        // Names end at the first byte that is neither a letter nor a digit (";" included).
        {"frac12x", true, 6, 0xBD, 0},
        {"frac34;;", true, 7, 0xBE, 0},
        {"lt-", true, 2, '<', 0},
        {"copy x", true, 4, 0xA9, 0},
        {"ltCounterClockwiseContourIntegral;", true, 2, '<', 0},
    };
    // A failed lookup must also leave length and both code points at 0, so the fields are compared
    // in those cases too.
    for (const Case& c : cases)
    {
        const NamedCharacterReferenceMatch match = FindNamedCharacterReference(core::StringView(c.text));
        EXPECT_EQ(match.found, c.found) << c.text;
        EXPECT_EQ(match.length, c.length) << c.text;
        EXPECT_EQ(match.first, c.first) << c.text;
        EXPECT_EQ(match.second, c.second) << c.text;
    }
}

TEST(ConsumeCharacterReference, AttributeRuleAndNumericForms)
{
    struct Case
    {
        const char* text;
        bool inAttribute;
        uint64_t consumed;
        std::string decoded;
    };
    // Inside an attribute, a name matched without its ";" stays plain text when "=", a letter or a
    // digit follows, so "&copy=1" in a URL keeps its parameter. "&amp!" and "&amp" at the end
    // still decode. The rule looks at what was matched: "&notit;" matches "not" followed by "i"
    // and is therefore left alone. Numeric references are not subject to it.
    const Case cases[] = {
        {"&amp;", false, 5, "&"},
        {"&amp;", true, 5, "&"},
        {"&amp=", true, 0, ""},
        {"&ampx", true, 0, ""},
        {"&amp5", true, 0, ""},
        {"&amp!", true, 4, "&"},
        {"&amp", true, 4, "&"},
        {"&ampx", false, 4, "&"},
        {"&amp=", false, 4, "&"},
        {"&notin;", false, 7, "\xE2\x88\x89"},
        {"&notit;", false, 4, "\xC2\xAC"},
        {"&notit;", true, 0, ""},
        {"&copy=1", true, 0, ""},
        {"&NotEqualTilde;", false, 15, "\xE2\x89\x82\xCC\xB8"},
        {"&#65", false, 4, "A"},
        {"&#x41;", true, 6, "A"},
        {"&#;", false, 0, ""},
        {"&#x;", false, 0, ""},
        {"&#", false, 0, ""},
        {"&", false, 0, ""},
        {"& amp;", false, 0, ""},
        {"&;", false, 0, ""},
        {"&unknown;", false, 0, ""},
        {"&\xC3\xA9;", false, 0, ""},
    };
    for (const Case& c : cases)
    {
        const Consumed result = Consume(c.text, c.inAttribute);
        EXPECT_EQ(result.count, c.consumed) << c.text << " attribute " << c.inAttribute;
        EXPECT_EQ(result.text, c.decoded) << c.text << " attribute " << c.inAttribute;
    }
    // A position inside the text.
    EXPECT_EQ(Consume("a &lt; b", false, 2).count, 4u);
    // The count is relative to the given position: from 2 the reference "&lt;" is 4 bytes long,
    // and 6 would be its end in the text.
    EXPECT_EQ(Consume("a &lt; b", false, 2).text, "<");
}

TEST(DecodeCharacterReferences, WholeText)
{
    struct Case
    {
        const char* text;
        std::string decoded;
    };
    // Whole text is decoded by the attribute rule, which is why "&amp=2" and "&notit;" come back
    // unchanged. In "&amp;&&amp" the middle "&" starts no reference and is copied, while the last
    // one is ended by the text and decodes.
    const Case cases[] = {
        {"", ""},
        {"no references", "no references"},
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"x=1&amp=2&y", "x=1&amp=2&y"},
        {"&amp;&&amp", "&&&"},
        {"&notit; &notin;", "&notit; \xE2\x88\x89"},
        {"&#128;&#x20ac;&#0;", "\xE2\x82\xAC\xE2\x82\xAC\xEF\xBF\xBD"},
        {"tail &", "tail &"},
        {"&#38;amp;", "&amp;"}, // decoded characters are not decoded again
        {"\xC3\xA9&eacute;", "\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Std(DecodeCharacterReferences(core::StringView(c.text))), c.decoded) << c.text;
    }
}

TEST(EscapeHTML, TextAndAttributeModes)
{
    // The flag selects attribute mode, which escapes double quotes as well. Single quotes stay in
    // both modes, so the result suits attribute values in double quotes.
    EXPECT_EQ(Std(EscapeHTML("<a href=\"x\">Tom & 'Jerry'</a>"_sv, false)),
              "&lt;a href=\"x\"&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
    EXPECT_EQ(Std(EscapeHTML("<a href=\"x\">Tom & 'Jerry'</a>"_sv, true)),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
    // The bytes C2 A0 are the no-break space U+00A0. The literal is split because "b" would
    // otherwise be read as another hex digit of the escape.
    EXPECT_EQ(Std(EscapeHTML("a\xC2\xA0" "b"_sv, false)), "a&nbsp;b");
    EXPECT_EQ(Std(EscapeHTML("\xC2\xA1\xC3\xA0\xC2"_sv, true)), "\xC2\xA1\xC3\xA0\xC2"); // other bytes stay
    EXPECT_EQ(Std(EscapeHTML(""_sv, true)), "");
    EXPECT_EQ(Std(EscapeHTML("plain"_sv, true)), "plain");
    // Escaping then decoding gives the text back.
    const char* text = "1 < 2 && \"q\" > 'p' \xC2\xA0 end";
    // This holds because "&" is escaped too; otherwise text that already looks like a reference
    // would change on the way back.
    EXPECT_EQ(Std(DecodeCharacterReferences(EscapeHTML(core::StringView(text), true))), text);
}

TEST(CharacterReferenceFuzz, RandomTextNeverBreaksDecoding)
{
    core::test::SeededRandom random{0xA11CE5ull};
    // The pieces can join into whole, cut or nested references. 1114112 is 0x110000, one above the
    // last code point, and FF occurs in no valid UTF-8.
    const char* pieces[] = {"&", "#", "x", ";", "amp", "not", "in", "9", "F", "=", "\xC3\xA9", "\xFF", "a", "&#x", "1114112"};
    for (int round = 0; round < 5000; ++round)
    {
        std::string text;
        for (size_t n = random.Below(24); n > 0; --n)
            text += pieces[random.Below(std::size(pieces))];
        const core::StringView view(text.data(), text.data() + text.size());
        const core::String decoded = DecodeCharacterReferences(view);
        // Valid output is required for valid input alone, since stray bytes such as FF are passed
        // through and not repaired.
        if (encoding::IsValidUTF8(view))
        {
            ASSERT_TRUE(encoding::IsValidUTF8(decoded)) << text;
        }
        // Starts at every byte, including those that are no "&" and those inside a multi-byte
        // sequence. The count must not run past the end, and text is appended exactly when
        // something is consumed. Odd rounds use the attribute rule.
        for (uint64_t i = 0; i < text.size(); ++i)
        {
            core::String out;
            const uint64_t consumed = ConsumeCharacterReference(view, i, (round & 1) != 0, out);
            ASSERT_LE(i + consumed, text.size());
            ASSERT_EQ(consumed == 0, out.IsEmpty()) << text << " at " << i;
        }
        EXPECT_EQ(Std(DecodeCharacterReferences(EscapeHTML(view, true))), text);
    }
}
}
