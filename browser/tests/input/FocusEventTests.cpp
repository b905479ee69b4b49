// Focus changes as script sees them: the focus and blur family around each change, "change" for a
// text control left with a new value, focus moving between frames, and the focus steps of
// popovers and dialogs keeping the controller's record of the focused text control.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace focus_event_tests
{
using browser::InputController;
using browser::KeyInput;
using browser::Page;
using input_tests::Log;

namespace
{
    struct FocusPage : input_tests::RunnerPage
    {
        explicit FocusPage(const char* html) : RunnerPage("body{margin:0}", html) {}
        void Tab(bool backwards = false)
        {
            KeyInput input;
            input.key = core::String("Tab");
            input.modifiers[1] = backwards ? 1 : 0;
            Controller().KeyDown(input);
        }
        std::vector<std::string> Seen() const { return runner.Only({"focus", "change"}); }
    };
}

TEST(FocusEventTests, LeavingAnEditedTextFieldFiresChangeOnceBeforeTheFocusMoves)
{
    FocusPage fixture("<!DOCTYPE html><input id=a><input id=b><textarea id=t></textarea>");
    fixture.Tab();
    fixture.Controller().InsertText("x");
    fixture.Tab();
    EXPECT_EQ((Log{"focus@null>a", "change@a", "focus@a>b"}), fixture.Seen());

    // Back without an edit: no change.
    fixture.runner.Clear();
    fixture.Tab(true);
    fixture.Tab();
    EXPECT_EQ((Log{"focus@b>a", "focus@a>b"}), fixture.Seen());

    // A text area too, and focusing the element that has the focus fires nothing.
    fixture.Tab();
    fixture.Controller().InsertText("y");
    fixture.runner.Clear();
    fixture.Controller().Focus(fixture.page.Get(), fixture.ById("t"), false, false);
    EXPECT_TRUE(fixture.Seen().empty());
    fixture.Controller().Focus(fixture.page.Get(), nullptr, false, false);
    EXPECT_EQ((Log{"change@t", "focus@t>null"}), fixture.Seen());
}

TEST(FocusEventTests, AChangeListenerThatRemovesTheFieldLeavesNothingToBlur)
{
    FocusPage fixture("<!DOCTYPE html><input id=a><input id=b>");
    browser::dom::Element* a = fixture.ById("a");
    core::Ptr<browser::dom::Node> removed;
    fixture.runner.eventHook = [&](const std::string& entry) {
        if (entry == "change@a")
            removed = a->parent->RemoveChild(a);
    };
    fixture.Tab();
    fixture.Controller().InsertText("x");
    fixture.Tab();
    EXPECT_NE(nullptr, removed);
    EXPECT_EQ((Log{"focus@null>a", "change@a", "focus@null>b"}), fixture.Seen());
    EXPECT_EQ(fixture.ById("b"), fixture.page->document->focusedElement);
}

TEST(FocusEventTests, FocusMovingIntoAnotherFrameBlursTheOldOneFirst)
{
    FocusPage fixture("<!DOCTYPE html><input id=outer><iframe id=frame></iframe>");
    Page& child = fixture.page->AddChildFrame(fixture.ById("frame"));
    // The frame was made before the page had its runner.
    child.scriptRunner = &fixture.runner;
    child.LoadHTML("<input id=inner>");
    child.Update();
    InputController& controller = fixture.Controller();
    controller.Focus(fixture.page.Get(), fixture.ById("outer"), true, false);
    fixture.runner.Clear();
    controller.Focus(&child, child.document->GetElementById("inner"), true, false);
    EXPECT_EQ((Log{"focus@outer>null", "focus@null>inner"}), fixture.Seen());
    EXPECT_EQ(&child, controller.focusPage);
    EXPECT_EQ(fixture.ById("frame"), fixture.page->document->focusedElement);

    // A frame's liveness is searched from the top page: once the frame is gone, it is no frame.
    EXPECT_TRUE(controller.IsAlive(&child));
    const Page* gone = &child;
    fixture.page->DestroyChildFrames();
    EXPECT_FALSE(controller.IsAlive(gone));
    EXPECT_EQ(fixture.page.Get(), controller.CurrentFocusPage());
}

TEST(FocusEventTests, PopoverAndDialogFocusKeepsTheTextFieldRecord)
{
    FocusPage fixture("<!DOCTYPE html><input id=before><div id=pop popover><input id=inside autofocus></div>"
                      "<dialog id=d><input id=name></dialog>");
    InputController& controller = fixture.Controller();
    controller.Focus(fixture.page.Get(), fixture.ById("before"), true, false);
    controller.InsertText("1");
    fixture.runner.Clear();

    // Opening focuses the popover's field through the page: "before" sends its change first.
    fixture.page->ShowPopover(fixture.ById("pop"), nullptr);
    EXPECT_EQ(fixture.ById("inside"), fixture.page->document->focusedElement);
    EXPECT_EQ(fixture.ById("inside"), controller.focusedTextControl);
    EXPECT_EQ((Log{"change@before", "focus@before>inside"}), fixture.Seen());

    // Typed text in the popover's field is a change when the hiding popover gives the focus back.
    controller.InsertText("2");
    fixture.runner.Clear();
    fixture.page->HidePopover(fixture.ById("pop"), true, true, nullptr);
    EXPECT_EQ(fixture.ById("before"), fixture.page->document->focusedElement);
    EXPECT_EQ((Log{"change@inside", "focus@inside>before"}), fixture.Seen());
    EXPECT_EQ(fixture.ById("before"), controller.focusedTextControl);

    // A modal dialog's field, left by closing the dialog.
    fixture.page->ShowDialog(fixture.ById("d"), true, nullptr);
    EXPECT_EQ(fixture.ById("name"), controller.focusedTextControl);
    controller.InsertText("3");
    fixture.runner.Clear();
    fixture.page->CloseDialog(fixture.ById("d"), {}, nullptr);
    EXPECT_EQ((Log{"change@name", "focus@name>before"}), fixture.Seen());
}
}
