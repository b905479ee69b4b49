// Editing text fields and text areas: the value and selection model in UTF-8 byte offsets, the
// typing limit, typed text, the editing keys and the clipboard, with beforeinput and input seen
// by a recording script runner.

#include "browser/input/Clipboard.h"
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/TextControl.h"
#include "browser/forms/Validation.h"
#include "browser/tests/input/RecordingRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace text_editing_tests
{
using browser::InputController;
using browser::InputEventRecord;
using browser::KeyInput;
using browser::Page;
using input_tests::Log;
using input_tests::Text;
namespace TextControl = browser::forms::TextControl;

namespace
{
    // The controls differ in what they allow: "ro" can't be edited, "pw" hides its value, "area"
    // takes line breaks, and "short" holds two of its three permitted units, leaving room for one.
    const char* const kEditingPage = "<!DOCTYPE html><input id=field><input id=pw type=password value=secret>"
                                     "<input id=ro readonly value=fixed><textarea id=area></textarea>"
                                     "<input id=short maxlength=3 value=ab>";

    // Keeps the clipboard in a string, so that tests can set and read it without touching the
    // system's.
    class MemoryClipboard : public browser::Clipboard
    {
    public:
        core::String ReadText() override { return core::String(core::StringView(text.c_str())); }
        bool WriteText(core::StringView written) override
        {
            // Refuses before assigning, so the earlier text survives a failed write.
            if (refuse)
                return false;
            text.assign(written.Data(), written.Length());
            return true;
        }
        std::string text;
        // Another program holds the clipboard: writes fail.
        bool refuse = false;
    };

    struct EditingPage : input_tests::RunnerPage
    {
        // The clipboard member is already constructed when the constructor's body runs, so its
        // address can be given to the page here.
        EditingPage() : RunnerPage("body{margin:0}", kEditingPage) { page->clipboard = &clipboard; }
        // Focuses the control with the caret at the end of its value.
        browser::dom::Element* FocusControl(const char* id)
        {
            browser::dom::Element* control = ById(id);
            page->GetInputController().Focus(page.Get(), control, true, false);
            // Selection offsets count bytes, so the value's byte length is the position after its
            // last character: 6 for "secret".
            const uint64_t end = browser::forms::ControlValue(control).Length();
            TextControl::SetSelection(control, end, end);
            // Drops whatever focusing logged, so that a test's expected log begins with its own
            // first action.
            runner.Clear();
            return control;
        }
        // Sends a keydown and nothing else. Text goes in through Type instead, so Key("c", true)
        // is a shortcut and not a typed letter.
        InputEventRecord Key(const char* key, bool ctrl = false, bool shift = false)
        {
            KeyInput input;
            input.type = core::String("keydown");
            input.key = core::String(core::StringView(key));
            input.modifiers[0] = ctrl ? 1 : 0;
            input.modifiers[1] = shift ? 1 : 0;
            return page->GetInputController().KeyDown(input);
        }
        // The whole string is one insertion, so it gives a single beforeinput and input pair
        // however many characters it has.
        InputEventRecord Type(const char* text) { return page->GetInputController().InsertText(core::StringView(text)); }
        std::string Value(const char* id) { return Text(browser::forms::ControlValue(ById(id))); }

        MemoryClipboard clipboard;
    };
}

TEST(TextControlTests, LineBreaksBecomeLineFeedsInTextAreasAndVanishInFields)
{
    // Holds the three spellings of a line break: CR LF, which counts as one, a lone CR and a lone
    // LF.
    const char* pasted = "a\r\nb\rc\n";
    EXPECT_EQ("a\nb\nc\n", Text(TextControl::SanitizeLineBreaks(pasted, false)));
    EXPECT_EQ("abc", Text(TextControl::SanitizeLineBreaks(pasted, true)));
    // In this order the two characters are no pair, so they make two breaks.
    EXPECT_EQ("\n\n", Text(TextControl::SanitizeLineBreaks("\n\r", false)));
}

TEST(TextControlTests, OffsetsAreClampedToCodePointBoundaries)
{
    // The characters start at bytes 0, 1, 3 and 7, and the text ends at 8. Those five offsets are
    // the only valid positions.
    const core::StringView text("a\xC3\xA9\xF0\x9F\x98\x80z"); // a, e acute, an emoji, z
    const struct
    {
        uint64_t in;
        // An offset inside a character moves back to its start, so 2 becomes 1 and 5 becomes 3;
        // one past the end becomes the length.
        uint64_t clamped;
    } cases[] = {{0, 0}, {2, 1}, {3, 3}, {5, 3}, {7, 7}, {8, 8}, {99, 8}};
    for (const auto& item : cases)
        EXPECT_EQ(item.clamped, TextControl::ClampOffset(text, item.in)) << item.in;
    EXPECT_EQ(3u, TextControl::NextCodePoint(text, 1));
    EXPECT_EQ(3u, TextControl::PreviousCodePoint(text, 7));
    // The emoji takes two UTF-16 units and the others one each: 1 + 1 + 2 + 1.
    EXPECT_EQ(5u, TextControl::Utf16Length(text));
}

// The typing limit and constraint validation's tooLong read "maxlength" the same way.
TEST(TextControlTests, TheTypingLimitReadsMaxlengthAsValidationDoes)
{
    const struct
    {
        const char* attribute;
        bool applies;
        // Spaces around the number, a plus sign and trailing text are accepted. A negative number,
        // or text with no number, sets no limit, and a number too large for the type becomes its
        // maximum.
        int32_t limit;
    } cases[] = {{"3", true, 3}, {" 5 ", true, 5}, {"5px", true, 5}, {"+2", true, 2}, {"-1", false, 0},
                 {"", false, 0},  {"px", false, 0}, {"99999999999", true, 2147483647}};
    EditingPage fixture;
    browser::dom::Element* field = fixture.ById("field");
    for (const auto& item : cases)
    {
        field->SetAttribute("maxlength", core::StringView(item.attribute));
        // Both start at a number no case expects, so a reader that reports a limit without storing
        // it is noticed. The last comparison also covers attributes that set no limit, where both
        // outputs must still agree.
        int32_t typing = -7;
        int32_t validation = -7;
        EXPECT_EQ(item.applies, TextControl::MaxLength(field, typing)) << item.attribute;
        EXPECT_EQ(item.applies, browser::forms::NonNegativeIntegerAttribute(field, "maxlength", validation));
        if (item.applies)
        {
            EXPECT_EQ(item.limit, typing) << item.attribute;
        }
        EXPECT_EQ(typing, validation) << item.attribute;
    }
}

TEST(TextControlTests, PastingStopsAtTheLimitInUtf16Units)
{
    const struct
    {
        const char* pasted;
        bool selectAll;
        const char* value;
        bool changed;
    } cases[] = {
        {"cd", false, "abc", true},
        {"\xF0\x9F\x98\x80", false, "ab", false}, // needs two units, one is left
        {"wxyz", true, "wxy", true},
    };
    for (const auto& item : cases)
    {
        // Each case edits the value, so each needs a new page.
        EditingPage fixture;
        browser::dom::Element* control = fixture.ById("short");
        // The limit applies to the result, so replaced text makes room. With the caret after "ab"
        // one unit is free and "cd" adds only "c"; with "ab" selected three are free and "wxyz"
        // gives "wxy".
        TextControl::SetSelection(control, item.selectAll ? 0 : 2, 2);
        EXPECT_EQ(item.changed, TextControl::ReplaceSelection(control, item.pasted)) << item.pasted;
        EXPECT_EQ(item.value, fixture.Value("short")) << item.pasted;
    }
}

TEST(TextEditingTests, TypingAndBackspaceEditWholeCodePointsWithBeforeinputFirst)
{
    EditingPage fixture;
    browser::dom::Element* field = fixture.FocusControl("field");
    const InputEventRecord typed = fixture.Type("x\xC3\xA9");
    EXPECT_TRUE(typed.consumed);
    EXPECT_EQ("x\xC3\xA9", fixture.Value("field"));
    // The caret is a byte offset: one byte for x and two for the accented letter.
    EXPECT_EQ(3u, TextControl::SelectionFocus(field));
    // Must remove both bytes of the accented letter; removing one would leave broken UTF-8 behind.
    fixture.Key("Backspace");
    EXPECT_EQ("x", fixture.Value("field"));
    EXPECT_EQ(1u, TextControl::SelectionFocus(field));
    const Log expected = {"beforeinput@field:insertText:x\xC3\xA9", "input@field:insertText:x\xC3\xA9",
                          "beforeinput@field:deleteContentBackward:", "input@field:deleteContentBackward:"};
    EXPECT_EQ(expected, fixture.runner.WithoutKeys());

    // Backspace at the start deletes nothing and fires nothing.
    fixture.runner.Clear();
    TextControl::SetSelection(field, 0, 0);
    // The key counts as handled even though there is nothing to delete.
    EXPECT_TRUE(fixture.Key("Backspace").consumed);
    EXPECT_TRUE(fixture.runner.WithoutKeys().empty());
}

TEST(TextEditingTests, ControlCharactersAreDroppedAndACancelledBeforeinputStopsTheEdit)
{
    EditingPage fixture;
    fixture.FocusControl("field");
    // Nothing is left once the control characters are dropped, so no events fire, yet the input is
    // still consumed.
    EXPECT_TRUE(fixture.Type("\t\r").consumed);
    EXPECT_TRUE(fixture.runner.WithoutKeys().empty());
    fixture.Type("a\tb\x7F");
    EXPECT_EQ("ab", fixture.Value("field"));

    fixture.runner.cancel.insert("beforeinput");
    // Clear leaves the cancel list alone, so the next insertion is still refused.
    fixture.runner.Clear();
    fixture.Type("c");
    EXPECT_EQ("ab", fixture.Value("field"));
    // No input event follows, since it would report a change that never happened.
    EXPECT_EQ((Log{"beforeinput@field:insertText:c"}), fixture.runner.WithoutKeys());

    // A listener that makes the control read-only during beforeinput prevents the edit too.
    fixture.runner.cancel.clear();
    browser::dom::Element* field = fixture.ById("field");
    // The runner now answers "not cancelled", so the edit can be stopped only by checking the
    // control again after beforeinput has been dispatched.
    fixture.runner.inputHook = [&](const std::string& type) {
        if (type == "beforeinput")
            field->SetAttribute("readonly", "");
    };
    fixture.Type("d");
    EXPECT_EQ("ab", fixture.Value("field"));
}

TEST(TextEditingTests, WordMovesAndWordDeletionSkipSeparatorsThenAWord)
{
    EditingPage fixture;
    browser::dom::Element* field = fixture.FocusControl("field");
    browser::forms::SetValue(field, "foo bar  ");
    TextControl::SetSelection(field, 9, 9);
    // From byte 9 the deletion passes the two spaces back to 7, then "bar" back to 4, and keeps
    // the space before it.
    fixture.Key("Backspace", true);
    EXPECT_EQ("foo ", fixture.Value("field"));
    EXPECT_EQ((Log{"beforeinput@field:deleteWordBackward:", "input@field:deleteWordBackward:"}),
              fixture.runner.WithoutKeys());

    browser::forms::SetValue(field, " foo.bar");
    TextControl::SetSelection(field, 0, 0);
    // Passes the leading space and then "foo", stopping at byte 4 because the dot ends a word just
    // as a space does.
    fixture.Key("ArrowRight", true);
    EXPECT_EQ(4u, TextControl::SelectionFocus(field));
    // Shift keeps the anchor; a plain arrow collapses a selection at its end.
    fixture.Key("End", false, true);
    EXPECT_EQ(4u, TextControl::SelectionAnchor(field));
    EXPECT_EQ(8u, TextControl::SelectionFocus(field));
    // One step back from the focus would give 7; with text selected the caret goes to the
    // selection's start instead, which is 4.
    fixture.Key("ArrowLeft");
    EXPECT_EQ(4u, TextControl::SelectionFocus(field));
    EXPECT_EQ(4u, TextControl::SelectionAnchor(field));
}

TEST(TextEditingTests, CopyCutAndPasteGoThroughTheClipboard)
{
    EditingPage fixture;
    browser::dom::Element* field = fixture.FocusControl("field");
    browser::forms::SetValue(field, "hello world");
    TextControl::SetSelection(field, 0, 5);
    fixture.Key("c", true);
    EXPECT_EQ("hello", fixture.clipboard.text);
    // Copying left the selection in place, so the cut acts on the same five bytes.
    fixture.Key("x", true);
    EXPECT_EQ(" world", fixture.Value("field"));
    // Moves the caret behind " world", so that the paste is appended.
    fixture.Key("End");
    fixture.clipboard.text = "!\r\n?";
    fixture.Key("v", true);
    EXPECT_EQ(" world!?", fixture.Value("field"));
    // Copying changes nothing and so has no entries. The paste events carry the clipboard text as
    // it was, line break included, although the field's value has the break removed.
    EXPECT_EQ((Log{"beforeinput@field:deleteByCut:", "input@field:deleteByCut:",
                   "beforeinput@field:insertFromPaste:!\r\n?", "input@field:insertFromPaste:!\r\n?"}),
              fixture.runner.WithoutKeys());
    // The capital letter shows that the shortcut does not depend on the key's case.
    fixture.Key("A", true);
    EXPECT_EQ(0u, TextControl::SelectionAnchor(field));
    EXPECT_EQ(8u, TextControl::SelectionFocus(field));
}

TEST(TextEditingTests, ACutWhoseCopyTheClipboardRefusesDeletesNothing)
{
    EditingPage fixture;
    browser::dom::Element* field = fixture.FocusControl("field");
    browser::forms::SetValue(field, "hello world");
    // Text unlike the selection shows that the refused cut neither replaced nor emptied the
    // clipboard.
    fixture.clipboard.text = "earlier copy";
    fixture.clipboard.refuse = true;
    TextControl::SetSelection(field, 0, 5);
    // The copy has to succeed before anything is deleted, otherwise the user's text would be lost.
    // Even beforeinput stays silent here.
    fixture.Key("x", true);
    EXPECT_EQ("hello world", fixture.Value("field"));
    EXPECT_EQ("earlier copy", fixture.clipboard.text);
    EXPECT_TRUE(fixture.runner.WithoutKeys().empty());
}

TEST(TextEditingTests, ReadOnlyAndPasswordFieldsLimitWhatTheClipboardKeysDo)
{
    EditingPage fixture;
    browser::dom::Element* readOnly = fixture.FocusControl("ro");
    TextControl::SetSelection(readOnly, 0, 5);
    // Read-only stops changes, not copying.
    fixture.Key("c", true);
    EXPECT_EQ("fixed", fixture.clipboard.text);
    // Differs from the field's value, so a paste that got through would be visible there.
    fixture.clipboard.text = "new";
    fixture.Key("x", true);
    fixture.Key("v", true);
    // The key is still taken, though the field can't change and no event fires.
    EXPECT_TRUE(fixture.Key("Backspace").consumed);
    fixture.Type("z");
    EXPECT_EQ("fixed", fixture.Value("ro"));
    EXPECT_TRUE(fixture.runner.WithoutKeys().empty());

    browser::dom::Element* password = fixture.FocusControl("pw");
    TextControl::SetSelection(password, 0, 6);
    // Would be overwritten if either key let the password out. The cut must leave the value alone
    // too, since its copy is not allowed.
    fixture.clipboard.text = "kept";
    fixture.Key("c", true);
    fixture.Key("x", true);
    EXPECT_EQ("kept", fixture.clipboard.text);
    EXPECT_EQ("secret", fixture.Value("pw"));
}

TEST(TextEditingTests, TextAreasTakeLineBreaksFromEnterAndPaste)
{
    EditingPage fixture;
    fixture.FocusControl("area");
    fixture.Type("a");
    fixture.Key("Enter");
    // Both the CR LF and the lone CR become one line feed, giving "b\nc\nd" after the "a" and the
    // Enter.
    fixture.clipboard.text = "b\r\nc\rd";
    fixture.Key("v", true);
    EXPECT_EQ("a\nb\nc\nd", fixture.Value("area"));
    // Typing "a" filled entries 0 and 1 with its own pair, so the line break's pair starts at 2.
    EXPECT_EQ("beforeinput@area:insertLineBreak:", fixture.runner.WithoutKeys()[2]);

    // Enter in a text field is no line break.
    fixture.FocusControl("field");
    fixture.Key("Enter");
    EXPECT_EQ("", fixture.Value("field"));
}

namespace
{
    // The first three ranges set neither limits nor a value, so HTML's defaults apply: 0 to 100,
    // starting in the middle at 50. With a step of 7 the start is rounded to 49, the nearest
    // multiple.
    const char* const kSteppingPage = "<!DOCTYPE html><input id=r type=range><input id=r7 type=range step=7>"
                                      "<input id=rany type=range step=any><input id=rsmall type=range max=1 step=0.3 value=0>"
                                      "<input id=n type=number value=5><input id=nro type=number readonly value=5>"
                                      "<input id=nany type=number step=any value=5>"
                                      "<input id=ncross type=number min=10 max=2 value=5>";

    struct SteppingPage : EditingPage
    {
        SteppingPage()
        {
            // Replaces the base class's document but keeps its page, runner and clipboard. The
            // runner is already attached, so anything this load logs stays until FocusControl
            // clears it.
            page->LoadHTML(kSteppingPage);
            page->Update();
            page->Paint();
        }
    };
}

TEST(SteppingTests, RangeKeysStepByTheStepOrATenthOfTheSpanInWholeSteps)
{
    const struct
    {
        const char* id;
        const char* key;
        // A page key moves a tenth of the span in whole steps, and at least one. For "r7" a tenth
        // is 10, which holds one step of 7, so 49 becomes 56; for "rsmall" it is 0.1, less than
        // one step, so the value moves by 0.3. A step of "any" moves by 1 with the arrows.
        const char* value;
    } cases[] = {
        {"r", "ArrowRight", "51"},  {"r", "ArrowDown", "49"},   {"r", "PageUp", "60"},   {"r", "PageDown", "40"},
        {"r", "Home", "0"},         {"r", "End", "100"},        {"r7", "PageUp", "56"},  {"rany", "ArrowRight", "51"},
        {"rany", "PageUp", "60"},   {"rsmall", "PageUp", "0.3"},
    };
    for (const auto& item : cases)
    {
        SteppingPage fixture;
        fixture.FocusControl(item.id);
        EXPECT_TRUE(fixture.Key(item.key).consumed) << item.id << " " << item.key;
        EXPECT_EQ(item.value, fixture.Value(item.id)) << item.id << " " << item.key;
        // Stepping fires plain events, whose entries have no input type or data, and no
        // beforeinput comes first.
        EXPECT_EQ((Log{std::string("input@") + item.id, std::string("change@") + item.id}),
                  fixture.runner.WithoutKeys());
    }
}

TEST(SteppingTests, ARangeAtItsMaximumStillFiresInputAndChange)
{
    SteppingPage fixture;
    fixture.FocusControl("r");
    fixture.Key("End");
    // End logged a pair of its own, which would otherwise be mistaken for the arrow's.
    fixture.runner.Clear();
    fixture.Key("ArrowUp");
    EXPECT_EQ("100", fixture.Value("r"));
    EXPECT_EQ((Log{"input@r", "change@r"}), fixture.runner.WithoutKeys());
}

TEST(SteppingTests, NumberArrowsStepEditableFieldsAndAreTakenEvenWhenNothingMoves)
{
    const struct
    {
        const char* id;
        const char* key;
        const char* value;
        // Tells whether the key logs any event besides its own. PageUp does not step a number
        // field, and a read-only one doesn't step at all, so both stay silent.
        bool fires;
    } cases[] = {
        {"n", "ArrowUp", "6", true},       {"n", "ArrowDown", "4", true},      {"n", "PageUp", "5", false},
        {"nro", "ArrowUp", "5", false},    {"nany", "ArrowUp", "6", true},
        // Limits that exclude each other leave nothing to step to.
        {"ncross", "ArrowUp", "5", false}, {"ncross", "ArrowDown", "5", false},
    };
    for (const auto& item : cases)
    {
        SteppingPage fixture;
        fixture.FocusControl(item.id);
        // Holds for every case, including those where the value stays the same.
        EXPECT_TRUE(fixture.Key(item.key).consumed) << item.id << " " << item.key;
        EXPECT_EQ(item.value, fixture.Value(item.id)) << item.id << " " << item.key;
        EXPECT_EQ(item.fires, !fixture.runner.WithoutKeys().empty()) << item.id << " " << item.key;
    }
}
}
