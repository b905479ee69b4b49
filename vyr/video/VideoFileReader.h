#pragma once

// vyr::video::IVideoFileReader: the packet source of one video track, as
// the decoders read it: how many packets, each one's timestamp and size,
// and its bytes. Reads past a packet or its index throw core::OutOfBounds;
// a reader may throw what its own storage throws.

#include <cstdint>

namespace vyr::video
{
    class IVideoFileReader
    {
    public:
        virtual ~IVideoFileReader() = default;

        // The track's four colour bytes (matrix, full range, horizontal and
        // vertical chroma siting, in that order from the low byte).
        virtual uint32_t ColourDescription() const = 0;
        virtual uint64_t PacketCount() const = 0;
        // In the reader's own unit.
        virtual int64_t PacketTimestamp(uint64_t index) const = 0;
        virtual uint64_t PacketSize(uint64_t index) const = 0;
        // Copies length bytes from offset of packet index; core::OutOfBounds
        // unless offset <= size and size - offset >= length.
        virtual void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const = 0;
    };
}
