#pragma once

// Writers of small AAC streams for the decoder tests: raw data blocks of silent channel elements
// and the ADTS frames around them.

#include "vyr/tests/support/BitFieldWriter.h"

#include <cstdint>
#include <vector>

namespace vyr::test
{
    struct AacWriter : BitFieldWriter<AacWriter>
    {
        AacWriter& Align()
        {
            while (bitCount % 8 != 0)
                Put(0, 1);
            return *this;
        }

        // One individual_channel_stream without spectral data: global gain, then (without a
        // common window) a long-window ics_info with max_sfb 0, then no pulses, TNS or gain control.
        AacWriter& SilentStream(bool withIcs = true)
        {
            Put(100, 8);
            if (withIcs)
                Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 6).Put(0, 1);
            return Put(0, 3);
        }

        AacWriter& Sce(uint32_t tag, uint32_t id = 0) { return Put(id, 3).Put(tag, 4).SilentStream(); }
        AacWriter& Lfe(uint32_t tag) { return Sce(tag, 3); }
        AacWriter& Cpe(uint32_t tag) { return Put(1, 3).Put(tag, 4).Put(0, 1).SilentStream().SilentStream(); }
        AacWriter& End() { return Put(7, 3).Align(); }

        // A program_config_element: (is CPE, tag) lists for front, side and back, and LFE tags.
        AacWriter& Pce(const std::vector<std::pair<int, int>>& front, const std::vector<std::pair<int, int>>& side,
                       const std::vector<std::pair<int, int>>& back, const std::vector<int>& lfe, uint32_t index = 4)
        {
            Put(5, 3).Put(0, 4).Put(1, 2).Put(index, 4);
            Put(front.size(), 4).Put(side.size(), 4).Put(back.size(), 4).Put(lfe.size(), 2).Put(0, 3).Put(0, 4);
            Put(0, 3);
            for (const auto* list : {&front, &side, &back})
                for (const auto& e : *list)
                    Put(e.first, 1).Put(e.second, 4);
            for (int tag : lfe)
                Put(tag, 4);
            return Align().Put(0, 8);
        }
    };

    // An ADTS frame around a payload: MPEG-4, no CRC, LC unless told.
    inline std::vector<uint8_t> AdtsFrame(const std::vector<uint8_t>& payload, uint32_t frequencyIndex,
                                          uint32_t channelConfiguration, uint32_t blocks = 1, uint32_t profile = 1)
    {
        const uint32_t length = uint32_t(payload.size()) + 7;
        std::vector<uint8_t> f = {0xFF, 0xF1, uint8_t((profile << 6) | (frequencyIndex << 2) | (channelConfiguration >> 2)),
                                  uint8_t(((channelConfiguration & 3) << 6) | (length >> 11)), uint8_t(length >> 3),
                                  uint8_t(((length & 7) << 5) | 0x1F), uint8_t(0xFC | (blocks - 1))};
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
}
