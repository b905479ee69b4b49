/*
 * Runs real HTTP and socket traffic over loopback addresses for tests, with a scripted server on
 * one side and a resource loader on the other. The server reads requests off each connection,
 * records them under a mutex and answers with what the route returns. Fetches block and hand over
 * their result before returning. Sockets are driven by pumping: transport callbacks only change
 * flags and buffers in a per-socket record, and Pump then sends queued bytes, runs the owner's
 * handlers and drops finished records. No socket makes progress unless Pump or PumpUntil is
 * called.
 */
#include "browser/tests/fetch/LoopbackLoader.h"

#include "core/Exception.h"
#include "core/IPAddress.h"
#include "core/Platform.h"
#include "core/Uri.h"
#include "vyr/net/Poller.h"
#include "vyr/net/TCP.h"
#include "vyr/net/TLSTransport.h"
#include "vyr/net/http/Client.h"
#include "vyr/net/http/Message.h"
#include "vyr/tests/support/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace browser::test
{
    namespace
    {
        // Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and other
        // bytes pass through.
        char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

        // The size check comes first so that b[i] stays in range in the loop.
        bool SameName(const std::string& a, const std::string& b)
        {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (Lower(a[i]) != Lower(b[i]))
                    return false;
            return true;
        }

        // Strips spaces and tabs at both ends. Text made only of blanks leaves begin equal to end
        // and gives an empty string.
        std::string Trim(const std::string& text)
        {
            size_t begin = 0;
            size_t end = text.size();
            while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
                ++begin;
            while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
                --end;
            return text.substr(begin, end - begin);
        }

        // Lets a route name its server's port without knowing it. The search resumes behind the
        // inserted digits: for port 8080 a match at 10 is replaced by four characters and the next
        // search starts at 14.
        std::string ReplacePort(std::string text, uint16_t port)
        {
            const std::string needle = "{port}";
            const std::string value = std::to_string(port);
            for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + value.size()))
                text.replace(at, needle.size(), value);
            return text;
        }
    }

    // The first header whose name matches without regard to case wins. An absent header and an
    // empty one both return an empty string, so only found tells them apart; it may be null.
    std::string ServedRequest::Header(const std::string& name, bool* found) const
    {
        for (const auto& header : headers)
            if (SameName(header.first, name))
            {
                if (found != nullptr)
                    *found = true;
                return header.second;
            }
        if (found != nullptr)
            *found = false;
        return std::string();
    }

    // Asks through found, not through the returned value, so a header with an empty value still
    // counts as present.
    bool ServedRequest::HasHeader(const std::string& name) const
    {
        bool found = false;
        Header(name, &found);
        return found;
    }

    // Content-Length is added after the caller's headers, so the client can tell where the body
    // ends while the connection stays open for another request. An empty body gives
    // "Content-Length: 0".
    std::string HttpResponse(int status, const std::string& reason,
                             const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body)
    {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        for (const auto& header : headers)
            text += header.first + ": " + header.second + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        return text + body;
    }

    ScriptedHttpServer::ScriptedHttpServer(Route route, uint8_t ipv4Host)
        : m_route(std::move(route)), m_ipv4Host(ipv4Host)
    {
        vyr::test::LoopbackServerOptions options;
        options.ipv4Host = ipv4Host;
        // Created in the body, after m_route and m_ipv4Host are set, because the callback goes
        // through this into Serve, which calls the route.
        m_server = std::make_unique<vyr::test::LoopbackServer>(
            [this](vyr::test::ServerConnection& connection) { Serve(connection); }, options);
    }

    // Drops the server while the route, the request list and the mutex still exist, since its
    // callback uses all three through this.
    ScriptedHttpServer::~ScriptedHttpServer() { m_server.reset(); }

    std::string ScriptedHttpServer::Url(const std::string& path) const
    {
        return "http://127.0.0." + std::to_string(m_ipv4Host) + ":" + std::to_string(Port()) + path;
    }

    // Returns a copy taken under the lock, so the caller can walk it while Serve goes on
    // appending.
    std::vector<ServedRequest> ScriptedHttpServer::Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    void ScriptedHttpServer::ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }

    // Handles one connection. Each request is read whole, recorded, and only then passed to the
    // route, so a test that sees a response also finds its request in Requests().
    void ScriptedHttpServer::Serve(vyr::test::ServerConnection& connection)
    {
        // Requests on one connection, one after another, until the client ends it.
        for (;;)
        {
            const std::string head = connection.ReadUntil("\r\n\r\n");
            // A head without the closing blank line means no complete request came, which ends the
            // connection. The size test keeps head.size() - 4 from wrapping below zero.
            if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
                return;
            ServedRequest request;
            request.connection = connection.Number();
            size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3
            // characters and the target is the 6 - 3 - 1 = 2 characters from index 4.
            const size_t space1 = requestLine.find(' ');
            const size_t space2 = requestLine.find(' ', space1 + 1);
            request.method = requestLine.substr(0, space1);
            request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
            size_t at = lineEnd + 2;
            // The last two bytes are the CRLF of the blank line, so the loop stops in front of
            // them. "GET / HTTP/1.1" with no headers makes an 18-byte head: at starts at 16 and
            // the loop never runs.
            while (at < head.size() - 2)
            {
                lineEnd = head.find("\r\n", at);
                const std::string line = head.substr(at, lineEnd - at);
                at = lineEnd + 2;
                const size_t colon = line.find(':');
                if (colon != std::string::npos)
                    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
            }
            bool hasLength = false;
            const std::string length = request.Header("Content-Length", &hasLength);
            if (hasLength)
            {
                request.body.resize(static_cast<size_t>(std::stoul(length)));
                // A body cut short ends the connection before the request is recorded or routed.
                // An empty body needs no read.
                if (!request.body.empty() && !connection.ReadExactly(request.body.data(), request.body.size()))
                    return;
            }
            {
                // The lock is held for the append alone, so the route runs unlocked and may itself
                // call Requests() or ClearRequests().
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            const std::string response = ReplacePort(m_route(request), Port());
            if (!connection.Write(response))
                return;
        }
    }

    // State of one socket, owned by m_sockets through a unique_ptr. Connector and transport hold
    // its raw address as their callback context, so it must not be destroyed while either can
    // still call back; Pump's erase condition keeps to this.
    struct LoopbackLoader::Record
    {
        uint64_t id = 0;
        SocketHandlers handlers;
        // The address literal without IPv6 brackets; a TLS transport receives it as its host name.
        std::string host;
        bool tls = false;
        core::Ptr<vyr::net::IStreamTransport> transport;
        // True until the connector has reported success or failure. Until then the record has to
        // stay alive.
        bool connecting = true;
        // Also set when the connection came up but building its transport threw.
        bool connectFailed = false;
        bool connectedReported = false;
        core::Array<uint8_t> inbox;
        // Bytes the transport has not accepted yet. It may fill before the connection exists.
        core::Array<uint8_t> outbox;
        // Bytes accepted by the transport since the sent handler last ran.
        uint64_t sentToReport = 0;
        bool transportClosed = false;
        // The owner has been told of the end, through opened(false) or closed(), so it is not told
        // twice.
        bool closeReported = false;
        // SocketClose was called: no handler runs again; the socket is
        // flushed, shut down and dropped once the transport has closed.
        bool closing = false;
        // Keeps Flush from calling Shutdown more than once.
        bool shutDown = false;
    };

    // The transports' and the connector's callbacks only queue what happened.
    class LoopbackLoader::Handler final : public vyr::net::IConnectorHandler, public vyr::net::IStreamTransportHandler
    {
    public:
        explicit Handler(LoopbackLoader& loader) : m_loader(loader) {}

        void OnConnected(vyr::net::Socket& socket, void* context) override
        {
            Record& record = *static_cast<Record*>(context);
            // Cleared before the closing check: a socket closed while connecting gets no
            // transport, and Pump can then erase its record.
            record.connecting = false;
            if (record.closing)
                return;
            try
            {
                core::Ptr<vyr::net::IStreamTransport> transport = m_loader.m_provider->CreateTransport(std::move(socket));
                if (record.tls)
                {
                    // Made for the first TLS socket and shared by later ones. The loader owns it
                    // and releases it after the sockets.
                    if (!m_loader.m_tls)
                        m_loader.m_tls = std::make_unique<vyr::test::TestTlsClientConfig>();
                    const core::StringView host(record.host.data(), record.host.data() + record.host.size());
                    // Wraps the TCP transport behind the same interface, so sending and receiving
                    // need no separate TLS path.
                    transport = core::MakePtr<vyr::net::TLSTransport>(std::move(transport), m_loader.m_tls->Get(), host);
                }
                record.transport = std::move(transport);
                record.transport->SetHandler(this, &record);
            }
            catch (const core::Exception&)
            {
                // Deliver turns this into opened(false), just like a refused connection.
                record.connectFailed = true;
            }
        }

        void OnConnectFailed(vyr::net::Socket&, void* context) override
        {
            Record& record = *static_cast<Record*>(context);
            record.connecting = false;
            record.connectFailed = true;
        }

        void OnReceive(vyr::net::IStreamTransport* transport, void* context) override
        {
            Record& record = *static_cast<Record*>(context);
            try
            {
                const uint64_t n = transport->ReceivedBytes();
                if (n == 0)
                    return;
                // Appends, since several receipts can arrive before Deliver empties the inbox:
                // with 100 bytes held and 50 waiting, it grows to 150 and the read goes to offset
                // 100.
                const uint64_t at = record.inbox.Count();
                record.inbox.Resize(at + n);
                transport->Read(record.inbox.Data() + at, n);
            }
            catch (const core::Exception&)
            {
                // A failed TLS connection reports its close next.
            }
        }

        // Nothing to do, because Flush already counts bytes when Send accepts them.
        void OnSent(vyr::net::IStreamTransport*, void*, uint32_t) override {}

        // Sets only the flag, so bytes still in the inbox reach the owner before closed() does.
        void OnClosed(vyr::net::IStreamTransport*, void* context) override
        {
            static_cast<Record*>(context)->transportClosed = true;
        }

    private:
        LoopbackLoader& m_loader;
    };

    LoopbackLoader::LoopbackLoader()
    {
        m_client = std::make_unique<vyr::net::http::Client>();
        // Comes before the connector and the provider, which are both given its raw pointer.
        m_poller = std::make_unique<vyr::net::Poller>();
        m_connector = std::make_unique<vyr::net::TCPConnector>(m_poller.get());
        m_provider = std::make_unique<vyr::net::TCPProvider>(m_poller.get(), 64);
        m_provider->Start();
        m_handler = std::make_unique<Handler>(*this);
    }

    LoopbackLoader::~LoopbackLoader()
    {
        // Transports go first, together with the provider, connector and poller.
        m_sockets.clear();
        m_provider.reset();
        m_connector.reset();
        m_poller.reset();
        m_tls.reset();
        m_client.reset();
    }

    // Calls done exactly once, before returning. The response it passes is a local, so the
    // callback must move or copy what it wants to keep. An HTTP error status such as 404 still
    // counts as success; only an unusable method or URL, or a failed exchange, gives false.
    void LoopbackLoader::StartFetch(const ResourceRequest& request, core::Function<void(bool, ResourceResponse*)> done)
    {
        // Counts calls, not hops: a fetch with three redirects adds one.
        ++m_requestsSent;
        core::String url = request.url;
        bool redirected = false;
        core::Array<core::String> redirectedFrom;
        for (int hop = 0;; ++hop)
        {
            const core::Optional<vyr::net::http::Method> method = vyr::net::http::ParseMethod(request.method);
            // The fragment is left out of the request but stays in url, so response.url still
            // shows it: "/a#b" is requested as "/a".
            core::StringView withoutFragment = url;
            for (const char* p = url.begin(); p != url.end(); ++p)
                if (*p == '#')
                {
                    withoutFragment = core::StringView(url.begin(), p);
                    break;
                }
            core::Optional<core::Uri> uri = core::Uri::Parse(withoutFragment);
            if (method.IsEmpty() || uri.IsEmpty())
            {
                // The loader's contract: a failure still hands over a (default) response.
                ResourceResponse none;
                done(false, &none);
                return;
            }
            vyr::net::http::Request httpRequest;
            httpRequest.method = method.Value();
            httpRequest.uri = std::move(uri.Value());
            for (const core::StringPair& header : request.headers)
            {
                // Repeated names are joined into one value: "a" followed by "b" under the same
                // name is sent as "a, b".
                if (core::String* existing = httpRequest.headers.FindValue(header.first))
                {
                    *existing += ", ";
                    *existing += header.second.View();
                }
                else
                    httpRequest.headers.Insert(header.first, header.second);
            }
            httpRequest.body = request.body;

            // Turns an exception into an empty Optional, so a failed exchange takes the single
            // failure path below.
            auto send = [&]() -> core::Optional<vyr::net::http::Response> {
                try
                {
                    return m_client->Request(httpRequest, {}, {});
                }
                catch (const core::Exception&)
                {
                    return core::Optional<vyr::net::http::Response>();
                }
            };
            const core::Optional<vyr::net::http::Response> answer = send();
            if (answer.IsEmpty())
            {
                // The loader's contract: a failure still hands over a (default) response.
                ResourceResponse none;
                done(false, &none);
                return;
            }
            const vyr::net::http::Response& http = answer.Value();
            const uint32_t status = http.status;
            const core::Optional<core::StringView> location = http.GetHeader("Location");
            // Hops 0 to 19 may follow, so at most 20 redirects are taken. A redirect that is not
            // followed is handed over as an ordinary response with its 3xx status.
            const bool follow = (request.followRedirects || alwaysFollowRedirects) && hop < 20 &&
                                (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                                location.HasValue();
            if (follow)
            {
                // Stores the address being left: for /a to /b to /c the list is /a, /b and
                // response.url is /c.
                redirectedFrom.PushBack(url);
                // Only absolute and path-absolute locations are needed here.
                const core::StringView target = location.Value();
                if (target.Length() > 0 && target[0] == '/')
                {
                    const core::String host(httpRequest.uri.View(httpRequest.uri.authority));
                    url = core::String("http://") + host;
                    url += target;
                }
                else
                    url = core::String(target);
                redirected = true;
                continue;
            }
            ResourceResponse response;
            response.url = url;
            response.redirected = redirected;
            response.redirectedFrom = redirectedFrom;
            response.status = status;
            response.statusText = http.reason;
            for (const auto& entry : http.headers)
                response.headers.PushBack(core::StringPair{entry.key, entry.value});
            response.body = http.body;
            // Looks up the port of the last URL in the chain. Without a port or an entry for it,
            // addressSpace keeps its default.
            if (httpRequest.uri.port.HasValue())
            {
                const auto reported = reportedSpaces.find(httpRequest.uri.port.Value());
                if (reported != reportedSpaces.end())
                    response.addressSpace = reported->second;
            }
            done(true, &response);
            return;
        }
    }

    // Returns 0 when the socket is refused or the host is not an IP literal; names are not
    // resolved. Handlers run from Pump, not from here, so the caller has the id before opened is
    // called.
    uint64_t LoopbackLoader::OpenSocket(core::StringView host, uint16_t port, bool tls,
                                        const LocalNetworkAccessPolicy&, SocketHandlers handlers)
    {
        // Noted before any refusal and with the port as asked for, so tests also see refused
        // attempts and unmapped ports.
        m_openedHosts.push_back(std::string(host.Begin(), host.End()) + ":" + std::to_string(port));
        if (refuseSockets)
            return 0;
        core::StringView literal = host;
        // The address parser gets the bare form: "[::1]" becomes "::1".
        if (literal.Length() >= 2 && literal[0] == '[' && literal[literal.Length() - 1] == ']')
            literal = core::StringView(literal.Begin() + 1, literal.End() - 1);
        core::Optional<core::IPAddress> address = core::IPAddress::Parse(literal);
        if (address.IsEmpty())
            return 0;
        // Redirects a fixed port to the one a test server really has: with 443 mapped to 5001 the
        // connection goes to 5001.
        const auto mapped = portMap.find(port);
        address.Value().SetPort(mapped == portMap.end() ? port : mapped->second);

        auto record = std::make_unique<Record>();
        record->id = m_nextId++;
        record->handlers = std::move(handlers);
        record->host = std::string(literal.Begin(), literal.End());
        record->tls = tls;
        Record* raw = record.get();
        // The map owns the record before Connect receives its address. Moving the unique_ptr does
        // not move the record, so raw stays valid.
        m_sockets.emplace(raw->id, std::move(record));
        m_connector->Connect(m_handler.get(), address.Value(), raw);
        return raw->id;
    }

    // Only queues; the bytes leave in a later Flush. Data for an unknown or closing socket is
    // dropped.
    void LoopbackLoader::SocketSend(uint64_t id, core::Array<uint8_t> bytes)
    {
        const auto found = m_sockets.find(id);
        if (found == m_sockets.end() || found->second->closing)
            return;
        Record& record = *found->second;
        record.outbox.InsertRange(record.outbox.end(), bytes.begin(), bytes.end());
    }

    // Only marks the record, which stays in the map until the end of a Pump. A handler can
    // therefore close its own socket while Deliver still holds a reference to it.
    void LoopbackLoader::SocketClose(uint64_t id)
    {
        const auto found = m_sockets.find(id);
        if (found != m_sockets.end())
            found->second->closing = true;
    }

    // Sockets still connecting count as open. Those being shut down do not, although
    // HasPendingWork still sees them.
    uint64_t LoopbackLoader::OpenSockets() const
    {
        uint64_t count = 0;
        for (const auto& entry : m_sockets)
            if (!entry.second->closing && !entry.second->connectFailed && !entry.second->closeReported)
                ++count;
        return count;
    }

    void LoopbackLoader::Flush(Record& record)
    {
        if (!record.transport || record.transportClosed)
            return;
        try
        {
            while (!record.outbox.IsEmpty())
            {
                const uint64_t taken = record.transport->Send(record.outbox.Data(), record.outbox.Count());
                // The transport takes no more for now; the rest waits for the next Flush.
                if (taken == 0)
                    break;
                const uint64_t rest = record.outbox.Count() - taken;
                // With 10 bytes queued and 4 taken, the remaining 6 move to the front. Source and
                // target can overlap, which memcpy would not allow.
                std::memmove(record.outbox.Data(), record.outbox.Data() + taken, rest);
                record.outbox.Resize(rest);
                record.sentToReport += taken;
            }
            // Shutdown waits until the outbox is empty, so bytes sent before SocketClose are still
            // handed to the transport.
            if (record.closing && record.outbox.IsEmpty() && !record.shutDown)
            {
                record.shutDown = true;
                record.transport->Shutdown();
            }
        }
        catch (const core::Exception&)
        {
            // Drops what could not be sent, so later calls do not retry it.
            record.outbox.Clear();
        }
    }

    // Reports in a fixed order: opened, sent, received, closed. Each flag or buffer is updated
    // before its handler runs, and closing is checked again afterwards, because the handler may
    // have called SocketClose and must not be followed by another.
    void LoopbackLoader::Deliver(Record& record)
    {
        if (record.closing)
            return;
        if (record.connectFailed)
        {
            if (!record.closeReported)
            {
                record.closeReported = true;
                // Marks the record for removal by Pump, as the owner need not close a socket that
                // never opened.
                record.closing = true;
                if (record.handlers.opened)
                    record.handlers.opened(false);
            }
            return;
        }
        if (!record.transport)
            return;
        if (!record.connectedReported)
        {
            bool up = true;
            if (record.tls)
            {
                // The cast holds because OnConnected wraps the transport in a TLSTransport
                // whenever tls is set. Plain TCP counts as up once it has a transport.
                const auto state = static_cast<vyr::net::TLSTransport*>(record.transport.Get())->CurrentState();
                up = state == vyr::net::TLSTransport::CONNECTED || state == vyr::net::TLSTransport::CONNECTED_WANT_READ;
            }
            if (!up)
            {
                // A TLS connection that ends before it was up is reported as opened(false), not as
                // closed().
                if (record.transportClosed)
                {
                    record.closeReported = true;
                    record.closing = true;
                    record.handlers.opened(false);
                }
                return;
            }
            record.connectedReported = true;
            record.handlers.opened(true);
            if (record.closing)
                return;
        }
        if (record.sentToReport != 0)
        {
            const uint64_t sent = record.sentToReport;
            record.sentToReport = 0;
            record.handlers.sent(sent);
            if (record.closing)
                return;
        }
        if (!record.inbox.IsEmpty())
        {
            // The handler takes over the bytes, and the inbox restarts as a fresh array instead of
            // relying on its moved-from state.
            core::Array<uint8_t> chunk = std::move(record.inbox);
            record.inbox = core::Array<uint8_t>();
            record.handlers.received(std::move(chunk));
            if (record.closing)
                return;
        }
        // Comes last: if the peer sends 5 bytes and closes within one poll, received gets the 5
        // bytes before closed runs.
        if (record.transportClosed && !record.closeReported)
        {
            record.closeReported = true;
            record.closing = true;
            record.handlers.closed();
        }
    }

    bool LoopbackLoader::LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes)
    {
        core::String type;
        return LoadLocalFileTyped(url, bytes, &type);
    }

    // A status of 400 or above counts as failure, and then neither output is touched. On success
    // type is empty if there was no Content-Type; if several entries match, the last one stays.
    bool LoopbackLoader::LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        ResourceRequest request;
        request.url = core::String(url);
        ResourceResponse response;
        if (!FetchResource(request, &response) || response.status >= 400)
            return false;
        *bytes = static_cast<core::Array<uint8_t>&&>(response.body);
        type->Clear();
        for (const core::StringPair& header : response.headers)
            if (header.first.ToLowerAscii().EqualsCString("content-type"))
                *type = header.second;
        return true;
    }

    // Can capture locals by reference because StartFetch calls back before it returns. On failure
    // *response is overwritten with the default one.
    bool LoopbackLoader::FetchResource(const ResourceRequest& request, ResourceResponse* response)
    {
        bool fetched = false;
        StartFetch(request, [&](bool ok, ResourceResponse* given) {
            fetched = ok;
            // A failed fetch answers with a default response.
            if (given != nullptr)
                *response = static_cast<ResourceResponse&&>(*given);
        });
        return fetched;
    }

    // Stays true for closed sockets until Pump has erased them.
    bool LoopbackLoader::HasPendingWork()
    {
        return !m_sockets.empty();
    }

    bool LoopbackLoader::Pump()
    {
        // Polling first lets the callbacks fill in the records that the loop below acts on.
        m_poller->Pump();
        // Handlers may open sockets and so change the map, hence the copy of the ids. A socket
        // opened meanwhile is served by the next Pump.
        std::vector<uint64_t> ids;
        for (const auto& entry : m_sockets)
            ids.push_back(entry.first);
        for (uint64_t id : ids)
        {
            const auto found = m_sockets.find(id);
            if (found == m_sockets.end())
                continue;
            Record& record = *found->second;
            Flush(record);
            Deliver(record);
            // Sends what the handlers have just queued, and starts the shutdown of a socket they
            // closed, without waiting for another Pump.
            Flush(record);
        }
        // Sockets that are done: closed by their owner and finished with the transport.
        for (auto it = m_sockets.begin(); it != m_sockets.end();)
        {
            Record& record = *it->second;
            // The connector must have answered and any transport must have closed, since both use
            // the record as their context.
            const bool finished = record.closing && !record.connecting &&
                                  (!record.transport || record.transportClosed);
            if (finished)
                it = m_sockets.erase(it);
            else
                ++it;
        }
        // Tells whether there were sockets to serve, not whether anything happened on them.
        return !ids.empty();
    }

    // Tests the condition before pumping, so one that already holds costs no Pump, and once more
    // after the deadline, so a result from the last Pump is not lost.
    bool LoopbackLoader::PumpUntil(const std::function<bool()>& done, uint32_t milliseconds)
    {
        // Multiplies before dividing to keep fractions of a second: at 1,000,000 ticks per second,
        // 250 ms gives 250,000 ticks.
        const uint64_t deadline = core::Clock::Now() + core::Clock::Frequency * milliseconds / 1000;
        while (!done())
        {
            if (core::Clock::Now() > deadline)
                return done();
            Pump();
        }
        return true;
    }
}
