// The loop's property, element, delete and destructuring instructions, the
// generic forms of calls and construction, the built-ins script's
// operations and the Math functions computed in place.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/MathBuiltins.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/interpreter/NumericOperators.h"
#include "javascript/interpreter/PropertyCaches.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    namespace
    {
        // Any value that is not null, an empty one included, reads as "undefined", so callers test
        // for a nullish or empty value first.
        const char* PropertyInstructionNullishText(const Value& value) noexcept
        {
            return value.IsNull() ? "null" : "undefined";
        }

        // An index key of the Array fast paths: an integral number below
        // 2^32 - 1.
        bool PropertyInstructionIndex(const Value& key, uint32_t& index) noexcept
        {
            if (!key.IsNumber())
                return false;
            const double d = key.AsNumber();
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused as well. The test also has to come before the cast, which is undefined for a
            // double out of range.
            if (!(d >= 0 && d < 4294967295.0))
                return false;
            index = static_cast<uint32_t>(d);
            // The round trip refuses fractions: 1.5 truncates to 1, and 1 != 1.5. By then index is
            // already written, so callers may use it only when the result is true. -0 passes as
            // index 0.
            return static_cast<double>(index) == d;
        }

        // A Math function of one or two Number arguments computed in place.
        bool IntrinsicMathResult(Realm* realm, MathIntrinsic id, const Value* const* arguments, uint64_t count,
                                 double& out)
        {
            // The functions that take two arguments, a list or none return from this switch. The
            // others break out of it to the shared check of a single Number argument below.
            switch (id)
            {
            case MathIntrinsic::Atan2:
            case MathIntrinsic::Imul:
            case MathIntrinsic::Pow:
            {
                // An argument that is not a Number makes the function give up instead of
                // converting it: the conversion could run script, and the ordinary call would then
                // run it a second time.
                if (count < 2 || !arguments[0]->IsNumber() || !arguments[1]->IsNumber())
                    return false;
                const double a = arguments[0]->AsNumber();
                const double b = arguments[1]->AsNumber();
                // Imul multiplies as unsigned, where overflow wraps modulo 2^32, and reads the low
                // 32 bits as signed: -1 and 5 give 0xFFFFFFFF * 5 = 0xFFFFFFFB, which is -5. A
                // signed multiplication would be undefined on overflow.
                if (id == MathIntrinsic::Atan2)
                    out = std::atan2(a, b);
                else if (id == MathIntrinsic::Pow)
                    out = NumberPow(a, b);
                else
                    out = static_cast<double>(static_cast<int32_t>(NumberToUint32(a) * NumberToUint32(b)));
                return true;
            }
            case MathIntrinsic::Hypot:
            case MathIntrinsic::Max:
            case MathIntrinsic::Min:
            {
                // Three slots are enough because EvaluateIntrinsic caps the count at 3.
                double values[3];
                for (uint64_t i = 0; i < count; ++i)
                {
                    if (!arguments[i]->IsNumber())
                        return false;
                    values[i] = arguments[i]->AsNumber();
                }
                // Hypot scales by the largest magnitude, as the general
                // function does, so finite results stay finite.
                out = id == MathIntrinsic::Hypot ? MathHypot(values, count)
                                                 : MathMinMax(values, count, id == MathIntrinsic::Max);
                return true;
            }
            case MathIntrinsic::Random:
                if (realm == nullptr)
                    return false;
                out = realm->NextRandom();
                return true;
            default: break;
            }
            // Ids past Trunc are refused here, since the default case of the switch below would
            // otherwise compute them as trunc.
            if (id == MathIntrinsic::None || static_cast<uint8_t>(id) > static_cast<uint8_t>(MathIntrinsic::Trunc) ||
                count < 1 || !arguments[0]->IsNumber())
                return false;
            const double x = arguments[0]->AsNumber();
            switch (id)
            {
            case MathIntrinsic::Abs: out = std::fabs(x); break;
            case MathIntrinsic::Acos: out = std::acos(x); break;
            case MathIntrinsic::Asin: out = std::asin(x); break;
            case MathIntrinsic::Atan: out = std::atan(x); break;
            case MathIntrinsic::Cbrt: out = std::cbrt(x); break;
            case MathIntrinsic::Ceil: out = std::ceil(x); break;
            case MathIntrinsic::Clz32:
            {
                const uint32_t n = NumberToUint32(x);
                // __builtin_clz is undefined for 0, so zero is answered apart. For 1 it gives 31.
                out = n == 0 ? 32.0 : static_cast<double>(__builtin_clz(n));
                break;
            }
            case MathIntrinsic::Cos: out = std::cos(x); break;
            case MathIntrinsic::Exp: out = std::exp(x); break;
            case MathIntrinsic::Floor: out = std::floor(x); break;
            case MathIntrinsic::Fround: out = static_cast<double>(static_cast<float>(x)); break;
            case MathIntrinsic::Log: out = std::log(x); break;
            case MathIntrinsic::Log10: out = std::log10(x); break;
            case MathIntrinsic::Log2: out = std::log2(x); break;
            // std::round would not do here: it takes -2.5 to -3, where Math.round gives -2.
            case MathIntrinsic::Round: out = MathRound(x); break;
            // Both comparisons fail for NaN, 0 and -0, so x itself is the result and the sign of a
            // zero is kept.
            case MathIntrinsic::Sign: out = x > 0 ? 1.0 : x < 0 ? -1.0 : x; break;
            case MathIntrinsic::Sin: out = std::sin(x); break;
            case MathIntrinsic::Sqrt: out = std::sqrt(x); break;
            case MathIntrinsic::Tan: out = std::tan(x); break;
            // Negative numbers are floored by magnitude to round toward zero: -1.5 gives
            // -floor(1.5) = -1, and -0.5 gives -0.
            default: out = x < 0 ? -std::floor(-x) : std::floor(x); break;  // trunc
            }
            return true;
        }
    }

    void Interpreter::DeleteKey(Frame* frame, Value& destination, const Value& object, const Value& key, bool computed)
    {
        // For a computed key this check must come before ToPropertyKey, which can run the key's
        // own toString: the error for a null or undefined base has to be thrown before any such
        // script runs.
        if (computed && (object.IsNullish() || object.IsEmpty()))
        {
            core::String message;
            core::Format(message, "Cannot convert {0} to object", PropertyInstructionNullishText(object));
            m_runtime->ThrowTypeError(message);
        }
        const StringRef propertyKey = ToPropertyKey(m_runtime, key);
        const CellRef target = ToObject(m_runtime, object);
        const bool deleted = target.As<Object>()->Delete(propertyKey.Get());
        // A refused delete throws only in strict code; elsewhere it just gives false.
        if (!deleted && frame->strict)
        {
            core::String message;
            core::Format(message, "Cannot delete property '{0}'", PropertyKeyText(*propertyKey));
            m_runtime->ThrowTypeError(message);
        }
        // Written after the last use of object and key, so the destination may share a register
        // with either of them.
        destination = Value::Boolean(deleted);
    }

    // Converts a key once, so that later uses of the settled value do not run its toString or
    // valueOf again. An array index stays a Number, and everything else becomes a property key.
    void Interpreter::SettleKey(Value& destination, const Value& object, const Value& key)
    {
        if (key.IsObject())
        {
            // Only an object key needs this check, because only its conversion can run script, and
            // the error for the base must come before that.
            if (object.IsNullish() || object.IsEmpty())
            {
                core::String message;
                core::Format(message, "Cannot read properties of {0}", PropertyInstructionNullishText(object));
                m_runtime->ThrowTypeError(message);
            }
        }
        else
        {
            uint32_t index;
            // The number 7 is stored as it is and needs no string, while 1.5 goes on to
            // ToPropertyKey and becomes "1.5".
            if (key.IsNumber() && IsArrayIndexNumber(key.AsNumber(), index))
            {
                destination = key;
                return;
            }
        }
        destination = Value::FromStringRef(ToPropertyKey(m_runtime, key));
    }

    void Interpreter::CheckDestructible(const Value& value)
    {
        // An empty value is refused like undefined and is named so in the message.
        if (!value.IsNullish() && !value.IsEmpty())
            return;
        core::String message;
        const char* text = PropertyInstructionNullishText(value);
        core::Format(message, "Cannot destructure '{0}' as it is {0}.", text);
        m_runtime->ThrowTypeError(message);
    }

    void Interpreter::ConstructGeneric(Value& out, Frame* frame, const Value& constructor, const Value* arguments,
                                       uint64_t count)
    {
        // The order of the tests matters: the cell may be cast to Object only once IsObject holds.
        if (!constructor.IsObject() || !static_cast<Object*>(constructor.AsCell())->IsConstructor())
            ThrowNotCallableAt(frame, true);
        out = Construct(m_runtime, constructor, arguments, count);
    }

    void Interpreter::RunBuiltinOperation(Value& out, Frame* frame, uint32_t number, const Value& a, const Value& b,
                                          const Value& c)
    {
        // Operations 2 and 4 never set out, and operation 5 leaves it alone for an index past the
        // arguments, so this value is their result. Since a, b and c are read after this line, out
        // must not be the same slot as any of them.
        out = Value();
        switch (number)
        {
        case 1:
        {
            const CellRef object = ToObject(m_runtime, a);
            out = Value::Number(LengthOfArrayLike(m_runtime, object.As<Object>()));
            return;
        }
        case 2:
            if (!a.IsObject() || !static_cast<Object*>(a.AsCell())->IsCallable())
            {
                core::String message;
                core::Format(message, "{0} is not a function", DescribeValue(m_runtime, a));
                m_runtime->ThrowTypeError(message);
            }
            return;
        case 3:
        {
            const CellRef object = ToObject(m_runtime, a);
            ArraySpeciesCreate(m_runtime, out, object.As<Object>(), ToNumber(m_runtime, b));
            return;
        }
        case 4:
        {
            const CellRef object = ToObject(m_runtime, a);
            uint32_t index;
            // Only an Array with a Number index takes the short way. A key such as "3" or
            // 4294967295, or a DefineIndex that gives false, goes on to the general definition
            // below.
            if (object.As<Object>()->Kind() == ObjectKind::Array &&
                PropertyInstructionIndex(b, index) && object.As<Object>()->DefineIndex(index, c))
                return;
            const StringRef key = ToPropertyKey(m_runtime, b);
            // A refused definition throws whatever the mode of the code, unlike a refused delete
            // in DeleteKey.
            if (!object.As<Object>()->DefineOwnProperty(key.Get(), PropertyDescriptor::Data(c, 7)))
            {
                core::String message;
                core::Format(message, "Cannot define property '{0}'", PropertyKeyText(*key));
                m_runtime->ThrowTypeError(message);
            }
            return;
        }
        case 5:
        {
            // NaN, -1 and below, and 2^64 and above index past every argument.
            const double d = a.IsNumber() ? a.AsNumber() : NAN;
            // The bound is -1 and not 0 because the cast truncates toward zero: -0.5 selects
            // argument 0 and 2.9 selects argument 2. The range must be tested before the cast,
            // which is undefined for values that uint64_t cannot hold.
            if (d > -1 && d < 18446744073709551616.0)
            {
                const uint64_t index = static_cast<uint64_t>(d);
                if (index < frame->argumentCount)
                    out = frame->arguments[index];
            }
            return;
        }
        case 6: out = Value::Number(static_cast<double>(frame->argumentCount)); return;
        case 7:
        {
            const StringRef text = ToString(m_runtime, a);
            // The case has no return of its own: it relies on ThrowTypeError not coming back, or
            // control would run on into the default case.
            m_runtime->ThrowTypeError(text->ToUtf8());
        }
        // Every number without a case of its own converts a to an object.
        default: out = Value::FromCell(ToObject(m_runtime, a).Get()); return;
        }
    }

    bool Interpreter::TryCallIntrinsic(const uint32_t* operands, Value* registers)
    {
        // The operands are the destination, the callee, the this value, the argument count and up
        // to three argument registers. 0xFFFFFFFF in place of a register stands for undefined.
        return EvaluateIntrinsic(registers[operands[1]],
                                 operands[2] == 0xFFFFFFFFu ? m_undefinedOperand : registers[operands[2]], operands,
                                 registers);
    }

    // Computes a native call without the general call path. True means the destination register
    // holds the result. On false no register has been written, so the caller can still make the
    // call in the ordinary way.
    bool Interpreter::EvaluateIntrinsic(const Value& callee, const Value& thisValue, const uint32_t* operands,
                                        Value* registers)
    {
        if (!callee.IsObject())
            return false;
        auto* function = static_cast<Object*>(callee.AsCell());
        if (function->GetFunctionClass() != FunctionClass::Native)
            return false;
        // The instruction has room for three argument registers, operands 4 to 6, so the count is
        // capped before it indexes them or the local arrays.
        const uint32_t count = operands[3] > 3 ? 3 : operands[3];
        const Value* arguments[3];
        for (uint32_t i = 0; i < count; ++i)
            arguments[i] = operands[4 + i] == 0xFFFFFFFFu ? &m_undefinedOperand : &registers[operands[4 + i]];
        // A function with a Math id is computed by IntrinsicMathResult. One without an id needs a
        // fast callback, or the call is left to the general path.
        const auto id = static_cast<MathIntrinsic>(function->InlineOperation());
        if (id == MathIntrinsic::None)
        {
            NativeFunction* native = function->AsNativeFunction();
            if (native == nullptr || native->FastCallback() == nullptr)
                return false;
            // The fast entry reads its arguments in place when they are
            // consecutive registers; otherwise from copies.
            bool consecutive = true;
            // Registers 5, 6, 7 can be passed as a pointer to register 5. Registers 5 and 7
            // cannot, nor can a register followed by the shared undefined operand, which lies
            // elsewhere. With no argument or one there is nothing to compare.
            for (uint32_t i = 1; i < count; ++i)
                if (arguments[i] != arguments[i - 1] + 1)
                    consecutive = false;
            if (!consecutive)
                return CallIntrinsicCopied(operands, registers, callee, thisValue);
            // Kept in a local until the callback is done, because the destination may be one of
            // the registers the callback is still reading as an argument or as this.
            Value result;
            if (!native->FastCallback()(m_runtime, thisValue, count > 0 ? arguments[0] : nullptr, count, result))
                return false;
            registers[operands[0]] = static_cast<Value&&>(result);
            return true;
        }
        double result;
        // Random draws from the realm of the function itself, which need not be the realm of the
        // calling code.
        if (!IntrinsicMathResult(function->GetRealm(), id, arguments, count, result))
            return false;
        registers[operands[0]] = Value::Number(result);
        return true;
    }

    // Reads a global name and, when the caches allow, also does the method read and the call that
    // follow it. The result is the number of words to advance: 4 for the name alone, 9 with the
    // method read, 17 with the call.
    uint32_t Interpreter::GetNameForIntrinsic(Frame* frame, const uint32_t* operands)
    {
        const FunctionCode& code = *frame->code;
        Value* registers = frame->registers;
        HopSlot* hint = const_cast<HopSlot*>(&code.nameCacheHops[operands[2]]);
        GlobalNameCache& nameCache = code.nameCaches[operands[2]];
        Object* global = nullptr;
        Object* holder = GlobalNameHolder(frame, *hint, nameCache, global);
        // Only Data and Accessor records have a slot that ValueAt can read here; any other kind
        // goes the slow way even when the holder matches.
        if (holder == nullptr || (nameCache.cache.kind != PropertyCache::Data &&
                                  nameCache.cache.kind != PropertyCache::Accessor))
        {
            GetNameSlow(registers[operands[0]], frame, code.names[operands[1]].Get(), hint, nameCache);
            return 4;
        }
        Value receiver = holder->ValueAt(nameCache.cache.index);
        if (nameCache.cache.kind == PropertyCache::Accessor)
        {
            // The holder may be a prototype of the global object, but the getter's this value is
            // the global object itself. The local passes in what the slot holds and takes the
            // getter's result, and the run stops after the name.
            CallCachedGetter(receiver, Value::FromCell(global), receiver);
            registers[operands[0]] = static_cast<Value&&>(receiver);
            return 4;
        }
        // The run goes on with GET_PROPERTY_FOR_INTRINSIC (5 words), then
        // CALL_INTRINSIC (8 words).
        const uint32_t* property = operands + 4;
        const uint32_t* call = operands + 9;
        if (receiver.IsObject())
        {
            const PropertyCache& cache = code.propertyCaches[property[3]];
            // Only a Data record is used, so finding the method never runs a getter.
            Object* methodHolder =
                cache.kind == PropertyCache::Data ? MatchPropertyCache(cache, static_cast<Object*>(receiver.AsCell()))
                                                  : nullptr;
            if (methodHolder != nullptr)
            {
                const Value method = methodHolder->ValueAt(cache.index);
                // On success all three instructions are done: 4 + 5 + 8 = 17 words. The registers
                // for the name and the method are then left unwritten, which relies on no later
                // instruction reading them.
                if (EvaluateIntrinsic(method, receiver, call, registers))
                    return 17;
                // The call could not be done in place, so both registers are filled in the order
                // the two reads would have filled them, and the loop resumes at the call, 4 + 5 =
                // 9 words on.
                registers[operands[0]] = static_cast<Value&&>(receiver);
                registers[property[0]] = method;
                return 9;
            }
        }
        // For a primitive receiver or a method cache miss only the name is settled, and
        // GET_PROPERTY_FOR_INTRINSIC runs next as its own instruction.
        registers[operands[0]] = static_cast<Value&&>(receiver);
        return 4;
    }

    // Reads a method and, on a cache hit, tries the CALL_INTRINSIC behind it as well. The result
    // is 5 words for the read alone or 5 + 8 = 13 for both.
    uint32_t Interpreter::GetPropertyForIntrinsic(Frame* frame, const uint32_t* operands)
    {
        const FunctionCode& code = *frame->code;
        Value* registers = frame->registers;
        const Value& base = registers[operands[1]];
        PrimitiveString* key = code.names[operands[2]].Get();
        PropertyCache& cache = code.propertyCaches[operands[3]];
        // A string has no shape to match, so the chain check starts at its prototype, while the
        // call still gets the string itself as this. Other primitives leave start null and take
        // the slow way.
        Object* start = base.IsObject()   ? static_cast<Object*>(base.AsCell())
                        : base.IsString() ? GetPrimitivePrototype(m_runtime, base)
                                          : nullptr;
        Object* holder =
            start != nullptr && cache.kind == PropertyCache::Data ? MatchPropertyCache(cache, start) : nullptr;
        if (holder == nullptr)
        {
            GetPropertySlow(registers[operands[0]], base, key, &cache);
            return 5;
        }
        const Value method = holder->ValueAt(cache.index);
        // The call's operands begin 5 words on. Its own this operand is not consulted: base is
        // passed directly, and the method's register stays unwritten on success.
        if (EvaluateIntrinsic(method, base, operands + 5, registers))
            return 13;
        // base refers to a register that may be this same destination, so the method is stored
        // only after the attempted call has finished with base.
        registers[operands[0]] = method;
        return 5;
    }

    // Takes over from EvaluateIntrinsic when the arguments do not lie side by side, gathering them
    // into one array for the callback. The callee must already be known to be an object, since it
    // is cast unchecked.
    bool Interpreter::CallIntrinsicCopied(const uint32_t* operands, Value* registers, const Value& callee,
                                          const Value& thisValue)
    {
        const uint32_t count = operands[3] > 3 ? 3 : operands[3];
        Value copies[3];
        for (uint32_t i = 0; i < count; ++i)
            copies[i] = operands[4 + i] == 0xFFFFFFFFu ? Value() : registers[operands[4 + i]];
        NativeFunction* native = static_cast<Object*>(callee.AsCell())->AsNativeFunction();
        if (native == nullptr || native->FastCallback() == nullptr)
            return false;
        // As in EvaluateIntrinsic, the destination is written only on success, since thisValue may
        // refer to that very register.
        Value result;
        if (!native->FastCallback()(m_runtime, thisValue, copies, count, result))
            return false;
        registers[operands[0]] = static_cast<Value&&>(result);
        return true;
    }
}
