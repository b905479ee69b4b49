#pragma once

// Which theme declarations of a form control give way when a page restyles
// the control itself (its background, border or appearance). Never fails.

#include "core/String.h"

namespace browser::style
{
    // background* (10 characters or more), padding*, box-shadow, color, and
    // border* other than border-collapse and border-spacing.
    bool DropsNativeAppearance(core::StringView name) noexcept;
}
