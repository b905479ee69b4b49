#pragma once

// Host objects told apart by the address of their class's extension tag: the check every binding
// makes of a value it was given and of the receiver of its members.
//
// ObjectWithTag never throws; ReceiverWithTag throws TypeError "Illegal invocation" (a
// javascript::ThrownValue) for a receiver of any other class.

#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::scripting
{
    // The object behind the value when it is of the class whose extension tag is tag; null otherwise.
    template <typename T = javascript::Object>
    T* ObjectWithTag(const javascript::Value& value, const uint8_t* tag) noexcept
    {
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return nullptr;
        javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
        return object->Extension() == tag ? static_cast<T*>(object) : nullptr;
    }

    // The call's receiver as an object of the class whose extension tag is tag.
    template <typename T>
    T* ReceiverWithTag(const javascript::CallContext& context, const uint8_t* tag)
    {
        T* object = ObjectWithTag<T>(*context.thisValue, tag);
        if (object == nullptr)
            context.runtime->ThrowTypeError("Illegal invocation");
        return object;
    }
}
