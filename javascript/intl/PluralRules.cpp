/*
 * Chooses the English plural category of a number and exposes that choice to script. The
 * constructor turns its arguments into two pieces of state on the object, the ordinal flag and the
 * digit options, and the prototype methods read both. select and selectRange convert their
 * arguments and leave the decision to ResolvePlural, which works on the rounded number rather than
 * the raw one. resolvedOptions reports the same state, together with the categories that
 * ResolvePlural can return for it.
 */
#include "javascript/intl/PluralRules.h"

#include "javascript/intl/DecimalDigits.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        const char* const PluralRulesMatchers[] = {"lookup", "best fit"};
        const char* const PluralRulesTypes[] = {"cardinal", "ordinal"};

        void PluralRulesConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // A null newTarget means a plain call. It is refused before any argument is read, so
            // no script getter has run by then.
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.PluralRules requires 'new'"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::PluralRulesPrototype));
            // The CellRef holds the new object while the option reads below may run script; rules
            // is a plain pointer that relies on it.
            CellRef object(runtime->GetHeap().NewCell<PluralRulesObject>(runtime, prototype.As<Object>()));
            PluralRulesObject* rules = object.As<PluralRulesObject>();
            // Locales are read first, then the options one by one. Script getters can observe this
            // order, so moving a read changes visible behaviour and which error is raised first.
            core::Array<core::String> requested = CanonicalizeLocaleList(runtime, *context->Argument(0));
            const Value options = CoerceOptionsToObject(runtime, *context->Argument(1));
            core::String text;
            // The matcher is read so that its getter runs and a bad value is rejected. The result
            // is dropped: the next read overwrites text.
            GetStringOption(runtime, options, "localeMatcher", PluralRulesMatchers, 2, core::StringView("best fit"), text);
            GetStringOption(runtime, options, "type", PluralRulesTypes, 2, core::StringView("cardinal"), text);
            rules->ordinal = text.View().Equals(core::StringView("ordinal"));
            // The default fraction digits are 0 to 3. With them 1.0004 rounds to 1 and selects
            // "one", while 1.001 keeps its fraction and selects "other".
            rules->digits = SetNumberFormatDigitOptions(runtime, options, 0, 3);
            rules->SetLocale(ResolveLocale(requested));
            *out = Value(static_cast<CellRef&&>(object));
        }

        void PluralRulesSelect(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The cast relies on RequireIntlObject, which raises the TypeError for a receiver of
            // another kind before the pointer is used.
            PluralRulesObject* rules = static_cast<PluralRulesObject*>(
                RequireIntlObject(context, IntlKind::PluralRules, "Intl.PluralRules.prototype.select"));
            // Undefined converts to NaN, which is no error here: ResolvePlural answers "other".
            const double n = ToNumber(runtime, *context->Argument(0));
            *out = IntlString(runtime, core::StringView(ResolvePlural(n, rules->digits, rules->ordinal)));
        }

        void PluralRulesSelectRange(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PluralRulesObject* rules = static_cast<PluralRulesObject*>(
                RequireIntlObject(context, IntlKind::PluralRules, "Intl.PluralRules.prototype.selectRange"));
            // Undefined has to be caught before conversion. ToNumber would turn it into NaN, and
            // the caller would then get the RangeError below instead of this TypeError.
            if (context->Argument(0)->IsUndefined() || context->Argument(1)->IsUndefined())
                runtime->ThrowTypeError(core::StringView("start or end is undefined"));
            // Both ends are converted before either is tested, so the conversion of the second
            // still runs, and may throw, when the first is NaN. The first end serves the checks
            // alone; an infinite end passes them.
            const double x = ToNumber(runtime, *context->Argument(0));
            const double y = ToNumber(runtime, *context->Argument(1));
            if (std::isnan(x) || std::isnan(y))
                runtime->ThrowRangeError(core::StringView("start or end is NaN"));
            // English ranges take the category of their end.
            *out = IntlString(runtime, core::StringView(ResolvePlural(y, rules->digits, rules->ordinal)));
        }

        void PluralRulesResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PluralRulesObject* rules = static_cast<PluralRulesObject*>(
                RequireIntlObject(context, IntlKind::PluralRules, "Intl.PluralRules.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineIntlResultProperty(o, "locale", IntlString(runtime, rules->Locale().View()));
            DefineIntlResultProperty(o, "type", IntlString(runtime, core::StringView(rules->ordinal ? "ordinal" : "cardinal")));
            const DigitOptions& d = rules->digits;
            DefineIntlResultProperty(o, "minimumIntegerDigits", Value::Number(d.minimumIntegerDigits));
            // Just one pair of limits is reported, the one that governs rounding, so a script sees
            // either significant digits or fraction digits.
            if (d.useSignificantDigits)
            {
                DefineIntlResultProperty(o, "minimumSignificantDigits", Value::Number(d.minimumSignificantDigits));
                DefineIntlResultProperty(o, "maximumSignificantDigits", Value::Number(d.maximumSignificantDigits));
            }
            else
            {
                DefineIntlResultProperty(o, "minimumFractionDigits", Value::Number(d.minimumFractionDigits));
                DefineIntlResultProperty(o, "maximumFractionDigits", Value::Number(d.maximumFractionDigits));
            }
            // This list has to stay in step with the return values of ResolvePlural: four
            // categories for ordinals, two for cardinals. The names are added in alphabetical
            // order, with "other" last in both cases.
            core::Array<core::String> categories;
            if (rules->ordinal)
            {
                categories.PushBack(core::String("few"));
                categories.PushBack(core::String("one"));
                categories.PushBack(core::String("two"));
            }
            else
                categories.PushBack(core::String("one"));
            categories.PushBack(core::String("other"));
            DefineIntlResultProperty(o, "pluralCategories", IntlStringArray(runtime, categories));
            // The rounding properties from here on are constants, not read from the object, so
            // they come out the same whatever options were given.
            DefineIntlResultProperty(o, "roundingIncrement", Value::Number(1));
            DefineIntlResultProperty(o, "roundingMode", IntlString(runtime, core::StringView("halfExpand")));
            DefineIntlResultProperty(o, "roundingPriority", IntlString(runtime, core::StringView("auto")));
            DefineIntlResultProperty(o, "trailingZeroDisplay", IntlString(runtime, core::StringView("auto")));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    // The kind passed to the base matches the one the prototype methods ask RequireIntlObject for.
    PluralRulesObject::PluralRulesObject(Runtime* runtime, Object* prototype)
        : IntlObject(runtime, prototype, IntlKind::PluralRules)
    {
    }

    PluralRulesObject::~PluralRulesObject() = default;

    // Drops the sign, rounds under the digit options and decides on the integer that results. So
    // -1 is "one" as a cardinal, and 0 is "other". The returned text is a literal that the caller
    // must not free.
    const char* ResolvePlural(double n, const DigitOptions& digits, bool ordinal)
    {
        // NaN and the infinities have no integer part to round, and fmod of an infinity is NaN, so
        // they are answered up front.
        if (std::isnan(n) || std::isinf(n))
            return "other";
        double i = 0;
        // i is meaningful for the tests below when whole is true; each use of it is guarded by
        // that flag.
        const bool whole = RoundedIntegerPart(std::fabs(n), digits, i);
        if (!ordinal)
            return whole && i == 1 ? "one" : "other";
        if (!whole)
            return "other";
        // Staying in double with fmod avoids a conversion to an integer type, which a large value
        // could overflow.
        const double last = std::fmod(i, 10);
        const double lastTwo = std::fmod(i, 100);
        // The last digit picks the suffix unless the last two digits are 11, 12 or 13. For 21,
        // last is 1 and lastTwo is 21, giving "one" (21st); for 111, lastTwo is 11, so all three
        // tests fail and the result is "other" (111th).
        if (last == 1 && lastTwo != 11)
            return "one";
        if (last == 2 && lastTwo != 12)
            return "two";
        if (last == 3 && lastTwo != 13)
            return "few";
        return "other";
    }

    void InstallIntlPluralRules(Runtime* runtime, Object* intl)
    {
        // The constructor is installed first because the prototype is fetched from its intrinsic
        // slot right after. The numbers passed with the methods are their script-visible lengths.
        InstallIntlConstructor(runtime, intl, "PluralRules", PluralRulesConstructor, 0, IntlSlot::PluralRulesPrototype,
                               "Intl.PluralRules");
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::PluralRulesPrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("select"), PluralRulesSelect, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("selectRange"), PluralRulesSelectRange, 2, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"),
                                            PluralRulesResolvedOptions, 0, nullptr);
    }
}
