#pragma once

// Opening, closing and naming windows: the window's "open" (with its features string), "close",
// and "opener". The bindings find their pages through the page controller and hand new windows
// and closes to the top page's navigation handler; they never make pages themselves.
//
// Failures are script exceptions: DOMException "SyntaxError" for an "open" URL that does not
// parse against a valid base, TypeError "Cannot replace the property 'opener' of the window" when
// the global refuses, "Illegal invocation" for a wrong receiver; ToString errors of the arguments
// propagate. Opening nothing (during "beforeunload", a URL the page may not load, a handler that
// makes no page) is null, not an error. Allocation raises core::OutOfMemory. Engine thread only.

#include "core/HashMap.h"
#include "core/String.h"

namespace javascript
{
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    using WindowFeatures = core::HashMap<core::String, core::String>;

    // The HTML tokenizer of a features string: names and values ASCII-lower-cased, "screenx",
    // "screeny", "innerwidth", "innerheight" read as "left", "top", "width", "height"; a later
    // name replaces an earlier one.
    WindowFeatures TokenizeWindowFeatures(core::StringView features);
    // Empty, "yes" and "true" are true; otherwise an integer prefix with a non-zero digit.
    bool ParseBooleanFeature(core::StringView value) noexcept;
    // Whether the features (noopener and noreferrer already taken out) ask for a popup.
    bool IsPopupRequested(const WindowFeatures& features);
    // "", "_self", "_parent", "_top" and "_blank", in any ASCII case.
    bool IsTargetKeyword(core::StringView target) noexcept;

    // "opener", "open" and "close" on the window's global, in the set-up's order.
    void InstallWindowOpening(javascript::Runtime* runtime, javascript::Object* global);
}
