#pragma once

// Web Crypto's script objects: the global's Crypto object with its SubtleCrypto object, and
// the members of SubtleCrypto, Crypto ("subtle") and CryptoKey on a global's prototypes.
//
// Every SubtleCrypto method returns a promise and never throws a script exception: argument and
// algorithm errors reject the promise before the method returns, errors of the operation reject
// it in a later task of the global's event loop, where every success is settled too. The work
// itself runs at once on the calling thread. Errors that are no script exceptions (out of
// memory, a script stopped at its deadline) leave the method and the promise stays pending.
// Nothing is locked; everything runs on the thread of the global's runtime.

#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Puts "subtle" on the Crypto prototype, the CryptoKey accessors and the twelve SubtleCrypto
    // methods on the window's prototypes. Once per global, after its interface objects exist.
    void DefineCrypto(javascript::Runtime* runtime, ScriptWindow& window);
    // A new Crypto object whose "subtle" holds a new SubtleCrypto object (counted).
    javascript::CellRef NewCryptoObjects(javascript::Runtime* runtime, ScriptWindow& window);
    // For a global that is not a secure context: drops "subtle" from the Crypto prototype and
    // the SubtleCrypto and CryptoKey interface objects from the global.
    void RemoveSubtleCrypto(javascript::Runtime* runtime, javascript::Object* global, ScriptWindow& window);
    // TypeError "Illegal invocation" unless the call's this is a Crypto object.
    void ThisCrypto(const javascript::CallContext& context);
}
