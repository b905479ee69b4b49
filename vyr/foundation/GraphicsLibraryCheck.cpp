/*
 * Decides whether the process may go on with the system's graphics libraries, by asking
 * WinVerifyTrust about the files behind the loaded modules. The public check passes the result of
 * WineVersion to the overload in detail, which either skips the work or calls
 * VerifyModuleSignature for each library. Both libraries must already be loaded, because a module
 * that is not found counts as a failure and ends in the exception.
 */
#include "vyr/foundation/GraphicsLibraryCheck.h"

#include "vyr/g3d/GraphicsException.h"

#include "core/Format.h"
#include "core/Log.h"
#include "core/Windows.h"

#include <softpub.h>
#include <wintrust.h>

#include <cstring>

namespace vyr::foundation
{
    namespace
    {
        // WINTRUST_DATA as current systems read it, with the signature
        // settings pointer that the compiler's header lacks (88 bytes).
        struct TrustData
        {
            DWORD cbStruct;
            void* pPolicyCallbackData;
            void* pSIPClientData;
            DWORD dwUIChoice;
            DWORD fdwRevocationChecks;
            DWORD dwUnionChoice;
            // A union in the system's record; dwUnionChoice tells WinVerifyTrust that it holds a
            // file record.
            WINTRUST_FILE_INFO* pFile;
            DWORD dwStateAction;
            HANDLE hWVTStateData;
            WCHAR* pwszURLReference;
            DWORD dwProvFlags;
            DWORD dwUIContext;
            void* pSignatureSettings;
        };
        static_assert(sizeof(TrustData) == 88 && sizeof(WINTRUST_FILE_INFO) == 32,
                      "the records as WinVerifyTrust reads them on 64-bit Windows");
        // Fields up to dwUIContext must sit where the system expects them, as the record is passed
        // to WinVerifyTrust through an untyped pointer.
        static_assert(offsetof(TrustData, pFile) == offsetof(WINTRUST_DATA, pFile) &&
                          offsetof(TrustData, dwUIContext) == offsetof(WINTRUST_DATA, dwUIContext),
                      "the common part matches the system's record");
    }

    bool VerifyModuleSignature(const char* moduleFileName)
    {
        // Only a library the process has loaded already: the file checked is
        // the one in use.
        const HMODULE module = GetModuleHandleA(moduleFileName);
        if (module == nullptr)
            return false;
        wchar_t path[MAX_PATH];
        if (GetModuleFileNameW(module, path, MAX_PATH) == 0)
            return false;

        WINTRUST_FILE_INFO fileInfo;
        // Zeroing leaves the optional file handle and subject null, so the file is opened by its
        // path.
        std::memset(&fileInfo, 0, sizeof(fileInfo));
        fileInfo.cbStruct = sizeof(WINTRUST_FILE_INFO);
        fileInfo.pcwszFilePath = path;

        TrustData data;
        std::memset(&data, 0, sizeof(data));
        data.cbStruct = sizeof(TrustData);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &fileInfo;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        // Revocation is checked along the certificate chain, but only from the local cache, so the
        // call does not wait for the network.
        data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN | WTD_CACHE_ONLY_URL_RETRIEVAL;

        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        // As a window handle this value tells WinVerifyTrust that no user is present to be asked.
        const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
        const bool trusted = WinVerifyTrust(noWindow, &action, &data) == 0;
        // Releases the state the first call kept.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        // Must get the same record, since the verify call left its state handle in hWVTStateData;
        // the result is already held in a local, so this return value is not needed.
        WinVerifyTrust(noWindow, &action, &data);
        return trusted;
    }

    const char* WineVersion() noexcept
    {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr)
            return nullptr;
        using WineGetVersion = const char*(CDECL*)();
        // Only Wine's ntdll exports this name, so on Windows the lookup gives null and so does the
        // function.
        const auto getVersion =
            reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
        return getVersion != nullptr ? getVersion() : nullptr;
    }

    namespace detail
    {
        bool VerifySystemGraphicsLibraries(const char* wineVersion)
        {
            if (wineVersion != nullptr)
            {
                CORE_LOG_WARNING(core::FormatToString(
                    "Not verifying the signatures of dxgi.dll and d3d11.dll: this is Wine {0}, whose built-in "
                    "libraries carry no signatures",
                    wineVersion));
                return true;
            }
            if (VerifyModuleSignature("dxgi.dll") && VerifyModuleSignature("d3d11.dll"))
                return true;
            throw g3d::BackendNotSupported("dxgi.dll or d3d11.dll failed signature verification");
        }
    }

    bool VerifySystemGraphicsLibraries() { return detail::VerifySystemGraphicsLibraries(WineVersion()); }
}
