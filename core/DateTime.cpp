#include "core/DateTime.h"

#include "core/Exception.h"
#include "core/WideString.h"

#include "core/Windows.h"

namespace core
{
    namespace
    {
        // Decimal digits of the value, padded on the left with '0' to width;
        // a longer number is written whole.
        void AppendPadded(TString<UTF8>& out, uint64_t value, uint32_t width)
        {
            char digits[20];
            uint32_t count = 0;
            do
            {
                digits[count++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            char text[32];
            uint32_t length = 0;
            for (uint32_t i = count; i < width; ++i)
                text[length++] = '0';
            while (count != 0)
                text[length++] = digits[--count];
            out.AppendView(TStringView<UTF8>(text, text + length));
        }

        bool NameIs(TStringView<UTF8> name, const char* field) noexcept
        {
            return name.Equals(TStringView<UTF8>(field));
        }

        // Appends the text of one field; false for a name outside the table.
        bool AppendField(TString<UTF8>& out, TStringView<UTF8> name, uint64_t fileTime, const SYSTEMTIME& local,
                         TStringView<UTF8> zoneName)
        {
            // The sub-second part of a file time is the same in every zone.
            const uint64_t subSecond = fileTime % 10000000u;
            if (NameIs(name, "d"))
                AppendPadded(out, local.wDay, 2);
            else if (NameIs(name, "m"))
                AppendPadded(out, local.wMonth, 2);
            else if (NameIs(name, "Y"))
                AppendPadded(out, local.wYear, 4);
            else if (NameIs(name, "H"))
                AppendPadded(out, local.wHour, 2);
            else if (NameIs(name, "i"))
                AppendPadded(out, local.wMinute, 2);
            else if (NameIs(name, "s"))
                AppendPadded(out, local.wSecond, 2);
            else if (NameIs(name, "v") || NameIs(name, "ms"))
                AppendPadded(out, local.wMilliseconds, 3);
            else if (NameIs(name, "u") || NameIs(name, "us"))
                AppendPadded(out, subSecond / 10, 6);
            else if (NameIs(name, "ns"))
                AppendPadded(out, subSecond * 100, 9);
            else if (NameIs(name, "e"))
                out.AppendView(zoneName);
            else
                return false;
            return true;
        }
    }

    TString<UTF8> FormatDateTime(uint64_t fileTime, TStringView<UTF8> pattern, const _SYSTEMTIME& localTime,
                                 TStringView<UTF8> zoneName)
    {
        enum class State
        {
            Text,
            Open,
            Close,
            Name,
        };

        TString<UTF8> result;
        State state = State::Text;
        // The field name is a range of the pattern's own bytes: only ASCII
        // names are accepted, so comparing bytes equals comparing code points.
        const char* nameBegin = nullptr;
        const char* cursor = pattern.Begin();
        const char* const end = pattern.End();
        while (cursor < end)
        {
            const char* const position = cursor;
            const uint32_t c = Utf8::NextBounded(cursor, end);
            switch (state)
            {
            case State::Text:
                if (c == '{')
                    state = State::Open;
                else if (c == '}')
                    state = State::Close;
                else
                    result.AppendCodePoint(c);
                break;
            case State::Open:
                if (c == '{')
                {
                    result.AppendCodePoint('{');
                    state = State::Text;
                }
                else
                {
                    nameBegin = position;
                    state = State::Name;
                }
                break;
            case State::Close:
                if (c != '}')
                    throw InvalidFormatString();
                result.AppendCodePoint('}');
                state = State::Text;
                break;
            case State::Name:
                if (c == '}')
                {
                    if (!AppendField(result, TStringView<UTF8>(nameBegin, position), fileTime, localTime, zoneName))
                        throw InvalidFormatString();
                    state = State::Text;
                }
                break;
            }
        }
        if (state != State::Text)
            throw InvalidFormatString();
        return result;
    }

    TString<UTF8> FormatFileTime(uint64_t fileTime, TStringView<UTF8> pattern)
    {
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(fileTime);
        time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
        SYSTEMTIME utc;
        if (!FileTimeToSystemTime(&time, &utc))
            throw TimeOutOfBounds();

        TIME_ZONE_INFORMATION zone;
        const DWORD period = GetTimeZoneInformation(&zone);
        SYSTEMTIME local;
        if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
            throw TimeOutOfBounds();

        // The name of the period in force now, not at the converted time.
        const WCHAR* name = period == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
        const uint64_t capacity = period == TIME_ZONE_ID_DAYLIGHT ? sizeof(zone.DaylightName) / sizeof(WCHAR)
                                                                  : sizeof(zone.StandardName) / sizeof(WCHAR);
        uint64_t length = 0;
        while (length < capacity && name[length] != 0)
            ++length;
        const TString<UTF8> zoneName = Utf16ToUtf8(name, name + length);

        return FormatDateTime(fileTime, pattern, local, zoneName);
    }
}
