#pragma once

// Test support of the VP9 tests: packets in memory as a track (the video
// tests' own), and a writer of most-significant-first bit fields for hand-made
// frame headers.

#include "vyr/tests/support/BitFieldWriter.h"
#include "vyr/tests/support/PacketList.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vyr::video::vp9::test
{
    using Bytes = std::vector<uint8_t>;

    using PacketList = vyr::test::PacketList;

    struct BitWriter : vyr::test::BitFieldWriter<BitWriter>
    {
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
