#pragma once

// What the Cache API keeps of a fetch Request or Response (the cache store's plain records) and
// the new objects it makes of them again.
//
// RequestFromValue and FetchFromValue run the Request constructor's or fetch()'s steps on one value
// and let the exceptions of that script pass (javascript::ThrownValue; fetch() itself only
// rejects). The others never throw script exceptions. Allocation raises core::OutOfMemory. The
// thread of the agent whose runtime is given, inside a script call.

#include "browser/storage/CacheStorage.h"
#include "core/Array.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    class RequestObject;
    class ResponseObject;

    javascript::Value RequestFromValue(javascript::CallContext& context, const javascript::Value& value);
    javascript::Value FetchFromValue(javascript::CallContext& context, const javascript::Value& value);
    // The fields of a Request (not its body, signal or keepalive flag) and of a Response (its
    // has-body flag but not its bytes), header names lowercased.
    void StoreRequestRecord(const RequestObject& request, CachedRequest& record);
    void StoreResponseRecord(const ResponseObject& response, CachedResponse& record);
    // New objects of the current global with immutable headers; a Request gets a signal that
    // follows nothing, a Response a copy of the record's body bytes.
    javascript::Value RequestFromStored(javascript::CallContext& context, const CachedRequest& record);
    javascript::Value ResponseFromStored(javascript::CallContext& context, const CachedResponse& record);
    // Appends the pairs of a Headers object in list order, names lowercased.
    void CopyHeaderListLowered(const javascript::Value& headers, core::StringPairArray& list);
    // A new Headers object of the current global, immutable, holding the pairs.
    javascript::CellRef MakeImmutableHeaders(javascript::Runtime* runtime, const core::StringPairArray& list);
}
