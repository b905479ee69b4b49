// The WebGL 1 methods that set fixed-function state, query parameters, flush, create, delete, test
// and bind objects, and fill buffers.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/GLEnums.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace webgl_state
    {
        namespace
        {
            using namespace webgl_binding;
            using State = webgl::Context::State;

            constexpr uint8_t BufferKind = 0, TextureKind = 1, RenderbufferKind = 2, FramebufferKind = 3,
                              ShaderKind = 4, ProgramKind = 5;

            float WebGLClampUnit(float value) noexcept
            {
                // NaN stays out of range on both sides and becomes 0.
                if (!(value > 0.0f))
                    return 0.0f;
                return value > 1.0f ? 1.0f : value;
            }

            // The live state, or null on a lost context (the method then does nothing more).
            State* LiveState(const GLCall& call) noexcept
            {
                webgl::Context* context = call.Context();
                return context != nullptr && !context->S().lost ? &context->S() : nullptr;
            }

            // ---- state written here

            void GLActiveTexture(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "activeTexture", 1);
                const uint32_t texture = ArgUint(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (texture < 0x84C0 || texture > 0x84C0 + 31)
                        s->SetError(webgl::gl::INVALID_ENUM);
                    else
                        s->activeTexture = texture - 0x84C0;
                }
            }

            void GLBlendColor(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "blendColor", 4);
                float values[4];
                for (uint32_t i = 0; i < 4; ++i)
                    values[i] = ArgFloat(call, i);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    const bool clamp = !s->webgl2 &&
                                       !s->extensions[uint32_t(webgl::Extension::EXT_color_buffer_half_float)] &&
                                       !s->extensions[uint32_t(webgl::Extension::WEBGL_color_buffer_float)];
                    for (uint32_t i = 0; i < 4; ++i)
                        s->blendColor[i] = clamp ? WebGLClampUnit(values[i]) : values[i];
                }
            }

            void GLClearColor(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "clearColor", 4);
                float values[4];
                for (uint32_t i = 0; i < 4; ++i)
                    values[i] = ArgFloat(call, i);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    for (uint32_t i = 0; i < 4; ++i)
                        s->clearColor[i] = values[i];
            }

            void GLClearDepth(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "clearDepth", 1);
                const float depth = ArgFloat(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->clearDepth = WebGLClampUnit(depth);
            }

            void GLClearStencil(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "clearStencil", 1);
                const int32_t value = ArgInt(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->clearStencil = value;
            }

            void GLColorMask(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "colorMask", 4);
                bool mask[4];
                for (uint32_t i = 0; i < 4; ++i)
                    mask[i] = ArgBool(call, i);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    for (uint32_t i = 0; i < 4; ++i)
                        s->colorMask[i] = mask[i];
            }

            void GLCullFace(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "cullFace", 1);
                const uint32_t mode = ArgUint(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (mode == 0x0404 || mode == 0x0405 || mode == 0x0408)
                        s->cullFaceMode = mode;
                    else
                        s->SetError(webgl::gl::INVALID_ENUM);
                }
            }

            void GLDepthFunc(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "depthFunc", 1);
                const uint32_t func = ArgUint(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (func >= 0x0200 && func <= 0x0207)
                        s->depthFunc = func;
                    else
                        s->SetError(webgl::gl::INVALID_ENUM);
                }
            }

            void GLDepthMask(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "depthMask", 1);
                const bool flag = ArgBool(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->depthMask = flag;
            }

            void GLDepthRange(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "depthRange", 2);
                const float zNear = ArgFloat(call, 0);
                const float zFar = ArgFloat(call, 1);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (zNear > zFar)
                        s->SetError(webgl::gl::INVALID_OPERATION);
                    else
                    {
                        s->depthRange[0] = WebGLClampUnit(zNear);
                        s->depthRange[1] = WebGLClampUnit(zFar);
                    }
                }
            }

            void GLFrontFace(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "frontFace", 1);
                const uint32_t mode = ArgUint(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (mode == 0x0900 || mode == 0x0901)
                        s->frontFace = mode;
                    else
                        s->SetError(webgl::gl::INVALID_ENUM);
                }
            }

            void GLHint(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "hint", 2);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t mode = ArgUint(call, 1);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr)
                    return;
                const bool modeValid = mode == 0x1100 || mode == 0x1101 || mode == 0x1102;
                const bool derivatives =
                    target == 0x8B8B &&
                    (s->webgl2 || s->extensions[uint32_t(webgl::Extension::OES_standard_derivatives)]);
                if (!modeValid || (target != 0x8192 && !derivatives))
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                (target == 0x8192 ? s->generateMipmapHint : s->derivativeHint) = mode;
            }

            void GLLineWidth(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "lineWidth", 1);
                const float width = ArgFloat(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (!(width > 0.0f))
                        s->SetError(webgl::gl::INVALID_VALUE);
                    else
                        s->lineWidth = width;
                }
            }

            void GLPixelStorei(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "pixelStorei", 2);
                const uint32_t pname = ArgUint(call, 0);
                const int32_t param = ArgInt(call, 1);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr)
                    return;
                switch (pname)
                {
                case 0x0CF5: // UNPACK_ALIGNMENT
                case 0x0D05: // PACK_ALIGNMENT
                    if (param != 1 && param != 2 && param != 4 && param != 8)
                        s->SetError(webgl::gl::INVALID_VALUE);
                    else
                        (pname == 0x0CF5 ? s->unpack : s->pack).alignment = param;
                    return;
                case 0x9240: s->unpackFlipY = param != 0; return;
                case 0x9241: s->unpackPremultiplyAlpha = param != 0; return;
                case 0x9243:
                    if (param != 0x9244 && param != 0)
                        s->SetError(webgl::gl::INVALID_ENUM);
                    else
                        s->unpackColorspaceConversion = uint32_t(param);
                    return;
                default: break;
                }
                int32_t* field = nullptr;
                switch (pname)
                {
                case 0x0CF2: field = &s->unpack.rowLength; break;
                case 0x0CF3: field = &s->unpack.skipRows; break;
                case 0x0CF4: field = &s->unpack.skipPixels; break;
                case 0x0D02: field = &s->pack.rowLength; break;
                case 0x0D03: field = &s->pack.skipRows; break;
                case 0x0D04: field = &s->pack.skipPixels; break;
                case 0x806D: field = &s->unpack.skipImages; break;
                case 0x806E: field = &s->unpack.imageHeight; break;
                default: break;
                }
                if (field == nullptr || !s->webgl2)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (param < 0)
                    s->SetError(webgl::gl::INVALID_VALUE);
                else
                    *field = param;
            }

            void GLPolygonOffset(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "polygonOffset", 2);
                const float factor = ArgFloat(call, 0);
                const float units = ArgFloat(call, 1);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    s->polygonOffsetFactor = factor;
                    s->polygonOffsetUnits = units;
                }
            }

            void GLSampleCoverage(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "sampleCoverage", 2);
                const float value = ArgFloat(call, 0);
                const bool invert = ArgBool(call, 1);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    s->sampleCoverageValue = WebGLClampUnit(value);
                    s->sampleCoverageInvert = invert;
                }
            }

            void WebGLBoxMethod(javascript::Value* out, javascript::CallContext* context, const char* name, bool viewport)
            {
                const GLCall call = UnwrapGLContext(context, name, 4);
                int32_t box[4];
                for (uint32_t i = 0; i < 4; ++i)
                    box[i] = ArgInt(call, i);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr)
                    return;
                if (box[2] < 0 || box[3] < 0)
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                int32_t* target = viewport ? s->viewport : s->scissorBox;
                for (uint32_t i = 0; i < 4; ++i)
                    target[i] = viewport && i >= 2 && box[i] > 16384 ? 16384 : box[i];
            }

            void GLScissor(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLBoxMethod(out, context, "scissor", false);
            }

            void GLViewport(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLBoxMethod(out, context, "viewport", true);
            }

            void GLStencilFunc(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilFunc", 3);
                const uint32_t func = ArgUint(call, 0);
                const int32_t ref = ArgInt(call, 1);
                const uint32_t mask = ArgUint(call, 2);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                {
                    if (func < 0x0200 || func > 0x0207)
                    {
                        s->SetError(webgl::gl::INVALID_ENUM);
                        return;
                    }
                    for (webgl::StencilFaceState* face : {&s->stencilFront, &s->stencilBack})
                    {
                        face->func = func;
                        face->ref = ref;
                        face->valueMask = mask;
                    }
                }
            }

            void GLStencilMask(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilMask", 1);
                const uint32_t mask = ArgUint(call, 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->stencilFront.writeMask = s->stencilBack.writeMask = mask;
            }

            void GLStencilMaskSeparate(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilMaskSeparate", 2);
                const uint32_t face = ArgUint(call, 0);
                const uint32_t mask = ArgUint(call, 1);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr)
                    return;
                if (face != 0x0404 && face != 0x0405 && face != 0x0408)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (face != 0x0405)
                    s->stencilFront.writeMask = mask;
                if (face != 0x0404)
                    s->stencilBack.writeMask = mask;
            }

            // ---- state that the context validates

            void GLBlendEquation(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "blendEquation", 1);
                const uint32_t mode = ArgUint(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BlendEquation(mode, mode);
            }

            void GLBlendEquationSeparate(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "blendEquationSeparate", 2);
                const uint32_t rgb = ArgUint(call, 0);
                const uint32_t alpha = ArgUint(call, 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BlendEquation(rgb, alpha);
            }

            void GLBlendFunc(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "blendFunc", 2);
                const uint32_t source = ArgUint(call, 0);
                const uint32_t destination = ArgUint(call, 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BlendFunc(source, destination, source, destination);
            }

            void GLBlendFuncSeparate(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "blendFuncSeparate", 4);
                uint32_t values[4];
                for (uint32_t i = 0; i < 4; ++i)
                    values[i] = ArgUint(call, i);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BlendFunc(values[0], values[1], values[2], values[3]);
            }

            void GLStencilFuncSeparate(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilFuncSeparate", 4);
                const uint32_t face = ArgUint(call, 0);
                const uint32_t func = ArgUint(call, 1);
                const int32_t ref = ArgInt(call, 2);
                const uint32_t mask = ArgUint(call, 3);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->StencilFuncSeparate(face, func, ref, mask);
            }

            void GLStencilOp(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilOp", 3);
                uint32_t values[3];
                for (uint32_t i = 0; i < 3; ++i)
                    values[i] = ArgUint(call, i);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->StencilOpSeparate(0x0408, values[0], values[1], values[2]);
            }

            void GLStencilOpSeparate(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "stencilOpSeparate", 4);
                uint32_t values[4];
                for (uint32_t i = 0; i < 4; ++i)
                    values[i] = ArgUint(call, i);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->StencilOpSeparate(values[0], values[1], values[2], values[3]);
            }

            void GLEnable(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "enable", 1);
                const uint32_t cap = ArgUint(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->Enable(cap, true);
            }

            void GLDisable(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "disable", 1);
                const uint32_t cap = ArgUint(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->Enable(cap, false);
            }

            void GLIsEnabled(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "isEnabled", 1);
                const uint32_t cap = ArgUint(call, 0);
                webgl::Context* live = call.Context();
                *out = javascript::Value::Boolean(live != nullptr && live->IsEnabled(cap));
            }

            void GLGetParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getParameter", 1);
                const uint32_t pname = ArgUint(call, 0);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetParameter(pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetBufferParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getBufferParameter", 2);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetBufferParameter(target, pname);
                *out = GLValueToScript(call, value);
            }

            void GLFlush(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "flush", 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->FlushCommands();
            }

            void GLFinish(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "finish", 0);
                *out = javascript::Value();
                if (State* s = LiveState(call))
                    s->FlushCommands();
            }

            // ---- objects

            template <typename T>
            javascript::Value WebGLMadeObject(const GLCall& call)
            {
                webgl::Context* live = call.Context();
                if (live == nullptr)
                    return javascript::Value::Null();
                core::RCPtr<T> made = core::MakeRCPtr<T>(live->S().id, live->S().lost);
                return WrapGLObject(call, made.Get());
            }

            void GLCreateBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WebGLMadeObject<webgl::Buffer>(UnwrapGLContext(context, "createBuffer", 0));
            }

            void GLCreateFramebuffer(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WebGLMadeObject<webgl::Framebuffer>(UnwrapGLContext(context, "createFramebuffer", 0));
            }

            void GLCreateRenderbuffer(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WebGLMadeObject<webgl::Renderbuffer>(UnwrapGLContext(context, "createRenderbuffer", 0));
            }

            void GLCreateTexture(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WebGLMadeObject<webgl::Texture>(UnwrapGLContext(context, "createTexture", 0));
            }

            void GLCreateProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "createProgram", 0);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                core::RCPtr<webgl::Program> made = live->CreateProgram();
                *out = WrapGLObject(call, made.Get());
            }

            void GLCreateShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "createShader", 1);
                const uint32_t type = ArgUint(call, 0);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                core::RCPtr<webgl::Shader> made = live->CreateShader(type);
                *out = WrapGLObject(call, made.Get());
            }

            void GLDeleteBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteBuffer", 1);
                webgl::Buffer* buffer = ArgObjectOf<webgl::Buffer>(call, 0, BufferKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DeleteBuffer(buffer);
            }

            void GLDeleteRenderbuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteRenderbuffer", 1);
                webgl::Renderbuffer* renderbuffer = ArgObjectOf<webgl::Renderbuffer>(call, 0, RenderbufferKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DeleteRenderbuffer(renderbuffer);
            }

            void GLDeleteTexture(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteTexture", 1);
                webgl::Texture* texture = ArgObjectOf<webgl::Texture>(call, 0, TextureKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DeleteTexture(texture);
            }

            void GLDeleteFramebuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteFramebuffer", 1);
                webgl::Framebuffer* framebuffer = ArgObjectOf<webgl::Framebuffer>(call, 0, FramebufferKind, true);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr || framebuffer == nullptr)
                    return;
                if (framebuffer->owner != s->id)
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (framebuffer->deleted)
                    return;
                framebuffer->deleted = true;
                if (s->drawFramebuffer.Get() == framebuffer)
                    s->drawFramebuffer.Reset();
                if (s->readFramebuffer.Get() == framebuffer)
                    s->readFramebuffer.Reset();
            }

            void GLDeleteProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteProgram", 1);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ProgramKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DeleteProgram(program);
                RefreshWrapperOf(program);
            }

            void GLDeleteShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "deleteShader", 1);
                webgl::Shader* shader = ArgObjectOf<webgl::Shader>(call, 0, ShaderKind, true);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr || shader == nullptr)
                    return;
                if (shader->owner != s->id)
                    s->SetError(webgl::gl::INVALID_OPERATION);
                else
                    shader->deleted = true;
            }

            void WebGLIsBound(javascript::Value* out, javascript::CallContext* context, const char* name, uint8_t kind)
            {
                const GLCall call = UnwrapGLContext(context, name, 1);
                webgl::Object* object = ArgGLObject(call, 0, kind, true);
                State* s = LiveState(call);
                *out = javascript::Value::Boolean(s != nullptr && object != nullptr && object->owner == s->id &&
                                                  !object->deleted && object->everBound);
            }

            void GLIsBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLIsBound(out, context, "isBuffer", BufferKind);
            }

            void GLIsFramebuffer(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLIsBound(out, context, "isFramebuffer", FramebufferKind);
            }

            void GLIsRenderbuffer(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLIsBound(out, context, "isRenderbuffer", RenderbufferKind);
            }

            void GLIsTexture(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLIsBound(out, context, "isTexture", TextureKind);
            }

            void GLIsProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "isProgram", 1);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ProgramKind, true);
                State* s = LiveState(call);
                *out = javascript::Value::Boolean(s != nullptr && program != nullptr && program->owner == s->id &&
                                                  (!program->deleted || s->program.Get() == program));
            }

            void GLIsShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "isShader", 1);
                webgl::Shader* shader = ArgObjectOf<webgl::Shader>(call, 0, ShaderKind, true);
                State* s = LiveState(call);
                *out = javascript::Value::Boolean(s != nullptr && shader != nullptr && shader->owner == s->id &&
                                                  (!shader->deleted || shader->attachCount > 0));
            }

            void GLBindRenderbuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bindRenderbuffer", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::Renderbuffer* renderbuffer = ArgObjectOf<webgl::Renderbuffer>(call, 1, RenderbufferKind, true);
                *out = javascript::Value();
                State* s = LiveState(call);
                if (s == nullptr)
                    return;
                if (renderbuffer != nullptr && (renderbuffer->owner != s->id || renderbuffer->deleted))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (target != 0x8D41)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (renderbuffer != nullptr)
                    renderbuffer->everBound = true;
                s->renderbuffer.Reset(renderbuffer);
            }

            void GLBindFramebuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bindFramebuffer", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::Framebuffer* framebuffer = ArgObjectOf<webgl::Framebuffer>(call, 1, FramebufferKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BindFramebuffer(target, framebuffer);
            }

            void GLBindTexture(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bindTexture", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::Texture* texture = ArgObjectOf<webgl::Texture>(call, 1, TextureKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BindTexture(target, texture);
            }

            void GLBindBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bindBuffer", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::Buffer* buffer = ArgObjectOf<webgl::Buffer>(call, 1, BufferKind, true);
                *out = javascript::Value();
                webgl::Context* live = call.Context();
                if (live == nullptr || live->S().lost)
                    return;
                webgl::VertexArray* vertexArray = live->S().vertexArray.Get();
                webgl::Buffer* elementsBefore = vertexArray != nullptr ? vertexArray->elementArrayBuffer.Get() : nullptr;
                live->BindBuffer(target, buffer);
                vertexArray = live->S().vertexArray.Get();
                if (target == 0x8893 && vertexArray != nullptr && vertexArray != live->S().defaultVertexArray.Get() &&
                    vertexArray->elementArrayBuffer.Get() != elementsBefore)
                    RefreshWrapperOf(vertexArray);
            }

            // ---- buffer data

            void GLBufferData(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bufferData", 3);
                const uint32_t target = ArgUint(call, 0);
                *out = javascript::Value();
                const javascript::Value& data = call.Argument(1);
                if (call.WebGL2() && call.Count() >= 4)
                {
                    if (!IsArrayBufferView(data))
                        ThrowGLParameterType(call, 1, "ArrayBufferView");
                    const webgl::ArrayData bytes = GetViewBytes(data);
                    const uint32_t usage = ArgUint(call, 2);
                    const int64_t srcOffset = ArgLongLong(call, 3);
                    const uint32_t length = ArgUint(call, 4);
                    if (webgl::Context* live = call.Context())
                        live->BufferData(target, &bytes, usage, uint64_t(srcOffset), length);
                    return;
                }
                if (data.IsNullish())
                {
                    ArgUint(call, 2);
                    call.Error(webgl::gl::INVALID_VALUE);
                    return;
                }
                core::Array<uint8_t> copy;
                if (data.IsObject() && GetBufferSourceBytes(data, true, copy))
                {
                    const uint32_t usage = ArgUint(call, 2);
                    webgl::ArrayData bytes{copy.Count() != 0 ? copy.Data() : EmptyBytes(), copy.Count(),
                                           webgl::ArrayData::Untyped};
                    if (webgl::Context* live = call.Context())
                        live->BufferData(target, &bytes, usage, 0, 0);
                    return;
                }
                const int64_t size = ArgLongLong(call, 1);
                const uint32_t usage = ArgUint(call, 2);
                if (webgl::Context* live = call.Context())
                    live->BufferDataSize(target, size, usage);
            }

            void GLBufferSubData(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bufferSubData", 3);
                const uint32_t target = ArgUint(call, 0);
                const int64_t offset = ArgLongLong(call, 1);
                *out = javascript::Value();
                const javascript::Value& data = call.Argument(2);
                if (call.WebGL2() && call.Count() > 3)
                {
                    if (!IsArrayBufferView(data))
                        ThrowGLParameterType(call, 2, "ArrayBufferView");
                    const webgl::ArrayData bytes = GetViewBytes(data);
                    const int64_t srcOffset = ArgLongLong(call, 3);
                    const uint32_t length = ArgUint(call, 4);
                    if (webgl::Context* live = call.Context())
                        live->BufferSubData(target, offset, bytes, uint64_t(srcOffset), length);
                    return;
                }
                core::Array<uint8_t> copy;
                if (!data.IsObject() || !GetBufferSourceBytes(data, true, copy))
                    ThrowGLParameterType(call, 2, "(ArrayBuffer or ArrayBufferView or SharedArrayBuffer)");
                const webgl::ArrayData bytes{copy.Count() != 0 ? copy.Data() : EmptyBytes(), copy.Count(),
                                             webgl::ArrayData::Untyped};
                if (webgl::Context* live = call.Context())
                    live->BufferSubData(target, offset, bytes, 0, 0);
            }
        }
    }

    namespace webgl_binding
    {
        void DefineStateAndBufferMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_state;
            struct Row
            {
                const char* name;
                javascript::NativeCallback callback;
                int32_t length;
            };
            static const Row rows[] = {
                {"activeTexture", &GLActiveTexture, 1},
                {"bindBuffer", &GLBindBuffer, 2},
                {"bindFramebuffer", &GLBindFramebuffer, 2},
                {"bindRenderbuffer", &GLBindRenderbuffer, 2},
                {"bindTexture", &GLBindTexture, 2},
                {"blendColor", &GLBlendColor, 4},
                {"blendEquation", &GLBlendEquation, 1},
                {"blendEquationSeparate", &GLBlendEquationSeparate, 2},
                {"blendFunc", &GLBlendFunc, 2},
                {"blendFuncSeparate", &GLBlendFuncSeparate, 4},
                {"bufferData", &GLBufferData, 3},
                {"bufferSubData", &GLBufferSubData, 3},
                {"clearColor", &GLClearColor, 4},
                {"clearDepth", &GLClearDepth, 1},
                {"clearStencil", &GLClearStencil, 1},
                {"colorMask", &GLColorMask, 4},
                {"createBuffer", &GLCreateBuffer, 0},
                {"createFramebuffer", &GLCreateFramebuffer, 0},
                {"createProgram", &GLCreateProgram, 0},
                {"createRenderbuffer", &GLCreateRenderbuffer, 0},
                {"createShader", &GLCreateShader, 1},
                {"createTexture", &GLCreateTexture, 0},
                {"cullFace", &GLCullFace, 1},
                {"deleteBuffer", &GLDeleteBuffer, 1},
                {"deleteFramebuffer", &GLDeleteFramebuffer, 1},
                {"deleteProgram", &GLDeleteProgram, 1},
                {"deleteRenderbuffer", &GLDeleteRenderbuffer, 1},
                {"deleteShader", &GLDeleteShader, 1},
                {"deleteTexture", &GLDeleteTexture, 1},
                {"depthFunc", &GLDepthFunc, 1},
                {"depthMask", &GLDepthMask, 1},
                {"depthRange", &GLDepthRange, 2},
                {"disable", &GLDisable, 1},
                {"enable", &GLEnable, 1},
                {"finish", &GLFinish, 0},
                {"flush", &GLFlush, 0},
                {"frontFace", &GLFrontFace, 1},
                {"getBufferParameter", &GLGetBufferParameter, 2},
                {"getParameter", &GLGetParameter, 1},
                {"hint", &GLHint, 2},
                {"isBuffer", &GLIsBuffer, 1},
                {"isEnabled", &GLIsEnabled, 1},
                {"isFramebuffer", &GLIsFramebuffer, 1},
                {"isProgram", &GLIsProgram, 1},
                {"isRenderbuffer", &GLIsRenderbuffer, 1},
                {"isShader", &GLIsShader, 1},
                {"isTexture", &GLIsTexture, 1},
                {"lineWidth", &GLLineWidth, 1},
                {"pixelStorei", &GLPixelStorei, 2},
                {"polygonOffset", &GLPolygonOffset, 2},
                {"sampleCoverage", &GLSampleCoverage, 2},
                {"scissor", &GLScissor, 4},
                {"stencilFunc", &GLStencilFunc, 3},
                {"stencilFuncSeparate", &GLStencilFuncSeparate, 4},
                {"stencilMask", &GLStencilMask, 1},
                {"stencilMaskSeparate", &GLStencilMaskSeparate, 2},
                {"stencilOp", &GLStencilOp, 3},
                {"stencilOpSeparate", &GLStencilOpSeparate, 4},
                {"viewport", &GLViewport, 4},
            };
            for (const Row& row : rows)
                DefineMethod(runtime, prototype, row.name, row.callback, row.length);
        }
    }
}
