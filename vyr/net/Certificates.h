#pragma once

// Certificate trust from the Windows chain engine, whose trust comes from the
// system's root certificates. The TLS layer hands over the server's
// certificate with the certificates that came with it and receives the
// certificate that issued the server's (to be the only trusted CA for the
// rest of mbedTLS's verification) or a refusal.

#include "core/Pointer.h"

#include <cstdint>

// The system's certificate context (wincrypt.h).
struct _CERT_CONTEXT;

namespace vyr::net
{
    class ICertificate
    {
    public:
        virtual ~ICertificate() = default;
        // The DER encoding.
        virtual uint32_t EncodedSize() const = 0;
        virtual const uint8_t* EncodedData() const = 0;
    };

    // VerifyChain's verdicts.
    enum ChainVerdict : uint8_t
    {
        ChainTrusted = 0,       // the issuer is returned
        ChainNotTrusted = 1,
        ChainPartial = 2,       // a chain was built, but it reaches no trusted root and nothing else is wrong
    };

    class ICertificateStore
    {
    public:
        virtual ~ICertificateStore() = default;
        // The certificate with the 20-byte SHA-1 thumbprint, owned by the caller, or null.
        virtual ICertificate* FindCertificate(const uint8_t* sha1Thumbprint) = 0;
        // Judges the certificate, helped by the others (the rest of what the
        // server presented), for server authentication at the current time.
        virtual uint8_t VerifyChain(const ICertificate* certificate, const ICertificate* const* othersBegin,
                                    const ICertificate* const* othersEnd, core::Ptr<ICertificate>& issuer) = 0;
    };

    // One Windows certificate context, owned.
    class SystemCertificate final : public ICertificate
    {
    public:
        // Takes over a context (which must not be null).
        explicit SystemCertificate(const _CERT_CONTEXT* context) noexcept : m_context(context) {}
        ~SystemCertificate() override;
        SystemCertificate(const SystemCertificate&) = delete;
        SystemCertificate& operator=(const SystemCertificate&) = delete;

        // A certificate parsed from DER (X509_ASN_ENCODING). A length above
        // 4294967295 or bytes the system cannot parse raise core::Exception;
        // nothing is logged.
        static core::Ptr<SystemCertificate> FromEncoded(const uint8_t* data, uint64_t length);

        uint32_t EncodedSize() const override;
        const uint8_t* EncodedData() const override;
        const _CERT_CONTEXT* Context() const noexcept { return m_context; }

    private:
        const _CERT_CONTEXT* m_context;
    };

    // The system store "ROOT", one instance for the whole process.
    class SystemCertificateStore final : public ICertificateStore
    {
    public:
        // The instance, opened on first use (CertOpenSystemStoreW). A failure
        // raises core::WindowsError and the next call tries again. Safe to
        // call from any thread.
        static SystemCertificateStore& Instance();

        ~SystemCertificateStore() override;
        SystemCertificateStore(const SystemCertificateStore&) = delete;
        SystemCertificateStore& operator=(const SystemCertificateStore&) = delete;

        ICertificate* FindCertificate(const uint8_t* sha1Thumbprint) override;
        // A fresh in-memory store with the others and a chain built by the
        // default engine (no network fetches of missing issuers, no revocation
        // checks): ChainTrusted with the server certificate's direct issuer
        // (itself for a self-signed trusted root), ChainPartial when the only
        // error is a chain that does not reach a root, else ChainNotTrusted.
        // Safe to call from several threads at once.
        uint8_t VerifyChain(const ICertificate* certificate, const ICertificate* const* othersBegin,
                            const ICertificate* const* othersEnd, core::Ptr<ICertificate>& issuer) override;

        void* Handle() const noexcept { return m_store; }

    private:
        explicit SystemCertificateStore(void* store) noexcept : m_store(store) {}
        friend struct SystemCertificateStoreHolder;

        void* m_store;
    };

    namespace detail
    {
        // Replaces the call that opens the root store (null restores
        // CertOpenSystemStoreW) and closes the open instance, so that the
        // next Instance opens anew through it. For tests: nothing may be
        // using the instance meanwhile. The opener returns the store handle,
        // or null with the thread's last error set.
        using RootStoreOpener = void* (*)();
        void SetRootStoreOpenerForTesting(RootStoreOpener opener);
    }
}
