#pragma once

// Limits, steps and constraint validation of form controls: the minimum, maximum, step and step
// base of numeric and date controls and stepping by whole steps; which controls take part in
// validation, the ten validity flags, the email address grammar, the invalid controls of a form, a
// fieldset or one control, and the English validation messages. Pattern checks go through a
// dom::PatternMatcher (the caller's, else the document's); without one no pattern mismatch is
// reported. Nothing throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class PatternMatcher;
}

namespace browser::forms
{
    struct RangeLimitsResult
    {
        bool hasMinimum = false;
        double minimum = 0;
        bool hasMaximum = false;
        double maximum = 0;
    };

    struct StepInfoResult
    {
        bool any = false;
        double step = 1;  // already in the type's units
        double base = 0;
    };

    struct Validity
    {
        bool valueMissing = false;
        bool typeMismatch = false;
        bool patternMismatch = false;
        bool tooLong = false;
        bool tooShort = false;
        bool rangeUnderflow = false;
        bool rangeOverflow = false;
        bool stepMismatch = false;
        bool badInput = false;
        bool customError = false;

        bool Valid() const noexcept
        {
            return !(valueMissing || typeMismatch || patternMismatch || tooLong || tooShort || rangeUnderflow ||
                     rangeOverflow || stepMismatch || badInput || customError);
        }
    };

    bool HasRangeAndStep(const dom::Element* element) noexcept;
    bool IsDateTimeType(const dom::Element* element) noexcept;
    RangeLimitsResult RangeLimits(const dom::Element* element);
    StepInfoResult StepInfo(const dom::Element* element) noexcept;
    // n whole steps up (positive) or down; false when the value must not change (a step of "any"
    // without allowAny, limits that exclude each other, or a step against its direction).
    bool StepValue(const dom::Element* element, int32_t n, bool allowAny, core::String& newValue);

    bool WillValidate(const dom::Element* element) noexcept;
    Validity ComputeValidity(const dom::Element* element, dom::PatternMatcher* matcher = nullptr);
    core::Array<dom::Element*> InvalidControls(const dom::Element* element, dom::PatternMatcher* matcher = nullptr);
    core::String ValidationMessage(const dom::Element* element, dom::PatternMatcher* matcher = nullptr);
    bool IsValidEmailAddress(core::StringView address) noexcept;
    core::Array<core::StringView> EmailList(const dom::Element* element, core::StringView value);
    bool SelectValueMissing(const dom::Element* select);
    // The one reading of "maxlength" and "minlength": both typing limits and validation use it.
    bool NonNegativeIntegerAttribute(const dom::Element* element, core::StringView name, int32_t& value) noexcept;
    core::String EmailMismatchMessage(core::StringView address);
    core::String StepMismatchMessage(const dom::Element* element, double value);
}
