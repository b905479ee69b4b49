#include "vyr/net/MbedTLSGuard.h"

#include "core/Windows.h"

#include <mbedtls/build_info.h>

namespace vyr::net
{
    namespace
    {
#if defined(MBEDTLS_THREADING_C)
        constexpr bool Needed = false;
#else
        constexpr bool Needed = true;
#endif

        CRITICAL_SECTION* Section() noexcept
        {
            static CRITICAL_SECTION* const section = [] {
                static CRITICAL_SECTION storage;
                InitializeCriticalSection(&storage);
                return &storage;
            }();
            return section;
        }
    }

    MbedTLSGuard::MbedTLSGuard() noexcept
    {
        if constexpr (Needed)
            EnterCriticalSection(Section());
    }

    MbedTLSGuard::~MbedTLSGuard()
    {
        if constexpr (Needed)
            LeaveCriticalSection(Section());
    }

    bool MbedTLSGuard::Locks() noexcept { return Needed; }
}
