/*
 * Defaults for the optional navigation calls: a same-document move is reported as an address
 * change, and a window request the user activated is followed as a link.
 */
#include "browser/page/NavigationHandler.h"

namespace browser
{
    void NavigationHandler::AddressChanged(Page&, core::StringView) {}

    void NavigationHandler::SameDocumentEntry(Page& page, core::StringView address, bool)
    {
        AddressChanged(page, address);
    }

    Page* NavigationHandler::OpenWindow(Page& page, const WindowRequest& request)
    {
        if (!request.userActivated || request.url.View() == core::StringView("about:blank"))
            return nullptr;
        FollowLink(page, request.url.View(), request.target ? request.target->View() : core::StringView("_blank"));
        // Null even after the link was followed, since FollowLink hands back no page.
        return nullptr;
    }

    void NavigationHandler::ClosePage(Page&) {}
}
