#pragma once

// The exceptions of the PNG reader. The reader logs its reason at error level
// and then throws one of these without a message, so a caught exception's
// text is its kind alone ("BadFormat", "BadHeader", "BadCRC").

#include "core/Exception.h"

namespace vyr::graphics::png
{
    CORE_EXCEPTION_NO_MESSAGE(Exception, ::core::Exception, "Exception");
    // The file breaks the format's rules.
    CORE_EXCEPTION_WITH_MESSAGE(BadFormat, Exception, "BadFormat");
    // The signature or the IHDR chunk is wrong, or the file ends inside them.
    CORE_EXCEPTION_NO_MESSAGE(BadHeader, BadFormat, "BadHeader");
    // A chunk's stored CRC does not match its type and body.
    CORE_EXCEPTION_NO_MESSAGE(BadCRC, BadFormat, "BadCRC");
}
