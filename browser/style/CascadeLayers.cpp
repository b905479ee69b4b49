/*
 * Builds the ordered list of cascade layer names from rule lists, and decides how far one snapshot
 * of the style sheets differs from the next. A recursive walk adds each layer name at its first
 * appearance and goes into imported sheets through a callback. The comparison works on snapshots
 * of raw sheet pointers, versions and layer names: it either refuses, or reports the shadow scopes
 * and document sheets that changed. Old snapshots do not keep their sheets alive, so a pointer
 * found only there is checked against the current sheets before it is read. The remaining
 * functions manage loaded sheet entries and gather query containers from a styled tree.
 */
#include "browser/style/CascadeLayers.h"

#include "browser/page/PageRecords.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/StyleResolver.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Element.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/StyledNode.h"
#include "core/Format.h"

namespace browser
{
    namespace
    {
        // Prefix "base" and name "reset" give "base.reset"; with an empty prefix the name comes
        // back alone, without a leading dot.
        core::String JoinLayerPrefix(core::StringView prefix, core::StringView name)
        {
            if (prefix.IsEmpty())
                return core::String(name);
            return core::FormatToString("{0}.{1}", prefix, name);
        }

        // The layer walk over one rule list, with a set that finds names already in the order
        // without a scan of the whole list per name.
        class LayerNameWalk
        {
        public:
            // Seeds the known set from the names already in the order, so several walks can append
            // to one list and an earlier name keeps its place. The environment, resolver and order
            // are held by reference and must outlive the walk.
            LayerNameWalk(const css::MediaEnvironment& environment, const style::StyleResolver& resolver,
                          const LayerImportWalk* walkImports, core::Array<core::String>& order)
                : m_environment(environment), m_resolver(resolver), m_walkImports(walkImports), m_order(order)
            {
                for (const core::String& name : order)
                    m_known.TryInsert(name);
            }

            // Depth first in rule order, because a layer's position is set by where its name first
            // appears. For "@layer a, b;" followed by "@layer a { @layer c {} }" the order becomes
            // a, b, a.c. The prefix is only a view, so its text has to stay alive until the call
            // returns.
            void Walk(const css::RuleRefList& rules, core::StringView prefix)
            {
                for (const css::RuleRef& ref : rules)
                {
                    const css::Rule* rule = ref.Get();
                    if (rule == nullptr)
                        continue;
                    switch (rule->type)
                    {
                    // These rules add nothing to the prefix, and a container's condition is not
                    // evaluated here: layers inside it are listed whatever the container's size.
                    case css::RuleType::StyleRule:
                    case css::RuleType::Scope:
                    case css::RuleType::Container:
                        Walk(rule->childRules, prefix);
                        break;
                    case css::RuleType::Import:
                    {
                        // Without a layer on the import this is the prefix itself, so the imported
                        // rules continue in the enclosing layer.
                        const core::String name = ImportLayerName(prefix, rule);
                        // Added before the media test, so an import whose media does not match
                        // still fixes its layer's place in the order.
                        if (rule->At().importPrelude.hasLayer)
                            Add(name);
                        // Both tests are needed: the pointer is null when no walk was set, and the
                        // function it points to may itself be empty.
                        if (rule->At().importPrelude.media.Matches(&m_environment) && m_walkImports != nullptr &&
                            *m_walkImports)
                            (*m_walkImports)(rule, name.View());
                        break;
                    }
                    case css::RuleType::Media:
                        if (rule->At().media.Matches(&m_environment))
                            Walk(rule->childRules, prefix);
                        break;
                    case css::RuleType::Supports:
                        if (style::EvaluateSupports(m_resolver, rule->At().supports))
                            Walk(rule->childRules, prefix);
                        break;
                    case css::RuleType::Layer:
                        if (rule->hasBlock)
                        {
                            // A block uses just the first name in its list; one without a name
                            // gets a name made from the rule itself.
                            const core::String own =
                                rule->At().layerNames.IsEmpty() ? css::AnonymousLayerName(rule) : rule->At().layerNames[0];
                            const core::String full = JoinLayerPrefix(prefix, own.View());
                            // The parent goes in before its children are walked, so "a" precedes
                            // "a.b" in the list.
                            Add(full);
                            Walk(rule->childRules, full.View());
                        }
                        else
                        {
                            // The statement form has no rules to walk; it only reserves places, in
                            // the order written.
                            for (const core::String& name : rule->At().layerNames)
                                Add(JoinLayerPrefix(prefix, name.View()));
                        }
                        break;
                    default:
                        break;
                    }
                }
            }

            // Separate from the constructor because a callback that calls back into this walk can
            // only be built once the walk exists. The pointer is kept, so the function must live
            // as long as the walking does.
            void SetImportWalk(const LayerImportWalk* walkImports) noexcept { m_walkImports = walkImports; }

        private:
            // Later appearances of a name are dropped, so the first one decides the position. The
            // set and the list are updated together; a name put in the list by other means during
            // a walk would not be recognised here.
            void Add(const core::String& name)
            {
                if (m_known.Contains(name))
                    return;
                m_known.Insert(name);
                m_order.PushBack(name);
            }

            const css::MediaEnvironment& m_environment;
            const style::StyleResolver& m_resolver;
            const LayerImportWalk* m_walkImports;
            core::Array<core::String>& m_order;
            core::HashSet<core::String> m_known;
        };

        // The comparisons index these arrays with one shared index, so unequal lengths have to be
        // ruled out first.
        bool SetupArraysAreParallel(const style::SheetSetup& setup) noexcept
        {
            const uint64_t n = setup.sheets.Count();
            return setup.versions.Count() == n && setup.scopes.Count() == n && setup.names.Count() == n;
        }

        // Scope 0 stands for the document itself. With scopes 0, S, 0 the result is 0, 2, in sheet
        // order. Reads a scope for each sheet, so the arrays must already be known to be parallel.
        core::Array<uint64_t> DocumentSheetIndices(const style::SheetSetup& setup)
        {
            core::Array<uint64_t> indices;
            for (uint64_t i = 0; i < setup.sheets.Count(); ++i)
                if (setup.scopes[i] == 0)
                    indices.PushBack(i);
            return indices;
        }

        // Identity is the sheet's address together with its version and layer name: the same sheet
        // moved to another layer counts as different. Scopes are left to the caller.
        bool SameSheetAt(const style::SheetSetup& a, uint64_t i, const style::SheetSetup& b, uint64_t j) noexcept
        {
            return a.sheets[i] == b.sheets[j] && a.versions[i] == b.versions[j] && a.names[i].Equals(b.names[j]);
        }

        // An empty predicate accepts nothing, so without one any version change of a document
        // sheet forces a refusal.
        bool SheetChangeAccepted(const SheetChangePredicate& accepts, const css::StyleSheet* sheet, uint64_t from,
                                 uint64_t to)
        {
            return accepts && accepts(sheet, from, to);
        }
    }

    // The layer prefix for the rules of an imported sheet. A null rule or an import without a
    // layer keeps the prefix; a layer without a name gets one made from the rule, so two such
    // imports need not share a layer.
    core::String ImportLayerName(core::StringView prefix, const css::Rule* importRule)
    {
        if (importRule == nullptr || !importRule->At().importPrelude.hasLayer)
            return core::String(prefix);
        const core::String name = importRule->At().importPrelude.layerName.IsEmpty()
                                      ? css::AnonymousLayerName(importRule)
                                      : importRule->At().importPrelude.layerName;
        return JoinLayerPrefix(prefix, name.View());
    }

    // Leaves the import step to the caller's function. A disabled sheet leaves the order
    // untouched, and its imports are not visited either.
    void CollectLayerNames(const css::RuleRefList& rules, bool disabled, core::StringView prefix,
                           const css::MediaEnvironment& environment, const style::StyleResolver& resolver,
                           const LayerImportWalk& walkImports, core::Array<core::String>& order)
    {
        if (disabled)
            return;
        LayerNameWalk walk(environment, resolver, &walkImports, order);
        walk.Walk(rules, prefix);
    }

    // Follows imports through the loaded entries, at any depth, adding to the same order as the
    // importing sheet.
    void CollectLayerNames(const PageLoadedSheet* entry, const css::RuleRefList& rules,
                           core::StringView prefix, const css::MediaEnvironment& environment,
                           const style::StyleResolver& resolver, core::Array<core::String>& order)
    {
        if (entry == nullptr || entry->disabled)
            return;
        // One walk, and one set of known names, for the entry and every sheet it imports.
        LayerNameWalk walk(environment, resolver, nullptr, order);
        // The chain of sheets being walked, innermost last. If A imports B and B imports C, it
        // holds A, B, C while C's rules are walked, so each import rule is looked up among the
        // imports of the sheet that contains it.
        core::Array<const PageLoadedSheet*> importing;
        importing.PushBack(entry);
        const LayerImportWalk walkImports = [&walk, &importing](const css::Rule* rule, core::StringView name) {
            // Taken before the loop pushes anything, so it stays the importing sheet throughout
            // the nested walks.
            const PageLoadedSheet* current = importing[importing.Count() - 1];
            for (const PageLoadedSheetRef& imported : current->imports)
            {
                // An import is matched by the identity of its rule. One with no loaded entry, or a
                // disabled one, contributes no names of its own, though the import's layer name
                // has already been added.
                if (!imported || imported->importRule.Get() != rule || imported->disabled)
                    continue;
                importing.PushBack(imported.Get());
                walk.Walk(imported->sheet.rules, name);
                importing.RemoveAt(importing.Count() - 1);
            }
        };
        walk.SetImportWalk(&walkImports);
        walk.Walk(rules, prefix);
    }

    // Owner, key and owner version must all match; a newer owner version therefore finds nothing.
    // The reference is moved out of its slot while the array keeps its length, so callers must
    // expect empty slots. Returns an empty reference when nothing matches.
    PageLoadedSheetRef TakeReusableSheetEntry(core::Array<PageLoadedSheetRef>& entries, const dom::Node* owner,
                                              core::StringView key, int32_t ownerVersion) noexcept
    {
        for (PageLoadedSheetRef& slot : entries)
            if (slot && slot->owner == owner && slot->key.View().Equals(key) && slot->ownerVersion == ownerVersion)
                return static_cast<PageLoadedSheetRef&&>(slot);
        return PageLoadedSheetRef();
    }

    void ClearSheetEntries(core::Array<PageLoadedSheetRef>& entries) noexcept
    {
        // Owners first: an entry a script still holds must not point at its element afterwards.
        for (PageLoadedSheetRef& slot : entries)
            if (slot)
                slot->owner = nullptr;
        entries.Clear();
    }

    // The sheet pointers are copied without ownership, and versions are recorded by value, so that
    // a later change to the same sheet object shows up as a difference.
    style::SheetSetup DescribeSheetSetup(const style::StyleResolver& resolver, uint64_t themeKey)
    {
        style::SheetSetup setup;
        setup.themeKey = themeKey;
        const core::Array<const css::StyleSheet*>& sheets = resolver.AuthorSheets();
        const core::Array<const dom::ShadowRoot*>& scopes = resolver.SheetScopes();
        const core::Array<core::String>& names = resolver.SheetLayers();
        for (uint64_t i = 0; i < sheets.Count(); ++i)
        {
            // The scope and layer lists may be shorter than the sheet list: a missing scope means
            // the document, a missing name an empty one. This keeps the snapshot's arrays
            // parallel.
            const dom::ShadowRoot* scope = i < scopes.Count() ? scopes[i] : nullptr;
            setup.sheets.PushBack(sheets[i]);
            setup.versions.PushBack(sheets[i] != nullptr ? sheets[i]->version : 0);
            // The address serves as a key for comparison, with 0 for the document.
            setup.scopes.PushBack(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(scope)));
            setup.hosts.PushBack(
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(scope != nullptr ? scope->host : nullptr)));
            setup.names.PushBack(i < names.Count() ? names[i] : core::String());
        }
        setup.layerOrder = resolver.LayerNames();
        setup.viewportWidth = resolver.ViewportWidth();
        setup.viewportHeight = resolver.ViewportHeight();
        setup.devicePixelRatio = resolver.PixelRatio();
        // Records only whether a set of visited links is present, not what it holds.
        setup.visitedMatching = resolver.VisitedLinks() != nullptr;
        return setup;
    }

    // False means the difference cannot be expressed as changed scopes and sheets, and the output
    // arrays may then be partly filled. True with nothing added to them means no scope changed and
    // no document sheet came or went; a version change the predicate accepted is not listed.
    bool CompareSheetSetups(const style::SheetSetup& old, const style::SheetSetup& now,
                            const core::Array<const css::StyleSheet*>& currentSheets,
                            const SheetChangePredicate& accepts, core::Array<uint64_t>& changedScopes,
                            core::Array<const css::StyleSheet*>& changedSheets)
    {
        if (old.themeKey != now.themeKey || old.visitedMatching != now.visitedMatching)
            return false;
        // Written as equalities so that a NaN on either side compares unequal.
        if (!(old.viewportWidth == now.viewportWidth) || !(old.viewportHeight == now.viewportHeight) ||
            !(old.devicePixelRatio == now.devicePixelRatio))
            return false;
        // The layer is one of the cascade's keys, so a new order can change which declaration wins
        // even in sheets that did not change themselves.
        if (!(old.layerOrder == now.layerOrder))
            return false;
        if (!SetupArraysAreParallel(old) || !SetupArraysAreParallel(now))
            return false;

        // Document sheets are first compared position by position; the set-based comparison, and
        // with it the predicate, is needed only when that fails.
        const core::Array<uint64_t> oldDocument = DocumentSheetIndices(old);
        const core::Array<uint64_t> newDocument = DocumentSheetIndices(now);
        bool unchanged = oldDocument.Count() == newDocument.Count();
        for (uint64_t k = 0; unchanged && k < oldDocument.Count(); ++k)
            unchanged = SameSheetAt(old, oldDocument[k], now, newDocument[k]);
        if (!unchanged && !DocumentSheetsChangeIncrementally(old, oldDocument, now, newDocument, currentSheets,
                                                             accepts, changedSheets))
            return false;

        const core::HashMap<uint64_t, core::Array<uint64_t>> oldGroups = GroupScopedSheets(old);
        const core::HashMap<uint64_t, core::Array<uint64_t>> newGroups = GroupScopedSheets(now);
        const core::Array<uint64_t> none;
        // A scope missing from the old setup is compared with an empty list, so a new scope is
        // reported. Any difference in a scope's sheets reports the whole scope, without asking the
        // predicate.
        for (const auto& group : newGroups)
        {
            const core::Array<uint64_t>* before = oldGroups.Find(group.key);
            if (!ScopedSheetsEqual(old, before != nullptr ? *before : none, now, group.value))
                changedScopes.PushBack(group.key);
        }
        // Scopes that lost all their sheets appear only in the old groups, so the loop above
        // cannot find them. The key is an old address and may no longer point to a live shadow
        // root.
        for (const auto& group : oldGroups)
            if (!newGroups.Contains(group.key))
                changedScopes.PushBack(group.key);
        return true;
    }

    // Takes the live sheets from the entries, skipping empty slots. The pointers lead into the
    // entries, which must stay alive during the comparison.
    bool CompareSheetSetups(const style::SheetSetup& old, const style::SheetSetup& now,
                            const core::Array<PageLoadedSheetRef>& entries, const SheetChangePredicate& accepts,
                            core::Array<uint64_t>& changedScopes, core::Array<const css::StyleSheet*>& changedSheets)
    {
        core::Array<const css::StyleSheet*> current;
        for (const PageLoadedSheetRef& entry : entries)
            if (entry)
                current.PushBack(&entry->sheet);
        return CompareSheetSetups(old, now, current, accepts, changedScopes, changedSheets);
    }

    // Accepts added and removed sheets as long as those in both setups keep their relative order
    // and layer names. From A, B, C to A, X, C the kept sheets are A, C on both sides, and X and B
    // are reported. From A, B to B, A the first kept pair differs and the result is false.
    bool DocumentSheetsChangeIncrementally(const style::SheetSetup& old, const core::Array<uint64_t>& oldIndices,
                                           const style::SheetSetup& now, const core::Array<uint64_t>& newIndices,
                                           const core::Array<const css::StyleSheet*>& currentSheets,
                                           const SheetChangePredicate& accepts,
                                           core::Array<const css::StyleSheet*>& changedSheets)
    {
        // A sheet listed twice is refused on either side: sets cannot tell its occurrences apart,
        // so pairing them up would be ambiguous.
        core::HashSet<const css::StyleSheet*> oldSet;
        for (uint64_t i : oldIndices)
            if (oldSet.TryInsert(old.sheets[i]) == oldSet.end())
                return false;
        core::HashSet<const css::StyleSheet*> newSet;
        for (uint64_t i : newIndices)
            if (newSet.TryInsert(now.sheets[i]) == newSet.end())
                return false;

        core::Array<uint64_t> keptNew;
        for (uint64_t i : newIndices)
        {
            if (oldSet.Contains(now.sheets[i]))
                keptNew.PushBack(i);
            else
                changedSheets.PushBack(now.sheets[i]);
        }

        // Used purely to look up addresses, so an old pointer can be tested without reading
        // through it.
        core::HashSet<const css::StyleSheet*> current;
        for (const css::StyleSheet* sheet : currentSheets)
            current.TryInsert(sheet);
        core::Array<uint64_t> keptOld;
        for (uint64_t i : oldIndices)
        {
            const css::StyleSheet* sheet = old.sheets[i];
            if (newSet.Contains(sheet))
            {
                keptOld.PushBack(i);
                continue;
            }
            // A sheet that left the setup is looked at only while an entry still keeps it alive.
            if (sheet == nullptr || !current.Contains(sheet))
                return false;
            // The removed sheet's present version may differ from the recorded one. Its rules are
            // then no longer those that were applied, so the predicate has to accept the change
            // before the sheet is reported.
            if (sheet->version != old.versions[i] && !SheetChangeAccepted(accepts, sheet, old.versions[i], sheet->version))
                return false;
            changedSheets.PushBack(sheet);
        }

        if (keptOld.Count() != keptNew.Count())
            return false;
        // Pairs the kept sheets by rank, not by index, since additions and removals shift the
        // indexes.
        for (uint64_t k = 0; k < keptOld.Count(); ++k)
        {
            const uint64_t i = keptOld[k];
            const uint64_t j = keptNew[k];
            if (old.sheets[i] != now.sheets[j] || !old.names[i].Equals(now.names[j]))
                return false;
            // Uses the versions recorded in the two snapshots. A kept sheet's version change goes
            // to the predicate alone; the list of changed sheets receives additions and removals.
            if (old.versions[i] != now.versions[j] &&
                !SheetChangeAccepted(accepts, old.sheets[i], old.versions[i], now.versions[j]))
                return false;
        }
        return true;
    }

    // Maps each shadow scope to its sheet indexes in ascending order. Scopes 0, S, T, S give S: 1,
    // 3 and T: 2; document sheets are left out.
    core::HashMap<uint64_t, core::Array<uint64_t>> GroupScopedSheets(const style::SheetSetup& setup)
    {
        core::HashMap<uint64_t, core::Array<uint64_t>> groups;
        const uint64_t n = setup.scopes.Count() < setup.sheets.Count() ? setup.scopes.Count() : setup.sheets.Count();
        for (uint64_t i = 0; i < n; ++i)
        {
            const uint64_t scope = setup.scopes[i];
            if (scope == 0)
                continue;
            if (core::Array<uint64_t>* group = groups.Find(scope))
                group->PushBack(i);
            else
            {
                core::Array<uint64_t> fresh;
                fresh.PushBack(i);
                groups.Insert(scope, std::move(fresh));
            }
        }
        return groups;
    }

    // Order counts, because order of appearance takes part in the cascade: the same sheets in
    // another sequence are unequal. Two empty lists are equal.
    bool ScopedSheetsEqual(const style::SheetSetup& old, const core::Array<uint64_t>& oldIndices,
                           const style::SheetSetup& now, const core::Array<uint64_t>& newIndices)
    {
        if (oldIndices.Count() != newIndices.Count())
            return false;
        for (uint64_t k = 0; k < oldIndices.Count(); ++k)
            if (!SameSheetAt(old, oldIndices[k], now, newIndices[k]))
                return false;
        return true;
    }

    // Enters each element whose style makes it a container with a default size; nothing is
    // measured here. A null root adds nothing.
    void CollectQueryContainerElements(const style::StyledNode* node, QueryContainerSizeMap& sizes)
    {
        if (node == nullptr)
            return;
        // An explicit stack instead of recursion, so a deeply nested tree does not use up the call
        // stack.
        core::Array<const style::StyledNode*> stack;
        stack.PushBack(node);
        while (!stack.IsEmpty())
        {
            const style::StyledNode* current = stack[stack.Count() - 1];
            stack.RemoveAt(stack.Count() - 1);
            // Nothing below a pseudo-element is a query container of its own.
            if (current->kind == 1)
                continue;
            // Styled nodes may have no DOM node or one that is not an element, so both are checked
            // before the cast.
            if (current->node != nullptr && dom::IsElement(current->node) && current->style->containerType != 0)
                sizes.TryInsert(static_cast<const dom::Element*>(current->node), QueryContainerSize());
            // Pushed last to first so that the first child is popped first, which keeps the visit
            // in tree order. The test comes before the decrement takes effect in the body, so zero
            // children end the loop at once despite the unsigned index.
            for (uint64_t i = current->children.Count(); i-- > 0;)
                stack.PushBack(current->children[i].Get());
        }
    }
}
