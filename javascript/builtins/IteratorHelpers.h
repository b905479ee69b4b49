#pragma once

// The Iterator family: the abstract Iterator constructor with from and
// concat, the lazy helpers (map, filter, take, drop, flatMap, and concat's
// object) as native state machines with the generator's states, and the
// consuming methods of Iterator.prototype. Installed by
// javascript::Runtime::SetUpIteratorHelpers (declared on the runtime).
//
// Errors are javascript::ThrownValue: "Iterator.prototype.{0} called on
// non-object", "Method %IteratorHelperPrototype%.{0} called on incompatible
// receiver {1}" (and the wrapper's), "Generator is already running", "{0} is
// not a function", "{0} is not an object", "{0} is not iterable", the
// RangeError "{0} must be a number that is not negative", "Reduce of empty
// iterator with no initial value", "Abstract class Iterator not directly
// constructable", the setters' TypeErrors, and whatever the iterators and
// callbacks throw (an iterator is closed first where the language says so).

#include "core/Array.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    enum class PrimitiveHandling : uint8_t
    {
        IterateStringPrimitives = 0,
        RejectPrimitives = 1,
    };

    // {object, Get(object, "next"), not done}; next is not checked here.
    IteratorRecord GetIteratorDirect(Runtime* runtime, Object* object);
    IteratorRecord GetIteratorFlattenable(Runtime* runtime, const Value& value, PrimitiveHandling handling);
    // Calls the function with this undefined; a script error closes the
    // iterator (its own failures ignored) and is thrown again.
    Value CallAndCloseIteratorOnThrow(Runtime* runtime, IteratorRecord& record, const Value& function,
                                      const Value* arguments, uint64_t count);
    // Closes the iterator, then throws a new error of the kind.
    [[noreturn]] void CloseIteratorWithError(Runtime* runtime, Object* iterator, uint8_t kind, core::StringView message);
    CellRef CreateIterDoneResult(Runtime* runtime);

    // What Iterator.from returns for an iterator that does not inherit from
    // %Iterator.prototype%: forwards next and return.
    class WrapForValidIteratorObject final : public Object
    {
    public:
        WrapForValidIteratorObject(Runtime* runtime, Object* prototype, IteratorRecord record);

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        IteratorRecord& Iterated() noexcept { return m_iterated; }

    private:
        IteratorRecord m_iterated;
    };

    struct ConcatSource
    {
        Value openMethod;
        Value iterable;
    };

    class IteratorHelperObject final : public Object
    {
    public:
        enum class HelperKind : uint8_t
        {
            Map = 0,
            Filter = 1,
            Take = 2,
            Drop = 3,
            FlatMap = 4,
            Concat = 5,
        };
        enum class State : uint8_t
        {
            SuspendedStart = 0,
            SuspendedYield = 1,
            Running = 2,
            Completed = 3,
        };

        IteratorHelperObject(Runtime* runtime, Object* prototype, HelperKind kind, IteratorRecord underlying,
                             const Value& function, double counter);

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        void AddConcatSource(const Value& openMethod, const Value& iterable);
        // The bodies of %IteratorHelperPrototype%.next and return.
        void Next(Value& out);
        void Return(Value& out);

        State GetState() const noexcept { return m_state; }
        double Counter() const noexcept { return m_counter; }

    private:
        bool Step(Value& out);
        bool StepFlatMap(Value& out);
        bool StepConcat(Value& out);
        void CloseSources(bool wasAtYield);

        HelperKind m_helperKind;
        State m_state = State::SuspendedStart;
        IteratorRecord m_underlying;
        Value m_function;
        double m_counter;
        IteratorRecord m_inner;
        bool m_innerAlive = false;
        core::Array<ConcatSource> m_sources;
        uint64_t m_nextSource = 0;
    };
}
