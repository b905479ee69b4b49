#pragma once

// Locks and their scope guards:
// - core::SpinRWLock: a reader/writer spin lock in one 32-bit word (bit 31 a
//   writer, bits 0-30 the readers), for short, rarely written records such as
//   the log-sink list; core::SpinReadGuard and core::SpinWriteGuard hold it.
// - core::SRWLockGuard and core::CriticalSectionGuard: hold a Windows slim
//   reader/writer lock exclusively, or a critical section, for one scope.
//   core::SRWLock is a slim reader/writer lock for headers that must not
//   include windows.h; the guards take either it or the system's own types.

#include <cstdint>

// The system's own lock records, named without windows.h.
struct _RTL_SRWLOCK;
struct _RTL_CRITICAL_SECTION;

namespace core
{
    class SpinRWLock
    {
    public:
        static constexpr uint32_t WriterBit = 0x80000000u;

        constexpr SpinRWLock() noexcept = default;
        SpinRWLock(const SpinRWLock&) = delete;
        SpinRWLock& operator=(const SpinRWLock&) = delete;

        // Read hold: swap the word, without its writer bit, for that value
        // plus one. A failed swap (a writer holds the lock, or the reader
        // count changed) spins once and tries again.
        void LockRead() noexcept
        {
            for (;;)
            {
                uint32_t expected = __atomic_load_n(&m_word, __ATOMIC_RELAXED) & ~WriterBit;
                if (__atomic_compare_exchange_n(&m_word, &expected, expected + 1, false, __ATOMIC_ACQUIRE,
                                                __ATOMIC_RELAXED))
                    return;
                __builtin_ia32_pause();
            }
        }

        bool TryLockRead() noexcept
        {
            uint32_t expected = __atomic_load_n(&m_word, __ATOMIC_RELAXED) & ~WriterBit;
            return __atomic_compare_exchange_n(&m_word, &expected, expected + 1, false, __ATOMIC_ACQUIRE,
                                               __ATOMIC_RELAXED);
        }

        void UnlockRead() noexcept { __atomic_fetch_sub(&m_word, 1u, __ATOMIC_RELEASE); }

        // Write hold: swap the word from 0 (no reader, no writer) to the
        // writer bit, spinning until that succeeds. Writers have no priority
        // over arriving readers.
        void LockWrite() noexcept
        {
            for (;;)
            {
                uint32_t expected = 0;
                if (__atomic_compare_exchange_n(&m_word, &expected, WriterBit, false, __ATOMIC_ACQUIRE,
                                                __ATOMIC_RELAXED))
                    return;
                __builtin_ia32_pause();
            }
        }

        bool TryLockWrite() noexcept
        {
            uint32_t expected = 0;
            return __atomic_compare_exchange_n(&m_word, &expected, WriterBit, false, __ATOMIC_ACQUIRE,
                                               __ATOMIC_RELAXED);
        }

        void UnlockWrite() noexcept { __atomic_store_n(&m_word, 0u, __ATOMIC_RELEASE); }

        // The lock word as it is now: 0 free, the writer bit, or the reader count.
        uint32_t Word() const noexcept { return __atomic_load_n(&m_word, __ATOMIC_RELAXED); }

    private:
        uint32_t m_word = 0;
    };

    static_assert(sizeof(SpinRWLock) == 4, "the lock is one 32-bit word");

    // Takes a read hold for its scope; dropped by Release or at scope exit,
    // also when an exception leaves the scope. A null lock does nothing.
    class SpinReadGuard
    {
    public:
        explicit SpinReadGuard(SpinRWLock* lock) noexcept : m_lock(lock)
        {
            if (m_lock != nullptr)
                m_lock->LockRead();
        }
        explicit SpinReadGuard(SpinRWLock& lock) noexcept : SpinReadGuard(&lock) {}
        SpinReadGuard(const SpinReadGuard&) = delete;
        SpinReadGuard& operator=(const SpinReadGuard&) = delete;
        ~SpinReadGuard() { Release(); }

        void Release() noexcept
        {
            if (m_lock != nullptr)
            {
                m_lock->UnlockRead();
                m_lock = nullptr;
            }
        }

    private:
        SpinRWLock* m_lock;
    };

    // Takes the write hold for its scope; dropped by Release or at scope exit.
    class SpinWriteGuard
    {
    public:
        explicit SpinWriteGuard(SpinRWLock* lock) noexcept : m_lock(lock)
        {
            if (m_lock != nullptr)
                m_lock->LockWrite();
        }
        explicit SpinWriteGuard(SpinRWLock& lock) noexcept : SpinWriteGuard(&lock) {}
        SpinWriteGuard(const SpinWriteGuard&) = delete;
        SpinWriteGuard& operator=(const SpinWriteGuard&) = delete;
        ~SpinWriteGuard() { Release(); }

        void Release() noexcept
        {
            if (m_lock != nullptr)
            {
                m_lock->UnlockWrite();
                m_lock = nullptr;
            }
        }

    private:
        SpinRWLock* m_lock;
    };

    namespace detail
    {
        void AcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept;
        bool TryAcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept;
        void ReleaseSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept;
        void AcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept;
        bool TryAcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept;
        void ReleaseSRWLockShared(_RTL_SRWLOCK* lock) noexcept;
        void EnterCriticalSection(_RTL_CRITICAL_SECTION* section) noexcept;
        void LeaveCriticalSection(_RTL_CRITICAL_SECTION* section) noexcept;
    }

    // A Windows slim reader/writer lock (one pointer-sized word, zero when
    // free, as SRWLOCK_INIT) that needs no windows.h to be declared.
    class SRWLock
    {
    public:
        constexpr SRWLock() noexcept = default;
        SRWLock(const SRWLock&) = delete;
        SRWLock& operator=(const SRWLock&) = delete;

        void AcquireExclusive() noexcept { detail::AcquireSRWLockExclusive(Native()); }
        bool TryAcquireExclusive() noexcept { return detail::TryAcquireSRWLockExclusive(Native()); }
        void ReleaseExclusive() noexcept { detail::ReleaseSRWLockExclusive(Native()); }
        void AcquireShared() noexcept { detail::AcquireSRWLockShared(Native()); }
        bool TryAcquireShared() noexcept { return detail::TryAcquireSRWLockShared(Native()); }
        void ReleaseShared() noexcept { detail::ReleaseSRWLockShared(Native()); }

        // The lock as the system's SRWLOCK, whose layout is this one word.
        _RTL_SRWLOCK* Native() noexcept { return reinterpret_cast<_RTL_SRWLOCK*>(&m_state); }

    private:
        void* m_state = nullptr;
    };

    // Holds a slim reader/writer lock exclusively for its scope: acquired on
    // construction, released once by Release or at scope exit. A null lock
    // holds nothing.
    class SRWLockGuard
    {
    public:
        explicit SRWLockGuard(_RTL_SRWLOCK* lock) noexcept : m_lock(lock)
        {
            if (m_lock != nullptr)
                detail::AcquireSRWLockExclusive(m_lock);
        }
        explicit SRWLockGuard(SRWLock* lock) noexcept : SRWLockGuard(lock != nullptr ? lock->Native() : nullptr) {}
        explicit SRWLockGuard(SRWLock& lock) noexcept : SRWLockGuard(lock.Native()) {}
        SRWLockGuard(const SRWLockGuard&) = delete;
        SRWLockGuard& operator=(const SRWLockGuard&) = delete;
        ~SRWLockGuard() { Release(); }

        void Release() noexcept
        {
            if (m_lock != nullptr)
            {
                detail::ReleaseSRWLockExclusive(m_lock);
                m_lock = nullptr;
            }
        }

    private:
        _RTL_SRWLOCK* m_lock;
    };

    // Holds a slim reader/writer lock shared for its scope.
    class SRWLockSharedGuard
    {
    public:
        explicit SRWLockSharedGuard(_RTL_SRWLOCK* lock) noexcept : m_lock(lock)
        {
            if (m_lock != nullptr)
                detail::AcquireSRWLockShared(m_lock);
        }
        explicit SRWLockSharedGuard(SRWLock* lock) noexcept
            : SRWLockSharedGuard(lock != nullptr ? lock->Native() : nullptr)
        {
        }
        explicit SRWLockSharedGuard(SRWLock& lock) noexcept : SRWLockSharedGuard(lock.Native()) {}
        SRWLockSharedGuard(const SRWLockSharedGuard&) = delete;
        SRWLockSharedGuard& operator=(const SRWLockSharedGuard&) = delete;
        ~SRWLockSharedGuard() { Release(); }

        void Release() noexcept
        {
            if (m_lock != nullptr)
            {
                detail::ReleaseSRWLockShared(m_lock);
                m_lock = nullptr;
            }
        }

    private:
        _RTL_SRWLOCK* m_lock;
    };

    // Holds a critical section for its scope: entered on construction, left
    // once by Release or at scope exit. A null section holds nothing.
    class CriticalSectionGuard
    {
    public:
        explicit CriticalSectionGuard(_RTL_CRITICAL_SECTION* section) noexcept : m_section(section)
        {
            if (m_section != nullptr)
                detail::EnterCriticalSection(m_section);
        }
        CriticalSectionGuard(const CriticalSectionGuard&) = delete;
        CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;
        ~CriticalSectionGuard() { Release(); }

        void Release() noexcept
        {
            if (m_section != nullptr)
            {
                detail::LeaveCriticalSection(m_section);
                m_section = nullptr;
            }
        }

    private:
        _RTL_CRITICAL_SECTION* m_section;
    };
}
