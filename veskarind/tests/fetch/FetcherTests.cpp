// The application's fetcher against real servers on 127.0.0.1: the roads of
// every scheme, the headers it sends and keeps, redirects with their method
// changes, content codings, kept connections, cookies per hop and Local
// Network Access.

#include "veskarind/Fetcher.h"

#include "browser/cookies/CookieJar.h"
#include "browser/tests/scheduler/Compression.h"
#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"
#include "veskarind/UserAgent.h"
#include "vyr/net/HostResolution.h"
#include "vyr/tests/support/HttpTestServer.h"
#include "vyr/tests/support/TestPki.h"

#include "core/Windows.h"

#include <windns.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fetcher_tests
{
namespace FetchErrorKind = veskarind::FetchErrorKind;
using veskarind::Fetcher;
using veskarind::FetchResult;
using vyr::test::HttpExchange;
using vyr::test::HttpRequest;
using vyr::test::HttpTestServer;

namespace
{
    using namespace core::literals;

    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    std::string Text(const core::Array<uint8_t>& bytes)
    {
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }

    browser::ResourceRequest Request(const std::string& url, const char* method = "GET")
    {
        browser::ResourceRequest request;
        request.url = core::String(View(url));
        request.method = core::String(method);
        return request;
    }

    void AddHeader(browser::ResourceRequest& request, const char* name, const char* value)
    {
        request.headers.PushBack(core::StringPair{core::String(name), core::String(value)});
    }

    struct Fetched
    {
        bool ok = false;
        FetchResult result;
    };

    Fetched Fetch(Fetcher& fetcher, const browser::ResourceRequest& request)
    {
        Fetched fetched;
        fetched.ok = fetcher.Fetch(request, &fetched.result);
        return fetched;
    }

    core::RCPtr<Fetcher> NewFetcher(browser::cookies::CookieJar* jar = nullptr)
    {
        return core::RCPtr<Fetcher>(new Fetcher(jar));
    }

    class FetcherFiles : public core::test::TemporaryFolderTest
    {
    protected:
        FetcherFiles() : TemporaryFolderTest("fch") {}

        void WriteFile(const char* name, const std::string& bytes)
        {
            std::FILE* file = std::fopen(Std(At(name).ToString()).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::fclose(file);
        }

        // The folder as a file: URL, with forward slashes.
        std::string FolderURL()
        {
            std::string prefix = "file:///" + Std(root.ToString());
            for (char& c : prefix)
                if (c == '\\')
                    c = '/';
            return prefix;
        }
    };

    // A local file is read whole only up to the limit, counted as it is read: one of exactly the
    // limit is read, one byte more is refused with a sentence naming the file, and so is a device
    // that announces no length and never ends (the Linux /dev/zero, as Wine shows it, where present).
    TEST_F(FetcherFiles, AFileReadWholeStopsAtTheLimit)
    {
        constexpr uint64_t Limit = uint64_t(1) << 20;
        for (const auto& [name, size] : {std::pair<const char*, uint64_t>{"exact.bin", Limit}, {"over.bin", Limit + 1}})
            WriteFile(name, std::string(size, 'z'));
        const std::string prefix = FolderURL();
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        fetcher->SetWholeBodyLimit(Limit);
        Fetched exact = Fetch(*fetcher, Request(prefix + "/exact.bin"));
        ASSERT_TRUE(exact.ok) << Std(exact.result.error);
        EXPECT_EQ(exact.result.body.Count(), Limit);

        Fetched over = Fetch(*fetcher, Request(prefix + "/over.bin"));
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.result.errorKind, FetchErrorKind::TooLarge);
        EXPECT_EQ(Std(over.result.error), "The file " + Std(At("over.bin").ToString()) +
                                              " is larger than 1 MiB, the most a body read whole may hold.");
        EXPECT_TRUE(over.result.body.IsEmpty());

        if (core::FileStream::TryOpen(core::PathName("Z:\\dev\\zero"), core::FileMode::Read).IsOpen())
        {
            Fetched endless = Fetch(*fetcher, Request("file:///Z:/dev/zero"));
            EXPECT_FALSE(endless.ok);
            EXPECT_EQ(endless.result.errorKind, FetchErrorKind::TooLarge);
        }
    }

    TEST_F(FetcherFiles, LocalSchemesAndRefusals)
    {
        for (const char* name : {"page.HTM", "notes.md"})
            WriteFile(name, "<p>hi</p>");
        const std::string prefix = FolderURL();

        core::RCPtr<Fetcher> fetcher = NewFetcher();
        Fetched page = Fetch(*fetcher, Request(prefix + "/page.HTM#top"));
        ASSERT_TRUE(page.ok) << Std(page.result.error);
        EXPECT_EQ(Text(page.result.body), "<p>hi</p>");
        EXPECT_EQ(Std(page.result.contentType), "text/html");
        EXPECT_EQ(Std(page.result.url), prefix + "/page.HTM");
        EXPECT_EQ(page.result.timing.decodedSize, 9u);

        Fetched notes = Fetch(*fetcher, Request(prefix + "/notes.md"));
        ASSERT_TRUE(notes.ok);
        EXPECT_TRUE(notes.result.contentType.IsEmpty());

        Fetched missing = Fetch(*fetcher, Request(prefix + "/missing.txt"));
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.result.errorKind, FetchErrorKind::FileNotReadable);
        EXPECT_EQ(Std(missing.result.error).rfind("Could not read ", 0), 0u);

        const struct
        {
            std::string url;
            const char* method;
            bool ok;
            const char* type;
            const char* body;
            const char* error;
        } cases[] = {
            {"data:text/plain,a%20b", "GET", true, "text/plain", "a b", ""},
            {"about:blank#frag", "GET", true, "text/html", "", ""},
            {"ABOUT:BLANK", "HEAD", true, "text/html", "", ""},
            {"data:;base64,***", "GET", false, "", "", "The data URL could not be decoded"},
            {prefix + "/page.HTM#x", "POST", false, "", "",
             nullptr},  // message checked below
            {"ftp://h.test/x", "GET", false, "", "", "ftp://h.test/x is not an address Veskarind can load"},
            {"about:blankx", "GET", false, "", "", "about:blankx is not an address Veskarind can load"},
        };
        for (const auto& c : cases)
        {
            Fetched fetched = Fetch(*fetcher, Request(c.url, c.method));
            EXPECT_EQ(fetched.ok, c.ok) << c.url;
            if (c.ok)
            {
                EXPECT_EQ(Std(fetched.result.contentType), c.type) << c.url;
                EXPECT_EQ(Text(fetched.result.body), c.body) << c.url;
                continue;
            }
            EXPECT_EQ(fetched.result.errorKind, FetchErrorKind::CannotLoad) << c.url;
            if (c.error == nullptr)
                EXPECT_EQ(Std(fetched.result.error), "A POST request cannot be made of " + prefix + "/page.HTM");
            else
                EXPECT_EQ(Std(fetched.result.error), c.error);
        }
    }

    TEST(Fetcher, SendsItsHeadersAndKeepsTheServersAsSent)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) {
            exchange.Write("HTTP/1.1 200 Fine\r\nset-cookie: a=1\r\nX-One: 1\r\nSet-Cookie: b=2\r\n"
                           "content-type: text/plain\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        browser::ResourceRequest request = Request(server.Url("/a b?q=1 2#frag"));
        AddHeader(request, "accept", "text/html");
        AddHeader(request, "Accept-Encoding", "zstd");
        AddHeader(request, "X-Custom", "v");
        Fetched fetched = Fetch(*fetcher, request);
        ASSERT_TRUE(fetched.ok) << Std(fetched.result.error);
        EXPECT_EQ(fetched.result.status, 200u);
        EXPECT_EQ(Std(fetched.result.statusText), "Fine");
        EXPECT_EQ(Std(fetched.result.url), server.Url("/a%20b?q=1%202"));
        // The last Content-Type counts; every header stays as it came.
        EXPECT_EQ(Std(fetched.result.contentType), "text/html");
        ASSERT_EQ(fetched.result.headers.Count(), 6u);
        EXPECT_EQ(Std(fetched.result.headers[0].first), "set-cookie");
        EXPECT_EQ(Std(fetched.result.headers[2].second), "b=2");
        EXPECT_EQ(Std(*fetched.result.FirstHeader("SET-COOKIE"_sv)), "a=1");
        EXPECT_EQ(Std(*fetched.result.LastHeader("set-cookie"_sv)), "b=2");
        EXPECT_EQ(fetched.result.addressSpace.Value(), browser::AddressSpace::Loopback);
        EXPECT_EQ(Std(fetched.result.timing.protocol), "http/1.1");
        EXPECT_EQ(Std(fetched.result.timing.contentType), "text/html");

        const HttpRequest sent = server.Requests().at(0);
        EXPECT_EQ(sent.target, "/a%20b?q=1%202");
        EXPECT_EQ(sent.Header("Accept"), "text/html");
        EXPECT_EQ(sent.Header("Accept-Encoding"), "gzip, deflate, br");
        EXPECT_EQ(sent.Header("User-Agent"), Std(veskarind::UserAgent()));
        EXPECT_EQ(sent.Header("X-Custom"), "v");

        browser::ResourceRequest ranged = Request(server.Url("/r"));
        AddHeader(ranged, "range", "bytes=0-1");
        ASSERT_TRUE(Fetch(*fetcher, ranged).ok);
        EXPECT_EQ(server.Requests().at(1).Header("Accept-Encoding"), "identity");
    }

    // The head carries the request's headers in the order of its list, between the fetcher's
    // own: a header the request names again (Accept) takes the request's place and value.
    TEST(Fetcher, SendsTheRequestsHeadersInTheirOrder)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) {
            exchange.Write("HTTP/1.1 204 None\r\nContent-Length: 0\r\n\r\n");
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        const struct
        {
            const char* method;
            std::vector<std::pair<const char*, const char*>> headers;
            std::vector<std::string> sent;
        } cases[] = {
            {"GET", {{"x-zebra", "1"}, {"X-Apple", "2"}, {"accept", "*/*"}, {"Origin", "http://a.test"}},
             {"Host", "User-Agent", "X-Zebra", "X-Apple", "Accept", "Origin", "Accept-Encoding"}},
            {"GET", {{"X-Only", "1"}}, {"Host", "User-Agent", "Accept", "X-Only", "Accept-Encoding"}},
            {"POST", {{"Content-Type", "text/plain"}, {"X-Late", "1"}, {"Accept", "text/html"}},
             {"Host", "User-Agent", "Content-Type", "X-Late", "Accept", "Accept-Encoding", "Content-Length"}},
        };
        for (const auto& c : cases)
        {
            browser::ResourceRequest request = Request(server.Url("/order"), c.method);
            for (const auto& header : c.headers)
                AddHeader(request, header.first, header.second);
            if (std::string(c.method) == "POST")
                request.body.PushBack('x');
            ASSERT_TRUE(Fetch(*fetcher, request).ok);
            std::vector<std::string> names;
            const HttpRequest sent = server.Requests().back();
            for (const auto& header : sent.headers)
                if (header.first != "Connection")
                    names.push_back(header.first);
            EXPECT_EQ(names, c.sent) << c.method << " " << c.headers.size();
        }
    }

    TEST(Fetcher, RedirectsChangeMethodsAsTheStatusSays)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            const std::string& t = request.target;
            if (t.rfind("/to/", 0) == 0)
            {
                // "/to/302/final": answer with that status and send on.
                const std::string status = t.substr(4, 3);
                exchange.Respond(std::stoi(status), {{"Location", t.substr(7)}}, "");
            }
            else if (t.rfind("/chain/", 0) == 0)
            {
                const int n = std::stoi(t.substr(7));
                exchange.Respond(302, {{"Location", n == 0 ? "/final" : "/chain/" + std::to_string(n - 1)}}, "");
            }
            else if (t == "/blank-location")
                exchange.Respond(301, {{"Location", "   "}}, "moved");
            else if (t == "/to-ftp")
                exchange.Respond(302, {{"Location", "ftp://h.test/f"}}, "");
            else if (t == "/to-tabbed-script")
                exchange.Write("HTTP/1.1 302 Found\r\nLocation: java\tscript:alert(1)\r\nContent-Length: 0\r\n\r\n");
            else
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, request.method + ":" + request.body);
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        const struct
        {
            const char* path;
            const char* method;
            const char* body;
            const char* finalText;
            bool contentHeadersKept;
        } cases[] = {
            {"/to/302/final", "POST", "x=1", "GET:", false},
            {"/to/301/final", "POST", "x=1", "GET:", false},
            {"/to/307/final", "POST", "x=1", "POST:x=1", true},
            {"/to/308/final", "PUT", "x=1", "PUT:x=1", true},
            {"/to/303/final", "PUT", "x=1", "GET:", false},
            {"/to/302/final", "PUT", "x=1", "PUT:x=1", true},
        };
        for (const auto& c : cases)
        {
            const size_t before = server.RequestCount();
            browser::ResourceRequest request = Request(server.Url(c.path), c.method);
            request.body.InsertRange(request.body.end(), reinterpret_cast<const uint8_t*>(c.body),
                                     reinterpret_cast<const uint8_t*>(c.body) + strlen(c.body));
            AddHeader(request, "Content-Type", "application/x-www-form-urlencoded");
            Fetched fetched = Fetch(*fetcher, request);
            ASSERT_TRUE(fetched.ok) << c.path << ": " << Std(fetched.result.error);
            EXPECT_TRUE(fetched.result.redirected);
            EXPECT_EQ(fetched.result.timing.redirectCount, 1u);
            EXPECT_EQ(Text(fetched.result.body), c.finalText) << c.path << " " << c.method;
            const HttpRequest second = server.Requests().at(before + 1);
            EXPECT_EQ(second.HasHeader("Content-Type"), c.contentHeadersKept) << c.path << " " << c.method;
            if (!c.contentHeadersKept)
            {
                EXPECT_FALSE(second.HasHeader("Content-Length")) << c.path;
            }
        }

        // A 303 to HEAD stays HEAD.
        {
            const size_t before = server.RequestCount();
            ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/to/303/final"), "HEAD")).ok);
            EXPECT_EQ(server.Requests().at(before + 1).method, "HEAD");
        }
        // Ten redirects are followed, the eleventh is not.
        Fetched ten = Fetch(*fetcher, Request(server.Url("/chain/9")));
        ASSERT_TRUE(ten.ok) << Std(ten.result.error);
        EXPECT_EQ(ten.result.timing.redirectCount, 10u);
        // Each hop before the last is named, in order, so that a hop to another origin is known.
        ASSERT_EQ(ten.result.redirectedFrom.Count(), 10u);
        EXPECT_EQ(Std(ten.result.redirectedFrom[0]), server.Url("/chain/9"));
        EXPECT_EQ(Std(ten.result.redirectedFrom[9]), server.Url("/chain/0"));
        EXPECT_NE(ten.result.timing.redirectStart, 0);
        EXPECT_GE(ten.result.timing.redirectEnd, ten.result.timing.redirectStart);
        Fetched eleven = Fetch(*fetcher, Request(server.Url("/chain/10#f")));
        EXPECT_FALSE(eleven.ok);
        EXPECT_EQ(eleven.result.errorKind, FetchErrorKind::Other);
        EXPECT_EQ(Std(eleven.result.error), server.Url("/chain/10") + " redirected more than 10 times");

        Fetched blank = Fetch(*fetcher, Request(server.Url("/blank-location")));
        ASSERT_TRUE(blank.ok);
        EXPECT_EQ(blank.result.status, 301u);
        EXPECT_EQ(Text(blank.result.body), "moved");

        Fetched ftp = Fetch(*fetcher, Request(server.Url("/to-ftp")));
        EXPECT_FALSE(ftp.ok);
        EXPECT_EQ(Std(ftp.result.error),
                  server.Url("/to-ftp") + " redirected to ftp://h.test/f, which is not an http address");
        // A tab in a Location is no space: the URL parser drops it, so this names a javascript: URL,
        // never the relative path "java script:alert(1)".
        const size_t beforeTabbed = server.RequestCount();
        Fetched tabbed = Fetch(*fetcher, Request(server.Url("/to-tabbed-script")));
        EXPECT_FALSE(tabbed.ok);
        EXPECT_EQ(Std(tabbed.result.error),
                  server.Url("/to-tabbed-script") + " redirected to javascript:alert(1), which is not an http address");
        EXPECT_EQ(server.RequestCount(), beforeTabbed + 1);

        // Not following: the redirect is the answer.
        browser::ResourceRequest manual = Request(server.Url("/to/302/final"));
        manual.followRedirects = false;
        Fetched kept = Fetch(*fetcher, manual);
        ASSERT_TRUE(kept.ok);
        EXPECT_EQ(kept.result.status, 302u);
        EXPECT_FALSE(kept.result.redirected);
        EXPECT_EQ(kept.result.redirectedFrom.Count(), 0u);
    }

    TEST(Fetcher, UndoesContentCodings)
    {
        const compression::Bytes text = compression::SampleText(100000);
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/gzip")
                exchange.Respond(200, {{"Content-Encoding", "gzip"}}, compression::Gzip(text));
            else if (request.target == "/chained")
                exchange.RespondChunked(200, {{"Content-Encoding", "gzip"}, {"Content-Encoding", "br"}},
                                        compression::BrotliStored(compression::Gzip(text)), 1000);
            else if (request.target == "/compress")
                exchange.Respond(200, {{"Content-Encoding", "compress"}}, "xx");
            else
                // A gzip header and then bytes that are no deflate block.
                exchange.Respond(200, {{"Content-Encoding", "gzip"}},
                                 compression::Gzip(text).substr(0, 10) + "\xFF\xFF\xFF\xFF");
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        for (const char* path : {"/gzip", "/chained"})
        {
            Fetched fetched = Fetch(*fetcher, Request(server.Url(path)));
            ASSERT_TRUE(fetched.ok) << path << ": " << Std(fetched.result.error);
            EXPECT_TRUE(Text(fetched.result.body) == text) << path;
            EXPECT_EQ(fetched.result.timing.decodedSize, text.size());
            EXPECT_LT(fetched.result.timing.transferSize, text.size());
        }
        Fetched compress = Fetch(*fetcher, Request(server.Url("/compress")));
        EXPECT_FALSE(compress.ok);
        EXPECT_EQ(Std(compress.result.error),
                  server.Url("/compress") + " came compressed with compress, which Veskarind cannot undo");
        Fetched damaged = Fetch(*fetcher, Request(server.Url("/damaged")));
        EXPECT_FALSE(damaged.ok);
        EXPECT_EQ(Std(damaged.result.error), server.Url("/damaged") + " came compressed with gzip, damaged");
    }

    // A body fetched whole stops at the limit, as its bytes arrive and as its coding is undone:
    // a small body that inflates without end is refused without being inflated whole, and so is
    // one that never ends or announces too much. A body of exactly the limit is read.
    TEST(Fetcher, ABodyReadWholeStopsAtTheLimit)
    {
        constexpr uint64_t Limit = uint64_t(1) << 20;
        const compression::Bytes exact(Limit, 'x');
        const compression::Bytes bomb = compression::Gzip(compression::Bytes(64 << 20, 'a'));
        std::atomic<bool> endlessRefused{false};
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            const std::string& t = request.target;
            if (t == "/bomb")
                exchange.Respond(200, {{"Content-Encoding", "gzip"}}, bomb);
            else if (t == "/double-bomb")
                exchange.Respond(200, {{"Content-Encoding", "gzip, gzip"}}, compression::Gzip(bomb));
            else if (t == "/exact-gzip")
                exchange.Respond(200, {{"Content-Encoding", "gzip"}}, compression::Gzip(exact));
            else if (t == "/exact")
                exchange.Respond(200, {}, exact);
            else if (t == "/announced" && request.method == "HEAD")
                exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n");
            else if (t == "/announced")
                exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n" + std::string(1000, 'x'));
            else if (t == "/not-modified")
                exchange.Write("HTTP/1.1 304 Not Modified\r\nContent-Length: 2097152\r\n\r\n");
            else
            {
                // A body without a length that never ends.
                exchange.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                const std::string piece(65536, 'e');
                for (int i = 0; i < 100000; ++i)
                    if (!exchange.Write(piece))
                    {
                        endlessRefused = true;
                        break;
                    }
                exchange.CloseAfter();
            }
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        fetcher->SetWholeBodyLimit(Limit);
        for (const char* path : {"/bomb", "/double-bomb", "/announced", "/endless"})
        {
            Fetched fetched = Fetch(*fetcher, Request(server.Url(path)));
            EXPECT_FALSE(fetched.ok) << path;
            EXPECT_EQ(fetched.result.errorKind, FetchErrorKind::TooLarge) << path;
            EXPECT_EQ(Std(fetched.result.error), "The response from " + server.Url(path) +
                                                     " is larger than 1 MiB, the most a body read whole may hold.")
                << path;
            EXPECT_TRUE(fetched.result.body.IsEmpty()) << path;
        }
        // The client closed the connection: the server's writes fail once its buffers are full.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!endlessRefused && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(endlessRefused.load()) << "the endless body's transfer goes on";
        for (const char* path : {"/exact", "/exact-gzip"})
        {
            Fetched fetched = Fetch(*fetcher, Request(server.Url(path)));
            ASSERT_TRUE(fetched.ok) << path << ": " << Std(fetched.result.error);
            EXPECT_EQ(fetched.result.body.Count(), Limit) << path;
        }
        // A response without a body may announce any length.
        Fetched head = Fetch(*fetcher, Request(server.Url("/announced"), "HEAD"));
        EXPECT_TRUE(head.ok) << Std(head.result.error);
        Fetched notModified = Fetch(*fetcher, Request(server.Url("/not-modified")));
        EXPECT_TRUE(notModified.ok) << Std(notModified.result.error);
        EXPECT_EQ(notModified.result.status, 304u);
    }

    // A response the client cannot read says which of its limits it passed, and no retry or
    // fallback takes it for a server that did not answer.
    TEST(Fetcher, AResponsePastAHeadLimitSaysWhichLimit)
    {
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            const std::string& t = request.target;
            std::string head = "HTTP/1.1 200 OK\r\n";
            if (t == "/long-line")
                head += "X-Long: " + std::string(10 << 20, 'a') + "\r\n";
            else if (t == "/long-name")
                head += std::string(1000, 'n') + ": v\r\n";
            else if (t == "/long-reason")
                head = "HTTP/1.1 200 " + std::string(2000, 'r') + "\r\n";
            else if (t == "/many-lines")
                for (int i = 0; i < 1000; ++i)
                    head += "X-Line-" + std::to_string(i) + ": " + std::string(60, 'v') + "\r\n";
            else
                head = "NOT HTTP AT ALL\r\n";
            exchange.Write(head + "Content-Length: 2\r\n\r\nhi");
            exchange.CloseAfter();
        });
        const struct
        {
            const char* path;
            uint8_t kind;
            const char* says;
        } cases[] = {
            {"/long-line", FetchErrorKind::TooLarge, "has a header line longer than 8192 bytes, the most Veskarind reads."},
            {"/long-name", FetchErrorKind::TooLarge,
             "has a header line whose name is longer than 256 bytes, the most Veskarind reads."},
            {"/long-reason", FetchErrorKind::TooLarge,
             "has a status line whose reason is longer than 1024 bytes, the most Veskarind reads."},
            {"/many-lines", FetchErrorKind::TooLarge,
             "has a header section longer than 32767 bytes, the most Veskarind reads."},
            {"/garbage", FetchErrorKind::BadResponse, "is not a well-formed HTTP response."},
        };
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        for (const auto& c : cases)
        {
            Fetched fetched = Fetch(*fetcher, Request(server.Url(c.path)));
            EXPECT_FALSE(fetched.ok) << c.path;
            EXPECT_EQ(fetched.result.errorKind, c.kind) << c.path;
            EXPECT_EQ(Std(fetched.result.error), "The response from " + server.HostAndPort() + " " + c.says) << c.path;
        }
    }

    TEST(Fetcher, KeepsConnectionsAndRetriesOnceWhenAKeptOneWasClosed)
    {
        std::atomic<int> served{0};
        HttpTestServer server([&](const HttpRequest& request, HttpExchange& exchange) {
            ++served;
            if (request.target == "/close")
            {
                exchange.Respond(200, {{"Connection", "close"}}, "bye");
                exchange.CloseAfter();
            }
            else if (request.target == "/then-close")
            {
                // Answers, then drops the connection while the client keeps it.
                exchange.Respond(200, {}, "ok");
                exchange.CloseAfter();
            }
            else
                exchange.Respond(200, {}, "ok");
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/1"))).ok);
        ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/2"))).ok);
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_EQ(fetcher->KeptConnectionCount(), 1u);

        // "Connection: close" is not kept.
        ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/close"))).ok);
        EXPECT_EQ(fetcher->KeptConnectionCount(), 0u);

        // The server closes a kept connection: the next request retries
        // silently on a new one.
        ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/then-close"))).ok);
        // The close reaches the client before the next request does, as a server's idle close
        // would: the kept connection is then known closed before anything is sent on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int connections = server.Connections();
        Fetched retried = Fetch(*fetcher, Request(server.Url("/3"), "POST"));
        ASSERT_TRUE(retried.ok) << Std(retried.result.error);
        EXPECT_GT(server.Connections(), connections);

        // Dropped: nothing is kept any more.
        fetcher->DropConnections();
        ASSERT_TRUE(Fetch(*fetcher, Request(server.Url("/4"))).ok);
        EXPECT_EQ(fetcher->KeptConnectionCount(), 0u);
    }

    // The pool is bounded in all, across servers, by evicting the connection returned first, and a
    // connection kept unused for longer than the idle lifetime is closed instead of reused.
    TEST(Fetcher, KeptConnectionsAreBoundedInAllAndExpire)
    {
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        const auto key = [](uint32_t i) { return "http://h" + std::to_string(i) + ".test"; };
        for (uint32_t i = 0; i < Fetcher::IdleConnectionLimit + 5; ++i)
            fetcher->ReturnConnection(View(key(i)), core::MakePtr<vyr::net::http::Client>());
        EXPECT_EQ(fetcher->KeptConnectionCount(), Fetcher::IdleConnectionLimit);
        bool reused = false;
        fetcher->TakeConnection(View(key(4)), false, &reused);
        EXPECT_FALSE(reused) << "the oldest are evicted";
        fetcher->TakeConnection(View(key(5)), false, &reused);
        EXPECT_TRUE(reused) << "the newer are kept";

        fetcher->SetIdleLifetime(50);
        fetcher->ReturnConnection(View(key(100)), core::MakePtr<vyr::net::http::Client>());
        fetcher->TakeConnection(View(key(100)), false, &reused);
        EXPECT_TRUE(reused) << "within its lifetime";
        fetcher->ReturnConnection(View(key(100)), core::MakePtr<vyr::net::http::Client>());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fetcher->TakeConnection(View(key(100)), false, &reused);
        EXPECT_FALSE(reused) << "past its lifetime";
        EXPECT_EQ(fetcher->KeptConnectionCount(), 0u) << "every expired one is closed";
    }

    TEST(Fetcher, FailuresSayWhatHappened)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) { exchange.Abort(); });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        Fetched none = Fetch(*fetcher, Request(server.Url("/x")));
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.result.errorKind, FetchErrorKind::NoResponse);
        EXPECT_EQ(Std(none.result.error), "No response from " + server.HostAndPort());

        // Nothing listening on a port is a refusal, not a server that did not answer.
        Fetched refused = Fetch(*fetcher, Request("http://127.0.0.1:1/"));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.result.errorKind, FetchErrorKind::ConnectionRefused);
        EXPECT_EQ(Std(refused.result.error), "127.0.0.1:1 refused the connection");

        Fetched user = Fetch(*fetcher, Request("http://user:secret@127.0.0.1:1/"));
        EXPECT_FALSE(user.ok);
        EXPECT_EQ(user.result.errorKind, FetchErrorKind::CannotLoad);
        EXPECT_EQ(Std(user.result.error), "http://127.0.0.1:1/ is not an address the HTTP client can take");

        Fetched method = Fetch(*fetcher, Request(server.Url("/x"), "BREW"));
        EXPECT_EQ(Std(method.result.error), "The HTTP client cannot make a BREW request");

        // A resolver that knows no name.
        vyr::net::detail::DnsFunctions unknown{
            [](const char*, uint16_t, uint32_t, void**) -> long { return 9003; },
            [](void*) {},
        };
        vyr::net::detail::SetDnsFunctionsForTesting(&unknown);
        Fetched lost = Fetch(*fetcher, Request("http://nowhere.test/"));
        vyr::net::detail::SetDnsFunctionsForTesting(nullptr);
        EXPECT_FALSE(lost.ok);
        EXPECT_EQ(lost.result.errorKind, FetchErrorKind::HostNotFound);
        EXPECT_EQ(Std(lost.result.error), "Could not find the server nowhere.test");
    }

    TEST(Fetcher, LocalNetworkAccessJudgesTheAddressItConnectsTo)
    {
        HttpTestServer server([](const HttpRequest&, HttpExchange& exchange) { exchange.Respond(200, {}, "ok"); });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        browser::ResourceRequest request = Request(server.Url("/"));
        request.initiatorOrigin = core::String("https://public.test");
        request.localNetworkAccess.enabled = 1;
        request.localNetworkAccess.initiatorSpace = browser::AddressSpace::Public;
        request.localNetworkAccess.secureContext = 1;
        Fetched blocked = Fetch(*fetcher, request);
        EXPECT_FALSE(blocked.ok);
        EXPECT_TRUE(blocked.result.blockedByLocalNetworkAccess);
        EXPECT_EQ(blocked.result.errorKind, FetchErrorKind::Other);
        EXPECT_NE(Std(blocked.result.error).find("Local Network Access"), std::string::npos);
        EXPECT_EQ(server.RequestCount(), 0u);

        // The loopback server's own origin is trustworthy and the same: allowed.
        std::string origin = server.Url("/");
        origin.pop_back();
        request.initiatorOrigin = core::String(View(origin));
        EXPECT_TRUE(Fetch(*fetcher, request).ok);

        // Granted loopback access passes too.
        request.initiatorOrigin = core::String("https://public.test");
        request.localNetworkAccess.loopbackNetworkGranted = 1;
        EXPECT_TRUE(Fetch(*fetcher, request).ok);

        // Reaching loopback where "local" was declared is refused.
        request.localNetworkAccess.targetSpaceDeclared = 1;
        request.localNetworkAccess.targetSpace = browser::AddressSpace::Local;
        EXPECT_TRUE(Fetch(*fetcher, request).result.blockedByLocalNetworkAccess);
    }

    // A cookie holding a control byte is dropped alone: the page and its other cookies arrive. A
    // tab inside a name or value is one (it reaches the jar as sent, not as a space); a tab around
    // the value is white space.
    TEST(Fetcher, ACookieWithAControlByteIsDroppedAlone)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/set")
                exchange.Write("HTTP/1.1 200 OK\r\nSet-Cookie: bad=a\x01" "b\r\nSet-Cookie: tab=a\x0b" "b\r\n"
                               "Set-Cookie: good=1\r\nSet-Cookie: del=\x7f\r\nSet-Cookie: inner=x\ty\r\n"
                               "Set-Cookie: na\tme=1\r\nSet-Cookie: lead=\tz\t\r\nContent-Length: 4\r\n\r\npage");
            else
                exchange.Respond(200, {}, request.Header("Cookie"));
        });
        browser::cookies::StandardCookieJar jar;
        core::RCPtr<Fetcher> fetcher = NewFetcher(&jar);
        Fetched set = Fetch(*fetcher, Request(server.Url("/set")));
        ASSERT_TRUE(set.ok) << Std(set.result.error);
        EXPECT_EQ(Text(set.result.body), "page");
        EXPECT_EQ(Text(Fetch(*fetcher, Request(server.Url("/echo"))).result.body), "good=1; lead=z");
    }

    // The page's own "localhost" is the loopback, and judged as such.
    TEST(Fetcher, LocalhostNamesLoadFromTheLoopback)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {}, request.Header("Host"));
        });
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        const std::string port = std::to_string(server.Port());
        for (const std::string host : {"localhost", "a.b.localhost"})
        {
            Fetched fetched = Fetch(*fetcher, Request("http://" + host + ":" + port + "/"));
            ASSERT_TRUE(fetched.ok) << host << ": " << Std(fetched.result.error);
            EXPECT_EQ(Text(fetched.result.body), host + ":" + port);
            EXPECT_EQ(fetched.result.addressSpace.Value(), browser::AddressSpace::Loopback);
        }
    }

    TEST(Fetcher, CookiesTravelWithEveryHopWhenCredentialsAllow)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            if (request.target == "/set-and-go")
                exchange.Respond(302, {{"Set-Cookie", "hop=1; Path=/"}, {"Location", "/echo"}}, "");
            else if (request.target == "/set")
                exchange.Respond(200, {{"Set-Cookie", "late=2; Path=/"}}, "");
            else
                exchange.Respond(200, {}, request.Header("Cookie"));
        });
        browser::cookies::StandardCookieJar jar;
        core::RCPtr<Fetcher> fetcher = NewFetcher(&jar);
        Fetched first = Fetch(*fetcher, Request(server.Url("/set-and-go")));
        ASSERT_TRUE(first.ok) << Std(first.result.error);
        EXPECT_EQ(Text(first.result.body), "hop=1");

        // Same-origin credentials from another origin: nothing sent, nothing kept.
        browser::ResourceRequest foreign = Request(server.Url("/set"));
        foreign.credentials = browser::CredentialsMode::SameOrigin;
        foreign.initiatorOrigin = core::String("http://other.test");
        ASSERT_TRUE(Fetch(*fetcher, foreign).ok);
        EXPECT_FALSE(server.Requests().back().HasHeader("Cookie"));
        Fetched echo = Fetch(*fetcher, Request(server.Url("/echo")));
        EXPECT_EQ(Text(echo.result.body), "hop=1");

        browser::ResourceRequest omit = Request(server.Url("/echo"));
        omit.credentials = browser::CredentialsMode::Omit;
        EXPECT_EQ(Text(Fetch(*fetcher, omit).result.body), "");

        // Without a jar, no cookies at all.
        core::RCPtr<Fetcher> plain = NewFetcher();
        EXPECT_EQ(Text(Fetch(*plain, Request(server.Url("/echo"))).result.body), "");
    }

    // A resolver that answers every name with 127.0.0.1 and counts its queries.
    struct CountingResolver
    {
        static inline int queries = 0;
        static inline DNS_RECORDA record{};

        static long Query(const char*, uint16_t, uint32_t, void** records)
        {
            ++queries;
            std::memset(&record, 0, sizeof record);
            record.wType = DNS_TYPE_A;
            const uint8_t loopback[4] = {127, 0, 0, 1};
            std::memcpy(&record.Data.A.IpAddress, loopback, 4);
            *records = &record;
            return 0;
        }
        static void Release(void*) {}
    };

    TEST(Fetcher, ResolvesOnceAndConnectsWhereItJudged)
    {
        HttpTestServer server([](const HttpRequest& request, HttpExchange& exchange) {
            exchange.Respond(200, {}, request.Header("Host"));
        });
        vyr::net::detail::DnsFunctions counting{&CountingResolver::Query, &CountingResolver::Release};
        vyr::net::detail::SetDnsFunctionsForTesting(&counting);
        CountingResolver::queries = 0;
        ASSERT_TRUE(vyr::net::ResolveHost("counted.test"_sv).HasValue());
        const int perResolution = CountingResolver::queries;
        CountingResolver::queries = 0;
        core::RCPtr<Fetcher> fetcher = NewFetcher();
        const std::string url = "http://counted.test:" + std::to_string(server.Port()) + "/";
        Fetched fetched = Fetch(*fetcher, Request(url));
        const int queries = CountingResolver::queries;

        // The name resolves to loopback: a public page without the grant is refused there.
        browser::ResourceRequest guarded = Request(url);
        guarded.initiatorOrigin = core::String("https://public.test");
        guarded.localNetworkAccess.enabled = 1;
        guarded.localNetworkAccess.secureContext = 1;
        Fetched blocked = Fetch(*fetcher, guarded);
        vyr::net::detail::SetDnsFunctionsForTesting(nullptr);

        ASSERT_TRUE(fetched.ok) << Std(fetched.result.error);
        EXPECT_EQ(Text(fetched.result.body), "counted.test:" + std::to_string(server.Port()));
        EXPECT_EQ(queries, perResolution);
        EXPECT_TRUE(blocked.result.blockedByLocalNetworkAccess);
    }

    TEST(Fetcher, FetchesOverTls)
    {
        std::string why;
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << why;
        for (vyr::test::TlsMode mode : {vyr::test::TlsMode::Tls12, vyr::test::TlsMode::Tls13})
        {
            HttpTestServer server(
                [](const HttpRequest&, HttpExchange& exchange) {
                    exchange.Respond(200, {{"Content-Encoding", "gzip"}}, compression::Gzip("secure"));
                },
                mode);
            core::RCPtr<Fetcher> fetcher = NewFetcher();
            Fetched fetched = Fetch(*fetcher, Request(server.Url("/")));
            ASSERT_TRUE(fetched.ok) << Std(fetched.result.error);
            EXPECT_EQ(Text(fetched.result.body), "secure");
            EXPECT_NE(fetched.result.timing.secureConnectionStart, 0);
        }
    }
}
}
