/*
 * Sums the numbers of an iterable without intermediate rounding. Each finite value is turned into
 * a whole number of 2^-1074 units and added to one of two big integers, one for positive and one
 * for negative values, while a small state tracks signed zero, infinities and NaN. Only at the end
 * is the smaller total subtracted from the larger and the difference converted to a double. Errors
 * found in the loop close the iterator before they are thrown.
 */
#include "core/BigUnsigned.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/MathBuiltins.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace javascript
{
    namespace
    {
        // Starts at MinusZero, which is also the result for no items. Finite values cannot leave
        // an infinite state, and nothing leaves NotANumber.
        enum class SumState : uint8_t
        {
            MinusZero,
            Finite,
            PlusInfinity,
            MinusInfinity,
            NotANumber,
        };

        // |x| in units of 2^-1074, the smallest subnormal: every finite
        // double is a whole number of them.
        core::BigUnsigned SumUnitsOf(double x)
        {
            // x must be finite. Its sign bit is masked away, so the caller has to pick the total
            // it belongs to.
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            const uint64_t exponent = (bits >> 52) & 0x7FF;
            const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
            if (exponent == 0)
                return core::BigUnsigned(fraction);
            core::BigUnsigned units(fraction | (uint64_t(1) << 52));
            // Exponent 1 shares its scale with the subnormals, hence the minus one. For 1.0 the
            // exponent is 1023, and 2^52 shifted by 1022 gives 2^1074 units.
            core::ShiftBigIntegerLeft(units, exponent - 1);
            return units;
        }

        [[noreturn]] void CloseSumWithError(Runtime* runtime, IteratorRecord& record, uint8_t kind,
                                            core::StringView message)
        {
            const Value error(runtime->NewError(kind, message));
            IteratorCloseAndThrow(runtime, record, error);
        }
    }

    void MathSumPrecise(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value* items = context->Argument(0);
        // No iterator exists yet, so this error is thrown directly with nothing to close.
        if (items->IsNullish())
        {
            core::String message;
            core::Format(message, "Cannot sum {0}", items->IsNull() ? "null" : "undefined");
            runtime->ThrowTypeError(message.View());
        }
        IteratorRecord record = GetIterator(runtime, *items);
        double count = 0;
        SumState state = SumState::MinusZero;
        core::BigUnsigned positive;
        core::BigUnsigned negative;
        Value value;
        while (IteratorStepValue(runtime, record, value))
        {
            count += 1;
            // Doubles count exactly up to 2^53, so the counter reaches this bound without losing a
            // step.
            if (count >= 9007199254740992.0)
                CloseSumWithError(runtime, record, static_cast<uint8_t>(ErrorKind::RangeError),
                                  core::StringView("Too many numbers to sum"));
            if (!value.IsNumber())
            {
                core::String message;
                core::Format(message, "{0} is not a number", DescribeValue(runtime, value));
                CloseSumWithError(runtime, record, static_cast<uint8_t>(ErrorKind::TypeError), message.View());
            }
            // Placed after the type check, so a value that is not a number still throws once the
            // result is known to be NaN.
            if (state == SumState::NotANumber)
                continue;
            const double x = value.AsNumber();
            if (std::isnan(x))
                state = SumState::NotANumber;
            else if (x == INFINITY)
                state = state == SumState::MinusInfinity ? SumState::NotANumber : SumState::PlusInfinity;
            else if (x == -INFINITY)
                state = state == SumState::PlusInfinity ? SumState::NotANumber : SumState::MinusInfinity;
            else if (x == 0 && std::signbit(x))
                continue;
            else if (state == SumState::MinusZero || state == SumState::Finite)
            {
                state = SumState::Finite;
                if (x > 0)
                    core::AddToBigInteger(positive, SumUnitsOf(x));
                else if (x < 0)
                    core::AddToBigInteger(negative, SumUnitsOf(x));
            }
        }
        switch (state)
        {
        case SumState::MinusZero:
            *out = Value::Number(-0.0);
            return;
        case SumState::PlusInfinity:
            *out = Value::Number(INFINITY);
            return;
        case SumState::MinusInfinity:
            *out = Value::Number(-INFINITY);
            return;
        case SumState::NotANumber:
            *out = Value::Number(NAN);
            return;
        case SumState::Finite:
            break;
        }
        // Unsigned totals need the larger one first. For 1e20, 0.1 and -1e20 the large parts
        // cancel exactly and 0.1 remains; equal totals take this branch, so 1 and -1 do not give
        // -0.
        if (core::CompareBigIntegers(positive, negative) >= 0)
        {
            core::SubtractFromBigInteger(positive, negative);
            *out = Value::Number(BigUnsignedToDouble(positive, -1074));
        }
        else
        {
            core::SubtractFromBigInteger(negative, positive);
            *out = Value::Number(-BigUnsignedToDouble(negative, -1074));
        }
    }
}
