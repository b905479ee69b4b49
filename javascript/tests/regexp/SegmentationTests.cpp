// Grapheme, word and sentence boundaries: each case writes the text with a
// bar at every boundary inside it.

#include "javascript/intl/Segmentation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace javascript
{
    namespace segmentation_tests
    {
    namespace
    {
        // Chooses which boundary finder runs. Only Word also yields a word-like flag for each
        // segment.
        enum class SegmentKind
        {
            Grapheme,
            Word,
            Sentence,
        };

        // One table row. The expected string is the text itself plus bars, so a row needs no
        // hand-counted offsets. This works only while the text holds no '|' of its own, as a
        // literal bar could not be told from a boundary.
        struct SegmentCase
        {
            std::u16string text;
            std::u16string segmented;  // the text with '|' at each inner boundary
        };

        // Runs the finder for the kind, checks the shape of the boundary list, then rebuilds the
        // text with bars so a case compares as one string. The checks are EXPECT because the
        // ASSERT macros need a void function. Flags are appended to wordLike, so a caller that
        // reuses the string must clear it first.
        std::u16string Segmented(const std::u16string& text, SegmentKind kind, std::string* wordLike = nullptr)
        {
            core::Array<uint64_t> boundaries;
            // Stays empty for graphemes and sentences, so for those kinds wordLike would gain
            // nothing.
            core::Array<uint8_t> likeness;
            if (kind == SegmentKind::Grapheme)
                FindGraphemeBoundaries(text.data(), text.size(), boundaries);
            else if (kind == SegmentKind::Word)
                FindWordBoundaries(text.data(), text.size(), boundaries, likeness);
            else
                FindSentenceBoundaries(text.data(), text.size(), boundaries);
            // The list includes both ends of the text, as offsets in UTF-16 code units. "Hello,
            // world" gives 0, 5, 6, 7, 12.
            EXPECT_GE(boundaries.Count(), 1u);
            EXPECT_EQ(boundaries[0], 0u);
            EXPECT_EQ(boundaries[boundaries.Count() - 1], text.size());
            if (kind == SegmentKind::Word)
            {
                // Flags belong to segments, not boundaries, so there is one fewer: five boundaries
                // in "Hello, world" give four flags.
                EXPECT_EQ(likeness.Count(), boundaries.Count() - 1);
            }
            std::u16string out;
            for (uint64_t b = 0; b + 1 < boundaries.Count(); ++b)
            {
                // Strictly rising offsets rule out empty segments and keep the length computed
                // below from wrapping around, as it is unsigned.
                EXPECT_LT(boundaries[b], boundaries[b + 1]);
                // The bar goes before every segment but the first, so the start and end of the
                // text get none.
                if (b != 0)
                    out += u'|';
                out.append(text, boundaries[b], boundaries[b + 1] - boundaries[b]);
            }
            if (wordLike != nullptr)
            {
                for (uint64_t s = 0; s < likeness.Count(); ++s)
                    *wordLike += static_cast<char>('0' + likeness[s]);
            }
            return out;
        }

        // Checks every row even after one fails, since EXPECT does not stop the loop.
        void ExpectSegments(SegmentKind kind, std::initializer_list<SegmentCase> cases)
        {
            for (const SegmentCase& c : cases)
            {
                const std::u16string got = Segmented(c.text, kind);
                // The message narrows each UTF-16 unit to a char, so only ASCII reads properly in
                // it: U+0301 prints as byte 0x01. The comparison itself uses the full units.
                EXPECT_TRUE(got == c.segmented) << "case " << std::string(c.segmented.begin(), c.segmented.end())
                                                << " got " << std::string(got.begin(), got.end());
            }
        }

        // In empty text the start and the end are the same boundary, so the list is one zero and
        // there are no segments to flag.
        TEST(Segmentation, EmptyTextHasTheSingleBoundaryZero)
        {
            core::Array<uint64_t> boundaries;
            core::Array<uint8_t> wordLike;
            FindGraphemeBoundaries(u"", 0, boundaries);
            ASSERT_EQ(boundaries.Count(), 1u);
            EXPECT_EQ(boundaries[0], 0u);
            // Emptied before reuse so that the next count reflects the next call alone.
            boundaries.Clear();
            FindWordBoundaries(u"", 0, boundaries, wordLike);
            ASSERT_EQ(boundaries.Count(), 1u);
            EXPECT_EQ(wordLike.Count(), 0u);
            boundaries.Clear();
            FindSentenceBoundaries(u"", 0, boundaries);
            ASSERT_EQ(boundaries.Count(), 1u);
        }

        TEST(Segmentation, SplitCodePointsPairsOnlyWholeSurrogatePairs)
        {
            // Seven units make six code points: D83D DE00 joins into 1F600, while DC00 D800 is in
            // the wrong order and stays as two. The lone D800 is tried both before a letter and as
            // the last unit, where nothing follows to pair with.
            const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'b', 0xD800};
            const core::Array<SegmentCodePoint> points = SplitCodePoints(units, 7);
            ASSERT_EQ(points.Count(), 6u);
            const uint32_t codePoints[] = {u'a', 0x1F600, 0xDC00, 0xD800, u'b', 0xD800};
            // An index is the offset of the code point's first unit, so it jumps from 1 to 3
            // across the pair.
            const uint64_t indices[] = {0, 1, 3, 4, 5, 6};
            for (uint64_t i = 0; i < 6; ++i)
            {
                EXPECT_EQ(points[i].codePoint, codePoints[i]);
                EXPECT_EQ(points[i].index, indices[i]);
            }
        }

        TEST(Segmentation, GraphemeClusters)
        {
            // Regional indicators pair up from the left, so three of them split as two and one.
            // The Hangul row shows that U+AC00 accepts a trailing consonant, while U+AC01 already
            // has one and refuses a vowel.
            ExpectSegments(SegmentKind::Grapheme, {
                {u"e\u0301x", u"e\u0301|x"},
                {u"\r\n", u"\r\n"},
                {u"\r\r", u"\r|\r"},
                {u"a\r\nb", u"a|\r\n|b"},
                {u"\U0001F1E6\U0001F1E8\U0001F1E6\U0001F1E8", u"\U0001F1E6\U0001F1E8|\U0001F1E6\U0001F1E8"},
                {u"\U0001F1E6\U0001F1E8\U0001F1E6", u"\U0001F1E6\U0001F1E8|\U0001F1E6"},
                {u"\U0001F468\u200D\U0001F469", u"\U0001F468\u200D\U0001F469"},
                {u"\U0001F468\U0001F3FB\u200D\U0001F469", u"\U0001F468\U0001F3FB\u200D\U0001F469"},
                // The joiner must follow a pictograph for the next one to join.
                {u"a\u200D\U0001F469", u"a\u200D|\U0001F469"},
                {u"\u1100\u1161\u11A8", u"\u1100\u1161\u11A8"},
                {u"\uAC00\u11A8\uAC01\u1161", u"\uAC00\u11A8|\uAC01|\u1161"},
                {u"\u0600a", u"\u0600a"},
                {u"a\u0903", u"a\u0903"},
                {u"a\u00ADb", u"a|\u00AD|b"},
                {u"\u0301\u0301a", u"\u0301\u0301|a"},
            });
        }

        TEST(Segmentation, WordsAndWordLikeness)
        {
            std::string wordLike;
            EXPECT_TRUE(Segmented(u"Hello, world", SegmentKind::Word, &wordLike) == u"Hello|,| |world");
            // Hello and world are word-like; the comma and the space are not.
            EXPECT_EQ(wordLike, "1001");
            wordLike.clear();
            // A run of ideographs or of Hiragana stays one segment here, without a break at each
            // character.
            EXPECT_TRUE(Segmented(u"\u65E5\u672C\u8A9E \u3072\u3089\u304C\u306A", SegmentKind::Word, &wordLike) ==
                        u"\u65E5\u672C\u8A9E| |\u3072\u3089\u304C\u306A");
            EXPECT_EQ(wordLike, "101");
            // Punctuation joins only when the right characters stand on both sides: the first dot
            // of "e.g." is kept inside, the last one splits off.
            ExpectSegments(SegmentKind::Word, {
                {u"can't", u"can't"},
                {u"3.14", u"3.14"},
                {u"a_b", u"a_b"},
                {u"e.g", u"e.g"},
                {u"e.g.", u"e.g|."},
                {u"a  b", u"a|  |b"},
                {u"\u0301a", u"\u0301|a"},
                {u"a\u0301b", u"a\u0301b"},
                {u"1,000.5", u"1,000.5"},
                {u"a\r\nb", u"a|\r\n|b"},
                {u"\u05D0\"\u05D1", u"\u05D0\"\u05D1"},
                {u"\u30AB\u30BF\u30FC", u"\u30AB\u30BF\u30FC"},
                {u"_a", u"_a"},
                {u"_ ", u"_| "},
                {u"\U0001F1E6\U0001F1E8\U0001F1E6", u"\U0001F1E6\U0001F1E8|\U0001F1E6"},
                {u"\U0001F468\u200D\U0001F469", u"\U0001F468\u200D\U0001F469"},
            });
        }

        TEST(Segmentation, Sentences)
        {
            // Spaces after a terminator stay with the sentence they end. A full stop does not end
            // one when a lowercase word follows, as in "etc. the end.", and a comma after "Stop!"
            // also carries the sentence on.
            ExpectSegments(SegmentKind::Sentence, {
                {u"Hello. World.", u"Hello. |World."},
                {u"etc. the end.", u"etc. the end."},
                {u"3.5 apples.", u"3.5 apples."},
                {u"U.S. Army", u"U.S. |Army"},
                {u"a\nb", u"a\n|b"},
                {u"a\r\nb", u"a\r\n|b"},
                {u"Wait... what?", u"Wait... what?"},
                {u"Stop! Go", u"Stop! |Go"},
                {u"He said \"Go.\" Then", u"He said \"Go.\" |Then"},
                {u"Go.\nNext", u"Go.\n|Next"},
                {u"Stop!, he said", u"Stop!, he said"},
                {u"a\n", u"a\n"},
            });
        }

        // The break tests of Debian's unicode-data (Unicode 15.0): every line
        // of the three files passes; none uses the word rules this engine
        // extends (runs of Hiragana and of ideographs).
        void ExpectUnicodeBreakTestLines(const char* path, SegmentKind kind)
        {
            std::ifstream file(path);
            // A missing file fails the test, but ASSERT returns only from this function, so the
            // remaining files are still checked.
            ASSERT_TRUE(file) << path;
            const std::string boundaryMark = "\xC3\xB7";  // U+00F7
            const std::string joinMark = "\xC3\x97";      // U+00D7
            std::string line;
            uint64_t lines = 0;
            while (std::getline(file, line))
            {
                // The trailing comment is cut first, so a mark inside it cannot make a line count
                // as a test. Without a '#', find gives npos and the whole line is kept.
                const std::string body = line.substr(0, line.find('#'));
                if (body.find(boundaryMark) == std::string::npos)
                    continue;
                ++lines;
                std::u16string text;
                std::vector<uint64_t> expected;
                std::istringstream fields(body);
                std::string field;
                while (fields >> field)
                {
                    // The units collected so far are the boundary's offset. A body of ÷ 0061 ×
                    // 0308 ÷ gives 0 and 2; the join mark adds nothing.
                    if (field == boundaryMark)
                        expected.push_back(text.size());
                    else if (field != joinMark)
                    {
                        uint32_t c = static_cast<uint32_t>(std::stoul(field, nullptr, 16));
                        if (c >= 0x10000)
                        {
                            // Encodes a surrogate pair: 1F600 leaves F600, whose upper bits 3D
                            // give D83D and lower ten bits 200 give DE00.
                            c -= 0x10000;
                            text += static_cast<char16_t>(0xD800 + (c >> 10));
                            text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                        }
                        else
                            text += static_cast<char16_t>(c);
                    }
                }
                core::Array<uint64_t> boundaries;
                core::Array<uint8_t> wordLike;
                if (kind == SegmentKind::Grapheme)
                    FindGraphemeBoundaries(text.data(), text.size(), boundaries);
                else if (kind == SegmentKind::Word)
                    FindWordBoundaries(text.data(), text.size(), boundaries, wordLike);
                else
                    FindSentenceBoundaries(text.data(), text.size(), boundaries);
                const std::vector<uint64_t> got(boundaries.Data(), boundaries.Data() + boundaries.Count());
                EXPECT_EQ(got, expected) << line;
            }
            // Without this, a file with no test lines would pass having compared nothing.
            EXPECT_NE(lines, 0u) << path;
        }

        TEST(Segmentation, UnicodeBreakTestFiles)
        {
            ExpectUnicodeBreakTestLines("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt", SegmentKind::Grapheme);
            ExpectUnicodeBreakTestLines("/usr/share/unicode/auxiliary/WordBreakTest.txt", SegmentKind::Word);
            ExpectUnicodeBreakTestLines("/usr/share/unicode/auxiliary/SentenceBreakTest.txt", SegmentKind::Sentence);
        }

        TEST(Segmentation, LongRunsOfExtendingMarksStayLinear)
        {
            std::u16string marks(20000, u'\u0301');
            // Long runs of marks follow a full stop, a letter and a colon, places where finding
            // the next significant character means passing over the whole run. Rescanning a run
            // from each of its marks would cost hundreds of millions of steps; no time is measured
            // here.
            std::u16string text = u"x." + marks + u" A" + marks + u"." + marks + u":" + marks + u"1";
            core::Array<uint64_t> boundaries;
            FindSentenceBoundaries(text.data(), text.size(), boundaries);
            ASSERT_EQ(boundaries.Count(), 3u);
            // The first sentence is x, the full stop, its marks and the space, so 20003 units. The
            // second full stop ends nothing, as a colon follows its marks.
            EXPECT_EQ(boundaries[1], 3u + marks.size());
            core::Array<uint8_t> wordLike;
            boundaries.Clear();
            FindWordBoundaries(text.data(), text.size(), boundaries, wordLike);
            EXPECT_EQ(boundaries[boundaries.Count() - 1], text.size());
            boundaries.Clear();
            FindGraphemeBoundaries(text.data(), text.size(), boundaries);
            // x | .´´ | space | A´´ | .´´ | :´´ | 1
            EXPECT_EQ(boundaries.Count(), 8u);
        }
    }
    }
}
