#pragma once

// vyr::video::vp8::BoolDecoder: the boolean entropy decoder of VP8 (RFC 6386
// section 7), bit-exact with the reference decoder, and the readers built
// on it: frame header field groups, token partitions, DCT tokens and
// key-frame intra modes. A plain value type that owns nothing; it reads the
// bytes it was started over and supplies zero bytes past their end (setting
// endReached), so it never fails. The header records and the derivation of
// the dequantisation factors are in vyr/video/vp8/Header.h.

#include <bit>
#include <cstdint>

namespace vyr::video::vp8
{
    struct Segmentation;
    struct LoopFilterHeader;
    struct QuantIndices;
    struct DequantFactors;
    struct ProbabilityContext;

    // Result of ReadKeyFrameModes.
    struct KeyFrameModes
    {
        uint8_t isSubblockPrediction = 0;
        uint8_t lumaMode = 0;
        uint8_t subblockModes[16] = {};
        uint8_t chromaMode = 0;
    };

    // Whether the processor has BMI2 and LZCNT, for the builds of the token
    // readers that use them (each reader asks once).
    bool BitInstructionsAvailable() noexcept;

    class BoolDecoder
    {
    public:
        // Starts over [begin, end): loads the first byte; an empty range
        // gives value 0 and sets endReached.
        void Init(const uint8_t* begin, const uint8_t* end) noexcept
        {
            position = begin;
            this->end = end;
            bitPosition = 0;
            rangeMinusOne = 254;
            endReached = 0;
            value = 0;
            if (position < end)
                value = *position++;
            else
                endReached = 1;
        }

        // One bit whose probability of being 0 is probability / 256. Always
        // inline: the token readers hold the decoder in locals, which a call
        // would send back to memory.
        [[gnu::always_inline]] uint32_t ReadBool(uint32_t probability) noexcept
        {
            return ReadBoolOn(position, end, value, bitPosition, rangeMinusOne, endReached, probability);
        }

        // The range after a decision back to 128..255, the window moved by
        // the same count of bits.
        [[gnu::always_inline]] static void Normalize(uint32_t range, int32_t& bitPosition,
                                                     uint32_t& rangeMinusOne) noexcept
        {
            // range is at least 1 (split stays below rangeMinusOne).
            if (range == 0)
                __builtin_unreachable();
            const int shift = std::countl_zero(range) - 24;
            bitPosition -= shift;
            rangeMinusOne = (range << shift) - 1;
        }

        // ReadBool on a decoder's state held by the caller (in locals, so
        // that a reader of many symbols keeps it in registers where the
        // record's own fields would go back to memory at every store that
        // might alias them).
        [[gnu::always_inline]] static uint32_t ReadBoolOn(const uint8_t*& position, const uint8_t* end, uint64_t& value,
                                                          int32_t& bitPosition, uint32_t& rangeMinusOne,
                                                          uint8_t& endReached, uint32_t probability) noexcept
        {
            if (bitPosition < 0)
                FillOn(position, end, value, bitPosition, endReached);
            const uint32_t split = (rangeMinusOne * probability) >> 8;
            uint32_t range;
            uint32_t bit;
            if ((value >> bitPosition) > split)
            {
                bit = 1;
                value -= uint64_t(split + 1) << bitPosition;
                range = rangeMinusOne - split;
            }
            else
            {
                bit = 0;
                range = split + 1;
            }
            Normalize(range, bitPosition, rangeMinusOne);
            return bit;
        }

        // ReadBoolOn without a branch on the bit: for bits that only go into
        // values (signs, extra bits of large magnitudes), which are near
        // even odds, so that a branch on them would be mispredicted about
        // half the time. Same state changes and result as ReadBoolOn.
        [[gnu::always_inline]] static uint32_t ReadBoolSelectOn(const uint8_t*& position, const uint8_t* end,
                                                                uint64_t& value, int32_t& bitPosition,
                                                                uint32_t& rangeMinusOne, uint8_t& endReached,
                                                                uint32_t probability) noexcept
        {
            if (bitPosition < 0)
                FillOn(position, end, value, bitPosition, endReached);
            const uint32_t split = (rangeMinusOne * probability) >> 8;
            // (value >> bitPosition) > split, without losing value's low bits;
            // (split + 1) << bitPosition stays below 2^64 (bitPosition is at
            // most 55, split below 255).
            const uint64_t scaledSplit = uint64_t(split + 1) << bitPosition;
            const uint32_t bit = value >= scaledSplit ? 1 : 0;
            const uint64_t mask = uint64_t(0) - bit;
            value -= scaledSplit & mask;
            // rangeMinusOne - split when the bit is 1, else split + 1.
            const uint32_t range = split + 1 + ((rangeMinusOne - 2 * split - 1) & uint32_t(mask));
            Normalize(range, bitPosition, rangeMinusOne);
            return bit;
        }

        [[gnu::always_inline]] uint32_t ReadBoolSelect(uint32_t probability) noexcept
        {
            return ReadBoolSelectOn(position, end, value, bitPosition, rangeMinusOne, endReached, probability);
        }

        // value, negated when the bit read at even odds is 1, without a branch
        // on that bit.
        [[gnu::always_inline]] static int32_t ApplySign(int32_t value, uint32_t negative) noexcept
        {
            const int32_t mask = -int32_t(negative);
            return (value ^ mask) - mask;
        }

        // n bits (0 to 32) at probability 128, most significant first.
        uint32_t ReadLiteral(uint32_t n) noexcept
        {
            uint32_t result = 0;
            for (uint32_t i = 0; i < n; ++i)
                result = (result << 1) | ReadBool(128);
            return result;
        }

        // A magnitude of n bits, then a sign bit (1 negates).
        int32_t ReadSigned(uint32_t n) noexcept
        {
            const int32_t magnitude = static_cast<int32_t>(ReadLiteral(n));
            return ReadBool(128) ? -magnitude : magnitude;
        }

        // A leaf of a tree in the RFC layout (pairs of entries; a positive
        // entry is the index of the next pair, others are negated leaves).
        [[gnu::always_inline]] int32_t ReadTree(const int8_t* tree, const uint8_t* probabilities) noexcept
        {
            int32_t index = 0;
            while ((index = tree[index + ReadBool(probabilities[index >> 1])]) > 0)
            {
            }
            return -index;
        }

        // Header field groups of the first partition.
        void ReadSegmentation(Segmentation& segmentation) noexcept;
        uint32_t ReadSegmentId(const Segmentation& segmentation) noexcept;
        void ReadLoopFilterHeader(LoopFilterHeader& header) noexcept;
        void ReadQuantIndices(QuantIndices& indices) noexcept;
        void ReadCoefficientUpdates(uint8_t* coefficientProbabilities) noexcept;
        // Sets up 1, 2, 4 or 8 token partitions over the data after the
        // first partition; false when the sizes leave the last one empty.
        bool ReadPartitions(const uint8_t* data, uint64_t size, BoolDecoder* partitions, uint32_t& count) noexcept;

        // DCT tokens of one block into its 16 coefficients (natural order),
        // dequantised; returns the position after the last token.
        uint32_t ReadBlockTokens(const uint8_t* coefficientProbabilities, uint32_t type, uint32_t context,
                                 int32_t dcFactor, int32_t acFactor, uint32_t first, int16_t* coefficients) noexcept
        {
            if (first > 1)
                return ReadBlockTokensFrom(coefficientProbabilities, type, context, dcFactor, acFactor, first,
                                           coefficients);
            // Many blocks end at their first token: that one is read here,
            // without a call. Positions 0 and 1 are bands 0 and 1, each of 3
            // contexts of 11 probabilities, 8 bands a type.
            if (!ReadBool(coefficientProbabilities[(type * 8 + first) * 33 + context * 11]))
                return first;
            return ReadBlockTokensAfterStart(coefficientProbabilities, type, context, dcFactor, acFactor, first,
                                             coefficients);
        }
        // The whole of ReadBlockTokens, and its part after a first token
        // that was not the end of the block.
        uint32_t ReadBlockTokensFrom(const uint8_t* coefficientProbabilities, uint32_t type, uint32_t context,
                                     int32_t dcFactor, int32_t acFactor, uint32_t first,
                                     int16_t* coefficients) noexcept;
        uint32_t ReadBlockTokensAfterStart(const uint8_t* coefficientProbabilities, uint32_t type, uint32_t context,
                                           int32_t dcFactor, int32_t acFactor, uint32_t first,
                                           int16_t* coefficients) noexcept;
        uint32_t ReadLargeValue(const uint8_t* probabilities) noexcept;

        // Luma, sub-block and chroma modes of a key-frame macroblock; above
        // and left are the four sub-block mode context bytes on each side.
        void ReadKeyFrameModes(uint8_t* above, uint8_t* left, KeyFrameModes& modes) noexcept;
        // The modes of an intra macroblock in an inter frame: the frame's
        // luma and chroma mode probabilities, fixed sub-block probabilities,
        // no contexts.
        void ReadInterFrameIntraModes(const ProbabilityContext& context, KeyFrameModes& modes) noexcept;

        // Below the window there is room for six more bytes (the window is
        // at most bit 55 then): loading them at once spares five refills.
        [[gnu::always_inline]] void Fill() noexcept { FillOn(position, end, value, bitPosition, endReached); }
        [[gnu::always_inline]] static void FillOn(const uint8_t*& position, const uint8_t* end, uint64_t& value,
                                                  int32_t& bitPosition, uint8_t& endReached) noexcept
        {
            if (end - position >= 6)
            {
                value = (value << 48) | uint64_t(position[0]) << 40 | uint64_t(position[1]) << 32 |
                        uint64_t(position[2]) << 24 | uint64_t(position[3]) << 16 | uint64_t(position[4]) << 8 |
                        uint64_t(position[5]);
                position += 6;
                bitPosition += 48;
                return;
            }
            bitPosition += 8;
            value <<= 8;
            if (position < end)
                value |= *position++;
            else
                endReached = 1;
        }

        const uint8_t* position = nullptr;
        const uint8_t* end = nullptr;
        uint64_t value = 0;
        int32_t bitPosition = 0;
        uint32_t rangeMinusOne = 254;
        uint8_t endReached = 0;
    };
}
