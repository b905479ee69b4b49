#pragma once

// browser::style::StyleResolver: the object through which every computed
// style of a document is made. It holds one document setup (the built-in
// user-agent and quirks sheets, the page's theme sheet, the author sheets
// with their tree scopes, owners and layers, the property registry, the
// metric and visited-link sources, the viewport) and the working state of a
// style run (ancestor stack and filter, match-collector pool, scratch styles,
// the query cache, restyle counters).
//
// A resolver is used by one thread at a time, the one that made it. The
// built-in sheets are process-wide: parsed once, under a one-time
// initialisation that a concurrent constructor waits for; a parse that raises
// leaves them unparsed for the next constructor, and the exception leaves the
// constructor. Only core::OutOfMemory is raised anywhere here; a run that it
// interrupts leaves per-run state that the next run resets.

#include "browser/css/CalcUnits.h"
#include "browser/css/PropertyRegistry.h"
#include "browser/style/ComputedStyle.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::css
{
    class StyleSheet;
}

namespace browser::dom
{
    class Document;
    class Element;
    class Node;
    class ShadowRoot;
}

namespace browser::css
{
    struct ComplexSelector;
    struct QueryNode;
    struct Rule;
    struct ScopeBoundary;
    using RuleRef = core::RCPtr<Rule>;
}

namespace browser::style
{
    // em, rem, ex, rex, ch, rch, ic, ric, cap, rcap, lh, rlh (each element
    // value followed by the root element's), viewport width and height, and
    // the query container's width and height (-1: none).
    using LengthContext = css::RelativeLengthBases;

    struct MatchedDeclaration;
    class StyledNode;
    struct RestyleLog;
    using MatchCollector = core::Array<MatchedDeclaration>;

    // Font measurements in CSS px: 1 x-height, 2 ch advance, 3 ic advance,
    // 4 normal line height, 5 cap height; negative when unknown.
    class FontMetricsSource
    {
    public:
        virtual ~FontMetricsSource() = default;
        virtual float Measure(uint8_t slot, const ComputedStyle& style, const LengthContext& context) = 0;
    };

    // Whether an element is a link the user has visited.
    class VisitedLinkSource
    {
    public:
        virtual ~VisitedLinkSource() = default;
        virtual bool IsVisited(const dom::Element* element) = 0;
    };

    // One element's laid-out size as the page recorded it after layout.
    struct ContainerSize
    {
        uint8_t valid = 0;
        float inlineSize = 0;
        float blockSize = 0;
        friend bool operator==(const ContainerSize&, const ContainerSize&) = default;
    };

    // The page's map of laid-out container sizes with its style generation,
    // and the record of the containers whose sizes were queried.
    struct ContainerSizes
    {
        core::HashMap<const dom::Element*, ContainerSize> sizes;
        uint64_t generation = 0;
        core::HashSet<const dom::Element*> queried;
    };

    // A counting filter of the identifiers (local name, id, classes) of the
    // elements that enclose the element being styled; rule collection rejects
    // descendant selectors whose ancestor hashes are absent without walking up.
    class AncestorFilter
    {
    public:
        static constexpr uint32_t kCounterCount = 4096;

        void Push(const dom::Element* element);
        // Drops the innermost element; nothing when the filter is empty.
        void Pop() noexcept;
        // Forgets everything, saturated counters included.
        void Clear() noexcept;

        bool IsEmpty() const noexcept { return m_elements.IsEmpty(); }
        const dom::Element* Innermost() const noexcept
        {
            return m_elements.IsEmpty() ? nullptr : m_elements[m_elements.Count() - 1];
        }
        // False when the hash is certainly absent (a counter of either index is 0).
        bool MayContain(uint64_t hash) const noexcept
        {
            return m_counters[hash & (kCounterCount - 1)] != 0 && m_counters[(hash >> 32) & (kCounterCount - 1)] != 0;
        }
        // False when any non-zero hash of a rule's recorded four is absent.
        bool MayMatch(const uint64_t (&ancestorHashes)[4]) const noexcept
        {
            for (uint64_t hash : ancestorHashes)
                if (hash != 0 && !MayContain(hash))
                    return false;
            return true;
        }
        uint8_t CounterAt(uint32_t index) const noexcept { return m_counters[index & (kCounterCount - 1)]; }

    private:
        void AddHash(uint64_t hash);

        uint8_t m_counters[kCounterCount] = {};
        core::Array<uint64_t> m_hashes;
        core::Array<uint64_t> m_marks;
        core::Array<const dom::Element*> m_elements;
    };

    // A snapshot of a resolver's setup, stored and compared by the page.
    struct ResolverSetup
    {
        const css::StyleSheet* themeSheet = nullptr;
        core::Array<const css::StyleSheet*> sheets;
        core::Array<const void*> ruleStores;
        core::Array<const dom::ShadowRoot*> scopes;
        core::Array<const void*> owners;
        core::Array<core::String> sheetLayers;
        core::Array<core::String> layerNames;
        float viewportWidth = 0;
        float viewportHeight = 0;
        float pixelRatio = 1;
        uint8_t hasVisitedLinkSource = 0;

        friend bool operator==(const ResolverSetup& a, const ResolverSetup& b) noexcept;
    };

    // An author or user-agent-level sheet as prepared for one sheet set: which rules their
    // @media and @supports conditions switch on, and the layer order of each rule.
    struct PreparedSheet
    {
        const css::StyleSheet* sheet = nullptr;
        // One byte per flattened rule (1 on); empty when the sheet has no conditional rules.
        core::Array<uint8_t> switches;
        // One order per flattened rule; empty when the sheet has no layer names.
        core::Array<uint32_t> layerOrders;
        int32_t sheetLayerOrder = -1;
    };

    // What a ::part() rule is matched with: the part element, its names as seen from the tree
    // being collected, and the pseudo-element kind asked for.
    struct PartContext
    {
        dom::Element* element = nullptr;
        core::Array<core::String> names;
        uint8_t kind = 0;
    };

    // The element's part names: its "part" attribute split at whitespace, repeats dropped.
    core::Array<core::String> PartNames(const dom::Element* element);
    // The names under which a host's "exportparts" exports the given names.
    core::Array<core::String> MapExportParts(const dom::Element* host, const core::Array<core::String>& names);

    struct AncestorEntry
    {
        const dom::Element* element = nullptr;
        const ComputedStyle* style = nullptr;
        // The index of the nearest entry at or below this one whose style has a container type,
        // or -1: set by StyleResolver::PushAncestor, so that container lengths skip the rest.
        int64_t nearestContainer = -1;
    };

    // Styles already known for elements (an SVG picture's styled subtree), asked before computing.
    class KnownStyles
    {
    public:
        virtual ~KnownStyles() = default;
        // The element's style, or null when it is not known.
        virtual const ComputedStyle* KnownStyleOf(const dom::Element* element) = 0;
    };

    // The built-in sheets' text, embedded at build time: one rule per line.
    core::StringView UserAgentSheetText() noexcept;
    core::StringView QuirksSheetText() noexcept;

    class StyleResolver
    {
    public:
        // Parses the built-in sheets on the process's first call.
        StyleResolver();
        ~StyleResolver();
        StyleResolver(const StyleResolver&) = delete;
        StyleResolver& operator=(const StyleResolver&) = delete;

        // The process-wide built-in sheets (parsed by the first constructor).
        static const css::StyleSheet& UserAgentSheet();
        static const css::StyleSheet& QuirksSheet();
        // How many times the built-in sheets were parsed in this process (1 once any resolver exists).
        static uint32_t BuiltInSheetParseCount() noexcept;

        // Appends an author sheet; scope is the shadow root it styles (null: the document).
        // owner is the node that brought the sheet in (a style or link element), or null.
        void AddSheet(const dom::ShadowRoot* scope, const css::StyleSheet* sheet, core::StringView layerName,
                      const dom::Node* owner);
        void ResetSheets() noexcept;
        void SetThemeSheet(const css::StyleSheet* sheet) noexcept;
        void SetLayerNames(core::Array<core::String> names);
        void SetRegistry(css::PropertyRegistryRef registry) noexcept { m_registry = registry; }
        void SetViewport(float width, float height, float pixelRatio) noexcept;
        void SetFontMetricsSource(FontMetricsSource* source) noexcept { m_fontMetrics = source; }
        void SetVisitedLinkSource(VisitedLinkSource* source) noexcept { m_visitedLinks = source; }
        void SetContainerSizes(ContainerSizes* sizes, uint64_t generation) noexcept;
        void SetKeepFlags(bool keep) noexcept { m_keepFlags = keep; }

        // User-agent, quirks, theme (when set), then each author sheet once in registration order.
        core::Array<const css::StyleSheet*> SheetsInUse() const;
        ResolverSetup DescribeSetup() const;
        // Whether every @import and @media condition of the sheets in use answers the same for
        // the given viewport as for the resolver's own.
        bool MediaUnchangedFor(float width, float height, float pixelRatio) const;

        // Records the document for a run: mode, body element, and forgets the language and body colour.
        void BeginDocument(const dom::Document* document);
        // The language of the first content-language pragma of the document; empty when none.
        core::StringView DefaultLanguage();

        // Setup, as rule collection and the cascade read it.
        const css::StyleSheet* ThemeSheet() const noexcept { return m_themeSheet; }
        const core::Array<const css::StyleSheet*>& AuthorSheets() const noexcept { return m_sheets; }
        const core::Array<const dom::ShadowRoot*>& SheetScopes() const noexcept { return m_scopes; }
        const core::Array<const dom::Node*>& SheetOwners() const noexcept { return m_owners; }
        const core::Array<core::String>& SheetLayers() const noexcept { return m_sheetLayers; }
        const core::Array<core::String>& LayerNames() const noexcept { return m_layerNames; }
        const css::PropertyRegistryRef& Registry() const noexcept { return m_registry; }
        FontMetricsSource* FontMetrics() const noexcept { return m_fontMetrics; }
        VisitedLinkSource* VisitedLinks() const noexcept { return m_visitedLinks; }
        bool IsQuirks() const noexcept { return m_quirks; }
        uint8_t DocumentMode() const noexcept { return m_mode; }
        const dom::Element* BodyElement() const noexcept { return m_body; }
        const dom::Document* CurrentDocument() const noexcept { return m_document; }
        // The root of a node's tree, remembered for every node on the way up and for the last
        // parent asked about, so a deep document is not walked once per element. The answers rest
        // on the tree staying as it is until ForgetTreeRoots: within one run, and between queries
        // of one mutation count.
        const dom::Node* TreeRootOf(const dom::Node* node) noexcept;
        void ForgetTreeRoots() noexcept;
        float ViewportWidth() const noexcept { return m_viewportWidth; }
        float ViewportHeight() const noexcept { return m_viewportHeight; }
        float PixelRatio() const noexcept { return m_pixelRatio; }
        bool KeepFlags() const noexcept { return m_keepFlags; }
        bool LayerDataValid() const noexcept { return m_layerDataValid; }
        void SetLayerDataValid(bool valid) noexcept { m_layerDataValid = valid; }

        // Working state of a run.
        core::Array<AncestorEntry>& AncestorStack() noexcept { return m_ancestors; }
        // Pushes an element of the current path with its style, linked to the nearest container.
        void PushAncestor(const dom::Element* element, const ComputedStyle* style)
        {
            const int64_t below = m_ancestors.IsEmpty() ? -1 : m_ancestors[m_ancestors.Count() - 1].nearestContainer;
            m_ancestors.PushBack(
                AncestorEntry{element, style, style->containerType != 0 ? static_cast<int64_t>(m_ancestors.Count()) : below});
        }
        AncestorFilter& Filter() noexcept { return m_filter; }
        const LengthContext& RootContext() const noexcept { return m_rootContext; }
        void SetRootContext(const LengthContext& context) noexcept { m_rootContext = context; }
        int32_t TreeContext() const noexcept { return m_treeContext; }
        void SetTreeContext(int32_t context) noexcept { m_treeContext = context; }
        const core::Optional<Rgba>& BodyColour() const noexcept { return m_bodyColour; }
        void SetBodyColour(Rgba colour) noexcept { m_bodyColour = colour; }
        bool FullRestyleRequested() const noexcept { return m_fullRestyleRequest; }
        void RequestFullRestyle() noexcept { m_fullRestyleRequest = true; }
        uint32_t Generation() const noexcept { return m_generation; }
        uint64_t RestyledCount() const noexcept { return m_restyledCount; }
        void CountRestyled() noexcept { ++m_restyledCount; }
        // While set, update runs note in the log what they do to the records they enter.
        void SetRestyleLog(RestyleLog* log) noexcept { m_restyleLog = log; }
        RestyleLog* Log() const noexcept { return m_restyleLog; }
        // Resets the per-run state (stack, filter, collectors, counters) and takes a new generation.
        void BeginRun();

        // The collector for the current nesting level, emptied; EndCollect leaves the level.
        MatchCollector& BeginCollect();
        void EndCollect() noexcept;

        // A full restyle of the document into a new tree of styled nodes.
        core::Ptr<StyledNode> RestyleDocument(dom::Document* document);
        // The page's style pass: the previous tree brought up to date, or a new tree when there is
        // none or the last run was left by an exception. marked, when given, must hold every node
        // whose restyle marks were set since the last pass (RestyleTracker::MarkedNodes): the walk
        // then goes straight to them instead of looking at every child of each marked ancestor.
        core::Ptr<StyledNode> UpdateDocument(core::Ptr<StyledNode> previous, dom::Document* document,
                                             const core::Array<dom::Node*>* marked = nullptr);
        // The marked nodes of the current update, or null.
        const core::Array<dom::Node*>* MarkedNodes() const noexcept { return m_markedNodes; }
        bool LastRunInterrupted() const noexcept { return m_runInterrupted; }

        // Styles on demand: one element's style, from the query cache or computed down its flat-tree
        // ancestor chain from the nearest cached ancestor. known may be null.
        ComputedStyle ComputeStyle(dom::Document* document, dom::Element* element, KnownStyles* known);
        // A pseudo-element's style on demand (kinds 1 to 8 and 11), inheriting from the element's.
        ComputedStyle ComputePseudoStyle(dom::Document* document, dom::Element* element, uint8_t kind);
        // The flat-tree parent of a node: a host's child goes to its assigned slot (or the host), a
        // shadow root's child to the host; null above the top.
        static dom::Node* FlatTreeParent(dom::Node* node);
        // The element and its flat-tree ancestors, innermost first.
        static core::Array<dom::Element*> FlatTreeAncestors(dom::Element* element);
        void SeedKnownStyles(const core::Array<dom::Element*>& chain, KnownStyles& known);

        // Container queries, answered from the sizes of the previous layout (unknown before it).
        // True when every @container level of a rule has an alternative that holds for its
        // container; the search starts at the element itself when fromElement is set, else at
        // its flat-tree parent, which must be the innermost entry of the ancestor stack.
        bool MatchContainerConditions(const core::Array<css::RuleRef>& levels, dom::Element* element,
                                      bool fromElement);
        // 0 true, 1 false, 2 unknown, for the container at ancestor-stack index.
        uint8_t EvaluateContainerQuery(const css::QueryNode& node, uint64_t index);
        // The context's container width and height from the containers below stack entry count.
        void ContainerLengths(LengthContext& context, uint64_t count);
        void MarkQueriedContainer(const dom::Element* element);
        void MarkContainerUnitUse(uint64_t count);

        // One element's style from a given parent style (null at the root).
        ComputedStyle ComputeElementStyleInto(dom::Element* element, const ComputedStyle* parent, float rootFontSize);

        // Rule collection. Each operation prepares the sheets first when the sheet set changed.
        // Origins are 0 (user agent) and 1 (author); kinds are the pseudo-element kinds 0 to 12.
        void PrepareSheets();
        // The prepared record of a sheet, or null when it has none.
        const PreparedSheet* PreparedFor(const css::StyleSheet* sheet) const noexcept;
        // The layer order of a dotted layer name after preparing; 0 when unknown.
        uint32_t LayerOrderOf(core::StringView name) const noexcept;
        void CollectSheetRules(dom::Element* element, const css::StyleSheet& sheet, int32_t origin, uint8_t kind,
                               MatchCollector& collector, dom::Element* slotted, const PreparedSheet* prepared,
                               const PartContext* part = nullptr);
        void CollectUserAgentRules(dom::Element* element, uint8_t kind, MatchCollector& collector);
        // False when no sheet in use holds a rule of the pseudo-element kind (nor, for an author
        // sheet, a ::part() rule), so that no element can collect one: most documents have no
        // ::after rule, and every element asks.
        bool MayHaveRulesOfKind(uint8_t kind) const noexcept;
        void CollectAuthorRules(dom::Element* element, uint8_t kind, MatchCollector& collector);
        void CollectThemeRules(dom::Element* element, MatchCollector& collector);
        // The @scope test of one rule: whether the selector matches within the scope chain from
        // level on (bounded by outer), with the smallest number of generations to a scope root.
        bool MatchScoped(const core::Array<css::ScopeBoundary>& chain, uint64_t level, dom::Element* outer,
                         dom::Element* element, const css::ComplexSelector& selector, uint32_t& proximity);

        // Sharing of computed styles among styled nodes. A style equal to one shared since the
        // run began gets that record; any other is moved into a record of its own, which later
        // equal styles of the run share. The table is emptied when a run begins and ends, so
        // it keeps no record alive between runs.
        ComputedStyleRef ShareStyle(ComputedStyle&& style);
        // The style of text under a parent with the given style: the parent's inherited
        // projection without custom properties, made once per parent record in a run and shared
        // like any other.
        ComputedStyleRef TextStyleUnder(const ComputedStyleRef& parent);
        // A new layer of custom properties in front of the inherited chain: a layer made in this
        // run with the same entries in front of the same chain is shared, so that the styles
        // under elements that declare equal custom properties can be shared too. A short chain
        // is shared by what it gives: when the new layer would show every name as a chain
        // already made in the run shows it (or as the inherited chain does), that chain is the
        // answer, whatever its layers; otherwise elements declaring the same few properties
        // under different ancestors would each hold a computed style of their own.
        CustomPropertyChain ShareCustomLayer(core::Array<CustomPropertyEntry>&& entries, CustomPropertyChain inherited);
        void ForgetSharedStyles() noexcept;

        // Styles by what made them: siblings and cousins whose parents share one record and whose
        // collected declarations are the same (the same sheet declarations with the same cascade
        // keys) get the same computed style, so the cascade runs once for all of them. Only
        // computations that read nothing of the element beyond its matched rules are entered
        // (ComputeElementStyle decides); the table lives for one run, like the shared styles.
        struct MatchedStyleKey
        {
            uint64_t hash = 0;
            const ComputedStyle* parent = nullptr;
            float rootFontSize = 0;
            uint8_t extra = 0;
        };
        // True the first time a key's hash is seen in the run: most keys never come back, so a
        // style is remembered only when its key is seen again.
        // The table is held to a budget, so that its share of a run's memory stays small.
        bool FirstSightOfMatchedKey(uint64_t hash);
        // The style made for the same parent and declarations earlier in the run, or null.
        const ComputedStyleRef* FindMatchedStyle(const MatchedStyleKey& key, const MatchCollector& collector) const noexcept;
        void RememberMatchedStyle(const MatchedStyleKey& key, const ComputedStyleRef& parent,
                                  core::Array<MatchedDeclaration>&& declarations, const ComputedStyleRef& style);

        // A ::marker's style is its cascaded style with the list item's marker box settings laid
        // over it: made once in a run for each cascaded record and list item record, and shared
        // by the markers that follow. Only a cascaded record found in the table above is entered,
        // with the item record that is its key's parent: that table holds both for the run, so
        // their addresses cannot stand for others while this one, emptied with it, lives.
        const ComputedStyleRef* FindMarkerStyle(const ComputedStyle* cascaded, const ComputedStyle* item) const noexcept;
        void RememberMarkerStyle(const ComputedStyle* cascaded, const ComputedStyle* item, const ComputedStyleRef& marker);

        // True while a full restyle runs (RestyleDocument): the run whose pseudo-element styles are
        // shared like elements'.
        bool InFullRestyle() const noexcept { return m_inFullRestyle; }

        // Styles in the making, each made on its first use and let go when a run ends: a resolver
        // that styles a few elements (an empty frame's) needs them for moments, and each is over
        // 4 KB.
        ComputedStyle& NewStyleScratch() { return Scratch(m_newStyleScratch); }
        ComputedStyle& VisitedStyleScratch() { return Scratch(m_visitedStyleScratch); }
        // For ::before and ::after, which most elements try without a rule that matches.
        ComputedStyle& PseudoStyleScratch() { return Scratch(m_pseudoStyleScratch); }
        // For ::marker, whose style is most often one made earlier in the run.
        ComputedStyle& MarkerStyleScratch() { return Scratch(m_markerStyleScratch); }
        void ReleaseScratchStyles() noexcept;
        // Whether a style in the making is held: none is between runs.
        bool HoldsScratchStyles() const noexcept
        {
            return m_textStyleScratch || m_newStyleScratch || m_visitedStyleScratch || m_pseudoStyleScratch ||
                   m_markerStyleScratch;
        }

    private:
        static ComputedStyle& Scratch(core::Ptr<ComputedStyle>& slot)
        {
            if (!slot)
                slot = core::MakePtr<ComputedStyle>();
            return *slot;
        }
        // TreeRootOf's answer when the last parent asked about does not give it.
        const dom::Node* FindTreeRoot(const dom::Node* node) noexcept;

        core::Array<AncestorEntry> m_ancestors;
        ContainerSizes* m_containerSizes = nullptr;
        uint64_t m_styleGeneration = 0;
        const css::StyleSheet* m_userAgentSheet = nullptr;
        const css::StyleSheet* m_quirksSheet = nullptr;
        const css::StyleSheet* m_themeSheet = nullptr;
        css::PropertyRegistryRef m_registry;
        bool m_quirks = false;
        uint8_t m_mode = 0;
        const dom::Element* m_body = nullptr;
        const dom::Document* m_document = nullptr;
        core::HashMap<const dom::Node*, const dom::Node*> m_treeRoots;
        // The parent last asked about and its root: siblings, and an element's own pseudo-element
        // collections, come one after another and then cost no look-up.
        const dom::Node* m_rootParent = nullptr;
        const dom::Node* m_rootOfParent = nullptr;
        core::Optional<Rgba> m_bodyColour;
        core::Array<const css::StyleSheet*> m_sheets;
        core::Array<const dom::ShadowRoot*> m_scopes;
        core::Array<const dom::Node*> m_owners;
        core::Array<core::String> m_sheetLayers;
        int32_t m_treeContext = 0;
        core::Array<core::String> m_layerNames;
        bool m_layerDataValid = false;
        core::Array<core::Ptr<PreparedSheet>> m_prepared;
        core::Array<uint32_t> m_authorPrepared;
        core::Array<uint32_t> m_documentSheets;
        core::HashMap<const dom::ShadowRoot*, core::Array<uint32_t>> m_treeSheets;
        core::HashMap<core::String, uint32_t> m_layerOrders;
        const dom::Node* m_sheetOwner = nullptr;
        const dom::ShadowRoot* m_sheetScope = nullptr;
        uint64_t m_sheetOrderBase = 0;
        AncestorFilter m_filter;
        // Rule collection's answers for shared selector shapes, by share number: stamp * 2 + answer,
        // good only for the collection whose stamp it holds (one element, sheet and kind).
        core::Array<uint64_t> m_shareAnswers;
        uint64_t m_shareStamp = 0;
        core::Array<core::Ptr<MatchCollector>> m_collectors;
        uint32_t m_collectDepth = 0;
        core::String m_language;
        const dom::Document* m_languageDocument = nullptr;
        core::HashMap<const dom::Element*, core::Ptr<ComputedStyle>> m_queryCache;
        const dom::Document* m_queryDocument = nullptr;
        uint64_t m_queryMutationCount = 0;
        uint64_t m_queryHoverCount = 0;
        uint64_t m_queryGeneration = 0;
        FontMetricsSource* m_fontMetrics = nullptr;
        VisitedLinkSource* m_visitedLinks = nullptr;
        LengthContext m_rootContext;
        float m_viewportWidth = 800;
        float m_viewportHeight = 600;
        float m_pixelRatio = 1;
        bool m_fullRestyleRequest = false;
        uint32_t m_generation = 0;
        uint64_t m_restyledCount = 0;
        RestyleLog* m_restyleLog = nullptr;
        bool m_keepFlags = false;
        bool m_runInterrupted = false;
        const core::Array<dom::Node*>* m_markedNodes = nullptr;
        core::HashMap<uint64_t, core::Array<core::RCPtr<ComputedStyle>>> m_sharedStyles;
        struct TextStyleEntry
        {
            core::RCPtr<ComputedStyle> parent;
            ComputedStyleRef text;
        };
        core::HashMap<const ComputedStyle*, TextStyleEntry> m_textStyles;
        // The table's latest answers in slots by a hash of the parent record's address, asked
        // first: every text asks, and the table's chained look-up cost a cache miss or two each.
        // The table holds a slot's parent and text records, so the parent's address stands for no
        // other record while the slot lives; both are emptied together. The slots start few (a
        // small update styles a text or two) and grow fourfold, emptied, once the misses since
        // they last grew reach four times their number (the new size), up to 1,024.
        struct RecentTextStyle
        {
            const ComputedStyle* parent = nullptr;
            ComputedStyle* text = nullptr;
        };
        core::Array<RecentTextStyle> m_recentTextStyles;
        uint64_t m_recentTextMisses = 0;
        struct MarkerStyleEntry
        {
            const ComputedStyle* cascaded = nullptr;
            const ComputedStyle* item = nullptr;
            ComputedStyleRef marker;
        };
        // Slots by a hash of the two records' addresses (empty until the run enters one).
        core::Array<MarkerStyleEntry> m_markerStyles;
        // The run's layers by their entries and inherited chain, and its short chains by a hash
        // of the entries they show (the two kinds of key set apart by the top bit; a lookup of
        // either kind checks what it finds).
        core::HashMap<uint64_t, core::Array<CustomPropertyChain>> m_sharedLayers;
        struct MatchedStyleEntry;
        // The run's remembered styles by key hash, by open addressing in one block (a slot without
        // a first entry is empty; the entries of one hash are chained from it): every element of a
        // full restyle looks here, and a chained table cost a cache miss for its node before the entry.
        struct MatchedStyleSlot
        {
            uint64_t hash = 0;
            core::Ptr<MatchedStyleEntry> first;
        };
        core::Array<MatchedStyleSlot> m_matchedSlots;
        uint64_t m_matchedSlotCount = 0;
        // The hashes seen by FirstSightOfMatchedKey in the run, by open addressing in one block
        // (0 an empty slot; a zero hash has its own flag): a chained set gave every element's key
        // a node of its own, allocated and freed in each run.
        core::Array<uint64_t> m_matchedKeysSeen;
        uint64_t m_matchedKeysSeenCount = 0;
        bool m_matchedZeroKeySeen = false;
        uint64_t m_matchedBudget = 0;
        // Set from a full restyle's start to its end, an exception's included.
        struct FullRestyleScope
        {
            explicit FullRestyleScope(StyleResolver& resolver) noexcept : resolver(resolver)
            {
                resolver.m_inFullRestyle = true;
            }
            ~FullRestyleScope() { resolver.m_inFullRestyle = false; }
            StyleResolver& resolver;
        };
        bool m_inFullRestyle = false;
        core::Ptr<ComputedStyle> m_textStyleScratch;
        core::Ptr<ComputedStyle> m_newStyleScratch;
        core::Ptr<ComputedStyle> m_visitedStyleScratch;
        core::Ptr<ComputedStyle> m_pseudoStyleScratch;
        core::Ptr<ComputedStyle> m_markerStyleScratch;
    };
}
