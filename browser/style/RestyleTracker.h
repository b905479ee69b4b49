#pragma once

// The page's restyle tracker: told synchronously of every change of the
// document tree, it writes restyle marks onto nodes so that the next
// incremental restyle recomputes only the elements whose style may have
// changed, using the features of the changed element, the dependency flags
// that matching left on elements and the invalidation indexes of the sheets
// in use. What it cannot bound sets fullRestyle, and the page then restyles
// everything. It also turns changed conditions (viewport size, font metrics)
// into marks on the elements whose styles used them.
//
// Nothing is reported to the caller and no callback throws into a DOM
// mutation except core::OutOfMemory. Main thread only; no locking.

#include "browser/dom/Node.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    struct DependencyEntry;
    struct Rule;
    struct RuleReference;
    struct SheetIndex;
    class StyleSheet;
}

namespace browser::dom
{
    class Document;
    class Element;
    class Text;
}

namespace browser::style
{
    class StyledNode;

    // Dependency flags left on elements by matching and style computation.
    inline constexpr uint16_t kDependsFirstChild = 0x001;
    inline constexpr uint16_t kDependsLastChild = 0x002;
    inline constexpr uint16_t kDependsNthChild = 0x004;
    inline constexpr uint16_t kDependsNthLastChild = 0x008;
    inline constexpr uint16_t kDependsFollowingSiblings = 0x010;
    inline constexpr uint16_t kDependsPrecedingSiblings = 0x020;
    inline constexpr uint16_t kDependsEmpty = 0x040;
    inline constexpr uint16_t kDependsHas = 0x080;
    inline constexpr uint16_t kDependsHasSibling = 0x100;
    inline constexpr uint16_t kDependsDirFromContent = 0x200;
    inline constexpr uint16_t kDependsAffectsDescendants = 0x400;

    // What one change may affect.
    struct InvalidationResult
    {
        struct Feature
        {
            // 0 id, 1 class, 2 tag name, 3 attribute name, 4 whole subtree.
            uint8_t kind = 0;
            uint64_t hash = 0;
        };
        bool subtree = false;
        core::Array<Feature> descendantFeatures;
        bool siblings = false;
        bool has = false;
    };

    // The selector features of the rules one sheet change affects; built for one change. Arrays of
    // four are by feature kind: 0 id, 1 class, 2 tag name, 3 attribute name.
    struct RuleFeatureSet
    {
        // Rightmost compounds without an ancestor requirement.
        core::HashSet<uint64_t> subjects[4];
        // Compounds carrying ::part(): the hosts whose parts may change.
        core::HashSet<uint64_t> parts[4];
        // From a subject feature to the ancestor features it requires (no duplicates).
        core::HashMap<uint64_t, core::Array<uint64_t>> ancestors[4];
        // The same ancestors as a set, for the lists grown long enough that scanning them for a
        // duplicate at each addition would take the square of their length (10^5 rules appended
        // one at a time, each with its own ancestor before one subject).
        core::HashMap<uint64_t, core::HashSet<uint64_t>> longAncestorLists[4];
        bool hasAncestors = false;
        // Ancestor features of universal subjects: everything below such an ancestor.
        core::HashSet<uint64_t> universalAncestors;
        // A universal subject with no ancestor requirement: nothing can be bounded.
        bool everything = false;
    };

    class RestyleTracker : public dom::StyleTracker
    {
    public:
        RestyleTracker() = default;
        ~RestyleTracker() override = default;
        RestyleTracker* AsRestyleTracker() noexcept override { return this; }

        // ---- the document's mutation interface ----
        void AttributeChanged(dom::Element* element, core::StringView name, bool existed,
                              core::StringView oldValue) override;
        void ChildInserted(dom::Node* parent, dom::Node* child) override;
        void ChildRemoved(dom::Node* parent, dom::Node* child) override;
        void TextChanged(dom::Text* text) override;
        void DataChanged(dom::Node* node, uint64_t first, uint64_t second) override;
        void StateChanged(dom::Element* element) override;
        void FocusChanged(dom::Element* oldElement, dom::Element* newElement) override;
        void HoverChanged(dom::Element* oldElement, dom::Element* newElement) override;
        void ShadowTreeChanged(dom::Element* host) override;
        void RestyleAll() override;

        // ---- changes of the sheets ----
        // Rules of one sheet were inserted, deleted or edited; with nested, rules nested in them
        // count as changed too. Marks the elements the changed rules may match; a property
        // registration among them asks for a full restyle. The rules are found through the sheet's
        // index: call it after an insertion is indexed and before a deletion is.
        void RulesChanged(const css::StyleSheet& sheet, const core::Array<const css::Rule*>& changedRules, bool nested);
        // The same, with the marking held back: the changed rules' features are read now (the same
        // call order applies) and gathered with those of earlier held changes, and the document is
        // walked once for all of them by ApplyPendingRuleChanges, which every mutation callback and
        // the other sheet and condition changes call first, so that an element is still judged by
        // what it was when the rules changed. A script editing rules in a loop then costs one walk
        // at the next style pass instead of one per edit.
        void NoteRulesChanged(const css::StyleSheet& sheet, const core::Array<const css::Rule*>& changedRules,
                              bool nested);
        // Marks the elements the held rule changes may match; nothing when none is held. The page
        // calls it before each style pass.
        void ApplyPendingRuleChanges();
        bool HasPendingRuleChanges() const noexcept { return m_rulesPending; }
        // Whole sheets were added or removed: the same for all their rules.
        void SheetsChanged(const core::Array<const css::StyleSheet*>& sheets);
        // The sheets of the shadow tree under root changed: its elements (only those with a
        // "part" attribute in nested trees) and, at the top, the elements assigned to its slots.
        void RestyleTreeScope(dom::Node* root, bool nested = false);

        // ---- conditions outside the sheets ----
        // Marks every element below root (a styled-node tree) whose dependency flags meet mask;
        // with no tree yet the next pass is a full one.
        void RestyleDependents(const StyledNode* root, uint16_t mask);

        // ---- the page's side, after each style pass ----
        // Stores the document and the sheets' indexes (not owned), recomputes the kinds they use,
        // and clears both flags, the feature caches and the :has() set.
        void StylePassDone(dom::Document* document, const core::Array<const css::SheetIndex*>& indexes);

        // Sets the bits on the node, then 0x10 on its flat-tree ancestors up to (not including) stop.
        // Without a stop, the tracker of the document whose flat tree holds the node lists it (see
        // MarkedNodes); with one, the caller must.
        static void MarkForRestyle(dom::Node* node, uint8_t bits, dom::Node* stop = nullptr);
        // The flat-tree parent as marking walks it: an unassigned child of a host has none.
        static dom::Node* FlatParent(dom::Node* node);

        // Every node marked since the last style pass, so that an update can go straight to them
        // instead of looking at every child of each marked ancestor; null when the list cannot be
        // trusted: too many marks, a node left the tree (a listed node may be freed), or the
        // document did not name this tracker at the last pass.
        const core::Array<dom::Node*>* MarkedNodes() const noexcept
        {
            return m_markedTrusted ? &m_marked : nullptr;
        }

        dom::Document* document = nullptr;
        core::Array<const css::SheetIndex*> sheetIndexes;
        uint64_t siblingKinds = 0;
        uint64_t usedKinds = 0;
        uint8_t fullRestyle = 1;
        uint8_t changed = 1;

    private:
        struct StateRecord
        {
            dom::Element* element = nullptr;
            InvalidationResult result;
        };

        bool BeginCallback();
        // Reads the features of changed rules into features; false when nothing is to be marked.
        bool CollectChangedRules(const css::StyleSheet& sheet, const core::Array<const css::Rule*>& changedRules,
                                 bool nested, RuleFeatureSet& features);
        void ForgetFeatureCaches() noexcept;
        const core::Array<uint64_t>& OwnFeatures(dom::Element* element);
        const core::Array<uint64_t>& AncestorFeatures(dom::Element* element);
        void EvaluateFeatureList(dom::Element* element, const core::Array<css::DependencyEntry>* list,
                                 InvalidationResult& result);
        // The selectors of the sheets that test an attribute of the name whose case-blind hash is given.
        void LookupByAttribute(dom::Element* element, uint64_t hash, InvalidationResult& result);
        void LookupById(dom::Element* element, core::StringView id, InvalidationResult& result);
        void LookupByClass(dom::Element* element, core::StringView className, InvalidationResult& result);
        void EvaluateKinds(dom::Element* element, uint64_t kinds, InvalidationResult& result);
        InvalidationResult AnalyseAttributeChange(dom::Element* element, core::StringView name, bool existed,
                                                  core::StringView oldValue);
        void ApplyResult(dom::Element* element, const InvalidationResult& result);
        void MarkOwningSelect(dom::Element* element);
        // The largest of the sheets' reaches (css::SheetIndex), unbounded when none gives one.
        uint64_t SheetsReach(uint64_t css::SheetIndex::*reach) const noexcept;
        void InvalidateSiblings(dom::Element* element);
        void InvalidateChildList(dom::Node* parent, dom::Node* child);
        // A quirks-mode body or table cell drops the default margins of the blocks at its edges:
        // a node that comes, goes or changes there can move that edge.
        void InvalidateQuirkyEdges(dom::Node* parent, dom::Node* node);
        void InvalidateDescendants(dom::Element* element, const core::Array<InvalidationResult::Feature>& features);
        void HasAndDirAncestors(dom::Node* start, uint16_t mask);
        void HasAnchorsBefore(dom::Node* node);
        void ReevaluateHas(dom::Element* element);
        void InvalidateStates(uint64_t kinds, bool pointerOnly);
        void InvalidateForms(dom::Node* start, dom::Node* subtreeRoot);
        // The steps an insertion and a removal share (meta elements, form
        // validity); the node whose child list changed, or null when
        // nothing more is to be done.
        dom::Node* BeginChildListChange(dom::Node* parent, dom::Node* child);
        void BuildChains(dom::Element* oldElement, dom::Element* newElement, bool includeEnds);
        void MarkDocumentWith(const RuleFeatureSet& features);
        void AddPending(dom::Element* element);
        // The tracker of the document at the top of a flat-tree walk, or null.
        static RestyleTracker* TrackerAtTop(dom::Node* top);
        void ListMarked(dom::Node* node);

        // Rule changes noted but not yet marked (see NoteRulesChanged).
        RuleFeatureSet m_pendingRules;
        bool m_rulesPending = false;
        dom::Element* m_ownFeaturesOf = nullptr;
        core::Array<uint64_t> m_ownFeatures;
        dom::Element* m_ancestorFeaturesOf = nullptr;
        core::Array<uint64_t> m_ancestorFeatures;
        core::Array<dom::Element*> m_pendingElements;
        core::HashSet<dom::Element*> m_pendingSet;
        core::Array<StateRecord> m_stateRecords;
        core::HashMap<dom::Element*, uint64_t> m_stateRecordIndex;
        core::HashSet<dom::Element*> m_hasEvaluated;
        core::Array<dom::Node*> m_marked;
        bool m_markedTrusted = false;
    };
}
