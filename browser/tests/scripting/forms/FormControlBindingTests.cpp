// The form-control members seen from page script: input types and value modes, file inputs,
// checkedness, button types, text area values, the reflecting members and their receiver checks,
// the form getter and the refusals of showPicker.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/PickedFile.h"

#include <gtest/gtest.h>

#include <string>

namespace form_control_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // One row of a table. A table's rows run in order against the same page, so the elements,
    // attributes and globals that one row leaves behind are the starting state of the next.
    // Adding, moving or removing a row can therefore change what later rows must expect.
    struct ControlCase
    {
        // The value of the last expression is what gets compared, so rows that look at several
        // things fold them into one string with join or a concatenation. Where the answer may be
        // an empty string, JSON.stringify turns it into two visible quote characters.
        const char* script;
        const char* expected;
    };

    // Adds only the table runner; loading markup, evaluating scripts and reading results or
    // exceptions are inherited from the fixture.
    class FormControlBindings : public BindingFixture
    {
    protected:
        // The count is a separate argument because the array arrives as a bare pointer; callers
        // work it out with sizeof where the table is still a local array.
        void Check(const ControlCase* cases, size_t count)
        {
            // EXPECT lets the remaining rows run after a mismatch. As rows share state, one failed
            // row can make later ones fail too, so read the first failure first. The script is
            // added to the message because all rows report from this same source line.
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    // Takes a single input element through the value modes, so each type change starts from the
    // value and attributes that the rows before it left.
    TEST_F(FormControlBindings, InputTypesAndValueModes)
    {
        // Declared as a global so that the separately run rows below can all reach it.
        Evaluate("var i = document.createElement('input');");
        // A checkbox answers "on" only while it has no value attribute: an empty attribute gives
        // an empty string. For checkbox, assigning value writes the attribute, which is why the
        // hidden row removes it before it expects an empty value. The text and number rows show
        // cleaning on assignment: the line break in "a\nb" is dropped to give "ab", and "x1", not
        // being a number, becomes empty.
        const ControlCase cases[] = {
            {"i.type", "text"},
            {"i.setAttribute('type', 'TeXt'); i.type", "text"},
            {"i.type = 'Fancy'; i.getAttribute('type') + ',' + i.type", "Fancy,text"},
            {"i.type = 'checkbox'; i.value", "on"},
            {"i.setAttribute('value', ''); JSON.stringify(i.value)", "\"\""},
            {"i.value = 'x'; i.getAttribute('value')", "x"},
            {"i.type = 'hidden'; i.removeAttribute('value'); JSON.stringify(i.value)", "\"\""},
            {"i.type = 'text'; i.value = null; JSON.stringify(i.value)", "\"\""},
            {"i.value = 'a\\nb'; i.value", "ab"},
            {"i.type = 'number'; i.value = 'x1'; JSON.stringify(i.value)", "\"\""},
            {"i.type = 'file'; JSON.stringify(i.value)", "\"\""},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A scripted attribute change runs the control's attribute steps: a type change carries or
    // drops the value and the selection as the value modes say, a "checked" attribute added
    // checks the radio and unchecks its group, and "selected" follows its attribute again.
    TEST_F(FormControlBindings, ScriptedAttributeChangesRunTheControlSteps)
    {
        // The ids r1 and r2 serve as global names in the rows, while t stays outside the document
        // and has no part in the radio group.
        Load("<form><input type=radio name=r id=r1 checked><input type=radio name=r id=r2></form>");
        Evaluate("var t = document.createElement('input');");
        // Going from text to hidden or checkbox moves the value into the attribute, and going back
        // reads it from there, which is how "abc" survives the trip through checkbox to email.
        // Between text and url the value is kept directly: under url " x " is trimmed to "x", the
        // caret goes to its end at 1, and the old selection of 2 to 6 is gone, hence "x",1,1. In
        // the radio rows, removing r2's attribute unchecks r2 but does not give the check back to
        // r1.
        const ControlCase cases[] = {
            {"t.value = '  ab  '; t.type = 'hidden'; JSON.stringify(t.value + '|' + t.getAttribute('value'))",
             "\"  ab  |  ab  \""},
            {"t.type = 'text'; t.value = 'abcdef'; t.setSelectionRange(2, 6); t.type = 'url'; t.value = ' x ';"
             " t.type = 'text'; [JSON.stringify(t.value), t.selectionStart, t.selectionEnd].join()",
             "\"x\",1,1"},
            {"t.value = 'abc'; t.type = 'checkbox'; t.type = 'email'; JSON.stringify(t.value)", "\"abc\""},
            {"r2.setAttribute('checked', ''); [r1.checked, r2.checked].join()", "false,true"},
            {"r2.removeAttribute('checked'); [r1.checked, r2.checked].join()", "false,false"},
            {"var o = new Option('a', 'a', true, true); o.removeAttribute('selected'); o.selected", "false"},
            // A checked control that becomes a radio of the group, or a checked radio renamed into
            // it, unchecks the group's others.
            {"var x = document.createElement('input'); x.name = 'r'; x.checked = true; document.forms[0].append(x);"
             " r1.checked = true; x.type = 'radio'; [r1.checked, r2.checked, x.checked].join()",
             "false,false,true"},
            {"var y = document.createElement('input'); y.type = 'radio'; y.name = 'q'; y.checked = true;"
             " document.forms[0].append(y); r1.checked = true; var before = x.checked; y.name = 'r';"
             " [before, r1.checked, x.checked, y.checked].join()",
             "false,false,false,true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // A checked radio that is inserted leaves the others of its new group unchecked when it becomes
    // connected or gets another form owner by the insertion; one put into a tree outside the
    // document under no form keeps its group as it is.
    TEST_F(FormControlBindings, InsertedCheckedRadiosUncheckTheirNewGroup)
    {
        // Sets up three separate groups: "g" inside the form (a), "g" with no form (b) and "p"
        // with no form (p1, p2). The same name under a different form owner makes a different
        // group, so a and b can both be checked. The empty host later receives the shadow tree.
        Load("<form id=f><input type=radio name=g id=a checked></form><input type=radio name=p id=p1 checked>"
             "<input type=radio name=g id=b checked><input type=radio name=p id=p2 checked><div id=host></div>");
        // Type, name and checkedness are all set while the radio is still alone outside any tree,
        // so the insertion in a row is the only step that can uncheck another radio.
        Evaluate("function radio(checked) { var r = document.createElement('input'); r.type = 'radio';"
                 " r.name = 'g'; r.checked = checked; return r; }");
        // The rows hand the check along: c takes it from a in the form's group, then d takes it
        // from b in the group without a form. Later rows read c and d again, so both must stay in
        // place and checked. In the shadow row d stays checked beside k2, because a shadow tree's
        // radios form a group of their own.
        const ControlCase cases[] = {
            // The parser's radios: the later checked one of a group wins; the form's is apart.
            {"[a.checked, b.checked, p1.checked, p2.checked].join()", "true,true,false,true"},
            {"var c = radio(true); f.appendChild(c); [a.checked, c.checked, b.checked].join()", "false,true,true"},
            {"var d = radio(true); document.body.appendChild(d); [b.checked, d.checked, c.checked].join()",
             "false,true,true"},
            // Outside the document: a div keeps both checked, a form (a new owner) does not.
            {"var div = document.createElement('div'); var e1 = radio(true), e2 = radio(true); div.append(e1, e2);"
             " [e1.checked, e2.checked].join()",
             "true,true"},
            {"var form = document.createElement('form'); var g1 = radio(true), g2 = radio(true); form.append(g1);"
             " form.appendChild(g2); [g1.checked, g2.checked].join()",
             "false,true"},
            {"form.innerHTML = '<input type=radio name=g checked><input type=radio name=g checked>';"
             " [form.children[0].checked, form.children[1].checked].join()",
             "false,true"},
            // A subtree whose form came with it keeps its owner: its radios are left alone.
            {"var wrap = document.createElement('div'); var inner = document.createElement('form');"
             " var h1 = radio(true); inner.append(h1); var h2 = radio(true); wrap.append(h2);"
             " var w2 = document.createElement('div'); w2.append(inner, wrap); [h1.checked, h2.checked].join()",
             "true,true"},
            // Radios of a shadow tree that becomes connected: the last checked one of the tree wins.
            {"var s = document.createElement('div'); var root = s.attachShadow({mode: 'open'});"
             " var k1 = radio(true); root.append(k1); var k2 = radio(true); var inShadow = document.createElement('div');"
             " inShadow.append(k2); root.append(inShadow); var before = [k1.checked, k2.checked].join();"
             " host.appendChild(s); before + '|' + [k1.checked, k2.checked, d.checked].join()",
             "true,true|false,true,true"},
            // An unchecked radio joining changes nothing.
            {"f.appendChild(radio(false)); c.checked", "true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // The selection is put in from C++, and script is then used to read it, to try to replace it
    // and to clear it.
    TEST_F(FormControlBindings, FileInputValueShowsTheFirstFileAndOnlyEmpties)
    {
        Load("<input id=f type=file>");
        browser::dom::Element* input = page->document->GetElementById("f");
        // ASSERT ends the test here, since the lines below dereference the pointer.
        ASSERT_NE(input, nullptr);
        core::Array<browser::forms::PickedFile> files;
        files.PushBack(browser::forms::PickedFile{});
        files[0].name = core::String("photo.png");
        // The cast to an rvalue reference lets the call take over the array's contents, so files
        // must not be relied on after this line.
        browser::forms::SetSelectedFiles(input, static_cast<core::Array<browser::forms::PickedFile>&&>(files));
        // Read after the selection is set, so that the check at the end counts only what the
        // script's assignments do.
        const uint64_t version = input->rareData->filesVersion;
        // The C++ escapes stand for single backslashes: script sees a fixed made-up folder
        // followed by the file's bare name.
        EXPECT_EQ(Run("f.value"), "C:\\fakepath\\photo.png");
        EXPECT_EQ(Thrown("f.value = 'other'"),
                  "InvalidStateError: Failed to set the 'value' property on 'HTMLInputElement': This input element "
                  "accepts a filename, which may only be programmatically set to the empty string.");
        // The refused assignment must leave the selection as it was, not clear it before throwing.
        EXPECT_EQ(browser::forms::SelectedFiles(input).Count(), 1u);
        EXPECT_EQ(Run("f.value = ''; JSON.stringify(f.value)"), "\"\"");
        EXPECT_TRUE(browser::forms::SelectedFiles(input).IsEmpty());
        // Exactly one step for both assignments together: the refused one must not advance the
        // counter, and the clearing one must advance it once.
        EXPECT_EQ(input->rareData->filesVersion, version + 1);
    }

    TEST_F(FormControlBindings, CheckednessButtonsAndTextAreas)
    {
        // The input "free" stands outside the form and belongs to it only through its form
        // attribute. Both "listed" and "ranged" name the same datalist, but a checkbox does not
        // support list, so only the first gets an element back.
        Load("<form id=form><input type=radio name=g id=r1 checked><input type=radio name=g id=r2>"
             "<button id=b></button><textarea id=t>one</textarea></form><input id=free form=form>"
             "<datalist id=dl></datalist><input id=listed list=dl><input id=ranged type=checkbox list=dl>");
        // Checking r2 unchecks r1 yet leaves r1's checked attribute, which holds the default and
        // not the current state. A button's type matches without regard to case, and an unknown
        // word such as "menu" falls back to submit; with that word still set, adding commandfor
        // turns the fallback into button. In a text area both "\r\n" and a lone "\r" read back as
        // "\n", and an empty defaultValue leaves no text node behind, not even an empty one.
        const ControlCase cases[] = {
            {"r2.checked = true; r1.checked + ',' + r2.checked + ',' + r1.hasAttribute('checked')",
             "false,true,true"},
            {"r1.indeterminate + ',' + (r1.indeterminate = 1, r1.indeterminate)", "false,true"},
            {"b.type", "submit"},
            {"b.setAttribute('type', 'RESET'); b.type", "reset"},
            {"b.setAttribute('type', 'menu'); b.type", "submit"},
            {"b.setAttribute('commandfor', 'x'); b.type", "button"},
            {"t.value + ',' + t.defaultValue + ',' + t.type", "one,one,textarea"},
            {"t.value = 'a\\r\\nb\\rc'; JSON.stringify(t.value)", "\"a\\nb\\nc\""},
            {"t.defaultValue = ''; t.childNodes.length", "0"},
            {"[r1.form === form, free.form === form, b.form === form, t.form === form].join()",
             "true,true,true,true"},
            {"listed.list === dl ? 'dl' : String(listed.list)", "dl"},
            {"String(ranged.list)", "null"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // textLength is the API value's length in UTF-16 code units (Chromium gives the same).
    TEST_F(FormControlBindings, ATextAreasTextLengthCountsItsValueInCodeUnits)
    {
        // The markup holds a real carriage return and line feed, which count as one line break in
        // the value: x, the break and y make 3.
        Load("<textarea id=t>x\r\ny</textarea>");
        // The emoji takes two code units, so a, the line break, b and the emoji give 1 + 1 + 1 + 2
        // = 5, while the two accented and Chinese characters count one each. Assigning textLength
        // is silently ignored, as it has no setter, and the length stays 2.
        const ControlCase cases[] = {
            {"[t.textLength, typeof t.textLength].join()", "3,number"},
            {"t.value = ''; t.textLength", "0"},
            {"t.value = 'a\\r\\nb\\u{1F600}'; [t.textLength, t.value.length].join()", "5,5"},
            {"t.value = '\\u00e9\\u4e2d'; t.textLength", "2"},
            {"t.textLength = 10; t.textLength", "2"},
            {"'textLength' in HTMLTextAreaElement.prototype", "true"},
            {"try { Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'textLength').get.call({}); 'no' }"
             " catch (e) { e.constructor.name }",
             "TypeError"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Covers two things: how a property maps to an attribute, and which objects a getter or setter
    // taken from the prototype accepts as its receiver.
    TEST_F(FormControlBindings, ReflectingMembersAndReceivers)
    {
        // The observer is in place before the first row and watches i alone, so changes to the div
        // or the meta element leave no records.
        Evaluate("var i = document.createElement('input'); var div = document.createElement('div');"
                 " div.setAttribute('name', 'n'); var records = [];"
                 " new MutationObserver(r => records.push(...r)).observe(i, {attributes: true});");
        // The name getter of the input prototype also works on a div, because it only reads an
        // attribute that any element can have. A boolean set to true is stored as an empty
        // attribute, and readOnly and httpEquiv are written under the names "readonly" and
        // "http-equiv".
        const ControlCase cases[] = {
            {"Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'name').get.call(div)", "n"},
            {"i.defaultChecked = false; i.hasAttribute('checked')", "false"},
            {"i.defaultChecked = true; JSON.stringify(i.getAttribute('checked'))", "\"\""},
            {"i.readOnly = true; i.getAttribute('readonly') === '' && i.readOnly", "true"},
            {"var m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.getAttribute('http-equiv')",
             "refresh"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Clearing an absent boolean queued no record: only the two additions did.
        EXPECT_EQ(Settled("Promise.resolve().then(() => { done = records.map(r => r.attributeName).join(); });"),
                  "checked,readonly");
        // Unlike the name getter above, value depends on the state of an input, so a div is
        // refused as receiver.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get.call(div)"),
                  "TypeError: Illegal invocation");
        // A string setter converts first, a state setter checks the receiver first.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'name').set.call({},"
                         " {toString() { throw new Error('converted'); }})"),
                  "Error: converted");
        // The same throwing argument as before now goes unconverted, which the different error
        // proves.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call({},"
                         " {toString() { throw new Error('converted'); }})"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(FormControlBindings, ShowPickerRefusals)
    {
        Load("<input id=off disabled><input id=file type=file>");
        // There is no user gesture here either, so this message also shows that the disabled state
        // is checked before the gesture.
        EXPECT_EQ(Thrown("off.showPicker()"),
                  "InvalidStateError: Failed to execute 'showPicker' on 'HTMLInputElement': "
                  "HTMLInputElement::showPicker() cannot be used on immutable controls.");
        // This input is enabled, so the call gets past the first check and stops at the missing
        // gesture.
        EXPECT_EQ(Thrown("file.showPicker()"),
                  "NotAllowedError: Failed to execute 'showPicker' on 'HTMLInputElement': "
                  "HTMLInputElement::showPicker() requires a user gesture.");
    }

    TEST_F(FormControlBindings, FormActionMethodLengthAndRequestSubmit)
    {
        // The form's length of 6 is made up of the first input, the fieldset, inner, plain, text
        // and the input tied to it by form=f; the image input is left out. The fieldset's own
        // collection holds just inner. The base element gives relative actions something to
        // resolve against, and the second form supplies a submit button with another owner.
        Load("<base href='http://forms.test/dir/'><form id=f><input><input type=image><fieldset id=fs><input id=inner>"
             "</fieldset><button id=plain type=button></button><input id=text></form><input form=f>"
             "<form id=g><button id=other></button></form>");
        // The method getter reports a known keyword and not the raw attribute: " POST " gives
        // post, the unknown "put" falls back to get, and "Dialog" gives dialog. The last method
        // and noValidate set here are still in force for the requestSubmit calls below.
        const ControlCase cases[] = {
            {"f.length + ',' + fs.elements.length + ',' + fs.type", "6,1,fieldset"},
            {"fs.elements === fs.elements", "true"},
            {"f.setAttribute('action', 'a.html'); f.action", "http://forms.test/dir/a.html"},
            {"f.method", "get"},
            {"f.setAttribute('method', ' POST '); f.method", "post"},
            {"f.method = 'put'; f.method", "get"},
            {"f.method = 'Dialog'; f.method", "dialog"},
            {"f.noValidate = true; f.getAttribute('novalidate') === '' && f.noValidate", "true"},
            {"f.acceptCharset = 'utf-8'; f.getAttribute('accept-charset')", "utf-8"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // This control and the next belong to f, so ownership cannot be the reason for the
        // refusal.
        EXPECT_EQ(Thrown("f.requestSubmit(text)"),
                  "TypeError: Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified element is not a "
                  "submit button.");
        // Being a button element is not enough: type=button takes it out of the submit buttons.
        EXPECT_EQ(Thrown("f.requestSubmit(plain)"),
                  "TypeError: Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified element is not a "
                  "submit button.");
        // A button without a type is a submit button, so only its owner, the other form, is wrong
        // here.
        EXPECT_EQ(Thrown("f.requestSubmit(other)"),
                  "NotFoundError: Failed to execute 'requestSubmit' on 'HTMLFormElement': The specified element is "
                  "not owned by this form element.");
        // The submit event is fired (and cancelled here) for requestSubmit, never for submit.
        EXPECT_EQ(Run("var submits = 0; f.addEventListener('submit', e => { submits++; e.preventDefault(); });"
                      " f.noValidate = true; f.requestSubmit(); f.requestSubmit(undefined); f.requestSubmit(5);"
                      " submits"),
                  "3");
    }

    // An output keeps its shown value and its default apart: setting value to "x" leaves the
    // default "d", and changing the default to "e" leaves "x" showing. A cancelled reset event
    // changes nothing; once the listener is removed, the reset brings back "e" and the checkbox's
    // checked default.
    TEST_F(FormControlBindings, ResetOutputsMetersProgressLegendsAndLabels)
    {
        // A legend has a form only through a fieldset, so "loose" has none. A hidden input cannot
        // be labelled: l1, which names one, has no control, and l2 passes over its hidden input to
        // reach t.
        Load("<form id=f><output id=o>d</output><input id=c type=checkbox checked></form>"
             "<div><legend id=loose></legend></div><form id=g><fieldset><legend id=held></legend></fieldset></form>"
             "<label id=l1 for=h></label><input id=h type=hidden>"
             "<label id=l2><input type=hidden><input id=t></label>"
             "<meter id=m></meter><progress id=p></progress>");
        // Meter and progress store what was assigned and correct it on reading. With min 5 and max
        // 2, max reads 5; with low 3 and high 2, high reads 3; a value of -3 stays in the
        // attribute but reads as the minimum 0. A progress without a value has position -1; value
        // 5 with max 2 reads as 2, at position 2 / 2 = 1. Setting max to 0 or -1 leaves the
        // attribute at 2, while a "0" written straight into the attribute reads as the default 1.
        const ControlCase cases[] = {
            {"o.value = 'x'; o.defaultValue + ',' + o.value", "d,x"},
            {"o.defaultValue = 'e'; o.value + ',' + o.defaultValue", "x,e"},
            {"c.checked = false; var stop = e => e.preventDefault(); f.addEventListener('reset', stop); f.reset();"
             " o.value + ',' + c.checked",
             "x,false"},
            {"f.removeEventListener('reset', stop); f.reset(); o.value + ',' + o.defaultValue + ',' + c.checked",
             "e,e,true"},
            {"o.type", "output"},
            {"String(loose.form) + ',' + (held.form === g)", "null,true"},
            {"String(l1.control) + ',' + (l2.control === t)", "null,true"},
            {"[m.min, m.max, m.value, m.low, m.high, m.optimum].join()", "0,1,0,0,1,0.5"},
            {"m.min = 5; m.max = 2; m.max", "5"},
            {"m.min = 0; m.max = 10; m.low = 3; m.high = 2; m.high", "3"},
            {"m.value = -3; m.getAttribute('value') + ',' + m.value", "-3,0"},
            {"[p.max, p.value, p.position].join()", "1,0,-1"},
            {"p.value = 5; p.max = 2; p.value + ',' + p.position", "2,1"},
            {"p.max = 0; p.max = -1; p.getAttribute('max')", "2"},
            {"p.setAttribute('max', '0'); p.max", "1"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // A non-finite number is refused outright, whereas a finite one out of range, like the -3
        // above, is stored.
        EXPECT_EQ(Thrown("m.value = Infinity"),
                  "TypeError: Failed to set the 'value' property: The provided double value is non-finite.");
        // A non-positive maximum does nothing at all, not even the receiver check.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'max').set.call({}, 0)"),
                  "no exception");
    }

    TEST_F(FormControlBindings, SelectsOptionsAndTheOptionConstructor)
    {
        // The select counts its direct options and those in an optgroup, so the option inside the
        // div is left out and the length is 3. The datalist, by contrast, finds options at any
        // depth, including the one in the paragraph.
        Load("<select id=s><option>a</option><optgroup><option value=''>b</option></optgroup><option> c  d "
             "<script>x</script></option><div><option>deep</option></div></select>"
             "<select id=m multiple><option>x</option></select><datalist id=dl><option>1</option><p><option>2</option></p>"
             "</datalist>");
        // A single-choice drop-down always falls back to its first option, so both selectedIndex =
        // -1 and an unmatched value end at index 0, while the multiple select really stays at -1.
        // An option's text leaves out the script and collapses its spaces, giving "c d", which
        // also serves as its value. For new Option, the third argument sets the default and the
        // fourth the current selection, so the two can differ.
        const ControlCase cases[] = {
            {"s.length + ',' + s.selectedIndex + ',' + s.value", "3,0,a"},
            {"JSON.stringify([s.options[1].value, s.options[2].value, s.options[2].text])", "[\"\",\"c d\",\"c d\"]"},
            {"s.selectedIndex = -1; s.selectedIndex", "0"},
            {"m.selectedIndex = -1; m.selectedIndex + ',' + m.type", "-1,select-multiple"},
            {"s.value = 'c d'; s.selectedIndex + ',' + s.selectedOptions.length + ',' + s.options[2].selected",
             "2,1,true"},
            {"s.selectedOptions === s.selectedOptions", "true"},
            {"s.options[0].selected = true; s.options[2].selected + ',' + s.options[0].index", "false,0"},
            {"s.value = 'none'; s.options[0].selected", "true"},
            {"s.options[1].label + ',' + (s.options[1].label = 'L', s.options[1].getAttribute('label'))", "b,L"},
            {"var nsLabel = document.createElement('option'); nsLabel.setAttributeNS('urn:x', 'label', 'no');"
             " JSON.stringify(nsLabel.label)",
             "\"\""},
            {"document.createElement('option').index", "0"},
            {"dl.options.length + ',' + (dl.options === dl.options)", "2,true"},
            {"var o = new Option(); o.childNodes.length + ',' + o.attributes.length", "0,0"},
            {"var p = new Option('t', 'v', true, false); p.text + p.value + p.defaultSelected + p.selected",
             "tvtruefalse"},
            {"new Option('', 'v').childNodes.length", "0"},
            {"Option.prototype === HTMLOptionElement.prototype", "true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // The message names "Option", the constructor that was called, although it shares its
        // prototype object with HTMLOptionElement.
        EXPECT_EQ(Thrown("Option()"),
                  "TypeError: Failed to construct 'Option': Please use the 'new' operator, this DOM object "
                  "constructor cannot be called as a function.");
    }
}
}
