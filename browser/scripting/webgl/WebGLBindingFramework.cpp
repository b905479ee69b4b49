// The machinery every WebGL method shares: the wrappers and their keep-alive lists, the receiver
// and argument checks, the argument converters, the typed-array readers and the conversion of
// query answers into script values.

#include "browser/scripting/webgl/WebGLBindingSupport.h"

#include "browser/canvas/CanvasSurface.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Formats.h"
#include "browser/webgl/GLEnums.h"
#include "browser/webgl/Value.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace browser::scripting::webgl_binding
{
    const uint8_t ContextClassTag = 0;
    const uint8_t GLObjectClassTag = 0;
    const uint8_t LocationClassTag = 0;
    const uint8_t ActiveInfoClassTag = 0;
    const uint8_t PrecisionFormatClassTag = 0;
    const uint8_t ExtensionClassTag = 0;

    namespace
    {
        uint8_t webglEmptyBytes[8] = {};

        void VisitWebGLValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        javascript::TypedArrayObject* WebGLTypedArrayOf(const javascript::Value& value) noexcept
        {
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            return dynamic_cast<javascript::TypedArrayObject*>(static_cast<javascript::Object*>(value.AsCell()));
        }

        javascript::DataViewObject* WebGLDataViewOf(const javascript::Value& value) noexcept
        {
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            return dynamic_cast<javascript::DataViewObject*>(static_cast<javascript::Object*>(value.AsCell()));
        }

        // The ArrayData element code of a typed array kind.
        uint8_t WebGLComponentOfKind(javascript::TypedArrayKind kind) noexcept
        {
            switch (kind)
            {
            case javascript::TypedArrayKind::Int8: return webgl::ArrayData::Int8;
            case javascript::TypedArrayKind::Uint8: return webgl::ArrayData::Uint8;
            case javascript::TypedArrayKind::Uint8Clamped: return webgl::ArrayData::Uint8Clamped;
            case javascript::TypedArrayKind::Int16: return webgl::ArrayData::Int16;
            case javascript::TypedArrayKind::Uint16: return webgl::ArrayData::Uint16;
            case javascript::TypedArrayKind::Int32: return webgl::ArrayData::Int32;
            case javascript::TypedArrayKind::Uint32: return webgl::ArrayData::Uint32;
            case javascript::TypedArrayKind::Float16: return webgl::ArrayData::Float16;
            case javascript::TypedArrayKind::Float32: return webgl::ArrayData::Float32;
            case javascript::TypedArrayKind::Float64: return webgl::ArrayData::Float64;
            case javascript::TypedArrayKind::BigInt64: return webgl::ArrayData::BigInt64;
            case javascript::TypedArrayKind::BigUint64: return webgl::ArrayData::BigUint64;
            }
            return webgl::ArrayData::Untyped;
        }

        // A new typed array of the kind over a copy of the bytes.
        javascript::Value NewWebGLTypedArray(javascript::Runtime* runtime, javascript::TypedArrayKind kind,
                                             const void* elements, uint64_t count, uint64_t elementSize)
        {
            javascript::Realm* realm = runtime->CurrentRealm();
            core::Array<uint8_t> bytes;
            bytes.Resize(count * elementSize);
            if (count != 0)
                std::memcpy(bytes.Data(), elements, count * elementSize);
            javascript::CellRef buffer(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
                static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
            javascript::CellRef array(runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
                runtime, realm->Intrinsic(javascript::BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(kind)),
                kind));
            array.As<javascript::TypedArrayObject>()->SetBuffer(buffer.As<javascript::ArrayBufferObject>(), 0, count,
                                                                 false);
            return javascript::Value(static_cast<javascript::CellRef&&>(array));
        }

        javascript::Value NewWebGLArray(javascript::Runtime* runtime)
        {
            return javascript::Value(runtime->NewArray());
        }

        GLObject* WebGLWrapperOf(const webgl::Object* object) noexcept
        {
            return object != nullptr ? static_cast<GLObject*>(object->wrapper) : nullptr;
        }
    }

    // ---- object kinds

    const char* GLObjectInterfaceName(uint8_t kind, bool webgl2) noexcept
    {
        switch (kind)
        {
        case 0: return "WebGLBuffer";
        case 1: return "WebGLTexture";
        case 2: return "WebGLRenderbuffer";
        case 3: return "WebGLFramebuffer";
        case 4: return "WebGLShader";
        case 5: return "WebGLProgram";
        case 6: return webgl2 ? "WebGLVertexArrayObject" : "WebGLVertexArrayObjectOES";
        case 7: return "WebGLQuery";
        case 8: return "WebGLSampler";
        case 9: return "WebGLSync";
        case 10: return "WebGLTransformFeedback";
        default: return "WebGLObject";
        }
    }

    uint32_t GLObjectInterfaceId(uint8_t kind, bool webgl2) noexcept
    {
        switch (kind)
        {
        case 0: return 300;
        case 1: return 305;
        case 2: return 303;
        case 3: return 301;
        case 4: return 304;
        case 5: return 302;
        case 6: return webgl2 ? 310 : 311;
        case 7: return 306;
        case 8: return 307;
        case 9: return 308;
        case 10: return 309;
        default: return ObjectInterface;
        }
    }

    javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
    {
        return CurrentInterfacePrototype(runtime, id);
    }

    // ---- ContextObject

    ContextObject::ContextObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                 canvas::CanvasSurface* madeFor, const javascript::Value& canvasValue, uint8_t made)
        : javascript::Object(runtime, prototype), drawingBufferColorSpace("srgb"), unpackColorSpace("srgb"),
          surface(madeFor), canvas(canvasValue), version(made)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ContextClassTag));
        if (surface != nullptr)
            surface->AddReference();
    }

    ContextObject::~ContextObject()
    {
        if (surface != nullptr)
            surface->Release();
    }

    void ContextObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        VisitWebGLValue(visitor, canvas);
        for (const javascript::Value& value : extensions)
            VisitWebGLValue(visitor, value);
        for (const javascript::Value& value : kept)
            VisitWebGLValue(visitor, value);
    }

    void ContextObject::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::Value doomedCanvas(static_cast<javascript::Value&&>(canvas));
        for (javascript::Value& value : extensions)
            javascript::Value doomed(static_cast<javascript::Value&&>(value));
        core::Array<javascript::Value> doomedKept(static_cast<core::Array<javascript::Value>&&>(kept));
        kept = core::Array<javascript::Value>();
    }

    core::StringView ContextObject::ClassName()
    {
        return version != 0 ? "WebGL2RenderingContext" : "WebGLRenderingContext";
    }

    webgl::Context* ContextObject::GetContext() const noexcept
    {
        if (surface == nullptr || !surface->webgl)
            return nullptr;
        webgl::Context* context = static_cast<webgl::Context*>(surface->webgl.Get());
        return context->GetState() != nullptr ? context : nullptr;
    }

    void ContextObject::KeepWrapper(GLObject* wrapper)
    {
        webgl::Context* context = GetContext();
        const uint64_t generation = context != nullptr ? context->S().presentCount : 0;
        if (generation != keptGeneration || kept.Count() >= 2 * keptMark + 16)
            RebuildKeptWrappers();
        if (!wrapper->kept)
        {
            wrapper->kept = true;
            kept.PushBack(javascript::Value::FromCell(wrapper));
        }
    }

    void ContextObject::RebuildKeptWrappers()
    {
        webgl::Context* context = GetContext();
        keptGeneration = context != nullptr ? context->S().presentCount : 0;
        for (const javascript::Value& value : kept)
            static_cast<GLObject*>(value.AsCell())->kept = false;
        core::Array<webgl::Object*> work;
        if (context != nullptr)
            context->S().CollectReferences(work);
        core::Array<javascript::Value> rebuilt;
        core::Array<GLObject*> remembered;
        // The list grows while it is walked; objects without wrappers add what they reference.
        for (uint64_t i = 0; i < work.Count(); ++i)
        {
            webgl::Object* object = work[i];
            if (object == nullptr)
                continue;
            GLObject* wrapper = WebGLWrapperOf(object);
            if (wrapper == nullptr)
            {
                object->CollectReferences(work);
                continue;
            }
            if (!wrapper->kept)
            {
                wrapper->kept = true;
                rebuilt.PushBack(javascript::Value::FromCell(wrapper));
                remembered.PushBack(wrapper);
            }
        }
        for (GLObject* wrapper : remembered)
            wrapper->RefreshReferences();
        kept = static_cast<core::Array<javascript::Value>&&>(rebuilt);
        keptMark = kept.Count();
    }

    // ---- GLObject and the data wrappers

    GLObject::GLObject(javascript::Runtime* runtime, javascript::Object* prototype, webgl::Object* made,
                       const char* interface)
        : javascript::Object(runtime, prototype), object(made), interfaceName(interface)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&GLObjectClassTag));
        if (made != nullptr)
            made->wrapper = this;
    }

    GLObject::~GLObject()
    {
        if (object && object->wrapper == this)
            object->wrapper = nullptr;
    }

    void GLObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        for (const javascript::Value& value : references)
            VisitWebGLValue(visitor, value);
    }

    void GLObject::Clear() noexcept
    {
        javascript::Object::Clear();
        core::Array<javascript::Value> doomed(static_cast<core::Array<javascript::Value>&&>(references));
        references = core::Array<javascript::Value>();
        if (object && object->wrapper == this)
            object->wrapper = nullptr;
    }

    void GLObject::RefreshReferences()
    {
        core::Array<webgl::Object*> referenced;
        if (object)
            object->CollectReferences(referenced);
        core::Array<javascript::Value> list;
        for (webgl::Object* entry : referenced)
            if (GLObject* wrapper = WebGLWrapperOf(entry))
                list.PushBack(javascript::Value::FromCell(wrapper));
        references = static_cast<core::Array<javascript::Value>&&>(list);
    }

    LocationObject::LocationObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   webgl::UniformLocation* record)
        : javascript::Object(runtime, prototype), location(record)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&LocationClassTag));
    }

    LocationObject::~LocationObject() = default;

    ActiveInfoObject::ActiveInfoObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ActiveInfoClassTag));
    }

    PrecisionFormatObject::PrecisionFormatObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&PrecisionFormatClassTag));
    }

    ExtensionObject::ExtensionObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t made,
                                     const javascript::Value& owner, uint64_t number)
        : javascript::Object(runtime, prototype), index(made), contextObject(owner), contextNumber(number)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ExtensionClassTag));
    }

    void ExtensionObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        VisitWebGLValue(visitor, contextObject);
    }

    void ExtensionObject::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::Value doomed(static_cast<javascript::Value&&>(contextObject));
    }

    core::StringView ExtensionObject::ClassName()
    {
        return index < ExtensionSlots ? webgl::ExtensionNames[index] : "WebGLExtension";
    }

    // ---- GLCall

    const javascript::Value& GLCall::Argument(uint64_t i) const noexcept { return *call->Argument(i); }

    uint64_t GLCall::Count() const noexcept { return call->count; }

    webgl::Context* GLCall::Context() const noexcept { return object->GetContext(); }

    bool GLCall::Lost() const noexcept
    {
        webgl::Context* context = Context();
        return context == nullptr || context->S().lost;
    }

    void GLCall::Error(uint32_t code) const noexcept
    {
        if (webgl::Context* context = Context())
            if (!context->S().lost)
                context->S().SetError(code);
    }

    // ---- receivers

    ContextObject* UnwrapContextObject(const javascript::CallContext& context)
    {
        const javascript::Value& receiver = *context.thisValue;
        if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
            static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &ContextClassTag)
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<ContextObject*>(receiver.AsCell());
    }

    namespace
    {
        void CheckWebGLArgumentCount(const GLCall& call, uint32_t required)
        {
            if (call.call->count >= required)
                return;
            call.runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", call.method,
                call.interfaceName, required, required == 1 ? "argument" : "arguments", call.call->count));
        }
    }

    GLCall UnwrapGLContext(javascript::CallContext* context, const char* method, uint32_t required)
    {
        GLCall call;
        call.call = context;
        call.runtime = context->runtime;
        call.object = UnwrapContextObject(*context);
        call.method = method;
        call.interfaceName = call.object->version != 0 ? "WebGL2RenderingContext" : "WebGLRenderingContext";
        CheckWebGLArgumentCount(call, required);
        // A device loss becomes visible at the context's next flush; its event is owed from here.
        if (webgl::Context* live = call.Context())
            if (live->TakeLossEvent())
            {
                call.object->restorable = 0;
                call.object->restorePending = 0;
                QueueContextLostTask(call);
            }
        return call;
    }

    GLCall UnwrapGLExtension(javascript::CallContext* context, uint8_t index, const char* method, uint32_t required,
                             ExtensionObject*& extension)
    {
        const javascript::Value& receiver = *context->thisValue;
        extension = nullptr;
        if (receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object &&
            static_cast<javascript::Object*>(receiver.AsCell())->Extension() == &ExtensionClassTag)
            extension = static_cast<ExtensionObject*>(receiver.AsCell());
        if (extension == nullptr || extension->index != index || !extension->contextObject.IsObject())
            context->runtime->ThrowTypeError("Illegal invocation");
        GLCall call;
        call.call = context;
        call.runtime = context->runtime;
        call.object = static_cast<ContextObject*>(extension->contextObject.AsCell());
        call.method = method;
        call.interfaceName = webgl::ExtensionNames[index];
        call.extension = extension;
        CheckWebGLArgumentCount(call, required);
        return call;
    }

    void ThrowGLParameterType(const GLCall& call, uint64_t index, core::StringView type)
    {
        call.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': parameter {2} is not of type '{3}'.",
                                                  call.method, call.interfaceName, index + 1, type));
    }

    void ThrowGLArity(const GLCall& call, core::StringView arities)
    {
        call.runtime->ThrowTypeError(
            core::FormatToString("Failed to execute '{0}' on '{1}': Valid arities are: {2}, but {3} arguments provided.",
                         call.method, call.interfaceName, arities, call.call->count));
    }

    // ---- argument conversions

    uint32_t ArgUint(const GLCall& call, uint64_t index)
    {
        return static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(call.runtime, call.Argument(index))));
    }

    int32_t ArgInt(const GLCall& call, uint64_t index) { return static_cast<int32_t>(ArgUint(call, index)); }

    float ArgFloat(const GLCall& call, uint64_t index)
    {
        return static_cast<float>(javascript::ToNumber(call.runtime, call.Argument(index)));
    }

    bool ArgBool(const GLCall& call, uint64_t index) { return javascript::ToBoolean(call.Argument(index)); }

    int64_t ConvertToLongLong(double value) noexcept
    {
        if (!std::isfinite(value))
            return 0;
        const double truncated = std::trunc(value);
        if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
            return static_cast<int64_t>(truncated);
        // Reduce modulo 2^64 into the signed range.
        const double two64 = 18446744073709551616.0;
        double reduced = std::fmod(truncated, two64);
        if (reduced < 0)
            reduced += two64;
        const uint64_t bits = reduced >= 9223372036854775808.0
                                  ? static_cast<uint64_t>(reduced - 9223372036854775808.0) + (uint64_t(1) << 63)
                                  : static_cast<uint64_t>(reduced);
        return static_cast<int64_t>(bits);
    }

    int64_t ArgLongLong(const GLCall& call, uint64_t index)
    {
        return ConvertToLongLong(javascript::ToNumber(call.runtime, call.Argument(index)));
    }

    core::String ArgString(const GLCall& call, uint64_t index)
    {
        return javascript::ToString(call.runtime, call.Argument(index)).Get()->ToUtf8();
    }

    webgl::Object* ArgGLObject(const GLCall& call, uint64_t index, uint8_t kind, bool nullable)
    {
        const javascript::Value& value = call.Argument(index);
        if (nullable && value.IsNullish())
            return nullptr;
        GLObject* wrapper = nullptr;
        if (value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
            static_cast<javascript::Object*>(value.AsCell())->Extension() == &GLObjectClassTag)
            wrapper = static_cast<GLObject*>(value.AsCell());
        if (wrapper == nullptr || !wrapper->object || wrapper->object->Kind() != kind)
            ThrowGLParameterType(call, index, GLObjectInterfaceName(kind, call.WebGL2()));
        call.object->KeepWrapper(wrapper);
        return wrapper->object.Get();
    }

    webgl::UniformLocation* ArgLocation(const GLCall& call, uint64_t index, bool nullable)
    {
        const javascript::Value& value = call.Argument(index);
        if (nullable && value.IsNullish())
            return nullptr;
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object ||
            static_cast<javascript::Object*>(value.AsCell())->Extension() != &LocationClassTag)
            ThrowGLParameterType(call, index, "WebGLUniformLocation");
        return static_cast<LocationObject*>(value.AsCell())->location.Get();
    }

    // ---- lists

    namespace
    {
        // A typed array of the element's kind in place, anything else iterated into the scratch
        // array with the element's conversion.
        template <typename Span, typename T, javascript::TypedArrayKind Kind, T (*Convert)(javascript::Runtime*, double)>
        void ReadWebGLList(const GLCall& call, uint64_t index, Span& out, const char* type)
        {
            const javascript::Value& value = call.Argument(index);
            if (!value.IsObject())
                ThrowGLParameterType(call, index, type);
            if (javascript::TypedArrayObject* array = WebGLTypedArrayOf(value))
                if (array->kind == Kind)
                {
                    if (javascript::TypedArrayObject::IsOutOfBounds(array))
                        return;
                    out.data = reinterpret_cast<const T*>(array->Buffer()->DataPointer() + array->byteOffset);
                    out.count = javascript::TypedArrayObject::GetLength(array);
                    return;
                }
            javascript::ValueArray list;
            javascript::IterableToList(call.runtime, value, list);
            out.scratch.Resize(list.Count());
            for (uint64_t i = 0; i < list.Count(); ++i)
                out.scratch[i] = Convert(call.runtime, javascript::ToNumber(call.runtime, list[i]));
            out.data = out.scratch.Data();
            out.count = out.scratch.Count();
        }

        float WebGLFloatElement(javascript::Runtime*, double number) { return static_cast<float>(number); }

        uint32_t WebGLUintElement(javascript::Runtime*, double number)
        {
            return static_cast<uint32_t>(javascript::ToUint32(number));
        }

        int32_t WebGLIntElement(javascript::Runtime*, double number)
        {
            return static_cast<int32_t>(static_cast<uint32_t>(javascript::ToUint32(number)));
        }
    }

    void ReadFloat32List(const GLCall& call, uint64_t index, FloatSpan& out)
    {
        ReadWebGLList<FloatSpan, float, javascript::TypedArrayKind::Float32, WebGLFloatElement>(
            call, index, out, "(Float32Array or sequence<unrestricted float>)");
    }

    void ReadUint32List(const GLCall& call, uint64_t index, UintSpan& out)
    {
        ReadWebGLList<UintSpan, uint32_t, javascript::TypedArrayKind::Uint32, WebGLUintElement>(
            call, index, out, "(Uint32Array or sequence<unsigned long>)");
    }

    void ReadInt32List(const GLCall& call, uint64_t index, IntSpan& out)
    {
        ReadWebGLList<IntSpan, int32_t, javascript::TypedArrayKind::Int32, WebGLIntElement>(
            call, index, out, "(Int32Array or sequence<long>)");
    }

    void ReadUint32Sequence(const GLCall& call, uint64_t index, core::Array<uint32_t>& out)
    {
        const javascript::Value& value = call.Argument(index);
        if (!value.IsObject())
            ThrowGLParameterType(call, index, "sequence<unsigned long>");
        javascript::ValueArray list;
        javascript::IterableToList(call.runtime, value, list);
        out.Clear();
        for (uint64_t i = 0; i < list.Count(); ++i)
            out.PushBack(static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(call.runtime, list[i]))));
    }

    void ReadStringSequence(const GLCall& call, uint64_t index, core::Array<core::String>& out)
    {
        const javascript::Value& value = call.Argument(index);
        if (!value.IsObject())
            ThrowGLParameterType(call, index, "sequence<DOMString>");
        javascript::ValueArray list;
        javascript::IterableToList(call.runtime, value, list);
        for (uint64_t i = 0; i < list.Count(); ++i)
            out.PushBack(javascript::ToString(call.runtime, list[i]).Get()->ToUtf8());
    }

    // ---- views

    uint8_t* EmptyBytes() noexcept { return webglEmptyBytes; }

    bool IsArrayBufferView(const javascript::Value& value) noexcept
    {
        return WebGLTypedArrayOf(value) != nullptr || WebGLDataViewOf(value) != nullptr;
    }

    webgl::ArrayData GetViewBytes(const javascript::Value& value) noexcept
    {
        webgl::ArrayData data{webglEmptyBytes, 0, webgl::ArrayData::Untyped};
        if (javascript::TypedArrayObject* array = WebGLTypedArrayOf(value))
        {
            data.type = WebGLComponentOfKind(array->kind);
            if (!javascript::TypedArrayObject::IsOutOfBounds(array))
            {
                const uint64_t bytes =
                    javascript::TypedArrayObject::GetLength(array) * webgl::ComponentSize(data.type);
                if (bytes != 0)
                {
                    data.data = array->Buffer()->DataPointer() + array->byteOffset;
                    data.byteLength = bytes;
                }
            }
        }
        else if (javascript::DataViewObject* view = WebGLDataViewOf(value))
        {
            if (!javascript::DataViewObject::IsOutOfBounds(view))
            {
                const uint64_t bytes = javascript::DataViewObject::GetByteLength(view);
                if (bytes != 0 && view->Buffer() != nullptr)
                {
                    data.data = view->Buffer()->DataPointer() + view->byteOffset;
                    data.byteLength = bytes;
                }
            }
        }
        return data;
    }

    uint64_t ViewElementCount(const javascript::Value& value) noexcept
    {
        const webgl::ArrayData data = GetViewBytes(value);
        const uint32_t size = webgl::ComponentSize(data.type);
        return size != 0 ? data.byteLength / size : data.byteLength;
    }

    bool PixelBufferData(const GLCall& call, bool pack, int64_t offset, uint32_t type, webgl::ArrayData& out)
    {
        webgl::Context::State& s = call.Context()->S();
        webgl::Buffer* buffer = pack ? s.pixelPackBuffer.Get() : s.pixelUnpackBuffer.Get();
        if (buffer == nullptr)
        {
            s.SetError(webgl::gl::INVALID_OPERATION);
            return false;
        }
        if (offset < 0)
        {
            s.SetError(webgl::gl::INVALID_VALUE);
            return false;
        }
        const uint8_t component = type == 0 ? uint8_t(webgl::ArrayData::Uint8) : webgl::ArrayTypeForPixelType(type);
        const uint32_t size = type == 0 ? 1 : webgl::ComponentSize(component);
        if (uint64_t(offset) > buffer->data.Count() || (size > 1 && uint64_t(offset) % size != 0))
        {
            s.SetError(webgl::gl::INVALID_OPERATION);
            return false;
        }
        const uint64_t remaining = buffer->data.Count() - uint64_t(offset);
        out.data = remaining != 0 ? buffer->data.Data() + offset : EmptyBytes();
        out.byteLength = remaining;
        out.type = component;
        return true;
    }

    // ---- results

    javascript::Value WrapGLObject(const GLCall& call, webgl::Object* object)
    {
        if (object == nullptr)
            return javascript::Value::Null();
        if (GLObject* wrapper = WebGLWrapperOf(object))
            return javascript::Value::FromCell(wrapper);
        const uint8_t kind = object->Kind();
        const bool webgl2 = call.WebGL2();
        GLObject* made = call.runtime->GetHeap().NewCell<GLObject>(
            call.runtime, CurrentPrototype(call.runtime, GLObjectInterfaceId(kind, webgl2)), object,
            GLObjectInterfaceName(kind, webgl2));
        return javascript::Value::FromCell(made);
    }

    javascript::Value NewInt32Array(javascript::Runtime* runtime, const int32_t* elements, uint64_t count)
    {
        return NewWebGLTypedArray(runtime, javascript::TypedArrayKind::Int32, elements, count, 4);
    }

    javascript::Value NewUint32Array(javascript::Runtime* runtime, const uint32_t* elements, uint64_t count)
    {
        return NewWebGLTypedArray(runtime, javascript::TypedArrayKind::Uint32, elements, count, 4);
    }

    javascript::Value NewFloat32Array(javascript::Runtime* runtime, const float* elements, uint64_t count)
    {
        return NewWebGLTypedArray(runtime, javascript::TypedArrayKind::Float32, elements, count, 4);
    }

    javascript::Value GLValueToScript(const GLCall& call, webgl::Value& value)
    {
        javascript::Runtime* runtime = call.runtime;
        switch (value.kind)
        {
        case webgl::Value::Boolean: return javascript::Value::Boolean(value.flag);
        case webgl::Value::Int:
        case webgl::Value::Int64: return javascript::Value::Number(static_cast<double>(value.Signed()));
        case webgl::Value::Enum: return javascript::Value::Number(static_cast<double>(value.integer));
        case webgl::Value::Float: return javascript::Value::Number(value.number);
        case webgl::Value::Text: return StringValue(runtime, value.text.View());
        case webgl::Value::Bools:
        {
            javascript::Value array = NewWebGLArray(runtime);
            for (uint64_t i = 0; i < value.bools.Count(); ++i)
                static_cast<javascript::Object*>(array.AsCell())
                    ->DefineIndex(static_cast<uint32_t>(i), javascript::Value::Boolean(value.bools[i]));
            return array;
        }
        case webgl::Value::Ints: return NewInt32Array(runtime, value.ints.Data(), value.ints.Count());
        case webgl::Value::Uints: return NewUint32Array(runtime, value.uints.Data(), value.uints.Count());
        case webgl::Value::Floats: return NewFloat32Array(runtime, value.floats.Data(), value.floats.Count());
        case webgl::Value::ObjectRef: return WrapGLObject(call, value.object.Get());
        default: return javascript::Value::Null();
        }
    }

    javascript::Value GLValueToScriptArray(const GLCall& call, webgl::Value& value)
    {
        if (value.kind != webgl::Value::Ints && value.kind != webgl::Value::Uints)
            return GLValueToScript(call, value);
        javascript::Value array = NewWebGLArray(call.runtime);
        javascript::Object* object = static_cast<javascript::Object*>(array.AsCell());
        const uint64_t count = value.kind == webgl::Value::Ints ? value.ints.Count() : value.uints.Count();
        for (uint64_t i = 0; i < count; ++i)
            object->DefineIndex(static_cast<uint32_t>(i),
                                javascript::Value::Number(value.kind == webgl::Value::Ints ? double(value.ints[i])
                                                                                           : double(value.uints[i])));
        return array;
    }

    javascript::Value WrapActiveInfo(javascript::Runtime* runtime, core::StringView name, int32_t size, uint32_t type)
    {
        ActiveInfoObject* info =
            runtime->GetHeap().NewCell<ActiveInfoObject>(runtime, CurrentPrototype(runtime, ActiveInfoInterface));
        javascript::Value result = javascript::Value::FromCell(info);
        info->name = core::String(name);
        info->size = size;
        info->type = type;
        return result;
    }

    void RefreshWrapperOf(webgl::Object* object)
    {
        if (GLObject* wrapper = WebGLWrapperOf(object))
            wrapper->RefreshReferences();
    }

    void RefreshBoundContainers(const GLCall& call)
    {
        webgl::Context* context = call.Context();
        if (context == nullptr)
            return;
        core::Array<webgl::Object*> containers;
        context->S().CollectContainers(containers);
        for (webgl::Object* object : containers)
            RefreshWrapperOf(object);
    }

    // ---- the context-lost event

    void QueueContextLostTask(const GLCall& call)
    {
        ScriptEngine* engine = ScriptEngineOf(*call.call);
        ScriptWindow* window = CurrentWindowOf(call.runtime);
        if (engine == nullptr || window == nullptr)
            call.runtime->ThrowTypeError("The document of the window is gone");
        javascript::CellRef held(call.object);
        engine->QueueTask(window, [engine, window, held]() {
            ContextObject* object = held.As<ContextObject>();
            if (!object->canvas.IsObject())
            {
                object->restorable = 0;
                return;
            }
            const bool notCancelled = FireContextEvent(engine, *window, object, "webglcontextlost", true);
            object->restorable = notCancelled ? 0 : 1;
        });
    }

    bool FireContextEvent(ScriptEngine* engine, ScriptWindow& window, ContextObject* object, const char* type,
                          bool cancelable)
    {
        const javascript::Value event =
            engine->MakeEventObject(window, EventKind::WebGLContextEvent, type, false, cancelable);
        if (EventObject* record = AsEventObject(event))
        {
            record->record.isTrusted = true;
            record->record.statusMessage = StringValue(engine->GetRuntime(), "");
        }
        javascript::Value canvasValue = object->canvas;
        return engine->DispatchEvent(static_cast<javascript::Object*>(canvasValue.AsCell()),
                                     static_cast<javascript::Object*>(event.AsCell()));
    }
}
