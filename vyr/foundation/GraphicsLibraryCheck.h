#pragma once

// The check of the system's graphics libraries before a Direct3D 11 device is
// made: the "dxgi.dll" and "d3d11.dll" loaded in the process must carry valid
// Authenticode signatures (WinVerifyTrust, no user interface, revocation from
// cached data only).
//
// Under Wine the check is skipped with one warning: Wine's built-in
// libraries carry no signatures at all, so it could only ever refuse.

#include <cstdint>

namespace vyr::foundation
{
    // True when the module is loaded in the process and its file passes the
    // signature check; false for every failure.
    bool VerifyModuleSignature(const char* moduleFileName);

    // True; raises vyr::g3d::BackendNotSupported "dxgi.dll or d3d11.dll failed
    // signature verification" when either library fails (d3d11.dll is not
    // examined once dxgi.dll has failed). Any thread.
    bool VerifySystemGraphicsLibraries();

    // The version text of Wine (ntdll's "wine_get_version") when the process
    // runs under it; null on Windows.
    const char* WineVersion() noexcept;

    namespace detail
    {
        // The check for a process under the given Wine version (null: not
        // Wine). Under Wine it logs one warning saying why and passes.
        bool VerifySystemGraphicsLibraries(const char* wineVersion);
    }
}
