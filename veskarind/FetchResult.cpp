/*
 * Fills, queries and converts the result of a fetch, and holds small helpers for requests, headers
 * and addresses. A result either records a failure through Fail or is handed over to a
 * ResourceResponse, which moves most of its contents out. Header lookups ignore ASCII case and
 * come in a first-match and a last-match form, for lists that repeat a name. The address helpers
 * only read the text they are given.
 */
#include "veskarind/FetchResult.h"

#include "browser/net/FetchText.h"
#include "core/Format.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    using namespace core::literals;

    void FetchResult::Clear()
    {
        *this = FetchResult();
    }

    // Returns false in every case, so a function that reports success as a bool can fail with a
    // single return statement. Fields other than the kind and message keep what they held.
    bool FetchResult::Fail(uint8_t kind, core::String message)
    {
        errorKind = kind;
        error = static_cast<core::String&&>(message);
        return false;
    }

    // The pointer leads into the given list, so it is good only until that list is changed or
    // destroyed. Null means no such header, which differs from a header with an empty value.
    const core::String* FindFirstHeader(const core::StringPairArray& headers, core::StringView name) noexcept
    {
        for (const core::StringPair& header : headers)
            if (browser::fetchtext::EqualsIgnoringAsciiCase(header.first, name))
                return &header.second;
        return nullptr;
    }

    const core::String* FindLastHeader(const core::StringPairArray& headers, core::StringView name) noexcept
    {
        // Counts from Count down to 1 and reads at i - 1, because an unsigned index could never
        // drop below zero to end the loop. An empty list skips it.
        for (uint64_t i = headers.Count(); i > 0; --i)
            if (browser::fetchtext::EqualsIgnoringAsciiCase(headers[i - 1].first, name))
                return &headers[i - 1].second;
        return nullptr;
    }

    const core::String* FetchResult::FirstHeader(core::StringView name) const noexcept
    {
        return FindFirstHeader(headers, name);
    }

    const core::String* FetchResult::LastHeader(core::StringView name) const noexcept
    {
        return FindLastHeader(headers, name);
    }

    // Gives "HTTP 404 Not Found", or just "HTTP 404" when the server sent no reason text.
    core::String HttpStatusText(const FetchResult& result)
    {
        if (result.statusText.IsEmpty())
            return core::FormatToString("HTTP {0}", result.status);
        return core::FormatToString("HTTP {0} {1}", result.status, result.statusText);
    }

    browser::ResourceRequest MakeGetRequest(core::StringView url)
    {
        browser::ResourceRequest request;
        request.url = core::String(url);
        request.headers.PushBack(core::StringPair{core::String("Accept"), core::String("*/*")});
        return request;
    }

    // Empties most of the result into the response, so the result should not be read afterwards. A
    // status of 0 means that no HTTP status was recorded; such a result is presented as 200 OK.
    void MakeResourceResponse(core::StringView requestUrl, FetchResult&& result, browser::ResourceResponse* response)
    {
        response->url = result.url.IsEmpty() ? core::String(requestUrl) : static_cast<core::String&&>(result.url);
        response->redirected = result.redirected;
        response->redirectedFrom = static_cast<core::Array<core::String>&&>(result.redirectedFrom);
        response->status = result.status != 0 ? result.status : 200;
        response->statusText =
            result.status != 0 ? static_cast<core::String&&>(result.statusText) : core::String("OK");
        response->headers = static_cast<core::StringPairArray&&>(result.headers);
        response->addressSpace = result.addressSpace;
        result.addressSpace = core::Optional<browser::AddressSpace>();
        // Only results without an HTTP status get their type added as a header. This must follow
        // the move of the headers above, which would otherwise overwrite the added one.
        if (result.status == 0 && !result.contentType.IsEmpty())
            response->headers.PushBack(
                core::StringPair{core::String("Content-Type"), static_cast<core::String&&>(result.contentType)});
        response->body = static_cast<core::Array<uint8_t>&&>(result.body);
    }

    // Gives the body length only when it counts the bytes as delivered: with a coding such as
    // gzip, Content-Length counts the compressed bytes. Absent or malformed values give nothing
    // rather than zero.
    core::Optional<uint64_t> PlainContentLength(const core::StringPairArray& headers)
    {
        if (const core::String* coding = FindFirstHeader(headers, "Content-Encoding"_sv))
        {
            const core::StringView value = browser::fetchtext::TrimHTTPWhitespace(*coding);
            if (!value.IsEmpty() && !browser::fetchtext::EqualsIgnoringAsciiCase(value, "identity"_sv))
                return {};
        }
        const core::String* length = FindFirstHeader(headers, "Content-Length"_sv);
        if (length == nullptr)
            return {};
        const core::StringView value = browser::fetchtext::TrimHTTPWhitespace(*length);
        // Nineteen digits at most keep the sum below from overflowing: 9999999999999999999 still
        // fits in 64 unsigned bits, while some twenty-digit numbers do not.
        if (value.IsEmpty() || value.Length() > 19)
            return {};
        uint64_t number = 0;
        for (char c : value)
        {
            // Also refuses signs, inner spaces and lists such as "5, 5".
            if (c < '0' || c > '9')
                return {};
            number = number * 10 + uint64_t(c - '0');
        }
        return number;
    }

    // The result is a view into the caller's text, not a copy, and must not outlive it.
    core::StringView URLWithoutFragment(core::StringView url) noexcept
    {
        for (const char* p = url.Begin(); p != url.End(); ++p)
            if (*p == '#')
                return core::StringView(url.Begin(), p);
        return url;
    }

    core::String URLForDisplay(core::StringView url)
    {
        const URLParts parts = SplitURL(url);
        if (!parts.hasAuthority)
            return core::String(url);
        // The last @ in the authority ends the user name and password, so the search runs on past
        // earlier ones.
        const char* at = nullptr;
        for (const char* p = parts.authority.Begin(); p != parts.authority.End(); ++p)
            if (*p == '@')
                at = p;
        if (at == nullptr)
            return core::String(url);
        core::String out(core::StringView(url.Begin(), parts.authority.Begin()));
        out.AppendView(core::StringView(at + 1, url.End()));
        return out;
    }
}
