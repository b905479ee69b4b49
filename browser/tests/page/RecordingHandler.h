#pragma once

// A navigation handler for the page tests: every call the page makes, as one line, in order.
// OpenWindow keeps its inherited behaviour (a link under the window's name, when activated);
// downloads are accepted or declined as the test says.

#include "browser/page/NavigationHandler.h"
#include "browser/net/ResourceLoader.h"
#include "core/tests/TestSupport.h"

#include <string>
#include <vector>

namespace browser::tests
{
    class RecordingHandler : public browser::NavigationHandler
    {
    public:
        void FollowLink(browser::Page&, core::StringView address, core::StringView target) override
        {
            calls.push_back("link " + core::test::Std(address) + " [" + core::test::Std(target) + "]");
        }
        bool Download(browser::Page&, const browser::DownloadRequest& request) override
        {
            std::string line = "download " + core::test::Std(request.url) + " as " +
                               core::test::Std(request.fileName);
            if (request.hasData)
                line += " (" + core::test::Std(request.dataType) + ") " +
                        std::string(request.data.begin(), request.data.end());
            calls.push_back(line);
            return acceptDownloads;
        }
        void SubmitForm(browser::Page&, const browser::ResourceRequest& request, core::StringView target) override
        {
            std::string type;
            for (const core::StringPair& header : request.headers)
                if (core::test::Std(header.first) == "Content-Type")
                    type = core::test::Std(header.second);
            calls.push_back(core::test::Std(request.method) + " " + core::test::Std(request.url) + " [" +
                            core::test::Std(target) + "] " + type + " " +
                            std::string(request.body.begin(), request.body.end()));
        }
        void NavigatePage(browser::Page&, core::StringView, bool) override { calls.push_back("navigate"); }
        void ReloadPage(browser::Page&) override { calls.push_back("reload"); }
        browser::Page* OpenWindow(browser::Page& page, const browser::WindowRequest& request) override
        {
            calls.push_back(std::string("window ") + (request.userActivated ? "activated" : "not activated"));
            lastWindow = request;
            return NavigationHandler::OpenWindow(page, request);
        }

        std::vector<std::string> calls;
        bool acceptDownloads = true;
        browser::WindowRequest lastWindow;
    };
}
