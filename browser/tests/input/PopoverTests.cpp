// Popovers, dialogs and close requests on laid-out pages: the popover stack and nested popovers,
// beforetoggle and toggle, dialogs opened normally and modally with their focus steps, Escape,
// light dismiss by clicks, and command and popover-target invoker buttons.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Invokers.h"
#include "browser/layout/LayoutBox.h"
#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace popover_tests
{
using browser::KeyInput;
using browser::Page;
using browser::PointerInput;
using browser::dom::Element;
using input_tests::Log;
using input_tests::NameOf;

namespace
{
    // Each test case builds its own page with this fixture, drives it with Run, Key and Click,
    // then compares TopLayer, Focused and the event log with expected text. State such as the top
    // layer, the focus and the log carries over between steps on one fixture, so tests either
    // build a new one or clear the runner before the next check.
    struct PopoverPage : input_tests::RunnerPage
    {
        // The style makes positions predictable. With no body margin and 20px block buttons, a
        // button that comes first on the page covers (5, 5). The margins hold #a in the top left
        // corner and #a1 in the bottom right, so a click can land in one without touching the
        // other.
        explicit PopoverPage(const std::string& html, bool withRunner = true)
            : RunnerPage("body{margin:0} button{display:block;height:20px}"
                         " #a{margin:0 auto auto 0} #a1{margin:auto 0 0 auto}",
                         core::StringView(html.c_str()), withRunner)
        {
        }
        Element* ById(const std::string& id)
        {
            // An empty id gives null without a lookup. Run relies on this for steps that leave out
            // the invoker, and for "esc", which has no element.
            return id.empty() ? nullptr : page->document->GetElementById(core::StringView(id.c_str()));
        }
        // The top layer bottom to top, a "*" after showing popovers and "!" after modal dialogs.
        std::string TopLayer()
        {
            std::string text;
            for (Element* element : page->document->topLayer)
            {
                // The separator goes in only once there is text, so a showing before a1 gives "a*
                // a1*" with no leading space, and an empty top layer gives "".
                text += (text.empty() ? "" : " ") + NameOf(element);
                text += element->popoverShowing ? "*" : "";
                text += element->modal ? "!" : "";
            }
            return text;
        }
        std::string Focused() { return NameOf(page->document->focusedElement); }
        // Runs "show X", "show X by Y", "hide X", "modal X", "dialog X", "close X", "focus X", "esc".
        void Run(const std::string& script)
        {
            // Steps are split at commas and their words at whitespace, so the space after a comma
            // is harmless. An empty script fails the first getline and runs nothing, which the
            // table rows with "" as their steps depend on. An unknown verb records a failure, but
            // the steps after it still run.
            std::istringstream steps(script);
            std::string line;
            while (std::getline(steps, line, ','))
            {
                std::istringstream words(line);
                std::string verb, id, by, invoker;
                // "show b by ab" fills all four words. In "show b" the last two stay empty, so the
                // invoker becomes null. The third word is only a filler and is not checked.
                words >> verb >> id >> by >> invoker;
                // The lookup happens as each step runs, so it sees changes made by the steps
                // before it.
                Element* element = ById(id);
                if (verb == "show")
                    page->ShowPopover(element, ById(invoker));
                else if (verb == "hide")
                    page->HidePopover(element, true, true, nullptr);
                else if (verb == "modal" || verb == "dialog")
                    page->ShowDialog(element, verb == "modal", nullptr);
                else if (verb == "close")
                    page->CloseDialog(element, {}, nullptr);
                else if (verb == "focus")
                    page->SetFocusedElement(element);
                else if (verb == "esc")
                    Key("Escape");
                else
                    ADD_FAILURE() << "unknown step " << line;
            }
        }
        // Sends only the key press, without a release. Callers read the record's consumed flag to
        // learn whether the page took the key.
        browser::InputEventRecord Key(const char* key)
        {
            KeyInput input;
            input.key = key;
            return page->GetInputController().KeyDown(input);
        }
        // Presses and releases at the same point, so both halves of a click can have an effect
        // before this returns. The record returned is that of the release; the one from the press
        // is dropped.
        browser::InputEventRecord Click(float x, float y)
        {
            PointerInput input;
            input.position = {x, y};
            page->GetInputController().PointerDown(input, 1);
            return page->GetInputController().PointerUp(input);
        }
        // Gives the border box in the coordinates that Click takes, so tests can aim relative to
        // it. A missing box fails the test but yields an empty rectangle instead of a null
        // dereference, and the test goes on.
        browser::layout::LayoutRect Border(const char* id)
        {
            // The steps before this may have shown an element that had no box yet, so the page is
            // brought up to date before the box tree is searched. Fetch a rectangle again after
            // any step that changes the layout.
            page->Update();
            page->Paint();
            const browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(ById(id));
            EXPECT_NE(box, nullptr) << id;
            return box != nullptr ? box->BorderRect() : browser::layout::LayoutRect{};
        }
        // Entries keep the order in which they happened, so comparing with a whole Log checks both
        // the order and that no other event of these kinds occurred.
        Log Events() { return runner.Only({"beforetoggle", "toggle", "command", "cancel", "close", "focus@"}); }
    };

    // Reads the attribute and not the top layer, because a dialog opened non-modally is open
    // without being in the top layer.
    bool HasOpen(const Element* element) { return browser::forms::HasAttribute(element, "open"); }

    // a1 is nested in a, while b, m and h are siblings of a. The only link from a to b is the
    // button ab inside a, which lets tests tell ancestry through the tree from ancestry through an
    // invoker.
    const char* const kPopovers = "<div id=a popover><button id=ab popovertarget=b>b</button>"
                                  "<div id=a1 popover><button id=a1b>x</button></div></div>"
                                  "<div id=b popover><button id=bb>y</button></div>"
                                  "<div id=m popover=manual></div><div id=h popover=hint></div>"
                                  "<p id=out>outside</p><button id=start>start</button>";
}

TEST(PopoverTests, ShowingKeepsOnlyAncestorsOfThePopoverOrItsInvokerStacked)
{
    struct Case
    {
        const char* steps;
        const char* topLayer;
    };
    // With a and a1 showing, a plain "show b" finds no ancestor for b and closes both, giving
    // "b*". Shown by ab, which sits inside a, b counts as nested in a, so only a1 closes and the
    // result is "a* b*". The manual popover m neither closes others nor is closed by them. Showing
    // a twice does not stack it twice.
    const Case cases[] = {
        {"show a", "a*"},
        {"show m, show a", "m* a*"},
        {"show a, show m", "a* m*"},
        {"show a, show b", "b*"},
        {"show a, show a1", "a* a1*"},
        {"show a, show a1, show b", "b*"},
        {"show a, show a1, show b by ab", "a* b*"},
        {"show a, show a1, hide a", ""},
        {"show a, show h", "h*"},
        {"show a, show m, hide m", "a*"},
        {"show a, show a", "a*"},
        {"hide a", ""},
    };
    for (const Case& item : cases)
    {
        PopoverPage fixture(kPopovers);
        fixture.Run(item.steps);
        EXPECT_EQ(item.topLayer, fixture.TopLayer()) << item.steps;
        // The list of showing popovers must be empty exactly when the top layer is. This holds
        // here because the page has no dialogs; a modal dialog would fill the top layer without
        // being a popover.
        EXPECT_EQ(std::string(item.topLayer).empty(), browser::dom::ShowingPopovers(*fixture.page->document).IsEmpty())
            << item.steps;
    }
}

TEST(PopoverTests, BeforeToggleCanKeepAPopoverClosedAndNestedShowsDoNothing)
{
    PopoverPage fixture(kPopovers);
    // The runner cancels events whose name is in this set. A cancelled beforetoggle stops the show
    // before anything changes, so no toggle follows it.
    fixture.runner.cancel.insert("beforetoggle");
    fixture.Run("show a");
    EXPECT_EQ("", fixture.TopLayer());
    EXPECT_EQ((Log{"beforetoggle@a:open"}), fixture.Events());

    fixture.runner.cancel.clear();
    fixture.runner.Clear();
    // Shows a again while its own beforetoggle is still being handled. That inner call has to
    // return without an event of its own, or it would enter this hook again and recurse without
    // end. The log must therefore hold just one beforetoggle and one toggle.
    fixture.runner.eventHook = [&](const std::string& entry) {
        if (entry == "beforetoggle@a:open")
            fixture.page->ShowPopover(fixture.ById("a"), nullptr);
    };
    fixture.Run("show a");
    EXPECT_EQ("a*", fixture.TopLayer());
    EXPECT_EQ((Log{"beforetoggle@a:open", "toggle@a:open"}), fixture.Events());

    // Hiding an ancestor hides the nested popover first, each with its own events.
    fixture.runner.eventHook = nullptr;
    // a is still showing from the step above, so a1 stacks on it. The log is cleared afterwards to
    // leave only the events of the hide.
    fixture.Run("show a1");
    fixture.runner.Clear();
    fixture.Run("hide a");
    EXPECT_EQ((Log{"beforetoggle@a1:closed", "toggle@a1:closed", "beforetoggle@a:closed", "toggle@a:closed"}),
              fixture.Events());
}

TEST(PopoverTests, ScriptThatReopensPopoversCannotKeepHidingRunning)
{
    PopoverPage fixture(kPopovers);
    fixture.Run("show a");
    // Every hide of a shows a again from its listener; the hiding loop gives up.
    fixture.runner.eventHook = [&](const std::string& entry) {
        // The toggle event comes after a has closed, so showing it here really opens it again and
        // gives the hiding loop new work.
        if (entry == "toggle@a:closed")
            fixture.page->ShowPopover(fixture.ById("a"), nullptr);
    };
    fixture.Run("show b");
    // Only an upper bound is checked, so the loop's limit may change as long as the log stays
    // below 2000 entries. A loop without a limit would hang here and never reach this line.
    EXPECT_LT(fixture.runner.log.size(), 2000u);
}

TEST(PopoverTests, FocusMovesIntoAPopoverAndBackWhenItHides)
{
    // The three popovers differ in where focus can go: p has a button with autofocus inside, q is
    // focusable and takes focus itself, and the only candidate in r is inert.
    PopoverPage fixture("<button id=start>s</button><div id=p popover><button id=in autofocus>i</button></div>"
                        "<div id=q popover tabindex=0 autofocus></div>"
                        "<div id=r popover><button id=inert inert autofocus>i</button></div>");
    fixture.Run("focus start, show p");
    EXPECT_EQ("in", fixture.Focused());
    fixture.Run("hide p");
    EXPECT_EQ("start", fixture.Focused());

    fixture.Run("show q");
    EXPECT_EQ("q", fixture.Focused());
    // Hiding q first returns focus to start. Showing r then finds nothing that can take focus, so
    // start keeps it.
    fixture.Run("hide q, show r");
    EXPECT_EQ("start", fixture.Focused()) << "an inert delegate takes no focus";
}

TEST(PopoverTests, DialogsOpenCloseAndRestoreFocus)
{
    const std::string html = "<button id=start>s</button><button id=other>o</button>"
                             "<dialog id=d><p>text</p><button id=first>f</button></dialog>"
                             "<dialog id=plain autofocus></dialog>";
    {
        PopoverPage fixture(html);
        fixture.Run("focus start, modal d");
        EXPECT_EQ("d!", fixture.TopLayer());
        // No element in d has autofocus, so focus goes to the first one that can take it. The
        // paragraph before the button is passed over.
        EXPECT_EQ("first", fixture.Focused());
        // Focus moves into the dialog only after beforetoggle and toggle. The first entry comes
        // from the "focus start" step, since the log was not cleared.
        EXPECT_EQ((Log{"focus@null>start", "beforetoggle@d:open", "toggle@d:open", "focus@start>first"}),
                  fixture.Events());
        // A modal dialog gives focus back even when it had already moved outside.
        fixture.Run("focus other, close d");
        EXPECT_EQ("", fixture.TopLayer());
        EXPECT_EQ("start", fixture.Focused());
        // The modal flag and the open attribute are separate pieces of state, and closing has to
        // reset both.
        EXPECT_FALSE(fixture.ById("d")->modal);
        EXPECT_FALSE(HasOpen(fixture.ById("d")));
    }
    {
        PopoverPage fixture(html);
        fixture.Run("focus start, dialog d, focus other, close d");
        EXPECT_EQ("other", fixture.Focused()) << "a non-modal dialog restores focus only from inside";
        // This time focus is still inside d when it closes, so it goes back to start, which held
        // it before the dialog opened.
        fixture.Run("focus start, dialog d, close d");
        EXPECT_EQ("start", fixture.Focused());
        fixture.Run("dialog plain");
        EXPECT_EQ("plain", fixture.Focused()) << "an autofocus dialog takes focus itself";
    }
    {
        // Without a runner the state changes silently.
        PopoverPage fixture(html, false);
        // There is no event log to compare on this page, so the checks read the attribute and the
        // top layer directly.
        fixture.Run("modal d");
        EXPECT_TRUE(HasOpen(fixture.ById("d")));
        fixture.Run("close d");
        EXPECT_FALSE(HasOpen(fixture.ById("d")));
        EXPECT_EQ("", fixture.TopLayer());
    }
    {
        // A form with the dialog method closes its dialog with the submitter's value.
        PopoverPage fixture("<dialog id=d><form method=dialog><button id=ok value=yes>ok</button>"
                            "<input type=submit id=plain></form></dialog>");
        fixture.Run("modal d");
        // The box is measured after the dialog opens, since it has to be laid out before the click
        // can be aimed at its middle.
        const browser::layout::LayoutRect ok = fixture.Border("ok");
        fixture.Click(ok.x + ok.width / 2, ok.y + ok.height / 2);
        EXPECT_EQ("", fixture.TopLayer());
        EXPECT_EQ(Log{"close@d=yes"}, fixture.runner.Only({"close"}));
        fixture.runner.Clear();
        fixture.Run("dialog d");
        Element* plain = fixture.ById("plain");
        // Submits directly, without a click. The cast is valid because the input is a direct child
        // of the form; wrapping it in another element would pass the wrong one.
        fixture.page->SubmitForm(static_cast<Element*>(plain->parent), plain, false);
        EXPECT_FALSE(HasOpen(fixture.ById("d")));
        EXPECT_EQ(Log{"close@d"}, fixture.runner.Only({"close"})) << "an input without value gives none";
    }
    {
        // An image button gives the place it was clicked, and "0,0" when it was not clicked.
        PopoverPage fixture("<dialog id=d><form method=dialog><input type=image id=map alt=map "
                            "style='display:block;width:40px;height:30px;border:0;padding:0'></form></dialog>");
        fixture.Run("modal d");
        const browser::layout::LayoutRect map = fixture.Border("map");
        // The inline style removes border and padding, so the border box starts where the image
        // area does. An offset of 7 and 5 from its corner must then come back as the value "7,5".
        fixture.Click(map.x + 7, map.y + 5);
        EXPECT_EQ(Log{"close@d=7,5"}, fixture.runner.Only({"close"}));
        fixture.runner.Clear();
        fixture.Run("dialog d");
        Element* button = fixture.ById("map");
        // Drops what the earlier click left on the button. Otherwise the submit below could report
        // 7,5 again instead of the "0,0" of a button that was not clicked.
        button->rareData.Reset();
        fixture.page->SubmitForm(static_cast<Element*>(button->parent), button, false);
        EXPECT_EQ(Log{"close@d=0,0"}, fixture.runner.Only({"close"}));
    }
    {
        // A modal dialog cannot also be a popover, nor a showing popover become modal.
        PopoverPage fixture("<dialog id=d popover></dialog>");
        fixture.Run("show d, modal d");
        // The second step is refused as a whole: d keeps its popover mark, gains no "!" and gets
        // no open attribute.
        EXPECT_EQ("d*", fixture.TopLayer());
        EXPECT_FALSE(HasOpen(fixture.ById("d")));
    }
}

TEST(PopoverTests, EscapeClosesTheTopmostAutoPopoverOrModalDialog)
{
    struct Case
    {
        const char* html;
        const char* steps;
        // Whether the page took the key. This is separate from whether something closed, as a
        // modal dialog may take Escape and stay open.
        bool consumed;
        const char* topLayer;
        const char* openDialog; // the dialog whose "open" is checked, or ""
        bool stillOpen;
    };
    // With m above a, Escape passes over the manual popover and closes a, leaving "m*". One press
    // closes one thing: with a popover inside a modal dialog, only the popover goes. A non-modal
    // dialog ignores the key unless closedby is closerequest or any. With closedby=NONE, matched
    // without regard to case, a modal dialog stays open but the key is still consumed.
    const Case cases[] = {
        {"<div id=a popover></div><div id=m popover=manual></div>", "show a, show m", true, "m*", "", false},
        {"<div id=m popover=manual></div>", "show m", false, "m*", "", false},
        {"<dialog id=d></dialog>", "modal d", true, "", "d", false},
        {"<dialog id=d closedby=NONE></dialog>", "modal d", true, "d!", "d", true},
        {"<dialog id=d></dialog>", "dialog d", false, "", "d", true},
        {"<dialog id=d closedby=closerequest></dialog>", "dialog d", true, "", "d", false},
        {"<dialog id=d closedby=any></dialog>", "dialog d", true, "", "d", false},
        {"<dialog id=d><div id=a popover></div></dialog>", "modal d, show a", true, "d!", "d", true},
        {"", "", false, "", "", false},
    };
    for (const Case& item : cases)
    {
        PopoverPage fixture(item.html);
        fixture.Run(item.steps);
        const browser::InputEventRecord record = fixture.Key("Escape");
        EXPECT_EQ(item.consumed, record.consumed) << item.html;
        EXPECT_EQ(item.topLayer, fixture.TopLayer()) << item.html;
        // Rows without a dialog have an empty id here, so there is no element whose attribute
        // could be read.
        if (*item.openDialog != 0)
        {
            EXPECT_EQ(item.stillOpen, HasOpen(fixture.ById(item.openDialog))) << item.html;
        }
    }

    // A cancelled "cancel" keeps the dialog open but still takes the key.
    PopoverPage fixture("<dialog id=d></dialog>");
    fixture.Run("modal d");
    fixture.runner.cancel.insert("cancel");
    EXPECT_TRUE(fixture.Key("Escape").consumed);
    EXPECT_EQ("d!", fixture.TopLayer());
    // The log ends at cancel@d, as no closing event may follow a cancelled one. The dialog is
    // empty, so it received focus itself when it opened.
    EXPECT_EQ((Log{"beforetoggle@d:open", "toggle@d:open", "focus@null>d", "cancel@d"}), fixture.Events());
}

TEST(PopoverTests, ClicksOutsideDismissPopoversAndDialogs)
{
    {
        PopoverPage fixture(kPopovers);
        fixture.Run("show a, show a1");
        const browser::layout::LayoutRect inner = fixture.Border("a1");
        // Clicking in a1 must also spare a, because a is its ancestor in the stack.
        fixture.Click(inner.x + inner.width / 2, inner.y + inner.height / 2);
        EXPECT_EQ("a* a1*", fixture.TopLayer()) << "a click inside keeps the stack";
        const browser::layout::LayoutRect outer = fixture.Border("a");
        // Two pixels in from the corner is inside a but clear of its button ab, which would show b
        // if clicked.
        fixture.Click(outer.x + 2, outer.y + 2);
        EXPECT_EQ("a*", fixture.TopLayer()) << "a click in a hides the popovers above it";
        // This point is near the bottom left, outside a in the top left corner, so the last
        // popover closes as well.
        fixture.Click(1, 590);
        EXPECT_EQ("", fixture.TopLayer());
    }
    {
        // The invoker of a showing popover toggles it instead of dismissing it first.
        PopoverPage fixture("<button id=open popovertarget=p>open</button><div id=p popover>p</div>");
        fixture.Click(5, 5);
        EXPECT_EQ("p*", fixture.TopLayer());
        // If the press dismissed p first, the button's own activation would then show it again.
        // The expected log has one opening pair and one closing pair, which rules that out.
        fixture.Click(5, 5);
        EXPECT_EQ("", fixture.TopLayer());
        EXPECT_EQ((Log{"beforetoggle@p:open", "toggle@p:open", "beforetoggle@p:closed", "toggle@p:closed"}),
                  fixture.runner.Only({"beforetoggle", "toggle"}));
    }
    {
        PopoverPage fixture("<dialog id=d closedby=any><p id=t>text</p></dialog>"
                            "<dialog id=n><p>no closedby</p></dialog>");
        fixture.Run("modal d");
        const browser::layout::LayoutRect box = fixture.Border("d");
        fixture.Click(box.x + 1, box.y + 1);
        EXPECT_EQ("d!", fixture.TopLayer()) << "inside the border box";
        fixture.runner.Clear();
        fixture.Click(box.x - 2, box.y - 2);
        EXPECT_EQ("", fixture.TopLayer()) << "on the backdrop";
        // The cancel event comes first, since it can still stop the dismissal. The close event
        // comes last, once the dialog has gone through both toggle events.
        EXPECT_EQ((Log{"cancel@d", "beforetoggle@d:closed", "toggle@d:closed", "close@d"}),
                  fixture.runner.Only({"cancel", "beforetoggle", "toggle", "close"}));

        fixture.Run("modal n");
        const browser::layout::LayoutRect other = fixture.Border("n");
        fixture.Click(other.x - 2, other.y - 2);
        EXPECT_EQ("n!", fixture.TopLayer()) << "without closedby any a click closes nothing";
    }
}

TEST(PopoverTests, InvokerButtons)
{
    struct Case
    {
        const char* html;
        const char* steps; // run before the activation
        // The expected result of RunInvokerActivation. It is true when the element counts as an
        // invoker, even if nothing happens, as with a missing popover target or an unknown
        // command.
        bool used;
        const char* topLayer;
        Log events;
    };
    // A command that does not suit its target, such as show-modal on a div, sends no event, while
    // a custom one such as --refresh sends only the command event. If commandfor finds its
    // element, popovertarget is ignored; with commandfor=none no element matches, so p is shown
    // through popovertarget. Command names and actions ignore case, and the unknown action "shows"
    // acts as a toggle. An input of type button with commandfor is not an invoker, though an image
    // input with popovertarget is.
    const Case cases[] = {
        // Command invokers.
        {"<button id=i commandfor=t command=show-modal></button><div id=t></div>", "", true, "", {}},
        {"<button id=i commandfor=t command=--refresh></button><dialog id=t></dialog>", "", true, "",
         {"command@t:--refresh<i"}},
        {"<button id=i commandfor=t command=SHOW-MODAL></button><dialog id=t></dialog>", "", true, "t!",
         {"command@t:show-modal<i", "beforetoggle@t:open", "toggle@t:open"}},
        {"<button id=i commandfor=t command=bogus></button><dialog id=t></dialog>", "", true, "", {}},
        {"<button id=i commandfor=t></button><dialog id=t></dialog>", "", true, "", {}},
        {"<button id=i commandfor=t command=close value=ok></button><dialog id=t></dialog>", "modal t", true, "",
         {"command@t:close<i", "beforetoggle@t:closed", "toggle@t:closed", "close@t=ok"}},
        {"<button id=i commandfor=t command=close></button><dialog id=t></dialog>", "modal t", true, "",
         {"command@t:close<i", "beforetoggle@t:closed", "toggle@t:closed", "close@t"}},
        {"<button id=i commandfor=t command=request-close></button><dialog id=t></dialog>", "modal t", true, "",
         {"command@t:request-close<i", "cancel@t", "beforetoggle@t:closed", "toggle@t:closed", "close@t"}},
        {"<button id=i commandfor=t command=toggle-popover></button><div id=t popover></div>", "", true, "t*",
         {"command@t:toggle-popover<i", "beforetoggle@t:open", "toggle@t:open"}},
        {"<button id=i commandfor=t command=show-popover></button><div id=t popover></div>", "show t", true, "t*",
         {"command@t:show-popover<i"}},
        {"<button id=i commandfor=t command=hide-popover></button><div id=t popover></div>", "", true, "",
         {"command@t:hide-popover<i"}},
        {"<button id=i commandfor=t command=show-popover popovertarget=p></button><div id=t popover></div>"
         "<div id=p popover></div>",
         "", true, "t*", {"command@t:show-popover<i", "beforetoggle@t:open", "toggle@t:open"}},
        {"<button id=i commandfor=none command=show-popover popovertarget=p></button><div id=p popover></div>", "",
         true, "p*", {"beforetoggle@p:open", "toggle@p:open"}},
        {"<input type=button id=i commandfor=t command=show-popover><div id=t popover></div>", "", false, "", {}},
        // Popover target invokers.
        {"<button id=i popovertarget=p popovertargetaction=SHOW></button><div id=p popover></div>", "show p", true,
         "p*", {}},
        {"<button id=i popovertarget=p popovertargetaction=show></button><div id=p popover></div>", "", true, "p*",
         {"beforetoggle@p:open", "toggle@p:open"}},
        {"<button id=i popovertarget=p popovertargetaction=hide></button><div id=p popover></div>", "", true, "",
         {}},
        {"<button id=i popovertarget=p popovertargetaction=shows></button><div id=p popover></div>", "show p",
         true, "", {"beforetoggle@p:closed", "toggle@p:closed"}},
        {"<input type=image id=i popovertarget=p><div id=p popover=manual></div>", "", true, "p*",
         {"beforetoggle@p:open", "toggle@p:open"}},
        {"<button id=i popovertarget=missing></button>", "", true, "", {}},
        {"<button id=i popovertarget=p></button><div id=p></div>", "", true, "", {}},
        {"<button id=i disabled popovertarget=p></button><div id=p popover></div>", "", false, "", {}},
        {"<div id=i popovertarget=p></div><div id=p popover></div>", "", false, "", {}},
        {"<button id=i></button>", "", false, "", {}},
    };
    for (const Case& item : cases)
    {
        PopoverPage fixture(item.html);
        fixture.Run(item.steps);
        // Drops the events of the setup steps, so the comparison covers the activation alone.
        fixture.runner.Clear();
        Element* button = fixture.ById("i");
        // Calls the activation directly and not through Click, so light dismiss plays no part in
        // these results. The button is passed both as the invoker and as the element that was hit.
        EXPECT_EQ(item.used, fixture.page->RunInvokerActivation(button, button)) << item.html;
        EXPECT_EQ(item.topLayer, fixture.TopLayer()) << item.html;
        EXPECT_EQ(item.events, fixture.runner.Only({"beforetoggle", "toggle", "command", "cancel", "close"}))
            << item.html;
    }

    // A button outside the document does nothing; a click inside a popover nested in its own
    // invoker is not the invoker's.
    PopoverPage fixture("<button id=i popovertarget=p><div id=p popover><span id=s>s</span></div></button>");
    // The smart pointer holds the new element, which is never inserted into the document. Its
    // popovertarget names a popover that exists, so the false result comes from the button being
    // detached.
    core::Ptr<browser::dom::Node> detached(new Element("button", browser::dom::HTMLNamespace));
    static_cast<Element*>(detached.Get())->SetAttribute("popovertarget", "p");
    EXPECT_FALSE(fixture.page->RunInvokerActivation(static_cast<Element*>(detached.Get()), nullptr));
    fixture.Run("show p");
    // The hit element s lies in p, which itself lies in the button. The activation counts as used,
    // yet p must stay open; toggling it would close the popover on every click in its content.
    EXPECT_TRUE(fixture.page->RunInvokerActivation(fixture.ById("i"), fixture.ById("s")));
    EXPECT_EQ("p*", fixture.TopLayer());
}
}
