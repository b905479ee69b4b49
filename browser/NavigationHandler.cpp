/*
 * Default behaviour for a page's navigation events: address changes and close requests are
 * ignored, and a window request is turned into a followed link.
 */
#include "browser/NavigationHandler.h"

namespace browser
{
    void NavigationHandler::AddressChanged(Page&, core::StringView) {}

    void NavigationHandler::OpenWindow(Page& page, const WindowRequest& request)
    {
        // Without a user activation nothing opens.
        if (!request.userActivated || request.url.View() == core::StringView("about:blank"))
            return;
        FollowLink(page, request.url.View(), request.target ? request.target->View() : core::StringView("_blank"));
    }

    void NavigationHandler::CloseWindow(Page&) {}
}
