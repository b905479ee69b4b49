/*
 * Builds the engine's error objects, raises them as ThrownValue exceptions and remembers where a
 * value that carries no stack was thrown. The typed throwers go through ThrowError, which has
 * NewError make the object with its message and stack text; NewOutOfMemoryError returns its error
 * instead of throwing. NoteThrow and ThrowSite share one record, so a later noted throw replaces
 * the earlier one.
 */
#include "javascript/runtime/Errors.h"

#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include "core/Format.h"

namespace javascript
{
    // Indexed directly by kind, so the rows must keep the order of ErrorKind: row 5 is TypeError.
    const ErrorKindRecord ErrorKindRecords[ErrorKindCount] = {
        {0, "Error"},       {1, "EvalError"}, {2, "RangeError"}, {3, "ReferenceError"},
        {4, "SyntaxError"}, {5, "TypeError"}, {6, "URIError"},
    };

    const char* ErrorKindName(uint8_t kind) noexcept
    {
        return kind < ErrorKindCount ? ErrorKindRecords[kind].name : "Error";
    }

    void Throw(const Value& value) { throw ThrownValue(value); }

    void Runtime::NoteThrow(const Value& value)
    {
        // An Error carries the stack it was made with.
        if (m_scriptRunner == nullptr ||
            (value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == ObjectKind::Error))
            return;
        Utf16Builder trace;
        // The 1 stands where NewError passes StackTraceLimit(): a single frame is asked for.
        m_scriptRunner->AppendStackTrace(trace, 1, nullptr);
        // An object is known again by its address only: holding it would keep alive whatever it
        // reaches until the next throw.
        if (value.IsObject())
        {
            m_lastPrimitiveThrow = Value();
            m_lastThrownObject = reinterpret_cast<uintptr_t>(value.AsCell());
        }
        else
        {
            m_lastPrimitiveThrow = value;
            // Zero marks the record as a primitive's; ThrowSite compares with m_lastPrimitiveThrow
            // just in that case.
            m_lastThrownObject = 0;
        }
        m_lastThrowSite = trace.ToString()->ToUtf8();
    }

    core::String Runtime::ThrowSite(const Value& value) const
    {
        // Objects match by address, primitives by SameValue, so a thrown NaN is found again
        // although NaN != NaN.
        const bool same = value.IsObject() ? reinterpret_cast<uintptr_t>(value.AsCell()) == m_lastThrownObject
                                           : m_lastThrownObject == 0 && SameValue(value, m_lastPrimitiveThrow);
        if (!same || m_lastThrowSite.IsEmpty())
            return core::String();
        return m_lastThrowSite;
    }

    // Reaches the Error constructor through the realm's Error prototype and its own "constructor"
    // property. Proxies are turned away and own data properties alone are read; whatever is
    // missing or of the wrong type means no limit.
    uint32_t Runtime::StackTraceLimit()
    {
        constexpr uint32_t unlimited = 0xFFFFFFFFu;
        Object* prototype = m_currentRealm != nullptr ? m_currentRealm->Fixed(FixedIntrinsic::ErrorPrototype) : nullptr;
        Value constructor;
        if (prototype == nullptr || prototype->Kind() == ObjectKind::Proxy ||
            !ReadOwnDataPropertyRaw(prototype, m_wellKnown[WellKnown::Constructor], constructor) || !constructor.IsObject())
            return unlimited;
        Object* errorConstructor = static_cast<Object*>(constructor.AsCell());
        StringRef key = Intern(core::StringView("stackTraceLimit"));
        Value limit;
        if (errorConstructor->Kind() == ObjectKind::Proxy || !ReadOwnDataPropertyRaw(errorConstructor, key.Get(), limit) ||
            !limit.IsNumber())
            return unlimited;
        const double n = limit.AsNumber();
        // Written as a negation so that NaN ends here too: NaN, -3 and 0.5 all give 0.
        if (!(n >= 1))
            return 0;
        // Converting a double beyond the uint32_t range is undefined, so Infinity and huge limits
        // leave before the cast; 10.7 becomes 10.
        if (n >= 4294967295.0)
            return unlimited;
        return static_cast<uint32_t>(n);
    }

    CellRef Runtime::NewError(uint8_t kind, core::StringView message)
    {
        Object* prototype = nullptr;
        // Relies on FixedIntrinsic listing the error prototypes in ErrorKind order: RangeError (2)
        // is ErrorPrototype + 2. An unknown kind or no current realm leaves the prototype null.
        if (m_currentRealm != nullptr && kind <= static_cast<uint8_t>(ErrorKind::URIError))
            prototype = m_currentRealm->Fixed(static_cast<FixedIntrinsic>(
                static_cast<uint8_t>(FixedIntrinsic::ErrorPrototype) + kind));
        CellRef error(m_heap.NewCell<ErrorObject>(this, prototype));
        ErrorObject* object = error.As<ErrorObject>();

        StringRef text = StringFromUtf8(message);
        constexpr uint8_t hidden = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        object->SetOwnProperty(m_wellKnown[WellKnown::Message], PropertyDescriptor::Data(Value(StringRef(text)), hidden));

        // The stack text is fixed here, as "TypeError: message" and then the frames; changing the
        // message later does not alter it.
        Utf16Builder stack;
        stack.AppendUtf8(core::StringView(ErrorKindName(kind)));
        stack.Append(u": ", 2);
        stack.Append(text->Data(), text->Length());
        if (m_scriptRunner != nullptr)
            m_scriptRunner->AppendStackTrace(stack, StackTraceLimit(), nullptr);
        object->SetOwnProperty(m_wellKnown[WellKnown::Stack], PropertyDescriptor::Data(Value(stack.ToString()), hidden));
        return error;
    }

    void Runtime::ThrowError(uint8_t kind, core::StringView message)
    {
        CellRef error = NewError(kind, message);
        throw ThrownValue(Value(static_cast<CellRef&&>(error)));
    }

    CellRef Runtime::NewOutOfMemoryError()
    {
        // Making the error takes a little memory of its own.
        core::MemoryAccount::Grace grace(&m_memory);
        core::String message;
        // The limit is kept in bytes; shifting by 20 gives MiB, so 67108864 reads as 64.
        core::Format(message, "Out of memory: the script's memory is limited to {0} MiB",
                     static_cast<uint64_t>(m_memory.Limit() >> 20));
        return NewError(uint8_t(ErrorKind::RangeError), message.View());
    }

    void Runtime::ThrowTypeError(core::StringView message) { ThrowError(uint8_t(ErrorKind::TypeError), message); }
    void Runtime::ThrowRangeError(core::StringView message) { ThrowError(uint8_t(ErrorKind::RangeError), message); }
    void Runtime::ThrowReferenceError(core::StringView message)
    {
        ThrowError(uint8_t(ErrorKind::ReferenceError), message);
    }
    void Runtime::ThrowSyntaxError(core::StringView message) { ThrowError(uint8_t(ErrorKind::SyntaxError), message); }
    void Runtime::ThrowStackOverflow() { ThrowRangeError(core::StringView("Maximum call stack size exceeded")); }
}
