#pragma once

// veskarind::Tab: one tab of the browser window: its record, its title, and
// its loads. Typed text becomes an address (or a search) and is loaded by the
// tab's loader on a job thread; the tab polls the job once per frame and
// takes its outcome: a page, which its page host takes over, a download for
// the downloads manager, a retry under the fallback address, or a load error
// to show. Without a page the tab shows the page panel. The tab keeps the
// history of addresses it showed and stands as its page's navigation
// handler: what the page asks for is caught and followed once per frame.

#include "browser/page/NavigationHandler.h"
#include "browser/graphics/PaintThread.h"
#include "browser/storage/StorageShed.h" // ---- web storage
#include "core/Array.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"
#include "veskarind/LinkCatcher.h"
#include "veskarind/TabHistory.h"

#include <cstdint>

namespace browser
{
    class Clipboard;
    class FilePicker;
    class Page;
    class PermissionPrompter;
    class PointerLocker;
    class ResourceRequest;
    struct InputEventRecord;
    namespace graphics
    {
        class FontCache;
        class GlyphCache;
    }
}

namespace vyr::g2d
{
    class VideoCompositor;
}

namespace veskarind
{
    class AudioOutput;
    class DownloadsManager;
    class Loader;
    class PageHost;
    class PageResources;

    // The monitor and window geometry from which pages get their screen
    // information, in window-system pixels.
    struct WindowMetrics
    {
        float monitor[4] = {0, 0, 0, 0};
        float workArea[4] = {0, 0, 0, 0};
        float window[4] = {0, 0, 0, 0};
        int32_t colourDepth = 24;
        float dpiScale = 1.0f;
        // The top left corner of the page area on the screen.
        float view[2] = {0, 0};
    };

    // The outcome of a failed load, shown instead of a page.
    struct LoadError
    {
        // Why, a FetchErrorKind: 1 host not found, 2 no response, 3 error
        // status, 4 an address that cannot be loaded, 5 a local file that
        // cannot be read, 7 a response past a size limit, 8 an answer that is
        // not HTTP, 9 a local folder, other values anything else.
        uint8_t status = 0;
        core::String url;
        core::String message;
    };

    // What the history does with a finished load.
    enum class NavigationKind : uint8_t
    {
        NewEntry = 0,
        HistoryMove = 1,
        Reload = 2,
        Replace = 3,
    };

    // A page's request to open an address in a new tab, drained by the application.
    struct NewTabRequest
    {
        // The sandboxing flags the new tab's pages take.
        uint32_t sandboxFlags = 0;
        core::String url;
        core::String referrer;
        uint8_t referrerPolicy = 6;
        core::Optional<browser::ResourceRequest> request;
        // The application switches to the new tab.
        bool activate = false;
    };

    class Tab : public browser::NavigationHandler
    {
    public:
        Tab();
        ~Tab() override;

        Tab(const Tab&) = delete;
        Tab& operator=(const Tab&) = delete;

        // Recomputes the title: the shown page's title when it has more than
        // blanks, else the host of a failed load's address (the address up
        // to its "#" when it has no host), else the address of the load in
        // progress or of the page up to its "#", else "New Tab".
        void UpdateTitle();
        // Lets go of the shown page: its host first, then its resources and
        // its text measurer.
        void DropPage();
        // Prepares the tab for removal: its load stops, its page goes and it is no longer active.
        void Close();
        // Starts the running load again, or loads the address shown (or the one that failed) again.
        // The answer to a form is sent again, as the same POST with its body, only when
        // confirmResend agrees (or the user pressed the page's own "Send the form again"); it
        // never becomes a GET of its address.
        void Reload();
        // Asks the user whether to send the form behind the address again; unset refuses.
        core::Function<bool(core::StringView address)> confirmResend;

        // Text typed into the address field or given on the command line: an
        // address to load, or a search through the search URL template. True when
        // the text was a "javascript:" address, run in the page shown (or refused
        // for want of one): the tab stays where it was.
        bool Navigate(core::StringView text, core::StringView searchURL);
        // Starts loading an address (a page may not open Veskarind's own
        // pages). The request may be null.
        void Load(core::StringView url, NavigationKind kind, uint64_t historyIndex,
                  const browser::ResourceRequest* request, core::StringView referrer, core::StringView fallback,
                  uint8_t referrerPolicy);
        // Once per frame: the status of the running job, or what its end brings. The page's scripts
        // run until the deadline in counter ticks (0: a short budget of their own).
        void Update(DownloadsManager* downloads, uint64_t deadline = 0);
        // Stops the running load, if any.
        void StopLoading();
        // Shows a history entry (below the entry count): by scrolling when it
        // differs from the shown one only after "#", else by loading it; an entry
        // that shows the answer to a form says so and offers to send it again.
        void GoToHistoryEntry(uint64_t index);
        // The history position back and forward step from: the entry a
        // running history move goes to, else the current one.
        uint64_t HistoryPosition() const noexcept;
        // Back and forward move through the shown document's own entries (its fragments and
        // pushed states, in a task of the page as its history.back does) before the tab's.
        bool CanGoBack() const;
        bool CanGoForward() const;
        void GoBack();
        void GoForward();
        // Whether the page can be seen: the tab is the window's current one and the window is not
        // minimised. The shown page hears of each change (its visibility), and a page a load makes
        // meanwhile starts as it says.
        void SetPageVisible(bool visible);
        bool PageVisible() const noexcept;
        // Hands the screen and zoom to the page host and its page (a new pixel
        // ratio restyles the page and lays it out again), and to the loader,
        // whose later jobs give them to their new pages. The application calls
        // it after creating the tab, after a zoom change and when the window
        // changed its monitor, size or DPI.
        void ApplyScreen();
        // Device pixels per CSS pixel: the DPI scale times the zoom, 1 when that is not above 0.
        float PixelRatio() const noexcept;
        // Whether the address loading, else shown, is the downloads page without a query.
        bool IsOnDownloadsPage() const;
        // Follows the navigation the page asked for, if any: in a new tab, as
        // a fragment scroll, or as a load in this tab. openInNewTab forces a
        // new tab, which the application switches to when activate is set.
        // A "data:" address is refused, in this tab and in a new one (the page's
        // console and the tab's message say so), except for a move inside the
        // data: document shown: only the user opens one at the top level.
        void FollowCaughtNavigation(bool openInNewTab, bool activate);
        // The page's requests: caught, and followed by FollowCaughtNavigation.
        void FollowLink(browser::Page& page, core::StringView address, core::StringView target) override;
        // As a link to a new tab, which keeps the sandboxing flags the request carries.
        browser::Page* OpenWindow(browser::Page& page, const browser::WindowRequest& request) override;
        bool Download(browser::Page& page, const browser::DownloadRequest& request) override;
        void SubmitForm(browser::Page& page, const browser::ResourceRequest& request,
                        core::StringView target) override;
        void NavigatePage(browser::Page& page, core::StringView address, bool replace) override;
        void ReloadPage(browser::Page& page) override;
        // The History API changed the top document's address: the current entry takes it.
        void AddressChanged(browser::Page& page, core::StringView address) override;

        // Whether the tab still has jobs whose threads run (a closed tab waits for them).
        bool HasJobs() const noexcept;

        // ---- input, forwarded to the page host; positions are device pixels in the page area ----
        // Delivers a pending pointer move: the hovered link follows the pointer, what the move
        // asked for is followed, and cursor takes the page's cursor keyword. False (nothing
        // changed) when no move was pending.
        bool UpdateHover(core::String& cursor);
        // A wheel movement of deltaY CSS pixels; modifiers are Control, Shift, Alt, Meta. The
        // result says whether the page consumed it; without a page it is empty and not consumed.
        browser::InputEventRecord Wheel(core::Vector2<float> position, const uint8_t modifiers[4], float deltaY);
        // Typed text for the page's focused control.
        void InsertText(core::StringView text);
        // After a press, release or key the host handled: the title, then the caught navigation,
        // in a new tab when a click or key activated something with Control or Shift held
        // (switched to with Shift).
        void FinishInput(const browser::InputEventRecord& result, const uint8_t modifiers[4]);
        // A middle click: the link under the position opens in a new tab in the background.
        void OpenLinkInNewTab(core::Vector2<float> position);

        // Whether a load job runs.
        bool IsLoading() const noexcept;
        // Whether the tab shows a page.
        bool HasPage() const noexcept { return host.Get() != nullptr; }
        // The address the address field shows for the tab: the load's while
        // loading, else the current history entry's; empty without either.
        core::String Address() const;
        // Whether that address is the built-in downloads page ("veskarind:downloads", or with an
        // empty "?").
        bool ShowsDownloadsPage() const;

        TabHistory history;
        LinkCatcher catcher;
        // Pages to open in new tabs; the application drains them every frame.
        core::Array<NewTabRequest> newTabRequests;
        // Where a page's download requests go; not owned, may be null (they are refused then).
        DownloadsManager* downloadsManager = nullptr;

        // The tab whose page asked for this one; not owned.
        Tab* opener = nullptr;
        // ---- web storage: the tab's session storage, made with the tab; declared before the loader
        // and the host so that it outlives every page that views it.
        core::Ptr<browser::storage::StorageShed> sessionStorage;
        // ---- end of web storage
        // x, y, width, height of the page area in window pixels.
        float pageArea[4] = {0, 0, 0, 0};
        WindowMetrics screen;
        float zoom = 1.0f;
        bool active = false;
        // The tab's number, from the process-wide counter that also numbers load jobs.
        uint64_t number = 0;
        core::String loadingURL;
        // Tried once instead when the load finds no server answering.
        core::String fallbackURL;
        core::Ptr<browser::ResourceRequest> request;
        core::String referrer;
        uint8_t referrerPolicy = 6;
        // The address of the last load that ended with a document.
        core::String shownURL;
        core::Ptr<Loader> loader;
        NavigationKind navigationKind = NavigationKind::NewEntry;
        uint64_t historyIndex = 0;
        core::String title;
        core::String status;
        core::String message;
        // Performance-counter time until which message is shown.
        int64_t messageUntil = 0;
        core::String hoveredLink;
        core::Optional<LoadError> loadError;
        // Text typed into the address field for this tab and not submitted.
        core::Optional<core::String> addressText;
        // The address a tab opened by a hand-over loads once it is first shown, so that a long
        // list of them loads one tab at a time as the user goes to each, not all at once.
        core::String deferredAddress;
        uint64_t downloadsVersion = 0;
        bool becameDownload = false;
        // The shown page's resources (its loader, pumped once per frame) and
        // the text measurer it was built with; both outlive the page's host.
        core::Ptr<PageResources> pageResources;
        core::Ptr<browser::graphics::FontCache> pageMeasurer;
        // The host of the page shown; null without one.
        core::Ptr<PageHost> host;
        // What a page host paints with; set by the application, not owned.
        // Without a paint worker a finished load's page is dropped.
        browser::graphics::PaintThread::Worker* paintWorker = nullptr;
        browser::graphics::FontCache* fonts = nullptr;
        browser::graphics::GlyphCache* glyphs = nullptr;
        // Handed to every page the tab takes over; set by the application, not owned.
        browser::Clipboard* clipboard = nullptr;
        browser::FilePicker* filePicker = nullptr;
        browser::PermissionPrompter* permissionPrompter = nullptr;
        browser::PointerLocker* pointerLocker = nullptr;
        AudioOutput* audioOutput = nullptr;
        // Draws the page's video frames; null: they are painted into the page's picture.
        vyr::g2d::VideoCompositor* videoCompositor = nullptr;

    private:
        // The vertical scroll of the page shown, or nothing without one.
        void SaveScrollIntoCurrentEntry();
        // The shown document's history has an entry delta from its current one (none while loading).
        bool DocumentHasEntry(int64_t delta) const;
        void ScrollPageTo(float y);
        void ShowLoadError(uint8_t failureKind, core::String failureText);
        // The running load's form when it is a POST answered at the address, which its history
        // entry then keeps; nothing otherwise.
        core::Ptr<browser::ResourceRequest> FormAnsweredAt(core::StringView address) const;
    };

    // Whether a child frame of the page, at any depth, has an element whose
    // "name" attribute is exactly the given one.
    bool PageHasFrameNamed(const browser::Page& page, core::StringView name);

    // The host of an address as the user reads it: blanks (tab, line feed,
    // vertical tab, carriage return, space) trimmed, the authority after its
    // last "@", up to the port's ":" (a bracketed IPv6 literal kept whole);
    // empty when the address has no authority.
    core::String HostOfAddress(core::StringView address);
    // The address up to, not including, its first "#".
    core::StringView AddressWithoutFragment(core::StringView address) noexcept;
}
