/*
 * Sets up and tears down a runtime and provides the services its other code shares: cached strings
 * and symbols, the join stack, stack limits, interrupt checks and the default memory limit. The
 * constructor makes the root shapes and well-known names before the interpreter and the first
 * realm; the destructor lets go of what refers to cells before the heap destroys them. Running
 * code enters through EntryScope, whose outermost instance sets the stack limit and the first
 * interrupt budget. CheckInterrupt then renews that budget, fitting it to the time measured since
 * the previous check while a deadline is set.
 */
#include "javascript/runtime/Runtime.h"

#include "core/Allocator.h"
#include "core/Platform.h"
#include "core/Windows.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/binary/SharedBlock.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"

#include <atomic>
#include <new>

namespace javascript
{
    // Position is meaning here: a text's index is its entry in m_wellKnown, and MakeWellKnownNames
    // turns those before FirstSymbol into atoms and the rest into symbols. An insertion or a swap
    // must be matched in the indices of WellKnownNames.
    const char* const WellKnownNames::Texts[WellKnownNames::Count] = {
        "",
        "length", "prototype", "constructor", "name", "message", "stack", "toString", "valueOf", "toJSON", "value",
        "writable", "enumerable", "configurable", "get", "set", "arguments", "callee", "index", "join", "undefined",
        "null", "true", "false", "object", "function", "boolean", "number", "string", "NaN", "Infinity",
        "anonymous", "__proto__", "lastIndex", "input", "groups", "exec", "source", "flags", "hasIndices", "global",
        "ignoreCase", "multiline", "dotAll", "unicode", "unicodeSets", "sticky", "symbol", "bigint", "default", "next",
        "done", "return", "throw", "then", "resolve", "getPrototypeOf", "setPrototypeOf", "isExtensible",
        "preventExtensions", "getOwnPropertyDescriptor", "defineProperty", "has", "deleteProperty", "ownKeys", "apply",
        "construct", "add",
        "Symbol.asyncIterator", "Symbol.hasInstance", "Symbol.isConcatSpreadable", "Symbol.iterator", "Symbol.match",
        "Symbol.matchAll", "Symbol.replace", "Symbol.search", "Symbol.species", "Symbol.split", "Symbol.toPrimitive",
        "Symbol.toStringTag", "Symbol.unscopables",
    };

    namespace
    {
        // Above the floor of a thread stack, and the least kept for the
        // native frames of a failing check on a short stack.
        constexpr uint64_t RuntimeStackFloorMargin = 0x20000;
        constexpr uint64_t RuntimeStackMinimumDepth = 0x40000;
        constexpr uint64_t RuntimeDefaultStackSize = 0x80000;

        // Only uniqueness matters, so the constructor's relaxed increment is enough even when
        // threads create runtimes at once.
        std::atomic<uint64_t> NextRuntimeSerial{1};
    }

    // A null account is replaced by a new one with the default limit. m_memoryHeld keeps the
    // account alive and m_memory refers into it, so the holder has to be initialized first.
    Runtime::Runtime(core::RCPtr<core::MemoryAccount> memory)
        : m_memoryHeld(memory ? static_cast<core::RCPtr<core::MemoryAccount>&&>(memory)
                              : core::RCPtr<core::MemoryAccount>(new core::MemoryAccount(DefaultMemoryLimit()))),
          m_memory(*m_memoryHeld), m_heap(this), m_serial(NextRuntimeSerial.fetch_add(1, std::memory_order_relaxed))
    {
        m_heap.SetMemoryAccount(&m_memory);
        for (ShapeRef& root : m_rootShapes)
            root = Shape::MakeRoot();
        MakeWellKnownNames();
        m_interpreter.Reset(new Interpreter(this));
        m_firstRealm = NewRealm(nullptr, nullptr);
        m_currentRealm = m_firstRealm.As<Realm>();
    }

    // Types are matched by the address of their type record. Once ExoticRootLimit types are known,
    // a further type gets null, which the caller must handle; types already listed still get their
    // root, because the scan comes first.
    Shape* Runtime::ExoticRootShape(const std::type_info& type)
    {
        // Few classes are exotic: a scan of their identities is shorter than a hash. Two records
        // of one class (a copy of its type record) would only give it two roots.
        for (uint32_t i = 0; i < m_exoticRootCount; ++i)
            if (m_exoticRoots[i].type == &type)
                return m_exoticRoots[i].shape.Get();
        if (m_exoticRootCount == ExoticRootLimit)
            return nullptr;
        ExoticRoot& added = m_exoticRoots[m_exoticRootCount];
        added.shape = Shape::MakeRoot();
        added.type = &type;
        // Counted last: if MakeRoot throws, the half-filled entry stays outside the scanned range.
        ++m_exoticRootCount;
        return added.shape.Get();
    }

    Runtime::~Runtime()
    {
        // Set before anything is released, so code reached during the teardown can tell that the
        // runtime is going away.
        m_shuttingDown = true;
        // Before the heap goes: the waiters hold their promises.
        DropAsynchronousWaiters(this);
        m_keptAlive.Clear();
        // ---- WebAssembly: external references go while every cell still lives.
        DestroyWasmExecutor(true);
        // ---- end of WebAssembly block
        // Queued jobs are destroyed without running.
        m_jobs.Clear();
        m_pendingCleanups.Clear();
        m_builtinsScript.Reset();
        m_interpreter.Reset();
        delete m_regExpCache;
        m_regExpCache = nullptr;
        m_currentRealm = nullptr;
        m_firstRealm.Reset();
        m_entryRealm = nullptr;
        m_heap.DestroyAll();
        // Deleted only after DestroyAll, so the table is still there while the cells are being
        // destroyed.
        delete m_onDemandFunctions;
        m_onDemandFunctions = nullptr;
        // ---- WebAssembly
        DestroyWasmExecutor(false);
        // ---- end of WebAssembly block
        // The members go in reverse order of declaration: the join stack, the
        // index and character strings, the registered symbols, the well-known
        // table (last entry first), the heap, the shapes and last the atom
        // table, which leaves surviving atoms without owner.
    }

    Realm* Runtime::FirstRealm() const noexcept { return m_firstRealm.As<Realm>(); }
    RegExpCache& Runtime::GetRegExpCache()
    {
        if (m_regExpCache == nullptr)
        {
            // The nothrow form turns a failed allocation into the engine's own out-of-memory
            // error. The pointer then stays null, so a later call tries again.
            m_regExpCache = new (std::nothrow) RegExpCache();
            if (m_regExpCache == nullptr)
                core::detail::ThrowOutOfMemory();
        }
        return *m_regExpCache;
    }

    void Runtime::MakeWellKnownNames()
    {
        for (uint32_t i = 0; i < WellKnownNames::FirstSymbol; ++i)
            m_wellKnown.entries[i] = m_atoms.Intern(core::StringView(WellKnownNames::Texts[i]));
        for (uint32_t i = WellKnownNames::FirstSymbol; i < WellKnownNames::Count; ++i)
        {
            const core::WideString description = core::Utf8ToUtf16(core::StringView(WellKnownNames::Texts[i]));
            // Symbols bypass the atom table, since each one is an identity of its own and not
            // equal by text. The last argument marks the description as present.
            m_wellKnown.entries[i] = PrimitiveString::NewSymbol(reinterpret_cast<const char16_t*>(description.Data()),
                                                                description.Length(), true);
        }
    }

    StringRef Runtime::StringFromUtf8(core::StringView utf8)
    {
        if (utf8.Length() == 0)
            return StringRef(m_wellKnown[WellKnown::Empty]);
        return NewStringFromUtf8(utf8);
    }

    // Units below CharacterCacheSize share one interned string, made on first use. Others get a
    // new string that is not interned, so callers cannot rely on pointer equality for them.
    StringRef Runtime::CharacterString(char16_t unit)
    {
        if (unit < CharacterCacheSize)
        {
            StringRef& cached = m_characterStrings[unit];
            if (!cached)
                cached = m_atoms.Intern(&unit, 1);
            return cached;
        }
        return PrimitiveString::New(&unit, 1);
    }

    StringRef Runtime::InternIndex(uint32_t index)
    {
        if (index < IndexCacheSize && m_indexStrings[index])
            return m_indexStrings[index];
        // Ten digits fit the largest index, 4294967295. They are written from the end: 407 stores
        // 7, 0 and 4 at positions 9, 8 and 7, leaving start at 7 and a length of 3. The do loop
        // runs once even for 0, giving "0".
        char16_t digits[10];
        int start = 10;
        uint32_t rest = index;
        do
        {
            digits[--start] = static_cast<char16_t>(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        StringRef atom = m_atoms.Intern(digits + start, static_cast<uint64_t>(10 - start));
        if (index < IndexCacheSize)
            m_indexStrings[index] = atom;
        return atom;
    }

    // Returns the same symbol for equal descriptions by scanning those registered so far. A null
    // description is a key of its own: it matches only a symbol without a description, not one
    // whose description is empty.
    StringRef Runtime::SymbolFor(PrimitiveString* description)
    {
        for (const StringRef& symbol : m_registeredSymbols)
        {
            if (description == nullptr ? !symbol->HasDescription()
                                       : symbol->HasDescription() && symbol->Compare(*description) == 0)
                return symbol;
        }
        StringRef symbol = description != nullptr
                               ? PrimitiveString::NewSymbol(description->Data(), description->Length(), true)
                               : PrimitiveString::NewSymbol(nullptr, 0, false);
        m_registeredSymbols.PushBack(symbol);
        return symbol;
    }

    // False means the object is already being joined further out, and nothing was pushed. Such a
    // caller must not call PopJoinTarget, which would remove the outer call's entry.
    bool Runtime::PushJoinTarget(Object* object)
    {
        if (m_joinStack.Contains(object))
            return false;
        m_joinStack.PushBack(object);
        return true;
    }

    void Runtime::PopJoinTarget(Object* object) noexcept
    {
        for (uint64_t i = m_joinStack.Count(); i-- > 0;)
            if (m_joinStack[i] == object)
            {
                // Cuts the stack at the entry found, dropping whatever is still above it: popping
                // B from A, B, C leaves A. An object that is not on the stack changes nothing.
                m_joinStack.SetCount(i);
                return;
            }
    }

    // Gives the lowest address the stack may reach when entered at p; it grows downward. Bounds
    // that do not enclose p are ignored, and a stackSize of 0 asks for all the room above the
    // floor. With low 0x100000 and p 0x200000 the floor is 0x120000: size 0 returns it, size
    // 0x80000 gives 0x180000, and size 0xF0000 would give 0x110000 but is raised to the floor.
    uint64_t Runtime::StackLimitFor(uint64_t p, uint64_t low, uint64_t high, uint64_t stackSize) noexcept
    {
        const bool inside = low != 0 && low < p && p < high;
        uint64_t floor = 0;
        if (inside && p - low > RuntimeStackMinimumDepth)
            floor = low + RuntimeStackFloorMargin;
        if (stackSize == 0)
        {
            if (floor != 0)
                return floor;
            // Without a floor, because the bounds are unknown or the stack is short, the default
            // size stands in.
            stackSize = RuntimeDefaultStackSize;
        }
        // The comparison keeps the unsigned subtraction from wrapping when p is a small address.
        uint64_t limit = p > stackSize ? p - stackSize : 0;
        if (floor != 0 && floor > limit)
            limit = floor;
        if (inside && floor == 0)
        {
            // A short stack: keep the limit inside it, leaving room below for
            // the frames that report the overflow.
            const uint64_t room = (p - low) / 2 < RuntimeStackFloorMargin ? (p - low) / 2 : RuntimeStackFloorMargin;
            // With 0x20000 bytes between low and p, room is 0x10000. The default size would reach
            // below low, so the limit moves up to low + 0x10000.
            if (limit < low + room)
                limit = low + room;
        }
        return limit;
    }

    uint64_t Runtime::ComputeStackLimit(uint64_t p) const noexcept
    {
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        // Inside a coroutine these are the coroutine stack's bounds, which
        // the switch installs with the stack.
        GetCurrentThreadStackLimits(&low, &high);
        return StackLimitFor(p, low, high, m_stackSize);
    }

    void Runtime::RunWithStackRoom(core::Function<void()>& work, uint64_t room)
    {
        Interpreter* interpreter = GetInterpreter();
        if (interpreter == nullptr)
        {
            // Without an interpreter the work runs directly on the current stack and room is
            // ignored.
            work();
            return;
        }
        interpreter->RunWithStackRoom(work, room);
    }

    bool Runtime::NeedsDeepStack() const noexcept
    {
        Interpreter* interpreter = GetInterpreter();
        return interpreter != nullptr && interpreter->NeedsDeepStack();
    }

    // Wraps the work in the signature CallOnDeepStack takes and discards the result. It needs an
    // interpreter; NeedsDeepStack answers false when there is none, so asking it first covers that
    // case.
    void Runtime::RunOnDeepStack(core::Function<void()>& work)
    {
        core::Function<void(Value&)> call = [&work](Value&) { work(); };
        Value unused;
        GetInterpreter()->CallOnDeepStack(unused, call);
    }

    void Runtime::CheckInterrupt()
    {
        // Refilled before any way out, so the early return and the Termination throw also leave a
        // full budget. A deadline still ahead replaces it below with a measured grant.
        m_interruptBudget = InterruptBudget;
        if (m_entryDepth == 0)
            return;
        if (m_deadlineSet)
        {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
            if (m_deadline < ticks)
                throw Termination();
            m_interruptBudget = m_interruptGrant = NextInterruptGrant(ticks);
            m_lastInterruptCheck = ticks;
        }
        // Runs after the deadline test, so an expired deadline throws without calling the hook.
        if (m_interruptHook != nullptr)
            m_interruptHook(this, m_interruptHookContext);
    }

    // Steers the grant so that checks come about InterruptIntervalMicroseconds apart. If 1000
    // units took four times the target, the next grant is 250; if they took no longer than the
    // target, it doubles, up to InterruptBudget. A clock that has not advanced keeps the old
    // grant, which also avoids a wrapped difference and a division by zero.
    int32_t Runtime::NextInterruptGrant(uint64_t now) const noexcept
    {
        if (now <= m_lastInterruptCheck)
            return m_interruptGrant;
        static const uint64_t target = core::Clock::Frequency / 1000000 * InterruptIntervalMicroseconds;
        const uint64_t elapsed = now - m_lastInterruptCheck;
        if (elapsed > target)
        {
            const uint64_t scaled = uint64_t(m_interruptGrant) * target / elapsed;
            // At least 1, since a grant of 0 would stay 0 when doubled.
            return scaled < 1 ? 1 : static_cast<int32_t>(scaled);
        }
        return m_interruptGrant >= InterruptBudget / 2 ? InterruptBudget : m_interruptGrant * 2;
    }

    namespace
    {
        // Zero means that no limit was chosen.
        uint64_t ChosenMemoryLimit = 0;
    }

    // Passing 0 returns to the computed default. The constructor reads the limit when it makes an
    // account, so accounts that already exist keep theirs.
    void Runtime::SetDefaultMemoryLimit(uint64_t bytes) noexcept
    {
        __atomic_store_n(&ChosenMemoryLimit, bytes, __ATOMIC_RELAXED);
    }

    uint64_t Runtime::DefaultMemoryLimit() noexcept
    {
        if (const uint64_t chosen = __atomic_load_n(&ChosenMemoryLimit, __ATOMIC_RELAXED))
            return chosen;
        constexpr uint64_t floor = uint64_t(256) << 20;
        constexpr uint64_t ceiling = uint64_t(4) << 30;
        const uint64_t share = core::PhysicalMemoryBytes() / 4;
        // A quarter of physical memory, held between 256 MiB and 4 GiB: 8 GiB of memory gives 2
        // GiB, 512 MiB gives the floor and 32 GiB the ceiling.
        return share < floor ? floor : share > ceiling ? ceiling : share;
    }

    // The scope's own address serves as the stack position, so it must be a local variable on the
    // stack that runs the code. Nested scopes only raise the depth and keep the outermost one's
    // limit and budget.
    EntryScope::EntryScope(Runtime* runtime) noexcept
        : m_runtime(runtime), m_memoryScope(&runtime->m_memory)
    {
        if (runtime->m_entryDepth++ == 0)
        {
            runtime->m_stackLimit = runtime->ComputeStackLimit(reinterpret_cast<uintptr_t>(this));
            // An entry made before its deadline starts from a few units and follows the time;
            // one made after it (a deadline an engine set for everything) gets the full budget
            // first, so that short calls still complete.
            if (runtime->m_deadlineSet)
            {
                const uint64_t now = core::Clock::Now();
                const bool late = runtime->m_deadline < now;
                runtime->m_interruptBudget = runtime->m_interruptGrant =
                    late ? Runtime::InterruptBudget : Runtime::InterruptStartBudget;
                runtime->m_lastInterruptCheck = now;
            }
        }
    }

    EntryScope::~EntryScope()
    {
        // Only the outermost exit clears the limit; the next entry, perhaps on another stack,
        // computes its own.
        if (--m_runtime->m_entryDepth == 0)
            m_runtime->m_stackLimit = 0;
    }
}
