#pragma once

// The Number and Boolean families: their constructors (which convert on a
// call and wrap on new), Number's constants and static predicates, the six
// methods of Number.prototype and Boolean.prototype's toString and valueOf,
// installed by javascript::Runtime::SetUpNumber and SetUpBoolean (declared on
// the runtime). Receiver checks are CallContext::ThisNumberValue and
// ThisBooleanValue. Methods throw javascript::ThrownValue: TypeErrors for bad
// receivers, RangeErrors for digit counts and radixes out of range, and what
// argument conversions throw. Set-up raises only core::OutOfMemory.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
    struct CallContext;

    void NumberConstructor(Value* out, CallContext* context);
    void BooleanConstructor(Value* out, CallContext* context);
    // Number's fast call: no argument or a primitive that converts without
    // running anything; false otherwise (the ordinary call then runs).
    bool NumberConstructorFastCall(Runtime* runtime, const Value& thisValue, const Value* arguments, uint64_t count,
                                   Value& out);
}
