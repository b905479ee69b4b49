// Sandboxed frames: the "sandbox" attribute read into flags when a frame's navigation starts, the
// opaque origin without "allow-same-origin" (on both sides of the frame boundary, for storage and
// cookies too), scripts without "allow-scripts", and forms, windows, top-level navigation,
// downloads and pointer lock refused unless allowed; the flags reach nested frames and the
// windows a frame opens; an opaque origin keeps its creator's address space. Frames are srcdoc
// documents of a page, data: documents, or documents from two loopback origins.

#include "browser/cookies/CookieJar.h"
#include "browser/page/NavigationHandler.h"
#include "browser/page/Sandboxing.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sandbox_tests
{
namespace
{
    // Records what the page asks of the application; makes a page for a window when prepared to.
    class RecordingHandler : public browser::NavigationHandler
    {
    public:
        explicit RecordingHandler(browser::scripting::ScriptEngine& engine) : m_engine(engine) {}

        void FollowLink(browser::Page&, core::StringView address, core::StringView) override
        {
            calls.push_back("link " + std::string(address.Begin(), address.End()));
        }
        bool Download(browser::Page&, const browser::DownloadRequest& request) override
        {
            calls.push_back("download " + std::string(request.url.Data(), request.url.Length()));
            return true;
        }
        void SubmitForm(browser::Page&, const browser::ResourceRequest&, core::StringView) override {}
        void NavigatePage(browser::Page&, core::StringView address, bool) override
        {
            calls.push_back("navigate " + std::string(address.Begin(), address.End()));
        }
        void ReloadPage(browser::Page&) override { calls.push_back("reload"); }
        browser::Page* OpenWindow(browser::Page&, const browser::WindowRequest& request) override
        {
            calls.push_back("open " + std::string(request.url.Data(), request.url.Length()));
            requests.push_back(request);
            core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
            m_engine.otherPages.PushBack(made.Get());
            made->SetScriptRunner(&m_engine);
            made->SetURL("about:blank");
            made->LoadHTML("");
            made->navigationHandler = this;
            browser::Page* page = made.Get();
            opened.push_back(static_cast<core::Ptr<browser::Page>&&>(made));
            return page;
        }

        std::vector<std::string> calls;
        std::vector<browser::WindowRequest> requests;
        std::vector<core::Ptr<browser::Page>> opened;

    private:
        browser::scripting::ScriptEngine& m_engine;
    };

    class SandboxTest : public scripting_tests::BindingFixture
    {
    protected:
        void TearDown() override
        {
            for (core::Ptr<browser::Page>& opened : handler.opened)
                opened->SetScriptRunner(nullptr);
            engine.otherPages.Clear();
            handler.opened.clear();
            BindingFixture::TearDown();
        }

        // The top document at a web address, with the given markup (srcdoc frames load at once).
        void LoadTop(const std::string& html)
        {
            page->ResetForNewDocument();
            page->SetURL("https://a.example/page.html");
            page->navigationHandler = &handler;
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        browser::Page* Frame(uint64_t index = 0) const
        {
            return index < page->childFrames.Count() ? page->childFrames[index].page : nullptr;
        }

        // What the script gives in the frame's window; "threw {name}" when it throws.
        std::string In(browser::Page* frame, const char* source)
        {
            browser::scripting::ScriptEngine::Window* framed = frame != nullptr ? engine.FindWindowOfPage(frame) : nullptr;
            if (framed == nullptr)
                return "(no window)";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *framed, core::StringView(source), core::StringView("test"));
            if (completion.threw && completion.value.IsObject())
            {
                javascript::Value name;
                static_cast<javascript::Object*>(completion.value.AsCell())->GetByName(name, "name");
                return "threw " + std::string(javascript::ToString(Runtime(), name)->ToUtf8().Data());
            }
            const core::String text = javascript::ToString(Runtime(), completion.value)->ToUtf8();
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // The console's lines from the first `from`, joined by "|".
        std::string Logged(uint64_t from = 0) const
        {
            std::string out;
            const auto& messages = engine.ConsoleMessages();
            for (uint64_t i = from; i < messages.Count(); ++i)
                out += (out.empty() ? "" : "|") + std::string(messages[i].text.Data(), messages[i].text.Length());
            return out;
        }

        void Activate(browser::Page* frame) { frame->TopPage()->lastActivation = static_cast<int64_t>(core::Clock::Now()); }

        RecordingHandler handler{engine};
    };

    TEST_F(SandboxTest, TheAttributeIsAReflectedTokenListWithItsSupportedTokens)
    {
        LoadTop("<iframe sandbox=' allow-scripts  allow-forms'></iframe>");
        EXPECT_EQ(Run("var f = document.querySelector('iframe'); var s = f.sandbox;"
                      "[s instanceof DOMTokenList, s.length, s.contains('allow-forms'), s === f.sandbox].join()"),
                  "true,2,true,true");
        EXPECT_EQ(Run("[s.supports('allow-scripts'), s.supports('ALLOW-POPUPS-TO-ESCAPE-SANDBOX'),"
                      " s.supports('allow-top-navigation-by-user-activation'), s.supports('allow-plugins'),"
                      " s.supports('')].join()"),
                  "true,true,true,false,false");
        EXPECT_EQ(Run("s.add('allow-modals'); s.remove('allow-scripts'); f.getAttribute('sandbox')"),
                  "allow-forms allow-modals");
        EXPECT_EQ(Run("f.sandbox = 'allow-popups'; [f.getAttribute('sandbox'), s.value].join()"),
                  "allow-popups,allow-popups");
        EXPECT_EQ(Run("typeof document.createElement('div').sandbox"), "undefined");
    }

    // The origin of a frame's document and what each side may reach of the other.
    TEST_F(SandboxTest, WithoutAllowSameOriginTheDocumentHasAnOpaqueOrigin)
    {
        const struct
        {
            const char* attribute;
            const char* origin;
            const char* parentDocument;
            const char* fromParent;
        } cases[] = {
            {"", "https://a.example", "page", "frame,frame"},
            {" sandbox='allow-scripts allow-same-origin'", "https://a.example", "page", "frame,frame"},
            {" sandbox='allow-scripts'", "null", "threw SecurityError", "null,threw SecurityError"},
            {" sandbox=''", "null", "threw SecurityError", "null,threw SecurityError"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.attribute);
            LoadTop(std::string("<title>page</title><iframe") + c.attribute + " srcdoc='<title>frame</title>'></iframe>");
            browser::Page* frame = Frame();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(In(frame, "origin"), c.origin);
            EXPECT_EQ(In(frame, "parent.document.title"), c.parentDocument);
            EXPECT_EQ(Run("var f = document.querySelector('iframe'); var out = [String(f.contentDocument &&"
                          " f.contentDocument.title)];"
                          "try { out.push(frames[0].document.title) } catch (e) { out.push('threw ' + e.name) }"
                          "out.join()"),
                      c.fromParent);
        }
    }

    TEST_F(SandboxTest, AnOpaqueOriginHasNoStorageNorCookiesAndSendsMessagesAsNull)
    {
        LoadTop("<iframe sandbox='allow-scripts' srcdoc='<p>frame'></iframe>");
        browser::Page* frame = Frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(In(frame, "localStorage.length"), "threw SecurityError");
        EXPECT_EQ(In(frame, "sessionStorage.length"), "threw SecurityError");
        EXPECT_EQ(In(frame, "document.cookie"), "threw SecurityError");
        EXPECT_EQ(In(frame, "document.cookie = 'a=1'"), "threw SecurityError");
        EXPECT_EQ(In(frame, "try { indexedDB.open('x'); 'opened' } catch (e) { e.name }"), "SecurityError");
        EXPECT_EQ(In(frame, "document.domain = 'a.example'"), "threw SecurityError");
        Run("var got = []; addEventListener('message', e => got.push(e.origin + ':' + e.data))");
        In(frame, "parent.postMessage('hi', '*')");
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("got.join()"), "null:hi");
        // A message addressed to the frame's URL origin does not reach an opaque origin.
        Run("frames[0].postMessage('x', 'https://a.example')");
        In(frame, "var heard = []; onmessage = e => heard.push(e.data)");
        Run("frames[0].postMessage('y', 'https://a.example'); frames[0].postMessage('z', '*')");
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(In(frame, "heard.join()"), "z");
    }

    // A frame whose document takes its origin from its parent (a srcdoc document, a blank frame
    // without a source, a blank frame the parent opened and wrote into, a blank frame in a srcdoc
    // one) reads and writes the page's cookies, as a reference browser's do: its cookies are those
    // of the address its origin comes from, not of its own "about:" address. A sandboxed frame's
    // opaque origin, and that of a blank frame inside it, still has none and throws.
    TEST_F(SandboxTest, FramesOfThePagesOriginShareItsCookiesAndOpaqueOnesHaveNone)
    {
        browser::cookies::StandardCookieJar jar;
        browser::cookies::UseProcessCookieJar(&jar);
        const struct Restore
        {
            ~Restore() { browser::cookies::UseProcessCookieJar(nullptr); }
        } restore;
        LoadTop("<iframe srcdoc='<p>s'></iframe><iframe></iframe><iframe></iframe>"
                "<iframe srcdoc='<iframe></iframe>'></iframe>"
                "<iframe sandbox='allow-scripts' srcdoc='<iframe></iframe>'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 5u);
        Run("var d = frames[2].document; d.open(); d.write('<p>written</p>'); d.close();"
            "document.cookie = 'top=1'");
        ASSERT_EQ(Run("document.cookie"), "top=1");
        ASSERT_EQ(Frame(3)->childFrames.Count(), 1u);
        ASSERT_EQ(Frame(4)->childFrames.Count(), 1u);
        const struct
        {
            const char* what;
            browser::Page* frame;
            const char* name;
        } sharing[] = {
            {"srcdoc", Frame(0), "srcdoc"},
            {"blank", Frame(1), "blank"},
            {"opened", Frame(2), "opened"},
            {"blank in srcdoc", Frame(3)->childFrames[0].page, "nested"},
        };
        std::string all = "top=1";
        for (const auto& c : sharing)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NE(c.frame, nullptr);
            EXPECT_EQ(In(c.frame, "document.cookie"), all);
            all += std::string("; ") + c.name + "=1";
            In(c.frame, (std::string("document.cookie = '") + c.name + "=1'").c_str());
            EXPECT_EQ(In(c.frame, "document.cookie"), all);
            EXPECT_EQ(Run("document.cookie"), all);
        }
        EXPECT_EQ(Run("frames[2].document.body.textContent"), "written");
        for (browser::Page* opaque : {Frame(4), Frame(4)->childFrames[0].page})
        {
            EXPECT_EQ(In(opaque, "document.cookie"), "threw SecurityError");
            EXPECT_EQ(In(opaque, "document.cookie = 'opaque=1'"), "threw SecurityError");
        }
        EXPECT_EQ(jar.CookieCount(), 5u);
    }

    // Every way a document's own script could run: inline, external, handler attributes,
    // "javascript:" URLs, and scripts a same-origin parent inserts.
    TEST_F(SandboxTest, ScriptsRunOnlyWithAllowScripts)
    {
        const char* frameMarkup =
            "<body onload=&quot;console.log(&apos;handler&apos;)&quot;>"
            "<script>console.log(&apos;inline&apos;)</script>"
            "<script src=&quot;data:text/javascript,console.log(&apos;external&apos;)&quot;></script>"
            "<noscript><b>fallback</b></noscript></body>";
        // A null attribute: no sandbox at all.
        const struct
        {
            const char* attribute;
            const char* logged;
            const char* inserted;
            // Without scripting the parser reads noscript's content as markup.
            const char* noscriptMarkup;
        } cases[] = {
            {nullptr, "inline|external|handler|javascript-url", "inserted", "false"},
            {"allow-scripts", "inline|external|handler|javascript-url", "", "false"},
            {"allow-same-origin", "", "", "true"},
            {"allow-forms allow-popups allow-modals", "", "", "true"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.attribute != nullptr ? c.attribute : "(none)");
            const uint64_t before = engine.ConsoleMessages().Count();
            const std::string attribute = c.attribute != nullptr ? std::string(" sandbox='") + c.attribute + "'"
                                                                 : std::string();
            LoadTop("<iframe" + attribute + " srcdoc=\"" + frameMarkup + "\"></iframe>");
            browser::Page* frame = Frame();
            ASSERT_NE(frame, nullptr);
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            engine.NavigateToJavaScriptURL(*frame, *frame, "javascript:console.log('javascript-url')");
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            EXPECT_EQ(Logged(before), c.logged);
            EXPECT_EQ(In(frame, "document.querySelector('noscript b') !== null"), c.noscriptMarkup);
            // The parent reaches the frame's document only when it shares the origin; what it
            // inserts runs only where scripts may.
            const uint64_t mark = engine.ConsoleMessages().Count();
            Run("var d = document.querySelector('iframe').contentDocument; if (d) { var s = d.createElement('script');"
                " s.textContent = 'console.log(\"inserted\")'; d.body.appendChild(s) }");
            EXPECT_EQ(Logged(mark), c.inserted);
        }
    }

    TEST_F(SandboxTest, TheFlagsAreTakenWhenTheNavigationStartsAndReachNestedFrames)
    {
        LoadTop("<iframe sandbox='allow-scripts' srcdoc=\"<iframe srcdoc='<p>inner'></iframe>"
                "<iframe sandbox='allow-scripts allow-same-origin allow-forms' srcdoc='<p>widened'></iframe>\"></iframe>");
        browser::Page* frame = Frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->childFrames.Count(), 2u);
        browser::Page* inner = frame->childFrames[0].page;
        browser::Page* widened = frame->childFrames[1].page;
        // A nested frame keeps its parent's flags: its own attribute can only add to them.
        EXPECT_EQ(In(inner, "origin"), "null");
        EXPECT_EQ(In(widened, "origin"), "null");
        EXPECT_TRUE(widened->IsSandboxed(browser::SandboxForms));
        EXPECT_EQ(inner->sandboxFlags, frame->sandboxFlags);

        // A change of the attribute waits for the frame's next navigation.
        Run("var f = document.querySelector('iframe'); f.sandbox.add('allow-same-origin')");
        EXPECT_EQ(In(Frame(), "origin"), "null");
        Run("f.srcdoc = '<p>again'");
        engine.UpdatePages();
        EXPECT_EQ(In(Frame(), "origin"), "https://a.example");
        Run("f.removeAttribute('sandbox'); f.sandbox.value");
        EXPECT_TRUE(Frame()->IsSandboxed(browser::SandboxForms));
        Run("f.srcdoc = '<p>free'");
        engine.UpdatePages();
        EXPECT_EQ(Frame()->sandboxFlags, 0u);

        // A navigation asked for by script takes the flags of that moment, though it runs later.
        for (const char* asked : {"", "allow-scripts"})
        {
            SCOPED_TRACE(asked);
            const uint64_t before = engine.ConsoleMessages().Count();
            Run((std::string("f.sandbox = '") + asked + "'; frames[0].location.href = 'data:text/html,<script>"
                 "console.log(\"ran\")</script>'; f.sandbox = 'allow-scripts allow-same-origin'").c_str());
            for (int turn = 0; turn < 5; ++turn)
            {
                engine.RunDueTasks();
                engine.UpdatePages();
            }
            EXPECT_EQ(std::string(Frame()->DocumentURL().Data()).substr(0, 5), "data:");
            EXPECT_TRUE(Frame()->IsSandboxed(browser::SandboxOrigin));
            EXPECT_EQ(Logged(before), *asked != '\0' ? "ran" : "");
            Run("f.srcdoc = '<p>back'");
            engine.UpdatePages();
        }
        // So does one the owner's new source asked for.
        for (const char* asked : {"", "allow-scripts"})
        {
            SCOPED_TRACE(asked);
            const uint64_t before = engine.ConsoleMessages().Count();
            Run((std::string("f.sandbox = '") + asked + "'; f.srcdoc = '<script>console.log(\"ran\")</script>" + asked +
                 "';"
                 "f.sandbox = 'allow-scripts allow-same-origin'; f.removeAttribute('sandbox')").c_str());
            engine.UpdatePages();
            EXPECT_TRUE(Frame()->IsSandboxed(browser::SandboxOrigin));
            EXPECT_EQ(Logged(before), *asked != '\0' ? "ran" : "");
        }
        // A source that went back before it loaded leaves nothing behind for the next one.
        Run("f.sandbox = ''; var was = f.srcdoc; f.srcdoc = '<p>never'; f.removeAttribute('sandbox'); f.srcdoc = was");
        engine.UpdatePages();
        Run("f.srcdoc = '<p>unsandboxed'");
        engine.UpdatePages();
        EXPECT_EQ(Frame()->sandboxFlags, 0u);
    }

    // A form goes nowhere without "allow-forms"; with it, to its own frame, and to the top page or
    // a new window only as the other tokens allow.
    TEST_F(SandboxTest, FormsAreSubmittedOnlyWithAllowForms)
    {
        using Kind = browser::PageRequestedNavigation::Kind;
        constexpr int kOwnFrame = -2;
        const struct
        {
            const char* attribute;
            const char* target;
            int kind;
        } cases[] = {
            {"allow-scripts", "", -1},
            // Its own frame is navigated by the page: the tab is asked for nothing.
            {"allow-scripts allow-forms", "", kOwnFrame},
            {"allow-scripts allow-forms", "_top", -1},
            {"allow-scripts allow-forms allow-top-navigation", "_top", static_cast<int>(Kind::Tab)},
            {"allow-scripts allow-forms", "_blank", -1},
            {"allow-scripts allow-forms allow-popups", "_blank", static_cast<int>(Kind::NewWindow)},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.attribute) + " target=" + c.target);
            LoadTop(std::string("<iframe sandbox='") + c.attribute + "' srcdoc=\"<form action='https://a.example/sent' "
                    "target='" + c.target + "'><input name=q value=1></form>\"></iframe>");
            browser::Page* frame = Frame();
            ASSERT_NE(frame, nullptr);
            page->requestedNavigations.Clear();
            const uint64_t before = engine.ConsoleMessages().Count();
            const uint64_t navigations = page->childFrames[0].navigationCount;
            In(frame, "document.forms[0].submit()");
            ASSERT_EQ(page->requestedNavigations.Count(), c.kind >= 0 ? 1u : 0u);
            EXPECT_EQ(page->childFrames[0].navigationCount > navigations, c.kind == kOwnFrame);
            if (c.kind >= 0)
            {
                EXPECT_EQ(static_cast<int>(page->requestedNavigations[0].kind), c.kind);
                EXPECT_EQ(page->requestedNavigations[0].sandboxFlags,
                          c.kind == static_cast<int>(Kind::NewWindow) ? frame->sandboxFlags : 0u);
            }
            else if (c.kind != kOwnFrame)
            {
                EXPECT_FALSE(Logged(before).empty());
            }
            EXPECT_EQ(Logged(before).find("'allow-forms' permission is not set") != std::string::npos,
                      std::string(c.attribute).find("allow-forms") == std::string::npos);
        }
    }

    // window.open, and the flags the opened window keeps.
    TEST_F(SandboxTest, PopupsNeedAllowPopupsAndCarryTheSandboxUnlessAllowedToEscape)
    {
        const struct
        {
            const char* attribute;
            bool opens;
            bool sandboxed;
        } cases[] = {
            {"allow-scripts", false, false},
            {"allow-scripts allow-popups", true, true},
            {"allow-scripts allow-popups allow-popups-to-escape-sandbox", true, false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.attribute);
            handler.calls.clear();
            LoadTop(std::string("<iframe sandbox='") + c.attribute + "' srcdoc='<p>frame'></iframe>");
            browser::Page* frame = Frame();
            ASSERT_NE(frame, nullptr);
            Activate(frame);
            EXPECT_EQ(In(frame, "open('https://b.example/next') !== null"), c.opens ? "true" : "false");
            ASSERT_EQ(handler.calls.size(), c.opens ? 1u : 0u);
            if (!c.opens)
                continue;
            browser::Page* opened = handler.opened.back().Get();
            EXPECT_EQ(opened->sandboxFlags == frame->sandboxFlags, c.sandboxed);
            EXPECT_EQ(opened->sandboxFlags == 0, !c.sandboxed);
            EXPECT_EQ(handler.requests.back().sandboxFlags, c.sandboxed ? frame->sandboxFlags : 0u);
            EXPECT_EQ(opened->IsSandboxed(browser::SandboxOrigin), c.sandboxed);
        }
    }

    TEST_F(SandboxTest, TheTopPageIsNavigatedOnlyWhenAllowed)
    {
        const struct
        {
            const char* attribute;
            bool activated;
            bool navigates;
        } cases[] = {
            {"allow-scripts", false, false},
            {"allow-scripts", true, false},
            {"allow-scripts allow-top-navigation", false, true},
            {"allow-scripts allow-top-navigation-by-user-activation", false, false},
            {"allow-scripts allow-top-navigation-by-user-activation", true, true},
            {"allow-scripts allow-popups", false, false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.attribute) + (c.activated ? " activated" : ""));
            for (const char* way : {"open('https://b.example/', '_top'); 'done'",
                                    "document.querySelector('a').click(); 'done'",
                                    "top.location.href = 'https://b.example/'; 'done'"})
            {
                SCOPED_TRACE(way);
                handler.calls.clear();
                // The location path needs the top page's origin: an opaque origin is a site of its
                // own and may not reach another window's location at all.
                const bool viaLocation = std::string(way).find("location") != std::string::npos;
                LoadTop(std::string("<iframe sandbox='") + c.attribute + (viaLocation ? " allow-same-origin" : "") +
                        "' srcdoc='<a href=https://b.example/ target=_top>b</a>'></iframe>");
                browser::Page* frame = Frame();
                ASSERT_NE(frame, nullptr);
                page->lastActivation = 0;
                if (c.activated)
                    Activate(frame);
                const std::string outcome = In(frame, way);
                EXPECT_EQ(handler.calls.size(), c.navigates ? 1u : 0u);
                if (viaLocation)
                {
                    EXPECT_EQ(outcome, c.navigates ? "done" : "threw SecurityError");
                }
            }
        }
        // The tokens alone decide for a sandboxed frame: a press in it that is no longer the tab's
        // transient activation does not stand for the activation its token asks for.
        handler.calls.clear();
        LoadTop("<iframe sandbox='allow-scripts allow-same-origin allow-top-navigation-by-user-activation' "
                "srcdoc='<p>frame'></iframe>");
        Frame()->NoteActivationInFrame();
        page->lastActivation = 0;
        EXPECT_EQ(In(Frame(), "top.location.href = 'https://b.example/'; 'done'"), "threw SecurityError");
        // A reload is a navigation too, of a Location of the frame's own origin.
        EXPECT_EQ(In(Frame(), "top.location.reload(); 'done'"), "threw SecurityError");
        EXPECT_TRUE(handler.calls.empty());
        LoadTop("<iframe sandbox='allow-scripts allow-same-origin allow-top-navigation' srcdoc='<p>frame'></iframe>");
        EXPECT_EQ(In(Frame(), "top.location.reload(); 'done'"), "done");
        EXPECT_EQ(handler.calls, std::vector<std::string>{"reload"});
        // A frame always navigates itself and its own frames, sandboxed or not.
        LoadTop("<iframe sandbox='allow-scripts' srcdoc='<p>frame'></iframe>");
        EXPECT_EQ(In(Frame(), "location.href = 'https://a.example/self'; 'navigated'"), "navigated");
    }

    TEST_F(SandboxTest, DownloadsAndPointerLockNeedTheirTokens)
    {
        for (const char* attribute : {"allow-scripts", "allow-scripts allow-downloads allow-pointer-lock"})
        {
            SCOPED_TRACE(attribute);
            handler.calls.clear();
            LoadTop(std::string("<iframe sandbox='") + attribute +
                    "' srcdoc=\"<a download href='data:text/plain,x'>get</a><div id=d></div>\"></iframe>");
            browser::Page* frame = Frame();
            ASSERT_NE(frame, nullptr);
            const bool allowed = std::string(attribute).find("allow-downloads") != std::string::npos;
            In(frame, "document.querySelector('a').click()");
            EXPECT_EQ(handler.calls.size(), allowed ? 1u : 0u);
            Activate(frame);
            In(frame, "var lock = 'pending'; document.getElementById('d').requestPointerLock().then("
                      "() => lock = 'locked', e => lock = e.message)");
            for (int turn = 0; turn < 5; ++turn)
                engine.RunDueTasks();
            EXPECT_EQ(In(frame, "lock").find("'allow-pointer-lock'") != std::string::npos, !allowed);
        }
    }

    // Frames from two loopback origins: the sandbox makes even a frame of the page's own origin
    // opaque, and "allow-same-origin" gives a frame of another origin that origin, not the page's.
    class SandboxLoopbackTest : public scripting_tests::LoopbackPageFixture<SandboxLoopbackTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            std::string body = "<title>framed</title><p>frame</p>";
            if (crossOrigin)
            {
                const std::lock_guard<std::mutex> hold(m_pagesMutex);
                const auto page = m_otherPages.find(request.target);
                if (page != m_otherPages.end())
                    body = page->second;
            }
            return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/html"}}, body);
        }

    private:
        std::mutex m_pagesMutex;
        std::map<std::string, std::string> m_otherPages;

    protected:
        // The markup the other server answers the path with, instead of the plain frame.
        void ServeFromOther(const std::string& path, const std::string& html)
        {
            const std::lock_guard<std::mutex> hold(m_pagesMutex);
            m_otherPages[path] = html;
        }

        // Markup that asks the page's own server for an image, a script, fetch() and a frame under
        // "/kind/", and has a GET form of itself and a POST form into a frame of its own ready.
        std::string LoadsTo(const std::string& kind) const
        {
            const std::string root = server->Url("/" + kind + "/");
            return "<img src=" + root + "img.png><script src=" + root + "s.js></script><script>fetch('" + root +
                   "fetch')</script><iframe src=" + root +
                   "frame.html></iframe><iframe name=sink></iframe><form action=" + root +
                   "get><input name=q value=1></form><form action=" + root +
                   "post method=post target=sink><input name=q value=1></form>";
        }

        void RunInFrame(uint64_t index, const char* source)
        {
            ASSERT_LT(index, page->childFrames.Count());
            browser::scripting::ScriptEngine::Window* framed = engine.FindWindowOfPage(page->childFrames[index].page);
            ASSERT_NE(framed, nullptr);
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *framed, core::StringView(source), "test");
            EXPECT_FALSE(completion.threw) << source;
        }

        // Loads the markup and turns the event loop until every frame has its document.
        void LoadFrames(const std::string& html)
        {
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                bool all = true;
                for (const browser::PageChildFrame& record : page->childFrames)
                    all = all && record.page != nullptr && record.page->DocumentURL().View() != core::StringView("about:blank");
                if (all)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ADD_FAILURE() << "the frames never loaded";
        }

        std::string Text(const char* source)
        {
            const core::String text = javascript::ToString(engine.GetRuntime(), Run(source))->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // After the loads under "/reached" have arrived: those under "/refused", which Local Network
        // Access refuses at once, are still missing a second later, and the console says why.
        template <size_t Count>
        void ExpectOnlyReached(const char* refused, const char* reached, const char* const (&loads)[Count])
        {
            TurnUntil([] { return false; }, std::chrono::seconds(1));
            for (const char* load : loads)
            {
                EXPECT_EQ(Last(std::string(refused) + load), nullptr) << load;
                EXPECT_NE(Last(std::string(reached) + load), nullptr) << load;
            }
            EXPECT_TRUE(Warned("Local Network Access blocked"));
        }
    };

    TEST_F(SandboxLoopbackTest, OriginsOfSandboxedFramesFromTwoServers)
    {
        const std::string here = server->Url("/frame.html");
        const std::string there = other->Url("/frame.html");
        LoadFrames("<iframe src='" + here + "'></iframe><iframe sandbox='allow-scripts' src='" + here +
                   "'></iframe><iframe sandbox='allow-same-origin' src='" + there + "'></iframe><iframe src='" +
                   there + "'></iframe>");
        ASSERT_EQ(page->childFrames.Count(), 4u);
        EXPECT_EQ(Text("var fs = document.querySelectorAll('iframe');"
                       "Array.from(fs, f => String(f.contentDocument && f.contentDocument.title)).join()"),
                  "framed,null,null,null");
        const std::string otherOrigin = there.substr(0, there.size() - std::string("/frame.html").size());
        const std::string hereOrigin = here.substr(0, here.size() - std::string("/frame.html").size());
        const struct
        {
            uint64_t index;
            std::string origin;
        } cases[] = {{0, hereOrigin}, {1, "null"}, {2, otherOrigin}, {3, otherOrigin}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.index);
            browser::scripting::ScriptEngine::Window* framed = engine.FindWindowOfPage(page->childFrames[c.index].page);
            ASSERT_NE(framed, nullptr);
            EXPECT_EQ(browser::scripting::SerializeWindowOrigin(*framed).View(),
                      core::StringView(c.origin.data(), c.origin.data() + c.origin.size()));
        }
        // The two frames of the other server share their origin only when neither is opaque.
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(page->childFrames[3].page),
                                "parent.frames[2].document.title", "test");
        EXPECT_FALSE(completion.threw);
        engine.EvaluateInWindow(completion, *engine.FindWindowOfPage(page->childFrames[0].page),
                                "parent.frames[1].document.title", "test");
        EXPECT_TRUE(completion.threw);
    }

    // Markup as the body of a "data:" address: every byte but letters and digits percent-encoded.
    std::string DataAddress(const std::string& html)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out = "data:text/html,";
        for (unsigned char c : html)
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                out += static_cast<char>(c);
            else
            {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        return out;
    }

    // A sandboxed srcdoc frame and data: frames (one sandboxed) have no host of their own: they
    // reach the server of the loopback page that made them with an image, a script, fetch(), a
    // frame and forms (a POST into a frame of their own, a GET of themselves), as the page itself
    // does. A page at a public address gets none of them.
    TEST_F(SandboxLoopbackTest, FramesWithNoHostOfTheirOwnReachTheirCreatorsAddressSpace)
    {
        const std::string sandbox = "allow-scripts allow-forms";
        const std::string frames = "<iframe sandbox='" + sandbox + "' srcdoc=\"" + LoadsTo("srcdoc") +
                                   "\"></iframe><iframe src='" + DataAddress(LoadsTo("data")) +
                                   "'></iframe><iframe sandbox='" + sandbox + "' src='" +
                                   DataAddress(LoadsTo("sandboxed-data")) + "'></iframe>";
        const char* const kinds[] = {"srcdoc", "data", "sandboxed-data"};
        const char* const loads[] = {"/img.png", "/s.js", "/fetch", "/frame.html", "/post", "/get?q=1"};
        for (const bool publicPage : {false, true})
        {
            SCOPED_TRACE(publicPage ? "public page" : "loopback page");
            StartPageOver(publicPage);
            LoadFrames(frames);
            ASSERT_EQ(page->childFrames.Count(), 3u);
            const auto arrived = [this](const std::string& target) { return Last(target) != nullptr; };
            // What a public page may not reach is refused at once; a second is plenty.
            const auto waitFor = [&](const std::function<bool()>& done) {
                TurnUntil(done, std::chrono::seconds(publicPage ? 1 : 10));
            };
            const auto allArrived = [&](int count) {
                for (const char* kind : kinds)
                    for (int i = 0; i < count; ++i)
                        if (!arrived(std::string("/") + kind + loads[i]))
                            return false;
                return true;
            };
            waitFor([&] { return allArrived(4); });
            // The POST goes first: the GET takes the frame itself away.
            const struct
            {
                const char* submit;
                int loadsThen;
            } forms[] = {{"document.forms[1].submit()", 5}, {"document.forms[0].submit()", 6}};
            for (const auto& form : forms)
            {
                for (uint64_t i = 0; i < page->childFrames.Count(); ++i)
                    RunInFrame(i, form.submit);
                waitFor([&] { return allArrived(form.loadsThen); });
            }
            for (const char* kind : kinds)
                for (const char* load : loads)
                    EXPECT_EQ(arrived(std::string("/") + kind + load), !publicPage) << kind << load;
            EXPECT_EQ(Warned("Local Network Access blocked"), publicPage);
        }
    }

    // A document at "data:" or "about:blank" takes the address space of the document that started
    // the navigation to it, not its parent's. A frame of a public site (the other server, whose
    // responses say they came from a public address) inside a loopback page navigates itself to a
    // data: document: its image, script, fetch(), frame and forms never reach the loopback server,
    // and the console says why. The same kind of frame that the loopback page itself navigates to
    // such a document reaches all of it; one that goes to about:blank is public too.
    TEST_F(SandboxLoopbackTest, NavigationsToLocalSchemesTakeTheInitiatorsAddressSpace)
    {
        loader.reportedSpaces[other->Port()] = browser::AddressSpace::Public;
        const std::string itself = DataAddress(LoadsTo("itself"));
        const std::string byPage = DataAddress(LoadsTo("by-page"));
        ServeFromOther("/itself.html", "<script>location.href = '" + itself + "'</script>");
        ServeFromOther("/blank.html", "<script>location.href = 'about:blank'</script>");
        const std::string frames = "<iframe src='" + other->Url("/itself.html") + "'></iframe><iframe src='" +
                                   other->Url("/frame.html") + "'></iframe><iframe src='" + other->Url("/blank.html") +
                                   "'></iframe>";
        page->LoadHTML(core::StringView(frames.data(), frames.data() + frames.size()));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_EQ(page->childFrames.Count(), 3u);
        const auto at = [this](uint64_t index, const std::string& prefix) {
            const core::String address = page->childFrames[index].page->DocumentURL();
            return std::string(address.Data(), address.Length()).rfind(prefix, 0) == 0;
        };
        TurnUntil([&] { return at(1, "http:"); }, std::chrono::seconds(10));
        Run(("frames[1].location.href = '" + byPage + "'").c_str());
        const auto navigated = [&] { return at(0, "data:") && at(1, "data:") && at(2, "about:blank"); };
        TurnUntil(navigated, std::chrono::seconds(10));
        ASSERT_TRUE(navigated());
        const struct
        {
            uint64_t frame;
            browser::AddressSpace space;
        } spaces[] = {{0, browser::AddressSpace::Public},
                      {1, browser::AddressSpace::Loopback},
                      {2, browser::AddressSpace::Public}};
        for (const auto& c : spaces)
            EXPECT_EQ(page->childFrames[c.frame].page->AddressSpace(), static_cast<uint8_t>(c.space)) << c.frame;

        const char* const loads[] = {"/img.png", "/s.js", "/fetch", "/frame.html", "/post", "/get?q=1"};
        const auto arrived = [this, &loads](const std::string& kind, int count) {
            for (int i = 0; i < count; ++i)
                if (Last("/" + kind + loads[i]) == nullptr)
                    return false;
            return true;
        };
        TurnUntil([&] { return arrived("by-page", 4); }, std::chrono::seconds(10));
        // The POST goes first: the GET takes the frame itself away.
        const struct
        {
            const char* submit;
            int loadsThen;
        } forms[] = {{"document.forms[1].submit()", 5}, {"document.forms[0].submit()", 6}};
        for (const auto& form : forms)
        {
            RunInFrame(0, form.submit);
            RunInFrame(1, form.submit);
            TurnUntil([&] { return arrived("by-page", form.loadsThen); }, std::chrono::seconds(10));
        }
        // What the public frame's document asked for never arrives.
        ExpectOnlyReached("/itself", "/by-page", loads);
    }

    // A blob: document is in the space of the document that made the blob, not of the one that
    // navigated to it: a frame of the loopback page that the page sends to a blob made by a public
    // frame reaches none of the loopback server, while one sent to the page's own blob reaches it.
    TEST_F(SandboxLoopbackTest, ABlobDocumentTakesTheSpaceOfItsBlobsMaker)
    {
        loader.reportedSpaces[other->Port()] = browser::AddressSpace::Public;
        const auto blobOf = [&](const std::string& kind) {
            return "URL.createObjectURL(new Blob([\"" + StringLiteralText(LoadsTo(kind)) + "\"], {type: 'text/html'}))";
        };
        ServeFromOther("/maker.html", "<script>parent.postMessage(" + blobOf("public-blob") + ", '*')</script>");
        const std::string html = "<script>onmessage = function (e) { frames[1].location.href = e.data; "
                                 "frames[2].location.href = " + blobOf("page-blob") + "; };</script><iframe src='" +
                                 other->Url("/maker.html") + "'></iframe><iframe src='" + server->Url("/one.html") +
                                 "'></iframe><iframe src='" + server->Url("/two.html") + "'></iframe>";
        page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_EQ(page->childFrames.Count(), 3u);
        const auto at = [this](uint64_t index, const std::string& prefix) {
            const core::String address = page->childFrames[index].page->DocumentURL();
            return std::string(address.Data(), address.Length()).rfind(prefix, 0) == 0;
        };
        TurnUntil([&] { return at(1, "blob:") && at(2, "blob:"); }, std::chrono::seconds(10));
        ASSERT_TRUE(at(1, "blob:") && at(2, "blob:"));
        EXPECT_EQ(page->childFrames[1].page->AddressSpace(), static_cast<uint8_t>(browser::AddressSpace::Public));
        EXPECT_EQ(page->childFrames[2].page->AddressSpace(), static_cast<uint8_t>(browser::AddressSpace::Loopback));
        const char* const loads[] = {"/img.png", "/s.js", "/fetch", "/frame.html"};
        const auto arrived = [&](const std::string& kind) {
            for (const char* load : loads)
                if (Last("/" + kind + load) == nullptr)
                    return false;
            return true;
        };
        TurnUntil([&] { return arrived("page-blob"); }, std::chrono::seconds(10));
        // What the public frame's blob may not reach never arrives.
        ExpectOnlyReached("/public-blob", "/page-blob", loads);
    }

    // A form's request is judged by the form's own document, not by the parent of the frame it
    // targets. Of two frames of a public site (the other server) in a loopback page, the first's
    // POST and GET forms into the second never reach the loopback server; the loopback page's own
    // forms into the second and into a frame inside the first do.
    TEST_F(SandboxLoopbackTest, AFormIntoAFrameIsJudgedByItsOwnDocument)
    {
        loader.reportedSpaces[other->Port()] = browser::AddressSpace::Public;
        const auto forms = [this](const std::string& from, const std::string& target) {
            const std::string root = server->Url("/" + from + "-" + target + "/");
            return "<form action=" + root + "post method=post target=" + target +
                   "><input name=q value=1></form><form action=" + root + "get target=" + target +
                   "><input name=q value=1></form>";
        };
        ServeFromOther("/forms.html", "<iframe name=inner></iframe>" + forms("frame", "victim"));
        LoadFrames("<iframe src='" + other->Url("/forms.html") + "'></iframe><iframe name=victim src='" +
                   other->Url("/victim.html") + "'></iframe>" + forms("page", "victim") + forms("page", "inner"));
        ASSERT_EQ(page->childFrames.Count(), 2u);
        EXPECT_EQ(page->childFrames[0].page->AddressSpace(), static_cast<uint8_t>(browser::AddressSpace::Public));
        const struct
        {
            bool fromFrame;
            const char* submit;
            const char* load;
            bool arrives;
        } cases[] = {
            {true, "document.forms[0].submit()", "/frame-victim/post", false},
            {true, "document.forms[1].submit()", "/frame-victim/get?q=1", false},
            {false, "document.forms[0].submit()", "/page-victim/post", true},
            {false, "document.forms[1].submit()", "/page-victim/get?q=1", true},
            {false, "document.forms[2].submit()", "/page-inner/post", true},
            {false, "document.forms[3].submit()", "/page-inner/get?q=1", true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.load);
            if (c.fromFrame)
                RunInFrame(0, c.submit);
            else
                Run(c.submit);
            // What is refused is refused at once; half a second is plenty.
            TurnUntil([&] { return Last(c.load) != nullptr; }, std::chrono::milliseconds(c.arrives ? 10000 : 500));
            EXPECT_EQ(Last(c.load) != nullptr, c.arrives);
        }
        EXPECT_TRUE(Warned("Local Network Access blocked"));
    }

    // A worker's requests carry the worker's address space, its creator's for a blob: or data:
    // script: the workers of a loopback page reach its server with fetch() and importScripts(),
    // those of a public page reach none of it, and the console says why.
    TEST_F(SandboxLoopbackTest, WorkersRequestInTheirCreatorsAddressSpace)
    {
        const std::string root = server->Url("/");
        const std::string script = "var blobWorker = new Worker(URL.createObjectURL(new Blob([\"fetch('" + root +
                                   "blob/fetch'); importScripts('" + root +
                                   "blob/import.js');\"]))); var dataWorker = new Worker(\"data:text/javascript,fetch('" +
                                   root + "data/fetch')\");";
        const char* const loads[] = {"/blob/fetch", "/blob/import.js", "/data/fetch"};
        for (const bool publicPage : {false, true})
        {
            SCOPED_TRACE(publicPage ? "public page" : "loopback page");
            StartPageOver(publicPage);
            const std::string html = "<script>" + script + "</script>";
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            const auto allArrived = [&] {
                for (const char* load : loads)
                    if (Last(load) == nullptr)
                        return false;
                return true;
            };
            // What a public page's workers may not reach is refused at once; a second is plenty.
            TurnUntil(allArrived, std::chrono::seconds(publicPage ? 1 : 10));
            for (const char* load : loads)
                EXPECT_EQ(Last(load) != nullptr, !publicPage) << load;
            EXPECT_EQ(Warned("Local Network Access blocked"), publicPage);
        }
    }
}
}
