/*
 * Turns a request record into the head text that goes on the wire and looks up or stores response
 * headers without regard to ASCII case. Method names convert both ways through one table indexed
 * by the enum's value. Header lookup rests on a single search that returns the stored key; reading
 * and replacing a header then use that key for an exact lookup, so one spelling per name is kept
 * when headers go through SetHeader.
 */
#include "vyr/net/http/Message.h"

#include "core/Format.h"
#include "vyr/foundation/ApplicationFolders.h"

using namespace core::literals;

namespace vyr::net::http
{
    namespace
    {
        // Entry order must follow the values of Method: MSearch is 8, so "M-SEARCH" sits at index
        // 8. Both conversions depend on it.
        constexpr core::StringView MethodNames[] = {
            "OPTIONS"_sv, "GET"_sv, "HEAD"_sv, "POST"_sv, "PUT"_sv, "DELETE"_sv, "TRACE"_sv, "CONNECT"_sv, "M-SEARCH"_sv,
        };

        constexpr uint8_t LowerAscii(uint8_t c) noexcept
        {
            return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
        }
    }

    core::StringView MethodName(Method method) noexcept
    {
        const auto index = static_cast<uint8_t>(method);
        // A Method can hold any uint8_t through a cast; 9 or more would index past the table.
        if (index < sizeof MethodNames / sizeof MethodNames[0])
            return MethodNames[index];
        return "(unknown)"_sv;
    }

    core::Optional<Method> ParseMethod(core::StringView text) noexcept
    {
        for (uint8_t i = 0; i < sizeof MethodNames / sizeof MethodNames[0]; ++i)
            if (text.Equals(MethodNames[i]))
                return static_cast<Method>(i);
        return {};
    }

    void CanonicalizeHeaderName(core::String& name) noexcept
    {
        // Only ASCII letters change, so walking bytes is walking code points:
        // bytes of longer sequences are never "-" nor a letter.
        bool upper = true;
        for (char& c : name)
        {
            if (upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            // Letters are only ever raised, never lowered: "content-length" becomes
            // "Content-Length", but "CONTENT-LENGTH" stays as it is.
            upper = c == '-';
        }
    }

    bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
    {
        // Equal lengths let the loop below bound both views with one index.
        if (a.Length() != b.Length())
            return false;
        const auto* x = reinterpret_cast<const uint8_t*>(a.Data());
        const auto* y = reinterpret_cast<const uint8_t*>(b.Data());
        for (uint64_t i = 0; i < a.Length(); ++i)
            if (LowerAscii(x[i]) != LowerAscii(y[i]))
                return false;
        return true;
    }

    core::String Request::WriteHead() const
    {
        core::String head;
        head.Reserve(256);
        // A request line needs a target, so an empty path is sent as "/"; with the query "a=1" the
        // target becomes "/?a=1".
        core::StringView path = uri.View(uri.path);
        if (path.IsEmpty())
            path = "/"_sv;
        head.AppendView(MethodName(method));
        head.AppendView(" "_sv);
        head.AppendView(path);
        if (!uri.query.IsEmpty())
        {
            head.AppendView("?"_sv);
            head.AppendView(uri.View(uri.query));
        }
        head.AppendView(" HTTP/1.1"_sv);
        if (!uri.host.IsEmpty())
        {
            if (uri.port.HasValue())
                core::Format(head, "\r\nHost: {0}:{1}"_sv, uri.View(uri.host), static_cast<uint32_t>(*uri.port));
            else
                core::Format(head, "\r\nHost: {0}"_sv, uri.View(uri.host));
        }
        for (const auto& entry : headers)
            core::Format(head, "\r\n{0}: {1}"_sv, entry.key, entry.value);
        if (body.Count() != 0)
            core::Format(head, "\r\nContent-Length: {0}"_sv, body.Count());
        if (!headers.Contains("User-Agent"_sv))
            core::Format(head, "\r\nUser-Agent: {0}/{1}"_sv, vyr::foundation::ProductName(),
                         vyr::foundation::ProgramVersion());
        // Ends the last header line and adds the empty line that closes the head; the body bytes
        // follow directly.
        head.AppendView("\r\n\r\n"_sv);
        return head;
    }

    // Tries the canonical spelling by hash first, then scans. The pointer refers to a key inside
    // the table, so it must not be kept across changes to the headers.
    const core::String* Response::FindHeaderName(core::StringView name) const
    {
        core::String canonical(name);
        CanonicalizeHeaderName(canonical);
        if (const auto* node = headers.FindNode(canonical.View()))
            return &node->key;
        // Another spelling of the name (CONTENT-LENGTH): the table is small.
        for (const auto& entry : headers)
            if (EqualsIgnoringAsciiCase(entry.key.View(), name))
                return &entry.key;
        return nullptr;
    }

    core::Optional<core::StringView> Response::GetHeader(core::StringView name) const
    {
        const core::String* stored = FindHeaderName(name);
        if (stored == nullptr)
            return {};
        // The key was just found in this table, so Find has an entry to return.
        return headers.Find(stored->View())->View();
    }

    void Response::SetHeader(core::StringView name, core::StringView value)
    {
        if (const core::String* stored = FindHeaderName(name))
        {
            *headers.Find(stored->View()) = core::String(value);
            return;
        }
        // No spelling of the name is present here, so this adds a new entry.
        core::String canonical(name);
        CanonicalizeHeaderName(canonical);
        headers.InsertOrAssign(std::move(canonical), core::String(value));
    }
}
