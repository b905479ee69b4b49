/*
 * Moves number and range inputs by steps: computes the new value, stores it as text and then
 * reports it through FireInputAndChange. A number whose text would not change ends without events,
 * while a range is written and reported even when it already sits at one end. In both, the value
 * is stored before the events go out, so that handlers read the new one.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Validation.h"

#include <cmath>

namespace browser
{
    namespace
    {
        // The step of a range moved by keys: the "step" number when above 0, a hundredth of the
        // span for "any", else 1.
        double RangeKeyStep(const dom::Element* range, double span)
        {
            core::StringView text = forms::AttributeValue(range, "step");
            if (!forms::HasAttribute(range, "step"))
                return 1;
            auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && blank(*begin))
                ++begin;
            while (end != begin && blank(end[-1]))
                --end;
            const core::StringView trimmed = core::StringView::FromPointerAndLength(begin, static_cast<uint64_t>(end - begin));
            double step = 0;
            if (ParseHtmlFloat(trimmed, step) && step > 0)
                return step;
            // Setting bit 0x20 lower-cases ASCII letters, so that "ANY" and "Any" match too.
            const bool any = trimmed.Length() == 3 && (trimmed[0] | 0x20) == 'a' && (trimmed[1] | 0x20) == 'n' &&
                             (trimmed[2] | 0x20) == 'y';
            return any ? span / 100 : 1;
        }
    }

    void InputController::StepNumber(Page* frame, dom::Element* input, int32_t direction)
    {
        core::String stepped;
        if (!forms::StepValue(input, direction, true, stepped))
            return;
        if (stepped.View().Equals(forms::SanitisedValue(input).View()))
            return;
        forms::SetValue(input, stepped.View());
        RevealCaret(frame, input);
        FireInputAndChange(frame, input, true);
    }

    void InputController::StepRange(Page* frame, dom::Element* range, double amount, bool pageStep)
    {
        const forms::RangeState state = forms::ComputeRangeState(range, forms::SanitisedValue(range).View());
        const double span = state.max - state.min;
        const double step = RangeKeyStep(range, span);
        double change = step * amount;
        if (pageStep)
        {
            // With "any" and an empty span the step is 0; the other branch then avoids dividing by
            // it.
            if (step > 0)
            {
                // Whole steps, at least one: with a span of 100, a step of 3 and an amount of 0.1
                // this is floor(10 / 3) = 3 steps, a change of 9; a step of 30 gives floor(0.33) =
                // 0, raised to one step of 30.
                const double steps = std::fmax(1.0, std::floor(std::fabs(amount) * span / step));
                change = (amount < 0 ? -1.0 : 1.0) * steps * step;
            }
            else
                change = span * amount;
        }
        const double moved = std::fmin(std::fmax(state.value + change, state.min), state.max);
        forms::SetValue(range, forms::SerializeNumber(moved).View());
        // The clamped number is read back through ComputeRangeState and stored again, so that the
        // input ends with the value that function settles on.
        const forms::RangeState snapped = forms::ComputeRangeState(range, forms::SanitisedValue(range).View());
        forms::SetValue(range, forms::SerializeNumber(snapped.value).View());
        frame->LayOutDocument();
        FireInputAndChange(frame, range, true);
    }
}
