#include "core/Format.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace javascript
{
    // The other argument of a set method, read once.
    struct SetRecord
    {
        Value set;
        double size = 0;
        Value has;
        Value keys;

        void KeysIterator(IteratorRecord& out, Runtime* runtime) const;
        bool Has(Runtime* runtime, const Value& value) const
        {
            return ToBoolean(Call(runtime, has, set, &value, 1));
        }
    };

    namespace
    {
        [[noreturn]] void ThrowSetMethodError(Runtime* runtime, const char* pattern, const Value& value)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, value));
            runtime->ThrowTypeError(message.View());
        }

        bool IsCallableSetMember(const Value& value) noexcept
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        void GetSetRecord(SetRecord& out, Runtime* runtime, const Value& value)
        {
            if (!value.IsObject())
                ThrowSetMethodError(runtime, "{0} is not an object", value);
            Object* object = static_cast<Object*>(value.AsCell());
            Value rawSize;
            object->Get(rawSize, runtime->Intern(core::StringView("size")).Get());
            const double numericSize = ToNumber(runtime, rawSize);
            if (std::isnan(numericSize))
                runtime->ThrowTypeError(core::StringView("The size of a set-like object has to be a number"));
            const double size = ToIntegerOrInfinity(numericSize);
            if (size < 0)
                runtime->ThrowRangeError(core::StringView("The size of a set-like object cannot be negative"));
            Value has;
            object->Get(has, runtime->WellKnownName(WellKnown::Has));
            if (!IsCallableSetMember(has))
                runtime->ThrowTypeError(core::StringView("The has of a set-like object has to be a function"));
            Value keys;
            object->Get(keys, runtime->Intern(core::StringView("keys")).Get());
            if (!IsCallableSetMember(keys))
                runtime->ThrowTypeError(core::StringView("The keys of a set-like object has to be a function"));
            out.set = value;
            out.size = size;
            out.has = static_cast<Value&&>(has);
            out.keys = static_cast<Value&&>(keys);
        }

        // The receiver and the other argument's record, in the language's order.
        CollectionObject* BeginSetMethod(CallContext* context, const char* name, SetRecord& other)
        {
            CollectionObject* set = context->ThisCollection(ObjectKind::Set, core::StringView(name));
            GetSetRecord(other, context->runtime, *context->Argument(0));
            return set;
        }

        CollectionObject* NewEmptySet(Runtime* runtime, CellRef& holder)
        {
            holder = NewSetFromCollection(runtime, nullptr);
            return holder.As<CollectionObject>();
        }

        // Calls visit(element) for each element of the set under the walk
        // protocol; stops early when visit returns false.
        template <typename Visit>
        bool WalkSetElements(CollectionObject* set, Visit&& visit)
        {
            CollectionWalk walk(set);
            for (uint64_t cursor = 0; cursor < set->EntryCount(); ++cursor)
            {
                if (set->EntryAt(cursor).IsHole())
                    continue;
                const Value element = set->EntryAt(cursor).key;
                if (!visit(element))
                    return false;
            }
            return true;
        }

        void SetUnion(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.union", other);
            IteratorRecord keys;
            other.KeysIterator(keys, runtime);
            CellRef result = NewSetFromCollection(runtime, set);
            Value value;
            while (IteratorStepValue(runtime, keys, value))
            {
                const Value element = CanonicalizeKeyedCollectionKey(value);
                result.As<CollectionObject>()->Set(element, element);
            }
            *out = Value(static_cast<CellRef&&>(result));
        }

        void SetIntersection(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.intersection", other);
            CellRef holder;
            CollectionObject* result = NewEmptySet(runtime, holder);
            if (static_cast<double>(set->Size()) <= other.size)
            {
                WalkSetElements(set, [&](const Value& element) {
                    if (other.Has(runtime, element))
                        result->Set(element, element);
                    return true;
                });
            }
            else
            {
                IteratorRecord keys;
                other.KeysIterator(keys, runtime);
                Value value;
                while (IteratorStepValue(runtime, keys, value))
                {
                    const Value element = CanonicalizeKeyedCollectionKey(value);
                    if (set->Has(element))
                        result->Set(element, element);
                }
            }
            *out = Value(static_cast<CellRef&&>(holder));
        }

        void SetDifference(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.difference", other);
            CellRef holder = NewSetFromCollection(runtime, set);
            CollectionObject* result = holder.As<CollectionObject>();
            if (static_cast<double>(set->Size()) <= other.size)
            {
                // The walk is over the result: has() may change this set freely.
                WalkSetElements(result, [&](const Value& element) {
                    if (other.Has(runtime, element))
                        result->Delete(element);
                    return true;
                });
            }
            else
            {
                IteratorRecord keys;
                other.KeysIterator(keys, runtime);
                Value value;
                while (IteratorStepValue(runtime, keys, value))
                    result->Delete(CanonicalizeKeyedCollectionKey(value));
            }
            *out = Value(static_cast<CellRef&&>(holder));
        }

        void SetSymmetricDifference(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.symmetricDifference", other);
            IteratorRecord keys;
            other.KeysIterator(keys, runtime);
            CellRef holder = NewSetFromCollection(runtime, set);
            CollectionObject* result = holder.As<CollectionObject>();
            Value value;
            while (IteratorStepValue(runtime, keys, value))
            {
                const Value element = CanonicalizeKeyedCollectionKey(value);
                if (set->Has(element))
                    result->Delete(element);
                else
                    result->Set(element, element);
            }
            *out = Value(static_cast<CellRef&&>(holder));
        }

        void SetIsSubsetOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.isSubsetOf", other);
            if (static_cast<double>(set->Size()) > other.size)
            {
                *out = Value::Boolean(false);
                return;
            }
            *out = Value::Boolean(WalkSetElements(set, [&](const Value& element) { return other.Has(runtime, element); }));
        }

        // Steps the other's keys until one is (or is not) in the set; closes
        // the iterator when it answers early.
        bool FindKeyInSet(Runtime* runtime, const SetRecord& other, CollectionObject* set, bool wanted)
        {
            IteratorRecord keys;
            other.KeysIterator(keys, runtime);
            Value value;
            while (IteratorStepValue(runtime, keys, value))
            {
                if (set->Has(value) == wanted)
                {
                    IteratorClose(runtime, keys);
                    return true;
                }
            }
            return false;
        }

        void SetIsSupersetOf(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.isSupersetOf", other);
            if (static_cast<double>(set->Size()) < other.size)
            {
                *out = Value::Boolean(false);
                return;
            }
            *out = Value::Boolean(!FindKeyInSet(runtime, other, set, false));
        }

        void SetIsDisjointFrom(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            SetRecord other;
            CollectionObject* set = BeginSetMethod(context, "Set.prototype.isDisjointFrom", other);
            if (static_cast<double>(set->Size()) <= other.size)
                *out = Value::Boolean(
                    WalkSetElements(set, [&](const Value& element) { return !other.Has(runtime, element); }));
            else
                *out = Value::Boolean(!FindKeyInSet(runtime, other, set, true));
        }
    }

    void SetRecord::KeysIterator(IteratorRecord& out, Runtime* runtime) const
    {
        const Value iterator = Call(runtime, keys, set, nullptr, 0);
        if (!iterator.IsObject())
            ThrowSetMethodError(runtime, "{0} is not an object", iterator);
        Value next;
        static_cast<Object*>(iterator.AsCell())->Get(next, runtime->WellKnownName(WellKnown::Next));
        if (!IsCallableSetMember(next))
            ThrowSetMethodError(runtime, "{0} is not a function", next);
        out.iterator = CellRef(iterator.AsCell());
        out.nextMethod = static_cast<Value&&>(next);
        out.done = false;
    }

    CellRef NewSetFromCollection(Runtime* runtime, CollectionObject* source)
    {
        Object* prototype = runtime->CurrentRealm()->Intrinsic(IntrinsicSlot::SetPrototype);
        CellRef made(runtime->GetHeap().NewCell<CollectionObject>(runtime, prototype, ObjectKind::Set));
        if (source != nullptr)
        {
            // Nothing runs script here, so the source cannot change meanwhile.
            for (uint64_t i = 0; i < source->EntryCount(); ++i)
            {
                const CollectionObject::Entry& entry = source->EntryAt(i);
                if (!entry.IsHole())
                    made.As<CollectionObject>()->Set(entry.key, entry.key);
            }
        }
        return made;
    }

    void DefineSetMethods(Runtime* runtime, Object* setPrototype)
    {
        static constexpr struct
        {
            const char* name;
            NativeCallback callback;
        } Methods[] = {
            {"union", SetUnion},
            {"intersection", SetIntersection},
            {"difference", SetDifference},
            {"symmetricDifference", SetSymmetricDifference},
            {"isSubsetOf", SetIsSubsetOf},
            {"isSupersetOf", SetIsSupersetOf},
            {"isDisjointFrom", SetIsDisjointFrom},
        };
        for (const auto& method : Methods)
            runtime->DefineNativeMethodOnDemand(setPrototype, core::StringView(method.name), method.callback, 1, nullptr);
    }
}
