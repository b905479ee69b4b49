#pragma once

// The script-facing layer over the runtime's symbols: the Symbol function
// with its registry functions and well-known constants, and the methods of
// Symbol.prototype, installed by javascript::Runtime::SetUpSymbol (declared
// on the runtime). The symbols and their registry belong to the runtime.
//
// javascript::ThisSymbolValue throws the TypeError "Symbol.prototype.{0}
// requires that 'this' be a Symbol" as javascript::ThrownValue for a receiver
// that is neither a symbol nor a Symbol wrapper. Set-up raises only
// core::OutOfMemory.

#include "javascript/runtime/PrimitiveString.h"

#include "core/String.h"

namespace javascript
{
    struct CallContext;

    // The receiver's symbol (not counted: the receiver holds it).
    PrimitiveString* ThisSymbolValue(CallContext* context, core::StringView methodName);
}
