#pragma once

// Selectors as plain value trees: a list of complex selectors, each a chain
// of compound selectors joined by combinators; compounds hold their simple
// selectors, pseudo-classes (some with nested selector lists) and at most one
// pseudo-element. The parser works on CSS tokens by index and reports
// failure by a false result, leaving its output untouched; nothing but
// core::OutOfMemory is raised.
//
// Nested lists inside pseudo-classes are shared between copies and copied
// only when changed, so resolving "&" against a parent shares the parent's
// list instead of copying it at every level. Nesting deeper than
// kMaxNestingDepth is a parse error.
//
// Matching runs right to left over the document tree and answers true or
// false; it sets the selector dependency bits of the nodes it tests and the
// document's hover/active and validity records, and reads the per-thread
// MatchContext. A failed descendant walk that reached the top ends the whole
// match, so hostile selectors stay linear in the tree depth. Only
// core::OutOfMemory can leave it.

#include "browser/css/NodeList.h"
#include "browser/css/Token.h"

#include "core/HashMap.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::css
{
    enum class Combinator : uint8_t
    {
        Descendant = 0,
        Child = 1,
        NextSibling = 2,
        SubsequentSibling = 3,
    };

    enum class PseudoElementKind : uint8_t
    {
        None = 0,
        Before = 1,
        After = 2,
        Marker = 3,
        FirstLine = 4,
        FirstLetter = 5,
        Placeholder = 6,
        Selection = 7,
        Cue = 8,
        CueFunction = 9,
        Slotted = 10,
        Backdrop = 11,
        Part = 12,
        Named = 13,
    };

    // Kinds 0 to 53; the values are used as ranges by matching and specificity.
    enum class PseudoClassKind : uint8_t
    {
        FirstChild = 0,
        LastChild = 1,
        OnlyChild = 2,
        FirstOfType = 3,
        LastOfType = 4,
        Root = 5,
        Empty = 6,
        Link = 7,
        Visited = 8,
        AnyLink = 9,
        Lang = 10,
        NthChild = 11,
        NthLastChild = 12,
        NthOfType = 13,
        NthLastOfType = 14,
        Is = 15,
        Where = 16,
        Not = 17,
        Has = 18,
        Dir = 19,
        OnlyOfType = 20,
        Checked = 21,
        Disabled = 22,
        Enabled = 23,
        Required = 24,
        Optional = 25,
        ReadOnly = 26,
        ReadWrite = 27,
        Valid = 28,
        Invalid = 29,
        UserValid = 30,
        UserInvalid = 31,
        InRange = 32,
        OutOfRange = 33,
        PlaceholderShown = 34,
        Default = 35,
        Indeterminate = 36,
        Defined = 37,
        Open = 38,
        PopoverOpen = 39,
        Modal = 40,
        Heading = 41,
        Focus = 42,
        FocusVisible = 43,
        FocusWithin = 44,
        Hover = 45,
        Active = 46,
        Host = 47,
        HostContext = 48,
        Nesting = 49,
        Scope = 50,
        HasSlotted = 51,
        NeverMatches = 52,
        Target = 53,
    };
    // The number of kinds: the size of tables indexed by kind.
    constexpr uint32_t PseudoClassKindCount = 54;

    struct ComplexSelector;
    struct SharedSelectorList;
    struct PseudoClass;
    class HasResults;

    // What the callers of matching say about the current match, one per thread. Whoever changes a
    // field puts the old value back (MatchContextGuard), also when an exception passes.
    struct MatchContext
    {
        bool mark = false;
        dom::Element* shadowHost = nullptr;
        dom::Element* scopeRoot = nullptr;
        dom::Element* visitedSubject = nullptr;
        // The answers of :has() kept while no tree can change (HasResultsScope), or null.
        HasResults* hasResults = nullptr;
    };

    // The calling thread's context; fetch it once per match (thread-local access is a call).
    MatchContext& CurrentMatchContext() noexcept;

    // Each :has() anchor's answer, once found, for the matches of one pass over trees that do not
    // change meanwhile (a style pass): every element whose selector reaches the anchor would
    // otherwise walk the anchor's subtree again, which made a rule such as
    // "main:has(> .note) a" cost the links times the elements of main.
    class HasResults
    {
    public:
        // The answer kept for the pseudo-class at the element in the context, or null.
        const bool* Find(const PseudoClass& pseudoClass, const dom::Element* element,
                         const MatchContext& context) const noexcept;
        void Add(const PseudoClass& pseudoClass, const dom::Element* element, const MatchContext& context,
                 bool matches);

    private:
        struct Entry
        {
            const PseudoClass* pseudoClass;
            const dom::Element* shadowHost;
            const dom::Element* scopeRoot;
            const dom::Element* visitedSubject;
            // The element's next entry, or UINT32_MAX.
            uint32_t next;
            bool matches;
        };
        // Each element's newest entry.
        core::HashMap<const dom::Element*, uint32_t> m_newest;
        core::Array<Entry> m_entries;
    };

    // Keeps :has() answers on the calling thread's context while it lives; the trees matched in
    // must not change meanwhile. A scope inside another keeps its own.
    class HasResultsScope
    {
    public:
        HasResultsScope();
        ~HasResultsScope();
        HasResultsScope(const HasResultsScope&) = delete;
        HasResultsScope& operator=(const HasResultsScope&) = delete;

    private:
        HasResults m_results;
        HasResults* m_saved;
    };

    // How many elements :has() arguments have been tried on in this process: lets tests bound
    // the work a pass does.
    uint64_t HasArgumentTries() noexcept;

    // Restores a whole context when it leaves scope.
    class MatchContextGuard
    {
    public:
        explicit MatchContextGuard(MatchContext& context) noexcept : m_context(context), m_saved(context) {}
        ~MatchContextGuard() { m_context = m_saved; }
        MatchContextGuard(const MatchContextGuard&) = delete;
        MatchContextGuard& operator=(const MatchContextGuard&) = delete;

    private:
        MatchContext& m_context;
        MatchContext m_saved;
    };

    // The element that carries a :has() and the combinator written before the argument.
    struct HasAnchor
    {
        dom::Element* element = nullptr;
        Combinator combinator = Combinator::Descendant;
    };

    // Where a :has() argument written after a sibling combinator can find its match among the
    // anchor's following element siblings. The sibling that holds the argument's last compound
    // before its first descendant or child combinator (the subject when there is none) is the
    // steps-th one when every sibling combinator up to it is "+" (bounded), or any from the
    // steps-th on. descends: the argument goes below that sibling.
    struct HasSiblingReach
    {
        uint64_t steps = 1;
        bool bounded = true;
        bool descends = false;
    };
    HasSiblingReach ReachOfSiblingArgument(Combinator relative, const ComplexSelector& argument) noexcept;

    // Ids, classes (with attributes and pseudo-classes), types (with pseudo-elements).
    struct Specificity
    {
        uint32_t ids = 0;
        uint32_t classes = 0;
        uint32_t types = 0;

        friend bool operator==(const Specificity&, const Specificity&) = default;
        friend bool operator<(const Specificity& a, const Specificity& b) noexcept
        {
            if (a.ids != b.ids)
                return a.ids < b.ids;
            if (a.classes != b.classes)
                return a.classes < b.classes;
            return a.types < b.types;
        }
    };

    struct RuleKey
    {
        // 0 id, 1 class, 2 type name, 3 attribute name, 4 none.
        uint8_t kind = 4;
        uint64_t hash = 0;
    };

    // The name hash of rule keys and ancestor filters: ASCII case ignored, 64 bits.
    uint64_t HashIgnoringAsciiCase(core::StringView text) noexcept;
    using SelectorList = core::Array<ComplexSelector>;

    // A selector list shared between copies; changed only through Mutable(), which
    // copies it first when another holder shares it.
    class SelectorListHandle
    {
    public:
        SelectorListHandle() noexcept = default;
        const SelectorList& Get() const noexcept;
        SelectorList& Mutable();
        uint64_t Count() const noexcept;
        bool IsEmpty() const noexcept { return Count() == 0; }
        const ComplexSelector& operator[](uint64_t i) const noexcept;
        // Shares another handle's list.
        void Share(const SelectorListHandle& other) noexcept { m_shared = other.m_shared; }
        void Assign(SelectorList&& list);
        void Clear() noexcept { m_shared.Reset(); }
        bool SharesWith(const SelectorListHandle& other) const noexcept { return m_shared.Get() == other.m_shared.Get(); }
        // Which shared list this is (null when empty), for walks that visit each list once.
        const void* Identity() const noexcept { return m_shared.Get(); }
        // The largest specificity of the list's selectors, and whether any holds :has(); both
        // remembered with the list, so a list shared many times over is walked once.
        css::Specificity MostSpecific() const;
        bool ContainsHas() const;

    private:
        core::RCPtr<SharedSelectorList> m_shared;
    };

    struct AttributeSelector
    {
        core::String name;
        // 0 presence, 1 "=", 2 "~=", 3 "|=", 4 "^=", 5 "$=", 6 "*=".
        uint8_t op = 0;
        core::String value;
        uint8_t ignoreCase = 0;
        // The flag "s": compare exactly, even for attributes whose values HTML compares without case.
        uint8_t caseSensitive = 0;

        bool Matches(const dom::Element* element) const noexcept;
    };

    struct PseudoClass
    {
        PseudoClassKind kind = PseudoClassKind::NeverMatches;
        // :dir(): the lowered direction word.
        core::String argument;
        // :lang(): the ranges as written.
        core::Array<core::String> languages;
        // :is(), :where(), :not(), :has(), :host(), :host-context() and the "of" list.
        SelectorListHandle selectors;
        // :has(): the combinator written before each argument.
        core::Array<Combinator> relativeCombinators;
        int32_t a = 0;
        int32_t b = 0;
        // :heading().
        core::Array<int32_t> levels;
        // Kind 52: the table's name.
        core::String name;

        // Whether the pseudo-class may follow ::part().
        bool IsAllowedAfterPart();
        void Serialize(core::String& out) const;
        // May raise core::OutOfMemory (the hover and active records, language lookups).
        bool Matches(dom::Element* element) const;
    };

    struct CompoundSelector
    {
        // Lowered: keys, hashes and specificity read this one; serialisation writes the name as
        // written.
        core::String typeName;
        // The type name as written when that differs from typeName, else empty. An HTML element
        // is compared with the lowered name, every other (SVG's foreignObject) with the name as
        // written: lowered, such a selector could never match it.
        core::String typeNameAsWritten;
        // The first id; every further one written in the same compound is in moreIds, in order
        // (#a#b matches nothing with a single id, and #a#a counts twice).
        core::String id;
        core::Array<core::String> moreIds;
        core::Array<core::String> classes;
        core::Array<AttributeSelector> attributes;
        core::Array<PseudoClass> pseudoClasses;
        uint8_t leadingNesting = 0;
        PseudoElementKind pseudoElement = PseudoElementKind::None;
        NodeList<ComplexSelector> slotted;
        NodeList<ComplexSelector> cue;
        core::String pseudoElementName;
        uint8_t implicitScope = 0;
        core::Array<core::String> partNames;
        core::Array<PseudoClass> pseudoClassesAfterPart;
        PseudoElementKind pseudoElementAfterPart = PseudoElementKind::None;
        core::String pseudoElementAfterPartName;

        // True when anything was written.
        bool Serialize(core::String& out) const;

        void AddSpecificity(css::Specificity& s) const;
        css::RuleKey RuleKey() const;
        void CollectAncestorHashes(bool typesOnly, uint64_t hashes[4], uint32_t& count) const;

        bool Matches(dom::Element* element) const;
    };

    struct ComplexSelector
    {
        core::Array<CompoundSelector> compounds;
        // Entry i joins compound i and i + 1.
        core::Array<Combinator> combinators;

        bool ContainsHas() const;
        core::String Serialize() const;
        // Appends the text Serialize() returns.
        void SerializeInto(core::String& out) const;
        css::Specificity Specificity() const;
        void AncestorHashes(uint64_t hashes[4]) const;

        // Right-to-left matching; anchor is null outside a :has() argument.
        bool Matches(dom::Element* element) const;
        // With the caller's CurrentMatchContext(), fetched once for a walk over many elements.
        bool Matches(dom::Element* element, MatchContext& context) const;
        bool MatchesFrom(uint64_t compoundIndex, dom::Element* element, const HasAnchor* anchor) const;
        bool MatchesInSubtree(dom::Element* element, const HasAnchor& anchor) const;
    };

    // True when one of the list's selectors matches.
    bool SelectorListMatches(const SelectorList& list, dom::Element* element);
    bool IsRelated(dom::Element* anchor, Combinator combinator, dom::Element* element) noexcept;
    bool EqualBytes(const char* a, const char* b, uint64_t length, bool ignoreCase) noexcept;
    // Exact equality of two names. Names are short: a loop in place beats a call of the C library's
    // memcmp per element.
    inline bool SameName(core::StringView a, core::StringView b) noexcept
    {
        const uint64_t length = a.Length();
        if (length != b.Length())
            return false;
        const char* x = a.Data();
        const char* y = b.Data();
        for (uint64_t i = 0; i < length; ++i)
            if (x[i] != y[i])
                return false;
        return true;
    }

    // The full type test of a compound whose type name was written with a capital letter.
    bool WrittenTypeNameMatches(const CompoundSelector& compound, core::StringView localName,
                                const dom::Element* element) noexcept;
    // Whether the element's local name (passed in, read once by the caller) is the compound's type;
    // the compound must name one. A name written in lower case costs one emptiness test more than
    // the plain comparison.
    inline bool TypeNameMatches(const CompoundSelector& compound, core::StringView localName,
                                const dom::Element* element) noexcept
    {
        if (compound.typeNameAsWritten.IsEmpty())
            return SameName(localName, compound.typeName.View());
        return WrittenTypeNameMatches(compound, localName, element);
    }

    // Element state read by the pseudo-classes.
    bool IsLink(const dom::Element* element) noexcept;
    core::StringView ElementLanguage(const dom::Element* element);
    core::Array<core::StringView> SplitLanguageSubtags(core::StringView text);
    bool MatchesLanguageRange(core::StringView language, core::StringView range);
    // 1 right-to-left, 0 left-to-right.
    uint8_t ElementDirectionality(dom::Element* element) noexcept;
    uint8_t ContentDirectionality(const dom::Element* element, bool& found) noexcept;
    bool IsTextEntryControl(const dom::Element* element) noexcept;
    bool IsReadWrite(const dom::Element* element) noexcept;
    bool IsDefaultChoice(const dom::Element* element) noexcept;
    // The element-state kinds (links, language, direction, forms, focus, hover and the rest).
    bool MatchesElementState(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context);

    struct SharedSelectorList : core::detail::CountedRecord
    {
        SelectorList list;
        // Derived facts, valid until the list is changed through SelectorListHandle::Mutable.
        mutable uint8_t specificityKnown = 0;
        mutable css::Specificity mostSpecific;
        mutable int8_t containsHas = -1;
    };

    // The parse state of one list (nested lists get parsers of their own).
    class SelectorParser
    {
    public:
        SelectorParser(const TokenVector& tokens, uint64_t begin, uint64_t end) noexcept
            : m_tokens(tokens), m_position(begin), m_end(end < tokens.Count() ? end : tokens.Count())
        {
        }

        // Mode 0 top level, 1 nested (anchored by "&"), 2 scoped (anchored by ":scope").
        bool ParseList(SelectorList& list, uint8_t mode);

        bool insideHas = false;
        bool forgivingAllowed = true;
        uint32_t depth = 0;

    private:
        friend struct SelectorParserSteps;
        const TokenVector& m_tokens;
        uint64_t m_position;
        uint64_t m_end;
        core::String m_pseudoElementName;
    };

    bool ParseSelectorText(core::StringView text, SelectorList& list);
    bool ParseSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list,
                             bool forgivingAllowed);
    bool ParseNestedSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list);
    bool ParseScopedSelectorTokens(const TokenVector& tokens, uint64_t begin, uint64_t end, SelectorList& list);

    // Replaces "&" in a nested rule's selectors by :is() of the parent's selectors.
    void ResolveNesting(SelectorList& list, const SelectorListHandle& parent);

    void SerializeSelectorArguments(const SelectorList& list, const core::Array<Combinator>* combinators,
                                    core::String& out);
    void SerializeAnPlusB(int32_t a, int32_t b, core::String& out);
    core::StringView PseudoClassName(PseudoClassKind kind) noexcept;
    core::String SerializeSelectorList(const SelectorList& list);
}
