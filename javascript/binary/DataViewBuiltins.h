#pragma once

// The script-visible DataView: constructor, the buffer, byteLength and
// byteOffset getters, and the get and set methods of every element kind in
// either byte order (big-endian unless asked). Installed by
// javascript::InstallArrayBuffers with the buffer families.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError for a
// missing new, a first argument that is no buffer, wrong receivers, detached
// buffers and out-of-bounds views; RangeError for offsets and lengths. A
// failed set writes nothing.

#include "core/String.h"

namespace javascript
{
    class DataViewObject;
    class Runtime;
    struct CallContext;
    class Value;
    enum class TypedArrayKind : uint8_t;

    // The receiver as a DataView, else TypeError "Method {0} called on
    // incompatible receiver {1}".
    DataViewObject* RequireDataView(CallContext* context, core::StringView methodName);
    // The common bodies of the get and set methods.
    void GetViewValue(Value* out, CallContext* context, TypedArrayKind kind, core::StringView name);
    void SetViewValue(Value* out, CallContext* context, TypedArrayKind kind, core::StringView name);
    // The DataView family in the current realm (part of InstallArrayBuffers).
    void InstallDataView(Runtime* runtime);
}
