/*
 * Implements script's Map and Set: constructors, prototype methods, iterators and their
 * installation in a realm. Both kinds use one storage type, CollectionObject, with a Set entry
 * holding its element as key and value alike, so the shared helpers take an ObjectKind and a
 * method name for errors. A prototype method first checks its receiver through ThisCollection,
 * then works on the storage and writes its result to out; a few lookups also have a fast entry
 * that takes no CallContext and declines by returning false. Runtime::SetUpCollections builds the
 * prototypes, constructors and iterator prototypes and records them as intrinsics, which the
 * constructors and iterator factories read back later.
 */
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/IteratorObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/regexp/RegExpBuiltins.h"

namespace javascript
{
    // Checks that the receiver is an object of exactly the given kind and hands back its cell as a
    // CollectionObject. The kind test is what makes the downcast valid, and it keeps Map and Set
    // apart: Map.prototype.get called on a Set throws a TypeError although both share the storage
    // type. The pointer returned owns nothing, so a caller that runs script must keep the receiver
    // alive itself.
    CollectionObject* CallContext::ThisCollection(ObjectKind kind, core::StringView methodName) const
    {
        if (thisValue->IsObject() && static_cast<Object*>(thisValue->AsCell())->Kind() == kind)
            return static_cast<CollectionObject*>(thisValue->AsCell());
        core::String message;
        core::Format(message, "Method {0} called on incompatible receiver {1}", methodName,
                     DescribeValue(runtime, *thisValue));
        // Does not come back: the error leaves as an exception, which is why no return follows.
        runtime->ThrowTypeError(message.View());
    }

    // Turns -0 into +0, because -0 == 0 holds, and passes everything else through. NaN fails the
    // comparison and stays NaN; strings and objects fail IsNumber first. Needed wherever a key
    // becomes visible to script other than through the lookup itself, as in SetAdd and
    // CollectionGetOrInsertComputed.
    Value CanonicalizeKeyedCollectionKey(const Value& value) noexcept
    {
        if (value.IsNumber() && value.AsNumber() == 0)
            return Value::Number(0);
        return value;
    }

    // Makes a prototype object below parent, gives it a Symbol.toStringTag and stores it in the
    // current realm's intrinsic slot. The tag is configurable but neither writable nor enumerable.
    // With tag "Map", Object.prototype.toString gives "[object Map]".
    CellRef NewTaggedPrototype(Runtime* runtime, Object* parent, uint32_t slot, const char* tag)
    {
        CellRef made(runtime->GetHeap().NewPlainObject(runtime, parent));
        made.As<Object>()->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                          PropertyDescriptor::Data(Value(runtime->NewString(core::StringView(tag))),
                                                                   PropertyAttribute::Configurable));
        runtime->CurrentRealm()->SetIntrinsic(slot, made.As<Object>());
        return made;
    }

    // Common first half of the constructors: rejects a call without new, finds the prototype and
    // allocates an empty collection. The reference goes into holder, which belongs to the caller;
    // the returned pointer is the same object without ownership, so holder must outlive its use.
    CollectionObject* CreateCollection(CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name,
                                       CellRef& holder)
    {
        Runtime* runtime = context->runtime;
        // Tested before the prototype lookup, which can run script through a getter on the new
        // target, so that a plain Map() call fails without side effects.
        if (context->newTarget == nullptr)
        {
            core::String message;
            core::Format(message, "Constructor {0} requires 'new'", name);
            runtime->ThrowTypeError(message.View());
        }
        // A subclass instance gets the prototype of its own new target; the realm's intrinsic is
        // the fallback.
        CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, runtime->CurrentRealm()->Intrinsic(prototypeSlot));
        holder = CellRef(runtime->GetHeap().NewCell<CollectionObject>(runtime, prototype.As<Object>(),
                                                                       static_cast<ObjectKind>(kind)));
        return holder.As<CollectionObject>();
    }

    namespace
    {
        // Get(collection, key), which must be callable.
        Value GetCollectionAdder(Runtime* runtime, CollectionObject* collection, PrimitiveString* key)
        {
            Value adder;
            // A property lookup by string key, not a lookup of an entry. It sees a set or add that
            // a subclass or script has put in place of the built-in one.
            collection->Get(adder, key);
            if (!adder.IsObject() || !static_cast<Object*>(adder.AsCell())->IsCallable())
            {
                const core::String name = key->ToUtf8();
                core::String message;
                core::Format(message, "'{0}' returned for property '{0}' of object is not a function", name);
                runtime->ThrowTypeError(message.View());
            }
            return adder;
        }

        // What CallMapAdder needs for each entry, passed through the untyped target pointer of
        // AddEntriesFromIterable. It lives on the stack of ConstructMapLike, which outlasts the
        // iteration.
        struct MapAdderTarget
        {
            Value adder;
            Value collection;
        };

        // Entry callback for AddEntriesFromIterable. It calls the adder found earlier as a script
        // function instead of storing directly, so an overridden set receives every pair. target
        // must point to a MapAdderTarget.
        void CallMapAdder(Runtime* runtime, void* target, const Value& key, const Value& value)
        {
            const MapAdderTarget* call = static_cast<MapAdderTarget*>(target);
            const Value arguments[2] = {key, value};
            Call(runtime, call->adder, call->collection, arguments, 2);
        }
    }

    // Builds a keyed collection and fills it from the iterable of key and value pairs. The result
    // is written to out last, so an exception during filling leaves out untouched and holder drops
    // the half-filled object.
    void ConstructMapLike(Value* out, CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name)
    {
        Runtime* runtime = context->runtime;
        CellRef holder;
        CollectionObject* collection = CreateCollection(context, kind, prototypeSlot, name, holder);
        const Value* iterable = context->Argument(0);
        // With null or undefined the adder is not even looked up, so new Map(null) succeeds
        // although script has replaced set with something that cannot be called.
        if (!iterable->IsNullish())
        {
            // The adder is fetched once, before iteration begins. Replacing Map.prototype.set
            // while the iterable runs has no effect on this construction.
            MapAdderTarget target{GetCollectionAdder(runtime, collection, runtime->WellKnownName(WellKnown::Set)),
                                  Value::FromCell(collection)};
            AddEntriesFromIterable(runtime, *iterable, CallMapAdder, &target);
        }
        *out = Value(static_cast<CellRef&&>(holder));
    }

    // Counterpart of ConstructMapLike for single values, with the iteration written out here. For
    // new Set([1, 1]) the adder is called twice, and it is the storage that keeps one entry.
    void ConstructSetLike(Value* out, CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name)
    {
        Runtime* runtime = context->runtime;
        CellRef holder;
        CollectionObject* collection = CreateCollection(context, kind, prototypeSlot, name, holder);
        const Value* iterable = context->Argument(0);
        if (!iterable->IsNullish())
        {
            // Looked up before GetIterator, so an adder that cannot be called throws while no
            // iterator is open yet and there is nothing to close.
            const Value adder = GetCollectionAdder(runtime, collection, runtime->WellKnownName(WellKnown::Add));
            const Value self = Value::FromCell(collection);
            IteratorRecord record = GetIterator(runtime, *iterable);
            Value value;
            // The step stands outside the try block on purpose: an exception thrown by the
            // iterator itself passes straight on, without a call to the iterator's return method.
            // Only a failing adder closes the iterator.
            while (IteratorStepValue(runtime, record, value))
            {
                try
                {
                    Call(runtime, adder, self, &value, 1);
                }
                catch (const ThrownValue& thrown)
                {
                    // The thrown value is copied out before closing, since closing can run script;
                    // it is the adder's exception that has to reach the caller.
                    const Value exception = thrown.GetValue();
                    IteratorCloseAndThrow(runtime, record, exception);
                }
            }
        }
        *out = Value(static_cast<CellRef&&>(holder));
    }

    // Returns the stored value if the key is present, otherwise stores value and returns that. An
    // existing entry is not overwritten.
    void CollectionGetOrInsert(Value& out, CollectionObject* collection, const Value& key, const Value& value)
    {
        // Presence is asked separately because the value alone cannot tell: a key stored with
        // undefined counts as present and keeps its undefined.
        if (collection->Has(key))
        {
            collection->Get(out, key);
            return;
        }
        collection->Set(key, value);
        out = value;
    }

    // Like CollectionGetOrInsert, but the value comes from callback, which runs only if the key is
    // absent. If it throws, nothing is inserted here. The caller must have checked that callback
    // is callable and must keep the collection alive during the call.
    void CollectionGetOrInsertComputed(Value& out, Runtime* runtime, CollectionObject* collection, const Value& key,
                                       const Value& callback)
    {
        if (collection->Has(key))
        {
            collection->Get(out, key);
            return;
        }
        // The callback sees the key in the form a lookup would show: for a key of -0 it receives
        // 0.
        const Value canonical = CanonicalizeKeyedCollectionKey(key);
        Value result = Call(runtime, callback, Value(), &canonical, 1);
        // Looked up again: the callback may have inserted the key itself.
        collection->Set(canonical, result);
        out = static_cast<Value&&>(result);
    }

    namespace
    {
        constexpr uint8_t MapCollectionKind = static_cast<uint8_t>(ObjectKind::Map);
        constexpr uint8_t SetCollectionKind = static_cast<uint8_t>(ObjectKind::Set);

        // Shared body of Map and Set forEach. The receiver is checked before the callback, and
        // both before the first call, so a bad callback throws even on an empty collection.
        void CollectionForEach(Value* out, CallContext* context, ObjectKind kind, const char* name)
        {
            Runtime* runtime = context->runtime;
            CollectionObject* collection = context->ThisCollection(kind, core::StringView(name));
            // Serves twice: it keeps the collection alive while callbacks run, and it is the third
            // argument they receive.
            const Value held = *context->thisValue;
            const Value* callback = context->Argument(0);
            RequireCallable(runtime, *callback);
            const Value thisArgument = context->count >= 2 ? *context->Argument(1) : Value();
            // The cursor below is a plain index, so the loop relies on entries keeping their
            // positions while callbacks delete. The walk is a local spanning the whole loop, so it
            // also ends properly when a callback throws.
            CollectionWalk walk(collection);
            // The count is read again after each call: entries added by the
            // callback are visited, deleted ones become holes in place.
            for (uint64_t cursor = 0; cursor < collection->EntryCount(); ++cursor)
            {
                // This reference is good only until the call below: a callback that adds entries
                // can make the storage move. It is bound afresh on each round.
                const CollectionObject::Entry& entry = collection->EntryAt(cursor);
                if (entry.IsHole())
                    continue;
                // Copies key and value out of the storage before script runs. The order is value,
                // key, collection; for a Set the first two are the same element. With one entry
                // {"a" -> 1} the callback gets (1, "a", map), and if it adds "b", EntryCount
                // becomes 2 and cursor 1 visits it.
                const Value arguments[3] = {entry.value, entry.key, held};
                Call(runtime, *callback, thisArgument, arguments, 3);
            }
            *out = Value();
        }

        // Shared body of keys, values and entries. A wrong receiver fails here, when the iterator
        // is asked for, not at the first next. The iterator is given the receiver as its source,
        // and iterationKind decides what its steps yield.
        void CreateCollectionIterator(Value* out, CallContext* context, ObjectKind collectionKind,
                                      ObjectKind iteratorKind, uint32_t prototypeSlot, IterationKind iterationKind,
                                      const char* name)
        {
            Runtime* runtime = context->runtime;
            CollectionObject* collection = context->ThisCollection(collectionKind, core::StringView(name));
            CellRef iterator(runtime->GetHeap().NewCell<IteratorObject>(
                runtime, runtime->CurrentRealm()->Intrinsic(prototypeSlot), iteratorKind, *context->thisValue));
            iterator.As<IteratorObject>()->SetIterationKind(iterationKind);
            // Makes the link two-way: the constructor told the iterator about its collection, this
            // tells the collection about the iterator. It follows SetIterationKind, so the
            // iterator is fully set up by then.
            collection->AttachIterator(iterator.As<IteratorObject>());
            *out = Value(static_cast<CellRef&&>(iterator));
        }

        // One step of a Map or Set iterator. StepCollectionIterator fills value and returns true
        // while entries remain; after that the result is {value: undefined, done: true}. A new
        // result object is made on each call.
        void CollectionIteratorNext(Value* out, CallContext* context, ObjectKind kind, const char* intrinsicName)
        {
            Runtime* runtime = context->runtime;
            IteratorObject* iterator = context->ThisIteratorObject(kind, core::StringView(intrinsicName));
            Value value;
            if (runtime->StepCollectionIterator(iterator, value))
                *out = Value(CreateIterResultObject(runtime, value, false));
            else
                *out = Value(CreateIterResultObject(runtime, Value(), true));
        }

        // Map.
        void MapCollectionConstructor(Value* out, CallContext* context)
        {
            ConstructMapLike(out, context, MapCollectionKind, IntrinsicSlot::MapPrototype, "Map");
        }
        void MapGet(Value* out, CallContext* context)
        {
            context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.get"))->Get(*out, *context->Argument(0));
        }
        // Returns the receiver, not the stored value, so that calls can be chained: map.set(1,
        // 2).set(3, 4).
        void MapSet(Value* out, CallContext* context)
        {
            context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.set"))
                ->Set(*context->Argument(0), *context->Argument(1));
            *out = *context->thisValue;
        }
        void MapHas(Value* out, CallContext* context)
        {
            *out = Value::Boolean(
                context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.has"))->Has(*context->Argument(0)));
        }
        // Yields the boolean of Delete, telling script whether there was an entry to remove.
        void MapDelete(Value* out, CallContext* context)
        {
            *out = Value::Boolean(context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.delete"))
                                      ->Delete(*context->Argument(0)));
        }
        void MapClear(Value* out, CallContext* context)
        {
            context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.clear"))->RemoveAll();
            *out = Value();
        }
        void MapForEach(Value* out, CallContext* context)
        {
            CollectionForEach(out, context, ObjectKind::Map, "Map.prototype.forEach");
        }
        void MapGetOrInsert(Value* out, CallContext* context)
        {
            CollectionGetOrInsert(*out, context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.getOrInsert")),
                                  *context->Argument(0), *context->Argument(1));
        }
        // Checks run in the order receiver, callback, lookup. A callback that is not callable
        // therefore throws even when the key is present and it would not have been called.
        void MapGetOrInsertComputed(Value* out, CallContext* context)
        {
            CollectionObject* collection =
                context->ThisCollection(ObjectKind::Map, core::StringView("Map.prototype.getOrInsertComputed"));
            // Not read again; it keeps the collection alive while the callback runs, as collection
            // is a bare pointer.
            const Value held = *context->thisValue;
            RequireCallable(context->runtime, *context->Argument(1));
            CollectionGetOrInsertComputed(*out, context->runtime, collection, *context->Argument(0), *context->Argument(1));
        }
        // Getter behind the size property. It reports Size, not EntryCount, which forEach uses as
        // its index bound and which takes in holes.
        void MapSize(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                context->ThisCollection(ObjectKind::Map, core::StringView("get Map.prototype.size"))->Size()));
        }
        void MapKeys(Value* out, CallContext* context)
        {
            CreateCollectionIterator(out, context, ObjectKind::Map, ObjectKind::MapIterator,
                                     IntrinsicSlot::MapIteratorPrototype, IterationKind::Keys, "Map.prototype.keys");
        }
        void MapValues(Value* out, CallContext* context)
        {
            CreateCollectionIterator(out, context, ObjectKind::Map, ObjectKind::MapIterator,
                                     IntrinsicSlot::MapIteratorPrototype, IterationKind::Values, "Map.prototype.values");
        }
        void MapEntries(Value* out, CallContext* context)
        {
            CreateCollectionIterator(out, context, ObjectKind::Map, ObjectKind::MapIterator,
                                     IntrinsicSlot::MapIteratorPrototype, IterationKind::Entries,
                                     "Map.prototype.entries");
        }
        void MapIteratorNext(Value* out, CallContext* context)
        {
            CollectionIteratorNext(out, context, ObjectKind::MapIterator, "MapIteratorPrototype");
        }
        // A static method of the constructor, so the receiver is not looked at and a detached
        // groupBy works too.
        void MapGroupBy(Value* out, CallContext* context)
        {
            *out = Value(GroupBy(context->runtime, *context->Argument(0), *context->Argument(1), false));
        }

        // The test of ThisCollection in a form that does not throw, for the fast entries.
        bool CollectionOfKind(const Value& value, ObjectKind kind) noexcept
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->Kind() == kind;
        }
        // Fast form of MapGet. It gets raw arguments without a CallContext, so it supplies
        // undefined for a missing key itself. For a wrong receiver it returns false with out
        // unwritten, leaving the TypeError to MapGet. Its answer must agree with MapGet, since the
        // two are registered as one method.
        bool MapGetFast(Runtime*, const Value& thisValue, const Value* arguments, uint64_t count, Value& out)
        {
            if (!CollectionOfKind(thisValue, ObjectKind::Map))
                return false;
            static_cast<CollectionObject*>(thisValue.AsCell())->Get(out, count > 0 ? arguments[0] : Value());
            return true;
        }
        bool MapHasFast(Runtime*, const Value& thisValue, const Value* arguments, uint64_t count, Value& out)
        {
            if (!CollectionOfKind(thisValue, ObjectKind::Map))
                return false;
            out = Value::Boolean(static_cast<CollectionObject*>(thisValue.AsCell())->Has(count > 0 ? arguments[0] : Value()));
            return true;
        }
        bool SetHasFast(Runtime*, const Value& thisValue, const Value* arguments, uint64_t count, Value& out)
        {
            if (!CollectionOfKind(thisValue, ObjectKind::Set))
                return false;
            out = Value::Boolean(static_cast<CollectionObject*>(thisValue.AsCell())->Has(count > 0 ? arguments[0] : Value()));
            return true;
        }

        // Set.
        void SetCollectionConstructor(Value* out, CallContext* context)
        {
            ConstructSetLike(out, context, SetCollectionKind, IntrinsicSlot::SetPrototype, "Set");
        }
        // Stores the element as both key and value, which is what lets forEach and the iterators
        // treat Set and Map alike.
        void SetAdd(Value* out, CallContext* context)
        {
            CollectionObject* set = context->ThisCollection(ObjectKind::Set, core::StringView("Set.prototype.add"));
            // Done here because the element is also stored as the value: after add(-0), both
            // halves of the entry are 0 and no -0 can come back from iteration.
            const Value value = CanonicalizeKeyedCollectionKey(*context->Argument(0));
            set->Set(value, value);
            *out = *context->thisValue;
        }
        void SetHas(Value* out, CallContext* context)
        {
            *out = Value::Boolean(
                context->ThisCollection(ObjectKind::Set, core::StringView("Set.prototype.has"))->Has(*context->Argument(0)));
        }
        void SetDelete(Value* out, CallContext* context)
        {
            *out = Value::Boolean(context->ThisCollection(ObjectKind::Set, core::StringView("Set.prototype.delete"))
                                      ->Delete(*context->Argument(0)));
        }
        void SetClear(Value* out, CallContext* context)
        {
            context->ThisCollection(ObjectKind::Set, core::StringView("Set.prototype.clear"))->RemoveAll();
            *out = Value();
        }
        void SetForEach(Value* out, CallContext* context)
        {
            CollectionForEach(out, context, ObjectKind::Set, "Set.prototype.forEach");
        }
        void SetSize(Value* out, CallContext* context)
        {
            *out = Value::Number(static_cast<double>(
                context->ThisCollection(ObjectKind::Set, core::StringView("get Set.prototype.size"))->Size()));
        }
        void SetEntries(Value* out, CallContext* context)
        {
            CreateCollectionIterator(out, context, ObjectKind::Set, ObjectKind::SetIterator,
                                     IntrinsicSlot::SetIteratorPrototype, IterationKind::Entries,
                                     "Set.prototype.entries");
        }
        void SetValues(Value* out, CallContext* context)
        {
            CreateCollectionIterator(out, context, ObjectKind::Set, ObjectKind::SetIterator,
                                     IntrinsicSlot::SetIteratorPrototype, IterationKind::Values, "Set.prototype.values");
        }
        void SetIteratorNext(Value* out, CallContext* context)
        {
            CollectionIteratorNext(out, context, ObjectKind::SetIterator, "SetIteratorPrototype");
        }

        // One row of a method table. length is what script reads as the function's length
        // property; fast is null where a method has only the ordinary callback.
        struct CollectionMethod
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
            FastNativeCallback fast;
        };

        void DefineCollectionMethods(Runtime* runtime, Object* object, const CollectionMethod* methods, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
            {
                runtime->DefineNativeMethodOnDemand(object, core::StringView(methods[i].name), methods[i].callback,
                                                    methods[i].length, nullptr, methods[i].fast);
            }
        }
    }

    // Installs Map, Set and their iterators in the current realm. Object.prototype and the shared
    // iterator prototype are read from the realm first, so they must have been set up before this
    // runs.
    void Runtime::SetUpCollections()
    {
        Realm* realm = CurrentRealm();
        Object* objectPrototype = realm->Fixed(FixedIntrinsic::ObjectPrototype);
        Object* iteratorPrototype = realm->Intrinsic(IntrinsicSlot::IteratorPrototype);
        // Attributes of ordinary built-in methods: writable and configurable, but not enumerable.
        constexpr uint8_t Method = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        PrimitiveString* iteratorKey = WellKnownName(WellKnown::SymbolIterator);

        CellRef mapPrototype = NewTaggedPrototype(this, objectPrototype, IntrinsicSlot::MapPrototype, "Map");
        CellRef map = NewConstructor(core::StringView("Map"), MapCollectionConstructor, 0, mapPrototype.As<Object>());
        realm->SetIntrinsic(IntrinsicSlot::Map, map.As<Object>());
        // The species getter returns its receiver, so a subclass reports itself. There is no
        // setter.
        DefineNativeAccessorByKey(map.As<Object>(), WellKnownName(WellKnown::SymbolSpecies), ReturnThis, nullptr);
        DefineNativeMethodOnDemand(map.As<Object>(), core::StringView("groupBy"), MapGroupBy, 2, nullptr);
        // length counts the expected arguments, not all that are accepted: forEach has 1 although
        // it also takes a this argument. Only the plain lookups get and has carry a fast entry;
        // the others pass null.
        static constexpr CollectionMethod MapMethods[] = {
            {"get", MapGet, 1, MapGetFast},
            {"set", MapSet, 2, nullptr},
            {"has", MapHas, 1, MapHasFast},
            {"delete", MapDelete, 1, nullptr},
            {"clear", MapClear, 0, nullptr},
            {"forEach", MapForEach, 1, nullptr},
            {"getOrInsert", MapGetOrInsert, 2, nullptr},
            {"getOrInsertComputed", MapGetOrInsertComputed, 2, nullptr},
        };
        DefineCollectionMethods(this, mapPrototype.As<Object>(), MapMethods, sizeof MapMethods / sizeof MapMethods[0]);
        DefineNativeAccessor(mapPrototype.As<Object>(), core::StringView("size"), MapSize, nullptr,
                             PropertyAttribute::Configurable, nullptr);
        DefineNativeMethodOnDemand(mapPrototype.As<Object>(), core::StringView("keys"), MapKeys, 0, nullptr);
        DefineNativeMethodOnDemand(mapPrototype.As<Object>(), core::StringView("values"), MapValues, 0, nullptr);
        // Unlike keys and values, entries is defined through the call that returns the function
        // object, because the next line needs it: Map.prototype[Symbol.iterator] must be the very
        // same function as Map.prototype.entries.
        CellRef mapEntries = DefineNativeMethod(mapPrototype.As<Object>(), core::StringView("entries"), MapEntries, 0, nullptr);
        mapPrototype.As<Object>()->SetOwnProperty(iteratorKey, PropertyDescriptor::Data(Value::FromCell(mapEntries.Get()), Method));

        CellRef mapIteratorPrototype =
            NewTaggedPrototype(this, iteratorPrototype, IntrinsicSlot::MapIteratorPrototype, "Map Iterator");
        CellRef mapNext =
            DefineNativeMethod(mapIteratorPrototype.As<Object>(), core::StringView("next"), MapIteratorNext, 0, nullptr);
        // Records the built-in next function itself, so it can still be found after script
        // replaces the property on the prototype.
        realm->SetIntrinsic(IntrinsicSlot::MapIteratorNext, mapNext.As<Object>());

        CellRef setPrototype = NewTaggedPrototype(this, objectPrototype, IntrinsicSlot::SetPrototype, "Set");
        CellRef set = NewConstructor(core::StringView("Set"), SetCollectionConstructor, 0, setPrototype.As<Object>());
        realm->SetIntrinsic(IntrinsicSlot::Set, set.As<Object>());
        DefineNativeAccessorByKey(set.As<Object>(), WellKnownName(WellKnown::SymbolSpecies), ReturnThis, nullptr);
        static constexpr CollectionMethod SetMethods[] = {
            {"add", SetAdd, 1, nullptr},
            {"has", SetHas, 1, SetHasFast},
            {"delete", SetDelete, 1, nullptr},
            {"clear", SetClear, 0, nullptr},
            {"forEach", SetForEach, 1, nullptr},
        };
        DefineCollectionMethods(this, setPrototype.As<Object>(), SetMethods, sizeof SetMethods / sizeof SetMethods[0]);
        DefineSetMethods(this, setPrototype.As<Object>());
        DefineNativeAccessor(setPrototype.As<Object>(), core::StringView("size"), SetSize, nullptr,
                             PropertyAttribute::Configurable, nullptr);
        DefineNativeMethodOnDemand(setPrototype.As<Object>(), core::StringView("entries"), SetEntries, 0, nullptr);
        // One function object serves three properties: values, keys and Symbol.iterator. Script
        // can compare them and finds them identical, and Set.prototype.keys.name reads "values".
        // This is why no separate SetKeys callback exists.
        CellRef setValues = DefineNativeMethod(setPrototype.As<Object>(), core::StringView("values"), SetValues, 0, nullptr);
        setPrototype.As<Object>()->DefineDataProperty(core::StringView("keys"), Value::FromCell(setValues.Get()), Method);
        setPrototype.As<Object>()->SetOwnProperty(iteratorKey, PropertyDescriptor::Data(Value::FromCell(setValues.Get()), Method));

        CellRef setIteratorPrototype =
            NewTaggedPrototype(this, iteratorPrototype, IntrinsicSlot::SetIteratorPrototype, "Set Iterator");
        CellRef setNext =
            DefineNativeMethod(setIteratorPrototype.As<Object>(), core::StringView("next"), SetIteratorNext, 0, nullptr);
        realm->SetIntrinsic(IntrinsicSlot::SetIteratorNext, setNext.As<Object>());

        SetUpWeakCollections(this);
    }
}
