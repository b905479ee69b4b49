/*
 * Reads the arithmetic-coded parts of a VP8 frame, from header fields and partition layout to
 * macroblock modes and coefficient tokens, and turns quantiser indices into dequantisation
 * factors. The reads share one running decoder state, so they must follow the order of the
 * bitstream: a field skipped or read twice garbles what comes after it. Token reading has one
 * inline body, built once plainly and once for BMI2 and LZCNT, and chosen at run time. The above
 * and left arrays carry context from block to block and on to neighbouring macroblocks, so
 * macroblocks must be read in raster order.
 */
#include "vyr/video/vp8/BoolDecoder.h"

#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Reconstruction.h"

#include <cstring>

namespace vyr::video::vp8
{
    namespace
    {
        // Maps a token's position in the stream to its place in a row-major 4x4 block: position 2
        // goes to index 4, which is row 1, column 0.
        constexpr uint8_t Vp8ZigZag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

        // Probabilities of the extra bits of a large value, highest bit first. The closing 0 ends
        // the reading loop, so no real entry may be 0.
        constexpr uint8_t Vp8Category3[] = {173, 148, 140, 0};
        constexpr uint8_t Vp8Category4[] = {176, 155, 140, 135, 0};
        constexpr uint8_t Vp8Category5[] = {180, 157, 141, 134, 130, 0};
        constexpr uint8_t Vp8Category6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};

        // RFC 6386 section 11.2: sub-block modes B_DC_PRED .. B_HU_PRED.
        constexpr int8_t Vp8SubblockModeTree[18] = {-0, 2, -1, 4, -2, 6, 8, 12, -3, 10, -5, -6, -4, 14, -7, 16, -8, -9};
        // In these trees a positive entry is the index of the next pair, and a zero or negative
        // one is a leaf holding the negated value. Zero can be a leaf because no branch leads back
        // to the root. Here the bits 1, 1, 0 go through index 2 and index 4 to the entry -2, which
        // is mode 2.
        constexpr int8_t Vp8ChromaModeTree[6] = {-0, 2, -1, 4, -2, -3};
        constexpr uint8_t Vp8KeyFrameChromaProbabilities[3] = {142, 114, 183};
        // RFC 6386 section 8.1: DC_PRED first, B_PRED last.
        constexpr int8_t Vp8InterFrameLumaTree[8] = {-0, 2, 4, 6, -1, -2, -3, -4};
        constexpr uint8_t Vp8InterFrameSubblockProbabilities[9] = {120, 90, 79, 133, 87, 85, 80, 111, 151};
        // Section 17.2: row, then column.
        constexpr uint8_t Vp8DefaultMotionVectorProbabilities[2][19] = {
            {162, 128, 225, 146, 172, 147, 214, 39, 156, 128, 129, 132, 75, 145, 178, 206, 239, 254, 254},
            {164, 128, 204, 170, 119, 235, 140, 230, 228, 128, 130, 130, 74, 148, 180, 203, 236, 254, 254},
        };

        // The sub-block mode implied by each whole-block luma mode.
        constexpr uint8_t Vp8ImpliedSubblockMode[4] = {0, 2, 3, 1};

        int32_t ClampVp8Index(int32_t index, int32_t high) { return index < 0 ? 0 : index > high ? high : index; }
    }

    // The segmentation state has to live from frame to frame: when the frame sends no new values,
    // absolute, quantiser and filterLevel stay as an earlier frame left them.
    void BoolDecoder::ReadSegmentation(Segmentation& segmentation) noexcept
    {
        segmentation.enabled = static_cast<uint8_t>(ReadLiteral(1));
        if (!segmentation.enabled)
        {
            // Cleared here because the flag is not in the stream when segmentation is off, and an
            // old 1 would ask for segment ids that were never coded.
            segmentation.updateMap = 0;
            return;
        }
        segmentation.updateMap = static_cast<uint8_t>(ReadLiteral(1));
        if (ReadLiteral(1))
        {
            segmentation.absolute = static_cast<uint8_t>(ReadLiteral(1));
            // Once an update is sent it replaces the whole set: a value whose flag is 0 becomes 0
            // and does not keep its old value.
            for (int32_t& value : segmentation.quantiser)
                value = ReadLiteral(1) ? ReadSigned(7) : 0;
            for (int32_t& value : segmentation.filterLevel)
                value = ReadLiteral(1) ? ReadSigned(6) : 0;
        }
        // A map update also replaces all the tree probabilities, with 255 for those not sent.
        if (segmentation.updateMap)
            for (uint8_t& probability : segmentation.treeProbabilities)
                probability = static_cast<uint8_t>(ReadLiteral(1) ? ReadLiteral(8) : 255);
    }

    // A tree of two levels: the first bit picks the pair 0 and 1 or the pair 2 and 3, and each
    // pair has its own probability for the second bit. Bits 1 then 0 give segment 2.
    uint32_t BoolDecoder::ReadSegmentId(const Segmentation& segmentation) noexcept
    {
        if (ReadBool(segmentation.treeProbabilities[0]))
            return 2 + ReadBool(segmentation.treeProbabilities[2]);
        return ReadBool(segmentation.treeProbabilities[1]);
    }

    void BoolDecoder::ReadLoopFilterHeader(LoopFilterHeader& header) noexcept
    {
        header.type = static_cast<int32_t>(ReadLiteral(1));
        header.level = static_cast<int32_t>(ReadLiteral(6));
        header.sharpness = static_cast<int32_t>(ReadLiteral(3));
        header.deltasEnabled = static_cast<int32_t>(ReadLiteral(1));
        // Two flags are involved: the first turns deltas on, the second says that new ones follow.
        // The second is in the stream only if the first is 1, and the short circuit keeps it from
        // being read otherwise.
        if (header.deltasEnabled && ReadLiteral(1))
        {
            // Unlike the segment values, a delta whose flag is 0 keeps its old value, so the
            // header must persist between frames.
            for (int32_t& delta : header.referenceDeltas)
                if (ReadLiteral(1))
                    delta = ReadSigned(6);
            for (int32_t& delta : header.modeDeltas)
                if (ReadLiteral(1))
                    delta = ReadSigned(6);
        }
    }

    // Deltas that are not sent become 0, so nothing carries over from the previous frame. The base
    // is 0 to 127, and a delta may take the sum outside that range; ComputeDequantFactors clamps
    // it.
    void BoolDecoder::ReadQuantIndices(QuantIndices& indices) noexcept
    {
        indices.base = static_cast<int32_t>(ReadLiteral(7));
        indices.lumaDcDelta = ReadLiteral(1) ? ReadSigned(4) : 0;
        indices.secondDcDelta = ReadLiteral(1) ? ReadSigned(4) : 0;
        indices.secondAcDelta = ReadLiteral(1) ? ReadSigned(4) : 0;
        indices.chromaDcDelta = ReadLiteral(1) ? ReadSigned(4) : 0;
        indices.chromaAcDelta = ReadLiteral(1) ? ReadSigned(4) : 0;
    }

    // Each probability has its own update flag, coded with a fixed probability from a table in the
    // same order. Those not updated keep their value, so the array must already hold the defaults
    // or the last frame's set.
    void BoolDecoder::ReadCoefficientUpdates(uint8_t* coefficientProbabilities) noexcept
    {
        for (uint32_t i = 0; i < CoefficientProbabilityCount; ++i)
            if (ReadBool(CoefficientUpdateProbabilities[i]))
                coefficientProbabilities[i] = static_cast<uint8_t>(ReadLiteral(8));
    }

    // Splits data into 1, 2, 4 or 8 token partitions, so the caller's array needs room for 8. The
    // count comes from this decoder, while the table of lengths is plain bytes at the start of
    // data. On false, count and some of the partitions may already have been set.
    bool BoolDecoder::ReadPartitions(const uint8_t* data, uint64_t size, BoolDecoder* partitions,
                                     uint32_t& count) noexcept
    {
        count = 1u << ReadLiteral(2);
        // Each partition but the last has a length of three bytes: 4 partitions need a table of 9
        // bytes.
        const uint64_t table = 3 * uint64_t(count - 1);
        if (size < table)
            return false;
        const uint8_t* sizes = data;
        const uint8_t* at = data + table;
        const uint8_t* stop = data + size;
        for (uint32_t i = 0; i + 1 < count; ++i)
        {
            // Lengths are little-endian: the bytes 16, 2, 0 mean 16 + 2 * 256 = 528.
            uint64_t length = uint64_t(sizes[3 * i]) | (uint64_t(sizes[3 * i + 1]) << 8) |
                              (uint64_t(sizes[3 * i + 2]) << 16);
            // Keeps at from passing stop. A length cut here uses up the data, so the partitions
            // after it are empty and the check behind the loop returns false.
            if (length > uint64_t(stop - at))
                length = uint64_t(stop - at);
            partitions[i].Init(at, at + length);
            at += length;
        }
        if (at == stop)
            return false;
        // The last partition has no length of its own and takes whatever is left, which must be at
        // least one byte.
        partitions[count - 1].Init(at, stop);
        return true;
    }

    namespace
    {
        // The token readers work on a copy of the decoder held in locals:
        // through the decoder itself every probability load (bytes, which
        // may alias anything) would force its state back to memory.
        [[gnu::always_inline]] inline uint32_t Vp8ReadLargeValueOn(BoolDecoder& d, const uint8_t* p) noexcept
        {
            // The caller has already read p[2] as 1, so the value is at least 2. A 0 here leaves
            // 2, 3 and 4: the bits 1 and 1 from p[4] and p[5] give 3 + 1 = 4.
            if (!d.ReadBool(p[3]))
            {
                if (!d.ReadBool(p[4]))
                    return 2;
                return 3 + d.ReadBool(p[5]);
            }
            if (!d.ReadBool(p[6]))
            {
                // Categories 1 and 2: their bits only go into the value.
                if (!d.ReadBool(p[7]))
                    return 5 + d.ReadBoolSelect(159);
                // The high bit is read in a statement of its own because C++ does not fix the
                // order in which the operands of + are evaluated. High 1 and low 0 give 7 + 2 + 0
                // = 9.
                const uint32_t high = d.ReadBoolSelect(165);
                return 7 + 2 * high + d.ReadBoolSelect(145);
            }
            // The remaining categories start where the one before ends: 11 to 18 with three extra
            // bits, 19 to 34 with four, 35 to 66 with five, and 67 to 2114 with eleven.
            const uint8_t* extra;
            uint32_t base;
            if (!d.ReadBool(p[8]))
            {
                if (!d.ReadBool(p[9]))
                {
                    extra = Vp8Category3;
                    base = 11;
                }
                else
                {
                    extra = Vp8Category4;
                    base = 19;
                }
            }
            else if (!d.ReadBool(p[10]))
            {
                extra = Vp8Category5;
                base = 35;
            }
            else
            {
                extra = Vp8Category6;
                base = 67;
            }
            // Bits arrive highest first: 1, 0, 1 in category 3 make 5, and the result is 11 + 5 =
            // 16.
            uint32_t value = 0;
            for (; *extra != 0; ++extra)
                value = (value << 1) | d.ReadBoolSelect(*extra);
            return base + value;
        }

        // The probabilities of each position's band (3 contexts of 11), as
        // offsets into one block type's bands.
        constexpr uint16_t Vp8BandOffsets[16] = {
            0 * 33, 1 * 33, 2 * 33, 3 * 33, 6 * 33, 4 * 33, 5 * 33, 6 * 33,
            6 * 33, 6 * 33, 6 * 33, 6 * 33, 6 * 33, 6 * 33, 6 * 33, 7 * 33,
        };

        // Started: the first token was read and was not the end of the block.
        template <bool Started>
        [[gnu::always_inline]] inline uint32_t Vp8ReadBlockTokensOn(BoolDecoder& d, const uint8_t* all, uint32_t type,
                                                                   uint32_t context, int32_t dcFactor,
                                                                   int32_t acFactor, uint32_t first,
                                                                   int16_t* coefficients) noexcept
        {
            // Without this a start past the block would index beyond the band and zigzag tables.
            // No bit is read in that case.
            if (first >= 16)
                return 16;
            // One block type takes 8 bands of 3 contexts of 11 probabilities, 264 bytes. Type 1 at
            // position 0 with context 2 therefore starts at 264 + 0 + 22 = 286.
            const uint8_t* const bands = all + type * 8 * 33;
            uint32_t position = first;
            const uint8_t* p = bands + Vp8BandOffsets[position] + context * 11;
            if (!Started && !d.ReadBool(p[0]))
                return position;
            // Only position 0 takes the DC factor.
            int32_t factor = static_cast<int16_t>(position == 0 ? dcFactor : acFactor);
            const int32_t ac = static_cast<int16_t>(acFactor);
            for (;;)
            {
                // A zero coefficient cannot be followed by the end of the block, so p[0] is not
                // read again after one. The context after a zero is 0, which is why no context
                // offset is added in this loop.
                while (!d.ReadBool(p[1]))
                {
                    // A run of zeros may reach the end of the block. The result is then 16
                    // although the last coefficients are zero.
                    if (++position == 16)
                        return 16;
                    p = bands + Vp8BandOffsets[position];
                    factor = ac;
                }
                uint32_t magnitude = 1;
                // The context for the next token, already multiplied by 11: context 1 after a
                // magnitude of 1, context 2 after a larger one.
                uint32_t nextContext = 11;
                if (d.ReadBool(p[2]))
                {
                    magnitude = Vp8ReadLargeValueOn(d, p);
                    nextContext = 22;
                }
                const int32_t signedValue = BoolDecoder::ApplySign(int32_t(magnitude), d.ReadBoolSelect(128));
                // Stores the dequantised value in raster order. Zeros are never written, so the
                // caller must pass a cleared block. Magnitude 3 with a negative sign and factor 20
                // at position 2 puts -60 at index 4.
                coefficients[Vp8ZigZag[position]] = static_cast<int16_t>(signedValue * factor);
                factor = ac;
                if (++position == 16)
                    return 16;
                p = bands + Vp8BandOffsets[position] + nextContext;
                // The block can end only after a nonzero coefficient. The result is the position
                // behind the last token: an empty block gives first, and a block with only a DC
                // gives 1.
                if (!d.ReadBool(p[0]))
                    return position;
            }
        }
    }

    // For a caller that has itself read p[2] as 1: the first probability used here is p[3]. The
    // local copy must be written back, or the next read would decode the same bits again.
    uint32_t BoolDecoder::ReadLargeValue(const uint8_t* p) noexcept
    {
        BoolDecoder local = *this;
        const uint32_t value = Vp8ReadLargeValueOn(local, p);
        *this = local;
        return value;
    }

    // Includes the end-of-block check before the first token, so a result equal to first means
    // that the block is empty. The context is the number of neighbouring blocks, above and left,
    // that had tokens.
    uint32_t BoolDecoder::ReadBlockTokensFrom(const uint8_t* coefficientProbabilities, uint32_t type,
                                              uint32_t context, int32_t dcFactor, int32_t acFactor, uint32_t first,
                                              int16_t* coefficients) noexcept
    {
        BoolDecoder local = *this;
        const uint32_t end = Vp8ReadBlockTokensOn<false>(local, coefficientProbabilities, type, context, dcFactor,
                                                         acFactor, first, coefficients);
        *this = local;
        return end;
    }

    namespace
    {
        // The same reader where the processor has BMI2 and LZCNT: the
        // decoder's shifts by a variable count and its count of leading
        // zeros are one instruction each there.
        __attribute__((target("bmi2,lzcnt"))) uint32_t Vp8ReadBlockTokensAfterStartBmi(
            BoolDecoder& decoder, const uint8_t* coefficientProbabilities, uint32_t type, uint32_t context,
            int32_t dcFactor, int32_t acFactor, uint32_t first, int16_t* coefficients) noexcept
        {
            // The inline body is compiled here with this function's target, so it may run only
            // after BitInstructionsAvailable has returned true.
            BoolDecoder local = decoder;
            const uint32_t end = Vp8ReadBlockTokensOn<true>(local, coefficientProbabilities, type, context, dcFactor,
                                                            acFactor, first, coefficients);
            decoder = local;
            return end;
        }
    }

    bool BitInstructionsAvailable() noexcept
    {
#if defined(__clang__) && __clang_major__ < 16
        // Older clang has no "lzcnt" to ask for (the native fuzzing build); every processor
        // with BMI2 has LZCNT too.
        return __builtin_cpu_supports("bmi2");
#else
        // LZCNT has to be asked for as well: a processor without it runs the same encoding as BSR,
        // which does not fault but gives a different result.
        return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
#endif
    }

    // For a caller that has already read p[0] of the first position as 1; reading goes on with
    // p[1]. Calling it before that bit is read would take the end-of-block bit for the zero flag.
    uint32_t BoolDecoder::ReadBlockTokensAfterStart(const uint8_t* coefficientProbabilities, uint32_t type,
                                                    uint32_t context, int32_t dcFactor, int32_t acFactor,
                                                    uint32_t first, int16_t* coefficients) noexcept
    {
        // The vector kernels' switch turns this path off too, so that tests
        // compare both.
        static const bool bitInstructions = BitInstructionsAvailable();
        // The processor is asked once, but the switch is looked up at each call, so a change to it
        // takes effect with the next block.
        if (bitInstructions && VectorKernelsEnabled())
            return Vp8ReadBlockTokensAfterStartBmi(*this, coefficientProbabilities, type, context, dcFactor, acFactor,
                                                   first, coefficients);
        BoolDecoder local = *this;
        const uint32_t end = Vp8ReadBlockTokensOn<true>(local, coefficientProbabilities, type, context, dcFactor,
                                                        acFactor, first, coefficients);
        *this = local;
        return end;
    }

    namespace
    {
        // The 25 (or 24) blocks of a macroblock with the decoder's state in
        // locals for the whole macroblock, as libraries' readers of the
        // format keep it: block by block through the decoder, its state went
        // back to memory at every block's end.
        [[gnu::always_inline]] inline bool Vp8ReadMacroblockTokensOn(BoolDecoder& d, const uint8_t* probabilities,
                                                                     const DequantFactors& factors,
                                                                     bool hasSecondOrder, uint8_t* above,
                                                                     uint8_t* left, int16_t* coefficients,
                                                                     uint32_t& withAc, uint32_t& withTokens) noexcept
        {
            bool any = false;
            withAc = 0;
            withTokens = 0;
            // Block types select the probabilities: 0 is luma without its DC, 1 the second-order
            // block, 2 chroma and 3 luma with its DC. Luma starts as type 3 and changes only if a
            // second-order block is present.
            uint32_t lumaType = 3;
            uint32_t lumaFirst = 0;
            if (hasSecondOrder)
            {
                // The second-order block holds the transformed DCs of the 16 luma blocks. Its
                // inverse transform puts one DC at the start of each luma block, so it has to be
                // read before them.
                int16_t second[16] = {};
                const uint32_t end = Vp8ReadBlockTokensOn<false>(d, probabilities, 1, above[8] + left[8],
                                                                 factors.secondDc, factors.secondAc, 0, second);
                // Entry 8 is the context of second-order blocks alone. A macroblock without one
                // leaves it untouched, so it still describes the last neighbour that had one.
                above[8] = left[8] = end > 0 ? 1 : 0;
                any = end > 0;
                // With at most the first coefficient present, the outputs are all equal and the
                // shorter transform is enough.
                if (end <= 1)
                    InverseWalshHadamardDc(second[0], coefficients);
                else
                    InverseWalshHadamard(second, coefficients);
                lumaType = 0;
                // Starting at position 1 keeps the token reader off the DC that the inverse
                // transform has just stored.
                lumaFirst = 1;
            }
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                {
                    // The context counts the left and upper neighbours with tokens, 0 to 2. Block
                    // i * 4 + j has 16 coefficients of its own: row 1, column 2 is block 6 and
                    // starts at 96.
                    const uint32_t end =
                        Vp8ReadBlockTokensOn<false>(d, probabilities, lumaType, left[i] + above[j], factors.lumaDc,
                                                    factors.lumaAc, lumaFirst, coefficients + (i * 4 + j) * 16);
                    // Compared with lumaFirst and not with 0, because an empty block that starts
                    // at position 1 returns 1.
                    const uint8_t flag = end > lumaFirst ? 1 : 0;
                    left[i] = above[j] = flag;
                    any = any || flag;
                    // Set when tokens go beyond position 0. With a second-order block, both bits
                    // of a luma block can be clear while it still has a DC from the inverse
                    // transform, so the masks alone do not show that it is empty.
                    withAc |= uint32_t(end > 1) << (i * 4 + j);
                    withTokens |= uint32_t(flag) << (i * 4 + j);
                }
            for (uint32_t plane = 0; plane < 2; ++plane)
                for (uint32_t i = 0; i < 2; ++i)
                    for (uint32_t j = 0; j < 2; ++j)
                    {
                        // Entries 4 and 5 serve the first chroma plane, 6 and 7 the second. The
                        // blocks follow the 16 of luma: plane 1, row 0, column 1 is block 21.
                        uint8_t& l = left[4 + 2 * plane + i];
                        uint8_t& a = above[4 + 2 * plane + j];
                        const uint32_t end =
                            Vp8ReadBlockTokensOn<false>(d, probabilities, 2, l + a, factors.chromaDc,
                                                        factors.chromaAc, 0,
                                                        coefficients + (16 + plane * 4 + i * 2 + j) * 16);
                        l = a = end > 0 ? 1 : 0;
                        any = any || end > 0;
                        withAc |= uint32_t(end > 1) << (16 + plane * 4 + i * 2 + j);
                        withTokens |= uint32_t(end > 0) << (16 + plane * 4 + i * 2 + j);
                    }
            return any;
        }

        __attribute__((target("bmi2,lzcnt"))) bool Vp8ReadMacroblockTokensBmi(
            BoolDecoder& decoder, const uint8_t* probabilities, const DequantFactors& factors, bool hasSecondOrder,
            uint8_t* above, uint8_t* left, int16_t* coefficients, uint32_t& withAc, uint32_t& withTokens) noexcept
        {
            BoolDecoder local = decoder;
            const bool any = Vp8ReadMacroblockTokensOn(local, probabilities, factors, hasSecondOrder, above, left,
                                                       coefficients, withAc, withTokens);
            decoder = local;
            return any;
        }

        // The same body without special instructions, for processors that lack them and for when
        // the kernels are switched off. Its results must equal those of the BMI2 build.
        bool Vp8ReadMacroblockTokensPlain(BoolDecoder& decoder, const uint8_t* probabilities,
                                          const DequantFactors& factors, bool hasSecondOrder, uint8_t* above,
                                          uint8_t* left, int16_t* coefficients, uint32_t& withAc,
                                          uint32_t& withTokens) noexcept
        {
            BoolDecoder local = decoder;
            const bool any = Vp8ReadMacroblockTokensOn(local, probabilities, factors, hasSecondOrder, above, left,
                                                       coefficients, withAc, withTokens);
            decoder = local;
            return any;
        }
    }

    // Expects 24 blocks of 16 cleared coefficients, and 9 context entries each in above and left,
    // which it updates for the neighbours to come. False means that no block had a token, the
    // second-order one included. Both mask pointers may be null; bit n stands for block n.
    bool ReadMacroblockTokens(BoolDecoder& decoder, const uint8_t* probabilities, const DequantFactors& factors,
                              bool hasSecondOrder, uint8_t* above, uint8_t* left, int16_t* coefficients,
                              uint32_t* acBlocks, uint32_t* tokenBlocks) noexcept
    {
        static const bool bitInstructions = BitInstructionsAvailable();
        uint32_t withAc = 0;
        uint32_t withTokens = 0;
        const bool any =
            bitInstructions && VectorKernelsEnabled()
                ? Vp8ReadMacroblockTokensBmi(decoder, probabilities, factors, hasSecondOrder, above, left,
                                             coefficients, withAc, withTokens)
                : Vp8ReadMacroblockTokensPlain(decoder, probabilities, factors, hasSecondOrder, above, left,
                                               coefficients, withAc, withTokens);
        if (acBlocks != nullptr)
            *acBlocks = withAc;
        if (tokenBlocks != nullptr)
            *tokenBlocks = withTokens;
        return any;
    }

    void BoolDecoder::ReadKeyFrameModes(uint8_t* above, uint8_t* left, KeyFrameModes& modes) noexcept
    {
        // A 0 means that each of the 16 sub-blocks has its own mode. lumaMode is not written in
        // that case, so isSubblockPrediction has to be looked at first.
        if (!ReadBool(145))
        {
            modes.isSubblockPrediction = 1;
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                {
                    // The table is indexed by the mode above, then the mode to the left, with 9
                    // probabilities each: above 2 and left 1 start at (2 * 10 + 1) * 9 = 189.
                    const uint8_t* probabilities = KeyFrameSubblockModeProbabilities + (above[j] * 10 + left[i]) * 9;
                    const uint8_t mode = static_cast<uint8_t>(ReadTree(Vp8SubblockModeTree, probabilities));
                    modes.subblockModes[i * 4 + j] = mode;
                    // Stored at once, since the next sub-blocks to the right and below take their
                    // probabilities from it. After the loops the arrays hold the bottom row and
                    // the right column for the neighbouring macroblocks.
                    above[j] = mode;
                    left[i] = mode;
                }
        }
        else
        {
            modes.isSubblockPrediction = 0;
            if (!ReadBool(156))
                modes.lumaMode = static_cast<uint8_t>(ReadBool(163));
            else
                modes.lumaMode = static_cast<uint8_t>(2 + ReadBool(128));
            // A neighbour with sub-block modes still needs a context from this macroblock, so the
            // whole-block mode is entered as its sub-block equivalent: luma mode 1 becomes
            // sub-block mode 2.
            const uint8_t implied = Vp8ImpliedSubblockMode[modes.lumaMode];
            for (uint32_t i = 0; i < 4; ++i)
            {
                above[i] = implied;
                left[i] = implied;
            }
        }
        modes.chromaMode = static_cast<uint8_t>(ReadTree(Vp8ChromaModeTree, Vp8KeyFrameChromaProbabilities));
    }

    // Unlike on key frames, the sub-block modes use fixed probabilities and no neighbours, so
    // there are no above and left arrays to update. Here lumaMode is written in both cases and is
    // 4 for sub-block prediction.
    void BoolDecoder::ReadInterFrameIntraModes(const ProbabilityContext& context, KeyFrameModes& modes) noexcept
    {
        const int32_t luma = ReadTree(Vp8InterFrameLumaTree, context.lumaModes);
        modes.isSubblockPrediction = luma == 4 ? 1 : 0;
        modes.lumaMode = static_cast<uint8_t>(luma);
        if (modes.isSubblockPrediction)
            for (uint8_t& mode : modes.subblockModes)
                mode = static_cast<uint8_t>(ReadTree(Vp8SubblockModeTree, Vp8InterFrameSubblockProbabilities));
        modes.chromaMode = static_cast<uint8_t>(ReadTree(Vp8ChromaModeTree, context.chromaModes));
    }

    // Puts back the starting probabilities, so that a key frame does not depend on updates made by
    // earlier frames. It must run before the frame's own updates are read, or it would wipe them
    // out.
    void SetKeyFrameDefaults(ProbabilityContext& context) noexcept
    {
        std::memcpy(context.coefficients, DefaultCoefficientProbabilities, sizeof context.coefficients);
        std::memcpy(context.motionVectors, Vp8DefaultMotionVectorProbabilities, sizeof context.motionVectors);
        const uint8_t luma[4] = {112, 86, 140, 37};
        const uint8_t chroma[3] = {162, 101, 204};
        std::memcpy(context.lumaModes, luma, sizeof luma);
        std::memcpy(context.chromaModes, chroma, sizeof chroma);
    }

    // Each index is clamped after its delta is added, because the sum can leave the lookup tables:
    // 125 with a delta of 10 uses entry 127.
    void ComputeDequantFactors(int32_t q, const QuantIndices& indices, DequantFactors& factors) noexcept
    {
        factors.lumaDc = DcQuantLookup[ClampVp8Index(q + indices.lumaDcDelta, 127)];
        factors.lumaAc = AcQuantLookup[ClampVp8Index(q, 127)];
        factors.secondDc = 2 * DcQuantLookup[ClampVp8Index(q + indices.secondDcDelta, 127)];
        // Integer arithmetic rounds down: a table value of 4 gives 620 / 100 = 6, which the
        // minimum below raises to 8.
        factors.secondAc = AcQuantLookup[ClampVp8Index(q + indices.secondAcDelta, 127)] * 155 / 100;
        if (factors.secondAc < 8)
            factors.secondAc = 8;
        // The chroma DC index stops at 117, not 127, which caps this factor: q 120 with a delta of
        // 0 uses entry 117.
        factors.chromaDc = DcQuantLookup[ClampVp8Index(q + indices.chromaDcDelta, 117)];
        factors.chromaAc = AcQuantLookup[ClampVp8Index(q + indices.chromaAcDelta, 127)];
    }
}
