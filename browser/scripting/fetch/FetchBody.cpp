// The body that Request and Response share: extraction from the script values a body may be given
// as, and the readers that turn the bytes into an ArrayBuffer, a Uint8Array, text or JSON.

#include "browser/net/Encoding.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "browser/scripting/fetch/URLBindings.h" // ---- URL search params
#include "browser/scripting/files/FileBindings.h" // ---- file API
// ---- form data
#include "browser/forms/FormSubmission.h"
#include "browser/net/MimeType.h"
#include "browser/net/URL.h"
#include "browser/scripting/files/FormDataBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
// ---- end of form data
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace body_impl
    {
        // Appends the view's bytes unconverted after what the array already holds, so the caller
        // decides the encoding; ExtractBody hands it UTF-8 and form-encoded text after clearing
        // the array.
        void AppendText(core::Array<uint8_t>& bytes, core::StringView text)
        {
            for (char c : text)
                bytes.PushBack(static_cast<uint8_t>(c));
        }

        // Makes the error as a value and does not throw it, so that the readers can reject their
        // promise with it and still return that promise.
        javascript::Value NewTypeError(javascript::Runtime* runtime, core::StringView message)
        {
            return javascript::Value::FromCell(runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError), message).Get());
        }

        // Moves the bytes into the buffer object. The caller's array is not to be read afterwards,
        // so a caller that needs the length takes it first, as the Bytes case of ConsumeBody does.
        // The prototype is that of the current realm.
        javascript::CellRef NewArrayBufferOf(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes)
        {
            javascript::Object* prototype = runtime->CurrentRealm()->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype);
            return javascript::CellRef(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                runtime, prototype, static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
        }

        // UTF-8 to a script string, ill-formed sequences as U+FFFD; a leading byte-order mark dropped.
        javascript::Value DecodeBodyText(javascript::Runtime* runtime, const core::Array<uint8_t>& bytes)
        {
            uint64_t start = 0;
            // The count is tested first, so a body of fewer than three bytes is never indexed past
            // its end. EF BB BF 41 starts at 3 and decodes one byte, "A"; EF BB alone is no mark
            // and goes to the decoder as ill-formed input.
            if (bytes.Count() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                start = 3;
            return DecodeUtf8ToString(runtime, bytes.Data() + start, bytes.Count() - start);
        }

        // ---- form data: the entries of a multipart body with its boundary, or of a URL-encoded
        // one; false for any other type or a multipart body that does not parse.
        bool ReadFormDataBody(const core::Array<uint8_t>& bytes, core::StringView mimeType, FormData& set)
        {
            // The type alone picks the parser, and the bytes are never sniffed: a body without a
            // content type gives false even when its bytes look like form data.
            const core::String essence = MimeType::ParseEssence(mimeType);
            if (essence.View() == core::StringView("multipart/form-data"))
            {
                const core::String boundary = MimeType::Parameter(mimeType, "boundary");
                // Without a boundary parameter there is nothing to split the body at, so the
                // parser is not called. ExtractBody writes the parameter into the type it returns
                // for a FormData, which lets such a body be read back here.
                return !boundary.IsEmpty() && forms::ParseMultipartBody(bytes.Data(), bytes.Count(), boundary.View(), set);
            }
            if (essence.View() != core::StringView("application/x-www-form-urlencoded"))
                return false;
            core::StringPairArray pairs;
            const char* text = reinterpret_cast<const char*>(bytes.Data());
            // The body "a=1&b=2" gives the pairs (a, 1) and (b, 2), appended in that order;
            // repeated names stay separate entries. An empty body gives no pairs and still counts
            // as read.
            ParseFormURLEncoded(core::StringView(text, text + bytes.Count()), pairs);
            for (const auto& pair : pairs)
                set.Append(pair.first.View(), pair.second.View());
            return true;
        }
        // ---- end of form data

        void Settle(javascript::Runtime* runtime, const javascript::Value& function, const javascript::Value& value)
        {
            // Calls a promise capability's resolve or reject with an undefined receiver and the
            // one argument. Given a promise, resolve follows it and does not fulfil with it, which
            // ReadBodyStreamDone relies on.
            javascript::Call(runtime, function, javascript::Value(), &value, 1);
        }

        // ---- streams: the chunks of a stream read whole, packaged as a byte body would be; text
        // decodes from the chunks where they lie.
        void ReadBodyStreamDone(javascript::Value* out, javascript::CallContext* context)
        {
            // The success callback that ConsumeBody gives to ReadStreamWhole. It runs with the
            // chunks as its first argument and finds the rest in the closure's four slots: 0 the
            // kind as a number, 1 the MIME type, 2 resolve, 3 reject. The order must match the one
            // in which ConsumeBody fills them.
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            javascript::Runtime* runtime = context->runtime;
            const auto kind = static_cast<BodyConsumeKind>(static_cast<int>(closure->Captured(0)->AsNumber()));
            const javascript::Value resolve = *closure->Captured(2);
            const javascript::Value reject = *closure->Captured(3);
            *out = javascript::Value();
            core::Array<ByteSpan> spans;
            // The spans point into the chunks' own memory, so they are decoded or joined below
            // before a promise function is called.
            CollectByteChunks(runtime, *context->Argument(0), spans);
            if (kind == BodyConsumeKind::Text)
            {
                javascript::Value text;
                try
                {
                    // Decoding the pieces directly spares text the joined copy the other kinds
                    // need. The last argument drops a leading byte-order mark, so text read from a
                    // stream matches what DecodeBodyText gives for the same bytes.
                    text = DecodeUtf8PiecesToString(runtime, spans.Data(), spans.Count(), true);
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    // An exception here, such as the RangeError for a string past the length
                    // limit, must become a rejection: the caller of the reader already holds the
                    // promise and would otherwise wait on it forever.
                    Settle(runtime, reject, thrown.GetValue());
                    return;
                }
                Settle(runtime, resolve, text);
                return;
            }
            // A temporary byte body: its stream stays undefined and used stays 0, so the
            // ConsumeBody call below takes the byte path and cannot come back to this callback.
            BodyRecord whole;
            whole.hasBody = 1;
            whole.bytes = JoinByteChunks(spans);
            const core::String mimeType = closure->Captured(1)->AsString()->ToUtf8();
            const javascript::Value packaged = ConsumeBody(*context, whole, kind, mimeType.View());
            // The packaged value is itself a promise. Resolving with it makes the outer promise
            // take over its outcome, so a JSON syntax error or unreadable form data rejects what
            // script holds without a separate path here.
            Settle(runtime, resolve, packaged);
        }
        // ---- end of streams
    }

    void ExtractBody(javascript::Runtime* runtime, const javascript::Value& value, BodyRecord& body,
                     core::String& contentType, bool allowStreams)
    {
        // Set before the kind of value is known, so an empty string, an empty Blob or a detached
        // buffer still gives a body, one of zero bytes. The stream fields and the used flag are
        // not reset: a record that already had a stream would go on being read through it.
        body.hasBody = 1;
        body.bytes.Clear();
        if (value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object)
        {
            javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
            // ---- streams: a ReadableStream body is taken as it is, unread and unlocked.
            if (ScriptWindow* window = CurrentWindowOf(runtime);
                allowStreams && window != nullptr && IsReadableStream(runtime, window, value))
            {
                // A stream that was read or has a reader cannot be read whole later, so it is
                // refused now and not when the body is consumed.
                if (StreamIsDisturbedOrLocked(runtime, window, value))
                    runtime->ThrowTypeError("The body's stream has been read from or is locked.");
                // Nothing is read here and contentType is left alone. From now on the stream, not
                // bytes or used, holds the body's state, and the readers test it first.
                body.stream = value;
                body.streamSourced = 1;
                return;
            }
            // ---- end of streams
            // ---- file API: a Blob body is its bytes, typed with its type when it has one.
            if (const BlobView blob = ViewBlob(value); blob.data != nullptr)
            {
                // The bytes are read now, into the record, so later changes to a file behind the
                // Blob do not alter the body.
                if (!blob.data->ReadAll(body.bytes))
                    runtime->ThrowTypeError("The Blob's bytes could not be read: its file changed or is gone.");
                // A Blob without a type leaves contentType as the caller passed it, as the buffer
                // and stream cases do; the caller therefore starts with an empty string.
                if (!blob.type.IsEmpty())
                    contentType = core::String(blob.type);
                return;
            }
            // ---- end of file API
            // ---- form data: a FormData body is multipart, with a fresh boundary in its type.
            if (const FormData* set = FormDataSetOf(value))
            {
                // An empty FormData is an empty body (no closing delimiter either).
                const core::String boundary = forms::MakeMultipartBoundary();
                // One boundary serves both the bytes and the type; with two different ones the
                // receiver could not find the parts. The type is set for an empty FormData too.
                if (!set->entries.IsEmpty())
                    body.bytes = forms::WriteMultipartBody(*set, boundary.View());
                contentType = core::FormatToString("multipart/form-data; boundary={0}", boundary.View());
                return;
            }
            // ---- end of form data
            // ---- URL search params: the pairs form-encoded, typed as such.
            if (const core::StringPairArray* list = SearchParamsList(value))
            {
                // The pair (q, "a b") becomes "q=a+b".
                body_impl::AppendText(body.bytes, SerializeFormURLEncoded(*list).View());
                contentType = core::String("application/x-www-form-urlencoded;charset=UTF-8");
                return;
            }
            // ---- end of URL search params
            const javascript::ArrayBufferObject* sharedBuffer = nullptr;
            // A SharedArrayBuffer itself is not taken as bytes. It matches none of the later cases
            // either and ends at ToString, unlike a view of shared memory, which throws below.
            if (auto* buffer = dynamic_cast<javascript::ArrayBufferObject*>(object); buffer != nullptr && !buffer->IsShared())
            {
                // A detached buffer has no bytes to copy, so the body stays empty without an
                // error.
                if (!buffer->IsDetached())
                    body.bytes.InsertRange(body.bytes.end(), buffer->DataPointer(),
                                           buffer->DataPointer() + buffer->ByteLength());
                return;
            }
            if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
            {
                javascript::ArrayBufferObject* buffer = array->Buffer();
                // Only noted here; the throw that views of both kinds share comes after the
                // DataView case.
                if (buffer != nullptr && buffer->IsShared())
                    sharedBuffer = buffer;
                else
                {
                    // A resizable buffer may have shrunk below the view, and a detached one has no
                    // memory, so the bounds test must precede the pointer arithmetic. Such a view
                    // gives an empty body.
                    if (buffer != nullptr && !javascript::TypedArrayObject::IsOutOfBounds(array))
                    {
                        const uint8_t* start = buffer->DataPointer() + array->byteOffset;
                        // The length counts elements, so it is scaled to bytes: a Uint16Array of 3
                        // elements at byte offset 4 copies 2 * 3 = 6 bytes, those at 4 to 9 of the
                        // buffer.
                        body.bytes.InsertRange(body.bytes.end(), start,
                                               start + javascript::ElementSize(array->kind) *
                                                           javascript::TypedArrayObject::GetLength(array));
                    }
                    return;
                }
            }
            if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
            {
                javascript::ArrayBufferObject* buffer = view->Buffer();
                if (buffer != nullptr && buffer->IsShared())
                    sharedBuffer = buffer;
                else
                {
                    if (buffer != nullptr && !javascript::DataViewObject::IsOutOfBounds(view))
                    {
                        // Only the view's own window is copied, not the whole buffer. The length
                        // is already in bytes, so no element size comes in.
                        const uint8_t* start = buffer->DataPointer() + view->byteOffset;
                        body.bytes.InsertRange(body.bytes.end(), start,
                                               start + javascript::DataViewObject::GetByteLength(view));
                    }
                    return;
                }
            }
            // Must come before the conversion to text, or a shared Uint8Array of 1, 2, 3 would be
            // sent as the text "1,2,3".
            if (sharedBuffer != nullptr)
                runtime->ThrowTypeError("The provided ArrayBufferView value must not be shared.");
        }
        // Reached by primitives and by objects no case above took, so a plain object is sent as
        // "[object Object]". ToString can run script and throw; the exception passes to the caller
        // with contentType not yet set.
        const javascript::StringRef text = javascript::ToString(runtime, value);
        body_impl::AppendText(body.bytes, text->ToUtf8().View());
        contentType = core::String("text/plain;charset=UTF-8");
    }

    // Looks at the flag alone, which ConsumeBody sets when it reads a byte body. A body with a
    // stream keeps its state in the stream, and IsBodyUsed asks that.
    bool IsBodyDisturbed(const BodyRecord& body) noexcept { return body.used != 0; }

    // ---- streams
    javascript::Value GetBodyStream(const javascript::CallContext& context, BodyRecord& body)
    {
        javascript::Runtime* runtime = context.runtime;
        if (body.hasBody == 0 && body.stream.IsUndefined())
            return javascript::Value::Null();
        // The stream is made once and stored, so later calls return the same object. Storing it
        // also turns the record into a stream body: ConsumeBody, IsBodyUsed and IsBodyUnusable go
        // by the stream from then on.
        if (body.stream.IsUndefined())
        {
            ScriptWindow& window = CurrentWindowOrThrow(context);
            const bool used = body.used != 0;
            // A read body's bytes were moved out by ConsumeBody, so its stream is made of nothing.
            body.stream = MakeBodyStreamOfBytes(runtime, &window, used ? nullptr : body.bytes.Data(),
                                                used ? 0 : body.bytes.Count());
            // Carries the used flag over to the new stream. Without it, asking for the stream of a
            // read body would turn bodyUsed back to false, as IsBodyUsed no longer looks at the
            // flag.
            if (used)
                CallStreamsFunction(runtime, &window, "markRead", &body.stream, 1);
        }
        return body.stream;
    }

    bool IsBodyUsed(const javascript::CallContext& context, const BodyRecord& body)
    {
        // The flag counts only while there is no stream. A stream that is locked but not yet read
        // is not disturbed, so this gives false where IsBodyUnusable gives true.
        if (body.stream.IsUndefined())
            return body.used != 0;
        return javascript::ToBoolean(
            CallStreamsFunction(context.runtime, CurrentWindowOf(context.runtime), "isDisturbed", &body.stream, 1));
    }

    bool IsBodyUnusable(const javascript::CallContext& context, const BodyRecord& body)
    {
        if (body.stream.IsUndefined())
            return body.used != 0;
        return StreamIsDisturbedOrLocked(context.runtime, CurrentWindowOf(context.runtime), body.stream);
    }

    void TeeClonedBody(const javascript::CallContext& context, BodyRecord& source, BodyRecord& clone)
    {
        if (source.stream.IsUndefined())
            return;
        javascript::Value first, second;
        // Teeing locks the original stream, so both records must move to the branches: the source
        // could not be read through the old stream any more. Call it after CloneBody, whose copy
        // of the stream value is replaced here.
        TeeStream(context.runtime, CurrentWindowOf(context.runtime), source.stream, first, second);
        source.stream = first;
        clone.stream = second;
    }
    // ---- end of streams

    void CloneBody(const BodyRecord& source, BodyRecord& clone)
    {
        clone.hasBody = source.hasBody;
        clone.used = source.used;
        // Each record needs its own bytes because ConsumeBody moves them out; reading one body
        // then leaves the other whole.
        clone.bytes = source.bytes;
        // Both records name the same stream until TeeClonedBody runs; without that step, reading
        // one body would use up the other.
        clone.stream = source.stream;
        clone.streamSourced = source.streamSourced;
    }

    javascript::Value ConsumeBody(javascript::CallContext& context, BodyRecord& body, BodyConsumeKind kind,
                                  core::StringView mimeType)
    {
        using namespace body_impl;
        javascript::Runtime* runtime = context.runtime;
        // Made first, so that every outcome handled below, a body already read included, reaches
        // script through this promise and not as an exception.
        javascript::PromiseCapability capability(runtime);
        // ---- streams: a stream body is read whole by the streams module, then packaged as bytes.
        if (!body.stream.IsUndefined())
        {
            ScriptWindow* window = CurrentWindowOf(runtime);
            // A stream with a reader is refused even if nothing was read from it, with the same
            // message as a read one. Without a current window the streams module has nothing to
            // run in, and the body is refused likewise.
            if (window == nullptr || StreamIsDisturbedOrLocked(runtime, window, body.stream))
            {
                Settle(runtime, capability.reject,
                       NewTypeError(runtime, "Failed to execute on 'Body': body stream already read"));
                return capability.promise;
            }
            // The read may finish long after this call returns, so what the callback needs is
            // stored in the closure. The MIME type is only a view here and is therefore copied
            // into a script string.
            javascript::CellRef success = javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(),
                                                                           &ReadBodyStreamDone, 4);
            auto* closure = success.As<javascript::ClosureFunction>();
            *closure->Captured(0) = javascript::Value::Number(static_cast<double>(kind));
            *closure->Captured(1) = StringValue(runtime, mimeType);
            *closure->Captured(2) = capability.resolve;
            *closure->Captured(3) = capability.reject;
            const ScriptEngine* engine = ScriptEngineOf(context);
            // The capability's reject is passed directly as the failure callback, while success
            // goes through ReadBodyStreamDone. The engine's own limit bounds the body's size, or
            // the WholeBodyLimit constant when the context has no engine.
            ReadStreamWhole(runtime, window, body.stream, javascript::Value::FromCell(success.Get()), capability.reject,
                            engine != nullptr ? engine->wholeBodyLimit : WholeBodyLimit, true);
            return capability.promise;
        }
        // ---- end of streams
        if (body.used != 0)
        {
            Settle(runtime, capability.reject, NewTypeError(runtime, "Failed to execute on 'Body': body stream already read"));
            return capability.promise;
        }
        // A null body is not marked, so its readers can be called again and again: text() gives ""
        // each time and bodyUsed stays false.
        if (body.hasBody != 0)
            body.used = 1;
        // A read body is never read again, so its bytes move into the result.
        core::Array<uint8_t> bytes = static_cast<core::Array<uint8_t>&&>(body.bytes);
        // Leaves the record with a definite empty array after the move, for a later GetBodyStream
        // or CloneBody.
        body.bytes = core::Array<uint8_t>();
        javascript::Value result;
        switch (kind)
        {
        case BodyConsumeKind::ArrayBuffer:
            result = javascript::Value::FromCell(NewArrayBufferOf(runtime, static_cast<core::Array<uint8_t>&&>(bytes)).Get());
            break;
        case BodyConsumeKind::Bytes:
        {
            // Taken before the move on the next line, after which the array no longer tells the
            // length.
            const uint64_t length = bytes.Count();
            javascript::CellRef buffer = NewArrayBufferOf(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
            // The typed array prototypes lie in consecutive slots in the order of TypedArrayKind,
            // so the kind is added to the first slot; slots and enum have to stay in step.
            javascript::Object* prototype = runtime->CurrentRealm()->Intrinsic(
                javascript::BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(javascript::TypedArrayKind::Uint8));
            javascript::CellRef array(runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
                runtime, prototype, javascript::TypedArrayKind::Uint8));
            array.As<javascript::TypedArrayObject>()->SetBuffer(buffer.As<javascript::ArrayBufferObject>(), 0, length, false);
            result = javascript::Value::FromCell(array.Get());
            break;
        }
        // ---- file API
        case BodyConsumeKind::Blob:
            if (ScriptEngine* engine = ScriptEngineOf(context))
            {
                result = MakeBlobFromBytes(runtime, *engine, static_cast<core::Array<uint8_t>&&>(bytes), mimeType);
                break;
            }
            // Without an engine no Blob can be made. Control passes into the next case, where the
            // test of kind skips the form data branch, and the promise is rejected with the Blob
            // message.
            [[fallthrough]];
        // ---- end of file API
        case BodyConsumeKind::FormData:
            // ---- form data: multipart and URL-encoded bodies read back as entries.
            if (kind == BodyConsumeKind::FormData)
            {
                FormData set;
                // Rejects for a type that is neither form encoding, for a multipart type without a
                // boundary and for multipart bytes that do not parse.
                if (!ReadFormDataBody(bytes, mimeType, set))
                {
                    Settle(runtime, capability.reject,
                           NewTypeError(runtime, "Failed to execute 'formData' on 'Body': the body is not form "
                                                 "data of a type it can be read as."));
                    return capability.promise;
                }
                result = MakeFormData(runtime, CurrentInterfacePrototype(runtime, FormDataInterfaceId),
                                      set, false);
                break;
            }
            // ---- end of form data
            Settle(runtime, capability.reject,
                   NewTypeError(runtime, kind == BodyConsumeKind::Blob
                                             ? "Failed to execute 'blob' on 'Body': Blob objects are not available."
                                             : "Failed to execute 'formData' on 'Body': FormData objects are not "
                                               "available."));
            return capability.promise;
        case BodyConsumeKind::Json:
        {
            try
            {
                // Dropping the byte-order mark matters here, since JSON does not accept U+FEFF as
                // white space. An empty body decodes to "", which is no JSON text, so json() on it
                // rejects.
                const javascript::Value text = DecodeBodyText(runtime, bytes);
                javascript::ParseJson(result, runtime, text.AsString());
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Both a syntax error and a failure to build the string arrive here and become the
                // rejection. The body stays used, so a second attempt with text() is refused.
                Settle(runtime, capability.reject, thrown.GetValue());
                return capability.promise;
            }
            break;
        }
        case BodyConsumeKind::Text:
            try
            {
                result = DecodeBodyText(runtime, bytes);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                Settle(runtime, capability.reject, thrown.GetValue());
                return capability.promise;
            }
            break;
        }
        // Reached only by kinds that produced a result; each failure above has rejected and
        // returned, so the promise is settled once.
        Settle(runtime, capability.resolve, result);
        return capability.promise;
    }
}
