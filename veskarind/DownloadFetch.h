#pragma once

// The fetch that feeds a download directly, started when a page asks for a
// download or the user retries one: a streamed fetch on the request
// scheduler through the application's one fetcher code (Local Network
// Access, cookies, redirects, content codings, time-outs), on a fetcher that
// keeps no idle connection. Addresses that are neither http nor https are
// fetched at once on the calling thread. Failures never throw: they end the
// download with a sentence.

#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class RequestScheduler;
    namespace cookies
    {
        class CookieJar;
    }
    namespace downloads
    {
        class Download;
    }
}

namespace veskarind
{
    // A null scheduler fails http downloads; a null jar sends and keeps no cookies.
    void StartDownloadFetch(browser::RequestScheduler* scheduler, browser::cookies::CookieJar* cookieJar,
                            core::RCPtr<browser::downloads::Download> download, core::StringView url,
                            core::StringView page);

    // The tab number under which all downloads count against the
    // scheduler's per-tab limit, drawn once per process.
    uint64_t DownloadsTabId();
}
