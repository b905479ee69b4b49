/*
 * Holds what style resolution works from (sheets, layers, viewport, document facts) and the caches
 * that let one restyle run reuse its results. BeginDocument takes up a document, and BeginRun
 * starts a pass by dropping what the last one remembered. Within a run, finished styles, text
 * styles, custom property layers and matched declaration lists are looked up before new records
 * are made. Many of these caches are keyed by address, so entries keep the keyed records alive,
 * and they must be emptied before nodes or styles can be replaced. Setters that affect cascade
 * layers or media answers clear m_layerDataValid.
 */
#include "browser/style/StyleResolver.h"

#include "browser/css/CssText.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/style/Cascade.h"
#include "browser/style/InheritedStyle.h"

#include "core/Lock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace browser::style
{
    namespace
    {
        // The built-in sheets live until the process ends; their holders' destructors free them.
        core::Ptr<css::StyleSheet> g_builtInUserAgentSheet;
        core::Ptr<css::StyleSheet> g_builtInQuirksSheet;
        // Set last and with release order, so a thread that reads true with acquire order sees
        // both sheet pointers without taking the lock.
        std::atomic<bool> g_builtInSheetsReady{false};
        std::atomic<uint32_t> g_builtInSheetParses{0};
        core::SRWLock g_builtInSheetLock;
        std::atomic<uint32_t> g_restyleGenerationCounter{0};

        // Parses both sheets once; a concurrent caller waits on the lock. A parse that raises
        // leaves nothing published, so that a later constructor tries again.
        void EnsureBuiltInSheets()
        {
            if (g_builtInSheetsReady.load(std::memory_order_acquire))
                return;
            core::SRWLockGuard guard(g_builtInSheetLock);
            // Asked again under the lock, because another thread may have finished the parse while
            // this one waited. The lock already orders the memory, so a relaxed read is enough.
            if (g_builtInSheetsReady.load(std::memory_order_relaxed))
                return;
            // Each sheet has its own null test: if the first parse succeeded and the second
            // raised, a retry parses only the second.
            if (!g_builtInUserAgentSheet)
                g_builtInUserAgentSheet = core::MakePtr<css::StyleSheet>(css::StyleSheet::Parse(UserAgentSheetText()));
            if (!g_builtInQuirksSheet)
                g_builtInQuirksSheet = core::MakePtr<css::StyleSheet>(css::StyleSheet::Parse(QuirksSheetText()));
            // Counts completed rounds, not sheets, so parsing both adds one.
            g_builtInSheetParses.fetch_add(1, std::memory_order_relaxed);
            g_builtInSheetsReady.store(true, std::memory_order_release);
        }

        bool IsResolverAsciiWhitespace(char c) noexcept
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
        }

        // Returns a view into the same characters, valid as long as the text is; text of nothing
        // but whitespace gives an empty view.
        core::StringView TrimResolverWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsResolverAsciiWhitespace(*begin))
                ++begin;
            while (end > begin && IsResolverAsciiWhitespace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // The first attribute of the name in no namespace, or null.
        const dom::Attribute* FirstPlainAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.namespaceId == dom::NoNamespace && attribute.name.View().Equals(name))
                    return &attribute;
            return nullptr;
        }

        // Cuts an array to a shorter length; never grows it.
        template <typename T>
        void ShrinkResolverArray(core::Array<T>& array, uint64_t count) noexcept
        {
            if (count < array.Count())
            {
                array.DestroyRange(count, array.Count());
                array.SetCount(count);
            }
        }

        // Only @import and @media rules carry a condition here; null means that the rule itself
        // does not depend on the viewport.
        const css::MediaQueryList* MediaConditionOf(const css::Rule& rule) noexcept
        {
            if (rule.type == css::RuleType::Import)
                return &rule.At().importPrelude.media;
            if (rule.type == css::RuleType::Media)
                return &rule.At().media;
            return nullptr;
        }
    }

    // ---- AncestorFilter

    void AncestorFilter::AddHash(uint64_t hash)
    {
        // One hash raises two counters, chosen by its low bits and by the bits from 32 up; the
        // mask needs kCounterCount to be a power of two. The hash is also kept in m_hashes so that
        // Pop can undo exactly what was added.
        m_hashes.PushBack(hash);
        uint8_t& low = m_counters[hash & (kCounterCount - 1)];
        // Counters stop at 255 instead of wrapping to 0, which would make a present ancestor look
        // absent.
        if (low < 255)
            ++low;
        uint8_t& high = m_counters[(hash >> 32) & (kCounterCount - 1)];
        if (high < 255)
            ++high;
    }

    void AncestorFilter::Push(const dom::Element* element)
    {
        // The mark is the number of hashes before this element's own, so everything from it onward
        // belongs to the element.
        m_marks.PushBack(m_hashes.Count());
        m_elements.PushBack(element);
        // Tag, id and class names share one set of counters and are hashed ignoring case. Clashes
        // between them can only make the filter say "maybe" too often, never hide an ancestor.
        AddHash(css::HashIgnoringAsciiCase(element->localName.View()));
        const dom::Attribute* id = FirstPlainAttribute(element, "id");
        if (id != nullptr && !id->value.IsEmpty())
            AddHash(css::HashIgnoringAsciiCase(id->value.View()));
        const dom::Attribute* classes = FirstPlainAttribute(element, "class");
        if (classes == nullptr)
            return;
        core::StringView text = classes->value.View();
        const char* cursor = text.Begin();
        while (cursor < text.End())
        {
            // Vertical tab is whitespace to the helper but does not separate class names, hence
            // the exception here and in the loop below. A value such as "a  b " yields "a" and
            // "b".
            while (cursor < text.End() && IsResolverAsciiWhitespace(*cursor) && *cursor != '\v')
                ++cursor;
            const char* start = cursor;
            while (cursor < text.End() && !(IsResolverAsciiWhitespace(*cursor) && *cursor != '\v'))
                ++cursor;
            // Trailing whitespace leaves an empty run, which is not a class.
            if (cursor > start)
                AddHash(css::HashIgnoringAsciiCase(core::StringView(start, cursor)));
        }
    }

    // Takes back the latest Push, so elements must leave in the reverse of the order in which they
    // came. With nothing pushed it does nothing.
    void AncestorFilter::Pop() noexcept
    {
        if (m_elements.IsEmpty())
            return;
        uint64_t mark = m_marks[m_marks.Count() - 1];
        for (uint64_t i = mark; i < m_hashes.Count(); ++i)
        {
            uint64_t hash = m_hashes[i];
            uint8_t& low = m_counters[hash & (kCounterCount - 1)];
            // A counter that reached 255 has lost its true count and is never lowered; it stays
            // high until Clear. That costs precision but cannot give a false "absent".
            if (low != 0 && low != 255)
                --low;
            uint8_t& high = m_counters[(hash >> 32) & (kCounterCount - 1)];
            if (high != 0 && high != 255)
                --high;
        }
        ShrinkResolverArray(m_hashes, mark);
        ShrinkResolverArray(m_marks, m_marks.Count() - 1);
        ShrinkResolverArray(m_elements, m_elements.Count() - 1);
    }

    void AncestorFilter::Clear() noexcept
    {
        // Also resets saturated counters, which Pop leaves alone.
        for (uint8_t& counter : m_counters)
            counter = 0;
        m_hashes.Clear();
        m_marks.Clear();
        m_elements.Clear();
    }

    // ---- ResolverSetup

    bool operator==(const ResolverSetup& a, const ResolverSetup& b) noexcept
    {
        // Sheets, scopes and owners are compared by address and not by content. The rule store
        // addresses catch a sheet that kept its own address but holds its rules in another block.
        return a.themeSheet == b.themeSheet && a.sheets == b.sheets && a.ruleStores == b.ruleStores &&
               a.scopes == b.scopes && a.owners == b.owners && a.sheetLayers == b.sheetLayers &&
               a.layerNames == b.layerNames && a.viewportWidth == b.viewportWidth &&
               a.viewportHeight == b.viewportHeight && a.pixelRatio == b.pixelRatio &&
               a.hasVisitedLinkSource == b.hasVisitedLinkSource;
    }

    // ---- StyleResolver

    StyleResolver::StyleResolver()
    {
        EnsureBuiltInSheets();
        // Borrowed pointers: the globals own both sheets, so all resolvers share one parsed copy.
        m_userAgentSheet = g_builtInUserAgentSheet.Get();
        m_quirksSheet = g_builtInQuirksSheet.Get();
    }

    StyleResolver::~StyleResolver() = default;

    const css::StyleSheet& StyleResolver::UserAgentSheet()
    {
        EnsureBuiltInSheets();
        return *g_builtInUserAgentSheet;
    }

    const css::StyleSheet& StyleResolver::QuirksSheet()
    {
        EnsureBuiltInSheets();
        return *g_builtInQuirksSheet;
    }

    uint32_t StyleResolver::BuiltInSheetParseCount() noexcept
    {
        return g_builtInSheetParses.load(std::memory_order_relaxed);
    }

    void StyleResolver::AddSheet(const dom::ShadowRoot* scope, const css::StyleSheet* sheet,
                                 core::StringView layerName, const dom::Node* owner)
    {
        // The four arrays run in parallel: index i in each describes the same sheet, so they must
        // grow and be cleared together. Sheet, scope and owner are stored as pointers and have to
        // outlive their place here; the layer name is copied.
        m_sheets.PushBack(sheet);
        m_scopes.PushBack(scope);
        m_owners.PushBack(owner);
        m_sheetLayers.PushBack(core::String(layerName));
        m_layerDataValid = false;
    }

    void StyleResolver::ResetSheets() noexcept
    {
        // The theme sheet and the layer names are not part of this reset and stay until their own
        // setters replace them.
        m_sheets.Clear();
        m_scopes.Clear();
        m_owners.Clear();
        m_sheetLayers.Clear();
        m_layerDataValid = false;
    }

    void StyleResolver::SetThemeSheet(const css::StyleSheet* sheet) noexcept
    {
        m_themeSheet = sheet;
        m_layerDataValid = false;
    }

    void StyleResolver::SetLayerNames(core::Array<core::String> names)
    {
        m_layerNames = std::move(names);
        m_layerDataValid = false;
    }

    void StyleResolver::SetViewport(float width, float height, float pixelRatio) noexcept
    {
        // @media answers are prepared per viewport.
        if (width != m_viewportWidth || height != m_viewportHeight || pixelRatio != m_pixelRatio)
            m_layerDataValid = false;
        m_viewportWidth = width;
        m_viewportHeight = height;
        m_pixelRatio = pixelRatio;
    }

    void StyleResolver::SetContainerSizes(ContainerSizes* sizes, uint64_t generation) noexcept
    {
        // Does not touch m_layerDataValid, unlike the viewport setter: container sizes are not
        // part of the prepared media answers.
        m_containerSizes = sizes;
        m_styleGeneration = generation;
    }

    core::Array<const css::StyleSheet*> StyleResolver::SheetsInUse() const
    {
        core::Array<const css::StyleSheet*> sheets;
        sheets.PushBack(m_userAgentSheet);
        // Listed whatever the document's mode is, so callers see a superset of the sheets that
        // apply.
        sheets.PushBack(m_quirksSheet);
        if (m_themeSheet != nullptr)
            sheets.PushBack(m_themeSheet);
        core::HashSet<const css::StyleSheet*> seen;
        for (const css::StyleSheet* sheet : m_sheets)
            if (seen.TryInsert(sheet) != seen.end())
                sheets.PushBack(sheet);
        return sheets;
    }

    ResolverSetup StyleResolver::DescribeSetup() const
    {
        ResolverSetup setup;
        setup.themeSheet = m_themeSheet;
        setup.sheets = m_sheets;
        // Parallel to setup.sheets: the address of each sheet's rule storage, with null for a
        // sheet without rules.
        for (const css::StyleSheet* sheet : m_sheets)
            setup.ruleStores.PushBack(sheet->rules.IsEmpty() ? nullptr : sheet->rules.Block());
        setup.scopes = m_scopes;
        for (const dom::Node* owner : m_owners)
            setup.owners.PushBack(owner);
        setup.sheetLayers = m_sheetLayers;
        setup.layerNames = m_layerNames;
        setup.viewportWidth = m_viewportWidth;
        setup.viewportHeight = m_viewportHeight;
        setup.pixelRatio = m_pixelRatio;
        // Records only whether there is a source of visited links, so exchanging one source for
        // another leaves the setups equal.
        setup.hasVisitedLinkSource = m_visitedLinks != nullptr ? 1 : 0;
        return setup;
    }

    bool StyleResolver::MediaUnchangedFor(float width, float height, float pixelRatio) const
    {
        // Both environments differ from the defaults only in these three values, so a differing
        // answer can come only from the viewport.
        css::MediaEnvironment given;
        given.width = width;
        given.height = height;
        given.devicePixelRatio = pixelRatio;
        css::MediaEnvironment own;
        own.width = m_viewportWidth;
        own.height = m_viewportHeight;
        own.devicePixelRatio = m_pixelRatio;
        // A work stack of rule lists, so nesting depth costs no native stack.
        core::Array<const css::RuleRefList*> pending;
        for (const css::StyleSheet* sheet : SheetsInUse())
            pending.PushBack(&sheet->rules);
        while (!pending.IsEmpty())
        {
            const css::RuleRefList* list = pending[pending.Count() - 1];
            // The list pointer was copied out first and points into a sheet, so shrinking the
            // stack does not affect it.
            ShrinkResolverArray(pending, pending.Count() - 1);
            for (const css::RuleRef& rule : *list)
            {
                // Compares answers, not sizes: going from 800 to 700 wide leaves (min-width:
                // 600px) true on both sides, while (min-width: 750px) flips and ends the search.
                // Conditions nested in a block that does not match are compared too, so false may
                // be answered where no style would differ.
                if (const css::MediaQueryList* media = MediaConditionOf(*rule))
                    if (media->Matches(&given) != media->Matches(&own))
                        return false;
                if (!rule->childRules.IsEmpty())
                    pending.PushBack(&rule->childRules);
            }
        }
        return true;
    }

    namespace
    {
        // Emptying a table looks at every bucket until it has found every entry: a table grown by a
        // full restyle and holding only a few entries gives its buckets back, so that later passes
        // that style a few elements do not pay for the document, while one about as full as a
        // full restyle left it keeps them for the next.
        template <typename Table>
        void EmptyTable(Table& table) noexcept
        {
            // With 65536 buckets the limit is 1024 entries: 1000 entries free the table, 1024 keep
            // its buckets. Tables of up to 1024 buckets are always kept.
            if (table.BucketCount() > 1024 && table.Count() < table.BucketCount() / 64)
                table.Destroy();
            else
                table.Clear();
        }
    }

    void StyleResolver::BeginDocument(const dom::Document* document)
    {
        m_language.Clear();
        // Marks the language as not looked up yet; DefaultLanguage scans the document when first
        // asked.
        m_languageDocument = document;
        m_document = document;
        ForgetTreeRoots();
        m_mode = document->mode;
        m_quirks = document->mode == dom::Document::Quirks;
        m_body = document->Body();
        // The body of a document may also be a frameset, which must not be treated as the body
        // element.
        if (m_body != nullptr && !m_body->IsHTML("body"))
            m_body = nullptr;
        m_bodyColour = core::Optional<Rgba>();
    }

    core::StringView StyleResolver::DefaultLanguage()
    {
        if (m_languageDocument == nullptr)
            return m_language.View();
        const dom::Document* document = m_languageDocument;
        // Forgotten before the scan, so a document without a declared language is scanned once too
        // and the empty answer is kept. The view returned points into m_language and lasts until
        // the next BeginDocument.
        m_languageDocument = nullptr;
        bool found = false;
        for (dom::Element* meta : document->DescendantElementsNamed("meta"))
        {
            if (found)
                break;
            const dom::Attribute* equiv = FirstPlainAttribute(meta, "http-equiv");
            if (equiv == nullptr ||
                !EqualsIgnoringAsciiCase(TrimResolverWhitespace(equiv->value.View()), "content-language"))
                continue;
            // Set before the content is read: the first matching meta decides, even if it has no
            // content attribute.
            found = true;
            const dom::Attribute* content = FirstPlainAttribute(meta, "content");
            if (content == nullptr)
                break;
            core::StringView text = content->value.View();
            const char* comma = text.Begin();
            // Only the part before the first comma counts, so "en-GB , fr" gives "en-GB".
            while (comma < text.End() && *comma != ',')
                ++comma;
            m_language = core::String(TrimResolverWhitespace(core::StringView(text.Begin(), comma)));
        }
        return m_language.View();
    }

    void StyleResolver::BeginRun()
    {
        m_ancestors.Clear();
        m_filter.Clear();
        // Collectors stay allocated for reuse; only the depth returns to zero, which also recovers
        // from a run that ended without its EndCollect calls.
        m_collectDepth = 0;
        m_fullRestyleRequest = false;
        m_restyledCount = 0;
        m_treeContext = 0;
        // fetch_add returns the old value, so the first run gets 1. The counter is shared by all
        // resolvers, which keeps two of them from using the same number until it wraps.
        m_generation = g_restyleGenerationCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        EmptyTable(m_queryCache);
        m_queryDocument = nullptr;
        ForgetTreeRoots();
        ForgetSharedStyles();
    }

    namespace
    {
        constexpr uint64_t kSharedStylesPerHash = 4;
    }

    ComputedStyleRef StyleResolver::ShareStyle(ComputedStyle&& style)
    {
        // The hash covers only scalar members, so styles that differ in arrays can share a bucket;
        // the full comparison below decides.
        const uint64_t hash = HashScalarMembers(style);
        core::Array<core::RCPtr<ComputedStyle>>* bucket = m_sharedStyles.Find(hash);
        if (bucket != nullptr)
            for (const core::RCPtr<ComputedStyle>& record : *bucket)
                if (*record == style)
                    return ComputedStyleRef(record);
        core::RCPtr<ComputedStyle> record = core::MakeRCPtr<ComputedStyle>(std::move(style));
        // Inserted only after the search failed. The bucket may hold several records, since equal
        // hashes do not mean equal styles.
        if (bucket == nullptr)
            bucket = &m_sharedStyles.Insert(hash, core::Array<core::RCPtr<ComputedStyle>>())->value;
        // A bucket stops growing at a few records: styles that differ only inside arrays would
        // otherwise make every later one compare with all of them.
        if (bucket->Count() < kSharedStylesPerHash)
            bucket->PushBack(record);
        // When the bucket is full, the style still gets a record of its own; later equal styles
        // just do not find it.
        return ComputedStyleRef(std::move(record));
    }

    namespace
    {
        constexpr uint64_t kFirstRecentTextStyles = 64;
        constexpr uint64_t kMostRecentTextStyles = 1024;
    }

    // Looks in a small direct-mapped array first, then in m_textStyles, and builds a style only
    // when both fail. The array merely speeds up the table and may lose entries at any time.
    ComputedStyleRef StyleResolver::TextStyleUnder(const ComputedStyleRef& parent)
    {
        const uint64_t slots = m_recentTextStyles.Count();
        // Grows from 64 to 256 to 1024 slots, each time once misses reach four times the slot
        // count: 256 misses at 64 slots. The new array starts empty and refills from the table.
        if (slots == 0 || (m_recentTextMisses >= slots * 4 && slots < kMostRecentTextStyles))
        {
            core::Array<RecentTextStyle> grown;
            grown.Resize(slots == 0 ? kFirstRecentTextStyles : slots * 4);
            m_recentTextStyles = std::move(grown);
            m_recentTextMisses = 0;
        }
        // The slot count is always a power of two, so the mask picks a valid slot.
        RecentTextStyle& recent = m_recentTextStyles[core::HashUInt64(reinterpret_cast<uintptr_t>(parent.Get())) &
                                                     (m_recentTextStyles.Count() - 1)];
        // The slot stores bare pointers. They remain good because the entry in m_textStyles holds
        // both the parent and the text record for the whole run.
        if (recent.parent == parent.Get())
            return ComputedStyleRef(core::RCPtr<ComputedStyle>(recent.text));
        ++m_recentTextMisses;
        if (TextStyleEntry* known = m_textStyles.Find(parent.Get()))
        {
            recent.parent = parent.Get();
            recent.text = known->text.Record().Get();
            return known->text;
        }
        ComputedStyle& scratch = Scratch(m_textStyleScratch);
        InheritedStyle(scratch, parent.Get());
        // Nothing reads a text's custom properties (no element inherits from text, and var() is
        // resolved in the parent's style): without them, texts under parents that differ only
        // there share one record.
        scratch.customProperties = CustomProperties();
        TextStyleEntry entry;
        // The entry holds the parent, so its address cannot be reused by another record in the run.
        entry.parent = parent.Record();
        entry.text = ShareStyle(std::move(scratch));
        // Copied before the entry is moved into the table.
        ComputedStyleRef text = entry.text;
        m_textStyles.Insert(parent.Get(), std::move(entry));
        recent.parent = parent.Get();
        recent.text = text.Record().Get();
        return text;
    }

    namespace
    {
        // The top bit of a shared layer's key: set for a key by the values a chain shows.
        constexpr uint64_t kChainKeyByValue = uint64_t(1) << 63;

        // Order does not count: chains that show the same entries hash alike however layered.
        uint64_t HashVisibleEntries(const CustomPropertyEntry* const* entries, uint64_t count) noexcept
        {
            // Adding the entry hashes makes the sum independent of their order; starting from the
            // count separates sets of different size.
            uint64_t sum = count;
            for (uint64_t i = 0; i < count; ++i)
            {
                const CustomPropertyEntry& entry = *entries[i];
                uint64_t h = (uint64_t(entry.hash) << 1 | entry.hasValue) ^ entry.value.Count() << 40;
                for (const css::Token& token : entry.value)
                {
                    // Inside an entry the multiply after each step makes the order of tokens and
                    // characters matter.
                    h = (h ^ static_cast<uint64_t>(token.kind)) * 0x100000001B3ull;
                    for (char c : token.value.View())
                        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
                    for (char c : token.Representation())
                        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
                }
                // Scrambles each entry's hash before it is added, so that simple differences in
                // two entries are unlikely to cancel out in the sum.
                h ^= h >> 29;
                h *= 0xBF58476D1CE4E5B9ull;
                h ^= h >> 32;
                sum += h;
            }
            return sum;
        }
    }

    // Finds an equal layer in two ways in one table: first by the same parent and the same
    // entries, then, for short chains, by the values the whole chain shows. Only if both fail is a
    // node made, and it is then filed under both keys.
    CustomPropertyChain StyleResolver::ShareCustomLayer(core::Array<CustomPropertyEntry>&& entries,
                                                        CustomPropertyChain inherited)
    {
        uint64_t hash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(inherited.Get()));
        // Only name hash, value flag and token count go into this key, which keeps it cheap;
        // SameCustomEntries settles the rest.
        for (const CustomPropertyEntry& entry : entries)
            hash = (hash ^ (uint64_t(entry.hash) << 8 ^ entry.hasValue ^ entry.value.Count() << 40)) * 0x100000001B3ull;
        // Clears the top bit, which marks keys by value, so the two kinds of key never meet in the
        // table.
        hash &= ~kChainKeyByValue;
        core::Array<CustomPropertyChain>* bucket = m_sharedLayers.Find(hash);
        if (bucket != nullptr)
            for (const CustomPropertyChain& layer : *bucket)
                if (layer->next.Get() == inherited.Get() && SameCustomEntries(layer->entries, entries))
                    return layer;

        // Counts shadowed entries as well, so it is an upper limit on the visible ones. A total
        // within kChainsComparedByValue therefore guarantees that they fit in the fixed array.
        const uint64_t total = entries.Count() + (inherited ? inherited->entryTotal : 0);
        const CustomPropertyEntry* shown[kChainsComparedByValue];
        uint64_t shownCount = 0;
        uint64_t meaning = 0;
        core::Array<CustomPropertyChain>* alike = nullptr;
        if (total <= kChainsComparedByValue)
        {
            // Fills the array with pointers into `entries` and the inherited chain, so they may be
            // used only until both are moved into the new node.
            shownCount = VisibleCustomEntries(&entries, inherited.Get(), shown);
            // Declaring again what the parent already shows changes nothing for the children.
            if (ChainShows(inherited.Get(), shown, shownCount))
                return inherited;
            meaning = HashVisibleEntries(shown, shownCount) | kChainKeyByValue;
            alike = m_sharedLayers.Find(meaning);
            if (alike != nullptr)
                for (const CustomPropertyChain& chain : *alike)
                    if (ChainShows(chain.Get(), shown, shownCount))
                        return chain;
        }

        // From here on `entries` and `inherited` are moved from. The bucket pointer is still good,
        // as nothing has been inserted since it was found.
        CustomPropertyChain layer(new CustomPropertyNode(std::move(entries), std::move(inherited)));
        if (bucket == nullptr)
            bucket = &m_sharedLayers.Insert(hash, core::Array<CustomPropertyChain>())->value;
        if (bucket->Count() < kSharedStylesPerHash)
            bucket->PushBack(layer);
        if (total <= kChainsComparedByValue)
        {
            // Found again after the insertion above, which may have moved the table's entries.
            alike = m_sharedLayers.Find(meaning);
            if (alike == nullptr)
                alike = &m_sharedLayers.Insert(meaning, core::Array<CustomPropertyChain>())->value;
            if (alike->Count() < kSharedStylesPerHash)
                alike->PushBack(layer);
        }
        return layer;
    }

    namespace
    {
        // Every field, the base URL by its bounds: the record has no padding (Cascade.h), so as bytes.
        bool SameMatchedDeclarations(const MatchedDeclaration* a, const MatchedDeclaration* b, uint64_t count) noexcept
        {
            // The test for zero is needed because empty arrays may have null data, which memcmp
            // does not accept even for a length of zero.
            return count == 0 || std::memcmp(a, b, count * sizeof(MatchedDeclaration)) == 0;
        }

        constexpr uint64_t kMatchedStylesPerHash = 4;
        // In declarations kept (about 70 bytes each) per run, a style record of its own counting
        // as 64 of them; and the keys looked out for.
        constexpr uint64_t kMatchedStyleBudget = 1u << 15;
        // At 16384 keys and at most half full, the table of seen keys never grows past 32768
        // slots.
        constexpr uint64_t kMatchedKeysSeen = 1u << 14;

        // The run's tables by open addressing in one block, a power of two of slots with at least
        // one empty, each slot's kind telling whether it is empty and its hash. Every element's
        // lookup comes here, so the probe stays inline.
        struct SeenKeySlot
        {
            // Zero means an empty slot, so a key of zero cannot be stored and is tracked by a flag
            // of its own.
            static bool Empty(uint64_t slot) noexcept { return slot == 0; }
            static uint64_t Hash(uint64_t slot) noexcept { return slot; }
        };
        struct ChainSlot
        {
            // A slot is in use once it owns a first entry; its hash has no meaning before that.
            template <typename Slot>
            static bool Empty(const Slot& slot) noexcept { return !slot.first; }
            template <typename Slot>
            static uint64_t Hash(const Slot& slot) noexcept { return slot.hash; }
        };

        // The slot holding the hash, or else the empty slot where it would go.
        template <typename Kind, typename Slot>
        inline uint64_t ProbeSlot(const core::Array<Slot>& slots, uint64_t hash) noexcept
        {
            // Needs a table with at least one slot, since the count less one would wrap for an
            // empty one; callers test for that.
            const uint64_t mask = slots.Count() - 1;
            const Slot* const data = slots.Data();
            uint64_t slot = core::HashUInt64(hash) & mask;
            // Steps to the next slot and wraps at the end. The loop ends because the load limits
            // of both tables leave an empty slot.
            while (!Kind::Empty(data[slot]) && Kind::Hash(data[slot]) != hash)
                slot = (slot + 1) & mask;
            return slot;
        }

        // Moves the held slots into a block of `count` (a larger power of two).
        template <typename Kind, typename Slot>
        void RehashSlots(core::Array<Slot>& slots, uint64_t count)
        {
            core::Array<Slot> grown;
            // If this allocation raises, nothing has been moved and the old table is intact.
            grown.Resize(count);
            // Each hash is held by one slot at most, so every probe here ends at an empty slot.
            for (Slot& held : slots)
                if (!Kind::Empty(held))
                    grown[ProbeSlot<Kind>(grown, Kind::Hash(held))] = std::move(held);
            slots = std::move(grown);
        }
    }

    // Answers true and notes the key the first time, and false when it is already noted. Once a
    // limit is reached, unnoted keys answer true every time.
    bool StyleResolver::FirstSightOfMatchedKey(uint64_t hash)
    {
        // With the budget spent no further style of any cost can be remembered, so noting more
        // keys would gain nothing.
        if (m_matchedBudget >= kMatchedStyleBudget)
            return true;
        if (hash == 0)
        {
            if (m_matchedZeroKeySeen)
                return false;
            // The zero key counts toward the same limit as the stored ones.
            if (m_matchedKeysSeenCount < kMatchedKeysSeen)
            {
                m_matchedZeroKeySeen = true;
                ++m_matchedKeysSeenCount;
            }
            return true;
        }
        uint64_t slot = 0;
        if (!m_matchedKeysSeen.IsEmpty())
        {
            slot = ProbeSlot<SeenKeySlot>(m_matchedKeysSeen, hash);
            if (m_matchedKeysSeen[slot] == hash)
                return false;
        }
        if (m_matchedKeysSeenCount >= kMatchedKeysSeen)
            return true;
        // At most half full: starts small, for the runs that meet few keys, and doubles.
        if ((m_matchedKeysSeenCount + 1) * 2 > m_matchedKeysSeen.Count())
        {
            // Begins at 1024 slots and doubles when the 513th key arrives. Rehashing changes
            // positions, so the slot is probed again afterwards.
            RehashSlots<SeenKeySlot>(m_matchedKeysSeen, std::max<uint64_t>(1024, m_matchedKeysSeen.Count() * 2));
            slot = ProbeSlot<SeenKeySlot>(m_matchedKeysSeen, hash);
        }
        m_matchedKeysSeen[slot] = hash;
        ++m_matchedKeysSeenCount;
        return true;
    }

    // One remembered result: the declarations that matched under a parent and the style they led
    // to. The full list is kept because equal hashes alone prove nothing.
    struct StyleResolver::MatchedStyleEntry
    {
        // The next entry of the same hash: the table's node leads straight to the first entry.
        core::Ptr<MatchedStyleEntry> next;
        MatchedStyleKey key;
        // Held so that the parent's address is not reused by another record during the run.
        core::RCPtr<ComputedStyle> parent;
        core::Array<MatchedDeclaration> declarations;
        ComputedStyleRef style;
    };

    const ComputedStyleRef* StyleResolver::FindMatchedStyle(const MatchedStyleKey& key,
                                                            const MatchCollector& collector) const noexcept
    {
        if (m_matchedSlots.IsEmpty())
            return nullptr;
        // For an unknown hash the probe gives an empty slot, whose null first entry ends the loop
        // at once.
        const MatchedStyleSlot& found = m_matchedSlots[ProbeSlot<ChainSlot>(m_matchedSlots, key.hash)];
        for (const MatchedStyleEntry* held = found.first.Get(); held != nullptr; held = held->next.Get())
        {
            const MatchedStyleEntry& entry = *held;
            // The cheap fields and the count are compared first; the count must agree before the
            // two lists are compared as bytes.
            if (entry.key.parent != key.parent || entry.key.rootFontSize != key.rootFontSize ||
                entry.key.extra != key.extra || entry.declarations.Count() != collector.Count())
                continue;
            // The pointer returned leads into a separately allocated entry, so it survives a
            // rehash of the slots and lasts until ForgetSharedStyles.
            if (SameMatchedDeclarations(entry.declarations.Data(), collector.Data(), collector.Count()))
                return &entry.style;
        }
        return nullptr;
    }

    void StyleResolver::RememberMatchedStyle(const MatchedStyleKey& key, const ComputedStyleRef& parent,
                                             core::Array<MatchedDeclaration>&& declarations,
                                             const ComputedStyleRef& style)
    {
        // Appended at the end of the hash's chain, as many as the chain may hold.
        uint64_t slot = 0;
        core::Ptr<MatchedStyleEntry>* end = nullptr;
        uint64_t held = 0;
        if (!m_matchedSlots.IsEmpty())
        {
            slot = ProbeSlot<ChainSlot>(m_matchedSlots, key.hash);
            // Stops at the null link that ends the chain, counting the entries passed; `end` is
            // where the new entry will be hooked in.
            for (end = &m_matchedSlots[slot].first; *end; end = &(*end)->next)
                ++held;
        }
        // Ten declarations cost 10 with a shared style and 74 with one of its own, because only
        // the latter is kept alive by this entry alone.
        const uint64_t cost = declarations.Count() + (style.IsShared() ? 0 : 64);
        // A refusal is silent: the style is simply worked out again next time.
        if (held >= kMatchedStylesPerHash || m_matchedBudget + cost > kMatchedStyleBudget)
            return;
        // At most three quarters full (the block is part of a run's peak memory): starts small, for
        // the runs that remember few styles, and doubles, only when a style takes a new slot.
        if (held == 0 && (m_matchedSlotCount + 1) * 4 > m_matchedSlots.Count() * 3)
        {
            // Begins at 256 slots and doubles when the 193rd slot is needed, as 193 * 4 exceeds
            // 256 * 3. Both `slot` and `end` pointed into the old block and are found again.
            RehashSlots<ChainSlot>(m_matchedSlots, std::max<uint64_t>(256, m_matchedSlots.Count() * 2));
            slot = ProbeSlot<ChainSlot>(m_matchedSlots, key.hash);
            end = &m_matchedSlots[slot].first;
        }
        m_matchedBudget += cost;
        core::Ptr<MatchedStyleEntry> entry = core::MakePtr<MatchedStyleEntry>();
        entry->key = key;
        entry->parent = parent.Record();
        entry->declarations = std::move(declarations);
        entry->style = style;
        // Only the first entry of a chain takes up a new slot; later ones hang from it and leave
        // the slot count as it was.
        if (held == 0)
        {
            m_matchedSlots[slot].hash = key.hash;
            ++m_matchedSlotCount;
        }
        *end = std::move(entry);
    }

    namespace
    {
        uint64_t MarkerStyleKey(const ComputedStyle* cascaded, const ComputedStyle* item) noexcept
        {
            // Multiplying one address keeps the pair from hashing the same when its two members
            // are swapped.
            return core::HashUInt64(reinterpret_cast<uintptr_t>(cascaded) * 0x9E3779B97F4A7C15ull ^
                                    reinterpret_cast<uintptr_t>(item));
        }

        // Slots of the run's marker styles, one per key, a later pair taking an earlier one's slot:
        // a fixed few kilobytes, however many list-item styles the document has.
        constexpr uint64_t kMarkerStyleSlots = 256;
    }

    const ComputedStyleRef* StyleResolver::FindMarkerStyle(const ComputedStyle* cascaded,
                                                           const ComputedStyle* item) const noexcept
    {
        if (m_markerStyles.IsEmpty())
            return nullptr;
        const MarkerStyleEntry& entry = m_markerStyles[MarkerStyleKey(cascaded, item) & (kMarkerStyleSlots - 1)];
        // Another pair may have taken the slot, so both addresses must match.
        if (entry.cascaded != cascaded || entry.item != item)
            return nullptr;
        return &entry.marker;
    }

    void StyleResolver::RememberMarkerStyle(const ComputedStyle* cascaded, const ComputedStyle* item,
                                            const ComputedStyleRef& marker)
    {
        // Allocated with the first marker, so runs without list items pay nothing.
        if (m_markerStyles.IsEmpty())
            m_markerStyles.Resize(kMarkerStyleSlots);
        MarkerStyleEntry& entry = m_markerStyles[MarkerStyleKey(cascaded, item) & (kMarkerStyleSlots - 1)];
        entry.cascaded = cascaded;
        entry.item = item;
        entry.marker = marker;
    }

    void StyleResolver::ForgetSharedStyles() noexcept
    {
        // Assigning new arrays gives their memory back, while EmptyTable may keep buckets for the
        // next run.
        m_matchedSlots = core::Array<MatchedStyleSlot>();
        m_matchedSlotCount = 0;
        m_matchedKeysSeen = core::Array<uint64_t>();
        m_matchedKeysSeenCount = 0;
        m_matchedZeroKeySeen = false;
        m_matchedBudget = 0;
        EmptyTable(m_sharedStyles);
        EmptyTable(m_textStyles);
        // Must go whenever m_textStyles does, because its slots borrow pointers that the table's
        // entries keep alive.
        m_recentTextStyles = core::Array<RecentTextStyle>();
        m_recentTextMisses = 0;
        m_markerStyles = core::Array<MarkerStyleEntry>();
        EmptyTable(m_sharedLayers);
    }

    void StyleResolver::ReleaseScratchStyles() noexcept
    {
        // Kept apart from ForgetSharedStyles: scratch styles carry no results, so they may stay
        // from run to run until their memory is wanted back.
        m_textStyleScratch.Reset();
        m_newStyleScratch.Reset();
        m_visitedStyleScratch.Reset();
        m_pseudoStyleScratch.Reset();
        m_markerStyleScratch.Reset();
    }

    void StyleResolver::ForgetTreeRoots() noexcept
    {
        EmptyTable(m_treeRoots);
        m_rootParent = nullptr;
        m_rootOfParent = nullptr;
    }

    // Remembers the root of the last parent asked about, which answers for siblings in a row
    // without touching the table. Right only while the tree is unchanged, so ForgetTreeRoots must
    // come before use after a change.
    const dom::Node* StyleResolver::TreeRootOf(const dom::Node* node) noexcept
    {
        if (node != nullptr && node->parent != nullptr)
        {
            if (node->parent == m_rootParent)
                return m_rootOfParent;
            // The first child of an element whose siblings were just asked about.
            if (m_rootParent != nullptr && node->parent->parent == m_rootParent)
            {
                // Moves the memory one level down; the root is the same, so m_rootOfParent stays.
                m_rootParent = node->parent;
                return m_rootOfParent;
            }
        }
        const dom::Node* const answer = FindTreeRoot(node);
        if (node != nullptr && node->parent != nullptr)
        {
            m_rootParent = node->parent;
            m_rootOfParent = answer;
        }
        return answer;
    }

    const dom::Node* StyleResolver::FindTreeRoot(const dom::Node* node) noexcept
    {
        // Where the remembered parent does not serve: a node under a parent whose root is known
        // has that root (it is not remembered itself); otherwise the walk up enters its way.
        if (node != nullptr && node->parent != nullptr)
            if (const dom::Node* const* known = m_treeRoots.Find(node->parent))
                return *known;
        // Walk up to the root or to the first node whose root is known, then remember the path.
        const dom::Node* root = nullptr;
        const dom::Node* cursor = node;
        while (cursor != nullptr)
        {
            if (const dom::Node* const* known = m_treeRoots.Find(cursor))
            {
                root = *known;
                break;
            }
            if (cursor->parent == nullptr)
            {
                root = cursor;
                break;
            }
            cursor = cursor->parent;
        }
        // Every node passed on the way up gets the root. For D under C under B under root A, the
        // first call stores all four, and a later sibling of D is answered from C.
        for (const dom::Node* step = node; step != cursor; step = step->parent)
            m_treeRoots.InsertOrAssign(step, root);
        // True when the walk reached the root itself, which the loop above leaves out.
        if (cursor == root)
            m_treeRoots.InsertOrAssign(cursor, root);
        return root;
    }

    // Collectors form a stack, so a collection can begin while another is open. They are allocated
    // one by one, which keeps earlier references valid when the array grows.
    MatchCollector& StyleResolver::BeginCollect()
    {
        if (m_collectDepth == m_collectors.Count())
            m_collectors.PushBack(core::MakePtr<MatchCollector>());
        MatchCollector& collector = *m_collectors[m_collectDepth];
        collector.Clear();
        ++m_collectDepth;
        return collector;
    }

    // Must pair with BeginCollect in reverse order. It empties the collector, so its declarations
    // have to be used or copied before this call.
    void StyleResolver::EndCollect() noexcept
    {
        if (m_collectDepth > 0)
        {
            --m_collectDepth;
            m_collectors[m_collectDepth]->Clear();
        }
    }
}
