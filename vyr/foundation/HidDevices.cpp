/*
 * Writes one log line for each HID device interface present in the system. LogHIDDevices gets a
 * device list from the setup API, walks it by index, fetches each interface's path in two calls
 * (first the size, then the data) and hands it to HidDeviceLine for the text. A failure to get the
 * list or to step through it ends the listing, while a failure on a single interface is logged and
 * only that one is left out.
 */
#include "vyr/foundation/HidDevices.h"

#include "core/Array.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "core/WideStringCase.h"
#include "core/Windows.h"

#include <setupapi.h>

#include <cstddef>
#include <cstring>

namespace vyr::foundation
{
    namespace
    {
        static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32 && sizeof(SP_DEVINFO_DATA) == 32 &&
                          sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8,
                      "the records as the setup API reads them on 64-bit Windows");

        // GUID_DEVINTERFACE_HID.
        constexpr GUID HidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

        // Takes the error code as an argument so that callers read GetLastError right after the
        // failing call, before formatting or logging can overwrite it.
        void LogSetupFailure(const char* call, DWORD error)
        {
            CORE_LOG_ERROR(core::FormatToString("{0} failed: {1}", call, core::ErrorNames::Win32(error)));
        }

        struct DeviceInfoList
        {
            HDEVINFO handle;
            ~DeviceInfoList() { SetupDiDestroyDeviceInfoList(handle); }
        };
    }

    namespace detail
    {
        // The length is an upper limit in UTF-16 units; the path ends at the first null or at that
        // limit. For "hid#a" with length 8 and flags 1, five units are taken and the line reads
        // "HID device: HID#A  flags 1".
        core::String HidDeviceLine(const wchar_t* path, uint64_t length, uint32_t flags)
        {
            uint64_t units = 0;
            while (units < length && path[units] != 0)
                ++units;
            const core::WideString upper = core::ToUpperAscii(core::WideString(path, units));
            return core::FormatToString("HID device: {0}  flags {1}", upper.ToUtf8(), flags);
        }
    }

    void LogHIDDevices()
    {
        const HDEVINFO handle =
            SetupDiGetClassDevsW(&HidInterfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
        if (handle == INVALID_HANDLE_VALUE)
        {
            LogSetupFailure("SetupDiGetClassDevsW", GetLastError());
            return;
        }
        // Made only after the handle proved valid; it frees the list on every way out, exceptions
        // included.
        const DeviceInfoList list{handle};

        // One buffer for every interface's detail record, only ever enlarged.
        core::Array<uint8_t> buffer;
        constexpr uint64_t PathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
        for (DWORD index = 0;; ++index)
        {
            SP_DEVICE_INTERFACE_DATA interfaceData;
            std::memset(&interfaceData, 0, sizeof(interfaceData));
            // The setup API checks the size field and rejects the record when it is not set.
            interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
            if (!SetupDiEnumDeviceInterfaces(handle, nullptr, &HidInterfaceClass, index, &interfaceData))
            {
                const DWORD error = GetLastError();
                if (error != ERROR_NO_MORE_ITEMS)
                    LogSetupFailure("SetupDiEnumDeviceInterfaces", error);
                break;
            }

            DWORD required = 0;
            // Asked without a buffer, this call is expected to fail with ERROR_INSUFFICIENT_BUFFER
            // and to leave the needed byte count in required.
            if (!SetupDiGetDeviceInterfaceDetailW(handle, &interfaceData, nullptr, 0, &required, nullptr))
            {
                const DWORD error = GetLastError();
                if (error != ERROR_INSUFFICIENT_BUFFER)
                {
                    LogSetupFailure("SetupDiGetDeviceInterfaceDetailW", error);
                    continue;
                }
            }
            // Never smaller than the record's fixed part, whatever was reported.
            uint64_t size = required;
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                size = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (buffer.Count() < size)
                buffer.Resize(size);
            // Clears what a previous, perhaps longer, path left in the shared buffer.
            std::memset(buffer.Data(), 0, size);
            auto* detailData = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.Data());
            // The size of the fixed part, 8 bytes, not that of the whole buffer; the API uses it
            // to tell the record's layout.
            detailData->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            SP_DEVINFO_DATA deviceData;
            std::memset(&deviceData, 0, sizeof(deviceData));
            deviceData.cbSize = sizeof(SP_DEVINFO_DATA);
            if (!SetupDiGetDeviceInterfaceDetailW(handle, &interfaceData, detailData, static_cast<DWORD>(size),
                                                  nullptr, &deviceData))
            {
                LogSetupFailure("SetupDiGetDeviceInterfaceDetailW", GetLastError());
                continue;
            }
            // The limit comes from size, not from the buffer's count, which may be larger after an
            // earlier device. With 100 bytes and the path at offset 4, it is 48 units.
            CORE_LOG_PLAIN(detail::HidDeviceLine(detailData->DevicePath, (size - PathOffset) / sizeof(wchar_t),
                                                 interfaceData.Flags));
        }
    }
}
