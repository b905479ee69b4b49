/*
 * Implements the BigInt function, its asIntN and asUintN, and the prototype methods. Arguments are
 * converted first, in the order script can observe, and the result is then written to out; bad
 * input leaves by a thrown script error. The prototype methods get their value through
 * ThisBigIntValue, which accepts both a primitive and a wrapper object. Runtime::SetUpBigInt
 * creates the prototype, records it in the realm and attaches the functions.
 */
#include "javascript/builtins/BigIntBuiltins.h"

#include "core/Format.h"
#include "javascript/intl/NumberToLocaleString.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        void BigIntConstructor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // newTarget is set when the call came through new, which BigInt refuses.
            if (context->newTarget != nullptr)
                runtime->ThrowTypeError(core::StringView("BigInt is not a constructor"));
            // Conversion happens once, before the type is examined, so an object's valueOf runs a
            // single time: an object whose valueOf returns 3 gives 3n.
            const Value primitive = ToPrimitive(runtime, *context->Argument(0), PrimitiveHint::Number);
            // Numbers need their own path because ToBigInt rejects them with a TypeError. That is
            // why BigInt(5) works while BigInt.asIntN(8, 5) throws.
            if (primitive.IsNumber())
            {
                const double x = primitive.AsNumber();
                // The finite test is needed because trunc leaves an infinity unchanged. 1.5
                // truncates to 1 and is refused; 4 passes, and so does -0.
                if (!std::isfinite(x) || std::trunc(x) != x)
                {
                    core::String message;
                    core::Format(message, "The number {0} cannot be converted to a BigInt because it is not an integer",
                                 FormatNumber(x));
                    runtime->ThrowRangeError(message.View());
                }
                *out = Value(NumberToBigInt(x));
                return;
            }
            *out = Value(ToBigInt(runtime, primitive));
        }

        // The bit count of asIntN and asUintN: a safe non-negative integer.
        double BigIntBitCountArgument(Runtime* runtime, const Value& bits)
        {
            // Truncates towards zero and maps NaN to 0, so 2.9 counts as 2 and -0.5 as 0, while -1
            // is refused below. Infinity survives this step and fails the upper bound.
            const double n = ToIntegerOrInfinity(ToNumber(runtime, bits));
            if (n < 0 || n > 9007199254740991.0)
                runtime->ThrowRangeError(core::StringView("Invalid value: not (convertible to) a safe integer"));
            return n;
        }

        void BigIntAsIntNNative(Value* out, CallContext* context)
        {
            // The bit count is converted before the BigInt, so an invalid count throws before any
            // conversion code of the second argument runs. As an example, asIntN(8, 255n) gives
            // -1n.
            const double n = BigIntBitCountArgument(context->runtime, *context->Argument(0));
            BigIntRef x = ToBigInt(context->runtime, *context->Argument(1));
            *out = Value(BigIntAsIntN(context->runtime, n, *x));
        }

        void BigIntAsUintNNative(Value* out, CallContext* context)
        {
            // Same conversion order as asIntN, but the result is never negative: asUintN(8, -1n)
            // gives 255n.
            const double n = BigIntBitCountArgument(context->runtime, *context->Argument(0));
            BigIntRef x = ToBigInt(context->runtime, *context->Argument(1));
            *out = Value(BigIntAsUintN(context->runtime, n, *x));
        }

        void BigIntPrototypeToString(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            // The receiver is checked before the radix is converted, so a wrong receiver is
            // reported first.
            BigIntRef x = ThisBigIntValue(context, core::StringView("BigInt.prototype.toString"));
            int32_t radix = 10;
            const Value* radixArgument = context->Argument(0);
            if (!radixArgument->IsUndefined())
            {
                const double r = ToIntegerOrInfinity(ToNumber(runtime, *radixArgument));
                // Tested on the double, before the cast, so an infinity or a huge value never
                // reaches int32_t. The fraction is already gone: 36.5 is accepted as 36, and 1.9
                // is refused as 1.
                if (r < 2 || r > 36)
                    runtime->ThrowRangeError(core::StringView("toString() radix must be between 2 and 36"));
                radix = static_cast<int32_t>(r);
            }
            const core::String text = BigIntToString(*x, radix, runtime);
            *out = Value(runtime->NewString(text.View()));
        }

        void BigIntPrototypeToLocaleString(Value* out, CallContext* context)
        {
            // The reference is moved into the Value below, so x must not be used afterwards. The
            // two arguments are passed on unconverted.
            BigIntRef x = ThisBigIntValue(context, core::StringView("BigInt.prototype.toLocaleString"));
            *out = FormatNumberToLocaleString(context->runtime, Value(static_cast<BigIntRef&&>(x)), *context->Argument(0),
                                              *context->Argument(1));
        }

        void BigIntPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value(ThisBigIntValue(context, core::StringView("BigInt.prototype.valueOf")));
        }
    }

    BigIntRef ThisBigIntValue(CallContext* context, core::StringView fullName)
    {
        const Value& receiver = *context->thisValue;
        if (receiver.IsBigInt())
            return BigIntRef(receiver.AsBigInt());
        // The kind has to be confirmed before the cast to PrimitiveObject. With this branch
        // Object(1n).valueOf() gives 1n, just as the primitive does.
        if (receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::BigIntWrapper)
            return BigIntRef(static_cast<PrimitiveObject*>(receiver.AsCell())->Primitive().AsBigInt());
        core::String message;
        core::Format(message, "{0} requires that 'this' be a BigInt", fullName);
        // Does not return, which is why no return statement follows.
        context->runtime->ThrowTypeError(message.View());
    }

    void Runtime::SetUpBigInt()
    {
        Realm* realm = CurrentRealm();
        CellRef made(Object::New(this, realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        // Borrowed from made, which holds the prototype until set-up ends.
        Object* prototype = made.As<Object>();
        realm->SetIntrinsic(Realm::BigIntPrototypeSlot, prototype);
        CellRef constructor = NewConstructor(core::StringView("BigInt"), BigIntConstructor, 1, prototype);
        // Enumerable is left out, so asIntN and asUintN do not show up when script enumerates the
        // constructor's properties.
        constexpr uint8_t Method = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        {
            CellRef function = NewNativeFunction(core::StringView("asIntN"), BigIntAsIntNNative, 2, nullptr);
            constructor.As<Object>()->DefineDataProperty(core::StringView("asIntN"), Value::FromCell(function.Get()),
                                                         Method);
        }
        {
            CellRef function = NewNativeFunction(core::StringView("asUintN"), BigIntAsUintNNative, 2, nullptr);
            constructor.As<Object>()->DefineDataProperty(core::StringView("asUintN"), Value::FromCell(function.Get()),
                                                         Method);
        }
        // The reported length is 0 because the radix is optional, as are the arguments of
        // toLocaleString.
        DefineNativeMethodOnDemand(prototype, core::StringView("toString"), BigIntPrototypeToString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("toLocaleString"), BigIntPrototypeToLocaleString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("valueOf"), BigIntPrototypeValueOf, 0, nullptr);
        // Makes Object.prototype.toString answer "[object BigInt]" for a BigInt. Script cannot
        // assign to the property but can redefine or delete it.
        prototype->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                                  PropertyDescriptor::Data(Value(NewString(core::StringView("BigInt"))),
                                                           PropertyAttribute::Configurable));
    }
}
