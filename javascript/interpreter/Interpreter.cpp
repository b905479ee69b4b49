#include "javascript/interpreter/Interpreter.h"

#include "core/BigUnsigned.h"
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // ToInt32 by truncation when the number fits 64 bits, else ToUint32.
        int32_t InterpreterInt32(double x) noexcept
        {
            if (x > -9223372036854775808.0 && x < 9223372036854775808.0)
                return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))));
            return ToInt32(x);
        }

        uint32_t InterpreterUint32(double x) noexcept { return static_cast<uint32_t>(InterpreterInt32(x)); }

        double InterpreterRemainder(double left, double right) noexcept
        {
            if (left > 0 && left <= 2147483647.0 && right > 0 && right <= 2147483647.0 && left == std::trunc(left) &&
                right == std::trunc(right))
                return static_cast<double>(static_cast<int32_t>(left) % static_cast<int32_t>(right));
            return std::fmod(left, right);
        }

        double InterpreterExponent(double base, double exponent) noexcept
        {
            // The C library gives 1 for these; the language gives NaN.
            if (std::isnan(exponent) || (std::isinf(exponent) && std::fabs(base) == 1.0))
                return NAN;
            return std::pow(base, exponent);
        }

        // Operator codes 0 to 11 on two numbers.
        double InterpreterNumberOperation(uint32_t code, double left, double right) noexcept
        {
            switch (code)
            {
            case 0: return left + right;
            case 1: return left - right;
            case 2: return left * right;
            case 3: return left / right;
            case 4: return InterpreterRemainder(left, right);
            case 5: return InterpreterExponent(left, right);
            case 6: return static_cast<double>(static_cast<int32_t>(InterpreterUint32(left) << (InterpreterUint32(right) & 31)));
            case 7: return static_cast<double>(InterpreterInt32(left) >> (InterpreterUint32(right) & 31));
            case 8: return static_cast<double>(InterpreterUint32(left) >> (InterpreterUint32(right) & 31));
            case 9: return static_cast<double>(InterpreterInt32(left) & InterpreterInt32(right));
            case 10: return static_cast<double>(InterpreterInt32(left) | InterpreterInt32(right));
            default: return static_cast<double>(InterpreterInt32(left) ^ InterpreterInt32(right));
            }
        }

        // Operator codes 1 to 11 on two BigInts (0 goes through addition).
        Value InterpreterBigIntOperation(Runtime* runtime, uint32_t code, PrimitiveBigInt& x, PrimitiveBigInt& y)
        {
            switch (code)
            {
            case 1: return Value(BigIntAdd(x.Magnitude(), x.IsNegative(), y.Magnitude(), !y.IsNegative()));
            case 2: return Value(BigIntMultiply(runtime, x, y));
            case 3:
            case 4:
            {
                if (y.IsZero())
                    runtime->ThrowRangeError("Division by zero");
                core::BigUnsigned quotient;
                core::BigUnsigned remainder;
                core::DivideBigInteger(x.Magnitude(), y.Magnitude(), quotient, remainder);
                // Truncating division: the quotient's sign from both, the
                // remainder's from the dividend.
                if (code == 3)
                    return Value(NewBigInt(static_cast<core::BigUnsigned&&>(quotient), x.IsNegative() != y.IsNegative()));
                return Value(NewBigInt(static_cast<core::BigUnsigned&&>(remainder), x.IsNegative()));
            }
            case 5: return Value(BigIntExponentiate(runtime, x, y));
            case 6: return Value(BigIntShift(runtime, x, y, true));
            case 7: return Value(BigIntShift(runtime, x, y, false));
            case 8: runtime->ThrowTypeError("BigInts have no unsigned right shift, use >> instead");
            case 9: return Value(BigIntBitwise(x, y, BigIntBitwiseOperation::And));
            case 10: return Value(BigIntBitwise(x, y, BigIntBitwiseOperation::Or));
            default: return Value(BigIntBitwise(x, y, BigIntBitwiseOperation::Xor));
            }
        }

        // Equality of two Values of the same tag.
        bool InterpreterSameTagEqual(const Value& left, const Value& right) noexcept
        {
            switch (left.Tag())
            {
            case ValueTag::Undefined:
            case ValueTag::Null: return true;
            case ValueTag::Boolean: return left.AsBoolean() == right.AsBoolean();
            case ValueTag::Number: return left.AsNumber() == right.AsNumber();
            case ValueTag::Object: return left.AsCell() == right.AsCell();
            default: return IsStrictlyEqual(left, right);
            }
        }

        // The `in` fast path: an integer key naming a present element of
        // an array's dense vector.
        bool InterpreterDenseElementPresent(const Value& key, const Value& object) noexcept
        {
            if (!key.IsNumber() || !object.IsObject())
                return false;
            auto* target = static_cast<Object*>(object.AsCell());
            if (target->Kind() != ObjectKind::Array)
                return false;
            const double index = key.AsNumber();
            if (!(index >= 0 && index < 4294967295.0) || index != std::trunc(index))
                return false;
            const ValueArray& elements = static_cast<ArrayObject*>(target)->Elements();
            const uint64_t at = static_cast<uint64_t>(index);
            return at < elements.Count() && !elements[at].IsEmpty();
        }

        bool InterpreterTruthy(const Value& value) noexcept
        {
            if (value.IsBoolean())
                return value.AsBoolean();
            if (value.IsNumber())
            {
                const double d = value.AsNumber();
                return d == d && d != 0;
            }
            return ToBoolean(value);
        }
    }

    Interpreter::Interpreter(Runtime* runtime) : m_runtime(runtime) {}

    Interpreter::~Interpreter()
    {
        while (m_currentFrame != nullptr)
        {
            Frame* frame = m_currentFrame;
            PopFrame(frame, frame->caller);
            ReleaseFrame(frame);
        }
    }

    Value Interpreter::TakePendingException() noexcept
    {
        m_exceptionPending = 0;
        Value value = static_cast<Value&&>(m_pendingException);
        m_pendingException = Value();
        return value;
    }

    void Interpreter::SetPending(const Value& value)
    {
        m_pendingException = value;
        m_exceptionPending = 1;
    }

    Interpreter::Frame* Interpreter::NewFrame()
    {
        if ((m_framePool.Count() + 1) * FrameCharge > PoolCapBytes)
            m_runtime->ThrowStackOverflow();
        m_framePool.PushBack(core::Ptr<Frame>(new Frame()));
        return m_framePool[m_framePool.Count() - 1].Get();
    }

    void Interpreter::NewRegisterBlock(uint32_t slots)
    {
        if (m_blocksInUse == m_blockPool.Count())
        {
            if ((m_blockPool.Count() + 1) * BlockBytes > PoolCapBytes)
                m_runtime->ThrowStackOverflow();
            m_blockPool.PushBack(core::Ptr<RegisterBlock>(new RegisterBlock()));
        }
        if (m_blocksInUse > 0)
            m_blockPool[m_blocksInUse - 1]->savedTop = m_registerTop;
        RegisterBlock* block = m_blockPool[m_blocksInUse].Get();
        m_blocksInUse += 1;
        m_registerTop = block->registers + slots;
        m_blockEnd = block->registers + RegistersPerBlock;
    }

    Interpreter::Frame* Interpreter::PrepareFrame(const FunctionCode& code, const Value& thisValue,
                                                  const Value* arguments, uint64_t count, Realm* realm,
                                                  bool copyArguments, bool strict)
    {
        const uint64_t slots64 = code.registerCount + (copyArguments ? count : 0);
        if (slots64 > RegistersPerBlock)
            m_runtime->ThrowStackOverflow();
        const uint32_t slots = static_cast<uint32_t>(slots64);
        Frame* frame = m_framesInUse < m_framePool.Count() ? m_framePool[m_framesInUse].Get() : NewFrame();
        Value* window;
        if (m_registerTop == nullptr || static_cast<uint64_t>(m_blockEnd - m_registerTop) < slots)
        {
            NewRegisterBlock(slots);
            window = m_registerTop - slots;
        }
        else
        {
            window = m_registerTop;
            m_registerTop += slots;
        }
        m_framesInUse += 1;
        frame->registers = window;
        frame->slotCount = slots;
        if (copyArguments)
        {
            for (uint64_t i = 0; i < count; ++i)
                window[code.registerCount + i] = arguments[i];
            frame->arguments = window + code.registerCount;
        }
        else
            frame->arguments = arguments;
        const uint64_t parameters = count < code.parameterCount ? count : code.parameterCount;
        for (uint64_t i = 0; i < parameters; ++i)
            window[i] = arguments[i];
        frame->code = &code;
        frame->strict = strict ? 1 : 0;
        frame->argumentCount = count;
        frame->callerRealm = m_runtime->CurrentRealm();
        frame->realm = realm != nullptr ? realm : m_runtime->CurrentRealm();
        // Sloppy code sees an absent `this` as the realm's global this and a
        // primitive one as its wrapper object.
        if (!strict && thisValue.IsNullish() && frame->realm != nullptr && frame->realm->GlobalThis() != nullptr)
            frame->thisValue = Value::FromCell(frame->realm->GlobalThis());
        else if (!strict && !thisValue.IsNullish() && !thisValue.IsObject())
        {
            try
            {
                frame->thisValue = Value::FromCell(ToObject(m_runtime, thisValue).Get());
            }
            catch (...)
            {
                ReleaseFrame(frame);
                throw;
            }
        }
        else
            frame->thisValue = thisValue;
        return frame;
    }

    Interpreter::Frame* Interpreter::PushFrame(Frame* caller, const FunctionCode& code, const Value& thisValue,
                                               const Value* arguments, uint64_t count, bool copyArguments, bool strict)
    {
        const uint64_t slots = code.registerCount + (copyArguments ? count : 0);
        const uint64_t charge = 16 * slots + FrameCharge;
        const char local = 0;
        const uint64_t limit = m_runtime->StackLimit();
        if (limit != 0 && reinterpret_cast<uintptr_t>(&local) < limit + charge)
            m_runtime->ThrowStackOverflow();
        m_runtime->CountInterruptCheck();
        Heap& heap = m_runtime->GetHeap();
        if (heap.CellCount() >= heap.CollectionThreshold())
            heap.CollectCycles();
        Frame* frame = PrepareFrame(code, thisValue, arguments, count, nullptr, copyArguments, strict);
        frame->caller = caller;
        m_currentFrame = frame;
        m_runtime->RaiseStackLimit(charge);
        return frame;
    }

    void Interpreter::ReleaseFrame(Frame* frame) noexcept
    {
        for (uint32_t i = 0; i < frame->slotCount; ++i)
            frame->registers[i] = Value();
        frame->thisValue = Value();
        frame->index = 0;
        frame->scopeDepth = 0;
        m_framesInUse -= 1;
        if (m_blocksInUse > 1 && frame->registers == m_blockPool[m_blocksInUse - 1]->registers)
        {
            m_blocksInUse -= 1;
            RegisterBlock* previous = m_blockPool[m_blocksInUse - 1].Get();
            m_registerTop = previous->savedTop;
            m_blockEnd = previous->registers + RegistersPerBlock;
        }
        else
            m_registerTop = frame->registers;
    }

    void Interpreter::PopFrame(Frame* frame, Frame* next) noexcept
    {
        m_runtime->LowerStackLimit(16ull * frame->slotCount + FrameCharge);
        m_currentFrame = next;
    }

    Value Interpreter::RunCode(const FunctionCode& code, const Value& thisValue, const Value* arguments,
                               uint64_t count, bool strict)
    {
        Frame* frame = PushFrame(m_currentFrame, code, thisValue, arguments, count, false, strict);
        frame->returnsToLoop = 0;
        Value result;
        try
        {
            result = Run(frame);
        }
        catch (...)
        {
            // Frames the loop pushed above the entry go first.
            while (m_currentFrame != frame)
            {
                Frame* top = m_currentFrame;
                PopFrame(top, top->caller);
                ReleaseFrame(top);
            }
            PopFrame(frame, frame->caller);
            frame->returnsToLoop = 1;
            ReleaseFrame(frame);
            throw;
        }
        PopFrame(frame, frame->caller);
        frame->returnsToLoop = 1;
        ReleaseFrame(frame);
        if (m_exceptionPending)
            Throw(TakePendingException());
        return result;
    }

    Value Interpreter::Run(Frame* entry)
    {
        Frame* frame = entry;
        for (;;)
        {
            Value thrown;
            try
            {
                Value result = Execute(frame);
                while (m_currentFrame != entry)
                {
                    Frame* top = m_currentFrame;
                    PopFrame(top, top->caller);
                    ReleaseFrame(top);
                }
                return result;
            }
            catch (const ThrownValue& exception)
            {
                thrown = exception.GetValue();
            }
            // A frame of another native entry between the top and the entry
            // belongs to that entry's run: the search starts at the entry.
            frame = m_currentFrame;
            for (Frame* walk = m_currentFrame; walk != entry; walk = walk->caller)
            {
                if (walk == nullptr || walk->returnsToLoop == 0)
                {
                    frame = entry;
                    break;
                }
            }
            for (;;)
            {
                if (FindHandler(frame, false, thrown))
                    break;
                if (frame == entry)
                {
                    SetPending(thrown);
                    return Value();
                }
                Frame* caller = frame->caller;
                PopFrame(frame, caller);
                ReleaseFrame(frame);
                frame = caller;
            }
        }
    }

    bool Interpreter::FindHandler(Frame* frame, bool isReturn, const Value& value)
    {
        const FunctionCode& code = *frame->code;
        for (const ExceptionHandler& entry : code.handlers)
        {
            if (!entry.Covers(frame->index))
                continue;
            if (entry.kind == HandlerKind::Catch)
            {
                if (isReturn)
                    continue;
                frame->scopeDepth = entry.depth;
                frame->registers[entry.register1] = value;
                frame->index = entry.handler;
                return true;
            }
            if (entry.kind == HandlerKind::Finally)
            {
                frame->scopeDepth = entry.depth;
                frame->registers[entry.register1] = Value::Number(isReturn ? 2 : 1);
                frame->registers[entry.register2] = value;
                frame->index = entry.handler;
                return true;
            }
            // Iterator-close entries: closing iterators needs the iteration
            // instructions, which this loop does not run yet.
        }
        return false;
    }

    bool Interpreter::RouteCompletion(Frame* frame, bool isReturn, int32_t jumpIndex, const Value& value)
    {
        const FunctionCode& code = *frame->code;
        uint32_t target = 0;
        if (!isReturn)
            target = static_cast<uint32_t>(code.jumpOuts[static_cast<uint64_t>(jumpIndex)].target);
        for (const ExceptionHandler& entry : code.handlers)
        {
            if (!entry.Covers(frame->index) || entry.kind != HandlerKind::Finally)
                continue;
            if (!isReturn && entry.Covers(target))
                continue;
            frame->scopeDepth = entry.depth;
            frame->registers[entry.register1] = Value::Number(isReturn ? 2 : 3);
            frame->registers[entry.register2] = isReturn ? value : Value::Number(jumpIndex);
            frame->index = entry.handler;
            return true;
        }
        if (!isReturn)
        {
            frame->scopeDepth = static_cast<uint32_t>(code.jumpOuts[static_cast<uint64_t>(jumpIndex)].depth);
            frame->index = target;
        }
        return false;
    }

    Interpreter::Frame* Interpreter::ReturnFromFrame(Frame* frame, const Value& value)
    {
        // The caller's instruction at its index pushed this frame: its first
        // operand takes the value, except for a setter call.
        Frame* caller = frame->caller;
        PopFrame(frame, caller);
        ReleaseFrame(frame);
        const uint32_t callOp = caller->code->words[caller->index];
        if (callOp != static_cast<uint32_t>(Opcode::SET_PROPERTY))
            caller->registers[caller->code->words[caller->index + 1]] = value;
        caller->index += InstructionLength(callOp);
        return caller;
    }

    Interpreter::Frame* Interpreter::UnwindToHandler(Frame* frame)
    {
        for (;;)
        {
            Value exception = TakePendingException();
            if (FindHandler(frame, false, exception))
                return frame;
            SetPending(exception);
            if (frame->returnsToLoop == 0)
                return nullptr;
            Frame* caller = frame->caller;
            PopFrame(frame, caller);
            ReleaseFrame(frame);
            frame = caller;
        }
    }

    void Interpreter::TickBackwardJump(Frame* frame)
    {
        (void)frame;
        const char local = 0;
        if (reinterpret_cast<uintptr_t>(&local) < m_runtime->StackLimit())
            m_runtime->ThrowStackOverflow();
        m_runtime->CountInterruptCheck();
    }

    Value Interpreter::BinaryOperation(uint32_t code, const Value& left, const Value& right)
    {
        switch (code)
        {
        case 0: return AddValues(m_runtime, left, right);
        case 12: return Value::Boolean(IsLooselyEqual(m_runtime, left, right));
        case 13: return Value::Boolean(!IsLooselyEqual(m_runtime, left, right));
        case 14: return Value::Boolean(IsStrictlyEqual(left, right));
        case 15: return Value::Boolean(!IsStrictlyEqual(left, right));
        case 16: return Value::Boolean(IsLessThan(m_runtime, left, right, true) == Comparison::Less);
        case 17: return Value::Boolean(IsLessThan(m_runtime, right, left, false) == Comparison::Less);
        case 18: return Value::Boolean(IsLessThan(m_runtime, right, left, false) == Comparison::NotLess);
        case 19: return Value::Boolean(IsLessThan(m_runtime, left, right, true) == Comparison::NotLess);
        case 20:
        {
            if (!right.IsObject())
                m_runtime->ThrowTypeError("Cannot use 'in' operator to search for a key in a primitive value");
            const StringRef key = ToPropertyKey(m_runtime, left);
            return Value::Boolean(static_cast<Object*>(right.AsCell())->HasProperty(key.Get()));
        }
        case 21: return Value::Boolean(InstanceofOperator(m_runtime, left, right));
        default: break;
        }
        const Value leftNumeric = ToNumeric(m_runtime, left);
        const Value rightNumeric = ToNumeric(m_runtime, right);
        if (leftNumeric.IsNumber() && rightNumeric.IsNumber())
            return Value::Number(InterpreterNumberOperation(code, leftNumeric.AsNumber(), rightNumeric.AsNumber()));
        if (leftNumeric.IsBigInt() != rightNumeric.IsBigInt())
            m_runtime->ThrowTypeError("Cannot mix BigInt and other types, use explicit conversions");
        return InterpreterBigIntOperation(m_runtime, code, *leftNumeric.AsBigInt(), *rightNumeric.AsBigInt());
    }
    Value Interpreter::Execute(Frame* frame)
    {
    enterFrame:
        {
            const FunctionCode& code = *frame->code;
            const uint32_t* words = code.words.Data();
            Value* r = frame->registers;
            uint32_t at = frame->index;
            if (at == 0 && code.thisRegister >= 0)
                r[code.thisRegister] = frame->thisValue;
            // Register operand -1 stands for undefined where allowed.
            auto reg = [&](uint32_t operand) -> Value& {
                return operand == 0xFFFFFFFFu ? m_undefinedOperand : r[operand];
            };
            for (;;)
            {
                const uint32_t op = words[at];
                const uint32_t* o = words + at + 1;
                const uint32_t next = at + InstructionLength(op);
                frame->index = at;
                bool throwing = false;
                Value thrown;
                uint32_t jumpTo = next;
                bool returning = false;
                bool routed = false;
                Value returned;
                try
                {
                    switch (static_cast<Opcode>(op))
                    {
                    case Opcode::MOVE: r[o[0]] = reg(o[1]); break;
                    case Opcode::LOAD_CONSTANT: r[o[0]] = code.constants[o[1]]; break;
                    case Opcode::LOAD_UNDEFINED: r[o[0]] = Value(); break;
                    case Opcode::LOAD_NULL: r[o[0]] = Value::Null(); break;
                    case Opcode::LOAD_TRUE: r[o[0]] = Value::Boolean(true); break;
                    case Opcode::LOAD_FALSE: r[o[0]] = Value::Boolean(false); break;
                    case Opcode::LOAD_EMPTY: r[o[0]] = Value::Empty(); break;
                    case Opcode::LOAD_INTEGER: r[o[0]] = Value::Number(static_cast<int32_t>(o[1])); break;
                    case Opcode::LOAD_THIS: r[o[0]] = frame->thisValue; break;
                    case Opcode::CHECK_INITIALISED:
                        if (r[o[0]].Tag() == ValueTag::Empty)
                        {
                            core::String message;
                            core::Format(message, "Cannot access '{0}' before initialization",
                                         code.names[o[1]]->ToUtf8());
                            m_runtime->ThrowReferenceError(message);
                        }
                        break;
                    case Opcode::THROW_CONSTANT_ASSIGNMENT:
                        m_runtime->ThrowTypeError("Assignment to constant variable.");
                    case Opcode::LOAD_NEW_TARGET: r[o[0]] = Value(); break;
                    case Opcode::NEW_OBJECT:
                    {
                        Realm* realm = m_runtime->CurrentRealm();
                        Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
                        r[o[0]] = Value::FromCell(Object::New(m_runtime, prototype));
                        break;
                    }
                    case Opcode::NEW_ARRAY:
                    {
                        CellRef array = m_runtime->NewArray();
                        array.As<ArrayObject>()->Reserve(o[1]);
                        r[o[0]] = Value::FromCell(array.Get());
                        break;
                    }
                    case Opcode::DEFINE_PROPERTY:
                        static_cast<Object*>(r[o[0]].AsCell())
                            ->DefineOwnProperty(code.names[o[1]].Get(), PropertyDescriptor::Data(r[o[2]], 7));
                        break;
                    case Opcode::DEFINE_COMPUTED:
                        static_cast<Object*>(r[o[0]].AsCell())
                            ->DefineOwnProperty(r[o[1]].AsString(), PropertyDescriptor::Data(r[o[2]], 7));
                        break;
                    case Opcode::DEFINE_GETTER:
                    case Opcode::DEFINE_SETTER:
                    {
                        // Only the named half is given, so an accessor defined
                        // earlier keeps its other half.
                        PropertyDescriptor descriptor;
                        if (op == static_cast<uint32_t>(Opcode::DEFINE_GETTER))
                        {
                            descriptor.getter = r[o[2]];
                            descriptor.hasGetter = true;
                        }
                        else
                        {
                            descriptor.setter = r[o[2]];
                            descriptor.hasSetter = true;
                        }
                        descriptor.hasEnumerable = descriptor.enumerable = true;
                        descriptor.hasConfigurable = descriptor.configurable = true;
                        const StringRef key = ToPropertyKey(m_runtime, r[o[1]]);
                        static_cast<Object*>(r[o[0]].AsCell())->DefineOwnProperty(key.Get(), descriptor);
                        break;
                    }
                    case Opcode::SET_PROTOTYPE:
                        if (r[o[1]].IsObject())
                            static_cast<Object*>(r[o[0]].AsCell())->SetPrototypeOf(static_cast<Object*>(r[o[1]].AsCell()));
                        else if (r[o[1]].IsNull())
                            static_cast<Object*>(r[o[0]].AsCell())->SetPrototypeOf(nullptr);
                        break;
                    case Opcode::COPY_DATA_PROPERTIES:
                        CopyDataProperties(m_runtime, static_cast<Object*>(r[o[0]].AsCell()), r[o[1]], nullptr);
                        break;
                    case Opcode::COPY_REST:
                    {
                        StringArray excluded;
                        auto* keys = static_cast<ArrayObject*>(r[o[2]].AsCell());
                        for (uint32_t i = 0; i < keys->Length(); ++i)
                        {
                            Value key;
                            keys->GetIndex(key, i);
                            if (key.IsString() || key.Tag() == ValueTag::Symbol)
                                excluded.PushBack(StringRef(key.AsString()));
                        }
                        Realm* realm = m_runtime->CurrentRealm();
                        Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
                        CellRef rest(Object::New(m_runtime, prototype));
                        CopyDataProperties(m_runtime, rest.As<Object>(), r[o[1]], &excluded);
                        r[o[0]] = Value::FromCell(rest.Get());
                        break;
                    }
                    case Opcode::ARRAY_APPEND:
                    {
                        auto* array = static_cast<ArrayObject*>(r[o[0]].AsCell());
                        array->DefineIndex(array->Length(), r[o[1]]);
                        break;
                    }
                    case Opcode::ARRAY_HOLE:
                    {
                        auto* array = static_cast<ArrayObject*>(r[o[0]].AsCell());
                        array->SetLength(array->Length() + 1);
                        break;
                    }
                    case Opcode::CONCATENATE:
                    {
                        // The parts are strings already: one pass for the
                        // length, one copy, so long templates stay linear.
                        uint64_t length = 0;
                        for (uint32_t i = 0; i < o[2]; ++i)
                            length += r[o[1] + i].AsString()->Length();
                        core::Array<char16_t> units;
                        units.Reserve(length);
                        for (uint32_t i = 0; i < o[2]; ++i)
                        {
                            const PrimitiveString* part = r[o[1] + i].AsString();
                            for (uint64_t k = 0; k < part->Length(); ++k)
                                units.PushBack(part->Data()[k]);
                        }
                        r[o[0]] = Value::FromStringRef(PrimitiveString::New(units.Data(), units.Count()));
                        break;
                    }
                    case Opcode::TO_PROPERTY_KEY: r[o[0]] = Value::FromStringRef(ToPropertyKey(m_runtime, r[o[1]])); break;
                    case Opcode::TO_STRING:
                        if (!(o[0] == o[1] && r[o[1]].IsString()))
                            r[o[0]] = Value::FromStringRef(ToString(m_runtime, r[o[1]]));
                        break;
                    case Opcode::ADD: case Opcode::SUBTRACT: case Opcode::MULTIPLY: case Opcode::DIVIDE:
                    case Opcode::REMAINDER: case Opcode::EXPONENT: case Opcode::SHIFT_LEFT: case Opcode::SHIFT_RIGHT:
                    case Opcode::SHIFT_RIGHT_UNSIGNED: case Opcode::BIT_AND: case Opcode::BIT_OR: case Opcode::BIT_XOR:
                    {
                        const uint32_t opCode = op - static_cast<uint32_t>(Opcode::ADD);
                        const Value& a = r[o[1]];
                        const Value& b = r[o[2]];
                        if (a.IsNumber() && b.IsNumber())
                            r[o[0]] = Value::Number(InterpreterNumberOperation(opCode, a.AsNumber(), b.AsNumber()));
                        else
                            r[o[0]] = BinaryOperation(opCode, a, b);
                        break;
                    }
                    case Opcode::EQUAL: case Opcode::NOT_EQUAL: case Opcode::STRICT_EQUAL: case Opcode::STRICT_NOT_EQUAL:
                    {
                        const Value& a = r[o[1]];
                        const Value& b = r[o[2]];
                        const bool strictTest = op >= static_cast<uint32_t>(Opcode::STRICT_EQUAL);
                        bool equal;
                        if (a.Tag() == b.Tag())
                            equal = InterpreterSameTagEqual(a, b);
                        else
                            equal = strictTest ? false : IsLooselyEqual(m_runtime, a, b);
                        const bool negate = op == static_cast<uint32_t>(Opcode::NOT_EQUAL) ||
                                            op == static_cast<uint32_t>(Opcode::STRICT_NOT_EQUAL);
                        r[o[0]] = Value::Boolean(equal != negate);
                        break;
                    }
                    case Opcode::LESS: case Opcode::GREATER: case Opcode::LESS_EQUAL: case Opcode::GREATER_EQUAL:
                    case Opcode::IN: case Opcode::INSTANCEOF:
                    {
                        const uint32_t opCode = op - static_cast<uint32_t>(Opcode::ADD);
                        const Value& a = r[o[1]];
                        const Value& b = r[o[2]];
                        if (opCode == 20 && InterpreterDenseElementPresent(a, b))
                            r[o[0]] = Value::Boolean(true);
                        else if (opCode <= 19 && a.IsNumber() && b.IsNumber())
                        {
                            const double x = a.AsNumber();
                            const double y = b.AsNumber();
                            const bool result = opCode == 16 ? x < y : opCode == 17 ? x > y : opCode == 18 ? x <= y : x >= y;
                            r[o[0]] = Value::Boolean(result);
                        }
                        else
                            r[o[0]] = BinaryOperation(opCode, a, b);
                        break;
                    }
                    case Opcode::ADD_INTEGER: case Opcode::SUBTRACT_INTEGER: case Opcode::MULTIPLY_INTEGER:
                    case Opcode::REMAINDER_INTEGER: case Opcode::SHIFT_LEFT_INTEGER: case Opcode::SHIFT_RIGHT_INTEGER:
                    case Opcode::SHIFT_RIGHT_UNSIGNED_INTEGER: case Opcode::BIT_AND_INTEGER: case Opcode::BIT_OR_INTEGER:
                    case Opcode::BIT_XOR_INTEGER:
                    {
                        static constexpr uint32_t operatorCodes[] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 11};
                        const uint32_t opCode = operatorCodes[op - static_cast<uint32_t>(Opcode::ADD_INTEGER)];
                        const double immediate = static_cast<double>(static_cast<int32_t>(o[2]));
                        const Value& a = r[o[1]];
                        if (a.IsNumber())
                            r[o[0]] = Value::Number(InterpreterNumberOperation(opCode, a.AsNumber(), immediate));
                        else
                            r[o[0]] = BinaryOperation(opCode, a, Value::Number(immediate));
                        break;
                    }
                    case Opcode::NEGATE:
                    {
                        const Value numeric = ToNumeric(m_runtime, r[o[1]]);
                        if (numeric.IsNumber())
                            r[o[0]] = Value::Number(-numeric.AsNumber());
                        else
                            r[o[0]] = Value(BigIntNegate(*numeric.AsBigInt()));
                        break;
                    }
                    case Opcode::PLUS: r[o[0]] = Value::Number(ToNumber(m_runtime, r[o[1]])); break;
                    case Opcode::NOT: r[o[0]] = Value::Boolean(!InterpreterTruthy(r[o[1]])); break;
                    case Opcode::BIT_NOT:
                    {
                        const Value numeric = ToNumeric(m_runtime, r[o[1]]);
                        if (numeric.IsNumber())
                            r[o[0]] = Value::Number(~InterpreterInt32(numeric.AsNumber()));
                        else
                            r[o[0]] = Value(BigIntBitwiseNot(*numeric.AsBigInt()));
                        break;
                    }
                    case Opcode::TYPEOF: r[o[0]] = Value::FromString(TypeOf(m_runtime, r[o[1]])); break;
                    case Opcode::TO_NUMERIC:
                        if (!(o[0] == o[1] && r[o[1]].IsNumber()))
                            r[o[0]] = ToNumeric(m_runtime, r[o[1]]);
                        break;
                    case Opcode::INCREMENT: case Opcode::DECREMENT: case Opcode::POST_INCREMENT: case Opcode::POST_DECREMENT:
                    {
                        const Value numeric = ToNumeric(m_runtime, r[o[1]]);
                        const bool up = op == static_cast<uint32_t>(Opcode::INCREMENT) ||
                                        op == static_cast<uint32_t>(Opcode::POST_INCREMENT);
                        Value changed;
                        if (numeric.IsNumber())
                            changed = Value::Number(numeric.AsNumber() + (up ? 1 : -1));
                        else
                        {
                            const PrimitiveBigInt* x = numeric.AsBigInt();
                            changed = Value(BigIntAdd(x->Magnitude(), x->IsNegative(), core::BigUnsigned(1), !up));
                        }
                        if (op >= static_cast<uint32_t>(Opcode::POST_INCREMENT))
                        {
                            r[o[0]] = numeric;
                            r[o[1]] = changed;
                        }
                        else
                            r[o[0]] = changed;
                        break;
                    }
                    case Opcode::JUMP: jumpTo = o[0]; break;
                    case Opcode::JUMP_IF_TRUE: if (InterpreterTruthy(r[o[0]])) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_FALSE: if (!InterpreterTruthy(r[o[0]])) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_NULLISH: if (r[o[0]].IsUndefined() || r[o[0]].IsNull()) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_NOT_NULLISH: if (!(r[o[0]].IsUndefined() || r[o[0]].IsNull())) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_UNDEFINED: if (r[o[0]].IsUndefined()) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_NOT_UNDEFINED: if (!r[o[0]].IsUndefined()) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_LESS: case Opcode::JUMP_IF_NOT_LESS: case Opcode::JUMP_IF_LESS_EQUAL:
                    case Opcode::JUMP_IF_NOT_LESS_EQUAL: case Opcode::JUMP_IF_GREATER: case Opcode::JUMP_IF_NOT_GREATER:
                    case Opcode::JUMP_IF_GREATER_EQUAL: case Opcode::JUMP_IF_NOT_GREATER_EQUAL:
                    case Opcode::JUMP_IF_LESS_INTEGER: case Opcode::JUMP_IF_NOT_LESS_INTEGER:
                    case Opcode::JUMP_IF_LESS_EQUAL_INTEGER: case Opcode::JUMP_IF_NOT_LESS_EQUAL_INTEGER:
                    case Opcode::JUMP_IF_GREATER_INTEGER: case Opcode::JUMP_IF_NOT_GREATER_INTEGER:
                    case Opcode::JUMP_IF_GREATER_EQUAL_INTEGER: case Opcode::JUMP_IF_NOT_GREATER_EQUAL_INTEGER:
                    {
                        const bool immediateForm = op >= static_cast<uint32_t>(Opcode::JUMP_IF_LESS_INTEGER);
                        const uint32_t pairIndex = op - static_cast<uint32_t>(immediateForm ? Opcode::JUMP_IF_LESS_INTEGER
                                                                                          : Opcode::JUMP_IF_LESS);
                        // LESS, LESS_EQUAL, GREATER, GREATER_EQUAL by pairs.
                        static constexpr uint32_t compareCodes[] = {16, 18, 17, 19};
                        const uint32_t opCode = compareCodes[pairIndex / 2];
                        const bool negate = (pairIndex & 1) != 0;
                        const Value& a = r[o[0]];
                        const Value b = immediateForm ? Value::Number(static_cast<int32_t>(o[1])) : r[o[1]];
                        bool result;
                        if (a.IsNumber() && b.IsNumber())
                        {
                            const double x = a.AsNumber();
                            const double y = b.AsNumber();
                            result = opCode == 16 ? x < y : opCode == 17 ? x > y : opCode == 18 ? x <= y : x >= y;
                        }
                        else
                            result = BinaryOperation(opCode, a, b).AsBoolean();
                        if (result != negate)
                            jumpTo = o[2];
                        break;
                    }
                    case Opcode::JUMP_IF_EQUAL: case Opcode::JUMP_IF_NOT_EQUAL: case Opcode::JUMP_IF_STRICT_EQUAL:
                    case Opcode::JUMP_IF_STRICT_NOT_EQUAL:
                    {
                        const Value& a = r[o[0]];
                        const Value& b = r[o[1]];
                        const bool strictTest = op >= static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_EQUAL);
                        bool equal;
                        if (a.Tag() == b.Tag())
                            equal = InterpreterSameTagEqual(a, b);
                        else
                            equal = strictTest ? false : IsLooselyEqual(m_runtime, a, b);
                        const bool negate = op == static_cast<uint32_t>(Opcode::JUMP_IF_NOT_EQUAL) ||
                                            op == static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_NOT_EQUAL);
                        if (equal != negate)
                            jumpTo = o[2];
                        break;
                    }
                    case Opcode::JUMP_IF_STRICT_EQUAL_INTEGER:
                    case Opcode::JUMP_IF_STRICT_NOT_EQUAL_INTEGER:
                    {
                        const bool equal = r[o[0]].IsNumber() && r[o[0]].AsNumber() == static_cast<double>(static_cast<int32_t>(o[1]));
                        if (equal == (op == static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_EQUAL_INTEGER)))
                            jumpTo = o[2];
                        break;
                    }
                    case Opcode::JUMP_IF_IN: case Opcode::JUMP_IF_NOT_IN:
                        if ((InterpreterDenseElementPresent(r[o[0]], r[o[1]]) || BinaryOperation(20, r[o[0]], r[o[1]]).AsBoolean()) ==
                            (op == static_cast<uint32_t>(Opcode::JUMP_IF_IN)))
                            jumpTo = o[2];
                        break;
                    case Opcode::JUMP_OUT:
                        RouteCompletion(frame, false, static_cast<int32_t>(o[0]), Value());
                        jumpTo = frame->index;
                        routed = true;
                        break;
                    case Opcode::SWITCH:
                    {
                        const int32_t target = code.switchTables[o[1]]->Lookup(r[o[0]]);
                        if (target >= 0)
                            jumpTo = static_cast<uint32_t>(target);
                        break;
                    }
                    case Opcode::RETURN: returning = true; returned = reg(o[0]); break;
                    case Opcode::RETURN_UNDEFINED: returning = true; break;
                    case Opcode::THROW: throwing = true; thrown = r[o[0]]; break;
                    case Opcode::END_FINALLY:
                    {
                        const double kindNumber = r[o[0]].IsNumber() ? r[o[0]].AsNumber() : 0;
                        const int64_t kind = static_cast<int64_t>(kindNumber);
                        if (kind == 1)
                        {
                            throwing = true;
                            thrown = r[o[1]];
                        }
                        else if (kind == 2)
                        {
                            returning = true;
                            returned = r[o[1]];
                        }
                        else if (kind >= 3)
                        {
                            RouteCompletion(frame, false, static_cast<int32_t>(r[o[1]].AsNumber()), Value());
                            jumpTo = frame->index;
                            routed = true;
                        }
                        break;
                    }
                    default:
                    {
                        core::String message;
                        core::Format(message, "The bytecode interpreter cannot run {0} yet.",
                                     core::StringView(op < OpcodeCount ? OpcodeTable[op].name : "an unknown instruction"));
                        m_runtime->ThrowTypeError(message);
                    }
                    }
                }
                catch (const ThrownValue& exception)
                {
                    throwing = true;
                    thrown = exception.GetValue();
                }
                if (throwing)
                {
                    SetPending(thrown);
                    Frame* handlerFrame = UnwindToHandler(frame);
                    if (handlerFrame == nullptr)
                        return Value();
                    frame = handlerFrame;
                    goto enterFrame;
                }
                if (returning)
                {
                    if (!code.handlers.IsEmpty() && RouteCompletion(frame, true, -1, returned))
                    {
                        at = frame->index;
                        continue;
                    }
                    if (frame->returnsToLoop == 0)
                        return returned;
                    frame = ReturnFromFrame(frame, returned);
                    goto enterFrame;
                }
                if (jumpTo <= at && !routed)
                {
                    try
                    {
                        TickBackwardJump(frame);
                    }
                    catch (const ThrownValue& exception)
                    {
                        SetPending(exception.GetValue());
                        Frame* handlerFrame = UnwindToHandler(frame);
                        if (handlerFrame == nullptr)
                            return Value();
                        frame = handlerFrame;
                        goto enterFrame;
                    }
                }
                at = jumpTo;
            }
        }
    }
}
