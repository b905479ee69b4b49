#pragma once

// vyr::net::Socket: the record by which connectors and listeners hand over a
// TCP socket. It owns its handle: whoever holds the record when it is
// destroyed closes the handle; taking the socket means moving the record.
// Failed system calls are logged at the ERROR level ("WSASocket failed: {0}:
// {1}" and the like, code and Winsock name) and raise core::Exception.

#include "vyr/net/SocketAddress.h"

#include <cstdint>

namespace vyr::net
{
    class Socket
    {
    public:
        // Option flags, as passed to Open and kept in the record.
        static constexpr uint64_t NonBlocking = 1;   // ioctlsocket FIONBIO 1
        static constexpr uint64_t Overlapped = 2;    // WSA_FLAG_OVERLAPPED
        static constexpr uint64_t RegisteredIO = 4;  // WSA_FLAG_REGISTERED_IO (Windows 8 or later)
        static constexpr uint64_t ReuseAddress = 8;  // SO_REUSEADDR 1
        static constexpr uint64_t Broadcast = 16;    // SO_BROADCAST 1

        // The system's INVALID_SOCKET.
        static constexpr uintptr_t InvalidHandle = ~static_cast<uintptr_t>(0);

        Socket() noexcept = default;
        // Takes ownership of an open handle (counted as created by its maker).
        Socket(uintptr_t handle, uint64_t flags) noexcept : m_handle(handle), m_flags(flags) {}
        Socket(Socket&& other) noexcept : m_handle(other.m_handle), m_flags(other.m_flags)
        {
            other.m_handle = InvalidHandle;
        }
        Socket& operator=(Socket&& other) noexcept;
        Socket(const Socket&) = delete;
        Socket& operator=(const Socket&) = delete;
        ~Socket() { Close(); }

        // A new TCP stream socket of the family (2 or 23) with the options.
        // Raises core::InvalidArgument before any system call for non-blocking
        // together with registered I/O, registered I/O on Windows 6.2.0 or
        // earlier, or an unknown flag bit.
        static Socket Open(uint16_t family, uint64_t flags);

        // Closes the handle if there is one and counts it; leaves none.
        void Close() noexcept;
        // getpeername.
        SocketAddress PeerAddress() const;
        // bind: family 2 or 23, anything else raises core::Exception.
        void Bind(const SocketAddress& address);
        // shutdown(SD_BOTH); a connection already aborted or reset is no failure.
        void ShutdownBoth();

        bool IsValid() const noexcept { return m_handle != InvalidHandle; }
        // The system's error of a connect that failed on this socket (0 when none is known).
        uint32_t ConnectFailure() const noexcept { return m_connectFailure; }
        void SetConnectFailure(uint32_t error) noexcept { m_connectFailure = error; }
        // Whether that error says the peer refused the connection: nothing listens at the address.
        bool ConnectRefused() const noexcept;
        uintptr_t Handle() const noexcept { return m_handle; }
        uint64_t Flags() const noexcept { return m_flags; }
        // Gives up the handle without closing it.
        uintptr_t Release() noexcept
        {
            const uintptr_t handle = m_handle;
            m_handle = InvalidHandle;
            return handle;
        }

        // The process-wide counts of sockets opened and of handles closed;
        // they only feed log messages.
        static uint64_t CreatedCount() noexcept;
        static uint64_t ClosedCount() noexcept;

    private:
        uintptr_t m_handle = InvalidHandle;
        uint64_t m_flags = 0;
        uint32_t m_connectFailure = 0;
    };

    // Starts Winsock 2.2 for the process once (every socket call needs it);
    // raises core::Exception after logging "WSAStartup failed: {0}: {1}".
    void StartWinsock();
}
