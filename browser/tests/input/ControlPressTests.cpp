// Presses, drags and keys on form controls of laid-out pages: the select pop-up list, the
// validation bubble, caret and selection by presses and drags, spin buttons, range and list box
// drags, the caret kept in view and vertical moves in text areas, and scrolling boxes by the wheel
// and by touch panning.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/SelectPopup.h"
#include "browser/forms/TextControl.h"
#include "browser/forms/ValidationBubble.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/StyledNode.h"
#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace control_press_tests
{
using browser::InputController;
using browser::InputEventRecord;
using browser::KeyInput;
using browser::Page;
using browser::PointerInput;
using input_tests::Log;
using input_tests::Text;
namespace TextControl = browser::forms::TextControl;

namespace
{
    // A page styled with a user sheet, laid out and painted, with a recording script runner.
    struct ControlPage : input_tests::RunnerPage
    {
        ControlPage(const char* css, const std::string& html) : RunnerPage(css, core::StringView(html.c_str())) {}
        browser::layout::LayoutRect Border(const char* id)
        {
            const browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(ById(id));
            EXPECT_NE(box, nullptr) << id;
            return box != nullptr ? box->BorderRect() : browser::layout::LayoutRect{};
        }
        browser::layout::LayoutRect Content(const char* id)
        {
            const browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(ById(id));
            EXPECT_NE(box, nullptr) << id;
            return box != nullptr ? box->content : browser::layout::LayoutRect{};
        }
        InputEventRecord Press(float x, float y, int32_t count = 1, bool shift = false)
        {
            PointerInput input = At(x, y);
            input.modifiers[1] = shift ? 1 : 0;
            return Controller().PointerDown(input, count);
        }
        InputEventRecord Release(float x, float y) { return Controller().PointerUp(At(x, y)); }
        InputEventRecord Move(float x, float y) { return Controller().PointerMove(At(x, y)); }
        InputEventRecord Click(float x, float y, int32_t count = 1)
        {
            Press(x, y, count);
            return Release(x, y);
        }
        InputEventRecord Key(const char* key, bool alt = false, bool shift = false)
        {
            KeyInput input;
            input.key = key;
            input.modifiers[1] = shift ? 1 : 0;
            input.modifiers[2] = alt ? 1 : 0;
            return Controller().KeyDown(input);
        }
        std::string Value(const char* id) { return Text(browser::forms::ControlValue(ById(id))); }
        std::pair<uint64_t, uint64_t> Selection(const char* id)
        {
            return {TextControl::SelectionAnchor(ById(id)), TextControl::SelectionFocus(ById(id))};
        }

        static PointerInput At(float x, float y)
        {
            PointerInput input;
            input.position = {x, y};
            return input;
        }
    };

    std::string Options(int count)
    {
        std::string html;
        for (int i = 0; i < count; ++i)
            html += "<option id=o" + std::to_string(i) + ">Option " + std::to_string(i) + "</option>";
        return html;
    }

    const char* const kPlainSheet = "body{margin:0} select,input,textarea{display:block;margin:0}";

    // The selected option's id, or "" for none.
    std::string SelectedId(ControlPage& fixture, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string id = "o" + std::to_string(i);
            if (browser::forms::IsSelected(fixture.ById(id.c_str())))
                return id;
        }
        return "";
    }

    std::pair<uint64_t, uint64_t> Sel(uint64_t anchor, uint64_t focus) { return {anchor, focus}; }

    // Scroll thumbs: rounded fills in the thumbs' grey.
    int Thumbs(const browser::paint::DisplayList& list)
    {
        int n = 0;
        for (const browser::paint::PaintItem& item : list.Items())
            n += item.kind == browser::paint::ItemKind::FillRoundedRect && item.colour == 0xb0808080u ? 1 : 0;
        return n;
    }

    int Count(const browser::paint::DisplayList& list, browser::paint::ItemKind kind)
    {
        int n = 0;
        for (const browser::paint::PaintItem& item : list.Items())
            n += item.kind == kind ? 1 : 0;
        return n;
    }
}

// ---- select pop-up list ----

TEST(SelectPopupTests, APressOpensTheListAndAReleaseOnARowPicksIt)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(5) + "</select>");
    InputController& controller = fixture.Controller();
    const browser::layout::LayoutRect select = fixture.Border("s");
    fixture.Click(select.x + 5, select.y + 5);
    ASSERT_TRUE(controller.popupOpen);
    EXPECT_EQ(fixture.ById("s"), fixture.page->document->focusedElement);
    EXPECT_EQ(fixture.ById("s"), fixture.page->controlView.popupSelect);
    EXPECT_EQ(0, controller.popupHighlight);
    // The click on the select itself still reached script.
    EXPECT_NE(nullptr, fixture.runner.Find("click@s"));

    browser::SelectPopupLayout layout;
    ASSERT_TRUE(controller.LayOutSelectPopup(layout));
    EXPECT_EQ(select.x, layout.x);
    EXPECT_EQ(select.y + select.height, layout.y);
    EXPECT_EQ(5u, layout.visibleRowCount);
    EXPECT_FLOAT_EQ(5 * layout.rowHeight + 2, layout.height);

    // Moving over the list moves the highlight and reaches no script.
    fixture.runner.Clear();
    const float rowThree = layout.y + 1 + 3.5f * layout.rowHeight;
    InputEventRecord record = fixture.Move(layout.x + 10, rowThree);
    EXPECT_EQ(3, controller.popupHighlight);
    EXPECT_TRUE(record.needsRepaint);
    EXPECT_STREQ("default", record.cursor.Data());

    // A press and release on row 3: no event but input and change, the option chosen.
    record = fixture.Press(layout.x + 10, rowThree);
    EXPECT_TRUE(record.consumed);
    EXPECT_TRUE(controller.popupOpen);
    record = fixture.Release(layout.x + 10, rowThree);
    EXPECT_TRUE(record.consumed);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_EQ(nullptr, fixture.page->controlView.popupSelect);
    EXPECT_EQ("o3", SelectedId(fixture, 5));
    EXPECT_EQ((Log{"input@s", "change@s"}), fixture.runner.log);
}

// The list stays inside the window: below the select where its rows fit, above it where they fit
// there instead, else on the roomier side with as many rows as fit and the rest reached by
// scrolling; one that would pass the right edge moves left. It opened below whatever the room.
TEST(SelectPopupTests, TheListOpensWhereTheWindowHasRoomForIt)
{
    enum Side
    {
        Below,
        Above
    };
    const struct
    {
        const char* what;
        int top, left, options;
        float viewportHeight;
        Side side;
        bool allRows;
    } cases[] = {
        {"at the top", 0, 0, 12, 600, Below, true},
        {"in the middle", 250, 0, 12, 600, Below, true},
        {"at the bottom", 560, 0, 12, 600, Above, true},
        {"at the right edge", 250, 760, 12, 600, Below, true},
        {"taller than the window, more room below", 250, 0, 40, 600, Below, false},
        {"taller than the window, more room above", 320, 0, 40, 600, Above, false},
        {"in a window lower than the list", 60, 0, 12, 200, Below, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string options;
        for (int i = 0; i < c.options; ++i)
            options += "<option id=o" + std::to_string(i) + ">Option " + std::to_string(i) + " with a long label</option>";
        ControlPage fixture(kPlainSheet, "<div style='height:" + std::to_string(c.top) + "px'></div><select id=s style='margin-left:" +
                                             std::to_string(c.left) + "px;width:40px'>" + options +
                                             "</select><div style='height:2000px'></div>");
        fixture.page->viewportHeight = c.viewportHeight;
        fixture.page->Update();
        InputController& controller = fixture.Controller();
        const browser::layout::LayoutRect select = fixture.Border("s");
        fixture.Click(select.x + 5, select.y + 5);
        ASSERT_TRUE(controller.popupOpen);
        browser::SelectPopupLayout layout;
        ASSERT_TRUE(controller.LayOutSelectPopup(layout));
        // Inside the view, whole.
        EXPECT_GE(layout.x, 0);
        EXPECT_LE(layout.x + layout.width, fixture.page->viewportWidth);
        EXPECT_GE(layout.y, 0);
        EXPECT_LE(layout.y + layout.height, c.viewportHeight);
        EXPECT_FLOAT_EQ(float(layout.visibleRowCount) * layout.rowHeight + 2, layout.height);
        if (c.side == Below)
            EXPECT_EQ(select.y + select.height, layout.y);
        else
            EXPECT_EQ(select.y, layout.y + layout.height);
        if (c.allRows)
        {
            EXPECT_EQ(uint64_t(c.options), layout.visibleRowCount);
            continue;
        }
        // As many rows as fit on that side: one more would pass the edge.
        const float room = c.side == Below ? c.viewportHeight - (select.y + select.height) : select.y;
        EXPECT_GE(layout.visibleRowCount, 1u);
        EXPECT_LT(layout.visibleRowCount, 20u);
        EXPECT_GT(float(layout.visibleRowCount + 1) * layout.rowHeight + 2, room);
        // The rest is reached by scrolling: End shows the last row at the list's bottom, where a
        // press picks it.
        fixture.Key("End");
        EXPECT_EQ(c.options - 1, controller.popupHighlight);
        ASSERT_TRUE(controller.LayOutSelectPopup(layout));
        EXPECT_EQ(uint64_t(c.options), layout.firstVisibleRow + layout.visibleRowCount);
        const float lastRow = layout.y + 1 + (float(layout.visibleRowCount) - 0.5f) * layout.rowHeight;
        bool inside = false;
        EXPECT_EQ(c.options - 1, controller.HitTestSelectPopup({layout.x + 10, lastRow}, {0, 0}, inside));
        EXPECT_TRUE(inside);
        fixture.Key("Home");
        ASSERT_TRUE(controller.LayOutSelectPopup(layout));
        EXPECT_EQ(0u, layout.firstVisibleRow);
    }
}

TEST(SelectPopupTests, PressesOutsideTheListCloseIt)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(3) + "</select><div id=d style='height:300px'></div>");
    InputController& controller = fixture.Controller();
    const browser::layout::LayoutRect select = fixture.Border("s");

    // On the open select itself: the list closes and nothing else happens.
    fixture.Click(select.x + 5, select.y + 5);
    ASSERT_TRUE(controller.popupOpen);
    fixture.runner.Clear();
    InputEventRecord record = fixture.Press(select.x + 5, select.y + 5);
    EXPECT_TRUE(record.consumed);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_TRUE(fixture.runner.log.empty());
    fixture.Release(select.x + 5, select.y + 5);

    // Elsewhere: the list closes without a pick and the press goes on as usual.
    fixture.Click(select.x + 5, select.y + 5);
    ASSERT_TRUE(controller.popupOpen);
    fixture.runner.Clear();
    fixture.Press(700, 250);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_NE(nullptr, fixture.runner.Find("mousedown@d"));
    EXPECT_EQ("o0", SelectedId(fixture, 3));
}

TEST(SelectPopupTests, KeysMoveTheHighlightAndChooseOrDismiss)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(30) + "</select><input id=after>");
    InputController& controller = fixture.Controller();
    browser::dom::Element* select = fixture.ById("s");
    fixture.ById("o2")->SetAttribute("disabled", "");
    controller.Focus(fixture.page.Get(), select, true, false);

    // Alt+ArrowDown opens; ArrowDown skips the disabled row.
    EXPECT_TRUE(fixture.Key("ArrowDown", true).consumed);
    ASSERT_TRUE(controller.popupOpen);
    EXPECT_EQ(0, controller.popupHighlight);
    fixture.Key("ArrowDown");
    fixture.Key("ArrowDown");
    EXPECT_EQ(3, controller.popupHighlight);

    // 20 rows show; End brings the last row into view.
    fixture.Key("End");
    EXPECT_EQ(29, controller.popupHighlight);
    EXPECT_EQ(10u, controller.popupFirstRow);
    browser::SelectPopupLayout layout;
    ASSERT_TRUE(controller.LayOutSelectPopup(layout));
    EXPECT_EQ(20u, layout.visibleRowCount);
    EXPECT_EQ(10u, layout.firstVisibleRow);
    fixture.Key("PageUp");
    EXPECT_EQ(10, controller.popupHighlight);
    fixture.Key("Home");
    EXPECT_EQ(0, controller.popupHighlight);
    EXPECT_EQ(0u, controller.popupFirstRow);

    // Escape closes and keeps the selection; Enter on the selected option fires nothing.
    fixture.Key("End");
    fixture.runner.Clear();
    EXPECT_TRUE(fixture.Key("Escape").consumed);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_EQ("o0", SelectedId(fixture, 30));
    fixture.Key("F4");
    ASSERT_TRUE(controller.popupOpen);
    EXPECT_TRUE(fixture.Key("Enter").consumed);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_TRUE(fixture.runner.Only({"input", "change"}).empty());

    // Tab chooses the highlighted option and moves the focus on.
    fixture.Key(" ");
    ASSERT_TRUE(controller.popupOpen);
    fixture.Key("ArrowDown");
    fixture.Key("Tab");
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_EQ("o1", SelectedId(fixture, 30));
    EXPECT_EQ(fixture.ById("after"), fixture.page->document->focusedElement);
    EXPECT_EQ((Log{"input@s", "change@s"}), fixture.runner.Only({"input", "change"}));
}

TEST(SelectPopupTests, ThePressRowFollowsTheScrolledListAndTheTopEdgeIsNoRow)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(30) + "</select>");
    InputController& controller = fixture.Controller();
    controller.ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    fixture.Key("End");
    browser::SelectPopupLayout layout;
    ASSERT_TRUE(controller.LayOutSelectPopup(layout));
    ASSERT_EQ(10u, layout.firstVisibleRow);

    const struct
    {
        float dy;
        int64_t row;
        bool inside;
    } cases[] = {
        {-1, -1, false},                      // above the list
        {0, -1, true},                        // its top edge: no row, not the one scrolled out above
        {1, 10, true},                        // 1 pixel inside: the first visible row
        {1 + layout.rowHeight * 19.5f, 29, true},
        {layout.height, -1, false},           // the bottom edge is outside
    };
    for (const auto& item : cases)
    {
        bool inside = false;
        EXPECT_EQ(item.row, controller.HitTestSelectPopup({layout.x + 5, layout.y + item.dy}, {0, 0}, inside))
            << item.dy;
        EXPECT_EQ(item.inside, inside) << item.dy;
    }

    // A press on the top edge keeps the highlight; its release picks nothing and keeps the list.
    fixture.Press(layout.x + 5, layout.y);
    EXPECT_EQ(29, controller.popupHighlight);
    fixture.Release(layout.x + 5, layout.y);
    EXPECT_TRUE(controller.popupOpen);
    EXPECT_EQ("o0", SelectedId(fixture, 30));
}

// The wheel over the open list scrolls its rows, by whole rows and at least one a turn, never past
// its ends; the list keeps every turn to itself, over it or not: no wheel event, the page stays
// and the list with it. A thumb shows that more rows exist, and where the shown ones are.
TEST(SelectPopupTests, TheWheelScrollsTheOpenListByRowsAndKeepsThePageStill)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(60) + "</select><div style='height:3000px'></div>");
    InputController& controller = fixture.Controller();
    controller.ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    browser::SelectPopupLayout opened;
    ASSERT_TRUE(controller.LayOutSelectPopup(opened));
    ASSERT_EQ(20u, opened.visibleRowCount);
    const float notch = 64;
    const uint64_t perNotch = static_cast<uint64_t>(std::round(notch / opened.rowHeight));
    ASSERT_GE(perNotch, 2u);
    const browser::InputPoint over{opened.x + 10, opened.y + opened.height / 2};
    const browser::InputPoint beside{opened.x + opened.width + 50, opened.y + 10};
    const uint8_t none[4] = {0, 0, 0, 0};
    const struct
    {
        browser::InputPoint at;
        float dy;
        uint64_t first;
        bool moved;
    } cases[] = {
        {over, notch, perNotch, true},
        {over, 1, perNotch + 1, true},         // a small turn still moves a row
        {over, 100000, 40, true},              // to the last 20 rows, no further
        {over, notch, 40, false},
        {beside, -notch, 40, false},           // beside the list: nothing moves
        {over, -notch, 40 - perNotch, true},
        {over, -100000, 0, true},
        {over, -1, 0, false},
    };
    fixture.runner.Clear();
    for (const auto& item : cases)
    {
        const InputEventRecord record = controller.Wheel(item.at, {0, 0}, {0, item.dy}, none);
        EXPECT_TRUE(record.consumed) << item.dy;
        EXPECT_EQ(item.moved, record.needsRepaint) << item.dy;
        browser::SelectPopupLayout layout;
        ASSERT_TRUE(controller.LayOutSelectPopup(layout));
        EXPECT_EQ(item.first, layout.firstVisibleRow) << item.dy;
        EXPECT_EQ(opened.y, layout.y);
    }
    EXPECT_TRUE(controller.popupOpen);
    EXPECT_EQ(nullptr, fixture.runner.Find("wheel@s"));
    EXPECT_EQ(0, fixture.page->scrollY);
    // The thumb is drawn with the list; a list that shows all its rows has none.
    EXPECT_EQ(1, Thumbs(fixture.page->Paint()));
    controller.CloseSelectPopup();
    EXPECT_EQ(0, Thumbs(fixture.page->Paint()));
}

// A list box and a text area with more than they show draw a thumb; one whose rows all show, a
// text area whose overflow is hidden and a control whose scrollbar-width is "none", none.
TEST(ScrollBoxTests, ControlsThatHoldMoreThanTheyShowDrawAThumb)
{
    const struct
    {
        std::string html;
        int thumbs;
    } cases[] = {
        {"<select size=5>" + Options(20) + "</select>", 1},
        {"<select size=5>" + Options(5) + "</select>", 0},
        {"<textarea rows=3>1\n2\n3\n4\n5\n6</textarea>", 1},
        {"<textarea rows=3>1</textarea>", 0},
        {"<textarea rows=3 style='overflow:hidden'>1\n2\n3\n4\n5\n6</textarea>", 0},
        {"<textarea rows=3 style='scrollbar-width:none'>1\n2\n3\n4\n5\n6</textarea>", 0},
        {"<select size=5 style='scrollbar-width:none'>" + Options(20) + "</select>", 0},
    };
    for (const auto& item : cases)
    {
        ControlPage fixture(kPlainSheet, item.html);
        EXPECT_EQ(item.thumbs, Thumbs(fixture.page->Paint())) << item.html;
    }
}

TEST(SelectPopupTests, TheOpenListIsPaintedOverThePage)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(4) + "</select>");
    const int closedRuns = Count(fixture.page->Paint(), browser::paint::ItemKind::TextRun);
    fixture.Controller().ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    const browser::paint::DisplayList open = fixture.page->Paint();
    // Every row's label is drawn, after the page's own content.
    EXPECT_EQ(closedRuns + 4, Count(open, browser::paint::ItemKind::TextRun));
    fixture.Controller().CloseSelectPopup();
    EXPECT_EQ(closedRuns, Count(fixture.page->Paint(), browser::paint::ItemKind::TextRun));
}

TEST(SelectPopupTests, TheListClosesWhenItsSelectLosesFocusOrIsDisabled)
{
    ControlPage fixture(kPlainSheet, "<select id=s>" + Options(3) + "</select><input id=t>");
    InputController& controller = fixture.Controller();
    controller.ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    controller.Focus(fixture.page.Get(), fixture.ById("t"), true, false);
    EXPECT_FALSE(controller.popupOpen);
    EXPECT_EQ(nullptr, fixture.page->controlView.popupSelect);

    controller.ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    ASSERT_TRUE(controller.popupOpen);
    fixture.ById("s")->SetAttribute("disabled", "");
    EXPECT_EQ(nullptr, controller.PopupSelectElement());
    // The next key finds the list gone and goes on as a normal key.
    KeyInput down;
    down.key = "ArrowDown";
    InputEventRecord record;
    EXPECT_FALSE(controller.HandleSelectPopupKey(down, record));
    EXPECT_FALSE(record.consumed);
    EXPECT_FALSE(controller.popupOpen);
    // A disabled select does not open.
    controller.ShowSelectPopup(fixture.page.Get(), fixture.ById("s"));
    EXPECT_FALSE(controller.popupOpen);
}

// ---- validation bubble ----

// Keys that move through a closed drop-down restyle and lay out only what the move changed; after
// every move the page must look as if laid out afresh with that option selected.
TEST(SelectPopupTests, KeyMovesInAClosedListMatchAFreshLayout)
{
    const std::string options = "<option id=o0>Option 0</option><option id=o1 disabled>A much longer option one</option>"
                                "<optgroup label=Group><option id=o2>Option  two </option><option id=o3>3</option>"
                                "</optgroup><option id=o4 label='Labelled four'>x</option>";
    struct Move
    {
        const char* key;
        const char* selected;
    };
    const Move moves[] = {
        {"ArrowDown", "o2"}, // skips the disabled option and the group label
        {"ArrowDown", "o3"}, {"End", "o4"},  {"ArrowDown", "o4"}, {"ArrowUp", "o3"},
        {"Home", "o0"},      {"ArrowRight", "o2"}, {"ArrowLeft", "o0"},
    };
    // The incremental style record of an element, as the page's last style pass left it.
    const auto styledColour = [](Page& page, const browser::dom::Element* element) {
        core::Array<const browser::style::StyledNode*> stack;
        stack.PushBack(page.styledTree.Get());
        while (!stack.IsEmpty())
        {
            const browser::style::StyledNode* node = stack[stack.Count() - 1];
            stack.SetCount(stack.Count() - 1);
            if (node->node == element && node->kind == 0)
                return node->style->color.Packed();
            for (const core::Ptr<browser::style::StyledNode>& child : node->children)
                stack.PushBack(child.Get());
        }
        return uint32_t(0);
    };
    for (const char* extra : {"", "option:checked{color:rgb(255,0,0)}"})
    {
        const std::string css = std::string(kPlainSheet) + extra;
        ControlPage fixture(css.c_str(), "<select id=s>" + options + "</select>");
        fixture.Controller().Focus(fixture.page.Get(), fixture.ById("s"), true, false);
        fixture.page->Update();
        for (const Move& move : moves)
        {
            SCOPED_TRACE(testing::Message() << extra << " " << move.key);
            EXPECT_TRUE(fixture.Key(move.key).consumed);
            fixture.page->Update();
            EXPECT_EQ(SelectedId(fixture, 5), move.selected);
            // A fresh page whose markup selects the same option.
            std::string marked = options;
            const std::string id = std::string("id=") + move.selected;
            marked.insert(marked.find(id) + id.size(), " selected");
            ControlPage fresh(css.c_str(), "<select id=s>" + marked + "</select>");
            EXPECT_EQ(fixture.Border("s"), fresh.Border("s"));
            for (int i = 0; i < 5; ++i)
            {
                const std::string option = "o" + std::to_string(i);
                browser::dom::Element* element = fixture.ById(option.c_str());
                EXPECT_EQ(styledColour(*fixture.page, element), fixture.page->ComputedStyleOf(element, 0).color.Packed())
                    << option;
            }
        }
    }
}

TEST(ValidationBubbleTests, ABlockedSubmissionShowsTheFirstInvalidControlsMessage)
{
    ControlPage fixture(kPlainSheet, "<form id=f action=/next><input id=ok value=x><input id=need required title=Name>"
                                     "<input id=later required></form><div id=d style='height:40px'></div>");
    InputController& controller = fixture.Controller();
    EXPECT_FALSE(fixture.page->SubmitForm(fixture.ById("f"), nullptr, false, nullptr));
    EXPECT_EQ(fixture.ById("need"), fixture.page->document->focusedElement);
    EXPECT_EQ(1, fixture.page->document->focusVisible);
    EXPECT_EQ(fixture.ById("need"), controller.bubbleElement);
    // A missing value shows only its message, not the title.
    EXPECT_EQ("Please fill out this field.", Text(controller.bubbleText));

    browser::ValidationBubbleLayout layout;
    ASSERT_TRUE(controller.LayOutValidationMessage(layout));
    const browser::layout::LayoutRect field = fixture.Border("need");
    EXPECT_EQ(field.x, layout.x);
    EXPECT_EQ(field.y + field.height + 4, layout.y);
    EXPECT_FLOAT_EQ(layout.lineHeight + 12, layout.height);
    const int before = Count(fixture.page->Paint(), browser::paint::ItemKind::TextRun);
    controller.bubbleText = "two\nlines";
    ASSERT_TRUE(controller.LayOutValidationMessage(layout));
    EXPECT_FLOAT_EQ(2 * layout.lineHeight + 12, layout.height);
    EXPECT_EQ(before + 1, Count(fixture.page->Paint(), browser::paint::ItemKind::TextRun));

    // Typing drops it before the character goes in, with a repaint.
    const InputEventRecord typed = controller.InsertText("a");
    EXPECT_TRUE(typed.needsRepaint);
    EXPECT_EQ(nullptr, controller.bubbleElement);
    EXPECT_FALSE(controller.LayOutValidationMessage(layout));
    EXPECT_EQ("a", fixture.Value("need"));
}

TEST(ValidationBubbleTests, APatternMismatchAddsTheTitleLineWhenTheRunnerMatchesPatterns)
{
    const struct
    {
        bool matcher;
        const char* value;
        const char* text;
    } cases[] = {
        {true, "xyz", "Please match the requested format.\nThree letters"},
        {true, "abc", ""},
        // Without the engine's matcher no pattern is checked.
        {false, "xyz", ""},
    };
    for (const auto& item : cases)
    {
        ControlPage fixture(kPlainSheet, std::string("<input id=code pattern=abc title='Three letters' value=") +
                                             item.value + "><div style='height:40px'></div>");
        fixture.runner.patterns = item.matcher;
        InputController& controller = fixture.Controller();
        controller.ShowValidationMessage(fixture.page.Get(), fixture.ById("code"));
        EXPECT_EQ(item.text, Text(controller.bubbleText)) << item.matcher << item.value;
        EXPECT_EQ(fixture.ById("code"), controller.bubbleElement);
        browser::ValidationBubbleLayout layout;
        ASSERT_TRUE(controller.LayOutValidationMessage(layout));
        const float lines = item.text[0] != 0 ? 2.0f : 1.0f;
        EXPECT_FLOAT_EQ(lines * layout.lineHeight + 12, layout.height);
    }
}

TEST(ValidationBubbleTests, KeysPressesAndFocusChangesDropTheBubble)
{
    ControlPage fixture(kPlainSheet, "<form id=f><input id=need required></form><input id=other>"
                                     "<div id=d style='height:40px'></div>");
    InputController& controller = fixture.Controller();
    const auto arm = [&]() {
        fixture.page->SubmitForm(fixture.ById("f"), nullptr, false, nullptr);
        ASSERT_EQ(fixture.ById("need"), controller.bubbleElement);
    };
    arm();
    EXPECT_TRUE(fixture.Key("Shift").needsRepaint);
    EXPECT_EQ(nullptr, controller.bubbleElement);
    arm();
    const browser::layout::LayoutRect d = fixture.Border("d");
    fixture.Press(d.x + 5, d.y + 5);
    EXPECT_EQ(nullptr, controller.bubbleElement);
    fixture.Release(d.x + 5, d.y + 5);
    arm();
    controller.Focus(fixture.page.Get(), fixture.ById("other"), true, false);
    EXPECT_EQ(nullptr, controller.bubbleElement);
    // A bubble whose control lost its box shows nothing.
    arm();
    fixture.ById("need")->SetAttribute("style", "display:none");
    fixture.page->Update();
    browser::ValidationBubbleLayout layout;
    EXPECT_FALSE(controller.LayOutValidationMessage(layout));
}

// ---- presses and drags on text controls ----

TEST(TextPressTests, PressesPlaceTheCaretAndSelectWordsLinesAndAll)
{
    ControlPage fixture(kPlainSheet, "<input id=t value='alpha beta gamma' style='width:300px'>"
                                     "<textarea id=a cols=40 rows=4>one two\nthree four\nfive</textarea>");
    const browser::layout::LayoutRect t = fixture.Content("t");
    const float y = t.y + t.height / 2;
    // Far left and far right of the text.
    fixture.Click(t.x + 1, y);
    EXPECT_EQ(Sel(0, 0), fixture.Selection("t"));
    EXPECT_EQ(fixture.ById("t"), fixture.page->document->focusedElement);
    fixture.Click(t.x + t.width - 2, y);
    EXPECT_EQ(Sel(16, 16), fixture.Selection("t"));

    // The caret after "alpha b": a double click selects "beta", a triple click everything.
    const browser::layout::LayoutBox* box = fixture.page->boxTree->FindBoxForNode(fixture.ById("t"));
    const browser::forms::ControlTextLayout text = fixture.page->controlView.LayOutText(*box);
    const float inBeta = fixture.page->controlView.CaretRect(text, 7).x;
    fixture.Click(inBeta, y);
    EXPECT_EQ(Sel(7, 7), fixture.Selection("t"));
    fixture.Click(inBeta, y, 2);
    EXPECT_EQ(Sel(6, 10), fixture.Selection("t"));
    fixture.Click(inBeta, y, 3);
    EXPECT_EQ(Sel(0, 16), fixture.Selection("t"));

    // Shift+click extends from the anchor.
    fixture.Click(inBeta, y);
    fixture.Press(t.x + t.width - 2, y, 1, true);
    fixture.Release(t.x + t.width - 2, y);
    EXPECT_EQ(Sel(7, 16), fixture.Selection("t"));

    // A triple click in a text area selects its line without the line feeds.
    const browser::layout::LayoutBox* areaBox = fixture.page->boxTree->FindBoxForNode(fixture.ById("a"));
    const browser::forms::ControlTextLayout area = fixture.page->controlView.LayOutText(*areaBox);
    ASSERT_EQ(3u, area.lines.Count());
    const browser::forms::ControlRect caret = fixture.page->controlView.CaretRect(area, 10);
    fixture.Click(caret.x, caret.y + caret.height / 2, 3);
    EXPECT_EQ(Sel(8, 18), fixture.Selection("a"));
}

TEST(TextPressTests, DraggingExtendsTheSelectionAndACancelledPressLeavesTheCaret)
{
    ControlPage fixture(kPlainSheet, "<input id=t value='alpha beta gamma' style='width:300px'>");
    const browser::layout::LayoutRect t = fixture.Content("t");
    const float y = t.y + t.height / 2;
    const browser::layout::LayoutBox* box = fixture.page->boxTree->FindBoxForNode(fixture.ById("t"));
    const browser::forms::ControlTextLayout text = fixture.page->controlView.LayOutText(*box);
    const float at6 = fixture.page->controlView.CaretRect(text, 6).x;
    const float at2 = fixture.page->controlView.CaretRect(text, 2).x;

    fixture.Press(at6, y);
    EXPECT_EQ(1, fixture.Controller().dragKind);
    fixture.Move(at2, y);
    EXPECT_EQ(Sel(6, 2), fixture.Selection("t"));
    fixture.Move(t.x + t.width + 50, y);
    EXPECT_EQ(Sel(6, 16), fixture.Selection("t"));
    fixture.Release(t.x + t.width + 50, y);
    EXPECT_EQ(0, fixture.Controller().dragKind);
    // Moves after the release leave the selection alone.
    fixture.Move(at2, y);
    EXPECT_EQ(Sel(6, 16), fixture.Selection("t"));

    // A cancelled pointerdown: active, but the caret does not move.
    fixture.runner.cancel.insert("pointerdown");
    fixture.Press(at2, y);
    EXPECT_EQ(fixture.ById("t"), fixture.page->document->activeElement);
    EXPECT_EQ(Sel(6, 16), fixture.Selection("t"));
    fixture.Release(at2, y);
}

TEST(TextPressTests, SpinButtonsStepANumberField)
{
    ControlPage fixture(kPlainSheet, "<input id=n type=number value=5 style='width:120px'>"
                                     "<input id=r type=number value=5 readonly style='width:120px'>");
    const browser::layout::LayoutBox* box = fixture.page->boxTree->FindBoxForNode(fixture.ById("n"));
    const browser::forms::ControlRect part = fixture.page->controlView.DescribeBox(*box).partRect;
    ASSERT_GT(part.width, 0);
    const struct
    {
        const char* id;
        float dy;
        const char* value;
    } cases[] = {{"n", 0.25f, "6"}, {"n", 0.75f, "5"}, {"n", 0.75f, "4"}, {"r", 0.25f, "5"}};
    for (const auto& item : cases)
    {
        const browser::layout::LayoutBox* control = fixture.page->boxTree->FindBoxForNode(fixture.ById(item.id));
        const browser::forms::ControlRect spin = fixture.page->controlView.DescribeBox(*control).partRect;
        const InputEventRecord record = fixture.Press(spin.x + spin.width / 2, spin.y + spin.height * item.dy);
        EXPECT_TRUE(record.consumed);
        fixture.Release(spin.x + spin.width / 2, spin.y + spin.height * item.dy);
        EXPECT_EQ(item.value, fixture.Value(item.id)) << item.id << " " << item.dy;
    }
}

// ---- range and list box drags ----

TEST(ControlDragTests, DraggingARangeMovesItsValueAndTheReleaseFiresChangeWhenItMoved)
{
    ControlPage fixture(kPlainSheet, "<input id=r type=range style='width:200px'>"
                                     "<input id=l type=range dir=rtl style='width:200px'>");
    const browser::layout::LayoutRect r = fixture.Content("r");
    const float y = r.y + r.height / 2;
    fixture.Move(r.x, y);
    fixture.Press(r.x, y);
    EXPECT_EQ("0", fixture.Value("r"));
    EXPECT_EQ(2, fixture.Controller().dragKind);
    // The control view follows the hover and active elements for the thumb's look.
    EXPECT_EQ(fixture.ById("r"), fixture.page->controlView.active);
    EXPECT_EQ(fixture.ById("r"), fixture.page->controlView.hovered);
    fixture.Move(r.x + r.width + 20, y);
    EXPECT_EQ("100", fixture.Value("r"));
    fixture.Move(r.x + r.width / 2, y);
    EXPECT_EQ("50", fixture.Value("r"));
    fixture.Release(r.x + r.width / 2, y);
    EXPECT_EQ(nullptr, fixture.page->controlView.active);
    // Input at each move that changed the value; change once, since 50 was also the value at press.
    EXPECT_EQ((Log{"input@r", "input@r", "input@r"}), fixture.runner.Only({"input", "change"}));

    // Dragged past its end and released there: one "input" for the one change of value, and the
    // release's "change" with no second "input".
    fixture.runner.Clear();
    fixture.Press(r.x + r.width / 2, y);
    fixture.Move(r.x + r.width, y);
    fixture.Move(r.x + r.width + 40, y);
    fixture.Release(r.x + r.width + 40, y);
    EXPECT_EQ("100", fixture.Value("r"));
    EXPECT_EQ((Log{"input@r", "change@r"}), fixture.runner.Only({"input", "change"}));

    // The far left of a right-to-left range is its maximum.
    const browser::layout::LayoutRect l = fixture.Content("l");
    fixture.Click(l.x, l.y + l.height / 2);
    EXPECT_EQ("100", fixture.Value("l"));
}

TEST(ControlDragTests, DraggingOverASingleListBoxSelectsTheRowUnderThePointer)
{
    ControlPage fixture(kPlainSheet, "<select id=s size=5>" + Options(5) + "</select>"
                                     "<select id=m size=5 multiple><option id=m0>a<option id=m1>b<option id=m2>c</select>");
    const browser::layout::LayoutRect s = fixture.Content("s");
    const browser::layout::LayoutBox* box = fixture.page->boxTree->FindBoxForNode(fixture.ById("s"));
    const float row = s.height / 5;
    ASSERT_EQ(1, fixture.page->controlView.ListBoxRowAt(*box, {s.x + 5, s.y + 1.5f * row}));
    fixture.Press(s.x + 5, s.y + 1.5f * row);
    EXPECT_EQ("o1", SelectedId(fixture, 5));
    EXPECT_EQ(3, fixture.Controller().dragKind);
    fixture.Move(s.x + 5, s.y + 3.5f * row);
    EXPECT_EQ("o3", SelectedId(fixture, 5));
    fixture.Release(s.x + 5, s.y + 3.5f * row);

    // A "multiple" list box keeps its rows while dragging.
    const browser::layout::LayoutRect m = fixture.Content("m");
    fixture.Press(m.x + 5, m.y + 0.5f * row);
    fixture.Move(m.x + 5, m.y + 2.5f * row);
    fixture.Release(m.x + 5, m.y + 2.5f * row);
    EXPECT_TRUE(browser::forms::IsSelected(fixture.ById("m0")));
    EXPECT_FALSE(browser::forms::IsSelected(fixture.ById("m1")));
    EXPECT_FALSE(browser::forms::IsSelected(fixture.ById("m2")));
}

// ---- stepping a number field ----

// Each step by the arrows sends input and change, which commits the value: leaving the field then
// sends no second change, unless it was edited after the last step (Chromium's order).
TEST(NumberFieldTests, ASteppedNumberSendsNoSecondChangeOnBlur)
{
    const struct
    {
        const char* keys;
        Log events;
    } cases[] = {
        {"", Log{}},
        {"ArrowUp", Log{"input@n", "change@n"}},
        {"ArrowUp ArrowUp", Log{"input@n", "change@n", "input@n", "change@n"}},
        {"ArrowUp 7", Log{"input@n", "change@n", "input@n:insertText:7", "change@n"}},
        {"7 ArrowUp", Log{"input@n:insertText:7", "input@n", "change@n"}},
    };
    for (const auto& item : cases)
    {
        ControlPage fixture(kPlainSheet, "<input id=n type=number value=5><input id=next>");
        InputController& controller = fixture.Controller();
        controller.Focus(fixture.page.Get(), fixture.ById("n"), true, false);
        fixture.runner.Clear();
        std::string keys = item.keys;
        for (size_t start = 0; start < keys.size();)
        {
            size_t end = keys.find(' ', start);
            if (end == std::string::npos)
                end = keys.size();
            const std::string key = keys.substr(start, end - start);
            if (key == "7")
                controller.InsertText("7");
            else
                fixture.Key(key.c_str());
            start = end + 1;
        }
        controller.Focus(fixture.page.Get(), fixture.ById("next"), true, false);
        EXPECT_EQ(item.events, fixture.runner.Only({"input", "change"})) << item.keys;
    }
}

// ---- the caret in view and vertical moves ----

TEST(CaretLineTests, TheInnerScrollFollowsTheCaret)
{
    ControlPage fixture(kPlainSheet, "<input id=t style='width:60px' value='a long value that does not fit'>"
                                     "<textarea id=a rows=2 cols=10>1\n2\n3\n4\n5\n6</textarea>");
    InputController& controller = fixture.Controller();
    browser::dom::Element* field = fixture.ById("t");
    controller.Focus(fixture.page.Get(), field, true, false);
    fixture.Key("End");
    const float scrolled = field->rareData->textScrollX;
    EXPECT_GT(scrolled, 0);
    // Never beyond the text's end: a second End keeps the offset.
    fixture.Key("End");
    EXPECT_EQ(scrolled, field->rareData->textScrollX);
    fixture.Key("Home");
    EXPECT_EQ(0, field->rareData->textScrollX);

    browser::dom::Element* area = fixture.ById("a");
    controller.Focus(fixture.page.Get(), area, true, false);
    const browser::layout::LayoutBox* box = fixture.page->boxTree->FindBoxForNode(area);
    const browser::forms::ControlTextLayout text = fixture.page->controlView.LayOutText(*box);
    // Caret at the end: the last line shows at the bottom.
    TextControl::SetSelection(area, 11, 11);
    controller.RevealCaret(fixture.page.Get(), area);
    EXPECT_EQ(std::ceil(text.totalHeight - text.textRect.height), area->rareData->textScrollY);
    TextControl::SetSelection(area, 0, 0);
    controller.RevealCaret(fixture.page.Get(), area);
    EXPECT_EQ(0, area->rareData->textScrollY);
}

TEST(CaretLineTests, ArrowsPagesHomeAndEndMoveByLaidOutLinesInATextArea)
{
    ControlPage fixture(kPlainSheet, "<textarea id=a rows=2 cols=20>abcd\nef\nghijk\nlm\nnopq</textarea>");
    InputController& controller = fixture.Controller();
    browser::dom::Element* area = fixture.ById("a");
    controller.Focus(fixture.page.Get(), area, true, false);
    // Lines start at 0, 5, 8, 14 and 17.
    const struct
    {
        uint64_t from;
        const char* key;
        bool shift;
        uint64_t anchor;
        uint64_t focus;
    } cases[] = {
        {3, "ArrowDown", false, 7, 7},   // column 3 of "abcd" to the end of "ef"
        {7, "ArrowDown", false, 10, 10}, // the caret's x is that of column 2
        {10, "ArrowUp", false, 7, 7},
        {1, "ArrowUp", false, 0, 0},     // above the first line: the start of the value
        {18, "ArrowDown", false, 21, 21}, // below the last line: the end of the value
        {1, "ArrowDown", true, 1, 6},    // Shift keeps the anchor
        {1, "PageDown", false, 9, 9},    // two visible lines
        {20, "PageUp", false, 11, 11},
        {10, "Home", false, 8, 8},
        {10, "End", false, 13, 13},
    };
    for (const auto& item : cases)
    {
        TextControl::SetSelection(area, item.from, item.from);
        fixture.Key(item.key, false, item.shift);
        EXPECT_EQ(std::make_pair(item.anchor, item.focus), fixture.Selection("a")) << item.from << " " << item.key;
    }
}

// ---- scrolling boxes ----

TEST(ScrollBoxTests, TheWheelScrollsTheInnermostBoxThatCanMoveThenLeavesTheRestToTheWindow)
{
    ControlPage fixture("body{margin:0} #outer{height:100px;overflow:auto} #inner{height:50px;overflow:auto}",
                        "<div id=outer><div id=inner><div style='height:80px'></div></div>"
                        "<div style='height:200px'></div></div><div style='height:2000px'></div>");
    InputController& controller = fixture.Controller();
    const uint8_t none[4] = {0, 0, 0, 0};
    InputEventRecord record = controller.Wheel({10, 10}, {0, 0}, {0, 20}, none);
    EXPECT_TRUE(record.consumed);
    EXPECT_EQ(20, fixture.ById("inner")->ScrollY());
    record = controller.Wheel({10, 10}, {0, 0}, {0, 20}, none);
    EXPECT_EQ(30, fixture.ById("inner")->ScrollY());
    // At its end the outer box takes it, then nothing inside the page can.
    fixture.page->Update();
    controller.Wheel({10, 10}, {0, 0}, {0, 20}, none);
    EXPECT_EQ(20, fixture.ById("outer")->ScrollY());
    fixture.ById("outer")->SetScrollOffset(0, 1000);
    fixture.page->Update();
    record = controller.Wheel({10, 10}, {0, 0}, {0, 2000}, none);
    EXPECT_FALSE(record.consumed);
    // Control+wheel zooms in the window: nothing scrolls.
    const uint8_t control[4] = {1, 0, 0, 0};
    EXPECT_FALSE(controller.Wheel({10, 10}, {0, 0}, {0, -20}, control).consumed);
    // A cancelled wheel event is consumed and scrolls nothing.
    fixture.runner.cancel.insert("wheel");
    EXPECT_TRUE(controller.Wheel({10, 10}, {0, 0}, {0, -20}, none).consumed);
    EXPECT_EQ(30, fixture.ById("inner")->ScrollY());
}

// A text area whose text overflows takes the wheel first, focused or not, to the end of its text;
// then the box around it, then the window. One whose text fits, or a box that holds it, never
// keeps the wheel to itself. The page scrolled at once.
TEST(ScrollBoxTests, TheWheelScrollsATextAreasTextFirstThenChainsOutward)
{
    ControlPage fixture("body{margin:0} textarea{display:block;margin:0} #box{height:100px;overflow:auto}",
                        "<div id=box><textarea id=a rows=2 cols=10>1\n2\n3\n4\n5\n6</textarea>"
                        "<div style='height:200px'></div></div>"
                        "<textarea id=short rows=4 cols=10>1</textarea><div style='height:2000px'></div>");
    InputController& controller = fixture.Controller();
    const uint8_t none[4] = {0, 0, 0, 0};
    browser::dom::Element* area = fixture.ById("a");
    browser::dom::Element* box = fixture.ById("box");
    const browser::layout::LayoutBox* areaBox = fixture.page->boxTree->FindBoxForNode(area);
    ASSERT_NE(nullptr, areaBox);
    // The text below its box, in whole pixels.
    const browser::forms::ControlTextLayout text = fixture.page->controlView.LayOutText(*areaBox);
    const float range = fixture.page->BoxScrollRange(*areaBox).y;
    EXPECT_EQ(std::ceil(text.totalHeight - text.textRect.height), range);
    ASSERT_GT(range, 30);
    const browser::layout::LayoutRect border = areaBox->BorderRect();
    const browser::InputPoint over{border.x + 5, border.y + 5};
    for (const bool focused : {false, true})
    {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        if (focused)
            controller.Focus(fixture.page.Get(), area, true, false);
        area->EnsureRareData().textScrollY = 0;
        box->SetScrollOffset(0, 0);
        fixture.page->Update();
        InputEventRecord record = controller.Wheel(over, {0, 0}, {0, 20}, none);
        EXPECT_TRUE(record.consumed);
        EXPECT_TRUE(record.needsRepaint);
        EXPECT_EQ(20, area->rareData->textScrollY);
        EXPECT_EQ(0, box->ScrollY());
        // To the end of the text, never past it; then the box around it.
        controller.Wheel(over, {0, 0}, {0, 2000}, none);
        EXPECT_FLOAT_EQ(range, area->rareData->textScrollY);
        fixture.page->Update();
        EXPECT_TRUE(controller.Wheel(over, {0, 0}, {0, 20}, none).consumed);
        EXPECT_FLOAT_EQ(range, area->rareData->textScrollY);
        EXPECT_EQ(20, box->ScrollY());
        // Back up: the text first again.
        fixture.page->Update();
        controller.Wheel(over, {0, 0}, {0, -10}, none);
        EXPECT_FLOAT_EQ(range - 10, area->rareData->textScrollY);
        EXPECT_EQ(20, box->ScrollY());
    }
    // A text area whose text fits leaves the wheel to the window (the top page scrolls there).
    const browser::layout::LayoutBox* shortBox = fixture.page->boxTree->FindBoxForNode(fixture.ById("short"));
    ASSERT_NE(nullptr, shortBox);
    const browser::layout::LayoutRect shortBorder = shortBox->BorderRect();
    EXPECT_FALSE(controller.Wheel({shortBorder.x + 5, shortBorder.y + 5}, {0, 0}, {0, 20}, none).consumed);
    // A cancelled wheel event scrolls no text.
    fixture.runner.cancel.insert("wheel");
    const float before = area->rareData->textScrollY;
    EXPECT_TRUE(controller.Wheel(over, {0, 0}, {0, 20}, none).consumed);
    EXPECT_EQ(before, area->rareData->textScrollY);
}

TEST(ScrollBoxTests, ATouchPanScrollsTheBoxUnderTheFingerAndHandsTheRestBack)
{
    ControlPage fixture("body{margin:0} #box{height:100px;overflow:auto}",
                        "<div id=box><div style='height:300px'></div></div><div id=rest style='height:2000px'></div>");
    InputController& controller = fixture.Controller();
    PointerInput touch = ControlPage::At(50, 90);
    touch.pointerType = 3;
    touch.nativeId = 1;
    controller.PointerDown(touch, 1);
    touch.position = {50, 70};
    InputEventRecord record = controller.PointerMove(touch);
    EXPECT_TRUE(record.consumed);
    EXPECT_EQ(20, fixture.ById("box")->ScrollY());
    touch.position = {50, 60};
    controller.PointerMove(touch);
    EXPECT_EQ(30, fixture.ById("box")->ScrollY());
    controller.PointerUp(touch);

    // Below the box nothing inside the page scrolls: the pan goes back to the caller.
    touch.position = {50, 300};
    controller.PointerDown(touch, 1);
    touch.position = {50, 280};
    record = controller.PointerMove(touch);
    EXPECT_FALSE(record.consumed);
    EXPECT_EQ(20, record.panLeftover.y);
    controller.PointerUp(touch);
}

TEST(ScrollBoxTests, ScrollingKeysMoveTheHoveredBoxByLinesPagesAndToItsEnds)
{
    ControlPage fixture("body{margin:0} #box{height:100px;overflow:auto}",
                        "<div id=box><div style='height:1000px'></div></div><input id=t>");
    browser::dom::Element* box = fixture.ById("box");
    fixture.Move(50, 50);
    const struct
    {
        const char* key;
        bool shift;
        float scrollY;
    } cases[] = {
        {"ArrowDown", false, 40}, {" ", false, 100}, {"PageDown", false, 160}, {" ", true, 100},
        {"ArrowUp", false, 60},   {"End", false, 900}, {"Home", false, 0},
    };
    for (const auto& item : cases)
    {
        EXPECT_TRUE(fixture.Key(item.key, false, item.shift).consumed) << item.key;
        EXPECT_EQ(item.scrollY, box->ScrollY()) << item.key;
    }
    // At the start nothing inside the page moves: the window gets the key.
    EXPECT_FALSE(fixture.Key("ArrowUp").consumed);
    // Keys in a text field edit it and scroll nothing.
    fixture.Controller().Focus(fixture.page.Get(), fixture.ById("t"), true, false);
    fixture.Key("End");
    EXPECT_EQ(0, box->ScrollY());
}
}
