#pragma once

// core::MemoryAccount: a bound on the memory one owner's work holds (a script runtime's, or a page's
// runtimes on several threads together), so that one hostile or runaway owner meets a clean
// allocation failure instead of taking the machine.
//
// Three kinds of bytes count against the limit:
// - blocks above the allocator's small classes (more than 1 KiB) taken while the account is the
//   thread's current one (MemoryAccountScope): the allocator refuses one that would pass the
//   limit (it answers null, as when the system refuses, and callers raise core::OutOfMemory) and
//   records each one it grants, so that whoever frees it, on whatever thread, gives its bytes
//   back to this account;
// - small blocks taken while the account is current: the allocator marks each with the account's
//   slot and counts them per thread, handing the counts over in batches (SmallBatchBytes), so a
//   small block costs no locked instruction; whoever frees it gives its bytes back here. Small
//   blocks are never refused: the next cell or large block past the limit is;
// - bytes the owners count themselves (AddOwnBytes, as a heap counts its cells), from any thread.
// A Grace scope lifts the limit for the little work of reporting the failure (or, given an
// allowance, lets the work go that far past it), on its own thread only: a shared account's other
// threads stay held to it meanwhile. Destroying an
// account forgets its recorded blocks (they stay valid, counted nowhere). An account may be shared
// between threads (counted references): a page's workers draw on its budget.
//
// The current account is per thread; the large blocks' records are shared under one lock, taken
// only for blocks above the small classes. Nothing here throws.

#include "core/Pointer.h"

#include <cstdint>

namespace core
{
    namespace detail
    {
        struct CoroutineMemory;
    }

    class MemoryAccount : public detail::AtomicRefCountBase<MemoryAccount>
    {
    public:
        // The small-block counts a thread keeps before it hands them to their account.
        static constexpr int64_t SmallBatchBytes = int64_t(64) << 10;

        explicit MemoryAccount(uint64_t limit) noexcept;
        MemoryAccount(const MemoryAccount&) = delete;
        MemoryAccount& operator=(const MemoryAccount&) = delete;
        ~MemoryAccount() override;

        uint64_t Limit() const noexcept { return __atomic_load_n(&m_limit, __ATOMIC_RELAXED); }
        void SetLimit(uint64_t limit) noexcept { __atomic_store_n(&m_limit, limit, __ATOMIC_RELAXED); }
        // Recorded blocks, small blocks handed over and own bytes together.
        uint64_t Bytes() const noexcept { return BlockBytes() + SmallBytes() + OwnBytes(); }
        uint64_t BlockBytes() const noexcept { return __atomic_load_n(&m_blockBytes, __ATOMIC_RELAXED); }
        // Small blocks as the threads handed them over (a block freed on a thread whose count was
        // not handed over yet may take it below zero for a while: that reads as 0).
        uint64_t SmallBytes() const noexcept { return NotBelowZero(__atomic_load_n(&m_smallBytes, __ATOMIC_RELAXED)); }
        uint64_t OwnBytes() const noexcept { return NotBelowZero(__atomic_load_n(&m_ownBytes, __ATOMIC_RELAXED)); }
        // Owner-counted bytes, from any thread; counters batch them (each call is a locked add).
        void AddOwnBytes(uint64_t bytes) noexcept
        {
            __atomic_add_fetch(&m_ownBytes, static_cast<int64_t>(bytes), __ATOMIC_RELAXED);
        }
        void RemoveOwnBytes(uint64_t bytes) noexcept
        {
            __atomic_sub_fetch(&m_ownBytes, static_cast<int64_t>(bytes), __ATOMIC_RELAXED);
        }
        // Past the limit, and past what a grace of the calling thread allows beyond it.
        bool IsOver() const noexcept
        {
            const uint64_t used = Bytes();
            const uint64_t limit = Limit();
            return used > limit && used - limit > GraceAllowance();
        }
        // Whether that many more bytes fit, within the limit and what a grace of the calling thread
        // allows beyond it; a count near 2^64 must not wrap the sum into one that fits.
        bool Fits(uint64_t bytes) const noexcept
        {
            const uint64_t limit = Limit();
            const uint64_t used = Bytes();
            if (used <= limit && bytes <= limit - used)
                return true;
            const uint64_t allowance = GraceAllowance();
            const uint64_t bound = allowance > UINT64_MAX - limit ? UINT64_MAX : limit + allowance;
            return used <= bound && bytes <= bound - used;
        }
        // Whether the calling thread holds a Grace on the account (of any allowance).
        bool InGrace() const noexcept { return GraceAllowance() != 0; }
        // The bytes past the limit the calling thread's graces on the account allow (the largest
        // of them; UINT64_MAX for a grace without bound, 0 for none). Asked only past the limit.
        uint64_t GraceAllowance() const noexcept;
        // Allocations the limit refused so far.
        uint64_t Refusals() const noexcept { return __atomic_load_n(&m_refusals, __ATOMIC_RELAXED); }
        // The allocator's slot of the account for its small blocks (0: they are not counted, when
        // more accounts live at once than there are slots).
        uint8_t SmallSlot() const noexcept { return m_smallSlot; }

        // Lifts the limit of the account for its scope, for the thread that holds it only (nests,
        // also with graces on other accounts): the checks run on the allocating thread, so one
        // thread reporting its failure or collecting never lets another thread of a shared account
        // grow past the limit. Scopes end in the reverse order of their start on their thread.
        class Grace
        {
        public:
            // A grace without bound: the little work of reporting a failure, collecting.
            explicit Grace(MemoryAccount* account) noexcept : Grace(account, UINT64_MAX) {}
            // Lets the thread's work go up to allowance bytes past the limit (at least 1).
            Grace(MemoryAccount* account, uint64_t allowance) noexcept;
            ~Grace();
            Grace(const Grace&) = delete;
            Grace& operator=(const Grace&) = delete;

        private:
            friend class MemoryAccount;
            friend struct detail::CoroutineMemory;
            const MemoryAccount* m_account;
            uint64_t m_allowance;
            // The thread's grace around this one (for the outermost grace a coroutine holds, that of
            // the side that resumed the coroutine last).
            mutable const Grace* m_outer;
        };

    private:
        friend struct MemoryAccountBlocks;
        friend struct MemoryAccountSmallBlocks;

        static uint64_t NotBelowZero(int64_t bytes) noexcept { return bytes > 0 ? static_cast<uint64_t>(bytes) : 0; }

        uint64_t m_limit;
        uint64_t m_blockBytes = 0;
        int64_t m_smallBytes = 0;
        int64_t m_ownBytes = 0;
        uint64_t m_refusals = 0;
        uint8_t m_smallSlot = 0;
    };

    // Makes the account the thread's current one for its scope (null: none), restoring the one
    // before at its end.
    class MemoryAccountScope
    {
    public:
        explicit MemoryAccountScope(MemoryAccount* account) noexcept;
        ~MemoryAccountScope();
        MemoryAccountScope(const MemoryAccountScope&) = delete;
        MemoryAccountScope& operator=(const MemoryAccountScope&) = delete;

    private:
        MemoryAccount* m_saved;
    };

    MemoryAccount* CurrentMemoryAccount() noexcept;

    // The machine's physical memory in bytes (0 when unknown).
    uint64_t PhysicalMemoryBytes() noexcept;

    namespace detail
    {
        // Makes the account the thread's current one and answers the one before.
        MemoryAccount* SwapCurrentMemoryAccount(MemoryAccount* account) noexcept;
        // What goes with a coroutine to whatever thread resumes it: the thread's current account as
        // the coroutine last left it, and the graces it holds on its stack (innermost and outermost;
        // none: both null). While it runs its graces lie on top of those of the side that resumed
        // it, on that side's thread; when it switches back they leave that thread's chain, so that
        // what the thread runs next (another coroutine, on the same account maybe) is not graced by
        // them, and a coroutine that goes on on another thread leaves no link into its stack behind.
        struct CoroutineMemory
        {
            // On the switch into the coroutine: the thread takes up what the coroutine holds, and
            // the answer is what the thread had (its account and innermost grace).
            CoroutineMemory TakeUp() noexcept;
            // On the switch back, given what TakeUp answered.
            void PutDown(const CoroutineMemory& outside) noexcept;

            MemoryAccount* account = nullptr;
            const MemoryAccount::Grace* innermostGrace = nullptr;
            const MemoryAccount::Grace* outermostGrace = nullptr;
        };
        // The allocators' side, for blocks above the small classes. MayTakeLargeBlock before taking
        // bytes: false when the thread's current account refuses them; the current account, or
        // null, comes back in account. RecordLargeBlock once the block was had counts it to that
        // account (nothing for a null block or account). ForgetLargeBlock before a block is freed
        // or moved gives its bytes back and answers its account (null: not recorded).
        // ResizeLargeBlock before a recorded block grows or shrinks where it lies: false, with
        // nothing changed, when its account refuses the growth.
        bool MayTakeLargeBlock(uint64_t bytes, MemoryAccount*& account) noexcept;
        void RecordLargeBlock(void* block, uint64_t bytes, MemoryAccount* account) noexcept;
        MemoryAccount* ForgetLargeBlock(void* block, uint64_t* bytes = nullptr) noexcept;
        // before gets the bytes recorded until now (to put back), or bytes itself when the block
        // is not recorded.
        bool ResizeLargeBlock(void* block, uint64_t bytes, uint64_t& before) noexcept;
        // The allocator's side, for small blocks: a slot for a new account (0 when none is free),
        // given back when the account goes (its blocks then count nowhere); the slot small blocks
        // the thread takes now are marked with (0: none); and the small-block counts of the
        // thread not handed over yet, handed over now.
        constexpr uint32_t kSmallBlockSlots = 256;
        uint8_t TakeSmallBlockSlot(MemoryAccount* account) noexcept;
        void ReleaseSmallBlockSlot(uint8_t slot) noexcept;
        void SetSmallBlockSlot(uint8_t slot) noexcept;
        void HandOverSmallBlockCounts() noexcept;
        // Adds small-block bytes counted on some thread to the account of the slot (for the
        // allocator's batches: under the slots' lock, so the account cannot go meanwhile).
        void AddSmallBlockBytes(uint8_t slot, uint32_t generation, int64_t bytes) noexcept;
        // A block as SystemDefaultAllocator::Allocate gives it, counted to no account (for an
        // owner that counts what it holds itself, as a heap its pooled cells).
        void* AllocateUncounted(uint64_t bytes) noexcept;
        // The slot's generation, changed whenever the slot is taken or given back.
        uint32_t SmallBlockGeneration(uint8_t slot) noexcept;
        // The allocator forgets which of its blocks carry the slot (defined beside the allocator).
        void ClearSmallBlockMarks(uint8_t slot) noexcept;
    }
}
