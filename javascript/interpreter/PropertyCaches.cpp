// Inline property caches: filling and checking the records of property
// instructions, the hashed tables behind them, the caches of global names and
// the slow paths of the instructions that use them.

#include "javascript/interpreter/PropertyCaches.h"

#include "javascript/interpreter/Interpreter.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    // True when a shape cannot speak for this key, because the object computes the answer itself.
    // Objects that are exotic for index keys only are let through, which is sound only because the
    // callers here turn index keys away with CacheIsIndexKey first.
    bool CacheAnswersKeyItself(Object* object, PrimitiveString* key)
    {
        if (object->Kind() == ObjectKind::ModuleNamespace || object->Kind() == ObjectKind::Proxy)
            return true;
        return object->HasExoticKeys() && !object->HasExoticIndexKeysOnly() && object->IsExoticKey(key);
    }

    namespace
    {
        bool CacheIsIndexKey(PrimitiveString* key) noexcept
        {
            // Keys such as "0" are elements rather than named properties, so the fills refuse
            // them.
            return key->ArrayIndex() != PrimitiveString::NotAnArrayIndex;
        }

        // Calls an accessor function found by a cache.
        void CallCachedAccessorFunction(Runtime* runtime, const Value& function, const Value& receiver, const Value* argument,
                                Value& out)
        {
            // A null argument marks a getter call. Getters try the native fast callback first;
            // when it returns false it has declined, and the ordinary call below does the work.
            // The function value must hold an object.
            auto* callee = static_cast<Object*>(function.AsCell());
            if (argument == nullptr)
                if (NativeFunction* native = callee->AsNativeFunction())
                    if (native->FastCallback() != nullptr && native->FastCallback()(runtime, receiver, nullptr, 0, out))
                        return;
            callee->Call(out, receiver, argument, argument != nullptr ? 1 : 0);
        }

        // The walk both fills share: levels 0 to 4 from the object, recording
        // each object's shape. Stops at the first level that holds the key
        // (found, with its position), at an object without a prototype (not
        // found), or refuses (false) for an object that answers the key
        // itself or a chain longer than a record covers.
        struct CacheWalk
        {
            // Entries past level stay empty with version 0. A position of -1 means the key was not
            // found, and holder is then the last object of the chain.
            ShapeRef shapes[CachedShapeLevels];
            uint64_t versions[CachedShapeLevels] = {};
            uint32_t level = 0;
            int64_t position = -1;
            Object* holder = nullptr;
        };

        bool WalkForCache(CacheWalk& walk, Object* object, PrimitiveString* key)
        {
            for (uint32_t level = 0; level < CachedShapeLevels; ++level)
            {
                // Tested at each level, since a proxy further up the chain makes the result as
                // uncacheable as one at the start.
                if (CacheAnswersKeyItself(object, key))
                    return false;
                walk.shapes[level] = ShapeRef(object->GetShape());
                // The version is kept beside the pointer because a shape can change while staying
                // the same object; a match needs both.
                walk.versions[level] = object->GetShape()->Version();
                walk.level = level;
                walk.holder = object;
                walk.position = object->FindProperty(key);
                // If the object lacks the key and its prototype has it at position 2, the walk
                // ends with level 1, position 2 and two shapes recorded.
                if (walk.position >= 0 || object->Prototype() == nullptr)
                    return true;
                object = object->Prototype();
            }
            return false;
        }

        void CommitWalk(PropertyCache& cache, CacheWalk& walk, uint8_t kind, uint32_t index, ShapeRef transition)
        {
            // Copies all levels, not just those walked, so shapes of an earlier, deeper record do
            // not linger. The shapes are moved out, which leaves the walk spent.
            for (uint32_t i = 0; i < CachedShapeLevels; ++i)
            {
                cache.shapes[i] = static_cast<ShapeRef&&>(walk.shapes[i]);
                cache.versions[i] = walk.versions[i];
            }
            cache.transition = static_cast<ShapeRef&&>(transition);
            cache.depth = walk.level;
            cache.index = index;
            cache.kind = kind;
            cache.misses = 0;
        }

        // The shared shape an object takes when it gains key as an ordinary
        // data property, or null when that addition cannot be cached.
        ShapeRef AddTransitionFor(Object* object, PrimitiveString* key)
        {
            // An unshared shape belongs to no transition that other objects could follow, and an
            // object that is not extensible may not gain a key at all.
            Shape* shape = object->GetShape();
            if (shape->IsUnshared() || !object->Extensible())
                return ShapeRef();
            ShapeRef next = shape->AddTransition(key, PropertyAttribute::Default);
            // The transition itself can end in an unshared shape, which must not be given to other
            // objects.
            if (next->IsUnshared())
                return ShapeRef();
            return next;
        }
    }

    bool PropertyCache::TryGet(Runtime* runtime, Object* object, const Value& receiver, Value& out) const
    {
        // An Add record describes a write, so it cannot answer a read.
        if (kind == Empty || kind == Add)
            return false;
        Object* holder = MatchPropertyCache(*this, object);
        if (holder == nullptr)
            return false;
        if (kind == Absent)
        {
            // The recorded shapes do not cover a prototype the last object gained later, and that
            // prototype could hold the key, so absence is claimed only while the chain still ends
            // here.
            if (holder->Prototype() != nullptr)
                return false;
            out = Value();
            return true;
        }
        Value value = holder->ValueAt(index);
        if (kind == Accessor)
        {
            // The getter's result is built apart from out, so a receiver stored in the same place
            // stays intact during the call. A getter that is not an object leaves the result
            // undefined.
            Value result;
            if (value.IsObject())
                CallCachedAccessorFunction(runtime, value, receiver, nullptr, result);
            value = static_cast<Value&&>(result);
        }
        out = static_cast<Value&&>(value);
        return true;
    }

    // False means nothing was written and no setter ran, so the caller may go on to another path.
    // True means the whole write is done and must not be repeated.
    bool PropertyCache::TrySet(Object* object, PrimitiveString* key, const Value& receiver, const Value& value) const
    {
        if (kind != Data && kind != Accessor && kind != Add)
            return false;
        Object* holder = MatchPropertyCache(*this, object);
        if (holder == nullptr)
            return false;
        if (kind == Data)
        {
            // Only the receiver's own data properties are written in place.
            if (depth != 0)
                return false;
            holder->SetPropertyValueAt(index, value);
            return true;
        }
        if (kind == Accessor)
        {
            // Copied out of the holder because the setter may change or delete the very property
            // it came from.
            const Value setter = holder->SetterAt(index);
            if (!setter.IsObject())
                return false;
            Value ignored;
            static_cast<Object*>(setter.AsCell())->Call(ignored, receiver, &value, 1);
            return true;
        }
        // An added property must not shadow a setter the holder gained since
        // (the recorded shapes cover the holder's own keys, not a new
        // prototype of it).
        if (!object->Extensible() || (index == NoIndex && holder->Prototype() != nullptr))
            return false;
        // Appends the value and moves the object to the recorded shape in one step, with no
        // lookup: an object with only a, gaining b, takes the shared shape for a and b.
        object->AddPropertyWithShape(key, value, transition.Get());
        return true;
    }

    // A refusal leaves the record untouched, so a fresh one stays Empty and StoreRefill then
    // ignores it.
    void PropertyCache::FillGet(Object* object, PrimitiveString* key)
    {
        if (CacheIsIndexKey(key))
            return;
        CacheWalk walk;
        if (!WalkForCache(walk, object, key))
            return;
        if (walk.position < 0)
        {
            // The index is unused for Absent; TryGet returns undefined without reading a slot.
            CommitWalk(*this, walk, Absent, 0, ShapeRef());
            return;
        }
        // The attribute decides how TryGet treats the slot: as the value itself or as a getter to
        // call.
        const bool accessor = walk.holder->PropertyAt(static_cast<uint32_t>(walk.position)).attributes &
                              PropertyAttribute::Accessor;
        CommitWalk(*this, walk, accessor ? Accessor : Data, static_cast<uint32_t>(walk.position), ShapeRef());
    }

    // Finds what a write to key would do and records it if it can be repeated: call a setter,
    // overwrite an own writable property, or add an own property. It writes nothing to the object,
    // and has to run before the write, while the object still has its old shape.
    void PropertyCache::FillSet(Object* object, PrimitiveString* key)
    {
        if (CacheIsIndexKey(key))
            return;
        CacheWalk walk;
        if (!WalkForCache(walk, object, key))
            return;
        uint32_t found = NoIndex;
        if (walk.position >= 0)
        {
            const PropertyEntry& entry = walk.holder->PropertyAt(static_cast<uint32_t>(walk.position));
            if (entry.attributes & PropertyAttribute::Accessor)
            {
                // An accessor without a setter is not recorded, so the refusal is left to the
                // generic write.
                if (walk.holder->SetterAt(static_cast<uint32_t>(walk.position)).IsObject())
                    CommitWalk(*this, walk, Accessor, static_cast<uint32_t>(walk.position), ShapeRef());
                return;
            }
            // A read-only property blocks the write even when it sits on a prototype, so no record
            // is made.
            if (!(entry.attributes & PropertyAttribute::Writable))
                return;
            if (walk.level == 0)
            {
                CommitWalk(*this, walk, Data, static_cast<uint32_t>(walk.position), ShapeRef());
                return;
            }
            // A writable property on a prototype does not stop the receiver from gaining its own.
            // Keeping its position instead of NoIndex tells TrySet that the search ended there, so
            // a prototype above the holder does not matter.
            found = static_cast<uint32_t>(walk.position);
        }
        // The write makes an own data property of the receiver.
        ShapeRef transition = AddTransitionFor(object, key);
        // Without a shared shape to move to, the existing record stays as it is.
        if (!transition)
            return;
        CommitWalk(*this, walk, Add, found, static_cast<ShapeRef&&>(transition));
    }

    void PropertyCache::CopyFrom(const PropertyCache& other) noexcept
    {
        if (this == &other)
            return;
        for (uint32_t i = 0; i < CachedShapeLevels; ++i)
        {
            shapes[i] = other.shapes[i];
            versions[i] = other.versions[i];
        }
        transition = other.transition;
        depth = other.depth;
        index = other.index;
        kind = other.kind;
        // The miss count is copied too, so TryHashedEntry clears it after adopting a record.
        misses = other.misses;
    }

    // ---- The interpreter's slow paths.

    HashedPropertyCache& Interpreter::HashedEntry(bool forWrites, const Object* object, const PrimitiveString* key)
    {
        // One array, allocated at first use, holds reads in its first half and writes in its
        // second.
        if (m_hashTables == nullptr)
            m_hashTables = new HashedPropertyCache[2 * HashedPropertyCacheEntries];
        // Slot 7 is entry 7 for reads and HashedPropertyCacheEntries + 7 for writes. The halves
        // must stay apart: FillGet records a Data property without testing Writable, so a write
        // through a read record could change a read-only property.
        return m_hashTables[(forWrites ? HashedPropertyCacheEntries : 0) + HashedPropertyCacheSlot(object, key)];
    }

    void Interpreter::ReleaseHashTables() noexcept
    {
        delete[] m_hashTables;
        // The null lets a later HashedEntry allocate new tables.
        m_hashTables = nullptr;
    }

    // Picks the object where the lookup starts; null sends the caller to its general path. The
    // original value remains the receiver, so getters and setters do not see the object chosen
    // here.
    Object* Interpreter::CacheTarget(const Value& value, PrimitiveString* key)
    {
        if (value.IsObject())
        {
            auto* object = static_cast<Object*>(value.AsCell());
            Object* forward = object->GetForwardTarget();
            return forward != nullptr ? forward : object;
        }
        if (value.IsNullish() || value.IsEmpty())
            return nullptr;
        // A string answers its length and its indices itself. Starting at the prototype would miss
        // them, so "abc".length is kept away from the caches.
        if (value.IsString() && (key == m_runtime->WellKnownName(WellKnown::Length) || CacheIsIndexKey(key)))
            return nullptr;
        return GetPrimitivePrototype(m_runtime, value);
    }

    // Step 3 of both slow paths: the table entry for (target, key) when it
    // holds this key. A record that keeps missing adopts the entry's record
    // when that one fits target; true when the access was done.
    template <typename Attempt>
    static bool TryHashedEntry(HashedPropertyCache& entry, PropertyCache* cache, Object* target,
                               PrimitiveString* key, const Attempt& attempt)
    {
        // Different pairs can share a slot, so the key is compared here, by pointer. The target's
        // shape is left to the attempt, which fails when it does not fit.
        if (entry.key.Get() != key)
            return false;
        if (cache != nullptr && cache->kind != PropertyCache::Empty)
        {
            // A filled instruction record is not replaced at the first miss, so an instruction
            // that sees a second shape now and then keeps its record. If the limit were 3, misses
            // 1 and 2 would use the table and miss 3 would go on to adopt the entry.
            cache->misses = static_cast<uint8_t>(cache->misses + 1);
            if (cache->misses < PropertyCache::MissesBeforeRefill)
                return attempt(entry.record);
        }
        // Tests the fit before copying, so the instruction's record is never traded for one that
        // fails on this target as well.
        if (cache != nullptr && MatchPropertyCache(entry.record, target) != nullptr)
        {
            cache->CopyFrom(entry.record);
            cache->misses = 0;
            return attempt(*cache);
        }
        return attempt(entry.record);
    }

    // A fresh record goes into the table entry (with its key) and into the
    // instruction's record when it is not empty.
    static void StoreRefill(HashedPropertyCache& entry, PropertyCache* cache, PropertyCache& fresh, PrimitiveString* key)
    {
        // The access could not be cached; the old entry and its key stay together as a valid pair.
        if (fresh.kind == PropertyCache::Empty)
            return;
        entry.record.CopyFrom(fresh);
        // Record and key must change together. A matching shape says nothing about which key a
        // record was made for, so a record under the wrong key would reach another property.
        entry.key = StringRef(key);
        if (cache != nullptr)
            cache->CopyFrom(fresh);
    }

    void Interpreter::GetPropertySlow(Value& out, const Value& base, PrimitiveString* key, PropertyCache* cache)
    {
        Object* target = CacheTarget(base, key);
        // Nullish and empty bases end up here, as do strings asked for their length or an index.
        if (target == nullptr)
        {
            out = GetV(m_runtime, base, key);
            return;
        }
        // The lookup uses target but the receiver is base, so a getter reached from a primitive
        // gets the primitive as its this value.
        if (cache != nullptr && cache->TryGet(m_runtime, target, base, out))
            return;
        HashedPropertyCache& entry = HashedEntry(false, target, key);
        const auto attempt = [&](const PropertyCache& record) { return record.TryGet(m_runtime, target, base, out); };
        if (TryHashedEntry(entry, cache, target, key, attempt))
            return;
        {
            PropertyCache fresh;
            // Filled before the read below, since a getter may run script that changes shapes or
            // uses the same table entry; nothing touches entry after that call.
            fresh.FillGet(target, key);
            StoreRefill(entry, cache, fresh, key);
        }
        // A getter runs once, through the generic read.
        out = GetV(m_runtime, base, key);
    }

    void Interpreter::SetPropertySlow(Frame* frame, const Value& base, PrimitiveString* key, const Value& value,
                                      PropertyCache* cache)
    {
        if (base.IsObject())
        {
            auto* object = static_cast<Object*>(base.AsCell());
            Object* forward = object->GetForwardTarget();
            Object* target = forward != nullptr ? forward : object;
            // Tries the instruction's record, then the table entry, and last the generic write.
            // Each attempt either finishes the write or leaves it undone, so the value is stored
            // once and a setter runs once.
            if (cache != nullptr && cache->TrySet(target, key, base, value))
                return;
            HashedPropertyCache& entry = HashedEntry(true, target, key);
            const auto attempt = [&](const PropertyCache& record) { return record.TrySet(target, key, base, value); };
            if (TryHashedEntry(entry, cache, target, key, attempt))
                return;
            PropertyCache fresh;
            // Must come before the generic write. Once the write has added the property, the old
            // shape is gone and the walk would find an own property instead of the addition to be
            // repeated.
            fresh.FillSet(target, key);
            StoreRefill(entry, cache, fresh, key);
        }
        Object* holder;
        if (base.IsObject())
            holder = static_cast<Object*>(base.AsCell());
        else
        {
            holder = GetPrimitivePrototype(m_runtime, base);
            if (holder == nullptr)
            {
                // A nullish base throws in strict and sloppy code alike, unlike the refused writes
                // below.
                if (base.IsNullish() || base.IsEmpty())
                    ThrowPropertyAccessError(m_runtime, base, PropertyKeyText(*key).View(), false);
                // A primitive without a prototype in this realm: nothing to set.
                if (frame->strict)
                    ThrowReadOnlyAssignment(Value::FromString(key), base);
                return;
            }
        }
        // Passing base as the receiver lets a setter on a primitive's prototype see the primitive.
        // A refused write is an error in strict code and is silently dropped otherwise.
        if (!holder->Set(key, value, base) && frame->strict)
            ThrowReadOnlyAssignment(Value::FromString(key), base);
    }

    namespace
    {
        // The element of a typed array at an integer Number key, read or
        // written in place when the buffer is its own (not shared), the key
        // is in bounds and the kind holds Numbers; false leaves the access
        // to the general element operations.
        uint8_t* TypedElementInPlace(const Value& base, const Value& key, TypedArrayKind& kind) noexcept
        {
            if (!base.IsObject() || !key.IsNumber() ||
                static_cast<Object*>(base.AsCell())->Kind() != ObjectKind::TypedArray)
                return nullptr;
            const double number = key.AsNumber();
            // Written as a negated test so that NaN is refused too. The range check also has to
            // precede the cast, which is undefined for values that do not fit; -0 passes and
            // becomes index 0.
            if (!(number >= 0) || number >= 4294967295.0)
                return nullptr;
            const auto index = static_cast<uint32_t>(number);
            // Refuses fractions: 1.5 is cut to 1, which no longer equals the key.
            if (static_cast<double>(index) != number)
                return nullptr;
            auto* array = static_cast<TypedArrayObject*>(base.AsCell());
            ArrayBufferObject* buffer = array->Buffer();
            // Set only once the base and key have passed, so callers may read kind only when the
            // result is not null.
            kind = array->kind;
            if (buffer == nullptr || buffer->IsShared() || IsBigIntKind(kind) ||
                index >= TypedArrayObject::GetLength(array))
                return nullptr;
            // The product is taken in 64 bits: index 536870912 with 8-byte elements is 4294967296,
            // which 32 bits would wrap to 0. Index 3 at byte offset 16 gives byte 40.
            return buffer->DataPointer() + array->byteOffset + static_cast<uint64_t>(index) * ElementSize(kind);
        }
    }

    void Interpreter::GetElementSlow(Value& out, const Value& base, const Value& key)
    {
        {
            TypedArrayKind kind;
            if (const uint8_t* element = TypedElementInPlace(base, key, kind))
            {
                out = RawBytesToNumeric(element, kind, true);
                return;
            }
        }
        if (key.IsString() || key.IsSymbol())
        {
            // Strings and symbols convert without running script. The resulting key is what the
            // table entries are compared with by pointer.
            const StringRef atom = ToPropertyKey(m_runtime, key);
            if (!CacheIsIndexKey(atom.Get()))
            {
                if (Object* target = CacheTarget(base, atom.Get()))
                {
                    HashedPropertyCache& entry = HashedEntry(false, target, atom.Get());
                    // Element accesses have no record of their own here, so the table is tried
                    // directly and no misses are counted; hence the null cache passed to
                    // StoreRefill.
                    if (entry.key.Get() == atom.Get() && entry.record.TryGet(m_runtime, target, base, out))
                        return;
                    {
                        PropertyCache fresh;
                        fresh.FillGet(target, atom.Get());
                        StoreRefill(entry, nullptr, fresh, atom.Get());
                    }
                    out = GetV(m_runtime, base, atom.Get());
                    return;
                }
            }
        }
        // Takes what is left: Number keys outside the typed array case, strings that spell an
        // index, keys that still need converting, and bases without a cache target.
        out = GetElement(m_runtime, base, key);
    }

    bool Interpreter::SetElementSlow(const Value& base, const Value& key, const Value& value)
    {
        if (value.IsNumber())
        {
            // A Number converts without running script, so the bounds hold.
            TypedArrayKind kind;
            if (uint8_t* element = TypedElementInPlace(base, key, kind))
            {
                NumericToRawBytes(element, kind, value, true);
                return true;
            }
        }
        // Unlike reads, writes to a primitive base skip the table and go to SetElement.
        if (base.IsObject() && (key.IsString() || key.IsSymbol()))
        {
            const StringRef atom = ToPropertyKey(m_runtime, key);
            if (!CacheIsIndexKey(atom.Get()))
            {
                auto* object = static_cast<Object*>(base.AsCell());
                Object* forward = object->GetForwardTarget();
                Object* target = forward != nullptr ? forward : object;
                HashedPropertyCache& entry = HashedEntry(true, target, atom.Get());
                if (entry.key.Get() == atom.Get() && entry.record.TrySet(target, atom.Get(), base, value))
                    return true;
                {
                    PropertyCache fresh;
                    // As in SetPropertySlow, the record has to be made while the object still has
                    // its shape from before the write.
                    fresh.FillSet(target, atom.Get());
                    StoreRefill(entry, nullptr, fresh, atom.Get());
                }
                // Returns false for a refused write and does not throw for it here, whatever the
                // mode; that result is left to the caller.
                return object->Set(atom.Get(), value, base);
            }
        }
        return SetElement(m_runtime, base, key, value);
    }

    // Defines an own property with default attributes, whatever the prototype chain holds: an
    // inherited setter is not called and an inherited read-only property does not block it.
    void Interpreter::DefineCachedProperty(Object* object, PrimitiveString* key, const Value& value,
                                           PropertyCache& cache)
    {
        // Only level 0 is compared, since prototypes have no say in a definition. When {x: 1, y:
        // 2} is evaluated again, each definition can find the shape it saw last time and append
        // directly.
        if (cache.kind == PropertyCache::Add && object->GetShape() == cache.shapes[0].Get() &&
            object->GetShape()->Version() == cache.versions[0] && object->Extensible())
        {
            object->AddPropertyWithShape(key, value, cache.transition.Get());
            return;
        }
        // Only a real addition is recorded; a key the object already has is redefined below, which
        // is no shape transition of this kind.
        if (!CacheIsIndexKey(key) && !CacheAnswersKeyItself(object, key) && object->FindProperty(key) < 0)
        {
            ShapeRef transition = AddTransitionFor(object, key);
            if (transition)
            {
                CacheWalk walk;
                // Read before the definition below changes the shape. The other levels stay empty
                // and level stays 0, so the record describes this object alone.
                walk.shapes[0] = ShapeRef(object->GetShape());
                walk.versions[0] = object->GetShape()->Version();
                CommitWalk(cache, walk, PropertyCache::Add, PropertyCache::NoIndex, static_cast<ShapeRef&&>(transition));
            }
        }
        object->DefineOwnProperty(key, PropertyDescriptor::Data(value, PropertyAttribute::Default));
    }

    // ---- Global names.

    void Interpreter::FillGlobalName(Frame* frame, PrimitiveString* name, const HopSlot& hint, GlobalNameCache& cache,
                                     bool forWrites)
    {
        // Goes on only for a hint with index -1 and a known hop count; the checks below make sure
        // it leads to the global environment.
        if (hint.index != -1 || hint.hops < 0 || cache.fills >= GlobalNameCache::MaxFills)
            return;
        // Counted before the remaining checks, so a name that can never be cached stops costing
        // attempts after MaxFills tries.
        ++cache.fills;
        auto* environment = frame->environment.As<Environment>();
        // A with object or an eval can bring in a nearer binding of the name at run time, which a
        // record of the global object would overlook.
        if (environment == nullptr || environment->InsideWith() || environment->EvalScope())
            return;
        for (int32_t i = 0; i < hint.hops && environment != nullptr; ++i)
            environment = environment->Outer();
        // The environment reached must be the outermost one and have a binding object. A binding
        // of its own for the name comes before the object's property, so such a name is not
        // cached.
        if (environment == nullptr || environment->Outer() != nullptr || environment->BindingObject() == nullptr ||
            environment->FindBinding(name) != nullptr)
            return;
        PropertyCache fresh;
        if (!forWrites)
            fresh.FillGet(environment->BindingObject(), name);
        else
        {
            fresh.FillSet(environment->BindingObject(), name);
            // Only an own writable data property of the global object.
            if (fresh.kind != PropertyCache::Data || fresh.depth != 0)
                return;
        }
        cache.environment = environment;
        // Remembers how many bindings existed, because a let or const declared later could hide
        // the property without changing the global object's shape.
        cache.globalBindings = environment->Count();
        cache.cache.CopyFrom(fresh);
    }

    void Interpreter::GetNameSlow(Value& out, Frame* frame, PrimitiveString* name, HopSlot* hint,
                                  GlobalNameCache& cache)
    {
        // The lookup goes first: it throws for an unknown name, and the fill relies on the hint as
        // it stands afterwards.
        GetNameOrThrow(out, name, frame, hint);
        FillGlobalName(frame, name, *hint, cache, false);
    }

    void Interpreter::GetNameForCallSlow(Value& function, Value& thisValue, Frame* frame, PrimitiveString* name,
                                         HopSlot* hint, GlobalNameCache& cache)
    {
        Value value;
        Value withObject;
        if (!LookupName(name, frame, value, &withObject, nullptr, hint))
            ThrowNotDefined(name);
        // Read before the next line moves the value away. A function found through a with object
        // is called with that object as this, and such a name is not cached as a global.
        const bool throughWith = !withObject.IsUndefined();
        thisValue = static_cast<Value&&>(withObject);
        function = static_cast<Value&&>(value);
        if (!throughWith)
            FillGlobalName(frame, name, *hint, cache, false);
    }

    void Interpreter::SetGlobalName(Frame* frame, PrimitiveString* name, const Value& value, HopSlot* hint,
                                    GlobalNameCache& cache)
    {
        Object* global = nullptr;
        // Writable is not tested again here, so the record must come from a fill for writes, which
        // accepts only an own writable data property.
        if (cache.cache.kind == PropertyCache::Data && cache.cache.depth == 0)
            if (Object* holder = GlobalNameHolder(frame, *hint, cache, global))
            {
                holder->SetPropertyValueAt(cache.cache.index, value);
                return;
            }
        PutName(frame->environment.As<Environment>(), name, value, frame, hint);
        // Here the fill follows the write, because only an existing own property is recorded: a
        // global that PutName has just created can be cached at once.
        FillGlobalName(frame, name, *hint, cache, true);
    }

    void Interpreter::CallCachedGetter(const Value& getter, const Value& receiver, Value& out)
    {
        Value result;
        if (getter.IsObject())
        {
            // Keeps the getter alive and unchanged during the call, as the script may remove the
            // property this reference points into.
            const Value held = getter;
            static_cast<Object*>(held.AsCell())->Call(result, receiver, nullptr, 0);
        }
        // Assigned after the call, so out may be the same place as the receiver. A getter that is
        // not an object gives undefined.
        out = static_cast<Value&&>(result);
    }
}
