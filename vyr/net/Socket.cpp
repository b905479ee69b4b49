#include "vyr/net/Socket.h"

#include "vyr/net/WinsockPrivate.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"

#include <atomic>

namespace vyr::net
{
    namespace
    {
        std::atomic<uint64_t> s_socketsCreated{0};
        std::atomic<uint64_t> s_socketsClosed{0};

        constexpr uint64_t KnownFlags =
            Socket::NonBlocking | Socket::Overlapped | Socket::RegisteredIO | Socket::ReuseAddress | Socket::Broadcast;

        // Registered I/O came with Windows 8 (6.2); compared as the system
        // reports its version, major, then minor, then build.
        bool WindowsAbove62() noexcept
        {
            OSVERSIONINFOW info;
            memset(&info, 0, sizeof info);
            info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            if (!GetVersionExW(&info))
                return false;
#pragma GCC diagnostic pop
            if (info.dwMajorVersion != 6)
                return info.dwMajorVersion > 6;
            if (info.dwMinorVersion != 2)
                return info.dwMinorVersion > 2;
            return info.dwBuildNumber > 0;
        }

        void SetIntegerOption(SOCKET handle, int option, const char* failure)
        {
            const DWORD one = 1;
            if (setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&one), sizeof one) != 0)
                detail::FailWinsock(failure, static_cast<uint32_t>(WSAGetLastError()));
        }

        // A datagram socket for asking the system for extension functions.
        SOCKET OpenProbeSocket(DWORD flags)
        {
            StartWinsock();
            return WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, flags);
        }
    }

    void detail::FailWinsock(const char* pattern, uint32_t code)
    {
        if (core::LogLevelEnabled(core::LogLevelError))
            core::Log(core::LogLevelError, "", __LINE__,
                      core::FormatToString(pattern, code, core::ErrorNames::Winsock(code)));
        throw core::Exception();
    }

    void detail::FailWin32(const char* pattern, uint32_t code)
    {
        if (core::LogLevelEnabled(core::LogLevelError))
            core::Log(core::LogLevelError, "", __LINE__,
                      core::FormatToString(pattern, code, core::ErrorNames::Win32(code)));
        throw core::Exception();
    }

    void detail::FailWinsockAt(const char* pattern, core::StringView text, uint32_t code)
    {
        if (core::LogLevelEnabled(core::LogLevelError))
            core::Log(core::LogLevelError, "", __LINE__,
                      core::FormatToString(pattern, text, code, core::ErrorNames::Winsock(code)));
        throw core::Exception();
    }

    void StartWinsock()
    {
        // A failed start-up is tried again by the next caller (the static is
        // only set when the initialiser returns).
        static const bool started = [] {
            WSADATA data;
            const int status = WSAStartup(MAKEWORD(2, 2), &data);
            if (status != 0)
                detail::FailWinsock("WSAStartup failed: {0}: {1}", static_cast<uint32_t>(status));
            return true;
        }();
        (void)started;
    }

    LPFN_CONNECTEX detail::ConnectExFunction()
    {
        static const LPFN_CONNECTEX function = [] {
            const SOCKET probe = OpenProbeSocket(WSA_FLAG_OVERLAPPED);
            if (probe == INVALID_SOCKET)
                FailWinsock("WSASocket failed: {0}: {1}", static_cast<uint32_t>(WSAGetLastError()));
            GUID id = WSAID_CONNECTEX;
            LPFN_CONNECTEX pointer = nullptr;
            DWORD bytes = 0;
            const int status = WSAIoctl(probe, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &pointer,
                                        sizeof pointer, &bytes, nullptr, nullptr);
            const uint32_t error = static_cast<uint32_t>(WSAGetLastError());
            closesocket(probe);
            if (status != 0)
                FailWinsock("WSAIoctl failed when trying to get ConnectEx function pointer: {0}: {1}", error);
            return pointer;
        }();
        return function;
    }

    const rio::FunctionTable* rio::Functions()
    {
        // Where the system has no Registered I/O (before Windows 8; Wine),
        // the provider moves the same slots with overlapped WSARecv and
        // WSASend instead, so a missing table is noted, not raised.
        static const FunctionTable* const table = []() -> const FunctionTable* {
            static FunctionTable loaded;
            const SOCKET probe = OpenProbeSocket(WSA_FLAG_REGISTERED_IO);
            if (probe == INVALID_SOCKET)
            {
                const uint32_t error = static_cast<uint32_t>(WSAGetLastError());
                CORE_LOG_PLAIN(core::FormatToString(
                    "Registered I/O is not available (WSASocket failed: {0}: {1}); using overlapped WSARecv and WSASend",
                    error, core::ErrorNames::Winsock(error)));
                return nullptr;
            }
            GUID id = MultipleRioId;
            memset(&loaded, 0, sizeof loaded);
            loaded.size = sizeof loaded;
            DWORD bytes = 0;
            const int status = WSAIoctl(probe, GetMultipleExtensionFunctionPointer, &id, sizeof id, &loaded,
                                        sizeof loaded, &bytes, nullptr, nullptr);
            const uint32_t error = static_cast<uint32_t>(WSAGetLastError());
            closesocket(probe);
            if (status != 0)
            {
                CORE_LOG_PLAIN(core::FormatToString("Registered I/O is not available (WSAIoctl failed when trying to "
                                                    "get RIO extension table: {0}: {1}); using overlapped WSARecv "
                                                    "and WSASend",
                                                    error, core::ErrorNames::Winsock(error)));
                return nullptr;
            }
            return &loaded;
        }();
        return table;
    }

    Socket& Socket::operator=(Socket&& other) noexcept
    {
        if (this != &other)
        {
            Close();
            m_handle = other.m_handle;
            m_flags = other.m_flags;
            other.m_handle = InvalidHandle;
        }
        return *this;
    }

    Socket Socket::Open(uint16_t family, uint64_t flags)
    {
        if ((flags & ~KnownFlags) != 0)
            throw core::InvalidArgument();
        if ((flags & RegisteredIO) != 0 && ((flags & NonBlocking) != 0 || !WindowsAbove62()))
            throw core::InvalidArgument();
        StartWinsock();

        DWORD wsaFlags = 0;
        if ((flags & Overlapped) != 0)
            wsaFlags |= WSA_FLAG_OVERLAPPED;
        if ((flags & RegisteredIO) != 0)
            wsaFlags |= WSA_FLAG_REGISTERED_IO;
        const SOCKET handle = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, wsaFlags);
        if (handle == INVALID_SOCKET)
            detail::FailWinsock("WSASocket failed: {0}: {1}", static_cast<uint32_t>(WSAGetLastError()));
        s_socketsCreated.fetch_add(1);
        Socket socket(handle, flags);

        if ((flags & NonBlocking) != 0)
        {
            u_long on = 1;
            if (ioctlsocket(handle, FIONBIO, &on) != 0)
                detail::FailWinsock("ioctlsocket failed when trying to set nonblocking mode: {0}: {1}",
                                    static_cast<uint32_t>(WSAGetLastError()));
        }
        if ((flags & ReuseAddress) != 0)
            SetIntegerOption(handle, SO_REUSEADDR, "setsockopt failed when trying to set SO_REUSEADDR: {0}: {1}");
        if ((flags & Broadcast) != 0)
            SetIntegerOption(handle, SO_BROADCAST, "setsockopt failed when trying to set SO_BROADCAST: {0}: {1}");
        // Lingering off: a close never blocks the pumping thread.
        const uint32_t lingerOff = 0;
        if (setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingerOff), sizeof lingerOff) != 0)
            detail::FailWinsock("setsockopt failed when trying to set SO_LINGER: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
        return socket;
    }

    void Socket::Close() noexcept
    {
        if (m_handle == InvalidHandle)
            return;
        closesocket(static_cast<SOCKET>(m_handle));
        m_handle = InvalidHandle;
        s_socketsClosed.fetch_add(1);
    }

    SocketAddress Socket::PeerAddress() const
    {
        SocketAddress address;
        int length = 28;
        if (getpeername(static_cast<SOCKET>(m_handle), static_cast<sockaddr*>(address.SocketAddress()), &length) != 0)
            detail::FailWinsock("getpeername failed: {0}: {1}", static_cast<uint32_t>(WSAGetLastError()));
        return address;
    }

    void Socket::Bind(const SocketAddress& address)
    {
        int length;
        if (address.Family() == SocketAddress::FamilyIPv4)
            length = 16;
        else if (address.Family() == SocketAddress::FamilyIPv6)
            length = 28;
        else
            throw core::Exception();
        if (bind(static_cast<SOCKET>(m_handle), static_cast<const sockaddr*>(address.SocketAddress()), length) != 0)
        {
            const uint32_t error = static_cast<uint32_t>(WSAGetLastError());
            detail::FailWinsockAt("bind to address {0} failed: {1}: {2}", address.ToString().View(), error);
        }
    }

    void Socket::ShutdownBoth()
    {
        if (shutdown(static_cast<SOCKET>(m_handle), SD_BOTH) != 0)
        {
            const int error = WSAGetLastError();
            if (error != WSAECONNABORTED && error != WSAECONNRESET)
                detail::FailWinsock("shutdown failed: {0}: {1}", static_cast<uint32_t>(error));
        }
    }

    bool Socket::ConnectRefused() const noexcept
    {
        // A failed ConnectEx completion reports the system's code; Winsock's is accepted as well.
        return m_connectFailure == ERROR_CONNECTION_REFUSED || m_connectFailure == WSAECONNREFUSED;
    }

    uint64_t Socket::CreatedCount() noexcept { return s_socketsCreated.load(); }
    uint64_t Socket::ClosedCount() noexcept { return s_socketsClosed.load(); }
}
