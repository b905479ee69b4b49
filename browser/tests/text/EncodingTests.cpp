/*
 * Checks the conversion of bytes to UTF-8, from single sequences up to whole resources: UTF-8
 * decoding and repair, encoding labels, the UTF-16, single-byte, Shift_JIS and Big5 decoders, and
 * then the choice of encoding by byte-order mark, charset, @charset rule and fallback. Small
 * helpers turn results into vectors of code points, so that the cases can state them as numbers.
 * Malformed input is expected to become U+FFFD, and the cases fix how many bytes each replacement
 * covers. The decoders append to the output they are given, which several tests check by starting
 * from a string that is not empty. The last test runs random bytes through all of them.
 */
#include "browser/net/Encoding.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace encoding_tests
{
using namespace core::literals;
using namespace browser::encoding;
using core::test::Std;

namespace
{
    using CodePoints = std::vector<uint32_t>;

    // Copies the result into a standard vector, which the test macros can compare and print
    // element by element.
    CodePoints ToCodePoints(core::StringView text)
    {
        const core::Array<uint32_t> points = DecodeToCodePoints(text);
        return CodePoints(points.begin(), points.end());
    }

    // Goes through the encoding's own name instead of calling a decoder directly, so each use also
    // checks that EncodingName gives a label DecodeLabelled accepts. The output must be valid
    // UTF-8 before it is split into code points, since ToCodePoints would otherwise add
    // replacements of its own and hide the error.
    CodePoints Decode(Encoding encoding, const std::string& bytes)
    {
        core::String out;
        const core::String label(EncodingName(encoding));
        EXPECT_TRUE(DecodeLabelled(bytes.data(), bytes.size(), label, out));
        EXPECT_TRUE(IsValidUTF8(out));
        return ToCodePoints(out);
    }

    // Runs the repairing decoder on raw bytes. Unlike Decode it takes no label.
    CodePoints UTF8(const std::string& bytes)
    {
        core::String out;
        AppendUTF8Replacing(out, bytes.data(), bytes.size());
        return ToCodePoints(out);
    }

    // The replacement character U+FFFD, kept short because the tables below are full of it.
    constexpr uint32_t R = 0xFFFD;

    // The bytes of a literal, NULs included.
    template <size_t N>
    std::string B(const char (&bytes)[N])
    {
        // N counts the terminator the compiler adds, so N - 1 is the number of bytes written in
        // the literal. Building the string from a bare pointer would stop at the first NUL, which
        // UTF-16 data often contains.
        return std::string(bytes, N - 1);
    }
}

// ---- UTF-8 --------------------------------------------------------------------------------------

TEST(UTF8Sequence, BoundsOfTheDecoder)
{
    struct Case
    {
        std::string bytes;
        uint32_t codePoint;
        bool valid;
        uint32_t length;
    };
    // For a malformed sequence the length is the number of bytes to skip, which is the longest
    // start that could still have become valid. F0 9F 98 41 gives 3, because the first three bytes
    // fit and 41 does not. E0 80 80 gives 1, because 80 may not follow E0 at all. The valid rows
    // are the first or last code points of each length and the two sides of the surrogate gap that
    // touch it from below.
    const Case cases[] = {
        {"A", 'A', true, 1},
        {"\xC2\x80", 0x80, true, 2},
        {"\xDF\xBF", 0x7FF, true, 2},
        {"\xE0\xA0\x80", 0x800, true, 3},
        {"\xED\x9F\xBF", 0xD7FF, true, 3},
        {"\xEF\xBF\xBF", 0xFFFF, true, 3},
        {"\xF0\x90\x80\x80", 0x10000, true, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, true, 4},
        {"\xC0\x80", R, false, 1},         // C0 is no lead byte
        {"\xC1\xBF", R, false, 1},
        {"\x80", R, false, 1},
        {"\xF5\x80\x80\x80", R, false, 1},
        {"\xFF", R, false, 1},
        {"\xE0\x80\x80", R, false, 1},     // overlong: 80 is out of E0's range
        {"\xED\xA0\x80", R, false, 1},     // a surrogate
        {"\xF0\x8F\xBF\xBF", R, false, 1}, // overlong
        {"\xF4\x90\x80\x80", R, false, 1}, // above U+10FFFF
        {"\xE2\x82", R, false, 2},         // ends early: both bytes consumed
        {"\xF0\x9F\x98\x41", R, false, 3}, // the 41 begins the next sequence
        {"\xC2\x41", R, false, 1},
    };
    for (const Case& c : cases)
    {
        const UTF8Sequence s = DecodeUTF8Sequence(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.codePoint, c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s.valid, c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s.length, c.length) << testing::PrintToString(c.bytes);
    }
}

TEST(UTF8Replacing, EveryMaximalMalformedSequenceBecomesOneReplacement)
{
    // The number of replacements follows from the lengths above. The second byte of C0 80 is a
    // lone continuation byte and gets its own U+FFFD, whereas E2 82 is one unfinished sequence and
    // gets a single one.
    EXPECT_EQ(UTF8("\xC0\x80"), (CodePoints{R, R}));
    EXPECT_EQ(UTF8("\xE0\x80\x80"), (CodePoints{R, R, R}));
    EXPECT_EQ(UTF8("\xED\xA0\x80"), (CodePoints{R, R, R}));
    EXPECT_EQ(UTF8("\xF4\x90\x80\x80"), (CodePoints{R, R, R, R}));
    EXPECT_EQ(UTF8("\xE2\x82"), (CodePoints{R}));
    EXPECT_EQ(UTF8("\xF0\x9F\x98\x41"), (CodePoints{R, 'A'}));
    // The literals are split after an escape because "b" and "c" are hex digits and would be taken
    // into it.
    EXPECT_EQ(UTF8("a\xFF" "b\xF0\x9F\x98\x80" "c"), (CodePoints{'a', R, 'b', 0x1F600, 'c'}));
}

TEST(UTF8Replacing, AppendsAfterExistingTextAndCopiesValidTextWhole)
{
    core::String out("prefix:");
    // Long ASCII runs on both sides of a two-byte and a three-byte sequence, 142 bytes in all,
    // must come through unchanged behind the prefix.
    const std::string text = std::string(100, 'x') + "\xC3\xA9\xE2\x82\xAC" + std::string(37, 'y');
    AppendUTF8Replacing(out, text.data(), text.size());
    EXPECT_EQ(Std(out), "prefix:" + text);
    EXPECT_EQ(Std(DecodeUTF8Replacing("\xFF"_sv)), "\xEF\xBF\xBD");
    EXPECT_EQ(Std(DecodeUTF8Replacing(""_sv)), "");
}

TEST(UTF8Replacing, InputInsideTheOutputString)
{
    // The input lies in the string being appended to, which moves as it grows.
    core::String out("ab\xFF" "cd");
    // The view points into the buffer of the string that grows, so the input must stay readable
    // after the buffer has moved. The original part keeps its raw FF; the appended copy is the
    // repaired one.
    AppendUTF8Replacing(out, out.View());
    EXPECT_EQ(Std(out), "ab\xFF" "cdab\xEF\xBF\xBD" "cd");
    core::String big(std::string(5000, '\xFF').c_str());
    AppendUTF8Replacing(big, big.View());
    // Each of the 5000 FF bytes becomes the three bytes EF BF BD, so 15000 bytes are added to the
    // 5000 already there. That much growth makes a move of the buffer all but certain.
    EXPECT_EQ(big.Length(), 5000u + 15000u);
}

TEST(UTF8Validity, WalksLikeTheDecoder)
{
    EXPECT_TRUE(IsValidUTF8(""_sv));
    EXPECT_TRUE(IsValidUTF8("plain ASCII text, longer than eight bytes"_sv));
    EXPECT_TRUE(IsValidUTF8("\xC3\xA9\xF4\x8F\xBF\xBF"_sv));
    // The malformed bytes come after twelve ASCII letters, so a check that takes ASCII in larger
    // steps must still look closely at what follows.
    EXPECT_FALSE(IsValidUTF8("abcdefghijkl\xC0\x80"_sv));
    EXPECT_FALSE(IsValidUTF8("\xED\xA0\x80"_sv));
    EXPECT_FALSE(IsValidUTF8("\xE2\x82"_sv));
}

TEST(CodePoints, RoundTripAndUnencodableValues)
{
    EXPECT_EQ(ToCodePoints("a\xC3\xA9\xFF\xF0\x9F\x98\x80"_sv), (CodePoints{'a', 0xE9, R, 0x1F600}));
    // This overload adds to the array and must keep the elements it already holds.
    core::Array<uint32_t> appended{1, 2};
    DecodeToCodePoints("z"_sv, appended);
    EXPECT_EQ(CodePoints(appended.begin(), appended.end()), (CodePoints{1, 2, 'z'}));
    // ASCII runs between sequences, a sequence cut by the end, and a lone continuation byte.
    EXPECT_EQ(ToCodePoints("ab\xE2\x82\xAC" "cd\x80" "e\xE2\x82"_sv), (CodePoints{'a', 'b', 0x20AC, 'c', 'd', R, 'e', R}));

    // The values sit at the edges of the sequence lengths: 7FF is the last with two bytes, 800 and
    // FFFF are the first and last with three, 10000 and 10FFFF the first and last with four.
    const uint32_t points[] = {'a', 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    EXPECT_EQ(Std(EncodeCodePoints(points, 6)), "a\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    // Surrogates and values above U+10FFFF have no UTF-8 form: the text stays well-formed.
    const uint32_t bad[] = {0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF};
    EXPECT_EQ(ToCodePoints(EncodeCodePoints(bad, 4)), (CodePoints{R, R, R, R}));
    core::String one;
    AppendCodePoint(one, 0x20AC);
    // A lone trail surrogate is replaced here as well, so appending single code points keeps the
    // string valid.
    AppendCodePoint(one, 0xDC00);
    EXPECT_EQ(Std(one), "\xE2\x82\xAC\xEF\xBF\xBD");
}

// ---- Labels -------------------------------------------------------------------------------------

TEST(Labels, TableHoldsTheNineEncodingsLabels)
{
    // Indexed by the numeric value of the encoding, which relies on the nine values running from 0
    // to 8.
    uint64_t perEncoding[9] = {};
    for (const LabelRow& row : LabelTable)
    {
        ++perEncoding[static_cast<int>(row.encoding)];
        // The lookup lower-cases what it is given, so a capital letter in the table could not be
        // matched.
        for (const char* c = row.label; *c != 0; ++c)
        {
            EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << row.label;
        }
        // Each label must lead back to its own row's encoding, which would fail if the same label
        // were listed under two encodings.
        Encoding found;
        ASSERT_TRUE(EncodingFromLabel(core::StringView(row.label), found)) << row.label;
        EXPECT_EQ(found, row.encoding) << row.label;
    }
    // Labels per encoding in the order of the enumeration's values. Adding or removing a label
    // means changing the number here.
    const uint64_t expected[9] = {6, 7, 2, 17, 9, 8, 14, 8, 5};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(perEncoding[i], expected[i]) << EncodingName(static_cast<Encoding>(i));
    }
}

TEST(Labels, TrimmedAndLowerCasedBeforeLookup)
{
    struct Case
    {
        const char* label;
        bool known;
        Encoding encoding;
    };
    // Space, tab, line feed, form feed and carriage return are trimmed from both ends, and ASCII
    // capitals are lowered. Many real encodings are deliberately in the list as unknown: "gbk" or
    // "koi8-r" must be refused, not mapped to something similar.
    const Case cases[] = {
        {" Latin1 ", true, Encoding::Windows1252},
        {"\t\n\x0C\rUTF-8\r\n", true, Encoding::UTF8},
        {"SHIFT_JIS", true, Encoding::ShiftJIS},
        {"x-x-big5", true, Encoding::Big5},
        {"unicodeFFFE", true, Encoding::UTF16BE},
        {"utf-16", true, Encoding::UTF16LE},
        {"ISO-8859-6-I", true, Encoding::ISO8859_6},
        {"utf-32", false, {}},
        {"gbk", false, {}},
        {"gb18030", false, {}},
        {"euc-kr", false, {}},
        {"euc-jp", false, {}},
        {"iso-2022-jp", false, {}},
        {"koi8-r", false, {}},
        {"windows-1251", false, {}},
        {"replacement", false, {}},
        {"x-user-defined", false, {}},
        {"", false, {}},
        {"   ", false, {}},
        {"utf\x0B" "8", false, {}},      // vertical tab is no ASCII whitespace here
        {"\x0Butf-8", false, {}},
        {"l\xC4\xB1" "atin1", false, {}}, // no Unicode case folding
    };
    for (const Case& c : cases)
    {
        // Preset to a known value, so that a failed lookup that writes to its output shows up.
        Encoding found = Encoding::Big5;
        const bool known = EncodingFromLabel(core::StringView(c.label), found);
        EXPECT_EQ(known, c.known) << c.label;
        EXPECT_EQ(found, c.known ? c.encoding : Encoding::Big5) << c.label; // untouched when unknown
    }
    Encoding found = Encoding::Big5;
    // The literal carries its length, so the NUL is a sixth byte of the label. It is not trimmed
    // and does not end the label, hence no match.
    EXPECT_FALSE(EncodingFromLabel("utf-8\0"_sv, found));
    // Padding of any size must not count towards the length of a label: 300 bytes of whitespace
    // surround these five letters. The 5000 letters further down are simply unknown.
    const std::string padded = std::string(200, ' ') + "utf-8" + std::string(100, '\n');
    EXPECT_TRUE(EncodingFromLabel(core::StringView(padded.c_str()), found));
    EXPECT_EQ(found, Encoding::UTF8);
    EXPECT_FALSE(EncodingFromLabel(core::StringView(std::string(5000, 'a').c_str()), found));
}

TEST(Labels, NamesAndCharsetNames)
{
    EXPECT_STREQ(EncodingName(Encoding::ShiftJIS), "shift_jis");
    EXPECT_STREQ(EncodingName(Encoding::UTF16BE), "utf-16be");
    // The values 9 and 255 lie outside the enumeration and must give the UTF-8 name instead of
    // reading past a table.
    EXPECT_STREQ(EncodingName(static_cast<Encoding>(9)), "utf-8");
    EXPECT_STREQ(EncodingName(static_cast<Encoding>(255)), "utf-8");
    // These names keep their conventional capitals, unlike the lower-case ones from EncodingName.
    // The label is trimmed and looked up in the same way, and an unknown one gives an empty
    // string.
    EXPECT_EQ(Std(CharsetNameForLabel(" sjis"_sv)), "Shift_JIS");
    EXPECT_EQ(Std(CharsetNameForLabel("latin2"_sv)), "ISO-8859-2");
    EXPECT_EQ(Std(CharsetNameForLabel("unicode"_sv)), "UTF-16LE");
    EXPECT_EQ(Std(CharsetNameForLabel("ascii"_sv)), "windows-1252");
    EXPECT_EQ(Std(CharsetNameForLabel("big5-hkscs"_sv)), "Big5");
    EXPECT_EQ(Std(CharsetNameForLabel("euc-kr"_sv)), "");
}

TEST(Labels, UnknownLabelDecodesNothing)
{
    // Text already in the output must survive a refused label, so that a caller can try another
    // encoding with the same string.
    core::String out("kept");
    EXPECT_FALSE(DecodeLabelled("abc", 3, "gbk"_sv, out));
    EXPECT_EQ(Std(out), "kept");
}

// ---- UTF-16 -------------------------------------------------------------------------------------

TEST(UTF16, SurrogatesAndOddEnds)
{
    struct Case
    {
        std::string bytes;
        CodePoints little;
    };
    // Units are given low byte first. 3D D8 00 DE is D83D DE00, which makes 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. A lead without a trail gives one U+FFFD and the unit after it is decoded
    // on its own, so a lead after a lead can still form a pair. At the end of the input, a pending
    // lead and an odd byte share one replacement.
    const Case cases[] = {
        {std::string("A\0\xE9\0", 4), {'A', 0xE9}},
        {B("\x3D\xD8\x00\xDE"), {0x1F600}},
        {"\x3D\xD8", {R}},                                     // lone lead at the end
        {"\x3D\xD8\x41", {R}},                                 // lone lead and an odd byte: one U+FFFD
        {"\x41", {R}},                                         // odd byte
        {std::string("\x00\xDC\x41\x00", 4), {R, 'A'}},        // lone trail
        {std::string("\x3D\xD8\x41\x00", 4), {R, 'A'}},        // lead followed by no trail
        {B("\x3D\xD8\x3D\xD8\x00\xDE"), {R, 0x1F600}},            // lead after lead
        {std::string("\x41\x00\x42", 3), {'A', R}},
        {std::string("\xFF\xDB\xFF\xDF", 4), {0x10FFFF}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Decode(Encoding::UTF16LE, c.bytes), c.little) << testing::PrintToString(c.bytes);
        // The same units big-endian: swap each pair, keep an odd last byte.
        std::string swapped = c.bytes;
        // The bound i + 1 leaves an unpaired last byte where it is, so the big-endian run is cut
        // at the same place.
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(Decode(Encoding::UTF16BE, swapped), c.little) << testing::PrintToString(swapped);
    }
    core::String out;
    // The flag is true for big-endian. Both calls append to the same string, giving "AB".
    DecodeUTF16("\0A", 2, true, out);
    DecodeUTF16("B\0", 2, false, out);
    EXPECT_EQ(Std(out), "AB");
}

// ---- Single-byte --------------------------------------------------------------------------------

TEST(SingleByte, Windows1252TableAndIdentity)
{
    // Code points for bytes 80 to 9F; the rest of the bytes stand for themselves. The five entries
    // equal to their byte (81, 8D, 8F, 90, 9D) stay control characters and do not become U+FFFD.
    const uint32_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string all;
    // Byte b is placed at index b, so decoded[b] is its code point as long as each byte yields
    // exactly one. The size is asserted first for that reason.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const CodePoints decoded = Decode(Encoding::Windows1252, all);
    ASSERT_EQ(decoded.size(), 256u);
    for (uint32_t b = 0; b < 256; ++b)
    {
        EXPECT_EQ(decoded[b], (b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : b) << b;
    }
}

TEST(SingleByte, IsoTablesAndUnassignedBytes)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Unlike windows-1252, these three leave 80 to 9F as they are and begin to differ after A0.
    for (Encoding e : {Encoding::ISO8859_2, Encoding::ISO8859_5, Encoding::ISO8859_6})
    {
        const CodePoints decoded = Decode(e, all);
        ASSERT_EQ(decoded.size(), 256u);
        for (uint32_t b = 0; b < 0xA0; ++b)
        {
            EXPECT_EQ(decoded[b], b);
        }
        EXPECT_EQ(decoded[0xA0], 0xA0u);
    }
    // The Cyrillic letters of ISO-8859-5 lie at the byte plus 0x360, so B0 gives 0x410, but F0 and
    // FD are exceptions to that. In ISO-8859-6 the assigned characters shown are at the byte plus
    // 0x560, so C1 gives 0x621.
    EXPECT_EQ(Decode(Encoding::ISO8859_2, "\xA1\xB1\xFF"), (CodePoints{0x0104, 0x0105, 0x02D9}));
    EXPECT_EQ(Decode(Encoding::ISO8859_5, "\xA1\xB0\xF0\xFD"), (CodePoints{0x0401, 0x0410, 0x2116, 0x00A7}));
    EXPECT_EQ(Decode(Encoding::ISO8859_6, "\xAC\xBB\xC1\xF2"), (CodePoints{0x060C, 0x061B, 0x0621, 0x0652}));
    // Every unassigned byte of ISO-8859-6 is U+FFFD.
    const CodePoints arabic = Decode(Encoding::ISO8859_6, all);
    // An unassigned byte is replaced and not dropped, which keeps the index equal to the byte. A4
    // and AD, checked after the loop, are assigned among these gaps and stand for themselves.
    for (uint32_t b : {0xA1, 0xA2, 0xA3, 0xA5, 0xAB, 0xAE, 0xBA, 0xBC, 0xBE, 0xC0, 0xDB, 0xDF, 0xF3, 0xFF})
    {
        EXPECT_EQ(arabic[b], R) << b;
    }
    EXPECT_EQ(arabic[0xA4], 0xA4u);
    EXPECT_EQ(arabic[0xAD], 0xADu);
}

TEST(SingleByte, AppendsAndHandlesAnyValue)
{
    core::String out("x");
    // The input is 36 bytes long and grows by one, as E9 becomes the two bytes C3 A9. Its single
    // high byte sits between ASCII runs.
    DecodeSingleByte("caf\xE9 au lait, long enough for chunks", 36, Encoding::Windows1252, out);
    EXPECT_EQ(Std(out), "xcaf\xC3\xA9 au lait, long enough for chunks");
    core::String other;
    DecodeSingleByte("\x80", 1, Encoding::ShiftJIS, other); // not a single-byte encoding: as windows-1252
    EXPECT_EQ(Std(other), "\xE2\x82\xAC");
}

// ---- Shift_JIS ----------------------------------------------------------------------------------

TEST(ShiftJIS, SingleBytesLeadsAndTrails)
{
    struct Case
    {
        std::string bytes;
        CodePoints expected;
    };
    // The pointer is (lead - 0x81, or - 0xC1 for leads from E0) * 188 + trail - 0x40, or - 0x41
    // for trails from 80. F0 40 gives 47 * 188 = 8836, and private use counts up from E000 there,
    // so pointer 10715 is E000 + 1879 = E757. When a pair fails, an ASCII trail is decoded again
    // by itself, so a stray lead cannot swallow markup such as a quote; a trail above 7F is
    // consumed with its lead.
    const Case cases[] = {
        {"\x41\x80\x7F", {'A', 0x80, 0x7F}},
        {"\xA1\xDF", {0xFF61, 0xFF9F}},
        {"\xA0\xFD\xFE\xFF", {R, R, R, R}},
        {"\x82\xA0", {0x3042}},
        {"\x81\x40", {0x3000}},                 // pointer 0
        {"\x88\x9F", {0x4E9C}},
        {"\xEA\xA4", {0x7199}},
        {"\x82\x20", {R, ' '}},                 // ASCII trail decoded afresh
        {"\x82\x7F", {R, 0x7F}},                // 7F is no trail
        {"\x82", {R}},                          // lead at the end
        {"\x82\xFD", {R}},                      // non-ASCII trail out of range: consumed
        {"\x85\x40", {R, '@'}},                 // pointer without a code point: ASCII trail decoded afresh
        {"\xF0\x40", {0xE000}},                 // private use, pointer 8836
        {"\xF9\xFC", {0xE757}},                 // pointer 10715
        {"\xFA\x40", {0x2170}},                 // IBM extension, pointer 10716
        {"\xFC\x4B", {0x9ED1}},                 // pointer 11103, the last
        {"\xFC\x4C", {R, 'L'}},                 // beyond the index
        {"\xFC\xFC", {R}},
        {"\x87\x40", {0x2460}},               // NEC row 13
        {"\x87\x9D\x41", {R, 'A'}},          // no code point, trail 0x9D consumed
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Decode(Encoding::ShiftJIS, c.bytes), c.expected) << testing::PrintToString(c.bytes);
    }
}

// ---- Big5 ---------------------------------------------------------------------------------------

TEST(Big5, PairsSpecialPointersAndBadTrails)
{
    struct Case
    {
        std::string bytes;
        CodePoints expected;
    };
    // The pointer is (lead - 0x81) * 157 + trail - 0x40, or - 0x62 for trails from A1: 88 62 gives
    // 7 * 157 + 34 = 1133. Four pointers yield a letter and a combining mark, so a pair can make
    // two code points. A trail outside 40 to 7E and A1 to FE is decoded afresh even when it is not
    // ASCII, unlike in Shift_JIS. One in range but without a code point is consumed, unless it is
    // ASCII.
    const Case cases[] = {
        {"\x41\x7F", {'A', 0x7F}},
        {"\x80\xFF", {R, R}},
        {"\xA4\x40", {0x4E00}},
        {"\xA1\x40", {0x3000}},
        {"\x87\x40", {0x43F0}},              // pointer 942, the first mapped
        {"\x88\x62", {0x00CA, 0x0304}},      // pointer 1133
        {"\x88\x64", {0x00CA, 0x030C}},      // 1135
        {"\x88\xA3", {0x00EA, 0x0304}},      // 1164
        {"\x88\xA5", {0x00EA, 0x030C}},      // 1166
        {"\x88\x63", {0x1EBE}},
        {"\x88\x56", {0x0100}},
        {"\x87\x45", {0x27267}},             // beyond the BMP
        {"\xF9\xFE", {0xFFED}},
        {"\xFE\xFE", {0x79D4}},              // pointer 19781, the last
        {"\xA4", {R}},                       // lead at the end
        {"\x81\x40", {R, '@'}},              // no code point, ASCII trail decoded afresh
        {"\x81\xA1", {R}},                   // no code point, trail consumed
        {"\xA4\x7F", {R, 0x7F}},             // trail out of range: decoded afresh
        {"\xA4\x80", {R, R}},
        {"\xA4\xFF", {R, R}},
        {"\xA4\x81\x40", {R, R, '@'}},       // 81 is decoded afresh as the lead of the next pair
        {"\xA4\xA0", {R, R}},
        {"\xA4\x90\xA4\x40", {R, 0x28AE1, '@'}},   // 90 A4 is the next pair
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Decode(Encoding::Big5, c.bytes), c.expected) << testing::PrintToString(c.bytes);
    }
}

// ---- Byte-order marks and resource text ---------------------------------------------------------

TEST(ByteOrderMark, OverridesTheGivenEncoding)
{
    struct Case
    {
        std::string bytes;
        Encoding given;
        Encoding used;
        std::string text;
    };
    // A complete mark beats the given encoding, is reported as the one used, and is removed from
    // the text. EF BB alone is no mark, so both bytes are decoded as windows-1252. A single FF is
    // just an odd UTF-16 byte and becomes U+FFFD.
    const Case cases[] = {
        {B("\xFF\xFE" "A\0"), Encoding::Windows1252, Encoding::UTF16LE, "A"},
        {std::string("\xFE\xFF\0A", 4), Encoding::ShiftJIS, Encoding::UTF16BE, "A"},
        {"\xEF\xBB\xBF" "\xC3\xA9", Encoding::Big5, Encoding::UTF8, "\xC3\xA9"},
        {"\xEF\xBB\xBF", Encoding::Windows1252, Encoding::UTF8, ""},
        {"\xEF\xBB", Encoding::Windows1252, Encoding::Windows1252, "\xC3\xAF\xC2\xBB"},
        {"\xFF\xFE", Encoding::UTF8, Encoding::UTF16LE, ""},
        {"\xFF", Encoding::UTF16LE, Encoding::UTF16LE, "\xEF\xBF\xBD"},
        {"abc", Encoding::ISO8859_5, Encoding::ISO8859_5, "abc"},
        {"\xFE\xFF", Encoding::Windows1252, Encoding::UTF16BE, ""},
    };
    for (const Case& c : cases)
    {
        // The leading "<" shows that the decoder appends, also when the text after a mark is
        // empty.
        core::String out("<");
        // No case expects Big5 here, so a call that fails to set the encoding is noticed.
        Encoding used = Encoding::Big5;
        DecodeToUTF8(c.bytes.data(), c.bytes.size(), c.given, out, used);
        EXPECT_EQ(used, c.used) << testing::PrintToString(c.bytes);
        EXPECT_EQ(Std(out), "<" + c.text) << testing::PrintToString(c.bytes);
    }
    // The labelled decoder leaves a mark in the text.
    core::String out;
    // The three bytes of the mark remain as U+FEFF, so a caller who wants it removed has to use
    // DecodeToUTF8.
    EXPECT_TRUE(DecodeLabelled("\xEF\xBB\xBF" "a", 4, "utf-8"_sv, out));
    EXPECT_EQ(Std(out), "\xEF\xBB\xBF" "a");
}

TEST(ResourceText, TheStyleSheetRule)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* charset;
        const char* fallback;
        const char* encoding;
        std::string text;
    };
    // The order is byte-order mark, charset, @charset rule, fallback, then UTF-8, and an unknown
    // label passes the choice on to the next. The rule must match byte for byte: lower case,
    // double quotes, and ";" directly after the closing quote. A rule that names UTF-16 could be
    // read as ASCII, so the body cannot be UTF-16 and UTF-8 is used. The rule itself stays in the
    // decoded text.
    const Case cases[] = {
        {"charset wins", "@charset \"big5\";\xE9", "latin1", "shift_jis", "windows-1252", "@charset \"big5\";\xC3\xA9"},
        {"@charset rule", "@charset \"iso-8859-5\"; \xB0", "", "", "iso-8859-5", "@charset \"iso-8859-5\"; \xD0\x90"},
        {"@charset after unknown charset", "@charset \"latin2\";\xA1", "x-unknown", "", "iso-8859-2",
         "@charset \"latin2\";\xC4\x84"},
        {"@charset utf-16 means utf-8", "@charset \"utf-16le\";\xC3\xA9", "", "big5", "utf-8",
         "@charset \"utf-16le\";\xC3\xA9"},
        {"@charset utf-16be means utf-8", "@charset \"UTF-16BE\";", "", "", "utf-8", "@charset \"UTF-16BE\";"},
        {"unknown @charset: fallback", "@charset \"gbk\";\xE9", "", "latin1", "windows-1252",
         "@charset \"gbk\";\xC3\xA9"},
        {"quote without semicolon", "@charset \"big5\" ;\xE9", "", "", "utf-8", "@charset \"big5\" ;\xEF\xBF\xBD"},
        {"no closing quote", "@charset \"big5", "", "latin1", "windows-1252", "@charset \"big5"},
        {"non-ASCII in label", "@charset \"big\xE9\";", "", "", "utf-8", "@charset \"big\xEF\xBF\xBD\";"},
        {"single quotes", "@charset 'big5';", "", "", "utf-8", "@charset 'big5';"},
        {"upper-case rule", "@CHARSET \"big5\";", "", "", "utf-8", "@CHARSET \"big5\";"},
        {"fallback", "\xE9", "", " Latin1 ", "windows-1252", "\xC3\xA9"},
        {"nothing", "\xE9", "", "", "utf-8", "\xEF\xBF\xBD"},
        {"mark overrides", B("\xFF\xFE" "a\0"), "latin1", "", "utf-16le", "a"},
        {"empty", "", "", "", "utf-8", ""},
    };
    for (const Case& c : cases)
    {
        const DecodedText decoded = DecodeResourceText(c.body.data(), c.body.size(), core::StringView(c.charset),
                                                       core::StringView(c.fallback));
        EXPECT_EQ(Std(decoded.encoding), c.encoding) << c.name;
        EXPECT_EQ(Std(decoded.text), c.text) << c.name;
    }
}

TEST(ResourceText, CharsetRuleOnlyWithinTheFirst1024Bytes)
{
    // The opening @charset and its quote take 10 bytes and the closing quote with the semicolon 2,
    // so the total is 10 + 1008 + 2 = 1020, still inside the limit.
    std::string body = "@charset \"" + std::string(1008, 'a') + "\";";
    ASSERT_EQ(body.size(), 1020u);
    // A label of 1008 letters is unknown, so the rule is abandoned; no byte past 1024 is read.
    EXPECT_EQ(Std(DecodeResourceText(body.data(), body.size(), ""_sv, "latin2"_sv).encoding), "iso-8859-2");
    // Here the label ends at 10 + 1013 + 4 = 1027, so the closing quote lies beyond the first 1024
    // bytes and the rule does not count.
    std::string late = "@charset \"" + std::string(1013, ' ') + "big5\";";
    EXPECT_EQ(Std(DecodeResourceText(late.data(), late.size(), ""_sv, ""_sv).encoding), "utf-8");
    // The rule ends exactly at the limit: 10 + 1008 + 4 + 2 = 1024. The spaces are trimmed from
    // the label, leaving "big5".
    std::string fits = "@charset \"" + std::string(1008, ' ') + "big5\";";
    ASSERT_EQ(fits.size(), 1024u);
    EXPECT_EQ(Std(DecodeResourceText(fits.data(), fits.size(), ""_sv, ""_sv).encoding), "big5");
}

// ---- Hostile input ------------------------------------------------------------------------------

TEST(EncodingFuzz, RandomBytesAlwaysDecodeToWellFormedText)
{
    // The seed is a constant, so each run starts from the same state.
    core::test::SeededRandom random{0x5EED1234ABCDull};
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes(random.Below(200), '\0');
        const int flavour = static_cast<int>(random.Below(4));
        for (char& b : bytes)
        {
            // Mostly high bytes, so that leads, trails and sequences meet in every arrangement.
            const uint64_t r = random.Next();
            // One flavour sets the top bit of each byte, and another gives 40 to FF, the area in
            // which the trail bytes of Shift_JIS and Big5 lie. The remaining two cover the full
            // byte range, ASCII and control bytes included.
            b = static_cast<char>(flavour == 0 ? r : (flavour == 1 ? 0x80 | r : (flavour == 2 ? 0x40 + r % 0xC0 : r % 0x100)));
        }
        // Runs one past the last encoding on purpose: 9 is no enumerator and must still decode to
        // valid text.
        for (int e = 0; e <= 9; ++e)
        {
            core::String out;
            Encoding used;
            DecodeToUTF8(bytes.data(), bytes.size(), static_cast<Encoding>(e), out, used);
            ASSERT_TRUE(IsValidUTF8(out)) << e << " " << testing::PrintToString(bytes);
            // Every decoder makes at least one code point of every two bytes it reads.
            EXPECT_GE(ToCodePoints(out).size() * 4 + 3, bytes.size()) << e;
        }
        const core::StringView view(bytes.data(), bytes.data() + bytes.size());
        const core::String repaired = DecodeUTF8Replacing(view);
        ASSERT_TRUE(IsValidUTF8(repaired));
        // Repair must change the text exactly when the validator rejects it, which ties the two
        // separate walks over the bytes together.
        EXPECT_EQ(IsValidUTF8(view), repaired.Equals(core::String(view)));
        // Code points and back give the repaired text.
        EXPECT_EQ(Std(EncodeCodePoints(DecodeToCodePoints(view))), Std(repaired));
        // Repairing repaired text changes nothing.
        EXPECT_EQ(Std(DecodeUTF8Replacing(repaired)), Std(repaired));
        // The results of the last two calls are not compared. Random bytes serve as label, charset
        // and fallback, and the calls merely have to return.
        Encoding ignored;
        (void)EncodingFromLabel(view, ignored);
        (void)DecodeResourceText(bytes.data(), bytes.size(), view, view);
    }
}
}
