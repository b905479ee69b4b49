#pragma once

// The canvas element's script members, the two 2D rendering context interfaces
// (CanvasRenderingContext2D and OffscreenCanvasRenderingContext2D) and their companions
// CanvasGradient, CanvasPattern, Path2D, ImageData and TextMetrics, over the software canvas of
// browser/canvas/.
//
// DefineCanvasBindings runs for every new global, window or worker, after the interface table made
// the prototypes. The WebGL bindings hook their contexts into getContext through
// SetCanvasWebGLHooks; until they do, the WebGL ids give null.
//
// Failures are script exceptions with the platform's texts: TypeError "Illegal invocation" for a
// wrong receiver, the argument-count TypeError, DOMExceptions by name (InvalidStateError,
// SecurityError, IndexSizeError, SyntaxError, NotSupportedError). Non-finite numbers given to the
// drawing and path members are ignored silently. Allocation raises core::OutOfMemory. Everything
// runs on the thread of the global's agent.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class Runtime;
}

namespace browser::dom
{
    class Element;
}

namespace browser::canvas
{
    class CanvasSurface;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // Defines the members of the canvas interfaces on the global's prototypes.
    void DefineCanvasBindings(javascript::Runtime* runtime, ScriptWindow& window);

    // The interface objects' behaviour.
    void ConstructImageData(javascript::Value* out, javascript::CallContext* context);
    void ConstructPath2D(javascript::Value* out, javascript::CallContext* context);
    void ConstructOffscreenCanvas(javascript::Value* out, javascript::CallContext* context);

    // What the WebGL bindings give the canvas. getContext: for "webgl", "experimental-webgl"
    // (webgl2 false) and "webgl2" on a canvas element that is no placeholder; it keeps its context in
    // the element wrapper's Context slot, where a 2D context may already be, and gives null when the
    // slot holds anything but a WebGL context of that version. makeContextObject: a WebGL context
    // wrapper over any surface (OffscreenCanvas), or null when none can be made.
    struct CanvasWebGLHooks
    {
        void (*getContext)(javascript::Value* out, javascript::CallContext* context, dom::Element* canvas, bool webgl2,
                           const javascript::Value& options) = nullptr;
        void (*makeContextObject)(javascript::Value* out, javascript::CallContext* context,
                                  canvas::CanvasSurface* surface, const javascript::Value& canvas, bool webgl2,
                                  const javascript::Value& options) = nullptr;
    };
    // Installs the hooks for every global from now on (the WebGL bindings call it from their own
    // define function; the last call wins).
    void SetCanvasWebGLHooks(const CanvasWebGLHooks& hooks) noexcept;

    // A change of an element's attribute: a canvas element's "width" or "height" resizes its surface
    // (not for a placeholder of an OffscreenCanvas, whose size stays fixed).
    void CanvasAttributeChanged(dom::Element* element, core::StringView name);

    // Copies the changed frames of the runtime's OffscreenCanvases that stand for placeholder canvas
    // elements into their shared frames (after the due tasks of a turn).
    void PublishOffscreenFrames(javascript::Runtime* runtime);

    // A PNG file of the surface's picture; false for a width or height of 0.
    bool EncodeCanvasPNG(canvas::CanvasSurface& surface, core::Array<uint8_t>& bytes);

    // An ImageData of width x height straight-alpha pixels: the bytes moved in, or zeros when bytes
    // is null; the prototype may be null.
    javascript::Value MakeImageData(javascript::Runtime* runtime, uint32_t width, uint32_t height,
                                    core::Array<uint8_t>* bytes, javascript::Object* prototype);
    // A picture source of a WebGL upload as ReadTexImageSource reads it: straight-alpha RGBA8 rows
    // from pixels, rowPitch bytes apart; imageStride is left 0 for the WebGL bindings to set;
    // fromBitmap and bitmapPremultiplied say whether it is an ImageBitmap and whether that bitmap was
    // made with premultiplyAlpha "premultiply". All zero when nothing was read.
    struct TexImageSourceView
    {
        uint32_t width = 0;
        uint32_t height = 0;
        const uint8_t* pixels = nullptr;
        uint64_t rowPitch = 0;
        int64_t imageStride = 0;
        uint8_t fromBitmap = 0;
        uint8_t bitmapPremultiplied = 0;
    };
    enum TexImageSourceStatus : uint8_t
    {
        TexImageSourceUsable = 0,
        TexImageSourceNotReady = 1,
        TexImageSourceUnusable = 2,
        TexImageSourceNotOriginClean = 3,
        TexImageSourceNotAccepted = 4,
    };
    // An ImageBitmap, ImageData, canvas element, OffscreenCanvas or picture element as a WebGL
    // upload source; the view points into the source, valid until script runs again. Raises only
    // core::OutOfMemory.
    TexImageSourceStatus ReadTexImageSource(const javascript::CallContext& context, const javascript::Value& value,
                                            TexImageSourceView& view);

    // The size and pixels of an ImageData value (pixels null when its buffer is detached); false for
    // any other value.
    bool ReadImageDataValue(const javascript::Value& value, uint32_t& width, uint32_t& height,
                            const uint8_t*& pixels) noexcept;
}
