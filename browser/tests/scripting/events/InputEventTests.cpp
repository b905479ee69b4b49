// The page's input as script hears it: the real input controller drives a parsed, laid-out page
// whose script runner is the engine, and listeners and handler attributes record what reaches
// them (keys, clicks, focus changes, text input, submissions) and cancel default actions.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripting_tests
{
    namespace input_event_tests
    {
    namespace
    {
        // Blocks from the top: a (0-40), b (40-80), the text fields (80-110, 110-140), the check box
        // (140-160), the form's field and submit button (160-190, 190-220), the link (220-260).
        const char* const kInputPage =
            "<!DOCTYPE html><style>body{margin:0} div,a{display:block;height:40px} input,button{display:block;"
            "margin:0;border:0;padding:0;width:200px;height:30px} #box{height:20px}</style>"
            "<div id=a onclick=\"log.push('attr:' + event.type + ':' + this.getAttribute('id'))\">A</div>"
            "<div id=b>B</div><input id=field><input id=other><input id=box type=checkbox>"
            "<form id=form action='sent.html' onsubmit=\"log.push('submit:' + event.submitter.getAttribute('id'));"
            " return allow\"><input id=q name=q onclick=\"log.push('scope:' + mark + ':' + own + ':' + docMark)\">"
            "<button id=send>Send</button></form><a id=link href='next.html'>L</a><label id=lab for=box>Box</label>";

        browser::PointerInput Mouse(float x, float y)
        {
            browser::PointerInput input;
            input.position = {x, y};
            return input;
        }

        browser::KeyInput Key(const char* key, const char* code = "")
        {
            browser::KeyInput input;
            input.key = core::String(core::StringView(key));
            input.code = core::String(core::StringView(code));
            return input;
        }
    }

    class InputEventTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Load(kInputPage, "https://example.test/"); }
        void TearDown() override { page.Reset(); }

        void Load(const char* html, const char* url)
        {
            engine.turnBudgetOn = false;
            page = core::MakePtr<browser::Page>();
            page->SetURL(url);
            page->SetScriptRunner(&engine);
            page->LoadHTML(html);
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            Run("var log = []; var allow = false;");
        }

        javascript::Value Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (completion.threw)
            {
                const core::String text = javascript::DescribeValue(engine.GetRuntime(), completion.value);
                ADD_FAILURE() << source << " threw " << std::string(text.Data(), text.Length());
            }
            return completion.value;
        }

        std::string Text(const char* source)
        {
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), Run(source));
            return std::string(text.Data(), text.Length());
        }

        // The log so far, joined with spaces, then emptied.
        std::string TakeLog() { return Text("var joined = log.join(' '); log = []; joined"); }

        std::vector<std::string> Errors() const { return ConsoleErrors(engine); }

        browser::InputController& Controller() { return page->GetInputController(); }
        browser::dom::Element* ById(const char* id) { return page->document->GetElementById(id); }
        browser::InputEventRecord Click(float x, float y)
        {
            Controller().PointerDown(Mouse(x, y), 1);
            return Controller().PointerUp(Mouse(x, y));
        }

        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    // A key typed into a focused field: keydown, keypress, the text's beforeinput and input, then
    // keyup, each a trusted event with the key's legacy codes.
    TEST_F(InputEventTest, KeysAndTextReachTheFocusedFieldInOrder)
    {
        Run(R"(
            function key(e) { log.push(e.type + ':' + e.key + ':' + e.code + ':' + e.keyCode + ':' + e.charCode + ':' +
                                       e.isTrusted + ':' + (e instanceof KeyboardEvent) + ':' + e.bubbles + e.composed); }
            function text(e) { log.push(e.type + ':' + e.inputType + ':' + e.data + ':' + e.cancelable + ':' +
                                        (e instanceof InputEvent)); }
            var field = document.getElementById('field');
            for (var t of ['keydown', 'keypress', 'keyup']) document.addEventListener(t, key);
            for (var t of ['beforeinput', 'input']) field.addEventListener(t, text);)");
        Controller().Focus(page.Get(), ById("field"), true, false);
        Controller().KeyDown(Key("a", "KeyA"));
        Controller().InsertText("a");
        Controller().KeyUp(Key("a", "KeyA"));
        EXPECT_EQ("keydown:a:KeyA:65:0:true:true:truetrue keypress:a:KeyA:97:97:true:true:truetrue "
                  "beforeinput:insertText:a:true:true input:insertText:a:false:true keyup:a:KeyA:65:0:true:true:truetrue",
                  TakeLog());
        EXPECT_EQ("a", std::string(browser::forms::ControlValue(ById("field")).View().Data(), 1));

        // A deletion's input event has no data.
        Controller().KeyDown(Key("Backspace"));
        EXPECT_EQ("keydown:Backspace::8:0:true:true:truetrue beforeinput:deleteContentBackward:null:true:true "
                  "input:deleteContentBackward:null:false:true",
                  TakeLog());
        EXPECT_TRUE(browser::forms::ControlValue(ById("field")).View().IsEmpty());

        // Enter's keypress carries 13.
        Controller().KeyDown(Key("Enter"));
        EXPECT_EQ("keydown:Enter::13:0:true:true:truetrue keypress:Enter::13:13:true:true:truetrue", TakeLog());
    }

    TEST_F(InputEventTest, LegacyKeyCodes)
    {
        const struct
        {
            const char* key;
            uint32_t code;
        } cases[] = {
            {"a", 65}, {"Z", 90}, {"7", 55}, {" ", 32}, {";", 186}, {"`", 192}, {"[", 219}, {"'", 222},
            {"F5", 116}, {"ArrowLeft", 37}, {"Escape", 27}, {"\xC3\xA9", 0}, {"!", 0}, {"Unidentified", 0}, {"", 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.code, browser::scripting::ScriptEngine::LegacyKeyCode(c.key)) << c.key;
    }

    // A cancelled keydown drops the character it would type; a cancelled beforeinput drops the edit.
    TEST_F(InputEventTest, CancelledKeysAndInputStopTheirDefaultActions)
    {
        Run(R"(
            var field = document.getElementById('field');
            field.addEventListener('keydown', e => { if (e.key == 'x') e.preventDefault(); });
            field.addEventListener('beforeinput', e => { if (e.data == 'y') e.preventDefault(); });
            field.addEventListener('input', e => log.push('input:' + e.data));)");
        Controller().Focus(page.Get(), ById("field"), true, false);
        const browser::InputEventRecord cancelled = Controller().KeyDown(Key("x"));
        EXPECT_TRUE(cancelled.consumed);
        Controller().InsertText("x");
        Controller().KeyDown(Key("y"));
        Controller().InsertText("y");
        Controller().KeyDown(Key("z"));
        Controller().InsertText("z");
        EXPECT_EQ("input:z", TakeLog());
        const core::String value = browser::forms::ControlValue(ById("field"));
        EXPECT_EQ("z", std::string(value.View().Data(), value.View().Length()));
    }

    // A click: pointer and compatibility mouse events with their fields, then click, where the
    // content attribute handler runs with the element as this and the event as "event".
    TEST_F(InputEventTest, AClickFiresPointerMouseAndClickEventsAndTheHandlerAttribute)
    {
        Run(R"(
            var a = document.getElementById('a');
            for (var t of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
                a.addEventListener(t, e => log.push(e.type + ':' + e.constructor.name + ':' + e.clientX + ',' +
                                                    e.clientY + ':' + e.button + ':' + e.detail + ':' +
                                                    (e.pointerType === undefined ? '-' : e.pointerType) + ':' + e.isTrusted));)");
        Click(10, 20);
        EXPECT_EQ("pointerdown:PointerEvent:10,20:0:0:mouse:true mousedown:MouseEvent:10,20:0:1:-:true "
                  "pointerup:PointerEvent:10,20:0:0:mouse:true mouseup:MouseEvent:10,20:0:1:-:true "
                  "attr:click:a click:PointerEvent:10,20:0:1:mouse:true",
                  TakeLog());
        // The attribute's handler was installed with the element's wrapper, ahead of the listeners
        // added afterwards, and runs first.
        EXPECT_EQ("function", Text("typeof a.onclick"));
    }

    // The check box toggles before click listeners run; a listener's preventDefault restores it and
    // skips the input and change that activation would fire.
    TEST_F(InputEventTest, ACancelledClickUndoesTheCheckBoxToggle)
    {
        Run(R"(
            var box = document.getElementById('box');
            var cancel = true;
            box.addEventListener('click', e => { log.push('click'); if (cancel) e.preventDefault(); });
            box.addEventListener('input', e => log.push('input'));
            box.addEventListener('change', e => log.push('change'));)");
        Click(10, 150);
        EXPECT_EQ("click", TakeLog());
        EXPECT_FALSE(browser::forms::IsChecked(ById("box")));
        Run("cancel = false");
        Click(10, 150);
        EXPECT_EQ("click input change", TakeLog());
        EXPECT_TRUE(browser::forms::IsChecked(ById("box")));
        // Script's own click dispatch runs the same activation steps.
        Run("cancel = true; box.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}))");
        EXPECT_EQ("click", TakeLog());
        EXPECT_TRUE(browser::forms::IsChecked(ById("box")));
        Run("cancel = false; box.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}))");
        EXPECT_EQ("click input change", TakeLog());
        EXPECT_FALSE(browser::forms::IsChecked(ById("box")));
    }

    // Script's click on a label clicks its control once, with a synthetic click (not trusted,
    // pointer id -1) that toggles the check box; a click on the control itself is not forwarded.
    TEST_F(InputEventTest, AClickOnALabelClicksItsControlOnce)
    {
        Run(R"(
            var box = document.getElementById('box');
            box.addEventListener('click', e => log.push('box:' + e.isTrusted + ':' + e.pointerId + ':' + e.composed));
            document.getElementById('lab').dispatchEvent(new MouseEvent('click', {bubbles: true}));)");
        EXPECT_EQ("box:false:-1:true", TakeLog());
        EXPECT_TRUE(browser::forms::IsChecked(ById("box")));
        Run("box.dispatchEvent(new MouseEvent('click', {bubbles: true}))");
        EXPECT_EQ("box:false:undefined:false", TakeLog());
        EXPECT_FALSE(browser::forms::IsChecked(ById("box")));
    }

    // A click on interactive content inside a label, or on something inside such content,
    // stays there; a click on the label's plain content goes on to its control.
    TEST_F(InputEventTest, InteractiveContentInsideALabelKeepsItsClick)
    {
        EXPECT_EQ(Text(R"(
            var l = document.createElement('label'), c = document.createElement('input');
            c.type = 'checkbox';
            var inside = ['select', 'details', 'textarea', 'iframe', 'span'].map(n => document.createElement(n));
            l.append(c, ...inside);
            document.body.append(l);
            inside[1].append(document.createElement('b'));
            var video = document.createElement('video'), hidden = document.createElement('input');
            video.controls = true; hidden.type = 'hidden';
            l.append(video, hidden);
            [inside[0], inside[1].firstChild, inside[2], inside[3], video, hidden, inside[4]]
                .map(t => { c.checked = false; t.click(); return c.checked; }).join())"),
                  "false,false,false,false,false,true,true");
    }

    // A click finds its activation target above the node it was dispatched at only when it
    // bubbles: a non-bubbling click at a button's child submits nothing, one at the button does.
    TEST_F(InputEventTest, OnlyABubblingClickActivatesAnAncestor)
    {
        EXPECT_EQ(Text(R"(
            var f = document.createElement('form'), b = document.createElement('button'), s = document.createElement('span');
            b.append(s); f.append(b); document.body.append(f);
            var submits = 0;
            f.addEventListener('submit', e => { e.preventDefault(); ++submits; });
            var out = [];
            s.dispatchEvent(new MouseEvent('click', {bubbles: false})); out.push(submits);
            s.dispatchEvent(new MouseEvent('click', {bubbles: true})); out.push(submits);
            b.dispatchEvent(new MouseEvent('click', {bubbles: false})); out.push(submits);
            out.join())"), "0,1,2");
    }

    // Moving the focus: blur and focusout at the old element, then focus and focusin at the new
    // one, each naming the other as related target.
    TEST_F(InputEventTest, FocusMovesWithBlurFocusoutFocusFocusinInOrder)
    {
        Run(R"(
            function name(n) { return n ? n.getAttribute('id') : 'null'; }
            for (var t of ['focus', 'blur', 'focusin', 'focusout'])
                document.addEventListener(t, e => log.push(e.type + '@' + name(e.target) + '>' + name(e.relatedTarget) +
                                                            ':' + e.bubbles + ':' + (e instanceof FocusEvent)), true);)");
        Controller().Focus(page.Get(), ById("field"), true, false);
        EXPECT_EQ("focus@field>null:false:true focusin@field>null:true:true", TakeLog());
        Click(10, 125);
        EXPECT_EQ("blur@field>other:false:true focusout@field>other:true:true focus@other>field:false:true "
                  "focusin@other>field:true:true",
                  TakeLog());
        // Tab moves it on the same way.
        Controller().KeyDown(Key("Tab"));
        EXPECT_EQ("blur@other>box:false:true focusout@other>box:true:true focus@box>other:false:true "
                  "focusin@box>other:true:true",
                  TakeLog());
    }

    // When the focus has moved on by the time the new element's turn comes (a blur listener took
    // it elsewhere), the element the user chose hears no focus.
    TEST_F(InputEventTest, FocusThatMovedOnDuringBlurIsNotAnnounced)
    {
        Run(R"(
            for (var t of ['focus', 'blur', 'focusin', 'focusout'])
                document.addEventListener(t, e => log.push(e.type + '@' + e.target.getAttribute('id')), true);)");
        page->document->SetFocusedElement(ById("other"));
        engine.DispatchFocusEvent(*page, ById("field"), ById("other"));
        EXPECT_EQ("blur@field focusout@field focus@other focusin@other", TakeLog());
        page->document->SetFocusedElement(ById("box"));
        engine.DispatchFocusEvent(*page, ById("field"), ById("other"));
        EXPECT_EQ("blur@field focusout@field", TakeLog());
    }

    // Submitting through the button: the form's onsubmit attribute sees the submitter, and its
    // false result cancels the submission; once it allows it, the form navigates.
    TEST_F(InputEventTest, AnOnsubmitAttributeReturningFalseCancelsTheSubmission)
    {
        const browser::InputEventRecord blocked = Click(10, 205);
        EXPECT_EQ("submit:send", TakeLog());
        EXPECT_TRUE(blocked.activation.url.View().IsEmpty());
        Run("allow = true");
        const browser::InputEventRecord sent = Click(10, 205);
        EXPECT_EQ("submit:send", TakeLog());
        EXPECT_NE(nullptr, core::StringView(sent.activation.url.View()).Data());
        // Inside a control's handler names resolve through the element, its form owner and the
        // document, nearest first.
        Run("document.docMark = 'doc'; document.getElementById('form').mark = 'form';"
            "document.getElementById('form').own = 'not this'; document.getElementById('q').own = 'own'");
        Click(10, 175);
        EXPECT_EQ("scope:form:own:doc", TakeLog());
    }

    // A link's onclick returning false cancels the click and with it the navigation.
    TEST_F(InputEventTest, ALinkHandlerReturningFalseKeepsThePage)
    {
        engine.HandlerAttributeChanged(ById("link"), "onclick", nullptr);
        ById("link")->SetAttribute("onclick", "log.push('link'); return false");
        const core::String text("log.push('link'); return false");
        engine.HandlerAttributeChanged(ById("link"), "onclick", &text);
        const browser::InputEventRecord record = Click(10, 240);
        EXPECT_EQ("link", TakeLog());
        EXPECT_TRUE(record.activation.clickCancelled);
        EXPECT_TRUE(record.activation.url.View().IsEmpty());
        // Removing the attribute removes the handler: the click goes through.
        ById("link")->RemoveAttribute("onclick");
        engine.HandlerAttributeChanged(ById("link"), "onclick", nullptr);
        const browser::InputEventRecord followed = Click(10, 240);
        EXPECT_EQ("", TakeLog());
        EXPECT_FALSE(followed.activation.clickCancelled);
        // Script's setAttribute and removeAttribute do the same.
        Run("document.getElementById('link').setAttribute('onclick', \"log.push('set'); return false\")");
        EXPECT_TRUE(Click(10, 240).activation.clickCancelled);
        EXPECT_EQ("set", TakeLog());
        Run("document.getElementById('link').removeAttribute('onclick')");
        EXPECT_FALSE(Click(10, 240).activation.clickCancelled);
        EXPECT_EQ("", TakeLog());
    }

    // Handlers keep the place where they were first set among the target's listeners; setting one
    // to null and back puts it last. Any object is stored, but only a function is called.
    TEST_F(InputEventTest, HandlersKeepTheirPlaceAmongListeners)
    {
        EXPECT_EQ("handler2 listener | listener handler3 | stored:true:", Text(R"(
            var b = document.getElementById('b');
            b.onclick = () => log.push('first');
            b.addEventListener('click', () => log.push('listener'));
            b.onclick = () => log.push('handler2');
            b.dispatchEvent(new MouseEvent('click'));
            var one = log.join(' ');
            log = [];
            b.onclick = null;
            b.onclick = () => log.push('handler3');
            b.dispatchEvent(new MouseEvent('click'));
            var two = log.join(' ');
            log = [];
            var o = {handleEvent() { log.push('never'); }};
            b.removeEventListener('click', b.onclick);
            b.onclick = o;
            var stored = b.onclick === o;
            log = [];
            b.onclick = o;
            b.dispatchEvent(new MouseEvent('click'));
            one + ' | ' + two + ' | stored:' + stored + ':' + log.filter(x => x == 'never').join())"));
        // A non-object removes the handler; a target without one reads null.
        EXPECT_EQ("null null", Text("b.onclick = 'text'; var x = String(b.onclick); b.onclick = undefined; x + ' ' + b.onclick"));
    }

    // The body's window-reflecting handlers are the window's: an onload attribute set on the body
    // reads back through window.onload, onclick stays the body's, and onerror on the body gets the
    // five error arguments where any other element's onerror gets the event alone.
    TEST_F(InputEventTest, BodyHandlersReflectTheWindow)
    {
        Load("<!DOCTYPE html><body onload=\"log.push('load')\" onclick=\"log.push('body click')\""
             " onerror=\"log.push([event, source, lineno, colno, error].join('|')); return true\">"
             "<div id=d onerror=\"log.push(typeof event + ':' + typeof source)\"></div>",
             "https://example.test/");
        EXPECT_EQ("function function null", Text("typeof window.onload + ' ' + typeof document.body.onclick + ' ' + window.onclick"));
        EXPECT_EQ("true", Text("window.onload === document.body.onload"));
        Run("window.dispatchEvent(new Event('load')); document.body.dispatchEvent(new MouseEvent('click'))");
        EXPECT_EQ("load body click", TakeLog());
        Run("document.getElementById('d').dispatchEvent(new Event('error'))");
        EXPECT_EQ("object:undefined", TakeLog());
        // An uncaught error: the handler's true result cancels the error event, so nothing is logged.
        const size_t errorsBefore = Errors().size();
        Run("setTimeout(() => { throw new Error('boom') })");
        engine.RunDueTasks();
        const std::string logged = TakeLog();
        EXPECT_EQ(0u, logged.find("Uncaught Error: boom")) << logged;
        EXPECT_NE(std::string::npos, logged.find("|Error: boom")) << logged;
        EXPECT_EQ(errorsBefore, Errors().size());
        // Setting the body's onload through script sets the window's.
        EXPECT_EQ("true", Text("var f = () => 1; document.body.onload = f; window.onload === f"));
    }

    // A "beforeunload" handler's string cancels the event and becomes its return value when none
    // was set; a listener's string result counts for nothing.
    TEST_F(InputEventTest, ABeforeunloadHandlerStringCancels)
    {
        javascript::Object* global = window->GlobalObject();
        const struct
        {
            const char* setUp;
            bool canceled;
            const char* returnValue;
        } cases[] = {
            {"window.onbeforeunload = () => 'stay'", true, "stay"},
            {"window.onbeforeunload = () => undefined", false, ""},
            {"window.onbeforeunload = null; addEventListener('beforeunload', () => 'ignored')", false, ""},
        };
        for (const auto& c : cases)
        {
            Run(c.setUp);
            const javascript::Value event = engine.MakeEventObject(*window, browser::scripting::EventKind::BeforeUnloadEvent,
                                                                   "beforeunload", false, true);
            browser::scripting::EventObject* object = browser::scripting::AsEventObject(event);
            EXPECT_EQ(!c.canceled, engine.DispatchEvent(global, object)) << c.setUp;
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), object->record.returnValue);
            EXPECT_EQ(c.returnValue, std::string(text.Data(), text.Length())) << c.setUp;
        }
    }

    // Handler text compiles when first needed: a syntax error is reported at the first dispatch,
    // not when the attribute is set, and the handler then reads as null.
    TEST_F(InputEventTest, HandlerTextCompilesOnFirstUse)
    {
        const core::String bad("log.push(");
        ById("b")->SetAttribute("onclick", bad.View());
        engine.HandlerAttributeChanged(ById("b"), "onclick", &bad);
        const size_t before = Errors().size();
        EXPECT_EQ(before, Errors().size());
        Run("document.getElementById('b').dispatchEvent(new MouseEvent('click'))");
        ASSERT_EQ(before + 1, Errors().size());
        EXPECT_EQ(0u, Errors().back().find("Uncaught SyntaxError")) << Errors().back();
        EXPECT_EQ("null", Text("document.getElementById('b').onclick"));
        Run("document.getElementById('b').dispatchEvent(new MouseEvent('click'))");
        EXPECT_EQ(before + 1, Errors().size());
        // The legacy animation handler listens for its old event type.
        const core::String legacy("log.push(event.type)");
        ById("b")->SetAttribute("onwebkitanimationend", legacy.View());
        engine.HandlerAttributeChanged(ById("b"), "onwebkitanimationend", &legacy);
        Run("var bb = document.getElementById('b'); bb.dispatchEvent(new Event('webkitAnimationEnd'));"
            "bb.dispatchEvent(new Event('webkitanimationend'))");
        EXPECT_EQ("webkitAnimationEnd", TakeLog());
    }

    TEST_F(InputEventTest, ContentAttributeLookup)
    {
        browser::dom::Element div("div", browser::dom::HTMLNamespace);
        browser::dom::Element body("body", browser::dom::HTMLNamespace);
        browser::dom::Element math("math", browser::dom::MathMLNamespace);
        browser::dom::Element svg("rect", browser::dom::SVGNamespace);
        const struct
        {
            const browser::dom::Element* element;
            const char* name;
            bool handler;
        } cases[] = {
            {&div, "onclick", true},   {&div, "onafterprint", false}, {&body, "onafterprint", true},
            {&div, "on", false},       {&math, "onclick", false},      {&div, "onClick", false},
            {&svg, "onclick", true},   {&body, "onunload", true},      {&div, "onfullscreenchange", false},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.handler, browser::scripting::HandlerNameForAttribute(c.element, c.name) != nullptr) << c.name;
        // One constant per name: the window table's onmessage and the global onclick are found again.
        EXPECT_EQ(browser::scripting::HandlerNameForAttribute(&div, "onclick"),
                  browser::scripting::CanonicalHandlerName("onclick"));
        EXPECT_EQ("webkitAnimationEnd", std::string(browser::scripting::HandlerEventType(
                                            browser::scripting::CanonicalHandlerName("onwebkitanimationend")).Data(),
                                        18));
    }

    // Pointer records as the engine turns them into events: bubbling and cancelling by type, the
    // pointer kind, the coalesced copy of a move and the wheel's deltas.
    TEST_F(InputEventTest, PointerRecordsBecomeEventsByTheirTypeRules)
    {
        Run(R"(
            var b = document.getElementById('b');
            function rec(e) {
                var c = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
                log.push(e.type + ':' + e.constructor.name + ':' + e.bubbles + e.cancelable + ':' +
                         (e.pointerType === undefined ? '-' : e.pointerType) + ':' + c.length +
                         (c.length ? ':' + c[0].clientX + c[0].bubbles + c[0].cancelable + (c[0].target === b) : '') +
                         (e.deltaY !== undefined ? ':' + e.deltaX + ',' + e.deltaY + ',' + e.deltaMode : ''));
            }
            for (var t of ['pointerenter', 'mouseleave', 'pointerdown', 'pointercancel', 'pointermove', 'click', 'wheel'])
                b.addEventListener(t, rec);)");
        const struct
        {
            const char* type;
            bool pointer;
            uint8_t kind;
            const char* expected;
        } cases[] = {
            {"pointerenter", true, 1, "pointerenter:PointerEvent:falsefalse:mouse:0"},
            {"mouseleave", false, 0, "mouseleave:MouseEvent:falsefalse:-"},
            {"pointerdown", true, 2, "pointerdown:PointerEvent:truetrue:pen:0"},
            {"pointercancel", true, 9, "pointercancel:PointerEvent:truefalse::0"},
            {"pointermove", true, 3, "pointermove:PointerEvent:truetrue:touch:1:7falsefalsetrue"},
            {"click", false, 0, "click:MouseEvent:truetrue:-"},
        };
        for (const auto& c : cases)
        {
            browser::MouseEventData data;
            data.type = core::String(core::StringView(c.type));
            data.isPointerEvent = c.pointer;
            data.pointerType = c.kind;
            data.clientPosition = {7, 45};
            EXPECT_TRUE(engine.DispatchPointerEvent(*page, ById("b"), data));
            const std::string expected = std::string(c.expected) + (c.pointer ? "" : ":0");
            EXPECT_EQ(expected, TakeLog()) << c.type;
        }
        browser::MouseEventData wheel;
        wheel.type = core::String("wheel");
        EXPECT_TRUE(engine.DispatchPointerEventWithResult(*page, ById("b"), wheel, 3, -120));
        EXPECT_EQ("wheel:WheelEvent:truetrue:-:0:3,-120,0", TakeLog());
        Run("b.addEventListener('wheel', e => e.preventDefault())");
        EXPECT_FALSE(engine.DispatchPointerEventWithResult(*page, ById("b"), wheel, 0, 40));
    }

    // pointerrawupdate reaches only secure pages' listeners.
    // A click on an SVG shape targets the shape; one beside it, the svg element.
    TEST_F(InputEventTest, ClicksReachSVGShapes)
    {
        Load("<!DOCTYPE html><body style='margin:0'><svg id=sv style='position:absolute;left:100px;top:100px'"
             " width=200 height=200><circle id=dot cx=50 cy=50 r=20 /><rect id=box x=100 y=100 width=40 height=20 />"
             "</svg></body>",
             "https://example.test/");
        Run("document.addEventListener('click', e => log.push(e.target.id + ':' + e.clientX + ',' + e.clientY));");
        Click(150, 150);
        Click(220, 210);
        Click(135, 135);
        EXPECT_EQ(TakeLog(), "dot:150,150 box:220,210 sv:135,135");
    }

    TEST_F(InputEventTest, RawUpdatesNeedASecureContext)
    {
        Run("document.addEventListener('pointerrawupdate', e => log.push(e.type + ':' + e.cancelable))");
        browser::MouseEventData data;
        data.type = core::String("pointerrawupdate");
        data.isPointerEvent = true;
        EXPECT_TRUE(engine.HasEventListeners(*page, "pointerrawupdate"));
        engine.DispatchPointerEvent(*page, ById("b"), data);
        EXPECT_EQ("pointerrawupdate:false", TakeLog());

        page.Reset();
        Load("<!DOCTYPE html><div id=b>B</div>", "http://example.test/");
        Run("document.addEventListener('pointerrawupdate', e => log.push(e.type))");
        EXPECT_FALSE(engine.HasEventListeners(*page, "pointerrawupdate"));
        engine.DispatchPointerEvent(*page, ById("b"), data);
        EXPECT_EQ("", TakeLog());
    }

    // Plain events and submissions straight from the page's form code.
    TEST_F(InputEventTest, SubmitAndPlainEventsReportCancellation)
    {
        Run(R"(
            var form = document.getElementById('form');
            form.onsubmit = null;
            form.addEventListener('submit', e => { log.push('submitter:' + e.submitter); e.preventDefault(); });
            form.addEventListener('reset', e => log.push('reset:' + e.constructor.name + e.cancelable));)");
        EXPECT_FALSE(engine.DispatchSubmit(*page, ById("form"), nullptr));
        EXPECT_EQ("submitter:null", TakeLog());
        EXPECT_TRUE(engine.DispatchPlainEvent(*page, ById("form"), "reset", true, true));
        EXPECT_EQ("reset:Eventtrue", TakeLog());
    }
    }
}
