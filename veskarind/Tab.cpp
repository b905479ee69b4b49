#include "veskarind/Tab.h"

#include "browser/downloads/Download.h"
#include "browser/net/FetchText.h"
#include "browser/graphics/FontCache.h"
#include "browser/net/ResourceLoader.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "veskarind/DownloadsManager.h"
#include "veskarind/FetchResult.h"
#include "veskarind/Loader.h"
#include "veskarind/PageResources.h"
#include "veskarind/PageHost.h"
#include "browser/Page.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        constexpr uint64_t TabMessageSeconds = 4;

        int64_t TabMessageDeadline() noexcept
        {
            return static_cast<int64_t>(core::Clock::Now() + core::Clock::Frequency * TabMessageSeconds);
        }

        // The page navigation type of a history kind: 1 reload, 2 back or forward, else 0.
        uint8_t TabNavigationType(NavigationKind kind) noexcept
        {
            return kind == NavigationKind::Reload ? 1 : kind == NavigationKind::HistoryMove ? 2 : 0;
        }
    }

    // Tabs and load jobs draw their numbers from one counter.
    Tab::Tab() : number(NextOwnerId()), title("New Tab")
    {
        messageUntil = static_cast<int64_t>(core::Clock::Now());
        loader = core::MakePtr<Loader>();
        loader->tabId = number;
    }

    Tab::~Tab() = default;

    core::String Tab::Address() const
    {
        if (IsLoading())
            return loadingURL;
        return shownURL;
    }

    bool Tab::IsLoading() const noexcept
    {
        return loader && loader->CurrentJob() != nullptr;
    }

    bool Tab::HasJobs() const noexcept
    {
        return loader && (loader->CurrentJob() != nullptr || loader->StoppedJobCount() != 0);
    }

    void Tab::Navigate(core::StringView text, core::StringView searchURL)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(text);
        if (URLHasScheme(trimmed, "javascript"_sv))
        {
            // Scripts typed into the address field run in the page shown, and there is none yet.
            UpdateTitle();
            message = core::String("There is no page to run the script in");
            messageUntil = TabMessageDeadline();
            return;
        }
        const TypedAddress typed = ParseTypedAddress(text, searchURL);
        if (!typed.address.IsEmpty())
        {
            Load(typed.address, NavigationKind::NewEntry, 0, nullptr, {}, typed.fallback, 6);
            return;
        }
        if (typed.search)
        {
            message = core::String("Searching is not set up: Veskarind's configuration has no SearchURL");
            messageUntil = TabMessageDeadline();
        }
    }

    void Tab::Load(core::StringView url, NavigationKind kind, uint64_t index, const browser::ResourceRequest* given,
                   core::StringView from, core::StringView fallback, uint8_t policy)
    {
        if (URLHasScheme(url, "veskarind"_sv) && !from.IsEmpty() && !URLHasScheme(from, "veskarind"_sv))
        {
            message = core::String("Pages cannot open Veskarind's own pages");
            messageUntil = TabMessageDeadline();
            core::Log(core::LogLevelWarning, __FILE__, __LINE__,
                      core::FormatToString("{0} was not opened for {1}: pages cannot open Veskarind's own pages",
                                           URLForDisplay(url), URLForDisplay(from)));
            return;
        }
        // Copies first: the arguments may be this tab's own fields.
        core::String address(url);
        core::String fallbackAddress(fallback);
        core::String referrerAddress(from);
        core::Ptr<browser::ResourceRequest> copied;
        if (given != nullptr)
            copied = core::MakePtr<browser::ResourceRequest>(*given);
        loadingURL = static_cast<core::String&&>(address);
        fallbackURL = static_cast<core::String&&>(fallbackAddress);
        request = static_cast<core::Ptr<browser::ResourceRequest>&&>(copied);
        referrer = static_cast<core::String&&>(referrerAddress);
        referrerPolicy = policy;
        navigationKind = kind;
        historyIndex = index;
        status.Clear();
        message.Clear();

        const float ratio = zoom * screen.dpiScale;
        const float width = ratio > 0 ? pageArea[2] / ratio : pageArea[2];
        const float height = ratio > 0 ? pageArea[3] / ratio : pageArea[3];
        loader->fontCache = fonts;
        loader->Start(loadingURL, width > 1 ? width : 1, height > 1 ? height : 1, TabNavigationType(kind),
                      request.Get(), referrer, referrerPolicy);
        UpdateTitle();
    }

    void Tab::StopLoading()
    {
        if (loader)
            loader->StopJob();
        status.Clear();
        UpdateTitle();
    }

    void Tab::DropPage()
    {
        host.Reset();
        pageResources.Reset();
        pageMeasurer.Reset();
    }

    void Tab::Update(DownloadsManager* downloads)
    {
        // The shown page's queued fetches, streams and sockets are delivered here, once per frame.
        if (pageResources)
            pageResources->Pump();
        loader->ReapJobs();
        Loader::Job* job = loader->CurrentJob();
        if (job == nullptr)
            return;
        if (!job->IsFinished())
        {
            core::String text = job->StatusText();
            if (!text.IsEmpty())
                status = static_cast<core::String&&>(text);
            return;
        }
        core::Ptr<Loader::Job> finished = loader->TakeCurrentJob();
        Loader::Job::Result result = finished->TakeResult();
        finished.Reset();

        if (result.download)
        {
            if (downloads != nullptr)
                downloads->Add(static_cast<core::RCPtr<browser::downloads::Download>&&>(result.download));
            status.Clear();
            becameDownload = true;
            UpdateTitle();
            return;
        }
        if (result.failureText.IsEmpty() && result.failureKind == 0)
        {
            // The document arrived: its page replaces the one shown.
            DropPage();
            if (result.page && paintWorker != nullptr)
            {
                pageResources = static_cast<core::Ptr<PageResources>&&>(result.pageResources);
                pageMeasurer = static_cast<core::Ptr<browser::graphics::FontCache>&&>(result.textMeasurer);
                host = core::MakePtr<PageHost>(static_cast<core::Ptr<browser::Page>&&>(result.page), *paintWorker,
                                               fonts, glyphs);
            }
            loadError.Reset();
            status.Clear();
            hoveredLink.Clear();
            shownURL = static_cast<core::String&&>(result.address);
            if (!result.problems.IsEmpty())
                core::Log(core::LogLevelWarning, __FILE__, __LINE__,
                          core::FormatToString("{0}: {1}", URLForDisplay(shownURL), result.problems));
            downloadsVersion = 0;
            UpdateTitle();
            return;
        }
        if (result.failureKind == FetchErrorKind::NoResponse && !fallbackURL.IsEmpty())
        {
            const core::String retry = static_cast<core::String&&>(fallbackURL);
            fallbackURL.Clear();
            Load(retry, navigationKind, historyIndex, nullptr, {}, {}, 6);
            return;
        }
        status.Clear();
        hoveredLink.Clear();
        // A failed load shows its error instead of the page it replaced.
        DropPage();
        LoadError error;
        error.status = result.failureKind;
        error.url = loadingURL;
        error.message = static_cast<core::String&&>(result.failureText);
        loadError = static_cast<LoadError&&>(error);
        UpdateTitle();
    }

    void Tab::UpdateTitle()
    {
        if (host)
        {
            core::String pageTitle = host->GetPage().Title();
            for (const char* c = pageTitle.View().Begin(); c != pageTitle.View().End(); ++c)
                if (*c != '\t' && *c != '\n' && *c != '\v' && *c != '\r' && *c != ' ')
                {
                    title = static_cast<core::String&&>(pageTitle);
                    return;
                }
        }
        if (loadError)
        {
            core::String hostName = HostOfAddress(loadError->url.View());
            title = hostName.IsEmpty() ? core::String(AddressWithoutFragment(loadError->url.View()))
                                       : std::move(hostName);
            return;
        }
        const core::String address = Address();
        if (!address.IsEmpty())
        {
            title = core::String(AddressWithoutFragment(address.View()));
            return;
        }
        title = "New Tab";
    }

    void Tab::Close()
    {
        if (loader)
            loader->StopJob();
        DropPage();
        active = false;
    }

    void Tab::Reload()
    {
        if (IsLoading())
        {
            const core::String address = loadingURL;
            const core::String from = referrer;
            const core::String fallback = fallbackURL;
            const core::Ptr<browser::ResourceRequest> form =
                request ? core::MakePtr<browser::ResourceRequest>(*request) : core::Ptr<browser::ResourceRequest>();
            Load(address, navigationKind, historyIndex, form.Get(), from, fallback, referrerPolicy);
            return;
        }
        // Without a history list the last address shown, or the one that failed, is loaded again.
        const core::String address = loadError ? loadingURL : shownURL;
        if (!address.IsEmpty())
            Load(address, NavigationKind::Reload, historyIndex, nullptr, {}, {}, 6);
    }

    core::StringView AddressWithoutFragment(core::StringView address) noexcept
    {
        for (const char* p = address.Begin(); p != address.End(); ++p)
            if (*p == '#')
                return core::StringView(address.Begin(), p);
        return address;
    }

    core::String HostOfAddress(core::StringView address)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(address);
        const char* begin = trimmed.Begin();
        const char* end = trimmed.End();

        // "scheme://": the scheme is a letter followed by letters, digits, "+", "-" or ".".
        const char* p = begin;
        while (p < end && *p != ':')
        {
            const char c = *p;
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            if (!(letter || (p > begin && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
                return {};
            ++p;
        }
        if (p == begin || end - p < 3 || p[1] != '/' || p[2] != '/')
            return {};
        const char* authority = p + 3;
        const char* authorityEnd = authority;
        while (authorityEnd < end && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#' &&
               *authorityEnd != '\\')
            ++authorityEnd;
        for (const char* q = authorityEnd; q > authority; --q)
            if (q[-1] == '@')
            {
                authority = q;
                break;
            }
        const char* hostEnd = authority;
        if (hostEnd < authorityEnd && *hostEnd == '[')
        {
            while (hostEnd < authorityEnd && *hostEnd != ']')
                ++hostEnd;
            if (hostEnd < authorityEnd)
                ++hostEnd;
        }
        else
        {
            while (hostEnd < authorityEnd && *hostEnd != ':')
                ++hostEnd;
        }
        return core::String(core::StringView(authority, hostEnd));
    }
}
