#include "core/PercentEncoding.h"

namespace core
{
    namespace
    {
        inline bool IsUnreserved(uint32_t c) noexcept
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                   c == '_' || c == '~';
        }
    }

    TString<UTF8> PercentEncode(TStringView<UTF8> text)
    {
        // First the exact length, so that the string is allocated once.
        uint64_t length = 0;
        for (const char* cursor = text.Begin(); cursor < text.End();)
        {
            const uint32_t c = Utf8::NextBounded(cursor, text.End());
            length += IsUnreserved(c) ? 1 : 3 * Utf8::EncodedLength(c);
        }

        TString<UTF8> result;
        result.Reserve(length);
        static constexpr char Hex[] = "0123456789abcdef";
        char piece[256];
        uint32_t used = 0;
        for (const char* cursor = text.Begin(); cursor < text.End();)
        {
            const uint32_t c = Utf8::NextBounded(cursor, text.End());
            if (used > sizeof piece - 12)
            {
                result.AppendView(TStringView<UTF8>(piece, piece + used));
                used = 0;
            }
            if (IsUnreserved(c))
            {
                piece[used++] = static_cast<char>(c);
                continue;
            }
            char bytes[4];
            const uint32_t n = Utf8::Encode(c, bytes);
            for (uint32_t i = 0; i < n; ++i)
            {
                const uint8_t b = static_cast<uint8_t>(bytes[i]);
                piece[used++] = '%';
                piece[used++] = Hex[b >> 4];
                piece[used++] = Hex[b & 15];
            }
        }
        if (used != 0)
            result.AppendView(TStringView<UTF8>(piece, piece + used));
        return result;
    }
}
