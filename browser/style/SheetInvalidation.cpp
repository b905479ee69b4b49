// The restyle tracker's side of style sheet changes: the features of changed rules, read from the
// sheets' rule indexes, become restyle marks on the elements that may match them.

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/RestyleTracker.h"

#include <algorithm>

namespace browser::style
{
    namespace
    {
        using SheetRuleMap = core::HashMap<uint64_t, css::RuleList>;

        bool SheetChangeIsRegistration(const css::Rule& rule) noexcept { return rule.IsAtRuleNamed("property"); }

        // Whether the rules or any rule nested in them registers a property.
        bool SheetChangeHasRegistration(const css::RuleRefList& rules)
        {
            core::Array<const css::Rule*> pending;
            for (const css::RuleRef& rule : rules)
                pending.PushBack(rule.Get());
            while (!pending.IsEmpty())
            {
                const css::Rule* rule = pending[pending.Count() - 1];
                pending.Resize(pending.Count() - 1);
                if (SheetChangeIsRegistration(*rule))
                    return true;
                for (const css::RuleRef& child : rule->childRules)
                    pending.PushBack(child.Get());
            }
            return false;
        }

        // Whether the rule may have an entry among a sheet's flattened rules.
        bool SheetChangeHasEntry(const css::Rule& rule) noexcept
        {
            return rule.type == css::RuleType::StyleRule || rule.type == css::RuleType::NestedDeclarations;
        }

        // Marks are by entry slot: a reference's number less the index's entryBase.
        bool SheetChangeIsMarked(const core::Array<uint8_t>* marks, uint64_t position) noexcept
        {
            return marks == nullptr || (position < marks->Count() && (*marks)[position] != 0);
        }

        // One keyed reference into the set; true when it covers the key's other references too.
        bool SheetChangeAddKeyed(uint8_t kind, uint64_t key, uint64_t ancestor, bool part, RuleFeatureSet& features)
        {
            // 1. Parts: the key is the host's feature.
            if (part)
            {
                features.parts[kind].TryInsert(key);
                return true;
            }
            // 2. No ancestor requirement: the key alone covers every entry.
            if (ancestor == 0)
            {
                features.subjects[kind].TryInsert(key);
                return true;
            }
            // 3. The ancestor this entry needs, once: a short list is scanned, a long one has a set.
            constexpr uint64_t kScanned = 16;
            core::Array<uint64_t>* list = features.ancestors[kind].Find(key);
            if (list == nullptr)
                list = &features.ancestors[kind].TryInsert(key, core::Array<uint64_t>())->value;
            features.hasAncestors = true;
            if (list->Count() < kScanned)
            {
                for (uint64_t held : *list)
                    if (held == ancestor)
                        return false;
                // The set is made before the list reaches the length that reads it, so a failed
                // allocation never leaves a long list without one.
                if (list->Count() + 1 == kScanned)
                {
                    core::HashSet<uint64_t> held;
                    for (uint64_t value : *list)
                        held.TryInsert(value);
                    held.TryInsert(ancestor);
                    features.longAncestorLists[kind].InsertOrAssign(key, static_cast<core::HashSet<uint64_t>&&>(held));
                }
                list->PushBack(ancestor);
                return false;
            }
            core::HashSet<uint64_t>* held = features.longAncestorLists[kind].Find(key);
            if (held->Contains(ancestor))
                return false;
            // The list first: a set that then fails to grow costs only a repeat in the list later.
            list->PushBack(ancestor);
            held->TryInsert(ancestor);
            return false;
        }

        // A keyless reference into the set.
        void SheetChangeAddKeyless(uint64_t ancestor, RuleFeatureSet& features)
        {
            if (ancestor != 0)
                features.universalAncestors.TryInsert(ancestor);
            else
                features.everything = true;
        }

        // One map of a bucket (kind 0 id, 1 class, 2 tag name, 3 attribute name) into the set.
        void SheetChangeAddMap(const SheetRuleMap& map, uint8_t kind, const core::Array<uint8_t>* marks, uint32_t base,
                               bool part, RuleFeatureSet& features)
        {
            for (const auto& node : map)
                for (const css::RuleReference& entry : node.value)
                {
                    if (!SheetChangeIsMarked(marks, entry.rule - base))
                        continue;
                    if (SheetChangeAddKeyed(kind, node.key, entry.ancestorHashes[0], part, features))
                        break;
                }
        }

        // The same features as SheetChangeAddSheet with only the given entries marked, read from the
        // entries' selectors as the sheet's index files them, for a few changed rules of a large sheet.
        // (Ancestors that a key's subject entry covers may be added too: an element with that key is
        // marked by the subject feature before its ancestors are asked about.)
        void SheetChangeAddEntries(const css::StyleSheet& sheet, const core::Array<uint32_t>& positions,
                                   RuleFeatureSet& features)
        {
            for (uint32_t position : positions)
            {
                const css::SelectorList& selectors = sheet.styleRules.Slots()[position].Selectors();
                for (const css::ComplexSelector& selector : selectors)
                {
                    const css::CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
                    const uint32_t kind = static_cast<uint32_t>(last.pseudoElement);
                    if (kind > 12)
                        continue;
                    uint64_t ancestors[4] = {0, 0, 0, 0};
                    selector.AncestorHashes(ancestors);
                    const css::RuleKey key = last.RuleKey();
                    if (key.kind <= 3)
                        SheetChangeAddKeyed(key.kind, key.hash, ancestors[0],
                                            kind == static_cast<uint32_t>(css::PseudoElementKind::Part), features);
                    else
                        SheetChangeAddKeyless(ancestors[0], features);
                    if (features.everything)
                        return;
                }
            }
        }

        void SheetChangeAddSheet(const css::StyleSheet& sheet, const core::Array<uint8_t>* marks, RuleFeatureSet& features)
        {
            const uint32_t base = sheet.index.entryBase;
            for (uint32_t kind = 0; kind < 13; ++kind)
            {
                const css::RuleBucket& bucket = sheet.index.buckets[kind];
                const bool part = kind == static_cast<uint32_t>(css::PseudoElementKind::Part);
                SheetChangeAddMap(bucket.byId, 0, marks, base, part, features);
                SheetChangeAddMap(bucket.byClass, 1, marks, base, part, features);
                SheetChangeAddMap(bucket.byType, 2, marks, base, part, features);
                SheetChangeAddMap(bucket.byAttribute, 3, marks, base, part, features);
                for (const css::RuleReference& entry : bucket.keyless)
                {
                    if (features.everything)
                        return;
                    if (!SheetChangeIsMarked(marks, entry.rule - base))
                        continue;
                    SheetChangeAddKeyless(entry.ancestorHashes[0], features);
                }
            }
        }

        bool SheetChangeIsClassSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // The hashes of an element's own features, by kind, for one element after another: the arrays keep
        // their storage between elements, and the kinds the feature set never asks about are not read.
        struct SheetChangeOwnFeatures
        {
            uint64_t tag = 0;
            uint64_t id = 0;
            core::Array<uint64_t> classes;
            core::Array<uint64_t> attributes;

            void Read(const dom::Element* element, bool wantClasses, bool wantAttributes)
            {
                tag = css::HashIgnoringAsciiCase(element->localName.View());
                id = 0;
                classes.Clear();
                attributes.Clear();
                bool idSeen = false;
                bool classSeen = false;
                for (const dom::Attribute& attribute : element->attributes)
                {
                    if (wantAttributes)
                        attributes.PushBack(css::HashIgnoringAsciiCase(attribute.name.View()));
                    if (attribute.namespaceId != dom::NoNamespace)
                        continue;
                    if (!idSeen && attribute.name.View().Equals("id"))
                    {
                        idSeen = true;
                        if (!attribute.value.IsEmpty())
                            id = css::HashIgnoringAsciiCase(attribute.value.View());
                    }
                    else if (!classSeen && attribute.name.View().Equals("class"))
                    {
                        classSeen = true;
                        if (!wantClasses)
                            continue;
                        const core::StringView text = attribute.value.View();
                        const char* cursor = text.Begin();
                        while (cursor < text.End())
                        {
                            while (cursor < text.End() && SheetChangeIsClassSpace(*cursor))
                                ++cursor;
                            const char* start = cursor;
                            while (cursor < text.End() && !SheetChangeIsClassSpace(*cursor))
                                ++cursor;
                            if (cursor > start)
                                classes.PushBack(css::HashIgnoringAsciiCase(core::StringView(start, cursor)));
                        }
                    }
                }
            }

            // Whether a feature of the element is in the sets of its kind.
            bool Meets(const core::HashSet<uint64_t> (&sets)[4]) const noexcept
            {
                if (id != 0 && sets[0].Contains(id))
                    return true;
                for (uint64_t hash : classes)
                    if (sets[1].Contains(hash))
                        return true;
                if (sets[2].Contains(tag))
                    return true;
                for (uint64_t hash : attributes)
                    if (sets[3].Contains(hash))
                        return true;
                return false;
            }

            bool MeetsOne(const core::HashSet<uint64_t>& set) const noexcept
            {
                if (set.Contains(tag) || (id != 0 && set.Contains(id)))
                    return true;
                for (uint64_t hash : classes)
                    if (set.Contains(hash))
                        return true;
                return false;
            }
        };

        bool SheetChangeAnyIn(const core::HashSet<uint64_t> (&sets)[4]) noexcept
        {
            return !sets[0].IsEmpty() || !sets[1].IsEmpty() || !sets[2].IsEmpty() || !sets[3].IsEmpty();
        }

        // The next node in tree order after node's subtree, within root.
        dom::Node* SheetChangeNextSkippingChildren(dom::Node* node, const dom::Node* root) noexcept
        {
            while (node != root)
            {
                if (node->nextSibling != nullptr)
                    return node->nextSibling;
                node = node->parent;
            }
            return nullptr;
        }
    }

    void RestyleTracker::SheetsChanged(const core::Array<const css::StyleSheet*>& sheets)
    {
        if (m_rulesPending)
            ApplyPendingRuleChanges();
        changed = 1;
        if (fullRestyle != 0)
            return;
        RuleFeatureSet features;
        for (const css::StyleSheet* sheet : sheets)
        {
            // 1. A registration changes what every declaration of that property means.
            if (SheetChangeHasRegistration(sheet->rules))
            {
                fullRestyle = 1;
                return;
            }
            // 2. All rules of the sheet.
            SheetChangeAddSheet(*sheet, nullptr, features);
        }
        // 3.
        MarkDocumentWith(features);
    }

    void RestyleTracker::RulesChanged(const css::StyleSheet& sheet, const core::Array<const css::Rule*>& changedRules,
                                      bool nested)
    {
        RuleFeatureSet features;
        if (CollectChangedRules(sheet, changedRules, nested, features))
            MarkDocumentWith(features);
    }

    void RestyleTracker::NoteRulesChanged(const css::StyleSheet& sheet,
                                          const core::Array<const css::Rule*>& changedRules, bool nested)
    {
        if (CollectChangedRules(sheet, changedRules, nested, m_pendingRules))
            m_rulesPending = true;
        if (fullRestyle != 0 || m_pendingRules.everything)
        {
            // Nothing is gathered while nothing is held: a script editing rules before the first style
            // pass (a full restyle pending) would otherwise remake the empty set on every edit.
            if (m_rulesPending)
                m_pendingRules = RuleFeatureSet();
            m_rulesPending = false;
            fullRestyle = 1;
        }
    }

    void RestyleTracker::ApplyPendingRuleChanges()
    {
        if (!m_rulesPending)
            return;
        m_rulesPending = false;
        const RuleFeatureSet features = static_cast<RuleFeatureSet&&>(m_pendingRules);
        m_pendingRules = RuleFeatureSet();
        if (fullRestyle == 0)
            MarkDocumentWith(features);
    }

    bool RestyleTracker::CollectChangedRules(const css::StyleSheet& sheet,
                                             const core::Array<const css::Rule*>& changedRules, bool nested,
                                             RuleFeatureSet& features)
    {
        changed = 1;
        if (fullRestyle != 0)
            return false;
        // 1.
        if (changedRules.IsEmpty())
            return false;
        // 2. The changed records, with those nested in them when asked. One rule without children (a
        // script's edit of one rule, most often) is compared with directly.
        const css::Rule* single = nullptr;
        if (changedRules.Count() == 1 && changedRules[0] != nullptr && (!nested || changedRules[0]->childRules.IsEmpty()))
        {
            single = changedRules[0];
            if (SheetChangeIsRegistration(*single))
            {
                fullRestyle = 1;
                return false;
            }
        }
        core::HashSet<const css::Rule*> records;
        core::Array<const css::Rule*> pending;
        if (single == nullptr)
            for (const css::Rule* rule : changedRules)
                pending.PushBack(rule);
        while (!pending.IsEmpty())
        {
            const css::Rule* rule = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (rule == nullptr || records.TryInsert(rule) == records.end())
                continue;
            if (SheetChangeIsRegistration(*rule))
            {
                fullRestyle = 1;
                return false;
            }
            if (nested)
                for (const css::RuleRef& child : rule->childRules)
                    pending.PushBack(child.Get());
        }
        // 3. The sheet's rules among them. A style rule has one entry and a nested declarations rule at most
        // one, so the search stops once each is found. It runs from both ends and both sides of the entry
        // gap at once: scripts edit a sheet mostly at its ends (appending, deleting from the front or the
        // back) or again where they last edited it, which is where the gap stands (inserted entries just
        // before it), and searching from one end made deleting every rule from the other quadratic.
        uint64_t wanted = 0;
        if (single != nullptr)
            wanted = SheetChangeHasEntry(*single) ? 1 : 0;
        for (const auto& node : records)
            wanted += SheetChangeHasEntry(*node.key) ? 1 : 0;
        const auto isRecord = [&](const css::Rule* rule) {
            return single != nullptr ? rule == single : records.Contains(rule);
        };
        core::Array<uint32_t> positions;
        const css::StyleRule* entries = sheet.styleRules.Slots();
        // The slots before the gap and those behind it, each searched from both its ends; the gap's own
        // slots are empty.
        const uint64_t gapAt = sheet.styleRules.GapAt();
        uint64_t runs[2][2] = {{0, gapAt}, {gapAt + sheet.styleRules.GapSize(), sheet.styleRules.SlotCount()}};
        const auto take = [&](uint64_t slot) {
            if (isRecord(entries[slot].rule.Get()))
            {
                positions.PushBack(static_cast<uint32_t>(slot));
                --wanted;
            }
        };
        while (wanted != 0 && (runs[0][0] < runs[0][1] || runs[1][0] < runs[1][1]))
            for (uint64_t* run : runs)
            {
                if (wanted != 0 && run[0] < run[1])
                    take(run[0]++);
                if (wanted != 0 && run[0] < run[1])
                    take(--run[1]);
            }
        if (positions.IsEmpty())
            return false;
        // 4, 5. A few entries are read from their selectors however small the sheet: walking the
        // sheet's index visits every one of its maps.
        if (positions.Count() <= 8 || positions.Count() * 8 < sheet.styleRules.Count())
            SheetChangeAddEntries(sheet, positions, features);
        else
        {
            core::Array<uint8_t> marks;
            marks.Resize(sheet.styleRules.SlotCount());
            for (uint32_t position : positions)
                marks[position] = 1;
            SheetChangeAddSheet(sheet, &marks, features);
        }
        return true;
    }

    void RestyleTracker::MarkDocumentWith(const RuleFeatureSet& features)
    {
        // 1. What cannot be bounded.
        if (features.everything || document == nullptr)
        {
            fullRestyle = 1;
            return;
        }
        // 2. The document's elements in tree order, shadow trees left out. Classes and attribute names are
        // read only when some set holds features of their kind; the other kinds cost one lookup each.
        const bool anyParts = SheetChangeAnyIn(features.parts);
        const bool anySubjects = SheetChangeAnyIn(features.subjects);
        const bool wantClasses = !features.parts[1].IsEmpty() || !features.subjects[1].IsEmpty() ||
                                 !features.ancestors[1].IsEmpty() || !features.universalAncestors.IsEmpty();
        const bool wantAttributes =
            !features.parts[3].IsEmpty() || !features.subjects[3].IsEmpty() || !features.ancestors[3].IsEmpty();
        ForgetFeatureCaches();
        SheetChangeOwnFeatures own;
        core::Array<const core::Array<uint64_t>*> required;
        dom::Node* root = document;
        dom::Node* node = root->NextInTree(root);
        while (node != nullptr)
        {
            if (!dom::IsElement(node))
            {
                node = node->NextInTree(root);
                continue;
            }
            dom::Element* element = static_cast<dom::Element*>(node);
            own.Read(element, wantClasses, wantAttributes);
            // a. Parts of a host, or everything below a required ancestor.
            if ((anyParts && own.Meets(features.parts)) ||
                (!features.universalAncestors.IsEmpty() && own.MeetsOne(features.universalAncestors)))
            {
                MarkForRestyle(element, 0x02);
                node = SheetChangeNextSkippingChildren(node, root);
                continue;
            }
            // b. A subject feature.
            if (anySubjects && own.Meets(features.subjects))
                MarkForRestyle(element, 0x01);
            else if (features.hasAncestors)
            {
                // c. A keyed feature whose rules require an ancestor this element has.
                required.Clear();
                auto collect = [&](uint32_t kind, uint64_t hash) {
                    if (const core::Array<uint64_t>* list = features.ancestors[kind].Find(hash))
                        required.PushBack(list);
                };
                if (own.id != 0)
                    collect(0, own.id);
                for (uint64_t hash : own.classes)
                    collect(1, hash);
                collect(2, own.tag);
                for (uint64_t hash : own.attributes)
                    collect(3, hash);
                bool found = false;
                if (!required.IsEmpty())
                {
                    const core::Array<uint64_t>& ancestors = AncestorFeatures(element);
                    for (const core::Array<uint64_t>* list : required)
                        for (uint64_t hash : *list)
                            found = found || std::binary_search(ancestors.Data(), ancestors.Data() + ancestors.Count(), hash);
                }
                if (found)
                    MarkForRestyle(element, 0x01);
            }
            // d.
            node = node->NextInTree(root);
        }
        ForgetFeatureCaches();
    }

    void RestyleTracker::RestyleTreeScope(dom::Node* root, bool nested)
    {
        if (m_rulesPending)
            ApplyPendingRuleChanges();
        changed = 1;
        // Nested shadow trees are walked after this one rather than by recursion.
        struct Scope
        {
            dom::Node* root;
            bool nested;
        };
        core::Array<Scope> scopes;
        scopes.PushBack({root, nested});
        for (uint64_t i = 0; i < scopes.Count(); ++i)
        {
            const Scope scope = scopes[i];
            for (dom::Node* node = scope.root->NextInTree(scope.root); node != nullptr; node = node->NextInTree(scope.root))
            {
                if (!dom::IsElement(node))
                    continue;
                dom::Element* element = static_cast<dom::Element*>(node);
                // 1. The tree's elements; in nested trees only parts.
                if (!scope.nested || element->GetAttribute("part").Begin() != nullptr)
                    MarkForRestyle(element, 0x01);
                // 2. What the tree's slots show.
                if (!scope.nested && element->IsHTML("slot"))
                {
                    const dom::Node* treeRoot = dom::RootOf(element);
                    if (treeRoot->nodeType == dom::FragmentNodeType &&
                        static_cast<const dom::DocumentFragment*>(treeRoot)->host != nullptr)
                        for (dom::Node* assigned : dom::FindSlottables(element))
                            if (dom::IsElement(assigned))
                                MarkForRestyle(assigned, 0x01);
                }
                // 3. Shadow trees below.
                if (element->shadowRoot)
                    scopes.PushBack({element->shadowRoot.Get(), true});
            }
        }
    }
}
