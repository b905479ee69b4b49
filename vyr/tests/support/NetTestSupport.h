#pragma once

// Client-side helpers of the networking tests: pumping a poller until a
// condition holds, and an mbedTLS client configuration made the way the HTTP
// client makes its own (client defaults, chain verified through the Windows
// root store by TrustedCACallback, its own CTR-DRBG, the debug hook).

#include "vyr/net/Poller.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>

#include <cstdint>
#include <functional>

namespace vyr::test
{
    // Pumps until done() is true (checked before each pump) or the time-out
    // passes; returns done().
    bool PumpUntil(net::Poller& poller, const std::function<bool()>& done, uint32_t milliseconds = 10000);

    class TestTlsClientConfig
    {
    public:
        // maxVersion / minVersion: MBEDTLS_SSL_VERSION_TLS1_2 or _TLS1_3 (0: the defaults, 1.2 to 1.3).
        explicit TestTlsClientConfig(int minVersion = 0, int maxVersion = 0);
        ~TestTlsClientConfig();
        TestTlsClientConfig(const TestTlsClientConfig&) = delete;
        TestTlsClientConfig& operator=(const TestTlsClientConfig&) = delete;

        const mbedtls_ssl_config* Get() const { return &m_config; }
        mbedtls_ssl_config* Get() { return &m_config; }

    private:
        mbedtls_entropy_context m_entropy;
        mbedtls_ctr_drbg_context m_drbg;
        mbedtls_ssl_config m_config;
    };
}
