// Pointer, compatibility mouse and click events on a parsed, styled and laid-out page, checked in
// the order a recording script runner of the tests' own sees them.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/input/PointerLocker.h"
#include "browser/ScriptRunner.h"
#include "browser/tests/input/RecordingRunner.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pointer_event_tests
{
using browser::InputController;
using browser::InputEventRecord;
using browser::MouseEventData;
using browser::Page;
using browser::PointerInput;
using input_tests::Log;
using input_tests::RecordingRunner;
using input_tests::RunnerPage;
using input_tests::Text;

namespace
{
    // Blocks from the top-left corner: the parent p (0-80) holds e (0-40) and f (40-80); the link
    // (80-120), the check box (120-140), a disabled button (140-170) and the text field (170-200).
    const char* const kEventsSheet = "body{margin:0} div{height:40px} #p{height:80px} a{display:block;height:40px}"
                                     "input,button{display:block;margin:0;width:200px}";
    // The inline heights make the rows that the tests aim at by y alone: 10 hits e, 50 hits f, 90
    // the link, 125 the check box, 150 the disabled button and 185 the field. A changed height
    // here or in the sheet moves the rows below it and so changes what those numbers hit.
    const char* const kEventsPage = "<!DOCTYPE html><div id=p><div id=e>E</div><div id=f>F</div></div>"
                                    "<a id=link href='next.html' target=side>L</a>"
                                    "<input id=box type=checkbox style='height:20px'>"
                                    "<button id=off disabled style='height:30px'>off</button>"
                                    "<input id=field style='height:30px'>";

    // Each test, or each case of a table, builds a page of its own, because hover, press, focus
    // and capture state live in the page's document and its controller and would carry over from
    // one case to the next.
    struct EventPage : RunnerPage
    {
        EventPage() : RunnerPage(kEventsSheet, kEventsPage, true, "https://example.test/dir/start.html") {}
    };

    // Pointer type and native id keep their defaults, which the controller takes for the mouse;
    // pen and touch inputs set both. The button matters for presses and releases only: a move
    // built with button 0 still reports -1 in its event.
    PointerInput Mouse(float x, float y, int32_t button = 0)
    {
        PointerInput input;
        input.position = {x, y};
        input.button = button;
        return input;
    }

}

TEST(PointerEventTests, AFirstClickFiresBoundaryPressReleaseAndClickInOrder)
{
    // No move comes before the press, so the press itself has to bring the pointer onto e. That is
    // why boundary events stand in front of pointerdown, and a second set for the mouse in front
    // of mousedown.
    EventPage fixture;
    InputController& controller = fixture.Controller();
    controller.PointerDown(Mouse(5, 10), 1);
    const InputEventRecord up = controller.PointerUp(Mouse(5, 10));
    // The whole log is compared, so an extra event fails the test as surely as a missing one. The
    // enter events run from the root down to e, and the pointer's own set is complete before the
    // mouse's set begins.
    const Log expected = {"pointerover@e",  "pointerenter@html", "pointerenter@body", "pointerenter@p",
                          "pointerenter@e", "pointerdown@e",     "mouseover@e",      "mouseenter@html",
                          "mouseenter@body", "mouseenter@p",     "mouseenter@e",     "mousedown@e",
                          "pointerup@e",    "mouseup@e",         "click@e"};
    EXPECT_EQ(expected, fixture.runner.log);
    EXPECT_TRUE(up.consumed);
    EXPECT_FALSE(up.activation.activated);

    const MouseEventData* down = fixture.runner.Find("pointerdown@e");
    ASSERT_NE(nullptr, down);
    EXPECT_TRUE(down->isPointerEvent);
    EXPECT_EQ(1, down->pointerId);
    EXPECT_TRUE(down->isPrimary);
    EXPECT_EQ(0, down->button);
    // A mask of the buttons held, not a button number: the primary button is bit 0, so it reads 1
    // while button reads 0. By the time of the click the button is up and the mask is 0. Pressure
    // follows the same pattern, 0.5 for a held mouse button and 0 without one.
    EXPECT_EQ(1u, down->buttons);
    EXPECT_FLOAT_EQ(0.5f, down->pressure);
    const MouseEventData* click = fixture.runner.Find("click@e");
    ASSERT_NE(nullptr, click);
    EXPECT_EQ(1, click->detail);
    EXPECT_EQ(0u, click->buttons);
    EXPECT_FLOAT_EQ(0.0f, click->pressure);
    const MouseEventData* mousedown = fixture.runner.Find("mousedown@e");
    ASSERT_NE(nullptr, mousedown);
    EXPECT_FALSE(mousedown->isPointerEvent);
    // Compatibility mouse events belong to no pointer, which is written as id -1, while the
    // mouse's pointer events carry id 1. The detail is the click count that was handed to
    // PointerDown.
    EXPECT_EQ(-1, mousedown->pointerId);
    EXPECT_EQ(1, mousedown->detail);
}

TEST(PointerEventTests, MovingBetweenSiblingsLeavesOneAndEntersTheOther)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    // Puts the pointer on e first; the log is then cleared so that only the crossing from e to f
    // is left to compare.
    controller.PointerMove(Mouse(5, 10));
    fixture.runner.Clear();
    const InputEventRecord moved = controller.PointerMove(Mouse(7, 50));
    // The ancestors p, body and html hold both siblings, so they are neither left nor entered. The
    // pointer events of the crossing, with their move, all come before the mouse events.
    const Log expected = {"pointerout@e", "pointerleave@e", "pointerover@f", "pointerenter@f", "pointermove@f",
                          "mouseout@e",   "mouseleave@e",   "mouseover@f",   "mouseenter@f",   "mousemove@f"};
    EXPECT_EQ(expected, fixture.runner.log);
    // Each side of the crossing names the other one: the out event tells where the pointer went,
    // the over event where it came from.
    EXPECT_EQ(fixture.ById("f"), fixture.runner.Find("pointerout@e")->relatedTarget);
    EXPECT_EQ(fixture.ById("e"), fixture.runner.Find("pointerover@f")->relatedTarget);
    const MouseEventData* move = fixture.runner.Find("pointermove@f");
    // Movement is the difference from the last position: 7 - 5 = 2 across and 50 - 10 = 40 down.
    EXPECT_FLOAT_EQ(2.0f, move->movement.x);
    EXPECT_FLOAT_EQ(40.0f, move->movement.y);
    // A move changes no button, and -1 says so; 0 would mean the primary button.
    EXPECT_EQ(-1, move->button);
    EXPECT_EQ(fixture.ById("f"), fixture.page->document->hoveredElement);
    EXPECT_EQ("text", Text(moved.cursor));

    // Below the content the root is hit: leave stops at the element that holds the new target.
    fixture.runner.Clear();
    // The content ends at 200, so 590 lies below every block. The root already held the pointer
    // through f, so it gets pointerover but no pointerenter, and it is not left either.
    controller.PointerMove(Mouse(5, 590));
    const Log off = fixture.runner.Only({"pointerout", "pointerleave", "pointerover", "pointerenter"});
    EXPECT_EQ((Log{"pointerout@f", "pointerleave@f", "pointerleave@p", "pointerleave@body", "pointerover@html"}), off);
}

TEST(PointerEventTests, ClicksGoToTheCommonAncestorOrToTheCaptureTarget)
{
    // Pressed on e, released on its sibling f: the release goes to f, the click to their parent.
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        // The press and the release have different targets, e and f. Their nearest common ancestor
        // is p, and that is where the click has to go.
        controller.PointerDown(Mouse(5, 10), 1);
        controller.PointerMove(Mouse(5, 50));
        fixture.runner.Clear();
        controller.PointerUp(Mouse(5, 50));
        EXPECT_EQ((Log{"pointerup@f", "mouseup@f", "click@p"}), fixture.runner.log);
    }
    // e takes the pointer at its pointerdown: every later event of the press goes to e.
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        browser::dom::Element* e = fixture.ById("e");
        // Plays the part of a script that captures the pointer in its pointerdown listener. It
        // only sets the pending capture; the controller makes it effective when it handles the
        // next input.
        fixture.runner.hook = [&](Page& frame, browser::dom::Node* target, const MouseEventData& data) {
            if (data.type.View().Equals("pointerdown") && target == e)
                frame.document->PointerRecordFor(data.pointerId).pendingCapture = e;
        };
        controller.PointerDown(Mouse(5, 10), 1);
        fixture.runner.Clear();
        controller.PointerMove(Mouse(5, 50));
        // The log was cleared after the press, so gotpointercapture first shows up here, right
        // before the event that is sent to e because of it. No out or leave appears, although y 50
        // lies on f.
        EXPECT_EQ((Log{"gotpointercapture@e", "pointermove@e", "mousemove@e"}), fixture.runner.log);
        // Hover follows the capture too, not the element under the pointer.
        EXPECT_EQ(e, fixture.page->document->hoveredElement);
        fixture.runner.Clear();
        controller.PointerUp(Mouse(5, 50));
        // The release still belongs to e. Only after it does the capture end, and the pointer then
        // crosses to f with the usual boundary events, first for the pointer and then for the
        // mouse. The click comes last and stays with e, instead of going to p as in the case
        // without capture.
        const Log expected = {"pointerup@e", "mouseup@e", "lostpointercapture@e", "pointerout@e", "pointerleave@e",
                              "pointerover@f", "pointerenter@f", "mouseout@e", "mouseleave@e", "mouseover@f",
                              "mouseenter@f", "click@e"};
        EXPECT_EQ(expected, fixture.runner.log);
        // Record 1 is the mouse's. A capture left in it would send the next press to e as well,
        // wherever that press falls.
        EXPECT_EQ(nullptr, fixture.page->document->PointerRecordFor(1).capture);
    }
}

TEST(PointerEventTests, ACancelledPointerDownSilencesMouseEventsAndKeepsTheFocusButStillClicks)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    fixture.runner.cancel.insert("pointerdown");
    // Aims at the text field (170-200) because it is the element whose focus shows whether the
    // default of a press ran.
    controller.PointerDown(Mouse(5, 185), 1);
    controller.PointerMove(Mouse(6, 186));
    controller.PointerUp(Mouse(6, 186));
    // The compatibility mouse still follows the pointer (over and enter), but sends no button events.
    const Log seen = fixture.runner.Only({"pointerdown", "mousedown", "mousemove", "mouseup", "mouseover", "click"});
    // The filter names every mouse button event and mousemove, so their absence is checked along
    // with the order of the rest. The click does not depend on the cancelled pointerdown.
    EXPECT_EQ((Log{"pointerdown@field", "mouseover@field", "click@field"}), seen);
    EXPECT_EQ(nullptr, fixture.page->document->focusedElement);
    // The flag lasts for one press and must be down again after the release; otherwise the next
    // press below would send no mousedown and move no focus.
    EXPECT_FALSE(controller.pointers[0].suppressMouseEvents);

    // The next press is a normal one again and moves the focus.
    fixture.runner.cancel.clear();
    fixture.runner.Clear();
    // The same place is pressed again with nothing cancelled, which shows that the missing focus
    // above came from the cancel and not from the field.
    controller.PointerDown(Mouse(6, 186), 1);
    EXPECT_EQ((Log{"pointerdown@field", "mousedown@field"}), fixture.runner.Only({"pointerdown", "mousedown"}));
    EXPECT_EQ(fixture.ById("field"), fixture.page->document->focusedElement);
}

TEST(PointerEventTests, SecondAndThirdClicksCountAndOnlyTheSecondFiresDblclick)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    // For the mouse the caller does the counting: the second argument of PointerDown is the click
    // count, and the events only pass it on. Touch differs, as the tap tests show.
    for (int32_t count = 1; count <= 3; ++count)
    {
        controller.PointerDown(Mouse(5, 10), count);
        controller.PointerUp(Mouse(5, 10));
    }
    EXPECT_EQ((Log{"click@e", "click@e", "dblclick@e", "click@e"}), fixture.runner.Only({"click", "dblclick"}));
    std::vector<int32_t> details;
    // The log and the records grow together, so entry i of one describes entry i of the other.
    // Find would not do here, since several entries carry the same name.
    for (size_t i = 0; i < fixture.runner.log.size(); ++i)
        if (fixture.runner.log[i] == "click@e" || fixture.runner.log[i] == "dblclick@e")
            details.push_back(fixture.runner.records[i].detail);
    // The second release gives two events with detail 2, its click and then the dblclick; the
    // third gives a click with 3 and no further dblclick.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 2, 3}), details);
    EXPECT_FALSE(fixture.runner.Find("dblclick@e")->isPointerEvent);
}

TEST(PointerEventTests, OtherButtonsFireAuxclickAndTheSecondaryOneContextmenu)
{
    // Buttons are numbered as in the DOM: 0 primary, 1 middle, 2 secondary. The y picks the row,
    // 10 for e and 150 for the disabled button, which spans 140 to 170.
    const struct
    {
        int32_t button;
        float y;
        Log expected;
    } cases[] = {
        {2, 10, {"pointerdown@e", "mousedown@e", "pointerup@e", "mouseup@e", "auxclick@e", "contextmenu@e"}},
        {1, 10, {"pointerdown@e", "mousedown@e", "pointerup@e", "mouseup@e", "auxclick@e"}},
        // A disabled control gets no auxclick; contextmenu does not depend on it.
        {1, 150, {"pointerdown@off", "mousedown@off", "pointerup@off", "mouseup@off"}},
        {2, 150, {"pointerdown@off", "mousedown@off", "pointerup@off", "mouseup@off", "contextmenu@off"}},
    };
    for (const auto& item : cases)
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        // Half a pixel is added so that the position has a fraction to lose: 5 becomes 5.5 and 10
        // becomes 10.5, both still inside the same row.
        controller.PointerDown(Mouse(5.5f, item.y + 0.5f, item.button), 1);
        controller.PointerUp(Mouse(5.5f, item.y + 0.5f, item.button));
        // The list of names includes click although no case expects one: a button other than the
        // primary must never produce it.
        EXPECT_EQ(item.expected,
                  fixture.runner.Only({"pointerdown", "pointerup", "mousedown", "mouseup", "auxclick", "contextmenu",
                                       "click"}))
            << item.button << " at " << item.y;
        // Find gives null when no such event was logged, so these checks run for the two cases on
        // e and are passed over for the disabled button.
        if (const MouseEventData* aux = fixture.runner.Find("auxclick@e"))
        {
            EXPECT_EQ(item.button, aux->button);
            // The press was at 5.5, and auxclick reports the whole coordinate 5.
            EXPECT_FLOAT_EQ(5.0f, aux->clientPosition.x);
            EXPECT_TRUE(aux->isPointerEvent);
        }
    }
}

TEST(PointerEventTests, ASecondButtonShowsAsMovesAndMouseDownUp)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    // The primary button goes down first and comes up last, with the middle button pressed and
    // released in between. Only the first press and the last release may appear as pointerdown and
    // pointerup.
    controller.PointerDown(Mouse(5, 10, 0), 1);
    controller.PointerDown(Mouse(5, 10, 1), 1);
    controller.PointerUp(Mouse(5, 10, 1));
    controller.PointerUp(Mouse(5, 10, 0));
    // The middle button's release clicks it at once; the primary release ends the sequence.
    const Log expected = {"pointerdown@e", "mousedown@e", "pointermove@e", "mousedown@e", "pointermove@e",
                          "mouseup@e",     "auxclick@e",  "pointerup@e",   "mouseup@e",   "click@e"};
    EXPECT_EQ(expected, fixture.runner.Only({"pointerdown", "pointermove", "pointerup", "mousedown", "mouseup",
                                             "auxclick", "click"}));
    std::vector<uint32_t> buttons;
    // The rfind call with position 0 tests whether the entry starts with the name, so the target
    // after the @ does not matter.
    for (size_t i = 0; i < fixture.runner.log.size(); ++i)
        if (fixture.runner.log[i].rfind("pointermove", 0) == 0)
            buttons.push_back(fixture.runner.records[i].buttons);
    // The middle button is bit 2 of the mask, worth 4. With the primary button held the first move
    // carries 1 + 4 = 5, and after the middle button's release only 1 is left.
    EXPECT_EQ((std::vector<uint32_t>{5, 1}), buttons);
}

TEST(PointerEventTests, ClickActivationFollowsLinksAndTogglesCheckBoxesUnlessCancelled)
{
    {
        // "side" names no frame: a new window, which the press's user activation allows.
        EventPage fixture;
        InputController& controller = fixture.Controller();
        // Must come before the release, which is where the link is followed; the test talks to the
        // controller directly and records the activation on the page itself.
        fixture.page->RecordUserActivation();
        controller.PointerDown(Mouse(5, 90), 1);
        const InputEventRecord record = controller.PointerUp(Mouse(5, 90));
        EXPECT_TRUE(record.activation.activated);
        // The record carries the href as it is written, not resolved against the page's address.
        // Whoever acts on the record has to resolve it.
        EXPECT_EQ("next.html", Text(record.activation.url));
        EXPECT_EQ("side", Text(record.activation.target));
        EXPECT_EQ(fixture.ById("link"), record.activation.element);
    }
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        browser::dom::Element* box = fixture.ById("box");
        // Inside the check box's row, 120 to 140.
        controller.PointerDown(Mouse(5, 125), 1);
        controller.PointerUp(Mouse(5, 125));
        EXPECT_TRUE(browser::forms::IsChecked(box));
        // Script hears the click first; input and change follow only once it is known that the
        // click was not cancelled.
        EXPECT_EQ((Log{"click@box", "input@box", "change@box"}), fixture.runner.Only({"click", "input", "change"}));

        // A cancelled click puts the old state back and fires neither input nor change.
        fixture.runner.cancel.insert("click");
        fixture.runner.Clear();
        controller.PointerDown(Mouse(5, 125), 1);
        const InputEventRecord cancelled = controller.PointerUp(Mouse(5, 125));
        // The box was already checked by the first click, so true here means that the second click
        // changed nothing in the end. Without the restore it would read false.
        EXPECT_TRUE(browser::forms::IsChecked(box));
        EXPECT_TRUE(cancelled.activation.clickCancelled);
        EXPECT_EQ((Log{"click@box"}), fixture.runner.Only({"click", "input", "change"}));
    }
}

TEST(PointerEventTests, WithoutAScriptRunnerStateStillChanges)
{
    EventPage fixture;
    // The runner object still exists and would record anything sent to it, which is what lets the
    // empty log below prove that no event went out.
    fixture.page->scriptRunner = nullptr;
    InputController& controller = fixture.Controller();
    controller.PointerDown(Mouse(5, 125), 1);
    const InputEventRecord record = controller.PointerUp(Mouse(5, 125));
    EXPECT_TRUE(record.consumed);
    EXPECT_TRUE(browser::forms::IsChecked(fixture.ById("box")));
    EXPECT_TRUE(fixture.runner.log.empty());
    // Boundary bookkeeping goes on without events.
    EXPECT_EQ(fixture.ById("box"), fixture.page->document->PointerRecordFor(1).target);
}

TEST(PointerEventTests, CancellingAPointerSendsCancelThenOutAndLeave)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    controller.PointerDown(Mouse(5, 10), 1);
    fixture.runner.Clear();
    // Index 0 is the mouse's record, which is there from the start and is kept when pen and touch
    // records come and go.
    InputController::PointerState& mouse = controller.pointers[0];
    controller.CancelPointer(mouse);
    // After the cancel the pointer leaves everything it was over, from e outward to the root. No
    // mouse event is part of this.
    const Log expected = {"pointercancel@e", "pointerout@e", "pointerleave@e", "pointerleave@p", "pointerleave@body",
                          "pointerleave@html"};
    EXPECT_EQ(expected, fixture.runner.log);
    const MouseEventData* cancel = fixture.runner.Find("pointercancel@e");
    // The cancel event carries no position, although the press was at 5, 10.
    EXPECT_FLOAT_EQ(0.0f, cancel->clientPosition.x);
    EXPECT_EQ(0u, mouse.buttons);
    // A cancel made on the controller leaves the flag set, and the release that follows is then
    // ignored as a click. A cancel through the page clears it for the mouse, as a later test
    // checks.
    EXPECT_TRUE(mouse.cancelled);
    // The release after a cancel clicks nothing.
    fixture.runner.Clear();
    controller.PointerUp(Mouse(5, 10));
    EXPECT_TRUE(fixture.runner.Only({"click"}).empty());
}

TEST(PointerEventTests, APageCancelFiresPointercancelOnceThenDropsThePenOrTouchRecord)
{
    // Type 2 is a pen and 3 a touch. Both have records that exist only while the pointer does,
    // unlike the mouse's.
    for (const uint8_t type : {uint8_t{2}, uint8_t{3}})
    {
        for (const bool cancelledBefore : {false, true})
        {
            EventPage fixture;
            InputController& controller = fixture.Controller();
            PointerInput input = Mouse(5, 10);
            input.pointerType = type;
            input.nativeId = 7;
            controller.PointerDown(input, 1);
            // With false the lookup only searches: a pointer it does not know gives null and the
            // number of records stays the same. The ASSERT matters because the result is
            // dereferenced below.
            ASSERT_NE(nullptr, controller.FindPointer(input, false));
            if (cancelledBefore)
                controller.CancelPointer(*controller.FindPointer(input, false));
            // Drops the first pointercancel of the case that was cancelled beforehand, so the log
            // shows only what the page's cancel adds.
            fixture.runner.Clear();
            const InputEventRecord record = fixture.page->PointerCancel(input);
            EXPECT_TRUE(record.needsRepaint);
            // A pointer that was already cancelled must not be told twice, but its record has to
            // go in both cases.
            EXPECT_EQ(cancelledBefore ? Log{} : Log{"pointercancel@e"}, fixture.runner.Only({"pointercancel"}))
                << int(type);
            EXPECT_EQ(nullptr, controller.FindPointer(input, false)) << int(type);
            // The one left is the mouse's.
            EXPECT_EQ(1u, controller.pointers.Count());
            // The flag marks an input being handled, and a cancel that arrives during one is
            // dropped. Left set, it would make the controller turn away later input.
            EXPECT_FALSE(controller.busy);
        }
    }
}

TEST(PointerEventTests, APageCancelOfTheMouseEndsItsPressAndKeepsItsRecord)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    controller.PointerDown(Mouse(5, 10), 1);
    // The press made e active. Checking it here gives the null check after the cancel its meaning.
    EXPECT_EQ(fixture.ById("e"), fixture.page->document->activeElement);
    fixture.runner.Clear();
    const InputEventRecord record = fixture.page->PointerCancel(Mouse(5, 10));
    EXPECT_TRUE(record.needsRepaint);
    EXPECT_EQ((Log{"pointercancel@e"}), fixture.runner.Only({"pointercancel"}));
    EXPECT_EQ(nullptr, fixture.page->document->activeElement);
    EXPECT_FALSE(controller.pressing);
    // An ASSERT, since the next lines index the record. A pen or touch record would be gone by
    // now.
    ASSERT_EQ(1u, controller.pointers.Count());
    EXPECT_FALSE(controller.pointers[0].cancelled);
    EXPECT_EQ(0u, controller.pointers[0].buttons);

    // The mouse can be cancelled again: its cancelled flag was cleared.
    controller.PointerDown(Mouse(5, 50), 1);
    // The new press on f is logged first and cleared, which leaves only the second cancel to
    // compare.
    fixture.runner.Clear();
    fixture.page->PointerCancel(Mouse(5, 50));
    EXPECT_EQ((Log{"pointercancel@f"}), fixture.runner.Only({"pointercancel"}));
}

TEST(PointerEventTests, APageCancelOfAnUnknownPointerOrDuringAnotherInputChangesNothing)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    // This pen has not touched the page yet, so the controller holds no record for it.
    PointerInput pen = Mouse(5, 10);
    pen.pointerType = 2;
    pen.nativeId = 3;
    InputEventRecord record = fixture.page->PointerCancel(pen);
    EXPECT_FALSE(record.needsRepaint);
    // The record comes back empty: no repaint and no cursor, so the caller has nothing to apply.
    EXPECT_TRUE(record.cursor.IsEmpty());
    EXPECT_EQ(nullptr, controller.FindPointer(pen, false));
    EXPECT_EQ(1u, controller.pointers.Count());

    // While a listener runs inside another entry point the cancel is dropped.
    controller.PointerDown(pen, 1);
    fixture.runner.Clear();
    bool tried = false;
    // The runner calls the hook for each event it gets, and one move sends several. The flag
    // limits the attempt to the first of them.
    fixture.runner.hook = [&](Page& frame, browser::dom::Node*, const MouseEventData&) {
        if (!tried)
        {
            tried = true;
            record = frame.TopPage()->PointerCancel(pen);
        }
    };
    controller.PointerMove(pen);
    // The result of the first cancel was also false, so the next check proves something only if
    // the hook really ran.
    EXPECT_TRUE(tried);
    EXPECT_FALSE(record.needsRepaint);
    EXPECT_TRUE(fixture.runner.Only({"pointercancel"}).empty());
    // Dropped means not done later either: the pen's record is still there once the move has
    // ended.
    EXPECT_NE(nullptr, controller.FindPointer(pen, false));
}

TEST(PointerEventTests, TheMouseLeavingThePageLeavesEveryElementItWasOver)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    controller.PointerMove(Mouse(5, 10));
    fixture.runner.Clear();
    controller.PointerLeave();
    // Leaving runs from e outward to the root, the reverse of entering, and again the pointer's
    // set is finished before the mouse's begins.
    const Log expected = {"pointerout@e",   "pointerleave@e", "pointerleave@p", "pointerleave@body",
                          "pointerleave@html", "mouseout@e",  "mouseleave@e",   "mouseleave@p",
                          "mouseleave@body", "mouseleave@html"};
    EXPECT_EQ(expected, fixture.runner.log);
    EXPECT_EQ(nullptr, fixture.page->document->hoveredElement);
    // Without a position there is no place left to be over, and a second leave finds no element to
    // tell.
    EXPECT_FALSE(controller.pointers[0].hasPosition);
    fixture.runner.Clear();
    controller.PointerLeave();
    EXPECT_TRUE(fixture.runner.log.empty());
}

TEST(PointerEventTests, ARefreshAfterTheLayoutMovedFollowsThePointerToItsNewElement)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    controller.PointerMove(Mouse(5, 10));
    fixture.runner.Clear();
    // Nothing moved: nothing to tell.
    controller.RefreshHover(true);
    EXPECT_TRUE(fixture.runner.log.empty());

    // e shrinks away and f slides under the pointer.
    fixture.ById("e")->SetAttribute("style", "height:0");
    // The style change alone moves no boxes. Layout and paint have to run before the refresh,
    // which looks up the element under the unchanged point 5, 10; f now spans 0 to 40 there.
    fixture.page->Update();
    fixture.page->Paint();
    controller.RefreshHover(true);
    // The boundary events are the same as for a real crossing, but there is no pointermove or
    // mousemove, because the pointer itself stayed where it was.
    const Log expected = {"pointerout@e", "pointerleave@e", "pointerover@f", "pointerenter@f",
                          "mouseout@e",   "mouseleave@e",   "mouseover@f",   "mouseenter@f"};
    EXPECT_EQ(expected, fixture.runner.log);
    EXPECT_EQ(fixture.ById("f"), fixture.page->document->hoveredElement);
    const MouseEventData* over = fixture.runner.Find("pointerover@f");
    ASSERT_NE(nullptr, over);
    EXPECT_EQ(-1, over->button);
    EXPECT_EQ(fixture.ById("e"), over->relatedTarget);
}

TEST(PointerEventTests, AListenerThatRemovesTheTargetEndsTheSequenceSafely)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    browser::dom::Element* e = fixture.ById("e");
    // Owns the element after its removal. The hook goes on comparing targets with the raw pointer
    // e, and that pointer must not outlive the element.
    core::Ptr<browser::dom::Node> kept;
    fixture.runner.hook = [&](Page& frame, browser::dom::Node* target, const MouseEventData& data) {
        if (data.type.View().Equals("pointerdown") && target == e)
        {
            kept = e->parent->RemoveChild(e);
            // Layout and paint run inside the listener, so the rest of the press already meets a
            // page where f has moved up to 0-40.
            frame.Update();
            frame.Paint();
        }
    };
    controller.PointerDown(Mouse(5, 10), 1);
    controller.PointerUp(Mouse(5, 10));
    ASSERT_NE(nullptr, kept);
    // The removed element gets nothing more: the pointer is over its parent from then on, the
    // release reaches f (moved up under the pointer) and the click their common parent.
    bool afterDown = false;
    // Entries up to and including pointerdown@e are allowed to name e. The flag is set after the
    // check, so the pointerdown entry itself is not reported.
    for (const std::string& entry : fixture.runner.log)
    {
        if (afterDown && entry.find("@e") != std::string::npos)
            ADD_FAILURE() << entry;
        afterDown = afterDown || entry == "pointerdown@e";
    }
    EXPECT_EQ((Log{"mousedown@p", "pointerup@f", "mouseup@f", "click@p"}),
              fixture.runner.Only({"mousedown", "pointerup", "mouseup", "click"}));
}

namespace
{
    // Sets no modifiers. The type defaults to keydown, so calls to KeyUp have to pass keyup
    // themselves.
    browser::KeyInput KeyOf(const char* key, const char* type = "keydown")
    {
        browser::KeyInput input;
        input.type = core::String(core::StringView(type));
        input.key = core::String(core::StringView(key));
        return input;
    }
}

TEST(KeyActivationTests, EnterFollowsAFocusedLinkWithATrustedClick)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    // The focus is set directly, without a pointer, so the click found below can only come from
    // the key.
    controller.Focus(fixture.page.Get(), fixture.ById("link"), true, false);
    fixture.page->RecordUserActivation();
    const InputEventRecord record = controller.KeyDown(KeyOf("Enter"));
    EXPECT_TRUE(record.activation.activated);
    EXPECT_EQ("next.html", Text(record.activation.url));
    const MouseEventData* click = fixture.runner.Find("click@link");
    ASSERT_NE(nullptr, click);
    // A click made by a key has no pointer behind it: id -1, no buttons held and position 0,
    // although the link starts at y 80.
    EXPECT_EQ(-1, click->pointerId);
    EXPECT_EQ(0u, click->buttons);
    EXPECT_FLOAT_EQ(0.0f, click->clientPosition.y);
}

TEST(KeyActivationTests, SpaceTogglesACheckBoxOnReleaseOnlyWhileItKeepsTheFocus)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    browser::dom::Element* box = fixture.ById("box");
    controller.Focus(fixture.page.Get(), box, true, false);
    // Enter follows a link but does not toggle a check box, so the box must stay unchecked here.
    controller.KeyDown(KeyOf("Enter"));
    EXPECT_FALSE(browser::forms::IsChecked(box));
    // Space works in two steps: the key's press only makes the box active, and the release clicks
    // it.
    controller.KeyDown(KeyOf(" "));
    EXPECT_FALSE(browser::forms::IsChecked(box));
    EXPECT_EQ(box, fixture.page->document->activeElement);
    controller.KeyUp(KeyOf(" ", "keyup"));
    EXPECT_TRUE(browser::forms::IsChecked(box));
    EXPECT_EQ((Log{"click@box", "input@box", "change@box"}), fixture.runner.Only({"click", "input", "change"}));

    // The focus moved away before the release: the active state ends and nothing is clicked.
    fixture.runner.Clear();
    controller.KeyDown(KeyOf(" "));
    // Between press and release the focus goes to the field, so the release finds another focused
    // element than the one that was made active.
    controller.Focus(fixture.page.Get(), fixture.ById("field"), true, false);
    controller.KeyUp(KeyOf(" ", "keyup"));
    // Still checked from the first round; a click on this release would have unchecked it.
    EXPECT_TRUE(browser::forms::IsChecked(box));
    EXPECT_EQ(nullptr, fixture.page->document->activeElement);
    EXPECT_TRUE(fixture.runner.Only({"click"}).empty());
}

namespace
{
    // Stands in for the window that really holds the mouse. It counts the calls and can refuse a
    // lock, so the tests can tell a change of element, which must not reach the window, from a new
    // lock.
    class CountingLocker : public browser::PointerLocker
    {
    public:
        bool LockPointer(Page*) override
        {
            ++locks;
            return accept;
        }
        void UnlockPointer(Page*) override { ++unlocks; }
        int locks = 0;
        int unlocks = 0;
        bool accept = true;
    };
}

TEST(PointerLockTests, TheLockFreezesTheMouseOnItsElementAndMovesBetweenElementsWithoutTheWindow)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    CountingLocker locker;
    controller.pointerLocker = &locker;
    browser::dom::Element* e = fixture.ById("e");
    browser::dom::Element* f = fixture.ById("f");
    // Gives the mouse the position 5, 10 at which the lock will freeze it.
    controller.PointerMove(Mouse(5, 10));
    fixture.runner.Clear();

    locker.accept = false;
    EXPECT_FALSE(controller.RequestPointerLock(fixture.page.Get(), e));
    locker.accept = true;
    ASSERT_TRUE(controller.RequestPointerLock(fixture.page.Get(), e));
    EXPECT_TRUE(controller.RequestPointerLock(fixture.page.Get(), e));
    // Three requests, two calls: the refused one counts, the accepted one counts, and the repeat
    // for the element that already holds the lock succeeds without asking the window.
    EXPECT_EQ(2, locker.locks);
    // Only the accepted request is announced. The repeat changed nothing and logs nothing.
    EXPECT_EQ((Log{"pointerlockchange@top"}), fixture.runner.log);

    // Moves keep the frozen position on the lock element and report the window's movement.
    fixture.runner.Clear();
    // The position 300, 50 lies on f and far from the frozen point, which makes it visible if it
    // is used by mistake. The movement is given apart from it: the difference of positions would
    // be 295 and 40, not 7 and -3.
    PointerInput move = Mouse(300, 50);
    move.movement = {7, -3};
    const InputEventRecord moved = controller.PointerMove(move);
    EXPECT_EQ("none", Text(moved.cursor));
    const MouseEventData* data = fixture.runner.Find("pointermove@e");
    ASSERT_NE(nullptr, data);
    EXPECT_FLOAT_EQ(7.0f, data->movement.x);
    EXPECT_FLOAT_EQ(-3.0f, data->movement.y);
    EXPECT_FLOAT_EQ(5.0f, data->clientPosition.x);

    // To another element: no second window lock, one notification.
    fixture.runner.Clear();
    EXPECT_TRUE(controller.RequestPointerLock(fixture.page.Get(), f));
    // The count is still 2 from before, so the window was not asked again.
    EXPECT_EQ(2, locker.locks);
    EXPECT_EQ(f, fixture.page->document->pointerLockElement);
    EXPECT_EQ((Log{"pointerlockchange@top"}), fixture.runner.log);

    // Escape ends a valid lock and takes the key.
    fixture.runner.Clear();
    // Consumed means the page's own handling of Escape is skipped; the log below holds the lock
    // change and no keydown.
    EXPECT_TRUE(controller.KeyDown(KeyOf("Escape")).consumed);
    EXPECT_EQ(1, locker.unlocks);
    EXPECT_EQ(nullptr, fixture.page->document->pointerLockElement);
    EXPECT_EQ(nullptr, controller.lockPage);
    EXPECT_EQ((Log{"pointerlockchange@top"}), fixture.runner.log);
}

TEST(PointerLockTests, ALockWhoseElementLeftIsDroppedAtTheNextMove)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    CountingLocker locker;
    controller.pointerLocker = &locker;
    browser::dom::Element* e = fixture.ById("e");
    ASSERT_TRUE(controller.RequestPointerLock(fixture.page.Get(), e));
    // Keeps the removed element alive for the rest of the test.
    core::Ptr<browser::dom::Node> removed = e->parent->RemoveChild(e);
    fixture.page->Update();
    fixture.page->Paint();
    fixture.runner.Clear();
    const InputEventRecord moved = controller.PointerMove(Mouse(5, 10));
    EXPECT_EQ(1, locker.unlocks);
    EXPECT_EQ(nullptr, controller.lockPage);
    EXPECT_NE("none", Text(moved.cursor));
    // The lock is given up before the move is handled, so the notification is first in the log and
    // the move's own events come after it, with an ordinary cursor.
    EXPECT_EQ("pointerlockchange@top", fixture.runner.log.front());
    // With the lock gone, Escape is an ordinary key.
    EXPECT_FALSE(controller.KeyDown(KeyOf("Escape")).consumed);
}

TEST(WheelTests, TheWheelEventCarriesTheDeltasAndCancellingItConsumesTheTurn)
{
    // The third case holds Control without cancelling: the modifier is reported to the listener
    // but does not consume the turn by itself.
    const struct
    {
        bool cancel;
        uint8_t control;
        bool consumed;
    } cases[] = {{false, 0, false}, {true, 0, true}, {false, 1, false}};
    for (const auto& item : cases)
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        if (item.cancel)
            fixture.runner.cancel.insert("wheel");
        // The order is Control, Shift, Alt, Meta, the same as in a key's input.
        const uint8_t modifiers[4] = {item.control, 0, 0, 0};
        const InputEventRecord record = controller.Wheel({5, 50}, {0, 0}, {0, 64}, modifiers);
        EXPECT_EQ(item.consumed, record.consumed) << item.cancel;
        // At y 50 the wheel is over f. It is the only event: turning the wheel does not bring the
        // mouse onto f with boundary events.
        EXPECT_EQ((Log{"wheel@f"}), fixture.runner.log);
        // Deltas are kept in a list of their own; the ASSERT guards the index that follows.
        ASSERT_EQ(1u, fixture.runner.deltas.size());
        EXPECT_FLOAT_EQ(64.0f, fixture.runner.deltas[0].second);
        EXPECT_FALSE(fixture.runner.records[0].isPointerEvent);
        EXPECT_EQ(item.control, fixture.runner.records[0].modifiers[0]);
    }
}

namespace
{
    // The id is fixed so that a press, its moves and its lift find the same record. The time is a
    // parameter because it decides between a tap, a repeated tap and a long press.
    PointerInput Finger(float x, float y, double time)
    {
        PointerInput input;
        input.pointerType = 3;
        input.nativeId = 11;
        input.position = {x, y};
        input.timeStamp = time;
        return input;
    }
}

TEST(TouchTests, ATapFiresPointerEventsAtOnceAndTheMouseEventsAtTheLift)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    const InputEventRecord down = controller.PointerDown(Finger(5, 10, 1000), 1);
    EXPECT_FALSE(down.consumed);
    controller.PointerUp(Finger(5, 10, 1100));
    // A touch is captured by its target at once, without a listener asking. The lift ends the
    // capture and leaves every element, since a lifted finger hovers over nothing. Only then does
    // the mouse's whole sequence follow in one go, from mouseover to click.
    const Log expected = {
        "pointerover@e",     "pointerenter@html", "pointerenter@body",  "pointerenter@p",    "pointerenter@e",
        "pointerdown@e",     "gotpointercapture@e", "pointerup@e",      "lostpointercapture@e", "pointerout@e",
        "pointerleave@e",    "pointerleave@p",    "pointerleave@body",  "pointerleave@html", "mouseover@e",
        "mouseenter@html",   "mouseenter@body",   "mouseenter@p",       "mouseenter@e",      "mousemove@e",
        "mousedown@e",       "mouseup@e",         "click@e"};
    EXPECT_EQ(expected, fixture.runner.log);
    EXPECT_EQ(3, fixture.runner.Find("pointerdown@e")->pointerType);
    // The touch pointer's record ends with the touch.
    EXPECT_EQ(1u, controller.pointers.Count());
}

TEST(TouchTests, QuickTapsCountUpAndALongPressOpensTheContextMenu)
{
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        const double times[] = {1000, 1200, 1400, 1600};
        for (double time : times)
        {
            controller.PointerDown(Finger(5, 10, time), 1);
            // The lift is one pixel away in both directions and 50 later than the press, which
            // still counts as a tap.
            controller.PointerUp(Finger(6, 11, time + 50));
        }
        EXPECT_EQ((Log{"click@e", "click@e", "dblclick@e", "click@e", "click@e"}),
                  fixture.runner.Only({"click", "dblclick"}));
        std::vector<int32_t> details;
        for (size_t i = 0; i < fixture.runner.log.size(); ++i)
            if (fixture.runner.log[i] == "click@e")
                details.push_back(fixture.runner.records[i].detail);
        // Each press was passed the count 1, yet the details rise to 4: for touch the controller
        // counts taps itself, from their times and places. Only the second gives a dblclick.
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), details);
    }
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        controller.PointerDown(Finger(5, 10, 1000), 1);
        // Held for 500 instead of 50, the touch is a long press. The filter also takes in click
        // and the mouse events, so it is shown that none of them follows.
        controller.PointerUp(Finger(5, 10, 1500));
        EXPECT_EQ((Log{"contextmenu@e"}), fixture.runner.Only({"contextmenu", "click", "mouse"}));
        EXPECT_EQ(0, fixture.runner.Find("contextmenu@e")->button);
    }
}

TEST(TouchTests, AFingerMovingPastTheSlopPansWhereTouchActionAllowsIt)
{
    // Up by 16 pixels: the pointer is cancelled and the pan, which nothing inside the page takes,
    // is left for the top page; the lift fires no pointerup and no tap.
    {
        EventPage fixture;
        InputController& controller = fixture.Controller();
        controller.PointerDown(Finger(5, 30, 1000), 1);
        // From y 30 to 14 the finger goes up by 16. The leftover is positive for an upward move,
        // and it holds the whole distance, with no part held back for the slop.
        const InputEventRecord moved = controller.PointerMove(Finger(5, 14, 1010));
        EXPECT_FLOAT_EQ(16.0f, moved.panLeftover.y);
        EXPECT_FALSE(moved.consumed);
        const InputEventRecord more = controller.PointerMove(Finger(5, 10, 1020));
        // Once the pan runs, each move reports only its own step: 14 - 10 = 4.
        EXPECT_FLOAT_EQ(4.0f, more.panLeftover.y);
        controller.PointerUp(Finger(5, 10, 1030));
        EXPECT_EQ((Log{"pointercancel@e"}), fixture.runner.Only({"pointercancel", "pointerup", "click", "mouse"}));
    }
    // Sideways where only vertical panning is allowed: moves go on as pointer events, no tap.
    {
        EventPage fixture;
        // The inline style adds only touch-action; the height of 40 still comes from the sheet, so
        // the rows stay in place.
        fixture.ById("e")->SetAttribute("style", "touch-action: pan-y");
        fixture.page->Update();
        fixture.page->Paint();
        InputController& controller = fixture.Controller();
        controller.PointerDown(Finger(5, 10, 1000), 1);
        // Twenty pixels sideways is past the slop, but pan-y does not allow a horizontal pan. The
        // pointer is therefore not cancelled and e goes on getting its events.
        const InputEventRecord moved = controller.PointerMove(Finger(25, 10, 1010));
        EXPECT_FLOAT_EQ(0.0f, moved.panLeftover.x);
        controller.PointerUp(Finger(25, 10, 1020));
        // The distance still rules out a tap, so pointerup is followed by neither mouse events nor
        // a click.
        EXPECT_EQ((Log{"pointermove@e", "pointerup@e"}),
                  fixture.runner.Only({"pointercancel", "pointermove", "pointerup", "click", "mouse"}));
    }
}

TEST(TouchTests, ACancelledTouchDownSkipsTheMouseButtonEventsAndPressDefaultsButStillClicks)
{
    EventPage fixture;
    InputController& controller = fixture.Controller();
    fixture.runner.cancel.insert("pointerdown");
    // Consumed here because the listener cancelled it; an ordinary touch press returns false, as
    // the tap test shows.
    EXPECT_TRUE(controller.PointerDown(Finger(5, 185, 1000), 1).consumed);
    controller.PointerUp(Finger(5, 185, 1050));
    EXPECT_EQ((Log{"click@field"}), fixture.runner.Only({"mousedown", "mouseup", "mousemove", "click"}));
    EXPECT_EQ(nullptr, fixture.page->document->focusedElement);
}

TEST(PointerEventTests, ClicksOnSubmitAndResetButtonsSubmitAndResetTheirForm)
{
    // Rows of 30px from the top: the text field, the check box, the submit and the reset button.
    browser::css::StyleSheet sheet =
        browser::css::StyleSheet::Parse("body{margin:0} input,button{display:block;margin:0;width:200px;height:30px}");
    // Created after the sheet and so destroyed before it. The page keeps only a pointer to the
    // sheet, which must stay alive as long as the page uses it.
    core::Ptr<Page> page = core::MakePtr<Page>();
    page->SetURL("https://example.test/dir/start.html");
    page->userSheets.PushBack(&sheet);
    page->LoadHTML("<!DOCTYPE html><form action=find><input name=q value=a><input id=c type=checkbox name=c>"
                   "<button>Go</button><button type=reset>Undo</button></form>");
    page->Update();
    page->Paint();
    InputController& controller = page->GetInputController();
    // Rows are 30 high, so 45 is the check box (30-60), 75 the submit button (60-90) and 105 the
    // reset button (90-120).
    const auto click = [&controller](float y) {
        controller.PointerDown(Mouse(5, y), 1);
        controller.PointerUp(Mouse(5, y));
    };
    browser::dom::Element* box = page->document->GetElementById("c");
    click(45);
    EXPECT_TRUE(browser::forms::IsChecked(box));
    click(105);
    // Reset puts back the state from the markup, where the box is unchecked.
    EXPECT_FALSE(browser::forms::IsChecked(box));
    // Only the submit button may ask for a navigation, so the list has to be empty until it is
    // clicked.
    EXPECT_TRUE(page->requestedNavigations.IsEmpty());
    click(75);
    ASSERT_EQ(1u, page->requestedNavigations.Count());
    // The order of the clicks shows in the query: the reset came first, so the unchecked box adds
    // no c=on. The button has no name and adds nothing either. Unlike a link's record, this
    // address is already resolved against the page's own, here its /dir/ folder.
    EXPECT_EQ("https://example.test/dir/find?q=a", Text(page->requestedNavigations[0].url));
}
}
