#pragma once

// URL, URLSearchParams and the URLSearchParams iterator for windows and workers. A URL object holds
// one parsed browser::URL and its searchParams object, tied both ways: every change of the list
// rewrites the URL's query, and setting href or search refills the list. A URLSearchParams object
// made by its constructor holds a list of its own.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the argument
// count message, "Failed to construct 'URL': Invalid URL '{0}'" and the other construction and
// conversion messages; exceptions of ToString, getters, iterators and callbacks pass through.
// Objects keep their state when a step throws. Allocation raises core::OutOfMemory. The thread of
// the global's agent only.

#include "core/Array.h"
#include "core/String.h"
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

    // The interface objects' behaviour.
    void ConstructURL(javascript::Value* out, javascript::CallContext* context);
    void ConstructURLSearchParams(javascript::Value* out, javascript::CallContext* context);

    // The members of the three interfaces, URL.parse and URL.canParse, and the global "webkitURL".
    void InstallURLBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // The (name, value) list of a URLSearchParams object, null for any other value; valid until
    // script runs again.
    const core::StringPairArray* SearchParamsList(const javascript::Value& value) noexcept;

    // ToString of the value as UTF-8, each unpaired surrogate as U+FFFD.
    core::String ToUSVString(javascript::Runtime* runtime, const javascript::Value& value);
}
