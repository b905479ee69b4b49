/*
 * Turns bytes into Base64 text and back, with no state kept between calls. Encode packs three
 * bytes at a time into a 24-bit number, cuts it into four 6-bit indexes into Alphabet, and gathers
 * the characters in a stack buffer that is appended to the result in batches. Decode runs the
 * other way: Value maps each character to its six bits, which pass through a small bit accumulator
 * that releases a byte whenever eight are waiting. Padding is counted along the way and judged
 * only after the last character.
 */
#include "core/Base64.h"

namespace core
{
    namespace Base64
    {
        namespace
        {
            // A character's position is its 6-bit value, so the order must stay the exact inverse
            // of Value.
            constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

            // The value of an alphabet character, or -1.
            inline int Value(uint8_t c) noexcept
            {
                if (c >= 'A' && c <= 'Z')
                    return c - 'A';
                if (c >= 'a' && c <= 'z')
                    return c - 'a' + 26;
                if (c >= '0' && c <= '9')
                    return c - '0' + 52;
                if (c == '+')
                    return 62;
                if (c == '/')
                    return 63;
                return -1;
            }
        }

        TString<UTF8> Encode(const void* bytes, uint64_t count)
        {
            const uint8_t* in = static_cast<const uint8_t*>(bytes);
            // Rounds up without computing count + 2, which could wrap. The check below keeps
            // groups * 4 within 64 bits, and also bounds count so that i + 3 in the loop cannot
            // wrap.
            const uint64_t groups = count / 3 + (count % 3 != 0 ? 1 : 0);
            if (groups > (UINT64_MAX - 1) / 4)
                detail::ThrowOutOfMemory();

            TString<UTF8> result;
            result.Reserve(groups * 4);
            char piece[256];
            uint32_t used = 0;
            uint64_t i = 0;
            for (; i + 3 <= count; i += 3)
            {
                // The buffer holds 64 groups of four, so this is true only when it is full.
                if (used > sizeof piece - 4)
                {
                    result.AppendView(TStringView<UTF8>(piece, piece + used));
                    used = 0;
                }
                const uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (static_cast<uint32_t>(in[i + 1]) << 8) | in[i + 2];
                piece[used++] = Alphabet[v >> 18];
                piece[used++] = Alphabet[(v >> 12) & 63];
                piece[used++] = Alphabet[(v >> 6) & 63];
                piece[used++] = Alphabet[v & 63];
            }
            // The loop may end with a full buffer, and the padded group below needs four free
            // places.
            if (used > sizeof piece - 4)
            {
                result.AppendView(TStringView<UTF8>(piece, piece + used));
                used = 0;
            }
            const uint64_t rest = count - i;
            if (rest == 1)
            {
                // The missing bytes count as zero bits: the single byte 77 gives indexes 19 and
                // 16, hence "TQ==".
                const uint32_t v = static_cast<uint32_t>(in[i]) << 16;
                piece[used++] = Alphabet[v >> 18];
                piece[used++] = Alphabet[(v >> 12) & 63];
                piece[used++] = '=';
                piece[used++] = '=';
            }
            else if (rest == 2)
            {
                const uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (static_cast<uint32_t>(in[i + 1]) << 8);
                piece[used++] = Alphabet[v >> 18];
                piece[used++] = Alphabet[(v >> 12) & 63];
                piece[used++] = Alphabet[(v >> 6) & 63];
                piece[used++] = '=';
            }
            if (used != 0)
                result.AppendView(TStringView<UTF8>(piece, piece + used));
            return result;
        }

        bool Decode(TStringView<UTF8> text, Array<uint8_t>& out)
        {
            out.Clear();
            const uint64_t length = text.Length();
            // 3 * length / 4 without overflowing for any length.
            out.Reserve(length / 4 * 3 + length % 4 * 3 / 4);

            uint32_t pads = 0;
            uint64_t data = 0;
            uint32_t accumulator = 0;
            uint32_t waiting = 0;
            // Only ASCII characters are valid, so the text is read byte by
            // byte: every byte of a multi-byte sequence fails alike.
            for (const char* p = text.Begin(); p < text.End(); ++p)
            {
                const uint8_t c = static_cast<uint8_t>(*p);
                if (c == '=')
                {
                    if (pads == 2)
                        return false;
                    ++pads;
                    continue;
                }
                const int value = Value(c);
                // Once a '=' has been seen, only another '=' may follow.
                if (value < 0 || pads != 0)
                    return false;
                accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
                waiting += 6;
                // For "TWE=" the values 19, 22, 4 release 77 after the second character, with four
                // bits left, and 97 after the third, with two left.
                if (waiting >= 8)
                {
                    waiting -= 8;
                    out.PushBack(static_cast<uint8_t>(accumulator >> waiting));
                    accumulator &= (1u << waiting) - 1;
                }
                ++data;
            }
            // One character over a multiple of four carries only six bits, too few for a byte, so
            // no padding can make it valid.
            switch (data % 4)
            {
            case 0:
                return pads == 0;
            case 2:
                return pads == 2;
            case 3:
                return pads == 1;
            default:
                return false;
            }
        }
    }
}
