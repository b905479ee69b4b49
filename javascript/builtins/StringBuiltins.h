#pragma once

// String, its static methods and String.prototype, installed once per realm
// by Runtime::InstallStringBuiltins, and the routines its methods share.
// Positions and lengths count UTF-16 code units. Script-visible failures are
// TypeErrors and RangeErrors thrown as javascript::ThrownValue; what
// conversions, user methods and RegExp code throw passes through unchanged.
// No built string exceeds PrimitiveString::MaxLength ("Invalid string
// length" is thrown before the text is built).

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
    struct CallContext;

    // TypeError "String.prototype.{0} called on null or undefined" for a
    // nullish this.
    void RequireObjectCoercibleThis(const CallContext& context, const char* name);
    // RequireObjectCoercibleThis, then ToString(this).
    StringRef CoercibleThisString(const CallContext& context, const char* name);
    // The first i >= from where t occurs in s, or -1.
    int64_t StringIndexOf(const PrimitiveString& s, const PrimitiveString& t, uint64_t from) noexcept;
    bool StringMatchesAt(const PrimitiveString& s, const PrimitiveString& t, uint64_t at) noexcept;
    // An integer position clamped to 0 .. length (NaN gives 0).
    uint64_t ClampIndex(double x, uint64_t length) noexcept;
    // The code point at i (a surrogate pair combined) and its unit count.
    uint32_t CodePointAt(const PrimitiveString& s, uint64_t i, uint32_t& units) noexcept;
    // Units start .. end - 1: s itself when that is all of it, the shared
    // empty string when empty.
    StringRef StringSlice(Runtime* runtime, PrimitiveString* s, uint64_t start, uint64_t end);

    // The pattern, case and Unicode methods of String.prototype.
    void StringPrototypeSplit(Value* out, CallContext* context);
    void StringPrototypeReplace(Value* out, CallContext* context);
    void StringPrototypeReplaceAll(Value* out, CallContext* context);
    void StringPrototypeMatch(Value* out, CallContext* context);
    void StringPrototypeMatchAll(Value* out, CallContext* context);
    void StringPrototypeSearch(Value* out, CallContext* context);
    void StringPrototypeToUpperCase(Value* out, CallContext* context);
    void StringPrototypeToLowerCase(Value* out, CallContext* context);
    void StringPrototypeNormalize(Value* out, CallContext* context);
    // Compares with the default collator options; locales and options are
    // not read until Intl.Collator exists.
    void StringPrototypeLocaleCompare(Value* out, CallContext* context);
    void StringPrototypeIsWellFormed(Value* out, CallContext* context);
    void StringPrototypeToWellFormed(Value* out, CallContext* context);
}
