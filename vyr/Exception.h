#pragma once

// vyr::Exception: the framework's exception base. Kind "Exception", with or
// without a message; the framework's own exception kinds (packages, audio,
// graphics and the others) derive from it, so one catch clause can tell a
// framework failure from a base-library one.
//
// A derived kind is declared with the base library's macros:
//   CORE_EXCEPTION_WITH_MESSAGE(KeyRequired, ::vyr::Exception, "KeyRequired");

#include "core/Exception.h"

namespace vyr
{
    CORE_EXCEPTION_WITH_MESSAGE(Exception, ::core::Exception, "Exception");
}
