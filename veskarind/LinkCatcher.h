#pragma once

// veskarind::LinkCatcher: a navigation handler that only records what a page
// asked for: the last navigation (each request replaces the one before) and
// every download, in order. A load job's page records into the job's catcher
// while it loads; a tab forwards its page's requests to its own catcher and
// follows the recorded navigation on the main thread. Addresses with the
// "javascript" scheme are dropped: the page runs those itself. Recording
// throws nothing but core::OutOfMemory. One thread at a time.

#include "browser/page/NavigationHandler.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    struct PendingNavigation
    {
        // The address as the page gave it, not yet resolved.
        core::String url;
        // The asking page's document address.
        core::String referrer;
        // The asking page's referrer policy; 6 without a document.
        uint8_t referrerPolicy = 6;
        core::String target;
        // For a frame inside the page rather than for the tab.
        bool inFrame = false;
        // Replaces the current history entry instead of adding one.
        bool replace = false;
        bool reload = false;
        // A form submission's request.
        core::Optional<browser::ResourceRequest> request;
        // For a new window: the sandboxing flags its pages take.
        uint32_t sandboxFlags = 0;
    };

    struct CaughtDownload
    {
        core::String url;
        core::String fileName;
        bool hasData = false;
        core::Array<uint8_t> data;
        core::String dataType;
        // The document address of the page that asked.
        core::String pageAddress;
    };

    class LinkCatcher : public browser::NavigationHandler
    {
    public:
        void FollowLink(browser::Page& page, core::StringView address, core::StringView target) override;
        bool Download(browser::Page& page, const browser::DownloadRequest& request) override;
        void SubmitForm(browser::Page& page, const browser::ResourceRequest& request,
                        core::StringView target) override;
        void NavigatePage(browser::Page& page, core::StringView address, bool replace) override;
        void ReloadPage(browser::Page& page) override;

        // Forgets the pending navigation.
        void ClearPending() noexcept;

        bool hasPending = false;
        PendingNavigation pending;
        core::Array<CaughtDownload> downloads;
    };
}
