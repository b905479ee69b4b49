#include "javascript/binary/AtomicsBuiltins.h"

#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/AtomicPrimitives.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace
    {
        constexpr double atomicsMaxSafeInteger = 9007199254740991.0;

        [[noreturn]] void ThrowAtomicsKindError(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        // ToBigInt for the BigInt kinds, else ToIntegerOrInfinity(ToNumber).
        Value ToAtomicsOperand(Runtime* runtime, TypedArrayKind kind, const Value& value)
        {
            if (IsBigIntKind(kind))
                return Value(ToBigInt(runtime, value));
            return Value::Number(ToIntegerOrInfinity(ToNumber(runtime, value)));
        }

        uint64_t ValueToElementBits(TypedArrayKind kind, const Value& operand) noexcept
        {
            uint8_t raw[8] = {};
            NumericToRawBytes(raw, kind, operand, true);
            uint64_t bits;
            memcpy(&bits, raw, 8);
            return bits;
        }

        Value ElementBitsToValue(TypedArrayKind kind, uint64_t bits)
        {
            uint8_t raw[8];
            memcpy(raw, &bits, 8);
            return RawBytesToNumeric(raw, kind, true);
        }

        uint8_t* AtomicsElementAddress(TypedArrayObject* array, uint64_t position) noexcept
        {
            return array->Buffer()->DataPointer() + position;
        }

        // The common body of add, and, exchange, or, sub and xor.
        void AtomicsReadModifyWrite(Value* out, CallContext* context, AtomicOperation operation)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            const Value v = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            RevalidateAtomicAccess(runtime, array, position);
            const uint32_t size = ElementSize(array->kind);
            const uint64_t previous =
                AtomicReadModifyWrite(AtomicsElementAddress(array, position), size, operation, ValueToElementBits(array->kind, v));
            *out = ElementBitsToValue(array->kind, previous);
        }

        void AtomicsAdd(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Add); }
        void AtomicsAnd(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::And); }
        void AtomicsExchange(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Exchange); }
        void AtomicsOr(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Or); }
        void AtomicsSub(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Subtract); }
        void AtomicsXor(Value* out, CallContext* context) { AtomicsReadModifyWrite(out, context, AtomicOperation::Xor); }

        void AtomicsCompareExchange(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            const Value expected = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            const Value replacement = ToAtomicsOperand(runtime, array->kind, *context->Argument(3));
            RevalidateAtomicAccess(runtime, array, position);
            const uint64_t previous = AtomicCompareExchange(AtomicsElementAddress(array, position), ElementSize(array->kind),
                                                            ValueToElementBits(array->kind, expected),
                                                            ValueToElementBits(array->kind, replacement));
            *out = ElementBitsToValue(array->kind, previous);
        }

        void AtomicsLoad(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            RevalidateAtomicAccess(runtime, array, position);
            *out = ElementBitsToValue(array->kind,
                                      AtomicLoad(AtomicsElementAddress(array, position), ElementSize(array->kind)));
        }

        void AtomicsStore(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            TypedArrayObject* array = ValidateIntegerTypedArray(runtime, *context->Argument(0), false);
            CellRef hold(array);
            const uint64_t position = ValidateAtomicAccess(runtime, array, *context->Argument(1));
            const Value v = ToAtomicsOperand(runtime, array->kind, *context->Argument(2));
            RevalidateAtomicAccess(runtime, array, position);
            AtomicExchange(AtomicsElementAddress(array, position), ElementSize(array->kind), ValueToElementBits(array->kind, v));
            *out = v;
        }

        void AtomicsIsLockFree(Value* out, CallContext* context)
        {
            const double n = ToIntegerOrInfinity(ToNumber(context->runtime, *context->Argument(0)));
            *out = Value::Boolean(n == 1 || n == 2 || n == 4 || n == 8);
        }

        void AtomicsPause(Value* out, CallContext* context)
        {
            const Value& n = *context->Argument(0);
            uint32_t pauses = 1;
            if (!n.IsUndefined())
            {
                if (!n.IsNumber() || !std::isfinite(n.AsNumber()) || std::trunc(n.AsNumber()) != n.AsNumber())
                    context->runtime->ThrowTypeError(core::StringView("Atomics.pause takes an integer or nothing"));
                const double x = n.AsNumber();
                pauses = x <= 0 ? 1 : x >= 64 ? 64 : static_cast<uint32_t>(x) + 1;
            }
            for (uint32_t i = 0; i < pauses; ++i)
                __builtin_ia32_pause();
            *out = Value();
        }
    }

    TypedArrayObject* ValidateIntegerTypedArray(Runtime* runtime, const Value& value, bool waitable)
    {
        if (!value.IsObject() || static_cast<Object*>(value.AsCell())->Kind() != ObjectKind::TypedArray)
            ThrowAtomicsKindError(runtime, "{0} is not a typed array", value);
        TypedArrayObject* array = static_cast<TypedArrayObject*>(value.AsCell());
        if (TypedArrayObject::IsOutOfBounds(array))
        {
            const ArrayBufferObject* buffer = array->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                runtime->ThrowTypeError(core::StringView("Cannot perform an atomic operation on a detached ArrayBuffer"));
            runtime->ThrowTypeError(core::StringView("Cannot perform an atomic operation on an out of bounds TypedArray"));
        }
        const TypedArrayKind kind = array->kind;
        if (waitable)
        {
            if (kind != TypedArrayKind::Int32 && kind != TypedArrayKind::BigInt64)
                ThrowAtomicsKindError(runtime, "{0} is not an Int32Array or a BigInt64Array", value);
        }
        else if (kind == TypedArrayKind::Uint8Clamped || kind == TypedArrayKind::Float32 ||
                 kind == TypedArrayKind::Float64 || kind == TypedArrayKind::Float16)
            ThrowAtomicsKindError(runtime, "{0} is not a typed array of integers", value);
        return array;
    }

    uint64_t ValidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, const Value& index)
    {
        const double length = static_cast<double>(TypedArrayObject::GetLength(array));
        const double i = ToIntegerOrInfinity(ToNumber(runtime, index));
        if (i < 0 || i > atomicsMaxSafeInteger || i >= length)
            runtime->ThrowRangeError(core::StringView("Invalid atomic access index"));
        return array->byteOffset + static_cast<uint64_t>(i) * ElementSize(array->kind);
    }

    void RevalidateAtomicAccess(Runtime* runtime, TypedArrayObject* array, uint64_t position)
    {
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypeError(
                core::StringView("Cannot perform an atomic operation on a detached or out of bounds TypedArray"));
        // The whole element, not only its first byte, must still lie in the
        // buffer: a length-tracking view of a buffer shrunk to a length that
        // is no multiple of the element size would otherwise reach past it.
        if (position + ElementSize(array->kind) > array->Buffer()->ByteLength())
            runtime->ThrowRangeError(core::StringView("Invalid atomic access index"));
    }

    void InstallAtomics(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        CellRef atomics(Object::New(runtime, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        Object* object = atomics.As<Object>();
        object->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                               PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("Atomics"))),
                                                        PropertyAttribute::Configurable));
        const struct
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        } methods[] = {
            {"add", AtomicsAdd, 3},
            {"and", AtomicsAnd, 3},
            {"compareExchange", AtomicsCompareExchange, 4},
            {"exchange", AtomicsExchange, 3},
            {"isLockFree", AtomicsIsLockFree, 1},
            {"load", AtomicsLoad, 2},
            {"or", AtomicsOr, 3},
            {"pause", AtomicsPause, 0},
            {"store", AtomicsStore, 3},
            {"sub", AtomicsSub, 3},
            {"xor", AtomicsXor, 3},
        };
        for (const auto& method : methods)
            runtime->DefineNativeMethod(object, core::StringView(method.name), method.callback, method.length, nullptr);
        realm->GlobalObject()->DefineDataProperty(core::StringView("Atomics"), Value::FromCell(object),
                                                  PropertyAttribute::Writable | PropertyAttribute::Configurable);
    }
}
