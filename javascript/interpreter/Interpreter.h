#pragma once

// javascript::Interpreter: runs compiled register bytecode (javascript/
// compiler/Bytecode.h) in one dispatch loop over a list of frames. Each frame
// owns a window of registers bump-allocated from pooled 16,384-register
// blocks; frame records are pooled as well, so a run allocates only when a
// new depth is reached. Exceptions raised inside the loop stay pending in the
// interpreter and are routed to the code's handler ranges frame by frame;
// exceptions raised by runtime operations (javascript::ThrownValue) are
// caught by Run and routed the same way. Code without bytecode (units the
// compiler refuses, eval code, and the expressions bytecode hands over with
// EVALUATE) runs on the tree-walking tier over the syntax tree, on the same
// frame list and environments; its script errors travel as
// javascript::ThrownValue.
//
// Failures: the RangeError "Maximum call stack size exceeded" when the
// native stack limit, the 64 MiB cap of the frame pool or the 255-block cap
// of the register pool is reached; javascript::Termination from the
// interrupt check; core::OutOfMemory when a pool cannot grow. Instructions
// and tree nodes this engine does not run yet raise a TypeError naming what
// cannot run. Generator and async bodies, bytecode or not, run on coroutines
// of their own (yield and await switch stacks).
// Not thread-safe: an interpreter belongs to its runtime's thread.

#include "core/Array.h"
#include "core/Coroutine.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <exception>

namespace javascript
{
    struct Binding;
    class ArrayLiteral;
    class ArrayPattern;
    class AssignmentExpression;
    class BinaryExpression;
    class CallExpression;
    class ClassNode;
    struct ClassFieldDefinition;
    class Expression;
    class LogicalExpression;
    class MemberExpression;
    class NewExpression;
    class ObjectLiteral;
    class ObjectPattern;
    struct ScopeDeclarations;
    class Statement;
    class TaggedTemplateExpression;
    class TemplateLiteral;
    class UnaryExpression;
    class UpdateExpression;
    class CompiledScript;
    class Environment;
    class FunctionCode;
    class FunctionEnvironment;
    class FunctionNode;
    class Node;
    class GeneratorObject;
    class ImportCall;
    class ModuleRecord;
    class YieldExpression;
    class AwaitExpression;
    struct IteratorRecord;
    class Node;
    class Object;
    class PrimitiveString;
    class Program;
    class Realm;
    class Runtime;
    class ScriptFunction;
    struct HopSlot;
    struct HashedPropertyCache;
    struct PropertyCache;
    struct GlobalNameCache;
    struct ScopeLayout;
    class Visitor;

    class Interpreter final : public ScriptRunner
    {
    public:
        static constexpr uint32_t RegistersPerBlock = 16384;
        static constexpr uint64_t FrameCharge = 224;
        static constexpr uint64_t PoolCapBytes = 64ull * 1024 * 1024;
        static constexpr uint64_t BlockBytes = 8 + 16ull * RegistersPerBlock;
        // Frames with more registers than a block holds get a window of
        // their own on the heap, up to this many registers.
        static constexpr uint64_t LargeFrameRegisterCap = 1ull << 22;

        // What a frame of that many register slots charges against the native
        // stack limit; windows of their own live on the heap.
        static constexpr uint64_t FrameStackCharge(uint64_t slots) noexcept
        {
            return (slots > RegistersPerBlock ? 0 : 16 * slots) + FrameCharge;
        }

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
            // The running code's script, inherited by closures made here.
            CompiledScript* script = nullptr;
            ScriptFunction* function = nullptr;
            Realm* realm = nullptr;
            // The current lexical environment and the one the code started
            // with (var declarations of sloppy code go there).
            CellRef environment;
            CellRef entryEnvironment;
            // The function environment holding this and new.target when the
            // frame does not hold this itself.
            FunctionEnvironment* thisEnvironment = nullptr;
            // Holds the callee while the frame runs, except on a frame the
            // loop pushed for a plain call, where the caller's register holds it.
            CellRef callee;
            // new.target when no function environment holds it.
            Value newTarget;
            Value thisValue;
            const FunctionCode* code = nullptr;
            uint8_t strict = 0;
            // Index of the current instruction word; stored before anything
            // that can throw, and the resumption point of the frame.
            uint32_t index = 0;
            // Set by the loop's own call paths as they push the frame: the
            // caller's register that takes the result and the index the
            // caller resumes at, so that the return need not read the call
            // instruction again. 0 leaves both to that instruction.
            uint32_t resumeIndex = 0;
            Value* resultRegister = nullptr;
            Value* registers = nullptr;
            const Value* arguments = nullptr;
            uint64_t argumentCount = 0;
            uint32_t scopeDepth = 0;
            // Set by MAKE_METHOD: methods point back at their home object.
            uint8_t needsCycleCheck = 0;
            // 0 for a frame entered from native code.
            uint8_t returnsToLoop = 1;
            // 1 for a frame a `new` in the loop pushed: its return value is
            // the this object unless the body returns an object.
            uint8_t constructing = 0;
            // 1 where the frame holds its entry environment without a count.
            uint8_t borrowsEntryEnvironment = 0;
            Realm* callerRealm = nullptr;
            uint32_t slotCount = 0;
            // The window of a frame with more registers than a block holds.
            core::Array<Value> ownRegisters;
            // The node the syntax-tree evaluator is at, for positions of
            // code without position entries.
            const Node* currentNode = nullptr;
            // Tree-walking tier: the value of a return statement, the value
            // of the last expression statement of a script or eval, and the
            // label of the break or continue being propagated (null when it
            // has none).
            Value returnValue;
            Value completionValue;
            const PrimitiveString* pendingLabel = nullptr;
            // The generator whose body this frame runs; such a frame lives on
            // the generator's own stack, never in the frame pool.
            GeneratorObject* generator = nullptr;

            // For the collector: the cells a suspended generator's frame holds
            // counted (environments, this, new.target, callee, completion
            // values and its own register window).
            void Trace(Visitor& visitor) const;
        };

        // The native body of an async operation written in C++ (run by
        // CallNativeAsync on a coroutine of its own); it may suspend with
        // AwaitFromNative. Its result fulfils the operation's promise; a
        // javascript::ThrownValue rejects it.
        using NativeAsyncBody = void (*)(Value& out, Runtime* runtime, GeneratorObject* carrier,
                                         const Value& thisValue, const Value* arguments, uint64_t count);

        // Thrown where a suspended generator body is resumed by return: it
        // acts as a return statement there (finally blocks run, catch
        // clauses do not see it).
        struct GeneratorReturn
        {
            Value value;
        };

        // Completions of the tree-walking tier's statements.
        enum class TreeCompletion : uint8_t
        {
            Normal = 0,
            Break = 1,
            Continue = 2,
            Return = 3,
        };

        // An evaluated assignment target of the tree-walking tier; it owns
        // what it holds.
        struct Reference
        {
            // An identifier reference's name; null for the other kinds.
            PrimitiveString* name = nullptr;
            Value base;
            // A string, a symbol, an array-index Number, or an object whose
            // conversion waits (keyPending).
            Value key;
            bool keyPending = false;
            // Where a name was found when it had to be found early (below a
            // with scope); null leaves it to the read or write.
            CellRef environment;
            HopSlot* locationCache = nullptr;
            bool withBase = false;
            bool isSuper = false;
            bool isPrivate = false;
            Value thisValue;
        };

        // The labels directly attached to a loop.
        struct LabelSet
        {
            const PrimitiveString* const* labels = nullptr;
            uint64_t count = 0;
            bool Contains(const PrimitiveString* label) const noexcept
            {
                for (uint64_t i = 0; i < count; ++i)
                    if (labels[i] == label)
                        return true;
                return false;
            }
        };

        struct RegisterBlock
        {
            // registerTop of the previous block when this one became current.
            Value* savedTop = nullptr;
            Value registers[RegistersPerBlock];
        };

        // Installs itself as the runtime's script runner.
        explicit Interpreter(Runtime* runtime);
        ~Interpreter() override;
        Interpreter(const Interpreter&) = delete;
        Interpreter& operator=(const Interpreter&) = delete;

        // Runs code as the body of a call with this `this` and arguments
        // from native code and returns its completion value; an exception no
        // handler takes leaves as javascript::ThrownValue.
        Value RunCode(const FunctionCode& code, const Value& thisValue, const Value* arguments, uint64_t count,
                      bool strict);

        // Frame set-up with the stack and interrupt checks, linked as the
        // current frame.
        // Before every new frame: the native stack must hold its charge, the
        // interrupt budget ticks and the heap may collect.
        void EnterFrameChecks(uint64_t charge)
        {
            const char local = 0;
            const uint64_t limit = m_runtime->StackLimit();
            if (limit != 0 && reinterpret_cast<uintptr_t>(&local) < limit + charge)
                m_runtime->ThrowStackOverflow();
            m_runtime->CountInterruptCheck();
            Heap& heap = m_runtime->GetHeap();
            if (heap.CellCount() >= heap.CollectionThreshold())
                heap.CollectCycles();
        }
        Frame* PushFrame(Frame* caller, const FunctionCode& code, const Value& thisValue, const Value* arguments,
                         uint64_t count, bool copyArguments, bool strict);
        // The set-up alone, without checks or linking; fits where
        // PlainFrameFits said yes, so that the window and pooled frame are
        // taken without testing the room again.
        // Inlined into the interpreter files' call paths (FunctionFrameEntry.h): it runs on every call.
        [[gnu::always_inline]] inline Frame* PrepareFrame(const FunctionCode& code, const Value& thisValue,
                                                          const Value* arguments, uint64_t count, bool fits,
                                                          bool copyArguments, bool strict);
        Frame* NewFrame();
        // The this value a function of that strictness sees for the given one.
        Value CallThisValue(Realm* realm, const Value& thisValue, bool strict);
        void NewRegisterBlock(uint32_t slots);
        // Returns a frame to the pool cleared, returnsToLoop 1 again.
        void ReleaseFrame(Frame* frame) noexcept;
        // Its body, inlined into the loop's returns (ReturnFromLoopFrame).
        [[gnu::always_inline]] inline void ReleaseFrameInline(Frame* frame) noexcept;
        void PopFrame(Frame* frame, Frame* next) noexcept
        {
            m_runtime->LowerStackLimit(FrameStackCharge(frame->slotCount));
            m_currentFrame = next;
        }

        // Runs the loop from an entry frame (returnsToLoop 0) until it
        // returns; never pops it. An unhandled exception is left pending and
        // the result is undefined.
        Value Run(Frame* entry);
        Value Execute(Frame* frame);
        Frame* UnwindToHandler(Frame* frame);
        // The backward jump's stack and interrupt tick when neither can
        // throw (one unit of the budget counted): false, nothing counted,
        // where TickBackwardJump must run.
        [[gnu::always_inline]] inline bool TickBackwardJumpQuietly() noexcept;
        bool FindHandler(Frame* frame, bool isReturn, const Value& value);
        bool RouteCompletion(Frame* frame, bool isReturn, int32_t jumpIndex, const Value& value);
        // Pops and releases a loop-pushed frame, moves the value into the
        // result of the caller's instruction that pushed it and returns the
        // caller.
        [[gnu::always_inline]] inline Frame* ReturnFromFrame(Frame* frame, Value&& value);
        // The loop's return from a frame it pushed: moves the value out of
        // *returned (undefined when null) and runs ReturnFromFrame, with the
        // frame's release inlined here. Kept out of the loop: inlined there, the
        // return and release reshaped the loop's code enough to slow programs
        // that seldom return (n-body's property and arithmetic instructions).
        [[gnu::noinline]] Frame* ReturnFromLoopFrame(Frame* frame, Value* returned);
        // A read of an ordinary object whose site's record missed: the hashed
        // table's data record for the object's shape and key, counted as a
        // miss of the site (the general road refills the site when due).
        // False, nothing changed, where the general road must read. Kept out
        // of the loop, whose code moves every row when it grows.
        [[gnu::noinline]] bool HashedDataRead(Value& out, Object* object, const PrimitiveString* key,
                                              PropertyCache& site) noexcept;

        // The runtime's entries (javascript::ScriptRunner). A class
        // constructor called without new throws TypeError "Class constructor
        // {0} cannot be invoked without 'new'" ({0} "anonymous" for an
        // unnamed class); units the compiler refuses run on the tree-walking
        // tier; a generator function's call gives its generator object and an
        // async function's its promise, the body running on a coroutine.
        // Construction: a derived constructor returning neither an object nor
        // undefined throws TypeError "Derived constructors may only return
        // object or undefined", one ending before super() the ReferenceError
        // "Must call super constructor in derived class before accessing
        // 'this' or returning from derived constructor"; a missing parent
        // constructor is TypeError "Super constructor of the class is not a
        // constructor".
        void RunScript(Value& out, CompiledScript& script) override;
        void CallFunction(Value& out, ScriptFunction* function, const Value& thisValue, const Value* arguments,
                          uint64_t count) override;
        void ConstructFunction(Value& out, ScriptFunction* function, const Value* arguments, uint64_t count,
                               Object* newTarget) override;
        const void* InnermostFrameMarker() const noexcept override;
        core::String CallerSourceName() const override;
        void AppendStackTrace(Utf16Builder& out, uint32_t limit, Object* startFunction) override;
        Realm* GetIncumbentRealm() override;

        // Calls: the callee run in this loop when it can be (a pushed frame is
        // returned and becomes current), else through its [[Call]].
        void CallValue(Value& out, Frame* frame, const Value& callee, const Value& thisValue, const Value* arguments,
                       uint64_t count);
        Frame* TryPushCallFrame(Frame* frame, const Value& callee, const Value& thisValue, const Value* arguments,
                                uint64_t count, bool copyArguments);
        // Inlined into the interpreter files' call paths (FunctionFrameEntry.h): it runs on every call.
        [[gnu::always_inline]] inline Frame* TryPushScriptFrame(Frame* frame, ScriptFunction* function,
                                                                const Value& thisValue, const Value* arguments,
                                                                uint64_t count, bool copyArguments);
        // The call path of CALL for a plain script function whose frame needs
        // nothing that can throw or collect (compiled code, room in the
        // current register block and frame pool, stack and interrupt budget
        // not due, no collection due, no this conversion): null, with nothing
        // changed, where TryPushCallFrame must decide.
        // Inlined into the loop, its one caller.
        [[gnu::always_inline]] inline Frame* TryPushPlainCallFrame(Frame* frame, const Value& callee,
                                                                   const Value& thisValue, const Value* arguments,
                                                                   uint64_t count, bool copyArguments);
        // `new` of an ordinary script function on the same short road, the
        // new object made once the frame is known to fit.
        [[gnu::always_inline]] inline Frame* TryPushPlainConstructFrame(Frame* frame, const Value& constructor,
                                                                        const Value* arguments, uint64_t count);
        // The checks of PushFrame made without throwing or collecting, for a
        // frame of the code's registers and that many copied arguments: false
        // where PushFrame must make them.
        [[gnu::always_inline]] inline bool PlainFrameFits(const FunctionCode& code, uint64_t copiedArguments) noexcept;
        // PushFrame and EnterFunctionFrame once PlainFrameFits said yes.
        [[gnu::always_inline]] inline Frame* PushPlainFrame(Frame* frame, ScriptFunction* function,
                                                            const FunctionCode& code, const Value& thisValue,
                                                            const Value* arguments, uint64_t count,
                                                            bool copyArguments, Object* newTarget);
        // `new` of an ordinary script function (no class, no other realm) run
        // in this loop: the new object is the frame's this, and the frame's
        // return hands it to the caller unless the body returns an object.
        Frame* TryPushConstructFrame(Frame* frame, const Value& constructor, const Value* arguments, uint64_t count);
        // An ordinary function's "prototype" when it is a data property in
        // place; false when it is not made yet or is an accessor.
        bool PrototypeInPlace(ScriptFunction* function, Value& out) const;
        // A new instance for a constructor: its prototype the given one when
        // an object, else Object.prototype of the function's realm; room for
        // as many properties as the constructor's earlier instances ended with.
        Value NewInstance(ScriptFunction* function, const Value& prototype);
        // The values of indexes 0 to length - 1 of an array-like, for calls
        // with an argument array; RangeError "Maximum call stack size
        // exceeded" for more than any frame could hold.
        void CollectArrayArguments(Object* array, core::Array<Value>& out);
        // The code CallFunction runs for a plain call of the function, or
        // null where the call takes another path (a class constructor, a
        // generator or async body, no compiled code). A native step calling
        // one function many times (a sort's comparator) asks once, then
        // calls CallPrepared, which is CallFunction less those tests.
        const FunctionCode* PlainCallCode(ScriptFunction* function);
        void CallPrepared(Value& out, ScriptFunction* function, const FunctionCode& code, const Value& thisValue,
                          const Value* arguments, uint64_t count);
        // Runs a compiled function from native code; thisOut (for
        // [[Construct]]) receives the final this binding, empty when unbound.
        void CallCompiled(Value& out, ScriptFunction* function, const FunctionCode& code, const Value& thisValue,
                          Object* newTarget, const Value* arguments, uint64_t count, Value* thisOut);
        // this, new.target and the function environment of a frame whose
        // this value PrepareFrame already settled.
        void PrepareFunctionEnvironment(ScriptFunction* function, Object* newTarget, Frame* frame,
                                        const FunctionCode& code);
        // CLASS: the constructor of a class body with its prototype object,
        // methods, accessors, fields, static blocks and private elements;
        // nameKey (or null) names an anonymous class. Each evaluation makes
        // new private-name symbols, bound by their texts in an environment
        // of their own. Failures: TypeError "Class extends value {0} is not a
        // constructor or null", "Class extends value does not have valid
        // prototype property {0}", "Cannot redefine property: {0}". Heritage
        // and computed keys are evaluated in the class scope.
        void DefineClass(Value& out, ClassNode* node, Frame* frame, const Value* nameKey);
        // A closure of a class element body with its home object.
        Value MakeMethod(FunctionNode* node, Object* home, Frame* frame);
        // The private methods and accessors, then the fields, of the
        // constructor on a new instance, in source order; TypeError "Cannot
        // initialize private methods of class twice on the same object" when
        // the instance already has them.
        void InitializeInstanceElements(const Value& object, ScriptFunction* constructor);
        // Defines one field on the receiver with its initializer's value;
        // TypeError "Cannot redefine property: {0}" when refused, "Cannot
        // initialize {0} twice on the same object" for a private field the
        // receiver already has.
        void DefineField(const Value& receiver, const ClassFieldDefinition& field);
        // The private-name symbol the text is bound to in the frame's
        // environment chain; ReferenceError "{0} is not defined" without one.
        StringRef ResolvePrivateName(PrimitiveString* text, Frame* frame);
        // A private member's value: a field's value, a method's function or
        // an accessor's getter result. TypeError "Cannot read private member
        // {0} from an object whose class did not declare it", "'{0}' was
        // defined without a getter".
        void PrivateGet(Value& out, const Value& base, PrimitiveString* key);
        // Writes a private field or calls a private setter. TypeError
        // "Cannot write private member {0} to an object whose class did not
        // declare it", "Private method '{0}' is not writable", "'{0}' was
        // defined without a setter".
        void PrivateSet(const Value& base, PrimitiveString* key, const Value& value);
        // Later instances of new.target get room for as many own properties
        // as this one ended with (up to 64).
        static void LearnInstanceSizeHint(Object* newTarget, const Value& object) noexcept;
        // Compilation on first use: null when the unit is refused (never retried).
        FunctionCode* CompileFunction(CompiledScript& script, FunctionNode* node);
        FunctionCode* CompileProgram(CompiledScript& script);
        FunctionCode* CompileWithRoom(CompiledScript& script, Node* node, bool programCompilable);

        // The bindings of a script's declarations in the global environment
        // and object; a clash throws SyntaxError "Identifier '{0}' has
        // already been declared" (TypeError "Cannot redeclare '{0}' as a
        // function" for a fixed global property) before anything changes.
        void GlobalDeclarationInstantiation(const Program& program, Frame* frame);

        // Name resolution through the environment chain, with the per-site
        // location cache (hops -1: empty; slot -1: the global environment).
        bool LookupName(PrimitiveString* name, Frame* frame, Value& out, Value* thisOut, Environment* start,
                        HopSlot* cache);
        void GetNameOrThrow(Value& out, PrimitiveString* name, Frame* frame, HopSlot* cache);
        bool ReadBinding(Environment* environment, Binding* binding, PrimitiveString* name, Value& out);
        bool WithHasBinding(Object* object, PrimitiveString* name);
        void GetObjectBindingValue(Value& out, Object* object, PrimitiveString* name, Frame* frame);
        void PutName(Environment* start, PrimitiveString* name, const Value& value, Frame* frame, HopSlot* cache);
        void SetName(PrimitiveString* name, const Value& value, Frame* frame, HopSlot* cache);
        void SetDeclarativeBinding(Binding* binding, PrimitiveString* name, const Value& value, Frame* frame);
        void SetObjectBinding(Object* object, PrimitiveString* name, const Value& value, Frame* frame);
        void SetUnresolvedName(PrimitiveString* name, const Value& value, Frame* frame);
        // The with object holding the name, else null (environment, when
        // given, receives the environment that holds it).
        Object* ResolveName(PrimitiveString* name, Frame* frame, Environment** environment);
        void InitializeName(PrimitiveString* name, const Value& value, Frame* frame);

        // Block scopes of the bytecode.
        void EnterScope(Frame* frame, const ScopeLayout& layout);
        void LeaveScope(Frame* frame);
        CellRef NewScopeEnvironment(Environment* outer, const ScopeLayout& layout);
        void InitializeScopeBindings(Environment* environment, const ScopeLayout& layout);
        // The binding (hops, slot) of the frame's current environment.
        Binding* ScopedBinding(Frame* frame, uint32_t hops, uint32_t slot);
        void LoadThis(Value& destination, Frame* frame);
        void MakeClosure(Value& destination, FunctionNode* node, Frame* frame);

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
        // With an instruction's property cache (or null), a miss consults
        // the hashed table for reads or writes and refills both; string and
        // symbol element keys use the hashed tables alone. Caches never
        // throw; a cached getter or setter propagates what it throws.
        void GetPropertySlow(Value& out, const Value& base, PrimitiveString* key, PropertyCache* cache = nullptr);
        void SetPropertySlow(Frame* frame, const Value& base, PrimitiveString* key, const Value& value,
                             PropertyCache* cache = nullptr);
        void GetElementSlow(Value& out, const Value& base, const Value& key);
        bool SetElementSlow(const Value& base, const Value& key, const Value& value);
        // The object a cached access looks the key up on: the object (or its
        // forward target), a primitive's prototype, or null (undefined,
        // null, and a string's "length" and indexes, which strings answer).
        Object* CacheTarget(const Value& value, PrimitiveString* key);
        // DEFINE_PROPERTY of an object literal: an own data property with
        // attributes 7, appended under the cached shape when it applies.
        void DefineCachedProperty(Object* object, PrimitiveString* key, const Value& value, PropertyCache& cache);
        // Global names. The hit test of a name site whose binding is a
        // property of the global object: the holder of the cached property
        // (global receives the global object), or null on a miss.
        // Defined in PropertyCaches.h.
        inline Object* GlobalNameHolder(Frame* frame, const HopSlot& hint, GlobalNameCache& cache, Object*& global);
        void FillGlobalName(Frame* frame, PrimitiveString* name, const HopSlot& hint, GlobalNameCache& cache,
                            bool forWrites);
        // GET_NAME and GET_NAME_FOR_CALL after a miss (ReferenceError "{0} is
        // not defined" for an unresolvable name) and SET_NAME.
        void GetNameSlow(Value& out, Frame* frame, PrimitiveString* name, HopSlot* hint, GlobalNameCache& cache);
        void GetNameForCallSlow(Value& function, Value& thisValue, Frame* frame, PrimitiveString* name, HopSlot* hint,
                                GlobalNameCache& cache);
        void SetGlobalName(Frame* frame, PrimitiveString* name, const Value& value, HopSlot* hint,
                           GlobalNameCache& cache);
        // A getter found by a cache, called with no arguments; a getter that
        // is not an object gives undefined.
        void CallCachedGetter(const Value& getter, const Value& receiver, Value& out);
        HashedPropertyCache& HashedEntry(bool forWrites, const Object* object, const PrimitiveString* key);
        void ReleaseHashTables() noexcept;
        // delete with a named (computed false) or computed key; a refusal in
        // strict code throws "Cannot delete property '{0}'".
        void DeleteKey(Frame* frame, Value& destination, const Value& object, const Value& key, bool computed);
        // A computed member key converted once for compound assignment.
        void SettleKey(Value& destination, const Value& object, const Value& key);
        // "Cannot destructure '{0}' as it is {0}." for undefined and null.
        void CheckDestructible(const Value& value);
        // [[Construct]] of any callee, with the language's TypeError for
        // values that are not constructors.
        void ConstructGeneric(Value& out, Frame* frame, const Value& constructor, const Value* arguments,
                              uint64_t count);
        // One operation of the built-ins script (javascript::BuiltinOperation).
        void RunBuiltinOperation(Value& out, Frame* frame, uint32_t number, const Value& a, const Value& b,
                                 const Value& c);
        // CALL_INTRINSIC's operands (after the opcode) over the register
        // window: true when a Math function was computed in place or a
        // native fast entry produced the result, stored in the destination.
        bool TryCallIntrinsic(const uint32_t* operands, Value* registers);
        // The same computation for a callee and this value found elsewhere
        // (the fused instructions), with CALL_INTRINSIC's operands.
        bool EvaluateIntrinsic(const Value& callee, const Value& thisValue, const uint32_t* operands,
                               Value* registers);
        bool CallIntrinsicCopied(const uint32_t* operands, Value* registers, const Value& callee,
                                 const Value& thisValue);
        // GET_NAME_FOR_INTRINSIC and GET_PROPERTY_FOR_INTRINSIC: the words to
        // advance (the whole fused run when the call was computed here).
        uint32_t GetNameForIntrinsic(Frame* frame, const uint32_t* operands);
        uint32_t GetPropertyForIntrinsic(Frame* frame, const uint32_t* operands);
        // for-in: keys receives a new Array of the key strings of source
        // (none for undefined and null) and object ToObject(source); the
        // next step stores the next key still present or returns false.
        void ForInKeys(Value& keys, Value& object, const Value& source);
        bool ForInNext(Value& key, const Value& keys, Value& index, const Value& object);
        // A new Array of the frame's arguments from index first on.
        void CreateRest(Value& destination, const Frame* frame, uint32_t first);
        // Iterators in registers: the iterator and its next method, a done
        // flag that is true while a step is in flight and once the iterator
        // finished or failed (such an iterator is never closed).
        void GetIteratorInto(Value& iterator, Value& next, const Value& source);
        // False (value undefined) when the iterator is done.
        bool StepIterator(Value& value, Value& done, const Value& iterator, const Value& next);
        // Closes unless done; after a throw the close's own errors are dropped.
        void CloseIteratorOfHandler(const Value& iterator, Value& done, bool afterThrow);
        // Appends every value of the iterable source to the target Array.
        void ArraySpread(const Value& target, const Value& source);

        // The text naming an expression in call errors: identifiers, this,
        // import.meta, member chains (".key", "[...]") and calls ("(...)"),
        // anything else "The expression".
        static core::String DescribeExpression(const Node* node);
        // "{0} is not a function" (or constructor) naming the callee of the
        // call at the frame's position, else "The expression".
        [[noreturn]] void ThrowNotCallableAt(const Frame* frame, bool construct);

        // The syntax node of the frame's current position: the code's
        // position entry, else the evaluator's current node.
        const Node* CurrentSourceNode(const Frame* frame) const noexcept;

        // ---- The tree-walking tier: code without bytecode (refused units,
        // eval code) and the expressions bytecode hands over (EVALUATE).
        // Every node checks the native stack (RangeError "Maximum call stack
        // size exceeded") and ticks the interrupt budget. Script errors leave
        // as javascript::ThrownValue with the frame's currentNode at the node
        // that failed; environments pushed on the way are restored on every
        // exit.
        void Evaluate(Value& out, Expression* node, Frame* frame);
        void EvaluateTemplateLiteral(Value& out, TemplateLiteral* node, Frame* frame);
        void EvaluateArrayLiteral(Value& out, ArrayLiteral* node, Frame* frame);
        void EvaluateObjectLiteral(Value& out, ObjectLiteral* node, Frame* frame);
        // An anonymous function or class takes the name; anything else is
        // evaluated as it is.
        void NamedEvaluation(Value& out, Expression* node, Frame* frame, const Value& name);
        void GetThisBinding(Value& out, Frame* frame);

        // Members and references. The short-circuit flag belongs to the
        // enclosing optional chain.
        void EvaluateMember(Value& out, MemberExpression* node, Frame* frame, bool* shortCircuit, Value* thisOut);
        void EvaluateChainLink(Value& out, Expression* node, Frame* frame, bool* shortCircuit);
        void EvaluateReference(Expression* node, Frame* frame, Reference& reference);
        void ResolveReferenceKey(Reference& reference, bool forWrite);
        void GetReferenceValue(Value& out, Reference& reference, Frame* frame);
        void PutReferenceValue(Reference& reference, const Value& value, Frame* frame);
        void EvaluateDelete(Value& out, Expression* operand, Frame* frame);
        // delete of a name: true when unresolvable or removed (bindings made
        // by eval, deletable object properties), false for other bindings.
        bool DeleteName(PrimitiveString* name, Frame* frame);
        // super.name and super[key]: the value read with this as receiver;
        // TypeError "Cannot read properties of null (reading '{0}')" without
        // a home object's prototype.
        void GetSuperProperty(Value& out, MemberExpression* node, Frame* frame, Value* thisOut);
        // The prototype of the home object of the function owning this.
        Value SuperBase(Frame* frame);

        // Calls and construction.
        void EvaluateCall(Value& out, CallExpression* node, Frame* frame, bool* shortCircuit);
        void EvaluateCallee(Value& callee, Expression* node, Frame* frame, bool* shortCircuit, Value& thisOut);
        void EvaluateArguments(const core::Array<Expression*>& arguments, Frame* frame, SmallValueArray& out);
        void EvaluateNew(Value& out, NewExpression* node, Frame* frame);
        void EvaluateTaggedTemplate(Value& out, TaggedTemplateExpression* node, Frame* frame);
        Value GetTemplateObject(TaggedTemplateExpression* node, Frame* frame);
        void EvaluateSuperCall(Value& out, CallExpression* node, Frame* frame);
        // eval(x) in the calling frame: x itself when it is not a string;
        // SyntaxError with the parser's message when it does not parse. Eval
        // text is parsed and run with room to spare (on a deep stack when
        // less is left), so that it nests as deep wherever eval is called: in
        // an async function's body as at a script's top level.
        void DirectEval(Value& out, const Value& argument, Frame* frame);
        void DirectEvalWithRoom(Value& out, const Value& argument, Frame* frame);
        void IndirectEvalWithRoom(Value& out, const Value& source, Realm* realm, Environment* global);
        // Sloppy eval code's declarations: vars and functions into the
        // caller's variable environment (deletable) or onto the global
        // object, lexical names into the eval's own environment. SyntaxError
        // "Identifier '{0}' has already been declared" for a var crossing a
        // let, const or class binding, before anything is declared.
        void EvalDeclarationInstantiation(const Program& program, Frame* evalFrame, Environment* outer,
                                          Environment* variables);
        // The global eval function's entry: eval text in a new environment
        // under the current realm's global environment (javascript::
        // ScriptRunner).
        bool IndirectEval(Value& out, const Value& source) override;
        // Parses eval text (SyntaxError with the parser's message) under the
        // source name of the innermost frame outside the built-ins script;
        // options are the parser's eval options or null.
        void ParseEvalText(core::RCPtr<CompiledScript>& out, const Value& text, const Frame* caller,
                           const void* options);
        // Eval code in a pushed frame: a new lexical environment under outer,
        // vars into variables (sloppy) or the new environment (strict); the
        // completion value of its statements.
        void RunEvalCode(Value& out, CompiledScript& script, Frame* evalFrame, Environment* outer,
                         Environment* variables);

        // Assignment and patterns; mode 1 initialises declared bindings,
        // mode 0 assigns through references.
        void EvaluateAssignment(Value& out, AssignmentExpression* node, Frame* frame);
        void BindPattern(Expression* target, const Value& value, int mode, Frame* frame);
        void BindArrayPattern(ArrayPattern* pattern, const Value& value, int mode, Frame* frame);
        void BindObjectPattern(ObjectPattern* pattern, const Value& value, int mode, Frame* frame);
        // Uninitialised bindings in the current environment for every name
        // a pattern binds.
        void DeclarePatternNames(Expression* pattern, Frame* frame, bool immutable);

        // Operators.
        void EvaluateBinary(Value& out, BinaryExpression* node, Frame* frame);
        void EvaluateUnary(Value& out, UnaryExpression* node, Frame* frame);
        void EvaluateUpdate(Value& out, UpdateExpression* node, Frame* frame);
        void EvaluateLogical(Value& out, LogicalExpression* node, Frame* frame);

        // Statements.
        TreeCompletion EvaluateStatement(Statement* node, Frame* frame);
        TreeCompletion EvaluateStatementList(const core::Array<Statement*>& list, Frame* frame);
        TreeCompletion EvaluateLoop(Statement* node, Frame* frame, const LabelSet& labels);
        void InstantiateBlockDeclarations(const ScopeDeclarations& scope, Frame* frame);
        // A function body without bytecode: the frame set-up, parameters and
        // declarations, then the statements. thisOut (for construction)
        // receives the final this binding, empty when unbound.
        // Generators: the call of a generator function, one step of next,
        // throw or return (a TypeError while the body runs), and the
        // evaluator's yield.
        void StartGenerator(Value& out, ScriptFunction* callee, const Value& thisValue, const Value* arguments,
                            uint64_t count);
        void GeneratorResume(Value& out, GeneratorObject* generator, uint8_t kind, const Value& value);
        void CloseGenerator(GeneratorObject* generator) noexcept;
        void EvaluateYield(Value& out, YieldExpression* node, Frame* frame);
        uint64_t LiveGenerators() const noexcept { return m_generators.Count(); }
        void RunGeneratorBody(GeneratorObject* generator);
        void ResumeGenerator(GeneratorObject* generator);
        // Suspends the body; plain says that the body's own frame suspends at one of its
        // instructions, with nothing else held on its stack (PlainBodyFrame).
        uint8_t GeneratorYield(GeneratorObject* generator, const Value& value, Value& received, bool plain = false);
        // Whether the frame is its generator's body frame run by the body's own loop, whose
        // instructions suspend it plainly.
        static bool PlainBodyFrame(const Frame* frame) noexcept;
        void FinishGeneratorStep(Value& out, GeneratorObject* generator);
        // The end of a step as its value and whether the body finished (the
        // body's errors thrown), before any result object is made.
        bool FinishGeneratorStepValue(Value& value, GeneratorObject* generator);
        // for-of's step of a generator whose next is the intrinsic one: the
        // same resumption as next(), without making the result object the
        // loop would only read back. 1: a value was yielded; 0: the generator
        // is done; -1: value is yield*'s inner result object, to be read as
        // any iterator result.
        int StepGeneratorForIteration(Value& value, Object* generatorObject);
        // A next() step of a generator suspended in yield* on generators stepped by the built-in
        // next, in a chain, taken by resuming the innermost alone and handing each end it meets
        // to the one waiting on it: what each waiting one would do with a step it only passes
        // on, without switching through the whole chain (which made a walk down a list by yield*
        // quadratic in switches, and a chain growing by one at each step quadratic in its
        // length). The outer generator is running; its outcome in value: done, a result
        // object, or a yielded value; declined, nothing done, where a link is not suspended in
        // such a yield*.
        enum : uint8_t
        {
            DelegationDeclined = 0,
            DelegationDone = 1,
            DelegationResultObject = 2,
            DelegationYielded = 3,
        };
        uint8_t StepThroughDelegation(Value& value, GeneratorObject* outer, const Value& sent);
        // Before a step of a generator that one of a chain waits on, taken by another than the
        // chain's own steps: a TypeError while it waits above the one a step runs; else every
        // chain is found again.
        void StepOfALink(GeneratorObject* generator);
        void ForgetGenerator(GeneratorObject* generator) noexcept;
        // Takes the generator off the list of those with a coroutine.
        void Unlist(GeneratorObject* generator) noexcept;
        Frame* PushGeneratorFrame(GeneratorObject* generator);
        void PopGeneratorFrame(Frame* frame) noexcept;
        static Frame* GeneratorFrameOf(GeneratorObject* generator) noexcept;
        // Gives a native async body's carrier a frame for script it runs as its
        // own body (a module with top-level await); null takes it away.
        static void SetGeneratorFrame(GeneratorObject* generator, Frame* frame) noexcept;
        static void InstallGeneratorEntries() noexcept;
        // A coroutine for the generator's body: an idle one of the pool
        // restarted with the body, else a new one.
        void TakeCoroutine(GeneratorObject* generator);
        // A finished coroutine goes back to the pool while it holds fewer
        // than CoroutinePoolSize; any other is released.
        void RecycleCoroutine(core::Coroutine& slot) noexcept;
        static constexpr uint64_t CoroutinePoolSize = 16;
        // Register windows of generator bodies up to this many Values live
        // on the body's coroutine stack.
        static constexpr uint64_t GeneratorStackWindow = 128;
        uint64_t PooledCoroutines() const noexcept { return m_coroutinePool.Count(); }
        // Async functions: the call gives the promise at once; an await
        // suspends the body until the awaited value settles, and the
        // promise job of that settlement resumes it.
        void CallAsyncFunction(Value& out, ScriptFunction* callee, const Value& thisValue, const Value* arguments,
                               uint64_t count);
        // The common start of script and native async bodies: the promise,
        // the coroutine and the run up to the first await.
        void StartAsync(Value& out, GeneratorObject* carrier);
        void AsyncResume(GeneratorObject* generator, uint8_t kind, const Value& value);
        void FinishAsyncFunctionStep(GeneratorObject* generator);
        void Await(Value& out, GeneratorObject* generator, const Value& value, bool plain = false);
        // The same, leaving value undefined before the body suspends, so the
        // body's native stack holds no count of it while it waits.
        void AwaitTaking(Value& out, GeneratorObject* generator, Value& value, bool plain = false);
        void EvaluateAwait(Value& out, AwaitExpression* node, Frame* frame);
        // A native body run as an async function: the promise comes back at
        // once; everything up to the body's first await runs before. A throw
        // of the body, also before its first await, rejects the promise.
        void CallNativeAsync(Value& out, NativeAsyncBody body, const Value& thisValue, const Value* arguments,
                             uint64_t count);
        // Await for native code running on the carrier's coroutine: gives the
        // fulfilment value or throws the rejection reason as
        // javascript::ThrownValue.
        void AwaitFromNative(Value& out, GeneratorObject* carrier, const Value& value);
        void RunNativeAsyncBody(GeneratorObject* carrier);
        // A generator or async body with bytecode, on its coroutine: the frame
        // (on the coroutine's stack) gets a register window of its own; the
        // outcome is left in the generator.
        void RunGeneratorCode(GeneratorObject* generator, Frame& frame, const FunctionCode& code);
        // The room a body resumed from here is given: what the running one has left there, with
        // its own machinery below its stack's top paid for as a frame (ResumeGenerator).
        uint64_t RoomForBody(const void* here) const noexcept;
        void LeaveGeneratorCode(Frame& frame) noexcept;
        // YIELD: delivers the value and suspends; true when resumed by return
        // (out holds the return value), a throw is thrown, else out is the
        // value received.
        bool YieldValue(Value& out, Frame* frame, const Value& value);
        // AWAIT, GET_ASYNC_ITERATOR, ASYNC_ITERATOR_STEP and
        // ASYNC_ITERATOR_CLOSE on the frame's generator.
        void AwaitInFrame(Value& out, Frame* frame, const Value& value);
        bool StepAsyncIterator(Value& value, Value& done, const Value& iterator, const Value& next, Frame* frame);
        void CloseAsyncIteratorOfHandler(Frame* frame, const Value& iterator, Value& done, bool afterThrow);
        // Async generators: requests queue and are served in order; each
        // gives a promise at once.
        void AsyncGeneratorEnqueue(Value& out, GeneratorObject* generator, uint8_t kind, const Value& value);
        void FinishAsyncGeneratorStep(GeneratorObject* generator);
        void AsyncGeneratorCompleteStep(GeneratorObject* generator, bool reject, const Value& value, bool done);
        void AsyncGeneratorDrainQueue(GeneratorObject* generator);
        void AsyncGeneratorAwaitReturn(GeneratorObject* generator);
        uint8_t AsyncGeneratorYield(GeneratorObject* generator, const Value& value, Value& received);
        void EvaluateAsyncYieldStar(Value& out, const Value& operand, GeneratorObject* generator);
        // Async iteration on the running body's coroutine.
        IteratorRecord GetAsyncIteratorRecord(const Value& source);
        void AsyncIteratorStepResult(Value& result, GeneratorObject* generator, const Value& method,
                                     const Value& iterator, const Value* argument);
        void AsyncIteratorClose(GeneratorObject* generator, IteratorRecord& record);
        void AsyncIteratorCloseOnThrow(GeneratorObject* generator, IteratorRecord& record);

        // Calls entered from native code while a generator body runs low on
        // its small stack continue on a deep stack of their own; the outcome
        // comes back as if the call had run in place.
        struct DeepStack;
        // Inside a generator body: less than DeepStackRoom bytes are left
        // below this point, natively or by the charges of the frames the loop
        // pushed (charge: the frame about to be pushed).
        static constexpr uint64_t DeepStackRoom = 65536;
        bool NeedsDeepStack(uint64_t charge = 0) const noexcept
        {
            const char local = 0;
            const auto here = reinterpret_cast<uintptr_t>(&local);
            return m_deepStackLimit != 0 &&
                   (here < m_deepStackLimit || here < m_runtime->StackLimit() + charge + DeepStackRoom);
        }
        // The call continues the caller's stack: on the deep stack it has the room the caller had
        // left above the runtime's limit, or room bytes when that is more (a deep stack's own
        // limit at most).
        void CallOnDeepStack(Value& out, core::Function<void(Value&)>& call, uint64_t room = 0);
        void DestroyDeepStacks() noexcept;
        // Runs the work at once with at least room bytes of machine stack
        // above the runtime's stack limit: in place when that much is left or
        // no limit is set (outside host entries), otherwise on one of the
        // deep stacks above (8 MiB coroutine stacks with a no-access guard
        // page below, made on first need and reused; a call nested in work
        // that needs one takes the next). On a deep stack the runtime's limit
        // is the deep stack's own, so script recursion there ends in the
        // RangeError "Maximum call stack size exceeded" well above the guard.
        // What the work throws reaches the caller: ThrownValue, Termination
        // and GeneratorReturn as they were, any other core::Exception as a
        // plain core::Exception with its message, anything else as a
        // core::Exception "An exception of an unknown kind was thrown on a
        // deep stack". With 16 deep stacks busy it throws that RangeError; no
        // memory for a new one raises core::OutOfMemory.
        void RunWithStackRoom(core::Function<void()>& work, uint64_t room);

        void EvaluateFunctionBody(Value& out, ScriptFunction* function, const Value& thisValue, Object* newTarget,
                                  const Value* arguments, uint64_t count, Value* thisOut, bool& explicitReturn);
        void FunctionDeclarationInstantiation(ScriptFunction* function, const Value* arguments, uint64_t count,
                                              Frame* frame);
        // The arguments object of a call (never mapped to the parameters).
        Value CreateArgumentsObject(ScriptFunction* function, const Value* arguments, uint64_t count);
        // A script whose top level has no bytecode, run on the tree.
        void RunScriptOnTree(Value& out, CompiledScript& script, Environment* global, const Value& thisValue);
        // A frame of the tree-walking tier on the frame list (no registers).
        Frame* PushTreeFrame(Frame* caller);
        void PopTreeFrame(Frame* frame) noexcept;

        // A test mode: every unit is refused by the compiler, so everything
        // runs on the tree-walking tier.
        void SetRefuseAllUnits(bool refuse) noexcept { m_refuseAllUnits = refuse; }

        // ---- Modules. InitializeModuleEnvironment makes and stores a linked
        // module's environment: imports bound through to their exporters
        // (SyntaxError for a name not provided or provided ambiguously),
        // vars undefined, lexical names uninitialised, functions made.
        // ExecuteModule runs the body, as bytecode unless the compiler
        // refuses it (on the generator's frame when one is given, so a
        // top-level await suspends it); errors propagate.
        void InitializeModuleEnvironment(ModuleRecord* module);
        void ExecuteModule(ModuleRecord* module, GeneratorObject* generator);
        // A module's compiled body in the generator's frame, with registers
        // of the frame's own.
        void RunModuleCode(Frame* frame, const FunctionCode& code);
        // An import binding's value, read in the exporter's environment;
        // ReferenceError while the exported binding is uninitialised.
        void ReadImportBinding(Environment* environment, Binding* binding, PrimitiveString* name, Value& out);
        void EvaluateImportCall(Value& out, ImportCall* node, Frame* frame);
        void EvaluateImportMeta(Value& out, Frame* frame);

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
        // Links script and function into a pushed frame and prepares its
        // environment; on failure the frame is popped and released.
        // Runs an entry frame (linked, returnsToLoop 0) to its end, pops and
        // releases it and throws an exception no handler took.
        Value RunEntryFrame(Frame* frame, Value* thisOut);
        void PopScopesTo(Frame* frame, uint32_t depth);
        // SET_FUNCTION_NAME: a function defined under a computed key is
        // named by the key's text.
        void SetFunctionNameOf(const Value& function, const Value& key);
        // Inlined into the interpreter files' call paths (FunctionFrameEntry.h): it runs on every call.
        // A borrowing entry (the loop's plain calls, whose frames are released
        // before the caller's registers change again) counts neither the
        // callee, which a caller's register holds, nor the closure's
        // environment as entry environment, which the callee holds.
        [[gnu::always_inline]] inline void EnterFunctionFrame(Frame* frame, ScriptFunction* function, Object* newTarget,
                                                              const FunctionCode& code, bool borrowing = false);
        void TickBackwardJump(Frame* frame);

        Runtime* m_runtime;
        Frame* m_currentFrame = nullptr;
        Value m_undefinedOperand;
        uint8_t m_exceptionPending = 0;
        Value m_pendingException;
        core::Array<core::Ptr<Frame>> m_framePool;
        uint64_t m_framesInUse = 0;
        // Generators with a coroutine, and the one whose body is starting.
        core::Array<GeneratorObject*> m_generators;
        // Idle finished coroutines, reused with their stacks.
        core::Array<core::Coroutine> m_coroutinePool;
        // The last collection for a body the memory limit refused left the limit all but full;
        // coroutines made since.
        bool m_bodiesFillTheLimit = false;
        uint64_t m_bodiesSinceCollection = 0;
        GeneratorObject* m_startingGenerator = nullptr;
        // 0 outside generator bodies.
        uint64_t m_deepStackLimit = 0;
        // Stack left to script past the runtime's limit on the stack running now, in the stacks
        // it continues (a body resumed from the main stack has the main stack's room past its
        // own small stack's limit); 0 on the thread's own stack.
        uint64_t m_roomBeyondStack = 0;
        // The body whose stack runs now; null on the thread's own stack and on a deep stack.
        GeneratorObject* m_runningBody = nullptr;
        // What the inner generator's step threw, for the body resumed to throw it in its yield*.
        std::exception_ptr m_innerError;
        // Room the next body resumed is given less, for the bodies of a chain its step skips.
        uint64_t m_roomOfSkippedBodies = 0;
        core::Array<DeepStack*> m_deepStacks;
        uint64_t m_deepStacksInUse = 0;
        core::Array<core::Ptr<RegisterBlock>> m_blockPool;
        uint64_t m_blocksInUse = 0;
        Value* m_registerTop = nullptr;
        Value* m_blockEnd = nullptr;
        bool m_refuseAllUnits = false;
        // The hashed tables for reads then writes, made on first use.
        HashedPropertyCache* m_hashTables = nullptr;
    };
}
