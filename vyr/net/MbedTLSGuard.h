#pragma once

// mbedTLS built without MBEDTLS_THREADING_C leaves the PSA crypto core (its
// key store above all, which every TLS 1.3 handshake uses) unguarded, while
// TLS runs on several threads at once (each request thread's HTTP client, the
// socket hub, test servers). Every use of mbedTLS in the process then runs
// under this one recursive lock, held only for the mbedTLS call itself, never
// while a handler is called. Where mbedTLS guards itself it locks nothing.

namespace vyr::net
{
    class MbedTLSGuard
    {
    public:
        MbedTLSGuard() noexcept;
        ~MbedTLSGuard();
        MbedTLSGuard(const MbedTLSGuard&) = delete;
        MbedTLSGuard& operator=(const MbedTLSGuard&) = delete;

        // Whether the guard takes its lock in this build.
        static bool Locks() noexcept;
    };
}
