/*
 * Checks the text side of console output (bytes sent to a redirected stream, their conversion to
 * UTF-16, word wrapping, splitting at spaces) and the element moves of core::Array. The
 * conversion, wrapping and splitting tests run tables of cases and print the input on a mismatch,
 * so a failing row can be found. Tests that write use a temporary file and read it back once the
 * stream is closed. Text is spelled as escaped UTF-8 bytes, which allows malformed sequences to be
 * stated exactly.
 */
#include "core/Console.h"

#include "core/Array.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace console_tests
{
namespace
{
    using core::TString;
    using core::TStringView;
    using core::UTF8;

    using core::test::Std;
    using core::test::TemporaryFile;
    using core::test::View;

    TEST(ConsoleTests, RedirectedTextKeepsItsBytes)
    {
        TemporaryFile file(L"con");
        std::FILE* stream = file.Open();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(core::WriteConsoleText(stream, "\xC3\xA9"), 0);
        // The explicit length of 5 carries the zero byte through; a plain literal would end at
        // "B". The literal is split after \x80 because a hex escape would otherwise take the "B"
        // as another digit.
        EXPECT_EQ(core::WriteConsoleText(stream, View(std::string("A\x80" "B\0C", 5))), 0);
        EXPECT_EQ(core::WriteConsoleText(stream, ""), 0);
        // Closing flushes what the C runtime still buffers, so it has to come before the read. The
        // empty text adds nothing: 2 + 5 = 7 bytes.
        std::fclose(stream);
        EXPECT_EQ(file.Read(), std::string("\xC3\xA9" "A\x80" "B\0C", 7));
    }

    // The units a console receives for the bytes of the text.
    struct UnitsCase
    {
        const char* bytes;
        std::vector<uint16_t> units;
    };

    TEST(ConsoleTests, ConsoleTextBecomesUtf16WithReplacements)
    {
        // A truncated, overlong or too large sequence yields one U+FFFD as a whole, not one per
        // byte, while an encoded lone surrogate (ED A0 80) passes through as D800. F0 9F 98 80 is
        // U+1F600: less 0x10000 leaves 0xF600, whose upper ten bits 0x3D give D83D and whose lower
        // ten bits 0x200 give DE00.
        const UnitsCase cases[] = {
            {"\xC3\xA9", {0x00E9}},
            {"A\x80" "B", {0x41, 0xFFFD, 0x42}},
            {"\xE2\x82" "A", {0xFFFD, 0x41}},
            {"\xC0\x80", {0xFFFD}},
            {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
            {"\xED\xA0\x80", {0xD800}},
            {"\xF4\x90\x80\x80", {0xFFFD}},
            {"\xF8" "a\xE2\x82", {0xFFFD, 0x61, 0xFFFD}},
        };
        for (const UnitsCase& c : cases)
        {
            const core::WideString wide = core::Utf8ToWide(c.bytes);
            EXPECT_EQ(std::vector<uint16_t>(wide.begin(), wide.end()), c.units) << c.bytes;
        }
    }

    struct WrapCase
    {
        const char* text;
        uint32_t lineWidth;
        uint32_t consoleWidth;
        uint32_t indent;
        const char* expected;
    };

    TEST(ConsoleTests, WrapTextLaysWordsOut)
    {
        // The indent goes before continuation lines and is not taken off the line width. A full
        // line reaches the console's edge when indent plus width equals the console width: 4 + 7 =
        // 11 drops the "\n", while a console of 12 columns keeps it.
        const WrapCase cases[] = {
            {"aaa bbb ccc", 10, 80, 0, "aaa bbb\nccc"},
            {"aaa bbb ccc", 7, 80, 4, "aaa bbb\n    ccc"},
            // A word of exactly the line width on an empty line stays there.
            {"abcdefghij", 10, 80, 0, "abcdefghij"},
            {"abcdefghij k", 10, 80, 0, "abcdefghij\nk"},
            // 25 code points on lines of 10: 10, 10 and 5.
            {"abcdefghijklmnopqrstuvwxy", 10, 80, 0, "abcdefghij\nklmnopqrst\nuvwxy"},
            {"ab cdefghijklmn", 5, 80, 0, "ab\ncdefg\nhijkl\nmn"},
            // A full line that reaches the console's last column needs no "\n".
            {"abcdefghijklmno", 10, 14, 4, "abcdefghij    klmno"},
            {"aaa bbb ccc", 7, 11, 4, "aaa bbb    ccc"},
            {"aaa bbb ccc", 7, 12, 4, "aaa bbb\n    ccc"},
            // Two spaces in a row keep two spaces.
            {"a  b", 10, 80, 0, "a  b"},
            {"a  b", 2, 80, 0, "a \nb"},
            {" a", 10, 80, 0, "a"},
            {"a ", 10, 80, 0, "a "},
            {"", 10, 80, 0, ""},
            // Widths count code points, a malformed sequence as one.
            {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9", 7, 80, 0, "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9"},
            {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9", 6, 80, 0, "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9"},
            {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, 80, 0, "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9"},
            {"a\xFF" "b cd", 3, 80, 0, "a\xFF" "b\ncd"},
            {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 x", 4, 80, 0, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 x"},
            // A width of 0 can take nothing: one code point per line.
            {"ab", 0, 80, 0, "a\nb"},
        };
        for (const WrapCase& c : cases)
            EXPECT_EQ(Std(core::WrapText(c.text, c.lineWidth, c.consoleWidth, c.indent)), c.expected)
                << c.text << " / " << c.lineWidth << " / " << c.consoleWidth << " / " << c.indent;
    }

    TEST(ConsoleTests, WrappedTextWithoutConsoleIsWrittenUnchanged)
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        // This call succeeds for a console screen buffer and fails for a file or pipe, the
        // situation this test needs.
        if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
            GTEST_SKIP() << "standard output is a console";
        TemporaryFile file(L"con");
        std::FILE* stream = file.Open();
        ASSERT_NE(stream, nullptr);
        // The double space and the seven-letter word would show up in the bytes if the text were
        // wrapped or its spaces merged.
        core::WriteWrappedText(stream, 3, "aaa bbb  ccccccc \xC3\xA9");
        std::fclose(stream);
        EXPECT_EQ(file.Read(), "aaa bbb  ccccccc \xC3\xA9");
    }

    TEST(ConsoleTests, SplitAtSpacesKeepsEmptyPieces)
    {
        struct Case
        {
            const char* text;
            std::vector<std::string> pieces;
        };
        // The number of pieces is the number of spaces plus one: " a " has two spaces and gives
        // three pieces. Tabs and newlines do not separate.
        const Case cases[] = {
            {"a  b", {"a", "", "b"}},
            {"abc", {"abc"}},
            {"", {""}},
            {" a ", {"", "a", ""}},
            {"a\xE2\x82 b", {"a\xE2\x82", "b"}},
            {"x\ty\nz", {"x\ty\nz"}},
        };
        for (const Case& c : cases)
        {
            const core::Array<TString<UTF8>> pieces = TString<UTF8>(c.text).SplitAtSpaces();
            std::vector<std::string> got;
            for (const TString<UTF8>& piece : pieces)
                got.push_back(Std(piece));
            EXPECT_EQ(got, c.pieces) << c.text;
        }
    }

    // Strings long enough to live on the heap, so moves and frees matter.
    TString<UTF8> Word(char letter)
    {
        return TString<UTF8>(std::string(24, letter).c_str());
    }

    TEST(ConsoleTests, MoveRangeMakesRoomAtTheFront)
    {
        core::Array<TString<UTF8>> words;
        for (char c : {'a', 'b', 'c'})
            words.PushBack(Word(c));
        // MoveRange(0, 1, 3) writes to slot 3 while the count is still 3, so the capacity must be
        // there beforehand.
        words.Reserve(4);
        // Back to front: the last slot is constructed, the others assigned.
        words.MoveRange(0, 1, 3);
        // The count may grow now that slot 3 holds a constructed element. Slot 0 was moved from:
        // empty, but still an object that can be assigned to.
        words.SetCount(4);
        EXPECT_TRUE(words[0].IsEmpty());
        EXPECT_EQ(Std(words[1]), Std(Word('a')));
        EXPECT_EQ(Std(words[2]), Std(Word('b')));
        EXPECT_EQ(Std(words[3]), Std(Word('c')));
        words[0] = Word('r');
        EXPECT_EQ(Std(words[0]), Std(Word('r')));
    }

    TEST(ConsoleTests, MoveRangeDownwardsAndEmpty)
    {
        core::Array<TString<UTF8>> words;
        for (char c : {'a', 'b', 'c', 'd', 'e'})
            words.PushBack(Word(c));
        // Front to back over an overlapping range: old texts are replaced.
        words.MoveRange(2, 0, 3);
        // Sources 2 to 4 landed on 0 to 2. Slots 3 and 4 are left empty but still counted, as
        // MoveRange does not change the count.
        EXPECT_EQ(Std(words[0]), Std(Word('c')));
        EXPECT_EQ(Std(words[1]), Std(Word('d')));
        EXPECT_EQ(Std(words[2]), Std(Word('e')));
        EXPECT_TRUE(words[3].IsEmpty());
        EXPECT_TRUE(words[4].IsEmpty());
        EXPECT_EQ(words.Count(), 5u);

        // Moving zero elements touches neither end, although slot 0 holds a text that could have
        // been moved.
        words.MoveRange(0, 3, 0);
        EXPECT_EQ(Std(words[0]), Std(Word('c')));
        EXPECT_TRUE(words[3].IsEmpty());
    }
}
}
