#include "vyr/net/TCP.h"

#include "vyr/net/WinsockPrivate.h"

#include "core/Exception.h"

#include <cstring>

namespace vyr::net
{
    // One connect in flight, freed when its completion has been handled.
    struct TCPConnector::PendingConnect
    {
        detail::Operation operation;  // first: its OVERLAPPED names the record
        Socket socket;
        IConnectorHandler* handler = nullptr;
        void* context = nullptr;
        PendingConnect* previous = nullptr;
        PendingConnect* next = nullptr;
    };

    TCPConnector::~TCPConnector()
    {
        while (m_pending != nullptr)
        {
            PendingConnect* record = m_pending;
            Unlink(record);
            if (record->socket.IsValid())
                CancelIoEx(reinterpret_cast<HANDLE>(record->socket.Handle()), nullptr);
            delete record;
        }
    }

    void TCPConnector::Unlink(PendingConnect* record) noexcept
    {
        if (record->previous != nullptr)
            record->previous->next = record->next;
        else
            m_pending = record->next;
        if (record->next != nullptr)
            record->next->previous = record->previous;
        record->previous = record->next = nullptr;
        --m_pendingCount;
    }

    void TCPConnector::Connect(IConnectorHandler* handler, const SocketAddress& address, void* context)
    {
        SocketAddress wildcard;
        if (address.IsIPv4())
            wildcard = SocketAddress::FromIPv4({{0, 0, 0, 0}}, 0);
        else if (address.IsIPv6())
            wildcard = SocketAddress::FromIPv6({}, 0);
        else
            throw core::InvalidArgument();
        const LPFN_CONNECTEX connectEx = detail::ConnectExFunction();

        core::Ptr<PendingConnect> record(new PendingConnect());
        memset(record->operation.overlapped, 0, sizeof record->operation.overlapped);
        record->operation.kind = detail::OperationKind::Connect;
        // Without Registered I/O in the system the socket is made without its flag.
        const uint64_t flags = Socket::Overlapped | (TCPProvider::RegisteredIOAvailable() ? Socket::RegisteredIO : 0);
        record->socket = Socket::Open(address.Family(), flags);
        record->handler = handler;
        record->context = context;

        // The receive buffer stays the system's: a buffer of a fixed size turns off the growth of
        // the receive window, which a long or fast path needs. What a reader that stops holds is
        // bounded above the socket, by the fetch that stops reading.
        record->socket.Bind(wildcard);
        const SOCKET handle = static_cast<SOCKET>(record->socket.Handle());
        if (CreateIoCompletionPort(reinterpret_cast<HANDLE>(handle), m_poller->Port(),
                                   reinterpret_cast<ULONG_PTR>(static_cast<IPollerHandler*>(this)), 0) == nullptr)
            detail::FailWin32("CreateIoCompletionPort failed when associating a socket: {0}: {1}", GetLastError());
        if (!connectEx(handle, static_cast<const sockaddr*>(address.SocketAddress()), address.SocketAddressLength(),
                       nullptr, 0, nullptr, reinterpret_cast<OVERLAPPED*>(record->operation.overlapped)))
        {
            const int error = WSAGetLastError();
            if (error != ERROR_IO_PENDING)
                detail::FailWinsock("ConnectEx failed: {0}: {1}", static_cast<uint32_t>(error));
        }

        PendingConnect* pending = record.Detach();
        pending->next = m_pending;
        if (m_pending != nullptr)
            m_pending->previous = pending;
        m_pending = pending;
        ++m_pendingCount;
    }

    void TCPConnector::OnCompletion(_OVERLAPPED* overlapped)
    {
        detail::Operation* operation = detail::Operation::From(overlapped);
        if (operation->kind != detail::OperationKind::Connect)
        {
            operation->owner->OnCompletion(overlapped);
            return;
        }
        PendingConnect* pending = reinterpret_cast<PendingConnect*>(operation);
        Unlink(pending);
        const core::Ptr<PendingConnect> record(pending);
        if (setsockopt(static_cast<SOCKET>(record->socket.Handle()), SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr,
                       0) != 0)
            detail::FailWinsock("setsockopt failed, event SO_UPDATE_CONNECT_CONTEXT: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
        record->handler->OnConnected(record->socket, record->context);
        // A socket the handler did not take is closed with the record.
    }

    void TCPConnector::OnFailure(_OVERLAPPED* overlapped)
    {
        detail::Operation* operation = detail::Operation::From(overlapped);
        if (operation->kind != detail::OperationKind::Connect)
        {
            operation->owner->OnFailure(overlapped);
            return;
        }
        PendingConnect* pending = reinterpret_cast<PendingConnect*>(operation);
        Unlink(pending);
        const core::Ptr<PendingConnect> record(pending);
        // The connect's own error (a refusal, a time-out, an unreachable network), which the
        // overlapped result still holds.
        DWORD transferred = 0, flags = 0;
        if (!WSAGetOverlappedResult(static_cast<SOCKET>(record->socket.Handle()), overlapped, &transferred, FALSE,
                                    &flags))
            record->socket.SetConnectFailure(static_cast<uint32_t>(WSAGetLastError()));
        record->handler->OnConnectFailed(record->socket, record->context);
    }
}
