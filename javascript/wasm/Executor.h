#pragma once

// The run-time half of the WebAssembly engine at the level below script: the
// store of instances, functions, tables, memories, globals, tags and
// exceptions that instantiation makes (javascript::wasm::Store), constant
// expression evaluation, instantiation and linking against external values,
// and the executor with its interpreter of the internal code.
//
// References live in 64-bit slots as raw words: 0 is null, a function or an
// exception reference is the address of its record in the store, and an
// external reference of a host is HostReference(n). Every record lives as
// long as its store, so references never dangle while the store is alive.
//
// Execution ends with a code: 0 returned, 1 to 15 a trap (TrapMessage), 16 a
// WebAssembly exception that left the outermost frame (the executor's
// pendingException). Instantiate reports link, allocation and segment
// failures as text and an error kind; nothing here throws except
// core::OutOfMemory and whatever the interrupt hook throws.

#include "javascript/binary/SharedBlock.h"
#include "javascript/wasm/Module.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace javascript
{
    class ArrayBufferObject;
}

namespace javascript::wasm
{
    struct Instance;

    // The trap codes of the interpreter (0 is a normal return).
    enum TrapCode : int
    {
        TrapNone = 0,
        TrapUnreachableCode = 1,
        TrapMemoryOutOfBounds = 2,
        TrapTableOutOfBounds = 3,
        TrapDivideByZero = 4,
        TrapIntegerOverflow = 5,
        TrapInvalidConversion = 6,
        TrapNullFunction = 7,
        TrapSignatureMismatch = 8,
        TrapNullReference = 9,
        TrapDataSegment = 10,
        TrapElementSegment = 11,
        TrapCallStackExhausted = 12,
        TrapUnalignedAtomic = 13,
        TrapExpectedShared = 14,
        TrapCannotWait = 15,
        TrapException = 16,
    };

    // The message of a trap code; "" for other codes.
    const char* TrapMessage(int code) noexcept;

    // A host's external reference n as a slot word (never 0).
    constexpr uint64_t HostReference(uint64_t n) noexcept { return (n << 1) | 1; }
    constexpr bool IsHostReference(uint64_t word) noexcept { return (word & 1) != 0; }
    constexpr uint64_t HostReferenceValue(uint64_t word) noexcept { return word >> 1; }

    // A host function: reads its arguments from the slots and writes its
    // results over them from slot 0; returns a trap code (0 for success).
    using HostCallable = std::function<int(uint64_t* slots)>;

    class Store;

    struct FunctionInstance
    {
        Store* store = nullptr;            // the store that made the record
        Instance* instance = nullptr;      // null for a host function
        const FunctionCode* code = nullptr;
        ModuleRef module;                  // the module whose type list holds type
        uint32_t typeIndex = 0;
        uint32_t canonical = 0;
        HostCallable host;

        const SubType& Type() const noexcept { return module->types[typeIndex]; }
    };

    struct TableInstance
    {
        ValueType element;                 // heap type canonical
        core::Array<uint64_t> elements;
        uint64_t max = 0;
        uint8_t hasMax = 0;
        uint8_t is64 = 0;
    };

    // Memories are limited to 65,536 pages of 65,536 bytes at run time. An
    // unshared memory's bytes live in its own array until a script buffer
    // takes them over (bytes then points at that buffer's array, and the
    // buffer hands them back when it goes); a shared memory's bytes are its
    // block, which never moves and which other agents may grow at any time.
    struct MemoryInstance
    {
        static constexpr uint64_t PageBytes = 65536;
        static constexpr uint64_t MaxPages = 65536;

        MemoryInstance() = default;
        MemoryInstance(const MemoryInstance&) = delete;
        MemoryInstance& operator=(const MemoryInstance&) = delete;
        ~MemoryInstance();

        core::Array<uint8_t> own;
        core::Array<uint8_t>* bytes = &own;
        SharedBlockRef block;
        ArrayBufferObject* buffer = nullptr; // the script buffer holding bytes (not counted)
        uint64_t max = 0;                  // pages
        uint8_t hasMax = 0;
        uint8_t is64 = 0;
        uint8_t shared = 0;

        uint8_t* Data() const noexcept { return block ? block.Get()->Data() : bytes->Data(); }
        uint64_t Length() const noexcept { return block ? block.Get()->Length() : bytes->Count(); }
        // max when given and at most 65,536, else 65,536.
        uint64_t PageLimit() const noexcept { return hasMax && max < MaxPages ? max : MaxPages; }

        // Sets up length bytes of zeros (a shared memory reserves its page
        // limit); false when the memory cannot be had.
        bool Allocate(uint64_t length);
        // Grows by delta pages: the old size in pages, or -1 when refused.
        // A fixed-length script buffer holding the bytes is detached when the
        // size changes (its bytes come back here); a resizable one is resized.
        int64_t Grow(uint64_t delta);
        // Takes the bytes back from the script buffer, which is left detached.
        void DetachBuffer() noexcept;
    };

    struct GlobalInstance
    {
        ValueType type;                    // heap type canonical
        uint8_t isMutable = 0;
        uint64_t raw[2] = {0, 0};
    };

    struct TagInstance
    {
        Store* store = nullptr;
        ModuleRef module;
        uint32_t typeIndex = 0;
        uint32_t canonical = 0;

        const SubType& Type() const noexcept { return module->types[typeIndex]; }
    };

    struct ExceptionInstance
    {
        Store* store = nullptr;
        const TagInstance* tag = nullptr;
        core::Array<uint64_t> values;      // slots of the tag's parameters
    };

    struct Instance
    {
        Store* store = nullptr;            // thrown exceptions are kept there
        ModuleRef module;
        core::Array<FunctionInstance*> functions;
        core::Array<TableInstance*> tables;
        core::Array<MemoryInstance*> memories;
        core::Array<GlobalInstance*> globals;
        core::Array<TagInstance*> tags;
        core::Array<core::Array<uint64_t>> elements; // items of each element segment; emptied when dropped
        core::Array<uint8_t> droppedData;

        // The export of that name and kind: its record, or null.
        void* FindExport(const char* name, uint64_t length, uint8_t kind) const noexcept;
    };

    // One external value offered to an import.
    struct ExternalValue
    {
        uint8_t kind = ExternalFunction;
        void* item = nullptr;              // FunctionInstance*, TableInstance*, ...
    };

    enum class ErrorKind : uint8_t
    {
        CompileError = 0,
        LinkError = 1,
        RuntimeError = 2,
        RangeError = 3,
    };

    class Executor;

    // Owns every record that instances and executions make.
    class Store
    {
    public:
        Store();
        virtual ~Store();
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;

        FunctionInstance* NewFunction();
        TableInstance* NewTable();
        MemoryInstance* NewMemory();
        GlobalInstance* NewGlobal();
        TagInstance* NewTag();
        ExceptionInstance* NewException();
        Instance* NewInstance();

        // A host function of the module's type typeIndex.
        FunctionInstance* NewHostFunction(const ModuleRef& module, uint32_t typeIndex, HostCallable callable);

        // Links, allocates, initialises and runs the start function. Null on
        // failure, with error and kind set (a trap of the start function is a
        // RuntimeError with the trap's message). A link check that fails sets failedImport, when
        // given, to the index of the import it failed on (NoImport otherwise).
        static constexpr uint64_t NoImport = ~uint64_t(0);
        Instance* Instantiate(const ModuleRef& module, const core::Array<ExternalValue>& imports, core::String& error,
                              ErrorKind& kind, uint64_t* failedImport = nullptr);

        // Calls visit with every reference word the store's tables, globals,
        // element segments and exceptions hold.
        void ForEachReferenceWord(const std::function<void(uint64_t)>& visit) const;

        Executor& GetExecutor() noexcept { return *m_runner; }
        // Runs start functions on another executor (a runtime's one) from now on.
        void UseExecutor(Executor& executor) noexcept { m_runner = &executor; }
        // The exception that ended the last failed start function, taken once.
        ExceptionInstance* TakeStartException() noexcept
        {
            ExceptionInstance* exception = m_startException;
            m_startException = nullptr;
            return exception;
        }

    private:
        std::vector<std::unique_ptr<FunctionInstance>> m_functions;
        std::vector<std::unique_ptr<TableInstance>> m_tables;
        std::vector<std::unique_ptr<MemoryInstance>> m_memories;
        std::vector<std::unique_ptr<GlobalInstance>> m_globals;
        std::vector<std::unique_ptr<TagInstance>> m_tags;
        std::vector<std::unique_ptr<ExceptionInstance>> m_exceptions;
        std::vector<std::unique_ptr<Instance>> m_instances;
        std::unique_ptr<Executor> m_executor;
        Executor* m_runner = nullptr;
        ExceptionInstance* m_startException = nullptr;
    };

    // Evaluates a validated constant expression of the instance's module into
    // 16 raw bytes (a reference in raw[0]).
    void EvaluateConstExpr(Store& store, Instance& instance, const ConstExpr& expression, uint64_t raw[2]);

    // The value stack, frame records and interpreter of one agent.
    class Executor
    {
    public:
        static constexpr uint64_t StackSlots = 1048576;
        static constexpr uint32_t MaxFrames = 100000;
        static constexpr int32_t InterruptTicks = 1024;

        explicit Executor(Store& store) : m_store(store) {}
        ~Executor();
        Executor(const Executor&) = delete;
        Executor& operator=(const Executor&) = delete;

        // Calls a function with argument slots; results replace them (as many
        // slots as the type's results take). Returns a code (0, 1 to 16).
        int Invoke(FunctionInstance& function, core::Array<uint64_t>& slots);

        // The countdown shared with the host: every backward branch and every
        // call costs one tick; at zero the hook runs (it may throw to stop the
        // run) and the countdown starts again. Without a countdown of its own
        // the executor uses an internal one.
        void SetInterruptCountdown(int32_t* countdown) noexcept { m_countdown = countdown ? countdown : &m_ownCountdown; }
        void SetInterruptHook(std::function<void()> hook) { m_interruptHook = static_cast<std::function<void()>&&>(hook); }

        // memory.atomic.wait on a shared memory: blocks the agent until woken
        // (result 0), the element differs (1) or the time-out in nanoseconds
        // passes (2; negative: none); returns 0, or trap 15 when the agent
        // may not block. Without a hook nothing blocks: a wait answers
        // "not-equal" or "timed-out", and one without time-out traps 15.
        using WaitHook = std::function<int(MemoryInstance& memory, uint64_t address, uint32_t size, uint64_t expected,
                                           int64_t timeout, uint64_t& result)>;
        // memory.atomic.notify on a shared memory: the number woken.
        using NotifyHook = std::function<uint64_t(MemoryInstance& memory, uint64_t address, uint64_t count)>;
        void SetWaitHook(WaitHook hook) { m_waitHook = static_cast<WaitHook&&>(hook); }
        void SetNotifyHook(NotifyHook hook) { m_notifyHook = static_cast<NotifyHook&&>(hook); }

        // Whether a call is under way (frames of it may hold reference words).
        bool IsRunning() const noexcept { return m_stackTop != m_stackBegin; }

        // A host call that ends in an exception sets it and returns 16.
        void SetPendingException(ExceptionInstance* exception) noexcept { m_pendingException = exception; }

        // The exception behind code 16, taken once.
        ExceptionInstance* TakePendingException() noexcept
        {
            ExceptionInstance* exception = m_pendingException;
            m_pendingException = nullptr;
            return exception;
        }

    private:
        struct FrameRecord
        {
            const uint32_t* returnPc;
            uint64_t* frameBase;
            const FunctionCode* code;
            Instance* instance;
        };

        int Run(Instance* instance, const FunctionCode* code, uint64_t* frameBase);
        int CallHost(FunctionInstance& function, uint64_t* base);
        void Tick();

        Store& m_store;
        uint64_t* m_stackBegin = nullptr;
        uint64_t* m_stackEnd = nullptr;
        uint64_t* m_stackTop = nullptr;
        core::Array<FrameRecord> m_frames;
        uint32_t m_frameCount = 0;
        int32_t m_ownCountdown = InterruptTicks;
        int32_t* m_countdown = &m_ownCountdown;
        std::function<void()> m_interruptHook;
        WaitHook m_waitHook;
        NotifyHook m_notifyHook;
        ExceptionInstance* m_pendingException = nullptr;
    };
}
