// The fetch records, the resource loader's own bodies for the operations an
// implementer may leave alone, and the small functions over results.

#include "browser/net/ResourceLoader.h"
#include "veskarind/FetchResult.h"
#include "veskarind/UserAgent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fetch_record_tests
{
namespace
{
    using namespace core::literals;

    // Copies by length, so a zero byte inside the view would be kept.
    std::string Std(core::StringView view)
    {
        return std::string(view.Data(), view.Length());
    }

    // Stops at the first zero byte, so it suits plain text and gives an empty array for "".
    core::Array<uint8_t> Bytes(const char* text)
    {
        core::Array<uint8_t> bytes;
        for (const char* p = text; *p != 0; ++p)
            bytes.PushBack(uint8_t(*p));
        return bytes;
    }

    // A loader that keeps every default: StartFetch answers at once.
    class WholeBodyLoader final : public browser::ResourceLoader
    {
    public:
        // Decides the outcome of both LoadLocalFileTyped and StartFetch.
        bool answer = true;
        int typedLoads = 0;

        bool LoadLocalFile(core::StringView, core::Array<uint8_t>*) override { return false; }
        // Fills both outputs whatever the answer is, and counts the call so a test can see that
        // the default Preload goes through here.
        bool LoadLocalFileTyped(core::StringView, core::Array<uint8_t>* bytes, core::String* type) override
        {
            ++typedLoads;
            *bytes = Bytes("x");
            *type = core::String("text/plain");
            return answer;
        }
        bool FetchResource(const browser::ResourceRequest&, browser::ResourceResponse*) override { return false; }
        // Calls done before returning. The response is a local variable, so its pointer is valid
        // only during that call. On success the body is the text of the request's address, which
        // lets a test choose the body through the address; on failure the response keeps its
        // defaults.
        void StartFetch(const browser::ResourceRequest& request,
                        core::Function<void(bool, browser::ResourceResponse*)> done) override
        {
            browser::ResourceResponse response;
            if (answer)
            {
                response.status = 200;
                response.body = Bytes(Std(request.url).c_str());
            }
            done(answer, &response);
        }
        bool IsReady() override { return true; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return false; }
    };

    // Writes each callback down as a line of text, so that the order and number of calls can be
    // compared in one go. The handlers capture this, so the log must outlive every fetch that
    // holds them.
    struct StreamLog
    {
        std::vector<std::string> events;

        browser::FetchStreamHandlers Handlers()
        {
            browser::FetchStreamHandlers handlers;
            // The size of the head's body is logged to show that the bytes come through the body
            // handler and not along with the headers.
            handlers.headers = [this](bool ok, browser::ResourceResponse* head) {
                events.push_back(std::string("headers ") + (ok ? "true" : "false") + " body " +
                                 std::to_string(head->body.Count()));
            };
            handlers.body = [this](core::Array<uint8_t> bytes) {
                events.push_back("body " + std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()));
            };
            handlers.end = [this](bool ok) { events.push_back(std::string("end ") + (ok ? "true" : "false")); };
            return handlers;
        }
    };

    TEST(FetchRecords, RequestDefaultsAndMoves)
    {
        browser::ResourceRequest request;
        EXPECT_EQ(Std(request.method), "GET");
        EXPECT_EQ(request.credentials, browser::CredentialsMode::Include);
        EXPECT_TRUE(request.initiatorOrigin.IsEmpty());
        EXPECT_EQ(request.localNetworkAccess.enabled, 0);
        EXPECT_TRUE(request.followRedirects);

        request = veskarind::MakeGetRequest("http://h.test/"_sv);
        request.body = Bytes("abc");
        // The cast does the work of std::move. The checks below require the source to end up
        // empty, which is more than C++ promises for a moved-from object in general.
        browser::ResourceRequest moved = static_cast<browser::ResourceRequest&&>(request);
        EXPECT_EQ(Std(moved.url), "http://h.test/");
        ASSERT_EQ(moved.headers.Count(), 1u);
        EXPECT_EQ(Std(moved.headers[0].first), "Accept");
        EXPECT_EQ(Std(moved.headers[0].second), "*/*");
        EXPECT_TRUE(request.url.IsEmpty());
        EXPECT_TRUE(request.headers.IsEmpty());
        EXPECT_TRUE(request.body.IsEmpty());

        browser::LocalNetworkAccessPolicy policy;
        policy.enabled = 1;
        policy.targetSpaceDeclared = 1;
        policy.secureContext = 1;
        // Reset clears enabled and targetSpaceDeclared but keeps secureContext, so it is not the
        // same as assigning a fresh policy.
        policy.Reset();
        EXPECT_EQ(policy.enabled, 0);
        EXPECT_EQ(policy.targetSpaceDeclared, 0);
        EXPECT_EQ(policy.secureContext, 1);
    }

    TEST(FetchRecords, DefaultStreamedFetchAdaptsAWholeBodyFetch)
    {
        WholeBodyLoader loader;
        browser::ResourceRequest request;
        request.url = core::String("abc");
        StreamLog ok;
        // The loader answers within the call, so the events are complete when it returns. The
        // returned id is 0, and the address "abc" comes back as the body.
        EXPECT_EQ(loader.StartStreamedFetch(request, ok.Handlers()), 0u);
        EXPECT_EQ(ok.events, (std::vector<std::string>{"headers true body 0", "body abc", "end true"}));

        request.url = core::String("");
        StreamLog empty;
        // An empty body gives no body event at all, yet the end is still reported.
        loader.StartStreamedFetch(request, empty.Handlers());
        EXPECT_EQ(empty.events, (std::vector<std::string>{"headers true body 0", "end true"}));

        loader.answer = false;
        StreamLog failed;
        // After a failure, headers with false is the last event and no end follows. A caller that
        // waits for end to clean up would wait for ever.
        loader.StartStreamedFetch(request, failed.Handlers());
        EXPECT_EQ(failed.events, (std::vector<std::string>{"headers false body 0"}));
    }

    TEST(FetchRecords, OtherDefaultsOfTheLoader)
    {
        WholeBodyLoader loader;
        int calls = 0;
        bool result = false;
        // The default Preload loads through LoadLocalFileTyped and reports before it returns,
        // which is why the locals captured by reference are still alive.
        loader.Preload("u"_sv, [&](bool ok) {
            ++calls;
            result = ok;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(result);
        EXPECT_EQ(loader.typedLoads, 1);

        core::Array<uint8_t> bytes;
        core::String type;
        loader.Prefetch("u"_sv);
        // The default keeps nothing, so there is nothing to take even though the same address was
        // preloaded above.
        EXPECT_FALSE(loader.TakePreload("u"_sv, &bytes, &type));
        bool called = false;
        browser::SocketHandlers handlers;
        handlers.opened = [&](bool) { called = true; };
        // The id 0 means that no socket was opened. The opened handler is not called, not even
        // with false, so a caller has to look at the returned id.
        EXPECT_EQ(loader.OpenSocket("h"_sv, 80, false, browser::LocalNetworkAccessPolicy(),
                                    static_cast<browser::SocketHandlers&&>(handlers)),
                  0u);
        // No operation ever handed out the id 1. The defaults must accept it and simply return.
        loader.SocketSend(1, Bytes("x"));
        loader.SocketClose(1);
        loader.CancelFetch(1);
        EXPECT_FALSE(called);
    }

    TEST(FetchRecords, ResultsBecomeResponses)
    {
        // This result has neither an address nor a status, as for a local file. The response takes
        // the address passed in, reports 200 OK and gets a Content-Type header made from
        // contentType.
        veskarind::FetchResult file;
        file.contentType = core::String("text/html");
        file.body = Bytes("<p>");
        browser::ResourceResponse fromFile;
        veskarind::MakeResourceResponse("file:///x.html"_sv, static_cast<veskarind::FetchResult&&>(file), &fromFile);
        EXPECT_EQ(Std(fromFile.url), "file:///x.html");
        EXPECT_EQ(fromFile.status, 200u);
        EXPECT_EQ(Std(fromFile.statusText), "OK");
        ASSERT_EQ(fromFile.headers.Count(), 1u);
        EXPECT_EQ(Std(fromFile.headers[0].first), "Content-Type");
        EXPECT_EQ(fromFile.body.Count(), 3u);

        veskarind::FetchResult http;
        // The result's own address, the one after the redirect, wins over the requested one passed
        // to MakeResourceResponse.
        http.url = core::String("http://h.test/final");
        http.status = 404;
        http.statusText = core::String("");
        http.redirected = true;
        http.redirectedFrom.PushBack(core::String("http://h.test/"));
        http.contentType = core::String("text/plain");
        http.addressSpace = browser::AddressSpace::Local;
        // The header is already in the list, so contentType must not add a second one; the count
        // below stays at 1.
        http.headers.PushBack(core::StringPair{core::String("content-type"), core::String("text/plain")});
        // An empty status text leaves no trailing space. Both status checks come before the result
        // is moved into the response.
        EXPECT_EQ(Std(veskarind::HttpStatusText(http)), "HTTP 404");
        http.statusText = core::String("Not Found");
        EXPECT_EQ(Std(veskarind::HttpStatusText(http)), "HTTP 404 Not Found");
        browser::ResourceResponse fromHttp;
        veskarind::MakeResourceResponse("http://h.test/"_sv, static_cast<veskarind::FetchResult&&>(http), &fromHttp);
        EXPECT_EQ(Std(fromHttp.url), "http://h.test/final");
        EXPECT_TRUE(fromHttp.redirected);
        ASSERT_EQ(fromHttp.redirectedFrom.Count(), 1u);
        EXPECT_EQ(Std(fromHttp.redirectedFrom[0]), "http://h.test/");
        EXPECT_EQ(fromHttp.status, 404u);
        EXPECT_EQ(fromHttp.headers.Count(), 1u);
        EXPECT_EQ(fromHttp.addressSpace.Value(), browser::AddressSpace::Local);
        // The move also empties the optional address space of the source.
        EXPECT_FALSE(http.addressSpace.HasValue());

        veskarind::FetchResult failed;
        // Fail records the kind and the message and returns false, so a function returning bool
        // can fail in one statement. Clear then resets both.
        EXPECT_FALSE(failed.Fail(veskarind::FetchErrorKind::NoResponse, core::String("gone")));
        EXPECT_EQ(failed.errorKind, veskarind::FetchErrorKind::NoResponse);
        failed.Clear();
        EXPECT_TRUE(failed.error.IsEmpty());
        EXPECT_EQ(failed.errorKind, 0);
    }

    TEST(FetchRecords, PlainContentLength)
    {
        const struct
        {
            std::vector<std::pair<const char*, const char*>> headers;
            // The value -2 stands for 9999999999999999999, which fits in an unsigned 64-bit number
            // but not in this signed field.
            long long expected;  // -1: no answer
        } cases[] = {
            {{{"Content-Length", " 42 "}}, 42},
            {{{"content-length", "0"}}, 0},
            {{{"Content-Encoding", "gzip"}, {"Content-Length", "42"}}, -1},
            {{{"Content-Encoding", " IDENTITY "}, {"Content-Length", "7"}}, 7},
            {{{"Content-Encoding", "  "}, {"Content-Length", "7"}}, 7},
            {{{"Content-Length", "4 2"}}, -1},
            {{{"Content-Length", ""}}, -1},
            {{{"Content-Length", "+5"}}, -1},
            {{{"Content-Length", "9999999999999999999"}}, -2},
            {{{"Content-Length", "10000000000000000000"}}, -1},
            {{{"Content-Length", "3"}, {"Content-Length", "4"}}, 3},
            {{}, -1},
        };
        // Spaces around a value are ignored, but a space inside it, a sign or an empty value gives
        // no answer. Nineteen digits are accepted and twenty are refused, even where the number
        // would still fit. Of two lengths the first counts. With gzip the length is that of the
        // encoded bytes, so there is no answer, while a blank encoding or identity in any letter
        // case changes nothing.
        for (const auto& c : cases)
        {
            core::StringPairArray headers;
            for (const auto& header : c.headers)
                headers.PushBack(core::StringPair{core::String(header.first), core::String(header.second)});
            const core::Optional<uint64_t> length = veskarind::PlainContentLength(headers);
            if (c.expected == -1)
                EXPECT_FALSE(length.HasValue());
            else if (c.expected == -2)
                EXPECT_EQ(length.Value(), 9999999999999999999ull);
            else
                EXPECT_EQ(length.Value(), uint64_t(c.expected));
        }
    }

    TEST(FetchRecords, AddressesForDisplayLeaveOutCredentials)
    {
        // Only an @ in the host part marks credentials: user:pw@ goes, while the port and the
        // later @ in the query stay. An @ in a path is kept, and so is the one in a mailto
        // address, which has no host part.
        EXPECT_EQ(Std(veskarind::URLForDisplay("http://user:pw@h.test:8/p?q@x"_sv)), "http://h.test:8/p?q@x");
        EXPECT_EQ(Std(veskarind::URLForDisplay("http://h.test/a@b"_sv)), "http://h.test/a@b");
        EXPECT_EQ(Std(veskarind::URLForDisplay("mailto:a@b"_sv)), "mailto:a@b");
    }

    TEST(UserAgent, NamesTheProgramAndWindows)
    {
        EXPECT_EQ(Std(veskarind::MakeUserAgent("1.2.3"_sv, 10, 0)),
                  "Veskarind/1.2.3 (Windows NT 10.0; Win64; x64)");
        const std::string agent = Std(veskarind::UserAgent());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The running system's version varies, so its numbers are not checked.
        EXPECT_EQ(agent.rfind("Veskarind/", 0), 0u);
        EXPECT_NE(agent.find("(Windows NT "), std::string::npos);
        // Two calls must return the same buffer, so the text is kept and not built anew each time.
        EXPECT_EQ(veskarind::UserAgent().Data(), veskarind::UserAgent().Data());
    }
}
}
