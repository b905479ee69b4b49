#pragma once

// core::SpinLock: a mutual-exclusion spin lock in one 32-bit word, 0 when
// free and 1 when held, for a few instructions' worth of work on records that
// several threads touch rarely (the framework's window list). Taking it swaps
// the word from 0 to 1, with a pause instruction between failed attempts;
// releasing stores 0 with release order. Not recursive: a thread that takes
// it twice spins forever. core::SpinLockGuard holds it for one scope.

#include <cstdint>

namespace core
{
    class SpinLock
    {
    public:
        constexpr SpinLock() noexcept = default;
        SpinLock(const SpinLock&) = delete;
        SpinLock& operator=(const SpinLock&) = delete;

        void Lock() noexcept
        {
            for (;;)
            {
                uint32_t expected = 0;
                if (__atomic_compare_exchange_n(&m_word, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                    return;
                __builtin_ia32_pause();
            }
        }

        bool TryLock() noexcept
        {
            uint32_t expected = 0;
            return __atomic_compare_exchange_n(&m_word, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
        }

        void Unlock() noexcept { __atomic_store_n(&m_word, 0u, __ATOMIC_RELEASE); }

        // 0 free, 1 held.
        uint32_t Word() const noexcept { return __atomic_load_n(&m_word, __ATOMIC_RELAXED); }

    private:
        uint32_t m_word = 0;
    };

    static_assert(sizeof(SpinLock) == 4, "the lock is one 32-bit word");

    // Takes the lock for its scope; dropped by Release or at scope exit, also
    // when an exception leaves the scope. A null lock does nothing.
    class SpinLockGuard
    {
    public:
        explicit SpinLockGuard(SpinLock* lock) noexcept : m_lock(lock)
        {
            if (m_lock != nullptr)
                m_lock->Lock();
        }
        explicit SpinLockGuard(SpinLock& lock) noexcept : SpinLockGuard(&lock) {}
        SpinLockGuard(const SpinLockGuard&) = delete;
        SpinLockGuard& operator=(const SpinLockGuard&) = delete;
        ~SpinLockGuard() { Release(); }

        void Release() noexcept
        {
            if (m_lock != nullptr)
            {
                m_lock->Unlock();
                m_lock = nullptr;
            }
        }

    private:
        SpinLock* m_lock;
    };
}
