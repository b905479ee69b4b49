#pragma once

// The exceptions of the transports: both are I/O failures without a message.

#include "core/Exception.h"

namespace vyr::net
{
    // The connection ended before the TLS exchange finished in order.
    CORE_EXCEPTION_NO_MESSAGE(ConnectionLost, ::core::IOException, "ConnectionLost");
    // mbedTLS reported an error.
    CORE_EXCEPTION_NO_MESSAGE(TLSError, ::core::IOException, "TLSError");
}
