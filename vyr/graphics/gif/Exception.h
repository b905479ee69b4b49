#pragma once

// The exceptions of the GIF reader: BadFormat with a lower-case message
// naming what was found.

#include "core/Exception.h"

namespace vyr::graphics::gif
{
    CORE_EXCEPTION_BASE_ONLY(Exception, ::core::Exception);
    CORE_EXCEPTION_WITH_MESSAGE(BadFormat, Exception, "BadFormat");
}
