// The WindowProxy: one object per page that passes everything on to the page's current window,
// shows a window of another origin only through its listed members, and answers on its own once
// the page is gone.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/tests/scripting/support/WindowScript.h"

#include <gtest/gtest.h>

#include <string>

namespace window_proxy_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using browser::scripting::ScriptEngine;
    using WindowProxyTest = BindingFixture;

    // Run turns the value of "source" into text, and an uncaught error into "Name: message", so
    // one string comparison covers both outcomes. In a joined array null and undefined become
    // empty text: ",," stands for three such values.
    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(WindowProxyTest, TheSameOriginProxyPassesEverythingOn)
    {
        // The rows share one window and run in order. The prototype is fixed: setting another
        // fails while setting the current one succeeds, and extensions cannot be prevented. Index
        // properties belong to child frames, so defining "0" fails, yet deleting it succeeds
        // because the page has no frame there.
        const Case cases[] = {
            {"[window === globalThis, window === this, self === window, frames === window, "
             "String(window)].join()",
             "true,true,true,true,[object Window]"},
            {"[Object.getPrototypeOf(window) === Window.prototype, window instanceof EventTarget, "
             "Reflect.setPrototypeOf(window, {}), Reflect.setPrototypeOf(window, Window.prototype), "
             "Reflect.preventExtensions(window), Object.isExtensible(window)].join()",
             "true,true,false,true,false,true"},
            {"var declared = 4; window.assigned = 5; [window.declared, assigned, 'declared' in window, "
             "Object.getOwnPropertyNames(window).includes('assigned'), delete window.assigned, "
             "typeof assigned].join()",
             "4,5,true,true,true,undefined"},
            {"[Reflect.defineProperty(window, '0', {value: 1}), delete window[0]].join()", "false,true"},
            {"var heard = 0; window.addEventListener('ping', function () { heard++; }); "
             "window.dispatchEvent(new Event('ping')); heard",
             "1"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The engine's own value for the page must be the same object the script sees as "window".
        // The cast below relies on the IsObject check, which ends the test if it fails.
        const javascript::Value proxy = engine.GetWindowProxy(page.Get());
        ASSERT_TRUE(proxy.IsObject());
        EXPECT_TRUE(browser::scripting::IsWindowProxyObject(static_cast<javascript::Object*>(proxy.AsCell())));
        EXPECT_TRUE(javascript::IsStrictlyEqual(proxy, Evaluate("window")));
    }

    // A top page at http://a.test with one frame whose document comes from the given address.
    class FramedProxyTest : public ::testing::Test
    {
    protected:
        // With an owner, the frame is the page of an iframe element of the top document.
        void Frame(const char* address, bool withOwner = false)
        {
            top.url = core::String("http://a.test/top.html");
            top.SetScriptRunner(&engine);
            top.LoadHTML(withOwner ? "<p>top</p><iframe></iframe>" : "<p>top</p>");
            browser::dom::Element* owner = nullptr;
            if (withOwner)
            {
                owner = browser::dom::FirstDescendantElementNamed(top.document.Get(), "iframe");
                ASSERT_NE(owner, nullptr);
            }
            frame = &top.AddChildFrame(owner);
            // The address comes before the markup, so the new document gets its origin from it;
            // that origin decides what "w" lets the top page see.
            frame->url = core::String(address);
            frame->LoadHTML("<p>frame</p>");
            ScriptEngine::Window* topWindow = engine.FindWindowOfPage(&top);
            ASSERT_NE(topWindow, nullptr);
            ASSERT_NE(engine.FindWindowOfPage(frame), nullptr);
            // The proxy becomes the global "w" of the top window. It is fetched once here and
            // stays valid when the frame later loads another document.
            topWindow->GlobalObject()->DefineDataProperty("w", engine.GetWindowProxy(frame),
                                                          javascript::PropertyAttribute::Default);
        }

        // The runner is detached while page and engine both exist. The engine is declared before
        // the page, so it is also destroyed after it.
        void TearDown() override { top.SetScriptRunner(nullptr); }

        std::string Run(const char* source) { return scripting_tests::RunInWindow(engine, &top, source); }

        ScriptEngine engine;
        browser::Page top;
        browser::Page* frame = nullptr;
    };

    TEST_F(FramedProxyTest, AnotherOriginOfTheSameSiteSeesTheListedMembers)
    {
        // A subdomain shares the site but not the origin, so the listed members alone are open.
        // Reading "then", the tag symbol or the prototype gives nothing instead of an error. Other
        // unlisted names throw, deleting throws even for the listed "closed", and "w[0]" throws
        // because the frame has no child at that index.
        Frame("http://sub.a.test/frame.html");
        // The accessors for "location" are kept between reads: a second descriptor gives the same
        // getter. The last row is the counterpart to the refusals, the same method being accepted
        // on an object of the caller's own document.
        const Case cases[] = {
            {"w.foo", "SecurityError: Blocked a frame from accessing the property 'foo' of a frame of another origin."},
            {"w.document", "SecurityError: Blocked a frame from accessing the property 'document' of a frame of another "
                           "origin."},
            {"w[Symbol.iterator]",
             "SecurityError: Blocked a frame from accessing the property a symbol of a frame of another origin."},
            {"w.foo = 1", "SecurityError: Blocked a frame from accessing the property 'foo' of a frame of another origin."},
            {"delete w.closed",
             "SecurityError: Blocked a frame from accessing the property 'closed' of a frame of another origin."},
            {"[w.then, w[Symbol.toStringTag], Object.getPrototypeOf(w)].join()", ",,"},
            {"Object.getOwnPropertyNames(w).join()",
             "window,self,location,close,closed,focus,blur,frames,length,top,opener,parent,postMessage,then"},
            {"var d = Object.getOwnPropertyDescriptor(w, 'location');"
             "[d.get.name, d.set.name, d.enumerable, d.configurable, "
             "d.get === Object.getOwnPropertyDescriptor(w, 'location').get].join()",
             "get location,set location,false,true,true"},
            {"[w.window === w, w.self === w, w.closed, w.length, typeof w.parent].join()", "true,true,false,0,object"},
            {"[typeof w.focus, w.focus(), w.blur()].join()", "function,,"},
            {"w.focus.call(window)", "TypeError: Illegal invocation"},
            {"w[0]", "SecurityError: Blocked a frame from accessing the property '0' of a frame of another origin."},
            // The caller's own members refuse the other origin's window as receiver.
            {"Object.getOwnPropertyDescriptor(window, 'document').get.call(w)",
             "SecurityError: Blocked a frame from calling 'get document' on a frame of another origin."},
            {"window.addEventListener.call(w, 'x', function () {})",
             "SecurityError: Blocked a frame from calling 'addEventListener' on a frame of another origin."},
            {"window.focus.call(w)", "SecurityError: Blocked a frame from calling 'focus' on a frame of another origin."},
            {"window.addEventListener.call(document.body, 'x', function () {}); 'added'", "added"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Another site sees the listed members as another origin of the same site does, unless the
    // engine isolates sites: then it sees even less.
    TEST_F(FramedProxyTest, AnotherSiteSeesTheListedMembersAndLessWhenSitesAreIsolated)
    {
        Frame("http://b.test/frame.html");
        EXPECT_EQ(Run("Object.getOwnPropertyNames(w).join()"),
                  "window,self,location,close,closed,focus,blur,frames,length,top,opener,parent,postMessage,then");
        EXPECT_EQ(Run("[w.length, typeof w.location.replace, w.frames === w].join()"), "0,function,true");
        // The setting takes effect on the next access, with no reload. The list shrinks from
        // fourteen names to five: "length" now throws, while "window" and "closed" still answer.
        engine.siteIsolation = 1;
        EXPECT_EQ(Run("Object.getOwnPropertyNames(w).join()"), "window,self,closed,postMessage,then");
        EXPECT_EQ(Run("w.length"),
                  "SecurityError: Blocked a frame from accessing the property 'length' of a frame of another origin.");
        EXPECT_EQ(Run("[w.window === w, w.closed].join()"), "true,false");
    }

    TEST_F(FramedProxyTest, AProxyStaysThroughNavigationAndAnswersAloneOnceItsPageWent)
    {
        Frame("http://a.test/frame.html");
        EXPECT_EQ(Run("var before = w; w.marker = 1; [w.marker, w.document.body.textContent].join()"), "1,frame");
        // The same page object gets a new document. "w" must still equal the value saved in
        // "before" while its "document" leads to the new content: the proxy keeps its identity and
        // changes its target.
        frame->url = core::String("http://a.test/next.html");
        frame->LoadHTML("<p>next</p>");
        EXPECT_EQ(Run("[w === before, w.document.body.textContent].join()"), "true,next");

        // The engine is told the page is gone although the page object itself still exists under
        // the top page. From here the proxy has no window behind it.
        engine.PageDestroyed(*frame);
        // The eight values of the first row end in three empty ones: parent, top and opener are
        // null. Repeated reads of "close" give one function, not a new one each time. "closed" is
        // reported as present although the proxy lists no own names, and "document" reads as
        // undefined instead of throwing.
        const Case cases[] = {
            {"[w.closed, w.window === w, w.self === w, w.frames === w, w.length, w.parent, w.top, w.opener].join()",
             "true,true,true,true,0,,,"},
            {"[typeof w.postMessage(1), w.close === w.close, w.close.length, w.postMessage.length].join()",
             "undefined,true,0,1"},
            {"[typeof w.document, 'document' in w, 'closed' in w, Object.getOwnPropertyNames(w).length].join()",
             "undefined,false,true,0"},
            {"[Reflect.defineProperty(w, 'x', {value: 1}), delete w.x, Object.getPrototypeOf(w)].join()", "false,true,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(FramedProxyTest, AFrameElementGivesItsWindowButNotTheDocumentOfAnotherOrigin)
    {
        // The frame needs an owner element here, or there would be no iframe to ask. The empty
        // second place in the result is the null "contentDocument"; the window itself, with its
        // "top" and "parent", is given.
        Frame("http://sub.a.test/frame.html", true);
        EXPECT_EQ(Run("var f = document.getElementsByTagName('iframe')[0];"
                      "[f.contentWindow === w, f.contentDocument, w.top === window, w.parent === window].join()"),
                  "true,,true,true");
    }

    TEST_F(FramedProxyTest, AFrameElementOfTheSameOriginGivesItsDocument)
    {
        Frame("http://a.test/frame.html", true);
        EXPECT_EQ(Run("var f = document.getElementsByTagName('iframe')[0];"
                      "[f.contentWindow === w, f.contentDocument === w.document, f.contentDocument.body.textContent, "
                      "frames[0] === w, window[0] === w].join()"),
                  "true,true,frame,true,true");
    }

    // A URL's query list, made when first read, has the prototype of the realm the URL was made
    // in, not of the script reading it.
    TEST_F(FramedProxyTest, AURLsQueryListBelongsToTheRealmItWasMadeIn)
    {
        Frame("http://a.test/frame.html", true);
        // The URL is made by the frame's constructor, but "searchParams" is first read by a script
        // of the top page, the case where the wrong realm could be picked. Each window has its own
        // URLSearchParams, so one instanceof holds and the other does not.
        EXPECT_EQ(Run("var u = new w.URL('https://a.test/?q=1'); var p = u.searchParams;"
                      "[p instanceof w.URLSearchParams, p instanceof URLSearchParams, p.get('q')].join()"),
                  "true,false,1");
    }

    TEST_F(FramedProxyTest, FrameAttributesReachTheFramesRecord)
    {
        Frame("http://a.test/frame.html", true);
        // A name the frame gave itself gives way to the element's "name" once that changes.
        EXPECT_EQ(Run("var f = document.getElementsByTagName('iframe')[0]; w.name = 'own';"
                      "f.setAttribute('name', 'given'); f.name + ',' + w.name"),
                  "given,given");

        // Setting "src" to the value it has asks for the source again, unless "srcdoc" is there.
        Run("f.setAttribute('src', 'frame.html')");
        ASSERT_EQ(top.childFrames.Count(), 1u);
        browser::Page::ChildFrame& record = top.childFrames[0];
        // The record is set by hand to look settled, with its source known and current. A request
        // for the source must then disturb it, and the counter read beforehand shows that there
        // was exactly one.
        record.sourceText = core::String("frame.html");
        record.current = true;
        const uint64_t requests = record.navigationCount;
        Run("f.src = 'frame.html'");
        EXPECT_FALSE(record.current);
        EXPECT_TRUE(record.sourceText.IsEmpty());
        EXPECT_EQ(record.navigationCount, requests + 1);
        // Set back to true, so that it can show whether the flag is cleared again. With "srcdoc"
        // present, writing "src" leaves it alone.
        record.current = true;
        Run("f.srcdoc = '<p>'; f.src = 'frame.html'");
        EXPECT_TRUE(record.current);
    }

    // ---- frame documents and call checks
    TEST_F(FramedProxyTest, AnSVGDocumentOfAnotherOriginStaysOutOfReach)
    {
        Frame("http://sub.a.test/frame.svg", true);
        // The type is set by hand, since the document was loaded as HTML. As it is a type
        // getSVGDocument accepts, the origin alone accounts for the null it returns.
        frame->document->contentType = core::String("image/svg+xml");
        EXPECT_EQ(Run("var f = document.getElementsByTagName('iframe')[0]; [f.getSVGDocument(), f.contentDocument].join()"),
                  ",");
    }

    TEST_F(FramedProxyTest, AnSVGDocumentOfTheSameOriginIsGiven)
    {
        Frame("http://a.test/frame.svg", true);
        frame->document->contentType = core::String("image/svg+xml");
        EXPECT_EQ(Run("var f = document.getElementsByTagName('iframe')[0]; f.getSVGDocument() === w.document"), "true");
    }

    TEST_F(FramedProxyTest, LanguageBuiltInsAndConstructorsCarryNoCallChecks)
    {
        Frame("http://sub.a.test/frame.html");
        // The receiver check belongs to window members and must not spread to language built-ins.
        // Error ignores its receiver and returns a new object, which is why Custom copies the
        // message across, and why "Error.call(w, 'x')" works though "w" is of another origin.
        const Case cases[] = {
            // A transpiled subclass of Error calls Error with its new object as receiver.
            {"function Custom(m) { var made = Error.call(this, m); this.message = made.message; }"
             "Custom.prototype = Object.create(Error.prototype); var c = new Custom('m');"
             "[c.message, c instanceof Error].join()",
             "m,true"},
            {"[parseInt.call({}, '7'), Error.call({}, 'e').message, Error.call(w, 'x').message, "
             "Reflect.construct(Error, ['n']).message, typeof Event.call].join()",
             "7,e,x,n,function"},
            {"class Sub extends EventTarget {} new Sub() instanceof EventTarget", "true"},
            // The window's own members still refuse the other origin's window.
            {"window.focus.call(w)", "SecurityError: Blocked a frame from calling 'focus' on a frame of another origin."},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
    // ---- end of frame documents and call checks
}
}
