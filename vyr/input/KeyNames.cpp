/*
 * Maps key codes to display names. KeyName computes the place of digits, letters and function keys
 * from the code and searches a table for the rest, always returning a view of static text that the
 * caller need not free.
 */
#include "vyr/input/KeyNames.h"

namespace vyr::input
{
    namespace
    {
        struct NamedKey
        {
            KeyCode code;
            const char* name;
        };

        // Searched from the front, so the order has no meaning, but each code should appear once:
        // a second entry would never be found.
        constexpr NamedKey NamedKeys[] = {
            {9, "Tab"},
            {13, "Enter"},
            {16, "Shift"},
            {17, "Ctrl"},
            {18, "Alt"},
            {27, "Esc"},
            {32, "Space"},
            {33, "Page Up"},
            {34, "Page Down"},
            {35, "End"},
            {36, "Home"},
            {37, "Left Arrow"},
            {38, "Up Arrow"},
            {39, "Right Arrow"},
            {40, "Down Arrow"},
            {44, "PrtScn"},
            {46, "Delete"},
            {165, "AltGr"},
            {220, "OEM 5"},
            {0x1000, "LMB"},
            {0x1001, "RMB"},
            {0x1002, "MMB"},
            {0x1003, "X1MB"},
            {0x1004, "X2MB"},
            {0x2000, "D-Pad Left"},
            {0x2001, "D-Pad Right"},
            {0x2002, "D-Pad Up"},
            {0x2003, "D-Pad Down"},
            {0x2004, "Start"},
            {0x2005, "Select"},
            {0x2006, "Left Stick"},
            {0x2007, "Right Stick"},
            {0x2008, "Left Shoulder"},
            {0x2009, "Right Shoulder"},
            {0x200A, "Button 1"},
            {0x200B, "Button 2"},
            {0x200C, "Button 3"},
            {0x200D, "Button 4"},
        };

        // One static text per digit, letter and function key, so every name
        // is a view of storage that lives as long as the program.
        constexpr char Digits[] = "0\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0" "9";
        constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        constexpr const char* FunctionKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
    }

    core::TStringView<core::UTF8> KeyName(KeyCode code) noexcept
    {
        if (code >= 48 && code <= 57)
        {
            // Every digit is followed by a zero character, hence the factor 2: code 51 gives
            // offset 6, the "3". The view covers just that one character.
            const char* digit = Digits + (code - 48) * 2;
            return core::TStringView<core::UTF8>(digit, digit + 1);
        }
        if (code >= 65 && code <= 90)
        {
            // The letters are packed without separators, so the end pointer is what limits the
            // name: 67 gives "C".
            const char* letter = Letters + (code - 65);
            return core::TStringView<core::UTF8>(letter, letter + 1);
        }
        if (code >= 112 && code <= 123)
            return core::TStringView<core::UTF8>(FunctionKeys[code - 112]);
        for (const NamedKey& key : NamedKeys)
            if (key.code == code)
                return core::TStringView<core::UTF8>(key.name);
        // Codes without an entry end here, among them 0, the number pad and the two controller
        // triggers.
        return core::TStringView<core::UTF8>("???");
    }
}
