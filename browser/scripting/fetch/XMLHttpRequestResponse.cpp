// XMLHttpRequest's response views: URL, status, headers, the override MIME type and the response
// type, and the body as text (with the charset rules), as an HTML or XML document, as JSON, as an
// ArrayBuffer or as a Blob.

#include "browser/dom/Document.h"
#include "browser/html/HtmlEncodingPrescan.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/net/Encoding.h"
#include "browser/net/MimeType.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/DocumentCreation.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/fetch/XMLHttpRequestObject.h"
#include "browser/xml/XmlParser.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace xhr_impl
    {
        namespace
        {
            // The length test asks for 5 bytes so that something stands before the suffix:
            // "image/svg+xml" passes and a bare "+xml" does not. The comparison is exact, so
            // callers hand in the result of MimeType::ParseEssence rather than a raw header value.
            bool IsXMLEssence(core::StringView essence) noexcept
            {
                return essence == core::StringView("text/xml") || essence == core::StringView("application/xml") ||
                       (essence.Length() >= 5 && core::StringView(essence.End() - 4, essence.End()) == core::StringView("+xml"));
            }

            // Separate from the space lambda in SetResponse because this set also holds 0x0B,
            // which header trimming there leaves in place.
            bool IsOverrideTrimByte(char c) noexcept
            {
                return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20;
            }

            // Picks the type that governs decoding, document parsing and the Blob's type. An
            // override from script wins over the header, and a missing or invalid Content-Type
            // falls back to "text/xml". So a response with no Content-Type at all is treated as
            // XML by responseText and responseXML, and its Blob is typed "text/xml".
            core::String GetFinalMimeType(const XMLHttpRequestObject* request)
            {
                if (request->overrideMimeType.HasValue())
                    return request->overrideMimeType.Value();
                core::String combined;
                // The header is looked up in combined form, so several Content-Type fields are
                // judged as one value, and that whole value must be valid to be used.
                if (GetCombinedHeader(request->response.headers, "content-type", combined) && MimeType::IsValid(combined.View()))
                    return combined;
                return core::String("text/xml");
            }

            // Gives the name of the encoding behind the final type's charset label, or an empty
            // string when there is no label or the label is unknown. Callers read empty as
            // "nothing stated" and go on to their own fallback, so an unknown label such as
            // charset=bogus acts as if no charset had been given.
            core::String GetFinalCharset(const XMLHttpRequestObject* request)
            {
                const core::String label = MimeType::CharsetOf(GetFinalMimeType(request).View());
                encoding::Encoding found;
                // The name of the encoding found is returned in place of the label, so aliases of
                // one encoding all give the same string.
                if (!label.IsEmpty() && encoding::EncodingFromLabel(label.View(), found))
                    return core::String(encoding::EncodingName(found));
                return core::String();
            }

            // An empty charset means UTF-8. Both callers pass either an empty string or a name
            // that came from encoding::EncodingName, which is why the result of the label lookup
            // is not looked at here.
            core::String DecodeWithCharset(const core::Array<uint8_t>& bytes, core::StringView charset)
            {
                encoding::Encoding chosen = encoding::Encoding::UTF8;
                if (!charset.IsEmpty())
                    encoding::EncodingFromLabel(charset, chosen);
                core::String text;
                // The decoder reports the encoding it used through this argument; nothing here
                // needs it.
                encoding::Encoding used;
                encoding::DecodeToUTF8(bytes.Data(), bytes.Count(), chosen, text, used);
                return text;
            }

            // Builds the string for responseText, and for response when the type is "" or "text".
            // Nothing is cached, so each read decodes the bytes again. The callers test the state
            // first and answer "" themselves before Loading.
            javascript::Value GetTextResponse(javascript::Runtime* runtime, const XMLHttpRequestObject* request)
            {
                if (!request->response.hasBody)
                    return StringValue(runtime, core::StringView());
                const core::String charset = GetFinalCharset(request);
                const core::Array<uint8_t>& bytes = request->response.bytes;
                core::String text;
                bool decoded = false;
                // The XML route is taken only when the response type is "", no charset was found
                // and the final type is XML. With the type "text", the same bytes skip this route
                // and are decoded as UTF-8 when no charset is stated.
                if (request->responseType == XMLHttpRequestResponseType::Empty && charset.IsEmpty() &&
                    IsXMLEssence(MimeType::ParseEssence(GetFinalMimeType(request).View()).View()))
                {
                    // The report is only there for the call. A document that cannot be decoded
                    // this way is no error for a text read: decoded stays false and the charset
                    // route below takes over, with an empty charset and therefore UTF-8.
                    xml::ErrorReport report;
                    decoded = xml::DecodeDocumentText(bytes.Data(), bytes.Count(), core::StringView(), text, report, nullptr);
                }
                if (!decoded)
                    text = DecodeWithCharset(bytes, charset.View());
                return DecodeUtf8ToString(runtime, reinterpret_cast<const uint8_t*>(text.Data()), text.Length());
            }

            // Parses the body into a new document and returns its wrapper, or null when there is
            // no body, the type is neither HTML nor XML, or the XML is malformed. Each call would
            // make another document, so GetResponse and GetResponseXML store the wrapper in
            // responseObject and come here only while that is undefined.
            javascript::Value GetDocumentResponse(javascript::Runtime* runtime, XMLHttpRequestObject* request)
            {
                if (!request->response.hasBody)
                    return javascript::Value::Null();
                const core::String finalType = GetFinalMimeType(request);
                const core::String essence = MimeType::ParseEssence(finalType.View());
                const core::Array<uint8_t>& bytes = request->response.bytes;
                core::Ptr<dom::Document> document;
                if (essence.EqualsCString("text/html"))
                {
                    // HTML is parsed only when script asked for a document. With the type "",
                    // responseXML of a text/html response is null, while an XML response is still
                    // parsed.
                    if (request->responseType != XMLHttpRequestResponseType::Document)
                        return javascript::Value::Null();
                    // The encoding of HTML is settled in three steps: the charset of the final
                    // type, then the label the prescan finds in the bytes, then UTF-8, which
                    // DecodeWithCharset uses for an empty name. A charset in the type thus beats
                    // one declared in the markup.
                    core::String charset = GetFinalCharset(request);
                    if (charset.IsEmpty())
                    {
                        const core::String label =
                            HtmlEncodingPrescan(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
                        encoding::Encoding found;
                        if (!label.IsEmpty() && encoding::EncodingFromLabel(label.View(), found))
                            charset = core::String(encoding::EncodingName(found));
                    }
                    // Declared before the builder because the builder is given only a view of this
                    // text, which has to stay valid until Finish is done.
                    const core::String text = DecodeWithCharset(bytes, charset.View());
                    HtmlTreeBuilder builder;
                    // The tree is built as for a page without scripting, and its scripts are
                    // marked as already started so that they do not run if the page later moves
                    // them into its own document.
                    builder.scripting = false;
                    builder.markScriptsAlreadyStarted = true;
                    builder.SetInput(text.View(), nullptr);
                    builder.Run();
                    builder.Finish();
                    document = builder.TakeDocument();
                }
                else if (IsXMLEssence(essence.View()))
                {
                    xml::ErrorReport report;
                    document = xml::ParseDocument(bytes.Data(), bytes.Count(), finalType.View(), &report, nullptr);
                    // Any reported error discards the whole document, even when the parser handed
                    // back a partial tree; script sees null and no exception.
                    if (!report.message.IsEmpty() || document.Get() == nullptr)
                        return javascript::Value::Null();
                    document->isXMLDocument = 1;
                }
                else
                    return javascript::Value::Null();
                if (document.Get() == nullptr)
                    return javascript::Value::Null();
                // Done for both kinds of document, so scripts from the XML parser get the same
                // mark that the HTML builder was told to set.
                MarkScriptsAlreadyStarted(document.Get());
                // The essence is stored without parameters. ExtractRequestBody compares this field
                // with "text/html" when a document is sent, so a document parsed here from HTML
                // goes out as HTML again and one parsed from XML as XML.
                document->contentType = essence;
                document->ReportGlobalChange();
                document->address = request->response.url;
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // Taken before the next line, which moves the pointer out of document and leaves
                // nothing there to make the wrapper from.
                dom::Document* raw = document.Get();
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(document)));
                return engine.GetWrapper(raw);
            }

            // Parses the body as UTF-8 whatever charset the type names. A parse failure is
            // remembered in responseObjectFailure, so GetResponse answers null on later reads
            // without parsing again.
            javascript::Value GetJsonResponse(javascript::Runtime* runtime, XMLHttpRequestObject* request)
            {
                if (!request->response.hasBody)
                    return javascript::Value::Null();
                const core::Array<uint8_t>& bytes = request->response.bytes;
                // Skips a UTF-8 byte order mark, which the JSON grammar does not allow before the
                // value. The bytes EF BB BF 31 are parsed as "1"; a body of only those three mark
                // bytes leaves empty text, which is not valid JSON and ends as null.
                uint64_t start = 0;
                if (bytes.Count() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                    start = 3;
                try
                {
                    const javascript::Value text = DecodeUtf8ToString(runtime, bytes.Data() + start, bytes.Count() - start);
                    javascript::Value parsed;
                    javascript::ParseJson(parsed, runtime, text.AsString());
                    return parsed;
                }
                catch (const javascript::ThrownValue&)
                {
                    request->responseObjectFailure = true;
                    return javascript::Value::Null();
                }
            }

            javascript::Value NewArrayBuffer(javascript::Runtime* runtime, const core::Array<uint8_t>& bytes)
            {
                javascript::Object* prototype = runtime->CurrentRealm()->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype);
                // The buffer gets its own bytes because script can write to it, while the response
                // record must keep what was received.
                core::Array<uint8_t> copy = bytes;
                return javascript::Value::FromCell(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                    runtime, prototype, static_cast<core::Array<uint8_t>&&>(copy), false, 0));
            }

            // Byte order, which is code-point order for UTF-8.
            bool LessBytes(core::StringView a, core::StringView b) noexcept
            {
                // Compares up to the shorter length. When that part is equal the shorter string
                // comes first, so "age" sorts before "age-x".
                const uint64_t n = a.Length() < b.Length() ? a.Length() : b.Length();
                for (uint64_t i = 0; i < n; ++i)
                    if (a[i] != b[i])
                        return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]);
                return a.Length() < b.Length();
            }

            // Asks about the global whose code is running now, not the one that owns the request.
            // With no current window the caller counts as a window, not a worker.
            bool IsWorkerCaller(javascript::Runtime* runtime) noexcept
            {
                ScriptWindow* current = CurrentWindowOf(runtime);
                return current != nullptr && current->IsWorker();
            }
        }

        // The fragment is cut off on reading, so "a/b#c" is reported as "a/b"; the stored URL
        // keeps it, and GetDocumentResponse uses the full one as the document's address.
        void GetResponseURL(javascript::Value* out, javascript::CallContext* context)
        {
            const core::String& url = ThisRequest(*context)->response.url;
            const char* end = url.Data();
            while (end < url.Data() + url.Length() && *end != '#')
                ++end;
            *out = StringValue(context->runtime, core::StringView(url.Data(), end));
        }

        // There is no state test: a fresh response record holds 0, and SetResponse fills in the
        // real status before HeadersReceived is announced.
        void GetStatus(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(ThisRequest(*context)->response.status);
        }

        // Works like the status: the text comes straight from the response record, which starts
        // out empty.
        void GetStatusText(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisRequest(*context)->response.statusMessage.View());
        }

        void GetResponseHeaderMethod(javascript::Value* out, javascript::CallContext* context)
        {
            XMLHttpRequestObject* request = ThisRequest(*context);
            // The count is checked before the conversion below, which reads arguments[0] and
            // relies on this call leaving by exception.
            if (context->count < 1)
                ThrowArgumentCount(context->runtime, "getResponseHeader", 1, 0);
            // The lookup's result, not the value, chooses between string and null, so a header
            // that is present but empty stays distinct from one that is absent.
            const core::String name = ToByteString(context->runtime, context->arguments[0]);
            core::String value;
            *out = GetCombinedHeader(request->response.headers, name.View(), value) ? StringValue(context->runtime, value.View())
                                                                                     : javascript::Value::Null();
        }

        // Lists the headers sorted by lowered name, one line per name, with the values of repeated
        // names joined. For "X-A: 1", "Age: 5", "x-a: 2" the result is "age: 5\r\nx-a: 1, 2\r\n".
        // With no headers it is the empty string.
        void GetAllResponseHeadersMethod(javascript::Value* out, javascript::CallContext* context)
        {
            XMLHttpRequestObject* request = ThisRequest(*context);
            const core::StringPairArray& headers = request->response.headers;
            // The lowered names are made once and sorted through an array of indexes, so the
            // headers stay in place and the original position is still known when the values are
            // read back.
            core::Array<core::String> names;
            core::Array<uint64_t> order;
            for (uint64_t i = 0; i < headers.Count(); ++i)
            {
                names.PushBack(MimeType::AsciiLower(headers[i].first.View()));
                order.PushBack(i);
            }
            // A stable merge sort by lowered name: equal names keep their order, and hostile lists
            // stay n log n.
            core::Array<uint64_t> scratch = order;
            // Each pass merges neighbouring sorted runs of the given width from order into
            // scratch, then the two are swapped. Five headers take three passes, with widths 1, 2
            // and 4; zero or one header takes none. The first copy into scratch only serves to
            // give it the right length.
            for (uint64_t width = 1; width < order.Count(); width *= 2)
            {
                for (uint64_t left = 0; left < order.Count(); left += 2 * width)
                {
                    // Both bounds are clipped to the count. With 5 entries and width 2, the run
                    // starting at 4 gets middle and right equal to 5, so its one entry is simply
                    // copied.
                    const uint64_t middle = left + width < order.Count() ? left + width : order.Count();
                    const uint64_t right = left + 2 * width < order.Count() ? left + 2 * width : order.Count();
                    uint64_t a = left, b = middle, k = left;
                    // The right run gives an entry only when its name is strictly smaller. On a
                    // tie the left one goes first, which is what keeps equal names in order;
                    // swapping the operands would reverse the values of repeated headers.
                    while (a < middle && b < right)
                        scratch[k++] = LessBytes(names[order[b]].View(), names[order[a]].View()) ? order[b++] : order[a++];
                    while (a < middle)
                        scratch[k++] = order[a++];
                    while (b < right)
                        scratch[k++] = order[b++];
                }
                // The merged result is in scratch after a pass, so the swap makes it the input of
                // the next pass and, after the last one, the final order.
                order.Swap(scratch);
            }
            core::String text;
            for (uint64_t i = 0; i < order.Count();)
            {
                const core::String& name = names[order[i]];
                text.AppendView(name.View());
                text.AppendView(": ");
                // Starting at i, the inner loop takes at least one header, since a name equals
                // itself, so the outer loop always moves forward. Sorting has put equal names side
                // by side, so one scan gathers the whole group.
                uint64_t j = i;
                for (; j < order.Count() && names[order[j]] == name; ++j)
                {
                    if (j != i)
                        text.AppendView(", ");
                    text.AppendView(headers[order[j]].second.View());
                }
                text.AppendView("\r\n");
                i = j;
            }
            *out = StringValue(context->runtime, text.View());
        }

        void OverrideMimeTypeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            if (context->count < 1)
                ThrowArgumentCount(runtime, "overrideMimeType", 1, 0);
            // Converted before the state is tested, because the conversion can run script that
            // changes the state; the test then sees the state as it is afterwards.
            const core::String mime = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
            if (request->state == Loading || request->state == Done)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to execute 'overrideMimeType' on 'XMLHttpRequest': MimeType cannot be "
                                  "overridden when the state is LOADING or DONE.");
            if (MimeType::IsValid(mime.View()))
            {
                // The value is stored without surrounding whitespace but keeps its parameters,
                // from which GetFinalCharset later reads the charset.
                const char* begin = mime.Data();
                const char* end = begin + mime.Length();
                while (begin < end && IsOverrideTrimByte(*begin))
                    ++begin;
                while (end > begin && IsOverrideTrimByte(end[-1]))
                    --end;
                request->overrideMimeType = core::String(core::StringView(begin, end));
            }
            else
                request->overrideMimeType = core::String("application/octet-stream");
            *out = javascript::Value();
        }

        void GetResponseType(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ResponseTypeName(ThisRequest(*context)->responseType));
        }

        void SetResponseType(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            *out = javascript::Value();
            // Argument(0) is read without a count check, and the string conversion may run script,
            // so it comes ahead of the state tests.
            const core::String value = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
            bool known = false;
            XMLHttpRequestResponseType type = XMLHttpRequestResponseType::Empty;
            // Runs over the six enum values, 0 to 5; a new response type needs this bound raised
            // or script cannot select it. Matching is exact, so "JSON" is unknown.
            for (uint8_t i = 0; i <= 5; ++i)
                if (value.EqualsCString(ResponseTypeName(static_cast<XMLHttpRequestResponseType>(i))))
                {
                    known = true;
                    type = static_cast<XMLHttpRequestResponseType>(i);
                }
            const bool worker = IsWorkerCaller(runtime);
            // An unknown value, or "document" in a worker, is ignored silently. This comes before
            // the state tests, so such a value does not throw even when the request is done.
            if (!known || (worker && type == XMLHttpRequestResponseType::Document))
                return;
            // Refusing changes from Loading on also protects the cache: responseObject was built
            // for one response type, and GetResponse returns it without checking which.
            if (request->state == Loading || request->state == Done)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to set the 'responseType' property on 'XMLHttpRequest': The response type "
                                  "cannot be set if the object's state is LOADING or DONE.");
            // Only a window is refused here; a worker may choose a type for a synchronous request.
            if (request->synchronous && !worker)
                ThrowDOMException(runtime, "InvalidAccessError",
                                  "Failed to set the 'responseType' property on 'XMLHttpRequest': The response type "
                                  "cannot be changed for synchronous requests made from a document.");
            request->responseType = type;
        }

        void GetResponseText(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            // The type is checked before the state, so reading this with the type "json" throws
            // even on a request that was never sent.
            if (request->responseType != XMLHttpRequestResponseType::Empty &&
                request->responseType != XMLHttpRequestResponseType::Text)
                ThrowDOMException(runtime, "InvalidStateError",
                                  core::FormatToString("Failed to read the 'responseText' property from 'XMLHttpRequest': "
                                                       "The value is only accessible if the object's 'responseType' is '' "
                                                       "or 'text' (was '{0}').",
                                                       ResponseTypeName(request->responseType))
                                      .View());
            *out = request->state == Loading || request->state == Done ? GetTextResponse(runtime, request)
                                                                         : StringValue(runtime, core::StringView());
        }

        void GetResponseXML(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            if (request->responseType != XMLHttpRequestResponseType::Empty &&
                request->responseType != XMLHttpRequestResponseType::Document)
                ThrowDOMException(runtime, "InvalidStateError",
                                  core::FormatToString("Failed to read the 'responseXML' property from 'XMLHttpRequest': "
                                                       "The value is only accessible if the object's 'responseType' is '' "
                                                       "or 'document' (was '{0}').",
                                                       ResponseTypeName(request->responseType))
                                      .View());
            // A finished request that failed also has the state Done, so the network error flag
            // has to be tested as well.
            if (request->state != Done || request->response.networkError)
            {
                *out = javascript::Value::Null();
                return;
            }
            // Gives script the same document on each read. GetResponse fills and reads the same
            // slot, so with the type "document" response and responseXML are one object.
            if (!request->responseObject.IsUndefined())
            {
                *out = request->responseObject;
                return;
            }
            *out = GetDocumentResponse(runtime, request);
            // A null result is not stored, so a response that gives no document is examined again
            // on the next read.
            if (out->IsObject())
                request->responseObject = *out;
        }

        void GetResponse(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            XMLHttpRequestObject* request = ThisRequest(*context);
            // Text types are answered first because they are readable already in Loading and after
            // a network error, where the object types below give null.
            if (request->responseType == XMLHttpRequestResponseType::Empty ||
                request->responseType == XMLHttpRequestResponseType::Text)
            {
                *out = request->state == Loading || request->state == Done ? GetTextResponse(runtime, request)
                                                                             : StringValue(runtime, core::StringView());
                return;
            }
            if (request->state != Done || request->response.networkError || request->responseObjectFailure)
            {
                *out = javascript::Value::Null();
                return;
            }
            // Repeated reads must return the identical object, as script may hold it or have
            // changed it.
            if (!request->responseObject.IsUndefined())
            {
                *out = request->responseObject;
                return;
            }
            switch (request->responseType)
            {
            // There is no null for a missing body here: SetResponse leaves the bytes empty for a
            // 204, for instance, so script gets a buffer of length 0, and likewise an empty Blob.
            case XMLHttpRequestResponseType::ArrayBuffer:
                *out = NewArrayBuffer(runtime, request->response.bytes);
                break;
            case XMLHttpRequestResponseType::Blob:
            {
                // Copied so that the Blob can take over an array of its own by move while the
                // response keeps its bytes.
                core::Array<uint8_t> copy = request->response.bytes;
                *out = MakeBlobFromBytes(runtime, EngineOfRuntime(runtime), static_cast<core::Array<uint8_t>&&>(copy),
                                         GetFinalMimeType(request).View());
                break;
            }
            case XMLHttpRequestResponseType::Document:
                *out = GetDocumentResponse(runtime, request);
                break;
            // The text types have returned above, so only Json reaches this label.
            default:
                *out = GetJsonResponse(runtime, request);
                // A failure returns before the cache is touched; the flag alone makes later reads
                // null.
                if (request->responseObjectFailure)
                    return;
                break;
            }
            // Valid JSON text "null" also lands here. It is not stored, and a later read parses it
            // again to the same value.
            if (!out->IsNull())
                request->responseObject = *out;
        }
    }
}
