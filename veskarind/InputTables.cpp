/*
 * Translates between the window's numbers and the strings pages use, in two independent lookups
 * that keep no state. Key codes become key and code values, by arithmetic for letters, digits and
 * function keys and by a table for the others. Cursor keywords become a small kind number through
 * a second table. Input that neither lookup knows is not an error: it yields empty strings or kind
 * 0.
 */
#include "veskarind/InputTables.h"

namespace veskarind
{
    namespace
    {
        struct NamedKey
        {
            uint16_t code;
            const char* key;
            const char* codeValue;
        };

        // Searched only after the letter, digit and function key ranges, so an entry with a code
        // inside 48 to 57, 65 to 90 or 112 to 123 would never be reached.
        constexpr NamedKey NamedKeys[] = {
            {8, "Backspace", "Backspace"},  {9, "Tab", "Tab"},
            {13, "Enter", "Enter"},         {16, "Shift", "ShiftLeft"},
            {17, "Control", "ControlLeft"}, {18, "Alt", "AltLeft"},
            {165, "AltGraph", "AltRight"},  {27, "Escape", "Escape"},
            {32, " ", "Space"},             {33, "PageUp", "PageUp"},
            {34, "PageDown", "PageDown"},   {35, "End", "End"},
            {36, "Home", "Home"},           {37, "ArrowLeft", "ArrowLeft"},
            {38, "ArrowUp", "ArrowUp"},     {39, "ArrowRight", "ArrowRight"},
            {40, "ArrowDown", "ArrowDown"}, {45, "Insert", "Insert"},
            {46, "Delete", "Delete"},       {93, "ContextMenu", "ContextMenu"},
        };

        struct CursorKeyword
        {
            const char* keyword;
            uint8_t kind;
        };

        constexpr CursorKeyword CursorKeywords[] = {
            {"text", 1},      {"vertical-text", 1}, {"pointer", 2},    {"ew-resize", 3}, {"col-resize", 3},
            {"e-resize", 3},  {"w-resize", 3},      {"ns-resize", 4},  {"row-resize", 4}, {"n-resize", 4},
            {"s-resize", 4},  {"move", 5},          {"all-scroll", 5},
        };
    }

    // Fills only key, code and shift; the text, the other modifiers and the repeat flag keep their
    // defaults for the caller to set.
    KeyEvent MakeKeyEvent(uint16_t keyCode, bool shift)
    {
        KeyEvent event;
        event.shift = shift;
        if (keyCode >= 'A' && keyCode <= 'Z')
        {
            // Adding 32 turns an ASCII capital into its small letter: code 65 gives "a" without
            // Shift and "A" with it, while the code value is "KeyA" both times.
            const char letter = static_cast<char>(shift ? keyCode : keyCode + 32);
            event.key = core::String(&letter, 1);
            event.code = "Key";
            const char upper = static_cast<char>(keyCode);
            event.code += core::StringView(&upper, &upper + 1);
            return event;
        }
        if (keyCode >= '0' && keyCode <= '9')
        {
            const char digit = static_cast<char>(keyCode);
            event.key = core::String(&digit, 1);
            event.code = "Digit";
            event.code += core::StringView(&digit, &digit + 1);
            return event;
        }
        if (keyCode >= 112 && keyCode <= 123)
        {
            // Four zeroed bytes hold the longest name, "F12", and its terminator. Code 112 gives
            // number 1 and "F1"; code 121 gives number 10, so '1' and '0' are written for "F10".
            char name[4] = {'F', 0, 0, 0};
            const int number = keyCode - 111;
            if (number >= 10)
            {
                name[1] = '1';
                name[2] = static_cast<char>('0' + number - 10);
            }
            else
                name[1] = static_cast<char>('0' + number);
            event.key = name;
            event.code = name;
            return event;
        }
        for (const NamedKey& named : NamedKeys)
            if (named.code == keyCode)
            {
                event.key = named.key;
                event.code = named.codeValue;
                break;
            }
        // For a code found nowhere, key and code are still empty here and only shift is set.
        return event;
    }

    uint8_t CursorKindOfKeyword(core::StringView keyword) noexcept
    {
        for (const CursorKeyword& entry : CursorKeywords)
            if (keyword == core::StringView(entry.keyword))
                return entry.kind;
        return 0;
    }
}
