// The WebGL 2 object methods of WebGL2RenderingContext: queries, samplers, fence syncs, transform
// feedback objects, uniform blocks with their indexed buffer bindings, and vertex array objects.
//
// endQuery and fenceSync queue a task on the calling window: only once it has run does the query
// report its result available or the sync report itself signaled (the GPU's catching up, which the
// context does not wait for). Objects made while the context is lost are born deleted; objects of
// an older context (before a restore) belong to none, and the methods that test ownership answer
// INVALID_OPERATION or false for them.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/GLEnums.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace webgl2_objects
    {
        namespace
        {
            using namespace webgl_binding;
            using State = webgl::Context::State;

            // The object belongs to the current context and is not deleted.
            bool Usable(const State& s, const webgl::Object* object) noexcept
            {
                return object != nullptr && s.Owns(object) && !object->deleted;
            }

            // The window the calling script runs in, for the tasks that stand for the GPU.
            ScriptWindow& TaskWindow(const GLCall& call)
            {
                ScriptWindow* window = CurrentWindowOf(call.runtime);
                if (ScriptEngineOf(*call.call) == nullptr || window == nullptr)
                    call.runtime->ThrowTypeError("The document of the window is gone");
                return *window;
            }

            // ---- queries

            void DeleteQuery(State& s, webgl::Query* query)
            {
                if (query == nullptr)
                    return;
                if (!s.Owns(query))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (query->deleted)
                    return;
                query->deleted = true;
                if (s.occlusionQuery.Get() == query)
                    s.occlusionQuery.Reset();
                if (s.primitivesQuery.Get() == query)
                    s.primitivesQuery.Reset();
            }

            bool IsQuery(State& s, webgl::Query* query) { return Usable(s, query) && query->everBound; }

            void BeginQuery(webgl::Context& live, State& s, GLenum target, webgl::Query& query)
            {
                if (!Usable(s, &query))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                live.BeginQuery(target, &query);
            }

            void EndQuery(const GLCall& call, webgl::Context& live, State& s, GLenum target)
            {
                core::RCPtr<webgl::Query> query = target == 0x8C88 ? s.primitivesQuery : s.occlusionQuery;
                uint64_t generation = 0;
                if (!live.EndQuery(target, generation) || !query)
                    return;
                ScriptWindow& window = TaskWindow(call);
                ScriptEngine* engine = ScriptEngineOf(*call.call);
                javascript::CellRef held(call.object);
                engine->QueueTask(&window, [held, query, generation]() {
                    (void)held;
                    webgl::QueryTask(*query, generation);
                });
            }

            webgl::Value GetQuery(webgl::Context& live, State&, GLenum target, GLenum pname)
            {
                return live.GetQuery(target, pname);
            }

            webgl::Value GetQueryParameter(webgl::Context& live, State&, webgl::Query& query, GLenum pname)
            {
                return live.GetQueryParameter(&query, pname);
            }

            // ---- samplers

            void DeleteSampler(State& s, webgl::Sampler* sampler)
            {
                if (sampler == nullptr)
                    return;
                if (!s.Owns(sampler))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (sampler->deleted)
                    return;
                sampler->deleted = true;
                for (webgl::TextureUnit& unit : s.textureUnits)
                    if (unit.sampler.Get() == sampler)
                        unit.sampler.Reset();
            }

            bool IsSampler(State& s, webgl::Sampler* sampler) { return Usable(s, sampler); }

            void BindSampler(State& s, GLuint unit, webgl::Sampler* sampler)
            {
                if (sampler != nullptr && !Usable(s, sampler))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (unit >= 32)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                s.textureUnits[unit].sampler.Reset(sampler);
                if (sampler != nullptr)
                    sampler->everBound = true;
            }

            // samplerParameteri and samplerParameterf.
            template <typename P>
            void SamplerParameter(State& s, webgl::Sampler& sampler, GLenum pname, P param)
            {
                if (!Usable(s, &sampler))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                s.SetSamplerParameter(sampler.state, pname, double(float(param)));
            }

            javascript::Value GetSamplerParameter(const GLCall& call, State& s, webgl::Sampler& sampler, GLenum pname)
            {
                if (!Usable(s, &sampler))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return javascript::Value::Null();
                }
                uint32_t error = 0;
                webgl::Value value = webgl::GetSamplerParameterValue(
                    sampler.state, pname, true, s.extensions[uint32_t(webgl::Extension::EXT_texture_filter_anisotropic)],
                    error);
                if (error != 0)
                {
                    s.SetError(error);
                    return javascript::Value::Null();
                }
                return GLValueToScript(call, value);
            }

            // ---- syncs

            javascript::Value FenceSync(const GLCall& call, webgl::Context& live, State&, GLenum condition,
                                        GLbitfield flags)
            {
                core::RCPtr<webgl::Sync> sync = live.FenceSync(condition, flags);
                if (!sync)
                    return javascript::Value::Null();
                ScriptWindow& window = TaskWindow(call);
                ScriptEngine* engine = ScriptEngineOf(*call.call);
                javascript::CellRef held(call.object);
                engine->QueueTask(&window, [held, sync]() {
                    (void)held;
                    webgl::SignalSync(*sync);
                });
                return WrapGLObject(call, sync.Get());
            }

            bool IsSync(State& s, webgl::Sync* sync) { return Usable(s, sync); }

            void DeleteSync(State& s, webgl::Sync* sync)
            {
                if (sync == nullptr)
                    return;
                if (!s.Owns(sync))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                sync->deleted = true;
            }

            GLenum ClientWaitSync(const GLCall& call, webgl::Sync& sync, GLbitfield flags, GLint64 timeout)
            {
                webgl::Context* live = call.Context();
                if (live == nullptr || live->S().lost)
                    return 0x911D; // WAIT_FAILED
                return live->ClientWaitSync(&sync, flags, uint64_t(timeout));
            }

            void WaitSync(State& s, webgl::Sync& sync, GLbitfield flags, GLint64 timeout)
            {
                if (!Usable(s, &sync))
                    s.SetError(webgl::gl::INVALID_OPERATION);
                else if (flags != 0 || timeout != -1)
                    s.SetError(webgl::gl::INVALID_VALUE);
            }

            webgl::Value GetSyncParameter(webgl::Context& live, State&, webgl::Sync& sync, GLenum pname)
            {
                return live.GetSyncParameter(&sync, pname);
            }

            // ---- transform feedback

            void DeleteTransformFeedback(State& s, webgl::TransformFeedback* feedback)
            {
                if (feedback == nullptr)
                    return;
                if (!s.Owns(feedback))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (feedback->deleted || feedback == s.defaultTransformFeedback.Get())
                    return;
                if (feedback->active)
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                feedback->deleted = true;
                if (s.transformFeedback.Get() == feedback)
                    s.transformFeedback = s.defaultTransformFeedback;
            }

            bool IsTransformFeedback(State& s, webgl::TransformFeedback* feedback)
            {
                return Usable(s, feedback) && feedback->everBound;
            }

            void BindTransformFeedback(State& s, GLenum target, webgl::TransformFeedback* feedback)
            {
                if (feedback != nullptr && !Usable(s, feedback))
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (target != 0x8E22)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (s.transformFeedback && s.transformFeedback->active && !s.transformFeedback->paused)
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (feedback != nullptr)
                {
                    feedback->everBound = true;
                    s.transformFeedback.Reset(feedback);
                }
                else
                    s.transformFeedback = s.defaultTransformFeedback;
            }

            void BeginTransformFeedback(webgl::Context& live, State&, GLenum mode) { live.BeginTransformFeedback(mode); }

            void EndTransformFeedback(webgl::Context& live, State&) { live.EndTransformFeedback(); }

            // pauseTransformFeedback and resumeTransformFeedback.
            template <bool Paused>
            void PauseTransformFeedback(webgl::Context& live, State&)
            {
                live.PauseTransformFeedback(Paused);
            }

            void TransformFeedbackVaryings(State& s, webgl::Program& program, StringSequence names, GLenum mode)
            {
                if (!s.ValidateObject(&program))
                    return;
                if (mode != 0x8C8C && mode != 0x8C8D)
                {
                    s.SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (mode == 0x8C8D && names.Count() > 4)
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                program.feedbackVaryings = static_cast<StringSequence&&>(names);
                program.feedbackBufferMode = mode;
            }

            javascript::Value GetTransformFeedbackVarying(const GLCall& call, State& s, webgl::Program& program,
                                                          GLuint index)
            {
                if (!s.ValidateObject(&program))
                    return javascript::Value::Null();
                const auto& varyings = program.linked.feedbackVaryings;
                if (!program.linkStatus || index >= varyings.Count())
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return javascript::Value::Null();
                }
                const auto& varying = varyings[index];
                return WrapActiveInfo(call.runtime, varying.name.View(), varying.location, webgl::GLTypeOf(varying.type));
            }

            // ---- indexed buffer bindings and uniform blocks

            void IndexedBind(const GLCall& call, uint32_t target, uint32_t index, webgl::Buffer* buffer, int64_t offset,
                             int64_t size, bool ranged)
            {
                if (!call.Lost())
                    call.Context()->BindBufferRange(target, index, buffer, offset, size, ranged);
                if (target == 0x8C8E)
                    RefreshBoundContainers(call);
            }

            void BindBufferBase(const GLCall& call, GLenum target, GLuint index, webgl::Buffer* buffer)
            {
                IndexedBind(call, target, index, buffer, 0, -1, false);
            }

            void BindBufferRange(const GLCall& call, GLenum target, GLuint index, webgl::Buffer* buffer, GLintptr offset,
                                 GLsizeiptr size)
            {
                IndexedBind(call, target, index, buffer, offset, size, true);
            }

            webgl::Value GetIndexedParameter(webgl::Context& live, State&, GLenum target, GLuint index)
            {
                return live.GetIndexedParameter(target, index);
            }

            javascript::Value GetUniformIndices(const GLCall& call, webgl::Context& live, State&,
                                                webgl::Program& program, const StringSequence& names)
            {
                core::Array<uint32_t> indices;
                if (!live.GetUniformIndices(&program, names, indices))
                    return javascript::Value::Null();
                webgl::Value value = webgl::Value::FromUints(indices.Data(), indices.Count());
                return GLValueToScriptArray(call, value);
            }

            javascript::Value GetActiveUniforms(const GLCall& call, webgl::Context& live, State&,
                                                webgl::Program& program, const UintSequence& indices, GLenum pname)
            {
                webgl::Value value = live.GetActiveUniforms(&program, indices, pname);
                return GLValueToScriptArray(call, value);
            }

            GLuint GetUniformBlockIndex(const GLCall& call, webgl::Program& program, const DOMString& name)
            {
                webgl::Context* live = call.Context();
                if (live == nullptr || live->S().lost)
                    return 0xFFFFFFFFu;
                return live->GetUniformBlockIndex(&program, name.View());
            }

            webgl::Value GetActiveUniformBlockParameter(webgl::Context& live, State&, webgl::Program& program,
                                                        GLuint blockIndex, GLenum pname)
            {
                return live.GetActiveUniformBlockParameter(&program, blockIndex, pname);
            }

            javascript::Value GetActiveUniformBlockName(const GLCall& call, State& s, webgl::Program& program,
                                                        GLuint blockIndex)
            {
                if (!s.ValidateObject(&program))
                    return javascript::Value::Null();
                if (!program.linkStatus)
                {
                    s.SetError(webgl::gl::INVALID_OPERATION);
                    return javascript::Value::Null();
                }
                if (blockIndex >= program.linked.blocks.Count())
                {
                    s.SetError(webgl::gl::INVALID_VALUE);
                    return javascript::Value::Null();
                }
                return StringValue(call.runtime, program.linked.blocks[blockIndex].name.View());
            }

            void UniformBlockBinding(webgl::Context& live, State&, webgl::Program& program, GLuint blockIndex,
                                     GLuint binding)
            {
                live.UniformBlockBinding(&program, blockIndex, binding);
            }

            // ---- vertex arrays

            void DeleteVertexArray(webgl::Context& live, State&, webgl::VertexArray* vertexArray)
            {
                live.DeleteVertexArray(vertexArray);
            }

            bool IsVertexArray(State& s, webgl::VertexArray* vertexArray)
            {
                return Usable(s, vertexArray) && vertexArray->everBound;
            }

            void BindVertexArray(webgl::Context& live, State&, webgl::VertexArray* vertexArray)
            {
                live.BindVertexArray(vertexArray);
            }
        }
    }

    namespace webgl_binding
    {
        void DefineWebGL2ObjectMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl2_objects;
            static constexpr MethodRow rows[] = {
                WebGL2Method<"createQuery", 0, MadeObject<webgl::Query>>,
                WebGL2Method<"deleteQuery", 1, DeleteQuery>,
                WebGL2Method<"isQuery", 1, IsQuery>,
                WebGL2Method<"beginQuery", 2, BeginQuery>,
                WebGL2Method<"endQuery", 1, EndQuery>,
                WebGL2Method<"getQuery", 2, GetQuery>,
                WebGL2Method<"getQueryParameter", 2, GetQueryParameter>,
                WebGL2Method<"createSampler", 0, MadeObject<webgl::Sampler>>,
                WebGL2Method<"deleteSampler", 1, DeleteSampler>,
                WebGL2Method<"isSampler", 1, IsSampler>,
                WebGL2Method<"bindSampler", 2, BindSampler>,
                WebGL2Method<"samplerParameteri", 3, SamplerParameter<GLint>>,
                WebGL2Method<"samplerParameterf", 3, SamplerParameter<GLfloat>>,
                WebGL2Method<"getSamplerParameter", 2, GetSamplerParameter>,
                WebGL2Method<"fenceSync", 2, FenceSync>,
                WebGL2Method<"isSync", 1, IsSync>,
                WebGL2Method<"deleteSync", 1, DeleteSync>,
                WebGL2Method<"clientWaitSync", 3, ClientWaitSync>,
                WebGL2Method<"waitSync", 3, WaitSync>,
                WebGL2Method<"getSyncParameter", 2, GetSyncParameter>,
                WebGL2Method<"createTransformFeedback", 0, MadeObject<webgl::TransformFeedback>>,
                WebGL2Method<"deleteTransformFeedback", 1, DeleteTransformFeedback>,
                WebGL2Method<"isTransformFeedback", 1, IsTransformFeedback>,
                WebGL2Method<"bindTransformFeedback", 2, BindTransformFeedback>,
                WebGL2Method<"beginTransformFeedback", 1, BeginTransformFeedback>,
                WebGL2Method<"endTransformFeedback", 0, EndTransformFeedback>,
                WebGL2Method<"transformFeedbackVaryings", 3, TransformFeedbackVaryings>,
                WebGL2Method<"getTransformFeedbackVarying", 2, GetTransformFeedbackVarying>,
                WebGL2Method<"pauseTransformFeedback", 0, PauseTransformFeedback<true>>,
                WebGL2Method<"resumeTransformFeedback", 0, PauseTransformFeedback<false>>,
                WebGL2Method<"bindBufferBase", 3, BindBufferBase>,
                WebGL2Method<"bindBufferRange", 5, BindBufferRange>,
                WebGL2Method<"getIndexedParameter", 2, GetIndexedParameter>,
                WebGL2Method<"getUniformIndices", 2, GetUniformIndices>,
                WebGL2Method<"getActiveUniforms", 3, GetActiveUniforms>,
                WebGL2Method<"getUniformBlockIndex", 2, GetUniformBlockIndex>,
                WebGL2Method<"getActiveUniformBlockParameter", 3, GetActiveUniformBlockParameter>,
                WebGL2Method<"getActiveUniformBlockName", 2, GetActiveUniformBlockName>,
                WebGL2Method<"uniformBlockBinding", 3, UniformBlockBinding>,
                WebGL2Method<"createVertexArray", 0, MadeObject<webgl::VertexArray>>,
                WebGL2Method<"deleteVertexArray", 1, DeleteVertexArray>,
                WebGL2Method<"isVertexArray", 1, IsVertexArray>,
                WebGL2Method<"bindVertexArray", 1, BindVertexArray>,
            };
            DefineMethods(runtime, prototype, rows);
        }
    }
}
