#pragma once

// The script objects of the WebAssembly namespace (object kinds 36 to 42)
// and the function objects of WebAssembly functions. Each holds the store of
// the records it exposes counted (see ScriptInterface.h); the executor's maps
// from records to objects are weak and forgotten when an object dies.

#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/wasm/ScriptInterface.h"

namespace javascript::wasm
{
    // Realm intrinsic slots of the namespace, after every other family's (92 to 102 are the
    // RegExp records').
    enum IntrinsicSlot : uint32_t
    {
        ModulePrototypeSlot = 103,
        InstancePrototypeSlot = 104,
        MemoryPrototypeSlot = 105,
        TablePrototypeSlot = 106,
        GlobalPrototypeSlot = 107,
        TagPrototypeSlot = 108,
        ExceptionPrototypeSlot = 109,
        CompileErrorPrototypeSlot = 110,
        LinkErrorPrototypeSlot = 111,
        RuntimeErrorPrototypeSlot = 112,
        JSTagSlot = 113,
    };

    // See ScriptStore::Anchor: the script values of one store and the anchors
    // of the stores it keeps.
    class StoreAnchor final : public Object
    {
    public:
        StoreAnchor(Runtime* runtime, ScriptStore* store);
        ~StoreAnchor() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        ScriptStore* store;
        ValueArray values;
        core::Array<CellRef> cells;
    };

    // A new store of the runtime with its anchor.
    std::shared_ptr<ScriptStore> NewScriptStore(Runtime* runtime);

    class ModuleObject final : public Object
    {
    public:
        ModuleObject(Runtime* runtime, Object* prototype, ModuleRef module);
        const ModuleRef& GetModule() const noexcept { return m_module; }

    private:
        ModuleRef m_module;
    };

    // A script object over one record of a store (instance, memory, table,
    // global, tag or exception); the record's kind is the object kind.
    class RecordObject final : public Object
    {
    public:
        RecordObject(Runtime* runtime, Object* prototype, ObjectKind kind, std::shared_ptr<ScriptStore> store,
                     void* record, WasmExecutor* executor);
        ~RecordObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        template <typename T>
        T* Record() const noexcept { return static_cast<T*>(m_record); }
        const std::shared_ptr<ScriptStore>& GetStore() const noexcept { return m_store; }

        // An instance's exports object; an exception's stack value.
        Value& Extra() noexcept { return m_extra; }
        // The objects an instance was given for its imports.
        ValueArray& Held() noexcept { return m_held; }

    private:
        std::shared_ptr<ScriptStore> m_store;
        CellRef m_anchor;
        void* m_record;
        WasmExecutor* m_executor;
        Value m_extra;
        ValueArray m_held;
    };

    // The function object of a WebAssembly function or of a host wrapper.
    class WasmFunction final : public NativeFunction
    {
    public:
        WasmFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, uint32_t length,
                     FunctionInstance* function, WasmExecutor* executor);
        ~WasmFunction() override;

        FunctionInstance* Function() const noexcept { return m_function; }

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

    private:
        std::shared_ptr<ScriptStore> m_store;
        CellRef m_anchor;
        FunctionInstance* m_function;
        WasmExecutor* m_executor;
    };

    // The buffers of memory objects (records of kind WasmMemory, whose Extra
    // is the current buffer and whose Held()[0] the prototype of its buffers,
    // taken when the object was made). An unshared memory's bytes belong to
    // its current buffer; a shared memory's buffers are SharedArrayBuffers
    // over its block, made anew when the memory has grown since.
    class MemoryObject
    {
    public:
        // The current buffer, refreshed (made when there is none yet).
        static Value Buffer(Runtime* runtime, RecordObject* memory);
        // A new buffer over the memory's bytes replaces the current one,
        // which is left detached (its bytes move over).
        static void AttachBuffer(Runtime* runtime, RecordObject* memory, bool resizable);
        // A new SharedArrayBuffer over the block, frozen, replaces the current one.
        static void AttachSharedBuffer(Runtime* runtime, RecordObject* memory, bool growable);
        // Grows by delta pages: the old size in pages, or -1. With refresh (a
        // script's grow) a fixed-length buffer is replaced even by 0 pages.
        static int64_t Grow(Runtime* runtime, RecordObject* memory, uint64_t delta, bool refresh);
    };

    // The native callback of every WebAssembly function object.
    void CallWasmFunction(Value* out, CallContext* context);
    // Throws an error of the namespace's classes (prototype slots CompileErrorPrototypeSlot to RuntimeErrorPrototypeSlot).
    [[noreturn]] void ThrowWasmError(Runtime* runtime, uint32_t slot, core::StringView message);
    // A run's failure as script sees it: RuntimeError, the stack RangeError,
    // or the exception (a script value thrown under the JavaScript tag
    // comes back as itself).
    [[noreturn]] void ThrowTrap(Runtime* runtime, int code, ExceptionInstance* exception);
    Value ExceptionValue(Runtime* runtime, ExceptionInstance* exception);
    // The current realm's JSTag object.
    RecordObject* JSTagOf(Runtime* runtime);
    // A function record of the module's type that calls a script callable in
    // its own realm, with incumbent as the incumbent realm.
    FunctionInstance* MakeHostWrapper(Runtime* runtime, ScriptStore& store, const ModuleRef& module, uint32_t typeIndex,
                                      const Value& callable, Realm* incumbent);

    // The object of the kind, else null.
    RecordObject* AsRecordObject(const Value& value, ObjectKind kind) noexcept;
    WasmFunction* AsWasmFunction(const Value& value) noexcept;
}
