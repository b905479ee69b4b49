// Child frames: matching child pages to the document's frame owners, loading them (srcdoc,
// "about:blank", fetched documents), navigating them and sizing them from the parent's layout.

#include "browser/Page.h"

#include "browser/page/PageLoaders.h"
#include "browser/page/PageQueries.h"
#include "browser/page/Sandboxing.h"
#include "browser/ScriptRunner.h"
#include "browser/page/VisitedLinks.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PictureDecoding.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/CharacterReferences.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/Referrer.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"
#include "core/Format.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        char FrameLowerASCII(char c) noexcept
        {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }

        bool FrameStartsWithNoCase(core::StringView text, core::StringView prefix) noexcept
        {
            if (text.Length() < prefix.Length())
                return false;
            const char* p = text.Begin();
            for (char c : prefix)
                if (FrameLowerASCII(*p++) != c)
                    return false;
            return true;
        }

        // "about:blank" in any ASCII case, followed by nothing, a query or a fragment.
        bool FrameTargetIsAboutBlank(core::StringView text) noexcept
        {
            constexpr core::StringView kBlank("about:blank");
            if (!FrameStartsWithNoCase(text, kBlank))
                return false;
            if (text.Length() == kBlank.Length())
                return true;
            const char next = text.Begin()[kBlank.Length()];
            return next == '?' || next == '#';
        }

        core::StringView FrameURLBeforeFragment(core::StringView text) noexcept
        {
            for (const char* p = text.Begin(); p != text.End(); ++p)
                if (*p == '#')
                    return core::StringView(text.Begin(), p);
            return text;
        }

        bool FrameEndsWith(core::StringView text, core::StringView suffix) noexcept
        {
            return text.Length() >= suffix.Length() &&
                   core::StringView(text.End() - suffix.Length(), text.End()).Equals(suffix);
        }

        bool FrameIsXMLType(core::StringView essence) noexcept
        {
            return essence.Equals("text/xml") || essence.Equals("application/xml") ||
                   (essence.Length() > 4 && FrameEndsWith(essence, "+xml"));
        }

        bool FrameCanShowScheme(core::StringView address)
        {
            return IsNavigableScheme(address);
        }

        // A navigation of a child frame waiting for its turn on the script runner's event loop. It
        // acts only while both pages live and no later navigation or change of the owner's source
        // took the frame elsewhere.
        struct QueuedFrameNavigation
        {
            core::RCPtr<PageHandle> parent;
            core::RCPtr<PageHandle> child;
            core::String address;
            bool reload = false;
            uint64_t navigationCount = 0;
            core::Optional<ResourceRequest> request;
            // The flags in force when the navigation was asked for.
            uint32_t sandboxFlags = 0;
            // The space of the document that asked for it; unset for a reload, which keeps the one
            // of the navigation it repeats.
            core::Optional<uint8_t> initiatorSpace;
            // What a blank document takes of an initiator of another origin (see PageChildFrame).
            PageFrameInitiator initiator;

            void operator()()
            {
                if (parent->page == nullptr || child->page == nullptr)
                    return;
                for (PageChildFrame& record : parent->page->childFrames)
                {
                    if (record.page != child->page || record.navigationCount != navigationCount)
                        continue;
                    record.plannedByForm = 0;
                    if (reload)
                    {
                        record.pendingRequest.Reset();
                        record.pendingSandboxFlags = sandboxFlags;
                    }
                    else
                    {
                        // The owner's present attributes count as seen.
                        record.srcdocMode = IsSrcdocIFrame(record.element);
                        record.sourceText = core::String(FrameSourceURL(record.element, record.srcdocMode));
                        record.pendingURL = address;
                        record.pendingSandboxFlags = sandboxFlags;
                        record.pendingInitiatorSpace = initiatorSpace;
                        record.pendingInitiator = initiator;
                        record.pendingRequest.Reset();
                        if (request)
                            record.pendingRequest = core::MakePtr<ResourceRequest>(*request);
                    }
                    record.current = false;
                    return;
                }
            }
        };

        // The base a page's frames resolve against and inherit: a frame's own base when it has
        // one, else the top page's.
        core::String FrameParentBase(Page& page)
        {
            if (!page.IsTopPage())
            {
                const core::StringView own = page.BaseURL();
                if (!own.IsEmpty())
                    return core::String(own);
            }
            return page.ComputeBaseURL();
        }
    }

    bool Page::IsFrameOwner(const dom::Element* element) const noexcept
    {
        if (element == nullptr)
            return false;
        if (element->IsHTML("iframe"))
            return true;
        // An object is an owner while its fetched content is a document.
        if (!element->IsHTML("object"))
            return false;
        for (const EmbeddedObject& record : embeddedObjects)
            if (record.element == element)
                return record.state == 2;
        return false;
    }

    void Page::CollectFrameOwners(dom::Node* node, core::Array<dom::Element*>& out) const
    {
        if (node == nullptr)
            return;
        // Pre-order with an explicit stack, so a deep tree costs no thread stack.
        core::Array<dom::Node*> stack;
        for (uint64_t i = node->children.Count(); i > 0; --i)
            stack.PushBack(node->children[i - 1].Get());
        while (!stack.IsEmpty())
        {
            dom::Node* next = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            if (next->nodeType == dom::ElementNodeType && IsFrameOwner(static_cast<dom::Element*>(next)))
                out.PushBack(static_cast<dom::Element*>(next));
            for (uint64_t i = next->children.Count(); i > 0; --i)
                stack.PushBack(next->children[i - 1].Get());
        }
    }

    uint64_t Page::FrameOwnerCount()
    {
        if (!document)
            return 0;
        if (document->frameOwners.ObjectCount() == 0)
            return document->frameOwners.Count();
        RefreshFrameOwners();
        return frameOwners.Count();
    }

    dom::Element* Page::FrameOwnerAt(uint64_t index)
    {
        if (!document)
            return nullptr;
        // Every iframe owns a frame: without objects the document's list is the answer.
        if (document->frameOwners.ObjectCount() == 0)
            return document->frameOwners.InTreeOrder(index);
        RefreshFrameOwners();
        return index < frameOwners.Count() ? frameOwners[index] : nullptr;
    }

    void Page::RefreshFrameOwners()
    {
        dom::FrameOwnerList& list = document->frameOwners;
        if (frameOwnersValid && frameOwnersDocumentCount == documentCount && frameOwnersVersion == list.Version() &&
            frameOwnersObjectChanges == objectChanges)
            return;
        frameOwnersValid = false;
        frameOwners.Clear();
        for (uint64_t i = 0; dom::Element* element = list.InTreeOrder(i); ++i)
            if (IsFrameOwner(element))
                frameOwners.PushBack(element);
        frameOwnersValid = true;
        frameOwnersDocumentCount = documentCount;
        frameOwnersVersion = list.Version();
        frameOwnersObjectChanges = objectChanges;
    }

    bool Page::MatchChildFrames()
    {
        // The tracker marks frames whenever an iframe goes in or out of the document (alone or in
        // a subtree) and the object changes count objects that became or stopped being owners:
        // without either since the last match the owners are those matched, and the walk of the
        // whole tree, 5% of a script-built page's time, is not made.
        const bool tracked = TracksDocument();
        if (tracked && (sourceTracker.pending & kSourceFrames) == 0 && framesMatchedValid &&
            framesMatchedDocument == document.Get() && framesMatchedDocumentCount == documentCount &&
            framesMatchedObjectChanges == objectChanges && framesMatchedCount == childFrames.Count())
            return false;
        if (tracked)
            sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending & ~kSourceFrames);
        core::Array<dom::Element*> owners;
        const uint64_t ownerCount = FrameOwnerCount();
        owners.Reserve(ownerCount);
        for (uint64_t i = 0; i < ownerCount; ++i)
            owners.PushBack(FrameOwnerAt(i));
        const auto recordMatch = [this, tracked]() {
            framesMatchedValid = tracked;
            framesMatchedDocument = document.Get();
            framesMatchedDocumentCount = documentCount;
            framesMatchedObjectChanges = objectChanges;
            framesMatchedCount = childFrames.Count();
        };
        if (owners.Count() == childFrames.Count())
        {
            bool same = true;
            for (uint64_t i = 0; i < owners.Count() && same; ++i)
                same = childFrames[i].element == owners[i] &&
                       (childFrames[i].page == nullptr || !childFrames[i].page->removedFromParent);
            if (same)
            {
                recordMatch();
                return false;
            }
        }
        core::Array<PageChildFrame> fresh;
        for (dom::Element* owner : owners)
        {
            PageChildFrame* kept = nullptr;
            for (PageChildFrame& record : childFrames)
                if (record.element == owner && record.page != nullptr && !record.page->removedFromParent)
                {
                    kept = &record;
                    break;
                }
            if (kept != nullptr)
            {
                fresh.PushBack(static_cast<PageChildFrame&&>(*kept));
                continue;
            }
            PageChildFrame& made = fresh.PushBack(PageChildFrame());
            made.element = owner;
            made.srcdocMode = IsSrcdocIFrame(owner);
            made.sourceText = core::String(FrameSourceURL(owner, made.srcdocMode));
        }
        DestroyChildFrames();
        childFrames = static_cast<core::Array<PageChildFrame>&&>(fresh);
        for (uint64_t i = 0; i < childFrames.Count(); ++i)
            if (childFrames[i].page == nullptr)
            {
                Page* child = CreateChildFrame(childFrames[i].element);
                childFrames[i].page = child;
            }
        recordMatch();
        return true;
    }

    void Page::FrameOwnersLeaving(const dom::Node* node) noexcept
    {
        // Only owners in the light tree have frames; the walk up stops at the leaving node. A leaf
        // can only be an owner itself, which costs no walk.
        const bool leaf = node->children.IsEmpty();
        for (PageChildFrame& record : childFrames)
        {
            if (record.page == nullptr || record.page->removedFromParent)
                continue;
            for (const dom::Node* at = record.element; at != nullptr; at = leaf ? nullptr : at->parent)
                if (at == node)
                {
                    record.page->removedFromParent = true;
                    break;
                }
        }
    }

    bool Page::IsInRemovedFrame() const noexcept
    {
        for (const Page* at = this; at != nullptr; at = at->parent)
            if (at->removedFromParent)
                return true;
        return false;
    }

    Page* Page::CreateChildFrame(dom::Element* owner)
    {
        // Before the first style pass no tracker hears of removals: the document tells the page
        // itself, so that a frame removed while the page still loads is closed at once.
        if (document && document->elementLeaving == nullptr)
        {
            document->elementLeavingContext = this;
            document->elementLeaving = [](void* context, const dom::Node* node) noexcept {
                static_cast<Page*>(context)->FrameOwnersLeaving(node);
            };
        }
        core::Ptr<Page> child = core::MakePtr<Page>();
        child->parent = this;
        child->frameElement = owner;
        child->depth = depth + 1;
        // The frame has no size until its owner's box is laid out.
        child->viewportWidth = 0;
        child->viewportHeight = 0;
        child->frameResources = core::MakePtr<FrameResources>(*child);
        child->loader = child->frameResources.Get();
        if (baseMeasurer != &fixedMeasurer)
            child->baseMeasurer = child->activeMeasurer = baseMeasurer;
        child->scriptRunner = scriptRunner;
        child->userSheets = userSheets;
        child->controlTheme = controlTheme;
        child->documentEncoding = documentEncoding;
        child->url = core::String("about:blank");
        child->sandboxFlags = FrameCreationSandboxFlags(*this, owner);
        child->fallbackBase = FrameParentBase(*this);
        child->referrer = DocumentURL();
        child->LoadEmptyDocument();
        return child.Detach();
    }

    void Page::FrameSandboxChanging(const dom::Element* owner) noexcept
    {
        for (PageChildFrame& record : childFrames)
        {
            if (record.element != owner || record.page == nullptr || record.dueSandboxTaken)
                continue;
            // Only a new source of the owner's asked for a navigation; a queued one took its flags.
            const bool srcdoc = IsSrcdocIFrame(owner);
            if (record.srcdocMode != srcdoc || !record.sourceText.View().Equals(FrameSourceURL(owner, srcdoc)))
            {
                record.dueSandboxFlags = FrameCreationSandboxFlags(*this, owner);
                record.dueSandboxTaken = true;
            }
        }
    }

    bool Page::HasPendingFrameFetch() const noexcept
    {
        for (const ChildFrame& frame : childFrames)
            if (frame.pendingFetchId != 0)
                return true;
        return false;
    }

    bool Page::IsFrameSettled(const ChildFrame& frame) const noexcept
    {
        // A record without an owner (made directly for a page) has nothing to load.
        if (frame.element == nullptr)
            return true;
        const bool srcdoc = IsSrcdocIFrame(frame.element);
        return frame.current && frame.srcdocMode == srcdoc &&
               frame.sourceText.View().Equals(FrameSourceURL(frame.element, srcdoc));
    }

    void Page::StartFrameLoads()
    {
        // Before-unload: each frame that showed a document and is about to change is announced
        // once. Listeners may change the frame list, so every announcement starts the scan anew.
        for (bool announced = true; announced && scriptRunner != nullptr;)
        {
            announced = false;
            for (PageChildFrame& record : childFrames)
            {
                if (!record.loadedOnce || record.unloadAnnounced || IsFrameSettled(record))
                    continue;
                record.unloadAnnounced = true;
                announced = true;
                const bool fromPending = !record.pendingURL.IsEmpty();
                const core::StringView target =
                    fromPending ? record.pendingURL.View() : FrameSourceURL(record.element, false);
                // A "javascript:" target keeps the frame's document: nothing is unloaded.
                Page* child = record.page;
                if (child != nullptr &&
                    ((!fromPending && IsSrcdocIFrame(record.element)) || !IsJavaScriptURL(target)))
                    scriptRunner->FireBeforeUnload(*child);
                break;
            }
        }
        core::Array<uint64_t> due;
        for (uint64_t i = 0; i < childFrames.Count(); ++i)
        {
            PageChildFrame& record = childFrames[i];
            if (IsFrameSettled(record))
            {
                // The source went back before it loaded: the flags taken for it go too.
                record.dueSandboxTaken = false;
                continue;
            }
            due.PushBack(i);
            core::StringView target = record.pendingURL.View();
            if (target.IsEmpty())
            {
                if (IsSrcdocIFrame(record.element) || record.element->IsHTML("object"))
                    continue;
                target = FrameSourceURL(record.element, false);
            }
            target = fetchtext::TrimHTTPWhitespace(target);
            // Several frame fetches overlap: every one starts before the first frame loads. A queued
            // navigation's request is its initiator's, with its own record: the page's plain
            // prefetch would send it as the page's.
            if (!record.pendingRequest && !target.IsEmpty() && !IsJavaScriptURL(target) &&
                !FrameStartsWithNoCase(target, "data:") && !FrameStartsWithNoCase(target, "blob:"))
            {
                const core::String resolved = ResolveURL(target);
                if (record.pendingURL.IsEmpty() ? ChildMayLoad(resolved.View()) : ChildMayNavigate(resolved.View()))
                    Prefetch(target);
            }
        }
        // A load may settle or change later frames, so each is tested again before it loads.
        for (uint64_t index : due)
            if (index < childFrames.Count() && !IsFrameSettled(childFrames[index]))
                LoadFrame(index);
    }

    uint32_t Page::AncestorsShowing(core::StringView resolved, uint32_t enough) const noexcept
    {
        const core::StringView wanted = FrameURLBeforeFragment(resolved);
        uint32_t count = 0;
        for (const Page* page = this; page != nullptr && count < enough; page = page->parent)
            if (FrameURLBeforeFragment(page->url.View()).Equals(wanted))
                ++count;
        return count;
    }

    bool Page::ChildMayLoad(core::StringView resolved) const noexcept
    {
        return depth + 1 < kMaxFrameDepth && AncestorsShowing(resolved, 1) == 0;
    }

    bool Page::ChildMayNavigate(core::StringView resolved) const noexcept
    {
        return depth + 1 < kMaxFrameDepth && AncestorsShowing(resolved, kMostNavigatedAncestorCopies + 1) <=
                                                 kMostNavigatedAncestorCopies;
    }

    void Page::LoadFrame(uint64_t index)
    {
        if (index >= childFrames.Count())
            return;
        const int64_t start = static_cast<int64_t>(core::Clock::Now());
        PageChildFrame& record = childFrames[index];
        Page* child = record.page;
        record.current = true;
        record.loadedOnce = true;
        record.unloadAnnounced = false;
        if (child == nullptr || record.element == nullptr)
            return;
        dom::Element* owner = record.element;
        const bool srcdoc = IsSrcdocIFrame(owner);
        const core::StringView present = FrameSourceURL(owner, srcdoc);
        if (srcdoc != record.srcdocMode || !present.Equals(record.sourceText.View()))
        {
            // The owner itself asked for a new document: a queued navigation is superseded.
            record.pendingURL = core::String();
            record.pendingRequest.Reset();
            ++record.navigationCount;
        }
        record.srcdocMode = srcdoc;
        record.sourceText = core::String(present);
        const bool fromPending = !record.pendingURL.IsEmpty();
        // The flags in force when the navigation started are the new document's, whatever the
        // attribute says later.
        record.sandboxFlags = fromPending           ? record.pendingSandboxFlags
                              : record.dueSandboxTaken ? record.dueSandboxFlags
                                                       : FrameCreationSandboxFlags(*this, owner);
        record.dueSandboxTaken = false;
        record.loadInitiatorSpace = fromPending ? record.pendingInitiatorSpace : core::Optional<uint8_t>();
        record.loadInitiator = fromPending ? record.pendingInitiator : PageFrameInitiator();
        const core::String target = fromPending ? record.pendingURL : record.sourceText;
        const bool srcdocLoad = srcdoc && !fromPending;
        core::Ptr<ResourceRequest> request = static_cast<core::Ptr<ResourceRequest>&&>(record.pendingRequest);
        // A frame's document is fetched for this page whoever asked for it (a request without one
        // is given this page's by the loader): its cookies go by this page's site for cookies.
        if (request)
            request->siteForCookies = CookieSite();
        const core::String resolved = ResolveURL(target.View());
        if (!srcdocLoad && !target.IsEmpty() && !FrameTargetIsAboutBlank(target.View()))
            child->referrer = Referrer(ResolveURL(target.View()).View());
        else if (!record.loadInitiator.originAddress.IsEmpty())
            child->referrer = record.loadInitiator.referrer;
        else
            child->referrer = ReferrerURLText(DocumentURL().View());
        if (srcdocLoad)
        {
            child->SetURL("about:srcdoc");
            child->sandboxFlags = record.sandboxFlags;
            child->addressSpaceOverride.Reset();
            child->initiatorAddressSpace.Reset();
            child->fallbackBase = FrameParentBase(*this);
            child->LoadHTML(target.View());
            return;
        }
        record.pendingFetchId = 0;
        if (IsJavaScriptURL(target.View()))
        {
            // The script's result, if any, replaces the frame's document; otherwise it keeps it.
            // The script may remove the frame, so the child is reached through its handle.
            const core::RCPtr<PageHandle> childHandle = child->selfHandle;
            if (scriptRunner != nullptr && scriptRunner->NavigateToJavaScriptURL(*child, *this, target.View()) &&
                childHandle->page != nullptr && scriptRunner != nullptr)
                scriptRunner->FireLoad(*childHandle->page);
            return;
        }
        if (!fromPending && owner->IsHTML("object"))
        {
            // The object's content was fetched by the object loading.
            for (EmbeddedObject& object : embeddedObjects)
                if (object.element == owner)
                {
                    core::Array<uint8_t> content = static_cast<core::Array<uint8_t>&&>(object.body);
                    const core::String type = object.mime;
                    // The document is the address's that answered the object's fetch.
                    const core::String address = object.address.IsEmpty() ? resolved : object.address;
                    child->SetURL(address.View());
                    child->sandboxFlags = record.sandboxFlags;
                    child->addressSpaceOverride.Reset();
                    child->initiatorAddressSpace.Reset();
                    LoadNonHTMLDocument(*child, address.View(), static_cast<core::Array<uint8_t>&&>(content),
                                        type.View());
                    return;
                }
        }
        const core::StringView initiatorType = fromPending ? core::StringView() : owner->localName.View();
        // The owner's own source may not name an ancestor's document; a link, form or script that
        // navigates the frame there (a srcdoc document's fragment link resolves to its parent's
        // address) is followed once, so the copy's own navigations cannot nest it again.
        bool fetchDue = !target.IsEmpty() && !FrameTargetIsAboutBlank(target.View()) &&
                        (fromPending ? ChildMayNavigate(resolved.View()) : ChildMayLoad(resolved.View()));
        if (fetchDue && request && request->localNetworkAccess.enabled != 0)
        {
            // The request carries the record of the document that started the navigation and is
            // judged by it here: the loaders below take a request with a record as admitted.
            ResourceRequest check = *request;
            check.url = resolved;
            fetchDue = AdmitRequest(check, true);
        }
        // A live page does not wait for its frames: their documents are fetched asynchronously.
        // During a synchronous installation, and for "data:" and "blob:" targets, they load in line,
        // except where the loader can queue the fetch before it is ready (the load job's): the page's
        // tasks do not wait for a frame, whose document arrives once the page is shown.
        const bool queued = fetchDue && scriptRunner != nullptr && loader != nullptr && !loader->IsReady() &&
                            loader->CanDeferFetch(resolved.View());
        if (fetchDue && ((!synchronousLoading && scriptRunner != nullptr && loader != nullptr && loader->IsReady()) || queued) &&
            !FrameStartsWithNoCase(target.View(), "data:") && !FrameStartsWithNoCase(target.View(), "blob:"))
        {
            const uint64_t id = ++frameCounter;
            record.pendingFetchId = id;
            record.fetchStart = start;
            ResourceRequest asked = request ? static_cast<ResourceRequest&&>(*request) : ResourceRequest();
            asked.url = resolved;
            asked.deferrable = queued;
            core::RCPtr<PageHandle> handle = selfHandle;
            core::Function<void(bool, ResourceResponse*)> done =
                [handle, owner, id](bool ok, ResourceResponse* response) {
                    if (handle->page != nullptr)
                        handle->page->FrameFetchDone(owner, id, ok, response);
                };
            loader->StartFetch(asked, TimedFetch(resolved.View(), initiatorType,
                                                 static_cast<core::Function<void(bool, ResourceResponse*)>&&>(done)));
            return;
        }
        core::Array<uint8_t> body;
        core::String contentType;
        core::Optional<browser::AddressSpace> space;
        ResourceResponse answer;
        bool success = false;
        if (fetchDue && FrameStartsWithNoCase(resolved.View(), "blob:"))
            success = loader != nullptr && ReadBlobForNavigation(resolved.View(), body, contentType);
        else if (fetchDue)
            success = FetchNow(loader, resolved.View(), initiatorType, &body, &contentType, request.Get(), true, &space,
                               &answer);
        const core::String answered = AnsweredDocumentURL(resolved.View(), answer.url.View());
        FinishFrameLoad(index, answered.View(), start, success, static_cast<core::Array<uint8_t>&&>(body),
                        contentType.View(), space);
    }

    void Page::FrameFetchDone(dom::Element* owner, uint64_t fetchId, bool success, ResourceResponse* response)
    {
        uint64_t index = 0;
        while (index < childFrames.Count() && childFrames[index].element != owner)
            ++index;
        // A response for an owner that left, or one that a newer load superseded, is dropped.
        if (index == childFrames.Count() || childFrames[index].pendingFetchId == 0 ||
            childFrames[index].pendingFetchId != fetchId)
            return;
        PageChildFrame& record = childFrames[index];
        record.pendingFetchId = 0;
        core::Array<uint8_t> body;
        core::String contentType;
        core::Optional<browser::AddressSpace> space;
        if (success && response != nullptr)
        {
            body = static_cast<core::Array<uint8_t>&&>(response->body);
            contentType = ResponseContentType(*response);
            space = response->addressSpace;
        }
        const core::String resolved =
            ResolveURL(record.pendingURL.IsEmpty() ? record.sourceText.View() : record.pendingURL.View());
        const core::String answered =
            AnsweredDocumentURL(resolved.View(), response != nullptr ? response->url.View() : core::StringView());
        FinishFrameLoad(index, answered.View(), record.fetchStart, success && response != nullptr,
                        static_cast<core::Array<uint8_t>&&>(body), contentType.View(), space);
        if (scriptRunner != nullptr)
            scriptRunner->DocumentChanged(*this);
    }

    void Page::FinishFrameLoad(uint64_t index, core::StringView resolved, int64_t start, bool success,
                               core::Array<uint8_t>&& body, core::StringView contentType,
                               const core::Optional<browser::AddressSpace>& space)
    {
        if (index >= childFrames.Count() || childFrames[index].page == nullptr)
            return;
        Page& child = *childFrames[index].page;
        // A document past the limit is a failed load: the frame shows an empty document. So is one
        // whose redirect ended at an address the frame could not have been sent to itself (an
        // ancestor's): the address that answered is the document's, and judged by the same rule.
        if (body.Count() > DocumentLimit)
            success = false;
        const bool navigation = !childFrames[index].pendingURL.IsEmpty();
        if (success && !(navigation ? ChildMayNavigate(resolved) : ChildMayLoad(resolved)))
            success = false;
        if (success)
        {
            if (VisitedLinks* links = TopPage()->visitedLinks)
                links->MarkVisited(resolved);
            PageNavigationTiming timingRecord;
            timingRecord.values[PageNavigationTiming::kStartField] = static_cast<uint64_t>(start);
            timingRecord.values[PageNavigationTiming::kFetchStartField] = static_cast<uint64_t>(start);
            timingRecord.values[PageNavigationTiming::kResponseEndField] = core::Clock::Now();
            child.pendingTiming = timingRecord;
            child.SetURL(resolved);
            child.sandboxFlags = childFrames[index].sandboxFlags;
            // A blob: document is in the space of the document that made the blob, while that one
            // lives; other documents with no host of their own in the initiator's.
            child.initiatorAddressSpace = childFrames[index].loadInitiatorSpace;
            if (FrameStartsWithNoCase(resolved, "blob:") && scriptRunner != nullptr)
                if (const core::Optional<uint8_t> made = scriptRunner->BlobURLCreatorSpace(resolved))
                    child.initiatorAddressSpace = made;
            if (space)
                child.addressSpaceOverride = static_cast<uint8_t>(*space);
            else
                child.addressSpaceOverride.Reset();
            LoadNonHTMLDocument(child, resolved, static_cast<core::Array<uint8_t>&&>(body), contentType);
            return;
        }
        // Failed, blocked or blank: an empty "about:blank" document (the load step alone when
        // the frame already shows one of the same origin), in the space and with the origin of the
        // document that navigated to it.
        child.initiatorAddressSpace = childFrames[index].loadInitiatorSpace;
        const PageFrameInitiator& initiator = childFrames[index].loadInitiator;
        const core::String& origin = initiator.originAddress;
        if (child.url.View().Equals("about:blank") && child.originAddress.View().Equals(origin.View()) &&
            !origin.View().Equals(kOpaqueOriginAddress))
        {
            if (scriptRunner != nullptr)
                scriptRunner->FireLoad(child);
            return;
        }
        child.SetURL("about:blank");
        child.originAddress = origin;
        child.sandboxFlags = childFrames[index].sandboxFlags;
        child.addressSpaceOverride.Reset();
        // The initiator's base and referrer are a blank document's of its origin: the parent's
        // address is no business of another origin's document.
        if (origin.IsEmpty())
            child.fallbackBase = FrameParentBase(*this);
        else
        {
            child.fallbackBase = initiator.base;
            child.referrer = initiator.referrer;
        }
        child.LoadHTML(core::StringView());
    }

    void Page::LoadNonHTMLDocument(Page& child, core::StringView address, core::Array<uint8_t>&& body,
                                   core::StringView contentType)
    {
        core::String essence = MimeType::ParseEssence(contentType);
        if (essence.IsEmpty())
            essence = MimeType::FromURLPath(address);
        bool picture = false;
        if (essence.IsEmpty())
            picture = graphics::SniffPictureType(body.Data(), body.Count()) != graphics::PictureType::Unknown;
        const bool xml = FrameIsXMLType(essence.View());
        if (!xml && essence.Length() > 6 && FrameStartsWithNoCase(essence.View(), "image/"))
            picture = true;
        if (picture)
        {
            // The picture is fetched again by the wrapper document's own img.
            child.fallbackBase = core::String();
            child.LoadHTML(core::FormatToString("<!DOCTYPE html><html><head></head><body style=\"margin: 0\"><img "
                                                "src=\"{0}\"></body></html>",
                                                EscapeHTML(address, true).View())
                               .View());
            return;
        }
        child.fallbackBase = core::String(address);
        if (xml)
        {
            child.LoadXML(body.Data(), body.Count(), address, contentType.IsEmpty() ? essence.View() : contentType);
            return;
        }
        const bool textual = MimeType::IsTextual(essence.View());
        if (textual || essence.IsEmpty() || essence.View().Equals("text/html"))
        {
            const core::StringView bytes(reinterpret_cast<const char*>(body.Data()),
                                         reinterpret_cast<const char*>(body.Data()) + body.Count());
            core::String encoding;
            const core::String text = DecodeDocumentText(bytes, MimeType::CharsetOf(contentType).View(),
                                                         documentEncoding.View(), encoding);
            child.documentEncoding = encoding;
            if (textual)
                child.LoadHTML(core::FormatToString("<!DOCTYPE html><html><head></head><body><pre>{0}</pre></body></html>",
                                                    EscapeHTML(text.View(), false).View())
                                   .View());
            else
                child.LoadHTML(text.View());
            return;
        }
        child.LoadHTML(core::StringView());
    }

    void Page::NavigateChildFrame(Page* child, core::StringView address, const ResourceRequest* request,
                                  Page* initiator)
    {
        bool found = false;
        for (const PageChildFrame& record : childFrames)
            found = found || (child != nullptr && record.page == child);
        if (!found)
            return;
        // A move to another fragment of the same document is the child's own business.
        if (request == nullptr && child->IsFragmentOfDocument(address))
        {
            child->NavigateToFragmentEntry(address, false);
            return;
        }
        if (FrameCanShowScheme(address))
            QueueFrameNavigation(child, address, false, request, initiator != nullptr ? initiator : child);
    }

    void Page::QueueFrameNavigation(Page* child, core::StringView address, bool reload, const ResourceRequest* request,
                                    Page* initiator)
    {
        PageChildFrame* record = nullptr;
        for (PageChildFrame& candidate : childFrames)
            if (child != nullptr && candidate.page == child)
                record = &candidate;
        if (record == nullptr)
            return;
        QueuedFrameNavigation navigation;
        navigation.parent = selfHandle;
        navigation.child = child->selfHandle;
        navigation.address = core::String(address);
        navigation.reload = reload;
        navigation.navigationCount = ++record->navigationCount;
        // Whatever a form planned for the frame is superseded; a form's own plan is marked after.
        record->plannedByForm = 0;
        navigation.sandboxFlags = FrameCreationSandboxFlags(*this, record->element);
        if (request != nullptr)
            navigation.request = *request;
        if (initiator != nullptr && !reload)
        {
            // Taken now: the initiator may be gone, or show another document, when the navigation runs.
            navigation.initiatorSpace = initiator->AddressSpace();
            // A blank document the navigation leaves (its target "about:blank", or a load that
            // fails or is refused) has its initiator's origin; only where that is not the parent's
            // (whose the document takes by itself) is it recorded.
            Page* initiatorOrigin = initiator->OriginPage();
            const core::String theirs = initiatorOrigin->SerializedOrigin();
            Page* ownOrigin = OriginPage();
            if (initiatorOrigin != ownOrigin &&
                (theirs.View().Equals("null") || !theirs.View().Equals(ownOrigin->SerializedOrigin().View())))
            {
                navigation.initiator.originAddress = theirs.View().Equals("null") ? core::String(kOpaqueOriginAddress)
                                                                                  : initiatorOrigin->OriginAddress();
                navigation.initiator.base = FrameParentBase(*initiator);
                navigation.initiator.referrer = initiator->BlankDocumentReferrer();
            }
            if (!navigation.request)
            {
                navigation.request = ResourceRequest();
                navigation.request->url = core::String(address);
            }
            initiator->FillRequestPolicy(*navigation.request);
        }
        if (scriptRunner != nullptr)
        {
            scriptRunner->NavigateFrame(*this, static_cast<QueuedFrameNavigation&&>(navigation));
            return;
        }
        // Without a script runner the navigation runs at once, then the page is brought up to date.
        navigation();
        Update();
    }

    void Page::UpdateChildFrames(bool onlyWhenResized)
    {
        for (uint64_t i = 0; i < childFrames.Count(); ++i)
        {
            Page* child = childFrames[i].page;
            if (child == nullptr || childFrames[i].element == nullptr)
                continue;
            layout::LayoutBox* box = boxTree ? boxTree->FindBoxForNode(childFrames[i].element) : nullptr;
            if (box == nullptr || box->hasLayoutResult == 0)
            {
                // A frame without a box shows nothing, so its viewport (and every media query on it) is 0 by 0.
                child->InvalidateLayout();
                child->SetViewportSize(0, 0);
                continue;
            }
            const float width = box->content.width;
            const float height = box->content.height;
            if (onlyWhenResized && child->boxTree && child->viewportWidth == width && child->viewportHeight == height)
                continue;
            // Stored directly: the script runner hears of a new size once the frame is laid out.
            const bool resized = child->viewportWidth != width || child->viewportHeight != height;
            child->viewportWidth = width;
            child->viewportHeight = height;
            child->RefreshDocument();
            child->LayOutDocument();
            child->UpdateChildFrames(false);
            if (resized && child->scriptRunner != nullptr)
                child->scriptRunner->Resized(*child);
        }
    }

    svg::PictureRef Page::EmbeddedSVGTree(const dom::Element& element)
    {
        if (element.namespaceId != dom::HTMLNamespace ||
            (!element.localName.View().Equals("object") && !element.localName.View().Equals("embed")))
            return {};
        Page* child = nullptr;
        for (const ChildFrame& frame : childFrames)
            if (frame.element == &element)
            {
                child = frame.page;
                break;
            }
        if (child == nullptr || !child->document)
            return {};
        dom::Element* root = child->document->DocumentElement();
        if (root == nullptr || root->namespaceId != dom::SVGNamespace || !root->localName.View().Equals("svg"))
            return {};
        // The source takes the root font size from the styled root element's record, else 16 px.
        FrameAloneStyles alone(child);
        style::StyledSVGSource styles(child->styledTree.Get(), &alone,
                                      core::Vector2<float>{child->viewportWidth, child->viewportHeight});
        bool usedReferences = false;
        return svg::BuildTree(root, styles, &child->pictures, nullptr, usedReferences);
    }
}
