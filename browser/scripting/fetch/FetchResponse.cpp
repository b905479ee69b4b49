// Response: the object, its members, the constructor, error(), redirect(), json() and clone.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/fetch/FetchBodyMembers.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace response_impl
    {
        // Builds Response objects for scripts and gives them their accessors, methods and static
        // factories. New objects come from MakeResponseObject, which pairs the response with a
        // headers object under a guard chosen by the caller. The constructor and json() then run
        // InitializeResponse, which checks the init dictionary, while error(), redirect() and
        // clone() set the fields directly. Members find their receiver through the address of
        // ResponseClassTag, which the object's constructor stores, so the tag's identity matters
        // and its value does not. DefineResponseMembers needs the prototype to be linked to its
        // constructor already, because the statics are attached there.
        const uint8_t ResponseClassTag = 0;
        constexpr uint8_t AttributeBits =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The factories and clone() use this prototype directly; the constructor passes it to
        // GetPrototypeFromConstructor as the default.
        javascript::Object* ResponsePrototype(javascript::Runtime* runtime)
        {
            return CurrentInterfacePrototype(runtime, FetchInterfaceId::Response);
        }

        // ToNumber, then as an unsigned 16-bit integer: truncated, modulo 65536 (NaN and the
        // infinities give 0).
        uint32_t ToStatus(javascript::Runtime* runtime, const javascript::Value& value)
        {
            // ToNumber can run script, for example a valueOf method, and can throw, so callers
            // convert the status before they create or change a response.
            const double number = javascript::ToNumber(runtime, value);
            if (std::isnan(number) || std::isinf(number))
                return 0;
            // 65736.9 truncates to 65736 and leaves 200. fmod keeps the sign of its first operand,
            // so -1 stays -1 here and needs the addition below to become 65535.
            double wrapped = std::fmod(std::trunc(number), 65536.0);
            if (wrapped < 0)
                wrapped += 65536.0;
            // The value now lies between 0 and 65535, so the cast is well defined; converting a
            // negative double to an unsigned type would not be.
            return static_cast<uint32_t>(wrapped);
        }

        // InitializeResponse tests the range 200 to 599 before it calls this, so on that path 101
        // and 103 cannot arrive and 204, 205 and 304 are the statuses that match.
        bool IsNullBodyStatus(uint32_t status) noexcept
        {
            return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
        }

        // The field is a template argument, so every string attribute gets its own plain function
        // that fits NativeCallback without any extra data.
        template <core::String ResponseObject::*Field>
        void StringGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, (ThisResponse(*context)->*Field).View());
        }

        void RedirectedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(ThisResponse(*context)->redirected);
        }

        void StatusGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(ThisResponse(*context)->status);
        }

        void OkGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Computed from the status on every read, so there is no second field to keep in step.
            // An error() response has status 0 and therefore reports false.
            const uint32_t status = ThisResponse(*context)->status;
            *out = javascript::Value::Boolean(status >= 200 && status <= 299);
        }

        void HeadersGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ThisResponse(*context)->headers;
        }

        void CloneMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // The clone gets its own headers object and its own body, so later changes to one
            // response's header list do not show in the other.
            ResponseObject* response = ThisResponse(*context);
            javascript::Runtime* runtime = context->runtime;
            // This comes before anything is allocated or teed, so a refused clone leaves the
            // original as it was.
            if (IsBodyUnusable(*context, response->body))
                runtime->ThrowTypeError("Failed to execute 'clone' on 'Response': Response body is already used");
            // Carrying the guard over keeps the clone of an immutable response immutable; without
            // a headers object the guard falls back to Response.
            HeadersObject* source = AsHeadersObject(response->headers);
            javascript::CellRef made = MakeResponseObject(runtime, ResponsePrototype(runtime),
                                                          source != nullptr ? source->Guard() : HeadersGuard::Response);
            ResponseObject* clone = made.As<ResponseObject>();
            clone->type = response->type;
            clone->url = response->url;
            clone->redirected = response->redirected;
            clone->status = response->status;
            clone->statusText = response->statusText;
            CloneBody(response->body, clone->body);
            // One stream cannot feed two independent consumers, so a streamed body has to be split
            // between the original and the clone. Both bodies are passed because both take part.
            TeeClonedBody(*context, response->body, clone->body);
            // The list is copied as a whole rather than through FillHeaders, the route used for
            // headers supplied by script. The clone already has its headers object from
            // MakeResponseObject.
            if (source != nullptr)
                AsHeadersObject(clone->headers)->CopyListFrom(*source);
            *out = javascript::Value::FromCell(made.Get());
        }

        void ErrorStatic(javascript::Value* out, javascript::CallContext* context)
        {
            // InitializeResponse is bypassed on purpose of the result: its range check would
            // refuse the status 0 that is set below.
            javascript::CellRef made =
                MakeResponseObject(context->runtime, ResponsePrototype(context->runtime), HeadersGuard::Immutable);
            made.As<ResponseObject>()->type = core::String("error");
            made.As<ResponseObject>()->status = 0;
            *out = javascript::Value::FromCell(made.Get());
        }

        void RedirectStatic(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // The count check must come first, because arguments[0] is indexed directly on the
            // next line.
            CheckArgumentCount(*context, 1, "redirect", "Response");
            const core::String text = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
            // The URL is parsed before the status is looked at, so when both are bad the URL error
            // is the one script sees.
            const core::String url = ParseRequestURL(*context, text.View(), "Response");
            uint32_t status = 302;
            // A missing or undefined status keeps 302. The raw arguments[1] is indexed only after
            // Argument(1) has shown a defined value.
            if (!context->Argument(1)->IsUndefined())
                status = ToStatus(runtime, context->arguments[1]);
            // The test sees the wrapped number: 65838 becomes 302 and passes, while 200 or 304
            // raises a RangeError.
            if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
                runtime->ThrowRangeError("Failed to execute 'redirect' on 'Response': Invalid status code");
            javascript::CellRef made = MakeResponseObject(runtime, ResponsePrototype(runtime), HeadersGuard::Immutable);
            made.As<ResponseObject>()->status = status;
            // Location receives the parsed URL, not the text script passed. It is appended at list
            // level because the headers object already carries the Immutable guard.
            AsHeadersObject(made.As<ResponseObject>()->headers)->ListAppend("Location", url.View());
            *out = javascript::Value::FromCell(made.Get());
        }

        void JsonStatic(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            CheckArgumentCount(*context, 1, "json", "Response");
            javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
            javascript::Value json;
            global->GetByName(json, "JSON");
            // If JSON is not an object, stringify becomes an undefined value and the callable test
            // below reports it.
            javascript::Value stringify = json.IsObject() ? javascript::GetV(runtime, json, runtime->Intern("stringify").Get())
                                                          : javascript::Value();
            if (!stringify.IsObject() || !static_cast<javascript::Object*>(stringify.AsCell())->IsCallable())
                runtime->ThrowTypeError(
                    core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, stringify).View())
                        .View());
            // The count of 1 hides the init argument from stringify, which would otherwise take it
            // as its replacer.
            const javascript::Value result = javascript::Call(runtime, stringify, javascript::Value(), context->arguments, 1);
            // JSON.stringify returns undefined for input such as undefined or a function. Null is
            // different: it gives the text "null", a valid four-byte body.
            if (result.IsUndefined())
                runtime->ThrowTypeError("Failed to execute 'json' on 'Response': The data is not JSON serializable");
            javascript::CellRef made = MakeResponseObject(runtime, ResponsePrototype(runtime), HeadersGuard::Response);
            ResponseObject* response = made.As<ResponseObject>();
            // bodyGiven is true while the body value is undefined: this keeps the null-body check
            // and the default content type but skips ExtractBody, as the bytes are filled in
            // below. A status of 204 in init therefore throws.
            InitializeResponse(*context, response, *context->Argument(1), true, javascript::Value(), "application/json");
            // The body is stored as UTF-8, so its length counts bytes and not characters; an
            // object with a single member a equal to 1 gives the seven bytes {"a":1}.
            const core::String text = javascript::ToString(runtime, result)->ToUtf8();
            response->body.bytes.Clear();
            response->body.bytes.InsertRange(response->body.bytes.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                                             reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
            response->body.hasBody = 1;
            *out = javascript::Value::FromCell(made.Get());
        }
    }

    ResponseObject::ResponseObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        // AsResponseObject and ThisResponse look for this same address. The const_cast only
        // satisfies the parameter type; the tag is a const object and must never be written
        // through the pointer.
        SetExtension(const_cast<uint8_t*>(&response_impl::ResponseClassTag));
    }

    // Reports the script values held here to the collector. A new field that holds a script value
    // has to be added both here and in Clear.
    void ResponseObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        // Either value may be something other than an object, such as an unset stream, and then
        // there is no object cell to visit.
        for (const javascript::Value* value : {&headers, &body.stream})
            if (value->IsObject())
                visitor.VisitCell(value->AsCell());
    }

    void ResponseObject::Clear() noexcept
    {
        javascript::Object::Clear();
        for (javascript::Value* value : {&headers, &body.stream})
        {
            // The value is moved into a local and the field is reset before the local is destroyed
            // at the end of the iteration. Whatever that destruction sets off finds the field
            // already empty.
            javascript::Value doomed(static_cast<javascript::Value&&>(*value));
            *value = javascript::Value();
        }
    }

    // Used where a wrong type is an expected outcome: the streaming code tests the result for null
    // and raises its own message.
    ResponseObject* AsResponseObject(const javascript::Value& value) noexcept
    {
        return ObjectWithTag<ResponseObject>(value, &response_impl::ResponseClassTag);
    }

    // The members dereference this result at once, with no null test of their own.
    ResponseObject* ThisResponse(const javascript::CallContext& context)
    {
        return ReceiverWithTag<ResponseObject>(context, &response_impl::ResponseClassTag);
    }

    javascript::CellRef MakeResponseObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                           HeadersGuard guard)
    {
        // The CellRef holds the new response while CreateHeaders makes a second allocation.
        javascript::CellRef made(runtime->GetHeap().NewCell<ResponseObject>(runtime, prototype));
        // Attaching headers here is what lets InitializeResponse and redirect() use the headers
        // object without a null test.
        made.As<ResponseObject>()->headers = javascript::Value::FromCell(CreateHeaders(runtime, guard).Get());
        return made;
    }

    javascript::CellRef MakeFetchResponseObject(javascript::Runtime* runtime)
    {
        // Uses the same guard as error() and redirect(). Nothing but the headers is set here, so
        // status, URL and body are left to the caller.
        return MakeResponseObject(runtime, response_impl::ResponsePrototype(runtime), HeadersGuard::Immutable);
    }

    // Expects a response from MakeResponseObject. bodyGiven is separate from bodyValue so that
    // json() can announce a body that it stores itself afterwards.
    void InitializeResponse(javascript::CallContext& context, ResponseObject* response, const javascript::Value& init,
                            bool bodyGiven, const javascript::Value& bodyValue, core::StringView contentType)
    {
        using namespace response_impl;
        javascript::Runtime* runtime = context.runtime;
        // Undefined and null both count as an empty init; a primitive such as 5 or a string is
        // refused.
        if (!init.IsNullish() && !init.IsObject())
            runtime->ThrowTypeError("Failed to construct 'Response': The provided value is not of type 'ResponseInit'.");
        javascript::Value headers, status, statusText;
        if (init.IsObject())
        {
            // The three reads can run getters in script, so they happen in a fixed order and
            // before any value is converted.
            headers = javascript::GetV(runtime, init, runtime->Intern("headers").Get());
            status = javascript::GetV(runtime, init, runtime->Intern("status").Get());
            statusText = javascript::GetV(runtime, init, runtime->Intern("statusText").Get());
        }
        const uint32_t code = status.IsUndefined() ? 200 : ToStatus(runtime, status);
        // The message shows the converted number: a status of -1 is reported as 65535. 199 and 600
        // are the nearest values that fail.
        if (code < 200 || code > 599)
            runtime->ThrowRangeError(core::FormatToString("Failed to construct 'Response': The status provided ({0}) is "
                                                          "outside the range [200, 599].",
                                                          code)
                                         .View());
        core::String text;
        if (!statusText.IsUndefined())
        {
            text = ToByteString(runtime, statusText);
            // A carriage return or line feed would end an HTTP status line early, so neither may
            // appear in the text.
            for (char c : text)
                if (c == 0x0D || c == 0x0A)
                    runtime->ThrowTypeError("Failed to construct 'Response': Invalid statusText");
        }
        // Nothing is written to the response until status and statusText have passed. A later
        // throw can leave it half filled, but the callers publish the object only after this
        // function returns.
        response->status = code;
        response->statusText = static_cast<core::String&&>(text);
        HeadersObject* list = AsHeadersObject(response->headers);
        // Script's headers go in before the default content type is considered, which lets a
        // Content-Type given in init win.
        if (!headers.IsUndefined())
            FillHeaders(runtime, list, headers);
        // Without a body there is no default Content-Type, and any status in range is allowed, 204
        // included.
        if (!bodyGiven)
            return;
        if (IsNullBodyStatus(code))
            runtime->ThrowTypeError("Failed to construct 'Response': Response with null body status cannot have body");
        // Starts as the caller's default: "application/json" from json(), empty from the
        // constructor. ExtractBody is handed the variable so that it can supply a type that suits
        // the body.
        core::String type(contentType);
        if (!bodyValue.IsUndefined())
            ExtractBody(runtime, bodyValue, response->body, type, true);
        else
            response->body.hasBody = 1;
        core::String existing;
        // Appends only when no content-type entry exists yet, so the header never ends up with two
        // combined values.
        if (!type.IsEmpty() && !list->GetCombined("content-type", existing))
            list->ListAppend("Content-Type", type.View());
    }

    void ConstructResponseFunction(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null when Response is called as a plain function.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Response': Please use the 'new' operator.");
        // The prototype comes from newTarget, so an instance of a script subclass inherits from
        // that subclass.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, response_impl::ResponsePrototype(runtime));
        javascript::CellRef made = MakeResponseObject(runtime, prototype.As<javascript::Object>(), HeadersGuard::Response);
        const javascript::Value body = *context->Argument(0);
        // A null or undefined body means no body at all, while an empty string is still a body and
        // so cannot be combined with status 204.
        InitializeResponse(*context, made.As<ResponseObject>(), *context->Argument(1), !body.IsNullish(), body,
                           core::StringView());
        *out = javascript::Value::FromCell(made.Get());
    }

    void DefineResponseMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace response_impl;
        if (prototype == nullptr)
            return;
        struct Accessor
        {
            const char* name;
            javascript::NativeCallback getter;
        };
        const Accessor accessors[] = {
            {"type", &StringGetter<&ResponseObject::type>},
            {"url", &StringGetter<&ResponseObject::url>},
            {"redirected", &RedirectedGetter},
            {"status", &StatusGetter},
            {"ok", &OkGetter},
            {"statusText", &StringGetter<&ResponseObject::statusText>},
            {"headers", &HeadersGetter},
            {"body", &BodyGetterOf<ResponseObject, &ThisResponse>},
            {"bodyUsed", &BodyUsedGetterOf<ResponseObject, &ThisResponse>},
        };
        // The null after the getter leaves out a setter, which makes these attributes read-only
        // for script.
        for (const Accessor& accessor : accessors)
            runtime->DefineNativeAccessor(prototype, accessor.name, accessor.getter, nullptr, AttributeBits, nullptr);
        DefineMethod(runtime, prototype, "clone", &CloneMethod, 0);
        DefineBodyReaders<ResponseObject, &ThisResponse>(runtime, prototype);
        javascript::Value constructor;
        prototype->GetByName(constructor, "constructor");
        // error, redirect and json belong to the constructor, reached through the prototype's
        // "constructor" property. If that link is not in place yet, the three are skipped without
        // an error.
        if (constructor.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(constructor.AsCell());
            DefineMethod(runtime, object, "error", &ErrorStatic, 0);
            // The last argument is the function's length: the URL is required and the status
            // optional, hence 1.
            DefineMethod(runtime, object, "redirect", &RedirectStatic, 1);
            DefineMethod(runtime, object, "json", &JsonStatic, 1);
        }
    }
}
