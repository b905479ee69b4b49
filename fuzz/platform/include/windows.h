#pragma once

// The few Windows declarations that the fuzzed layers' own sources use, for the fuzzing build's
// native compile only: the system clock as a FILETIME, on the POSIX clock, and the slim locks,
// condition variables and tick count of core::Event (platform/Sync.cpp).

#include <cstdint>

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetSystemTimeAsFileTime(FILETIME* time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file);

typedef uint64_t ULONGLONG;
typedef unsigned long ULONG;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// One word each, as on Windows: the lock's reader count or all ones for its writer, the
// condition variable's wake sequence.
struct _RTL_SRWLOCK
{
    void* Ptr;
};
typedef _RTL_SRWLOCK SRWLOCK;
struct _RTL_CONDITION_VARIABLE
{
    void* Ptr;
};
typedef _RTL_CONDITION_VARIABLE CONDITION_VARIABLE;

void InitializeSRWLock(SRWLOCK* lock);
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
void AcquireSRWLockShared(SRWLOCK* lock);
void ReleaseSRWLockShared(SRWLOCK* lock);
void InitializeConditionVariable(CONDITION_VARIABLE* variable);
BOOL SleepConditionVariableSRW(CONDITION_VARIABLE* variable, SRWLOCK* lock, DWORD milliseconds, ULONG flags);
void WakeConditionVariable(CONDITION_VARIABLE* variable);
void WakeAllConditionVariable(CONDITION_VARIABLE* variable);
ULONGLONG GetTickCount64();
