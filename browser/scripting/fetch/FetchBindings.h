#pragma once

// The fetch family of script interfaces: Headers and their header lists, the body that Request and
// Response share (extraction from script values and the readers), Request and Response objects with
// their constructors and factories, the global fetch() with the task that starts it, the hops of a
// script fetch through browser::FetchJob, and the in-memory answers to blob: and data: URLs.
//
// Failures reach script as exceptions (javascript::ThrownValue: TypeErrors with the messages the
// members name, RangeErrors for out-of-range statuses) or as rejected promises; a fetch that fails
// after its arguments were checked rejects with TypeError "Failed to fetch" and says why only on the
// console. The text operations (NormalizeMethod, IsForbiddenMethod, IsForbiddenRequestHeaderName)
// and MakeBlobURLResponse never throw. Allocation raises core::OutOfMemory. Everything runs on the thread of the agent that owns the global.

#include "browser/net/DataURL.h"
#include "browser/net/Fetch.h"
#include "browser/net/ResourceLoader.h"
#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Interface ids of the fetch family in the interface table.
    namespace FetchInterfaceId
    {
        constexpr uint32_t Headers = 143;
        constexpr uint32_t HeadersIterator = 144;
        constexpr uint32_t Request = 145;
        constexpr uint32_t Response = 146;
    }

    // ---- text operations

    // The method upper-cased when it is one of DELETE, GET, HEAD, OPTIONS, POST and PUT in any case;
    // any other method as given.
    core::String NormalizeMethod(core::StringView method);
    // CONNECT, TRACE or TRACK in any case.
    bool IsForbiddenMethod(core::StringView method) noexcept;
    // A name that begins with "proxy-" or "sec-", or one of the 21 names scripts may not set.
    bool IsForbiddenRequestHeaderName(core::StringView name);

    // ---- headers

    enum class HeadersGuard : uint8_t
    {
        None = 0,
        Request = 1,
        RequestNoCors = 2,
        Response = 3,
        Immutable = 4,
    };

    class HeadersObject final : public javascript::Object
    {
    public:
        HeadersObject(javascript::Runtime* runtime, javascript::Object* prototype, HeadersGuard guard);
        core::StringView ClassName() override { return "Headers"; }

        // No checks at all: for what the engine itself puts in.
        void ListAppend(core::StringView name, core::StringView value);
        // Replaces the list with a copy of the other's; the guard stays.
        void CopyListFrom(const HeadersObject& other);
        // Every value of the name (any case) joined by ", "; false when there is none.
        bool GetCombined(core::StringView name, core::String& value) const;
        void ListDelete(core::StringView name);
        void ListSet(core::StringView name, core::StringView value);
        // Lowercased names in code-point order, values of one name combined ("set-cookie" pairs kept
        // one by one); rebuilt only after a change.
        const core::StringPairArray& SortedAndCombined();

        const core::StringPairArray& List() const noexcept { return m_list; }
        HeadersGuard Guard() const noexcept { return m_guard; }

    private:
        core::StringPairArray m_list;
        core::Array<core::String> m_lowered;
        core::StringPairArray m_view;
        bool m_viewValid = false;
        HeadersGuard m_guard;
    };

    HeadersObject* AsHeadersObject(const javascript::Value& value) noexcept;
    // ToString, then TypeError "Cannot convert a string with characters past U+00FF to a
    // ByteString." for a code unit above U+00FF; the text as UTF-8.
    core::String ToByteString(javascript::Runtime* runtime, const javascript::Value& value);
    // A new empty object with the current global's Headers prototype.
    javascript::CellRef CreateHeaders(javascript::Runtime* runtime, HeadersGuard guard);
    // The constructor's fill from a record or a sequence of pairs (undefined does nothing).
    void FillHeaders(javascript::Runtime* runtime, HeadersObject* headers, const javascript::Value& init);
    // append's steps after conversion: normalise, validate, apply the guard.
    void AppendHeader(javascript::Runtime* runtime, HeadersObject* headers, core::StringView name,
                      core::StringView value);
    // TypeErrors for an invalid name or value and for an immutable object; false when the guard
    // drops the header quietly.
    bool ValidateHeader(javascript::Runtime* runtime, HeadersObject* headers, core::StringView name,
                        core::StringView value);
    void ConstructHeaders(javascript::Value* out, javascript::CallContext* context);

    // ---- bodies

    struct BodyRecord
    {
        uint8_t hasBody = 0;
        uint8_t used = 0;
        core::Array<uint8_t> bytes;
        // A ReadableStream given by script (stream-sourced); undefined otherwise.
        javascript::Value stream;
        uint8_t streamSourced = 0;
    };

    enum class BodyConsumeKind : uint8_t
    {
        ArrayBuffer = 0,
        Blob = 1,
        Bytes = 2,
        FormData = 3,
        Json = 4,
        Text = 5,
    };

    // Fills the record from a value that is neither undefined nor null and sets contentType to
    // the type the value implies (left empty when it implies none).
    // A FormData value is written as multipart/form-data with a fresh boundary, a URLSearchParams
    // value as its form encoding, and a ReadableStream (when streams are allowed) becomes the body's
    // stream unread.
    void ExtractBody(javascript::Runtime* runtime, const javascript::Value& value, BodyRecord& body,
                     core::String& contentType, bool allowStreams);
    // The readers' promise: rejected with TypeError "Failed to execute on 'Body': body stream already
    // read" for a used body, else settled with the bytes as the kind asks.
    javascript::Value ConsumeBody(javascript::CallContext& context, BodyRecord& body, BodyConsumeKind kind,
                                  core::StringView mimeType);
    bool IsBodyDisturbed(const BodyRecord& body) noexcept;
    // The body as a ReadableStream (null for no body): a stream body itself, else a closed stream of
    // the bytes made on first call and kept (locked and disturbed when the bytes were read).
    // TypeError "The document of the window is gone" without a current window.
    javascript::Value GetBodyStream(const javascript::CallContext& context, BodyRecord& body);
    // bodyUsed: the used flag of a byte body, the disturbed state of a stream body.
    bool IsBodyUsed(const javascript::CallContext& context, const BodyRecord& body);
    // clone's test: a byte body that was read, or a stream body that is disturbed or locked.
    bool IsBodyUnusable(const javascript::CallContext& context, const BodyRecord& body);
    // After CloneBody: a stream body is teed, the source keeping the first branch and the clone
    // getting the second.
    void TeeClonedBody(const javascript::CallContext& context, BodyRecord& source, BodyRecord& clone);
    // The clone's record gets the source's state and a copy of its bytes.
    void CloneBody(const BodyRecord& source, BodyRecord& clone);

    // ---- requests and responses

    class RequestObject final : public javascript::Object
    {
    public:
        RequestObject(javascript::Runtime* runtime, javascript::Object* prototype);
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "Request"; }

        core::String method = core::String("GET");
        core::String url;
        core::String mode = core::String("cors");
        core::String credentials = core::String("same-origin");
        core::String cache = core::String("default");
        core::String redirect = core::String("follow");
        core::String referrer = core::String("about:client");
        core::String referrerPolicy;
        core::String integrity;
        core::String destination;
        core::String duplex = core::String("half");
        bool keepalive = false;
        core::String targetAddressSpace = core::String("public");
        javascript::Value headers;
        javascript::Value signal;
        BodyRecord body;
        // For a blob: URL, the Blob its URL named when the request was made, and its parts and type,
        // so that a later revocation does not change what the request reads.
        javascript::Value blobEntry;
        bool hasBlobParts = false;
        BlobData blobParts;
        core::String blobType;
    };

    class ResponseObject final : public javascript::Object
    {
    public:
        ResponseObject(javascript::Runtime* runtime, javascript::Object* prototype);
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "Response"; }

        core::String type = core::String("default");
        core::String url;
        bool redirected = false;
        uint32_t status = 200;
        core::String statusText;
        javascript::Value headers;
        BodyRecord body;
    };

    RequestObject* AsRequestObject(const javascript::Value& value) noexcept;
    ResponseObject* AsResponseObject(const javascript::Value& value) noexcept;
    // "Illegal invocation" unless this is of the class.
    RequestObject* ThisRequest(const javascript::CallContext& context);
    ResponseObject* ThisResponse(const javascript::CallContext& context);
    // The combined "content-type" of a value that holds a Headers object; empty otherwise.
    core::String ContentTypeOf(const javascript::Value& headers);
    // The input resolved against the API base URL with its fragment kept; TypeErrors naming the
    // interface for a URL that does not parse or that carries credentials.
    core::String ParseRequestURL(const javascript::CallContext& context, core::StringView input,
                                 core::StringView interfaceName);
    core::String ParseRequestReferrer(const javascript::CallContext& context, core::StringView referrer);
    // The Request constructor's steps with this prototype (input and init from the call's arguments).
    javascript::Value ConstructRequest(javascript::CallContext& context, javascript::Object* prototype);
    void ConstructRequestFunction(javascript::Value* out, javascript::CallContext* context);
    void ConstructResponseFunction(javascript::Value* out, javascript::CallContext* context);
    javascript::CellRef MakeResponseObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                           HeadersGuard guard);
    // A Response of the current global with immutable, empty headers, for fetch() to fill.
    javascript::CellRef MakeFetchResponseObject(javascript::Runtime* runtime);
    void InitializeResponse(javascript::CallContext& context, ResponseObject* response, const javascript::Value& init,
                            bool bodyGiven, const javascript::Value& bodyValue, core::StringView contentType);
    void DefineRequestMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineResponseMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineHeadersMembers(javascript::Runtime* runtime, javascript::Object* prototype,
                              javascript::Object* iteratorPrototype);

    // ---- fetches

    // One script fetch before it starts.
    struct ScriptFetch
    {
        ResourceRequest request;
        uint8_t mode = 2;
        uint8_t redirectMode = 0;
        uint8_t usePreflight = 0;
        uint8_t referrerPolicy = 6;
        core::String clientValue;
        // The parts and type of the Blob a blob: request URL named when the request was made.
        bool hasBlob = false;
        BlobData blobParts;
        core::String blobType;
        core::String initiatorType;
    };

    using ScriptFetchCompletion = core::Function<void(bool ok, ResponseType type, ResourceResponse* response)>;

    // The scheme the fetch job counts as the requester's own: "file" for a window that may read
    // local files, otherwise the scheme of a page's own built-in documents; empty for the rest.
    core::String FetchClientValue(ScriptEngine& engine, ScriptWindow& window);
    // Runs the hops of a whole-body fetch; the completion is called exactly once, possibly before
    // this returns.
    void StartWholeFetch(ScriptEngine& engine, ScriptWindow& window, const ScriptFetch& fetch,
                         ScriptFetchCompletion completion);
    // Runs every hop of the fetch on the calling thread (the loader's blocking fetch, or the in-memory
    // answer for blob: and data: URLs); true with the final, filtered response and its type, false
    // when the fetch failed (why goes to the console).
    bool RunBlockingFetch(ScriptEngine& engine, ScriptWindow& window, const ScriptFetch& fetch, ResponseType& type,
                          ResourceResponse& response);
    // The global fetch().
    void FetchMethod(javascript::Value* out, javascript::CallContext* context);
    // The most body bytes a page's keepalive requests (beacons) may have on their way at once.
    inline constexpr uint64_t KeepaliveQuotaBytes = 64 * 1024;
    // navigator.sendBeacon(url, data) after its argument count: queues a credentialed POST of the
    // data and answers true, or false when the body would pass the keepalive quota. TypeError for a
    // URL that does not parse or is not HTTP(S), and for a stream as data.
    bool SendBeacon(javascript::CallContext& context);

    // The combined value of a request header (any case); false when absent.
    bool GetCombinedRequestHeader(const ResourceRequest& request, core::StringView name, core::String& value);
    // The answer for a blob: URL from the Blob's parts and type: 200 with the whole Blob, or 206 for
    // one byte range. False (a network error) for a method other than GET, no Blob, a range that
    // does not parse or is unsatisfiable, or a failed read.
    bool MakeBlobURLResponse(core::StringView method, core::StringView url, const BlobData* parts,
                             core::StringView type, const core::Optional<core::String>& range,
                             ResourceResponse& response);
    // The answer to a blob: or data: request.
    bool MakeLocalResponse(const ResourceRequest& request, const ScriptFetch& fetch, ResourceResponse& response);

    // compileStreaming and instantiateStreaming on the global's WebAssembly object, when it has one.
    void DefineWasmStreaming(javascript::Runtime* runtime, javascript::Object* global);
    // Members of Headers, Request and Response, the statics of Response, the global fetch() and
    // the WebAssembly streaming functions.
    void InstallFetchBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
