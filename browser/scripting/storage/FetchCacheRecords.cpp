// The Cache API's view of the fetch objects: Request and Response copied into the cache store's
// plain records, and records made into new objects again.

#include "browser/scripting/dom/AbortBindings.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/storage/FetchCacheRecords.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace cache_records_impl
    {
        // Adapter with the signature of a native callback. The Request constructor's steps read
        // their arguments from a call context, so they run inside a call made for them, and the
        // new object gets the prototype the current global has for Request.
        void RequestFromOneValue(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* prototype = CurrentInterfacePrototype(context->runtime, FetchInterfaceId::Request);
            *out = ConstructRequest(*context, prototype);
        }

        // Calls the native with undefined as this and the one value; its exceptions propagate.
        javascript::Value CallWithOneValue(javascript::CallContext& context, javascript::NativeCallback native,
                                           const javascript::Value& value)
        {
            // The caller's context holds the arguments of a different call, such as those of a
            // cache method. A function object made just for this call gives the native a context
            // whose only argument is the value.
            javascript::Runtime* runtime = context.runtime;
            // Held in a CellRef because the call below may run script and allocate while only this
            // reference names the function.
            const javascript::CellRef function = runtime->NewNativeFunction(core::StringView(), native, 1, nullptr);
            return javascript::Call(runtime, javascript::Value::FromCell(function.Get()), javascript::Value(), &value, 1);
        }

    }

    // The constructor may run script, for example when it converts a value that is not a Request
    // to a string, so callers must expect their own state to change across this call.
    javascript::Value RequestFromValue(javascript::CallContext& context, const javascript::Value& value)
    {
        return cache_records_impl::CallWithOneValue(context, &cache_records_impl::RequestFromOneValue, value);
    }

    // Same route as RequestFromValue, but the native is fetch() itself, so the result is the
    // promise that fetch() returns.
    javascript::Value FetchFromValue(javascript::CallContext& context, const javascript::Value& value)
    {
        return cache_records_impl::CallWithOneValue(context, &FetchMethod, value);
    }

    // Only appends. Both Store functions clear the record's list first, and a caller that skips
    // this keeps the old pairs in front of the new ones. Values are copied unchanged.
    void CopyHeaderListLowered(const javascript::Value& headers, core::StringPairArray& list)
    {
        const HeadersObject* object = AsHeadersObject(headers);
        // A value that is no Headers object counts as an empty list and is no error.
        if (object == nullptr)
            return;
        for (const auto& pair : object->List())
            list.PushBack({pair.first.ToLowerAscii(), pair.second});
    }

    // The guard is set when the object is created and the pairs follow through ListAppend, in list
    // order. Two pairs of the same name stay two entries as far as this loop is concerned.
    javascript::CellRef MakeImmutableHeaders(javascript::Runtime* runtime, const core::StringPairArray& list)
    {
        javascript::CellRef made = CreateHeaders(runtime, HeadersGuard::Immutable);
        HeadersObject* headers = made.As<HeadersObject>();
        for (const auto& pair : list)
            headers->ListAppend(pair.first.View(), pair.second.View());
        return made;
    }

    // Overwrites each field it covers, so a record may be reused. It only reads the Request, and
    // its body is not consumed.
    void StoreRequestRecord(const RequestObject& request, CachedRequest& record)
    {
        record.method = request.method;
        record.url = request.url;
        // Needed because the copy below appends; without it a reused record would mix the headers
        // of two requests.
        record.headers.Clear();
        CopyHeaderListLowered(request.headers, record.headers);
        record.mode = request.mode;
        record.credentials = request.credentials;
        record.cache = request.cache;
        record.redirect = request.redirect;
        record.referrer = request.referrer;
        record.referrerPolicy = request.referrerPolicy;
        record.integrity = request.integrity;
        record.destination = request.destination;
    }

    // Fills everything but the bytes. The caller has to put them in record.body itself before
    // ResponseFromStored can give them back.
    void StoreResponseRecord(const ResponseObject& response, CachedResponse& record)
    {
        record.type = response.type;
        record.url = response.url;
        record.redirected = response.redirected;
        record.status = response.status;
        record.statusText = response.statusText;
        record.headers.Clear();
        CopyHeaderListLowered(response.headers, record.headers);
        // A body exists either as bytes flagged by hasBody or as a stream object, so both are
        // asked. A Response built on a stream has a body even while the flag is 0.
        record.hasBody = response.body.hasBody != 0 || !response.body.stream.IsUndefined();
    }

    // Reverses StoreRequestRecord. What the record does not hold, such as the body, keeps the
    // state a new RequestObject starts with.
    javascript::Value RequestFromStored(javascript::CallContext& context, const CachedRequest& record)
    {
        javascript::Runtime* runtime = context.runtime;
        javascript::Object* prototype = CurrentInterfacePrototype(runtime, FetchInterfaceId::Request);
        // The CellRef keeps the half-filled object alive while the headers and the signal below
        // are allocated.
        javascript::CellRef made(runtime->GetHeap().NewCell<RequestObject>(runtime, prototype));
        RequestObject* request = made.As<RequestObject>();
        request->method = record.method;
        request->url = record.url;
        request->mode = record.mode;
        request->credentials = record.credentials;
        request->cache = record.cache;
        request->redirect = record.redirect;
        request->referrer = record.referrer;
        request->referrerPolicy = record.referrerPolicy;
        request->integrity = record.integrity;
        request->destination = record.destination;
        request->headers = javascript::Value::FromCell(MakeImmutableHeaders(runtime, record.headers).Get());
        // The undefined value stands for no signal to follow, so the new Request is not tied to
        // the abort signal of the one that was stored.
        request->signal = AbortSignalCreateFollowing(runtime, javascript::Value());
        return javascript::Value::FromCell(made.Get());
    }

    // Each call makes a separate object with its own headers, so reading the body of one match
    // leaves the record and later matches as they were.
    javascript::Value ResponseFromStored(javascript::CallContext& context, const CachedResponse& record)
    {
        javascript::Runtime* runtime = context.runtime;
        javascript::Object* prototype = CurrentInterfacePrototype(runtime, FetchInterfaceId::Response);
        javascript::CellRef made(runtime->GetHeap().NewCell<ResponseObject>(runtime, prototype));
        ResponseObject* response = made.As<ResponseObject>();
        response->type = record.type;
        response->url = record.url;
        response->redirected = record.redirected;
        response->status = record.status;
        response->statusText = record.statusText;
        response->headers = javascript::Value::FromCell(MakeImmutableHeaders(runtime, record.headers).Get());
        response->body.hasBody = record.hasBody ? 1 : 0;
        // Bytes are copied only for a record with a body. An empty body and no body thus stay
        // different: the first has hasBody 1 and zero bytes, the second hasBody 0.
        if (record.hasBody)
            response->body.bytes = record.body;
        return javascript::Value::FromCell(made.Get());
    }
}
