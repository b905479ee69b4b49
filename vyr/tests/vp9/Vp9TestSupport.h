#pragma once

// Test support of the VP9 tests: packets in memory as a track, and a writer
// of most-significant-first bit fields for hand-made frame headers.

#include "core/Exception.h"
#include "vyr/video/VideoFileReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vyr::video::vp9::test
{
    using Bytes = std::vector<uint8_t>;

    // Packets in memory; the timestamp of packet i is 40 i.
    class PacketList : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<Bytes> packets;
        uint32_t colour = 0x00000100;
        // Every byte range ReadPacket was asked for, as (packet, offset, length).
        mutable std::vector<std::vector<uint64_t>> reads;

        uint32_t ColourDescription() const override { return colour; }
        uint64_t PacketCount() const override { return packets.size(); }
        int64_t PacketTimestamp(uint64_t index) const override
        {
            Check(index);
            return int64_t(index) * 40;
        }
        uint64_t PacketSize(uint64_t index) const override
        {
            Check(index);
            return packets[index].size();
        }
        void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const override
        {
            Check(index);
            const uint64_t size = packets[index].size();
            if (offset > size || size - offset < length)
                throw core::OutOfBounds();
            reads.push_back({index, offset, length});
            if (length != 0)
                std::memcpy(out, packets[index].data() + offset, length);
        }

    private:
        void Check(uint64_t index) const
        {
            if (index >= packets.size())
                throw core::OutOfBounds();
        }
    };

    struct BitWriter
    {
        Bytes bytes;
        uint64_t bitCount = 0;

        BitWriter& Put(uint32_t value, uint32_t count)
        {
            for (uint32_t i = count; i-- > 0;)
            {
                if ((bitCount & 7) == 0)
                    bytes.push_back(0);
                if ((value >> i) & 1)
                    bytes.back() |= uint8_t(0x80 >> (bitCount & 7));
                ++bitCount;
            }
            return *this;
        }
    };

    // Superframe of the frames given, with an index of bytesPerSize-byte sizes.
    inline Bytes Superframe(const std::vector<Bytes>& frames, uint32_t bytesPerSize)
    {
        Bytes out;
        for (const Bytes& frame : frames)
            out.insert(out.end(), frame.begin(), frame.end());
        const uint8_t marker = uint8_t(0xC0 | ((bytesPerSize - 1) << 3) | (frames.size() - 1));
        out.push_back(marker);
        for (const Bytes& frame : frames)
            for (uint32_t b = 0; b < bytesPerSize; ++b)
                out.push_back(uint8_t(frame.size() >> (8 * b)));
        out.push_back(marker);
        return out;
    }
}
