/*
 * Turns the UTF-16 text of a regular expression into a tree of nodes by recursive descent, and
 * throws at the first syntax error. Parse runs PreScan, which learns facts about the whole
 * pattern, then ParseDisjunction, which reads terms that may hold groups and so lead back into
 * ParseDisjunction. Nodes refer to each other by index into one array, and their variable-length
 * lists lie end to end in a second one. All methods share one read position, which each leaves
 * just past what it consumed. The i, m and s settings in force are stamped on nodes as they are
 * made, so a modifier group need only change them while its body is parsed. Named back-references
 * are resolved last, because a group may be declared after a reference to it.
 */
#include "javascript/regexp/PatternParser.h"

#include "core/Digits.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/unicode/UnicodeProperties.h"

namespace javascript
{
    namespace
    {
        bool IsPatternDecimalDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

        // These are the characters that a backslash may make literal in Unicode mode.
        // ParseCharacterEscape adds the slash, and inside a class the hyphen, on its own.
        bool IsPatternSyntaxCharacter(uint32_t c) noexcept
        {
            switch (c)
            {
            case '^': case '$': case '\\': case '.': case '*': case '+': case '?':
            case '(': case ')': case '[': case ']': case '{': case '}': case '|':
                return true;
            default:
                return false;
            }
        }

        bool IsPatternHighSurrogate(uint32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
        bool IsPatternLowSurrogate(uint32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

        // Both arguments must already have been tested as a high and a low surrogate, since the
        // subtractions would wrap on anything else. For 0xD83D and 0xDE00 the sum is 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        uint32_t CombinePatternSurrogates(uint32_t high, uint32_t low) noexcept
        {
            return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        }

        // Group names are identifiers by the Unicode ID_Start and ID_Continue
        // properties: the engine's permissive identifier test would accept
        // symbols and digits that a name may not hold.
        bool IsGroupNameStart(uint32_t c) noexcept
        {
            // The lookup runs once, on the first call, and later calls reuse the row. The 8 is the
            // length of the name and must change with it. The row is used without a null test, so
            // the table has to hold it.
            static const UnicodeProperty* const start =
                FindUnicodeProperty(BinaryPropertyTable, BinaryPropertyTableSize, "ID_Start", 8);
            return start->Contains(c);
        }

        bool IsGroupNamePart(uint32_t c) noexcept
        {
            static const UnicodeProperty* const part =
                FindUnicodeProperty(BinaryPropertyTable, BinaryPropertyTableSize, "ID_Continue", 11);
            return part->Contains(c);
        }

        void AppendPatternRange(CodePointSet& set, uint32_t first, uint32_t last)
        {
            set.PushBack(CodePointRange{first, last});
        }

        // Counts the parser's nesting and refuses a depth that could exhaust the stack.
        class PatternNestingGuard
        {
        public:
            explicit PatternNestingGuard(uint32_t& depth) : m_depth(depth)
            {
                // A depth of exactly MaxNesting is still accepted; the next level is refused.
                if (++m_depth > PatternParser::MaxNesting)
                    ThrowPatternError("Regular expression is nested too deeply");
            }
            ~PatternNestingGuard() { --m_depth; }
            // A copy would lower the shared count a second time when destroyed.
            PatternNestingGuard(const PatternNestingGuard&) = delete;
            PatternNestingGuard& operator=(const PatternNestingGuard&) = delete;

        private:
            uint32_t& m_depth;
        };
    }

    // Never returns, and callers depend on that: ParseTerm has no break after its "Nothing to
    // repeat" case, and many checks go on to use values that are valid only if the error was not
    // raised.
    void ThrowPatternError(const char* message)
    {
        throw PatternError{message};
    }

    // The ignoreCase, multiline and dotAll members start from the flags but change inside modifier
    // groups. The full flags are kept apart from them, so the program receives the flags as they
    // were given.
    PatternParser::PatternParser(const char16_t* units, uint64_t count, const RegExpFlags& flags) noexcept
        : m_units(units), m_count(count), m_flags(flags), m_unicode(flags.UnicodeMode()),
          m_ignoreCase(flags.ignoreCase), m_multiline(flags.multiline), m_dotAll(flags.dotAll)
    {
    }

    // Hands out an index and not a reference, because a later PushBack can move the array. Callers
    // write m_nodes[index] afresh after anything that may add a node.
    uint32_t PatternParser::NewNode(PatternNodeKind kind)
    {
        PatternNode& node = m_nodes.PushBack(PatternNode());
        node.kind = kind;
        return static_cast<uint32_t>(m_nodes.Count() - 1);
    }

    // Moves the scratch entries from base upward into m_lists as the node's list, then cuts the
    // scratch stack back to base. Nested constructs have written their own lists and emptied their
    // part of the stack by then, so each list stays contiguous.
    void PatternParser::TakeList(uint32_t node, uint64_t base)
    {
        m_nodes[node].listStart = static_cast<uint32_t>(m_lists.Count());
        m_nodes[node].listCount = static_cast<uint32_t>(m_scratch.Count() - base);
        m_lists.InsertRange(m_lists.end(), m_scratch.Data() + base, m_scratch.Data() + m_scratch.Count());
        m_scratch.Resize(base);
    }

    // The side field is an index whose meaning depends on the node kind: here it picks a range set
    // for a class, while in a named back-reference it picks an entry of m_referenceNames.
    void PatternParser::SetRanges(uint32_t node, CodePointSet&& ranges)
    {
        m_nodes[node].side = static_cast<uint32_t>(m_rangeSets.Count());
        m_rangeSets.PushBack(static_cast<CodePointSet&&>(ranges));
    }

    // Needs at least one unit left. In Unicode mode a surrogate pair is read as one code point and
    // a lone surrogate as itself. Otherwise each half is a character of its own, so a class
    // holding one emoji gets two members.
    uint32_t PatternParser::ReadCodePoint() noexcept
    {
        const uint32_t c = m_units[m_position++];
        if (m_unicode && IsPatternHighSurrogate(c) && !AtEnd() && IsPatternLowSurrogate(m_units[m_position]))
            return CombinePatternSurrogates(c, m_units[m_position++]);
        return c;
    }

    // Walks the raw units once before parsing, because the meaning of some escapes depends on text
    // further on: \2 is a back-reference only if the pattern has two groups, and \k is a reference
    // only if some group is named. It reports no errors; the real parse does that.
    void PatternParser::PreScan()
    {
        bool inClass = false;
        bool named = false;
        uint64_t total = 0;
        uint64_t atoms = 0;
        for (uint64_t i = 0; i < m_count; ++i)
        {
            const char16_t c = m_units[i];
            if (c == u'\\')
            {
                // The escaped unit is skipped along with the backslash, so \( opens no group, \[
                // opens no class, and \] inside a class does not end it.
                ++i;
                if (!inClass)
                    ++atoms;
                continue;
            }
            if (inClass)
            {
                if (c == u']')
                    inClass = false;
                // Units inside a class add nothing to the estimate, and a parenthesis there is a
                // literal. For ab[cd]e(f) the count is 7: a, b, the opening bracket, e, both
                // parentheses and f.
                continue;
            }
            ++atoms;
            if (c == u'[')
                inClass = true;
            else if (c == u'(')
            {
                // A parenthesis captures if no question mark follows, or if ?< follows without =
                // or !, which would make it a lookbehind. Thus (a)(?:b)(?<n>c)(?<=d) gives a total
                // of 2.
                if (i + 1 >= m_count || m_units[i + 1] != u'?')
                    ++total;
                else if (i + 2 < m_count && m_units[i + 2] == u'<' &&
                         (i + 3 >= m_count || (m_units[i + 3] != u'=' && m_units[i + 3] != u'!')))
                {
                    ++total;
                    named = true;
                }
            }
        }
        m_captureTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
        m_atomEstimate = atoms;
        // Unicode mode treats \k as a named reference even in a pattern with no named group.
        m_namedGroups = named || m_unicode;
    }

    // Returns the index of the root node and fills the program's flags, capture count and group
    // names; the nodes stay in the parser. The position and counters are not reset and the names
    // are moved out, so a parser serves for one call.
    uint32_t PatternParser::Parse(RegExpProgram& program)
    {
        if (m_flags.unicodeSets)
            ThrowPatternError("The v flag is not supported yet");
        PreScan();
        // Most units outside a class make one node and one list entry at most, and a whole class
        // makes one: room for that up front spares a long pattern the copies of growing, and the
        // fresh pages they touch twice, without a long class reserving room for every unit.
        m_nodes.Reserve(m_atomEstimate + 1);
        m_lists.Reserve(m_atomEstimate + 1);
        // Entry 0 stands for the whole match and has no name. Each capturing group then adds
        // exactly one entry, which keeps the index equal to the capture number.
        m_groupNames.PushBack(StringRef());
        // The outermost disjunction stops at the end of the text or at a closing parenthesis that
        // no group took, so leftover text means an unmatched one.
        const uint32_t root = ParseDisjunction();
        if (!AtEnd())
            ThrowPatternError("Unmatched ')'");

        // Named back-references list every group of that name, in number order.
        for (uint32_t index : m_namedReferences)
        {
            // Until now the node's side field held only the place of its name. Waiting until the
            // whole pattern is parsed lets \k<a>(?<a>x) refer forward.
            PrimitiveString& name = *m_referenceNames[m_nodes[index].side];
            const core::Array<uint32_t>* sameHash = m_declarationsByHash.Find(name.Hash());
            const core::Array<uint32_t>* captures = nullptr;
            if (sameHash != nullptr)
            {
                // Different names can share a hash, so a hit in the map is only a list of
                // candidates and the text decides.
                for (uint32_t declaration : *sameHash)
                {
                    if (m_declarations[declaration].name->Equals(name))
                        captures = &m_declarations[declaration].captures;
                }
            }
            if (captures == nullptr || captures->IsEmpty())
                ThrowPatternError("Invalid named capture referenced");
            // The list can hold several captures, since one name may be declared in different
            // alternatives: for (?<a>x)|(?<a>y) a reference to a lists 1 and 2.
            m_nodes[index].listStart = static_cast<uint32_t>(m_lists.Count());
            m_nodes[index].listCount = static_cast<uint32_t>(captures->Count());
            m_lists.InsertRange(m_lists.end(), captures->begin(), captures->end());
        }

        program.flags = m_flags;
        program.captureCount = m_captures;
        program.hasNamedGroups = !m_declarations.IsEmpty();
        program.groupNames = std::move(m_groupNames);
        return root;
    }

    // Reads alternatives up to the end or a closing parenthesis, which it leaves for the caller to
    // check. For ab|c the scratch stack first holds a and b, which become a Sequence; then c joins
    // that Sequence, and the two become the list of a Disjunction. An alternative with one term,
    // or a disjunction with one alternative, gets no wrapping node.
    uint32_t PatternParser::ParseDisjunction()
    {
        PatternNestingGuard guard(m_depth);
        // The number is taken before any nested disjunction runs, so it is unique, and two groups
        // side by side can be told apart on the paths kept for name checks.
        const uint32_t number = m_disjunctions++;
        // The alternatives, then above them the terms of the current one, wait on the scratch
        // stack; a nested disjunction works above both and leaves them as they were.
        const uint64_t alternatives = m_scratch.Count();
        for (uint32_t alternative = 0;; ++alternative)
        {
            // While this alternative is parsed, m_path tells which alternative of each enclosing
            // disjunction the parser is in. DeclareGroupName reads it, so the step must be in
            // place before the first term and removed after the last.
            m_path.PushBack(PathStep{number, alternative});
            const uint64_t terms = m_scratch.Count();
            while (!AtEnd() && Peek() != u'|' && Peek() != u')')
            {
                const uint32_t term = ParseTerm();
                m_scratch.PushBack(term);
            }
            uint32_t result;
            if (m_scratch.Count() - terms == 1)
            {
                result = m_scratch[terms];
                m_scratch.Resize(terms);
            }
            else if (m_scratch.Count() == terms)
                result = NewNode(PatternNodeKind::Empty);
            else
            {
                result = NewNode(PatternNodeKind::Sequence);
                TakeList(result, terms);
            }
            m_path.RemoveAt(m_path.Count() - 1);
            m_scratch.PushBack(result);
            if (Peek() != u'|' || AtEnd())
                break;
            ++m_position;
        }
        if (m_scratch.Count() - alternatives == 1)
        {
            const uint32_t only = m_scratch[alternatives];
            m_scratch.Resize(alternatives);
            return only;
        }
        const uint32_t node = NewNode(PatternNodeKind::Disjunction);
        // Must come before TakeList, which cuts the scratch stack that this count is read from.
        m_alternativeCount += m_scratch.Count() - alternatives;
        TakeList(node, alternatives);
        return node;
    }

    // Reads one atom or assertion and then a quantifier if one follows. At least one unit must
    // remain. The quantifier's node is made after its atom and points back to it as its child.
    uint32_t PatternParser::ParseTerm()
    {
        // Remembered so that the captures opened inside the atom can be told from the earlier ones
        // when a quantifier wraps it.
        const uint32_t capturesBefore = m_captures;
        const char16_t first = Peek();
        uint32_t atom;
        bool quantifiable = true;
        switch (first)
        {
        case u'^':
        case u'$':
            ++m_position;
            atom = NewNode(first == u'^' ? PatternNodeKind::StartAssertion : PatternNodeKind::EndAssertion);
            m_nodes[atom].multiline = m_multiline;
            quantifiable = false;
            break;
        case u'\\':
            // Only outside a class are \b and \B word boundaries; ParseClassAtom reads \b as a
            // backspace. They match a position, not text, and so refuse a quantifier.
            if (Peek(1) == u'b' || Peek(1) == u'B')
            {
                const bool boundary = Peek(1) == u'b';
                m_position += 2;
                atom = NewNode(PatternNodeKind::WordBoundary);
                m_nodes[atom].boundary = boundary;
                m_nodes[atom].ignoreCase = m_ignoreCase;
                quantifiable = false;
            }
            else
            {
                ++m_position;
                atom = ParseAtomEscape();
            }
            break;
        case u'(':
            ++m_position;
            // The group decides whether it may be quantified, since some lookarounds may not.
            atom = ParseGroup(quantifiable);
            break;
        case u'.':
            ++m_position;
            atom = NewNode(PatternNodeKind::Dot);
            m_nodes[atom].dotAll = m_dotAll;
            break;
        case u'[':
            ++m_position;
            atom = ParseClass();
            break;
        case u']':
        case u'}':
            if (m_unicode)
                ThrowPatternError("Lone quantifier brackets");
            ++m_position;
            atom = NewNode(PatternNodeKind::Character);
            m_nodes[atom].codePoint = first;
            m_nodes[atom].ignoreCase = m_ignoreCase;
            break;
        case u'{':
        {
            if (m_unicode)
                ThrowPatternError("Lone quantifier brackets");
            uint32_t minimum;
            uint32_t maximum;
            // Without Unicode mode a brace is a literal unless it forms a whole quantifier: {a} is
            // three characters, but {2} here has nothing before it to repeat.
            if (ParseBraceQuantifier(minimum, maximum))
                ThrowPatternError("Nothing to repeat");
            ++m_position;
            atom = NewNode(PatternNodeKind::Character);
            m_nodes[atom].codePoint = first;
            m_nodes[atom].ignoreCase = m_ignoreCase;
            break;
        }
        case u'*':
        case u'+':
        case u'?':
            ThrowPatternError("Nothing to repeat");
        default:
        {
            const uint32_t c = ReadCodePoint();
            atom = NewNode(PatternNodeKind::Character);
            m_nodes[atom].codePoint = c;
            m_nodes[atom].ignoreCase = m_ignoreCase;
            break;
        }
        }

        if (AtEnd())
            return atom;
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        switch (Peek())
        {
        case u'*':
            maximum = RegExpUnbounded;
            ++m_position;
            break;
        case u'+':
            minimum = 1;
            maximum = RegExpUnbounded;
            ++m_position;
            break;
        case u'?':
            maximum = 1;
            ++m_position;
            break;
        case u'{':
            // A failed brace leaves the position on the brace, so outside Unicode mode the next
            // term reads it as a literal: x{a} is x followed by three characters.
            if (!ParseBraceQuantifier(minimum, maximum))
            {
                if (m_unicode)
                    ThrowPatternError("Incomplete quantifier");
                return atom;
            }
            break;
        default:
            return atom;
        }
        // Tested only after a complete quantifier was read, so in legacy mode ^{a} passes as an
        // assertion followed by literals while ^* fails.
        if (!quantifiable)
            ThrowPatternError("Nothing to repeat");
        bool greedy = true;
        if (Peek() == u'?' && !AtEnd())
        {
            greedy = false;
            ++m_position;
        }
        const uint32_t node = NewNode(PatternNodeKind::Quantifier);
        // This reference holds only because no node is added before the method returns.
        PatternNode& quantifier = m_nodes[node];
        quantifier.child = atom;
        quantifier.minimum = minimum;
        quantifier.maximum = maximum;
        quantifier.greedy = greedy;
        // The captures inside the atom form a half-open range. For the starred group in (a)(b(c))*
        // one capture exists before it and three after, so the range is 2 up to but not including
        // 4. With no captures inside, both ends are equal.
        quantifier.firstCapture = capturesBefore + 1;
        quantifier.endCapture = m_captures + 1;
        return node;
    }

    // Tries to read {n}, {n,} or {n,m} from the brace at the current position. The position and
    // the two outputs change only on success, so a caller can fall back to a literal brace after
    // false.
    bool PatternParser::ParseBraceQuantifier(uint32_t& minimum, uint32_t& maximum)
    {
        uint64_t at = m_position + 1;
        // Summing in a double lets a long run of digits grow large without wrapping round to a
        // small count. The result tells whether at least one digit was read.
        const auto readDigits = [&](double& value) {
            const uint64_t start = at;
            value = 0;
            while (at < m_count && IsPatternDecimalDigit(m_units[at]))
                value = value * 10 + (m_units[at++] - u'0');
            return at > start;
        };
        double low = 0;
        if (!readDigits(low))
            return false;
        // With no comma the maximum equals the minimum, so {3} gives 3 and 3. With a comma and no
        // digits after it bounded turns false, so {3,} has no upper limit.
        double high = low;
        bool bounded = true;
        if (at < m_count && m_units[at] == u',')
        {
            ++at;
            bounded = readDigits(high);
        }
        if (at >= m_count || m_units[at] != u'}')
            return false;
        // The order is checked on the values as read, before clamping. An unbounded high is left
        // out, because readDigits has set it to 0.
        if (bounded && low > high)
            ThrowPatternError("numbers out of order in {} quantifier");
        // The minimum stops at 4294967294, while a maximum of 4294967295 or more counts as
        // unbounded. Both fit in 32 bits after that, so the casts are in range.
        minimum = low >= 4294967294.0 ? 4294967294u : static_cast<uint32_t>(low);
        maximum = !bounded || high >= 4294967295.0 ? RegExpUnbounded : static_cast<uint32_t>(high);
        m_position = at + 1;
        return true;
    }

    // Starts just past the opening parenthesis and picks the kind of group from the units after
    // it. The lookbehind forms are tested before named groups, since both begin with ?<.
    uint32_t PatternParser::ParseGroup(bool& quantifiable)
    {
        quantifiable = true;
        if (Peek() != u'?' || AtEnd())
        {
            // The number is taken before the body is parsed, so captures are numbered by their
            // opening parentheses: in ((a)b) the outer group is 1 and the inner one 2.
            ++m_captures;
            m_groupNames.PushBack(StringRef());
            return FinishGroup(m_captures);
        }
        const char16_t second = Peek(1);
        if (second == u':' && HasAhead(1))
        {
            m_position += 2;
            return FinishGroup(0);
        }
        const bool lookahead = (second == u'=' || second == u'!') && HasAhead(1);
        // The AtEnd and HasAhead tests that go with Peek in this parser tell a real unit from a
        // position past the end.
        const bool lookbehind = second == u'<' && HasAhead(2) && (Peek(2) == u'=' || Peek(2) == u'!');
        if (lookahead || lookbehind)
        {
            const bool negative = (lookahead ? second : Peek(2)) == u'!';
            m_position += lookahead ? 2 : 3;
            const uint32_t child = ParseDisjunction();
            if (AtEnd() || Peek() != u')')
                ThrowPatternError("Unterminated group");
            ++m_position;
            const uint32_t node = NewNode(PatternNodeKind::Lookaround);
            m_nodes[node].child = child;
            m_nodes[node].negated = negative;
            m_nodes[node].behind = lookbehind;
            // Only a lookahead outside Unicode mode may take a quantifier; (?=a)* parses there,
            // and a lookbehind never does.
            quantifiable = lookahead && !m_unicode;
            return node;
        }
        if (second == u'<' && HasAhead(1))
        {
            m_position += 2;
            StringRef name = ParseGroupName();
            // The name is declared before the body is parsed, so the group gets its number ahead
            // of those inside it, and its path covers only the disjunctions around it.
            DeclareGroupName(std::move(name));
            return FinishGroup(m_captures);
        }
        ++m_position;
        return ParseModifierGroup();
    }

    // Parses the body and the closing parenthesis for plain, named, non-capturing and modifier
    // groups. A capture of 0 marks a group that records nothing, since real numbers start at 1.
    uint32_t PatternParser::FinishGroup(uint32_t capture)
    {
        const uint32_t child = ParseDisjunction();
        if (AtEnd() || Peek() != u')')
            ThrowPatternError("Unterminated group");
        ++m_position;
        const uint32_t node = NewNode(PatternNodeKind::Group);
        m_nodes[node].child = child;
        m_nodes[node].capture = capture;
        return node;
    }

    // Reads the letters of a group such as (?i-m:...), where those before the dash are switched on
    // and those after it off. With only multiline set outside, that example has ignoreCase on and
    // multiline off in the body, and dotAll untouched.
    uint32_t PatternParser::ParseModifierGroup()
    {
        // Bits: 1 ignoreCase, 2 multiline, 4 dotAll.
        uint32_t add = 0;
        uint32_t remove = 0;
        bool dash = false;
        for (;;)
        {
            if (AtEnd())
                ThrowPatternError("Invalid group");
            const char16_t c = m_units[m_position++];
            uint32_t bit = 0;
            if (c == u'i')
                bit = 1;
            else if (c == u'm')
                bit = 2;
            else if (c == u's')
                bit = 4;
            if (bit != 0)
            {
                // A letter may appear once in all, on either side of the dash, so both (?ii:x) and
                // (?i-i:x) fail.
                if (((add | remove) & bit) != 0)
                    ThrowPatternError("Repeated flag in a modifier group");
                (dash ? remove : add) |= bit;
                continue;
            }
            if (c == u'-' && !dash)
            {
                dash = true;
                continue;
            }
            if (c == u':')
                break;
            ThrowPatternError("Invalid group");
        }
        // A dash with no letter on either side, as in (?-:x), is refused; a letter on one side is
        // enough.
        if (dash && add == 0 && remove == 0)
            ThrowPatternError("Invalid group");
        const bool savedIgnoreCase = m_ignoreCase;
        const bool savedMultiline = m_multiline;
        const bool savedDotAll = m_dotAll;
        m_ignoreCase = (add & 1) != 0 || (m_ignoreCase && (remove & 1) == 0);
        m_multiline = (add & 2) != 0 || (m_multiline && (remove & 2) == 0);
        m_dotAll = (add & 4) != 0 || (m_dotAll && (remove & 4) == 0);
        // Nodes copy these settings when they are made, so the body must be parsed between setting
        // and restoring. Text after the group then sees the outer values again.
        const uint32_t node = FinishGroup(0);
        m_ignoreCase = savedIgnoreCase;
        m_multiline = savedMultiline;
        m_dotAll = savedDotAll;
        return node;
    }

    StringRef PatternParser::ParseGroupName()
    {
        Utf16Builder text;
        bool firstCodePoint = true;
        for (;;)
        {
            if (AtEnd())
                ThrowPatternError("Invalid capture group name");
            uint32_t c = m_units[m_position];
            if (c == u'>')
            {
                if (firstCodePoint)
                    ThrowPatternError("Invalid capture group name");
                ++m_position;
                break;
            }
            ++m_position;
            if (c == u'\\')
            {
                if (Peek() != u'u' || AtEnd())
                    ThrowPatternError("Invalid capture group name");
                ++m_position;
                // Braces and joined surrogate pairs are accepted in names in every mode, unlike in
                // ordinary character escapes.
                const int64_t escaped = ParseUnicodeEscapeBody(true, true);
                if (escaped < 0)
                    ThrowPatternError("Invalid capture group name");
                c = static_cast<uint32_t>(escaped);
            }
            else if (IsPatternHighSurrogate(c) && !AtEnd() && IsPatternLowSurrogate(m_units[m_position]))
                c = CombinePatternSurrogates(c, m_units[m_position++]);
            bool valid;
            // ASCII is settled without the property tables: letters, dollar and underscore may
            // stand anywhere, digits anywhere but first.
            if (c < 128)
                valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
                        (!firstCodePoint && c >= '0' && c <= '9');
            else if (firstCodePoint)
                valid = IsGroupNameStart(c);
            else
                valid = c == 0x200C || c == 0x200D || IsGroupNamePart(c);
            if (!valid)
                ThrowPatternError("Invalid capture group name");
            text.AppendCodePoint(c);
            firstCodePoint = false;
        }
        return PrimitiveString::New(text.Data(), text.Count());
    }

    // Adds the node for one alternative below parent. All children of a trie node belong to one
    // disjunction, which the parent records, so the map key needs only the parent in its high half
    // and the alternative in its low half.
    uint32_t PatternParser::NewTrieChild(uint32_t parent, const PathStep& step)
    {
        const uint32_t child = static_cast<uint32_t>(m_trieNodes.Count());
        // This may move the array, so the parent is looked up by index only after it, and the
        // caller must not use an older reference to a trie node.
        m_trieNodes.PushBack(PathTrieNode());
        m_trieNodes[parent].hasChildren = true;
        m_trieNodes[parent].childDisjunction = step.disjunction;
        m_trieChildren.Insert((uint64_t(parent) << 32) | step.alternative, child);
        return child;
    }

    // Each trie level is one step of m_path. In (?<a>x)|(?<a>y) the paths split at the root into
    // alternatives 0 and 1 of the same disjunction, so both stand. In (?<a>x)(?<a>y) both end on
    // the same trie node, and the second is refused.
    void PatternParser::DeclareGroupName(StringRef name)
    {
        // Two groups of one name may both take part in a match unless, at the
        // first disjunction where their alternative paths part, they lie in
        // different alternatives of that same disjunction. Each name keeps a
        // trie of its paths, so a declaration costs its path length.
        const uint32_t hash = name->Hash();
        core::Array<uint32_t>* sameHash = m_declarationsByHash.Find(hash);
        uint32_t index = UINT32_MAX;
        if (sameHash != nullptr)
        {
            for (uint32_t candidate : *sameHash)
            {
                if (m_declarations[candidate].name->Equals(*name))
                    index = candidate;
            }
        }
        if (index == UINT32_MAX)
        {
            index = static_cast<uint32_t>(m_declarations.Count());
            Declaration& declaration = m_declarations.PushBack(Declaration());
            declaration.name = name;
            declaration.trieRoot = static_cast<uint32_t>(m_trieNodes.Count());
            m_trieNodes.PushBack(PathTrieNode());
            // A new name that shares its hash with an older one joins the existing list; otherwise
            // the hash gets a list of its own.
            if (sameHash != nullptr)
                sameHash->PushBack(index);
            else
                m_declarationsByHash.Insert(hash, core::Array<uint32_t>{index});
        }
        uint32_t node = m_declarations[index].trieRoot;
        for (const PathStep& step : m_path)
        {
            const PathTrieNode& current = m_trieNodes[node];
            // An earlier group of this name that ends here encloses or accompanies the new one, as
            // in (?<a>(?<a>x)). Children from another disjunction mean the two lie in sequence, as
            // in (?:(?<a>x)|y)(?:(?<a>z)|w). Both could match together, so both are refused.
            if (current.hasDeclaration || (current.hasChildren && current.childDisjunction != step.disjunction))
                ThrowPatternError("Duplicate capture group name");
            const uint32_t* child = m_trieChildren.Find((uint64_t(node) << 32) | step.alternative);
            node = child != nullptr ? *child : NewTrieChild(node, step);
        }
        // The path has run out. Children at this node mean an earlier group of the same name lies
        // deeper in the same alternative, as in (?:(?<a>x)|y)(?<a>z), and both could take part.
        if (m_trieNodes[node].hasDeclaration || m_trieNodes[node].hasChildren)
            ThrowPatternError("Duplicate capture group name");
        m_trieNodes[node].hasDeclaration = true;
        ++m_captures;
        m_declarations[index].captures.PushBack(m_captures);
        m_groupNames.PushBack(std::move(name));
    }

    // Handles what follows a backslash outside a class, \b and \B having been taken by ParseTerm.
    // Forms that stand for a reference or a set get their own nodes, and the rest goes to
    // ParseCharacterEscape as a single character.
    uint32_t PatternParser::ParseAtomEscape()
    {
        if (AtEnd())
            ThrowPatternError("\\ at end of pattern");
        const char16_t c = Peek();
        if (c >= u'1' && c <= u'9')
        {
            const uint64_t start = m_position;
            uint64_t number = 0;
            while (!AtEnd() && IsPatternDecimalDigit(Peek()))
            {
                number = number * 10 + (Peek() - u'0');
                // Once past the 32-bit range the number is held at 4294967296. That is above any
                // possible capture total, and the next multiplication by ten cannot overflow 64
                // bits.
                if (number > UINT32_MAX)
                    number = uint64_t(UINT32_MAX) + 1;
                ++m_position;
            }
            // The total from PreScan is used, not the groups seen so far, so \1(a) is a forward
            // reference.
            if (number <= m_captureTotal)
            {
                const uint32_t node = NewNode(PatternNodeKind::BackReference);
                m_nodes[node].listStart = static_cast<uint32_t>(m_lists.Count());
                m_nodes[node].listCount = 1;
                m_lists.PushBack(static_cast<uint32_t>(number));
                m_nodes[node].ignoreCase = m_ignoreCase;
                return node;
            }
            if (m_unicode)
                ThrowPatternError("Invalid escape");
            // Without that many groups the digits are read again as a legacy escape: \12 in a
            // pattern with one group becomes the octal character 10, and \8 with none becomes the
            // digit 8.
            m_position = start;
        }
        else if (c == u'k' && m_namedGroups)
        {
            ++m_position;
            if (AtEnd() || Peek() != u'<')
                ThrowPatternError("Invalid named reference");
            ++m_position;
            StringRef name = ParseGroupName();
            const uint32_t node = NewNode(PatternNodeKind::BackReference);
            m_nodes[node].side = static_cast<uint32_t>(m_referenceNames.Count());
            m_referenceNames.PushBack(std::move(name));
            m_nodes[node].ignoreCase = m_ignoreCase;
            // The list of captures is filled in at the end of Parse, through this index.
            m_namedReferences.PushBack(node);
            return node;
        }
        else if (c == u'd' || c == u'D' || c == u's' || c == u'S' || c == u'w' || c == u'W')
        {
            ++m_position;
            const uint32_t node = NewNode(PatternNodeKind::Class);
            CodePointSet ranges;
            AppendClassEscape(c, ranges);
            SetRanges(node, std::move(ranges));
            m_nodes[node].ignoreCase = m_ignoreCase;
            return node;
        }
        else if ((c == u'p' || c == u'P') && m_unicode)
        {
            ++m_position;
            CodePointSet ranges;
            ParsePropertyEscape(c == u'P', ranges);
            const uint32_t node = NewNode(PatternNodeKind::Class);
            SetRanges(node, std::move(ranges));
            m_nodes[node].ignoreCase = m_ignoreCase;
            return node;
        }
        const uint32_t value = ParseCharacterEscape(false);
        const uint32_t node = NewNode(PatternNodeKind::Character);
        m_nodes[node].codePoint = value;
        m_nodes[node].ignoreCase = m_ignoreCase;
        return node;
    }

    // Reads one escaped character, starting after the backslash, with at least one unit left.
    // Unicode mode throws on forms it does not know, while legacy mode falls back to a literal
    // reading.
    uint32_t PatternParser::ParseCharacterEscape(bool inClass)
    {
        const char16_t c = Peek();
        switch (c)
        {
        case u'0':
            // A zero with no digit after it is the null character. With one, legacy mode reads
            // octal, so \01 is 1, and Unicode mode refuses it.
            if (!IsPatternDecimalDigit(Peek(1)) || !HasAhead(1))
            {
                ++m_position;
                return 0;
            }
            if (m_unicode)
                ThrowPatternError("Invalid decimal escape");
            return ParseLegacyOctal();
        case u'c':
        {
            const char16_t letter = Peek(1);
            if (HasAhead(1) && ((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z')))
            {
                m_position += 2;
                // The low five bits give the control code: J is 0x4A, so \cJ is 10.
                return letter & 0x1F;
            }
            if (m_unicode)
                ThrowPatternError("Invalid unicode escape");
            // Inside a class, legacy mode also takes a digit or underscore: 1 is 0x31, so [\c1]
            // holds 17.
            if (inClass && HasAhead(1) && (IsPatternDecimalDigit(letter) || letter == u'_'))
            {
                m_position += 2;
                return letter & 0x1F;
            }
            // The backslash stands for itself and the c is read again as a literal.
            return u'\\';
        }
        case u'f':
            ++m_position;
            return 0x0C;
        case u'n':
            ++m_position;
            return 0x0A;
        case u'r':
            ++m_position;
            return 0x0D;
        case u't':
            ++m_position;
            return 0x09;
        case u'v':
            ++m_position;
            return 0x0B;
        case u'u':
        {
            ++m_position;
            const int64_t value = ParseUnicodeEscapeBody(m_unicode, m_unicode);
            if (value >= 0)
                return static_cast<uint32_t>(value);
            if (m_unicode)
                ThrowPatternError("Invalid Unicode escape");
            return u'u';
        }
        case u'x':
        {
            ++m_position;
            const int32_t high = core::detail::HexDigitValue(Peek());
            const int32_t low = core::detail::HexDigitValue(Peek(1));
            // Both digits must be present: \x41 is 4 * 16 + 1 = 65. With fewer, legacy mode
            // returns the letter x and leaves the rest as text, so \x4 matches x4.
            if (HasAhead(1) && high >= 0 && low >= 0)
            {
                m_position += 2;
                return static_cast<uint32_t>(high * 16 + low);
            }
            if (m_unicode)
                ThrowPatternError("Invalid escape");
            return u'x';
        }
        case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
            if (m_unicode)
                ThrowPatternError("Invalid class escape");
            if (c <= u'7')
                return ParseLegacyOctal();
            ++m_position;
            return c;
        default:
            break;
        }
        const uint32_t other = ReadCodePoint();
        if (m_unicode)
        {
            if (IsPatternSyntaxCharacter(other) || other == '/' || (other == '-' && inClass))
                return other;
            ThrowPatternError("Invalid escape");
        }
        // ParseAtomEscape has already taken \k outside a class when the pattern has named groups,
        // so this catches it inside one, as in [\k].
        if (other == 'k' && m_namedGroups)
            ThrowPatternError("Invalid named reference");
        return other;
    }

    // Reads up to three octal digits, and a third only if the first is at most 3, which keeps the
    // value within 255. Thus \377 is 255, while \400 is \40, or 32, followed by a literal 0. The
    // current unit must be a digit from 0 to 7.
    uint32_t PatternParser::ParseLegacyOctal()
    {
        const auto isOctal = [](char16_t c) { return c >= u'0' && c <= u'7'; };
        const uint32_t first = m_units[m_position++] - u'0';
        uint32_t value = first;
        if (!AtEnd() && isOctal(Peek()))
        {
            value = value * 8 + (m_units[m_position++] - u'0');
            if (first <= 3 && !AtEnd() && isOctal(Peek()))
                value = value * 8 + (m_units[m_position++] - u'0');
        }
        return value;
    }

    // Starts just past the u and returns the code point, or -1 with the position back where it
    // started, so callers can throw or fall back. The wide signed result keeps -1 apart from any
    // code point.
    int64_t PatternParser::ParseUnicodeEscapeBody(bool bracesAllowed, bool joinSurrogates)
    {
        const uint64_t start = m_position;
        if (bracesAllowed && Peek() == u'{' && !AtEnd())
        {
            ++m_position;
            uint32_t value = 0;
            bool any = false;
            while (!AtEnd() && core::detail::HexDigitValue(Peek()) >= 0)
            {
                value = value * 16 + static_cast<uint32_t>(core::detail::HexDigitValue(Peek()));
                ++m_position;
                any = true;
                // Checking after each digit bounds the value before the next multiplication by 16,
                // so it cannot overflow however many digits follow. Leading zeros are accepted in
                // any number.
                if (value > 0x10FFFF)
                {
                    m_position = start;
                    return -1;
                }
            }
            if (!any || AtEnd() || Peek() != u'}')
            {
                m_position = start;
                return -1;
            }
            ++m_position;
            return value;
        }
        const auto readFour = [&](uint64_t at) -> int64_t {
            if (at + 4 > m_count)
                return -1;
            uint32_t value = 0;
            for (uint64_t i = 0; i < 4; ++i)
            {
                const int32_t digit = core::detail::HexDigitValue(m_units[at + i]);
                if (digit < 0)
                    return -1;
                value = value * 16 + static_cast<uint32_t>(digit);
            }
            return value;
        };
        const int64_t value = readFour(m_position);
        if (value < 0)
            return -1;
        m_position += 4;
        if (joinSurrogates && IsPatternHighSurrogate(static_cast<uint32_t>(value)) && HasAhead(1) &&
            Peek() == u'\\' && Peek(1) == u'u')
        {
            const int64_t low = readFour(m_position + 2);
            if (low >= 0 && IsPatternLowSurrogate(static_cast<uint32_t>(low)))
            {
                // The six units are the backslash, the u and four digits.
                m_position += 6;
                return CombinePatternSurrogates(static_cast<uint32_t>(value), static_cast<uint32_t>(low));
            }
        }
        return value;
    }

    // Starts just past the opening bracket. Ranges are gathered in the order written and may
    // overlap. Negation is only recorded on the node, so [^] ends up as a negated class with no
    // ranges.
    uint32_t PatternParser::ParseClass()
    {
        bool negated = false;
        if (Peek() == u'^' && !AtEnd())
        {
            negated = true;
            ++m_position;
        }
        CodePointSet ranges;
        for (;;)
        {
            if (AtEnd())
                ThrowPatternError("Unterminated character class");
            // A closing bracket ends the class even as its first member, so [] is an empty class.
            // PreScan follows the same rule, which keeps its group count in step with the parse.
            if (Peek() == u']')
            {
                ++m_position;
                break;
            }
            bool firstIsEscape = false;
            const uint32_t first = ParseClassAtom(firstIsEscape, ranges);
            // A hyphen forms a range only with something other than the closing bracket after it;
            // in [a-] it is read as a member on the next turn.
            if (Peek() == u'-' && HasAhead(1) && Peek(1) != u']')
            {
                ++m_position;
                bool secondIsEscape = false;
                const uint32_t second = ParseClassAtom(secondIsEscape, ranges);
                // A set such as \d cannot be the end of a range. In legacy mode the hyphen then
                // becomes a member of its own, so [\d-x] holds the digits, the hyphen and x. The
                // set's ranges were already added by ParseClassAtom.
                if (firstIsEscape || secondIsEscape)
                {
                    if (m_unicode)
                        ThrowPatternError("Invalid character class");
                    if (!firstIsEscape)
                        AppendPatternRange(ranges, first, first);
                    if (!secondIsEscape)
                        AppendPatternRange(ranges, second, second);
                    AppendPatternRange(ranges, '-', '-');
                    continue;
                }
                if (first > second)
                    ThrowPatternError("Range out of order in character class");
                AppendPatternRange(ranges, first, second);
                continue;
            }
            if (!firstIsEscape)
                AppendPatternRange(ranges, first, first);
        }
        const uint32_t node = NewNode(PatternNodeKind::Class);
        SetRanges(node, std::move(ranges));
        m_nodes[node].negated = negated;
        m_nodes[node].ignoreCase = m_ignoreCase;
        return node;
    }

    // Returns a single character for the caller to add or use as the end of a range. An escape
    // that stands for a set appends its ranges to out itself and sets isEscape, and the 0 it
    // returns must then be ignored.
    uint32_t PatternParser::ParseClassAtom(bool& isEscape, CodePointSet& out)
    {
        isEscape = false;
        if (Peek() != u'\\')
            return ReadCodePoint();
        ++m_position;
        if (AtEnd())
            ThrowPatternError("\\ at end of pattern");
        const char16_t c = Peek();
        switch (c)
        {
        case u'b':
            ++m_position;
            return 0x08;
        case u'-':
            ++m_position;
            return '-';
        case u'd': case u'D': case u's': case u'S': case u'w': case u'W':
            ++m_position;
            isEscape = true;
            AppendClassEscape(c, out);
            return 0;
        default:
            break;
        }
        if (m_unicode)
        {
            if (c == u'p' || c == u'P')
            {
                ++m_position;
                isEscape = true;
                ParsePropertyEscape(c == u'P', out);
                return 0;
            }
            if (c == u'B')
                ThrowPatternError("Invalid class escape");
        }
        return ParseCharacterEscape(true);
    }

    // Builds the ranges in a set of their own before appending them, so that \D, \S and \W
    // complement only this escape and not what the class already holds in out.
    void PatternParser::AppendClassEscape(char16_t letter, CodePointSet& out) const
    {
        CodePointSet set;
        switch (letter)
        {
        case u'd':
        case u'D':
            AppendPatternRange(set, 0x30, 0x39);
            break;
        case u's':
        case u'S':
            AppendPatternRange(set, 0x09, 0x0D);
            AppendPatternRange(set, 0x20, 0x20);
            AppendPatternRange(set, 0xA0, 0xA0);
            AppendPatternRange(set, 0x1680, 0x1680);
            AppendPatternRange(set, 0x2000, 0x200A);
            AppendPatternRange(set, 0x2028, 0x2029);
            AppendPatternRange(set, 0x202F, 0x202F);
            AppendPatternRange(set, 0x205F, 0x205F);
            AppendPatternRange(set, 0x3000, 0x3000);
            AppendPatternRange(set, 0xFEFF, 0xFEFF);
            break;
        default:
            AppendPatternRange(set, 0x30, 0x39);
            AppendPatternRange(set, 0x41, 0x5A);
            AppendPatternRange(set, 0x5F, 0x5F);
            AppendPatternRange(set, 0x61, 0x7A);
            // Long s and the Kelvin sign fold to word letters.
            if (m_unicode && m_ignoreCase)
            {
                AppendPatternRange(set, 0x017F, 0x017F);
                AppendPatternRange(set, 0x212A, 0x212A);
            }
            break;
        }
        if (letter == u'D' || letter == u'S' || letter == u'W')
        {
            Normalize(set);
            // The upper limit follows the mode, since without Unicode mode a character is a single
            // unit. There \D becomes 0 to 0x2F and 0x3A to 0xFFFF.
            set = Complement(set, m_unicode ? 0x10FFFF : 0xFFFF);
        }
        for (const CodePointRange& range : set)
            out.PushBack(range);
    }

    // Reads {Name} or {Name=Value} after \p or \P and appends the ranges of the property found.
    // Callers reach it only in Unicode mode, hence the fixed 0x10FFFF limit for the complement.
    void PatternParser::ParsePropertyEscape(bool negated, CodePointSet& out)
    {
        if (AtEnd() || Peek() != u'{')
            ThrowPatternError("Invalid property name");
        ++m_position;
        char name[64];
        char value[64];
        uint64_t nameLength = 0;
        uint64_t valueLength = 0;
        bool hasValue = false;
        for (;;)
        {
            if (AtEnd())
                ThrowPatternError("Invalid property name");
            const char16_t c = m_units[m_position++];
            if (c == u'}')
                break;
            // Only the first equals sign separates name from value; a second one fails the word
            // test below.
            if (c == u'=' && !hasValue)
            {
                hasValue = true;
                continue;
            }
            const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsPatternDecimalDigit(c) || c == u'_';
            uint64_t& length = hasValue ? valueLength : nameLength;
            // No property name is this long; a longer text can only fail.
            if (!word || length >= sizeof(name))
                ThrowPatternError("Invalid property name");
            (hasValue ? value : name)[length++] = static_cast<char>(c);
        }
        if (nameLength == 0 || (hasValue && valueLength == 0))
            ThrowPatternError("Invalid property name");
        // An exact comparison with the name read. The buffer has no terminating zero, so its
        // length is tested before each character and again at the end, and neither a prefix nor a
        // longer name matches.
        const auto is = [&](const char* text) {
            uint64_t i = 0;
            for (; text[i] != 0; ++i)
            {
                if (i >= nameLength || name[i] != text[i])
                    return false;
            }
            return i == nameLength;
        };
        const UnicodeProperty* row = nullptr;
        if (hasValue)
        {
            // A value is allowed only with these three properties or their short names. Any other
            // name leaves row null and fails below, even if it is a valid property without a
            // value.
            if (is("General_Category") || is("gc"))
                row = FindUnicodeProperty(GeneralCategoryTable, GeneralCategoryTableSize, value, valueLength);
            else if (is("Script") || is("sc"))
                row = FindUnicodeProperty(ScriptTable, ScriptTableSize, value, valueLength);
            else if (is("Script_Extensions") || is("scx"))
                row = FindUnicodeProperty(ScriptExtensionsTable, ScriptExtensionsTableSize, value, valueLength);
        }
        else
        {
            // A bare name is tried as a general category first, as in \p{Lu}, and then as a binary
            // property, as in \p{ID_Start}. Script names are not tried here, so they need the sc=
            // or scx= form.
            row = FindUnicodeProperty(GeneralCategoryTable, GeneralCategoryTableSize, name, nameLength);
            if (row == nullptr)
                row = FindUnicodeProperty(BinaryPropertyTable, BinaryPropertyTableSize, name, nameLength);
        }
        if (row == nullptr)
            ThrowPatternError("Invalid property name");
        CodePointSet set;
        set.Reserve(row->count);
        const UnicodeRange* ranges = row->Ranges();
        for (uint32_t i = 0; i < row->count; ++i)
            set.PushBack(CodePointRange{ranges[i].first, ranges[i].last});
        if (negated)
            set = Complement(set, 0x10FFFF);
        for (const CodePointRange& range : set)
            out.PushBack(range);
    }
}
