#pragma once

// Small javascript::Object subclasses whose extra state is one field or none,
// and javascript::HashValue, the hash of keyed-collection keys.
// - PrimitiveObject wraps a boolean, number, string, symbol or BigInt; a
//   String wrapper answers "length" and the indexes inside its string itself
//   (read-only data, enumerable indexes) and lists them first.
// - ErrorObject, ArgumentsObject and DateObject only set their kind (a date
//   also keeps its time value).
// Construction raises only core::OutOfMemory; nothing else here throws.

#include "javascript/runtime/Object.h"

#include <cmath>

namespace javascript
{
    class PrimitiveObject final : public Object
    {
    public:
        // The kind follows the primitive's tag; a string wrapper is exotic and
        // starts from the runtime's string-wrapper root shape.
        PrimitiveObject(Runtime* runtime, Object* prototype, const Value& primitive);
        ~PrimitiveObject() override;

        const Value& Primitive() const noexcept { return m_primitive; }

        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool MayHaveIndexedProperties() override;
        void GetIndex(Value& out, uint32_t index) override;
        bool IsExoticKey(PrimitiveString* key) override;

    private:
        bool IsStringWrapper() const noexcept { return Kind() == ObjectKind::StringWrapper; }
        // "length" and the indexes inside the string; false for any other key.
        bool GetStringProperty(PrimitiveString* key, PropertyDescriptor& out);

        Value m_primitive;
    };

    class ErrorObject final : public Object
    {
    public:
        ErrorObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype) { SetKind(ObjectKind::Error); }
    };

    class ArgumentsObject final : public Object
    {
    public:
        ArgumentsObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype)
        {
            SetKind(ObjectKind::Arguments);
        }
    };

    class DateObject final : public Object
    {
    public:
        DateObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype) { SetKind(ObjectKind::Date); }
        // Milliseconds since the epoch; NaN for an invalid date.
        double TimeValue() const noexcept { return m_time; }
        void SetTimeValue(double time) noexcept { m_time = time; }

    private:
        double m_time = NAN;
    };

    // The hash of a collection key under SameValueZero: +0 and -0 alike, every
    // NaN alike, strings by text, BigInts by value, the rest by identity.
    // Numbers, strings and BigInts hash under the process's key, so their
    // hashes differ from one run to the next.
    uint64_t HashValue(const Value& value) noexcept;
}
