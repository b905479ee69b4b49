#pragma once

// XMLHttpRequest for windows and workers: the XMLHttpRequestEventTarget, XMLHttpRequestUpload and
// XMLHttpRequest interfaces, open and the request headers, send through the page's fetch job
// (asynchronously on the event loop, or blocking the agent's thread for a synchronous request),
// the event sequences of every outcome, and the views of the response (text, documents made by the
// HTML and XML parsers, JSON, ArrayBuffer and Blob).
//
// The response body always arrives whole, so a successful request has one "progress" event of the
// response and no partial text. A timeout is enforced by a timer armed at send: when it runs out the
// request ends with "timeout" and whatever the fetch answers later is dropped.
//
// Failures reach script as exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// argument-count TypeErrors, and DOMExceptions (InvalidStateError, SyntaxError, SecurityError,
// InvalidAccessError; NetworkError and TimeoutError from a synchronous send). Bad response data
// never throws: invalid text becomes U+FFFD, bad XML or JSON gives null. Allocation raises
// core::OutOfMemory. Everything runs on the thread of the agent that owns the global.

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

    namespace XMLHttpRequestInterfaceId
    {
        constexpr uint32_t EventTarget = 186;
        constexpr uint32_t Upload = 187;
        constexpr uint32_t Request = 188;
    }

    // The XMLHttpRequest interface object's behaviour.
    void ConstructXMLHttpRequest(javascript::Value* out, javascript::CallContext* context);
    // The members of the three interfaces on the global's prototypes.
    void InstallXMLHttpRequestBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // A request Content-Type with every charset parameter other than "utf-8" rewritten to "UTF-8";
    // the rest of the value keeps its spelling and spacing.
    core::String SetCharsetToUTF8(core::StringView contentType);
    // The total of a response's progress events from its combined Content-Length: 0 when absent,
    // malformed, or when the listed lengths disagree.
    double ExtractContentLength(const core::StringPairArray& headers);
}
