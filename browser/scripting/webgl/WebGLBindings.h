#pragma once

// The WebGL script interfaces: context creation for a canvas, and the install function that puts
// the constants, accessors and methods of WebGLRenderingContext (also on WebGL2RenderingContext,
// which then gets the WebGL 2 ones),
// the object interfaces, WebGLActiveInfo, WebGLShaderPrecisionFormat and the extension objects on
// a new global's prototypes.
//
// Creation throws the TypeErrors of the attributes dictionary before anything is made; a context
// that cannot be had gives null after a trusted "webglcontextcreationerror" at the canvas.
// Allocation raises core::OutOfMemory. Runs on the global's thread.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::canvas
{
    class CanvasSurface;
}

namespace browser::dom
{
    class Element;
}

namespace browser::webgl
{
    struct ContextAttributes;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Fills the record (set to the defaults by the caller) from getContext's attributes argument.
    void ReadContextAttributes(javascript::CallContext* call, const javascript::Value& attributes,
                               webgl::ContextAttributes& out);
    // The context wrapper for the surface (version 0 WebGL 1, 1 WebGL 2), or null; canvas is the
    // element or OffscreenCanvas value, the target of the context events.
    javascript::Value CreateWebGLContext(javascript::CallContext* call, canvas::CanvasSurface* surface,
                                         const javascript::Value& canvas, uint8_t version,
                                         const javascript::Value& attributes);
    // getContext("webgl" / "experimental-webgl" / "webgl2") of a canvas element whose wrapper is
    // the receiver: the cached context of that version, a new one, or null.
    javascript::Value GetCanvasWebGLContext(javascript::CallContext* call, dom::Element& element, uint8_t version,
                                            const javascript::Value& attributes);

    // Puts the WebGL 1 and 2 members on the window's (or worker's) WebGL prototypes.
    void InstallWebGL(javascript::Runtime* runtime, ScriptWindow& window);
}
