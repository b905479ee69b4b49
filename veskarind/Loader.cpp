#include "veskarind/Loader.h"

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/downloads/Download.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/PublicSuffix.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "veskarind/Fetcher.h"
#include "veskarind/PageText.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/URLText.h"
#include "veskarind/VisitedLinkStore.h"

#include <atomic>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        std::atomic<uint64_t> g_loaderOwnerIds{0};

        // The built-in page's address: the name, then nothing, "?" or "#".
        bool LoaderIsDownloadsPage(core::StringView address)
        {
            const core::StringView name("veskarind:downloads");
            if (address.Length() < name.Length() ||
                !browser::fetchtext::EqualsIgnoringAsciiCase(
                    core::StringView(address.Begin(), address.Begin() + name.Length()), name))
                return false;
            return address.Length() == name.Length() || address[name.Length()] == '?' ||
                   address[name.Length()] == '#';
        }

        core::StringView LoaderFragment(core::StringView address)
        {
            for (const char* p = address.Begin(); p != address.End(); ++p)
                if (*p == '#')
                    return core::StringView(p + 1, address.End());
            return {};
        }
    }

    uint64_t NextOwnerId() noexcept
    {
        return ++g_loaderOwnerIds;
    }

    Loader::~Loader()
    {
        StopJob();
        // Closing a tab never waits for a job's thread: the stopped jobs are let go.
        for (core::Ptr<Job>& job : m_stopped)
            (void)job.Detach();
    }

    void Loader::Start(core::StringView address, float viewportWidth, float viewportHeight, uint8_t navigationType,
                       const browser::ResourceRequest* request, core::StringView referrer, uint8_t referrerPolicy)
    {
        if (viewportWidth > 0 && viewportHeight > 0)
        {
            m_viewportWidth = viewportWidth;
            m_viewportHeight = viewportHeight;
        }
        StopJob();
        m_current = core::MakePtr<Job>(*this, address, request, referrer, referrerPolicy, navigationType);
        m_current->Start();
    }

    void Loader::StopJob()
    {
        if (m_current)
        {
            if (scheduler != nullptr)
                scheduler->CancelOwner(m_current->OwnerId());
            m_current->Stop();
            m_stopped.PushBack(static_cast<core::Ptr<Job>&&>(m_current));
        }
        ReapJobs();
    }

    void Loader::JoinJobs()
    {
        StopJob();
        m_stopped.Clear();
    }

    void Loader::ReapJobs()
    {
        for (uint64_t i = 0; i < m_stopped.Count();)
        {
            if (m_stopped[i]->IsFinished())
                m_stopped.RemoveAt(i);
            else
                ++i;
        }
    }

    Loader::Job::Job(Loader& loader, core::StringView address, const browser::ResourceRequest* request,
                     core::StringView referrer, uint8_t referrerPolicy, uint8_t navigationType)
        : m_scheduler(loader.scheduler),
          m_address(address),
          m_referrer(referrer),
          m_referrerPolicy(referrerPolicy),
          m_navigationType(navigationType),
          m_viewportWidth(loader.m_viewportWidth),
          m_viewportHeight(loader.m_viewportHeight),
          m_visited(loader.visited),
          m_cookieJar(loader.cookieJar != nullptr ? loader.cookieJar : &browser::cookies::DefaultCookieJar()),
          m_startTime(static_cast<int64_t>(core::Clock::Now())),
          m_done(core::Event::Create())
    {
        m_key.tab = loader.tabId;
        m_key.owner = NextOwnerId();
        if (request != nullptr)
            m_request = *request;
        m_status = core::FormatToString("Loading {0}", URLForDisplay(URLWithoutFragment(m_address)));
    }

    Loader::Job::Result::Result() = default;
    Loader::Job::Result::Result(Result&&) noexcept = default;
    Loader::Job::Result& Loader::Job::Result::operator=(Result&&) noexcept = default;
    Loader::Job::Result::~Result() = default;

    Loader::Job::~Job()
    {
        m_thread.Join();
    }

    void Loader::Job::Start()
    {
        m_thread = core::Thread([this] { Run(); });
    }

    bool Loader::Job::IsFinished() const
    {
        return m_done.IsSet();
    }

    Loader::Job::Result Loader::Job::TakeResult()
    {
        m_thread.Join();
        return static_cast<Result&&>(m_result);
    }

    core::String Loader::Job::StatusText() const
    {
        core::SRWLockGuard guard(m_lock);
        return m_status;
    }

    void Loader::Job::SetStatus(core::StringView text)
    {
        core::SRWLockGuard guard(m_lock);
        m_status = core::String(text);
    }

    void Loader::Job::Stop()
    {
        core::RCPtr<StreamedFetch> stream;
        core::RCPtr<browser::downloads::Download> download;
        {
            core::SRWLockGuard guard(m_lock);
            m_cancelled = true;
            stream = m_documentStream;
            download = m_result.download;
        }
        if (stream)
            stream->Cancel();
        if (download)
            download->Cancel();
    }

    void Loader::Job::KeepDownload(core::RCPtr<browser::downloads::Download> download)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_cancelled)
        {
            guard.Release();
            download->Cancel();
            return;
        }
        m_result.download = static_cast<core::RCPtr<browser::downloads::Download>&&>(download);
    }

    void Loader::Job::Run()
    {
        try
        {
            Load();
        }
        catch (const core::Exception& exception)
        {
            m_result.failureKind = FetchErrorKind::Other;
            m_result.failureText = core::FormatToString("Loading {0} failed: {1}",
                                                        URLForDisplay(URLWithoutFragment(m_address)),
                                                        exception.Message());
        }
        catch (...)
        {
            m_result.failureKind = FetchErrorKind::Other;
            m_result.failureText =
                core::FormatToString("Loading {0} failed", URLForDisplay(URLWithoutFragment(m_address)));
        }
        m_done.Signal();
    }

    void Loader::Job::Load()
    {
        core::RCPtr<Fetcher> fetcher(new Fetcher(m_cookieJar, m_referrer));
        SetStatus(core::FormatToString("Loading {0}", URLForDisplay(URLWithoutFragment(m_address))));

        FetchResult result;
        bool fetched;
        if (LoaderIsDownloadsPage(m_address))
        {
            result.url = core::String("veskarind:downloads");
            result.contentType = core::String("text/html; charset=utf-8");
            const core::StringView text = DownloadsPageText();
            result.body.InsertRange(result.body.end(), reinterpret_cast<const uint8_t*>(text.Begin()),
                                    reinterpret_cast<const uint8_t*>(text.End()));
            fetched = true;
        }
        else
        {
            browser::ResourceRequest request = m_request ? *m_request : browser::ResourceRequest();
            request.url = m_address;
            request.headers.PushBack(core::StringPair{core::String("Accept"), core::String(DocumentAccept)});
            fetched = FetchDocument(*fetcher, request, &result);
            {
                core::SRWLockGuard guard(m_lock);
                if (m_result.download)
                    return;
            }
        }
        if (!fetched)
        {
            m_result.failureText = static_cast<core::String&&>(result.error);
            m_result.failureKind = result.errorKind != 0 ? result.errorKind : FetchErrorKind::Other;
            return;
        }

        core::String address = result.url.IsEmpty() ? core::String(URLWithoutFragment(m_address)) : result.url;
        const core::StringView fragment = LoaderFragment(m_address);
        if (!fragment.IsEmpty())
        {
            address.AppendView("#"_sv);
            address.AppendView(fragment);
        }
        m_result.address = address;

        const core::String essence = browser::MimeType::ParseEssence(result.contentType);
        const bool image = IsImageType(essence);
        const bool displayable = IsDocumentType(essence);
        if (result.status >= 400)
        {
            const core::String status = HttpStatusText(result);
            if (result.body.IsEmpty() || image || !displayable)
            {
                m_result.failureKind = 3;
                m_result.failureText = core::FormatToString("{0} from {1}", status, URLForDisplay(result.url));
                return;
            }
            m_result.problems = status;
        }
        else if (!image && !displayable)
        {
            core::RCPtr<browser::downloads::Download> download(
                new browser::downloads::Download(result.url, m_referrer, core::StringView()));
            download->StartWithBody(static_cast<core::Array<uint8_t>&&>(result.body), result.contentType);
            KeepDownload(static_cast<core::RCPtr<browser::downloads::Download>&&>(download));
            return;
        }

        if (m_visited != nullptr)
            m_visited->Add(result.url);
        fetcher->SetDocumentURL(result.url);
        m_result.documentBytes = static_cast<core::Array<uint8_t>&&>(result.body);
        m_result.contentType = static_cast<core::String&&>(result.contentType);
        m_result.timing = result.timing;
        m_result.addressSpace = result.addressSpace;
        fetcher->DropConnections();
        if (!image && !m_cancelled)
            InstallDocument(essence.View());
    }

    void Loader::Job::InstallDocument(core::StringView essence)
    {
        SetStatus(core::FormatToString("Showing {0}", URLForDisplay(URLWithoutFragment(m_address))));
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->SetViewportSize(m_viewportWidth, m_viewportHeight);
        page->SetURL(m_result.address);
        const char* bytes = reinterpret_cast<const char*>(m_result.documentBytes.Data());
        const core::StringView text(bytes, bytes + m_result.documentBytes.Count());
        const bool xml = essence.Equals("text/xml"_sv) || essence.Equals("application/xml"_sv) ||
                         (essence.Length() >= 5 &&
                          core::StringView(essence.End() - 4, essence.End()).Equals("+xml"_sv));
        if (xml)
            page->LoadXML(m_result.documentBytes.Data(), m_result.documentBytes.Count(), m_result.address,
                          m_result.contentType);
        else if (essence.IsEmpty() || essence.Equals("text/html"_sv))
            page->LoadHTML(text);
        else
        {
            // Other text shows as itself: escaped into one preformatted block.
            core::String html("<pre>");
            const char* run = text.Begin();
            for (const char* p = text.Begin(); p != text.End(); ++p)
            {
                if (*p != '<' && *p != '&')
                    continue;
                html.AppendView(core::StringView(run, p));
                html.AppendView(*p == '<' ? "&lt;"_sv : "&amp;"_sv);
                run = p + 1;
            }
            html.AppendView(core::StringView(run, text.End()));
            page->LoadHTML(html.View());
        }
        m_result.page = static_cast<core::Ptr<browser::Page>&&>(page);
    }

    bool Loader::Job::FetchDocument(Fetcher& fetcher, const browser::ResourceRequest& request, FetchResult* result)
    {
        if (m_scheduler == nullptr ||
            (!URLHasScheme(request.url, "http"_sv) && !URLHasScheme(request.url, "https"_sv)))
            return fetcher.Fetch(request, result);

        browser::RequestKey key = m_key;
        key.site = browser::SiteOfURLString(request.url);
        core::RCPtr<StreamedFetch> stream =
            StreamedFetch::Start(m_scheduler, key, core::RCPtr<Fetcher>(&fetcher), request, true, nullptr);
        {
            core::SRWLockGuard guard(m_lock);
            m_documentStream = stream;
            if (m_cancelled)
                stream->Cancel();
        }
        core::Array<uint8_t> document;
        bool haveHead = false;
        for (;;)
        {
            core::Event wake = stream->WakeEvent();
            stream->ConsumeSignal();
            StreamedFetch::Progress progress;
            stream->Poll(&progress);
            if (progress.hasHead)
            {
                haveHead = true;
                const int64_t responseStart = progress.head.timing.responseStart;
                *result = static_cast<FetchResult&&>(progress.head);
                result->timing.responseStart = responseStart;
                if (ShouldDownload(*result))
                {
                    const core::String* disposition = result->FirstHeader("Content-Disposition"_sv);
                    core::RCPtr<browser::downloads::Download> download(
                        new browser::downloads::Download(m_address, m_referrer, core::StringView()));
                    if (download->Respond(result->url, result->contentType,
                                          disposition != nullptr ? disposition->View() : core::StringView(),
                                          PlainContentLength(result->headers)))
                    {
                        if (!progress.body.IsEmpty())
                            download->AppendBuffered(static_cast<core::Array<uint8_t>&&>(progress.body));
                        stream->AttachDownload(download);
                    }
                    else
                        stream->Cancel();
                    KeepDownload(static_cast<core::RCPtr<browser::downloads::Download>&&>(download));
                    return false;
                }
            }
            document.InsertRange(document.end(), progress.body.begin(), progress.body.end());
            if (progress.done)
            {
                if (haveHead && progress.success)
                {
                    const int64_t responseStart = result->timing.responseStart;
                    result->timing = progress.timing;
                    result->timing.responseStart = responseStart;
                    result->body = static_cast<core::Array<uint8_t>&&>(document);
                    return true;
                }
                result->error = progress.error;
                result->errorKind = progress.errorKind != 0 ? progress.errorKind : FetchErrorKind::Other;
                result->blockedByLocalNetworkAccess = progress.blockedByLocalNetworkAccess;
                return false;
            }
            wake.Wait();
        }
    }
}
