#pragma once

// Test side of the fetch and WebSocket tests: a small resource loader over
// the real networking stack (the HTTP client for requests; the TCP and TLS
// transports on a completion port for page sockets), and a scripted HTTP
// server on the loopback interface that records every request it serves.
//
// Socket events are queued by the transports' callbacks and delivered by
// Pump, on the test's thread, as a page's loader delivers them on the page's
// thread.

#include "browser/net/ResourceLoader.h"
#include "vyr/tests/support/LoopbackServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyr::net
{
    class Poller;
    class TCPConnector;
    class TCPProvider;
    namespace http
    {
        class Client;
    }
}

namespace vyr::test
{
    class TestTlsClientConfig;
}

namespace browser::test
{
    // One request as the server read it.
    struct ServedRequest
    {
        std::string method;
        std::string target;  // path and query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int connection = 0;

        // The first header of that name (ASCII case-insensitive), or "" with found false.
        std::string Header(const std::string& name, bool* found = nullptr) const;
        bool HasHeader(const std::string& name) const;
    };

    // Answers requests with whatever the route gives: the whole response
    // text ("HTTP/1.1 200 OK\r\n...\r\n\r\nbody"). "{port}" in it is replaced
    // by the server's port. Connections are kept open for further requests.
    class ScriptedHttpServer
    {
    public:
        using Route = std::function<std::string(const ServedRequest&)>;

        // Listens on 127.0.0.N, N the given last part: a second number is a host of another site.
        explicit ScriptedHttpServer(Route route, uint8_t ipv4Host = 1);
        ~ScriptedHttpServer();

        uint16_t Port() const { return m_server->Port(); }
        // "http://127.0.0.N:port" followed by the path.
        std::string Url(const std::string& path) const;
        std::vector<ServedRequest> Requests() const;
        void ClearRequests();

    private:
        void Serve(vyr::test::ServerConnection& connection);

        Route m_route;
        uint8_t m_ipv4Host;
        mutable std::mutex m_mutex;
        std::vector<ServedRequest> m_requests;
        std::unique_ptr<vyr::test::LoopbackServer> m_server;
    };

    // A response text with the status line, the headers and a body (its
    // Content-Length added).
    std::string HttpResponse(int status, const std::string& reason,
                             const std::vector<std::pair<std::string, std::string>>& headers,
                             const std::string& body = std::string());

    class LoopbackLoader final : public ResourceLoader
    {
    public:
        LoopbackLoader();
        ~LoopbackLoader() override;

        bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) override;
        bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        bool FetchResource(const ResourceRequest& request, ResourceResponse* response) override;
        void StartFetch(const ResourceRequest& request, core::Function<void(bool, ResourceResponse*)> done) override;
        uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                            const LocalNetworkAccessPolicy& localNetworkAccess, SocketHandlers handlers) override;
        void SocketSend(uint64_t id, core::Array<uint8_t> bytes) override;
        void SocketClose(uint64_t id) override;

        bool IsReady() override { return true; }
        bool HasPendingWork() override;
        // One wait on the completion port, then the queued socket events.
        bool Pump() override;
        // Pumps until done() or the time-out; returns done().
        bool PumpUntil(const std::function<bool()>& done, uint32_t milliseconds = 10000);

        // Answer every OpenSocket with 0, as loaders without sockets do.
        bool refuseSockets = false;
        // Follow redirects even when the request asks not to (a loader that
        // follows on its own and reports the final URL).
        bool alwaysFollowRedirects = false;
        // Sockets asked for the first port connect to the second (to reach a
        // test server as if it listened on a well-known port).
        std::map<uint16_t, uint16_t> portMap;
        // Responses from a server on the port report the space given as the one they came from, as
        // the application's loader reports the address it connected to (a loopback server then
        // stands for one at a public address). Other responses report none.
        std::map<uint16_t, AddressSpace> reportedSpaces;

        uint64_t OpenSockets() const;
        uint64_t RequestsSent() const { return m_requestsSent; }
        std::vector<std::string> OpenedHosts() const { return m_openedHosts; }

    private:
        struct Record;
        class Handler;

        void Deliver(Record& record);
        void Flush(Record& record);

        std::unique_ptr<vyr::net::http::Client> m_client;
        std::unique_ptr<vyr::net::Poller> m_poller;
        std::unique_ptr<vyr::net::TCPConnector> m_connector;
        std::unique_ptr<vyr::net::TCPProvider> m_provider;
        std::unique_ptr<vyr::test::TestTlsClientConfig> m_tls;
        std::unique_ptr<Handler> m_handler;
        std::map<uint64_t, std::unique_ptr<Record>> m_sockets;
        uint64_t m_nextId = 1;
        uint64_t m_requestsSent = 0;
        std::vector<std::string> m_openedHosts;
    };
}
