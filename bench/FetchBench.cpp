// Page fetching against curl, both served the same bytes by one loopback
// server inside this program (keep-alive, plain TCP or TLS).
//
// Fetches: N whole fetches of 1 KB, 100 KB and 10 MB bodies, plain and gzip,
// over http and https, through veskarind::Fetcher on the request scheduler
// (FetchThroughScheduler, one fetcher, so one kept connection), against the
// host's curl --compressed fetching the same URL N times in one run. curl's
// time is the sum of its own transfer times, so its start-up is not counted;
// curl skips certificate checks, ours checks the test root.
//
// Download: 100 MB through StartDownloadFetch into a file (the target is set
// as soon as the response is known) against curl -o into a file.
//
// Appends: 10 MB and 100 MB in 4 KB pieces to a core::MemoryStream and a
// core::String against std::string.
//
// Memory: how far the process's peak private bytes rose during one 10 MB
// fetch (the server's copy of the response is in the same process).
//
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] fetch
#include "bench/Bench.h"

#if defined(VESKARIND_HAVE_APP)
#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/ResourceLoader.h"
#include "core/AllocatorStatistics.h"
#include "core/FileSystem.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "veskarind/DownloadFetch.h"
#include "veskarind/Fetcher.h"
#include "veskarind/StreamedFetch.h"
#include "vyr/tests/support/HttpTestServer.h"
#include "vyr/tests/support/TestPki.h"

#include "core/Windows.h"
#include <psapi.h>

#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    // The generator starts from the same state on each call, so a shorter text is the beginning of
    // a longer one. The repeated words also make the text compress well, as markup does.
    std::string MakeFetchBenchText(size_t size)
    {
        static const char* const words[] = {"the ", "of ", "and ", "<div class=\"item\">", "</div>\n", "page ",
                                            "fetch ", "request ", "response ", "\"name\": ", "17, ", "body ",
                                            "header ", "{\n", "}\n", "scheduler ", "a "};
        std::string out;
        // The longest word has 18 characters, so the text passes size by at most 17 before it is
        // cut, and the spare 32 bytes hold that.
        out.reserve(size + 32);
        uint64_t state = 0x2545F4914F6CDD1Dull;
        while (out.size() < size)
            out += words[bench::Random64(state) % (sizeof words / sizeof words[0])];
        // The last word may be cut in half. The exact length matters more, because FetchOnce and
        // BenchDownload compare the received count with it.
        out.resize(size);
        return out;
    }

    // Compresses the whole text in one deflate call. That works because the output buffer is made
    // from deflateBound, which needs the stream to be set up first, so Z_FINISH does not run out
    // of room.
    std::string GzipForFetchBench(const std::string& data)
    {
        z_stream z{};
        // For zlib, 31 means the largest window, 15, plus 16 to ask for a gzip header and trailer.
        // A zlib wrapper would not match the "gzip" coding that the server announces.
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, data.size()) + 64, '\0');
        // zlib's input pointer is not const by default, though deflate does not write to the
        // input.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        // The buffer was made for the worst case, so it is cut to the bytes really written. The
        // count is read while the stream is still open.
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    // One response as it goes over the wire: with gzip set, bytes is already compressed and the
    // route must add the Content-Encoding header.
    struct FetchBenchBody
    {
        std::string bytes;
        bool gzip = false;
    };

    // Serves "/plain-SIZE", "/gzip-SIZE" and "/download" from a fixed table.
    class FetchBenchSite
    {
    public:
        // Bodies are made and compressed here, before a server exists, so neither step falls into
        // a timed part. A name carries the size of the decoded text in bytes, so the 100 KB bodies
        // are "/plain-102400" and "/gzip-102400".
        explicit FetchBenchSite(size_t downloadSize)
        {
            for (size_t size : {size_t(1) << 10, size_t(100) << 10, size_t(10) << 20})
            {
                std::string text = MakeFetchBenchText(size);
                // The gzip entry has to come first, since the next line moves the text away.
                m_bodies["/gzip-" + std::to_string(size)] = FetchBenchBody{GzipForFetchBench(text), true};
                m_bodies["/plain-" + std::to_string(size)] = FetchBenchBody{std::move(text), false};
            }
            // A size of zero leaves the download out, which spares the other benchmarks making a
            // text they do not ask for.
            if (downloadSize != 0)
                m_bodies["/download"] = FetchBenchBody{MakeFetchBenchText(downloadSize), false};
        }

        // The returned handler keeps a pointer to this site, so the site must outlive the server.
        // The callers declare the site first, and it is therefore destroyed last. The handler only
        // reads the table, which does not change after construction.
        vyr::test::HttpTestServer::Route Route() const
        {
            return [this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                // The target must match a name exactly. Anything else gets a 404, which FetchOnce
                // counts as a failed fetch, so a wrong URL shows up in the output and not as a
                // very fast result.
                const auto found = m_bodies.find(request.target);
                if (found == m_bodies.end())
                {
                    exchange.Respond(404, {}, "");
                    return;
                }
                vyr::test::HeaderList headers = {{"Content-Type", "application/octet-stream"}};
                if (found->second.gzip)
                    headers.push_back({"Content-Encoding", "gzip"});
                exchange.Respond(200, headers, found->second.bytes);
            };
        }

    private:
        std::map<std::string, FetchBenchBody> m_bodies;
    };

    browser::ResourceRequest FetchBenchRequest(const std::string& url)
    {
        browser::ResourceRequest request;
        // The view is built from a begin and an end pointer, not from a pointer and a length. The
        // other request fields keep their defaults.
        request.url = core::String(core::StringView(url.data(), url.data() + url.size()));
        return request;
    }

    // One fetch through the scheduler; false unless the whole decoded body came.
    bool FetchOnce(browser::RequestScheduler& scheduler, const core::RCPtr<veskarind::Fetcher>& fetcher,
                   const std::string& url, size_t size)
    {
        const browser::RequestKey key{1, 1, core::String()};
        veskarind::FetchResult result;
        // The order of the tests matters: status and body are looked at after the fetch itself has
        // succeeded. The count is that of the decoded body, so "/gzip-1024" must also give 1024
        // bytes, although fewer were sent.
        return veskarind::FetchThroughScheduler(&scheduler, key, fetcher, FetchBenchRequest(url), &result) &&
               result.status == 200 && result.body.Count() == size;
    }

    // Builds one curl configuration holding the URL count times, so that a single curl process
    // makes the transfers and can keep its connection. The result is in seconds, and a negative
    // value tells the caller that curl gave no figure.
    double CurlFetches(const std::string& url, int count, bool tls)
    {
        std::string config = "compressed\n";
        if (tls)
            config += "insecure\n";
        // curl pairs an output with a URL in the order given, so the two lines are repeated
        // together. Without its own output line a body would go to standard output.
        for (int i = 0; i < count; ++i)
            config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
        // curl's own times of its transfers, best of three runs like ours; negative when it failed.
        double best = -1;
        for (int round = 0; round < 3; ++round)
        {
            // RunHostCurl fills this with the sum of the transfer times. One failed round drops
            // the whole measurement, even when earlier rounds worked.
            double transfers = 0;
            if (bench::RunHostCurl(config, &transfers) < 0)
                return -1;
            // The negative start value means that no round has been taken yet, so the first one
            // replaces it. Rounds of 2.0, 1.8 and 1.9 seconds give 1.8.
            best = best < 0 || transfers < best ? transfers : best;
        }
        return best;
    }

    // One server, scheduler and fetcher serve the whole table of cases, so a connection opened in
    // an early case can be used again in the later ones. For each case our fetches are timed first
    // and curl's afterwards, and the two do not compete for the server.
    void BenchFetches(bool tls, bool quick)
    {
        if (tls)
        {
            // Our side checks certificates, so without the trusted root each https fetch would
            // fail. Leaving here skips https alone, and RunFetch goes on with the download.
            std::string why;
            if (!vyr::test::TrustTestRoot(&why))
            {
                std::printf("fetch: https skipped: the test root is not trusted (%s)\n", why.c_str());
                return;
            }
        }
        // The order of these declarations is the lifetime rule: fetcher and scheduler go first,
        // then the server, and last the site whose table the server's handler reads.
        FetchBenchSite site(0);
        vyr::test::HttpTestServer server(site.Route(), tls ? vyr::test::TlsMode::Any : vyr::test::TlsMode::None);
        browser::RequestScheduler scheduler;
        const core::RCPtr<veskarind::Fetcher> fetcher(new veskarind::Fetcher());
        struct Case
        {
            size_t size;
            int count;
            const char* label;
        };
        // The count falls as the body grows, to keep the large cases short. The bytes moved still
        // grow: about 500 KB, 10 MB and 50 MB of decoded text in the full run.
        const Case cases[] = {{size_t(1) << 10, quick ? 100 : 500, "1 KB"},
                              {size_t(100) << 10, quick ? 20 : 100, "100 KB"},
                              {size_t(10) << 20, quick ? 2 : 5, "10 MB"}};
        for (const Case& c : cases)
            for (const char* coding : {"plain", "gzip"})
            {
                // This must spell the name just as FetchBenchSite does, with the size in bytes:
                // the 1 KB gzip case asks for "/gzip-1024".
                const std::string url = server.Url("/" + std::string(coding) + "-" + std::to_string(c.size));
                // The counter lives outside the timed lambda and is not reset between its runs, so
                // it can exceed c.count when Seconds repeats them. A failed fetch does not stop
                // the loop, and its time stays in the result.
                uint64_t failures = 0;
                const double ours = Seconds([&] {
                    for (int i = 0; i < c.count; ++i)
                        failures += FetchOnce(scheduler, fetcher, url, c.size) ? 0 : 1;
                });
                char label[96];
                std::snprintf(label, sizeof label, "%d %s fetches, %s %s", c.count, tls ? "https" : "http", c.label,
                              coding);
                if (failures != 0)
                    std::printf("fetch: %llu of our fetches failed (%s)\n", static_cast<unsigned long long>(failures),
                                label);
                const double theirs = CurlFetches(url, c.count, tls);
                // Without a time from curl our own time stands in the second column too, so the
                // row is still printed. The name in brackets marks it as no real comparison.
                if (theirs < 0)
                    Report(label, "Fetcher on scheduler", ours, "(curl did not run)", ours);
                else
                    Report(label, "Fetcher on scheduler", ours, "curl --compressed", theirs);
            }
        // The server counts connections over its whole life, so this is printed once after the
        // last case. With kept connections the number stays far below the number of fetches.
        std::printf("fetch: %s connections accepted: %d (ours and curl's runs together)\n", tls ? "https" : "http",
                    server.Connections());
    }

    // Times a download from creating the Download object until it reaches a final state. The loop
    // plays the part of the user interface: it watches the state and supplies the target file when
    // the download waits for one.
    void BenchDownload(bool quick)
    {
        const size_t size = quick ? (size_t(20) << 20) : (size_t(100) << 20);
        FetchBenchSite site(size);
        vyr::test::HttpTestServer server(site.Route());
        browser::RequestScheduler scheduler;
        const std::string url = server.Url("/download");
        const std::string pid = std::to_string(GetCurrentProcessId());
        // Wine maps drive Z: to the host's root, so both files land in the host's /tmp, each
        // written the way its program expects. The process id keeps two benchmark runs from
        // sharing a file.
        const std::string ourFile = "Z:\\tmp\\veskarind-bench-download-" + pid + ".bin";
        const std::string curlFile = "/tmp/veskarind-bench-download-curl-" + pid + ".bin";
        const core::PathName target(core::StringView(ourFile.c_str()));
        // The view points into url, which therefore has to stay unchanged until the last run is
        // over.
        const core::StringView urlView(url.data(), url.data() + url.size());
        // Set with |= below, so one bad run is remembered even when later runs succeed.
        bool failed = false;
        const double ours = Seconds([&] {
            // Removes what an earlier run left, so that each run starts without the file. The
            // deletion is inside the measured time.
            DeleteFileA(ourFile.c_str());
            core::RCPtr<browser::downloads::Download> download(
                new browser::downloads::Download(urlView, core::StringView(), core::StringView()));
            veskarind::StartDownloadFetch(&scheduler, nullptr, download, urlView, core::StringView());
            bool targetSet = false;
            for (;;)
            {
                // Info is read once per round, and the tests below use that one copy. The state
                // and the byte count of a decision thus come from the same reading.
                const browser::downloads::DownloadInfo info = download->Info();
                if (browser::downloads::IsFinalState(info.state))
                {
                    // Reaching Complete is not enough: the received count must also be the full
                    // size, or a cut-off body would pass as a fast download.
                    failed |= info.state != browser::downloads::DownloadState::Complete || info.received != size;
                    break;
                }
                // The state may still be Waiting at the next look, and the flag keeps the target
                // from being set a second time.
                if (!targetSet && info.state == browser::downloads::DownloadState::Waiting)
                {
                    download->SetTarget(target);
                    targetSet = true;
                }
                // Polling once per millisecond leaves the processor to the transfer. The price is
                // that a change of state is noticed up to one sleep late, which is small beside a
                // transfer of this size.
                Sleep(1);
            }
        });
        if (failed)
            std::printf("fetch: our download did not complete with all %zu bytes\n", size);
        DeleteFileA(ourFile.c_str());
        // Here the clock runs around the whole curl process, unlike in CurlFetches, which uses
        // curl's own transfer times. That is why the report says that the start-up is included.
        const double theirs = Seconds(
            [&] { g_sink = static_cast<uint64_t>(1e9 * bench::RunHostCurl("url = \"" + url + "\"\noutput = \"" + curlFile + "\"\n")); });
        // The same file as curl wrote, reached from the Windows side by putting the drive in front
        // of the host path.
        DeleteFileA(("Z:" + curlFile).c_str());
        char label[96];
        std::snprintf(label, sizeof label, "%zu MB download into a file", size >> 20);
        Report(label, "StartDownloadFetch", ours, "curl -o (start-up in)", theirs);
    }

    // Each container starts empty inside its lambda, so the time covers growing from nothing and
    // also freeing the block when the lambda ends.
    void BenchAppends(bool quick)
    {
        static char piece[4096];
        for (char& c : piece)
            c = 'v';
        // Both sizes are whole multiples of 4096, so the loops below write exactly the bytes asked
        // for: 2560 pieces for 10 MB and 25600 for 100 MB.
        for (uint64_t megabytes : {uint64_t(10), uint64_t(100)})
        {
            // The sizes go up, so leaving the loop here drops just the 100 MB case.
            if (quick && megabytes > 10)
                break;
            const uint64_t bytes = megabytes << 20;
            const double stream = Seconds([&] {
                core::MemoryStream memory;
                for (uint64_t written = 0; written < bytes; written += sizeof piece)
                    memory.WriteAll(piece, sizeof piece);
                g_sink = memory.Length();
            });
            const double string = Seconds([&] {
                core::String text;
                for (uint64_t written = 0; written < bytes; written += sizeof piece)
                    text.AppendView(core::StringView(piece, piece + sizeof piece));
                g_sink = text.Length();
            });
            // Measured once per size and used as the other side of both reports below.
            const double theirs = Seconds([&] {
                std::string text;
                for (uint64_t written = 0; written < bytes; written += sizeof piece)
                    text.append(piece, sizeof piece);
                g_sink = text.size();
            });
            char label[96];
            std::snprintf(label, sizeof label, "%llu MB appended in 4 KB pieces", static_cast<unsigned long long>(megabytes));
            Report(label, "core::MemoryStream", stream, "std::string", theirs);
            Report(label, "core::String", string, "std::string", theirs);
        }
    }

    void BenchFetchMemory()
    {
        FetchBenchSite site(0);
        vyr::test::HttpTestServer server(site.Route());
        browser::RequestScheduler scheduler;
        const core::RCPtr<veskarind::Fetcher> fetcher(new veskarind::Fetcher());
        const size_t size = size_t(10) << 20;
        const std::string url = server.Url("/plain-" + std::to_string(size));
        // PagefileUsage is the memory the process has committed. Its peak covers the whole life of
        // the process and does not go down, so a fetch that stays below an earlier peak leaves no
        // trace in it.
        PROCESS_MEMORY_COUNTERS before = {}, after = {};
        // This has to come before the first reading, so that the starting level is taken after the
        // release. The server and its bodies already exist by then and belong to that level.
        core::ReleaseKeptBlocks();
        GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        // A failed fetch is still reported, but marked, since its memory figures say little about
        // a full body.
        const bool ok = FetchOnce(scheduler, fetcher, url, size);
        GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
        // Heap blocks freed before the fetch are reused by it, so the rise
        // of the peak is what the fetch needed beyond them; the levels are
        // printed too.
        const double mb = 1048576.0;
        std::printf("fetch: one 10 MB fetch%s: private bytes %.1f MB before (peak %.1f MB), peak %.1f MB after; "
                    "the peak rose %.1f MB (%.2fx the body; the server's copy of the response included)\n",
                    ok ? "" : " (failed)", before.PagefileUsage / mb, before.PeakPagefileUsage / mb,
                    after.PeakPagefileUsage / mb,
                    (after.PeakPagefileUsage > before.PeakPagefileUsage ? after.PeakPagefileUsage - before.PagefileUsage
                                                                        : 0) / mb,
                    (after.PeakPagefileUsage > before.PeakPagefileUsage
                         ? double(after.PeakPagefileUsage - before.PagefileUsage)
                         : 0.0) / double(size));
    }

    void RunFetch(bool quick)
    {
        // First, while the process's peak is still low.
        BenchFetchMemory();
        // Plain http comes first and depends on no certificate, so its figures appear even where
        // https is skipped.
        BenchFetches(false, quick);
        BenchFetches(true, quick);
        BenchDownload(quick);
        BenchAppends(quick);
    }
}

// The registration sits inside the #if, so builds without the application have no "fetch"
// benchmark.
VESKARIND_BENCH("fetch", RunFetch);
#endif
