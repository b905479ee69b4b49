// Text control selection from page script: UTF-16 offsets over UTF-8 values, the direction,
// setRangeText with its modes and refusals, the one coalesced "select" event, and the
// autocomplete values of controls and forms.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace text_control_selection_tests
{
using scripting_tests::BindingFixture;

namespace
{
    struct SelectionCase
    {
        const char* script;
        const char* expected;
    };

    class TextControlSelection : public BindingFixture
    {
    protected:
        // The array reaches this as a bare pointer, so the caller has to pass its length; the
        // cases run in order and share one page.
        void Check(const SelectionCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
        // Expected text has the form "Name: message", so both the error's type and its exact
        // wording are pinned.
        void CheckThrown(const SelectionCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    TEST_F(TextControlSelection, OffsetsDirectionsAndRangeText)
    {
        // The four escaped bytes are one character that takes two UTF-16 units, so the value is
        // six bytes but four units long: select() gives 0-4, and offset 2, inside the pair, moves
        // back to 1. The z also ends the last hex escape; a hex digit there would be read as part
        // of it.
        Load("<input id=t value='a\xF0\x9F\x98\x80z'><input id=n type=number><textarea id=ta>abc</textarea>");
        // The scripts use t, n and ta undeclared, since elements with an id can be read as
        // properties of the window.
        Evaluate("function sel(e) { return e.selectionStart + '-' + e.selectionEnd + ' ' + e.selectionDirection; }");
        // A start past the end is pulled down to it: (5, 2) gives 2-2. The single setters move the
        // other edge instead: start 4 over 1-2 gives 4-4, and end 1 under 2-4 gives 1-1. Direction
        // words match by case, so 'BACKWARD' reads as forward. In the last cases XY replaces a,
        // giving XYbc, and the mode selects 0-2 or collapses to 2 or 0.
        const SelectionCase cases[] = {
            {"t.select(); sel(t)", "0-4 forward"},
            {"t.setSelectionRange(2, 2); t.selectionStart", "1"},
            {"t.value = 'abcdef'; t.setSelectionRange(5, 2); sel(t)", "2-2 forward"},
            {"t.setSelectionRange(1, 3, 'BACKWARD'); sel(t)", "1-3 forward"},
            {"t.setSelectionRange(3, 3, 'backward'); sel(t)", "3-3 backward"},
            {"t.setSelectionRange(1, 2); t.selectionStart = 4; sel(t)", "4-4 forward"},
            {"t.setSelectionRange(2, 4); t.selectionEnd = 1; sel(t)", "1-1 forward"},
            // Offsets are unsigned longs: -1 wraps to the largest, which the length caps; 2^32 + 1 is 1.
            {"t.setSelectionRange(-1, -1); sel(t)", "6-6 forward"},
            {"t.setSelectionRange(4294967297, 4294967299); sel(t)", "1-3 forward"},
            {"String(n.selectionStart) + String(n.selectionDirection)", "nullnull"},
            {"n.select(); 'quiet'", "quiet"},
            {"ta.setSelectionRange(1, 2); ta.setRangeText('X'); ta.value + ' ' + sel(ta)", "aXc 1-2 forward"},
            {"ta.value = 'abc'; ta.setRangeText('XY', 0, 1, 'select'); ta.value + ' ' + sel(ta)", "XYbc 0-2 forward"},
            {"ta.value = 'abc'; ta.setRangeText('XY', 0, 1, 'end'); sel(ta)", "2-2 forward"},
            {"ta.value = 'abc'; ta.setRangeText('XY', 0, 1, 'start'); sel(ta)", "0-0 forward"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // The order of checks shows where two things are wrong: a bad mode is reported before the
        // reversed range, and a bad argument count before the bad receiver.
        const SelectionCase thrown[] = {
            {"n.selectionStart = 1", "InvalidStateError: The input element's type ('number') does not support selection."},
            {"ta.setRangeText('x', 2, 1)", "IndexSizeError: The provided start is larger than the end."},
            {"ta.setRangeText('x', 2, 1, 'Select')", "TypeError: Failed to execute 'setRangeText': 'Select' is not a selection mode."},
            {"HTMLTextAreaElement.prototype.setRangeText.call({}, 'x', 1)",
             "TypeError: Failed to execute 'setRangeText': 1 or 3 arguments required."},
            {"HTMLInputElement.prototype.select.call(document.body)", "TypeError: Illegal invocation"},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
    }

    // While a text area's value follows its children, a shorter value pulls the selection back
    // to its end at once; text added later does not bring the old offsets back.
    TEST_F(TextControlSelection, TextAreaChildrenShortenTheSelection)
    {
        Load("<textarea id=ta>foobar</textarea><textarea id=dirty>foobar</textarea>");
        Evaluate("function sel(e) { return e.selectionStart + '-' + e.selectionEnd + ' ' + e.selectionDirection; }");
        // Replacing the children passes through an empty value, so even the longer 'foobar2'
        // leaves 0-0, and so does defaultValue. Shrinking the data in place to 'ab' only cuts 1-3
        // to 1-2, and growing it again doesn't restore the 3. Appending never shortens the value,
        // so 1-2 stays.
        const SelectionCase cases[] = {
            {"ta.setSelectionRange(3, 5); ta.firstChild.remove(); ta.append('foobar'); sel(ta)", "0-0 forward"},
            {"ta.setSelectionRange(3, 5); ta.textContent = 'foobar2'; sel(ta)", "0-0 forward"},
            {"ta.setSelectionRange(3, 5); ta.defaultValue = 'abc'; sel(ta)", "0-0 forward"},
            // A text child's data that shrinks, with the direction kept.
            {"ta.setSelectionRange(1, 3, 'backward'); ta.firstChild.data = 'ab'; ta.firstChild.data = 'abcdef'; sel(ta)",
             "1-2 backward"},
            {"ta.setSelectionRange(1, 2); ta.append('xyz'); sel(ta)", "1-2 forward"},
            // A dirty value no longer follows the children, so its selection stays.
            {"dirty.value = 'foobar'; dirty.setSelectionRange(3, 5); dirty.textContent = ''; sel(dirty)", "3-5 forward"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    TEST_F(TextControlSelection, ChangesInOneTurnFireOneSelectEvent)
    {
        Load("<input id=t value=abcdef>");
        // The three calls end on 0-0, yet the event they queued still fires once. The first timer
        // reads the count and then sets the same range again; as nothing changes, the second timer
        // still finds 1.
        EXPECT_EQ(Settled("var events = 0; t.addEventListener('select', () => { events++; });"
                          " t.setSelectionRange(0, 0); t.setSelectionRange(1, 2); t.setSelectionRange(0, 0);"
                          " setTimeout(() => { var first = events; t.setSelectionRange(0, 0);"
                          " setTimeout(() => { done = first + ',' + events; }, 0); }, 0);"),
                  "1,1");
    }

    TEST_F(TextControlSelection, TheDirectionOfACollapsedSelectionIsAChange)
    {
        Load("<textarea id=t>foobar</textarea>");
        // The handler is attached in the same turn as the opening setSelectionRange(0, 0), so an
        // event from that call would be counted too. A total of 1 means it queued none, the first
        // switch to backward queued one, and repeating it queued none.
        EXPECT_EQ(Settled("var events = 0; t.setSelectionRange(0, 0); t.onselect = () => { events++; };"
                          " setTimeout(() => { t.selectionDirection = 'backward';"
                          " setTimeout(() => { var first = events; t.selectionDirection = 'backward';"
                          " setTimeout(() => { done = first + ',' + events; }, 0); }, 0); }, 0);"),
                  "1,1");
    }

    TEST_F(TextControlSelection, AutocompleteValues)
    {
        // The type is set before the value is read because the answer depends on it. JSON quoting
        // makes an empty answer visible, and formAc tells a missing attribute (undefined) from an
        // empty one.
        Evaluate("function ac(value, type) { var i = document.createElement('input'); if (type) i.type = type;"
                 " i.setAttribute('autocomplete', value); return JSON.stringify(i.autocomplete); }"
                 " function formAc(value) { var f = document.createElement('form');"
                 " if (value !== undefined) f.setAttribute('autocomplete', value); return f.autocomplete; }");
        // Tokens must come in order: section, then shipping or billing, then a contact kind, then
        // the field. So 'billing section-a email' is refused, and 'work name' too, as work goes
        // only with contact fields such as email. A hidden input doesn't take 'on'. A form reads
        // anything but off as on.
        const SelectionCase cases[] = {
            {"ac(' Shipping   Tel-National ')", "\"shipping tel-national\""},
            {"ac('section-a billing work email')", "\"section-a billing work email\""},
            {"ac('work name')", "\"\""},
            {"ac('billing section-a email')", "\"\""},
            {"ac('username webauthn')", "\"username webauthn\""},
            {"ac('on', 'hidden') + ac('on')", "\"\"\"on\""},
            {"ac('a b c d e f name')", "\"\""},
            {"[formAc(' OFF '), formAc('offf'), formAc(''), formAc()].join()", "off,on,on,on"},
            {"var s = document.createElement('select'); s.autocomplete = 'email'; s.getAttribute('autocomplete')",
             "email"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }
}
}
