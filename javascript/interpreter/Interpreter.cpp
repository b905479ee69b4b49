/*
 * Runs the register bytecode of script functions in one loop: a jump table takes common
 * instructions through short paths, and a switch handles what those decline. Calls between script
 * functions push a pooled frame and carry on in the same loop, so a return pops the frame, stores
 * the value in the caller's register and resumes there. Frames and their register windows are
 * taken and given back as a stack, so they must be released in the reverse order of their making.
 * Exceptions become a pending value, tried against the handlers of frame after frame until one
 * takes it or an entry frame is reached.
 */
#include "javascript/interpreter/Interpreter.h"

#include "core/BigUnsigned.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/interpreter/FunctionFrameEntry.h"
#include "javascript/interpreter/NumericOperators.h"
#include "javascript/interpreter/PropertyCaches.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/ScriptFunction.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Runtime.h"

#include <atomic>
#include <cmath>
#include <new>

namespace javascript
{
    namespace
    {
        // What a cache hit reads where its record names no entry of the holder.
        const Value ObjectNoValue;

        // How a built-in's direct entry, run by the loop's fast section, came back.
        enum class DirectCallOutcome : uint8_t
        {
            Declined, // left to the function's own call
            Returned,
            // The exception is already the pending one when this comes back, so the caller must go
            // on to unwind. The result value holds nothing to store.
            Threw,
        };

        // Operator codes 0 to 11 on two numbers: the addition of ADD and
        // ADD_INTEGER, else the Number kernel.
        [[gnu::always_inline]] inline double InterpreterNumberOperation(uint32_t code, double left, double right) noexcept
        {
            switch (code)
            {
            // The codes are distances from Opcode::ADD, so the callers pass the opcode minus ADD:
            // REMAINDER arrives as 4 and BIT_XOR as 11. Moving an opcode within that stretch of
            // the enumeration would change which operator runs here.
            case 0: return left + right;
            case 1: return left - right;
            case 2: return left * right;
            // A zero divisor needs no test: division of doubles gives an infinity or NaN, which is
            // what the language asks for.
            case 3: return left / right;
            case 4:
                // Positive integral operands that fit 31 bits: the integer
                // remainder, without the call.
                if (left > 0 && left <= 2147483647.0 && right > 0 && right <= 2147483647.0)
                {
                    // The range test comes before the casts because converting a double that does
                    // not fit an int32 is undefined in C++. Requiring both sides above zero rules
                    // out a zero divisor and the results of -0 (-4 % 2) that an integer cannot
                    // express. 7 % 3 gives 1 here; 7.5 truncates to 7, fails the comparison below
                    // and goes to the kernel.
                    const auto a = static_cast<int32_t>(left);
                    const auto b = static_cast<int32_t>(right);
                    if (static_cast<double>(a) == left && static_cast<double>(b) == right)
                        return static_cast<double>(a % b);
                }
                break;
            default: break;
            }
            // Bitwise operators on two int32 values need no conversion.
            if (code >= 6 && code <= 11 && left > -2147483649.0 && left < 2147483648.0 && right > -2147483649.0 &&
                right < 2147483648.0)
            {
                // The open bounds admit fractions just outside the int32 range, such as
                // 2147483647.5, because truncation brings them back inside. The comparison that
                // follows then turns them away. -0 compares equal to 0 and passes, which is right
                // since the bitwise operators read it as 0.
                const auto a = static_cast<int32_t>(left);
                const auto b = static_cast<int32_t>(right);
                if (static_cast<double>(a) == left && static_cast<double>(b) == right)
                {
                    // A shift uses the low five bits of its count alone, so a count of 33 shifts
                    // by 1 and a count of -1 by 31. Without the mask, a count of 32 or more would
                    // be undefined in C++.
                    const uint32_t shift = static_cast<uint32_t>(b) & 31;
                    switch (code)
                    {
                    // The shift runs on the unsigned bits, so a one moved into the sign place is
                    // no signed overflow: 1 << 31 becomes 2147483648 unsigned and -2147483648 once
                    // read back as signed.
                    case 6: return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) << shift));
                    case 7: return static_cast<double>(a >> shift);
                    // The unsigned result goes to the double directly, without passing through
                    // int32: -1 >>> 0 is 4294967295, which an int32 could not hold.
                    case 8: return static_cast<double>(static_cast<uint32_t>(a) >> shift);
                    case 9: return static_cast<double>(a & b);
                    case 10: return static_cast<double>(a | b);
                    // The range test on the code leaves 11 as the one value that can reach this
                    // default.
                    default: return static_cast<double>(a ^ b);
                    }
                }
            }
            // What is left for the kernel: exponentiation (code 5), remainders with a zero,
            // negative, fractional or large operand, and bitwise operators on a number that is no
            // exact int32.
            return NumberBinaryOperation(code, left, right);
        }

        // The number as an int32 when it holds one exactly; -0 gives 0, as
        // ToInt32 does.
        [[gnu::always_inline]] inline bool InterpreterInt32Of(double number, int32_t& out) noexcept
        {
            // Written as a negated range so that NaN, which fails every comparison, is turned away
            // too. The test must stand before the cast, which is undefined for a value out of
            // range.
            if (!(number > -2147483649.0 && number < 2147483648.0))
                return false;
            out = static_cast<int32_t>(number);
            // A fraction fails here with out already overwritten: 3.7 leaves 3 in it and returns
            // false. Callers may use out after a true result only.
            return static_cast<double>(out) == number;
        }

        // Equality of two Values of the same tag.
        [[gnu::always_inline]] inline bool InterpreterSameTagEqual(const Value& left, const Value& right) noexcept
        {
            // The tags must already be equal, since each case reads both sides as the left one's
            // type. Loose and strict equality agree once the types match, so one function serves
            // both operators.
            switch (left.Tag())
            {
            case ValueTag::Undefined:
            case ValueTag::Null: return true;
            case ValueTag::Boolean: return left.AsBoolean() == right.AsBoolean();
            // Comparing as doubles gives the language's answers without special cases: NaN differs
            // from itself, and 0 equals -0.
            case ValueTag::Number: return left.AsNumber() == right.AsNumber();
            case ValueTag::Object: return left.AsCell() == right.AsCell();
            default: return IsStrictlyEqual(left, right);
            }
        }

        // The `in` fast path: an integer key naming a present element of
        // an array's dense vector.
        bool InterpreterDenseElementPresent(const Value& key, const Value& object) noexcept
        {
            // A false answer means "not settled here", not "absent". Both callers follow it with
            // HasPropertySlow, which does the whole lookup and raises the error for a right side
            // that is no object.
            if (!key.IsNumber() || !object.IsObject())
                return false;
            auto* target = static_cast<Object*>(object.AsCell());
            if (target->Kind() != ObjectKind::Array)
                return false;
            const double index = key.AsNumber();
            // 4294967295 is excluded because the largest array index is one less; that number is
            // an ordinary property name. NaN fails the range test. -0 passes and becomes index 0,
            // which fits, as its property key is "0".
            if (!(index >= 0 && index < 4294967295.0) || index != std::trunc(index))
                return false;
            const ElementVector& elements = static_cast<ArrayObject*>(target)->Elements();
            const uint64_t at = static_cast<uint64_t>(index);
            // An empty slot is a hole: the array has no such element itself, but its prototype
            // chain may, so a hole has to answer false and leave the question open.
            return at < elements.Count() && !elements[at].IsEmpty();
        }

        // The binding a scoped instruction names, or null where the
        // general road must report the slot as missing.
        Binding* InterpreterFastBinding(const Interpreter::Frame* frame, uint32_t hops, uint32_t slot) noexcept
        {
            // Each hop moves one environment outwards, so 0 hops names the frame's current
            // environment and 2 hops the one around its parent. The loop also stops when the chain
            // runs out, leaving null for the test below.
            auto* environment = frame->environment.As<Environment>();
            for (uint32_t i = 0; i < hops && environment != nullptr; ++i)
                environment = environment->Outer();
            if (environment == nullptr || slot >= environment->Count())
                return nullptr;
            // The binding may still hold the empty value that marks its dead zone. This function
            // does not look; the callers that read or assign test for it, while a first
            // initialisation must accept it.
            return &environment->BindingAt(slot);
        }

        // The initialised binding a name site's hint (hops out, position)
        // still names, as the name lookup's own cached step checks it; null
        // where that lookup must run (with and eval scopes, a moved or
        // different binding, an import, the dead zone).
        Binding* InterpreterHintedBinding(const Interpreter::Frame* frame, const HopSlot& hint,
                                          const PrimitiveString* name) noexcept
        {
            // A negative part means the site has no position recorded.
            if (hint.hops < 0 || hint.index < 0)
                return nullptr;
            auto* environment = frame->environment.As<Environment>();
            // Inside a with statement or a scope that eval may add to, a nearer object or binding
            // could take over the name at run time, so a remembered position proves nothing there.
            if (environment == nullptr || environment->InsideWith() || environment->EvalScope())
                return nullptr;
            for (int32_t i = 0; i < hint.hops && environment != nullptr; ++i)
                environment = environment->Outer();
            if (environment == nullptr || static_cast<uint32_t>(hint.index) >= environment->Count())
                return nullptr;
            Binding* binding = &environment->BindingAt(static_cast<uint32_t>(hint.index));
            // The recorded position is only a guess until the name at it matches. Names are
            // compared by address, which is cheap, and a mismatch costs no more than the full
            // lookup. The empty value is the dead zone, whose error that lookup raises.
            if (binding->name.Get() != name || binding->import != 0 || binding->value.IsEmpty())
                return nullptr;
            return binding;
        }

        // Leaves the value undefined, an object's count dropped in place rather
        // than through the out-of-line general release. For registers and
        // plain fields only: it rebuilds all sixteen bytes, so never for a
        // value whose padding a record uses (a property entry's).
        [[gnu::always_inline]] inline void InterpreterClearValue(Value& value) noexcept
        {
            if (value.IsObject())
            {
                Cell* const cell = value.AsCell();
                // The count moves out with the cell: the slot is rebuilt
                // undefined without a release of its own.
                ::new (static_cast<void*>(&value)) Value();
                // The slot is already undefined when the count drops, so if this was the last
                // reference and the object's destruction leads back to this register, it finds
                // undefined and not a pointer to a dying cell.
                cell->Release();
                return;
            }
            value = Value();
        }

        // The script function a value is, else null.
        ScriptFunction* InterpreterScriptFunction(const Value& value) noexcept
        {
            if (!value.IsObject())
                return nullptr;
            auto* object = static_cast<Object*>(value.AsCell());
            // The cast is valid only because the function class was tested first. Built-ins and
            // callables of other classes give null, which sends the caller to a more general kind
            // of call.
            return object->GetFunctionClass() == FunctionClass::Script ? static_cast<ScriptFunction*>(object) : nullptr;
        }

        // The opcodes each label of the fast section runs, as ranges (first, last) of the
        // enumeration; a label with more than one range has as many rows. This one list fills the
        // dispatch table and gives each label the instruction length it adds, so the two cannot
        // disagree. Each fails to compile: a label whose opcodes differ in length (unless it tells
        // the odd one apart itself), a label that adds a length but has no row, a row naming no
        // label, an opcode on two rows.
#define INTERPRETER_FAST_LABELS(X)                                                                            \
    X(fastMove, MOVE, MOVE)                                                                                   \
    X(fastLoadConstant, LOAD_CONSTANT, LOAD_CONSTANT)                                                         \
    X(fastLoadUndefined, LOAD_UNDEFINED, LOAD_UNDEFINED)                                                      \
    X(fastLoadNull, LOAD_NULL, LOAD_NULL)                                                                     \
    X(fastLoadTrue, LOAD_TRUE, LOAD_TRUE)                                                                     \
    X(fastLoadFalse, LOAD_FALSE, LOAD_FALSE)                                                                  \
    X(fastLoadInteger, LOAD_INTEGER, LOAD_INTEGER)                                                            \
    X(fastGetScoped, GET_SCOPED, GET_SCOPED)                                                                  \
    X(fastSetScoped, SET_SCOPED, SET_SCOPED)                                                                  \
    X(fastInitialiseScoped, INITIALISE_SCOPED, INITIALISE_SCOPED)                                             \
    X(fastGetName, GET_NAME, GET_NAME_FOR_CALL)                                                               \
    X(fastSetName, SET_NAME, SET_NAME)                                                                        \
    X(fastNumberOperator, REMAINDER, BIT_XOR)                                                                 \
    X(fastAddNumbers, ADD, ADD)                                                                               \
    X(fastSubtract, SUBTRACT, SUBTRACT)                                                                       \
    X(fastMultiply, MULTIPLY, MULTIPLY)                                                                       \
    X(fastDivide, DIVIDE, DIVIDE)                                                                             \
    X(fastEqual, EQUAL, STRICT_NOT_EQUAL)                                                                     \
    X(fastLess, LESS, GREATER_EQUAL)                                                                          \
    X(fastAddImmediate, ADD_INTEGER, ADD_INTEGER)                                                             \
    X(fastSubtractImmediate, SUBTRACT_INTEGER, SUBTRACT_INTEGER)                                              \
    X(fastAddInteger, MULTIPLY_INTEGER, SHIFT_RIGHT_UNSIGNED_INTEGER)                                         \
    X(fastBitAndImmediate, BIT_AND_INTEGER, BIT_AND_INTEGER)                                                  \
    X(fastBitOrImmediate, BIT_OR_INTEGER, BIT_OR_INTEGER)                                                     \
    X(fastBitXorImmediate, BIT_XOR_INTEGER, BIT_XOR_INTEGER)                                                  \
    X(fastNot, NOT, NOT)                                                                                      \
    X(fastIncrement, INCREMENT, DECREMENT)                                                                    \
    X(fastJump, JUMP, JUMP)                                                                                   \
    X(fastJumpIfTrue, JUMP_IF_TRUE, JUMP_IF_TRUE)                                                             \
    X(fastJumpIfFalse, JUMP_IF_FALSE, JUMP_IF_FALSE)                                                          \
    X(fastJumpIfLess, JUMP_IF_LESS, JUMP_IF_NOT_GREATER_EQUAL)                                                \
    X(fastJumpIfStrictEqual, JUMP_IF_STRICT_EQUAL, JUMP_IF_STRICT_NOT_EQUAL)                                  \
    X(fastJumpIfLess, JUMP_IF_LESS_INTEGER, JUMP_IF_NOT_GREATER_EQUAL_INTEGER)                                \
    X(fastJumpIfStrictEqualInteger, JUMP_IF_STRICT_EQUAL_INTEGER, JUMP_IF_STRICT_NOT_EQUAL_INTEGER)           \
    X(fastReturn, RETURN, RETURN)                                                                             \
    X(fastGetProperty, GET_PROPERTY, GET_PROPERTY)                                                            \
    X(fastSetProperty, SET_PROPERTY, SET_PROPERTY)                                                            \
    X(fastGetElement, GET_ELEMENT, GET_ELEMENT)                                                               \
    X(fastCall, CALL, CALL)                                                                                   \
    X(fastCallRegisters, CALL_REGISTERS, CALL_REGISTERS)                                                      \
    X(fastToNumeric, TO_NUMERIC, TO_NUMERIC)                                                                  \
    X(fastNegate, NEGATE, NEGATE)                                                                             \
    X(fastPostIncrement, POST_INCREMENT, POST_DECREMENT)                                                      \
    X(fastNew, NEW, NEW)                                                                                      \
    X(fastSetElement, SET_ELEMENT, SET_ELEMENT)                                                               \
    X(fastReturn, RETURN_UNDEFINED, RETURN_UNDEFINED)                                                         \
    X(fastGetProperty, GET_PROPERTY_CHAINED, GET_PROPERTY_CHAINED)                                            \
    X(fastGetPrivate, GET_PRIVATE, GET_PRIVATE)                                                               \
    X(fastSetPrivate, SET_PRIVATE, SET_PRIVATE)                                                               \
    X(fastMakeClosure, MAKE_CLOSURE, MAKE_CLOSURE)

        // One row of the list with its label kept as text. Addresses of labels exist only inside
        // Execute, so the compile-time checks out here match rows by name.
        struct InterpreterFastRow
        {
            const char* label;
            Opcode first;
            Opcode last;
        };

        // The list is expanded here with the labels as strings, for the length and overlap checks.
        // Execute expands the same list a second time with the labels' addresses to fill its jump
        // table.
        constexpr InterpreterFastRow InterpreterFastRows[] = {
#define INTERPRETER_FAST_ROW(label, first, last) {#label, Opcode::first, Opcode::last},
            INTERPRETER_FAST_LABELS(INTERPRETER_FAST_ROW)
#undef INTERPRETER_FAST_ROW
        };

        // A label's name as a template argument.
        struct InterpreterFastName
        {
            // Filled with zeros, so the text is terminated and two equal names have equal bytes
            // throughout. A class type used as a template argument needs its members public, hence
            // a plain array.
            char text[32] = {};
            // Not explicit, so that a string literal can stand directly as the template argument,
            // as in InterpreterFastLength<"fastMove">. N counts the closing zero, which leaves
            // room for 31 characters.
            template <size_t N>
            consteval InterpreterFastName(const char (&name)[N])
            {
                static_assert(N <= sizeof text, "A fast label's name fits the buffer.");
                for (size_t i = 0; i < N; ++i)
                    text[i] = name[i];
            }
            // A match must be whole, because some labels begin with another's name. For fastJump
            // against fastJumpIfTrue the first eight characters agree, then the final test finds
            // an 'I' where the zero should be and says no. A label shorter than the text ends the
            // loop at its own zero, before anything past it is read.
            constexpr bool Names(const char* label) const
            {
                size_t i = 0;
                for (; text[i] != 0; ++i)
                    if (label[i] != text[i])
                        return false;
                return label[i] == 0;
            }
        };

        // Every listed opcode is known and goes to one label only: a second claim would leave
        // the table's choice to the order of the rows.
        constexpr bool InterpreterFastRowsDisjoint() noexcept
        {
            bool claimed[OpcodeCount] = {};
            for (const InterpreterFastRow& row : InterpreterFastRows)
            {
                // A row whose ends are swapped would make the loop below run zero times and pass
                // unnoticed, leaving its opcodes out of the fast section. It is refused instead.
                if (row.last < row.first)
                    return false;
                for (uint32_t op = static_cast<uint32_t>(row.first); op <= static_cast<uint32_t>(row.last); ++op)
                {
                    if (op >= OpcodeCount || claimed[op])
                        return false;
                    claimed[op] = true;
                }
            }
            return true;
        }
        // Evaluated while compiling, so an opcode listed twice stops the build rather than
        // changing which code runs.
        static_assert(InterpreterFastRowsDisjoint(), "Every opcode of the fast section goes to one label.");

        // The length every opcode the label runs shares, leaving out `apart` (OpcodeCount for
        // none); 0 when they differ or the label runs none.
        constexpr uint32_t InterpreterFastSharedLength(const InterpreterFastName& label, uint32_t apart) noexcept
        {
            // Starts at 0, meaning no opcode seen yet. A label without rows therefore ends with 0
            // as well, and the callers treat a missing label and differing lengths as the same
            // failure.
            uint32_t length = 0;
            for (const InterpreterFastRow& row : InterpreterFastRows)
                if (label.Names(row.label))
                    for (uint32_t op = static_cast<uint32_t>(row.first); op <= static_cast<uint32_t>(row.last); ++op)
                        if (op != apart)
                        {
                            // Compares each further opcode with the first one's length. One odd
                            // opcode is enough to fail, because a label adds a single constant to
                            // reach the next instruction, and a wrong constant would land in the
                            // middle of an operand list.
                            if (length != 0 && InstructionLength(op) != length)
                                return 0;
                            length = InstructionLength(op);
                        }
            return length;
        }

        // Tells whether a label's rows include an opcode. It backs the check that the opcode set
        // apart really belongs to the label.
        constexpr bool InterpreterFastRuns(const InterpreterFastName& label, uint32_t op) noexcept
        {
            for (const InterpreterFastRow& row : InterpreterFastRows)
                if (label.Names(row.label) && static_cast<uint32_t>(row.first) <= op &&
                    op <= static_cast<uint32_t>(row.last))
                    return true;
            return false;
        }

        // The length of a fast label's instructions, from the label's rows, as a constant: the
        // next index is then the current one plus a constant rather than a table load, which kept
        // each instruction's operand loads waiting on the previous instruction's opcode.
        template <InterpreterFastName Label>
        consteval uint32_t InterpreterFastLength() noexcept
        {
            // A constexpr variable makes the compiler work the search through the rows out once.
            // At run time only the number is left.
            constexpr uint32_t length = InterpreterFastSharedLength(Label, OpcodeCount);
            static_assert(length != 0, "A fast label is listed and its opcodes share one length.");
            return length;
        }

        // The same for a label that tells one of its opcodes apart at run time: that opcode's
        // length and the length the others share.
        struct InterpreterFastLengthsApart
        {
            uint32_t apart;
            uint32_t others;
        };
        template <InterpreterFastName Label, Opcode Apart>
        consteval InterpreterFastLengthsApart InterpreterFastLengths() noexcept
        {
            // Setting apart an opcode the label does not run would exclude nothing, and the label
            // would then use that foreign opcode's length. The build stops before that.
            static_assert(InterpreterFastRuns(Label, static_cast<uint32_t>(Apart)), "The label runs the opcode apart.");
            constexpr uint32_t others = InterpreterFastSharedLength(Label, static_cast<uint32_t>(Apart));
            static_assert(others != 0, "A fast label's other opcodes share one length.");
            return {InstructionLength(static_cast<uint32_t>(Apart)), others};
        }

        // Booleans and numbers, the usual results of a condition, are settled in line. Strings,
        // objects and the rest go to ToBoolean. None of these roads runs script, so a conditional
        // jump can use the answer without a throwing path.
        bool InterpreterTruthy(const Value& value) noexcept
        {
            if (value.IsBoolean())
                return value.AsBoolean();
            if (value.IsNumber())
            {
                const double d = value.AsNumber();
                // The comparison of d with itself fails for NaN alone, so NaN is falsy. Both zeros
                // equal 0 and are falsy too.
                return d == d && d != 0;
            }
            return ToBoolean(value);
        }
    }

    // Registers the new interpreter as the runtime's script runner. The runtime must outlive it,
    // because the destructor still calls on it.
    Interpreter::Interpreter(Runtime* runtime) : m_runtime(runtime)
    {
        runtime->SetScriptRunner(this);
        InstallGeneratorEntries();
    }

    Interpreter::~Interpreter()
    {
        // Another interpreter may have registered since. Clearing the runner without this test
        // would unregister that one.
        if (m_runtime->GetScriptRunner() == this)
            m_runtime->SetScriptRunner(nullptr);
        // Suspended generators unwind their own stacks before the frames go.
        while (!m_generators.IsEmpty())
            CloseGenerator(m_generators[m_generators.Count() - 1]);
        // Comes after every generator has been closed, since closing one unwinds the stack it is
        // suspended on. The frames and the hash tables go last.
        DestroyDeepStacks();
        while (m_currentFrame != nullptr)
        {
            // Works from the innermost frame outwards. The release of a frame sets the register
            // top back to the start of its own window, so releasing an outer frame first would put
            // the top below registers still in use.
            Frame* frame = m_currentFrame;
            PopFrame(frame, frame->caller);
            ReleaseFrame(frame);
        }
        ReleaseHashTables();
    }

    Value Interpreter::TakePendingException() noexcept
    {
        // Empties the slot as it hands the value over: nothing is pending afterwards. Code that
        // cannot deal with the exception has to call SetPending again, as UnwindToHandler does
        // when a frame has no handler.
        m_exceptionPending = 0;
        Value value = static_cast<Value&&>(m_pendingException);
        m_pendingException = Value();
        return value;
    }

    void Interpreter::SetPending(const Value& value)
    {
        // The flag is kept beside the value because a script may throw undefined: the value alone
        // could not tell that from no exception at all.
        m_pendingException = value;
        m_exceptionPending = 1;
    }

    Interpreter::Frame* Interpreter::NewFrame()
    {
        // Grows the pool by one frame. The test counts the frame about to be added and runs before
        // anything changes, so an overflow leaves the pool as it was. The script sees it as a
        // stack overflow, which is what runaway recursion looks like.
        if ((m_framePool.Count() + 1) * FrameCharge > PoolCapBytes)
            m_runtime->ThrowStackOverflow();
        m_framePool.PushBack(core::Ptr<Frame>(new Frame()));
        // The pool holds pointers to frames rather than frames, so its growth does not move a
        // frame that callers and the loop already point to.
        return m_framePool[m_framePool.Count() - 1].Get();
    }

    void Interpreter::NewRegisterBlock(uint32_t slots)
    {
        // Blocks are used as a stack: those below m_blocksInUse are taken, and those above were
        // allocated earlier and wait for reuse. A new one is allocated only when none waits.
        if (m_blocksInUse == m_blockPool.Count())
        {
            if ((m_blockPool.Count() + 1) * BlockBytes > PoolCapBytes)
                m_runtime->ThrowStackOverflow();
            m_blockPool.PushBack(core::Ptr<RegisterBlock>(new RegisterBlock()));
        }
        // Remembers how far the block being left was filled. ReleaseFrameInline reads this back
        // when the new block's first window goes, so the registers below continue where they
        // stopped.
        if (m_blocksInUse > 0)
            m_blockPool[m_blocksInUse - 1]->savedTop = m_registerTop;
        RegisterBlock* block = m_blockPool[m_blocksInUse].Get();
        m_blocksInUse += 1;
        // The top is moved past the new window at once, so PrepareFrame finds the window's start
        // by subtracting slots again. The count must fit one block; PrepareFrame gives larger
        // frames registers of their own before it comes here.
        m_registerTop = block->registers + slots;
        m_blockEnd = block->registers + RegistersPerBlock;
    }

    // Takes a frame and its registers and fills in what the call passes. It does not link the
    // frame to its caller or make it current: PushFrame and PushPlainFrame do that afterwards.
    // With fits set, PlainFrameFits must have answered yes, and the size and pool tests are
    // skipped.
    Interpreter::Frame* Interpreter::PrepareFrame(const FunctionCode& code, const Value& thisValue,
                                                  const Value* arguments, uint64_t count, bool fits,
                                                  bool copyArguments, bool strict)
    {
        // The window holds the function's registers, then the copied arguments. A function of 6
        // registers and 2 parameters called with 3 copied arguments gets 9 slots: the arguments
        // stand in 6 to 8, and the first two appear again in 0 and 1 as parameters. The sum is 64
        // bits wide so that the cap below sees a large count before it is narrowed.
        const uint64_t slots64 = code.registerCount + (copyArguments ? count : 0);
        if (!fits && slots64 > LargeFrameRegisterCap)
            m_runtime->ThrowStackOverflow();
        const uint32_t slots = static_cast<uint32_t>(slots64);
        // The number of frames in use is also the index of the next free one, which holds as long
        // as frames are released in reverse order.
        Frame* frame = fits || m_framesInUse < m_framePool.Count() ? m_framePool[m_framesInUse].Get() : NewFrame();
        Value* window;
        if (fits)
        {
            window = m_registerTop;
            m_registerTop += slots;
        }
        else if (slots > RegistersPerBlock)
        {
            // More registers than a block holds: a window of the frame's own.
            frame->ownRegisters.Resize(slots);
            // The shared register top stays where it is for such a frame. The release recognises
            // it by its slot count and frees the array instead of moving the top.
            window = frame->ownRegisters.Data();
        }
        else if (m_registerTop == nullptr || static_cast<uint64_t>(m_blockEnd - m_registerTop) < slots)
        {
            // The rest of the current block stays unused until this frame goes, because a window
            // has to be contiguous: registers are reached as offsets from one pointer.
            NewRegisterBlock(slots);
            window = m_registerTop - slots;
        }
        else
        {
            window = m_registerTop;
            m_registerTop += slots;
        }
        // Counted only now that the frame and the window are both in hand. The steps above can
        // throw, and doing so earlier would leave a frame counted that nobody releases.
        m_framesInUse += 1;
        frame->registers = window;
        frame->slotCount = slots;
        // Every slot of a window comes undefined (a released frame clears
        // its own): the copies are built in place, with no old value to drop.
        if (copyArguments)
        {
            // Copies take a counted reference to each argument, so the source may be a temporary
            // array that ends before the callee runs. In the other branch the frame only points at
            // the caller's values, which must then stay in place for as long as the callee runs.
            for (uint64_t i = 0; i < count; ++i)
                ::new (static_cast<void*>(window + code.registerCount + i)) Value(arguments[i]);
            frame->arguments = window + code.registerCount;
        }
        else
            frame->arguments = arguments;
        // Parameters occupy the first registers. With fewer arguments than parameters the rest
        // stay undefined, as the language wants; surplus arguments are not put in registers but
        // remain reachable through the frame's argument pointer and count.
        const uint64_t parameters = count < code.parameterCount ? count : code.parameterCount;
        for (uint64_t i = 0; i < parameters; ++i)
            ::new (static_cast<void*>(window + i)) Value(arguments[i]);
        frame->code = &code;
        frame->strict = strict ? 1 : 0;
        frame->argumentCount = count;
        Realm* const current = m_runtime->CurrentRealm();
        frame->callerRealm = current;
        frame->realm = current;
        // Strict code and object receivers keep `this` as it is; sloppy code
        // sees an absent one as the realm's global this.
        if (strict || thisValue.IsObject())
        {
            // The common case ends here, before any lookup of the global object and without an
            // allocation.
            frame->thisValue = thisValue;
            return frame;
        }
        // Code that reads no `this` (none in its body, no arrow, class or
        // super there) never sees the global this or the wrapper it would
        // get: the frame holds neither. A body with a direct eval has no code
        // at all (the tree runs it); the function-scope test only guards.
        if (!code.needsThis && !code.needsThisEnvironment)
            return frame;
        if (thisValue.IsNullish())
        {
            // The realm's global this is preferred, with the global object behind it when none is
            // set. Without a realm there is nothing to put in its place, so the null or undefined
            // value is kept.
            Realm* thisRealm = frame->realm;
            Object* globalThis = thisRealm == nullptr                  ? nullptr
                                 : thisRealm->GlobalThis() != nullptr ? thisRealm->GlobalThis()
                                                                      : thisRealm->GlobalObject();
            frame->thisValue = globalThis != nullptr ? Value::FromCell(globalThis) : thisValue;
            return frame;
        }
        try
        {
            frame->thisValue = CallThisValue(frame->realm, thisValue, strict);
        }
        catch (...)
        {
            // The frame is already counted as in use but is not yet on the chain from
            // m_currentFrame, so no unwinding would come across it. It has to be given back here
            // before the exception goes on.
            ReleaseFrame(frame);
            throw;
        }
        return frame;
    }

    // Works out the `this` a callee sees. A strict callee gets the value unchanged; for a sloppy
    // one 5 becomes a Number object and undefined the global this. Making the wrapper allocates,
    // so the caller must be ready for a throw.
    Value Interpreter::CallThisValue(Realm* realm, const Value& thisValue, bool strict)
    {
        // Sloppy code sees an absent `this` as the realm's global this and a
        // primitive one as its wrapper object.
        Object* globalThis = realm == nullptr                   ? nullptr
                             : realm->GlobalThis() != nullptr ? realm->GlobalThis()
                                                              : realm->GlobalObject();
        if (!strict && thisValue.IsNullish() && globalThis != nullptr)
            return Value::FromCell(globalThis);
        // A null or undefined value that found no global object above is excluded here and
        // returned unchanged, since ToObject would throw on it.
        if (!strict && !thisValue.IsNullish() && !thisValue.IsObject())
            return Value::FromCell(ToObject(m_runtime, thisValue).Get());
        return thisValue;
    }

    // The general way to push a frame, with every check that may throw made first. Those checks
    // stand before the frame is taken, so a refusal leaves nothing to undo. The frame becomes
    // current only when it is completely filled in.
    Interpreter::Frame* Interpreter::PushFrame(Frame* caller, const FunctionCode& code, const Value& thisValue,
                                               const Value* arguments, uint64_t count, bool copyArguments, bool strict)
    {
        const uint64_t slots = code.registerCount + (copyArguments ? count : 0);
        const uint64_t charge = FrameStackCharge(slots);
        EnterFrameChecks(charge);
        Frame* frame = PrepareFrame(code, thisValue, arguments, count, false, copyArguments, strict);
        frame->caller = caller;
        m_currentFrame = frame;
        // The stack limit rises by the same charge that was checked above. Frames in the loop use
        // no native stack of their own, so this keeps script recursion bounded together with
        // native recursion.
        m_runtime->RaiseStackLimit(charge);
        return frame;
    }

    // Puts a frame back in the state the next user expects. The frame must be the one taken last,
    // and the caller must have popped it from the chain and saved whatever it still needs, such as
    // the return value, because the registers are cleared here.
    void Interpreter::ReleaseFrameInline(Frame* frame) noexcept
    {
        // The window and its size in locals: a register's release could
        // otherwise be read as changing them.
        Value* const registers = frame->registers;
        const uint32_t slots = frame->slotCount;
        // Leaving undefined in every slot is a rule PrepareFrame builds on: it constructs the next
        // call's values straight over these slots without dropping an old one, so a value left
        // behind would keep its count for good.
        for (uint32_t i = 0; i < slots; ++i)
            InterpreterClearValue(registers[i]);
        InterpreterClearValue(frame->thisValue);
        // Zero is meaningful in both index fields: Execute loads `this` into its register only at
        // index 0, and ReturnFromFrame takes a resumption index of 0 to mean that none was
        // recorded. A stale number in either would misdirect the next call.
        frame->index = 0;
        frame->resumeIndex = 0;
        frame->scopeDepth = 0;
        frame->environment = CellRef();
        // A borrowed entry environment was taken without raising its count, so it is dropped
        // without lowering it. Releasing it normally would take away a reference that belongs to
        // someone else.
        if (frame->borrowsEntryEnvironment != 0)
            frame->entryEnvironment.Detach();
        else
            frame->entryEnvironment = CellRef();
        frame->borrowsEntryEnvironment = 0;
        frame->script = nullptr;
        frame->function = nullptr;
        frame->currentNode = nullptr;
        // The fields a plain call in the loop leaves alone (a counted callee,
        // a function scope's this, new.target, the tree-walking tier's
        // completion, methods, constructors), tested together: most frames
        // set none of them.
        const uint32_t rareTags = static_cast<uint32_t>(frame->newTarget.Tag()) |
                                  static_cast<uint32_t>(frame->returnValue.Tag()) |
                                  static_cast<uint32_t>(frame->completionValue.Tag()) | frame->needsCycleCheck |
                                  frame->constructing;
        // The or'ed tags and flags make one test of several: any bit set sends the frame through
        // the full reset. A field added to the frame that a rare road sets must join either this
        // test or the resets above, or it would carry over into the next call.
        if (rareTags != 0 || frame->callee.Get() != nullptr || frame->thisEnvironment != nullptr ||
            frame->pendingLabel != nullptr)
        {
            frame->thisEnvironment = nullptr;
            frame->callee = CellRef();
            frame->newTarget = Value();
            frame->needsCycleCheck = 0;
            frame->constructing = 0;
            frame->returnValue = Value();
            frame->completionValue = Value();
            frame->pendingLabel = nullptr;
        }
        // A pooled frame is next taken by a call the loop pushes: an entry
        // mark left on it would make that call's return leave the whole
        // loop of its caller, whichever road released it.
        frame->returnsToLoop = 1;
        // Hands the frame back: the next PrepareFrame takes this same pool entry. The frame object
        // stays allocated.
        m_framesInUse -= 1;
        // Such a window lies outside the blocks. Its array is replaced by an empty one, so a
        // pooled frame does not hold on to the memory of one unusually large call.
        if (frame->slotCount > RegistersPerBlock)
        {
            frame->ownRegisters = core::Array<Value>();
            return;
        }
        // An empty window (the tree-walking tier's frames) took nothing from
        // the register pool.
        if (frame->slotCount == 0)
            return;
        // A window that starts at the first register of the newest block was the one that opened
        // it, so the block is now empty. It steps back to the block before and to the top saved
        // there. The very first block is kept even when empty, which spares opening it again for
        // the next call.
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

    // The out-of-line form, for unwinding, teardown and failures. ReturnFromFrame, which runs on
    // each return inside the loop, uses the inline one.
    void Interpreter::ReleaseFrame(Frame* frame) noexcept { ReleaseFrameInline(frame); }

    // Asks whether a call can be pushed without anything that allocates a frame or block, throws a
    // stack overflow, or runs a pending check. It changes nothing, so a false answer just means
    // that PushFrame has to do the work.
    bool Interpreter::PlainFrameFits(const FunctionCode& code, uint64_t copiedArguments) noexcept
    {
        const uint64_t slots = code.registerCount + copiedArguments;
        if (m_registerTop == nullptr || static_cast<uint64_t>(m_blockEnd - m_registerTop) < slots ||
            m_framesInUse >= m_framePool.Count())
            return false;
        // The charge is the native stack this frame is reckoned to be worth. A call deep enough to
        // need another stack is left to the general road.
        const uint64_t charge = FrameStackCharge(slots);
        if (NeedsDeepStack(charge))
            return false;
        // The address of a local stands for the current depth of the native stack, which grows
        // downwards: being less than the charge above the limit means there is no room. A limit of
        // 0 skips the test.
        const char local = 0;
        const uint64_t limit = m_runtime->StackLimit();
        if (limit != 0 && reinterpret_cast<uintptr_t>(&local) < limit + charge)
            return false;
        // The interrupt check due on this unit of the budget, or a collection
        // due, is PushFrame's to run.
        Heap& heap = m_runtime->GetHeap();
        // The countdown must be above 1 because PushPlainFrame takes one unit from it. From 2 it
        // may go down to 1; at 1 the next unit is the one on which the interrupt check is due, and
        // the general road makes it.
        return heap.CellCount() < heap.CollectionThreshold() && *m_runtime->InterruptCountdown() > 1;
    }

    // The second half of a quick call: PlainFrameFits must have said yes for this code and number
    // of copied arguments just before. newTarget is null for a plain call and the function itself
    // for a construction.
    Interpreter::Frame* Interpreter::PushPlainFrame(Frame* frame, ScriptFunction* function, const FunctionCode& code,
                                                    const Value& thisValue, const Value* arguments, uint64_t count,
                                                    bool copyArguments, Object* newTarget)
    {
        // PlainFrameFits has made every check of PushFrame: nothing below
        // throws but the allocation of a function scope.
        *m_runtime->InterruptCountdown() -= 1;
        // The code's own strictness is passed on. A caller with a primitive `this` that would need
        // wrapping has been turned away before, unless the callee does not read it.
        Frame* pushed = PrepareFrame(code, thisValue, arguments, count, true, copyArguments, code.strict);
        pushed->caller = frame;
        m_currentFrame = pushed;
        m_runtime->RaiseStackLimit(FrameStackCharge(pushed->slotCount));
        // Runs after the frame has been linked and made current, so if making the scope fails, the
        // frame is already on the chain that Run walks and can be released from there.
        EnterFunctionFrame(pushed, function, newTarget, code, true);
        return pushed;
    }

    // Pushes a frame for a plain script function, or returns null with no state changed so that
    // the caller can repeat the whole call on the general road. The tests go from the cheapest to
    // the dearest and all stand before the push.
    Interpreter::Frame* Interpreter::TryPushPlainCallFrame(Frame* frame, const Value& callee, const Value& thisValue,
                                                           const Value* arguments, uint64_t count, bool copyArguments)
    {
        ScriptFunction* function = InterpreterScriptFunction(callee);
        if (function == nullptr)
            return nullptr;
        // The bytecode hangs on the function's syntax node, so all closures made from one function
        // expression share it. A null here means that the function has no bytecode to run.
        const FunctionCode* code = function->Node()->code;
        if (code == nullptr || !code->plainCall || m_refuseAllUnits || function->Script() == nullptr)
            return nullptr;
        // The new frame takes over the current realm, so a function that belongs to another one
        // cannot be pushed this way. A function with no realm runs in the caller's.
        Realm* const realm = function->GetRealm();
        if (realm != nullptr && realm != m_runtime->CurrentRealm())
            return nullptr;
        // A sloppy callee's primitive this becomes its wrapper object, which
        // allocates, unless the callee never reads it.
        if (!code->strict && !thisValue.IsObject() && !thisValue.IsNullish() &&
            (code->needsThis || code->needsThisEnvironment))
            return nullptr;
        if (!PlainFrameFits(*code, copyArguments ? count : 0))
            return nullptr;
        return PushPlainFrame(frame, function, *code, thisValue, arguments, count, copyArguments, nullptr);
    }

    // The construction counterpart of TryPushPlainCallFrame, with the same null answer. It adds
    // the making of the new object, which comes after the last test that could still turn the call
    // away.
    Interpreter::Frame* Interpreter::TryPushPlainConstructFrame(Frame* frame, const Value& constructor,
                                                                const Value* arguments, uint64_t count)
    {
        ScriptFunction* function = InterpreterScriptFunction(constructor);
        if (function == nullptr)
            return nullptr;
        const FunctionCode* code = function->Node()->code;
        // Classes, and functions that are no constructors, take the general road.
        if (code == nullptr || !code->plainConstruct || m_refuseAllUnits || function->Script() == nullptr)
            return nullptr;
        Realm* const realm = function->GetRealm();
        if (realm != nullptr && realm != m_runtime->CurrentRealm())
            return nullptr;
        // No copied arguments are counted, because a constructor called from the loop reads them
        // directly from the caller's registers.
        if (!PlainFrameFits(*code, 0))
            return nullptr;
        // "prototype" as a data property in place; a lazy or odd one is the
        // general road's to read. The function's realm is the current one
        // here, and finding it cannot throw for a script function.
        Value prototype;
        if (!PrototypeInPlace(function, prototype))
            return nullptr;
        // The local keeps the new object alive until the frame holds it as its `this`. The
        // allocation may throw, and no frame has been taken yet at that point.
        const Value thisObject = NewInstance(function, prototype);
        Frame* pushed = PushPlainFrame(frame, function, *code, thisObject, arguments, count, false, function);
        // Tells ReturnFromFrame to answer with the new object when the body returns something that
        // is no object, as in `function P() { this.x = 1; }` with no return statement.
        pushed->constructing = 1;
        return pushed;
    }

    // Starts a body from native code. The arguments are not copied, so the array behind them must
    // stay valid until this returns.
    Value Interpreter::RunCode(const FunctionCode& code, const Value& thisValue, const Value* arguments,
                               uint64_t count, bool strict)
    {
        Frame* frame = PushFrame(m_currentFrame, code, thisValue, arguments, count, false, strict);
        // Marks the frame as the lower end of this run: its return ends the loop instead of
        // resuming the caller. Pooled frames come with the mark at 1, and the release restores
        // that.
        frame->returnsToLoop = 0;
        // A body run alone sees the global environment of its realm.
        if (frame->realm != nullptr && frame->realm->GlobalEnvironment() != nullptr)
        {
            // Both environments are the global one, so names resolve the same from the current
            // scope and from the one the frame was entered with.
            frame->environment = CellRef(frame->realm->GlobalEnvironment());
            frame->entryEnvironment = frame->environment;
        }
        return RunEntryFrame(frame, nullptr);
    }

    // Runs the loop for an entry frame and catches the C++ exceptions that leave it, then starts
    // it again at a handler if one is found. Returning undefined may mean either a result or an
    // uncaught exception, so the caller has to look at the pending flag. The entry frame itself is
    // left for the caller to pop.
    Value Interpreter::Run(Frame* entry)
    {
        Frame* frame = entry;
        for (;;)
        {
            Value thrown;
            try
            {
                Value result = Execute(frame);
                // Releases frames still above the entry, newest first, so that the frame and
                // register pools are back to where they stood when the entry was on top.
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
                // Only the value is kept inside the handler. The search for a script handler runs
                // after the catch block has ended, because closing iterators on the way may run
                // script or suspend the body.
                thrown = exception.GetValue();
            }
            catch (const std::bad_alloc&)
            {
                // The fast section's allocations (closures, call frames, added properties, direct
                // built-ins) leave the loop with the frame at their instruction: the script sees
                // the memory limit's RangeError there, as on the general road.
                thrown = Value(m_runtime->NewOutOfMemoryError());
            }
            // A frame of another native entry between the top and the entry
            // belongs to that entry's run: the search starts at the entry.
            frame = m_currentFrame;
            // If every frame down to the entry was pushed by the loop, the exception belongs to
            // the topmost one and the search starts there. Meeting an entry mark, or the end of
            // the chain, falls back to the entry.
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
                // On success the frame's index already points at the handler, so leaving this loop
                // brings Execute back in at that instruction, in the frame that catches.
                if (FindHandler(frame, false, thrown))
                    break;
                if (frame == entry)
                {
                    // No frame of this run took the exception. It is left pending for the native
                    // caller to raise further.
                    SetPending(thrown);
                    return Value();
                }
                // Read before the release, after which the frame belongs to the pool again.
                Frame* caller = frame->caller;
                PopFrame(frame, caller);
                ReleaseFrame(frame);
                frame = caller;
            }
        }
    }

    // Looks in one frame for the code that takes a throw or a return. True means the frame is
    // ready to run on: scopes popped, values placed, index moved. On the way it closes the
    // iterators of loops being left, so it may run script and should be called once per completion
    // and frame.
    bool Interpreter::FindHandler(Frame* frame, bool isReturn, const Value& value)
    {
        const FunctionCode& code = *frame->code;
        for (const ExceptionHandler& entry : code.handlers)
        {
            // The frame's index decides which handlers apply, so the loop must store the running
            // instruction's index before anything that can throw. A stale index would pick the
            // handlers of another place.
            if (!entry.Covers(frame->index))
                continue;
            if (entry.kind == HandlerKind::Catch)
            {
                // A return statement passes a catch clause by; it stops only at finally blocks and
                // iterators.
                if (isReturn)
                    continue;
                // The handler's code was compiled for the scope depth at the start of its try.
                // Without the pops, its hop counts would run from an inner block's environment and
                // name the wrong bindings.
                PopScopesTo(frame, entry.depth);
                frame->registers[entry.register1] = value;
                frame->index = entry.handler;
                return true;
            }
            if (entry.kind == HandlerKind::Finally)
            {
                PopScopesTo(frame, entry.depth);
                // The first register gets the kind of completion that END_FINALLY reads at the end
                // of the block: 1 raises the value in the second register again, 2 returns it. An
                // exception thrown through a finally block is thus stored, the block runs, and the
                // same exception continues.
                frame->registers[entry.register1] = Value::Number(isReturn ? 2 : 1);
                frame->registers[entry.register2] = value;
                frame->index = entry.handler;
                return true;
            }
            // Closing an iterator does not end the search. For a for-of loop inside a try, the
            // throw closes the iterator here, and the walk goes on to the catch entry, which takes
            // it.
            if (entry.kind == HandlerKind::IteratorClose)
            {
                // After a throw the first exception wins over whatever return() does.
                CloseIteratorOfHandler(frame->registers[entry.register1], frame->registers[entry.register2],
                                       !isReturn);
            }
            if (entry.kind == HandlerKind::AsyncIteratorClose)
                CloseAsyncIteratorOfHandler(frame, frame->registers[entry.register1],
                                            frame->registers[entry.register2], !isReturn);
        }
        return false;
    }

    // Carries a return, or a jump out of a try or loop, to the next finally block in this frame.
    // True means a finally block took it. After false a jump is finished, with the index at its
    // target, while a return still has to be made by the caller.
    bool Interpreter::RouteCompletion(Frame* frame, bool isReturn, int32_t jumpIndex, const Value& value)
    {
        const FunctionCode& code = *frame->code;
        uint32_t target = 0;
        // The jump is given as an index into the code's table of such jumps, which holds the
        // target and the scope depth there. Returns pass -1 and leave the table alone.
        if (!isReturn)
            target = static_cast<uint32_t>(code.jumpOuts[static_cast<uint64_t>(jumpIndex)].target);
        for (const ExceptionHandler& entry : code.handlers)
        {
            // A jump concerns just the handlers it leaves. If one covers both this instruction and
            // the target, as for a continue inside the same try block, the finally block must not
            // run yet and the entry is skipped. A return leaves everything in the frame, so no
            // target is asked about.
            if (!entry.Covers(frame->index) || (!isReturn && entry.Covers(target)))
                continue;
            // Loops left by break or return close their iterators, innermost
            // first; a close that throws replaces the completion.
            if (entry.kind == HandlerKind::IteratorClose)
            {
                CloseIteratorOfHandler(frame->registers[entry.register1], frame->registers[entry.register2], false);
                continue;
            }
            if (entry.kind == HandlerKind::AsyncIteratorClose)
            {
                CloseAsyncIteratorOfHandler(frame, frame->registers[entry.register1],
                                            frame->registers[entry.register2], false);
                continue;
            }
            if (entry.kind != HandlerKind::Finally)
                continue;
            PopScopesTo(frame, entry.depth);
            // Kind 3 stands for a jump, and the second register then keeps the jump's table index
            // instead of a value. END_FINALLY hands it back to this method, which looks for the
            // next finally block outwards: a break through two of them runs the inner, then the
            // outer, then lands.
            frame->registers[entry.register1] = Value::Number(isReturn ? 2 : 3);
            frame->registers[entry.register2] = isReturn ? value : Value::Number(jumpIndex);
            frame->index = entry.handler;
            return true;
        }
        if (!isReturn)
        {
            // No finally block is left between here and the target, so the scopes are popped to
            // the depth recorded with the jump.
            PopScopesTo(frame, static_cast<uint32_t>(code.jumpOuts[static_cast<uint64_t>(jumpIndex)].depth));
            frame->index = target;
        }
        return false;
    }

    // Leaves scopes one by one until the depth is reached. Does nothing when the frame is already
    // there or further out.
    void Interpreter::PopScopesTo(Frame* frame, uint32_t depth)
    {
        while (frame->scopeDepth > depth)
            LeaveScope(frame);
    }

    // Ends a frame and gives the value to its caller, which it returns ready to run on. The value
    // must not live in the frame's own registers, since they are cleared before it is stored;
    // ReturnFromLoopFrame moves it out first.
    Interpreter::Frame* Interpreter::ReturnFromFrame(Frame* frame, Value&& value)
    {
        // The register and resumption index the loop's call paths recorded
        // at the push take the value; else the caller's instruction at its
        // index pushed this frame, and its first operand takes the value,
        // except for a setter call.
        Frame* caller = frame->caller;
        // Both fields are read into locals because the release below hands the frame back to the
        // pool and resets the resumption index.
        Value* const resultRegister = frame->resultRegister;
        const uint32_t resumeIndex = frame->resumeIndex;
        if (frame->constructing != 0 && !value.IsObject())
        {
            // A constructor's body returned no object: the result is its this.
            const Value thisObject = frame->thisValue;
            // Both roads that push a constructing frame give it a script
            // function and a new object as its this; the test guards a road
            // added later.
            if (thisObject.IsObject())
                LearnInstanceSize(frame->function->Node(), static_cast<Object*>(thisObject.AsCell()));
            PopFrame(frame, caller);
            ReleaseFrameInline(frame);
            // Zero can mean "not recorded" because the instruction after a call cannot stand at
            // index 0. A recorded index spares decoding the caller's instruction again.
            if (resumeIndex != 0)
            {
                *resultRegister = thisObject;
                caller->index = resumeIndex;
                return caller;
            }
            // Without a record, the caller's index still stands at the instruction that made the
            // call. The word after the opcode is its destination register, and the instruction's
            // length leads on to the next one.
            caller->registers[caller->code->words[caller->index + 1]] = thisObject;
            caller->index += InstructionLength(caller->code->words[caller->index]);
            return caller;
        }
        // The frame is popped and released before the value is stored, so the caller's frame is
        // the current one if dropping the destination's old value has further effects.
        PopFrame(frame, caller);
        ReleaseFrameInline(frame);
        if (resumeIndex != 0)
        {
            *resultRegister = static_cast<Value&&>(value);
            caller->index = resumeIndex;
            return caller;
        }
        // A setter was called on behalf of an assignment, whose first operand is the object being
        // assigned to. Storing the setter's result there would overwrite that object, so the value
        // is dropped.
        const uint32_t callOp = caller->code->words[caller->index];
        if (callOp != static_cast<uint32_t>(Opcode::SET_PROPERTY))
            caller->registers[caller->code->words[caller->index + 1]] = static_cast<Value&&>(value);
        caller->index += InstructionLength(callOp);
        return caller;
    }

    // Serves a property site that meets objects of several shapes from a table shared by the
    // sites. False leaves the output unwritten. The caller must pass an ordinary object, as the
    // fast section tests before calling.
    bool Interpreter::HashedDataRead(Value& out, Object* object, const PrimitiveString* key,
                                     PropertyCache& site) noexcept
    {
        // The last two misses before the refill go the general road, which counts them and refills
        // the site at the second.
        if (m_hashTables == nullptr || site.kind == PropertyCache::Empty ||
            site.misses >= PropertyCache::MissesBeforeRefill - 2)
            return false;
        // Different pairs of shape and key can land in the same slot, so the entry is trusted only
        // after its key and, through MatchPropertyCache, its shape agree with this object.
        const HashedPropertyCache& entry = m_hashTables[HashedPropertyCacheSlot(object, key)];
        if (entry.key.Get() != key || entry.record.kind != PropertyCache::Data)
            return false;
        Object* holder = MatchPropertyCache(entry.record, object);
        if (holder == nullptr)
            return false;
        // The read counts as a miss of the site although the table answered it. Otherwise a site
        // whose objects had settled on a new shape would go on using the table and not refill its
        // own record.
        site.misses += 1;
        // Copied before the register's old value goes, which may hold the holder.
        Value value = holder->ValueAt(entry.record.index);
        out = static_cast<Value&&>(value);
        return true;
    }

    // Moves the return value out of the frame before the frame goes. A null pointer stands for a
    // return without a value and leaves undefined.
    Interpreter::Frame* Interpreter::ReturnFromLoopFrame(Frame* frame, Value* returned)
    {
        // The frame's registers are cleared on its release: a value in one of
        // them moves out, uncounted.
        Value value;
        if (returned != nullptr)
            value = static_cast<Value&&>(*returned);
        return ReturnFromFrame(frame, static_cast<Value&&>(value));
    }

    // Expects an exception to be pending and looks for its handler from this frame outwards. The
    // frame it returns has its index at the handler, and nothing is pending any more. Null means
    // that the entry frame had none: the exception is pending again and the entry frame is still
    // in place.
    Interpreter::Frame* Interpreter::UnwindToHandler(Frame* frame)
    {
        for (;;)
        {
            // Taken out for the search, so that script run while closing an iterator starts with
            // no exception pending.
            Value exception = TakePendingException();
            if (FindHandler(frame, false, exception))
                return frame;
            SetPending(exception);
            // The entry mark is tested before the pop: frames below it belong to another native
            // run, which deals with the exception itself.
            if (frame->returnsToLoop == 0)
                return nullptr;
            Frame* caller = frame->caller;
            PopFrame(frame, caller);
            ReleaseFrame(frame);
            frame = caller;
        }
    }

    // Runs at each backward jump the general road takes, which makes an endless loop reach the
    // interrupt check. Either test may throw, so the caller must wrap the call.
    void Interpreter::TickBackwardJump(Frame* frame)
    {
        (void)frame;
        const char local = 0;
        if (reinterpret_cast<uintptr_t>(&local) < m_runtime->StackLimit())
            m_runtime->ThrowStackOverflow();
        m_runtime->CountInterruptCheck();
    }

    // The form of TickBackwardJump for the fast section, which has no handler around it: where
    // that one would throw or run the check, this one returns false and leaves the countdown
    // alone. The jump then goes to the general road and is counted there once.
    bool Interpreter::TickBackwardJumpQuietly() noexcept
    {
        const char local = 0;
        if (reinterpret_cast<uintptr_t>(&local) < m_runtime->StackLimit())
            return false;
        int32_t* const countdown = m_runtime->InterruptCountdown();
        // From 5 the countdown goes to 4 and the jump proceeds. At 1 the check is due, so the unit
        // is left for TickBackwardJump to take.
        if (*countdown <= 1)
            return false;
        *countdown -= 1;
        return true;
    }

    // The complete operators, with conversions that may run script and throw. Codes are distances
    // from Opcode::ADD: 0 to 11 are arithmetic and bitwise, 12 to 15 equality, 16 to 19
    // comparison, 20 `in` and 21 instanceof.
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
        // a > b is worked out as b < a with the operands swapped. The last argument tells that the
        // left operand now stands second, so that its conversion, which may call valueOf, still
        // runs first.
        case 17: return Value::Boolean(IsLessThan(m_runtime, right, left, false) == Comparison::Less);
        // a <= b holds when b < a is answered with a definite "not less". Negating a plain false
        // would be wrong for NaN, where neither order holds: 3 <= 3 gives NotLess and is true,
        // while NaN <= 3 gives a third answer and is false.
        case 18: return Value::Boolean(IsLessThan(m_runtime, right, left, false) == Comparison::NotLess);
        case 19: return Value::Boolean(IsLessThan(m_runtime, left, right, true) == Comparison::NotLess);
        case 20:
        {
            // The right side is tested before the key is converted, so `x in 5` reports the error
            // without calling the left side's toString.
            if (!right.IsObject())
            {
                core::String message;
                core::Format(message, "Cannot use 'in' operator to search for a property in {0}",
                             DescribeValue(m_runtime, right));
                m_runtime->ThrowTypeError(message);
            }
            const StringRef key = ToPropertyKey(m_runtime, left);
            return Value::Boolean(static_cast<Object*>(right.AsCell())->HasProperty(key.Get()));
        }
        case 21: return Value::Boolean(InstanceofOperator(m_runtime, left, right));
        default: break;
        }
        // An unknown code gives undefined. Codes 1 to 11 pass on to the arithmetic below.
        if (code > 21)
            return Value();
        Value result;
        ApplyNumericOperator(result, m_runtime, code, left, right);
        return result;
    }

// The fast section's dispatch: a jump through the table to the next
// instruction's code (the general road for the opcodes it does not run). g++
// merges these jumps into a few shared blocks below its goto duplication limit;
// raising the limit for this file moved the benches by up to 7% either way and
// no better overall, so it stays at the default.
#define INTERPRETER_FAST_DISPATCH()                                                   \
    do                                                                                \
    {                                                                                 \
        fastOp = words[at];                                                           \
        f = words + at + 1;                                                           \
        const uint32_t fastSlot = fastOp < OpcodeCount ? fastOp : OpcodeCount;        \
        goto* fastTargets[fastSlot].load(std::memory_order_relaxed);                  \
    } while (0)

// A label of the fast section that goes on to the next instruction, with fastNext
// set past its own by the length its ranges in the list share.
#define INTERPRETER_FAST_LABEL(label)                                                 \
    label:                                                                            \
    fastNext = at + InterpreterFastLength<#label>()

// A built-in's direct entry from the fast section, its result stored in the instruction's first
// register; what it throws unwinds as the general road would, and a call it declines takes that
// road. The result lives in a block of its own: the dispatch after it is an indirect jump, which
// must not leave the scope of a value to destroy.
#define INTERPRETER_FAST_DIRECT_CALL(thisValue, arguments, count)                     \
    do                                                                                \
    {                                                                                 \
        DirectCallOutcome outcome;                                                    \
        {                                                                             \
            Value result;                                                             \
            outcome = runDirect(direct, thisValue, arguments, count, result);         \
            if (outcome == DirectCallOutcome::Returned)                               \
                r[f[0]] = static_cast<Value&&>(result);                               \
        }                                                                             \
        if (outcome == DirectCallOutcome::Threw)                                      \
        {                                                                             \
            Frame* handlerFrame = UnwindToHandler(frame);                             \
            if (handlerFrame == nullptr)                                              \
                return Value();                                                       \
            frame = handlerFrame;                                                     \
            goto enterFrame;                                                          \
        }                                                                             \
        if (outcome == DirectCallOutcome::Declined)                                   \
            goto fastGeneral;                                                         \
        at = fastNext;                                                                \
        INTERPRETER_FAST_DISPATCH();                                                  \
    } while (0)

    // Runs from the given frame until an entry frame returns or an exception passes it; the latter
    // gives undefined with the exception pending. Code, register pointer and index are kept in
    // locals for one frame, so every change of frame must go through enterFrame to load them
    // again. A fast label either finishes its instruction or goes to fastGeneral, which does the
    // same instruction from the start.
    Value Interpreter::Execute(Frame* frame)
    {
        // Label addresses are constants: the first run on any thread works
        // the table out whole and stores each slot once, so a second thread
        // racing it stores the same values.
        static std::atomic<const void*> fastTargets[OpcodeCount + 1];
        // The flag is stored with release order after the slots and loaded with acquire order, so
        // a thread that sees it set also sees every slot. That is why the dispatch itself can read
        // the slots with relaxed order.
        static std::atomic<bool> fastTargetsReady{false};
        if (!fastTargetsReady.load(std::memory_order_acquire))
        {
            // One slot more than there are opcodes: the dispatch sends any word that is no known
            // opcode to the last one, which keeps the general road as its target.
            const void* table[OpcodeCount + 1];
            // Every slot starts at the general road, so an opcode missing from the list still
            // runs, only without a short path.
            for (const void*& target : table)
                target = &&fastGeneral;
            // The opcodes the fast section runs, by ranges of the enumeration.
            const struct
            {
                Opcode first;
                Opcode last;
                const void* target;
            } entries[] = {
#define INTERPRETER_FAST_ENTRY(label, first, last) {Opcode::first, Opcode::last, &&label},
                INTERPRETER_FAST_LABELS(INTERPRETER_FAST_ENTRY)
#undef INTERPRETER_FAST_ENTRY
            };
            for (const auto& entry : entries)
                for (uint32_t op = static_cast<uint32_t>(entry.first); op <= static_cast<uint32_t>(entry.last); ++op)
                    table[op] = entry.target;
            for (uint32_t slot = 0; slot <= OpcodeCount; ++slot)
                fastTargets[slot].store(table[slot], std::memory_order_relaxed);
            fastTargetsReady.store(true, std::memory_order_release);
        }
        // A built-in's direct entry from the fast section; what it throws becomes the pending
        // exception, which the caller unwinds as the general road would.
        const auto runDirect = [this](FastNativeCallback direct, const Value& thisValue, const Value* arguments,
                                      uint64_t count, Value& result) {
            // Only a script exception is caught here. A failed allocation goes on to Run, which
            // finds the instruction through the index the caller stored beforehand. On a declined
            // call the result must not be used.
            try
            {
                return direct(m_runtime, thisValue, arguments, count, result) ? DirectCallOutcome::Returned
                                                                               : DirectCallOutcome::Declined;
            }
            catch (const ThrownValue& exception)
            {
                SetPending(exception.GetValue());
                return DirectCallOutcome::Threw;
            }
        };
    enterFrame:
        {
            // Loaded afresh at each entry, because a call, a return or a caught exception can
            // bring a different function with other code and registers.
            const FunctionCode& code = *frame->code;
            const uint32_t* words = code.words.Data();
            Value* r = frame->registers;
            uint32_t at = frame->index;
            // Index 0 means that the body is just starting, so `this` is put in its register once
            // and not again when a call returns here. A function scope holds the current `this`
            // when there is one; otherwise the frame's is used. A negative register number means
            // that the code keeps none.
            if (at == 0 && code.thisRegister >= 0)
                r[code.thisRegister] =
                    frame->thisEnvironment != nullptr ? frame->thisEnvironment->ThisValue() : frame->thisValue;
            // The hints are caches stored with the code, so what one call of the function learns
            // about a name's position helps the next.
            HopSlot* hints = const_cast<HopSlot*>(code.nameCacheHops.Data());
            // Register operand -1 stands for undefined where allowed.
            auto reg = [&](uint32_t operand) -> Value& {
                return operand == 0xFFFFFFFFu ? m_undefinedOperand : r[operand];
            };
            for (;;)
            {
                // The instructions that cannot throw, on the forms that need
                // no conversion, run here without the completion bookkeeping
                // below, and so do calls of plain script functions and returns
                // from frames without handlers; every other case (and any
                // backward jump, which counts the interrupt check) takes the
                // general road.
                {
                    // Declared ahead of the labels, because the jumps between labels may not skip
                    // an initialisation.
                    uint32_t fastOp;
                    const uint32_t* f;
                    uint32_t fastNext;
                    INTERPRETER_FAST_DISPATCH();
                    // Only the source may be the operand that stands for undefined. The
                    // destination is always a real register, so it is indexed directly.
                    INTERPRETER_FAST_LABEL(fastMove);
                        r[f[0]] = reg(f[1]);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastLoadConstant);
                        r[f[0]] = code.constants[f[1]];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastLoadUndefined);
                        r[f[0]] = Value();
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastLoadNull);
                        r[f[0]] = Value::Null();
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastLoadTrue);
                        r[f[0]] = Value::Boolean(true);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastLoadFalse);
                        r[f[0]] = Value::Boolean(false);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    // The operand word is read as a signed number, so 0xFFFFFFFF means -1 here and
                    // not the undefined operand.
                    INTERPRETER_FAST_LABEL(fastLoadInteger);
                        r[f[0]] = Value::Number(static_cast<int32_t>(f[1]));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastGetScoped);
                    {
                        // The operands are the hops outwards and the slot within that environment.
                        // An empty value is a let or const read before its declaration has run;
                        // the general road throws the error with the variable's name.
                        const Binding* binding = InterpreterFastBinding(frame, f[1], f[2]);
                        if (binding == nullptr || binding->value.IsEmpty())
                            goto fastGeneral;
                        r[f[0]] = binding->value;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastSetScoped);
                    {
                        // A plain initialised mutable binding; the rest throw
                        // or ignore the write on the general road.
                        Binding* binding = InterpreterFastBinding(frame, f[0], f[1]);
                        if (binding == nullptr || binding->value.IsEmpty() || binding->import != 0 ||
                            binding->silentImmutable != 0 || binding->immutable != 0)
                            goto fastGeneral;
                        binding->value = r[f[2]];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastInitialiseScoped);
                    {
                        // A declaration's first value: any binding the slot names.
                        Binding* binding = InterpreterFastBinding(frame, f[0], f[1]);
                        if (binding == nullptr)
                            goto fastGeneral;
                        binding->value = r[f[2]];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
// The four operators of number code each have a label of their own: through
// fastNumberOperator's switch, each took a second indirect jump.
#define INTERPRETER_FAST_NUMBER_OPERATOR(label, op)                                   \
    INTERPRETER_FAST_LABEL(label);                                                    \
    {                                                                                 \
        const Value& a = r[f[1]];                                                     \
        const Value& b = r[f[2]];                                                     \
        if (!a.IsNumber() || !b.IsNumber())                                           \
            goto fastGeneral;                                                         \
        r[f[0]] = Value::Number(a.AsNumber() op b.AsNumber());                        \
        at = fastNext;                                                                \
        INTERPRETER_FAST_DISPATCH();                                                  \
    }
                    // Two numbers only: a string makes + a concatenation, and objects and BigInts
                    // have operators of their own on the general road. The result is worked out
                    // before it is stored, so the destination may be one of the operands, as in x
                    // = x + y.
                    INTERPRETER_FAST_NUMBER_OPERATOR(fastAddNumbers, +)
                    INTERPRETER_FAST_NUMBER_OPERATOR(fastSubtract, -)
                    INTERPRETER_FAST_NUMBER_OPERATOR(fastMultiply, *)
                    INTERPRETER_FAST_NUMBER_OPERATOR(fastDivide, /)
#undef INTERPRETER_FAST_NUMBER_OPERATOR
                    INTERPRETER_FAST_LABEL(fastNumberOperator);
                    {
                        const Value& a = r[f[1]];
                        const Value& b = r[f[2]];
                        if (!a.IsNumber() || !b.IsNumber())
                            goto fastGeneral;
                        // The label covers the opcodes from REMAINDER to BIT_XOR, and the distance
                        // from ADD is the operator code: 4 for REMAINDER, 6 for SHIFT_LEFT.
                        r[f[0]] = Value::Number(InterpreterNumberOperation(
                            fastOp - static_cast<uint32_t>(Opcode::ADD), a.AsNumber(), b.AsNumber()));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
// A number and an immediate: the two arithmetic forms loops and recursions count
// with, and the three bitwise ones (masks and hashes), each with a label of its
// own rather than the operator switch of fastAddInteger.
#define INTERPRETER_FAST_IMMEDIATE_OPERATOR(label, op)                                \
    INTERPRETER_FAST_LABEL(label);                                                    \
    {                                                                                 \
        const Value& a = r[f[1]];                                                     \
        if (!a.IsNumber())                                                            \
            goto fastGeneral;                                                         \
        r[f[0]] = Value::Number(a.AsNumber() op static_cast<double>(static_cast<int32_t>(f[2]))); \
        at = fastNext;                                                                \
        INTERPRETER_FAST_DISPATCH();                                                  \
    }
                    // The immediate becomes a double before the operator, so the sum cannot wrap:
                    // 2147483647 plus 1 gives 2147483648.
                    INTERPRETER_FAST_IMMEDIATE_OPERATOR(fastAddImmediate, +)
                    INTERPRETER_FAST_IMMEDIATE_OPERATOR(fastSubtractImmediate, -)
#undef INTERPRETER_FAST_IMMEDIATE_OPERATOR
// A number that is no int32 (a fraction, -0 aside, or past 32 bits: `x | 0` on
// a coordinate) goes through the operator kernel, which converts it.
#define INTERPRETER_FAST_BITWISE_IMMEDIATE(label, op, opcode)                         \
    INTERPRETER_FAST_LABEL(label);                                                    \
    {                                                                                 \
        const Value& a = r[f[1]];                                                     \
        if (!a.IsNumber())                                                            \
            goto fastGeneral;                                                         \
        const auto immediate = static_cast<int32_t>(f[2]);                            \
        constexpr uint32_t operatorCode = static_cast<uint32_t>(Opcode::opcode) - static_cast<uint32_t>(Opcode::ADD); \
        int32_t x;                                                                    \
        r[f[0]] = Value::Number(InterpreterInt32Of(a.AsNumber(), x)                   \
                                    ? static_cast<double>(x op immediate)             \
                                    : InterpreterNumberOperation(operatorCode, a.AsNumber(), immediate)); \
        at = fastNext;                                                                \
        INTERPRETER_FAST_DISPATCH();                                                  \
    }
                    INTERPRETER_FAST_BITWISE_IMMEDIATE(fastBitAndImmediate, &, BIT_AND)
                    INTERPRETER_FAST_BITWISE_IMMEDIATE(fastBitOrImmediate, |, BIT_OR)
                    INTERPRETER_FAST_BITWISE_IMMEDIATE(fastBitXorImmediate, ^, BIT_XOR)
#undef INTERPRETER_FAST_BITWISE_IMMEDIATE
                    INTERPRETER_FAST_LABEL(fastAddInteger);
                    {
                        // Turns the position among the immediate forms into an operator code.
                        // There is no immediate form of division (3) or exponentiation (5), so the
                        // numbers skip them: MULTIPLY_INTEGER is at position 2 and gives 2, while
                        // REMAINDER_INTEGER at position 3 gives 4. The table follows the
                        // enumeration's order and must change with it.
                        static constexpr uint32_t fastOperatorCodes[] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 11};
                        const Value& a = r[f[1]];
                        if (!a.IsNumber())
                            goto fastGeneral;
                        r[f[0]] = Value::Number(InterpreterNumberOperation(
                            fastOperatorCodes[fastOp - static_cast<uint32_t>(Opcode::ADD_INTEGER)], a.AsNumber(),
                            static_cast<int32_t>(f[2])));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastEqual);
                    {
                        const Value& a = r[f[1]];
                        const Value& b = r[f[2]];
                        // Relies on the enumeration putting the two strict opcodes after the two
                        // loose ones. Values of different types are simply unequal in the strict
                        // forms, but the loose ones may have to convert, as in 1 == "1", which the
                        // general road does.
                        const bool strictTest = fastOp >= static_cast<uint32_t>(Opcode::STRICT_EQUAL);
                        if (a.Tag() != b.Tag() && !strictTest)
                            goto fastGeneral;
                        const bool equal = a.Tag() == b.Tag() && InterpreterSameTagEqual(a, b);
                        const bool negate = fastOp == static_cast<uint32_t>(Opcode::NOT_EQUAL) ||
                                            fastOp == static_cast<uint32_t>(Opcode::STRICT_NOT_EQUAL);
                        // Comparing with negate flips the answer for the "not" forms: for 2 !== 3,
                        // equal is false and negate true, so the result is true.
                        r[f[0]] = Value::Boolean(equal != negate);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastLess);
                    {
                        const Value& a = r[f[1]];
                        const Value& b = r[f[2]];
                        if (!a.IsNumber() || !b.IsNumber())
                            goto fastGeneral;
                        const double x = a.AsNumber();
                        const double y = b.AsNumber();
                        // All four are written out rather than derived from one another, because
                        // each must be false when an operand is NaN.
                        const bool result = fastOp == static_cast<uint32_t>(Opcode::LESS)      ? x < y
                                            : fastOp == static_cast<uint32_t>(Opcode::GREATER) ? x > y
                                            : fastOp == static_cast<uint32_t>(Opcode::LESS_EQUAL) ? x <= y
                                                                                                  : x >= y;
                        r[f[0]] = Value::Boolean(result);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastNot);
                        // Works for a value of any type, since the truth test cannot throw.
                        r[f[0]] = Value::Boolean(!InterpreterTruthy(r[f[1]]));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastIncrement);
                        // Other types must be converted first, and a string such as "5" has to
                        // become a number before the step is added, so they leave here untouched.
                        if (!r[f[1]].IsNumber())
                            goto fastGeneral;
                        r[f[0]] = Value::Number(r[f[1]].AsNumber() +
                                                (fastOp == static_cast<uint32_t>(Opcode::INCREMENT) ? 1 : -1));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    fastJump:
                        // A target at or before this instruction closes a loop and has to take a
                        // unit of the interrupt budget. If that is refused, the index has not
                        // moved, so the general road runs the jump again with the full check.
                        if (f[0] <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = f[0];
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastJumpIfTrue);
                        // The next index doubles as the target: it is replaced when the jump is
                        // taken and left alone otherwise. Falling through always goes forward, so
                        // the test below ticks only for a real backward jump.
                        fastNext = InterpreterTruthy(r[f[0]]) ? f[1] : fastNext;
                        if (fastNext <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastJumpIfFalse);
                        fastNext = InterpreterTruthy(r[f[0]]) ? fastNext : f[1];
                        if (fastNext <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastJumpIfLess);
                    {
                        // The immediate forms follow the register forms in the enumeration and
                        // repeat their order, so one label decodes both: subtracting the first
                        // opcode of either group gives a position from 0 to 7.
                        const bool immediateForm = fastOp >= static_cast<uint32_t>(Opcode::JUMP_IF_LESS_INTEGER);
                        const uint32_t pairIndex =
                            fastOp - static_cast<uint32_t>(immediateForm ? Opcode::JUMP_IF_LESS_INTEGER
                                                                         : Opcode::JUMP_IF_LESS);
                        const Value& a = r[f[0]];
                        if (!a.IsNumber() || (!immediateForm && !r[f[1]].IsNumber()))
                            goto fastGeneral;
                        const double x = a.AsNumber();
                        const double y = immediateForm ? static_cast<double>(static_cast<int32_t>(f[1]))
                                                       : r[f[1]].AsNumber();
                        // LESS, LESS_EQUAL, GREATER, GREATER_EQUAL by pairs.
                        const uint32_t comparison = pairIndex / 2;
                        const bool result = comparison == 0   ? x < y
                                            : comparison == 1 ? x <= y
                                            : comparison == 2 ? x > y
                                                              : x >= y;
                        // Odd positions are the "not" forms and jump when the comparison is false.
                        // Position 3, "not less or equal", halves to comparison 1 (<=) and is odd,
                        // so 5 against 3 gives false and jumps. With NaN the comparison is false
                        // and it jumps as well, which testing for > instead would get wrong.
                        if (result != ((pairIndex & 1) != 0))
                            fastNext = f[2];
                        if (fastNext <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastJumpIfStrictEqual);
                    {
                        const Value& a = r[f[0]];
                        const Value& b = r[f[1]];
                        // No conversion can arise in a strict comparison, so every pair of values
                        // is settled here. Only a refused tick sends this label to the general
                        // road.
                        const bool equal = a.Tag() == b.Tag() && InterpreterSameTagEqual(a, b);
                        if (equal == (fastOp == static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_EQUAL)))
                            fastNext = f[2];
                        if (fastNext <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastJumpIfStrictEqualInteger);
                    {
                        // Anything that is not a number is unequal to the immediate at once. NaN
                        // fails the comparison too, so the "not equal" form jumps for it.
                        const bool equal = r[f[0]].IsNumber() &&
                                           r[f[0]].AsNumber() == static_cast<double>(static_cast<int32_t>(f[1]));
                        if (equal == (fastOp == static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_EQUAL_INTEGER)))
                            fastNext = f[2];
                        if (fastNext <= at && !TickBackwardJumpQuietly())
                            goto fastGeneral;
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    fastGetName:
                    {
                        // The form for a call has one operand more: its second register receives
                        // the `this` for the call, which is undefined for a name found in these
                        // ways. The name and the cache site therefore stand one place further on,
                        // which the index choices below allow for.
                        const bool forCall = fastOp == static_cast<uint32_t>(Opcode::GET_NAME_FOR_CALL);
                        constexpr auto lengths = InterpreterFastLengths<"fastGetName", Opcode::GET_NAME_FOR_CALL>();
                        fastNext = at + (forCall ? lengths.apart : lengths.others);
                        const uint32_t site = f[forCall ? 3 : 2];
                        GlobalNameCache& nameCache = code.nameCaches[site];
                        if (nameCache.cache.kind != PropertyCache::Data)
                        {
                            // A declarative binding (a top-level let, const or
                            // class among them) where the site last found it.
                            const Binding* binding =
                                InterpreterHintedBinding(frame, hints[site], code.names[f[forCall ? 2 : 1]].Get());
                            if (binding == nullptr)
                                goto fastGeneral;
                            if (forCall)
                                r[f[1]] = Value();
                            r[f[0]] = binding->value;
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        Object* global = nullptr;
                        // Null means that the cached record cannot be used as things stand now,
                        // for instance because the name may resolve elsewhere. The full lookup
                        // then runs and may refresh the record.
                        Object* holder = GlobalNameHolder(frame, hints[site], nameCache, global);
                        if (holder == nullptr)
                            goto fastGeneral;
                        {
                            // Copied before the register's old value goes, which may hold the
                            // holder; scoped so that no live value crosses the dispatch.
                            Value value = holder->ValueAt(nameCache.cache.index);
                            if (forCall)
                                r[f[1]] = Value();
                            r[f[0]] = static_cast<Value&&>(value);
                        }
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastSetName);
                    {
                        GlobalNameCache& nameCache = code.nameCaches[f[2]];
                        if (nameCache.cache.kind != PropertyCache::Data)
                        {
                            // A plain mutable declarative binding; constants,
                            // dead zones and imports throw on the general road.
                            Binding* binding = InterpreterHintedBinding(frame, hints[f[2]], code.names[f[0]].Get());
                            if (binding == nullptr || binding->immutable != 0 || binding->silentImmutable != 0)
                                goto fastGeneral;
                            binding->value = r[f[1]];
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        // Depth 0 is a property of the global object itself. A value found further
                        // up the prototype chain can be read from there but not written: the
                        // assignment has to create a property on the global object, which is the
                        // general road's work.
                        if (nameCache.cache.depth != 0)
                            goto fastGeneral;
                        Object* global = nullptr;
                        Object* holder = GlobalNameHolder(frame, hints[f[2]], nameCache, global);
                        if (holder == nullptr)
                            goto fastGeneral;
                        holder->SetPropertyValueAt(nameCache.cache.index, r[f[1]]);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastGetProperty);
                    {
                        // The order of the tests follows how often they succeed: the site's own
                        // record, then the shared table, then the length of an array. A primitive
                        // base is served for a string's length alone.
                        const Value& base = r[f[1]];
                        // Asked only off the cache's hit, which most reads take.
                        const auto isLength = [&] {
                            return code.names[f[2]].Get() == m_runtime->WellKnownName(WellKnown::Length);
                        };
                        if (!base.IsObject())
                        {
                            if (!base.IsString() || !isLength())
                                goto fastGeneral;
                            r[f[0]] = Value::Number(static_cast<double>(base.AsString()->Length()));
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        const PropertyCache& cache = code.propertyCaches[f[3]];
                        auto* object = static_cast<Object*>(base.AsCell());
                        if (Object* holder = MatchPropertyCache(cache, object))
                        {
                            if (cache.kind == PropertyCache::Accessor)
                            {
                                // A built-in getter's direct entry (a collection's or a typed
                                // array's length), as the general road's cached read calls it.
                                const Value& getter = holder->ValueAt(cache.index);
                                // Only a built-in getter with a direct entry can run from here. A
                                // script getter needs a frame and is pushed by the general road.
                                if (!getter.IsObject() ||
                                    static_cast<Object*>(getter.AsCell())->GetFunctionClass() != FunctionClass::Native)
                                    goto fastGeneral;
                                const FastNativeCallback direct =
                                    static_cast<NativeFunction*>(getter.AsCell())->FastCallback();
                                if (direct == nullptr)
                                    goto fastGeneral;
                                // The getter may throw, and the search for a handler goes by this
                                // index.
                                frame->index = at;
                                INTERPRETER_FAST_DIRECT_CALL(base, nullptr, 0);
                            }
                            // A matched record of another kind, such as one for an absent key, has
                            // no value to read in place.
                            if (cache.kind != PropertyCache::Data)
                                goto fastGeneral;
                            {
                                Value value = holder->ValueAt(cache.index);
                                r[f[0]] = static_cast<Value&&>(value);
                            }
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        // A site that sees several shapes: the hashed table's
                        // record for this shape and key, as the general road
                        // would take it (counted as a miss of the site, which
                        // that road takes over from when it is due to refill).
                        if (object->Kind() == ObjectKind::Ordinary &&
                            HashedDataRead(r[f[0]], object, code.names[f[2]].Get(),
                                           const_cast<PropertyCache&>(cache)))
                        {
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        // An array's length is no property of its shape: the
                        // cache never holds it.
                        if (object->Kind() != ObjectKind::Array || !isLength())
                            goto fastGeneral;
                        r[f[0]] = Value::Number(static_cast<ArrayObject*>(object)->Length());
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastSetProperty);
                    {
                        const Value& base = r[f[0]];
                        if (!base.IsObject())
                            goto fastGeneral;
                        const PropertyCache& cache = code.propertyCaches[f[3]];
                        auto* object = static_cast<Object*>(base.AsCell());
                        if (cache.kind == PropertyCache::Add)
                        {
                            // A property added under the recorded transition,
                            // as the record's own test allows it; ordinary
                            // objects only (no forwarding).
                            if (object->Kind() != ObjectKind::Ordinary || !object->Extensible())
                                goto fastGeneral;
                            // With no index in the record, the key was absent along the whole
                            // chain, and the holder is where the search ended. If that object has
                            // gained a prototype since, the key might now be found there, perhaps
                            // with a setter, so the recorded addition no longer holds.
                            Object* holder = MatchPropertyCache(cache, object);
                            if (holder == nullptr ||
                                (cache.index == PropertyCache::NoIndex && holder->Prototype() != nullptr))
                                goto fastGeneral;
                            // Growing the entries may run out of memory: the
                            // frame then shows this instruction.
                            frame->index = at;
                            object->AddPropertyWithShape(code.names[f[1]].Get(), r[f[2]], cache.transition.Get());
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        // Only an object's own data property may be overwritten in place. Writing
                        // through a record that points at a prototype would change the value for
                        // every object sharing it.
                        if (cache.kind != PropertyCache::Data || cache.depth != 0)
                            goto fastGeneral;
                        Object* holder = MatchPropertyCache(cache, object);
                        if (holder == nullptr)
                            goto fastGeneral;
                        holder->SetPropertyValueAt(cache.index, r[f[2]]);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastGetPrivate);
                    {
                        // A field or a method: its element's value. Private
                        // elements live in a short list beside the object, not
                        // in its shape; accessors, misses and primitives take
                        // the general road, which gives the brand check's errors.
                        const Value& base = r[f[1]];
                        const Value& key = r[f[2]];
                        // A private name is held as a symbol value, whose cell AsString reads. A
                        // register that does not hold one yet is left to the general road.
                        if (!base.IsObject() || !key.IsSymbol())
                            goto fastGeneral;
                        const PrivateElement* element = static_cast<Object*>(base.AsCell())->FindPrivateElement(key.AsString());
                        if (element == nullptr || element->kind == PrivateElement::AccessorPair)
                            goto fastGeneral;
                        {
                            Value value = element->value;
                            r[f[0]] = static_cast<Value&&>(value);
                        }
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastSetPrivate);
                    {
                        const Value& base = r[f[0]];
                        const Value& key = r[f[1]];
                        if (!base.IsObject() || !key.IsSymbol())
                            goto fastGeneral;
                        PrivateElement* element = static_cast<Object*>(base.AsCell())->FindPrivateElement(key.AsString());
                        // Fields are the private elements that can be assigned. Writing to a
                        // method is an error and writing to an accessor calls its setter, so both
                        // leave here.
                        if (element == nullptr || element->kind != PrivateElement::Field)
                            goto fastGeneral;
                        element->value = r[f[2]];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastGetElement);
                    {
                        const Value& base = r[f[1]];
                        const Value& key = r[f[2]];
                        uint32_t index;
                        // The last test also fills in index, so index may be read only when the
                        // whole condition was false. Negative numbers, fractions and keys of other
                        // types take the general road.
                        if (!base.IsObject() || !key.IsNumber() || !IsArrayIndexNumber(key.AsNumber(), index))
                            goto fastGeneral;
                        if (static_cast<Object*>(base.AsCell())->Kind() == ObjectKind::TypedArray)
                        {
                            // A Float64Array of fixed length over a buffer of
                            // its own, the whole view still inside the buffer.
                            auto* array = static_cast<TypedArrayObject*>(base.AsCell());
                            const ArrayBufferObject* buffer = array->Buffer();
                            if (array->kind != TypedArrayKind::Float64 || array->lengthTracking || buffer == nullptr ||
                                buffer->IsDetached() || buffer->IsShared() || index >= array->length)
                                goto fastGeneral;
                            const uint64_t byteLength = buffer->ByteLength();
                            // The first test keeps the unsigned subtraction from wrapping when the
                            // buffer is shorter than the offset. With an offset of 16 in a buffer
                            // of 80 bytes, 64 bytes remain and 8 elements fit, so a length of 8
                            // passes and 9 does not. Dividing avoids the overflow that multiplying
                            // the length could bring.
                            if (byteLength < array->byteOffset || (byteLength - array->byteOffset) / 8 < array->length)
                                goto fastGeneral;
                            double element;
                            // Copying the eight bytes asks nothing of their alignment and breaks
                            // no aliasing rule; compilers turn it into a plain load. The index is
                            // widened first, so the byte position cannot wrap at 32 bits.
                            __builtin_memcpy(&element,
                                             const_cast<ArrayBufferObject*>(buffer)->DataPointer() + array->byteOffset +
                                                 static_cast<uint64_t>(index) * 8,
                                             8);
                            r[f[0]] = Value::Number(element);
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        if (static_cast<Object*>(base.AsCell())->Kind() == ObjectKind::Host)
                        {
                            // A host's own element (a collection's member) as its indexed
                            // getter gives it, without script; making the member's wrapper
                            // may run out of memory, so the frame shows this instruction.
                            frame->index = at;
                            // Declared outside the block because it is needed after the element is
                            // gone. The dispatch is an indirect jump and must not leave the scope
                            // of a value that still has to be destroyed.
                            bool found;
                            {
                                Value element;
                                found = static_cast<Object*>(base.AsCell())->GetOwnElementQuietly(index, element);
                                if (found)
                                    r[f[0]] = static_cast<Value&&>(element);
                            }
                            if (!found)
                                goto fastGeneral;
                            at = fastNext;
                            INTERPRETER_FAST_DISPATCH();
                        }
                        if (static_cast<Object*>(base.AsCell())->Kind() != ObjectKind::Array)
                            goto fastGeneral;
                        const ElementVector& elements = static_cast<ArrayObject*>(base.AsCell())->Elements();
                        // An index past the vector or at a hole is not simply undefined: the
                        // array's prototype may supply the element, so the full lookup has to
                        // decide.
                        if (index >= elements.Count() || elements[index].IsEmpty())
                            goto fastGeneral;
                        r[f[0]] = elements[index];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastCall);
                    {
                        // The caller resumes here: the callee's return stores
                        // into this instruction's result register.
                        frame->index = at;
                        // Operands of a call: destination, callee, `this`, the first of the
                        // consecutive argument registers, and the count.
                        const Value& callee = r[f[1]];
                        if (callee.IsObject() &&
                            static_cast<Object*>(callee.AsCell())->GetFunctionClass() == FunctionClass::Native)
                        {
                            // A built-in's direct entry (then, Promise.resolve, push, Math's
                            // functions) runs from here, as the general road's call would run
                            // it; what it throws unwinds as it would there, and a call it
                            // leaves to the function itself goes there.
                            const FastNativeCallback direct = static_cast<NativeFunction*>(callee.AsCell())->FastCallback();
                            if (direct == nullptr)
                                goto fastGeneral;
                            INTERPRETER_FAST_DIRECT_CALL(reg(f[2]), r + f[3], f[4]);
                        }
                        // The callee reads its arguments straight from the caller's registers.
                        // They stay in place because the caller's frame lies below and does not
                        // run until the callee has returned.
                        Frame* pushed = TryPushPlainCallFrame(frame, r[f[1]], reg(f[2]), r + f[3], f[4], false);
                        if (pushed == nullptr)
                            goto fastGeneral;
                        // Recorded so that the return can store and resume without decoding this
                        // instruction again. The pointer stays good because the caller's window
                        // does not move while its frame is in use.
                        pushed->resultRegister = r + f[0];
                        pushed->resumeIndex = fastNext;
                        frame = pushed;
                        goto enterFrame;
                    }
                    INTERPRETER_FAST_LABEL(fastToNumeric);
                        if (!r[f[1]].IsNumber())
                            goto fastGeneral;
                        // With the same register on both sides there is nothing to do, the value
                        // being a number already.
                        if (f[0] != f[1])
                            r[f[0]] = Value::Number(r[f[1]].AsNumber());
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastNegate);
                        if (!r[f[1]].IsNumber())
                            goto fastGeneral;
                        // Negating the double turns 0 into -0, which scripts can observe, so
                        // integer arithmetic would not do here.
                        r[f[0]] = Value::Number(-r[f[1]].AsNumber());
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    INTERPRETER_FAST_LABEL(fastPostIncrement);
                    {
                        if (!r[f[1]].IsNumber())
                            goto fastGeneral;
                        // Read once before either register is written. For x++ with x at 5, the
                        // result register gets 5 and the variable 6.
                        const double old = r[f[1]].AsNumber();
                        r[f[0]] = Value::Number(old);
                        r[f[1]] = Value::Number(old + (fastOp == static_cast<uint32_t>(Opcode::POST_INCREMENT) ? 1 : -1));
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastCallRegisters);
                    {
                        // Arguments from scattered registers, copied into the
                        // callee's window as the general road does. The list
                        // gathering them is an uncounted view: the push copies
                        // them counted before anything can change a register,
                        // and the view is never destroyed.
                        const uint32_t count = f[3] > 3 ? 3 : f[3];
                        alignas(Value) unsigned char gathered[3 * sizeof(Value)];
                        auto* arguments = reinterpret_cast<Value*>(gathered);
                        for (uint32_t i = 0; i < count; ++i)
                            __builtin_memcpy(static_cast<void*>(arguments + i), &reg(f[4 + i]), sizeof(Value));
                        frame->index = at;
                        Frame* pushed = TryPushPlainCallFrame(frame, r[f[1]], reg(f[2]), arguments, count, true);
                        if (pushed == nullptr)
                            goto fastGeneral;
                        pushed->resultRegister = r + f[0];
                        pushed->resumeIndex = fastNext;
                        frame = pushed;
                        goto enterFrame;
                    }
                    INTERPRETER_FAST_LABEL(fastNew);
                    {
                        // The operands are the destination, the constructor, the first argument
                        // register and the count. There is no operand for `this`, since the push
                        // makes the object.
                        frame->index = at;
                        Frame* pushed = TryPushPlainConstructFrame(frame, r[f[1]], r + f[2], f[3]);
                        if (pushed == nullptr)
                            goto fastGeneral;
                        pushed->resultRegister = r + f[0];
                        pushed->resumeIndex = fastNext;
                        frame = pushed;
                        goto enterFrame;
                    }
                    INTERPRETER_FAST_LABEL(fastSetElement);
                    {
                        // A present dense element of an array is a plain
                        // writable one: stored in place, as SetIndex would.
                        const Value& base = r[f[0]];
                        const Value& key = r[f[1]];
                        uint32_t index;
                        if (!base.IsObject() || !key.IsNumber() ||
                            static_cast<Object*>(base.AsCell())->Kind() != ObjectKind::Array ||
                            !IsArrayIndexNumber(key.AsNumber(), index))
                            goto fastGeneral;
                        // Overwriting an element that is present changes neither the array's
                        // length nor its shape, so nothing else has to be updated.
                        ElementVector& elements = static_cast<ArrayObject*>(base.AsCell())->Elements();
                        if (index >= elements.Count() || elements[index].IsEmpty())
                            goto fastGeneral;
                        elements[index] = r[f[2]];
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    }
                    INTERPRETER_FAST_LABEL(fastMakeClosure);
                        // A function expression or nested declaration: made as
                        // the general road makes it (only running out of
                        // memory can stop it, with the frame at this
                        // instruction), without that road's bookkeeping.
                        frame->index = at;
                        MakeClosure(r[f[0]], static_cast<FunctionNode*>(const_cast<Node*>(code.nodes[f[1]])), frame);
                        at = fastNext;
                        INTERPRETER_FAST_DISPATCH();
                    fastReturn:
                    {
                        // No handler to route through and a caller in this loop.
                        if (!code.handlers.IsEmpty() || frame->returnsToLoop == 0)
                            goto fastGeneral;
                        // RETURN with the undefined operand and RETURN_UNDEFINED both pass null,
                        // so the caller receives undefined.
                        frame = ReturnFromLoopFrame(
                            frame, fastOp == static_cast<uint32_t>(Opcode::RETURN) && f[0] != 0xFFFFFFFFu ? r + f[0]
                                                                                                      : nullptr);
                        goto enterFrame;
                    }
                fastGeneral:;
                }
                // Decodes the instruction afresh from the same index. This is right only if a fast
                // label that gives up has left the index and the registers as they were; a new
                // label has to make its tests before its first write.
                const uint32_t op = words[at];
                const uint32_t* o = words + at + 1;
                const uint32_t next = at + InstructionLength(op);
                // From here on the instruction may throw, call or suspend. The handlers, the
                // return path and the search in Run go by this index.
                frame->index = at;
                bool throwing = false;
                Value thrown;
                // The cases below only note what should follow: a throw, a return or a different
                // next index. It is acted on after the try block has ended, which keeps unwinding
                // out of the C++ handlers.
                uint32_t jumpTo = next;
                bool returning = false;
                // Set when RouteCompletion has chosen the next index. It exempts the move from the
                // backward-jump tick below, even if a finally block or target lies earlier in the
                // code.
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
                    // Writes the marker of a variable not initialised yet, the one
                    // CHECK_INITIALISED tests for a variable kept in a register.
                    case Opcode::LOAD_EMPTY: r[o[0]] = Value::Empty(); break;
                    case Opcode::LOAD_INTEGER: r[o[0]] = Value::Number(static_cast<int32_t>(o[1])); break;
                    case Opcode::LOAD_THIS: LoadThis(r[o[0]], frame); break;
                    case Opcode::LOAD_CALLEE:
                        r[o[0]] = frame->function != nullptr ? Value::FromCell(frame->function) : Value();
                        break;
                    case Opcode::CHECK_INITIALISED:
                        if (r[o[0]].Tag() == ValueTag::Empty)
                            ThrowUninitialized(code.names[o[1]].Get());
                        break;
                    case Opcode::THROW_CONSTANT_ASSIGNMENT:
                        // The throw leaves the switch, so control does not run on into the next
                        // case.
                        m_runtime->ThrowTypeError("Assignment to constant variable.");
                    case Opcode::LOAD_NEW_TARGET:
                        if (frame->thisEnvironment != nullptr)
                            r[o[0]] = frame->thisEnvironment->NewTarget();
                        else
                            r[o[0]] = frame->newTarget;
                        break;
                    case Opcode::GET_SCOPED:
                    {
                        // Unlike the fast section's lookup this one reports a missing slot itself,
                        // so the pointer is used without a test.
                        const Binding* binding = ScopedBinding(frame, o[1], o[2]);
                        if (binding->value.IsEmpty())
                            ThrowUninitialized(code.names[o[3]].Get());
                        r[o[0]] = binding->value;
                        break;
                    }
                    case Opcode::SET_SCOPED:
                        SetDeclarativeBinding(ScopedBinding(frame, o[0], o[1]), code.names[o[3]].Get(), r[o[2]], frame);
                        break;
                    case Opcode::INITIALISE_SCOPED: ScopedBinding(frame, o[0], o[1])->value = r[o[2]]; break;
                    case Opcode::GET_NAME: case Opcode::GET_NAME_FOR_CALL:
                    {
                        const bool forCall = op == static_cast<uint32_t>(Opcode::GET_NAME_FOR_CALL);
                        const uint32_t site = o[forCall ? 3 : 2];
                        GlobalNameCache& nameCache = code.nameCaches[site];
                        Object* global = nullptr;
                        if (Object* holder = GlobalNameHolder(frame, hints[site], nameCache, global))
                        {
                            const PropertyCache& cached = nameCache.cache;
                            if (cached.kind == PropertyCache::Data || cached.kind == PropertyCache::Accessor)
                            {
                                // The value is copied before the getter runs, since script may
                                // change the holder. The getter is called with the global object
                                // as its `this`, and its result replaces the copy in place.
                                Value value = holder->ValueAt(cached.index);
                                if (cached.kind == PropertyCache::Accessor)
                                    CallCachedGetter(value, Value::FromCell(global), value);
                                if (forCall)
                                    r[o[1]] = Value();
                                r[o[0]] = static_cast<Value&&>(value);
                                break;
                            }
                        }
                        // The slow lookups receive the site's hint and cache so that a later run
                        // can be served from them.
                        if (forCall)
                            GetNameForCallSlow(r[o[0]], r[o[1]], frame, code.names[o[2]].Get(), hints + site,
                                               nameCache);
                        else
                            GetNameSlow(r[o[0]], frame, code.names[o[1]].Get(), hints + site, nameCache);
                        break;
                    }
                    // The method answers with a distance from this instruction and not with a
                    // target, so the number of instructions passed over is its choice.
                    case Opcode::GET_NAME_FOR_INTRINSIC: jumpTo = at + GetNameForIntrinsic(frame, o); break;
                    case Opcode::GET_NAME_FOR_TYPEOF:
                    {
                        // The outcome of the lookup is ignored on purpose: for a name declared
                        // nowhere the value stays undefined, and typeof then yields "undefined"
                        // where an ordinary read would throw.
                        Value value;
                        LookupName(code.names[o[1]].Get(), frame, value, nullptr, nullptr, hints + o[2]);
                        r[o[0]] = static_cast<Value&&>(value);
                        break;
                    }
                    case Opcode::SET_NAME:
                        SetGlobalName(frame, code.names[o[0]].Get(), r[o[1]], hints + o[2], code.nameCaches[o[2]]);
                        break;
                    case Opcode::INITIALISE_NAME: InitializeName(code.names[o[0]].Get(), r[o[1]], frame); break;
                    case Opcode::SET_VARIABLE:
                        // The search starts from the environment the frame was entered with,
                        // passing over the block scopes pushed since.
                        PutName(frame->entryEnvironment.As<Environment>(), code.names[o[0]].Get(), r[o[1]], frame,
                                nullptr);
                        break;
                    case Opcode::RESOLVE_NAME:
                    {
                        // Finds which object holds the name before the right side of the
                        // assignment is evaluated, so that what the right side does cannot
                        // redirect the write. Undefined in the register means that no object holds
                        // it, and SET_RESOLVED then writes by name.
                        Object* holder = ResolveName(code.names[o[1]].Get(), frame, nullptr);
                        r[o[0]] = holder != nullptr ? Value::FromCell(holder) : Value();
                        break;
                    }
                    case Opcode::SET_RESOLVED:
                        if (r[o[2]].IsObject())
                            SetObjectBinding(static_cast<Object*>(r[o[2]].AsCell()), code.names[o[0]].Get(), r[o[1]],
                                             frame);
                        else
                            SetName(code.names[o[0]].Get(), r[o[1]], frame, hints + o[3]);
                        break;
                    case Opcode::PUSH_SCOPE: EnterScope(frame, code.scopeLayouts[o[0]]); break;
                    case Opcode::POP_SCOPE: LeaveScope(frame); break;
                    case Opcode::COPY_SCOPE:
                        // The frame goes on with a copy, while closures made earlier keep the old
                        // environment with the values it had. This gives each turn of a for loop
                        // with let variables bindings of its own.
                        frame->environment = frame->environment.As<Environment>()->Clone();
                        break;
                    case Opcode::MAKE_CLOSURE:
                        MakeClosure(r[o[0]], static_cast<FunctionNode*>(const_cast<Node*>(code.nodes[o[1]])), frame);
                        break;
                    case Opcode::MAKE_METHOD:
                    {
                        Value method;
                        MakeClosure(method, static_cast<FunctionNode*>(const_cast<Node*>(code.nodes[o[1]])), frame);
                        // The home object is where a super lookup in the method starts, so it is
                        // attached before the method can be called.
                        if (r[o[2]].IsObject())
                            static_cast<ScriptFunction*>(method.AsCell())
                                ->SetHomeObject(static_cast<Object*>(r[o[2]].AsCell()));
                        frame->needsCycleCheck = 1;
                        r[o[0]] = static_cast<Value&&>(method);
                        break;
                    }
                    case Opcode::SET_FUNCTION_NAME: SetFunctionNameOf(r[o[0]], r[o[1]]); break;
                    case Opcode::NEW_OBJECT: NewObjectLiteral(r[o[0]], o[1]); break;
                    case Opcode::NEW_ARRAY: NewArrayLiteral(r[o[0]], o[1]); break;
                    case Opcode::REGEXP:
                    {
                        // Every evaluation makes a new object around the program compiled at parse time.
                        const auto* literal = static_cast<const RegExpLiteral*>(code.nodes[o[1]]);
                        r[o[0]] = Value::FromCell(
                            NewRegExpFromProgram(m_runtime, literal->pattern.Get(), literal->flags.Get(), literal->program.Get())
                                .Get());
                        break;
                    }
                    case Opcode::DEFINE_PROPERTY:
                        DefineCachedProperty(static_cast<Object*>(r[o[0]].AsCell()), code.names[o[1]].Get(), r[o[2]],
                                             code.propertyCaches[o[3]]);
                        break;
                    case Opcode::DEFINE_COMPUTED:
                        // The key register must already hold a property key, as TO_PROPERTY_KEY
                        // leaves it: it is read without a conversion here. Converting it twice
                        // could run a script's toString twice.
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
                        // An accessor the literal made is named after its key with "get" or "set" before it.
                        auto* accessor = static_cast<Object*>(r[o[2]].AsCell());
                        // A function whose length and name have been made already is left alone,
                        // since its name may no longer be the one it was created with. For a key x
                        // the name becomes "get x" or "set x".
                        if (accessor->GetFunctionClass() == FunctionClass::Script &&
                            !static_cast<ScriptFunction*>(accessor)->LengthAndNameMade())
                            static_cast<ScriptFunction*>(accessor)->SetRuntimeName(
                                MakeFunctionName(m_runtime, core::StringView(descriptor.hasGetter ? "get" : "set"), key.Get())
                                    .Get());
                        static_cast<Object*>(r[o[0]].AsCell())->DefineOwnProperty(key.Get(), descriptor);
                        break;
                    }
                    case Opcode::SET_PROTOTYPE:
                        // Stands for a `__proto__: value` entry in a literal. An object or null
                        // becomes the prototype, and any other value is ignored without an error,
                        // as the language asks.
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
                        // Gathers the keys the pattern has already taken: for `{a, ...rest} = o`
                        // the list holds "a", and everything else is copied. Strings and symbols
                        // are the two forms a property key can have.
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
                        // The reference owns the new object while properties are copied, because
                        // getters on the source may throw and the object must then be let go.
                        CellRef rest(Object::New(m_runtime, prototype));
                        CopyDataProperties(m_runtime, rest.As<Object>(), r[o[1]], &excluded);
                        r[o[0]] = Value::FromCell(rest.Get());
                        break;
                    }
                    case Opcode::ARRAY_APPEND:
                    {
                        auto* array = static_cast<ArrayObject*>(r[o[0]].AsCell());
                        // Defines the element at the current length, which makes the array one
                        // longer. The value is defined and not assigned, so a setter on the
                        // prototype is not consulted.
                        array->DefineIndex(array->Length(), r[o[1]]);
                        break;
                    }
                    case Opcode::ARRAY_HOLE:
                    {
                        auto* array = static_cast<ArrayObject*>(r[o[0]].AsCell());
                        // Lengthens the array without creating an element, so in [1, , 3] index 1
                        // is a hole and `1 in array` is false.
                        array->SetLength(array->Length() + 1);
                        break;
                    }
                    case Opcode::CONCATENATE: ConcatenateStrings(r[o[0]], r + o[1], o[2]); break;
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
                            BinarySlow(r[o[0]], opCode, a, b);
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
                        // The quick test for a dense element comes first; the complete one runs
                        // only when that leaves the question open, and it reports a right side
                        // that is no object.
                        if (opCode == 20)
                            r[o[0]] = Value::Boolean(InterpreterDenseElementPresent(a, b) || HasPropertySlow(a, b));
                        else if (opCode <= 19 && a.IsNumber() && b.IsNumber())
                        {
                            const double x = a.AsNumber();
                            const double y = b.AsNumber();
                            const bool result = opCode == 16 ? x < y : opCode == 17 ? x > y : opCode == 18 ? x <= y : x >= y;
                            r[o[0]] = Value::Boolean(result);
                        }
                        else
                            BinarySlow(r[o[0]], opCode, a, b);
                        break;
                    }
                    case Opcode::ADD_INTEGER: case Opcode::SUBTRACT_INTEGER: case Opcode::MULTIPLY_INTEGER:
                    case Opcode::REMAINDER_INTEGER: case Opcode::SHIFT_LEFT_INTEGER: case Opcode::SHIFT_RIGHT_INTEGER:
                    case Opcode::SHIFT_RIGHT_UNSIGNED_INTEGER: case Opcode::BIT_AND_INTEGER: case Opcode::BIT_OR_INTEGER:
                    case Opcode::BIT_XOR_INTEGER:
                    {
                        static constexpr uint32_t operatorCodes[] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 11};
                        const uint32_t opCode = operatorCodes[op - static_cast<uint32_t>(Opcode::ADD_INTEGER)];
                        const int32_t immediate = static_cast<int32_t>(o[2]);
                        const Value& a = r[o[1]];
                        if (a.IsNumber())
                            r[o[0]] = Value::Number(InterpreterNumberOperation(opCode, a.AsNumber(), immediate));
                        else
                            BinaryIntegerSlow(r[o[0]], opCode, a, immediate);
                        break;
                    }
                    case Opcode::NEGATE:
                        if (r[o[1]].IsNumber())
                            r[o[0]] = Value::Number(-r[o[1]].AsNumber());
                        else
                            NegateSlow(r[o[0]], r[o[1]]);
                        break;
                    case Opcode::PLUS: r[o[0]] = Value::Number(ToNumber(m_runtime, r[o[1]])); break;
                    case Opcode::NOT: r[o[0]] = Value::Boolean(!InterpreterTruthy(r[o[1]])); break;
                    case Opcode::BIT_NOT:
                    {
                        // After the conversion there are two possibilities, Number and BigInt, and
                        // each has its own complement: ~5 is -6. The local keeps a converted
                        // BigInt alive while it is read.
                        const Value numeric = ToNumeric(m_runtime, r[o[1]]);
                        if (numeric.IsNumber())
                            r[o[0]] = Value::Number(~NumberToInt32(numeric.AsNumber()));
                        else
                            r[o[0]] = Value(BigIntBitwiseNot(*numeric.AsBigInt()));
                        break;
                    }
                    case Opcode::TYPEOF: TypeOfSlow(r[o[0]], r[o[1]]); break;
                    case Opcode::TO_NUMERIC:
                        if (!(o[0] == o[1] && r[o[1]].IsNumber()))
                            ToNumericSlow(r[o[0]], r[o[1]]);
                        break;
                    case Opcode::INCREMENT: case Opcode::DECREMENT:
                    {
                        const int32_t step = op == static_cast<uint32_t>(Opcode::INCREMENT) ? 1 : -1;
                        if (r[o[1]].IsNumber())
                            r[o[0]] = Value::Number(r[o[1]].AsNumber() + step);
                        else
                            IncrementSlow(r[o[0]], r[o[1]], step);
                        break;
                    }
                    case Opcode::POST_INCREMENT: case Opcode::POST_DECREMENT:
                    {
                        const int32_t step = op == static_cast<uint32_t>(Opcode::POST_INCREMENT) ? 1 : -1;
                        if (r[o[1]].IsNumber())
                        {
                            const double old = r[o[1]].AsNumber();
                            r[o[0]] = Value::Number(old);
                            r[o[1]] = Value::Number(old + step);
                        }
                        else
                            PostIncrementSlow(r[o[0]], r[o[1]], step);
                        break;
                    }
                    case Opcode::JUMP: jumpTo = o[0]; break;
                    case Opcode::JUMP_IF_TRUE: if (InterpreterTruthy(r[o[0]])) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_FALSE: if (!InterpreterTruthy(r[o[0]])) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_NULLISH: if (r[o[0]].IsUndefined() || r[o[0]].IsNull()) jumpTo = o[1]; break;
                    case Opcode::JUMP_IF_NOT_NULLISH: if (!(r[o[0]].IsUndefined() || r[o[0]].IsNull())) jumpTo = o[1]; break;
                    // Null does not count here: a default value in a parameter or pattern replaces
                    // undefined alone.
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
                        // The jumps come in the order less, less or equal, greater, greater or
                        // equal, while the operator codes put greater second. The table
                        // translates: JUMP_IF_GREATER is at position 4, its half is 2, and that
                        // gives code 17.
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
                        else if (immediateForm)
                            result = CompareJumpIntegerSlow(frame, at, opCode, a, static_cast<int32_t>(o[1]));
                        else
                            result = CompareJumpSlow(frame, at, opCode, a, b);
                        // Unequal flags mean a jump: a true result in a plain form, or a false one
                        // in a "not" form.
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
                        if ((InterpreterDenseElementPresent(r[o[0]], r[o[1]]) || HasPropertySlow(r[o[0]], r[o[1]])) ==
                            (op == static_cast<uint32_t>(Opcode::JUMP_IF_IN)))
                            jumpTo = o[2];
                        break;
                    case Opcode::JUMP_OUT:
                        // The answer is not needed, since both outcomes leave the next index in
                        // the frame: the start of a finally block, or the jump's own target once
                        // nothing stands in between.
                        RouteCompletion(frame, false, static_cast<int32_t>(o[0]), Value());
                        jumpTo = frame->index;
                        routed = true;
                        break;
                    case Opcode::SWITCH:
                    {
                        // A negative answer means that the table has no entry for the value, and
                        // the instruction after the switch runs next.
                        const int32_t target = code.switchTables[o[1]]->Lookup(r[o[0]]);
                        if (target >= 0)
                            jumpTo = static_cast<uint32_t>(target);
                        break;
                    }
                    case Opcode::RETURN: returning = true; returned = reg(o[0]); break;
                    case Opcode::RETURN_UNDEFINED: returning = true; break;
                    case Opcode::THROW:
                        // A throw statement raises no C++ exception. It sets the flag and joins
                        // the path that caught exceptions take below, which saves the cost of
                        // native unwinding.
                        throwing = true;
                        thrown = r[o[0]];
                        m_runtime->NoteThrow(thrown);
                        break;
                    case Opcode::END_FINALLY:
                    {
                        // Reads the kind FindHandler or RouteCompletion left: 1 throws again, 2
                        // returns, 3 takes up a jump. When the block was reached in the ordinary
                        // way, the register holds none of these, and control goes on with the next
                        // instruction.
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
                            // Looks once more from this instruction, so an outer finally block
                            // between here and the target runs before the jump lands.
                            RouteCompletion(frame, false, static_cast<int32_t>(r[o[1]].AsNumber()), Value());
                            jumpTo = frame->index;
                            routed = true;
                        }
                        break;
                    }
                    case Opcode::GET_PROPERTY_FOR_INTRINSIC: jumpTo = at + GetPropertyForIntrinsic(frame, o); break;
                    case Opcode::GET_PROPERTY: case Opcode::GET_PROPERTY_CHAINED:
                    {
                        const Value& base = r[o[1]];
                        PrimitiveString* key = code.names[o[2]].Get();
                        PropertyCache& cache = code.propertyCaches[o[3]];
                        if (base.IsObject())
                        {
                            if (Object* holder = MatchPropertyCache(cache, static_cast<Object*>(base.AsCell())))
                            {
                                if (cache.kind == PropertyCache::Data)
                                {
                                    Value value = holder->ValueAt(cache.index);
                                    r[o[0]] = static_cast<Value&&>(value);
                                    break;
                                }
                                // Only a found key's record has an entry to read: an absent
                                // key's holder (the chain's end) may have no table at all.
                                const Value& getter =
                                    cache.kind == PropertyCache::Accessor ? holder->ValueAt(cache.index) : ObjectNoValue;
                                if (getter.IsObject() &&
                                    static_cast<Object*>(getter.AsCell())->GetFunctionClass() == FunctionClass::Script)
                                {
                                    // The getter runs as a frame of this loop; its
                                    // return value lands in the destination.
                                    const Value callee = getter;
                                    // No result register is recorded with this push. When the
                                    // getter returns, the caller's index still stands at this
                                    // instruction, and ReturnFromFrame takes the destination from
                                    // its first operand.
                                    if (Frame* pushed = TryPushCallFrame(frame, callee, base, nullptr, 0, false))
                                    {
                                        frame = pushed;
                                        goto enterFrame;
                                    }
                                }
                            }
                        }
                        else if (base.IsString() && cache.kind == PropertyCache::Data &&
                                 key != m_runtime->WellKnownName(WellKnown::Length))
                        {
                            // A primitive string has no shape to match, so the record is tested
                            // against its prototype, where methods such as slice are found. The
                            // length is excluded above because it belongs to the string itself.
                            Object* prototype = GetPrimitivePrototype(m_runtime, base);
                            if (Object* holder = prototype != nullptr ? MatchPropertyCache(cache, prototype) : nullptr)
                            {
                                Value value = holder->ValueAt(cache.index);
                                r[o[0]] = static_cast<Value&&>(value);
                                break;
                            }
                        }
                        if (key == m_runtime->WellKnownName(WellKnown::Length))
                        {
                            if (base.IsString())
                            {
                                r[o[0]] = Value::Number(static_cast<double>(base.AsString()->Length()));
                                break;
                            }
                            if (base.IsObject() && static_cast<Object*>(base.AsCell())->Kind() == ObjectKind::Array)
                            {
                                r[o[0]] = Value::Number(static_cast<ArrayObject*>(base.AsCell())->Length());
                                break;
                            }
                        }
                        // The cache is passed along so that the full lookup can record what it
                        // finds for the next read at this site.
                        GetPropertySlow(r[o[0]], base, key, &cache);
                        break;
                    }
                    case Opcode::SET_PROPERTY:
                    {
                        const Value& base = r[o[0]];
                        PropertyCache& cache = code.propertyCaches[o[3]];
                        if (base.IsObject())
                        {
                            if (Object* holder = MatchPropertyCache(cache, static_cast<Object*>(base.AsCell())))
                            {
                                // A write record holds own data properties only.
                                if (cache.kind == PropertyCache::Data && cache.depth == 0)
                                {
                                    holder->SetPropertyValueAt(cache.index, r[o[2]]);
                                    break;
                                }
                                // Only an accessor's record names an entry with a setter (an
                                // addition's names none).
                                const Value& setter =
                                    cache.kind == PropertyCache::Accessor ? holder->SetterAt(cache.index) : ObjectNoValue;
                                if (setter.IsObject() &&
                                    static_cast<Object*>(setter.AsCell())->GetFunctionClass() == FunctionClass::Script)
                                {
                                    // Nothing is stored when the setter's frame returns.
                                    const Value callee = setter;
                                    // The setter's one argument is read in place from the caller's
                                    // register, which stays untouched until the setter has
                                    // returned.
                                    if (Frame* pushed = TryPushCallFrame(frame, callee, base, &r[o[2]], 1, false))
                                    {
                                        frame = pushed;
                                        goto enterFrame;
                                    }
                                }
                            }
                        }
                        SetPropertySlow(frame, base, code.names[o[1]].Get(), r[o[2]], &cache);
                        break;
                    }
                    case Opcode::GET_ELEMENT:
                    {
                        const Value& base = r[o[1]];
                        const Value& key = r[o[2]];
                        uint32_t index;
                        if (base.IsObject() && key.IsNumber() &&
                            static_cast<Object*>(base.AsCell())->Kind() == ObjectKind::Array &&
                            IsArrayIndexNumber(key.AsNumber(), index))
                        {
                            const ElementVector& elements = static_cast<ArrayObject*>(base.AsCell())->Elements();
                            if (index < elements.Count() && !elements[index].IsEmpty())
                            {
                                r[o[0]] = elements[index];
                                break;
                            }
                        }
                        GetElementSlow(r[o[0]], base, key);
                        break;
                    }
                    case Opcode::SET_ELEMENT:
                    {
                        const Value& base = r[o[0]];
                        const Value& key = r[o[1]];
                        uint32_t index;
                        bool stored;
                        if (base.IsObject() && key.IsNumber() &&
                            static_cast<Object*>(base.AsCell())->Kind() == ObjectKind::Array &&
                            IsArrayIndexNumber(key.AsNumber(), index))
                            stored = static_cast<Object*>(base.AsCell())->SetIndex(index, r[o[2]]);
                        else
                            stored = SetElementSlow(base, key, r[o[2]]);
                        // A write that was refused, for instance to a frozen array, is an error
                        // only in strict code. Sloppy code goes on as if nothing had happened.
                        if (!stored && frame->strict)
                            ThrowReadOnlyAssignment(key, base);
                        break;
                    }
                    case Opcode::RESOLVE_PRIVATE_NAME:
                        r[o[0]] = Value::FromStringRef(ResolvePrivateName(code.names[o[1]].Get(), frame));
                        break;
                    case Opcode::GET_PRIVATE:
                    {
                        // The full brand check with its errors; a getter runs
                        // before the destination is written.
                        const Value base = r[o[1]];
                        Value result;
                        PrivateGet(result, base, r[o[2]].AsString());
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::SET_PRIVATE: PrivateSet(r[o[0]], r[o[1]].AsString(), r[o[2]]); break;
                    case Opcode::HAS_PRIVATE:
                    {
                        PrimitiveString* key = r[o[1]].AsString();
                        const Value& object = r[o[2]];
                        // The test `#x in value` answers false for an object without the element.
                        // It throws only when the right side is no object at all.
                        if (!object.IsObject())
                        {
                            core::String message;
                            core::Format(message, "Cannot use 'in' operator to search for '{0}' in {1}", key->ToUtf8(),
                                         DescribeValue(m_runtime, object));
                            m_runtime->ThrowTypeError(message);
                        }
                        r[o[0]] = Value::Boolean(static_cast<Object*>(object.AsCell())->FindPrivateElement(key) != nullptr);
                        break;
                    }
                    case Opcode::DELETE_PROPERTY:
                        DeleteKey(frame, r[o[0]], r[o[1]], Value::FromString(code.names[o[2]].Get()), false);
                        break;
                    case Opcode::DELETE_ELEMENT: DeleteKey(frame, r[o[0]], r[o[1]], r[o[2]], true); break;
                    case Opcode::SETTLE_KEY: SettleKey(r[o[0]], r[o[1]], r[o[2]]); break;
                    case Opcode::CHECK_DESTRUCTIBLE: CheckDestructible(r[o[0]]); break;
                    case Opcode::CALL:
                    {
                        // A native callee other than call and apply (a built-in method) never
                        // becomes a frame of the loop: straight to its call.
                        const Value& callee = r[o[1]];
                        if (callee.IsObject() &&
                            static_cast<Object*>(callee.AsCell())->GetFunctionClass() == FunctionClass::Native &&
                            static_cast<NativeFunction*>(callee.AsCell())->BuiltinCode() == 0)
                        {
                            // The result is built in a local and moved to its register afterwards,
                            // because the destination may be one of the registers the call is
                            // still reading its callee or arguments from.
                            Value result;
                            CallValue(result, frame, callee, reg(o[2]), r + o[3], o[4]);
                            r[o[0]] = static_cast<Value&&>(result);
                            break;
                        }
                        if (Frame* pushed = TryPushCallFrame(frame, r[o[1]], reg(o[2]), r + o[3], o[4], false))
                        {
                            frame = pushed;
                            goto enterFrame;
                        }
                        Value result;
                        CallValue(result, frame, r[o[1]], reg(o[2]), r + o[3], o[4]);
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::CALL_INTRINSIC: case Opcode::CALL_REGISTERS:
                    {
                        // When the call is served here, the instruction is complete and its result
                        // already in the registers. Otherwise the operands are read as those of an
                        // ordinary call.
                        if (op == static_cast<uint32_t>(Opcode::CALL_INTRINSIC) && TryCallIntrinsic(o, r))
                            break;
                        const uint32_t count = o[3] > 3 ? 3 : o[3];
                        // Counted copies, unlike the view the fast section gathers, since this
                        // road may run script before the callee has them. The push is asked to
                        // copy them again because this array ends with the case.
                        Value arguments[3];
                        for (uint32_t i = 0; i < count; ++i)
                            arguments[i] = reg(o[4 + i]);
                        if (Frame* pushed = TryPushCallFrame(frame, r[o[1]], reg(o[2]), arguments, count, true))
                        {
                            frame = pushed;
                            goto enterFrame;
                        }
                        Value result;
                        CallValue(result, frame, r[o[1]], reg(o[2]), arguments, count);
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::CALL_ARRAY: case Opcode::NEW_ARRAY_ARGUMENTS:
                    {
                        const bool construct = op == static_cast<uint32_t>(Opcode::NEW_ARRAY_ARGUMENTS);
                        // The construct form has no operand for `this`, so its argument list
                        // stands one place earlier. A list that is no object leaves the arguments
                        // empty.
                        const Value& list = r[construct ? o[2] : o[3]];
                        core::Array<Value> arguments;
                        if (list.IsObject())
                            CollectArrayArguments(static_cast<Object*>(list.AsCell()), arguments);
                        Value result;
                        if (construct)
                            ConstructGeneric(result, frame, r[o[1]], arguments.Data(), arguments.Count());
                        else
                        {
                            // The arguments are copied into the callee's window because the local
                            // array is destroyed by the jump to enterFrame.
                            if (Frame* pushed = TryPushCallFrame(frame, r[o[1]], reg(o[2]), arguments.Data(),
                                                                 arguments.Count(), true))
                            {
                                frame = pushed;
                                goto enterFrame;
                            }
                            CallValue(result, frame, r[o[1]], reg(o[2]), arguments.Data(), arguments.Count());
                        }
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::NEW:
                    {
                        if (Frame* pushed = TryPushConstructFrame(frame, r[o[1]], r + o[2], o[3]))
                        {
                            frame = pushed;
                            goto enterFrame;
                        }
                        Value result;
                        ConstructGeneric(result, frame, r[o[1]], r + o[2], o[3]);
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::BUILTIN:
                    {
                        const Value& a = reg(o[2]);
                        // Settles the common cases without leaving the loop. A case that cannot
                        // answer breaks out of this inner switch to the complete operation below.
                        switch (static_cast<BuiltinOperation>(o[1]))
                        {
                        case BuiltinOperation::ToObject:
                            if (a.IsObject())
                            {
                                r[o[0]] = a;
                                goto builtinDone;
                            }
                            break;
                        case BuiltinOperation::LengthOfArrayLike:
                            if (a.IsObject() && static_cast<Object*>(a.AsCell())->Kind() == ObjectKind::Array)
                            {
                                r[o[0]] = Value::Number(static_cast<ArrayObject*>(a.AsCell())->Length());
                                goto builtinDone;
                            }
                            break;
                        case BuiltinOperation::RequireCallable:
                            // A callable of the class Other is not refused here, it is only not
                            // recognised. The complete operation decides and throws if need be.
                            if (a.IsObject() &&
                                static_cast<Object*>(a.AsCell())->GetFunctionClass() != FunctionClass::Other)
                            {
                                r[o[0]] = Value();
                                goto builtinDone;
                            }
                            break;
                        case BuiltinOperation::ArgumentCount:
                            r[o[0]] = Value::Number(static_cast<double>(frame->argumentCount));
                            goto builtinDone;
                        default: break;
                        }
                        {
                            Value result;
                            RunBuiltinOperation(result, frame, o[1], a, reg(o[3]), reg(o[4]));
                            r[o[0]] = static_cast<Value&&>(result);
                        }
                    builtinDone:
                        break;
                    }
                    case Opcode::FOR_IN_KEYS: ForInKeys(r[o[0]], r[o[1]], r[o[2]]); break;
                    case Opcode::FOR_IN_NEXT:
                        // A false answer means that no key is left, and the jump leaves the loop.
                        // The iterator steps below use the same convention.
                        if (!ForInNext(r[o[0]], r[o[1]], r[o[2]], r[o[3]]))
                            jumpTo = o[4];
                        break;
                    case Opcode::CREATE_REST: CreateRest(r[o[0]], frame, o[1]); break;
                    case Opcode::GET_ITERATOR: GetIteratorInto(r[o[0]], r[o[1]], r[o[2]]); break;
                    case Opcode::ITERATOR_STEP:
                        if (!StepIterator(r[o[0]], r[o[1]], r[o[2]], r[o[3]]))
                            jumpTo = o[4];
                        break;
                    case Opcode::ITERATOR_CLOSE: CloseIteratorOfHandler(r[o[0]], r[o[1]], false); break;
                    case Opcode::GET_ASYNC_ITERATOR:
                    {
                        // The iterator and its next method go into two registers, looked up once
                        // when the loop starts. The steps and the closing instructions work from
                        // these registers.
                        IteratorRecord record = GetAsyncIterator(m_runtime, reg(o[2]));
                        r[o[0]] = Value::FromCell(record.iterator.Get());
                        r[o[1]] = record.nextMethod;
                        break;
                    }
                    case Opcode::ASYNC_ITERATOR_STEP:
                        if (!StepAsyncIterator(r[o[0]], r[o[1]], r[o[2]], r[o[3]], frame))
                            jumpTo = o[4];
                        break;
                    case Opcode::ASYNC_ITERATOR_CLOSE: CloseAsyncIteratorOfHandler(frame, r[o[0]], r[o[1]], false); break;
                    case Opcode::INITIAL_YIELD:
                    {
                        // The prologue is done: the call gets its generator
                        // object (or promise) and the body waits for its
                        // first resumption.
                        Value received;
                        // A frame without a generator passes straight on, so the instruction does
                        // no harm where nothing is there to suspend.
                        if (frame->generator != nullptr)
                            GeneratorYield(frame->generator, Value(), received, PlainBodyFrame(frame));
                        break;
                    }
                    case Opcode::YIELD:
                    {
                        Value received;
                        // True means that the generator was resumed by its return method. The
                        // value received then becomes the body's return value and takes the same
                        // path as a return statement, so the finally blocks around the yield run.
                        if (YieldValue(received, frame, reg(o[1])))
                        {
                            returning = true;
                            returned = static_cast<Value&&>(received);
                        }
                        else
                            r[o[0]] = static_cast<Value&&>(received);
                        break;
                    }
                    case Opcode::AWAIT:
                    {
                        Value awaited;
                        AwaitInFrame(awaited, frame, reg(o[1]));
                        r[o[0]] = static_cast<Value&&>(awaited);
                        break;
                    }
                    case Opcode::ARRAY_SPREAD: ArraySpread(r[o[0]], r[o[1]]); break;
                    case Opcode::EVALUATE:
                    {
                        Value result;
                        // Hands an expression to the tree-walking tier, working on the same frame
                        // and scopes, and puts its value in a register.
                        Evaluate(result, static_cast<Expression*>(const_cast<Node*>(code.nodes[o[1]])), frame);
                        r[o[0]] = static_cast<Value&&>(result);
                        break;
                    }
                    case Opcode::DELETE_NAME:
                        r[o[0]] = Value::Boolean(DeleteName(code.names[o[1]].Get(), frame));
                        break;
                    case Opcode::CREATE_ARGUMENTS:
                        r[o[0]] = CreateArgumentsObject(frame->function, frame->arguments, frame->argumentCount);
                        break;
                    case Opcode::CLASS:
                        // A negative third operand means that there is no register to pass, and
                        // the method gets a null pointer in its place.
                        DefineClass(r[o[0]], static_cast<ClassNode*>(const_cast<Node*>(code.nodes[o[1]])), frame,
                                    static_cast<int32_t>(o[2]) >= 0 ? &r[o[2]] : nullptr);
                        break;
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
                    // Only noted here. The search for a handler may run script or suspend the
                    // body, so it waits until this C++ handler has ended.
                    throwing = true;
                    thrown = exception.GetValue();
                }
                catch (const std::bad_alloc&)
                {
                    // The runtime's memory limit (or the system) refused an allocation: the
                    // script sees a RangeError it may catch, and whatever the instruction had
                    // built is already let go.
                    throwing = true;
                    thrown = Value(m_runtime->NewOutOfMemoryError());
                }
                catch (const GeneratorReturn& generatorReturn)
                {
                    // A yield* handed to the tree-walking tier was resumed by
                    // return: a return statement at this point.
                    returning = true;
                    returned = generatorReturn.value;
                }
                if (throwing)
                {
                    // UnwindToHandler expects the exception as the pending one, so it is stored
                    // just to be taken out again there.
                    SetPending(thrown);
                    Frame* handlerFrame = UnwindToHandler(frame);
                    if (handlerFrame == nullptr)
                        return Value();
                    frame = handlerFrame;
                    goto enterFrame;
                }
                if (returning)
                {
                    bool toFinally = false;
                    // Without handlers there is neither a finally block nor an iterator to see to,
                    // and the return can be made directly.
                    if (!code.handlers.IsEmpty())
                    {
                        // The unwinding runs after the catch handler: closing
                        // an async iterator may suspend the body, which must
                        // never happen inside a handler.
                        bool routeThrew = false;
                        try
                        {
                            toFinally = RouteCompletion(frame, true, -1, returned);
                        }
                        catch (const ThrownValue& exception)
                        {
                            SetPending(exception.GetValue());
                            routeThrew = true;
                        }
                        if (routeThrew)
                        {
                            Frame* handlerFrame = UnwindToHandler(frame);
                            if (handlerFrame == nullptr)
                                return Value();
                            frame = handlerFrame;
                            goto enterFrame;
                        }
                    }
                    if (toFinally)
                    {
                        // The same frame goes on at the start of the finally block, with the
                        // returned value kept in a register until END_FINALLY takes it up. The
                        // cached code and registers still apply, so there is no need for
                        // enterFrame.
                        at = frame->index;
                        continue;
                    }
                    // An entry frame is not released here: Run and the native code that pushed it
                    // still use it. Any other frame is popped, and its caller continues in this
                    // loop.
                    if (frame->returnsToLoop == 0)
                        return returned;
                    frame = ReturnFromLoopFrame(frame, &returned);
                    goto enterFrame;
                }
                // The index still names the jump itself at this point, so a handler around the
                // loop covers an interrupt or stack overflow thrown by the tick.
                if (jumpTo <= at && !routed)
                {
                    bool tickThrew = false;
                    try
                    {
                        TickBackwardJump(frame);
                    }
                    catch (const ThrownValue& exception)
                    {
                        // Kept as pending so that the unwinding can run after this handler has
                        // ended, as for a return above.
                        SetPending(exception.GetValue());
                        tickThrew = true;
                    }
                    if (tickThrew)
                    {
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

#undef INTERPRETER_FAST_DISPATCH
#undef INTERPRETER_FAST_LABEL
#undef INTERPRETER_FAST_DIRECT_CALL
#undef INTERPRETER_FAST_LABELS
}
