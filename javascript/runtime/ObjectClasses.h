#pragma once

// Small javascript::Object subclasses whose extra state is one field or none.
// Their constructors set the kind; their creators add the own properties.
// Construction raises only core::OutOfMemory.

#include "javascript/runtime/Object.h"

namespace javascript
{
    // An error object (kind Error); "message" and "stack" are ordinary own properties.
    class ErrorObject final : public Object
    {
    public:
        ErrorObject(Runtime* runtime, Object* prototype) : Object(runtime, prototype) { SetKind(ObjectKind::Error); }
    };
}
