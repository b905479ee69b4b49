#pragma once

// What the WebGL binding files share: the wrappers of a rendering context and of its objects, the
// small data wrappers (uniform location, active info, precision format, extension), the record
// every method fills first (GLCall), the argument converters, the typed-array readers and the
// conversion of query answers back to script values. The methods themselves are rows of the
// method table (WebGLMethodTable.h), whose one routine uses these converters.
//
// Wrappers reach the live browser::webgl::Context only through the canvas surface's holder, so a
// restored context (a new State in the same holder) is what every later call sees.
//
// Failures: receiver, argument-count and argument-type mistakes throw TypeErrors (a
// javascript::ThrownValue) in the web platform's words; GL misuse never throws, it is recorded on
// the Context. Allocation raises core::OutOfMemory. Everything runs on the thread of the global
// whose script called; nothing is locked.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
    class Visitor;
}

namespace browser::canvas
{
    class CanvasSurface;
}

namespace browser::webgl
{
    class Context;
    class Object;
    class Value;
    struct ArrayData;
    struct UniformLocation;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;
}

namespace browser::scripting::webgl_binding
{
    // Interface ids of the WebGL rows.
    constexpr uint32_t RenderingContextInterface = 297; // WebGL 2 is the next one
    constexpr uint32_t ObjectInterface = 299;
    constexpr uint32_t UniformLocationInterface = 312;
    constexpr uint32_t ActiveInfoInterface = 313;
    constexpr uint32_t PrecisionFormatInterface = 314;
    constexpr uint32_t FirstExtensionInterface = 316;
    constexpr uint32_t ExtensionSlots = 26;
    constexpr uint32_t LoseContextExtension = 24;

    extern const uint8_t ContextClassTag;
    extern const uint8_t GLObjectClassTag;
    extern const uint8_t LocationClassTag;
    extern const uint8_t ActiveInfoClassTag;
    extern const uint8_t PrecisionFormatClassTag;
    extern const uint8_t ExtensionClassTag;

    // The interface of an object kind ("WebGLBuffer", ...), also the type text of argument errors.
    const char* GLObjectInterfaceName(uint8_t kind, bool webgl2) noexcept;
    // Its prototype's interface id.
    uint32_t GLObjectInterfaceId(uint8_t kind, bool webgl2) noexcept;

    class GLObject;

    class ContextObject final : public javascript::Object
    {
    public:
        // Takes a reference on the surface; every extension slot undefined, nothing kept.
        ContextObject(javascript::Runtime* runtime, javascript::Object* prototype, canvas::CanvasSurface* surface,
                      const javascript::Value& canvasValue, uint8_t version);
        ~ContextObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        // The live Context of the surface, or null when the surface holds none.
        webgl::Context* GetContext() const noexcept;
        // Holds the wrapper alive while the context's state can reach its object.
        void KeepWrapper(GLObject* wrapper);
        void RebuildKeptWrappers();

        core::String drawingBufferColorSpace;
        core::String unpackColorSpace;
        // Set when a script cancelled the last "webglcontextlost" event.
        uint8_t restorable = 0;
        uint8_t restorePending = 0;
        canvas::CanvasSurface* surface = nullptr;
        javascript::Value canvas;
        uint8_t version = 0;
        javascript::Value extensions[ExtensionSlots];
        core::Array<javascript::Value> kept;
        uint64_t keptMark = 0;
        uint64_t keptGeneration = 0;
    };

    class GLObject final : public javascript::Object
    {
    public:
        GLObject(javascript::Runtime* runtime, javascript::Object* prototype, webgl::Object* made,
                 const char* interface);
        ~GLObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return interfaceName; }

        // The wrappers of the objects the object references now.
        void RefreshReferences();

        bool kept = false;
        core::RCPtr<webgl::Object> object;
        const char* interfaceName = "WebGLObject";
        core::String label;
        core::Array<javascript::Value> references;
    };

    class LocationObject final : public javascript::Object
    {
    public:
        LocationObject(javascript::Runtime* runtime, javascript::Object* prototype, webgl::UniformLocation* record);
        ~LocationObject() override;
        core::StringView ClassName() override { return "WebGLUniformLocation"; }

        core::RCPtr<webgl::UniformLocation> location;
    };

    class ActiveInfoObject final : public javascript::Object
    {
    public:
        ActiveInfoObject(javascript::Runtime* runtime, javascript::Object* prototype);
        core::StringView ClassName() override { return "WebGLActiveInfo"; }

        core::String name;
        int32_t size = 0;
        uint32_t type = 0;
    };

    class PrecisionFormatObject final : public javascript::Object
    {
    public:
        PrecisionFormatObject(javascript::Runtime* runtime, javascript::Object* prototype);
        core::StringView ClassName() override { return "WebGLShaderPrecisionFormat"; }

        int32_t rangeMin = 0;
        int32_t rangeMax = 0;
        int32_t precision = 0;
    };

    class ExtensionObject final : public javascript::Object
    {
    public:
        ExtensionObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t index,
                        const javascript::Value& owner, uint64_t contextNumber);
        // Both sides of the pair with the context object report it, so the collector can free it.
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override;

        uint8_t index = 0;
        // The ContextObject.
        javascript::Value contextObject;
        uint64_t contextNumber = 0;
    };

    // What every method fills first.
    struct GLCall
    {
        javascript::CallContext* call = nullptr;
        javascript::Runtime* runtime = nullptr;
        ContextObject* object = nullptr;
        const char* method = "";
        const char* interfaceName = "WebGLRenderingContext";
        // The receiver of an extension's method, else null.
        ExtensionObject* extension = nullptr;

        const javascript::Value& Argument(uint64_t i) const noexcept;
        uint64_t Count() const noexcept;
        // The Context, null when the surface has none (treated as lost).
        webgl::Context* Context() const noexcept;
        bool Lost() const noexcept;
        bool WebGL2() const noexcept { return object->version != 0; }
        // Records the error unless the context is lost or an error is pending.
        void Error(uint32_t code) const noexcept;
    };

    // The receiver as a context wrapper, else TypeError "Illegal invocation".
    ContextObject* UnwrapContextObject(const javascript::CallContext& context);
    // The receiver check, then the argument count. A device loss the context noticed since the
    // last call queues its "webglcontextlost" event here.
    GLCall UnwrapGLContext(javascript::CallContext* context, const char* method, uint32_t required);
    // The receiver must be the extension of the index.
    GLCall UnwrapGLExtension(javascript::CallContext* context, uint8_t index, const char* method, uint32_t required,
                             ExtensionObject*& extension);

    [[noreturn]] void ThrowGLParameterType(const GLCall& call, uint64_t index, core::StringView type);
    [[noreturn]] void ThrowGLArity(const GLCall& call, core::StringView arities);

    // Argument conversions (an argument past the count is undefined).
    uint32_t ArgUint(const GLCall& call, uint64_t index);
    int32_t ArgInt(const GLCall& call, uint64_t index);
    float ArgFloat(const GLCall& call, uint64_t index);
    bool ArgBool(const GLCall& call, uint64_t index);
    int64_t ArgLongLong(const GLCall& call, uint64_t index);
    core::String ArgString(const GLCall& call, uint64_t index);
    // NaN and infinities give 0; otherwise truncation, reduced modulo 2^64 into the signed range.
    int64_t ConvertToLongLong(double value) noexcept;

    // The object-argument rule: null (or none for a nullable parameter) or an object of the kind,
    // else the parameter-type TypeError. An accepted wrapper is kept alive for the context.
    webgl::Object* ArgGLObject(const GLCall& call, uint64_t index, uint8_t kind, bool nullable);
    template <typename T>
    T* ArgObjectOf(const GLCall& call, uint64_t index, uint8_t kind, bool nullable)
    {
        return static_cast<T*>(ArgGLObject(call, index, kind, nullable));
    }
    // A WebGLUniformLocation argument (TypeError naming "WebGLUniformLocation" otherwise).
    webgl::UniformLocation* ArgLocation(const GLCall& call, uint64_t index, bool nullable);

    // Element spans of the list converters: a typed array of the exact kind in place, anything else
    // iterated into the scratch array.
    struct FloatSpan
    {
        const float* data = nullptr;
        uint64_t count = 0;
        core::Array<float> scratch;
    };
    struct IntSpan
    {
        const int32_t* data = nullptr;
        uint64_t count = 0;
        core::Array<int32_t> scratch;
    };
    struct UintSpan
    {
        const uint32_t* data = nullptr;
        uint64_t count = 0;
        core::Array<uint32_t> scratch;
    };
    void ReadFloat32List(const GLCall& call, uint64_t index, FloatSpan& out);
    void ReadUint32List(const GLCall& call, uint64_t index, UintSpan& out);
    void ReadInt32List(const GLCall& call, uint64_t index, IntSpan& out);
    void ReadUint32Sequence(const GLCall& call, uint64_t index, core::Array<uint32_t>& out);
    // Appends the sequence<DOMString> at the argument position.
    void ReadStringSequence(const GLCall& call, uint64_t index, core::Array<core::String>& out);

    // Whether the value is a typed array or a DataView.
    bool IsArrayBufferView(const javascript::Value& value) noexcept;
    // The view's bytes in place (the static empty buffer for an empty or out-of-bounds view).
    webgl::ArrayData GetViewBytes(const javascript::Value& value) noexcept;
    // Elements of a view, 0 when out of bounds.
    uint64_t ViewElementCount(const javascript::Value& value) noexcept;
    // A pointer to a static empty buffer, never null.
    uint8_t* EmptyBytes() noexcept;
    // The bound pixel-pack (pack) or pixel-unpack buffer's bytes from the offset, typed by the pixel
    // type (bytes for 0), for the offset forms of the uploads and readPixels; false after recording
    // INVALID_OPERATION (no buffer, a misaligned or too large offset) or INVALID_VALUE (a negative
    // one). The context must be live.
    bool PixelBufferData(const GLCall& call, bool pack, int64_t offset, uint32_t type, webgl::ArrayData& out);

    // One wrapper per object: null, the existing wrapper, or a new one.
    javascript::Value WrapGLObject(const GLCall& call, webgl::Object* object);
    javascript::Value GLValueToScript(const GLCall& call, webgl::Value& value);
    javascript::Value GLValueToScriptArray(const GLCall& call, webgl::Value& value);
    javascript::Value WrapActiveInfo(javascript::Runtime* runtime, core::StringView name, int32_t size,
                                     uint32_t type);
    javascript::Value NewInt32Array(javascript::Runtime* runtime, const int32_t* elements, uint64_t count);
    javascript::Value NewUint32Array(javascript::Runtime* runtime, const uint32_t* elements, uint64_t count);
    javascript::Value NewFloat32Array(javascript::Runtime* runtime, const float* elements, uint64_t count);

    // RefreshReferences on the object's wrapper, if it has one.
    void RefreshWrapperOf(webgl::Object* object);
    // ... on the wrappers of the bound framebuffers, vertex array and transform feedback.
    void RefreshBoundContainers(const GLCall& call);

    // The prototype of the interface id in the current window, or null.
    javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id) noexcept;

    // Queues the task that fires "webglcontextlost" at the canvas (after loseContext or a device loss).
    void QueueContextLostTask(const GLCall& call);
    // Fires the trusted context event of the type (its statusMessage empty) at the object's canvas,
    // which must be an object; false when a listener cancelled it.
    bool FireContextEvent(ScriptEngine* engine, ScriptWindow& window, ContextObject* object, const char* type,
                          bool cancelable);

    // The members of each area, defined on a context prototype.
    void DefineContextAttributeMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineStateAndBufferMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineTextureAndPixelMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineProgramAndDrawMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    // The WebGL 2 additions, on the WebGL2RenderingContext prototype only: buffer copies and
    // read-back, blits, layers, 3D and immutable textures, integer attributes, instanced and range
    // draws, per-buffer clears, the uniform forms of unsigned and non-square types, and the query,
    // sampler, sync, transform feedback, uniform block and vertex array methods.
    void DefineWebGL2Members(javascript::Runtime* runtime, javascript::Object* prototype);
    // The WebGL 2 constants on the prototype and its interface object.
    void DefineWebGL2Constants(javascript::Object* prototype, const javascript::Value& constructor);
}
