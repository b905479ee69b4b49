#pragma once

// The script-facing layer over BigInt values: the BigInt function with
// asIntN and asUintN, and BigInt.prototype's toString, toLocaleString and
// valueOf, installed by javascript::Runtime::SetUpBigInt (declared on the
// runtime), which also fills the realm's BigInt.prototype slot.
//
// javascript::ThisBigIntValue throws the TypeError "{0} requires that 'this'
// be a BigInt" as javascript::ThrownValue for a receiver that is neither a
// BigInt nor a BigInt wrapper. Set-up raises only core::OutOfMemory.

#include "javascript/runtime/PrimitiveBigInt.h"

#include "core/String.h"

namespace javascript
{
    struct CallContext;

    // The receiver's BigInt with a new count; fullName is what the error names.
    BigIntRef ThisBigIntValue(CallContext* context, core::StringView fullName);
}
