#pragma once

// The Map, Set, WeakMap and WeakSet families over javascript::CollectionObject:
// constructors, prototype methods, the Map and Set iterators, the set methods
// with set-like arguments, and grouping. Installed by
// javascript::Runtime::SetUpCollections (declared on the runtime).
//
// Errors are javascript::ThrownValue: TypeErrors "Method {0} called on
// incompatible receiver {1}", "Constructor {0} requires 'new'", "'{0}'
// returned for property '{0}' of object is not a function", "{0} is not a
// function", "Invalid value used as weak map key: {0}", "Invalid value used
// in weak set: {0}", "Cannot group {0}", the set-like checks of GetSetRecord,
// and whatever callbacks, adders, getters and iterators throw (a native walk
// ends and an iterator is closed first where the language closes it).

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class CollectionObject;
    class Runtime;
    struct CallContext;

    // A copy of the value with -0 replaced by +0.
    Value CanonicalizeKeyedCollectionKey(const Value& value) noexcept;

    // The shared steps of the four families (the intrinsic is a numbered
    // realm slot, the name the constructor's).
    CollectionObject* CreateCollection(CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name,
                                       CellRef& holder);
    void ConstructMapLike(Value* out, CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name);
    void ConstructSetLike(Value* out, CallContext* context, uint8_t kind, uint32_t prototypeSlot, const char* name);
    void CollectionGetOrInsert(Value& out, CollectionObject* collection, const Value& key, const Value& value);
    void CollectionGetOrInsertComputed(Value& out, Runtime* runtime, CollectionObject* collection, const Value& key,
                                       const Value& callback);
    // An ordinary object with the parent as prototype and the tag as its
    // Symbol.toStringTag (configurable only), stored in the realm slot.
    CellRef NewTaggedPrototype(Runtime* runtime, class Object* parent, uint32_t slot, const char* tag);

    // A new Set of the current realm, with the live keys of source in order
    // when one is given.
    CellRef NewSetFromCollection(Runtime* runtime, CollectionObject* source);

    // The groups of an iterable in a new Map of the current realm: keys as
    // property keys (Object.groupBy) or as returned (Map.groupBy).
    CellRef GroupBy(Runtime* runtime, const Value& items, const Value& callback, bool propertyKeys);

    // The set methods (union, intersection, ...), defined on Set.prototype by
    // the set-up.
    void DefineSetMethods(Runtime* runtime, class Object* setPrototype);
    // WeakMap and WeakSet with their prototypes.
    void SetUpWeakCollections(Runtime* runtime);
}
