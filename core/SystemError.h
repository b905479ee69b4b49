#pragma once

// What Windows says when a call fails: the symbolic names of Win32, HRESULT
// and Winsock codes as the Windows headers spell them, the system's message
// text for Win32 codes, and the texts built from them. A failed call is
// reported in one way: a line naming the call, the code, its name and (for
// Win32 codes) the system's text is logged at the error level, and then a
// member of the exception family is raised. core::WindowsHResult (declared
// with the exception family) names its code in its message; its constructor
// lives with these texts.
//
// Windows' own headers define FormatMessage as a macro: a file that calls
// core::ErrorNames::FormatMessage includes them through core/Windows.h, which
// takes the macro back, or must #undef it itself.

#include "core/String.h"

#include <cstdint>

namespace core
{
    namespace ErrorNames
    {
        // Views of static literals; nothing is allocated. A code missing from
        // a table gives "(unknown error)" for Win32 codes and "(unknown)" for
        // HRESULT and Winsock codes. The lookups match exact codes only.
        TStringView<UTF8> Win32(uint32_t code) noexcept;
        TStringView<UTF8> HResult(int32_t code) noexcept;
        TStringView<UTF8> Winsock(uint32_t code) noexcept;

        // The system's message for a Win32 code without its closing line
        // break; empty when the system has no text for it. Never raises
        // except core::OutOfMemory.
        TString<UTF8> FormatMessage(uint32_t code);

        // "NAME (xxxxxxxx)": the HRESULT's name and its eight lower-case
        // hexadecimal digits, as in "E_FAIL (80004005)".
        TString<UTF8> HResultText(int32_t code);
    }

    // The line that reports a failed Win32 call, such as
    //   ReadFile() failed, code 2 (ERROR_FILE_NOT_FOUND), message: "..."
    // for the call name "ReadFile": the code in decimal, its name and the
    // system's message text.
    TString<UTF8> Win32FailureText(TStringView<UTF8> call, uint32_t code);
}
