/*
 * Implements the wrapper objects for primitives and the hash for collection keys. For a string
 * wrapper, each property override first tries the wrapped text and falls back to the Object
 * implementation for keys the text doesn't cover; the other wrappers go straight to Object. The
 * text's properties are computed on request from the wrapped value, so they take no space in the
 * property table. HashValue stands apart from the wrappers and picks a hashing method by the
 * value's tag.
 */
#include "javascript/runtime/ObjectClasses.h"

#include "core/KeyedHash.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Expects a boolean, number, string, symbol or BigInt: any other tag, undefined and null
        // included, would come out as BigIntWrapper.
        ObjectKind WrapperKindOf(const Value& primitive) noexcept
        {
            switch (primitive.Tag())
            {
            case ValueTag::Boolean:
                return ObjectKind::BooleanWrapper;
            case ValueTag::Number:
                return ObjectKind::NumberWrapper;
            case ValueTag::String:
                return ObjectKind::StringWrapper;
            case ValueTag::Symbol:
                return ObjectKind::SymbolWrapper;
            default:
                return ObjectKind::BigIntWrapper;
            }
        }

        // Each step is reversible (a shift-xor, then a multiply by an odd constant), so different
        // inputs always give different 64-bit results. The shifts carry high bits into the low
        // ones.
        uint64_t MixHashBits(uint64_t x) noexcept
        {
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            return x ^ (x >> 33);
        }
    }

    PrimitiveObject::PrimitiveObject(Runtime* runtime, Object* prototype, const Value& primitive)
        : Object(runtime, prototype,
                 runtime->GetRootShape(primitive.IsString() ? RootShape::StringWrapper : RootShape::Ordinary),
                 primitive.IsString()),
          m_primitive(primitive)
    {
        // IsStringWrapper reads this kind, so the string overrides behave as ordinary ones until
        // it is set.
        SetKind(WrapperKindOf(primitive));
    }

    PrimitiveObject::~PrimitiveObject() = default;

    // Call only on a string wrapper, since the primitive is read as a string unchecked. On false,
    // out is left untouched. With "abc", key "2" yields "c", while "3" returns false and is left
    // to the property table.
    bool PrimitiveObject::GetStringProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        PrimitiveString* text = m_primitive.AsString();
        Runtime* runtime = GetRuntime();
        // A pointer comparison: it matches only the runtime's own "length" string, not another
        // string with the same text.
        if (key == runtime->WellKnownName(WellKnown::Length))
        {
            out = PropertyDescriptor::Data(Value::Number(static_cast<double>(text->Length())), 0);
            return true;
        }
        const uint32_t index = key->ArrayIndex();
        if (index == PrimitiveString::NotAnArrayIndex || index >= text->Length())
            return false;
        out = PropertyDescriptor::Data(Value(runtime->CharacterString(text->Data()[index])),
                                       PropertyAttribute::Enumerable);
        return true;
    }

    bool PrimitiveObject::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        if (IsStringWrapper() && GetStringProperty(key, out))
            return true;
        return Object::GetOwnProperty(key, out);
    }

    bool PrimitiveObject::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        PropertyDescriptor current;
        if (IsStringWrapper() && GetStringProperty(key, current))
        {
            // Nothing is stored: the answer only says whether the change is
            // one the fixed property allows.
            PropertyDescriptor ignored;
            // For "abc", redefining index 0 with the value "a" is accepted and with "x" refused.
            return ValidateAndApplyPropertyDescriptor(IsExtensible(), &current, descriptor, ignored);
        }
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool PrimitiveObject::Delete(PrimitiveString* key)
    {
        PropertyDescriptor current;
        if (IsStringWrapper() && GetStringProperty(key, current))
            return false;
        return Object::Delete(key);
    }

    // For "ab" with added properties 5 and x, the result is "0", "1", "5", "length", "x".
    // DefineOwnProperty keeps indexes inside the text out of the table, so it adds no duplicates
    // of them.
    void PrimitiveObject::OwnPropertyKeys(StringArray& out)
    {
        if (!IsStringWrapper())
        {
            Object::OwnPropertyKeys(out);
            return;
        }
        Runtime* runtime = GetRuntime();
        const uint64_t length = m_primitive.AsString()->Length();
        for (uint64_t i = 0; i < length; ++i)
            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
        // The table's keys in the ordinary order, with "length" between the
        // index keys and the other string keys.
        StringArray table;
        Object::OwnPropertyKeys(table);
        uint64_t i = 0;
        // Relies on Object listing index keys first: the loop stops at the first other key, and i
        // carries on from there below.
        for (; i < table.Count() && table[i]->ArrayIndex() != PrimitiveString::NotAnArrayIndex; ++i)
            out.PushBack(static_cast<StringRef&&>(table[i]));
        out.PushBack(StringRef(runtime->WellKnownName(WellKnown::Length)));
        for (; i < table.Count(); ++i)
            out.PushBack(static_cast<StringRef&&>(table[i]));
    }

    // True even for an empty string; the answer only says that indexes are possible.
    bool PrimitiveObject::MayHaveIndexedProperties()
    {
        return IsStringWrapper() || Object::MayHaveIndexedProperties();
    }

    // Reads a character without building a key or descriptor, and must give the same value as
    // GetStringProperty for the same index.
    void PrimitiveObject::GetIndex(Value& out, uint32_t index)
    {
        if (IsStringWrapper() && index < m_primitive.AsString()->Length())
        {
            out = Value(GetRuntime()->CharacterString(m_primitive.AsString()->Data()[index]));
            return;
        }
        Object::GetIndex(out, index);
    }

    bool PrimitiveObject::IsExoticKey(PrimitiveString* key)
    {
        return key == GetRuntime()->WellKnownName(WellKnown::Length);
    }

    // Keys that count as equal must hash alike, but an equal hash doesn't prove equal keys.
    uint64_t HashValue(const Value& value) noexcept
    {
        switch (value.Tag())
        {
        case ValueTag::Undefined:
        case ValueTag::Null:
        case ValueTag::Empty:
            return static_cast<uint64_t>(value.Tag());
        case ValueTag::Boolean:
            return value.AsBoolean() ? 3 : 2;
        case ValueTag::Number:
        {
            // Under the process's key, as script strings are: the numbers and BigInts a page puts
            // in a Map or Set are its own choice, and under any fixed invertible mix it could
            // choose them all of one hash. +0 and -0 are one key, and every NaN is one key.
            const double number = value.AsNumber();
            // Only NaN differs from itself. NaNs can have different bits, so they are caught
            // before the bits are hashed.
            if (number != number)
                return 0x7ff80000u;
            // -0 == 0 holds, so both zeros hash the word 0 although their bits differ.
            return core::KeyedHashWord(number == 0 ? 0 : value.PayloadBits());
        }
        case ValueTag::String:
            return value.AsString()->Hash();
        case ValueTag::BigInt:
        {
            // Every limb counts: equal values have equal (normalised) limbs, and a hash of fewer
            // would let a page choose many values that agree on them.
            const PrimitiveBigInt* big = value.AsBigInt();
            const core::Array<uint64_t>& limbs = big->Magnitude().Limbs();
            const uint32_t hash = core::KeyedHashBytes(limbs.Data(), limbs.Count() * sizeof(uint64_t));
            // 5n and -5n have the same limbs, so the complement separates them. It is taken in 32
            // bits, before widening: 0x0000000F becomes 0xFFFFFFF0.
            return big->IsNegative() ? ~hash : hash;
        }
        default:
            return MixHashBits(value.PayloadBits());
        }
    }
}
