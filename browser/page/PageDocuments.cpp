// Installing documents into a page, their start-up and load event, and the page's addresses:
// URL, document URL, base URL, resolution and referrer.

#include "browser/Page.h"
#include "browser/page/NavigationHandler.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/URL.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/net/PublicSuffix.h"
#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/net/Referrer.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URLResolution.h"
#include "browser/style/StyledNode.h"
#include "browser/xml/XmlParser.h"

#include "core/Platform.h"

namespace browser
{
    namespace
    {
        // Tab, line feed, vertical tab, carriage return and space; form feed stays.
        bool IsPageTrimmedSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        core::StringView TrimPageAttribute(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsPageTrimmedSpace(*begin))
                ++begin;
            while (end != begin && IsPageTrimmedSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // The first HTML base element in document order that has an href, or null.
        const dom::Element* WalkToFirstBaseWithHref(const dom::Document* document) noexcept
        {
            for (const dom::Node* node = document->NextInTree(document); node != nullptr;
                 node = node->NextInTree(document))
            {
                if (!dom::IsElement(node))
                    continue;
                const dom::Element* element = static_cast<const dom::Element*>(node);
                if (element->IsHTML("base") && element->FindAttribute("href", dom::NoNamespace) != nullptr)
                    return element;
            }
            return nullptr;
        }

        // Before a document's changes are tracked (while it loads and through its first style
        // pass) URLs are resolved for every link and picture met, and each walk would otherwise
        // cross the whole document when it has no base element; the document keeps the last answer.
        const dom::Element* FirstBaseWithHref(const dom::Document* document) noexcept
        {
            if (document->baseLookupCount != document->mutationCount + 1)
            {
                document->baseLookupElement = WalkToFirstBaseWithHref(document);
                document->baseLookupCount = document->mutationCount + 1;
            }
            return document->baseLookupElement;
        }

        bool IsPageAboutBlank(core::StringView address) noexcept
        {
            return address.Equals("about:blank");
        }

        // Restores the synchronous-loading flag on every way out of an installation.
        struct SynchronousLoadingScope
        {
            SynchronousLoadingScope(bool& flag, bool value) noexcept : target(flag), saved(flag) { flag = value; }
            ~SynchronousLoadingScope() { target = saved; }
            SynchronousLoadingScope(const SynchronousLoadingScope&) = delete;
            SynchronousLoadingScope& operator=(const SynchronousLoadingScope&) = delete;

            bool& target;
            bool saved;
        };
    }

    void Page::LoadHTML(core::StringView text)
    {
        StartTiming();
        ResetForNewDocument();
        HtmlTreeBuilder builder;
        builder.scripting = scriptRunner != nullptr && !IsSandboxed(SandboxScripts);
        builder.SetInput(text, nullptr);
        builder.Run();
        builder.Finish();
        SetDocument(builder.TakeDocument());
    }

    void Page::BeginHTML()
    {
        StartTiming();
        ResetForNewDocument();
        streamedParse = core::MakePtr<HtmlTreeBuilder>();
        streamedParse->scripting = scriptRunner != nullptr && !IsSandboxed(SandboxScripts);
        streamedParse->BeginStreaming();
    }

    void Page::AppendHTML(core::StringView text)
    {
        if (streamedParse)
            streamedParse->Write(text);
    }

    void Page::FinishHTML()
    {
        if (!streamedParse)
            return;
        core::Ptr<HtmlTreeBuilder> builder = static_cast<core::Ptr<HtmlTreeBuilder>&&>(streamedParse);
        builder->CloseInput();
        SetDocument(builder->TakeDocument());
    }

    void Page::LoadXML(const void* bytes, uint64_t size, core::StringView address, core::StringView contentType)
    {
        StartTiming();
        ResetForNewDocument();
        core::String encoding;
        const bool pageDocument = true;
        core::Ptr<dom::Document> parsed = xml::ParseDocument(bytes, size, contentType, nullptr, &encoding, pageDocument);
        if (!encoding.IsEmpty())
            documentEncoding = static_cast<core::String&&>(encoding);
        if (!parsed)
            parsed = core::MakePtr<dom::Document>();
        parsed->address = core::String(address);
        parsed->isXMLDocument = 1;
        SetDocument(static_cast<core::Ptr<dom::Document>&&>(parsed));
    }

    void Page::LoadEmptyDocument()
    {
        StartTiming();
        DropStyleResolvers();
        ResetStyleState();
        loadEventPending = false;
        startUpPending = false;
        HtmlTreeBuilder builder;
        builder.scripting = scriptRunner != nullptr && !IsSandboxed(SandboxScripts);
        builder.SetInput(core::StringView(), nullptr);
        builder.Run();
        builder.Finish();
        // Nothing derived from the old document may outlive it, nor be painted once it is gone.
        WaitForPainting();
        boxTree.Reset();
        previousBoxTree.Reset();
        styledTree.Reset();
        core::Ptr<dom::Document> old = static_cast<core::Ptr<dom::Document>&&>(document);
        document = builder.TakeDocument();
        if (old && scriptRunner != nullptr)
            scriptRunner->DocumentReplaced(*this, old);
        document->patternMatcher = scriptRunner != nullptr ? scriptRunner->GetPatternMatcher() : nullptr;
        CountNewDocument();
        if (scriptRunner != nullptr)
            scriptRunner->StartScripts(*this);
    }

    void Page::CountNewDocument()
    {
        initialBlank = documentCount == 0 && (url.IsEmpty() || IsPageAboutBlank(url));
        ++documentCount;
        // What the user did in a frame was its old document's: the new one has not been acted in.
        if (parent != nullptr)
            stickyActivation = false;
        DropPermissionRequests();
        UpdateBaseURL();
    }

    void Page::ResetForNewDocument()
    {
        WaitForPainting();
        DestroyChildFrames();
        if (scriptRunner != nullptr && document)
            scriptRunner->DocumentUnloaded(*this);
        boxScrollRanges.Clear();
        boxTree.Reset();
        previousBoxTree.Reset();
        styledTree.Reset();
        pictures.Clear();
        ResetStyleState();
        DropStyleResolvers();
        ClearSheetLists();
        embeddedObjects.Clear();
        queuedObjectEvents.Clear();
        queuedSheetEvents.Clear();
        fetchedResources.Clear();
        failedLinks.Clear();
        previousFailedLinks.Clear();
        loadEventPending = false;
        startUpPending = false;
        sheetFetchesQueued = false;
    }

    void Page::StartTiming()
    {
        if (pendingTiming)
        {
            timing = *pendingTiming;
            pendingTiming.Reset();
            return;
        }
        timing = PageNavigationTiming();
        const uint64_t now = core::Clock::Now();
        timing.values[PageNavigationTiming::kStartField] = now;
        timing.values[PageNavigationTiming::kFetchStartField] = now;
        timing.values[PageNavigationTiming::kResponseEndField] = now;
    }

    void Page::SetDocument(core::Ptr<dom::Document> newDocument)
    {
        // A child frame that receives a document while its top page is live starts once its
        // scripts have run.
        const bool deferred = parent != nullptr && scriptRunner != nullptr && loader != nullptr && loader->IsReady();
        SynchronousLoadingScope synchronous(synchronousLoading, !deferred);
        DropStyleResolvers();
        ResetStyleState();
        // Nothing derived from the old document may outlive it, nor be painted once it is gone.
        WaitForPainting();
        boxTree.Reset();
        previousBoxTree.Reset();
        styledTree.Reset();
        core::Ptr<dom::Document> old = static_cast<core::Ptr<dom::Document>&&>(document);
        document = static_cast<core::Ptr<dom::Document>&&>(newDocument);
        // A new document is never taken for the old one at the same address.
        followedFragment = nullptr;
        if (!document)
            document = core::MakePtr<dom::Document>();
        // Script may still hold the old document: the runner keeps it readable while it does.
        if (old && scriptRunner != nullptr)
            scriptRunner->DocumentReplaced(*this, old);
        document->patternMatcher = scriptRunner != nullptr ? scriptRunner->GetPatternMatcher() : nullptr;
        // The parser inserted the radios one after another, the checked ones each unchecking
        // its group: the last checked radio of a group is the one that stays.
        forms::RadiosInserted(document.Get());
        CountNewDocument();
        MatchChildFrames();
        ScanForPreloads();
        loadEventPending = deferred;
        asynchronousScripts = deferred;
        startUpPending = true;
        sheetFetchesQueued = false;
        if (deferred)
            RefreshStyleSheets();
        if (scriptRunner != nullptr)
            scriptRunner->StartScripts(*this);
        // A deferred start-up is finished by the script runner once the started scripts have run,
        // and so is one whose parser-blocking scripts are on their way: the whole document is
        // parsed, but what follows a script must not load or fire its events before it runs.
        if (!deferred && scriptRunner != nullptr && scriptRunner->HoldsStartUp(*this))
            loadEventPending = true;
        else if (!deferred || scriptRunner == nullptr)
            FinishStartUp();
    }

    void Page::FinishStartUp()
    {
        if (!startUpPending)
            return;
        startUpPending = false;
        RefreshObjects();
        MatchChildFrames();
        StartFrameLoads();
        // Frame loads may add frame owners (objects whose content is a document): a few more rounds.
        for (uint32_t round = 0; round < kMaxStartUpFrameRounds && MatchChildFrames(); ++round)
            StartFrameLoads();
        FireObjectEvents();
        RefreshStyleSheets();
        for (uint32_t round = 0; round < kMaxStartUpSheetRounds && !queuedSheetEvents.IsEmpty(); ++round)
        {
            FireSheetEvents();
            RefreshStyleSheets();
        }
        RefreshPictures();
        if (IsTopPage())
        {
            LayOutDocument();
            UpdateChildFrames(false);
        }
        // Pictures, frames, style sheets, web fonts and scripts still on their way (those of a
        // document built on the load job's thread arrive once the page is shown) hold the load
        // event back until the update that ends the last of them.
        if (!loadEventPending && (pictures.HasPending() || HasPendingSubresource() || HasPendingFrameFetch() ||
                                  HasPendingFontFace() || (scriptRunner != nullptr && scriptRunner->HoldsLoad(*this))))
            loadEventPending = true;
        if (loadEventPending)
            TryFireLoad();
        else if (scriptRunner != nullptr)
            scriptRunner->FireLoad(*this);
    }

    void Page::TryFireLoad()
    {
        if (!loadEventPending || startUpPending || HasPendingSubresource())
            return;
        if (pictures.HasPending() || HasPendingFontFace() || (scriptRunner != nullptr && scriptRunner->HoldsLoad(*this)))
            return;
        for (const PageChildFrame& frame : childFrames)
        {
            if (!IsFrameSettled(frame) || frame.pendingFetchId != 0 ||
                (frame.page != nullptr && frame.page->loadEventPending))
                return;
        }
        loadEventPending = false;
        asynchronousScripts = false;
        // Load listeners may remove this frame: the parent is reached through its handle.
        core::RCPtr<PageHandle> parentHandle;
        if (parent != nullptr)
            parentHandle = parent->selfHandle;
        if (scriptRunner != nullptr)
            scriptRunner->FireLoad(*this);
        if (parentHandle && parentHandle->page != nullptr)
            parentHandle->page->TryFireLoad();
    }

    void Page::SetURL(core::StringView newURL)
    {
        // A top page that moves to a document of another origin loses its window name.
        if (IsTopPage() && windowName && !KeepsWindowName(url.View(), newURL))
            windowName.Reset();
        // The document shown until now keeps the address it had, for script that still reads it
        // once another replaced it.
        if (document && !url.IsEmpty())
            document->address = DocumentURL();
        url = core::String(newURL);
        originAddress = core::String();
        GlobalStyleChange();
    }

    core::String Page::DocumentURL()
    {
        if (IsTopPage())
            return url;
        return browser::ResolveURL(ComputeBaseURL(), url);
    }

    core::String Page::ComputeBaseURL()
    {
        Page* top = TopPage();
        const bool tracked = top->TracksDocument();
        if (top->baseCacheValid && top->cachedBaseFor.Equals(top->url) && tracked &&
            (top->sourceTracker.pending & kSourceBaseUrl) == 0)
            return top->cachedBase;
        core::String base = top->url;
        if (top->document)
        {
            if (const dom::Element* element = FirstBaseWithHref(top->document.Get()))
                base = browser::ResolveURL(top->url, TrimPageAttribute(element->GetAttribute("href")));
        }
        if (tracked)
        {
            top->sourceTracker.pending = static_cast<uint8_t>(top->sourceTracker.pending & ~kSourceBaseUrl);
            top->cachedBase = base;
            top->cachedBaseFor = top->url;
            top->baseCacheValid = true;
        }
        return base;
    }

    core::String Page::FindBaseHref(const dom::Document* searched, core::StringView fallback)
    {
        if (searched != nullptr)
        {
            if (const dom::Element* element = FirstBaseWithHref(searched))
                return browser::ResolveURL(fallback, TrimPageAttribute(element->GetAttribute("href")));
        }
        return core::String(fallback);
    }

    void Page::UpdateBaseURL()
    {
        if (IsTopPage() || !document)
            return;
        if (TracksDocument())
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending & ~kSourceBaseUrl);
        frameBase = FindBaseHref(document.Get(), fallbackBase);
    }

    core::StringView Page::BaseURL()
    {
        if (!IsTopPage() && document && (!TracksDocument() || (sourceTracker.pending & kSourceBaseUrl) != 0))
            frameBase = FindBaseHref(document.Get(), fallbackBase);
        return frameBase.View();
    }

    core::String Page::ResolveURL(core::StringView text)
    {
        core::String base = ComputeBaseURL();
        if (!IsTopPage())
        {
            // An empty frame base (no base element and no inherited one) leaves the top page's.
            const core::StringView frame = BaseURL();
            if (!frame.IsEmpty())
                base = browser::ResolveURL(base, frame);
        }
        if (text.IsEmpty())
            return base;
        return browser::ResolveURL(base, text);
    }

    void Page::Navigate(core::StringView address, bool replace, Page* initiator)
    {
        if (browser::IsJavaScriptURL(address))
        {
            if (scriptRunner != nullptr)
                scriptRunner->NavigateToJavaScriptURL(*this, *this, address);
            return;
        }
        // The document that asked for the navigation is the one whose address space counts.
        if (initiator == nullptr)
            initiator = this;
        if (!initiator->AdmitURL(address, true))
            return;
        if (!IsTopPage())
        {
            parent->NavigateChildFrame(this, address, nullptr, initiator);
            return;
        }
        if (navigationHandler != nullptr)
            navigationHandler->NavigatePage(*this, address, replace);
    }

    void Page::Reload()
    {
        if (!IsTopPage())
            parent->QueueFrameNavigation(this, core::StringView(), true, nullptr);
        else if (navigationHandler != nullptr)
            navigationHandler->ReloadPage(*this);
    }

    uint8_t Page::ReferrerPolicy() const
    {
        browser::ReferrerPolicy policy = browser::DefaultReferrerPolicy;
        if (document)
            ReferrerPolicyFromMeta(document.Get(), policy);
        return static_cast<uint8_t>(policy);
    }

    core::String Page::Referrer(core::StringView target)
    {
        if (!IsTopPage() && url.View().Equals("about:srcdoc"))
            return parent->Referrer(target);
        const core::String source = DocumentURL();
        if (!TopPage()->crossSiteReferrers && !IsSameSite(source, target))
            return core::String();
        return DetermineReferrer(source, target, static_cast<browser::ReferrerPolicy>(ReferrerPolicy()));
    }

    core::String Page::BlankDocumentReferrer()
    {
        if (!IsTopPage() && url.View().Equals("about:srcdoc"))
            return parent->BlankDocumentReferrer();
        return DetermineBlankReferrer(DocumentURL(), static_cast<browser::ReferrerPolicy>(ReferrerPolicy()));
    }
}
