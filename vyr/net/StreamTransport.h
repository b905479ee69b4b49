#pragma once

// The asynchronous byte-stream layer: a connection is an IStreamTransport that
// reports arriving bytes, finished sends and its end to one
// IStreamTransportHandler. Everything is driven by the completions of one I/O
// completion port (vyr::net::Poller), which the owner pumps on its own thread;
// the handler interfaces below are what the port's completions are delivered
// to.
//
// Contract of every transport:
// - SetHandler stores the handler and an opaque context; every callback
//   passes the transport and that context back.
// - OnReceive means ReceivedBytes may have grown. The handler reads what it
//   wants with Read; bytes it leaves stay buffered and are offered again with
//   the next OnReceive.
// - Read moves exactly count bytes out; count must not exceed ReceivedBytes.
// - Peek shows the front of the received bytes where they lie, without
//   copying: a run of at most ReceivedBytes bytes, valid until the next Read,
//   Consume or pump. A transport that cannot show them in place (TLS, whose
//   records are decrypted as they are read) shows none, and the caller Reads.
//   Consume drops count bytes from the front, at most what Peek showed.
// - Send and SendGather take what there is room for now and return that count:
//   0 when there is no room, when the transport cannot send (yet or any
//   more), and after Shutdown. The caller offers the rest again later.
// - OnSent reports a completed send of the given size (TCP transports).
// - Shutdown starts an orderly close of the sending direction.
// - IsClosed is true once the connection is finished both ways and nothing is
//   outstanding; OnClosed is called once, when that happens.
// - Callbacks arrive from inside Poller::Pump and also synchronously from
//   inside the transport's own operations: a handler must accept a callback
//   while it is itself calling into the transport.
// - The owner destroys a transport only after OnClosed, or together with its
//   provider, connector and poller, after which it pumps no more.

#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/net/SocketAddress.h"

#include <cstdint>

// The system's OVERLAPPED record (minwinbase.h); only pointers pass here.
struct _OVERLAPPED;

namespace vyr::net
{
    class IStreamTransport;
    class Socket;

    // A handle associated with the poller's port names one of these as its
    // completion key; the OVERLAPPED tells the handler which operation ended.
    class IPollerHandler
    {
    public:
        virtual ~IPollerHandler() = default;
        // The operation completed successfully; the handler fetches its result itself.
        virtual void OnCompletion(_OVERLAPPED* operation) = 0;
        // The operation completed with an error (or was cancelled).
        virtual void OnFailure(_OVERLAPPED* operation) = 0;
    };

    class IStreamTransportHandler
    {
    public:
        virtual ~IStreamTransportHandler() = default;
        virtual void OnReceive(IStreamTransport* transport, void* context) = 0;
        virtual void OnSent(IStreamTransport* transport, void* context, uint32_t bytes) = 0;
        virtual void OnClosed(IStreamTransport* transport, void* context) = 0;
    };

    class IStreamTransport
    {
    public:
        virtual ~IStreamTransport() = default;
        virtual void SetHandler(IStreamTransportHandler* handler, void* context) = 0;
        // The peer's address as text ("127.0.0.1:443").
        virtual core::String RemoteAddress() = 0;
        virtual bool IsClosed() = 0;
        virtual void Shutdown() = 0;
        virtual uint64_t ReceivedBytes() = 0;
        virtual void Read(uint8_t* destination, uint64_t count) = 0;
        virtual const uint8_t* Peek(uint64_t* count)
        {
            *count = 0;
            return nullptr;
        }
        virtual void Consume(uint64_t count) { static_cast<void>(count); }
        virtual uint64_t Send(const uint8_t* data, uint64_t length) = 0;
        virtual uint64_t SendGather(uint64_t count, const uint8_t* const* buffers, const uint64_t* lengths) = 0;
    };

    // OnConnected takes the connected socket by moving it out (normally into
    // TCPProvider::CreateTransport); a socket left in place is closed after the
    // call. OnConnectFailed gets the socket of a failed connect, closed after
    // the call.
    class IConnectorHandler
    {
    public:
        virtual ~IConnectorHandler() = default;
        virtual void OnConnected(Socket& socket, void* context) = 0;
        virtual void OnConnectFailed(Socket& socket, void* context) = 0;
    };

    // Receives transports made from accepted connections; one not moved out of
    // the pointer is destroyed after the call.
    class IStreamTransportProviderHandler
    {
    public:
        virtual ~IStreamTransportProviderHandler() = default;
        virtual void OnNewTransport(core::Ptr<IStreamTransport>& transport) = 0;
    };

    class IStreamTransportProvider
    {
    public:
        virtual ~IStreamTransportProvider() = default;
        virtual void SetHandler(IStreamTransportProviderHandler* handler) = 0;
    };

    class ITCPListenerHandler
    {
    public:
        virtual void OnAccepted(Socket& socket, const SocketAddress& from) = 0;

    protected:
        ~ITCPListenerHandler() = default;
    };
}
