/*
 * Checks how a form control's text is stored, sanitised and edited. The tests build a small page
 * from HTML, change a control through the forms functions, then compare the value with the caret,
 * file and edit state in the element's rareData. Two readings of a value matter here: ControlValue
 * gives the text as edited, SanitisedValue the text after the rules of the control's current type.
 * The last test covers the in-place byte splice on its own, without a page.
 */
#include "FormTestDocument.h"

#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"

namespace control_value_tests
{
using browser::dom::Element;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

TEST(ControlValueTest, SanitisationByType)
{
    // The first string is pasted into the input tag as attributes, the second is the raw value and
    // the third the expected result.
    struct Case
    {
        const char* input;
        const char* value;
        // The result depends on more than the type name: with multiple, spaces around the comma go
        // too, and a range without a usable number falls to the middle, (0 + 100) / 2 = 50.
        const char* sanitised;
    } cases[] = {
        {"type=text", "a\r\nb", "ab"},
        {"type=url", " \n http://x/ \r", "http://x/"},
        {"type=email", " a@b , c@d ", "a@b , c@d"},
        {"type=email multiple", " a@b , c@d ,", "a@b,c@d,"},
        {"type=number", "12abc", ""},
        {"type=number", "-1.5e2", "-1.5e2"},
        {"type=range min=0 max=100", "nope", "50"},
        {"type=color", "RED", "#ff0000"},
        {"type=color", "no colour", "#000000"},
        {"type=date", "2024-02-30", ""},
        {"type=datetime-local", "2024-03-05 10:30:00", "2024-03-05T10:30"},
        {"type=datetime-local", "2024-03-05T10:30:00.500", "2024-03-05T10:30:00.5"},
        {"type=time", "10:30:00.1234", ""},
        {"type=hidden", " x\n", " x\n"},
    };
    for (const Case& c : cases)
    {
        // The value is passed to SanitiseValue directly rather than written into the HTML, so its
        // line breaks and quotes need no escaping.
        Page page(std::string("<input id=i ") + c.input + ">");
        EXPECT_EQ(S(forms::SanitiseValue(page["i"], c.value)), c.sanitised) << c.input << " " << c.value;
    }
}

TEST(ControlValueTest, EditTextKeepsWhatTheUserTyped)
{
    Page page("<input id=n type=number value=5><textarea id=t>a\r\nb\rc</textarea>");
    Element* n = page["n"];
    EXPECT_EQ(S(forms::ControlValue(n)), "5");
    // The line break is dropped, but "abc" stays as the edit text although it is no number; only
    // the sanitised reading turns it into an empty string.
    forms::SetValueFromEdit(n, "abc\n");
    EXPECT_EQ(S(forms::ControlValue(n)), "abc");
    EXPECT_EQ(S(forms::SanitisedValue(n)), "");
    EXPECT_EQ(n->rareData->editedByUser, 1);
    EXPECT_EQ(S(forms::SanitisedValue(page["t"])), "a\nb\nc");
}

TEST(ControlValueTest, ScriptValueMovesCaretOnlyWhenItChanges)
{
    Page page("<input id=i value=start>");
    Element* i = page["i"];
    forms::SetValue(i, "hello");
    EXPECT_EQ(i->rareData->selectionStart, 5u);
    // Moves the selection off the end, so that setting the same text again would show up as a jump
    // back to 5.
    i->rareData->selectionStart = 1;
    i->rareData->selectionEnd = 2;
    forms::SetValue(i, "hello");
    EXPECT_EQ(i->rareData->selectionStart, 1u);
    EXPECT_EQ(i->rareData->selectionEnd, 2u);
    forms::SetValue(i, "héllo!");
    EXPECT_EQ(i->rareData->selectionStart, 7u); // UTF-8 bytes of the edit text
}

TEST(ControlValueTest, TypeChangeSteps)
{
    Page page("<input id=a><input id=b type=checkbox value=v><input id=f type=file><input id=n type=number>");
    Element* a = page["a"];
    forms::SetValue(a, "kept");
    // The attribute is changed first, and the call after it passes whether the old attribute
    // existed and what it held.
    a->SetAttribute("type", "checkbox");
    forms::ControlAttributeChanged(a, "type", false, {});
    // A checkbox reads its value from the attribute, so the text typed before the change has to be
    // carried there.
    EXPECT_EQ(S(forms::AttributeValue(a, "value")), "kept");

    Element* b = page["b"];
    forms::SetValue(b, "stored");
    b->SetAttribute("type", "text");
    forms::ControlAttributeChanged(b, "type", true, "checkbox");
    // In the other direction the attribute wins: "v" replaces the "stored" text.
    EXPECT_EQ(S(forms::SanitisedValue(b)), "v");

    Element* f = page["f"];
    core::Array<forms::PickedFile> files;
    files.PushBack(forms::PickedFile{.path = core::String("C:\\x.txt"), .name = core::String("x.txt"), .contentType = core::String("text/plain")});
    forms::SetSelectedFiles(f, static_cast<core::Array<forms::PickedFile>&&>(files));
    // Read after the files are set, so the difference of one below comes from the type change
    // alone.
    const uint64_t generation = f->rareData->filesVersion;
    f->SetAttribute("type", "text");
    forms::ControlAttributeChanged(f, "type", true, "file");
    EXPECT_TRUE(forms::SelectedFiles(f).IsEmpty());
    EXPECT_EQ(f->rareData->filesVersion, generation + 1);

    Element* n = page["n"];
    forms::SetValue(n, "12");
    n->SetAttribute("type", "text");
    forms::ControlAttributeChanged(n, "type", true, "number");
    // The caret goes to the start, not behind "12", while the value itself is kept.
    EXPECT_EQ(n->rareData->selectionStart, 0u);
    EXPECT_EQ(n->rareData->selectionEnd, 0u);
    EXPECT_EQ(S(forms::SanitisedValue(n)), "12");
}

TEST(ControlValueTest, SpliceTextReplacesARangeInPlace)
{
    const struct
    {
        const char* text;
        // A half-open byte range: 1 to 5 of "abcdef" removes "bcde" and leaves "aXf"; equal ends
        // only insert.
        uint64_t from, to;
        const char* insert;
        const char* result;
    } cases[] = {
        {"abcdef", 3, 3, "XY", "abcXYdef"},   // grows in the middle
        {"abcdef", 6, 6, "XY", "abcdefXY"},   // at the end
        {"abcdef", 0, 0, "XY", "XYabcdef"},   // at the start
        {"abcdef", 1, 5, "X", "aXf"},         // shrinks
        {"abcdef", 2, 4, "XY", "abXYef"},     // same length
        {"abcdef", 0, 6, "", ""},             // everything removed
        {"", 0, 0, "X", "X"},                 // into an empty text
        {"abcdef", 5, 6, "", "abcde"},        // the last byte removed
        {"abc", 1, 2, "0123456789012345678901234567890123456789", "a0123456789012345678901234567890123456789c"},
    };
    for (const auto& c : cases)
    {
        core::String text(c.text);
        browser::forms::SpliceText(text, c.from, c.to, core::StringView(c.insert));
        EXPECT_EQ(core::test::Std(text.View()), c.result) << c.text << " " << c.from << "-" << c.to << " " << c.insert;
        // The comparison above covers only the counted bytes, so the terminator needs its own
        // check: after removing the last byte of "abcdef", index 5 must no longer hold 'f'.
        EXPECT_EQ(text.Data()[text.Length()], '\0');
    }
}
}
