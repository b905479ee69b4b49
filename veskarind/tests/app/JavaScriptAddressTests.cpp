// "javascript:" addresses in a tab whose page has a script engine: a clicked link runs in the page
// (its string result becoming the document), and a typed address runs in the page with its result
// shown as the tab's message.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/tests/TestSupport.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include <gtest/gtest.h>

#include <string>

namespace veskarind::test
{
    namespace java_script_address_tests
    {
    using core::test::Std;

    namespace
    {
        constexpr uint8_t ScriptAddressNoModifiers[4] = {0, 0, 0, 0};

        // A tab showing the markup at https://a.example/page.html in a 200 by 100 view, with the
        // page's script engine.
        struct ScriptTab
        {
            explicit ScriptTab(const char* html)
            {
                core::Ptr<browser::scripting::ScriptEngine> engine = core::MakePtr<browser::scripting::ScriptEngine>();
                core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
                made->SetURL("https://a.example/page.html");
                made->SetScriptRunner(engine.Get());
                made->LoadHTML(html);
                page = made.Get();
                tab.history.Push("https://a.example/page.html");
                page->navigationHandler = &tab;
                tab.host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(made), worker, nullptr,
                                                   nullptr);
                tab.host->TakeScriptEngine(static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(engine));
                tab.host->Update(200, 100, 1);
                tab.host->Wait();
            }

            void Click(float x, float y)
            {
                tab.FinishInput(tab.host->PointerDown({x, y}, ScriptAddressNoModifiers, 1), ScriptAddressNoModifiers);
                tab.FinishInput(tab.host->PointerUp({x, y}, ScriptAddressNoModifiers), ScriptAddressNoModifiers);
            }

            std::string Body() const
            {
                const browser::dom::Element* body = page->document ? page->document->Body() : nullptr;
                return body != nullptr ? Std(body->TextContent().View()) : std::string("(no body)");
            }

            browser::graphics::PaintThread::Worker worker;
            Tab tab;
            browser::Page* page = nullptr;
        };
    }

    TEST(JavaScriptAddressTest, AClickedScriptLinkRunsInThePageAndItsStringBecomesTheDocument)
    {
        struct Case
        {
            const char* href;
            const char* body;
            // Whether the turn changed the page, so that the host records it again.
            bool changes;
        };
        const Case cases[] = {
            {"javascript:'<p>from the link</p>'", "from the link", true},
            {"javascript:void(document.body.firstChild.textContent = 'changed')", "changed", true},
            {"javascript:throw new Error('no')", "go", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.href);
            const std::string html = std::string("<body style='margin:0'><a href=\"") + c.href +
                                     "\" style='display:block;height:20px'>go</a>";
            ScriptTab f(html.c_str());
            f.Click(5, 5);
            // Nothing leaves the page: no load, no new tab; the script waits for the next turn.
            EXPECT_FALSE(f.tab.IsLoading());
            EXPECT_TRUE(f.tab.newTabRequests.IsEmpty());
            EXPECT_EQ("go", f.Body());
            EXPECT_EQ(c.changes, f.tab.host->RunPageWork());
            EXPECT_EQ(c.body, f.Body());
            EXPECT_EQ(1u, f.tab.history.Count());
        }
    }

    TEST(JavaScriptAddressTest, ATypedScriptAddressRunsInThePageAndShowsItsResult)
    {
        ScriptTab f("<body><p>typed</p>");
        f.tab.Navigate("  javascript:document.body.firstChild.textContent = 'ran';%206%20*%207 ", {});
        EXPECT_EQ("42", Std(f.tab.message));
        EXPECT_EQ("ran", f.Body());
        EXPECT_FALSE(f.tab.IsLoading());
        EXPECT_EQ(1u, f.tab.history.Count());

        // A typed address's string result is shown, not loaded.
        f.tab.Navigate("javascript:'<p>shown</p>'", {});
        EXPECT_EQ("<p>shown</p>", Std(f.tab.message));
        EXPECT_EQ("ran", f.Body());

        f.tab.Navigate("javascript:null.x", {});
        EXPECT_EQ(0u, Std(f.tab.message).rfind("Uncaught TypeError", 0)) << Std(f.tab.message);
    }
    }
}
