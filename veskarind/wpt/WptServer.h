#pragma once

// veskarind::wpt::WptServer: the runner's HTTP server for a web-platform-tests folder, read in
// place. It listens on two ports of 127.0.0.1 and on the same two ports of 127.0.0.2: another port
// is another origin of the same site, the second address another site.
//
// What a request gets, in this order:
// - A handler registered for the exact path (AddHandler; the project's own code for the suite's
//   dynamic resources, among them /resources/testharnessreport.js).
// - A path that, percent-decoded, is not a plain path below the root ("." or ".." segments,
//   backslashes, colons, NUL) gets 404: nothing outside the root is ever read.
// - NAME.any.html and NAME.window.html, when no such file exists but NAME.any.js (whose META lines
//   run it in a window) or NAME.window.js does: the wrapper page of WptTests.h.
// - Files: the type by extension (MIME types of the suite's server; application/octet-stream
//   otherwise), then the headers of the folder's __dir__.headers and of FILE.headers (".sub.headers"
//   with substitution), a single byte range when asked ("Range: bytes=..."; 416 when it lies beyond
//   the file), then the pipes: a name with ".sub." or "?pipe=sub" substitutes templates, "status(N)",
//   "header(name,value[,True])", "slice(start[,end])" and "trickle(...)" (the body sent in pieces
//   with pauses between them, so that a test sees a slow resource) work as the suite documents them.
// - Anything else: 404. Folders are not listed.
//
// Substitution ("{{...}}"): host, domains[SUB], hosts[HOST][SUB], ports[http][0|1], headers[NAME],
// header_or_default(NAME, DEFAULT), GET[NAME], location[KEY] (href, scheme, host, hostname, port,
// path, pathname, query, server), uuid(), and "$name:" / "$name" variables. Loopback addresses have
// no subdomains: the main host is 127.0.0.1, every subdomain and the alternate host are 127.0.0.2
// (cross-origin stays cross-origin; a same-site subdomain becomes another site), and the
// "nonexistent" subdomain is a name that never resolves. In markup files (.html, .htm, .xht, .xhtml,
// .xml, .svg) substituted values are HTML-escaped. An unknown template answers 500 with a sentence
// saying which.
//
// Failures: Answer raises nothing but allocation; a handler's exception becomes a 500 answer with
// its text. Start returns false (with a sentence) when the ports cannot be had.

#include "vyr/tests/support/HttpTestServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veskarind::wpt
{
    using vyr::test::HeaderList;
    using vyr::test::HttpRequest;

    // One step of a body sent in pieces: a pause, then so many bytes.
    struct WptTrickleStep
    {
        uint32_t delayMilliseconds = 0;
        uint64_t bytes = 0;
    };

    struct WptResponse
    {
        int status = 200;
        HeaderList headers;
        std::string body;
        // Empty: the body goes out at once. Otherwise its pieces in order, the rest of the body
        // after the last one.
        std::vector<WptTrickleStep> trickle;
    };

    // The steps of the "trickle" pipe's argument for a body of bodySize bytes: items separated by
    // ':', a byte count ("100") or a pause in seconds ("d1", "d0.5"); a last item "rN" repeats the N
    // before it until the body is sent. False for anything else. The pauses of one answer stop at
    // a minute and its steps at 100000: the rest then goes at once.
    bool ParseTrickle(std::string_view argument, uint64_t bodySize, std::vector<WptTrickleStep>& steps);

    // Each handler answers one path; it runs on a connection's thread and may run on several at once.
    using WptHandler = std::function<void(const HttpRequest& request, WptResponse& response)>;

    // The hosts and ports templates name.
    struct WptHosts
    {
        std::string host = "127.0.0.1";
        std::string alternateHost = "127.0.0.2";
        uint16_t ports[2] = {0, 0};
    };

    // The type the suite's server gives a file name ("text/html" for "a.html").
    std::string MimeTypeOf(std::string_view path);

    // Substitutes the "{{...}}" templates of text for a request; false with a sentence in error on
    // an unknown or malformed template.
    bool SubstituteTemplates(std::string_view text, const WptHosts& hosts, const HttpRequest& request, bool escapeHtml,
                             std::string& out, std::string& error);

    // The lines "Name: value" of a .headers file; lines without a colon are skipped.
    HeaderList ParseHeadersFile(std::string_view text);

    // The request target's path percent-decoded and checked: false for anything that could name a
    // file outside the root (see above).
    bool DecodeTargetPath(std::string_view target, std::string& path);

    class WptServer
    {
    public:
        explicit WptServer(std::string root);
        ~WptServer();
        WptServer(const WptServer&) = delete;
        WptServer& operator=(const WptServer&) = delete;

        // Registers the answer of one exact path ("/resources/x.js"); before Start.
        void AddHandler(std::string path, WptHandler handler);

        // Listens on 127.0.0.1 and 127.0.0.2 at two ports; false with a sentence in error when that
        // fails after a few tries of other ports.
        bool Start(std::string& error);
        const WptHosts& Hosts() const noexcept { return m_hosts; }
        // "http://127.0.0.1:PORT" + path.
        std::string Url(std::string_view path) const;

        // The answer to one request, without sockets.
        WptResponse Answer(const HttpRequest& request) const;

    private:
        bool AnswerFile(const HttpRequest& request, const std::string& path, WptResponse& response) const;
        bool AnswerWrapper(const std::string& path, WptResponse& response) const;
        bool ApplyPipes(const HttpRequest& request, const std::string& path, WptResponse& response) const;

        std::string m_root;
        WptHosts m_hosts;
        std::map<std::string, WptHandler> m_handlers;
        std::unique_ptr<vyr::test::HttpTestServer> m_servers[4];
    };
}
