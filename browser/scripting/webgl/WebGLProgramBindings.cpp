// The WebGL 1 methods for shaders and programs, uniform locations and queries, vertex attribute
// arrays and drawing, and the WebGL 1 forms of the uniform and vertexAttrib setters.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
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

            // ---- shaders and programs

            void AttachShader(const GLCall& call, webgl::Program& program, webgl::Shader& shader)
            {
                // The parameter is the bare call, not a Context&, because a Context& would make
                // Run return early without a context and skip the refresh below. The null test is
                // therefore made here. A lost context isn't filtered out at this point, so the
                // context's own AttachShader meets that state, whereas DetachShader tests for it
                // before calling.
                if (webgl::Context* live = call.Context())
                    live->AttachShader(&program, &shader);
                // Comes after the attachment, so that it works from the shaders the program holds
                // now. VertexAttribPointer does the same when a vertex array takes a different
                // buffer.
                RefreshWrapperOf(&program);
            }

            // Like AttachShader, takes the bare call so that the refresh at the end runs on every
            // path, also with no context or a lost one. Both conditions that a State& parameter
            // would have covered are tested by hand.
            void DetachShader(const GLCall& call, webgl::Program& program, webgl::Shader& shader)
            {
                webgl::Context* live = call.Context();
                if (live != nullptr && !live->S().lost)
                {
                    State& s = live->S();
                    // A program that fails validation ends the detach, but the shader is still
                    // looked at: one whose owner is not this context's id records
                    // INVALID_OPERATION. The context's DetachShader is reached only with a program
                    // that passed.
                    if (!s.ValidateObject(&program))
                    {
                        if (shader.owner != s.id)
                            s.SetError(webgl::gl::INVALID_OPERATION);
                    }
                    else
                        live->DetachShader(&program, &shader);
                }
                RefreshWrapperOf(&program);
            }

            // Takes Context& without State&, so the call is made on a lost context too and the
            // context's method has to deal with that. The name is bound to the string in the
            // argument slot, which outlives the call, so the view stays valid throughout it.
            void BindAttribLocation(webgl::Context& live, webgl::Program& program, GLuint index, const DOMString& name)
            {
                live.BindAttribLocation(&program, index, name.View());
            }

            void CompileShader(webgl::Context& live, webgl::Shader& shader) { live.CompileShader(&shader); }

            // The source comes by value so that the string can be moved twice, from the argument
            // slot into the parameter and from there into the shader. With State& in the
            // signature, a lost context leaves the old source in place.
            void ShaderSource(State& s, webgl::Shader& shader, DOMString source)
            {
                // Only the text is replaced. Nothing is compiled and no status is reset here, so
                // getShaderSource gives the new text at once while the results of an earlier
                // compile stay until compileShader is called.
                if (s.ValidateObject(&shader))
                    shader.source = static_cast<core::String&&>(source);
            }

            void LinkProgram(webgl::Context& live, webgl::Program& program) { live.LinkProgram(&program); }

            // A pointer parameter makes the argument nullable: null from script is passed on as a
            // null program. The other program methods here take a reference and so do not accept
            // null.
            void UseProgram(webgl::Context& live, webgl::Program* program) { live.UseProgram(program); }

            void ValidateProgram(State& s, webgl::Program& program)
            {
                // Validation repeats the outcome of the last link and looks at no other state: a
                // linked program gets true, an unlinked one false. The status is a copy, taken at
                // the time of this call.
                if (s.ValidateObject(&program))
                    program.validateStatus = program.linkStatus;
            }

            // The webgl::Value answer becomes a script value in SetResult, through
            // GLValueToScript. Without a context Run gives null instead; a lost context still gets
            // the call.
            webgl::Value GetProgramParameter(webgl::Context& live, webgl::Program& program, GLenum pname)
            {
                return live.GetProgramParameter(&program, pname);
            }

            webgl::Value GetShaderParameter(webgl::Context& live, webgl::Shader& shader, GLenum pname)
            {
                return live.GetShaderParameter(&shader, pname);
            }

            // Returns a javascript::Value because making the string needs the runtime, which is
            // why the call stands before the State& in the parameters. Script sees null when the
            // context is missing or lost, or when the program fails validation.
            javascript::Value GetProgramInfoLog(const GLCall& call, State& s, webgl::Program& program)
            {
                return s.ValidateObject(&program) ? StringValue(call.runtime, program.infoLog.View())
                                                  : javascript::Value::Null();
            }

            // getShaderInfoLog and getShaderSource.
            template <core::String webgl::Shader::*Text>
            javascript::Value GetShaderText(const GLCall& call, State& s, webgl::Shader& shader)
            {
                // The member pointer is a template argument, so the two rows share these steps and
                // differ only in the field read: infoLog or source.
                return s.ValidateObject(&shader) ? StringValue(call.runtime, (shader.*Text).View())
                                                 : javascript::Value::Null();
            }

            javascript::Value GetAttachedShaders(const GLCall& call, State& s, webgl::Program& program)
            {
                if (!s.ValidateObject(&program))
                    return javascript::Value::Null();
                javascript::Value array(call.runtime->NewArray());
                uint32_t index = 0;
                // The vertex shader comes first, whatever the order of attachment. The index
                // advances only for a shader that is present, so the array has no holes: with just
                // a fragment shader it sits at index 0, and with neither the array is empty.
                for (webgl::Shader* shader : {program.vertexShader.Get(), program.fragmentShader.Get()})
                    if (shader != nullptr)
                        static_cast<javascript::Object*>(array.AsCell())->DefineIndex(index++, WrapGLObject(call, shader));
                return array;
            }

            // A number result has no default in SetDefaultResult, whose static_assert refuses a
            // Context& or State& parameter here. The function thus takes the call, tests for a
            // missing or lost context itself and answers -1 in both cases.
            GLint GetAttribLocation(const GLCall& call, webgl::Program& program, const DOMString& name)
            {
                webgl::Context* live = call.Context();
                return live != nullptr && !live->S().lost ? live->GetAttribLocation(&program, name.View()) : -1;
            }

            // getActiveAttrib and getActiveUniform.
            template <bool Uniforms>
            javascript::Value GetActiveVariable(const GLCall& call, State& s, webgl::Program& program, GLuint index)
            {
                if (!s.ValidateObject(&program))
                    return javascript::Value::Null();
                const webgl::glsl::ProgramInfo& linked = program.linked;
                // An unlinked program and an index past the end share the error below. With 3
                // active uniforms, index 2 is the last one accepted and 3 gives INVALID_VALUE and
                // null. A script index of -1 arrives as 4294967295 through ToUint32 and fails the
                // same way.
                if (program.linkStatus)
                {
                    if (Uniforms && index < linked.uniforms.Count())
                    {
                        const webgl::glsl::ProgramInfo::Uniform& entry = linked.uniforms[index];
                        return WrapActiveInfo(call.runtime, entry.name.View(), entry.size, webgl::GLTypeOf(entry.type));
                    }
                    if (!Uniforms && index < linked.attributes.Count())
                    {
                        const webgl::glsl::ProgramInfo::Variable& entry = linked.attributes[index];
                        // The size is fixed at 1 because GLSL ES has no arrays of attributes; a
                        // uniform reports the size from its link record.
                        return WrapActiveInfo(call.runtime, entry.name.View(), 1, webgl::GLTypeOf(entry.type));
                    }
                }
                s.SetError(webgl::gl::INVALID_VALUE);
                return javascript::Value::Null();
            }

            javascript::Value GetShaderPrecisionFormat(const GLCall& call, State& s, GLenum shaderType,
                                                       GLenum precisionType)
            {
                // Both arguments are checked before anything is allocated, and either one being
                // wrong gives the same INVALID_ENUM and null. The accepted precision types are the
                // six consecutive values 0x8DF0 to 0x8DF5.
                if ((shaderType != 0x8B30 && shaderType != 0x8B31) || precisionType < 0x8DF0 || precisionType > 0x8DF5)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return javascript::Value::Null();
                }
                PrecisionFormatObject* format = call.runtime->GetHeap().NewCell<PrecisionFormatObject>(
                    call.runtime, webgl_binding::CurrentPrototype(call.runtime, PrecisionFormatInterface));
                javascript::Value result = javascript::Value::FromCell(format);
                // The first three of the six types are the float ones. 0x8DF2 gives 127, 127 and
                // 23, the figures of a 32-bit IEEE float; 0x8DF3 gives 31, 30 and 0, those of a
                // 32-bit signed integer, whose range runs from -2^31 to just under 2^31. The
                // answer depends neither on the shader type nor on the low, medium or high step
                // within a group.
                const bool isFloat = precisionType <= 0x8DF2;
                format->rangeMin = isFloat ? 127 : 31;
                format->rangeMax = isFloat ? 127 : 30;
                format->precision = isFloat ? 23 : 0;
                return result;
            }

            // The unnamed State& is never read but must stay: it sets NeedsLive, which makes Run
            // answer null on a lost context without making the call. With Context& alone the
            // look-up would run there too.
            javascript::Value GetUniformLocation(const GLCall& call, webgl::Context& live, State&,
                                                 webgl::Program& program, const DOMString& name)
            {
                // A null record becomes null for script. Otherwise this local reference keeps the
                // record alive while the cell is allocated, and lets go of it on return.
                core::RCPtr<webgl::UniformLocation> record = live.GetUniformLocation(&program, name.View());
                if (!record)
                    return javascript::Value::Null();
                LocationObject* location = call.runtime->GetHeap().NewCell<LocationObject>(
                    call.runtime, webgl_binding::CurrentPrototype(call.runtime, UniformLocationInterface), record.Get());
                return javascript::Value::FromCell(location);
            }

            // The location is a reference, so a null one is refused during conversion, unlike in
            // the uniform setters, where the location is nullable.
            webgl::Value GetUniform(webgl::Context& live, webgl::Program& program, webgl::UniformLocation& location)
            {
                return live.GetUniform(&program, &location);
            }

            // ---- vertex attributes

            // enableVertexAttribArray and disableVertexAttribArray.
            template <bool Enabled>
            void SetAttribArray(State& s, GLuint index)
            {
                // The order of the tests matters: the vertex array must be known to exist before
                // its attribute count is read. The count is checked as well as the limit of 16, so
                // the access below stays within the list.
                if (index >= 16 || !s.vertexArray || index >= s.vertexArray->attributes.Count())
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                s.vertexArray->attributes[index].enabled = Enabled;
            }

            webgl::Value GetVertexAttrib(webgl::Context& live, GLuint index, GLenum pname)
            {
                return live.GetVertexAttrib(index, pname);
            }

            // Returns a number, so as in GetAttribLocation the context is tested by hand; here the
            // fallback, also after an error, is 0.
            double GetVertexAttribOffset(const GLCall& call, GLuint index, GLenum pname)
            {
                webgl::Context* live = call.Context();
                if (live == nullptr || live->S().lost)
                    return 0;
                State& s = live->S();
                // The index is checked before pname, so a call with both wrong records
                // INVALID_VALUE and not INVALID_ENUM.
                if (index >= 16 || !s.vertexArray || index >= s.vertexArray->attributes.Count())
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return 0;
                }
                if (pname != 0x8645)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return 0;
                }
                return double(s.vertexArray->attributes[index].offset);
            }

            void VertexAttribPointer(webgl::Context& live, State& s, GLuint index, GLint size, GLenum type,
                                     GLboolean normalized, GLsizei stride, GLintptr offset)
            {
                webgl::VertexArray* vertexArray = s.vertexArray.Get();
                // The slot's buffer is noted before the call so that a change can be seen
                // afterwards. An index past the attributes gives null instead of a read outside
                // the list. The pointer is only compared later, never followed, because the call
                // may replace the buffer in that slot.
                webgl::Buffer* before = vertexArray != nullptr && index < vertexArray->attributes.Count()
                                            ? vertexArray->attributes[index].buffer.Get()
                                            : nullptr;
                live.VertexAttribPointer(index, size, type, normalized, false, stride, offset);
                // The refresh is limited to a vertex array other than the default one whose slot
                // now holds another buffer. Setting the same buffer again with a new stride or
                // offset, common in per-frame code, skips it.
                if (vertexArray != nullptr && vertexArray != s.defaultVertexArray.Get() &&
                    index < vertexArray->attributes.Count() && vertexArray->attributes[index].buffer.Get() != before)
                    RefreshWrapperOf(vertexArray);
            }

            // ---- drawing

            void Clear(webgl::Context& live, GLbitfield mask) { live.Clear(mask); }

            // Both first and count are signed and go on unchecked, so a negative value from script
            // reaches the context as a negative number.
            void DrawArrays(webgl::Context& live, GLenum mode, GLint first, GLsizei count)
            {
                live.DrawArrays(mode, first, count);
            }

            void DrawElements(webgl::Context& live, GLenum mode, GLsizei count, GLenum type, GLintptr offset)
            {
                live.DrawElements(mode, count, type, offset);
            }

            // ---- the WebGL 1 uniform and vertexAttrib setters

            // uniform1f ... uniform4f.
            template <typename... V>
            void UniformFloats(webgl::Context& live, webgl::UniformLocation* location, V... components)
            {
                // The pack size is passed twice, as the components per element and as the number
                // of values: uniform3f gives 3, {x, y, z}, 3, which is a single vector. A null
                // location is passed on as null.
                const float values[] = {components...};
                live.SetUniformFloats(location, sizeof...(V), values, sizeof...(V));
            }

            // uniform1i ... uniform4i.
            template <typename... V>
            void UniformInts(webgl::Context& live, webgl::UniformLocation* location, V... components)
            {
                // Each component has been through ToInt32 by now, so a script value of 2.9 is
                // stored as 2.
                const int32_t values[] = {components...};
                live.SetUniformInts(location, sizeof...(V), values, sizeof...(V));
            }

            // WebGL 2 reads a source offset and length after the list; WebGL 1 passes everything.
            struct SourceRange
            {
                // Zero for both fields means the whole list, which is what a WebGL 1 call leaves
                // them at.
                uint64_t offset = 0;
                uint32_t length = 0;
            };

            SourceRange ReadSourceRange(const GLCall& call, uint64_t index)
            {
                SourceRange range;
                // On a WebGL 1 context extra arguments are not even converted, so a valueOf on one
                // of them does not run.
                if (call.WebGL2())
                {
                    // Offset is converted before length, in argument order. The cast to unsigned
                    // turns a negative offset into a huge one: -1 becomes 2^64 - 1, beyond the end
                    // of any list.
                    range.offset = uint64_t(ArgLongLong(call, index));
                    range.length = ArgUint(call, index + 1);
                }
                return range;
            }

            template <uint32_t N>
            void UniformFloatVector(const GLCall& call, webgl::UniformLocation* location, const FloatSpan& values)
            {
                // The range starts at argument 2, after the location and the list, which Run has
                // already converted. It is read before the context test, so its conversions, and
                // anything they throw, happen even without a context. For example,
                // uniform2fv(location, list, 2, 4) on WebGL 2 passes offset 2 and length 4:
                // elements 2 to 5, two vectors.
                const SourceRange range = ReadSourceRange(call, 2);
                if (webgl::Context* live = call.Context())
                    live->SetUniformFloats(location, N, values.data, values.count, range.offset, range.length);
            }

            template <uint32_t N>
            void UniformIntVector(const GLCall& call, webgl::UniformLocation* location, const IntSpan& values)
            {
                // Same order of steps as in UniformFloatVector, on an Int32List.
                const SourceRange range = ReadSourceRange(call, 2);
                if (webgl::Context* live = call.Context())
                    live->SetUniformInts(location, N, values.data, values.count, range.offset, range.length);
            }

            template <uint32_t N>
            void UniformMatrix(const GLCall& call, webgl::UniformLocation* location, GLboolean transpose,
                               const FloatSpan& values)
            {
                // The transpose flag moves the list to argument 2, so the range starts at 3 here.
                // N is passed for both dimensions as these matrices are square: uniformMatrix3fv
                // takes 9 floats per matrix, so a list of 18 holds two.
                const SourceRange range = ReadSourceRange(call, 3);
                if (webgl::Context* live = call.Context())
                    live->SetUniformMatrices(location, N, N, transpose, values.data, values.count, range.offset,
                                             range.length);
            }

            // vertexAttrib1f ... vertexAttrib4f.
            template <typename... V>
            void VertexAttribFloats(webgl::Context& live, GLuint index, V... components)
            {
                // Components that were not given are not filled in here: vertexAttrib2f passes a
                // size of 2 and two values.
                const float values[] = {components...};
                live.VertexAttribfv(index, sizeof...(V), values, sizeof...(V));
            }

            template <uint32_t N>
            void VertexAttribVector(webgl::Context& live, GLuint index, const FloatSpan& values)
            {
                // N is the size the method needs and values.count what the list really holds. They
                // may differ, so both are passed and a list that is too short is for the context
                // to handle. There is no source range to read, which is why Context& is enough and
                // the call isn't needed.
                live.VertexAttribfv(index, N, values.data, values.count);
            }
        }
    }

    namespace webgl_binding
    {
        void DefineProgramAndDrawMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_programs;
            using F = GLfloat;
            using I = GLint;
            // The number in each row is both the method's length and its required argument count,
            // and is not derived from the function's signature, so the two must be kept in step by
            // hand. uniform2f has 3, the location and two floats; uniform2fv has 2, because the
            // WebGL 2 offset and length are optional. No row names a receiver, so each uses
            // AnyContext and serves WebGL 1 and 2 contexts alike.
            static constexpr MethodRow rows[] = {
                Method<"attachShader", 2, AttachShader>,
                Method<"bindAttribLocation", 3, BindAttribLocation>,
                Method<"clear", 1, Clear>,
                Method<"compileShader", 1, CompileShader>,
                Method<"detachShader", 2, DetachShader>,
                Method<"disableVertexAttribArray", 1, SetAttribArray<false>>,
                Method<"drawArrays", 3, DrawArrays>,
                Method<"drawElements", 4, DrawElements>,
                Method<"enableVertexAttribArray", 1, SetAttribArray<true>>,
                Method<"getActiveAttrib", 2, GetActiveVariable<false>>,
                Method<"getActiveUniform", 2, GetActiveVariable<true>>,
                Method<"getAttachedShaders", 1, GetAttachedShaders>,
                Method<"getAttribLocation", 2, GetAttribLocation>,
                Method<"getProgramInfoLog", 1, GetProgramInfoLog>,
                Method<"getProgramParameter", 2, GetProgramParameter>,
                Method<"getShaderInfoLog", 1, GetShaderText<&webgl::Shader::infoLog>>,
                Method<"getShaderParameter", 2, GetShaderParameter>,
                Method<"getShaderPrecisionFormat", 2, GetShaderPrecisionFormat>,
                Method<"getShaderSource", 1, GetShaderText<&webgl::Shader::source>>,
                Method<"getUniform", 2, GetUniform>,
                Method<"getUniformLocation", 2, GetUniformLocation>,
                Method<"getVertexAttrib", 2, GetVertexAttrib>,
                Method<"getVertexAttribOffset", 2, GetVertexAttribOffset>,
                Method<"linkProgram", 1, LinkProgram>,
                Method<"shaderSource", 2, ShaderSource>,
                Method<"useProgram", 1, UseProgram>,
                Method<"validateProgram", 1, ValidateProgram>,
                Method<"vertexAttribPointer", 6, VertexAttribPointer>,
                Method<"uniform1f", 2, UniformFloats<F>>,
                Method<"uniform2f", 3, UniformFloats<F, F>>,
                Method<"uniform3f", 4, UniformFloats<F, F, F>>,
                Method<"uniform4f", 5, UniformFloats<F, F, F, F>>,
                Method<"uniform1i", 2, UniformInts<I>>,
                Method<"uniform2i", 3, UniformInts<I, I>>,
                Method<"uniform3i", 4, UniformInts<I, I, I>>,
                Method<"uniform4i", 5, UniformInts<I, I, I, I>>,
                Method<"uniform1fv", 2, UniformFloatVector<1>>,
                Method<"uniform2fv", 2, UniformFloatVector<2>>,
                Method<"uniform3fv", 2, UniformFloatVector<3>>,
                Method<"uniform4fv", 2, UniformFloatVector<4>>,
                Method<"uniform1iv", 2, UniformIntVector<1>>,
                Method<"uniform2iv", 2, UniformIntVector<2>>,
                Method<"uniform3iv", 2, UniformIntVector<3>>,
                Method<"uniform4iv", 2, UniformIntVector<4>>,
                Method<"uniformMatrix2fv", 3, UniformMatrix<2>>,
                Method<"uniformMatrix3fv", 3, UniformMatrix<3>>,
                Method<"uniformMatrix4fv", 3, UniformMatrix<4>>,
                Method<"vertexAttrib1f", 2, VertexAttribFloats<F>>,
                Method<"vertexAttrib2f", 3, VertexAttribFloats<F, F>>,
                Method<"vertexAttrib3f", 4, VertexAttribFloats<F, F, F>>,
                Method<"vertexAttrib4f", 5, VertexAttribFloats<F, F, F, F>>,
                Method<"vertexAttrib1fv", 2, VertexAttribVector<1>>,
                Method<"vertexAttrib2fv", 2, VertexAttribVector<2>>,
                Method<"vertexAttrib3fv", 2, VertexAttribVector<3>>,
                Method<"vertexAttrib4fv", 2, VertexAttribVector<4>>,
            };
            // The row count is deduced from the array, so a new method needs only its row above.
            DefineMethods(runtime, prototype, rows);
        }
    }
}
