// Constraint validation from page script: the one ValidityState per element following the
// value, custom validity, checkValidity with its invalid events, stepping with its refusals, the
// numeric and date views of an input's value and the normalised submission attributes.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace constraint_validation_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // One row of a table. Rows run in order in the same page, so a later row can use the variables
    // and the state an earlier one left.
    struct ValidationCase
    {
        const char* script;
        // The result as text for Check, or the error's name and message for CheckThrown.
        const char* expected;
    };

    class ConstraintValidation : public BindingFixture
    {
    protected:
        // A failed row does not stop the loop, so one broken step can also fail the rows that
        // build on it; look at the first failure.
        void Check(const ValidationCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
        void CheckThrown(const ValidationCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    TEST_F(ConstraintValidation, ValidityFollowsTheControlAndChecksFireInvalid)
    {
        // The scripts reach the elements through their ids, which are globals of the window: f,
        // req and ok.
        Load("<form id=f><input id=req required><input id=ok></form>");
        // req gets a value before the form is checked, so only ok, with its custom message, is
        // reported. The listener sits on the form and has to capture, since "invalid" does not
        // bubble. An empty custom message clears the error, and the form then passes.
        const ValidationCase cases[] = {
            {"req.validity === req.validity", "true"},
            {"req.validity.valueMissing + ',' + req.validity.valid + ',' + req.willValidate", "true,false,true"},
            {"req.value = 'x'; req.validity.valueMissing + ',' + req.validity.valid", "false,true"},
            {"ok.setCustomValidity('bad\\r\\nthing'); JSON.stringify(ok.validationMessage) + ok.validity.customError",
             "\"bad\\nthing\"true"},
            {"var fired = []; f.addEventListener('invalid', e => fired.push(e.target.id), true);"
             " f.checkValidity() + ':' + fired.join()",
             "false:ok"},
            {"ok.setCustomValidity(''); ok.validity.customError + ',' + f.checkValidity()", "false,true"},
            // Outside any page's document nothing fires.
            {"var loose = document.createElement('input'); loose.required = true; fired = [];"
             " loose.addEventListener('invalid', () => fired.push('loose')); loose.checkValidity() + ':' + fired.length",
             "false:0"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // A missing argument is an error, not an empty message that would clear the state.
        EXPECT_EQ(Thrown("ok.setCustomValidity()"),
                  "TypeError: Failed to execute 'setCustomValidity' on 'HTMLElement': 1 argument required, but only 0 "
                  "present.");
        // The getter is taken off the prototype and called on a plain object, which is the way to
        // reach the check of its receiver.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(ValidityState.prototype, 'valid').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(ConstraintValidation, SteppingAndTheNumericAndDateViews)
    {
        // The type is set before the value because the type decides which values are accepted.
        // Without a value argument the control stays empty.
        Evaluate("function input(type, value) { var i = document.createElement('input'); i.type = type;"
                 " if (value !== undefined) i.value = value; return i; }");
        // The step count is converted to a signed 32-bit integer: 4294967294 wraps to -2, and
        // stepping down by -2 takes 5 up to 7. Date.UTC counts months from 0, so 4 is May and 11
        // is December; the month control drops the day. The time 01:00 is one hour after the
        // epoch, 3600000 ms.
        const ValidationCase cases[] = {
            {"var n = input('number', '5'); n.stepUp(0); n.value", "5"},
            {"n.stepDown(4294967294); n.value", "7"},
            {"n.stepUp(); n.valueAsNumber", "8"},
            {"n.valueAsNumber = 2.5; n.value", "2.5"},
            {"String(input('text', '5').valueAsNumber)", "NaN"},
            {"input('month', '1970-02').valueAsDate.toISOString()", "1970-02-01T00:00:00.000Z"},
            {"input('time', '01:00').valueAsDate.getTime()", "3600000"},
            {"String(input('datetime-local').valueAsDate)", "null"},
            {"var d = input('date', '2020-01-02'); d.valueAsDate = null; JSON.stringify(d.value)", "\"\""},
            {"d.valueAsDate = new Date(Date.UTC(2021, 4, 6)); d.value", "2021-05-06"},
            {"var m = input('month'); m.valueAsDate = new Date(Date.UTC(1999, 11, 31)); m.value", "1999-12"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Reading and writing differ: a text control reads valueAsNumber as NaN and a
        // datetime-local control reads valueAsDate as null, yet setting either throws. Likewise
        // null clears a date in the table above while undefined is refused.
        const ValidationCase thrown[] = {
            {"var seen = 0; input('text').stepUp({valueOf() { seen++; return 1; }})",
             "InvalidStateError: This form element is not steppable."},
            {"var any = input('number', '1'); any.step = 'any'; any.stepDown()",
             "InvalidStateError: Failed to execute 'stepDown' on 'HTMLInputElement': This form element does not "
             "have an allowed value step."},
            {"n.valueAsNumber = Infinity",
             "TypeError: Failed to set the 'valueAsNumber' property on 'HTMLInputElement': The value provided is "
             "infinite."},
            {"input('text').valueAsNumber = 1", "InvalidStateError: This form element is not steppable."},
            {"d.valueAsDate = undefined",
             "TypeError: Failed to set the 'valueAsDate' property on 'HTMLInputElement': The provided value is not a "
             "Date."},
            {"input('datetime-local').valueAsDate = new Date()",
             "InvalidStateError: This input element does not support Date values."},
        };
        // Has to come after Check, because two rows use n and d, which the first table creates.
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        // valueOf would have raised the count, so 0 shows that the text control was refused before
        // its argument was converted.
        EXPECT_EQ(Run("seen"), "0");
    }

    TEST_F(ConstraintValidation, SubmissionAttributesNormalise)
    {
        Load("<base href='http://sub.test/a/'><form id=f></form><button id=b></button>");
        // encoding and enctype share one attribute, which keeps the text as written while the
        // getter trims and lowercases it. On the button an absent formMethod reads as empty, but
        // an unknown one such as 'put' reads as "get". With an empty formAction and no action on
        // the form, both give the same address.
        const ValidationCase cases[] = {
            {"f.enctype + ',' + f.encoding", "application/x-www-form-urlencoded,application/x-www-form-urlencoded"},
            {"f.encoding = ' Text/Plain '; f.getAttribute('enctype') + ',' + f.enctype", " Text/Plain ,text/plain"},
            {"JSON.stringify(b.formMethod) + JSON.stringify(b.formEnctype)", "\"\"\"\""},
            {"b.formMethod = ' POST '; b.formMethod", "post"},
            {"b.formMethod = 'put'; b.formMethod", "get"},
            {"b.formEnctype = 'multipart/form-data'; b.formEnctype", "multipart/form-data"},
            {"b.formAction = 'go'; b.formAction", "http://sub.test/a/go"},
            {"b.formAction = ''; f.removeAttribute('action'); b.formAction === f.action", "true"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }
}
}
