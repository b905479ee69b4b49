#include "core/Coroutine.h"
#include "core/MemoryAccount.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/Lock.h"
#include "core/Windows.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace core::detail
{
    struct StackRegion;

    struct CoroutineRecord
    {
        explicit CoroutineRecord(Coroutine::Body&& function) noexcept
            : yielder(this), body(static_cast<Coroutine::Body&&>(function))
        {
        }

        // The only field the context switch touches, and it must come first:
        // while the owner runs it holds the coroutine's saved stack pointer,
        // while the coroutine runs the resuming side's.
        void* switchSlot = nullptr;
        Yielder yielder;
        // The thread's memory account as the coroutine last left it and the graces it holds: they go
        // with the coroutine to whatever thread resumes it.
        detail::CoroutineMemory memory;
        bool finished = false;
        bool failed = false;
        bool aborted = false;
        unsigned char* stack = nullptr;
        uint64_t stackSize = 0;
        // The region the stack was carved from (null: a heap block of its own).
        StackRegion* stackRegion = nullptr;
        // The account charged for what the stack holds, and how much.
        RCPtr<MemoryAccount> chargedAccount;
        uint64_t chargedBytes = 0;
        Coroutine::Body body;
        // Not atomic: a coroutine and its handles belong to one thread at a time.
        int32_t references = 1;
    };

    static_assert(__builtin_offsetof(CoroutineRecord, switchSlot) == 0, "the switch reads the record's first word");
}

extern "C"
{
    // CoroutineSwitch.S
    void core_coroutine_switch(void** slot);
    [[noreturn]] void core_coroutine_leave(void** slot);
    void core_coroutine_start();

    // Reached from core_coroutine_start on the coroutine's own stack.
    [[noreturn]] void core_coroutine_entry(core::detail::CoroutineRecord* record);
}

namespace core
{
    namespace
    {
        using detail::CoroutineRecord;

        std::atomic<int64_t> g_liveRecords{0};

        // Offsets in a saved context (see CoroutineSwitch.S).
        constexpr uint64_t ContextSize = 624;
        constexpr uint64_t FiberDataOffset = 512;
        constexpr uint64_t DeallocationStackOffset = 520;
        constexpr uint64_t StackLimitOffset = 528;
        constexpr uint64_t StackBaseOffset = 536;
        constexpr uint64_t RegistersOffset = 544;  // r15, r14, r13, r12, rbp, rsi, rdi, rbx
        constexpr uint64_t RbxOffset = RegistersOffset + 7 * 8;
        constexpr uint64_t ExceptionListOffset = 608;
        constexpr uint64_t ReturnAddressOffset = 616;
        // Above the first context: one zero word where the start routine's
        // return address would be, so that stack walks end there, and one
        // more to keep the context's return address at 8 modulo 16.
        constexpr uint64_t TopReserve = 16;
        // A stack carved from a region has its neighbour's stack right above it, not a guard
        // page: the highest bytes of every slot are a fence of marked words that no frame of its
        // own ever reaches, checked by the stack above each time that one switches back out, so
        // that a body that ran past its stack ends the process there, as a guard page would,
        // rather than going on over its neighbour's frames. It lies in the page each stack's
        // first frames touch anyway.
        constexpr uint64_t FenceWords = 4;
        constexpr uint64_t FenceBytes = FenceWords * sizeof(uint64_t);

        uint64_t FenceWord(const unsigned char* fence, uint64_t i) noexcept
        {
            return (reinterpret_cast<uint64_t>(fence) + i) * 0x9E3779B97F4A7C15ull ^ 0xC3A5C85C97CB3127ull;
        }

        void MarkFence(unsigned char* fence) noexcept
        {
            for (uint64_t i = 0; i < FenceWords; ++i)
            {
                const uint64_t word = FenceWord(fence, i);
                __builtin_memcpy(fence + i * sizeof word, &word, sizeof word);
            }
        }

        void CheckFence(const unsigned char* fence) noexcept
        {
            for (uint64_t i = 0; i < FenceWords; ++i)
            {
                uint64_t word;
                __builtin_memcpy(&word, fence + i * sizeof word, sizeof word);
                if (word != FenceWord(fence, i))
                    __builtin_trap();
            }
        }
        // The end of a handler chain in the thread environment block.
        constexpr uint64_t ExceptionChainEnd = ~uint64_t(0);

        inline void SwitchOn(CoroutineRecord* record) noexcept { core_coroutine_switch(&record->switchSlot); }

        inline void StoreWord(unsigned char* at, uint64_t value) noexcept { __builtin_memcpy(at, &value, 8); }

        // Lays out the context that the first resume continues: the start
        // routine as return address, the record in rbx, the stack's own bounds
        // for the thread environment block, an empty handler chain and the
        // creating thread's floating-point state, so that its control words
        // and MXCSR carry over.
        void PrepareFirstContext(CoroutineRecord* record) noexcept
        {
            const uint64_t usable = record->stackSize - (record->stackRegion != nullptr ? FenceBytes : 0);
            const uint64_t top = (reinterpret_cast<uint64_t>(record->stack) + usable) & ~uint64_t(15);
            unsigned char* context = reinterpret_cast<unsigned char*>(top - TopReserve - ContextSize);
            __builtin_memset(context + FiberDataOffset, 0, ContextSize + TopReserve - FiberDataOffset);

            asm volatile("fxsave64 %0" : "=m"(*reinterpret_cast<unsigned char(*)[512]>(context)));
            StoreWord(context + FiberDataOffset, 0);
            // The lowest address, as for a fiber's stack: the thread's stack
            // limits (GetCurrentThreadStackLimits) are read from this word and
            // the base, and must span the whole usable stack (the guard page
            // below it is not part of it). The block is committed in full, so
            // the system never grows it from there.
            StoreWord(context + DeallocationStackOffset, reinterpret_cast<uint64_t>(record->stack));
            StoreWord(context + StackLimitOffset, reinterpret_cast<uint64_t>(record->stack));
            StoreWord(context + StackBaseOffset, top);
            StoreWord(context + RbxOffset, reinterpret_cast<uint64_t>(record));
            StoreWord(context + ExceptionListOffset, ExceptionChainEnd);
            StoreWord(context + ReturnAddressOffset, reinterpret_cast<uint64_t>(&core_coroutine_start));
            record->switchSlot = context;
        }

        // Released stacks, kept with their records' memory for the next
        // Create of the same size. The scheduler creates coroutines on the
        // queuing thread and releases them on its workers, and the heap is
        // slow (under Wine very slow) at freeing a large block that another
        // thread allocated, and every stack's guard page costs two system
        // calls; handing the blocks back through this cache keeps both sides
        // off both. Only power-of-two sizes from 4 KiB to 1 MiB are kept, at
        // most MaxCachedPerSize of each and CacheBudget bytes of stacks in
        // all; everything else goes back to the heap.
        constexpr unsigned SmallestCachedShift = 12;
        constexpr unsigned LargestCachedShift = 20;
        constexpr uint32_t MaxCachedPerSize = 256;
        constexpr uint64_t CacheBudget = uint64_t(16) << 20;
        // A lock holder that was preempted must not stall everyone: after
        // this many tries the caller uses the heap instead.
        constexpr int LockTries = 64;

        // Lies in the memory of a released record.
        struct CachedStack
        {
            CachedStack* next;
            unsigned char* stack;
            detail::StackRegion* region;
        };
        static_assert(sizeof(CachedStack) <= sizeof(CoroutineRecord), "a cached stack lives in its record's memory");

        struct alignas(64) StackBucket
        {
            SpinRWLock lock;
            uint32_t count = 0;
            CachedStack* head = nullptr;
        };

        constinit StackBucket g_stackBuckets[LargestCachedShift - SmallestCachedShift + 1];
        constinit std::atomic<uint64_t> g_cachedBytes{0};

        StackBucket* BucketFor(uint64_t stackSize) noexcept
        {
            if ((stackSize & (stackSize - 1)) != 0 || stackSize < (uint64_t(1) << SmallestCachedShift) ||
                stackSize > (uint64_t(1) << LargestCachedShift))
                return nullptr;
            return &g_stackBuckets[__builtin_ctzll(stackSize) - SmallestCachedShift];
        }

        bool TryLock(SpinRWLock& lock) noexcept
        {
            for (int i = 0; i < LockTries; ++i)
            {
                if (lock.TryLockWrite())
                    return true;
                __builtin_ia32_pause();
            }
            return false;
        }

        // A cached record block with a stack of exactly that size, or null.
        CachedStack* TakeCachedStack(uint64_t stackSize) noexcept
        {
            StackBucket* bucket = BucketFor(stackSize);
            if (bucket == nullptr || __atomic_load_n(&bucket->head, __ATOMIC_RELAXED) == nullptr ||
                !TryLock(bucket->lock))
                return nullptr;
            CachedStack* entry = bucket->head;
            if (entry != nullptr)
            {
                // Read without the lock by the quick checks above.
                __atomic_store_n(&bucket->head, entry->next, __ATOMIC_RELAXED);
                __atomic_store_n(&bucket->count, bucket->count - 1, __ATOMIC_RELAXED);
            }
            bucket->lock.UnlockWrite();
            if (entry != nullptr)
                g_cachedBytes.fetch_sub(stackSize, std::memory_order_relaxed);
            return entry;
        }

        // Keeps the record's memory and its stack for reuse; false when the
        // cache has no room and the caller must free both.
        bool KeepStack(void* recordMemory, unsigned char* stack, detail::StackRegion* region, uint64_t stackSize) noexcept
        {
            StackBucket* bucket = BucketFor(stackSize);
            if (bucket == nullptr || __atomic_load_n(&bucket->count, __ATOMIC_RELAXED) >= MaxCachedPerSize)
                return false;
            if (g_cachedBytes.fetch_add(stackSize, std::memory_order_relaxed) + stackSize > CacheBudget)
            {
                g_cachedBytes.fetch_sub(stackSize, std::memory_order_relaxed);
                return false;
            }
            if (TryLock(bucket->lock))
            {
                if (bucket->count < MaxCachedPerSize)
                {
                    auto* entry = ::new (recordMemory) CachedStack{bucket->head, stack, region};
                    __atomic_store_n(&bucket->head, entry, __ATOMIC_RELAXED);
                    __atomic_store_n(&bucket->count, bucket->count + 1, __ATOMIC_RELAXED);
                    bucket->lock.UnlockWrite();
                    return true;
                }
                bucket->lock.UnlockWrite();
            }
            g_cachedBytes.fetch_sub(stackSize, std::memory_order_relaxed);
            return false;
        }

        // Stacks of charged coroutines, whose owner bounds their bodies' depth, of a page multiple
        // up to RegionStackLimit are carved from regions of about
        // RegionBytes, one reservation each: a mapping (and a guard page) of its own per stack
        // made the system's count of mappings the bound on live coroutines (two per stack, some
        // 32,000 stacks under the usual limit of 65,530 whatever the memory), and was measured
        // two to three times slower under Wine with a thousand generators alive. The region's
        // pages are committed at once and the system gives them memory only where a stack is
        // touched, so a stack costs what its frames reached (the system's commit charge still
        // counts the whole region). The one no-access page is at the
        // region's bottom, below its lowest stack; the other stacks have their neighbours below
        // them, so bodies on them must bound their own depth (the script engine's stack limit
        // stays well inside the stack). Other stacks come from the heap with one no-access page
        // right below the usable stack, the heap block's address in the word below the guard.
        constexpr uint64_t StackPageSize = 4096;
        constexpr uint64_t StackBlockExtra = 2 * StackPageSize + sizeof(void*);
        constexpr uint64_t RegionStackLimit = uint64_t(1) << 20;
        constexpr uint64_t RegionBytes = uint64_t(16) << 20;
        // Empty regions kept for the next stacks instead of going back to the system.
        constexpr uint32_t SpareRegionsAtMost = 1;
    }
}

namespace core::detail
{
    struct StackRegion
    {
        unsigned char* base = nullptr; // the guard page; the first stack lies right above it
        uint64_t stackSize = 0;
        uint32_t slots = 0;
        uint32_t used = 0;
        // Slots from here on were never handed out.
        uint32_t fresh = 0;
        uint32_t freeCount = 0;
        uint32_t* freeSlots = nullptr; // slots given back, slots entries
        // The list of regions with a free slot.
        StackRegion* next = nullptr;
        StackRegion* previous = nullptr;
        bool listed = false;
    };
}

namespace core
{
    namespace
    {
        using detail::StackRegion;

        constinit SRWLock g_stackRegionLock;
        constinit StackRegion* g_roomyStackRegions = nullptr;
        constinit uint32_t g_spareStackRegions = 0;

        void ListRegion(StackRegion* region) noexcept
        {
            region->previous = nullptr;
            region->next = g_roomyStackRegions;
            if (g_roomyStackRegions != nullptr)
                g_roomyStackRegions->previous = region;
            g_roomyStackRegions = region;
            region->listed = true;
        }

        void UnlistRegion(StackRegion* region) noexcept
        {
            if (region->previous != nullptr)
                region->previous->next = region->next;
            else
                g_roomyStackRegions = region->next;
            if (region->next != nullptr)
                region->next->previous = region->previous;
            region->next = region->previous = nullptr;
            region->listed = false;
        }

        StackRegion* NewRegion(uint64_t stackSize) noexcept
        {
            const uint64_t fitting = (RegionBytes - StackPageSize) / stackSize;
            const uint32_t slots = fitting == 0 ? 1 : static_cast<uint32_t>(fitting);
            const uint64_t bytes = StackPageSize + uint64_t(slots) * stackSize;
            void* header = SystemDefaultAllocator::Allocate(sizeof(StackRegion) + sizeof(uint32_t) * slots);
            if (header == nullptr)
                return nullptr;
            auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
            DWORD previous = 0;
            if (base != nullptr && !VirtualProtect(base, StackPageSize, PAGE_NOACCESS, &previous))
            {
                VirtualFree(base, 0, MEM_RELEASE);
                base = nullptr;
            }
            if (base == nullptr)
            {
                SystemDefaultAllocator::Free(header);
                return nullptr;
            }
            auto* region = ::new (header) StackRegion;
            region->base = base;
            region->stackSize = stackSize;
            region->slots = slots;
            region->freeSlots = reinterpret_cast<uint32_t*>(region + 1);
            for (uint32_t slot = 0; slot < slots; ++slot)
                MarkFence(base + StackPageSize + uint64_t(slot + 1) * stackSize - FenceBytes);
            return region;
        }

        void DeleteRegion(StackRegion* region) noexcept
        {
            VirtualFree(region->base, 0, MEM_RELEASE);
            region->~StackRegion();
            SystemDefaultAllocator::Free(region);
        }

        // After a coroutine on a region's stack switched back out: whether it ran past its stack
        // into the fence of the stack below (the lowest stack has the region's guard page there).
        void CheckBelowStack(const CoroutineRecord* record) noexcept
        {
            const StackRegion* region = record->stackRegion;
            if (region == nullptr || record->stack == region->base + StackPageSize)
                return;
            CheckFence(record->stack - FenceBytes);
        }

        // A stack from a region with room (a new region when none has), or null.
        unsigned char* AllocateRegionStack(uint64_t stackSize, StackRegion*& taken) noexcept
        {
            SRWLockGuard guard(g_stackRegionLock);
            StackRegion* region = g_roomyStackRegions;
            while (region != nullptr && region->stackSize != stackSize)
                region = region->next;
            if (region == nullptr)
            {
                region = NewRegion(stackSize);
                if (region == nullptr)
                    return nullptr;
                ListRegion(region);
            }
            else if (region->used == 0)
                --g_spareStackRegions;
            const uint32_t slot = region->freeCount > 0 ? region->freeSlots[--region->freeCount] : region->fresh++;
            if (++region->used == region->slots)
                UnlistRegion(region);
            taken = region;
            return region->base + StackPageSize + uint64_t(slot) * stackSize;
        }

        void FreeRegionStack(StackRegion* region, unsigned char* stack) noexcept
        {
            SRWLockGuard guard(g_stackRegionLock);
            const uint64_t slot = uint64_t(stack - (region->base + StackPageSize)) / region->stackSize;
            region->freeSlots[region->freeCount++] = static_cast<uint32_t>(slot);
            if (!region->listed)
                ListRegion(region);
            if (--region->used > 0)
                return;
            if (g_spareStackRegions < SpareRegionsAtMost)
            {
                ++g_spareStackRegions;
                return;
            }
            UnlistRegion(region);
            DeleteRegion(region);
        }

        // The usable stack's lowest address, or null when there is no memory
        // for it.
        unsigned char* AllocateStack(uint64_t stackSize, bool shared, StackRegion*& region) noexcept
        {
            region = nullptr;
            if (shared && stackSize % StackPageSize == 0 && stackSize <= RegionStackLimit)
                return AllocateRegionStack(stackSize, region);
            if (stackSize > ~uint64_t(0) - StackBlockExtra)
                return nullptr;
            auto* block = static_cast<unsigned char*>(std::malloc(stackSize + StackBlockExtra));
            if (block == nullptr)
                return nullptr;
            const uint64_t guard =
                (reinterpret_cast<uint64_t>(block) + sizeof(void*) + StackPageSize - 1) & ~(StackPageSize - 1);
            __builtin_memcpy(reinterpret_cast<void*>(guard - sizeof(void*)), &block, sizeof block);
            DWORD previous = 0;
            if (!VirtualProtect(reinterpret_cast<void*>(guard), StackPageSize, PAGE_NOACCESS, &previous))
            {
                std::free(block);
                return nullptr;
            }
            return reinterpret_cast<unsigned char*>(guard + StackPageSize);
        }

        void FreeStack(unsigned char* stack, StackRegion* region) noexcept
        {
            if (stack == nullptr)
                return;
            if (region != nullptr)
            {
                FreeRegionStack(region, stack);
                return;
            }
            unsigned char* guard = stack - StackPageSize;
            unsigned char* block;
            __builtin_memcpy(&block, guard - sizeof(void*), sizeof block);
            // The heap may write into a freed block: it gets its page back
            // first, or is kept when that fails.
            DWORD previous = 0;
            if (VirtualProtect(guard, StackPageSize, PAGE_READWRITE, &previous))
                std::free(block);
        }

        void Uncharge(CoroutineRecord* record) noexcept
        {
            if (record->chargedAccount)
                record->chargedAccount->RemoveOwnBytes(record->chargedBytes);
            record->chargedAccount = RCPtr<MemoryAccount>();
            record->chargedBytes = 0;
        }

        void FreeRecord(CoroutineRecord* record) noexcept
        {
            unsigned char* stack = record->stack;
            StackRegion* region = record->stackRegion;
            const uint64_t stackSize = record->stackSize;
            Uncharge(record);
            record->~CoroutineRecord();
            g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
            // A region's stacks go straight back to it: freeing one is cheap, and a stack
            // without a guard page of its own must not be handed to a plain Create.
            if (stack != nullptr && region == nullptr && KeepStack(record, stack, region, stackSize))
                return;
            FreeStack(stack, region);
            SystemDefaultAllocator::Free(record);
        }

        // Runs the body with every exception caught here: none may reach the
        // start routine, whose caller is nobody.
        [[gnu::noinline]] void RunBody(CoroutineRecord* record) noexcept
        {
            try
            {
                record->body(record->yielder);
            }
            catch (const CoroutineAborted&)
            {
            }
            catch (...)
            {
                record->failed = true;
            }
        }
    }

    void Yielder::Yield()
    {
        CoroutineRecord* record = m_record;
        // A body that swallowed the abort and yields again is sent back to
        // unwinding at once instead of leaving its owner with an abort that
        // never finished.
        if (!record->aborted)
        {
            if (record->chargedAccount)
            {
                // The frames down to here stay while the body is suspended.
                const char local = 0;
                const uint64_t top = reinterpret_cast<uint64_t>(record->stack) + record->stackSize;
                const uint64_t depth = top - reinterpret_cast<uint64_t>(&local);
                const uint64_t reached = sizeof(CoroutineRecord) + ((depth + StackPageSize - 1) & ~(StackPageSize - 1));
                if (reached > record->chargedBytes)
                {
                    record->chargedAccount->AddOwnBytes(reached - record->chargedBytes);
                    record->chargedBytes = reached;
                }
            }
            SwitchOn(record);
        }
        if (record->aborted)
            throw CoroutineAborted();
    }

    Coroutine Coroutine::Create(Body body, uint64_t stackSize) { return Create(static_cast<Body&&>(body), stackSize, nullptr); }

    Coroutine Coroutine::Create(Body body, uint64_t stackSize, MemoryAccount* account)
    {
        stackSize &= ~uint64_t(15);
        if (stackSize < MinimumStackSize)
            throw InvalidArgument("the coroutine stack is smaller than the smallest allowed");
        if (account != nullptr && !account->Fits(Coroutine::SmallestCharge))
            detail::ThrowOutOfMemory();

        CoroutineRecord* record;
        // Charged coroutines are the script engine's, which bounds its bodies' depth: they take
        // region stacks, never the cache's guarded ones (each a mapping of its own).
        const bool shared = account != nullptr;
        if (CachedStack* cached = shared ? nullptr : TakeCachedStack(stackSize))
        {
            // A released stack of this size with its record's memory: laid
            // out afresh below exactly like a new one.
            unsigned char* stack = cached->stack;
            StackRegion* region = cached->region;
            cached->~CachedStack();
            record = ::new (static_cast<void*>(cached)) CoroutineRecord(static_cast<Body&&>(body));
            g_liveRecords.fetch_add(1, std::memory_order_relaxed);
            record->stack = stack;
            record->stackRegion = region;
        }
        else
        {
            void* block = SystemDefaultAllocator::Allocate(sizeof(CoroutineRecord));
            if (block == nullptr)
                detail::ThrowOutOfMemory();
            record = ::new (block) CoroutineRecord(static_cast<Body&&>(body));
            g_liveRecords.fetch_add(1, std::memory_order_relaxed);

            record->stack = AllocateStack(stackSize, shared, record->stackRegion);
            if (record->stack == nullptr)
            {
                FreeRecord(record);
                detail::ThrowOutOfMemory();
            }
        }
        record->stackSize = stackSize;
        if (account != nullptr)
        {
            record->chargedAccount = RCPtr<MemoryAccount>(account);
            record->chargedBytes = Coroutine::SmallestCharge;
            account->AddOwnBytes(Coroutine::SmallestCharge);
        }
        PrepareFirstContext(record);

        Coroutine coroutine;
        coroutine.m_record = record;
        return coroutine;
    }

    Coroutine& Coroutine::operator=(Coroutine&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_record = other.m_record;
            other.m_record = nullptr;
        }
        return *this;
    }

    void Coroutine::Resume()
    {
        CoroutineRecord* record = m_record;
        const detail::CoroutineMemory outside = record->memory.TakeUp();
        SwitchOn(record);
        record->memory.PutDown(outside);
        CheckBelowStack(record);
    }

    void Coroutine::Abort()
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr || record->finished)
            return;
        record->aborted = true;
        {
            // The unwinding's scopes put back the accounts they saw: on the coroutine's side.
            const detail::CoroutineMemory outside = record->memory.TakeUp();
            SwitchOn(record);
            record->memory.PutDown(outside);
        }
        CheckBelowStack(record);
    }

    void Coroutine::Discard() noexcept
    {
        CoroutineRecord* record = m_record;
        if (record != nullptr)
            record->finished = true;
    }

    void Coroutine::Restart(Body body)
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr || !record->finished)
            throw InvalidArgument("only a finished coroutine can be restarted");
        record->body = static_cast<Body&&>(body);
        // The graces the old body's frames held went with them.
        record->memory.innermostGrace = nullptr;
        record->memory.outermostGrace = nullptr;
        record->finished = false;
        record->failed = false;
        record->aborted = false;
        PrepareFirstContext(record);
    }

    void Coroutine::Release() noexcept
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr)
            return;
        m_record = nullptr;
        if (--record->references == 0)
            FreeRecord(record);
    }

    bool Coroutine::IsFinished() const noexcept { return m_record->finished; }
    bool Coroutine::IsFailed() const noexcept { return m_record->failed; }
    bool Coroutine::IsAborted() const noexcept { return m_record->aborted; }
    uint64_t Coroutine::StackSize() const noexcept { return m_record->stackSize; }

    namespace detail
    {
        int64_t LiveCoroutineRecords() noexcept { return g_liveRecords.load(std::memory_order_relaxed); }
    }
}

extern "C" void core_coroutine_entry(core::detail::CoroutineRecord* record)
{
    if (!record->aborted)
        core::RunBody(record);
    record->finished = true;
    core_coroutine_leave(&record->switchSlot);
}
