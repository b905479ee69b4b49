// The input controller on parsed, styled and laid-out pages: hit testing, pointer records, hover
// and active state, focus on press, and the busy and deferred-refresh protocol.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/FormState.h"
#include "browser/layout/LayoutBox.h"

#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace input_controller_tests
{
using browser::InputController;
using browser::InputEventRecord;
using browser::InputHit;
using browser::Page;
using browser::PointerInput;

namespace
{
    // Blocks of known size from the top-left corner, no margins: a (0-40, with text), b (40-80),
    // the link (80-120) and the field (120-150).
    const char* const kBlocksSheet = "body{margin:0} div{height:40px} a{display:block;height:40px}";
    // None of the divs has a tabindex, so the link, through its href, and the field are the two
    // tab stops of this page. The tests that press or Tab on it count on that order: link, then
    // field.
    const char* const kBlocksPage = "<!DOCTYPE html><div id=a>first</div><div id=b></div><a id=link href=x></a>"
                                    "<input id=field style='display:block;height:30px;width:200px'>";

    // A page laid out and painted, with no script runner.
    struct LaidOutPage : input_tests::RunnerPage
    {
        LaidOutPage(const char* css, const char* html) : RunnerPage(css, html, false) {}
    };

    // Walks the document in tree order and returns the first element whose id matches exactly. A
    // missing id gives null, so an id passed here has to exist in the test's markup; several
    // callers hand the result straight to the controller or dereference it.
    browser::dom::Element* ById(Page& page, const char* id)
    {
        // Passing the document as the root to NextInTree ends the walk there with null. The walk
        // also meets the document itself and text nodes, so IsElement has to hold before the cast
        // and the attribute lookup.
        for (browser::dom::Node* node = page.document.Get(); node != nullptr; node = node->NextInTree(page.document.Get()))
            if (browser::dom::IsElement(node) &&
                static_cast<browser::dom::Element*>(node)->GetAttribute("id").Equals(core::StringView(id)))
                return static_cast<browser::dom::Element*>(node);
        return nullptr;
    }

    // Builds pointer input in view coordinates. The defaults describe the mouse; the tests pass
    // type 2 for a pen and 3 for a touch. The button keeps its default, which is why a press made
    // with this helper sets bit 1 in the pointer's buttons.
    PointerInput At(float x, float y, uint8_t type = 1, uint32_t nativeId = 0)
    {
        PointerInput input;
        input.position = {x, y};
        input.pointerType = type;
        input.nativeId = nativeId;
        return input;
    }
}

// The starting state the other tests build on. The mouse has id 1 from the start, so the next id
// to hand out is 2.
TEST(InputControllerTests, ANewControllerHoldsOnlyTheMouse)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    // The page gives back one and the same controller each time, compared here by address, so
    // state set through one reference is seen through the other.
    EXPECT_EQ(&controller, &page->GetInputController());
    // This has to stop the test when it fails, because the next line indexes the array.
    ASSERT_EQ(1u, controller.pointers.Count());
    const InputController::PointerState& mouse = controller.pointers[0];
    EXPECT_EQ(1, mouse.pointerId);
    EXPECT_TRUE(mouse.isPrimary);
    EXPECT_EQ(1, mouse.persistentDeviceId);
    EXPECT_EQ(1u, controller.pressClickCount);
    EXPECT_EQ(2, controller.nextPointerId);
    // Row 0 is a real row, so "no row" has to be a negative number here and for the anchor below.
    // The list box test later sees the anchor become 0 once the first row is selected.
    EXPECT_EQ(-1, controller.popupHighlight);
    EXPECT_EQ(-1, controller.listAnchorRow);
    EXPECT_EQ(-1.0, controller.lastTapTime);
}

TEST(InputControllerTests, ButtonBits)
{
    // Buttons 1 and 2 swap places against a plain shift: button 1 gives 4 and button 2 gives 2, as
    // in the DOM's buttons mask. From 3 on the bit is 1 << button, so 5 gives 32. Numbers outside
    // 0 to 5 give 0, which leaves a mask unchanged when combined with it; a shift by -1 would be
    // undefined.
    const struct
    {
        int32_t button;
        uint32_t bit;
    } cases[] = {{0, 1}, {1, 4}, {2, 2}, {3, 8}, {4, 16}, {5, 32}, {6, 0}, {-1, 0}};
    for (const auto& item : cases)
        EXPECT_EQ(item.bit, browser::ButtonBit(item.button)) << item.button;
}

TEST(InputControllerTests, PensAndTouchesGetIdsInOrderAndOnePrimaryPerType)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    // The native id tells apart pointers of one type: the two touches share a position and a type
    // and differ in this number alone.
    const PointerInput pen = At(5, 5, 2, 7);
    const PointerInput touchOne = At(5, 5, 3, 1);
    const PointerInput touchTwo = At(5, 5, 3, 2);
    // Without the create flag an unknown pointer gives null and uses up no id, which is why the
    // pen still gets 2 on the next line.
    EXPECT_EQ(nullptr, controller.FindPointer(pen, false));
    InputController::PointerState* penState = controller.FindPointer(pen, true);
    EXPECT_EQ(2, penState->pointerId);
    EXPECT_TRUE(penState->isPrimary);
    EXPECT_EQ(3, controller.FindPointer(touchOne, true)->pointerId);
    // The pen is already primary, yet the first touch is primary too, since the flag is decided
    // within each pointer type. The second touch finds a primary of its own type and does not get
    // it.
    EXPECT_TRUE(controller.FindPointer(touchOne, false)->isPrimary);
    InputController::PointerState* second = controller.FindPointer(touchTwo, true);
    EXPECT_EQ(4, second->pointerId);
    EXPECT_FALSE(second->isPrimary);
    // The create flag on a known pointer finds the existing record: the pen keeps id 2 and no
    // number is spent.
    EXPECT_EQ(2, controller.FindPointer(pen, true)->pointerId);
    // Type 0 is the mouse.
    EXPECT_EQ(1, controller.FindPointer(At(0, 0, 0, 9), false)->pointerId);

    // Ids are never reused; the mouse record is never removed; document entries go too.
    page->document->PointerRecordFor(3);
    // One call drops the id from two places, the controller's pointers and the document's
    // pointerRecords; both are checked below. The call for id 1 has to leave the mouse at index 0,
    // where other tests read it.
    controller.RemovePointer(3);
    controller.RemovePointer(1);
    EXPECT_EQ(nullptr, controller.FindPointer(touchOne, false));
    EXPECT_EQ(1, controller.pointers[0].pointerId);
    for (const browser::dom::PointerRecord& record : page->document->pointerRecords)
        EXPECT_NE(3, record.pointerId);
    // The same touch, with the same native id, comes back as a new pointer. Ids 2, 3 and 4 were
    // handed out before, so it gets 5 although 3 is free again.
    EXPECT_EQ(5, controller.FindPointer(touchOne, true)->pointerId);
}

TEST(InputControllerTests, HitTestsFindTextNodesElementsAndNothingOutside)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();

    // Over the text of the first block: the text node, with its element as the target.
    const InputHit text = controller.HitTest({3, 10}, {0, 0});
    // The node is dereferenced on the next line, so a miss has to end the test here.
    ASSERT_NE(nullptr, text.node);
    EXPECT_EQ(browser::dom::TextNodeType, text.node->nodeType);
    EXPECT_EQ(ById(*page, "a"), text.target);
    EXPECT_EQ(page, text.frame);
    // The cursor depends on the node hit and not just on its target: text gives "text", while the
    // empty block below, also a plain div, gives "default".
    EXPECT_STREQ("text", controller.CursorForHit(text));

    // The point lies at 50, inside the second block's 40 to 80. That block has no text. With no
    // scroll offset the client and page positions are the same.
    const InputHit empty = controller.HitTest({100, 50}, {0, 0});
    EXPECT_EQ(ById(*page, "b"), empty.target);
    EXPECT_STREQ("default", controller.CursorForHit(empty));
    EXPECT_EQ(100.f, empty.clientPosition.x);
    EXPECT_EQ(50.f, empty.pagePosition.y);

    // At 135 the point is inside the field's 120 to 150. A text field shows the text cursor
    // although it holds no text here.
    const InputHit field = controller.HitTest({100, 135}, {0, 0});
    EXPECT_EQ(ById(*page, "field"), field.target);
    EXPECT_STREQ("text", controller.CursorForHit(field));

    // Outside the viewport, and on no content.
    EXPECT_EQ(nullptr, controller.HitTest({-1, 10}, {0, 0}).node);
    // The x of 900 lies past the right edge of the view, while the y of 10 would hit the first
    // block, so the width alone rules the point out.
    EXPECT_EQ(nullptr, controller.HitTest({900, 10}, {0, 0}).node);
    // Below the blocks only the root element is painted.
    const InputHit root = controller.HitTest({10, 500}, {0, 0});
    // The content ends at 150, and 500 is still inside the view's height. A point there belongs to
    // the root element, unlike a point outside the view, which has no node at all.
    EXPECT_EQ(page->document->DocumentElement(), root.target);
    EXPECT_STREQ("default", controller.CursorForHit(root));
}

// The second argument of HitTest is the scroll offset. The point at 10 in the view becomes 10 + 40
// = 50 on the page, which lies in the second block. The client and window positions keep the 10,
// since scrolling does not move the view.
TEST(InputControllerTests, HitTestsAddTheScrollOffset)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    // Scrolled by 40, the view's top shows the second block.
    const InputHit hit = controller.HitTest({100, 10}, {0, 40});
    EXPECT_EQ(ById(*page, "b"), hit.target);
    EXPECT_EQ(50.f, hit.pagePosition.y);
    EXPECT_EQ(10.f, hit.clientPosition.y);
    EXPECT_EQ(10.f, hit.windowPosition.y);
}

// The point on the screen (events' screenX and screenY) adds where the page's view lies on it.
TEST(InputControllerTests, TheScreenPointAddsTheViewsPlaceOnTheScreen)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    // A copy is changed and set back, so the screen's other values stay as the page had them.
    browser::PageScreen screen = page->Screen();
    screen.view = {300, 200};
    page->SetScreen(screen);
    // The window position is the view's place plus the point in the view: 300 + 100 = 400 and 200
    // + 10 = 210. The scroll offset of 40 goes into finding the element and not into this sum.
    const InputHit hit = page->GetInputController().HitTest({100, 10}, {0, 40});
    EXPECT_EQ(ById(*page, "b"), hit.target);
    EXPECT_EQ(10.f, hit.clientPosition.y);
    EXPECT_EQ(400.f, hit.windowPosition.x);
    EXPECT_EQ(210.f, hit.windowPosition.y);
}

// Hover lives in the document while the last position lives in the pointer's state, so a move has
// to update both and a leave has to clear both.
TEST(InputControllerTests, MovesSetTheHoverAndLeavingClearsIt)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    browser::dom::Document& document = *page->document;

    InputEventRecord record = controller.PointerMove(At(100, 50));
    EXPECT_EQ(ById(*page, "b"), document.hoveredElement);
    EXPECT_STREQ("default", record.cursor.Data());
    EXPECT_TRUE(controller.pointers[0].hasPosition);

    // Onto a form control: a repaint is asked for.
    record = controller.PointerMove(At(100, 135));
    EXPECT_EQ(ById(*page, "field"), document.hoveredElement);
    EXPECT_TRUE(record.needsRepaint);
    EXPECT_STREQ("text", record.cursor.Data());
    EXPECT_EQ(0.f, controller.pointers[0].movement.x);
    // Movement is the difference from the previous position: 135 - 50 = 85 down and 100 - 100 = 0
    // across.
    EXPECT_EQ(85.f, controller.pointers[0].movement.y);

    record = controller.PointerLeave();
    EXPECT_EQ(nullptr, document.hoveredElement);
    EXPECT_TRUE(record.needsRepaint);
    // Without a position the pointer is over nothing. The test of the busy flag has to set this
    // flag back by hand after a leave before it expects a refresh to find an element.
    EXPECT_FALSE(controller.pointers[0].hasPosition);
}

// The move sets the hover and asks for a repaint, but the new geometry is there for hit testing
// only once the page has been updated and painted.
TEST(InputControllerTests, AHoverRuleThatChangesLayoutRelaysThePageOut)
{
    LaidOutPage fixture("body{margin:0} div{height:40px} #a:hover{height:80px}", "<div id=a></div><div id=b></div>");
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    EXPECT_TRUE(controller.PointerMove(At(10, 10)).needsRepaint);
    // Both steps come before the hit tests. The first block then covers 0 to 80 and the second 80
    // to 120, so a point at 60, which was in the second block, is now in the first, and 100 lies
    // in the second.
    page->Update();
    page->Paint();
    // The second block moved down below the grown first one.
    EXPECT_EQ(ById(*page, "a"), controller.HitTest({10, 60}, {0, 0}).target);
    EXPECT_EQ(ById(*page, "b"), controller.HitTest({10, 100}, {0, 0}).target);
}

// Active and focused are two different elements here. The press lands on the span, which becomes
// active as the hit target; the span takes no focus, so the search goes up to the div with the
// tabindex.
TEST(InputControllerTests, PressMakesTheTargetActiveAndFocusesItsFirstFocusableAncestor)
{
    LaidOutPage fixture("body{margin:0} span{display:block;height:40px}",
                        "<div id=outer tabindex=0><span id=inner>go</span></div><div id=plain style='height:40px'></div>");
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    browser::dom::Document& document = *page->document;

    InputEventRecord record = controller.PointerDown(At(100, 20), 1);
    EXPECT_EQ(ById(*page, "inner"), document.activeElement);
    EXPECT_EQ(ById(*page, "outer"), document.focusedElement);
    EXPECT_TRUE(record.consumed);
    EXPECT_TRUE(controller.pressing);
    // The default button 0 gives bit 1. The bit stays set until the release below clears it.
    EXPECT_EQ(1u, controller.pointers[0].buttons);

    // The release ends the active state and the press but leaves the focus on the outer element,
    // so the next press has a focus to take away.
    controller.PointerUp(At(100, 20));
    EXPECT_EQ(nullptr, document.activeElement);
    EXPECT_FALSE(controller.pressing);
    EXPECT_EQ(0u, controller.pointers[0].buttons);

    // A press on nothing focusable takes the focus away and is not consumed.
    record = controller.PointerDown(At(100, 100), 2);
    EXPECT_EQ(nullptr, document.focusedElement);
    EXPECT_FALSE(record.consumed);
    EXPECT_EQ(2u, controller.pressClickCount);
    controller.PointerUp(At(100, 100));
}

// Being active and being focused are separate effects of a press. A page that cancels the press
// stops the move of the focus, while the target still becomes active.
TEST(InputControllerTests, ACancelledPressMakesActiveButLeavesTheFocus)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    browser::dom::Document& document = *page->document;
    // A normal press first puts the focus on the field, so that the second press has a focus it
    // could wrongly move.
    controller.PointerDown(At(100, 135), 1);
    ASSERT_EQ(ById(*page, "field"), document.focusedElement);
    controller.PointerUp(At(100, 135));

    InputEventRecord record;
    const InputHit hit = controller.HitTest({10, 100}, {0, 0});
    const uint8_t modifiers[4] = {0, 0, 0, 0};
    // Calls the default step directly, since this page has no script that could cancel the event.
    // The point at 100 is in the link's 80 to 120. The false marks the press as cancelled: the
    // link could take the focus but does not get it.
    controller.PrimaryPressDefaults(hit, modifiers, 1, false, record);
    EXPECT_TRUE(record.consumed);
    EXPECT_EQ(ById(*page, "link"), document.activeElement);
    EXPECT_EQ(ById(*page, "field"), document.focusedElement);
    // No PointerUp follows the direct call, so the press is ended by hand to clear the active
    // element.
    controller.EndPress();
    EXPECT_EQ(nullptr, document.activeElement);
}

TEST(InputControllerTests, BusyEntryPointsAreRefusedAndARefreshWaitsForTheEnd)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    controller.PointerMove(At(100, 50));
    ASSERT_EQ(ById(*page, "b"), page->document->hoveredElement);

    // Set by hand to stand for an input call still under way, as when something called from it
    // enters the controller again.
    controller.busy = true;
    // A refused call returns an empty record and changes no state: the press leaves no button bit
    // behind, and the cursor is empty instead of a name.
    const InputEventRecord refused = controller.PointerDown(At(100, 50), 1);
    EXPECT_FALSE(refused.consumed);
    EXPECT_FALSE(refused.needsRepaint);
    EXPECT_TRUE(refused.cursor.IsEmpty());
    EXPECT_EQ(0u, controller.pointers[0].buttons);
    // Even a forced refresh does not run while the controller is busy. It returns false and leaves
    // refreshPending behind, so the request is not lost.
    EXPECT_FALSE(controller.RefreshHover(true));
    EXPECT_TRUE(controller.refreshPending);
    controller.busy = false;

    // The page scrolled under a still pointer: the pending refresh runs when the next input ends.
    page->scrollY = 40;
    // Empties the hover, so that finding the second block at the end shows that it was looked up
    // anew. The leave also drops the position, which is why the next lines restore it by hand and
    // ask for the refresh again.
    controller.PointerLeave();
    controller.pointers[0].hasPosition = true;
    controller.pointers[0].position = {100, 10};
    controller.refreshPending = true;
    // With the page scrolled by 40 the point at 10 lies at 50 on the page, in the second block.
    // Before the scroll the same point was over the first.
    controller.PointerUp(At(100, 10));
    EXPECT_FALSE(controller.refreshPending);
    EXPECT_EQ(ById(*page, "b"), page->document->hoveredElement);
}

// While a shown page has a layout newer than what was painted, a hover found in the new layout
// would not fit what is on the screen. The unforced refresh therefore keeps the old hover and
// notes that it still has to run.
TEST(InputControllerTests, AnUnforcedRefreshOnAShownStalePageWaitsForTheNextFrame)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page* page = fixture.page.Get();
    InputController& controller = page->GetInputController();
    controller.PointerMove(At(100, 10));
    page->shown = true;
    // One generation ahead of the painted one is enough to count as stale.
    page->layoutGeneration = page->paintedGeneration + 1;
    // Moves the pointer from the first block to the second without a move event, so the hover can
    // follow through a refresh alone.
    controller.pointers[0].position = {100, 50};
    EXPECT_FALSE(controller.RefreshHover(false));
    EXPECT_TRUE(controller.refreshDeferred);
    EXPECT_EQ(ById(*page, "a"), page->document->hoveredElement);
    // The force flag skips the wait for a frame. The refresh runs at once on the same stale page
    // and clears the deferred flag.
    controller.RefreshHover(true);
    EXPECT_FALSE(controller.refreshDeferred);
    EXPECT_EQ(ById(*page, "b"), page->document->hoveredElement);
}

namespace
{
    // The ids of the tab order's elements, joined by spaces.
    std::string TabOrderIds(InputController& controller, Page& page)
    {
        core::Array<InputController::TabStop> order;
        controller.CollectTabOrder(&page, order);
        std::string ids;
        for (const InputController::TabStop& stop : order)
        {
            if (!ids.empty())
                ids += ' ';
            const core::StringView id = stop.element->GetAttribute("id");
            // The view is copied by its start and length, which does not rely on a terminating
            // zero.
            ids.append(id.Begin(), id.Length());
        }
        return ids;
    }

    // Gives "none" when nothing has the focus, which stays distinct from the empty string of a
    // focused element without an id. It looks at the given page's document alone, so a frame's
    // focus is asked for with the frame's page.
    std::string FocusedId(Page& page)
    {
        const browser::dom::Element* focused = page.document->focusedElement;
        if (focused == nullptr)
            return "none";
        const core::StringView id = focused->GetAttribute("id");
        return std::string(id.Begin(), id.Length());
    }
}

// Visibility is judged on each element's own value and not on its ancestors': the inner div sets
// itself visible inside a hidden one and is a stop, while its parent is not. A collapsed box
// counts as not visible too.
TEST(FocusNavigationTests, BoxesThatAreNotVisibleAreNoStops)
{
    LaidOutPage fixture("body{margin:0} div{height:10px}",
                        "<div id=a tabindex=0 style='visibility:hidden'><div id=b tabindex=0 "
                        "style='visibility:visible'></div></div><div id=c tabindex=0 style='visibility:collapse'>"
                        "</div><div id=d tabindex=0></div>");
    Page& page = *fixture.page;
    EXPECT_EQ("b d", TabOrderIds(page.GetInputController(), page));
}

TEST(FocusNavigationTests, PositiveTabIndexesComeFirstInOrderThenTheZerosAndTheEndsStop)
{
    LaidOutPage fixture("body{margin:0} div{height:10px}",
                        "<div id=a tabindex=3></div><div id=b tabindex=1></div><div id=c tabindex=0></div>"
                        "<div id=d tabindex=1></div><div id=skip tabindex=-1></div><div id=plain></div>"
                        "<a id=link href=x>link</a><span id=hidden tabindex=0 style='display:none'></span>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    // Equal indexes keep document order, so b and d (both 1) come before a (3). The zeros follow:
    // c, and the link, which needs no tabindex. Left out are the index of -1, the div without one
    // and the span that has no box.
    EXPECT_EQ("b d a c link", TabOrderIds(controller, page));

    InputEventRecord record;
    const char* const forwards[] = {"b", "d", "a", "c", "link"};
    for (const char* id : forwards)
    {
        ASSERT_TRUE(controller.MoveFocusSequentially(false, record)) << id;
        EXPECT_EQ(id, FocusedId(page));
        // Focus moved by keyboard shows its ring, so each step has to set this flag.
        EXPECT_EQ(1, page.document->focusVisible);
    }
    // Past the last stop the focus stays where it was.
    EXPECT_FALSE(controller.MoveFocusSequentially(false, record));
    EXPECT_EQ("link", FocusedId(page));
    ASSERT_TRUE(controller.MoveFocusSequentially(true, record));
    EXPECT_EQ("c", FocusedId(page));
    // The page brings a stop into view itself: the window is left nothing to reveal.
    EXPECT_FALSE(record.revealRect.HasValue());

    // With nothing focused, Shift+Tab goes to the last stop.
    controller.Focus(&page, nullptr, false, false);
    ASSERT_TRUE(controller.MoveFocusSequentially(true, record));
    EXPECT_EQ("link", FocusedId(page));
}

// A radio group is one tab stop: its checked radio, else (none checked) the first radio met in the
// direction of the move, and a move out of such a group passes its other radios; the arrows move
// within it. A radio without a name is a group of its own.
TEST(FocusNavigationTests, ARadioGroupIsOneTabStop)
{
    LaidOutPage fixture("body{margin:0} input{display:block;height:20px;width:100px}",
                        "<input id=before><input type=radio name=g id=r1><input type=radio name=g id=r2 checked>"
                        "<input type=radio name=g id=r3><input id=after><input type=radio name=h id=h1>"
                        "<input type=radio name=h id=h2><input type=radio name=h id=h3><input id=last>"
                        "<form><input type=radio name=h id=f1></form><input type=radio id=a1><input type=radio id=a2>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    // Each case sets its own starting focus, so the order of the rows does not matter. A move
    // changes the focus and leaves the checked state alone; r2 stays the stop of its group through
    // all rows.
    const struct
    {
        const char* from;
        bool backwards;
        const char* to;
    } cases[] = {
        {"before", false, "r2"}, // the checked radio
        {"r2", false, "after"},
        {"after", true, "r2"},
        {"r1", false, "r2"}, // from an unchecked radio of the group to its stop
        {"r3", true, "r2"},
        {"after", false, "h1"}, // none checked: the first radio met
        {"h1", false, "last"},
        {"h2", false, "last"},
        {"last", true, "h3"},
        {"h3", true, "after"},
        {"last", false, "f1"}, // another form owner: another group
        {"f1", false, "a1"},
        {"a1", false, "a2"}, // no name: a group of one
    };
    for (const auto& item : cases)
    {
        controller.Focus(&page, ById(page, item.from), true, false);
        InputEventRecord record;
        ASSERT_TRUE(controller.MoveFocusSequentially(item.backwards, record)) << item.from;
        EXPECT_EQ(item.to, FocusedId(page)) << item.from << (item.backwards ? " Shift+Tab" : " Tab");
    }
}

// The dialog is made modal by hand, as this page has no script to open it that way. While it is
// modal the stop outside is left out, though it comes first in the document.
TEST(FocusNavigationTests, AModalDialogKeepsTheTabOrderInside)
{
    LaidOutPage fixture("body{margin:0} div{height:10px}",
                        "<div id=out tabindex=0></div><dialog id=dialog open><div id=in tabindex=0></div>"
                        "<input id=field></dialog>");
    Page& page = *fixture.page;
    browser::dom::Element* dialog = ById(page, "dialog");
    page.document->AddToTopLayer(dialog);
    dialog->modal = 1;
    InputController& controller = page.GetInputController();
    EXPECT_EQ("in field", TabOrderIds(controller, page));
    // The dialog is still in the top layer here. The outer stop comes back all the same, so the
    // modal flag is what confines the order, not the place in that layer.
    dialog->modal = 0;
    EXPECT_EQ("out in field", TabOrderIds(controller, page));
}

TEST(FocusNavigationTests, TabSelectsATextFieldsValueAndAClickDoesNot)
{
    LaidOutPage fixture("body{margin:0} input,textarea{display:block;height:30px;width:200px}",
                        "<input id=field value=hello><textarea id=area>some text</textarea>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* field = ById(page, "field");
    browser::dom::Element* area = ById(page, "area");

    // The point at x 100 is past the end of "hello" but inside the field's 200 width, so the caret
    // goes to the end of the text: offset 5, with start and end equal.
    controller.PointerDown(At(100, 10), 1);
    controller.PointerUp(At(100, 10));
    ASSERT_EQ("field", FocusedId(page));
    EXPECT_EQ(field, controller.focusedTextControl);
    // The click puts a collapsed caret where it landed, right of the text.
    ASSERT_TRUE(field->rareData);
    EXPECT_EQ(5u, field->rareData->selectionStart);
    EXPECT_EQ(5u, field->rareData->selectionEnd);

    InputEventRecord record;
    // Clears the focus first, so that Tab starts from the beginning of the page and enters the
    // field anew instead of moving on from it.
    controller.Focus(&page, nullptr, false, false);
    ASSERT_TRUE(controller.MoveFocusSequentially(false, record));
    ASSERT_EQ("field", FocusedId(page));
    ASSERT_TRUE(field->rareData);
    // Reached by Tab, the whole value is selected, offsets 0 to 5, where the click left 5 to 5.
    EXPECT_EQ(0u, field->rareData->selectionStart);
    EXPECT_EQ(5u, field->rareData->selectionEnd);

    ASSERT_TRUE(controller.MoveFocusSequentially(false, record));
    ASSERT_EQ("area", FocusedId(page));
    // A textarea is not selected by Tab. Its rareData may not exist at all if nothing was stored
    // for it, which counts as no selection.
    EXPECT_TRUE(!area->rareData || area->rareData->selectionEnd == 0);
}

TEST(FocusNavigationTests, LeavingAnEditedTextFieldMarksItsUserValidityOnce)
{
    LaidOutPage fixture("body{margin:0} div{height:10px}", "<input id=field value=a><div id=next tabindex=0></div>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* field = ById(page, "field");
    InputEventRecord record;

    // Focused and left without an edit: no change.
    controller.Focus(&page, field, true, false);
    controller.Focus(&page, ById(page, "next"), true, false);
    // The extra data may not have been created when nothing needed it, so a missing one is
    // accepted as "not marked".
    EXPECT_TRUE(!field->rareData || field->rareData->userValidity == 0);
    EXPECT_EQ(nullptr, controller.focusedTextControl);

    controller.Focus(&page, field, true, false);
    // Changes the value the way typing does, from "a" to "ab", while the field has the focus.
    // Leaving the field then marks it, which the visit without an edit did not do.
    browser::forms::SetValueFromEdit(field, "ab");
    controller.Focus(&page, ById(page, "next"), true, false);
    ASSERT_TRUE(field->rareData);
    EXPECT_EQ(1, field->rareData->userValidity);
}

TEST(FocusNavigationTests, FocusingTheFocusedElementOnlyChangesItsRing)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* link = ById(page, "link");
    // The third argument of Focus says whether the ring is shown; it ends up in the document's
    // focusVisible.
    controller.Focus(&page, link, false, false);
    EXPECT_EQ(0, page.document->focusVisible);
    const uint64_t before = page.document->mutationCount;
    // Set by hand as a marker: a real change of focus would close the pop-up, so the flag still
    // being set shows that the short path was taken.
    controller.popupOpen = true;
    controller.Focus(&page, link, true, false);
    EXPECT_EQ(1, page.document->focusVisible);
    // The ring is part of what the page shows, so turning it on has to count as a mutation even
    // though the focused element stays the same.
    EXPECT_GT(page.document->mutationCount, before);
    // Nothing else ran: the pop-up was not closed.
    EXPECT_TRUE(controller.popupOpen);
}

namespace
{
    // Key names are the DOM's, with a single space for the space bar. Slot 0 of the modifiers is
    // Control and slot 1 is Shift; the uint8_t arrays passed straight to the controller in other
    // tests use the same order.
    browser::KeyInput Key(const char* key, bool ctrl = false, bool shift = false)
    {
        browser::KeyInput input;
        input.key = key;
        input.modifiers[0] = ctrl ? 1 : 0;
        input.modifiers[1] = shift ? 1 : 0;
        return input;
    }
}

TEST(KeyActionTests, TabMovesTheFocusAndCtrlTabIsLeftToTheWindow)
{
    LaidOutPage fixture(kBlocksSheet, kBlocksPage);
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    InputEventRecord record = controller.KeyDown(Key("Tab"));
    EXPECT_TRUE(record.consumed);
    EXPECT_EQ("link", FocusedId(page));
    record = controller.KeyDown(Key("Tab", true));
    EXPECT_FALSE(record.consumed);
    EXPECT_EQ("link", FocusedId(page));
    // The modifiers are recorded even from a key the page does not take.
    EXPECT_EQ(1, controller.keyModifiers[0]);
    // The link is the first stop, so Shift+Tab has nowhere to go, and the key is left to the
    // window. The focus stays on the link, which is why the next Tab reaches the field.
    record = controller.KeyDown(Key("Tab", false, true));
    EXPECT_FALSE(record.consumed) << "nothing before the first stop";
    controller.KeyDown(Key("Tab"));
    EXPECT_EQ("field", FocusedId(page));
}

// The active state spans two calls: the key press sets it and remembers the element in
// spaceActiveElement, and the release of the same key clears both. The remembered element is what
// lets other releases pass by without effect.
TEST(KeyActionTests, SpaceMakesAButtonActiveUntilItsRelease)
{
    LaidOutPage fixture("body{margin:0}", "<button id=button>go</button><button id=off disabled>no</button>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* button = ById(page, "button");
    controller.Focus(&page, button, true, false);
    EXPECT_TRUE(controller.KeyDown(Key(" ")).consumed);
    EXPECT_EQ(button, page.document->activeElement);
    EXPECT_EQ(button, controller.spaceActiveElement);
    // Another key's release leaves it.
    controller.KeyUp(Key("a"));
    EXPECT_EQ(button, page.document->activeElement);
    EXPECT_TRUE(controller.KeyUp(Key(" ")).consumed);
    EXPECT_EQ(nullptr, page.document->activeElement);
    EXPECT_EQ(nullptr, controller.spaceActiveElement);

    // A disabled button takes no key.
    controller.Focus(&page, ById(page, "off"), true, false);
    EXPECT_FALSE(controller.KeyDown(Key(" ")).consumed);
    EXPECT_EQ(nullptr, page.document->activeElement);
}

TEST(KeyActionTests, RadioArrowsCheckTheNextEnabledRadioOfTheGroupAndWrap)
{
    LaidOutPage fixture("body{margin:0} input{display:block}",
                        "<form><input type=radio id=r1 name=g checked><input type=radio id=r2 name=g disabled>"
                        "<input type=radio id=r3 name=g><input type=radio id=other name=h></form>"
                        "<input type=radio id=outside name=g checked><input type=radio id=alone>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* r1 = ById(page, "r1");
    browser::dom::Element* r3 = ById(page, "r3");
    controller.Focus(&page, r1, true, false);
    // From r1 the next radio is r2, which is disabled, so the move goes on to r3. It moves the
    // focus and the check together, and r1 loses its check.
    EXPECT_TRUE(controller.KeyDown(Key("ArrowDown")).consumed);
    EXPECT_EQ("r3", FocusedId(page));
    EXPECT_TRUE(browser::forms::IsChecked(r3));
    EXPECT_FALSE(browser::forms::IsChecked(r1));
    // The same name outside the form is another group.
    EXPECT_TRUE(browser::forms::IsChecked(ById(page, "outside")));
    ASSERT_TRUE(r3->rareData);
    // A change made with the keyboard counts as the user's own, so the radio is marked at once,
    // unlike a text field, which waits until it is left.
    EXPECT_EQ(1, r3->rareData->userValidity);
    // Forward from the last wraps to the first, skipping the disabled one going back.
    controller.KeyDown(Key("ArrowRight"));
    EXPECT_EQ("r1", FocusedId(page));
    // From r1, the first of the group, going back wraps to r3, the last.
    controller.KeyDown(Key("ArrowUp"));
    EXPECT_EQ("r3", FocusedId(page));
    EXPECT_TRUE(browser::forms::IsChecked(r3));

    // A radio without a name is a group of one.
    controller.Focus(&page, ById(page, "alone"), true, false);
    // The key is taken although there is no other radio to go to. The radio stays unchecked: an
    // arrow that finds no other member does not check the one it started from.
    EXPECT_TRUE(controller.KeyDown(Key("ArrowDown")).consumed);
    EXPECT_EQ("alone", FocusedId(page));
    EXPECT_FALSE(browser::forms::IsChecked(ById(page, "alone")));
}

TEST(KeyActionTests, DropDownArrowsHomeAndEndPickSelectableRows)
{
    // The keys pass over disabled options. ArrowLeft from c skips b and picks a; Home finds a
    // disabled and stops at b; End finds c disabled and goes back to b. A key with nowhere to go
    // is still consumed, so that it does not scroll the page instead.
    const struct
    {
        const char* select;
        const char* key;
        const char* expected;
    } cases[] = {
        {"<select id=s><option id=a>a<option id=b selected>b<option id=c>c</select>", "ArrowDown", "c"},
        {"<select id=s><option id=a>a<option id=b selected>b<option id=c>c</select>", "ArrowUp", "a"},
        {"<select id=s><option id=a>a<option id=b disabled>b<option id=c selected>c</select>", "ArrowLeft", "a"},
        {"<select id=s><option id=a disabled>a<option id=b>b<option id=c selected>c</select>", "Home", "b"},
        {"<select id=s><option id=a selected>a<option id=b>b<option id=c disabled>c</select>", "End", "b"},
        // With no option selected, ArrowUp takes the last selectable one.
        {"<select id=s size=1><option id=a disabled>a<option id=b>b<option id=c disabled>c</select>", "ArrowUp",
         "b"},
        // At the end nothing changes and the key is still taken.
        {"<select id=s><option id=a>a<option id=c selected>c</select>", "ArrowDown", "c"},
    };
    for (const auto& item : cases)
    {
        // Each case gets a page of its own, so no selection carries over from one to the next.
        LaidOutPage fixture("body{margin:0}", item.select);
        Page& page = *fixture.page;
        InputController& controller = page.GetInputController();
        browser::dom::Element* select = ById(page, "s");
        controller.Focus(&page, select, true, false);
        EXPECT_TRUE(controller.KeyDown(Key(item.key)).consumed) << item.select << ' ' << item.key;
        EXPECT_TRUE(browser::forms::IsSelected(ById(page, item.expected))) << item.select << ' ' << item.key;
    }

    LaidOutPage fixture("body{margin:0}", "<select id=s disabled><option id=a selected>a<option id=b>b</select>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    controller.Focus(&page, ById(page, "s"), true, false);
    // A disabled select takes no key, so the arrow is left for others and the selection stays on
    // the first option.
    EXPECT_FALSE(controller.KeyDown(Key("ArrowDown")).consumed);
    EXPECT_TRUE(browser::forms::IsSelected(ById(page, "a")));
}

TEST(KeyActionTests, ListBoxKeysMoveTheSelectionAndShiftExtendsFromTheAnchor)
{
    LaidOutPage fixture("body{margin:0}", "<select id=s multiple size=5><option id=a>a<option id=b>b<option id=c>c"
                                          "<option id=d>d</select>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    controller.Focus(&page, ById(page, "s"), true, false);
    // Joins the ids of the selected rows in row order, so one string such as "ac" states the whole
    // selection, including which rows are not in it.
    auto selected = [&page]()
    {
        std::string ids;
        for (const char* id : {"a", "b", "c", "d"})
            if (browser::forms::IsSelected(ById(page, id)))
                ids += id;
        return ids;
    };
    // Without an anchor, Shift changes nothing.
    EXPECT_TRUE(controller.KeyDown(Key("ArrowDown", false, true)).consumed);
    EXPECT_EQ("", selected());
    // Nothing is selected yet, so ArrowDown starts at the first row, and this row also becomes the
    // anchor, row 0.
    controller.KeyDown(Key("ArrowDown"));
    EXPECT_EQ("a", selected());
    EXPECT_EQ(0, controller.listAnchorRow);
    // Shift selects the range from the anchor to the new row: rows 0 to 1 here and rows 0 to 3
    // with End below. The anchor stays at 0 through both, so the range can grow or shrink from the
    // same end.
    controller.KeyDown(Key("ArrowDown", false, true));
    EXPECT_EQ("ab", selected());
    controller.KeyDown(Key("End", false, true));
    EXPECT_EQ("abcd", selected());
    EXPECT_EQ(0, controller.listAnchorRow);
    // Without Shift the key replaces the selection with the one row it lands on.
    controller.KeyDown(Key("Home"));
    EXPECT_EQ("a", selected());

    // Control toggles one row and keeps the others.
    const uint8_t ctrl[4] = {1, 0, 0, 0};
    // Rows count from 0, so 2 is option c, which joins a. The next call toggles row 0, which is
    // selected, and so takes it out.
    controller.SelectListBoxOption(&page, ById(page, "s"), 2, ctrl);
    EXPECT_EQ("ac", selected());
    controller.SelectListBoxOption(&page, ById(page, "s"), 0, ctrl);
    EXPECT_EQ("c", selected());
}

TEST(KeyActionTests, ASingleListBoxSelectsOneRowAndSkipsDisabledOnes)
{
    LaidOutPage fixture("body{margin:0}",
                        "<select id=s size=4><option id=a selected>a<option id=b disabled>b<option id=c>c</select>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    controller.Focus(&page, ById(page, "s"), true, false);
    // The next row is disabled, so the arrow goes on to c. A list box without "multiple" holds one
    // selection, so a is dropped in the same step.
    controller.KeyDown(Key("ArrowDown"));
    EXPECT_TRUE(browser::forms::IsSelected(ById(page, "c")));
    EXPECT_FALSE(browser::forms::IsSelected(ById(page, "a")));
    const uint8_t none[4] = {0, 0, 0, 0};
    // Picks the disabled row 1 directly instead of by key. The call has to leave the old selection
    // in place and not clear it first.
    controller.SelectListBoxOption(&page, ById(page, "s"), 1, none);
    EXPECT_TRUE(browser::forms::IsSelected(ById(page, "c"))) << "a disabled row is never picked";
    controller.KeyDown(Key("ArrowUp"));
    EXPECT_TRUE(browser::forms::IsSelected(ById(page, "a")));
}

TEST(FocusNavigationTests, AFramesStopsReplaceItsIframeAndItsParentsFocusTheFrameElement)
{
    LaidOutPage fixture("body{margin:0} div{height:10px}",
                        "<div id=a tabindex=0></div><iframe id=frame></iframe><iframe id=empty></iframe>"
                        "<div id=z tabindex=0></div>");
    Page& page = *fixture.page;
    // Each iframe element gets its own child page. Both are loaded and updated before the order is
    // read, since a stop needs a laid-out box.
    Page& child = page.AddChildFrame(ById(page, "frame"));
    child.LoadHTML("<input id=inner>");
    child.Update();
    Page& empty = page.AddChildFrame(ById(page, "empty"));
    empty.LoadHTML("<p>nothing to focus</p>");
    empty.Update();
    InputController& controller = page.GetInputController();
    // The frames share the top page's controller, which is how one tab order and one focus can run
    // across all of them.
    EXPECT_EQ(&controller, &child.GetInputController());
    // The first iframe gives way to the stop inside it. The second has nothing to focus inside and
    // stays a stop as an element.
    EXPECT_EQ("a inner empty z", TabOrderIds(controller, page));

    InputEventRecord record;
    controller.KeyDown(Key("Tab"));
    controller.KeyDown(Key("Tab"));
    // After two Tabs (a, then inner) focusPage is the child. Each document keeps its own focused
    // element: the field in the child, and in the parent the iframe that holds it.
    EXPECT_EQ(&child, controller.focusPage);
    EXPECT_EQ("inner", FocusedId(child));
    EXPECT_EQ("frame", FocusedId(page));
    // The focus lands on the empty frame's element, which belongs to the parent, so focusPage goes
    // back to the parent and the child's document loses its focus.
    controller.KeyDown(Key("Tab"));
    EXPECT_EQ(&page, controller.focusPage);
    EXPECT_EQ("none", FocusedId(child));
    EXPECT_EQ("empty", FocusedId(page));
}

TEST(KeyActionTests, AListBoxScrollsItsRowsJustFarEnoughToShowTheSelectedOne)
{
    std::string html = "<select id=s size=3>";
    for (int i = 0; i < 10; ++i)
        html += "<option>row " + std::to_string(i) + "</option>";
    html += "</select>";
    LaidOutPage fixture("body{margin:0} select{display:block}", html.c_str());
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    browser::dom::Element* select = ById(page, "s");
    controller.Focus(&page, select, true, false);
    // Asks which row lies one unit above the content box's bottom edge. The page is updated first,
    // and the box is looked up again on every call, because an update may replace the layout
    // boxes.
    const auto rowAtBottom = [&]() {
        page.Update();
        const browser::layout::LayoutBox* box = page.boxTree->FindBoxForNode(select);
        const browser::forms::ControlBox control = page.controlView.DescribeBox(*box);
        const auto& content = control.contentBox;
        return page.controlView.ListBoxRowAt(*box, {content.x + 2, content.y + content.height - 1});
    };
    // Ten rows with three shown: End selects row 9, which is scrolled in at the bottom, so rows 7
    // to 9 show.
    controller.KeyDown(Key("End"));
    EXPECT_EQ(9, rowAtBottom());
    // Moving up inside the shown rows scrolls nothing; above them the row comes in at the top.
    const float scrolled = select->rareData->textScrollY;
    controller.KeyDown(Key("ArrowUp"));
    EXPECT_EQ(scrolled, select->rareData->textScrollY);
    controller.KeyDown(Key("Home"));
    EXPECT_EQ(0.0f, select->rareData->textScrollY);
}

// Tab centres a stop none of which showed in each box around it and then in the view, and leaves
// one that shows in part where it is (the box held it at its edge before).
TEST(FocusNavigationTests, TabCentresANewStopOutOfSightInTheBoxesAroundIt)
{
    LaidOutPage fixture("body{margin:0} #box{height:50px;overflow:auto} #box div{height:200px}"
                        " input{display:block;height:20px;margin:0;border:0;padding:0}",
                        "<div style='height:1000px'></div><div id=box><div></div><input id=deep><div></div>"
                        "<input id=next><div></div></div><div style='height:1000px'></div>");
    Page& page = *fixture.page;
    InputController& controller = page.GetInputController();
    InputEventRecord record;
    ASSERT_TRUE(controller.MoveFocusSequentially(false, record));
    EXPECT_EQ("deep", FocusedId(page));
    // The field at 200 to 220 of the box's content comes to its middle (200 - 15); the box then
    // shows it at 1000 + 15 on the page, which centres that in its 600 rows.
    EXPECT_EQ(185.f, ById(page, "box")->ScrollY());
    // The field is 20 high in a view of 600, so centring it puts the view's top 290 above it: 1015
    // - 290 = 725.
    EXPECT_EQ(1015.f + (20 - 600) / 2, page.scrollY);
    EXPECT_FALSE(record.revealRect.HasValue());

    // The next field shows its first rows at the box's bottom: nothing moves.
    ASSERT_TRUE(page.SetBoxScrollOffset(ById(page, "box"), {0, 380}));
    ASSERT_TRUE(controller.MoveFocusSequentially(false, record));
    EXPECT_EQ("next", FocusedId(page));
    EXPECT_EQ(380.f, ById(page, "box")->ScrollY());
    EXPECT_EQ(1015.f + (20 - 600) / 2, page.scrollY);
}
}
