#pragma once

// The displays attached to the desktop, listed on demand (nothing is kept
// between calls), and the operating system's version as the DPI code needs it.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

// The system's monitor handle type, named without windows.h.
struct HMONITOR__;
struct IDXGIFactory1;

namespace vyr::foundation
{
    struct MonitorInfo
    {
        HMONITOR__* monitor = nullptr;
        // Left empty by EnumerateMonitors.
        core::String name;
        // The monitor's rectangle in virtual-screen pixels.
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        // Effective horizontal DPI / 96; stays 1.0 when the DPI cannot be read.
        float scale = 1.0f;
        // 1 when the output runs in HDR (colour space RGB full G2084 P2020).
        uint8_t hdr = 0;
        // Bits per colour channel; 8 unless the system reports it.
        uint8_t bitsPerColour = 8;
    };

    // The monitors in the order the system enumerates them. From Windows 8.1
    // on the DPI is the monitor's effective DPI (through "shcore.dll"),
    // before that the screen's logical pixels per inch; from Windows 10 build
    // 15063 on, colour depth and HDR come from the DXGI outputs that have
    // them. Raises core::WindowsError when shcore.dll does not load,
    // core::Exception when it lacks "GetDpiForMonitor", core::WindowsHResult
    // when the DXGI factory cannot be created. The outputs are enumerated
    // through factory when one is given (a program that has made its device
    // has one: a second takes a quarter of a second and a driver's start-up
    // again under Wine), otherwise through a new one. Calls must not overlap.
    core::Array<MonitorInfo> EnumerateMonitors(IDXGIFactory1* factory = nullptr);

    // The system's version as major * 2^24 + minor * 2^16 + build (10.0.15063
    // is 0x0A003AD7), read once with GetVersionExW. The program's manifest
    // declares Windows 10, so the real version is reported.
    uint32_t SystemVersionWord() noexcept;
}
