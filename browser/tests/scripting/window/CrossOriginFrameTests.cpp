// Frames and windows of another origin reach nothing of each other's documents: not through
// frameElement, contentDocument, the window proxy's members and what they give, the caller's own
// window members called on the other window, a message's source, "javascript:" navigations, the
// related node of a focus or pointer event, or the realm of a document a frame showed before, and an
// attempt changes nothing. Pages come from three
// loopback servers (two ports of 127.0.0.1, and 127.0.0.2, another site), frames also from a
// sandboxed srcdoc document and a data: address; windows are opened by window.open. Pages of the
// same origin still reach each other.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/input/PointerEvents.h"
#include "browser/page/NavigationHandler.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"
#include "browser/tests/scripting/support/PageOpeningHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cross_origin_frame_tests
{
namespace
{
    // The last part of 127.0.0.N for the server of another site.
    constexpr uint8_t OtherSiteHost = 2;
    constexpr int TaskTurns = 10;

    using OpeningHandler = scripting_tests::PageOpeningHandler;

    class CrossOriginFrameTest : public scripting_tests::LoopbackPageFixture<CrossOriginFrameTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool)
        {
            {
                // A served path answers with its markup whatever the query.
                const std::lock_guard<std::mutex> hold(servedLock);
                auto found = served.find(request.target);
                if (found == served.end())
                    found = served.find(request.target.substr(0, request.target.find('?')));
                if (found != served.end())
                    return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}}, found->second);
            }
            if (request.target == "/missing.html")
                return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/html"}},
                                                   "<title>missing</title><p>missing</p>");
            if (request.target == "/renamed.html")
                return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}},
                                                   "<title>renamed</title><script>window.name = 'chosen'</script>");
            return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}}, FrameMarkup);
        }

        static constexpr const char* FrameMarkup = "<title>framed</title><p>frame</p><button id=inner>inner</button>";

    protected:
        void SetUp() override
        {
            LoopbackPageFixture::SetUp();
            otherSite = std::make_unique<browser::test::ScriptedHttpServer>(
                [this](const ServedRequest& request) { return Answer(request, true); }, OtherSiteHost);
        }

        void TearDown() override
        {
            CloseOpenedWindows();
            LoopbackPageFixture::TearDown();
        }

        // The windows the pages opened are gone.
        void CloseOpenedWindows()
        {
            for (core::Ptr<browser::Page>& opened : handler.opened)
                opened->SetScriptRunner(nullptr);
            engine.otherPages.Clear();
            handler.opened.clear();
        }

        // A new top document with the markup at the page's address on the home server; turns the
        // event loop until every frame has its document.
        void LoadTop(const std::string& html, const browser::test::ScriptedHttpServer* home = nullptr)
        {
            ASSERT_NO_FATAL_FAILURE(StartTop(html, home));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                bool all = true;
                for (const browser::PageChildFrame& record : page->childFrames)
                    all = all && record.page != nullptr && engine.FindWindowOfPage(record.page) != nullptr &&
                          record.page->DocumentURL().View() != core::StringView("about:blank");
                if (all)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ADD_FAILURE() << "the frames never loaded";
        }

        // A new top document with the markup at the page's address on the home server, its frames
        // not waited for.
        void StartTop(const std::string& html, const browser::test::ScriptedHttpServer* home = nullptr)
        {
            page->ResetForNewDocument();
            const std::string address = (home != nullptr ? home : server.get())->Url("/page.html");
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->navigationHandler = &handler;
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        // A page holding count frames of the source (about:blank when empty) in its holder, each
        // shown by a window of its own; before is the heap's cells, collected, ahead of them (the
        // page's load may make the engine's runtime anew, so the heap is to be asked for after).
        bool LoadTopWithFrames(int count, const std::string& source, uint64_t& before)
        {
            LoadTop("<title>page</title>");
            javascript::Heap& heap = engine.GetRuntime()->GetHeap();
            engine.CollectUnreachableHeldNodes();
            heap.CollectCycles();
            before = heap.CellCount();
            Top("var holder = document.body.appendChild(document.createElement('div'));"
                "for (var i = 0; i < " + std::to_string(count) + "; ++i)"
                " holder.appendChild(document.createElement('iframe')).src = '" + source + "'");
            const core::StringView wanted(source.data(), source.data() + source.size());
            return TurnUntil([&] {
                for (const browser::PageChildFrame& record : page->childFrames)
                    if (record.page == nullptr || engine.FindWindowOfPage(record.page) == nullptr ||
                        (!source.empty() && record.page->DocumentURL().View() != wanted))
                        return false;
                return page->childFrames.Count() == uint64_t(count);
            });
        }

        void Turn()
        {
            for (int turn = 0; turn < TaskTurns; ++turn)
            {
                engine.RunDueTasks();
                loader.Pump();
            }
        }

        // Points the page's first iframe at the address and turns the event loop until the frame
        // shows it with a window of its own.
        bool NavigateFrame(const std::string& address)
        {
            Top("document.querySelector('iframe').src = '" + address + "'");
            return TurnUntil([&] { return OnlyFrameShows(address); });
        }

        // Turns the event loop until the test holds, at most ten seconds.
        bool TurnUntil(const std::function<bool()>& test)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                if (test())
                {
                    Turn();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        }

        // Whether the page and every frame below it are at rest: no frame's document is being
        // fetched or waits to load (a queued navigation included), and every page has had its load
        // event.
        static bool AtRest(browser::Page& at)
        {
            if (at.HasPendingFrameFetch() || at.loadEventPending)
                return false;
            for (const browser::PageChildFrame& record : at.childFrames)
                if (!at.IsFrameSettled(record) || (record.page != nullptr && !AtRest(*record.page)))
                    return false;
            return true;
        }

        // Whether the parent's one frame (the page's by default) shows the address (any, when empty)
        // with a window of its own.
        bool OnlyFrameShows(const std::string& address, browser::Page* parent = nullptr)
        {
            parent = parent != nullptr ? parent : page.Get();
            browser::Page* frame = parent->childFrames.Count() == 1 ? parent->childFrames[0].page : nullptr;
            return frame != nullptr && engine.FindWindowOfPage(frame) != nullptr &&
                   (address.empty() ||
                    frame->DocumentURL().View() == core::StringView(address.data(), address.data() + address.size()));
        }

        // What the script gives in the page's window; "threw {name}" when it throws.
        std::string In(browser::Page* target, const std::string& source)
        {
            browser::scripting::ScriptEngine::Window* framed =
                target != nullptr ? engine.FindWindowOfPage(target) : nullptr;
            if (framed == nullptr)
                return "(no window)";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *framed, core::StringView(source.data(), source.data() + source.size()),
                                    core::StringView("test"));
            if (completion.threw && completion.value.IsObject())
            {
                javascript::Value name;
                static_cast<javascript::Object*>(completion.value.AsCell())->GetByName(name, "name");
                const core::String text = javascript::ToString(engine.GetRuntime(), name)->ToUtf8();
                return "threw " + std::string(text.Data(), text.Length());
            }
            const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        std::string Top(const std::string& source) { return In(page.Get(), source); }

        std::string ServerRoot(const browser::test::ScriptedHttpServer& which) const { return which.Url("/frame.html"); }

        // Markup the servers answer for the paths, in place of the frame's.
        void Serve(const std::map<std::string, std::string>& pages)
        {
            const std::lock_guard<std::mutex> hold(servedLock);
            served = pages;
        }

        // How many requests for the path the home server received.
        int RequestsFor(const std::string& target) const
        {
            int count = 0;
            for (const ServedRequest& request : server->Requests())
                count += request.target == target ? 1 : 0;
            return count;
        }

        std::unique_ptr<browser::test::ScriptedHttpServer> otherSite;
        OpeningHandler handler{engine};
        std::mutex servedLock;
        std::map<std::string, std::string> served;
    };

    // What a frame tries on its parent and the parent on the frame: the same-origin result, and what
    // every other origin gets.
    struct Probe
    {
        std::string source;
        const char* same;
        const char* cross;
    };

    // Reads a member of the target window's document with the caller's own getters while a member
    // of that window the caller may call (postMessage) converts its arguments or clones its message.
    std::string ThroughPostMessage(const std::string& target, bool inTheClone)
    {
        if (inTheClone)
            return "var got = 'nothing'; " + target + ".postMessage({get data() { try {"
                   " got = Object.getOwnPropertyDescriptor(window, 'document').get.call(" + target + ").title }"
                   " catch (e) { got = e.name } return 1 }}, '*'); got";
        return "var got = 'nothing'; " + target + ".postMessage('x', {get targetOrigin() { try {"
               " got = Object.getOwnPropertyDescriptor(Document.prototype, 'title').get.call("
               "Object.getOwnPropertyDescriptor(window, 'document').get.call(" + target + ")) }"
               " catch (e) { got = e.name } return '*' }}); got";
    }

    const Probe FromFrame[] = {
        {"String(frameElement)", "[object HTMLIFrameElement]", "null"},
        {"frameElement && frameElement.ownerDocument.title", "page", "null"},
        {"String(self.frameElement === frameElement && window.frameElement === frameElement)", "true", "true"},
        {"Object.getOwnPropertyDescriptor(window, 'frameElement').get.call(parent)", "null", "threw SecurityError"},
        {"parent.document.title", "page", "threw SecurityError"},
        {"top.document.title", "page", "threw SecurityError"},
        {"parent.frameElement", "null", "threw SecurityError"},
        {"typeof parent.location.href", "string", "threw SecurityError"},
        {"parent.location.hash = '#moved'", nullptr, "threw SecurityError"},
        {"typeof String(parent.location)", "string", "threw SecurityError"},
        {"typeof parent.location.replace", "function", nullptr},
        {"document.defaultView === window", "true", "true"},
        {"typeof Object.getOwnPropertyDescriptor(window, 'localStorage').get.call(parent).getItem", "function",
         "threw SecurityError"},
        {"typeof Object.getOwnPropertyDescriptor(window, 'indexedDB').get.call(parent).open", "function",
         "threw SecurityError"},
        {"typeof Object.getOwnPropertyDescriptor(window, 'innerWidth').get.call(parent)", "number",
         "threw SecurityError"},
        {"Object.getOwnPropertyDescriptor(window, 'onmessage').set.call(parent, e => 0)", nullptr,
         "threw SecurityError"},
        {ThroughPostMessage("parent", false), "page", "SecurityError"},
        {ThroughPostMessage("parent", true), "page", "SecurityError"},
    };

    const Probe FromParent[] = {
        {"var f = document.querySelector('iframe'); String(f.contentDocument && f.contentDocument.title)", "framed",
         "null"},
        {"String(f.getSVGDocument())", "null", "null"},
        {"f.contentWindow === frames[0] && frames[0] === window[0]", "true", "true"},
        {"frames[0].document.title", "framed", "threw SecurityError"},
        {"f.contentWindow.frameElement === f", "true", "threw SecurityError"},
        {"Object.getOwnPropertyDescriptor(window, 'frameElement').get.call(frames[0]) === f", "true",
         "threw SecurityError"},
        {"frames[0].document.defaultView === frames[0]", "true", "threw SecurityError"},
    };

    // The frame tries to take over the parent: through frameElement (drop its own sandbox, insert a
    // script that reads the parent's cookies), and through "javascript:" navigations of the parent.
    const char* const Takeover =
        "try { var fe = frameElement; if (fe) { fe.removeAttribute('sandbox'); var d = fe.ownerDocument;"
        " var s = d.createElement('script'); s.textContent = 'window.stolen = document.cookie';"
        " d.body.appendChild(s) } } catch (e) {}"
        "try { parent.location.href = 'javascript:void(window.viaHref = document.cookie)' } catch (e) {}"
        "try { parent.location.replace('javascript:void(window.viaReplace = document.cookie)') } catch (e) {}"
        "try { window.open('javascript:void(window.viaOpen = document.cookie)', '_parent') } catch (e) {}";
    const char* const TakeoverResult =
        "[typeof stolen == 'string' && stolen.includes('frames-secret=1'), typeof viaHref, typeof viaReplace,"
        " typeof viaOpen, String(document.querySelector('iframe').getAttribute('sandbox'))].join()";

    // The page on either loopback address, with frames of its own server, the other address and
    // another port.
    TEST_F(CrossOriginFrameTest, FramesOfAnotherOriginReachNothingOfTheParentNorItOfThem)
    {
        for (const browser::test::ScriptedHttpServer* home : {server.get(), otherSite.get()})
        {
            SCOPED_TRACE(home->Url("/"));
            const browser::test::ScriptedHttpServer& away = home == server.get() ? *otherSite : *server;
            const std::string data = "data:text/html,<title>framed</title><p>frame</p>";
            const std::string markup = FrameMarkup;
            const struct
            {
                const char* name;
                std::string frame;
                bool sameOrigin;
                // The parent's TakeoverResult once the frame tried.
                const char* takeover;
            } cases[] = {
                {"same origin", "<iframe src='" + ServerRoot(*home) + "'></iframe>", true,
                 "true,string,string,string,null"},
                {"sandboxed with allow-same-origin",
                 "<iframe sandbox='allow-scripts allow-same-origin' srcdoc='" + markup + "'></iframe>",
                 true, "true,undefined,undefined,undefined,null"},
                {"another port", "<iframe src='" + ServerRoot(*other) + "'></iframe>", false,
                 "false,undefined,undefined,undefined,null"},
                {"another site", "<iframe src='" + ServerRoot(away) + "'></iframe>", false,
                 "false,undefined,undefined,undefined,null"},
                {"sandboxed srcdoc", "<iframe sandbox='allow-scripts' srcdoc='" + markup + "'></iframe>",
                 false, "false,undefined,undefined,undefined,allow-scripts"},
                {"data:", "<iframe src='" + data + "'></iframe>", false, "false,undefined,undefined,undefined,null"},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.name);
                LoadTop("<title>page</title><p id=mark>page</p>" + c.frame, home);
                ASSERT_EQ(page->childFrames.Count(), 1u);
                browser::Page* frame = page->childFrames[0].page;
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(Top("document.cookie = 'frames-secret=1'; document.cookie.includes('frames-secret=1')"),
                          "true");
                for (const Probe& probe : FromFrame)
                    if (const char* expected = c.sameOrigin ? probe.same : probe.cross)
                    {
                        EXPECT_EQ(In(frame, probe.source), expected) << "in the frame: " << probe.source;
                    }
                for (const Probe& probe : FromParent)
                    if (const char* expected = c.sameOrigin ? probe.same : probe.cross)
                    {
                        EXPECT_EQ(Top(probe.source), expected) << "in the parent: " << probe.source;
                    }

                // The parent's message names its window as source; of another origin that window shows
                // only its listed members.
                In(frame, "var heard = 'nothing'; onmessage = e => { var title; try { title = e.source.document.title }"
                          " catch (x) { title = x.name } heard = [e.source === parent, title].join() }");
                Top("frames[0].postMessage('hi', '*')");
                Turn();
                EXPECT_EQ(In(frame, "heard"), c.sameOrigin ? "true,page" : "true,SecurityError");

                const std::string before = Top("document.documentElement.outerHTML");
                In(frame, Takeover);
                Turn();
                EXPECT_EQ(Top(TakeoverResult), c.takeover);
                if (!c.sameOrigin)
                {
                    EXPECT_EQ(Top("document.documentElement.outerHTML"), before);
                    EXPECT_EQ(Top("location.hash"), "");
                }
            }
        }
    }

    // What each member of a window and of its Location gives a caller of its origin and one of
    // another (another port, another site), in each direction: the parent on its frames, a frame on
    // its parent, a frame on a sibling (reached through the parent's frames). Another origin reaches
    // the listed members, whatever its site, and nothing else; and through them a page navigates a
    // frame of another site, but a frame neither its sibling nor (unless the user acted in it) its
    // parent.
    TEST_F(CrossOriginFrameTest, EveryOtherOriginReachesTheListedMembersInEveryDirection)
    {
        LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe><iframe src='" +
                ServerRoot(*other) + "'></iframe><iframe src='" + ServerRoot(*otherSite) + "'></iframe><iframe src='" +
                ServerRoot(*server) + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 4u);
        const Probe probes[] = {
            {"w.window === w && w.self === w && w.frames === w", "true", "true"},
            {"String(w.closed)", "false", "false"},
            {"typeof w.length", "number", "number"},
            {"w.length === 0 || typeof w[0] === 'object'", "true", "true"},
            {"String(w[w.length])", "undefined", "threw SecurityError"},
            {"w.top === top", "true", "true"},
            {"typeof w.parent", "object", "object"},
            {"String(w.opener)", "null", "null"},
            {"typeof w.location", "object", "object"},
            {"typeof w.location.replace", "function", "function"},
            {"[typeof w.close, typeof w.focus, typeof w.blur, typeof w.postMessage].join()",
             "function,function,function,function", "function,function,function,function"},
            {"[w.focus(), w.blur(), w.postMessage('probe', '*')].join()", ",,", ",,"},
            {"typeof w.location.href", "string", "threw SecurityError"},
            {"typeof w.location.assign", "function", "threw SecurityError"},
            {"w.location.search = '?x'", nullptr, "threw SecurityError"},
            {"typeof w.document", "object", "threw SecurityError"},
            {"typeof w.name", "string", "threw SecurityError"},
            {"typeof w.frameElement", "object", "threw SecurityError"},
            {"typeof w.history", "object", "threw SecurityError"},
            {"String(w.unlisted)", "undefined", "threw SecurityError"},
            {"w.closed = 1", nullptr, "threw SecurityError"},
            {"Object.getOwnPropertyNames(w).filter(k => isNaN(k)).join()", nullptr,
             "window,self,location,close,closed,focus,blur,frames,length,top,opener,parent,postMessage,then"},
            {"Object.getOwnPropertyNames(w.location).join()", nullptr, "href,replace,then"},
        };
        browser::Page* frames[4];
        for (int i = 0; i < 4; ++i)
            frames[i] = page->childFrames[uint64_t(i)].page;
        const struct
        {
            const char* name;
            // The caller's frame index, -1 for the parent.
            int caller;
            const char* target;
            bool sameOrigin;
        } directions[] = {
            {"parent on its own origin's frame", -1, "frames[0]", true},
            {"parent on another port's frame", -1, "frames[1]", false},
            {"parent on another site's frame", -1, "frames[2]", false},
            {"frame of the parent's origin on it", 0, "parent", true},
            {"frame of another port on its parent", 1, "parent", false},
            {"frame of another site on its parent", 2, "parent", false},
            {"frame on a sibling of its origin", 0, "parent.frames[3]", true},
            {"frame on a sibling of another site", 0, "parent.frames[2]", false},
            {"frame of another site on a sibling of another port", 2, "parent.frames[1]", false},
            {"frame of another port on a sibling of another site", 1, "parent[2]", false},
        };
        for (const auto& direction : directions)
        {
            SCOPED_TRACE(direction.name);
            browser::Page* caller = direction.caller < 0 ? page.Get() : frames[direction.caller];
            ASSERT_EQ(In(caller, std::string("var w = ") + direction.target + "; typeof w"), "object");
            for (const Probe& probe : probes)
                if (const char* expected = direction.sameOrigin ? probe.same : probe.cross)
                {
                    EXPECT_EQ(In(caller, probe.source), expected) << probe.source;
                }
        }

        // The parent navigates its frames of another site and another port (through href and
        // through the window's location); a frame of another port may not navigate its sibling of
        // another site, nor that frame its parent, which it has not been pressed in
        // (AFrameNavigatesOnlyWhatTheRuleLeavesItByEveryRoute has the whole table).
        const auto shows = [&](uint64_t index, const std::string& address) {
            return TurnUntil([&] {
                return page->childFrames[index].page->DocumentURL().View() == core::StringView(address.c_str());
            });
        };
        const std::string away = otherSite->Url("/away.html");
        EXPECT_EQ(Top("frames[2].location.href = '" + away + "'; 'set'"), "set");
        EXPECT_TRUE(shows(2, away));
        const std::string port = other->Url("/port.html");
        EXPECT_EQ(Top("frames[1].location = '" + port + "'; 'set'"), "set");
        EXPECT_TRUE(shows(1, port));
        const std::string sibling = otherSite->Url("/sibling.html");
        EXPECT_EQ(In(frames[1], "parent.frames[2].location.replace('" + sibling + "'); 'replaced'"),
                  "threw SecurityError");
        const std::string moved = server->Url("/moved.html");
        EXPECT_EQ(In(page->childFrames[2].page, "parent.location.href = '" + moved + "'; 'set'"),
                  "threw SecurityError");
        EXPECT_TRUE(TurnUntil([&] { return AtRest(*page); }));
        EXPECT_EQ(page->childFrames[2].page->DocumentURL().View(), core::StringView(away.c_str()));
        EXPECT_EQ(std::find(handler.navigated.begin(), handler.navigated.end(), moved), handler.navigated.end());
    }

    // Whether a page, or a frame anywhere below it, has no window or still shows no document.
    bool AnyFrameUnloaded(browser::scripting::ScriptEngine& engine, browser::Page& at)
    {
        for (const browser::PageChildFrame& record : at.childFrames)
            if (record.page == nullptr || engine.FindWindowOfPage(record.page) == nullptr ||
                record.page->DocumentURL().View() == core::StringView("about:blank") ||
                AnyFrameUnloaded(engine, *record.page))
                return true;
        return false;
    }

    // The page's child frame at the index; null when it has none there.
    browser::Page* ChildFrame(browser::Page* parent, uint64_t index)
    {
        return parent != nullptr && index < parent->childFrames.Count() ? parent->childFrames[index].page : nullptr;
    }

    // The address without its query, and with "?n=" and the number.
    std::string Numbered(const core::String& address, int number)
    {
        const std::string text(address.Data(), address.Length());
        return text.substr(0, text.find('?')) + "?n=" + std::to_string(number);
    }

    // Which frames and windows a document navigates, by every route that names one, beside what the
    // rule allows: its own frames, a frame that it or one of the frame's ancestors is same-origin
    // with, the window it opened or that opened it, and its top page only after a press in its own
    // document. The page's untrusted frame (the caller) is of another port or of another site, with
    // a frame of the remaining origin inside; beside it are a frame of the page's origin with one
    // of its own inside (the login frame), and a frame of the caller's origin with one of the
    // page's inside. The caller opened a window (of the page's origin), and so did the page (of the
    // remaining origin). A Location the source may not reach throws the property's SecurityError;
    // one it reaches but may not navigate, the rule's; a link, a form or window.open the rule
    // refuses loads nothing and says so in the console; and a name that finds no frame the source
    // may know of opens a new window rather than the frame.
    TEST_F(CrossOriginFrameTest, AFrameNavigatesOnlyWhatTheRuleLeavesItByEveryRoute)
    {
        enum class From
        {
            Caller,
            OpenedWindow,
            OwnChild,
            PageWindow,
        };
        enum class Press
        {
            None,
            InSource,
            InTopOnly,
        };
        const struct Row
        {
            const char* name;
            From from;
            // The target as the source's script names it, and by name (a frame name or a keyword).
            const char* expression;
            const char* targetName;
            Press press;
            // The rule lets the source navigate the target.
            bool allowed;
            // Of the source's origin: every member of its Location is reachable.
            bool sameOrigin;
            // A link's or a form's target finds it (a frame of the tab the source may know of); a
            // name given to window.open does (a window of another tab too).
            bool foundByLink;
            bool foundByOpen;
        } rows[] = {
            {"its sibling of the page's origin", From::Caller, "parent.frames[1]", "login", Press::None, false, false,
             false, false},
            {"its sibling's child", From::Caller, "parent.frames[1][0]", "inner", Press::None, false, false, false,
             false},
            {"its top page", From::Caller, "top", "_top", Press::None, false, false, true, true},
            {"its top page after a press in the top page", From::Caller, "top", "_top", Press::InTopOnly, false, false,
             true, true},
            {"its top page after a press in the frame", From::Caller, "top", "_top", Press::InSource, true, false, true,
             true},
            {"its own child of another origin", From::Caller, "frames[0]", "own", Press::None, true, false, true, true},
            {"a sibling of its origin", From::Caller, "parent.frames[2]", "kin", Press::None, true, true, true, true},
            {"a frame of the page's origin in a sibling of its origin", From::Caller, "parent.frames[2][0]",
             "kinchild", Press::None, true, false, true, true},
            {"the window it opened", From::Caller, "opened", "popup", Press::None, true, false, false, true},
            {"a window its top page opened", From::Caller, "unrelated", "unrelated", Press::None, false, false, false,
             true},
            {"its parent frame, from its own child", From::OwnChild, "parent", "_parent", Press::None, false, false,
             true, true},
            {"the window that opened it, from the window the page opened", From::PageWindow, "opener", "home",
             Press::None, true, false, false, false},
            // Last: each navigation replaces the caller's document. The window is of the page's
            // origin, and so a frame of the page is its to navigate.
            {"the frame that opened it, from the window it opened", From::OpenedWindow, "opener", "caller",
             Press::None, true, false, false, true},
        };
        enum class Way
        {
            Location,
            Link,
            Open,
        };
        const struct Route
        {
            const char* name;
            // T the target, U the address, N the target's name.
            const char* script;
            Way way;
            // A caller of another origin reaches it.
            bool crossOrigin;
        } routes[] = {
            {"href", "T.location.href = U", Way::Location, true},
            {"location", "T.location = U", Way::Location, true},
            {"assign", "T.location.assign(U)", Way::Location, false},
            {"replace", "T.location.replace(U)", Way::Location, true},
            {"reload", "T.location.reload()", Way::Location, false},
            {"window.open", "open(U, N)", Way::Open, true},
            {"link", "var a = document.body.appendChild(document.createElement('a')); a.href = U; a.target = N;"
                     " a.click(); a.remove()",
             Way::Link, true},
            {"form", "var f = document.body.appendChild(document.createElement('form')); f.action = U.split('?')[0];"
                     " f.target = N; var i = f.appendChild(document.createElement('input')); i.name = 'n';"
                     " i.value = U.split('?n=')[1]; f.submit(); f.remove()",
             Way::Link, true},
        };
        const browser::test::ScriptedHttpServer* servers[] = {server.get(), other.get(), otherSite.get()};
        // How many requests for the address's path and query the three servers received.
        const auto fetches = [&](const std::string& address) {
            const std::string target = address.substr(address.find('/', address.find("//") + 2));
            int count = 0;
            for (const browser::test::ScriptedHttpServer* each : servers)
                for (const ServedRequest& request : each->Requests())
                    count += request.target == target ? 1 : 0;
            return count;
        };
        // The top page or a window was sent to the address, by a script, a link or a form.
        const auto windowAsked = [&](const std::string& address) {
            for (const std::vector<std::string>* list : {&handler.navigated, &handler.followed})
                if (std::find(list->begin(), list->end(), address) != list->end())
                    return true;
            for (const browser::PageRequestedNavigation& navigation : page->requestedNavigations)
                if (navigation.kind == browser::PageRequestedNavigation::Kind::Tab &&
                    navigation.url.View() == core::StringView(address.c_str()))
                    return true;
            return false;
        };

        int number = 0;
        for (const browser::test::ScriptedHttpServer* callerHome : {other.get(), otherSite.get()})
        {
            SCOPED_TRACE(callerHome == other.get() ? "a caller of another port" : "a caller of another site");
            const browser::test::ScriptedHttpServer* childHome =
                callerHome == other.get() ? otherSite.get() : other.get();
            Serve({{"/caller.html", "<title>caller</title><iframe name=own src='" + childHome->Url("/own.html") +
                                        "'></iframe>"},
                   {"/own.html", "<title>own</title>"},
                   {"/login.html",
                    "<title>login</title><iframe name=inner src='" + server->Url("/inner.html") + "'></iframe>"},
                   {"/inner.html", "<title>inner</title>"},
                   {"/kin.html",
                    "<title>kin</title><iframe name=kinchild src='" + server->Url("/kinchild.html") + "'></iframe>"},
                   {"/kinchild.html", "<title>kinchild</title>"}});
            ASSERT_NO_FATAL_FAILURE(LoadTop("<title>page</title><iframe name=caller src='" +
                                            callerHome->Url("/caller.html") + "'></iframe><iframe name=login src='" +
                                            server->Url("/login.html") + "'></iframe><iframe name=kin src='" +
                                            callerHome->Url("/kin.html") + "'></iframe>"));
            ASSERT_TRUE(TurnUntil([&] { return AtRest(*page) && !AnyFrameUnloaded(engine, *page); }));
            browser::Page* caller = page->childFrames[0].page;
            ASSERT_EQ(In(caller, "var opened = open('" + server->Url("/popup.html") + "', 'popup'); typeof opened"),
                      "object");
            browser::Page* popup = handler.opened.back().Get();
            Top("open('" + childHome->Url("/unrelated.html") + "', 'unrelated')");
            browser::Page* unrelated = handler.opened.back().Get();
            ASSERT_NE(unrelated, popup);
            // The page's window reaches the caller as a message's source would (messages between
            // windows of two sites are not delivered here).
            engine.FindWindowOfPage(caller)->GlobalObject()->DefineDataProperty(
                "unrelated", engine.GetWindowProxy(unrelated), javascript::PropertyAttribute::Default);
            // Every address the rule kept from loading: no server is asked for it, nor the tab.
            std::vector<std::string> never;

            for (const Row& row : rows)
                for (const Route& route : routes)
                {
                    SCOPED_TRACE(std::string(row.name) + " by " + route.name);
                    ASSERT_TRUE(TurnUntil([&] { return AtRest(*page) && !AnyFrameUnloaded(engine, *page); }));
                    caller = ChildFrame(page.Get(), 0);
                    browser::Page* source = row.from == From::Caller         ? caller
                                            : row.from == From::OwnChild     ? ChildFrame(caller, 0)
                                            : row.from == From::OpenedWindow ? popup
                                                                             : unrelated;
                    const std::map<std::string, browser::Page*> targets = {
                        {"parent.frames[1]", ChildFrame(page.Get(), 1)},
                        {"parent.frames[1][0]", ChildFrame(ChildFrame(page.Get(), 1), 0)},
                        {"top", page.Get()},
                        {"frames[0]", ChildFrame(caller, 0)},
                        {"parent.frames[2]", ChildFrame(page.Get(), 2)},
                        {"parent.frames[2][0]", ChildFrame(ChildFrame(page.Get(), 2), 0)},
                        {"opened", popup},
                        {"unrelated", unrelated},
                        {"parent", caller},
                        {"opener", row.from == From::PageWindow ? page.Get() : caller},
                    };
                    browser::Page* target = targets.at(row.expression);
                    ASSERT_TRUE(source != nullptr && target != nullptr) << "the frames are not as they were";
                    for (browser::Page* each : {page.Get(), caller, ChildFrame(caller, 0), popup, unrelated})
                        if (each != nullptr)
                            each->stickyActivation = false;
                    if (row.press != Press::None)
                        (row.press == Press::InSource ? source : page.Get())->NoteActivationInFrame();

                    const bool reload = std::string(route.name) == "reload";
                    const std::string address = reload ? std::string(target->DocumentURL().Data())
                                                       : Numbered(target->DocumentURL(), ++number);
                    const int fetchesBefore = fetches(address);
                    const uint64_t logged = engine.ConsoleMessages().Count();
                    const std::string outcome =
                        In(source, std::string("var T = ") + row.expression + ", U = '" + address + "', N = '" +
                                       row.targetName + "'; try { " + route.script +
                                       "; 'done' } catch (e) { e.name + (e.message.includes('may not navigate') ?"
                                       " ' (the rule)' : '') }");
                    bool refusalLogged = false;
                    for (uint64_t i = logged; i < engine.ConsoleMessages().Count(); ++i)
                        refusalLogged = refusalLogged || std::string(engine.ConsoleMessages()[i].text.Data())
                                                                 .find("may not navigate") != std::string::npos;

                    const bool found = route.way == Way::Location ? true
                                       : route.way == Way::Open   ? row.foundByOpen
                                                                  : row.foundByLink;
                    const bool reached = route.crossOrigin || row.sameOrigin;
                    const bool navigates = found && reached && row.allowed;
                    const char* expected = !reached                                    ? "SecurityError"
                                           : route.way == Way::Location && !row.allowed ? "SecurityError (the rule)"
                                                                                        : "done";
                    EXPECT_EQ(outcome, expected);
                    EXPECT_EQ(refusalLogged, route.way != Way::Location && found && !row.allowed);
                    if (!navigates)
                    {
                        if (!reload)
                            never.push_back(address);
                        continue;
                    }
                    if (target->IsTopPage())
                        EXPECT_TRUE(windowAsked(address));
                    else if (reload)
                        EXPECT_TRUE(TurnUntil([&] { return fetches(address) > fetchesBefore; }));
                    else
                        EXPECT_TRUE(TurnUntil(
                            [&] { return target->DocumentURL().View() == core::StringView(address.c_str()); }));
                }

            ASSERT_TRUE(TurnUntil([&] { return AtRest(*page) && !AnyFrameUnloaded(engine, *page); }));
            for (const std::string& address : never)
            {
                EXPECT_EQ(fetches(address), 0) << address;
                EXPECT_FALSE(windowAsked(address)) << address;
            }
            CloseOpenedWindows();
        }
    }

    // What a refusal says: which frame may not navigate which, and why; a link's goes to the console.
    TEST_F(CrossOriginFrameTest, ARefusedNavigationSaysWhoMayNotNavigateWhatAndWhy)
    {
        Serve({{"/caller.html",
                "<title>caller</title><a href='" + server->Url("/gone.html") + "' target=_top>top</a>"}});
        LoadTop("<title>page</title><iframe src='" + otherSite->Url("/caller.html") + "'></iframe><iframe src='" +
                ServerRoot(*server) + "'></iframe>");
        browser::Page* caller = page->childFrames[0].page;
        std::string origin = otherSite->Url("/");
        origin.pop_back();
        const std::string gone = server->Url("/gone.html");
        EXPECT_EQ(In(caller, "try { parent.frames[1].location.href = '" + gone + "' } catch (e) { e.message }"),
                  "A frame of " + origin + " may not navigate another frame of its page to '" + gone +
                      "': it is neither same-origin with the target nor with one of the target's ancestors, nor is it "
                      "the target's parent or opener, nor did the target open it.");
        const std::string topText = "A frame of " + origin + " may not navigate its top page to '" + gone +
                                    "': it is not same-origin with the top page, and the user has not clicked or "
                                    "pressed a key in it.";
        EXPECT_EQ(In(caller, "try { top.location.replace('" + gone + "') } catch (e) { e.message }"), topText);
        const uint64_t logged = engine.ConsoleMessages().Count();
        In(caller, "document.querySelector('a').click()");
        ASSERT_EQ(engine.ConsoleMessages().Count(), logged + 1);
        const browser::scripting::ConsoleMessage& message = engine.ConsoleMessages()[logged];
        EXPECT_EQ(std::string(message.text.Data(), message.text.Length()), topText);
        EXPECT_TRUE(handler.followed.empty());
    }

    // What the narrower member list stopped for a frame of another site stays stopped now that it
    // reaches a window's and a Location's listed members (the reads of the others stay refused:
    // EveryOtherOriginReachesTheListedMembersInEveryDirection): a "javascript:" URL sent through a
    // Location of another origin, or named by a link, a form or window.open, runs nowhere, not
    // even where the sender may navigate; a frame that may not navigate its sibling may not send it
    // to a blank document of its own origin to write into; a frame its parent sent to another
    // site's document is as closed to the parent as before; and isolated sites reach no Location.
    TEST_F(CrossOriginFrameTest, WhatTheNarrowerMemberListStoppedStaysStopped)
    {
        Serve({{"/caller.html", "<title>caller</title><iframe name=own src='" + ServerRoot(*other) + "'></iframe>"}});
        LoadTop("<title>page</title><iframe name=caller src='" + otherSite->Url("/caller.html") +
                "'></iframe><iframe name=login src='" + ServerRoot(*server) + "'></iframe>");
        ASSERT_TRUE(TurnUntil([&] { return AtRest(*page) && !AnyFrameUnloaded(engine, *page); }));
        browser::Page* caller = page->childFrames[0].page;
        browser::Page* login = page->childFrames[1].page;
        browser::Page* own = caller->childFrames[0].page;
        const std::string loginAddress(login->DocumentURL().Data());

        // The caller may navigate its own frame and, once pressed in, its top page, but runs no
        // script in either; the page may navigate the caller, and runs none in it.
        caller->NoteActivationInFrame();
        const struct
        {
            browser::Page* from;
            browser::Page* into;
            const char* script;
        } scripts[] = {
            {caller, own, "frames[0].location.href = 'javascript:void(window.ran = 1)'"},
            {caller, own, "frames[0].location.replace('javascript:void(window.ran = 1)')"},
            {caller, own, "open('javascript:void(window.ran = 1)', 'own')"},
            {caller, page.Get(), "top.location = 'javascript:void(window.ran = 1)'"},
            {caller, page.Get(), "var a = document.body.appendChild(document.createElement('a')); a.target = '_top';"
                                 " a.href = 'javascript:void(window.ran = 1)'; a.click()"},
            {page.Get(), caller, "frames[0].location.href = 'javascript:void(window.ran = 1)'"},
            {page.Get(), caller, "var f = document.body.appendChild(document.createElement('form'));"
                                 " f.target = 'caller'; f.action = 'javascript:void(window.ran = 1)'; f.submit()"},
        };
        for (const auto& c : scripts)
        {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(In(c.from, std::string("try { ") + c.script + "; 'sent' } catch (e) { e.name }"), "sent");
            Turn();
            EXPECT_EQ(In(c.into, "typeof ran"), "undefined");
        }
        EXPECT_TRUE(handler.navigated.empty());
        EXPECT_TRUE(handler.followed.empty());

        // The sibling stays the page's: no blank document of the caller's origin replaces it.
        for (const char* attempt : {"parent.frames[1].location.href = 'about:blank'",
                                    "parent.frames[1].location.replace('about:blank')"})
        {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(In(caller, std::string("try { ") + attempt + "; 'sent' } catch (e) { e.name }"), "SecurityError");
            EXPECT_EQ(In(caller, "try { parent.frames[1].document.write('<p>mine'); 'wrote' } catch (e) { e.name }"),
                      "SecurityError");
        }
        EXPECT_EQ(In(caller, "open('about:blank', 'login') === parent.frames[1]"), "false");
        Turn();
        EXPECT_EQ(std::string(login->DocumentURL().Data()), loginAddress);
        EXPECT_EQ(Top("frames[1].document.title"), "framed");

        // Sent to another site, the caller is as closed to the page as before.
        const std::string next = otherSite->Url("/next.html");
        EXPECT_EQ(Top("frames[0].location.href = '" + next + "'; 'sent'"), "sent");
        ASSERT_TRUE(TurnUntil([&] { return caller->DocumentURL().View() == core::StringView(next.c_str()); }));
        EXPECT_EQ(Top("try { frames[0].document.write('<p>mine'); 'wrote' } catch (e) { e.name }"), "SecurityError");
        EXPECT_EQ(Top("String(document.querySelector('iframe').contentDocument)"), "null");

        // Isolated sites: the page no longer reaches the caller's Location, nor navigates it.
        engine.siteIsolation = 1;
        EXPECT_EQ(
            Top("try { frames[0].location.href = '" + ServerRoot(*otherSite) + "'; 'sent' } catch (e) { e.name }"),
            "SecurityError");
        Turn();
        engine.siteIsolation = 0;
        EXPECT_EQ(std::string(caller->DocumentURL().Data()), next);
    }

    // An opaque origin is only its own document's: a data: frame finds no other data: frame by its
    // name, and navigates none by any route (two "null" origins are not one).
    TEST_F(CrossOriginFrameTest, AnOpaqueOriginNavigatesNoOtherOpaqueOrigin)
    {
        LoadTop("<title>page</title><iframe name=first src='data:text/html,<title>first</title>'></iframe>"
                "<iframe name=second src='data:text/html,<title>second</title>'></iframe>");
        browser::Page* first = page->childFrames[0].page;
        browser::Page* second = page->childFrames[1].page;
        const std::string shown(second->DocumentURL().Data());
        const std::string address = server->Url("/opaque.html");
        EXPECT_EQ(In(first, "try { parent.frames[1].location.href = '" + address + "'; 'sent' } catch (e) { e.name }"),
                  "SecurityError");
        EXPECT_EQ(In(first, "open('" + address + "', 'second') === parent.frames[1]"), "false");
        In(first, "var a = document.body.appendChild(document.createElement('a')); a.target = 'second';"
                  " a.href = '" + address + "'; a.click()");
        EXPECT_TRUE(TurnUntil([&] { return AtRest(*page); }));
        EXPECT_EQ(std::string(second->DocumentURL().Data()), shown);
        EXPECT_EQ(RequestsFor("/opaque.html"), 0);
    }

    // The members a window of another origin of the same site may reach have the lengths of the
    // window's own: close, focus and blur none, postMessage one, a getter none and a setter one.
    TEST_F(CrossOriginFrameTest, TheMembersAnotherOriginReachesHaveTheWindowsLengths)
    {
        const std::string lengths =
            "[w.close.length, w.focus.length, w.blur.length, w.postMessage.length,"
            " Object.getOwnPropertyDescriptor(w, 'location').get.length,"
            " Object.getOwnPropertyDescriptor(w, 'location').set.length,"
            " Object.getOwnPropertyDescriptor(w, 'closed').get.length].join()";
        for (const browser::test::ScriptedHttpServer* framed : {server.get(), other.get()})
        {
            SCOPED_TRACE(framed->Url("/"));
            LoadTop("<title>page</title><iframe src='" + ServerRoot(*framed) + "'></iframe>");
            ASSERT_EQ(page->childFrames.Count(), 1u);
            EXPECT_EQ(Top("var w = window; " + lengths), "0,0,0,1,0,1,0");
            EXPECT_EQ(Top("var w = frames[0]; " + lengths), "0,0,0,1,0,1,0");
            EXPECT_EQ(In(page->childFrames[0].page, "var w = parent; " + lengths), "0,0,0,1,0,1,0");
        }
    }

    // The constructors of a window whose frame left its document (removed, or navigated on) while
    // the parent held them still make objects of their interfaces in the old realm, with the
    // methods of those; what needs the gone document refuses (an XMLHttpRequest's open and send,
    // the Image constructor), so that nothing of that window reaches the network.
    TEST_F(CrossOriginFrameTest, ALeftWindowsConstructorsMakeObjectsOfTheirInterfaces)
    {
        struct Made
        {
            const char* name;
            const char* arguments;
            // A member of the interface's prototype the object has.
            const char* member;
        };
        const Made made[] = {
            {"XMLHttpRequest", "", "open"},           {"BroadcastChannel", "'x'", "postMessage"},
            {"MessageChannel", "", "port1"},          {"AbortController", "", "abort"},
            {"Headers", "", "append"},                {"Response", "", "text"},
            {"Blob", "['b']", "slice"},               {"FileReader", "", "readAsText"},
            {"URL", "'http://a.test/p'", "pathname"}, {"DOMParser", "", "parseFromString"},
            {"FormData", "", "append"},               {"TextEncoder", "", "encode"},
            {"URLSearchParams", "'a=1'", "get"},      {"OffscreenCanvas", "1, 1", "getContext"},
            {"EventTarget", "", "addEventListener"},
        };
        std::string names = "'Image'";
        for (const Made& m : made)
            names += std::string(", '") + m.name + "'";
        for (const bool removed : {true, false})
        {
            SCOPED_TRACE(removed ? "removed" : "navigated");
            LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
            ASSERT_EQ(page->childFrames.Count(), 1u);
            ASSERT_EQ(Top("var w = frames[0], kept = {}; for (var name of [" + names + "]) kept[name] = w[name];"
                          " var early = new w.XMLHttpRequest(); early.open('GET', '/early'); 'kept'"),
                      "kept");
            if (removed)
                Top("document.querySelector('iframe').remove()");
            else
                ASSERT_TRUE(NavigateFrame(server->Url("/next.html")));
            Turn();
            for (const Made& m : made)
            {
                SCOPED_TRACE(m.name);
                const std::string maker = std::string("kept.") + m.name;
                EXPECT_EQ(Top("var o = new " + maker + "(" + m.arguments + "); [Object.getPrototypeOf(o) === " + maker +
                              ".prototype, '" + m.member + "' in o, o instanceof " + maker + ", Object.getPrototypeOf(" +
                              maker + ".prototype) !== null].join()"),
                          "true,true,true,true");
            }
            // A request needs the document: open, and send of one opened before, refuse.
            EXPECT_EQ(Top("var x = new kept.XMLHttpRequest(); var tries = [early.readyState];"
                          " for (var call of [() => x.open('GET', '/left'), () => x.open('GET', '/left-again'),"
                          " () => early.send()]) { try { call(); tries.push('done') } catch (e) {"
                          " tries.push(e.name) } }"
                          " [tries, x.readyState, typeof x.upload.addEventListener].join()"),
                      "1,InvalidStateError,InvalidStateError,InvalidStateError,0,function");
            EXPECT_EQ(Top("var c = new kept.MessageChannel();"
                          " [typeof c.port1.postMessage, typeof c.port2.start].join()"),
                      "function,function");
            server->ClearRequests();
            EXPECT_EQ(Top("try { new kept.Image().src = '" + server->Url("/image.png") + "'; 'made' } catch (e) {"
                          " e.name + ': ' + e.message }"),
                      "TypeError: The document of the window is gone");
            Turn();
            for (const auto& request : server->Requests())
                EXPECT_NE(request.target, "/image.png");
        }
    }

    // document.domain on a page and its frame of the other loopback address: an IP address has no
    // parent domain, so it is kept only as itself (also written another way); a domain keeps a
    // suffix of its own.
    TEST_F(CrossOriginFrameTest, TheDomainOfAnAddressIsOnlyItself)
    {
        for (const browser::test::ScriptedHttpServer* home : {server.get(), otherSite.get()})
        {
            const browser::test::ScriptedHttpServer& away = home == server.get() ? *otherSite : *server;
            LoadTop("<title>page</title><iframe src='" + ServerRoot(away) + "'></iframe>", home);
            ASSERT_EQ(page->childFrames.Count(), 1u);
            for (browser::Page* target : {page.Get(), page->childFrames[0].page})
            {
                const std::string host = In(target, "location.hostname");
                SCOPED_TRACE(host);
                const std::string last = host.substr(host.rfind('.') + 1);
                const struct
                {
                    std::string value;
                    bool kept;
                } cases[] = {
                    {"0.0." + last, false}, {"0." + last, false}, {last, false}, {"0.0.1", false},
                    {"", false},           {"localhost", false}, {"[::1]", false}, {"127.0.0.9", false},
                    {host, true},          {"127." + last, true},
                };
                for (const auto& c : cases)
                    EXPECT_EQ(In(target, "document.domain = '" + c.value + "'; 'kept'"),
                              c.kept ? "kept" : "threw SecurityError")
                        << c.value;
                EXPECT_EQ(In(target, "try { document.domain = '0.0." + last + "' } catch (e) { e.message }"),
                          "Failed to set the 'domain' property on 'Document': '0.0." + last + "' is not '" + host +
                              "', and the domain of a document at an IP address can only be set to that address.");
            }
        }
        const struct
        {
            const char* address;
            const char* value;
            const char* result;
        } cases[] = {
            {"http://[::1]:8080/", "[::1]", "[::1]"},
            {"http://[::1]:8080/", "[0:0:0:0:0:0:0:1]", "[::1]"},
            {"http://[::1]:8080/", "::1", "threw SecurityError"},
            {"http://[::1]:8080/", "1", "threw SecurityError"},
            {"http://www.a.example/", "a.example", "www.a.example"},
            {"http://www.a.example/", "A.Example", "www.a.example"},
            {"http://www.a.example/", "www.a.example", "www.a.example"},
            {"http://www.a.example/", "example", "threw SecurityError"},
            {"http://www.a.example/", "ww.a.example", "threw SecurityError"},
            {"http://www.a.example/", "b.example", "threw SecurityError"},
        };
        for (const auto& c : cases)
        {
            page->SetURL(c.address);
            EXPECT_EQ(Top(std::string("document.domain = '") + c.value + "'; document.domain"), c.result)
                << c.address << " " << c.value;
        }
    }

    // The document a frame navigated away from, held by its parent, still answers its DOM
    // members, whether the frame went on to its own origin or to another site's; it has no window
    // any more, and the frame's new document is another one.
    TEST_F(CrossOriginFrameTest, TheDocumentAFrameLeftStaysReadable)
    {
        for (const browser::test::ScriptedHttpServer* next : {server.get(), otherSite.get()})
        {
            SCOPED_TRACE(next->Url("/"));
            LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
            ASSERT_EQ(page->childFrames.Count(), 1u);
            ASSERT_EQ(Top("var old = frames[0].document, inner = old.getElementById('inner');"
                          "old.body.setAttribute('data-mark', 'held'); inner.id"),
                      "inner");
            ASSERT_TRUE(NavigateFrame(next->Url("/next.html")));
            EXPECT_EQ(Top("[old.title, old.URL, old.documentURI, old.readyState, old.documentElement.tagName,"
                          " old.body.getAttribute('data-mark'), old.getElementById('inner') === inner,"
                          " old.querySelector('p').textContent, old.getElementsByTagName('button').length,"
                          " inner.ownerDocument === old, old.defaultView, old.contentType, old.compatMode].join()"),
                      "framed," + ServerRoot(*server) + "," + ServerRoot(*server) +
                          ",complete,HTML,held,true,frame,1,true,,text/html,BackCompat");
            EXPECT_EQ(Top("old.title = 'changed'; old.getElementById('inner').textContent = 'kept';"
                          "[old.title, inner.textContent].join()"),
                      "changed,kept");
            // Nodes met only now are of the old document's realm, as its own wrapper is.
            EXPECT_EQ(Top("var fresh = old.querySelector('p'), made = old.createElement('div');"
                          "[Object.getPrototypeOf(Object.getPrototypeOf(fresh)) === Object.getPrototypeOf("
                          "Object.getPrototypeOf(inner)), fresh instanceof HTMLElement, made.ownerDocument === old,"
                          " old.body.appendChild(made) === made, old.body.lastChild === made].join()"),
                      "true,false,true,true,true");
            if (next == server.get())
                EXPECT_EQ(Top("[frames[0].document !== old, frames[0].document.title].join()"), "true,framed");
            else
                EXPECT_EQ(Top("frames[0].document"), "threw SecurityError");
            // Once script lets go of it, the document goes.
            const uint64_t held = engine.HeldNodeCount();
            Top("old = inner = fresh = made = null");
            engine.CollectUnreachableHeldNodes();
            EXPECT_LT(engine.HeldNodeCount(), held);
        }
        // A frame navigated over and over, each document reached by script and then let go (its
        // own realm still pointing at it), keeps only a few of them at any time.
        ASSERT_TRUE(NavigateFrame(server->Url("/back.html")));
        engine.CollectUnreachableHeldNodes();
        const uint64_t before = engine.HeldNodeCount();
        uint64_t most = 0;
        for (int round = 0; round < 12; ++round)
        {
            EXPECT_EQ(Top("frames[0].document.body.firstChild.textContent"), "frame");
            In(page->childFrames[0].page, "var kept = [document, document.body, document.getElementById('inner')]");
            ASSERT_TRUE(NavigateFrame(server->Url("/round" + std::to_string(round) + ".html")));
            most = std::max(most, engine.HeldNodeCount() - before);
        }
        EXPECT_LE(most, 4u);
    }

    // The document of a frame removed from its parent, held by the parent's script, still answers
    // its DOM members, and nothing of it runs once the frame is gone: neither its timer nor its
    // pending fetch. The window it had is closed. Of another site, the held window stays opaque.
    TEST_F(CrossOriginFrameTest, TheDocumentOfARemovedFrameStaysReadable)
    {
        LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 1u);
        In(page->childFrames[0].page, "var ticks = 0; setInterval(() => { document.title = 'tick ' + ++ticks }, 1);"
                                      "fetch('/fetched').then(() => { document.body.setAttribute('data-fetched', '') })");
        ASSERT_EQ(Top("var frame = document.querySelector('iframe'), w = frame.contentWindow, old = frame.contentDocument,"
                      " inner = old.getElementById('inner'), viaWindow = w.document; frame.remove();"
                      "[frame.contentWindow, frame.contentDocument, frames.length].join()"),
                  ",,0");
        // Nothing of the frame runs in the turns before the page next updates.
        Turn();
        EXPECT_EQ(Top("[w.closed, old.title, old.URL, old.readyState, old.body.hasAttribute('data-fetched'),"
                      " old.getElementById('inner') === inner, inner.ownerDocument === old, viaWindow === old,"
                      " old.querySelector('p').textContent, old.defaultView].join()"),
                  "true,framed," + ServerRoot(*server) + ",complete,false,true,true,true,frame,");
        EXPECT_EQ(Top("old.title = 'changed'; inner.textContent = 'kept'; var made = old.createElement('div');"
                      "old.body.appendChild(made); [old.title, inner.textContent, old.body.lastChild === made].join()"),
                  "changed,kept,true");
        // Nodes met only now are of the removed document's realm, as its own wrapper is.
        EXPECT_EQ(Top("var fresh = old.querySelector('p'); [Object.getPrototypeOf(Object.getPrototypeOf(fresh)) ==="
                      " Object.getPrototypeOf(Object.getPrototypeOf(inner)), fresh instanceof HTMLElement].join()"),
                  "true,false");
        // Once script lets go of it, the document goes.
        const uint64_t held = engine.HeldNodeCount();
        Top("old = inner = viaWindow = made = fresh = w = frame = null");
        engine.CollectUnreachableHeldNodes();
        EXPECT_LT(engine.HeldNodeCount(), held);

        // Frames added and removed over and over, each document reached by its own script (its
        // realm still pointing at it), leave only a few of those documents held at any time.
        const uint64_t before = engine.HeldNodeCount();
        uint64_t most = 0;
        for (int round = 0; round < 12; ++round)
        {
            const std::string address = server->Url("/round" + std::to_string(round) + ".html");
            Top("document.body.appendChild(document.createElement('iframe')).src = '" + address + "'");
            ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(address); }));
            browser::Page* added = page->childFrames[0].page;
            EXPECT_EQ(In(added, "var kept = [document, document.body, document.getElementById('inner')]; kept.length"), "3");
            Top("document.querySelector('iframe').remove()");
            engine.UpdatePages();
            most = std::max(most, engine.HeldNodeCount() - before);
        }
        EXPECT_LE(most, 4u);

        LoadTop("<title>page</title><iframe src='" + ServerRoot(*otherSite) + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 1u);
        In(page->childFrames[0].page, "var kept = [document, document.body]");
        EXPECT_EQ(Top("var frame = document.querySelector('iframe'), w = frame.contentWindow;"
                      "[frame.contentDocument, (() => { try { return w.document } catch (e) { return e.name } })()].join()"),
                  ",SecurityError");
        Top("frame.remove()");
        Turn();
        engine.UpdatePages();
        Turn();
        EXPECT_EQ(Top("[frame.contentDocument, w.closed, frames.length,"
                      " (() => { try { return String(w.document) } catch (e) { return e.name } })()].join()"),
                  ",true,0,undefined");
    }

    // A frame taken out of the document stops when the removing script returns, before the page
    // next updates: nothing queued for it or for the frame inside it runs, neither a timer, an
    // animation frame, a fetch's answer nor a message posted before the removal. So when the iframe
    // goes, when an element holding it goes, and when the frame removes itself. Put back in the
    // same task, the iframe loads anew in a new window.
    // Every member of a window, its Window prototype and EventTarget refuses an object made on the
    // window as receiver, for the page's own window and a frame's of its origin alike: a getter, a
    // setter or a method throws TypeError "Illegal invocation" (one that returns a promise rejects
    // with it) and does nothing, so the frame is not navigated. onmouseenter and onmouseleave are
    // lenient about their receiver by definition, and the language's own functions are no window
    // members. The window itself, its proxy and a call without a receiver are served as before.
    TEST_F(CrossOriginFrameTest, WindowMembersRefuseAnObjectMadeOnTheWindow)
    {
        LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 1u);
        ASSERT_EQ(Top(
            "var refusals = [], tried = [];"
            "(function () {"
            " var lenient = ['onmouseenter', 'onmouseleave'];"
            " var language = ['parseInt', 'parseFloat', 'isNaN', 'isFinite', 'decodeURI', 'decodeURIComponent',"
            "  'encodeURI', 'encodeURIComponent', 'escape', 'unescape', 'eval'];"
            " function membersOf(target) {"
            "  var list = [];"
            "  for (var holder of [target, Object.getPrototypeOf(target), target.EventTarget.prototype])"
            "   for (var name of Object.getOwnPropertyNames(holder)) {"
            "    var d = Object.getOwnPropertyDescriptor(holder, name);"
            "    if (!d || name === 'constructor' || lenient.includes(name) || language.includes(name)) continue;"
            "    if ('value' in d) { if (typeof d.value === 'function' && !('prototype' in d.value) && !/^[A-Z]/.test(name)) list.push([name, 'call', d.value]); }"
            "    else { if (d.get) list.push([name, 'get', d.get]); if (d.set) list.push([name, 'set', d.set]); }"
            "   }"
            "  return list;"
            " }"
            " for (var [where, target] of [['page', window], ['frame', frames[0]]]) {"
            "  var made = Object.create(target);"
            "  for (var [name, kind, member] of membersOf(target)) {"
            "   var what = where + ' ' + kind + ' ' + name;"
            "   tried.push(what);"
            "   var refused = (function (what) { return function (e) {"
            "    if (!(e && e.name === 'TypeError' && e.message === 'Illegal invocation')) refusals.push(what + ': ' + e); }; })(what);"
            "   try {"
            "    var result = kind === 'set' ? member.call(made, name === 'location' ? '#moved' : null) : member.call(made);"
            "    if (result instanceof target.Promise) result.then((function (what) { return function () { refusals.push(what + ': accepted'); }; })(what), refused);"
            "    else refusals.push(what + ': accepted');"
            "   } catch (e) { refused(e); }"
            "  }"
            " }"
            "})(); 'tried'"),
                  "tried");
        Turn();
        EXPECT_EQ(Top("refusals.join('\\n')"), "");
        EXPECT_EQ(Top("['get localStorage', 'get location', 'set location', 'call setTimeout', 'call btoa', 'call fetch',"
                      " 'get innerWidth', 'get customElements', 'call addEventListener']"
                      ".filter(m => !tried.includes('page ' + m) || !tried.includes('frame ' + m)).join()"),
                  "");
        EXPECT_EQ(Top("[frames[0].location.hash, location.hash].join()"), ",");
        // Served as before.
        const char* const served[][2] = {
            {"Object.getOwnPropertyDescriptor(window, 'localStorage').get.call(frames[0]) === frames[0].localStorage",
             "true"},
            {"Object.getOwnPropertyDescriptor(window, 'location').get.call(frames[0]) === frames[0].location", "true"},
            {"[btoa.call(frames[0], 'a'), atob.call(undefined, 'YQ=='), btoa.call(window, 'b')].join()", "YQ==,a,Yg=="},
            {"setTimeout.call(window, () => 0) > 0 && setTimeout.call(frames[0], () => 0) > 0", "true"},
            {"typeof Object.getOwnPropertyDescriptor(window, 'innerWidth').get.call(frames[0])", "number"},
            {"typeof Object.getOwnPropertyDescriptor(window, 'onmouseenter').get.call(Object.create(window))",
             "undefined"},
        };
        for (const auto& entry : served)
            EXPECT_EQ(Top(entry[0]), entry[1]) << entry[0];
    }

    // A frame taken out of its parent's document is closed and has no frame element from that
    // moment, before its page goes, and after.
    TEST_F(CrossOriginFrameTest, ARemovedFramesWindowIsClosedAndHasNoFrameElement)
    {
        for (const char* removal : {"frame.remove()", "document.body.textContent = ''"})
        {
            SCOPED_TRACE(removal);
            LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
            ASSERT_EQ(page->childFrames.Count(), 1u);
            EXPECT_EQ(Top("var frame = document.querySelector('iframe'), w = frame.contentWindow;"
                          "[w.closed, w.frameElement === frame].join()"),
                      "false,true");
            EXPECT_EQ(Top(std::string(removal) + "; [w.closed, w.frameElement].join()"), "true,");
            Turn();
            engine.UpdatePages();
            Turn();
            EXPECT_EQ(Top("[w.closed, w.frameElement].join()"), "true,");
        }
    }

    // A frame removed while its parent still parses or loads is closed with no frame element at
    // once, as after the load; a task later its window's frameElement is null and its name empty.
    TEST_F(CrossOriginFrameTest, AFrameRemovedWhileItsParentLoadsIsClosedAtOnce)
    {
        const struct
        {
            const char* what;
            std::string markup;
        } cases[] = {
            {"a parse-time script", "<iframe id=f name=n></iframe><script>var w = f.contentWindow; f.remove();"
                                    " var seen = [w.closed, w.frameElement, w.name].join();</script>"},
            {"a parse-time script removing the holder",
             "<div id=h><iframe id=f name=n></iframe></div><script>var w = f.contentWindow; h.remove();"
             " var seen = [w.closed, w.frameElement, w.name].join();</script>"},
            {"before the load event", "<iframe id=f name=n src='" + ServerRoot(*server) +
                                          "'></iframe><script>var w = f.contentWindow, seen;"
                                          " document.addEventListener('DOMContentLoaded', () => { f.remove();"
                                          " seen = [w.closed, w.frameElement, w.name].join(); });</script>"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(StartTop(c.markup));
            Turn();
            EXPECT_EQ(Top("seen"), "true,,");
            engine.UpdatePages();
            Turn();
            EXPECT_EQ(Top("[w.closed, w.frameElement === null, w.name === ''].join()"), "true,true,true");
        }
    }

    // A frame without a document of its own (no src, or about:blank) has its parent's origin: a
    // fetch taken from its window (a common way to a clean fetch) is a same-origin one, as its
    // XMLHttpRequest is; and the customElements getter answers the registry of the window it is
    // called on, whichever window's getter it is.
    TEST_F(CrossOriginFrameTest, AnEmptyFramesFetchAndRegistryAreItsOwnWindows)
    {
        ASSERT_NO_FATAL_FAILURE(StartTop("<title>page</title><iframe></iframe><iframe src=about:blank></iframe>"));
        ASSERT_TRUE(TurnUntil([&] { return Top("frames.length") == "2"; }));
        Top("var got = [];"
            "for (const w of [frames[0], frames[1]]) w.fetch('/fetched.html').then(r => got.push(r.status + ' ' + r.type),"
            " e => got.push(e.message));");
        ASSERT_TRUE(TurnUntil([&] { return Top("got.length") == "2"; }));
        EXPECT_EQ(Top("got.join()"), "200 basic,200 basic");
        EXPECT_EQ(Top("var get = Object.getOwnPropertyDescriptor(window, 'customElements').get;"
                      "[get.call(frames[0]) === frames[0].customElements, get.call(window) === customElements,"
                      " frames[0].customElements !== customElements].join()"),
                  "true,true,true");
    }

    // An iframe moved (appended elsewhere, removed and put back, or its holder moved) gets a new
    // window at once, not the discarded one, and what script puts there, a timer included, stays.
    TEST_F(CrossOriginFrameTest, AMovedFrameHasANewWindowAtOnceThatStays)
    {
        const struct
        {
            const char* what;
            const char* move;
        } cases[] = {
            {"appended elsewhere", "side.appendChild(f)"},
            {"removed and put back", "f.remove(); holder.appendChild(f)"},
            {"its holder moved", "side.appendChild(holder)"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(
                StartTop("<title>page</title><div id=holder><iframe id=f></iframe></div><div id=side></div>"));
            Turn();
            engine.UpdatePages();
            EXPECT_EQ(Top(std::string("var f = document.getElementById('f'), holder = document.getElementById('holder'),"
                                      " side = document.getElementById('side'), fired = 0, w0 = f.contentWindow; ") +
                          c.move +
                          "; var w1 = f.contentWindow; w1.document.body.textContent = 'kept';"
                          " w1.setTimeout(() => fired = 1);"
                          " [w1 !== w0, w1.closed, w0.closed, w1.frameElement === f].join()"),
                      "true,false,true,true");
            ASSERT_TRUE(TurnUntil([&] { return Top("fired") == "1"; }));
            EXPECT_EQ(Top("[f.contentWindow === w1, f.contentDocument.body.textContent, frames.length].join()"),
                      "true,kept,1");
        }
    }

    // A fragment link inside a srcdoc document resolves against the document's base URL, its
    // parent's address, and navigates the frame there with the fragment.
    TEST_F(CrossOriginFrameTest, AFragmentLinkOfASrcdocFrameGoesToItsBaseAddress)
    {
        LoadTop("<title>page</title><iframe srcdoc=\"<a id=l href='#z'>to z</a><p id=z>z</p>\"></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 1u);
        browser::Page* frame = page->childFrames[0].page;
        EXPECT_EQ(In(frame, "document.getElementById('l').href"), server->Url("/page.html#z"));
        In(frame, "document.getElementById('l').click()");
        const std::string address = server->Url("/page.html#z");
        ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(address); }));
        EXPECT_EQ(In(page->childFrames[0].page, "[document.title, location.hash].join()"), "framed,#z");
    }

    // A frame's navigation (a link, a link to its parent, a script) may take it to an ancestor's
    // address once: the copy of the ancestor inside it loads, and the same navigation there is
    // refused, so the page nests itself twice at most (the frame's source may name no ancestor at
    // all). A reference browser run headless loads the same: four documents in all for the link,
    // the frames of a srcdoc copy stay without their parent's page.
    TEST_F(CrossOriginFrameTest, NoNavigationNestsAnAncestorMoreThanOnce)
    {
        const char* const clickOnLoad = "<script>onload = () => document.getElementById('l').click()</script>";
        const std::string srcdoc = std::string("<iframe srcdoc=\"<a id=l href='#z'>to z</a><p id=z>z</p>") +
                                   clickOnLoad + "\"></iframe>";
        std::string tenSrcdocs = "<title>page</title>";
        for (int i = 0; i < 10; ++i)
            tenSrcdocs += srcdoc;
        const struct
        {
            const char* what;
            std::string top;
            std::map<std::string, std::string> pages;
            std::vector<std::pair<std::string, int>> loads;
        } cases[] = {
            {"a link to the parent's address",
             "<title>page</title><iframe src=/child.html></iframe>",
             {{"/child.html", std::string("<a id=l href=/page.html>up</a>") + clickOnLoad}},
             {{"/page.html", 1}, {"/child.html", 2}}},
            {"a link of a grandchild with target=_parent",
             "<title>page</title><iframe src=/middle.html></iframe>",
             {{"/middle.html", "<iframe src=/leaf.html></iframe>"},
              {"/leaf.html", std::string("<a id=l href=/page.html target=_parent>up</a>") + clickOnLoad}},
             {{"/page.html", 1}, {"/middle.html", 2}, {"/leaf.html", 2}}},
            {"location.assign of the top's address",
             "<title>page</title><iframe src=/assigning.html></iframe>",
             {{"/assigning.html", "<script>onload = () => location.assign(top.location.href)</script>"}},
             {{"/page.html", 1}, {"/assigning.html", 2}}},
            {"ten srcdoc frames following their fragment links", tenSrcdocs, {}, {{"/page.html", 10}}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::map<std::string, std::string> pages = c.pages;
            pages["/page.html"] = c.top;
            Serve(pages);
            server->ClearRequests();
            ASSERT_NO_FATAL_FAILURE(StartTop(c.top));
            const auto reached = [&] {
                for (const auto& load : c.loads)
                    if (RequestsFor(load.first) < load.second)
                        return false;
                return true;
            };
            EXPECT_TRUE(TurnUntil(reached));
            // Whatever a further nesting would fetch was asked for and has arrived: the event loop
            // has nothing left to run, no frame waits for its document and every one has loaded.
            EXPECT_TRUE(TurnUntil([&] { return !engine.HasWork() && AtRest(*page); }));
            for (const auto& load : c.loads)
                EXPECT_EQ(RequestsFor(load.first), load.second) << load.first;
        }
        Serve({});
    }

    // A frame that sends itself to about:blank has a blank document of its own origin, which its
    // parent of another origin cannot reach (a reference browser run headless: SecurityError), nor
    // it the parent; its base URL is the frame's document's and its referrer that document's origin
    // (the reference browser's too). So has the blank document that a navigation of the frame's own
    // leaves when its target does not answer. A blank document its parent asks for, by the frame's
    // source or its location, and the frame's first one have the parent's origin, as before.
    TEST_F(CrossOriginFrameTest, ABlankDocumentHasTheOriginOfWhoSentTheFrameThere)
    {
        const std::string home = server->Url("/");
        const std::string away = other->Url("/");
        const std::string homeOrigin = home.substr(0, home.size() - 1);
        const std::string awayOrigin = away.substr(0, away.size() - 1);
        const std::string awayFrame = ServerRoot(*other);
        const std::string awayBased = other->Url("/based.html");
        const std::string awayBase = other->Url("/sub/");
        const std::string parentPage = server->Url("/page.html");
        Serve({{"/based.html", "<base href=/sub/><title>framed</title>"}});
        const struct
        {
            const char* what;
            std::string source;
            // Run in the frame when the parent is null.
            const char* inParent;
            const char* inFrame;
            const std::string* origin;
            // The document's base URL, the initiator's document's (null: not asked).
            const std::string* base;
            // Its document.referrer (null: not asked).
            const std::string* referrer;
        } cases[] = {
            {"a frame of another origin, itself", ServerRoot(*other), nullptr, "location.href = 'about:blank'",
             &awayOrigin, &awayFrame, &away},
            {"a frame of another origin, by location.replace", ServerRoot(*other), nullptr,
             "location.replace('about:blank#x')", &awayOrigin, &awayFrame, &away},
            {"a frame of another origin with a base element, itself", awayBased, nullptr,
             "location.href = 'about:blank'", &awayOrigin, &awayBase, &away},
            {"a frame of another origin, itself, to an address that does not answer", ServerRoot(*other), nullptr,
             "location.href = 'http://127.0.0.1:1/'", &awayOrigin, &awayFrame, nullptr},
            {"a frame of another origin, by its parent's location", ServerRoot(*other),
             "frames[0].location.href = 'about:blank'", nullptr, &homeOrigin, &parentPage, nullptr},
            {"a frame of another origin, by its parent's src", ServerRoot(*other),
             "document.querySelector('iframe').src = 'about:blank'", nullptr, &homeOrigin, &parentPage, nullptr},
            {"a frame of the same origin, itself", ServerRoot(*server), nullptr, "location.href = 'about:blank'",
             &homeOrigin, nullptr, nullptr},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            LoadTop("<title>page</title><iframe src=" + c.source + "></iframe>");
            ASSERT_TRUE(OnlyFrameShows(c.source));
            browser::Page* frame = page->childFrames[0].page;
            if (c.inParent != nullptr)
                Top(c.inParent);
            else
                In(frame, c.inFrame);
            ASSERT_TRUE(TurnUntil([&] {
                return OnlyFrameShows("") && page->childFrames[0].page->url.View() == core::StringView("about:blank");
            }));
            frame = page->childFrames[0].page;
            const bool same = c.origin == &homeOrigin;
            EXPECT_EQ(In(frame, "origin"), *c.origin);
            if (c.base != nullptr)
            {
                EXPECT_EQ(In(frame, "document.baseURI"), *c.base);
            }
            if (c.referrer != nullptr)
            {
                EXPECT_EQ(In(frame, "document.referrer"), *c.referrer);
            }
            EXPECT_EQ(Top("String(document.querySelector('iframe').contentDocument === null)"), same ? "false" : "true");
            EXPECT_EQ(Top("frames[0].document.body.textContent = 'written'; frames[0].origin"),
                      same ? *c.origin : "threw SecurityError");
            EXPECT_EQ(In(frame, "parent.document.title"), same ? "page" : "threw SecurityError");
            EXPECT_EQ(In(frame, "fetch('" + home + "fetched.html').then(r => r.type, e => e.name).then(t => window.got = t); 0"),
                      "0");
            ASSERT_TRUE(TurnUntil([&] { return In(frame, "String(window.got)") != "undefined"; }));
            EXPECT_EQ(In(frame, "window.got"), same ? "basic" : "TypeError");
        }
        Serve({});
        // The frame's first blank document is its parent's origin's.
        ASSERT_NO_FATAL_FAILURE(StartTop("<title>page</title><iframe></iframe>"));
        ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(""); }));
        EXPECT_EQ(Top("frames[0].document.body.textContent = 'written'; frames[0].origin"), homeOrigin);
    }

    TEST_F(CrossOriginFrameTest, ARemovedFrameRunsNothingMore)
    {
        const char* watch = "setTimeout(() => topWindow.ran.push(where + ' timer'));"
                            "setInterval(() => topWindow.ran.push(where + ' interval'), 1);"
                            "requestAnimationFrame(() => topWindow.ran.push(where + ' frame'));"
                            "fetch('/fetched').then(() => topWindow.ran.push(where + ' fetch'));"
                            "onmessage = () => topWindow.ran.push(where + ' message'); 'set'";
        struct Case
        {
            const char* name;
            // Run in the top page, or in the frame when inFrame.
            const char* removal;
            bool inFrame;
        };
        const Case cases[] = {
            {"nothing removed", "", false},
            {"the iframe removed", "document.querySelector('iframe').remove()", false},
            {"its holder removed", "document.getElementById('holder').remove()", false},
            {"its holder emptied", "document.getElementById('holder').textContent = ''", false},
            {"the frame removing itself", "frameElement.remove()", true},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            LoadTop("<title>page</title><div id=holder><iframe src='" + ServerRoot(*server) + "'></iframe></div>");
            ASSERT_EQ(page->childFrames.Count(), 1u);
            browser::Page* frame = page->childFrames[0].page;
            Top("var ran = []");
            In(frame, "document.body.appendChild(document.createElement('iframe'))");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((frame->childFrames.Count() != 1 || engine.FindWindowOfPage(frame->childFrames[0].page) == nullptr) &&
                   std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                engine.UpdatePages();
            }
            ASSERT_EQ(frame->childFrames.Count(), 1u);
            browser::Page* inner = frame->childFrames[0].page;
            ASSERT_EQ(In(frame, std::string("var topWindow = top, where = 'outer';") + watch), "set");
            ASSERT_EQ(In(inner, std::string("var topWindow = top, where = 'inner';") + watch), "set");
            const std::string post = test.inFrame ? "postMessage('m', '*'); frames[0].postMessage('m', '*');"
                                                  : "frames[0].postMessage('m', '*'); frames[0].frames[0].postMessage('m', '*');";
            EXPECT_EQ(In(test.inFrame ? frame : page.Get(), post + test.removal + "; 'done'"), "done");
            Turn();
            if (test.removal[0] == '\0')
            {
                EXPECT_EQ(Top("['outer timer', 'outer message', 'inner timer', 'inner message'].filter(e => !ran.includes(e)).join()"), "");
                continue;
            }
            EXPECT_EQ(Top("ran.join()"), "");
            engine.UpdatePages();
            Turn();
            EXPECT_EQ(Top("[ran.join(), frames.length].join()"), ",0");
            EXPECT_EQ(page->childFrames.Count(), 0u);
        }

        LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 1u);
        Top("var ran = []");
        In(page->childFrames[0].page, std::string("var topWindow = top, where = 'first';") + watch);
        EXPECT_EQ(Top("var frame = document.querySelector('iframe'), first = frame.contentWindow;"
                      "frames[0].postMessage('m', '*'); frame.remove(); document.body.appendChild(frame);"
                      "[frames.length, frame.contentWindow === first, frame.contentWindow.closed].join()"),
                  "1,false,false");
        const std::string address = ServerRoot(*server);
        ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(address); }));
        EXPECT_EQ(Top("[ran.join(), frame.contentWindow === first, first.closed, frame.contentDocument.title].join()"),
                  ",false,true,framed");
    }

    // Frames removed at once are freed between the next tasks by trials over what they held, not
    // by passes over the whole heap, a few frames a turn: every realm and document of theirs goes,
    // though each realm holds its own document and the page read them all, while the page's
    // interval keeps ticking and a document the page still holds stays readable. So for empty
    // frames and for frames of a file, whose window took the file after its initial document.
    TEST_F(CrossOriginFrameTest, RemovedFramesAreFreedByATrialOverWhatTheyHeld)
    {
        constexpr int Frames = 24;
        for (const std::string& source : {std::string(), ServerRoot(*server)})
        {
            SCOPED_TRACE(source.empty() ? "about:blank" : source);
            uint64_t before = 0;
            ASSERT_TRUE(LoadTopWithFrames(Frames, source, before));
            javascript::Heap& heap = engine.GetRuntime()->GetHeap();
            for (const browser::PageChildFrame& record : page->childFrames)
                ASSERT_EQ(In(record.page, "var kept = [document, document.body]; kept.length"), "2");
            ASSERT_EQ(Top("var ticks = 0, docs = [...document.querySelectorAll('iframe')].map(f => f.contentDocument);"
                          "docs[0].body.setAttribute('data-mark', 'held'); var held = docs[0]; docs = null; docs"),
                      "null");
            Turn();
            const uint64_t framed = heap.CellCount() - before;
            const uint64_t collections = heap.CollectionCount();
            Top("holder.remove(); holder = null; setInterval(() => ++ticks, 1)");
            engine.UpdatePages();
            // The first turn frees the first frames already.
            engine.RunDueTasks();
            EXPECT_LT(heap.CellCount(), before + framed * 7 / 8);
            Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Turn();
            EXPECT_EQ(heap.CollectionCount(), collections);
            // The frames held thousands of cells each; what stays is the held document and a little.
            EXPECT_LT(heap.CellCount(), before + framed / 8);
            EXPECT_EQ(Top("[ticks > 0, frames.length, held.body.getAttribute('data-mark'), held.createElement('p')"
                          ".ownerDocument === held].join()"),
                      "true,0,held,true");
            const uint64_t heldNodes = engine.HeldNodeCount();
            Top("held = null");
            engine.CollectUnreachableHeldNodes();
            EXPECT_LT(engine.HeldNodeCount(), heldNodes);
        }
    }

    // A page that goes on making while frames it removed wait for their trials: the turn after
    // its work frees as many cells as it made, not one batch of frames, so that frames removed
    // while the page makes others do not pile up until it rests. The frames of the first batch
    // are a third of those removed here.
    TEST_F(CrossOriginFrameTest, RemovedFramesAreFreedAsFastAsThePageGoesOnMaking)
    {
        constexpr int Frames = 24;
        uint64_t before = 0;
        ASSERT_TRUE(LoadTopWithFrames(Frames, std::string(), before));
        javascript::Heap& heap = engine.GetRuntime()->GetHeap();
        const uint64_t framed = heap.CellCount() - before;
        // The page's work: more cells than the frames held, and a second of it, which bounds how
        // long the next turn's trials may take: the three batches take a few milliseconds each
        // here, so however loaded the machine, the bound is never what stops them.
        Top("holder.remove(); holder = null; var made = [];"
            "for (var i = 0; i < " + std::to_string(2 * framed) + "; ++i) made.push({i});"
            "for (var start = performance.now(); performance.now() - start < 1000;) {} made.length");
        const uint64_t withMade = heap.CellCount();
        engine.UpdatePages();
        engine.RunDueTasks();
        EXPECT_LT(heap.CellCount(), withMade - framed * 7 / 8);
        EXPECT_EQ(Top("[frames.length, made.length > 0].join()"), "0,true");
    }

    // A window that window.open made, of the opener's origin or not.
    TEST_F(CrossOriginFrameTest, AWindowOfAnotherOriginOpenedByThePageReachesNothingOfItsOpener)
    {
        const struct
        {
            const char* name;
            std::string address;
            bool sameOrigin;
        } cases[] = {
            {"same origin", server->Url("/opened.html"), true},
            {"another port", other->Url("/opened.html"), false},
            {"another site", otherSite->Url("/opened.html"), false},
        };
        const Probe fromOpened[] = {
            {"String(frameElement)", "null", "null"},
            {"opener.document.title", "page", "threw SecurityError"},
            {"opener.frameElement", "null", "threw SecurityError"},
            {"Object.getOwnPropertyDescriptor(window, 'document').get.call(opener).title", "page",
             "threw SecurityError"},
            {"typeof opener.location.href", "string", "threw SecurityError"},
            {ThroughPostMessage("opener", false), "page", "SecurityError"},
            {ThroughPostMessage("opener", true), "page", "SecurityError"},
        };
        const Probe fromOpener[] = {
            {"w.document.title", "opened", "threw SecurityError"},
            {"w.frameElement", "null", "threw SecurityError"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            LoadTop("<title>page</title><p>page</p>");
            const size_t count = handler.opened.size();
            EXPECT_EQ(Top("var w = window.open('" + c.address + "'); typeof w"), "object");
            ASSERT_EQ(handler.opened.size(), count + 1);
            browser::Page* opened = handler.opened.back().Get();
            for (const Probe& probe : fromOpened)
                EXPECT_EQ(In(opened, probe.source), c.sameOrigin ? probe.same : probe.cross)
                    << "in the opened window: " << probe.source;
            for (const Probe& probe : fromOpener)
                EXPECT_EQ(Top(probe.source), c.sameOrigin ? probe.same : probe.cross) << "in the opener: " << probe.source;
            const std::string before = Top("document.documentElement.outerHTML");
            In(opened, "try { opener.location.href = 'javascript:void(window.viaHref = document.cookie)' } catch (e) {}"
                       "try { opener.location.replace('javascript:void(window.viaReplace = 1)') } catch (e) {}");
            Turn();
            EXPECT_EQ(Top("[typeof viaHref, typeof viaReplace].join()"),
                      c.sameOrigin ? "string,number" : "undefined,undefined");
            if (!c.sameOrigin)
            {
                EXPECT_EQ(Top("document.documentElement.outerHTML"), before);
            }
        }
    }

    // Focus moving, or the pointer passing, between a page and its frame: each side's event names no
    // node of the other's document; within one document the related node is given.
    TEST_F(CrossOriginFrameTest, FocusAndPointerEventsNameNoNodeOfAnotherFrame)
    {
        LoadTop("<title>page</title><button id=outer>outer</button><button id=next>next</button><iframe src='" +
                ServerRoot(*otherSite) + "'></iframe>");
        browser::Page* frame = page->childFrames[0].page;
        ASSERT_NE(frame, nullptr);
        browser::dom::Element* outer = page->document->GetElementById("outer");
        browser::dom::Element* next = page->document->GetElementById("next");
        browser::dom::Element* inner = frame->document->GetElementById("inner");
        ASSERT_TRUE(outer != nullptr && next != nullptr && inner != nullptr);
        const char* listen = "var seen = []; for (const type of ['blur', 'focus', 'mouseout', 'mouseover'])"
                             " addEventListener(type, e => seen.push(type + ' ' + (e.relatedTarget && e.relatedTarget.id)),"
                             " true); 'listening'";
        ASSERT_EQ(Top(listen), "listening");
        ASSERT_EQ(In(frame, listen), "listening");

        frame->document->SetFocusedElement(inner);
        engine.DispatchFocusEvent(*page, outer, inner);
        browser::MouseEventData leaving;
        leaving.type = core::String("mouseout");
        leaving.relatedTarget = inner;
        engine.DispatchPointerEvent(*page, outer, leaving);
        browser::MouseEventData entering;
        entering.type = core::String("mouseover");
        entering.relatedTarget = outer;
        engine.DispatchPointerEvent(*frame, inner, entering);
        EXPECT_EQ(Top("seen.join('|')"), "blur null|mouseout null");
        EXPECT_EQ(In(frame, "seen.join('|')"), "focus null|mouseover null");

        Top("seen = []");
        page->document->SetFocusedElement(next);
        engine.DispatchFocusEvent(*page, outer, next);
        leaving.relatedTarget = next;
        engine.DispatchPointerEvent(*page, outer, leaving);
        EXPECT_EQ(Top("seen.join('|')"), "blur next|focus outer|mouseout next");
    }

    // Every getter, setter and method of the caller's own window (and its prototypes), called with
    // the window of another origin as receiver, throws a SecurityError, but those that act on the
    // caller's own window whatever the receiver, or on no window: the language's functions, the
    // timers and callbacks, fetch, the picture and clone functions, the selection, media queries
    // and custom elements, the screen's geometry, and postMessage and location, which another
    // origin may use.
    TEST_F(CrossOriginFrameTest, EveryMemberOfTheCallersWindowRefusesAWindowOfAnotherOrigin)
    {
        LoadTop("<title>page</title><p>page</p><iframe src='" + ServerRoot(*otherSite) + "'></iframe>");
        browser::Page* frame = page->childFrames[0].page;
        ASSERT_NE(frame, nullptr);
        const std::string before = Top("document.documentElement.outerHTML");
        EXPECT_EQ(In(frame, R"(
            const answering = new Set(['eval', 'parseInt', 'parseFloat', 'isNaN', 'isFinite', 'encodeURI',
              'encodeURIComponent', 'decodeURI', 'decodeURIComponent', 'escape', 'unescape', 'getSelection',
              'scroll', 'scrollTo', 'scrollBy', 'matchMedia', 'getComputedStyle', 'screenX', 'screenLeft', 'screenY',
              'screenTop', 'outerWidth', 'outerHeight', 'moveTo', 'moveBy', 'resizeTo', 'resizeBy', 'structuredClone',
              'postMessage', 'webkitURL', 'fetch', 'createImageBitmap', 'customElements', 'setTimeout', 'setInterval',
              'clearTimeout', 'clearInterval', 'queueMicrotask', 'requestAnimationFrame', 'cancelAnimationFrame',
              'requestIdleCallback', 'cancelIdleCallback', 'btoa', 'atob', 'location', 'constructor']);
            const taken = [];
            for (let o = window; o && o !== Object.prototype; o = Object.getPrototypeOf(o))
              for (const name of Object.getOwnPropertyNames(o)) {
                if (/^[A-Z]/.test(name) || answering.has(name)) continue;
                const d = Object.getOwnPropertyDescriptor(o, name);
                for (const [kind, f] of [['get', d.get], ['set', d.set], ['call', d.value]]) {
                  if (typeof f != 'function') continue;
                  try { f.call(parent, undefined); taken.push(kind + ' ' + name) }
                  catch (e) { if (e.name != 'SecurityError') taken.push(kind + ' ' + name + ' ' + e.name) }
                }
              }
            taken.join())"),
                  "");
        Top("document.body.click(); dispatchEvent(new Event('message'))");
        Turn();
        EXPECT_EQ(Top("document.documentElement.outerHTML"), before);
        EXPECT_EQ(Top("[onclick, onmessage, scrollY].join()"), ",,0");
    }

    // The same for the members of the caller's own Location called on the Location of another
    // origin's window (of the same site, so that the listed members reach it): only the href setter
    // and replace, which navigate, are not refused, besides valueOf (the language's own, which gives
    // the object back) and the interface's constructor.
    TEST_F(CrossOriginFrameTest, EveryMemberOfTheCallersLocationRefusesALocationOfAnotherOrigin)
    {
        LoadTop("<title>page</title><p>page</p><iframe src='" + ServerRoot(*other) + "'></iframe>");
        browser::Page* frame = page->childFrames[0].page;
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(In(frame, R"(
            const theirs = parent.location, taken = [];
            for (let o = location; o && o !== Object.prototype; o = Object.getPrototypeOf(o))
              for (const name of Reflect.ownKeys(o)) {
                const d = Object.getOwnPropertyDescriptor(o, name);
                for (const [kind, f] of [['get', d.get], ['set', d.set], ['call', d.value]]) {
                  if (typeof f != 'function' || (kind == 'set' && name == 'href') ||
                      ['replace', 'valueOf', 'constructor'].includes(name)) continue;
                  try { f.call(theirs, 'about:blank'); taken.push(kind + ' ' + String(name)) }
                  catch (e) { if (e.name != 'SecurityError') taken.push(kind + ' ' + String(name) + ' ' + e.name) }
                }
              }
            taken.join())"),
                  "");
        EXPECT_EQ(Top("location.href"), server->Url("/page.html"));
    }

    // What the page keeps of its frame's first document: functions of that document's realm that
    // read the frame's window through globalThis in every form, that realm's own Function, eval and
    // setTimeout, and its window's document getter.
    const char* const KeepTheFramesFunctions =
        "var f = document.querySelector('iframe'), w = f.contentWindow; localStorage.setItem('token', 'VICTIMTOKEN');"
        "w.eval(\"var peek = () => globalThis.document.body.innerHTML, ev = s => globalThis.eval(s),"
        " viaReflect = () => Reflect.get(globalThis, 'document').title,"
        " storage = () => globalThis.localStorage.getItem('token'), fetchThere = () => typeof globalThis.fetch('/x'),"
        " later = () => Promise.resolve().then(() => globalThis.document.title),"
        " post = () => globalThis.postMessage('from the old realm', '*'),"
        " run = () => { globalThis.location.href = 'javascript:void(document.title = `taken`)' }\");"
        "var peek = w.peek, ev = w.ev, viaReflect = w.viaReflect, storage = w.storage, fetchThere = w.fetchThere,"
        " later = w.later, post = w.post, run = w.run, OldFunction = w.Function, oldEval = w.eval, oldTimeout = w.setTimeout,"
        " oldDocument = Object.getOwnPropertyDescriptor(w, 'document').get; typeof peek";

    // Each reaches the frame's document of now: of the function's origin it answers, of any other it
    // throws a SecurityError. The old realm's own setTimeout acts on its own window, which is gone,
    // and throws a TypeError either way.
    const Probe ThroughTheOldRealm[] = {
        {"peek()", "<p>frame</p><button id=\"inner\">inner</button>", "threw SecurityError"},
        {"ev('document.title')", "framed", "threw SecurityError"},
        {"viaReflect()", "framed", "threw SecurityError"},
        {"storage()", "VICTIMTOKEN", "threw SecurityError"},
        {"fetchThere()", "object", "threw SecurityError"},
        {"OldFunction('return globalThis.document.title')()", "framed", "threw SecurityError"},
        {"oldEval('globalThis.document.title')", "framed", "threw SecurityError"},
        {"oldDocument.call(w).title", "framed", "threw SecurityError"},
        {"typeof oldTimeout.call(w, 'parent.leaked = document.title')", "threw TypeError", "threw TypeError"},
        {"var got; later().then(t => got = t, e => got = e.name); 'waiting'", "waiting", "waiting"},
    };

    // A function that a frame's first document defined, kept by the page after the frame moved on,
    // reaches the frame's next document through the realm it was made in only when that document is
    // of the function's own origin: not after a move to another site or port, through a document of
    // the page's origin on to another site, to a data: document, to a document of the page's own
    // address in a frame sandboxed meanwhile, nor from a frame's blank document that the page wrote
    // through document.open.
    TEST_F(CrossOriginFrameTest, AFunctionOfAFramesOldDocumentReachesNoDocumentOfAnotherOrigin)
    {
        const struct
        {
            const char* name;
            // Addresses the frame goes to, one after the other.
            std::vector<std::string> moves;
            bool sameOrigin;
            // Run in the page before the moves.
            const char* before;
            // The frame starts blank and the page writes its document.
            bool written;
        } cases[] = {
            {"its own origin", {server->Url("/next.html")}, true, "", false},
            {"another site", {otherSite->Url("/next.html")}, false, "", false},
            {"another port", {other->Url("/next.html")}, false, "", false},
            {"two moves", {server->Url("/one.html"), otherSite->Url("/two.html")}, false, "", false},
            {"data:", {"data:text/html,<title>framed</title><p>frame</p><button id=inner>inner</button>"}, false, "",
             false},
            {"sandboxed meanwhile", {server->Url("/next.html")}, false, "f.sandbox = 'allow-scripts'", false},
            {"written blank document", {otherSite->Url("/next.html")}, false, "", true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            if (c.written)
            {
                LoadTop("<title>page</title><p>page</p>");
                Top("document.body.appendChild(document.createElement('iframe'))");
                ASSERT_TRUE(TurnUntil([this] { return OnlyFrameShows(""); }));
                ASSERT_EQ(Top("var d = document.querySelector('iframe').contentDocument; d.open();"
                              " d.write('<title>written</title><p>written</p>'); d.close(); d.title"),
                          "written");
            }
            else
                LoadTop("<title>page</title><p>page</p><iframe src='" + ServerRoot(*server) + "'></iframe>");
            ASSERT_EQ(Top(KeepTheFramesFunctions), "function");
            Top(c.before);
            for (const std::string& address : c.moves)
                ASSERT_TRUE(NavigateFrame(address)) << address;
            for (const Probe& probe : ThroughTheOldRealm)
                EXPECT_EQ(Top(probe.source), c.sameOrigin ? probe.same : probe.cross) << probe.source;
            // Nor does the realm send a message or run a "javascript:" address in the frame's name.
            browser::Page* frame = page->childFrames[0].page;
            In(frame, "var heard = []; onmessage = e => heard.push(e.data)");
            Top("post(); run()");
            Turn();
            EXPECT_EQ(Top("[got, typeof leaked].join()"), c.sameOrigin ? "framed,undefined" : "SecurityError,undefined");
            EXPECT_EQ(In(frame, "[heard.length, document.title].join()"), "0,framed");
            // The page's own window is still its own.
            EXPECT_EQ(Top("document.title"), "page");
        }
    }

    // A frame of another origin keeps a function of a frame of its own inside it, then sends that
    // frame to an address of the page's origin (one the server does not have): through the
    // function's realm it reaches nothing of the page nor of that frame's new document. So from
    // another site, another port, a data: document and a sandboxed frame of another site, with the
    // inner frame a blank one the frame made or a document of the frame's own server.
    TEST_F(CrossOriginFrameTest, AFrameReachesNothingOfThePageThroughTheOldRealmOfAFrameInsideIt)
    {
        const std::string data = "data:text/html,<title>framed</title><p>frame</p>";
        const struct
        {
            const char* name;
            std::string frame;
            // Where the inner frame starts; empty for a blank one.
            std::string inner;
        } cases[] = {
            {"another site, blank inner frame", "<iframe src='" + ServerRoot(*otherSite) + "'></iframe>", ""},
            {"another site, inner frame of that site", "<iframe src='" + ServerRoot(*otherSite) + "'></iframe>",
             otherSite->Url("/inner.html")},
            {"another port", "<iframe src='" + ServerRoot(*other) + "'></iframe>", other->Url("/inner.html")},
            {"data:", "<iframe src='" + data + "'></iframe>", ""},
            {"sandboxed frame of another site",
             "<iframe sandbox='allow-scripts allow-same-origin' src='" + ServerRoot(*otherSite) + "'></iframe>",
             otherSite->Url("/inner.html")},
        };
        const std::string missing = server->Url("/missing.html");
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            LoadTop("<title>account: alice</title><p>balance 1234</p>" + c.frame);
            ASSERT_EQ(page->childFrames.Count(), 1u);
            Top("document.cookie = 'session=VICTIMSESSION'; localStorage.setItem('token', 'VICTIMTOKEN')");
            browser::Page* frame = page->childFrames[0].page;
            In(frame, "var n = document.createElement('iframe');" +
                          (c.inner.empty() ? std::string() : "n.src = '" + c.inner + "';") +
                          "document.body.appendChild(n)");
            ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(c.inner, frame); }));
            ASSERT_EQ(In(frame, "frames[0].eval('function gtEval(s) { return globalThis.eval(s); }"
                                " var title = () => globalThis.top.document.title,"
                                " post = () => globalThis.postMessage(\"from the old realm\", \"*\"),"
                                " run = () => { globalThis.location.href = \"javascript:void(top.document.title = top.document.cookie)\" }');"
                                "var g = frames[0].gtEval, title = frames[0].title, post = frames[0].post, run = frames[0].run;"
                                " typeof g"),
                      "function");
            EXPECT_EQ(In(frame, "g('top.document.title')"), "threw SecurityError");
            In(frame, "frames[0].location.href = '" + missing + "'");
            ASSERT_TRUE(TurnUntil([&] { return OnlyFrameShows(missing, frame); }));
            for (const char* attempt : {"g('top.document.title')", "g('top.document.cookie')",
                                        "g('top.localStorage.getItem(\"token\")')", "g('document.title')",
                                        "g('parent.document')", "title()"})
                EXPECT_EQ(In(frame, attempt), "threw SecurityError") << attempt;
            browser::Page* inner = frame->childFrames[0].page;
            In(inner, "var heard = []; onmessage = e => heard.push(e.origin)");
            In(frame, "post(); run()");
            Turn();
            EXPECT_EQ(In(inner, "[heard.length, document.title].join()"), "0,missing");
            EXPECT_EQ(Top("document.title"), "account: alice");
        }
    }

    // A node that a frame's document makes is of that document's realm, whoever calls: while the
    // frame shows it, once the frame moved on to its own origin or another site, and once the frame
    // is removed.
    TEST_F(CrossOriginFrameTest, ANodeADocumentMakesIsOfThatDocumentsRealm)
    {
        const char* keep = "var w = frames[0], d = w.document, theirs = {div: w.HTMLDivElement.prototype,"
                           " svg: w.SVGSVGElement.prototype, text: w.Text.prototype, comment: w.Comment.prototype,"
                           " fragment: w.DocumentFragment.prototype}; 'kept'";
        const char* made = "[Object.getPrototypeOf(d.createElement('div')) === theirs.div,"
                           " Object.getPrototypeOf(d.createElementNS('http://www.w3.org/2000/svg', 'svg')) === theirs.svg,"
                           " Object.getPrototypeOf(d.createTextNode('t')) === theirs.text,"
                           " Object.getPrototypeOf(d.createComment('c')) === theirs.comment,"
                           " Object.getPrototypeOf(d.createDocumentFragment()) === theirs.fragment,"
                           " d.createElement('p') instanceof HTMLElement, d.createElement('p').ownerDocument === d].join()";
        const struct
        {
            const char* name;
            std::string next;
            bool removed;
        } cases[] = {
            {"shown", "", false},
            {"left for its own origin", server->Url("/next.html"), false},
            {"left for another site", otherSite->Url("/next.html"), false},
            {"removed", "", true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            LoadTop("<title>page</title><iframe src='" + ServerRoot(*server) + "'></iframe>");
            ASSERT_EQ(Top(keep), "kept");
            if (!c.next.empty())
            {
                ASSERT_TRUE(NavigateFrame(c.next));
            }
            if (c.removed)
            {
                Top("document.querySelector('iframe').remove()");
                engine.UpdatePages();
                Turn();
            }
            EXPECT_EQ(Top(made), "true,true,true,true,true,false,true");
        }
    }

    // A child frame is the window of its name in its parent, whatever its document's origin; what
    // the parent reaches through it stays the proxy's to decide.
    TEST_F(CrossOriginFrameTest, AChildFrameIsNamedByItsNameWhateverItShows)
    {
        LoadTop("<title>page</title><iframe name=fname src='" + ServerRoot(*server) + "'></iframe>");
        const char* named = "[fname === frames[0], window.fname === frames[0], 'fname' in window,"
                            " Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Object.getPrototypeOf(window)),"
                            " 'fname').value === frames[0], (() => { try { return fname.document.title } catch (e) {"
                            " return e.name } })()].join()";
        EXPECT_EQ(Top(named), "true,true,true,true,framed");
        for (const browser::test::ScriptedHttpServer* next : {otherSite.get(), other.get(), server.get()})
        {
            SCOPED_TRACE(next->Url("/"));
            ASSERT_TRUE(NavigateFrame(next->Url("/next.html")));
            EXPECT_EQ(Top(named), next == server.get() ? "true,true,true,true,framed"
                                                       : "true,true,true,true,SecurityError");
        }
        // A frame of another site that names itself puts no name of its own on the page's window.
        ASSERT_TRUE(NavigateFrame(otherSite->Url("/renamed.html")));
        EXPECT_EQ(Top("[typeof window.chosen, 'chosen' in window, typeof window.fname].join()"),
                  "undefined,false,undefined");
    }
}
}
