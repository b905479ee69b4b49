// Key events as script sees them: keydown, keypress and keyup in order at the focused element (or
// the document element), which keys are followed by keypress, and what a cancelled key stops.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace key_event_tests
{
using browser::InputController;
using browser::InputEventRecord;
using browser::KeyInput;
using browser::Page;
using input_tests::Log;
using input_tests::Text;

namespace
{
    const char* const kKeysPage = "<!DOCTYPE html><input id=field><input id=other><a id=link href=next.html>L</a>"
                                  "<input id=box type=checkbox><div style='height:3000px'></div>";

    struct KeyPage : input_tests::RunnerPage
    {
        explicit KeyPage(const char* html = kKeysPage) : RunnerPage("body{margin:0}", html) {}
        void Focus(const char* id)
        {
            Controller().Focus(page.Get(), id != nullptr ? ById(id) : nullptr, true, false);
            runner.Clear();
        }
        static KeyInput Key(const char* key, uint8_t ctrl = 0, uint8_t alt = 0, uint8_t meta = 0)
        {
            KeyInput input;
            input.key = core::String(core::StringView(key));
            input.modifiers[0] = ctrl;
            input.modifiers[2] = alt;
            input.modifiers[3] = meta;
            return input;
        }
        InputEventRecord Down(const KeyInput& input) { return Controller().KeyDown(input); }
        InputEventRecord Up(const KeyInput& input) { return Controller().KeyUp(input); }
        std::string Value(const char* id) { return Text(browser::forms::ControlValue(ById(id))); }
    };
}

TEST(KeyEventTests, APressAndReleaseReachTheFocusedElementAroundTheTypedText)
{
    KeyPage fixture;
    fixture.Focus("field");
    fixture.Down(KeyPage::Key("a"));
    fixture.Controller().InsertText("a");
    fixture.Up(KeyPage::Key("a"));
    EXPECT_EQ((Log{"keydown@field:a", "keypress@field:a", "beforeinput@field:insertText:a", "input@field:insertText:a",
                   "keyup@field:a"}),
              fixture.runner.log);
    EXPECT_EQ("a", fixture.Value("field"));

    // Without a focused element the document element hears the key.
    fixture.Focus(nullptr);
    fixture.Down(KeyPage::Key("b"));
    fixture.Up(KeyPage::Key("b"));
    EXPECT_EQ((Log{"keydown@html:b", "keypress@html:b", "keyup@html:b"}), fixture.runner.log);
}

TEST(KeyEventTests, OnlyKeysThatTypeAndEnterAreFollowedByKeypress)
{
    const struct
    {
        const char* key;
        uint8_t ctrl, alt, meta;
        bool keypress;
    } cases[] = {
        {"a", 0, 0, 0, true},
        {"\xC3\xA9", 0, 0, 0, true},  // one code point of two bytes
        {"Enter", 0, 0, 0, true},
        {"ArrowLeft", 0, 0, 0, false},
        {"q", 1, 0, 0, false},        // Ctrl+Q is a command
        {"q", 1, 1, 0, true},         // Ctrl+Alt is AltGr, which types
        {"a", 0, 0, 1, false},
        {"ab", 0, 0, 0, false},
    };
    for (const auto& item : cases)
    {
        KeyPage fixture;
        fixture.Focus("other");
        fixture.Down(KeyPage::Key(item.key, item.ctrl, item.alt, item.meta));
        EXPECT_EQ(item.keypress ? 1u : 0u, fixture.runner.Only({"keypress"}).size())
            << item.key << int(item.ctrl) << int(item.alt) << int(item.meta);
        EXPECT_EQ(1u, fixture.runner.Only({"keydown"}).size()) << item.key;
    }
}

TEST(KeyEventTests, ACancelledKeyRunsNoDefaultAndSwallowsTheCharacterItTypesOnce)
{
    for (const char* cancelled : {"keydown", "keypress"})
    {
        KeyPage fixture;
        fixture.Focus("field");
        fixture.runner.cancel.insert(cancelled);
        const InputEventRecord record = fixture.Down(KeyPage::Key("a"));
        EXPECT_TRUE(record.consumed) << cancelled;
        EXPECT_TRUE(record.needsRepaint) << cancelled;
        EXPECT_EQ(std::string(cancelled) == "keydown" ? 0u : 1u, fixture.runner.Only({"keypress"}).size());
        const InputEventRecord swallowed = fixture.Controller().InsertText("a");
        EXPECT_TRUE(swallowed.consumed) << cancelled;
        EXPECT_EQ("", fixture.Value("field")) << cancelled;
        fixture.Controller().InsertText("b");
        EXPECT_EQ("b", fixture.Value("field")) << cancelled;
    }

    // Enter is not one character: nothing later is swallowed, but its default (the link) is skipped.
    KeyPage fixture;
    fixture.runner.cancel.insert("keydown");
    fixture.Focus("link");
    const InputEventRecord enter = fixture.Down(KeyPage::Key("Enter"));
    EXPECT_TRUE(enter.consumed);
    EXPECT_FALSE(enter.activation.activated);
    EXPECT_TRUE(fixture.runner.Only({"click"}).empty());
    fixture.Focus("field");
    fixture.Down(KeyPage::Key("Enter"));
    fixture.Controller().InsertText("c");
    EXPECT_EQ("c", fixture.Value("field"));

    // A cancelled Tab moves no focus; a cancelled Space makes nothing active.
    fixture.Focus("field");
    EXPECT_TRUE(fixture.Down(KeyPage::Key("Tab")).consumed);
    EXPECT_EQ(fixture.ById("field"), fixture.page->document->focusedElement);
    fixture.Focus("box");
    fixture.Down(KeyPage::Key(" "));
    EXPECT_EQ(nullptr, fixture.page->document->activeElement);
    fixture.Up(KeyPage::Key(" "));
    EXPECT_FALSE(browser::forms::IsChecked(fixture.ById("box")));
}

// The context-menu key and Shift+F10 fire "contextmenu" at the focused element, in the middle of
// its box (at the document element without a focus), after their keydown; a cancelled keydown, F10
// alone and Shift+F10 with Control fire none. Neither key sent the page a contextmenu.
TEST(KeyEventTests, TheMenuKeyAndShiftF10FireContextmenuAtTheFocus)
{
    const struct
    {
        const char* key;
        uint8_t shift, ctrl;
        const char* focus;
        bool cancelKeydown;
        Log expected;
    } cases[] = {
        {"ContextMenu", 0, 0, "field", false, {"keydown@field:ContextMenu", "contextmenu@field"}},
        {"F10", 1, 0, "field", false, {"keydown@field:F10", "contextmenu@field"}},
        {"ContextMenu", 0, 0, nullptr, false, {"keydown@html:ContextMenu", "contextmenu@html"}},
        {"ContextMenu", 0, 0, "field", true, {"keydown@field:ContextMenu"}},
        {"F10", 0, 0, "field", false, {"keydown@field:F10"}},
        {"F10", 1, 1, "field", false, {"keydown@field:F10"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.shift ? " with Shift" : "") + (c.ctrl ? " and Control" : "") +
                     (c.cancelKeydown ? ", keydown cancelled" : ""));
        KeyPage fixture;
        fixture.page->Update();
        fixture.Focus(c.focus);
        if (c.cancelKeydown)
            fixture.runner.cancel.insert("keydown");
        KeyInput input = KeyPage::Key(c.key, c.ctrl);
        input.modifiers[1] = c.shift;
        fixture.Down(input);
        EXPECT_EQ(c.expected, fixture.runner.Only({"keydown", "contextmenu"}));
        if (c.expected.size() == 2 && c.focus != nullptr)
        {
            // The field is the page's first box at its top-left corner.
            const browser::MouseEventData& data = fixture.runner.records.back();
            EXPECT_GT(data.clientPosition.x, 0);
            EXPECT_GT(data.clientPosition.y, 0);
            EXPECT_LT(data.clientPosition.y, 40);
        }
    }
}

// The context-menu key asks for the menu of an element the user sees: a focused field scrolled
// wholly out of the view comes to its middle first, and the menu's point is on it there; one that
// shows in part stays where it is. (The point lay outside the view, where no menu can open.)
TEST(KeyEventTests, TheMenuKeyBringsTheFocusedElementIntoViewFirst)
{
    const struct
    {
        const char* what;
        float scrollBefore;
        float scrollAfter;
    } cases[] = {
        {"scrolled out of the view", 2000, 1000 + (20 - 600) / 2},
        {"showing ten rows at the view's top", 1010, 1010},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeyPage fixture("<!DOCTYPE html><div style='height:1000px'></div>"
                        "<input id=field style='display:block;height:20px;margin:0;border:0;padding:0'>"
                        "<div style='height:3000px'></div>");
        fixture.Focus("field");
        fixture.page->ScrollTo({0, c.scrollBefore});
        fixture.Down(KeyPage::Key("ContextMenu"));
        ASSERT_EQ((Log{"keydown@field:ContextMenu", "contextmenu@field"}), fixture.runner.Only({"keydown", "contextmenu"}));
        EXPECT_EQ(c.scrollAfter, fixture.page->scrollY);
        // The middle of the field's rows, in the view.
        EXPECT_EQ(1010 - c.scrollAfter, fixture.runner.records.back().clientPosition.y);
    }
}

// An arrow key in a radio group brings the radio it checks and focuses into view.
TEST(KeyEventTests, AnArrowInARadioGroupBringsTheNextRadioIntoView)
{
    KeyPage fixture("<!DOCTYPE html><input type=radio name=g id=first style='display:block;height:20px;margin:0'>"
                    "<div style='height:3000px'></div>"
                    "<input type=radio name=g id=far style='display:block;height:20px;margin:0'>"
                    "<div style='height:3000px'></div>");
    fixture.Focus("first");
    fixture.Down(KeyPage::Key("ArrowDown"));
    EXPECT_EQ(fixture.ById("far"), fixture.page->document->focusedElement);
    EXPECT_EQ(3020 + (20 - 600) / 2, fixture.page->scrollY);
}

TEST(KeyEventTests, KeypressGoesWhereAKeydownListenerMovedTheFocus)
{
    KeyPage fixture;
    fixture.Focus("field");
    fixture.runner.eventHook = [&](const std::string& entry) {
        if (entry == "keydown@field:x")
            fixture.Controller().Focus(fixture.page.Get(), fixture.ById("other"), true, false);
    };
    fixture.Down(KeyPage::Key("x"));
    EXPECT_EQ((Log{"keydown@field:x", "keypress@other:x"}), fixture.runner.Only({"key"}));
}

TEST(KeyEventTests, CancellingTheReleaseStillActivatesTheSpaceTarget)
{
    KeyPage fixture;
    fixture.runner.cancel.insert("keyup");
    fixture.Focus("box");
    fixture.Down(KeyPage::Key(" "));
    fixture.Up(KeyPage::Key(" "));
    EXPECT_TRUE(browser::forms::IsChecked(fixture.ById("box")));
    EXPECT_EQ((Log{"keydown@box: ", "keypress@box: ", "keyup@box: ", "click@box"}),
              fixture.runner.Only({"key", "click"}));
}

TEST(KeyEventTests, EnterInATextFieldSubmitsItsFormImplicitly)
{
    const struct
    {
        const char* form;
        const char* url;  // empty when nothing is submitted
        bool clicked;
    } cases[] = {
        {"<input id=q name=q value=v><input type=checkbox name=c checked>", "https://example.test/find?q=v&c=on",
         false},
        {"<input id=q name=q><input type=email name=e>", "", false},
        {"<input id=q name=q value=v><input type=number name=n><button id=go name=b value=1>Go</button>",
         "https://example.test/find?q=v&n=&b=1", true},
        {"<input id=q name=q><button disabled>Off</button><button>On</button>", "", false},
    };
    for (const auto& item : cases)
    {
        const std::string html = std::string("<!DOCTYPE html><form action=find>") + item.form + "</form>";
        KeyPage fixture(html.c_str());
        fixture.Focus("q");
        const InputEventRecord record = fixture.Down(KeyPage::Key("Enter"));
        EXPECT_TRUE(record.consumed) << item.form;
        EXPECT_EQ(item.url[0] != 0, record.activation.activated) << item.form;
        EXPECT_EQ(item.url, Text(record.activation.url)) << item.form;
        EXPECT_EQ(item.clicked, !fixture.runner.Only({"click"}).empty()) << item.form;
    }
}

TEST(KeyEventTests, AKeydownListenerThatRemovesTheFocusedFrameEndsTheKey)
{
    KeyPage fixture("<!DOCTYPE html><iframe id=frame></iframe>");
    Page& child = fixture.page->AddChildFrame(fixture.ById("frame"));
    child.scriptRunner = &fixture.runner;
    child.LoadHTML("<input id=inner>");
    child.Update();
    fixture.Controller().Focus(&child, child.document->GetElementById("inner"), true, false);
    fixture.runner.Clear();
    fixture.runner.eventHook = [&](const std::string& entry) {
        if (entry == "keydown@inner:a")
            fixture.page->DestroyChildFrames();
    };
    const InputEventRecord record = fixture.Down(KeyPage::Key("a"));
    EXPECT_FALSE(record.consumed);
    EXPECT_EQ((Log{"keydown@inner:a"}), fixture.runner.log);
    // The next key goes to the top page, whose focus is still on the frame's element.
    fixture.runner.eventHook = nullptr;
    fixture.Down(KeyPage::Key("b"));
    EXPECT_EQ("keydown@frame:b", fixture.runner.log[1]);
}
}
