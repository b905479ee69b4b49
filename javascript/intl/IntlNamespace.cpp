/*
 * Builds the Intl object of the current realm, puts it on the global object and then lets each
 * constructor family add itself to it. The families go through InstallIntlConstructor, which links
 * constructor and prototype and stores the prototype in the realm slot it is given, from which an
 * installer can fetch it to add methods. The script functions here turn their arguments into
 * string lists and return those as script arrays. SupportedValuesOf collects its lists from fixed
 * texts and the currency and unit tables, then sorts them with StableSortStrings.
 */
#include "javascript/intl/IntlNamespace.h"

#include "core/Format.h"
#include "javascript/intl/DateTimeFormat.h"
#include "javascript/intl/IntlFoundation.h"
#include "javascript/intl/ListFormat.h"
#include "javascript/intl/NumberFormat.h"
#include "javascript/intl/PluralRules.h"
#include "javascript/intl/RelativeTimeFormat.h"
#include "javascript/intl/UnitTable.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Length of the runs sorted by insertion before merging starts; it must be at least 1,
        // since the loops step by it and double it.
        constexpr uint64_t IntlSortRunWidth = 32;

        bool IntlStringLess(const core::String& a, const core::String& b) noexcept
        {
            // UTF-8 byte order is code-point order.
            return core::StringView::Compare(a.View(), b.View()) < 0;
        }

        void IntlGetCanonicalLocales(Value* out, CallContext* context)
        {
            *out = IntlStringArray(context->runtime, CanonicalizeLocaleList(context->runtime, *context->Argument(0)));
        }

        // One body serves each constructor's supportedLocalesOf, because the result depends on the
        // arguments alone and the receiver is never looked at.
        void IntlSupportedLocalesOf(Value* out, CallContext* context)
        {
            *out = SupportedLocales(context->runtime, *context->Argument(0), *context->Argument(1));
        }

        void IntlSupportedValuesOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The key is converted before it is compared, so an object with a toString method
            // works as a key.
            const core::String key = ToString(runtime, *context->Argument(0))->ToUtf8();
            core::Array<core::String> values;
            if (!SupportedValuesOf(key.View(), values))
            {
                core::String message;
                core::Format(message, "Invalid key : {0}", key.View());
                runtime->ThrowRangeError(message.View());
            }
            *out = IntlStringArray(runtime, values);
        }

        void IntlDefineTag(Runtime* runtime, Object* object, const char* tag)
        {
            // Configurable alone keeps the tag read-only and out of enumeration.
            // Object.prototype.toString picks it up, so an Intl.Locale object prints as "[object
            // Intl.Locale]".
            object->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                   PropertyDescriptor::Data(IntlString(runtime, core::StringView(tag)),
                                                            PropertyAttribute::Configurable));
        }
    }

    // Sorts runs of 32 in place, then merges neighbouring runs of doubling width. With 70 entries
    // the runs are 0-31, 32-63 and 64-69; width 32 merges the first two and leaves the third,
    // width 64 merges 0-63 with 64-69, and width 128 ends the loop. Lists of at most 32 entries
    // never reach the merge.
    void StableSortStrings(core::Array<core::String>& strings)
    {
        const uint64_t n = strings.Count();
        for (uint64_t start = 0; start < n; start += IntlSortRunWidth)
        {
            const uint64_t end = start + IntlSortRunWidth < n ? start + IntlSortRunWidth : n;
            for (uint64_t i = start + 1; i < end; ++i)
            {
                // The entry is moved out first, so its slot can take the shifted neighbours; the
                // strict comparison stops at an equal entry and so keeps their order.
                core::String entry = static_cast<core::String&&>(strings[i]);
                uint64_t j = i;
                while (j > start && IntlStringLess(entry, strings[j - 1]))
                {
                    strings[j] = static_cast<core::String&&>(strings[j - 1]);
                    --j;
                }
                strings[j] = static_cast<core::String&&>(entry);
            }
        }
        for (uint64_t width = IntlSortRunWidth; width < n; width *= 2)
        {
            // A last run without a right neighbour fails this test and stays where it is, already
            // sorted, for a wider pass.
            for (uint64_t left = 0; left + width < n; left += 2 * width)
            {
                const uint64_t middle = left + width;
                const uint64_t right = middle + width < n ? middle + width : n;
                // Both runs are moved out before merging, so writing to slot k can't overwrite an
                // entry that is still to be read.
                core::Array<core::String> leftRun;
                core::Array<core::String> rightRun;
                for (uint64_t i = left; i < middle; ++i)
                    leftRun.PushBack(static_cast<core::String&&>(strings[i]));
                for (uint64_t i = middle; i < right; ++i)
                    rightRun.PushBack(static_cast<core::String&&>(strings[i]));
                uint64_t a = 0;
                uint64_t b = 0;
                uint64_t k = left;
                while (a < leftRun.Count() && b < rightRun.Count())
                {
                    // The right entry goes first only when strictly less; on a tie the left one is
                    // taken, which keeps the sort stable.
                    if (IntlStringLess(rightRun[b], leftRun[a]))
                        strings[k++] = static_cast<core::String&&>(rightRun[b++]);
                    else
                        strings[k++] = static_cast<core::String&&>(leftRun[a++]);
                }
                while (a < leftRun.Count())
                    strings[k++] = static_cast<core::String&&>(leftRun[a++]);
                while (b < rightRun.Count())
                    strings[k++] = static_cast<core::String&&>(rightRun[b++]);
            }
        }
    }

    // A known key with nothing to list, "collation", still gives true and an empty list, so the
    // caller can tell it from an unknown key.
    bool SupportedValuesOf(core::StringView key, core::Array<core::String>& out)
    {
        out.Clear();
        if (key.Equals(core::StringView("calendar")))
            out.PushBack(core::String("gregory"));
        else if (key.Equals(core::StringView("collation")))
        {
        }
        else if (key.Equals(core::StringView("currency")))
        {
            for (uint32_t i = 0; i < CurrencyTableSize; ++i)
                out.PushBack(core::String(CurrencyTable[i].code));
        }
        else if (key.Equals(core::StringView("numberingSystem")))
            out.PushBack(core::String("latn"));
        else if (key.Equals(core::StringView("timeZone")))
            out.PushBack(core::String("UTC"));
        else if (key.Equals(core::StringView("unit")))
        {
            for (uint32_t i = 0; i < UnitTableSize; ++i)
                out.PushBack(core::String(UnitTable[i].identifier));
        }
        else
            return false;
        // The tables need not be in order, since the result is sorted here.
        StableSortStrings(out);
        return true;
    }

    CellRef InstallIntlConstructor(Runtime* runtime, Object* intl, const char* name, NativeCallback constructor,
                                   int32_t length, uint32_t intrinsic, const char* tag)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef prototype(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* proto = prototype.As<Object>();
        CellRef function = runtime->NewNativeFunction(core::StringView(name), constructor, length, nullptr);
        NativeFunction* ctor = function.As<NativeFunction>();
        ctor->SetConstructor();
        // Attribute 0 makes the constructor's prototype property read-only, hidden from
        // enumeration and not configurable, whereas the link back from the prototype can be
        // replaced by script.
        ctor->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype), PropertyDescriptor::Data(Value::FromCell(proto), 0));
        proto->SetOwnProperty(runtime->WellKnownName(WellKnown::Constructor),
                              PropertyDescriptor::Data(Value::FromCell(ctor),
                                                       PropertyAttribute::Writable | PropertyAttribute::Configurable));
        IntlDefineTag(runtime, proto, tag);
        runtime->DefineNativeMethodOnDemand(ctor, core::StringView("supportedLocalesOf"), IntlSupportedLocalesOf, 1, nullptr);
        // Has to be done before the caller adds prototype methods: InstallIntlListFormat, for one,
        // fetches the prototype from this slot right after the call.
        realm->SetIntrinsic(intrinsic, proto);
        intl->DefineDataProperty(core::StringView(name), Value::FromCell(ctor),
                                 PropertyAttribute::Writable | PropertyAttribute::Configurable);
        return function;
    }

    void InstallIntl(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef intlObject(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* intl = intlObject.As<Object>();
        IntlDefineTag(runtime, intl, "Intl");
        runtime->DefineNativeMethodOnDemand(intl, core::StringView("getCanonicalLocales"), IntlGetCanonicalLocales, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(intl, core::StringView("supportedValuesOf"), IntlSupportedValuesOf, 1, nullptr);
        realm->GlobalObject()->DefineDataProperty(core::StringView("Intl"), Value::FromCell(intl),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
        InstallIntlNumberFormat(runtime, intl);
        InstallIntlPluralRules(runtime, intl);
        InstallIntlRelativeTimeFormat(runtime, intl);
        InstallIntlListFormat(runtime, intl);
        InstallIntlLocale(runtime, intl);
        InstallIntlDisplayNames(runtime, intl);
        InstallIntlDateTimeFormat(runtime, intl);
        InstallCollatorAndSegmenter(runtime, intl);
    }
}
