#pragma once

// The application's side of opening windows for tests: every window a page opens is made at once as
// another top page of the engine, at the address asked, with a document of its own (no server is
// asked for it), as a tab would be; the addresses top pages were sent to are recorded.

#include "browser/Page.h"
#include "browser/page/NavigationHandler.h"
#include "browser/scripting/engine/ScriptEngine.h"

#include <string>
#include <vector>

namespace scripting_tests
{
    class PageOpeningHandler : public browser::NavigationHandler
    {
    public:
        explicit PageOpeningHandler(browser::scripting::ScriptEngine& engine) : m_engine(engine) {}

        void FollowLink(browser::Page&, core::StringView address, core::StringView) override
        {
            followed.push_back(std::string(address.Begin(), address.End()));
        }
        bool Download(browser::Page&, const browser::DownloadRequest&) override { return false; }
        void SubmitForm(browser::Page&, const browser::ResourceRequest&, core::StringView) override {}
        void NavigatePage(browser::Page&, core::StringView address, bool) override
        {
            navigated.push_back(std::string(address.Begin(), address.End()));
        }
        void ReloadPage(browser::Page&) override {}
        browser::Page* OpenWindow(browser::Page&, const browser::WindowRequest& request) override
        {
            core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
            m_engine.otherPages.PushBack(made.Get());
            made->SetScriptRunner(&m_engine);
            made->SetURL(request.url.View());
            made->LoadHTML("<title>opened</title>");
            made->navigationHandler = this;
            opened.push_back(static_cast<core::Ptr<browser::Page>&&>(made));
            return opened.back().Get();
        }

        std::vector<core::Ptr<browser::Page>> opened;
        // The addresses top pages were sent to, by a script and by a link.
        std::vector<std::string> navigated;
        std::vector<std::string> followed;

    private:
        browser::scripting::ScriptEngine& m_engine;
    };
}
