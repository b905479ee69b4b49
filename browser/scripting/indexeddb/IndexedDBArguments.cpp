// The argument conversions and exceptions the IndexedDB interfaces share.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cmath>

namespace browser::scripting::indexeddb
{
    // Turns script values into the plain types the IndexedDB natives work with, and throws the
    // matching script exception when a value or a transaction does not fit. The converters either
    // return a usable result or leave by a throw, so callers need no error check after them. The
    // Throw helpers put the method and interface names into one message pattern and differ in the
    // exception name. CheckWritable builds on two of them to guard writes, and StateOf leads from
    // a native call to the engine's IndexedDB state.
    uint32_t ConvertEnum(javascript::Runtime* runtime, const Value& value, const char* const* names, uint32_t count,
                         core::StringView typeName)
    {
        // The conversion comes first because ToString can run script and throw. Nothing has been
        // compared or changed by then.
        const core::String text = javascript::ToString(runtime, value)->ToUtf8();
        // The match is exact, and the result is the position in names. The table must therefore
        // keep the order of the enum the caller casts the index to.
        for (uint32_t i = 0; i < count; ++i)
            if (text == core::StringView(names[i]))
                return i;
        // The throw does not return, which is why no value follows it.
        runtime->ThrowTypeError(
            core::FormatToString("The provided value '{0}' is not a valid enum value of type {1}.", text.View(), typeName)
                .View());
    }

    // Refuses what does not fit instead of wrapping it: -1 throws a TypeError and does not become
    // 4294967295.
    uint32_t ConvertToUnsignedLong(javascript::Runtime* runtime, const Value& value, core::StringView name)
    {
        const double x = javascript::ToNumber(runtime, value);
        // NaN has to be caught here, since both comparisons of the range check are false for it
        // and it would reach the cast.
        if (std::isnan(x) || std::isinf(x))
            runtime->ThrowTypeError(core::FormatToString("{0} is not a finite number.", name).View());
        // The fraction goes before the range check, so -0.5 becomes 0 and 4294967295.9 becomes
        // 4294967295, and both are accepted.
        const double t = std::trunc(x);
        if (t < 0 || t > 4294967295.0)
            runtime->ThrowTypeError(core::FormatToString("{0} is outside the range of an unsigned long.", name).View());
        return static_cast<uint32_t>(t);
    }

    // Counts the arguments passed, not their values, so an explicit undefined satisfies it.
    void RequireArguments(const javascript::CallContext& context, uint64_t required, core::StringView method,
                          core::StringView interfaceName)
    {
        if (context.count >= required)
            return;
        // The required count is passed twice, once as the number and once to pick the plural: "2
        // arguments required, but only 1 present."
        context.runtime->ThrowTypeError(
            core::FormatToString("Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", method,
                                 interfaceName, required, required == 1 ? "argument" : "arguments", context.count)
                .View());
    }

    [[noreturn]] void ThrowInactive(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName)
    {
        ThrowDOMException(
            runtime, "TransactionInactiveError",
            core::FormatToString("Failed to execute '{0}' on '{1}': The transaction is not active.", method, interfaceName)
                .View());
    }

    [[noreturn]] void ThrowReadOnly(javascript::Runtime* runtime, core::StringView method, core::StringView interfaceName)
    {
        ThrowDOMException(
            runtime, "ReadOnlyError",
            core::FormatToString("Failed to execute '{0}' on '{1}': The transaction is read-only.", method, interfaceName)
                .View());
    }

    [[noreturn]] void ThrowMessage(javascript::Runtime* runtime, core::StringView name, core::StringView method,
                                   core::StringView interfaceName, core::StringView text)
    {
        ThrowDOMException(runtime, name,
                          core::FormatToString("Failed to execute '{0}' on '{1}': {2}", method, interfaceName, text).View());
    }

    [[noreturn]] void ThrowSetter(javascript::Runtime* runtime, core::StringView name, core::StringView interfaceName,
                                  core::StringView text)
    {
        ThrowDOMException(runtime, name,
                          core::FormatToString("Failed to set the 'name' property on '{0}': {1}", interfaceName, text).View());
    }

    // A null result means undefined or null was passed and the caller's defaults apply. Any other
    // value that is not an object throws, so null never stands for a bad argument.
    javascript::Object* DictionaryOf(javascript::Runtime* runtime, const Value& value, core::StringView method,
                                     core::StringView interfaceName, core::StringView typeName)
    {
        if (value.IsNullish())
            return nullptr;
        javascript::Object* object = ObjectOf(value);
        if (object == nullptr)
            runtime->ThrowTypeError(
                core::FormatToString("Failed to execute '{0}' on '{1}': The provided value is not of type '{2}'.", method,
                                     interfaceName, typeName)
                    .View());
        return object;
    }

    void CheckWritable(javascript::Runtime* runtime, const TransactionObject* transaction, core::StringView method,
                       core::StringView interfaceName)
    {
        // The state is tested before the mode, so a read-only transaction that is also inactive
        // reports TransactionInactiveError.
        if (transaction->state != Active)
            ThrowInactive(runtime, method, interfaceName);
        if (transaction->mode == storage::StoreTransaction::ReadOnly)
            ThrowReadOnly(runtime, method, interfaceName);
    }

    IndexedDB& StateOf(const javascript::CallContext& context)
    {
        return IndexedDBOf(EngineOfRuntime(context.runtime));
    }
}
