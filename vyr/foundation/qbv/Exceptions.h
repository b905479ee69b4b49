#pragma once

// The exceptions of QBV packages. Every fault of a package's structure or
// contents is one of these, so a mount can tell a bad package from a failing
// disk (whose errors stay the base library's).

#include "vyr/Exception.h"

namespace vyr::foundation::qbv
{
    CORE_EXCEPTION_BASE_ONLY(Exception, ::vyr::Exception);
    // A structural fault of the header or a table, or damaged compressed data.
    CORE_EXCEPTION_WITH_MESSAGE(InvalidFormat, Exception, "InvalidFormat");
    // A CRC-32 that does not match.
    CORE_EXCEPTION_WITH_MESSAGE(BadChecksum, Exception, "BadChecksum");
    // A block count, block number or size beyond 32 bits.
    CORE_EXCEPTION_WITH_MESSAGE(FileTooLarge, Exception, "FileTooLarge");
    // Enciphered data and no key.
    CORE_EXCEPTION_NO_MESSAGE(KeyRequired, Exception, "KeyRequired");
}
