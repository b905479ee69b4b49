#pragma once

// Packets in memory as a video track, for the decoders' tests.

#include "core/Exception.h"
#include "vyr/video/VideoFileReader.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace vyr::test
{
    // Packets in memory; the timestamp of packet i is 40 i.
    class PacketList : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<std::vector<uint8_t>> packets;
        uint32_t colour = 0x00000100;
        // Every byte range ReadPacket was asked for, as (packet, offset, length). The decoders'
        // workers read at once, so the record is kept under a lock.
        mutable std::vector<std::vector<uint64_t>> reads;
        mutable struct ReadsLock
        {
            std::mutex held;
            ReadsLock() = default;
            // A copied or moved track starts with a lock of its own.
            ReadsLock(const ReadsLock&) noexcept {}
            ReadsLock& operator=(const ReadsLock&) noexcept { return *this; }
        } readsLock;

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
            {
                const std::lock_guard<std::mutex> guard(readsLock.held);
                reads.push_back({index, offset, length});
            }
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

}
