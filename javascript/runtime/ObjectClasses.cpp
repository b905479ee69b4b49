#include "javascript/runtime/ObjectClasses.h"

#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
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

        uint64_t MixHashBits(uint64_t x) noexcept
        {
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            return x ^ (x >> 33);
        }
    }

    PrimitiveObject::PrimitiveObject(Runtime* runtime, Object* prototype, const Value& primitive)
        : Object(runtime, prototype), m_primitive(primitive)
    {
        SetKind(WrapperKindOf(primitive));
        if (IsStringWrapper())
        {
            MarkExotic();
            SetInitialShape(runtime->GetRootShape(RootShape::StringWrapper));
        }
    }

    PrimitiveObject::~PrimitiveObject() = default;

    bool PrimitiveObject::GetStringProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        PrimitiveString* text = m_primitive.AsString();
        Runtime* runtime = GetRuntime();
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
        for (; i < table.Count() && table[i]->ArrayIndex() != PrimitiveString::NotAnArrayIndex; ++i)
            out.PushBack(static_cast<StringRef&&>(table[i]));
        out.PushBack(StringRef(runtime->WellKnownName(WellKnown::Length)));
        for (; i < table.Count(); ++i)
            out.PushBack(static_cast<StringRef&&>(table[i]));
    }

    bool PrimitiveObject::MayHaveIndexedProperties()
    {
        return IsStringWrapper() || Object::MayHaveIndexedProperties();
    }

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
            const double number = value.AsNumber();
            if (number != number)
                return 0x7ff80000u;
            if (number == 0)
                return MixHashBits(0);
            return MixHashBits(value.PayloadBits());
        }
        case ValueTag::String:
            return value.AsString()->Hash();
        case ValueTag::BigInt:
        {
            const PrimitiveBigInt* big = value.AsBigInt();
            const core::Array<uint64_t>& limbs = big->Magnitude().Limbs();
            uint64_t bits = 0;
            uint64_t lowest = 0;
            if (!limbs.IsEmpty())
            {
                lowest = limbs[0];
                bits = 64 * (limbs.Count() - 1) + (64 - __builtin_clzll(limbs[limbs.Count() - 1]));
            }
            uint64_t x = (big->IsNegative() ? 0x9e3779b97f4a7c15ull : 0) ^ (bits << 40) ^ lowest;
            x ^= x >> 29;
            x *= 0xbf58476d1ce4e5b9ull;
            return x ^ (x >> 32);
        }
        default:
            return MixHashBits(value.PayloadBits());
        }
    }
}
