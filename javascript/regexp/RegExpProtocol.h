#pragma once

// The RegExp protocol methods that the String built-ins reach through the
// well-known symbols: match, replace (with GetSubstitution, which String's
// replace also uses for plain string patterns), split and search, each with
// a fast path for RegExp objects whose observable lookups may be skipped.
// A fast path gives exactly the generic result, exceptions and final
// lastIndex.
//
// Script-visible errors are thrown as javascript::ThrownValue (TypeError for
// a bad receiver or a read-only lastIndex, RangeError for an over-long flags
// text); conversions, getters, exec and replacer calls may throw anything
// script throws. Allocation failure raises core::OutOfMemory.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class RegExpObject;
    class Runtime;
    struct CallContext;

    // Whether "flags" and the eight flag getters of the current realm's
    // RegExp.prototype are the built-in ones.
    bool HasBuiltinFlagGetters(Runtime* runtime);

    Value RegExpPrototypeMatch(Runtime* runtime, Object* regexp, const Value& string);
    Value RegExpFastMatch(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject);
    Value RegExpPrototypeReplace(Runtime* runtime, Object* regexp, const Value& string, const Value& replaceValue);
    // captures: string or undefined values, capture 1 first; namedCaptures
    // undefined or an object.
    StringRef GetSubstitution(Runtime* runtime, PrimitiveString* matched, PrimitiveString* str, uint64_t position,
                              const ValueArray& captures, const Value& namedCaptures, PrimitiveString* replacement);
    Value RegExpPrototypeSplit(Runtime* runtime, Object* regexp, const Value& string, const Value& limit);
    Value RegExpPrototypeSearch(Runtime* runtime, Object* regexp, const Value& string);

    void RegExpSymbolMatch(Value* out, CallContext* context);
    void RegExpSymbolReplace(Value* out, CallContext* context);
    void RegExpSymbolSplit(Value* out, CallContext* context);
    void RegExpSymbolSearch(Value* out, CallContext* context);
    void RegExpSymbolMatchAll(Value* out, CallContext* context);
    // next of %RegExpStringIteratorPrototype%.
    void RegExpStringIteratorNext(Value* out, CallContext* context);
}
