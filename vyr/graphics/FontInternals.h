#pragma once

// What the GDI font's measuring and drawing files share. Private to them:
// includes the Windows API.

#include "core/String.h"
#include "core/WideString.h"
#include "core/Windows.h"

// Our fonts have members of these names.
#undef DrawText
#undef CreateFont

#include <cstdint>

namespace vyr::graphics::detail
{
    // trunc(value) held to the range of int32 (NaN gives 0).
    int32_t TruncateToInt(float value) noexcept;
    // A unit count as GDI takes it; core::InvalidArgument beyond INT_MAX.
    int GdiCount(uint64_t units);
    // GetTextExtentPoint32W; (0, 0) when GDI fails.
    SIZE TextExtent(HDC dc, const wchar_t* text, uint64_t units);
    // UTF-8 to UTF-16, each malformed sequence as U+FFFD.
    core::WideString ToUtf16(core::StringView text);
}
