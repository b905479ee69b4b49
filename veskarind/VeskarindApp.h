#pragma once

// veskarind::VeskarindApp: the browser's application object. The runner
// constructs it once; the constructor builds every long-lived service in a
// fixed order (pools, sound, sockets, timer resolution, frame period, the
// window, the 3D device, assets, theme and fonts, the chrome, the renderers,
// the stores, the request scheduler, the search URL and the first tabs), Tick
// runs one frame, and the destructor takes it all down again in an order that
// keeps every service alive while something can still use it.

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Thread.h"
#include "browser/page/ParseThreads.h"
#include "browser/graphics/PaintThread.h"
#include "javascript/runtime/Agent.h"
#include "vyr/foundation/Application.h"
#include "vyr/foundation/Monitors.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"
#include "veskarind/MenuBar.h"
#include "veskarind/SystemClipboard.h"
#include "veskarind/Tab.h"

#include <atomic>
#include <cstdint>

struct HICON__;

namespace vyr::g3d
{
    class IGraphics3D;
    class IRenderContext;
    class IShader;
}
namespace vyr::g3d::d3d11
{
    class Graphics3D;
}
namespace vyr::engine
{
    class AssetManager;
}
namespace vyr::graphics
{
    class GDITypeface;
}
namespace vyr::ui
{
    class SceneRenderer;
}
namespace vyr::g2d
{
    class VideoCompositor;
}
namespace browser
{
    namespace graphics
    {
        class FontCache;
        class GlyphCache;
        class PictureDecoder;
    }
    class CacheStorage;
    class Page;
    class PointerLocker;
    class GrantedPermissions;
    namespace storage
    {
        class StorageShed; // ---- web storage
        class DatabaseShed;
        class FileSystemShed;
    }
    class RequestScheduler;
    namespace cookies
    {
        class StandardCookieJar;
    }
}

namespace veskarind
{
    class AudioOutput;
    class BrowserWindow;
    class ChromeArt;
    class DialogFilePicker;
    class DialogPermissionPrompter;
    class DownloadsManager;
    class VisitedLinkStore;

    // The services every tab receives and passes to its page; not owned.
    struct PageEnvironment
    {
        vyr::g3d::IGraphics3D* graphics = nullptr;
        vyr::ui::SceneRenderer* sceneRenderer = nullptr;
        vyr::g3d::IShader* spriteShader = nullptr;
        vyr::g2d::VideoCompositor* videoCompositor = nullptr;
        browser::cookies::StandardCookieJar* cookieJar = nullptr;
        browser::CacheStorage* cacheStorage = nullptr;
        browser::storage::StorageShed* localStorage = nullptr; // ---- web storage
        browser::storage::DatabaseShed* databases = nullptr;
        browser::storage::FileSystemShed* fileSystems = nullptr;
        SystemClipboard* clipboard = nullptr;
        DialogFilePicker* filePicker = nullptr;
        browser::GrantedPermissions* permissions = nullptr;
        DialogPermissionPrompter* permissionPrompter = nullptr;
        browser::PointerLocker* pointerLocker = nullptr;
        AudioOutput* audioOutput = nullptr;
        browser::RequestScheduler* requestScheduler = nullptr;
        DownloadsManager* downloads = nullptr;
        // The base font cache (pages work on clones), the glyph cache and the painting thread.
        browser::graphics::FontCache* fontCache = nullptr;
        browser::graphics::GlyphCache* glyphCache = nullptr;
        browser::graphics::PaintThread::Worker* paintThread = nullptr;
        browser::graphics::PictureDecoder* pictureDecoder = nullptr;
        // Runs the script agents of workers on coroutines.
        javascript::AgentScheduler* agentScheduler = nullptr;
        // The parse pool of every tab's pages.
        browser::ParseThreads* parseThreads = nullptr;
        core::StringView searchURL;
        // The screen as pages see it; the colour depth starts at 24 and the
        // scale at 1 until it is first read.
        WindowMetrics screenInfo;
    };

    // A device being made on a thread of its own: what the thread made, or why it could not. The
    // thread is declared after them, so that it has ended before they go.
    struct DeviceStart
    {
        core::Ptr<vyr::g3d::d3d11::Graphics3D> device;
        core::String failure;
        core::Thread thread;
    };

    class VeskarindApp : public vyr::foundation::Application, public MenuBarHost
    {
    public:
        // Reads the process's options, the engine configuration and the
        // virtual file system; raises on the fatal failures of start-up.
        VeskarindApp();
        ~VeskarindApp() override;
        // Starts making the device before the runner's other start-up steps (the message window,
        // the input devices); the next VeskarindApp takes it up instead of starting its own.
        static void Prepare();

        VeskarindApp(const VeskarindApp&) = delete;
        VeskarindApp& operator=(const VeskarindApp&) = delete;

        void Start() override;
        void Tick() override;

        // ---- Frames ------------------------------------------------------------
        // Draws and presents one frame; dt goes to the chrome's animations.
        void Draw(float dt);
        // Writes the pending screenshot from the finished back buffer.
        void TakeScreenshot(vyr::g3d::IRenderContext* context);
        // Logs how long after the process started the shown page had its first picture.
        void ReportFirstPicture();
        // Makes the device, without its window, on a thread of its own (or here, without one);
        // FinishDevice waits for it and hands it over, or throws GraphicsException with the reason.
        void StartDevice();
        // Null before the device is made.
        IDXGIFactory1* DeviceFactory() const noexcept;
        core::Ptr<vyr::g3d::d3d11::Graphics3D> FinishDevice();
        // A screenshot run's first readback of the back buffer, made once while it waits to be quiet.
        void PrepareScreenshotReadback();
        // Ends the process of a private screenshot run once its picture is written.
        void EndPrivateScreenshotRun(uint32_t exitCode);
        // "Drew N frames ..." and how many were not presented, once a run has drawn more than one.
        void LogFrameCounts();
        // Refreshes the mouse cursor from the page under the pointer.
        void UpdateCursor();
        // The caret is shown again at once and its blink restarts.
        void ResetCaret();

        // ---- Tabs --------------------------------------------------------------
        // A tab at the index. It is hidden, unless the caller makes it the current tab next (shown):
        // the page its first load makes then starts visible, as the window will show it.
        Tab* AddTab(uint64_t index, bool shown = false);
        void SwitchTab(uint64_t index);
        void OpenRequestedTabs();
        // The tabs later starts on the same user data handed over.
        void OpenHandedOverTabs();
        // Shows unreadStores in the first tab's status bubble and writes them to the standard
        // error when there is one.
        void TellUnreadStores();
        // Logs a store's sentence and keeps it for TellUnreadStores.
        void UnreadStore(core::String sentence);
        // Keeps the one sentence for a store that dropped damaged records as it loaded: those of its
        // file (with the copy of the file as it was) and the damaged places of its change log (with
        // the copies of the logs as they were).
        void DamagedStore(const char* what, const core::PathName& file, uint64_t records,
                          const core::Optional<core::PathName>& copy, uint64_t logPlaces,
                          const core::Array<core::PathName>& logCopies = {});
        void ReapClosingTabs();
        // Without waitForScan, the colour depth stays 24 while the start-up's monitor scan runs.
        WindowMetrics ReadScreenInfo(bool waitForScan = true);
        void RefreshScreenInfo();
        void UpdateChrome();
        void ShowErrorPage(const LoadError& error);
        // Whether nothing shown can change before input arrives or wakeAt (counter ticks) comes: the
        // last frame drew nothing new, and no tab loads, fetches, runs script, animates or plays;
        // wakeAt is the earliest timer of a page, the next blink of the address field's caret or of
        // the shown page's, the periodic save or a tab message's end, and a limit for what arrives
        // from the network unasked.
        bool IdleUntil(uint64_t now, uint64_t& wakeAt) const;
        // Decodes, within the frame's rest, the pictures the decoding pool left waiting too long.
        void DecodeOverduePictures();
        // Whether to send again the form whose answer a tab reloads: never in screenshot mode, else
        // what askFormResend answers.
        bool ConfirmFormResend(core::StringView address);
        // Asks the user, by default with a task dialog over the window; tests answer instead.
        core::Function<bool(core::StringView address)> askFormResend;
        Tab* CurrentTab() const noexcept;

        // ---- Commands ----------------------------------------------------------
        void GoBack() override;
        void GoForward() override;
        void StopLoading() override;
        void OpenFile() override;
        void ShowDownloads() override;
        // Runs "veskarind.render" with the list in every downloads page not loading whose shown
        // list is older than the manager's.
        void RenderDownloadsPages();
        uint64_t CloseTab(uint64_t index);
        int32_t ReopenClosedTabCommand();
        void Zoom(int32_t steps) override;
        void ScrollBy(float dy);
        // The current tab's zoom back to 1.
        void ResetZoom() override;
        // Reloads the current tab and updates the chrome.
        void Reload() override;
        // Gives the typed text to the current tab.
        void NavigateCurrentTab(core::StringView text);

        // ---- Stores ------------------------------------------------------------
        void SaveCookies();
        void SaveLocalStorage();
        void SaveDatabases();
        void SaveCaches();
        void SaveFileSystems();
        void SavePermissions();
        // Tells each store's failed write that is news (the first since its file was last written,
        // or one for another reason), once: in the log, on the standard error and in the console of
        // every tab whose pages or frames have data in that store.
        void TellFailedWrites();
        void TellFailedWrite(const core::String& sentence, bool (*holds)(VeskarindApp& app, browser::Page& page));
        // At exit: says on the standard error and in the log which stores' last saves failed, and that
        // what only those saves would have kept is lost.
        void SayWhatTheCloseLost();

        // ---- Menu bar host -----------------------------------------------------
        void NewTab() override;
        void CloseCurrentTab() override;
        void ReopenClosedTab() override;
        void OpenInNewTab(core::StringView address) override;
        core::String UserAgentText() const override;
        void SetShowThrobber(bool show) override;
        void MenuBarVisibilityChanged() override;

        // The zoom levels through which Zoom steps.
        static constexpr float ZoomLevels[17] = {0.25f, 0.33f, 0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f,
                                                 1.25f, 1.5f,  1.75f, 2.0f, 2.5f,  3.0f, 4.0f, 5.0f};
        // The zoom that Zoom(steps) gives from zoom z.
        static float SteppedZoom(float z, int32_t steps) noexcept;
        // The thread counts of the pools for a processor count: media,
        // agents and pictures use max(2, processors - 1); parsing
        // min(4, max(1, processors - 1)).
        static uint32_t PoolThreads(uint32_t processors) noexcept;
        static uint32_t ParseThreadCount(uint32_t processors) noexcept;
        // The frame period in counter ticks for a display's refresh rate (0
        // or 1 keep the 1/60 s period).
        static uint64_t FramePeriodFor(uint32_t refreshRate, uint64_t counterFrequency) noexcept;

        // The monitors' colour properties, read on a thread of their own once the first tabs are
        // about to open: the system's graphics factory that reads them takes long to start (a
        // quarter of a second under Wine), and neither the window nor the first page need wait
        // for it: the first page's scripts run on the load job meanwhile with a colour depth of 24,
        // and its first tasks run once the tab takes it over. The first Tick after the scan has
        // ended takes the answer and hands it to the tabs, as a change of screen; later reads ask
        // the system anew.
        core::Array<vyr::foundation::MonitorInfo> scannedMonitors;
        bool monitorScanFailed = false;
        bool monitorScanTaken = false;
        // Set by the scan's thread once its answer (or failure) is written.
        std::atomic<bool> monitorScanEnded{false};
        // The device's factory, through which the scan reads the outputs; it outlives the scan.
        core::ComPtr<IDXGIFactory1> deviceFactory;
        core::Thread monitorScan;

        core::AsyncScheduler assetLoading;
        core::Ptr<javascript::AgentScheduler> agentScheduler;
        core::Ptr<AudioOutput> audioOutput;
        core::Ptr<BrowserWindow> window;
        core::Ptr<vyr::g3d::IGraphics3D> graphics;
        // The device as StartDevice's (or Prepare's) thread made it, or why it could not, until
        // FinishDevice takes it.
        core::Ptr<DeviceStart> deviceStart;
        core::Ptr<vyr::engine::AssetManager> assets;
        core::Ptr<vyr::ui::SceneRenderer> sceneRenderer;
        core::Ptr<vyr::g2d::VideoCompositor> videoCompositor;
        core::Ptr<vyr::graphics::GDITypeface> uiTypeface;
        core::Ptr<vyr::graphics::GDITypeface> iconTypeface;
        // The typefaces of the Windows font folder, which the font cache names.
        core::Array<core::Ptr<vyr::graphics::GDITypeface>> systemTypefaces;
        core::Ptr<browser::graphics::FontCache> fontCache;
        core::Ptr<browser::graphics::GlyphCache> glyphCache;
        core::Ptr<browser::graphics::PaintThread::Worker> paintThread;
        // Decodes the pages' pictures on its own pool.
        core::Ptr<browser::graphics::PictureDecoder> pictureDecoder;
        // Parses style sheets and scripts ahead of use, for all tabs.
        core::Ptr<browser::ParseThreads> parseThreads;
        vyr::ui::Theme theme;
        core::Ptr<ChromeArt> chromeArt;
        SystemClipboard clipboard;
        core::Ptr<DialogFilePicker> filePicker;
        core::Ptr<browser::GrantedPermissions> permissions;
        core::Optional<core::PathName> permissionsFile;
        core::Ptr<DialogPermissionPrompter> permissionPrompter;
        core::Ptr<browser::cookies::StandardCookieJar> cookieJar;
        core::Optional<core::PathName> cookiesFile;
        // The sentences of the stores that could not be read at start-up, told once where the
        // user sees them (TellUnreadStores), not only in the log.
        core::Array<core::String> unreadStores;
        float saveTimer = 0;
        core::Ptr<browser::CacheStorage> cacheStorage;
        core::Optional<core::PathName> cacheStorageFile;
        // ---- web storage
        core::Ptr<browser::storage::StorageShed> localStorage;
        core::Optional<core::PathName> localStorageFile;
        core::Ptr<browser::storage::DatabaseShed> databases;
        core::Optional<core::PathName> databasesFile;
        // The file systems write their folder themselves, after every change.
        core::Ptr<browser::storage::FileSystemShed> fileSystems;
        core::Optional<core::PathName> fileSystemFolder;
        // ---- end of web storage
        core::Optional<core::PathName> downloadsFile;
        core::Ptr<browser::RequestScheduler> requestScheduler;
        core::Ptr<DownloadsManager> downloads;
        // The addresses visited in any tab, shared by every page.
        core::Ptr<VisitedLinkStore> visitedLinks;
        core::String searchURL;
        PageEnvironment environment;
        core::Array<core::Ptr<Tab>> tabs;
        uint64_t currentTab = 0;
        core::Array<core::Ptr<Tab>> closingTabs;
        core::Array<core::String> closedAddresses;
        uint64_t lastTickTime = 0;
        uint64_t nextFrameDue = 0;
        uint64_t framePeriod = 0;
        // What the last frame spent after the tabs' scripts: pictures, chrome, drawing.
        uint64_t lastFrameRestTicks = 0;
        core::String windowTitle;
        bool maximiseAtStart = false;
        HICON__* bigIcon = nullptr;
        HICON__* smallIcon = nullptr;
        float caretTimer = 0;
        bool caretVisible = true;
        float screenshotElapsed = 0;
        float screenshotQuiet = 0;
        bool screenshotReadbackPrepared = false;
        bool screenshotDue = false;
        core::Optional<core::PathName> screenshotPath;
        bool screenshotWritten = false;
        // The first picture of the shown page was reported (screenshot runs report when it came, for
        // the benchmarks).
        // Reads the cookies, caches, local storage and databases from their files (at start-up). A
        // store whose file cannot be read lasts only in memory, its file left alone; one whose only
        // file is the unreadable ".new" of a first save cut short keeps its path, and its next save
        // writes over that leftover.
        void LoadStores();
        // Replays and opens the change logs of the stores that have files.
        void OpenStoreJournals();

        bool firstPictureReported = false;
        // Frames drawn, and when the first and the last were (for the
        // frame-rate figures).
        uint64_t framesDrawn = 0;
        uint64_t firstFrameTime = 0;
        uint64_t lastFrameTime = 0;
        // Of the frames drawn, those presented and those left out because they would have drawn
        // what the window already shows (the chrome's digest equal to the last presented one's).
        uint64_t framesPresented = 0;
        uint64_t framesUnchanged = 0;
        uint64_t presentedDigest = 0;
        // Of the frames presented, those that drew only the part of the window that changed.
        uint64_t framesPartial = 0;
        // The draws of the last presented frame, and what it changed of the one presented before it
        // (presentedChangeKnown false: not told, as after a frame drawn whole for a paint or a new size).
        core::Array<vyr::ui::Canvas::DrawRecord> presentedDraws;
        vyr::ui::ScissorRect presentedChange{};
        bool presentedChangeKnown = false;
        // The client size the last presented frame was drawn at.
        int32_t presentedSize[2] = {0, 0};
        // The last frame drew what the window already showed.
        bool lastFrameUnchanged = false;
        // Seconds since a page last had something that plays sound; the output is suspended past a limit.
        float soundlessTime = 0;
        // Passes that waited for input or a timer instead of drawing, for the exit line.
        uint64_t idleWaits = 0;
        // How long an idle pass waits at most for input or a timer (seconds; 0 never waits): what
        // arrives from the network for a page that asked for nothing, such as a socket's message,
        // is seen within it. Tests that drive the frames one by one set 0.
        double idleWaitLimit = 0.25;
        // The next frame is presented whatever it draws (a paint Windows asked for).
        bool forceNextFrame = false;
        // Frames were skipped while the window was minimised: the first one after it is drawn whole.
        bool drawWholeWhenShown = false;
        // The window is minimised: nothing of it can be seen, so no frame is drawn or presented and
        // no caret blink wakes it; timers, loads and scripts run on.
        bool WindowHidden() const;
        // Each tab's page is visible while it is the current tab of a window that is not minimised.
        void UpdatePageVisibility();

    private:
        void LoadThemeAndFonts();
        // The font cache with every family, the glyph cache and the painting thread.
        void CreateFontCache();
        void MakeStorePaths();
        // Asks where to save the downloads that wait for it (not in screenshot mode).
        void AskWhereToSaveDownloads();
        void Shutdown() noexcept;
    };
}
