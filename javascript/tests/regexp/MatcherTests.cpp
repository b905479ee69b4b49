#include "javascript/compiler/Parser.h"
#include "javascript/regexp/RegExpProgram.h"

#include "../runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace
    {
        struct MatchResult
        {
            bool matched = false;
            bool gaveUp = false;
            std::vector<int32_t> captures;
        };

        class RegExpMatching : public ::testing::Test
        {
        protected:
            RegExpProgramRef Compile(const std::u16string& pattern, const char* flagText)
            {
                const std::u16string flagUnits(flagText, flagText + std::char_traits<char>::length(flagText));
                RegExpFlags flags;
                EXPECT_TRUE(ParseRegExpFlags(flagUnits.data(), flagUnits.size(), flags));
                core::String error;
                RegExpProgramRef program = CompileRegExp(pattern.data(), pattern.size(), flags, error);
                EXPECT_TRUE(program) << error.Data();
                return program;
            }

            MatchResult Match(const std::u16string& pattern, const char* flags, const std::u16string& subject,
                              uint32_t start = 0, bool sticky = false, uint64_t budget = 0)
            {
                MatchResult result;
                const RegExpProgramRef program = Compile(pattern, flags);
                if (!program)
                    return result;
                const StringRef text = PrimitiveString::New(subject.data(), subject.size());
                std::vector<int32_t> captures(2 * (program->captureCount + 1), -7);
                result.matched =
                    program->Match(&realm.runtime, *text, start, captures.data(), sticky, budget, result.gaveUp);
                result.captures = captures;
                return result;
            }

            testing::TestRealm realm;
        };

        struct MatchCase
        {
            std::u16string pattern;
            const char* flags;
            std::u16string subject;
            std::vector<int32_t> captures;  // empty: no match
        };

        TEST_F(RegExpMatching, MatchesAndCaptures)
        {
            const MatchCase cases[] = {
                {u"b", "", u"abc", {1, 2}},
                {u"x", "", u"abc", {}},
                {u"", "", u"", {0, 0}},
                {u"^$", "", u"", {0, 0}},
                {u"\\b", "", u"", {}},
                {u"\\bb", "", u"a b", {2, 3}},
                {u"\\Bb", "", u"ab", {1, 2}},
                {u"^b", "m", u"a\nb", {2, 3}},
                {u"^b", "", u"a\nb", {}},
                {u"a$", "m", u"a\nb", {0, 1}},
                {u"a.c", "", u"a\nc abc", {4, 7}},
                {u"a.c", "s", u"a\nc", {0, 3}},
                {u"(a)|b", "", u"b", {0, 1, -1, -1}},
                {u"(a|ab)(c|bcd)(d*)", "", u"abcd", {0, 4, 0, 1, 1, 4, 4, 4}},
                {u"a*?b", "", u"aab", {0, 3}},
                {u"a{2,3}", "", u"aaaa", {0, 3}},
                {u"a{2,3}?", "", u"aaaa", {0, 2}},
                {u"(?:ab){2}", "", u"abababx", {0, 4}},
                {u"(?:ab)+?x", "", u"ababx", {0, 5}},
                {u"(z)((a+)?(b+)?(c))*", "", u"zaacbbbcac", {0, 10, 0, 1, 8, 10, 8, 9, -1, -1, 9, 10}},
                {u"(a*)*b", "", u"aaab", {0, 4, 0, 3}},
                {u"(a*)+", "", u"b", {0, 0, 0, 0}},
                {u"(a)\\1", "", u"aa", {0, 2, 0, 1}},
                {u"(a)\\1", "i", u"aA", {0, 2, 0, 1}},
                {u"\\1(a)", "", u"a", {0, 1, 0, 1}},
                {u"(?!(a))\\1b", "", u"b", {0, 1, -1, -1}},
                {u"(?=(a))a\\1", "", u"aa", {0, 2, 0, 1}},
                {u"(?=(a+))a*b\\1", "", u"baaabac", {3, 6, 3, 4}},
                {u"(?<=(\\d+))x", "", u"123x", {3, 4, 0, 3}},
                {u"(?<=\\$)\\d+", "", u"cost $42", {6, 8}},
                {u"(?<!\\$)\\b\\d+", "", u"$4 7", {3, 4}},
                {u"(?<=(a)\\1)b", "", u"aab", {2, 3, 1, 2}},  // leftwards: the reference runs before the group
                {u"(?<=\\1(a))b", "", u"aab", {2, 3, 1, 2}},
                {u"(?<=\\1(a))b", "", u"cab", {}},
                {u"(?<a>x)|(?<a>y)\\k<a>", "", u"yy", {0, 2, -1, -1, 0, 1}},
                {u"[^a]", "", u"\xD800", {0, 1}},
                {u"[^a]", "u", u"\U0001F600", {0, 2}},
                {u"^.$", "u", u"\U0001F600", {0, 2}},
                {u"^.$", "", u"\U0001F600", {}},
                {u"\\u212A", "iu", u"k", {0, 1}},
                {u"\\u212A", "i", u"k", {}},
                {u"\\w", "iu", u"\u017F", {0, 1}},
                {u"\\p{Script=Greek}+", "u", u"ab\u03B1\u03B2c", {2, 4}},
                {u"(?i:a)b", "", u"AB Ab", {3, 5}},
                {u"\\u{1F600}+", "u", u"\U0001F600\U0001F600x", {0, 4}},
                {u"(?<=\\u{1F600}{2})x", "u", u"\U0001F600\U0001F600x", {4, 5}},
                {u"(\U0001F600)\\1", "iu", u"\U0001F600\U0001F600", {0, 4, 0, 2}},
            };
            for (const MatchCase& c : cases)
            {
                const MatchResult result = Match(c.pattern, c.flags, c.subject);
                const std::string name(c.pattern.begin(), c.pattern.end());
                EXPECT_EQ(result.matched, !c.captures.empty()) << name;
                if (c.captures.empty())
                    EXPECT_EQ(result.captures, std::vector<int32_t>(result.captures.size(), -7)) << name;
                else
                    EXPECT_EQ(result.captures, c.captures) << name;
            }
        }

        TEST_F(RegExpMatching, StartIndexAndSticky)
        {
            EXPECT_EQ(Match(u"a", "", u"baa", 2).captures, (std::vector<int32_t>{2, 3}));
            EXPECT_FALSE(Match(u"a", "", u"aba", 1, true).matched);
            EXPECT_TRUE(Match(u"a", "", u"aba", 2, true).matched);
            EXPECT_FALSE(Match(u"a", "", u"a", 1).matched);
            // With u a start between the halves of a pair moves back to the pair.
            EXPECT_EQ(Match(u".", "u", u"\U0001F600", 1).captures, (std::vector<int32_t>{0, 2}));
            EXPECT_EQ(Match(u".", "", u"\U0001F600", 1).captures, (std::vector<int32_t>{1, 2}));
        }

        // Exponential in the subject's length, so the subject stays short: what
        // matters is that an iteration consuming nothing ends the loop.
        TEST_F(RegExpMatching, NestedEmptyLoopsTerminate)
        {
            const std::u16string subject(14, u'a');
            EXPECT_FALSE(Match(u"(a*)*b", "", subject).matched);
            EXPECT_FALSE(Match(u"(?:a?)*?b", "", subject).matched);
        }

        TEST_F(RegExpMatching, AFullBacktrackStackIsARangeError)
        {
            const std::u16string subject(2100000, u'a');
            const std::string error = testing::TestRealm::ErrorOf([&] { Match(u"(?:a|b)*c", "", subject); });
            EXPECT_NE(error.find("RangeError: Maximum call stack size exceeded"), std::string::npos) << error;
        }

        TEST_F(RegExpMatching, ABudgetGivesUpInWholeChecks)
        {
            const std::u16string subject(40, u'a');
            const MatchResult result = Match(u"(a+)+b", "", subject, 0, true, 100000);
            EXPECT_FALSE(result.matched);
            EXPECT_TRUE(result.gaveUp);
            // The pattern attribute's call: from 0, sticky, 20,000,000 steps.
            const MatchResult hostile = Match(u"^(?:(a+)+)$", "u", std::u16string(40, u'a') + u"b", 0, true, 20000000);
            EXPECT_FALSE(hostile.matched);
            EXPECT_TRUE(hostile.gaveUp);
            const MatchResult small = Match(u"^(?:a|b)*$", "", std::u16string(100, u'b'), 0, true, 20000000);
            EXPECT_TRUE(small.matched);
            EXPECT_FALSE(small.gaveUp);
        }
    }
}
