// navigator.sendBeacon against loopback servers: what each kind of data sends, the CORS mode its
// type gives, the quota, the refusals, and a beacon that goes on after its document is left.

#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace beacon_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    class BeaconTest : public scripting_tests::LoopbackPageFixture<BeaconTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool crossOrigin)
        {
            if (crossOrigin && request.method == "OPTIONS")
                return HttpResponse(204, "No Content",
                                    {{"Access-Control-Allow-Origin", request.Header("Origin")},
                                     {"Access-Control-Allow-Credentials", "true"},
                                     {"Access-Control-Allow-Headers", "content-type"}},
                                    "");
            return HttpResponse(204, "No Content", {}, "");
        }

        std::string Text(const javascript::Value& value)
        {
            const core::String text = javascript::ToString(engine.GetRuntime(), value)->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        // The POST the server got for the target, after turning the loop until one came; null when
        // none came.
        const ServedRequest* Arrived(browser::test::ScriptedHttpServer& at, const std::string& target)
        {
            bool found = false;
            TurnUntil(
                [&] {
                    for (const ServedRequest& request : at.Requests())
                        if (request.target == target && request.method == "POST")
                        {
                            m_arrived = request;
                            found = true;
                        }
                    return found;
                },
                std::chrono::milliseconds(10000));
            return found ? &m_arrived : nullptr;
        }

    private:
        ServedRequest m_arrived;
    };

    TEST_F(BeaconTest, EachKindOfDataIsPostedWithItsType)
    {
        struct Case
        {
            const char* target;
            const char* data;
            const char* body;
            // Empty: no Content-Type header.
            const char* contentType;
        };
        const Case cases[] = {
            {"/text", "'last words'", "last words", "text/plain;charset=UTF-8"},
            {"/params", "new URLSearchParams('a=1&b=x y')", "a=1&b=x+y", "application/x-www-form-urlencoded;charset=UTF-8"},
            {"/buffer", "new Uint8Array([104, 105]).buffer", "hi", ""},
            {"/view", "new Uint8Array([104, 105, 33])", "hi!", ""},
            {"/blob", "new Blob(['{\"n\":1}'], {type: 'application/json'})", "{\"n\":1}", "application/json"},
            {"/untyped-blob", "new Blob(['raw'])", "raw", ""},
            {"/none", "undefined", "", ""},
            {"/null", "null", "", ""},
        };
        for (const Case& c : cases)
        {
            const std::string script = std::string("navigator.sendBeacon('") + c.target + "', " + c.data + ")";
            EXPECT_EQ(Text(Run(script.c_str())), "true") << c.target;
            const ServedRequest* request = Arrived(*server, c.target);
            ASSERT_NE(request, nullptr) << c.target;
            EXPECT_EQ(request->body, c.body) << c.target;
            EXPECT_EQ(request->Header("Content-Type"), c.contentType) << c.target;
        }
        // A form's fields go as multipart, the boundary in the type.
        EXPECT_EQ(Text(Run("var f = new FormData(); f.append('k', 'v'); navigator.sendBeacon('/form', f)")), "true");
        const ServedRequest* form = Arrived(*server, "/form");
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u) << form->Header("Content-Type");
        EXPECT_NE(form->body.find("name=\"k\"\r\n\r\nv\r\n"), std::string::npos) << form->body;
    }

    // A type no form could send makes the beacon a CORS request: another origin is asked first.
    TEST_F(BeaconTest, ATypeAFormCannotSendIsPreflightedAtAnotherOrigin)
    {
        EXPECT_EQ(Text(Run("navigator.sendBeacon(other + 'typed', new Blob(['{}'], {type: 'application/json'}))")), "true");
        const ServedRequest* posted = Arrived(*other, "/typed");
        ASSERT_NE(posted, nullptr);
        bool preflighted = false;
        for (const ServedRequest& request : other->Requests())
            preflighted = preflighted || (request.method == "OPTIONS" && request.target == "/typed");
        EXPECT_TRUE(preflighted);
        EXPECT_EQ(posted->Header("Origin") + "/", server->Url("/"));
        // Plain text needs no preflight.
        other->ClearRequests();
        EXPECT_EQ(Text(Run("navigator.sendBeacon(other + 'plain', 'x')")), "true");
        ASSERT_NE(Arrived(*other, "/plain"), nullptr);
        for (const ServedRequest& request : other->Requests())
            EXPECT_NE(request.method, "OPTIONS");
    }

    TEST_F(BeaconTest, TheQuotaAndTheRefusedArguments)
    {
        // Past the keepalive quota nothing is queued and the answer is false.
        EXPECT_EQ(Text(Run("navigator.sendBeacon('/big', 'x'.repeat(64 * 1024 + 1))")), "false");
        EXPECT_EQ(Text(Run("navigator.sendBeacon('/fits', 'x'.repeat(64 * 1024))")), "true");
        ASSERT_NE(Arrived(*server, "/fits"), nullptr);
        EXPECT_EQ(Last("/big"), nullptr);
        const char* refused[] = {
            "navigator.sendBeacon('ftp://example.com/', 'x')",
            "navigator.sendBeacon('http://[', 'x')",
            "navigator.sendBeacon('data:text/plain,x', 'x')",
            "navigator.sendBeacon('/s', new ReadableStream())",
            "navigator.sendBeacon()",
        };
        for (const char* script : refused)
            EXPECT_EQ(Text(Run((std::string("try { ") + script + "; 'sent' } catch (e) { e.name }").c_str())),
                      "TypeError")
                << script;
    }

    // The page's last report: a beacon sent just before the document is replaced (a click that
    // navigates, a hidden page) still reaches the server, whose answer nobody reads.
    TEST_F(BeaconTest, ABeaconSentAsTheDocumentIsLeftStillArrives)
    {
        EXPECT_EQ(Text(Run("navigator.sendBeacon('/bye', 'gone')")), "true");
        page->ResetForNewDocument();
        page->LoadHTML("<p>next</p>");
        window = engine.FindWindowOfPage(page.Get());
        const ServedRequest* request = Arrived(*server, "/bye");
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->body, "gone");
        // The new document's beacons have the whole quota again once the old one's has ended.
        EXPECT_EQ(Text(Run("navigator.sendBeacon('/again', 'x'.repeat(64 * 1024))")), "true");
        ASSERT_NE(Arrived(*server, "/again"), nullptr);
    }
}
}
