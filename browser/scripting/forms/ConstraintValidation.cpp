// The constraint validation members of the form controls (willValidate, validity, the validation
// message, checkValidity, reportValidity, setCustomValidity), stepping and the numeric and date
// views of an input's value, and the submission attributes of forms, inputs and buttons. The
// rules are the form code's (browser/forms/Validation.h, FormNumbers.h); these members check the
// receiver, convert in a fixed order, call it and store the results back.

#include "browser/scripting/forms/FormControlBindings.h"

#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Validation.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/html/HTMLElementBindings.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace validation_impl
    {
        namespace
        {
            // Shared by the accessors defined here: they show up in for-in loops and script may
            // redefine or delete them. There is no writable bit because an accessor property has
            // none; leaving out the setter is what makes one read-only.
            constexpr uint8_t ValidationAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The ids in this group are the keys by which the bindings below look up the prototype
            // to extend or to instantiate, so each has to match the interface table's number for
            // that interface.
            constexpr uint32_t ValidityStateInterfaceId = 165;
            constexpr uint32_t FormInterfaceId = 21;
            constexpr uint32_t InputInterfaceId = 41;
            constexpr uint32_t ButtonInterfaceId = 42;
            // Prototypes that receive the full set of validation members. 41 and 42 are the input
            // and button ids again, so those two prototypes are extended here and once more by the
            // later blocks. The form id is left out because a form gets only checkValidity and
            // reportValidity.
            const uint32_t ValidatedInterfaceIds[] = {41, 42, 43, 45, 103, 120, 27};

            // Only the address of this byte matters: it marks objects of the class below, and the
            // flag getters compare against it before they cast the receiver. The value is never
            // read.
            const uint8_t ValidityStateClassTag = 0;

            // One per element wrapper; it keeps no flags and asks the form code at every read.
            class ValidityStateObject final : public HoldsOwner<javascript::Object>
            {
            public:
                // The element's wrapper is passed to the base as the owner; the flag getters go
                // back through that owner to the element each time they run.
                ValidityStateObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                    const javascript::Value& element)
                    : HoldsOwner(runtime, prototype, element)
                {
                    // Without the tag, ValidityFlagGetter would not recognise the object as its
                    // receiver. The cast only drops const to fit the parameter.
                    SetExtension(const_cast<uint8_t*>(&ValidityStateClassTag));
                }

                core::StringView ClassName() override { return "ValidityState"; }
            };

            // A pattern attribute holds a script regular expression, so the form code has to be
            // handed the script engine's matcher whenever it computes validity, the message or the
            // list of invalid controls.
            dom::PatternMatcher* PatternMatcherOf(javascript::Runtime* runtime)
            {
                return EngineOfRuntime(runtime).GetPatternMatcher();
            }

            void WillValidateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(forms::WillValidate(UnwrapHTMLElement(*context)));
            }

            // Gives the same object on every read, so that input.validity === input.validity
            // holds: the first read creates it and stores it in a slot of the element's wrapper,
            // later reads return the stored one.
            void ValidityGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called for its receiver check alone and the result is dropped. The unchecked
                // cast of thisValue on the next line relies on it, so it has to stay first.
                UnwrapHTMLElement(*context);
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Validity);
                // An empty slot does not hold an object, which is how the first read is told apart
                // from later ones.
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                // The prototype comes from the current window's interfaces, and only at creation;
                // a cached object keeps the one it was made with.
                javascript::Object* prototype = CurrentInterfacePrototype(context->runtime, ValidityStateInterfaceId);
                const javascript::Value state = javascript::Value::FromCell(
                    context->runtime->GetHeap().NewCell<ValidityStateObject>(context->runtime, prototype,
                                                                             *context->thisValue));
                wrapper->SetCachedSlot(CachedSlotKind::Validity, state);
                *out = state;
            }

            // The flag getters carry their flag's place (0 to 9, 10 for valid) as their data word.
            void ValidityFlagGetter(javascript::Value* out, javascript::CallContext* context)
            {
                ValidityStateObject* state = ReceiverWithTag<ValidityStateObject>(*context, &ValidityStateClassTag);
                const uintptr_t flag = reinterpret_cast<uintptr_t>(context->data);
                dom::Element* element = OwnerElement(state->owner);
                // With no element behind the owner there is nothing to compute: every problem flag
                // reads false and only place 10, valid, reads true.
                if (element == nullptr)
                {
                    *out = javascript::Value::Boolean(flag == 10);
                    return;
                }
                // The whole validity is worked out again for each flag read, so a ValidityState
                // that script has kept follows later changes to the value or the attributes.
                const forms::Validity validity = forms::ComputeValidity(element, PatternMatcherOf(context->runtime));
                // The order is a contract with the name table in
                // DefineConstraintValidationBindings, which passes a name's index as the data
                // word: place 3 is tooLong in both. A flag added or moved in one list has to be
                // added or moved in the other, and the bound of 10 here and in the branch above
                // adjusted.
                const bool flags[] = {validity.valueMissing, validity.typeMismatch,   validity.patternMismatch,
                                      validity.tooLong,      validity.tooShort,       validity.rangeUnderflow,
                                      validity.rangeOverflow, validity.stepMismatch, validity.badInput,
                                      validity.customError,  validity.Valid()};
                *out = javascript::Value::Boolean(flag <= 10 && flags[flag]);
            }

            void ValidationMessageGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String message =
                    forms::ValidationMessage(UnwrapHTMLElement(*context), PatternMatcherOf(context->runtime));
                *out = StringValue(context->runtime, message.View());
            }

            // Finds the page by way of the window of the document the node is connected to. The
            // result is null when that document has no window or the window has no page, so
            // callers need a path for that case.
            Page* PageHolding(ScriptEngine& engine, dom::Node* node)
            {
                ScriptWindow* window = engine.WindowOfDocument(dom::ConnectedDocument(node));
                return window != nullptr ? window->page : nullptr;
            }

            // Serves both the controls and the form prototype; the element passed on decides what
            // is checked. With a page the page does the check, and without one the form code is
            // asked directly, where an empty list of invalid controls means true.
            void CheckValidityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                if (Page* page = PageHolding(engine, element))
                    *out = javascript::Value::Boolean(page->CheckFormValidity(element, nullptr));
                else
                    *out = javascript::Value::Boolean(
                        forms::InvalidControls(element, PatternMatcherOf(context->runtime)).IsEmpty());
            }

            // Differs from checkValidity only when there is a page: the page reports the problems,
            // and the window is marked dirty because of it. Without a page there is nowhere to
            // report, so the answer is the plain check.
            void ReportValidityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                if (Page* page = PageHolding(engine, element))
                {
                    *out = javascript::Value::Boolean(page->ReportFormValidity(element));
                    engine.MarkWindowDirty(element);
                }
                else
                    *out = javascript::Value::Boolean(
                        forms::InvalidControls(element, PatternMatcherOf(context->runtime)).IsEmpty());
            }

            void SetCustomValidityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                // The receiver is checked first, then the argument count, and only then is the
                // argument converted. A call without arguments therefore fails before arguments[0]
                // is touched.
                CheckArgumentCount(*context, 1, "setCustomValidity", "HTMLElement");
                // The conversion can run script and throw, so it is completed before the element
                // is changed; a throwing toString leaves the earlier message in place.
                const core::String text = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                // Line breaks are normalised as the message is stored, so later readers of
                // customValidityMessage get them in one form already.
                element->EnsureRareData().customValidityMessage = forms::NormaliseNewlines(text.View());
                EngineOfRuntime(context->runtime).MarkWindowDirty(element);
                *out = javascript::Value();
            }

            bool IsSubmissionWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            // Prepares an attribute value for comparison with lower-case keywords: " Text/Plain "
            // becomes "text/plain". A value of nothing but whitespace comes out empty, matches no
            // keyword and so falls to the caller's default.
            core::String TrimmedLowered(core::StringView value)
            {
                const char* begin = value.Begin();
                const char* end = value.End();
                while (begin != end && IsSubmissionWhitespace(*begin))
                    ++begin;
                // The first loop may already have moved begin up to end; testing that before
                // looking at end[-1] keeps the read inside the value.
                while (end != begin && IsSubmissionWhitespace(end[-1]))
                    --end;
                return dom::AsciiLowercased(core::StringView(begin, end));
            }

            // Maps whatever the attribute holds to one of three keywords, with URL encoding for
            // anything unknown or empty. The match is on the whole value, so "multipart/form-data;
            // x" gets the default as well. The results are string literals, so they outlive the
            // local copy.
            const char* NormalizeEnctype(core::StringView value)
            {
                const core::String lowered = TrimmedLowered(value);
                if (lowered.View() == core::StringView("multipart/form-data"))
                    return "multipart/form-data";
                if (lowered.View() == core::StringView("text/plain"))
                    return "text/plain";
                return "application/x-www-form-urlencoded";
            }

            // The same scheme as NormalizeEnctype with "get" as the default: "POST" gives "post",
            // while "put" gives "get".
            const char* NormalizeFormMethod(core::StringView value)
            {
                const core::String lowered = TrimmedLowered(value);
                if (lowered.View() == core::StringView("post"))
                    return "post";
                if (lowered.View() == core::StringView("dialog"))
                    return "dialog";
                return "get";
            }

            void EnctypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // A view with a null Begin() means that the attribute is missing, which is
                // different from an empty value. For a form the two end alike: both are normalised
                // from the empty string to the URL-encoded default.
                const core::StringView value = forms::AttributeValue(UnwrapHTMLElement(*context), "enctype");
                *out = StringValue(context->runtime, NormalizeEnctype(value.Begin() != nullptr ? value : ""));
            }

            // On a button or input a missing attribute has to stay visible as "", since it means
            // no override of the form's own setting. A present but empty or unknown formenctype is
            // normalised to the default instead.
            void FormEnctypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::StringView value = forms::AttributeValue(UnwrapHTMLElement(*context), "formenctype");
                *out = StringValue(context->runtime, value.Begin() != nullptr ? NormalizeEnctype(value) : "");
            }

            // As with formEnctype, a missing attribute reads "" while formmethod="" reads "get".
            void FormMethodGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::StringView value = forms::AttributeValue(UnwrapHTMLElement(*context), "formmethod");
                *out = StringValue(context->runtime, value.Begin() != nullptr ? NormalizeFormMethod(value) : "");
            }

            void FormActionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapHTMLElement(*context);
                Page* page = PageHolding(EngineOfRuntime(context->runtime), element);
                // An element that no page holds falls back to the page of the current window,
                // whose URL then answers for a missing formaction.
                if (page == nullptr)
                    page = CurrentWindowOrThrow(*context).page;
                if (page == nullptr)
                    context->runtime->ThrowTypeError("The document of the window is gone");
                const core::StringView value = forms::AttributeValue(element, "formaction");
                // A missing and an empty attribute both read as the document's URL; only a
                // non-empty value goes through the URL attribute lookup.
                const core::String text = value.Begin() != nullptr && !value.IsEmpty()
                                              ? GetURLAttribute(*context, element, "formaction")
                                              : page->DocumentURL();
                *out = StringValue(context->runtime, text.View());
            }

            // The submission attribute setters: converted first, then the receiver check.
            void SubmissionAttributeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // With both a wrong receiver and a throwing toString, script sees the exception
                // from toString.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElement(*context);
                // The data word is the content attribute's name, which can differ from the
                // property's: the setter of "encoding" carries "enctype" and writes that
                // attribute.
                SetAttributeForScript(EngineOfRuntime(context->runtime), element,
                                      static_cast<const char*>(context->data), text.View());
                *out = javascript::Value();
            }

            bool IsSteppable(const dom::Element* input) noexcept
            {
                const core::StringView type = input->InputType();
                for (const char* steppable : {"number", "range", "date", "month", "week", "time", "datetime-local"})
                    if (type == core::StringView(steppable))
                        return true;
                return false;
            }

            // Shared by stepUp and stepDown, which differ in the sign of direction and in the name
            // quoted in the message. The checks run in a fixed order that script can observe:
            // receiver, input type, conversion of the argument, step "any", and last the zero
            // count.
            void Step(javascript::CallContext* context, int32_t direction, const char* method)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                if (!IsSteppable(input))
                    ThrowDOMException(context->runtime, "InvalidStateError", "This form element is not steppable.");
                const javascript::Value& argument = *context->Argument(0);
                // An omitted argument means one step, but null converts to 0 and does nothing.
                // ToInt32 also turns NaN into 0 and wraps large numbers, so 4294967297 counts as
                // 1.
                const int32_t n =
                    argument.IsUndefined() ? 1 : javascript::ToInt32(javascript::ToNumber(context->runtime, argument));
                // Tested before the zero count, so stepUp(0) still throws on an input whose step
                // is "any".
                if (forms::StepInfo(input).any)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      core::FormatToString("Failed to execute '{0}' on 'HTMLInputElement': This form "
                                                           "element does not have an allowed value step.",
                                                           core::StringView(method))
                                          .View());
                if (n == 0)
                    return;
                // A 64-bit product: -2147483648 times -1 does not fit 32 bits; the form code
                // saturates further steps at its limits anyway.
                const int64_t steps = static_cast<int64_t>(n) * direction;
                // Only the upper end needs a limit. The product runs from -2147483648, which fits,
                // to 2147483648, reached by stepDown(-2147483648) and cut to 2147483647.
                const int32_t clamped = steps > 2147483647 ? 2147483647 : static_cast<int32_t>(steps);
                core::String value;
                // When the form code reports no new value, the input keeps its current one and the
                // window is not marked dirty.
                if (forms::StepValue(input, clamped, false, value))
                {
                    forms::SetValue(input, value.View());
                    EngineOfRuntime(context->runtime).MarkWindowDirty(input);
                }
            }

            void StepUpMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Step(context, 1, "stepUp");
                *out = javascript::Value();
            }

            void StepDownMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Step(context, -1, "stepDown");
                *out = javascript::Value();
            }

            void ValueAsNumberGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                double number = NAN;
                // The type is tested first, so the value of a text input is never parsed as a
                // number. NaN is assigned again on failure so that the result does not depend on
                // what a failed parse left in number.
                if (!IsSteppable(input) || !forms::ValueToNumber(input, forms::SanitisedValue(input).View(), number))
                    number = NAN;
                *out = javascript::Value::Number(number);
            }

            void ValueAsNumberSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                // Converting comes before the test of the input's type, so an exception from
                // valueOf wins over InvalidStateError. Everything that can be refused is refused
                // before SetValue, and a failed assignment leaves the value alone.
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                if (!std::isfinite(number))
                    context->runtime->ThrowTypeError(
                        "Failed to set the 'valueAsNumber' property on 'HTMLInputElement': The value provided is "
                        "infinite.");
                if (!IsSteppable(input))
                    ThrowDOMException(context->runtime, "InvalidStateError", "This form element is not steppable.");
                const core::String text = forms::NumberToValue(input, number);
                forms::SetValue(input, text.View());
                EngineOfRuntime(context->runtime).MarkWindowDirty(input);
                *out = javascript::Value();
            }

            // Narrower than IsSteppable: number, range and datetime-local are missing here, so a
            // datetime-local input has a valueAsNumber but its valueAsDate is null.
            bool TakesDates(const dom::Element* input) noexcept
            {
                const core::StringView type = input->InputType();
                return type == core::StringView("date") || type == core::StringView("month") ||
                       type == core::StringView("week") || type == core::StringView("time");
            }

            void ValueAsDateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                double number = 0;
                // An unsuitable type and a value that does not parse, the empty one included, both
                // read as null rather than as an invalid Date.
                if (!TakesDates(input) || !forms::ValueToNumber(input, forms::SanitisedValue(input).View(), number))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                // For the other date types the number is already in milliseconds and becomes the
                // time value as it stands. A month counts in months and has to be turned into days
                // first.
                if (input->InputType() == core::StringView("month"))
                {
                    // Months since January 1970 to the first day of that month.
                    const double years = std::floor(number / 12);
                    const int64_t month = static_cast<int64_t>(number - 12 * years) + 1;
                    number = static_cast<double>(forms::DaysFromCivil(1970 + static_cast<int64_t>(years),
                                                                      static_cast<int>(month), 1)) *
                             86400000.0;
                }
                javascript::Runtime* runtime = context->runtime;
                // The new Date takes its prototype from the realm that is current during the call.
                // Each read makes a fresh object, so changing it does not change the input.
                auto* date = runtime->GetHeap().NewCell<javascript::DateObject>(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::DatePrototype));
                javascript::CellRef held(date);
                date->SetTimeValue(number);
                *out = javascript::Value::FromCell(date);
            }

            void ValueAsDateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* input = UnwrapHTMLElementNamed(*context, "input");
                const javascript::Value& value = *context->Argument(0);
                // IsObject has to come first, since the cast to Object is valid only for an object
                // cell. Kind looks at the object itself, so something that merely inherits from
                // Date.prototype does not pass.
                const bool isDate = value.IsObject() &&
                                    static_cast<javascript::Object*>(value.AsCell())->Kind() == javascript::ObjectKind::Date;
                // The argument is judged before the input's type: a string assigned to a text
                // input raises the TypeError, not the InvalidStateError.
                if (!value.IsNull() && !isDate)
                    context->runtime->ThrowTypeError("Failed to set the 'valueAsDate' property on 'HTMLInputElement': "
                                                     "The provided value is not a Date.");
                if (!TakesDates(input))
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "This input element does not support Date values.");
                // Null is given NaN here and so shares the path of an invalid Date: text stays
                // empty below and the assignment clears the input.
                const double time =
                    isDate ? static_cast<javascript::DateObject*>(value.AsCell())->TimeValue() : NAN;
                core::String text;
                if (std::isfinite(time))
                {
                    if (input->InputType() == core::StringView("month"))
                    {
                        int64_t year = 0;
                        int month = 0;
                        int day = 0;
                        // Rounding down puts times before 1970 on the right day. One millisecond
                        // before the epoch gives day -1, which is 31 December 1969; cutting toward
                        // zero would give 1 January 1970.
                        forms::CivilFromDays(static_cast<int64_t>(std::floor(time / 86400000.0)), year, month, day);
                        // 23641 is 1970 * 12 + 1, so January 1970 becomes 0, the same count the
                        // getter reads. March 2024 gives 24288 + 3 - 23641 = 650, and December
                        // 1969 gives -1.
                        text = forms::SerializeMonth(static_cast<double>(year * 12 + month - 23641));
                    }
                    else
                        text = forms::NumberToValue(input, time);
                }
                forms::SetValue(input, text.View());
                EngineOfRuntime(context->runtime).MarkWindowDirty(input);
                *out = javascript::Value();
            }

            // A null setter makes the property read-only. The data word is given to the getter and
            // the setter alike; for the submission attributes only the setter reads it, as the
            // getters name their attribute themselves.
            void ValidationAccessor(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                                    javascript::NativeCallback getter, javascript::NativeCallback setter,
                                    void* data = nullptr)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, setter, ValidationAccessorAttributes, data);
            }
        }
    }

    void DefineConstraintValidationBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace validation_impl;
        // A window may have no prototype for an interface. Here and in the blocks below such an
        // interface is passed over and the rest are still defined.
        if (javascript::Object* state = InterfacePrototype(window, ValidityStateInterfaceId))
        {
            // The index in this table becomes the getter's data word, so the order has to stay
            // that of the flags array in ValidityFlagGetter.
            const char* const flags[] = {"valueMissing",  "typeMismatch",  "patternMismatch", "tooLong",
                                         "tooShort",      "rangeUnderflow", "rangeOverflow",  "stepMismatch",
                                         "badInput",      "customError",   "valid"};
            for (uintptr_t i = 0; i < sizeof(flags) / sizeof(flags[0]); ++i)
                ValidationAccessor(runtime, state, flags[i], &ValidityFlagGetter, nullptr, reinterpret_cast<void*>(i));
        }
        for (const uint32_t id : ValidatedInterfaceIds)
        {
            javascript::Object* prototype = InterfacePrototype(window, id);
            if (prototype == nullptr)
                continue;
            ValidationAccessor(runtime, prototype, "willValidate", &WillValidateGetter, nullptr);
            ValidationAccessor(runtime, prototype, "validity", &ValidityGetter, nullptr);
            ValidationAccessor(runtime, prototype, "validationMessage", &ValidationMessageGetter, nullptr);
            DefineMethod(runtime, prototype, "checkValidity", &CheckValidityMethod, 0);
            DefineMethod(runtime, prototype, "reportValidity", &ReportValidityMethod, 0);
            // The declared length of 1 agrees with the count the method itself enforces.
            DefineMethod(runtime, prototype, "setCustomValidity", &SetCustomValidityMethod, 1);
        }
        // The wrapper puts the attribute change inside a custom element reaction scope, since
        // setting an attribute can queue attributeChangedCallback. The numeric and date setters
        // further down change the value and not an attribute, and are registered without it.
        constexpr javascript::NativeCallback submissionSetter = &WithCEReactions<&SubmissionAttributeSetter>;
        if (javascript::Object* form = InterfacePrototype(window, FormInterfaceId))
        {
            DefineMethod(runtime, form, "checkValidity", &CheckValidityMethod, 0);
            DefineMethod(runtime, form, "reportValidity", &ReportValidityMethod, 0);
            ValidationAccessor(runtime, form, "enctype", &EnctypeGetter, submissionSetter, const_cast<char*>("enctype"));
            // A second name for the same attribute: "encoding" shares getter, setter and data word
            // with "enctype", so writing one is visible through the other.
            ValidationAccessor(runtime, form, "encoding", &EnctypeGetter, submissionSetter, const_cast<char*>("enctype"));
        }
        for (const uint32_t id : {InputInterfaceId, ButtonInterfaceId})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
            {
                // The name is passed as a string literal, which lives as long as the program, so
                // the accessor can keep the bare pointer. The cast is there only because the data
                // word is a non-const void pointer, and the setter reads it back as const.
                ValidationAccessor(runtime, prototype, "formAction", &FormActionGetter, submissionSetter,
                                   const_cast<char*>("formaction"));
                ValidationAccessor(runtime, prototype, "formEnctype", &FormEnctypeGetter, submissionSetter,
                                   const_cast<char*>("formenctype"));
                ValidationAccessor(runtime, prototype, "formMethod", &FormMethodGetter, submissionSetter,
                                   const_cast<char*>("formmethod"));
            }
        if (javascript::Object* input = InterfacePrototype(window, InputInterfaceId))
        {
            // The length is 0 because the step count is optional; Step supplies 1 when it is
            // omitted.
            DefineMethod(runtime, input, "stepUp", &StepUpMethod, 0);
            DefineMethod(runtime, input, "stepDown", &StepDownMethod, 0);
            ValidationAccessor(runtime, input, "valueAsNumber", &ValueAsNumberGetter, &ValueAsNumberSetter);
            ValidationAccessor(runtime, input, "valueAsDate", &ValueAsDateGetter, &ValueAsDateSetter);
        }
    }
}
