/*
 * Compiles pattern text into programs and checks the outcome, either the error message or the
 * instructions, classes, group names and counters that come out; no match is run here. Compile
 * passes the text and its parsed flags to CompileRegExp and hands back program and message
 * together. The helpers then reduce a program to its opcode list or to the code points one element
 * accepts. Many checks address instructions by index, counting on instruction 0 being the
 * SavePosition that opens the whole match, so a change in emitted code moves the expected numbers.
 * The last test leaves parsing aside and checks how the compilation cache finds and drops entries.
 */
#include "javascript/compiler/Parser.h"
#include "javascript/regexp/RegExpProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace pattern_tests
    {
    namespace
    {
        // Widens one char to one UTF-16 unit, which is right for the ASCII flag letters used here.
        // A flag text that does not parse is recorded as a failure but does not stop the test, so
        // a misspelled flag in a table shows up under its own text.
        RegExpFlags FlagsOf(const char* text)
        {
            std::u16string units;
            for (const char* c = text; *c != 0; ++c)
                units.push_back(static_cast<char16_t>(*c));
            RegExpFlags flags;
            EXPECT_TRUE(ParseRegExpFlags(units.data(), units.size(), flags)) << text;
            return flags;
        }

        // Keeps the program alive for as long as the result lives. Tests that bind references into
        // the program, such as its classes or instructions, therefore hold the Compiled in a local
        // first.
        struct Compiled
        {
            RegExpProgramRef program;
            std::string error;
        };

        // The pattern goes in as pointer and length, so no terminator is needed. The message is
        // copied out by its length into a std::string, which lets tests compare it directly with a
        // literal; it stays empty on success.
        Compiled Compile(const std::u16string& pattern, const char* flags = "")
        {
            Compiled out;
            core::String error;
            out.program = CompileRegExp(pattern.data(), pattern.size(), FlagsOf(flags), error);
            out.error.assign(error.Data(), error.Length());
            return out;
        }

        // Drops the operands, so two programs with different characters but the same structure
        // compare equal. Jump targets and slot numbers need their own checks.
        std::vector<RegExpOpcode> Opcodes(const RegExpProgram& program)
        {
            std::vector<RegExpOpcode> out;
            for (const RegExpInstruction& instruction : program.instructions)
                out.push_back(instruction.opcode);
            return out;
        }

        // Both ends of a range count as inside, so the range {'a', 'a'} holds exactly one code
        // point. The scan goes through the ranges one by one and does not rely on their order.
        bool ClassHas(const CodePointSet& set, uint32_t c)
        {
            for (const CodePointRange& range : set)
            {
                if (c >= range.first && c <= range.last)
                    return true;
            }
            return false;
        }

        // The set a one-element program (or the element of its repeat) matches.
        CodePointSet ElementSet(const RegExpProgram& program)
        {
            // Index 1 is the first instruction after the opening SavePosition, so this fits only
            // patterns that begin with a single element.
            const RegExpInstruction& element = program.instructions[1];
            // A repeated single element is one instruction that carries the kind of its element in
            // elementOpcode. Operand a means the same in both forms, so the code below need not
            // tell them apart.
            const RegExpOpcode opcode =
                element.opcode == RegExpOpcode::SingleElementRepeat ? element.elementOpcode : element.opcode;
            // For a Character, a is the code point itself and becomes a range of length one. For a
            // Class, a is an index into the program's classes.
            if (opcode == RegExpOpcode::Character)
                return CodePointSet{CodePointRange{element.a, element.a}};
            EXPECT_EQ(opcode, RegExpOpcode::Class);
            return program.classes[element.a];
        }

        struct PatternCase
        {
            std::u16string pattern;
            const char* flags;
            const char* error;  // "" when the pattern compiles
        };

        // Patterns whose reading depends on unicode mode appear twice, once without and once with
        // u. For named groups the rule is that two may share a name only if no single match could
        // pass through both. So (?:(?<a>x)|(?<a>y))|(?<a>z) compiles, because the three sit in
        // different alternatives, while (?:(?<a>x)|(?<a>y))(?:(?<a>z)|w) is refused, because the
        // third follows the first two in the same sequence.
        const PatternCase PatternCases[] = {
            // Main roads and the web grammar outside unicode mode.
            {u"", "", ""},
            {u"a|", "", ""},
            {u"()", "", ""},
            {u"\\1(a)", "", ""},
            {u"\\2(a)", "", ""},
            {u"\\2(a)", "u", "Invalid escape"},
            {u"\\8", "", ""},
            {u"\\8", "u", "Invalid escape"},
            {u"\\08", "", ""},
            {u"\\08", "u", "Invalid decimal escape"},
            {u"a{2,1}", "", "numbers out of order in {} quantifier"},
            {u"a{,5}", "", ""},
            {u"a{,5}", "u", "Incomplete quantifier"},
            {u"{2}", "", "Nothing to repeat"},
            {u"{2}", "u", "Lone quantifier brackets"},
            {u"x{", "", ""},
            {u"]", "", ""},
            {u"}", "u", "Lone quantifier brackets"},
            {u"(?=a)*", "", ""},
            {u"(?=a)*", "u", "Nothing to repeat"},
            {u"(?<=a)*", "", "Nothing to repeat"},
            {u"^*", "", "Nothing to repeat"},
            {u"\\b+", "", "Nothing to repeat"},
            {u"*a", "", "Nothing to repeat"},
            {u"a**", "", "Nothing to repeat"},
            {u"a)", "", "Unmatched ')'"},
            {u"(a", "", "Unterminated group"},
            {u"(?=a", "", "Unterminated group"},
            {u"a\\", "", "\\ at end of pattern"},
            {u"[a\\", "", "\\ at end of pattern"},
            {u"[a", "", "Unterminated character class"},
            {u"[z-a]", "", "Range out of order in character class"},
            {u"[\\d-z]", "", ""},
            {u"[\\d-z]", "u", "Invalid character class"},
            {u"\\c", "", ""},
            {u"\\c1", "u", "Invalid unicode escape"},
            {u"\\u12", "", ""},
            {u"\\u12", "u", "Invalid Unicode escape"},
            {u"\\u{110000}", "u", "Invalid Unicode escape"},
            {u"\\x1", "u", "Invalid escape"},
            {u"\\a", "u", "Invalid escape"},
            {u"\\-", "u", "Invalid escape"},
            {u"[\\-]", "u", ""},
            {u"\\/\\^\\$\\|", "u", ""},
            {u"[\\B]", "u", "Invalid class escape"},
            {u"[\\1]", "u", "Invalid class escape"},
            {u"[\\B]", "", ""},
            // Modifiers.
            {u"(?i-i:a)", "", "Repeated flag in a modifier group"},
            {u"(?ii:a)", "", "Repeated flag in a modifier group"},
            {u"(?-:a)", "", "Invalid group"},
            {u"(?i)a", "", "Invalid group"},
            {u"(?i-s-m:a)", "", "Invalid group"},
            {u"(?x:a)", "", "Invalid group"},
            {u"(?", "", "Invalid group"},
            {u"(?ims-:a)(?-ims:b)(?m-s:c)", "", ""},
            // Named groups.
            {u"(?<a>x)|(?<a>y)", "", ""},
            {u"(?<a>x)(?<a>y)", "", "Duplicate capture group name"},
            {u"(?<a>x)|((?<a>y))(?<a>z)", "", "Duplicate capture group name"},
            {u"(?:(?<a>x)|(?<a>y))|(?<a>z)", "", ""},
            {u"(?:(?<a>x)|(?<a>y))(?:(?<a>z)|w)", "", "Duplicate capture group name"},
            {u"(?:(?<a>x)|y)|(?:(?<a>z)|(?<b>w))|(?<b>v)", "", ""},
            {u"((?<a>x)|(?<b>y))|(?:(?<a>z))(?<b>w)", "", ""},
            {u"(?<a>x)|(?:y|(?<a>z)(?<a>w))", "", "Duplicate capture group name"},
            {u"(?:(?<a>x)|(?<a>y))\\k<a>", "", ""},
            {u"(?<a>x)\\k<b>", "", "Invalid named capture referenced"},
            {u"(?<a>x)\\k", "", "Invalid named reference"},
            {u"(?<a>x)[\\k]", "", "Invalid named reference"},
            {u"\\k<a>", "", ""},
            {u"\\k<a>", "u", "Invalid named capture referenced"},
            {u"(?<\\u{61}>x)\\k<a>", "", ""},
            {u"(?<\\ud835\\udc9c>x)", "", ""},
            {u"(?<1a>x)", "", "Invalid capture group name"},
            {u"(?<>x)", "", "Invalid capture group name"},
            {u"(?<a", "", "Invalid capture group name"},
            {u"(?<a\\x41>x)", "", "Invalid capture group name"},
            {u"(?<$_\u00e9\u200c>x)", "", ""},
            {u"(?<\u200cx>x)", "", "Invalid capture group name"},
            {u"(?<$\u275e>a)", "", "Invalid capture group name"},       // a symbol
            {u"(?<\U000104A4>a)", "u", "Invalid capture group name"},   // a digit first
            {u"(?<a\\uD801>.)", "u", "Invalid capture group name"},    // a lone surrogate
            {u"(?<a\\u{1F08B}>.)", "", "Invalid capture group name"},
            {u"(?<a\U000104A4\u00b7>.)", "", ""},
            // Property escapes.
            {u"\\p{L}", "", ""},
            {u"\\p{Lu}\\p{gc=Lu}\\p{General_Category=Uppercase_Letter}", "u", ""},
            {u"\\p{Script=Greek}\\p{sc=Grek}\\p{scx=Latn}\\P{Any}", "u", ""},
            {u"\\p{Greek}", "u", "Invalid property name"},
            {u"\\p{lu}", "u", "Invalid property name"},
            {u"\\p{L", "u", "Invalid property name"},
            {u"\\p{}", "u", "Invalid property name"},
            {u"\\p{gc=}", "u", "Invalid property name"},
            {u"\\p{gc=L=u}", "u", "Invalid property name"},
            {u"\\p{Block=Basic_Latin}", "u", "Invalid property name"},
            {u"\\pL", "u", "Invalid property name"},
            {u"[\\p{L}-z]", "u", "Invalid character class"},
            {u"\\u{1F600}", "u", ""},
            {u"a", "v", "The v flag is not supported yet"},
        };

        TEST(PatternParser, AcceptsAndRefusesWithTheRightMessage)
        {
            for (const PatternCase& c : PatternCases)
            {
                const Compiled compiled = Compile(c.pattern, c.flags);
                // The label narrows each UTF-16 unit to a char, so patterns outside Latin-1 print
                // garbled in a failure. The compared values are not affected.
                EXPECT_EQ(compiled.error, c.error) << std::string(c.pattern.begin(), c.pattern.end()) << " /" << c.flags;
                // A program must exist exactly when no message is expected, so neither a silent
                // refusal nor a program returned along with an error passes.
                EXPECT_EQ(static_cast<bool>(compiled.program), c.error[0] == 0);
            }
        }

        // Compares the literal characters left after parsing, which shows how an escape was read
        // and not merely that it was accepted.
        TEST(PatternParser, WebGrammarReadsFailedEscapesAsText)
        {
            struct TextCase
            {
                std::u16string pattern;
                std::vector<uint32_t> characters;
            };
            // Octal escapes stop before their value passes 255: \377 is 3*64 + 7*8 + 7 = 255, but
            // \400 would be 256, so it is read as \40, which is 32, followed by the character 0.
            // \2 with only one group in the pattern is no back reference and becomes octal 2. \x4g
            // lacks its second hex digit, so the x stands for itself and 4g follows as text.
            const TextCase cases[] = {
                {u"\\08", {0, '8'}},
                {u"\\8", {'8'}},
                {u"\\2(a)", {2, 'a'}},
                {u"\\p{L}", {'p', '{', 'L', '}'}},
                {u"\\u{1F600}", {'u', '{', '1', 'F', '6', '0', '0', '}'}},
                {u"\\c1", {'\\', 'c', '1'}},
                {u"x{", {'x', '{'}},
                {u"a{,5}", {'a', '{', ',', '5', '}'}},
                {u"\\377\\400", {0xFF, 040, '0'}},
                {u"\\x4g", {'x', '4', 'g'}},
            };
            for (const TextCase& c : cases)
            {
                const Compiled compiled = Compile(c.pattern);
                ASSERT_TRUE(compiled.program) << compiled.error;
                std::vector<uint32_t> characters;
                // Instructions other than Character are skipped, so the saves around the group in
                // \2(a) do not disturb the comparison.
                for (const RegExpInstruction& instruction : compiled.program->instructions)
                {
                    if (instruction.opcode == RegExpOpcode::Character)
                        characters.push_back(instruction.a);
                }
                EXPECT_EQ(characters, c.characters) << std::string(c.pattern.begin(), c.pattern.end());
            }
        }

        TEST(PatternParser, UnicodeModeReadsSurrogatePairsAndBracedEscapesAsOneCodePoint)
        {
            // The escaped pair and the braced escape must join to the same value as the raw
            // character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, taking the low ten bits of
            // 0xD83D and 0xDE00.
            for (const std::u16string& pattern : {std::u16string(u"\\u{1F600}"), std::u16string(u"\\uD83D\\uDE00"),
                                                  std::u16string(u"\U0001F600")})
            {
                const Compiled compiled = Compile(pattern, "u");
                ASSERT_TRUE(compiled.program);
                EXPECT_EQ(compiled.program->instructions[1].opcode, RegExpOpcode::Character);
                EXPECT_EQ(compiled.program->instructions[1].a, 0x1F600u);
            }
            // Without u a pair is two code units.
            const Compiled plain = Compile(u"\U0001F600");
            EXPECT_EQ(plain.program->instructions[1].a, 0xD83Du);
            EXPECT_EQ(plain.program->instructions[2].a, 0xDE00u);
        }

        TEST(PatternParser, NamedGroupsAndReferences)
        {
            const Compiled compiled = Compile(u"(?<a>x)|(b)|(?<a>y)\\k<a>");
            ASSERT_TRUE(compiled.program) << compiled.error;
            const RegExpProgram& program = *compiled.program;
            // The count covers the three groups written in the pattern and leaves out the whole
            // match. The name table has one entry more, because its index 0 stands for the whole
            // match; a group number can therefore be used as its index directly.
            EXPECT_EQ(program.captureCount, 3u);
            EXPECT_TRUE(program.hasNamedGroups);
            ASSERT_EQ(program.groupNames.Count(), 4u);
            // Entries without a name are empty references, so they have to be tested before they
            // are dereferenced.
            EXPECT_FALSE(program.groupNames[0]);
            EXPECT_TRUE(program.groupNames[1]->EqualsUtf8("a"));
            EXPECT_FALSE(program.groupNames[2]);
            EXPECT_TRUE(program.groupNames[3]->EqualsUtf8("a"));
            // The reference lists both groups named a.
            EXPECT_EQ(std::vector<uint32_t>(program.backReferenceGroups.begin(), program.backReferenceGroups.end()),
                      (std::vector<uint32_t>{1, 3}));

            const Compiled escaped = Compile(u"(?<\\u{61}b>.)");
            ASSERT_TRUE(escaped.program);
            EXPECT_TRUE(escaped.program->groupNames[1]->EqualsUtf8("ab"));
            EXPECT_FALSE(Compile(u"(a)").program->hasNamedGroups);
        }

        // Outside unicode mode \k is reserved only when the pattern declares a named group
        // somewhere. With none, the backslash is dropped and the k matches itself.
        TEST(PatternParser, KWithoutNamedGroupsIsALetter)
        {
            const Compiled compiled = Compile(u"\\k<a>");
            ASSERT_TRUE(compiled.program);
            EXPECT_EQ(compiled.program->instructions[1].opcode, RegExpOpcode::Character);
            EXPECT_EQ(compiled.program->instructions[1].a, uint32_t('k'));
        }

        TEST(PatternParser, PropertyEscapes)
        {
            const Compiled upper = Compile(u"\\p{Lu}", "u");
            const Compiled longForm = Compile(u"\\p{gc=Lu}", "u");
            ASSERT_TRUE(upper.program && longForm.program);
            const CodePointSet& set = upper.program->classes[0];
            // The short form and the gc= form must give the same set of ranges, not just agree on
            // a few samples.
            EXPECT_TRUE(set == longForm.program->classes[0]);
            EXPECT_TRUE(ClassHas(set, 'A'));
            // U+0391 is the Greek capital alpha, which shows that the category reaches beyond
            // Latin letters.
            EXPECT_TRUE(ClassHas(set, 0x391));
            EXPECT_FALSE(ClassHas(set, 'a'));

            const Compiled notGreek = Compile(u"\\P{Script=Greek}", "u");
            ASSERT_TRUE(notGreek.program);
            EXPECT_FALSE(ClassHas(notGreek.program->classes[0], 0x3B1));
            EXPECT_TRUE(ClassHas(notGreek.program->classes[0], 'a'));
            // The complement has to run up to the last code point, 0x10FFFF, and not stop at the
            // last one that has a script assigned.
            EXPECT_TRUE(ClassHas(notGreek.program->classes[0], 0x10FFFF));

            // Script_Extensions adds the characters other scripts share.
            const Compiled script = Compile(u"\\p{sc=Deva}", "u");
            const Compiled extensions = Compile(u"\\p{scx=Deva}", "u");
            EXPECT_FALSE(ClassHas(script.program->classes[0], 0x0964));  // danda
            EXPECT_TRUE(ClassHas(extensions.program->classes[0], 0x0964));

            const Compiled inClass = Compile(u"[\\p{Nd}x]", "u");
            // U+0663 is an Arabic-Indic digit. The property and the single x end up in one class,
            // so both are found in classes[0].
            EXPECT_TRUE(ClassHas(inClass.program->classes[0], 0x0663));
            EXPECT_TRUE(ClassHas(inClass.program->classes[0], 'x'));
        }

        // Nesting depth comes from the pattern text, so it needs a limit that reports an error
        // before the native stack runs out. Three shapes are tried: capture groups, lookaheads and
        // quantified groups.
        TEST(PatternParser, HostileNestingIsRefusedWithoutExhaustingTheStack)
        {
            std::u16string deep(100000, u'(');
            deep.append(100000, u')');
            EXPECT_EQ(Compile(deep).error, "Regular expression is nested too deeply");
            std::u16string lookarounds;
            for (int i = 0; i < 100000; ++i)
                lookarounds += u"(?=";
            // These groups are left open on purpose. The expected message is about depth and not
            // "Unterminated group", so the limit has to trip on the way in, before the end of the
            // pattern is reached.
            EXPECT_EQ(Compile(lookarounds).error, "Regular expression is nested too deeply");
            std::u16string quantified;
            for (int i = 0; i < 100000; ++i)
                quantified += u"(?:";
            quantified += u"a";
            // Puts a quantifier on the groups from the inside out, so the loops would nest as
            // deeply as the parentheses.
            for (int i = 0; i < 100000; ++i)
                quantified += u")*";
            EXPECT_EQ(Compile(quantified).error, "Regular expression is nested too deeply");
            // Guards the other side: 200 levels must still compile, which keeps the limit from
            // being set too low.
            std::u16string fine(200, u'(');
            fine.append(200, u')');
            EXPECT_EQ(Compile(fine).error, "");
        }

        // No time is measured; poor scaling would only show as a slow test. Comparing 20000 names
        // pairwise would take about 200 million comparisons.
        TEST(PatternParser, ManyNamedGroupsStayLinear)
        {
            std::u16string pattern;
            for (int i = 0; i < 20000; ++i)
            {
                // The digits and the g are ASCII, so widening char by char is enough. The text
                // grows as (?<g0>x)\k<g0>(?<g1>x)\k<g1> and so on, giving both the declarations
                // and the references 20000 names to look up.
                const std::string name = "g" + std::to_string(i);
                pattern += u"(?<" + std::u16string(name.begin(), name.end()) + u">x)\\k<" +
                           std::u16string(name.begin(), name.end()) + u">";
            }
            const Compiled compiled = Compile(pattern);
            ASSERT_TRUE(compiled.program) << compiled.error;
            EXPECT_EQ(compiled.program->captureCount, 20000u);

            // One name in many alternatives: each declaration is checked against a trie, not every earlier one.
            std::u16string alternatives = u"(?<a>x)";
            for (int i = 0; i < 20000; ++i)
                alternatives += u"|(?<a>x)";
            const Compiled shared = Compile(alternatives + u"\\k<a>");
            ASSERT_TRUE(shared.program) << shared.error;
            // The first group plus the 20000 added by the loop. Sharing a name does not merge
            // groups; they keep their own numbers.
            EXPECT_EQ(shared.program->captureCount, 20001u);
            // The added group lands in the last alternative, right after another group named a.
            // One match could set both, so the pattern is refused however many alternatives came
            // before.
            EXPECT_EQ(Compile(alternatives + u"(?<a>y)").error, "Duplicate capture group name");
        }

        TEST(RegExpCompiler, CaseInsensitiveElementsAreClosedAtCompileTime)
        {
            const Compiled a = Compile(u"a", "i");
            // Case variants are put into the set while compiling, so a under i becomes a class
            // with two one-character ranges. The comparison is exact, with A before a.
            EXPECT_TRUE(ElementSet(*a.program) == (CodePointSet{{'A', 'A'}, {'a', 'a'}}));
            const Compiled digit = Compile(u"1", "i");
            // A character without case variants stays a plain Character even under i.
            EXPECT_EQ(digit.program->instructions[1].opcode, RegExpOpcode::Character);

            // The negation must apply after the case variants are added, otherwise A would slip
            // into the complement. Without u the set covers single UTF-16 units and ends at
            // 0xFFFF.
            const Compiled notA = Compile(u"[^a]", "i");
            EXPECT_FALSE(ClassHas(ElementSet(*notA.program), 'a'));
            EXPECT_FALSE(ClassHas(ElementSet(*notA.program), 'A'));
            EXPECT_TRUE(ClassHas(ElementSet(*notA.program), 'b'));
            EXPECT_TRUE(ClassHas(ElementSet(*notA.program), 0xFFFF));
            EXPECT_FALSE(ClassHas(ElementSet(*notA.program), 0x10000));

            // U+212A, the Kelvin sign, folds to k under the Unicode rules used with iu. Without u,
            // characters are compared by their uppercase forms, and U+212A is its own uppercase,
            // so it has no partner and stays a Character.
            const Compiled kelvin = Compile(u"\\u212A", "iu");
            EXPECT_TRUE(ClassHas(ElementSet(*kelvin.program), 'k'));
            EXPECT_TRUE(ClassHas(ElementSet(*kelvin.program), 'K'));
            const Compiled legacyKelvin = Compile(u"\\u212A", "i");
            EXPECT_EQ(legacyKelvin.program->instructions[1].opcode, RegExpOpcode::Character);

            // A modifier group applies ignoreCase to its body only.
            const Compiled modifier = Compile(u"(?i:a)b");
            // The modifier group adds no instruction of its own, so the two elements sit next to
            // each other at 1 and 2.
            EXPECT_EQ(modifier.program->instructions[1].opcode, RegExpOpcode::Class);
            EXPECT_EQ(modifier.program->instructions[2].opcode, RegExpOpcode::Character);

            // \W with iu leaves out the letters that fold into \w.
            const Compiled nonWord = Compile(u"\\W", "iu");
            // U+017F, the long s, folds to s and so counts as a word character under iu.
            EXPECT_FALSE(ClassHas(ElementSet(*nonWord.program), 0x017F));
            EXPECT_FALSE(ClassHas(ElementSet(*nonWord.program), 's'));
            const Compiled boundary = Compile(u"\\b", "iu");
            EXPECT_EQ(boundary.program->instructions[1].a, 1u);
        }

        // Pins whole opcode sequences and their targets. Targets are absolute instruction indexes,
        // so inserting or removing an instruction shifts the ones that point past it.
        TEST(RegExpCompiler, ProgramShapes)
        {
            using O = RegExpOpcode;
            const Compiled empty = Compile(u"");
            EXPECT_EQ(Opcodes(*empty.program), (std::vector<O>{O::SavePosition, O::SavePosition, O::Accept}));
            // A repeat of zero emits no code for its body, but the group still counts, so the
            // numbers of later groups do not change.
            const Compiled none = Compile(u"(a){0}");
            EXPECT_EQ(Opcodes(*none.program), Opcodes(*empty.program));
            EXPECT_EQ(none.program->captureCount, 1u);

            const Compiled star = Compile(u"a*?");
            // Repeating one element needs no loop: a single instruction holds the bounds and uses
            // no register. The flag is 0 here because the quantifier is lazy.
            EXPECT_EQ(Opcodes(*star.program), (std::vector<O>{O::SavePosition, O::SingleElementRepeat, O::SavePosition, O::Accept}));
            EXPECT_EQ(star.program->instructions[1].flag, 0);
            EXPECT_EQ(star.program->instructions[1].maximum, RegExpUnbounded);
            EXPECT_EQ(star.program->registerCount, 0u);

            const Compiled loop = Compile(u"(?:ab)*");
            EXPECT_EQ(Opcodes(*loop.program),
                      (std::vector<O>{O::SavePosition, O::LoopStart, O::LoopHead, O::LoopBodyStart, O::Character,
                                      O::Character, O::LoopTail, O::SavePosition, O::Accept}));
            // A general loop does need registers, two in this case. The head leaves the loop for
            // instruction 7, the one after the tail, and the tail at 6 goes back to the head at 2.
            EXPECT_EQ(loop.program->registerCount, 2u);
            EXPECT_EQ(loop.program->instructions[2].target, 7u);
            EXPECT_EQ(loop.program->instructions[6].target, 2u);

            const Compiled captures = Compile(u"((a)|b){2,3}");
            // Captures set in one round must not be seen in the next, so the body begins by
            // clearing them. Group n uses slots 2n and 2n + 1; two groups take slots 2 to 5, and b
            // = 6 is the end, not included.
            const RegExpInstruction& reset = captures.program->instructions[4];
            EXPECT_EQ(reset.opcode, O::ResetCaptures);
            EXPECT_EQ(reset.a, 2u);
            EXPECT_EQ(reset.b, 6u);

            // The fork before the first alternative resumes at the second.
            const Compiled alternatives = Compile(u"(a)|b");
            EXPECT_EQ(Opcodes(*alternatives.program),
                      (std::vector<O>{O::SavePosition, O::Fork, O::SavePosition, O::Character, O::SavePosition, O::Jump,
                                      O::Character, O::SavePosition, O::Accept}));
            EXPECT_EQ(alternatives.program->instructions[1].target, 6u);
            // The first alternative jumps over the second to the shared SavePosition at 7.
            EXPECT_EQ(alternatives.program->instructions[5].target, 7u);

            // Inside lookbehind the sequence runs backwards and a group saves its end first.
            const Compiled behind = Compile(u"(?<=(a)(b))");
            const RegExpProgram& p = *behind.program;
            EXPECT_EQ(Opcodes(p), (std::vector<O>{O::SavePosition, O::LookaroundStart, O::SavePosition, O::Character,
                                                  O::SavePosition, O::SavePosition, O::Character, O::SavePosition,
                                                  O::LookaroundEnd, O::SavePosition, O::Accept}));
            // Slots 5 and 4 are the end and start of the second group, which is met first when
            // moving backwards; slot 3 is the end of the first. A successful lookaround continues
            // at 9, after LookaroundEnd.
            EXPECT_EQ(p.instructions[2].a, 5u);
            EXPECT_EQ(p.instructions[3].a, uint32_t('b'));
            EXPECT_EQ(p.instructions[3].backward, 1);
            EXPECT_EQ(p.instructions[4].a, 4u);
            EXPECT_EQ(p.instructions[5].a, 3u);
            EXPECT_EQ(p.instructions[1].target, 9u);

            // Counts too large for the instruction are clamped and do not wrap. The minimum stops
            // at 4294967294, while the larger maximum turns into RegExpUnbounded.
            const Compiled huge = Compile(u"a{4294967295,99999999999}");
            EXPECT_EQ(huge.program->instructions[1].minimum, 4294967294u);
            EXPECT_EQ(huge.program->instructions[1].maximum, RegExpUnbounded);
        }

        TEST(RegExpCache, KeepsTheLast64CompilationsAndReplacesTheOldestFirst)
        {
            RegExpCache cache;
            const auto make = [](const std::u16string& text) { return PrimitiveString::New(text.data(), text.size()); };
            const StringRef flags = make(u"g");
            const StringRef otherFlags = make(u"i");
            const StringRef first = make(u"first");
            core::String error;
            const RegExpProgramRef program = CompileRegExp(*first, RegExpFlags(), error);
            cache.Insert(first.Get(), flags.Get(), program);
            // One reference is held by the local and one by the cache. The same count is read at
            // the end to see the cache let go.
            EXPECT_EQ(program->References(), 2u);
            const StringRef sameText = make(u"first");
            // A separate string with equal text finds the entry, so the key is the content and not
            // the string object. The flags text belongs to the key too.
            EXPECT_EQ(cache.Find(*sameText, *flags).Get(), program.Get());
            EXPECT_FALSE(cache.Find(*sameText, *otherFlags));
            // With the entry already there this makes 64, which fills the cache without dropping
            // anything.
            for (int i = 0; i < 63; ++i)
            {
                const std::string name = std::to_string(i);
                const StringRef pattern = make(std::u16string(name.begin(), name.end()));
                cache.Insert(pattern.Get(), flags.Get(), CompileRegExp(*pattern, RegExpFlags(), error));
            }
            // This successful lookup comes just before the insertion that evicts the entry. Being
            // found does not make an entry younger; only the order of insertion counts.
            EXPECT_EQ(cache.Find(*sameText, *flags).Get(), program.Get());
            const StringRef last = make(u"last");
            cache.Insert(last.Get(), flags.Get(), CompileRegExp(*last, RegExpFlags(), error));
            EXPECT_EQ(cache.Count(), 64u);
            EXPECT_FALSE(cache.Find(*sameText, *flags));
            // Eviction has to release the reference held by the cache, which leaves just the local
            // one.
            EXPECT_EQ(program->References(), 1u);
            EXPECT_TRUE(cache.Find(*last, *flags));
        }
    }
    }
}
