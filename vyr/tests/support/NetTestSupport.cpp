#include "vyr/tests/support/NetTestSupport.h"

#include "vyr/net/MbedTLSGuard.h"
#include "vyr/net/TLSTransport.h"

#include "core/Windows.h"

#include <mbedtls/debug.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace vyr::test
{
    bool PumpUntil(net::Poller& poller, const std::function<bool()>& done, uint32_t milliseconds)
    {
        const uint64_t deadline = GetTickCount64() + milliseconds;
        while (!done())
        {
            if (GetTickCount64() >= deadline)
                return false;
            poller.Pump();
        }
        return true;
    }

    TestTlsClientConfig::TestTlsClientConfig(int minVersion, int maxVersion)
    {
        net::MbedTLSGuard guard;
        mbedtls_entropy_init(&m_entropy);
        mbedtls_ctr_drbg_init(&m_drbg);
        mbedtls_ssl_config_init(&m_config);
        static const char personal[] = "veskarind test client";
        EXPECT_EQ(0, mbedtls_ctr_drbg_seed(&m_drbg, &mbedtls_entropy_func, &m_entropy,
                                           reinterpret_cast<const unsigned char*>(personal), sizeof personal - 1));
        EXPECT_EQ(0, mbedtls_ssl_config_defaults(&m_config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                                 MBEDTLS_SSL_PRESET_DEFAULT));
        mbedtls_ssl_conf_authmode(&m_config, MBEDTLS_SSL_VERIFY_REQUIRED);
        mbedtls_ssl_conf_ca_cb(&m_config, &net::TrustedCACallback, nullptr);
        mbedtls_ssl_conf_rng(&m_config, &mbedtls_ctr_drbg_random, &m_drbg);
        mbedtls_ssl_conf_dbg(&m_config, &net::MbedTLSDebugHook, stdout);
        mbedtls_debug_set_threshold(0);
        if (minVersion != 0)
            mbedtls_ssl_conf_min_tls_version(&m_config, static_cast<mbedtls_ssl_protocol_version>(minVersion));
        if (maxVersion != 0)
            mbedtls_ssl_conf_max_tls_version(&m_config, static_cast<mbedtls_ssl_protocol_version>(maxVersion));
    }

    TestTlsClientConfig::~TestTlsClientConfig()
    {
        net::MbedTLSGuard guard;
        mbedtls_ssl_config_free(&m_config);
        mbedtls_ctr_drbg_free(&m_drbg);
        mbedtls_entropy_free(&m_entropy);
    }
}
