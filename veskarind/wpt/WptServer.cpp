/*
 * Answers HTTP requests for a folder of web platform tests from four loopback listeners, two ports
 * on each of two addresses. Each request goes through Answer, which decodes the path and then
 * tries a registered handler, a file under the root and a page generated around a test script, in
 * that order. Files also pass through header files, a byte range and pipes such as template
 * substitution, slicing and paced sending. Start fills the ports in m_hosts that URLs and
 * templates read, so it has to succeed before either is used.
 */
#include "veskarind/wpt/WptServer.h"

#include "browser/net/URL.h"
#include "core/Random.h"
#include "veskarind/wpt/WptFiles.h"
#include "veskarind/wpt/WptTests.h"
#include "veskarind/wpt/WptText.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

namespace veskarind::wpt
{
    namespace
    {
        // %XX decoded (malformed escapes stay as they are); '+' becomes a space in query parts.
        std::string PercentDecode(std::string_view text, bool plusIsSpace)
        {
            // The '+' signs are replaced before the escapes are decoded, so an escaped plus
            // survives: with plusIsSpace, "a+b%2Bc" gives "a b+c". The other order would turn both
            // into spaces.
            std::string plain(text);
            if (plusIsSpace)
                for (char& c : plain)
                    c = c == '+' ? ' ' : c;
            const core::String decoded = browser::PercentDecode(CoreView(plain));
            return std::string(decoded.Data(), decoded.Length());
        }

        // The part after '?', without it, or an empty view. The view points into the caller's
        // target text, which has to outlive it.
        std::string_view QueryOf(std::string_view target)
        {
            // The fragment goes first, so a '?' inside it does not start a query: "/a#b?c" has
            // none.
            const size_t hash = target.find('#');
            target = target.substr(0, hash);
            const size_t question = target.find('?');
            return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        }

        // The first value of the query parameter, decoded; false when absent.
        bool QueryParameter(std::string_view query, std::string_view name, std::string& value)
        {
            while (!query.empty())
            {
                const size_t amp = query.find('&');
                const std::string_view pair = query.substr(0, amp);
                query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
                const size_t equals = pair.find('=');
                // Names are compared after decoding, so "%70ipe=sub" also matches "pipe".
                if (PercentDecode(pair.substr(0, equals), true) != name)
                    continue;
                // A parameter without '=' counts as present with an empty value, so "?pipe"
                // returns true and "".
                value = equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1), true);
                return true;
            }
            // The caller's value is left untouched here, so a caller that wants an empty default
            // has to clear it.
            return false;
        }

        // Takes the first header whose name matches without regard to case. The found flag
        // separates a missing header from one sent with an empty value, as both return "".
        std::string HeaderValue(const HttpRequest& request, std::string_view name, bool& found)
        {
            for (const auto& [key, value] : request.headers)
                if (EqualsIgnoringAsciiCase(key, name))
                {
                    found = true;
                    return value;
                }
            found = false;
            return {};
        }

        // Escapes the quotes as well, so a substituted value can stand inside an attribute of
        // either quote style. Each input character is looked at once, so the '&' of an inserted
        // entity is not escaped again.
        std::string EscapeHtml(std::string_view text)
        {
            std::string out;
            for (char c : text)
            {
                switch (c)
                {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#x27;"; break;
                default: out += c;
                }
            }
            return out;
        }

        // Builds a version 4 UUID: 16 random bytes with the version and variant bits forced,
        // written as lowercase hex.
        std::string NewUuid()
        {
            uint8_t bytes[16];
            core::RandomBytes(bytes, sizeof bytes);
            // The high half of byte 6 becomes 4, the version: 0xAB turns into 0x4B.
            bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
            // The top two bits of byte 8 become binary 10, the variant: 0xFF turns into 0xBF.
            bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
            static const char digits[] = "0123456789abcdef";
            std::string text;
            for (int i = 0; i < 16; ++i)
            {
                // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8-4-4-4-12 digits.
                if (i == 4 || i == 6 || i == 8 || i == 10)
                    text += '-';
                text += digits[bytes[i] >> 4];
                text += digits[bytes[i] & 15];
            }
            return text;
        }

        // The last two names are written as escaped bytes, so matching them does not depend on the
        // encoding of the source file. HostFor compares byte for byte.
        const char* const kSubdomains[] = {"www", "www1", "www2", "\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xAE\xE8\x89\xAF\xE3\x81\x84\xE6\x97\xA5",
                                           "\xC3\xA9l\xC3\xA8ve"};

        // The host of a subdomain of the main (alternate false) or alternate host; false when unknown.
        bool HostFor(const WptHosts& hosts, std::string_view sub, bool alternate, std::string& value)
        {
            if (sub.empty())
            {
                value = alternate ? hosts.alternateHost : hosts.host;
                return true;
            }
            if (sub == "nonexistent")
            {
                // The top-level domain "invalid" is reserved, so this name is expected never to
                // resolve.
                value = "nonexistent.invalid";
                return true;
            }
            for (const char* known : kSubdomains)
                if (sub == known)
                {
                    // The alternate flag plays no part for a named subdomain: {{hosts[][www]}} and
                    // {{hosts[alt][www]}} give the same host.
                    value = hosts.alternateHost;
                    return true;
                }
            return false;
        }

        // One parsed "{{...}}" expression: a name, its bracketed keys or its call arguments.
        struct Expression
        {
            std::string name;
            // The text between brackets as written, blanks and empty keys included: "hosts[][www]"
            // gives "" and "www".
            std::vector<std::string> keys;
            // Tells "uuid()" from a plain "uuid"; with it set, keys stays empty and arguments may
            // be empty too.
            bool call = false;
            std::vector<std::string> arguments;
        };

        // Splits the text into a name and either call arguments or keys, without judging whether
        // the name is known; Evaluate does that. False means the shape is wrong: an empty name, an
        // unclosed bracket, or text left over at the end.
        bool ParseExpression(std::string_view text, Expression& expression)
        {
            size_t at = 0;
            while (at < text.size() && text[at] != '[' && text[at] != '(')
                ++at;
            expression.name.assign(TrimBlanks(text.substr(0, at)));
            if (expression.name.empty())
                return false;
            if (at < text.size() && text[at] == '(')
            {
                // The last ')' closes the call, so an argument may itself contain parentheses.
                // Only blanks may follow it.
                const size_t close = text.rfind(')');
                if (close == std::string_view::npos || close < at || !TrimBlanks(text.substr(close + 1)).empty())
                    return false;
                expression.call = true;
                std::string_view inside = text.substr(at + 1, close - at - 1);
                // The loop stops once just blanks remain, so "f( )" has no arguments and "f(a,)"
                // has one, while "f(,a)" has an empty first one. Evaluate relies on these counts.
                while (!TrimBlanks(inside).empty())
                {
                    const size_t comma = inside.find(',');
                    expression.arguments.emplace_back(TrimBlanks(inside.substr(0, comma)));
                    inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
                }
                return true;
            }
            while (at < text.size())
            {
                // After the name or a key comes another '[' or trailing blanks; "a[b] [c]" is
                // refused.
                if (text[at] != '[')
                    return TrimBlanks(text.substr(at)).empty();
                const size_t close = text.find(']', at);
                if (close == std::string_view::npos)
                    return false;
                expression.keys.emplace_back(text.substr(at + 1, close - at - 1));
                at = close + 1;
            }
            return true;
        }

        // The request's URL parts as the location object has them.
        bool LocationPart(const HttpRequest& request, const WptHosts& hosts, std::string_view key, std::string& value)
        {
            bool found = false;
            std::string host = HeaderValue(request, "Host", found);
            // Without a Host header the main host and first port stand in, so the parts built from
            // the host still have a value.
            if (host.empty())
                host = hosts.host + ":" + std::to_string(hosts.ports[0]);
            std::string hostname = host, port;
            const size_t colon = host.rfind(':');
            // A ']' after the last colon means the colon belongs to an IPv6 literal, not to a
            // port: "[::1]" stays whole, while "[::1]:8000" splits into "[::1]" and "8000".
            if (colon != std::string::npos && host.find(']', colon) == std::string::npos)
            {
                hostname = host.substr(0, colon);
                port = host.substr(colon + 1);
            }
            std::string_view target = request.target;
            target = target.substr(0, target.find('#'));
            const size_t question = target.find('?');
            const std::string path(target.substr(0, question));
            // The query keeps its '?', as in location.search: "/a?b=1" gives the path "/a" and the
            // query "?b=1". The fragment was cut above, so "href" lacks it too.
            const std::string query = question == std::string_view::npos ? std::string() : std::string(target.substr(question));
            if (key == "scheme")
                value = "http";
            else if (key == "host")
                value = host;
            else if (key == "hostname")
                value = hostname;
            else if (key == "port")
                value = port;
            else if (key == "path" || key == "pathname")
                value = path;
            else if (key == "query")
                value = query;
            else if (key == "server")
                value = "http://" + host;
            else if (key == "href")
                value = "http://" + host + std::string(target);
            else
                return false;
            return true;
        }

        // What the blocks of one text share. It holds references, so it lives no longer than one
        // SubstituteTemplates call, and a variable set in one block is seen by later blocks of
        // that text but not by another text, such as a header file and the body.
        struct SubstitutionState
        {
            const WptHosts& hosts;
            const HttpRequest& request;
            std::map<std::string, std::string> variables;
        };

        // Gives the value of one block's inner text, or false with a message in error.
        // "$id:uuid()" evaluates what follows the colon, stores it as id and also yields it; a
        // later "$id" yields the stored value.
        bool Evaluate(SubstitutionState& state, std::string_view text, std::string& value, std::string& error)
        {
            text = TrimBlanks(text);
            if (!text.empty() && text.front() == '$')
            {
                const size_t colon = text.find(':');
                // The text starts with '$', so a colon is at index 1 or later and colon - 1 cannot
                // wrap around.
                const std::string name(TrimBlanks(text.substr(1, colon == std::string_view::npos ? text.npos : colon - 1)));
                if (colon == std::string_view::npos)
                {
                    const auto found = state.variables.find(name);
                    if (found == state.variables.end())
                    {
                        error = "The template variable $" + name + " is used before it is set";
                        return false;
                    }
                    value = found->second;
                    return true;
                }
                // The recursion lets assignments chain: "$a:$b:uuid()" gives both variables the
                // same UUID. Nothing is stored when the inner expression fails.
                if (!Evaluate(state, text.substr(colon + 1), value, error))
                    return false;
                state.variables[name] = value;
                return true;
            }
            Expression expression;
            if (!ParseExpression(text, expression))
            {
                error = "The template {{" + std::string(text) + "}} is malformed";
                return false;
            }
            const std::vector<std::string>& keys = expression.keys;
            const std::string& name = expression.name;
            // Stays false for an unknown name or a wrong number of keys or arguments, so such
            // cases share the one error message at the end.
            bool ok = false;
            if (expression.call)
            {
                if (name == "uuid" && expression.arguments.empty())
                {
                    value = NewUuid();
                    ok = true;
                }
                else if (name == "header_or_default" && expression.arguments.size() == 2)
                {
                    bool found = false;
                    // The default replaces only a missing header; one sent with an empty value
                    // keeps it.
                    value = HeaderValue(state.request, expression.arguments[0], found);
                    if (!found)
                        value = expression.arguments[1];
                    ok = true;
                }
            }
            else if (name == "host" && keys.empty())
            {
                value = state.hosts.host;
                ok = true;
            }
            else if (name == "domains" && keys.size() == 1)
                ok = HostFor(state.hosts, keys[0], false, value);
            else if (name == "hosts" && keys.size() == 2 && (keys[0].empty() || keys[0] == "alt"))
                ok = HostFor(state.hosts, keys[1], keys[0] == "alt", value);
            else if (name == "ports" && keys.size() == 2 && keys[0] == "http" && (keys[1] == "0" || keys[1] == "1"))
            {
                // The condition lets through just "0" and "1", so the index stays within the two
                // ports.
                value = std::to_string(state.hosts.ports[keys[1] == "1" ? 1 : 0]);
                ok = true;
            }
            else if (name == "headers" && keys.size() == 1)
            {
                bool found = false;
                // A missing header becomes empty text rather than an error, hence ok is set
                // without looking at found.
                value = HeaderValue(state.request, keys[0], found);
                ok = true;
            }
            else if (name == "GET" && keys.size() == 1)
            {
                // QueryParameter does not touch value when the parameter is absent, so it is
                // cleared here; absence is not an error.
                if (!QueryParameter(QueryOf(state.request.target), keys[0], value))
                    value.clear();
                ok = true;
            }
            else if (name == "location" && keys.size() == 1)
                ok = LocationPart(state.request, state.hosts, keys[0], value);
            if (!ok)
                error = "The server cannot substitute {{" + std::string(text) + "}}";
            return ok;
        }

        // (extension, type) pairs of the suite's server.
        const char* const kMimeTypes[][2] = {
            {"html", "text/html"}, {"htm", "text/html"}, {"xhtml", "application/xhtml+xml"},
            {"xht", "application/xhtml+xml"}, {"xml", "application/xml"}, {"svg", "image/svg+xml"},
            {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"css", "text/css"}, {"json", "application/json"},
            {"txt", "text/plain"}, {"text", "text/plain"}, {"vtt", "text/vtt"}, {"csv", "text/csv"},
            {"md", "text/markdown"}, {"png", "image/png"}, {"gif", "image/gif"}, {"jpg", "image/jpeg"},
            {"jpeg", "image/jpeg"}, {"webp", "image/webp"}, {"bmp", "image/bmp"}, {"ico", "image/x-icon"},
            {"avif", "image/avif"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
            {"otf", "font/otf"}, {"wasm", "application/wasm"}, {"pdf", "application/pdf"}, {"zip", "application/zip"},
            {"gz", "application/gzip"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"oga", "audio/ogg"},
            {"ogg", "audio/ogg"}, {"opus", "audio/ogg"}, {"flac", "audio/flac"}, {"m4a", "audio/mp4"},
            {"ogv", "video/ogg"}, {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"manifest", "text/cache-manifest"},
            {"webmanifest", "application/manifest+json"}, {"idl", "text/plain"}, {"xsl", "application/xslt+xml"}};

        // Removes each header of that name, duplicates included, ignoring case.
        bool RemoveHeader(HeaderList& headers, std::string_view name)
        {
            bool removed = false;
            for (size_t i = 0; i < headers.size();)
            {
                if (EqualsIgnoringAsciiCase(headers[i].first, name))
                {
                    // Erasing moves the next header into place i, so i advances only when nothing
                    // was erased; otherwise the second of two adjacent duplicates would be
                    // skipped.
                    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(i));
                    removed = true;
                }
                else
                    ++i;
            }
            return removed;
        }

        // Accepts plain decimal digits only: no sign, no blanks, not empty. On failure value may
        // hold a partial result, as "12x" leaves 12, so it counts only after true.
        bool ParseNumber(std::string_view text, uint64_t& value)
        {
            // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop needs no
            // overflow check.
            if (text.empty() || text.size() > 18)
                return false;
            value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            return true;
        }

        // Replaces the header list as a whole, so headers gathered before do not reach the error
        // answer. A header meant for the error has to be added after this call.
        void Fail(WptResponse& response, int status, std::string text)
        {
            response.status = status;
            response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
            response.body = std::move(text);
        }
    }

    // Chooses by the last extension, ignoring case: "/a/x.any.js" is typed as "js" and "/P.PNG" as
    // "png". An extension missing from the table gives the generic binary type.
    std::string MimeTypeOf(std::string_view path)
    {
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension.
        if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
            return "application/octet-stream";
        std::string extension(path.substr(dot + 1));
        for (char& c : extension)
            c = LowerAscii(c);
        for (const auto& pair : kMimeTypes)
            if (extension == pair[0])
                return pair[1];
        return "application/octet-stream";
    }

    // Copies the text to out and replaces each "{{...}}" block. Inserted values are not scanned
    // again, so braces arriving in a header or query value stay text. On false, out holds only the
    // part done so far and error says why.
    bool SubstituteTemplates(std::string_view text, const WptHosts& hosts, const HttpRequest& request, bool escapeHtml,
                             std::string& out, std::string& error)
    {
        SubstitutionState state{hosts, request, {}};
        out.clear();
        size_t at = 0;
        while (at < text.size())
        {
            const size_t open = text.find("{{", at);
            if (open == std::string_view::npos)
                break;
            const size_t close = text.find("}}", open + 2);
            // As the suite's server reads them: a block holds no "}"; otherwise the braces stay text.
            if (close == std::string_view::npos || text.substr(open + 2, close - open - 2).find('}') != std::string_view::npos)
            {
                // Only the "{{" is passed over, so a proper block further on is still found: in
                // "{{ x } {{host}}" the first braces stay text and the host is substituted.
                out.append(text.substr(at, open + 2 - at));
                at = open + 2;
                continue;
            }
            out.append(text.substr(at, open - at));
            std::string value;
            if (!Evaluate(state, text.substr(open + 2, close - open - 2), value, error))
                return false;
            // Escaping touches the inserted value alone; the surrounding text is copied as it is.
            out += escapeHtml ? EscapeHtml(value) : value;
            at = close + 2;
        }
        out.append(text.substr(at));
        return true;
    }

    // Reads one "Name: value" pair per line and skips lines without a colon or a name. Order and
    // repeated names are kept, so two Set-Cookie lines give two headers.
    HeaderList ParseHeadersFile(std::string_view text)
    {
        HeaderList headers;
        while (!text.empty())
        {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || TrimBlanks(line.substr(0, colon)).empty())
                continue;
            headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))), std::string(TrimBlanks(line.substr(colon + 1))));
        }
        return headers;
    }

    // Turns a request target into a decoded path starting with '/', or returns false when a part
    // of it is refused. The path may already be written when the result is false.
    bool DecodeTargetPath(std::string_view target, std::string& path)
    {
        // Fragment and query are cut before decoding, so "%3F" and "%23" become characters of the
        // file name instead of separators.
        target = target.substr(0, target.find('#'));
        target = target.substr(0, target.find('?'));
        path = PercentDecode(target, false);
        if (path.empty() || path.front() != '/')
            return false;
        // The parts are examined after decoding, so "%2e%2e" is seen as ".." and an escaped slash
        // separates parts like a plain one. Empty parts pass, which lets "/" and "/folder/"
        // through.
        std::string_view rest(path);
        rest.remove_prefix(1);
        for (;;)
        {
            const size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            // "." and ".." move between folders; Windows also drops trailing dots and spaces, so
            // "..." or ".. " would reach the parent there.
            if (!part.empty() && (part.back() == '.' || part.back() == ' '))
                return false;
            // On Windows a backslash separates folders too, and a colon marks a drive or a file
            // stream, so neither may appear inside a part.
            for (char c : part)
                if (c == '\\' || c == ':' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
                    return false;
            if (slash == std::string_view::npos)
                break;
            rest.remove_prefix(slash + 1);
        }
        return true;
    }

    WptServer::WptServer(std::string root) : m_root(std::move(root)) {}

    WptServer::~WptServer() = default;

    // The path is matched against the decoded request path without its query, so it has to be
    // given in that form. Adding the same path again replaces the handler. Answer reads the map
    // without a lock, so handlers belong before Start.
    void WptServer::AddHandler(std::string path, WptHandler handler)
    {
        m_handlers[std::move(path)] = std::move(handler);
    }

    // Needs the same two port numbers on both addresses. Listeners 0 and 1 take free ports on the
    // first address, then 2 and 3 ask for those numbers on the second. If one is taken there, the
    // whole set is dropped and tried again with new ports, up to eight times.
    bool WptServer::Start(std::string& error)
    {
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            for (auto& server : m_servers)
                server.reset();
            bool listening = true;
            for (int i = 0; i < 4 && listening; ++i)
            {
                vyr::test::LoopbackServerOptions options;
                options.ipv4Host = static_cast<uint8_t>(i < 2 ? 1 : 2);
                // Port 0 lets the system pick a free one. Listener 2 then reuses the port of
                // listener 0, and listener 3 that of listener 1.
                options.port = i < 2 ? 0 : m_hosts.ports[i - 2];
                // Not getting a port is an expected outcome here, handled by another attempt.
                options.failTestIfNotListening = false;
                // The callback captures this, so the WptServer has to stay at its address while
                // the listeners exist.
                m_servers[i] = std::make_unique<vyr::test::HttpTestServer>(
                    [this](const HttpRequest& request, vyr::test::HttpExchange& exchange) {
                        const WptResponse response = Answer(request);
                        // A HEAD answer has no body to pace, so it takes the plain route even with
                        // trickle steps.
                        if (response.trickle.empty() || request.method == "HEAD")
                        {
                            exchange.Respond(response.status, response.headers, response.body);
                            return;
                        }
                        // The pieces with their pauses; a client that went away ends the answer.
                        if (!exchange.RespondHead(response.status, response.headers, response.body.size()))
                            return;
                        std::string_view rest = response.body;
                        for (const WptTrickleStep& step : response.trickle)
                        {
                            if (step.delayMilliseconds != 0)
                                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMilliseconds));
                            // A step may ask for more than is left, since a later pipe can shorten
                            // the body after the steps were made. Comparing before the cast keeps
                            // a large 64-bit count from being cut short.
                            const size_t count = step.bytes < rest.size() ? static_cast<size_t>(step.bytes) : rest.size();
                            if (count != 0 && !exchange.Write(rest.substr(0, count)))
                                return;
                            rest.remove_prefix(count);
                        }
                        // The head announced the full body size, so bytes the steps did not cover
                        // are sent now, without a pause.
                        if (!rest.empty())
                            exchange.Write(rest);
                    },
                    options);
                m_servers[i]->SetRecording(false);
                listening = m_servers[i]->Loopback().Listening();
                // Has to be stored before listener i + 2 is set up, which reads it as its port.
                if (listening && i < 2)
                    m_hosts.ports[i] = m_servers[i]->Port();
            }
            if (listening)
                return true;
        }
        for (auto& server : m_servers)
            server.reset();
        error = "The server could not listen on two ports of both 127.0.0.1 and 127.0.0.2";
        return false;
    }

    // An address on the main host and first port. The path is appended as it is, so it has to
    // start with '/' and be escaped already.
    std::string WptServer::Url(std::string_view path) const
    {
        return "http://" + m_hosts.host + ":" + std::to_string(m_hosts.ports[0]) + std::string(path);
    }

    // Produces the complete answer for one request. A handler comes before a file of the same
    // path, and a real "x.any.html" comes before the page that would be generated from "x.any.js".
    WptResponse WptServer::Answer(const HttpRequest& request) const
    {
        WptResponse response;
        std::string path;
        // A refused path gets the same answer as a missing file.
        if (!DecodeTargetPath(request.target, path))
        {
            Fail(response, 404, "Not found");
            return response;
        }
        const auto handler = m_handlers.find(path);
        if (handler != m_handlers.end())
        {
            // An exception becomes a 500 answer instead of leaving the listener's callback. Fail
            // also overwrites status, headers and body the handler had set before throwing.
            try
            {
                // The handler's answer is returned as it stands: no header files, ranges or pipes
                // are applied to it.
                handler->second(request, response);
            }
            catch (const std::exception& exception)
            {
                Fail(response, 500, std::string("The handler of ") + path + " failed: " + exception.what());
            }
            catch (...)
            {
                Fail(response, 500, "The handler of " + path + " failed");
            }
            return response;
        }
        // True from either call means the request is answered, perhaps with an error status; only
        // when both decline does the 404 follow.
        if (AnswerFile(request, path, response) || AnswerWrapper(path, response))
            return response;
        Fail(response, 404, "Not found");
        return response;
    }

    // Generates pages for script tests that have no HTML file of their own. It returns false when
    // the script cannot be read or its metadata does not include the wanted scope, which Answer
    // turns into a 404.
    bool WptServer::AnswerWrapper(const std::string& path, WptResponse& response) const
    {
        // The dedicated-worker form of an .any.js test: its page and its worker script.
        const bool workerPage = EndsWithText(path, ".any.worker.html");
        if (workerPage || EndsWithText(path, ".any.worker.js"))
        {
            // Drops "worker.html" (11 characters) or "worker.js" (9) and adds "js":
            // "/a/x.any.worker.html" leads to "/a/x.any.js".
            const std::string script = path.substr(0, path.size() - (workerPage ? 11 : 9)) + "js";
            std::string source;
            if (!ReadFileBytes(JoinPath(m_root, script), source))
                return false;
            const ScriptMetadata metadata = ParseScriptMetadata(source);
            if (!RunsInDedicatedWorker(metadata))
                return false;
            response.status = 200;
            if (workerPage)
            {
                response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                // The page gets the address of the worker script, "/a/x.any.worker.js", not of the
                // test itself. Requesting that address comes back to this function and takes the
                // other branch.
                response.body = DedicatedWorkerPage(path.substr(0, path.size() - 4) + "js", metadata);
            }
            else
            {
                response.headers = {{"Content-Type", "text/javascript; charset=utf-8"}};
                response.body = DedicatedWorkerScript(script, metadata);
            }
            return true;
        }
        const bool any = EndsWithText(path, ".any.html");
        if (!any && !EndsWithText(path, ".window.html"))
            return false;
        // Dropping "html" and adding "js" maps "x.any.html" to "x.any.js" and "x.window.html" to
        // "x.window.js".
        const std::string script = path.substr(0, path.size() - 4) + "js";
        std::string source;
        if (!ReadFileBytes(JoinPath(m_root, script), source))
            return false;
        const ScriptMetadata metadata = ParseScriptMetadata(source);
        const ScriptTestKind kind = any ? ScriptTestKind::Any : ScriptTestKind::Window;
        if (!RunsInWindow(metadata, kind))
            return false;
        response.status = 200;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = WrapperPage(kind, script, metadata);
        return true;
    }

    // Returns false only when there is no file to read, so that Answer can try a generated page.
    // Once the file is read the result is true, even if the answer ends as an error. The steps run
    // in a fixed order: headers, then range, then pipes.
    bool WptServer::AnswerFile(const HttpRequest& request, const std::string& path, WptResponse& response) const
    {
        const std::string file = JoinPath(m_root, path);
        // A path ending in '/' names a folder, which has no listing here. The file goes straight
        // into response.body.
        if (EndsWithText(path, "/") || !ReadFileBytes(file, response.body))
            return false;
        response.status = 200;
        response.headers.clear();

        // __dir__.headers, then FILE.headers; a .sub.headers file is substituted first.
        const size_t slash = file.rfind('/');
        const std::string folder = file.substr(0, slash + 1);
        // The folder's headers come before the file's and both are appended, so a name set in both
        // appears twice in that order.
        for (const std::string& base : {folder + "__dir__", file})
        {
            std::string text;
            // When the ".sub.headers" form exists, the plain ".headers" file beside it is not
            // read.
            bool sub = ReadFileBytes(base + ".sub.headers", text);
            if (!sub && !ReadFileBytes(base + ".headers", text))
                continue;
            if (sub)
            {
                std::string substituted, error;
                // Header values are not markup, so nothing is escaped. A failing template returns
                // true with the 500, which keeps Answer from trying a generated page instead.
                if (!SubstituteTemplates(text, m_hosts, request, false, substituted, error))
                {
                    Fail(response, 500, error);
                    return true;
                }
                text = std::move(substituted);
            }
            for (auto& header : ParseHeadersFile(text))
                response.headers.push_back(std::move(header));
        }
        // The type guessed from the extension is added only when no header file gave a
        // Content-Type.
        bool typed = false;
        for (const auto& header : response.headers)
            typed = typed || EqualsIgnoringAsciiCase(header.first, "Content-Type");
        if (!typed)
            response.headers.insert(response.headers.begin(), {"Content-Type", MimeTypeOf(path)});

        // One byte range; several are answered with the whole file, as HTTP allows.
        bool found = false;
        const std::string range = HeaderValue(request, "Range", found);
        if (found && range.compare(0, 6, "bytes=") == 0 && range.find(',') == std::string::npos)
        {
            const std::string_view spec = TrimBlanks(std::string_view(range).substr(6));
            const size_t dash = spec.find('-');
            const uint64_t size = response.body.size();
            // The last byte is inclusive and starts at the end of the file, which serves
            // "bytes=5-" as well. The test for size 0 keeps size - 1 from wrapping around.
            uint64_t first = 0, last = size == 0 ? 0 : size - 1, count = 0;
            bool valid = dash != std::string_view::npos;
            // A leading dash asks for the final bytes: "bytes=-500" of a 1200-byte file gives 700
            // to 1199, and of a 200-byte file the whole of it.
            if (valid && dash == 0)
            {
                valid = ParseNumber(spec.substr(1), count) && count > 0;
                first = count >= size ? 0 : size - count;
            }
            else if (valid)
            {
                valid = ParseNumber(spec.substr(0, dash), first) &&
                        (dash + 1 == spec.size() || ParseNumber(spec.substr(dash + 1), last)) && first <= last;
                // An end past the file is pulled back: "bytes=100-999" of a 200-byte file becomes
                // 100 to 199.
                if (valid && last >= size && size > 0)
                    last = size - 1;
            }
            if (valid && first >= size)
            {
                Fail(response, 416, "The range lies beyond the file");
                // Added after Fail, which resets the headers. Returning here also skips the pipes.
                response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                return true;
            }
            if (valid)
            {
                response.status = 206;
                response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                                   std::to_string(last) + "/" + std::to_string(size));
                // Both ends are included, hence the + 1: 10 to 19 is ten bytes. The pipes below
                // then work on this part, not on the whole file.
                response.body = response.body.substr(first, last - first + 1);
            }
        }
        // The result can be ignored, because a failing pipe has already put its 500 into the
        // response.
        ApplyPipes(request, path, response);
        return true;
    }

    // Turns a colon-separated list into sending steps: a number sends that many bytes, "d" pauses
    // for seconds, and a final "rN" repeats the last N items. "d1:100:r2" with a 250-byte body
    // gives the pair three times, as 300 is the first total to reach 250. On false, steps is
    // unchanged.
    bool ParseTrickle(std::string_view argument, uint64_t bodySize, std::vector<WptTrickleStep>& steps)
    {
        constexpr uint64_t MostPauseMilliseconds = 60000;
        constexpr size_t MostSteps = 100000;
        std::vector<WptTrickleStep> items;
        uint64_t repeat = 0;
        bool repeats = false;
        std::string_view rest = argument;
        // The second condition runs the loop once for an empty argument, so its empty token is
        // refused rather than accepted as a list of no steps.
        while (!rest.empty() || (items.empty() && !repeats))
        {
            const size_t colon = rest.find(':');
            const std::string_view token = TrimBlanks(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // Nothing may follow the repeat item, and "100::5" fails on its empty middle.
            if (repeats || token.empty())
                return false;
            WptTrickleStep step;
            uint64_t number = 0;
            if (token[0] == 'd')
            {
                // Seconds, perhaps with a fraction: digits, at most one point.
                const std::string_view digits = token.substr(1);
                const size_t point = digits.find('.');
                uint64_t whole = 0, fraction = 0, scale = 1;
                const std::string_view wholePart = digits.substr(0, point);
                const std::string_view fractionPart =
                    point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
                // Only three fraction digits count, down to a millisecond, and either side of the
                // point may be missing: "d.5" and "d2" both parse.
                if ((!wholePart.empty() && !ParseNumber(wholePart, whole)) ||
                    (!fractionPart.empty() && !ParseNumber(fractionPart.substr(0, 3), fraction)) ||
                    (wholePart.empty() && fractionPart.empty()) || whole > MostPauseMilliseconds / 1000)
                    return false;
                for (size_t i = 0; i < fractionPart.size() && i < 3; ++i)
                    scale *= 10;
                // The scale matches the digits used: "d0.25" has fraction 25 and scale 100, giving
                // 250 ms. With whole at most 60 the result fits in 32 bits.
                step.delayMilliseconds = static_cast<uint32_t>(whole * 1000 + fraction * 1000 / scale);
            }
            else if (token[0] == 'r')
            {
                // The repeat may not exceed the items read so far, which keeps items.size() -
                // repeat below from wrapping around.
                if (!ParseNumber(token.substr(1), repeat) || repeat == 0 || repeat > items.size())
                    return false;
                repeats = true;
                continue;
            }
            else if (ParseNumber(token, number))
                step.bytes = number;
            else
                return false;
            items.push_back(step);
        }
        // The items once, then the last "repeat" of them again while body is left and the
        // repeated group sends some of it.
        uint64_t sent = 0, paused = 0;
        // Limits the pauses of one answer to 60 seconds in total. A pause that would pass the
        // limit is set to zero while its bytes are still sent: in "d40:10:d40:10" the second pause
        // disappears.
        const auto add = [&](WptTrickleStep step) {
            if (paused + step.delayMilliseconds > MostPauseMilliseconds)
                step.delayMilliseconds = 0;
            paused += step.delayMilliseconds;
            sent += step.bytes;
            steps.push_back(step);
        };
        steps.clear();
        for (const WptTrickleStep& step : items)
            add(step);
        // A repeated group of pauses alone would never bring sent closer to bodySize; the sum of 0
        // keeps the loop below from running.
        uint64_t groupBytes = 0;
        for (size_t i = items.size() - repeat; repeats && i < items.size(); ++i)
            groupBytes += items[i].bytes;
        // The step limit is tested between groups, so the list can pass it by part of one group,
        // while the body size is also tested inside the group.
        while (repeats && groupBytes != 0 && sent < bodySize && steps.size() < MostSteps)
            for (size_t i = items.size() - repeat; i < items.size() && sent < bodySize; ++i)
                add(items[i]);
        return true;
    }

    // Runs the pipes from left to right, each on the result of the one before: "slice(0,10)|sub"
    // substitutes within the first ten bytes only. It stops at the first failure, returning false
    // with a 500 in the response.
    bool WptServer::ApplyPipes(const HttpRequest& request, const std::string& path, WptResponse& response) const
    {
        std::string pipes;
        // A pipe parameter replaces the default instead of adding to it:
        // "x.sub.html?pipe=status(404)" is not substituted unless the list names sub as well.
        if (!QueryParameter(QueryOf(request.target), "pipe", pipes))
        {
            if (path.find(".sub.") == std::string::npos)
                return true;
            pipes = "sub";
        }
        const size_t dot = path.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
        // Decides whether "sub" without an argument escapes the values it inserts.
        const bool markup = extension == ".html" || extension == ".htm" || extension == ".xht" ||
                            extension == ".xhtml" || extension == ".xml" || extension == ".svg";
        std::string_view rest = pipes;
        while (!rest.empty())
        {
            // "name(arguments)" items separated by '|' outside parentheses.
            size_t end = 0;
            int depth = 0;
            // Counting parentheses keeps a '|' inside arguments: "header(X,a|b)|status(201)" is
            // two items.
            while (end < rest.size() && (rest[end] != '|' || depth > 0))
            {
                depth += rest[end] == '(' ? 1 : rest[end] == ')' ? -1 : 0;
                ++end;
            }
            const std::string_view item = TrimBlanks(rest.substr(0, end));
            rest = end >= rest.size() ? std::string_view() : rest.substr(end + 1);
            if (item.empty())
                continue;
            const size_t open = item.find('(');
            const std::string_view name = TrimBlanks(item.substr(0, open));
            std::vector<std::string> arguments;
            if (open != std::string_view::npos)
            {
                std::string_view inside = item.substr(open + 1);
                if (!inside.empty() && inside.back() == ')')
                    inside.remove_suffix(1);
                // Each comma separates, with no way to escape one. "slice(,5)" has an empty first
                // argument, while "slice(5,)" has just one.
                while (!inside.empty())
                {
                    const size_t comma = inside.find(',');
                    arguments.emplace_back(TrimBlanks(inside.substr(0, comma)));
                    inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
                }
            }
            uint64_t number = 0;
            if (name == "sub")
            {
                // "sub(html)" escapes whatever the file type, and another argument turns escaping
                // off even for markup.
                const bool escape = arguments.empty() ? markup : arguments[0] == "html";
                // The result is built in a separate string, because the text being read is
                // response.body itself.
                std::string out, error;
                if (!SubstituteTemplates(response.body, m_hosts, request, escape, out, error))
                {
                    Fail(response, 500, error);
                    return false;
                }
                response.body = std::move(out);
            }
            else if (name == "status" && arguments.size() == 1 && ParseNumber(arguments[0], number) && number >= 100 &&
                     number <= 999)
                response.status = static_cast<int>(number);
            else if (name == "header" && (arguments.size() == 2 || arguments.size() == 3))
            {
                // Two arguments replace headers of that name; a third one of "True" keeps them and
                // adds another, as repeated Set-Cookie headers need.
                if (arguments.size() == 2 || arguments[2] != "True")
                    RemoveHeader(response.headers, arguments[0]);
                response.headers.emplace_back(arguments[0], arguments[1]);
            }
            else if (name == "trickle" && arguments.size() == 1)
            {
                // The steps are planned for the size the body has now. A later pipe may change it,
                // which the sending callback allows for.
                if (!ParseTrickle(arguments[0], response.body.size(), response.trickle))
                {
                    Fail(response, 500, "The server cannot apply the pipe " + std::string(item));
                    return false;
                }
            }
            else if (name == "slice" && (arguments.size() == 1 || arguments.size() == 2))
            {
                // The end is exclusive, and "null" leaves the default for either bound: slice(2,5)
                // of "abcdef" gives "cde", and slice(null,2) gives "ab".
                uint64_t first = 0, last = response.body.size();
                const bool firstOk = arguments[0] == "null" || arguments[0].empty() || ParseNumber(arguments[0], first);
                const bool lastOk = arguments.size() == 1 || arguments[1] == "null" || ParseNumber(arguments[1], last);
                if (!firstOk || !lastOk)
                {
                    Fail(response, 500, "The server cannot apply the pipe " + std::string(item));
                    return false;
                }
                // The end is limited to the body first and the start to the end after that, so
                // last - first cannot wrap around: slice(8,20) of five bytes gives an empty body.
                last = last > response.body.size() ? response.body.size() : last;
                first = first > last ? last : first;
                response.body = response.body.substr(first, last - first);
            }
            else
            {
                // Unknown names, wrong argument counts and a status outside 100 to 999 all arrive
                // here, so a mistyped pipe shows as a 500 naming the item instead of being
                // skipped.
                Fail(response, 500, "The server cannot apply the pipe " + std::string(item));
                return false;
            }
        }
        return true;
    }
}
