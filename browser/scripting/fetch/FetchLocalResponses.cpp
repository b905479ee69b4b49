// The in-memory answers of script fetches to blob: URLs (the whole Blob, or one byte range of it)
// and to data: URLs.

#include "browser/net/Cors.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "core/Exception.h"
#include "core/Format.h"

namespace browser::scripting
{
    namespace local_response_impl
    {
        // The bytes of the parts from start for count bytes; false when a source cannot be read.
        bool ReadRange(const BlobData& parts, uint64_t start, uint64_t count, core::Array<uint8_t>& out)
        {
            // The bytes go after whatever out already holds, so the old count says both where to
            // write and where to cut back to.
            const uint64_t at = out.Count();
            out.Resize(at + count);
            if (!parts.ReadRange(start, out.Data() + at, count))
            {
                // Drops the grown tail, so a failed read leaves out with just the bytes it had
                // before.
                out.Resize(at);
                return false;
            }
            return true;
        }
    }

    // Joins the values of all fields with this name in list order. The result, not the text, says
    // whether the header exists, since a present header may have an empty value.
    bool GetCombinedRequestHeader(const ResourceRequest& request, core::StringView name, core::String& value)
    {
        bool found = false;
        value.Clear();
        for (const core::StringPair& pair : request.headers)
            if (fetchtext::EqualsIgnoringAsciiCase(pair.first.View(), name))
            {
                // The separator hangs on found and not on value being non-empty: an empty first
                // value followed by "a" gives ", a".
                if (found)
                    value.AppendView(", ");
                value.Append(pair.second);
                found = true;
            }
        return found;
    }

    bool MakeBlobURLResponse(core::StringView method, core::StringView url, const BlobData* parts,
                             core::StringView type, const core::Optional<core::String>& range,
                             ResourceResponse& response)
    {
        if (method != core::StringView("GET") || parts == nullptr)
            return false;
        const uint64_t fullLength = parts->size;
        // Built aside and moved over at the end, so response stays untouched on every failing
        // path.
        ResourceResponse made;
        made.url = core::String(url);
        if (!range.HasValue())
        {
            if (!local_response_impl::ReadRange(*parts, 0, fullLength, made.body))
                return false;
            made.status = 200;
            made.statusText = core::String("OK");
            made.headers.PushBack(core::StringPair{core::String("Content-Length"), core::FormatToString("{0}", made.body.Count())});
            made.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String(type)});
            response = static_cast<ResourceResponse&&>(made);
            return true;
        }
        core::Optional<double> start;
        core::Optional<double> end;
        // A range that does not parse fails the fetch; there is no fallback to the whole blob.
        if (!ParseSingleRangeHeaderValue(range.Value().View(), true, start, end))
            return false;
        const double full = static_cast<double>(fullLength);
        double rangeStart;
        double rangeEnd;
        if (!start.HasValue())
        {
            // A suffix range names only how many final bytes it wants.
            const double suffix = end.HasValue() ? end.Value() : 0;
            // Of 10 bytes, a suffix of 3 gives 7 to 9, and one of 20 is cut to 0 to 9.
            rangeStart = full - suffix > 0 ? full - suffix : 0;
            rangeEnd = full - 1;
        }
        else
        {
            // Of 10 bytes the last offset is 9, so a start of 10 fails. An empty blob fails here
            // for any start.
            if (start.Value() >= full)
                return false;
            rangeStart = start.Value();
            // An end past the data is pulled back: 5-100 of 10 bytes becomes 5 to 9.
            rangeEnd = end.HasValue() && end.Value() < full ? end.Value() : full - 1;
        }
        // Catches reversed ranges such as 6-2, a suffix of zero and a suffix of an empty blob,
        // whose end is -1. It has to come before the casts, as a negative double has no unsigned
        // value.
        if (rangeStart > rangeEnd)
            return false;
        const uint64_t first = static_cast<uint64_t>(rangeStart);
        const uint64_t last = static_cast<uint64_t>(rangeEnd);
        // Both ends are inclusive, hence the plus one: 7 to 9 is 3 bytes.
        if (!local_response_impl::ReadRange(*parts, first, last - first + 1, made.body))
            return false;
        made.status = 206;
        made.statusText = core::String("Partial Content");
        made.headers.PushBack(core::StringPair{core::String("Content-Length"), core::FormatToString("{0}", made.body.Count())});
        made.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String(type)});
        made.headers.PushBack(core::StringPair{core::String("Content-Range"),
                                               core::FormatToString("bytes {0}-{1}/{2}", first, last, fullLength)});
        response = static_cast<ResourceResponse&&>(made);
        return true;
    }

    bool MakeLocalResponse(const ResourceRequest& request, const ScriptFetch& fetch, ResourceResponse& response)
    {
        if (request.url.Length() >= 5 && fetchtext::StartsWithIgnoringAsciiCase(request.url.View(), "blob:"))
        {
            core::Optional<core::String> range;
            core::String value;
            if (GetCombinedRequestHeader(request, "range", value))
                range = static_cast<core::String&&>(value);
            // A null parts pointer makes the blob answer fail.
            return MakeBlobURLResponse(request.method.View(), request.url.View(), fetch.hasBlob ? &fetch.blobParts : nullptr,
                                       fetch.blobType.View(), range, response);
        }
        return MakeDataURLResponse(request.url.View(), response);
    }
}
