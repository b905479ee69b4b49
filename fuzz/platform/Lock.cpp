// core::SRWLock on Linux: the lock's one pointer-sized word holds a reader count, or all ones
// while a writer holds it. Contention only spins; libFuzzer runs its input on one thread.
#include "core/Lock.h"

#include <cstdint>
#include <sched.h>

namespace core::detail
{
    namespace
    {
        constexpr uintptr_t Writer = ~uintptr_t(0);

        uintptr_t* Word(_RTL_SRWLOCK* lock) noexcept { return reinterpret_cast<uintptr_t*>(lock); }
    }

    bool TryAcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept
    {
        uintptr_t expected = 0;
        return __atomic_compare_exchange_n(Word(lock), &expected, Writer, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    }

    void AcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept
    {
        while (!TryAcquireSRWLockExclusive(lock))
            sched_yield();
    }

    void ReleaseSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept { __atomic_store_n(Word(lock), 0, __ATOMIC_RELEASE); }

    bool TryAcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept
    {
        uintptr_t expected = __atomic_load_n(Word(lock), __ATOMIC_RELAXED);
        return expected != Writer && __atomic_compare_exchange_n(Word(lock), &expected, expected + 1, false,
                                                                 __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    }

    void AcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept
    {
        while (!TryAcquireSRWLockShared(lock))
            sched_yield();
    }

    void ReleaseSRWLockShared(_RTL_SRWLOCK* lock) noexcept { __atomic_fetch_sub(Word(lock), 1, __ATOMIC_RELEASE); }
}
