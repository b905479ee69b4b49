#include "vyr/audio/FileBytes.h"

#include <cstring>

namespace vyr::audio
{
    core::Array<uint8_t> ReadRemainingBytes(core::Stream& stream)
    {
        core::Array<uint8_t> bytes;
        if (stream.HasLength())
        {
            const uint64_t length = stream.Length() - stream.Position();
            bytes.Reserve(length);
            bytes.SetCount(length);
            stream.ReadExact(bytes.Data(), length);
            return bytes;
        }
        constexpr uint64_t Piece = 65536;
        uint64_t read = 0;
        for (;;)
        {
            if (bytes.Count() < read + Piece)
            {
                const uint64_t grown = bytes.Count() * 2 > read + Piece ? bytes.Count() * 2 : read + Piece;
                bytes.Reserve(grown);
                bytes.SetCount(grown);
            }
            const uint64_t n = stream.ReadUpTo(bytes.Data() + read, Piece);
            read += n;
            if (n < Piece)
                break;
        }
        bytes.SetCount(read);
        return bytes;
    }

    uint64_t LeadingID3v2Length(const uint8_t* data, uint64_t size) noexcept
    {
        if (size <= 9 || std::memcmp(data, "ID3", 3) != 0)
            return 0;
        uint64_t tag = 10 + (uint64_t(data[6] & 0x7F) << 21 | uint64_t(data[7] & 0x7F) << 14 |
                             uint64_t(data[8] & 0x7F) << 7 | uint64_t(data[9] & 0x7F));
        if ((data[5] & 0x10) != 0)
            tag += 10;
        return tag < size ? tag : size;
    }
}
