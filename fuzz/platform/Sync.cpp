// The slim locks, condition variables and tick count of windows.h's stand-in, for core::Event in
// the fuzzing build. The locks are core::SRWLock's own (platform/Lock.cpp); a condition variable is
// a wake sequence that sleepers wait on through the futex call, so that a wake between reading it
// and sleeping is never lost.
#include <windows.h>

#include "core/Lock.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    uint32_t* Sequence(CONDITION_VARIABLE* variable) noexcept { return reinterpret_cast<uint32_t*>(variable); }

    void Wake(CONDITION_VARIABLE* variable, int count) noexcept
    {
        __atomic_fetch_add(Sequence(variable), 1, __ATOMIC_RELEASE);
        syscall(SYS_futex, Sequence(variable), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
    }
}

void InitializeSRWLock(SRWLOCK* lock) { lock->Ptr = nullptr; }
void AcquireSRWLockExclusive(SRWLOCK* lock) { core::detail::AcquireSRWLockExclusive(lock); }
void ReleaseSRWLockExclusive(SRWLOCK* lock) { core::detail::ReleaseSRWLockExclusive(lock); }
void AcquireSRWLockShared(SRWLOCK* lock) { core::detail::AcquireSRWLockShared(lock); }
void ReleaseSRWLockShared(SRWLOCK* lock) { core::detail::ReleaseSRWLockShared(lock); }

void InitializeConditionVariable(CONDITION_VARIABLE* variable) { variable->Ptr = nullptr; }

BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* variable, SRWLOCK* lock, DWORD milliseconds, ULONG)
{
    const uint32_t seen = __atomic_load_n(Sequence(variable), __ATOMIC_ACQUIRE);
    core::detail::ReleaseSRWLockExclusive(lock);
    timespec timeout{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    const long result = syscall(SYS_futex, Sequence(variable), FUTEX_WAIT_PRIVATE, seen,
                                milliseconds == INFINITE ? nullptr : &timeout, nullptr, 0);
    const bool timedOut = result != 0 && errno == ETIMEDOUT;
    core::detail::AcquireSRWLockExclusive(lock);
    return timedOut ? 0 : 1;
}

void WakeConditionVariable(CONDITION_VARIABLE* variable) { Wake(variable, 1); }
void WakeAllConditionVariable(CONDITION_VARIABLE* variable) { Wake(variable, 0x7FFFFFFF); }

ULONGLONG GetTickCount64()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}
