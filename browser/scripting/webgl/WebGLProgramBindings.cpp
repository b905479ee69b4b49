// The WebGL 1 methods for shaders and programs, uniform locations and queries, vertex attribute
// arrays and drawing, and the WebGL 1 forms of the uniform and vertexAttrib setters.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/GLEnums.h"
#include "browser/webgl/glsl/Link.h"
#include "core/Format.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace webgl_programs
    {
        namespace
        {
            using namespace webgl_binding;
            using State = webgl::Context::State;

            constexpr uint8_t ShaderObjectKind = 4, ProgramObjectKind = 5;

            State* LiveProgramState(const GLCall& call) noexcept
            {
                webgl::Context* context = call.Context();
                return context != nullptr && !context->S().lost ? &context->S() : nullptr;
            }

            webgl::Program* ArgProgram(const GLCall& call, uint64_t index)
            {
                return ArgObjectOf<webgl::Program>(call, index, ProgramObjectKind, false);
            }

            webgl::Shader* ArgShader(const GLCall& call, uint64_t index)
            {
                return ArgObjectOf<webgl::Shader>(call, index, ShaderObjectKind, false);
            }

            // ---- shaders and programs

            void GLAttachShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "attachShader", 2);
                webgl::Program* program = ArgProgram(call, 0);
                webgl::Shader* shader = ArgShader(call, 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->AttachShader(program, shader);
                RefreshWrapperOf(program);
            }

            void GLDetachShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "detachShader", 2);
                webgl::Program* program = ArgProgram(call, 0);
                webgl::Shader* shader = ArgShader(call, 1);
                *out = javascript::Value();
                if (State* s = LiveProgramState(call))
                {
                    if (!s->ValidateObject(program))
                    {
                        if (shader->owner != s->id)
                            s->SetError(webgl::gl::INVALID_OPERATION);
                    }
                    else
                        call.Context()->DetachShader(program, shader);
                }
                RefreshWrapperOf(program);
            }

            void GLBindAttribLocation(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "bindAttribLocation", 3);
                webgl::Program* program = ArgProgram(call, 0);
                const uint32_t index = ArgUint(call, 1);
                const core::String name = ArgString(call, 2);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->BindAttribLocation(program, index, name.View());
            }

            void GLCompileShader(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "compileShader", 1);
                webgl::Shader* shader = ArgShader(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->CompileShader(shader);
            }

            void GLShaderSource(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "shaderSource", 2);
                webgl::Shader* shader = ArgShader(call, 0);
                core::String source = ArgString(call, 1);
                *out = javascript::Value();
                if (State* s = LiveProgramState(call))
                    if (s->ValidateObject(shader))
                        shader->source = static_cast<core::String&&>(source);
            }

            void GLLinkProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "linkProgram", 1);
                webgl::Program* program = ArgProgram(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->LinkProgram(program);
            }

            void GLUseProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "useProgram", 1);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ProgramObjectKind, true);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->UseProgram(program);
            }

            void GLValidateProgram(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "validateProgram", 1);
                webgl::Program* program = ArgProgram(call, 0);
                *out = javascript::Value();
                if (State* s = LiveProgramState(call))
                    if (s->ValidateObject(program))
                        program->validateStatus = program->linkStatus;
            }

            void GLGetProgramParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getProgramParameter", 2);
                webgl::Program* program = ArgProgram(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetProgramParameter(program, pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetShaderParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getShaderParameter", 2);
                webgl::Shader* shader = ArgShader(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetShaderParameter(shader, pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetProgramInfoLog(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getProgramInfoLog", 1);
                webgl::Program* program = ArgProgram(call, 0);
                State* s = LiveProgramState(call);
                *out = s != nullptr && s->ValidateObject(program) ? StringValue(call.runtime, program->infoLog.View())
                                                                   : javascript::Value::Null();
            }

            void GLGetShaderInfoLog(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getShaderInfoLog", 1);
                webgl::Shader* shader = ArgShader(call, 0);
                State* s = LiveProgramState(call);
                *out = s != nullptr && s->ValidateObject(shader) ? StringValue(call.runtime, shader->infoLog.View())
                                                                  : javascript::Value::Null();
            }

            void GLGetShaderSource(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getShaderSource", 1);
                webgl::Shader* shader = ArgShader(call, 0);
                State* s = LiveProgramState(call);
                *out = s != nullptr && s->ValidateObject(shader) ? StringValue(call.runtime, shader->source.View())
                                                                  : javascript::Value::Null();
            }

            void GLGetAttachedShaders(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getAttachedShaders", 1);
                webgl::Program* program = ArgProgram(call, 0);
                State* s = LiveProgramState(call);
                if (s == nullptr || !s->ValidateObject(program))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                javascript::Value array(call.runtime->NewArray());
                uint32_t index = 0;
                for (webgl::Shader* shader : {program->vertexShader.Get(), program->fragmentShader.Get()})
                    if (shader != nullptr)
                        static_cast<javascript::Object*>(array.AsCell())->DefineIndex(index++, WrapGLObject(call, shader));
                *out = array;
            }

            void GLGetAttribLocation(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getAttribLocation", 2);
                webgl::Program* program = ArgProgram(call, 0);
                const core::String name = ArgString(call, 1);
                webgl::Context* live = call.Context();
                *out = javascript::Value::Number(live != nullptr && !live->S().lost
                                                     ? live->GetAttribLocation(program, name.View())
                                                     : -1);
            }

            void WebGLActiveVariable(javascript::Value* out, javascript::CallContext* context, const char* method,
                                     bool uniforms)
            {
                const GLCall call = UnwrapGLContext(context, method, 2);
                webgl::Program* program = ArgProgram(call, 0);
                const uint32_t index = ArgUint(call, 1);
                *out = javascript::Value::Null();
                State* s = LiveProgramState(call);
                if (s == nullptr || !s->ValidateObject(program))
                    return;
                const webgl::glsl::ProgramInfo& linked = program->linked;
                if (program->linkStatus)
                {
                    if (uniforms && index < linked.uniforms.Count())
                    {
                        const webgl::glsl::ProgramInfo::Uniform& entry = linked.uniforms[index];
                        *out = WrapActiveInfo(call.runtime, entry.name.View(), entry.size, webgl::GLTypeOf(entry.type));
                        return;
                    }
                    if (!uniforms && index < linked.attributes.Count())
                    {
                        const webgl::glsl::ProgramInfo::Variable& entry = linked.attributes[index];
                        *out = WrapActiveInfo(call.runtime, entry.name.View(), 1, webgl::GLTypeOf(entry.type));
                        return;
                    }
                }
                s->SetError(webgl::gl::INVALID_VALUE);
            }

            void GLGetActiveAttrib(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLActiveVariable(out, context, "getActiveAttrib", false);
            }

            void GLGetActiveUniform(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLActiveVariable(out, context, "getActiveUniform", true);
            }

            void GLGetShaderPrecisionFormat(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getShaderPrecisionFormat", 2);
                const uint32_t shaderType = ArgUint(call, 0);
                const uint32_t precisionType = ArgUint(call, 1);
                *out = javascript::Value::Null();
                State* s = LiveProgramState(call);
                if (s == nullptr)
                    return;
                if ((shaderType != 0x8B30 && shaderType != 0x8B31) || precisionType < 0x8DF0 || precisionType > 0x8DF5)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                PrecisionFormatObject* format = call.runtime->GetHeap().NewCell<PrecisionFormatObject>(
                    call.runtime, webgl_binding::CurrentPrototype(call.runtime, PrecisionFormatInterface));
                *out = javascript::Value::FromCell(format);
                const bool isFloat = precisionType <= 0x8DF2;
                format->rangeMin = isFloat ? 127 : 31;
                format->rangeMax = isFloat ? 127 : 30;
                format->precision = isFloat ? 23 : 0;
            }

            void GLGetUniformLocation(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getUniformLocation", 2);
                webgl::Program* program = ArgProgram(call, 0);
                const core::String name = ArgString(call, 1);
                *out = javascript::Value::Null();
                webgl::Context* live = call.Context();
                if (live == nullptr || live->S().lost)
                    return;
                core::RCPtr<webgl::UniformLocation> record = live->GetUniformLocation(program, name.View());
                if (!record)
                    return;
                LocationObject* location = call.runtime->GetHeap().NewCell<LocationObject>(
                    call.runtime, webgl_binding::CurrentPrototype(call.runtime, UniformLocationInterface), record.Get());
                *out = javascript::Value::FromCell(location);
            }

            void GLGetUniform(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getUniform", 2);
                webgl::Program* program = ArgProgram(call, 0);
                webgl::UniformLocation* location = ArgLocation(call, 1, false);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetUniform(program, location);
                *out = GLValueToScript(call, value);
            }

            // ---- vertex attributes

            void WebGLAttribArrayFlag(javascript::Value* out, javascript::CallContext* context, const char* method,
                                      bool enabled)
            {
                const GLCall call = UnwrapGLContext(context, method, 1);
                const uint32_t index = ArgUint(call, 0);
                *out = javascript::Value();
                State* s = LiveProgramState(call);
                if (s == nullptr)
                    return;
                if (index >= 16 || !s->vertexArray || index >= s->vertexArray->attributes.Count())
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                s->vertexArray->attributes[index].enabled = enabled;
            }

            void GLEnableVertexAttribArray(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLAttribArrayFlag(out, context, "enableVertexAttribArray", true);
            }

            void GLDisableVertexAttribArray(javascript::Value* out, javascript::CallContext* context)
            {
                WebGLAttribArrayFlag(out, context, "disableVertexAttribArray", false);
            }

            void GLGetVertexAttrib(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getVertexAttrib", 2);
                const uint32_t index = ArgUint(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                webgl::Context* live = call.Context();
                if (live == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = live->GetVertexAttrib(index, pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetVertexAttribOffset(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getVertexAttribOffset", 2);
                const uint32_t index = ArgUint(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                *out = javascript::Value::Number(0);
                State* s = LiveProgramState(call);
                if (s == nullptr)
                    return;
                if (index >= 16 || !s->vertexArray || index >= s->vertexArray->attributes.Count())
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                if (pname != 0x8645)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                *out = javascript::Value::Number(double(s->vertexArray->attributes[index].offset));
            }

            void GLVertexAttribPointer(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "vertexAttribPointer", 6);
                const uint32_t index = ArgUint(call, 0);
                const int32_t size = ArgInt(call, 1);
                const uint32_t type = ArgUint(call, 2);
                const bool normalized = ArgBool(call, 3);
                const int32_t stride = ArgInt(call, 4);
                const int64_t offset = ArgLongLong(call, 5);
                *out = javascript::Value();
                State* s = LiveProgramState(call);
                if (s == nullptr)
                    return;
                webgl::VertexArray* vertexArray = s->vertexArray.Get();
                webgl::Buffer* before = vertexArray != nullptr && index < vertexArray->attributes.Count()
                                            ? vertexArray->attributes[index].buffer.Get()
                                            : nullptr;
                call.Context()->VertexAttribPointer(index, size, type, normalized, false, stride, offset);
                if (vertexArray != nullptr && vertexArray != s->defaultVertexArray.Get() &&
                    index < vertexArray->attributes.Count() && vertexArray->attributes[index].buffer.Get() != before)
                    RefreshWrapperOf(vertexArray);
            }

            // ---- drawing

            void GLClear(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "clear", 1);
                const uint32_t mask = ArgUint(call, 0);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->Clear(mask);
            }

            void GLDrawArrays(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "drawArrays", 3);
                const uint32_t mode = ArgUint(call, 0);
                const int32_t first = ArgInt(call, 1);
                const int32_t count = ArgInt(call, 2);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DrawArrays(mode, first, count);
            }

            void GLDrawElements(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "drawElements", 4);
                const uint32_t mode = ArgUint(call, 0);
                const int32_t count = ArgInt(call, 1);
                const uint32_t type = ArgUint(call, 2);
                const int64_t offset = ArgLongLong(call, 3);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->DrawElements(mode, count, type, offset);
            }

            // ---- the WebGL 1 uniform and vertexAttrib setters

            const char* const UniformFloatNames[4] = {"uniform1f", "uniform2f", "uniform3f", "uniform4f"};
            const char* const UniformIntNames[4] = {"uniform1i", "uniform2i", "uniform3i", "uniform4i"};
            const char* const UniformFloatVectorNames[4] = {"uniform1fv", "uniform2fv", "uniform3fv", "uniform4fv"};
            const char* const UniformIntVectorNames[4] = {"uniform1iv", "uniform2iv", "uniform3iv", "uniform4iv"};
            const char* const UniformMatrixNames[3] = {"uniformMatrix2fv", "uniformMatrix3fv", "uniformMatrix4fv"};
            const char* const VertexAttribNames[4] = {"vertexAttrib1f", "vertexAttrib2f", "vertexAttrib3f",
                                                      "vertexAttrib4f"};
            const char* const VertexAttribVectorNames[4] = {"vertexAttrib1fv", "vertexAttrib2fv", "vertexAttrib3fv",
                                                            "vertexAttrib4fv"};

            template <uint32_t N>
            void GLUniformNf(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, UniformFloatNames[N - 1], N + 1);
                webgl::UniformLocation* location = ArgLocation(call, 0, true);
                float values[N];
                for (uint32_t i = 0; i < N; ++i)
                    values[i] = ArgFloat(call, i + 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->SetUniformFloats(location, N, values, N);
            }

            template <uint32_t N>
            void GLUniformNi(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, UniformIntNames[N - 1], N + 1);
                webgl::UniformLocation* location = ArgLocation(call, 0, true);
                int32_t values[N];
                for (uint32_t i = 0; i < N; ++i)
                    values[i] = ArgInt(call, i + 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->SetUniformInts(location, N, values, N);
            }

            template <uint32_t N>
            void GLUniformNfv(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, UniformFloatVectorNames[N - 1], 2);
                webgl::UniformLocation* location = ArgLocation(call, 0, true);
                FloatSpan values;
                ReadFloat32List(call, 1, values);
                // WebGL 2 reads a source offset and length; WebGL 1 passes everything.
                uint64_t srcOffset = 0;
                uint32_t srcLength = 0;
                if (call.WebGL2())
                {
                    srcOffset = uint64_t(ArgLongLong(call, 2));
                    srcLength = ArgUint(call, 3);
                }
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->SetUniformFloats(location, N, values.data, values.count, srcOffset, srcLength);
            }

            template <uint32_t N>
            void GLUniformNiv(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, UniformIntVectorNames[N - 1], 2);
                webgl::UniformLocation* location = ArgLocation(call, 0, true);
                IntSpan values;
                ReadInt32List(call, 1, values);
                // WebGL 2 reads a source offset and length; WebGL 1 passes everything.
                uint64_t srcOffset = 0;
                uint32_t srcLength = 0;
                if (call.WebGL2())
                {
                    srcOffset = uint64_t(ArgLongLong(call, 2));
                    srcLength = ArgUint(call, 3);
                }
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->SetUniformInts(location, N, values.data, values.count, srcOffset, srcLength);
            }

            template <uint32_t N>
            void GLUniformMatrixNfv(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, UniformMatrixNames[N - 2], 3);
                webgl::UniformLocation* location = ArgLocation(call, 0, true);
                const bool transpose = ArgBool(call, 1);
                FloatSpan values;
                ReadFloat32List(call, 2, values);
                uint64_t srcOffset = 0;
                uint32_t srcLength = 0;
                if (call.WebGL2())
                {
                    srcOffset = uint64_t(ArgLongLong(call, 3));
                    srcLength = ArgUint(call, 4);
                }
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->SetUniformMatrices(location, N, N, transpose, values.data, values.count, srcOffset, srcLength);
            }

            template <uint32_t N>
            void GLVertexAttribNf(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, VertexAttribNames[N - 1], N + 1);
                const uint32_t index = ArgUint(call, 0);
                float values[N];
                for (uint32_t i = 0; i < N; ++i)
                    values[i] = ArgFloat(call, i + 1);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->VertexAttribfv(index, N, values, N);
            }

            template <uint32_t N>
            void GLVertexAttribNfv(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, VertexAttribVectorNames[N - 1], 2);
                const uint32_t index = ArgUint(call, 0);
                FloatSpan values;
                ReadFloat32List(call, 1, values);
                *out = javascript::Value();
                if (webgl::Context* live = call.Context())
                    live->VertexAttribfv(index, N, values.data, values.count);
            }
        }
    }

    namespace webgl_binding
    {
        void DefineProgramAndDrawMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_programs;
            struct Row
            {
                const char* name;
                javascript::NativeCallback callback;
                int32_t length;
            };
            static const Row rows[] = {
                {"attachShader", &GLAttachShader, 2},
                {"bindAttribLocation", &GLBindAttribLocation, 3},
                {"clear", &GLClear, 1},
                {"compileShader", &GLCompileShader, 1},
                {"detachShader", &GLDetachShader, 2},
                {"disableVertexAttribArray", &GLDisableVertexAttribArray, 1},
                {"drawArrays", &GLDrawArrays, 3},
                {"drawElements", &GLDrawElements, 4},
                {"enableVertexAttribArray", &GLEnableVertexAttribArray, 1},
                {"getActiveAttrib", &GLGetActiveAttrib, 2},
                {"getActiveUniform", &GLGetActiveUniform, 2},
                {"getAttachedShaders", &GLGetAttachedShaders, 1},
                {"getAttribLocation", &GLGetAttribLocation, 2},
                {"getProgramInfoLog", &GLGetProgramInfoLog, 1},
                {"getProgramParameter", &GLGetProgramParameter, 2},
                {"getShaderInfoLog", &GLGetShaderInfoLog, 1},
                {"getShaderParameter", &GLGetShaderParameter, 2},
                {"getShaderPrecisionFormat", &GLGetShaderPrecisionFormat, 2},
                {"getShaderSource", &GLGetShaderSource, 1},
                {"getUniform", &GLGetUniform, 2},
                {"getUniformLocation", &GLGetUniformLocation, 2},
                {"getVertexAttrib", &GLGetVertexAttrib, 2},
                {"getVertexAttribOffset", &GLGetVertexAttribOffset, 2},
                {"linkProgram", &GLLinkProgram, 1},
                {"shaderSource", &GLShaderSource, 2},
                {"useProgram", &GLUseProgram, 1},
                {"validateProgram", &GLValidateProgram, 1},
                {"vertexAttribPointer", &GLVertexAttribPointer, 6},
                {"uniform1f", &GLUniformNf<1>, 2},
                {"uniform2f", &GLUniformNf<2>, 3},
                {"uniform3f", &GLUniformNf<3>, 4},
                {"uniform4f", &GLUniformNf<4>, 5},
                {"uniform1i", &GLUniformNi<1>, 2},
                {"uniform2i", &GLUniformNi<2>, 3},
                {"uniform3i", &GLUniformNi<3>, 4},
                {"uniform4i", &GLUniformNi<4>, 5},
                {"uniform1fv", &GLUniformNfv<1>, 2},
                {"uniform2fv", &GLUniformNfv<2>, 2},
                {"uniform3fv", &GLUniformNfv<3>, 2},
                {"uniform4fv", &GLUniformNfv<4>, 2},
                {"uniform1iv", &GLUniformNiv<1>, 2},
                {"uniform2iv", &GLUniformNiv<2>, 2},
                {"uniform3iv", &GLUniformNiv<3>, 2},
                {"uniform4iv", &GLUniformNiv<4>, 2},
                {"uniformMatrix2fv", &GLUniformMatrixNfv<2>, 3},
                {"uniformMatrix3fv", &GLUniformMatrixNfv<3>, 3},
                {"uniformMatrix4fv", &GLUniformMatrixNfv<4>, 3},
                {"vertexAttrib1f", &GLVertexAttribNf<1>, 2},
                {"vertexAttrib2f", &GLVertexAttribNf<2>, 3},
                {"vertexAttrib3f", &GLVertexAttribNf<3>, 4},
                {"vertexAttrib4f", &GLVertexAttribNf<4>, 5},
                {"vertexAttrib1fv", &GLVertexAttribNfv<1>, 2},
                {"vertexAttrib2fv", &GLVertexAttribNfv<2>, 2},
                {"vertexAttrib3fv", &GLVertexAttribNfv<3>, 2},
                {"vertexAttrib4fv", &GLVertexAttribNfv<4>, 2},
            };
            for (const Row& row : rows)
                DefineMethod(runtime, prototype, row.name, row.callback, row.length);
        }
    }
}
