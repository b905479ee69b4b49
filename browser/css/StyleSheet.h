#pragma once

// Style sheets: CSS text becomes a tree of shared Rule records (style rules
// with nested rules, group rules with child rules, the other at-rules), then
// flattened into StyleRule entries with their media, supports, layer, scope
// and container context for the cascade. Style attributes become declaration
// arrays. Parsing never fails and never reports: whatever is invalid is left
// out. Only core::OutOfMemory is raised.
//
// Nesting of style and group rules is bounded by kMaxNestingDepth; deeper
// rules are dropped.

#include "browser/css/ContainerQuery.h"
#include "browser/css/Declaration.h"
#include "browser/css/GapList.h"
#include "browser/css/MediaQuery.h"
#include "browser/css/Selector.h"
#include "browser/css/Supports.h"

#include "core/HashMap.h"
#include "core/Pointer.h"

namespace browser::css
{
    enum class RuleType : uint8_t
    {
        StyleRule = 0,
        Import = 1,
        Media = 2,
        Supports = 3,
        OtherAtRule = 4,
        Layer = 5,
        NestedDeclarations = 6,
        Scope = 7,
        Container = 8,
    };

    struct ImportPrelude
    {
        core::String url;
        uint8_t hasLayer = 0;
        core::String layerName;
        uint8_t hasSupports = 0;
        SupportsCondition supports;
        core::String supportsText;
        MediaQueryList media;
        core::String mediaText;
    };

    // The at-rule as the reader collected it.
    struct AtRuleParts
    {
        core::String name;
        ComponentValueList prelude;
        uint8_t hasBlock = 0;
        // Raw block contents, for at-rules whose block is not read as child rules.
        ComponentValueList block;
    };

    struct Rule;
    using RuleRef = core::RCPtr<Rule>;
    // A rule list: a sheet's top-level rules or a rule's child rules. Its gap follows script edits, so
    // that an insertion or removal near the last one moves only the rules between the two; one far behind
    // the gap moves the rules behind it instead, until those so moved would pass half of what bringing the
    // gap over moves.
    using RuleRefList = GapList<RuleRef>;

    // What only at-rules hold: a style rule, which most rules are, carries none of it.
    struct AtRuleRecord
    {
        ImportPrelude importPrelude;
        MediaQueryList media;
        SupportsCondition supports;
        core::Array<ContainerQuery> containers;
        core::String conditionText;
        core::Array<core::String> layerNames;
        uint8_t hasStart = 0;
        SelectorList startSelectors;
        uint8_t hasLimit = 0;
        SelectorList limitSelectors;
        core::String atRuleName;
        core::String atRulePrelude;
        core::String atRuleText;
    };

    // The record of a rule without at-rule parts: every field empty.
    const AtRuleRecord& EmptyAtRuleRecord() noexcept;

    struct Rule : core::detail::CountedRecord
    {
        RuleType type = RuleType::StyleRule;
        uint8_t nested = 0;
        uint8_t inScope = 0;
        uint8_t hasBlock = 0;
        // Raised by every change of the declarations after the rule was made, so that a reader can
        // keep what it made of them (the object model keeps its checked list).
        uint32_t declarationsRevision = 0;
        // Shared so that nested rules resolve "&" against it without copying.
        SelectorListHandle selectors;
        core::Array<Declaration> declarations;
        RuleRefList childRules;
        // Made by the first write of an at-rule part; null where none was written (style rules,
        // nested declarations, an empty @scope or unnamed @layer).
        core::Ptr<AtRuleRecord> atRule;

        // The at-rule parts, empty where none were written.
        const AtRuleRecord& At() const noexcept { return atRule ? *atRule : EmptyAtRuleRecord(); }
        // The at-rule parts to write, made on first use.
        AtRuleRecord& MutableAt()
        {
            if (!atRule)
                atRule = core::MakePtr<AtRuleRecord>();
            return *atRule;
        }

        // An OtherAtRule whose lowered name equals the name byte for byte.
        bool IsAtRuleNamed(core::StringView name) const noexcept
        {
            return type == RuleType::OtherAtRule && At().atRuleName.View().Equals(name);
        }
    };

    // Its lists are shared by every entry of the @scope: copied into each, a long boundary list
    // over many rules would take their product in memory.
    struct ScopeBoundary
    {
        uint8_t hasStart = 0;
        SelectorListHandle startSelectors;
        uint8_t hasLimit = 0;
        SelectorListHandle limitSelectors;
    };

    // A cascade layer's full dotted name, shared by every context made inside its block.
    struct LayerPath : core::detail::CountedRecord
    {
        core::String name;
    };

    // What surrounds flattened entries: the group rules they sit in and their layer. One record is
    // made for each block that holds entries and shared by all of them, and it refers to its group
    // rules rather than copying their conditions, so a long condition list over many rules is held
    // once, not once per rule. Never changed once an entry holds it.
    struct EntryContext : core::detail::CountedRecord
    {
        // The @supports, @media and @container rules around the entries, outermost first.
        core::Array<RuleRef> supports;
        core::Array<RuleRef> media;
        core::Array<RuleRef> containers;
        core::Array<ScopeBoundary> scopes;
        // Null outside every layer.
        core::RCPtr<LayerPath> layer;

        core::StringView LayerName() const noexcept { return layer ? layer->name.View() : core::StringView(); }
    };

    // The context of entries outside every group rule and layer.
    const EntryContext& EmptyEntryContext() noexcept;

    // One flattened entry: a style rule (or nested declarations) with its context.
    struct StyleRule
    {
        RuleRef rule;
        SelectorListHandle selectors;
        uint8_t resolved = 0;
        // Null where the entry sits in no group rule and no layer.
        core::RCPtr<EntryContext> context;

        // The selectors to match: the resolved ones, else the rule's own.
        const SelectorList& Selectors() const noexcept
        {
            return resolved ? selectors.Get() : rule->selectors.Get();
        }
        const EntryContext& Context() const noexcept { return context ? *context : EmptyEntryContext(); }
        // The layer around the entry; null outside every layer.
        const LayerPath* Layer() const noexcept { return context ? context->layer.Get() : nullptr; }
        bool SharesContextWith(const StyleRule& other) const noexcept { return context.Get() == other.context.Get(); }
    };

    // A sheet's flattened entries in order, held in slots: an entry's slot, plus the index's entryBase, is
    // the number its references carry, and slots only grow in source order. Removing entries from the
    // front leaves room before the first slot instead of moving the rest (closed once it outgrows what is
    // left), and edits within the sheet go through a run of empty slots (the gap) that the sheet moves to
    // where it edits: the entries between its old and its new place change slots, no others, so that
    // repeated edits at one place cost what the edited rule costs and not what the sheet holds. An edit far
    // behind the gap moves the entries behind it instead, until those so moved would pass half of what
    // bringing the gap over moves (BehindGapBudget).
    class StyleRuleList
    {
    public:
        // Walks the entries in order, past the gap's empty slots.
        template <typename E>
        using BasicIterator = GapIterator<E>;

        StyleRuleList() noexcept = default;
        StyleRuleList(const StyleRuleList&) = default;
        StyleRuleList& operator=(const StyleRuleList&) = default;
        // A list moved from is empty, gaps included.
        StyleRuleList(StyleRuleList&& other) noexcept
            : m_entries(static_cast<core::Array<StyleRule>&&>(other.m_entries)), m_front(other.m_front),
              m_gapAt(other.m_gapAt), m_gapSize(other.m_gapSize)
        {
            other.m_entries.Clear();
            other.m_front = 0;
            other.m_gapAt = 0;
            other.m_gapSize = 0;
        }
        StyleRuleList& operator=(StyleRuleList&& other) noexcept
        {
            if (this != &other)
            {
                m_entries = static_cast<core::Array<StyleRule>&&>(other.m_entries);
                m_front = other.m_front;
                m_gapAt = other.m_gapAt;
                m_gapSize = other.m_gapSize;
                other.m_entries.Clear();
                other.m_front = 0;
                other.m_gapAt = 0;
                other.m_gapSize = 0;
            }
            return *this;
        }
        uint64_t Count() const noexcept { return m_entries.Count() - m_front - m_gapSize; }
        bool IsEmpty() const noexcept { return Count() == 0; }
        // The entry at a position in source order.
        StyleRule& operator[](uint64_t i) noexcept { return m_entries[m_front + SlotOf(i)]; }
        const StyleRule& operator[](uint64_t i) const noexcept { return m_entries[m_front + SlotOf(i)]; }
        // The slots, by number less the index's entryBase; the gap's slots hold empty entries (a null rule),
        // which no reference names.
        uint64_t SlotCount() const noexcept { return m_entries.Count() - m_front; }
        StyleRule* Slots() noexcept { return m_entries.Data() + m_front; }
        const StyleRule* Slots() const noexcept { return m_entries.Data() + m_front; }
        uint64_t SlotOf(uint64_t position) const noexcept { return position < m_gapAt ? position : position + m_gapSize; }
        // The position of a slot outside the gap.
        uint64_t PositionOfSlot(uint64_t slot) const noexcept { return slot < m_gapAt ? slot : slot - m_gapSize; }
        // The gap stands before the entry at this position (at most Count()). An empty gap keeps its place,
        // which MoveGap sets and WidenGap widens at.
        uint64_t GapAt() const noexcept { return m_gapAt; }
        uint64_t GapSize() const noexcept { return m_gapSize; }
        BasicIterator<StyleRule> begin() noexcept { return {Slots(), Slots() + m_gapAt, Slots() + m_gapAt + m_gapSize}; }
        BasicIterator<StyleRule> end() noexcept { return {m_entries.end(), nullptr, nullptr}; }
        BasicIterator<const StyleRule> begin() const noexcept
        {
            return {Slots(), Slots() + m_gapAt, Slots() + m_gapAt + m_gapSize};
        }
        BasicIterator<const StyleRule> end() const noexcept { return {m_entries.end(), nullptr, nullptr}; }
        void Clear() noexcept
        {
            m_entries.Clear();
            m_front = 0;
            m_gapAt = 0;
            m_gapSize = 0;
        }
        // The slots' block with the room before the first slot: appending to it appends entries (behind the
        // gap, whose place is unchanged).
        core::Array<StyleRule>& Appendable() noexcept { return m_entries; }
        // Removes the first n entries (at most Count(), and none of them behind the gap).
        void DropFront(uint64_t n) noexcept;
        // Moves the gap to stand before position (at most Count()); the entries between its old and its new
        // place change slots by the gap's size, towards where it was. Returns the slots they now take.
        void MoveGap(uint64_t position, uint64_t& firstMoved, uint64_t& endMoved) noexcept;
        // Adds n empty slots to the gap, at its place; the entries behind it move up by n slots.
        void WidenGap(uint64_t n);
        // Fills the gap's first slot with entry, which then stands at position GapAt().
        void FillGap(StyleRule&& entry) noexcept;
        // Makes n empty entries stand at position (behind the gap): the entries from there on move up by n
        // slots, and the gap keeps its place.
        void OpenBehindGap(uint64_t position, uint64_t n);
        // Removes the n entries from position (behind the gap): those behind them move down by n slots, and
        // the gap keeps its place.
        void RemoveBehindGap(uint64_t position, uint64_t n) noexcept;
        // Empties the n slots before the gap (the entries at positions GapAt() - n on), which join it.
        void EmptyBeforeGap(uint64_t n) noexcept;
        // Removes the gap; the entries behind it move down by its size.
        void CloseGap() noexcept;

    private:
        // The room before the first slot closed.
        void CloseFront() noexcept;
        // Makes n empty slots at slot, the entries from there on moving up by n slots.
        void OpenSlots(uint64_t slot, uint64_t n);

        core::Array<StyleRule> m_entries;
        // Emptied entries before the first slot.
        uint64_t m_front = 0;
        // The gap: m_gapSize empty slots from slot m_gapAt. With none, m_gapAt is still the place it was
        // moved to (at most the entry count), where the next widening puts it.
        uint64_t m_gapAt = 0;
        uint64_t m_gapSize = 0;
    };

    struct RuleReference
    {
        // The entry's number (its slot in the sheet's style rules plus the index's entryBase) and the
        // selector's position in its list.
        uint32_t rule = 0;
        uint32_t selector = 0;
        css::Specificity specificity;
        // 1 when the selector is nothing but its bucket key (".a", "div", "#x", one compound, at
        // most a pseudo-element matching never reads): an element found in the list under that
        // exact name matches it without the selector being read.
        uint8_t keyDecides = 0;
        // 1 when the entry has container conditions.
        uint8_t containers = 0;
        // The number of the selector's shape among the sheet's shared selectors (SelectorShares),
        // 0 for none: references of one number hold selectors written alike, which match alike.
        uint32_t share = 0;
        // The entry's rule, which its entry keeps alive as long as the reference stands: a
        // candidate that surely matches is collected without its entry being read.
        const Rule* source = nullptr;
        uint64_t ancestorHashes[4] = {0, 0, 0, 0};
    };

    // The selectors of a sheet's unscoped entries that many rules write alike ("li:nth-child(2n+1)"
    // in a hundred rules), each shape filed once under a number that rule collection remembers an
    // element's answer by. Only shapes whose match reads nothing but the element, its tree and the
    // match context are numbered.
    class SelectorShares
    {
    public:
        // The number of selector j of list (1 and up), counting one more user of it; 0 when the
        // selector's shape is not one to share.
        uint32_t Acquire(const SelectorListHandle& list, uint64_t j);
        // One user fewer; the number is free again once none is left.
        void Release(uint32_t number) noexcept;
        // Every number handed out is below this.
        uint32_t Limit() const noexcept { return static_cast<uint32_t>(m_shapes.Count()); }

    private:
        struct Shape
        {
            // The first selector of the shape, kept alive (its list is shared, not copied).
            SelectorListHandle list;
            uint32_t selector = 0;
            uint32_t users = 0;
            uint64_t hash = 0;
            // The next shape of the same hash, 0 for none.
            uint32_t nextOfHash = 0;
        };
        // Shapes kept under one hash at most; others of that hash are not shared.
        static constexpr uint64_t kShapesPerHash = 8;
        // By number; index 0 is never used.
        core::Array<Shape> m_shapes;
        // The first shape of each hash, the rest chained through the shapes: a list block per hash cost
        // an allocation for nearly every shape, since hashes rarely meet.
        core::HashMap<uint64_t, uint32_t> m_byHash;
        core::Array<uint32_t> m_free;
    };

    // The references filed under one key hash, in (rule, selector) order. A key such as a common tag name
    // can file most of a sheet's rules: its list keeps a gap where the list was last edited, so that an
    // edit moves the references between there and the edit, not all those behind it (or, far behind the
    // gap, those behind the edit, until they would pass half of what bringing the gap over moves).
    struct RuleList : GapList<RuleReference>
    {
        // The exact name the key-deciding references were filed under (empty while there are none).
        core::String keyName;
        // 1 once key-deciding references of two different names met here (names differing in case
        // only, or whose hashes meet): then the name decides for none of them.
        uint8_t keyNameMixed = 0;

        // Files a reference in order; keyName is the selector's key name when it decides alone.
        void Add(const RuleReference& reference, core::StringView name);
        // Whether an element whose key is name matches every key-deciding reference here.
        bool KeyDecidesFor(core::StringView name) const noexcept
        {
            return keyNameMixed == 0 && !keyName.IsEmpty() && keyName.View().Equals(name);
        }
    };

    // The references of one pseudo-element kind, filed by the key of the selector's last compound.
    struct RuleBucket
    {
        core::HashMap<uint64_t, RuleList> byId;
        core::HashMap<uint64_t, RuleList> byClass;
        core::HashMap<uint64_t, RuleList> byType;
        core::HashMap<uint64_t, RuleList> byAttribute;
        RuleList keyless;
        uint64_t count = 0;
    };

    struct DependencyEntry
    {
        uint64_t ancestorHashes[4] = {0, 0, 0, 0};
        uint64_t ownHashes[4] = {0, 0, 0, 0};
        // The bucket key of the selector's subject: 0 id, 1 class, 2 type, 3 attribute, 4 none.
        uint8_t subjectKeyKind = 4;
        uint64_t subjectKey = 0;
    };

    // Dependency lists by name hash, in open addressing with linear probing: one sheet can name a
    // hundred thousand classes, and a table of a node per name costs a cache miss at each step of
    // its chains and an allocation per name. A slot is in use exactly when its list is not empty
    // (nothing is ever removed), so a key needs no mark of its own. Grows before it is 70% full.
    class DependencyMap
    {
    public:
        struct Slot
        {
            uint64_t key = 0;
            core::Array<DependencyEntry> value;
        };

        template <typename S>
        class BasicIterator
        {
        public:
            BasicIterator(S* at, S* end) noexcept : m_at(at), m_end(end) { Skip(); }
            S& operator*() const noexcept { return *m_at; }
            S* operator->() const noexcept { return m_at; }
            BasicIterator& operator++() noexcept
            {
                ++m_at;
                Skip();
                return *this;
            }
            bool operator==(const BasicIterator& other) const noexcept { return m_at == other.m_at; }
            bool operator!=(const BasicIterator& other) const noexcept { return m_at != other.m_at; }

        private:
            void Skip() noexcept
            {
                while (m_at != m_end && m_at->value.IsEmpty())
                    ++m_at;
            }
            S* m_at;
            S* m_end;
        };

        DependencyMap() = default;
        DependencyMap(const DependencyMap&) = default;
        DependencyMap& operator=(const DependencyMap&) = default;
        // A moved-from table is empty and usable, as its count goes with its slots.
        DependencyMap(DependencyMap&& other) noexcept
            : m_slots(static_cast<core::Array<Slot>&&>(other.m_slots)), m_count(other.m_count)
        {
            other.m_slots.Clear();
            other.m_count = 0;
        }
        DependencyMap& operator=(DependencyMap&& other) noexcept
        {
            if (this != &other)
            {
                m_slots = static_cast<core::Array<Slot>&&>(other.m_slots);
                m_count = other.m_count;
                other.m_slots.Clear();
                other.m_count = 0;
            }
            return *this;
        }

        uint64_t Count() const noexcept { return m_count; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        // The list filed under key, or null. Read-only: a slot is in use while its list is not
        // empty, so a list emptied in place would lose the keys probed past it.
        const core::Array<DependencyEntry>* Find(uint64_t key) const noexcept;
        // Appends entry to the list filed under key, making the list when there is none.
        void Add(uint64_t key, const DependencyEntry& entry);

        BasicIterator<const Slot> begin() const noexcept { return {m_slots.Data(), m_slots.Data() + m_slots.Count()}; }
        BasicIterator<const Slot> end() const noexcept
        {
            return {m_slots.Data() + m_slots.Count(), m_slots.Data() + m_slots.Count()};
        }

    private:
        static uint64_t HomeOf(uint64_t key, uint64_t mask) noexcept
        {
            // The multiply carries every bit of the key into its top bits, which pick the slot
            // (the low bits of a product depend on the key's low bits alone).
            const int bits = __builtin_popcountll(mask);
            return bits == 0 ? 0 : (key * 0x9E3779B97F4A7C15ull) >> (64 - bits);
        }
        void Grow();

        core::Array<Slot> m_slots;
        uint64_t m_count = 0;
    };

    struct SelectorFeatures
    {
        core::HashSet<uint64_t> ids;
        core::HashSet<uint64_t> classes;
        core::HashSet<uint64_t> attributes;
        // Bit (kind AND 63) per pseudo-class kind.
        uint64_t pseudoClasses = 0;
    };

    // What a sheet's selectors depend on, for restyling after id, class, attribute and state changes.
    struct SheetIndex
    {
        DependencyMap byId;
        DependencyMap byClass;
        DependencyMap byAttribute;
        core::Array<DependencyEntry> byPseudoClass[PseudoClassKindCount];
        SelectorFeatures features;
        SelectorFeatures hasFeatures;
        uint64_t allPseudoClasses = 0;
        // Features whose change moves matches of siblings: those of compounds left of a sibling
        // combinator and inside an :nth-child() "of" list. Pseudo-class kinds are siblingFeatures'
        // bit mask.
        SelectorFeatures siblingFeatures;
        // How many element siblings back from a changed element (or its ancestor) a :has() anchor
        // whose argument starts with a sibling combinator can be: the largest bounded reach
        // ("+" only), UINT64_MAX once any reaches with "~", 0 with none.
        uint64_t hasSiblingReach = 0;
        // How many element siblings after a changed element a sibling combinator's match can move:
        // the longest "+" chain to the right of a compound, UINT64_MAX once any "~", a sibling
        // combinator inside a pseudo-class argument or a scope boundary, or an "of" list is
        // involved, 0 with none.
        uint64_t siblingReach = 0;
    };

    void AddSelectorDependencies(const ComplexSelector& selector, SheetIndex& index);
    // The compounds of an @scope boundary: their pseudo-classes and plain registrations.
    void AddScopeDependencies(const SelectorList& list, SheetIndex& index);
    void CollectSelectorFeatures(const CompoundSelector& compound, SelectorFeatures& features);

    struct RuleIndex
    {
        // By the pseudo-element kind of the selector's last compound (0 for none, up to ::part()).
        RuleBucket buckets[13];
        // Numbers of the entries with media queries or supports conditions, in order.
        GapList<uint32_t> conditionalRules;
        // What an entry's number is beyond its slot: the number of entries removed from the front since
        // the index was built, so that such a removal renumbers nothing.
        uint32_t entryBase = 0;
        uint8_t hasLayers = 0;
        uint8_t containerDependent = 0;
        SheetIndex dependencies;
        // The entries behind hasLayers and containerDependent, so that removing entries keeps the flags exact.
        uint64_t layeredEntries = 0;
        uint64_t containerEntries = 0;
        SelectorShares shares;
    };

    class StyleSheet
    {
    public:
        core::String location;
        uint64_t version = 0;
        RuleRefList rules;
        core::Array<ImportPrelude> imports;
        StyleRuleList styleRules;
        RuleIndex index;

        static StyleSheet Parse(core::StringView text);
        // Rebuilds imports, flattened rules and the index, and raises the version.
        void Reindex();
        // The same result as Reindex when the only change since the last indexing is that the
        // top-level rules from first on were appended: only their entries are flattened and
        // indexed, so that a script appending rules one at a time stays linear.
        void IndexAppendedRules(uint64_t first);
        // The same result as Reindex when the only change since the last indexing is that one top-level
        // rule was inserted at position (rules already holds it): the entries behind it move up by its
        // entry count and only its own entries are flattened and indexed. Any other history reindexes.
        void IndexInsertedRule(uint64_t position);
        // The same result as Reindex when the only change since the last indexing is that the top-level
        // rule at position was removed, except that the dependency index may keep the removed entries'
        // features (which only restyles more) until the entries removed since it was last built outnumber
        // those left by more than a small allowance, or none is left; then it is built again. Any other
        // history reindexes. removedRule is the rule removed: without it, a sheet holding @namespace rules
        // counts them again over every rule, so callers that edit such sheets repeatedly pass it.
        void IndexRemovedRule(uint64_t position, const Rule* removedRule = nullptr);

        // The same result as Reindex when the only change since the last indexing is that the declarations
        // of rule were replaced (its selectors and children kept): flattening does not read declarations,
        // so only the version and the count of container-dependent entries move. usedContainers says
        // whether the old declarations used containers.
        void IndexChangedDeclarations(const Rule* rule, bool usedContainers);

        // False only when the top-level rules, as last indexed and not changed since, hold no @namespace rule.
        bool MayHoldNamespaceRules() const noexcept
        {
            return m_namespaceRules != 0 || EntryCountsKnown() != rules.Count();
        }

    private:
        // Reindex, told by Parse when no declaration it read uses containers (then no declaration's
        // tokens are walked again to find that out). Only for a sheet whose index and entries are
        // still empty, as Parse's are: it fills them without clearing them first.
        void Reindex(bool declarationsUseNoContainers);
        // Adds flattened entry p to the index, keeping every reference list in (rule, selector) order;
        // declarationsUseNoContainers as for Reindex.
        void IndexEntry(uint64_t p, bool declarationsUseNoContainers = false);
        using EntryLists = core::Array<RuleList*>;
        // The lists filing the entries in slots [firstSlot, endSlot), sorted and each once, when the entries
        // are few enough for renumbering those lists alone to pay; false when every list is cheaper. Called
        // before the entries move, so that its allocation failing (core::OutOfMemory) changes nothing.
        bool GatherEntryLists(uint64_t firstSlot, uint64_t endSlot, EntryLists& lists);
        // Renumbers the references of the entries now in slots [firstSlot, endSlot), which moved there by
        // delta slots: in lists (as gathered before the move), or in every list when null. Allocates nothing,
        // so a move and its renumbering are done together or not at all.
        void RenumberEntries(uint64_t firstSlot, uint64_t endSlot, int64_t delta, const EntryLists* lists) noexcept;
        // Moves the entry gap to stand before position, renumbering the entries it passes.
        void MoveEntryGap(uint64_t position);
        // Whether an edit at position that removes removed entries there moves the entries behind it rather
        // than bringing the entry gap to it (BehindGapBudget decides).
        bool MovesEntriesBehind(uint64_t position, uint64_t removed) noexcept;
        // Removes the entry gap, renumbering the entries behind it.
        void CloseEntryGap();
        // Adds n slots to the entry gap, renumbering the entries behind it.
        void WidenEntryGap(uint64_t n);
        // Drops the references (conditional numbers included) of the count entries from firstSlot.
        void DropEntryReferences(uint64_t firstSlot, uint64_t count);
        // Drops removed entries from first, which is 0 or the last ones (none of them behind the gap, nor
        // the gap behind them), and their references: from the front the index's entryBase rises instead
        // of the rest being renumbered.
        void RemoveEndEntries(uint64_t first, uint64_t removed);
        void RebuildDependencies();
        void RebuildImports();

        // The number of flattened entries of each top-level rule, in order, when known (it has one item per
        // rule after every indexing); edits check it before taking the incremental path. Its gap follows the
        // edits, as the entries' does.
        GapList<uint32_t> m_entryCounts;
        // The entries of the rules before position m_countsCursor, where the last edit was, so that the next
        // edit sums only the counts between the two.
        uint64_t m_countsCursor = 0;
        uint64_t m_entriesBeforeCursor = 0;
        uint64_t m_removedSinceDependencies = 0;
        // Chooses between moving the entries behind an edit and bringing the entry gap to it. Such an edit
        // gathers and walks the index lists of the entries it moves, which costs about what moving 20 entries
        // with the gap does, however few it moves: charged as 64, so that edits repeated near the end while
        // the gap stands far from it bring the gap within a few hundred.
        BehindGapBudget<64> m_entriesBehind;
        // The @namespace rules among the top-level rules at the last indexing.
        uint64_t m_namespaceRules = 0;

        // None when the counts are gone (a sheet moved from loses them).
        uint64_t EntryCountsKnown() const noexcept { return m_entryCounts.Count(); }
        // The counts emptied, for every rule to be counted again.
        void ClearEntryCounts() noexcept;
        // The entries of the top-level rules before position, by the known counts (position at most their
        // number), summed from the nearest of the first rule, the last edit's place and the end; position
        // becomes the place.
        uint64_t EntriesBefore(uint64_t position) noexcept;
    };

    // The token buffer through which the calling thread's last StyleSheet::Parse read its rules: the
    // largest it grew to and what it held at the end. For tests of its growth.
    struct SheetReadBufferSizes
    {
        uint64_t largestCapacity = 0;
        uint64_t finalCapacity = 0;
    };
    SheetReadBufferSizes LastSheetReadBufferSizes() noexcept;

    core::Array<Declaration> ParseDeclarationBlock(core::StringView text);
    // The declaration ParseDeclarationBlock reads from "name: value" when it reads exactly one, of that
    // name and not important; false (out unspecified) otherwise. A plain name and a value of plain
    // tokens are read without the text being put together.
    bool ParseSingleDeclaration(core::StringView name, core::StringView value, Declaration& out);

    // Editing a rule list from scripts. Context: 0 a sheet's top-level rules, 1 the children of a
    // top-level group rule, 2 the children of a style rule or nested group rule, 3 those of a
    // Scope rule or a rule in scope. Results: 0 done, 1 not exactly one valid rule, 2 index past
    // the end, 3 the rule may not stand there, 4 an @namespace change while other rules exist.
    // Nothing changes unless the result is 0; the caller re-indexes the sheet.
    // namespacesPossible false promises that rules hold no @namespace rule (StyleSheet::MayHoldNamespaceRules
    // answers it for a sheet's top-level rules); the answer is the same either way, only found sooner.
    uint8_t InsertRuleText(RuleRefList& rules, core::StringView text, uint64_t index, uint8_t context,
                           bool namespacesPossible = true);
    uint8_t DeleteRuleAt(RuleRefList& rules, uint64_t index);

    RuleRef MakeAtRule(AtRuleParts& parts, bool importsAllowed);
    bool ParseImportPrelude(const AtRuleParts& parts, ImportPrelude& out);
    // The private name of an anonymous layer rule or layer import: stable
    // while the rule lives, different for every rule (the leading space keeps
    // it from meeting any name a sheet can write).
    core::String AnonymousLayerName(const Rule* rule);
    bool ParseLayerName(const ComponentValueList& values, uint64_t first, uint64_t last, core::String& out);
    bool ParseLayerPrelude(const AtRuleParts& parts, Rule& rule);
    bool ParseScopeBoundary(const ComponentValue& value, uint8_t mode, SelectorList& out);
    bool IsConditionalGroupName(core::StringView name) noexcept;
    bool IsNestableAtRule(core::StringView name, bool hasBlock) noexcept;
    bool IsFunctionNamed(const ComponentValue& value, core::StringView name) noexcept;

    // True when a declaration names container-type or container, or a value uses a container unit.
    bool DeclarationsUseContainers(const core::Array<Declaration>& declarations) noexcept;
    bool DeclarationUsesContainers(const Declaration& declaration) noexcept;
    // ":where(:scope)", parsed once.
    const SelectorListHandle& ScopeRootSelector();

    // Text forms of rules; the declaration-block serialiser writes declarations without braces.
    using DeclarationBlockSerializer = void (*)(core::String& out, const core::Array<Declaration>& declarations);
    core::String SerializeAtRule(const AtRuleParts& parts);
    core::String SerializeRule(const Rule& rule, DeclarationBlockSerializer declarations);
    core::String SerializeRuleBlock(const RuleRefList& rules, DeclarationBlockSerializer declarations);
    void AppendComponentValues(core::String& out, const ComponentValueList& values, uint64_t first, uint64_t last,
                               bool& pendingSpace);
}
