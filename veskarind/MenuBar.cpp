/*
 * Gives a window a native menu bar that is attached only while the user's setting asks for it or a
 * menu is being used from the keyboard. Chosen items come in through HandleCommand as identifiers
 * and become calls on the host, changes of a saved setting, or dialogs. Visibility has two inputs,
 * alwaysShow and temporarilyShown; UpdateVisibility combines them and is to be called after either
 * changes. A window subclass sets the second when a keyboard menu opens and clears it through a
 * posted message once the menu loop ends. The menus belong to this object and not to the window,
 * so they are detached before either one is destroyed.
 */
#include "veskarind/MenuBar.h"

#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/PercentEncoding.h"
#include "core/Platform.h"
#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/Menu.h"
#include "vyr/foundation/UserConfiguration.h"
#include "vyr/foundation/Window.h"

#include "core/Windows.h"

#include <commctrl.h>

namespace veskarind
{
    namespace
    {
        // The system identifies a subclass by its procedure together with this number, so each
        // removal must pass the same pair that SetWindowSubclass got.
        constexpr UINT_PTR SubclassId = 1;

        // Names in the user configuration: the constructor reads them and SaveSetting writes them.
        // Renaming one makes a choice already saved under the old name fall back to its default.
        constexpr const char* AlwaysShowKey = "AlwaysShowMenuBar";
        constexpr const char* ShowThrobberKey = "ShowThrobber";

        // The bar's menus: their labels and the access keys they answer to.
        constexpr const char* FileLabel = "&File";
        constexpr const char* ViewLabel = "&View";
        // The mark stands before the "s" because "h" already belongs to Help; two labels with one
        // access key would make the key ambiguous.
        constexpr const char* HistoryLabel = "Hi&story";
        constexpr const char* HelpLabel = "&Help";

        uint32_t AsciiLower(uint32_t c) noexcept
        {
            return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        }

        // The character after the first "&" that has one after it: "Hi&story" gives "s". Without
        // such a mark the result is 0, which would make IsMenuAccessKey accept 0, so each label in
        // its list needs a mark.
        uint32_t AccessKeyOf(const char* label) noexcept
        {
            for (const char* p = label; *p != '\0'; ++p)
                if (*p == '&' && p[1] != '\0')
                    return static_cast<unsigned char>(p[1]);
            return 0;
        }

        // Menu identifiers travel in 16 bits of WM_COMMAND; HandleCommand casts the number back to
        // the same enumeration.
        uint16_t Id(MenuCommand command) noexcept
        {
            return static_cast<uint16_t>(command);
        }
    }

    core::String AboutText(core::StringView version, core::StringView userAgent)
    {
        return core::FormatToString("Veskarind {0}\nA web browser with an engine of its own.\n\n{1}\n\n{2}", version,
                                    userAgent, core::StringView(HomePageAddress));
    }

    core::String ProblemReportAddress(core::StringView version, core::StringView userAgent)
    {
        const core::String subject = core::FormatToString("Veskarind {0}", version);
        const core::String body = core::FormatToString(
            "{0}\r\n\r\nThe address of the page:\r\n\r\nWhat happened, and what you expected to happen:\r\n", userAgent);
        // Only the two values are encoded. The "?", "&" and "=" between the fields must stay
        // literal, or the mail program would not find the subject and body.
        return core::FormatToString("mailto:{0}?subject={1}&body={2}", core::StringView(ContactAddress),
                                    core::PercentEncode(subject), core::PercentEncode(body));
    }

    bool IsMenuAccessKey(uint32_t character) noexcept
    {
        // Only ASCII letters fold; anything else must match exactly.
        const uint32_t wanted = AsciiLower(character);
        // Both sides are folded, so "S" and "s" both find "Hi&story", whose key is "s", while "x"
        // finds nothing and gives false.
        for (const char* label : {FileLabel, ViewLabel, HistoryLabel, HelpLabel})
            if (AsciiLower(AccessKeyOf(label)) == wanted)
                return true;
        return false;
    }

    MenuBar::MenuBar(vyr::foundation::Window& window, MenuBarHost& host, bool persistSettings)
        : window(&window), host(&host), persistSettings(persistSettings)
    {
        bar = vyr::foundation::Menu::Create();
        fileMenu = vyr::foundation::Menu::Create();
        viewMenu = vyr::foundation::Menu::Create();
        toolbarsMenu = vyr::foundation::Menu::Create();
        historyMenu = vyr::foundation::Menu::Create();
        helpMenu = vyr::foundation::Menu::Create();

        // Read before AppendItems, which sets the first check marks from these two values. Without
        // persistence the members keep their initial values and the configuration is not touched.
        if (persistSettings)
        {
            alwaysShow = vyr::foundation::GetUserBoolOption(core::StringView(AlwaysShowKey), false);
            showThrobber = vyr::foundation::GetUserBoolOption(core::StringView(ShowThrobberKey), true);
        }

        AppendItems();

        // The bar must see the keyboard-menu messages before the framework's
        // procedure, which swallows them for windows without a menu.
        if (!SetWindowSubclass(window.NativeHandle(), &MenuBar::SubclassProc, SubclassId,
                               reinterpret_cast<DWORD_PTR>(this)))
            throw core::Exception(core::String("The menu bar could not watch the window's messages."));
        // Tells the destructor that the window still refers to this object; WM_NCDESTROY clears it
        // when the window goes first.
        subclassed = true;

        try
        {
            // This can call the host's MenuBarVisibilityChanged, so the host must be ready for
            // calls before this constructor has returned.
            UpdateVisibility();
            host.SetShowThrobber(showThrobber);
        }
        catch (...)
        {
            // No destructor runs for a failed constructor: leave the window
            // without this object's menu or subclass.
            if (shown)
            {
                SetMenu(window.NativeHandle(), nullptr);
                window.GetImpl()->menuBar = false;
            }
            RemoveWindowSubclass(window.NativeHandle(), &MenuBar::SubclassProc, SubclassId);
            throw;
        }
    }

    // Works in either order of destruction: if the window went first, its last messages have
    // cleared the flags and the dead handle is not used. Otherwise the subclass must go here,
    // since it holds a raw pointer to this object.
    MenuBar::~MenuBar()
    {
        // A window must not keep a menu that is about to be destroyed.
        if (subclassed)
        {
            if (shown)
            {
                SetMenu(window->NativeHandle(), nullptr);
                window->GetImpl()->menuBar = false;
            }
            RemoveWindowSubclass(window->NativeHandle(), &MenuBar::SubclassProc, SubclassId);
        }
    }

    HMENU__* MenuBar::BarHandle() const noexcept
    {
        return bar->Handle();
    }

    // Runs once, from the constructor; a second call would append every item again. The text after
    // a tab character is only shown at the right of the item, and does not make the key work.
    void MenuBar::AppendItems()
    {
        // Each menu is complete before it joins its parent.
        fileMenu->AppendItem(Id(MenuCommand::NewTab), "&New Tab\tCtrl+T", false);
        fileMenu->AppendItem(Id(MenuCommand::OpenFile), "&Open File\u2026\tCtrl+O", false);
        fileMenu->AppendItem(Id(MenuCommand::Downloads), "&Downloads\tCtrl+J", false);
        fileMenu->AppendItem(Id(MenuCommand::CloseTab), "&Close Tab\tCtrl+W", false);
        fileMenu->AppendSeparator();
        fileMenu->AppendItem(Id(MenuCommand::Exit), "E&xit", false);
        bar->AppendSubmenu(fileMenu, FileLabel);

        // The last argument is the initial check mark. Later changes go through SetItemChecked in
        // HandleCommand, which must keep the mark equal to the member.
        toolbarsMenu->AppendItem(Id(MenuCommand::MenuBar), "&Menu Bar", alwaysShow);
        viewMenu->AppendSubmenu(toolbarsMenu, "&Toolbars");
        viewMenu->AppendItem(Id(MenuCommand::Throbber), "T&hrobber", showThrobber);
        viewMenu->AppendSeparator();
        viewMenu->AppendItem(Id(MenuCommand::ZoomIn), "Zoom &In", false);
        viewMenu->AppendItem(Id(MenuCommand::ZoomOut), "Zoom &Out", false);
        viewMenu->AppendItem(Id(MenuCommand::ActualSize), "&Actual Size\tCtrl+0", false);
        viewMenu->AppendSeparator();
        viewMenu->AppendItem(Id(MenuCommand::Reload), "&Reload\tF5", false);
        viewMenu->AppendItem(Id(MenuCommand::Stop), "&Stop\tEsc", false);
        bar->AppendSubmenu(viewMenu, ViewLabel);

        historyMenu->AppendItem(Id(MenuCommand::Back), "&Back\tAlt+Left", false);
        historyMenu->AppendItem(Id(MenuCommand::Forward), "&Forward\tAlt+Right", false);
        historyMenu->AppendSeparator();
        historyMenu->AppendItem(Id(MenuCommand::ReopenClosedTab), "Reopen Closed &Tab\tCtrl+Shift+T", false);
        bar->AppendSubmenu(historyMenu, HistoryLabel);

        helpMenu->AppendItem(Id(MenuCommand::Website), "Veskarind &Website", false);
        helpMenu->AppendItem(Id(MenuCommand::ReportProblem), "&Report a Problem\u2026", false);
        helpMenu->AppendSeparator();
        helpMenu->AppendItem(Id(MenuCommand::About), "&About Veskarind", false);
        bar->AppendSubmenu(helpMenu, HelpLabel);
    }

    // In a run without persistence the setting still changes for this window, but nothing is
    // written.
    void MenuBar::SaveSetting(core::StringView key, bool value)
    {
        if (!persistSettings)
            return;
        vyr::foundation::SetUserBoolOption(key, value);
        // Saved at once: the choice survives a crash. A failure is logged there.
        vyr::foundation::SaveUserConfiguration();
    }

    // True means the identifier was one of the bar's commands; any other number matches no case
    // and gives false, so the caller can tell that it was not handled.
    bool MenuBar::HandleCommand(uint16_t identifier)
    {
        switch (static_cast<MenuCommand>(identifier))
        {
            case MenuCommand::NewTab:
                host->NewTab();
                return true;
            case MenuCommand::OpenFile:
                host->OpenFile();
                return true;
            case MenuCommand::CloseTab:
                host->CloseCurrentTab();
                return true;
            case MenuCommand::Exit:
                // Only posts the request: this call returns normally and the message loop ends
                // when it retrieves the quit message.
                PostQuitMessage(0);
                return true;
            case MenuCommand::MenuBar:
                // Switching the setting off while temporarilyShown is still set leaves the bar up
                // for now, as false || true is true; the hide message then takes it away. With
                // temporarilyShown clear it goes at once.
                alwaysShow = !alwaysShow;
                toolbarsMenu->SetItemChecked(identifier, alwaysShow);
                SaveSetting(core::StringView(AlwaysShowKey), alwaysShow);
                UpdateVisibility();
                return true;
            case MenuCommand::ZoomIn:
                host->Zoom(1);
                return true;
            case MenuCommand::ZoomOut:
                host->Zoom(-1);
                return true;
            case MenuCommand::ActualSize:
                host->ResetZoom();
                return true;
            case MenuCommand::Reload:
                host->Reload();
                return true;
            case MenuCommand::Stop:
                host->StopLoading();
                return true;
            case MenuCommand::Back:
                host->GoBack();
                return true;
            case MenuCommand::Forward:
                host->GoForward();
                return true;
            case MenuCommand::ReopenClosedTab:
                host->ReopenClosedTab();
                return true;
            case MenuCommand::Website:
                host->OpenInNewTab(core::StringView(HomePageAddress));
                return true;
            case MenuCommand::ReportProblem:
                ReportProblem();
                return true;
            case MenuCommand::About:
                ShowAbout();
                return true;
            case MenuCommand::Throbber:
                showThrobber = !showThrobber;
                viewMenu->SetItemChecked(identifier, showThrobber);
                SaveSetting(core::StringView(ShowThrobberKey), showThrobber);
                host->SetShowThrobber(showThrobber);
                return true;
            case MenuCommand::Downloads:
                host->ShowDownloads();
                return true;
        }
        return false;
    }

    void MenuBar::UpdateVisibility()
    {
        const bool wanted = alwaysShow || temporarilyShown;
        // Repeated calls are cheap and silent: the window's menu is not set again and the host
        // hears only of real changes.
        if (wanted == shown)
            return;
        // Set before SetMenu, which can send messages to the window before it returns; a nested
        // call with the same wishes then ends at the comparison above.
        shown = wanted;
        HWND handle = window->NativeHandle();
        if (wanted)
        {
            if (!SetMenu(handle, bar->Handle()))
                CORE_LOG_WARNING(core::FormatToString("The menu bar could not be attached, code {0}", GetLastError()));
            window->GetImpl()->menuBar = true;
            // Read back from the window instead of copied from the bar, so it holds what the
            // window really has even when SetMenu failed.
            attachedMenu = GetMenu(handle);
        }
        else
        {
            // Detaching does not destroy the menu, so the same bar can be attached again later.
            SetMenu(handle, nullptr);
            window->GetImpl()->menuBar = false;
            attachedMenu = nullptr;
        }
        // Told last, when the menu and the flags already agree, so the host can lay itself out by
        // the new state.
        host->MenuBarVisibilityChanged();
    }

    // Each supported item has a cached state, so a caller may repeat the current state often
    // without touching the native menu.
    void MenuBar::SetItemEnabled(MenuItem item, bool enabled)
    {
        bool* cached = nullptr;
        vyr::foundation::Menu* menu = nullptr;
        MenuCommand command{};
        switch (item)
        {
            case MenuItem::Back:
                cached = &backEnabled, menu = historyMenu.Get(), command = MenuCommand::Back;
                break;
            case MenuItem::Forward:
                cached = &forwardEnabled, menu = historyMenu.Get(), command = MenuCommand::Forward;
                break;
            case MenuItem::Stop:
                cached = &stopEnabled, menu = viewMenu.Get(), command = MenuCommand::Stop;
                break;
            case MenuItem::ActualSize:
                cached = &actualSizeEnabled, menu = viewMenu.Get(), command = MenuCommand::ActualSize;
                break;
            case MenuItem::ReopenClosedTab:
                cached = &reopenEnabled, menu = historyMenu.Get(), command = MenuCommand::ReopenClosedTab;
                break;
        }
        // The pointer is still null for an item that the switch does not name, and such a call
        // does nothing.
        if (cached == nullptr || *cached == enabled)
            return;
        // The menu changes before the cache does: if this call throws, the cache keeps the old
        // value and the next call tries again.
        menu->SetItemEnabled(Id(command), enabled);
        *cached = enabled;
    }

    // Must run before the system's menu loop starts, because the loop needs an attached menu to
    // open. The flag stays set until SubclassProc receives HideMessage.
    void MenuBar::ShowForMenuLoop()
    {
        temporarilyShown = true;
        UpdateVisibility();
    }

    void MenuBar::ShowAbout()
    {
        const core::String text = AboutText(core::GetProgramVersion(), host->UserAgentText());
        const core::String buttons[] = {core::String("OK")};
        vyr::foundation::ShowTaskDialog(*window, "About Veskarind", text, core::StringView(), buttons);
    }

    void MenuBar::ReportProblem()
    {
        const core::String address = ProblemReportAddress(core::GetProgramVersion(), host->UserAgentText());
        const intptr_t result = core::ShellOpen(address);
        // The result follows the convention of ShellExecute, where values above 32 mean success:
        // 31, for instance, says that no program is associated.
        if (result <= 32)
            CORE_LOG_WARNING(core::FormatToString("The problem report could not be handed to a mail program, code {0}",
                                                  static_cast<int64_t>(result)));
    }

    // The system picks the number for the name at run time, apart from the ranges for private
    // messages, so it cannot be a case label and is compared with an if.
    uint32_t MenuBar::HideMessage()
    {
        // A function-local static: registered once, safely from any thread.
        static const uint32_t message = RegisterWindowMessageW(L"Veskarind.MenuBar.Hide");
        return message;
    }

    void MenuBar::ReleaseStuckKeys()
    {
        // Keys whose release the menu loop ate would otherwise stay down in
        // the framework's key state, and with it in the page.
        HWND handle = window->NativeHandle();
        auto release = [&](uint32_t virtualKey) {
            // Releases a key only if the framework believes it is down while the high bit of
            // GetKeyState says it is up. A key still held is left alone, as its own release is yet
            // to come.
            if (window->IsKeyDown(static_cast<vyr::input::KeyCode>(virtualKey)) &&
                (GetKeyState(static_cast<int>(virtualKey)) & 0x8000) == 0)
            {
                // Builds what a real key release carries: the scan code from bit 16, a repeat
                // count of 1, and bits 30 and 31 for "was down" and "is going up". For Alt, with
                // scan code 0x38, this gives 0xC0380001.
                const LPARAM lParam =
                    static_cast<LPARAM>((static_cast<uint64_t>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16) |
                                        0xC0000001u);
                // Sent, not posted, so the framework has handled the release before the next key
                // is looked at.
                SendMessageW(handle, WM_KEYUP, virtualKey, lParam);
            }
        };
        for (uint32_t key : {VK_MENU, VK_CONTROL, VK_SHIFT, VK_SPACE, VK_F10})
            release(key);
        // The virtual-key codes of letters and digits equal their ASCII codes, so both loops can
        // count through characters.
        for (uint32_t key = 'A'; key <= 'Z'; ++key)
            release(key);
        for (uint32_t key = '0'; key <= '9'; ++key)
            release(key);
    }

    int64_t MenuBar::SubclassProc(HWND__* handle, uint32_t message, uint64_t wParam, int64_t lParam,
                                  uint64_t, uint64_t referenceData)
    {
        // The pointer the constructor registered; it is valid because the subclass is removed
        // before the object goes.
        MenuBar* self = reinterpret_cast<MenuBar*>(referenceData);
        // Exceptions must not cross the system's dispatch: keep them for the
        // message loop.
        try
        {
            // The system uses the low four bits of wParam itself, so they are masked off: 0xF102
            // still counts as SC_KEYMENU, 0xF100.
            if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU)
            {
                const uint32_t character = static_cast<uint32_t>(lParam);
                // Alt+Space opens the window's own system menu, which does not need the bar, so
                // the bar stays as it is.
                if (character == ' ')
                    return DefWindowProcW(handle, message, wParam, lParam);
                // Zero means that Alt or F10 was pressed alone, which activates the bar without
                // opening a particular menu.
                if (character == 0 || IsMenuAccessKey(character))
                {
                    self->ShowForMenuLoop();
                    // Goes straight to the system's procedure, past the framework's, which would
                    // swallow the message. The call runs the whole menu loop and returns only when
                    // the menu is closed.
                    return DefWindowProcW(handle, message, wParam, lParam);
                }
                // No menu has this access key: swallowed, without a beep.
                return 0;
            }
            if (message == WM_EXITMENULOOP)
            {
                const LRESULT result = DefSubclassProc(handle, message, wParam, lParam);
                self->ReleaseStuckKeys();
                // Posted, not sent: the menu loop is still unwinding here, and the bar should not
                // be detached under it. For a menu opened by mouse the later hiding changes
                // nothing, as temporarilyShown was not set.
                PostMessageW(handle, HideMessage(), 0, 0);
                return result;
            }
            if (message == HideMessage())
            {
                // Only the temporary wish ends; with alwaysShow set the bar stays attached.
                self->temporarilyShown = false;
                self->UpdateVisibility();
                return 0;
            }
            if (message == WM_DESTROY && self->shown)
            {
                // A destroyed window destroys its menu; the menus are the bar's.
                SetMenu(handle, nullptr);
                // Keeps the destructor from detaching the menu a second time. The message itself
                // still goes on to the rest of the chain below.
                self->shown = false;
                self->attachedMenu = nullptr;
            }
            if (message == WM_NCDESTROY)
            {
                // This is the last message a window receives, so the subclass has to go now. The
                // cleared flag stops a later destructor from using the handle, and the message is
                // still passed on so that the other procedures can clean up.
                self->subclassed = false;
                RemoveWindowSubclass(handle, &MenuBar::SubclassProc, SubclassId);
                return DefSubclassProc(handle, message, wParam, lParam);
            }
        }
        catch (...)
        {
            // The exception is stored for the message loop, and the message counts as handled: it
            // is not passed further down the chain.
            vyr::foundation::detail::KeepWindowProcedureException();
            return 0;
        }
        return DefSubclassProc(handle, message, wParam, lParam);
    }
}
