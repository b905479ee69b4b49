/*
 * Turns a control's attributes and current value into validity flags, and those flags into one
 * message. ComputeValidity is the centre: it sanitises the value once, then tests it against the
 * limits from RangeLimits and the step grid from StepInfo, both held on the number scale that
 * ValueToNumber uses for the type. StepValue moves a value along the same grid with the same
 * tolerance. WillValidate is a separate gate that ComputeValidity does not apply, so
 * InvalidControls and ValidationMessage ask it first. Nothing is cached here: the flags carry no
 * numbers, so the message code reads the attributes again.
 */
#include "browser/forms/Validation.h"

#include "browser/css/CssText.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/PatternMatcher.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/net/URL.h"
#include "core/Format.h"

#include <cmath>

namespace browser::forms
{
    namespace
    {
        // The step is in the unit an author writes in the "step" attribute, and the scale turns it
        // into the type's number scale. The base is already on that scale and is not multiplied
        // again.
        struct TypeStepDefaults
        {
            const char* type;
            double step;
            double scale;
            double base;
        };

        // For "time" the default is 60 * 1000 = 60000, one minute in milliseconds. The week base
        // is three days below zero because 1 January 1970 was a Thursday and weeks start on
        // Monday. StepDefaultsOf picks its fallback by position, so reordering the rows changes
        // that fallback.
        const TypeStepDefaults kTypeStepDefaults[] = {
            {"date", 1, 86400000, 0},   {"week", 1, 604800000, -259200000}, {"time", 60, 1000, 0},
            {"datetime-local", 60, 1000, 0}, {"month", 1, 1, 0}, {"number", 1, 1, 0}, {"range", 1, 1, 0},
        };

        const TypeStepDefaults& StepDefaultsOf(core::StringView type) noexcept
        {
            for (const TypeStepDefaults& d : kTypeStepDefaults)
                if (type.Equals(d.type))
                    return d;
            // Index 5 is the "number" row: step 1, scale 1, base 0. Any type without a row of its
            // own gets it, so callers never have to handle a missing entry.
            return kTypeStepDefaults[5];
        }

        bool IsValidationWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        bool TypeIsOneOf(core::StringView type, std::initializer_list<const char*> names) noexcept
        {
            for (const char* name : names)
                if (type.Equals(name))
                    return true;
            return false;
        }

        // The controls whose length is limited by "maxlength" and "minlength". A number or date
        // input is left out even if it carries those attributes.
        bool TextLikeForLength(const dom::Element* element) noexcept
        {
            if (element->IsHTML("textarea"))
                return true;
            return element->IsHTML("input") &&
                   TypeIsOneOf(element->InputType(), {"text", "search", "url", "tel", "email", "password"});
        }

        // Counts UTF-16 code units in UTF-8 text, the unit in which scripts see string length. A
        // code point above 0xFFFF needs a surrogate pair and counts as two, so "a" followed by one
        // emoji such as U+1F600 gives 3.
        uint64_t Utf16Length(core::StringView text) noexcept
        {
            uint64_t length = 0;
            const char* cursor = text.Begin();
            const char* end = text.End();
            while (cursor < end)
                length += core::Utf8::NextBounded(cursor, end) > 0xFFFF ? 2 : 1;
            return length;
        }

        // The caller's matcher wins. Otherwise the connected document's is used, and the result is
        // null when there is no such document or it has no matcher, so callers must test it.
        dom::PatternMatcher* MatcherFor(const dom::Element* element, dom::PatternMatcher* given) noexcept
        {
            if (given != nullptr)
                return given;
            dom::Document* document = dom::ConnectedDocument(element);
            return document != nullptr ? document->patternMatcher : nullptr;
        }

        bool InsideValidationDatalist(const dom::Element* element) noexcept
        {
            // Starts at the parent, so the element itself is not tested, and ends at the first
            // ancestor that is not an element.
            for (dom::Node* node = element->parent; node != nullptr && dom::IsElement(node); node = node->parent)
                if (static_cast<dom::Element*>(node)->IsHTML("datalist"))
                    return true;
            return false;
        }

        bool EmailLocalByte(char c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;
            // The dot is in this set, so dots may stand anywhere before the '@', even doubled or
            // leading. Bytes outside ASCII match neither test, which rules out UTF-8 letters in
            // the local part.
            for (const char* p = ".!#$%&'*+/=?^_`{|}~-"; *p != 0; ++p)
                if (*p == c)
                    return true;
            return false;
        }

        // The pattern's placeholders are {0} limit, {1} its noun, {2} length and {3} its noun.
        // Each noun is chosen from its own number: limit 1 with length 5 reads "1 character" and
        // "5 characters".
        core::String LengthMessage(const char* pattern, int32_t limit, uint64_t length)
        {
            return core::FormatToString(pattern, limit, limit == 1 ? "character" : "characters", length,
                                        length == 1 ? "character" : "characters");
        }
    }

    bool HasRangeAndStep(const dom::Element* element) noexcept
    {
        return element->IsHTML("input") &&
               TypeIsOneOf(element->InputType(), {"number", "range", "date", "month", "week", "time", "datetime-local"});
    }

    // The HasRangeAndStep types without "number" and "range". It selects the date wording of
    // messages and takes part in the bad input test.
    bool IsDateTimeType(const dom::Element* element) noexcept
    {
        return element->IsHTML("input") &&
               TypeIsOneOf(element->InputType(), {"date", "month", "week", "time", "datetime-local"});
    }

    RangeLimitsResult RangeLimits(const dom::Element* element)
    {
        RangeLimitsResult limits;
        // A range input has both limits even without attributes, so they come from the computed
        // slider state rather than from "min" and "max" directly.
        if (IsHTMLInputOfType(element, "range"))
        {
            const RangeState state = ComputeRangeState(element, RawValue(element));
            limits.hasMinimum = limits.hasMaximum = true;
            limits.minimum = state.min;
            limits.maximum = state.max;
            return limits;
        }
        // The parse result becomes the flag, so a "min" that is present but not a number for this
        // type counts as no limit at all. The same holds for "max".
        if (HasAttribute(element, "min"))
            limits.hasMinimum = ValueToNumber(element, AttributeValue(element, "min"), limits.minimum);
        if (HasAttribute(element, "max"))
            limits.hasMaximum = ValueToNumber(element, AttributeValue(element, "max"), limits.maximum);
        return limits;
    }

    // The step is the attribute's number times the type's scale: step="90" on a time input gives
    // 90 * 1000 = 90000. It is above zero on every path, because the defaults are positive and a
    // parsed value must be too, so callers can divide by it.
    StepInfoResult StepInfo(const dom::Element* element) noexcept
    {
        const core::StringView type = element->InputType();
        const TypeStepDefaults& defaults = StepDefaultsOf(type);
        StepInfoResult info;
        double step = defaults.step;
        if (HasAttribute(element, "step"))
        {
            core::StringView text = AttributeValue(element, "step");
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsValidationWhitespace(*begin))
                ++begin;
            while (end != begin && IsValidationWhitespace(end[-1]))
                --end;
            const core::StringView trimmed(begin, end);
            double parsed = 0;
            // With "any" the step keeps the type's default, so the flag must be checked before the
            // step is used. Zero, negative or unparseable text also keeps the default, but leaves
            // the flag off.
            if (EqualsIgnoringAsciiCase(trimmed, "any"))
                info.any = true;
            else if (ParseHtmlFloat(trimmed, parsed) && parsed > 0)
            {
                // These types count whole days, weeks or months, so the step is rounded and kept
                // at 1 or more: 2.5 becomes floor(3.0) = 3, while 0.3 becomes floor(0.8) = 0 and
                // is raised to 1.
                if (TypeIsOneOf(type, {"date", "week", "month"}))
                {
                    parsed = std::floor(parsed + 0.5);
                    if (parsed < 1)
                        parsed = 1;
                }
                step = parsed;
            }
        }
        info.step = step * defaults.scale;
        // The grid is anchored on the first of these that parses: "min", then the "value"
        // attribute, then the type's default. It is the attribute that is read, not the current
        // value, so typing does not shift the grid. With min="3" and step="5" the valid numbers
        // are 3, 8, 13 and so on.
        double base = 0;
        if (HasAttribute(element, "min") && ValueToNumber(element, AttributeValue(element, "min"), base))
            info.base = base;
        else if (HasAttribute(element, "value") && ValueToNumber(element, AttributeValue(element, "value"), base))
            info.base = base;
        else
            info.base = defaults.base;
        return info;
    }

    // Finds the value's position on the step grid, moves it, pulls it back inside the limits and
    // refuses a result that went the wrong way. The output string is written only when the result
    // is true. True does not promise a change: at 20 with base 0, step 10 and max 25, a step up
    // computes 30, is pulled back to 20 and still succeeds.
    bool StepValue(const dom::Element* element, int32_t n, bool allowAny, core::String& newValue)
    {
        StepInfoResult info = StepInfo(element);
        const core::StringView type = element->InputType();
        if (info.any)
        {
            if (!allowAny)
                return false;
            // When the caller allows it, "any" moves by one natural unit of the type: a day, a
            // week, a minute, or 1 for the remaining types. These are already scaled, like the
            // step they replace.
            info.step = type.Equals("date") ? 86400000
                      : type.Equals("week") ? 604800000
                      : (type.Equals("time") || type.Equals("datetime-local")) ? 60000 : 1;
        }
        const RangeLimitsResult limits = RangeLimits(element);
        // Limits that exclude each other leave no value to step to.
        if (limits.hasMinimum && limits.hasMaximum && limits.minimum > limits.maximum)
            return false;
        // A value that is no number counts as zero, and the limits then correct it. An empty
        // number input with min="5" stepped up once has base 5 and position -5, moves to -4, which
        // is 1, and is raised to 5.
        double value = 0;
        if (!ValueToNumber(element, SanitisedValue(element), value))
            value = 0;
        const double step = info.step;
        const double base = info.base;
        const double f = (value - base) / step;
        const double k = std::floor(f + 0.5);
        double target = 0;
        // Decimal steps have no exact binary form: 0.3 / 0.1 gives 2.9999999999999996. The slack
        // grows with the largest magnitude involved, so this still counts as being on the grid, at
        // position 3.
        const double tolerance = std::fmax(std::fmax(std::fabs(value), std::fabs(base)), step) * 1e-12;
        if (std::fabs(f - k) * step <= tolerance)
            target = k + n;
        else
            target = n <= 0 ? std::floor(f) : std::ceil(f);
        double t = target * step + base;
        if (limits.hasMinimum && t < limits.minimum)
        {
            // Takes the lowest grid point inside the minimum. Subtracting 1e-7 keeps a limit that
            // lies on the grid from being rounded up a whole step by division noise.
            target = std::ceil((limits.minimum - base) / step - 1e-7);
            t = target * step + base;
        }
        // Runs after the minimum, on the value it may have changed, so the maximum has the last
        // word. Adding 1e-7 serves the same purpose as above: a maximum of 0.3 with step 0.1 stays
        // at position 3 instead of falling to 2.
        if (limits.hasMaximum && t > limits.maximum)
            target = std::floor((limits.maximum - base) / step + 1e-7);
        t = target * step + base;
        // Pulling back to a limit can reverse the direction. A value of 50 with max 20, stepped
        // up, ends at 20, and that must not be reported as an increase.
        if ((n < 0 && t > value) || (n > 0 && t < value))
            return false;
        // Rounds to nine decimals to drop binary noise, so 3 * 0.1 = 0.30000000000000004 becomes
        // 0.3. Below a million the product stays under 1e15, where a double still holds whole
        // numbers exactly; larger values are left alone.
        if ((type.Equals("number") || type.Equals("range")) && std::fabs(t) < 1000000)
            t = std::floor(t * 1e9 + 0.5) / 1e9;
        newValue = NumberToValue(element, t);
        return true;
    }

    // Decides whether a control takes part in validation at all. Disabled controls and those
    // inside a datalist are out, whatever their value or custom message.
    bool WillValidate(const dom::Element* element) noexcept
    {
        if (!IsSubmittable(element) || IsDisabled(element) || InsideValidationDatalist(element))
            return false;
        if (element->IsHTML("button"))
            return ActivationKindOf(element) == ActivationKind::Submit;
        // "readonly" takes an input out whatever its type, including types such as checkbox.
        if (element->IsHTML("input"))
            return !TypeIsOneOf(element->InputType(), {"hidden", "button", "reset"}) && !HasAttribute(element, "readonly");
        if (element->IsHTML("textarea"))
            return !HasAttribute(element, "readonly");
        // What is left, such as a select, takes part, and "readonly" is not looked at for it.
        return true;
    }

    // False covers both a missing attribute and one without leading digits, with the value set to
    // 0. Callers must use the result, because "0" is a real limit. Reading stops at the first
    // character that is no digit, so "12px" gives 12, while "-5" gives false.
    bool NonNegativeIntegerAttribute(const dom::Element* element, core::StringView name, int32_t& value) noexcept
    {
        value = 0;
        if (!HasAttribute(element, name))
            return false;
        core::StringView text = AttributeValue(element, name);
        auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        const char* p = text.Begin();
        const char* end = text.End();
        while (p != end && blank(*p))
            ++p;
        while (end != p && blank(end[-1]))
            --end;
        if (p != end && *p == '+')
            ++p;
        int64_t accumulated = 0;
        bool digits = false;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
        {
            digits = true;
            accumulated = accumulated * 10 + (*p - '0');
            // Capping after each digit keeps the 64-bit sum from overflowing however long the
            // digit string is, and makes the final narrowing exact. Huge limits become INT32_MAX
            // rather than failing.
            if (accumulated > INT32_MAX)
                accumulated = INT32_MAX;
        }
        if (!digits)
            return false;
        value = static_cast<int32_t>(accumulated);
        return true;
    }

    // Accepts one or more local bytes, an '@', then labels separated by dots. A single label is
    // enough, so "a@b" is valid. The bytes are checked as they stand, without trimming.
    bool IsValidEmailAddress(core::StringView address) noexcept
    {
        const char* p = address.Begin();
        const char* end = address.End();
        const char* localStart = p;
        while (p != end && EmailLocalByte(*p))
            ++p;
        if (p == localStart || p == end || *p != '@')
            return false;
        ++p;
        for (;;)
        {
            const char* labelStart = p;
            while (p != end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-'))
                ++p;
            const int64_t length = p - labelStart;
            // The empty test must come first: with no bytes in the label, the label start may be
            // the end of the text and the byte before the cursor belongs to the separator. It also
            // rejects "a@b..c" and "a@b.", where a dot is followed by no label.
            if (length < 1 || length > 63 || *labelStart == '-' || p[-1] == '-')
                return false;
            if (p == end)
                return true;
            // Anything that ended the label other than a dot fails here, for example a space or a
            // second '@'.
            if (*p != '.')
                return false;
            ++p;
        }
    }

    // The items are views into the given text, which must outlive the list. Without "multiple" the
    // whole text is one item, even if it holds commas. Items are not trimmed here.
    core::Array<core::StringView> EmailList(const dom::Element* element, core::StringView value)
    {
        if (HasAttribute(element, "multiple"))
            return value.Split(',');
        core::Array<core::StringView> list;
        list.PushBack(value);
        return list;
    }

    bool SelectValueMissing(const dom::Element* select)
    {
        if (!HasAttribute(select, "required"))
            return false;
        // The placeholder shows in a drop-down; the display size is read the same way as everywhere.
        const bool showsPlaceholder = !HasAttribute(select, "multiple") && DisplaySize(select) == 1;
        core::Array<dom::Element*> selected = SelectedOptions(select);
        if (selected.IsEmpty())
            return true;
        // A placeholder counts as no choice. It must be the first option, a direct child of the
        // select rather than inside an optgroup, and have an empty value. An empty option
        // elsewhere in the list satisfies "required".
        if (selected.Count() == 1 && showsPlaceholder && selected[0]->parent == select &&
            SelectOptions(select)[0] == selected[0] && OptionValue(selected[0]).IsEmpty())
            return true;
        return false;
    }

    // Sets each flag independently, so several can be true at once and ValidationMessage decides
    // which one is shown. Controls that WillValidate excludes still get their flags.
    Validity ComputeValidity(const dom::Element* element, dom::PatternMatcher* matcher)
    {
        Validity validity;
        // Set before the early return, so a button can still be invalid through a custom message
        // even though no value checks apply to it.
        validity.customError = element->rareData && !element->rareData->customValidityMessage.IsEmpty();
        if (!IsSubmittable(element) || element->IsHTML("button"))
            return validity;
        if (element->IsHTML("select"))
        {
            validity.valueMissing = SelectValueMissing(element);
            return validity;
        }
        const bool isInput = element->IsHTML("input");
        const core::StringView type = isInput ? element->InputType() : core::StringView("textarea");
        const core::String value = SanitisedValue(element);

        // Radios enter without "required" of their own, because another member of the group may
        // carry it.
        if (HasAttribute(element, "required") || type.Equals("radio"))
        {
            if (type.Equals("checkbox"))
                validity.valueMissing = !IsChecked(element);
            else if (type.Equals("radio"))
            {
                // "required" on any radio of the group counts for the whole group.
                core::Array<dom::Element*> group = RadioGroupOthers(element);
                bool required = HasAttribute(element, "required");
                bool anyChecked = IsChecked(element);
                for (dom::Element* other : group)
                {
                    required = required || HasAttribute(other, "required");
                    anyChecked = anyChecked || IsChecked(other);
                }
                validity.valueMissing = required && !anyChecked;
            }
            else if (type.Equals("file"))
                validity.valueMissing = SelectedFiles(element).IsEmpty();
            else if (!isInput || TypeIsOneOf(type, {"text", "search", "url", "tel", "email", "password", "date",
                                                     "month", "week", "time", "datetime-local", "number"}))
                validity.valueMissing = !IsDisabled(element) && !HasAttribute(element, "readonly") && value.IsEmpty();
        }

        // An empty value passes the type and pattern checks, so an optional email field may stay
        // blank; emptiness is the concern of "required".
        if (!value.IsEmpty() && isInput)
        {
            if (type.Equals("email"))
            {
                for (core::StringView address : EmailList(element, value))
                    validity.typeMismatch = validity.typeMismatch || !IsValidEmailAddress(address);
            }
            else if (type.Equals("url"))
            {
                URL parsed;
                validity.typeMismatch = !URL::Parse(value, nullptr, &parsed);
            }
            dom::PatternMatcher* patterns = MatcherFor(element, matcher);
            if (patterns != nullptr && HasAttribute(element, "pattern") &&
                TypeIsOneOf(type, {"text", "search", "url", "tel", "email", "password"}))
            {
                const core::StringView pattern = AttributeValue(element, "pattern");
                // With "multiple", each address is matched by itself, so "a@x,b@y" makes two
                // matches and one failure sets the flag. Other types, or a list without items,
                // match the whole value.
                core::Array<core::StringView> items;
                if (type.Equals("email"))
                    items = EmailList(element, value);
                if (items.IsEmpty())
                    items.PushBack(value.View());
                for (core::StringView item : items)
                    validity.patternMismatch = validity.patternMismatch || !patterns->Matches(pattern, item);
            }
        }

        const dom::ElementRareData* data = element->rareData.Get();
        // Lengths are judged only once the user has edited the value. Text that came from markup
        // may exceed "maxlength" without being reported.
        if (data != nullptr && data->valueDirty && data->editedByUser && TextLikeForLength(element))
        {
            const uint64_t length = Utf16Length(value);
            int32_t limit = 0;
            if (NonNegativeIntegerAttribute(element, "maxlength", limit))
                validity.tooLong = length > static_cast<uint64_t>(limit);
            // Empty text is not too short, so an optional field with a minimum length can be left
            // blank. With a limit of 3, lengths 1 and 2 fail.
            if (NonNegativeIntegerAttribute(element, "minlength", limit))
                validity.tooShort = length != 0 && length < static_cast<uint64_t>(limit);
        }

        double number = 0;
        // A value that does not parse, such as an empty one, skips both the range and the step
        // checks.
        if (HasRangeAndStep(element) && ValueToNumber(element, value, number))
        {
            const RangeLimitsResult limits = RangeLimits(element);
            // With min 22:00 and max 06:00, 23:00 and 05:00 pass while 12:00 sets both flags. Only
            // "time" wraps; for other types crossed limits go to the ordinary branch, where every
            // number breaks at least one of them.
            if (type.Equals("time") && limits.hasMinimum && limits.hasMaximum && limits.minimum > limits.maximum)
            {
                // A range over midnight: outside it means both at once.
                const bool outside = number > limits.maximum && number < limits.minimum;
                validity.rangeUnderflow = validity.rangeOverflow = outside;
            }
            else
            {
                validity.rangeUnderflow = limits.hasMinimum && number < limits.minimum;
                validity.rangeOverflow = limits.hasMaximum && number > limits.maximum;
            }
            const StepInfoResult step = StepInfo(element);
            if (!step.any)
            {
                // The distance to the nearest grid point is compared on the value's scale. With
                // base 0 and step 0.1, 0.25 lies at 2.5, which is 0.05 from a grid point and far
                // over the tolerance, while 0.3 is off only by rounding noise.
                const double f = (number - step.base) / step.step;
                const double k = std::floor(f + 0.5);
                const double tolerance =
                    std::fmax(std::fmax(std::fabs(number), std::fabs(step.base)), step.step) * 1e-12;
                validity.stepMismatch = std::fabs(f - k) * step.step > tolerance;
            }
        }

        // The stored value has text but sanitising left nothing, so what was entered is not a
        // value of this type. "required" may set the missing flag for the same control, which is
        // why the message code tests this one first.
        if (isInput && (type.Equals("number") || IsDateTimeType(element)) && data != nullptr && data->valueDirty &&
            !data->value.IsEmpty() && value.IsEmpty())
            validity.badInput = true;
        return validity;
    }

    // For a form or fieldset the candidates are the submittable controls; any other element is
    // tested alone. The result keeps the candidates' order, and the pointers stay owned by the
    // tree.
    core::Array<dom::Element*> InvalidControls(const dom::Element* element, dom::PatternMatcher* matcher)
    {
        core::Array<dom::Element*> candidates;
        if (element->IsHTML("form"))
            candidates = SubmittableElements(element);
        else if (element->IsHTML("fieldset"))
        {
            for (const dom::Node* node = element->NextInTree(element); node != nullptr; node = node->NextInTree(element))
                if (dom::IsElement(node) && IsSubmittable(static_cast<const dom::Element*>(node)))
                    candidates.PushBack(const_cast<dom::Element*>(static_cast<const dom::Element*>(node)));
        }
        else
            candidates.PushBack(const_cast<dom::Element*>(element));
        core::Array<dom::Element*> invalid;
        for (dom::Element* candidate : candidates)
            if (WillValidate(candidate) && !ComputeValidity(candidate, matcher).Valid())
                invalid.PushBack(candidate);
        return invalid;
    }

    core::String EmailMismatchMessage(core::StringView address)
    {
        // The tests below rely on their order: each one rules out a case, so the domain is known
        // to hold at least one character before its ends are read. "bob" lacks an '@', "@x" lacks
        // a start and "bob@" lacks an end.
        const char* at = address.Begin();
        while (at != address.End() && *at != '@')
            ++at;
        if (at == address.End())
            return core::FormatToString("Please include an '@' in the email address. '{0}' is missing an '@'.", address);
        if (at == address.Begin())
            return core::FormatToString("Please enter a part followed by '@'. '{0}' is incomplete.", address);
        if (at + 1 == address.End())
            return core::FormatToString("Please enter a part following '@'. '{0}' is incomplete.", address);
        const core::StringView domain(at + 1, address.End());
        bool misplacedDot = domain[0] == '.' || domain[domain.Length() - 1] == '.';
        // Comparing i + 1 with the length avoids an unsigned subtraction and keeps the look-ahead
        // in bounds. In "a@x..y" the pair of dots is found and the message quotes "x..y".
        for (uint64_t i = 0; i + 1 < domain.Length(); ++i)
            misplacedDot = misplacedDot || (domain[i] == '.' && domain[i + 1] == '.');
        if (misplacedDot)
            return core::FormatToString("'.' is used at a wrong position in '{0}'.", domain);
        return core::String("Please enter an email address.");
    }

    core::String StepMismatchMessage(const dom::Element* element, double value)
    {
        const StepInfoResult step = StepInfo(element);
        const RangeLimitsResult limits = RangeLimits(element);
        // Finds the grid points on either side of the value. With base 0, step 10 and value 25
        // they are 20 and 30; with a maximum of 28 only 20 fits and is named alone.
        const double low = std::floor((value - step.base) / step.step) * step.step + step.base;
        const double high = low + step.step;
        const bool lowFits = !limits.hasMinimum || low >= limits.minimum;
        const bool highFits = !limits.hasMaximum || high <= limits.maximum;
        if (lowFits && highFits)
            return core::FormatToString("Please enter a valid value. The two nearest valid values are {0} and {1}.",
                                        NumberToValue(element, low), NumberToValue(element, high));
        return core::FormatToString("Please enter a valid value. The nearest valid value is {0}.",
                                    NumberToValue(element, lowFits ? low : high));
    }

    // Returns one message for the first flag in a fixed order, or an empty string when the control
    // is excluded or valid.
    core::String ValidationMessage(const dom::Element* element, dom::PatternMatcher* matcher)
    {
        if (!WillValidate(element))
            return core::String();
        const Validity validity = ComputeValidity(element, matcher);
        if (validity.Valid())
            return core::String();
        const bool isInput = element->IsHTML("input");
        const core::StringView kind = isInput ? element->InputType() : element->localName.View();
        const bool dateTime = IsDateTimeType(element);
        if (validity.customError)
            return core::String(element->rareData->customValidityMessage.View());
        if (validity.badInput)
            return core::String(dateTime ? "Please enter a valid value. The field is incomplete or has an invalid date."
                                         : "Please enter a number.");
        if (validity.valueMissing)
        {
            if (kind.Equals("checkbox"))
                return core::String("Please check this box if you want to proceed.");
            if (kind.Equals("radio"))
                return core::String("Please select one of these options.");
            if (kind.Equals("select"))
                return core::String("Please select an item in the list.");
            if (kind.Equals("file"))
                return core::String("Please select a file.");
            return core::String("Please fill out this field.");
        }
        // Kept in a local because the address views in the loop below point into it.
        const core::String value = SanitisedValue(element);
        if (validity.typeMismatch)
        {
            if (kind.Equals("url"))
                return core::String("Please enter a URL.");
            for (core::StringView address : EmailList(element, value))
                if (!IsValidEmailAddress(address))
                    return EmailMismatchMessage(address);
            return core::String("Please enter an email address.");
        }
        if (validity.patternMismatch)
            return core::String("Please match the requested format.");
        const uint64_t length = Utf16Length(value);
        int32_t limit = 0;
        // The flag only says that the text is too long, so the limit is read again for the
        // wording, by the same function that set the flag.
        if (validity.tooLong && NonNegativeIntegerAttribute(element, "maxlength", limit))
            return LengthMessage("Please shorten this text to {0} {1} or less (you are currently using {2} {3}).",
                                 limit, length);
        if (validity.tooShort && NonNegativeIntegerAttribute(element, "minlength", limit))
            return LengthMessage("Please lengthen this text to {0} {1} or more (you are currently using {2} {3}).",
                                 limit, length);
        const RangeLimitsResult limits = RangeLimits(element);
        // For a time range over midnight both flags are set, and this test comes first, so the
        // message names the minimum.
        if (validity.rangeUnderflow)
            return core::FormatToString(dateTime ? "Value must be {0} or later." : "Value must be greater than or equal to {0}.",
                                        NumberToValue(element, limits.minimum));
        if (validity.rangeOverflow)
            return core::FormatToString(dateTime ? "Value must be {0} or earlier." : "Value must be less than or equal to {0}.",
                                        NumberToValue(element, limits.maximum));
        double number = 0;
        if (validity.stepMismatch && ValueToNumber(element, value, number))
            return StepMismatchMessage(element, number);
        return core::String();
    }
}
