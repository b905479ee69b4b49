#pragma once

// core::MemoryAccount: a bound on the memory one owner's work holds (a script runtime's), so that
// one hostile or runaway owner meets a clean allocation failure instead of taking the machine.
//
// Two kinds of bytes count against the limit:
// - blocks above the allocator's small classes (more than 1 KiB) taken while the account is the
//   thread's current one (MemoryAccountScope): the allocator refuses one that would pass the
//   limit (it answers null, as when the system refuses, and callers raise core::OutOfMemory) and
//   records each one it grants, so that whoever frees it, on whatever thread, gives its bytes
//   back to this account;
// - bytes the owner counts itself on its own thread (AddOwnBytes, as a heap counts its cells).
// A Grace scope lifts the limit for the little work of reporting the failure. Destroying an
// account forgets its recorded blocks (they stay valid, counted nowhere).
//
// The current account is per thread; the records are shared under one lock, taken only for blocks
// above the small classes. Nothing here throws.

#include <cstdint>

namespace core
{
    class MemoryAccount
    {
    public:
        explicit MemoryAccount(uint64_t limit) noexcept : m_limit(limit) {}
        MemoryAccount(const MemoryAccount&) = delete;
        MemoryAccount& operator=(const MemoryAccount&) = delete;
        ~MemoryAccount();

        uint64_t Limit() const noexcept { return m_limit; }
        void SetLimit(uint64_t limit) noexcept { m_limit = limit; }
        // Recorded blocks and own bytes together.
        uint64_t Bytes() const noexcept { return BlockBytes() + m_ownBytes; }
        uint64_t BlockBytes() const noexcept { return __atomic_load_n(&m_blockBytes, __ATOMIC_RELAXED); }
        uint64_t OwnBytes() const noexcept { return m_ownBytes; }
        // Owner-counted bytes; only the owner's thread calls these.
        void AddOwnBytes(uint64_t bytes) noexcept { m_ownBytes += bytes; }
        void RemoveOwnBytes(uint64_t bytes) noexcept { m_ownBytes = bytes < m_ownBytes ? m_ownBytes - bytes : 0; }
        // Past the limit, outside any grace.
        bool IsOver() const noexcept { return m_grace == 0 && Bytes() > m_limit; }
        // Whether that many more bytes fit (always inside a grace).
        bool Fits(uint64_t bytes) const noexcept { return m_grace != 0 || Bytes() + bytes <= m_limit; }
        // Allocations the limit refused so far.
        uint64_t Refusals() const noexcept { return __atomic_load_n(&m_refusals, __ATOMIC_RELAXED); }

        // Lifts the limit of the account for its scope (nests).
        class Grace
        {
        public:
            explicit Grace(MemoryAccount* account) noexcept : m_account(account)
            {
                if (m_account != nullptr)
                    ++m_account->m_grace;
            }
            ~Grace()
            {
                if (m_account != nullptr)
                    --m_account->m_grace;
            }
            Grace(const Grace&) = delete;
            Grace& operator=(const Grace&) = delete;

        private:
            MemoryAccount* m_account;
        };

    private:
        friend struct MemoryAccountBlocks;

        uint64_t m_limit;
        uint64_t m_blockBytes = 0;
        uint64_t m_ownBytes = 0;
        uint64_t m_refusals = 0;
        uint32_t m_grace = 0;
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
        // Makes the account the thread's current one and answers the one before (for a coroutine
        // switch, whose account goes with the coroutine).
        MemoryAccount* SwapCurrentMemoryAccount(MemoryAccount* account) noexcept;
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
    }
}
