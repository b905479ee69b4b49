#pragma once

// The wrapper classes of XMLHttpRequest and the steps its three source files share (the object and
// its request side, send and the events, the response views). Private to those files.

#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/fetch/XMLHttpRequestBindings.h"
#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::scripting
{
    class ScriptEngine;

    namespace xhr_impl
    {
        constexpr uint8_t RequestTargetKind = 6;
        constexpr uint8_t UploadTargetKind = 7;
        constexpr uint32_t HandlerCount = 7;
        extern const char* const HandlerNames[HandlerCount];

        enum ReadyState : uint8_t
        {
            Unsent = 0,
            Opened = 1,
            HeadersReceived = 2,
            Loading = 3,
            Done = 4,
        };

        // 0 "", 1 "arraybuffer", 2 "blob", 3 "document", 4 "json", 5 "text".
        enum class XMLHttpRequestResponseType : uint8_t
        {
            Empty = 0,
            ArrayBuffer = 1,
            Blob = 2,
            Document = 3,
            Json = 4,
            Text = 5,
        };
        const char* ResponseTypeName(XMLHttpRequestResponseType type) noexcept;

        class RequestTargetObject : public EventTargetObject
        {
        public:
            RequestTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm,
                                uint8_t kind);
            ~RequestTargetObject() override;
            void Trace(javascript::Visitor& visitor) override;
            void Clear() noexcept override;

            javascript::Value handlers[HandlerCount];
        };

        class UploadObject final : public RequestTargetObject
        {
        public:
            UploadObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm);
            core::StringView ClassName() override { return "XMLHttpRequestUpload"; }
        };

        struct XHRResponse
        {
            bool networkError = true;
            core::String url;
            uint32_t status = 0;
            core::String statusMessage;
            core::StringPairArray headers;
            bool hasBody = false;
            core::Array<uint8_t> bytes;
        };

        class XMLHttpRequestObject final : public RequestTargetObject
        {
        public:
            XMLHttpRequestObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm,
                                 UploadObject* uploadObject);
            ~XMLHttpRequestObject() override;
            void Trace(javascript::Visitor& visitor) override;
            void Clear() noexcept override;
            core::StringView ClassName() override { return "XMLHttpRequest"; }

            javascript::Value upload;
            javascript::Value onreadystatechange = javascript::Value::Null();
            uint8_t state = Unsent;
            bool sendFlag = false;
            bool synchronous = false;
            bool uploadComplete = false;
            bool uploadListener = false;
            bool timedOut = false;
            bool withCredentials = false;
            double timeout = 0;
            uint64_t sendTime = 0;
            uint32_t generation = 0;
            core::String requestMethod;
            core::String requestURL;
            // The Blob a blob: URL named when open() resolved it, by its parts, which the fetch
            // reads even once the URL is revoked (a Blob another thread's engine made has no
            // object here).
            bool requestHasBlob = false;
            BlobData requestBlobParts;
            core::String requestBlobType;
            core::StringPairArray authorRequestHeaders;
            bool requestHasBody = false;
            core::Array<uint8_t> requestBody;
            XHRResponse response;
            XMLHttpRequestResponseType responseType = XMLHttpRequestResponseType::Empty;
            core::Optional<core::String> overrideMimeType;
            javascript::Value responseObject;
            bool responseObjectFailure = false;
        };

        // "Illegal invocation" unless the receiver is an XMLHttpRequest (or, for the handler
        // attributes, its upload object too).
        XMLHttpRequestObject* ThisRequest(const javascript::CallContext& context);
        RequestTargetObject* ThisRequestTarget(const javascript::CallContext& context);
        // The window record of the object's global; null once the global is gone.
        ScriptWindow* WindowOfTarget(const EventTargetObject* target) noexcept;

        void ThrowArgumentCount(javascript::Runtime* runtime, core::StringView operation, uint64_t required,
                                uint64_t present);
        void FireReadyStateChange(ScriptEngine& engine, XMLHttpRequestObject* target);
        void FireProgressEvent(ScriptEngine& engine, EventTargetObject* target, core::StringView type, double loaded,
                               double total);
        void ResetResponse(XMLHttpRequestObject* request);
        // Ends the request with the event (abort, error, timeout); a synchronous one throws instead.
        void RequestErrorSteps(ScriptEngine& engine, XMLHttpRequestObject* request, core::StringView eventName,
                               core::StringView exceptionName, core::StringView message);
        bool GetCombinedHeader(const core::StringPairArray& list, core::StringView name, core::String& value);
        // Milliseconds since send compared with the timeout (never when the timeout is 0).
        bool HasTimedOut(const XMLHttpRequestObject* request) noexcept;
        // Arms the timer that ends an asynchronous request when its timeout runs out.
        void ArmTimeoutTimer(ScriptEngine& engine, XMLHttpRequestObject* request);

        // Members defined in the send and response files.
        void SendMethod(javascript::Value* out, javascript::CallContext* context);
        void GetResponseURL(javascript::Value* out, javascript::CallContext* context);
        void GetStatus(javascript::Value* out, javascript::CallContext* context);
        void GetStatusText(javascript::Value* out, javascript::CallContext* context);
        void GetResponseHeaderMethod(javascript::Value* out, javascript::CallContext* context);
        void GetAllResponseHeadersMethod(javascript::Value* out, javascript::CallContext* context);
        void OverrideMimeTypeMethod(javascript::Value* out, javascript::CallContext* context);
        void GetResponseType(javascript::Value* out, javascript::CallContext* context);
        void SetResponseType(javascript::Value* out, javascript::CallContext* context);
        void GetResponse(javascript::Value* out, javascript::CallContext* context);
        void GetResponseText(javascript::Value* out, javascript::CallContext* context);
        void GetResponseXML(javascript::Value* out, javascript::CallContext* context);
    }
}
