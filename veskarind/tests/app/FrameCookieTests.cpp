// The SameSite cookies of a site go only with requests of documents that are, with every document
// above them, same-site with the top-level one. Site S (127.0.0.1) sets a Strict, a Lax and a
// default (Lax) cookie; a tab then shows frame arrangements in which one document asks S for a
// picture, a style sheet, a script, a frame, a form's POST into a frame, a credentialed fetch() and
// XMLHttpRequest, a fetch() through a redirect, a WebSocket's handshake, a worker's fetch(), and reads
// document.cookie. T (127.0.0.2) is the
// other site. Every request to S is recorded with the cookies it carried. The expected values are
// headless Chromium's on the same pages.

#include "browser/cookies/CookieJar.h"
#include "browser/net/CharacterReferences.h"
#include "browser/net/URL.h"
#include "core/tests/TestSupport.h"
#include "veskarind/PageHost.h"
#include "veskarind/Tab.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veskarind::test
{
    namespace frame_cookie_tests
    {
    namespace
    {
        constexpr uint8_t OtherSiteHost = 2;
        constexpr const char* AllCookies = "s=1; l=1; d=1";
        // What each arrangement's document asks S for, by the label its requests carry.
        constexpr const char* Kinds[] = {"img", "style", "script", "frame", "form", "fetch", "xhr", "redirect", "socket",
                                         "worker", "cookie"};

        std::string AttributeEscaped(const std::string& text)
        {
            return core::test::Std(browser::EscapeHTML(core::test::View(text), true).View());
        }

        // Every byte but the unreserved ones of a URL component encoded, as a "data:" address holds markup.
        std::string PercentEncoded(const std::string& text)
        {
            core::String out;
            for (const char c : text)
                browser::AppendPercentEncoded(out, static_cast<unsigned char>(c), browser::PercentEncodeSet::Component);
            return core::test::Std(out.View());
        }
    }

    class FrameCookieTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            browser::cookies::UseProcessCookieJar(&jar);
            tab.paintWorker = &worker;
            tab.pageArea[2] = 400;
            tab.pageArea[3] = 300;
        }

        void TearDown() override { browser::cookies::UseProcessCookieJar(nullptr); }

        // The document that makes every kind of request to S, its labels starting with the name.
        std::string RequestingDocument(const std::string& name) const
        {
            const std::string echo = home.Url("/echo/" + name + "/");
            return "<img src=\"" + echo + "img\"><link rel=stylesheet href=\"" + echo + "style\"><script src=\"" + echo +
                   "script\"></script><iframe src=\"" + echo + "frame\"></iframe><iframe name=sink></iframe>"
                   "<form method=post action=\"" + echo + "form\" target=sink><input name=a value=1></form>"
                   "<script>var c; try { c = document.cookie } catch (e) { c = 'threw' }"
                   "fetch('" + echo + "fetch', {credentials: 'include', mode: 'no-cors'});"
                   "fetch('" + home.Url("/bounce/" + name + "/redirect") + "', {credentials: 'include', mode: 'no-cors'});"
                   "var x = new XMLHttpRequest(); x.open('GET', '" + echo + "xhr'); x.withCredentials = true; x.send();"
                   "new Image().src = '" + echo + "cookie?' + encodeURIComponent(c);"
                   "try { new WebSocket('" + echo + "socket'.replace('http:', 'ws:')) } catch (e) {}"
                   "try { new Worker(URL.createObjectURL(new Blob([\"fetch('" + echo +
                   "worker', {credentials: 'include', mode: 'no-cors'})\"], {type: 'text/javascript'}))) } catch (e) {}"
                   "document.forms[0].submit();</script>";
        }

        std::string TopDocument(const std::string& name) const
        {
            if (name == "top")
                return RequestingDocument(name);
            if (name == "same")
                return "<iframe src=\"" + home.Url("/doc/same") + "\"></iframe>";
            if (name == "cross")
                return "<iframe src=\"" + other.Url("/doc/cross") + "\"></iframe>";
            if (name == "sandboxed")
                return "<iframe sandbox=\"allow-scripts allow-forms\" srcdoc=\"" +
                       AttributeEscaped(RequestingDocument(name)) + "\"></iframe>";
            if (name == "srcdoc")
                return "<iframe srcdoc=\"" + AttributeEscaped(RequestingDocument(name)) + "\"></iframe>";
            if (name == "data")
                return "<iframe src=\"data:text/html," + PercentEncoded(RequestingDocument(name)) + "\"></iframe>";
            if (name == "nested")
                return "<iframe src=\"" + other.Url("/mid/nested") + "\"></iframe>";
            // A frame that navigates itself, or submits a form into itself, to S.
            if (name == "crossself" || name == "crossform")
                return "<iframe src=\"" + other.Url((name == "crossself" ? "/self/" : "/form/") + name) + "\"></iframe>";
            if (name == "sameself")
                return "<iframe src=\"" + home.Url("/self/" + name) + "\"></iframe>";
            // Another site's frame that sends its own child frame to S.
            if (name == "nestedself")
                return "<iframe src=\"" + other.Url("/named/" + name) + "\"></iframe>";
            if (name == "jump")
                return "<iframe src=\"" + home.Url("/jump/" + name) + "\"></iframe>";
            if (name == "objectjump")
                return "<object data=\"" + home.Url("/jump/" + name) + "\"></object>";
            if (name == "sandboxedjump")
                return "<iframe sandbox=\"allow-scripts\" src=\"" + home.Url("/jump/" + name) + "\"></iframe>";
            if (name == "roundtrip")
                return "<iframe src=\"" + home.Url("/away/" + name) + "\"></iframe>";
            // A frame redirected to an address of another scheme; the top page reports where it is.
            if (name == "todata" || name == "tojavascript" || name == "toblank")
                return "<iframe src=\"" + home.Url("/off/" + name) + "\" onload=\"new Image().src = '" +
                       home.Url("/echo/" + name + "/cookie") +
                       "?' + encodeURIComponent(this.contentWindow.location.href)\"></iframe>";
            return "<iframe src=\"" + home.Url("/doc/" + name) + "\"></iframe>";
        }

        void Serve(const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange, bool atHome)
        {
            const std::string target = request.target;
            const size_t question = target.find('?');
            const std::string path = target.substr(0, question);
            const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
            // "/word/name/kind": the parts after the first slash.
            std::string parts[3];
            size_t from = 1;
            for (std::string& part : parts)
            {
                const size_t slash = path.find('/', from);
                part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
                from = slash == std::string::npos ? path.size() : slash + 1;
            }
            if (atHome && (parts[0] == "echo" || parts[0] == "doc"))
            {
                const std::string label = parts[1] + "/" + (parts[0] == "doc" ? std::string("load") : parts[2]);
                std::lock_guard<std::mutex> hold(m_lock);
                m_seen[label] = parts[2] == "cookie" ? core::test::Std(browser::PercentDecode(core::test::View(query)).View()) : request.Header("Cookie");
            }
            const vyr::test::HeaderList html = {{"Content-Type", "text/html"}};
            if (parts[0] == "set")
                exchange.Respond(200,
                                 {{"Content-Type", "text/html"},
                                  {"Set-Cookie", "s=1; SameSite=Strict; Max-Age=3600"},
                                  {"Set-Cookie", "l=1; SameSite=Lax; Max-Age=3600"},
                                  {"Set-Cookie", "d=1; Max-Age=3600"}},
                                 "<title>set</title>");
            else if (parts[0] == "bounce")
                exchange.Respond(302, {{"Location", "/echo/" + parts[1] + "/" + parts[2]}}, "");
            else if (parts[0] == "top")
                exchange.Respond(200, html, "<title>" + parts[1] + "</title>" + TopDocument(parts[1]));
            else if (parts[0] == "doc")
                exchange.Respond(200, html, RequestingDocument(parts[1]));
            else if (parts[0] == "self")
                exchange.Respond(200, html, "<script>location.href = '" + home.Url("/echo/" + parts[1] + "/self") + "'</script>");
            else if (parts[0] == "form")
                exchange.Respond(200, html,
                                 "<form method=post action=\"" + home.Url("/echo/" + parts[1] + "/form") +
                                     "\"><input name=a value=1></form><script>document.forms[0].submit()</script>");
            else if (parts[0] == "named")
                exchange.Respond(200, html,
                                 "<iframe name=inner></iframe><script>window.open('" +
                                     home.Url("/echo/" + parts[1] + "/named") + "', 'inner')</script>");
            // A frame of S redirected to T, whose document reports what it may reach.
            else if (parts[0] == "jump")
                exchange.Respond(302, {{"Location", other.Url("/evil/" + parts[1])}}, "");
            // S to T and back to S.
            else if (parts[0] == "away")
                exchange.Respond(302, {{"Location", other.Url("/homeward/" + parts[1])}}, "");
            else if (parts[0] == "homeward")
                exchange.Respond(302, {{"Location", home.Url("/evil/" + parts[1])}}, "");
            else if (parts[0] == "evil")
                exchange.Respond(200, html,
                                 "<script>var r = []; try { parent.document.title; r.push('read') } catch (e) { r.push(e.name) }"
                                 "try { r.push(document.cookie) } catch (e) { r.push(e.name) }"
                                 "r.push(location.href, self.origin);"
                                 "new Image().src = '" + home.Url("/echo/" + parts[1] + "/cookie") +
                                     "?' + encodeURIComponent(r.join('|'))</script>");
            // Were the redirect followed, its document would say so where the top page reports.
            else if (parts[0] == "off")
            {
                const std::string ran = "<script>new Image().src = '" + home.Url("/echo/" + parts[1] + "/cookie") + "?ran'</script>";
                const std::string location = parts[1] == "todata"         ? "data:text/html," + PercentEncoded(ran)
                                             : parts[1] == "tojavascript" ? "javascript:'" + PercentEncoded(ran) + "'"
                                                                          : std::string("about:blank");
                exchange.Respond(302, {{"Location", location}}, "");
            }
            // A frame redirected to its own top page's address; only the top page reports its frame.
            else if (parts[0] == "back")
                exchange.Respond(302, {{"Location", home.Url("/loop/" + parts[1])}}, "");
            else if (parts[0] == "loop")
                exchange.Respond(200, html,
                                 "<title>" + parts[1] + "</title><iframe src=\"" + home.Url("/back/" + parts[1]) +
                                     "\" onload=\"if (window == top) new Image().src = '" +
                                     home.Url("/echo/" + parts[1] + "/cookie") +
                                     "?' + encodeURIComponent(this.contentDocument.title + '|' + this.contentWindow.location.href)\"></iframe>");
            // An object redirected to its own page's address: its error event, or what it shows.
            else if (parts[0] == "objectback")
                exchange.Respond(302, {{"Location", home.Url("/objectloop/" + parts[1])}}, "");
            else if (parts[0] == "objectloop")
            {
                const std::string report = "new Image().src = '" + home.Url("/echo/" + parts[1] + "/cookie") + "?' + ";
                exchange.Respond(200, html,
                                 "<title>" + parts[1] + "</title><object data=\"" + home.Url("/objectback/" + parts[1]) +
                                     "\" onload=\"if (window == top) " + report +
                                     "encodeURIComponent('load|' + this.contentDocument.title)\" onerror=\"if (window == top) " +
                                     report + "'error'\"></object>");
            }
            else if (parts[0] == "mid")
                exchange.Respond(200, html, "<iframe src=\"" + home.Url("/doc/" + parts[1]) + "\"></iframe>");
            else
                exchange.Respond(200, {{"Content-Type", "text/plain"}}, "");
        }

        void Load(const std::string& address)
        {
            tab.Navigate(core::test::View(address), {});
            for (int i = 0; i < 4000 && tab.IsLoading(); ++i)
            {
                tab.Update(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_FALSE(tab.IsLoading()) << address;
        }

        // Runs the tab until every label is recorded or ten seconds have passed; the cookies each
        // request carried, "(not sent)" for one that never came.
        std::map<std::string, std::string> Seen(const std::vector<std::string>& labels)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const auto all = [&] {
                std::lock_guard<std::mutex> hold(m_lock);
                for (const std::string& label : labels)
                    if (m_seen.find(label) == m_seen.end())
                        return false;
                return true;
            };
            while (!all() && std::chrono::steady_clock::now() < deadline)
            {
                tab.Update(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::map<std::string, std::string> out;
            std::lock_guard<std::mutex> hold(m_lock);
            for (const std::string& label : labels)
            {
                const auto found = m_seen.find(label);
                out[label] = found == m_seen.end() ? std::string("(not sent)") : found->second;
            }
            return out;
        }

        browser::cookies::StandardCookieJar jar;
        browser::graphics::PaintThread::Worker worker;
        std::mutex m_lock;
        std::map<std::string, std::string> m_seen;
        vyr::test::HttpTestServer home{[this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            Serve(request, exchange, true);
        }};
        vyr::test::HttpTestServer other{
            [this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) { Serve(request, exchange, false); },
            [] {
                vyr::test::LoopbackServerOptions options;
                options.ipv4Host = OtherSiteHost;
                return options;
            }()};
        Tab tab;
    };

    // Arrangements (the requesting document last) x request kinds x the three cookies: a document
    // whose chain up to the top is all of site S sends all three; one of another site, an opaque
    // one (a sandboxed srcdoc or a "data:" document), one below another site's frame, and one under
    // another site's top page send none, on every route, the frame's own load of S included.
    TEST_F(FrameCookieTest, OnlyDocumentsSameSiteWithEveryAncestorSendTheirSitesSameSiteCookies)
    {
        Load(home.Url("/set"));
        ASSERT_EQ(3u, jar.CookieCount());

        struct Row
        {
            const char* name;
            // Whether the top page is T's.
            bool otherTop;
            // The cookies every request of the row carries.
            const char* sent;
            // Whether the frame's own document came from S, and what its document.cookie shows.
            bool loadedFromHome;
            const char* documentCookie;
        };
        // A srcdoc document's document.cookie is its parent's, whose origin it has. A "data:"
        // document's is the empty string, as HTML has it for a document whose address is not http
        // or https (a reference browser throws a SecurityError there).
        const Row rows[] = {
            {"top", false, AllCookies, false, AllCookies},
            {"same", false, AllCookies, true, AllCookies},
            {"srcdoc", false, AllCookies, false, AllCookies},
            {"cross", false, "", false, ""},
            {"sandboxed", false, "", false, "threw"},
            {"data", false, "", false, ""},
            {"nested", false, "", true, ""},
            {"thirdparty", true, "", true, ""},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            const std::string name = row.name;
            Load((row.otherTop ? other : home).Url("/top/" + name));
            ASSERT_TRUE(tab.HasPage());
            std::vector<std::string> labels;
            for (const char* kind : Kinds)
                labels.push_back(name + "/" + kind);
            if (row.loadedFromHome)
                labels.push_back(name + "/load");
            const std::map<std::string, std::string> seen = Seen(labels);
            for (const std::string& label : labels)
            {
                const bool cookieRead = label == name + "/cookie";
                EXPECT_EQ(cookieRead ? row.documentCookie : row.sent, seen.at(label)) << label;
            }
        }
        // Nothing a cross-site document did stored a cookie of its own or changed S's.
        EXPECT_EQ(3u, jar.CookieCount());
    }

    // A frame's navigation is judged by the documents above the frame and by the document that
    // started it: a frame of T below S that sends itself to S (by its location or by a form into
    // itself) is cross-site although its parent is S's, and so is T's navigation of a frame of its
    // own to S; a frame of S that sends itself to S is same-site.
    TEST_F(FrameCookieTest, AFramesNavigationToTheSiteIsCrossSiteWhenItsInitiatorOrAnAncestorIs)
    {
        Load(home.Url("/set"));
        ASSERT_EQ(3u, jar.CookieCount());
        const struct
        {
            const char* name;
            const char* label;
            const char* sent;
        } rows[] = {
            {"sameself", "sameself/self", AllCookies},
            {"crossself", "crossself/self", ""},
            {"crossform", "crossform/form", ""},
            {"nestedself", "nestedself/named", ""},
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            Load(home.Url(std::string("/top/") + row.name));
            ASSERT_TRUE(tab.HasPage());
            EXPECT_EQ(row.sent, Seen({row.label}).at(row.label));
        }
    }

    // A frame's document has the address that answered: a frame (or an object) of S that S
    // redirects to T is T's document (its parent is out of reach, it sees no cookie of S and its
    // location and origin are T's), a sandboxed one stays sandboxed, one sent from S through T back
    // to S is S's; a frame redirected to an ancestor's address stays blank, as one whose source
    // named it would, and so does one redirected to a "data:", "javascript:" or "about:blank"
    // address (a network error, whose document the parent may reach).
    TEST_F(FrameCookieTest, ARedirectedFrameIsTheDocumentOfTheAddressThatAnswered)
    {
        Load(home.Url("/set"));
        ASSERT_EQ(3u, jar.CookieCount());
        const std::string homeOrigin = home.Url("");
        const std::string otherOrigin = other.Url("");
        const struct
        {
            const char* top;
            const char* name;
            std::string expected;
        } rows[] = {
            {"/top/", "jump", "SecurityError||" + other.Url("/evil/jump") + "|" + otherOrigin},
            {"/top/", "objectjump", "SecurityError||" + other.Url("/evil/objectjump") + "|" + otherOrigin},
            {"/top/", "sandboxedjump", "SecurityError|SecurityError|" + other.Url("/evil/sandboxedjump") + "|null"},
            {"/top/", "roundtrip", "read|" + std::string(AllCookies) + "|" + home.Url("/evil/roundtrip") + "|" + homeOrigin},
            {"/loop/", "loop", "|about:blank"},
            {"/objectloop/", "objectloop", "error"},
            {"/top/", "todata", "about:blank"},
            {"/top/", "tojavascript", "about:blank"},
            {"/top/", "toblank", "about:blank"},
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            const std::string name = row.name;
            Load(home.Url(row.top + name));
            ASSERT_TRUE(tab.HasPage());
            const std::string label = name + "/cookie";
            EXPECT_EQ(row.expected, Seen({label}).at(label));
        }
    }
    }
}
