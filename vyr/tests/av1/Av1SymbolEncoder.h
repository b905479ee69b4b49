#pragma once

// Test support of the AV1 tests: an arithmetic encoder whose decoder is the
// symbol decoding process, with the CDF adaptation as that process states
// it, for writing tile data symbol by symbol.

#include "vyr/tests/av1/Av1TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vyr::video::av1::test
{
    // The adaptation as the decoding process states it, on the increasing
    // form: towards 0 below the symbol, towards 32768 from it on.
    inline void AdaptAsSpecified(uint16_t* cdf, uint32_t n, uint32_t symbol)
    {
        uint32_t floorLog2 = 0;
        while ((2u << floorLog2) <= n)
            ++floorLog2;
        const uint32_t rate = 3 + (cdf[n] > 15) + (cdf[n] > 31) + std::min(floorLog2, 2u);
        uint32_t tmp = 0;
        for (uint32_t i = 0; i + 1 < n; ++i)
        {
            tmp = i == symbol ? 32768 : tmp;
            if (tmp < cdf[i])
                cdf[i] = uint16_t(cdf[i] - ((cdf[i] - tmp) >> rate));
            else
                cdf[i] = uint16_t(cdf[i] + ((tmp - cdf[i]) >> rate));
        }
        cdf[n] = uint16_t(cdf[n] + (cdf[n] < 32));
    }

    // An arithmetic encoder whose decoder is the decoding process: the
    // interval [low, low + range) on the inverted stream, scaled by 2^precision,
    // low kept as one bit per entry so that carries need no care.
    struct SymbolEncoder
    {
        std::vector<uint8_t> low = std::vector<uint8_t>(15, 0);
        uint32_t range = 0x8000;

        void AddToLow(uint64_t value)
        {
            uint32_t carry = 0;
            for (size_t i = low.size(); i-- > 0;)
            {
                const uint32_t sum = low[i] + uint32_t(value & 1) + carry;
                low[i] = uint8_t(sum & 1);
                carry = sum >> 1;
                value >>= 1;
                if (!value && !carry)
                    break;
            }
        }

        // Moves onto [cur, prev) of the current range.
        void Narrow(uint32_t cur, uint32_t prev)
        {
            AddToLow(cur);
            uint32_t newRange = prev - cur;
            uint32_t d = 0;
            while (newRange < 0x8000)
            {
                newRange <<= 1;
                ++d;
            }
            range = newRange;
            low.resize(low.size() + d, 0);
        }

        void EncodeSymbol(uint16_t* cdf, uint32_t n, uint32_t symbol, bool adapt)
        {
            auto split = [&](uint32_t s) -> uint32_t {
                if (s + 1 == n)
                    return 0;
                return ((((32768u - cdf[s]) >> 6) * (range >> 8)) >> 1) + 4 * (n - 1 - s);
            };
            const uint32_t prev = symbol == 0 ? range : split(symbol - 1);
            const uint32_t cur = split(symbol);
            Narrow(cur, prev);
            if (adapt)
                AdaptAsSpecified(cdf, n, symbol);
        }

        void EncodeBit(uint32_t bit)
        {
            const uint32_t split = ((range >> 8) << 7) + 4;
            if (bit)
                Narrow(0, split);
            else
                Narrow(split, range);
        }

        // Whole bytes whose value lies in the final interval: its top value
        // less one, padded with one-bits, inverted.
        Bytes Finish()
        {
            AddToLow(range - 1);
            std::vector<uint8_t> bits = low;
            while (bits.size() % 8)
                bits.push_back(1);
            Bytes out;
            for (size_t i = 0; i < bits.size(); i += 8)
            {
                uint32_t byte = 0;
                for (size_t j = 0; j < 8; ++j)
                    byte = (byte << 1) | bits[i + j];
                out.push_back(uint8_t(byte ^ 0xFF));
            }
            return out;
        }
    };
}
