#pragma once

// TCP connections on the owner's completion port.
//
// TCPConnector opens outgoing connections with ConnectEx. TCPProvider turns
// connected sockets into TCPTransport objects, owns the buffer regions every
// send and receive moves through (slots of 1536 bytes: a 24-byte header and
// 1512 bytes of data, 8 receive and 8 send slots per connection) and handles
// their completions. Where the system has Winsock's Registered I/O, the
// regions are registered once and the completions come from two RIO
// completion queues (receives and sends) that notify the port; where it has
// not (Registered I/O needs Windows 8, and Wine lacks it), the same send slots
// are posted as overlapped WSASend on the same port, and receives are 2 large
// overlapped WSARecv per connection into address space reserved up front,
// committed a slot at a time when it is first posted and, beyond a few slots,
// decommitted when the slot comes back free. The choice is made at run time.
//
// Construction order of an owner: poller, connector (given the poller),
// provider (given the poller and the connection limit), TCPProvider::Start,
// then SetHandler on the provider. Everything here belongs to the thread that
// pumps the poller and takes no lock. Failed system calls are logged at the
// ERROR level with the code and its Winsock name and raise core::Exception.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/net/Poller.h"
#include "vyr/net/Socket.h"
#include "vyr/net/StreamTransport.h"

#include <cstdint>

namespace vyr::net
{
    class TCPProvider;
    class TCPTransport;
    class TCPConnector;

    namespace detail
    {
        // What an operation record is; the word after the OVERLAPPED.
        enum class OperationKind : uint32_t
        {
            ReceiveQueue = 0,  // notification of the receive completion queue
            SendQueue = 1,     // notification of the send completion queue
            Connect = 2,       // a pending connect
            ReceiveSlot = 3,   // an overlapped receive into one slot
            SendSlot = 4,      // an overlapped send from one slot
        };

        // Every asynchronous operation of this layer: the system's OVERLAPPED
        // (32 bytes, first, so the record and the OVERLAPPED share an address)
        // and what the handler needs to recognise it.
        struct Operation
        {
            alignas(8) unsigned char overlapped[32];
            OperationKind kind = OperationKind::Connect;
            uint32_t slot = 0;
            // The handler of a slot operation (its provider), for completions
            // that arrive under another key.
            IPollerHandler* owner = nullptr;
            // A posting error handed to the completion instead of the system's result.
            uint32_t postError = 0;
            bool posted = false;

            _OVERLAPPED* Overlapped() noexcept { return reinterpret_cast<_OVERLAPPED*>(overlapped); }
            static Operation* From(_OVERLAPPED* overlapped) noexcept { return reinterpret_cast<Operation*>(overlapped); }
        };

        // One entry of a RIO completion queue (the system's RIORESULT).
        struct RioResult
        {
            int32_t status;
            uint32_t bytesTransferred;
            uint64_t socketContext;
            uint64_t requestContext;
        };
    }

    // Storage whose RIO buffer id is set once it is registered.
    class RegisteredBuffer
    {
    public:
        RegisteredBuffer() noexcept = default;
        // Allocates size bytes (core::OutOfMemory on failure) and registers
        // them with RIORegisterBuffer when registered is true ("RIORegisterBuffer
        // failed: {0}: {1}"; a size above 4294967295 cannot be registered).
        RegisteredBuffer(uint64_t size, bool registered);
        ~RegisteredBuffer();
        RegisteredBuffer(const RegisteredBuffer&) = delete;
        RegisteredBuffer& operator=(const RegisteredBuffer&) = delete;

        uint8_t* Data() noexcept { return m_storage.Data(); }
        uint64_t Size() const noexcept { return m_storage.Count(); }
        // The RIO_BUFFERID; RIO_INVALID_BUFFERID until registered.
        void* BufferId() const noexcept { return m_bufferId; }

    private:
        core::Array<uint8_t> m_storage;
        void* m_bufferId = reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu));
    };

    // One RIO completion queue; closing it calls RIOCloseCompletionQueue.
    class CompletionQueue
    {
    public:
        CompletionQueue() noexcept = default;
        CompletionQueue(CompletionQueue&& other) noexcept : m_queue(other.m_queue) { other.m_queue = nullptr; }
        CompletionQueue& operator=(CompletionQueue&& other) noexcept;
        CompletionQueue(const CompletionQueue&) = delete;
        CompletionQueue& operator=(const CompletionQueue&) = delete;
        ~CompletionQueue() { Close(); }

        // A queue of size entries that notifies the poller's port with the key
        // and operation, armed at once. A size above 4294967295 raises
        // core::Exception.
        static CompletionQueue Create(uint64_t size, Poller* poller, IPollerHandler* key, _OVERLAPPED* operation);
        // Arms the queue for its next notification (RIONotify).
        void Notify();
        void Close() noexcept;

        void* Handle() const noexcept { return m_queue; }

    private:
        void* m_queue = nullptr;
    };

    class TCPTransport final : public IStreamTransport
    {
    public:
        // Logs "Connection closed" and closes the socket if it still holds one.
        // A transport destroyed before its end was reported (the owner tears
        // everything down, or a wrapper failed to start) leaves its outstanding
        // operations to the provider, which then only takes their slots back,
        // and no longer counts against the limit.
        ~TCPTransport() override;

        void SetHandler(IStreamTransportHandler* handler, void* context) override;
        core::String RemoteAddress() override;
        bool IsClosed() override;
        // Marks the transport closed; sends FIN now when no send is
        // outstanding, else as soon as the last outstanding send completes.
        void Shutdown() override;
        uint64_t ReceivedBytes() override;
        // Raises core::OutOfBounds when count exceeds ReceivedBytes.
        void Read(uint8_t* destination, uint64_t count) override;
        // The bytes of the receive being reported when nothing was held
        // before it, else the held ones; Consume raises core::OutOfBounds past them.
        const uint8_t* Peek(uint64_t* count) override;
        void Consume(uint64_t count) override;
        uint64_t Send(const uint8_t* data, uint64_t length) override;
        uint64_t SendGather(uint64_t count, const uint8_t* const* buffers, const uint64_t* lengths) override;

        TCPProvider* Provider() const noexcept { return m_provider; }
        int32_t OutstandingReceives() const noexcept { return m_outstandingReceives; }
        int32_t OutstandingSends() const noexcept { return m_outstandingSends; }
        uintptr_t SocketHandle() const noexcept { return m_socket.Handle(); }

    private:
        friend class TCPProvider;
        TCPTransport(TCPProvider* provider, Socket&& socket) noexcept;

        // Sends FIN once; a reset connection is no failure.
        void ShutdownSend();
        // Copies what is left of a receive read in place into m_received, before its slot is posted again.
        void KeepInPlaceBytes();

        Socket m_socket;
        void* m_requestQueue = nullptr;  // RIO_RQ
        core::Array<uint8_t> m_received;
        uint64_t m_readOffset = 0;  // bytes at the front of m_received already read
        // While a receive is reported with nothing held before it, its bytes
        // are read where they lie in the slot; what the handler leaves is
        // copied into m_received afterwards.
        const uint8_t* m_inPlace = nullptr;
        uint64_t m_inPlaceCount = 0;
        int32_t m_outstandingReceives = 0;
        int32_t m_outstandingSends = 0;
        TCPProvider* m_provider;
        IStreamTransportHandler* m_handler = nullptr;
        void* m_context = nullptr;
        bool m_closed = false;
        bool m_shutDown = false;          // shutdown(SD_BOTH) issued
        bool m_sendShutdownWanted = false;  // Shutdown asked while sends were outstanding
        bool m_sendShutDown = false;      // shutdown(SD_SEND) issued
        bool m_counted = false;           // counts against the limit: made, and its end not yet reported
        bool m_receiveEnded = false;      // a receive saw the peer's end or a reset
    };

    class TCPProvider final : public IStreamTransportProvider, public IPollerHandler, public ITCPListenerHandler
    {
    public:
        static constexpr uint64_t SlotSize = 1536;
        static constexpr uint64_t SlotHeaderSize = 24;
        static constexpr uint64_t SlotDataSize = 1512;
        static constexpr uint32_t ReceivesPerConnection = 8;
        // Without Registered I/O (under Wine) every receive is an overlapped
        // WSARecv that costs its own completion: fewer, larger receives move
        // bulk data at a fraction of the cost of many 1512-byte ones. A slot's
        // pages are committed whole when it is first posted, so every open
        // connection holds 512 KiB however little it moves. A slot that comes
        // back free keeps its pages only while no more than KeptReceiveSlots
        // (1 MiB) are committed; the rest are decommitted.
        static constexpr uint64_t OverlappedReceiveSize = 262144;
        static constexpr uint32_t OverlappedReceivesPerConnection = 2;
        static constexpr uint64_t KeptReceiveSlots = 4;
        static constexpr uint32_t SendsPerConnection = 8;

        // How the provider moves its slots: Automatic takes Registered I/O
        // where the system has it; Overlapped always uses WSARecv and WSASend.
        enum class Mode : uint8_t
        {
            Automatic = 0,
            Overlapped = 1,
        };

        // Allocates (and with Registered I/O registers) both regions and the
        // result arrays; without Registered I/O the receive slots' address
        // space (limit x 512 KiB) is only reserved. Raises core::OutOfMemory
        // when a region or the reserve cannot be had.
        TCPProvider(Poller* poller, uint64_t limit, Mode mode = Mode::Automatic);
        ~TCPProvider() override;
        TCPProvider(const TCPProvider&) = delete;
        TCPProvider& operator=(const TCPProvider&) = delete;

        // Creates the completion queues (Registered I/O) and fills the free-slot stacks.
        void Start();

        // A transport for a connected socket, with its receives posted. A
        // full provider raises core::ResourceLimitExceeded and leaves the
        // socket with the caller. Without Registered I/O a receive slot's
        // pages are committed on its first post; when that fails it raises
        // core::OutOfMemory (logged at the ERROR level), and the socket, by
        // then moved into the transport, is closed with it.
        core::Ptr<TCPTransport> CreateTransport(Socket&& socket);

        // Called by the transports: the count of bytes taken (0 with 8 sends outstanding).
        uint64_t Send(TCPTransport* transport, const uint8_t* data, uint64_t length);
        uint64_t SendGather(TCPTransport* transport, uint64_t count, const uint8_t* const* buffers,
                            const uint64_t* lengths);

        void SetHandler(IStreamTransportProviderHandler* handler) override;
        void OnCompletion(_OVERLAPPED* operation) override;
        void OnFailure(_OVERLAPPED* operation) override;
        void OnAccepted(Socket& socket, const SocketAddress& from) override;

        bool UsesRegisteredIO() const noexcept { return m_registeredIO; }
        uint64_t ConnectionCount() const noexcept { return m_connectionCount; }
        uint64_t ConnectionLimit() const noexcept { return m_limit; }
        uint64_t FreeReceiveSlots() const noexcept { return m_freeReceiveSlots.Count(); }
        // Receives each transport keeps posted, and all receive slots (the
        // overlapped path has fewer, larger ones).
        uint32_t ReceivesPerTransport() const noexcept { return m_receivesPerConnection; }
        uint64_t ReceiveSlotCount() const noexcept { return m_limit * m_receivesPerConnection; }
        uint64_t ReceiveSlotSize() const noexcept { return m_receiveSlotSize; }
        uint64_t FreeSendSlots() const noexcept { return m_freeSendSlots.Count(); }
        // Receive slots whose pages are committed (the overlapped path).
        uint64_t CommittedReceiveSlots() const noexcept { return m_committedReceiveSlots; }
        // For tests: every later commit of a receive slot fails as if memory had run out.
        void FailReceiveCommitsForTesting(bool fail) noexcept { m_failReceiveCommits = fail; }

        // The bytes every provider of the process has taken from its sockets: those of the
        // receives it has reported to its transports. What a reader that stops holds inside the
        // program can be read from it, apart from the system's own buffers.
        static uint64_t BytesReceivedInProcess() noexcept;

        // Whether this process has the Registered I/O function table (loaded
        // once, on first use). Where the table cannot be had, the reason is
        // logged once at the plain level.
        static bool RegisteredIOAvailable();

    private:
        friend class TCPTransport;

        // 8 x limit, the slots of each region; core::OutOfMemory when they
        // cannot be numbered in 32 bits.
        static uint64_t SlotCount(uint64_t limit);
        uint8_t* ReceiveSlotData(uint32_t slot) noexcept;
        // Puts a receive slot with nothing posted into it back on the free
        // stack, decommitting it beyond KeptReceiveSlots.
        void ReturnReceiveSlot(uint32_t slot);
        uint8_t* SendSlotData(uint32_t slot) noexcept;
        void FillSlotHeader(uint8_t* region, void* bufferId, uint32_t slot, uint32_t length,
                            TCPTransport* transport) noexcept;

        // Posts one receive slot; failure is the message of a refused post.
        void PostReceive(TCPTransport* transport, uint32_t slot, bool deferred, const char* failure);
        // Posts one send slot of length bytes already copied in.
        void PostSend(TCPTransport* transport, uint32_t slot, uint32_t length, bool deferred);
        void CommitSends(TCPTransport* transport);
        // Copies the pieces in order into free slots of 1512 bytes and posts
        // them: a total that fits one slot as one plain send, more as deferred
        // sends committed together, while fewer than 8 are outstanding.
        uint64_t SendPieces(TCPTransport* transport, uint64_t count, const uint8_t* const* buffers,
                            const uint64_t* lengths, uint64_t total);

        void DrainReceiveQueue();
        void DrainSendQueue();
        void OnSlotCompletion(detail::Operation* operation);

        // The result of one receive or send, from either path. The transport
        // may be gone afterwards when its end was reported.
        void ReceiveDone(uint32_t slot, uint32_t status, uint32_t bytes);
        void SendDone(uint32_t slot, uint32_t status, uint32_t bytes);
        // Shuts the socket down both ways once it is closed and nothing is outstanding.
        void AfterCloseStep(TCPTransport* transport);
        // The overlapped path: cancels the transport's other posted receives
        // once one of them has seen the end of the stream.
        void CancelReceives(TCPTransport* transport) noexcept;
        // Delivers OnClosed once, when IsClosed has become true.
        void ReportIfClosed(TCPTransport* transport);
        // A transport is being destroyed before its end was reported.
        void Forget(TCPTransport* transport) noexcept;

        IStreamTransportProviderHandler* m_handler = nullptr;
        Poller* m_poller;
        uint64_t m_receiveSlotSize = SlotDataSize;
        // The distance from one receive slot to the next in the receive region.
        uint64_t m_receiveStride = SlotSize;
        uint64_t m_sendSlotSize = SlotDataSize;
        uint64_t m_limit;
        uint64_t m_connectionCount = 0;
        uint32_t m_receivesPerConnection = ReceivesPerConnection;
        uint32_t m_sendsPerConnection = SendsPerConnection;
        bool m_registeredIO;
        bool m_started = false;
        RegisteredBuffer m_receiveRegion;
        RegisteredBuffer m_sendRegion;
        // The overlapped path: the receive slots' address space (reserved
        // whole, released by the destructor) and which slots are committed.
        uint8_t* m_receiveReserve = nullptr;
        core::Array<uint8_t> m_receiveCommitted;
        uint64_t m_committedReceiveSlots = 0;
        bool m_failReceiveCommits = false;
        core::Array<uint32_t> m_freeReceiveSlots;
        core::Array<uint32_t> m_freeSendSlots;
        detail::Operation m_receiveNotification;
        detail::Operation m_sendNotification;
        CompletionQueue m_receiveQueue;
        CompletionQueue m_sendQueue;
        core::Array<detail::RioResult> m_receiveResults;
        core::Array<detail::RioResult> m_sendResults;
        // The overlapped path: one operation record per slot.
        core::Array<detail::Operation> m_receiveOperations;
        core::Array<detail::Operation> m_sendOperations;
        // The transport each posted slot belongs to; null for free slots and
        // for slots of a transport destroyed while they were outstanding.
        core::Array<TCPTransport*> m_receiveOwners;
        core::Array<TCPTransport*> m_sendOwners;
    };

    class TCPConnector final : public IPollerHandler
    {
    public:
        explicit TCPConnector(Poller* poller) noexcept : m_poller(poller) {}
        // Closes the sockets of connects still in flight.
        ~TCPConnector() override;
        TCPConnector(const TCPConnector&) = delete;
        TCPConnector& operator=(const TCPConnector&) = delete;

        // Starts one connect, its socket's buffers left to the system; the result arrives
        // through the poller as the handler's OnConnected or OnConnectFailed. An address of a
        // family other than 2 or 23 raises core::InvalidArgument.
        void Connect(IConnectorHandler* handler, const SocketAddress& address, void* context);

        // The operation is a pending connect; in the overlapped path the
        // connected sockets stay associated with this key, so slot operations
        // of their transports arrive here too and are passed on to their provider.
        void OnCompletion(_OVERLAPPED* operation) override;
        void OnFailure(_OVERLAPPED* operation) override;

        uint64_t PendingCount() const noexcept { return m_pendingCount; }

    private:
        struct PendingConnect;
        void Unlink(PendingConnect* record) noexcept;

        Poller* m_poller;
        PendingConnect* m_pending = nullptr;
        uint64_t m_pendingCount = 0;
    };
}
