/*
 * Builds and tears down a page, and keeps the settings and change marks shared by its tree of
 * frames. The script runner, text measurer and control theme are handed down through the child
 * frames, while the top page, the origin, the cookie site and the pixel ratio are found by walking
 * up through the parents. A change of settings lays nothing out here: it only sets pending marks
 * and raises generation counts for a later update to act on. Calls that can lead back into the
 * page are made after its own lists and pointers have been put in order.
 */
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"

#include "browser/style/CascadeLayers.h"

#include "browser/input/FilePicker.h"
#include "browser/input/InputController.h"
#include "browser/media/AudioMixer.h"
#include "browser/page/PageLoaders.h"
#include "browser/page/PageQueries.h"
#include "browser/page/PermissionPrompter.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/StandardTheme.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/net/PublicSuffix.h"
#include "browser/style/StyledNode.h"

#include "core/AsyncScheduler.h"

namespace browser
{
    Page::Page() : sourceTracker(&restyleTracker)
    {
        // The page's own fixed measurer serves until SetTextMeasurer names another, so there is
        // one to measure with from the start.
        activeMeasurer = &fixedMeasurer;
        baseMeasurer = &fixedMeasurer;
        // Code that may outlive the page holds this counted handle instead of a page pointer and
        // checks its page member, as OriginPage does with the creator's handle.
        selfHandle = core::MakeRCPtr<PageHandle>();
        selfHandle->page = this;
        sourceTracker.leavingContext = this;
        sourceTracker.elementLeaving = [](void* context, const dom::Node* node) noexcept {
            static_cast<Page*>(context)->FrameOwnersLeaving(node);
        };
        blobResources = core::MakePtr<BlobResources>(*this);
        loader = blobResources.Get();
        pictures.page = this;
    }

    Page::~Page()
    {
        // Cleared first, so that whoever looks the page up through its handle during the teardown
        // already finds it gone.
        selfHandle->page = nullptr;
        // No parse job may outlive the entry it writes to, and no paint job the pictures it reads.
        WaitForParseJobs();
        WaitForPainting();
        if (pendingFilePick != nullptr)
        {
            FilePick* pick = pendingFilePick;
            // Forgotten before the call, so that nothing PageGone leads to can find the same pick
            // still pending.
            pendingFilePick = nullptr;
            pick->PageGone();
        }
        DropPermissionRequests();
        // The parent links still stand here, so a frame reaches the observer of its top page; a
        // top page reaches its own.
        Page* top = TopPage();
        if (top->pageObserver != nullptr)
            top->pageObserver->PageTreeChanged(*top);
        ResetStyleState();
        DestroyChildFrames();
        // The script side hears of the document's end before the page's own: children first.
        if (scriptRunner != nullptr)
        {
            if (document)
            {
                scriptRunner->DocumentUnloaded(*this);
                // A removed frame's document stays readable for script that still holds it.
                scriptRunner->DocumentReplaced(*this, document);
            }
            scriptRunner->PageDestroyed(*this);
        }
        // What was derived goes before its source: boxes, then the styled tree, then resolvers and
        // sheets, and the document last.
        boxScrollRanges.Clear();
        boxTree.Reset();
        previousBoxTree.Reset();
        styledTree.Reset();
        pictures.ReleaseAll();
        DropStyleResolvers();
        ClearSheetLists();
        document.Reset();
    }

    Page* Page::TopPage() noexcept
    {
        Page* page = this;
        while (page->parent != nullptr)
            page = page->parent;
        return page;
    }

    const Page* Page::TopPage() const noexcept
    {
        const Page* page = this;
        while (page->parent != nullptr)
            page = page->parent;
        return page;
    }

    bool Page::InheritsOrigin() const noexcept
    {
        // A sandboxed document's opaque origin is its own, and so is the origin an initiator gave
        // a blank document.
        if (IsSandboxed(SandboxOrigin) || !originAddress.IsEmpty())
            return false;
        // A blank document inherits in a top page as well as in a frame, but "about:srcdoc" only
        // in a frame, where a parent supplied its text.
        return IsAboutAddress(url.View(), "blank") || (parent != nullptr && IsAboutAddress(url.View(), "srcdoc"));
    }

    // Walks to the page whose origin this one uses, the parent being preferred to the creator. A
    // blank frame in a srcdoc frame of an "https:" page takes two steps and ends at the "https:"
    // page. When the creator is already destroyed its handle holds null, and the walk stops at the
    // page it has reached. The step limit also ends a walk through creators that lead back to each
    // other.
    Page* Page::OriginPage() noexcept
    {
        Page* page = this;
        for (uint32_t step = 0; step < kMaxOriginSteps && page->InheritsOrigin(); ++step)
        {
            Page* next = page->parent;
            if (next == nullptr && page->creatorHandle)
                next = page->creatorHandle->page;
            if (next == nullptr)
                break;
            page = next;
        }
        return page;
    }

    bool Page::IsSameOriginWith(Page& other)
    {
        Page* mine = OriginPage();
        Page* theirs = other.OriginPage();
        // Comes before the text comparison because opaque origins all serialize to "null": a
        // sandboxed page matches itself and the blank frames that inherit from it, but never
        // another sandboxed page.
        if (mine == theirs)
            return true;
        const core::String origin = mine->SerializedOrigin();
        return origin.View() != core::StringView("null") && theirs->SerializedOrigin().View() == origin.View();
    }

    // Returns the page already made for the owner, or makes one. A null element is never matched,
    // so each such call adds a new frame.
    Page& Page::AddChildFrame(dom::Element* element)
    {
        // An owner already matched to a page keeps that one: one record per owner.
        if (element != nullptr)
            for (const PageChildFrame& existing : childFrames)
                if (existing.element == element && existing.page != nullptr)
                    return *existing.page;
        PageChildFrame& record = childFrames.PushBack(PageChildFrame());
        record.element = element;
        record.page = CreateChildFrame(element);
        return *record.page;
    }

    void Page::DestroyChildFrames()
    {
        // Frames go from the last to the first, and each record leaves the list before its page is
        // deleted, because the child's destructor calls the observer and the script runner, which
        // must not meet a half-destroyed page here. The count is read afresh on each round.
        while (!childFrames.IsEmpty())
        {
            PageChildFrame& last = childFrames[childFrames.Count() - 1];
            Page* child = last.page;
            last.page = nullptr;
            childFrames.Resize(childFrames.Count() - 1);
            delete child;
        }
    }

    bool Page::TracksDocument() const noexcept
    {
        return document && document->styleTracker == &sourceTracker;
    }

    uint8_t Page::PendingChanges() const noexcept
    {
        // The pending marks mean something only while this tracker is attached to the document;
        // without it everything must be taken as changed.
        return TracksDocument() ? sourceTracker.pending : kSourceAll;
    }

    void Page::SetViewportSize(float width, float height)
    {
        const bool changed = viewportWidth != width || viewportHeight != height;
        viewportWidth = width;
        viewportHeight = height;
        // Told only of a real change, and after both sizes are stored, so a listener that reads
        // them sees the new pair.
        if (changed && scriptRunner != nullptr)
            scriptRunner->Resized(*this);
    }

    void Page::SetVisible(bool value)
    {
        if (visible == value)
            return;
        // Each page stores its value, but the runner hears of it only for a top page that has a
        // document.
        visible = value;
        if (IsTopPage() && document && scriptRunner != nullptr)
            scriptRunner->VisibilityChanged(*this);
    }

    void Page::SetScriptRunner(ScriptRunner* runner)
    {
        // Done before the check for an unchanged runner, so calling again with the same runner
        // still refreshes the document's matcher.
        if (document)
            document->patternMatcher = runner != nullptr ? runner->GetPatternMatcher() : nullptr;
        if (runner == scriptRunner)
            return;
        // Frames change over before this page does, so the old runner hears of the children's end
        // first, as in the destructor.
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->SetScriptRunner(runner);
        // For the runner it leaves, the page is gone: it keeps nothing that names it (a blank
        // document's window waiting for the page's next document would outlive the page).
        if (scriptRunner != nullptr)
        {
            if (document)
                scriptRunner->DocumentUnloaded(*this);
            scriptRunner->PageDestroyed(*this);
        }
        scriptRunner = runner;
    }

    void Page::SetShown(bool value) noexcept
    {
        if (shown == value)
            return;
        shown = value;
        RaiseLayoutGeneration();
    }

    void Page::SetScreen(const PageScreen& record)
    {
        // The first record counts as a change even if its ratio is 1. Later ones restyle only for
        // a new ratio; other differences are just stored.
        if (!screen || screen->devicePixelRatio != record.devicePixelRatio)
            GlobalStyleChange();
        screen = record;
    }

    // Without a record the viewport plays the screen: at 800 by 600, the screen, the available
    // area and the window are all 800 by 600 at 0, 0.
    PageScreen Page::Screen() const noexcept
    {
        if (screen)
            return *screen;
        PageScreen made;
        made.screen = {0, 0, viewportWidth, viewportHeight};
        made.available = made.screen;
        made.window = made.screen;
        made.colourDepth = 24;
        made.devicePixelRatio = 1;
        return made;
    }

    float Page::DevicePixelRatio() const noexcept
    {
        // Only the top page's record counts, so a frame always has the same ratio as the page
        // around it.
        const Page* top = TopPage();
        return top->screen ? top->screen->devicePixelRatio : 1.0f;
    }

    void Page::PictureEnvironment(float width, float height, float& outWidth, float& outHeight,
                                  float& outDensity) const noexcept
    {
        outWidth = width;
        outHeight = height;
        outDensity = DevicePixelRatio();
    }

    void Page::SetTextMeasurer(layout::TextMeasurer* measurer)
    {
        // The fallback is resolved before comparing, so passing null while the fixed measurer is
        // in use changes nothing and costs no restyle.
        layout::TextMeasurer* chosen = measurer != nullptr ? measurer : &fixedMeasurer;
        if (chosen != baseMeasurer)
        {
            baseMeasurer = chosen;
            // The web-font measurer extends the base one: it is made again from the new base.
            LoadFontFaces();
            GlobalStyleChange();
        }
        // Frames get the argument and not the chosen measurer: with null, each falls back to its
        // own fixed one and none keeps a pointer into this page.
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->SetTextMeasurer(measurer);
    }

    void Page::SetControlTheme(forms::ControlTheme* theme)
    {
        controlTheme = theme;
        GlobalStyleChange();
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->SetControlTheme(theme);
    }

    const forms::ControlTheme& Page::ControlTheme() const
    {
        if (controlTheme != nullptr)
            return *controlTheme;
        return forms::DefaultControlTheme();
    }

    SiteForCookies Page::CookieSite()
    {
        SiteForCookies site;
        site.topLevelSite = SiteOfURLString(TopPage()->SerializedOrigin().View());
        // By origin, not by address: a srcdoc or about:blank document has its creator's, a sandboxed
        // or "data:" document an opaque one, whose empty site matches nothing.
        site.firstParty = !site.topLevelSite.IsEmpty();
        // Every page from this one to the top must be of the top page's site. With a page of site
        // A holding a frame of B that holds a frame of A, the innermost is not first-party,
        // because B lies between.
        for (Page* page = this; page != nullptr && site.firstParty; page = page->parent)
            site.firstParty = SiteOfURLString(page->SerializedOrigin().View()).Equals(site.topLevelSite);
        return site;
    }

    core::String Page::Title() const
    {
        return document ? document->Title() : core::String();
    }

    // Marks the whole page for restyling without doing any of it. Child frames are not reached, so
    // a setter that concerns them too must call them itself.
    void Page::GlobalStyleChange()
    {
        ++styleGeneration;
        restyleAllPending = true;
        restyleTracker.RestyleAll();
        sourceTracker.pending = kSourceAll;
    }

    void Page::RaiseLayoutGeneration() noexcept
    {
        // Only this page's stamp is reset; the pages above merely have their counts raised.
        geometryStamp = 0;
        RaisePaintGeneration();
    }

    void Page::RaisePaintGeneration() noexcept
    {
        // A change in a frame counts in every page around it, so one number tells a page whether
        // anything inside it changed. A change two frames deep raises three counts.
        for (Page* page = this; page != nullptr; page = page->parent)
            ++page->layoutGeneration;
    }

    // Edges count as covered. With an area from 0 to 2000 in height, a view 600 high is covered at
    // 1400 but not at 1500, where it would end at 2100.
    bool Page::PaintedArea::Covers(float x, float y, float width, float height) const noexcept
    {
        return whole || (x >= rect.x && y >= rect.y && x + width <= rect.x + rect.width &&
                         y + height <= rect.y + rect.height);
    }

    bool Page::PaintCoversView() const noexcept
    {
        // Compares the area last painted with the viewport at the current scroll position, so
        // scrolling alone can make this false.
        return lastPaintedArea.Covers(scrollX, scrollY, viewportWidth, viewportHeight);
    }

    void Page::InvalidateLayout()
    {
        boxScrollRanges.Clear();
        boxTree.Reset();
        previousBoxTree.Reset();
        styledTree.Reset();
        containerSizes.sizes.Clear();
        containerSizes.queried.Clear();
        ++containerSizes.generation;
        documentSize[0] = documentSize[1] = documentSize[2] = 0;
        stickyContent = false;
        RaiseLayoutGeneration();
        // Each frame raises the counts of its parents again, so a page with two childless frames
        // goes up by three. Compare generations for equality only; the difference is not a number
        // of changes.
        for (PageChildFrame& frame : childFrames)
            if (frame.page != nullptr)
                frame.page->InvalidateLayout();
    }

    void Page::DropPermissionRequests() noexcept
    {
        core::Array<PermissionRequest*> dropped = static_cast<core::Array<PermissionRequest*>&&>(pendingPermissions);
        // The list is emptied before any request is told, so a request added or dropped during
        // PageGone touches the new list and not the one being walked.
        pendingPermissions = core::Array<PermissionRequest*>();
        for (PermissionRequest* request : dropped)
            if (request != nullptr)
                request->PageGone();
    }

    void Page::ClearSheetLists() noexcept
    {
        // A sheet that script still holds lives on without its owner.
        ClearSheetEntries(documentSheets);
        ClearSheetEntries(scopedSheets);
        adoptedSheets.Clear();
        cascadeList.Clear();
    }

    void Page::FireQueuedEvents(core::Array<PageQueuedLoadEvent>& queue,
                                void (*collect)(const dom::Node* root, core::Array<dom::Element*>& out))
    {
        // While start-up is deferred the queue is left untouched and its events wait for a later
        // call.
        if (InDeferredStartUp())
            return;
        // The queue is taken whole, so events that listeners add while these fire go to the next
        // call and cannot prolong this loop.
        core::Array<PageQueuedLoadEvent> events = static_cast<core::Array<PageQueuedLoadEvent>&&>(queue);
        queue = core::Array<PageQueuedLoadEvent>();
        // Listeners may change the document, remove or free later elements, or replace the
        // document: the elements are collected again after every change, so that only elements
        // still in the document are handed on (pointers of others are compared, never followed).
        core::HashSet<const dom::Element*> present;
        core::Array<dom::Element*> elements;
        const dom::Document* collectedFrom = nullptr;
        uint64_t collectedVersion = 0;
        for (const PageQueuedLoadEvent& event : events)
        {
            // A listener can take away the runner or the document; the events left over are then
            // dropped, not kept.
            if (scriptRunner == nullptr || !document)
                return;
            // The mutation count serves as the document's version. If the listener of the first
            // event removes the element of the third, the count differs, the set is rebuilt and
            // the third is passed over. The first round always collects, since collectedFrom
            // starts as null.
            if (document.Get() != collectedFrom || document->mutationCount != collectedVersion)
            {
                elements.Clear();
                collect(document.Get(), elements);
                present.Clear();
                for (dom::Element* element : elements)
                    present.TryInsert(element);
                collectedFrom = document.Get();
                collectedVersion = document->mutationCount;
            }
            // The test for presence must stay first: it keeps a pointer to a freed element from
            // reaching the runner. An event whose element is gone is skipped for good.
            if (present.Contains(event.element) && !scriptRunner->FireElementLoadEvent(*this, event.element, event.success))
            {
                // The runner could not take it: it and those after it wait for a later update,
                // before any queued meanwhile.
                core::Array<PageQueuedLoadEvent> waiting;
                waiting.Reserve(events.Count() + queue.Count());
                for (const PageQueuedLoadEvent* at = &event; at != events.end(); ++at)
                    waiting.PushBack(*at);
                for (const PageQueuedLoadEvent& later : queue)
                    waiting.PushBack(later);
                // Of events A, B and C with B refused and D queued meanwhile, the queue becomes B,
                // C, D: the refused one is tried again and the order holds.
                queue = static_cast<core::Array<PageQueuedLoadEvent>&&>(waiting);
                return;
            }
        }
    }
}
