/*
 * Turns the text of a data: URL into bytes, a media type or a finished in-memory response.
 * ParseDataURLHeader cuts the text into views; ParseDataURL percent-decodes the body and then, if
 * the header asked for it, base64-decodes the result. MakeDataURLResponse runs that first and only
 * then asks DataURLContentType for the header value, because the latter skips the scheme without
 * checking it. Results are built in locals and moved out last, so a failed call leaves the
 * caller's objects as they were.
 */
#include "browser/net/DataURL.h"
#include "browser/net/MimeType.h"

#include "browser/net/ResourceLoader.h"
#include "browser/net/URLInternal.h"

#include "core/Base64.h"

#include <cstring>
#include <utility>

namespace browser
{
    using namespace urldetail;

    namespace
    {
        // Header whitespace: tab, line feed, vertical tab, carriage return, space.
        bool IsHeaderSpace(char c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20; }

        // Whitespace dropped from a base64 body: tab, line feed, form feed, carriage return, space.
        bool IsBase64Space(uint8_t c) noexcept { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

        // Narrows the view from both ends without copying; text made only of whitespace ends as an
        // empty view.
        core::StringView TrimHeaderSpace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsHeaderSpace(*begin))
                ++begin;
            while (end != begin && IsHeaderSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }
    }

    bool IsDataURL(core::StringView text) noexcept { return StartsWithIgnoringAsciiCase(text, "data:"); }

    bool ParseDataURLHeader(core::StringView text, DataURLHeader& header) noexcept
    {
        if (!IsDataURL(text))
            return false;
        // IsDataURL has matched the five characters of "data:", so this pointer is at most the end
        // of the text.
        const char* headerBegin = text.Begin() + 5;
        // The first comma ends the header, even one inside a quoted parameter; later commas belong
        // to the body.
        const char* comma = static_cast<const char*>(
            std::memchr(headerBegin, ',', static_cast<size_t>(text.End() - headerBegin)));
        if (comma == nullptr)
            return false;
        DataURLHeader result;
        result.body = core::StringView(comma + 1, text.End());
        bool first = true;
        const char* segment = headerBegin;
        for (;;)
        {
            const char* segmentEnd = segment;
            while (segmentEnd != comma && *segmentEnd != ';')
                ++segmentEnd;
            // For "text/html; base64" the segments are "text/html" and " base64", and trimming
            // lets the second one match the marker.
            const core::StringView trimmed = TrimHeaderSpace(core::StringView(segment, segmentEnd));
            // The first segment is the media type whatever it says, so a header of just "base64"
            // gives that media type and leaves isBase64 false.
            if (first)
                result.mediaType = trimmed;
            else if (EqualsIgnoringAsciiCase(trimmed, "base64"))
                result.isBase64 = true;
            first = false;
            // The comma bounds the scan, so an empty header still goes through once and yields an
            // empty media type.
            if (segmentEnd == comma)
                break;
            segment = segmentEnd + 1;
        }
        header = result;
        return true;
    }

    core::String DataURLMediaType(const DataURLHeader& header)
    {
        return header.mediaType.IsEmpty() ? core::String("text/plain") : core::String(header.mediaType);
    }

    core::Array<uint8_t> PercentDecodeBytes(core::StringView text)
    {
        core::Array<uint8_t> out;
        const uint64_t length = text.Length();
        // Decoding never lengthens the text, so one reservation covers all the output.
        out.Reserve(length);
        const auto* p = reinterpret_cast<const uint8_t*>(text.Begin());
        for (uint64_t i = 0; i < length; ++i)
        {
            // Both digits must lie inside the text: "%4" at the end, or "%zz" anywhere, is copied
            // as it stands.
            if (p[i] == '%' && i + 2 < length && IsAsciiHexDigit(p[i + 1]) && IsAsciiHexDigit(p[i + 2]))
            {
                // "%2F" gives 2 * 16 + 15 = 47, the byte for "/".
                out.PushBack(static_cast<uint8_t>(HexValue(p[i + 1]) * 16 + HexValue(p[i + 2])));
                i += 2;
            }
            else
                out.PushBack(p[i]);
        }
        return out;
    }

    bool ParseDataURL(core::StringView text, core::Array<uint8_t>& bytes, core::String* mediaType)
    {
        DataURLHeader header;
        if (!ParseDataURLHeader(text, header))
            return false;
        // Percent-decoding comes first so that escaped base64 characters count: "QQ%3D%3D" becomes
        // "QQ==" before the base64 decoder sees it.
        core::Array<uint8_t> decoded = PercentDecodeBytes(header.body);
        if (header.isBase64)
        {
            // Squeezes the whitespace out in place. The write index never passes the read
            // position, so no unread byte is overwritten.
            uint64_t kept = 0;
            for (uint8_t c : decoded)
            {
                if (c >= 0x80)
                    return false;
                if (!IsBase64Space(c))
                    decoded[kept++] = c;
            }
            // The decoder reads through a view into decoded, so its output goes to a separate
            // array that replaces decoded afterwards.
            core::Array<uint8_t> result;
            if (!core::Base64::Decode(core::StringView(reinterpret_cast<const char*>(decoded.Data()),
                                                       reinterpret_cast<const char*>(decoded.Data()) + kept),
                                      result))
                return false;
            decoded.MoveAssign(std::move(result));
        }
        core::String type;
        if (mediaType != nullptr)
            type = DataURLMediaType(header);
        bytes.MoveAssign(std::move(decoded));
        if (mediaType != nullptr)
            mediaType->MoveAssign(std::move(type));
        return true;
    }
}

namespace browser::scripting
{
    bool MakeDataURLResponse(core::StringView url, ResourceResponse& response)
    {
        core::Array<uint8_t> body;
        // The null argument skips the plain media type; the response carries the normalized one
        // from DataURLContentType instead.
        if (!ParseDataURL(url, body, nullptr))
            return false;
        core::String mediaType = DataURLContentType(url);
        ResourceResponse made;
        made.url = core::String(url);
        made.status = 200;
        made.statusText = core::String("OK");
        made.headers.PushBack(core::StringPair{core::String("Content-Type"), static_cast<core::String&&>(mediaType)});
        made.body = static_cast<core::Array<uint8_t>&&>(body);
        response = static_cast<ResourceResponse&&>(made);
        return true;
    }
}

// The Content-Type that a data: URL's body is served with.
namespace browser::scripting
{
    namespace data_url_type_impl
    {
        bool IsMimeWhitespace(char c) noexcept
        {
            return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20;
        }

        core::StringView TrimMimeWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsMimeWhitespace(*begin))
                ++begin;
            while (end > begin && IsMimeWhitespace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    }

    core::String DataURLContentType(core::StringView url)
    {
        using namespace data_url_type_impl;
        core::StringView mime = url.Length() >= 5 ? core::StringView(url.Begin() + 5, url.End()) : core::StringView();
        for (const char* c = mime.Begin(); c < mime.End(); ++c)
            if (*c == ',')
            {
                mime = core::StringView(mime.Begin(), c);
                break;
            }
        mime = TrimMimeWhitespace(mime);
        // A trailing base64 marker after a semicolon belongs to the URL's syntax, not to the type.
        if (mime.Length() >= 6)
        {
            // For "text/html; base64" the marker starts at index 11, back stops at 10 and the cut
            // falls on the semicolon at 9, leaving "text/html".
            const char* marker = mime.End() - 6;
            bool isMarker = true;
            for (uint64_t i = 0; i < 6; ++i)
                if (LowerAscii(marker[i]) != "base64"[i])
                    isMarker = false;
            if (isMarker)
            {
                const char* back = marker;
                while (back > mime.Begin() && back[-1] == ' ')
                    --back;
                if (back > mime.Begin() && back[-1] == ';')
                    mime = core::StringView(mime.Begin(), back - 1);
            }
        }
        core::String text;
        if (!mime.IsEmpty() && mime[0] == ';')
            text = core::String("text/plain");
        text.AppendView(mime);
        const core::String essence = MimeType::ParseEssence(text.View());
        if (!MimeType::IsValidEssence(essence.View()))
            return core::String("text/plain;charset=US-ASCII");
        core::String result = essence;
        // The pieces are views into text, so text must stay unchanged until the loop below is
        // done.
        core::Array<core::StringView> pieces = text.View().Split(';');
        for (uint64_t i = 1; i < pieces.Count(); ++i)
        {
            const core::StringView piece = TrimMimeWhitespace(pieces[i]);
            const char* equals = nullptr;
            for (const char* c = piece.Begin(); c < piece.End(); ++c)
                if (*c == '=')
                {
                    equals = c;
                    break;
                }
            if (piece.IsEmpty() || equals == nullptr || equals == piece.Begin())
                continue;
            result.AppendView(";");
            result.Append(MimeType::AsciiLower(core::StringView(piece.Begin(), equals)));
            result.AppendView(core::StringView(equals, piece.End()));
        }
        return result;
    }
}
