/*
 * Creates a hidden window whose procedure polls the gamepad whenever Windows reports a device
 * change. CreateMessageWindow fills the caller's record step by step, with the class, then the
 * window, then the USB notification, since each step needs the one before. DestroyMessageWindow
 * undoes them in reverse. System messages enter through MessageWindowProc, which stops exceptions
 * at the boundary and leaves the handling to HandleMessage.
 */
#include "vyr/foundation/MessageWindow.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "vyr/foundation/GameController.h"
#include "vyr/foundation/Window.h"

#include "core/Windows.h"

#include <dbt.h>

namespace vyr::foundation
{
    namespace
    {
        constexpr const wchar_t* ClassName = L"msgwindow";

        // GUID_DEVINTERFACE_USB_DEVICE.
        constexpr GUID UsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

        // The fields take 4 + 4 + 4 + 16 + 2 = 30 bytes, and alignment to 4 rounds that up to 32.
        // The size is also sent in dbcc_size, so a different packing would change what the system
        // is told.
        static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "the filter record the system expects");

        LRESULT HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
        {
            switch (message)
            {
            case WM_CREATE:
                // lpCreateParams is the last argument of CreateWindowExW, here the address of the
                // record. It goes into the extra window bytes at offset 0. Returning 0 lets
                // creation continue, whereas -1 would cancel it.
                SetWindowLongPtrW(handle, 0,
                                  reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
                return 0;
            case WM_DEVICECHANGE:
                // A device came or went: perhaps the controller.
                PollGamepad();
                // The event kind in wParam is not examined, so arrivals, removals and other device
                // changes all lead to a poll before the default handling.
                return DefWindowProcW(handle, message, wParam, lParam);
            default:
                return DefWindowProcW(handle, message, wParam, lParam);
            }
        }

        // A C++ exception must not unwind through the system code that calls this procedure, so it
        // is caught here, handed to KeepWindowProcedureException, and the message is answered with
        // 0.
        LRESULT CALLBACK MessageWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
        {
            try
            {
                return HandleMessage(handle, message, wParam, lParam);
            }
            catch (...)
            {
                detail::KeepWindowProcedureException();
                return 0;
            }
        }
    }

    void CreateMessageWindow(MessageWindow& record)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = 0;
        windowClass.lpfnWndProc = &MessageWindowProc;
        windowClass.cbClsExtra = 0;
        // Room for one 64-bit pointer, which WM_CREATE writes. Without these bytes
        // SetWindowLongPtrW at offset 0 would fail.
        windowClass.cbWndExtra = 8;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = ClassName;
        record.classAtom = RegisterClassExW(&windowClass);
        if (record.classAtom == 0)
        {
            CORE_LOG_ERROR(core::FormatToString("failed to register window class: {0}",
                                                core::ErrorNames::FormatMessage(GetLastError())));
            throw core::WindowsError();
        }

        // Under Wine this first top-level window has been seen to fail with no error set while
        // another program started beside it; it is tried again then. Windows does not fail so.
        DWORD error = 0;
        // At most three tries with two pauses of 250 ms, so a failure without an error code takes
        // about half a second to be reported. A failure that sets a code ends the loop at once.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
                Sleep(250);
            // Cleared so that a code left by an earlier call is not taken for the reason this
            // creation failed.
            SetLastError(0);
            // Without WS_VISIBLE the window stays hidden. WM_CREATE is handled inside this call,
            // before record.window is assigned.
            record.window = CreateWindowExW(0, ClassName, L"Message Window", 0, 0, 0, 0, 0, nullptr, nullptr,
                                            instance, &record);
            if (record.window != nullptr)
                break;
            error = GetLastError();
            if (error != 0)
                break;
        }
        if (record.window == nullptr)
        {
            // The class goes with the failed window, so that a later attempt
            // can register it again.
            UnregisterClassW(ClassName, instance);
            record.classAtom = 0;
            // Without a code the system names no cause; under Wine that is a display it cannot reach.
            const core::String reason =
                error != 0 ? core::FormatToString("The message window could not be made: {0}",
                                                  core::ErrorNames::FormatMessage(error))
                           : core::String("The message window could not be made, and the system gave no reason (is "
                                          "a display reachable?).");
            CORE_LOG_ERROR(reason);
            throw core::WindowsError(reason);
        }

        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_reserved = 0;
        filter.dbcc_classguid = UsbDeviceInterface;
        filter.dbcc_name[0] = 0;
        // The window must exist by now, as the notifications are delivered to its procedure as
        // WM_DEVICECHANGE. On failure the record keeps its window and class, and the function
        // returns normally.
        record.notification = RegisterDeviceNotificationW(record.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (record.notification == nullptr)
            CORE_LOG_ERROR(core::FormatToString("RegisterDeviceNotificationW failed: {0}",
                                                static_cast<uint32_t>(GetLastError())));
    }

    // The order matters: the registration refers to the window, and a class cannot be unregistered
    // while a window of it exists. Null members are skipped, so a record whose creation failed may
    // be passed too. DestroyWindow works only on the thread that created the window.
    void DestroyMessageWindow(MessageWindow& record) noexcept
    {
        if (record.notification != nullptr)
        {
            UnregisterDeviceNotification(record.notification);
            record.notification = nullptr;
        }
        if (record.window != nullptr)
        {
            DestroyWindow(record.window);
            record.window = nullptr;
        }
        UnregisterClassW(ClassName, GetModuleHandleW(nullptr));
        record.classAtom = 0;
    }
}
