/*
 * Turns changes in the DOM, focus, hover and form state into restyle marks on nodes, so that a
 * style pass need not redo the whole document. Callbacks such as AttributeChanged enter through
 * BeginCallback, look the change up in the sheets' indexes to collect an InvalidationResult, and
 * mark the element, siblings, :has() ancestors and matching descendants. MarkForRestyle sets the
 * bits, flags the path above and lists the node. StylePassDone closes the cycle: it takes in the
 * sheets' indexes and resets what was gathered. Once fullRestyle is set, callbacks mark nothing
 * more.
 */
#include "browser/style/RestyleTracker.h"

#include "browser/css/Selector.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"
#include "browser/style/SourceTracker.h"
#include "browser/style/StyledNode.h"

#include <algorithm>

namespace browser::style
{
    namespace
    {
        // Pseudo-class kind masks (bit n = kind n).
        constexpr uint64_t kTrackerAttributeStateKinds = 0x7FFFE00380ull;
        // 0x3F shifted left by 28: kinds 28 to 33. All six also lie within
        // kTrackerAttributeStateKinds, which covers 7 to 9 and 21 to 38. The bits follow the
        // numbering of css::PseudoClassKind, so a renumbering there has to be repeated in these
        // masks.
        constexpr uint64_t kTrackerValidityKinds = 0x3F0000000ull;
        constexpr uint64_t kTrackerFocusKinds = 0x1C0000000000ull;
        constexpr uint64_t kTrackerPointerKinds = 0x600000000000ull;
        // Kinds 18 and 19. Bit 18 belongs to the list that ReevaluateHas reads as
        // byPseudoClass[18], so the two places must agree.
        constexpr uint64_t kTrackerHasOrDirKinds = 0xC0000ull;
        constexpr uint64_t kTrackerCheckedKinds = 0x200000ull;
        constexpr uint64_t kTrackerHasRelevantAttributeKinds = 0xFFE801FFFFE80780ull;
        // What a state change of one element moves: its attribute-driven states and its being the
        // document's target.
        constexpr uint64_t kTrackerStateKinds =
            kTrackerAttributeStateKinds | (1ull << static_cast<uint8_t>(css::PseudoClassKind::Target));

        // Views with their lengths fixed when compiled: every attribute change of a connected
        // element looks through these lists.
        constexpr core::StringView kTrackerFormControlNames[] = {"input",  "select",   "textarea", "button",
                                                                 "form",   "fieldset", "option",   "optgroup",
                                                                 "output", "datalist", "object"};
        constexpr core::StringView kTrackerSubtreeAttributes[] = {"dir", "lang", "xml:lang", "contenteditable",
                                                                  "disabled"};
        constexpr core::StringView kTrackerStateAttributes[] = {
            "href", "checked", "selected", "required", "readonly", "placeholder", "open",     "value",    "type",
            "multiple", "min", "max",      "step",     "pattern",  "minlength",   "maxlength", "form"};

        template <uint64_t N>
        bool TrackerNameIn(core::StringView name, const core::StringView (&list)[N]) noexcept
        {
            for (const core::StringView& entry : list)
                if (name.Equals(entry))
                    return true;
            return false;
        }

        bool TrackerIsClassSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // The results are views into text and live no longer than it does. Repeats are kept and
        // empty names are not: the text "a  b a " gives a, b, a.
        core::Array<core::StringView> TrackerSplitClasses(core::StringView text)
        {
            core::Array<core::StringView> classes;
            const char* cursor = text.Begin();
            while (cursor < text.End())
            {
                while (cursor < text.End() && TrackerIsClassSpace(*cursor))
                    ++cursor;
                const char* start = cursor;
                while (cursor < text.End() && !TrackerIsClassSpace(*cursor))
                    ++cursor;
                if (cursor > start)
                    classes.PushBack(core::StringView(start, cursor));
            }
            return classes;
        }

        bool TrackerContainsView(const core::Array<core::StringView>& list, core::StringView value) noexcept
        {
            for (const core::StringView& item : list)
                if (item.Equals(value))
                    return true;
            return false;
        }

        const dom::Attribute* TrackerFirstAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name) && attribute.namespaceId == dom::NoNamespace)
                    return &attribute;
            return nullptr;
        }

        // A missing id and an empty one look the same to callers: both give an empty view.
        core::StringView TrackerIdOf(const dom::Element* element) noexcept
        {
            const dom::Attribute* id = TrackerFirstAttribute(element, "id");
            return id != nullptr ? id->value.View() : core::StringView();
        }

        core::StringView TrackerClassOf(const dom::Element* element) noexcept
        {
            const dom::Attribute* attribute = TrackerFirstAttribute(element, "class");
            return attribute != nullptr ? attribute->value.View() : core::StringView();
        }

        bool TrackerIsFormControl(const dom::Node* node) noexcept
        {
            if (!dom::IsElement(node))
                return false;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            return element->IsInHTMLNamespace() && TrackerNameIn(element->localName.View(), kTrackerFormControlNames);
        }

        // Whether the node or an element below it satisfies the test.
        template <typename Test>
        bool TrackerSubtreeHas(dom::Node* root, Test test)
        {
            for (dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
                if (dom::IsElement(node) && test(static_cast<dom::Element*>(node)))
                    return true;
            return false;
        }

        // The flat-tree parent as marking walks it: an unassigned child of a host has none.
        dom::Node* TrackerFlatParent(dom::Node* node)
        {
            dom::Node* parent = node->parent;
            if (parent == nullptr)
                return nullptr;
            // With null here the walk of MarkForRestyle ends at the unassigned node itself. The
            // top is then no document, so the node is marked but no tracker lists it.
            if (dom::IsElement(parent) && static_cast<dom::Element*>(parent)->shadowRoot)
                return dom::FindAssignedSlot(node, false);
            if (parent->nodeType == dom::FragmentNodeType)
                if (dom::Element* host = static_cast<dom::DocumentFragment*>(parent)->host)
                    return host;
            return parent;
        }

        // The select whose options E belongs to, when it is not E itself.
        dom::Element* TrackerOwningSelect(dom::Element* element) noexcept
        {
            // Looks one level up, or two through an optgroup: an option directly in a select or in
            // an optgroup of it is found, deeper nesting is not. The element's own type is not
            // tested.
            dom::Node* parent = element->parent;
            if (parent == nullptr || !dom::IsElement(parent))
                return nullptr;
            dom::Element* parentElement = static_cast<dom::Element*>(parent);
            if (parentElement->IsHTML("select"))
                return parentElement;
            if (parentElement->IsHTML("optgroup") && parent->parent != nullptr && dom::IsElement(parent->parent) &&
                static_cast<dom::Element*>(parent->parent)->IsHTML("select"))
                return static_cast<dom::Element*>(parent->parent);
            return nullptr;
        }

        void TrackerAddFeature(InvalidationResult& result, uint8_t kind, uint64_t hash)
        {
            for (const InvalidationResult::Feature& feature : result.descendantFeatures)
                if (feature.kind == kind && feature.hash == hash)
                    return;
            result.descendantFeatures.PushBack({kind, hash});
        }

        // The list must be in ascending order, which OwnFeatures and AncestorFeatures see to with
        // their sort.
        bool TrackerSortedContains(const core::Array<uint64_t>& sorted, uint64_t hash) noexcept
        {
            return std::binary_search(sorted.Data(), sorted.Data() + sorted.Count(), hash);
        }
    }

    // ---- marking ----

    namespace
    {
        // Beyond this many marks an update walks every child of the marked ancestors, which then
        // costs about what finding the marked ones would.
        constexpr uint64_t kMarkedNodeLimit = 256;
    }

    dom::Node* RestyleTracker::FlatParent(dom::Node* node)
    {
        return TrackerFlatParent(node);
    }

    // The callers below show the bits in use: 0x01 the node's own style, 0x02 its whole subtree,
    // 0x04 a new node, 0x08 a changed child list, 0x10 something marked further down, 0x20 changed
    // text. Bits are added to those already set, so the marks of several changes combine.
    void RestyleTracker::MarkForRestyle(dom::Node* node, uint8_t bits, dom::Node* stop)
    {
        node->restyleFlags |= bits;
        dom::Node* top = node;
        for (dom::Node* up = TrackerFlatParent(node); up != nullptr && up != stop; up = TrackerFlatParent(up))
        {
            // Leaves a trail of 0x10 from the top down to the marked node for an update to follow.
            // The stop itself gets none; InvalidateDescendants sets it there once for all its
            // matches.
            up->restyleFlags |= 0x10;
            top = up;
        }
        // Below a stop the caller lists the node; otherwise only a node in a document's flat tree
        // can be styled, and that document's tracker lists it.
        if (stop == nullptr)
            if (RestyleTracker* tracker = TrackerAtTop(top))
                tracker->ListMarked(node);
    }

    RestyleTracker* RestyleTracker::TrackerAtTop(dom::Node* top)
    {
        // Null when the walk ended outside a document, as in a detached tree, when the document
        // has no tracker, or when its tracker does not present itself as a RestyleTracker.
        if (top->nodeType != dom::DocumentNodeType)
            return nullptr;
        dom::StyleTracker* tracker = static_cast<dom::Document*>(top)->styleTracker;
        return tracker != nullptr ? tracker->AsRestyleTracker() : nullptr;
    }

    void RestyleTracker::ListMarked(dom::Node* node)
    {
        // Just an immediate repeat is dropped, which is cheap; marking two nodes in turn still
        // lists both again, so a reader of the list can meet a node twice.
        if (!m_markedTrusted || (!m_marked.IsEmpty() && m_marked[m_marked.Count() - 1] == node))
            return;
        if (m_marked.Count() >= kMarkedNodeLimit)
        {
            // The 257th entry gives the list up altogether. It stays empty and untrusted, with
            // later nodes refused above, until StylePassDone starts a new one.
            m_markedTrusted = false;
            m_marked.Clear();
            return;
        }
        m_marked.PushBack(node);
    }

    // ---- features ----

    void RestyleTracker::ForgetFeatureCaches() noexcept
    {
        // The caches are keyed by the element's address alone and would go stale as soon as an
        // attribute or a parent changes. Clearing the keys is enough, as the arrays are refilled
        // on the next request.
        m_ownFeaturesOf = nullptr;
        m_ancestorFeaturesOf = nullptr;
    }

    // False means a full restyle is already due, and callers return, since single marks would add
    // nothing. changed is set even then, so the change is still on record.
    bool RestyleTracker::BeginCallback()
    {
        // Held rule changes are dealt with before the new change is looked at, and before
        // fullRestyle is read for the result.
        if (m_rulesPending)
            ApplyPendingRuleChanges();
        changed = 1;
        ForgetFeatureCaches();
        return fullRestyle == 0;
    }

    // Tag, id, classes and attribute names go into one list without their kind. A class and an
    // attribute with the same name therefore satisfy the same requirement, which errs towards
    // marking more.
    const core::Array<uint64_t>& RestyleTracker::OwnFeatures(dom::Element* element)
    {
        if (m_ownFeaturesOf == element)
            return m_ownFeatures;
        // The key is dropped while the list is rebuilt and set again at the end, so a half-filled
        // list is not taken for a finished one if an allocation throws.
        m_ownFeaturesOf = nullptr;
        m_ownFeatures.Clear();
        m_ownFeatures.PushBack(css::HashIgnoringAsciiCase(element->localName.View()));
        const core::StringView id = TrackerIdOf(element);
        if (!id.IsEmpty())
            m_ownFeatures.PushBack(css::HashIgnoringAsciiCase(id));
        for (const core::StringView& className : TrackerSplitClasses(TrackerClassOf(element)))
            m_ownFeatures.PushBack(css::HashIgnoringAsciiCase(className));
        for (const dom::Attribute& attribute : element->attributes)
            m_ownFeatures.PushBack(css::HashIgnoringAsciiCase(attribute.name.View()));
        std::sort(m_ownFeatures.Data(), m_ownFeatures.Data() + m_ownFeatures.Count());
        m_ownFeaturesOf = element;
        return m_ownFeatures;
    }

    // Collects the tag, id and classes of the ancestors, but not their attribute names, so an
    // ancestor hash in an entry can be met by those three alone.
    const core::Array<uint64_t>& RestyleTracker::AncestorFeatures(dom::Element* element)
    {
        if (m_ancestorFeaturesOf == element)
            return m_ancestorFeatures;
        m_ancestorFeaturesOf = nullptr;
        m_ancestorFeatures.Clear();
        dom::Node* node = element->parent;
        while (node != nullptr)
        {
            if (node->nodeType == dom::FragmentNodeType)
            {
                // Goes on from a shadow root to its host, so hosts and their ancestors count too.
                // A fragment without a host gives null and ends the loop.
                node = static_cast<dom::DocumentFragment*>(node)->host;
                continue;
            }
            if (!dom::IsElement(node))
                break;
            dom::Element* ancestor = static_cast<dom::Element*>(node);
            m_ancestorFeatures.PushBack(css::HashIgnoringAsciiCase(ancestor->localName.View()));
            const core::StringView id = TrackerIdOf(ancestor);
            if (!id.IsEmpty())
                m_ancestorFeatures.PushBack(css::HashIgnoringAsciiCase(id));
            for (const core::StringView& className : TrackerSplitClasses(TrackerClassOf(ancestor)))
                m_ancestorFeatures.PushBack(css::HashIgnoringAsciiCase(className));
            node = node->parent;
        }
        std::sort(m_ancestorFeatures.Data(), m_ancestorFeatures.Data() + m_ancestorFeatures.Count());
        m_ancestorFeaturesOf = element;
        return m_ancestorFeatures;
    }

    // An entry whose own and ancestor hashes are all present adds what it can affect below the
    // element: the whole subtree or one descendant feature. A null list, from a name the index
    // does not know, adds nothing.
    void RestyleTracker::EvaluateFeatureList(dom::Element* element, const core::Array<css::DependencyEntry>* list,
                                             InvalidationResult& result)
    {
        if (list == nullptr)
            return;
        for (const css::DependencyEntry& entry : *list)
        {
            if (result.subtree)
                return;
            bool holds = true;
            // A zero hash marks an unused place and asks for nothing.
            for (uint64_t hash : entry.ownHashes)
                if (hash != 0 && !TrackerSortedContains(OwnFeatures(element), hash))
                    holds = false;
            // Testing holds first means that AncestorFeatures, which walks to the top of the tree,
            // is not built for an entry that its own hashes have already ruled out.
            for (uint64_t hash : entry.ancestorHashes)
                if (holds && hash != 0 && !TrackerSortedContains(AncestorFeatures(element), hash))
                    holds = false;
            if (!holds)
                continue;
            // Kinds 0 to 3 name the id, class, tag or attribute by which InvalidateDescendants
            // finds the subject. From 4 up there is no such key to search by, so all below must be
            // restyled.
            if (entry.subjectKeyKind >= 4)
                result.subtree = true;
            else
                TrackerAddFeature(result, entry.subjectKeyKind, entry.subjectKey);
        }
    }

    // Sibling effects are noted from the name alone, without weighing an entry's other conditions;
    // InvalidateSiblings narrows them later by the parent's selectorFlags.
    void RestyleTracker::LookupByAttribute(dom::Element* element, uint64_t hash, InvalidationResult& result)
    {
        for (const css::SheetIndex* index : sheetIndexes)
        {
            EvaluateFeatureList(element, index->byAttribute.Find(hash), result);
            if (index->siblingFeatures.attributes.Contains(hash))
                result.siblings = true;
        }
    }

    void RestyleTracker::LookupById(dom::Element* element, core::StringView id, InvalidationResult& result)
    {
        if (id.IsEmpty())
            return;
        const uint64_t hash = css::HashIgnoringAsciiCase(id);
        for (const css::SheetIndex* index : sheetIndexes)
        {
            EvaluateFeatureList(element, index->byId.Find(hash), result);
            if (index->siblingFeatures.ids.Contains(hash))
                result.siblings = true;
        }
    }

    void RestyleTracker::LookupByClass(dom::Element* element, core::StringView className, InvalidationResult& result)
    {
        const uint64_t hash = css::HashIgnoringAsciiCase(className);
        for (const css::SheetIndex* index : sheetIndexes)
        {
            EvaluateFeatureList(element, index->byClass.Find(hash), result);
            if (index->siblingFeatures.classes.Contains(hash))
                result.siblings = true;
        }
    }

    void RestyleTracker::EvaluateKinds(dom::Element* element, uint64_t kinds, InvalidationResult& result)
    {
        for (uint32_t kind = 0; kind < css::PseudoClassKindCount; ++kind)
        {
            // The & 63 keeps the shift within the 64 bits of the mask. A kind numbered 64 or more
            // would share a bit, 64 with 0 for example, and be looked up along with it.
            if ((kinds & (1ull << (kind & 63))) == 0)
                continue;
            for (const css::SheetIndex* index : sheetIndexes)
                EvaluateFeatureList(element, &index->byPseudoClass[kind], result);
        }
        if ((kinds & siblingKinds) != 0)
            result.siblings = true;
    }

    // ---- analysis ----

    InvalidationResult RestyleTracker::AnalyseAttributeChange(dom::Element* element, core::StringView name,
                                                              bool existed, core::StringView oldValue)
    {
        // The element already carries the new value here, so the new id and classes are read from
        // it, and oldValue is the sole trace of what was there before. Marking is left to the
        // caller.
        InvalidationResult result;
        const uint64_t nameHash = css::HashIgnoringAsciiCase(name);
        // 1. The attribute name.
        LookupByAttribute(element, nameHash, result);
        // Steps 2 to 6 name none of the plain names (style, data- and aria-): for them only a :has()
        // argument naming the attribute counts.
        const bool plain = IsPlainAttributeName(name);
        const bool isId = !plain && name.Equals("id");
        core::Array<core::StringView> changedClasses;
        if (!plain)
        {
            // 2. Attributes whose effect reaches the whole subtree.
            if (TrackerNameIn(name, kTrackerSubtreeAttributes))
                result.subtree = true;
            // 3. Attributes that give hints to other elements.
            if (element->IsHTML("body") && name.Equals("link"))
                TrackerAddFeature(result, 2, css::HashIgnoringAsciiCase("a"));
            if (element->IsHTML("table") && (name.Equals("border") || name.Equals("cellpadding")))
            {
                // Feature kind 2 is a tag name: the table's border and padding show on its cells,
                // which are found by td and th without restyling everything else in the table.
                TrackerAddFeature(result, 2, css::HashIgnoringAsciiCase("td"));
                TrackerAddFeature(result, 2, css::HashIgnoringAsciiCase("th"));
            }
            // 4. Attributes behind state pseudo-classes.
            if (TrackerNameIn(name, kTrackerStateAttributes))
                EvaluateKinds(element, kTrackerAttributeStateKinds, result);
            // 5. The id, old and new.
            if (isId)
            {
                // Rules naming the new id may begin to match and those naming the old one may
                // stop, so both are looked up.
                LookupById(element, TrackerIdOf(element), result);
                if (existed)
                    LookupById(element, oldValue, result);
            }
            // 6. The classes that came or went.
            if (name.Equals("class"))
            {
                // Going from "a b" to "b c" leaves a and c as changed; b is on both sides and
                // costs nothing. The second test in each loop drops repeats within one value.
                const core::Array<core::StringView> before = TrackerSplitClasses(existed ? oldValue : core::StringView());
                const core::Array<core::StringView> after = TrackerSplitClasses(TrackerClassOf(element));
                for (const core::StringView& className : before)
                    if (!TrackerContainsView(after, className) && !TrackerContainsView(changedClasses, className))
                        changedClasses.PushBack(className);
                for (const core::StringView& className : after)
                    if (!TrackerContainsView(before, className) && !TrackerContainsView(changedClasses, className))
                        changedClasses.PushBack(className);
                for (const core::StringView& className : changedClasses)
                    LookupByClass(element, className, result);
            }
        }
        // 7. :has() arguments that mention the change (no pseudo-class's state rests on a plain name).
        for (const css::SheetIndex* index : sheetIndexes)
        {
            if (result.has)
                break;
            if (index->hasFeatures.attributes.Contains(nameHash) ||
                (!plain && (index->hasFeatures.pseudoClasses & kTrackerHasRelevantAttributeKinds) != 0))
                result.has = true;
            for (const core::StringView& className : changedClasses)
                if (index->hasFeatures.classes.Contains(css::HashIgnoringAsciiCase(className)))
                    result.has = true;
            if (isId && (index->hasFeatures.ids.Contains(css::HashIgnoringAsciiCase(existed ? oldValue : core::StringView())) ||
                         index->hasFeatures.ids.Contains(css::HashIgnoringAsciiCase(TrackerIdOf(element)))))
                result.has = true;
        }
        return result;
    }

    // Acts on all of the result but its descendant features, which AttributeChanged passes to
    // InvalidateDescendants afterwards, and just when the subtree is not due anyway.
    void RestyleTracker::ApplyResult(dom::Element* element, const InvalidationResult& result)
    {
        MarkForRestyle(element, result.subtree ? 0x02 : 0x01);
        if (result.siblings)
            InvalidateSiblings(element);
        if (result.has)
            HasAndDirAncestors(element, kDependsHas);
        MarkOwningSelect(element);
    }

    void RestyleTracker::MarkOwningSelect(dom::Element* element)
    {
        // A change of an option can change which option of its select is selected: the select shows
        // it, and the other options' styles can only follow when some selector tests :checked.
        if (dom::Element* select = TrackerOwningSelect(element))
            MarkForRestyle(select, (usedKinds & kTrackerCheckedKinds) != 0 ? 0x02 : 0x01);
    }

    // Takes the index field to compare as a member pointer, so one function serves both
    // siblingReach and hasSiblingReach. Reaches of 1, 0 and 3 give 3; with no sheets, or all at 0,
    // the result is the largest uint64_t, which no sibling list uses up.
    uint64_t RestyleTracker::SheetsReach(uint64_t css::SheetIndex::*reach) const noexcept
    {
        uint64_t largest = 0;
        for (const css::SheetIndex* index : sheetIndexes)
            largest = std::max(largest, index->*reach);
        // A dependency flag that no sheet accounts for is not bounded.
        return largest != 0 ? largest : UINT64_MAX;
    }

    void RestyleTracker::InvalidateSiblings(dom::Element* element)
    {
        dom::Node* parent = element->parent;
        if (parent == nullptr)
            return;
        // The flags sit on the parent, not on the siblings, and tell which directions have to be
        // marked and whether a sibling's descendants can change with it.
        const uint16_t flags = parent->selectorFlags;
        const uint8_t bits = (flags & kDependsAffectsDescendants) != 0 ? 0x02 : 0x01;
        if ((flags & kDependsFollowingSiblings) != 0)
        {
            // Only as many siblings as the sheets' "+" chains reach can change.
            uint64_t left = SheetsReach(&css::SheetIndex::siblingReach);
            // With a reach of 2 the next two element siblings are marked and the walk ends; text
            // between them does not use up the count.
            for (dom::Node* sibling = element->nextSibling; sibling != nullptr && left != 0; sibling = sibling->nextSibling)
                if (dom::IsElement(sibling))
                {
                    MarkForRestyle(sibling, bits);
                    --left;
                }
        }
        if ((flags & kDependsPrecedingSiblings) != 0)
            for (dom::Node* sibling = element->previousSibling; sibling != nullptr; sibling = sibling->previousSibling)
                if (dom::IsElement(sibling))
                    MarkForRestyle(sibling, bits);
    }

    void RestyleTracker::InvalidateQuirkyEdges(dom::Node* parent, dom::Node* node)
    {
        // This concerns quirks mode alone, where margins at the edges of body, td and th get
        // special treatment; with no document known, nothing is done.
        if (document == nullptr || document->mode != dom::Document::Quirks || parent == nullptr ||
            !dom::IsElement(parent))
            return;
        auto isEdgeParent = [](const dom::Node* up) {
            if (up == nullptr || !dom::IsElement(up))
                return false;
            const dom::Element* element = static_cast<const dom::Element*>(up);
            return element->IsHTML("body") || element->IsHTML("td") || element->IsHTML("th");
        };
        // Whether the parent is blank decides both of its margins.
        if (isEdgeParent(parent->parent))
            MarkForRestyle(parent, 0x01);
        if (!isEdgeParent(parent))
            return;
        // The nearest element on either side can gain or lose its place as the first or last
        // content of the cell or body, so both are marked; elements further off are not touched.
        for (dom::Node* sibling = node->previousSibling; sibling != nullptr; sibling = sibling->previousSibling)
            if (dom::IsElement(sibling))
            {
                MarkForRestyle(sibling, 0x01);
                break;
            }
        for (dom::Node* sibling = node->nextSibling; sibling != nullptr; sibling = sibling->nextSibling)
            if (dom::IsElement(sibling))
            {
                MarkForRestyle(sibling, 0x01);
                break;
            }
    }

    void RestyleTracker::InvalidateChildList(dom::Node* parent, dom::Node* child)
    {
        InvalidateQuirkyEdges(parent, child);
        const uint16_t flags = parent->selectorFlags;
        // 1. A parent matched against :empty.
        if ((flags & kDependsEmpty) != 0)
            MarkForRestyle(parent, 0x01);
        // 2. Only elements move positions.
        if (!dom::IsElement(child))
            return;
        const uint8_t bits = (flags & kDependsAffectsDescendants) != 0 ? 0x02 : 0x01;
        const core::StringView name = static_cast<dom::Element*>(child)->localName.View();
        // Marks up to two siblings: the nearest element, for first or last child, and the nearest
        // with the child's tag name, for the of-type forms. For a new p before h2, div, p that is
        // the h2 and the other p.
        auto markNearest = [&](bool forward) {
            dom::Node* sibling = forward ? child->nextSibling : child->previousSibling;
            while (sibling != nullptr && !dom::IsElement(sibling))
                sibling = forward ? sibling->nextSibling : sibling->previousSibling;
            if (sibling == nullptr)
                return;
            MarkForRestyle(sibling, bits);
            for (; sibling != nullptr; sibling = forward ? sibling->nextSibling : sibling->previousSibling)
                if (dom::IsElement(sibling) && static_cast<dom::Element*>(sibling)->localName.View().Equals(name))
                {
                    MarkForRestyle(sibling, bits);
                    break;
                }
        };
        // Counted positions shift for all elements on that side, so there is no early end and,
        // unlike in InvalidateSiblings, no reach.
        auto markAll = [&](bool forward) {
            for (dom::Node* sibling = forward ? child->nextSibling : child->previousSibling; sibling != nullptr;
                 sibling = forward ? sibling->nextSibling : sibling->previousSibling)
                if (dom::IsElement(sibling))
                    MarkForRestyle(sibling, bits);
        };
        // 3, 4. First and last child and of-type.
        if ((flags & kDependsFirstChild) != 0)
            markNearest(true);
        if ((flags & kDependsLastChild) != 0)
            markNearest(false);
        // 5, 6. Positions counted from either end.
        if ((flags & (kDependsNthChild | kDependsFollowingSiblings)) != 0)
            markAll(true);
        if ((flags & (kDependsNthLastChild | kDependsPrecedingSiblings)) != 0)
            markAll(false);
    }

    void RestyleTracker::InvalidateDescendants(dom::Element* element,
                                               const core::Array<InvalidationResult::Feature>& features)
    {
        // Features are sorted by kind first, so that a descendant's class list is split and its
        // attributes hashed just when some feature of that kind is asked for.
        core::Array<uint64_t> ids;
        core::Array<uint64_t> classes;
        core::Array<uint64_t> tags;
        core::Array<uint64_t> attributes;
        bool everything = false;
        for (const InvalidationResult::Feature& feature : features)
        {
            switch (feature.kind)
            {
            case 0: ids.PushBack(feature.hash); break;
            case 1: classes.PushBack(feature.hash); break;
            case 2: tags.PushBack(feature.hash); break;
            case 3: attributes.PushBack(feature.hash); break;
            default: everything = true; break;
            }
        }
        auto contains = [](const core::Array<uint64_t>& list, uint64_t hash) {
            for (uint64_t item : list)
                if (item == hash)
                    return true;
            return false;
        };
        // The tracker that lists the marked descendants: the one of the document whose flat tree
        // holds the element.
        dom::Node* top = element;
        for (dom::Node* up = TrackerFlatParent(element); up != nullptr; up = TrackerFlatParent(up))
            top = up;
        RestyleTracker* lister = TrackerAtTop(top);
        bool any = false;
        for (dom::Node* node = element->NextInTree(element); node != nullptr; node = node->NextInTree(element))
        {
            if (!dom::IsElement(node))
                continue;
            dom::Element* descendant = static_cast<dom::Element*>(node);
            bool matches = everything || contains(tags, css::HashIgnoringAsciiCase(descendant->localName.View()));
            if (!matches)
            {
                const core::StringView id = TrackerIdOf(descendant);
                matches = !id.IsEmpty() && contains(ids, css::HashIgnoringAsciiCase(id));
            }
            if (!matches && !classes.IsEmpty())
                for (const core::StringView& className : TrackerSplitClasses(TrackerClassOf(descendant)))
                    if (contains(classes, css::HashIgnoringAsciiCase(className)))
                    {
                        matches = true;
                        break;
                    }
            if (!matches && !attributes.IsEmpty())
                for (const dom::Attribute& attribute : descendant->attributes)
                    if (contains(attributes, css::HashIgnoringAsciiCase(attribute.name.View())))
                    {
                        matches = true;
                        break;
                    }
            if (matches)
            {
                // Passing element as stop flags the path from the match up to element and no
                // further. With 500 matches the way from element to the top is then flagged once,
                // by the call after the loop, instead of 500 times.
                MarkForRestyle(descendant, 0x01, element);
                if (lister != nullptr)
                    lister->ListMarked(descendant);
                any = true;
            }
        }
        if (any)
            MarkForRestyle(element, 0x10);
    }

    // Walks from start itself upwards, so an element passed as start can be its own :has() anchor.
    // mask picks the dependencies the change can affect, and the flags on each element tell
    // whether it has them.
    void RestyleTracker::HasAndDirAncestors(dom::Node* start, uint16_t mask)
    {
        // When no sheet uses either kind of the mask, the whole climb is spared.
        if ((usedKinds & kTrackerHasOrDirKinds) == 0)
            return;
        for (dom::Node* node = start; node != nullptr; node = node->parent)
        {
            if (dom::IsElement(node))
            {
                dom::Element* element = static_cast<dom::Element*>(node);
                const uint16_t shared = static_cast<uint16_t>(mask & element->selectorFlags);
                if (shared != 0)
                {
                    if ((shared & kDependsDirFromContent) != 0)
                        MarkForRestyle(element, 0x02);
                    else
                        ReevaluateHas(element);
                    if (node->parent != nullptr)
                        InvalidateSiblings(element);
                }
            }
            // An anchor can also stand beside an ancestor: in a:has(+ b c) a change of c matters
            // to the a before b, which is met when the climb reaches b.
            if ((mask & kDependsHas) != 0)
                HasAnchorsBefore(node);
        }
    }

    // Looks among the siblings before node for elements that carry the :has() flag, and has them
    // and their own siblings restyled. The flag on the parent spares the walk where no :has()
    // looks sideways.
    void RestyleTracker::HasAnchorsBefore(dom::Node* node)
    {
        if (node->parent == nullptr || (node->parent->selectorFlags & kDependsHasSibling) == 0)
            return;
        // Only anchors as many element siblings back as the sheets' "+" chains reach can see the node.
        uint64_t left = SheetsReach(&css::SheetIndex::hasSiblingReach);
        for (dom::Node* sibling = node->previousSibling; sibling != nullptr && left != 0; sibling = sibling->previousSibling)
        {
            if (!dom::IsElement(sibling))
                continue;
            // Counts each element sibling, anchor or not, as each one is a step of a "+" chain.
            // With a reach of 1 the nearest element alone is tested.
            --left;
            if ((sibling->selectorFlags & kDependsHas) != 0)
            {
                ReevaluateHas(static_cast<dom::Element*>(sibling));
                InvalidateSiblings(static_cast<dom::Element*>(sibling));
            }
        }
    }

    void RestyleTracker::ReevaluateHas(dom::Element* element)
    {
        // An element is handled once between two style passes; StylePassDone clears the set.
        // Without it a run of changes below one anchor would search the anchor's subtree again for
        // each of them.
        if (m_hasEvaluated.Contains(element))
            return;
        m_hasEvaluated.Insert(element);
        InvalidationResult result;
        for (const css::SheetIndex* index : sheetIndexes)
            EvaluateFeatureList(element, &index->byPseudoClass[18], result);
        MarkForRestyle(element, result.subtree ? 0x02 : 0x01);
        if (!result.subtree && !result.descendantFeatures.IsEmpty())
            InvalidateDescendants(element, result.descendantFeatures);
    }

    // The array keeps the order and the set refuses repeats. Null is accepted and ignored, so
    // BuildChains can hand over an end that does not exist.
    void RestyleTracker::AddPending(dom::Element* element)
    {
        if (element == nullptr || m_pendingSet.Contains(element))
            return;
        m_pendingSet.Insert(element);
        m_pendingElements.PushBack(element);
    }

    // Works on m_pendingElements, which InvalidateForms or BuildChains must have filled just
    // before. The elements are evaluated first and descendants searched afterwards, because what
    // one element must search for depends on the records of the others.
    void RestyleTracker::InvalidateStates(uint64_t kinds, bool pointerOnly)
    {
        // 1. Fresh records.
        m_stateRecords.Clear();
        m_stateRecordIndex.Clear();
        // 2. Each pending element once.
        for (dom::Element* element : m_pendingElements)
        {
            // For pointer changes an element outside the document's style dependency set is left
            // out, so it gets neither a mark nor a record here.
            if (pointerOnly && (document == nullptr || !document->InStyleDependencySet(element)))
                continue;
            if (m_stateRecordIndex.Find(element) != nullptr)
                continue;
            StateRecord record;
            record.element = element;
            EvaluateKinds(element, kinds, record.result);
            MarkForRestyle(element, record.result.subtree ? 0x02 : 0x01);
            if (record.result.siblings)
                InvalidateSiblings(element);
            HasAndDirAncestors(element, kDependsHas);
            MarkOwningSelect(element);
            m_stateRecordIndex.Insert(element, m_stateRecords.Count());
            m_stateRecords.PushBack(std::move(record));
        }
        // 3. Descendant features not already covered by an ancestor's record.
        for (const StateRecord& record : m_stateRecords)
        {
            if (record.result.subtree || record.result.descendantFeatures.IsEmpty())
                continue;
            core::Array<InvalidationResult::Feature> kept;
            for (const InvalidationResult::Feature& feature : record.result.descendantFeatures)
            {
                bool covered = false;
                // An ancestor's own search goes through this element's descendants as well. If a
                // ul and a li inside it both ask for the same class, the ul's search finds all
                // matches and the li's is dropped.
                for (dom::Node* up = record.element->parent; up != nullptr && !covered; up = up->parent)
                {
                    if (!dom::IsElement(up))
                        continue;
                    const uint64_t* position = m_stateRecordIndex.Find(static_cast<dom::Element*>(up));
                    if (position == nullptr)
                        continue;
                    const InvalidationResult& other = m_stateRecords[*position].result;
                    if (other.subtree)
                        covered = true;
                    for (const InvalidationResult::Feature& held : other.descendantFeatures)
                        if (held.kind == feature.kind && held.hash == feature.hash)
                            covered = true;
                }
                if (!covered)
                    kept.PushBack(feature);
            }
            if (!kept.IsEmpty())
                InvalidateDescendants(record.element, kept);
        }
    }

    // Gathers what a change at start or below subtreeRoot can make valid or invalid, then restyles
    // it by the validity kinds. It overwrites the pending list, as BuildChains does, so neither
    // may run while the other's list is in use.
    void RestyleTracker::InvalidateForms(dom::Node* start, dom::Node* subtreeRoot)
    {
        // 1. A fresh list.
        m_pendingElements.Clear();
        m_pendingSet.Clear();
        // 2. The forms, fieldsets and selects above.
        for (dom::Node* node = start; node != nullptr; node = node->parent)
            if (dom::IsElement(node))
            {
                dom::Element* element = static_cast<dom::Element*>(node);
                if (element->IsHTML("form") || element->IsHTML("fieldset") || element->IsHTML("select"))
                    AddPending(element);
            }
        // 3. The controls below, their owners and radio groups.
        for (dom::Node* node = subtreeRoot; node != nullptr; node = node->NextInTree(subtreeRoot))
        {
            if (!TrackerIsFormControl(node))
                continue;
            dom::Element* control = static_cast<dom::Element*>(node);
            AddPending(control);
            AddPending(forms::FormOwner(control));
            if (!control->IsHTML("input") || !control->InputType().Equals("radio"))
                continue;
            const dom::Attribute* name = TrackerFirstAttribute(control, "name");
            if (name == nullptr || name->value.IsEmpty())
                continue;
            const dom::Node* root = dom::RootOf(control);
            // Checking or requiring one radio button affects the validity of its group. Buttons of
            // the same name are taken from the whole tree, whatever form owns them, which can
            // include more than the group.
            for (dom::Element* other : root->DescendantElementsNamed("input"))
            {
                const dom::Attribute* otherName = TrackerFirstAttribute(other, "name");
                if (other->InputType().Equals("radio") && otherName != nullptr &&
                    otherName->value.View().Equals(name->value.View()))
                    AddPending(other);
            }
        }
        // 4. Their validity states.
        if (!m_pendingElements.IsEmpty())
            InvalidateStates(kTrackerValidityKinds, false);
    }

    // Leaves in the pending list the elements that are in one chain but not in the other, that is
    // those whose state changes when focus or the pointer moves.
    void RestyleTracker::BuildChains(dom::Element* oldElement, dom::Element* newElement, bool includeEnds)
    {
        auto chainOf = [](dom::Element* element) {
            core::Array<dom::Element*> chain;
            for (dom::Node* node = element; node != nullptr && dom::IsElement(node); node = TrackerFlatParent(node))
                chain.PushBack(static_cast<dom::Element*>(node));
            return chain;
        };
        core::Array<dom::Element*> a = oldElement != nullptr ? chainOf(oldElement) : core::Array<dom::Element*>();
        core::Array<dom::Element*> b = newElement != nullptr ? chainOf(newElement) : core::Array<dom::Element*>();
        // The shared ancestors are at the back of both chains, so they are cut from there. Moving
        // from one li to the next gives li, ul, body, html twice with different heads, and just
        // the two li remain.
        while (!a.IsEmpty() && !b.IsEmpty() && a[a.Count() - 1] == b[b.Count() - 1])
        {
            a.Resize(a.Count() - 1);
            b.Resize(b.Count() - 1);
        }
        m_pendingElements.Clear();
        m_pendingSet.Clear();
        for (dom::Element* element : a)
            AddPending(element);
        for (dom::Element* element : b)
            AddPending(element);
        if (includeEnds)
        {
            // When one end contains the other, the cut removes the outer end, though it has itself
            // gained or lost the focus and not merely something inside it. AddPending ignores the
            // ends that are already there.
            AddPending(oldElement);
            AddPending(newElement);
        }
    }

    // ---- the mutation callbacks ----

    void RestyleTracker::AttributeChanged(dom::Element* element, core::StringView name, bool existed,
                                          core::StringView oldValue)
    {
        if (!BeginCallback())
            return;
        // 1. Meta elements can change the whole document.
        if (element->IsHTML("meta"))
        {
            fullRestyle = 1;
            return;
        }
        // 2. Form validity.
        if (document != nullptr && document->validityStyles != 0 && TrackerIsFormControl(element))
            InvalidateForms(element->parent, element);
        // 3, 4. Slot assignment.
        if (name.Equals("slot") && element->parent != nullptr && dom::IsElement(element->parent) &&
            static_cast<dom::Element*>(element->parent)->shadowRoot)
            ShadowTreeChanged(static_cast<dom::Element*>(element->parent));
        if (name.Equals("name") && element->IsHTML("slot"))
        {
            // A slot takes children of the host by name, so the change can move them between
            // slots. It matters inside a shadow tree, whose root is a fragment with a host.
            const dom::Node* root = dom::RootOf(element);
            if (root->nodeType == dom::FragmentNodeType)
                if (dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host)
                    ShadowTreeChanged(host);
        }
        // 5. Details open state.
        if (name.Equals("open") && element->IsHTML("details"))
            MarkForRestyle(element, 0x01);
        // 6. The selectors that mention the change.
        const InvalidationResult result = AnalyseAttributeChange(element, name, existed, oldValue);
        ApplyResult(element, result);
        if (!result.subtree && !result.descendantFeatures.IsEmpty())
            InvalidateDescendants(element, result.descendantFeatures);
        // 7. Part names.
        if (name.Equals("part") || (name.Equals("exportparts") && element->shadowRoot))
            MarkForRestyle(element, 0x02);
        // 8. Directionality from content.
        if (name.Equals("dir") && element->parent != nullptr)
            HasAndDirAncestors(element->parent, kDependsDirFromContent);
    }

    // Does the steps common to insertion and removal and returns the node to mark for the changed
    // child list: the parent, or the host when the parent is a shadow root. Null tells the caller
    // to stop, and fullRestyle may then have been set.
    dom::Node* RestyleTracker::BeginChildListChange(dom::Node* parent, dom::Node* child)
    {
        if (!BeginCallback())
            return nullptr;
        // 1. Meta elements; only elements and text count.
        if (dom::IsElement(child))
        {
            if (TrackerSubtreeHas(child, [](dom::Element* e) { return e->IsHTML("meta"); }))
            {
                fullRestyle = 1;
                return nullptr;
            }
        }
        else if (child->nodeType != dom::TextNodeType)
            return nullptr;
        // 2. Form validity.
        if (document != nullptr && document->validityStyles != 0)
        {
            // An option's text matters as well, since it can serve as the option's value. A text
            // child has no controls below it, so the option itself is passed as the subtree.
            if (dom::IsElement(child) && TrackerSubtreeHas(child, [](dom::Element* e) { return TrackerIsFormControl(e); }))
                InvalidateForms(parent, child);
            else if (dom::IsElement(parent) && static_cast<dom::Element*>(parent)->IsHTML("option"))
                InvalidateForms(parent, dom::IsElement(child) ? child : parent);
        }
        // 3. The element whose children changed.
        if (parent->nodeType == dom::FragmentNodeType)
            return static_cast<dom::DocumentFragment*>(parent)->host;
        return parent;
    }

    // Called with the child already in place: the flat-tree walk and the sibling marks read its
    // links.
    void RestyleTracker::ChildInserted(dom::Node* parent, dom::Node* child)
    {
        dom::Node* host = BeginChildListChange(parent, child);
        if (host == nullptr)
            return;
        // 4. The new node and its place.
        MarkForRestyle(child, 0x04);
        // The mark goes to the host, while the steps below get parent: selector flags and siblings
        // belong to the real tree, and the host stands for the flat one.
        MarkForRestyle(host, 0x08);
        // 5. Siblings and ancestors that depend on the child list.
        InvalidateChildList(parent, child);
        HasAndDirAncestors(parent, kDependsHas | kDependsDirFromContent);
        // A sibling that came or went changes what "+" and "~" inside :has() of the elements
        // before it reach; the walk above starts at the parent and would miss them.
        if (dom::IsElement(child) && (usedKinds & kTrackerHasOrDirKinds) != 0)
            HasAnchorsBefore(child);
        // 6. A fieldset's legend.
        if (dom::IsElement(parent) && static_cast<dom::Element*>(parent)->IsHTML("fieldset") &&
            dom::IsElement(child) && static_cast<dom::Element*>(child)->IsHTML("legend"))
            MarkForRestyle(parent, 0x02);
        // 7. The select that holds the child.
        if (dom::IsElement(child))
        {
            // A new select is its own target. For an option or optgroup the climb passes through
            // optgroups at any depth and ends at the first other element, so an option inside a
            // div in a select marks nothing here.
            dom::Element* element = static_cast<dom::Element*>(child);
            dom::Element* select = nullptr;
            if (element->IsHTML("select"))
                select = element;
            else if (element->IsHTML("option") || element->IsHTML("optgroup"))
                for (dom::Node* up = element->parent; up != nullptr && dom::IsElement(up); up = up->parent)
                {
                    dom::Element* upElement = static_cast<dom::Element*>(up);
                    if (upElement->IsHTML("select"))
                    {
                        select = upElement;
                        break;
                    }
                    if (!upElement->IsHTML("optgroup"))
                        break;
                }
            if (select != nullptr)
                MarkForRestyle(select, 0x02);
        }
        // 8. Slots inside a shadow tree.
        if (dom::IsElement(child) && TrackerSubtreeHas(child, [](dom::Element* e) { return e->IsHTML("slot"); }))
        {
            // A new slot can take over children of the host, which moves them in the flat tree, so
            // the host's whole subtree is marked.
            const dom::Node* root = dom::RootOf(child);
            if (root->nodeType == dom::FragmentNodeType)
                if (dom::Element* shadowHost = static_cast<const dom::DocumentFragment*>(root)->host)
                    ShadowTreeChanged(shadowHost);
        }
    }

    void RestyleTracker::ChildRemoved(dom::Node* parent, dom::Node* child)
    {
        // The removed subtree may be freed before the next pass: the list of marked nodes could
        // then hold a freed node.
        m_markedTrusted = false;
        m_marked.Clear();
        // The child must still be linked to its parent and siblings, as the walks below read them.
        // The marks set in this call are no longer listed, because ListMarked refuses entries
        // until the next StylePassDone.
        dom::Node* host = BeginChildListChange(parent, child);
        if (host == nullptr)
            return;
        MarkForRestyle(host, 0x08);
        // For a child of a shadow host the flat parent is the slot it is assigned to, whose
        // content shrinks as well; for an unassigned child it is null.
        dom::Node* flatParent = TrackerFlatParent(child);
        if (flatParent != nullptr && flatParent != host)
            MarkForRestyle(flatParent, 0x08);
        InvalidateChildList(parent, child);
        HasAndDirAncestors(parent, kDependsHas | kDependsDirFromContent);
        // A sibling that came or went changes what "+" and "~" inside :has() of the elements
        // before it reach; the walk above starts at the parent and would miss them.
        if (dom::IsElement(child) && (usedKinds & kTrackerHasOrDirKinds) != 0)
            HasAnchorsBefore(child);
        if (dom::IsElement(parent) && static_cast<dom::Element*>(parent)->IsHTML("fieldset") &&
            dom::IsElement(child) && static_cast<dom::Element*>(child)->IsHTML("legend"))
            MarkForRestyle(parent, 0x02);
        if (dom::IsElement(child))
        {
            dom::Element* element = static_cast<dom::Element*>(child);
            if (element->IsHTML("option") || element->IsHTML("optgroup"))
                for (dom::Node* up = element->parent; up != nullptr && dom::IsElement(up); up = up->parent)
                {
                    dom::Element* upElement = static_cast<dom::Element*>(up);
                    if (upElement->IsHTML("select"))
                    {
                        MarkForRestyle(upElement, 0x02);
                        break;
                    }
                    if (!upElement->IsHTML("optgroup"))
                        break;
                }
            if (TrackerSubtreeHas(child, [](dom::Element* e) { return e->IsHTML("slot"); }))
            {
                // Starts from the parent, which stays in the tree that the slot is leaving.
                const dom::Node* root = dom::RootOf(parent);
                if (root->nodeType == dom::FragmentNodeType)
                    if (dom::Element* shadowHost = static_cast<const dom::DocumentFragment*>(root)->host)
                        ShadowTreeChanged(shadowHost);
            }
        }
    }

    void RestyleTracker::TextChanged(dom::Text* text)
    {
        if (!BeginCallback())
            return;
        dom::Node* node = text;
        MarkForRestyle(node, 0x20);
        dom::Node* parent = node->parent;
        if (parent == nullptr)
            return;
        if ((parent->selectorFlags & kDependsEmpty) != 0)
            MarkForRestyle(parent, 0x01);
        InvalidateQuirkyEdges(parent, node);
        if (dom::IsElement(parent))
        {
            dom::Element* element = static_cast<dom::Element*>(parent);
            // A textarea's text is its default value, so the change is handled as one of its
            // state. StateChanged runs BeginCallback a second time, which merely repeats the
            // resets.
            if (element->IsHTML("textarea"))
                StateChanged(element);
            else if (element->IsHTML("option") && document != nullptr && document->validityStyles != 0)
                InvalidateForms(element->parent, element);
        }
        HasAndDirAncestors(parent, kDependsHas | kDependsDirFromContent);
    }

    void RestyleTracker::DataChanged(dom::Node*, uint64_t, uint64_t)
    {
    }

    // Serves changes that show in no attribute, such as a textarea's text. It is not told which
    // state moved, so it evaluates the attribute-driven kinds and the target kind together.
    void RestyleTracker::StateChanged(dom::Element* element)
    {
        if (!BeginCallback())
            return;
        if (document != nullptr && document->validityStyles != 0 && TrackerIsFormControl(element))
            InvalidateForms(element->parent, element);
        InvalidationResult result;
        EvaluateKinds(element, kTrackerStateKinds, result);
        MarkForRestyle(element, result.subtree ? 0x02 : 0x01);
        if ((kTrackerStateKinds & siblingKinds) != 0)
            InvalidateSiblings(element);
        HasAndDirAncestors(element, kDependsHas);
        MarkOwningSelect(element);
        if (!result.subtree && !result.descendantFeatures.IsEmpty())
            InvalidateDescendants(element, result.descendantFeatures);
    }

    void RestyleTracker::FocusChanged(dom::Element* oldElement, dom::Element* newElement)
    {
        if (!BeginCallback())
            return;
        if ((usedKinds & kTrackerFocusKinds) == 0)
            return;
        BuildChains(oldElement, newElement, true);
        InvalidateStates(kTrackerFocusKinds, false);
    }

    void RestyleTracker::HoverChanged(dom::Element* oldElement, dom::Element* newElement)
    {
        if (!BeginCallback())
            return;
        if (document == nullptr || (usedKinds & kTrackerPointerKinds) == 0)
            return;
        // The ends are left out here: an element in both chains was under the pointer before and
        // still is, so its state does not change.
        BuildChains(oldElement, newElement, false);
        InvalidateStates(kTrackerPointerKinds, true);
    }

    // Does without BeginCallback, so the feature caches survive a call from within another
    // callback; it reads no features itself.
    void RestyleTracker::ShadowTreeChanged(dom::Element* host)
    {
        if (m_rulesPending)
            ApplyPendingRuleChanges();
        changed = 1;
        if (fullRestyle != 0)
            return;
        MarkForRestyle(host, 0x02);
    }

    void RestyleTracker::RestyleAll()
    {
        // Everything is restyled: the held rule changes need no marks.
        m_pendingRules = RuleFeatureSet();
        m_rulesPending = false;
        fullRestyle = 1;
        changed = 1;
    }

    // ---- conditions and the page's side ----

    void RestyleTracker::RestyleDependents(const StyledNode* root, uint16_t mask)
    {
        if (m_rulesPending)
            ApplyPendingRuleChanges();
        changed = 1;
        if (fullRestyle != 0)
            return;
        // Without a styled tree there is nothing to search for dependents, so the whole document
        // is restyled.
        if (root == nullptr)
        {
            fullRestyle = 1;
            return;
        }
        core::Array<const StyledNode*> stack;
        stack.PushBack(root);
        while (!stack.IsEmpty())
        {
            const StyledNode* styled = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            // The styled tree is read just to find the nodes; the marks go on the nodes
            // themselves. An element matches when it shares at least one flag with mask.
            if (styled->kind == 0 && styled->node != nullptr && dom::IsElement(styled->node) &&
                (styled->node->selectorFlags & mask) != 0)
                MarkForRestyle(styled->node, 0x01);
            for (const core::Ptr<StyledNode>& child : styled->children)
                stack.PushBack(child.Get());
        }
    }

    // Call it after the pass has used the marks, as it empties the list and clears fullRestyle.
    // The sheet indexes are kept as plain pointers and are read by later callbacks, so they must
    // live until the next call replaces them.
    void RestyleTracker::StylePassDone(dom::Document* styledDocument, const core::Array<const css::SheetIndex*>& indexes)
    {
        document = styledDocument;
        sheetIndexes = indexes;
        usedKinds = 0;
        siblingKinds = 0;
        for (const css::SheetIndex* index : sheetIndexes)
        {
            usedKinds |= index->allPseudoClasses;
            siblingKinds |= index->siblingFeatures.pseudoClasses;
        }
        fullRestyle = 0;
        changed = 0;
        ForgetFeatureCaches();
        m_hasEvaluated.Clear();
        m_marked.Clear();
        // The list is trusted from here on just when this tracker is the one to which marks in the
        // document's tree are reported; otherwise marks would be missing from it.
        m_markedTrusted = document != nullptr && document->styleTracker == this;
        // A pass that ran without applying held rule changes leaves them for the next one.
        if (m_rulesPending)
            changed = 1;
    }
}
