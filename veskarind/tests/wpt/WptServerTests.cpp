// The runner's server over the fixture folder data/wpt/root: types, header files, substitution,
// pipes, byte ranges, wrapper pages, handlers, paths that would leave the root, and the four
// listeners on 127.0.0.1 and 127.0.0.2.

#include "veskarind/wpt/WptHandlers.h"
#include "veskarind/wpt/WptReport.h"
#include "veskarind/wpt/WptServer.h"

#include "core/Windows.h"
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace wpt_server_tests
{
using namespace veskarind::wpt;

namespace
{
    constexpr const char* kRoot = "data/wpt/root";

    HttpRequest Get(std::string target, vyr::test::HeaderList headers = {})
    {
        HttpRequest request;
        request.method = "GET";
        request.target = std::move(target);
        request.version = "HTTP/1.1";
        request.headers = std::move(headers);
        request.headers.emplace_back("Host", "127.0.0.1:8000");
        return request;
    }

    std::string HeaderOf(const WptResponse& response, const std::string& name)
    {
        for (const auto& [key, value] : response.headers)
            if (key == name)
                return value;
        return "<none>";
    }

    // Counts exact matches of the name, so a test can tell a replaced header (1) from an added one
    // (2).
    int CountHeaders(const WptResponse& response, const std::string& name)
    {
        int count = 0;
        for (const auto& header : response.headers)
            count += header.first == name ? 1 : 0;
        return count;
    }

    // GoogleTest builds a new fixture for each test, so handlers added in one test are gone in the
    // next. The server is built but not started: most tests call Answer directly, and until Start
    // has run its ports read as 0.
    struct ServerFixture : ::testing::Test
    {
        ServerFixture()
        {
            // Members are built before the constructor's body runs, so server is ready here
            // although it is declared further down.
            AddProjectHandlers(server);
        }
        WptServer server{kRoot};
    };

    // The type comes from the text after the last dot of the last path segment, compared without
    // regard to case. So /f.sub.js counts as js, the dot in /dir.d/noextension belongs to a folder
    // and does not count, and an empty or unknown extension falls back to
    // application/octet-stream.
    TEST(WptServerParts, MimeTypesFollowTheSuitesServer)
    {
        const char* const cases[][2] = {
            {"/a/b.html", "text/html"}, {"/b.HTM", "text/html"}, {"/c.xhtml", "application/xhtml+xml"},
            {"/d.svg", "image/svg+xml"}, {"/e.js", "text/javascript"}, {"/f.sub.js", "text/javascript"},
            {"/g.css", "text/css"}, {"/h.json", "application/json"}, {"/i.png", "image/png"},
            {"/j.woff2", "font/woff2"}, {"/k.wasm", "application/wasm"}, {"/l.vtt", "text/vtt"},
            {"/m.unknownext", "application/octet-stream"}, {"/dir.d/noextension", "application/octet-stream"},
            {"/trailing.", "application/octet-stream"}};
        for (const auto& c : cases)
            EXPECT_EQ(MimeTypeOf(c[0]), c[1]) << c[0];
    }

    TEST(WptServerParts, TemplatesAreSubstitutedOntoTheLoopbackHosts)
    {
        // No server runs in this test, so the two ports are filled in by hand. Index 2 is out of
        // range and appears among the failing templates below.
        WptHosts hosts;
        hosts.ports[0] = 8000;
        hosts.ports[1] = 8001;
        // The target repeats q to show that the first value wins, and has both %20 and + to show
        // that GET decodes each to a space. The location templates keep the same query as it was
        // sent. The header value holds angle brackets so that the plain and escaped results
        // differ.
        const HttpRequest request = Get("/x/y.html?q=a%20b&q=second&plus=1+2", {{"X-Hello", "<hi>"}});
        // A null third column means that escaping changes nothing and the plain text is expected
        // again. An unset query parameter gives empty text, not an error. The hex escapes in the
        // UTF-8 name end only because the next letters, l and v, are not hex digits; a letter from
        // a to f there would be taken into the escape.
        const char* const cases[][3] = {
            // template, plain, escaped
            {"{{host}}:{{ports[http][0]}}", "127.0.0.1:8000", "127.0.0.1:8000"},
            {"{{ports[http][1]}}", "8001", "8001"},
            {"{{domains[]}} {{domains[www]}} {{domains[www2]}}", "127.0.0.1 127.0.0.2 127.0.0.2", nullptr},
            {"{{hosts[][]}} {{hosts[][www1]}} {{hosts[alt][]}} {{hosts[alt][www]}}",
             "127.0.0.1 127.0.0.2 127.0.0.2 127.0.0.2", nullptr},
            {"{{domains[\xC3\xA9l\xC3\xA8ve]}}", "127.0.0.2", nullptr},
            {"{{domains[nonexistent]}}", "nonexistent.invalid", nullptr},
            {"{{ GET[q] }}|{{GET[plus]}}|{{GET[none]}}", "a b|1 2|", nullptr},
            {"{{headers[x-hello]}}", "<hi>", "&lt;hi&gt;"},
            {"{{header_or_default(X-Hello, d)}} {{header_or_default(X-None, fallback value)}}", "<hi> fallback value",
             "&lt;hi&gt; fallback value"},
            {"{{location[host]}} {{location[hostname]}} {{location[port]}}", "127.0.0.1:8000 127.0.0.1 8000", nullptr},
            {"{{location[path]}}{{location[query]}}", "/x/y.html?q=a%20b&q=second&plus=1+2",
             "/x/y.html?q=a%20b&amp;q=second&amp;plus=1+2"},
            {"{{location[server]}}", "http://127.0.0.1:8000", nullptr},
            {"{{location[href]}}", "http://127.0.0.1:8000/x/y.html?q=a%20b&q=second&plus=1+2",
             "http://127.0.0.1:8000/x/y.html?q=a%20b&amp;q=second&amp;plus=1+2"},
            // Text that is no template stays as it is.
            {"{ {{ {{a}b}} }} {{", "{ {{ {{a}b}} }} {{", nullptr},
            {"no templates at all", "no templates at all", nullptr},
        };
        for (const auto& c : cases)
        {
            std::string out, error;
            ASSERT_TRUE(SubstituteTemplates(c[0], hosts, request, false, out, error)) << c[0] << ": " << error;
            EXPECT_EQ(out, c[1]) << c[0];
            // The second call gets the string that still holds the plain result. The exact
            // comparison after it therefore also shows that the output is replaced and not
            // appended to.
            ASSERT_TRUE(SubstituteTemplates(c[0], hosts, request, true, out, error)) << c[0] << ": " << error;
            EXPECT_EQ(out, c[2] != nullptr ? c[2] : c[1]) << c[0];
        }

        // Variables keep a value; uuid() gives a fresh version-4 UUID each time.
        std::string out, error;
        // The result is three UUIDs of 36 characters with '=' and ' ' between them, 110 in all, so
        // they start at 0, 37 and 74. The size is asserted first because substr throws when its
        // start lies past the end.
        ASSERT_TRUE(SubstituteTemplates("{{$a:uuid()}}={{$a}} {{uuid()}}", hosts, request, false, out, error)) << error;
        ASSERT_EQ(out.size(), 36u * 3 + 2) << out;
        EXPECT_EQ(out.substr(0, 36), out.substr(37, 36));
        EXPECT_NE(out.substr(0, 36), out.substr(74, 36));
        // The groups of a UUID have 8, 4, 4, 4 and 12 digits. Index 8 is the first hyphen, 13 the
        // second, and 14 the first digit of the third group, which holds the version.
        EXPECT_EQ(out[14], '4');
        EXPECT_EQ(out[8], '-');

        // A well-formed template that cannot be resolved is quoted whole in the error, while one
        // that cannot be parsed is called malformed. Blanks inside the braces are dropped before
        // quoting, so "{{ }}" is reported as {{}}. Compare "{{a}b}}" above, which is not taken for
        // a template and passes through unchanged.
        const char* const failing[][2] = {
            {"{{ports[https][0]}}", "The server cannot substitute {{ports[https][0]}}"},
            {"{{ports[http][2]}}", "The server cannot substitute {{ports[http][2]}}"},
            {"{{domains[unknown]}}", "The server cannot substitute {{domains[unknown]}}"},
            {"{{hosts[other][]}}", "The server cannot substitute {{hosts[other][]}}"},
            {"{{fs_path(x)}}", "The server cannot substitute {{fs_path(x)}}"},
            {"{{nothing}}", "The server cannot substitute {{nothing}}"},
            {"{{ }}", "The template {{}} is malformed"},
            {"{{GET[q}}", "The template {{GET[q}} is malformed"},
            {"{{$never}}", "The template variable $never is used before it is set"},
        };
        for (const auto& f : failing)
        {
            ASSERT_FALSE(SubstituteTemplates(f[0], hosts, request, false, out, error)) << f[0];
            EXPECT_EQ(error, f[1]) << f[0];
        }
    }

    TEST(WptServerParts, HeadersFilesAndTargetPaths)
    {
        // Each line is split at its first colon and both halves are trimmed, so "B:two: parts "
        // gives the value "two: parts". An empty line does not end the list, and lines without a
        // colon or without a name are skipped, which leaves two of the five.
        const vyr::test::HeaderList headers = ParseHeadersFile("A: 1\r\n\r\nno colon here\n : empty name\nB:two: parts \n");
        ASSERT_EQ(headers.size(), 2u);
        // The extra parentheses are needed: the preprocessor does not treat braces or angle
        // brackets as grouping, so the commas inside would otherwise split the macro's arguments.
        EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"A", "1"}));
        EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"B", "two: parts"}));

        // One target and the decoded path expected for it, relative to the root but with its
        // leading slash.
        struct PathCase
        {
            const char* target;
            const char* path;  // null: refused
        };
        // The query and fragment are cut off, and a percent sign without two hex digits stays as
        // text. The refusals apply to the decoded path: "/dom/..%2F..%2Fsecret.txt" becomes
        // "/dom/../../secret.txt" and is turned down like the plain spelling. Backslashes count as
        // separators, since Windows accepts them. Segments such as "..." and ".. " are refused
        // too, because Windows strips trailing dots and spaces from names. A colon could name a
        // drive or a file stream, and a zero byte would cut a C string short.
        const PathCase cases[] = {
            {"/dom/page.html", "/dom/page.html"},
            {"/dom/page.html?x=1#y", "/dom/page.html"},
            {"/dom/a%20b.html", "/dom/a b.html"},
            {"/dom/%E5%A4%A9.html", "/dom/\xE5\xA4\xA9.html"},
            {"/dom/100%", "/dom/100%"},
            {"/", "/"},
            {"/../secret.txt", nullptr},
            {"/dom/../../secret.txt", nullptr},
            {"/%2e%2e/secret.txt", nullptr},
            {"/dom/..%2F..%2Fsecret.txt", nullptr},
            {"/dom/%2E%2E%5C%2E%2E%5Csecret.txt", nullptr},
            {"/..\\secret.txt", nullptr},
            {"/./dom/page.html", nullptr},
            {"/dom/.../x", nullptr},
            {"/dom/.. /x", nullptr},
            {"/C:/Windows/win.ini", nullptr},
            {"/dom/page.html::$DATA", nullptr},
            {"/dom/a%00b", nullptr},
            {"relative/path", nullptr},
            {"", nullptr},
            {"http://127.0.0.1:1/dom/page.html", nullptr},
        };
        for (const PathCase& c : cases)
        {
            std::string path;
            // The path is compared only when decoding succeeds; after a refusal its content is
            // left open.
            EXPECT_EQ(DecodeTargetPath(c.target, path), c.path != nullptr) << c.target;
            if (c.path != nullptr)
            {
                EXPECT_EQ(path, c.path) << c.target;
            }
        }
    }

    TEST_F(ServerFixture, FilesTakeTheirTypeAndHeaderFiles)
    {
        const WptResponse page = server.Answer(Get("/dom/page.html"));
        EXPECT_EQ(page.status, 200);
        // The header file's type wins over the extension's; the folder's headers come first.
        EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html; charset=windows-1252");
        // A count of one shows that the header file's type replaced the one from the extension
        // instead of standing beside it.
        EXPECT_EQ(CountHeaders(page, "Content-Type"), 1);
        EXPECT_EQ(HeaderOf(page, "X-Dir"), "folder");
        EXPECT_EQ(HeaderOf(page, "X-Test"), "page");
        EXPECT_NE(page.body.find("<title>A page test</title>"), std::string::npos);

        const WptResponse picture = server.Answer(Get("/dom/picture.png"));
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(HeaderOf(picture, "Content-Type"), "image/png");
        EXPECT_EQ(HeaderOf(picture, "X-Dir"), "folder");
        EXPECT_EQ(picture.body, "a picture\n");
        EXPECT_EQ(HeaderOf(server.Answer(Get("/dom/file.unknownext")), "Content-Type"), "application/octet-stream");
        // The __dir__ file applies to its own folder only.
        EXPECT_EQ(HeaderOf(server.Answer(Get("/common/helper.js")), "X-Dir"), "<none>");

        // A substituted header file names the ports and the request's host.
        const WptResponse digits = server.Answer(Get("/dom/digits.txt"));
        EXPECT_EQ(HeaderOf(digits, "Content-Type"), "text/plain");
        // The port is 0 because Start has not run, while the host comes from the Host header that
        // Get adds. So X-Port reflects the server's own ports and not the port the request names.
        EXPECT_EQ(HeaderOf(digits, "X-Port"), "0");
        EXPECT_EQ(HeaderOf(digits, "X-Host"), "127.0.0.1:8000");
        // In this file the value of each byte is its offset, so the slices and ranges taken from
        // it in later tests can be read off directly: offset 7 holds "7".
        EXPECT_EQ(digits.body, "0123456789");

        // A folder gets the same answer as a missing file, with or without the trailing slash;
        // there is no listing and no redirect.
        for (const char* missing : {"/dom/missing.html", "/dom/", "/dom", "/", "/dom/support", "/nothing/at/all.js"})
        {
            const WptResponse response = server.Answer(Get(missing));
            EXPECT_EQ(response.status, 404) << missing;
            EXPECT_EQ(response.body, "Not found") << missing;
        }
        // Nothing outside the root is ever read, however the path is spelled.
        for (const char* outside : {"/../secret.txt", "/dom/../../secret.txt", "/%2e%2e/secret.txt",
                                    "/dom/%2e%2e%2f%2e%2e%2fsecret.txt", "/..%5csecret.txt", "/dom/..\\..\\secret.txt",
                                    "/dom/%2E%2E%2E/secret.txt"})
        {
            const WptResponse response = server.Answer(Get(outside));
            EXPECT_EQ(response.status, 404) << outside;
            // The body is checked as well as the status, since a 404 answer could still carry a
            // file's text.
            EXPECT_EQ(response.body.find("outside the root"), std::string::npos) << outside;
        }
    }

    TEST_F(ServerFixture, SubstitutionAndPipes)
    {
        // Markup files get escaped values; query parameters and request headers reach the page.
        const WptResponse page = server.Answer(Get("/dom/hosts.sub.html?q=%3Cb%3E", {{"X-Hello", "a&b"}}));
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html");
        // The query value %3Cb%3E is decoded to <b> and then escaped for markup. Both links show
        // port 0, as the server has not been started.
        EXPECT_NE(page.body.find("<a href=\"http://127.0.0.1:0/a\">&lt;b&gt;</a>"), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("<a href=\"http://127.0.0.2:0/b\">127.0.0.2</a>"), std::string::npos) << page.body;
        // The location text keeps %3Cb%3E as it was sent, whereas the GET value above was decoded.
        EXPECT_NE(page.body.find("<p>a&amp;b none /dom/hosts.sub.html?q=%3Cb%3E\n"), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("{{ unclosed"), std::string::npos);

        // Scripts are substituted without escaping.
        const WptResponse script = server.Answer(Get("/dom/values.sub.js?q=%22x%22"));
        // The decoded quotes arrive as they are, giving q = ""x"". Markup escaping would have
        // turned them into &quot;, so this odd-looking line is the proof that scripts get none.
        EXPECT_EQ(script.body, "var host = \"127.0.0.1\", alt = \"127.0.0.2\", none = \"nonexistent.invalid\", "
                               "q = \"\"x\"\";\n");
        const WptResponse unknown = server.Answer(Get("/dom/unknown.sub.js"));
        // A template that cannot be resolved fails the whole answer: the body is the sentence from
        // SubstituteTemplates, with no partly substituted script.
        EXPECT_EQ(unknown.status, 500);
        EXPECT_EQ(unknown.body, "The server cannot substitute {{ports[https][0]}}");

        // ?pipe= works on any file, left to right.
        const WptResponse piped = server.Answer(
            Get("/dom/hosts.sub.html?pipe=status(404)|header(Content-Type,text/plain)|header(X-Two,1)|header(X-Two,2,True)"));
        // This 404 is set by the pipe; the file was found, as the {{host}} text in the body shows
        // below.
        EXPECT_EQ(piped.status, 404);
        EXPECT_EQ(HeaderOf(piped, "Content-Type"), "text/plain");
        // Without a third argument, header() replaces a header of that name; with True it adds
        // another. That gives one Content-Type and two X-Two headers.
        EXPECT_EQ(CountHeaders(piped, "Content-Type"), 1);
        EXPECT_EQ(CountHeaders(piped, "X-Two"), 2);
        // The pipe replaces the name's substitution.
        EXPECT_NE(piped.body.find("{{host}}"), std::string::npos);
        // slice takes a start and an end that is not included, so slice(2,5) returns offsets 2, 3
        // and 4. A missing end means the end of the body, null stands for the start, an end past
        // the body is cut to its 10 bytes, and a start after the end gives an empty body.
        EXPECT_EQ(server.Answer(Get("/dom/digits.txt?pipe=slice(2,5)")).body, "234");
        EXPECT_EQ(server.Answer(Get("/dom/digits.txt?pipe=slice(7)")).body, "789");
        EXPECT_EQ(server.Answer(Get("/dom/digits.txt?pipe=slice(null,2)")).body, "01");
        EXPECT_EQ(server.Answer(Get("/dom/digits.txt?pipe=slice(8,100)")).body, "89");
        EXPECT_EQ(server.Answer(Get("/dom/digits.txt?pipe=slice(9,3)")).body, "");
        // The name has no .sub part, so only the pipe asks for substitution here. The file holds
        // no template and comes back unchanged.
        EXPECT_EQ(server.Answer(Get("/common/helper.js?pipe=sub")).body, "not a test, only data\n");
        for (const char* bad : {"/dom/digits.txt?pipe=trickle(x1)", "/dom/digits.txt?pipe=status(abc)",
                                "/dom/digits.txt?pipe=slice(x)"})
        {
            const WptResponse response = server.Answer(Get(bad));
            EXPECT_EQ(response.status, 500) << bad;
            // With a position of 0, rfind can match only at the very start, so this tests for a
            // prefix without searching the rest of the body.
            EXPECT_EQ(response.body.rfind("The server cannot apply the pipe ", 0), 0u) << bad << ": " << response.body;
        }
    }

    // The file has 10 bytes. Unlike slice, a byte range includes its last offset: 2-4 gives three
    // bytes. The suffix form counts from the end, so -3 starts at 10 - 3 = 7.
    TEST_F(ServerFixture, ByteRanges)
    {
        struct RangeCase
        {
            const char* range;
            int status;
            const char* body;
            const char* contentRange;
        };
        // A suffix longer than the file, or an end past it, is cut to the file and still answered
        // with 206. A start at or past the size, as in 10-12, is 416 with the size alone in
        // Content-Range. The 20-digit start does not fit in 64 bits and counts as malformed, so it
        // yields 200 and not 416.
        const RangeCase cases[] = {
            {"bytes=2-4", 206, "234", "bytes 2-4/10"},
            {"bytes=7-", 206, "789", "bytes 7-9/10"},
            {"bytes=-3", 206, "789", "bytes 7-9/10"},
            {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
            {"bytes=8-100", 206, "89", "bytes 8-9/10"},
            {"bytes=10-12", 416, nullptr, "bytes */10"},
            // Malformed and multiple ranges are passed over: the whole file.
            {"bytes=4-2", 200, "0123456789", "<none>"},
            {"bytes=0-1,4-5", 200, "0123456789", "<none>"},
            {"bytes=a-b", 200, "0123456789", "<none>"},
            {"items=0-1", 200, "0123456789", "<none>"},
            {"bytes=-0", 200, "0123456789", "<none>"},
            {"bytes=99999999999999999999-", 200, "0123456789", "<none>"},
        };
        for (const RangeCase& c : cases)
        {
            const WptResponse response = server.Answer(Get("/dom/digits.txt", {{"Range", c.range}}));
            EXPECT_EQ(response.status, c.status) << c.range;
            // A null body leaves the text of the 416 answer unchecked.
            if (c.body != nullptr)
            {
                EXPECT_EQ(response.body, c.body) << c.range;
            }
            EXPECT_EQ(HeaderOf(response, "Content-Range"), c.contentRange) << c.range;
        }
    }

    TEST_F(ServerFixture, ScriptTestsGetWrapperPagesAndHandlersAnswerTheirPaths)
    {
        // The variant's query plays no part in finding the script: the page is made from
        // both.any.js, and its script tag names that file without "?1-10".
        const WptResponse any = server.Answer(Get("/dom/both.any.html?1-10"));
        EXPECT_EQ(any.status, 200);
        EXPECT_EQ(HeaderOf(any, "Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(any.body.find("<script src=\"/dom/both.any.js\"></script>"), std::string::npos) << any.body;
        EXPECT_NE(any.body.find("isWindow: function() { return true; }"), std::string::npos);
        const WptResponse window = server.Answer(Get("/dom/plain.window.html"));
        EXPECT_EQ(window.status, 200);
        // Only the .any form sets self.GLOBAL, which tells a test that can run in several scopes
        // which one it is in. A .window.js test has just the one.
        EXPECT_EQ(window.body.find("self.GLOBAL"), std::string::npos);
        EXPECT_NE(window.body.find("<script src=\"/dom/plain.window.js\"></script>"), std::string::npos);
        // No page for a test without the window among its scopes, nor for a missing script.
        EXPECT_EQ(server.Answer(Get("/dom/workers-only.any.html")).status, 404);
        EXPECT_EQ(server.Answer(Get("/dom/missing.any.html")).status, 404);
        EXPECT_EQ(server.Answer(Get("/dom/missing.window.html")).status, 404);
        // The script itself is a plain file.
        EXPECT_EQ(HeaderOf(server.Answer(Get("/dom/both.any.js")), "Content-Type"), "text/javascript");

        const WptResponse report = server.Answer(Get("/resources/testharnessreport.js"));
        EXPECT_EQ(report.status, 200);
        EXPECT_EQ(HeaderOf(report, "Content-Type"), "text/javascript; charset=utf-8");
        EXPECT_EQ(report.body, std::string(ReportScriptText()));

        // A handler's failure is a 500 answer naming it; handlers match exact decoded paths only.
        server.AddHandler("/handlers/throws", [](const HttpRequest&, WptResponse&) {
            // Answer has to catch this itself; the exception's text then follows the handler's
            // path in the body.
            throw std::runtime_error("no such thing");
        });
        // The handler is registered under the decoded path, with a real space, and is reached
        // through %20. The echoed target shows that the handler still receives it undecoded and
        // with its query.
        server.AddHandler("/handlers/echo a", [](const HttpRequest& request, WptResponse& response) {
            response.headers = {{"Content-Type", "text/plain"}};
            response.body = request.target;
        });
        const WptResponse thrown = server.Answer(Get("/handlers/throws"));
        EXPECT_EQ(thrown.status, 500);
        EXPECT_EQ(thrown.body, "The handler of /handlers/throws failed: no such thing");
        EXPECT_EQ(server.Answer(Get("/handlers/echo%20a?x")).body, "/handlers/echo%20a?x");
        // The registered path merely begins with this one, which is not enough for a match.
        EXPECT_EQ(server.Answer(Get("/handlers/echo")).status, 404);
    }

    // Sends one request to 127.0.0.host:port and returns the whole answer ("" when no connection).
    std::string Fetch(uint8_t host, uint16_t port, const std::string& target)
    {
        // Winsock is not started in this function, so it must already be running in the process.
        // The calls below all come after server.Start has succeeded.
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl((127u << 24) | host);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            closesocket(s);
            return {};
        }
        // "Connection: close" asks the server to hang up after its answer. The read loop below
        // depends on that, since it has no other sign that the answer is complete.
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0." + std::to_string(host) + ":" +
                                    std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        std::string answer;
        char buffer[4096];
        // recv returns 0 when the peer has closed and a negative value on failure. Either ends the
        // loop, so after a failure the caller gets what had arrived by then.
        for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        closesocket(s);
        return answer;
    }

    // The trickle pipe's steps: byte counts and pauses, a last "rN" repeating the N before it until
    // the body is sent; anything else is refused, and a group that sends nothing repeats nothing.
    TEST(WptServerParts, TrickleStepsFollowTheirArgument)
    {
        struct TrickleCase
        {
            const char* argument;
            uint64_t bodySize;
            bool ok;
            // "pause/bytes" per step, ' ' between steps.
            const char* steps;
        };
        // In "4:d0.25:r2" the group of two is repeated until the counts reach the 10 bytes: 4 + 4
        // + 4 = 12. It stops right there, without the pause that would follow, and the last count
        // may exceed what is left. A repeat must come last, be at least 1 and reach no further
        // back than the first step, so "2:r2" and "2:r1:3" are refused.
        const TrickleCase cases[] = {
            {"d2", 10, true, "2000/0"},
            {"d1:3:d0.5", 10, true, "1000/0 0/3 500/0"},
            {"4:d0.25:r2", 10, true, "0/4 250/0 0/4 250/0 0/4"},
            {"d1:r1", 10, true, "1000/0"},
            {"5:r1", 0, true, "0/5"},
            {"d.5", 1, true, "500/0"},
            {"d61", 1, false, ""},
            {"", 1, false, ""},
            {"r1", 1, false, ""},
            {"2:r2", 1, false, ""},
            {"2:r1:3", 1, false, ""},
            {"x", 1, false, ""},
            {"d", 1, false, ""},
            {"2:r0", 1, false, ""},
        };
        for (const TrickleCase& c : cases)
        {
            std::vector<WptTrickleStep> steps;
            EXPECT_EQ(ParseTrickle(c.argument, c.bodySize, steps), c.ok) << c.argument;
            // Refused arguments end here, so the empty step text in their rows is never compared.
            if (!c.ok)
                continue;
            std::string text;
            for (const WptTrickleStep& step : steps)
                text += (text.empty() ? "" : " ") + std::to_string(step.delayMilliseconds) + "/" + std::to_string(step.bytes);
            EXPECT_EQ(text, c.steps) << c.argument;
        }
        // A long body with a repeated one-byte group stops at the most steps; the pauses of one
        // answer stop at a minute.
        std::vector<WptTrickleStep> steps;
        // One byte per step would take a million steps for this body; the list ends at 100000.
        ASSERT_TRUE(ParseTrickle("1:r1", 1000000, steps));
        EXPECT_EQ(steps.size(), 100000u);
        ASSERT_TRUE(ParseTrickle("d40:1:r2", 10, steps));
        uint64_t paused = 0;
        for (const WptTrickleStep& step : steps)
            paused += step.delayMilliseconds;
        // The first pause takes 40 seconds and a second would bring the sum to 80, past the
        // minute. It is left out whole and not shortened to 20.
        EXPECT_EQ(paused, 40000u);
    }

    TEST_F(ServerFixture, ListensOnTwoPortsOfBothLoopbackHosts)
    {
        std::string error;
        // Asserted, because the rest needs live listeners and the ports that Start fills in.
        ASSERT_TRUE(server.Start(error)) << error;
        const WptHosts& hosts = server.Hosts();
        ASSERT_NE(hosts.ports[0], 0);
        ASSERT_NE(hosts.ports[1], 0);
        EXPECT_NE(hosts.ports[0], hosts.ports[1]);
        EXPECT_EQ(server.Url("/a"), "http://127.0.0.1:" + std::to_string(hosts.ports[0]) + "/a");
        for (uint8_t host : {uint8_t{1}, uint8_t{2}})
            for (uint16_t port : hosts.ports)
            {
                const std::string answer = Fetch(host, port, "/dom/values.sub.js");
                EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
                EXPECT_NE(answer.find("var host = \"127.0.0.1\""), std::string::npos) << answer;
            }
        // The substituted ports are the listeners' own.
        const std::string headers = Fetch(2, hosts.ports[1], "/dom/digits.txt");
        EXPECT_NE(headers.find("X-Port: " + std::to_string(hosts.ports[1])), std::string::npos) << headers;
        EXPECT_NE(headers.find("X-Host: 127.0.0.2:" + std::to_string(hosts.ports[1])), std::string::npos) << headers;
        // Fetch sends the target exactly as written, so the dots reach the server without being
        // folded away on the client's side.
        EXPECT_EQ(Fetch(1, hosts.ports[0], "/../secret.txt").rfind("HTTP/1.1 404", 0), 0u);
        // A trickled body comes whole, after its pauses.
        const auto start = std::chrono::steady_clock::now();
        // The steps cover only 4 of the 10 bytes; the other 6 must still follow after the last
        // pause.
        const std::string trickled = Fetch(1, hosts.ports[0], "/dom/digits.txt?pipe=trickle(d0.3:4:d0.3)");
        // The pauses add up to 600 ms. The limit is 50 ms lower to allow for coarse timers.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
        EXPECT_EQ(trickled.rfind("HTTP/1.1 200", 0), 0u) << trickled;
        EXPECT_NE(trickled.find("Content-Length: 10\r\n"), std::string::npos) << trickled;
        // The last ten characters are the digits in one run, so the pauses leave no chunk sizes or
        // other framing in the body.
        EXPECT_EQ(trickled.substr(trickled.size() - 10), "0123456789");
    }
}
}
