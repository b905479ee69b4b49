#pragma once

// The WebAssembly namespace of a realm and the script objects behind it:
// module, instance, global, tag and exception objects and the function
// objects of WebAssembly functions, with the conversions of values between
// the two languages (ToJSValue, ToWebAssemblyValue) and the calls across.
//
// Ownership: every instantiation made from script gets a store of its own
// (ScriptStore) holding that instance's records; the script objects that
// expose a record (instance, exported function, global, tag, exception) hold
// the store counted, and a store holds the stores of what its instance
// imports or what was written into it from script. So an instance's records
// live exactly as long as script or another instance can reach them, and a
// runtime that instantiates many modules in turn frees each once unreached.
// The executor (one per runtime, Runtime::GetWasmExecutor) owns only the value
// stack and the table of external references handed to WebAssembly.
//
// Failures reach script as TypeError, RangeError, CompileError, LinkError
// and RuntimeError (javascript::ThrownValue); core::OutOfMemory passes.
// Everything runs on the runtime's thread.

#include "javascript/runtime/Value.h"
#include "javascript/wasm/Executor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace javascript
{
    class Runtime;
    class Object;
}

namespace javascript::wasm
{
    // The store of one instantiation (or of one object made from script).
    class WasmExecutor;
    class StoreAnchor;

    class ScriptStore final : public Store, public std::enable_shared_from_this<ScriptStore>
    {
    public:
        // A store of the runtime whose executor is owner (which lists it).
        explicit ScriptStore(WasmExecutor* owner) noexcept;
        ~ScriptStore() override;

        // The stores alive in the process (for tests of their release).
        static uint64_t LiveCount() noexcept;

        // Keeps another store alive as long as this one (once each).
        void Keep(const std::shared_ptr<ScriptStore>& other);

        static std::shared_ptr<ScriptStore> Of(Store* store)
        {
            return store != nullptr ? static_cast<ScriptStore*>(store)->shared_from_this() : nullptr;
        }

        // The script values the store's records use (host callables, the
        // realms they are called with) live in its anchor, an object that
        // every script object holding the store holds too, so that the cycle
        // collector sees them. Null once the anchor is gone.
        StoreAnchor* Anchor() const noexcept { return m_anchor; }
        void SetAnchor(StoreAnchor* anchor);
        // The store holds its anchor only until the first object takes it.
        void DropAnchorHold() noexcept;
        // Keeps a value (a cell) in the anchor: its index.
        uint32_t AddValue(const Value& value);
        // The value at the index; undefined once the anchor is gone.
        Value ValueAt(uint32_t index) const;

    private:
        friend class WasmExecutor;
        friend class StoreAnchor;

        StoreAnchor* m_anchor = nullptr;
        CellRef m_anchorHold;

        core::Array<std::shared_ptr<ScriptStore>> m_kept;
        // The owner's list of its stores (null once the owner is gone).
        WasmExecutor* m_owner;
        ScriptStore* m_previous = nullptr;
        ScriptStore* m_next = nullptr;
    };

    // The WebAssembly state of one runtime.
    class WasmExecutor
    {
    public:
        explicit WasmExecutor(Runtime* runtime);
        ~WasmExecutor();

        Executor& GetExecutor() noexcept { return m_stackStore.GetExecutor(); }
        // Lets go of the external references (before the runtime's heap goes).
        void ReleaseValues() noexcept;
        Runtime* GetRuntime() const noexcept { return m_runtime; }

        // The slot word of an external reference to a script value (null
        // gives 0), and back. Equal values share one entry.
        uint64_t ExternWord(const Value& value);
        Value ExternValue(uint64_t word) const;
        // Lets go of the external references that no store of this thread
        // holds any more, once their number has doubled since the last sweep.
        // Does nothing while a call runs or a guard is up (words may then be
        // on the value stack or in a caller's hands).
        void SweepExterns();
        // Holds sweeps off while words made by ExternWord are in the caller's hands.
        class SweepGuard
        {
        public:
            explicit SweepGuard(WasmExecutor& executor) noexcept : m_executor(executor) { ++executor.m_sweepBlocks; }
            ~SweepGuard() { --m_executor.m_sweepBlocks; }
            SweepGuard(const SweepGuard&) = delete;
            SweepGuard& operator=(const SweepGuard&) = delete;

        private:
            WasmExecutor& m_executor;
        };
        uint64_t LiveExterns() const noexcept { return m_liveExterns; }

        // The one function object of a function record (made on first use).
        Value FunctionObject(FunctionInstance* function);
        void ForgetFunction(FunctionInstance* function) noexcept { m_functionObjects.erase(function); }

        // The tags that stand for script exceptions (one per realm).
        bool IsJSTag(const TagInstance* tag) const noexcept { return m_jsTags.count(tag) != 0; }
        void AddJSTag(const TagInstance* tag) { m_jsTags.insert(tag); }

        // The one script object of a record, or null.
        Object* FindObject(const void* record) const noexcept;
        void RememberObject(const void* record, Object* object) { m_objects[record] = object; }
        void ForgetObject(const void* record) noexcept
        {
            m_objects.erase(record);
            m_jsTags.erase(static_cast<const TagInstance*>(record));
        }

    private:
        friend class ScriptStore;

        Runtime* m_runtime;
        ScriptStore* m_firstStore = nullptr;
        Store m_stackStore;
        core::Array<Value> m_externs;
        core::Array<uint8_t> m_externUsed;
        core::Array<uint64_t> m_freeExterns;
        uint64_t m_liveExterns = 0;
        uint64_t m_sweepAt = 1024;
        uint32_t m_sweepBlocks = 0;
        std::map<std::pair<uint8_t, uint64_t>, uint64_t> m_externIndex;
        std::unordered_map<FunctionInstance*, Object*> m_functionObjects;
        std::unordered_map<const void*, Object*> m_objects;
        std::unordered_set<const TagInstance*> m_jsTags;
    };

    // The conversions at the boundary. ToJSValue throws a TypeError for v128
    // and exception references; ToWebAssemblyValue a TypeError for a value of
    // the wrong kind, and whatever ToNumber and ToBigInt throw. word holds a
    // numeric value's bits or a reference's slot word; types are canonical.
    Value ToJSValue(Runtime* runtime, const ValueType& type, uint64_t word);
    uint64_t ToWebAssemblyValue(Runtime* runtime, const ValueType& type, const Value& value);

    // A shared memory as another agent receives it: its block and limits.
    struct SharedMemoryImage
    {
        SharedBlockRef block;
        uint64_t max = 0;
        uint8_t hasMax = 0;
        uint8_t is64 = 0;
    };
    // Whether the value is a shared WebAssembly.Memory; fills image.
    bool ReadSharedMemory(const Value& value, SharedMemoryImage& image);
    // A WebAssembly.Memory of the current realm over the image's block.
    Value MakeSharedMemory(Runtime* runtime, const SharedMemoryImage& image);

    // Builds the namespace in the runtime's current realm.
    void InstallWebAssembly(Runtime* runtime);

    // Compiles bytes into a promise that is settled before the call returns
    // (its reactions run later as microtasks).
    Value CompileToPromise(Runtime* runtime, const uint8_t* bytes, uint64_t length);
    // Compiles during the call, reads the imports in a first microtask and
    // instantiates in a second; the promise gets { module, instance }.
    Value InstantiateToPromise(Runtime* runtime, const uint8_t* bytes, uint64_t length, const Value& importObject);
}
