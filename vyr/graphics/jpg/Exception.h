#pragma once

// The exceptions of the JPEG reader: BadFormat, with a lower-case message
// naming what was found, for every malformed file. Valid files that use a
// feature the reader does not take raise core::NotImplemented instead.

#include "core/Exception.h"

namespace vyr::graphics::jpg
{
    CORE_EXCEPTION_BASE_ONLY(Exception, ::core::Exception);
    CORE_EXCEPTION_WITH_MESSAGE(BadFormat, Exception, "BadFormat");
}
