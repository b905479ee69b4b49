#include "browser/input/InputController.h"

#include "browser/Page.h"
#include "browser/scripting/canvas/CanvasBindings.h" // ---- canvas
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/style/SourceTracker.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // The rendering update after each turn and layout on demand when script reads geometry. The
    // page controller owns refreshing and laying out; the engine only decides when and in which
    // order. Observer delivery, font-set settling, "resize" and media-query "change" join
    // UpdateRendering as their owners land (observer registry, font sets, window lifecycle, media
    // query lists).

    void ScriptEngine::ForgetLaidOutPage(Page* page) noexcept
    {
        for (uint64_t i = 0; i < m_pagesLaidOut.Count(); ++i)
            if (m_pagesLaidOut[i] == page)
            {
                m_pagesLaidOut.RemoveAt(i);
                if (i < m_layoutStamps.Count())
                    m_layoutStamps.RemoveAt(i);
                return;
            }
    }

    bool ScriptEngine::IsLaidOutAndClean(Page* page) const noexcept
    {
        for (uint64_t i = 0; i < m_pagesLaidOut.Count(); ++i)
        {
            if (m_pagesLaidOut[i] != page)
                continue;
            if (i >= m_layoutStamps.Count() || !page->boxTree)
                return false;
            // Every change of the tree, its attributes, focus, hover and the top layer counts in the
            // document; style-sheet edits wait in the restyle tracker; a resize changes the viewport.
            const LayoutStamp& stamp = m_layoutStamps[i];
            const dom::Document* document = page->document.Get();
            return stamp.document == document && (document == nullptr || stamp.mutationCount == document->mutationCount) &&
                   stamp.viewportWidth == page->viewportWidth && stamp.viewportHeight == page->viewportHeight &&
                   !page->HasPendingStyleChanges() && (page->PendingChanges() & kSourceStyles) == 0;
        }
        return false;
    }

    bool ScriptEngine::UpdateRenderingOfFrame()
    {
        // A frame begins with the event loop's own update, not with those an input event or the
        // host asks for between frames, so that a target's "scroll" comes once a frame however many
        // events the frame takes; its tasks may be refused at the memory limit as the update's are.
        RunWithinMemory([this] { BeginScrollFrame(); });
        return UpdateRendering();
    }

    bool ScriptEngine::UpdateRendering(bool withHover)
    {
        // The events and records the update makes for a page at its memory limit may be refused:
        // then the pages are taken as updated, so that the view is drawn again.
        return RunWithinMemoryOr(true, [&]() -> bool {
            PublishOffscreenFrames(m_runtime.Get()); // ---- canvas: placeholders show their canvases' frames
            const bool updated = UpdatePages();
            // Observers measure the layout the pass made (also when it stopped at its page limit).
            if (updated)
                ScheduleObserverDelivery();

            // Hover state follows a change of layout, but never from inside script: a boundary event
            // fired in the middle of a script's entry would run listeners out of turn. The flag keeps
            // the request for the next update outside script.
            if (updated || geometryChanged)
            {
                geometryChanged = true;
                if (withHover && (!m_runtime || m_runtime->EntryDepth() == 0))
                {
                    geometryChanged = false;
                    core::Array<Page*> tops;
                    for (const core::Ptr<Window>& window : m_pageWindows)
                    {
                        Page* top = window->page;
                        if (top == nullptr)
                            continue;
                        while (top->parent != nullptr)
                            top = top->parent;
                        bool listed = false;
                        for (Page* seen : tops)
                            listed = listed || seen == top;
                        if (!listed)
                            tops.PushBack(top);
                    }
                    for (Page* top : tops)
                        if (top->inputController)
                            top->inputController->RefreshHover(false);
                }
            }
            // ---- page lifecycle: "resize" where a laid-out viewport changed size, never inside script
            if (m_runtime && m_runtime->EntryDepth() == 0 && !m_pageWindows.IsEmpty())
            {
                core::Array<Window*> windows;
                core::Array<uint64_t> ids;
                for (const core::Ptr<Window>& window : m_pageWindows)
                {
                    windows.PushBack(window.Get());
                    ids.PushBack(window->id);
                }
                // Listeners may close and open windows: each is found again before its turn, at its
                // old place first.
                for (uint64_t i = 0; i < windows.Count(); ++i)
                {
                    Window* found = nullptr;
                    if (i < m_pageWindows.Count() && m_pageWindows[i].Get() == windows[i])
                        found = windows[i];
                    else
                        for (const core::Ptr<Window>& window : m_pageWindows)
                            if (window.Get() == windows[i])
                                found = windows[i];
                    // A hidden document's resize and media-query steps wait until it is shown.
                    if (found != nullptr && found->id == ids[i] && found->page != nullptr && !IsHidden(*found))
                    {
                        FireResizeIfNeeded(*found);
                        // ---- view geometry: media-query "change" after "resize", when the window outlived it
                        for (const core::Ptr<Window>& window : m_pageWindows)
                            if (window.Get() == found && found->id == ids[i] && found->page != nullptr)
                            {
                                CheckMediaQueries(*found);
                                break;
                            }
                    }
                }
            }
            // ---- end of page lifecycle
            return updated;
        });
    }

    void ScriptEngine::UpdateLayout(Page* page)
    {
        if (page == nullptr)
            return;
        // Style and layout a script's query brings up to date are the engine's memory, not the
        // script's: a layout refused halfway by the script's limit would leave the boxes torn.
        const core::MemoryAccountScope engineMemory(nullptr);
        core::Array<Page*> chain;
        for (Page* link = page; link != nullptr; link = link->parent)
            chain.PushBack(link);
        for (uint64_t i = chain.Count(); i-- > 0;)
        {
            Page* current = chain[i];
            bool waiting = false;
            for (Page* listed : m_pagesToUpdate)
                waiting = waiting || listed == current;
            // Changes that reach the page without marking it (a resize, a change made natively)
            // count as well as a mark.
            const bool changed = current->HasPendingStyleChanges() || (current->PendingChanges() & kSourceStyles) != 0 ||
                                 current->viewportWidth != current->builtViewportWidth ||
                                 current->viewportHeight != current->builtViewportHeight;
            if (!waiting && current->boxTree && !changed)
                continue;
            // The memo of this turn serves only a page nothing changed in since it was laid out:
            // script may have changed the tree, an attribute or the focus in between.
            if (IsLaidOutAndClean(current))
                continue;
            ForgetLaidOutPage(current);
            if (current->document)
            {
                current->RefreshDocument();
                current->LayOutDocument();
                current->UpdateChildFrames(true);
            }
            // It stays waiting: the full update also matches new frames to their elements and
            // starts their loads, which layout on demand leaves out.
            m_pagesLaidOut.PushBack(current);
            LayoutStamp stamp;
            stamp.document = current->document.Get();
            stamp.mutationCount = current->document ? current->document->mutationCount : 0;
            stamp.viewportWidth = current->viewportWidth;
            stamp.viewportHeight = current->viewportHeight;
            m_layoutStamps.PushBack(stamp);
        }
    }

    Page* ScriptEngine::FramePageOfElement(dom::Element* element) const
    {
        // The page makes a frame's record on first use, so a frame script inserted has its page
        // before the next update matches the frames.
        if (Window* window = WindowOfDocument(element != nullptr ? dom::ConnectedDocument(element) : nullptr))
            return window->page->ChildFrameFor(element);
        return nullptr;
    }

    namespace
    {
        // The page waits for its update and its frame owners may have changed since its cached
        // list was made.
        bool FramesAreStale(const core::Array<Page*>& pagesToUpdate, const Page* page)
        {
            bool waiting = false;
            for (const Page* listed : pagesToUpdate)
                waiting = waiting || listed == page;
            return waiting && page->document &&
                   (!page->TracksDocument() || (page->PendingChanges() & (kSourceObjects | kSourceFrames)) != 0);
        }
    }

    uint64_t ScriptEngine::ChildFrameCount(const Window& window) const
    {
        Page* page = window.page;
        if (page == nullptr)
            return 0;
        if (!FramesAreStale(m_pagesToUpdate, page))
            return page->childFrames.Count();
        // The owners the document keeps as they join and leave it: no walk of the tree.
        return page->FrameOwnerCount();
    }

    Page* ScriptEngine::ChildFrameAt(const Window& window, uint64_t index) const
    {
        Page* page = window.page;
        if (page == nullptr)
            return nullptr;
        if (!FramesAreStale(m_pagesToUpdate, page))
            return index < page->childFrames.Count() ? page->childFrames[index].page : nullptr;
        // As contentWindow, the frame's page is made on first use.
        dom::Element* owner = page->FrameOwnerAt(index);
        return owner != nullptr ? page->ChildFrameFor(owner) : nullptr;
    }
}
