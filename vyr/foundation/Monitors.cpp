/*
 * Builds the monitor list in two passes. EnumDisplayMonitors first calls AddMonitor for each
 * display to record its handle, rectangle and scale; on recent systems ReadOutputColour then walks
 * the DXGI adapters and outputs and adds colour data to the entries with the same handle. The
 * packed system version decides which DPI source is used and whether the second pass runs. The DPI
 * function and its library sit in process-wide variables that each call on Windows 8.1 or later
 * replaces.
 */
#include "vyr/foundation/Monitors.h"

#include "core/Exception.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/Pointer.h"

#include "core/Windows.h"

#include <dxgi1_6.h>

#include <exception>

namespace vyr::foundation
{
    namespace
    {
        using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

        // Process-wide, replaced by every call (calls never overlap).
        core::Ptr<core::DynamicLibrary> s_shcore;
        // Points into s_shcore, so it is valid only while that library is loaded. AddMonitor uses
        // it only when effectiveDpi is set.
        GetDpiForMonitorFunction s_getDpiForMonitor = nullptr;

        // Packed like SystemVersionWord, so a plain comparison orders versions. Windows 8.1,
        // 6.3.9600, is 0x06032580 and passes; Windows 8, 6.2.9200, is 0x060223F0 and does not.
        constexpr uint32_t Windows81 = 0x06030000;
        constexpr uint32_t Windows10Build15063 = 0x0A003AD7;

        // Carried through the callback's LPARAM. It points at the caller's local array, which
        // works because the enumeration finishes before EnumDisplayMonitors returns.
        struct Enumeration
        {
            core::Array<MonitorInfo>* monitors;
            bool effectiveDpi;
            // An exception may not leave the callback through the system's
            // enumeration; it is kept and raised once that has returned.
            std::exception_ptr failure;
        };

        BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT area, LPARAM data)
        {
            Enumeration& enumeration = *reinterpret_cast<Enumeration*>(data);
            try
            {
                // The entry is added first and filled in place through the reference, so nothing
                // may be pushed to the array until it is complete.
                MonitorInfo& info = enumeration.monitors->PushBack(MonitorInfo{});
                info.monitor = monitor;
                info.left = area->left;
                info.top = area->top;
                // The right and bottom edges are exclusive, so plain differences give the size. A
                // monitor left of the primary one may run from -1920 to 0, giving left -1920 and
                // width 1920.
                info.width = area->right - area->left;
                info.height = area->bottom - area->top;

                // A monitor whose DPI cannot be read keeps the scale 1.0.
                uint32_t dpi = 96;
                if (enumeration.effectiveDpi)
                {
                    UINT dpiX = 0;
                    UINT dpiY = 0;
                    // The 0 asks for the effective DPI, the one that follows the user's scaling
                    // setting. Only the horizontal value is kept.
                    if (SUCCEEDED(s_getDpiForMonitor(monitor, 0, &dpiX, &dpiY)))
                        dpi = dpiX;
                }
                else
                {
                    HDC screen = GetDC(nullptr);
                    // The screen's value is not tied to a monitor, so on this path all entries get
                    // the same scale.
                    dpi = static_cast<uint32_t>(GetDeviceCaps(screen, LOGPIXELSX));
                    ReleaseDC(nullptr, screen);
                }
                // The factor is 1/96: 96 DPI gives 1.0 and 144 DPI gives 1.5.
                info.scale = static_cast<float>(dpi) * 0.010416667f;
                return TRUE;
            }
            catch (...)
            {
                enumeration.failure = std::current_exception();
                // FALSE stops the enumeration. EnumerateMonitors then rethrows, so the entries
                // gathered so far are not returned.
                return FALSE;
            }
        }

        // Colour depth and HDR of the outputs that can tell them.
        void ReadOutputColour(core::Array<MonitorInfo>& monitors, IDXGIFactory1* given)
        {
            // Any DXGI 1.1 factory enumerates the outputs; each output is
            // then asked for its 1.6 description, so systems whose factory
            // lacks IDXGIFactory6 still list their monitors.
            core::ComPtr<IDXGIFactory1> made;
            // A factory passed in is only borrowed. One created here belongs to made, which
            // releases it when the function ends.
            IDXGIFactory1* factory = given;
            if (factory == nullptr)
            {
                const HRESULT created =
                    CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(made.ReleaseAndGetAddressOf()));
                if (FAILED(created))
                    throw core::WindowsHResult(created, "CreateDXGIFactory1 failed");
                factory = made.Get();
            }
            for (UINT adapterIndex = 0;; ++adapterIndex)
            {
                core::ComPtr<IDXGIAdapter1> adapter;
                if (factory->EnumAdapters1(adapterIndex, adapter.ReleaseAndGetAddressOf()) == DXGI_ERROR_NOT_FOUND)
                    break;
                if (!adapter)
                    continue;
                for (UINT outputIndex = 0;; ++outputIndex)
                {
                    core::ComPtr<IDXGIOutput> output;
                    if (adapter->EnumOutputs(outputIndex, output.ReleaseAndGetAddressOf()) == DXGI_ERROR_NOT_FOUND)
                        break;
                    if (!output)
                        continue;
                    core::ComPtr<IDXGIOutput6> output6;
                    // An output without this interface is passed over, and its monitor keeps the
                    // defaults of 8 bits and no HDR.
                    if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput6),
                                                      reinterpret_cast<void**>(output6.ReleaseAndGetAddressOf()))))
                        continue;
                    DXGI_OUTPUT_DESC1 description;
                    if (FAILED(output6->GetDesc1(&description)))
                        continue;
                    for (uint64_t i = 0; i < monitors.Count(); ++i)
                    {
                        MonitorInfo& info = monitors[i];
                        // The HMONITOR links the two passes. An output whose monitor is not in the
                        // list changes nothing.
                        if (info.monitor != description.Monitor)
                            continue;
                        if (description.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020)
                            info.hdr = 1;
                        // Wine's outputs report 0, which is no depth: 8 stays then.
                        if (description.BitsPerColor != 0)
                            info.bitsPerColour = static_cast<uint8_t>(description.BitsPerColor);
                        break;
                    }
                }
            }
        }
    }

    uint32_t SystemVersionWord() noexcept
    {
        // The static is initialised on the first call, safely even when threads race, and later
        // calls return the same word. If the query fails the word is 0, which is below both
        // thresholds, so the screen DPI is used and DXGI is not consulted.
        static const uint32_t version = [] {
            OSVERSIONINFOW info{};
            info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            if (!GetVersionExW(&info))
                return uint32_t(0);
#pragma GCC diagnostic pop
            return static_cast<uint32_t>(((info.dwMajorVersion & 0xFF) << 24) |
                                         ((info.dwMinorVersion & 0xFF) << 16) | (info.dwBuildNumber & 0xFFFF));
        }();
        return version;
    }

    core::Array<MonitorInfo> EnumerateMonitors(IDXGIFactory1* factory)
    {
        const uint32_t version = SystemVersionWord();
        const bool effectiveDpi = version >= Windows81;
        if (effectiveDpi)
        {
            // The earlier call's library is freed once the new one holds it.
            s_getDpiForMonitor = nullptr;
            // The function pointer was cleared first, so if loading or the lookup raises, no
            // pointer into a released library remains.
            s_shcore = core::DynamicLibrary::Load(core::PathName("shcore.dll"));
            s_getDpiForMonitor = s_shcore->GetFunction<GetDpiForMonitorFunction>("GetDpiForMonitor");
        }

        core::Array<MonitorInfo> monitors;
        Enumeration enumeration{&monitors, effectiveDpi, nullptr};
        EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&enumeration));
        // Back outside the system's enumeration, the kept exception can be raised to the caller.
        if (enumeration.failure)
            std::rethrow_exception(enumeration.failure);

        // Runs after the list is complete, since it only updates existing entries and adds none.
        if (version >= Windows10Build15063)
            ReadOutputColour(monitors, factory);
        return monitors;
    }
}
