#pragma once

// The page's style-step helpers that keep no state of their own:
// - the cascade layer order: every layer name the page's sheets declare, in
//   first-appearance order, with dotted full names for nested and imported
//   layers and a private name (beginning with a space, so no author name can
//   equal it) for each anonymous layer;
// - the comparison of two snapshots of the resolver's sheet setup, which
//   tells whether a change of sheets can be met by restyling only the changed
//   shadow trees and what the changed sheets concern, or needs a full restyle;
// - the query containers of the styled tree, for the snapshot that the
//   layout side (browser/layout/QueryContainerBoxes.h) fills with box sizes.
//
// Nothing here reports errors: a setup that cannot be vouched for answers
// false, which callers meet with a full restyle. Only core::OutOfMemory
// passes through. Everything runs on the page's thread without locks.

#include "browser/css/GapList.h"

#include "core/Array.h"
#include "core/Function.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    struct Rule;
    struct MediaEnvironment;
    class StyleSheet;
    // As browser/css/StyleSheet.h names it, said again so that this header needs only the list.
    using RuleRefList = GapList<core::RCPtr<Rule>>;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::style
{
    class StyleResolver;
    class StyledNode;

    // A snapshot of a resolver's sheet configuration, kept by the page between
    // style steps. The per-sheet arrays run parallel to sheets.
    struct SheetSetup
    {
        uint64_t themeKey = 0;
        core::Array<const css::StyleSheet*> sheets;
        // Each sheet's version when the snapshot was made.
        core::Array<uint64_t> versions;
        // 0 for the document, otherwise the shadow root the sheet applies to.
        core::Array<uint64_t> scopes;
        core::Array<uint64_t> hosts;
        // The text given with each sheet when it was added to the resolver.
        core::Array<core::String> names;
        core::Array<core::String> layerOrder;
        float viewportWidth = 0;
        float viewportHeight = 0;
        float devicePixelRatio = 1;
        bool visitedMatching = false;
    };
}

namespace browser
{
    struct PageLoadedSheet;
    using PageLoadedSheetRef = core::RCPtr<PageLoadedSheet>;

    // The prefix joined with the import's layer name (its own or anonymous);
    // the prefix unchanged for an import without a layer or without a rule.
    core::String ImportLayerName(core::StringView prefix, const css::Rule* importRule);

    // Walks the sheets an import rule brought in: called with the import rule
    // and the layer name its sheets are walked under, only when the rule's
    // media match; the caller walks each imported sheet made by that rule
    // with CollectLayerNames and the name as prefix.
    using LayerImportWalk = core::Function<void(const css::Rule* importRule, core::StringView name)>;

    // Appends to order every layer name of the rules not yet in it, in
    // first-appearance order. A disabled sheet adds nothing. Media rules count
    // when they match the environment, supports rules when the resolver finds
    // their condition true.
    void CollectLayerNames(const css::RuleRefList& rules, bool disabled, core::StringView prefix,
                           const css::MediaEnvironment& environment, const style::StyleResolver& resolver,
                           const LayerImportWalk& walkImports, core::Array<core::String>& order);

    // The same over a sheet entry of the page: the entry's imported entries
    // made by each import rule are walked in their order under the import's
    // name. A disabled entry (or imported entry) adds nothing.
    void CollectLayerNames(const PageLoadedSheet* entry, const css::RuleRefList& rules,
                           core::StringView prefix, const css::MediaEnvironment& environment,
                           const style::StyleResolver& resolver, core::Array<core::String>& order);

    // Takes out of the array the first entry of that owner, reuse key and
    // owner version (its slot becomes null); null when there is none.
    PageLoadedSheetRef TakeReusableSheetEntry(core::Array<PageLoadedSheetRef>& entries, const dom::Node* owner,
                                              core::StringView key, int32_t ownerVersion) noexcept;
    // Detaches every entry from its owner, then releases them all and empties the array.
    void ClearSheetEntries(core::Array<PageLoadedSheetRef>& entries) noexcept;

    // The resolver's sheet setup as the page keeps it between style steps.
    style::SheetSetup DescribeSheetSetup(const style::StyleResolver& resolver, uint64_t themeKey);

    // Accepts or refuses a version change of a sheet (sheet, old version, new version).
    using SheetChangePredicate = core::Function<bool(const css::StyleSheet*, uint64_t, uint64_t)>;

    // True when the change from old to now can be applied by restyling the
    // shadow trees of changedScopes and what changedSheets concern; false for
    // a full restyle. currentSheets are the sheets the page's entries carry now.
    bool CompareSheetSetups(const style::SheetSetup& old, const style::SheetSetup& now,
                            const core::Array<const css::StyleSheet*>& currentSheets,
                            const SheetChangePredicate& accepts, core::Array<uint64_t>& changedScopes,
                            core::Array<const css::StyleSheet*>& changedSheets);

    // The same, the current sheets being those the page's entries carry.
    bool CompareSheetSetups(const style::SheetSetup& old, const style::SheetSetup& now,
                            const core::Array<PageLoadedSheetRef>& entries, const SheetChangePredicate& accepts,
                            core::Array<uint64_t>& changedScopes, core::Array<const css::StyleSheet*>& changedSheets);

    // Whether the document sheets (the given indices of each setup) changed
    // only by sheets added or taken out anywhere, the kept ones keeping their
    // order and names, and every version change vouched for.
    bool DocumentSheetsChangeIncrementally(const style::SheetSetup& old, const core::Array<uint64_t>& oldIndices,
                                           const style::SheetSetup& now, const core::Array<uint64_t>& newIndices,
                                           const core::Array<const css::StyleSheet*>& currentSheets,
                                           const SheetChangePredicate& accepts,
                                           core::Array<const css::StyleSheet*>& changedSheets);

    // The indices of the sheets of each shadow scope, in sheet order (scope 0 left out).
    core::HashMap<uint64_t, core::Array<uint64_t>> GroupScopedSheets(const style::SheetSetup& setup);

    // Same length and, position by position, the same sheet, version and name.
    bool ScopedSheetsEqual(const style::SheetSetup& old, const core::Array<uint64_t>& oldIndices,
                           const style::SheetSetup& now, const core::Array<uint64_t>& newIndices);

    struct QueryContainerSize
    {
        bool hasBox = false;
        float width = 0;
        float height = 0;
    };
    using QueryContainerSizeMap = core::HashMap<const dom::Element*, QueryContainerSize>;

    // Records every query container of the styled tree that has no record yet, without a box.
    void CollectQueryContainerElements(const style::StyledNode* node, QueryContainerSizeMap& sizes);
}
