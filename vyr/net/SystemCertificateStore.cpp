/*
 * Wraps Windows CryptoAPI certificates and the system's ROOT store, and decides whether a peer's
 * certificate chains to a trusted root. One process-wide holder opens the store lazily and hands
 * out a reference to it; thumbprint lookups search that store. Chain verification doesn't read it:
 * it gathers the accompanying certificates in a temporary memory store and lets the system's
 * default chain engine judge. Each certificate object owns one reference to its context and frees
 * it on destruction, so results outlive the lookup or chain they came from.
 */
#include "vyr/net/Certificates.h"

#include "core/Windows.h"

#include <wincrypt.h>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Lock.h"
#include "core/Log.h"

namespace vyr::net
{
    namespace
    {
        void* OpenSystemRoot() { return CertOpenSystemStoreW(0, L"ROOT"); }

        // Frees a chain context and closes a store when the scope ends.
        struct ChainScope
        {
            HCERTSTORE memoryStore = nullptr;
            PCCERT_CHAIN_CONTEXT chain = nullptr;
            ~ChainScope()
            {
                if (chain != nullptr)
                    CertFreeCertificateChain(chain);
                if (memoryStore != nullptr)
                    CertCloseStore(memoryStore, 0);
            }
        };
    }

    // The process's root store: made on first use under a lock (a failed
    // open is tried again by the next caller), closed at process exit.
    struct SystemCertificateStoreHolder
    {
        // Guards instance and opener only; the reference Get returns is used after the lock is
        // released.
        core::SRWLock lock;
        SystemCertificateStore* instance = nullptr;
        detail::RootStoreOpener opener = &OpenSystemRoot;

        ~SystemCertificateStoreHolder() { delete instance; }

        SystemCertificateStore& Get()
        {
            core::SRWLockGuard guard(lock);
            if (instance == nullptr)
            {
                void* store = opener();
                if (store == nullptr)
                    throw core::WindowsError();
                instance = new SystemCertificateStore(store);
            }
            return *instance;
        }
    };

    namespace
    {
        SystemCertificateStoreHolder s_holder;
    }

    // Closes the current store, so references obtained earlier from Instance are dangling
    // afterwards. The next Get opens a store through the new opener; null restores the system one.
    // VerifyChain's verdicts don't change, since they don't use this store.
    void detail::SetRootStoreOpenerForTesting(RootStoreOpener opener)
    {
        core::SRWLockGuard guard(s_holder.lock);
        delete s_holder.instance;
        s_holder.instance = nullptr;
        s_holder.opener = opener != nullptr ? opener : &OpenSystemRoot;
    }

    // ---- SystemCertificate ----

    SystemCertificate::~SystemCertificate() { CertFreeCertificateContext(m_context); }

    core::Ptr<SystemCertificate> SystemCertificate::FromEncoded(const uint8_t* data, uint64_t length)
    {
        // The API takes a 32-bit length: without this check 0x100000001 would be cut to 1 by the
        // cast below.
        if (length > 0xFFFFFFFFu)
            throw core::Exception();
        PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, data, static_cast<DWORD>(length));
        if (context == nullptr)
            throw core::Exception();
        return core::Ptr<SystemCertificate>(new SystemCertificate(context));
    }

    uint32_t SystemCertificate::EncodedSize() const { return m_context->cbCertEncoded; }

    // Points into the context, so it is valid only while this certificate object lives.
    const uint8_t* SystemCertificate::EncodedData() const { return m_context->pbCertEncoded; }

    // ---- SystemCertificateStore ----

    SystemCertificateStore& SystemCertificateStore::Instance() { return s_holder.Get(); }

    SystemCertificateStore::~SystemCertificateStore()
    {
        if (m_store != nullptr)
            CertCloseStore(m_store, 0);
    }

    // The thumbprint must point to 20 readable bytes. Returns null when nothing matches; otherwise
    // the caller owns the new object, which takes over the reference the search returned.
    ICertificate* SystemCertificateStore::FindCertificate(const uint8_t* sha1Thumbprint)
    {
        CRYPT_HASH_BLOB hash;
        hash.cbData = 20;
        hash.pbData = const_cast<BYTE*>(sha1Thumbprint);
        PCCERT_CONTEXT found = CertFindCertificateInStore(m_store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                          CERT_FIND_SHA1_HASH, &hash, nullptr);
        if (found == nullptr)
            return nullptr;
        return new SystemCertificate(found);
    }

    uint8_t SystemCertificateStore::VerifyChain(const ICertificate* certificate, const ICertificate* const* othersBegin,
                                                const ICertificate* const* othersEnd, core::Ptr<ICertificate>& issuer)
    {
        // Cleared first, so every result but ChainTrusted leaves the issuer null.
        issuer = nullptr;
        ChainScope scope;
        scope.memoryStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (scope.memoryStore == nullptr)
        {
            CORE_LOG_ERROR(core::FormatToString("CertOpenStore failed: {0}", static_cast<uint32_t>(GetLastError())));
            return ChainNotTrusted;
        }
        // These are only candidates for building the chain; being in the memory store gives a
        // certificate no trust. Add results are ignored: one that can't be added is just not
        // available as an issuer. A duplicate reuses the entry already there.
        for (const ICertificate* const* other = othersBegin; other != othersEnd; ++other)
        {
            // Certificates of other makes are added from their encoding.
            if (const auto* system = dynamic_cast<const SystemCertificate*>(*other))
                CertAddCertificateContextToStore(scope.memoryStore, system->Context(), CERT_STORE_ADD_USE_EXISTING,
                                                 nullptr);
            else
                CertAddEncodedCertificateToStore(scope.memoryStore, X509_ASN_ENCODING, (*other)->EncodedData(),
                                                 (*other)->EncodedSize(), CERT_STORE_ADD_USE_EXISTING, nullptr);
        }

        // Declared outside the branch because context borrows from it until the chain has been
        // built.
        core::Ptr<SystemCertificate> converted;
        PCCERT_CONTEXT context;
        if (const auto* system = dynamic_cast<const SystemCertificate*>(certificate))
            context = system->Context();
        else
        {
            try
            {
                converted = SystemCertificate::FromEncoded(certificate->EncodedData(), certificate->EncodedSize());
            }
            catch (const core::Exception&)
            {
                // An encoding that can't be parsed becomes a verdict here, not an exception for
                // the caller.
                return ChainNotTrusted;
            }
            context = converted->Context();
        }

        static const char serverAuthentication[] = "1.3.6.1.5.5.7.3.1";
        LPSTR usages[1] = {const_cast<LPSTR>(serverAuthentication)};
        CERT_CHAIN_PARA parameters;
        memset(&parameters, 0, sizeof parameters);
        // Holds for the 64-bit layout without the optional extra fields; cbSize tells the system
        // which layout it gets.
        static_assert(sizeof parameters == 32);
        parameters.cbSize = sizeof parameters;
        // The chain must be valid for every usage listed, here just server authentication.
        parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
        parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

        // Missing issuers are not fetched from the network; revocation is not consulted.
        if (!CertGetCertificateChain(nullptr, context, nullptr, scope.memoryStore, &parameters,
                                     CERT_CHAIN_DISABLE_AIA, nullptr, &scope.chain))
        {
            scope.chain = nullptr;
            CORE_LOG_ERROR(
                core::FormatToString("CertGetCertificateChain failed: {0}", static_cast<uint32_t>(GetLastError())));
            return ChainNotTrusted;
        }

        // A successful call only means a chain was built; the verdict is in these bits.
        // ChainPartial needs the partial-chain bit alone: partial and also expired (0x10001) gives
        // ChainNotTrusted.
        const DWORD error = scope.chain->TrustStatus.dwErrorStatus;
        if (error != 0)
            return error == CERT_TRUST_IS_PARTIAL_CHAIN ? ChainPartial : ChainNotTrusted;
        if (scope.chain->cChain == 0)
            return ChainNotTrusted;
        // Elements run from the certificate towards the root, so element 1 is its direct issuer:
        // leaf, intermediate, root yields the intermediate. A self-signed certificate standing
        // alone is its own issuer.
        const CERT_SIMPLE_CHAIN* simple = scope.chain->rgpChain[0];
        PCCERT_CONTEXT found = nullptr;
        if (simple->cElement >= 2)
            found = simple->rgpElement[1]->pCertContext;
        else if (simple->cElement == 1 && (simple->rgpElement[0]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED))
            found = simple->rgpElement[0]->pCertContext;
        if (found == nullptr)
            return ChainNotTrusted;
        // The chain owns found and is freed when scope ends; the extra reference keeps the context
        // alive for the caller.
        PCCERT_CONTEXT duplicate = CertDuplicateCertificateContext(found);
        if (duplicate == nullptr)
            return ChainNotTrusted;
        issuer.Reset(new SystemCertificate(duplicate));
        return ChainTrusted;
    }
}
