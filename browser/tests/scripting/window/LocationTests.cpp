// The Location object: components of the page's address, navigations it asks of the page (full,
// replacing, fragment with hashchange), its argument and address errors, and its own members. The
// History object: same-document entries, traversals in tasks with popstate and hashchange, and the
// origin, cloning and size checks of pushState and replaceState.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/FramePageFixture.h"

#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace location_tests
{
using scripting_tests::BindingFixture;

namespace
{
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
        void AddressChanged(browser::Page&, core::StringView address) override
        {
            calls.push_back("address " + core::test::Std(address));
        }

        std::vector<std::string> calls;
    };

    class LocationTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            page->SetURL("http://example.test/dir/page.html?q=1");
            page->navigationHandler = &navigations;
        }

        void TearDown() override
        {
            page->navigationHandler = nullptr;
            BindingFixture::TearDown();
        }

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
        page->SetURL("");
        EXPECT_EQ(Run("location.href"), "about:blank");
    }

    // document.location is unforgeable: an own accessor of every document, not configurable, whose
    // getter and setter are the same two functions for every document of the window.
    TEST_F(LocationTest, DocumentLocationIsAnOwnUnforgeableAccessorOfEveryDocument)
    {
        Evaluate("globalThis.own = d => Object.getOwnPropertyDescriptor(d, 'location');"
                 "globalThis.other = document.implementation.createHTMLDocument('');");
        const struct
        {
            const char* expression;
            const char* value;
        } cases[] = {
            {"Object.getOwnPropertyDescriptor(Document.prototype, 'location') === undefined", "true"},
            {"typeof own(document).get + ' ' + typeof own(document).set", "function function"},
            {"own(document).enumerable + ' ' + own(document).configurable", "true false"},
            {"own(document).get === own(other).get && own(document).set === own(new Document()).set", "true"},
            {"own(document).get.name + ',' + own(document).set.name + ',' + own(document).set.length",
             "get location,set location,1"},
            {"own(document.implementation.createDocument(null, 'x')) !== undefined", "true"},
            {"other.location === null && own(document).get.call(document) === location", "true"},
            {"delete document.location", "false"},
            {"try { own(document).get.call({}); 'no error' } catch (e) { e.constructor.name }", "TypeError"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.expression), c.value) << c.expression;
    }

    TEST_F(LocationTest, ChangesNavigateThePage)
    {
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
            EXPECT_EQ(Calls(), c.calls) << c.script;
        }
    }

    TEST_F(LocationTest, AFragmentChangesTheAddressAtOnceAndFiresHashChangeLater)
    {
        Evaluate("globalThis.changes = []; addEventListener('hashchange', e => changes.push(e.oldURL + ' > ' + "
                 "e.newURL + ' ' + (e instanceof HashChangeEvent) + ' ' + e.isTrusted + ' ' + e.bubbles));"
                 "location.hash = '#a';");
        EXPECT_EQ(Run("location.href"), "http://example.test/dir/page.html?q=1#a");
        EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#a");
        EXPECT_EQ(Run("changes.length"), "0");
        engine.RunDueTasks();
        EXPECT_EQ(Run("changes.join('|')"),
                  "http://example.test/dir/page.html?q=1 > http://example.test/dir/page.html?q=1#a true true false");
        // The same fragment again: nothing happens.
        Evaluate("location.hash = 'a'");
        engine.RunDueTasks();
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(Run("changes.length"), "1");
        // Another fragment of the same document, then another document with a fragment.
        Evaluate("location.href = '#b'");
        EXPECT_EQ(Run("location.hash"), "#b");
        Evaluate("location.href = '/other#b'");
        engine.RunDueTasks();
        EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#b; navigate http://example.test/other#b");
        EXPECT_EQ(Run("changes.length"), "2");
    }

    // A fragment navigation is done before the script goes on: a pushState in the same task moves
    // on from it, nothing asks for a load, and the entries are those of the two moves.
    TEST_F(LocationTest, AFragmentThenAPushStateInOneTaskStayInTheDocument)
    {
        const struct
        {
            const char* fragment;
        } cases[] = {{"location.assign('#a')"}, {"location.hash = 'a'"}, {"location.href = '#a'"}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.fragment);
            page->SetURL("http://example.test/dir/page.html?q=1");
            // An entry of its own, so that no entry comes after it.
            Evaluate("history.pushState(null, '', location.href);"
                     "globalThis.changes = []; onhashchange = e => changes.push(e.newURL);"
                     "globalThis.before = history.length;");
            Calls();
            Evaluate((std::string(c.fragment) + "; history.pushState(null, '', '/pushed')").c_str());
            EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#a; address http://example.test/pushed");
            EXPECT_EQ(Run("[history.length - before, location.href, history.state].join()"),
                      "2,http://example.test/pushed,");
            engine.RunDueTasks();
            EXPECT_EQ(Run("changes.join()"), "http://example.test/dir/page.html?q=1#a");
            // Back is the fragment's entry, with no load either.
            Evaluate("history.back()");
            engine.RunDueTasks();
            EXPECT_EQ(Run("location.href"), "http://example.test/dir/page.html?q=1#a");
            EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#a");
        }

        // The fragment the document already has: its entry stays the one entry, nothing loads and
        // no hashchange comes.
        Evaluate("location.hash = 'c'; globalThis.before = history.length; changes = [];");
        engine.RunDueTasks();
        Calls();
        Evaluate("changes = []; location.assign('#c')");
        engine.RunDueTasks();
        EXPECT_EQ(Run("[history.length - before, location.hash, changes.length].join()"), "0,#c,0");
        EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#c");
    }

    TEST_F(LocationTest, Errors)
    {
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
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(Run("try { location.href = 'http://['; } catch (e) { e instanceof DOMException && e.code }"), "12");
    }

    using HistoryTest = LocationTest;

    TEST_F(HistoryTest, AFreshDocumentHasOneEntry)
    {
        EXPECT_EQ(Run("[history.length, history.state, history.scrollRestoration].join()"), "1,,auto");
        Evaluate("globalThis.events = []; addEventListener('popstate', () => events.push('popstate')); history.back();");
        engine.RunDueTasks();
        EXPECT_EQ(Run("events.length"), "0");
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(Run("history.scrollRestoration = 'smooth'; history.scrollRestoration"), "auto");
        EXPECT_EQ(Run("history.scrollRestoration = 'manual'; history.scrollRestoration"), "manual");
    }

    TEST_F(HistoryTest, PushStateAndTraversals)
    {
        Evaluate("globalThis.events = [];"
                 "addEventListener('popstate', e => events.push('popstate ' + JSON.stringify(e.state)));"
                 "addEventListener('hashchange', e => events.push('hashchange ' + e.newURL));"
                 "globalThis.state = {n: 1}; history.pushState(state, '', '#x'); state.n = 2;");
        EXPECT_EQ(Run("[history.length, history.state.n, location.href].join()"),
                  "2,1,http://example.test/dir/page.html?q=1#x");
        EXPECT_EQ(Run("history.state === history.state"), "true");
        EXPECT_EQ(Calls(), "address http://example.test/dir/page.html?q=1#x");
        Evaluate("history.back()");
        EXPECT_EQ(Run("location.hash"), "#x");
        engine.RunDueTasks();
        EXPECT_EQ(Run("events.join('|')"), "popstate null|hashchange http://example.test/dir/page.html?q=1");
        EXPECT_EQ(Run("[history.length, location.href].join()"), "2,http://example.test/dir/page.html?q=1");
        Evaluate("history.forward()");
        engine.RunDueTasks();
        EXPECT_EQ(Run("history.state.n"), "1");
        // A push from an earlier entry drops the later ones.
        Evaluate("history.pushState(3, '', '/p3'); history.back();");
        engine.RunDueTasks();
        Evaluate("history.pushState(4, '', '/p4');");
        EXPECT_EQ(Run("[history.length, history.state, location.pathname].join()"), "3,4,/p4");
        // go(1.9) moves by one, go(4294967295) back by one; go() and go(0) reload.
        Evaluate("history.go(4294967295)");
        engine.RunDueTasks();
        EXPECT_EQ(Run("history.state.n"), "1");
        Evaluate("history.go(1.9)");
        engine.RunDueTasks();
        EXPECT_EQ(Run("history.state"), "4");
        Calls();
        Evaluate("history.go(); history.go(0);");
        EXPECT_EQ(Calls(), "reload; reload");
    }

    // A traversal puts the viewport back where the entry was left, wherever a fragment or a
    // script moved it since, after popstate: its listener still reads the place the traversal
    // started from. With manual restoration nothing scrolls, to a fragment or not.
    TEST_F(HistoryTest, ATraversalRestoresWhereTheEntryWasLeft)
    {
        Load("<!DOCTYPE html><body style='margin:0'><div style='height:20000px'></div><p id=far style='margin:0'>far</p>"
             "<div style='height:20000px'></div>");
        const auto scrollY = [&]() { return Run("String(scrollY)"); };
        const auto seen = [&]() { return Run("seen.splice(0).join()"); };
        Evaluate("globalThis.seen = []; onpopstate = () => seen.push(scrollY);");
        Evaluate("scrollTo(0, 5000); location.hash = 'far';");
        EXPECT_EQ(scrollY(), "20000");
        seen();
        Evaluate("scrollBy(0, 300)"); // the fragment's entry is left at 20300
        Evaluate("history.back()");
        engine.RunDueTasks();
        EXPECT_EQ(Run("location.hash"), "");
        EXPECT_EQ(scrollY(), "5000");
        EXPECT_EQ(seen(), "20300");
        Evaluate("history.forward()");
        engine.RunDueTasks();
        EXPECT_EQ(scrollY(), "20300");
        EXPECT_EQ(seen(), "5000");
        // A pushed entry keeps its place the same way.
        Evaluate("scrollTo(0, 100); history.pushState(null, '', '#pushed'); scrollTo(0, 9000); history.back()");
        engine.RunDueTasks();
        EXPECT_EQ(scrollY(), "100");
        EXPECT_EQ(seen(), "9000");
        // Manual: the page restores its place itself, and a traversal to the fragment's entry
        // does not go to the fragment either.
        Evaluate("history.scrollRestoration = 'manual'; history.forward()");
        engine.RunDueTasks();
        EXPECT_EQ(scrollY(), "100");
        Evaluate("scrollTo(0, 700); history.back()");
        engine.RunDueTasks();
        EXPECT_EQ(Run("location.hash"), "#far");
        EXPECT_EQ(scrollY(), "700");
        EXPECT_EQ(seen(), "100,700");
    }

    // Moves queued in one task each count from where the one before went, when they run.
    TEST_F(HistoryTest, QueuedMovesCountFromWhereTheEarlierOnesWent)
    {
        Evaluate("location.hash = 'foo'; location.hash = 'bar'; location.hash = 'baz';"
                 "globalThis.changes = 0; onhashchange = () => ++changes;");
        engine.RunDueTasks();
        Evaluate("changes = 0");
        const struct
        {
            const char* moves;
            const char* hash;
            const char* changes;
        } cases[] = {
            {"history.go(-2); history.go(-1)", "", "2"},
            {"history.forward(); history.forward()", "#bar", "2"},
            // Past either end from where it starts: nothing moves.
            {"history.go(-3); history.go(2)", "#bar", "0"},
            {"history.go(1); history.go(-3)", "", "2"},
        };
        std::string shown = "#baz";
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.moves);
            Evaluate(c.moves);
            // Nothing moves before the tasks run.
            EXPECT_EQ(Run("location.hash"), shown);
            engine.RunDueTasks();
            EXPECT_EQ(Run("location.hash + ' ' + changes"), std::string(c.hash) + " " + c.changes);
            Evaluate("changes = 0");
            shown = c.hash;
        }
        EXPECT_EQ(Run("history.length"), "4");
    }

    TEST_F(HistoryTest, PushStateChecksComeFirst)
    {
        const struct
        {
            const char* script;
            const char* thrown;
        } cases[] = {
            {"history.pushState(1)",
             "TypeError: Failed to execute 'pushState' on 'History': 2 arguments required, but only 1 present."},
            {"history.replaceState(1, '', 'https://other.test/')",
             "SecurityError: Failed to execute 'replaceState' on 'History': A history state object with URL "
             "'https://other.test/' cannot be created in a document with origin 'http://example.test'."},
            {"history.pushState(1, '', 'http://[')",
             "SecurityError: Failed to execute 'pushState' on 'History': A history state object with URL 'http://[' "
             "cannot be created in a document with origin 'http://example.test'."},
            {"history.pushState({f() {}}, '')", "DataCloneError: A function could not be cloned."},
            {"history.pushState(Symbol(), '')", "DataCloneError: A symbol could not be cloned."},
            {"history.pushState.call({}, 1, '')", "TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.thrown) << c.script;
        EXPECT_EQ(Run("[history.length, history.state, location.href].join()"),
                  "1,,http://example.test/dir/page.html?q=1");
        EXPECT_EQ(Calls(), "");
        // Documents at other than HTTP(S) addresses may change only their fragment.
        const struct
        {
            const char* document;
            const char* target;
            bool allowed;
        } rewrites[] = {
            {"data:text/html,a", "data:text/html,a#f", true},
            {"data:text/html,a", "data:text/html,a?q", false},
            {"about:blank", "about:srcdoc", false},
            {"about:blank", "about:blank#top", true},
            {"file:///c:/a.html", "file:///c:/b.html", false},
            {"file:///c:/a.html", "file:///c:/a.html?q", false},
            {"file:///c:/a.html", "file:///c:/a.html#f", true},
        };
        for (const auto& r : rewrites)
        {
            page->SetURL(r.document);
            const std::string script = std::string("history.replaceState(1, '', '") + r.target + "')";
            const std::string thrown = Thrown(script.c_str());
            EXPECT_EQ(thrown.rfind("SecurityError:", 0) == 0, !r.allowed) << r.document << " to " << r.target << ": " << thrown;
        }
        // A document whose own address does not parse takes no address at all.
        page->SetURL("not a url");
        EXPECT_EQ(Thrown("history.replaceState(1, '', 'http://example.test/')"),
                  "SecurityError: Failed to execute 'replaceState' on 'History': A history state object with URL "
                  "'http://example.test/' cannot be created in a document with origin 'null'.");
    }

    TEST_F(HistoryTest, EntriesAndStatesAreBounded)
    {
        Evaluate("for (let i = 0; i < 150; ++i) history.pushState(i, '', '?' + i);");
        EXPECT_EQ(Run("[history.length, history.state].join()"), "100,149");
        Evaluate("history.go(-99)");
        engine.RunDueTasks();
        EXPECT_EQ(Run("[history.state, location.search].join()"), "50,?50");
        EXPECT_EQ(Thrown("history.replaceState('x'.repeat(17 << 20), '')").substr(0, 40),
                  "DataCloneError: The history state is too");
        EXPECT_EQ(Run("history.state"), "50");
    }


    // A frame's document, srcdoc or fetched, scrolls itself to the fragment its location moves to:
    // an id, else an "a" element of that name; "top" or an empty fragment without a target goes
    // back to the top, and an unknown name leaves the scroll alone.
    class FrameFragmentTest : public scripting_tests::FramePageFixture
    {
    protected:
        std::string InFrame(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(frame), core::StringView(source),
                                    core::StringView("test"));
            const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
            return std::string(completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }
    };

    TEST_F(FrameFragmentTest, AFrameScrollsToItsNewFragment)
    {
        for (const char* address : {"about:srcdoc", "http://a.test/frame.html"})
        {
            SCOPED_TRACE(address);
            LoadFrame("<iframe style='width: 300px; height: 150px; border: 0'></iframe>",
                      "<body style='margin: 0'><div style='height: 3000px'></div><p id=x style='margin: 0; height: 20px'>x</p>"
                      "<div style='height: 1000px'></div><a name=n>n</a><div style='height: 3000px'></div>");
            frame->url = core::String(address);
            const struct
            {
                const char* script;
                const char* scrollY;
            } cases[] = {
                {"location.hash = 'x'", "3000"},
                {"location.hash = 'top'", "0"},
                {"location.hash = 'n'", "4020"},
                {"location.hash = 'nowhere'", "4020"},
                {"location.hash = 'x'", "3000"},
                {"location.hash = ''", "0"},
            };
            for (const auto& c : cases)
            {
                InFrame(c.script);
                EXPECT_EQ(InFrame("String(scrollY)"), c.scrollY) << c.script;
                EXPECT_EQ(InFrame("location.href.split('#')[0]"), address) << c.script;
            }
        }
    }

    // The top page's handler hears of the top document's own same-document entries only: a frame's
    // pushState, replaceState or fragment is the frame's business and never the tab's address.
    TEST_F(FrameFragmentTest, AFramesSameDocumentEntriesAreNotTheTopPagesAddress)
    {
        LoadFrame("<iframe></iframe>", "<p>frame</p>");
        Navigations navigations;
        top.navigationHandler = &navigations;
        const struct
        {
            const char* script;
            const char* frameAddress;
        } cases[] = {{"history.pushState(null, '', 'pushed.html')", "http://a.test/pushed.html"},
                     {"history.replaceState(null, '', 'replaced.html')", "http://a.test/replaced.html"},
                     {"location.hash = 'x'", "http://a.test/replaced.html#x"}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.script);
            InFrame(c.script);
            EXPECT_EQ(InFrame("location.href"), c.frameAddress);
            EXPECT_EQ(navigations.calls, std::vector<std::string>());
        }
        Run("history.pushState(null, '', 'top-pushed.html')");
        EXPECT_EQ(navigations.calls, std::vector<std::string>{"address http://a.test/top-pushed.html"});
        top.navigationHandler = nullptr;
    }

    // Every way a frame's document reaches a fragment scrolls it there: its load with a fragment
    // URL, a link to the fragment (which also fires hashchange) and a traversal to an entry with
    // the fragment, each followed by a scroll event in a task.
    constexpr const char* kTallFrame =
        "<body style='margin: 0'><div style='height: 3000px'></div><p id=x style='margin: 0; height: 20px'>x</p>"
        "<a id=link href='#x'>to x</a><div style='height: 3000px'></div>";

    class TallFrameTest : public FrameFragmentTest
    {
    protected:
        // The frame's document at the address, resolving its links against it as a fetched one does.
        void LoadFrameAt(const char* address, const char* html)
        {
            top.url = core::String("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.LoadHTML("<iframe style='width: 300px; height: 150px; border: 0'></iframe>");
            browser::dom::Element* owner = browser::dom::FirstDescendantElementNamed(top.document.Get(), "iframe");
            ASSERT_NE(owner, nullptr);
            frame = &top.AddChildFrame(owner);
            frame->url = core::String(address);
            frame->fallbackBase = core::String(address);
            frame->LoadHTML(html);
        }

        void LoadTallFrame(const char* address) { LoadFrameAt(address, kTallFrame); }
    };

    TEST_F(TallFrameTest, AFrameLoadedWithAFragmentStartsThere)
    {
        LoadTallFrame("http://a.test/frame.html#x");
        EXPECT_EQ(InFrame("String(scrollY)"), "3000");
        InFrame("globalThis.scrolls = 0; addEventListener('scroll', () => ++scrolls);");
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("String(scrolls)"), "1");
    }

    // A frame loaded at a fragment keeps its target at the top of its view as boxes come above
    // it, until its view is scrolled.
    TEST_F(TallFrameTest, AFrameFollowsItsFragmentsTargetAsItsLayoutChanges)
    {
        LoadTallFrame("http://a.test/frame.html#x");
        ASSERT_EQ(InFrame("String(scrollY)"), "3000");
        const char* insert = "document.body.prepend(Object.assign(document.createElement('div'), {style: 'height:500px'}))";
        InFrame(insert);
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("scrollY + ' ' + document.getElementById('x').getBoundingClientRect().top"), "3500 0");
        InFrame("scrollBy(0, -100)");
        InFrame(insert);
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("String(scrollY)"), "3400");
    }

    TEST_F(TallFrameTest, ALinkAndATraversalInAFrameScrollToTheFragment)
    {
        LoadTallFrame("http://a.test/frame.html");
        EXPECT_EQ(InFrame("globalThis.events = [];"
                "addEventListener('hashchange', e => events.push('hashchange ' + e.newURL));"
                "addEventListener('scroll', () => events.push('scroll ' + scrollY));"
                "document.getElementById('link').click(); 'ok'"), "ok");
        EXPECT_EQ(InFrame("location.href"), "http://a.test/frame.html#x");
        EXPECT_EQ(InFrame("String(scrollY)"), "3000");
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("events.join('|')"), "scroll 3000|hashchange http://a.test/frame.html#x");

        // The entry is renamed and left at the fragment for a new one scrolled to the top: back
        // returns to where the renamed entry was left, forward to where the new one was.
        InFrame("events = []; history.replaceState(null, '', 'frame.html');"
                "history.pushState(null, '', '#x'); scrollTo(0, 0);");
        engine.RunDueTasks();
        InFrame("events = []; history.back();");
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("String(scrollY)"), "3000");
        InFrame("history.forward();");
        engine.RunDueTasks();
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("String(scrollY)"), "0");
        EXPECT_EQ(InFrame("events.join('|')"), "hashchange http://a.test/frame.html|scroll 3000|hashchange "
                                               "http://a.test/frame.html#x|scroll 0");
        // With manual restoration a traversal scrolls nothing, to the fragment's entry either.
        InFrame("events = []; history.scrollRestoration = 'manual'; history.back();");
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("String(scrollY)"), "0");
        InFrame("history.forward();");
        engine.RunDueTasks();
        EXPECT_EQ(InFrame("location.hash"), "#x");
        EXPECT_EQ(InFrame("String(scrollY)"), "0");
    }

    // A fragment navigation, by a link or by the location, fires popstate at once and hashchange in
    // a task after it, as the history step does.
    TEST_F(TallFrameTest, AFragmentNavigationFiresPopStateBeforeHashChange)
    {
        LoadTallFrame("http://a.test/frame.html");
        for (const char* move : {"document.getElementById('link').click()", "location.hash = 'y'"})
        {
            SCOPED_TRACE(move);
            InFrame((std::string("globalThis.events = [];"
                                 "onpopstate = e => events.push('popstate ' + e.state);"
                                 "onhashchange = () => events.push('hashchange');") +
                     move)
                        .c_str());
            EXPECT_EQ(InFrame("events.join('|')"), "popstate null");
            engine.RunDueTasks();
            EXPECT_EQ(InFrame("events.join('|')"), "popstate null|hashchange");
        }
    }

    // A fragment navigation runs the history step before the scroll: popstate sees the view and
    // the target where the move found them, whichever way the move came; the scroll and the
    // target come after it, and hashchange in a later task.
    TEST_F(TallFrameTest, AFragmentNavigationFiresPopStateBeforeItScrolls)
    {
        LoadTallFrame("http://a.test/frame.html");
        InFrame("globalThis.events = [];"
                "globalThis.target = () => (document.querySelector(':target') || {id: 'none'}).id;"
                "onpopstate = () => events.push('popstate ' + scrollY + ' ' + target());"
                "onhashchange = () => events.push('hashchange ' + scrollY + ' ' + target());");
        for (const char* move : {"document.getElementById('link').click()", "location.hash = 'x'", "location.href = '#x'",
                                 "location.assign('#x')", "location.replace('#x')"})
        {
            SCOPED_TRACE(move);
            // From the top without a fragment or a target.
            InFrame("location.hash = ''; history.replaceState(null, '', 'frame.html');");
            engine.RunDueTasks();
            ASSERT_EQ(InFrame("scrollY + ' ' + target() + ' ' + location.href"), "0 none http://a.test/frame.html");
            InFrame((std::string("events = [];") + move + "; events.push('after ' + scrollY + ' ' + target());").c_str());
            EXPECT_EQ(InFrame("events.join('|')"), "popstate 0 none|after 3000 x");
            engine.RunDueTasks();
            EXPECT_EQ(InFrame("events.join('|')"), "popstate 0 none|after 3000 x|hashchange 3000 x");
        }
    }

    // A frame whose ids and names are text that addresses encode: every way to a fragment finds
    // the element the fragment encodes, scrolls to it and makes it the target :target styles.
    constexpr const char* kEncodedFrame =
        "<style>:target { color: rgb(255, 0, 0) }</style><body style='margin: 0'><div style='height: 3000px'></div>"
        "<p id='caf\xC3\xA9' style='margin: 0; height: 20px'>caf\xC3\xA9</p><div style='height: 1000px'></div>"
        "<p id='a b' style='margin: 0; height: 20px'>a b</p><div style='height: 1000px'></div>"
        "<a name='te&lt;st' style='display: block; height: 20px'>te&lt;st</a>"
        "<a id=link href='#caf\xC3\xA9'>link</a><div style='height: 3000px'></div>";

    class EncodedFragmentTest : public TallFrameTest
    {
    protected:
        void LoadEncodedFrame(const char* address)
        {
            LoadFrameAt(address, kEncodedFrame);
            InFrame("globalThis.shown = () => { const t = document.querySelector(':target');"
                    "return scrollY + ' ' + (t ? t.textContent + ' ' + getComputedStyle(t).color : 'none'); };");
        }
    };

    TEST_F(EncodedFragmentTest, EveryRouteFindsTheElementTheFragmentEncodes)
    {
        LoadEncodedFrame("http://a.test/frame.html#caf%C3%A9");
        EXPECT_EQ(InFrame("shown()"), "3000 caf\xC3\xA9 rgb(255, 0, 0)");
        const struct
        {
            const char* move;
            const char* hash;
            const char* shown;
        } cases[] = {
            {"location.hash = 'a b'", "#a%20b", "4020 a b rgb(255, 0, 0)"},
            {"location.hash = 'caf\xC3\xA9'", "#caf%C3%A9", "3000 caf\xC3\xA9 rgb(255, 0, 0)"},
            {"location.href = '#te%3Cst'", "#te%3Cst", "5040 te<st rgb(255, 0, 0)"},
            {"location.assign('#a%20b')", "#a%20b", "4020 a b rgb(255, 0, 0)"},
            {"location.replace('#te<st')", "#te%3Cst", "5040 te<st rgb(255, 0, 0)"},
            {"document.getElementById('link').click()", "#caf%C3%A9", "3000 caf\xC3\xA9 rgb(255, 0, 0)"},
            {"location.hash = 'nowhere'", "#nowhere", "3000 none"},
            {"location.hash = '%74op'", "#%74op", "0 none"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.move);
            InFrame(c.move);
            EXPECT_EQ(InFrame("location.hash"), c.hash);
            EXPECT_EQ(InFrame("shown()"), c.shown);
        }
    }

    // A traversal brings the entry's target back with its place, the target going when the entry
    // has no fragment; under manual restoration the target follows too, and nothing scrolls.
    TEST_F(EncodedFragmentTest, ATraversalTakesTheTargetOfItsEntry)
    {
        LoadEncodedFrame("http://a.test/frame.html");
        InFrame("location.hash = 'caf\xC3\xA9'; location.hash = 'a b';");
        ASSERT_EQ(InFrame("shown()"), "4020 a b rgb(255, 0, 0)");
        const struct
        {
            const char* move;
            const char* shown;
        } steps[] = {
            {"history.back()", "3000 caf\xC3\xA9 rgb(255, 0, 0)"},
            {"history.back()", "0 none"},
            {"history.forward()", "3000 caf\xC3\xA9 rgb(255, 0, 0)"},
            {"history.scrollRestoration = 'manual'; history.forward()", "3000 a b rgb(255, 0, 0)"},
            {"history.go(-2)", "3000 none"},
        };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.move);
            InFrame(step.move);
            engine.RunDueTasks();
            EXPECT_EQ(InFrame("shown()"), step.shown);
        }
    }

    // The top page's document with a fragment address is targeted before its load listeners run
    // (the tab scrolls it afterwards).
    TEST_F(EncodedFragmentTest, TheTopDocumentsTargetIsThereForItsLoadListeners)
    {
        top.url = core::String("http://a.test/top.html#a%20b");
        top.SetScriptRunner(&engine);
        top.LoadHTML("<script>onload = () => { globalThis.seen = document.querySelector(':target').id; };</script>"
                     "<p id='a b'>a b</p>");
        topWindow = engine.FindWindowOfPage(&top);
        ASSERT_NE(topWindow, nullptr);
        EXPECT_EQ(Run("seen"), "a b");
    }
}
}
