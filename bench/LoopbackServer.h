// A small keep-alive HTTP server on loopback (127.0.0.1 unless told) for the benchmarks: fixed answers by path, each
// connection served by a thread of its own, until the server is destroyed (which ends every
// connection within a few hundredths of a second, whether or not its client still reads).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench
{
    class LoopbackServer
    {
    public:
        // Listens on a free port of 127.0.0.HOST at once (127.0.0.2 is a site of its own); answers are
        // added before the first request.
        explicit LoopbackServer(uint8_t host = 1);
        ~LoopbackServer();
        LoopbackServer(const LoopbackServer&) = delete;
        LoopbackServer& operator=(const LoopbackServer&) = delete;

        // The answer to GET requests of the path (the request target, query included).
        void Add(const std::string& path, const std::string& contentType, const std::string& body);
        // The same, answered only once the given milliseconds have passed since the request came
        // (a slow resource; other connections are served meanwhile).
        void AddHeld(const std::string& path, const std::string& contentType, const std::string& body,
                     uint32_t milliseconds);
        // The answer to paths not added; without one they get 404 Not Found.
        void SetFallback(const std::string& contentType, const std::string& body);

        uint16_t Port() const { return m_port; }
        uint64_t Requests() const { return m_requests.load(); }
        int Connections() const { return m_connections.load(); }

    private:
        void Accept();
        void Serve(uintptr_t socket);
        const std::string& AnswerTo(const std::string& request, uint32_t& holdMilliseconds) const;

        uintptr_t m_listener;
        uint16_t m_port = 0;
        std::map<std::string, std::string> m_answers;
        std::map<std::string, uint32_t> m_holds;
        std::string m_fallback;
        std::atomic<uint64_t> m_requests{0};
        std::atomic<int> m_connections{0};
        std::atomic<bool> m_stopping{false};
        std::mutex m_mutex;
        std::vector<std::thread> m_threads;
        std::thread m_acceptor;
    };
}
