// Small helpers every IndexedDB file uses: outcomes, id lists, names and member rows.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/PrimitiveString.h"

namespace browser::scripting::indexeddb
{
    // The property name of an array index.
    javascript::StringRef IndexName(javascript::Runtime* runtime, uint64_t index)
    {
        // The largest array index in JavaScript is 4294967294, so 0xFFFFFFFF itself is excluded:
        // 4294967294 takes the integer path, 4294967295 the number path. The test also keeps the
        // narrowing cast lossless.
        if (index < 0xFFFFFFFFu)
            return runtime->InternIndex(static_cast<uint32_t>(index));
        // The double holds each index up to 9007199254740992 exactly.
        return javascript::NumberToString(runtime, static_cast<double>(index));
    }

    Outcome SucceededOutcome(const Value& value)
    {
        Outcome outcome;
        outcome.value = value;
        return outcome;
    }

    // The exception travels in the same field as a result would, so callers must test failed
    // before they use value.
    Outcome FailedOutcome(javascript::Runtime* runtime, core::StringView name, core::StringView message)
    {
        Outcome outcome;
        outcome.failed = true;
        outcome.value = NewDOMException(runtime, name, message);
        return outcome;
    }

    // Compares unit by unit, with no case folding or normalization; two empty texts are equal.
    bool SameUnits(const storage::DatabaseText& a, const storage::DatabaseText& b) noexcept
    {
        if (a.Count() != b.Count())
            return false;
        for (uint64_t i = 0; i < a.Count(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    // ToString can run script and throw, for instance through an object's own toString, so call
    // this before taking the shed's lock.
    storage::DatabaseText TextOf(javascript::Runtime* runtime, const Value& value)
    {
        const javascript::StringRef text = javascript::ToString(runtime, value);
        return storage::DatabaseText(text->Data(), text->Length());
    }

    bool ContainsId(const core::Array<uint64_t>& ids, uint64_t id) noexcept
    {
        for (uint64_t each : ids)
            if (each == id)
                return true;
        return false;
    }

    // Removes the first match only: taking 4 from {4, 7, 4} leaves one 4 behind. An absent id
    // changes nothing.
    void RemoveId(core::Array<uint64_t>& ids, uint64_t id)
    {
        for (uint64_t i = 0; i < ids.Count(); ++i)
            if (ids[i] == id)
            {
                ids.RemoveAt(i);
                return;
            }
    }

    // Matches by cell address, not by content, and stops at the first match.
    void RemoveCell(core::Array<javascript::CellRef>& list, const javascript::Cell* cell)
    {
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (list[i].Get() == cell)
            {
                list.RemoveAt(i);
                return;
            }
    }

    void DefineAccessors(javascript::Runtime* runtime, javascript::Object* prototype,
                         std::initializer_list<AccessorRow> rows)
    {
        // PrototypeOf yields null when there is no current window, so its result can be passed in
        // unchecked.
        if (prototype == nullptr)
            return;
        for (const AccessorRow& row : rows)
            runtime->DefineNativeAccessor(prototype, row.name, row.getter, row.setter, MemberAttributes, nullptr);
    }

    void DefineMethods(javascript::Runtime* runtime, javascript::Object* prototype, std::initializer_list<MethodRow> rows)
    {
        if (prototype == nullptr)
            return;
        // Unlike the accessor rows, methods pass no attributes here; DefineMethod settles them.
        for (const MethodRow& row : rows)
            DefineMethod(runtime, prototype, row.name, row.callback, row.length);
    }
}
