#pragma once

// browser::NavigationHandler: where a page sends the navigations it does not
// carry out itself: those of its top-level page and of new windows (links,
// form submissions, location changes, reloads, window opening and closing,
// downloads). Navigations of frames inside a page stay with the page. For a
// frame's request the handler of the top page is called with the frame's
// page. Implementations record or follow the request; nothing here throws
// except core::OutOfMemory from an implementation.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class Page;
    class ResourceRequest;

    // A link with a "download" attribute.
    struct DownloadRequest
    {
        core::String url;
        // The name the "download" attribute suggests; may be empty.
        core::String fileName;
        // Set when the page already holds the bytes to save.
        bool hasData = false;
        core::Array<uint8_t> data;
        core::String dataType;
    };

    // "open" on a window, or a link or form whose target names no frame.
    struct WindowRequest
    {
        core::String url;
        core::Optional<core::String> target;
        bool noopener = false;
        bool noreferrer = false;
        // Empty with noreferrer.
        core::String referrer;
        bool userActivated = false;
        // A script's "open" whose features ask for a popup.
        bool popup = false;
        // The sandboxing flags the new window's documents take (browser/page/Sandboxing.h).
        uint32_t sandboxFlags = 0;
    };

    class NavigationHandler
    {
    public:
        virtual ~NavigationHandler() = default;

        // A link, or a form submitted by another method than "post" (its data
        // already in the address), for the top-level page.
        virtual void FollowLink(Page& page, core::StringView address, core::StringView target) = 0;
        // A "download" link; true when the request was taken.
        virtual bool Download(Page& page, const DownloadRequest& request) = 0;
        // A form submitted by "post".
        virtual void SubmitForm(Page& page, const ResourceRequest& request, core::StringView target) = 0;
        // A script setting the top page's location.
        virtual void NavigatePage(Page& page, core::StringView address, bool replace) = 0;
        // A reload of the location, or a history move by 0.
        virtual void ReloadPage(Page& page) = 0;
        // The document's address changed without a load; nothing by default.
        virtual void AddressChanged(Page& page, core::StringView address);
        // The page's document moved to a same-document entry (a fragment navigation by a link or
        // a script, pushState, replaceState) that is already in place: its address changed, a new
        // entry made unless replace, and the page scrolled where the entry says. Nothing loads. By
        // default AddressChanged.
        virtual void SameDocumentEntry(Page& page, core::StringView address, bool replace);
        // A new window: without user activation, or for "about:blank",
        // nothing; otherwise a link to the address under the given target, or
        // "_blank" without one. The page made for the request when the
        // handler makes it at once, else null (the default).
        virtual Page* OpenWindow(Page& page, const WindowRequest& request);
        // A script's accepted "close" of a top-level page; nothing by default.
        virtual void ClosePage(Page& page);
    };
}
