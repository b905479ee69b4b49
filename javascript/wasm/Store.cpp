// The store's records, constant expressions and instantiation.

#include "javascript/wasm/Executor.h"

#include "core/Exception.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/Heap.h"

#include <cstdlib>
#include <cstring>

namespace javascript::wasm
{
    namespace
    {
        // Links modules into instances and owns the records they consist of. Instantiate checks
        // the imports, then creates functions, globals, tables, memories and tags in an order that
        // lets constant expressions use what already exists, copies the active segments and runs
        // the start function. Records sit in the Store's lists at fixed addresses, so instances,
        // tables and globals refer to them by plain pointers or by words. A MemoryInstance has its
        // bytes in its own array, in the script buffer over it or in a shared block, and Grow
        // handles each case.
        constexpr uint64_t PageBytes = MemoryInstance::PageBytes;
        constexpr uint64_t MaxPages = MemoryInstance::MaxPages;
        // Bounds the initial length of a table, in elements, before storage for it is requested.
        constexpr uint64_t MaxTableLength = 10000000;

        // Adds a new record to a list and returns a plain pointer to it. The vector may move its
        // unique_ptrs when it grows, but the records stay where they are, so the pointer remains
        // good while the list holds the record.
        template <typename T>
        T* Keep(std::vector<std::unique_ptr<T>>& list)
        {
            list.push_back(std::make_unique<T>());
            return list.back().get();
        }

        core::String Text(const char* text) { return core::String(core::StringView(text)); }
    }

    MemoryInstance::~MemoryInstance()
    {
        // The buffer keeps the bytes as an ordinary (still undetachable) buffer.
        if (buffer != nullptr)
        {
            // The buffer can outlive this record, so its links back are cut here.
            buffer->wasmMemory = nullptr;
            buffer->releaseWasmMemory = nullptr;
        }
    }

    // Provides the first bytes of a new memory and returns false when they cannot be had. The
    // shared flag and the limits must be set before the call, since they choose the kind of
    // storage and its size.
    bool MemoryInstance::Allocate(uint64_t length)
    {
        if (shared)
        {
            // A shared block is created with its greatest size as well, because Grow later extends
            // the same block in place while other agents may be using it.
            block = SharedBlock::Create(length, PageLimit() * PageBytes);
            return static_cast<bool>(block);
        }
        try
        {
            Heap::GrowWithCollection([&] { own.Resize(length); });
        }
        catch (const core::OutOfMemory&)
        {
            return false;
        }
        return true;
    }

    // Takes the bytes back from the script buffer and leaves that buffer detached, with no bytes
    // of its own. The contents are moved, not copied, and without a buffer nothing happens.
    void MemoryInstance::DetachBuffer() noexcept
    {
        if (buffer == nullptr)
            return;
        own = static_cast<core::Array<uint8_t>&&>(buffer->bytes);
        buffer->bytes = core::Array<uint8_t>();
        // The recount comes after the array was emptied, so the buffer no longer accounts for
        // bytes that now belong to the memory.
        buffer->RecountBytes();
        buffer->detached = 1;
        buffer->wasmMemory = nullptr;
        buffer->releaseWasmMemory = nullptr;
        buffer = nullptr;
        // From here on the memory works on its own array again. References to the old array taken
        // before the call no longer lead to the bytes.
        bytes = &own;
    }

    // Adds delta pages and returns the size before in pages, or -1 with the memory unchanged if
    // the limit or the available storage does not allow it.
    int64_t MemoryInstance::Grow(uint64_t delta)
    {
        const uint64_t pages = Length() / PageBytes;
        const uint64_t limit = PageLimit();
        // Subtracting from the limit avoids the overflow that pages + delta could have. With a
        // limit of 10 and 8 pages, a delta of 3 leaves 7, less than 8, and fails; a delta of 2
        // leaves 8 and passes.
        if (delta > limit || limit - delta < pages)
            return -1;
        if (block)
        {
            // Other agents may grow the block at the same time.
            uint64_t length = 0;
            if (!block.Get()->GrowBy(delta * PageBytes, length))
                return -1;
            // The answer comes from the length that GrowBy reports, as the page count read above
            // may be out of date by now.
            return static_cast<int64_t>(length / PageBytes);
        }
        // Growing by nothing returns early, so the current buffer stays attached on this path.
        if (delta == 0)
            return static_cast<int64_t>(pages);
        const uint64_t newBytes = (pages + delta) * PageBytes;
        core::Array<uint8_t>& array = *bytes;
        try
        {
            // A fixed-length buffer cannot follow the new size, so it has to be detached. A
            // resizable one keeps the bytes and grows in place.
            if (buffer == nullptr || !buffer->resizable)
            {
                // Capacity at least doubles (up to the limit), so the next
                // growths move the bytes without copying them.
                if (array.Capacity() < newBytes)
                {
                    // For 3 pages growing by 1, room for 6 is reserved instead of 4. Growing by 5
                    // needs 8, which is more than double and is taken as it is.
                    uint64_t capacity = newBytes > 2 * array.Count() ? newBytes : 2 * array.Count();
                    if (capacity > limit * PageBytes)
                        capacity = limit * PageBytes;
                    try
                    {
                        array.Reserve(capacity);
                    }
                    catch (const core::OutOfMemory&)
                    {
                        // The generous reservation is only a wish. When it fails, just the bytes
                        // needed are requested, and only the failure of that request makes Grow
                        // return -1.
                        Heap::GrowWithCollection([&] { array.Reserve(newBytes); });
                    }
                }
                // Detaching waits until the reservation has succeeded, so running out of memory
                // there leaves script's buffer attached and usable.
                DetachBuffer();
            }
            // This goes through bytes and not through array, because DetachBuffer may have moved
            // the contents into own and left array referring to the emptied one.
            Heap::GrowWithCollection([&] { bytes->Resize(newBytes); });
            // A resizable buffer still holding the bytes grew with them.
            if (buffer != nullptr)
                buffer->RecountBytes();
        }
        catch (const core::OutOfMemory&)
        {
            return -1;
        }
        return static_cast<int64_t>(pages);
    }

    // Looks through the module's exports for one with both the name and the kind, and returns the
    // instance's record for it, or null. The caller must cast the result to the record type that
    // belongs to the kind.
    void* Instance::FindExport(const char* name, uint64_t length, uint8_t kind) const noexcept
    {
        for (const Export& item : module->exports)
        {
            // Lengths are compared first, so memcmp never reads past the shorter name. Names may
            // contain zero bytes, which is why the length is passed along.
            if (item.kind != kind || item.name.Length() != length || std::memcmp(item.name.Data(), name, length) != 0)
                continue;
            switch (kind)
            {
            case ExternalFunction: return functions[item.index];
            case ExternalTable: return tables[item.index];
            case ExternalMemory: return memories[item.index];
            case ExternalGlobal: return globals[item.index];
            default: return tags[item.index];
            }
        }
        return nullptr;
    }

    // The store starts with its own executor as the runner, and Instantiate runs start functions
    // through m_runner.
    Store::Store() : m_executor(std::make_unique<Executor>(*this)), m_runner(m_executor.get()) {}
    Store::~Store() = default;

    // The back pointer to the store lets code that has only the function record find the store
    // that owns it.
    FunctionInstance* Store::NewFunction()
    {
        FunctionInstance* function = Keep(m_functions);
        function->store = this;
        return function;
    }
    TableInstance* Store::NewTable() { return Keep(m_tables); }
    MemoryInstance* Store::NewMemory() { return Keep(m_memories); }
    GlobalInstance* Store::NewGlobal() { return Keep(m_globals); }
    TagInstance* Store::NewTag()
    {
        TagInstance* tag = Keep(m_tags);
        tag->store = this;
        return tag;
    }

    ExceptionInstance* Store::NewException()
    {
        ExceptionInstance* exception = Keep(m_exceptions);
        exception->store = this;
        return exception;
    }

    Instance* Store::NewInstance()
    {
        Instance* instance = Keep(m_instances);
        instance->store = this;
        return instance;
    }

    // Makes a function whose body is a host callable. It has no instance and no code, but holds
    // the module, because its signature is looked up there by typeIndex. The canonical type is
    // what link checks compare, so the function can be imported like any other.
    FunctionInstance* Store::NewHostFunction(const ModuleRef& module, uint32_t typeIndex, HostCallable callable)
    {
        FunctionInstance* function = NewFunction();
        function->module = module;
        function->typeIndex = typeIndex;
        function->canonical = module->types[typeIndex].canonical;
        function->host = static_cast<HostCallable&&>(callable);
        return function;
    }

    // Visits the words in tables, globals, element segments and exception payloads that may be
    // references. The sweep of external references frees whatever is not reported here, so a new
    // place that stores references must be added to this walk.
    void Store::ForEachReferenceWord(const std::function<void(uint64_t)>& visit) const
    {
        for (const std::unique_ptr<TableInstance>& table : m_tables)
            for (uint64_t word : table->elements)
                visit(word);
        // Numeric globals and payloads are visited too: a number that looks
        // like a reference only keeps an entry longer.
        for (const std::unique_ptr<GlobalInstance>& global : m_globals)
            visit(global->raw[0]);
        for (const std::unique_ptr<Instance>& instance : m_instances)
            for (const core::Array<uint64_t>& segment : instance->elements)
                for (uint64_t word : segment)
                    visit(word);
        for (const std::unique_ptr<ExceptionInstance>& exception : m_exceptions)
            for (uint64_t word : exception->values)
                visit(word);
    }

    // Runs a constant expression on a small stack and writes the result to raw, low word first.
    // The expression must be valid: operands are taken without checking the stack's depth, and
    // indexes are used as they are. Globals and functions named in it must already be in the
    // instance.
    void EvaluateConstExpr(Store& store, Instance& instance, const ConstExpr& expression, uint64_t raw[2])
    {
        const Module& module = *instance.module;
        // The reader works on the module's own bytes and is also given the offset of the
        // expression within the module.
        BinaryReader reader(module.bytes.Data() + expression.offset, expression.length, expression.offset);
        core::Array<uint64_t> stack; // two words per entry
        auto push = [&stack](uint64_t low, uint64_t high) {
            stack.PushBack(low);
            stack.PushBack(high);
        };
        for (;;)
        {
            const uint8_t opcode = reader.ReadByte();
            switch (opcode)
            {
            // The cast to uint32_t clears the upper half, so -1 is stored as 0x00000000FFFFFFFF
            // and not sign-extended to 64 bits.
            case 0x41: push(static_cast<uint32_t>(reader.ReadS32()), 0); break;
            case 0x42: push(static_cast<uint64_t>(reader.ReadS64()), 0); break;
            case 0x43: push(reader.ReadRaw32(), 0); break;
            case 0x44: push(reader.ReadRaw64(), 0); break;
            case 0xFD:
            {
                reader.ReadU32();
                // The low half is read in a statement of its own, because C++ does not fix the
                // order in which two reads within one argument list would happen.
                const uint64_t low = reader.ReadRaw64();
                push(low, reader.ReadRaw64());
                break;
            }
            case 0x23:
            {
                const GlobalInstance* global = instance.globals[reader.ReadU32()];
                // Both words are copied, so the result is the global's value at this moment and
                // does not follow later changes.
                push(global->raw[0], global->raw[1]);
                break;
            }
            case 0xD0:
            {
                // The heap type after ref.null is either a one-byte abstract type or a type index
                // in signed LEB128. It is only skipped, since null is the word 0 whatever its
                // type.
                const uint8_t next = reader.cursor < reader.end ? *reader.cursor : 0;
                if (next >= 0x69 && next <= 0x74)
                    reader.ReadByte();
                else
                    reader.ReadS33();
                push(0, 0);
                break;
            }
            // The address of the record serves as the reference. It stays valid because records do
            // not move within their store.
            case 0xD2: push(reinterpret_cast<uint64_t>(instance.functions[reader.ReadU32()]), 0); break;
            case 0x6A: case 0x6B: case 0x6C: case 0x7C: case 0x7D: case 0x7E:
            {
                // The right operand is copied before the stack shrinks, and the result then
                // overwrites the left one. For 5 - 3, b is 3 and a goes from 5 to 2.
                const uint64_t b = stack[stack.Count() - 2];
                stack.Resize(stack.Count() - 2);
                uint64_t& a = stack[stack.Count() - 2];
                // Both groups of opcodes run in the order add, subtract, multiply, so one index
                // serves for 32 and 64 bits: 0x6B and 0x7D both give 1.
                const int which = opcode >= 0x7C ? opcode - 0x7C : opcode - 0x6A;
                a = which == 0 ? a + b : which == 1 ? a - b : a * b;
                // The arithmetic is done in 64 bits, so 32-bit results must be cut back.
                // 0xFFFFFFFF + 1 becomes 0 and 0 - 1 becomes 0xFFFFFFFF.
                if (opcode < 0x7C)
                    a &= 0xFFFFFFFFu;
                break;
            }
            // The end opcode finishes the expression, and the topmost entry is its value.
            case 0x0B:
                raw[0] = stack[stack.Count() - 2];
                raw[1] = stack[stack.Count() - 1];
                return;
            default: reader.Fail("constant expression required");
            }
        }
        (void)store;
    }

    // Creates an instance from a module and its import values, given in the module's order. On
    // failure it returns null and sets kind and error. Nothing is rolled back then: records made
    // so far stay in the store, and segments already written to imported tables or memories remain
    // written.
    Instance* Store::Instantiate(const ModuleRef& moduleRef, const core::Array<ExternalValue>& imports,
                                 core::String& error, ErrorKind& kind, uint64_t* failedImport)
    {
        const Module& module = *moduleRef;
        // While the imports are checked this names the one in question, and otherwise it is
        // NoImport. A caller can thus tell a bad import from a wrong count or a later failure.
        if (failedImport != nullptr)
            *failedImport = NoImport;
        auto fail = [&error, &kind](ErrorKind what, const char* text) -> Instance* {
            kind = what;
            error = Text(text);
            return nullptr;
        };
        TypeRegistry& registry = TypeRegistry::Get();
        if (imports.Count() != module.imports.Count())
            return fail(ErrorKind::LinkError, "the number of imports does not match");
        // Link checks, every import against its value.
        for (uint64_t i = 0; i < module.imports.Count(); ++i)
        {
            const Import& import = module.imports[i];
            const ExternalValue& value = imports[i];
            if (failedImport != nullptr)
                *failedImport = i;
            // The kind must match before the item is cast below, as the pointer itself carries no
            // type.
            if (value.kind != import.kind || value.item == nullptr)
                return fail(ErrorKind::LinkError, "incompatible import type");
            switch (import.kind)
            {
            case ExternalFunction:
            {
                const FunctionInstance* function = static_cast<const FunctionInstance*>(value.item);
                const uint32_t expected = module.types[import.index].canonical;
                // Equal canonical indexes mean the same type even across modules, which settles
                // the common case without asking the registry. A subtype of the expected type will
                // do as well.
                if (function->canonical != expected && !registry.IsCanonicalSubtype(function->canonical, expected))
                    return fail(ErrorKind::LinkError, "imported function does not match the expected type");
                break;
            }
            case ExternalTable:
            {
                const TableInstance* table = static_cast<const TableInstance*>(value.item);
                const ValueType expected = CanonicalValueType(import.table.element, module.types);
                // Element types must be equal, not just compatible, because both sides can read
                // and write the table.
                if (!(table->element == expected) || table->is64 != import.table.is64)
                    return fail(ErrorKind::LinkError, "imported table does not match the expected type");
                // The present length counts, not the declared minimum, so a table grown from 1 to
                // 10 satisfies an import that asks for 10. If the import sets a maximum of 20, a
                // table without one or with 30 is refused, while 15 is accepted.
                if (table->elements.Count() < import.table.min ||
                    (import.table.hasMax && (!table->hasMax || table->max > import.table.max)))
                    return fail(ErrorKind::LinkError, "imported table does not match the expected size");
                break;
            }
            case ExternalMemory:
            {
                const MemoryInstance* memory = static_cast<const MemoryInstance*>(value.item);
                if (memory->is64 != import.memory.is64 || memory->shared != import.memory.shared)
                    return fail(ErrorKind::LinkError, "imported memory does not match the expected type");
                // As for tables, the current size in pages is compared, and the memory's maximum
                // may not exceed the one the import declares.
                if (memory->Length() / PageBytes < import.memory.min ||
                    (import.memory.hasMax && (!memory->hasMax || memory->max > import.memory.max)))
                    return fail(ErrorKind::LinkError, "imported memory does not match the expected size");
                break;
            }
            case ExternalGlobal:
            {
                const GlobalInstance* global = static_cast<const GlobalInstance*>(value.item);
                if (global->isMutable != import.global.isMutable)
                    return fail(ErrorKind::LinkError, "imported global does not match the expected mutability");
                const ValueType expected = CanonicalValueType(import.global.type, module.types);
                // An immutable global is only read, so a subtype is enough. A mutable one can be
                // written from either side and needs exactly the same type.
                const bool fits = global->isMutable ? global->type == expected
                                                    : IsValueSubtype(global->type, nullptr, expected, nullptr);
                if (!fits)
                    return fail(ErrorKind::LinkError, "imported global does not match the expected type");
                break;
            }
            default:
            {
                const TagInstance* tag = static_cast<const TagInstance*>(value.item);
                if (tag->canonical != module.types[import.index].canonical)
                    return fail(ErrorKind::LinkError, "imported tag does not match the expected type");
                break;
            }
            }
        }
        if (failedImport != nullptr)
            *failedImport = NoImport;

        Instance* instance = NewInstance();
        instance->module = moduleRef;
        // Imports go in first, since each index space begins with them and the module's own
        // definitions follow.
        for (uint64_t i = 0; i < module.imports.Count(); ++i)
        {
            void* item = imports[i].item;
            switch (module.imports[i].kind)
            {
            case ExternalFunction: instance->functions.PushBack(static_cast<FunctionInstance*>(item)); break;
            case ExternalTable: instance->tables.PushBack(static_cast<TableInstance*>(item)); break;
            case ExternalMemory: instance->memories.PushBack(static_cast<MemoryInstance*>(item)); break;
            case ExternalGlobal: instance->globals.PushBack(static_cast<GlobalInstance*>(item)); break;
            default: instance->tags.PushBack(static_cast<TagInstance*>(item)); break;
            }
        }
        // Functions come before everything that can be initialized with a reference to one, as the
        // initializers below look them up in the instance.
        for (uint64_t index = module.importedFunctionCount; index < module.functions.Count(); ++index)
        {
            FunctionInstance* function = NewFunction();
            function->instance = instance;
            function->module = moduleRef;
            function->typeIndex = module.functions[index];
            function->canonical = module.types[function->typeIndex].canonical;
            // Code bodies exist only for the module's own functions, so the number of imports is
            // subtracted: with 3 imports, function 5 uses body 2.
            function->code = &module.code[index - module.importedFunctionCount];
            instance->functions.PushBack(function);
        }
        for (uint64_t index = module.importedGlobalCount; index < module.globals.Count(); ++index)
        {
            const Global& defined = module.globals[index];
            GlobalInstance* global = NewGlobal();
            global->type = CanonicalValueType(defined.type, module.types);
            global->isMutable = defined.isMutable;
            // The global is added after its initializer has run, so the expression can refer to
            // imported globals and those defined earlier.
            EvaluateConstExpr(*this, *instance, defined.init, global->raw);
            instance->globals.PushBack(global);
        }
        for (uint64_t index = module.importedTableCount; index < module.tables.Count(); ++index)
        {
            const Table& defined = module.tables[index];
            if (defined.min > MaxTableLength)
                return fail(ErrorKind::RangeError, "WebAssembly.Instance(): the table is too large");
            // Without an initializer the elements start as 0, the null reference.
            uint64_t initial[2] = {0, 0};
            if (defined.hasInit)
                EvaluateConstExpr(*this, *instance, defined.init, initial);
            TableInstance* table = NewTable();
            table->element = CanonicalValueType(defined.element, module.types);
            table->max = defined.max;
            table->hasMax = defined.hasMax;
            table->is64 = defined.is64;
            table->elements.Resize(defined.min);
            for (uint64_t& element : table->elements)
                element = initial[0];
            instance->tables.PushBack(table);
        }
        for (uint64_t index = module.importedMemoryCount; index < module.memories.Count(); ++index)
        {
            const MemoryType& defined = module.memories[index];
            if (defined.min > MaxPages)
                return fail(ErrorKind::RangeError, "WebAssembly.Instance(): Out of memory: the memory is too large");
            MemoryInstance* memory = NewMemory();
            memory->max = defined.max;
            memory->hasMax = defined.hasMax;
            memory->is64 = defined.is64;
            memory->shared = defined.shared;
            // The page count was checked against MaxPages above, before it is multiplied into
            // bytes here. Allocate also reads the fields just set.
            if (!memory->Allocate(defined.min * PageBytes))
                return fail(ErrorKind::RangeError, "WebAssembly.Instance(): Out of memory: Cannot allocate the memory");
            instance->memories.PushBack(memory);
        }
        for (uint64_t index = module.importedTagCount; index < module.tags.Count(); ++index)
        {
            const uint32_t typeIndex = module.tags[index];
            TagInstance* tag = NewTag();
            tag->module = moduleRef;
            tag->typeIndex = typeIndex;
            tag->canonical = module.types[typeIndex].canonical;
            instance->tags.PushBack(tag);
        }
        // All element segments are evaluated before any is copied into a table, so each has its
        // list of references at the same index as in the module.
        for (const ElementSegment& segment : module.elements)
        {
            core::Array<uint64_t>& items = instance->elements.PushBack(core::Array<uint64_t>());
            // A segment lists its items either as function indexes or as expressions. Both end up
            // as the same kind of words.
            for (uint32_t function : segment.functionIndices)
                items.PushBack(reinterpret_cast<uint64_t>(instance->functions[function]));
            for (const ConstExpr& expression : segment.expressions)
            {
                uint64_t raw[2];
                EvaluateConstExpr(*this, *instance, expression, raw);
                items.PushBack(raw[0]);
            }
        }
        for (uint64_t i = 0; i < module.elements.Count(); ++i)
        {
            const ElementSegment& segment = module.elements[i];
            core::Array<uint64_t>& items = instance->elements[i];
            if (segment.mode == 0)
            {
                TableInstance& table = *instance->tables[segment.table];
                uint64_t raw[2];
                EvaluateConstExpr(*this, *instance, segment.offset, raw);
                // For a table with 32-bit indexes only the low half is the offset, read as
                // unsigned: -1 means 4294967295 and fails the bounds check.
                const uint64_t offset = table.is64 ? raw[0] : (raw[0] & 0xFFFFFFFFu);
                const uint64_t length = table.elements.Count();
                // Written without offset + count, which could overflow. With length 10 and offset
                // 8, three items do not fit into the remaining 2. An empty segment at offset 10
                // still passes, one at 11 does not.
                if (offset > length || length - offset < items.Count())
                    return fail(ErrorKind::RuntimeError, "table index is out of bounds");
                for (uint64_t k = 0; k < items.Count(); ++k)
                    table.elements[offset + k] = items[k];
            }
            // Only passive segments (mode 1) keep their items for later use by table.init. The
            // others are emptied, but their entries stay so that the indexes do not shift.
            if (segment.mode != 1)
                items = core::Array<uint64_t>();
        }
        instance->droppedData.Resize(module.data.Count());
        for (uint8_t& flag : instance->droppedData)
            flag = 0;
        for (uint64_t i = 0; i < module.data.Count(); ++i)
        {
            const DataSegment& segment = module.data[i];
            if (segment.mode != 0)
                continue;
            MemoryInstance& memory = *instance->memories[segment.memory];
            uint64_t raw[2];
            EvaluateConstExpr(*this, *instance, segment.offset, raw);
            const uint64_t offset = memory.is64 ? raw[0] : (raw[0] & 0xFFFFFFFFu);
            const uint64_t length = memory.Length();
            // The bounds are checked for an empty segment too, so one that starts beyond the end
            // of the memory still fails.
            if (offset > length || length - offset < segment.length)
                return fail(ErrorKind::RuntimeError, "memory access out of bounds");
            // An empty memory may have no storage, and memcpy must not be given a null pointer
            // even for 0 bytes.
            if (segment.length > 0)
                std::memcpy(memory.Data() + offset, module.bytes.Data() + segment.bytesOffset, segment.length);
            // An active segment counts as dropped once it is copied, while passive ones keep the
            // flag 0.
            instance->droppedData[i] = 1;
        }
        if (module.hasStart)
        {
            core::Array<uint64_t> slots;
            // The start function takes no parameters and returns nothing, so the slots stay empty.
            // It runs last, when the tables and memories have their contents.
            const int code = m_runner->Invoke(*instance->functions[module.start], slots);
            if (code != TrapNone)
            {
                // The exception is taken from the runner and kept in the store, as the error text
                // and kind alone could not tell the caller which one was thrown.
                if (code == TrapException)
                    m_startException = m_runner->TakePendingException();
                return fail(code == TrapCallStackExhausted ? ErrorKind::RangeError : ErrorKind::RuntimeError,
                            code == TrapException ? "exception" : TrapMessage(code));
            }
        }
        return instance;
    }
}
