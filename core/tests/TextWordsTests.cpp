// Words as text fields move and delete by them, the page's fields and the application's alike.

#include "core/TextWords.h"

#include <gtest/gtest.h>

TEST(TextWords, RunsOfOneClassAndTheWordsOnEitherSide)
{
    struct Case
    {
        const char* text;
        uint64_t offset;
        uint64_t start;
        uint64_t end;
    } cases[] = {
        {"foo.bar", 3, 0, 3}, // just after a word: the word
        {"foo.bar", 4, 4, 7},
        {"foo.bar", 2, 0, 3},
        {"a  b", 1, 0, 1},
        {"a  b", 2, 1, 3},
        {"a  b", 9, 3, 4}, // past the end: the last character's run
        {"", 0, 0, 0},
        {"x \xC3\xA9t\xC3\xA9", 4, 2, 7}, // non-ASCII letters are word characters
        {"..", 1, 0, 2},
    };
    for (const Case& c : cases)
    {
        uint64_t start = 99;
        uint64_t end = 99;
        core::WordAt(c.text, c.offset, start, end);
        EXPECT_EQ(start, c.start) << c.text << " " << c.offset;
        EXPECT_EQ(end, c.end) << c.text << " " << c.offset;
    }
    EXPECT_EQ(core::NextWordEnd("foo bar", 0), 3u);
    EXPECT_EQ(core::NextWordEnd("foo bar", 3), 7u);
    EXPECT_EQ(core::NextWordEnd("foo.bar", 3), 7u);
    EXPECT_EQ(core::NextWordEnd("foo", 50), 3u);
    EXPECT_EQ(core::PreviousWordStart("foo bar", 7), 4u);
    EXPECT_EQ(core::PreviousWordStart("foo bar", 4), 0u);
    EXPECT_EQ(core::PreviousWordStart("  ", 2), 0u);
    EXPECT_EQ(core::PreviousWordStart("foo", 50), 0u);
}
