#pragma once

// What the transport tests share: an owner's set (poller, connector, provider
// started with a limit), a connector handler that keeps what it is given, and
// a transport handler that records every callback.

#include "vyr/net/Poller.h"
#include "vyr/net/TCP.h"
#include "vyr/tests/support/LoopbackServer.h"
#include "vyr/tests/support/NetTestSupport.h"

#include "core/Log.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::test
{
    // Keeps the connected socket (or notes the failure) for the test to take.
    class ConnectRecorder final : public net::IConnectorHandler
    {
    public:
        void OnConnected(net::Socket& socket, void* context) override
        {
            this->context = context;
            connected = std::move(socket);
            ++connects;
        }
        void OnConnectFailed(net::Socket& socket, void* context) override
        {
            this->context = context;
            failedHandle = socket.Handle();
            ++failures;
        }

        net::Socket connected;
        uintptr_t failedHandle = net::Socket::InvalidHandle;
        void* context = nullptr;
        int connects = 0;
        int failures = 0;
    };

    // Records the callbacks; reads what arrives unless told not to.
    class RecordingHandler : public net::IStreamTransportHandler
    {
    public:
        void OnReceive(net::IStreamTransport* transport, void* context) override
        {
            ++receives;
            lastContext = context;
            seenReady.push_back(transport->ReceivedBytes());
            if (!reading)
                return;
            const uint64_t n = transport->ReceivedBytes();
            const size_t at = received.size();
            received.resize(at + n);
            if (n != 0)
                transport->Read(reinterpret_cast<uint8_t*>(&received[at]), n);
        }
        void OnSent(net::IStreamTransport*, void* context, uint32_t bytes) override
        {
            lastContext = context;
            sent += bytes;
            ++sends;
        }
        void OnClosed(net::IStreamTransport*, void* context) override
        {
            lastContext = context;
            ++closes;
        }

        bool reading = true;
        std::string received;
        std::vector<uint64_t> seenReady;
        uint64_t sent = 0;
        int receives = 0;
        int sends = 0;
        int closes = 0;
        void* lastContext = nullptr;
    };

    class NetTest : public ::testing::Test
    {
    protected:
        explicit NetTest(uint64_t limit = 16, net::TCPProvider::Mode mode = net::TCPProvider::Mode::Automatic)
            : logScope(log), connector(&poller), provider(&poller, limit, mode)
        {
            provider.Start();
        }

        // A connected socket, or an invalid one when the connect failed.
        net::Socket ConnectSocket(const net::SocketAddress& address)
        {
            ConnectRecorder recorder;
            connector.Connect(&recorder, address, &recorder);
            PumpUntil(poller, [&] { return recorder.connects + recorder.failures > 0; });
            EXPECT_EQ(&recorder, recorder.context);
            return std::move(recorder.connected);
        }

        // A transport connected to the address with the handler set.
        core::Ptr<net::TCPTransport> Connect(const net::SocketAddress& address, net::IStreamTransportHandler* handler)
        {
            net::Socket socket = ConnectSocket(address);
            if (!socket.IsValid())
                return nullptr;
            core::Ptr<net::TCPTransport> transport = provider.CreateTransport(std::move(socket));
            transport->SetHandler(handler, this);
            return transport;
        }

        // Sends every byte, pumping while the transport has no room.
        bool SendAll(net::IStreamTransport& transport, const std::string& data, uint32_t milliseconds = 20000)
        {
            size_t at = 0;
            return PumpUntil(
                poller,
                [&] {
                    while (at < data.size())
                    {
                        const uint64_t n = transport.Send(reinterpret_cast<const uint8_t*>(data.data() + at),
                                                          data.size() - at);
                        if (n == 0)
                            break;
                        at += n;
                    }
                    return at == data.size();
                },
                milliseconds);
        }

        core::test::CaptureSink log;
        core::test::ScopedSink logScope;
        net::Poller poller;
        net::TCPConnector connector;
        net::TCPProvider provider;

        bool Logged(const std::string& text)
        {
            for (const std::string& line : log.Lines())
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        }
    };

    // Bytes 0..255 repeated with a seed, so that order faults show.
    inline std::string Pattern(size_t size, uint32_t seed = 1)
    {
        std::string data(size, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < size; ++i)
        {
            x = x * 1103515245u + 12345u;
            data[i] = static_cast<char>(x >> 24);
        }
        return data;
    }
}
