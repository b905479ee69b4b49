// Focus and reveals as a person meets them. focus() brings its element into view, to the middle of
// each view around it where none of it showed, whatever the script runs in (a click, a key, a
// timer, the load), unless its options ask preventScroll; one that shows in part stays where it
// is, and one in a fixed box scrolls no viewport. In a frame the frame scrolls, and the pages around
// it of its origin (of another origin only while the user's activation is fresh), and the keys
// follow the focus into the frame. A fragment's target stays in view as the layout above it
// changes and takes the focus and the next Tab; a form's check brings its first invalid field into
// view; a focused element that can no longer take the focus loses it. Pages are driven by the real
// input controller and the page's own script engine, in the default 800 x 600 view.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/PrimitiveString.h"

#include <gtest/gtest.h>

#include <string>

namespace focus_reveal_tests
{
namespace
{
    using browser::Page;

    constexpr const char* kStyle = "<!DOCTYPE html><style>body{margin:0} button,input{display:block;margin:0;"
                                   "border:0;padding:0;width:200px;height:20px}</style>";
    // Rows: the button "go" 0-20, "edge" 590-610 across the view's bottom, the field "far" 3020-3040.
    constexpr const char* kFields = "<button id=go>go</button><div style='height:570px'></div>"
                                    "<button id=edge>edge</button><div style='height:2410px'></div>"
                                    "<input id=far><div style='height:3000px'></div>";
    // Where the view stands with the far field in its middle.
    constexpr float kFarCentred = 3020 + (20 - 600) / 2;

    std::string ToText(browser::scripting::ScriptEngine& engine, const javascript::Completion& completion)
    {
        const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
        return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
    }

    class FocusRevealTest : public ::testing::Test
    {
    protected:
        void SetUp() override { engine.turnBudgetOn = false; }
        void TearDown() override { page.Reset(); }

        void Load(const std::string& html, const char* address = "https://a.test/page.html")
        {
            page = core::MakePtr<Page>();
            page->SetURL(address);
            page->SetScriptRunner(&engine);
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            page->Update();
            page->Paint();
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            Run("var go = document.getElementById('go'), edge = document.getElementById('edge'),"
                "    far = document.getElementById('far');");
        }

        // The id of the document's active element, empty for the body.
        std::string ActiveId() { return Run("document.activeElement === document.body ? '' : document.activeElement.id"); }

        std::string Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            return ToText(engine, completion);
        }

        void Click(float y)
        {
            browser::PointerInput mouse;
            mouse.position = {5, y};
            mouse.scrollOffset = {page->scrollX, page->scrollY};
            page->PointerDown(mouse, 1);
            page->PointerUp(mouse);
        }

        void Key(const char* key, bool shift = false)
        {
            browser::KeyInput input;
            input.type = core::String("keydown");
            input.key = core::String(key);
            input.modifiers[1] = shift ? 1 : 0;
            page->KeyDown(input);
        }

        // The document of the first iframe of the page (or of the frame given) at the address, laid
        // out in its box.
        Page& LoadFrame(const char* address, const std::string& html, Page* in = nullptr)
        {
            Page& parent = in != nullptr ? *in : *page;
            browser::dom::Element* owner = parent.document->DescendantElementsNamed("iframe")[0];
            Page& frame = parent.AddChildFrame(owner);
            frame.SetURL(address);
            frame.LoadHTML(html.c_str());
            page->Update();
            parent.Update();
            frame.Update();
            return frame;
        }

        std::string RunIn(Page& frame, const char* source)
        {
            browser::scripting::ScriptEngine::Window* in = engine.FindWindowOfPage(&frame);
            if (in == nullptr)
                return "no window";
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *in, core::StringView(source), core::StringView("test"));
            return ToText(engine, completion);
        }

        browser::scripting::ScriptEngine engine;
        core::Ptr<Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    // A script that focuses the far field moves the view to it in every context a page runs one in;
    // preventScroll keeps the view. (The click's, the timer's and the load's focus left the view at 0.)
    TEST_F(FocusRevealTest, FocusBringsItsElementIntoViewWhateverTheScriptRunsIn)
    {
        enum Action
        {
            ClickGo,
            ClickEdge,
            PressX,
            PressEnterOnGo,
            RunTimers,
            Nothing,
        };
        struct Case
        {
            const char* what;
            const char* script;
            Action action;
            float scrollY;
        };
        const Case cases[] = {
            {"a click handler", "go.onclick = () => far.focus()", ClickGo, kFarCentred},
            {"a click handler asking preventScroll", "go.onclick = () => far.focus({preventScroll: true})", ClickGo, 0},
            {"a click handler saying preventScroll false", "go.onclick = () => far.focus({preventScroll: false})",
             ClickGo, kFarCentred},
            {"a keydown handler", "document.onkeydown = () => far.focus()", PressX, kFarCentred},
            {"a click handler run by Enter", "go.focus(); go.onclick = () => far.focus()", PressEnterOnGo, kFarCentred},
            {"a timer", "setTimeout(() => far.focus(), 0)", RunTimers, kFarCentred},
            {"a timer with a preventScroll that is truthy", "setTimeout(() => far.focus({preventScroll: 'yes'}), 0)",
             RunTimers, 0},
            {"the load", nullptr, Nothing, kFarCentred},
            // The clicked button shows in part: neither its click nor its own focus() moves the view.
            {"a click handler focusing the clicked button", "edge.onclick = function () { this.focus(); }", ClickEdge,
             0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::string html = std::string(kStyle) + kFields;
            if (c.script == nullptr)
                html += "<script>document.getElementById('far').focus()</script>";
            ASSERT_NO_FATAL_FAILURE(Load(html));
            if (c.script != nullptr)
                Run(c.script);
            switch (c.action)
            {
            case ClickGo:
                Click(10);
                break;
            case ClickEdge:
                Click(595);
                break;
            case PressX:
                Key("x");
                break;
            case PressEnterOnGo:
                Key("Enter");
                break;
            case RunTimers:
                engine.RunDueTasks();
                break;
            case Nothing:
                break;
            }
            EXPECT_EQ(c.action == ClickEdge ? "edge" : "far", Run("document.activeElement.id"));
            EXPECT_EQ(c.scrollY, page->scrollY);
        }
    }

    // What focus() moves beyond the view: an element that shows in part and one pinned in a fixed
    // box stay; a field in a scroll box comes to the box's middle and then the view's; an element
    // that takes no focus, or has no box, or that a focus listener took the focus or the page from,
    // moves nothing; the focused element itself, scrolled away, comes back.
    TEST_F(FocusRevealTest, WhatFocusScrollsAndWhatItLeaves)
    {
        struct Case
        {
            const char* what;
            const char* html;
            float scrollBefore;
            const char* script;
            const char* focused;
            float scrollY;
            // The scroll box's position after, when the page has one.
            float box;
        };
        const Case cases[] = {
            {"a field showing in part at the view's bottom", kFields, 0, "edge.focus()", "edge", 0, -1},
            {"a field in a fixed box",
             "<div style='height:4000px'></div><div style='position:fixed;bottom:0'><input id=pinned></div>", 1000,
             "document.getElementById('pinned').focus()", "pinned", 1000, -1},
            // The field at 1000 of the box's content comes to its middle (1000 - 40); the box is then
            // drawn at 2000 + 40 on the page.
            {"a field in a scroll box",
             "<div style='height:2000px'></div><div id=box style='height:100px;overflow:auto'>"
             "<div style='height:1000px'></div><input id=deep><div style='height:1000px'></div></div>"
             "<div style='height:2000px'></div>",
             0, "document.getElementById('deep').focus()", "deep", 2040 + (20 - 600) / 2, 960},
            {"a div without tabindex", "<div style='height:3000px'></div><div id=plain>plain</div>", 0,
             "document.getElementById('plain').focus()", "", 0, -1},
            {"a field without a box", "<div style='height:3000px'></div><input id=gone style='display:none'>", 0,
             "document.getElementById('gone').focus()", "", 0, -1},
            {"a field whose focus listener moves the focus to one in view", kFields, 0,
             "far.onfocus = () => go.focus(); far.focus()", "go", 0, -1},
            {"a field whose focus listener takes it out of the page", kFields, 0,
             "far.onfocus = () => far.remove(); far.focus()", "", 0, -1},
            {"the focused field, scrolled away", kFields, 0, "far.focus({preventScroll: true}); far.focus()", "far",
             kFarCentred, -1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + "<body>" + c.html));
            page->ScrollTo({0, c.scrollBefore});
            ASSERT_EQ(c.scrollBefore, page->scrollY);
            EXPECT_EQ("ok", Run((std::string(c.script) + "; 'ok'").c_str()));
            EXPECT_EQ(c.focused, ActiveId());
            EXPECT_EQ(c.scrollY, page->scrollY);
            if (c.box >= 0)
            {
                EXPECT_EQ(c.box, page->document->GetElementById("box")->ScrollY());
            }
        }
    }

    // The options are read before anything moves: a value that is not an object throws, null and
    // undefined are none, and the preventScroll member is read once.
    TEST_F(FocusRevealTest, FocusReadsItsOptionsFirst)
    {
        ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + kFields));
        EXPECT_EQ("threw TypeError: Failed to execute 'focus' on 'HTMLElement': The provided value is not of type "
                  "'FocusOptions'.",
                  Run("far.focus(5)"));
        EXPECT_EQ("true,0", Run("[document.activeElement === document.body, scrollY].join()"));
        EXPECT_EQ("1,far,0", Run("var reads = 0;"
                                 "far.focus({ get preventScroll() { ++reads; return true; } });"
                                 "[reads, document.activeElement.id, scrollY].join()"));
        Run("far.blur(); far.focus(null)");
        EXPECT_EQ(kFarCentred, page->scrollY);
        page->ScrollTo({0, 0});
        Run("far.focus(undefined)");
        EXPECT_EQ(kFarCentred, page->scrollY);
    }

    // A field at 1000 of a 150-row frame that stands at 2000 on the top page: the frame centres it
    // (1000 - 65) and the top page the frame's rows 65 to 85. A frame of another origin scrolls
    // only itself unless the user has just clicked in it (a click elsewhere in the page is not
    // enough); a frame in a fixed box scrolls no top page.
    TEST_F(FocusRevealTest, FocusInAFrameScrollsTheFrameAndThePagesAroundIt)
    {
        enum class Activation
        {
            None,
            InTop,
            InFrame,
        };
        constexpr const char* kInFlow = "<body style='margin:0'><div style='height:2000px'></div>"
                                        "<iframe style='display:block;border:0;width:300px;height:150px'></iframe>"
                                        "<div style='height:2000px'></div>";
        struct Case
        {
            const char* what;
            const char* top;
            const char* frameAddress;
            // The user's click: none, in the top page only, or in the frame itself.
            Activation activated;
            float topAfter;
        };
        const Case cases[] = {
            {"a frame of the page's origin", kInFlow, "https://a.test/frame.html", Activation::None, 2065 + (20 - 600) / 2},
            {"a frame of another origin", kInFlow, "https://b.test/frame.html", Activation::None, 0},
            {"a frame of another origin just after a click in the top page", kInFlow, "https://b.test/frame.html",
             Activation::InTop, 0},
            {"a frame of another origin just after a click in it", kInFlow, "https://b.test/frame.html",
             Activation::InFrame, 2065 + (20 - 600) / 2},
            {"a frame in a fixed box",
             "<body style='margin:0'><div style='height:4000px'></div><div style='position:fixed;top:40px'>"
             "<iframe style='display:block;border:0;width:300px;height:150px'></iframe></div>",
             "https://a.test/frame.html", Activation::None, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(Load(c.top));
            Page& frame = LoadFrame(c.frameAddress, std::string(kStyle) + "<div style='height:1000px'></div>"
                                                                          "<input id=field><div style='height:1000px'></div>");
            ASSERT_EQ(150, frame.viewportHeight);
            if (c.activated != Activation::None)
                page->RecordUserActivation();
            if (c.activated == Activation::InFrame)
                frame.NoteActivationInFrame();
            else if (c.activated == Activation::InTop)
                page->NoteActivationInFrame();
            EXPECT_EQ("ok", RunIn(frame, "document.getElementById('field').focus(); 'ok'"));
            EXPECT_EQ(1000 + (20 - 150) / 2, frame.scrollY);
            EXPECT_EQ(c.topAfter, page->scrollY);
        }
    }

    // A followed section stays in view while the page settles: the view keeps the fragment's target
    // at its top as the layout above it changes (a box a script inserts, a sheet applied late, a
    // target hidden for a while), and in a frame too. A script's or the user's scroll, a fragment
    // that indicates nothing and the top end the following; another fragment is followed instead.
    // (The view stayed at 3000 while the target moved away.)
    TEST_F(FocusRevealTest, TheViewFollowsAFragmentsTargetUntilTheViewIsScrolled)
    {
        constexpr const char* kSection = "<body style='margin:0'><div id=above style='height:3000px'></div>"
                                         "<h2 id=t style='margin:0;height:20px'>t</h2><div style='height:3000px'></div>"
                                         "<h2 id=u style='margin:0;height:20px'>u</h2><div style='height:3000px'></div>";
        constexpr const char* kInsert = "document.body.prepend(Object.assign(document.createElement('div'),"
                                        "{style: 'height:500px'}))";
        struct Case
        {
            const char* what;
            // Run first, then the change above the target in a later task.
            const char* before;
            const char* change;
            float scrollY;
        };
        const Case cases[] = {
            {"a box inserted above", "", kInsert, 3500},
            {"a sheet applied late", "",
             "document.head.append(Object.assign(document.createElement('style'), {textContent: '#above{height:3400px !important}'}))",
             3400},
            {"the block above shrinking", "", "document.getElementById('above').style.height = '1000px'", 1000},
            {"a change below the target", "", "document.body.append(Object.assign(document.createElement('div'),"
                                             "{style: 'height:500px'}))",
             3000},
            {"the target hidden while a box comes above, then shown",
             "document.getElementById('t').style.display = 'none';" "document.body.prepend(Object.assign("
             "document.createElement('div'), {style: 'height:500px'}))",
             "document.getElementById('t').style.display = ''", 3500},
            {"a script's scrollTo", "scrollTo(0, 100)", kInsert, 100},
            {"a script's scrollBy", "scrollBy(0, 10)", kInsert, 3010},
            {"a script setting the scrolling element's scrollTop", "document.scrollingElement.scrollTop = 200", kInsert,
             200},
            {"a fragment that indicates nothing", "location.hash = 'nowhere'", kInsert, 3000},
            {"the top", "location.hash = 'top'", kInsert, 0},
            {"another fragment", "location.hash = 'u'", kInsert, 6520},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(Load(kSection, "https://a.test/page.html#t"));
            // The tab's scroll to its address's fragment.
            page->ScrollToURLFragment();
            ASSERT_EQ(3000, page->scrollY);
            Run(c.before);
            engine.RunDueTasks();
            Run(c.change);
            engine.RunDueTasks();
            EXPECT_EQ(c.scrollY, page->scrollY);
        }
    }

    // A fragment navigation moves the focus and the next Tab where it sends the user: a target that
    // takes the focus gets it, any other leaves the focus with nothing, and Tab then goes to the
    // first stop after the target, Shift+Tab to the last before it, whichever way the fragment came
    // (a link, the location, the load, a traversal). A fragment that indicates nothing, or the
    // top, leaves the focus. (The focus stayed on what had it, and Tab went back to the page's top.)
    TEST_F(FocusRevealTest, AFragmentNavigationMovesTheFocusAndTheNextTabToItsTarget)
    {
        constexpr const char* kPage =
            "<body style='margin:0'><a id=skip href='#main'>skip</a> <a id=l1 href='/1'>one</a> <a id=l2 href='/2'>two</a>"
            "<div style='height:1500px'></div><main id=main><h1>Main</h1><a id=m1 href='/m1'>m1</a> "
            "<a id=m2 href='/m2'>m2</a></main><div style='height:1500px'></div>"
            "<div id=focusable tabindex=-1>focusable</div><input id=field><div style='height:1500px'></div>"
            "<script>var log = []; for (const type of ['focus', 'blur'])"
            "  document.addEventListener(type, e => log.push(type + ' ' + e.target.id), true);</script>";
        struct Case
        {
            const char* what;
            // The page's address; the script run after l1 takes the focus.
            const char* address;
            const char* move;
            const char* events;
            const char* active;
            const char* tab;
            const char* shiftTab;
        };
        const Case cases[] = {
            {"a click on a skip link", "https://a.test/page.html", "skip.click()", "blur l1", "", "m1", "l2"},
            {"location.hash to a section", "https://a.test/page.html", "location.hash = 'main'", "blur l1", "", "m1",
             "l2"},
            {"location.href to a field's neighbour", "https://a.test/page.html", "location.href = '#focusable'",
             "blur l1|focus focusable", "focusable", "field", "m2"},
            {"location.replace to the focused field", "https://a.test/page.html",
             "field.focus(); log = []; location.replace('#field')", "", "field", "", "m2"},
            {"a traversal back to a section", "https://a.test/page.html",
             "location.hash = 'main'; location.hash = 'focusable'; l1.focus(); log = []; history.back()", "blur l1", "",
             "m1", "l2"},
            {"a fragment that indicates nothing", "https://a.test/page.html", "location.hash = 'nowhere'", "", "l1",
             "l2", "skip"},
            {"the top", "https://a.test/page.html", "location.hash = 'top'", "", "l1", "l2", "skip"},
            {"the load", "https://a.test/page.html#main", nullptr, "", "", "m1", "l2"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            for (const bool backwards : {false, true})
            {
                ASSERT_NO_FATAL_FAILURE(Load(kPage, c.address));
                Run("var skip = document.getElementById('skip'), l1 = document.getElementById('l1'),"
                    "    field = document.getElementById('field');");
                if (c.move == nullptr)
                    page->ScrollToURLFragment();
                else
                {
                    Run("l1.focus({preventScroll: true}); log = []");
                    Run(c.move);
                }
                engine.RunDueTasks();
                EXPECT_EQ(c.events, Run("log.join('|')"));
                EXPECT_EQ(c.active, ActiveId());
                Key("Tab", backwards);
                const std::string after = Run("document.activeElement.id");
                if (*(backwards ? c.shiftTab : c.tab) != 0)
                {
                    EXPECT_EQ(backwards ? c.shiftTab : c.tab, after) << (backwards ? "Shift+Tab" : "Tab");
                }
            }
        }
    }

    // A form's own check brings its first invalid field into view, as a click on its submit button
    // does, whoever asks for it: reportValidity() of the form or the field, requestSubmit(), a
    // script's click() on the submit button, Enter in a field, a timer. The field comes just into
    // the view ("nearest"), in its scroll box too; checkValidity() and a cancelled "invalid" focus
    // and move nothing. (Only a real click or key revealed it: a script's check left it out of view.)
    TEST_F(FocusRevealTest, AFormsCheckBringsItsFirstInvalidFieldIntoViewWhateverAsksForIt)
    {
        // Rows: the name field 0-20, the submit button 20-40, the required field 3040-3060.
        constexpr const char* kForm =
            "<form id=f action='/next'><input id=name><button id=send>send</button><div style='height:3000px'></div>"
            "<input id=q required><div style='height:3000px'></div></form>"
            "<div style='height:1000px'></div><div id=box style='height:200px;overflow:auto'><form id=g>"
            "<div style='height:1000px'></div><input id=r required><div style='height:1000px'></div></form></div>"
            "<div style='height:1000px'></div><script>var f = document.getElementById('f'),"
            "    g = document.getElementById('g'), q = document.getElementById('q');</script>";
        constexpr float kBottomAligned = 3060 - 600;
        enum Action
        {
            Nothing,
            ClickSend,
            EnterInName,
            RunTimers,
        };
        struct Case
        {
            const char* what;
            float scrollBefore;
            const char* script;
            Action action;
            const char* focused;
            float scrollY;
            // The scroll box's position after, when it moves.
            float box;
        };
        const Case cases[] = {
            {"reportValidity() of the form", 0, "f.reportValidity()", Nothing, "q", kBottomAligned, 0},
            {"reportValidity() of the field", 0, "q.reportValidity()", Nothing, "q", kBottomAligned, 0},
            {"requestSubmit()", 0, "f.requestSubmit()", Nothing, "q", kBottomAligned, 0},
            {"a script's click() on the submit button", 0, "document.getElementById('send').click()", Nothing, "q",
             kBottomAligned, 0},
            {"a timer", 0, "setTimeout(() => f.requestSubmit(), 0)", RunTimers, "q", kBottomAligned, 0},
            {"a click on the submit button", 0, "", ClickSend, "q", kBottomAligned, 0},
            {"Enter in a field", 0, "document.getElementById('name').focus()", EnterInName, "q", kBottomAligned, 0},
            {"reportValidity() from below the field", 5000, "f.reportValidity()", Nothing, "q", 3040, 0},
            {"checkValidity()", 0, "f.checkValidity()", Nothing, "", 0, 0},
            {"a cancelled invalid event", 0, "q.oninvalid = e => e.preventDefault(); f.reportValidity()", Nothing, "",
             0, 0},
            // The field at 1000 of the box comes to its bottom (1020 - 200); the box, at 7060 on the
            // page, shows it at 7240 to 7260.
            {"a field in a scroll box", 0, "g.reportValidity()", Nothing, "r", 7260 - 600, 820},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + "<body>" + kForm));
            page->ScrollTo({0, c.scrollBefore});
            Run(c.script);
            switch (c.action)
            {
            case ClickSend:
                Click(30);
                break;
            case EnterInName:
                Key("Enter");
                break;
            case RunTimers:
                engine.RunDueTasks();
                break;
            case Nothing:
                break;
            }
            EXPECT_EQ(c.focused, ActiveId());
            EXPECT_EQ(c.scrollY, page->scrollY);
            EXPECT_EQ(c.box, page->document->GetElementById("box")->ScrollY());
        }
    }

    // Focus given to a field in a frame takes the keys: the top page's script focusing a field of a
    // frame of its origin moves the tab's focus there (the top document's active element is the
    // iframe, the button that had the focus hears blur first), and typed text and Tab land in the
    // frame, the windows hearing blur and focus as the focus crosses between them, in Chromium's
    // order; the frame's script gives it back to a field of the top page; a click on the frame's
    // text and a field of a frame inside the frame take them too. A frame of another origin
    // takes the keys from the page around it only after the user acted in it. (The keys stayed with
    // the top page's button, and its activeElement too.)
    TEST_F(FocusRevealTest, FocusGivenToAFieldInAFrameTakesTheKeys)
    {
        constexpr const char* kTop =
            "<body style='margin:0'><button id=go>go</button><input id=top><iframe style='display:block;border:0;"
            "width:300px;height:150px'></iframe><script>var log = []; for (const type of ['focus', 'blur']) {"
            "  document.addEventListener(type, e => log.push('top ' + type + ' ' + e.target.id), true);"
            "  addEventListener(type, e => e.target === window && log.push('top window ' + type)); }</script>";
        // Rows of the frame, at 40 on the top page: the field 0-20, the text 36-54, the button 70-90.
        constexpr const char* kFrame =
            "<input id=f><p id=text>text</p><button id=fb>fb</button><script>for (const type of ['focus', 'blur']) {"
            "  document.addEventListener(type, e => parent.log.push('frame ' + type + ' ' + e.target.id), true);"
            "  addEventListener(type, e => e.target === window && parent.log.push('frame window ' + type)); }</script>";
        ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + kTop));
        Page& frame = LoadFrame("https://a.test/frame.html", std::string(kStyle) + kFrame);
        Run("var inFrame = document.querySelector('iframe').contentDocument;"
            "go.onclick = () => inFrame.getElementById('f').focus();");
        Click(10);
        EXPECT_EQ("top focus go|top blur go|top window blur|frame window focus|frame focus f", Run("log.join('|')"));
        EXPECT_EQ("IFRAME f", Run("document.activeElement.nodeName + ' ' + inFrame.activeElement.id"));
        page->InsertText("xy");
        EXPECT_EQ("xy", Run("inFrame.getElementById('f').value"));
        Key("Tab");
        EXPECT_EQ("IFRAME fb", Run("document.activeElement.nodeName + ' ' + inFrame.activeElement.id"));
        // The frame gives the focus back to the top page's field.
        Run("log = []");
        EXPECT_EQ("ok", RunIn(frame, "parent.document.getElementById('top').focus(); 'ok'"));
        EXPECT_EQ("frame blur fb|frame window blur|top window focus|top focus top", Run("log.join('|')"));
        EXPECT_EQ("top BODY", Run("document.activeElement.id + ' ' + inFrame.activeElement.nodeName"));
        page->InsertText("z");
        EXPECT_EQ("z", Run("document.getElementById('top').value"));
        // A blur of the frame's field leaves the keys in the frame, with nothing focused there.
        Run("inFrame.getElementById('f').focus(); inFrame.getElementById('f').blur()");
        EXPECT_EQ("IFRAME BODY", Run("document.activeElement.nodeName + ' ' + inFrame.activeElement.nodeName"));
        page->InsertText("w");
        EXPECT_EQ("xy z", Run("inFrame.getElementById('f').value + ' ' + document.getElementById('top').value"));
        // A click on the frame's text gives the keys to the frame, and Tab goes on from the text.
        Run("document.getElementById('top').focus()");
        Click(40 + 45);
        EXPECT_EQ("IFRAME BODY", Run("document.activeElement.nodeName + ' ' + inFrame.activeElement.nodeName"));
        Key("Tab");
        EXPECT_EQ("IFRAME fb", Run("document.activeElement.nodeName + ' ' + inFrame.activeElement.id"));

        // A field of a frame inside the frame: the keys go there, each document's active element
        // leading to it.
        ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + kTop));
        Page& outer = LoadFrame("https://a.test/outer.html",
                                std::string(kStyle) + "<iframe style='display:block;width:200px;height:60px'></iframe>");
        LoadFrame("https://a.test/inner.html", std::string(kStyle) + "<input id=g>", &outer);
        Run("var outer = document.querySelector('iframe').contentDocument,"
            "    inner = outer.querySelector('iframe').contentDocument; inner.getElementById('g').focus()");
        page->InsertText("n");
        EXPECT_EQ("IFRAME IFRAME g n", Run("[document.activeElement.nodeName, outer.activeElement.nodeName,"
                                           " inner.activeElement.id, inner.getElementById('g').value].join(' ')"));

        // A frame of another origin focusing its own field: its document's focused element only, until
        // the user acts in it.
        for (const bool activated : {false, true})
        {
            SCOPED_TRACE(activated ? "after a click in the frame" : "left to itself");
            ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + kTop));
            Page& other = LoadFrame("https://b.test/frame.html", std::string(kStyle) + "<input id=f>");
            Run("document.getElementById('top').focus()");
            if (activated)
            {
                page->RecordUserActivation();
                other.NoteActivationInFrame();
            }
            EXPECT_EQ("f", RunIn(other, "document.getElementById('f').focus(); document.activeElement.id"));
            page->InsertText("k");
            EXPECT_EQ(activated ? "k" : "", RunIn(other, "document.getElementById('f').value"));
            EXPECT_EQ(activated ? "" : "k", Run("document.getElementById('top').value"));
            EXPECT_EQ(activated ? "IFRAME" : "INPUT", Run("document.activeElement.nodeName"));
        }
    }

    // The focus fixup: a focused element that stops being able to take the focus (hidden, inside a
    // hidden box, invisible, disabled, without its tabindex, inert) loses it at the next rendering
    // update, not within the script that changed it, with blur and focusout as Chromium fires them;
    // the document's body is then its active element and the next Tab goes on from where it was.
    // A change undone in the same task, a tabindex of -1 and a dialog's own focus keep it; a frame
    // whose box is hidden takes the focus of its field with it. (The focus stayed where it was.)
    TEST_F(FocusRevealTest, AFocusedElementThatCanNoLongerTakeTheFocusLosesIt)
    {
        constexpr const char* kPage =
            "<button id=a>A</button><div id=wrap><button id=b>B</button><div id=d tabindex=0>D</div>"
            "<input id=i></div><button id=c>C</button><dialog id=dialog><p>no control</p></dialog>"
            "<script>var log = []; for (const type of ['focus', 'blur', 'focusin', 'focusout'])"
            "  document.addEventListener(type, e => log.push(type + ' ' + e.target.id), true);"
            "var $ = id => document.getElementById(id);</script>";
        struct Case
        {
            const char* focused;
            const char* change;
            // The active element within the script that made the change; the events at the update
            // (null: not compared), the active element after it and the next Tab's stop.
            const char* during;
            const char* events;
            const char* active;
            const char* tab;
        };
        const Case cases[] = {
            {"b", "$('b').style.display = 'none'", "b", "blur b|focusout b", "", "d"},
            {"b", "$('wrap').style.display = 'none'", "b", "blur b|focusout b", "", "c"},
            {"b", "$('b').style.visibility = 'hidden'", "b", "blur b|focusout b", "", "d"},
            {"b", "$('b').disabled = true", "b", "blur b|focusout b", "", "d"},
            {"i", "$('i').disabled = true", "i", "blur i|focusout i", "", "c"},
            {"d", "$('d').removeAttribute('tabindex')", "d", "blur d|focusout d", "", "i"},
            {"b", "$('b').inert = true", "b", "blur b|focusout b", "", "d"},
            {"b", "$('wrap').inert = true", "b", "blur b|focusout b", "", "c"},
            {"b", "$('b').hidden = true; $('b').hidden = false", "b", "", "b", "d"},
            {"d", "$('d').tabIndex = -1", "d", "", "d", "i"},
            // Taken out of the tree, it loses the focus at once; Tab goes on from where it was.
            {"b", "$('b').remove()", "", nullptr, "", "d"},
            {"dialog", "", "dialog", "", "dialog", ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.focused) + ": " + c.change);
            ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + kPage));
            Run(std::string(c.focused) == "dialog" ? "$('dialog').showModal()"
                                                    : (std::string("$('") + c.focused + "').focus()").c_str());
            engine.RunDueTasks();
            ASSERT_EQ(c.focused, Run("document.activeElement.id"));
            EXPECT_EQ(c.during, Run((std::string("log = []; ") + c.change +
                                     "; document.activeElement === document.body ? '' : document.activeElement.id")
                                        .c_str()));
            engine.RunDueTasks();
            if (c.events != nullptr)
            {
                EXPECT_EQ(c.events, Run("log.join('|')"));
            }
            EXPECT_EQ(c.active, ActiveId());
            if (*c.tab != 0)
            {
                Key("Tab");
                EXPECT_EQ(c.tab, Run("document.activeElement.id"));
            }
        }

        // The frame holding the focused field is hidden: the top page's body has the focus.
        ASSERT_NO_FATAL_FAILURE(Load(std::string(kStyle) + "<iframe id=frame></iframe><button id=after>after</button>"));
        Page& frame = LoadFrame("https://a.test/frame.html", std::string(kStyle) + "<input id=f>");
        Run("document.querySelector('iframe').contentDocument.getElementById('f').focus()");
        ASSERT_EQ("IFRAME", Run("document.activeElement.nodeName"));
        RunIn(frame, "var blurs = 0; document.getElementById('f').onblur = () => ++blurs;");
        Run("document.querySelector('iframe').style.display = 'none'");
        engine.RunDueTasks();
        EXPECT_EQ("BODY", Run("document.activeElement.nodeName"));
        EXPECT_EQ("1 BODY", RunIn(frame, "blurs + ' ' + document.activeElement.nodeName"));
    }
}
}
