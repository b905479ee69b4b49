#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"
#include "core/MemoryAccount.h"

#include "core/SpinLock.h"

#include <malloc.h>
#include <cstddef>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <winternl.h>

// Blocks of up to 1 KiB come from size classes carved out of one reserved address range, each
// thread keeping a short free list per class; larger blocks come from the run-time library's heap.
// Under the emulation layer the system heap costs a few hundred nanoseconds for a small block,
// which string-, node- and record-heavy work paid on every allocation. Freed small blocks stay with
// their class for reuse: their pages are not handed back to the system.

namespace core
{
    namespace
    {
// The checking form of the heap (see QuarantineFree).
#ifdef VESKARIND_CHECKED_HEAP
        constexpr bool kCheckedHeap = true;
#else
        constexpr bool kCheckedHeap = false;
#endif
        constexpr uint64_t kRegionBytes = uint64_t(64) << 30;
        constexpr uint32_t kSpanShift = 16; // a span of 64 KiB holds blocks of one class
        constexpr uint64_t kSpanBytes = uint64_t(1) << kSpanShift;
        constexpr uint64_t kCommitBytes = uint64_t(1) << 20;
        constexpr uint32_t kLargestSmall = 1024;
        // Every 16 bytes up to 256, where the engine's cells and tables lie (an object with two
        // properties, a closure, an environment): a coarser step there cost them a sixth more.
        constexpr uint32_t kClassSizes[] = {16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192,
                                            208, 224, 240, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
        constexpr uint32_t kClassCount = sizeof kClassSizes / sizeof kClassSizes[0];

        struct ClassOfUnits
        {
            uint8_t byUnits[kLargestSmall / 16 + 1] = {};
            constexpr ClassOfUnits()
            {
                uint32_t c = 0;
                for (uint32_t units = 0; units <= kLargestSmall / 16; ++units)
                {
                    while (kClassSizes[c] < units * 16)
                        ++c;
                    byUnits[units] = static_cast<uint8_t>(c);
                }
            }
        };
        constexpr ClassOfUnits kClassOfUnits;

        // Blocks a thread takes from its class's shared list at a time, and the most it keeps.
        constexpr uint32_t BatchOf(uint32_t c) noexcept
        {
            const uint32_t blocks = 8192 / kClassSizes[c];
            return blocks < 4 ? 4 : blocks > 64 ? 64 : blocks;
        }

        struct FreeBlock
        {
            FreeBlock* next;
            FreeBlock* nextBatch; // in the first block of a whole batch on a shared list
        };

        struct alignas(64) SharedClass
        {
            SpinLock lock;
            // Whole batches (chains of BatchOf blocks) move between threads without a walk; blocks
            // given back in other numbers wait on the loose list.
            FreeBlock* batches = nullptr;
            FreeBlock* loose = nullptr;
            uint64_t count = 0;
            uint64_t carved = 0; // blocks ever carved from the class's spans
            char* carve = nullptr; // the unused rest of the class's newest span
            char* carveEnd = nullptr;
        };

        SharedClass g_classes[kClassCount];

        // Bytes of the large blocks handed out and not freed, kept blocks not among them (HeldBytes).
        uint64_t g_largeHeldBytes = 0;
        void CountLargeHeld(uint64_t bytes) noexcept { __atomic_add_fetch(&g_largeHeldBytes, bytes, __ATOMIC_RELAXED); }
        void CountLargeFreed(uint64_t bytes) noexcept { __atomic_sub_fetch(&g_largeHeldBytes, bytes, __ATOMIC_RELAXED); }

        SpinLock g_regionLock;
        uintptr_t g_base = 0;
        uint64_t g_reservedBytes = 0; // 0 until the range is reserved: then no pointer is ours
        bool g_reserveTried = false;
        uint64_t g_spansHanded = 0;
        uint64_t g_committedBytes = 0;
        uint8_t g_spanClass[kRegionBytes >> kSpanShift];
        // One byte for every 16 bytes of the range, reserved with it and committed with its spans:
        // at a small block's start, the slot of the memory account it counts to (0: none).
        constexpr uint32_t kMarkShift = 4;
        uint8_t* g_marks = nullptr;
        // For every span, one bit for each account slot that marked a block in it (reserved with the
        // range and committed with its spans), so that an account that goes looks at the marks of
        // the spans it used only, not at the whole heap's.
        constexpr uint32_t kSlotWordsPerSpan = detail::kSmallBlockSlots / 64;
        uint64_t* g_spanSlots = nullptr;

        // A thread's small-block bytes for one account slot not yet handed to the account, and
        // the slot's generation they were counted in (a count of an older one is dropped).
        struct SmallCount
        {
            int32_t bytes;
            uint32_t generation;
        };

        struct ThreadCache
        {
            FreeBlock* heads[kClassCount];
            uint32_t counts[kClassCount];
            // The slot of the thread's current memory account (0: none) and its generation.
            uint8_t accountSlot;
            uint32_t accountGeneration;
            SmallCount smallCounts[detail::kSmallBlockSlots];
            // Set once the thread's end handed its blocks back: the thread-detach routines that run
            // after the fiber-local callbacks (destructors of thread_local objects among them) may
            // still free and allocate, and reach the shared lists through it.
            bool retired;
        };

        // Each thread finds its cache in a thread-local slot; a fiber-local slot holds it too, for its
        // callback, which hands the blocks back when the thread ends. The system clears the
        // fiber-local slot after its callbacks, while the thread-local one lasts to the thread's
        // very end, so the frees of the detach routines that run later (destructors of thread_local
        // objects) still find the retired cache. kRetired stands for a thread without one.
        DWORD g_slot = TLS_OUT_OF_INDEXES;
        DWORD g_endSlot = FLS_OUT_OF_INDEXES;
        bool g_slotTried = false;
        ThreadCache* const kRetired = reinterpret_cast<ThreadCache*>(uintptr_t(1));

        uint64_t SmallOffset(const void* block) noexcept
        {
            const uint64_t reserved = __atomic_load_n(&g_reservedBytes, __ATOMIC_ACQUIRE);
            const uint64_t offset = reinterpret_cast<uintptr_t>(block) - g_base;
            return offset < reserved ? offset : UINT64_MAX;
        }

        // A fresh span for the class, or null when the range is used up or cannot be reserved.
        char* TakeSpan(uint32_t c) noexcept
        {
            struct KeepLastError
            {
                DWORD code = GetLastError();
                ~KeepLastError() { SetLastError(code); }
            } keep;
            SpinLockGuard guard(g_regionLock);
            if (!g_reserveTried)
            {
                g_reserveTried = true;
                void* base = VirtualAlloc(nullptr, kRegionBytes, MEM_RESERVE, PAGE_NOACCESS);
                void* marks = base != nullptr ? VirtualAlloc(nullptr, kRegionBytes >> kMarkShift, MEM_RESERVE, PAGE_NOACCESS)
                                              : nullptr;
                void* spanSlots = marks != nullptr ? VirtualAlloc(nullptr, (kRegionBytes >> kSpanShift) * kSlotWordsPerSpan * 8,
                                                                  MEM_RESERVE, PAGE_NOACCESS)
                                                   : nullptr;
                if (marks != nullptr && spanSlots == nullptr)
                    VirtualFree(marks, 0, MEM_RELEASE);
                if (base != nullptr && spanSlots == nullptr)
                    VirtualFree(base, 0, MEM_RELEASE);
                if (spanSlots != nullptr)
                {
                    g_base = reinterpret_cast<uintptr_t>(base);
                    g_marks = static_cast<uint8_t*>(marks);
                    g_spanSlots = static_cast<uint64_t*>(spanSlots);
                    __atomic_store_n(&g_reservedBytes, kRegionBytes, __ATOMIC_RELEASE);
                }
            }
            if (g_reservedBytes == 0 || (g_spansHanded + 1) * kSpanBytes > g_reservedBytes)
                return nullptr;
            const uint64_t end = (g_spansHanded + 1) * kSpanBytes;
            if (end > g_committedBytes)
            {
                if (VirtualAlloc(g_marks + (g_committedBytes >> kMarkShift), kCommitBytes >> kMarkShift, MEM_COMMIT,
                                 PAGE_READWRITE) == nullptr ||
                    VirtualAlloc(g_spanSlots + (g_committedBytes >> kSpanShift) * kSlotWordsPerSpan,
                                 (kCommitBytes >> kSpanShift) * kSlotWordsPerSpan * 8, MEM_COMMIT, PAGE_READWRITE) == nullptr ||
                    VirtualAlloc(reinterpret_cast<void*>(g_base + g_committedBytes), kCommitBytes, MEM_COMMIT,
                                 PAGE_READWRITE) == nullptr)
                    return nullptr;
                __atomic_store_n(&g_committedBytes, g_committedBytes + kCommitBytes, __ATOMIC_RELEASE);
            }
            char* span = reinterpret_cast<char*>(g_base + g_spansHanded * kSpanBytes);
            g_spanClass[g_spansHanded] = static_cast<uint8_t>(c);
            ++g_spansHanded;
            return span;
        }

        // Up to `wanted` blocks of the class as a chain; how many in `taken` (0 when none is left).
        FreeBlock* TakeShared(uint32_t c, uint32_t wanted, uint32_t& taken) noexcept
        {
            SharedClass& shared = g_classes[c];
            const uint32_t size = kClassSizes[c];
            SpinLockGuard guard(shared.lock);
            if (wanted == BatchOf(c) && shared.batches != nullptr)
            {
                FreeBlock* chain = shared.batches;
                shared.batches = chain->nextBatch;
                shared.count -= wanted;
                taken = wanted;
                return chain;
            }
            FreeBlock* chain = nullptr;
            taken = 0;
            while (taken < wanted && (shared.loose != nullptr || shared.batches != nullptr))
            {
                if (shared.loose == nullptr)
                {
                    shared.loose = shared.batches;
                    shared.batches = shared.batches->nextBatch;
                }
                FreeBlock* block = shared.loose;
                shared.loose = block->next;
                block->next = chain;
                chain = block;
                ++taken;
            }
            shared.count -= taken;
            while (taken < wanted)
            {
                if (shared.carve == shared.carveEnd)
                {
                    char* span = TakeSpan(c);
                    if (span == nullptr)
                        break;
                    shared.carve = span;
                    shared.carveEnd = span + kSpanBytes / size * size;
                }
                FreeBlock* block = reinterpret_cast<FreeBlock*>(shared.carve);
                shared.carve += size;
                ++shared.carved;
                block->next = chain;
                chain = block;
                ++taken;
            }
            return chain;
        }

        void GiveShared(uint32_t c, FreeBlock* first, FreeBlock* last, uint32_t count) noexcept
        {
            SharedClass& shared = g_classes[c];
            SpinLockGuard guard(shared.lock);
            if (count == BatchOf(c))
            {
                last->next = nullptr;
                first->nextBatch = shared.batches;
                shared.batches = first;
            }
            else
            {
                last->next = shared.loose;
                shared.loose = first;
            }
            shared.count += count;
        }

        // Hands every small-block count the thread holds to its account.
        void HandOverCounts(ThreadCache* cache) noexcept
        {
            for (uint32_t slot = 1; slot < detail::kSmallBlockSlots; ++slot)
            {
                SmallCount& count = cache->smallCounts[slot];
                if (count.bytes != 0)
                    detail::AddSmallBlockBytes(static_cast<uint8_t>(slot), count.generation, count.bytes);
                count.bytes = 0;
            }
        }

        void ReturnCache(ThreadCache* cache) noexcept
        {
            for (uint32_t c = 0; c < kClassCount; ++c)
            {
                FreeBlock* first = cache->heads[c];
                if (first == nullptr)
                    continue;
                FreeBlock* last = first;
                while (last->next != nullptr)
                    last = last->next;
                GiveShared(c, first, last, cache->counts[c]);
                cache->heads[c] = nullptr;
                cache->counts[c] = 0;
            }
            // The small-block counts the thread still holds go to their accounts.
            HandOverCounts(cache);
            // Kept, not freed: the slot may still name it after the callback (a freed one would be
            // written into by those late frees). A few kilobytes a finished thread.
            cache->retired = true;
        }

        void WINAPI ReturnCacheAtExit(void* cache)
        {
            if (cache != nullptr && cache != kRetired)
                ReturnCache(static_cast<ThreadCache*>(cache));
        }

        ThreadCache* FindOrMakeCache() noexcept
        {
            if (!__atomic_load_n(&g_slotTried, __ATOMIC_ACQUIRE))
            {
                SpinLockGuard guard(g_regionLock);
                if (!g_slotTried)
                {
                    g_slot = TlsAlloc();
                    g_endSlot = FlsAlloc(&ReturnCacheAtExit);
                    __atomic_store_n(&g_slotTried, true, __ATOMIC_RELEASE);
                }
            }
            if (g_slot == TLS_OUT_OF_INDEXES || g_endSlot == FLS_OUT_OF_INDEXES)
                return kRetired;
            ThreadCache* cache = static_cast<ThreadCache*>(TlsGetValue(g_slot));
            if (cache != nullptr)
                return cache->retired ? kRetired : cache;
            cache = static_cast<ThreadCache*>(calloc(1, sizeof(ThreadCache)));
            if (cache == nullptr)
                return kRetired;
            if (!TlsSetValue(g_slot, cache))
            {
                free(cache);
                return kRetired;
            }
            // Without the callback the blocks would stay with the thread: it uses the shared lists.
            if (!FlsSetValue(g_endSlot, cache))
                cache->retired = true;
            return cache;
        }

        // The system calls here must not change the thread's last error: allocation happens between a
        // failed call and the caller's look at why it failed.
        ThreadCache* CurrentCache() noexcept
        {
            // A thread's first 64 slots are in its own block, where TlsGetValue reads them: read
            // there, an allocation makes no system call and leaves the last error alone (the calls
            // and the save around them were a few percent of allocation-heavy scripts).
            if (__atomic_load_n(&g_slotTried, __ATOMIC_ACQUIRE) && g_slot < TLS_MINIMUM_AVAILABLE)
            {
                // The thread's block through its own Self field (as NtCurrentTeb reads it, whose
                // inline form the compiler's bounds check misreads).
                TEB* teb;
                __asm__("movq %%gs:%c1, %0" : "=r"(teb) : "i"(offsetof(NT_TIB, Self)));
                auto* const cache = static_cast<ThreadCache*>(teb->TlsSlots[g_slot]);
                if (cache != nullptr)
                    return cache->retired ? kRetired : cache;
            }
            const DWORD lastError = GetLastError();
            ThreadCache* cache = FindOrMakeCache();
            SetLastError(lastError);
            return cache;
        }

        void* GuardedAllocate() noexcept;
        uint64_t GuardedBytes() noexcept;

        // Counts small-block bytes to a slot in the thread's batch, handing the batch over once it
        // holds SmallBatchBytes either way.
        [[gnu::noinline]] void CountSmallAside(ThreadCache* cache, uint8_t slot, uint32_t generation, int32_t bytes) noexcept
        {
            if (cache == kRetired)
            {
                detail::AddSmallBlockBytes(slot, generation, bytes);
                return;
            }
            SmallCount& count = cache->smallCounts[slot];
            if (count.generation != generation)
                count = SmallCount{0, generation};
            count.bytes += bytes;
            if (count.bytes >= MemoryAccount::SmallBatchBytes || count.bytes <= -MemoryAccount::SmallBatchBytes)
            {
                detail::AddSmallBlockBytes(slot, generation, count.bytes);
                count.bytes = 0;
            }
        }

        [[gnu::always_inline]] inline void CountSmall(ThreadCache* cache, uint8_t slot, uint32_t generation,
                                                      int32_t bytes) noexcept
        {
            if (cache != kRetired)
            {
                SmallCount& count = cache->smallCounts[slot];
                const int32_t sum = count.bytes + bytes;
                if (count.generation == generation && sum < MemoryAccount::SmallBatchBytes &&
                    sum > -MemoryAccount::SmallBatchBytes) [[likely]]
                {
                    count.bytes = sum;
                    return;
                }
            }
            CountSmallAside(cache, slot, generation, bytes);
        }

        // A small block taken while an account is current counts to it, marked with its slot.
        void ChargeSmall(ThreadCache* cache, const void* block, uint32_t c) noexcept
        {
            if (cache->accountSlot == 0)
                return;
            // The block came from a span: it lies in the range.
            const uint64_t offset = reinterpret_cast<uintptr_t>(block) - g_base;
            g_marks[offset >> kMarkShift] = cache->accountSlot;
            // Set once per span and slot: a plain read first keeps the span's line shared.
            uint64_t& word = g_spanSlots[(offset >> kSpanShift) * kSlotWordsPerSpan + cache->accountSlot / 64];
            const uint64_t bit = uint64_t(1) << (cache->accountSlot % 64);
            if ((__atomic_load_n(&word, __ATOMIC_RELAXED) & bit) == 0) [[unlikely]]
                __atomic_fetch_or(&word, bit, __ATOMIC_RELAXED);
            CountSmall(cache, cache->accountSlot, cache->accountGeneration, static_cast<int32_t>(kClassSizes[c]));
        }

        // A marked small block, freed on whatever thread, gives its bytes back to its account.
        void DischargeSmall(ThreadCache* cache, uint64_t offset) noexcept
        {
            uint8_t& mark = g_marks[offset >> kMarkShift];
            const uint8_t slot = __atomic_load_n(&mark, __ATOMIC_RELAXED);
            if (slot == 0) [[likely]]
                return;
            __atomic_store_n(&mark, uint8_t(0), __ATOMIC_RELAXED);
            const int32_t bytes = static_cast<int32_t>(kClassSizes[g_spanClass[offset >> kSpanShift]]);
            // Mostly freed under the account it was taken under, whose generation the thread has.
            const uint32_t generation = cache != kRetired && cache->accountSlot == slot
                                            ? cache->accountGeneration
                                            : detail::SmallBlockGeneration(slot);
            CountSmall(cache, slot, generation, -bytes);
        }

        void* SmallAllocate(uint32_t c, bool counted = true) noexcept
        {
            if (kCheckedHeap && GuardedBytes() == kClassSizes[c])
                if (void* block = GuardedAllocate())
                    return block;
            ThreadCache* cache = CurrentCache();
            if (cache == kRetired)
            {
                uint32_t taken = 0;
                return TakeShared(c, 1, taken);
            }
            FreeBlock* block = cache->heads[c];
            if (block != nullptr)
            {
                cache->heads[c] = block->next;
                --cache->counts[c];
                if (counted)
                    ChargeSmall(cache, block, c);
                return block;
            }
            uint32_t taken = 0;
            block = TakeShared(c, BatchOf(c), taken);
            if (block == nullptr)
                return nullptr;
            cache->heads[c] = block->next;
            cache->counts[c] = taken - 1;
            if (counted)
                ChargeSmall(cache, block, c);
            return block;
        }

        void SmallRelease(void* pointer, uint64_t offset, ThreadCache* cache) noexcept
        {
            const uint32_t c = g_spanClass[offset >> kSpanShift];
            FreeBlock* block = static_cast<FreeBlock*>(pointer);
            if (cache == kRetired)
            {
                GiveShared(c, block, block, 1);
                return;
            }
            block->next = cache->heads[c];
            cache->heads[c] = block;
            const uint32_t batch = BatchOf(c);
            if (++cache->counts[c] < 2 * batch)
                return;
            // Keep one batch; the rest goes back for other threads.
            FreeBlock* first = cache->heads[c];
            FreeBlock* last = first;
            for (uint32_t i = 1; i < batch; ++i)
                last = last->next;
            cache->heads[c] = last->next;
            cache->counts[c] -= batch;
            GiveShared(c, first, last, batch);
        }

        uint32_t ClassOf(uint64_t bytes) noexcept { return kClassOfUnits.byUnits[(bytes + 15) / 16]; }

        // The checking form (VESKARIND_CHECKED_HEAP at configure time): a freed block is filled with
        // kFreedByte and waits in a first-in, first-out quarantine before it is reused, so a read
        // through a stale pointer sees 0xDDDD... (which faults as a pointer) instead of the next
        // owner's data, and a write through one is found when the block leaves the quarantine.
        constexpr uint8_t kFreedByte = 0xDD;
        constexpr uint64_t kQuarantineBytes = uint64_t(64) << 20;
        constexpr uint32_t kQuarantineSlots = uint32_t(1) << 21;
        // Larger blocks are filled and checked too, up to this size; beyond it they go back at once.
        constexpr uint64_t kLargestQuarantined = uint64_t(1) << 20;

        struct QuarantinedBlock
        {
            void* block;
            uint64_t bytes; // what was filled; 0 for none
            const void* freedFrom;
            // The block's first word when it was freed: for an object with virtual functions, its
            // class's table, which names what was written to after it went.
            uint64_t firstWord;
            bool small;
        };

        struct QuarantineRing
        {
            SpinLock lock;
            QuarantinedBlock* slots = nullptr; // a ring of kQuarantineSlots, made at the first free
            uint32_t head = 0;
            uint32_t count = 0;
            uint64_t bytes = 0;
        };
        QuarantineRing g_quarantine;

        void ReleaseFromQuarantine(const QuarantinedBlock& entry) noexcept;

        // VESKARIND_CHECKED_HEAP_STACKS=BYTES keeps the stack of each free of blocks of that size
        // (a class size, or a large block's size) in a ring, and a report on such a block shows the
        // stack that freed it: walking stacks on every free would cost too much.
        constexpr uint32_t kFreeStackSlots = 1u << 16;
        constexpr uint32_t kFreeStackFrames = 14;
        struct FreeStack
        {
            void* block;
            void* frames[kFreeStackFrames];
        };
        struct FreeStackRing
        {
            SpinLock lock;
            bool configured = false;
            uint64_t bytes = 0; // 0: no stacks kept
            FreeStack* slots = nullptr;
            uint32_t next = 0;
        };
        FreeStackRing g_freeStacks;

        // The size an aid's variable names, read once under the aid's lock: set up runs with a size
        // asked for and gives the size the aid then serves (0: the aid is off).
        template <typename SetUp>
        uint64_t ConfiguredBytes(SpinLock& lock, bool& configured, uint64_t& bytes, const char* variable,
                                 SetUp setUp) noexcept
        {
            if (!__atomic_load_n(&configured, __ATOMIC_ACQUIRE))
            {
                SpinLockGuard guard(lock);
                if (!configured)
                {
                    const DWORD lastError = GetLastError();
                    char value[32] = {};
                    const DWORD length = GetEnvironmentVariableA(variable, value, sizeof value);
                    const uint64_t wanted = length > 0 && length < sizeof value ? strtoull(value, nullptr, 10) : 0;
                    bytes = wanted != 0 ? setUp(wanted) : 0;
                    SetLastError(lastError);
                    __atomic_store_n(&configured, true, __ATOMIC_RELEASE);
                }
            }
            return bytes;
        }

        uint64_t FreeStackBytes() noexcept
        {
            return ConfiguredBytes(g_freeStacks.lock, g_freeStacks.configured, g_freeStacks.bytes,
                                   "VESKARIND_CHECKED_HEAP_STACKS", [](uint64_t wanted) -> uint64_t {
                                       g_freeStacks.slots = static_cast<FreeStack*>(
                                           VirtualAlloc(nullptr, sizeof(FreeStack) * kFreeStackSlots,
                                                        MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
                                       return g_freeStacks.slots != nullptr ? wanted : 0;
                                   });
        }

        void KeepFreeStack(void* block) noexcept
        {
            FreeStack stack{block, {}};
            RtlCaptureStackBackTrace(1, kFreeStackFrames, stack.frames, nullptr);
            SpinLockGuard guard(g_freeStacks.lock);
            g_freeStacks.slots[g_freeStacks.next] = stack;
            g_freeStacks.next = (g_freeStacks.next + 1) % kFreeStackSlots;
        }

        // VESKARIND_CHECKED_HEAP_GUARD=BYTES (a class size) gives each block of that class a page of
        // its own that is made inaccessible when the block is freed and never reused: the first read
        // or write through a stale pointer faults at the code that makes it, and the fault report
        // shows its stack. For hunting one fault: every such block costs a page.
        constexpr uint64_t kGuardRangeBytes = uint64_t(16) << 30;
        constexpr uint64_t kGuardPageBytes = 4096;
        struct GuardRange
        {
            SpinLock lock;
            bool configured = false;
            uint64_t bytes = 0; // the guarded class size; 0: none
            uintptr_t base = 0;
            uint64_t used = 0;
        };
        GuardRange g_guard;

        uint64_t GuardedBytes() noexcept
        {
            return ConfiguredBytes(g_guard.lock, g_guard.configured, g_guard.bytes, "VESKARIND_CHECKED_HEAP_GUARD",
                                   [](uint64_t wanted) -> uint64_t {
                                       if (wanted > kGuardPageBytes)
                                           return 0;
                                       g_guard.base = reinterpret_cast<uintptr_t>(
                                           VirtualAlloc(nullptr, kGuardRangeBytes, MEM_RESERVE, PAGE_NOACCESS));
                                       return g_guard.base != 0 ? wanted : 0;
                                   });
        }

        bool IsGuarded(const void* block) noexcept
        {
            const uintptr_t address = reinterpret_cast<uintptr_t>(block);
            return g_guard.base != 0 && address - g_guard.base < kGuardRangeBytes;
        }

        void* GuardedAllocate() noexcept
        {
            const DWORD lastError = GetLastError();
            void* block = nullptr;
            {
                SpinLockGuard guard(g_guard.lock);
                if (g_guard.used + kGuardPageBytes <= kGuardRangeBytes)
                {
                    block = VirtualAlloc(reinterpret_cast<void*>(g_guard.base + g_guard.used), kGuardPageBytes, MEM_COMMIT,
                                         PAGE_READWRITE);
                    if (block != nullptr)
                        g_guard.used += kGuardPageBytes;
                }
            }
            SetLastError(lastError);
            return block;
        }

        void KeepFreeStack(void* block) noexcept;
        uint64_t FreeStackBytes() noexcept;

        void GuardedFree(void* block) noexcept
        {
            if (FreeStackBytes() == g_guard.bytes)
                KeepFreeStack(block);
            const DWORD lastError = GetLastError();
            memset(block, kFreedByte, g_guard.bytes);
            DWORD old = 0;
            VirtualProtect(block, kGuardPageBytes, PAGE_NOACCESS, &old);
            SetLastError(lastError);
        }

        void VerifyFreedPattern(const QuarantinedBlock& entry) noexcept;

        // The blocks of the kept size freed last are still in the quarantine (it holds far more):
        // each free of that size checks them, so a write after free is found close to the code that
        // made it, which the stack of the check then shows.
        void VerifyRecentFrees() noexcept
        {
            constexpr uint32_t kRecent = 32;
            QuarantinedBlock recent[kRecent];
            uint32_t count = 0;
            {
                SpinLockGuard guard(g_freeStacks.lock);
                for (uint32_t i = 0; i < kRecent; ++i)
                {
                    const FreeStack& stack = g_freeStacks.slots[(g_freeStacks.next + kFreeStackSlots - 1 - i) % kFreeStackSlots];
                    if (stack.block == nullptr)
                        break;
                    recent[count++] = {stack.block, g_freeStacks.bytes, stack.frames[0], 0, true};
                }
            }
            for (uint32_t i = 0; i < count; ++i)
                VerifyFreedPattern(recent[i]);
        }

        // The newest kept stack of a free of the block, or null.
        const FreeStack* FindFreeStack(const void* block) noexcept
        {
            if (g_freeStacks.slots == nullptr)
                return nullptr;
            for (uint32_t i = 0; i < kFreeStackSlots; ++i)
            {
                const FreeStack& stack = g_freeStacks.slots[(g_freeStacks.next + kFreeStackSlots - 1 - i) % kFreeStackSlots];
                if (stack.block == block)
                    return &stack;
            }
            return nullptr;
        }

        // Ends the report with a line break and writes it to the error output and the debugger.
        void WriteReport(char* text, int length, int size) noexcept
        {
            if (length > 0 && length < size - 2)
            {
                text[length++] = '\n';
                text[length] = 0;
            }
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
            OutputDebugStringA(text);
        }

        // Appends the heading and the frames up to the first null, as far as the text has room.
        int AppendFrames(char* text, int length, int size, const char* heading, void* const* frames,
                         uint32_t count) noexcept
        {
            if (length > 0 && length < size - 40)
                length += snprintf(text + length, size - length, "%s", heading);
            for (uint32_t i = 0; i < count && frames[i] != nullptr && length > 0 && length < size - 24; ++i)
                length += snprintf(text + length, size - length, " %p", frames[i]);
            return length;
        }

        [[noreturn]] void ReportWriteAfterFree(const QuarantinedBlock& entry, uint64_t at) noexcept
        {
            const uint8_t found = static_cast<const uint8_t*>(entry.block)[at];
            const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
            char text[4096];
            int length = snprintf(text, sizeof text,
                                  "The checked heap found a freed block written to: the %s block of %llu bytes at "
                                  "%p holds 0x%02X at offset %llu where the freed pattern 0x%02X should be (a write "
                                  "after free, or the block was freed twice). It was freed from code at %p and its "
                                  "first word was then 0x%llx; the program is loaded at 0x%llx. Bytes written:",
                                  entry.small ? "small" : "large", static_cast<unsigned long long>(entry.bytes),
                                  entry.block, found, static_cast<unsigned long long>(at), kFreedByte, entry.freedFrom,
                                  static_cast<unsigned long long>(entry.firstWord), static_cast<unsigned long long>(base));
            // The runs of written bytes: their offsets and sizes tell the field and the store.
            const uint8_t* bytes = static_cast<const uint8_t*>(entry.block);
            uint32_t runs = 0;
            for (uint64_t i = at; i < entry.bytes && runs < 8 && length > 0 && length < static_cast<int>(sizeof text) - 160;)
            {
                if (bytes[i] == kFreedByte)
                {
                    ++i;
                    continue;
                }
                uint64_t end = i;
                while (end < entry.bytes && bytes[end] != kFreedByte && end - i < 16)
                    ++end;
                length += snprintf(text + length, sizeof text - length, " [%llu]", static_cast<unsigned long long>(i));
                for (uint64_t k = i; k < end; ++k)
                    length += snprintf(text + length, sizeof text - length, " %02X", bytes[k]);
                ++runs;
                i = end;
            }
            if (const FreeStack* stack = FindFreeStack(entry.block))
                length = AppendFrames(text, length, sizeof text, ". Stack of the free:", stack->frames, kFreeStackFrames);
            void* frames[32] = {};
            const USHORT depth = RtlCaptureStackBackTrace(1, 32, frames, nullptr);
            length = AppendFrames(text, length, sizeof text, ". Stack of the check:", frames, depth);
            WriteReport(text, length, sizeof text);
            abort();
        }

        // A read of a freed block faults on the pattern (as a pointer it is not canonical, and the
        // system reports such a fault at address FFFFFFFFFFFFFFFF). In the checking form an unhandled
        // fault prints the faulting stack, walked from the fault's own context, before the system's
        // handling ends the program.
        LONG WINAPI ReportUnhandledFault(EXCEPTION_POINTERS* pointers)
        {
            const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
            char text[4096];
            int length = snprintf(text, sizeof text,
                                  "Unhandled exception 0x%08lX at %p (address %p; the program is loaded at %p; "
                                  "freed blocks read as 0x%02X bytes). Stack:",
                                  static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                                  record->NumberParameters >= 2 ? reinterpret_cast<void*>(record->ExceptionInformation[1])
                                                                : nullptr,
                                  static_cast<void*>(GetModuleHandleW(nullptr)), kFreedByte);
            CONTEXT context = *pointers->ContextRecord;
            for (int frame = 0; frame < 48 && context.Rip != 0 && length > 0 && length < static_cast<int>(sizeof text) - 24;
                 ++frame)
            {
                length += snprintf(text + length, sizeof text - length, " %p", reinterpret_cast<void*>(context.Rip));
                DWORD64 imageBase = 0;
                RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
                if (function == nullptr)
                {
                    // A leaf: the return address is on top of the stack.
                    context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
                    context.Rsp += 8;
                    continue;
                }
                void* handlerData = nullptr;
                DWORD64 establisher = 0;
                RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                                 &establisher, nullptr);
            }
            // A fault on a guarded block that was freed: the stack of its free, when kept.
            const void* address =
                record->NumberParameters >= 2 ? reinterpret_cast<void*>(record->ExceptionInformation[1]) : nullptr;
            if (IsGuarded(address))
                if (const FreeStack* stack = FindFreeStack(reinterpret_cast<void*>(
                        reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(kGuardPageBytes - 1))))
                    length = AppendFrames(text, length, sizeof text, ". The block was freed at:", stack->frames,
                                          kFreeStackFrames);
            WriteReport(text, length, sizeof text);
            return EXCEPTION_CONTINUE_SEARCH;
        }

        struct FaultReportInstaller
        {
            FaultReportInstaller()
            {
                if (kCheckedHeap)
                    SetUnhandledExceptionFilter(&ReportUnhandledFault);
            }
        };
        FaultReportInstaller g_faultReportInstaller;

        void VerifyFreedPattern(const QuarantinedBlock& entry) noexcept
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(entry.block);
            for (uint64_t i = 0; i < entry.bytes; ++i)
                if (bytes[i] != kFreedByte)
                    ReportWriteAfterFree(entry, i);
        }

        // Fills the block and queues it; the blocks that leave the queue are checked and reused.
        void QuarantineFree(void* block, bool small, uint64_t bytes, const void* freedFrom) noexcept
        {
            if (!small && bytes > kLargestQuarantined)
            {
                CountLargeFreed(bytes);
                free(block);
                return;
            }
            if (FreeStackBytes() == bytes)
            {
                VerifyRecentFrees();
                KeepFreeStack(block);
            }
            uint64_t firstWord = 0;
            if (bytes >= sizeof firstWord)
                memcpy(&firstWord, block, sizeof firstWord);
            memset(block, kFreedByte, bytes);
            QuarantinedBlock leaving[8];
            uint32_t left = 0;
            {
                SpinLockGuard guard(g_quarantine.lock);
                if (g_quarantine.slots == nullptr)
                {
                    g_quarantine.slots = static_cast<QuarantinedBlock*>(VirtualAlloc(
                        nullptr, sizeof(QuarantinedBlock) * kQuarantineSlots, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
                    if (g_quarantine.slots == nullptr)
                        leaving[left++] = {block, bytes, freedFrom, firstWord, small};
                }
                if (g_quarantine.slots != nullptr)
                {
                    // Room first, so the ring never overruns; a few leave each time at most.
                    while (left < 8 && g_quarantine.count > 0 &&
                           (g_quarantine.count == kQuarantineSlots || g_quarantine.bytes + bytes > kQuarantineBytes))
                    {
                        leaving[left++] = g_quarantine.slots[g_quarantine.head];
                        g_quarantine.bytes -= leaving[left - 1].bytes;
                        g_quarantine.head = (g_quarantine.head + 1) % kQuarantineSlots;
                        --g_quarantine.count;
                    }
                    if (g_quarantine.count < kQuarantineSlots)
                    {
                        g_quarantine.slots[(g_quarantine.head + g_quarantine.count) % kQuarantineSlots] = {
                            block, bytes, freedFrom, firstWord, small};
                        ++g_quarantine.count;
                        g_quarantine.bytes += bytes;
                    }
                    else
                        leaving[left++] = {block, bytes, freedFrom, firstWord, small};
                }
            }
            for (uint32_t i = 0; i < left; ++i)
            {
                VerifyFreedPattern(leaving[i]);
                ReleaseFromQuarantine(leaving[i]);
            }
        }

        void ReleaseFromQuarantine(const QuarantinedBlock& entry) noexcept
        {
            if (entry.small)
                SmallRelease(entry.block, SmallOffset(entry.block), CurrentCache());
            else
            {
                CountLargeFreed(entry.bytes);
                free(entry.block);
            }
        }

        void SmallFree(void* block, uint64_t offset, const void* freedFrom) noexcept
        {
            ThreadCache* const cache = CurrentCache();
            DischargeSmall(cache, offset);
            if (kCheckedHeap)
                QuarantineFree(block, true, kClassSizes[g_spanClass[offset >> kSpanShift]], freedFrom);
            else
                SmallRelease(block, offset, cache);
        }

        // Freed blocks from 108 KiB to 16 MiB, kept for the next allocation of about their size.
        // The run-time library's heap decommits a freed block from about 110 KiB up (from about
        // 1 MiB up it unmaps the block's own region) and serves the next one from fresh pages,
        // each faulted in and zeroed on first touch: a page reading a long body in pieces, or a
        // script decoding one text after another, paid that for every byte. At most 16 MiB are
        // kept; the oldest go first, and a block not taken again within half a second goes back
        // at the next large allocation or free.
        namespace reused
        {
            constexpr uint64_t kSmallest = uint64_t(108) << 10;
            constexpr uint64_t kLargest = uint64_t(16) << 20;
            constexpr uint64_t kKeptBytes = uint64_t(16) << 20;
            constexpr uint64_t kLongestKeptMilliseconds = 500;
            // Room for the blocks a few arrays leave while they double (KeepAllFreedBlocks).
            constexpr uint32_t kSlots = 64;
            constexpr uint32_t kUsualSlots = 16;
            // Set by KeepAllFreedBlocks: no limit of size, total or age.
            bool g_keepAll = false;

            bool KeepingAll() noexcept { return __atomic_load_n(&g_keepAll, __ATOMIC_RELAXED); }

            struct Kept
            {
                SpinLock lock;
                // Oldest first.
                void* blocks[kSlots] = {};
                uint64_t sizes[kSlots] = {};
                uint64_t keptAt[kSlots] = {};
                uint32_t count = 0;
                uint64_t bytes = 0;
            };
            Kept g_kept;

            // Under the lock: takes the block at index out of the list.
            void* RemoveAt(Kept& kept, uint32_t index) noexcept
            {
                void* block = kept.blocks[index];
                kept.bytes -= kept.sizes[index];
                for (uint32_t i = index; i + 1 < kept.count; ++i)
                {
                    kept.blocks[i] = kept.blocks[i + 1];
                    kept.sizes[i] = kept.sizes[i + 1];
                    kept.keptAt[i] = kept.keptAt[i + 1];
                }
                --kept.count;
                return block;
            }

            // Under the lock: takes out the blocks kept before the time given (milliseconds since
            // start-up), into released, and answers how many.
            uint32_t RemoveKeptBefore(Kept& kept, uint64_t before, void** released) noexcept
            {
                uint32_t count = 0;
                while (kept.count != 0 && kept.keptAt[0] < before)
                    released[count++] = RemoveAt(kept, 0);
                return count;
            }

            uint64_t AgedBefore(uint64_t now) noexcept
            {
                if (KeepingAll())
                    return 0;
                return now > kLongestKeptMilliseconds ? now - kLongestKeptMilliseconds : 0;
            }

            // A kept block of at least bytes and at most half as large again, the smallest such, and
            // its size.
            void* Take(uint64_t bytes, uint64_t& size) noexcept
            {
                void* released[kSlots];
                Kept& kept = g_kept;
                const uint64_t now = GetTickCount64();
                kept.lock.Lock();
                const uint32_t releasedCount = RemoveKeptBefore(kept, AgedBefore(now), released);
                uint32_t best = kSlots;
                for (uint32_t i = 0; i < kept.count; ++i)
                    if (kept.sizes[i] >= bytes && kept.sizes[i] <= bytes + bytes / 2 &&
                        (best == kSlots || kept.sizes[i] < kept.sizes[best]))
                        best = i;
                size = best != kSlots ? kept.sizes[best] : 0;
                void* block = best != kSlots ? RemoveAt(kept, best) : nullptr;
                kept.lock.Unlock();
                for (uint32_t i = 0; i < releasedCount; ++i)
                    free(released[i]);
                return block;
            }

            // Keeps the block, handing back the aged ones and the oldest when that is needed for room.
            void Keep(void* block, uint64_t size) noexcept
            {
                void* released[kSlots];
                Kept& kept = g_kept;
                const uint64_t now = GetTickCount64();
                kept.lock.Lock();
                uint32_t releasedCount = RemoveKeptBefore(kept, AgedBefore(now), released);
                const bool all = KeepingAll();
                while (kept.count != 0 &&
                       (kept.count == kSlots || (!all && (kept.count >= kUsualSlots || kept.bytes + size > kKeptBytes))))
                    released[releasedCount++] = RemoveAt(kept, 0);
                kept.blocks[kept.count] = block;
                kept.sizes[kept.count] = size;
                kept.keptAt[kept.count] = now;
                ++kept.count;
                kept.bytes += size;
                kept.lock.Unlock();
                for (uint32_t i = 0; i < releasedCount; ++i)
                    free(released[i]);
            }

            void Release(uint64_t before) noexcept
            {
                void* released[kSlots];
                Kept& kept = g_kept;
                kept.lock.Lock();
                const uint32_t releasedCount = RemoveKeptBefore(kept, before, released);
                kept.lock.Unlock();
                for (uint32_t i = 0; i < releasedCount; ++i)
                    free(released[i]);
            }
        }

        void LargeFree(void* block, const void* freedFrom) noexcept
        {
            if (kCheckedHeap)
            {
                QuarantineFree(block, false, _msize(block), freedFrom);
                return;
            }
            const uint64_t size = _msize(block);
            CountLargeFreed(size);
            if (size >= reused::kSmallest && (size <= reused::kLargest || reused::KeepingAll()))
                reused::Keep(block, size);
            else
                free(block);
        }

        void FreeCalledFrom(void* block, const void* freedFrom) noexcept
        {
            if (block == nullptr)
                return;
            if (kCheckedHeap && IsGuarded(block))
            {
                GuardedFree(block);
                return;
            }
            const uint64_t offset = SmallOffset(block);
            if (offset != UINT64_MAX)
                SmallFree(block, offset, freedFrom);
            else
            {
                detail::ForgetLargeBlock(block);
                LargeFree(block, freedFrom);
            }
        }
    }

    namespace
    {
        // Grows or shrinks a large block where it lies, its memory account allowing.
        bool ExpandLarge(void* block, uint64_t bytes) noexcept
        {
            uint64_t before = 0;
            if (!detail::ResizeLargeBlock(block, bytes, before))
                return false;
            const uint64_t size = _msize(block);
            if (_expand(block, bytes) == block)
            {
                CountLargeHeld(bytes);
                CountLargeFreed(size);
                return true;
            }
            uint64_t ignored = 0;
            detail::ResizeLargeBlock(block, before, ignored);
            return false;
        }
    }

    namespace detail
    {
        void SetSmallBlockSlot(uint8_t slot) noexcept
        {
            ThreadCache* cache = CurrentCache();
            if (cache == kRetired)
                return;
            cache->accountSlot = slot;
            cache->accountGeneration = slot != 0 ? SmallBlockGeneration(slot) : 0;
        }

        void HandOverSmallBlockCounts() noexcept
        {
            ThreadCache* cache = CurrentCache();
            if (cache != kRetired)
                HandOverCounts(cache);
        }

        void* AllocateUncounted(uint64_t bytes) noexcept
        {
            if (bytes <= kLargestSmall)
                if (void* block = SmallAllocate(ClassOf(bytes != 0 ? bytes : 1), false))
                    return block;
            const MemoryAccountScope none(nullptr);
            return SystemDefaultAllocator::Allocate(bytes);
        }

        void ClearSmallBlockMarks(uint8_t slot) noexcept
        {
            if (__atomic_load_n(&g_reservedBytes, __ATOMIC_ACQUIRE) == 0)
                return;
            // The spans' records are committed with their spans, before the committed size is told.
            const uint64_t spans = __atomic_load_n(&g_committedBytes, __ATOMIC_ACQUIRE) >> kSpanShift;
            const uint64_t bit = uint64_t(1) << (slot % 64);
            constexpr uint64_t kMarksPerSpan = kSpanBytes >> kMarkShift;
            for (uint64_t span = 0; span < spans; ++span)
            {
                // No thread marks blocks with the slot while it is cleared: the record stays clear.
                uint64_t& word = g_spanSlots[span * kSlotWordsPerSpan + slot / 64];
                if ((__atomic_load_n(&word, __ATOMIC_RELAXED) & bit) == 0)
                    continue;
                __atomic_fetch_and(&word, ~bit, __ATOMIC_RELAXED);
                // A block freed and taken again meanwhile may carry another slot by now: only this
                // slot's marks are cleared.
                uint8_t* const end = g_marks + (span + 1) * kMarksPerSpan;
                for (uint8_t* at = g_marks + span * kMarksPerSpan; at < end;)
                {
                    at = static_cast<uint8_t*>(memchr(at, slot, static_cast<size_t>(end - at)));
                    if (at == nullptr)
                        break;
                    uint8_t expected = slot;
                    __atomic_compare_exchange_n(at, &expected, uint8_t(0), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
                    ++at;
                }
            }
        }
    }

    uint64_t PhysicalMemoryBytes() noexcept
    {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
    }

    void* SystemDefaultAllocator::Allocate(uint64_t bytes) noexcept
    {
        if (bytes <= kLargestSmall)
        {
            void* block = SmallAllocate(ClassOf(bytes != 0 ? bytes : 1));
            if (block != nullptr)
                return block;
        }
        // A block above the small classes counts to the thread's memory account, which may refuse it.
        MemoryAccount* account = nullptr;
        if (!detail::MayTakeLargeBlock(bytes, account))
            return nullptr;
        void* block = nullptr;
        uint64_t size = 0;
        if (!kCheckedHeap && bytes >= reused::kSmallest && (bytes <= reused::kLargest || reused::KeepingAll()))
            block = reused::Take(bytes, size);
        if (block == nullptr)
        {
            size = bytes != 0 ? bytes : 1;
            block = malloc(size);
        }
        if (block != nullptr)
            CountLargeHeld(size);
        detail::RecordLargeBlock(block, bytes, account);
        return block;
    }

    void* SystemDefaultAllocator::AllocateZeroed(uint64_t bytes) noexcept
    {
        if (bytes <= kLargestSmall)
        {
            void* block = SmallAllocate(ClassOf(bytes != 0 ? bytes : 1));
            if (block != nullptr)
            {
                memset(block, 0, bytes);
                return block;
            }
        }
        MemoryAccount* account = nullptr;
        if (!detail::MayTakeLargeBlock(bytes, account))
            return nullptr;
        void* block = calloc(1, bytes != 0 ? bytes : 1);
        if (block != nullptr)
            CountLargeHeld(bytes != 0 ? bytes : 1);
        detail::RecordLargeBlock(block, bytes, account);
        return block;
    }

    bool SystemDefaultAllocator::ExpandInPlace(void* block, uint64_t bytes) noexcept
    {
        if (block == nullptr || bytes == 0)
            return false;
        if (kCheckedHeap && IsGuarded(block))
            return bytes <= g_guard.bytes;
        const uint64_t offset = SmallOffset(block);
        if (offset != UINT64_MAX)
            return bytes <= kClassSizes[g_spanClass[offset >> kSpanShift]];
        return ExpandLarge(block, bytes);
    }

    void* SystemDefaultAllocator::Reallocate(void* block, uint64_t bytes) noexcept
    {
        if (block == nullptr)
            return Allocate(bytes);
        if (kCheckedHeap && IsGuarded(block))
        {
            if (bytes <= g_guard.bytes)
                return block;
            void* moved = Allocate(bytes);
            if (moved != nullptr)
            {
                memcpy(moved, block, g_guard.bytes);
                GuardedFree(block);
            }
            return moved;
        }
        const uint64_t offset = SmallOffset(block);
        if (offset == UINT64_MAX)
        {
            // A block that grows and cannot stay where it is is moved here rather than by realloc,
            // whose copy on this platform goes a byte at a time: a large array doubling its way up
            // spent more in those copies than in filling it.
            const uint64_t size = _msize(block);
            if (bytes > size)
            {
                if (ExpandLarge(block, bytes))
                    return block;
                void* moved = Allocate(bytes);
                if (moved == nullptr)
                    return nullptr;
                memcpy(moved, block, size);
                detail::ForgetLargeBlock(block);
                // Handed straight back, as realloc would: a block outgrown is not kept for reuse.
                if (kCheckedHeap)
                    LargeFree(block, __builtin_return_address(0));
                else
                {
                    CountLargeFreed(size);
                    free(block);
                }
                return moved;
            }
            // realloc with size 0 would free the block; callers never shrink to nothing. The block
            // may move: its record follows it.
            uint64_t recorded = 0;
            MemoryAccount* account = detail::ForgetLargeBlock(block, &recorded);
            void* shrunk = realloc(block, bytes != 0 ? bytes : 1);
            if (shrunk != nullptr)
            {
                CountLargeHeld(bytes != 0 ? bytes : 1);
                CountLargeFreed(size);
            }
            detail::RecordLargeBlock(shrunk != nullptr ? shrunk : block, shrunk != nullptr ? bytes : recorded, account);
            return shrunk;
        }
        const uint32_t size = kClassSizes[g_spanClass[offset >> kSpanShift]];
        if (bytes <= size)
            return block;
        void* moved = Allocate(bytes);
        if (moved == nullptr)
            return nullptr;
        memcpy(moved, block, size);
        SmallFree(block, offset, __builtin_return_address(0));
        return moved;
    }

    void SystemDefaultAllocator::Free(void* block) noexcept { FreeCalledFrom(block, __builtin_return_address(0)); }

    bool CheckedHeap() noexcept { return kCheckedHeap; }

    uint64_t KeptLargeBytes() noexcept
    {
        SpinLockGuard guard(reused::g_kept.lock);
        return reused::g_kept.bytes;
    }

    void KeepAllFreedBlocks(bool keep) noexcept
    {
        __atomic_store_n(&reused::g_keepAll, keep, __ATOMIC_RELAXED);
        if (!keep)
            ReleaseKeptBlocks();
    }

    bool KeepingAllFreedBlocks() noexcept { return reused::KeepingAll(); }

    void ReleaseKeptBlocks(uint64_t keptForMilliseconds) noexcept
    {
        const uint64_t now = GetTickCount64();
        reused::Release(keptForMilliseconds < now ? now - keptForMilliseconds + 1 : 0);
    }

    void ReleaseQuarantinedBlocks() noexcept
    {
        for (;;)
        {
            QuarantinedBlock entry;
            {
                SpinLockGuard guard(g_quarantine.lock);
                if (g_quarantine.count == 0)
                    return;
                entry = g_quarantine.slots[g_quarantine.head];
                g_quarantine.bytes -= entry.bytes;
                g_quarantine.head = (g_quarantine.head + 1) % kQuarantineSlots;
                --g_quarantine.count;
            }
            VerifyFreedPattern(entry);
            ReleaseFromQuarantine(entry);
        }
    }

    uint64_t HeldBytes() noexcept
    {
        uint64_t held = __atomic_load_n(&g_largeHeldBytes, __ATOMIC_RELAXED);
        const ThreadCache* const cache = CurrentCache();
        for (uint32_t c = 0; c < kClassCount; ++c)
        {
            SharedClass& shared = g_classes[c];
            uint64_t blocks = 0;
            {
                SpinLockGuard guard(shared.lock);
                blocks = shared.carved - shared.count;
            }
            if (cache != kRetired)
                blocks -= cache->counts[c];
            held += blocks * kClassSizes[c];
        }
        return held;
    }

    uint64_t SharedSmallBlocks(uint64_t bytes) noexcept
    {
        if (bytes == 0 || bytes > kLargestSmall)
            return 0;
        SharedClass& shared = g_classes[ClassOf(bytes)];
        SpinLockGuard guard(shared.lock);
        return shared.count;
    }
}

// The program's new and delete take the same small blocks as its strings and arrays, and fail
// as they do (core::OutOfMemory, a std::bad_alloc).
void* operator new(std::size_t size)
{
    void* block = core::SystemDefaultAllocator::Allocate(size);
    if (block == nullptr)
        core::detail::ThrowOutOfMemory();
    return block;
}

void* operator new[](std::size_t size)
{
    void* block = core::SystemDefaultAllocator::Allocate(size);
    if (block == nullptr)
        core::detail::ThrowOutOfMemory();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return core::SystemDefaultAllocator::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return core::SystemDefaultAllocator::Allocate(size); }
void operator delete(void* block) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
void operator delete[](void* block) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
void operator delete(void* block, std::size_t) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
void operator delete[](void* block, std::size_t) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
void operator delete(void* block, const std::nothrow_t&) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { core::FreeCalledFrom(block, __builtin_return_address(0)); }
