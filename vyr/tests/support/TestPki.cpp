#include "vyr/tests/support/TestPki.h"

#include "vyr/net/MbedTLSGuard.h"

#include "core/Windows.h"

#include <wincrypt.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vyr::test
{
    namespace
    {
        [[noreturn]] void Fatal(const char* what, int code)
        {
            std::fprintf(stderr, "test certificates: %s failed: -0x%04x\n", what, static_cast<unsigned>(-code));
            std::fflush(stderr);
            std::abort();
        }

        void Check(int code, const char* what)
        {
            if (code < 0)
                Fatal(what, code);
        }

        // The seed of every key and signature: a fixed stream, so that every
        // run makes the same certificates.
        int FixedEntropy(void* state, unsigned char* out, size_t length)
        {
            uint64_t& counter = *static_cast<uint64_t*>(state);
            for (size_t i = 0; i < length; ++i)
            {
                ++counter;
                out[i] = static_cast<unsigned char>((counter * 0x9E3779B97F4A7C15ull) >> 56);
            }
            return 0;
        }

        struct Random
        {
            uint64_t counter = 0;
            mbedtls_ctr_drbg_context drbg;
            Random()
            {
                mbedtls_ctr_drbg_init(&drbg);
                static const char personal[] = "veskarind test certificates";
                Check(mbedtls_ctr_drbg_seed(&drbg, &FixedEntropy, &counter,
                                            reinterpret_cast<const unsigned char*>(personal), sizeof personal - 1),
                      "mbedtls_ctr_drbg_seed");
            }
            ~Random() { mbedtls_ctr_drbg_free(&drbg); }
        };

        struct Key
        {
            mbedtls_pk_context pk;
            std::vector<uint8_t> der;
            Key() { mbedtls_pk_init(&pk); }
            ~Key() { mbedtls_pk_free(&pk); }
            Key(const Key&) = delete;
            Key& operator=(const Key&) = delete;

            void Generate(Random& random)
            {
                Check(mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), "mbedtls_pk_setup");
                Check(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk), &mbedtls_ctr_drbg_random,
                                          &random.drbg),
                      "mbedtls_ecp_gen_key");
                unsigned char buffer[512];
                const int length = mbedtls_pk_write_key_der(&pk, buffer, sizeof buffer);
                Check(length, "mbedtls_pk_write_key_der");
                der.assign(buffer + sizeof buffer - length, buffer + sizeof buffer);
            }
        };

        enum class Usage
        {
            Authority,
            Server,
            ClientOnly,
        };

        struct Request
        {
            const char* subject;
            const char* issuer;
            Key* subjectKey;
            Key* issuerKey;
            unsigned char serial;
            const char* notBefore;
            const char* notAfter;
            Usage usage;
            int pathLength;  // authorities: -1 unlimited
        };

        std::vector<uint8_t> Issue(const Request& request, Random& random)
        {
            mbedtls_x509write_cert writer;
            mbedtls_x509write_crt_init(&writer);
            mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
            mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA256);
            mbedtls_x509write_crt_set_subject_key(&writer, &request.subjectKey->pk);
            mbedtls_x509write_crt_set_issuer_key(&writer, &request.issuerKey->pk);
            Check(mbedtls_x509write_crt_set_subject_name(&writer, request.subject), "set_subject_name");
            Check(mbedtls_x509write_crt_set_issuer_name(&writer, request.issuer), "set_issuer_name");
            const unsigned char serial[2] = {0x10, request.serial};
            Check(mbedtls_x509write_crt_set_serial_raw(&writer, const_cast<unsigned char*>(serial), sizeof serial),
                  "set_serial_raw");
            Check(mbedtls_x509write_crt_set_validity(&writer, request.notBefore, request.notAfter), "set_validity");
            Check(mbedtls_x509write_crt_set_subject_key_identifier(&writer), "set_subject_key_identifier");
            Check(mbedtls_x509write_crt_set_authority_key_identifier(&writer), "set_authority_key_identifier");

            static const unsigned char ipv4[4] = {127, 0, 0, 1};
            static const unsigned char ipv6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            mbedtls_x509_san_list names[4];
            memset(names, 0, sizeof names);
            names[0].node.type = MBEDTLS_X509_SAN_IP_ADDRESS;
            names[0].node.san.unstructured_name.p = const_cast<unsigned char*>(ipv4);
            names[0].node.san.unstructured_name.len = sizeof ipv4;
            names[1].node.type = MBEDTLS_X509_SAN_IP_ADDRESS;
            names[1].node.san.unstructured_name.p = const_cast<unsigned char*>(ipv6);
            names[1].node.san.unstructured_name.len = sizeof ipv6;
            names[2].node.type = MBEDTLS_X509_SAN_DNS_NAME;
            names[2].node.san.unstructured_name.p = reinterpret_cast<unsigned char*>(const_cast<char*>("127.0.0.1"));
            names[2].node.san.unstructured_name.len = 9;
            names[3].node.type = MBEDTLS_X509_SAN_DNS_NAME;
            names[3].node.san.unstructured_name.p = reinterpret_cast<unsigned char*>(const_cast<char*>("::1"));
            names[3].node.san.unstructured_name.len = 3;
            for (int i = 0; i < 3; ++i)
                names[i].next = &names[i + 1];

            mbedtls_asn1_sequence usage;
            memset(&usage, 0, sizeof usage);
            usage.buf.tag = MBEDTLS_ASN1_OID;
            if (request.usage == Usage::Authority)
            {
                Check(mbedtls_x509write_crt_set_basic_constraints(&writer, 1, request.pathLength), "basic_constraints");
                Check(mbedtls_x509write_crt_set_key_usage(&writer, MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN),
                      "set_key_usage");
            }
            else
            {
                Check(mbedtls_x509write_crt_set_basic_constraints(&writer, 0, -1), "basic_constraints");
                Check(mbedtls_x509write_crt_set_key_usage(&writer, MBEDTLS_X509_KU_DIGITAL_SIGNATURE), "set_key_usage");
                if (request.usage == Usage::Server)
                {
                    usage.buf.p = reinterpret_cast<unsigned char*>(const_cast<char*>(MBEDTLS_OID_SERVER_AUTH));
                    usage.buf.len = MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH);
                }
                else
                {
                    usage.buf.p = reinterpret_cast<unsigned char*>(const_cast<char*>(MBEDTLS_OID_CLIENT_AUTH));
                    usage.buf.len = MBEDTLS_OID_SIZE(MBEDTLS_OID_CLIENT_AUTH);
                }
                Check(mbedtls_x509write_crt_set_ext_key_usage(&writer, &usage), "set_ext_key_usage");
                Check(mbedtls_x509write_crt_set_subject_alternative_name(&writer, names), "set_subject_alternative_name");
            }

            unsigned char buffer[4096];
            const int length =
                mbedtls_x509write_crt_der(&writer, buffer, sizeof buffer, &mbedtls_ctr_drbg_random, &random.drbg);
            Check(length, "mbedtls_x509write_crt_der");
            mbedtls_x509write_crt_free(&writer);
            return std::vector<uint8_t>(buffer + sizeof buffer - length, buffer + sizeof buffer);
        }

        TestCertificate Make(const char* name, const Request& request, Random& random)
        {
            TestCertificate certificate;
            certificate.name = name;
            certificate.der = Issue(request, random);
            certificate.keyDer = request.subjectKey->der;
            return certificate;
        }

        TestPki MakePki()
        {
            vyr::net::MbedTLSGuard guard;
            Random random;
            Key rootKey, intermediateKey, serverKey, trustedSelfKey, selfKey, untrustedKey, untrustedServerKey;
            for (Key* key : {&rootKey, &intermediateKey, &serverKey, &trustedSelfKey, &selfKey, &untrustedKey,
                             &untrustedServerKey})
                key->Generate(random);

            const char* rootName = "CN=Veskarind Test Root CA,O=Veskarind Tests";
            const char* intermediateName = "CN=Veskarind Test Intermediate CA,O=Veskarind Tests";
            const char* untrustedName = "CN=Veskarind Untrusted CA,O=Veskarind Tests";
            const char* serverName = "CN=127.0.0.1,O=Veskarind Tests";
            const char* trustedSelfName = "CN=127.0.0.1,OU=Trusted self-signed,O=Veskarind Tests";
            const char* selfName = "CN=127.0.0.1,OU=Self-signed,O=Veskarind Tests";
            const char* from = "20240101000000";
            const char* until = "20491231235959";

            TestPki pki;
            pki.root = Make("root", {rootName, rootName, &rootKey, &rootKey, 1, from, until, Usage::Authority, -1}, random);
            pki.intermediate = Make("intermediate",
                                    {intermediateName, rootName, &intermediateKey, &rootKey, 2, from, until,
                                     Usage::Authority, 0},
                                    random);
            pki.server = Make("server",
                              {serverName, intermediateName, &serverKey, &intermediateKey, 3, from, until, Usage::Server, 0},
                              random);
            pki.expiredServer = Make("expiredServer",
                                     {serverName, intermediateName, &serverKey, &intermediateKey, 4, "20010101000000",
                                      "20011231235959", Usage::Server, 0},
                                     random);
            pki.clientOnlyServer = Make("clientOnlyServer",
                                        {serverName, intermediateName, &serverKey, &intermediateKey, 5, from, until,
                                         Usage::ClientOnly, 0},
                                        random);
            pki.trustedSelfSigned = Make("trustedSelfSigned",
                                         {trustedSelfName, trustedSelfName, &trustedSelfKey, &trustedSelfKey, 6, from,
                                          until, Usage::Server, 0},
                                         random);
            pki.selfSigned =
                Make("selfSigned", {selfName, selfName, &selfKey, &selfKey, 7, from, until, Usage::Server, 0}, random);
            pki.untrustedCA = Make("untrustedCA",
                                   {untrustedName, untrustedName, &untrustedKey, &untrustedKey, 8, from, until,
                                    Usage::Authority, -1},
                                   random);
            pki.untrustedServer = Make("untrustedServer",
                                       {serverName, untrustedName, &untrustedServerKey, &untrustedKey, 9, from, until,
                                        Usage::Server, 0},
                                       random);
            return pki;
        }

        bool StoreHolds(HCERTSTORE store, const std::vector<uint8_t>& der)
        {
            PCCERT_CONTEXT wanted =
                CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
            if (wanted == nullptr)
                return false;
            PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted,
                                                              nullptr);
            CertFreeCertificateContext(wanted);
            if (found == nullptr)
                return false;
            CertFreeCertificateContext(found);
            return true;
        }

        bool AddTo(HCERTSTORE store, const std::vector<uint8_t>& der)
        {
            return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                    CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
        }

        // Whether the store our code opens (the current user's "ROOT") holds both.
        bool CurrentUserRootHoldsBoth(const TestPki& pki)
        {
            HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
            if (store == nullptr)
                return false;
            const bool both = StoreHolds(store, pki.root.der) && StoreHolds(store, pki.trustedSelfSigned.der);
            CertCloseStore(store, 0);
            return both;
        }
    }

    const TestPki& Pki()
    {
        static const TestPki pki = MakePki();
        return pki;
    }

    bool RunningUnderWine()
    {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

    bool TrustTestRoot(std::string* why)
    {
        static std::once_flag once;
        static bool trusted = false;
        static std::string reason;
        std::call_once(once, [] {
            const TestPki& pki = Pki();
            // The machine's store takes a root without asking anyone (adding
            // to the user's store opens a confirmation dialog on Windows).
            HCERTSTORE machine = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
            if (machine != nullptr)
            {
                AddTo(machine, pki.root.der);
                AddTo(machine, pki.trustedSelfSigned.der);
                CertCloseStore(machine, 0);
            }
            if (CurrentUserRootHoldsBoth(pki))
            {
                trusted = true;
                return;
            }
            if (RunningUnderWine())
            {
                HCERTSTORE user = CertOpenSystemStoreW(0, L"ROOT");
                if (user != nullptr)
                {
                    AddTo(user, pki.root.der);
                    AddTo(user, pki.trustedSelfSigned.der);
                    CertCloseStore(user, 0);
                }
                if (CurrentUserRootHoldsBoth(pki))
                {
                    trusted = true;
                    return;
                }
            }
            reason = "the test root could not be added to the system's root store (error " +
                     std::to_string(GetLastError()) + ")";
        });
        if (!trusted && why != nullptr)
            *why = reason;
        return trusted;
    }
}
