/*
 * Builds small pages from markup, finds elements by id and checks steps, validity flags, message
 * texts and the lists of invalid controls. Values reach a control in two ways: SetValue stands for
 * a change by script and SetValueFromEdit for typing, and the length limits are shown to depend on
 * that difference. Most checks go through Message, which returns the one text chosen for a control
 * even when several flags are set. The cases within a test share a page, so values and attributes
 * carry over and the order of the statements matters.
 */
#include "FormTestDocument.h"

#include "browser/dom/PatternMatcher.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Validation.h"

namespace validation_tests
{
using browser::dom::Element;
using formtest::Page;
using formtest::S;
namespace forms = browser::forms;

namespace
{
    // Matches only the literal pattern text, enough to see which items are checked.
    class LiteralPatternMatcher : public browser::dom::PatternMatcher
    {
    public:
        // Compares the whole value, as the pattern attribute must match all of a value and not
        // just a part of it.
        bool Matches(core::StringView pattern, core::StringView value) override { return pattern.Equals(value); }
    };

    // Returns the stepped value as text, or a marker that cannot be confused with an empty value.
    // The result comes back through a local string, so a test that needs a new starting value sets
    // it itself.
    std::string Stepped(Element* element, int32_t n, bool allowAny = false)
    {
        core::String value;
        return forms::StepValue(element, n, allowAny, value) ? S(value) : "(no change)";
    }

    std::string Message(Element* element) { return S(forms::ValidationMessage(element)); }
}

TEST(LimitsTest, StepInfoByType)
{
    Page page("<input id=any type=number step=ANY><input id=zero type=number step=0><input id=neg type=number step=-1>"
              "<input id=abc type=number step=abc><input id=d14 type=date step=1.4><input id=d02 type=date step=0.2>"
              "<input id=week type=week><input id=time type=time>");
    // The keyword is recognised whatever its case.
    EXPECT_TRUE(forms::StepInfo(page["any"]).any);
    // Zero, negative and unreadable steps all fall back to the default of 1.
    for (const char* id : {"zero", "neg", "abc"})
        EXPECT_EQ(forms::StepInfo(page[id]).step, 1) << id;
    // Dates count in milliseconds, and a day is 86400000 of them. Steps are rounded to whole days
    // with a minimum of one: 1.4 becomes 1, and 0.2 would become 0 but is raised to 1.
    EXPECT_EQ(forms::StepInfo(page["d14"]).step, 86400000);
    EXPECT_EQ(forms::StepInfo(page["d02"]).step, 86400000);
    // Three days before 1970-01-01, a Thursday, is the Monday on which the first week of 1970
    // begins.
    EXPECT_EQ(forms::StepInfo(page["week"]).base, -259200000);
    // Without a step attribute, time moves by one minute, 60000 milliseconds.
    EXPECT_EQ(forms::StepInfo(page["time"]).step, 60000);
}

TEST(LimitsTest, StepValueCases)
{
    Page page("<input id=base0 type=number step=2 value=x><input id=clamp type=number min=1 max=10 step=2 value=10>"
              "<input id=empty type=number><input id=date type=date><input id=ms type=time step=0.001 value=12:00>"
              "<input id=tenth type=number step=0.2 value=0.1><input id=inverted type=number min=5 max=1 value=3>"
              "<input id=anystep type=number step=any value=1.5>");
    // The value attribute would serve as the step base, but "x" is not a number, so steps count
    // from 0. With a step of 2, 5 lies between two steps while 6 lies on one.
    forms::SetValue(page["base0"], "5");
    EXPECT_EQ(Stepped(page["base0"], 1), "6"); // off a step: to the next one
    forms::SetValue(page["base0"], "6");
    EXPECT_EQ(Stepped(page["base0"], 1), "8");
    // Steps count from the minimum: 1, 3, 5, 7, 9. Going up from 10 would have to end at 9, which
    // is lower than the current value, so nothing changes.
    EXPECT_EQ(Stepped(page["clamp"], 1), "(no change)"); // the last step below the maximum is 9
    // An empty value steps from 0, which for the date below is 1970-01-01.
    EXPECT_EQ(Stepped(page["empty"], 1), "1");
    EXPECT_EQ(Stepped(page["date"], 1), "1970-01-02");
    EXPECT_EQ(Stepped(page["ms"], 1), "12:00:00.001");
    // The base is the value attribute, 0.1, so this is a full step. Adding 0.1 and 0.2 in binary
    // gives slightly more than 0.3, and the result must not show that.
    EXPECT_EQ(Stepped(page["tenth"], 1), "0.3");
    // Limits that exclude each other: stepping does nothing in either direction.
    EXPECT_EQ(Stepped(page["inverted"], 1), "(no change)");
    EXPECT_EQ(Stepped(page["inverted"], -1), "(no change)");
    // With step=any there is no step to take unless the caller allows it; then a step of 1 is
    // used, and 1.5 becomes 2.5.
    EXPECT_EQ(Stepped(page["anystep"], 1), "(no change)");
    EXPECT_EQ(Stepped(page["anystep"], 1, true), "2.5");
}

TEST(ValidationTest, ValueMissingRules)
{
    Page page("<input id=spaces required value='  '><input id=url type=url required value='  '>"
              "<input id=dis required disabled><input id=ro required readonly><input id=cb type=checkbox required>"
              "<input type=radio name=a id=r1><input type=radio name=a id=r2 required><input type=radio name=a id=r3>"
              "<input type=radio id=lone required value=x><input type=file id=file required>");
    // Spaces count as a value in a text field, but a URL field strips them and is left empty.
    EXPECT_FALSE(forms::ComputeValidity(page["spaces"]).valueMissing);
    EXPECT_TRUE(forms::ComputeValidity(page["url"]).valueMissing);
    // A disabled control is exempt from validation, so even an empty required one reports nothing
    // missing.
    EXPECT_FALSE(forms::ComputeValidity(page["dis"]).valueMissing);
    EXPECT_FALSE(forms::WillValidate(page["dis"]));
    EXPECT_FALSE(forms::WillValidate(page["ro"]));
    EXPECT_EQ(Message(page["cb"]), "Please check this box if you want to proceed.");
    // Only r2 is required, yet that makes the whole group required: all three report it until any
    // one of them is checked.
    for (const char* id : {"r1", "r2", "r3"})
        EXPECT_TRUE(forms::ComputeValidity(page[id]).valueMissing) << id;
    EXPECT_EQ(Message(page["r1"]), "Please select one of these options.");
    forms::SetChecked(page["r3"], true, true);
    for (const char* id : {"r1", "r2", "r3"})
        EXPECT_FALSE(forms::ComputeValidity(page[id]).valueMissing) << id;
    // Without a name the button belongs to no group, so only its own state counts.
    EXPECT_TRUE(forms::ComputeValidity(page["lone"]).valueMissing);
    EXPECT_EQ(Message(page["file"]), "Please select a file.");
}

TEST(ValidationTest, LengthLimitsApplyOnlyAfterUserEdits)
{
    Page page("<input id=t maxlength=3 minlength=2>");
    Element* t = page["t"];
    forms::SetValue(t, "abcdef");
    EXPECT_FALSE(forms::ComputeValidity(t).tooLong);
    forms::SetValueFromEdit(t, "abcde");
    EXPECT_TRUE(forms::ComputeValidity(t).tooLong);
    // A limit of 1 against 2 characters exercises both the singular and the plural in one message;
    // two characters also satisfy minlength, so only the upper limit is broken.
    t->SetAttribute("maxlength", "1");
    forms::SetValueFromEdit(t, "ab");
    EXPECT_EQ(Message(t), "Please shorten this text to 1 character or less (you are currently using 2 characters).");
    // Raises the upper limit, so that only minlength can fail from here on.
    t->SetAttribute("maxlength", "+9");
    forms::SetValueFromEdit(t, "\xf0\x9f\x98\x80"); // one code point, two UTF-16 units: not too short
    EXPECT_FALSE(forms::ComputeValidity(t).tooShort);
    forms::SetValueFromEdit(t, "a");
    EXPECT_EQ(Message(t), "Please lengthen this text to 2 characters or more (you are currently using 1 character).");

    int32_t value = -1;
    // Leading spaces and a plus sign are accepted, reading stops at the first character that is
    // not a digit, and a number too large for 32 bits becomes the largest one. On failure the
    // output is set to 0: "-1" follows "+7", so a value left untouched would still show 7.
    struct Case
    {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {{" 12 ", true, 12}, {"+7", true, 7}, {"-1", false, 0}, {"", false, 0},
                 {"99999999999", true, 2147483647}, {"3abc", true, 3}};
    for (const Case& c : cases)
    {
        t->SetAttribute("maxlength", c.text);
        EXPECT_EQ(forms::NonNegativeIntegerAttribute(t, "maxlength", value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ValidationTest, EmailAddressesAndMessages)
{
    // The host needs no dot, and the part before the '@' may contain all these symbols.
    for (const char* good : {"a@b", "x.y+z@host-1.example", "!#$%&'*+/=?^_`{|}~-@a.b"})
        EXPECT_TRUE(forms::IsValidEmailAddress(good)) << good;
    // Each label of the host must be non-empty and may not begin or end with a hyphen.
    for (const char* bad : {"", "@b", "a@", "a@-b", "a@b-", "a@b..c", "a b@c", "a@b.c."})
        EXPECT_FALSE(forms::IsValidEmailAddress(bad)) << bad;

    // Each specific message names the faulty part. The last address has both parts and no
    // misplaced dot, so it gets the general text.
    struct Case
    {
        const char* address;
        const char* message;
    } cases[] = {
        {"nobody", "Please include an '@' in the email address. 'nobody' is missing an '@'."},
        {"@host", "Please enter a part followed by '@'. '@host' is incomplete."},
        {"me@", "Please enter a part following '@'. 'me@' is incomplete."},
        {"me@host.", "'.' is used at a wrong position in 'host.'."},
        {"me@a..b", "'.' is used at a wrong position in 'a..b'."},
        {"m e@host", "Please enter an email address."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(forms::EmailMismatchMessage(c.address)), c.message) << c.address;

    Page page("<input id=m type=email multiple value='good@a.b , bad@x.'>");
    // The list is split at commas and trimmed; the first address is fine, so the message is about
    // the second.
    EXPECT_EQ(Message(page["m"]), "'.' is used at a wrong position in 'x.'.");
}

TEST(ValidationTest, PatternsGoThroughTheMatcher)
{
    Page page("<input id=t pattern=abc value=abd><input id=e type=email multiple pattern=a@b value='a@b,c@d'>");
    EXPECT_FALSE(forms::ComputeValidity(page["t"]).patternMismatch); // no matcher: never a mismatch
    LiteralPatternMatcher matcher;
    EXPECT_TRUE(forms::ComputeValidity(page["t"], &matcher).patternMismatch);
    EXPECT_TRUE(forms::ComputeValidity(page["e"], &matcher).patternMismatch); // c@d fails
    // Message passes no matcher, so here it has to come from the document.
    page.document->patternMatcher = &matcher;
    EXPECT_EQ(Message(page["t"]), "Please match the requested format.");
    // The matcher is declared after the page and so is destroyed before it; clearing the pointer
    // keeps the document from holding a dangling one.
    page.document->patternMatcher = nullptr;
}

TEST(ValidationTest, RangeStepAndBadInputMessages)
{
    Page page("<input id=t1 type=time min=22:00 max=02:00><input id=num type=number step=0.1>"
              "<input id=date type=date min=2024-01-10 value=2024-01-01><input id=n type=number min=5>"
              "<input id=dt type=date>");
    Element* t1 = page["t1"];
    // A time minimum later than the maximum means a range across midnight, so 23:00 and 01:00 are
    // both inside it.
    for (const char* value : {"23:00", "01:00"})
    {
        forms::SetValue(t1, value);
        EXPECT_TRUE(forms::ComputeValidity(t1).Valid()) << value;
    }
    forms::SetValue(t1, "12:00");
    // Noon lies in the gap between 02:00 and 22:00 and so breaks both limits; the message reports
    // the minimum.
    EXPECT_TRUE(forms::ComputeValidity(t1).rangeUnderflow);
    EXPECT_TRUE(forms::ComputeValidity(t1).rangeOverflow);
    EXPECT_EQ(Message(t1), "Value must be 22:00 or later.");

    forms::SetValue(page["num"], "0.3");
    // 0.3 divided by 0.1 is not exactly 3 in binary, so the check has to tolerate a tiny
    // remainder.
    EXPECT_FALSE(forms::ComputeValidity(page["num"]).stepMismatch);
    forms::SetValue(page["num"], "0.35");
    EXPECT_EQ(Message(page["num"]), "Please enter a valid value. The two nearest valid values are 0.300000 and 0.4.");

    EXPECT_EQ(Message(page["date"]), "Value must be 2024-01-10 or later.");
    forms::SetValue(page["n"], "2");
    EXPECT_EQ(Message(page["n"]), "Value must be greater than or equal to 5.");

    // Typed text that is no number is reported as bad input, not as a value below the minimum of
    // 5.
    forms::SetValueFromEdit(page["n"], "abc");
    EXPECT_EQ(Message(page["n"]), "Please enter a number.");
    // February has 29 days in 2024, so the 30th does not exist even in that leap year.
    forms::SetValueFromEdit(page["dt"], "2024-02-30");
    EXPECT_EQ(Message(page["dt"]), "Please enter a valid value. The field is incomplete or has an invalid date.");
}

TEST(ValidationTest, SelectsCustomErrorsAndInvalidLists)
{
    Page page("<form id=f><select id=s required><option value=''>Pick<option>a</select>"
              "<select id=list required size=2><option value='' selected>Pick<option>a</select>"
              "<datalist><input id=inlist></datalist><fieldset id=fs><input id=other form=g required></fieldset>"
              "</form><form id=g></form><input id=outside form=f required>");
    // In a drop-down, a first option with an empty value is only a placeholder, so nothing counts
    // as chosen. With size=2 the select is a list box, where the same option is a real choice.
    EXPECT_EQ(Message(page["s"]), "Please select an item in the list.");
    EXPECT_FALSE(forms::ComputeValidity(page["list"]).valueMissing);

    page["inlist"]->EnsureRareData().customValidityMessage = core::String("custom");
    EXPECT_TRUE(forms::ComputeValidity(page["inlist"]).customError);
    // A control inside a datalist is exempt from validation: the flag is set, but there is no
    // message to show.
    EXPECT_EQ(Message(page["inlist"]), "");

    auto ids = [](const core::Array<Element*>& list) {
        std::string text;
        for (Element* e : list)
            text += S(e->Id()) + " ";
        return text;
    };
    // A form lists the controls it owns, in document order: "outside" belongs to it through its
    // form attribute, while "other" belongs to g. A fieldset goes by what it contains, so it does
    // list "other".
    EXPECT_EQ(ids(forms::InvalidControls(page["f"])), "s outside ");
    EXPECT_EQ(ids(forms::InvalidControls(page["fs"])), "other ");
    EXPECT_EQ(ids(forms::InvalidControls(page["g"])), "other ");
}
}
