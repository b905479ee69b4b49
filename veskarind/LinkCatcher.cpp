/*
 * Records what a page asks for instead of carrying it out. Navigations share one pending slot,
 * where a later request replaces an earlier one, while downloads are appended to a list and all
 * kept. hasPending tells whether the slot counts, and ClearPending empties it without touching the
 * downloads. Links and forms take the same path through FollowLink; script navigations and reloads
 * fill the slot themselves.
 */
#include "veskarind/LinkCatcher.h"

#include "browser/Page.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"

namespace veskarind
{
    namespace
    {
        // A frame's link stays in the page for its own frame, and for "_parent"
        // only when that parent is itself a frame; every other target is the tab's.
        bool LinkCatcherTargetsFrame(const browser::Page& page, core::StringView target) noexcept
        {
            // A page without a parent is the tab's own document, so whatever the target, its links
            // are the tab's.
            if (page.parent == nullptr)
                return false;
            if (target.IsEmpty() || browser::fetchtext::EqualsIgnoringAsciiCase(target, "_self"))
                return true;
            // For a frame directly inside the top page, the parent has no parent, so "_parent"
            // means the tab; one level deeper it stays in the page.
            return browser::fetchtext::EqualsIgnoringAsciiCase(target, "_parent") && page.parent->parent != nullptr;
        }

        void LinkCatcherRecordFrom(PendingNavigation& record, browser::Page& page)
        {
            record.referrer = page.DocumentURL();
            record.referrerPolicy = page.ReferrerPolicy();
        }
    }

    void LinkCatcher::ClearPending() noexcept
    {
        hasPending = false;
        pending.url.Clear();
        pending.referrer.Clear();
        pending.referrerPolicy = 6;
        pending.target.Clear();
        pending.inFrame = false;
        pending.replace = false;
        pending.reload = false;
        pending.request.Reset();
        pending.sandboxFlags = 0;
    }

    void LinkCatcher::FollowLink(browser::Page& page, core::StringView address, core::StringView target)
    {
        // Returning before the slot is touched leaves an earlier pending navigation in force.
        if (browser::IsJavaScriptURL(address))
            return;
        PendingNavigation record;
        record.url = core::String(address);
        LinkCatcherRecordFrom(record, page);
        record.target = core::String(target);
        record.inFrame = LinkCatcherTargetsFrame(page, target);
        // The whole record is replaced, so no request or flag of an earlier navigation carries
        // over to this one.
        pending = static_cast<PendingNavigation&&>(record);
        hasPending = true;
    }

    bool LinkCatcher::Download(browser::Page& page, const browser::DownloadRequest& request)
    {
        CaughtDownload caught;
        caught.url = request.url;
        caught.fileName = request.fileName;
        caught.hasData = request.hasData;
        caught.data = request.data;
        caught.dataType = request.dataType;
        caught.pageAddress = page.DocumentURL();
        downloads.PushBack(static_cast<CaughtDownload&&>(caught));
        return true;
    }

    void LinkCatcher::SubmitForm(browser::Page& page, const browser::ResourceRequest& request,
                                 core::StringView target)
    {
        const bool hadPending = hasPending;
        // hasPending is lowered so that it shows afterwards whether FollowLink accepted the
        // address. If it refused a javascript: address, the old record is still intact and raising
        // the flag again restores it.
        hasPending = false;
        FollowLink(page, request.url.View(), target);
        if (hasPending)
            pending.request = request;
        else if (hadPending)
            hasPending = true;
    }

    void LinkCatcher::NavigatePage(browser::Page& page, core::StringView address, bool replace)
    {
        if (browser::IsJavaScriptURL(address))
            return;
        PendingNavigation record;
        record.url = core::String(address);
        LinkCatcherRecordFrom(record, page);
        // No target is involved here: a frame navigates itself, and a page without a parent
        // navigates the tab.
        record.inFrame = page.parent != nullptr;
        record.replace = replace;
        pending = static_cast<PendingNavigation&&>(record);
        hasPending = true;
    }

    void LinkCatcher::ReloadPage(browser::Page& page)
    {
        // A reload leaves the address and referrer unset, so whoever handles the record must check
        // the reload flag before using its url.
        PendingNavigation record;
        record.inFrame = page.parent != nullptr;
        record.reload = true;
        pending = static_cast<PendingNavigation&&>(record);
        hasPending = true;
    }
}
