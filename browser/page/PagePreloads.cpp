// Warming the loader ahead of the parser: the preload scan of a new document (prefetches, and
// speculative loads for the parse-ahead), prefetch hints, and the preloads that "preload" and
// "modulepreload" links ask for, each remembered per URL with a load or error event for the link.

#include "browser/Page.h"

#include "browser/page/FramePolicies.h"
#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/css/ImageSource.h"
#include "browser/css/MediaQuery.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        bool IsPreloadTrimByte(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // The result is a view into the caller's bytes, not a copy, so it lives only as long as
        // they do. For " a.css\n" the first loop drops the space and the second the newline,
        // leaving "a.css".
        core::StringView TrimPreloadText(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsPreloadTrimByte(*begin))
                ++begin;
            // The end stops at the already advanced begin, so text made only of trimmed bytes
            // gives an empty view instead of running past its start.
            while (end != begin && IsPreloadTrimByte(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Names are compared exactly and the first match wins. On false, value is left as it was,
        // so callers that ignore the result must pass in an empty view.
        bool PreloadAttribute(const dom::Element* element, core::StringView name, core::StringView& value) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                {
                    value = attribute.value.View();
                    return true;
                }
            return false;
        }

        // Only presence counts: an attribute written without a value still gives true.
        bool HasPreloadAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            core::StringView ignored;
            return PreloadAttribute(element, name, ignored);
        }

        // "data:" and "blob:" addresses carry their own bodies: nothing to fetch ahead.
        bool IsLocalBodyURL(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "data:") ||
                   fetchtext::StartsWithIgnoringAsciiCase(url, "blob:");
        }

        // The "as" values the scan fetches ahead; fonts and the rest wait for the sheet walk.
        bool IsScannedPreload(const dom::Element* link) noexcept
        {
            if (HasRelToken(link, "modulepreload"))
                return true;
            if (!HasRelToken(link, "preload"))
                return false;
            // Without an "as" attribute this view stays empty, matches none of the three names
            // below, and the link is not scanned.
            core::StringView as;
            PreloadAttribute(link, "as", as);
            as = TrimPreloadText(as);
            return fetchtext::EqualsIgnoringAsciiCase(as, "style") || fetchtext::EqualsIgnoringAsciiCase(as, "script") ||
                   fetchtext::EqualsIgnoringAsciiCase(as, "image");
        }

        // What a preload's completion needs: the page (through its handle, so a completion after
        // the page is gone does nothing) and the URL text that keys the entry.
        struct PagePreloadCompletion : core::detail::CountedRecord
        {
            // The completion owns a copy of the address, since the caller's view may be gone by
            // the time the load ends. startTicks is read just before the load starts and feeds the
            // timing report.
            core::RCPtr<PageHandle> handle;
            core::String url;
            int64_t startTicks = 0;
        };

        // Both texts are copied into the record, so it does not depend on the document's
        // attributes afterwards. The finished record is moved into the array, which then owns it.
        void AddSpeculativeLoad(core::Array<core::Ptr<PageSpeculativeLoad>>& loads, core::StringView url, bool script,
                                core::StringView charset)
        {
            core::Ptr<PageSpeculativeLoad> made = core::MakePtr<PageSpeculativeLoad>();
            made->url = core::String(url);
            made->script = script ? 1 : 0;
            made->charset = core::String(charset);
            loads.PushBack(static_cast<core::Ptr<PageSpeculativeLoad>&&>(made));
        }
    }

    // Trims and filters by itself, so the scan can hand over raw attribute values. Empty text,
    // local bodies and a missing loader all end here without a request.
    void Page::Prefetch(core::StringView address)
    {
        const core::StringView trimmed = TrimPreloadText(address);
        if (trimmed.IsEmpty() || IsLocalBodyURL(trimmed))
            return;
        if (loader != nullptr)
            loader->Prefetch(trimmed);
    }

    void Page::ScanForPreloads()
    {
        WaitForParseJobs();
        if (!document || loader == nullptr)
            return;
        // Taken from the top page, so frames share its pool. When it is null the scan still
        // prefetches but records no speculative loads.
        ParseThreads* pool = TopPage()->parsePool;
        // The picture environment is computed once, at the first image: a frame's size asks its
        // parent for style, which a document without images need not pay for.
        css::MediaEnvironment environment;
        bool environmentKnown = false;
        const core::StringView documentCharset = documentEncoding.View();

        // Tree order with an explicit stack; shadow trees are not entered.
        core::Array<dom::Node*> stack;
        // Pushed last to first, because the stack pops from its end: for children A, B, C the
        // pushes are C, B, A, and A is visited first.
        for (uint64_t i = document->children.Count(); i > 0; --i)
            stack.PushBack(document->children[i - 1].Get());
        while (!stack.IsEmpty())
        {
            dom::Node* node = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            // Children go on the stack before any check on the node itself, so each "continue"
            // below skips one node and never its subtree. Moving this further down would lose HTML
            // elements nested in elements of other namespaces.
            for (uint64_t i = node->children.Count(); i > 0; --i)
                stack.PushBack(node->children[i - 1].Get());
            if (node->nodeType != dom::ElementNodeType)
                continue;
            const auto* element = static_cast<const dom::Element*>(node);
            if (element->namespaceId != dom::HTMLNamespace)
                continue;
            const core::StringView name = element->localName.View();
            core::StringView value;
            if (name.Equals("img"))
            {
                // The attribute's value does not matter here; its presence alone leaves the image
                // out of the scan.
                if (HasPreloadAttribute(element, "crossorigin"))
                    continue;
                if (!environmentKnown)
                {
                    const core::Vector2<float> size = FrameContentSize();
                    PictureEnvironment(size.x, size.y, environment.width, environment.height,
                                       environment.devicePixelRatio);
                    // Sources are chosen at density 1: the scan only warms the cache.
                    environment.devicePixelRatio = 1.0f;
                    environmentKnown = true;
                }
                ImageChoice choice;
                if (SelectImageSource(element, environment, choice))
                    Prefetch(choice.url.View());
            }
            else if (name.Equals("link") && PreloadAttribute(element, "href", value))
            {
                // The media list is matched without an environment, so a stylesheet link does not
                // make the scan compute the frame's size. ProcessPreloadLink, in contrast, does
                // build one.
                const bool sheet = IsActiveStyleSheetLink(element) && HasStyleSheetType(element) &&
                                   css::MediaQueryList::Parse(element->GetAttribute("media")).Matches(nullptr);
                if (sheet || IsScannedPreload(element))
                    Prefetch(value);
                // Prefetch keeps its trimming and filtering to itself, so both are repeated here:
                // AddSpeculativeLoad stores exactly the text it is given.
                const core::StringView href = TrimPreloadText(value);
                if (sheet && pool != nullptr && !href.IsEmpty() && !IsLocalBodyURL(href))
                {
                    // The link's own charset comes first, and a blank one falls back to the
                    // document's encoding. Script loads below are recorded with an empty charset
                    // instead.
                    core::StringView charset = TrimPreloadText(element->GetAttribute("charset"));
                    if (charset.IsEmpty())
                        charset = documentCharset;
                    AddSpeculativeLoad(speculativeLoads, href, false, charset);
                }
            }
            else if (name.Equals("script") && PreloadAttribute(element, "src", value) &&
                     !HasPreloadAttribute(element, "nomodule") && IsRunnableScriptType(element))
            {
                Prefetch(value);
                const core::StringView src = TrimPreloadText(value);
                // Module scripts are prefetched above but get no speculative load; only classic
                // ones are recorded for the pool.
                const bool module =
                    fetchtext::EqualsIgnoringAsciiCase(TrimPreloadText(element->GetAttribute("type")), "module");
                if (pool != nullptr && !module && !src.IsEmpty() && !IsLocalBodyURL(src))
                    AddSpeculativeLoad(speculativeLoads, src, true, core::StringView());
            }
            else if (name.Equals("iframe"))
            {
                // The address is resolved only for the policy check, while Prefetch receives the
                // attribute text. A frame with srcdoc is skipped even if it also has a src.
                if (!HasPreloadAttribute(element, "srcdoc") && PreloadAttribute(element, "src", value) &&
                    ChildMayLoad(ResolveURL(TrimPreloadText(value)).View()))
                    Prefetch(value);
            }
            else if (name.Equals("object"))
            {
                if (PreloadAttribute(element, "data", value) && ChildMayLoad(ResolveURL(TrimPreloadText(value)).View()))
                    Prefetch(value);
            }
            else if (name.Equals("input"))
            {
                if (element->InputType().Equals("image") && PreloadAttribute(element, "src", value))
                    Prefetch(value);
            }
            else if (name.Equals("video"))
            {
                if (PreloadAttribute(element, "poster", value))
                    Prefetch(value);
            }
        }
    }

    // Keeps one entry per address, compared as exact text, so "a.js" and "./a.js" are separate
    // preloads. An existing entry is returned in whatever state it is in, which means a failed
    // preload is not tried again. The pointer is never null, but it points into preloads and must
    // not be kept across a later insertion.
    Page::Preload* Page::StartPreload(core::StringView address)
    {
        for (Preload& entry : preloads)
            if (entry.url.View().Equals(address))
                return &entry;
        Preload& added = preloads.PushBack(Preload());
        added.url = core::String(address);
        // The entry is found again by index at the end, which stays right even if the array grows
        // and moves its elements while the load is being started.
        const uint64_t index = preloads.Count() - 1;
        // Must be set before any branch below: a preload that finishes inside this call then
        // settles its entry without asking for a refresh, because ProcessPreloadLink reads the
        // result as soon as this returns.
        startingPreload = true;
        if (fetchtext::StartsWithIgnoringAsciiCase(address, "data:"))
        {
            // The decoded body is thrown away; only whether the URL parses decides between load
            // and error.
            core::Array<uint8_t> ignored;
            PreloadFinished(address, ParseDataURL(address, ignored, nullptr));
        }
        else if (fetchtext::StartsWithIgnoringAsciiCase(address, "blob:"))
        {
            // Blob URLs are read by the script engine, which owns the blob store, for this
            // document, whose origin must be the blob's.
            core::Array<uint8_t> bytes;
            core::String type;
            PreloadFinished(address, scriptRunner != nullptr && scriptRunner->ReadBlobURL(this, address, bytes, type));
        }
        else if (loader != nullptr)
        {
            core::RCPtr<PagePreloadCompletion> completion = core::MakeRCPtr<PagePreloadCompletion>();
            completion->handle = selfHandle;
            completion->url = core::String(address);
            completion->startTicks = static_cast<int64_t>(core::Clock::Now());
            // The lambda holds a counted reference to the completion, keeping its URL and page
            // handle alive until the loader drops the callback.
            loader->Preload(address, [completion](bool ok) {
                Page* page = completion->handle->page;
                if (page == nullptr)
                    return;
                // The loader tells only success or failure: the timing entry gets a bare status.
                ResourceResponse response;
                response.status = ok ? 200 : 0;
                // Reported before the entry is settled, so the timing is already in place when the
                // script runner hears of the change.
                page->ReportResourceTiming(completion->url.View(), "link", completion->startTicks, ok, &response);
                page->PreloadFinished(completion->url.View(), ok);
            });
        }
        else
            PreloadFinished(address, false);
        startingPreload = false;
        return &preloads[index];
    }

    // Only an entry that is still pending is settled, so a repeated call for the same address, or
    // one for an unknown address, changes nothing.
    void Page::PreloadFinished(core::StringView address, bool ok)
    {
        for (Preload& entry : preloads)
            if (entry.pending && entry.url.View().Equals(address))
            {
                entry.pending = false;
                entry.succeeded = ok;
                if (!startingPreload)
                {
                    // The next refresh walks the sheets again and gives the link its event.
                    sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending | kSourceStyles);
                    lastStyledDocument = nullptr;
                    if (scriptRunner != nullptr)
                        scriptRunner->DocumentChanged(*this);
                }
                return;
            }
    }

    // Handles one link during a sheet walk. A link met for the first time starts or joins a
    // preload; one already in previousPreloadLinks is carried over to preloadLinks without a
    // second start. For a slow "a.png", the first walk stores eventOwed as true, PreloadFinished
    // asks for a refresh, and the next walk queues the event and clears the flag.
    void Page::ProcessPreloadLink(dom::Element* element)
    {
        const core::StringView destination = PreloadDestination(element);
        const core::StringView href = TrimPreloadText(element->GetAttribute("href"));
        if (destination.Begin() == nullptr || destination.IsEmpty() || href.IsEmpty())
            return;
        if (!PreloadTypeMatches(element, destination))
            return;
        // Without a media attribute the link applies as it is, and the frame's size is not asked
        // for.
        core::StringView media;
        if (PreloadAttribute(element, "media", media))
        {
            const core::Vector2<float> size = FrameContentSize();
            css::MediaEnvironment environment;
            PictureEnvironment(size.x, size.y, environment.width, environment.height, environment.devicePixelRatio);
            if (!css::MediaQueryList::Parse(media).Matches(&environment))
                return;
        }
        // Both element and href must match, so a link whose href has changed counts as new and
        // gets an event for its new address.
        for (uint64_t i = 0; i < previousPreloadLinks.Count(); ++i)
            if (previousPreloadLinks[i].element == element && previousPreloadLinks[i].href.View().Equals(href))
            {
                // The record is moved out before its old slot is removed. The comparison further
                // down uses href, which views the element's attribute and not the moved record.
                PageFailedLink& kept = preloadLinks.PushBack(static_cast<PageFailedLink&&>(previousPreloadLinks[i]));
                previousPreloadLinks.RemoveAt(i);
                // A link met first while its preload ran gets its event once the preload is done.
                if (kept.eventOwed)
                    for (const Preload& entry : preloads)
                        if (entry.url.View().Equals(href) && !entry.pending)
                        {
                            // Clearing eventOwed along with queuing keeps later walks from sending
                            // the event again. Addresses are unique in preloads, so at most one
                            // entry matches.
                            queuedSheetEvents.PushBack(PageQueuedLoadEvent{element, entry.succeeded});
                            kept.eventOwed = false;
                        }
                return;
            }
        const Preload* entry = StartPreload(href);
        // A "data:" address, or one that another link has already finished, is settled by now and
        // its event is queued at once. Otherwise the event is owed and left to a later walk.
        const bool pending = entry->pending;
        if (!pending)
            queuedSheetEvents.PushBack(PageQueuedLoadEvent{element, entry->succeeded});
        PageFailedLink& added = preloadLinks.PushBack(PageFailedLink{element, core::String(href)});
        added.eventOwed = pending;
    }
}
