#include "javascript/intl/TimeZones.h"

#include <windows.h>

namespace javascript
{
    namespace
    {
        constexpr double TimeZoneFirstFileTimeMs = -11644473600000.0;    // 1601-01-01T00:00:00Z
        constexpr double TimeZoneLastFileTimeMs = 910670515199999.0;     // 30827-12-31T23:59:59.999Z
        constexpr double TimeZoneGregorianCycleMs = 12622780800000.0;    // 146097 days
        constexpr uint32_t TimeZoneYearCacheSize = 4;

        struct TimeZoneYearRules
        {
            int32_t year = 0;
            TIME_ZONE_INFORMATION rules{};
        };

        struct TimeZoneYearCache
        {
            TimeZoneYearRules entries[TimeZoneYearCacheSize];
            uint32_t next = 0;
        };

        thread_local TimeZoneYearCache timeZoneYearCache;

        uint64_t FileTimeValue(const FILETIME& time) noexcept
        {
            return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        }

        const TIME_ZONE_INFORMATION& RulesForYear(int32_t year)
        {
            // One emulated thread-local access per lookup.
            TimeZoneYearCache& cache = timeZoneYearCache;
            for (const TimeZoneYearRules& entry : cache.entries)
                if (entry.year == year && year != 0)
                    return entry.rules;
            TimeZoneYearRules& slot = cache.entries[cache.next];
            cache.next = (cache.next + 1) % TimeZoneYearCacheSize;
            DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
            bool filled = false;
            if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID)
                filled = GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &slot.rules) != FALSE;
            if (!filled)
                GetTimeZoneInformation(&slot.rules);
            slot.year = year;
            return slot.rules;
        }

        // UtcToSystemLocalTime: both file times of t and the rules used.
        bool UtcToSystemLocalTime(double t, uint64_t& utcFileTime, uint64_t& localFileTime,
                                  const TIME_ZONE_INFORMATION*& rules)
        {
            if (t != t)
                return false;
            while (t < TimeZoneFirstFileTimeMs)
                t += TimeZoneGregorianCycleMs;
            while (t > TimeZoneLastFileTimeMs)
                t -= TimeZoneGregorianCycleMs;
            utcFileTime = static_cast<uint64_t>((t - TimeZoneFirstFileTimeMs) * 10000.0);
            FILETIME utc;
            utc.dwLowDateTime = static_cast<DWORD>(utcFileTime);
            utc.dwHighDateTime = static_cast<DWORD>(utcFileTime >> 32);
            SYSTEMTIME utcCalendar;
            if (!FileTimeToSystemTime(&utc, &utcCalendar))
                return false;
            rules = &RulesForYear(utcCalendar.wYear);
            SYSTEMTIME localCalendar;
            FILETIME local;
            if (!SystemTimeToTzSpecificLocalTime(rules, &utcCalendar, &localCalendar) ||
                !SystemTimeToFileTime(&localCalendar, &local))
                return false;
            localFileTime = FileTimeValue(local);
            // The calendar round trip drops nothing: both sides count whole milliseconds.
            utcFileTime = utcFileTime / 10000 * 10000;
            return true;
        }
    }

    double LocalTZA(double t)
    {
        uint64_t utc = 0;
        uint64_t local = 0;
        const TIME_ZONE_INFORMATION* rules = nullptr;
        if (!UtcToSystemLocalTime(t, utc, local, rules))
            return 0;
        return static_cast<double>(static_cast<int64_t>(local - utc) / 10000);
    }

    core::String LocalTimeZoneName(double t)
    {
        core::String name;
        uint64_t utc = 0;
        uint64_t local = 0;
        const TIME_ZONE_INFORMATION* rules = nullptr;
        if (!UtcToSystemLocalTime(t, utc, local, rules))
            return name;
        const int64_t minutes = static_cast<int64_t>(local - utc) / 600000000;
        const WCHAR* text = minutes == -(static_cast<int64_t>(rules->Bias) + rules->StandardBias) ? rules->StandardName
                                                                                                  : rules->DaylightName;
        int length = 0;
        while (length < 32 && text[length] != 0)
            ++length;
        if (length == 0)
            return name;
        char buffer[32 * 3 + 1];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, buffer, sizeof buffer - 1, nullptr, nullptr);
        if (bytes > 0)
            name.AppendView(core::StringView(buffer, buffer + bytes));
        return name;
    }
}
