#pragma once

// browser::scripting::RealmBoundObject: a host object of a fixed class name and class tag that holds
// the realm current when it was made, through whose window record its members find their window
// and page (the user activation and bar objects). Its members check the tag by the object's
// extension. Allocation raises core::OutOfMemory only.

#include "core/String.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    class RealmBoundObject final : public javascript::Object
    {
    public:
        RealmBoundObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* tag,
                         core::StringView name)
            : javascript::Object(runtime, prototype), realm(runtime->CurrentRealm()), m_name(name)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(tag));
        }

        void Trace(javascript::Visitor& visitor) override
        {
            javascript::Object::Trace(visitor);
            if (realm.Get() != nullptr)
                visitor.VisitCell(realm.Get());
        }

        void Clear() noexcept override
        {
            javascript::Object::Clear();
            javascript::CellRef doomed(static_cast<javascript::CellRef&&>(realm));
        }

        core::StringView ClassName() override { return m_name; }

        // Null after Clear.
        javascript::CellRef realm;

    private:
        core::StringView m_name;
    };
}
