/*
 * Takes a parsed selector apart and records in a SheetIndex which names and pseudo-classes its
 * match depends on. DependencyWalk does the work: Add takes a whole selector, measures sibling and
 * :has() effects, and files the compounds left of the last one in maps keyed by name hash, or
 * among the plain features if a sibling combinator follows. Argument lists can be shared, so the
 * walk keeps a visited set for each purpose and follows a list again only where its context
 * matters. DependencyMap is the hash table behind the name lookups. The free functions at the end
 * each start a fresh walk, so nothing visited carries over from one call to the next.
 */
#include "browser/css/StyleSheet.h"

namespace browser::css
{
    namespace
    {
        // The mask keeps the shift below 64, where it is defined; two kinds whose values differ by
        // 64 would share a bit.
        uint64_t PseudoBit(PseudoClassKind kind) noexcept { return uint64_t(1) << (static_cast<uint8_t>(kind) & 63); }

        // What one walk has visited. A selector names few argument lists, so the first few are kept in
        // place: a walk is made for every selector a sheet indexes, and most would otherwise allocate
        // and free a list or two for one or two items. The rest go to a set, since one selector can
        // name a hundred thousand lists, and scanning a list of them for each would take the square.
        struct VisitedSet
        {
            static constexpr uint32_t kInPlace = 4;
            const void* inPlace[kInPlace] = {};
            uint32_t inPlaceCount = 0;
            core::HashSet<uint64_t> more;
        };

        // One walk over the tree: shared lists and compounds already handled are skipped, so a
        // list that nesting shares many times over is visited once (and output stays linear).
        struct DependencyWalk
        {
            // Held by reference and written throughout the walk, so the index must outlive it.
            SheetIndex& index;
            // Each purpose has its own set because the same list may be needed by several
            // traversals: being seen for kinds must not hide it from the traversal that gathers
            // features.
            VisitedSet visitedForKinds;
            VisitedSet visitedForHas;
            VisitedSet visitedForFeatures;
            VisitedSet registeredPlainLists;
            VisitedSet registeredPlainHostLists;
            VisitedSet visitedForSiblings;
            VisitedSet visitedForOfLists;
            VisitedSet visitedForSiblingFeatures;

            // True only the first time an identity is offered to this set. A null identity gives
            // false, so a pseudo-class without an argument list is skipped by the same test that
            // skips a repeated one.
            static bool Visit(VisitedSet& seen, const void* identity)
            {
                if (identity == nullptr)
                    return false;
                for (uint32_t i = 0; i < seen.inPlaceCount; ++i)
                    if (seen.inPlace[i] == identity)
                        return false;
                // Items never move from the array to the set, so each identity lives in one place.
                // The fifth distinct list is the first to reach the set, and by then the scan
                // above has ruled out the first four.
                if (seen.inPlaceCount < VisitedSet::kInPlace)
                {
                    seen.inPlace[seen.inPlaceCount++] = identity;
                    return true;
                }
                return seen.more.TryInsert(reinterpret_cast<uint64_t>(identity)) != seen.more.end();
            }

            void AddKinds(const CompoundSelector& c)
            {
                for (const PseudoClass& p : c.pseudoClasses)
                {
                    // Set before the visited test, so that kinds without arguments, or with a list
                    // already walked, are still counted.
                    index.allPseudoClasses |= PseudoBit(p.kind);
                    if (Visit(visitedForKinds, p.selectors.Identity()))
                        for (const ComplexSelector& s : p.selectors.Get())
                            for (const CompoundSelector& inner : s.compounds)
                                AddKinds(inner);
                }
                for (const ComplexSelector& s : c.slotted.Items())
                    for (const CompoundSelector& inner : s.compounds)
                        AddKinds(inner);
            }

            // Records the compound's own names only and does not descend into arguments; callers
            // do that under their own visited sets. The type name is not recorded.
            void AddFeaturesOf(const CompoundSelector& c, SelectorFeatures& features)
            {
                if (!c.id.IsEmpty())
                    features.ids.TryInsert(HashIgnoringAsciiCase(c.id));
                for (const core::String& other : c.moreIds)
                    features.ids.TryInsert(HashIgnoringAsciiCase(other));
                for (const core::String& name : c.classes)
                    features.classes.TryInsert(HashIgnoringAsciiCase(name));
                for (const AttributeSelector& a : c.attributes)
                    features.attributes.TryInsert(HashIgnoringAsciiCase(a.name));
                for (const PseudoClass& p : c.pseudoClasses)
                    features.pseudoClasses |= PseudoBit(p.kind);
            }

            // Raises the index's reach to the widest of this :has()'s sibling arguments. Arguments
            // that start with another combinator are passed over. With arguments that reach 2 and
            // 5 siblings the index ends at 5, and an unbounded one, stored as UINT64_MAX, outranks
            // any count.
            void AddHasSiblingReach(const PseudoClass& has)
            {
                // The two arrays run in parallel, one combinator for each argument, so the loop
                // stops at the shorter.
                for (uint64_t j = 0; j < has.selectors.Count() && j < has.relativeCombinators.Count(); ++j)
                {
                    const Combinator relative = has.relativeCombinators[j];
                    if (relative != Combinator::NextSibling && relative != Combinator::SubsequentSibling)
                        continue;
                    const HasSiblingReach reach = ReachOfSiblingArgument(relative, has.selectors[j]);
                    const uint64_t steps = reach.bounded ? reach.steps : UINT64_MAX;
                    if (steps > index.hasSiblingReach)
                        index.hasSiblingReach = steps;
                }
            }

            // Compounds inside :has() arguments, at any depth, feed the :has() features.
            void WalkHas(const CompoundSelector& c, bool insideHas)
            {
                if (insideHas)
                    AddFeaturesOf(c, index.hasFeatures);
                for (const PseudoClass& p : c.pseudoClasses)
                {
                    if (p.kind == PseudoClassKind::Has)
                        AddHasSiblingReach(p);
                    const bool inner = insideHas || p.kind == PseudoClassKind::Has;
                    // Only lists outside :has() are deduplicated. A list first met outside has
                    // recorded no features, so if it turns up again inside :has() it must be
                    // walked once more; skipping it there would lose its names from hasFeatures.
                    if (!inner && !p.selectors.IsEmpty() && !Visit(visitedForHas, p.selectors.Identity()))
                        continue;
                    for (const ComplexSelector& s : p.selectors.Get())
                        for (const CompoundSelector& compound : s.compounds)
                            WalkHas(compound, inner);
                }
            }

            void CollectFeatures(const CompoundSelector& c) { CollectFeaturesInto(c, index.features); }

            // The target is a parameter so that a caller can fill its own feature set. All calls
            // on one walk share visitedForFeatures, so a walk must keep to one target: a list
            // collected into the first would be skipped for a second.
            void CollectFeaturesInto(const CompoundSelector& c, SelectorFeatures& features)
            {
                AddFeaturesOf(c, features);
                for (const PseudoClass& p : c.pseudoClasses)
                {
                    // Only the arguments of :has() are left out; the bit for the :has() itself was
                    // set by AddFeaturesOf.
                    if (p.kind == PseudoClassKind::Has || !Visit(visitedForFeatures, p.selectors.Identity()))
                        continue;
                    for (const ComplexSelector& s : p.selectors.Get())
                        for (const CompoundSelector& compound : s.compounds)
                            CollectFeaturesInto(compound, features);
                }
            }

            static bool IsLogical(PseudoClassKind k) noexcept
            {
                return k == PseudoClassKind::Is || k == PseudoClassKind::Where || k == PseudoClassKind::Not ||
                       k == PseudoClassKind::Nesting;
            }

            static bool IsHost(PseudoClassKind k) noexcept
            {
                return k == PseudoClassKind::Host || k == PseudoClassKind::HostContext;
            }

            // Files the compound with an entry that carries nothing over from the selector around
            // it: no ancestor hashes and no subject key are handed in.
            void RegisterPlain(const CompoundSelector& c)
            {
                DependencyEntry zero;
                Register(c, zero);
            }

            // The compounds of a logical pseudo-class's arguments of two or more compounds, registered
            // plain once a walk: nesting can share one list many times over. Deduplicating by list
            // rather than by compound keeps a set of lists (a few), not one of every compound.
            void RegisterPlainArguments(const SelectorListHandle& list)
            {
                if (!Visit(registeredPlainLists, list.Identity()))
                    return;
                // Arguments of one compound are passed over, since they describe the same element
                // as the compound that holds them. For :is(.a .b, .c) this registers .a and .b,
                // but not .c.
                for (const ComplexSelector& argument : list.Get())
                    if (argument.compounds.Count() >= 2)
                        for (const CompoundSelector& compound : argument.compounds)
                            RegisterPlain(compound);
            }

            // The compounds of a :host() or :host-context() argument, registered plain once a walk.
            void RegisterPlainHostArguments(const SelectorListHandle& list)
            {
                if (!Visit(registeredPlainHostLists, list.Identity()))
                    return;
                for (const ComplexSelector& argument : list.Get())
                    for (const CompoundSelector& compound : argument.compounds)
                        RegisterPlain(compound);
            }

            static void AddToMap(DependencyMap& map, uint64_t hash, const DependencyEntry& entry)
            {
                map.Add(hash, entry);
            }

            // Files one compound under each of its names and pseudo-classes. What the caller
            // learned about the context comes in through "with" and is copied into every entry;
            // the recursion for logical arguments passes on the enlarged copy.
            void Register(const CompoundSelector& c, const DependencyEntry& with)
            {
                // Entries in the name maps have their own-name hashes cleared, even those
                // inherited from an outer compound; only the pseudo-class entries below keep them.
                DependencyEntry mapEntry = with;
                for (uint64_t& h : mapEntry.ownHashes)
                    h = 0;
                if (!c.id.IsEmpty())
                    AddToMap(index.byId, HashIgnoringAsciiCase(c.id), mapEntry);
                for (const core::String& name : c.classes)
                    AddToMap(index.byClass, HashIgnoringAsciiCase(name), mapEntry);
                for (const AttributeSelector& a : c.attributes)
                    AddToMap(index.byAttribute, HashIgnoringAsciiCase(a.name), mapEntry);

                DependencyEntry full = with;
                uint32_t count = 0;
                // A zero marks the first free slot, so names are added after those an outer
                // compound put there. For .a:is(.b:hover), the entry under the :hover kind holds
                // the hashes of a and b, in that order.
                while (count < 4 && full.ownHashes[count] != 0)
                    ++count;
                // Once the four slots are full, further names are dropped without notice. The
                // calls below therefore set the priority: id, classes, type name, then attribute
                // names.
                auto own = [&](core::StringView name) {
                    if (count < 4)
                        full.ownHashes[count++] = HashIgnoringAsciiCase(name);
                };
                if (!c.id.IsEmpty())
                    own(c.id);
                for (const core::String& name : c.classes)
                    own(name);
                if (!c.typeName.IsEmpty())
                    own(c.typeName);
                for (const AttributeSelector& a : c.attributes)
                    own(a.name);

                for (const PseudoClass& p : c.pseudoClasses)
                {
                    // Every pseudo-class gets an entry, with or without arguments, and :has() too,
                    // although its arguments are not registered here. The modulo keeps the index
                    // inside the array.
                    index.byPseudoClass[static_cast<uint8_t>(p.kind) % PseudoClassKindCount].PushBack(full);
                    const SelectorList& arguments = p.selectors.Get();
                    if (IsLogical(p.kind))
                    {
                        // Asked once, before the loop, and kept: a second call for the same list
                        // would answer false, and the later arguments would go unregistered. The
                        // set is shared with RegisterPlainArguments, so a list handled there is
                        // not registered plain again here.
                        const bool plainFirstTime = Visit(registeredPlainLists, p.selectors.Identity());
                        for (const ComplexSelector& s : arguments)
                        {
                            // Done on every visit, unlike the plain case, because the entry
                            // differs with the compound around the list.
                            if (s.compounds.Count() == 1)
                                Register(s.compounds[0], full);
                            else if (plainFirstTime)
                                for (const CompoundSelector& compound : s.compounds)
                                    RegisterPlain(compound);
                        }
                    }
                    else if (IsHost(p.kind))
                        RegisterPlainHostArguments(p.selectors);
                    else if (p.kind != PseudoClassKind::Has)
                    {
                        // Arguments of the remaining kinds, such as the "of" list of :nth-child(),
                        // go to the sheet-wide features and get no map entries.
                        for (const ComplexSelector& s : arguments)
                            for (const CompoundSelector& compound : s.compounds)
                                CollectFeatures(compound);
                    }
                }
            }

            // Ancestor hashes of the compound at position i: the compounds to its left joined by
            // descendant or child combinators, ids and classes first, then type names.
            void AncestorHashesOf(const ComplexSelector& s, uint64_t i, uint64_t hashes[4])
            {
                for (int k = 0; k < 4; ++k)
                    hashes[k] = 0;
                uint32_t count = 0;
                // The first pass gathers ids and classes over the whole chain and the second type
                // names, so a distant id gets a slot before a near type name. Within a pass the
                // nearest compound comes first.
                for (int pass = 0; pass < 2; ++pass)
                    for (uint64_t j = i; j-- > 0 && count < 4;)
                    {
                        // combinators[j] joins compounds j and j + 1. A sibling combinator skips
                        // its left compound but does not end the walk, because siblings share
                        // their ancestors: for .a > .b + .c at position 2, .b is skipped and .a is
                        // still taken.
                        const Combinator combinator = s.combinators[j];
                        if (combinator == Combinator::Descendant || combinator == Combinator::Child)
                            s.compounds[j].CollectAncestorHashes(pass == 1, hashes, count);
                    }
            }

            // Features of a compound that siblings' matches depend on, through its pseudo-class
            // arguments too (:has() arguments have their own records).
            void AddSiblingFeatures(const CompoundSelector& c)
            {
                // Recorded apart from index.features, in the set that belongs to sibling matching.
                AddFeaturesOf(c, index.siblingFeatures);
                for (const PseudoClass& p : c.pseudoClasses)
                {
                    if (p.kind == PseudoClassKind::Has || !Visit(visitedForSiblingFeatures, p.selectors.Identity()))
                        continue;
                    for (const ComplexSelector& s : p.selectors.Get())
                        for (const CompoundSelector& compound : s.compounds)
                            AddSiblingFeatures(compound);
                }
            }

            // The siblings after compound i that its match can move: its run of sibling combinators,
            // bounded only at the top level and when every one is "+".
            void AddSiblingReach(const ComplexSelector& s, uint64_t i, bool nested)
            {
                // At the top level, .a + .b + .c gives 2 steps for .a and 1 for .b, so the index
                // keeps 2. In .a + .b ~ .c the "~" removes the bound and .a yields UINT64_MAX. A
                // descendant or child combinator ends the run.
                uint64_t steps = 0;
                bool bounded = !nested;
                for (uint64_t k = i; k < s.combinators.Count(); ++k)
                {
                    const Combinator combinator = s.combinators[k];
                    if (combinator != Combinator::NextSibling && combinator != Combinator::SubsequentSibling)
                        break;
                    ++steps;
                    if (combinator != Combinator::NextSibling)
                        bounded = false;
                }
                const uint64_t reach = bounded ? steps : UINT64_MAX;
                if (reach > index.siblingReach)
                    index.siblingReach = reach;
            }

            // Sibling combinators and "of" lists anywhere in the selector, arguments included.
            void AddSiblingDependencies(const ComplexSelector& s, bool nested = false)
            {
                for (uint64_t i = 0; i < s.compounds.Count(); ++i)
                {
                    const CompoundSelector& c = s.compounds[i];
                    // There is one combinator fewer than compounds, so the count is tested before
                    // combinators[i] is read.
                    if (i + 1 < s.compounds.Count() && (s.combinators[i] == Combinator::NextSibling ||
                                                         s.combinators[i] == Combinator::SubsequentSibling))
                    {
                        AddSiblingFeatures(c);
                        AddSiblingReach(s, i, nested);
                    }
                    for (const PseudoClass& p : c.pseudoClasses)
                    {
                        // Sibling combinators that lead into :has() arguments are measured by
                        // AddHasSiblingReach instead.
                        if (p.kind == PseudoClassKind::Has || p.selectors.IsEmpty())
                            continue;
                        const bool ofList = p.kind == PseudoClassKind::NthChild || p.kind == PseudoClassKind::NthLastChild;
                        // An "of" list needs more work than other arguments, so it has its own
                        // set; a list first seen under :is() must still get the "of" treatment
                        // when :nth-child() uses it.
                        if (!Visit(ofList ? visitedForOfLists : visitedForSiblings, p.selectors.Identity()))
                            continue;
                        // When one element starts or stops matching the "of" list, the position of
                        // siblings at any distance can shift, so no step count bounds the effect.
                        if (ofList)
                            index.siblingReach = UINT64_MAX;
                        for (const ComplexSelector& argument : p.selectors.Get())
                        {
                            if (ofList)
                                for (const CompoundSelector& compound : argument.compounds)
                                    AddSiblingFeatures(compound);
                            AddSiblingDependencies(argument, true);
                        }
                    }
                }
            }

            // The entry point for a complete selector, which must have at least one compound: the
            // position of the last is Count() - 1, which would wrap around for zero.
            void Add(const ComplexSelector& s)
            {
                AddSiblingDependencies(s);
                const uint64_t last = s.compounds.Count() - 1;
                // The key of the last compound goes into every entry made for the compounds to its
                // left, so that an entry also tells which elements the rule could style.
                const RuleKey key = s.compounds[last].RuleKey();
                for (uint64_t i = 0; i <= last; ++i)
                {
                    const CompoundSelector& c = s.compounds[i];
                    AddKinds(c);
                    WalkHas(c, false);
                    if (i == last)
                    {
                        // The styled element is the one assigned to the slot, not the one this
                        // compound matches, so the compound is registered like any other. Register
                        // handles its pseudo-classes too, hence the continue.
                        if (c.pseudoElement == PseudoElementKind::Slotted)
                        {
                            RegisterPlain(c);
                            continue;
                        }
                        // The last compound's own id, classes and attributes get no map entries
                        // here; only the arguments of its pseudo-classes are looked into. In .a
                        // .b, only .a is filed.
                        for (const PseudoClass& p : c.pseudoClasses)
                        {
                            if (IsLogical(p.kind))
                                RegisterPlainArguments(p.selectors);
                            else if (IsHost(p.kind))
                                RegisterPlainHostArguments(p.selectors);
                            else if (p.kind != PseudoClassKind::Has)
                            {
                                for (const ComplexSelector& argument : p.selectors.Get())
                                    for (const CompoundSelector& compound : argument.compounds)
                                        CollectFeatures(compound);
                            }
                        }
                        continue;
                    }
                    const Combinator right = s.combinators[i];
                    if (right == Combinator::NextSibling || right == Combinator::SubsequentSibling)
                    {
                        // A compound followed by "+" or "~" gets no map entry; its names go to the
                        // features, and its reach was already measured by AddSiblingDependencies
                        // above.
                        CollectFeatures(c);
                        continue;
                    }
                    // For #x .a .b, the compound .a is filed under the hash of a, with x as its
                    // ancestor hash and the class key of b as its subject.
                    DependencyEntry entry;
                    AncestorHashesOf(s, i, entry.ancestorHashes);
                    entry.subjectKeyKind = key.kind;
                    entry.subjectKey = key.hash;
                    Register(c, entry);
                }
            }
        };
    }

    // Probes linearly from the key's home slot. The result points into the table and must not be
    // kept across an Add, which may replace the slots. A key never added gives null.
    const core::Array<DependencyEntry>* DependencyMap::Find(uint64_t key) const noexcept
    {
        // Also covers a table with no slots yet, where the mask below would wrap to all ones.
        if (m_count == 0)
            return nullptr;
        const uint64_t mask = m_slots.Count() - 1;
        for (uint64_t i = HomeOf(key, mask);; i = (i + 1) & mask)
        {
            const Slot& slot = m_slots[i];
            // An empty array marks a free slot, which ends the probe. Add keeps some slots free,
            // so the loop always terminates.
            if (slot.value.IsEmpty())
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }

    void DependencyMap::Add(uint64_t key, const DependencyEntry& entry)
    {
        // Keeps the table at most 70% full, counting the key about to be added. With no slots, 10
        // > 0 makes the first Add allocate. With 8 slots, five keys fit (50 is not above 56), and
        // the next Add grows it (60 > 56), even if its key is already present.
        if ((m_count + 1) * 10 > m_slots.Count() * 7)
            Grow();
        const uint64_t mask = m_slots.Count() - 1;
        for (uint64_t i = HomeOf(key, mask);; i = (i + 1) & mask)
        {
            Slot& slot = m_slots[i];
            if (slot.value.IsEmpty())
            {
                slot.key = key;
                slot.value.PushBack(entry);
                // Counts distinct keys, not entries: a further entry for a known key is appended
                // to its array below, duplicates included.
                ++m_count;
                return;
            }
            if (slot.key == key)
            {
                slot.value.PushBack(entry);
                return;
            }
        }
    }

    void DependencyMap::Grow()
    {
        core::Array<Slot> fresh;
        // The size must stay a power of two, since the probes wrap with a mask of size minus one;
        // starting at 8 and doubling keeps it so.
        fresh.Resize(m_slots.IsEmpty() ? 8 : m_slots.Count() * 2);
        const uint64_t mask = fresh.Count() - 1;
        for (Slot& slot : m_slots)
        {
            if (slot.value.IsEmpty())
                continue;
            uint64_t i = HomeOf(slot.key, mask);
            // Keys in the old table are distinct, so a free slot is all that has to be found and
            // no keys are compared.
            while (!fresh[i].value.IsEmpty())
                i = (i + 1) & mask;
            fresh[i].key = slot.key;
            fresh[i].value = static_cast<core::Array<DependencyEntry>&&>(slot.value);
        }
        m_slots = static_cast<core::Array<Slot>&&>(fresh);
    }

    void AddScopeDependencies(const SelectorList& list, SheetIndex& index)
    {
        // One walk serves the whole list, so an argument list shared by several of its selectors
        // is registered plain once. The empty braces start each visited set empty.
        DependencyWalk walk{index, {}, {}, {}, {}, {}, {}, {}, {}};
        for (const ComplexSelector& s : list)
        {
            for (const CompoundSelector& c : s.compounds)
            {
                walk.AddKinds(c);
                // Every compound is registered, the last included, and none with ancestor hashes
                // or a subject key.
                walk.RegisterPlain(c);
            }
            // Boundaries are not followed combinator by combinator: siblings are not bounded.
            for (Combinator combinator : s.combinators)
                if (combinator == Combinator::NextSibling || combinator == Combinator::SubsequentSibling)
                    index.siblingReach = UINT64_MAX;
        }
    }

    void AddSelectorDependencies(const ComplexSelector& selector, SheetIndex& index)
    {
        DependencyWalk walk{index, {}, {}, {}, {}, {}, {}, {}, {}};
        walk.Add(selector);
    }

    void CollectSelectorFeatures(const CompoundSelector& compound, SelectorFeatures& features)
    {
        // The walk needs an index to refer to, but CollectFeaturesInto writes only to the set it
        // is given, so this one is thrown away unused.
        SheetIndex scratch;
        DependencyWalk walk{scratch, {}, {}, {}, {}, {}, {}, {}, {}};
        walk.CollectFeaturesInto(compound, features);
    }
}
