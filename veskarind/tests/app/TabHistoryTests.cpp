// The tab's history and what it does with the navigations its page asks for:
// the link catcher's records, back and forward over real loads of "data:"
// pages, failed loads, moves inside a document, links opening new tabs, and
// "data:" addresses, which only the user opens in a tab (pages from two
// loopback ports try it).

#include "browser/Page.h"
#include "browser/input/InputController.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/tests/TestSupport.h"
#include "veskarind/LinkCatcher.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"
#include "veskarind/TabHistory.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace veskarind::test
{
    namespace tab_history_tests
    {
    using core::test::Std;

    namespace
    {
        std::string TabHistoryAddresses(const TabHistory& history)
        {
            std::string out;
            for (uint64_t i = 0; i < history.Count(); ++i)
            {
                out += i == history.current ? "*" : "";
                out += Std(history.entries.At(i).address.View());
                out += i + 1 < history.Count() ? " " : "";
            }
            return out;
        }

        // Polls the tab as the frame tick does until its load has ended.
        void TabHistoryFinishLoad(Tab& tab)
        {
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                tab.Update(nullptr);
                if (tab.IsLoading())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_FALSE(tab.IsLoading());
        }

        std::string TabHistoryPage(const char* title)
        {
            return std::string("data:text/html,<title>") + title +
                   "</title><body style=margin:0><div id=x style=height:3000px></div>";
        }
    }

    TEST(TabHistoryTest, PushKeepsTheShownAddressAndDropsForwardEntries)
    {
        TabHistory history;
        history.Push("a");
        history.Push("b");
        history.Push("c");
        history.Push("d");
        EXPECT_EQ("a b c *d", TabHistoryAddresses(history));

        // The address already shown: no new entry, its scroll starts again at the top.
        history.Current().scrollY = 120;
        history.Push("d");
        EXPECT_EQ("a b c *d", TabHistoryAddresses(history));
        EXPECT_EQ(0, history.Current().scrollY);

        // Back two entries, then somewhere new: the two forward entries go.
        history.current = 1;
        history.Push("e");
        EXPECT_EQ("a b *e", TabHistoryAddresses(history));
        EXPECT_FALSE(history.CanGoForward());
        EXPECT_TRUE(history.CanGoBack());
    }

    TEST(LinkCatcherTest, FrameLinksStayInThePageOnlyForTheirOwnFrame)
    {
        browser::Page top;
        top.url = "http://a.example/";
        browser::Page frame;
        frame.parent = &top;
        browser::Page nested;
        nested.parent = &frame;
        struct Case
        {
            browser::Page* page;
            const char* target;
            bool inFrame;
        };
        const Case cases[] = {
            {&top, "", false},
            {&top, "_self", false},
            {&frame, "", true},
            {&frame, "_SELF", true},
            // "_parent" of a frame directly below the top page is the tab itself.
            {&frame, "_parent", false},
            {&nested, "_Parent", true},
            {&frame, "_top", false},
            {&frame, "_blank", false},
            {&frame, "other", false},
        };
        for (const Case& c : cases)
        {
            LinkCatcher catcher;
            catcher.FollowLink(*c.page, "next.html", c.target);
            ASSERT_TRUE(catcher.hasPending) << c.target;
            EXPECT_EQ(c.inFrame, catcher.pending.inFrame) << c.target << " depth " << (c.page == &nested);
            EXPECT_EQ(c.target, Std(catcher.pending.target.View()));
        }
        frame.parent = nullptr;
        nested.parent = nullptr;
    }

    TEST(LinkCatcherTest, OnlyTheLastNavigationCountsAndScriptAddressesAreDropped)
    {
        browser::Page page;
        page.url = "http://a.example/p";
        LinkCatcher catcher;

        // Two location changes in one turn: the second one is followed.
        catcher.NavigatePage(page, "/first", false);
        catcher.NavigatePage(page, "/second", true);
        ASSERT_TRUE(catcher.hasPending);
        EXPECT_EQ("/second", Std(catcher.pending.url.View()));
        EXPECT_TRUE(catcher.pending.replace);
        EXPECT_EQ("http://a.example/p", Std(catcher.pending.referrer.View()));

        // A "javascript:" link or form action leaves what was recorded.
        catcher.ClearPending();
        catcher.FollowLink(page, " JavaScript:alert(1)", "");
        browser::ResourceRequest form;
        form.method = "POST";
        form.url = "javascript:void(0)";
        catcher.SubmitForm(page, form, "");
        catcher.NavigatePage(page, "javascript:x()", false);
        EXPECT_FALSE(catcher.hasPending);

        // A posted form keeps its request; a reload replaces it whole.
        form.url = "/submit";
        catcher.SubmitForm(page, form, "_blank");
        ASSERT_TRUE(catcher.hasPending);
        ASSERT_TRUE(catcher.pending.request.HasValue());
        EXPECT_EQ("POST", Std(catcher.pending.request->method.View()));
        catcher.ReloadPage(page);
        EXPECT_TRUE(catcher.pending.reload);
        EXPECT_FALSE(catcher.pending.request.HasValue());
        EXPECT_TRUE(catcher.pending.url.IsEmpty());
        EXPECT_EQ(6, catcher.pending.referrerPolicy);

        // Downloads accumulate beside the pending navigation.
        browser::DownloadRequest download;
        download.url = "http://a.example/f.bin";
        download.fileName = "f.bin";
        EXPECT_TRUE(catcher.Download(page, download));
        download.url = "http://a.example/g.bin";
        EXPECT_TRUE(catcher.Download(page, download));
        ASSERT_EQ(2u, catcher.downloads.Count());
        EXPECT_EQ("http://a.example/f.bin", Std(catcher.downloads[0].url.View()));
        EXPECT_EQ("http://a.example/p", Std(catcher.downloads[1].pageAddress.View()));
        EXPECT_TRUE(catcher.pending.reload);
    }

    class TabNavigationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            tab.paintWorker = &worker;
            tab.pageArea[2] = 400;
            tab.pageArea[3] = 300;
        }

        void LoadTyped(const std::string& address)
        {
            tab.Navigate(core::test::View(address), {});
            TabHistoryFinishLoad(tab);
        }

        // Runs the tab's frames, as the frame tick does, until done() or five seconds have passed.
        bool UpdateUntil(const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                tab.Update(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return done();
        }

        // Whether the shown page's console has a line with the text.
        bool Logged(const std::string& part)
        {
            auto* engine = tab.host ? dynamic_cast<browser::scripting::ScriptEngine*>(tab.host->GetPage().scriptRunner)
                                    : nullptr;
            if (engine == nullptr)
                return false;
            for (const browser::scripting::ConsoleMessage& line : engine->ConsoleMessages())
                if (Std(line.text.View()).find(part) != std::string::npos)
                    return true;
            return false;
        }

        // The markup the test gives for the request's path, as an HTML page.
        static void Serve(const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange,
                          const std::function<std::string(const std::string&)>& markup)
        {
            exchange.Respond(200, {{"Content-Type", "text/html"}}, markup(request.target));
        }

        browser::graphics::PaintThread::Worker worker;
        // Two ports of 127.0.0.1: two origins. A path ".../NAME" is a tall page titled NAME.
        std::function<std::string(const std::string&)> markup = [](const std::string& target) {
            return "<title>" + target.substr(target.rfind('/') + 1) +
                   "</title><body style=margin:0><div id=x style=height:3000px></div>";
        };
        vyr::test::HttpTestServer server{[this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            Serve(request, exchange, markup);
        }};
        vyr::test::HttpTestServer other{[this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            Serve(request, exchange, markup);
        }};
        Tab tab;
    };

    TEST_F(TabNavigationTest, BackAndForwardAcrossThreeLoads)
    {
        LoadTyped(TabHistoryPage("A"));
        LoadTyped(TabHistoryPage("B"));
        LoadTyped(TabHistoryPage("C"));
        ASSERT_EQ(3u, tab.history.Count());
        EXPECT_EQ(2u, tab.history.current);
        EXPECT_EQ("C", Std(tab.title.View()));
        EXPECT_TRUE(tab.CanGoBack());
        EXPECT_FALSE(tab.CanGoForward());

        // Each move loads the entry again; the list stays as it is.
        struct Move
        {
            uint64_t index;
            const char* title;
        } moves[] = {{1, "B"}, {0, "A"}, {1, "B"}, {2, "C"}};
        for (const Move& m : moves)
        {
            tab.GoToHistoryEntry(m.index);
            EXPECT_TRUE(tab.IsLoading());
            // While the move loads, back and forward step from where it goes.
            EXPECT_EQ(m.index, tab.HistoryPosition());
            TabHistoryFinishLoad(tab);
            EXPECT_EQ(m.index, tab.history.current);
            EXPECT_EQ(3u, tab.history.Count());
            EXPECT_EQ(m.title, Std(tab.title.View()));
        }

        // Loading somewhere new after going back drops the forward entries.
        tab.GoToHistoryEntry(0);
        TabHistoryFinishLoad(tab);
        LoadTyped(TabHistoryPage("D"));
        ASSERT_EQ(2u, tab.history.Count());
        EXPECT_EQ("D", Std(tab.title.View()));
        EXPECT_FALSE(tab.CanGoForward());
    }

    TEST_F(TabNavigationTest, AFailedLoadHasItsOwnEntryAndBackLeavesIt)
    {
        LoadTyped(TabHistoryPage("A"));
        const std::string missing = "file:///C:/no-such-folder-for-veskarind/missing.html";
        LoadTyped(missing);
        ASSERT_TRUE(tab.loadError.HasValue());
        EXPECT_FALSE(tab.HasPage());
        ASSERT_EQ(2u, tab.history.Count());
        EXPECT_EQ(1u, tab.history.current);
        EXPECT_EQ(missing, Std(tab.history.Current().address.View()));

        tab.GoToHistoryEntry(0);
        TabHistoryFinishLoad(tab);
        EXPECT_FALSE(tab.loadError.HasValue());
        EXPECT_TRUE(tab.HasPage());
        EXPECT_EQ("A", Std(tab.title.View()));
        EXPECT_TRUE(tab.CanGoForward());

        // Forward to the failed address fails again in its own entry.
        tab.GoToHistoryEntry(1);
        TabHistoryFinishLoad(tab);
        EXPECT_TRUE(tab.loadError.HasValue());
        EXPECT_EQ(2u, tab.history.Count());
        EXPECT_EQ(1u, tab.history.current);
    }

    // The tab's own entries of one document (an address typed again with a fragment loads it as a
    // new entry): back and forward between them scroll without loading.
    TEST_F(TabNavigationTest, TabEntriesThatDifferAfterTheHashScrollWithoutLoading)
    {
        LoadTyped(TabHistoryPage("A"));
        ASSERT_TRUE(tab.HasPage());
        tab.host->GetPage().Update();
        tab.host->ScrollBy(500);
        ASSERT_EQ(500, tab.host->ScrollY());
        LoadTyped(TabHistoryPage("A") + "#top");
        ASSERT_EQ(2u, tab.history.Count());
        EXPECT_EQ(0, tab.host->ScrollY());
        EXPECT_EQ(500, tab.history.entries[0].scrollY);

        tab.GoBack();
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_EQ(0u, tab.history.current);
        EXPECT_EQ(500, tab.host->ScrollY());
        tab.GoForward();
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_EQ(1u, tab.history.current);
        EXPECT_EQ(0, tab.host->ScrollY());
        EXPECT_EQ("A", Std(tab.title.View()));
    }

    // A link to a fragment of the shown document moves the document itself, however it is
    // followed: its URL at once, one entry of its history, one hashchange later, back and
    // forward between the two, and the tab's one entry showing the document's address.
    TEST_F(TabNavigationTest, ALinkToAFragmentNavigatesTheDocument)
    {
        std::string link;
        std::atomic<int> loads{0};
        markup = [&](const std::string&) {
            ++loads;
            // The link is at the top of the view once the page is scrolled to 500.
            return "<meta charset=utf-8><title>links</title><body style=margin:0><div style=height:500px></div><a id=go " + link +
                   " style='display:block;width:100px;height:20px'>go</a>"
                   "<div style=height:480px></div><div id=x style=height:3000px></div>"
                   "<div id='caf\xC3\xA9' style=height:3000px></div>"
                   "<script>var changes = []; onhashchange = e => changes.push(e.oldURL + ' ' + e.newURL);</script>";
        };
        const uint8_t none[4] = {0, 0, 0, 0};
        const auto pressAndRelease = [&]() {
            tab.FinishInput(tab.host->PointerDown({10, 10}, none, 1), none);
            tab.FinishInput(tab.host->PointerUp({10, 10}, none), none);
        };
        struct Kind
        {
            const char* name;
            const char* attributes;
            // The script that follows the link and then says location.hash; null for the user's input.
            const char* script;
            std::function<void()> input;
        };
        const Kind kinds[] = {
            {"a user's click", "", nullptr, pressAndRelease},
            {"a user's click on a target=_self link", "target=_self", nullptr, pressAndRelease},
            {"Enter on the focused link", "", nullptr,
             [&]() {
                 core::String ignored;
                 ASSERT_TRUE(tab.host->RunScript("go.focus()", ignored));
                 browser::KeyInput enter;
                 enter.type = "keydown";
                 enter.key = "Enter";
                 enter.code = "Enter";
                 tab.FinishInput(tab.host->KeyDown(enter), none);
             }},
            {"click()", "", "go.click(); location.hash + ' ' + changes.length", {}},
            {"a dispatched click", "",
             "go.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true})); "
             "location.hash + ' ' + changes.length",
             {}},
            // What a page asks the tab to follow (a form's or a window's link) goes the same way.
            {"a link the tab caught", "", nullptr,
             [&]() {
                 core::String href;
                 ASSERT_TRUE(tab.host->RunScript("go.getAttribute('href')", href));
                 tab.FollowLink(tab.host->GetPage(), href.View(), "");
                 tab.FollowCaughtNavigation(false, true);
             }},
        };
        struct Fragment
        {
            const char* href;
            const char* hash;
            // Where the page is after the move, from 500.
            float scrollY;
        };
        const Fragment fragments[] = {
            {"#x", "#x", 1000}, {"#/route", "#/route", 500}, {"#top", "#top", 0}, {"#", "", 0},
            {"#nowhere", "#nowhere", 500},
            // The text of the id, as the address encodes it.
            {"#caf%C3%A9", "#caf%C3%A9", 4000},
        };
        const auto ask = [&](const char* script) {
            core::String answer;
            EXPECT_TRUE(tab.host->RunScript(core::StringView(script), answer)) << Std(answer.View());
            return Std(answer.View());
        };
        for (const Kind& kind : kinds)
            for (const Fragment& fragment : fragments)
            {
                SCOPED_TRACE(std::string(kind.name) + " to " + fragment.href);
                link = std::string("href='") + fragment.href + "' " + kind.attributes;
                loads = 0;
                const std::string base = server.Url("/links");
                const std::string moved = base + fragment.href;
                LoadTyped(base);
                ASSERT_TRUE(tab.HasPage());
                ask("scrollTo(0, 500)");
                ASSERT_EQ(500, tab.host->ScrollY());
                const uint64_t entries = tab.history.Count();

                if (kind.script != nullptr)
                    // The address changes before the script goes on; hashchange waits for a task.
                    EXPECT_EQ(std::string(fragment.hash) + " 0", ask(kind.script));
                else
                    kind.input();
                EXPECT_EQ(fragment.hash, ask("location.hash"));
                EXPECT_EQ("2", ask("history.length"));
                EXPECT_EQ(fragment.scrollY, tab.host->ScrollY());
                EXPECT_FALSE(tab.IsLoading());
                EXPECT_EQ(entries, tab.history.Count());
                EXPECT_EQ(moved, Std(tab.history.Current().address.View()));
                ASSERT_TRUE(UpdateUntil([&] { return ask("changes.length") == "1"; }));
                EXPECT_EQ(base + " " + moved, ask("changes[0]"));

                // Back to the first entry (the user's back button) and forward again (the
                // page's), each with its hashchange.
                EXPECT_FALSE(tab.CanGoForward());
                tab.GoBack();
                EXPECT_FALSE(tab.IsLoading());
                ASSERT_TRUE(UpdateUntil([&] { return ask("changes.length") == "2"; }));
                EXPECT_EQ(moved + " " + base, ask("changes[1]"));
                EXPECT_EQ("", ask("location.hash"));
                EXPECT_EQ(base, Std(tab.history.Current().address.View()));
                EXPECT_TRUE(tab.CanGoForward());
                ask("scrollTo(0, 500)");
                ask("history.forward()");
                ASSERT_TRUE(UpdateUntil([&] { return ask("changes.length") == "3"; }));
                EXPECT_EQ(fragment.hash, ask("location.hash"));
                EXPECT_EQ("2", ask("history.length"));
                EXPECT_EQ(fragment.scrollY, tab.host->ScrollY());
                EXPECT_EQ(moved, Std(tab.history.Current().address.View()));
                EXPECT_EQ(1, loads.load());
            }
    }

    // A frame's link to its own fragment moves the frame's document: the frame's address, entry and
    // hashchange, its own back; the top document and the tab's address stay as they were.
    TEST_F(TabNavigationTest, AFramesFragmentLinkStaysTheFramesOwn)
    {
        markup = [](const std::string& target) {
            if (target == "/frame")
                return std::string("<body style=margin:0><a id=go href='#x' style='display:block;height:20px'>go</a>"
                                   "<div style=height:1000px></div><div id=x style=height:1000px></div>"
                                   "<script>var changes = 0; onhashchange = () => ++changes;</script>");
            return std::string("<title>top</title><body style=margin:0><iframe src=/frame "
                               "style='border:0;width:300px;height:200px'></iframe>"
                               "<script>var changes = 0; onhashchange = () => ++changes;</script>");
        };
        const std::string top = server.Url("/top");
        const auto ask = [&](const char* script) {
            core::String answer;
            EXPECT_TRUE(tab.host->RunScript(core::StringView(script), answer)) << Std(answer.View());
            return Std(answer.View());
        };
        const uint8_t none[4] = {0, 0, 0, 0};
        for (const bool user : {true, false})
        {
            SCOPED_TRACE(user ? "a user's click" : "click()");
            LoadTyped(top);
            ASSERT_TRUE(UpdateUntil([&] {
                return ask("frames[0].document.getElementById('go') ? 'ready' : ''") == "ready";
            }));
            if (user)
            {
                tab.FinishInput(tab.host->PointerDown({10, 10}, none, 1), none);
                tab.FinishInput(tab.host->PointerUp({10, 10}, none), none);
            }
            else
                ask("frames[0].document.getElementById('go').click()");
            EXPECT_EQ("#x", ask("frames[0].location.hash"));
            EXPECT_EQ("2", ask("frames[0].history.length"));
            EXPECT_EQ("", ask("location.hash"));
            EXPECT_EQ("1", ask("history.length"));
            ASSERT_TRUE(UpdateUntil([&] { return ask("frames[0].changes") == "1"; }));
            ask("frames[0].history.back()");
            ASSERT_TRUE(UpdateUntil([&] { return ask("frames[0].changes") == "2"; }));
            EXPECT_EQ("", ask("frames[0].location.hash"));
            EXPECT_EQ("0", ask("changes"));
            EXPECT_FALSE(tab.IsLoading());
            EXPECT_EQ(top, Std(tab.history.Current().address.View()));
        }
    }

    // A page's script moves to a fragment and then pushes an address in one task, as routers do:
    // the page is loaded once, keeps its state, and holds the entries of the two moves.
    TEST_F(TabNavigationTest, AFragmentMoveThenAPushStateInOneTaskLoadsNothing)
    {
        for (const char* move : {"location.assign('#a')", "location.hash = 'a'"})
        {
            SCOPED_TRACE(move);
            std::atomic<int> loads{0};
            markup = [&loads, move](const std::string& target) {
                if (target.rfind("/router", 0) == 0)
                    ++loads;
                return std::string("<title>start</title><body style=margin:0><div style=height:2000px></div>"
                                   "<div id=a style=height:3000px></div><script>var kept = 'state';"
                                   "setTimeout(() => { ") +
                       move +
                       "; history.pushState(null, '', '/pushed');"
                       "document.title = kept + ' ' + history.length + ' ' + location.pathname + location.hash; }, "
                       "200)</script>";
            };
            LoadTyped(server.Url("/router"));
            ASSERT_TRUE(UpdateUntil([&] { return Std(tab.title.View()) == "state 3 /pushed"; }))
                << Std(tab.title.View());
            // Long enough for a load the moves asked for to have come and run its script again.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
            while (std::chrono::steady_clock::now() < until)
            {
                tab.Update(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(1, loads.load());
            EXPECT_FALSE(tab.IsLoading());
            EXPECT_EQ("state 3 /pushed", Std(tab.title.View()));
            const std::string shown = Std(tab.history.Current().address.View());
            EXPECT_EQ("/pushed", shown.substr(shown.rfind('/')));
        }
    }

    TEST_F(TabNavigationTest, CaughtLinksLoadInTheTabOrOpenNewTabs)
    {
        LoadTyped(TabHistoryPage("A"));
        ASSERT_TRUE(tab.HasPage());

        // A plain link is followed by the next frame's update, as a new entry.
        const std::string next = server.Url("/t/B");
        tab.FollowLink(tab.host->GetPage(), core::test::View(next), "");
        tab.Update(nullptr);
        EXPECT_TRUE(tab.IsLoading());
        TabHistoryFinishLoad(tab);
        EXPECT_EQ("B", Std(tab.title.View()));
        EXPECT_EQ(2u, tab.history.Count());
        EXPECT_FALSE(tab.catcher.hasPending);

        struct Case
        {
            const char* address;
            const char* target;
            bool openInNewTab;
            bool activateGiven;
            bool opens;
            bool activated;
        };
        const Case cases[] = {
            // target _blank switches to the new tab.
            {"http://b.example/x", "_blank", false, false, true, true},
            // A name that matches no frame opens a tab as well.
            {"http://b.example/y", "somewhere", false, false, true, true},
            // Ctrl opens in the background, Shift in front.
            {"http://b.example/z", "", true, false, true, false},
            {"http://b.example/z", "", true, true, true, true},
            // Scripts never open a tab, nor does a page open a data: address in one.
            {"javascript:void(0)", "_blank", true, true, false, false},
            {"data:text/plain,x", "_blank", false, false, false, false},
            {"data:text/plain,x", "", true, true, false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.address);
            tab.newTabRequests.Clear();
            tab.catcher.pending.url.Clear();
            tab.catcher.hasPending = true;
            tab.catcher.pending.url = c.address;
            tab.catcher.pending.target = c.target;
            tab.catcher.pending.referrer = "http://a.example/";
            tab.FollowCaughtNavigation(c.openInNewTab, c.activateGiven);
            EXPECT_FALSE(tab.IsLoading());
            ASSERT_EQ(c.opens ? 1u : 0u, tab.newTabRequests.Count());
            if (c.opens)
            {
                EXPECT_EQ(c.address, Std(tab.newTabRequests[0].url.View()));
                EXPECT_EQ(c.activated, tab.newTabRequests[0].activate);
                EXPECT_EQ("http://a.example/", Std(tab.newTabRequests[0].referrer.View()));
            }
        }
        EXPECT_EQ(2u, tab.history.Count());
    }

    // The window name a page set stays when the page moves the tab to a document of its own
    // origin, and goes when the tab moves to another origin: another port, or another loopback
    // address.
    TEST_F(TabNavigationTest, TheWindowNameStaysWithinItsOrigin)
    {
        const auto route = [](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            exchange.Respond(200, {{"Content-Type", "text/html"}}, "<title>" + request.target + "</title><p>page</p>");
        };
        vyr::test::HttpTestServer home(route);
        vyr::test::HttpTestServer port(route);
        vyr::test::LoopbackServerOptions otherAddress;
        otherAddress.ipv4Host = 2;
        vyr::test::HttpTestServer site(route, otherAddress);
        const struct
        {
            const char* name;
            std::string to;
            const char* seen;
        } cases[] = {
            {"same origin", home.Url("/two"), "[kept]"},
            {"another port", port.Url("/two"), "[]"},
            {"another address", site.Url("/two"), "[]"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            LoadTyped(home.Url("/one"));
            ASSERT_TRUE(tab.HasPage());
            core::String answer;
            const std::string away = "window.name = 'kept'; location.href = '" + c.to + "'; 'going'";
            ASSERT_TRUE(tab.host->RunScript(core::test::View(away), answer)) << Std(answer.View());
            tab.Update(nullptr);
            TabHistoryFinishLoad(tab);
            ASSERT_TRUE(tab.HasPage());
            EXPECT_EQ("/two", Std(tab.title.View()));
            ASSERT_TRUE(tab.host->RunScript("'[' + window.name + ']'", answer));
            EXPECT_EQ(c.seen, Std(answer.View()));
        }
    }

    TEST_F(TabNavigationTest, AFormsAnswerIsSentAgainOnlyWhenTheUserSaysSoAndNeverAsAGet)
    {
        LoadTyped(TabHistoryPage("A"));
        const std::string submit = server.Url("/t/Result");
        browser::ResourceRequest form;
        form.method = "POST";
        form.url = core::test::View(submit);
        form.headers.PushBack({core::String("Content-Type"), core::String("application/x-www-form-urlencoded")});
        for (const char c : std::string("q=v&n=1"))
            form.body.PushBack(uint8_t(c));
        tab.Load(core::test::View(submit), NavigationKind::NewEntry, 0, &form, {}, {}, 6);
        TabHistoryFinishLoad(tab);
        EXPECT_EQ("Result", Std(tab.title.View()));
        ASSERT_EQ(2u, tab.history.Count());
        ASSERT_TRUE(tab.history.Current().form != nullptr);
        EXPECT_EQ(tab.history.entries[0].form, nullptr);

        // Every request for the answer's address is the form's POST with its body.
        const auto sent = [&] {
            std::vector<std::string> requests;
            for (const vyr::test::HttpRequest& request : server.Requests())
                if (request.target == "/t/Result")
                    requests.push_back(request.method + " " + request.body);
            return requests;
        };
        EXPECT_EQ(sent(), std::vector<std::string>{"POST q=v&n=1"});

        // A reload asks first: refused, nothing is sent and the page stays; agreed, the POST goes again.
        std::vector<std::string> asked;
        bool agree = false;
        tab.confirmResend = [&](core::StringView address) {
            asked.push_back(Std(address));
            return agree;
        };
        tab.Reload();
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_TRUE(tab.HasPage());
        EXPECT_EQ(asked, std::vector<std::string>{submit});
        agree = true;
        tab.Reload();
        ASSERT_TRUE(tab.IsLoading());
        TabHistoryFinishLoad(tab);
        EXPECT_EQ("Result", Std(tab.title.View()));
        EXPECT_EQ(sent(), (std::vector<std::string>{"POST q=v&n=1", "POST q=v&n=1"}));
        EXPECT_TRUE(tab.history.Current().form != nullptr);

        // Back loads the page before; forward onto the answer fetches nothing and says where it came
        // from, and its own "Send the form again" sends the POST without asking twice.
        tab.GoToHistoryEntry(0);
        TabHistoryFinishLoad(tab);
        EXPECT_EQ("A", Std(tab.title.View()));
        asked.clear();
        tab.GoToHistoryEntry(1);
        EXPECT_FALSE(tab.IsLoading());
        ASSERT_TRUE(tab.loadError.HasValue());
        EXPECT_EQ(FetchErrorKind::FormNotResent, tab.loadError->status);
        EXPECT_EQ(1u, tab.history.current);
        EXPECT_EQ(2u, sent().size());
        tab.Reload();
        ASSERT_TRUE(tab.IsLoading());
        TabHistoryFinishLoad(tab);
        EXPECT_TRUE(asked.empty());
        EXPECT_FALSE(tab.loadError.HasValue());
        EXPECT_EQ("Result", Std(tab.title.View()));
        EXPECT_EQ(sent(), (std::vector<std::string>{"POST q=v&n=1", "POST q=v&n=1", "POST q=v&n=1"}));
        EXPECT_EQ(2u, tab.history.Count());

        // Without anyone to ask the form is never sent again.
        tab.confirmResend = {};
        tab.Reload();
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_EQ(3u, sent().size());
    }

    TEST_F(TabNavigationTest, LocationChangesOfThePageReachTheTab)
    {
        LoadTyped(TabHistoryPage("A"));
        ASSERT_TRUE(tab.HasPage());
        browser::Page& page = tab.host->GetPage();
        EXPECT_EQ(&tab, static_cast<Tab*>(page.navigationHandler));

        // A web page may not reach local files, and a "javascript:" address runs in the page through
        // its script runner, never through the tab.
        const std::string shown = server.Url("/p");
        page.SetURL(core::test::View(shown));
        page.Navigate("file:///C:/secret.txt", false);
        page.Navigate("javascript:void 0", false);
        EXPECT_FALSE(tab.catcher.hasPending);

        // A replacing location change loads in place of the current entry.
        const std::string next = server.Url("/t/B");
        page.Navigate(core::test::View(next), true);
        ASSERT_TRUE(tab.catcher.hasPending);
        EXPECT_EQ(shown, Std(tab.catcher.pending.referrer.View()));
        tab.Update(nullptr);
        TabHistoryFinishLoad(tab);
        EXPECT_EQ("B", Std(tab.title.View()));
        ASSERT_EQ(1u, tab.history.Count());

        // A reload shows the same entry again, from the same scroll offset.
        tab.host->GetPage().Update();
        tab.host->ScrollBy(300);
        tab.host->GetPage().Reload();
        tab.Update(nullptr);
        EXPECT_TRUE(tab.IsLoading());
        TabHistoryFinishLoad(tab);
        EXPECT_EQ(1u, tab.history.Count());
        EXPECT_EQ(300, tab.host->ScrollY());
    }
    // A frame of another port, pressed in (without the press it may not navigate the top page at
    // all), or the page itself, tries to put a data: document in the tab by a link to "_top" and by
    // the top's location: the tab stays where it was and the page's console says why. The frame may
    // still take a data: document itself, and a typed one opens.
    TEST_F(TabNavigationTest, PagesNeverOpenADataAddressInTheTab)
    {
        const std::string data = "data:text/html,<title>owned</title>";
        markup = [&](const std::string& target) -> std::string {
            const std::string frame = "<iframe src='" + other.Url("/frame" + target) + "'></iframe>";
            if (target == "/top/link" || target == "/top/location" || target == "/top/self")
                return "<title>top</title>" + frame;
            if (target == "/top/own")
                return "<title>top</title><script>setTimeout(() => { location.href = '" + data + "' }, 0)</script>";
            if (target == "/frame/top/link")
                return "<body style=margin:0><a href='" + data + "' target=_top style='display:block;height:100px'>x</a>";
            if (target == "/frame/top/location")
                return "<body style=margin:0><script>onmousedown = () => { top.location = '" + data + "' }</script>";
            if (target == "/frame/top/self")
                return "<script>location.href = 'data:text/html,<title>framed</title>'</script>";
            return "<p>" + target;
        };
        const char* const refusal = "may not open the data: URL data:text/html... in a tab or window";
        for (const char* path : {"/top/link", "/top/location", "/top/own"})
        {
            SCOPED_TRACE(path);
            const std::string top = server.Url(path);
            LoadTyped(top);
            ASSERT_TRUE(tab.HasPage());
            if (std::string(path) != "/top/own")
            {
                browser::Page& page = tab.host->GetPage();
                ASSERT_TRUE(UpdateUntil([&] {
                    browser::Page* frame = page.childFrames.Count() == 1 ? page.childFrames[0].page : nullptr;
                    return frame != nullptr && !frame->loadEventPending &&
                           Std(frame->DocumentURL().View()).find("/frame/") != std::string::npos;
                }));
                const uint8_t none[4] = {0, 0, 0, 0};
                tab.FinishInput(tab.host->PointerDown({20, 20}, none, 1), none);
                tab.FinishInput(tab.host->PointerUp({20, 20}, none), none);
            }
            EXPECT_TRUE(UpdateUntil([&] { return Logged(refusal); }));
            // A few more frames: nothing is left to follow.
            for (int i = 0; i < 10; ++i)
                tab.Update(nullptr);
            EXPECT_FALSE(tab.IsLoading());
            EXPECT_EQ(top, Std(tab.Address().View()));
            EXPECT_EQ("top", Std(tab.title.View()));
            EXPECT_NE(std::string::npos, Std(tab.message.View()).find(refusal));
        }

        LoadTyped(server.Url("/top/self"));
        browser::Page& page = tab.host->GetPage();
        EXPECT_TRUE(UpdateUntil([&] {
            return page.childFrames.Count() == 1 && page.childFrames[0].page != nullptr &&
                   Std(page.childFrames[0].page->DocumentURL().View()).rfind("data:", 0) == 0;
        }));
        EXPECT_FALSE(Logged(refusal));
        EXPECT_EQ(server.Url("/top/self"), Std(tab.Address().View()));

        LoadTyped(data);
        EXPECT_EQ("owned", Std(tab.title.View()));
        EXPECT_EQ(data, Std(tab.Address().View()));
    }
    }
}
