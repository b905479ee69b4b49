/*
 * Implements the Intl.ListFormat constructor and its prototype methods, which join strings with
 * fixed English separators. The constructor validates type and style and stores them on a
 * ListFormatObject. format and formatToParts share ListFormatPartsOf: it checks the receiver,
 * drains the script iterable into a list and alternates elements with separators picked by type,
 * style and position. format then joins the parts into one string while formatToParts returns them
 * as an array, so both show the same text.
 */
#include "javascript/intl/ListFormat.h"

#include "javascript/builtins/IterationProtocol.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/intl/IntlSlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // The constructor passes the lengths of these three tables as literal counts (2, 3, 3), so
        // a new entry needs its count changed there too.
        const char* const ListFormatMatchers[] = {"lookup", "best fit"};
        const char* const ListFormatTypes[] = {"conjunction", "disjunction", "unit"};
        const char* const ListFormatStyles[] = {"long", "short", "narrow"};

        // Texts put between elements: two for a list of exactly two, end before the last element
        // of a longer list, middle elsewhere.
        struct ListFormatSeparators
        {
            const char* two;
            const char* middle;
            const char* end;
        };

        // The style matters only for conjunction and unit; a disjunction reads the same in all
        // three. Whatever is neither disjunction nor unit counts as conjunction, which is exact
        // because the constructor admits only the three types.
        ListFormatSeparators ListFormatSeparatorsOf(const ListFormatObject& format)
        {
            const core::StringView type = format.type.View();
            const core::StringView style = format.style.View();
            if (type.Equals(core::StringView("disjunction")))
                return {" or ", ", ", ", or "};
            if (type.Equals(core::StringView("unit")))
                return style.Equals(core::StringView("narrow")) ? ListFormatSeparators{" ", " ", " "}
                                                                : ListFormatSeparators{", ", ", ", ", "};
            if (style.Equals(core::StringView("short")))
                return {" & ", ", ", ", & "};
            if (style.Equals(core::StringView("narrow")))
                return {", ", ", ", ", "};
            return {" and ", ", ", ", and "};
        }

        void ListFormatConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(core::StringView("Constructor Intl.ListFormat requires 'new'"));
            CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, runtime->CurrentRealm()->Intrinsic(IntlSlot::ListFormatPrototype));
            CellRef object(runtime->GetHeap().NewCell<ListFormatObject>(runtime, prototype.As<Object>()));
            ListFormatObject* format = object.As<ListFormatObject>();
            // The locale list is read before the options, so a bad tag throws before an options
            // getter runs; script can observe this order.
            core::Array<core::String> requested = CanonicalizeLocaleList(runtime, *context->Argument(0));
            const Value options = GetOptionsObject(runtime, *context->Argument(1));
            core::String ignored;
            // Read only for its checks and the getter's side effects: an unknown matcher throws a
            // RangeError, a valid one changes nothing.
            GetStringOption(runtime, options, "localeMatcher", ListFormatMatchers, 2, core::StringView("best fit"), ignored);
            format->SetLocale(ResolveLocale(requested));
            GetStringOption(runtime, options, "type", ListFormatTypes, 3, core::StringView("conjunction"), format->type);
            GetStringOption(runtime, options, "style", ListFormatStyles, 3, core::StringView("long"), format->style);
            *out = Value(static_cast<CellRef&&>(object));
        }

        void ListFormatPartsOf(CallContext* context, const char* name, IntlPartList& parts)
        {
            // The kind check makes the cast valid and comes before the iteration, so a wrong
            // receiver throws without running the iterator's script code.
            ListFormatObject* format =
                static_cast<ListFormatObject*>(RequireIntlObject(context, IntlKind::ListFormat, name));
            const core::Array<core::String> list = StringListFromIterable(context->runtime, *context->Argument(0));
            CreatePartsFromList(*format, list, parts);
        }

        void ListFormatFormat(Value* out, CallContext* context)
        {
            IntlPartList parts;
            ListFormatPartsOf(context, "Intl.ListFormat.prototype.format", parts);
            *out = IntlString(context->runtime, JoinParts(parts).View());
        }

        void ListFormatFormatToParts(Value* out, CallContext* context)
        {
            IntlPartList parts;
            ListFormatPartsOf(context, "Intl.ListFormat.prototype.formatToParts", parts);
            *out = CreatePartsArray(context->runtime, parts, nullptr, nullptr);
        }

        void ListFormatResolvedOptions(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            ListFormatObject* format = static_cast<ListFormatObject*>(
                RequireIntlObject(context, IntlKind::ListFormat, "Intl.ListFormat.prototype.resolvedOptions"));
            CellRef result = NewIntlResultObject(runtime);
            Object* o = result.As<Object>();
            DefineIntlResultProperty(o, "locale", IntlString(runtime, format->Locale().View()));
            DefineIntlResultProperty(o, "type", IntlString(runtime, format->type.View()));
            DefineIntlResultProperty(o, "style", IntlString(runtime, format->style.View()));
            *out = Value(static_cast<CellRef&&>(result));
        }
    }

    ListFormatObject::ListFormatObject(Runtime* runtime, Object* prototype)
        : IntlObject(runtime, prototype, IntlKind::ListFormat)
    {
    }

    ListFormatObject::~ListFormatObject() = default;

    // Collects the whole iterable before any formatting. Undefined returns at once, while null
    // ends in the same TypeError as an object without an iterator method.
    core::Array<core::String> StringListFromIterable(Runtime* runtime, const Value& iterable)
    {
        core::Array<core::String> list;
        if (iterable.IsUndefined())
            return list;
        // null has no properties to look up; it is simply not a list.
        const Value method = iterable.IsNull()
                                 ? Value()
                                 : GetMethod(runtime, iterable, runtime->WellKnownName(WellKnown::SymbolIterator));
        if (method.IsUndefined())
            runtime->ThrowTypeError(core::StringView("The list is not iterable"));
        IteratorRecord record = GetIteratorFromMethod(runtime, iterable, method);
        Value value;
        while (IteratorStepValue(runtime, record, value))
        {
            // Values are not converted: a number in the list is an error, not its text.
            if (!value.IsString())
            {
                // The error is made first and handed over, so that the iterator is closed before
                // it is thrown. The call must not return, because the line after the block reads
                // the value as a string.
                CellRef error = runtime->NewError(uint8_t(ErrorKind::TypeError),
                                                  core::StringView("Iterable yielded a value that is not a string"));
                IteratorCloseAndThrow(runtime, record, Value(static_cast<CellRef&&>(error)));
            }
            list.PushBack(value.AsString()->ToUtf8());
        }
        return list;
    }

    // Appends 2n - 1 parts for n elements, and none for an empty list, which makes format give the
    // empty string. A short conjunction of a, b and c joins to "a, b, & c".
    void CreatePartsFromList(const ListFormatObject& format, const core::Array<core::String>& list, IntlPartList& out)
    {
        const ListFormatSeparators separators = ListFormatSeparatorsOf(format);
        const uint64_t n = list.Count();
        for (uint64_t i = 0; i < n; ++i)
        {
            if (i > 0)
            {
                // The length-two test comes first: with n = 2 and i = 1 the end test holds too,
                // and would give "a, and b" in place of "a and b".
                const char* separator = n == 2 ? separators.two : i == n - 1 ? separators.end : separators.middle;
                out.PushBack(IntlPart{"literal", core::String(separator)});
            }
            out.PushBack(IntlPart{"element", list[i]});
        }
    }

    void InstallIntlListFormat(Runtime* runtime, Object* intl)
    {
        // Must run first, since it fills the realm slot read on the next line. The length of 0
        // reflects that both arguments are optional.
        InstallIntlConstructor(runtime, intl, "ListFormat", ListFormatConstructor, 0, IntlSlot::ListFormatPrototype,
                               "Intl.ListFormat");
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntlSlot::ListFormatPrototype);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("format"), ListFormatFormat, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("formatToParts"), ListFormatFormatToParts, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("resolvedOptions"),
                                            ListFormatResolvedOptions, 0, nullptr);
    }
}
