/*
 * Forwards the lock calls declared in core/Lock.h to the Windows functions of the same names, so
 * that the header can do without windows.h.
 */
#include "core/Lock.h"

#include "core/Windows.h"

// SRWLock::Native passes the address of a single pointer as an SRWLOCK, so a larger system type
// would be written past its end.
static_assert(sizeof(SRWLOCK) == sizeof(void*), "core::SRWLock stands in for one SRWLOCK");

namespace core::detail
{
    // The leading :: is needed here and below; without it the name would find this wrapper, which
    // would call itself forever.
    void AcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept
    {
        ::AcquireSRWLockExclusive(lock);
    }

    bool TryAcquireSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept
    {
        return ::TryAcquireSRWLockExclusive(lock) != 0;
    }

    void ReleaseSRWLockExclusive(_RTL_SRWLOCK* lock) noexcept
    {
        ::ReleaseSRWLockExclusive(lock);
    }

    void AcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept
    {
        ::AcquireSRWLockShared(lock);
    }

    bool TryAcquireSRWLockShared(_RTL_SRWLOCK* lock) noexcept
    {
        return ::TryAcquireSRWLockShared(lock) != 0;
    }

    void ReleaseSRWLockShared(_RTL_SRWLOCK* lock) noexcept
    {
        ::ReleaseSRWLockShared(lock);
    }

    void EnterCriticalSection(_RTL_CRITICAL_SECTION* section) noexcept
    {
        ::EnterCriticalSection(section);
    }

    void LeaveCriticalSection(_RTL_CRITICAL_SECTION* section) noexcept
    {
        ::LeaveCriticalSection(section);
    }
}
