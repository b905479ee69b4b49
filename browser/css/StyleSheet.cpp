#include "browser/css/StyleSheet.h"

#include "browser/css/CssText.h"

#include "core/Format.h"

#include <new>

namespace browser::css
{
    namespace
    {
        class StatementReader final : public syntax::RuleSink, public syntax::DeclarationSink
        {
        public:
            StatementReader(core::Array<RuleRef>& target, core::Array<Declaration>& pending, uint32_t depth) noexcept
                : m_target(&target), m_pending(&pending), m_depth(depth)
            {
            }

            uint8_t importsAllowed = 0;
            uint8_t nested = 0;
            uint8_t inScope = 0;
            core::Array<Declaration>* ownerDeclarations = nullptr;
            uint8_t ruleSeen = 0;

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
                m_target->PushBack(static_cast<RuleRef&&>(rule));
                ruleSeen = 1;
            }

            void OnDeclaration(const core::String& name, TokenVector& value, bool important) override
            {
                Declaration declaration;
                // The reader refills its buffer before the next declaration: its tokens may move.
                if (MakeDeclaration(core::String(name), static_cast<TokenVector&&>(value), important ? 1 : 0, declaration))
                    m_pending->PushBack(static_cast<Declaration&&>(declaration));
            }

            void FlushDeclarations()
            {
                if (m_pending->IsEmpty())
                    return;
                core::Array<Declaration> run = static_cast<core::Array<Declaration>&&>(*m_pending);
                m_pending->Clear();
                if (ownerDeclarations == nullptr || ruleSeen)
                {
                    RuleRef rule = core::MakeRCPtr<Rule>();
                    rule->type = RuleType::NestedDeclarations;
                    rule->nested = 1;
                    rule->declarations = static_cast<core::Array<Declaration>&&>(run);
                    m_target->PushBack(static_cast<RuleRef&&>(rule));
                }
                else
                    *ownerDeclarations = static_cast<core::Array<Declaration>&&>(run);
                ruleSeen = 1;
            }

        private:
            // A reader for a block one level deeper; null when the nesting limit is reached.
            bool CanNest() const noexcept { return m_depth < kMaxNestingDepth; }

            void ReadNestedBlock(syntax::RuleBlock& block, core::Array<RuleRef>& target, uint8_t childInScope,
                                 core::Array<Declaration>* owner)
            {
                m_pending->Clear();
                StatementReader reader(target, *m_pending, m_depth + 1);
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
                RuleRef rule = core::MakeRCPtr<Rule>();
                rule->type = RuleType::StyleRule;
                SelectorParser parser(tokens, prelude.preludeFirst, prelude.preludeLast);
                SelectorList selectors;
                if (!parser.ParseList(selectors, inScope ? 2 : (nested ? 1 : 0)))
                    return nullptr;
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
                    if (!ParseScopeBoundary(values[i], startMode, rule->startSelectors))
                        return nullptr;
                    rule->hasStart = 1;
                    ++i;
                    skip();
                }
                if (i < values.Count())
                {
                    if (!values[i].IsPreserved(TokenKind::Ident) || !values[i].token.MatchesIdent("to"))
                        return nullptr;
                    ++i;
                    skip();
                    if (i >= values.Count() || !ParseScopeBoundary(values[i], 2, rule->limitSelectors))
                        return nullptr;
                    rule->hasLimit = 1;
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
                        block->ReadContents(nullptr, &reader);
                    }
                }
                return rule;
            }

            core::Array<RuleRef>* m_target;
            core::Array<Declaration>* m_pending;
            uint32_t m_depth;
        };

        // ---- flattening ----

        struct FlattenContext
        {
            core::Array<MediaQueryList> media;
            core::Array<SupportsCondition> supports;
            core::String layer;
            core::Array<ScopeBoundary> scopes;
            core::Array<RuleRef> containers;
        };

        void FillEntryContext(StyleRule& entry, const FlattenContext& context)
        {
            entry.media = context.media;
            entry.supports = context.supports;
            entry.layerName = context.layer;
            entry.scopes = context.scopes;
            entry.containers = context.containers;
        }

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

        void FlattenRules(const core::Array<RuleRef>& rules, FlattenContext& context, const SelectorListHandle* parent,
                          StyleSheet& sheet)
        {
            for (const RuleRef& rule : rules)
            {
                switch (rule->type)
                {
                case RuleType::StyleRule:
                {
                    StyleRule entry;
                    entry.rule = rule;
                    FillEntryContext(entry, context);
                    if (parent != nullptr)
                    {
                        SelectorList resolved = rule->selectors.Get();
                        ResolveNesting(resolved, *parent);
                        entry.selectors.Assign(static_cast<SelectorList&&>(resolved));
                        entry.resolved = 1;
                    }
                    const SelectorListHandle ownParent = entry.resolved ? entry.selectors : rule->selectors;
                    sheet.styleRules.PushBack(static_cast<StyleRule&&>(entry));
                    if (!rule->childRules.IsEmpty())
                        FlattenRules(rule->childRules, context, &ownParent, sheet);
                    break;
                }
                case RuleType::Media:
                    context.media.PushBack(rule->media);
                    FlattenRules(rule->childRules, context, parent, sheet);
                    context.media.RemoveAt(context.media.Count() - 1);
                    break;
                case RuleType::Supports:
                    context.supports.PushBack(rule->supports);
                    FlattenRules(rule->childRules, context, parent, sheet);
                    context.supports.RemoveAt(context.supports.Count() - 1);
                    break;
                case RuleType::Layer:
                {
                    if (!rule->hasBlock)
                        break;
                    core::String own;
                    if (!rule->layerNames.IsEmpty())
                        own = rule->layerNames[0];
                    else
                        own = AnonymousLayerName(rule.Get());
                    const core::String saved = context.layer;
                    if (context.layer.IsEmpty())
                        context.layer = own;
                    else
                    {
                        context.layer.AppendView(".");
                        context.layer.Append(own);
                    }
                    FlattenRules(rule->childRules, context, parent, sheet);
                    context.layer = saved;
                    break;
                }
                case RuleType::NestedDeclarations:
                    if (parent != nullptr)
                    {
                        StyleRule entry;
                        entry.rule = rule;
                        FillEntryContext(entry, context);
                        entry.selectors.Share(*parent);
                        entry.resolved = 1;
                        sheet.styleRules.PushBack(static_cast<StyleRule&&>(entry));
                    }
                    break;
                case RuleType::Scope:
                {
                    ScopeBoundary boundary;
                    boundary.hasStart = rule->hasStart;
                    boundary.startSelectors = rule->startSelectors;
                    if (parent != nullptr && rule->hasStart)
                        ResolveNesting(boundary.startSelectors, *parent);
                    boundary.hasLimit = rule->hasLimit;
                    boundary.limitSelectors = rule->limitSelectors;
                    ReplaceNestingWithScopeRoot(boundary.limitSelectors, 0);
                    context.scopes.PushBack(static_cast<ScopeBoundary&&>(boundary));
                    FlattenRules(rule->childRules, context, &ScopeRootSelector(), sheet);
                    context.scopes.RemoveAt(context.scopes.Count() - 1);
                    break;
                }
                case RuleType::Container:
                    context.containers.PushBack(rule);
                    FlattenRules(rule->childRules, context, parent, sheet);
                    context.containers.RemoveAt(context.containers.Count() - 1);
                    break;
                default:
                    break;
                }
            }
        }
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

    bool DeclarationsUseContainers(const core::Array<Declaration>& declarations) noexcept
    {
        static const char* const units[] = {"cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"};
        for (const Declaration& d : declarations)
        {
            if (d.name.View().Equals("container-type") || d.name.View().Equals("container"))
                return true;
            for (const Token& t : d.value)
                if (t.kind == TokenKind::Dimension)
                    for (const char* unit : units)
                        if (EqualsIgnoringAsciiCase(t.value, unit))
                            return true;
        }
        return false;
    }

    void StyleSheet::IndexEntry(uint64_t p)
    {
        const StyleRule& entry = styleRules[p];
        if (!entry.media.IsEmpty() || !entry.supports.IsEmpty())
            index.conditionalRules.PushBack(static_cast<uint32_t>(p));
        if (!index.containerDependent &&
            (!entry.containers.IsEmpty() || DeclarationsUseContainers(entry.rule->declarations)))
            index.containerDependent = 1;
        if (!entry.layerName.IsEmpty())
            index.hasLayers = 1;
        for (const ScopeBoundary& scope : entry.scopes)
        {
            AddScopeDependencies(scope.startSelectors, index.dependencies);
            AddScopeDependencies(scope.limitSelectors, index.dependencies);
        }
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
            core::HashMap<uint64_t, core::Array<RuleReference>>* map =
                key.kind == 0 ? &bucket.byId
                : key.kind == 1 ? &bucket.byClass
                : key.kind == 2 ? &bucket.byType
                : key.kind == 3 ? &bucket.byAttribute
                                : nullptr;
            if (map == nullptr)
                bucket.keyless.PushBack(reference);
            else if (core::Array<RuleReference>* list = map->Find(key.hash))
                list->PushBack(reference);
            else
            {
                core::Array<RuleReference> fresh;
                fresh.PushBack(reference);
                map->Insert(key.hash, static_cast<core::Array<RuleReference>&&>(fresh));
            }
        }
    }

    void StyleSheet::Reindex()
    {
        ++version;
        imports.Clear();
        styleRules.Clear();
        for (const RuleRef& rule : rules)
            if (rule->type == RuleType::Import)
                imports.PushBack(rule->importPrelude);
        FlattenContext context;
        FlattenRules(rules, context, nullptr, *this);
        index.~RuleIndex();
        new (&index) RuleIndex();
        for (uint64_t p = 0; p < styleRules.Count(); ++p)
            IndexEntry(p);
    }

    void StyleSheet::IndexAppendedRules(uint64_t first)
    {
        // Flattening is made of the top-level rules' flattenings in order, each from the top-level
        // context, and indexing of the entries' in order: so appended rules only add at the ends.
        ++version;
        const uint64_t firstEntry = styleRules.Count();
        core::Array<RuleRef> appended;
        for (uint64_t i = first; i < rules.Count(); ++i)
        {
            if (rules[i]->type == RuleType::Import)
                imports.PushBack(rules[i]->importPrelude);
            appended.PushBack(rules[i]);
        }
        FlattenContext context;
        FlattenRules(appended, context, nullptr, *this);
        for (uint64_t p = firstEntry; p < styleRules.Count(); ++p)
            IndexEntry(p);
    }

    StyleSheet StyleSheet::Parse(core::StringView text)
    {
        StyleSheet sheet;
        const TokenVector tokens = Tokenize(text);
        core::Array<Declaration> pending;
        StatementReader reader(sheet.rules, pending, 0);
        reader.importsAllowed = 1;
        syntax::ReadRules(tokens, &reader);
        sheet.Reindex();
        return sheet;
    }

    uint8_t InsertRuleText(core::Array<RuleRef>& rules, core::StringView text, uint64_t index, uint8_t context)
    {
        if (index > rules.Count())
            return 2;
        const ParsedRule single = ParseRule(text);
        if (single.status != 0)
            return 1;
        if (context == 2 && single.kind == 0 && !IsNestableAtRule(single.name, single.hasBlock != 0))
            return 3;
        const TokenVector tokens = Tokenize(text);
        core::Array<Declaration> pending;
        core::Array<RuleRef> scratch;
        if (context >= 2)
        {
            StatementReader reader(scratch, pending, 1);
            reader.nested = 1;
            reader.inScope = context == 3 ? 1 : 0;
            syntax::ReadRules(tokens, &reader);
            reader.FlushDeclarations();
        }
        else
        {
            StatementReader reader(scratch, pending, 0);
            reader.importsAllowed = 1;
            syntax::ReadRules(tokens, &reader);
        }
        if (scratch.Count() != 1)
            return 1;
        RuleRef rule = scratch[0];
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
            }
        }
        if (isNamespace)
            for (const RuleRef& existing : rules)
                if (existing->type != RuleType::Import && !existing->IsAtRuleNamed("namespace"))
                    return 4;
        rules.Insert(index, static_cast<RuleRef&&>(rule));
        return 0;
    }

    uint8_t DeleteRuleAt(core::Array<RuleRef>& rules, uint64_t index)
    {
        if (index >= rules.Count())
            return 2;
        if (rules[index]->IsAtRuleNamed("namespace"))
            for (const RuleRef& existing : rules)
                if (existing->type != RuleType::Import && !existing->IsAtRuleNamed("namespace"))
                    return 4;
        rules.RemoveAt(index);
        return 0;
    }

    core::Array<Declaration> ParseDeclarationBlock(core::StringView text)
    {
        core::Array<Declaration> declarations;
        DeclarationMaker maker(declarations);
        syntax::ReadDeclarations(Tokenize(text), &maker);
        return declarations;
    }
}
