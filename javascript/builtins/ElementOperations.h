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

#include "core/Array.h"
#include "javascript/runtime/Shape.h"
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

    // Where a walk over the indexes of an object may go without skipping a step anyone could see.
    // For an array or a plain ordinary object whose prototypes are arrays or plain ordinary objects
    // too (none delegates or answers for keys of its own), an index that neither the object nor a
    // prototype has is absent with nothing run: HasProperty says false, Get gives undefined,
    // Delete does nothing. A walk may then pass from one element the chain has to the next, which
    // is what lets a sparse array of a huge length, or an array-like of a length past the last
    // array index, be copied, searched or moved in the time of its elements, also when
    // Array.prototype holds one. Any other object (a proxy, a host's, a string wrapper) or
    // prototype chain takes every index.
    //
    // Within an array's dense vector every index is taken (that vector is as long as its memory);
    // beyond it, and for an ordinary object, the element keys of each property table on the chain
    // (array indexes, and integer keys up to 2^53 past them) are kept sorted with the table's shape
    // and version and made again when those change, but only after as many single steps as the
    // table has entries (which gathering them walks): script that changes a table at every step
    // then costs what a walk of every index costs, no more. Asked again at every step, so that
    // what script run by a step adds to the object or its prototypes is found.
    class ElementCursor
    {
    public:
        explicit ElementCursor(Object* object) noexcept { m_own.object = object; }
        ~ElementCursor() { delete[] m_prototypes; }
        ElementCursor(const ElementCursor&) = delete;
        ElementCursor& operator=(const ElementCursor&) = delete;

        // The least index in [from, end) the object may have, else end.
        double Next(double from, double end);
        // The greatest index in [0, from] the object may have, else -1.
        double Previous(double from);
        // True when a step of the walk's own (HasProperty, Get, Set, Delete) at the index can run
        // no script: the walk may then Accept its changes.
        bool StepIsQuiet(double index);
        // After quiet steps of the walk's own whose changes all lie at indexes it has passed: the
        // kept indexes stay good for the rest of the walk though the table changed.
        void Accept() noexcept;

    private:
        // The kept element keys of one table of the chain.
        struct Level
        {
            Object* object = nullptr;
            ShapeRef shape;
            uint64_t version = 0;
            bool known = false;
            // Single steps left before the kept keys are made again.
            uint64_t stepsBeforeRemaking = 0;
            core::Array<uint32_t> indexes;
            core::Array<uint32_t> accessors;
            // Integer keys from 4294967295 up, which are no array indexes.
            core::Array<double> large;
        };
        // The prototypes a walk may ask besides the object.
        static constexpr uint32_t PrototypeLevelLimit = 4;

        // True when the chain lets the walk pass over absent indexes; the levels are then the
        // object and its prototypes that may hold elements (every prototype for a walk past the
        // last array index, whose keys no flag tells of).
        bool Skips(bool large);
        // The level's kept keys answer for its table now (made again when due).
        static bool Known(Level& level);
        // As Next and Previous, for one level; from itself when it does not know.
        static double LevelNext(Level& level, double from, double end);
        static double LevelPrevious(Level& level, double from);

        Level& LevelAt(uint32_t i) noexcept { return i == 0 ? m_own : m_prototypes[i - 1]; }

        // The object's own inline; the prototypes' made when a walk first needs them (recursive
        // built-ins, a join of nested arrays, keep one cursor in each native frame).
        Level m_own;
        Level* m_prototypes = nullptr;
        uint32_t m_levelCount = 1;
    };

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
