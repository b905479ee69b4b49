#include <cstdint>

namespace javascript
{
    // The built-ins script: methods written in script (those that take
    // callbacks), compiled once per runtime and run once per realm. Its
    // completion value is an object whose "ArrayPrototype" object holds the
    // methods each realm's Array.prototype receives. The built-in families
    // add their methods here as pieces; the pieces are joined in order.
    extern const char* const BuiltinsScriptPieces[] = {
        "'use strict';\n",
        "({\n",
        "    ArrayPrototype: {},\n",
        "});\n",
    };
    extern const uint32_t BuiltinsScriptPieceCount = sizeof BuiltinsScriptPieces / sizeof BuiltinsScriptPieces[0];
}
