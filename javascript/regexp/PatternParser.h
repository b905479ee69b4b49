#pragma once

// The regular-expression pattern parser: reads a pattern's UTF-16 code units
// under its flags into a tree of PatternNodes held in one growable array
// (nodes refer to each other by index), with the capture-group names and
// counts, and hands them to the program being compiled. Unicode mode takes the
// strict grammar; otherwise the web-compatible one (legacy octal and identity
// escapes, literal braces and brackets, quantifiable lookaheads, class escapes
// as range ends). The v flag is refused. Private to CompileRegExp.
// Failures: every syntax error throws PatternError with its message;
// core::OutOfMemory from the arrays passes through.

#include "core/Array.h"
#include "core/HashMap.h"
#include "javascript/compiler/CodePointSet.h"
#include "javascript/regexp/RegExpFlags.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    class RegExpProgram;

    struct PatternError
    {
        const char* message;
    };

    [[noreturn]] void ThrowPatternError(const char* message);

    enum class PatternNodeKind : uint8_t
    {
        Empty = 0,
        Sequence,
        Disjunction,
        Character,
        Class,
        Dot,
        StartAssertion,
        EndAssertion,
        WordBoundary,
        Group,
        Lookaround,
        BackReference,
        Quantifier,
    };

    struct PatternNode
    {
        PatternNodeKind kind = PatternNodeKind::Empty;
        bool ignoreCase = false;   // character, class, word boundary, back-reference
        bool multiline = false;    // assertions
        bool dotAll = false;       // dot
        bool negated = false;      // class; lookaround
        bool behind = false;       // lookaround
        bool boundary = false;     // word boundary: \b rather than \B
        bool greedy = true;        // quantifier
        uint32_t codePoint = 0;    // character
        uint32_t child = 0;        // group, lookaround, quantifier
        uint32_t capture = 0;      // group: its number, 0 when not capturing
        uint32_t minimum = 0;      // quantifier
        uint32_t maximum = 0;      // quantifier; RegExpUnbounded
        uint32_t firstCapture = 0; // quantifier: first capture number inside the child
        uint32_t endCapture = 0;   // quantifier: one past the last
        // Sequence and disjunction children, back-reference captures: a run of the parser's list
        // pool (PatternParser::List), so that the many small nodes of a long pattern own nothing.
        uint32_t listStart = 0;
        uint32_t listCount = 0;
        // Class: its ranges as parsed; back-reference by name: its name before resolution. An
        // index into the parser's sets or names.
        uint32_t side = 0;
    };

    // The children or captures of a node, in order.
    struct PatternList
    {
        const uint32_t* first;
        uint32_t count;

        uint32_t Count() const noexcept { return count; }
        uint32_t operator[](uint64_t i) const noexcept { return first[i]; }
        const uint32_t* begin() const noexcept { return first; }
        const uint32_t* end() const noexcept { return first + count; }
    };

    class PatternParser
    {
    public:
        // Nesting of groups and lookarounds beyond this is refused, so
        // that no pattern exhausts the native stack of the parser or emitter.
        static constexpr uint32_t MaxNesting = 512;

        PatternParser(const char16_t* units, uint64_t count, const RegExpFlags& flags) noexcept;

        // Parses the whole pattern and stores the flags, the counts and the
        // group names in the program; returns the root node.
        uint32_t Parse(RegExpProgram& program);

        const PatternNode& Node(uint32_t index) const noexcept { return m_nodes[index]; }
        PatternList List(const PatternNode& node) const noexcept
        {
            return PatternList{m_lists.Data() + node.listStart, node.listCount};
        }
        const CodePointSet& Ranges(const PatternNode& node) const noexcept { return m_rangeSets[node.side]; }
        bool UnicodeMode() const noexcept { return m_unicode; }
        uint64_t NodeCount() const noexcept { return m_nodes.Count(); }
        // The nodes the parser has room for without growing.
        uint64_t NodeCapacity() const noexcept { return m_nodes.Capacity(); }
        // The alternatives of every disjunction: each but the last is a fork and a jump.
        uint64_t AlternativeCount() const noexcept { return m_alternativeCount; }

    private:
        struct PathStep
        {
            uint32_t disjunction;
            uint32_t alternative;
        };
        // One distinct group name: its capture numbers in order and the root
        // of the trie of alternative paths at which it was declared.
        struct Declaration
        {
            StringRef name;
            core::Array<uint32_t> captures;
            uint32_t trieRoot = 0;
        };
        // A node of a name's path trie: the prefix of one or more declaration
        // paths. All children of a node lie in one disjunction, since two
        // different ones would already have been a duplicate.
        struct PathTrieNode
        {
            uint32_t childDisjunction = 0;
            bool hasChildren = false;
            bool hasDeclaration = false;
        };

        void PreScan();
        uint32_t ParseDisjunction();
        uint32_t ParseTerm();
        bool ParseBraceQuantifier(uint32_t& minimum, uint32_t& maximum);
        uint32_t ParseGroup(bool& quantifiable);
        uint32_t FinishGroup(uint32_t capture);
        uint32_t ParseModifierGroup();
        StringRef ParseGroupName();
        void DeclareGroupName(StringRef name);
        uint32_t NewTrieChild(uint32_t parent, const PathStep& step);
        uint32_t ParseAtomEscape();
        uint32_t ParseCharacterEscape(bool inClass);
        uint32_t ParseLegacyOctal();
        int64_t ParseUnicodeEscapeBody(bool bracesAllowed, bool joinSurrogates);
        uint32_t ParseClass();
        // A class atom: a code point, or (isEscape) ranges appended to out.
        uint32_t ParseClassAtom(bool& isEscape, CodePointSet& out);
        void AppendClassEscape(char16_t letter, CodePointSet& out) const;
        void ParsePropertyEscape(bool negated, CodePointSet& out);
        uint32_t ReadCodePoint() noexcept;
        uint32_t NewNode(PatternNodeKind kind);
        // Gives the node the entries of m_scratch from base on as its list, and drops them there.
        void TakeList(uint32_t node, uint64_t base);
        void SetRanges(uint32_t node, CodePointSet&& ranges);

        bool AtEnd() const noexcept { return m_position >= m_count; }
        char16_t Peek(uint64_t ahead = 0) const noexcept
        {
            return m_position + ahead < m_count ? m_units[m_position + ahead] : char16_t(0xFFFF);
        }
        bool HasAhead(uint64_t ahead) const noexcept { return m_position + ahead < m_count; }

        const char16_t* m_units;
        uint64_t m_count;
        uint64_t m_position = 0;
        RegExpFlags m_flags;
        bool m_unicode;
        bool m_namedGroups = false;
        bool m_ignoreCase;
        bool m_multiline;
        bool m_dotAll;
        uint32_t m_captures = 0;
        uint32_t m_captureTotal = 0;
        uint64_t m_atomEstimate = 0;  // units outside classes, an escape or a class as one
        uint32_t m_disjunctions = 0;
        uint32_t m_depth = 0;
        uint64_t m_alternativeCount = 0;
        core::Array<PatternNode> m_nodes;
        core::Array<uint32_t> m_lists;    // the lists of the nodes, each a run
        core::Array<uint32_t> m_scratch;  // terms and alternatives of the open disjunctions
        core::Array<CodePointSet> m_rangeSets;
        core::Array<StringRef> m_referenceNames;
        core::Array<StringRef> m_groupNames;
        core::Array<Declaration> m_declarations;
        core::HashMap<uint32_t, core::Array<uint32_t>> m_declarationsByHash;  // name hash -> declarations
        core::Array<PathTrieNode> m_trieNodes;
        core::HashMap<uint64_t, uint32_t> m_trieChildren;  // (node << 32) | alternative -> child node
        core::Array<PathStep> m_path;
        core::Array<uint32_t> m_namedReferences;  // back-reference nodes holding a name
    };
}
