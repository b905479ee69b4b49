// The system clock of windows.h's stand-in (include/windows.h): 100-nanosecond ticks since
// 1601-01-01 UTC, on the POSIX clock.
#include <windows.h>

#include <ctime>

namespace
{
    // 134774 days of 86400 seconds each, at ten million ticks a second.
    constexpr int64_t TicksFrom1601To1970 = 116444736000000000;

    int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) noexcept
    {
        // Years start in March here, so a leap day comes last and January and February belong to
        // the year before.
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        // Days since 1 March: 0 for 1 March itself, 306 for 1 January.
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 400 years hold 146097 days; taking off the 719468 days from 0000-03-01 makes 1970-01-01
        // day 0.
        return era * 146097 + static_cast<int64_t>(doe) - 719468;
    }

    void Store(int64_t ticks, FILETIME* file) noexcept
    {
        file->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
        file->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    }
}

void GetSystemTimeAsFileTime(FILETIME* time)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds short of a whole tick are dropped.
    Store(TicksFrom1601To1970 + int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file)
{
    const int64_t days = DaysFromCivil(system->wYear, system->wMonth, system->wDay);
    // 1970-01-02 01:00 gives day 1 and 90000 seconds.
    const int64_t seconds = days * 86400 + system->wHour * 3600 + system->wMinute * 60 + system->wSecond;
    Store(TicksFrom1601To1970 + seconds * 10000000 + system->wMilliseconds * 10000, file);
    return 1;
}
