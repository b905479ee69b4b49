// The WebGL 1 methods that set fixed-function state, query parameters, flush, create, delete, test
// and bind objects, and fill buffers.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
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

            // Brings a value into 0 to 1 for the blend colour, clear depth, depth range and sample
            // coverage setters: 0.25 is kept, -3 becomes 0, and both 2 and positive infinity
            // become 1. The result is in range for any input, so callers store it without a check
            // of their own.
            float WebGLClampUnit(float value) noexcept
            {
                // NaN stays out of range on both sides and becomes 0.
                if (!(value > 0.0f))
                    return 0.0f;
                return value > 1.0f ? 1.0f : value;
            }

            // ---- state written here

            void ActiveTexture(State& s, GLenum texture)
            {
                // Units are stored counted from zero, so 0x84C5 is kept as 5. The range check must
                // come before the subtraction: GLenum is unsigned, and a value below 0x84C0 would
                // wrap to a huge index.
                if (texture < 0x84C0 || texture > 0x84C0 + 31)
                    s.SetError(webgl::gl::INVALID_ENUM);
                else
                    s.activeTexture = texture - 0x84C0;
            }

            void BlendColor(State& s, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
            {
                // Clamping applies to plain WebGL 1 alone. WebGL 2, or either float colour buffer
                // extension being on, keeps the values as given, so a red of 1.5 is stored as 1 in
                // the first case and as 1.5 in the others. The choice is made at the time of the
                // call, so turning an extension on later does not bring back a value already
                // clamped.
                const bool clamp = !s.webgl2 && !s.extensions[uint32_t(webgl::Extension::EXT_color_buffer_half_float)] &&
                                   !s.extensions[uint32_t(webgl::Extension::WEBGL_color_buffer_float)];
                const float values[4] = {red, green, blue, alpha};
                for (uint32_t i = 0; i < 4; ++i)
                    s.blendColor[i] = clamp ? WebGLClampUnit(values[i]) : values[i];
            }

            // Unlike BlendColor, this stores the components unclamped in every context version, so
            // readers of clearColor must expect values outside 0 to 1 and NaN.
            void ClearColor(State& s, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
            {
                s.clearColor[0] = red;
                s.clearColor[1] = green;
                s.clearColor[2] = blue;
                s.clearColor[3] = alpha;
            }

            void ClearDepth(State& s, GLfloat depth) { s.clearDepth = WebGLClampUnit(depth); }

            void ClearStencil(State& s, GLint value) { s.clearStencil = value; }

            void ColorMask(State& s, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)
            {
                s.colorMask[0] = red;
                s.colorMask[1] = green;
                s.colorMask[2] = blue;
                s.colorMask[3] = alpha;
            }

            // Records which faces are culled. A rejected mode leaves the earlier one in place, as
            // with the other enum setters here, and culling itself is switched separately through
            // EnableCap.
            void CullFace(State& s, GLenum mode)
            {
                if (mode == 0x0404 || mode == 0x0405 || mode == 0x0408)
                    s.cullFaceMode = mode;
                else
                    s.SetError(webgl::gl::INVALID_ENUM);
            }

            void DepthFunc(State& s, GLenum func)
            {
                // The eight comparison functions have consecutive values, so a range test covers
                // them all. StencilFunc uses the same range.
                if (func >= 0x0200 && func <= 0x0207)
                    s.depthFunc = func;
                else
                    s.SetError(webgl::gl::INVALID_ENUM);
            }

            void DepthMask(State& s, GLboolean flag) { s.depthMask = flag; }

            void DepthRange(State& s, GLfloat zNear, GLfloat zFar)
            {
                // The order is tested on the raw arguments, before clamping, so (3, 2) is an error
                // even though both ends would clamp to 1. Equal values are allowed. A NaN makes
                // the comparison false, passes the test and is then stored as 0.
                if (zNear > zFar)
                    s.SetError(webgl::gl::INVALID_OPERATION);
                else
                {
                    s.depthRange[0] = WebGLClampUnit(zNear);
                    s.depthRange[1] = WebGLClampUnit(zFar);
                }
            }

            void FrontFace(State& s, GLenum mode)
            {
                if (mode == 0x0900 || mode == 0x0901)
                    s.frontFace = mode;
                else
                    s.SetError(webgl::gl::INVALID_ENUM);
            }

            void Hint(State& s, GLenum target, GLenum mode)
            {
                const bool modeValid = mode == 0x1100 || mode == 0x1101 || mode == 0x1102;
                // The derivative hint exists in WebGL 2, or in WebGL 1 once
                // OES_standard_derivatives is on. Otherwise its target is treated like an unknown
                // one and gives INVALID_ENUM.
                const bool derivatives =
                    target == 0x8B8B && (s.webgl2 || s.extensions[uint32_t(webgl::Extension::OES_standard_derivatives)]);
                // Target and mode are both settled here, because the assignment after this block
                // picks between two fields only: any target other than 0x8192 that gets past this
                // point must be the derivative hint.
                if (!modeValid || (target != 0x8192 && !derivatives))
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                (target == 0x8192 ? s.generateMipmapHint : s.derivativeHint) = mode;
            }

            void LineWidth(State& s, GLfloat width)
            {
                // Written as a negated comparison so that NaN is refused along with zero and
                // negative widths. The plain test width <= 0 would let NaN through to lineWidth.
                if (!(width > 0.0f))
                    s.SetError(webgl::gl::INVALID_VALUE);
                else
                    s.lineWidth = width;
            }

            // Parameters are handled in two groups. The first switch deals with those accepted in
            // both WebGL versions and returns from each case; whatever falls out of it is looked
            // up among the WebGL 2 row, skip and image fields, or is an error.
            void PixelStorei(State& s, GLenum pname, GLint param)
            {
                switch (pname)
                {
                case 0x0CF5: // UNPACK_ALIGNMENT
                case 0x0D05: // PACK_ALIGNMENT
                    // Only the powers of two from 1 to 8 are legal alignments, so 3 or 0 gives
                    // INVALID_VALUE and the old alignment stays.
                    if (param != 1 && param != 2 && param != 4 && param != 8)
                        s.SetError(webgl::gl::INVALID_VALUE);
                    else
                        (pname == 0x0CF5 ? s.unpack : s.pack).alignment = param;
                    return;
                // The two flags take any integer: zero is off and everything else, negative
                // numbers included, is on. They cannot raise an error.
                case 0x9240: s.unpackFlipY = param != 0; return;
                case 0x9241: s.unpackPremultiplyAlpha = param != 0; return;
                case 0x9243:
                    // This parameter takes an enum, not a count, so a bad value gives INVALID_ENUM
                    // where a bad alignment gives INVALID_VALUE.
                    if (param != 0x9244 && param != 0)
                        s.SetError(webgl::gl::INVALID_ENUM);
                    else
                        s.unpackColorspaceConversion = uint32_t(param);
                    return;
                default: break;
                }
                // The remaining parameters share one rule, a non-negative integer, so the switch
                // only picks the destination and the checks are written once below. A null field
                // means the name is unknown.
                int32_t* field = nullptr;
                switch (pname)
                {
                case 0x0CF2: field = &s.unpack.rowLength; break;
                case 0x0CF3: field = &s.unpack.skipRows; break;
                case 0x0CF4: field = &s.unpack.skipPixels; break;
                case 0x0D02: field = &s.pack.rowLength; break;
                case 0x0D03: field = &s.pack.skipRows; break;
                case 0x0D04: field = &s.pack.skipPixels; break;
                case 0x806D: field = &s.unpack.skipImages; break;
                case 0x806E: field = &s.unpack.imageHeight; break;
                default: break;
                }
                // The name is judged before the value. In WebGL 1 a known WebGL 2 name with param
                // -1 therefore reports INVALID_ENUM, and INVALID_VALUE is reached only when the
                // name is accepted.
                if (field == nullptr || !s.webgl2)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (param < 0)
                    s.SetError(webgl::gl::INVALID_VALUE);
                else
                    *field = param;
            }

            void PolygonOffset(State& s, GLfloat factor, GLfloat units)
            {
                s.polygonOffsetFactor = factor;
                s.polygonOffsetUnits = units;
            }

            void SampleCoverage(State& s, GLfloat value, GLboolean invert)
            {
                s.sampleCoverageValue = WebGLClampUnit(value);
                s.sampleCoverageInvert = invert;
            }

            // Serves both viewport and scissor, which share the argument checks and differ in the
            // destination and in the size cap. Negative sizes are refused before anything is
            // written, while x and y may be negative and a size of zero is accepted.
            template <bool Viewport>
            void SetBox(State& s, GLint x, GLint y, GLsizei width, GLsizei height)
            {
                if (width < 0 || height < 0)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                const int32_t box[4] = {x, y, width, height};
                int32_t* target = Viewport ? s.viewport : s.scissorBox;
                // Only the viewport's width and height, at indices 2 and 3, are capped.
                // viewport(0, 0, 20000, 100) stores 0, 0, 16384, 100 without an error, while
                // scissor with the same arguments keeps 20000.
                for (uint32_t i = 0; i < 4; ++i)
                    target[i] = Viewport && i >= 2 && box[i] > 16384 ? 16384 : box[i];
            }

            void StencilFunc(State& s, GLenum func, GLint ref, GLuint mask)
            {
                if (func < 0x0200 || func > 0x0207)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                // Front and back hold separate state, and the form without a face must write both,
                // or the two sides would drift apart after an earlier stencilFuncSeparate. The
                // reference value is stored as given, with no clamping to the stencil depth.
                for (webgl::StencilFaceState* face : {&s.stencilFront, &s.stencilBack})
                {
                    face->func = func;
                    face->ref = ref;
                    face->valueMask = mask;
                }
            }

            void StencilMask(State& s, GLuint mask) { s.stencilFront.writeMask = s.stencilBack.writeMask = mask; }

            void StencilMaskSeparate(State& s, GLenum face, GLuint mask)
            {
                if (face != 0x0404 && face != 0x0405 && face != 0x0408)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                // Each test excludes the opposite face, so 0x0408, which equals neither, passes
                // both and sets the two masks. 0x0404 reaches the front mask only and 0x0405 the
                // back mask only. This relies on the check above having removed every other value.
                if (face != 0x0405)
                    s.stencilFront.writeMask = mask;
                if (face != 0x0404)
                    s.stencilBack.writeMask = mask;
            }

            // ---- state that the context validates

            void BlendEquation(webgl::Context& live, GLenum mode) { live.BlendEquation(mode, mode); }

            void BlendEquationSeparate(webgl::Context& live, GLenum rgb, GLenum alpha) { live.BlendEquation(rgb, alpha); }

            // The short form is the separate form with the same pair used for colour and for
            // alpha, so both methods go through one context call and one set of checks.
            void BlendFunc(webgl::Context& live, GLenum source, GLenum destination)
            {
                live.BlendFunc(source, destination, source, destination);
            }

            void BlendFuncSeparate(webgl::Context& live, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha)
            {
                live.BlendFunc(srcRGB, dstRGB, srcAlpha, dstAlpha);
            }

            void StencilFuncSeparate(webgl::Context& live, GLenum face, GLenum func, GLint ref, GLuint mask)
            {
                live.StencilFuncSeparate(face, func, ref, mask);
            }

            void StencilOp(webgl::Context& live, GLenum fail, GLenum zfail, GLenum zpass)
            {
                // 0x0408 selects front and back together, the same value that StencilMaskSeparate
                // accepts for both faces.
                live.StencilOpSeparate(0x0408, fail, zfail, zpass);
            }

            void StencilOpSeparate(webgl::Context& live, GLenum face, GLenum fail, GLenum zfail, GLenum zpass)
            {
                live.StencilOpSeparate(face, fail, zfail, zpass);
            }

            // The method table needs a distinct function for each script name, so enable and
            // disable are two instantiations that differ only in the flag passed on.
            template <bool On>
            void EnableCap(webgl::Context& live, GLenum cap)
            {
                live.Enable(cap, On);
            }

            bool IsEnabled(webgl::Context& live, GLenum cap) { return live.IsEnabled(cap); }

            webgl::Value GetParameter(webgl::Context& live, GLenum pname) { return live.GetParameter(pname); }

            webgl::Value GetBufferParameter(webgl::Context& live, GLenum target, GLenum pname)
            {
                return live.GetBufferParameter(target, pname);
            }

            // flush and finish.
            void FlushCommands(State& s) { s.FlushCommands(); }

            // ---- objects

            core::RCPtr<webgl::Program> CreateProgram(webgl::Context& live) { return live.CreateProgram(); }

            core::RCPtr<webgl::Shader> CreateShader(webgl::Context& live, GLenum type) { return live.CreateShader(type); }

            void DeleteBuffer(webgl::Context& live, webgl::Buffer* buffer) { live.DeleteBuffer(buffer); }

            void DeleteRenderbuffer(webgl::Context& live, webgl::Renderbuffer* renderbuffer)
            {
                live.DeleteRenderbuffer(renderbuffer);
            }

            void DeleteTexture(webgl::Context& live, webgl::Texture* texture) { live.DeleteTexture(texture); }

            // Deletes by marking the object and dropping it from the bindings. Null and an already
            // deleted framebuffer are ignored silently, while one that belongs to another context
            // is an error and is left untouched.
            void DeleteFramebuffer(State& s, webgl::Framebuffer* framebuffer)
            {
                if (framebuffer == nullptr)
                    return;
                if (framebuffer->owner != s.id)
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (framebuffer->deleted)
                    return;
                // The mark is set before the bindings are released, since a release may give up a
                // reference to the object. From here on the pointer is compared but no longer
                // dereferenced, and that order should be kept.
                framebuffer->deleted = true;
                // One framebuffer can be bound for drawing and reading at once, so the two
                // bindings are checked independently and both may be cleared by a single call.
                if (s.drawFramebuffer.Get() == framebuffer)
                    s.drawFramebuffer.Reset();
                if (s.readFramebuffer.Get() == framebuffer)
                    s.readFramebuffer.Reset();
            }

            // Takes the whole call instead of the context so that the wrapper refresh runs even
            // when call.Context() gives null and there is nothing to delete from.
            void DeleteProgram(const GLCall& call, webgl::Program* program)
            {
                if (webgl::Context* live = call.Context())
                    live->DeleteProgram(program);
                RefreshWrapperOf(program);
            }

            // Only marks the shader. attachCount is not touched, so a shader that is still
            // attached to a program continues to count as a shader in IsShader, and deleting it
            // twice changes nothing more.
            void DeleteShader(State& s, webgl::Shader* shader)
            {
                if (shader == nullptr)
                    return;
                if (shader->owner != s.id)
                    s.SetError(webgl::gl::INVALID_OPERATION);
                else
                    shader->deleted = true;
            }

            // isBuffer, isFramebuffer, isRenderbuffer, isTexture.
            template <typename T>
            bool IsBound(State& s, T* object)
            {
                // everBound matters because in GL a name becomes an object at its first bind:
                // isBuffer on a buffer fresh from createBuffer is false, and turns true after
                // bindBuffer. An object of another context gives false without raising an error.
                // The null test must stay first, as the rest dereferences the pointer.
                return object != nullptr && object->owner == s.id && !object->deleted && object->everBound;
            }

            bool IsProgram(State& s, webgl::Program* program)
            {
                // A deleted program still counts while it is the current one, because GL puts off
                // its removal until it is no longer in use. Once s.program holds something else
                // the answer becomes false.
                return program != nullptr && program->owner == s.id && (!program->deleted || s.program.Get() == program);
            }

            bool IsShader(State& s, webgl::Shader* shader)
            {
                // The same delay applies to shaders, measured by attachments: attached to one
                // program and then deleted, a shader still gives true, and it gives false when
                // attachCount is back to 0.
                return shader != nullptr && shader->owner == s.id && (!shader->deleted || shader->attachCount > 0);
            }

            void BindRenderbuffer(State& s, GLenum target, webgl::Renderbuffer* renderbuffer)
            {
                // The object is checked before the target, so a call with both wrong reports
                // INVALID_OPERATION. Null skips this check and is the way to unbind.
                if (renderbuffer != nullptr && (renderbuffer->owner != s.id || renderbuffer->deleted))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (target != 0x8D41)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                // Set only after both checks have passed, so a failed bind does not make
                // isRenderbuffer true.
                if (renderbuffer != nullptr)
                    renderbuffer->everBound = true;
                s.renderbuffer.Reset(renderbuffer);
            }

            void BindFramebuffer(webgl::Context& live, GLenum target, webgl::Framebuffer* framebuffer)
            {
                live.BindFramebuffer(target, framebuffer);
            }

            void BindTexture(webgl::Context& live, GLenum target, webgl::Texture* texture)
            {
                live.BindTexture(target, texture);
            }

            // The element array binding belongs to the vertex array object, not to the context, so
            // binding a buffer can change what a vertex array refers to. The context does the
            // bind; this wrapper compares the binding before and after, and refreshes the vertex
            // array's wrapper when it differs.
            void BindBuffer(webgl::Context& live, State& s, GLenum target, webgl::Buffer* buffer)
            {
                webgl::VertexArray* vertexArray = s.vertexArray.Get();
                // Must be read before the bind, which may replace it. The pointer is kept for
                // comparison only and is not dereferenced later, as the bind may have released
                // that buffer.
                webgl::Buffer* elementsBefore = vertexArray != nullptr ? vertexArray->elementArrayBuffer.Get() : nullptr;
                live.BindBuffer(target, buffer);
                vertexArray = live.S().vertexArray.Get();
                // Only the element array target 0x8893 can matter here, and the default vertex
                // array is left out. Binding the buffer that is already there, or a bind the
                // context refused, leaves the pointer equal and skips the refresh.
                if (target == 0x8893 && vertexArray != nullptr && vertexArray != live.S().defaultVertexArray.Get() &&
                    vertexArray->elementArrayBuffer.Get() != elementsBefore)
                    RefreshWrapperOf(vertexArray);
            }

            // ---- buffer data

            // bufferData(target, size, usage), (target, data, usage) and WebGL 2's (target, view, usage,
            // srcOffset, length), told apart by the count and the second argument.
            void BufferData(const GLCall& call, GLenum target, const javascript::Value& data)
            {
                // The argument count separates the overloads: three arguments always take the
                // older forms, even in WebGL 2, and a WebGL 1 context ignores a fourth. In this
                // form the second argument has to be a view, so a bare ArrayBuffer or a number
                // throws.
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
                    // The result is dropped on purpose of the conversion alone: converting an
                    // argument can run script or throw, and that has to happen before the GL error
                    // is recorded, just as in the other forms.
                    ArgUint(call, 2);
                    call.Error(webgl::gl::INVALID_VALUE);
                    return;
                }
                core::Array<uint8_t> copy;
                // Objects that are not buffer sources fail the second test and go on to the size
                // form below, where they are converted to a number like any other value.
                if (data.IsObject() && GetBufferSourceBytes(data, true, copy))
                {
                    const uint32_t usage = ArgUint(call, 2);
                    // The array data refers to the bytes held in copy, so copy has to live until
                    // the context call is done. An empty source is passed with a count of 0 and
                    // EmptyBytes() as its pointer in place of copy.Data().
                    webgl::ArrayData bytes{copy.Count() != 0 ? copy.Data() : EmptyBytes(), copy.Count(),
                                           webgl::ArrayData::Untyped};
                    // The context is asked for after the arguments are converted, since conversion
                    // can run script, and when it is null the call ends quietly. The trailing
                    // zeros are the source offset and length that only the WebGL 2 form lets the
                    // script give.
                    if (webgl::Context* live = call.Context())
                        live->BufferData(target, &bytes, usage, 0, 0);
                    return;
                }
                // Reached by everything that is neither null, undefined nor a buffer source. The
                // size is converted before the usage, keeping to argument order, which script can
                // observe. It stays signed here, so judging a negative size is left to
                // BufferDataSize.
                const int64_t size = ArgLongLong(call, 1);
                const uint32_t usage = ArgUint(call, 2);
                if (webgl::Context* live = call.Context())
                    live->BufferDataSize(target, size, usage);
            }

            // bufferSubData(target, offset, data) and WebGL 2's (target, offset, view, srcOffset, length).
            void BufferSubData(const GLCall& call, GLenum target, GLintptr offset, const javascript::Value& data)
            {
                // Same split as in BufferData, one position later: the view is the argument at
                // index 2, with the source offset and length at 3 and 4.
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
                // There is no size form here, so numbers, null and plain objects all throw,
                // whereas null passed to bufferData only records a GL error. The code below
                // depends on the throw not returning, or an empty update would go ahead.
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
        // The one function here that is visible outside the anonymous namespace. A new method
        // needs a handler above and a row in the table; the handler's leading parameter states
        // what it works on, either the state, the context, both, or the raw call when it reads
        // optional arguments itself.
        void DefineStateAndBufferMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_state;
            // The number in a row is the argument count of the shortest form: bufferData has 3
            // although its handler reads up to five. finish and flush share one handler, and the
            // create methods for buffers, framebuffers, renderbuffers and textures are instances
            // of one template. Rows are in alphabetical order.
            static constexpr MethodRow rows[] = {
                Method<"activeTexture", 1, ActiveTexture>,
                Method<"bindBuffer", 2, BindBuffer>,
                Method<"bindFramebuffer", 2, BindFramebuffer>,
                Method<"bindRenderbuffer", 2, BindRenderbuffer>,
                Method<"bindTexture", 2, BindTexture>,
                Method<"blendColor", 4, BlendColor>,
                Method<"blendEquation", 1, BlendEquation>,
                Method<"blendEquationSeparate", 2, BlendEquationSeparate>,
                Method<"blendFunc", 2, BlendFunc>,
                Method<"blendFuncSeparate", 4, BlendFuncSeparate>,
                Method<"bufferData", 3, BufferData>,
                Method<"bufferSubData", 3, BufferSubData>,
                Method<"clearColor", 4, ClearColor>,
                Method<"clearDepth", 1, ClearDepth>,
                Method<"clearStencil", 1, ClearStencil>,
                Method<"colorMask", 4, ColorMask>,
                Method<"createBuffer", 0, MadeObject<webgl::Buffer>>,
                Method<"createFramebuffer", 0, MadeObject<webgl::Framebuffer>>,
                Method<"createProgram", 0, CreateProgram>,
                Method<"createRenderbuffer", 0, MadeObject<webgl::Renderbuffer>>,
                Method<"createShader", 1, CreateShader>,
                Method<"createTexture", 0, MadeObject<webgl::Texture>>,
                Method<"cullFace", 1, CullFace>,
                Method<"deleteBuffer", 1, DeleteBuffer>,
                Method<"deleteFramebuffer", 1, DeleteFramebuffer>,
                Method<"deleteProgram", 1, DeleteProgram>,
                Method<"deleteRenderbuffer", 1, DeleteRenderbuffer>,
                Method<"deleteShader", 1, DeleteShader>,
                Method<"deleteTexture", 1, DeleteTexture>,
                Method<"depthFunc", 1, DepthFunc>,
                Method<"depthMask", 1, DepthMask>,
                Method<"depthRange", 2, DepthRange>,
                Method<"disable", 1, EnableCap<false>>,
                Method<"enable", 1, EnableCap<true>>,
                Method<"finish", 0, FlushCommands>,
                Method<"flush", 0, FlushCommands>,
                Method<"frontFace", 1, FrontFace>,
                Method<"getBufferParameter", 2, GetBufferParameter>,
                Method<"getParameter", 1, GetParameter>,
                Method<"hint", 2, Hint>,
                Method<"isBuffer", 1, IsBound<webgl::Buffer>>,
                Method<"isEnabled", 1, IsEnabled>,
                Method<"isFramebuffer", 1, IsBound<webgl::Framebuffer>>,
                Method<"isProgram", 1, IsProgram>,
                Method<"isRenderbuffer", 1, IsBound<webgl::Renderbuffer>>,
                Method<"isShader", 1, IsShader>,
                Method<"isTexture", 1, IsBound<webgl::Texture>>,
                Method<"lineWidth", 1, LineWidth>,
                Method<"pixelStorei", 2, PixelStorei>,
                Method<"polygonOffset", 2, PolygonOffset>,
                Method<"sampleCoverage", 2, SampleCoverage>,
                Method<"scissor", 4, SetBox<false>>,
                Method<"stencilFunc", 3, StencilFunc>,
                Method<"stencilFuncSeparate", 4, StencilFuncSeparate>,
                Method<"stencilMask", 1, StencilMask>,
                Method<"stencilMaskSeparate", 2, StencilMaskSeparate>,
                Method<"stencilOp", 3, StencilOp>,
                Method<"stencilOpSeparate", 4, StencilOpSeparate>,
                Method<"viewport", 4, SetBox<true>>,
            };
            DefineMethods(runtime, prototype, rows);
        }
    }
}
