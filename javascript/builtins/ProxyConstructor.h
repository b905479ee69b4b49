#pragma once

// The Proxy constructor and Proxy.revocable: making proxies and the revoke
// functions that cut a proxy off from its target and handler. The proxy
// object itself is javascript::ProxyObject.
//
// Errors are TypeErrors thrown as javascript::ThrownValue: "Cannot create
// proxy with a non-object as target or handler", and "Constructor Proxy
// requires 'new'" for a plain call of Proxy.

#include "javascript/runtime/Value.h"

namespace javascript
{
    class Runtime;

    // A new proxy (counted) over the target and the handler.
    CellRef ProxyCreate(Runtime* runtime, const Value& target, const Value& handler);
}
