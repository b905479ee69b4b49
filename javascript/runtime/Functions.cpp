/*
 * Implements the function objects that run native callbacks or forward to another function, and
 * the table of records for native functions not made yet. Call and Construct of a native function
 * meet in Invoke, which guards the stack, enters the function's realm and runs the callback on a
 * CallContext. A bound function puts its stored arguments before the call's and passes them to its
 * target, which may itself be bound. Its "name" stays a base text and a prefix count until a
 * property operation needs it, so the overrides that can see or change that key make it first.
 * Trace and Clear let the heap follow and cut the references these objects hold.
 */
#include "javascript/runtime/Functions.h"

#include "core/Exception.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <new>

namespace javascript
{
    NativeFunction::NativeFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback,
                                   uint32_t length, void* data)
        : NativeFunction(runtime, prototype, name, callback, length, data, runtime->CurrentRealm())
    {
    }

    NativeFunction::NativeFunction(Runtime* runtime, Object* prototype, PrimitiveString* name, NativeCallback callback,
                                   uint32_t length, void* data, Realm* realm)
        : Object(runtime, prototype), m_callback(callback), m_data(data), m_realm(realm)
    {
        SetKind(ObjectKind::Function);
        SetFunctionClass(FunctionClass::Native);
        // "length" then "name", configurable only, on the native functions'
        // own root: each step of the chain has one child, so no index is
        // asked and no table searched (promise steps make such functions by
        // the million).
        const uint8_t bits = PropertyAttribute::Configurable;
        PrimitiveString* const keys[2] = {runtime->WellKnownName(WellKnown::Length),
                                          runtime->WellKnownName(WellKnown::Name)};
        // Same order as keys: entry i of values belongs to keys[i] and to the i-th transition of
        // the shape below.
        const Value values[2] = {Value::Number(length), Value::FromString(name)};
        ShapeRef shape = runtime->GetRootShape(RootShape::NativeFunction)->AddTransition(keys[0], bits);
        shape = shape->AddTransition(keys[1], bits);
        StartWithDataProperties(static_cast<ShapeRef&&>(shape), keys, values, 2, bits);
    }

    NativeFunction::~NativeFunction() { m_realm.Reset(); }

    // Returns the existing record when every field matches, so equal definitions share one
    // address. Names are compared by address, not by text: the same text in two string objects
    // gives two records. The callback is the hash key alone; functions that share a callback but
    // differ in data or length sit in one chain.
    const OnDemandFunction* OnDemandFunctionTable::Intern(PrimitiveString* name, NativeCallback callback,
                                                          FastNativeCallback fast, void* data, uint32_t length,
                                                          uint8_t inlineOperation)
    {
        const uint64_t key = reinterpret_cast<uintptr_t>(callback);
        OnDemandFunction** head = m_byCallback.Find(key);
        for (OnDemandFunction* record = head != nullptr ? *head : nullptr; record != nullptr; record = record->next)
            if (record->callback == callback && record->name.Get() == name && record->fast == fast &&
                record->data == data && record->length == length && record->inlineOperation == inlineOperation)
                return record;
        OnDemandFunction* record = Add(key, head);
        record->name = StringRef(name);
        record->callback = callback;
        record->fast = fast;
        record->data = data;
        record->inlineOperation = inlineOperation;
        record->length = length;
        return record;
    }

    const OnDemandFunction* OnDemandFunctionTable::InternPair(const OnDemandFunction* getter,
                                                              const OnDemandFunction* setter)
    {
        // Pairs live in the same map as single records, keyed by the getter record's address. A
        // null getter gives key 0, where the comparison of setters tells such pairs apart.
        const uint64_t key = reinterpret_cast<uintptr_t>(getter);
        OnDemandFunction** head = m_byCallback.Find(key);
        for (OnDemandFunction* record = head != nullptr ? *head : nullptr; record != nullptr; record = record->next)
            if (record->IsPair() && record->getter == getter && record->setter == setter)
                return record;
        OnDemandFunction* record = Add(key, head);
        record->getter = getter;
        record->setter = setter;
        return record;
    }

    // Links an empty record that the caller then fills in. The head pointer leads into the map's
    // own storage, so nothing may be inserted between the Find that gave it and this call.
    OnDemandFunction* OnDemandFunctionTable::Add(uint64_t key, OnDemandFunction** head)
    {
        auto* record = new (std::nothrow) OnDemandFunction();
        if (record == nullptr)
            core::detail::ThrowOutOfMemory();
        if (head != nullptr)
        {
            // An existing chain grows at its front without touching the map, so this path cannot
            // fail once the record is allocated.
            record->next = *head;
            *head = record;
            return record;
        }
        try
        {
            m_byCallback.Insert(key, record);
        }
        catch (...)
        {
            // The map did not take the record, so nothing else would free it.
            delete record;
            throw;
        }
        return record;
    }

    void OnDemandFunctionTable::Clear() noexcept
    {
        for (auto& node : m_byCallback)
            for (OnDemandFunction* record = node.value; record != nullptr;)
            {
                // Read before the delete, since the link lives in the record being freed.
                OnDemandFunction* next = record->next;
                delete record;
                record = next;
            }
        m_byCallback.Clear();
    }

    void NativeFunction::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_realm)
            visitor.VisitCell(m_realm.Get());
    }

    void NativeFunction::Clear() noexcept
    {
        Object::Clear();
        m_realm.Reset();
    }

    Realm* NativeFunction::GetRealm() { return m_realm.As<Realm>(); }

    namespace
    {
        // Native code that recurses through calls (a nested array's join, a
        // callback calling back, a chain of bound functions) carries on on a
        // deep stack once a generator body's small one runs low, as script
        // calls do: it reaches the depth it reaches at a script's top level.
        // False where the call is to run in place.
        template <typename Work>
        bool ContinuedOnDeepStack(Runtime* runtime, Value& out, Work&& work)
        {
            Interpreter* interpreter = runtime->GetInterpreter();
            if (interpreter == nullptr || !interpreter->NeedsDeepStack())
                return false;
            // The work is captured by reference and points into the caller's frame, so
            // CallOnDeepStack has to finish it before returning. The callers' work enters the same
            // method again from its top; it goes on to the real call once NeedsDeepStack answers
            // false there.
            core::Function<void(Value&)> call = [&work](Value& result) { work(result); };
            interpreter->CallOnDeepStack(out, call);
            return true;
        }
    }

    // The move to a deep stack comes first, so that the stack check below measures the stack the
    // callback will really run on. The realm is entered after both, which means a stack overflow
    // error is made in the caller's realm.
    void NativeFunction::Invoke(Value& out, const Value& thisValue, const Value* arguments, uint64_t count,
                                Object* newTarget)
    {
        Runtime* runtime = GetRuntime();
        if (ContinuedOnDeepStack(runtime, out, [this, &thisValue, arguments, count, newTarget](Value& result)
                                 { Invoke(result, thisValue, arguments, count, newTarget); }))
            return;
        int local = 0;
        runtime->CheckStack(&local);
        RealmScope realm(runtime, m_realm.As<Realm>());
        // The last field is the undefined value that Argument hands out for an index past the
        // count, so a callback may ask for argument 2 of a call with one argument.
        CallContext context{runtime, this, &thisValue, arguments, count, newTarget, m_data, Value()};
        m_callback(&out, &context);
    }

    void NativeFunction::Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count)
    {
        // The null new target is how a callback tells a call from a construction.
        Invoke(out, thisValue, arguments, count, nullptr);
    }

    void NativeFunction::Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget)
    {
        // Class flag A is the constructor flag that SetConstructor sets; without it the callback
        // is not reached.
        if (!ClassFlagA())
            GetRuntime()->ThrowTypeError(core::StringView("The function is not a constructor"));
        const Value thisValue;
        // A construction has an undefined receiver and always a new target: the function itself
        // when the caller names none.
        Invoke(out, thisValue, arguments, count, newTarget != nullptr ? newTarget : this);
    }

    void PairValueArray::Assign(uint64_t count)
    {
        Clear();
        if (count > InlineCapacity)
        {
            // Bounds the count before the multiplication so that the byte size cannot wrap: with
            // values of 16 bytes, 2^59 of them come to 2^63, which still fits.
            if (count > (uint64_t(1) << 59))
                core::detail::ThrowOutOfMemory();
            void* block = core::SystemDefaultAllocator::Allocate(count * sizeof(Value));
            if (block == nullptr)
                core::detail::ThrowOutOfMemory();
            // Set after the allocation succeeded, so a failure leaves an empty inline array. A
            // heap block has a capacity above 2, which is what lets Data() and Clear() tell the
            // two forms apart.
            m_heap = static_cast<Value*>(block);
            m_capacity = count;
        }
        Value* values = Data();
        // Both the inline slots and the heap block are raw memory here, so each value is
        // constructed in place rather than assigned.
        for (uint64_t i = 0; i < count; ++i)
            ::new (static_cast<void*>(values + i)) Value();
        m_count = count;
    }

    // Leaves an empty inline array and may be called repeatedly: the destructor runs it again
    // after ClosureFunction::Clear.
    void PairValueArray::Clear() noexcept
    {
        Value* values = Data();
        for (uint64_t i = 0; i < m_count; ++i)
            values[i].~Value();
        m_count = 0;
        if (m_capacity != InlineCapacity)
        {
            core::SystemDefaultAllocator::Free(m_heap);
            m_capacity = InlineCapacity;
        }
    }

    CellRef ClosureFunction::New(Runtime* runtime, Object* prototype, PrimitiveString* name,
                                          NativeCallback callback, uint64_t captureCount)
    {
        if (prototype == nullptr && runtime->CurrentRealm() != nullptr)
            prototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::FunctionPrototype);
        if (name == nullptr)
            name = runtime->WellKnownName(WellKnown::Empty);
        ClosureFunction* function = runtime->GetHeap().NewPooledCell<ClosureFunction>(runtime, prototype, name, callback);
        // Held before the captures are allocated, so that the function is released if Assign
        // throws. The captures start undefined; the caller fills them through Captured.
        CellRef hold(function);
        function->m_captures.Assign(captureCount);
        return hold;
    }

    void ClosureFunction::Trace(Visitor& visitor)
    {
        NativeFunction::Trace(visitor);
        const Value* captures = m_captures.Data();
        for (uint64_t i = 0; i < m_captures.Count(); ++i)
            if (captures[i].IsObject())
                visitor.VisitCell(captures[i].AsCell());
    }

    // Afterwards CaptureCount is 0 and pointers obtained earlier from Captured must not be used.
    void ClosureFunction::Clear() noexcept
    {
        NativeFunction::Clear();
        m_captures.Clear();
    }

    BoundFunction::BoundFunction(Runtime* runtime, Object* prototype, Object* target, const Value& boundThis)
        : Object(runtime, prototype), m_target(target), m_boundThis(boundThis)
    {
        // Its name, until made, is a key only GetOwnProperty answers for.
        MarkExotic();
        SetKind(ObjectKind::Function);
    }

    BoundFunction::~BoundFunction()
    {
        m_boundArguments.Clear();
        m_boundThis.Release();
        m_target.Reset();
        m_nameBase.Reset();
    }

    CellRef BoundFunction::Create(Runtime* runtime, Object* target, const Value& boundThis,
                                         const Value* arguments, uint64_t count)
    {
        if (!target->IsCallable())
            runtime->ThrowTypeError(core::StringView("Bind must be called on a function"));
        CellRef prototype = target->GetPrototypeOf();
        // Held from here on, because reading the target's "length" and "name" below can run script
        // getters, which may throw.
        CellRef bound(runtime->GetHeap().NewCell<BoundFunction>(runtime, prototype.As<Object>(), target, boundThis));
        BoundFunction* function = bound.As<BoundFunction>();
        function->m_boundArguments.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            function->m_boundArguments.AppendCopy(arguments[i]);

        double length = 0;
        PrimitiveString* lengthKey = runtime->WellKnownName(WellKnown::Length);
        if (target->HasOwnProperty(lengthKey))
        {
            Value targetLength;
            target->Get(targetLength, lengthKey);
            if (targetLength.IsNumber())
            {
                // ToIntegerOrInfinity of a number.
                const double n = targetLength.AsNumber();
                const double integer = n != n ? 0 : std::trunc(n);
                // A target of length 3 with one bound argument gives 2; with five bound arguments
                // the -2 is raised to 0. An infinite length stays infinite, and minus infinity
                // becomes 0.
                length = integer - static_cast<double>(count);
                if (!(length > 0))
                    length = 0;
            }
        }
        // Defined before the name so that "length" is entry 0, the place MakeName counts on.
        function->SetOwnProperty(lengthKey, PropertyDescriptor::Data(Value::Number(length), PropertyAttribute::Configurable));

        // A bound target whose name was never asked for reads as its prefixes and text, with no
        // effect to see: its name is a data property of its own.
        BoundFunction* inner = dynamic_cast<BoundFunction*>(target);
        // A count above 0 shows that the target's name was not read, redefined or deleted, as each
        // of those makes it first. Binding a bound f again shares the text "f" and raises the
        // count from 1 to 2, for "bound bound f".
        if (inner != nullptr && inner->m_nameBounds != 0)
        {
            function->m_nameBase = inner->m_nameBase;
            function->m_nameBounds = inner->m_nameBounds + 1;
            return bound;
        }
        Value targetName;
        // Read now rather than in MakeName, since a getter's effects belong to the time of
        // binding. A name that is not a string counts as empty, which later gives "bound " alone.
        target->Get(targetName, runtime->WellKnownName(WellKnown::Name));
        function->m_nameBase = targetName.IsString() ? StringRef(targetName.AsString())
                                                     : StringRef(runtime->WellKnownName(WellKnown::Empty));
        function->m_nameBounds = 1;
        return bound;
    }

    // Turns the pending name into an ordinary property, once: a count of 0 means it was made
    // already or that Clear has run. The text is built before any state changes, so a failure up
    // to there leaves the name pending.
    void BoundFunction::MakeName()
    {
        if (m_nameBounds == 0)
            return;
        Runtime* runtime = GetRuntime();
        Utf16Builder name;
        for (uint64_t i = 0; i < m_nameBounds; ++i)
            name.Append(u"bound ", 6);
        name.Append(m_nameBase->Data(), m_nameBase->Length());
        const Value text(name.ToString());
        // Made before it is set: the property's own reads and checks see an ordinary key.
        const uint64_t bounds = m_nameBounds;
        m_nameBounds = 0;
        const uint32_t before = PropertyCount();
        try
        {
            SetOwnProperty(runtime->WellKnownName(WellKnown::Name),
                           PropertyDescriptor::Data(text, PropertyAttribute::Configurable));
        }
        catch (...)
        {
            // With the count back and m_nameBase still held, a later request can make the name
            // again.
            m_nameBounds = bounds;
            throw;
        }
        m_nameBase.Reset();
        // Made with the function, it follows "length", which is never deleted before it is made.
        if (before > 1)
            MoveLastEntryTo(1);
    }

    bool BoundFunction::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        if (m_nameBounds != 0 && key == GetRuntime()->WellKnownName(WellKnown::Name))
            MakeName();
        return Object::GetOwnProperty(key, out);
    }

    bool BoundFunction::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        // The definition must meet the existing name: a descriptor that gives just a value then
        // keeps the property configurable, where on an absent property the left-out attributes
        // would become false.
        if (m_nameBounds != 0 && key == GetRuntime()->WellKnownName(WellKnown::Name))
            MakeName();
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool BoundFunction::Delete(PrimitiveString* key)
    {
        // Deleting "length" first would leave the name no place to be made in.
        if (m_nameBounds != 0 && (key == GetRuntime()->WellKnownName(WellKnown::Name) ||
                                  key == GetRuntime()->WellKnownName(WellKnown::Length)))
            MakeName();
        return Object::Delete(key);
    }

    void BoundFunction::OwnPropertyKeys(StringArray& out)
    {
        // Listing shows every key, so the name is made whichever key the caller is after; this
        // does nothing once it exists.
        MakeName();
        Object::OwnPropertyKeys(out);
    }

    // True while "name" is pending, when the stored properties do not contain it and
    // GetOwnProperty has to be asked.
    bool BoundFunction::IsExoticKey(PrimitiveString* key)
    {
        return m_nameBounds != 0 && key == GetRuntime()->WellKnownName(WellKnown::Name);
    }

    void BoundFunction::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_target)
            visitor.VisitCell(m_target.Get());
        if (m_boundThis.IsObject())
            visitor.VisitCell(m_boundThis.AsCell());
        for (const Value& argument : m_boundArguments)
            if (argument.IsObject())
                visitor.VisitCell(argument.AsCell());
    }

    void BoundFunction::Clear() noexcept
    {
        Object::Clear();
        m_target.Reset();
        m_boundThis.Release();
        m_boundArguments.Clear();
        m_nameBase.Reset();
        // The base text is gone, so the count must be 0 too, or MakeName would read through the
        // empty m_nameBase.
        m_nameBounds = 0;
    }

    void BoundFunction::SourceText(core::String& out)
    {
        out.Clear();
        out.AppendView(core::StringView("function () { [native code] }"));
    }

    // Follows the target, through a chain of bound functions to its end; a cleared function has no
    // target and answers false.
    bool BoundFunction::IsConstructor() { return m_target && m_target.As<Object>()->IsConstructor(); }

    // Bound arguments come first: bound (1, 2) called with (3) passes (1, 2, 3). Room for the
    // total is made once, and just when the inline slots are too few.
    void BoundFunction::CollectArguments(SmallValueArray& list, const Value* arguments, uint64_t count) const
    {
        const uint64_t total = m_boundArguments.Count() + count;
        if (total > SmallValueArray::InlineCapacity)
            list.SetCapacity(total);
        for (const Value& argument : m_boundArguments)
            list.Append(argument);
        for (uint64_t i = 0; i < count; ++i)
            list.Append(arguments[i]);
    }

    void BoundFunction::Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count)
    {
        // Clear has cut the target; the call then yields undefined instead of throwing.
        if (!m_target)
        {
            out = Value();
            return;
        }
        // A chain of bound functions recurses once per link.
        if (ContinuedOnDeepStack(GetRuntime(), out, [this, &thisValue, arguments, count](Value& result)
                                 { Call(result, thisValue, arguments, count); }))
            return;
        int local = 0;
        GetRuntime()->CheckStack(&local);
        // Local copies keep the target and the bound receiver alive even if the called code drops
        // the last reference to this function. The caller's thisValue is not used: the bound one
        // replaces it.
        CellRef target = m_target;
        const Value boundThis = m_boundThis;
        SmallValueArray list;
        CollectArguments(list, arguments, count);
        target.As<Object>()->Call(out, boundThis, list.Data(), list.Count());
    }

    void BoundFunction::Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget)
    {
        if (!m_target)
        {
            out = Value();
            return;
        }
        if (ContinuedOnDeepStack(GetRuntime(), out, [this, arguments, count, newTarget](Value& result)
                                 { Construct(result, arguments, count, newTarget); }))
            return;
        int local = 0;
        GetRuntime()->CheckStack(&local);
        CellRef target = m_target;
        SmallValueArray list;
        CollectArguments(list, arguments, count);
        // Constructing the bound function itself makes the target the new target, so the callee
        // does not see the wrapper. A different new target, such as a derived class, passes
        // through unchanged. Whether the target can construct at all is left to its own Construct.
        if (newTarget == nullptr || newTarget == this)
            newTarget = target.As<Object>();
        target.As<Object>()->Construct(out, list.Data(), list.Count(), newTarget);
    }
}
