// Rule collection: the declarations of every style rule that applies to an
// element (or one of its pseudo-elements), found through each sheet's rule
// index and handed to the cascade with their sort keys; and the preparation
// of the sheet set (layer order, @media and @supports switches).

#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/Cascade.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/NativeAppearance.h"
#include "browser/style/StyleResolver.h"

#include "core/Format.h"

#include <algorithm>
#include <utility>

namespace browser::style
{
    namespace
    {
        // One node of the layer tree: a name segment and its children in order of first appearance.
        struct LayerNode
        {
            // The child's place among its siblings is what NumberLayers later turns into a number,
            // so children are appended and not sorted. The name holds one segment without dots;
            // the full dotted name is put together again during the numbering walk.
            core::String name;
            core::Array<core::Ptr<LayerNode>> children;
        };

        // Walks down from the root one dot-separated segment at a time and creates the nodes that
        // are missing. Inserting a name a second time changes nothing, so callers may repeat names
        // freely. For "a.b" the node "a" is found or made first, then "b" below it, so a nested
        // layer also fixes the place of its parent.
        void InsertLayerName(LayerNode& root, core::StringView dotted)
        {
            LayerNode* node = &root;
            const char* cursor = dotted.Begin();
            // The comparison includes the end so that the last segment, which no dot follows, is
            // handled by the same loop: for "a" the dot search stops at the end, and cursor then
            // moves one past it and ends the loop. An empty name therefore counts as one empty
            // segment.
            while (cursor <= dotted.End())
            {
                const char* dot = cursor;
                while (dot < dotted.End() && *dot != '.')
                    ++dot;
                const core::StringView segment(cursor, dot);
                LayerNode* next = nullptr;
                for (const core::Ptr<LayerNode>& child : node->children)
                    if (child->name.View().Equals(segment))
                        next = child.Get();
                if (next == nullptr)
                {
                    core::Ptr<LayerNode> fresh = core::MakePtr<LayerNode>();
                    fresh->name = core::String(segment);
                    // The raw pointer is taken before the owner is moved into the array. Nodes are
                    // held through pointers, so a child list that grows moves the owners but
                    // leaves the nodes where they are, and node stays valid.
                    next = fresh.Get();
                    node->children.PushBack(std::move(fresh));
                }
                node = next;
                cursor = dot + 1;
            }
        }

        // Children before their parent, siblings in order; walked with an explicit stack.
        void NumberLayers(const LayerNode& root, core::HashMap<core::String, uint32_t>& orders)
        {
            struct Frame
            {
                const LayerNode* node;
                uint64_t next;
                core::String fullName;
            };
            // With the layers a.b, a.c and d, in that order, the walk gives a.b 1, a.c 2, a 3 and
            // d 4. The root is never numbered, and counting from 1 leaves 0 free for "no such
            // layer" in LayerOrderOf.
            core::Array<Frame> stack;
            stack.PushBack(Frame{&root, 0, core::String()});
            uint32_t counter = 1;
            while (!stack.IsEmpty())
            {
                Frame& top = stack[stack.Count() - 1];
                if (top.next < top.node->children.Count())
                {
                    const LayerNode* child = top.node->children[top.next++].Get();
                    core::String fullName;
                    if (top.fullName.IsEmpty())
                        fullName = child->name;
                    else
                        core::Format(fullName, "{0}.{1}", top.fullName.View(), child->name.View());
                    // The push may move the frames, which leaves top dangling. The child's full
                    // name is therefore complete before the push, and the loop goes round at once
                    // to take a new reference.
                    stack.PushBack(Frame{child, 0, std::move(fullName)});
                    continue;
                }
                // A frame gets here once its children are used up, which is what puts children
                // before their parent. The name is moved into the map before the frame is
                // destroyed.
                if (top.node != &root)
                    orders.InsertOrAssign(std::move(top.fullName), counter++);
                stack.DestroyRange(stack.Count() - 1, stack.Count());
                stack.SetCount(stack.Count() - 1);
            }
        }

        // Places a rule's layer below the layer its whole sheet was brought in under: sheet layer
        // "base" and rule layer "x" give "base.x". PrepareSheets uses it both to insert names and
        // to look them up, so the two spellings agree.
        core::String JoinLayerNames(core::StringView sheetLayer, core::StringView ruleLayer)
        {
            core::String joined;
            if (sheetLayer.IsEmpty())
                joined = core::String(ruleLayer);
            else
                core::Format(joined, "{0}.{1}", sheetLayer, ruleLayer);
            return joined;
        }

        // How many candidates ahead of the one being matched its rule's declarations are fetched.
        constexpr int64_t kRulePrefetchDistance = 6;

        // A read position in one sorted run of references. The merge in CollectSheetRules moves
        // next forward until it meets end; the references themselves belong to the sheet's index
        // and are not copied.
        struct CandidateCursor
        {
            const css::RuleReference* next;
            const css::RuleReference* end;
            // The element's key is exactly the list's key name: its key-deciding references match.
            bool keyDecides;
        };

        // The cursors of one element: on the stack for the usual few lists, in a heap block past them.
        class CandidateCursorList
        {
        public:
            void PushBack(const CandidateCursor& cursor)
            {
                // Once the heap block holds anything it holds all the cursors: the 17th push
                // copies the 16 inline ones first and then adds itself. begin() relies on this to
                // choose one block or the other, and m_count counts the cursors in both cases. A
                // push can move the cursors, so pointers to them are taken only after the last
                // list has been added.
                if (m_spill.IsEmpty() && m_count < kInline)
                {
                    m_inline[m_count++] = cursor;
                    return;
                }
                if (m_spill.IsEmpty())
                    for (uint64_t i = 0; i < m_count; ++i)
                        m_spill.PushBack(m_inline[i]);
                m_spill.PushBack(cursor);
                ++m_count;
            }
            bool IsEmpty() const noexcept { return m_count == 0; }
            CandidateCursor* begin() noexcept { return m_spill.IsEmpty() ? m_inline : m_spill.Data(); }
            CandidateCursor* end() noexcept { return begin() + m_count; }

        private:
            static constexpr uint64_t kInline = 16;
            CandidateCursor m_inline[kInline];
            uint64_t m_count = 0;
            core::Array<CandidateCursor> m_spill;
        };

        // The list's cursors, one for each run on either side of its gap (the merge takes runs of one list
        // as it takes different lists; a list without a gap is one run); key is the element's name the list was found under (empty for lists
        // whose key never decides).
        void AddCandidates(CandidateCursorList& cursors, const css::RuleList* list, core::StringView key = {})
        {
            if (list == nullptr || list->IsEmpty())
                return;
            // Lists are found by a hash that ignores case, so the list may have been built for
            // another spelling than the element's. The key has to fit exactly before a match can
            // be concluded from the list alone; otherwise the full selector is run.
            const bool keyDecides = !key.IsEmpty() && list->KeyDecidesFor(key);
            for (const css::RuleList::Run run : {list->Before(), list->Behind()})
                if (run.begin != run.end)
                    cursors.PushBack(CandidateCursor{run.begin, run.end, keyDecides});
        }

        bool IsClassSeparator(char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        }

        dom::Element* ParentElementOf(const dom::Node* node) noexcept
        {
            return node->parent != nullptr && dom::IsElement(node->parent) ? static_cast<dom::Element*>(node->parent)
                                                                            : nullptr;
        }

        // The host of a shadow root, or null for any other node.
        dom::Element* HostOfRoot(const dom::Node* root) noexcept
        {
            if (root == nullptr || root->nodeType != dom::FragmentNodeType)
                return nullptr;
            return static_cast<const dom::DocumentFragment*>(root)->host;
        }

        // The next scope candidate upward: the parent element, or a shadow root's host.
        dom::Element* ScopeParentOf(const dom::Element* element) noexcept
        {
            // Going on from a shadow root to its host lets a scope root lie outside the element's
            // own tree. The result is null at the top of the document or of a detached tree, which
            // ends the walks in MatchScoped.
            if (dom::Element* parent = ParentElementOf(element))
                return parent;
            return HostOfRoot(element->parent);
        }

        dom::Element* FirstElementChildOf(const dom::Node* node) noexcept
        {
            for (const core::Ptr<dom::Node>& child : node->children)
                if (dom::IsElement(child.Get()))
                    return static_cast<dom::Element*>(child.Get());
            return nullptr;
        }

        bool IsPartSeparator(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        bool ContainsName(const core::Array<core::String>& names, core::StringView name) noexcept
        {
            for (const core::String& candidate : names)
                if (candidate.View().Equals(name))
                    return true;
            return false;
        }

        core::StringView TrimExportName(core::StringView text) noexcept
        {
            const auto isSpace = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && isSpace(*begin))
                ++begin;
            while (end > begin && isSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        bool IsUsableExportName(core::StringView name) noexcept
        {
            if (name.IsEmpty())
                return false;
            for (char c : name)
                if (IsPartSeparator(c) || c == ':')
                    return false;
            return true;
        }

        // The checks a ::part() selector needs besides matching the host.
        bool PartMatches(const css::ComplexSelector& selector, const PartContext& part)
        {
            // The part name stands in the last compound of the selector, so that is the only one
            // looked at here; the compounds before it were settled when the selector was matched
            // against the host.
            const css::CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
            // The pseudo-element written after ::part() must be the one being styled. When the
            // part itself is styled, kind is 0 and a selector ending in ::part(x)::before is
            // turned away here, while a pass for that pseudo-element accepts it and turns away the
            // plain ::part(x).
            if (static_cast<uint8_t>(last.pseudoElementAfterPart) != part.kind)
                return false;
            // All the names in the selector are required, while extra names on the element do no
            // harm: ::part(a b) matches an element with the names a, b and c but not one with a
            // alone. The comparison is case-sensitive.
            for (const core::String& name : last.partNames)
                if (!ContainsName(part.names, name.View()))
                    return false;
            for (const css::PseudoClass& pseudoClass : last.pseudoClassesAfterPart)
                if (!pseudoClass.Matches(part.element))
                    return false;
            return true;
        }
    }

    // Splits the "part" attribute at white space and drops repeats, keeping the order of first
    // appearance: " a b a" gives a and b. Without the attribute, or with a blank one, the list is
    // empty, and CollectAuthorRules then does no ::part() work for the element.
    core::Array<core::String> PartNames(const dom::Element* element)
    {
        core::Array<core::String> names;
        for (const dom::Attribute& attribute : element->attributes)
        {
            if (!attribute.name.View().Equals("part"))
                continue;
            const core::StringView text = attribute.value.View();
            const char* cursor = text.Begin();
            while (cursor < text.End())
            {
                while (cursor < text.End() && IsPartSeparator(*cursor))
                    ++cursor;
                const char* start = cursor;
                while (cursor < text.End() && !IsPartSeparator(*cursor))
                    ++cursor;
                const core::StringView name(start, cursor);
                if (!name.IsEmpty() && !ContainsName(names, name))
                    names.PushBack(core::String(name));
            }
            break;
        }
        return names;
    }

    // Translates the part names seen inside a host into those seen one tree further out. With the
    // names a and b and exportparts "a: x, b, c" the result is x and b: a is renamed, b keeps its
    // name, and c is no part in hand. An element without the attribute exports nothing, which ends
    // the outward walk in CollectAuthorRules.
    core::Array<core::String> MapExportParts(const dom::Element* host, const core::Array<core::String>& names)
    {
        core::Array<core::String> exported;
        const dom::Attribute* attribute = nullptr;
        for (const dom::Attribute& candidate : host->attributes)
            if (candidate.name.View().Equals("exportparts"))
            {
                attribute = &candidate;
                break;
            }
        if (attribute == nullptr)
            return exported;
        const core::StringView text = attribute->value.View();
        const char* itemStart = text.Begin();
        while (itemStart <= text.End())
        {
            const char* itemEnd = itemStart;
            while (itemEnd < text.End() && *itemEnd != ',')
                ++itemEnd;
            const core::StringView item(itemStart, itemEnd);
            const char* colon = item.Begin();
            while (colon < item.End() && *colon != ':')
                ++colon;
            const core::StringView inner = TrimExportName(core::StringView(item.Begin(), colon));
            // An item without a colon exports the name unchanged. The split is at the first colon,
            // so for "a:b:c" the outer name would be "b:c"; IsUsableExportName refuses it for its
            // colon and the item is skipped. Empty items between commas are dropped by the same
            // check.
            const core::StringView outerName =
                colon < item.End() ? TrimExportName(core::StringView(colon + 1, item.End())) : inner;
            if (IsUsableExportName(inner) && IsUsableExportName(outerName) && ContainsName(names, inner) &&
                !ContainsName(exported, outerName))
                exported.PushBack(core::String(outerName));
            // Steps over the comma. At the last item itemEnd is the end of the text, so itemStart
            // ends up past it and the loop stops.
            itemStart = itemEnd + 1;
        }
        return exported;
    }

    // Rebuilds what rule collection needs to know about the set of sheets as a whole. The order of
    // the steps matters: the layer tree has to be complete before it is numbered, and numbered
    // before prepare looks the orders up. It runs on demand, from the collecting methods, when
    // m_layerDataValid is false.
    void StyleResolver::PrepareSheets()
    {
        // Layer order.
        LayerNode root;
        // These names go in first and so take the earliest places among their siblings; names met
        // later in the sheets only add what is not there yet.
        for (const core::String& name : m_layerNames)
            InsertLayerName(root, name.View());
        for (uint64_t j = 0; j < m_sheets.Count(); ++j)
        {
            // A sheet that was already walked under the same layer would add the same names again.
            // Skipping it saves the walk over its rules and cannot change the order, since
            // inserting a known name does nothing.
            bool repeated = false;
            for (uint64_t k = 0; k < j && !repeated; ++k)
                if (m_sheets[k] == m_sheets[j])
                {
                    repeated = m_sheetLayers[k] == m_sheetLayers[j];
                    break;
                }
            if (repeated)
                continue;
            // Entries of one block share their layer: each layer is inserted once, not once per rule.
            const css::LayerPath* inserted = nullptr;
            for (const css::StyleRule& rule : m_sheets[j]->styleRules)
            {
                const css::LayerPath* layer = rule.Layer();
                if (layer != nullptr && layer != inserted)
                {
                    InsertLayerName(root, JoinLayerNames(m_sheetLayers[j].View(), layer->name.View()).View());
                    inserted = layer;
                }
            }
            // A sheet's layer needs a number even when none of its rules names a layer of its own.
            // If a joined name such as "base.x" was inserted above, "base" exists already and
            // keeps its place.
            if (!m_sheetLayers[j].IsEmpty())
                InsertLayerName(root, m_sheetLayers[j].View());
        }
        // Emptied first, because NumberLayers only adds or replaces entries: a layer that is gone
        // from the sheets would otherwise keep its old number.
        m_layerOrders.Clear();
        NumberLayers(root, m_layerOrders);

        // The prepared records are freed here, so pointers got earlier from PreparedFor or from
        // m_prepared must not be kept across a call of PrepareSheets.
        m_prepared.Clear();
        m_authorPrepared.Clear();
        m_documentSheets.Clear();
        m_treeSheets.Clear();
        css::MediaEnvironment environment;
        environment.width = m_viewportWidth;
        environment.height = m_viewportHeight;
        environment.devicePixelRatio = m_pixelRatio;
        const auto prepare = [&](const css::StyleSheet* sheet, core::StringView layerName) {
            core::Ptr<PreparedSheet> prepared = core::MakePtr<PreparedSheet>();
            prepared->sheet = sheet;
            // Without conditional rules the switches stay empty, and CollectSheetRules reads an
            // empty array as "all rules on".
            if (!sheet->index.conditionalRules.IsEmpty())
            {
                prepared->switches.Resize(sheet->styleRules.SlotCount());
                for (uint8_t& on : prepared->switches)
                    on = 1;
                // Entries of one block share their context, and with it the answer.
                const css::EntryContext* asked = nullptr;
                bool on = true;
                for (uint32_t number : sheet->index.conditionalRules)
                {
                    // Rule numbers in the index start at the sheet's entryBase, while the switches
                    // go by slot: with a base of 100, the number 103 belongs to slot 3.
                    // CollectSheetRules does the same subtraction when it reads them.
                    const uint32_t position = number - sheet->index.entryBase;
                    const css::StyleRule& rule = sheet->styleRules.Slots()[position];
                    if (rule.context.Get() != asked)
                    {
                        asked = rule.context.Get();
                        // All the groups around the rule have to hold. The && leaves the remaining
                        // conditions unevaluated after the first that fails, and on is carried
                        // from the @supports loop into the @media loop. It is set to true again
                        // for a new context so that one failing block does not switch off the
                        // next.
                        on = true;
                        for (const css::RuleRef& group : rule.Context().supports)
                            on = on && EvaluateSupports(*this, group->At().supports);
                        for (const css::RuleRef& group : rule.Context().media)
                            on = on && group->At().media.Matches(&environment);
                    }
                    prepared->switches[position] = on ? 1 : 0;
                }
            }
            if (!layerName.IsEmpty())
                if (const uint32_t* order = m_layerOrders.Find(layerName))
                    prepared->sheetLayerOrder = static_cast<int32_t>(*order);
            if (sheet->index.hasLayers)
            {
                // One order for each slot, indexed like the switches. When the sheet has no layers
                // of its own the array stays empty, and readers use sheetLayerOrder for all its
                // rules.
                prepared->layerOrders.Resize(sheet->styleRules.SlotCount());
                // Looked up once for each run of entries in one layer.
                const css::LayerPath* found = nullptr;
                uint32_t foundOrder = static_cast<uint32_t>(prepared->sheetLayerOrder);
                for (uint64_t r = 0; r < sheet->styleRules.SlotCount(); ++r)
                {
                    const css::StyleRule& rule = sheet->styleRules.Slots()[r];
                    const css::LayerPath* layer = rule.Layer();
                    if (layer == nullptr)
                    {
                        // A rule outside any layer of its own belongs to the sheet's layer. found
                        // is left alone here, so an unlayered rule between two entries of one
                        // layer costs no second look-up.
                        prepared->layerOrders[r] = static_cast<uint32_t>(prepared->sheetLayerOrder);
                        continue;
                    }
                    if (layer != found)
                    {
                        found = layer;
                        // Falls back to the sheet's own order first, so that a name that is not
                        // found cannot leave the order of the previous layer in foundOrder.
                        foundOrder = static_cast<uint32_t>(prepared->sheetLayerOrder);
                        const core::String joined = JoinLayerNames(layerName, layer->name.View());
                        if (const uint32_t* order = m_layerOrders.Find(joined.View()))
                            foundOrder = *order;
                    }
                    prepared->layerOrders[r] = foundOrder;
                }
            }
            m_prepared.PushBack(std::move(prepared));
            return static_cast<uint32_t>(m_prepared.Count() - 1);
        };
        // These sheets are prepared without a layer and before the page's sheets. The indexes
        // prepare returns are not kept, because CollectSheetRules finds their records by sheet
        // through PreparedFor.
        prepare(m_userAgentSheet, {});
        prepare(m_quirksSheet, {});
        if (m_themeSheet != nullptr)
            prepare(m_themeSheet, {});
        for (uint64_t j = 0; j < m_sheets.Count(); ++j)
        {
            // The highest number stands for "no record to share yet". A record can be shared only
            // when the sheet and its layer both agree, since the layer orders in it were looked up
            // under the joined names: one sheet used plainly and again in layer "base" needs two
            // records.
            uint32_t index = 0xFFFFFFFFu;
            for (uint64_t k = 0; k < j; ++k)
                if (m_sheets[k] == m_sheets[j])
                {
                    if (m_sheetLayers[k] == m_sheetLayers[j])
                        index = m_authorPrepared[k];
                    break;
                }
            if (index == 0xFFFFFFFFu)
                index = prepare(m_sheets[j], m_sheetLayers[j].View());
            m_authorPrepared.PushBack(index);
            // Sorts the page's sheets by the tree they apply to: a null scope means the document,
            // otherwise the shadow root is the key. The lists hold indexes into m_sheets and are
            // filled in rising order, so going through a list keeps the order of the sheets.
            if (m_scopes[j] == nullptr)
                m_documentSheets.PushBack(static_cast<uint32_t>(j));
            else if (core::Array<uint32_t>* list = m_treeSheets.Find(m_scopes[j]))
                list->PushBack(static_cast<uint32_t>(j));
            else
            {
                core::Array<uint32_t> fresh;
                fresh.PushBack(static_cast<uint32_t>(j));
                m_treeSheets.Insert(m_scopes[j], std::move(fresh));
            }
        }
        m_layerDataValid = true;
    }

    // Gives the first record made for the sheet. A page sheet used under two layers has two
    // records, which is why CollectAuthorRules passes the right one through m_authorPrepared and
    // does not rely on this search. Null means the sheet was not among those prepared.
    const PreparedSheet* StyleResolver::PreparedFor(const css::StyleSheet* sheet) const noexcept
    {
        for (const core::Ptr<PreparedSheet>& prepared : m_prepared)
            if (prepared->sheet == sheet)
                return prepared.Get();
        return nullptr;
    }

    uint32_t StyleResolver::LayerOrderOf(core::StringView name) const noexcept
    {
        const uint32_t* order = m_layerOrders.Find(name);
        // 0 cannot be mistaken for a layer's number, since numbering starts at 1.
        return order != nullptr ? *order : 0;
    }

    // Tries the element and its scope parents, up to and including outer, as the root of this
    // level, and calls itself for the next level with the root found as the new outer. Only the
    // innermost level matches the selector. A null outer lets the walk go to the top. proximity is
    // written only when the result is true, and then holds the steps from the element to the
    // nearest innermost root that works.
    bool StyleResolver::MatchScoped(const core::Array<css::ScopeBoundary>& chain, uint64_t level, dom::Element* outer,
                                    dom::Element* element, const css::ComplexSelector& selector, uint32_t& proximity)
    {
        const css::ScopeBoundary& boundary = chain[level];
        // The implicit root of a prelude-less @scope.
        dom::Element* implicitRoot = nullptr;
        if (!boundary.hasStart)
        {
            // A scope without a prelude starts at the parent element of the sheet's owner. When
            // there is no owner, or it is out of the tree, a sheet of a shadow tree uses that
            // tree's host. The remaining cases, such as an owner placed directly under a shadow
            // root, take the host at the top of the tree or, in a document, its first element.
            if (m_sheetOwner != nullptr && ParentElementOf(m_sheetOwner) != nullptr)
                implicitRoot = ParentElementOf(m_sheetOwner);
            else if ((m_sheetOwner == nullptr || m_sheetOwner->parent == nullptr) && m_sheetScope != nullptr)
                implicitRoot = m_sheetScope->host;
            else
            {
                const dom::Node* from = m_sheetOwner != nullptr && m_sheetOwner->parent != nullptr
                                            ? m_sheetOwner->parent
                                            : static_cast<const dom::Node*>(element);
                const dom::Node* treeRoot = dom::RootOf(from);
                implicitRoot = HostOfRoot(treeRoot);
                if (implicitRoot == nullptr)
                    implicitRoot = FirstElementChildOf(treeRoot);
            }
        }
        css::MatchContext& context = css::CurrentMatchContext();
        bool found = false;
        uint32_t best = 0xFFFFFFFFu;
        uint32_t generation = 0;
        for (dom::Element* candidate = element; candidate != nullptr; candidate = ScopeParentOf(candidate), ++generation)
        {
            bool isRoot = false;
            if (boundary.hasStart)
            {
                // The start selectors are matched with the enclosing level's root as scope root,
                // so :scope in a nested prelude refers to the outer scope. The guard confines the
                // change to this block.
                css::MatchContextGuard guard(context);
                context.scopeRoot = outer;
                isRoot = css::SelectorListMatches(boundary.startSelectors.Get(), candidate);
            }
            else
                isRoot = candidate == implicitRoot;
            if (isRoot)
            {
                bool limited = false;
                if (boundary.hasLimit)
                {
                    css::MatchContextGuard guard(context);
                    context.scopeRoot = candidate;
                    // The limit is tested from the element up to the candidate, both included. An
                    // element that matches the limit is thus outside the scope itself, as is
                    // everything below it, while a limit above the candidate is never reached and
                    // has no effect.
                    for (dom::Element* inner = element; inner != nullptr && !limited; inner = ScopeParentOf(inner))
                    {
                        limited = css::SelectorListMatches(boundary.limitSelectors.Get(), inner);
                        if (inner == candidate)
                            break;
                    }
                }
                if (!limited)
                {
                    uint32_t depth = 0xFFFFFFFFu;
                    bool applies = false;
                    if (level + 1 < chain.Count())
                        applies = MatchScoped(chain, level + 1, candidate, element, selector, depth);
                    else
                    {
                        css::MatchContextGuard guard(context);
                        context.scopeRoot = candidate;
                        applies = selector.Matches(element);
                        depth = generation;
                    }
                    // A failing candidate does not end the search, since another one further up
                    // may still work. If the parent (1 step) and the grandparent (2 steps) are
                    // both valid innermost roots, 1 is kept. With nested levels the depth compared
                    // is the one the innermost level reported.
                    if (applies && (!found || depth < best))
                    {
                        found = true;
                        best = depth;
                    }
                }
            }
            // The stop comes after outer itself has been tried, so an inner scope may have the
            // same root element as the one around it.
            if (candidate == outer)
                break;
        }
        if (found)
            proximity = best;
        return found;
    }

    // Gathers the references filed under the element's id, classes, tag name and attribute names,
    // plus the keyless ones, and merges these sorted lists so that rules come out in source order.
    // A rule that matches adds all its declarations once, however many of its selectors match. For
    // ::slotted() and ::part() rules element is the slot or the host, and the one being styled
    // comes in slotted or part.
    void StyleResolver::CollectSheetRules(dom::Element* element, const css::StyleSheet& sheet, int32_t origin,
                                          uint8_t kind, MatchCollector& collector, dom::Element* slotted,
                                          const PreparedSheet* prepared, const PartContext* part)
    {
        if (kind >= 13)
            return;
        const css::RuleBucket& bucket = sheet.index.buckets[kind];
        if (bucket.count == 0)
            return;
        if (!m_layerDataValid)
            PrepareSheets();
        // Callers that know the record pass it. If none is found either, the rules below count as
        // switched on and unlayered.
        if (prepared == nullptr)
            prepared = PreparedFor(&sheet);

        // Candidate lists: id, classes, tag, attribute names, then the universal list.
        CandidateCursorList cursors;
        // The id is looked for only where a rule names one: most buckets (the user agent's, the
        // pseudo-elements') have none.
        if (bucket.byId.Count() != 0)
        {
            const core::StringView id = element->Id();
            if (!id.IsEmpty())
                AddCandidates(cursors, bucket.byId.Find(css::HashIgnoringAsciiCase(id)), id);
        }
        if (bucket.byClass.Count() != 0)
        {
            for (const dom::Attribute& attribute : element->attributes)
            {
                if (!attribute.name.View().Equals("class"))
                    continue;
                const core::StringView text = attribute.value.View();
                const char* cursor = text.Begin();
                // A class written twice adds its list twice. The merge then meets the same
                // references in two cursors, which costs a second check but adds no declaration
                // twice, because all entries of a rule are used up before its declarations are
                // appended.
                while (cursor < text.End())
                {
                    while (cursor < text.End() && IsClassSeparator(*cursor))
                        ++cursor;
                    const char* start = cursor;
                    while (cursor < text.End() && !IsClassSeparator(*cursor))
                        ++cursor;
                    if (cursor > start)
                    {
                        const core::StringView name(start, cursor);
                        AddCandidates(cursors, bucket.byClass.Find(css::HashIgnoringAsciiCase(name)), name);
                    }
                }
                break;
            }
        }
        if (bucket.byType.Count() != 0)
            AddCandidates(cursors, bucket.byType.Find(css::HashIgnoringAsciiCase(element->localName.View())),
                          element->localName.View());
        if (bucket.byAttribute.Count() != 0)
            for (const dom::Attribute& attribute : element->attributes)
                AddCandidates(cursors, bucket.byAttribute.Find(css::HashIgnoringAsciiCase(attribute.name.View())));
        AddCandidates(cursors, &bucket.keyless);
        if (cursors.IsEmpty())
            return;

        // The ancestor filter may reject a rule only if it describes exactly this element's
        // ancestors: its innermost entry has to be the parent element, or it has to be empty for
        // an element without one. For any other element, such as a host or slot standing in for
        // the styled one, a stale filter could drop rules that match, so it is ignored.
        const dom::Element* parent = ParentElementOf(element);
        const bool filterUsable =
            m_filter.IsEmpty() ? parent == nullptr : m_filter.Innermost() == parent;
        css::MatchContext& context = css::CurrentMatchContext();
        const core::StringView location = sheet.location.View();
        // Read once: the collector's appends could otherwise make every rule read them again.
        const css::StyleRule* const entries = sheet.styleRules.Slots();
        const uint32_t entryBase = sheet.index.entryBase;

        // A fresh stamp for this collection's answers by shared shape.
        const uint32_t shareLimit = sheet.index.shares.Limit();
        // Grown by half again at least: a script adding one shape before each restyle would
        // otherwise copy the whole block every time.
        if (m_shareAnswers.Count() < shareLimit)
        {
            // With a capacity of 1000 and a limit of 1001 the block grows to 1500, so the next 499
            // new shapes need no copy.
            if (m_shareAnswers.Capacity() < shareLimit)
                m_shareAnswers.Reserve(std::max<uint64_t>(shareLimit, m_shareAnswers.Capacity() + m_shareAnswers.Capacity() / 2));
            m_shareAnswers.Resize(shareLimit);
        }
        // 64 bits: the stamps never come round again, so no reset can meet a collection (nested in a
        // container query's) that still writes an older stamp.
        const uint64_t stamp = ++m_shareStamp;
        // 0 no, 1 yes, 2 not known yet. The block is fetched at each use: a collection nested in a
        // container query's may grow it (never shrink it, so shareLimit stays inside).
        const auto knownAnswer = [&](const css::RuleReference& reference) -> uint32_t {
            if (reference.share == 0 || reference.share >= shareLimit)
                return 2;
            // The stamp sits above the lowest bit, which holds the answer: under stamp 7 a match
            // is stored as 15 and a failure as 14, and shifting either right by one gives 7 again.
            // A value left by another collection has a different stamp and counts as not known, so
            // the block never needs clearing.
            const uint64_t answer = m_shareAnswers.Data()[reference.share];
            return (answer >> 1) != stamp ? 2 : static_cast<uint32_t>(answer & 1);
        };

        for (;;)
        {
            // The smallest next (rule, selector) among the cursors: rules come in source order.
            // The smallest next rule of the other cursors bounds a run of rules that only the
            // smallest cursor holds: those are taken from it one after another, without looking
            // at the other cursors again.
            CandidateCursor* smallest = nullptr;
            // With cursors standing at rules 5, 9 and 7, the first is the smallest and bound
            // becomes 7, so rules 5 and 6 can be taken from it without another look at the others.
            // If two cursors stand at the same rule, bound equals that rule, and the general merge
            // below takes both.
            uint32_t bound = 0xFFFFFFFFu;
            for (CandidateCursor& cursor : cursors)
            {
                if (cursor.next == cursor.end)
                    continue;
                if (smallest == nullptr || cursor.next->rule < smallest->next->rule ||
                    (cursor.next->rule == smallest->next->rule && cursor.next->selector < smallest->next->selector))
                {
                    // The cursor that loses its place as smallest still limits the run, so its
                    // rule goes into bound. Without this a run could pass over a rule that the
                    // former smallest also holds.
                    if (smallest != nullptr)
                        bound = std::min(bound, smallest->next->rule);
                    smallest = &cursor;
                }
                else
                    bound = std::min(bound, cursor.next->rule);
            }
            if (smallest == nullptr)
                break;
            // The cursor's entries of the rule come in selector order, as the general merge takes them.
            const bool alone = smallest->next->rule < bound;
            do
            {
                const uint32_t ruleNumber = smallest->next->rule;
                // Switches and layer orders go by slot (a number less the base); slots keep source
                // order, which is the cascade's rule order.
                const uint32_t ruleIndex = ruleNumber - entryBase;
                const css::StyleRule& rule = entries[ruleIndex];
                const bool on =
                    prepared == nullptr || prepared->switches.IsEmpty() || prepared->switches[ruleIndex] != 0;
                bool matched = false;
                // Container conditions are answered once per rule: 0 not yet asked, 1 hold, 2 do not.
                uint8_t containerAnswer = 0;
                css::Specificity best;
                uint32_t bestProximity = kUnscoped;
                // Taken from the references that match, which all name the source of this one
                // rule. It stays null only while matched is false, and in that case it is not
                // read.
                const css::Rule* source = nullptr;
                // Every entry of this rule, from every cursor, before the next rule.
                for (;;)
                {
                    CandidateCursor* current = nullptr;
                    if (alone)
                    {
                        // The other cursors stand at bound or beyond, so none of them has an entry
                        // of this rule and the search over all cursors can be left out.
                        if (smallest->next != smallest->end && smallest->next->rule == ruleNumber)
                            current = smallest;
                    }
                    else
                        for (CandidateCursor& cursor : cursors)
                        {
                            if (cursor.next == cursor.end || cursor.next->rule != ruleNumber)
                                continue;
                            if (current == nullptr || cursor.next->selector < current->next->selector)
                                current = &cursor;
                        }
                    if (current == nullptr)
                        break;
                    // The cursor moves on before any of the checks below can skip the entry. A
                    // switched-off or rejected entry is thus used up as well, and the loop cannot
                    // meet it again.
                    const css::RuleReference& reference = *current->next++;
                    // A matching candidate reads its rule's declarations, which lie anywhere in the
                    // heap: asked for a few candidates ahead, the read meets them in the cache.
                    if (current->end - current->next > kRulePrefetchDistance)
                        __builtin_prefetch(&current->next[kRulePrefetchDistance].source->declarations);
                    // Both halves are needed: the list's name has to equal the element's exactly,
                    // and the reference has to be one that its key alone decides. The selector is
                    // then not run at all.
                    const bool keyDecides = current->keyDecides && reference.keyDecides != 0;
                    if (!on)
                        continue;
                    if (filterUsable && !m_filter.MayMatch(reference.ancestorHashes))
                        continue;
                    uint32_t proximity = kUnscoped;
                    bool passes = false;
                    // Neither shortcut is set on a scoped entry's references.
                    const uint32_t known = knownAnswer(reference);
                    if (keyDecides)
                        // A lone compound fails only on the shadow host the match stands in.
                        passes = element != context.shadowHost;
                    else if (known != 2)
                        passes = known == 1;
                    else if (rule.context && !rule.context->scopes.IsEmpty())
                    {
                        const css::ComplexSelector& selector = rule.Selectors()[reference.selector];
                        // The outermost level has no enclosing root, hence level 0 and a null
                        // outer. proximity receives the distance that breaks ties between equal
                        // specificities; for other rules it stays kUnscoped.
                        passes = MatchScoped(rule.context->scopes, 0, nullptr, element, selector, proximity);
                    }
                    else
                    {
                        const css::ComplexSelector& selector = rule.Selectors()[reference.selector];
                        css::MatchContextGuard guard(context);
                        // Marking is on only when the selector is matched against the element
                        // being styled, and off when a slot or host stands in for it.
                        context.mark = slotted == nullptr && part == nullptr;
                        // The context in hand: finding the thread's own again costs a look-up per candidate.
                        passes = selector.Matches(element, context);
                        if (reference.share != 0 && reference.share < shareLimit)
                            m_shareAnswers.Data()[reference.share] = stamp * 2 + (passes ? 1u : 0u);
                    }
                    // A match so far says only that the host fits; the part's names,
                    // pseudo-element and later pseudo-classes are checked separately because they
                    // concern another element.
                    if (passes && part != nullptr)
                        passes = PartMatches(rule.Selectors()[reference.selector], *part);
                    if (passes && reference.containers != 0)
                    {
                        if (containerAnswer == 0)
                        {
                            // Container conditions are asked about the element that receives the
                            // style, not the slot or host the selector was matched against. They
                            // come after the selector because they are the same for all entries of
                            // the rule and need no answer when none of them matches.
                            dom::Element* subject =
                                part != nullptr ? part->element : slotted != nullptr ? slotted : element;
                            // True when a pseudo-element is being styled, of the element or of a
                            // part, because the element it belongs to may then be the container
                            // itself. In a ::slotted() pass kind is 10 but the styled one is a
                            // real element, so it is false.
                            const bool fromElement =
                                part != nullptr ? part->kind != 0 : slotted == nullptr && kind != 0;
                            const core::Array<css::RuleRef>& levels = rule.Context().containers;
                            containerAnswer = MatchContainerConditions(levels, subject, fromElement) ? 1 : 2;
                        }
                        passes = containerAnswer == 1;
                    }
                    if (passes && slotted != nullptr)
                    {
                        const css::ComplexSelector& selector = rule.Selectors()[reference.selector];
                        const css::CompoundSelector& last = selector.compounds[selector.compounds.Count() - 1];
                        css::MatchContextGuard guard(context);
                        // The slot was matched inside its shadow tree with that tree's host in the
                        // context. The slotted element is a child of the host and lives outside
                        // that tree, so its argument is matched without one. One fitting argument
                        // is enough.
                        context.shadowHost = nullptr;
                        passes = false;
                        for (const css::ComplexSelector& argument : last.slotted)
                            passes = passes || argument.Matches(slotted);
                    }
                    if (!passes)
                        continue;
                    source = reference.source;
                    // The rule counts with its strongest matching selector: for "#a, .b" on an
                    // element that fits both, the specificity of #a is kept. The nearer scope root
                    // decides between equal specificities only, and proximity is always taken from
                    // the same entry as the specificity.
                    if (!matched || best < reference.specificity ||
                        (best == reference.specificity && proximity < bestProximity))
                    {
                        best = reference.specificity;
                        bestProximity = proximity;
                    }
                    matched = true;
                }
                if (!matched)
                    continue;
                uint32_t layer = kUnlayered;
                if (prepared != nullptr)
                {
                    if (!prepared->layerOrders.IsEmpty())
                        layer = prepared->layerOrders[ruleIndex];
                    else
                        layer = static_cast<uint32_t>(prepared->sheetLayerOrder);
                }
                // The entry's own rule, which the reference names so that a sure match reads no entry.
                const core::Array<css::Declaration>& declarations = source->declarations;
                for (uint64_t d = 0; d < declarations.Count(); ++d)
                {
                    MatchedDeclaration entry;
                    // The entry points into the rule's own array, so the collected declarations
                    // are usable only while the rule and its declaration list stay unchanged.
                    entry.declaration = &declarations[d];
                    entry.specificity = best;
                    entry.origin = origin;
                    // For a page sheet the key comes from its position: declaration 1 of slot 4 in
                    // the third sheet gets order 3, ruleOrder 4 and declarationOrder 1, whatever
                    // was collected before it. The other sheets have a base of 0 and are numbered
                    // by their arrival in the collector, so for them the order of the calls
                    // counts.
                    if (m_sheetOrderBase != 0)
                    {
                        entry.order = m_sheetOrderBase;
                        entry.ruleOrder = ruleIndex;
                        entry.declarationOrder = static_cast<uint32_t>(d);
                    }
                    else
                        entry.order = collector.Count();
                    entry.layer = layer;
                    entry.baseURL = location;
                    entry.treeContext = m_treeContext;
                    entry.scopeProximity = bestProximity;
                    collector.PushBack(entry);
                }
            } while (alone && smallest->next != smallest->end && smallest->next->rule < bound);
        }
    }

    // A quick test by bucket counts alone; true does not promise that a rule will match. Page
    // sheets with ::part() rules (bucket 12) count for whatever kind is asked, because a
    // pseudo-element may follow ::part(). The quirks sheet counts for kind 0 only, just as
    // CollectUserAgentRules uses it.
    bool StyleResolver::MayHaveRulesOfKind(uint8_t kind) const noexcept
    {
        if (kind >= 13)
            return false;
        if (m_userAgentSheet->index.buckets[kind].count != 0 ||
            (m_quirks && kind == 0 && m_quirksSheet->index.buckets[kind].count != 0) ||
            (m_themeSheet != nullptr && m_themeSheet->index.buckets[kind].count != 0))
            return true;
        for (const css::StyleSheet* sheet : m_sheets)
            if (sheet->index.buckets[kind].count != 0 || sheet->index.buckets[12].count != 0)
                return true;
        return false;
    }

    // The order of these calls is part of the result, since such declarations are numbered as they
    // arrive: the quirks sheet comes after the general one and the theme after both.
    // m_sheetOrderBase has to be 0 here, which CollectAuthorRules ensures when it ends.
    void StyleResolver::CollectUserAgentRules(dom::Element* element, uint8_t kind, MatchCollector& collector)
    {
        CollectSheetRules(element, *m_userAgentSheet, kOriginUserAgent, kind, collector, nullptr, nullptr);
        if (m_quirks && kind == 0)
            CollectSheetRules(element, *m_quirksSheet, kOriginUserAgent, kind, collector, nullptr, nullptr);
        if (m_themeSheet != nullptr)
            CollectSheetRules(element, *m_themeSheet, kOriginUserAgent, kind, collector, nullptr, nullptr);
    }

    // Collects from four places: the element's own tree, the shadow tree it hosts, the trees
    // outside its own through ::part(), and the tree of its slot. m_treeContext records the tree a
    // declaration came from relative to the element: 0 for its own, 1 for one further in, and
    // negative numbers going outwards.
    void StyleResolver::CollectAuthorRules(dom::Element* element, uint8_t kind, MatchCollector& collector)
    {
        // Done before any record is looked up, because the loops below pass pointers into
        // m_prepared. With the data valid from here on, CollectSheetRules has no reason to rebuild
        // the records while it is using one.
        if (!m_layerDataValid)
            PrepareSheets();
        const dom::Node* root = TreeRootOf(element);
        dom::Element* treeHost = HostOfRoot(root);
        const dom::ShadowRoot* treeKey = treeHost != nullptr ? static_cast<const dom::ShadowRoot*>(root) : nullptr;
        css::MatchContext& context = css::CurrentMatchContext();

        struct SheetStateReset
        {
            StyleResolver& resolver;
            // Runs on the exceptional way out too. A base, owner or scope left behind would give
            // user-agent rules collected later the key and scope root of a page sheet.
            ~SheetStateReset()
            {
                resolver.m_sheetOwner = nullptr;
                resolver.m_sheetScope = nullptr;
                resolver.m_sheetOrderBase = 0;
                resolver.m_treeContext = 0;
            }
        } reset{*this};

        const auto collectList = [&](const core::Array<uint32_t>& list, uint8_t listKind, dom::Element* subject,
                                     dom::Element* slotted) {
            for (uint32_t j : list)
            {
                // CollectSheetRules and MatchScoped read these members instead of taking
                // parameters, so they are set anew for each sheet. The order base is the index
                // plus one, because 0 marks a sheet that is not the page's.
                m_sheetOwner = m_owners[j];
                m_sheetScope = m_scopes[j];
                m_sheetOrderBase = static_cast<uint64_t>(j) + 1;
                CollectSheetRules(subject, *m_sheets[j], kOriginAuthor, listKind, collector, slotted,
                                  m_prepared[m_authorPrepared[j]].Get());
            }
            m_sheetOwner = nullptr;
            m_sheetScope = nullptr;
            m_sheetOrderBase = 0;
        };

        // Own tree.
        {
            css::MatchContextGuard guard(context);
            context.shadowHost = treeHost;
            if (treeKey == nullptr)
                collectList(m_documentSheets, kind, element, nullptr);
            else if (const core::Array<uint32_t>* list = m_treeSheets.Find(treeKey))
                collectList(*list, kind, element, nullptr);
        }
        // Rules of the shadow tree the element hosts (:host).
        if (element->shadowRoot)
        {
            if (const core::Array<uint32_t>* list = m_treeSheets.Find(element->shadowRoot.Get()))
            {
                css::MatchContextGuard guard(context);
                // Here the element is matched as the host of the tree the rules come from, while
                // in the block above the context held the host of the tree it stands in.
                context.shadowHost = element;
                m_treeContext = 1;
                collectList(*list, kind, element, nullptr);
                m_treeContext = 0;
            }
        }
        // ::part() rules from the trees outside the element's, as far as the names are exported.
        if (treeKey != nullptr)
        {
            PartContext part;
            part.element = element;
            part.names = PartNames(element);
            part.kind = kind;
            const dom::ShadowRoot* scope = treeKey;
            int32_t k = 0;
            // Goes outwards one shadow tree at a time and ends when no name is exported any
            // further or the document's sheets have been used.
            while (!part.names.IsEmpty())
            {
                dom::Element* host = scope->host;
                const dom::Node* outerRoot = TreeRootOf(host);
                dom::Element* outerHost = HostOfRoot(outerRoot);
                const dom::ShadowRoot* outer = outerHost != nullptr ? static_cast<const dom::ShadowRoot*>(outerRoot) : nullptr;
                const auto collectPartList = [&](const core::Array<uint32_t>& list) {
                    for (uint32_t j : list)
                    {
                        m_sheetOwner = m_owners[j];
                        m_sheetScope = m_scopes[j];
                        m_sheetOrderBase = static_cast<uint64_t>(j) + 1;
                        CollectSheetRules(host, *m_sheets[j], kOriginAuthor, 12, collector, nullptr,
                                          m_prepared[m_authorPrepared[j]].Get(), &part);
                    }
                    m_sheetOwner = nullptr;
                    m_sheetScope = nullptr;
                    m_sheetOrderBase = 0;
                };
                if (const core::Array<uint32_t>* inner = m_treeSheets.Find(scope))
                {
                    css::MatchContextGuard guard(context);
                    context.shadowHost = host;
                    // In the first round scope is the element's own tree, which gives context 0
                    // here and -1 for the tree around it; in the second round they are -1 and -2.
                    // One tree thus has the same number whether it is reached as the inner or the
                    // outer one.
                    m_treeContext = -k;
                    collectPartList(*inner);
                }
                {
                    css::MatchContextGuard guard(context);
                    context.shadowHost = outerHost;
                    m_treeContext = -k - 1;
                    if (outer == nullptr)
                        collectPartList(m_documentSheets);
                    else if (const core::Array<uint32_t>* list = m_treeSheets.Find(outer))
                        collectPartList(*list);
                }
                m_treeContext = 0;
                // The names change only after the tree around the host has been searched, since
                // that tree sees the parts under their inner names. With exportparts "a: x" on the
                // host, rules next to the host use ::part(a) and those one tree further out
                // ::part(x).
                part.names = MapExportParts(host, part.names);
                if (outer == nullptr)
                    break;
                scope = outer;
                ++k;
            }
        }
        // ::slotted() rules of the slot the element is directly assigned to.
        if (kind == 0 && element->parent != nullptr)
        {
            dom::Element* slot = dom::FindAssignedSlot(element, false);
            const dom::Node* slotRoot = slot != nullptr ? dom::RootOf(slot) : nullptr;
            dom::Element* slotHost = HostOfRoot(slotRoot);
            // Null when the element has no slot or the slot is not in a shadow tree; there is then
            // no sheet whose ::slotted() rules could apply.
            if (slotHost != nullptr)
            {
                if (const core::Array<uint32_t>* list =
                        m_treeSheets.Find(static_cast<const dom::ShadowRoot*>(slotRoot)))
                {
                    css::MatchContextGuard guard(context);
                    context.shadowHost = slotHost;
                    m_treeContext = 1;
                    // The slot is what the rule's selector is matched against, and the element is
                    // tested against the argument of ::slotted(). Bucket 10 holds these rules.
                    collectList(*list, 10, slot, element);
                    m_treeContext = 0;
                }
            }
        }
    }

    // Adds the theme's rules after the declarations already in the collector, then removes some of
    // them again if one of the earlier ones restyles the control. What the caller collected before
    // the call therefore decides the result.
    void StyleResolver::CollectThemeRules(dom::Element* element, MatchCollector& collector)
    {
        if (m_themeSheet == nullptr)
            return;
        const uint64_t before = collector.Count();
        CollectSheetRules(element, *m_themeSheet, kOriginUserAgent, 0, collector, nullptr, nullptr);
        // Nothing is filtered when the theme added nothing, when no earlier declaration could have
        // restyled the control, or when the element has no native look to lose.
        if (collector.Count() == before || before == 0 || !HasNativeAppearance(*element))
            return;
        // Only the page's own declarations restyle the control; the user-agent sheet's never do.
        bool nativeLookOff = false;
        for (uint64_t i = 0; i < before && !nativeLookOff; ++i)
        {
            const css::Declaration* declaration = collector[i].declaration;
            // The test takes a range, and a range of one declaration is passed because the
            // collected ones come from different rules and do not lie next to each other.
            nativeLookOff = collector[i].origin != kOriginUserAgent && RestylesNativeControl(declaration, declaration + 1);
        }
        if (!nativeLookOff)
            return;
        // Closes the gaps in place and leaves the entries before the theme's untouched. With 10
        // earlier entries and theme entries at 10, 11 and 12, of which 11 is dropped, entry 12
        // moves to 11 and the collector is cut to 12.
        uint64_t kept = before;
        for (uint64_t i = before; i < collector.Count(); ++i)
            if (!DropsNativeAppearance(collector[i].declaration->name.View()))
                collector[kept++] = collector[i];
        collector.Resize(kept);
    }
}
