#pragma once

// The element operations by numeric index through which the built-ins read
// and write array-likes. Indexes are doubles (lengths up to 2^53 - 1); an
// integer index below 4294967295 goes through the object's indexed
// operations, any other through its property key.
//
// Everything here may run script (getters, setters, proxy traps) and passes
// its exceptions through. GetByIndex, HasPropertyByIndex and
// SetByIndexOrThrow check the stack and tick the interrupt budget first (the
// RangeError "Maximum call stack size exceeded", javascript::Termination).
// The OrThrow forms turn a refusal into a TypeError naming the index.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    class Runtime;

    // ToPropertyKey of the index as a Number (interned).
    StringRef KeyForIndex(Runtime* runtime, double index);
    void GetByIndex(Runtime* runtime, Value& out, Object* object, double index);
    bool HasPropertyByIndex(Runtime* runtime, Object* object, double index);
    // "Cannot define property '{0}'".
    void CreateDataPropertyOrThrow(Runtime* runtime, Object* object, double index, const Value& value);
    // "Cannot assign to read only property '{0}'".
    void SetByIndexOrThrow(Runtime* runtime, Object* object, double index, const Value& value);
    // "Cannot delete property '{0}'".
    void DeletePropertyOrThrow(Runtime* runtime, Object* object, double index);
    // "Cannot assign to read only property 'length'".
    void SetLengthOrThrow(Runtime* runtime, Object* object, double length);
    // Above 2^53 - 1 the TypeError "The array would be too long", above
    // 4294967295 the RangeError "Invalid array length"; else the length.
    double CheckArrayLength(Runtime* runtime, double length);
    // A dense array element or a host's quiet element (Object::
    // GetOwnElementQuietly) directly; otherwise HasPropertyByIndex, then
    // GetByIndex. False when the element is absent.
    bool TryGetIndex(Runtime* runtime, Object* object, double index, Value& out);
    // The TypeError "{0} is not a function" unless the value is callable.
    void RequireCallable(Runtime* runtime, const Value& value);

    // A new array of the length (CheckArrayLength first) in the current realm.
    CellRef ArrayCreate(Runtime* runtime, double length);
    // The array a method of Array.prototype makes from originalArray: its
    // species constructor's, else a plain array; "The array's
    // [Symbol.species] is not a constructor" for a species that cannot construct.
    void ArraySpeciesCreate(Runtime* runtime, Value& out, Object* originalArray, double length);
    // Construct(this, [length]) when the receiver is a constructor (no
    // arguments without a length, length < 0), else a new array.
    void ConstructThisOrArray(Runtime* runtime, Value& out, const struct CallContext& context, double length);
}
