// The Windows calls of the script runtime, for the fuzzing build: the calling thread's stack
// bounds, the monotonic clock as the high-resolution counter, reserved and committed memory over
// mmap and mprotect, giving up the processor, the abort, the bounds of the program's image, a time
// zone that is UTC all year (the fuzzed results never depend on where the machine is) and no ICU
// library, so the runtime takes its own fallbacks as on a system without one.
#include <windows.h>

#include "core/Platform.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

// The linker's marks of the executable's first byte and of the end of its static data.
extern "C" const char __executable_start;
extern "C" const char _end;

namespace
{
    uintptr_t PageSize() noexcept
    {
        static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        return size;
    }

    int Protection(DWORD protection) noexcept
    {
        switch (protection)
        {
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        case PAGE_READONLY:
            return PROT_READ;
        default:
            return PROT_NONE;
        }
    }

    // A reservation keeps its size in a read-only page before the pages handed out, since
    // VirtualFree(MEM_RELEASE) is given the base alone.
    struct Reservation
    {
        uintptr_t size;
    };

    void* Reserve(SIZE_T size) noexcept
    {
        const uintptr_t page = PageSize();
        const uintptr_t rounded = (size + page - 1) & ~(page - 1);
        void* mapping = mmap(nullptr, rounded + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED)
            return nullptr;
        if (mprotect(mapping, page, PROT_READ | PROT_WRITE) != 0)
        {
            munmap(mapping, rounded + page);
            return nullptr;
        }
        static_cast<Reservation*>(mapping)->size = rounded + page;
        mprotect(mapping, page, PROT_READ);
        return static_cast<unsigned char*>(mapping) + page;
    }

    // Pages [address, address + size), widened to whole pages as Windows does.
    bool SetPages(void* address, SIZE_T size, int protection) noexcept
    {
        const uintptr_t page = PageSize();
        const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        return mprotect(reinterpret_cast<void*>(first), end - first, protection) == 0;
    }
}

// Read once a thread: for the main thread pthread_getattr_np reads /proc/self/maps, which under the
// sanitizers is long, and every outermost entry into the runtime asks.
void GetCurrentThreadStackLimits(PULONG_PTR low, PULONG_PTR high)
{
    thread_local ULONG_PTR knownLow = 0;
    thread_local ULONG_PTR knownHigh = 0;
    if (knownHigh == 0)
    {
        pthread_attr_t attributes;
        void* base = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            pthread_attr_getstack(&attributes, &base, &size);
            pthread_attr_destroy(&attributes);
        }
        knownLow = reinterpret_cast<ULONG_PTR>(base);
        knownHigh = reinterpret_cast<ULONG_PTR>(base) + size;
    }
    *low = knownLow;
    *high = knownHigh;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

BOOL SwitchToThread()
{
    return sched_yield() == 0;
}

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection)
{
    if (address == nullptr)
    {
        if ((type & MEM_RESERVE) == 0 || size == 0)
            return nullptr;
        address = Reserve(size);
        if (address == nullptr)
            return nullptr;
    }
    if ((type & MEM_COMMIT) != 0 && !SetPages(address, size, Protection(protection)))
        return nullptr;
    return address;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type)
{
    if (type == MEM_DECOMMIT)
    {
        const uintptr_t page = PageSize();
        const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        // Decommitted pages read as zero when committed again.
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
        return SetPages(address, size, PROT_NONE) ? TRUE : FALSE;
    }
    if (type != MEM_RELEASE || size != 0 || address == nullptr)
        return FALSE;
    void* mapping = static_cast<unsigned char*>(address) - PageSize();
    return munmap(mapping, static_cast<Reservation*>(mapping)->size) == 0 ? TRUE : FALSE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
{
    if (previous != nullptr)
        *previous = PAGE_READWRITE;
    return SetPages(address, size, Protection(protection)) ? TRUE : FALSE;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone)
{
    std::memset(zone, 0, sizeof(*zone));
    const char16_t name[] = u"Coordinated Universal Time";
    std::memcpy(zone->StandardName, name, sizeof(name));
    std::memcpy(zone->DaylightName, name, sizeof(name));
    return TIME_ZONE_ID_UNKNOWN;
}

DWORD GetDynamicTimeZoneInformation(DYNAMIC_TIME_ZONE_INFORMATION* zone)
{
    std::memset(zone, 0, sizeof(*zone));
    GetTimeZoneInformation(zone);
    const char16_t key[] = u"UTC";
    std::memcpy(zone->TimeZoneKeyName, key, sizeof(key));
    return TIME_ZONE_ID_UNKNOWN;
}

BOOL GetTimeZoneInformationForYear(USHORT, DYNAMIC_TIME_ZONE_INFORMATION*, TIME_ZONE_INFORMATION* zone)
{
    GetTimeZoneInformation(zone);
    return TRUE;
}

// UTC has no entries of rules of its own: one set for every year.
DWORD GetDynamicTimeZoneInformationEffectiveYears(const DYNAMIC_TIME_ZONE_INFORMATION*, DWORD* first, DWORD* last)
{
    *first = 0;
    *last = 0;
    return ERROR_FILE_NOT_FOUND;
}

BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system)
{
    const uint64_t ticks = (static_cast<uint64_t>(file->dwHighDateTime) << 32) | file->dwLowDateTime;
    if (ticks >> 63 != 0)
        return FALSE;
    // Days since 1601-01-01 to a civil date (the inverse of Clock.cpp's DaysFromCivil).
    const int64_t days1601 = static_cast<int64_t>(ticks / 864000000000);
    const uint64_t inDay = ticks % 864000000000;
    const int64_t z = days1601 - 134774 + 719468; // days since 0000-03-01
    const int64_t era = z / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    if (y > 30827)
        return FALSE;
    system->wYear = static_cast<WORD>(y);
    system->wMonth = static_cast<WORD>(m);
    system->wDay = static_cast<WORD>(d);
    system->wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7); // 1601-01-01 was a Monday
    system->wHour = static_cast<WORD>(inDay / 36000000000);
    system->wMinute = static_cast<WORD>(inDay / 600000000 % 60);
    system->wSecond = static_cast<WORD>(inDay / 10000000 % 60);
    system->wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION*, const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    *local = *utc;
    return TRUE;
}

HMODULE LoadLibraryExW(LPCWSTR, HANDLE, DWORD) { return nullptr; }

FARPROC GetProcAddress(HMODULE, const char*) { return nullptr; }

// UTF-16 to UTF-8 only (the one code page the runtime asks for); a lone surrogate becomes U+FFFD.
int WideCharToMultiByte(unsigned codePage, DWORD, const WCHAR* text, int length, char* out, int capacity, const char*,
                        BOOL*)
{
    if (codePage != CP_UTF8 || length < 0)
        return 0;
    int written = 0;
    for (int i = 0; i < length; ++i)
    {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
            static_cast<uint16_t>(text[i + 1]) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        char bytes[4];
        int count = 0;
        if (c < 0x80)
            bytes[count++] = static_cast<char>(c);
        else if (c < 0x800)
        {
            bytes[count++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            bytes[count++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            bytes[count++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        if (capacity != 0 && written + count > capacity)
            return 0;
        if (capacity != 0)
            std::memcpy(out + written, bytes, count);
        written += count;
    }
    return written;
}

namespace core
{
    uint64_t Clock::Frequency = 1000000000;

    uint64_t Clock::Now() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
    }

    // The sanitizers report an abort with its stack, as they do any fault.
    void Abort() noexcept
    {
        std::abort();
    }

    bool InProgramImage(const void* address) noexcept
    {
        const auto at = reinterpret_cast<uintptr_t>(address);
        return at >= reinterpret_cast<uintptr_t>(&__executable_start) && at < reinterpret_cast<uintptr_t>(&_end);
    }
}
