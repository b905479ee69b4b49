/*
 * Decodes the primitive values of a WebAssembly binary from a byte cursor and throws on malformed
 * input. The LEB128 readers take their bytes from ReadByte, the raw readers test Left first and
 * then index the cursor directly, and ReadName chains ReadU32, a bounds test and IsValidName. They
 * share one cursor, so calls must follow the order of the fields in the binary. Failures go
 * through Fail, which records the current Offset, and so how far the cursor had moved when the
 * error was noticed.
 */
#include "javascript/wasm/BinaryReader.h"

namespace javascript::wasm
{
    void BinaryReader::Fail(core::StringView message) const { throw DecodeError(core::String(message), Offset()); }

    // The unsigned readers share one loop: the last permitted byte (shift
    // `lastShift`) may use only the bits that the mask leaves; a continuation
    // bit there is an over-long encoding.
    uint32_t BinaryReader::ReadU32()
    {
        uint32_t result = 0;
        for (uint32_t shift = 0;; shift += 7)
        {
            const uint8_t byte = ReadByte();
            if (shift == 28)
            {
                // The fifth byte begins at bit 28, so just its low four bits fit into 32. A final
                // 0x0F sets bits 28 to 31; 0x10 would be bit 32 and is refused.
                if ((byte & 0x70) != 0)
                    Fail((byte & 0x80) != 0 ? "integer representation too long" : "integer too large");
                if ((byte & 0x80) != 0)
                    Fail("integer representation too long");
                return result | (static_cast<uint32_t>(byte) << 28);
            }
            result |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return result;
        }
    }

    uint64_t BinaryReader::ReadU64()
    {
        uint64_t result = 0;
        for (uint32_t shift = 0;; shift += 7)
        {
            const uint8_t byte = ReadByte();
            if (shift == 63)
            {
                // Nine bytes supply 63 bits, which leaves bit 63 for the tenth: it may be 0x00 or
                // 0x01.
                if ((byte & 0x7E) != 0)
                    Fail((byte & 0x80) != 0 ? "integer representation too long" : "integer too large");
                if ((byte & 0x80) != 0)
                    Fail("integer representation too long");
                return result | (static_cast<uint64_t>(byte) << 63);
            }
            result |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return result;
        }
    }

    int32_t BinaryReader::ReadS32()
    {
        uint32_t result = 0;
        for (uint32_t shift = 0;; shift += 7)
        {
            const uint8_t byte = ReadByte();
            if (shift == 28)
            {
                if ((byte & 0x80) != 0)
                    Fail("integer representation too long");
                // Bit 3 of the fifth byte is bit 31, the sign, and bits 4 to 6 must repeat it.
                // 0x7F and 0x07 pass; 0x08 fails because its unused bits disagree with the sign.
                const uint8_t top = byte & 0x78;
                if (top != 0 && top != 0x78)
                    Fail("integer too large");
                return static_cast<int32_t>(result | (static_cast<uint32_t>(byte) << 28));
            }
            result |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
            {
                // A shorter encoding has its sign in bit 6 of the last byte, copied upwards here:
                // the single byte 0x7F gives 127, then ones from bit 7 on, hence -1. The shift is
                // at most 28, since the fifth byte returned above.
                if ((byte & 0x40) != 0)
                    result |= ~uint32_t(0) << (shift + 7);
                return static_cast<int32_t>(result);
            }
        }
    }

    int64_t BinaryReader::ReadS33()
    {
        uint64_t result = 0;
        for (uint32_t shift = 0;; shift += 7)
        {
            const uint8_t byte = ReadByte();
            if (shift == 28)
            {
                if ((byte & 0x80) != 0)
                    Fail("integer representation too long");
                // Bit 4 of the fifth byte is bit 32, the sign of a 33-bit number; bits 5 and 6
                // must equal it.
                const uint8_t top = byte & 0x70;
                if (top != 0 && top != 0x70)
                    Fail("integer too large");
                result |= static_cast<uint64_t>(byte & 0x7F) << 28;
                // Five bytes fill bits 0 to 34, so the extension to 64 bits starts at bit 35.
                if ((byte & 0x40) != 0)
                    result |= ~uint64_t(0) << 35;
                return static_cast<int64_t>(result);
            }
            result |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
            {
                if ((byte & 0x40) != 0)
                    result |= ~uint64_t(0) << (shift + 7);
                return static_cast<int64_t>(result);
            }
        }
    }

    int64_t BinaryReader::ReadS64()
    {
        uint64_t result = 0;
        for (uint32_t shift = 0;; shift += 7)
        {
            const uint8_t byte = ReadByte();
            if (shift == 63)
            {
                if ((byte & 0x80) != 0)
                    Fail("integer representation too long");
                // One value bit is left, bit 63, and the other six must copy it, so 0x00 and 0x7F
                // are the two accepted endings.
                if (byte != 0 && byte != 0x7F)
                    Fail("integer too large");
                return static_cast<int64_t>(result | (static_cast<uint64_t>(byte & 1) << 63));
            }
            result |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
            {
                if ((byte & 0x40) != 0 && shift + 7 < 64)
                    result |= ~uint64_t(0) << (shift + 7);
                return static_cast<int64_t>(result);
            }
        }
    }

    uint32_t BinaryReader::ReadRaw32()
    {
        if (Left() < 4)
            Fail("unexpected end");
        uint32_t value = 0;
        // Folding from the highest address down makes cursor[0] the low byte on any host: 01 02 00
        // 00 gives 0x201.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | cursor[i];
        cursor += 4;
        return value;
    }

    uint64_t BinaryReader::ReadRaw64()
    {
        if (Left() < 8)
            Fail("unexpected end");
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | cursor[i];
        cursor += 8;
        return value;
    }

    bool IsValidName(const uint8_t* bytes, uint64_t length) noexcept
    {
        uint64_t i = 0;
        while (i < length)
        {
            const uint8_t lead = bytes[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }
            uint32_t units;
            uint32_t codePoint;
            // Lead bytes 0xC0 and 0xC1 could encode nothing but values below 0x80, and those above
            // 0xF4 exceed U+10FFFF, so they fall to the final else, as do stray continuation
            // bytes.
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                units = 2;
                codePoint = lead & 0x1F;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                units = 3;
                codePoint = lead & 0x0F;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                units = 4;
                codePoint = lead & 0x07;
            }
            else
            {
                return false;
            }
            // Comparing with the remainder keeps the continuation loop inside the buffer when a
            // sequence is cut off.
            if (units > length - i)
                return false;
            for (uint32_t k = 1; k < units; ++k)
            {
                const uint8_t next = bytes[i + k];
                if (next < 0x80 || next > 0xBF)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3F);
            }
            // These need the whole code point: E0 80 80 decodes to 0 and is over-long, ED A0 80 to
            // the surrogate U+D800. Two-byte forms need no test, as lead 0xC2 already starts at
            // 0x80.
            if ((units == 3 && codePoint < 0x800) || (units == 4 && codePoint < 0x10000) ||
                (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
                return false;
            i += units;
        }
        return true;
    }

    core::String BinaryReader::ReadName()
    {
        const uint32_t length = ReadU32();
        if (length > Left())
            Fail("length out of bounds");
        const uint8_t* start = cursor;
        // The cursor moves before the check, so a malformed name is reported at the offset just
        // after it, while a bad length is reported just after the length itself.
        cursor += length;
        if (!IsValidName(start, length))
            Fail("malformed UTF-8 encoding");
        return core::String(reinterpret_cast<const char*>(start), length);
    }
}
