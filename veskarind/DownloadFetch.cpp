/*
 * Turns one address into a running download: a fetcher is built for the page, then the scheme
 * decides between a blocking fetch, whose body is handed over whole, and a streamed one started on
 * the scheduler. Nothing is returned, so the download itself carries the outcome, failures
 * included.
 */
#include "veskarind/DownloadFetch.h"

#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"
#include "veskarind/Fetcher.h"
#include "veskarind/Loader.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    using namespace core::literals;

    uint64_t DownloadsTabId()
    {
        // Initialised by the first call, exactly once even when threads race, so later calls give
        // the same number.
        static const uint64_t id = NextOwnerId();
        return id;
    }

    void StartDownloadFetch(browser::RequestScheduler* scheduler, browser::cookies::CookieJar* cookieJar,
                            core::RCPtr<browser::downloads::Download> download, core::StringView url,
                            core::StringView page)
    {
        core::RCPtr<Fetcher> fetcher(new Fetcher(cookieJar, page));
        // A download never reuses a connection.
        fetcher->DropConnections();
        const browser::ResourceRequest request = MakeGetRequest(url);
        if (!URLHasScheme(url, "http"_sv) && !URLHasScheme(url, "https"_sv))
        {
            FetchResult result;
            if (fetcher->Fetch(request, &result))
                download->StartWithBody(static_cast<core::Array<uint8_t>&&>(result.body), result.contentType);
            else
                download->Finish(false, result.error);
            return;
        }
        if (scheduler == nullptr)
        {
            download->Finish(false, "Veskarind has no requests to make it with"_sv);
            return;
        }
        browser::RequestKey key;
        key.tab = DownloadsTabId();
        // Each download gets an owner of its own, while the tab number is shared by them all.
        key.owner = NextOwnerId();
        key.origin = browser::RequestScheduler::OriginKey(url);
        StreamedFetch::Start(scheduler, key, static_cast<core::RCPtr<Fetcher>&&>(fetcher), request, false,
                             static_cast<core::RCPtr<browser::downloads::Download>&&>(download));
    }
}
