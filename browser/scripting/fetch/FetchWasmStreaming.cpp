// WebAssembly.compileStreaming and instantiateStreaming: a Response (or a promise of one) is
// checked, its whole body read as bytes, and the bytes compiled (and instantiated) by the
// WebAssembly engine. Every failure rejects the returned promise; nothing is thrown to the caller.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/wasm/ScriptInterface.h"

namespace browser::scripting
{
    namespace wasm_streaming_impl
    {
        // Carries a streaming compile through a chain of promise reactions. StartStreamingCompile
        // creates the result promise and hooks OnStreamingResponse to the source; that step checks
        // the response, starts reading its body and hooks OnStreamingBytes to the read. The last
        // step gives the bytes to the engine and resolves the result with the engine's own
        // promise. The steps share no globals: what they need travels in four captured slots,
        // which NewStep fills for the first step and copies for the second.
        javascript::Value NewTypeError(javascript::Runtime* runtime, core::StringView message)
        {
            return javascript::Value::FromCell(
                runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError), message).Get());
        }

        // Calls a resolve or reject function with an undefined receiver and one argument, and
        // drops the result. The object test must precede the cast, since a primitive has no Object
        // behind it.
        void CallWith(javascript::Runtime* runtime, const javascript::Value& function, const javascript::Value& value)
        {
            if (!function.IsObject() || !static_cast<javascript::Object*>(function.AsCell())->IsCallable())
                runtime->ThrowTypeError(
                    core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, function).View()).View());
            javascript::Call(runtime, function, javascript::Value(), &value, 1);
        }

        // Captures: resolve, reject, the instantiate flag, the import object.
        javascript::CellRef NewStep(javascript::Runtime* runtime, javascript::NativeCallback callback,
                                    javascript::ClosureFunction* from, const javascript::Value* values)
        {
            // The 4 is the number of capture slots and has to agree with the loop below and with
            // the values array in StartStreamingCompile.
            javascript::CellRef step = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), callback, 4);
            javascript::ClosureFunction* closure = static_cast<javascript::ClosureFunction*>(step.Get());
            // With a source closure its slots are copied and values may be null; without one,
            // values must point to four entries.
            for (uint64_t i = 0; i < 4; ++i)
                *closure->Captured(i) = from != nullptr ? *from->Captured(i) : values[i];
            return step;
        }

        void OnStreamingBytes(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            // Stays empty if the argument is not an array buffer. The engine then receives zero
            // bytes, and its promise carries the outcome.
            core::Array<uint8_t> bytes;
            const javascript::Value& argument = *context->Argument(0);
            if (argument.IsObject())
                if (auto* buffer = dynamic_cast<javascript::ArrayBufferObject*>(static_cast<javascript::Object*>(argument.AsCell())))
                    bytes = javascript::ArrayBufferObject::TakeData(buffer);
            // Slot 2 chooses the operation. The import object in slot 3 is read for instantiation
            // alone.
            const javascript::Value promise =
                self->Captured(2)->AsBoolean()
                    ? javascript::wasm::InstantiateToPromise(runtime, bytes.Data(), bytes.Count(), *self->Captured(3))
                    : javascript::wasm::CompileToPromise(runtime, bytes.Data(), bytes.Count());
            // Resolving with a promise makes the result follow it, so a compile or link error
            // rejects the returned promise without a separate reject call here.
            CallWith(runtime, *self->Captured(0), promise);
            *out = javascript::Value();
        }

        void OnStreamingResponse(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
            *out = javascript::Value();
            // This step is registered without a result capability, so an exception that escaped
            // would not reach the returned promise. The catch below passes it to the captured
            // reject.
            try
            {
                // The source promise may settle with any value, so the type can be checked only
                // now and not when the method is called.
                ResponseObject* response = AsResponseObject(*context->Argument(0));
                if (response == nullptr)
                    runtime->ThrowTypeError("WebAssembly: Argument 0 must be a Response or a promise of one");
                core::String type;
                HeadersObject* headers = AsHeadersObject(response->headers);
                // A missing header and a wrong type end in the same message.
                if (headers == nullptr || !headers->GetCombined("content-type", type))
                    runtime->ThrowTypeError("WebAssembly: Incorrect response MIME type. Expected 'application/wasm'.");
                // Trims spaces and tabs at both ends by moving two pointers, each bounded by the
                // other, so a value made up of blanks becomes empty.
                const char* begin = type.begin();
                const char* end = type.end();
                while (begin < end && (*begin == ' ' || *begin == '\t'))
                    ++begin;
                while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
                    --end;
                core::String trimmed(core::StringView(begin, end));
                // The whole value is compared without regard to case: " Application/WASM" passes,
                // but "application/wasm; charset=utf-8" fails because parameters are not stripped.
                if (!trimmed.ToLowerAscii().EqualsCString("application/wasm"))
                    runtime->ThrowTypeError("WebAssembly: Incorrect response MIME type. Expected 'application/wasm'.");
                if (response->type.EqualsCString("opaque") || response->type.EqualsCString("opaqueredirect") ||
                    response->type.EqualsCString("error"))
                    runtime->ThrowTypeError("WebAssembly: the response is not CORS-same-origin");
                // The same range as the ok attribute; a 404 page is refused here before its body
                // is read.
                if (response->status < 200 || response->status > 299)
                    runtime->ThrowTypeError(
                        core::FormatToString("WebAssembly: HTTP status code is not ok ({0})", response->status).View());
                // Reading starts after every check has passed, so a refused response keeps its
                // body unconsumed by this step. The result is treated as a promise below.
                const javascript::Value consumed = ConsumeBody(*context, response->body, BodyConsumeKind::ArrayBuffer, "");
                // Passes self as the source, so the next step gets the same resolve, reject, flag
                // and imports.
                javascript::CellRef step = NewStep(runtime, &OnStreamingBytes, self, nullptr);
                // Slot 1 is the rejection handler, so a failed read rejects the returned promise
                // directly and OnStreamingBytes does not run.
                javascript::PerformPromiseThen(runtime, static_cast<javascript::PromiseObject*>(consumed.AsCell()),
                                               javascript::Value::FromCell(step.Get()), *self->Captured(1), nullptr);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // The thrown value is forwarded unchanged, so script receives the original error
                // object.
                CallWith(runtime, *self->Captured(1), thrown.GetValue());
            }
        }

        void StartStreamingCompile(javascript::Value* out, javascript::CallContext* context, bool instantiate)
        {
            javascript::Runtime* runtime = context->runtime;
            // The promise is stored in the output before any check, so the early return and the
            // catch both still hand it to the caller.
            javascript::PromiseCapability capability(runtime);
            *out = capability.promise;
            const javascript::Value& imports = *context->Argument(1);
            // Checked before the source is examined. Null is refused too, being neither undefined
            // nor an object; compileStreaming ignores its second argument.
            if (instantiate && !imports.IsUndefined() && !imports.IsObject())
            {
                CallWith(runtime, capability.reject,
                         NewTypeError(runtime, "WebAssembly.instantiateStreaming(): Argument 1 must be an object"));
                return;
            }
            try
            {
                javascript::Object* promiseConstructor =
                    runtime->CurrentRealm()->Intrinsic(javascript::IntrinsicSlot::Promise);
                // Turns a plain Response into a resolved promise and leaves a native promise as it
                // is, so both inputs take the same path. It can run script and throw, hence the
                // try block.
                const javascript::Value source = javascript::PromiseResolve(runtime, promiseConstructor, *context->Argument(0));
                // The order fixes the slot numbers used by the steps: 0 resolve, 1 reject, 2 the
                // flag, 3 the imports.
                const javascript::Value values[4] = {capability.resolve, capability.reject, javascript::Value::Boolean(instantiate),
                                                     instantiate ? imports : javascript::Value()};
                javascript::CellRef step = NewStep(runtime, &OnStreamingResponse, nullptr, values);
                // The check protects the cast to PromiseObject. If the source rejects, its reason
                // goes straight to the capability's reject function.
                if (javascript::IsPromiseValue(source))
                    javascript::PerformPromiseThen(runtime, static_cast<javascript::PromiseObject*>(source.AsCell()),
                                                   javascript::Value::FromCell(step.Get()), capability.reject, nullptr);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                CallWith(runtime, capability.reject, thrown.GetValue());
            }
        }

        void CompileStreamingMethod(javascript::Value* out, javascript::CallContext* context)
        {
            StartStreamingCompile(out, context, false);
        }

        void InstantiateStreamingMethod(javascript::Value* out, javascript::CallContext* context)
        {
            StartStreamingCompile(out, context, true);
        }
    }

    void DefineWasmStreaming(javascript::Runtime* runtime, javascript::Object* global)
    {
        javascript::Value namespaceObject;
        global->GetByName(namespaceObject, "WebAssembly");
        // Without a WebAssembly object on the global nothing is defined, so that object has to be
        // installed before this runs.
        if (!namespaceObject.IsObject())
            return;
        javascript::Object* object = static_cast<javascript::Object*>(namespaceObject.AsCell());
        // A length of 1 for both methods: the source is the one required argument, and the import
        // object is optional.
        DefineMethod(runtime, object, "compileStreaming", &wasm_streaming_impl::CompileStreamingMethod, 1);
        DefineMethod(runtime, object, "instantiateStreaming", &wasm_streaming_impl::InstantiateStreamingMethod, 1);
    }
}
