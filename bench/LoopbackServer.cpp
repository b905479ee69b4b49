// The benchmarks' loopback HTTP server (see LoopbackServer.h).
#include "bench/LoopbackServer.h"

#include "core/Windows.h"
#include <winsock2.h>

namespace bench
{
    namespace
    {
        std::string Answer(const char* status, const std::string& contentType, const std::string& body)
        {
            return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }

        // How often a waiting thread looks whether the server is stopping.
        constexpr long StopCheckMicroseconds = 20000;

        // Waits until the socket can be read (or written), or the stop is set; false on the stop.
        // An error of the wait answers true, so that the read or write that follows reports it.
        bool WaitFor(SOCKET s, bool write, const std::atomic<bool>& stopping)
        {
            while (!stopping.load())
            {
                fd_set set;
                FD_ZERO(&set);
                FD_SET(s, &set);
                timeval wait{0, StopCheckMicroseconds};
                if (select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) != 0)
                    return true;
            }
            return false;
        }

        bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
    }

    LoopbackServer::LoopbackServer(uint8_t host)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        m_listener = listener;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl((INADDR_LOOPBACK & ~0xFFu) | host);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 64);
        int length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_fallback = Answer("404 Not Found", "text/plain", "Not found");
        m_acceptor = std::thread([this] { Accept(); });
    }

    // Every thread waits in select with a short timeout and ends once the stop is set, whatever
    // its client does: a client that keeps its connection open without reading (a body it gave up
    // on) left the thread blocked in send, which neither a shutdown nor a close of the socket from
    // here woke under Wine, so the destructor's join never returned.
    LoopbackServer::~LoopbackServer()
    {
        m_stopping.store(true);
        m_acceptor.join();
        closesocket(static_cast<SOCKET>(m_listener));
        for (std::thread& t : m_threads)
            t.join();
    }

    void LoopbackServer::Add(const std::string& path, const std::string& contentType, const std::string& body)
    {
        m_answers[path] = Answer("200 OK", contentType, body);
    }

    void LoopbackServer::AddHeld(const std::string& path, const std::string& contentType, const std::string& body,
                                 uint32_t milliseconds)
    {
        Add(path, contentType, body);
        m_holds[path] = milliseconds;
    }

    void LoopbackServer::SetFallback(const std::string& contentType, const std::string& body)
    {
        m_fallback = Answer("200 OK", contentType, body);
    }

    void LoopbackServer::Accept()
    {
        const SOCKET listener = static_cast<SOCKET>(m_listener);
        while (WaitFor(listener, false, m_stopping))
        {
            const SOCKET s = accept(listener, nullptr, nullptr);
            if (s == INVALID_SOCKET)
            {
                if (WouldBlock())
                    continue;
                return;
            }
            BOOL noDelay = TRUE;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            // Reads and writes never block: one that would waits in WaitFor, which sees the stop.
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            ++m_connections;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.emplace_back([this, s] { Serve(s); });
        }
    }

    const std::string& LoopbackServer::AnswerTo(const std::string& request, uint32_t& holdMilliseconds) const
    {
        holdMilliseconds = 0;
        // "GET /path HTTP/1.1": the target lies between the first two spaces.
        const size_t begin = request.find(' ');
        const size_t end = begin == std::string::npos ? begin : request.find(' ', begin + 1);
        if (end == std::string::npos)
            return m_fallback;
        const std::string target = request.substr(begin + 1, end - begin - 1);
        const auto held = m_holds.find(target);
        if (held != m_holds.end())
            holdMilliseconds = held->second;
        const auto found = m_answers.find(target);
        return found == m_answers.end() ? m_fallback : found->second;
    }

    void LoopbackServer::Serve(uintptr_t socketHandle)
    {
        const SOCKET s = static_cast<SOCKET>(socketHandle);
        std::string pending;
        char buffer[16384];
        // A read waits first (the next request is seldom there yet); a write is tried first and
        // waited for only when it would block.
        bool open = true;
        while (open && WaitFor(s, false, m_stopping))
        {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n == SOCKET_ERROR && WouldBlock())
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, n);
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos)
            {
                uint32_t hold = 0;
                const std::string& answer = AnswerTo(pending.substr(0, pending.find("\r\n")), hold);
                pending.erase(0, end + 4);
                if (hold != 0)
                    Sleep(hold);
                size_t sent = 0;
                while (open && sent < answer.size())
                {
                    const int k = send(s, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
                    if (k == SOCKET_ERROR && WouldBlock())
                        open = WaitFor(s, true, m_stopping);
                    else if (k <= 0)
                        open = false;
                    else
                        sent += static_cast<size_t>(k);
                }
                if (!open)
                    break;
                ++m_requests;
            }
        }
        closesocket(s);
    }
}
