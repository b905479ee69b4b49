#pragma once

// Local date and time text from a Windows file time, after a pattern of
// fields in braces:
//   {d} day, {m} month, {Y} year, {H} hour, {i} minute, {s} second (2, 2, 4,
//   2, 2, 2 digits); {v} or {ms} milliseconds (3); {u} or {us} microseconds
//   (6); {ns} nanoseconds (9); {e} the time-zone name.
// Numbers are zero-padded on the left to their width and never cut. "{{" and
// "}}" stand for single braces. Field names are case-sensitive.

#include "core/String.h"

#include <cstdint>

// The Windows local-time record (SYSTEMTIME), declared by windows.h.
struct _SYSTEMTIME;

namespace core
{
    // fileTime: 100-nanosecond intervals since 1 January 1601 00:00 UTC, as
    // GetSystemTimeAsFileTime gives it. Converts it to local time with the
    // zone in force now and expands the pattern. Raises core::TimeOutOfBounds
    // when the time cannot be converted (before the pattern is read) and
    // core::InvalidFormatString for a malformed pattern.
    TString<UTF8> FormatFileTime(uint64_t fileTime, TStringView<UTF8> pattern);

    // Expands the pattern from an already converted local time. The
    // sub-second fields {u}, {us} and {ns} come from fileTime itself; {v} and
    // {ms} from the local time's milliseconds. Raises core::InvalidFormatString
    // for a malformed pattern or a field name outside the list above.
    TString<UTF8> FormatDateTime(uint64_t fileTime, TStringView<UTF8> pattern, const _SYSTEMTIME& localTime,
                                 TStringView<UTF8> zoneName);
}
