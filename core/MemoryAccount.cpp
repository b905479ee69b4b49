#include "core/MemoryAccount.h"

#include "core/SpinLock.h"

#include <cstdlib>

namespace core
{
    namespace
    {
        struct ThreadMemory
        {
            MemoryAccount* currentAccount = nullptr;
            // The innermost grace the thread holds (each links to the one around it).
            const MemoryAccount::Grace* innermostGrace = nullptr;
        };
        // One thread-local record: a coroutine switch reads and writes both with one look-up.
        thread_local ThreadMemory t_memory;
    }

    // The recorded blocks: one open-addressing table (linear probing, deletion by backward shift)
    // under a spin lock, its slots from the C library's heap so that recording never enters the
    // allocator it serves.
    struct MemoryAccountBlocks
    {
        struct BlockRecord
        {
            void* block; // null: an empty slot
            MemoryAccount* account;
            uint64_t bytes;
        };

        SpinLock lock;
        BlockRecord* slots = nullptr;
        uint64_t capacity = 0; // a power of two, or 0
        uint64_t count = 0;

        static void Add(MemoryAccount* account, uint64_t bytes) noexcept
        {
            __atomic_add_fetch(&account->m_blockBytes, bytes, __ATOMIC_RELAXED);
        }
        static void Subtract(MemoryAccount* account, uint64_t bytes) noexcept
        {
            __atomic_sub_fetch(&account->m_blockBytes, bytes, __ATOMIC_RELAXED);
        }
        static void Refuse(MemoryAccount* account) noexcept
        {
            __atomic_add_fetch(&account->m_refusals, 1, __ATOMIC_RELAXED);
        }

        static uint64_t Hash(const void* block) noexcept
        {
            uint64_t x = reinterpret_cast<uintptr_t>(block) >> 4;
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            x ^= x >> 33;
            return x;
        }

        // Room for one more record at a load of at most a half; false when the table cannot grow.
        bool Reserve() noexcept
        {
            if ((count + 1) * 2 <= capacity)
                return true;
            const uint64_t grown = capacity == 0 ? 1024 : capacity * 2;
            auto* fresh = static_cast<BlockRecord*>(calloc(grown, sizeof(BlockRecord)));
            if (fresh == nullptr)
                return false;
            for (uint64_t i = 0; i < capacity; ++i)
                if (slots[i].block != nullptr)
                {
                    uint64_t at = Hash(slots[i].block) & (grown - 1);
                    while (fresh[at].block != nullptr)
                        at = (at + 1) & (grown - 1);
                    fresh[at] = slots[i];
                }
            free(slots);
            slots = fresh;
            capacity = grown;
            return true;
        }

        BlockRecord* Find(const void* block) noexcept
        {
            if (capacity == 0)
                return nullptr;
            for (uint64_t at = Hash(block) & (capacity - 1);; at = (at + 1) & (capacity - 1))
            {
                if (slots[at].block == block)
                    return &slots[at];
                if (slots[at].block == nullptr)
                    return nullptr;
            }
        }

        void Remove(BlockRecord* record) noexcept
        {
            uint64_t hole = static_cast<uint64_t>(record - slots);
            slots[hole].block = nullptr;
            --count;
            // Moves back each later record of the run whose home is not between the hole and it.
            for (uint64_t at = (hole + 1) & (capacity - 1); slots[at].block != nullptr; at = (at + 1) & (capacity - 1))
            {
                const uint64_t home = Hash(slots[at].block) & (capacity - 1);
                const bool stays = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
                if (stays)
                    continue;
                slots[hole] = slots[at];
                slots[at].block = nullptr;
                hole = at;
            }
        }
    };

    // The accounts' slots for small blocks: the allocator marks a small block with a slot's number,
    // and threads hand their counts over with the slot's generation, so that a count or a block of
    // an account that went is never given to the slot's next account.
    struct MemoryAccountSmallBlocks
    {
        SpinLock lock;
        MemoryAccount* accounts[detail::kSmallBlockSlots] = {};
        uint32_t generations[detail::kSmallBlockSlots] = {};
        uint32_t next = 1;

        static void Add(MemoryAccount* account, int64_t bytes) noexcept
        {
            __atomic_add_fetch(&account->m_smallBytes, bytes, __ATOMIC_RELAXED);
        }
    };

    namespace
    {
        MemoryAccountBlocks g_accountBlocks;
        uint64_t g_accountRecordCount = 0; // read without the lock by frees
        MemoryAccountSmallBlocks g_smallBlocks;
        // Holds a slot whose marks are being cleared, so that no account takes it meanwhile.
        MemoryAccount* const kClearingSlot = reinterpret_cast<MemoryAccount*>(uintptr_t(1));
    }

    MemoryAccount::MemoryAccount(uint64_t limit) noexcept : m_limit(limit)
    {
        m_smallSlot = detail::TakeSmallBlockSlot(this);
    }

    MemoryAccount::~MemoryAccount()
    {
        // First, so that the thread marks no block for the slot once its marks are cleared.
        if (t_memory.currentAccount == this)
            detail::SwapCurrentMemoryAccount(nullptr);
        if (m_smallSlot != 0)
            detail::ReleaseSmallBlockSlot(m_smallSlot);
        SpinLockGuard guard(g_accountBlocks.lock);
        for (uint64_t i = 0; i < g_accountBlocks.capacity;)
        {
            MemoryAccountBlocks::BlockRecord& record = g_accountBlocks.slots[i];
            if (record.block != nullptr && record.account == this)
            {
                // The shift may bring a later record into this slot: look at it again.
                g_accountBlocks.Remove(&record);
                continue;
            }
            ++i;
        }
        __atomic_store_n(&g_accountRecordCount, g_accountBlocks.count, __ATOMIC_RELAXED);
    }

    MemoryAccount::Grace::Grace(MemoryAccount* account, uint64_t allowance) noexcept
        : m_account(account), m_allowance(allowance != 0 ? allowance : 1), m_outer(t_memory.innermostGrace)
    {
        if (m_account != nullptr)
            t_memory.innermostGrace = this;
    }

    MemoryAccount::Grace::~Grace()
    {
        if (m_account != nullptr)
            t_memory.innermostGrace = m_outer;
    }

    // Asked only past the limit, so the walk (as deep as the graces nest) stays off the hot path.
    uint64_t MemoryAccount::GraceAllowance() const noexcept
    {
        uint64_t allowance = 0;
        for (const Grace* grace = t_memory.innermostGrace; grace != nullptr; grace = grace->m_outer)
            if (grace->m_account == this && grace->m_allowance > allowance)
                allowance = grace->m_allowance;
        return allowance;
    }

    MemoryAccountScope::MemoryAccountScope(MemoryAccount* account) noexcept
        : m_saved(detail::SwapCurrentMemoryAccount(account))
    {
    }

    MemoryAccountScope::~MemoryAccountScope() { detail::SwapCurrentMemoryAccount(m_saved); }

    MemoryAccount* CurrentMemoryAccount() noexcept { return t_memory.currentAccount; }

    namespace detail
    {
        MemoryAccount* SwapCurrentMemoryAccount(MemoryAccount* account) noexcept
        {
            MemoryAccount* const before = t_memory.currentAccount;
            if (before == account)
                return before;
            t_memory.currentAccount = account;
            SetSmallBlockSlot(account != nullptr ? account->SmallSlot() : 0);
            return before;
        }

        CoroutineMemory CoroutineMemory::TakeUp() noexcept
        {
            ThreadMemory& thread = t_memory;
            CoroutineMemory outside;
            outside.account = thread.currentAccount;
            outside.innermostGrace = thread.innermostGrace;
            if (account != thread.currentAccount)
            {
                thread.currentAccount = account;
                SetSmallBlockSlot(account != nullptr ? account->SmallSlot() : 0);
            }
            if (outermostGrace != nullptr)
            {
                outermostGrace->m_outer = thread.innermostGrace;
                thread.innermostGrace = innermostGrace;
            }
            return outside;
        }

        void CoroutineMemory::PutDown(const CoroutineMemory& outside) noexcept
        {
            ThreadMemory& thread = t_memory;
            account = thread.currentAccount;
            innermostGrace = nullptr;
            outermostGrace = nullptr;
            const MemoryAccount::Grace* const inside = thread.innermostGrace;
            if (inside != outside.innermostGrace)
            {
                // The coroutine's own, made and ended in order on its stack, lie on top of the outside's.
                const MemoryAccount::Grace* grace = inside;
                while (grace->m_outer != outside.innermostGrace && grace->m_outer != nullptr)
                    grace = grace->m_outer;
                innermostGrace = inside;
                outermostGrace = grace;
                thread.innermostGrace = outside.innermostGrace;
            }
            if (account != outside.account)
            {
                thread.currentAccount = outside.account;
                SetSmallBlockSlot(outside.account != nullptr ? outside.account->SmallSlot() : 0);
            }
        }

        uint8_t TakeSmallBlockSlot(MemoryAccount* account) noexcept
        {
            SpinLockGuard guard(g_smallBlocks.lock);
            // Round the slots, so that a slot just given back waits longest before it is taken.
            for (uint32_t tried = 1; tried < kSmallBlockSlots; ++tried)
            {
                const uint32_t slot = g_smallBlocks.next;
                g_smallBlocks.next = slot + 1 < kSmallBlockSlots ? slot + 1 : 1;
                if (g_smallBlocks.accounts[slot] == nullptr)
                {
                    g_smallBlocks.accounts[slot] = account;
                    __atomic_add_fetch(&g_smallBlocks.generations[slot], 1, __ATOMIC_RELAXED);
                    return static_cast<uint8_t>(slot);
                }
            }
            return 0;
        }

        void ReleaseSmallBlockSlot(uint8_t slot) noexcept
        {
            {
                SpinLockGuard guard(g_smallBlocks.lock);
                g_smallBlocks.accounts[slot] = kClearingSlot;
                __atomic_add_fetch(&g_smallBlocks.generations[slot], 1, __ATOMIC_RELAXED);
            }
            ClearSmallBlockMarks(slot);
            SpinLockGuard guard(g_smallBlocks.lock);
            g_smallBlocks.accounts[slot] = nullptr;
        }

        uint32_t SmallBlockGeneration(uint8_t slot) noexcept
        {
            return __atomic_load_n(&g_smallBlocks.generations[slot], __ATOMIC_RELAXED);
        }

        void AddSmallBlockBytes(uint8_t slot, uint32_t generation, int64_t bytes) noexcept
        {
            SpinLockGuard guard(g_smallBlocks.lock);
            MemoryAccount* const account = g_smallBlocks.accounts[slot];
            if (account != nullptr && account != kClearingSlot && g_smallBlocks.generations[slot] == generation)
                MemoryAccountSmallBlocks::Add(account, bytes);
        }

        bool MayTakeLargeBlock(uint64_t bytes, MemoryAccount*& account) noexcept
        {
            account = t_memory.currentAccount;
            if (account == nullptr || account->Fits(bytes))
                return true;
            MemoryAccountBlocks::Refuse(account);
            return false;
        }

        void RecordLargeBlock(void* block, uint64_t bytes, MemoryAccount* account) noexcept
        {
            if (block == nullptr || account == nullptr)
                return;
            SpinLockGuard guard(g_accountBlocks.lock);
            // A block the table cannot take is counted nowhere.
            if (g_accountBlocks.Find(block) != nullptr || !g_accountBlocks.Reserve())
                return;
            uint64_t at = MemoryAccountBlocks::Hash(block) & (g_accountBlocks.capacity - 1);
            while (g_accountBlocks.slots[at].block != nullptr)
                at = (at + 1) & (g_accountBlocks.capacity - 1);
            g_accountBlocks.slots[at] = MemoryAccountBlocks::BlockRecord{block, account, bytes};
            ++g_accountBlocks.count;
            __atomic_store_n(&g_accountRecordCount, g_accountBlocks.count, __ATOMIC_RELAXED);
            MemoryAccountBlocks::Add(account, bytes);
        }

        MemoryAccount* ForgetLargeBlock(void* block, uint64_t* bytes) noexcept
        {
            if (block == nullptr || __atomic_load_n(&g_accountRecordCount, __ATOMIC_RELAXED) == 0)
                return nullptr;
            SpinLockGuard guard(g_accountBlocks.lock);
            MemoryAccountBlocks::BlockRecord* record = g_accountBlocks.Find(block);
            if (record == nullptr)
                return nullptr;
            MemoryAccount* account = record->account;
            if (bytes != nullptr)
                *bytes = record->bytes;
            MemoryAccountBlocks::Subtract(account, record->bytes);
            g_accountBlocks.Remove(record);
            __atomic_store_n(&g_accountRecordCount, g_accountBlocks.count, __ATOMIC_RELAXED);
            return account;
        }

        bool ResizeLargeBlock(void* block, uint64_t bytes, uint64_t& before) noexcept
        {
            before = bytes;
            if (block == nullptr || __atomic_load_n(&g_accountRecordCount, __ATOMIC_RELAXED) == 0)
                return true;
            SpinLockGuard guard(g_accountBlocks.lock);
            MemoryAccountBlocks::BlockRecord* record = g_accountBlocks.Find(block);
            if (record == nullptr)
                return true;
            before = record->bytes;
            MemoryAccount* account = record->account;
            if (bytes > record->bytes)
            {
                if (!account->Fits(bytes - record->bytes))
                {
                    MemoryAccountBlocks::Refuse(account);
                    return false;
                }
                MemoryAccountBlocks::Add(account, bytes - record->bytes);
            }
            else
                MemoryAccountBlocks::Subtract(account, record->bytes - bytes);
            record->bytes = bytes;
            return true;
        }
    }
}
