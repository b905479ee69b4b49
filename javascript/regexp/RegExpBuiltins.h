#pragma once

// The script-facing RegExp built-ins: the constructor, RegExp.escape, the
// prototype methods (exec, test, toString, compile and the protocol methods
// under the well-known symbols), the accessors of RegExp.prototype, and
// InstallRegExp, which puts them into the current realm and records the
// functions the fast paths compare against (RegExpRealmSlot).
//
// Each native is a javascript::NativeCallback; script-visible errors are
// thrown as javascript::ThrownValue (TypeError for a bad receiver or
// argument, the SyntaxErrors of RegExpInitialize), and what conversions,
// getters and script callbacks throw passes through. Set-up raises only
// core::OutOfMemory.

#include <cstdint>

namespace javascript
{
    class Runtime;
    class Value;
    struct CallContext;

    // One row of the flag table: property name, letter, well-known name index.
    struct RegExpFlagRow
    {
        const char* name;
        char16_t letter;
        uint8_t wellKnown;
    };
    extern const RegExpFlagRow RegExpFlagTable[8];

    // The one native that returns its this value ([Symbol.species] getters).
    void ReturnThis(Value* out, CallContext* context);

    void RegExpConstructor(Value* out, CallContext* context);
    void RegExpEscape(Value* out, CallContext* context);
    void RegExpPrototypeExec(Value* out, CallContext* context);
    void RegExpPrototypeTest(Value* out, CallContext* context);
    void RegExpPrototypeToString(Value* out, CallContext* context);
    void RegExpPrototypeCompile(Value* out, CallContext* context);
    void RegExpFlagGetter(Value* out, CallContext* context);
    void RegExpFlagsGetter(Value* out, CallContext* context);
    void RegExpSourceGetter(Value* out, CallContext* context);

    // Completes RegExp in the current realm (its prototype already exists).
    void InstallRegExp(Runtime* runtime);
}
