/*
 * Provides the native callbacks of WeakMap and WeakSet and installs them on their prototypes. Each
 * method checks its receiver with ThisCollection, then asks CanBeHeldWeakly about the key: lookups
 * and deletions treat an unsuitable key as absent, while insertions throw. The entries themselves
 * are handled by CollectionObject, which both collections share, so the callbacks add the key rule
 * and the return value. A WeakSet uses the same Set call as a WeakMap, with undefined as the
 * value. SetUpWeakCollections makes each prototype before the constructor that takes it.
 */
#include "core/Format.h"
#include "javascript/builtins/CollectionBuiltins.h"
#include "javascript/builtins/CollectionObject.h"
#include "javascript/builtins/ElementOperations.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/WeakReferences.h"

namespace javascript
{
    namespace
    {
        // The pattern must contain {0}, which receives a description of the rejected key. Callers
        // rely on this not returning: the insertion after the check must not run with a bad key.
        [[noreturn]] void ThrowWeakKeyError(Runtime* runtime, const char* pattern, const Value& key)
        {
            core::String message;
            core::Format(message, pattern, DescribeValue(runtime, key));
            runtime->ThrowTypeError(message.View());
        }

        // Shared by the three WeakMap methods that can insert, so they report a bad key in the
        // same words.
        constexpr const char* WeakMapKeyError = "Invalid value used as weak map key: {0}";

        // Construction is left to the helper for map-like collections; the kind, the prototype
        // slot and the name are what make the result a WeakMap.
        void WeakMapConstructor(Value* out, CallContext* context)
        {
            ConstructMapLike(out, context, static_cast<uint8_t>(ObjectKind::WeakMap), IntrinsicSlot::WeakMapPrototype,
                             "WeakMap");
        }
        void WeakMapGet(Value* out, CallContext* context)
        {
            CollectionObject* map = context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.get"));
            // The inserting methods refuse such a key, so the answer is undefined without a
            // lookup: map.get(1) does not throw.
            if (!CanBeHeldWeakly(context->runtime, *context->Argument(0)))
                *out = Value();
            else
                map->Get(*out, *context->Argument(0));
        }
        void WeakMapSet(Value* out, CallContext* context)
        {
            CollectionObject* map = context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.set"));
            // The check comes before the insertion, so a rejected key leaves the map as it was.
            if (!CanBeHeldWeakly(context->runtime, *context->Argument(0)))
                ThrowWeakKeyError(context->runtime, WeakMapKeyError, *context->Argument(0));
            // The callback then answers with its receiver, which lets a script chain calls such as
            // map.set(a, 1).set(b, 2).
            map->Set(*context->Argument(0), *context->Argument(1));
            *out = *context->thisValue;
        }
        // The && stops at an unsuitable key, so Has is asked only about keys that could have been
        // stored, and the answer for the others is false.
        void WeakMapHas(Value* out, CallContext* context)
        {
            CollectionObject* map = context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.has"));
            *out = Value::Boolean(CanBeHeldWeakly(context->runtime, *context->Argument(0)) && map->Has(*context->Argument(0)));
        }
        // As with has, an unsuitable key gives false without reaching the collection.
        void WeakMapDelete(Value* out, CallContext* context)
        {
            CollectionObject* map =
                context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.delete"));
            *out = Value::Boolean(CanBeHeldWeakly(context->runtime, *context->Argument(0)) &&
                                  map->Delete(*context->Argument(0)));
        }
        void WeakMapGetOrInsert(Value* out, CallContext* context)
        {
            CollectionObject* map =
                context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.getOrInsert"));
            // This method may insert, so it follows the rule of set and throws, where get would
            // answer undefined.
            if (!CanBeHeldWeakly(context->runtime, *context->Argument(0)))
                ThrowWeakKeyError(context->runtime, WeakMapKeyError, *context->Argument(0));
            // The second argument is the value itself, not a function that makes one, so it needs
            // no callability check.
            CollectionGetOrInsert(*out, map, *context->Argument(0), *context->Argument(1));
        }
        void WeakMapGetOrInsertComputed(Value* out, CallContext* context)
        {
            CollectionObject* map =
                context->ThisCollection(ObjectKind::WeakMap, core::StringView("WeakMap.prototype.getOrInsertComputed"));
            // Not read again, but needed: map is a plain pointer, and the callback can run script
            // while the collection is still in use. This copy of the receiver holds on to it until
            // the call ends.
            const Value held = *context->thisValue;
            if (!CanBeHeldWeakly(context->runtime, *context->Argument(0)))
                ThrowWeakKeyError(context->runtime, WeakMapKeyError, *context->Argument(0));
            // Checked after the key, so a call with both a bad key and a non-callable second
            // argument reports the key. Both checks run before the callback can, so neither
            // failure has side effects from it.
            RequireCallable(context->runtime, *context->Argument(1));
            CollectionGetOrInsertComputed(*out, context->runtime, map, *context->Argument(0), *context->Argument(1));
        }

        // The counterpart of WeakMapConstructor, using the set-like helper, whose input supplies
        // keys alone.
        void WeakSetConstructor(Value* out, CallContext* context)
        {
            ConstructSetLike(out, context, static_cast<uint8_t>(ObjectKind::WeakSet), IntrinsicSlot::WeakSetPrototype,
                             "WeakSet");
        }
        void WeakSetAdd(Value* out, CallContext* context)
        {
            CollectionObject* set = context->ThisCollection(ObjectKind::WeakSet, core::StringView("WeakSet.prototype.add"));
            // The wording differs from the map's message, so the pattern is given here; this is
            // its one use.
            if (!CanBeHeldWeakly(context->runtime, *context->Argument(0)))
                ThrowWeakKeyError(context->runtime, "Invalid value used in weak set: {0}", *context->Argument(0));
            // The set stores its members as keys, and the undefined value is only a filler for the
            // shared map-style storage.
            set->Set(*context->Argument(0), Value());
            *out = *context->thisValue;
        }
        // Membership is the presence of the key, so the undefined value stored by add plays no
        // part in the answer.
        void WeakSetHas(Value* out, CallContext* context)
        {
            CollectionObject* set = context->ThisCollection(ObjectKind::WeakSet, core::StringView("WeakSet.prototype.has"));
            *out = Value::Boolean(CanBeHeldWeakly(context->runtime, *context->Argument(0)) && set->Has(*context->Argument(0)));
        }
        void WeakSetDelete(Value* out, CallContext* context)
        {
            CollectionObject* set =
                context->ThisCollection(ObjectKind::WeakSet, core::StringView("WeakSet.prototype.delete"));
            *out = Value::Boolean(CanBeHeldWeakly(context->runtime, *context->Argument(0)) &&
                                  set->Delete(*context->Argument(0)));
        }
    }

    // Builds both prototypes in the runtime's current realm. The realm's Object.prototype must
    // exist already, because it becomes the parent of each.
    void SetUpWeakCollections(Runtime* runtime)
    {
        Object* objectPrototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype);
        // One row per method; length is the number scripts see as the function's length property,
        // not a limit on the arguments passed.
        struct WeakMethod
        {
            const char* name;
            NativeCallback callback;
            int32_t length;
        };

        // The reference keeps the new prototype alive while the constructor and the methods are
        // attached to it.
        CellRef weakMapPrototype = NewTaggedPrototype(runtime, objectPrototype, IntrinsicSlot::WeakMapPrototype, "WeakMap");
        // The length is 0 because the iterable argument is optional.
        runtime->NewConstructor(core::StringView("WeakMap"), WeakMapConstructor, 0, weakMapPrototype.As<Object>());
        static constexpr WeakMethod WeakMapMethods[] = {
            {"get", WeakMapGet, 1},
            {"set", WeakMapSet, 2},
            {"has", WeakMapHas, 1},
            {"delete", WeakMapDelete, 1},
            {"getOrInsert", WeakMapGetOrInsert, 2},
            {"getOrInsertComputed", WeakMapGetOrInsertComputed, 2},
        };
        for (const WeakMethod& method : WeakMapMethods)
            runtime->DefineNativeMethodOnDemand(weakMapPrototype.As<Object>(), core::StringView(method.name), method.callback,
                                                method.length, nullptr);

        // The same steps as for WeakMap, with the set's own prototype slot, so the two collections
        // share no prototype methods.
        CellRef weakSetPrototype = NewTaggedPrototype(runtime, objectPrototype, IntrinsicSlot::WeakSetPrototype, "WeakSet");
        runtime->NewConstructor(core::StringView("WeakSet"), WeakSetConstructor, 0, weakSetPrototype.As<Object>());
        static constexpr WeakMethod WeakSetMethods[] = {
            {"add", WeakSetAdd, 1},
            {"has", WeakSetHas, 1},
            {"delete", WeakSetDelete, 1},
        };
        for (const WeakMethod& method : WeakSetMethods)
            runtime->DefineNativeMethodOnDemand(weakSetPrototype.As<Object>(), core::StringView(method.name), method.callback,
                                                method.length, nullptr);
    }
}
