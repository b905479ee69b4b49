#include "core/DateTime.h"

#include "core/Exception.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <string>

namespace date_time_tests
{
namespace
{
    using core::TString;
    using core::TStringView;
    using core::UTF8;

    using core::test::Std;

    SYSTEMTIME MakeLocal(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds)
    {
        SYSTEMTIME t{};
        t.wYear = year;
        t.wMonth = month;
        t.wDay = day;
        t.wHour = hour;
        t.wMinute = minute;
        t.wSecond = second;
        t.wMilliseconds = milliseconds;
        return t;
    }

    // Some whole second plus 1,234,567 ticks of 100 ns.
    constexpr uint64_t SubSecondTicks = 1234567;
    constexpr uint64_t FileTime = 133'000'000'000'000'000ull + SubSecondTicks;

    struct PatternCase
    {
        const char* pattern;
        const char* expected;
    };

    TEST(DateTimeTests, FormatDateTimeExpandsEveryField)
    {
        const SYSTEMTIME local = MakeLocal(2026, 3, 5, 14, 7, 9, 123);
        const PatternCase cases[] = {
            {"{d}.{m}.{Y} {H}:{i}:{s}.{us}", "05.03.2026 14:07:09.123456"},
            {"{v}|{ms}", "123|123"},
            {"{u}|{us}", "123456|123456"},
            {"{ns}", "123456700"},
            {"{e}", "Zone Time"},
            {"[{e}]{Y}", "[Zone Time]2026"},
            {"{{d}}", "{d}"},
            {"}}{{", "}{"},
            {"{{{d}}}", "{05}"},
            {"no fields", "no fields"},
            {"\xC3\xA9t\xC3\xA9 {Y}", "\xC3\xA9t\xC3\xA9 2026"},
            {"", ""},
        };
        for (const PatternCase& c : cases)
            EXPECT_EQ(Std(core::FormatDateTime(FileTime, c.pattern, local, "Zone Time")), c.expected) << c.pattern;
    }

    TEST(DateTimeTests, NumbersArePaddedButNeverCut)
    {
        const SYSTEMTIME early = MakeLocal(987, 1, 2, 3, 4, 5, 6);
        EXPECT_EQ(Std(core::FormatDateTime(0, "{Y}-{m}-{d} {H}:{i}:{s}.{v} {us} {ns}", early, "")),
                  "0987-01-02 03:04:05.006 000000 000000000");
        const SYSTEMTIME tiny = MakeLocal(7, 12, 31, 23, 59, 59, 999);
        EXPECT_EQ(Std(core::FormatDateTime(9'999'999, "{Y}|{ms}|{u}|{ns}", tiny, "")), "0007|999|999999|999999900");
        // Values wider than their field come out whole.
        const SYSTEMTIME wide = MakeLocal(65535, 100, 100, 100, 100, 100, 1000);
        EXPECT_EQ(Std(core::FormatDateTime(0, "{Y} {m} {d} {H} {i} {s} {v}", wide, "")),
                  "65535 100 100 100 100 100 1000");
    }

    TEST(DateTimeTests, MalformedUtf8InThePatternBecomesReplacementCharacter)
    {
        const SYSTEMTIME local = MakeLocal(2026, 3, 5, 14, 7, 9, 123);
        EXPECT_EQ(Std(core::FormatDateTime(0, "a\x80{d}\xE2\x82", local, "")), "a\xEF\xBF\xBD" "05\xEF\xBF\xBD");
        // The zone name is copied as it is.
        EXPECT_EQ(Std(core::FormatDateTime(0, "{e}", local, "\x80")), "\x80");
    }

    TEST(DateTimeTests, MalformedPatternsThrow)
    {
        const SYSTEMTIME local = MakeLocal(2026, 3, 5, 14, 7, 9, 123);
        const char* const patterns[] = {
            "{D}", "{dd}", "{x}", "{}x}", "{}", "{ d}", "{MS}", "{", "abc{", "{d", "{Y} {ms", "}", "abc}", "}x", "{{}",
        };
        for (const char* pattern : patterns)
            EXPECT_THROW(core::FormatDateTime(FileTime, pattern, local, "Zone"), core::InvalidFormatString) << pattern;
    }

    TEST(DateTimeTests, FormatFileTimeRejectsTimesWindowsCannotConvert)
    {
        for (const uint64_t time : {1ull << 63, ~0ull})
        {
            EXPECT_THROW(core::FormatFileTime(time, "{Y}"), core::TimeOutOfBounds);
            // The time is converted before the pattern is looked at.
            EXPECT_THROW(core::FormatFileTime(time, ""), core::TimeOutOfBounds);
            EXPECT_THROW(core::FormatFileTime(time, "{"), core::TimeOutOfBounds);
        }
        try
        {
            core::FormatFileTime(1ull << 63, "");
            FAIL();
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_STREQ(e.Kind(), "TimeOutOfBounds");
            EXPECT_FALSE(e.HasMessage());
        }
    }

    TEST(DateTimeTests, FormatFileTimeGivesLocalTimeOfTheCurrentZone)
    {
        // The UTC moment that is 5 March 2026 14:07:09 local time here.
        TIME_ZONE_INFORMATION zone;
        const DWORD period = GetTimeZoneInformation(&zone);
        SYSTEMTIME local = MakeLocal(2026, 3, 5, 14, 7, 9, 123);
        SYSTEMTIME utc;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&zone, &local, &utc));
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
        // Whole seconds plus 1,234,567 ticks (the conversion kept 123 ms).
        const uint64_t wholeSeconds =
            ((static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10'000'000) * 10'000'000;
        const uint64_t time = wholeSeconds + SubSecondTicks;

        EXPECT_EQ(Std(core::FormatFileTime(time, "{d}.{m}.{Y} {H}:{i}:{s}.{us}")), "05.03.2026 14:07:09.123456");
        EXPECT_EQ(Std(core::FormatFileTime(time, "{v} {ms} {u} {ns}")), "123 123 123456 123456700");
        EXPECT_EQ(Std(core::FormatFileTime(time, "")), "");

        // The zone name follows the period in force now.
        const WCHAR* name = period == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
        EXPECT_EQ(Std(core::FormatFileTime(time, "{e}")), Std(core::Utf16ToUtf8(name)));
    }

    TEST(DateTimeTests, FormatFileTimeAtTheStartOfTheEpoch)
    {
        // Converting the earliest file time is fine in UTC; a zone west of
        // Greenwich has no local time for it.
        TIME_ZONE_INFORMATION zone;
        GetTimeZoneInformation(&zone);
        SYSTEMTIME utc;
        FILETIME ft{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &utc));
        SYSTEMTIME local;
        if (SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
            EXPECT_EQ(Std(core::FormatFileTime(0, "{us}{ns}")), "000000000000000");
        else
            EXPECT_THROW(core::FormatFileTime(0, "{us}"), core::TimeOutOfBounds);
    }
}
}
