/*
 * Runs short scripts in a test page and compares the text of each result with an expected string,
 * covering how events are constructed, initialised the old way, dispatched and read back. Most
 * checks go through the fixture's Text; long lists of them sit in tables of ConstructorCase rows
 * that a loop at the end of the test walks through. Two tests need more than script: one builds a
 * shadow tree with the DOM classes and hands its nodes to script as globals, the other loads a
 * second page beside the fixture's own and evaluates in that page's window. Scripts usually join
 * several facts into one string, so the position of an entry tells which fact failed.
 */
#include "browser/tests/scripting/support/EngineFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"

namespace scripting_tests
{
    namespace event_interface_tests
    {
    using EventInterfaceTest = EngineFixture;

    // Init dictionaries are read member by member with the object's own [[Get]]: inherited
    // dictionaries first, then code-point order, except ErrorEvent's and MediaQueryListEvent's
    // fixed orders. A dictionary that is no object reads as an empty one.
    TEST_F(EventInterfaceTest, InitDictionariesAreReadInMemberOrder)
    {
        // The Proxy's get trap logs a member's name at the moment the constructor asks for it and
        // answers undefined, so the member takes its default and no conversion can throw and cut
        // the log short. For KeyboardEvent the log shows the inheritance chain: bubbles to
        // composed, then detail to which, then the modifiers altKey to shiftKey, then the
        // keyboard's own charCode to repeat. The other two show why they are exceptions: "message"
        // comes before "filename" and "media" before "matches", neither of which is code-point
        // order.
        EXPECT_EQ(Text(R"(
            function reads(make) {
                var log = [];
                make(new Proxy({}, {get(t, name) { log.push(String(name)); return undefined; }}));
                return log.join(" ");
            }
            [reads(d => new KeyboardEvent("k", d)), reads(d => new ErrorEvent("e", d)),
             reads(d => new MediaQueryListEvent("m", d))].join("|"))"),
                  "bubbles cancelable composed detail view which altKey ctrlKey metaKey modifierAltGraph "
                  "modifierCapsLock modifierFn modifierFnLock modifierHyper modifierNumLock modifierScrollLock "
                  "modifierSuper modifierSymbol modifierSymbolLock shiftKey charCode code isComposing key keyCode "
                  "location repeat|bubbles cancelable composed message filename lineno colno error|"
                  "bubbles cancelable composed media matches");
        // "filename" is read before "message" is converted; likewise "oldURL" before "newURL".
        EXPECT_EQ(Text(R"(
            var log = [];
            new ErrorEvent("e", {get message() { log.push("get message"); return {toString() { log.push("convert message"); return "m"; }}; },
                                 get filename() { log.push("get filename"); return "f"; }});
            new HashChangeEvent("h", {get newURL() { log.push("get new"); return {toString() { log.push("convert new"); return "n"; }}; },
                                      get oldURL() { log.push("get old"); return "o"; }});
            log.join(","))"),
                  "get message,get filename,convert message,get new,get old,convert new");
        // The three flags are joined with ||, so a single flag wrongly set turns that entry to
        // true. None of the values may throw either: an exception would end the whole map instead
        // of giving one odd entry.
        EXPECT_EQ(Text(R"(
            [5, null, "text"].map(d => { var e = new Event("x", d); return e.bubbles || e.cancelable || e.composed; }).join())"),
                  "false,false,false");
    }

    // One row of a table: a script and the text its result must have. Both members point at string
    // literals, so a row owns nothing and the tables can be plain const arrays.
    struct ConstructorCase
    {
        // The result is the value of the last statement, which may be a try statement: it gives
        // the value of its catch block if something was thrown. Rows that expect an error mostly
        // put "none" after the constructor call, so a missing exception shows up as "none" against
        // the expected message. The script is also printed when its row fails.
        const char* script;
        // Array join turns both null and undefined into empty text, so an empty entry here does
        // not tell them apart, nor from an empty string. Rows where an empty string matters
        // compare with === "" in the script and expect "true".
        const char* expected;
    };

    // The conversions of the members: wrapping integers, finite checks with their two messages,
    // defaults, the object rules and the tilt and angle reconciliation of PointerEvent.
    TEST_F(EventInterfaceTest, ConstructorsConvertTheirMembers)
    {
        // Integers wrap to the width of their member: button 65535 becomes -1 as a signed 16-bit
        // value, buttons 65537 becomes 1, code 65536 + 1000 becomes 1000, and colno 4294967298
        // becomes 2. A newVersion of -1 becomes 2^64 - 1, which script prints as the nearest
        // double, 18446744073709552000. Pressure 1e300 is beyond a 32-bit float and reads as
        // Infinity. For PointerEvent, tiltX 30 alone lowers altitudeAngle below pi/2, but with
        // altitudeAngle 1 given as well both stay as passed and nothing is derived: tiltY and
        // azimuthAngle remain 0.
        const ConstructorCase cases[] = {
            {R"(var m = new MouseEvent("m", {clientX: 10.5, clientY: NaN}); [m.clientX, m.x, m.pageX, m.clientY, m.y, m.pageY].join())",
             "10.5,10.5,10.5,NaN,NaN,NaN"},
            {R"(var m = new MouseEvent("m", {button: 65535, buttons: 65537}); [m.button, m.buttons, m.which].join())", "-1,1,0"},
            {R"(try { new MouseEvent("m", {movementX: NaN}); "none" } catch (e) { e.message })",
             "Failed to construct 'MouseEvent': Failed to read the 'movementX' property from 'MouseEventInit': The provided value is non-finite."},
            {R"(try { new PointerEvent("p", {movementX: NaN}); "none" } catch (e) { e.message })",
             "Failed to construct 'PointerEvent': Failed to read the 'movementX' property from 'PointerEventInit': The provided value is non-finite."},
            {R"(try { new WheelEvent("w", {deltaX: Infinity}); "none" } catch (e) { e.message })",
             "Failed to construct 'WheelEvent': Failed to read the 'deltaX' property from 'WheelEventInit': The provided double value is non-finite."},
            {R"(new CloseEvent("c", {code: 65536 + 1000}).code)", "1000"},
            {R"(var p = new PointerEvent("p"); [p.width, p.height, p.altitudeAngle, p.azimuthAngle, p.tiltX, p.pointerType === ""].join())",
             "1,1,1.5707963267948966,0,0,true"},
            {R"(var p = new PointerEvent("p", {tiltX: 30, altitudeAngle: 1}); [p.tiltX, p.tiltY, p.altitudeAngle, p.azimuthAngle].join())",
             "30,0,1,0"},
            {R"(var p = new PointerEvent("p", {tiltX: 30}); [p.altitudeAngle < Math.PI / 2, p.azimuthAngle].join())", "true,0"},
            {R"(new PointerEvent("p", {pressure: 1e300}).pressure)", "Infinity"},
            {R"(try { new PointerEvent("p", {coalescedEvents: null}); "none" } catch (e) { e.message })",
             "Failed to construct 'PointerEvent': Failed to read the 'coalescedEvents' property from 'PointerEventInit': The provided value cannot be converted to a sequence."},
            {R"(try { new PointerEvent("p", {coalescedEvents: [new MouseEvent("m")]}); "none" } catch (e) { e.message })",
             "Failed to construct 'PointerEvent': Failed to read the 'coalescedEvents' property from 'PointerEventInit': Failed to convert value to 'PointerEvent'."},
            {R"(var c = new PointerEvent("c"); var p = new PointerEvent("p", {coalescedEvents: [c]}); var a = p.getCoalescedEvents(); [a[0] === c, a !== p.getCoalescedEvents(), p.getPredictedEvents().length].join())",
             "true,true,0"},
            {R"(try { new MouseEvent("m", {relatedTarget: {}}); "none" } catch (e) { e.message })",
             "The related target is not of type 'EventTarget'."},
            {R"(var t = new EventTarget(); [new FocusEvent("f", {relatedTarget: t}).relatedTarget === t, new MouseEvent("m", {relatedTarget: document.body}).relatedTarget === document.body, new MouseEvent("m", {relatedTarget: window}).relatedTarget === window].join())",
             "true,true,true"},
            {R"(try { new UIEvent("u", {view: {}}); "none" } catch (e) { e.message })", "The view is not of type 'Window'."},
            {R"(new UIEvent("u", {view: window, detail: 4294967297, which: 3}).detail + "," + new UIEvent("u", {which: 3}).which)", "1,3"},
            {R"(new ProgressEvent("p", {loaded: -1.5, total: 2, lengthComputable: true}).loaded)", "-1.5"},
            {R"(var e = new ErrorEvent("e", {lineno: -1, colno: 4294967298}); [e.lineno, e.colno, new ErrorEvent("e", {lineno: 2.9}).lineno].join())",
             "4294967295,2,2"},
            {R"(var v = new IDBVersionChangeEvent("v", {newVersion: -1, oldVersion: NaN}); [v.newVersion, v.oldVersion, new IDBVersionChangeEvent("v", {newVersion: null}).newVersion].join())",
             "18446744073709552000,0,"},
            {R"(var i = new InputEvent("i", {data: null}); [i.data, i.inputType === "", i.dataTransfer, i.getTargetRanges().length].join())",
             ",true,,0"},
            {R"(new CompositionEvent("c", {data: null}).data)", "null"},
            {R"(var k = new KeyboardEvent("k", {charCode: 0, keyCode: 65, key: "a", modifierCapsLock: true, ctrlKey: true}); [k.which, k.key, k.code === "", k.getModifierState("CapsLock"), k.getModifierState("control"), k.getModifierState("Control"), k.getModifierState("OS")].join())",
             "65,a,true,true,false,true,false"},
            {R"(var s = document.createElement("button"); [new SubmitEvent("s", {submitter: s}).submitter === s, new SubmitEvent("s").submitter].join())", "true,"},
            {R"(try { new SubmitEvent("s", {submitter: document.createElementNS("http://www.w3.org/2000/svg", "g")}); "none" } catch (e) { e.message })",
             "Failed to construct 'SubmitEvent': Failed to read the 'submitter' property from 'SubmitEventInit': The provided value is not of type 'HTMLElement'."},
            {R"(var t = new ToggleEvent("t", {oldState: "closed", newState: "open"}); [t.oldState, t.newState, t.source].join())", "closed,open,"},
            {R"([new PopStateEvent("p").state, new PopStateEvent("p", {state: 3}).state, new PopStateEvent("p").hasUAVisualTransition].join())", ",3,false"},
            {R"([new DragEvent("d", {dataTransfer: null}).dataTransfer, (() => { try { new DragEvent("d", {dataTransfer: {}}); return "none"; } catch (e) { return e.name; } })()].join())",
             ",TypeError"},
            {R"(try { PromiseRejectionEvent("x") } catch (e) { e.message })", "Failed to construct 'PromiseRejectionEvent': Please use the 'new' operator."},
            {R"(try { new PromiseRejectionEvent("x") } catch (e) { e.message })", "Failed to construct 'PromiseRejectionEvent': 2 arguments required, but only 1 present."},
            {R"(new Event("a\uD800b").type === "a\uFFFDb")", "true"},
            {R"(class Sub extends KeyboardEvent {} var s = new Sub("k"); [s instanceof Sub, s.key === ""].join())", "true,true"},
        };
        // EXPECT_EQ lets the loop go on after a failing row, so one run reports all the broken
        // rows. Each script declares the variables it uses, so rows can be added, moved or removed
        // without affecting the others.
        for (const ConstructorCase& test : cases)
            EXPECT_EQ(Text(test.script), test.expected) << test.script;
    }

    // createEvent lowers ASCII letters and knows only its table; its events need an initEvent
    // before they can be dispatched.
    TEST_F(EventInterfaceTest, CreateEventMakesUninitialisedEvents)
    {
        // Object.prototype.toString gives text such as "[object UIEvent]"; slice(8, -1) cuts the
        // eight characters of "[object " and the closing bracket, leaving the interface name. That
        // shows which interface was really made: "uIeVeNtS" gives UIEvent despite its case, and
        // the plural "HTMLEvents" gives a plain Event.
        EXPECT_EQ(Text(R"(
            var names = ["Event", "HTMLEvents", "uIeVeNtS", "MouseEvents", "FocusEvent", "CustomEvent", "KeyboardEvent",
                         "MessageEvent", "CompositionEvent", "TextEvent", "StorageEvent", "BeforeUnloadEvent", "HashChangeEvent"];
            names.map(n => Object.prototype.toString.call(document.createEvent(n)).slice(8, -1)).join())"),
                  "Event,Event,UIEvent,MouseEvent,FocusEvent,CustomEvent,KeyboardEvent,MessageEvent,CompositionEvent,"
                  "TextEvent,StorageEvent,BeforeUnloadEvent,HashChangeEvent");
        // Having a constructor is not enough to be in the table: PointerEvent and DragEvent can be
        // made with new, yet createEvent refuses them. The try is inside the map, so each name
        // gets its own entry even though they all throw.
        EXPECT_EQ(Text(R"(
            ["TouchEvent", "PointerEvent", "DragEvent", ""].map(n => { try { document.createEvent(n); return "made"; }
                                                              catch (e) { return e.name; } }).join())"),
                  "NotSupportedError,NotSupportedError,NotSupportedError,NotSupportedError");
        // The order of steps matters. The first dispatch must come before initEvent to get
        // InvalidStateError, and the listener is added after it, so seen counts the second
        // dispatch alone. In r.push(dispatchEvent(e), seen) the arguments are evaluated left to
        // right, so the listener has already run when seen is read as 1; swapped, it would read 0.
        // The dispatch returns true because no listener calls preventDefault, although the event
        // is cancelable.
        EXPECT_EQ(Text(R"(
            var e = document.createEvent("Event");
            var r = [e.type === "", e.bubbles, e.cancelable];
            try { document.body.dispatchEvent(e); r.push("dispatched"); } catch (x) { r.push(x.name); }
            e.initEvent("go", true, true);
            var seen = 0;
            document.body.addEventListener("go", () => seen++);
            r.push(document.body.dispatchEvent(e), seen);
            try { document.createEvent(); } catch (x) { r.push(x.message); }
            r.join())"),
                  "true,false,false,InvalidStateError,true,1,Failed to execute 'createEvent' on 'Document': 1 "
                  "argument required, but only 0 present.");
    }

    // The legacy initialisers: their argument orders, integer cuts, defaults, and what they do
    // while the event is being dispatched.
    TEST_F(EventInterfaceTest, LegacyInitialisers)
    {
        // Fractions are cut toward zero and large values wrap: screenX 1.9 gives 1, screenY
        // 4294967297 gives 1, clientX -2.5 gives -2, and a keyboard location of -1 gives
        // 4294967295. The "undefined" and "null" expected from the text and composition events are
        // real strings, since join would print the bare values as nothing. A custom event's old
        // detail 5 is cleared when initCustomEvent is called without one. In the row with a bad
        // view the type already reads "again" after the exception, so the type is stored before
        // the view is converted.
        const ConstructorCase cases[] = {
            {R"(var m = document.createEvent("MouseEvent"); m.initMouseEvent("click", true, false, window, 2, 1.9, 4294967297, -2.5, 3, false, true, false, false, 65535, document.body);
                [m.type, m.bubbles, m.detail, m.screenX, m.screenY, m.clientX, m.pageX, m.altKey, m.shiftKey, m.button, m.relatedTarget === document.body].join())",
             "click,true,2,1,1,-2,-2,true,false,-1,true"},
            {R"(var k = document.createEvent("KeyboardEvent"); k.initKeyboardEvent("kd", false, false, null, undefined, -1, false, true, false, true);
                [k.key === "", k.location, k.altKey, k.metaKey].join())",
             "true,4294967295,true,true"},
            {R"(var t = document.createEvent("TextEvent"); t.initTextEvent("t"); var c = document.createEvent("CompositionEvent"); c.initCompositionEvent("c");
                var n = document.createEvent("CompositionEvent"); n.initCompositionEvent("c", false, false, null, null); [t.data, c.data === "", n.data].join())",
             "undefined,true,null"},
            {R"(var c = new CustomEvent("c", {detail: 5}); c.initCustomEvent("d", true, true); var u = new CustomEvent("c"); u.initCustomEvent("d", false, false, undefined);
                [c.type, c.detail, u.detail].join())",
             "d,,"},
            {R"(var u = document.createEvent("UIEvent"); u.initUIEvent("u", false, false, window, 7); [u.detail, u.view === window].join())", "7,true"},
            {R"(var m = new MouseEvent("m"); try { m.initMouseEvent("again", false, false, {}); } catch (e) { [m.type, e.message].join() })",
             "again,The view is not of type 'Window'."},
            {R"(var b = document.createEvent("BeforeUnloadEvent"); b.returnValue = 5; [typeof b.returnValue, b.returnValue, b.defaultPrevented].join())",
             "string,5,false"},
        };
        // These rows call the initialisers outside any dispatch, where they take effect; the
        // script after the loop calls them from inside listeners.
        for (const ConstructorCase& test : cases)
            EXPECT_EQ(Text(test.script), test.expected) << test.script;
        // During dispatch initMouseEvent converts nothing and changes nothing; initUIEvent still
        // converts (and throws for a bad view) but changes nothing; initKeyboardEvent converts the key.
        EXPECT_EQ(Text(R"(
            var log = [];
            var t = new EventTarget();
            t.addEventListener("m", e => {
                e.initMouseEvent("other", true, true, null, {valueOf() { log.push("valueOf"); return 1; }});
                try { e.initUIEvent("other", true, true, {}); } catch (x) { log.push(x.name); }
                log.push(e.type, e.bubbles);
            });
            t.dispatchEvent(new MouseEvent("m"));
            var k = new KeyboardEvent("k");
            t.addEventListener("k", e => e.initKeyboardEvent("x", true, true, null, {toString() { log.push("key"); return "q"; }}));
            t.dispatchEvent(k);
            log.push(k.type, k.key === "");
            log.join())"),
                  "TypeError,m,false,key,k,true");
    }

    // The computed MouseEvent members: which, fromElement and toElement by type, and offsets and
    // layer coordinates that fall back to the page point when the event has no node to measure.
    TEST_F(EventInterfaceTest, ComputedMouseMembers)
    {
        // For "mouseout" fromElement is the target and toElement the related target; for
        // "mouseover" it is the other way round. "MouseOut" behaves like "mouseover", which shows
        // that the type is compared with its case and that other types take the second rule. The
        // pointerout event is never dispatched, and both its members read as empty even though it
        // has a related target. Offsets keep the fraction, 10.25, while layerX is cut to 10, and
        // which is 1 for button 0.
        EXPECT_EQ(Text(R"(
            var b = document.body, d = document.documentElement, r = [];
            [["mouseout", b], ["mouseover", d], ["MouseOut", d]].forEach(([type, from]) => {
                var e = new MouseEvent(type, {relatedTarget: d});
                b.addEventListener(type, ev => r.push(ev.fromElement === from, ev.toElement === (from === b ? d : b)));
                b.dispatchEvent(e);
            });
            var p = new PointerEvent("pointerout", {relatedTarget: d});
            r.push(p.fromElement, p.toElement);
            var m = new MouseEvent("m", {clientX: 10.25, clientY: 20, button: 0, modifierCapsLock: true});
            r.push(m.offsetX, m.offsetY, m.layerX, m.layerY, m.which, m.getModifierState("CapsLock"));
            r.join())"),
                  "true,true,true,true,true,true,,,10.25,20,10,20,1,true");
        // Brand checks: a FocusEvent has no MouseEvent members; an ErrorEvent none of UIEvent's.
        EXPECT_EQ(Text(R"(
            var get = (i, n) => Object.getOwnPropertyDescriptor(i.prototype, n).get;
            var r = [];
            for (var [i, n, e] of [[MouseEvent, "offsetX", new FocusEvent("f")], [UIEvent, "which", new ErrorEvent("e")],
                                   [KeyboardEvent, "key", new WheelEvent("w")], [MouseEvent, "offsetX", new WheelEvent("w")]])
                try { get(i, n).call(e); r.push("ok"); } catch (x) { r.push(x.message); }
            r.join())"),
                  "Illegal invocation,Illegal invocation,Illegal invocation,ok");
    }

    // ToggleEvent's source is retargeted against the current target: outside the shadow tree it
    // reads as the host, inside it as the element itself.
    TEST_F(EventInterfaceTest, ToggleSourceIsRetargeted)
    {
        // The test builds body > host > shadow root > inner, the path along which the event will
        // bubble.
        browser::dom::Element* body = page->document->Body();
        ASSERT_NE(body, nullptr);
        core::Ptr<browser::dom::Node> hostNode(new browser::dom::Element("div", browser::dom::HTMLNamespace));
        // The cast to an rvalue reference is what std::move does, so hostNode must not be used
        // after this call; the test goes on with the returned pointer. AppendChild returns a Node,
        // and casting it down to Element is valid because the node was created as one just above.
        browser::dom::Element* host =
            static_cast<browser::dom::Element*>(body->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(hostNode)));
        // The host has to be an element before it can carry a shadow root, and the root must exist
        // before the button can be put into it.
        browser::dom::ShadowRoot* root = browser::dom::AttachShadowRoot(host, 1);
        // ASSERT leaves the test here on a null root, which the AppendChild below would otherwise
        // dereference.
        ASSERT_NE(root, nullptr);
        core::Ptr<browser::dom::Node> innerNode(new browser::dom::Element("button", browser::dom::HTMLNamespace));
        // A plain Node pointer is enough for inner, since it is needed just to get its wrapper.
        browser::dom::Node* inner = root->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(innerNode));
        javascript::Object* global = window->realm.As<javascript::Realm>()->GlobalObject();
        // Script can then use inner and host as ordinary global names. The listeners compare with
        // ===, so the checks depend on ev.source giving the very object that GetWrapper gave here.
        global->SetByName("inner", engine.GetWrapper(inner));
        global->SetByName("host", engine.GetWrapper(host));
        // The listeners run as the event bubbles: inner sees itself, then host and body see the
        // host. Without composed: true the event would stop at the shadow root and the two outer
        // entries would be absent from the log. The fourth true is read after the dispatch has
        // ended, when there is no current target, and the source is the host there too.
        EXPECT_EQ(Text(R"(
            var log = [];
            var e = new ToggleEvent("toggle", {source: inner, bubbles: true, composed: true});
            inner.addEventListener("toggle", ev => log.push(ev.source === inner));
            host.addEventListener("toggle", ev => log.push(ev.source === host));
            document.body.addEventListener("toggle", ev => log.push(ev.source === host));
            inner.dispatchEvent(e);
            log.push(e.source === host);
            try { new CommandEvent("c", {source: {}}); } catch (x) { log.push(x.message); }
            log.join())"),
                  "true,true,true,true,Failed to construct 'CommandEvent': Failed to read the 'source' property from "
                  "'CommandEventInit': Failed to convert value to 'Element'.");
    }

    // initMessageEvent converts every argument first and stores a frozen ports array;
    // TaskPriorityChangeEvent needs a known priority.
    TEST_F(EventInterfaceTest, MessageAndPriorityEvents)
    {
        // The seventh argument of initMessageEvent is the source and the eighth the ports, so {}
        // fails as the one and [1] as the other. A lone surrogate in the origin is replaced by
        // U+FFFD. Leaving the ports out still gives a frozen empty array, the same object on each
        // read, unlike getCoalescedEvents, which returns a new array per call. In the row that
        // lists Event.prototype, the pattern drops the constants, whose names are all capitals and
        // underscores, so that the order of the remaining members is checked. "lost0" is the given
        // message followed by the length of the default one.
        const ConstructorCase cases[] = {
            {R"(var m = new MessageEvent("m"); m.initMessageEvent("n", true, false, undefined, "o\uD800"); var p = m.ports;
                [m.type, m.bubbles, m.data, m.origin === "o\uFFFD", m.lastEventId === "", m.source, Object.isFrozen(p), p.length, p === m.ports].join())",
             "n,true,,true,true,,true,0,true"},
            {R"(try { new MessageEvent("m").initMessageEvent("n", false, false, 1, "", "", {}); "none" } catch (e) { e.message })",
             "Failed to execute 'initMessageEvent' on 'MessageEvent': parameter 7 is not of type '(MessagePort or ServiceWorker or Window)'."},
            {R"(try { new MessageEvent("m").initMessageEvent("n", false, false, 1, "", "", null, [1]); "none" } catch (e) { e.message })",
             "Failed to execute 'initMessageEvent' on 'MessageEvent': Failed to convert value to 'MessagePort'."},
            {R"(new TaskPriorityChangeEvent("t", {previousPriority: "background"}).previousPriority)", "background"},
            {R"(try { new TaskPriorityChangeEvent("t", {previousPriority: "low"}); "none" } catch (e) { e.message })",
             "Failed to construct 'TaskPriorityChangeEvent': Failed to read the 'previousPriority' property from "
             "'TaskPriorityChangeEventInit': The provided value 'low' is not a valid enum value of type TaskPriority."},
            {R"(try { new TaskPriorityChangeEvent("t"); "none" } catch (e) { e.message })",
             "Failed to construct 'TaskPriorityChangeEvent': 2 arguments required, but only 1 present."},
            {R"(try { TaskPriorityChangeEvent("t"); "none" } catch (e) { e.message })",
             "Failed to construct 'TaskPriorityChangeEvent': Please use the 'new' operator."},
            {R"(var r = []; window.addEventListener("w", e => r.push(e.target === window, e.srcElement === window, e.currentTarget === window, e.composedPath()[0] === window)); window.dispatchEvent(new Event("w")); r.join())",
             "true,true,true,true"},
            {R"(Object.getOwnPropertyNames(Event.prototype).filter(n => n !== "constructor" && !/^[A-Z_]+$/.test(n)).join(" "))",
             "type target srcElement currentTarget eventPhase bubbles cancelable composed composedPath defaultPrevented "
             "isTrusted timeStamp cancelBubble returnValue stopPropagation stopImmediatePropagation preventDefault initEvent"},
            {R"(new WebGLContextEvent("w", {statusMessage: "lost"}).statusMessage + new WebGLContextEvent("w").statusMessage.length)", "lost0"},
            {R"(try { new FormDataEvent("f", {formData: {}}); "none" } catch (e) { e.message })",
             "Failed to construct 'FormDataEvent': Failed to read the 'formData' property from 'FormDataEventInit': The provided value is not of type 'FormData'."},
            {R"(var f = new FontFaceSetLoadEvent("f", {fontfaces: []}); [Object.isFrozen(f.fontfaces), f.fontfaces === f.fontfaces, f.fontfaces.length].join())", "true,true,0"},
            {R"(try { new FontFaceSetLoadEvent("f", {fontfaces: [1]}); "none" } catch (e) { e.message })",
             "Failed to construct 'FontFaceSetLoadEvent': Failed to read the 'fontfaces' property from 'FontFaceSetLoadEventInit': Failed to convert value to 'FontFace'."},
            {R"([new TrackEvent("t").track, (() => { try { new TrackEvent("t", {track: {}}); return "none"; } catch (e) { return e.name; } })()].join())", ",TypeError"},
        };
        for (const ConstructorCase& test : cases)
            EXPECT_EQ(Text(test.script), test.expected) << test.script;
    }

    // Members only secure contexts have are gone from a window whose page is at a plain http
    // address, and stay on a page at a trustworthy one.
    TEST_F(EventInterfaceTest, InsecureWindowsLoseSecureMembers)
    {
        // The in operator asks whether a name exists without reading it, so a missing interface
        // gives false rather than a ReferenceError and a getter is not run on a prototype. Both
        // windows evaluate this same text, which leaves the page as the difference between them.
        const char* const members = "['getCoalescedEvents' in PointerEvent.prototype, 'storage' in Navigator.prototype,"
                                    " 'CacheStorage' in self, 'Cache' in self, 'FileSystemHandle' in self,"
                                    " 'FileSystemDirectoryHandle' in self, 'FileSystemSyncAccessHandle' in self].join()";
        // Checking the fixture's page first proves that the names exist at all; otherwise a
        // misspelt name would pass the second half as false.
        EXPECT_EQ(Text(members), "true,true,true,true,true,true,true");
        // The second page shares the fixture's engine, so both windows are alive at once and the
        // removal has to apply to one window alone.
        core::Ptr<browser::Page> plain = core::MakePtr<browser::Page>();
        plain->SetScriptRunner(&engine);
        // The address decides which members the window has, so it is set before the markup is
        // loaded and the window looked up.
        plain->SetURL("http://example.org/");
        plain->LoadHTML("<p>plain</p>");
        browser::scripting::ScriptWindow* plainWindow = engine.FindWindowOfPage(plain.Get());
        ASSERT_NE(plainWindow, nullptr);
        // EvaluateInWindow reports through this object, either a value or an exception. Text
        // cannot be used here, as the script has to run in plainWindow and not in the fixture's
        // own window.
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *plainWindow, core::StringView(members), core::StringView("test"));
        // If the script threw, completion.value would not be its result, so the test stops before
        // describing it.
        ASSERT_FALSE(completion.threw);
        const core::String text = javascript::DescribeValue(Runtime(), completion.value);
        EXPECT_EQ(std::string(text.Data(), text.Length()), "false,false,false,false,false,false,false");
        // Drops the test's reference to the page while the engine it was given as its script
        // runner still exists. The pointer plainWindow must not be used after this.
        plain.Reset();
    }
    }
}
