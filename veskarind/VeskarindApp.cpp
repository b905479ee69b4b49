#include "veskarind/VeskarindApp.h"

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/graphics/FontCache.h"
#include "browser/graphics/GlyphCache.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/storage/CacheStorage.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/storage/FileSystemShed.h"
#include "browser/storage/StorageShed.h" // ---- web storage
#include "browser/net/FetchText.h"
#include "browser/net/Permissions.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/StoreFile.h"
#include "browser/net/URL.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Console.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Platform.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "vyr/engine/AssetManager.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/EngineConfiguration.h"
#include "vyr/foundation/FileSystem.h"
#include "vyr/foundation/GraphicsLibraryCheck.h"
#include "vyr/foundation/Monitors.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/graphics/png/PNG.h"
#include "vyr/ui/Button.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Text.h"
#include "vyr/ui/SceneRenderer.h"
#include "vyr/video/VideoCompositor.h"
#include "veskarind/AddressField.h"
#include "veskarind/AudioOutput.h"
#include "veskarind/BrowserWindow.h"
#include "veskarind/ChromeArt.h"
#include "veskarind/DialogFilePicker.h"
#include "veskarind/DialogPermissionPrompter.h"
#include "veskarind/DownloadsManager.h"
#include "veskarind/DownloadsPage.h"
#include "veskarind/ErrorPage.h"
#include "veskarind/Loader.h"
#include "veskarind/Options.h"
#include "veskarind/InputTables.h"
#include "veskarind/PageHost.h"
#include "veskarind/PageResources.h"
#include "veskarind/PagePanel.h"
#include "veskarind/PageView.h"
#include "veskarind/ProgramEntry.h"
#include "veskarind/SearchURL.h"
#include "veskarind/StatusBubble.h"
#include "veskarind/SystemFonts.h"
#include "veskarind/Tab.h"
#include "veskarind/TabStrip.h"
#include "veskarind/URLText.h"
#include "veskarind/UserAgent.h"
#include "veskarind/UserDataHold.h"
#include "veskarind/VisitedLinkStore.h"
#include "veskarind/WindowPlacement.h"

#include "core/Windows.h"

#include <dxgi1_2.h>
#include <mmsystem.h>
#include <winsock2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace veskarind
{
    namespace
    {
        using vyr::graphics::Colour;

        // The most quiet, in seconds, that one tick adds towards the screenshot's second of quiet.
        constexpr float kScreenshotQuietStep = 0.1f;
        // The page's caret blinks as the address field's does.
        constexpr float kCaretBlinkSeconds = vyr::ui::TextField::CaretBlinkSeconds;
        // How long the sound output keeps running after the last page that played sound stopped:
        // short gaps between sounds keep it open.
        constexpr float kSoundSuspendSeconds = 10.0f;
        constexpr float kSaveSeconds = 10.0f;
        // How long the picture pool may go without finishing a decode, while a picture waits that
        // long, before the frame decodes one itself.
        constexpr uint64_t kPicturePoolPatienceMilliseconds = 100;
        constexpr uint64_t kMillisecondsPerSecond = 1000;
        // How long the first tab's status bubble says which stores could not be read.
        constexpr uint64_t kUnreadStoresNoticeSeconds = 30;

        // Waits until a message arrives for the thread or the moment (counter ticks) comes.
        void WaitForInputUntil(uint64_t due)
        {
            const uint64_t now = core::Clock::Now();
            if (now >= due)
                return;
            const uint64_t perMillisecond = core::Clock::Frequency / 1000;
            // Rounded up: a wait that ends before the moment wakes for a frame that finds nothing due.
            const DWORD milliseconds =
                static_cast<DWORD>(perMillisecond == 0 ? 0 : (due - now + perMillisecond - 1) / perMillisecond);
            MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }

        // dwNumberOfProcessors, read once per process.
        uint32_t ProcessorCount()
        {
            static const uint32_t count = [] {
                SYSTEM_INFO info{};
                GetNativeSystemInfo(&info);
                return static_cast<uint32_t>(info.dwNumberOfProcessors);
            }();
            return count;
        }

        // Winsock for the whole process, once; undone at exit.
        void StartWinsock()
        {
            static std::once_flag once;
            static int result = 0;
            std::call_once(once, [] {
                WSADATA data{};
                result = WSAStartup(MAKEWORD(2, 2), &data);
                if (result == 0)
                    atexit([] { WSACleanup(); });
            });
            if (result != 0)
            {
                CORE_LOG_ERROR(core::FormatToString("WSAStartup failed: {0}",
                                                    core::ErrorNames::Winsock(static_cast<uint32_t>(result))));
                throw core::Exception();
            }
        }

        float Seconds(uint64_t ticks) noexcept
        {
            return static_cast<float>(ticks) / static_cast<float>(core::Clock::Frequency);
        }

        float SrgbToLinear(float c) noexcept
        {
            return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }

        // Sleeps until the counter reaches the due time; under a millisecond
        // left only yields.
        void SleepUntil(uint64_t due)
        {
            const uint64_t now = core::Clock::Now();
            if (now >= due)
                return;
            const uint64_t perMillisecond = core::Clock::Frequency / 1000;
            Sleep(static_cast<DWORD>(perMillisecond == 0 ? 0 : (due - now) / perMillisecond));
        }

        // Writes the store to its file when it changed since its last save; a failed write is noted
        // in the store's write health (TellFailedWrites says it) and tried again at the next save.
        template <typename Store>
        void SaveIfChanged(Store* store, const core::Optional<core::PathName>& path)
        {
            if (!path || store == nullptr || store->ChangeCounter() == store->SavedCounter())
                return;
            store->Save(*path);
        }

        // ", as {reason}" when the system refuses to open the store's file for reading (another
        // program holds it), else nothing: the reason a store that could not be read gives.
        core::String UnreadReason(const core::PathName& file)
        {
            const uint32_t code = browser::ProbeStoreFileForReading(file);
            if (code == 0)
                return core::String();
            return core::FormatToString(", as {0}", browser::StoreWriteReason(code));
        }

        // Whether a folder stands where a store's file should be (the store can then neither read
        // its file nor ever write it).
        bool IsFolder(const core::PathName& file)
        {
            try
            {
                return core::FileSystem::IsDirectory(file);
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                return false;
            }
        }

        // The sentence, ended, on its own line of the standard error, when there is one.
        void SayOnStandardError(core::StringView sentence)
        {
            if (!StandardErrorIsOpen())
                return;
            core::WriteConsoleText(stderr, sentence);
            core::WriteConsoleText(stderr, core::StringView(".\n"));
            std::fflush(stderr);
        }

        // The host of the page's document, empty for none.
        core::String PageHostName(browser::Page& page)
        {
            browser::URL url;
            if (!browser::URL::Parse(page.DocumentURL().View(), nullptr, &url) || !url.host.HasValue())
                return core::String();
            return core::String(*url.host);
        }

        // x, y, width and height of a rectangle given by its edges.
        void SetRectangle(float out[4], int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept
        {
            out[0] = static_cast<float>(left);
            out[1] = static_cast<float>(top);
            out[2] = static_cast<float>(right - left);
            out[3] = static_cast<float>(bottom - top);
        }
    }

    // ---- Construction -------------------------------------------------------

    uint32_t VeskarindApp::PoolThreads(uint32_t processors) noexcept
    {
        return processors > 3 ? processors - 1 : 2;
    }

    uint32_t VeskarindApp::ParseThreadCount(uint32_t processors) noexcept
    {
        const uint32_t spare = processors > 1 ? processors - 1 : 1;
        return spare < 4 ? spare : 4;
    }

    uint64_t VeskarindApp::FramePeriodFor(uint32_t refreshRate, uint64_t counterFrequency) noexcept
    {
        if (refreshRate <= 1)
            return static_cast<uint64_t>(static_cast<float>(counterFrequency) * 0.016666668f);
        return static_cast<uint64_t>((1.0f / static_cast<float>(refreshRate)) * static_cast<float>(counterFrequency));
    }

    VeskarindApp::VeskarindApp() : assetLoading(2, core::ThreadPriority::BelowNormal)
    {
        try
        {
            const Options& options = GlobalOptions;
            const bool screenshot = options.screenshot.HasValue();
            const uint32_t pool = PoolThreads(ProcessorCount());

            // 0: the device starts on a thread of its own (Prepare, when the runner called it,
            // started it already): the system's adapters and driver take a quarter of a second
            // and more under Wine, and need no window, so the pools, the sound and the window are
            // made meanwhile. The window is given to it at step 14.
            StartDevice();

            // 1-2: timing and the pools.
            assetLoading.SetName("Veskarind Asset Loading");
            lastTickTime = core::Clock::Now();
            nextFrameDue = core::Clock::Now();
            framePeriod = FramePeriodFor(0, core::Clock::Frequency);
            // Workers' agents get 4 MiB coroutine stacks; the scheduler names its threads.
            agentScheduler = core::MakePtr<javascript::AgentScheduler>(pool, uint64_t{4} << 20);
            pictureDecoder = core::MakePtr<browser::graphics::PictureDecoder>(pool);
            pictureDecoder->SetThreadName("Veskarind Picture Decoding");
            parseThreads = core::MakePtr<browser::ParseThreads>(ParseThreadCount(ProcessorCount()));
            parseThreads->SetThreadNames("Veskarind Parsing");

            // 6: sound; a machine without a device runs silently. The output opens when a page first
            // has something to play: under Wine the device's threads, once started, run on after the
            // output is closed, at a tenth of a core's second every ten seconds of an idle window.
            audioOutput = core::MakePtr<AudioOutput>();
            audioOutput->OpenWhenNeeded();

            // 7-9: sockets, timer resolution, the display's frame period.
            StartWinsock();
            timeBeginPeriod(1);
            DEVMODEW mode;
            ZeroMemory(&mode, sizeof mode);
            mode.dmSize = 220;
            if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
                framePeriod = FramePeriodFor(mode.dmDisplayFrequency, core::Clock::Frequency);

            // 10: the window.
            vyr::foundation::WindowSettings settings;
            settings.width = options.sizeGiven ? options.width : 1280;
            settings.height = options.sizeGiven ? options.height : 860;
            settings.title = "Veskarind";
            settings.framed = true;
            settings.resizable = true;
            settings.cursorVisible = true;
            settings.dpiScaled = true;
            settings.noActivate = screenshot;
            window = core::MakePtr<BrowserWindow>(settings, this);
            HWND handle = window->NativeHandle();

            // 11: icons.
            const HINSTANCE instance = GetModuleHandleW(nullptr);
            const int big = GetSystemMetrics(SM_CXICON), small = GetSystemMetrics(SM_CXSMICON);
            bigIcon = reinterpret_cast<HICON__*>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, big, big, 0));
            smallIcon =
                reinterpret_cast<HICON__*>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, small, small, 0));
            if (bigIcon != nullptr)
                SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
            if (smallIcon != nullptr)
                SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));

            // 12-13: the menu bar; the last placement.
            window->menuBar = core::MakePtr<MenuBar>(*window, *this, !screenshot);
            if (ReadsWindowPlacement(options))
                maximiseAtStart = RestorePlacement(handle);

            // 14: the device, given its window.
            {
                core::Ptr<vyr::g3d::d3d11::Graphics3D> device = FinishDevice();
                device->AttachWindow(window.Get());
                // The monitor scan reads the outputs through the device's factory.
                IDXGIFactory1* factory = device->Factory();
                factory->AddRef();
                deviceFactory = core::ComPtr<IDXGIFactory1>(factory);
                graphics = core::Ptr<vyr::g3d::IGraphics3D>(device.Detach());
            }

            // 15-16: assets, theme and fonts.
            assets = core::MakePtr<vyr::engine::AssetManager>(vyr::foundation::GlobalFileSystem.Get(), graphics.Get(),
                                                              &assetLoading);
            LoadThemeAndFonts();

            // 17-18: the system's typefaces for the chrome, and the theme's overrides.
            core::PathName fontFolder;
            if (FindWindowsFontFolder(&fontFolder))
            {
                uiTypeface = LoadSystemTypeface(fontFolder.Join(core::PathName("segoeui.ttf")));
                iconTypeface = LoadSystemTypeface(fontFolder.Join(core::PathName("segmdl2.ttf")));
            }
            if (uiTypeface)
                theme.typeface = uiTypeface.Get();
            theme.fontSize = 9.0f;
            theme.textColour = {0.12f, 0.16f, 0.2f, 1};
            theme.buttonFaceColour = {0.97f, 0.98f, 0.99f, 1};
            theme.buttonTextColour = {0.12f, 0.16f, 0.2f, 1};
            theme.buttonHoverFaceColour = {0.88f, 0.91f, 0.94f, 1};
            theme.buttonHoverTextColour = {0.12f, 0.16f, 0.2f, 1};

            // 19-20: chrome art and the chrome.
            chromeArt = core::MakePtr<ChromeArt>(graphics.Get(), iconTypeface.Get());
            chromeArt->LoadLogo();
            window->CreateChrome(graphics.Get(), assets.Get(), &theme, chromeArt.Get());

            // 21-22: the renderers.
            sceneRenderer = core::MakePtr<vyr::ui::SceneRenderer>(graphics.Get());
            sceneRenderer->SetDefaultMaterial(
                sceneRenderer->CreateMaterial(theme.spriteShader, 0, vyr::g3d::SamplerDescription{}));
            try
            {
                videoCompositor = core::MakePtr<vyr::g2d::VideoCompositor>(graphics.Get());
            }
            catch (const core::Exception& error)
            {
                CORE_LOG_WARNING(core::FormatToString("The videos of pages are painted into them, as what puts them "
                                                      "in under them could not be made: {0}",
                                                      error.Text()));
            }

            // 23-24: the page's fonts and the painting thread.
            CreateFontCache();

            // 25-27: the cookie jar and the stores with their files.
            browser::cookies::CookieJarSettings jarSettings;
            jarSettings.maxCookiesPerDomain = 180;
            jarSettings.maxCookies = 3300;
            cookieJar = core::MakePtr<browser::cookies::StandardCookieJar>(jarSettings);
            // Script access to cookies goes through the process-wide jar: it must be the profile's.
            browser::cookies::UseProcessCookieJar(cookieJar.Get());
            cacheStorage = core::MakePtr<browser::CacheStorage>();
            localStorage = core::MakePtr<browser::storage::StorageShed>(); // ---- web storage
            databases = core::MakePtr<browser::storage::DatabaseShed>();
            fileSystems = core::MakePtr<browser::storage::FileSystemShed>();
            if (!options.privateMode)
                MakeStorePaths();
            LoadStores();

            // 28-31: the environment and the permissions.
            environment.graphics = graphics.Get();
            environment.sceneRenderer = sceneRenderer.Get();
            environment.videoCompositor = videoCompositor.Get();
            environment.spriteShader = theme.spriteShader;
            environment.cookieJar = cookieJar.Get();
            environment.fontCache = fontCache.Get();
            environment.glyphCache = glyphCache.Get();
            environment.paintThread = paintThread.Get();
            environment.pictureDecoder = pictureDecoder.Get();
            environment.agentScheduler = agentScheduler.Get();
            environment.parseThreads = parseThreads.Get();
            environment.cacheStorage = cacheStorage.Get();
            environment.localStorage = localStorage.Get(); // ---- web storage
            environment.databases = databases.Get();
            environment.fileSystems = fileSystems.Get();
            permissions = core::MakePtr<browser::GrantedPermissions>();
            permissions->AddPromptable("persistent-storage");
            if (permissionsFile && !permissions->Load(*permissionsFile))
            {
                UnreadStore(core::FormatToString(
                "The permissions in {0} could not be read, and last only as long as Veskarind runs",
                permissionsFile->ToNativeString()));
                permissionsFile.Reset();
            }
            permissionPrompter =
                core::MakePtr<DialogPermissionPrompter>(window.Get(), permissions.Get(), permissionsFile);
            filePicker = core::MakePtr<DialogFilePicker>(window.Get());
            environment.clipboard = &clipboard;
            environment.filePicker = filePicker.Get();
            environment.permissions = permissions.Get();
            environment.permissionPrompter = permissionPrompter.Get();
            environment.pointerLocker = window.Get();
            environment.audioOutput = audioOutput.Get();

            // 32: the request scheduler.
            auto atLeastOne = [](int32_t value) { return static_cast<uint32_t>(value < 1 ? 1 : value); };
            requestScheduler = core::MakePtr<browser::RequestScheduler>(
                atLeastOne(options.maxRequests), atLeastOne(options.maxTabRequests),
                atLeastOne(options.maxSiteRequests));
            environment.requestScheduler = requestScheduler.Get();

            // 33: the downloads list.
            downloads = core::MakePtr<DownloadsManager>(window.Get(), requestScheduler.Get(), cookieJar.Get(),
                                                        downloadsFile, !screenshot);
            environment.downloads = downloads.Get();
            if (!downloads->UnreadListSentence().IsEmpty())
                unreadStores.PushBack(downloads->UnreadListSentence());
            visitedLinks = core::MakePtr<VisitedLinkStore>();

            // 34-37: the search URL, the screen and the first tabs.
            // The monitors' colours are read meanwhile, taken at the first Tick; without a thread,
            // ReadScreenInfo reads them itself.
            try
            {
                monitorScan = core::Thread(
                    [this]() {
                        try
                        {
                            scannedMonitors = vyr::foundation::EnumerateMonitors(DeviceFactory());
                        }
                        catch (...)
                        {
                            monitorScanFailed = true;
                        }
                        monitorScanEnded.store(true, std::memory_order_release);
                    },
                    "Veskarind Monitor Scan");
            }
            catch (const core::Exception&)
            {
                monitorScanTaken = true;
            }

            searchURL = ReadSearchURL();
            environment.searchURL = searchURL.View();
            environment.screenInfo = ReadScreenInfo(false);
            for (const core::String& argument : options.addresses)
            {
                const core::String address = LocalFileToAddress(argument.View());
                if (browser::fetchtext::TrimHTTPWhitespace(address.View()).IsEmpty())
                    continue;
                // The first is shown.
                AddTab(tabs.Count(), tabs.IsEmpty())->Navigate(address.View(), searchURL.View());
            }
            if (tabs.IsEmpty())
                AddTab(0);
            SwitchTab(0);
            UpdateChrome();
            if (!options.privateMode)
                WakeForHandOvers(window->NativeHandle());
            TellUnreadStores();
            TellFailedWrites();
        }
        catch (...)
        {
            Shutdown();
            throw;
        }
    }

    namespace
    {
        void MakeDevice(DeviceStart& start)
        {
            try
            {
                vyr::foundation::VerifySystemGraphicsLibraries();
                vyr::g3d::Graphics3DDescription description;
                description.window = nullptr; // given at step 14
                description.flags = 0;
                description.version = 1;
                description.backBufferFormats.PushBack(vyr::g3d::TextureFormat::R8G8B8A8);
                description.depthFormats.PushBack(vyr::g3d::TextureFormat::D24S8);
                description.sampleCount = 1;
                description.colourSpace = vyr::g3d::ColourSpace::SRGB;
                description.name = "Veskarind";
                start.device = core::MakePtr<vyr::g3d::d3d11::Graphics3D>(description);
            }
            catch (const core::Exception& error)
            {
                start.failure = error.Text();
            }
            catch (...)
            {
            }
            if (!start.device && start.failure.IsEmpty())
                start.failure = core::String("the device could not be made");
        }

        // The device Prepare started, until the application made next takes it up.
        core::Ptr<DeviceStart> PreparedDevice;

        // The device made on a thread of its own, or here when no thread can be started.
        core::Ptr<DeviceStart> StartDeviceThread()
        {
            core::Ptr<DeviceStart> start = core::MakePtr<DeviceStart>();
            DeviceStart* made = start.Get();
            try
            {
                start->thread = core::Thread([made]() { MakeDevice(*made); }, "Veskarind Device Start");
            }
            catch (const core::Exception&)
            {
                MakeDevice(*made);
            }
            return start;
        }
    }

    void VeskarindApp::Prepare()
    {
        // The driver's start takes a fifth of a second under Wine and needs no window: begun here,
        // it runs while the runner makes its message window and reads the input devices.
        if (!PreparedDevice)
            PreparedDevice = StartDeviceThread();
    }

    void VeskarindApp::StartDevice()
    {
        deviceStart = PreparedDevice ? std::move(PreparedDevice) : StartDeviceThread();
    }

    core::Ptr<vyr::g3d::d3d11::Graphics3D> VeskarindApp::FinishDevice()
    {
        core::Ptr<DeviceStart> start = std::move(deviceStart);
        start->thread.Join();
        if (!start->device)
            throw vyr::g3d::GraphicsException(start->failure.View());
        return std::move(start->device);
    }

    IDXGIFactory1* VeskarindApp::DeviceFactory() const noexcept
    {
        return deviceFactory.Get();
    }

    void VeskarindApp::LoadThemeAndFonts()
    {
        const core::vdf::Node& configuration = vyr::foundation::EngineConfiguration;
        const core::vdf::Node* ui = configuration.IsSection() ? configuration.Get("UI") : nullptr;
        const core::vdf::Node* themeNode = ui != nullptr && ui->IsSection() ? ui->Get("DefaultTheme") : nullptr;
        if (themeNode == nullptr)
        {
            CORE_LOG_ERROR("Theme: Configuration has no 'UI.DefaultTheme'");
            throw core::InvalidArgument("Configuration does not name a theme");
        }
        if (!themeNode->IsString())
            throw core::Exception();
        const core::PathName themePath(themeNode->Text().View());

        core::Array<core::detail::AsyncTaskHandle<void>> loads;
        loads.PushBack(assets->LoadAsset(themePath, vyr::engine::AssetFormat::THMV));
        for (const char* font : EngineFontAssets)
            loads.PushBack(assets->LoadAsset(core::PathName(font), vyr::engine::AssetFormat::TTF));
        for (;;)
        {
            for (uint64_t i = loads.Count(); i-- > 0;)
                if (loads[i].IsFinished())
                    loads.RemoveAt(i);
            if (loads.IsEmpty())
                break;
            SwitchToThread();
        }

        const vyr::ui::Theme* loaded = assets->Find<vyr::ui::Theme>(themePath, vyr::engine::AssetType::THEM);
        const vyr::graphics::Typeface* regular =
            assets->Find<vyr::graphics::Typeface>(core::PathName(EngineFontAssets[0]), vyr::engine::AssetType::FACE);
        if (loaded == nullptr || loaded->spriteShader == nullptr || regular == nullptr)
            throw core::Exception(core::FormatToString(
                "The UI theme {0} or the fonts under /EngineAssets/Fonts could not be loaded", themePath.ToString()));
        theme = *loaded;
    }

    void VeskarindApp::CreateFontCache()
    {
        fontCache.Reset();
        fontCache = MakeBaseFontCache(*assets, systemTypefaces);
        glyphCache = core::MakePtr<browser::graphics::GlyphCache>();
        paintThread = core::MakePtr<browser::graphics::PaintThread::Worker>();
        paintThread->SetName("Veskarind Painting");
    }

    void VeskarindApp::MakeStorePaths()
    {
        try
        {
            const core::PathName folder = vyr::foundation::UserDataFolder();
            downloadsFile = folder.Join(core::PathName("Downloads.json"));
            permissionsFile = folder.Join(core::PathName("Permissions.txt"));
            cookiesFile = folder.Join(core::PathName("Cookies.json"));
            cacheStorageFile = folder.Join(core::PathName("CacheStorage.dat"));
            localStorageFile = folder.Join(core::PathName("LocalStorage.txt")); // ---- web storage
            databasesFile = folder.Join(core::PathName("IndexedDB.dat"));
            fileSystemFolder = folder.Join(core::PathName("FileSystem"));
        }
        catch (const core::Exception& error)
        {
            CORE_LOG_WARNING(core::FormatToString("There is nowhere to keep cookies, local storage, databases and "
                                                  "caches, which last only as long as Veskarind runs: {0}",
                                                  error.Text()));
        }
    }

    namespace
    {
        // Whether a store whose load failed may keep its file: only when the real file is missing
        // and what failed was the ".new" companion of a first save cut short, which holds nothing to
        // keep. The next save writes over it; any other unreadable file is left alone.
        bool StoreKeepsFileOverLeftover(const core::PathName& file)
        {
            try
            {
                if (core::FileSystem::IsFile(file) || !core::FileSystem::IsFile(core::FileSystem::NewFilePath(file)))
                    return false;
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                return false;
            }
            CORE_LOG_WARNING(core::FormatToString("The unfinished save {0} could not be read, and the next save writes over it",
                                                  core::FileSystem::NewFilePath(file).ToNativeString()));
            return true;
        }
    }

    void VeskarindApp::LoadStores()
    {
        // A store whose file's name a folder holds could write it at no save: it lives in memory
        // only, and says so now rather than at every save.
        const auto folderInPlace = [this](core::Optional<core::PathName>& file, const core::PathName& named,
                                          const char* what, const char* lasts) {
            if (!file || !IsFolder(named))
                return;
            UnreadStore(core::FormatToString("The {0} in {1} could not be read, as a folder of that name stands in its "
                                             "place, and {2} only as long as Veskarind runs",
                                             core::StringView(what), named.ToNativeString(), core::StringView(lasts)));
            file.Reset();
        };
        if (cookiesFile)
            folderInPlace(cookiesFile, *cookiesFile, "cookies", "last");
        if (cacheStorageFile)
            folderInPlace(cacheStorageFile, *cacheStorageFile, "caches", "last");
        if (localStorageFile)
            folderInPlace(localStorageFile, *localStorageFile, "local storage", "lasts");
        if (databasesFile)
            folderInPlace(databasesFile, *databasesFile, "databases", "last");
        if (fileSystemFolder)
            folderInPlace(fileSystemFolder, fileSystemFolder->Join(core::PathName("FileSystem.dat")), "file systems",
                          "last");
        if (cookiesFile && !cookieJar->Load(*cookiesFile) && !StoreKeepsFileOverLeftover(*cookiesFile))
        {
            UnreadStore(core::FormatToString(
                "The cookies in {0} could not be read{1}, and last only as long as Veskarind runs",
                cookiesFile->ToNativeString(), UnreadReason(*cookiesFile)));
            cookiesFile.Reset();
        }
        if (cacheStorageFile && !cacheStorage->Load(*cacheStorageFile) && !StoreKeepsFileOverLeftover(*cacheStorageFile))
        {
            UnreadStore(core::FormatToString(
                "The caches in {0} could not be read{1}, and last only as long as Veskarind runs",
                cacheStorageFile->ToNativeString(), UnreadReason(*cacheStorageFile)));
            cacheStorageFile.Reset();
        }
        // ---- web storage
        if (localStorageFile && !localStorage->Load(*localStorageFile) && !StoreKeepsFileOverLeftover(*localStorageFile))
        {
            UnreadStore(core::FormatToString(
                "The local storage in {0} could not be read{1}, and lasts only as long as Veskarind runs",
                localStorageFile->ToNativeString(), UnreadReason(*localStorageFile)));
            localStorageFile.Reset();
        }
        // Without a file the local shed lives in memory only and takes that cap.
        if (!localStorageFile)
            localStorage->totalQuota = browser::storage::StorageShed::MemoryOnlyTotalQuota;
        if (databasesFile && !databases->Load(*databasesFile) && !StoreKeepsFileOverLeftover(*databasesFile))
        {
            UnreadStore(core::FormatToString(
                "The databases in {0} could not be read{1}, and last only as long as Veskarind runs",
                databasesFile->ToNativeString(), UnreadReason(*databasesFile)));
            databasesFile.Reset();
        }
        if (!databasesFile)
            databases->LiveInMemoryOnly();
        // A folder that cannot be read is left untouched; the store then lives in memory only.
        if (fileSystemFolder && !fileSystems->Load(*fileSystemFolder))
        {
            UnreadStore(core::FormatToString(
                "The file systems in {0} could not be read{1}, and last only as long as Veskarind runs",
                fileSystemFolder->ToNativeString(), UnreadReason(fileSystemFolder->Join(core::PathName("FileSystem.dat")))));
            fileSystemFolder.Reset();
        }
        // ---- end of web storage
        OpenStoreJournals();
    }

    void VeskarindApp::DamagedStore(const char* what, const core::PathName& file, uint64_t records,
                                    const core::Optional<core::PathName>& copy, uint64_t logPlaces,
                                    const core::Array<core::PathName>& logCopies)
    {
        if (records == 0 && logPlaces == 0)
            return;
        const auto places = [](uint64_t count) {
            return core::FormatToString("{0} place{1}", count, core::StringView(count == 1 ? "" : "s"));
        };
        core::String sentence;
        if (records != 0)
        {
            sentence = core::FormatToString("The {0} in {1} held damage in {2}, whose records were dropped",
                                            core::StringView(what), file.ToNativeString(), places(records));
            if (copy.HasValue())
                core::Format(sentence, "; the file as it was is kept as {0}", copy->ToNativeString());
        }
        const core::String log = browser::StoreJournal::PathFor(file).ToNativeString();
        if (logPlaces != 0 && records != 0)
            core::Format(sentence, ", and its change log {0} held damage in {1}, whose changes were dropped", log,
                         places(logPlaces));
        else if (logPlaces != 0)
            sentence = core::FormatToString("The change log {0} of the {1} held damage in {2}, whose changes were "
                                            "dropped",
                                            log, core::StringView(what), places(logPlaces));
        for (uint64_t i = 0; logPlaces != 0 && i < logCopies.Count(); ++i)
            core::Format(sentence, i == 0 ? "; the log as it was is kept as {0}" : " and {0}",
                         logCopies[i].ToNativeString());
        UnreadStore(std::move(sentence));
    }

    void VeskarindApp::UnreadStore(core::String sentence)
    {
        CORE_LOG_WARNING(sentence);
        unreadStores.PushBack(std::move(sentence));
    }

    void VeskarindApp::TellUnreadStores()
    {
        if (unreadStores.IsEmpty())
            return;
        // Each of the log's sentences, ended as a sentence here.
        core::String text;
        for (const core::String& sentence : unreadStores)
        {
            if (!text.IsEmpty())
                text.Append(" ");
            text.Append(sentence);
            text.Append(".");
        }
        for (const core::String& sentence : unreadStores)
            SayOnStandardError(sentence.View());
        if (!tabs.IsEmpty())
        {
            Tab& first = *tabs[0];
            const uint64_t now = core::Clock::Now();
            // A message the tab shows still (a search that is not set up) stays, the stores' after it.
            if (!first.message.IsEmpty() && first.messageUntil > static_cast<int64_t>(now))
            {
                core::String both = first.message;
                both.Append(" ");
                both.Append(text);
                text = std::move(both);
            }
            first.message = std::move(text);
            first.messageUntil = std::max(first.messageUntil,
                                          static_cast<int64_t>(now + core::Clock::Frequency * kUnreadStoresNoticeSeconds));
        }
        unreadStores.Clear();
        UpdateChrome();
    }

    void VeskarindApp::OpenStoreJournals()
    {
        // Each store's change log puts every acknowledged write on disk at once; the saves above
        // and at exit write the whole file and empty it. Without its log a store still saves whole.
        // A log that cannot be opened (a full disk, another program holding it) is said where the
        // user sees it, with what follows until it opens at a later write or save.
        // A log that cannot be read holds acknowledged changes older than the file: both are left
        // as they are for the next start, and the store writes neither for the run (refused: what
        // a store that refuses unwritten changes does then; null for one that keeps them in memory).
        const auto opened = [this](bool ok, const browser::StoreJournal& journal, core::Optional<core::PathName>& file,
                                   const char* what, const char* refused) {
            if (ok)
                return;
            const core::String log = browser::StoreJournal::PathFor(*file).ToNativeString();
            const core::String reason = browser::StoreWriteReason(journal.OpenFailureCode());
            if (journal.IsUnread())
            {
                UnreadStore(core::FormatToString(
                    "The change log {0} of the {1} could not be read, as {2}; it and {3} are left as they are for the "
                    "next start, and until then {4}",
                    log, core::StringView(what), reason, file->ToNativeString(),
                    core::StringView(refused != nullptr ? refused
                                                        : "changes are kept in memory only and lost when Veskarind ends")));
                file.Reset();
            }
            else
                UnreadStore(core::FormatToString(
                    "The change log {0} of the {1} could not be opened, as {2}; until it can be, {3}", log,
                    core::StringView(what), reason,
                    core::StringView(refused != nullptr ? refused
                                                        : "changes are kept and written once it can be, and lost if "
                                                          "Veskarind ends before then")));
        };
        if (cookiesFile)
            opened(cookieJar->OpenJournal(*cookiesFile), cookieJar->Journal(), cookiesFile, "cookies", nullptr);
        if (cacheStorageFile)
            opened(cacheStorage->OpenJournal(*cacheStorageFile), cacheStorage->Journal(), cacheStorageFile, "caches",
                   "a put or a deletion fails rather than be kept unwritten");
        if (localStorageFile)
            opened(localStorage->OpenJournal(*localStorageFile), localStorage->journal, localStorageFile,
                   "local storage", nullptr);
        // Each store that dropped anything says so once, for its file and its log together.
        if (cookiesFile)
        {
            DamagedStore("cookies", *cookiesFile, cookieJar->DamagedOnLoad(), cookieJar->DamagedCopy(),
                         cookieJar->LogDamagedOnOpen(), cookieJar->LogDamagedCopies());
            // The damaged file is kept as a copy: what was read from it is saved over it at once, so
            // that a start after a kill finds the cookies the damage did not cost.
            if (cookieJar->DamagedOnLoad() != 0)
                SaveIfChanged(cookieJar.Get(), cookiesFile);
        }
        // Every store does the same with a damaged file (one cut inside its header too).
        if (cacheStorageFile)
        {
            DamagedStore("caches", *cacheStorageFile, cacheStorage->DamagedOnLoad(), cacheStorage->DamagedCopy(),
                         cacheStorage->LogDamagedOnOpen(), cacheStorage->LogDamagedCopies());
            if (cacheStorage->DamagedOnLoad() != 0)
                SaveIfChanged(cacheStorage.Get(), cacheStorageFile);
        }
        if (localStorageFile)
        {
            DamagedStore("local storage", *localStorageFile, localStorage->damagedOnLoad, localStorage->damagedCopy,
                         localStorage->journal.DamagedOnOpen(), localStorage->journal.DamagedCopies());
            if (localStorage->damagedOnLoad != 0)
                SaveIfChanged(localStorage.Get(), localStorageFile);
        }
        if (fileSystemFolder && fileSystems)
        {
            DamagedStore("file systems", fileSystemFolder->Join(core::PathName("FileSystem.dat")),
                         fileSystems->DamagedOnLoad(), fileSystems->DamagedCopy(), 0);
            fileSystems->SaveIfUnsaved();
        }
        if (databasesFile)
            opened(databases->OpenJournal(*databasesFile), databases->journal, databasesFile, "databases",
                   "a transaction that writes, and a deletion, fail rather than complete unwritten");
        if (databasesFile)
        {
            DamagedStore("databases", *databasesFile, databases->damagedOnLoad, databases->damagedCopy,
                         databases->journal.DamagedOnOpen(), databases->journal.DamagedCopies());
            if (databases->damagedOnLoad != 0)
                SaveIfChanged(databases.Get(), databasesFile);
        }
    }

    void VeskarindApp::Start()
    {
        if (window)
            ShowPlacedWindow(window->NativeHandle(), maximiseAtStart);
    }

    // ---- Shut-down ------------------------------------------------------------

    VeskarindApp::~VeskarindApp()
    {
        Shutdown();
    }

    void VeskarindApp::Shutdown() noexcept
    {
        // A later start now waits for the hold to end rather than give tabs that would be lost.
        StopHandOvers();
        LogFrameCounts();
        if (framePeriod != 0)
            timeEndPeriod(1);
        framePeriod = 0;
        core::String placementSentence;
        if (window && !GlobalOptions.privateMode && !SavePlacement(window->NativeHandle(), &placementSentence))
            SayOnStandardError(placementSentence.View());
        // The window goes at once; what closing still does (the stores' saves, the loads' threads)
        // is nobody's to watch.
        if (window)
            ShowWindow(window->NativeHandle(), SW_HIDE);

        for (core::Ptr<Tab>& tab : tabs)
        {
            tab->Close();
            closingTabs.PushBack(std::move(tab));
        }
        tabs.Clear();

        if (downloads)
            downloads->Finish();
        SaveCookies();
        SaveLocalStorage();
        SaveDatabases();
        SaveCaches();
        SaveFileSystems();
        SavePermissions();
        SayWhatTheCloseLost();
        ReapClosingTabs();

        // The jobs were stopped and their requests called off; their threads
        // end before the scheduler and the jar they use go, and before the
        // picture pool and the typefaces that the pages they build use.
        for (core::Ptr<Tab>& tab : closingTabs)
            tab->loader->JoinJobs();
        closingTabs.Clear();

        // A download or fetch still running on a worker may yet store a
        // cookie: the jar is left to the end of the process rather than
        // freed under it.
        if (requestScheduler && cookieJar)
        {
            const browser::RequestScheduler::Counts counts = requestScheduler->GetCounts();
            if (counts.running > 0)
                (void)cookieJar.Detach();
        }

        if (window)
            window->ReleaseChrome();
        chromeArt.Reset();
        // The picture pool stops first; the painting thread finishes its jobs before the caches
        // they draw with go; the font cache goes before the typefaces it names.
        pictureDecoder.Reset();
        paintThread.Reset();
        glyphCache.Reset();
        fontCache.Reset();
        systemTypefaces.Clear();
        videoCompositor.Reset();
        sceneRenderer.Reset();
        iconTypeface.Reset();
        uiTypeface.Reset();
        assets.Reset();
        graphics.Reset();
        if (window)
            window->menuBar.Reset();
        window.Reset();
        if (bigIcon != nullptr)
            DestroyIcon(reinterpret_cast<HICON>(bigIcon));
        if (smallIcon != nullptr)
            DestroyIcon(reinterpret_cast<HICON>(smallIcon));
        bigIcon = smallIcon = nullptr;

        // Every page has waited for or cancelled its parse jobs by now.
        environment.parseThreads = nullptr;
        parseThreads.Reset();
        downloads.Reset();
        requestScheduler.Reset();
        cacheStorage.Reset();
        localStorage.Reset(); // ---- web storage
        environment.databases = nullptr;
        environment.fileSystems = nullptr;
        databases.Reset();
        fileSystems.Reset();
        if (cookieJar)
            browser::cookies::UseProcessCookieJar(nullptr);
        cookieJar.Reset();
        permissionPrompter.Reset();
        filePicker.Reset();
        permissions.Reset();
        audioOutput.Reset();
        environment.agentScheduler = nullptr;
        agentScheduler.Reset();
    }

    // ---- Frames -----------------------------------------------------------------

    void VeskarindApp::Tick()
    {
        const bool screenshotMode = GlobalOptions.screenshot.HasValue();
        // The start-up's monitor scan, once it has ended: a tick does not wait for it.
        if (!monitorScanTaken && monitorScanEnded.load(std::memory_order_acquire))
            RefreshScreenInfo();

        // 1: the time step (not clamped: a stall is seen whole).
        const uint64_t now = core::Clock::Now();
        const float dt = Seconds(now - lastTickTime);
        lastTickTime = now;

        // 2-3: the cursor, and the page's character repeat, which needs a page.
        UpdateCursor();
        if (window && window->repeatArmed)
        {
            const Tab* tab = CurrentTab();
            if (tab == nullptr || !tab->HasPage() || window->AddressFieldHasFocus())
                window->repeatArmed = false;
        }

        // 4: every tab polls its load job; the shown page updates and repaints what changed. The
        // frame ends when the pacing below makes the next one due; the pages' scripts may run until
        // then, less what the rest of the last frame took.
        uint64_t scriptDeadline = 0;
        if (framePeriod != 0)
        {
            const uint64_t frameEnd = nextFrameDue + framePeriod < now ? now + framePeriod : nextFrameDue + framePeriod;
            scriptDeadline = frameEnd > lastFrameRestTicks + 1 ? frameEnd - lastFrameRestTicks : 1;
        }
        UpdatePageVisibility();
        for (core::Ptr<Tab>& tab : tabs)
        {
            if (tab->host)
                tab->host->SetShown(tab.Get() == CurrentTab());
            tab->Update(downloads.Get(), scriptDeadline);
        }
        const uint64_t restStart = core::Clock::Now();
        if (Tab* shown = CurrentTab(); shown != nullptr && shown->host)
        {
            shown->host->SetWaitForPaints(screenshotMode);
            shown->host->Update(static_cast<uint32_t>(std::lround(std::fmax(0.0f, shown->pageArea[2]))),
                                static_cast<uint32_t>(std::lround(std::fmax(0.0f, shown->pageArea[3]))),
                                shown->PixelRatio(), shown->screen.dpiScale);
            if (screenshotMode && !firstPictureReported && shown->host->HasImage())
            {
                firstPictureReported = true;
                ReportFirstPicture();
            }
        }

        // 5-7: tabs asked for, tabs whose load became a download, closed tabs.
        OpenRequestedTabs();
        OpenHandedOverTabs();
        for (uint64_t i = tabs.Count(); i-- > 0;)
        {
            Tab& tab = *tabs[i];
            const bool became = tab.becameDownload;
            tab.becameDownload = false;
            if (became && !tab.HasPage() && !tab.loadError && !tab.IsLoading() && tabs.Count() > 1)
                CloseTab(i);
        }
        ReapClosingTabs();

        // The sound output runs only while a page has something that plays: the device's threads
        // otherwise cost an idle window most of its time.
        if (audioOutput)
        {
            bool sound = false;
            for (const core::Ptr<Tab>& tab : tabs)
                sound = sound || (tab->host && tab->host->PlaysSound());
            soundlessTime = sound ? 0.0f : soundlessTime + dt;
            if (sound)
                audioOutput->SetSuspended(false);
            else if (soundlessTime >= kSoundSuspendSeconds)
                audioOutput->SetSuspended(true);
        }

        // 8: the downloads move forward.
        if (downloads)
            downloads->Update();

        // 9: open downloads pages show the list as it is now.
        RenderDownloadsPages();

        // 10: periodic saves.
        saveTimer += dt;
        if (saveTimer >= kSaveSeconds)
        {
            saveTimer = 0;
            SaveCookies();
            SaveLocalStorage();
            SaveDatabases();
            SaveCaches();
            SaveFileSystems();
            SavePermissions();
        }
        // What the stores' own writes (their change logs, the file systems' index) could not write
        // since the last frame.
        TellFailedWrites();

        // 11: the caret's blink.
        caretTimer += dt;
        if (caretTimer >= kCaretBlinkSeconds)
        {
            caretTimer = 0;
            caretVisible = !caretVisible;
            if (Tab* shown = CurrentTab(); shown != nullptr && shown->host && !WindowHidden())
                shown->host->SetCaretVisible(caretVisible);
        }

        // 12-13: the chrome, and the screenshot's timing.
        UpdateChrome();
        if (screenshotMode && !screenshotDue)
        {
            screenshotElapsed += dt;
            // Quiet is no load job and no fetch on its way. Repainting is no activity: a blinking
            // caret or an animation would hold the shot back to the time limit, and in this mode
            // every frame waits for its paint, so the shot shows a finished picture anyway. The
            // shown tab must have had a first picture, though.
            const Tab* shown = CurrentTab();
            // A shown page whose load event still waits (for its pictures, which arrive after
            // the job) is still loading too, and so is one with a WebGL canvas whose drawing has
            // not been presented yet.
            bool busy = shown != nullptr && shown->host &&
                        (!shown->host->HasPicture() || shown->host->GetPage().loadEventPending ||
                         shown->host->GetPage().HasUnpresentedCanvasDrawing());
            for (const core::Ptr<Tab>& tab : tabs)
                busy = busy || tab->IsLoading() || (tab->pageResources && tab->pageResources->HasPendingFetch());
            // A long tick (a shader compile, a long task) counts as one frame of quiet at most, so
            // that what the page does right after it (its animation frame's drawing) still shows.
            screenshotQuiet = busy ? 0.0f : screenshotQuiet + std::fmin(dt, kScreenshotQuietStep);
            if (!busy)
                PrepareScreenshotReadback();
            if (screenshotQuiet >= 1.0f || screenshotElapsed >= 60.0f)
            {
                if (screenshotQuiet >= 1.0f)
                    CORE_LOG_PLAIN(core::FormatToString("Taking the picture: nothing has loaded for 1 s, {0.1} s "
                                                        "after the start",
                                                        screenshotElapsed));
                else
                    CORE_LOG_PLAIN("Taking the picture at the time limit of 60 s: a page is still loading or fetching");
                screenshotDue = true;
                screenshotPath = *GlobalOptions.screenshot;
            }
        }

        // 14: the frame.
        Draw(dt);
        // The tabs handed over are shown now: their starts are told so unless a close came first.
        ConfirmHandedOverTabs();

        // 16: the screenshot ends the run.
        if (screenshotDue && !screenshotPath)
        {
            if (GlobalOptions.privateMode)
                EndPrivateScreenshotRun(screenshotWritten ? 0 : 1);
            PostQuitMessage(screenshotWritten ? 0 : 1);
        }

        // 17-18: the modal dialogs pages asked for, and where to save downloads.
        if (filePicker)
            filePicker->Update();
        if (permissionPrompter)
            permissionPrompter->Update();
        if (!screenshotMode)
            AskWhereToSaveDownloads();

        lastFrameRestTicks = core::Clock::Now() - restStart;

        // 19-20: pacing; without scripts to run the rest of the frame is slept, and while nothing shown
        // can change the window waits for input or the next timer instead of drawing the same frame.
        nextFrameDue += framePeriod;
        if (nextFrameDue < now)
            nextFrameDue = now + framePeriod;
        DecodeOverduePictures();
        const uint64_t restEnd = core::Clock::Now();
        if (restEnd >= nextFrameDue)
            return;
        uint64_t wakeAt = 0;
        if (IdleUntil(restEnd, wakeAt) && wakeAt > nextFrameDue)
        {
            ++idleWaits;
            WaitForInputUntil(wakeAt);
            nextFrameDue = core::Clock::Now();
            return;
        }
        SleepUntil(nextFrameDue);
    }

    void VeskarindApp::PrepareScreenshotReadback()
    {
        if (screenshotReadbackPrepared || !graphics)
            return;
        screenshotReadbackPrepared = true;
        // One readback of the back buffer while the quiet second passes: the device's first one
        // makes its staging texture and the driver's copy path, which took 30 ms of the 50 the
        // picture took after the second had passed. What it reads is thrown away; a failure here
        // is the picture's own to report.
        try
        {
            graphics->Render([this](vyr::g3d::IRenderContext* context) {
                vyr::graphics::Image ignored = context->CopyTextureToImage(graphics->GetBackBuffer());
            });
        }
        catch (const core::Exception&)
        {
        }
    }

    void VeskarindApp::EndPrivateScreenshotRun(uint32_t exitCode)
    {
        // A private run keeps nothing (no store, profile or placement has a file to save to) and
        // its picture is on disk: the process ends here rather than tearing down the pages, the
        // pools and the device one by one, which took a fifth of a second under Wine after the
        // picture was written. The log's lines of the run are written first.
        LogFrameCounts();
        ExitProcess(exitCode);
    }

    void VeskarindApp::LogFrameCounts()
    {
        if (framesDrawn <= 1)
            return;
        // How smoothly the run went, from the first frame on, for the log and the benchmarks.
        const float seconds = Seconds(lastFrameTime - firstFrameTime);
        CORE_LOG_PLAIN(core::FormatToString("Drew {0} frames in {1.2} s, {2.1} a second", framesDrawn, seconds,
                                            float(framesDrawn - 1) / seconds));
        CORE_LOG_PLAIN(core::FormatToString("{0} of them drew what the window showed and were not presented; "
                                            "{1} times the window waited, idle, for input or a timer instead",
                                            framesUnchanged, idleWaits));
        framesDrawn = 0;
    }

    void VeskarindApp::ReportFirstPicture()
    {
        // From the process's creation, so that the figure includes start-up as a user sees it.
        FILETIME created, exited, kernel, user, now;
        if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
            return;
        GetSystemTimePreciseAsFileTime(&now);
        const auto ticks = [](const FILETIME& time) {
            return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        };
        const double seconds = double(ticks(now) - ticks(created)) / 1e7;
        CORE_LOG_PLAIN(core::FormatToString("First page picture {0.3} s after the process started", float(seconds)));
    }

    void VeskarindApp::AskWhereToSaveDownloads()
    {
        if (!downloads)
            return;
        // The downloads page opens beside the current tab once tabs can show it.
        while (DownloadsManager::Entry* entry = downloads->NextToAsk())
        {
            entry->asked = true;
            downloads->AskWhereToSave(*entry);
        }
    }

    void VeskarindApp::Draw(float dt)
    {
        if (!window || !graphics)
            return;
        const int32_t width = window->ClientWidth();
        const int32_t height = window->ClientHeight();
        // A minimised window keeps its last client size: it is drawn again, whole, once shown.
        const bool hidden = WindowHidden();
        if (hidden)
        {
            drawWholeWhenShown = true;
            forceNextFrame = false;
            lastFrameUnchanged = true;
        }
        if (width == 0 || height == 0 || hidden)
        {
            if (screenshotPath)
            {
                screenshotPath.Reset();
                CORE_LOG_ERROR("Nothing to take a picture of: the window has no size");
            }
            return;
        }

        // The page's picture is a widget under the rest of the chrome; its texture is made before the frame.
        if (window->pageView != nullptr)
        {
            Tab* shown = CurrentTab();
            // A tab without a page shows no video either: the layer of the page shown before would
            // otherwise be composited and presented every frame for nobody.
            window->pageView->texture = nullptr;
            window->pageView->videoTexture = nullptr;
            window->pageView->videoChanged = false;
            window->pageView->thumb[2] = 0;
            if (shown != nullptr && shown->host)
                shown->host->FillView(*window->pageView, *graphics);
        }

        // A frame that would draw exactly what the window shows is recorded (the chrome's
        // animations and caches move on as in every frame) but neither executed nor presented:
        // drawing the whole window through the device took more processor time than anything
        // else while pages loaded, and an idle window drew the same picture at the display's rate.
        // Windows' paints, screenshots and frames whose videos show a new picture always draw.
        bool mustDraw = forceNextFrame || drawWholeWhenShown || screenshotPath.HasValue() || !window->canvas;
        forceNextFrame = false;
        drawWholeWhenShown = false;
        if (window->pageView != nullptr && window->pageView->videoTexture != nullptr && window->pageView->videoChanged)
            mustDraw = true;
        bool presented = false;
        graphics->Render([this, width, height, dt, mustDraw, &presented](vyr::g3d::IRenderContext* context) {
            // The videos' layer of the page, which the page view draws over the page's picture.
            if (Tab* shown = CurrentTab(); shown != nullptr && shown->host)
                shown->host->DrawVideos(context);
            vyr::g3d::ITexture* target = graphics->GetBackBuffer();
            vyr::g3d::ITexture* depth = graphics->GetDepthBuffer();
            const float clear[4] = {SrgbToLinear(0.84f), SrgbToLinear(0.88f), SrgbToLinear(0.92f), 1.0f};

            core::Ptr<vyr::g3d::ICommandList> clearList(context->CreateCommandList());
            clearList->SetRenderTargets(&target, 1, depth);
            clearList->ClearRenderTarget(clear);
            clearList->ClearDepth(1.0f);

            core::Ptr<vyr::g3d::ICommandList> chromeList(context->CreateCommandList());
            chromeList->SetRenderTargets(&target, 1, depth);
            const float viewport[4] = {0, 0, static_cast<float>(width), static_cast<float>(height)};
            chromeList->SetViewport(viewport, 0, 1);
            const core::Rect<int> scissor{0, 0, width, height};
            chromeList->SetScissorRect(&scissor);
            vyr::ui::Canvas* const canvas = window->canvas.Get();
            // The canvas keeps its draws until it is known how much of the window they must cover.
            if (canvas != nullptr)
            {
                canvas->SetDeferredDrawing(true);
                canvas->Render(chromeList.Get(), viewport, dt);
            }
            const uint64_t digest = canvas != nullptr ? canvas->GetFrameDigest() : 0;
            // A page picture repainted in part keeps its key in the draw's record: the part is its change.
            vyr::ui::ScissorRect pageChange{};
            const bool pageChanged = window->pageView != nullptr && window->pageView->pictureChanged &&
                                     window->pageView->texture != nullptr;
            if (pageChanged)
            {
                PageView& view = *window->pageView;
                view.pictureChanged = false;
                const vyr::ui::Float2 at = view.GetAbsolutePosition();
                const float left = std::fmax(0.0f, std::floor(at.x + view.pictureChange[0]) - 1);
                const float top = std::fmax(0.0f, std::floor(at.y + view.pictureChange[1]) - 1);
                const float right = std::ceil(at.x + view.pictureChange[0] + view.pictureChange[2]) + 1;
                const float bottom = std::ceil(at.y + view.pictureChange[1] + view.pictureChange[3]) + 1;
                if (right > left && bottom > top)
                    pageChange = vyr::ui::ScissorRect{uint32_t(left), uint32_t(top), uint32_t(right - left),
                                                      uint32_t(bottom - top)};
            }
            if (!mustDraw && framesPresented != 0 && digest == presentedDigest && !pageChanged)
                return;

            const auto unite = [](const vyr::ui::ScissorRect& a, const vyr::ui::ScissorRect& b) {
                if (a.width == 0 || a.height == 0)
                    return b;
                if (b.width == 0 || b.height == 0)
                    return a;
                const uint64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
                const uint64_t right = std::max(uint64_t(a.x) + a.width, uint64_t(b.x) + b.width);
                const uint64_t bottom = std::max(uint64_t(a.y) + a.height, uint64_t(b.y) + b.height);
                return vyr::ui::ScissorRect{uint32_t(x), uint32_t(y), uint32_t(right - x), uint32_t(bottom - y)};
            };
            // A frame that changes a small part of what was presented (a caret's blink) draws only
            // that part: the rest of the back buffer still holds it. The back buffer holds the frame
            // presented before the last one, so the last frame's change is drawn again too.
            vyr::ui::ScissorRect change{};
            // Drawn at another size than the last presented frame, the window is drawn whole.
            const bool sameSize = presentedSize[0] == width && presentedSize[1] == height;
            bool changeKnown = canvas != nullptr && !mustDraw && framesPresented != 0 && sameSize &&
                               vyr::ui::Canvas::ChangedArea(presentedDraws, canvas->GetFrameDraws(), change);
            if (pageChanged && canvas != nullptr && !mustDraw && framesPresented != 0 && sameSize)
            {
                change = changeKnown ? unite(change, pageChange) : pageChange;
                changeKnown = true;
            }
            bool partial = false;
            vyr::ui::ScissorRect area = change;
            if (changeKnown && presentedChangeKnown)
            {
                area = unite(change, presentedChange);
                // Past half the window, drawing all of it costs no more.
                partial = uint64_t(area.width) * area.height * 2 < uint64_t(width) * uint64_t(height);
            }
            if (partial)
            {
                const vyr::ui::Colour background{0.84f, 0.88f, 0.92f, 1.0f};
                canvas->FlushDraws(chromeList.Get(), &area, &background);
            }
            else
            {
                context->Execute(clearList.Get());
                if (canvas != nullptr)
                    canvas->FlushDraws(chromeList.Get(), nullptr, nullptr);
            }
            context->Execute(chromeList.Get());
            if (screenshotPath)
                TakeScreenshot(context);
            context->Present();
            presented = true;
            presentedDigest = digest;
            framesPartial += partial ? 1 : 0;
            presentedChange = change;
            presentedChangeKnown = changeKnown;
            presentedSize[0] = width;
            presentedSize[1] = height;
            if (canvas != nullptr)
            {
                presentedDraws.Clear();
                presentedDraws.ReserveMore(canvas->GetFrameDraws().Count());
                for (const vyr::ui::Canvas::DrawRecord& record : canvas->GetFrameDraws())
                    presentedDraws.PushBack(record);
            }
            chromeList.Reset();
            clearList.Reset();
        });
        if (presented)
            ++framesPresented;
        else
            ++framesUnchanged;
        lastFrameUnchanged = !presented;
        lastFrameTime = core::Clock::Now();
        if (framesDrawn++ == 0)
            firstFrameTime = lastFrameTime;
    }

    void VeskarindApp::TakeScreenshot(vyr::g3d::IRenderContext* context)
    {
        const core::PathName path = std::move(*screenshotPath);
        screenshotPath.Reset();
        try
        {
            vyr::graphics::Image image = context->CopyTextureToImage(graphics->GetBackBuffer());
            const vyr::graphics::PixelFormat format = image.Format();
            if (format == vyr::graphics::PixelFormat::R8G8B8A8 || format == vyr::graphics::PixelFormat::B8G8R8A8)
            {
                const core::Vector2<unsigned> size = image.Size();
                for (unsigned y = 0; y < size.y; ++y)
                {
                    uint8_t* row = image.Row(y);
                    for (unsigned x = 0; x < size.x; ++x)
                        row[x * 4 + 3] = 255;
                }
            }
            core::MemoryStream buffer;
            {
                vyr::graphics::png::PNG png;
                png.SetImage(image);
                // The canvas exports' faster deflate: the same pixels in a somewhat larger file, where
                // the smallest file cost a tenth of a second at the end of every page shot.
                png.SetFastEncoding(true);
                png.Save(buffer);
            }
            core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
            file.WriteAll(buffer.Data(), buffer.Length());
            screenshotWritten = true;
            CORE_LOG_PLAIN(core::FormatToString("Wrote {0}, {1} by {2}", path.ToString(), image.Size().x,
                                                image.Size().y));
        }
        catch (const core::Exception& error)
        {
            CORE_LOG_ERROR(core::FormatToString("Could not write {0}: {1}", path.ToString(), error.Text()));
        }
    }

    void VeskarindApp::UpdateCursor()
    {
        // A pointer move waiting for the page reaches it now; the cursor follows what it is over.
        Tab* tab = CurrentTab();
        core::String cursor;
        if (tab == nullptr || !tab->UpdateHover(cursor))
            return;
        if (window && window->pointerInPage && !window->pointerLocked)
            window->SetCursorKind(CursorKindOfKeyword(cursor.View()));
    }

    void VeskarindApp::ResetCaret()
    {
        caretTimer = 0;
        caretVisible = true;
        if (Tab* shown = CurrentTab(); shown != nullptr && shown->host)
            shown->host->SetCaretVisible(true);
    }

    // ---- Tabs ---------------------------------------------------------------------

    Tab* VeskarindApp::CurrentTab() const noexcept
    {
        return currentTab < tabs.Count() ? tabs[currentTab].Get() : nullptr;
    }

    Tab* VeskarindApp::AddTab(uint64_t index, bool shown)
    {
        core::Ptr<Tab> tab = core::MakePtr<Tab>();
        tab->screen = environment.screenInfo;
        tab->confirmResend = [this](core::StringView address) { return ConfirmFormResend(address); };
        tab->loader->scheduler = requestScheduler.Get();
        tab->loader->cookieJar = cookieJar.Get();
        tab->loader->visited = visitedLinks.Get();
        tab->loader->permissions = environment.permissions;
        tab->loader->localStorage = environment.localStorage; // ---- web storage
        tab->loader->databases = environment.databases;
        tab->loader->cacheStorage = environment.cacheStorage; // ---- cache API
        tab->loader->fileSystems = environment.fileSystems;
        tab->loader->pictureDecoder = environment.pictureDecoder;
        tab->loader->parsePool = environment.parseThreads;
        tab->loader->agentScheduler = environment.agentScheduler;
        tab->paintWorker = paintThread.Get();
        tab->fonts = fontCache.Get();
        tab->glyphs = glyphCache.Get();
        tab->clipboard = environment.clipboard;
        tab->filePicker = environment.filePicker;
        tab->permissionPrompter = environment.permissionPrompter;
        tab->pointerLocker = environment.pointerLocker;
        tab->audioOutput = environment.audioOutput;
        tab->videoCompositor = environment.videoCompositor;
        if (window)
            for (int i = 0; i < 4; ++i)
                tab->pageArea[i] = window->pageArea[i];
        tab->ApplyScreen();
        // A load begun in the background makes a hidden page.
        tab->SetPageVisible(shown && !WindowHidden());
        const uint64_t at = index < tabs.Count() ? index : tabs.Count();
        Tab* added = tab.Get();
        tabs.Insert(at, std::move(tab));
        if (tabs.Count() > 1 && currentTab >= at)
            ++currentTab;
        return added;
    }

    void VeskarindApp::SwitchTab(uint64_t index)
    {
        if (index >= tabs.Count())
            return;
        for (uint64_t i = 0; i < tabs.Count(); ++i)
        {
            Tab& other = *tabs[i];
            if (i == index || !other.active)
                continue;
            if (window && window->addressField != nullptr)
                other.addressText = window->addressField->EditedText();
            other.active = false;
            other.hoveredLink = core::String();
            if (other.host)
            {
                // The hidden page's hover and press end as if the pointer left it.
                other.host->PointerLeave();
                other.host->Hide();
            }
        }
        currentTab = index;
        Tab& tab = *tabs[index];
        if (window)
            for (int i = 0; i < 4; ++i)
                tab.pageArea[i] = window->pageArea[i];
        tab.active = true;
        // Before the deferred load starts: its page is made visible.
        UpdatePageVisibility();
        if (!tab.deferredAddress.IsEmpty())
        {
            const core::String address = std::move(tab.deferredAddress);
            tab.deferredAddress = core::String();
            tab.Navigate(address.View(), searchURL.View());
        }

        if (window && window->addressField != nullptr)
        {
            AddressField& field = *window->addressField;
            field.SetAddress(tab.Address().View(), tab.addressText);
            tab.addressText.Reset();
            const bool hasContent = tab.HasPage() || tab.IsLoading() || tab.loadError.HasValue();
            if (!field.edited && hasContent)
                window->canvas->ClearFocus(true);
            else
                window->FocusAddressField();
        }
        ResetCaret();
        UpdateChrome();
    }

    void VeskarindApp::OpenRequestedTabs()
    {
        for (uint64_t i = 0; i < tabs.Count(); ++i)
        {
            if (tabs[i]->newTabRequests.IsEmpty())
                continue;
            Tab* opener = tabs[i].Get();
            core::Array<NewTabRequest> requests = std::move(opener->newTabRequests);
            opener->newTabRequests.Clear();
            for (NewTabRequest& asked : requests)
            {
                // After the opener and the tabs already opened from it.
                uint64_t at = i + 1;
                while (at < tabs.Count() && tabs[at]->opener == opener)
                    ++at;
                Tab* opened = AddTab(at, asked.activate);
                opened->opener = opener;
                opened->loader->sandboxFlags = asked.sandboxFlags;
                opened->Load(asked.url, NavigationKind::NewEntry, 0, asked.request ? &*asked.request : nullptr,
                             asked.referrer, {}, asked.referrerPolicy);
                if (asked.activate)
                    SwitchTab(at);
            }
        }
    }

    void VeskarindApp::OpenHandedOverTabs()
    {
        const core::Array<core::Array<core::String>> handed = TakeHandedOverTabs();
        for (const core::Array<core::String>& addresses : handed)
        {
            // As the command line's addresses open at start-up, made absolute by the start that sent them.
            // The first is shown and loads; each other loads once the user goes to its tab, so that
            // a long list (up to the holder's thousand) costs a tab each, not a thousand pages at once.
            const uint64_t first = tabs.Count();
            for (const core::String& address : addresses)
            {
                if (browser::fetchtext::TrimHTTPWhitespace(address.View()).IsEmpty())
                    continue;
                Tab* added = AddTab(tabs.Count());
                added->deferredAddress = address;
                added->UpdateTitle();
            }
            if (tabs.Count() == first)
                AddTab(tabs.Count());
            SwitchTab(first);
        }
        if (!handed.IsEmpty() && window)
        {
            const HWND handle = window->NativeHandle();
            if (IsIconic(handle))
                ShowWindow(handle, SW_RESTORE);
            SetForegroundWindow(handle);
        }
    }

    void VeskarindApp::ReapClosingTabs()
    {
        // A closed tab stays while its stopped jobs' threads still run.
        for (uint64_t i = 0; i < closingTabs.Count();)
        {
            closingTabs[i]->loader->ReapJobs();
            if (closingTabs[i]->HasJobs())
                ++i;
            else
                closingTabs.RemoveAt(i);
        }
    }

    WindowMetrics VeskarindApp::ReadScreenInfo(bool waitForScan)
    {
        WindowMetrics info;
        // The start-up's scan, once: its answer, or its failure.
        core::Array<vyr::foundation::MonitorInfo> monitors;
        bool scanned = false;
        bool failed = false;
        if (!monitorScanTaken && waitForScan)
        {
            monitorScanTaken = true;
            monitorScan.Join();
            monitors = std::move(scannedMonitors);
            failed = monitorScanFailed;
            scanned = true;
        }
        if (!window)
            return info;
        info.dpiScale = window->GetDpiScale();
        HWND handle = window->NativeHandle();
        HMONITOR monitor = MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST);
        MONITORINFO monitorInfo{};
        monitorInfo.cbSize = sizeof monitorInfo;
        if (monitor != nullptr && GetMonitorInfoW(monitor, &monitorInfo))
        {
            const RECT& m = monitorInfo.rcMonitor;
            const RECT& w = monitorInfo.rcWork;
            SetRectangle(info.monitor, m.left, m.top, m.right, m.bottom);
            SetRectangle(info.workArea, w.left, w.top, w.right, w.bottom);
        }
        RECT rect{};
        if (GetWindowRect(handle, &rect))
        {
            SetRectangle(info.window, rect.left, rect.top, rect.right, rect.bottom);
        }
        POINT view{static_cast<LONG>(std::lround(window->pageArea[0])), static_cast<LONG>(std::lround(window->pageArea[1]))};
        if (ClientToScreen(handle, &view))
        {
            info.view[0] = static_cast<float>(view.x);
            info.view[1] = static_cast<float>(view.y);
        }
        try
        {
            // While the scan runs and is not waited for, the colour depth stays 24.
            if (!scanned && !monitorScanTaken)
                return info;
            if (!scanned)
                monitors = vyr::foundation::EnumerateMonitors(DeviceFactory());
            if (!failed)
                for (const vyr::foundation::MonitorInfo& entry : monitors)
                    if (entry.monitor == reinterpret_cast<HMONITOR__*>(monitor))
                        info.colourDepth = entry.bitsPerColour < 10 ? 24 : 30;
        }
        catch (const core::Exception&)
        {
            // Without the monitors' colour properties 24 bits stay.
        }
        return info;
    }

    void VeskarindApp::RefreshScreenInfo()
    {
        environment.screenInfo = ReadScreenInfo();
        for (core::Ptr<Tab>& tab : tabs)
        {
            tab->screen = environment.screenInfo;
            tab->ApplyScreen();
        }
    }

    void VeskarindApp::UpdateChrome()
    {
        Tab* current = CurrentTab();
        if (current == nullptr || !window)
            return;
        BrowserWindow& w = *window;

        // 2: the strip.
        if (w.tabStrip != nullptr)
        {
            core::Array<TabStrip::TabState> states;
            for (const core::Ptr<Tab>& tab : tabs)
            {
                TabStrip::TabState state;
                state.title = tab->title;
                state.busy = tab->IsLoading();
                states.PushBack(std::move(state));
            }
            w.tabStrip->SetTabs(states, currentTab);
        }

        // 3-4: buttons and menu items.
        w.SetNavigationState(current->CanGoBack(), current->CanGoForward(), current->IsLoading());
        if (w.menuBar)
            w.menuBar->SetItemEnabled(MenuItem::ReopenClosedTab, !closedAddresses.IsEmpty());

        // 5: the address field.
        if (w.addressField != nullptr)
        {
            AddressField& field = *w.addressField;
            const core::String address = current->Address();
            if (address.View() != field.currentAddress.View())
            {
                field.currentAddress = address;
                if (!field.edited)
                {
                    const uint64_t oldLength = field.GetText().View().CodePointCount();
                    const bool allSelected =
                        std::min(field.GetCaret(), field.GetSelectionAnchor()) == 0 &&
                        std::max(field.GetCaret(), field.GetSelectionAnchor()) == oldLength;
                    field.SetText(address.View());
                    if (allSelected)
                        field.SelectAll();
                }
            }
        }

        // 6: the status bubble.
        if (w.statusBubble != nullptr)
        {
            core::String text;
            bool message = false;
            // A message outlasts the load it came with: it says what the user would otherwise miss,
            // so it is shown whole.
            if (!current->hoveredLink.IsEmpty())
                text = current->hoveredLink;
            else if (static_cast<int64_t>(core::Clock::Now()) < current->messageUntil)
                text = current->message, message = true;
            else if (current->IsLoading())
                text = current->status.IsEmpty() ? core::String("Loading") : current->status;
            w.statusBubble->SetText(text.View(), message);
        }

        // 7: zoom.
        w.SetZoom(current->zoom);

        // 8: the page message panel.
        if (w.pagePanel != nullptr)
        {
            if (current->HasPage())
                w.pagePanel->Hide();
            else if (current->loadError)
                ShowErrorPage(*current->loadError);
            else
            {
                w.pagePanel->mode = current->IsLoading() ? PagePanel::Blank : PagePanel::Welcome;
                if (w.pagePanel->button != nullptr)
                    w.pagePanel->button->Hide();
                w.pagePanel->Show();
            }
        }

        // 9: the title.
        core::String title = core::FormatToString("{0} - Veskarind", current->title.View());
        if (title.View() != windowTitle.View())
        {
            windowTitle = title;
            SetWindowTextW(w.NativeHandle(), core::Utf8ToWide(title.View()).Data());
        }
    }

    bool VeskarindApp::WindowHidden() const
    {
        return window && IsIconic(window->NativeHandle());
    }

    void VeskarindApp::UpdatePageVisibility()
    {
        const bool hidden = WindowHidden();
        const Tab* current = CurrentTab();
        for (core::Ptr<Tab>& tab : tabs)
            tab->SetPageVisible(tab.Get() == current && !hidden);
    }

    void VeskarindApp::DecodeOverduePictures()
    {
        // The picture pool runs below normal priority, which a busy machine may not schedule at
        // all, and a page's load waits for its pictures: when the pool has finished nothing for
        // the patience while a picture waited as long, the rest of the frame decodes here, one at
        // a time while the frame has time left. A pool that is merely busy (a gallery's pictures)
        // is left its work: one decode here, however long, holds scrolling and input.
        if (!pictureDecoder)
            return;
        const uint64_t now = core::Clock::Now();
        const uint64_t patience = core::Clock::Frequency * kPicturePoolPatienceMilliseconds / kMillisecondsPerSecond;
        while (core::Clock::Now() < nextFrameDue && pictureDecoder->DecodeOverdue(now, patience))
        {
        }
    }

    bool VeskarindApp::IdleUntil(uint64_t now, uint64_t& wakeAt) const
    {
        if (GlobalOptions.screenshot.HasValue() || !window || !lastFrameUnchanged || forceNextFrame ||
            window->repeatArmed || !(idleWaitLimit > 0))
            return false;
        // A shown video that plays presents its pictures; a paused or ended one waits like any page.
        if (const Tab* shown = CurrentTab(); shown != nullptr && shown->host && shown->host->PlaysMedia())
            return false;
        if (downloads && downloads->HasRunning())
            return false;
        // Pictures on their way, queued or being decoded, wake nothing when decoded: the frames go
        // on until they are.
        if (pictureDecoder && pictureDecoder->HasPending())
            return false;
        const double frequency = static_cast<double>(core::Clock::Frequency);
        const auto after = [&](double seconds) { return now + static_cast<uint64_t>(std::fmax(0.0, seconds) * frequency); };
        wakeAt = after(idleWaitLimit);
        wakeAt = std::min(wakeAt, after(kSaveSeconds - saveTimer));
        // The carets' times were last advanced by the tick that started at lastTickTime: the address
        // field's as it drew, the page's before.
        const auto afterTick = [&](double seconds) {
            const uint64_t from = lastTickTime != 0 && lastTickTime < now ? lastTickTime : now;
            return from + static_cast<uint64_t>(std::fmax(0.0, seconds) * frequency);
        };
        // A minimised window's carets blink unseen.
        const bool hidden = WindowHidden();
        if (!hidden && window->AddressFieldHasFocus() && window->addressField != nullptr)
            wakeAt = std::min(wakeAt, afterTick(window->addressField->SecondsToCaretChange()));
        if (const Tab* shown = CurrentTab(); !hidden && shown != nullptr && shown->host && shown->host->ShowsCaret())
            wakeAt = std::min(wakeAt, afterTick(kCaretBlinkSeconds - caretTimer));
        for (const core::Ptr<Tab>& tab : tabs)
        {
            if (tab->IsLoading() || tab->catcher.hasPending || !tab->newTabRequests.IsEmpty() ||
                (tab->pageResources && tab->pageResources->HasPendingFetch()))
                return false;
            if (tab->host && !tab->host->IsIdle(wakeAt, tab.Get() == CurrentTab() && !hidden))
                return false;
            if (tab->messageUntil > static_cast<int64_t>(now))
                wakeAt = std::min(wakeAt, static_cast<uint64_t>(tab->messageUntil));
        }
        return true;
    }

    bool VeskarindApp::ConfirmFormResend(core::StringView address)
    {
        // A screenshot run must never wait for a person.
        if (GlobalOptions.screenshot.HasValue())
            return false;
        if (askFormResend)
            return askFormResend(address);
        if (!window)
            return false;
        static const core::String buttons[] = {core::String("Send again"), core::String("Cancel")};
        constexpr int64_t kSendAgainButton = 0;
        try
        {
            return vyr::foundation::ShowTaskDialog(
                       *window, "Send the form again?",
                       core::FormatToString("The page at {0} is the answer to a form you sent. Reloading it sends the "
                                            "form again, and the site may repeat what it did, such as an order or a "
                                            "payment.",
                                            URLForDisplay(address)),
                       core::StringView(), buttons) == kSendAgainButton;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    void VeskarindApp::ShowErrorPage(const LoadError& error)
    {
        if (!window || window->pagePanel == nullptr)
            return;
        const ErrorPageText text = DescribeLoadError(error);
        PagePanel& panel = *window->pagePanel;
        panel.mode = PagePanel::Error;
        panel.title = text.heading;
        panel.message = text.explanation;
        panel.details = error.message;
        if (panel.button != nullptr)
        {
            if (panel.button->label != nullptr)
                panel.button->label->text =
                    error.status == FetchErrorKind::FormNotResent ? "Send the form again" : "Try again";
            panel.button->Show();
        }
        panel.Show();
    }

    // ---- Commands -------------------------------------------------------------------

    void VeskarindApp::GoBack()
    {
        if (Tab* tab = CurrentTab(); tab != nullptr)
            tab->GoBack();
        UpdateChrome();
    }

    void VeskarindApp::GoForward()
    {
        if (Tab* tab = CurrentTab(); tab != nullptr)
            tab->GoForward();
        UpdateChrome();
    }

    void VeskarindApp::StopLoading()
    {
        if (Tab* tab = CurrentTab())
            tab->StopLoading();
        UpdateChrome();
    }

    void VeskarindApp::Reload()
    {
        if (Tab* tab = CurrentTab())
            tab->Reload();
        UpdateChrome();
    }

    void VeskarindApp::OpenFile()
    {
        if (!window)
            return;
        const vyr::foundation::FileTypeFilter types[] = {
            {"Web pages", {"html", "htm", "xhtml", "xht", "svg"}},
            {"Pictures", {"png", "jpg", "jpeg", "gif", "webp", "svg"}},
            {"Text", {"txt"}},
            {"All files", {"*"}},
        };
        const core::Optional<core::PathName> chosen = vyr::foundation::OpenFileDialog(*window, "Open File", types);
        if (!chosen)
            return;
        RefreshScreenInfo();
        NavigateCurrentTab(chosen->ToNativeString().View());
    }

    void VeskarindApp::ShowDownloads()
    {
        for (uint64_t i = 0; i < tabs.Count(); ++i)
            if (tabs[i]->ShowsDownloadsPage())
            {
                if (i != currentTab)
                    SwitchTab(i);
                return;
            }
        RefreshScreenInfo();
        const uint64_t index = tabs.Count();
        if (Tab* tab = AddTab(index, true))
            tab->Navigate(DownloadsPageAddress, searchURL.View());
        SwitchTab(tabs.Count() - 1);
    }

    void VeskarindApp::RenderDownloadsPages()
    {
        if (!downloads)
            return;
        const uint64_t version = downloads->Version();
        for (core::Ptr<Tab>& tab : tabs)
        {
            // A page that is loading is left alone until its job has finished.
            if (!tab->host || tab->IsLoading() || tab->downloadsVersion == version)
                continue;
            const core::String address = tab->host->GetPage().DocumentURL();
            if (address.View() != core::StringView(DownloadsPageAddress))
                continue;
            tab->downloadsVersion = version;
            const core::String script = core::FormatToString("veskarind.render({0})", downloads->PageData().View());
            core::String message;
            if (!tab->host->RunScript(script.View(), message))
                CORE_LOG_ERROR(message);
        }
    }

    void VeskarindApp::NavigateCurrentTab(core::StringView text)
    {
        if (Tab* tab = CurrentTab())
        {
            // A typed script ran in the page, which stays: the field shows its address again (the
            // address did not change, so the chrome's update below would leave the script shown).
            if (tab->Navigate(text, searchURL.View()) && window && window->addressField != nullptr)
                window->addressField->SetAddress(tab->Address().View(), {});
        }
        UpdateChrome();
    }

    uint64_t VeskarindApp::CloseTab(uint64_t index)
    {
        if (index >= tabs.Count())
            return tabs.Count();
        if (tabs.Count() == 1)
        {
            StopHandOvers();
            PostQuitMessage(0);
            return 0;
        }
        core::Ptr<Tab> tab = std::move(tabs[index]);
        tabs.RemoveAt(index);

        const core::String address = tab->Address();
        if (!address.IsEmpty())
        {
            closedAddresses.PushBack(address);
            if (closedAddresses.Count() > 25)
                closedAddresses.RemoveAt(0);
        }
        for (core::Ptr<Tab>& other : tabs)
            if (other->opener == tab.Get())
                other->opener = nullptr;

        const bool wasCurrent = index == currentTab;
        if (index < currentTab)
            --currentTab;
        else if (wasCurrent)
            currentTab = index < tabs.Count() - 1 ? index : tabs.Count() - 1;

        tab->Close();
        if (tab->HasJobs())
            closingTabs.PushBack(std::move(tab));
        else
            tab.Reset();

        if (wasCurrent)
            SwitchTab(currentTab);
        UpdateChrome();
        return 0;
    }

    int32_t VeskarindApp::ReopenClosedTabCommand()
    {
        if (closedAddresses.IsEmpty())
            return 0;
        core::String address = std::move(closedAddresses[closedAddresses.Count() - 1]);
        closedAddresses.RemoveAt(closedAddresses.Count() - 1);
        AddTab(tabs.Count());
        SwitchTab(tabs.Count() - 1);
        NavigateCurrentTab(address.View());
        return 0;
    }

    float VeskarindApp::SteppedZoom(float z, int32_t steps) noexcept
    {
        int32_t nearest = 0;
        for (int32_t i = 1; i < 17; ++i)
            if (std::fabs(ZoomLevels[i] - z) < std::fabs(ZoomLevels[nearest] - z))
                nearest = i;
        int32_t i = nearest + steps;
        i = i < 0 ? 0 : (i > 16 ? 16 : i);
        const float level = ZoomLevels[i];
        return level < 0.25f ? 0.25f : (level > 5.0f ? 5.0f : level);
    }

    void VeskarindApp::Zoom(int32_t steps)
    {
        Tab* tab = CurrentTab();
        if (tab == nullptr)
            return;
        const float z = SteppedZoom(tab->zoom, steps);
        if (z != tab->zoom)
        {
            tab->zoom = z;
            tab->ApplyScreen();
        }
        UpdateChrome();
    }

    void VeskarindApp::ResetZoom()
    {
        if (Tab* tab = CurrentTab(); tab != nullptr && tab->zoom != 1.0f)
        {
            tab->zoom = 1.0f;
            tab->ApplyScreen();
        }
        UpdateChrome();
    }

    void VeskarindApp::ScrollBy(float dy)
    {
        Tab* tab = CurrentTab();
        if (tab == nullptr || !tab->host)
            return;
        tab->host->ScrollBy(dy / tab->PixelRatio());
    }

    // ---- Stores ---------------------------------------------------------------------

    void VeskarindApp::SaveCookies()
    {
        SaveIfChanged(cookieJar.Get(), cookiesFile);
        TellFailedWrites();
    }

    void VeskarindApp::SaveLocalStorage()
    {
        SaveIfChanged(localStorage.Get(), localStorageFile);
        TellFailedWrites();
    }

    void VeskarindApp::SaveDatabases()
    {
        SaveIfChanged(databases.Get(), databasesFile);
        TellFailedWrites();
    }

    void VeskarindApp::SaveCaches()
    {
        SaveIfChanged(cacheStorage.Get(), cacheStorageFile);
        TellFailedWrites();
    }

    void VeskarindApp::SaveFileSystems()
    {
        // Each change writes the index itself; one that failed is tried again here too, so that a
        // run's files are not lost for want of a later change.
        if (fileSystemFolder && fileSystems)
            fileSystems->SaveIfUnsaved();
        TellFailedWrites();
    }

    void VeskarindApp::SavePermissions()
    {
        // Each answer is written as it is given; one whose write failed is tried again here.
        if (permissionsFile && permissions && permissions->NeedsSaving())
            permissions->Save(*permissionsFile);
        TellFailedWrites();
    }

    void VeskarindApp::SayWhatTheCloseLost()
    {
        // A store whose last save failed loses what neither its file nor its change log holds: the
        // changes it kept in memory for that save (a change its log refused was either refused too,
        // or kept so).
        const auto lost = [this](browser::StoreWriteHealth& health, bool unsaved) {
            if (!unsaved || !health.IsFailing())
                return;
            const core::String sentence = browser::StoreLostAtCloseSentence(core::StringView(health.What()),
                                                                            health.LastFailure());
            CORE_LOG_WARNING(sentence);
            SayOnStandardError(sentence.View());
        };
        const auto unlogged = [](auto& store, const browser::StoreJournal& journal) {
            return store.ChangeCounter() != store.SavedCounter() &&
                   (!journal.IsKept() || journal.HoldsUnloggedChanges());
        };
        if (cookieJar && cookiesFile)
            lost(cookieJar->WriteHealth(), unlogged(*cookieJar, cookieJar->Journal()));
        if (localStorage && localStorageFile)
            lost(localStorage->writeHealth, unlogged(*localStorage, localStorage->journal));
        if (databases && databasesFile)
            lost(databases->writeHealth, unlogged(*databases, databases->journal));
        if (cacheStorage && cacheStorageFile)
            lost(cacheStorage->WriteHealth(), unlogged(*cacheStorage, cacheStorage->Journal()));
        // These keep no log: a failed last save loses what it would have written.
        if (fileSystems && fileSystemFolder)
            lost(fileSystems->WriteHealth(), true);
        if (permissions && permissionsFile)
            lost(permissions->WriteHealth(), permissions->NeedsSaving());
    }

    void VeskarindApp::TellFailedWrites()
    {
        using Holds = bool (*)(VeskarindApp& app, browser::Page& page);
        const auto tell = [this](browser::StoreWriteHealth& health, Holds holds) {
            browser::StoreWriteFailure failure;
            if (health.TakeNews(failure))
                TellFailedWrite(browser::StoreWriteSentence(core::StringView(health.What()), failure), holds);
        };
        if (cookieJar)
            tell(cookieJar->WriteHealth(), [](VeskarindApp& app, browser::Page& page) {
                const core::String host = PageHostName(page);
                return !host.IsEmpty() && app.cookieJar->HoldsCookiesOf(host.View());
            });
        if (localStorage)
            tell(localStorage->writeHealth, [](VeskarindApp& app, browser::Page& page) {
                return app.localStorage->HoldsOrigin(page.SerializedOrigin().View());
            });
        if (databases)
            tell(databases->writeHealth, [](VeskarindApp& app, browser::Page& page) {
                return app.databases->HoldsOrigin(page.SerializedOrigin().View());
            });
        if (cacheStorage)
            tell(cacheStorage->WriteHealth(), [](VeskarindApp& app, browser::Page& page) {
                return app.cacheStorage->HoldsOrigin(page.SerializedOrigin().View());
            });
        if (fileSystems)
            tell(fileSystems->WriteHealth(),
                 [](VeskarindApp& app, browser::Page& page) {
                     return app.fileSystems->HoldsOrigin(page.SerializedOrigin().View());
                 });
        if (permissions)
            tell(permissions->WriteHealth(), [](VeskarindApp& app, browser::Page& page) {
                return app.permissions->HoldsOrigin(page.SerializedOrigin().View());
            });
        // The downloads list holds no page's data.
        if (downloads)
            tell(downloads->WriteHealth(), [](VeskarindApp&, browser::Page&) { return false; });
    }

    void VeskarindApp::TellFailedWrite(const core::String& sentence, bool (*holds)(VeskarindApp& app, browser::Page& page))
    {
        // The log has it already, from the store's write health.
        SayOnStandardError(sentence.View());
        // Every tab one of whose pages or frames has data in the store hears it in its console.
        const core::String line = core::FormatToString("{0}.", sentence);
        for (const core::Ptr<Tab>& tab : tabs)
        {
            browser::scripting::ScriptEngine* engine = tab->host ? tab->host->ScriptEngine() : nullptr;
            if (engine == nullptr)
                continue;
            for (const auto& window : engine->PageWindows())
                if (window->page != nullptr && holds(*this, *window->page))
                {
                    engine->Log(browser::scripting::ConsoleMessageKind::Warning, line.View());
                    break;
                }
        }
    }

    // ---- Menu bar host ----------------------------------------------------------------

    void VeskarindApp::NewTab()
    {
        AddTab(tabs.Count());
        SwitchTab(tabs.Count() - 1);
    }

    void VeskarindApp::CloseCurrentTab()
    {
        CloseTab(currentTab);
    }

    void VeskarindApp::ReopenClosedTab()
    {
        ReopenClosedTabCommand();
    }

    void VeskarindApp::OpenInNewTab(core::StringView address)
    {
        RefreshScreenInfo();
        AddTab(tabs.Count());
        SwitchTab(tabs.Count() - 1);
        NavigateCurrentTab(address);
    }

    core::String VeskarindApp::UserAgentText() const
    {
        return core::String(UserAgent());
    }

    void VeskarindApp::SetShowThrobber(bool show)
    {
        if (window)
            window->SetShowThrobber(show);
    }

    void VeskarindApp::MenuBarVisibilityChanged()
    {
        // The bar takes or gives back client area: lay out for the new size.
        if (window && window->canvas)
            window->Resized(window->ClientWidth(), window->ClientHeight());
    }
}
