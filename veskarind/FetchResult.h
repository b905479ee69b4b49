#pragma once

// The application's record of one finished fetch (veskarind::FetchResult,
// with the timing of its phases) and the small functions that make requests
// and turn results into the engine's response records. The fetcher fills a
// result; a failure is a result too: false, an error kind and a sentence.
// Nothing here throws of its own; core::OutOfMemory may pass through.

#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    // Why a fetch failed.
    namespace FetchErrorKind
    {
        inline constexpr uint8_t None = 0;
        inline constexpr uint8_t HostNotFound = 1;
        // No response, or a response cut short.
        inline constexpr uint8_t NoResponse = 2;
        // Not a fetch's own: a load whose answer was an HTTP error with nothing to show.
        inline constexpr uint8_t ErrorStatus = 3;
        // Scheme, method, file or URL form.
        inline constexpr uint8_t CannotLoad = 4;
        inline constexpr uint8_t FileNotReadable = 5;
        inline constexpr uint8_t Other = 6;
        // Past a size limit: a header line or section, or a body read whole.
        inline constexpr uint8_t TooLarge = 7;
        // An answer that is not HTTP.
        inline constexpr uint8_t BadResponse = 8;
        // A "file:" address of a folder: only files are shown.
        inline constexpr uint8_t Folder = 9;
        // The server's machine refused the connection: nothing listens at the address.
        inline constexpr uint8_t ConnectionRefused = 10;
        // Not a fetch's own: a move back or forward onto the answer to a form, which is not sent
        // again unasked.
        inline constexpr uint8_t FormNotResent = 11;
    }

    // QueryPerformanceCounter ticks; 0 when not measured.
    struct FetchTiming
    {
        // Left to the owner.
        core::Optional<int64_t> start;
        int64_t redirectStart = 0;
        int64_t redirectEnd = 0;
        uint32_t redirectCount = 0;
        int64_t fetchStart = 0;
        int64_t nameLookupStart = 0;
        int64_t nameLookupEnd = 0;
        int64_t connectStart = 0;
        int64_t connectEnd = 0;
        int64_t secureConnectionStart = 0;
        int64_t requestStart = 0;
        int64_t responseStart = 0;
        int64_t responseEnd = 0;
        core::String protocol;
        uint32_t status = 0;
        uint64_t transferSize = 0;
        uint64_t decodedSize = 0;
        uint64_t encodedSize = 0;
        // The essence of the result's content type.
        core::String contentType;
    };

    struct FetchResult
    {
        // For HTTP the normalised form that was sent.
        core::String url;
        // 0 for answers that do not come from HTTP.
        uint32_t status = 0;
        core::String statusText;
        // The last "Content-Type" value, untrimmed; for other schemes the
        // type the fetcher chose.
        core::String contentType;
        // After content decoding; unused by streamed fetches.
        core::Array<uint8_t> body;
        FetchTiming timing;
        // As the server sent them: names as received, in received order,
        // repeats as separate pairs.
        core::StringPairArray headers;
        bool redirected = false;
        // The addresses of the hops before url, in order; empty without redirects.
        core::Array<core::String> redirectedFrom;
        // Set once the host was resolved.
        core::Optional<browser::AddressSpace> addressSpace;
        // Set only when Local Network Access refused the request.
        bool blockedByLocalNetworkAccess = false;
        // Empty on success.
        core::String error;
        uint8_t errorKind = FetchErrorKind::None;

        // Everything back to empty or zero.
        void Clear();
        // Records the failure and returns false.
        bool Fail(uint8_t kind, core::String message);

        // The value of the first or the last header of that name (ASCII
        // case-insensitive); null when there is none.
        const core::String* FirstHeader(core::StringView name) const noexcept;
        const core::String* LastHeader(core::StringView name) const noexcept;
    };

    // The first or the last value of the named header (ASCII case-insensitive); null when absent.
    const core::String* FindFirstHeader(const core::StringPairArray& headers, core::StringView name) noexcept;
    const core::String* FindLastHeader(const core::StringPairArray& headers, core::StringView name) noexcept;

    // "HTTP {0}", or "HTTP {0} {1}" with the status text when there is one.
    core::String HttpStatusText(const FetchResult& result);
    // A GET of the URL with "Accept: */*".
    browser::ResourceRequest MakeGetRequest(core::StringView url);
    // The engine's response record from a result (the result is emptied):
    // status 200 and "OK" for answers not from HTTP, with a "Content-Type"
    // header when a type is known.
    void MakeResourceResponse(core::StringView requestUrl, FetchResult&& result, browser::ResourceResponse* response);
    // The body length a response announces, when it can be trusted: a
    // "Content-Length" of 1 to 19 digits and no content coding other than
    // identity.
    core::Optional<uint64_t> PlainContentLength(const core::StringPairArray& headers);
    // The URL text up to its first "#".
    core::StringView URLWithoutFragment(core::StringView url) noexcept;
    // The URL text with any user name and password left out, for log lines
    // and status texts.
    core::String URLForDisplay(core::StringView url);
}
