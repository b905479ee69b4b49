// The out-of-line operations of the dispatch loop: operators on operands
// the inline cases do not take, string joins, literals and the loop's own
// error messages.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Up to this many units a join is assembled on the native stack.
        constexpr uint64_t InterpreterConcatenateStackUnits = 256;

        // Expects a value already converted by ToNumeric. A Number gets step added as it is, but a
        // BigInt gets a magnitude of 1 with only the sign taken from step, so step has to be 1 or
        // -1 for both to agree: 5n with -1 is 5 + (-1), which is 4n.
        Value InterpreterSlowPathStep(const Value& numeric, int32_t step)
        {
            if (numeric.IsNumber())
                return Value::Number(numeric.AsNumber() + step);
            const PrimitiveBigInt* x = numeric.AsBigInt();
            return Value(BigIntAdd(x->Magnitude(), x->IsNegative(), core::BigUnsigned(1), step < 0));
        }
    }

    void Interpreter::TypeOfSlow(Value& destination, const Value& operand)
    {
        destination = Value::FromString(TypeOf(m_runtime, operand));
    }

    void Interpreter::ToNumericSlow(Value& destination, const Value& operand)
    {
        destination = ToNumeric(m_runtime, operand);
    }

    void Interpreter::NegateSlow(Value& destination, const Value& operand)
    {
        // Converted once and kept, since ToNumeric may run a valueOf. The Number case uses unary
        // minus, not 0 - x, so that 0 becomes -0.
        const Value numeric = ToNumeric(m_runtime, operand);
        if (numeric.IsNumber())
            destination = Value::Number(-numeric.AsNumber());
        else
            destination = Value(BigIntNegate(*numeric.AsBigInt()));
    }

    void Interpreter::IncrementSlow(Value& destination, const Value& operand, int32_t step)
    {
        destination = InterpreterSlowPathStep(ToNumeric(m_runtime, operand), step);
    }

    void Interpreter::PostIncrementSlow(Value& oldDestination, Value& variable, int32_t step)
    {
        // The old value a postfix operator yields is the converted one: with a variable holding
        // the string "5", the result is the Number 5 and the variable becomes 6.
        const Value numeric = ToNumeric(m_runtime, variable);
        // Computed before either write, so a throw up to here leaves both values unchanged.
        Value changed = InterpreterSlowPathStep(numeric, step);
        variable = static_cast<Value&&>(changed);
        // Written after the variable, so when both are the same slot, as x = x++ may make them,
        // the old value is what remains.
        oldDestination = numeric;
    }

    void Interpreter::BinarySlow(Value& destination, uint32_t code, const Value& left, const Value& right)
    {
        destination = BinaryOperation(code, left, right);
    }

    void Interpreter::BinaryIntegerSlow(Value& destination, uint32_t code, const Value& left, int32_t immediate)
    {
        destination = BinaryOperation(code, left, Value::Number(immediate));
    }

    bool Interpreter::CompareJumpSlow(Frame* frame, uint32_t index, uint32_t code, const Value& left,
                                      const Value& right)
    {
        // Stored before the operator runs, because the operands' conversions can run script or
        // throw, and CurrentSourceNode finds the source position from this index.
        frame->index = index;
        // AsBoolean needs a Boolean result, so code must name a comparison.
        return BinaryOperation(code, left, right).AsBoolean();
    }

    bool Interpreter::CompareJumpIntegerSlow(Frame* frame, uint32_t index, uint32_t code, const Value& left,
                                             int32_t immediate)
    {
        return CompareJumpSlow(frame, index, code, left, Value::Number(immediate));
    }

    bool Interpreter::HasPropertySlow(const Value& key, const Value& object)
    {
        uint32_t index;
        // A Number key that is an array index is looked up without being turned into a string.
        // Keys such as 1.5 or -1, and right operands that are not objects, go to the general
        // operator below.
        if (object.IsObject() && key.IsNumber() && IsArrayIndexNumber(key.AsNumber(), index))
        {
            auto* target = static_cast<Object*>(object.AsCell());
            if (target->Kind() == ObjectKind::Array)
            {
                const ElementVector& elements = static_cast<ArrayObject*>(target)->Elements();
                // Only a present element answers here. A hole or an index past the end is not yet
                // a "no", since the prototype chain may hold that index, so HasIndex decides.
                if (index < elements.Count() && !elements[index].IsEmpty())
                    return true;
            }
            return target->HasIndex(index);
        }
        return BinaryOperation(20, key, object).AsBoolean();
    }

    // Joins count values that must all be strings, as AsString is called unchecked. It measures
    // first and copies second. out is written only at the end, so it may be one of the parts; a
    // count of 0 gives the empty string.
    void Interpreter::ConcatenateStrings(Value& out, const Value* first, uint32_t count)
    {
        // 64-bit sum, checked before anything is built: a long template of
        // long parts cannot wrap the total or allocate past the limit.
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            total += first[i].AsString()->Length();
            if (total > MaxStringLength)
                m_runtime->ThrowRangeError("Invalid string length");
        }
        // A total of exactly 256 still fills the buffer without overrunning it, and this path
        // needs no temporary heap array.
        if (total <= InterpreterConcatenateStackUnits)
        {
            char16_t units[InterpreterConcatenateStackUnits];
            uint64_t at = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                const PrimitiveString* part = first[i].AsString();
                const char16_t* data = part->Data();
                for (uint64_t k = 0; k < part->Length(); ++k)
                    units[at++] = data[k];
            }
            out = Value::FromStringRef(PrimitiveString::New(units, total));
            return;
        }
        core::Array<char16_t> units;
        // The total is known, so one reservation covers all the appends below.
        units.Reserve(total);
        for (uint32_t i = 0; i < count; ++i)
        {
            const PrimitiveString* part = first[i].AsString();
            units.InsertRange(units.Data() + units.Count(), part->Data(), part->Data() + part->Length());
        }
        out = Value::FromStringRef(PrimitiveString::New(units.Data(), units.Count()));
    }

    void Interpreter::NewObjectLiteral(Value& destination, uint32_t count)
    {
        Realm* realm = m_runtime->CurrentRealm();
        // Without a current realm the object gets no prototype.
        Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
        // Room for the literal's definitions in the object's own block, so they do not regrow the table.
        CellRef object(Object::New(m_runtime, prototype, count));
        // Checks the capacity New really provided and grows it once if it is below count, instead
        // of growing step by step as the properties arrive.
        if (object.As<Object>()->PropertyCapacity() < count)
            object.As<Object>()->ReserveProperties(count);
        destination = Value::FromCell(object.Get());
    }

    void Interpreter::NewArrayLiteral(Value& destination, uint32_t count)
    {
        CellRef array = m_runtime->NewArray();
        // Sets room aside only; this method stores no elements.
        array.As<ArrayObject>()->Reserve(count);
        destination = Value::FromCell(array.Get());
    }

    void Interpreter::ThrowUninitialized(const PrimitiveString* name)
    {
        core::String message;
        core::Format(message, "Cannot access '{0}' before initialization", name->ToUtf8());
        m_runtime->ThrowReferenceError(message);
    }

    void Interpreter::ThrowNotDefined(const PrimitiveString* name)
    {
        core::String message;
        core::Format(message, "{0} is not defined", name->ToUtf8());
        m_runtime->ThrowReferenceError(message);
    }

    void Interpreter::ThrowReadOnlyAssignment(const Value& key, const Value& object)
    {
        core::String message;
        core::Format(message, "Cannot assign to read only property '{0}' of {1}", DescribeValue(m_runtime, key),
                     DescribeValue(m_runtime, object));
        m_runtime->ThrowTypeError(message);
    }

    const Node* Interpreter::CurrentSourceNode(const Frame* frame) const noexcept
    {
        if (frame->code != nullptr)
        {
            // The instruction index gives the most exact position. A frame without code, or an
            // index without a node, falls back to the node the frame itself records.
            const Node* node = frame->code->NodeAt(frame->index);
            if (node != nullptr)
                return node;
        }
        return frame->currentNode;
    }
}
