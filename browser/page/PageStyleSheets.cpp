// The page's author style sheets: the walk that finds link, style and xml-stylesheet sheets, their imports, reuse across
// refreshes, load and error events, and the flat cascade list the resolvers read.

#include "browser/Page.h"

#include "browser/style/CascadeLayers.h"
#include "browser/page/FramePolicies.h"
#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/net/Encoding.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/style/FeatureSupport.h"
#include "browser/style/StyleResolver.h"

namespace browser
{
    namespace
    {
        // Tab, line feed, vertical tab, carriage return and space: the set sheet attributes are
        // trimmed of.
        bool IsSheetTrimByte(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        core::StringView TrimSheetText(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsSheetTrimByte(*begin))
                ++begin;
            while (end != begin && IsSheetTrimByte(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        bool SheetAttribute(const dom::Element* element, core::StringView name, core::StringView& value) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                {
                    value = attribute.value.View();
                    return true;
                }
            return false;
        }

        core::StringView SheetAttributeOrEmpty(const dom::Element* element, core::StringView name) noexcept
        {
            core::StringView value;
            return SheetAttribute(element, name, value) ? value : core::StringView();
        }

        // Media evaluated without viewport information: types other than all and screen fail,
        // features that need the viewport count as matching.
        bool SheetMediaMatches(core::StringView media)
        {
            return css::MediaQueryList::Parse(media).Matches(nullptr);
        }

        // A style element's text: the inside of a "<![CDATA[ ... ]]>" wrapper when the trimmed
        // text is one, else the text as it is.
        core::String StyleElementText(const dom::Element* element)
        {
            core::String text = element->TextContent();
            const core::StringView trimmed = TrimSheetText(text.View());
            constexpr uint64_t kOpenLength = 9;
            constexpr uint64_t kCloseLength = 3;
            if (trimmed.Length() >= kOpenLength &&
                core::StringView(trimmed.Begin(), trimmed.Begin() + kOpenLength).Equals("<![CDATA[") &&
                core::StringView(trimmed.End() - kCloseLength, trimmed.End()).Equals("]]>") &&
                trimmed.Length() >= kOpenLength + kCloseLength)
                return core::String(core::StringView(trimmed.Begin() + kOpenLength, trimmed.End() - kCloseLength));
            return text;
        }

        bool IsSheetStyleElement(const dom::Element* element) noexcept
        {
            return element->localName.View().Equals("style") &&
                   (element->namespaceId == dom::HTMLNamespace || element->namespaceId == dom::SVGNamespace);
        }

        PageLoadedSheetRef ParseLoadedSheet(core::StringView text, core::StringView location)
        {
            PageLoadedSheetRef made = MakeLoadedSheet();
            made->sheet = css::StyleSheet::Parse(text);
            made->sheet.location = core::String(location);
            return made;
        }

        // Whether the sheet or one of the sheets importing it has this address.
        bool ImportChainHolds(const PageLoadedSheet* sheet, core::StringView address) noexcept
        {
            for (const PageLoadedSheet* level = sheet; level != nullptr; level = level->parent)
                if (level->href.View().Equals(address) || level->sheet.location.View().Equals(address))
                    return true;
            return false;
        }
    }

    // ---- style sheets ----

    uint8_t Page::FetchStyleSheet(core::StringView address, core::Array<uint8_t>& body, core::StringView initiatorType)
    {
        core::String type;
        core::String finalURL;
        const uint8_t answer = FetchSubresource(address, body, type, initiatorType, &finalURL);
        if (answer != 0)
            return answer;
        const core::String essence = MimeType::ParseEssence(type.View());
        if (essence.View().IsEmpty() || essence.View().Equals("text/css"))
            return 0;
        if (document && document->mode == dom::Document::Quirks && IsSameOriginWithPage(this, ResolveURL(address).View()) &&
            IsSameOriginWithPage(this, finalURL.View()))
            return 0;
        body.Clear();
        return 1;
    }

    const PageLoadedSheet* Page::SheetOwnedBy(const dom::Node* owner) const noexcept
    {
        for (const PageLoadedSheetRef& sheet : documentSheets)
            if (sheet->owner == owner)
                return sheet.Get();
        for (const PageLoadedSheetRef& sheet : scopedSheets)
            if (sheet->owner == owner)
                return sheet.Get();
        return nullptr;
    }

    bool Page::IsStyleSheetPending(const dom::Element* owner)
    {
        if (owner == nullptr)
            return false;
        const bool link = owner->IsHTML("link");
        if (link ? !IsActiveStyleSheetLink(owner) || !HasStyleSheetType(owner) : !IsSheetStyleElement(owner))
            return false;
        // No script waits for a sheet whose media do not match.
        if (!SheetMediaMatches(SheetAttributeOrEmpty(owner, "media")))
            return false;
        const PageLoadedSheet* sheet = SheetOwnedBy(owner);
        // The sheet list is walked again only when an arrival since the last walk can change the
        // answer (a link's body, which then asks for its imports, or an import), so that scripts
        // that change the document between sheets do not make every check walk it.
        bool recheck = sheet != nullptr && sheet->importsPending;
        if (link)
        {
            // The walk fetches a link's sheet by its trimmed "href" text.
            const core::StringView href = TrimSheetText(SheetAttributeOrEmpty(owner, "href"));
            for (const PageFetchedResource& entry : fetchedResources)
                if (entry.url.View().Equals(href))
                {
                    if (entry.pending)
                        return true;
                    recheck = recheck || (sheet == nullptr && entry.ok);
                    break;
                }
        }
        if (!recheck)
            return false;
        if (StyleIsStale())
        {
            RefreshStyleSheets();
            sheet = SheetOwnedBy(owner);
        }
        return sheet != nullptr && sheet->importsPending;
    }

    void Page::QueueStyleSheetFetches()
    {
        sheetFetchesQueued = true;
        RefreshStyleSheets();
    }

    void Page::StyleSheetsChanged(dom::Node* root, core::Array<PageLoadedSheetRef>& oldSheets)
    {
        // The walk keeps its own stack: a deep tree costs no thread stack.
        struct WalkStep
        {
            dom::Node* node = nullptr;
            // Set for the step that ends a shadow tree: the scope to go back to.
            bool leavesScope = false;
            dom::Node* savedScope = nullptr;
        };
        // Sheets whose prefetch finished meanwhile start parsing on the parse pool before the walk
        // asks for them.
        ParseAhead();
        const core::StringView documentEncodingName =
            documentEncoding.View().IsEmpty() ? core::StringView("utf-8") : documentEncoding.View();
        // While the load job builds the page, only a sheet its parser made before a script of the
        // parse blocks that script: one after the last script, or one a script made (appended, or
        // parsed from markup set on an element), may be queued, and the page's tasks run while it
        // arrives. A page without scripts has no tasks to hold; its sheets load in line, as the
        // job reports them.
        const dom::Node* lastScript = nullptr;
        bool pastScripts = false;
        if (scriptRunner != nullptr && loader != nullptr && !loader->IsReady() && document)
        {
            for (const dom::Node* node = document.Get(); node != nullptr; node = node->NextInTree(document.Get()))
                if (node->nodeType == dom::ElementNodeType && static_cast<const dom::Element*>(node)->IsHTML("script"))
                    lastScript = node;
        }
        const auto blocksNoScript = [&](const dom::Element* owner) {
            return pastScripts || sheetFetchesQueued || !owner->CreatedByParser();
        };
        core::Array<WalkStep> stack;
        stack.PushBack(WalkStep{root, false, nullptr});
        while (!stack.IsEmpty())
        {
            const WalkStep step = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            dom::Node* node = step.node;
            if (node == lastScript)
                pastScripts = true;
            if (step.leavesScope)
            {
                CollectAdoptedSheets(node, node);
                currentScope = step.savedScope;
                continue;
            }
            if (node->nodeType == dom::ProcessingInstructionNodeType && node->parent != nullptr &&
                node->parent->nodeType == dom::DocumentNodeType)
            {
                const auto* instruction = static_cast<const dom::ProcessingInstruction*>(node);
                const core::StringView data = instruction->data.View();
                core::String type, alternate, href, media, title;
                const bool hasType = ProcessingInstructionPseudoAttribute(data, "type", type);
                const bool hasAlternate = ProcessingInstructionPseudoAttribute(data, "alternate", alternate);
                ProcessingInstructionPseudoAttribute(data, "href", href);
                ProcessingInstructionPseudoAttribute(data, "media", media);
                ProcessingInstructionPseudoAttribute(data, "title", title);
                const bool typeAcceptable =
                    !hasType || fetchtext::EqualsIgnoringAsciiCase(TrimSheetText(type.View()), "text/css");
                const core::StringView trimmedHref = TrimSheetText(href.View());
                if (instruction->target.View().Equals("xml-stylesheet") && typeAcceptable &&
                    !(hasAlternate && alternate.View().Equals("yes")) && !trimmedHref.IsEmpty())
                {
                    const bool late = !SheetMediaMatches(media.View());
                    PageLoadedSheetRef sheet = TakeReusableSheetEntry(oldSheets, node, trimmedHref, 0);
                    const bool askedLater = !sheet && late && AskForSheetLater(nullptr, trimmedHref, "other");
                    if (!sheet && !askedLater)
                    {
                        core::Array<uint8_t> body;
                        if (FetchStyleSheet(trimmedHref, body, "other") == 0)
                        {
                            encoding::DecodedText decoded = encoding::DecodeResourceText(body.Data(), body.Count(), core::StringView(),
                                                                     documentEncoding.View());
                            sheet = ParseLoadedSheet(decoded.text.View(), trimmedHref);
                            sheet->href = core::String(trimmedHref);
                            sheet->key = sheet->href;
                            sheet->encoding = static_cast<core::String&&>(decoded.encoding);
                        }
                    }
                    if (sheet)
                    {
                        sheetFetchLate = late;
                        AddSheet(static_cast<PageLoadedSheetRef&&>(sheet), node, media.View(), title.View());
                        sheetFetchLate = false;
                    }
                }
            }
            else if (node->nodeType == dom::ElementNodeType)
            {
                auto* element = static_cast<dom::Element*>(node);
                if (IsSheetStyleElement(element) && HasStyleSheetType(element))
                {
                    core::String text = StyleElementText(element);
                    const int32_t version = static_cast<int32_t>(element->childListVersion);
                    PageLoadedSheetRef sheet = TakeReusableSheetEntry(oldSheets, element, text.View(), version);
                    const bool made = !sheet;
                    if (made)
                    {
                        sheet = ParseLoadedSheet(text.View(), core::StringView());
                        sheet->key = static_cast<core::String&&>(text);
                        sheet->encoding = core::String(documentEncodingName);
                        sheet->ownerVersion = version;
                    }
                    // Its imports hold the scripts after it as a linked sheet does, so they are
                    // queued as its fetch would be.
                    sheetFetchQueueable = blocksNoScript(element);
                    const core::StringView media = SheetAttributeOrEmpty(element, "media");
                    sheetFetchLate = !SheetMediaMatches(media);
                    LoadedSheet* added = AddSheet(static_cast<PageLoadedSheetRef&&>(sheet), element, media,
                                                  SheetAttributeOrEmpty(element, "title"));
                    sheetFetchQueueable = false;
                    sheetFetchLate = false;
                    QueueSheetEvent(*added, element, made);
                }
                else if (element->IsHTML("link") && IsActiveStyleSheetLink(element) && HasStyleSheetType(element))
                {
                    ProcessPreloadLink(element);
                    const core::StringView href = TrimSheetText(SheetAttributeOrEmpty(element, "href"));
                    const core::StringView media = SheetAttributeOrEmpty(element, "media");
                    if (!href.IsEmpty())
                    {
                        // A sheet whose media do not match is loaded all the same, behind the others,
                        // so that it applies at once when they come to match.
                        const bool late = !SheetMediaMatches(media);
                        PageLoadedSheetRef sheet = TakeReusableSheetEntry(oldSheets, element, href, 0);
                        bool made = false;
                        uint8_t answer = 0;
                        if (!sheet && late && AskForSheetLater(element, href, "link"))
                            answer = 2;
                        else if (!sheet)
                        {
                            core::Array<uint8_t> body;
                            sheetFetchQueueable = blocksNoScript(element);
                            answer = FetchStyleSheet(href, body, "link");
                            if (answer == 0)
                            {
                                core::StringView charset = TrimSheetText(SheetAttributeOrEmpty(element, "charset"));
                                if (charset.IsEmpty())
                                    charset = documentEncoding.View();
                                sheet = MakeLoadedSheet();
                                // A sheet parsed ahead on the parse pool is taken as it is.
                                if (!TakeParsedAhead(href, charset, body, sheet->sheet, sheet->encoding))
                                {
                                    encoding::DecodedText decoded = encoding::DecodeResourceText(
                                        body.Data(), body.Count(), core::StringView(), charset);
                                    sheet->sheet = css::StyleSheet::Parse(decoded.text.View());
                                    sheet->encoding = static_cast<core::String&&>(decoded.encoding);
                                }
                                sheet->sheet.location = core::String(href);
                                sheet->href = core::String(href);
                                sheet->key = sheet->href;
                                made = true;
                            }
                        }
                        if (sheet)
                        {
                            // The sheet's imports are queued as its own fetch was.
                            sheetFetchQueueable = blocksNoScript(element);
                            sheetFetchLate = late;
                            LoadedSheet* added = AddSheet(static_cast<PageLoadedSheetRef&&>(sheet), element, media,
                                                          SheetAttributeOrEmpty(element, "title"));
                            sheetFetchLate = false;
                            QueueSheetEvent(*added, element, made);
                        }
                        else if (answer == 1)
                        {
                            bool reported = false;
                            for (const PageFailedLink& failed : previousFailedLinks)
                                reported = reported || (failed.element == element && failed.href.View().Equals(href));
                            if (!reported)
                                queuedSheetEvents.PushBack(PageQueuedLoadEvent{element, false});
                            failedLinks.PushBack(PageFailedLink{element, core::String(href)});
                        }
                        sheetFetchQueueable = false;
                    }
                }
                else if (element->IsHTML("link"))
                    ProcessPreloadLink(element);
            }
            // Children are pushed last-first so that they are taken in tree order; a shadow tree
            // is walked before the host's own children.
            for (uint64_t i = node->children.Count(); i > 0; --i)
                stack.PushBack(WalkStep{node->children[i - 1].Get(), false, nullptr});
            if (node->nodeType == dom::ElementNodeType)
            {
                dom::ShadowRoot* shadow = static_cast<dom::Element*>(node)->shadowRoot.Get();
                if (shadow != nullptr)
                {
                    stack.PushBack(WalkStep{shadow, true, currentScope});
                    for (uint64_t i = shadow->children.Count(); i > 0; --i)
                        stack.PushBack(WalkStep{shadow->children[i - 1].Get(), false, nullptr});
                    currentScope = shadow;
                    walkedShadowRoots.TryInsert(shadow);
                }
            }
        }
        // The sheets whose media do not match are asked for last, in the background.
        core::Array<PageFailedLink> late = static_cast<core::Array<PageFailedLink>&&>(lateSheetFetches);
        lateSheetFetches = core::Array<PageFailedLink>();
        sheetFetchLate = true;
        for (const PageFailedLink& entry : late)
        {
            core::Array<uint8_t> body;
            FetchStyleSheet(entry.href.View(), body, entry.initiatorType.View());
        }
        sheetFetchLate = false;
    }

    bool Page::IsSheetFetchKnown(core::StringView href) const noexcept
    {
        for (const PageFetchedResource& entry : fetchedResources)
            if (entry.url.View().Equals(href))
                return true;
        for (const PageFailedLink& entry : lateSheetFetches)
            if (entry.href.View().Equals(href))
                return true;
        return false;
    }

    bool Page::AskForSheetLater(dom::Element* owner, core::StringView href, core::StringView initiatorType)
    {
        for (const PageFetchedResource& entry : fetchedResources)
            if (entry.url.View().Equals(href))
                return false;
        // Where no fetch can wait (a loader that only blocks), the sheet is loaded in line as the
        // others are: nothing is shown or run before the document is in.
        if (!SubresourceFetchCanWait(href))
            return false;
        for (const PageFailedLink& entry : lateSheetFetches)
            if (entry.href.View().Equals(href))
                return true;
        PageFailedLink& entry = lateSheetFetches.PushBack(PageFailedLink{owner, core::String(href)});
        entry.initiatorType = core::String(initiatorType);
        return true;
    }

    Page::LoadedSheet* Page::AddSheet(PageLoadedSheetRef made, dom::Node* owner, core::StringView media,
                                      core::StringView title)
    {
        made->owner = owner;
        made->media = core::String(media);
        made->title = core::String(title);
        made->scope = currentScope;
        LoadImports(*made, 0);
        LoadedSheet* sheet = made.Get();
        if (currentScope != nullptr)
            scopedSheets.PushBack(static_cast<PageLoadedSheetRef&&>(made));
        else
            documentSheets.PushBack(static_cast<PageLoadedSheetRef&&>(made));
        return sheet;
    }

    void Page::LoadImports(LoadedSheet& sheet, uint32_t level)
    {
        // A style element's sheet has no address of its own; its imports resolve against the document.
        const core::String baseText = sheet.sheet.location.View().IsEmpty() ? core::String(BaseURL()) : sheet.sheet.location;
        const core::StringView base = baseText.View();
        core::Array<PageLoadedSheetRef> old = static_cast<core::Array<PageLoadedSheetRef>&&>(sheet.imports);
        sheet.imports = core::Array<PageLoadedSheetRef>();
        sheet.importsPending = false;
        if (level < kMaxImportDepth)
        {
            // Ask for every import first so that a loader can fetch them side by side.
            if (loader != nullptr)
                for (const css::RuleRef& rule : sheet.sheet.rules)
                {
                    if (rule->type != css::RuleType::Import || !rule->At().importPrelude.media.Matches(nullptr))
                        continue;
                    bool taken = false;
                    for (const PageLoadedSheetRef& child : old)
                        taken = taken || (child && child->importRule.Get() == rule.Get());
                    if (taken || rule->At().importPrelude.url.View().IsEmpty())
                        continue;
                    const core::String resolved = browser::ResolveURL(base, rule->At().importPrelude.url.View());
                    // An import goes out once: one already asked for (a walk before this one met it)
                    // or that is queued (a late sheet's, asked for at the end of the walk, or one no
                    // script waits for) needs no prefetch, which would be a second request for it.
                    if (!IsSheetFetchKnown(resolved.View()) &&
                        !((sheetFetchLate || sheetFetchQueueable) && SubresourceFetchCanWait(resolved.View())))
                        loader->Prefetch(resolved.View());
                }
            core::Ptr<style::StyleResolver> supportsResolver;
            for (const css::RuleRef& rule : sheet.sheet.rules)
            {
                if (rule->type != css::RuleType::Import)
                    continue;
                const css::ImportPrelude& prelude = rule->At().importPrelude;
                // An import whose media do not match is loaded too, behind the others and with
                // nothing waiting for it: it applies once they come to match.
                const bool lateImport = !prelude.media.Matches(nullptr);
                if (prelude.hasSupports)
                {
                    if (!supportsResolver)
                        supportsResolver = core::MakePtr<style::StyleResolver>();
                    if (!style::EvaluateSupports(*supportsResolver, prelude.supports))
                        continue;
                }
                PageLoadedSheetRef child;
                for (PageLoadedSheetRef& candidate : old)
                    if (candidate && candidate->importRule.Get() == rule.Get())
                    {
                        child = static_cast<PageLoadedSheetRef&&>(candidate);
                        break;
                    }
                if (!child)
                {
                    if (prelude.url.View().IsEmpty())
                    {
                        sheet.failed = true;
                        continue;
                    }
                    const core::String resolved = browser::ResolveURL(base, prelude.url.View());
                    // A sheet already on its own import chain would import itself forever.
                    if (ImportChainHolds(&sheet, resolved.View()))
                        continue;
                    if (importedSheetCount >= kMaxImportedSheets)
                    {
                        sheet.failed = true;
                        continue;
                    }
                    // A sheet's URL is its href as written: a relative one is resolved against the
                    // document before its origin is compared.
                    const bool timed = sheet.sheet.location.View().IsEmpty() ||
                                       IsSameOriginWithPage(this, ResolveURL(base).View());
                    core::Array<uint8_t> body;
                    const bool lateBefore = sheetFetchLate;
                    sheetFetchLate = lateBefore || lateImport;
                    // A late import waits behind the matching sheets after it, as a late link does.
                    const core::StringView initiatorType = timed ? core::StringView("css") : core::StringView();
                    const uint8_t answer = sheetFetchLate && AskForSheetLater(nullptr, resolved.View(), initiatorType)
                                               ? 2
                                               : FetchStyleSheet(resolved.View(), body, initiatorType);
                    sheetFetchLate = lateBefore;
                    if (answer == 2)
                    {
                        sheet.importsPending = sheet.importsPending || !lateImport;
                        continue;
                    }
                    if (answer == 1)
                    {
                        sheet.failed = sheet.failed || !lateImport;
                        continue;
                    }
                    ++importedSheetCount;
                    encoding::DecodedText decoded = encoding::DecodeResourceText(body.Data(), body.Count(), core::StringView(),
                                                             sheet.encoding.View());
                    child = ParseLoadedSheet(decoded.text.View(), resolved.View());
                    child->href = resolved;
                    child->key = resolved;
                    child->encoding = static_cast<core::String&&>(decoded.encoding);
                    child->importRule = rule;
                    child->media = prelude.mediaText;
                }
                child->parent = &sheet;
                const bool lateBefore = sheetFetchLate;
                sheetFetchLate = lateBefore || lateImport;
                LoadImports(*child, level + 1);
                sheetFetchLate = lateBefore;
                sheet.failed = sheet.failed || (child->failed && !lateImport);
                sheet.importsPending = sheet.importsPending || (child->importsPending && !lateImport);
                sheet.imports.PushBack(static_cast<PageLoadedSheetRef&&>(child));
            }
        }
        for (PageLoadedSheetRef& dropped : old)
            if (dropped)
            {
                dropped->parent = nullptr;
                dropped->importRule.Release();
            }
    }

    void Page::QueueSheetEvent(LoadedSheet& sheet, dom::Node* owner, bool newSheet)
    {
        if (!newSheet && !sheet.loadEventPending)
            return;
        if (sheet.importsPending)
        {
            if (newSheet)
                sheet.loadEventPending = true;
            return;
        }
        queuedSheetEvents.PushBack(PageQueuedLoadEvent{static_cast<dom::Element*>(owner), !sheet.failed});
        sheet.loadEventPending = false;
    }

    void Page::FireSheetEvents()
    {
        FireQueuedEvents(queuedSheetEvents, CollectStyleAndLinkElements);
    }

    void Page::CollectCascadeSheets(LoadedSheet& sheet, const core::Array<css::MediaQueryList>& conditions,
                                    core::StringView layer, dom::Node* scope, dom::Node* owner)
    {
        if (sheet.disabled)
            return;
        for (PageLoadedSheetRef& child : sheet.imports)
        {
            core::Array<css::MediaQueryList> childConditions = conditions;
            if (child->importRule)
                childConditions.PushBack(child->importRule->At().importPrelude.media);
            const core::String childLayer = ImportLayerName(layer, child->importRule.Get());
            CollectCascadeSheets(*child, childConditions, childLayer.View(), scope, owner);
        }
        PageCascadeSheet& entry = cascadeList.PushBack(PageCascadeSheet());
        entry.sheet = &sheet.sheet;
        entry.conditions = conditions;
        entry.layerName = core::String(layer);
        entry.scope = scope;
        entry.owner = owner;
    }
}
