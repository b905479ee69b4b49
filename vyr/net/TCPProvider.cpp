#include "vyr/net/TCP.h"

#include "vyr/net/WinsockPrivate.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SystemError.h"

#include <atomic>
#include <cstring>

namespace vyr::net
{
    static_assert(sizeof(OVERLAPPED) == sizeof(detail::Operation::overlapped), "an operation starts with an OVERLAPPED");
    static_assert(sizeof(detail::RioResult) == sizeof(rio::Result));

    namespace
    {
        // What a slot's 24-byte header holds: its data as the system's RIO_BUF
        // and, for send slots, the transport that posted it.
        struct SlotHeader
        {
            rio::Buf buffer;
            TCPTransport* transport;
        };
        static_assert(sizeof(SlotHeader) == TCPProvider::SlotHeaderSize);

        const rio::FunctionTable& Rio() { return *rio::Functions(); }

        std::atomic<uint64_t> TheBytesReceivedInProcess{0};

        // n x size without wrapping; core::OutOfMemory when the product cannot be held.
        uint64_t CheckedProduct(uint64_t n, uint64_t size)
        {
            if (size != 0 && n > UINT64_MAX / size)
                throw core::OutOfMemory();
            return n * size;
        }

        SOCKET Handle(const TCPTransport* transport) { return static_cast<SOCKET>(transport->SocketHandle()); }

        core::String RemoteText(TCPTransport* transport)
        {
            try
            {
                return transport->RemoteAddress();
            }
            catch (const core::Exception&)
            {
                return core::String("(unknown)");
            }
        }

    }

    // ---- RegisteredBuffer and CompletionQueue ----

    RegisteredBuffer::RegisteredBuffer(uint64_t size, bool registered)
    {
        m_storage.Resize(size);
        if (!registered || size == 0)
            return;
        if (size > 0xFFFFFFFFu)
            throw core::Exception();
        rio::BufferId id = Rio().registerBuffer(reinterpret_cast<PCHAR>(m_storage.Data()), static_cast<DWORD>(size));
        if (id == rio::InvalidBufferId)
            detail::FailWinsock("RIORegisterBuffer failed: {0}: {1}", static_cast<uint32_t>(WSAGetLastError()));
        m_bufferId = id;
    }

    RegisteredBuffer::~RegisteredBuffer()
    {
        if (static_cast<rio::BufferId>(m_bufferId) != rio::InvalidBufferId)
            Rio().deregisterBuffer(static_cast<rio::BufferId>(m_bufferId));
    }

    CompletionQueue& CompletionQueue::operator=(CompletionQueue&& other) noexcept
    {
        if (this != &other)
        {
            Close();
            m_queue = other.m_queue;
            other.m_queue = nullptr;
        }
        return *this;
    }

    CompletionQueue CompletionQueue::Create(uint64_t size, Poller* poller, IPollerHandler* key, _OVERLAPPED* operation)
    {
        if (size > 0xFFFFFFFFu)
            throw core::Exception();
        rio::NotificationCompletion notification;
        memset(&notification, 0, sizeof notification);
        notification.type = rio::IocpCompletion;
        notification.iocp.iocpHandle = poller->Port();
        notification.iocp.completionKey = key;
        notification.iocp.overlapped = operation;
        CompletionQueue queue;
        queue.m_queue = Rio().createCompletionQueue(static_cast<DWORD>(size), &notification);
        if (queue.m_queue == nullptr)
            detail::FailWinsock("RIOCreateCompletionQueue failed: {0}: {1}", static_cast<uint32_t>(WSAGetLastError()));
        queue.Notify();
        return queue;
    }

    void CompletionQueue::Notify()
    {
        const int status = Rio().notify(static_cast<rio::CompletionQueueHandle>(m_queue));
        if (status != 0)
            detail::FailWinsock("RIONotify failed: {0}: {1}", static_cast<uint32_t>(status));
    }

    void CompletionQueue::Close() noexcept
    {
        if (m_queue != nullptr)
        {
            Rio().closeCompletionQueue(static_cast<rio::CompletionQueueHandle>(m_queue));
            m_queue = nullptr;
        }
    }

    // ---- TCPTransport ----

    TCPTransport::TCPTransport(TCPProvider* provider, Socket&& socket) noexcept
        : m_socket(std::move(socket)), m_provider(provider)
    {
    }

    TCPTransport::~TCPTransport()
    {
        // Every connection that ends passes here; at the default level each
        // would cost a debugger write.
        CORE_LOG_VERBOSE("Connection closed");
        if (m_counted)
            m_provider->Forget(this);
        if (m_socket.IsValid() && (m_outstandingReceives > 0 || m_outstandingSends > 0))
            CancelIoEx(reinterpret_cast<HANDLE>(m_socket.Handle()), nullptr);
        m_socket.Close();
    }

    void TCPTransport::SetHandler(IStreamTransportHandler* handler, void* context)
    {
        m_handler = handler;
        m_context = context;
    }

    core::String TCPTransport::RemoteAddress() { return m_socket.PeerAddress().ToString(); }

    bool TCPTransport::IsClosed() { return m_closed && m_outstandingReceives == 0 && m_outstandingSends == 0; }

    void TCPTransport::ShutdownSend()
    {
        if (m_sendShutDown || m_shutDown)
            return;
        m_sendShutDown = true;
        if (shutdown(static_cast<SOCKET>(m_socket.Handle()), SD_SEND) != 0)
        {
            const int error = WSAGetLastError();
            if (error != WSAECONNRESET)
                detail::FailWinsock("shutdown for send failed: {0}: {1}", static_cast<uint32_t>(error));
        }
    }

    void TCPTransport::Shutdown()
    {
        m_closed = true;
        // FIN goes after the bytes already posted; with sends outstanding it
        // follows the last of them, so a peer that reads until our end of
        // stream is not left waiting for it.
        if (m_outstandingSends == 0)
            ShutdownSend();
        else
            m_sendShutdownWanted = true;
    }

    uint64_t TCPTransport::ReceivedBytes() { return m_received.Count() - m_readOffset + m_inPlaceCount; }

    const uint8_t* TCPTransport::Peek(uint64_t* count)
    {
        if (m_inPlaceCount != 0)
        {
            *count = m_inPlaceCount;
            return m_inPlace;
        }
        *count = m_received.Count() - m_readOffset;
        return m_received.Data() + m_readOffset;
    }

    void TCPTransport::Consume(uint64_t count)
    {
        if (count > ReceivedBytes())
            throw core::OutOfBounds();
        if (count == 0)
            return;
        if (m_inPlaceCount != 0)
        {
            // Nothing is held while a receive is read in place.
            m_inPlace += count;
            m_inPlaceCount -= count;
            return;
        }
        m_readOffset += count;
        if (m_readOffset == m_received.Count())
        {
            m_received.SetCount(0);
            m_readOffset = 0;
        }
        else if (m_readOffset >= 65536 && m_readOffset * 2 >= m_received.Count())
        {
            // Bytes are consumed from the front; moving the rest down now and
            // then keeps that linear.
            const uint64_t rest = m_received.Count() - m_readOffset;
            memmove(m_received.Data(), m_received.Data() + m_readOffset, rest);
            m_received.SetCount(rest);
            m_readOffset = 0;
        }
    }

    void TCPTransport::Read(uint8_t* destination, uint64_t count)
    {
        if (count > ReceivedBytes())
            throw core::OutOfBounds();
        if (count == 0)
            return;
        uint64_t shown = 0;
        const uint8_t* front = Peek(&shown);
        memcpy(destination, front, count);
        Consume(count);
    }

    void TCPTransport::KeepInPlaceBytes()
    {
        if (m_inPlaceCount != 0)
            m_received.InsertRange(m_received.end(), m_inPlace, m_inPlace + m_inPlaceCount);
        m_inPlace = nullptr;
        m_inPlaceCount = 0;
    }

    uint64_t TCPTransport::Send(const uint8_t* data, uint64_t length)
    {
        if (m_closed)
            return 0;
        return m_provider->Send(this, data, length);
    }

    uint64_t TCPTransport::SendGather(uint64_t count, const uint8_t* const* buffers, const uint64_t* lengths)
    {
        if (m_closed)
            return 0;
        return m_provider->SendGather(this, count, buffers, lengths);
    }

    // ---- TCPProvider ----

    bool TCPProvider::RegisteredIOAvailable() { return rio::Functions() != nullptr; }

    uint64_t TCPProvider::BytesReceivedInProcess() noexcept
    {
        return TheBytesReceivedInProcess.load(std::memory_order_relaxed);
    }

    uint64_t TCPProvider::SlotCount(uint64_t limit)
    {
        const uint64_t slots = CheckedProduct(limit, ReceivesPerConnection);
        if (slots > 0xFFFFFFFFu)
            throw core::OutOfMemory();
        return slots;
    }

    TCPProvider::TCPProvider(Poller* poller, uint64_t limit, Mode mode)
        : m_poller(poller),
          m_limit(limit),
          m_registeredIO(mode == Mode::Automatic && RegisteredIOAvailable()),
          m_receiveRegion(m_registeredIO ? CheckedProduct(SlotCount(limit), SlotSize) : 0, m_registeredIO),
          m_sendRegion(CheckedProduct(SlotCount(limit), SlotDataSize + SlotHeaderSize), m_registeredIO)
    {
        const uint64_t slots = SlotCount(limit);
        if (!m_registeredIO)
        {
            m_receiveSlotSize = OverlappedReceiveSize;
            m_receiveStride = OverlappedReceiveSize;
            m_receivesPerConnection = OverlappedReceivesPerConnection;
            // Only address space now: committing every slot up front would charge the process for
            // all the connections it may have, where it mostly has one or two.
            const uint64_t reserve =
                CheckedProduct(CheckedProduct(limit, OverlappedReceivesPerConnection), OverlappedReceiveSize);
            if (reserve != 0)
            {
                m_receiveReserve = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
                if (m_receiveReserve == nullptr)
                    throw core::OutOfMemory();
            }
            m_receiveCommitted.Resize(limit * OverlappedReceivesPerConnection);
        }

        memset(m_receiveNotification.overlapped, 0, sizeof m_receiveNotification.overlapped);
        m_receiveNotification.kind = detail::OperationKind::ReceiveQueue;
        memset(m_sendNotification.overlapped, 0, sizeof m_sendNotification.overlapped);
        m_sendNotification.kind = detail::OperationKind::SendQueue;

        m_receiveOwners.Resize(slots);
        m_sendOwners.Resize(slots);
        if (m_registeredIO)
        {
            m_receiveResults.Resize(slots);
            m_sendResults.Resize(slots);
        }
        else
        {
            m_receiveOperations.Resize(slots);
            m_sendOperations.Resize(slots);
            for (uint32_t i = 0; i < slots; ++i)
            {
                m_receiveOperations[i].kind = detail::OperationKind::ReceiveSlot;
                m_receiveOperations[i].slot = i;
                m_receiveOperations[i].owner = this;
                m_sendOperations[i].kind = detail::OperationKind::SendSlot;
                m_sendOperations[i].slot = i;
                m_sendOperations[i].owner = this;
            }
        }
    }

    TCPProvider::~TCPProvider()
    {
        // An operation cancelled when its socket closed may still be writing
        // its result; wait (briefly) until the system is done with the records
        // before they are freed.
        if (!m_registeredIO)
        {
            const ULONGLONG deadline = GetTickCount64() + 1000;
            for (auto* operations : {&m_receiveOperations, &m_sendOperations})
                for (detail::Operation& operation : *operations)
                    while (operation.posted && operation.postError == 0 &&
                           !HasOverlappedIoCompleted(reinterpret_cast<OVERLAPPED*>(operation.overlapped)) &&
                           GetTickCount64() < deadline)
                        SleepEx(1, TRUE);
        }
        // The members go in reverse order of declaration: the result arrays,
        // the send and then the receive queue, the free-slot stacks, then the
        // send and the receive region.
        if (m_receiveReserve != nullptr)
            VirtualFree(m_receiveReserve, 0, MEM_RELEASE);
    }

    void TCPProvider::Forget(TCPTransport* transport) noexcept
    {
        for (TCPTransport*& owner : m_receiveOwners)
            if (owner == transport)
                owner = nullptr;
        for (TCPTransport*& owner : m_sendOwners)
            if (owner == transport)
                owner = nullptr;
        transport->m_counted = false;
        --m_connectionCount;
    }

    void TCPProvider::SetHandler(IStreamTransportProviderHandler* handler) { m_handler = handler; }

    void TCPProvider::Start()
    {
        if (m_started)
            return;
        const uint64_t slots = m_limit * ReceivesPerConnection;
        const uint64_t receiveSlots = m_limit * m_receivesPerConnection;
        if (m_registeredIO)
        {
            m_receiveQueue = CompletionQueue::Create(slots, m_poller, static_cast<IPollerHandler*>(this),
                                                     m_receiveNotification.Overlapped());
            m_sendQueue = CompletionQueue::Create(slots, m_poller, static_cast<IPollerHandler*>(this),
                                                  m_sendNotification.Overlapped());
        }
        m_freeReceiveSlots.Reserve(receiveSlots);
        m_freeSendSlots.Reserve(slots);
        for (uint32_t i = 0; i < receiveSlots; ++i)
            m_freeReceiveSlots.PushBack(i);
        for (uint32_t i = 0; i < slots; ++i)
            m_freeSendSlots.PushBack(i);
        m_started = true;
    }

    uint8_t* TCPProvider::ReceiveSlotData(uint32_t slot) noexcept
    {
        if (m_receiveReserve != nullptr)
            return m_receiveReserve + uint64_t{slot} * m_receiveStride;
        return m_receiveRegion.Data() + uint64_t{slot} * m_receiveStride + SlotHeaderSize;
    }

    void TCPProvider::ReturnReceiveSlot(uint32_t slot)
    {
        m_freeReceiveSlots.PushBack(slot);
        if (m_receiveReserve == nullptr || m_receiveCommitted[slot] == 0 ||
            m_committedReceiveSlots <= KeptReceiveSlots)
            return;
        // Nothing is posted into a slot on the free stack, so its pages can go.
        // A slot that stays with its connection is reposted without coming
        // here, so bulk transfers never pay for a fresh commit.
        if (!VirtualFree(ReceiveSlotData(slot), m_receiveSlotSize, MEM_DECOMMIT))
        {
            const uint32_t code = GetLastError();
            CORE_LOG_ERROR(core::FormatToString("VirtualFree failed when decommitting a receive slot: {0}: {1}", code,
                                                core::ErrorNames::Win32(code)));
            return;
        }
        m_receiveCommitted[slot] = 0;
        --m_committedReceiveSlots;
    }

    uint8_t* TCPProvider::SendSlotData(uint32_t slot) noexcept
    {
        return m_sendRegion.Data() + uint64_t{slot} * SlotSize + SlotHeaderSize;
    }

    void TCPProvider::FillSlotHeader(uint8_t* region, void* bufferId, uint32_t slot, uint32_t length,
                                     TCPTransport* transport) noexcept
    {
        SlotHeader header;
        header.buffer.bufferId = static_cast<rio::BufferId>(bufferId);
        header.buffer.offset = static_cast<ULONG>(uint64_t{slot} * SlotSize + SlotHeaderSize);
        header.buffer.length = length;
        header.transport = transport;
        memcpy(region + uint64_t{slot} * SlotSize, &header, sizeof header);
    }

    core::Ptr<TCPTransport> TCPProvider::CreateTransport(Socket&& socket)
    {
        if (m_connectionCount >= m_limit || !m_started)
            throw core::ResourceLimitExceeded();

        core::Ptr<TCPTransport> transport(new TCPTransport(this, std::move(socket)));
        TCPTransport* t = transport.Get();
        if (m_registeredIO)
        {
            rio::RequestQueueHandle queue = Rio().createRequestQueue(
                Handle(t), ReceivesPerConnection, 1, SendsPerConnection, 1,
                static_cast<rio::CompletionQueueHandle>(m_receiveQueue.Handle()),
                static_cast<rio::CompletionQueueHandle>(m_sendQueue.Handle()), t);
            if (queue == nullptr)
            {
                const int error = WSAGetLastError();
                if (error == WSAENOBUFS)
                    throw core::ResourceLimitExceeded();
                detail::FailWinsock("RIOCreateRequestQueue failed: {0}: {1}", static_cast<uint32_t>(error));
            }
            t->m_requestQueue = queue;
        }
        else if (CreateIoCompletionPort(reinterpret_cast<HANDLE>(Handle(t)), m_poller->Port(),
                                        reinterpret_cast<ULONG_PTR>(static_cast<IPollerHandler*>(this)), 0) == nullptr)
        {
            // A socket that came from the connector is already associated with
            // the port under the connector's key, which passes our operations on.
            const DWORD error = GetLastError();
            if (error != ERROR_INVALID_PARAMETER)
                detail::FailWin32("CreateIoCompletionPort failed when associating a socket: {0}: {1}", error);
        }

        t->m_received.Clear();
        t->m_readOffset = 0;
        t->m_inPlace = nullptr;
        t->m_inPlaceCount = 0;
        t->m_outstandingReceives = 0;
        t->m_outstandingSends = 0;
        t->m_closed = false;
        t->m_shutDown = false;
        ++m_connectionCount;
        t->m_counted = true;

        for (uint32_t i = 0; i < m_receivesPerConnection; ++i)
        {
            const uint32_t slot = m_freeReceiveSlots[m_freeReceiveSlots.Count() - 1];
            m_freeReceiveSlots.SetCount(m_freeReceiveSlots.Count() - 1);
            PostReceive(t, slot, true, "RIOReceive failed when enqueuing initial receive: {0}: {1}");
            ++t->m_outstandingReceives;
        }
        if (m_registeredIO &&
            !Rio().receive(static_cast<rio::RequestQueueHandle>(t->m_requestQueue), nullptr, 0,
                           rio::MessageCommitOnly, nullptr))
            detail::FailWinsock("RIOReceive failed when committing initial receives: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
        return transport;
    }

    void TCPProvider::PostReceive(TCPTransport* transport, uint32_t slot, bool deferred, const char* failure)
    {
        m_receiveOwners[slot] = transport;
        if (m_registeredIO)
        {
            FillSlotHeader(m_receiveRegion.Data(), m_receiveRegion.BufferId(), slot,
                           static_cast<uint32_t>(m_receiveSlotSize), nullptr);
            auto* header = reinterpret_cast<rio::Buf*>(m_receiveRegion.Data() + uint64_t{slot} * SlotSize);
            if (!Rio().receive(static_cast<rio::RequestQueueHandle>(transport->m_requestQueue), header, 1,
                               deferred ? rio::MessageDefer : 0, reinterpret_cast<PVOID>(uintptr_t{slot})))
            {
                m_receiveOwners[slot] = nullptr;
                ReturnReceiveSlot(slot);
                detail::FailWinsock(failure, static_cast<uint32_t>(WSAGetLastError()));
            }
            return;
        }

        if (m_receiveCommitted[slot] == 0)
        {
            const bool committed = !m_failReceiveCommits && VirtualAlloc(ReceiveSlotData(slot), m_receiveSlotSize,
                                                                          MEM_COMMIT, PAGE_READWRITE) != nullptr;
            if (!committed)
            {
                const uint32_t code = m_failReceiveCommits ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
                CORE_LOG_ERROR(core::FormatToString("VirtualAlloc failed when committing a receive slot: {0}: {1}", code,
                                                    core::ErrorNames::Win32(code)));
                m_receiveOwners[slot] = nullptr;
                ReturnReceiveSlot(slot);
                throw core::OutOfMemory();
            }
            m_receiveCommitted[slot] = 1;
            ++m_committedReceiveSlots;
        }
        detail::Operation& operation = m_receiveOperations[slot];
        memset(operation.overlapped, 0, sizeof operation.overlapped);
        operation.postError = 0;
        operation.posted = true;
        WSABUF buffer;
        buffer.len = static_cast<ULONG>(m_receiveSlotSize);
        buffer.buf = reinterpret_cast<char*>(ReceiveSlotData(slot));
        DWORD flags = 0;
        if (WSARecv(Handle(transport), &buffer, 1, nullptr, &flags, reinterpret_cast<OVERLAPPED*>(operation.overlapped),
                    nullptr) != 0)
        {
            const int error = WSAGetLastError();
            if (error != WSA_IO_PENDING)
            {
                // No completion will come for a refused post: send the error
                // through the port, so it is handled like any other result.
                operation.postError = static_cast<uint32_t>(error);
                if (!PostQueuedCompletionStatus(m_poller->Port(), 0,
                                                reinterpret_cast<ULONG_PTR>(static_cast<IPollerHandler*>(this)),
                                                reinterpret_cast<OVERLAPPED*>(operation.overlapped)))
                {
                    operation.posted = false;
                    m_receiveOwners[slot] = nullptr;
                    ReturnReceiveSlot(slot);
                    detail::FailWin32("PostQueuedCompletionStatus failed: {0}: {1}", GetLastError());
                }
            }
        }
    }

    void TCPProvider::PostSend(TCPTransport* transport, uint32_t slot, uint32_t length, bool deferred)
    {
        m_sendOwners[slot] = transport;
        if (m_registeredIO)
        {
            auto* header = reinterpret_cast<rio::Buf*>(m_sendRegion.Data() + uint64_t{slot} * SlotSize);
            if (!Rio().send(static_cast<rio::RequestQueueHandle>(transport->m_requestQueue), header, 1,
                            deferred ? rio::MessageDefer : 0, reinterpret_cast<PVOID>(uintptr_t{slot})))
            {
                m_sendOwners[slot] = nullptr;
                m_freeSendSlots.PushBack(slot);
                detail::FailWinsock("RIOSend failed when enqueuing send: {0}: {1}",
                                    static_cast<uint32_t>(WSAGetLastError()));
            }
            ++transport->m_outstandingSends;
            return;
        }

        detail::Operation& operation = m_sendOperations[slot];
        memset(operation.overlapped, 0, sizeof operation.overlapped);
        operation.postError = 0;
        operation.posted = true;
        WSABUF buffer;
        buffer.len = length;
        buffer.buf = reinterpret_cast<char*>(SendSlotData(slot));
        if (WSASend(Handle(transport), &buffer, 1, nullptr, 0, reinterpret_cast<OVERLAPPED*>(operation.overlapped),
                    nullptr) != 0)
        {
            const int error = WSAGetLastError();
            if (error != WSA_IO_PENDING)
            {
                operation.postError = static_cast<uint32_t>(error);
                if (!PostQueuedCompletionStatus(m_poller->Port(), 0,
                                                reinterpret_cast<ULONG_PTR>(static_cast<IPollerHandler*>(this)),
                                                reinterpret_cast<OVERLAPPED*>(operation.overlapped)))
                {
                    operation.posted = false;
                    m_sendOwners[slot] = nullptr;
                    m_freeSendSlots.PushBack(slot);
                    detail::FailWin32("PostQueuedCompletionStatus failed: {0}: {1}", GetLastError());
                }
            }
        }
        ++transport->m_outstandingSends;
    }

    void TCPProvider::CommitSends(TCPTransport* transport)
    {
        if (!m_registeredIO)
            return;
        if (!Rio().send(static_cast<rio::RequestQueueHandle>(transport->m_requestQueue), nullptr, 0,
                        rio::MessageCommitOnly, nullptr))
            detail::FailWinsock("RIOSend failed when committing sends: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
    }

    uint64_t TCPProvider::SendPieces(TCPTransport* transport, uint64_t count, const uint8_t* const* buffers,
                                     const uint64_t* lengths, uint64_t total)
    {
        if (transport->m_outstandingSends >= static_cast<int32_t>(SendsPerConnection) || total == 0)
            return 0;
        const bool single = total <= m_sendSlotSize;
        uint64_t piece = 0;
        uint64_t offset = 0;
        uint64_t taken = 0;
        while (transport->m_outstandingSends < static_cast<int32_t>(SendsPerConnection) && taken < total &&
               !m_freeSendSlots.IsEmpty())
        {
            const uint32_t slot = m_freeSendSlots[m_freeSendSlots.Count() - 1];
            m_freeSendSlots.SetCount(m_freeSendSlots.Count() - 1);
            uint8_t* data = SendSlotData(slot);
            uint64_t filled = 0;
            while (filled < m_sendSlotSize && piece < count)
            {
                const uint64_t available = lengths[piece] - offset;
                const uint64_t n = available < m_sendSlotSize - filled ? available : m_sendSlotSize - filled;
                if (n != 0)
                    memcpy(data + filled, buffers[piece] + offset, n);
                filled += n;
                offset += n;
                if (offset == lengths[piece])
                {
                    ++piece;
                    offset = 0;
                }
            }
            FillSlotHeader(m_sendRegion.Data(), m_sendRegion.BufferId(), slot, static_cast<uint32_t>(filled),
                           transport);
            PostSend(transport, slot, static_cast<uint32_t>(filled), !single);
            taken += filled;
        }
        if (!single)
            CommitSends(transport);
        return taken;
    }

    uint64_t TCPProvider::Send(TCPTransport* transport, const uint8_t* data, uint64_t length)
    {
        const uint8_t* const buffers[1] = {data};
        const uint64_t lengths[1] = {length};
        return SendPieces(transport, 1, buffers, lengths, length);
    }

    uint64_t TCPProvider::SendGather(TCPTransport* transport, uint64_t count, const uint8_t* const* buffers,
                                     const uint64_t* lengths)
    {
        uint64_t total = 0;
        for (uint64_t i = 0; i < count; ++i)
            total = lengths[i] > UINT64_MAX - total ? UINT64_MAX : total + lengths[i];
        return SendPieces(transport, count, buffers, lengths, total);
    }

    void TCPProvider::AfterCloseStep(TCPTransport* transport)
    {
        if (transport->m_closed && transport->m_outstandingReceives == 0 && transport->m_outstandingSends == 0 &&
            !transport->m_shutDown)
        {
            transport->m_shutDown = true;
            transport->m_socket.ShutdownBoth();
        }
    }

    void TCPProvider::ReceiveDone(uint32_t slot, uint32_t status, uint32_t bytes)
    {
        TCPTransport* transport = m_receiveOwners[slot];
        m_receiveOwners[slot] = nullptr;
        if (transport == nullptr)
        {
            // Its transport is gone: only the slot comes back.
            ReturnReceiveSlot(slot);
            return;
        }
        if (status == 0 && bytes > 0)
        {
            TheBytesReceivedInProcess.fetch_add(bytes, std::memory_order_relaxed);
            const uint8_t* data = ReceiveSlotData(slot);
            if (transport->m_handler != nullptr && transport->ReceivedBytes() == 0)
            {
                // Nothing held: the handler reads the slot where it lies, and only what it leaves is kept.
                transport->m_inPlace = data;
                transport->m_inPlaceCount = bytes;
                try
                {
                    transport->m_handler->OnReceive(transport, transport->m_context);
                }
                catch (...)
                {
                    transport->KeepInPlaceBytes();
                    throw;
                }
                transport->KeepInPlaceBytes();
            }
            else
            {
                // A receive reported inside another one's report goes after the bytes that one left.
                transport->KeepInPlaceBytes();
                transport->m_received.InsertRange(transport->m_received.end(), data, data + bytes);
                if (transport->m_handler != nullptr)
                    transport->m_handler->OnReceive(transport, transport->m_context);
            }
            try
            {
                PostReceive(transport, slot, false,
                            m_registeredIO ? "RIOReceive failed when reposting a receive: {0}: {1}"
                                           : "WSARecv failed when reposting a receive: {0}: {1}");
            }
            catch (...)
            {
                --transport->m_outstandingReceives;
                throw;
            }
            return;
        }
        // A receive cancelled after the end of the stream was seen ends like the others.
        const bool cancelledAfterEnd = !m_registeredIO && status == WSA_OPERATION_ABORTED && transport->m_receiveEnded;
        if (status == 0 || status == WSAECONNABORTED || status == WSAECONNRESET || cancelledAfterEnd)
        {
            transport->m_closed = true;
            --transport->m_outstandingReceives;
            ReturnReceiveSlot(slot);
            if (!transport->m_receiveEnded)
            {
                transport->m_receiveEnded = true;
                CancelReceives(transport);
            }
            AfterCloseStep(transport);
            ReportIfClosed(transport);
            return;
        }
        detail::FailWinsock(m_registeredIO ? "RIOReceive failed asynchronously: {0}: {1}"
                                           : "WSARecv failed asynchronously: {0}: {1}",
                            status);
    }

    void TCPProvider::SendDone(uint32_t slot, uint32_t status, uint32_t bytes)
    {
        TCPTransport* transport = m_sendOwners[slot];
        m_sendOwners[slot] = nullptr;
        if (transport == nullptr)
        {
            m_freeSendSlots.PushBack(slot);
            return;
        }
        if (status == 0)
        {
            --transport->m_outstandingSends;
            // The slot goes back first: a handler that sends again from OnSent
            // may need it when every other slot is in use.
            m_freeSendSlots.PushBack(slot);
            if (transport->m_sendShutdownWanted && transport->m_outstandingSends == 0)
            {
                transport->m_sendShutdownWanted = false;
                transport->ShutdownSend();
            }
            AfterCloseStep(transport);
            if (transport->m_handler != nullptr)
                transport->m_handler->OnSent(transport, transport->m_context, bytes);
            // The peer may have finished while this send was outstanding; its
            // end was not reported then.
            ReportIfClosed(transport);
            return;
        }
        if (status == WSAECONNRESET || status == WSAETIMEDOUT)
        {
            transport->m_closed = true;
            --transport->m_outstandingSends;
            m_freeSendSlots.PushBack(slot);
            AfterCloseStep(transport);
            ReportIfClosed(transport);
            return;
        }
        const core::String remote = RemoteText(transport);
        detail::FailWinsockAt(m_registeredIO ? "tcp remote={0}: RIOSend failed asynchronously: {1}: {2}"
                                             : "tcp remote={0}: WSASend failed asynchronously: {1}: {2}",
                              remote.View(), status);
    }

    void TCPProvider::CancelReceives(TCPTransport* transport) noexcept
    {
        // Wine leaves a receive posted behind others pending for good when the
        // end of the stream arrives (Windows completes every one of them with
        // 0 bytes): the rest are cancelled, and end with WSA_OPERATION_ABORTED.
        if (m_registeredIO || transport->m_outstandingReceives == 0)
            return;
        for (uint32_t slot = 0; slot < m_receiveOwners.Count(); ++slot)
            if (m_receiveOwners[slot] == transport && m_receiveOperations[slot].posted)
                CancelIoEx(reinterpret_cast<HANDLE>(Handle(transport)),
                           reinterpret_cast<OVERLAPPED*>(m_receiveOperations[slot].overlapped));
    }

    void TCPProvider::ReportIfClosed(TCPTransport* transport)
    {
        if (!transport->IsClosed() || !transport->m_counted)
            return;
        transport->m_counted = false;
        --m_connectionCount;
        // Last: the owner may destroy the transport from inside OnClosed.
        if (transport->m_handler != nullptr)
            transport->m_handler->OnClosed(transport, transport->m_context);
    }

    void TCPProvider::DrainReceiveQueue()
    {
        const ULONG count = Rio().dequeueCompletion(static_cast<rio::CompletionQueueHandle>(m_receiveQueue.Handle()),
                                                    reinterpret_cast<rio::Result*>(m_receiveResults.Data()),
                                                    static_cast<ULONG>(m_receiveResults.Count()));
        if (count == rio::CorruptQueue)
            detail::FailWinsock("RIODequeueCompletion returned RIO_CORRUPT_CQ: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
        for (ULONG i = 0; i < count; ++i)
        {
            const detail::RioResult& result = m_receiveResults[i];
            // The slot's owner rather than the socket context: a transport
            // destroyed with receives outstanding is no longer named there.
            ReceiveDone(static_cast<uint32_t>(result.requestContext), static_cast<uint32_t>(result.status),
                        result.bytesTransferred);
        }
        m_receiveQueue.Notify();
    }

    void TCPProvider::DrainSendQueue()
    {
        const ULONG count = Rio().dequeueCompletion(static_cast<rio::CompletionQueueHandle>(m_sendQueue.Handle()),
                                                    reinterpret_cast<rio::Result*>(m_sendResults.Data()),
                                                    static_cast<ULONG>(m_sendResults.Count()));
        if (count == rio::CorruptQueue)
            detail::FailWinsock("RIODequeueCompletion returned RIO_CORRUPT_CQ: {0}: {1}",
                                static_cast<uint32_t>(WSAGetLastError()));
        for (ULONG i = 0; i < count; ++i)
        {
            const detail::RioResult& result = m_sendResults[i];
            SendDone(static_cast<uint32_t>(result.requestContext), static_cast<uint32_t>(result.status),
                     result.bytesTransferred);
        }
        m_sendQueue.Notify();
    }

    void TCPProvider::OnSlotCompletion(detail::Operation* operation)
    {
        const uint32_t slot = operation->slot;
        const bool receive = operation->kind == detail::OperationKind::ReceiveSlot;
        TCPTransport* transport = receive ? m_receiveOwners[slot] : m_sendOwners[slot];
        uint32_t status = operation->postError;
        DWORD bytes = 0;
        if (status == 0)
        {
            // The result as the system recorded it in the OVERLAPPED; the
            // socket of a forgotten transport may be closed by now.
            const auto* overlapped = reinterpret_cast<const OVERLAPPED*>(operation->overlapped);
            bytes = static_cast<DWORD>(overlapped->InternalHigh);
            if (transport != nullptr)
            {
                DWORD flags = 0;
                if (!WSAGetOverlappedResult(Handle(transport), const_cast<OVERLAPPED*>(overlapped), &bytes, FALSE,
                                            &flags))
                    status = static_cast<uint32_t>(WSAGetLastError());
            }
        }
        operation->posted = false;
        operation->postError = 0;
        if (receive)
            ReceiveDone(slot, status, bytes);
        else
            SendDone(slot, status, bytes);
    }

    void TCPProvider::OnCompletion(_OVERLAPPED* overlapped)
    {
        detail::Operation* operation = detail::Operation::From(overlapped);
        switch (operation->kind)
        {
        case detail::OperationKind::ReceiveQueue:
            DrainReceiveQueue();
            break;
        case detail::OperationKind::SendQueue:
            DrainSendQueue();
            break;
        case detail::OperationKind::ReceiveSlot:
        case detail::OperationKind::SendSlot:
            OnSlotCompletion(operation);
            break;
        case detail::OperationKind::Connect:
            break;
        }
    }

    void TCPProvider::OnFailure(_OVERLAPPED* overlapped)
    {
        // A failed queue notification still leaves the queue's results to be
        // taken, and the queue must be armed again, so it is handled as a
        // notification. A failed slot operation carries its error in the
        // record, which the completion reads.
        OnCompletion(overlapped);
    }

    void TCPProvider::OnAccepted(Socket& socket, const SocketAddress& from)
    {
        const core::String address = from.ToString();
        CORE_LOG_PLAIN(core::FormatToString("New connection from {0}", address));
        core::Ptr<IStreamTransport> transport;
        try
        {
            transport = CreateTransport(std::move(socket));
        }
        catch (const core::ResourceLimitExceeded&)
        {
            const uint64_t created = Socket::CreatedCount();
            const uint64_t closed = Socket::ClosedCount();
            CORE_LOG_ERROR(core::FormatToString(
                "Connection from {0} dropped due to too many connections; created = {1}  destroyed = {2}  diff = {3}",
                address, created, closed, static_cast<int64_t>(created - closed)));
            return;
        }
        catch (const core::OutOfMemory&)
        {
            // The socket went into the transport, which closed it when it was destroyed.
            CORE_LOG_ERROR(core::FormatToString("Connection from {0} dropped: out of memory for its receives", address));
            return;
        }
        if (m_handler != nullptr)
            m_handler->OnNewTransport(transport);
        // A transport nobody took is destroyed here; its outstanding receives
        // only hand their slots back.
    }
}
