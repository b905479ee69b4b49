/*
 * Compiles patterns, runs them over subjects and compares the offsets of the whole match and of
 * each group with expected ones. The tests share one route: a fixture method compiles the pattern,
 * a second one runs the program on a fresh capture buffer and returns the outcome as a plain
 * value, and the tables are loops over that call. Offsets count UTF-16 units from the start of the
 * subject, in pairs of start and end, with -1, -1 for a group that took no part. One test also
 * drives the parser directly to measure its node storage. The later tests turn to start positions,
 * stickiness, stack exhaustion and the step budget.
 */
#include "javascript/compiler/Parser.h"
#include "javascript/regexp/PatternParser.h"
#include "javascript/regexp/RegExpProgram.h"

#include "../runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace matcher_tests
    {
    namespace
    {
        // The outcome of one run. No match and giving up are separate: matched false with gaveUp
        // true means the budget ran out before an answer was found. Group k has its start at
        // captures[2k] and its end at captures[2k + 1], with k = 0 for the whole match.
        struct MatchResult
        {
            bool matched = false;
            bool gaveUp = false;
            std::vector<int32_t> captures;
        };

        // GoogleTest builds a new fixture for each TEST_F, so every test has a realm of its own,
        // while all rows of one table share it.
        class RegExpMatching : public ::testing::Test
        {
        protected:
            // Returns a null reference when the pattern does not compile, after recording the
            // failure with the compiler's message. EXPECT is used because the ASSERT macros need a
            // function returning void, so callers have to check the result themselves.
            RegExpProgramRef Compile(const std::u16string& pattern, const char* flagText)
            {
                // Widens the flags unit by unit, which is right for the ASCII letters they consist
                // of.
                const std::u16string flagUnits(flagText, flagText + std::char_traits<char>::length(flagText));
                RegExpFlags flags;
                EXPECT_TRUE(ParseRegExpFlags(flagUnits.data(), flagUnits.size(), flags));
                core::String error;
                RegExpProgramRef program = CompileRegExp(pattern.data(), pattern.size(), flags, error);
                EXPECT_TRUE(program) << error.Data();
                return program;
            }

            // Compiles anew on each call, so no compiled program is carried from one row to the
            // next. The tables leave budget at 0 and expect full answers, so 0 must not be treated
            // as a budget already spent.
            MatchResult Match(const std::u16string& pattern, const char* flags, const std::u16string& subject,
                              uint32_t start = 0, bool sticky = false, uint64_t budget = 0)
            {
                MatchResult result;
                const RegExpProgramRef program = Compile(pattern, flags);
                // The test has already failed inside Compile; this only avoids using a null
                // program. The captures stay empty in that case.
                if (!program)
                    return result;
                const StringRef text = PrimitiveString::New(subject.data(), subject.size());
                // Two slots for the whole match and two for each group: (a)|b has one group and so
                // four slots. They are filled with -7, which is neither an offset nor the -1 of an
                // unset group, so a slot the matcher left unwritten can be recognised.
                std::vector<int32_t> captures(2 * (program->captureCount + 1), -7);
                result.matched =
                    program->Match(&realm.runtime, *text, start, captures.data(), sticky, budget, result.gaveUp);
                result.captures = captures;
                return result;
            }

            testing::TestRealm realm;
        };

        // One table row. An empty list can stand for no match because a match has at least the two
        // offsets of the whole: even the empty pattern on an empty subject gives {0, 0}.
        struct MatchCase
        {
            std::u16string pattern;
            const char* flags;
            std::u16string subject;
            std::vector<int32_t> captures;  // empty: no match
        };

        TEST_F(RegExpMatching, MatchesAndCaptures)
        {
            // Two rows worth tracing. (z)((a+)?(b+)?(c))* on zaacbbbcac loops over aac, bbbc and
            // ac; the b group was set in the second round but reads -1, -1 at the end, since each
            // round begins with its groups cleared. In (?=(a+))a*b\\1 on baaabac the lookahead is
            // not re-entered for a shorter capture: starts 1 and 2 capture aaa and aa, which do
            // not recur after the b, and start 3 captures one a and matches 3 to 6.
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
                // The pattern cut to low bytes, for failure messages only; letters outside Latin-1
                // come out garbled there.
                const std::string name(c.pattern.begin(), c.pattern.end());
                EXPECT_EQ(result.matched, !c.captures.empty()) << name;
                // A failed match must leave the caller's buffer alone, so each slot still has to
                // hold its -7. The other tables check only that there was no match.
                if (c.captures.empty())
                    EXPECT_EQ(result.captures, std::vector<int32_t>(result.captures.size(), -7)) << name;
                else
                    EXPECT_EQ(result.captures, c.captures) << name;
            }
        }

        // The terms and alternatives of every open disjunction wait on one stack of the parser, and
        // each node's list is a run of one shared pool: alternatives inside groups inside
        // alternatives, empty ones, single terms, classes and back-references must each keep their
        // own. Alternatives that begin alike, side by side or apart, still find every match through
        // the first-unit filter.
        TEST_F(RegExpMatching, NestedAlternativesKeepTheirOwnTerms)
        {
            // In the first pattern on acefg, group 1 is cef at 1 to 4, group 2 is e at 2 to 3, and
            // group 3, in the other outer branch, stays unset. On ag the empty alternative is
            // taken and group 1 is the empty range 1, 1, which differs from unset. On c the branch
            // \\1c matches because a reference to an unset group matches the empty string.
            const MatchCase cases[] = {
                {u"a(b|c(d|e)f|)g|h(|i)j", "", u"acefg", {0, 5, 1, 4, 2, 3, -1, -1}},
                {u"a(b|c(d|e)f|)g|h(|i)j", "", u"ag", {0, 2, 1, 1, -1, -1, -1, -1}},
                {u"a(b|c(d|e)f|)g|h(|i)j", "", u"xhij", {1, 4, -1, -1, -1, -1, 2, 3}},
                {u"a(b|c(d|e)f|)g|h(|i)j", "", u"hj", {0, 2, -1, -1, -1, -1, 1, 1}},
                {u"a(b|c(d|e)f|)g|h(|i)j", "", u"acdg", {}},
                {u"x([a-c]|\\d(\\w|[^x]))y", "", u"x5zy", {0, 4, 1, 3, 2, 3}},
                {u"x([a-c]|\\d(\\w|[^x]))y", "", u"xby", {0, 3, 1, 2, -1, -1}},
                {u"(a)|(b)\\2|\\1c", "", u"bb", {0, 2, -1, -1, 0, 1}},
                {u"(a)|(b)\\2|\\1c", "", u"c", {0, 1, -1, -1, -1, -1}},
                {u"((?:a|b)(?:c|d))+|e", "", u"acbdx", {0, 4, 2, 4}},
                {u"ab|ac|ad|b", "", u"xad", {1, 3}},
                {u"ab|ac|ad|b", "", u"xxb", {2, 3}},
                {u"ab|Ac|e", "i", u"xAC", {1, 3}},
                {u"ab|ac", "", u"bc", {}},
                {u"ab|cd|ae", "", u"xcae", {2, 4}},
            };
            for (const MatchCase& c : cases)
            {
                const MatchResult result = Match(c.pattern, c.flags, c.subject);
                const std::string name(c.pattern.begin(), c.pattern.end());
                EXPECT_EQ(result.matched, !c.captures.empty()) << name << " on " << std::string(c.subject.begin(), c.subject.end());
                if (!c.captures.empty())
                {
                    EXPECT_EQ(result.captures, c.captures) << name << " on " << std::string(c.subject.begin(), c.subject.end());
                }
            }
        }

        // The parser's room for nodes follows the atoms of a pattern, not its units: a class of a
        // million units is one node and must not reserve a million, yet it still compiles and
        // matches like a short one; a long run of literals keeps its room near its count.
        TEST_F(RegExpMatching, RoomForNodesFollowsAtomsNotUnits)
        {
            // A pattern with its subject and the expected offsets; flags are left out because each
            // row runs without them.
            struct RoomCase
            {
                std::u16string pattern;
                std::u16string subject;
                std::vector<int32_t> captures;
            };
            const std::u16string many(1000000, u'a');
            // Each escape is two units for one class member, so this class is 400,000 units long
            // and still a single node.
            std::u16string escapes;
            for (int i = 0; i < 200000; ++i)
                escapes += u"\\-";
            const RoomCase cases[] = {
                {u"[" + many + u"]", u"xxa", {2, 3}},
                {u"[^" + many + u"b]+", u"abcd", {2, 4}},
                {u"x[" + escapes + u"]y", u"ax-y", {1, 4}},
                {u"(" + std::u16string(100000, u'z') + u")|q", u"xq", {1, 2, -1, -1}},
            };
            for (const RoomCase& c : cases)
            {
                // The parser is used directly here because the counts of nodes wanted below belong
                // to it and not to the finished program.
                PatternParser parser(c.pattern.data(), c.pattern.size(), RegExpFlags());
                const RegExpProgramRef program = RegExpProgramRef::Adopt(new RegExpProgram());
                parser.Parse(*program.Get());
                // The first 12 units are enough to name a row whose pattern has up to a million.
                // Every pattern here is longer than that; a shorter one would send the end
                // iterator past the string.
                const std::string name(c.pattern.begin(), c.pattern.begin() + 12);
                // Allows room for twice the nodes plus a small fixed amount: 3 nodes may have room
                // for 14 at most. Room taken from the unit count would break this by far for the
                // classes, while the 100,000 literals may rightly ask for much more.
                EXPECT_LE(parser.NodeCapacity(), 2 * parser.NodeCount() + 8) << name;
                // Goes through the ordinary compile path as well, so the big patterns are also
                // shown to match properly.
                const MatchResult result = Match(c.pattern, "", c.subject);
                EXPECT_TRUE(result.matched) << name;
                EXPECT_EQ(result.captures, c.captures) << name;
            }
        }

        // Start positions are passed over by the code units a match can begin with; every case here
        // needs a start the filter must keep: case equivalents outside ASCII (and the ones that
        // are not equivalent under simple folding), surrogate pairs and their lone halves, and
        // beginnings that read nothing (empty matches, optional and looping heads, lookarounds,
        // a back-reference to an unset group).
        TEST_F(RegExpMatching, SkippedStartsKeepEveryMatch)
        {
            const auto lone = [](char16_t unit) { return std::u16string(1, unit); };
            const MatchCase cases[] = {
                {u"\u017F", "iu", u"xS", {1, 2}},
                {u"s", "iu", u"x\u017F", {1, 2}},
                {u"s", "i", u"\u017Fs", {1, 2}},
                {u"k", "iu", u"x\u212A", {1, 2}},
                {u"\u00DF", "iu", u"SS\u1E9E", {2, 3}},
                {u"ss", "iu", u"\u00DF", {}},
                {u"\u03C3", "iu", u"x\u03C2", {1, 2}},
                {u"\u01C6emal", "iu", u"\u01C4EMAL \u01C5emal", {0, 5}},
                {u"caf\u00E9|stra\u00DFe", "iu", u"CAF STRASSE Stra\u1E9Ee", {12, 18}},
                {u"\U00010428", "iu", u"x\U00010400", {1, 3}},
                {u"[\U0001F600-\U0001F64F]", "u", u"a\U0001F64F", {1, 3}},
                {u"[\\uDC00-\\uDFFF]", "u", u"\U0001F600x" + lone(0xDC00), {3, 4}},
                {u"[\\uDC00-\\uDFFF]", "", u"\U0001F600", {1, 2}},
                {u"\\uDE00", "u", u"\U0001F600" + lone(0xDE00), {2, 3}},
                {u"x*", "", u"ab", {0, 0}},
                {u"a?b", "", u"xb", {1, 2}},
                {u"a*b", "", u"xxab", {2, 4}},
                {u"(?:a|)+b", "", u"cb", {1, 2}},
                {u"(?:ab)+", "", u"xxabab", {2, 6}},
                {u"(?!a)\\w", "", u"ab", {1, 2}},
                {u"(?=b)\\w", "", u"ab", {1, 2}},
                {u"(?<=a)b", "", u"ab", {1, 2}},
                {u"$", "", u"ab", {2, 2}},
                {u"(a)|\\1b", "", u"xb", {1, 2, -1, -1}},
                {u"a|b", "", u"", {}},
                {u"a*", "", u"", {0, 0}},
                // The unit after the first: needed only where every way on reads another character.
                {u"a", "", u"xa", {1, 2}},
                {u"ab", "", u"xab", {1, 3}},
                {u"ab", "", u"xa", {}},
                {u"a{2}b", "", u"aab", {0, 3}},
                {u"a+b", "", u"xaaab", {1, 5}},
                {u"a+", "", u"ba", {1, 2}},
                {u"a{0,1}b", "", u"xb", {1, 2}},
                {u"ab?c", "", u"xac", {1, 3}},
                {u"ab*", "", u"xa", {1, 2}},
                {u"ab|c", "", u"xc", {1, 2}},
                {u"a(?=b)", "", u"acab", {2, 3}},
                {u"a(?<=xa)b", "", u"ab xab", {4, 6}},
                {u"st", "iu", u"x\u017FT", {1, 3}},
                {u"a(?:bc)+", "", u"xabcbc", {1, 6}},
                {u"(a)\\1", "", u"xaa", {1, 3, 1, 2}},
                {u"\U0001F600a", "u", u"\U0001F600a", {0, 3}},
                {u"[a\U0001F600]b", "u", u"x\U0001F600b", {1, 4}},
                {u"\U0001F600", "", u"x\U0001F600", {1, 3}},
                {u"[\\uD83D]x", "u", u"\U0001F600" + lone(0xD83D) + u"x", {2, 4}},
                {u"[]a", "", u"a", {}},
            };
            for (const MatchCase& c : cases)
            {
                const MatchResult result = Match(c.pattern, c.flags, c.subject);
                const std::string name(c.pattern.begin(), c.pattern.end());
                EXPECT_EQ(result.matched, !c.captures.empty()) << name << " /" << c.flags;
                if (!c.captures.empty())
                {
                    EXPECT_EQ(result.captures, c.captures) << name << " /" << c.flags;
                }
            }
            // Sticky starts the filter refuses, the end included, and a start inside a pair.
            EXPECT_FALSE(Match(u"b", "", u"ab", 0, true).matched);
            // Sticky allows this one start, so the filter has to accept B as a beginning of b
            // rather than look further.
            EXPECT_TRUE(Match(u"b", "iu", u"aB", 1, true).matched);
            // The start equals the length of the subject: there is no unit to look at, and the
            // answer must be a plain failure.
            EXPECT_FALSE(Match(u"b", "", u"ab", 2, true).matched);
            // Start 1 lies between the two halves, so matching begins at 0 and the reported
            // offsets cover the whole pair.
            EXPECT_EQ(Match(u"\U0001F600", "u", u"\U0001F600", 1).captures, (std::vector<int32_t>{0, 2}));
            // After the same step back, the character read is the full U+1F600, which the lone low
            // half in the pattern does not equal.
            EXPECT_FALSE(Match(u"\\uDE00", "u", u"\U0001F600", 1).matched);
            // Every match of a caseless alternation over mixed text, start after start.
            const std::u16string text = u"Stra\u00DFe STRASSE \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3 "
                                        u"caf\u00C9 \u01C4emal x\U0001F600stra\u1E9Ee";
            std::vector<int32_t> starts;
            // Goes on from the end of each match, as a global search would. The loop ends because
            // no alternative can match the empty string, so every match moves the position
            // forward.
            for (uint32_t at = 0;;)
            {
                const MatchResult m = Match(u"stra\u00DFe|\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2|\u01C6emal|caf\u00E9",
                                            "iu", text, at);
                if (!m.matched)
                    break;
                starts.push_back(m.captures[0]);
                at = static_cast<uint32_t>(m.captures[1]);
            }
            EXPECT_EQ(starts, (std::vector<int32_t>{0, 15, 23, 28, 37}));
        }

        TEST_F(RegExpMatching, StartIndexAndSticky)
        {
            // Offsets count from the beginning of the subject, not from the start index: the
            // answer is 2, 3 and not 0, 1.
            EXPECT_EQ(Match(u"a", "", u"baa", 2).captures, (std::vector<int32_t>{2, 3}));
            // There is an a at 2, but a sticky match may not move on from 1, where it finds b.
            EXPECT_FALSE(Match(u"a", "", u"aba", 1, true).matched);
            EXPECT_TRUE(Match(u"a", "", u"aba", 2, true).matched);
            EXPECT_FALSE(Match(u"a", "", u"a", 1).matched);
            // With u a start between the halves of a pair moves back to the pair.
            EXPECT_EQ(Match(u".", "u", u"\U0001F600", 1).captures, (std::vector<int32_t>{0, 2}));
            // Without u each half is a character of its own, so start 1 is kept and the low half
            // alone matches.
            EXPECT_EQ(Match(u".", "", u"\U0001F600", 1).captures, (std::vector<int32_t>{1, 2}));
        }

        // Exponential in the subject's length, so the subject stays short: what
        // matters is that an iteration consuming nothing ends the loop.
        TEST_F(RegExpMatching, NestedEmptyLoopsTerminate)
        {
            // The subject has no b, so every way of dividing the run may have to be tried before
            // failing. Fourteen units can be cut into non-empty pieces in 2^13 = 8192 ways, and
            // each further unit doubles that.
            const std::u16string subject(14, u'a');
            EXPECT_FALSE(Match(u"(a*)*b", "", subject).matched);
            // The same rule for a lazy loop, whose body can also consume nothing.
            EXPECT_FALSE(Match(u"(?:a?)*?b", "", subject).matched);
        }

        TEST_F(RegExpMatching, AFullBacktrackStackIsARangeError)
        {
            // Each round of the loop leaves a way back to its other alternative, and with no c
            // none of them is resolved early. The subject must be long enough to fill the
            // backtrack stack; a shorter one would end in a plain failure to match and no error.
            const std::u16string subject(2100000, u'a');
            // ErrorOf runs the call and hands back the error as text, so a full stack must surface
            // as a script error and not as a false result or a crash.
            const std::string error = testing::TestRealm::ErrorOf([&] { Match(u"(?:a|b)*c", "", subject); });
            EXPECT_NE(error.find("RangeError: Maximum call stack size exceeded"), std::string::npos) << error;
        }

        TEST_F(RegExpMatching, ABudgetGivesUpInWholeChecks)
        {
            // Forty units can be divided between the two nested loops in 2^39 ways, far beyond the
            // 100,000 steps allowed, so the run has to stop without an answer. Sticky keeps it to
            // the start at 0.
            const std::u16string subject(40, u'a');
            const MatchResult result = Match(u"(a+)+b", "", subject, 0, true, 100000);
            EXPECT_FALSE(result.matched);
            EXPECT_TRUE(result.gaveUp);
            // The pattern attribute's call: from 0, sticky, 20,000,000 steps.
            const MatchResult hostile = Match(u"^(?:(a+)+)$", "u", std::u16string(40, u'a') + u"b", 0, true, 20000000);
            EXPECT_FALSE(hostile.matched);
            EXPECT_TRUE(hostile.gaveUp);
            // The counterpart: under the same large budget a pattern that needs few steps per unit
            // must finish and must not report giving up.
            const MatchResult small = Match(u"^(?:a|b)*$", "", std::u16string(100, u'b'), 0, true, 20000000);
            EXPECT_TRUE(small.matched);
            EXPECT_FALSE(small.gaveUp);
        }

        // A back-reference reads its whole capture in one instruction: the budget counts what it
        // reads. (a+)\1b over n units tries captures of n down to 1, reading each that fits (and,
        // caselessly, each to count it): n^2/8 to n^2/2 units in about 3n instructions.
        TEST_F(RegExpMatching, ABackReferenceCountsTheUnitsItReads)
        {
            // All four combinations are run because folding case and reading by code point can
            // each change how the captured text is compared, and every one of them must be charged
            // for it.
            for (const char* flags : {"", "i", "u", "iu"})
            {
                SCOPED_TRACE(flags);
                // For 8000 units the lower estimate, n^2/8, is 8,000,000, well over the budget of
                // 1,000,000. Counting instructions alone would give about 24,000, and the run
                // would wrongly finish.
                const MatchResult longOne = Match(u"^(a+)\\1b", flags, std::u16string(8000, u'a'), 0, true, 1000000);
                EXPECT_FALSE(longOne.matched);
                EXPECT_TRUE(longOne.gaveUp);
                // For 200 units even the upper estimate, n^2/2, is 20,000, so the same budget is
                // ample and the answer must be a true no match.
                const MatchResult shortOne = Match(u"^(a+)\\1b", flags, std::u16string(200, u'a'), 0, true, 1000000);
                EXPECT_FALSE(shortOne.matched);
                EXPECT_FALSE(shortOne.gaveUp);
                // A success under a budget large enough for it: n^2/2 is 32,000,000 here, against
                // 100,000,000.
                const MatchResult found = Match(u"^(a+)\\1$", flags, std::u16string(8000, u'a'), 0, true, 100000000);
                EXPECT_TRUE(found.matched);
                EXPECT_FALSE(found.gaveUp);
                // Slot 3 is the end of group 1. The capture shrinks from 8000 until it and its
                // repetition fill the subject exactly, which happens at 4000 + 4000.
                EXPECT_EQ(found.captures[3], 4000);
            }
        }
    }
    }
}
