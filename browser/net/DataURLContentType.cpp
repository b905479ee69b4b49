// The Content-Type that a data: URL's body is served with.

#include "browser/net/DataURL.h"
#include "browser/net/MimeType.h"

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

    // Checks only the length of the scheme, not its letters, so the caller must already know that
    // this is a data: URL.
    core::String DataURLContentType(core::StringView url)
    {
        using namespace data_url_type_impl;
        core::StringView mime = url.Length() >= 5 ? core::StringView(url.Begin() + 5, url.End()) : core::StringView();
        // Cuts at the first comma; without one, everything after the scheme is taken as the type.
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
            const char* marker = mime.End() - 6;
            bool isMarker = true;
            for (uint64_t i = 0; i < 6; ++i)
                if (LowerAscii(marker[i]) != "base64"[i])
                    isMarker = false;
            if (isMarker)
            {
                // Only plain spaces may stand between the semicolon and the marker. With no
                // semicolon there, as in "text/base64", the word is part of the type and stays.
                const char* back = marker;
                while (back > mime.Begin() && back[-1] == ' ')
                    --back;
                if (back > mime.Begin() && back[-1] == ';')
                    mime = core::StringView(mime.Begin(), back - 1);
            }
        }
        core::String text;
        // A header that starts with its parameters gets the default type in front:
        // ";charset=utf-8" becomes "text/plain;charset=utf-8".
        if (!mime.IsEmpty() && mime[0] == ';')
            text = core::String("text/plain");
        text.AppendView(mime);
        const core::String essence = MimeType::ParseEssence(text.View());
        if (!MimeType::IsValidEssence(essence.View()))
            return core::String("text/plain;charset=US-ASCII");
        core::String result = essence;
        core::Array<core::StringView> pieces = text.View().Split(';');
        // Piece 0 is the type itself, already in result as the essence, so the parameters start at
        // 1.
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
            // This also drops a "base64" that was not the last segment, since it has no equals
            // sign.
            if (piece.IsEmpty() || equals == nullptr || equals == piece.Begin())
                continue;
            result.AppendView(";");
            // Only the name is lowered; the value is copied with its equals sign and its case, so
            // "Charset=UTF-8" becomes ";charset=UTF-8".
            result.Append(MimeType::AsciiLower(core::StringView(piece.Begin(), equals)));
            result.AppendView(core::StringView(equals, piece.End()));
        }
        return result;
    }
}
