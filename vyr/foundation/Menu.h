#pragma once

// vyr::foundation::Menu: one native Windows menu, the bar or a drop-down.
// Items carry 16-bit identifiers; choosing one reaches the window as
// MenuCommand with that identifier. Built and changed on the main thread.
//
// Failures are logged as errors and raise core::Exception: creating and
// appending items with the Win32 error's code, name and text in the log
// line ("AppendMenu failed, code {0} ({1}), message: \"{2}\""); appending a
// submenu with that line also as the exception's message; enabling or
// checking an identifier that no item has with the identifier in both.

#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/input/KeyCode.h"

#include <cstdint>
#include <span>

struct HMENU__;

namespace vyr::foundation
{
    class Menu
    {
    public:
        // A new empty menu (CreateMenu, for the bar and for drop-downs alike).
        static core::Ptr<Menu> Create();

        // Destroys the native menu.
        ~Menu();

        Menu(const Menu&) = delete;
        Menu& operator=(const Menu&) = delete;

        // Appends an enabled item. The label may mark its access key with
        // "&"; when keys are given, a tab and their names joined by "+"
        // follow it ("Ctrl+T").
        void AppendItem(uint32_t identifier, core::TStringView<core::UTF8> label, bool checked,
                        std::span<const input::KeyCode> keys = {});
        void AppendSeparator();
        // Appends submenu as a drop-down after the last item; the submenu
        // object stays with the caller.
        void AppendSubmenu(const core::Ptr<Menu>& submenu, core::TStringView<core::UTF8> label);

        // Greys out or enables the item with the identifier (cut to 16 bits).
        void SetItemEnabled(uint32_t identifier, bool enabled);
        // Sets or clears the check mark; returns the previous state as the
        // system reports it (MF_CHECKED, 8, or MF_UNCHECKED, 0).
        uint32_t SetItemChecked(uint32_t identifier, bool checked);

        HMENU__* Handle() const noexcept { return m_handle; }

    private:
        explicit Menu(HMENU__* handle) noexcept : m_handle(handle) {}

        HMENU__* m_handle;
    };
}
