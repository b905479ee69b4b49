#include "veskarind/SocketHub.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/IPAddress.h"
#include "core/Log.h"
#include "core/Random.h"
#include "vyr/net/HostResolution.h"
#include "vyr/net/MbedTLSGuard.h"
#include "vyr/net/Poller.h"
#include "vyr/net/TCP.h"
#include "vyr/net/TLSTransport.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>

#include <atomic>
#include <cstring>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        std::atomic<bool> g_socketHubNetworkFails{false};

        void SocketHubLog(const core::String& text)
        {
            core::Log(core::LogLevelPlain, __FILE__, __LINE__, text);
        }
    }

    // The hub thread's state, on that thread's stack for the thread's life.
    class SocketHub::Network final : public vyr::net::IConnectorHandler,
                                     public vyr::net::IStreamTransportHandler,
                                     public vyr::net::IStreamTransportProviderHandler
    {
    public:
        // One socket on the hub's thread.
        struct SocketRecord
        {
            uint64_t id = 0;
            core::String host;
            uint16_t port = 0;
            bool tls = false;
            core::Ptr<vyr::net::IStreamTransport> transport;
            core::Array<uint8_t> pending;
            bool closing = false;
            bool finished = false;
            bool endReported = false;
        };

        explicit Network(SocketHub& hub) : m_hub(hub)
        {
            m_poller = core::MakePtr<vyr::net::Poller>();
            m_connector = core::MakePtr<vyr::net::TCPConnector>(m_poller.Get());
            m_provider = core::MakePtr<vyr::net::TCPProvider>(m_poller.Get(), 64);
            m_provider->Start();
        }

        ~Network() override
        {
            for (core::Ptr<SocketRecord>& record : m_sockets)
                if (record->transport && !record->transport->IsClosed())
                {
                    try
                    {
                        record->transport->Shutdown();
                    }
                    catch (const core::Exception&)
                    {
                    }
                }
            for (int round = 0; round < 100 && Unsettled(); ++round)
            {
                try
                {
                    m_poller->Pump();
                }
                catch (const core::Exception&)
                {
                    break;
                }
            }
            m_sockets.Clear();
            m_provider.Reset();
            m_connector.Reset();
            m_poller.Reset();
            if (m_tlsReady)
            {
                vyr::net::MbedTLSGuard guard;
                mbedtls_ssl_config_free(&m_config);
                mbedtls_ctr_drbg_free(&m_drbg);
                mbedtls_entropy_free(&m_entropy);
            }
        }

        void Run()
        {
            for (;;)
            {
                core::Array<Command> commands;
                {
                    core::SRWLockGuard guard(m_hub.m_lock);
                    if (m_hub.m_stopping)
                        return;
                    commands = static_cast<core::Array<Command>&&>(m_hub.m_commands);
                    m_hub.m_commands = core::Array<Command>();
                }
                for (Command& command : commands)
                {
                    if (command.kind == 0)
                        OpenSocket(command);
                    else if (SocketRecord* record = Find(command.id))
                    {
                        if (command.kind == 1 && !record->closing)
                        {
                            record->pending.InsertRange(record->pending.end(), command.data.begin(),
                                                        command.data.end());
                            Flush(*record);
                        }
                        else if (command.kind == 2)
                        {
                            record->closing = true;
                            record->endReported = true;
                            Flush(*record);
                        }
                    }
                }
                if (m_sockets.IsEmpty() && commands.IsEmpty())
                {
                    m_hub.m_wake.Wait();
                    continue;
                }
                m_poller->Pump();
                for (core::Ptr<SocketRecord>& record : m_sockets)
                    Flush(*record);
                for (uint64_t i = 0; i < m_sockets.Count();)
                {
                    if (m_sockets[i]->finished)
                        m_sockets.RemoveAt(i);
                    else
                        ++i;
                }
            }
        }

        void OnConnected(vyr::net::Socket& socket, void* context) override
        {
            SocketRecord& record = *static_cast<SocketRecord*>(context);
            if (record.endReported)
            {
                record.finished = true;
                return;
            }
            try
            {
                core::Ptr<vyr::net::IStreamTransport> transport = m_provider->CreateTransport(std::move(socket));
                if (record.tls)
                {
                    if (!m_tlsReady)
                        SetUpTLS();
                    transport = core::Ptr<vyr::net::IStreamTransport>(
                        new vyr::net::TLSTransport(std::move(transport), &m_config, record.host.View()));
                }
                record.transport = std::move(transport);
                record.transport->SetHandler(this, &record);
                PostEvent(Event{0, record.id, {}, 0});
                Flush(record);
            }
            catch (const core::Exception& exception)
            {
                SocketHubLog(core::FormatToString("socket to {0}:{1} could not be set up: {2}", record.host,
                                                  record.port, exception.Message()));
                record.finished = true;
                record.endReported = true;
                PostEvent(Event{1, record.id, {}, 0});
            }
        }

        void OnConnectFailed(vyr::net::Socket&, void* context) override
        {
            SocketRecord& record = *static_cast<SocketRecord*>(context);
            SocketHubLog(core::FormatToString("socket to {0}:{1} could not connect", record.host, record.port));
            record.finished = true;
            if (!record.endReported)
            {
                record.endReported = true;
                PostEvent(Event{1, record.id, {}, 0});
            }
        }

        void OnReceive(vyr::net::IStreamTransport* transport, void* context) override
        {
            SocketRecord& record = *static_cast<SocketRecord*>(context);
            core::Array<uint8_t> bytes;
            try
            {
                uint64_t held;
                while ((held = transport->ReceivedBytes()) != 0)
                {
                    const uint64_t at = bytes.Count();
                    bytes.Resize(at + held);
                    transport->Read(bytes.Data() + at, held);
                }
            }
            catch (const core::Exception& exception)
            {
                SocketHubLog(core::FormatToString("socket to {0}:{1} broke: {2}", record.host, record.port,
                                                  exception.Message()));
            }
            if (!bytes.IsEmpty() && !record.endReported)
                PostEvent(Event{2, record.id, static_cast<core::Array<uint8_t>&&>(bytes), 0});
        }

        void OnSent(vyr::net::IStreamTransport*, void*, uint32_t) override {}

        void OnClosed(vyr::net::IStreamTransport*, void* context) override
        {
            SocketRecord& record = *static_cast<SocketRecord*>(context);
            record.finished = true;
            if (!record.endReported)
            {
                record.endReported = true;
                PostEvent(Event{4, record.id, {}, 0});
            }
        }

        void OnNewTransport(core::Ptr<vyr::net::IStreamTransport>&) override {}

    private:
        bool Unsettled() const
        {
            for (const core::Ptr<SocketRecord>& record : m_sockets)
                if (!record->finished && record->transport)
                    return true;
            return false;
        }

        SocketRecord* Find(uint64_t id)
        {
            for (core::Ptr<SocketRecord>& record : m_sockets)
                if (record->id == id && !record->finished)
                    return record.Get();
            return nullptr;
        }

        void PostEvent(Event event)
        {
            core::SRWLockGuard guard(m_hub.m_lock);
            m_hub.m_events.PushBack(static_cast<Event&&>(event));
        }

        void OpenSocket(Command& command)
        {
            core::Ptr<SocketRecord> record = core::MakePtr<SocketRecord>();
            record->id = command.id;
            record->port = command.port;
            record->tls = command.tls;
            core::StringView host = command.host;
            const bool bracketed = host.Length() > 1 && host[0] == '[' && host[host.Length() - 1] == ']';
            if (bracketed)
                host = core::StringView(host.Begin() + 1, host.End() - 1);
            record->host = core::String(host);

            core::Optional<core::IPAddress> address;
            try
            {
                if (bracketed)
                {
                    if (const auto v4 = core::IPAddress::ParseIPv4(host))
                        address = core::IPAddress::FromIPv4(*v4);
                    else if (const auto v6 = core::IPAddress::ParseIPv6(host))
                        address = core::IPAddress::FromIPv6(*v6);
                }
                else
                    address = vyr::net::ResolveHost(host);
            }
            catch (const core::Exception&)
            {
                address.Reset();
            }
            if (!address)
            {
                SocketHubLog(core::FormatToString("socket: '{0}' could not be resolved", record->host));
                PostEvent(Event{1, command.id, {}, 0});
                return;
            }
            const browser::AddressSpace space = browser::AddressSpaceOfSocketAddress(*address);
            // Sockets get no same-origin exemption: the check runs without an origin.
            if (command.policy.enabled != 0)
            {
                const core::String target = core::FormatToString("{0}:{1}", command.host, command.port);
                if (core::Optional<core::String> refusal =
                        browser::CheckLocalNetworkAccess(command.policy, {}, target, space))
                {
                    SocketHubLog(core::FormatToString("socket: {0}", *refusal));
                    PostEvent(Event{1, command.id, {}, 0});
                    return;
                }
            }
            address->SetPort(command.port);
            SocketRecord* raw = record.Get();
            m_sockets.PushBack(static_cast<core::Ptr<SocketRecord>&&>(record));
            m_connector->Connect(this, *address, raw);
        }

        void Flush(SocketRecord& record)
        {
            if (record.finished || !record.transport)
                return;
            try
            {
                while (!record.pending.IsEmpty())
                {
                    const uint64_t taken = record.transport->Send(record.pending.Data(), record.pending.Count());
                    if (taken == 0)
                        break;
                    const uint64_t rest = record.pending.Count() - taken;
                    std::memmove(record.pending.Data(), record.pending.Data() + taken, rest);
                    record.pending.Resize(rest);
                    if (!record.endReported)
                        PostEvent(Event{3, record.id, {}, taken});
                }
                if (record.closing && record.pending.IsEmpty() && !record.transport->IsClosed())
                    record.transport->Shutdown();
            }
            catch (const core::Exception& exception)
            {
                SocketHubLog(core::FormatToString("socket to {0}:{1} broke: {2}", record.host, record.port,
                                                  exception.Message()));
                if (!record.finished)
                {
                    try
                    {
                        record.transport->Shutdown();
                    }
                    catch (const core::Exception&)
                    {
                    }
                    record.finished = true;
                    if (!record.endReported)
                    {
                        record.endReported = true;
                        PostEvent(Event{4, record.id, {}, 0});
                    }
                }
            }
        }

        void SetUpTLS()
        {
            vyr::net::MbedTLSGuard guard;
            mbedtls_entropy_init(&m_entropy);
            mbedtls_ctr_drbg_init(&m_drbg);
            unsigned char personal[128];
            core::RandomBytes(personal, sizeof personal);
            if (mbedtls_ctr_drbg_seed(&m_drbg, &mbedtls_entropy_func, &m_entropy, personal, sizeof personal) != 0)
            {
                mbedtls_ctr_drbg_free(&m_drbg);
                mbedtls_entropy_free(&m_entropy);
                throw core::Exception("the TLS random generator could not be seeded");
            }
            mbedtls_ssl_config_init(&m_config);
            if (mbedtls_ssl_config_defaults(&m_config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                            MBEDTLS_SSL_PRESET_DEFAULT) != 0)
            {
                mbedtls_ssl_config_free(&m_config);
                mbedtls_ctr_drbg_free(&m_drbg);
                mbedtls_entropy_free(&m_entropy);
                throw core::Exception("the TLS configuration could not be made");
            }
            // Trust is the Windows root store's, as for every TLS connection of the program.
            mbedtls_ssl_conf_ca_cb(&m_config, &vyr::net::TrustedCACallback, nullptr);
            mbedtls_ssl_conf_rng(&m_config, &mbedtls_ctr_drbg_random, &m_drbg);
            m_tlsReady = true;
        }

        SocketHub& m_hub;
        core::Ptr<vyr::net::Poller> m_poller;
        core::Ptr<vyr::net::TCPConnector> m_connector;
        core::Ptr<vyr::net::TCPProvider> m_provider;
        core::Array<core::Ptr<SocketRecord>> m_sockets;
        bool m_tlsReady = false;
        mbedtls_entropy_context m_entropy;
        mbedtls_ctr_drbg_context m_drbg;
        mbedtls_ssl_config m_config;
    };

    SocketHub::SocketHub() : m_failNetwork(g_socketHubNetworkFails), m_wake(core::Event::Create())
    {
        m_thread = core::Thread([this] { RunThread(); });
        m_thread.SetName("Veskarind Sockets"_sv);
    }

    SocketHub::~SocketHub()
    {
        {
            core::SRWLockGuard guard(m_lock);
            m_stopping = true;
        }
        m_wake.Signal();
        m_thread.Join();
    }

    void SocketHub::FailNetworkForTesting(bool fail) noexcept
    {
        g_socketHubNetworkFails = fail;
    }

    void SocketHub::RunThread()
    {
        try
        {
            if (m_failNetwork)
                throw core::Exception("the completion port could not be made");
            Network network(*this);
            network.Run();
        }
        catch (const core::Exception& exception)
        {
            SocketHubLog(core::FormatToString("socket: the sockets thread stopped: {0}", exception.Message()));
        }
        // From now on nothing comes from the network: Pump answers what is left.
        core::SRWLockGuard guard(m_lock);
        m_ended = true;
    }

    void SocketHub::PostCommand(Command command)
    {
        {
            core::SRWLockGuard guard(m_lock);
            m_commands.PushBack(static_cast<Command&&>(command));
        }
        m_wake.Signal();
    }

    uint64_t SocketHub::Open(core::StringView host, uint16_t port, bool tls,
                             const browser::LocalNetworkAccessPolicy& policy, browser::SocketHandlers handlers)
    {
        const uint64_t id = ++m_lastId;
        m_entries.PushBack(Entry{id, static_cast<browser::SocketHandlers&&>(handlers), false});
        Command command;
        command.kind = 0;
        command.id = id;
        command.host = core::String(host);
        command.port = port;
        command.tls = tls;
        command.policy = policy;
        PostCommand(static_cast<Command&&>(command));
        return id;
    }

    void SocketHub::Send(uint64_t id, core::Array<uint8_t> bytes)
    {
        Command command;
        command.kind = 1;
        command.id = id;
        command.data = static_cast<core::Array<uint8_t>&&>(bytes);
        PostCommand(static_cast<Command&&>(command));
    }

    void SocketHub::Close(uint64_t id)
    {
        for (uint64_t i = 0; i < m_entries.Count(); ++i)
            if (m_entries[i].id == id)
            {
                m_entries.RemoveAt(i);
                break;
            }
        Command command;
        command.kind = 2;
        command.id = id;
        PostCommand(static_cast<Command&&>(command));
    }

    bool SocketHub::Pump()
    {
        core::Array<Event> events;
        bool ended;
        {
            core::SRWLockGuard guard(m_lock);
            events = static_cast<core::Array<Event>&&>(m_events);
            m_events = core::Array<Event>();
            ended = m_ended;
        }
        bool delivered = !events.IsEmpty();
        for (Event& event : events)
        {
            uint64_t at = m_entries.Count();
            for (uint64_t i = 0; i < m_entries.Count(); ++i)
                if (m_entries[i].id == event.id)
                {
                    at = i;
                    break;
                }
            if (at == m_entries.Count())
                continue;
            // Handlers may open or close sockets: they are called through copies.
            const browser::SocketHandlers handlers = m_entries[at].handlers;
            if (event.kind == 0)
                m_entries[at].opened = true;
            if (event.kind == 1 || event.kind == 4)
                m_entries.RemoveAt(at);
            switch (event.kind)
            {
            case 0:
                handlers.opened(true);
                break;
            case 1:
                handlers.opened(false);
                break;
            case 2:
                handlers.received(static_cast<core::Array<uint8_t>&&>(event.bytes));
                break;
            case 3:
                handlers.sent(event.count);
                break;
            default:
                handlers.closed();
                break;
            }
        }
        if (ended)
        {
            // The hub's thread is gone: every socket still listened to hears its end.
            while (!m_entries.IsEmpty())
            {
                const Entry entry = m_entries[0];
                m_entries.RemoveAt(0);
                if (entry.opened)
                    entry.handlers.closed();
                else
                    entry.handlers.opened(false);
                delivered = true;
            }
        }
        return delivered;
    }
}
