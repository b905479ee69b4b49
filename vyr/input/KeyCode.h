#pragma once

// vyr::input::KeyCode: one 16-bit space for everything that can be pressed.
// Keyboard keys use the Windows virtual-key values (only those the window
// procedure translates ever occur), 0xA5 stands for AltGr, 0x1000 to 0x1002
// are the mouse buttons and 0x2000 to 0x200F the game controller's buttons
// and triggers.

#include <cstdint>

namespace vyr::input
{
    using KeyCode = uint16_t;

    namespace Key
    {
        inline constexpr KeyCode None = 0;
        inline constexpr KeyCode Tab = 9;
        inline constexpr KeyCode Enter = 13;
        inline constexpr KeyCode Shift = 16;
        inline constexpr KeyCode Ctrl = 17;
        inline constexpr KeyCode Alt = 18;
        inline constexpr KeyCode Escape = 27;
        inline constexpr KeyCode Space = 32;
        inline constexpr KeyCode PageUp = 33;
        inline constexpr KeyCode PageDown = 34;
        inline constexpr KeyCode End = 35;
        inline constexpr KeyCode Home = 36;
        inline constexpr KeyCode LeftArrow = 37;
        inline constexpr KeyCode UpArrow = 38;
        inline constexpr KeyCode RightArrow = 39;
        inline constexpr KeyCode DownArrow = 40;
        inline constexpr KeyCode PrintScreen = 44;
        inline constexpr KeyCode Delete = 46;
        // '0' to '9' and 'A' to 'Z' are their own codes.
        inline constexpr KeyCode Digit0 = 48;
        inline constexpr KeyCode A = 65;
        // The context-menu (application) key.
        inline constexpr KeyCode ContextMenu = 93;
        inline constexpr KeyCode NumPad0 = 96;
        inline constexpr KeyCode NumPadDivide = 111;
        inline constexpr KeyCode F1 = 112;
        inline constexpr KeyCode F12 = 123;
        inline constexpr KeyCode AltGr = 0xA5;
        inline constexpr KeyCode Oem5 = 220;

        inline constexpr KeyCode LeftMouseButton = 0x1000;
        inline constexpr KeyCode RightMouseButton = 0x1001;
        inline constexpr KeyCode MiddleMouseButton = 0x1002;
        // The side buttons: XBUTTON1 (back) and XBUTTON2 (forward).
        inline constexpr KeyCode BackMouseButton = 0x1003;
        inline constexpr KeyCode ForwardMouseButton = 0x1004;

        inline constexpr KeyCode PadLeft = 0x2000;
        inline constexpr KeyCode PadRight = 0x2001;
        inline constexpr KeyCode PadUp = 0x2002;
        inline constexpr KeyCode PadDown = 0x2003;
        inline constexpr KeyCode PadStart = 0x2004;
        inline constexpr KeyCode PadBack = 0x2005;
        inline constexpr KeyCode PadLeftThumb = 0x2006;
        inline constexpr KeyCode PadRightThumb = 0x2007;
        inline constexpr KeyCode PadLeftShoulder = 0x2008;
        inline constexpr KeyCode PadRightShoulder = 0x2009;
        inline constexpr KeyCode PadA = 0x200A;
        inline constexpr KeyCode PadB = 0x200B;
        inline constexpr KeyCode PadX = 0x200C;
        inline constexpr KeyCode PadY = 0x200D;
        inline constexpr KeyCode PadLeftTrigger = 0x200E;
        inline constexpr KeyCode PadRightTrigger = 0x200F;
    }
}
