#pragma once

// DOMTokenList: one attribute of an element seen as an ordered set of tokens (classList shows
// "class", part "part", relList "rel", blocking "blocking"). A list keeps no tokens: every member
// reads the attribute as it is and writes the set back through SetAttributeForScript, so it
// follows every change of the attribute whatever made it. Each element has one list per
// attribute, kept in its wrapper's cache.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, DOMException
// "SyntaxError" for an empty token and "InvalidCharacterError" for one holding ASCII whitespace
// (thrown before the attribute is touched), TypeError "The document of the node is gone" for a
// write through a list whose element is gone, and the TypeError of "supports" for lists without
// supported tokens. Main thread only.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;
    enum class CachedSlotKind : uint8_t;

    // The tokens of the text in order, without repeats; ASCII whitespace (tab, line feed, form
    // feed, carriage return, space) separates them.
    core::Array<core::String> ParseOrderedSet(core::StringView text);
    // The getter body of a token-list accessor: the receiver element's list for the attribute
    // (a C string that outlives the list), made and cached under the kind on first read.
    javascript::Value GetTokenList(const javascript::CallContext& context, CachedSlotKind kind, const char* attribute);

    // The DOMTokenList members and Element's classList and part.
    void DefineTokenListInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
}
