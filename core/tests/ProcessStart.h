#pragma once

// Starting a child process from a test under Wine.

#include "core/Windows.h"

namespace core::test
{
    // CreateProcessW with these arguments (no security attributes, no environment of its own). Under
    // heavy load Wine now and then fails a start with ERROR_INTERNAL_ERROR before anything of the
    // program ran (measured: one start in about 3,000 while six programs each started children on one
    // core, with a program that does nothing); that error alone, which Windows does not give here, is
    // tried again, twice, half a second apart. Returns what CreateProcessW last returned, with its
    // error in GetLastError on failure.
    BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                      const wchar_t* directory, STARTUPINFOW& startup, PROCESS_INFORMATION& process);
}
