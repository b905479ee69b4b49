#pragma once

// The HID device interfaces present on the machine, written to the log once
// at start-up as a diagnostic (nothing keeps the list).

#include "core/String.h"

#include <cstdint>

namespace vyr::foundation
{
    // Logs "HID device: <PATH>  flags <n>" at the plain level for every
    // present HID interface, the path in capitals and the interface flags
    // (SPINT_ACTIVE 1, SPINT_DEFAULT 2, SPINT_REMOVED 4) in decimal. System
    // failures are logged as errors and never raised; a failure for one
    // interface does not stop the others.
    void LogHIDDevices();

    namespace detail
    {
        // The line logged for one interface: the path's units up to its
        // first NUL (at most length units), upper-cased in ASCII.
        core::String HidDeviceLine(const wchar_t* path, uint64_t length, uint32_t flags);
    }
}
