#pragma once

#include <cstdint>

namespace browser
{
    // How much of the referring page's address a request may carry.
    enum class ReferrerPolicy : uint8_t
    {
        NoReferrer = 0,
        NoReferrerWhenDowngrade = 1,
        SameOrigin = 2,
        Origin = 3,
        StrictOrigin = 4,
        OriginWhenCrossOrigin = 5,
        StrictOriginWhenCrossOrigin = 6, // used when no page gives a policy
        UnsafeURL = 7,
    };

    inline constexpr ReferrerPolicy DefaultReferrerPolicy = ReferrerPolicy::StrictOriginWhenCrossOrigin;
}
