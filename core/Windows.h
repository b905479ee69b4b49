#pragma once

// The Windows API for the library's own .cpp files, tests and benchmarks, with
// the settings they all want. Private: never include it from a public header.
//
// Extra system headers (shellapi.h, wincrypt.h, winsock2.h and so on) go after
// it in the files that need them.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The ANSI/wide switches and the empty Yield() would otherwise rename our own
// core::CreateDirectory, core::ErrorNames::FormatMessage and Coroutine::Yield.
#undef CreateDirectory
#undef FormatMessage
#undef Yield

// ZeroMemory stays the system's macro, since later system headers build on it:
// core/Pointer.h declares core::ZeroMemory past it, but a file that includes
// this header clears memory with memset instead of calling ours.
