#pragma once

// The iterator objects of the interfaces that iterate over pairs (keys(), values(), entries() and
// their @@iterator): each holds the object it walks, which of the three views it gives, and how far
// it has gone. Each interface gives its own extension tag, so receiver checks tell the iterators of
// different interfaces apart, and its own class name; its next() reads the target's list itself.
//
// Nothing here throws.

#include "core/String.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <cstdint>

namespace browser::scripting
{
    class PairIteratorObject final : public javascript::Object
    {
    public:
        PairIteratorObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* classTag,
                           core::StringView className, javascript::Object* walked, uint8_t iteratorKind)
            : javascript::Object(runtime, prototype), target(walked), kind(iteratorKind), name(className)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(classTag));
        }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            if (target.Get() != nullptr)
                visitor.VisitCell(target.Get());
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            javascript::CellRef doomed(static_cast<javascript::CellRef&&>(target));
        }

        core::StringView ClassName() override { return name; }

        javascript::CellRef target;
        uint8_t kind; // 0 keys, 1 values, 2 entries
        uint64_t position = 0;

    private:
        core::StringView name;
    };
}
