#include "vyr/net/TLSTransport.h"

#include "vyr/net/Certificates.h"
#include "vyr/net/MbedTLSGuard.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"

#include <mbedtls/error.h>
#include <mbedtls/platform.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>

#include <cstring>

namespace vyr::net
{
    namespace
    {
        constexpr size_t MaxBytesPerCall = 65536;

        core::String ErrorText(int code)
        {
            char text[256];
            mbedtls_strerror(code, text, sizeof text);
            return core::String(text);
        }

        void LogCode(core::LogLevel level, const char* pattern, int code)
        {
            if (core::LogLevelEnabled(level))
                core::Log(level, "", __LINE__, core::FormatToString(pattern, code, ErrorText(code)));
        }

        // TLS 1.3 runs on the PSA crypto core, which must be started once per
        // process before the first handshake.
        void StartCrypto()
        {
            static const psa_status_t status = [] {
                MbedTLSGuard guard;
                return psa_crypto_init();
            }();
            if (status != PSA_SUCCESS)
            {
                CORE_LOG_ERROR(core::FormatToString("psa_crypto_init failed: {0}", static_cast<int32_t>(status)));
                throw core::Exception();
            }
        }

        // Sets a flag for a scope, also when the scope is left by an exception.
        class FlagScope
        {
        public:
            explicit FlagScope(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
            ~FlagScope() { m_flag = false; }
            FlagScope(const FlagScope&) = delete;
            FlagScope& operator=(const FlagScope&) = delete;

        private:
            bool& m_flag;
        };
    }

    TLSTransport::TLSTransport(core::Ptr<IStreamTransport> inner, const mbedtls_ssl_config* configuration,
                               core::StringView host)
        : m_inner(std::move(inner))
    {
        StartCrypto();
        mbedtls_ssl_init(&m_ssl);
        int status;
        {
            MbedTLSGuard guard;
            status = mbedtls_ssl_setup(&m_ssl, configuration);
        }
        if (status != 0)
        {
            LogCode(core::LogLevelError, "mbedtls_ssl_setup failed: {0}: {1}", status);
            FreeContext();
            throw core::Exception();
        }
        if (!host.IsEmpty())
        {
            const core::String name(host);
            {
                MbedTLSGuard guard;
                status = mbedtls_ssl_set_hostname(&m_ssl, name.Data());
            }
            if (status != 0)
            {
                LogCode(core::LogLevelError, "mbedtls_ssl_set_hostname failed: {0}: {1}", status);
                FreeContext();
                throw core::Exception();
            }
        }
        mbedtls_ssl_set_bio(&m_ssl, this, &BioSend, &BioReceive, nullptr);
        m_inner->SetHandler(this, nullptr);
        try
        {
            ContinueHandshake();
        }
        catch (...)
        {
            FreeContext();
            throw;
        }
    }

    TLSTransport::~TLSTransport()
    {
        FreeContext();
        m_inner.Reset();
    }

    void TLSTransport::FreeContext() noexcept
    {
        MbedTLSGuard guard;
        mbedtls_ssl_free(&m_ssl);
    }

    void TLSTransport::SetHandler(IStreamTransportHandler* handler, void* context)
    {
        m_handler = handler;
        m_context = context;
    }

    core::String TLSTransport::RemoteAddress() { return m_inner->RemoteAddress(); }

    bool TLSTransport::IsClosed() { return m_state == CLOSED; }

    uint64_t TLSTransport::ReceivedBytes() { return mbedtls_ssl_get_bytes_avail(&m_ssl); }

    int TLSTransport::ReadRecords()
    {
        MbedTLSGuard guard;
        return mbedtls_ssl_read(&m_ssl, nullptr, 0);
    }

    void TLSTransport::ThrowIfFailed() const
    {
        if (m_closeReason == CloseConnectionLost)
            throw ConnectionLost();
        if (m_closeReason == CloseTLSError)
            throw TLSError();
    }

    void TLSTransport::ShutdownInner() { m_inner->Shutdown(); }

    void TLSTransport::EnterClosed()
    {
        m_state = CLOSED;
        if (m_handler != nullptr)
            m_handler->OnClosed(this, m_context);
    }

    void TLSTransport::ContinueHandshake()
    {
        int status;
        {
            MbedTLSGuard guard;
            status = mbedtls_ssl_handshake(&m_ssl);
        }
        if (status == 0)
        {
            m_state = CONNECTED;
            ProcessRecords();
        }
        else if (status == MBEDTLS_ERR_SSL_WANT_READ)
            m_state = HANDSHAKE_WANT_READ;
        else if (status == MBEDTLS_ERR_SSL_WANT_WRITE)
            m_state = HANDSHAKE_WANT_WRITE;
        else
        {
            LogCode(core::LogLevelPlain, "mbedtls_ssl_handshake: {0}: {1}", status);
            SetReason(CloseTLSError);
            m_state = CLOSING;
            ShutdownInner();
        }
    }

    bool TLSTransport::Deliver(State stayIn)
    {
        const size_t ready = mbedtls_ssl_get_bytes_avail(&m_ssl);
        if (ready == 0)
            return true;
        if (m_handler != nullptr)
        {
            FlagScope delivering(m_delivering);
            m_handler->OnReceive(this, m_context);
        }
        if (m_state != stayIn)
            return false;
        // A handler that took nothing is not offered the same bytes again
        // until the next step.
        return mbedtls_ssl_get_bytes_avail(&m_ssl) < ready;
    }

    void TLSTransport::ProcessRecords()
    {
        for (;;)
        {
            const int status = ReadRecords();
            if (status == MBEDTLS_ERR_SSL_WANT_READ)
            {
                m_state = CONNECTED_WANT_READ;
                return;
            }
            if (status == MBEDTLS_ERR_SSL_WANT_WRITE)
                return;
            if (status == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
            {
                CORE_LOG_PLAIN("got tls close from peer");
                SetReason(CloseOrderly);
                SendCloseNotify();
                return;
            }
            if (status < 0)
            {
                LogCode(core::LogLevelPlain, "mbedtls_ssl_read: {0}: {1}", status);
                SetReason(CloseTLSError);
                m_state = CLOSING;
                ShutdownInner();
                return;
            }
            if (!Deliver(CONNECTED))
                return;
        }
    }

    void TLSTransport::SendCloseNotify()
    {
        int status;
        {
            MbedTLSGuard guard;
            status = mbedtls_ssl_close_notify(&m_ssl);
        }
        if (status == MBEDTLS_ERR_SSL_WANT_WRITE)
        {
            m_state = CLOSING_NOTIFY;
            return;
        }
        if (status != 0)
            LogCode(core::LogLevelPlain, "mbedtls_ssl_close_notify: {0}: {1}", status);
        m_state = CLOSING;
        ShutdownInner();
    }

    void TLSTransport::Drain()
    {
        uint8_t discard[4096];
        while (const uint64_t ready = m_inner->ReceivedBytes())
            m_inner->Read(discard, ready < sizeof discard ? ready : sizeof discard);
        if (m_inner->IsClosed())
        {
            SetReason(CloseOrderly);
            EnterClosed();
        }
    }

    void TLSTransport::Flush()
    {
        for (;;)
        {
            const int status = ReadRecords();
            if (status == MBEDTLS_ERR_SSL_WANT_READ)
            {
                SetReason(CloseConnectionLost);
                m_state = CLOSED;
                CORE_LOG_PLAIN("closed flush -> want read -> closed");
                EnterClosed();
                return;
            }
            if (status == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
            {
                SetReason(CloseOrderly);
                m_state = CLOSED;
                CORE_LOG_PLAIN("closed flush -> close notify -> closed");
                EnterClosed();
                return;
            }
            if (status < 0)
            {
                LogCode(core::LogLevelPlain, "mbedtls_ssl_read: {0}: {1}", status);
                SetReason(CloseTLSError);
                EnterClosed();
                return;
            }
            if (!Deliver(CLOSED_FLUSH))
                return;
        }
    }

    void TLSTransport::Resume()
    {
        if (m_delivering || m_inTransportCall)
            return;
        switch (m_state)
        {
        case HANDSHAKE_WANT_READ:
        case HANDSHAKE_WANT_WRITE:
            m_state = HANDSHAKE;
            ContinueHandshake();
            break;
        case CLOSING_NOTIFY:
            SendCloseNotify();
            break;
        case CLOSING:
            Drain();
            break;
        case CLOSED_FLUSH:
            Flush();
            break;
        default:
            break;
        }
    }

    void TLSTransport::OnReceive(IStreamTransport*, void*)
    {
        switch (m_state)
        {
        case HANDSHAKE:
            ContinueHandshake();
            break;
        case HANDSHAKE_WANT_READ:
        case HANDSHAKE_WANT_WRITE:
            m_state = HANDSHAKE;
            ContinueHandshake();
            break;
        case CONNECTED:
            ProcessRecords();
            break;
        case CONNECTED_WANT_READ:
            m_state = CONNECTED;
            ProcessRecords();
            break;
        case CLOSING_NOTIFY:
            SendCloseNotify();
            if (m_state == CLOSING)
                Drain();
            break;
        case CLOSING:
            Drain();
            break;
        case CLOSED_FLUSH:
            Flush();
            break;
        case CLOSED:
            break;
        }
    }

    void TLSTransport::OnSent(IStreamTransport*, void*, uint32_t)
    {
        if (m_delivering || m_inTransportCall)
            return;
        Resume();
    }

    void TLSTransport::OnClosed(IStreamTransport*, void*)
    {
        switch (m_state)
        {
        case HANDSHAKE:
        case HANDSHAKE_WANT_READ:
        case HANDSHAKE_WANT_WRITE:
            SetReason(CloseConnectionLost);
            EnterClosed();
            break;
        case CONNECTED:
        case CONNECTED_WANT_READ:
            m_state = CLOSED_FLUSH;
            Flush();
            break;
        case CLOSING_NOTIFY:
        case CLOSING:
            SetReason(CloseOrderly);
            EnterClosed();
            break;
        case CLOSED_FLUSH:
        case CLOSED:
            break;
        }
    }

    void TLSTransport::Shutdown()
    {
        switch (m_state)
        {
        case HANDSHAKE:
        case HANDSHAKE_WANT_READ:
        case HANDSHAKE_WANT_WRITE:
            // No alert before the handshake is done.
            SetReason(CloseOrderly);
            m_state = CLOSING;
            ShutdownInner();
            break;
        case CONNECTED:
        case CONNECTED_WANT_READ:
            SetReason(CloseOrderly);
            SendCloseNotify();
            break;
        case CLOSED_FLUSH:
            SetReason(CloseOrderly);
            EnterClosed();
            break;
        case CLOSING_NOTIFY:
        case CLOSING:
        case CLOSED:
            break;
        }
    }

    uint64_t TLSTransport::Send(const uint8_t* data, uint64_t length)
    {
        ThrowIfFailed();
        Resume();
        ThrowIfFailed();
        if ((m_state != CONNECTED && m_state != CONNECTED_WANT_READ) || length == 0)
            return 0;
        int status;
        {
            MbedTLSGuard guard;
            status = mbedtls_ssl_write(&m_ssl, data, static_cast<size_t>(length));
        }
        if (status >= 0)
            return static_cast<uint64_t>(status);
        if (status == MBEDTLS_ERR_SSL_WANT_WRITE)
            return 0;
        if (status == MBEDTLS_ERR_SSL_WANT_READ)
        {
            CORE_LOG_PLAIN("ssl wants read");
            return 0;
        }
        LogCode(core::LogLevelError, "mbedtls_ssl_write: {0}: {1}", status);
        SetReason(CloseTLSError);
        m_state = CLOSING;
        ShutdownInner();
        throw TLSError();
    }

    uint64_t TLSTransport::SendGather(uint64_t count, const uint8_t* const* buffers, const uint64_t* lengths)
    {
        uint64_t total = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint64_t taken = Send(buffers[i], lengths[i]);
            total += taken;
            if (taken != lengths[i])
                break;
        }
        return total;
    }

    void TLSTransport::Read(uint8_t* destination, uint64_t count)
    {
        ThrowIfFailed();
        Resume();
        ThrowIfFailed();
        // Asking mbedTLS for more than it holds would consume the ready bytes
        // (and start on the next record) before the refusal.
        if (count > mbedtls_ssl_get_bytes_avail(&m_ssl))
            throw core::OutOfBounds();
        if (count != 0)
        {
            int status;
            {
                MbedTLSGuard guard;
                status = mbedtls_ssl_read(&m_ssl, destination, static_cast<size_t>(count));
            }
            if (status < 0)
            {
                LogCode(core::LogLevelError, "mbedtls_ssl_read: {0}: {1}", status);
                SetReason(CloseTLSError);
                throw TLSError();
            }
            if (static_cast<uint64_t>(status) != count)
                throw core::OutOfBounds();
        }
        if (!m_delivering)
        {
            if (m_state == CONNECTED)
                ProcessRecords();
            else if (m_state == CLOSED_FLUSH)
                Flush();
        }
    }

    int TLSTransport::BioSend(void* context, const unsigned char* bytes, size_t length)
    {
        auto* self = static_cast<TLSTransport*>(context);
        try
        {
            FlagScope call(self->m_inTransportCall);
            const uint64_t taken = self->m_inner->Send(bytes, length < MaxBytesPerCall ? length : MaxBytesPerCall);
            return taken == 0 ? MBEDTLS_ERR_SSL_WANT_WRITE : static_cast<int>(taken);
        }
        catch (const core::Exception& exception)
        {
            if (core::LogLevelEnabled(core::LogLevelError))
                core::Log(core::LogLevelError, "", __LINE__,
                          core::FormatToString("underlying transport threw during send: {0}", exception.Text()));
        }
        catch (...)
        {
            CORE_LOG_ERROR("underlying transport threw during send");
        }
        return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }

    int TLSTransport::BioReceive(void* context, unsigned char* buffer, size_t length)
    {
        auto* self = static_cast<TLSTransport*>(context);
        try
        {
            FlagScope call(self->m_inTransportCall);
            const uint64_t ready = self->m_inner->ReceivedBytes();
            if (ready == 0)
                return MBEDTLS_ERR_SSL_WANT_READ;
            uint64_t n = length < MaxBytesPerCall ? length : MaxBytesPerCall;
            if (ready < n)
                n = ready;
            self->m_inner->Read(buffer, n);
            return static_cast<int>(n);
        }
        catch (const core::Exception& exception)
        {
            if (core::LogLevelEnabled(core::LogLevelError))
                core::Log(core::LogLevelError, "", __LINE__,
                          core::FormatToString("underlying transport threw during receive: {0}", exception.Text()));
        }
        catch (...)
        {
            CORE_LOG_ERROR("underlying transport threw during receive");
        }
        return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
    }

    void MbedTLSDebugHook(void*, int level, const char* file, int line, const char* text)
    {
        // Called from inside mbedTLS: nothing may be thrown through it.
        try
        {
            core::StringView message(text);
            if (!message.IsEmpty())
                message = core::StringView(message.Begin(), message.End() - 1);
            core::Log(core::LogLevelPlain, file != nullptr ? file : "", line,
                      core::FormatToString("mbedlts({0}): {1}", level, message));
        }
        catch (...)
        {
        }
    }

    int TrustedCACallback(void*, const mbedtls_x509_crt* child, mbedtls_x509_crt** candidates)
    {
        // Called from inside mbedTLS while it verifies the server's chain: no
        // exception may leave, and every failure refuses the chain.
        *candidates = nullptr;
        try
        {
            core::Ptr<SystemCertificate> leaf;
            core::Array<core::Ptr<SystemCertificate>> others;
            try
            {
                leaf = SystemCertificate::FromEncoded(child->raw.p, child->raw.len);
                for (const mbedtls_x509_crt* next = child->next; next != nullptr && next->raw.len != 0;
                     next = next->next)
                    others.PushBack(SystemCertificate::FromEncoded(next->raw.p, next->raw.len));
            }
            catch (const core::OutOfMemory&)
            {
                throw;
            }
            catch (const core::Exception&)
            {
                return MBEDTLS_ERR_X509_INVALID_FORMAT;
            }
            core::Array<const ICertificate*> view;
            view.Reserve(others.Count());
            for (const core::Ptr<SystemCertificate>& other : others)
                view.PushBack(other.Get());

            SystemCertificateStore& store = SystemCertificateStore::Instance();
            core::Ptr<ICertificate> issuer;
            const uint8_t verdict = store.VerifyChain(leaf.Get(), view.begin(), view.end(), issuer);
            if (verdict == ChainTrusted)
            {
                auto* certificate = static_cast<mbedtls_x509_crt*>(mbedtls_calloc(1, sizeof(mbedtls_x509_crt)));
                if (certificate == nullptr)
                    return MBEDTLS_ERR_X509_ALLOC_FAILED;
                mbedtls_x509_crt_init(certificate);
                const int status = mbedtls_x509_crt_parse_der(certificate, issuer->EncodedData(), issuer->EncodedSize());
                if (status != 0)
                {
                    mbedtls_x509_crt_free(certificate);
                    mbedtls_free(certificate);
                    return status;
                }
                *candidates = certificate;
                return 0;
            }
            if (verdict == ChainPartial)
                return 0;
            CORE_LOG_PLAIN("the system does not trust the certificate chain the server presented");
            return MBEDTLS_ERR_X509_CERT_VERIFY_FAILED;
        }
        catch (const core::WindowsError&)
        {
            // Without the root store nothing can be trusted.
            CORE_LOG_ERROR("the system root certificate store could not be opened; the server's certificate chain is "
                           "not trusted");
            return MBEDTLS_ERR_X509_CERT_VERIFY_FAILED;
        }
        catch (const core::OutOfMemory&)
        {
            return MBEDTLS_ERR_X509_ALLOC_FAILED;
        }
        catch (...)
        {
            return MBEDTLS_ERR_X509_FATAL_ERROR;
        }
    }
}
