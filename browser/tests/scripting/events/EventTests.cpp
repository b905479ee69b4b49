/*
 * Drives event dispatch from script inside a live page and compares what the listeners recorded
 * with exact strings. A typical test passes a script to Text, which gives the script's last value
 * as text; where the outcome shows up elsewhere, Evaluate runs the script first and the test then
 * reads globals, the error list from Errors or the engine's listener registry. Script globals and
 * listeners survive from one call to the next inside a test, so later scripts rely on the
 * variables, and sometimes the listeners, of earlier ones, and their order matters. Each test gets
 * its own fixture object, and the listener counts and ids checked at the end depend on starting
 * fresh.
 */
#include "browser/tests/scripting/support/EngineFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/events/EventObject.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"

namespace scripting_tests
{
    namespace event_tests
    {
    using EventTest = EngineFixture;

    // Capture listeners run from the window down, bubble listeners back up; both target listeners
    // run at the target, with the phases script sees.
    TEST_F(EventTest, CaptureTargetAndBubbleRunInOrder)
    {
        // Each log entry is the target's letter, c or b for a capture or bubble listener, and the
        // phase: 1 capturing, 2 at target, 3 bubbling. So "pc2 pb2" shows the paragraph's two
        // listeners both seeing phase 2, with the capture one first. The trailing true is
        // dispatchEvent's result when nothing canceled the event. The script needs the fixture's
        // page to have a first child in its body.
        EXPECT_EQ(Text(R"(
            var log = [];
            var p = document.body.firstChild;
            function add(target, name) {
                target.addEventListener("x", e => log.push(name + "c" + e.eventPhase), true);
                target.addEventListener("x", e => log.push(name + "b" + e.eventPhase));
            }
            add(globalThis, "w"); add(document, "d"); add(document.body, "y"); add(p, "p");
            var ok = p.dispatchEvent(new Event("x", {bubbles: true}));
            log.join(" ") + " " + ok)"),
                  "wc1 dc1 yc1 pc2 pb2 yb3 db3 wb3 true");
        // A non-bubbling event reaches only the target's bubble listeners; after dispatch the
        // event's dispatch state is reset.
        EXPECT_EQ(Text(R"(
            log = [];
            var e = new Event("x");
            p.dispatchEvent(e);
            log.join(" ") + " " + e.eventPhase + " " + e.currentTarget + " " + (e.target === p))"),
                  "wc1 dc1 yc1 pc2 pb2 0 null true");
    }

    TEST_F(EventTest, PropagationStopsAndCancels)
    {
        // Event "s" gives 1 and 2, because stopPropagation still lets the other listeners on the
        // same target run and only keeps the event from reaching the document. Event "i" gives
        // just 3, because stopImmediatePropagation also skips the remaining listener on the body.
        EXPECT_EQ(Text(R"(
            var log = [];
            var b = document.body;
            b.addEventListener("s", e => { log.push(1); e.stopPropagation(); });
            b.addEventListener("s", e => log.push(2));
            document.addEventListener("s", e => log.push("doc"));
            b.addEventListener("i", e => { log.push(3); e.stopImmediatePropagation(); });
            b.addEventListener("i", e => log.push(4));
            b.dispatchEvent(new Event("s", {bubbles: true}));
            b.dispatchEvent(new Event("i", {bubbles: true}));
            log.join(","))"),
                  "1,2,3");
        // dispatchEvent returns false only if the event was cancelable and a listener canceled it.
        // The first event is both; the second has the same listener but is not cancelable, so its
        // preventDefault has no effect and the result is true. The third is never dispatched and
        // shows that defaultPrevented starts out false.
        EXPECT_EQ(Text(R"(
            b.addEventListener("c", e => e.preventDefault());
            [b.dispatchEvent(new Event("c", {cancelable: true})), b.dispatchEvent(new Event("c")),
             new Event("c", {cancelable: true}).defaultPrevented].join())"),
                  "false,true,false");
        // preventDefault in a passive listener does nothing.
        EXPECT_EQ(Text(R"(
            b.addEventListener("q", e => e.preventDefault(), {passive: true});
            b.dispatchEvent(new Event("q", {cancelable: true})))"),
                  "true");
    }

    TEST_F(EventTest, OptionsAndDuplicates)
    {
        // A listener is identified by type, callback and capture flag. The second plain add of f
        // is therefore dropped while the capture one counts separately, and the first dispatch
        // brings n to 2. Removing with capture true takes away just that one, so the second
        // dispatch adds a single call and n ends at 3. The once listener runs for the first of two
        // dispatches. For the object listener, h becomes 1 because handleEvent is called with
        // something other than the global object as this.
        EXPECT_EQ(Text(R"(
            var n = 0;
            var f = () => n++;
            var b = document.body;
            b.addEventListener("d", f); b.addEventListener("d", f); b.addEventListener("d", f, true);
            b.dispatchEvent(new Event("d"));
            var afterTwo = n;
            b.removeEventListener("d", f, {capture: true});
            b.dispatchEvent(new Event("d"));
            var o = 0;
            b.addEventListener("o", () => o++, {once: true});
            b.dispatchEvent(new Event("o")); b.dispatchEvent(new Event("o"));
            var h = 0;
            b.addEventListener("h", {handleEvent(e) { h += (this !== globalThis) ? 1 : 0; }});
            b.dispatchEvent(new Event("h"));
            [afterTwo, n, o, h].join())"),
                  "2,3,1,1");
        // Running a once listener also has to take it out of the per-type bookkeeping, or the
        // engine would go on reporting a listener for "o".
        EXPECT_TRUE(engine.HasListenerForType("o") == false);
        // The bubble registration of f was never removed, so "d" must still be reported after its
        // capture twin has gone.
        EXPECT_TRUE(engine.HasListenerForType("d"));
    }

    // Touch and wheel listeners on the window, document, root and body default to passive.
    TEST_F(EventTest, DefaultPassiveByTarget)
    {
        // The events do not bubble and the listeners are not capturing, so each of the four
        // dispatches runs one listener and adds one entry. No passive option is given, so the
        // default decides: preventDefault is ignored on the window, document and body, and works
        // on the ordinary element, which gives the final true.
        EXPECT_EQ(Text(R"(
            var out = [];
            for (var t of [globalThis, document, document.body, document.body.firstChild]) {
                t.addEventListener("wheel", e => { e.preventDefault(); out.push(e.defaultPrevented); });
                t.dispatchEvent(new Event("wheel", {cancelable: true}));
            }
            out.join())"),
                  "false,false,false,true");
    }

    TEST_F(EventTest, ListenersChangingDuringDispatch)
    {
        // The first listener changes the list that is being walked. The removed function must not
        // run although it was registered when the dispatch began, and the listener added meanwhile
        // must wait for a later dispatch, which leaves just "first". An implementation that walks
        // a plain copy would log "second", and one that walks the live list would log "late".
        EXPECT_EQ(Text(R"(
            var log = [];
            var b = document.body;
            function second() { log.push("second"); }
            b.addEventListener("r", () => { log.push("first"); b.removeEventListener("r", second);
                                            b.addEventListener("r", () => log.push("late")); });
            b.addEventListener("r", second);
            b.dispatchEvent(new Event("r"));
            log.join())"),
                  "first");
        // A once listener that dispatches the same type again runs once.
        EXPECT_EQ(Text(R"(
            var count = 0;
            b.addEventListener("again", e => { count++; b.dispatchEvent(new Event("again")); }, {once: true});
            b.dispatchEvent(new Event("again"));
            count)"),
                  "1");
        // Re-dispatching the event being dispatched throws InvalidStateError.
        EXPECT_EQ(Text(R"(
            var name = "";
            b.addEventListener("re", e => { try { b.dispatchEvent(e); } catch (x) { name = x.name; } });
            b.dispatchEvent(new Event("re"));
            name)"),
                  "InvalidStateError");
    }

    // A listener that removes its own target from the tree, or empties the document, is safe; the
    // rest of the path was fixed before the first listener ran.
    TEST_F(EventTest, ListenerDestroyingTargetIsSafe)
    {
        // When the document's listener runs, neither the div nor the body is attached any more.
        // Following parent links at that moment would end at the div, so the "doc" entry proves
        // that the path is stored up front.
        EXPECT_EQ(Text(R"(
            var log = [];
            var d = document.createElement("div");
            document.body.appendChild(d);
            d.addEventListener("k", () => { d.remove(); document.body.remove(); log.push("d"); });
            document.addEventListener("k", () => log.push("doc"));
            d.dispatchEvent(new Event("k", {bubbles: true}));
            log.join())"),
                  "d,doc");
    }

    TEST_F(EventTest, DeepTreeDispatch)
    {
        // The two hits are the document's capture listener on the way down and its bubble listener
        // on the way back. With 3000 nested elements between the body and the target, building or
        // walking the path with one recursive call per level would use stack in proportion to the
        // depth.
        EXPECT_EQ(Text(R"(
            var node = document.body;
            for (var i = 0; i < 3000; i++) { var c = document.createElement("i"); node.appendChild(c); node = c; }
            var hits = 0;
            document.addEventListener("deep", () => hits++);
            document.addEventListener("deep", () => hits++, true);
            node.dispatchEvent(new Event("deep", {bubbles: true}));
            hits)"),
                  "2");
    }

    TEST_F(EventTest, ArgumentErrors)
    {
        // The seven functions match the seven messages in order, and a call that does not throw
        // would put "none" in its place. A missing listener is reported as an argument count, but
        // a missing event as a wrong type. A null signal is rejected rather than treated as
        // absent. The last case takes the type getter off the prototype and calls it on a plain
        // object, which has to fail the receiver check instead of reading event state from it.
        EXPECT_EQ(Text(R"(
            var out = [];
            for (var f of [() => document.body.addEventListener("x"),
                           () => document.body.addEventListener("x", 5),
                           () => document.body.dispatchEvent(),
                           () => document.body.addEventListener("x", () => {}, {signal: null}),
                           () => Event("x"),
                           () => EventTarget(),
                           () => Object.getOwnPropertyDescriptor(Event.prototype, "type").get.call({})])
                try { f(); out.push("none"); } catch (e) { out.push(e.message); }
            out.join("|"))"),
                  "Failed to execute 'addEventListener' on 'EventTarget': 2 arguments required, but only 1 present.|"
                  "Failed to execute 'addEventListener' on 'EventTarget': parameter 2 is not of type 'Object'.|"
                  "Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'.|"
                  "Failed to execute 'addEventListener' on 'EventTarget': Failed to read the 'signal' property from "
                  "'AddEventListenerOptions': Failed to convert value to 'AbortSignal'.|"
                  "Failed to construct 'Event': Please use the 'new' operator.|"
                  "Failed to construct 'EventTarget': Please use the 'new' operator.|Illegal invocation");
    }

    TEST_F(EventTest, EventKindsAndTargets)
    {
        // The standalone EventTarget belongs to no tree, yet it dispatches in the normal way and
        // the listener reads 7 from the detail object. The 3 comes from x, which mirrors the
        // clientX given at construction. The closing 0 is the path length of an event that was
        // never dispatched.
        EXPECT_EQ(Text(R"(
            var t = new EventTarget();
            var got;
            t.addEventListener("c", e => got = e.detail.n);
            t.dispatchEvent(new CustomEvent("c", {detail: {n: 7}}));
            var m = new MouseEvent("click", {clientX: 3});
            class Sub extends EventTarget {}
            [got, m.x, m instanceof UIEvent, Object.prototype.toString.call(new ErrorEvent("e")),
             new Sub() instanceof Sub, Event.AT_TARGET, new Event("z").composedPath().length].join())"),
                  "7,3,true,[object ErrorEvent],true,2,0");
        // The brand checks follow the kind's parents.
        EXPECT_EQ(Text(R"(
            var get = (i, n) => Object.getOwnPropertyDescriptor(i.prototype, n).get;
            var r = [];
            try { get(MouseEvent, "clientX").call(new UIEvent("u")); r.push("no"); } catch (e) { r.push("throws"); }
            r.push(get(UIEvent, "detail").call(new MouseEvent("m", {detail: 4})));
            r.join())"),
                  "throws,4");
    }

    // PromiseRejectionEventInit's "promise" is a required object member: leaving it out, or giving
    // something else, throws; a given promise and reason are kept.
    TEST_F(EventTest, PromiseRejectionEventNeedsItsPromise)
    {
        // The first three values leave the promise out, and the last two supply a number and null,
        // neither of which counts as an object; that makes five TypeErrors. The valid event then
        // returns the very same promise and the reason 3, takes cancelable from the dictionary,
        // and leaves bubbles at its default of false.
        EXPECT_EQ(Text(R"(
            var out = [];
            for (var init of [undefined, {}, {bubbles: true}, {promise: 5}, {promise: null}])
                try { new PromiseRejectionEvent("x", init); out.push("none"); } catch (e) { out.push(e.name); }
            var p = Promise.resolve();
            var e = new PromiseRejectionEvent("x", {promise: p, reason: 3, cancelable: true});
            out.push(e.promise === p, e.reason, e.cancelable, e.bubbles);
            out.join())"),
                  "TypeError,TypeError,TypeError,TypeError,TypeError,true,3,true,false");
    }

    // An uncaught error reaches the window as an ErrorEvent first, then the console; a listener
    // that cancels it keeps the console quiet. A throwing listener is reported and the dispatch
    // goes on.
    TEST_F(EventTest, UncaughtErrorsBecomeErrorEvents)
    {
        // The message is cut at its first line break so that text on later lines does not affect
        // the comparison, and e.error is tested first because it may be null.
        Evaluate(R"(
            var seen = [];
            globalThis.addEventListener("error", e => seen.push(e.message.split("\n")[0] + "|" + (e.error && e.error.message) + "|" +
                                                            e.isTrusted + "|" + (e instanceof ErrorEvent)));
            document.body.addEventListener("t", () => { throw new Error("boom"); });
            document.body.addEventListener("t", () => seen.push("next"));
            document.body.dispatchEvent(new Event("t"));)");
        // The error entry comes before "next", so the error event is dispatched synchronously,
        // between the throwing listener and the one after it. The second true in the entry is
        // isTrusted: the engine made this event, not script.
        EXPECT_EQ(Text("seen.join(' / ')"), "Uncaught Error: boom|boom|true|true / next");
        // The assertion ends the test if the count is wrong, since the next line indexes the list.
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], "Uncaught Error: boom");

        Evaluate(R"(
            globalThis.addEventListener("error", e => e.preventDefault());
            document.body.addEventListener("u", () => { throw new TypeError("quiet"); });
            document.body.dispatchEvent(new Event("u"));)");
        // Still one: "boom" remains from before, and the canceled "quiet" error added nothing.
        EXPECT_EQ(Errors().size(), 1u);
        // A listener of "error" that throws is only logged: no second event.
        Evaluate(R"(
            var errors = 0;
            globalThis.addEventListener("error", () => { errors++; throw new Error("inner"); });
            document.body.addEventListener("v", () => { throw new Error("outer"); });
            document.body.dispatchEvent(new Event("v"));)");
        // The counter stays at 1 because the exception thrown inside the error listener raises no
        // further error event; otherwise the listener would trigger itself again.
        EXPECT_EQ(Text("errors"), "1");
        // The canceling listener registered earlier is still active and suppresses "outer".
        // "inner" never becomes an event, so nothing can cancel it and it ends up last in the
        // list.
        EXPECT_EQ(Errors().back(), "Uncaught Error: inner");
    }

    // A rejection nothing handled fires "unhandledrejection"; a canceled one logs nothing.
    TEST_F(EventTest, UnhandledRejectionsBecomeEvents)
    {
        // Both promises are rejected without a handler in the same script. Their events arrive in
        // the order of rejection and must have run before the next script reads the array.
        Evaluate(R"(
            var reasons = [];
            globalThis.addEventListener("unhandledrejection", e => {
                reasons.push(e.reason + ":" + (e instanceof PromiseRejectionEvent));
                if (e.reason === "quiet") e.preventDefault();
            });
            Promise.reject("loud"); Promise.reject("quiet");)");
        EXPECT_EQ(Text("reasons.join()"), "loud:true,quiet:true");
        // Two rejections but one logged error, because the listener canceled the event whose
        // reason was "quiet".
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], "Uncaught (in promise) loud");
    }

    TEST_F(EventTest, HandleEventThatIsNotCallableIsReported)
    {
        // Any object is accepted at registration, and handleEvent is looked up only when the event
        // arrives, so these mistakes surface during the dispatch. The three object literals are
        // distinct, so none is dropped as a duplicate, and three errors show that each failure
        // leaves the following listeners running.
        Evaluate(R"(document.body.addEventListener("n", {handleEvent: 5});
                    document.body.addEventListener("n", {});
                    document.body.addEventListener("n", {handleEvent: {}});
                    document.body.dispatchEvent(new Event("n"));)");
        ASSERT_EQ(Errors().size(), 3u);
        EXPECT_EQ(Errors()[0], "Uncaught TypeError: The listener's handleEvent is not a function.");
        EXPECT_EQ(Errors()[1], "Uncaught TypeError: The listener's handleEvent is not a function.");
        EXPECT_NE(Errors()[2].find("is not a function"), std::string::npos);
    }

    // A revoked proxy of a function is still callable, so it is accepted as a listener and as a
    // handler; calling it throws, which is reported like any listener's error, and the dispatch goes on.
    TEST_F(EventTest, RevokedCallableProxiesAreReportedListeners)
    {
        Evaluate(R"(
            var seen = [];
            var listener = Proxy.revocable(() => {}, {});
            var handler = Proxy.revocable(() => {}, {});
            listener.revoke();
            handler.revoke();
            document.body.addEventListener("click", listener.proxy);
            document.body.addEventListener("click", () => seen.push("next"));
            document.body.onclick = handler.proxy;
            seen.push(typeof document.body.onclick);
            var target = new EventTarget();
            target.addEventListener("r", listener.proxy);
            target.addEventListener("r", () => seen.push("plain"));
            document.body.dispatchEvent(new Event("click"));
            target.dispatchEvent(new Event("r"));
            seen.push("after");)");
        // "function" is the typeof of the handler read back after its proxy was revoked. The other
        // entries come from listeners that sit after a throwing one, or from the script after both
        // dispatches, so no exception escaped from dispatchEvent.
        EXPECT_EQ(Text("seen.join()"), "function,next,plain,after");
        // One error comes from the revoked listener on the body, one from the revoked onclick
        // handler and one from the same listener proxy on the standalone target.
        ASSERT_EQ(Errors().size(), 3u);
        for (const std::string& error : Errors())
            EXPECT_NE(error.find("TypeError"), std::string::npos) << error;
    }

    // Retargeting through a shadow root: outside listeners see the host; a non-composed event stops
    // at the shadow root.
    TEST_F(EventTest, ShadowRootRetargets)
    {
        browser::dom::Element* body = page->document->Body();
        ASSERT_NE(body, nullptr);
        core::Ptr<browser::dom::Node> hostNode(new browser::dom::Element("div", browser::dom::HTMLNamespace));
        // The cast turns hostNode into an rvalue so that its reference can be handed to the tree,
        // and it is not used afterwards. The returned raw pointer does not keep the element alive;
        // the test never detaches it.
        browser::dom::Element* host = static_cast<browser::dom::Element*>(body->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(hostNode)));
        browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(host, 0);
        ASSERT_NE(root, nullptr);
        core::Ptr<browser::dom::Node> innerNode(new browser::dom::Element("span", browser::dom::HTMLNamespace));
        browser::dom::Node* inner = root->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(innerNode));
        const javascript::Value innerWrapper = engine.GetWrapper(inner);
        javascript::Object* global = window->realm.As<javascript::Realm>()->GlobalObject();
        // The nodes are built in C++, so their wrappers are published as globals for the script to
        // use. The identity checks below work only if the event's target yields these same wrapper
        // objects.
        global->SetByName("inner", innerWrapper);
        global->SetByName("host", engine.GetWrapper(host));
        // The composed path has 7 entries: span, shadow root, host, body, html, document and
        // window. The host logs phase 2 because, after retargeting, it is the target seen from
        // outside, while the body logs 3. The second event is not composed, so its path is just
        // the span and the shadow root, and neither outer listener runs. Its target reads null
        // afterwards, so the inner node is not left exposed on the event.
        EXPECT_EQ(Text(R"(
            var log = [];
            document.body.addEventListener("z", e => log.push("body:" + (e.target === host) + e.eventPhase));
            host.addEventListener("z", e => log.push("host:" + (e.target === host) + e.eventPhase));
            inner.addEventListener("z", e => log.push("inner:" + (e.target === inner) + e.composedPath().length));
            inner.dispatchEvent(new Event("z", {bubbles: true, composed: true}));
            var composedLog = log.join(" ");
            log = [];
            var e = new Event("z", {bubbles: true});
            inner.dispatchEvent(e);
            composedLog + " | " + log.join(" ") + " | " + e.target)"),
                  "inner:true7 host:true2 body:true3 | inner:true2 | null");
    }

    // window.event is undefined for listeners whose target was in a shadow tree when the path was
    // made, even when a listener moves that target out of the shadow tree during the dispatch.
    TEST_F(EventTest, WindowEventFollowsThePathNotTheTreeDuringDispatch)
    {
        // The first listener moves child into the host's ordinary children before anything is
        // logged. The three undefined entries, two from further and one from child, are thus
        // recorded when those nodes have already left the shadow tree. The host was outside it all
        // along and sees the event, as does the separate light element. After the dispatches
        // window.event is undefined again.
        EXPECT_EQ(Text(R"(
            var host = document.createElement("div"); document.body.appendChild(host);
            var shadow = host.attachShadow({mode: "open"});
            var child = shadow.appendChild(document.createElement("p"));
            var further = child.appendChild(document.createElement("b"));
            var log = [];
            var seen = e => log.push(window.event === e ? "event" : String(window.event));
            further.addEventListener("hi", e => { host.appendChild(child); seen(e); });
            further.addEventListener("hi", seen);
            child.addEventListener("hi", seen);
            host.addEventListener("hi", seen);
            further.dispatchEvent(new Event("hi", {composed: true, bubbles: true}));
            var light = document.createElement("i"); document.body.appendChild(light);
            light.addEventListener("hi", seen);
            light.dispatchEvent(new Event("hi"));
            log.join(" ") + " | " + String(window.event))"),
                  "undefined undefined undefined event event | undefined");
    }

    // A related node inside a shadow tree is retargeted against a target that is no node (a window,
    // an XMLHttpRequest): to the host outside every shadow tree, during and after the dispatch.
    TEST_F(EventTest, ShadowRelatedTargetIsRetargetedForTargetsThatAreNoNodes)
    {
        // Two targets times two related nodes, the shadow root itself and an element inside it,
        // give four pairs. In each pair the first value is what the listener saw and the second is
        // read after the dispatch. Resetting seen to null makes a listener that never ran show up
        // as false, and removing the listener keeps every round to a single one.
        EXPECT_EQ(Text(R"(
            var host = document.createElement("div"); document.body.appendChild(host);
            var shadow = host.attachShadow({mode: "closed"});
            var inner = shadow.appendChild(document.createElement("span"));
            var out = [];
            for (var target of [new XMLHttpRequest(), window]) {
                for (var related of [shadow, inner]) {
                    var seen = null;
                    var listener = e => seen = e.relatedTarget;
                    target.addEventListener("demo", listener);
                    var event = new FocusEvent("demo", {relatedTarget: related});
                    target.dispatchEvent(event);
                    target.removeEventListener("demo", listener);
                    out.push((seen === host) + "/" + (event.relatedTarget === host));
                }
            }
            out.join(" "))"),
                  "true/true true/true true/true true/true");
    }

    TEST_F(EventTest, RegistryBookkeeping)
    {
        Evaluate(R"(var f = () => {}; document.body.addEventListener("a", f); document.addEventListener("a", f);)");
        // The same function on two targets makes two registrations, since the target is part of a
        // listener's identity.
        EXPECT_EQ(engine.ListenerCount(), 2u);
        EXPECT_TRUE(engine.HasListenerForType("a"));
        Evaluate(R"(document.body.removeEventListener("a", f); document.removeEventListener("a", f);
                    document.removeEventListener("a", f);)");
        // The last removal names a listener that is already gone. It must change nothing, so that
        // the unsigned count stays at 0 and does not wrap around.
        EXPECT_EQ(engine.ListenerCount(), 0u);
        EXPECT_FALSE(engine.HasListenerForType("a"));
        // Ids are never reused: a removed listener's id finds nothing.
        Evaluate(R"(document.addEventListener("b", f);)");
        EXPECT_EQ(engine.FindListener(1), nullptr);
        // The two "a" listeners took ids 1 and 2, so the "b" listener gets 3 even though the
        // registry was empty when it was added. This number shifts if the test registers more
        // listeners before this point.
        EXPECT_NE(engine.FindListener(3), nullptr);
    }
    }
}
