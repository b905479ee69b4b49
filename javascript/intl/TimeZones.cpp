/*
 * Computes the local offset from the Windows time zone rules, and gets zone identifiers and
 * English names from the system's ICU library, loaded at run time. LocalTZA goes through
 * UtcToSystemLocalTime, which moves the instant into the range Windows can convert, fetches that
 * year's rules from a per-thread cache and yields UTC and local file times to subtract. The ICU
 * side starts from IcuFunctions, which hands out a complete function table or null; on null the
 * callers report false or an empty result. LocalTimeZoneName joins both sides, trying ICU first
 * and the names in the Windows rules second.
 */
#include "javascript/intl/TimeZones.h"

#include "core/WideString.h"

#include <windows.h>

#include <cmath>

namespace javascript
{
    namespace
    {
        constexpr double TimeZoneFirstFileTimeMs = -11644473600000.0;    // 1601-01-01T00:00:00Z
        constexpr double TimeZoneLastFileTimeMs = 910670515199999.0;     // 30827-12-31T23:59:59.999Z
        constexpr double TimeZoneGregorianCycleMs = 12622780800000.0;    // 146097 days
        constexpr uint32_t TimeZoneYearCacheSize = 4;
        // The year whose rules stand for every year of a zone whose rules never change.
        constexpr DWORD TimeZoneStaticRulesYear = 2000;

        // Year 0 marks an entry that has not been filled yet.
        struct TimeZoneYearRules
        {
            int32_t year = 0;
            TIME_ZONE_INFORMATION rules{};
        };

        struct TimeZoneYearCache
        {
            TimeZoneYearRules entries[TimeZoneYearCacheSize];
            // Index of the entry the next miss overwrites; it runs 0, 1, 2, 3 and back to 0,
            // regardless of which entry was used last.
            uint32_t next = 0;
            // The years of the zone's own entries of rules, when the system names them: every
            // year after the last has the last one's rules, and every year before the first the
            // same rules as each other (the first entry's, or the zone's standing ones, as the
            // system has it), so each of those runs of years shares one entry of the cache.
            bool yearsAsked = false;
            bool yearsKnown = false;
            int32_t firstYear = 0;
            int32_t lastYear = 0;
        };

        // Each thread has its own cache, so lookups need no lock and another thread cannot
        // overwrite rules that a caller still holds by reference.
        thread_local TimeZoneYearCache timeZoneYearCache;

        uint64_t FileTimeValue(const FILETIME& time) noexcept
        {
            // The high half is widened before the shift, as shifting a 32-bit value by 32 is
            // undefined.
            return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        }

        // Returns a reference into the cache, not a copy. It holds until the fourth later miss on
        // the same thread reuses the slot, so callers should finish with it before looking up many
        // other years.
        const TIME_ZONE_INFORMATION& RulesForYear(int32_t year)
        {
            // One emulated thread-local access per lookup.
            TimeZoneYearCache& cache = timeZoneYearCache;
            if (!cache.yearsAsked)
            {
                // Set before the system is asked, so a failed query is not repeated on this
                // thread; yearsKnown then stays false and years are cached one by one.
                cache.yearsAsked = true;
                DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
                DWORD first = 0;
                DWORD last = 0;
                if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID)
                {
                    const DWORD answer = GetDynamicTimeZoneInformationEffectiveYears(&dynamic, &first, &last);
                    // A zone with no entries of its own has one set of rules for every year.
                    if (answer == ERROR_FILE_NOT_FOUND)
                        first = last = TimeZoneStaticRulesYear;
                    // The bounds are used for clamping only if they form a real range; a zero
                    // first year or a reversed pair turns clamping off.
                    cache.yearsKnown = (answer == ERROR_SUCCESS || answer == ERROR_FILE_NOT_FOUND) && first <= last &&
                                       first != 0;
                }
                cache.firstYear = static_cast<int32_t>(first);
                cache.lastYear = static_cast<int32_t>(last);
            }
            // With entries for 2007 to 2030, 2050 is looked up as 2030 and 1995 as 2006. Earlier
            // years map to firstYear - 1, not firstYear, because their rules may differ from the
            // first entry's. A zone with static rules uses just the keys 2000 and 1999.
            if (cache.yearsKnown)
                year = year > cache.lastYear ? cache.lastYear : year < cache.firstYear ? cache.firstYear - 1 : year;
            // Year 0 is excluded from matching, since it would hit an unfilled entry and return
            // blank rules.
            for (const TimeZoneYearRules& entry : cache.entries)
                if (entry.year == year && year != 0)
                    return entry.rules;
            TimeZoneYearRules& slot = cache.entries[cache.next];
            cache.next = (cache.next + 1) % TimeZoneYearCacheSize;
            DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
            bool filled = false;
            if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID)
                filled = GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &slot.rules) != FALSE;
            // If the rules for that year can't be had, the zone's current ones stand in. They are
            // stored under the year as well, so the failed query is not repeated until the slot is
            // reused.
            if (!filled)
                GetTimeZoneInformation(&slot.rules);
            slot.year = year;
            return slot.rules;
        }

        // t moved by whole 400-year cycles (which repeat the calendar) into the file times, into
        // the cycle nearest the end it lay beyond, in one step, so that 1e300 costs what a time
        // value near the range does. fmod is exact, so every time value (below 2^53 ms) lands where
        // a cycle at a time would take it; past that no time value lies, and any instant will do.
        double WithinFileTimes(double t) noexcept
        {
            if (t < TimeZoneFirstFileTimeMs)
            {
                // One second before the range gives past = 1000 and lands at 2000-12-31T23:59:59Z,
                // exactly 400 years after 1600-12-31T23:59:59Z. A distance of whole cycles gives
                // past = 0 and lands on the limit itself.
                const double past = std::fmod(TimeZoneFirstFileTimeMs - t, TimeZoneGregorianCycleMs);
                return past == 0 ? TimeZoneFirstFileTimeMs : TimeZoneFirstFileTimeMs + TimeZoneGregorianCycleMs - past;
            }
            if (t > TimeZoneLastFileTimeMs)
            {
                // The mirror case: one second past the end lands one second after the point a full
                // cycle before the end, in the first second of 30428.
                const double past = std::fmod(t - TimeZoneLastFileTimeMs, TimeZoneGregorianCycleMs);
                return past == 0 ? TimeZoneLastFileTimeMs : TimeZoneLastFileTimeMs - TimeZoneGregorianCycleMs + past;
            }
            return t;
        }

        // UtcToSystemLocalTime: both file times of t and the rules used.
        bool UtcToSystemLocalTime(double t, uint64_t& utcFileTime, uint64_t& localFileTime,
                                  const TIME_ZONE_INFORMATION*& rules)
        {
            // NaN and infinities must stop here: fmod has no finite answer for them, and
            // converting such a value to an integer is undefined.
            if (!std::isfinite(t))
                return false;
            t = WithinFileTimes(t);
            // File times count units of 100 nanoseconds from 1601, 10000 to a millisecond. The
            // subtraction can't go negative, because WithinFileTimes has already raised t to at
            // least the first file time.
            utcFileTime = static_cast<uint64_t>((t - TimeZoneFirstFileTimeMs) * 10000.0);
            FILETIME utc;
            utc.dwLowDateTime = static_cast<DWORD>(utcFileTime);
            utc.dwHighDateTime = static_cast<DWORD>(utcFileTime >> 32);
            SYSTEMTIME utcCalendar;
            if (!FileTimeToSystemTime(&utc, &utcCalendar))
                return false;
            // The rules are chosen by the UTC year, as the local calendar date exists only after
            // the conversion that needs them. The range of file times keeps wYear between 1601 and
            // 30827, so it never equals the cache's empty mark.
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

        // The C interface of the system's ICU library; statuses at or below
        // zero are successes (negative ones are warnings).
        struct IcuCalendar;
        // Both structs stay incomplete: the code only passes their pointers back to the library,
        // which creates and frees the objects.
        struct IcuEnumeration;

        // These signatures are written by hand and must match ICU's C functions exactly, since the
        // addresses are cast to them with no check. Text goes in and out as UTF-16 with lengths in
        // 16-bit units, and the trailing int32_t pointer is the status.
        struct IcuTimeZoneFunctions
        {
            int32_t (*getDefaultTimeZone)(char16_t*, int32_t, int32_t*);
            int32_t (*getCanonicalTimeZoneID)(const char16_t*, int32_t, char16_t*, int32_t, int8_t*, int32_t*);
            IcuEnumeration* (*openTimeZones)(int32_t*);
            const char16_t* (*enumNext)(IcuEnumeration*, int32_t*, int32_t*);
            void (*enumClose)(IcuEnumeration*);
            IcuCalendar* (*open)(const char16_t*, int32_t, const char*, int32_t, int32_t*);
            void (*setMillis)(IcuCalendar*, double, int32_t*);
            int32_t (*get)(const IcuCalendar*, int32_t, int32_t*);
            int8_t (*inDaylightTime)(const IcuCalendar*, int32_t*);
            int32_t (*getTimeZoneDisplayName)(const IcuCalendar*, int32_t, const char*, char16_t*, int32_t, int32_t*);
            void (*close)(IcuCalendar*);
        };

        // A result of exactly 128 units fills the buffer with no room for a terminator. That is
        // still accepted, because IcuText goes by the returned length and not by a terminating
        // zero.
        constexpr int32_t IcuBufferUnits = 128;

        bool IcuSucceeded(int32_t status) noexcept { return status <= 0; }

        // F is deduced from the table member passed in, so each export name must be paired with
        // its own member; a mix-up would compile and call the wrong function.
        template <typename F>
        bool IcuResolve(HMODULE library, const char* name, F& out) noexcept
        {
            FARPROC address = GetProcAddress(library, name);
            out = reinterpret_cast<F>(reinterpret_cast<void*>(address));
            return address != nullptr;
        }

        IcuTimeZoneFunctions LoadIcuTimeZoneFunctions(bool& complete) noexcept
        {
            IcuTimeZoneFunctions f{};
            complete = false;
            // Only the system folder: a DLL planted beside the program is never loaded.
            HMODULE library = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (library == nullptr)
                return f;
            // The chain stops at the first export not found, leaving the later members null;
            // complete is then false and IcuFunctions hides the whole table. The library is never
            // unloaded, which keeps the stored addresses valid for the life of the process.
            complete = IcuResolve(library, "ucal_getDefaultTimeZone", f.getDefaultTimeZone) &&
                       IcuResolve(library, "ucal_getCanonicalTimeZoneID", f.getCanonicalTimeZoneID) &&
                       IcuResolve(library, "ucal_openTimeZones", f.openTimeZones) &&
                       IcuResolve(library, "uenum_unext", f.enumNext) &&
                       IcuResolve(library, "uenum_close", f.enumClose) && IcuResolve(library, "ucal_open", f.open) &&
                       IcuResolve(library, "ucal_setMillis", f.setMillis) && IcuResolve(library, "ucal_get", f.get) &&
                       IcuResolve(library, "ucal_inDaylightTime", f.inDaylightTime) &&
                       IcuResolve(library, "ucal_getTimeZoneDisplayName", f.getTimeZoneDisplayName) &&
                       IcuResolve(library, "ucal_close", f.close);
            return f;
        }

        const IcuTimeZoneFunctions* IcuFunctions() noexcept
        {
            static bool complete = false;
            // Initialising this static also sets complete, so the flag must be declared above and
            // read below. The language runs the initialiser once and makes other threads wait for
            // it, so none sees a half-filled table.
            static const IcuTimeZoneFunctions functions = LoadIcuTimeZoneFunctions(complete);
            return complete ? &functions : nullptr;
        }

        core::String IcuText(const char16_t* units, int32_t length)
        {
            return core::Utf16ToUtf8(units, units + length);
        }

        const core::Array<core::String>& IcuTimeZoneIds()
        {
            // Built on first use and kept for good, including an empty list when ICU is
            // unavailable. CanonicalizeIanaTimeZone holds pointers into it, which is fine as long
            // as it is never changed afterwards.
            static const core::Array<core::String> ids = [] {
                core::Array<core::String> list;
                const IcuTimeZoneFunctions* icu = IcuFunctions();
                if (icu == nullptr)
                    return list;
                int32_t status = 0;
                IcuEnumeration* zones = icu->openTimeZones(&status);
                if (zones == nullptr || !IcuSucceeded(status))
                    return list;
                for (;;)
                {
                    int32_t length = 0;
                    // A null id is the normal end of the enumeration; an error also ends the loop,
                    // and the names read so far are kept.
                    const char16_t* id = icu->enumNext(zones, &length, &status);
                    if (id == nullptr || !IcuSucceeded(status) || length < 0)
                        break;
                    // The returned text belongs to the enumeration and may be replaced by the next
                    // call, so it is converted to a string of our own at once.
                    list.PushBack(IcuText(id, length));
                }
                icu->enumClose(zones);
                return list;
            }();
            return ids;
        }

        char IcuLowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
    }

    // An empty result means that no identifier could be had, and ResolveTimeZone then names the
    // zone by its offset.
    core::String DefaultTimeZoneId()
    {
        const IcuTimeZoneFunctions* icu = IcuFunctions();
        if (icu == nullptr)
            return core::String();
        char16_t buffer[IcuBufferUnits];
        int32_t status = 0;
        const int32_t length = icu->getDefaultTimeZone(buffer, IcuBufferUnits, &status);
        if (!IcuSucceeded(status) || length < 1 || length > IcuBufferUnits)
            return core::String();
        return IcuText(buffer, length);
    }

    // Works in two steps: the name is matched against ICU's list without regard to ASCII case,
    // which restores the proper spelling, and ICU then maps that to its canonical identifier. So
    // "us/pacific" is found as "US/Pacific" and comes out as "America/Los_Angeles". The output is
    // left alone on failure.
    bool CanonicalizeIanaTimeZone(core::StringView name, core::String& out)
    {
        const IcuTimeZoneFunctions* icu = IcuFunctions();
        if (icu == nullptr || name.IsEmpty() || name.Length() > 64)
            return false;
        const core::String* found = nullptr;
        for (const core::String& id : IcuTimeZoneIds())
        {
            const core::StringView view = id.View();
            if (view.Length() != name.Length())
                continue;
            uint64_t i = 0;
            while (i < view.Length() && IcuLowerAscii(view[i]) == IcuLowerAscii(name[i]))
                ++i;
            // The lengths are equal, so reaching the end means that every character matched.
            if (i == view.Length())
            {
                found = &id;
                break;
            }
        }
        // Names outside the list stop here; ICU would otherwise accept custom forms such as
        // "GMT+5:30" as zones.
        if (found == nullptr)
            return false;
        const core::WideString wide = core::Utf8ToUtf16(found->View());
        char16_t buffer[IcuBufferUnits];
        int8_t isSystem = 0;
        int32_t status = 0;
        const int32_t length =
            icu->getCanonicalTimeZoneID(reinterpret_cast<const char16_t*>(wide.Data()), static_cast<int32_t>(wide.Length()),
                                        buffer, IcuBufferUnits, &isSystem, &status);
        if (!IcuSucceeded(status) || length < 1 || length > IcuBufferUnits || isSystem == 0)
            return false;
        out = IcuText(buffer, length);
        return true;
    }

    // Returns the total offset in milliseconds and the names in force at t. The offset is written
    // only on success, whereas the names are set before the last status check, so a caller should
    // rely on the return value.
    bool IcuZoneInfo(core::StringView zone, double t, double& offset, core::String& longName, core::String& shortName)
    {
        const IcuTimeZoneFunctions* icu = IcuFunctions();
        if (icu == nullptr)
            return false;
        const core::WideString wide = core::Utf8ToUtf16(zone);
        int32_t status = 0;
        // The English locale matters beyond display: TimeZoneDisplayName looks for endings such as
        // " Standard Time" in these names.
        IcuCalendar* calendar = icu->open(reinterpret_cast<const char16_t*>(wide.Data()),
                                          static_cast<int32_t>(wide.Length()), "en_US", 1, &status);
        if (calendar == nullptr || !IcuSucceeded(status))
        {
            if (calendar != nullptr)
                icu->close(calendar);
            return false;
        }
        // The instant must be set before any field is read. These calls share one status, and ICU
        // functions do nothing once it holds an error, so the single check after the close covers
        // them all.
        icu->setMillis(calendar, t, &status);
        const int32_t zoneOffset = icu->get(calendar, 15, &status);
        const int32_t daylightOffset = icu->get(calendar, 16, &status);
        const bool inDaylight = icu->inDaylightTime(calendar, &status) != 0;
        // Types 0 and 1 ask for the long and short standard names, 2 and 3 for the daylight ones.
        // The reference member lets one loop write straight into the caller's strings.
        const struct
        {
            int32_t type;
            core::String& out;
        } names[] = {{inDaylight ? 2 : 0, longName}, {inDaylight ? 3 : 1, shortName}};
        for (const auto& name : names)
        {
            char16_t buffer[IcuBufferUnits];
            // Each name has its own status, so a missing name becomes an empty string without
            // spoiling the offset.
            int32_t nameStatus = 0;
            const int32_t length =
                icu->getTimeZoneDisplayName(calendar, name.type, "en_US", buffer, IcuBufferUnits, &nameStatus);
            name.out = IcuSucceeded(nameStatus) && length >= 1 && length <= IcuBufferUnits ? IcuText(buffer, length)
                                                                                           : core::String();
        }
        // Closed before the status is tested, so that both ways out release the calendar.
        icu->close(calendar);
        if (!IcuSucceeded(status))
            return false;
        // The daylight part is added to the standard one: -28800000 and 3600000 give -25200000,
        // seven hours behind UTC.
        offset = static_cast<double>(zoneOffset) + daylightOffset;
        return true;
    }

    // Takes t as a UTC instant and returns local time minus UTC in milliseconds, or 0 when no
    // conversion is possible, as for NaN.
    double LocalTZA(double t)
    {
        uint64_t utc = 0;
        uint64_t local = 0;
        const TIME_ZONE_INFORMATION* rules = nullptr;
        if (!UtcToSystemLocalTime(t, utc, local, rules))
            return 0;
        // West of Greenwich local is the smaller number and the unsigned subtraction wraps; the
        // signed cast turns that into the right negative value. Five hours behind is -180000000000
        // units, or -18000000 ms.
        return static_cast<double>(static_cast<int64_t>(local - utc) / 10000);
    }

    core::String LocalTimeZoneName(double t)
    {
        const core::String defaultId = DefaultTimeZoneId();
        if (!defaultId.IsEmpty())
        {
            double offset = 0;
            core::String longName;
            core::String shortName;
            if (IcuZoneInfo(defaultId.View(), t, offset, longName, shortName) && !longName.IsEmpty())
                return longName;
        }
        core::String name;
        uint64_t utc = 0;
        uint64_t local = 0;
        const TIME_ZONE_INFORMATION* rules = nullptr;
        if (!UtcToSystemLocalTime(t, utc, local, rules))
            return name;
        // A minute is 600000000 units of 100 nanoseconds. Windows biases are what is added to
        // local time to reach UTC, hence the minus sign: with Bias 480 and StandardBias 0, -480
        // picks the standard name and -420 the daylight one.
        const int64_t minutes = static_cast<int64_t>(local - utc) / 600000000;
        const WCHAR* text = minutes == -(static_cast<int64_t>(rules->Bias) + rules->StandardBias) ? rules->StandardName
                                                                                                  : rules->DaylightName;
        int length = 0;
        // The name arrays hold 32 units, so the count stops there even if no terminator is found.
        while (length < 32 && text[length] != 0)
            ++length;
        if (length == 0)
            return name;
        // A UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair four for its two
        // units, so 32 units always fit.
        char buffer[32 * 3 + 1];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, buffer, sizeof buffer - 1, nullptr, nullptr);
        // With an explicit input length the conversion adds no terminator, so bytes counts text
        // only; 0 means failure and leaves the name empty.
        if (bytes > 0)
            name.AppendView(core::StringView(buffer, buffer + bytes));
        return name;
    }
}
