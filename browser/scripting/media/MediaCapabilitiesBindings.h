#pragma once

// navigator.mediaCapabilities of windows and dedicated workers: decodingInfo and encodingInfo
// convert their dictionary argument, check it against the configuration rules and answer in a
// later task of the caller's event loop whether the engine decodes it, smoothly and
// power-efficiently. Every failure rejects the returned promise; nothing throws out of the
// methods. Encoding is never supported; encrypted media neither.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Defines the methods on the global's MediaCapabilities prototype and returns the global's one
    // MediaCapabilities object (undefined when the global has no such interface).
    javascript::Value InstallMediaCapabilities(javascript::Runtime* runtime, ScriptWindow& window);
}
