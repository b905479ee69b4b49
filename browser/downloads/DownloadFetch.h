#pragma once

// Fetching a download's body straight into the download: the fetch that the
// downloads list starts when a page asks for a download or the user retries
// one. http and https addresses run on the request scheduler's "Requests"
// threads, one connection of their own per download, with the cookie jar's
// cookies, redirects and content codings; the response head and every body
// piece go to the download as they arrive. Other addresses (data:, file:,
// about:blank) are read at once on the calling thread and handed over whole.
// Failures never throw: they end the download with a sentence.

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
}

namespace browser::downloads
{
    class Download;

    // Every redirect after the first ten ends the download.
    inline constexpr uint32_t DownloadRedirectLimit = 10;

    // Starts fetching the address into the download. The scheduler may be
    // null (an http download then fails); a null jar sends and keeps no
    // cookies; an empty user agent leaves the HTTP client's own.
    void StartDownloadFetch(RequestScheduler* scheduler, cookies::CookieJar* cookieJar, core::RCPtr<Download> download,
                            core::StringView url, core::StringView page, core::StringView userAgent = {});

    // The tab number under which all downloads count against the
    // scheduler's per-tab limit, drawn once per process.
    uint64_t DownloadsTabId();

    // "HTTP {0}" or "HTTP {0} {1}" with the reason phrase.
    core::String HttpStatusText(uint32_t status, core::StringView reason);
}
