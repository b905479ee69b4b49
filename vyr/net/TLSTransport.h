#pragma once

// vyr::net::TLSTransport: a TLS client connection (mbedTLS) over another
// stream transport, which it owns and whose handler it is. It is itself a
// stream transport: its handler sees decrypted bytes. A state machine of nine
// states drives the handshake, the records and the close from either side;
// the certificate chain is judged by the Windows root store through
// TrustedCACallback.
//
// The mbedTLS configuration belongs to the transport's user and outlives the
// transport. The HTTP client's configuration: client defaults for a stream
// transport (TLS 1.2 to 1.3), authentication required, mbedtls_ssl_conf_ca_cb
// with TrustedCACallback and no context, its CTR-DRBG, and MbedTLSDebugHook
// with threshold 0. TLS 1.3 needs the PSA crypto core, which the first
// transport starts (psa_crypto_init) if the user has not. Every mbedTLS call
// runs under MbedTLSGuard (see there), never while a handler is called.

#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/net/NetExceptions.h"
#include "vyr/net/StreamTransport.h"

#include <mbedtls/ssl.h>

#include <cstdint>

namespace vyr::net
{
    class TLSTransport final : public IStreamTransport, public IStreamTransportHandler
    {
    public:
        enum State : uint8_t
        {
            HANDSHAKE = 0,             // handshake to be continued now
            HANDSHAKE_WANT_READ = 1,   // handshake waits for bytes from the peer
            HANDSHAKE_WANT_WRITE = 2,  // handshake waits until the inner transport takes bytes
            CONNECTED = 3,             // records flow
            CONNECTED_WANT_READ = 4,   // established, every received record processed
            CLOSING_NOTIFY = 5,        // our close_notify is still to be written
            CLOSING = 6,               // the inner transport is shutting down; received bytes are discarded
            CLOSED_FLUSH = 7,          // the inner transport closed while connected; buffered records are processed
            CLOSED = 8,                // finished
        };

        enum CloseReason : uint8_t
        {
            CloseNone = 0,
            CloseOrderly = 1,         // closed in order, or asked for
            CloseConnectionLost = 2,  // ended before the TLS exchange finished in order
            CloseTLSError = 3,        // mbedTLS reported an error
        };

        // Sets up the connection and writes the client hello at once. host
        // names the server for SNI and the certificate's name check (empty:
        // none is set). A failure of mbedtls_ssl_setup or
        // mbedtls_ssl_set_hostname is logged and raises core::Exception; the
        // inner transport is destroyed with the half-made transport.
        TLSTransport(core::Ptr<IStreamTransport> inner, const mbedtls_ssl_config* configuration,
                     core::StringView host);
        ~TLSTransport() override;
        TLSTransport(const TLSTransport&) = delete;
        TLSTransport& operator=(const TLSTransport&) = delete;

        // IStreamTransport
        void SetHandler(IStreamTransportHandler* handler, void* context) override;
        core::String RemoteAddress() override;
        bool IsClosed() override;
        void Shutdown() override;
        uint64_t ReceivedBytes() override;
        // Raises TLSError or ConnectionLost once the connection has failed,
        // and core::OutOfBounds (consuming nothing) for more than ReceivedBytes.
        void Read(uint8_t* destination, uint64_t count) override;
        // 0 before the handshake has finished, for length 0, and when the
        // records cannot be written now; raises as Read.
        uint64_t Send(const uint8_t* data, uint64_t length) override;
        uint64_t SendGather(uint64_t count, const uint8_t* const* buffers, const uint64_t* lengths) override;

        // IStreamTransportHandler, called by the inner transport.
        void OnReceive(IStreamTransport* transport, void* context) override;
        void OnSent(IStreamTransport* transport, void* context, uint32_t bytes) override;
        void OnClosed(IStreamTransport* transport, void* context) override;

        State CurrentState() const noexcept { return m_state; }
        CloseReason Reason() const noexcept { return m_closeReason; }
        IStreamTransport* Inner() const noexcept { return m_inner.Get(); }
        const mbedtls_ssl_context* Context() const noexcept { return &m_ssl; }

        // mbedTLS's byte callbacks (mbedtls_ssl_set_bio), context = the transport.
        static int BioSend(void* context, const unsigned char* bytes, size_t length);
        static int BioReceive(void* context, unsigned char* buffer, size_t length);

    private:
        void SetReason(CloseReason reason) noexcept
        {
            if (m_closeReason == CloseNone)
                m_closeReason = reason;
        }
        void ThrowIfFailed() const;
        void FreeContext() noexcept;
        // mbedtls_ssl_read with no buffer: processes what has arrived.
        int ReadRecords();
        void ContinueHandshake();
        void ProcessRecords();
        void SendCloseNotify();
        void Drain();
        void Flush();
        void Resume();
        void EnterClosed();
        void ShutdownInner();
        // Hands the ready bytes to the handler as the record steps do; false
        // when delivery must stop (state changed or nothing consumed).
        bool Deliver(State stayIn);

        core::Ptr<IStreamTransport> m_inner;
        IStreamTransportHandler* m_handler = nullptr;
        void* m_context = nullptr;
        mbedtls_ssl_context m_ssl;
        State m_state = HANDSHAKE;
        CloseReason m_closeReason = CloseNone;
        bool m_delivering = false;
        bool m_inTransportCall = false;
    };

    // mbedTLS's debug output (mbedtls_ssl_conf_dbg): each line, without its
    // line feed, logged at the plain level as "mbedlts({0}): {1}" with
    // mbedTLS's file and line. The context is not used.
    void MbedTLSDebugHook(void* context, int level, const char* file, int line, const char* text);

    // The trusted-CA callback (mbedtls_ssl_conf_ca_cb): asks the Windows root
    // store about the child certificate and the chain mbedTLS links to it.
    // Trusted: the direct issuer is the one candidate CA. Partial chain: no
    // candidate (mbedTLS then fails the verification). Not trusted, or the
    // root store cannot be opened, or any other failure: an error, so the
    // handshake fails closed. No exception leaves it.
    int TrustedCACallback(void* context, const mbedtls_x509_crt* child, mbedtls_x509_crt** candidates);
}
