#pragma once

// veskarind::MenuBar: the browser window's classic menu bar. It stays hidden
// until the user asks for it: Alt pressed and released, F10, or Alt with the
// access key of a menu shows it while a menu is open, and "&Menu Bar" keeps
// it shown. The shortcut texts in the items are labels only; the window's
// own key handling runs those keys (there is no accelerator table).
//
// The bar watches the window's keyboard-menu messages through a window
// subclass that lives until the bar is destroyed or the window goes away.
// Built, used and destroyed on the main thread.

#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

struct HMENU__;
struct HWND__;

namespace vyr::foundation
{
    class Menu;
    class Window;
}

namespace veskarind
{
    // The identifiers of the menu items, as the window's menu-command
    // notification hands them back.
    enum class MenuCommand : uint16_t
    {
        NewTab = 1,
        OpenFile = 2,
        CloseTab = 3,
        Exit = 4,
        MenuBar = 5,
        ZoomIn = 6,
        ZoomOut = 7,
        ActualSize = 8,
        Reload = 9,
        Stop = 10,
        Back = 11,
        Forward = 12,
        ReopenClosedTab = 13,
        Website = 14,
        ReportProblem = 15,
        About = 16,
        Throbber = 17,
        Downloads = 18,
    };

    // What the menu bar needs of the application and of the browser window.
    class MenuBarHost
    {
    public:
        virtual ~MenuBarHost() = default;

        // Browser commands; each refreshes the chrome and title as it needs.
        // A new empty tab at the end of the strip, selected.
        virtual void NewTab() = 0;
        virtual void OpenFile() = 0;
        virtual void CloseCurrentTab() = 0;
        // Moves the current tab's zoom through the zoom levels (+1 or -1).
        virtual void Zoom(int32_t steps) = 0;
        // The current tab's zoom becomes 1 when it is not (the tab then
        // applies its window metrics again); the title is refreshed.
        virtual void ResetZoom() = 0;
        virtual void Reload() = 0;
        // Cancels a running load of the current tab, clears its status text
        // and updates its loading state; the title is refreshed either way.
        virtual void StopLoading() = 0;
        virtual void GoBack() = 0;
        virtual void GoForward() = 0;
        virtual void ReopenClosedTab() = 0;
        virtual void ShowDownloads() = 0;
        // Refreshes every tab's window metrics, then opens the address in a
        // new tab at the end and selects it.
        virtual void OpenInNewTab(core::StringView address) = 0;
        // The user-agent text the browser sends.
        virtual core::String UserAgentText() const = 0;

        // Window side: whether the throbber is laid out (lay the chrome out
        // again when it exists).
        virtual void SetShowThrobber(bool show) = 0;
        // The bar was attached or detached: lay the chrome out for the new
        // client size and draw a frame at once, when the chrome exists.
        virtual void MenuBarVisibilityChanged() = 0;
    };

    // The project's home page (the Website item and the About box) and the
    // address that problem reports are mailed to.
    inline constexpr const char* HomePageAddress = "https://www.veskarind.example/";
    inline constexpr const char* ContactAddress = "feedback@veskarind.example";

    // The About box's text for the version and user-agent text.
    core::String AboutText(core::StringView version, core::StringView userAgent);
    // The "mailto:" address of a problem report, subject and body
    // percent-encoded.
    core::String ProblemReportAddress(core::StringView version, core::StringView userAgent);
    // Whether the character (as WM_SYSCOMMAND's SC_KEYMENU gives it) is the
    // access key of one of the bar's menus; ASCII letters match in either case.
    bool IsMenuAccessKey(uint32_t character) noexcept;

    // The items whose enabled state follows the current tab.
    enum class MenuItem : uint8_t
    {
        Back,
        Forward,
        Stop,
        ActualSize,
        ReopenClosedTab,
    };

    class MenuBar
    {
    public:
        // Builds the menus, reads "AlwaysShowMenuBar" and "ShowThrobber"
        // from the user configuration when persistSettings is set (false in
        // screenshot mode: the configuration is then neither read nor
        // written), subclasses the window, shows the bar when it is to be
        // always shown and gives the throbber setting to the host. Failing
        // menu calls raise the framework's error.
        MenuBar(vyr::foundation::Window& window, MenuBarHost& host, bool persistSettings);
        // Detaches the bar, removes the subclass and destroys the menus.
        ~MenuBar();

        MenuBar(const MenuBar&) = delete;
        MenuBar& operator=(const MenuBar&) = delete;

        // Runs the command with the identifier; false for an identifier that
        // is no menu command.
        bool HandleCommand(uint16_t identifier);
        // Attaches or detaches the bar as the settings want it.
        void UpdateVisibility();
        // Enables or greys the item, touching the menu only on a change.
        void SetItemEnabled(MenuItem item, bool enabled);

        // Shows the bar until the next menu loop ends (Alt, F10, an access key).
        void ShowForMenuLoop();
        // Shows the About box (modal).
        void ShowAbout();
        // Hands a problem report to the user's mail program.
        void ReportProblem();

        // Posted to the window after a menu loop; hides a temporarily shown
        // bar. Registered once per process.
        static uint32_t HideMessage();

        bool IsShown() const noexcept { return shown; }
        bool AlwaysShow() const noexcept { return alwaysShow; }
        bool ShowThrobber() const noexcept { return showThrobber; }
        HMENU__* AttachedMenu() const noexcept { return attachedMenu; }
        HMENU__* BarHandle() const noexcept;


    private:
        // The window subclass procedure (the system's SUBCLASSPROC); the bar
        // is its reference data.
        static int64_t SubclassProc(HWND__* handle, uint32_t message, uint64_t wParam, int64_t lParam,
                                    uint64_t subclassId, uint64_t referenceData);
        void AppendItems();
        void ReleaseStuckKeys();
        void SaveSetting(core::StringView key, bool value);

        vyr::foundation::Window* window;
        MenuBarHost* host;
        core::Ptr<vyr::foundation::Menu> bar, fileMenu, viewMenu, toolbarsMenu, historyMenu, helpMenu;
        HMENU__* attachedMenu = nullptr;
        bool shown = false;
        bool persistSettings;
        bool alwaysShow = false;
        bool temporarilyShown = false;
        bool showThrobber = true;
        bool backEnabled = true;
        bool forwardEnabled = true;
        bool stopEnabled = true;
        bool actualSizeEnabled = true;
        bool reopenEnabled = true;
        // Cleared when the window is destroyed before the bar.
        bool subclassed = false;
    };
}
