/*
 * Wraps one native menu handle, which Create obtains and the destructor gives back. Labels arrive
 * as UTF-8 and are widened before each Win32 call. Failed creation and appends go through
 * FailureText, which turns the thread's last error into a log line, while the two state setters
 * recognise a missing item by the call's return value. Items must be appended before their state
 * can be changed by identifier.
 */
#include "vyr/foundation/Menu.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "vyr/input/KeyNames.h"

#include "core/Windows.h"

namespace vyr::foundation
{
    namespace
    {
        // "<call> failed, code {0} ({1}), message: \"{2}\"" for the last Win32 error.
        core::String FailureText(const char* pattern)
        {
            // Read before any formatting, because later system calls could replace the thread's
            // last error.
            const uint32_t code = GetLastError();
            return core::FormatToString(pattern, code, core::ErrorNames::Win32(code),
                                        core::ErrorNames::FormatMessage(code));
        }

        [[noreturn]] void ReportFailure(const char* pattern)
        {
            CORE_LOG_ERROR(FailureText(pattern));
            throw core::Exception();
        }
    }

    // The handle is checked before the object is built, so a Menu made here starts with a non-null
    // handle.
    core::Ptr<Menu> Menu::Create()
    {
        HMENU handle = CreateMenu();
        if (handle == nullptr)
            ReportFailure("CreateMenu failed, code {0} ({1}), message: \"{2}\"");
        return core::Ptr<Menu>(new Menu(handle));
    }

    Menu::~Menu()
    {
        DestroyMenu(m_handle);
    }

    void Menu::AppendItem(uint32_t identifier, core::TStringView<core::UTF8> label, bool checked,
                          std::span<const input::KeyCode> keys)
    {
        core::WideString text = core::Utf8ToWide(label);
        for (uint64_t i = 0; i < keys.size(); ++i)
        {
            // The first key follows a tab and later ones a plus: label "New" with keys named Ctrl
            // and T gives "New", a tab, then "Ctrl+T".
            text.AppendUnit(i == 0 ? L'\t' : L'+');
            text.AppendUtf8(input::KeyName(keys[i]));
        }
        // MF_STRING is 0, so MF_CHECKED alone still makes a text item. The identifier keeps its
        // low 16 bits: 65541 is stored as 5.
        if (!AppendMenuW(m_handle, checked ? MF_CHECKED : MF_STRING, static_cast<uint16_t>(identifier), text.Data()))
            ReportFailure("AppendMenu failed, code {0} ({1}), message: \"{2}\"");
    }

    void Menu::AppendSeparator()
    {
        if (!AppendMenuW(m_handle, MF_SEPARATOR, 0, nullptr))
            ReportFailure("AppendMenu failed, code {0} ({1}), message: \"{2}\"");
    }

    void Menu::AppendSubmenu(const core::Ptr<Menu>& submenu, core::TStringView<core::UTF8> label)
    {
        core::WideString text = core::Utf8ToWide(label);
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        item.wID = 0;
        item.hSubMenu = submenu->m_handle;
        item.dwTypeData = text.Data();
        item.cch = static_cast<UINT>(text.Length());
        // TRUE makes the index a position, and the current count is one past the last item: with
        // three items at 0 to 2, the submenu goes in at 3.
        if (!InsertMenuItemW(m_handle, static_cast<UINT>(GetMenuItemCount(m_handle)), TRUE, &item))
        {
            const core::String message = FailureText("InsertMenuItemW failed, code {0} ({1}), message: \"{2}\"");
            CORE_LOG_ERROR(message);
            throw core::Exception(message);
        }
    }

    void Menu::SetItemEnabled(uint32_t identifier, bool enabled)
    {
        // The same 16-bit cut as in AppendItem lets the caller's original identifier find its
        // item. Only -1 means failure; other results are the previous state.
        if (EnableMenuItem(m_handle, static_cast<uint16_t>(identifier),
                           MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)) == -1)
        {
            const core::String message =
                core::FormatToString("SetItemEnabled called on non-existant menu item {0}", identifier);
            CORE_LOG_ERROR(message);
            throw core::Exception(message);
        }
    }

    uint32_t Menu::SetItemChecked(uint32_t identifier, bool checked)
    {
        const DWORD previous = CheckMenuItem(m_handle, static_cast<uint16_t>(identifier),
                                             MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
        if (previous == static_cast<DWORD>(-1))
        {
            // The message shows the identifier as passed, before the cut to 16 bits.
            const core::String message =
                core::FormatToString("CheckMenuItem called on non-existant menu item {0}", identifier);
            CORE_LOG_ERROR(message);
            throw core::Exception(message);
        }
        return previous;
    }
}
