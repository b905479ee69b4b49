#pragma once

// The test certificates of the networking tests, made with mbedTLS on first
// use from a fixed seed, so that every run makes byte-identical certificates
// (adding the test root to the system store is then idempotent across runs).
// Keys are ECDSA P-256, signatures ECDSA with SHA-256.
//
//   root            "Veskarind Test Root CA"; TrustTestRoot adds it to the system's root store
//   intermediate    "Veskarind Test Intermediate CA", issued by root
//   server          for 127.0.0.1: IP address entries 127.0.0.1 and ::1, DNS entries
//                   "127.0.0.1" and "::1"; server authentication; issued by intermediate
//   expiredServer   as server, valid only in 2001
//   clientOnlyServer as server, but its extended key usage is client authentication only
//   trustedSelfSigned  self-signed for 127.0.0.1; TrustTestRoot adds it to the root store too
//   selfSigned      self-signed for 127.0.0.1, never trusted
//   untrustedCA     "Veskarind Untrusted CA", never trusted
//   untrustedServer as server, issued by untrustedCA

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::test
{
    struct TestCertificate
    {
        std::string name;
        std::vector<uint8_t> der;     // the certificate
        std::vector<uint8_t> keyDer;  // its private key (mbedTLS's DER form)
    };

    struct TestPki
    {
        TestCertificate root;
        TestCertificate intermediate;
        TestCertificate server;
        TestCertificate expiredServer;
        TestCertificate clientOnlyServer;
        TestCertificate trustedSelfSigned;
        TestCertificate selfSigned;
        TestCertificate untrustedCA;
        TestCertificate untrustedServer;
    };

    // Made once per process (thread-safe); aborts the test program if mbedTLS fails.
    const TestPki& Pki();

    // Adds root and trustedSelfSigned to the system's root store, once per
    // process: the local machine's "ROOT" store (no confirmation dialog), or
    // under Wine, where that is not what the current user's store shows, the
    // current user's. True when the current user's "ROOT" store then holds
    // both; otherwise false with the reason in why (the trust tests skip then).
    bool TrustTestRoot(std::string* why = nullptr);

    // Whether the program runs under Wine.
    bool RunningUnderWine();
}
