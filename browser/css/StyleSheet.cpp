#include "browser/css/StyleSheet.h"

#include "browser/css/CssText.h"

#include "core/Format.h"

#include <algorithm>
#include <new>

namespace browser::css
{
    namespace
    {
        class StatementReader final : public syntax::RuleSink, public syntax::DeclarationSink
        {
        public:
            StatementReader(RuleRefList& target, core::Array<Declaration>& pending, uint32_t depth) noexcept
                : m_target(&target), m_pending(&pending), m_depth(depth)
            {
            }
            // A reader that keeps only the first rule read, in only, and counts them all in read: a
            // caller that wants exactly one rule then needs no list block for it.
            StatementReader(RuleRef& only, uint64_t& read, core::Array<Declaration>& pending, uint32_t depth) noexcept
                : m_target(nullptr), m_only(&only), m_read(&read), m_pending(&pending), m_depth(depth)
            {
            }

            uint8_t importsAllowed = 0;
            uint8_t nested = 0;
            uint8_t inScope = 0;
            core::Array<Declaration>* ownerDeclarations = nullptr;
            uint8_t ruleSeen = 0;
            // Set once any declaration read names a container or uses a container unit (null: not asked).
            uint8_t* containerUse = nullptr;

            void OnRule(const TokenVector& tokens, const syntax::RulePrelude& prelude, syntax::RuleBlock* block) override
            {
                if (nested)
                    FlushDeclarations();
                RuleRef rule = prelude.isAtRule ? ReadAtRule(tokens, prelude, block) : ReadStyleRule(tokens, prelude, block);
                if (!rule)
                    return;
                if (rule->type != RuleType::Import && !(rule->type == RuleType::Layer && !rule->hasBlock))
                    importsAllowed = 0;
                rule->nested = nested;
                rule->inScope = inScope;
                Keep(static_cast<RuleRef&&>(rule));
                ruleSeen = 1;
            }

            void OnDeclaration(core::String& name, TokenVector& value, bool important) override
            {
                Declaration declaration;
                // The reader refills its buffers before the next declaration: the name and tokens may move.
                if (MakeDeclaration(static_cast<core::String&&>(name), static_cast<TokenVector&&>(value),
                                    important ? 1 : 0, declaration))
                {
                    // Asked here, while the tokens are fresh in the cache, rather than by indexing later.
                    if (containerUse != nullptr && *containerUse == 0 && DeclarationUsesContainers(declaration))
                        *containerUse = 1;
                    m_pending->PushBack(static_cast<Declaration&&>(declaration));
                }
            }

            void FlushDeclarations()
            {
                if (m_pending->IsEmpty())
                    return;
                // The run gets a block of its own size and the pending list keeps its block for the next
                // one: growing each rule's list from empty cost an allocation per doubling.
                core::Array<Declaration> run;
                run.Reserve(m_pending->Count());
                for (Declaration& declaration : *m_pending)
                    run.PushBack(static_cast<Declaration&&>(declaration));
                m_pending->Clear();
                if (ownerDeclarations == nullptr || ruleSeen)
                {
                    RuleRef rule = core::MakeRCPtr<Rule>();
                    rule->type = RuleType::NestedDeclarations;
                    rule->nested = 1;
                    rule->declarations = static_cast<core::Array<Declaration>&&>(run);
                    Keep(static_cast<RuleRef&&>(rule));
                }
                else
                    *ownerDeclarations = static_cast<core::Array<Declaration>&&>(run);
                ruleSeen = 1;
            }

        private:
            void Keep(RuleRef&& rule)
            {
                if (m_target != nullptr)
                    m_target->PushBack(static_cast<RuleRef&&>(rule));
                else if ((*m_read)++ == 0)
                    *m_only = static_cast<RuleRef&&>(rule);
            }

            // A reader for a block one level deeper; null when the nesting limit is reached.
            bool CanNest() const noexcept { return m_depth < kMaxNestingDepth; }

            void ReadNestedBlock(syntax::RuleBlock& block, RuleRefList& target, uint8_t childInScope,
                                 core::Array<Declaration>* owner)
            {
                m_pending->Clear();
                StatementReader reader(target, *m_pending, m_depth + 1);
                reader.containerUse = containerUse;
                reader.nested = 1;
                reader.inScope = childInScope;
                reader.ownerDeclarations = owner;
                block.ReadContents(&reader, &reader);
                reader.FlushDeclarations();
            }

            RuleRef ReadStyleRule(const TokenVector& tokens, const syntax::RulePrelude& prelude, syntax::RuleBlock* block)
            {
                if (block == nullptr || !CanNest())
                    return nullptr;
                SelectorParser parser(tokens, prelude.preludeFirst, prelude.preludeLast);
                SelectorList selectors;
                if (!parser.ParseList(selectors, inScope ? 2 : (nested ? 1 : 0)))
                    return nullptr;
                // Made once the selectors are known good: a rule whose prelude is dropped costs no record.
                RuleRef rule = core::MakeRCPtr<Rule>();
                rule->type = RuleType::StyleRule;
                rule->selectors.Assign(static_cast<SelectorList&&>(selectors));
                ReadNestedBlock(*block, rule->childRules, 0, &rule->declarations);
                return rule;
            }

            RuleRef ReadScopeRule(AtRuleParts& parts, syntax::RuleBlock* block)
            {
                if (block == nullptr)
                    return nullptr;
                RuleRef rule = core::MakeRCPtr<Rule>();
                rule->type = RuleType::Scope;
                const ComponentValueList& values = parts.prelude;
                const uint8_t startMode = inScope ? 2 : (nested ? 1 : 0);
                uint64_t i = 0;
                auto skip = [&] {
                    while (i < values.Count() && values[i].IsWhitespace())
                        ++i;
                };
                skip();
                if (i < values.Count() && !values[i].token.MatchesIdent("to"))
                {
                    if (!ParseScopeBoundary(values[i], startMode, rule->MutableAt().startSelectors))
                        return nullptr;
                    rule->MutableAt().hasStart = 1;
                    ++i;
                    skip();
                }
                if (i < values.Count())
                {
                    if (!values[i].IsPreserved(TokenKind::Ident) || !values[i].token.MatchesIdent("to"))
                        return nullptr;
                    ++i;
                    skip();
                    if (i >= values.Count() || !ParseScopeBoundary(values[i], 2, rule->MutableAt().limitSelectors))
                        return nullptr;
                    rule->MutableAt().hasLimit = 1;
                    ++i;
                    skip();
                    if (i < values.Count())
                        return nullptr;
                }
                return rule;
            }

            RuleRef ReadAtRule(const TokenVector& tokens, const syntax::RulePrelude& prelude, syntax::RuleBlock* block)
            {
                AtRuleParts parts;
                parts.name = tokens[prelude.nameIndex].value;
                parts.prelude = ComponentValuesFromTokens(tokens, prelude.preludeFirst, prelude.preludeLast);
                parts.hasBlock = block != nullptr ? 1 : 0;
                if (nested && !inScope && !IsNestableAtRule(parts.name, parts.hasBlock))
                    return nullptr;
                if (block != nullptr && !IsConditionalGroupName(parts.name))
                {
                    uint64_t first, last;
                    block->GetRange(first, last);
                    parts.block = ComponentValuesFromTokens(tokens, first, last);
                }
                RuleRef rule;
                if (EqualsIgnoringAsciiCase(parts.name, "scope"))
                    rule = ReadScopeRule(parts, block);
                else
                    rule = MakeAtRule(parts, importsAllowed != 0);
                if (!rule)
                    return nullptr;
                const RuleType type = rule->type;
                const bool group = type == RuleType::Media || type == RuleType::Supports || type == RuleType::Scope ||
                                   type == RuleType::Container || (type == RuleType::Layer && rule->hasBlock);
                if (group && block != nullptr)
                {
                    if (!CanNest())
                        return nullptr;
                    if (nested || type == RuleType::Scope)
                        ReadNestedBlock(*block, rule->childRules, (type == RuleType::Scope || inScope) ? 1 : 0, nullptr);
                    else
                    {
                        StatementReader reader(rule->childRules, *m_pending, m_depth + 1);
                        reader.containerUse = containerUse;
                        block->ReadContents(nullptr, &reader);
                    }
                }
                return rule;
            }

            RuleRefList* m_target;
            RuleRef* m_only = nullptr;
            uint64_t* m_read = nullptr;
            core::Array<Declaration>* m_pending;
            uint32_t m_depth;
        };

        // ---- flattening ----

        // The group rules and layer around the rules being flattened, and the record made of them
        // for the entries of the current block: every entry of a block shares one record.
        struct FlattenContext
        {
            core::Array<RuleRef> supports;
            core::Array<RuleRef> media;
            core::Array<RuleRef> containers;
            core::Array<ScopeBoundary> scopes;
            core::RCPtr<LayerPath> layer;
            // Null until an entry of the block asks for it.
            core::RCPtr<EntryContext> made;

            const core::RCPtr<EntryContext>& Current()
            {
                if (!made && (!supports.IsEmpty() || !media.IsEmpty() || !containers.IsEmpty() || !scopes.IsEmpty() ||
                              layer))
                {
                    made = core::MakeRCPtr<EntryContext>();
                    made->supports = supports;
                    made->media = media;
                    made->containers = containers;
                    made->scopes = scopes;
                    made->layer = layer;
                }
                return made;
            }
        };

        // Enters a group rule's block for one flattening step and leaves it as it was, the block
        // before's record included, so the entries after the block share that record again.
        struct EnteredBlock
        {
            explicit EnteredBlock(FlattenContext& c)
                : context(c), saved(static_cast<core::RCPtr<EntryContext>&&>(c.made))
            {
                c.made = nullptr;
            }
            ~EnteredBlock() { context.made = static_cast<core::RCPtr<EntryContext>&&>(saved); }
            EnteredBlock(const EnteredBlock&) = delete;
            EnteredBlock& operator=(const EnteredBlock&) = delete;

            FlattenContext& context;
            core::RCPtr<EntryContext> saved;
        };

        // Limit selectors of @scope: "&" becomes :is(:where(:scope)) everywhere.
        void ReplaceNestingWithScopeRoot(SelectorList& list, uint32_t depth)
        {
            if (depth > kMaxNestingDepth + 1)
                return;
            for (ComplexSelector& complex : list)
                for (CompoundSelector& compound : complex.compounds)
                {
                    for (PseudoClass& pseudo : compound.pseudoClasses)
                    {
                        if (pseudo.kind == PseudoClassKind::Nesting)
                        {
                            pseudo.kind = PseudoClassKind::Is;
                            pseudo.selectors.Share(ScopeRootSelector());
                        }
                        else if (!pseudo.selectors.IsEmpty())
                            ReplaceNestingWithScopeRoot(pseudo.selectors.Mutable(), depth + 1);
                    }
                    compound.leadingNesting = 0;
                    if (!compound.slotted.IsEmpty())
                        ReplaceNestingWithScopeRoot(compound.slotted.Items(), depth + 1);
                }
        }

        void FlattenRules(const RuleRefList& rules, FlattenContext& context, const SelectorListHandle* parent,
                          core::Array<StyleRule>& out);

        // One rule's entries; the context is as it was on entry when this returns.
        void FlattenRule(const RuleRef& rule, FlattenContext& context, const SelectorListHandle* parent,
                         core::Array<StyleRule>& out)
        {
            switch (rule->type)
            {
            case RuleType::StyleRule:
            {
                StyleRule entry;
                entry.rule = rule;
                entry.context = context.Current();
                if (parent != nullptr)
                {
                    SelectorList resolved = rule->selectors.Get();
                    ResolveNesting(resolved, *parent);
                    entry.selectors.Assign(static_cast<SelectorList&&>(resolved));
                    entry.resolved = 1;
                }
                const SelectorListHandle ownParent = entry.resolved ? entry.selectors : rule->selectors;
                out.PushBack(static_cast<StyleRule&&>(entry));
                if (!rule->childRules.IsEmpty())
                    FlattenRules(rule->childRules, context, &ownParent, out);
                break;
            }
            case RuleType::Media:
            {
                const EnteredBlock block(context);
                context.media.PushBack(rule);
                FlattenRules(rule->childRules, context, parent, out);
                context.media.RemoveAt(context.media.Count() - 1);
                break;
            }
            case RuleType::Supports:
            {
                const EnteredBlock block(context);
                context.supports.PushBack(rule);
                FlattenRules(rule->childRules, context, parent, out);
                context.supports.RemoveAt(context.supports.Count() - 1);
                break;
            }
            case RuleType::Layer:
            {
                if (!rule->hasBlock)
                    break;
                core::String own;
                if (!rule->At().layerNames.IsEmpty())
                    own = rule->At().layerNames[0];
                else
                    own = AnonymousLayerName(rule.Get());
                const EnteredBlock block(context);
                core::RCPtr<LayerPath> saved = context.layer;
                core::RCPtr<LayerPath> path = core::MakeRCPtr<LayerPath>();
                if (saved)
                {
                    path->name = saved->name;
                    path->name.AppendView(".");
                    path->name.Append(own);
                }
                else
                    path->name = static_cast<core::String&&>(own);
                context.layer = static_cast<core::RCPtr<LayerPath>&&>(path);
                FlattenRules(rule->childRules, context, parent, out);
                context.layer = static_cast<core::RCPtr<LayerPath>&&>(saved);
                break;
            }
            case RuleType::NestedDeclarations:
                if (parent != nullptr)
                {
                    StyleRule entry;
                    entry.rule = rule;
                    entry.context = context.Current();
                    entry.selectors.Share(*parent);
                    entry.resolved = 1;
                    out.PushBack(static_cast<StyleRule&&>(entry));
                }
                break;
            case RuleType::Scope:
            {
                ScopeBoundary boundary;
                boundary.hasStart = rule->At().hasStart;
                SelectorList start = rule->At().startSelectors;
                if (parent != nullptr && rule->At().hasStart)
                    ResolveNesting(start, *parent);
                boundary.startSelectors.Assign(static_cast<SelectorList&&>(start));
                boundary.hasLimit = rule->At().hasLimit;
                SelectorList limit = rule->At().limitSelectors;
                ReplaceNestingWithScopeRoot(limit, 0);
                boundary.limitSelectors.Assign(static_cast<SelectorList&&>(limit));
                const EnteredBlock block(context);
                context.scopes.PushBack(static_cast<ScopeBoundary&&>(boundary));
                FlattenRules(rule->childRules, context, &ScopeRootSelector(), out);
                context.scopes.RemoveAt(context.scopes.Count() - 1);
                break;
            }
            case RuleType::Container:
            {
                const EnteredBlock block(context);
                context.containers.PushBack(rule);
                FlattenRules(rule->childRules, context, parent, out);
                context.containers.RemoveAt(context.containers.Count() - 1);
                break;
            }
            default:
                break;
            }
        }

        void FlattenRules(const RuleRefList& rules, FlattenContext& context, const SelectorListHandle* parent,
                          core::Array<StyleRule>& out)
        {
            for (const RuleRef& rule : rules)
                FlattenRule(rule, context, parent, out);
        }

        // The bucket's map for a key kind (0 id, 1 class, 2 type, 3 attribute); null for keyless.
        core::HashMap<uint64_t, RuleList>* BucketMapOf(RuleBucket& bucket, uint8_t kind) noexcept
        {
            return kind == 0 ? &bucket.byId
                   : kind == 1 ? &bucket.byClass
                   : kind == 2 ? &bucket.byType
                   : kind == 3 ? &bucket.byAttribute
                               : nullptr;
        }

        // Where reference (rule p, selector j) goes in a list kept in (rule, selector) order.
        template <typename Item>
        uint64_t SheetIndexInsertionPoint(const GapList<Item>& list, uint64_t p, uint64_t j) noexcept
        {
            return list.FirstNotBefore([p, j](const Item& item) { return item.rule < p || (item.rule == p && item.selector <= j); });
        }

        // A compound outside every tree context: no nesting or scope, no parts, and at most a
        // pseudo-element that matching never reads.
        bool ReadsOnlyItsElement(const CompoundSelector& c) noexcept
        {
            return c.leadingNesting == 0 && c.implicitScope == 0 && c.slotted.IsEmpty() && c.cue.IsEmpty() &&
                   c.partNames.IsEmpty() && c.pseudoClassesAfterPart.IsEmpty() &&
                   c.pseudoElementAfterPart == PseudoElementKind::None &&
                   static_cast<uint8_t>(c.pseudoElement) <= static_cast<uint8_t>(PseudoElementKind::FirstLetter);
        }

        // The exact name a selector's key is when the selector is nothing but that key: one compound
        // holding only the id, the one class or the type name its key comes from, with no pseudo-element
        // or one that matching never reads; empty otherwise.
        core::StringView DecidingKeyName(const ComplexSelector& selector, uint8_t keyKind) noexcept
        {
            if (selector.compounds.Count() != 1)
                return {};
            const CompoundSelector& c = selector.compounds[0];
            if (!ReadsOnlyItsElement(c) || !c.moreIds.IsEmpty() || !c.attributes.IsEmpty() || !c.pseudoClasses.IsEmpty())
                return {};
            switch (keyKind)
            {
            case 0:
                return c.typeName.IsEmpty() && c.classes.IsEmpty() ? c.id.View() : core::StringView();
            case 1:
                return c.typeName.IsEmpty() && c.id.IsEmpty() && c.classes.Count() == 1 ? c.classes[0].View()
                                                                                         : core::StringView();
            case 2:
                // A name written with capitals matches by the element's namespace too.
                return c.id.IsEmpty() && c.classes.IsEmpty() && c.typeNameAsWritten.IsEmpty() ? c.typeName.View()
                                                                                              : core::StringView();
            default:
                return {};
            }
        }

        void SheetIndexAddReference(GapList<RuleReference>& list, const RuleReference& reference)
        {
            if (list.IsEmpty() || list[list.Count() - 1].rule < reference.rule ||
                (list[list.Count() - 1].rule == reference.rule && list[list.Count() - 1].selector < reference.selector))
                list.PushBack(reference);
            else
                list.Insert(SheetIndexInsertionPoint(list, reference.rule, reference.selector), reference);
        }

        // The first item of a list in number order whose number is low or more.
        template <typename Item, typename NumberOf>
        uint64_t SheetIndexFirstAtLeast(GapList<Item>& list, uint64_t low, NumberOf numberOf) noexcept
        {
            // numberOf hands out the number for writing; reading it through it here writes nothing.
            return list.FirstNotBefore([low, numberOf](const Item& item) { return numberOf(const_cast<Item&>(item)) < low; });
        }

        // Adds delta to the numbers in [low, high) of a list in number order. The caller moves them only
        // where no other number stands (into the gap's, past the last, or into those of entries removed), so
        // the order is kept.
        template <typename Item, typename NumberOf>
        void SheetIndexRenumberRun(GapList<Item>& list, uint64_t low, uint64_t high, int64_t delta,
                                   NumberOf numberOf) noexcept
        {
            const uint64_t count = list.Count();
            if (count == 0 || numberOf(list[count - 1]) < low)
                return;
            uint64_t at = SheetIndexFirstAtLeast(list, low, numberOf);
            // Unsigned wrap-around adds a negative delta.
            const uint32_t step = static_cast<uint32_t>(delta);
            for (; at < count && numberOf(list[at]) < high; ++at)
                numberOf(list[at]) += step;
        }

        uint32_t& ReferenceNumber(RuleReference& reference) noexcept { return reference.rule; }
        uint32_t& PlainNumber(uint32_t& number) noexcept { return number; }

        // Drops the references to entry numbers [first, first + removed); the number dropped. The list is in
        // number order, so the dropped ones are one run.
        uint64_t SheetIndexDropRun(GapList<RuleReference>& list, uint64_t first, uint64_t removed,
                                   SelectorShares& shares)
        {
            const uint64_t count = list.Count();
            const uint64_t low = SheetIndexFirstAtLeast(list, first, ReferenceNumber);
            uint64_t end = low;
            while (end < count && list[end].rule < first + removed)
                ++end;
            const uint64_t dropped = end - low;
            if (dropped == 0)
                return 0;
            for (uint64_t i = low; i < end; ++i)
                if (list[i].share != 0)
                    shares.Release(list[i].share);
            list.Remove(low, dropped);
            return dropped;
        }

        // The list IndexEntry files a selector's reference in, and the map holding it (null for the
        // keyless list); null when the selector is not filed or its key has no list.
        RuleList* SheetIndexListOf(RuleIndex& index, const ComplexSelector& selector,
                                   core::HashMap<uint64_t, RuleList>*& map, uint64_t& key) noexcept
        {
            const CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
            const uint8_t d = static_cast<uint8_t>(last.pseudoElement);
            map = nullptr;
            if (d > 12)
                return nullptr;
            RuleBucket& bucket = index.buckets[d];
            const RuleKey ruleKey = last.RuleKey();
            key = ruleKey.hash;
            map = BucketMapOf(bucket, ruleKey.kind);
            return map == nullptr ? &bucket.keyless : map->Find(ruleKey.hash);
        }

        // Moves count entries from `from` to `to` by their bytes (the ranges may overlap; the source slots
        // are left as stale copies for the caller to construct over). A StyleRule holds only counted
        // pointers, arrays and strings, none of which points into itself, so its bytes are its value:
        // moving entries one at a time through their move assignments made each edit near the front of a
        // large sheet cost a destructor and move call per field of every entry behind it.
        void RelocateStyleRules(StyleRule* entries, uint64_t from, uint64_t to, uint64_t count) noexcept
        {
            __builtin_memmove(static_cast<void*>(entries + to), static_cast<const void*>(entries + from),
                              count * sizeof(StyleRule));
        }

        bool EntryIsContainerDependent(const StyleRule& entry) noexcept
        {
            return !entry.Context().containers.IsEmpty() || DeclarationsUseContainers(entry.rule->declarations);
        }

        const char* const kContainerUnits[] = {"cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"};

        // Sizes each keyed map of an emptied index for the selectors about to be filed in it, before
        // any is. Grown one key at a time, a map of a sheet's hundred thousand class names relinked
        // every node at each doubling, walking the nodes in bucket order: a cache miss per node once
        // the nodes outgrow the cache, so that a sheet of ten times the rules took some twenty times
        // as long to index. The selector count bounds the keys, so a map holds at most its
        // selectors' worth of chain heads (a word and a quarter each) however few keys they share.
        void ReserveKeyedLists(RuleIndex& index, const StyleRuleList& entries)
        {
            constexpr uint8_t kKeyKinds = 4;
            constexpr uint64_t kBuckets = sizeof index.buckets / sizeof index.buckets[0];
            uint64_t selectors[kBuckets][kKeyKinds] = {};
            for (uint64_t p = 0; p < entries.Count(); ++p)
                for (const ComplexSelector& selector : entries[p].Selectors())
                {
                    const CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
                    const uint8_t d = static_cast<uint8_t>(last.pseudoElement);
                    const uint8_t kind = last.RuleKey().kind;
                    if (d < kBuckets && kind < kKeyKinds)
                        ++selectors[d][kind];
                }
            for (uint64_t d = 0; d < kBuckets; ++d)
                for (uint8_t kind = 0; kind < kKeyKinds; ++kind)
                    if (selectors[d][kind] != 0)
                        BucketMapOf(index.buckets[d], kind)->Reserve(selectors[d][kind]);
        }

    }

    void StyleRuleList::CloseFront() noexcept
    {
        if (m_front == 0)
            return;
        const uint64_t count = SlotCount();
        StyleRule* entries = m_entries.Data();
        // The room's entries are empty: their bytes are overwritten, and the stale copies left at the end
        // become empty entries for the resize to destroy.
        RelocateStyleRules(entries, m_front, 0, count);
        for (uint64_t p = count; p < count + m_front; ++p)
            ::new (static_cast<void*>(entries + p)) StyleRule();
        m_entries.Resize(count);
        m_front = 0;
    }

    void StyleRuleList::DropFront(uint64_t n) noexcept
    {
        for (uint64_t p = m_front; p < m_front + n; ++p)
        {
            m_entries[p].~StyleRule();
            ::new (static_cast<void*>(m_entries.Data() + p)) StyleRule();
        }
        m_front += n;
        m_gapAt = m_gapAt > n ? m_gapAt - n : 0;
        // The room is closed once it outgrows the entries left, so it costs at most one move of each.
        if (m_front > 64 && m_front > Count())
            CloseFront();
    }

    void StyleRuleList::MoveGap(uint64_t position, uint64_t& firstMoved, uint64_t& endMoved) noexcept
    {
        firstMoved = 0;
        endMoved = 0;
        const uint64_t size = m_gapSize;
        const uint64_t at = m_gapAt;
        if (size == 0 || position == at)
        {
            // An empty gap moves for nothing.
            m_gapAt = position;
            return;
        }
        StyleRule* slots = Slots();
        if (position < at)
        {
            RelocateStyleRules(slots, position, position + size, at - position);
            firstMoved = position + size;
            endMoved = at + size;
        }
        else
        {
            RelocateStyleRules(slots, at + size, at, position - at);
            firstMoved = at;
            endMoved = position;
        }
        // The new gap's slots hold stale copies of moved entries or the old gap's empty ones: both are
        // overwritten without being destroyed.
        for (uint64_t s = position; s < position + size; ++s)
            ::new (static_cast<void*>(slots + s)) StyleRule();
        m_gapAt = position;
    }

    void StyleRuleList::OpenSlots(uint64_t slot, uint64_t n)
    {
        const uint64_t moved = SlotCount() - slot;
        const uint64_t count = m_entries.Count();
        if (m_entries.Capacity() < count + n)
            m_entries.Reserve(count + n > 2 * count ? count + n : 2 * count);
        for (uint64_t i = 0; i < n; ++i)
            m_entries.PushBack(StyleRule());
        StyleRule* slots = Slots();
        // The empty entries just pushed need no destruction; the new slots' stale copies are constructed over.
        RelocateStyleRules(slots, slot, slot + n, moved);
        for (uint64_t s = slot; s < slot + n; ++s)
            ::new (static_cast<void*>(slots + s)) StyleRule();
    }

    void StyleRuleList::WidenGap(uint64_t n)
    {
        OpenSlots(m_gapAt + m_gapSize, n);
        m_gapSize += n;
    }

    void StyleRuleList::OpenBehindGap(uint64_t position, uint64_t n) { OpenSlots(SlotOf(position), n); }

    void StyleRuleList::RemoveBehindGap(uint64_t position, uint64_t n) noexcept
    {
        const uint64_t slot = SlotOf(position);
        StyleRule* slots = Slots();
        for (uint64_t s = slot; s < slot + n; ++s)
            slots[s].~StyleRule();
        const uint64_t slotCount = SlotCount();
        RelocateStyleRules(slots, slot + n, slot, slotCount - slot - n);
        // The stale copies left at the end become empty entries for the resize to destroy.
        for (uint64_t s = slotCount - n; s < slotCount; ++s)
            ::new (static_cast<void*>(slots + s)) StyleRule();
        m_entries.Resize(m_entries.Count() - n);
    }

    void StyleRuleList::FillGap(StyleRule&& entry) noexcept
    {
        Slots()[m_gapAt] = static_cast<StyleRule&&>(entry);
        ++m_gapAt;
        --m_gapSize;
    }

    void StyleRuleList::EmptyBeforeGap(uint64_t n) noexcept
    {
        StyleRule* slots = Slots();
        for (uint64_t s = m_gapAt - n; s < m_gapAt; ++s)
        {
            slots[s].~StyleRule();
            ::new (static_cast<void*>(slots + s)) StyleRule();
        }
        m_gapAt -= n;
        m_gapSize += n;
    }

    void StyleRuleList::CloseGap() noexcept
    {
        const uint64_t size = m_gapSize;
        if (size != 0)
        {
            const uint64_t behind = m_gapAt + size;
            StyleRule* slots = Slots();
            const uint64_t slotCount = SlotCount();
            RelocateStyleRules(slots, behind, m_gapAt, slotCount - behind);
            // What is left past the moved entries is the gap's empty slots and stale copies.
            for (uint64_t s = slotCount - size; s < slotCount; ++s)
                ::new (static_cast<void*>(slots + s)) StyleRule();
            m_entries.Resize(m_entries.Count() - size);
        }
        m_gapAt = 0;
        m_gapSize = 0;
    }

    uint64_t StyleSheet::EntriesBefore(uint64_t position) noexcept
    {
        const uint64_t known = EntryCountsKnown();
        // The known counts add up to the entries, so the end is as good a start as the front.
        uint64_t at = m_countsCursor <= known ? m_countsCursor : 0;
        uint64_t sum = m_countsCursor <= known ? m_entriesBeforeCursor : 0;
        const uint64_t fromCursor = at < position ? position - at : at - position;
        if (position < fromCursor && position <= known - position)
        {
            at = 0;
            sum = 0;
        }
        else if (known - position < fromCursor)
        {
            at = known;
            sum = styleRules.Count();
        }
        for (; at < position; ++at)
            sum += m_entryCounts[at];
        for (; at > position; --at)
            sum -= m_entryCounts[at - 1];
        m_countsCursor = position;
        m_entriesBeforeCursor = sum;
        return sum;
    }

    void StyleSheet::ClearEntryCounts() noexcept
    {
        m_entryCounts.Clear();
        m_countsCursor = 0;
        m_entriesBeforeCursor = 0;
        m_entriesBehind.Reset();
    }

    namespace
    {
        thread_local SheetReadBufferSizes t_lastSheetReadBuffer;

        // Reads the rules of a whole sheet as the consuming reader reads Tokenize(text), a run of whole
        // top-level rules at a time, through one token buffer that is refilled: a sheet's tokens take
        // about 90 times its text, and writing them all to fresh memory cost more than reading them.
        // A piece ends only behind a "}" that closes a block opened outside every other block, exactly
        // where the reader's own skipping ends a top-level rule, so each piece starts a rule.
        void ReadSheetRulesInPieces(core::StringView text, syntax::RuleSink* sink)
        {
            constexpr uint64_t kPieceTokens = 4096;
            Tokenizer tokenizer(text, false);
            TokenVector piece;
            // About a token for every two bytes, as Tokenize reckons, up to a piece: a small sheet then
            // grows its buffer not at all where it took a doubling for every few tokens.
            const uint64_t startCapacity = text.Length() / 2 + 1 < kPieceTokens ? text.Length() / 2 + 1 : kPieceTokens;
            piece.Reserve(startCapacity);
            SheetReadBufferSizes sizes;
            core::Array<TokenKind> closers;
            bool atEnd = false;
            while (!atEnd)
            {
                piece.Clear();
                // Where the top-level rule being read starts in the piece: the rules before it in the
                // same piece say nothing of how long it runs.
                uint64_t ruleStart = 0;
                for (;;)
                {
                    // A rule of more than two pieces (a whole sheet in one block, a bomb of openers)
                    // grows the buffer towards what the rest of the text likely holds, when that is
                    // more than doubling: each doubling from a piece's size moved every token again.
                    // The guess is a token for every two bytes, as Tokenize reckons, and a quarter
                    // more: a guess a few tokens short of the rule doubled the buffer at its very end,
                    // moving every token once more. The step is at most eight times the tokens held,
                    // so a guess for the whole rest of a large sheet never reserves far more than the
                    // rule has shown it needs, and never more than the rest of the text can hold (a
                    // token takes at least a byte) with the slot the end's token is read into.
                    const uint64_t count = piece.Count();
                    if (count == piece.Capacity() && count - ruleStart >= 2 * kPieceTokens)
                    {
                        const uint64_t left = tokenizer.BytesLeft();
                        const uint64_t likely = count + left / 2 + left / 8 + 1;
                        const uint64_t most = 8 * count;
                        const uint64_t step = likely <= 2 * count ? 2 * count : likely < most ? likely : most;
                        piece.Reserve(step < count + left + 1 ? step : count + left + 1);
                    }
                    if (!tokenizer.NextInto(piece))
                    {
                        atEnd = true;
                        break;
                    }
                    const TokenKind kind = piece[piece.Count() - 1].kind;
                    if (!closers.IsEmpty() && kind == closers[closers.Count() - 1])
                    {
                        closers.RemoveAt(closers.Count() - 1);
                        if (closers.IsEmpty() && kind == TokenKind::CloseBrace && piece.Count() >= kPieceTokens)
                            break;
                    }
                    else if (IsOpeningKind(kind))
                        closers.PushBack(ClosingKindOf(kind));
                    if (closers.IsEmpty() && (kind == TokenKind::CloseBrace || kind == TokenKind::Semicolon))
                        ruleStart = piece.Count();
                }
                if (piece.Capacity() > sizes.largestCapacity)
                    sizes.largestCapacity = piece.Capacity();
                if (!piece.IsEmpty())
                {
                    syntax::TokenReader reader(piece, true);
                    reader.ReadRuleList(sink);
                }
                // A long rule's buffer is not kept for the ordinary rules after it.
                if (!atEnd && piece.Capacity() > 4 * kPieceTokens)
                {
                    piece = TokenVector();
                    piece.Reserve(startCapacity);
                }
            }
            sizes.finalCapacity = piece.Capacity();
            t_lastSheetReadBuffer = sizes;
        }
    }

    SheetReadBufferSizes LastSheetReadBufferSizes() noexcept
    {
        return t_lastSheetReadBuffer;
    }

    const AtRuleRecord& EmptyAtRuleRecord() noexcept
    {
        // Never destroyed: rules may still be read while the process exits.
        static const AtRuleRecord* empty = new AtRuleRecord();
        return *empty;
    }

    const EntryContext& EmptyEntryContext() noexcept
    {
        // Never destroyed, as the empty at-rule record.
        static const EntryContext* empty = new EntryContext();
        return *empty;
    }

    const SelectorListHandle& ScopeRootSelector()
    {
        static const SelectorListHandle root = [] {
            SelectorListHandle handle;
            SelectorList list;
            ParseSelectorText(":where(:scope)", list);
            handle.Assign(static_cast<SelectorList&&>(list));
            return handle;
        }();
        return root;
    }

    bool DeclarationUsesContainers(const Declaration& d) noexcept
    {
        // Lengths first: nearly every name is neither.
        const core::StringView name = d.name.View();
        if ((name.Length() == 9 || name.Length() == 14) && (name.Equals("container-type") || name.Equals("container")))
            return true;
        for (const Token& t : d.value)
            // Every container unit starts "cq".
            if (t.kind == TokenKind::Dimension && t.value.Length() >= 3 && (t.value[0] | 0x20) == 'c' &&
                (t.value[1] | 0x20) == 'q')
                for (const char* unit : kContainerUnits)
                    if (EqualsIgnoringAsciiCase(t.value, unit))
                        return true;
        return false;
    }

    bool DeclarationsUseContainers(const core::Array<Declaration>& declarations) noexcept
    {
        for (const Declaration& d : declarations)
            if (DeclarationUsesContainers(d))
                return true;
        return false;
    }

    namespace
    {
        // Shapes worth sharing: compounds whose every part matching reads is compared below, and
        // pseudo-classes without argument lists or the tree context (:scope, :host, "&").
        bool IsShareablePseudoClass(const PseudoClass& pseudo) noexcept
        {
            return pseudo.selectors.IsEmpty() && pseudo.kind != PseudoClassKind::Scope &&
                   pseudo.kind != PseudoClassKind::Host && pseudo.kind != PseudoClassKind::HostContext &&
                   pseudo.kind != PseudoClassKind::Nesting && pseudo.kind != PseudoClassKind::Has &&
                   pseudo.relativeCombinators.IsEmpty();
        }

        bool IsShareableSelector(const ComplexSelector& selector) noexcept
        {
            if (selector.compounds.IsEmpty() || selector.combinators.Count() + 1 != selector.compounds.Count())
                return false;
            for (const CompoundSelector& c : selector.compounds)
            {
                if (!ReadsOnlyItsElement(c))
                    return false;
                for (const PseudoClass& pseudo : c.pseudoClasses)
                    if (!IsShareablePseudoClass(pseudo))
                        return false;
            }
            return true;
        }

        void MixShape(uint64_t& h, uint64_t value) noexcept
        {
            h = (h ^ value) * 0x100000001B3ull;
            h ^= h >> 29;
        }

        void MixShapeText(uint64_t& h, core::StringView text) noexcept
        {
            MixShape(h, text.Length());
            for (char c : text)
                MixShape(h, static_cast<uint8_t>(c));
        }

        uint64_t HashShape(const ComplexSelector& selector) noexcept
        {
            uint64_t h = 0xCBF29CE484222325ull;
            for (Combinator combinator : selector.combinators)
                MixShape(h, static_cast<uint8_t>(combinator) + 16);
            for (const CompoundSelector& c : selector.compounds)
            {
                MixShape(h, static_cast<uint8_t>(c.pseudoElement) + 32);
                MixShapeText(h, c.typeName.View());
                MixShapeText(h, c.typeNameAsWritten.View());
                MixShapeText(h, c.id.View());
                for (const core::String& id : c.moreIds)
                    MixShapeText(h, id.View());
                for (const core::String& name : c.classes)
                    MixShapeText(h, name.View());
                for (const AttributeSelector& a : c.attributes)
                {
                    MixShapeText(h, a.name.View());
                    MixShape(h, a.op | (a.ignoreCase << 8) | (a.caseSensitive << 16));
                    MixShapeText(h, a.value.View());
                }
                MixShapeText(h, c.pseudoElementName.View());
                for (const PseudoClass& pseudo : c.pseudoClasses)
                {
                    MixShape(h, static_cast<uint8_t>(pseudo.kind) + 64);
                    MixShape(h, static_cast<uint32_t>(pseudo.a));
                    MixShape(h, static_cast<uint32_t>(pseudo.b));
                    // Everything the shape comparison reads: else shapes that differ only in these
                    // (:lang(x1), :lang(x2), ...) all meet under one hash.
                    MixShapeText(h, pseudo.argument.View());
                    MixShapeText(h, pseudo.name.View());
                    for (const core::String& language : pseudo.languages)
                        MixShapeText(h, language.View());
                    for (int32_t level : pseudo.levels)
                        MixShape(h, static_cast<uint32_t>(level));
                }
            }
            return h;
        }

        template <typename T, typename Same>
        bool SameItems(const core::Array<T>& a, const core::Array<T>& b, Same same)
        {
            if (a.Count() != b.Count())
                return false;
            for (uint64_t i = 0; i < a.Count(); ++i)
                if (!same(a[i], b[i]))
                    return false;
            return true;
        }

        bool SameText(const core::String& a, const core::String& b) noexcept { return a.View().Equals(b.View()); }

        // Exactly equal, field by field, for the shareable shapes.
        bool SameShape(const ComplexSelector& x, const ComplexSelector& y)
        {
            if (!SameItems(x.combinators, y.combinators, [](Combinator a, Combinator b) { return a == b; }))
                return false;
            return SameItems(x.compounds, y.compounds, [](const CompoundSelector& a, const CompoundSelector& b) {
                return a.pseudoElement == b.pseudoElement && a.pseudoElementName.View().Equals(b.pseudoElementName.View()) &&
                       SameText(a.typeName, b.typeName) && SameText(a.typeNameAsWritten, b.typeNameAsWritten) &&
                       SameText(a.id, b.id) && SameItems(a.moreIds, b.moreIds, SameText) &&
                       SameItems(a.classes, b.classes, SameText) &&
                       SameItems(a.attributes, b.attributes,
                                 [](const AttributeSelector& p, const AttributeSelector& q) {
                                     return p.op == q.op && p.ignoreCase == q.ignoreCase && p.caseSensitive == q.caseSensitive &&
                                            SameText(p.name, q.name) && SameText(p.value, q.value);
                                 }) &&
                       SameItems(a.pseudoClasses, b.pseudoClasses, [](const PseudoClass& p, const PseudoClass& q) {
                           return p.kind == q.kind && p.a == q.a && p.b == q.b && SameText(p.argument, q.argument) &&
                                  SameText(p.name, q.name) && SameItems(p.languages, q.languages, SameText) &&
                                  SameItems(p.levels, q.levels, [](int32_t m, int32_t n) { return m == n; });
                       });
            });
        }
    }

    uint32_t SelectorShares::Acquire(const SelectorListHandle& list, uint64_t j)
    {
        if (j >= list.Count() || j > UINT32_MAX)
            return 0;
        const ComplexSelector& selector = list[j];
        if (!IsShareableSelector(selector))
            return 0;
        const uint64_t hash = HashShape(selector);
        uint32_t* first = m_byHash.Find(hash);
        if (first != nullptr)
        {
            uint64_t seen = 0;
            for (uint32_t number = *first; number != 0; number = m_shapes[number].nextOfHash, ++seen)
            {
                Shape& shape = m_shapes[number];
                if (SameShape(shape.list[shape.selector], selector))
                {
                    ++shape.users;
                    return number;
                }
            }
            // Shapes that still meet under one hash (made to collide) are not shared past a few, so
            // that indexing a hostile sheet stays linear.
            if (seen >= kShapesPerHash)
                return 0;
        }
        uint32_t number;
        if (!m_free.IsEmpty())
        {
            number = m_free[m_free.Count() - 1];
            m_free.Resize(m_free.Count() - 1);
        }
        else
        {
            if (m_shapes.IsEmpty())
                m_shapes.PushBack(Shape());
            if (m_shapes.Count() > UINT32_MAX - 1)
                return 0;
            number = static_cast<uint32_t>(m_shapes.Count());
            // Room for every number to come back, so that a release never allocates.
            if (m_free.Capacity() < m_shapes.Count())
                m_free.Reserve(m_shapes.Count() * 2);
            m_shapes.PushBack(Shape());
        }
        if (first == nullptr)
        {
            // Filed before the shape is written: running out of memory here leaves the number unused.
            try
            {
                m_byHash.Insert(hash, number);
            }
            catch (...)
            {
                m_free.PushBack(number);
                throw;
            }
            first = m_byHash.Find(hash);
            m_shapes[number].nextOfHash = 0;
        }
        else
            m_shapes[number].nextOfHash = *first;
        *first = number;
        Shape& shape = m_shapes[number];
        shape.list.Share(list);
        shape.selector = static_cast<uint32_t>(j);
        shape.users = 1;
        shape.hash = hash;
        return number;
    }

    void SelectorShares::Release(uint32_t number) noexcept
    {
        if (number == 0 || number >= m_shapes.Count() || m_shapes[number].users == 0)
            return;
        Shape& shape = m_shapes[number];
        if (--shape.users != 0)
            return;
        if (uint32_t* first = m_byHash.Find(shape.hash))
        {
            if (*first == number)
            {
                if (shape.nextOfHash == 0)
                    m_byHash.Remove(shape.hash);
                else
                    *first = shape.nextOfHash;
            }
            else
                for (uint32_t at = *first; at != 0; at = m_shapes[at].nextOfHash)
                    if (m_shapes[at].nextOfHash == number)
                    {
                        m_shapes[at].nextOfHash = shape.nextOfHash;
                        break;
                    }
        }
        shape.nextOfHash = 0;
        shape.list.Clear();
        // Within the room reserved as the number was made.
        m_free.PushBack(number);
    }

    void RuleList::Add(const RuleReference& reference, core::StringView name)
    {
        SheetIndexAddReference(*this, reference);
        if (reference.keyDecides == 0 || keyNameMixed != 0)
            return;
        if (keyName.IsEmpty())
            keyName = core::String(name);
        else if (!keyName.View().Equals(name))
            keyNameMixed = 1;
    }

    namespace
    {
        // The entries of one @scope share its boundary lists, so an entry whose lists are the
        // entry before's has had them walked already: walking them for each entry would take the
        // product of a long boundary list and the rules it holds.
        void AddEntryScopeDependencies(const StyleRule* previous, const StyleRule& entry, SheetIndex& dependencies)
        {
            if (previous != nullptr && previous->SharesContextWith(entry))
                return;
            const core::Array<ScopeBoundary>& scopes = entry.Context().scopes;
            const core::Array<ScopeBoundary>* before = previous != nullptr ? &previous->Context().scopes : nullptr;
            for (uint64_t i = 0; i < scopes.Count(); ++i)
            {
                const ScopeBoundary& scope = scopes[i];
                if (before != nullptr && i < before->Count() &&
                    (*before)[i].startSelectors.SharesWith(scope.startSelectors) &&
                    (*before)[i].limitSelectors.SharesWith(scope.limitSelectors))
                    continue;
                AddScopeDependencies(scope.startSelectors.Get(), dependencies);
                AddScopeDependencies(scope.limitSelectors.Get(), dependencies);
            }
        }
    }

    void StyleSheet::IndexEntry(uint64_t position, bool declarationsUseNoContainers)
    {
        const StyleRule& entry = styleRules[position];
        const uint64_t p = styleRules.SlotOf(position) + index.entryBase;
        if (!entry.Context().media.IsEmpty() || !entry.Context().supports.IsEmpty())
        {
            GapList<uint32_t>& conditional = index.conditionalRules;
            if (conditional.IsEmpty() || conditional[conditional.Count() - 1] < p)
                conditional.PushBack(static_cast<uint32_t>(p));
            else
                conditional.Insert(SheetIndexFirstAtLeast(conditional, p, PlainNumber), static_cast<uint32_t>(p));
        }
        if (declarationsUseNoContainers ? !entry.Context().containers.IsEmpty() : EntryIsContainerDependent(entry))
        {
            ++index.containerEntries;
            index.containerDependent = 1;
        }
        if (!entry.Context().LayerName().IsEmpty())
        {
            ++index.layeredEntries;
            index.hasLayers = 1;
        }
        AddEntryScopeDependencies(position > 0 ? &styleRules[position - 1] : nullptr, entry, index.dependencies);
        const SelectorList& selectors = entry.Selectors();
        for (uint64_t j = 0; j < selectors.Count(); ++j)
        {
            const ComplexSelector& selector = selectors[j];
            AddSelectorDependencies(selector, index.dependencies);
            const CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
            const uint8_t d = static_cast<uint8_t>(last.pseudoElement);
            if (d > 12)
                continue;
            RuleReference reference;
            reference.rule = static_cast<uint32_t>(p);
            reference.selector = static_cast<uint32_t>(j);
            reference.specificity = selector.Specificity();
            selector.AncestorHashes(reference.ancestorHashes);
            RuleBucket& bucket = index.buckets[d];
            ++bucket.count;
            const RuleKey key = last.RuleKey();
            // Scoped entries match through their scopes: neither shortcut applies to them.
            const core::StringView deciding =
                entry.Context().scopes.IsEmpty() ? DecidingKeyName(selector, key.kind) : core::StringView();
            reference.keyDecides = deciding.IsEmpty() ? 0 : 1;
            reference.containers = entry.Context().containers.IsEmpty() ? 0 : 1;
            reference.source = entry.rule.Get();
            if (deciding.IsEmpty() && entry.Context().scopes.IsEmpty())
                reference.share = index.shares.Acquire(entry.resolved ? entry.selectors : entry.rule->selectors, j);
            core::HashMap<uint64_t, RuleList>* map = BucketMapOf(bucket, key.kind);
            if (map == nullptr)
                bucket.keyless.Add(reference, deciding);
            else if (RuleList* list = map->Find(key.hash))
                list->Add(reference, deciding);
            else
            {
                RuleList fresh;
                fresh.Add(reference, deciding);
                map->Insert(key.hash, static_cast<RuleList&&>(fresh));
            }
        }
    }

    void StyleSheet::RebuildImports()
    {
        imports.Clear();
        for (const RuleRef& rule : rules)
            if (rule->type == RuleType::Import)
                imports.PushBack(rule->At().importPrelude);
    }

    void StyleSheet::Reindex()
    {
        index.~RuleIndex();
        new (&index) RuleIndex();
        Reindex(false);
    }

    // Indexes into the index as it stands, which Reindex() has just emptied and Parse has just made:
    // emptying it again there would only clear a few kilobytes of maps and lists that are clear.
    void StyleSheet::Reindex(bool declarationsUseNoContainers)
    {
        ++version;
        RebuildImports();
        styleRules.Clear();
        ClearEntryCounts();
        m_entryCounts.Reserve(rules.Count());
        FlattenContext context;
        core::Array<StyleRule>& entries = styleRules.Appendable();
        m_namespaceRules = 0;
        for (const RuleRef& rule : rules)
        {
            const uint64_t before = entries.Count();
            FlattenRule(rule, context, nullptr, entries);
            m_entryCounts.PushBack(static_cast<uint32_t>(entries.Count() - before));
            m_namespaceRules += rule->IsAtRuleNamed("namespace") ? 1 : 0;
        }
        m_removedSinceDependencies = 0;
        ReserveKeyedLists(index, styleRules);
        for (uint64_t p = 0; p < styleRules.Count(); ++p)
            IndexEntry(p, declarationsUseNoContainers);
    }

    bool StyleSheet::GatherEntryLists(uint64_t firstSlot, uint64_t endSlot, EntryLists& lists)
    {
        uint64_t keys = 0;
        for (const RuleBucket& bucket : index.buckets)
            keys += bucket.byId.Count() + bucket.byClass.Count() + bucket.byType.Count() + bucket.byAttribute.Count() + 1;
        if ((endSlot - firstSlot) * 4 > keys + 64)
            return false;
        const StyleRule* slots = styleRules.Slots();
        for (uint64_t s = firstSlot; s < endSlot; ++s)
            for (const ComplexSelector& selector : slots[s].Selectors())
            {
                core::HashMap<uint64_t, RuleList>* map = nullptr;
                uint64_t key = 0;
                if (RuleList* list = SheetIndexListOf(index, selector, map, key))
                    lists.PushBack(list);
            }
        std::sort(lists.begin(), lists.end());
        uint64_t kept = 0;
        for (uint64_t i = 0; i < lists.Count(); ++i)
            if (kept == 0 || lists[kept - 1] != lists[i])
                lists[kept++] = lists[i];
        lists.Resize(kept);
        return true;
    }

    void StyleSheet::RenumberEntries(uint64_t firstSlot, uint64_t endSlot, int64_t delta, const EntryLists* lists) noexcept
    {
        if (firstSlot == endSlot)
            return;
        const uint64_t moved = endSlot - firstSlot;
        const uint64_t low = static_cast<uint64_t>(static_cast<int64_t>(index.entryBase + firstSlot) - delta);
        const uint64_t high = low + moved;
        SheetIndexRenumberRun(index.conditionalRules, low, high, delta, PlainNumber);
        if (lists != nullptr)
        {
            for (RuleList* list : *lists)
                SheetIndexRenumberRun(*list, low, high, delta, ReferenceNumber);
            return;
        }
        for (RuleBucket& bucket : index.buckets)
        {
            if (bucket.count == 0)
                continue;
            for (core::HashMap<uint64_t, RuleList>* map : {&bucket.byId, &bucket.byClass, &bucket.byType, &bucket.byAttribute})
                for (auto& node : *map)
                    SheetIndexRenumberRun(node.value, low, high, delta, ReferenceNumber);
            SheetIndexRenumberRun(bucket.keyless, low, high, delta, ReferenceNumber);
        }
    }

    void StyleSheet::MoveEntryGap(uint64_t position)
    {
        const uint64_t size = styleRules.GapSize();
        const uint64_t at = styleRules.GapAt();
        uint64_t firstMoved = 0;
        uint64_t endMoved = 0;
        if (size == 0 || position == at)
        {
            // Nothing moves, but the place is still set: an empty gap is widened where it stands.
            styleRules.MoveGap(position, firstMoved, endMoved);
            return;
        }
        const bool down = position > at;
        // Gathered from the entries' present slots before anything moves, so that running out of memory
        // leaves the entries and the index as they were.
        EntryLists lists;
        const bool few = down ? GatherEntryLists(at + size, position + size, lists) : GatherEntryLists(position, at, lists);
        styleRules.MoveGap(position, firstMoved, endMoved);
        RenumberEntries(firstMoved, endMoved, down ? -static_cast<int64_t>(size) : static_cast<int64_t>(size),
                        few ? &lists : nullptr);
    }

    bool StyleSheet::MovesEntriesBehind(uint64_t position, uint64_t removed) noexcept
    {
        // Counted in entries: moving an entry either way renumbers its references, so they cost alike.
        return m_entriesBehind.MovesItemsBehind(styleRules.GapAt(), styleRules.GapSize(), styleRules.Count(), position,
                                                removed);
    }

    void StyleSheet::CloseEntryGap()
    {
        m_entriesBehind.Reset();
        const uint64_t at = styleRules.GapAt();
        const uint64_t size = styleRules.GapSize();
        if (size == 0)
        {
            styleRules.CloseGap();
            return;
        }
        EntryLists lists;
        const bool few = GatherEntryLists(at + size, styleRules.SlotCount(), lists);
        styleRules.CloseGap();
        RenumberEntries(at, styleRules.SlotCount(), -static_cast<int64_t>(size), few ? &lists : nullptr);
    }

    void StyleSheet::WidenEntryGap(uint64_t n)
    {
        const uint64_t behind = styleRules.GapAt() + styleRules.GapSize();
        EntryLists lists;
        const bool few = GatherEntryLists(behind, styleRules.SlotCount(), lists);
        styleRules.WidenGap(n);
        RenumberEntries(behind + n, styleRules.SlotCount(), static_cast<int64_t>(n), few ? &lists : nullptr);
    }

    void StyleSheet::DropEntryReferences(uint64_t firstSlot, uint64_t count)
    {
        const uint64_t low = index.entryBase + firstSlot;
        const StyleRule* slots = styleRules.Slots();
        for (uint64_t s = firstSlot; s < firstSlot + count; ++s)
            for (const ComplexSelector& selector : slots[s].Selectors())
            {
                core::HashMap<uint64_t, RuleList>* map = nullptr;
                uint64_t key = 0;
                RuleList* list = SheetIndexListOf(index, selector, map, key);
                if (list == nullptr)
                    continue;
                const CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
                index.buckets[static_cast<uint8_t>(last.pseudoElement)].count -=
                    SheetIndexDropRun(*list, low, count, index.shares);
                // A fresh index holds no key without references.
                if (list->IsEmpty() && map != nullptr)
                    map->Remove(key);
            }
        GapList<uint32_t>& conditional = index.conditionalRules;
        const uint64_t at = SheetIndexFirstAtLeast(conditional, low, PlainNumber);
        uint64_t past = at;
        while (past < conditional.Count() && conditional[past] < low + count)
            ++past;
        conditional.Remove(at, past - at);
    }

    void StyleSheet::RebuildDependencies()
    {
        index.dependencies.~SheetIndex();
        new (&index.dependencies) SheetIndex();
        m_removedSinceDependencies = 0;
        for (uint64_t p = 0; p < styleRules.Count(); ++p)
        {
            const StyleRule& entry = styleRules[p];
            AddEntryScopeDependencies(p > 0 ? &styleRules[p - 1] : nullptr, entry, index.dependencies);
            for (const ComplexSelector& selector : entry.Selectors())
                AddSelectorDependencies(selector, index.dependencies);
        }
    }

    void StyleSheet::IndexInsertedRule(uint64_t position)
    {
        if (position >= rules.Count() || EntryCountsKnown() + 1 != rules.Count())
        {
            Reindex();
            return;
        }
        if (position + 1 == rules.Count())
        {
            IndexAppendedRules(position);
            return;
        }
        ++version;
        if (rules[position]->type == RuleType::Import)
            RebuildImports();
        m_namespaceRules += rules[position]->IsAtRuleNamed("namespace") ? 1 : 0;
        // The counts do not hold the new rule yet: those from position on are the rules behind it.
        const uint64_t first = EntriesBefore(position);
        core::Array<StyleRule> fresh;
        FlattenContext context;
        FlattenRule(rules[position], context, nullptr, fresh);
        const uint64_t added = fresh.Count();
        m_entryCounts.Insert(position, static_cast<uint32_t>(added));
        if (added == 0)
            return;
        // Numbers stay below 2^31 however the gap grows; past that the sheet is numbered afresh.
        const uint64_t count = styleRules.Count();
        const uint64_t room = added + (count / 32 > 16 ? count / 32 : 16);
        if (index.entryBase + styleRules.SlotCount() + room >= (uint64_t(1) << 31))
        {
            Reindex();
            return;
        }
        if (MovesEntriesBehind(first, 0))
        {
            // Far behind the gap: the entries behind the new ones move up instead, and the gap stays where the
            // edits nearer it want it.
            const uint64_t slot = styleRules.SlotOf(first);
            EntryLists lists;
            const bool few = GatherEntryLists(slot, styleRules.SlotCount(), lists);
            styleRules.OpenBehindGap(first, added);
            RenumberEntries(slot + added, styleRules.SlotCount(), static_cast<int64_t>(added), few ? &lists : nullptr);
            for (uint64_t i = 0; i < added; ++i)
                styleRules[first + i] = static_cast<StyleRule&&>(fresh[i]);
        }
        else
        {
            // The new entries take the gap's slots at first; it is widened by more than they need when short,
            // so that the next inserts nearby move nothing.
            MoveEntryGap(first);
            if (styleRules.GapSize() < added)
                WidenEntryGap(room);
            for (uint64_t i = 0; i < added; ++i)
                styleRules.FillGap(static_cast<StyleRule&&>(fresh[i]));
        }
        for (uint64_t p = first; p < first + added; ++p)
            IndexEntry(p);
    }

    void StyleSheet::IndexRemovedRule(uint64_t position, const Rule* removedRule)
    {
        if (position > rules.Count() || EntryCountsKnown() != rules.Count() + 1)
        {
            Reindex();
            return;
        }
        ++version;
        if (imports.Count() != 0)
            RebuildImports();
        // Counted again only in a sheet that holds any, and only when the caller does not say what it removed.
        if (removedRule != nullptr)
            m_namespaceRules -= m_namespaceRules != 0 && removedRule->IsAtRuleNamed("namespace") ? 1 : 0;
        else if (m_namespaceRules != 0)
        {
            m_namespaceRules = 0;
            for (const RuleRef& rule : rules)
                m_namespaceRules += rule->IsAtRuleNamed("namespace") ? 1 : 0;
        }
        const uint64_t first = EntriesBefore(position);
        const uint64_t removed = m_entryCounts[position];
        // The counts before position, which the sum just read up to, are unchanged.
        m_entryCounts.Remove(position, 1);
        if (removed == 0)
            return;
        for (uint64_t p = first; p < first + removed; ++p)
        {
            const StyleRule& entry = styleRules[p];
            if (!entry.Context().LayerName().IsEmpty())
                --index.layeredEntries;
            if (EntryIsContainerDependent(entry))
                --index.containerEntries;
        }
        index.hasLayers = index.layeredEntries != 0 ? 1 : 0;
        index.containerDependent = index.containerEntries != 0 ? 1 : 0;
        const uint64_t gapAt = styleRules.GapAt();
        const bool gapless = styleRules.GapSize() == 0;
        if (((first == 0 && (gapless || gapAt >= removed)) ||
             (first + removed == styleRules.Count() && (gapless || gapAt <= first))) &&
            index.entryBase + removed + styleRules.SlotCount() < (uint64_t(1) << 31))
            RemoveEndEntries(first, removed);
        else if (MovesEntriesBehind(first, removed))
        {
            // Far behind the gap: the entries behind the removed ones close over them instead.
            const uint64_t slot = styleRules.SlotOf(first);
            EntryLists lists;
            const bool few = GatherEntryLists(slot + removed, styleRules.SlotCount(), lists);
            // The lists gathered stay valid: each holds a reference of an entry behind, so none is emptied and
            // removed, and a key removed takes only its own node.
            DropEntryReferences(slot, removed);
            styleRules.RemoveBehindGap(first, removed);
            RenumberEntries(slot, styleRules.SlotCount(), -static_cast<int64_t>(removed), few ? &lists : nullptr);
        }
        else
        {
            // The gap is brought to stand just behind the removed entries, which then join it: no other
            // entry changes its slot, and none of its references is touched.
            MoveEntryGap(first + removed);
            DropEntryReferences(first, removed);
            styleRules.EmptyBeforeGap(removed);
            // Closed once it outgrows the entries, so it costs at most one move of each.
            if (styleRules.GapSize() > styleRules.Count() + 64)
                CloseEntryGap();
        }
        // The dependency index only adds; rebuilt once the removed entries outnumber the rest by a small
        // allowance (a few stale features only restyle more), so that removing every rule one at a time
        // stays linear and a small sheet whose rules come and go is not rebuilt every few edits. An
        // emptied sheet keeps nothing.
        constexpr uint64_t kStaleEntryAllowance = 64;
        m_removedSinceDependencies += removed;
        if (m_removedSinceDependencies > styleRules.Count() + kStaleEntryAllowance || styleRules.IsEmpty())
            RebuildDependencies();
    }

    void StyleSheet::RemoveEndEntries(uint64_t first, uint64_t removed)
    {
        // No entry is renumbered (those behind the first keep their numbers as the base rises, and none is
        // behind the last), so only the lists that file the removed entries are touched.
        const uint64_t base = index.entryBase;
        DropEntryReferences(styleRules.SlotOf(first), removed);
        if (first == 0)
        {
            styleRules.DropFront(removed);
            // An emptied sheet holds no reference, so numbering starts again.
            if (styleRules.IsEmpty())
            {
                styleRules.Clear();
                index.entryBase = 0;
            }
            else
                index.entryBase = static_cast<uint32_t>(base + removed);
            return;
        }
        core::Array<StyleRule>& entries = styleRules.Appendable();
        entries.Resize(entries.Count() - removed);
        // The gap may be all that is left.
        if (styleRules.IsEmpty())
        {
            styleRules.Clear();
            index.entryBase = 0;
            return;
        }
        // An empty gap may have stood among the removed entries (a fill that used it up leaves it behind
        // the new ones): it comes back to the end, past which no slot is.
        if (styleRules.GapAt() > styleRules.Count())
        {
            uint64_t firstMoved = 0;
            uint64_t endMoved = 0;
            styleRules.MoveGap(styleRules.Count(), firstMoved, endMoved);
        }
    }

    void StyleSheet::IndexChangedDeclarations(const Rule* rule, bool usedContainers)
    {
        ++version;
        if (rule == nullptr || DeclarationsUseContainers(rule->declarations) == usedContainers)
            return;
        // Only entries without container conditions of their own change their dependence.
        for (const StyleRule& entry : styleRules)
        {
            if (entry.rule.Get() != rule || !entry.Context().containers.IsEmpty())
                continue;
            if (usedContainers)
                --index.containerEntries;
            else
                ++index.containerEntries;
        }
        index.containerDependent = index.containerEntries != 0 ? 1 : 0;
    }

    void StyleSheet::IndexAppendedRules(uint64_t first)
    {
        // Flattening is made of the top-level rules' flattenings in order, each from the top-level
        // context, and indexing of the entries' in order: so appended rules only add at the ends.
        ++version;
        const uint64_t firstEntry = styleRules.Count();
        for (uint64_t i = first; i < rules.Count(); ++i)
            if (rules[i]->type == RuleType::Import)
                imports.PushBack(rules[i]->At().importPrelude);
        const bool countsKnown = EntryCountsKnown() == first;
        // With no counts (a sheet moved from among them) the place of the last edit is forgotten too.
        if (!countsKnown || first == 0)
            ClearEntryCounts();
        for (uint64_t i = first; i < rules.Count(); ++i)
            m_namespaceRules += rules[i]->IsAtRuleNamed("namespace") ? 1 : 0;
        FlattenContext context;
        core::Array<StyleRule>& entries = styleRules.Appendable();
        // Flattening reads the rules and writes only the entries, so the rules are walked in place.
        for (uint64_t i = first; i < rules.Count(); ++i)
        {
            const uint64_t before = entries.Count();
            FlattenRule(rules[i], context, nullptr, entries);
            if (countsKnown)
                m_entryCounts.PushBack(static_cast<uint32_t>(entries.Count() - before));
        }
        for (uint64_t p = firstEntry; p < styleRules.Count(); ++p)
            IndexEntry(p);
    }

    StyleSheet StyleSheet::Parse(core::StringView text)
    {
        StyleSheet sheet;
        core::Array<Declaration> pending;
        StatementReader reader(sheet.rules, pending, 0);
        reader.importsAllowed = 1;
        uint8_t containerUse = 0;
        reader.containerUse = &containerUse;
        ReadSheetRulesInPieces(text, &reader);
        sheet.Reindex(containerUse == 0);
        return sheet;
    }

    uint8_t InsertRuleText(RuleRefList& rules, core::StringView text, uint64_t index, uint8_t context,
                           bool namespacesPossible)
    {
        if (index > rules.Count())
            return 2;
        TokenVector tokens = Tokenize(text);
        const ParsedRule single = ClassifyRuleTokens(tokens);
        if (single.status != 0)
            return 1;
        if (context == 2 && single.kind == 0 && !IsNestableAtRule(single.name, single.hasBlock != 0))
            return 3;
        core::Array<Declaration> pending;
        RuleRef rule;
        uint64_t read = 0;
        if (context >= 2)
        {
            StatementReader reader(rule, read, pending, 1);
            reader.nested = 1;
            reader.inScope = context == 3 ? 1 : 0;
            syntax::ReadRulesConsuming(tokens, &reader);
            reader.FlushDeclarations();
        }
        else
        {
            StatementReader reader(rule, read, pending, 0);
            reader.importsAllowed = 1;
            syntax::ReadRulesConsuming(tokens, &reader);
        }
        if (read != 1)
            return 1;
        const bool isImport = rule->type == RuleType::Import;
        const bool isNamespace = rule->IsAtRuleNamed("namespace");
        if (context != 0 && (isImport || isNamespace))
            return 3;
        auto statementLayer = [](const Rule& r) { return r.type == RuleType::Layer && !r.hasBlock; };
        // Only an @import or @namespace asks about the rules before it, so appending any other rule
        // looks at none.
        for (uint64_t i = isImport || isNamespace ? 0 : index; i < rules.Count(); ++i)
        {
            const Rule& existing = *rules[i];
            const bool existingImport = existing.type == RuleType::Import;
            const bool existingNamespace = existing.IsAtRuleNamed("namespace");
            if (i < index)
            {
                if (isImport && !(existingImport || statementLayer(existing)))
                    return 3;
                if (isNamespace && !(existingImport || statementLayer(existing) || existingNamespace))
                    return 3;
            }
            else
            {
                if (existingImport && !(isImport || statementLayer(*rule)))
                    return 3;
                if (existingNamespace && !isImport && !isNamespace)
                    return 3;
                // An @import cannot stand behind another rule but a statement @layer (the parser
                // drops it there), but an @namespace can, so only an insertion that an @namespace
                // behind it would not refuse, or one into rules that hold no @namespace, stops at the
                // first such rule: inserting near the front of a long sheet then reads a rule or two.
                if ((isImport || isNamespace || !namespacesPossible) && !existingImport && !existingNamespace &&
                    !statementLayer(existing))
                    break;
            }
        }
        if (isNamespace)
            for (const RuleRef& existing : rules)
                if (existing->type != RuleType::Import && !existing->IsAtRuleNamed("namespace"))
                    return 4;
        rules.Insert(index, rule);
        return 0;
    }

    uint8_t DeleteRuleAt(RuleRefList& rules, uint64_t index)
    {
        if (index >= rules.Count())
            return 2;
        if (rules[index]->IsAtRuleNamed("namespace"))
            for (const RuleRef& existing : rules)
                if (existing->type != RuleType::Import && !existing->IsAtRuleNamed("namespace"))
                    return 4;
        // Held until the list is whole again, so that the rule's release sees no half-moved list.
        const RuleRef removed = rules[index];
        rules.RemoveAt(index);
        return 0;
    }

    namespace
    {
        // A name that reads as one identifier token with itself as the value: lower-case letters,
        // digits, "-" and "_", starting as an identifier does.
        bool IsPlainDeclarationName(core::StringView name) noexcept
        {
            if (name.IsEmpty())
                return false;
            const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
            uint64_t i = 0;
            if (name[0] == '-')
            {
                if (name.Length() < 3 || !(letter(name[1]) || name[1] == '-'))
                    return false;
                i = 2;
            }
            else if (!letter(name[0]))
                return false;
            for (; i < name.Length(); ++i)
                if (!letter(name[i]) && name[i] != '-' && !(name[i] >= '0' && name[i] <= '9'))
                    return false;
            return true;
        }

        // Tokens that the declaration reader passes through as they are: no ";", braces, brackets, "!",
        // bad or odd tokens, and parentheses closed in order, not deep.
        bool ArePlainValueTokens(const TokenVector& tokens) noexcept
        {
            uint32_t depth = 0;
            bool any = false;
            for (const Token& token : tokens)
            {
                switch (token.kind)
                {
                case TokenKind::Ident:
                case TokenKind::Number:
                case TokenKind::Percentage:
                case TokenKind::Dimension:
                case TokenKind::Hash:
                case TokenKind::String:
                case TokenKind::Comma:
                case TokenKind::Colon:
                    any = true;
                    break;
                case TokenKind::Whitespace:
                    break;
                case TokenKind::Delim:
                    if (token.IsDelim('!'))
                        return false;
                    any = true;
                    break;
                case TokenKind::Function:
                case TokenKind::OpenParen:
                    if (++depth > 16)
                        return false;
                    any = true;
                    break;
                case TokenKind::CloseParen:
                    if (depth == 0)
                        return false;
                    --depth;
                    break;
                default:
                    return false;
                }
            }
            return any && depth == 0;
        }
    }

    bool ParseSingleDeclaration(core::StringView name, core::StringView value, Declaration& out)
    {
        if (IsPlainDeclarationName(name))
        {
            // "name: " ends in whitespace, so the value's tokens are those it has alone.
            TokenVector tokens = Tokenize(value);
            // The name may come out as another (an alias), which the block's reading would not match.
            if (ArePlainValueTokens(tokens))
                return MakeDeclaration(core::String(name), static_cast<TokenVector&&>(tokens), 0, out) &&
                       out.name.View() == name;
        }
        core::String text(name);
        text.AppendView(": ");
        text.AppendView(value);
        core::Array<Declaration> parsed = ParseDeclarationBlock(text.View());
        if (parsed.Count() != 1 || parsed[0].important != 0 || parsed[0].name.View() != name)
            return false;
        out = static_cast<Declaration&&>(parsed[0]);
        return true;
    }

    core::Array<Declaration> ParseDeclarationBlock(core::StringView text)
    {
        core::Array<Declaration> declarations;
        DeclarationMaker maker(declarations);
        // The tokens are this call's own, so the reader moves each declaration's name and value out of them,
        // as the sheet reader does with its buffer, instead of copying them.
        TokenVector tokens = Tokenize(text);
        syntax::TokenReader reader(tokens, true);
        reader.ReadDeclarationList(&maker);
        return declarations;
    }
}
