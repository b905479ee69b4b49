#pragma once

// DataTransfer, DataTransferItemList and DataTransferItem for scripts: drag data that scripts build
// and read, a list of string items (under a normalised format) and File items, with the drop effect
// and the allowed effects. Only scripts make them (the constructor) and nothing in the engine fills
// or reads one, so every member reads and writes at any time. "types" and "files" hand out the same
// object until the items change; "items" is always the same list object.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the arity
// TypeError before any conversion, the TypeErrors of setDragImage, add and getAsString, and
// DOMException "NotSupportedError" from add for a type that already has a string item. ToString
// errors propagate. Allocation raises core::OutOfMemory. Runtime thread only.

#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    void ConstructDataTransfer(javascript::Value* out, javascript::CallContext* context);
    // Whether the value is a DataTransfer (what DragEvent's init dictionary accepts).
    bool IsDataTransferValue(const javascript::Value& value) noexcept;

    // The members of the three interfaces on the window's prototypes (windows only).
    void DefineDataTransfer(javascript::Runtime* runtime, ScriptWindow& window);
}
