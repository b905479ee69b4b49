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

// ---- the script runtime's calls (platform/ScriptPlatform.cpp): its thread's stack bounds, the
// high-resolution counter of its deadlines, the reserved and committed memory of shared buffers, a
// time zone that is UTC all year and no ICU library, as a machine without one has.
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR* PULONG_PTR;
typedef uintptr_t SIZE_T;
typedef DWORD* PDWORD;
typedef wchar_t WCHAR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef struct HINSTANCE__* HMODULE;
typedef long long (*FARPROC)();
typedef _RTL_SRWLOCK* PSRWLOCK;
typedef _RTL_CONDITION_VARIABLE* PCONDITION_VARIABLE;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    };
    long long QuadPart;
};

void GetCurrentThreadStackLimits(PULONG_PTR low, PULONG_PTR high);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous);

struct TIME_ZONE_INFORMATION
{
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
// Windows' own layout begins with the same members.
struct DYNAMIC_TIME_ZONE_INFORMATION : TIME_ZONE_INFORMATION
{
    WCHAR TimeZoneKeyName[128];
    bool DynamicDaylightTimeDisabled;
};
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);
DWORD GetDynamicTimeZoneInformation(DYNAMIC_TIME_ZONE_INFORMATION* zone);
BOOL GetTimeZoneInformationForYear(USHORT year, DYNAMIC_TIME_ZONE_INFORMATION* dynamic, TIME_ZONE_INFORMATION* zone);
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
DWORD GetDynamicTimeZoneInformationEffectiveYears(const DYNAMIC_TIME_ZONE_INFORMATION* zone, DWORD* first, DWORD* last);
BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system);
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, SYSTEMTIME* local);

constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char* name);

constexpr unsigned CP_UTF8 = 65001;
int WideCharToMultiByte(unsigned codePage, DWORD flags, const WCHAR* text, int length, char* out, int capacity,
                        const char* defaultCharacter, BOOL* usedDefault);
