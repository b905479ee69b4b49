#pragma once

// Functions made from source text at run time: the Function constructor and
// the GeneratorFunction, AsyncFunction and AsyncGeneratorFunction
// constructors all come here with their kind, so calling and constructing
// them behave alike.
//
// The parameters (each argument but the last, joined with ",") and the body
// (the last argument) are converted in argument order; an exception from a
// conversion passes and stops the rest. The joined text of one function
// declaration is parsed as a whole: a text that does not parse is a
// SyntaxError with the parser's message alone (no position), and a text that
// is not exactly one function declaration is the SyntaxError "The parameters
// and the body do not make a function". A joined text above 2^28 UTF-16 units
// is the RangeError "Invalid string length", refused before it is built. The
// result closes over the realm's global environment; its prototype comes from
// new.target (exceptions of that Get pass) or is the kind's intrinsic.

#include <cstdint>

namespace javascript
{
    class Value;
    struct CallContext;

    // Kind 0 a plain function, 1 a generator, 2 an async function, 3 an async
    // generator.
    void CreateDynamicFunction(Value* out, CallContext* context, int32_t kind);

    // The native body of the Function constructor.
    void FunctionConstructor(Value* out, CallContext* context);
}
