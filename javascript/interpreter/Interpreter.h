#pragma once

// javascript::Interpreter: runs compiled register bytecode (javascript/
// compiler/Bytecode.h) in one dispatch loop over a list of frames. Each frame
// owns a window of registers bump-allocated from pooled 16,384-register
// blocks; frame records are pooled as well, so a run allocates only when a
// new depth is reached. Exceptions raised inside the loop stay pending in the
// interpreter and are routed to the code's handler ranges frame by frame;
// exceptions raised by runtime operations (javascript::ThrownValue) are
// caught by Run and routed the same way.
//
// Failures: the RangeError "Maximum call stack size exceeded" when the
// native stack limit, the 64 MiB cap of the frame pool or the 255-block cap
// of the register pool is reached; javascript::Termination from the
// interrupt check; core::OutOfMemory when a pool cannot grow. Instructions
// this loop does not run yet raise a TypeError naming the instruction.
// Not thread-safe: an interpreter belongs to its runtime's thread.

#include "core/Array.h"
#include "core/Pointer.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class FunctionCode;
    class Node;
    class PrimitiveString;
    class Realm;
    class Runtime;

    class Interpreter
    {
    public:
        static constexpr uint32_t RegistersPerBlock = 16384;
        static constexpr uint64_t FrameCharge = 224;
        static constexpr uint64_t PoolCapBytes = 64ull * 1024 * 1024;
        static constexpr uint64_t BlockBytes = 8 + 16ull * RegistersPerBlock;

        // Completion kinds in the registers of a finally block.
        enum class CompletionKind : uint8_t
        {
            Normal = 0,
            Throw = 1,
            Return = 2,
            Jump = 3,
        };

        struct Frame
        {
            Frame* caller = nullptr;
            Realm* realm = nullptr;
            Value thisValue;
            const FunctionCode* code = nullptr;
            uint8_t strict = 0;
            // Index of the current instruction word; stored before anything
            // that can throw, and the resumption point of the frame.
            uint32_t index = 0;
            Value* registers = nullptr;
            const Value* arguments = nullptr;
            uint64_t argumentCount = 0;
            uint32_t scopeDepth = 0;
            // 0 for a frame entered from native code.
            uint8_t returnsToLoop = 1;
            Realm* callerRealm = nullptr;
            uint32_t slotCount = 0;
            // The node the syntax-tree evaluator is at, for positions of
            // code without position entries.
            const Node* currentNode = nullptr;
        };

        struct RegisterBlock
        {
            // registerTop of the previous block when this one became current.
            Value* savedTop = nullptr;
            Value registers[RegistersPerBlock];
        };

        explicit Interpreter(Runtime* runtime);
        ~Interpreter();
        Interpreter(const Interpreter&) = delete;
        Interpreter& operator=(const Interpreter&) = delete;

        // Runs code as the body of a call with this `this` and arguments
        // from native code and returns its completion value; an exception no
        // handler takes leaves as javascript::ThrownValue.
        Value RunCode(const FunctionCode& code, const Value& thisValue, const Value* arguments, uint64_t count,
                      bool strict);

        // Frame set-up with the stack and interrupt checks, linked as the
        // current frame.
        Frame* PushFrame(Frame* caller, const FunctionCode& code, const Value& thisValue, const Value* arguments,
                         uint64_t count, bool copyArguments, bool strict);
        // The set-up alone, without checks or linking.
        Frame* PrepareFrame(const FunctionCode& code, const Value& thisValue, const Value* arguments, uint64_t count,
                            Realm* realm, bool copyArguments, bool strict);
        Frame* NewFrame();
        void NewRegisterBlock(uint32_t slots);
        void ReleaseFrame(Frame* frame) noexcept;
        void PopFrame(Frame* frame, Frame* next) noexcept;

        // Runs the loop from an entry frame (returnsToLoop 0) until it
        // returns; never pops it. An unhandled exception is left pending and
        // the result is undefined.
        Value Run(Frame* entry);
        Value Execute(Frame* frame);
        Frame* UnwindToHandler(Frame* frame);
        bool FindHandler(Frame* frame, bool isReturn, const Value& value);
        bool RouteCompletion(Frame* frame, bool isReturn, int32_t jumpIndex, const Value& value);
        // Pops and releases a loop-pushed frame, stores the value as the
        // result of the caller's instruction that pushed it and returns the
        // caller.
        Frame* ReturnFromFrame(Frame* frame, const Value& value);

        // The generic binary operation for operator codes 0 to 21 (undefined
        // for any other code).
        Value BinaryOperation(uint32_t code, const Value& left, const Value& right);
        // Operator codes 1 to 11: ToNumeric of both operands, the left one
        // first, then the Number or BigInt kernel (javascript/interpreter/
        // NumericOperators.h); a Number mixed with a BigInt throws TypeError.
        static void ApplyNumericOperator(Value& out, Runtime* runtime, uint32_t code, const Value& left,
                                         const Value& right);

        // The loop's paths for operands its inline cases do not take. Each
        // stores into its destination only after everything that can throw.
        void TypeOfSlow(Value& destination, const Value& operand);
        void ToNumericSlow(Value& destination, const Value& operand);
        void NegateSlow(Value& destination, const Value& operand);
        void IncrementSlow(Value& destination, const Value& operand, int32_t step);
        // oldDestination receives the converted old value, variable the new one.
        void PostIncrementSlow(Value& oldDestination, Value& variable, int32_t step);
        void BinarySlow(Value& destination, uint32_t code, const Value& left, const Value& right);
        void BinaryIntegerSlow(Value& destination, uint32_t code, const Value& left, int32_t immediate);
        // Store the jump's index first, so a throwing valueOf points at it.
        bool CompareJumpSlow(Frame* frame, uint32_t index, uint32_t code, const Value& left, const Value& right);
        bool CompareJumpIntegerSlow(Frame* frame, uint32_t index, uint32_t code, const Value& left,
                                    int32_t immediate);
        bool HasPropertySlow(const Value& key, const Value& object);
        // The strings of count consecutive registers from first, joined; the
        // RangeError "Invalid string length" beyond 2^28 units, before
        // anything is allocated.
        void ConcatenateStrings(Value& out, const Value* first, uint32_t count);
        void NewObjectLiteral(Value& destination, uint32_t count);
        void NewArrayLiteral(Value& destination, uint32_t count);
        [[noreturn]] void ThrowUninitialized(const PrimitiveString* name);
        [[noreturn]] void ThrowNotDefined(const PrimitiveString* name);
        [[noreturn]] void ThrowReadOnlyAssignment(const Value& key, const Value& object);
        // Property and element access by the generic operations: undefined
        // and null bases throw "Cannot read properties of {0} ..." and
        // "Cannot set properties of {0} ..."; a refused set in strict code
        // throws "Cannot assign to read only property '{0}' of {1}".
        void GetPropertySlow(Value& out, const Value& base, PrimitiveString* key);
        void SetPropertySlow(Frame* frame, const Value& base, PrimitiveString* key, const Value& value);
        void GetElementSlow(Value& out, const Value& base, const Value& key);
        bool SetElementSlow(const Value& base, const Value& key, const Value& value);
        // delete with a named (computed false) or computed key; a refusal in
        // strict code throws "Cannot delete property '{0}'".
        void DeleteKey(Frame* frame, Value& destination, const Value& object, const Value& key, bool computed);
        // A computed member key converted once for compound assignment.
        void SettleKey(Value& destination, const Value& object, const Value& key);
        // "Cannot destructure '{0}' as it is {0}." for undefined and null.
        void CheckDestructible(const Value& value);
        // [[Call]] and [[Construct]] of any callee, with the language's
        // TypeErrors for values that are not functions or constructors.
        void CallGeneric(Value& out, const Value& callee, const Value& thisValue, const Value* arguments,
                         uint64_t count);
        void ConstructGeneric(Value& out, const Value& constructor, const Value* arguments, uint64_t count);
        // One operation of the built-ins script (javascript::BuiltinOperation).
        void RunBuiltinOperation(Value& out, Frame* frame, uint32_t number, const Value& a, const Value& b,
                                 const Value& c);
        // CALL_INTRINSIC's operands (after the opcode) over the register
        // window: true when a Math function was computed in place or a
        // native fast entry produced the result, stored in the destination.
        bool TryCallIntrinsic(const uint32_t* operands, Value* registers);
        bool CallIntrinsicCopied(const uint32_t* operands, Value* registers, const Value& callee,
                                 const Value& thisValue);
        // for-in: keys receives a new Array of the key strings of source
        // (none for undefined and null) and object ToObject(source); the
        // next step stores the next key still present or returns false.
        void ForInKeys(Value& keys, Value& object, const Value& source);
        bool ForInNext(Value& key, const Value& keys, Value& index, const Value& object);
        // A new Array of the frame's arguments from index first on.
        void CreateRest(Value& destination, const Frame* frame, uint32_t first);

        // The syntax node of the frame's current position: the code's
        // position entry, else the evaluator's current node.
        const Node* CurrentSourceNode(const Frame* frame) const noexcept;

        Frame* CurrentFrame() const noexcept { return m_currentFrame; }
        uint64_t FramesInUse() const noexcept { return m_framesInUse; }
        uint64_t FramePoolSize() const noexcept { return m_framePool.Count(); }
        uint64_t BlocksInUse() const noexcept { return m_blocksInUse; }
        uint64_t BlockPoolSize() const noexcept { return m_blockPool.Count(); }
        bool ExceptionPending() const noexcept { return m_exceptionPending != 0; }
        // Takes the pending exception and clears it.
        Value TakePendingException() noexcept;

    private:
        void SetPending(const Value& value);
        void TickBackwardJump(Frame* frame);

        Runtime* m_runtime;
        Frame* m_currentFrame = nullptr;
        Value m_undefinedOperand;
        uint8_t m_exceptionPending = 0;
        Value m_pendingException;
        core::Array<core::Ptr<Frame>> m_framePool;
        uint64_t m_framesInUse = 0;
        core::Array<core::Ptr<RegisterBlock>> m_blockPool;
        uint64_t m_blocksInUse = 0;
        Value* m_registerTop = nullptr;
        Value* m_blockEnd = nullptr;
    };
}
