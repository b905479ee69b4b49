// The Location object: components of the page's address, navigations it asks of the page (full,
// replacing, fragment with hashchange), its argument and address errors, and its own members.

#include "browser/tests/scripting/BindingFixture.h"

#include "browser/NavigationHandler.h"
#include "browser/Page.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scripting_tests::BindingFixture;

namespace
{
    // Stands in for the embedder and writes down what Location asks for. It carries nothing out,
    // so the page keeps its address after a recorded navigation, and the next case resolves
    // against the same base. Links, downloads and forms leave no trace in the record.
    class Navigations : public browser::NavigationHandler
    {
    public:
        void FollowLink(browser::Page&, core::StringView, core::StringView) override {}
        bool Download(browser::Page&, const browser::DownloadRequest&) override { return false; }
        void SubmitForm(browser::Page&, const browser::ResourceRequest&, core::StringView) override {}
        void NavigatePage(browser::Page&, core::StringView address, bool replace) override
        {
            calls.push_back((replace ? "replace " : "navigate ") + core::test::Std(address));
        }
        void ReloadPage(browser::Page&) override { calls.push_back("reload"); }

        std::vector<std::string> calls;
    };

    class LocationTest : public BindingFixture
    {
    protected:
        // The base SetUp has to come first because the page it prepares is used right after it.
        // The address is set before any script of the test runs.
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->SetURL("http://example.test/dir/page.html?q=1");
            page->navigationHandler = &navigations;
        }

        void TearDown() override
        {
            // The page holds a plain pointer to a member of this fixture, and members of a derived
            // class are destroyed before those of its base. Clearing the pointer before the base
            // tears down keeps the page from calling a handler that is gone.
            page->navigationHandler = nullptr;
            BindingFixture::TearDown();
        }

        // Joins the recorded calls with "; " in the order they came and then empties the record,
        // so each use reports only what happened since the one before.
        std::string Calls()
        {
            std::string all;
            for (const std::string& call : navigations.calls)
                all += (all.empty() ? "" : "; ") + call;
            navigations.calls.clear();
            return all;
        }

        Navigations navigations;
    };

    TEST_F(LocationTest, ComponentsOfTheDocumentAddress)
    {
        // The address uses the default port, so port adds nothing and host equals hostname:
        // "http:" + "example.test" + "example.test". valueOf is an own member that is not
        // enumerable, which is why the key list leaves it out.
        const struct
        {
            const char* expression;
            const char* value;
        } cases[] = {
            {"location.href", "http://example.test/dir/page.html?q=1"},
            {"location.origin", "http://example.test"},
            {"location.protocol + location.host + location.hostname + location.port", "http:example.testexample.test"},
            {"location.pathname + location.search + location.hash", "/dir/page.html?q=1"},
            {"String(location) + ' ' + location.toString()",
             "http://example.test/dir/page.html?q=1 http://example.test/dir/page.html?q=1"},
            {"location === document.location && location === window.location", "true"},
            {"Object.keys(location).join()", "href,origin,protocol,host,hostname,port,pathname,search,hash,assign,replace,"
                                             "reload,toString"},
            {"delete location.href", "false"},
            {"Object.getOwnPropertyDescriptor(location, 'valueOf').enumerable", "false"},
            {"location instanceof Location", "true"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.expression), c.value) << c.expression;
        // This comes last because it replaces the address that the cases above read.
        page->SetURL("");
        EXPECT_EQ(Run("location.href"), "about:blank");
    }

    TEST_F(LocationTest, ChangesNavigateThePage)
    {
        // Relative addresses resolve against /dir/page.html?q=1: 'x' replaces the last path
        // segment, '?r=2' keeps the path and replaces the query. The component setters change one
        // part and keep the rest, so pathname = '/p' still carries ?q=1. The search and protocol
        // setters accept their value without the "?" or the ":".
        const struct
        {
            const char* script;
            const char* calls;
        } cases[] = {
            {"location.href = 'other.html'", "navigate http://example.test/dir/other.html"},
            {"location = '/top'", "navigate http://example.test/top"},
            {"document.location = 'x'", "navigate http://example.test/dir/x"},
            {"location.assign('?r=2')", "navigate http://example.test/dir/page.html?r=2"},
            {"location.replace('https://else.test/')", "replace https://else.test/"},
            {"location.pathname = '/p'", "navigate http://example.test/p?q=1"},
            {"location.search = 'z=3'", "navigate http://example.test/dir/page.html?z=3"},
            {"location.host = 'another.test:81'", "navigate http://another.test:81/dir/page.html?q=1"},
            {"location.protocol = 'https'", "navigate https://example.test/dir/page.html?q=1"},
            // Only http and https are navigated to through the protocol.
            {"location.protocol = 'ftp'", ""},
            {"location.reload()", "reload"},
        };
        for (const auto& c : cases)
        {
            Evaluate(c.script);
            // Reading the record also empties it, so a case can't pass on the call of an earlier
            // one.
            EXPECT_EQ(Calls(), c.calls) << c.script;
        }
    }

    TEST_F(LocationTest, AFragmentChangesTheAddressAtOnceAndFiresHashChangeLater)
    {
        // The listener is added in the same script, before the fragment changes, so the event
        // can't be missed.
        Evaluate("globalThis.changes = []; addEventListener('hashchange', e => changes.push(e.oldURL + ' > ' + "
                 "e.newURL + ' ' + (e instanceof HashChangeEvent) + ' ' + e.isTrusted + ' ' + e.bubbles));"
                 "location.hash = '#a';");
        // No task has run yet, so the new address must come from the assignment itself and not
        // from the navigation handler, which only records.
        EXPECT_EQ(Run("location.href"), "http://example.test/dir/page.html?q=1#a");
        EXPECT_EQ(Calls(), "navigate http://example.test/dir/page.html?q=1#a");
        // The event is still waiting here. It may reach the page only once the tasks run, after
        // the script that changed the fragment has ended.
        EXPECT_EQ(Run("changes.length"), "0");
        engine.RunDueTasks();
        EXPECT_EQ(Run("changes.join('|')"),
                  "http://example.test/dir/page.html?q=1 > http://example.test/dir/page.html?q=1#a true true false");
        // The same fragment again: nothing happens.
        Evaluate("location.hash = 'a'");
        // The tasks are run before the checks, so an event wrongly queued for the unchanged
        // fragment would show in the count.
        engine.RunDueTasks();
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(Run("changes.length"), "1");
        // Another fragment of the same document, then another document with a fragment.
        Evaluate("location.href = '#b'");
        EXPECT_EQ(Run("location.hash"), "#b");
        // The path differs, so this is a navigation to another document and not a fragment change.
        // It is recorded, but it adds no hashchange.
        Evaluate("location.href = '/other#b'");
        engine.RunDueTasks();
        EXPECT_EQ(Calls(), "navigate http://example.test/dir/page.html?q=1#b; navigate http://example.test/other#b");
        // Two events in all, one for #a and one for #b.
        EXPECT_EQ(Run("changes.length"), "2");
    }

    TEST_F(LocationTest, Errors)
    {
        // assign.call({}, 'x') passes an argument, so what is refused can only be the receiver.
        // The address errors name the member used: the href setter reports 'href' and the method
        // 'assign'.
        const struct
        {
            const char* script;
            const char* thrown;
        } cases[] = {
            {"location.assign()",
             "TypeError: Failed to execute 'assign' on 'Location': 1 argument required, but only 0 present."},
            {"location.replace()",
             "TypeError: Failed to execute 'replace' on 'Location': 1 argument required, but only 0 present."},
            {"location.assign.call({}, 'x')", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(location, 'href').get.call({})", "TypeError: Illegal invocation"},
            {"location.href = 'http://['", "SyntaxError: Failed to execute 'href' on 'Location': 'http://[' is not a "
                                           "valid URL."},
            {"location.assign('http://[')", "SyntaxError: Failed to execute 'assign' on 'Location': 'http://[' is not a "
                                            "valid URL."},
            {"location.protocol = '1'", "SyntaxError: Failed to set the 'protocol' property on 'Location': '1' is an "
                                        "invalid protocol."},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
        // Each of these calls must fail before it reaches the handler, so no navigation is
        // recorded.
        EXPECT_EQ(Calls(), "");
        // A DOMException named SyntaxError and the language's own SyntaxError give the same text,
        // so the table above can't tell them apart. The class and the legacy code 12 can.
        EXPECT_EQ(Run("try { location.href = 'http://['; } catch (e) { e instanceof DOMException && e.code }"), "12");
    }
}
