#pragma once

// javascript::Runtime: one engine instance, used by one thread at a time. It
// owns its memory account and the atom table (its first members, the last to
// go), the root shapes, the heap with every
// cell in it, the well-known names and symbols, the small-string caches, the
// registered symbols and the join stack of cycle detection, and keeps the
// bookkeeping of host entry (nesting depth, stack limit, deadline).
// Cells reach their runtime through their heap.
//
// Guards: javascript::EntryScope (nesting depth; the outermost one computes
// the stack limit from the thread's stack bounds), javascript::RealmScope and
// javascript::EntryRealmScope (save and restore the current and entry realm).
//
// Construction raises core::OutOfMemory (nothing partly built escapes);
// destruction never throws. Nothing is locked: other threads must not touch a
// runtime.

#include "core/Array.h"
#include "core/MemoryAccount.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "javascript/compiler/LazyCompile.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Jobs.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Shape.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <typeinfo>

namespace javascript
{
    class Agent;
    class IteratorObject;
    struct Waiter;
    class Object;
    class PromiseObject;
    struct PromiseReactionPair;
    class Realm;
    class OnDemandFunctionTable;
    class RegExpCache;
    struct CallContext;
    // ---- WebAssembly
    namespace wasm
    {
        class WasmExecutor;
    }
    // ---- end of WebAssembly block
    using NativeCallback = void (*)(Value* out, CallContext* context);
    using FastNativeCallback = bool (*)(class Runtime* runtime, const Value& thisValue, const Value* arguments,
                                        uint64_t count, Value& out);

    // The kept-alive set: cells held by address until the end of the job.
    class CellSet
    {
    public:
        // Nothing when the cell is already held (false); else holds it (true).
        bool TryEmplace(Cell* cell);
        bool Contains(Cell* cell) const noexcept { return m_map.Contains(cell); }
        uint64_t Count() const noexcept { return m_map.Count(); }
        // Releases every held cell; the buckets stay.
        void Clear() noexcept;
        // Grows the buckets to the core capacity for count cells (never shrinks).
        void Rehash(uint64_t count) { m_map.Reserve(count); }
        uint64_t BucketCount() const noexcept { return m_map.BucketCount(); }

    private:
        core::HashMap<Cell*, CellRef> m_map;
    };

    // Indexes of the well-known table: 0 the empty string, 1 to 67 atoms,
    // 68 to 80 the well-known symbols.
    enum class WellKnown : uint8_t
    {
        Empty = 0,
        Length, Prototype, Constructor, Name, Message, Stack, ToString, ValueOf, ToJSON, Value,
        Writable, Enumerable, Configurable, Get, Set, Arguments, Callee, Index, Join, Undefined,
        Null, True, False, Object, Function, Boolean, Number, String, NaN, Infinity,
        Anonymous, Proto, LastIndex, Input, Groups, Exec, Source, Flags, HasIndices, Global,
        IgnoreCase, Multiline, DotAll, Unicode, UnicodeSets, Sticky, Symbol, Bigint, Default, Next,
        Done, Return, Throw, Then, Resolve, GetPrototypeOf, SetPrototypeOf, IsExtensible, PreventExtensions,
        GetOwnPropertyDescriptor, DefineProperty, Has, DeleteProperty, OwnKeys, Apply, Construct, Add,
        SymbolAsyncIterator, SymbolHasInstance, SymbolIsConcatSpreadable, SymbolIterator, SymbolMatch,
        SymbolMatchAll, SymbolReplace, SymbolSearch, SymbolSpecies, SymbolSplit, SymbolToPrimitive,
        SymbolToStringTag, SymbolUnscopables,
    };

    struct WellKnownNames
    {
        static constexpr uint32_t Count = 81;
        static constexpr uint32_t FirstSymbol = 68;
        // The UTF-8 text of each entry (a symbol's description).
        static const char* const Texts[Count];

        PrimitiveString* operator[](WellKnown name) const noexcept { return entries[static_cast<uint8_t>(name)].Get(); }

        StringRef entries[Count];
    };
    static_assert(static_cast<uint32_t>(WellKnown::SymbolUnscopables) == WellKnownNames::Count - 1);

    // The families of empty layouts; separate roots keep objects of
    // different exotic behaviour from ever sharing a shape.
    enum class RootShape : uint8_t
    {
        Ordinary = 0,
        Array = 1,
        Function = 2,             // script functions without a lazy "prototype"
        FunctionWithPrototype = 3,
        TypedArray = 4,
        StringWrapper = 5,
        // Objects whose table the collector or the teardown emptied (no table
        // positions to trust, and no shape to allocate per object).
        Cleared = 6,
        // Native functions, which all start with "length" and "name": one
        // chain that no other layout shares, found without an index.
        NativeFunction = 7,
        // Every other exotic class has a root of its own (Runtime::ExoticRootShape).
        Count = 8,
    };

    // Makes a realm's global object (counted) on the realm's Object.prototype.
    using GlobalObjectFactory = CellRef (*)(class Runtime* runtime, Object* objectPrototype, void* context);

    // Reports an exception no caller can receive (jobs, cleanups, unhandled
    // rejections); the promise is null for the first kinds.
    using ErrorHook = void (*)(class Runtime* runtime, const Value* thrown, Object* promise, void* context);
    using RuntimeHook = void (*)(class Runtime* runtime, void* context);
    // Where a stack line shows a frame: its script's name and the line and column (from 1) in it.
    // A host may rewrite the place, so that a script embedded in a document reads as lines of
    // that document; the realm is the frame's own.
    struct StackPlace
    {
        core::String name;
        uint32_t line = 0;
        uint32_t column = 0;
        // The place is in eval or Function constructor code: its line and column count from that
        // code's own text, under its caller's name.
        bool dynamicCode = false;
    };
    using StackPlaceHook = void (*)(const class Realm* realm, StackPlace& place, void* context);

    class DataViewObject;
    class ModuleLoader;
    class ModuleRecord;
    class TypedArrayObject;
    class CompiledScript;
    class Completion;
    class Interpreter;
    class FunctionCode;
    class ScriptFunction;
    struct ParseError;
    struct PreparedScript;

    // The entries by which the runtime runs script: the interpreter installs
    // itself with Runtime::SetScriptRunner. Each throws
    // javascript::ThrownValue for a script exception and lets
    // javascript::Termination pass.
    class ScriptRunner
    {
    public:
        virtual ~ScriptRunner() = default;
        // Runs the top level of a script in the current realm (global
        // declaration instantiation, then the statements); out receives the
        // completion value.
        virtual void RunScript(Value& out, CompiledScript& script) = 0;
        virtual void CallFunction(Value& out, ScriptFunction* function, const Value& thisValue,
                                  const Value* arguments, uint64_t count) = 0;
        // newTarget is never null.
        virtual void ConstructFunction(Value& out, ScriptFunction* function, const Value* arguments, uint64_t count,
                                       Object* newTarget) = 0;
        // The innermost running frame that does not belong to the built-ins
        // script, as an opaque marker (null when none runs).
        virtual const void* InnermostFrameMarker() const noexcept = 0;
        // The source name of that frame's unit; empty when there is none.
        virtual core::String CallerSourceName() const { return core::String(); }
        // The host-set incumbent realm while its marker is still the
        // innermost frame, else the realm of the innermost running script
        // function; null when none runs.
        virtual Realm* GetIncumbentRealm() = 0;
        // Appends "\n    at ..." lines for at most limit frames (and at most
        // 16), innermost first, frames of the built-ins script left out,
        // starting below the innermost frame of the function when one is given.
        virtual void AppendStackTrace(Utf16Builder& out, uint32_t limit, Object* startFunction) = 0;
        // The global eval function's text run as eval code in the current
        // realm; false when this runner cannot run eval code.
        virtual bool IndirectEval(Value& out, const Value& source)
        {
            (void)out;
            (void)source;
            return false;
        }

        // The incumbent realm a host call set, valid while the recorded
        // marker is still the innermost frame.
        Realm* hostIncumbentRealm = nullptr;
        const void* hostIncumbentMarker = nullptr;
    };

    class Runtime
    {
    public:
        static constexpr int32_t InterruptBudget = 1024;
        // Under a deadline the budget between two checks follows the time they took: a check
        // aims at the next one InterruptInterval later (in microseconds), halving or more the
        // units of a slower stretch and doubling, up to InterruptBudget, those of a quicker one;
        // an outermost entry made before its deadline starts from InterruptStartBudget units, so
        // that a loop whose every turn is slow (a long native call a turn) meets its deadline
        // within a few turns; one made after it gets InterruptBudget first, as every entry did.
        static constexpr int32_t InterruptStartBudget = 8;
        static constexpr uint64_t InterruptIntervalMicroseconds = 1000;
        static constexpr uint32_t CharacterCacheSize = 128;
        static constexpr uint32_t IndexCacheSize = 256;

        // The runtime's memory account is a fresh one or, given one, that (a page's workers share
        // their page's).
        explicit Runtime(core::RCPtr<core::MemoryAccount> memory = core::RCPtr<core::MemoryAccount>());
        Runtime(const Runtime&) = delete;
        Runtime& operator=(const Runtime&) = delete;
        ~Runtime();

        // Unique for the process's life (from 1), unlike the address, which a
        // later runtime may reuse while cells of this one still live.
        uint64_t Serial() const noexcept { return m_serial; }
        AtomTable& Atoms() noexcept { return m_atoms; }
        Heap& GetHeap() noexcept { return m_heap; }
        // The runtime's memory account, limited to DefaultMemoryLimit unless the host sets
        // another: an allocation past it fails, and script sees a RangeError it may catch.
        core::MemoryAccount& Memory() noexcept { return m_memory; }
        // The account, to share with another runtime.
        const core::RCPtr<core::MemoryAccount>& SharedMemory() const noexcept { return m_memoryHeld; }
        // A quarter of the machine's physical memory, at least 256 MiB and at most 4 GiB, unless
        // the process chose another for the runtimes it makes from now on (0: back to that).
        static uint64_t DefaultMemoryLimit() noexcept;
        static void SetDefaultMemoryLimit(uint64_t bytes) noexcept;
        // The RangeError of an allocation that failed (the limit lifted while it is made).
        CellRef NewOutOfMemoryError();
        const WellKnownNames& GetWellKnownNames() const noexcept { return m_wellKnown; }
        PrimitiveString* WellKnownName(WellKnown name) const noexcept { return m_wellKnown[name]; }
        Shape* GetRootShape(RootShape root) const noexcept { return m_rootShapes[static_cast<uint8_t>(root)].Get(); }
        // The empty layout of the exotic objects of one class (Object::MarkExotic): two classes
        // answer keys differently (a proxy every key, a host collection only indices), so a cache
        // record made for one must never match the other. Null once ExoticRootLimit classes have
        // one (the object then takes a shape of its own).
        Shape* ExoticRootShape(const std::type_info& type);
        static constexpr uint32_t ExoticRootLimit = 64;
        ShapeArray& PlainResultShapes() noexcept { return m_plainResultShapes; }

        // Strings.
        StringRef Intern(const char16_t* units, uint64_t length) { return m_atoms.Intern(units, length); }
        StringRef Intern(core::StringView utf8) { return m_atoms.Intern(utf8); }
        StringRef AdoptString(PrimitiveString& string) { return m_atoms.AdoptString(string); }
        // Not interned; raises core::InvalidArgument for a code point above U+10FFFF.
        StringRef NewString(core::StringView utf8) { return NewStringFromUtf8(utf8); }
        // The well-known empty string for empty text, else a new string.
        StringRef StringFromUtf8(core::StringView utf8);
        // One code unit: cached atoms below 128, a fresh string above.
        StringRef CharacterString(char16_t unit);
        // The atom of the decimal text of index (cached up to 255).
        StringRef InternIndex(uint32_t index);
        // The registered symbol with an equal description, or a new one;
        // null gives a symbol without description.
        StringRef SymbolFor(PrimitiveString* description);
        const StringArray& RegisteredSymbols() const noexcept { return m_registeredSymbols; }

        // Cycle detection of array joining: false when the object is already
        // being joined.
        bool PushJoinTarget(Object* object);
        void PopJoinTarget(Object* object) noexcept;

        // Host entry bookkeeping.
        int32_t EntryDepth() const noexcept { return m_entryDepth; }
        uint64_t StackLimit() const noexcept { return m_stackLimit; }
        uint64_t StackSize() const noexcept { return m_stackSize; }
        // Interpreter frames count against the native stack: a pushed frame
        // raises a set limit by its charge and its pop lowers it again.
        void RaiseStackLimit(uint64_t bytes) noexcept
        {
            if (m_stackLimit != 0)
                m_stackLimit += bytes;
        }
        void LowerStackLimit(uint64_t bytes) noexcept
        {
            if (m_stackLimit != 0)
                m_stackLimit -= bytes;
        }
        // Bytes of machine stack that script may use below the outermost
        // entry; 0 lets the entry choose from the thread's bounds.
        void SetStackSize(uint64_t bytes) noexcept { m_stackSize = bytes; }
        // The limit the outermost entry at address p uses, from the current
        // thread's (or coroutine's) stack bounds.
        uint64_t ComputeStackLimit(uint64_t p) const noexcept;
        // The rule behind it, for stack bounds low and high (low 0: unknown):
        // 128 KiB above the low end when more than 256 KiB lie below p, else
        // no floor; stackSize bytes below p (512 KiB when 0 and there is no
        // floor), never below the floor; and never below the low end of a
        // known stack, even a short one.
        static uint64_t StackLimitFor(uint64_t p, uint64_t low, uint64_t high, uint64_t stackSize) noexcept;

        // Runs the work with at least room bytes of machine stack above the
        // stack limit: in place when that much is left (or no limit is set),
        // else on a deep stack of the interpreter (Interpreter::
        // RunWithStackRoom), whose limit is then the runtime's.
        void RunWithStackRoom(core::Function<void()>& work, uint64_t room);
        // For a native recursion site: whether it runs in a generator's body
        // low on its small stack, where it moves on to a deep stack (as
        // script calls there do) by RunOnDeepStack.
        bool NeedsDeepStack() const noexcept;
        void RunOnDeepStack(core::Function<void()>& work);
        // The lowest address a parse starting at p may reach: the stack limit
        // inside host entries, else the one an entry at p would compute.
        uint64_t ParseFloor(uint64_t p) const noexcept
        {
            return m_stackLimit != 0 ? m_stackLimit : ComputeStackLimit(p);
        }

        // Whether a local at this address lies below the stack limit, for a
        // recursion site that reports the refusal itself rather than throwing.
        bool StackExhausted(const void* local) const noexcept
        {
            return reinterpret_cast<uintptr_t>(local) < m_stackLimit;
        }
        // The check of every recursion site: a local below the stack limit
        // throws the stack-overflow RangeError; every InterruptBudget-th check
        // runs CheckInterrupt.
        void CheckStack(const void* local)
        {
            if (StackExhausted(local))
                ThrowStackOverflow();
            if (--m_interruptBudget <= 0)
                CheckInterrupt();
        }
        // One unit of the interrupt budget, for long loops that do not recurse.
        void CountInterruptCheck()
        {
            if (--m_interruptBudget <= 0)
                CheckInterrupt();
        }
        // Units of the budget for work done where no check may throw (an object's table moving
        // its entries): the next check of the interpreter or of a built-in comes that much
        // sooner, so that a loop around such work meets its deadline after little of it.
        void ChargeInterruptBudget(uint64_t units) noexcept
        {
            const int64_t left = int64_t(m_interruptBudget) - int64_t(units > uint64_t(InterruptBudget) ? InterruptBudget : units);
            m_interruptBudget = static_cast<int32_t>(left < 0 ? 0 : left);
        }
        // Units of the budget for a built-in's step over that many elements (a merge of a sort),
        // so that long native work meets the deadline as often as the interpreter's loops do.
        void CountInterruptWork(uint64_t units)
        {
            if (units >= static_cast<uint64_t>(m_interruptBudget))
                CheckInterrupt();
            else
                m_interruptBudget -= static_cast<int32_t>(units);
        }
        // Resets the budget; inside a host entry throws javascript::Termination
        // once the deadline has passed, then calls the interrupt hook.
        void CheckInterrupt();
        // The units until the next check, from the time since the last one.
        int32_t NextInterruptGrant(uint64_t now) const noexcept;

        void SetDeadline(uint64_t performanceCounter) noexcept
        {
            m_deadline = performanceCounter;
            m_deadlineSet = true;
        }
        void ClearDeadline() noexcept { m_deadlineSet = false; }
        bool HasDeadline() const noexcept { return m_deadlineSet; }
        uint64_t Deadline() const noexcept { return m_deadline; }

        // Host-set fields.
        void* HostData() const noexcept { return m_hostData; }
        void SetHostData(void* data) noexcept { m_hostData = data; }
        void SetErrorHook(ErrorHook hook, void* context) noexcept
        {
            m_errorHook = hook;
            m_errorHookContext = context;
        }
        ErrorHook GetErrorHook() const noexcept { return m_errorHook; }
        void* ErrorHookContext() const noexcept { return m_errorHookContext; }
        void SetStackPlaceHook(StackPlaceHook hook, void* context) noexcept
        {
            m_stackPlaceHook = hook;
            m_stackPlaceHookContext = context;
        }
        StackPlaceHook GetStackPlaceHook() const noexcept { return m_stackPlaceHook; }
        void* StackPlaceHookContext() const noexcept { return m_stackPlaceHookContext; }
        void SetInterruptHook(RuntimeHook hook, void* context) noexcept
        {
            m_interruptHook = hook;
            m_interruptHookContext = context;
        }
        double TimeOffset() const noexcept { return m_timeOffset; }
        // The runtime's own interpreter, made at construction.
        Interpreter* GetInterpreter() const noexcept { return m_interpreter.Get(); }
        // The realm the constructor made.
        Realm* FirstRealm() const noexcept;
        // What runs script functions and scripts (not owned); without one
        // they throw a TypeError.
        ScriptRunner* GetScriptRunner() const noexcept { return m_scriptRunner; }
        void SetScriptRunner(ScriptRunner* runner) noexcept { m_scriptRunner = runner; }
        void SetCompileHook(CompileHook hook, void* userData) noexcept
        {
            m_compileHook = hook;
            m_compileHookData = userData;
        }
        CompileHook GetCompileHook() const noexcept { return m_compileHook; }
        void* CompileHookData() const noexcept { return m_compileHookData; }

        // Native functions and their definition on objects. Names given as
        // UTF-8 are interned; functions take the current realm's
        // Function.prototype. Methods get attributes 5 unless given others,
        // accessors by key 4.
        CellRef NewNativeFunction(core::StringView name, NativeCallback callback, int32_t length, void* data);
        CellRef NewNativeFunction(PrimitiveString* name, NativeCallback callback, int32_t length, void* data);
        CellRef DefineNativeMethod(Object* object, core::StringView name, NativeCallback callback, int32_t length,
                                   void* data);
        CellRef DefineNativeMethodByKey(Object* object, PrimitiveString* key, NativeCallback callback, int32_t length,
                                        uint8_t attributes);
        void DefineNativeAccessorByKey(Object* object, PrimitiveString* key, NativeCallback getter,
                                       NativeCallback setter);
        // An accessor without data, with a small number as data or with data in the program's image
        // (a table row, a name), has
        // its functions made when first read (Object::ValueAt), as DefineNativeMethodOnDemand
        // does; with other data they are made now.
        void DefineNativeAccessor(Object* object, core::StringView name, NativeCallback getter, NativeCallback setter,
                                  uint8_t attributes, void* data);
        // As DefineNativeAccessor, the functions made now: for code that reads an entry itself.
        void DefineNativeAccessorNow(Object* object, core::StringView name, NativeCallback getter,
                                     NativeCallback setter, uint8_t attributes, void* data);
        // A method whose function is made in the current realm when first read, with its fast entry
        // and data: the same function as DefineNativeMethodByKey's then, at a small part of its
        // cost until a script reaches it. Data no record may keep (see DefineNativeAccessor) has
        // the function made now.
        void DefineNativeMethodOnDemand(Object* object, PrimitiveString* key, NativeCallback callback, int32_t length,
                                        uint8_t attributes, FastNativeCallback fast, void* data = nullptr,
                                        uint8_t inlineOperation = 0);
        // As DefineNativeMethod for a caller that keeps no hold of the function, with its fast entry
        // and inline operation: made when first read unless the data is of a kind no record may
        // keep (then now).
        void DefineNativeMethodOnDemand(Object* object, core::StringView name, NativeCallback callback, int32_t length,
                                        void* data, FastNativeCallback fast = nullptr, uint8_t inlineOperation = 0);
        // The prototype of an object a constructor makes: new.target's
        // "prototype" when it is an object, else the matching intrinsic of
        // new.target's realm (the default itself within one realm).
        CellRef GetPrototypeFromConstructor(const CallContext& context, Object* defaultPrototype);
        // The realm of a function object (through bound targets), else the
        // current realm; not counted.
        Realm* GetObjectRealm(Object* object);
        Realm* GetFunctionRealm(const Value& value);
        CellSet& KeptAlive() noexcept { return m_keptAlive; }
        // An empty array (counted) with the current realm's Array.prototype.
        CellRef NewArray();
        // A native constructor bound to the current realm's global object
        // under its name, with "prototype" (attributes 0) and the prototype's
        // "constructor" (attributes 5) linking the two.
        // The data pointer reaches the callback as CallContext::data.
        CellRef NewConstructor(core::StringView name, NativeCallback callback, int32_t length, Object* prototype,
                               void* data = nullptr);
        // The check of each step of a native deep or long walk: the
        // stack-overflow RangeError below the stack limit, else one tick of
        // the interrupt budget (which may throw javascript::Termination).
        void CheckStackAndBudget();
        // Prototype walks through objects that answer for their prototype or for the rest of the
        // walk themselves (proxies, a window's proxy; Object::TakesOverWalks) are the only ones that
        // can lead back to where they started. Past this many such steps, taken one after another
        // (instanceof, for-in) or nested (a get, set or has handed on), a walk throws the
        // stack-overflow RangeError at once, however much room the stack has left.
        static constexpr uint32_t ExoticWalkLimit = 10000;
        // Nested hand-offs of prototype walks now running (Object::WalkHandOff).
        uint32_t& WalkHandOffs() noexcept { return m_walkHandOffs; }
        // Defines the global "Symbol" on the current realm's Symbol.prototype.
        void SetUpSymbol();
        // Defines the global "BigInt" and fills the realm's BigInt.prototype slot.
        void SetUpBigInt();
        // Defines Error, the six native error constructors and AggregateError
        // on the realm's error prototypes, with Error's statics and
        // Error.prototype.toString.
        void InstallErrorBuiltins();
        // Defines Object with its static functions and completes the realm's
        // Object.prototype (its methods and the __proto__ accessor).
        void InstallObjectBuiltins();
        // Defines String with its static methods and completes the realm's
        // String.prototype.
        void InstallStringBuiltins();
        // Defines Date with now, parse and UTC and completes the realm's
        // Date.prototype (the locale texts are not there yet).
        void InstallDateBuiltins();
        // Define the globals "Number" and "Boolean" on the realm's prototypes;
        // Number takes the global parseInt and parseFloat as they are.
        void SetUpNumber();
        void SetUpBoolean();
        // Defines the global "Math" namespace object.
        void SetUpMath();
        // Defines the globals "Proxy" (with "revocable") and "Reflect" in the current realm,
        // whose global object must exist.
        void SetUpProxyAndReflect();
        // Defines the global "JSON" namespace object with parse and stringify.
        void SetUpJSON();
        // Defines globalThis, undefined, NaN, Infinity, eval, parseInt,
        // parseFloat, isNaN, isFinite, the URI functions, escape and
        // unescape on the current realm's global object (the first set-up).
        void SetUpGlobalFunctions();
        // Makes %Iterator.prototype% and the Array, String, async and
        // async-from-sync iterator prototypes, and the iterator methods of
        // Array.prototype and String.prototype, in the current realm.
        void SetUpIterators();
        // Defines Iterator with from and concat, the helper and consuming
        // methods of %Iterator.prototype% and the helper and wrapper
        // prototypes in the current realm (after SetUpIterators).
        void SetUpIteratorHelpers();
        // Defines the global Array on the realm's Array.prototype with
        // isArray, of, from and [Symbol.species].
        void SetUpArray();
        // Completes the current realm's Function.prototype: call, apply,
        // bind, toString, Symbol.hasInstance and the poisoned "caller" and
        // "arguments" with %ThrowTypeError%.
        void SetUpFunction();
        // Defines Map, Set, WeakMap and WeakSet with their prototypes and
        // iterators in the current realm (after SetUpIterators).
        void SetUpCollections();
        // One step of a Map or Set iterator: true with the value in out,
        // false once the iterator is finished.
        bool StepCollectionIterator(IteratorObject* iterator, Value& out);
        // A new fixed-length, detachable ArrayBuffer of length zero bytes
        // with the current realm's ArrayBuffer.prototype (counted); RangeError
        // "Array buffer allocation failed" above 2^31 bytes or out of memory.
        CellRef NewArrayBuffer(double length);
        // TypeError "Cannot perform {0} on a detached ArrayBuffer".
        [[noreturn]] void ThrowDetachedBuffer(core::StringView name);
        // The detached TypeError when the typed array's buffer is detached
        // (or missing), else "Cannot perform {0} on an out of bounds
        // TypedArray".
        [[noreturn]] void ThrowTypedArrayOutOfBounds(TypedArrayObject* array, core::StringView name);
        // Returns when the DataView's buffer is attached and holds the view;
        // else the TypeError naming the operation.
        void CheckViewInBounds(DataViewObject* view, core::StringView name);

        // Engine errors: an Error object of the kind (0 Error to 6 URIError)
        // with the current realm's prototype for that kind and the "message"
        // and "stack" data properties written raw; no script runs.
        CellRef NewError(uint8_t kind, core::StringView message);
        // How many script frames an error's stack text may show (before the
        // cap of 16): the current realm's Error.prototype.constructor's own
        // data property "stackTraceLimit" when both are plain data, read
        // without running anything: NaN or below 1 gives 0, a fraction is
        // cut, above 4294967295 is 4294967295; otherwise 4294967295.
        uint32_t StackTraceLimit();
        // NewError, thrown as javascript::ThrownValue.
        [[noreturn]] void ThrowError(uint8_t kind, core::StringView message);
        [[noreturn]] void ThrowTypeError(core::StringView message);
        [[noreturn]] void ThrowRangeError(core::StringView message);
        [[noreturn]] void ThrowReferenceError(core::StringView message);
        [[noreturn]] void ThrowSyntaxError(core::StringView message);
        // "Maximum call stack size exceeded".
        [[noreturn]] void ThrowStackOverflow();

        // ---- Host entry points. Each is a wall between native code and
        // script: the host sees only the completion. core::OutOfMemory is not
        // caught.
        // Parses a script inside a host entry; a parse error leaves out null
        // and, with a completion, makes it a thrown SyntaxError
        // "{0} ({1}:{2}:{3})".
        core::RCPtr<CompiledScript>& CompileScript(core::RCPtr<CompiledScript>& out, core::StringView source,
                                                   core::StringView sourceName, Completion* completion);
        // Parses a module; a parse error is thrown as that SyntaxError.
        core::RCPtr<CompiledScript>& CompileModule(core::RCPtr<CompiledScript>& out, core::StringView source,
                                                   core::StringView sourceName);
        // One function from its name, parameter text and body text (an
        // event-handler attribute), closing over object environments of the
        // scope objects (the first outermost) above the current realm's global
        // environment. A parse error gives a SyntaxError with the bare message.
        // The body starts on the second line of a script named sourceName (the
        // function's name when empty).
        Completion& CompileFunction(Completion& out, core::StringView name, core::StringView parameters,
                                    core::StringView body, Object* const* scopeObjects, uint64_t scopeCount,
                                    core::StringView sourceName = {});
        // A SyntaxError whose message is FormatParseError of the error.
        CellRef MakeSyntaxError(const ParseError& error, core::StringView sourceName);
        // Takes the script out of the holder for this runtime (its strings
        // re-interned here), or makes the SyntaxError completion.
        void TakeScript(core::RCPtr<CompiledScript>& out, PreparedScript& prepared, Completion* completion);
        // Runs a script in the current realm; no checkpoint.
        Completion& ExecuteScript(Completion& out, CompiledScript& script);
        // The full entry for a prepared script: realm switch (null keeps the
        // current one), take, execute, finish.
        Completion& RunScript(Completion& out, Realm* realm, PreparedScript& prepared);
        // CompileScript then ExecuteScript; no checkpoint.
        Completion& Evaluate(Completion& out, core::StringView source, core::StringView sourceName);
        // The call as a host entry, without the checkpoint.
        Completion& TryCall(Completion& out, const Value& function, const Value& thisValue, const Value* arguments,
                            uint64_t count);
        // TryCall then FinishHostCall.
        Completion& Call(Completion& out, const Value& function, const Value& thisValue, const Value* arguments,
                         uint64_t count);
        // Call with the incumbent realm set on the interpreter for the call.
        Completion& CallInRealm(Completion& out, const Value& function, Realm* incumbentRealm, const Value& thisValue,
                                const Value* arguments, uint64_t count);
        // Not a host entry: the function's realm as entry realm and the
        // incumbent realm set; exceptions propagate.
        void CallWithRealms(Value& out, const Value& function, Realm* incumbentRealm, const Value& thisValue,
                            const Value* arguments, uint64_t count);
        // After an outermost entry: the checkpoint; a deadline stop there
        // replaces the completion with the stop.
        void FinishHostCall(Completion& completion);
        // The Error of a deadline stop.
        CellRef NewStopError();
        // Where a throw statement last threw a value that carries no stack (anything but an Error):
        // the interpreter notes the innermost frame's stack line, and an error report finds it
        // again by the value (an object by its identity).
        void NoteThrow(const Value& value);
        // The noted stack line when value is the same value as the last one noted, else empty.
        core::String ThrowSite(const Value& value) const;

        // ---- Realms.
        // A new realm filled by MakeIntrinsics (the factory, when given, makes
        // its global object); the current realm is restored afterwards, also
        // when filling throws (the half-built realm is then released).
        CellRef NewRealm(GlobalObjectFactory factory, void* context);
        // Fills the current realm: the fixed intrinsics, the global object
        // and environment, the set-up of every built-in family in its fixed
        // order, then (with a script runner installed) the built-ins script.
        void MakeIntrinsics(GlobalObjectFactory factory, void* context);
        // Compiles the built-ins script once per runtime and runs it in the
        // current realm, giving Array.prototype its script-written methods.
        void RunBuiltinsScript();
        // The built-ins script once compiled, else null.
        CompiledScript* BuiltinsScript() const noexcept { return m_builtinsScript.Get(); }
        // Numbered slot i (0 to 102) of the current realm; not counted.
        Object* GetIntrinsic(uint32_t i) const noexcept;
        Object* CurrentStringPrototype() const noexcept;

        // ---- Agent and waiters.
        // The agent this runtime runs on (null: none); not owned.
        Agent* GetAgent() const noexcept { return m_agent; }
        void SetAgent(Agent* agent) noexcept { m_agent = agent; }
        // Pending Atomics.waitAsync waiters, owned by this list.
        core::Array<Waiter*>& AsynchronousWaiters() noexcept { return m_asynchronousWaiters; }

        // ---- Jobs.
        JobQueue& Jobs() noexcept { return m_jobs; }
        // A kind-2 job calling the callback with the current incumbent realm.
        void QueueMicrotask(const Value& callback);
        // The checkpoint; false only when the deadline stopped a job or cleanup.
        bool RunMicrotasks();
        // Runs jobs until none is left; false when one was stopped.
        bool DrainJobs();
        // A job the memory limit refused outside its instructions, to the error hook.
        void ReportJobOutOfMemory();
        // Runs one job (kinds 0 and 1 through the installed promise jobs).
        void RunJob(Job& job);
        void SetPromiseJobs(PromiseJobs* jobs) noexcept { m_promiseJobs = jobs; }
        PromiseJobs* GetPromiseJobs() const noexcept { return m_promiseJobs; }
        // Promises (javascript/builtins/PromiseObject.h). NewPromise: a
        // pending promise of the current realm's Promise.prototype (counted).
        // ResolvePromise and RejectPromise settle without the
        // already-resolved test: callers settle once. PerformAwaitThen adds
        // the reactions that resume a suspended function; PerformAwait
        // resolves an awaited object with the current realm's Promise first
        // (which may run script: its constructor and then are read) and adds
        // them to the result, and queues the resumption of any other value
        // straight away, as a promise resolved with it would.
        CellRef NewPromise();
        void ResolvePromise(PromiseObject* promise, const Value& resolution);
        void RejectPromise(PromiseObject* promise, const Value& reason);
        void CreateResolvingFunctions(PromiseObject* promise, Value& resolve, Value& reject);
        void PerformAwaitThen(PromiseObject* promise, Object* suspended);
        void PerformAwait(const Value& value, Object* suspended);
        void FulfillPromise(PromiseObject* promise, const Value& value);
        void AddPromiseReactionPair(PromiseObject* promise, PromiseReactionPair&& pair);
        void RunPromiseReactionJob(Job& job);
        void RunPromiseResolveThenableJob(Job& job);
        // Defines Promise with its prototype, statics and combinators in the
        // current realm and installs the promise jobs on the runtime.
        void SetUpPromise();
        // Makes the generator and async generator prototypes and the
        // GeneratorFunction, AsyncFunction and AsyncGeneratorFunction
        // constructors of the current realm (after the iterator set-ups).
        void SetUpGenerators();
        // Finalization registries waiting for their cleanup, in queue order
        // (counted).
        CellArray& PendingCleanups() noexcept { return m_pendingCleanups; }
        // Runs the cleanup of the first pending registry (which must exist)
        // in its realm; a callback's exception is reported through the error
        // hook; false when the deadline stopped it.
        bool RunPendingCleanups();
        void SetAfterCheckpointHook(RuntimeHook hook, void* context) noexcept
        {
            m_afterCheckpointHook = hook;
            m_afterCheckpointHookContext = context;
        }

        // ---- Modules (javascript/modules/ModuleRecord.h). The host entries
        // compile (or load) a module, load and link its graph, evaluate it,
        // run the checkpoint and turn the evaluation promise into the
        // completion: a rejection becomes a thrown completion, a module still
        // waiting after the checkpoint completes normally with undefined,
        // and its evaluation promise (still pending, marked handled) goes
        // to waiting when one is given.
        Completion& EvaluateModule(Completion& out, core::StringView source, core::StringView sourceName,
                                   CellRef* waiting = nullptr);
        // Loads the module of that name (JavaScript) through the loader, or
        // reuses the realm's record; as EvaluateModule from there.
        Completion& ImportModule(Completion& out, core::StringView specifier, CellRef* waiting = nullptr);
        // CompileModule, then a new record appended to the current realm's
        // module list; a parse error is thrown as its SyntaxError.
        void CompileModuleRecord(CellRef& out, core::StringView source, core::StringView sourceName);
        // The first record of the current realm's module list with this type
        // and this name (byte for byte); null when none.
        ModuleRecord* FindModule(core::StringView name, uint8_t type) const noexcept;
        // The default loader, used by realms without their own (not owned).
        ModuleLoader* GetModuleLoader() const noexcept { return m_moduleLoader; }
        void SetModuleLoader(ModuleLoader* loader) noexcept { m_moduleLoader = loader; }
        // The next order number of an asynchronous module; never reset.
        uint64_t IncrementModuleAsyncEvaluationCount() noexcept { return m_moduleAsyncEvaluationCount++; }

        Realm* CurrentRealm() const noexcept { return m_currentRealm; }
        // The compile cache of the RegExp objects of this runtime, made on first use.
        RegExpCache& GetRegExpCache();
        Realm* EntryRealm() const noexcept { return m_entryRealm; }
        bool IsShuttingDown() const noexcept { return m_shuttingDown; }
        // ---- WebAssembly: the runtime's executor, made on first use.
        wasm::WasmExecutor& GetWasmExecutor();
        // The interrupt countdown, which WebAssembly code counts down too.
        int32_t* InterruptCountdown() noexcept { return &m_interruptBudget; }
        // ---- end of WebAssembly block

    private:
        friend class EntryScope;
        friend class RealmScope;
        friend class EntryRealmScope;

        void MakeWellKnownNames();

        // What the runtime's script holds: its cells and every block taken inside a host entry
        // (EntryScope makes it the thread's current account).
        core::RCPtr<core::MemoryAccount> m_memoryHeld;
        core::MemoryAccount& m_memory;
        AtomTable m_atoms;
        ShapeRef m_rootShapes[static_cast<uint8_t>(RootShape::Count)];
        struct ExoticRoot
        {
            const std::type_info* type = nullptr;
            ShapeRef shape;
        };
        ExoticRoot m_exoticRoots[ExoticRootLimit];
        uint32_t m_exoticRootCount = 0;
        ShapeArray m_plainResultShapes;
        Heap m_heap;
        WellKnownNames m_wellKnown;
        ErrorHook m_errorHook = nullptr;
        void* m_errorHookContext = nullptr;
        StackPlaceHook m_stackPlaceHook = nullptr;
        void* m_stackPlaceHookContext = nullptr;
        RuntimeHook m_afterCheckpointHook = nullptr;
        RuntimeHook m_interruptHook = nullptr;
        void* m_interruptHookContext = nullptr;
        void* m_afterCheckpointHookContext = nullptr;
        CellSet m_keptAlive;
        core::Ptr<Interpreter> m_interpreter;
        JobQueue m_jobs;
        Agent* m_agent = nullptr;
        core::Array<Waiter*> m_asynchronousWaiters;
        CellArray m_pendingCleanups;
        core::RCPtr<CompiledScript> m_builtinsScript;
        PromiseJobs* m_promiseJobs = nullptr;
        bool m_shuttingDown = false;
        // ---- WebAssembly
        wasm::WasmExecutor* m_wasmExecutor = nullptr;
        void DestroyWasmExecutor(bool values) noexcept;
        // ---- end of WebAssembly block
        CellRef m_firstRealm;
        Realm* m_currentRealm = nullptr;
        Realm* m_entryRealm = nullptr;
        StringArray m_registeredSymbols;
        // Made on the first definition on demand; the records hold counts on their names.
        OnDemandFunctionTable* m_onDemandFunctions = nullptr;
        OnDemandFunctionTable& OnDemandFunctions();
        StringRef m_characterStrings[CharacterCacheSize];
        StringRef m_indexStrings[IndexCacheSize];
        core::Array<Object*> m_joinStack;
        void* m_hostData = nullptr;
        ScriptRunner* m_scriptRunner = nullptr;
        CompileHook m_compileHook = nullptr;
        void* m_compileHookData = nullptr;
        uint64_t m_deadline = 0;
        bool m_deadlineSet = false;
        RegExpCache* m_regExpCache = nullptr;
        int32_t m_interruptBudget = InterruptBudget;
        uint32_t m_walkHandOffs = 0;
        // The units the last check granted, and when it ran (or the outermost entry began).
        int32_t m_interruptGrant = InterruptBudget;
        uint64_t m_lastInterruptCheck = 0;
        double m_timeOffset = 0;
        const uint64_t m_serial;
        uint64_t m_stackSize = 0;
        uint64_t m_stackLimit = 0;
        int32_t m_entryDepth = 0;
        ModuleLoader* m_moduleLoader = nullptr;
        uint64_t m_moduleAsyncEvaluationCount = 0;
        Value m_lastPrimitiveThrow;
        uintptr_t m_lastThrownObject = 0;
        core::String m_lastThrowSite;
    };

    // Counts one host entry; the outermost computes the stack limit.
    class EntryScope
    {
    public:
        explicit EntryScope(Runtime* runtime) noexcept;
        EntryScope(const EntryScope&) = delete;
        EntryScope& operator=(const EntryScope&) = delete;
        ~EntryScope();

    private:
        Runtime* m_runtime;
        core::MemoryAccountScope m_memoryScope;
    };

    // Makes a realm current (null keeps the current one) and restores the
    // previous one on the way out.
    class RealmScope
    {
    public:
        RealmScope(Runtime* runtime, Realm* realm) noexcept : m_runtime(runtime), m_saved(runtime->m_currentRealm)
        {
            if (realm != nullptr)
                runtime->m_currentRealm = realm;
        }
        RealmScope(const RealmScope&) = delete;
        RealmScope& operator=(const RealmScope&) = delete;
        ~RealmScope() { m_runtime->m_currentRealm = m_saved; }

    private:
        Runtime* m_runtime;
        Realm* m_saved;
    };

    class EntryRealmScope
    {
    public:
        EntryRealmScope(Runtime* runtime, Realm* realm) noexcept : m_runtime(runtime), m_saved(runtime->m_entryRealm)
        {
            if (realm != nullptr)
                runtime->m_entryRealm = realm;
        }
        EntryRealmScope(const EntryRealmScope&) = delete;
        EntryRealmScope& operator=(const EntryRealmScope&) = delete;
        ~EntryRealmScope() { m_runtime->m_entryRealm = m_saved; }

    private:
        Runtime* m_runtime;
        Realm* m_saved;
    };
}
