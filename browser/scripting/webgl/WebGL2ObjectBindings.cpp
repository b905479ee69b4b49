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

            constexpr uint8_t ObjBufferKind = 0, ObjProgramKind = 5, ObjVertexArrayKind = 6, ObjQueryKind = 7,
                              ObjSamplerKind = 8, ObjSyncKind = 9, ObjFeedbackKind = 10;

            GLCall UnwrapObjectCall(javascript::CallContext* context, const char* method, uint32_t required)
            {
                ContextObject* object = UnwrapContextObject(*context);
                if (object->version == 0)
                    context->runtime->ThrowTypeError("Illegal invocation");
                return UnwrapGLContext(context, method, required);
            }

            State* LiveObjectState(const GLCall& call) noexcept
            {
                webgl::Context* context = call.Context();
                return context != nullptr && !context->S().lost ? &context->S() : nullptr;
            }

            // The object belongs to the current context and is not deleted.
            bool Usable(const State& s, const webgl::Object* object) noexcept
            {
                return object != nullptr && s.Owns(object) && !object->deleted;
            }

            template <typename T>
            javascript::Value MakeWebGL2Object(const GLCall& call)
            {
                webgl::Context* live = call.Context();
                if (live == nullptr)
                    return javascript::Value::Null();
                core::RCPtr<T> made = core::MakeRCPtr<T>(live->S().id, live->S().lost);
                return WrapGLObject(call, made.Get());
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

            void GLCreateQuery(javascript::Value* out, javascript::CallContext* context)
            {
                *out = MakeWebGL2Object<webgl::Query>(UnwrapObjectCall(context, "createQuery", 0));
            }

            void GLDeleteQuery(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "deleteQuery", 1);
                webgl::Query* query = ArgObjectOf<webgl::Query>(call, 0, ObjQueryKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr || query == nullptr)
                    return;
                if (!s->Owns(query))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (query->deleted)
                    return;
                query->deleted = true;
                if (s->occlusionQuery.Get() == query)
                    s->occlusionQuery.Reset();
                if (s->primitivesQuery.Get() == query)
                    s->primitivesQuery.Reset();
            }

            void GLIsQuery(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "isQuery", 1);
                webgl::Query* query = ArgObjectOf<webgl::Query>(call, 0, ObjQueryKind, true);
                State* s = LiveObjectState(call);
                *out = javascript::Value::Boolean(s != nullptr && Usable(*s, query) && query->everBound);
            }

            void GLBeginQuery(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "beginQuery", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::Query* query = ArgObjectOf<webgl::Query>(call, 1, ObjQueryKind, false);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (!Usable(*s, query))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                call.Context()->BeginQuery(target, query);
            }

            void GLEndQuery(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "endQuery", 1);
                const uint32_t target = ArgUint(call, 0);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                core::RCPtr<webgl::Query> query =
                    target == 0x8C88 ? s->primitivesQuery : s->occlusionQuery;
                uint64_t generation = 0;
                if (!call.Context()->EndQuery(target, generation) || !query)
                    return;
                ScriptWindow& window = TaskWindow(call);
                ScriptEngine* engine = ScriptEngineOf(*call.call);
                javascript::CellRef held(call.object);
                engine->QueueTask(&window, [held, query, generation]() {
                    (void)held;
                    webgl::QueryTask(*query, generation);
                });
            }

            void GLGetQuery(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getQuery", 2);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t pname = ArgUint(call, 1);
                if (LiveObjectState(call) == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = call.Context()->GetQuery(target, pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetQueryParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getQueryParameter", 2);
                webgl::Query* query = ArgObjectOf<webgl::Query>(call, 0, ObjQueryKind, false);
                const uint32_t pname = ArgUint(call, 1);
                if (LiveObjectState(call) == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = call.Context()->GetQueryParameter(query, pname);
                *out = GLValueToScript(call, value);
            }

            // ---- samplers

            void GLCreateSampler(javascript::Value* out, javascript::CallContext* context)
            {
                *out = MakeWebGL2Object<webgl::Sampler>(UnwrapObjectCall(context, "createSampler", 0));
            }

            void GLDeleteSampler(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "deleteSampler", 1);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 0, ObjSamplerKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr || sampler == nullptr)
                    return;
                if (!s->Owns(sampler))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (sampler->deleted)
                    return;
                sampler->deleted = true;
                for (webgl::TextureUnit& unit : s->textureUnits)
                    if (unit.sampler.Get() == sampler)
                        unit.sampler.Reset();
            }

            void GLIsSampler(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "isSampler", 1);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 0, ObjSamplerKind, true);
                State* s = LiveObjectState(call);
                *out = javascript::Value::Boolean(s != nullptr && Usable(*s, sampler));
            }

            void GLBindSampler(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "bindSampler", 2);
                const uint32_t unit = ArgUint(call, 0);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 1, ObjSamplerKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (sampler != nullptr && !Usable(*s, sampler))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (unit >= 32)
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                s->textureUnits[unit].sampler.Reset(sampler);
                if (sampler != nullptr)
                    sampler->everBound = true;
            }

            void SamplerParameterCommon(const GLCall& call, webgl::Sampler* sampler, uint32_t pname, float value)
            {
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (!Usable(*s, sampler))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                s->SetSamplerParameter(sampler->state, pname, double(value));
            }

            void GLSamplerParameteri(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "samplerParameteri", 3);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 0, ObjSamplerKind, false);
                const uint32_t pname = ArgUint(call, 1);
                const int32_t param = ArgInt(call, 2);
                *out = javascript::Value();
                SamplerParameterCommon(call, sampler, pname, float(param));
            }

            void GLSamplerParameterf(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "samplerParameterf", 3);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 0, ObjSamplerKind, false);
                const uint32_t pname = ArgUint(call, 1);
                const float param = ArgFloat(call, 2);
                *out = javascript::Value();
                SamplerParameterCommon(call, sampler, pname, param);
            }

            void GLGetSamplerParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getSamplerParameter", 2);
                webgl::Sampler* sampler = ArgObjectOf<webgl::Sampler>(call, 0, ObjSamplerKind, false);
                const uint32_t pname = ArgUint(call, 1);
                *out = javascript::Value::Null();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (!Usable(*s, sampler))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                uint32_t error = 0;
                webgl::Value value = webgl::GetSamplerParameterValue(
                    sampler->state, pname, true,
                    s->extensions[uint32_t(webgl::Extension::EXT_texture_filter_anisotropic)], error);
                if (error != 0)
                {
                    s->SetError(error);
                    return;
                }
                *out = GLValueToScript(call, value);
            }

            // ---- syncs

            void GLFenceSync(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "fenceSync", 2);
                const uint32_t condition = ArgUint(call, 0);
                const uint32_t flags = ArgUint(call, 1);
                *out = javascript::Value::Null();
                if (LiveObjectState(call) == nullptr)
                    return;
                core::RCPtr<webgl::Sync> sync = call.Context()->FenceSync(condition, flags);
                if (!sync)
                    return;
                ScriptWindow& window = TaskWindow(call);
                ScriptEngine* engine = ScriptEngineOf(*call.call);
                javascript::CellRef held(call.object);
                engine->QueueTask(&window, [held, sync]() {
                    (void)held;
                    webgl::SignalSync(*sync);
                });
                *out = WrapGLObject(call, sync.Get());
            }

            void GLIsSync(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "isSync", 1);
                webgl::Sync* sync = ArgObjectOf<webgl::Sync>(call, 0, ObjSyncKind, true);
                State* s = LiveObjectState(call);
                *out = javascript::Value::Boolean(s != nullptr && Usable(*s, sync));
            }

            void GLDeleteSync(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "deleteSync", 1);
                webgl::Sync* sync = ArgObjectOf<webgl::Sync>(call, 0, ObjSyncKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr || sync == nullptr)
                    return;
                if (!s->Owns(sync))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                sync->deleted = true;
            }

            void GLClientWaitSync(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "clientWaitSync", 3);
                webgl::Sync* sync = ArgObjectOf<webgl::Sync>(call, 0, ObjSyncKind, false);
                const uint32_t flags = ArgUint(call, 1);
                const int64_t timeout = ArgLongLong(call, 2);
                *out = javascript::Value::Number(0x911D); // WAIT_FAILED
                if (LiveObjectState(call) == nullptr)
                    return;
                *out = javascript::Value::Number(call.Context()->ClientWaitSync(sync, flags, uint64_t(timeout)));
            }

            void GLWaitSync(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "waitSync", 3);
                webgl::Sync* sync = ArgObjectOf<webgl::Sync>(call, 0, ObjSyncKind, false);
                const uint32_t flags = ArgUint(call, 1);
                const int64_t timeout = ArgLongLong(call, 2);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (!Usable(*s, sync))
                    s->SetError(webgl::gl::INVALID_OPERATION);
                else if (flags != 0 || timeout != -1)
                    s->SetError(webgl::gl::INVALID_VALUE);
            }

            void GLGetSyncParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getSyncParameter", 2);
                webgl::Sync* sync = ArgObjectOf<webgl::Sync>(call, 0, ObjSyncKind, false);
                const uint32_t pname = ArgUint(call, 1);
                if (LiveObjectState(call) == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = call.Context()->GetSyncParameter(sync, pname);
                *out = GLValueToScript(call, value);
            }

            // ---- transform feedback

            void GLCreateTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                *out = MakeWebGL2Object<webgl::TransformFeedback>(
                    UnwrapObjectCall(context, "createTransformFeedback", 0));
            }

            void GLDeleteTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "deleteTransformFeedback", 1);
                webgl::TransformFeedback* feedback =
                    ArgObjectOf<webgl::TransformFeedback>(call, 0, ObjFeedbackKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr || feedback == nullptr)
                    return;
                if (!s->Owns(feedback))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (feedback->deleted || feedback == s->defaultTransformFeedback.Get())
                    return;
                if (feedback->active)
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                feedback->deleted = true;
                if (s->transformFeedback.Get() == feedback)
                    s->transformFeedback = s->defaultTransformFeedback;
            }

            void GLIsTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "isTransformFeedback", 1);
                webgl::TransformFeedback* feedback =
                    ArgObjectOf<webgl::TransformFeedback>(call, 0, ObjFeedbackKind, true);
                State* s = LiveObjectState(call);
                *out = javascript::Value::Boolean(s != nullptr && Usable(*s, feedback) && feedback->everBound);
            }

            void GLBindTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "bindTransformFeedback", 2);
                const uint32_t target = ArgUint(call, 0);
                webgl::TransformFeedback* feedback =
                    ArgObjectOf<webgl::TransformFeedback>(call, 1, ObjFeedbackKind, true);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr)
                    return;
                if (feedback != nullptr && !Usable(*s, feedback))
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (target != 0x8E22)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (s->transformFeedback && s->transformFeedback->active && !s->transformFeedback->paused)
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (feedback != nullptr)
                {
                    feedback->everBound = true;
                    s->transformFeedback.Reset(feedback);
                }
                else
                    s->transformFeedback = s->defaultTransformFeedback;
            }

            void GLBeginTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "beginTransformFeedback", 1);
                const uint32_t mode = ArgUint(call, 0);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->BeginTransformFeedback(mode);
            }

            void GLEndTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "endTransformFeedback", 0);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->EndTransformFeedback();
            }

            void GLPauseTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "pauseTransformFeedback", 0);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->PauseTransformFeedback(true);
            }

            void GLResumeTransformFeedback(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "resumeTransformFeedback", 0);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->PauseTransformFeedback(false);
            }

            // sequence<DOMString> at the argument position.
            void ReadStringSequence(const GLCall& call, uint64_t index, core::Array<core::String>& outNames)
            {
                const javascript::Value& value = call.Argument(index);
                if (!value.IsObject())
                    ThrowGLParameterType(call, index, "sequence<DOMString>");
                javascript::ValueArray list;
                javascript::IterableToList(call.runtime, value, list);
                for (uint64_t i = 0; i < list.Count(); ++i)
                    outNames.PushBack(javascript::ToString(call.runtime, list[i]).Get()->ToUtf8());
            }

            void GLTransformFeedbackVaryings(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "transformFeedbackVaryings", 3);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                core::Array<core::String> names;
                ReadStringSequence(call, 1, names);
                const uint32_t mode = ArgUint(call, 2);
                *out = javascript::Value();
                State* s = LiveObjectState(call);
                if (s == nullptr || !s->ValidateObject(program))
                    return;
                if (mode != 0x8C8C && mode != 0x8C8D)
                {
                    s->SetError(webgl::gl::INVALID_ENUM);
                    return;
                }
                if (mode == 0x8C8D && names.Count() > 4)
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                program->feedbackVaryings = static_cast<core::Array<core::String>&&>(names);
                program->feedbackBufferMode = mode;
            }

            void GLGetTransformFeedbackVarying(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getTransformFeedbackVarying", 2);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                const uint32_t index = ArgUint(call, 1);
                *out = javascript::Value::Null();
                State* s = LiveObjectState(call);
                if (s == nullptr || !s->ValidateObject(program))
                    return;
                const auto& varyings = program->linked.feedbackVaryings;
                if (!program->linkStatus || index >= varyings.Count())
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                const auto& varying = varyings[index];
                *out = WrapActiveInfo(call.runtime, varying.name.View(), varying.location,
                                      webgl::GLTypeOf(varying.type));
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

            void GLBindBufferBase(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "bindBufferBase", 3);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t index = ArgUint(call, 1);
                webgl::Buffer* buffer = ArgObjectOf<webgl::Buffer>(call, 2, ObjBufferKind, true);
                *out = javascript::Value();
                IndexedBind(call, target, index, buffer, 0, -1, false);
            }

            void GLBindBufferRange(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "bindBufferRange", 5);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t index = ArgUint(call, 1);
                webgl::Buffer* buffer = ArgObjectOf<webgl::Buffer>(call, 2, ObjBufferKind, true);
                const int64_t offset = ArgLongLong(call, 3);
                const int64_t size = ArgLongLong(call, 4);
                *out = javascript::Value();
                IndexedBind(call, target, index, buffer, offset, size, true);
            }

            void GLGetIndexedParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getIndexedParameter", 2);
                const uint32_t target = ArgUint(call, 0);
                const uint32_t index = ArgUint(call, 1);
                if (LiveObjectState(call) == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                webgl::Value value = call.Context()->GetIndexedParameter(target, index);
                *out = GLValueToScript(call, value);
            }

            void GLGetUniformIndices(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getUniformIndices", 2);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                core::Array<core::String> names;
                ReadStringSequence(call, 1, names);
                *out = javascript::Value::Null();
                if (LiveObjectState(call) == nullptr)
                    return;
                core::Array<uint32_t> indices;
                if (!call.Context()->GetUniformIndices(program, names, indices))
                    return;
                webgl::Value value = webgl::Value::FromUints(indices.Data(), indices.Count());
                *out = GLValueToScriptArray(call, value);
            }

            void GLGetActiveUniforms(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getActiveUniforms", 3);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                core::Array<uint32_t> indices;
                ReadUint32Sequence(call, 1, indices);
                const uint32_t pname = ArgUint(call, 2);
                *out = javascript::Value::Null();
                if (LiveObjectState(call) == nullptr)
                    return;
                webgl::Value value = call.Context()->GetActiveUniforms(program, indices, pname);
                *out = GLValueToScriptArray(call, value);
            }

            void GLGetUniformBlockIndex(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getUniformBlockIndex", 2);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                const core::String name = ArgString(call, 1);
                *out = javascript::Value::Number(4294967295.0);
                if (LiveObjectState(call) == nullptr)
                    return;
                *out = javascript::Value::Number(call.Context()->GetUniformBlockIndex(program, name.View()));
            }

            void GLGetActiveUniformBlockParameter(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getActiveUniformBlockParameter", 3);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                const uint32_t blockIndex = ArgUint(call, 1);
                const uint32_t pname = ArgUint(call, 2);
                *out = javascript::Value::Null();
                if (LiveObjectState(call) == nullptr)
                    return;
                webgl::Value value = call.Context()->GetActiveUniformBlockParameter(program, blockIndex, pname);
                *out = GLValueToScript(call, value);
            }

            void GLGetActiveUniformBlockName(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "getActiveUniformBlockName", 2);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                const uint32_t blockIndex = ArgUint(call, 1);
                *out = javascript::Value::Null();
                State* s = LiveObjectState(call);
                if (s == nullptr || !s->ValidateObject(program))
                    return;
                if (!program->linkStatus)
                {
                    s->SetError(webgl::gl::INVALID_OPERATION);
                    return;
                }
                if (blockIndex >= program->linked.blocks.Count())
                {
                    s->SetError(webgl::gl::INVALID_VALUE);
                    return;
                }
                *out = StringValue(call.runtime, program->linked.blocks[blockIndex].name.View());
            }

            void GLUniformBlockBinding(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "uniformBlockBinding", 3);
                webgl::Program* program = ArgObjectOf<webgl::Program>(call, 0, ObjProgramKind, false);
                const uint32_t blockIndex = ArgUint(call, 1);
                const uint32_t binding = ArgUint(call, 2);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->UniformBlockBinding(program, blockIndex, binding);
            }

            // ---- vertex arrays

            void GLCreateVertexArray(javascript::Value* out, javascript::CallContext* context)
            {
                *out = MakeWebGL2Object<webgl::VertexArray>(UnwrapObjectCall(context, "createVertexArray", 0));
            }

            void GLDeleteVertexArray(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "deleteVertexArray", 1);
                webgl::VertexArray* vertexArray = ArgObjectOf<webgl::VertexArray>(call, 0, ObjVertexArrayKind, true);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->DeleteVertexArray(vertexArray);
            }

            void GLIsVertexArray(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "isVertexArray", 1);
                webgl::VertexArray* vertexArray = ArgObjectOf<webgl::VertexArray>(call, 0, ObjVertexArrayKind, true);
                State* s = LiveObjectState(call);
                *out = javascript::Value::Boolean(s != nullptr && Usable(*s, vertexArray) && vertexArray->everBound);
            }

            void GLBindVertexArray(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapObjectCall(context, "bindVertexArray", 1);
                webgl::VertexArray* vertexArray = ArgObjectOf<webgl::VertexArray>(call, 0, ObjVertexArrayKind, true);
                *out = javascript::Value();
                if (!call.Lost())
                    call.Context()->BindVertexArray(vertexArray);
            }
        }
    }

    namespace webgl_binding
    {
        void DefineWebGL2ObjectMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl2_objects;
            struct Row
            {
                const char* name;
                javascript::NativeCallback callback;
                int32_t length;
            };
            static const Row rows[] = {
                {"createQuery", &GLCreateQuery, 0},
                {"deleteQuery", &GLDeleteQuery, 1},
                {"isQuery", &GLIsQuery, 1},
                {"beginQuery", &GLBeginQuery, 2},
                {"endQuery", &GLEndQuery, 1},
                {"getQuery", &GLGetQuery, 2},
                {"getQueryParameter", &GLGetQueryParameter, 2},
                {"createSampler", &GLCreateSampler, 0},
                {"deleteSampler", &GLDeleteSampler, 1},
                {"isSampler", &GLIsSampler, 1},
                {"bindSampler", &GLBindSampler, 2},
                {"samplerParameteri", &GLSamplerParameteri, 3},
                {"samplerParameterf", &GLSamplerParameterf, 3},
                {"getSamplerParameter", &GLGetSamplerParameter, 2},
                {"fenceSync", &GLFenceSync, 2},
                {"isSync", &GLIsSync, 1},
                {"deleteSync", &GLDeleteSync, 1},
                {"clientWaitSync", &GLClientWaitSync, 3},
                {"waitSync", &GLWaitSync, 3},
                {"getSyncParameter", &GLGetSyncParameter, 2},
                {"createTransformFeedback", &GLCreateTransformFeedback, 0},
                {"deleteTransformFeedback", &GLDeleteTransformFeedback, 1},
                {"isTransformFeedback", &GLIsTransformFeedback, 1},
                {"bindTransformFeedback", &GLBindTransformFeedback, 2},
                {"beginTransformFeedback", &GLBeginTransformFeedback, 1},
                {"endTransformFeedback", &GLEndTransformFeedback, 0},
                {"transformFeedbackVaryings", &GLTransformFeedbackVaryings, 3},
                {"getTransformFeedbackVarying", &GLGetTransformFeedbackVarying, 2},
                {"pauseTransformFeedback", &GLPauseTransformFeedback, 0},
                {"resumeTransformFeedback", &GLResumeTransformFeedback, 0},
                {"bindBufferBase", &GLBindBufferBase, 3},
                {"bindBufferRange", &GLBindBufferRange, 5},
                {"getIndexedParameter", &GLGetIndexedParameter, 2},
                {"getUniformIndices", &GLGetUniformIndices, 2},
                {"getActiveUniforms", &GLGetActiveUniforms, 3},
                {"getUniformBlockIndex", &GLGetUniformBlockIndex, 2},
                {"getActiveUniformBlockParameter", &GLGetActiveUniformBlockParameter, 3},
                {"getActiveUniformBlockName", &GLGetActiveUniformBlockName, 2},
                {"uniformBlockBinding", &GLUniformBlockBinding, 3},
                {"createVertexArray", &GLCreateVertexArray, 0},
                {"deleteVertexArray", &GLDeleteVertexArray, 1},
                {"isVertexArray", &GLIsVertexArray, 1},
                {"bindVertexArray", &GLBindVertexArray, 1},
            };
            for (const Row& row : rows)
                DefineMethod(runtime, prototype, row.name, row.callback, row.length);
        }
    }
}
