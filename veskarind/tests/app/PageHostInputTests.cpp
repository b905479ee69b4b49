// The page host's input: coalesced moves, the reveal scroll, links under the pointer, fragments,
// and the tab following what a click in its page asked for.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "core/tests/TestSupport.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"

#include <gtest/gtest.h>

#include <functional>

namespace veskarind::test
{
    namespace page_host_input_tests
    {
    using core::test::Std;

    namespace
    {
        constexpr uint8_t NoModifiers[4] = {0, 0, 0, 0};

        // A host on a page at https://a.example/dir/page.html, laid out in a 200 by 100 view.
        struct HostFixture
        {
            explicit HostFixture(const char* html, float ratio = 1)
            {
                core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
                made->SetURL("https://a.example/dir/page.html");
                made->LoadHTML(html);
                page = made.Get();
                host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(made), worker, nullptr,
                                               nullptr);
                host->Update(uint32_t(200 * ratio), uint32_t(100 * ratio), ratio);
                host->Wait();
            }

            browser::graphics::PaintThread::Worker worker;
            core::Ptr<PageHost> host;
            browser::Page* page = nullptr;
        };

        const char* const LinkPage = "<body style='margin:0'><p style='margin:0;height:20px'>plain</p>"
                                     "<a href='next.html?x#y' style='display:block;height:20px'>link</a>"
                                     "<div style='height:500px'></div>";
    }

    TEST(PageHostInputTest, MovesWaitAndArriveAsOneAtTheLastPosition)
    {
        HostFixture f(LinkPage, 2);
        // Device pixels: the link's rows are 40 to 80 at a ratio of 2; its text ends well before x 300.
        browser::InputEventRecord first = f.host->PointerMove({10, 10}, NoModifiers);
        EXPECT_TRUE(first.cursor.IsEmpty());
        f.host->PointerMove({300, 50}, NoModifiers);
        EXPECT_TRUE(f.host->movePending);
        browser::InputEventRecord delivered;
        core::Vector2<float> at{0, 0};
        ASSERT_TRUE(f.host->FlushPointerMove(&delivered, &at));
        EXPECT_EQ(300.0f, at.x);
        // Over the link's box, not the first position's text.
        EXPECT_EQ("default", Std(f.host->CursorName()));
        EXPECT_FALSE(f.host->FlushPointerMove());
        // The next recorded move answers with the cursor delivered last; delivered, it is over text.
        EXPECT_EQ("default", Std(f.host->PointerMove({10, 10}, NoModifiers).cursor));
        ASSERT_TRUE(f.host->FlushPointerMove());
        EXPECT_EQ("text", Std(f.host->CursorName()));

        // The link under a position, resolved against the document; none over plain text.
        EXPECT_EQ("https://a.example/dir/next.html?x#y", Std(f.host->LinkAt({10, 50})));
        EXPECT_EQ("https://a.example/dir/next.html?x#y", Std(f.host->LinkAt({300, 50})));
        EXPECT_TRUE(f.host->LinkAt({10, 10}).IsEmpty());
    }

    TEST(PageHostInputTest, ARevealRectangleOutsideTheViewScrollsJustFarEnough)
    {
        struct Case
        {
            float scroll;
            float y;
            float height;
            float expected;
        };
        const Case cases[] = {
            {0, 150, 30, 80},    // below: its bottom edge at the view's bottom
            {0, 150, 300, 150},  // taller than the view: its top
            {200, 120, 10, 120}, // above: its top at the view's top
            {100, 120, 30, 100}, // inside: no scroll
        };
        HostFixture f(LinkPage);
        for (const Case& c : cases)
        {
            f.page->ScrollTo({0, c.scroll});
            browser::InputEventRecord record;
            record.revealRect = browser::InputRevealRect{0, c.y, 10, c.height};
            f.host->FinishInput(record, f.page->boxTree.Get());
            EXPECT_EQ(c.expected, f.page->scrollY) << c.y << " " << c.height;
        }
    }

    // What the view does when focus moves in a 100-row view: a click's own focus is never scrolled
    // into view (a field half out of the view, a button in a fixed bar); the control a label's
    // click focuses is, by the window at the view's edge; Tab brings a field none of which showed
    // to the middle of the view by the page itself, leaving the window nothing to reveal, and never
    // scrolls the page for one in a fixed box, which its scroll cannot move. (A click on a fixed
    // bar's button took the page to where the bar would stand in flow.)
    TEST(PageHostInputTest, AFocusMoveRevealsWhatTheUserDidNotPointAt)
    {
        // Rows: the label 20-40, the field 80-120, the far field 720-740; the fixed button is drawn
        // in the view's first 20 rows.
        HostFixture f("<body style='margin:0'><div style='height:20px'></div>"
                      "<label for=far style='display:block;height:20px'>label</label><div style='height:40px'></div>"
                      "<input id=c style='display:block;margin:0;border:0;padding:0;height:40px'>"
                      "<div style='height:600px'></div>"
                      "<input id=far style='display:block;margin:0;border:0;padding:0;height:20px'>"
                      "<div style='height:600px'></div>"
                      "<div style='position:fixed;left:0;top:0;width:200px;height:20px'>"
                      "<button id=fixed style='display:block;margin:0;border:0;padding:0;width:200px;height:20px'>"
                      "fixed</button></div>");
        browser::InputController& controller = f.page->GetInputController();
        struct Case
        {
            const char* what;
            const char* focusedBefore;
            float scroll;
            // A click at this row of the view, or with none a key: Tab, Shift+Tab with shift.
            float clickY;
            bool shift;
            const char* focused;
            bool revealed;
            float revealY;
            float scrollAfter;
        };
        const Case cases[] = {
            {"a click on a field at the view's edge", nullptr, 0, 90, false, "c", false, 0, 0},
            {"a click on a button in a fixed bar", nullptr, 500, 10, false, "fixed", false, 0, 500},
            {"a click on a label far from its control", nullptr, 0, 30, false, "far", true, 720, 640},
            {"Tab into the fixed bar", "far", 500, -1, false, "fixed", false, 0, 500},
            {"Shift+Tab out of it to a field below the view", "fixed", 500, -1, true, "far", false, 0, 720 - 40},
            {"Shift+Tab to a field above the view", "far", 640, -1, true, "c", false, 0, 80 - 30},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            controller.Focus(f.page, c.focusedBefore != nullptr ? f.page->document->GetElementById(c.focusedBefore)
                                                                : nullptr,
                             false, false);
            f.page->ScrollTo({0, c.scroll});
            browser::InputEventRecord record;
            if (c.clickY >= 0)
            {
                f.host->PointerDown({20, c.clickY}, NoModifiers, 1);
                EXPECT_EQ(c.scroll, f.page->scrollY) << "the press scrolled";
                record = f.host->PointerUp({20, c.clickY}, NoModifiers);
            }
            else
            {
                browser::KeyInput tab;
                tab.type = "keydown";
                tab.key = "Tab";
                tab.code = "Tab";
                tab.modifiers[1] = c.shift ? 1 : 0;
                record = f.host->KeyDown(tab);
            }
            const browser::dom::Element* focused = f.page->document->focusedElement;
            ASSERT_NE(nullptr, focused);
            EXPECT_EQ(c.focused, Std(focused->GetAttribute("id")));
            EXPECT_EQ(c.revealed, record.revealRect.HasValue());
            if (c.revealed && record.revealRect)
            {
                EXPECT_EQ(c.revealY, record.revealRect->y);
            }
            EXPECT_EQ(c.scrollAfter, f.page->scrollY);
        }
    }

    // Escape closing a modal dialog gives the focus back to the button that opened it, far below
    // the view now, and leaves the view where it is (the window scrolled to every focus a key moved).
    TEST(PageHostInputTest, AFocusGivenBackAsADialogClosesScrollsNothing)
    {
        HostFixture f("<body style='margin:0'><div style='height:700px'></div><button id=opener>open</button>"
                      "<div style='height:700px'></div><dialog id=d><button id=inside>close</button></dialog>");
        browser::InputController& controller = f.page->GetInputController();
        browser::dom::Element* opener = f.page->document->GetElementById("opener");
        controller.Focus(f.page, opener, true, false);
        f.page->ShowDialog(f.page->document->GetElementById("d"), true, nullptr);
        ASSERT_EQ("inside", Std(f.page->document->focusedElement->GetAttribute("id")));
        f.page->ScrollTo({0, 0});
        browser::KeyInput escape;
        escape.type = "keydown";
        escape.key = "Escape";
        escape.code = "Escape";
        const browser::InputEventRecord record = f.host->KeyDown(escape);
        EXPECT_EQ(opener, f.page->document->focusedElement);
        EXPECT_FALSE(record.revealRect.HasValue());
        EXPECT_EQ(0, f.page->scrollY);
    }

    // A loaded page's fragment: an id first, then a named anchor, each as written and then as the
    // text the address encodes; what is found becomes the target.
    TEST(PageHostInputTest, FragmentsFindAnIdFirstThenANamedAnchor)
    {
        HostFixture f("<body style='margin:0'><div style='height:300px'></div>"
                      "<a name=spot style='display:block;height:10px'>name</a>"
                      "<div style='height:100px'></div><p id=spot style='margin:0;height:10px'>id</p>"
                      "<a name=only style='display:block;height:10px'></a>"
                      "<p id='caf\xC3\xA9' style='margin:0;height:10px'></p>"
                      "<a name='a b' style='display:block;height:10px'></a><div style='height:600px'></div>");
        EXPECT_TRUE(f.host->ScrollToFragment("spot"));
        EXPECT_EQ(410.0f, f.page->scrollY);
        EXPECT_EQ(f.page->document->GetElementById("spot"), f.page->document->targetElement);
        EXPECT_TRUE(f.host->ScrollToFragment("only"));
        EXPECT_EQ(420.0f, f.page->scrollY);
        EXPECT_TRUE(f.host->ScrollToFragment("caf%C3%A9"));
        EXPECT_EQ(430.0f, f.page->scrollY);
        EXPECT_EQ(f.page->document->GetElementById("caf\xC3\xA9"), f.page->document->targetElement);
        EXPECT_TRUE(f.host->ScrollToFragment("a%20b"));
        EXPECT_EQ(440.0f, f.page->scrollY);
        EXPECT_FALSE(f.host->ScrollToFragment("missing"));
        EXPECT_EQ(nullptr, f.page->document->targetElement);
        EXPECT_FALSE(f.host->ScrollToFragment(""));
        EXPECT_EQ(440.0f, f.page->scrollY);
    }

    TEST(PageHostInputTest, ACaretBlinkRepaintsOnlyWhileACaretShows)
    {
        struct Case
        {
            const char* control;
            bool records;
        };
        const Case cases[] = {
            {"<textarea id=c>abc</textarea>", true},
            {"<input id=c value=abc>", true},
            {"<input id=c type=checkbox>", false},
            {"<textarea id=c readonly>abc</textarea>", false},
            {"<p id=c tabindex=0>text</p>", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.control);
            HostFixture f(c.control);
            browser::dom::Element* control = f.page->document->GetElementById("c");
            ASSERT_NE(nullptr, control);
            f.page->GetInputController().Focus(f.page, control, false, false);
            f.host->Update(200, 100, 1);
            f.host->Wait();
            ASSERT_FALSE(f.host->RecordPending());
            f.host->SetCaretVisible(false);
            EXPECT_FALSE(f.page->caretVisible);
            EXPECT_EQ(c.records, f.host->RecordPending());
        }
        // A selection that is not collapsed shows no caret.
        HostFixture f("<input id=c value=abc>");
        browser::dom::Element* control = f.page->document->GetElementById("c");
        f.page->GetInputController().Focus(f.page, control, false, false);
        control->EnsureRareData().selectionStart = 0;
        control->EnsureRareData().selectionEnd = 2;
        f.host->Update(200, 100, 1);
        f.host->Wait();
        f.host->SetCaretVisible(true);
        EXPECT_FALSE(f.host->RecordPending());
    }

    // A host that owns the page's script engine runs scripts in the page's window and a turn of
    // its event loop per frame when the engine has work.
    TEST(PageHostInputTest, ScriptsRunInThePagesWindowThroughItsEngine)
    {
        core::Ptr<browser::scripting::ScriptEngine> engine = core::MakePtr<browser::scripting::ScriptEngine>();
        core::Ptr<browser::Page> made = core::MakePtr<browser::Page>();
        made->SetURL("https://a.example/dir/page.html");
        made->SetScriptRunner(engine.Get());
        made->LoadHTML("<p>page</p>");
        browser::Page* page = made.Get();
        browser::graphics::PaintThread::Worker worker;
        PageHost host(static_cast<core::Ptr<browser::Page>&&>(made), worker, nullptr, nullptr);
        host.TakeScriptEngine(static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(engine));
        host.Update(200, 100, 1);
        host.Wait();

        core::String message;
        EXPECT_TRUE(host.RunScript("var n = 40; n + 2", message));
        EXPECT_EQ("42", Std(message));
        EXPECT_FALSE(host.RunScript("throw new RangeError('too far')", message));
        EXPECT_EQ(0u, Std(message).rfind("Uncaught RangeError: too far", 0)) << Std(message);

        EXPECT_FALSE(host.RunPageWork());
        bool ran = false;
        browser::scripting::ScriptEngine* scripts = host.ScriptEngine();
        scripts->QueueTask(scripts->FindWindowOfPage(page), [&] { ran = true; });
        scripts->DocumentChanged(*page);
        EXPECT_TRUE(host.RunPageWork());
        EXPECT_TRUE(ran);
        EXPECT_TRUE(host.RecordPending());
        EXPECT_FALSE(host.RunPageWork());

        // The frame's deadline bounds its turns: one already gone leaves the first turn alone, one
        // well ahead lets a chain of tasks finish within the frame.
        int steps = 0;
        std::function<void()> step = [&] {
            if (++steps < 10)
                scripts->QueueTask(scripts->FindWindowOfPage(page), step);
            scripts->DocumentChanged(*page);
        };
        scripts->QueueTask(scripts->FindWindowOfPage(page), step);
        EXPECT_TRUE(host.RunPageWork(1));
        EXPECT_EQ(steps, 1);
        EXPECT_TRUE(host.RunPageWork(core::Clock::Now() + core::Clock::Frequency * 60));
        EXPECT_EQ(steps, 10);
        EXPECT_FALSE(host.RunPageWork());
    }

    TEST(PageHostInputTest, ScriptsHaveNoEngineToRunIn)
    {
        HostFixture f("<p>page</p>");
        core::String message;
        EXPECT_FALSE(f.host->RunScript("1+1", message));
        EXPECT_EQ("There is no page to run the script in", Std(message));

        Tab tab;
        EXPECT_TRUE(tab.Navigate("  JavaScript:alert(%22hi%22) ", {}));
        EXPECT_EQ("There is no page to run the script in", Std(tab.message));
        EXPECT_FALSE(tab.IsLoading());
        EXPECT_TRUE(tab.history.IsEmpty());
    }

    TEST(PageHostInputTest, TheTabFollowsWhatAClickInItsPageAskedFor)
    {
        struct Case
        {
            const char* link;
            uint8_t modifiers[4];
            // Where the click went: "new tab", "active new tab", "fragment" or "load".
            const char* outcome;
            // Enter on the focused link, with the modifiers, instead of a click.
            bool byEnter = false;
        };
        const Case cases[] = {
            {"<a href='#down'", {0, 0, 0, 0}, "fragment"},
            {"<a href='#down' target=_self", {0, 0, 0, 0}, "fragment"},
            // Control or Shift sends even a link into the document to another tab.
            {"<a href='#down'", {1, 0, 0, 0}, "new tab"},
            {"<a href='#down'", {0, 0, 0, 0}, "fragment", true},
            {"<a href='#down'", {1, 0, 0, 0}, "new tab", true},
            {"<a href='other.html'", {1, 0, 0, 0}, "new tab"},
            {"<a href='other.html'", {0, 1, 0, 0}, "active new tab"},
            {"<a href='other.html' target=_blank", {0, 0, 0, 0}, "active new tab"},
            {"<a href='javascript:void 0'", {1, 0, 0, 0}, "nothing"},
            {"<a href='http://127.0.0.1:1/x'", {0, 0, 0, 0}, "load"},
            // Only the user opens a data: address in a tab, not a link of the page.
            {"<a href='data:text/plain,x'", {0, 0, 0, 0}, "nothing"},
            {"<a href='data:text/plain,x'", {0, 1, 0, 0}, "nothing"},
        };
        browser::graphics::PaintThread::Worker worker;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.link) + (c.byEnter ? " by Enter" : ""));
            Tab tab;
            tab.history.Push("https://a.example/dir/page.html");
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            page->SetURL("https://a.example/dir/page.html");
            page->LoadHTML(core::FormatToString("<body style='margin:0'>{0} id=go style='display:block;height:20px'>go</a>"
                                                "<div style='height:400px'></div><p id=down style='margin:0'>down</p>"
                                                "<div style='height:400px'></div>",
                                                c.link)
                               .View());
            page->navigationHandler = &tab;
            tab.host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr,
                                               nullptr);
            tab.host->Update(200, 100, 1);
            tab.host->Wait();
            if (c.byEnter)
            {
                browser::Page& shown = tab.host->GetPage();
                shown.GetInputController().Focus(&shown, shown.document->GetElementById("go"), true, false);
                browser::KeyInput enter;
                enter.type = "keydown";
                enter.key = "Enter";
                enter.code = "Enter";
                for (int i = 0; i < 4; ++i)
                    enter.modifiers[i] = c.modifiers[i];
                tab.FinishInput(tab.host->KeyDown(enter), c.modifiers);
            }
            else
            {
                tab.FinishInput(tab.host->PointerDown({5, 5}, c.modifiers, 1), c.modifiers);
                tab.FinishInput(tab.host->PointerUp({5, 5}, c.modifiers), c.modifiers);
            }
            const std::string outcome = Std(c.outcome);
            if (outcome == "fragment")
            {
                // The document's own move: its address, which the tab's one entry shows.
                EXPECT_EQ("https://a.example/dir/page.html#down", Std(tab.host->GetPage().DocumentURL()));
                EXPECT_EQ(1u, tab.history.Count());
                EXPECT_EQ("https://a.example/dir/page.html#down", Std(tab.history.Current().address));
                EXPECT_EQ(420.0f, tab.host->ScrollY());
                EXPECT_FALSE(tab.IsLoading());
            }
            else if (outcome == "load")
            {
                EXPECT_TRUE(tab.newTabRequests.IsEmpty());
                EXPECT_EQ("http://127.0.0.1:1/x", Std(tab.loadingURL));
                tab.StopLoading();
            }
            else if (outcome == "nothing")
            {
                EXPECT_TRUE(tab.newTabRequests.IsEmpty());
                EXPECT_FALSE(tab.IsLoading());
                EXPECT_EQ(Std(c.link).find("data:") != std::string::npos,
                          Std(tab.message).find("may not open the data: URL data:text/plain...") != std::string::npos);
            }
            else
            {
                ASSERT_EQ(1u, tab.newTabRequests.Count());
                EXPECT_EQ(Std(c.link).find("#down") != std::string::npos ? "https://a.example/dir/page.html#down"
                                                                          : "https://a.example/dir/other.html",
                          Std(tab.newTabRequests[0].url));
                EXPECT_EQ("https://a.example/dir/page.html", Std(tab.host->GetPage().DocumentURL()));
                EXPECT_EQ("https://a.example/dir/page.html", Std(tab.newTabRequests[0].referrer));
                EXPECT_EQ(outcome == "active new tab", tab.newTabRequests[0].activate);
                EXPECT_FALSE(tab.IsLoading());
            }
        }
    }

    // A link to a new window in a sandboxed frame: the new tab's request keeps the frame's flags,
    // unless the frame may let its popups escape the sandbox; without "allow-popups" nothing opens.
    TEST(PageHostInputTest, ANewTabFromASandboxedFrameKeepsItsFlags)
    {
        const struct
        {
            const char* sandbox;
            bool opens;
            bool keepsFlags;
        } cases[] = {
            {"allow-popups", true, true},
            {"allow-popups allow-popups-to-escape-sandbox", true, false},
            {"allow-scripts", false, false},
        };
        browser::graphics::PaintThread::Worker worker;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.sandbox);
            Tab tab;
            tab.history.Push("https://a.example/dir/page.html");
            core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
            page->SetURL("https://a.example/dir/page.html");
            page->LoadHTML(core::FormatToString("<body style='margin:0'><iframe sandbox='{0}' style='border:0;"
                                                "width:200px;height:100px' srcdoc=\"<body style='margin:0'><a "
                                                "href='https://b.example/x' target=_blank style='display:block;"
                                                "height:50px'>go</a>\"></iframe>",
                                                c.sandbox)
                               .View());
            page->navigationHandler = &tab;
            ASSERT_EQ(1u, page->childFrames.Count());
            const uint32_t frameFlags = page->childFrames[0].page->sandboxFlags;
            ASSERT_NE(0u, frameFlags);
            tab.host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(page), worker, nullptr,
                                               nullptr);
            tab.host->Update(200, 100, 1);
            tab.host->Wait();
            tab.FinishInput(tab.host->PointerDown({5, 5}, NoModifiers, 1), NoModifiers);
            tab.FinishInput(tab.host->PointerUp({5, 5}, NoModifiers), NoModifiers);
            if (!c.opens)
            {
                EXPECT_TRUE(tab.newTabRequests.IsEmpty());
                continue;
            }
            ASSERT_EQ(1u, tab.newTabRequests.Count());
            EXPECT_EQ("https://b.example/x", Std(tab.newTabRequests[0].url));
            EXPECT_EQ(c.keepsFlags ? frameFlags : 0u, tab.newTabRequests[0].sandboxFlags);
        }
    }
    }
}
