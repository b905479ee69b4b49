#pragma once

// A writer of most-significant-first bit fields for the video tests'
// hand-made headers. Self is the writer built on it, so that its own
// descriptors chain with Put.

#include <cstdint>
#include <vector>

namespace vyr::test
{
    template <typename Self>
    struct BitFieldWriter
    {
        std::vector<uint8_t> bytes;
        uint64_t bitCount = 0;

        Self& Put(uint64_t value, uint32_t count)
        {
            for (uint32_t i = count; i-- > 0;)
            {
                if ((bitCount & 7) == 0)
                    bytes.push_back(0);
                if ((value >> i) & 1)
                    bytes.back() |= uint8_t(0x80 >> (bitCount & 7));
                ++bitCount;
            }
            return static_cast<Self&>(*this);
        }
    };
}
