/*
 * Backs Intl.Collator: its constructor, the compare getter, resolvedOptions and their
 * installation. InitializeCollator reads the caller's option object once into the collator's
 * CollatorOptions, and later comparisons hand those stored options to CompareStrings without
 * reading script objects again. The compare getter makes one closure per collator and keeps it in
 * boundCompare, while the closure captures the collator, so the two cells refer to each other.
 * Trace reports that link to the heap and Clear drops it.
 */
#include "javascript/intl/Collator.h"

#include "core/Format.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // The allowed values of each option. InitializeCollator passes the lengths 2, 2, 3 and 4
        // as literals, so a table that changes size needs its count changed there too.
        const char* const CollatorUsages[] = {"sort", "search"};
        const char* const CollatorMatchers[] = {"lookup", "best fit"};
        const char* const CollatorCaseFirsts[] = {"upper", "lower", "false"};
        const char* const CollatorSensitivities[] = {"base", "accent", "case", "variant"};

        void CollatorConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::CollatorPrototype));
            CellRef object(runtime->GetHeap().NewCell<CollatorObject>(runtime, prototype.As<Object>()));
            // Fills the object in place and can throw part way through; the object is handed to
            // script only after this returns.
            InitializeCollator(runtime, object.As<CollatorObject>(), *context->Argument(0), *context->Argument(1));
            *out = Value(static_cast<CellRef&&>(object));
        }

        void CollatorCompareFunction(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // Slot 0 was filled by CollatorCompareGetter with the collator itself, which is what
            // makes the unchecked cast below valid. The receiver plays no part, so the function
            // can be passed straight to Array.prototype.sort.
            const Value& captured = *static_cast<ClosureFunction*>(context->callee)->Captured(0);
            // Either conversion may run script, so x is finished before y starts.
            StringRef x = ToString(runtime, *context->Argument(0));
            StringRef y = ToString(runtime, *context->Argument(1));
            CollatorObject* collator = static_cast<CollatorObject*>(captured.AsCell());
            *out = Value::Number(CompareStrings(*x, *y, collator->options));
        }

        void CollatorCompareGetter(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CollatorObject* collator = static_cast<CollatorObject*>(
                RequireIntlObject(context, IntlKind::Collator, "get Intl.Collator.prototype.compare"));
            // The slot holds no object until the first read. Later reads return the same function,
            // so collator.compare === collator.compare holds.
            if (!collator->boundCompare.IsObject())
            {
                CellRef function = ClosureFunction::New(runtime, nullptr, nullptr, CollatorCompareFunction, 1);
                ClosureFunction* closure = function.As<ClosureFunction>();
                // The function takes x and y, so its length is 2. Configurable is the only
                // attribute set, which leaves the property read-only and not enumerable.
                closure->SetOwnProperty(runtime->WellKnownName(WellKnown::Length),
                                        PropertyDescriptor::Data(Value::Number(2), PropertyAttribute::Configurable));
                *closure->Captured(0) = Value::FromCell(collator);
                // Moves the reference into the collator. From here the collator holds the closure
                // and the closure holds the collator.
                collator->boundCompare = Value(static_cast<CellRef&&>(function));
            }
            *out = collator->boundCompare;
        }

        void CollatorResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CollatorObject* collator = static_cast<CollatorObject*>(
                RequireIntlObject(context, IntlKind::Collator, "Intl.Collator.prototype.resolvedOptions"));
            // Properties are defined in the order in which script will enumerate them.
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            const CollatorOptions& options = collator->options;
            DefineIntlResultProperty(o, "locale", IntlString(runtime, collator->Locale().View()));
            DefineIntlResultProperty(o, "usage", IntlString(runtime, options.usage.View()));
            DefineIntlResultProperty(o, "sensitivity", IntlString(runtime, options.sensitivity.View()));
            DefineIntlResultProperty(o, "ignorePunctuation", Value::Boolean(options.ignorePunctuation));
            // A constant: InitializeCollator checks the syntax of a collation option but does not
            // store it.
            DefineIntlResultProperty(o, "collation", IntlString(runtime, core::StringView("default")));
            DefineIntlResultProperty(o, "numeric", Value::Boolean(options.numeric));
            DefineIntlResultProperty(o, "caseFirst", IntlString(runtime, options.caseFirst.View()));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    CollatorObject::CollatorObject(Runtime* runtime, Object* prototype) : IntlObject(runtime, prototype, IntlKind::Collator)
    {
        // Gives the options valid values from the start, before InitializeCollator replaces them.
        InitCollatorOptions(options);
    }

    CollatorObject::~CollatorObject() = default;

    void CollatorObject::Trace(Visitor& visitor)
    {
        IntlObject::Trace(visitor);
        // The test is needed because the slot holds no cell until the getter has run.
        if (boundCompare.IsObject())
            visitor.VisitCell(boundCompare.AsCell());
    }

    void CollatorObject::Clear() noexcept
    {
        IntlObject::Clear();
        // Breaks the cycle between the collator and its compare function.
        boundCompare.Release();
    }

    // Each read of an option may call a getter in script, so the order of the reads is visible and
    // must be kept. The locale list is handled before the first option.
    void InitializeCollator(Runtime* runtime, CollatorObject* collator, const Value& locales, const Value& optionsValue)
    {
        core::Array<core::String> requested = CanonicalizeLocaleList(runtime, locales);
        const Value options = CoerceOptionsToObject(runtime, optionsValue);
        CollatorOptions& result = collator->options;
        GetStringOption(runtime, options, "usage", CollatorUsages, 2, core::StringView("sort"), result.usage);
        // The matcher is read only so that a bad value throws; the result is dropped.
        core::String ignored;
        GetStringOption(runtime, options, "localeMatcher", CollatorMatchers, 2, core::StringView("best fit"), ignored);
        core::String collation;
        // A null table with count 0 means there is no fixed list of values, so the syntax is
        // tested here instead.
        if (GetStringOption(runtime, options, "collation", nullptr, 0, core::StringView(), collation) &&
            !IsUnicodeTypeSequence(collation.View()))
        {
            core::String message;
            core::Format(message, "Invalid collation : {0}", collation.View());
            runtime->ThrowRangeError(message.View());
        }
        // The reader has three answers: true, false and absent. Comparing with 1 turns both of the
        // others into false.
        result.numeric = GetBooleanOption(runtime, options, "numeric") == 1;
        GetStringOption(runtime, options, "caseFirst", CollatorCaseFirsts, 3, core::StringView("false"), result.caseFirst);
        collator->SetLocale(ResolveLocale(requested));
        GetStringOption(runtime, options, "sensitivity", CollatorSensitivities, 4, core::StringView("variant"),
                        result.sensitivity);
        result.ignorePunctuation = GetBooleanOption(runtime, options, "ignorePunctuation") == 1;
    }

    // Starts from the realm's own prototype and does not look up Intl.Collator, so script that
    // replaces that property does not change the result.
    CellRef NewInitializedCollator(Runtime* runtime, const Value& locales, const Value& options)
    {
        CellRef object(runtime->GetHeap().NewCell<CollatorObject>(
            runtime, runtime->CurrentRealm()->Intrinsic(IntlSlot::CollatorPrototype)));
        InitializeCollator(runtime, object.As<CollatorObject>(), locales, options);
        return object;
    }

    void InstallIntlCollator(Runtime* runtime, Object* intl)
    {
        InstallIntlConstructor(runtime, intl, "Collator", CollatorConstructor, 0, IntlSlot::CollatorPrototype,
                               "Intl.Collator");
        // Read after InstallIntlConstructor, which was given the same slot.
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::CollatorPrototype);
        // The null setter makes compare a read-only accessor.
        runtime->DefineNativeAccessor(prototype, core::StringView("compare"), CollatorCompareGetter, nullptr,
                                      PropertyAttribute::Configurable, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"), CollatorResolvedOptions,
                                            0, nullptr);
    }
}
