#pragma once

// Two bases the host objects of the style, token and attribute bindings share.
//
// IndexedHostObject: an object whose array indices are a live, read-only list that the native side
// answers (the style sheet, rule and media lists, CSSStyleDeclaration, DOMTokenList). Every access
// asks Length and IndexedValue again, so the list never goes stale. An index can be neither defined
// (DefineOwnProperty refuses) nor deleted (a delete succeeds only past the end); items are
// enumerable, configurable and read-only; the own keys list the indices before the other
// properties. Other keys are ordinary properties. The subclass sets its kind, extension and
// exotic-key mode.
//
// HoldsOwner<Base>: adds the wrapper whose native state the object reads (owner), traced while the
// object lives and let go when it is cleared.
//
// Nothing here throws but what Length and IndexedValue throw; allocation raises core::OutOfMemory.

#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::scripting
{
    class IndexedHostObject : public javascript::Object
    {
    public:
        using javascript::Object::Object;

        virtual uint64_t Length() = 0;
        // The item at an index below Length().
        virtual javascript::Value IndexedValue(uint32_t index) = 0;

        bool MayHaveIndexedProperties() override { return true; }

        bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
        {
            if (!IsIndexKey(key))
                return javascript::Object::GetOwnProperty(key, out);
            const uint32_t index = key->ArrayIndex();
            if (index >= Length())
                return false;
            out = javascript::PropertyDescriptor::Data(
                IndexedValue(index),
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
            return true;
        }

        bool DefineOwnProperty(javascript::PrimitiveString* key,
                               const javascript::PropertyDescriptor& descriptor) override
        {
            if (IsIndexKey(key))
                return false;
            return javascript::Object::DefineOwnProperty(key, descriptor);
        }

        bool Delete(javascript::PrimitiveString* key) override
        {
            if (IsIndexKey(key))
                return key->ArrayIndex() >= Length();
            return javascript::Object::Delete(key);
        }

        void OwnPropertyKeys(javascript::StringArray& out) override
        {
            javascript::Runtime* runtime = GetRuntime();
            const uint64_t length = Length();
            for (uint64_t i = 0; i < length; ++i)
                out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
            javascript::Object::OwnPropertyKeys(out);
        }

    protected:
        static bool IsIndexKey(javascript::PrimitiveString* key) noexcept
        {
            return !key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex;
        }
    };

    template <typename Base>
    class HoldsOwner : public Base
    {
    public:
        // Any arguments after the owner go to the base's constructor after the runtime and prototype.
        template <typename... Rest>
        HoldsOwner(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& ownerValue,
                   Rest&&... rest)
            : Base(runtime, prototype, static_cast<Rest&&>(rest)...), owner(ownerValue)
        {
        }

        void Trace(javascript::Visitor& visitor) override
        {
            Base::Trace(visitor);
            if (owner.IsObject())
                visitor.VisitCell(owner.AsCell());
        }

        void Clear() noexcept override
        {
            Base::Clear();
            owner.Release();
        }

        javascript::Value owner;
    };
}
