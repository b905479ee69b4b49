#pragma once

// The hidden message window that the runner keeps from start-up to
// teardown: it receives the system's device notifications for USB devices,
// and each one makes the framework look for the game controller again.

#include <cstdint>

struct HWND__;

namespace vyr::foundation
{
    struct MessageWindow
    {
        // 0 until the class "msgwindow" is registered.
        uint16_t classAtom = 0;
        HWND__* window = nullptr;
        // The device-notification registration, or null.
        void* notification = nullptr;
    };

    // Registers "msgwindow", creates the hidden top-level window "Message
    // Window" and registers it for USB device-interface notifications.
    // A class or window that cannot be made is logged and raises
    // core::WindowsError; a failed notification registration is only
    // logged (the record's notification then stays null).
    void CreateMessageWindow(MessageWindow& record);

    // Unregisters the notifications (when held), destroys the window and
    // unregisters the class; the record is empty afterwards.
    void DestroyMessageWindow(MessageWindow& record) noexcept;
}
