#pragma once

// The exceptions of the WebP reader and its bitstream decoders: BadFormat
// with a lower-case message naming what was found.

#include "core/Exception.h"

namespace vyr::graphics::webp
{
    CORE_EXCEPTION_BASE_ONLY(Exception, ::core::Exception);
    CORE_EXCEPTION_WITH_MESSAGE(BadFormat, Exception, "BadFormat");
}
