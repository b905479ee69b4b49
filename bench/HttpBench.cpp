// The HTTP client and the content decoder against their references.
//
// Requests: our client sends GET requests one after another over one
// keep-alive connection to a small loopback server inside this program, and
// curl (the host's /usr/bin/curl, started from here as a Linux process that
// reaches the same server through Wine's loopback) fetches the same URL the
// same number of times in one run, which also keeps one connection. curl's
// time is the sum of its own transfer times, so its start-up is not counted
// against it.
//
// Content decoding: the decoder undoes gzip (against zlib's inflate with the
// gzip wrapper) and br (against the reference Brotli decoder, cross-built by
// tools/setup-bench), both fed 16 KB pieces as bodies arrive from the network
// and both appending into a buffer reserved for the whole output.
//
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] http
#include "bench/Bench.h"
#include "bench/LoopbackServer.h"
#include "browser/net/ContentDecoder.h"
#include "core/Uri.h"
#include "core/IPAddress.h"
#include "vyr/net/Poller.h"
#include "vyr/net/TCP.h"
#include "vyr/net/http/Client.h"

#include <zlib.h>

#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
#include <brotli/decode.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;
    using Bytes = std::vector<uint8_t>;

    // ---- The loopback server's two fixed answers ----

    struct BenchServer : bench::LoopbackServer
    {
        // Only /large is registered, so any other path, /small included, gets the 13-byte
        // fallback. Both body lengths are repeated in RunHttp, and the large one in BareTransport
        // too, so they have to change together.
        BenchServer()
        {
            Add("/large", "application/octet-stream", std::string(102400, 'x'));
            SetFallback("text/plain", "Hello, world!");
        }
    };

    // curl fetches the URL `count` times in one run (one kept connection); the sum of its own
    // transfer times.
    double RunCurl(const std::string& url, int count)
    {
        std::string config;
        // The output line is repeated for each URL because curl applies it to one transfer only. A
        // body without it would go to standard output, where the timing lines are read from.
        for (int i = 0; i < count; ++i)
            config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
        double transfers = 0;
        // The returned run time serves only to tell success from failure, since it includes curl's
        // start-up. The figure used is the sum of the transfer times.
        return bench::RunHostCurl(config, &transfers) < 0 ? -1 : transfers;
    }

    // Our client runs first and curl second, against the same server, whose counters then tell the
    // two apart.
    void BenchRequests(const char* label, const char* path, uint64_t bodySize, int count)
    {
        BenchServer server;
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + path;
        vyr::net::http::Request request;
        // Parsed once, outside the clock, so the figure is for requests and not for URL parsing.
        request.uri = *core::Uri::Parse(core::StringView(url.c_str()));
        // Lives across the whole loop, so a connection can be kept from one request to the next.
        vyr::net::http::Client client;
        uint64_t failures = 0;
        const double ours = Seconds([&] {
            for (int i = 0; i < count; ++i)
            {
                const core::Optional<vyr::net::http::Response> response = client.Request(request);
                // A failed request is counted and the loop goes on, so the time is still reported,
                // with a line before it that gives the number of failures.
                if (!response || response->status != 200 || response->body.Count() != bodySize)
                    ++failures;
            }
        });
        if (failures != 0)
            std::printf("http: %llu of our requests failed\n", static_cast<unsigned long long>(failures));
        // Has to be read before curl starts, as the server counts the connections of both. Curl's
        // share is the later total minus this one.
        const int ourConnections = server.Connections();

        const uint64_t before = server.Requests();
        const double theirs = RunCurl(url, count);
        if (theirs < 0)
        {
            // With no time from curl, our own is passed for both sides and the label says why.
            Report(label, "http::Client", ours, "(curl did not run)", ours);
            return;
        }
        // Checks that curl really made all its requests, since a shorter run would look faster
        // than it was.
        const uint64_t served = server.Requests() - before;
        if (served != uint64_t(count))
            std::printf("http: curl made %llu requests, not %d\n", static_cast<unsigned long long>(served), count);
        std::printf("http: connections used: ours %d, curl %d\n", ourConnections,
                    server.Connections() - ourConnections);
        Report(label, "http::Client", ours, "curl (Linux, start-up out)", theirs);
    }

    // ---- Content decoding ----

    Bytes MakeText(size_t size)
    {
        // Common fragments repeated at random give text that compresses well, like markup and
        // scripts do.
        static const char* const words[] = {"the ", "of ", "and ", "<div class=\"item\">", "</div>\n", "browser ",
                                            "window ", "function ", "return ", "\"name\": ", "42, ", "style ",
                                            "layout ", "{\n", "}\n", "request ", "scheduler ", "a "};
        Bytes out;
        out.reserve(size);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        while (out.size() < size)
        {
            const char* w = words[bench::Random64(state) % (sizeof words / sizeof words[0])];
            out.insert(out.end(), w, w + std::strlen(w));
        }
        // The last fragment may run past the end, so the text is cut to the exact size that the
        // decoders' results are compared with.
        out.resize(size);
        return out;
    }

    // Compresses in a single call, so that the decoders' input is ready before any clock runs. In
    // zlib, window bits of 31 mean the largest window, 15, plus 16 for the gzip wrapper.
    Bytes Gzip(const Bytes& data)
    {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst case for these settings, so it has to follow the init call.
        // With that much room one deflate call with Z_FINISH can complete the stream.
        Bytes out(deflateBound(&z, data.size()) + 64);
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    // Shared by all the decoders below, so they get their input in equal portions.
    constexpr size_t Piece = 16384;

    // Starts a new decoder on each call, so its set-up is part of the measured time, as it is for
    // the reference decoders.
    uint64_t DecodeOurs(const char* coding, const Bytes& body, core::Array<uint8_t>& out)
    {
        out.Clear();
        browser::ContentDecoder decoder;
        decoder.Start(core::StringView(coding));
        // The last piece is whatever remains: a body of 40,000 bytes goes in as 16,384, 16,384 and
        // 7,232.
        for (size_t at = 0; at < body.size(); at += Piece)
            decoder.Decode(body.data() + at, body.size() - at < Piece ? body.size() - at : Piece, out);
        // Finish is handed the output as well, so the count is read only after it.
        decoder.Finish(out);
        return out.Count();
    }

    // Inflates into a fixed 64 KB window and copies from there. The copy has no bounds check, so
    // out must already have room for the whole decoded text. The static window means that only one
    // call may run at a time.
    uint64_t DecodeZlib(const Bytes& body, Bytes& out)
    {
        static uint8_t window[65536];
        size_t produced = 0;
        z_stream z{};
        inflateInit2(&z, 31);
        for (size_t at = 0; at < body.size(); at += Piece)
        {
            z.next_in = const_cast<Bytef*>(body.data() + at);
            z.avail_in = static_cast<uInt>(body.size() - at < Piece ? body.size() - at : Piece);
            int status = Z_OK;
            // A full window means that more output may be waiting for the same input. A piece that
            // expands to 150,000 bytes takes three rounds, of 65,536, 65,536 and 18,928. If the
            // output ends exactly at a full window, the extra round produces nothing and the loop
            // ends.
            do
            {
                z.next_out = window;
                z.avail_out = sizeof window;
                status = inflate(&z, Z_NO_FLUSH);
                const size_t n = sizeof window - z.avail_out;
                std::memcpy(out.data() + produced, window, n);
                produced += n;
            } while (z.avail_out == 0 && status == Z_OK);
            if (status == Z_STREAM_END)
                break;
        }
        inflateEnd(&z);
        return produced;
    }

#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
    // Works like the zlib version, with the same window, the same copy and the same need for a
    // large enough out.
    uint64_t DecodeBrotliReference(const Bytes& body, Bytes& out)
    {
        static uint8_t window[65536];
        size_t produced = 0;
        BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
        for (size_t at = 0; at < body.size() && result != BROTLI_DECODER_RESULT_SUCCESS; at += Piece)
        {
            // Set outside the inner loop because the decoder moves both values forward. When it
            // stops for lack of output space, the next round goes on from the first unread byte.
            size_t inLeft = body.size() - at < Piece ? body.size() - at : Piece;
            const uint8_t* next = body.data() + at;
            do
            {
                size_t outLeft = sizeof window;
                uint8_t* to = window;
                result = BrotliDecoderDecompressStream(state, &inLeft, &next, &outLeft, &to, nullptr);
                const size_t n = sizeof window - outLeft;
                std::memcpy(out.data() + produced, window, n);
                produced += n;
            } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
            // A request for more input goes on to the next piece, and success ends the loop
            // through its condition. After an error the short count tells the caller.
            if (result == BROTLI_DECODER_RESULT_ERROR)
                break;
        }
        BrotliDecoderDestroyInstance(state);
        return produced;
    }
#endif

    Bytes ReadSample(const char* name)
    {
        return bench::ReadSourceFile((std::string("core/tests/data/brotli/") + name).c_str());
    }

    // Decodes once with each decoder before timing, which checks the results and keeps the checks
    // outside the clock.
    void BenchGzip(bool quick)
    {
        const Bytes text = MakeText(quick ? (size_t(4) << 20) : (size_t(32) << 20));
        const Bytes body = Gzip(text);
        core::Array<uint8_t> ours;
        ours.Reserve(text.size());
        // Given its full size at once, because DecodeZlib copies into existing elements and does
        // not grow the vector.
        Bytes theirs(text.size() + 65536);
        if (DecodeOurs("gzip", body, ours) != text.size() || std::memcmp(ours.Data(), text.data(), text.size()) != 0)
            std::printf("http: gzip decoded wrongly\n");
        if (DecodeZlib(body, theirs) != text.size())
            std::printf("http: zlib decoded wrongly\n");
        const double oursTime = Seconds([&] { g_sink = DecodeOurs("gzip", body, ours); });
        const double theirsTime = Seconds([&] { g_sink = DecodeZlib(body, theirs); });
        char label[96];
        std::snprintf(label, sizeof label, "gzip body, %zu MB of text, 16 KB pieces", text.size() >> 20);
        Report(label, "ContentDecoder", oursTime, "zlib inflate", theirsTime);
    }

    // originalSize is the exact decoded length of the sample. It is used to check the result, to
    // size the buffers and as a divisor, so it cannot be zero.
    void BenchBrotli(const char* name, const char* what, size_t originalSize, bool quick)
    {
        const Bytes body = ReadSample(name);
        if (body.empty())
        {
            std::printf("http: cannot read %s\n", name);
            return;
        }
        // The samples are small, so they are decoded until about 64 MB, or 8 MB in a quick run,
        // has come out. For 11,358 bytes that makes 5,909 rounds, and the added 1 ensures at least
        // one round for a larger sample.
        const int repeats = static_cast<int>((quick ? (size_t(8) << 20) : (size_t(64) << 20)) / originalSize + 1);
        core::Array<uint8_t> ours;
        ours.Reserve(originalSize + 65536);
        if (DecodeOurs("br", body, ours) != originalSize)
            std::printf("http: %s decoded to %llu bytes\n", name, static_cast<unsigned long long>(ours.Count()));
        const double oursTime = Seconds([&] {
            uint64_t total = 0;
            for (int i = 0; i < repeats; ++i)
                total += DecodeOurs("br", body, ours);
            g_sink = total;
        });
#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
        Bytes theirs(originalSize + 65536);
        if (DecodeBrotliReference(body, theirs) != originalSize)
            std::printf("http: the reference decoded %s wrongly\n", name);
        const double theirsTime = Seconds([&] {
            uint64_t total = 0;
            for (int i = 0; i < repeats; ++i)
                total += DecodeBrotliReference(body, theirs);
            g_sink = total;
        });
        Report(what, "ContentDecoder", oursTime, "reference decoder", theirsTime);
#else
        Report(what, "ContentDecoder", oursTime, "(no reference built)", oursTime);
#endif
    }

    // The same GETs of 100 KB bodies over the bare TCP transport, without the
    // HTTP client: shows how much of the client's time is the transport's.
    class BareReceiver final : public vyr::net::IStreamTransportHandler, public vyr::net::IConnectorHandler
    {
    public:
        explicit BareReceiver(vyr::net::TCPProvider* provider) : m_provider(provider) {}
        // Takes the socket over into a transport and registers this object as its handler, so the
        // object has to stay in place while the transport can still report to it.
        void OnConnected(vyr::net::Socket& socket, void*) override
        {
            transport = m_provider->CreateTransport(std::move(socket));
            transport->SetHandler(this, nullptr);
        }
        void OnConnectFailed(vyr::net::Socket&, void*) override { failed = true; }
        void OnReceive(vyr::net::IStreamTransport* from, void*) override
        {
            uint8_t buffer[4096];
            uint64_t n;
            // Reads until nothing is left, at most 4 KB at a time. The bytes are dropped and only
            // counted, as the response length is all that BareTransport waits for.
            while ((n = from->ReceivedBytes()) != 0)
            {
                n = n < sizeof buffer ? n : sizeof buffer;
                from->Read(buffer, n);
                received += n;
            }
        }
        void OnSent(vyr::net::IStreamTransport*, void*, uint32_t) override {}
        void OnClosed(vyr::net::IStreamTransport*, void*) override {}

        // Null until the connection is made. BareTransport waits for either this or the failure
        // flag to change.
        core::Ptr<vyr::net::TCPTransport> transport;
        uint64_t received = 0;
        bool failed = false;

    private:
        vyr::net::TCPProvider* m_provider;
    };

    double BareTransport(int count)
    {
        BenchServer server;
        // Declared before the connector, the provider and the receiver, which depend on it
        // directly or through one another, so it is destroyed after them.
        vyr::net::Poller poller;
        vyr::net::TCPConnector connector(&poller);
        vyr::net::TCPProvider provider(&poller, 16);
        provider.Start();
        BareReceiver receiver(&provider);
        vyr::net::SocketAddress address = *core::IPAddress::Parse(core::StringView("127.0.0.1"));
        address.SetPort(server.Port());
        connector.Connect(&receiver, address, nullptr);
        // Connect only starts the attempt, and its outcome arrives through one of the receiver's
        // two callbacks while the poller is pumped.
        while (!receiver.transport && !receiver.failed)
            poller.Pump();
        if (receiver.failed)
            return -1;
        const std::string get = "GET /large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Has to match the server's answer to the byte. If the real head were shorter, the wait
        // below would not end; if it were longer, the next request would go out before the answer
        // was complete.
        const uint64_t response = 83 + 102400;  // head and body of the server's large answer
        const double took = Seconds([&] {
            for (int i = 0; i < count; ++i)
            {
                // Measured from the bytes received so far, so one request is outstanding at a
                // time, as in the client's run.
                const uint64_t target = receiver.received + response;
                // A result of 0 means that nothing was taken, so the poller gets a turn before the
                // same request is offered again.
                while (receiver.transport->Send(reinterpret_cast<const uint8_t*>(get.data()), get.size()) == 0)
                    poller.Pump();
                while (receiver.received < target)
                    poller.Pump();
            }
        });
        receiver.transport->Shutdown();
        // Gives the close a limited number of turns, so a connection that is slow to end cannot
        // hold up the program.
        for (int i = 0; i < 20 && !receiver.transport->IsClosed(); ++i)
            poller.Pump();
        return took;
    }

    void RunHttp(bool quick)
    {
        // The large body uses a tenth of this count, which is still 2,000 answers or about 205 MB
        // in a full run.
        const int count = quick ? 2000 : 20000;
        char label[96];
        std::snprintf(label, sizeof label, "%d keep-alive GETs, 13-byte body", count);
        BenchRequests(label, "/small", 13, count);
        std::snprintf(label, sizeof label, "%d keep-alive GETs, 100 KB body", count / 10);
        BenchRequests(label, "/large", 102400, count / 10);
        // Uses the same count as the large-body run above, so the difference between the two times
        // is what the HTTP client adds.
        std::printf("http: the same 100 KB GETs over the bare TCP transport (no HTTP client): %.3f ms\n",
                    BareTransport(count / 10) * 1e3);
        BenchGzip(quick);
        BenchBrotli("english.q11w22.br", "br body, English text, quality 11", 11358, quick);
        BenchBrotli("large.q4w16.br", "br body, 91 KB, quality 4", 91405, quick);
    }
}

VESKARIND_BENCH("http", RunHttp);
