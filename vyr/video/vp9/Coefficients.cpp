#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/BlockParsing.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <algorithm>
#include <cstring>

namespace vyr::video::vp9::tokenparsing
{
    namespace
    {
        // The scans with their neighbour tables: 4x4, 8x8 and 16x16 each
        // default, row and column; 32x32 default only.
        struct ScanSet
        {
            int16_t neighbors[2 * (3 * (16 + 64 + 256) + 1024)];
            uint16_t reaches[3 * (16 + 64 + 256) + 1024];
            VP9Decoder::ScanOrder orders[4][3];

            ScanSet() noexcept
            {
                const int16_t* scans[4][3] = {
                    {tables::DefaultScan4x4, tables::RowScan4x4, tables::ColScan4x4},
                    {tables::DefaultScan8x8, tables::RowScan8x8, tables::ColScan8x8},
                    {tables::DefaultScan16x16, tables::RowScan16x16, tables::ColScan16x16},
                    {tables::DefaultScan32x32, tables::DefaultScan32x32, tables::DefaultScan32x32},
                };
                int16_t* next = neighbors;
                uint16_t* nextReach = reaches;
                for (uint32_t size = 0; size < 4; ++size)
                    for (uint32_t kind = 0; kind < 3; ++kind)
                    {
                        if (size == 3 && kind > 0)
                        {
                            orders[size][kind] = orders[size][0];
                            continue;
                        }
                        orders[size][kind] = {scans[size][kind], next, nextReach};
                        Build(scans[size][kind], size, kind, next);
                        BuildReach(scans[size][kind], size, nextReach);
                        next += 2 * (16u << (2 * size));
                        nextReach += 16u << (2 * size);
                    }
            }

            static void BuildReach(const int16_t* scan, uint32_t size, uint16_t* out) noexcept
            {
                const uint32_t n = 4u << size;
                uint32_t rows = 0;
                uint32_t columns = 0;
                for (uint32_t c = 0; c < n * n; ++c)
                {
                    const uint32_t position = uint32_t(scan[c]);
                    rows = std::max(rows, position / n + 1);
                    columns = std::max(columns, position % n + 1);
                    out[c] = uint16_t(rows << 8 | columns);
                }
            }

            // The two earlier positions whose tokens give a scan index's
            // context: above and left inside the block; a row scan looks
            // left only, a column scan above only; along the first row or
            // column the one neighbour there is.
            static void Build(const int16_t* scan, uint32_t size, uint32_t kind, int16_t* out) noexcept
            {
                const uint32_t n = 4u << size;
                out[0] = 0;
                out[1] = 0;
                for (uint32_t c = 1; c < n * n; ++c)
                {
                    const uint32_t position = uint32_t(scan[c]);
                    const uint32_t i = position / n;
                    const uint32_t j = position % n;
                    const int16_t above = int16_t((i - 1) * n + j);
                    const int16_t left = int16_t(i * n + j - 1);
                    int16_t a = above;
                    int16_t b = left;
                    if (i > 0 && j > 0)
                    {
                        if (kind == 2)
                            b = above;
                        else if (kind == 1)
                            a = left;
                    }
                    else if (i > 0)
                        b = above;
                    else
                        a = b = left;
                    out[2 * c] = a;
                    out[2 * c + 1] = b;
                }
            }
        };

        // Built at start-up rather than at the first call, so that the
        // lookup at every transform block tests no guard.
        const ScanSet g_scans;

        const ScanSet& Scans() noexcept
        {
            return g_scans;
        }
    }
}

namespace vyr::video::vp9
{
    const VP9Decoder::ScanOrder& VP9Decoder::GetScanOrder(uint32_t txSize, uint32_t txType) noexcept
    {
        using namespace tokenparsing;
        // Type 1 (ADST down the columns) scans rows first, type 2 columns first.
        const uint32_t kind = txType == 1 ? 1 : txType == 2 ? 2 : 0;
        return Scans().orders[txSize & 3][kind];
    }

    uint32_t VP9Decoder::IntraModeTransformType(uint32_t mode) noexcept
    {
        using namespace tokenparsing;
        return mode < 14 ? tables::Mode2TxfmMap[mode] : 0;
    }
}

namespace vyr::video::vp9::tokenparsing
{
    namespace
    {
        // The tables one block's tokens are read with.
        struct CoefficientTables
        {
            const uint8_t (*coefProbs)[6][3];
            uint32_t (*tokenCounts)[6][4];
            uint32_t (*moreCounts)[6];
            bool counting;
        };

        // The block's tokens through reader; returns the count of scan
        // positions read. Raster: each value goes to its place in the block
        // at out, which is zero beforehand, and zeros are not written;
        // otherwise out takes the values in scan order. The reader's state
        // is held in plain locals for the whole block and written back once:
        // kept in the decoder record (even a copy of it), the compiler sends
        // it back to the stack at every token, since the counts and values
        // stored could alias it.
        template <bool Raster, bool Counting>
        [[gnu::always_inline]] inline uint32_t DecodeCoefficientsOn(vp8::BoolDecoder& reader,
                                                                     const CoefficientTables& blockTables,
                                                                     uint32_t txSize, uint32_t ctx,
                                                                     const VP9Decoder::ScanOrder& scanOrder,
                                                                     const int16_t dequantisers[2],
                                                                     int16_t* out) noexcept
        {
            const uint8_t(*coefProbs)[6][3] = blockTables.coefProbs;
            uint32_t(*tokenCounts)[6][4] = blockTables.tokenCounts;
            uint32_t(*moreCounts)[6] = blockTables.moreCounts;
            const uint32_t max = 16u << (2 * txSize);
            const uint8_t* bands = txSize == 0 ? tables::CoefBand4x4 : tables::CoefBand8x8Plus;
            const int16_t* scan = scanOrder.scan;
            const int16_t* neighbors = scanOrder.neighbors;
            const uint32_t shift = txSize == 3 ? 1 : 0;
            const int32_t dcDequantiser = dequantisers[0];
            const int32_t acDequantiser = dequantisers[1];

            const uint8_t* position = reader.position;
            const uint8_t* const end = reader.end;
            uint64_t value = reader.value;
            int32_t bitPosition = reader.bitPosition;
            uint32_t rangeMinusOne = reader.rangeMinusOne;
            uint8_t endReached = reader.endReached;
            const auto read = [&](uint32_t probability) __attribute__((always_inline)) {
                return vp8::BoolDecoder::ReadBoolOn(position, end, value, bitPosition, rangeMinusOne, endReached,
                                                    probability);
            };
            // For the bits that only go into the value (extra bits, sign).
            const auto readValueBit = [&](uint32_t probability) __attribute__((always_inline)) {
                return vp8::BoolDecoder::ReadBoolSelectOn(position, end, value, bitPosition, rangeMinusOne,
                                                          endReached, probability);
            };

            // Energy class of the token at each position decoded so far.
            uint8_t cache[1024];
            int32_t dq = dcDequantiser;
            uint32_t i = 0;
            for (;;)
            {
                uint32_t band = bands[i];
                const uint8_t* p = coefProbs[band][ctx];
                if (Counting)
                    ++moreCounts[band][ctx];
                if (!read(p[0]))
                {
                    if (Counting)
                        ++tokenCounts[band][ctx][3];
                    break;
                }
                // A run of zeros reads no end-of-block decision between them.
                bool full = false;
                while (!read(p[1]))
                {
                    if (Counting)
                        ++tokenCounts[band][ctx][0];
                    cache[scan[i]] = 0;
                    if (!Raster)
                        out[i] = 0;
                    dq = acDequantiser;
                    if (++i == max)
                    {
                        full = true;
                        break;
                    }
                    ctx = (1u + cache[neighbors[2 * i]] + cache[neighbors[2 * i + 1]]) >> 1;
                    band = bands[i];
                    p = coefProbs[band][ctx];
                }
                if (full)
                    break;
                // Tokens 1 (ONE) to 10 (CAT6): the rest of the token tree is
                // read with the pareto row of p[2].
                uint32_t token = 1;
                if (read(p[2]))
                {
                    const uint8_t* pareto = tables::ParetoRows[p[2] - 1];
                    if (!read(pareto[0]))
                        token = !read(pareto[1]) ? 2 : read(pareto[2]) ? 4 : 3;
                    else if (!read(pareto[3]))
                        token = read(pareto[4]) ? 6 : 5;
                    else if (!read(pareto[5]))
                        token = read(pareto[6]) ? 8 : 7;
                    else
                        token = read(pareto[7]) ? 10 : 9;
                }
                if (Counting)
                    ++tokenCounts[band][ctx][token == 1 ? 1 : 2];
                int32_t magnitude = int32_t(token);
                if (token >= 5)
                {
                    // Categories 1 to 6: a base and extra bits.
                    const uint8_t* extra = tables::ExtraBits[token];
                    const uint8_t* probabilities = tables::CatProbs[extra[0]];
                    int32_t bits = 0;
                    for (uint32_t e = 0; e < extra[1]; ++e)
                        bits = (bits << 1) | int32_t(readValueBit(probabilities[e]));
                    magnitude = int32_t(extra[2]) + bits;
                }
                const uint8_t energy = tables::EnergyClass[token];
                const uint32_t at = uint32_t(scan[i]);
                cache[at] = energy;
                const int32_t v = vp8::BoolDecoder::ApplySign((magnitude * dq) >> shift, readValueBit(128));
                // Values beyond 16 bits wrap, as the format's decoders store them.
                out[Raster ? at : i] = int16_t(uint16_t(uint32_t(v)));
                dq = acDequantiser;
                if (++i == max)
                    break;
                ctx = (1u + cache[neighbors[2 * i]] + cache[neighbors[2 * i + 1]]) >> 1;
            }

            reader.position = position;
            reader.value = value;
            reader.bitPosition = bitPosition;
            reader.rangeMinusOne = rangeMinusOne;
            reader.endReached = endReached;
            return i;
        }

        // The reader built for the block's store and for whether the frame
        // counts its tokens.
        [[gnu::always_inline]] inline uint32_t DecodeCoefficientsOfKind(
            vp8::BoolDecoder& reader, const CoefficientTables& blockTables, uint32_t txSize, uint32_t ctx,
            const VP9Decoder::ScanOrder& scanOrder, const int16_t dequantisers[2], int16_t* out, bool raster) noexcept
        {
            if (raster)
                return blockTables.counting
                           ? DecodeCoefficientsOn<true, true>(reader, blockTables, txSize, ctx, scanOrder, dequantisers, out)
                           : DecodeCoefficientsOn<true, false>(reader, blockTables, txSize, ctx, scanOrder, dequantisers,
                                                               out);
            return blockTables.counting
                       ? DecodeCoefficientsOn<false, true>(reader, blockTables, txSize, ctx, scanOrder, dequantisers, out)
                       : DecodeCoefficientsOn<false, false>(reader, blockTables, txSize, ctx, scanOrder, dequantisers, out);
        }

        // The same reader where the processor has BMI2 and LZCNT: the
        // decoder's shifts by a variable count and its count of leading
        // zeros are one instruction each there.
        __attribute__((target("bmi2,lzcnt"))) uint32_t DecodeCoefficientsBmi(
            vp8::BoolDecoder& reader, const CoefficientTables& blockTables, uint32_t txSize, uint32_t ctx,
            const VP9Decoder::ScanOrder& scanOrder, const int16_t dequantisers[2], int16_t* out, bool raster) noexcept
        {
            return DecodeCoefficientsOfKind(reader, blockTables, txSize, ctx, scanOrder, dequantisers, out, raster);
        }

        uint32_t DecodeCoefficientsPlain(vp8::BoolDecoder& reader, const CoefficientTables& blockTables, uint32_t txSize,
                                         uint32_t ctx, const VP9Decoder::ScanOrder& scanOrder,
                                         const int16_t dequantisers[2], int16_t* out, bool raster) noexcept
        {
            return DecodeCoefficientsOfKind(reader, blockTables, txSize, ctx, scanOrder, dequantisers, out, raster);
        }

        // Whether the processor has BMI2 and LZCNT, asked once at start-up.
        const bool g_bitInstructions = vp8::BitInstructionsAvailable();

        // One transform block's tokens with the frame's tables, through the
        // reader the processor and the vector kernels' switch choose (the
        // switch turns this path off too, so that tests compare both).
        [[gnu::always_inline]] inline uint32_t ReadBlockCoefficients(VP9Decoder::FrameJob& job,
                                                                      VP9Decoder::FrameJob::Tile& tile,
                                                                      uint32_t planeType, uint32_t isInter,
                                                                      uint32_t txSize, uint32_t ctx,
                                                                      const VP9Decoder::ScanOrder& scanOrder,
                                                                      const int16_t dequantisers[2], int16_t* out,
                                                                      bool raster) noexcept
        {
            const CoefficientTables blockTables{job.probabilities.coefProbs[txSize][planeType][isInter],
                                                tile.counts.coef[txSize][planeType][isInter],
                                                tile.counts.eobBranch[txSize][planeType][isInter], job.adapt};
            return g_bitInstructions && VectorKernelsEnabled()
                       ? DecodeCoefficientsBmi(tile.reader, blockTables, txSize, ctx, scanOrder, dequantisers, out,
                                               raster)
                       : DecodeCoefficientsPlain(tile.reader, blockTables, txSize, ctx, scanOrder, dequantisers, out,
                                                 raster);
        }
    }
}

namespace vyr::video::vp9
{
    uint32_t VP9Decoder::FrameJob::DecodeCoefficients(Tile& tile, uint32_t planeType, uint32_t isInter,
                                                      uint32_t txSize, uint32_t ctx, const ScanOrder& scanOrder,
                                                      const int16_t dequantisers[2], int16_t* out, bool raster)
    {
        return tokenparsing::ReadBlockCoefficients(*this, tile, planeType, isInter, txSize, ctx, scanOrder,
                                                   dequantisers, out, raster);
    }

    uint32_t VP9Decoder::FrameJob::DecodeTransformTokens(Tile& tile, const BlockPosition& position,
                                                         const BlockInfo& info, uint32_t plane, uint32_t txSize,
                                                         uint32_t x, uint32_t y, const ScanOrder& scanOrder,
                                                         uint32_t maxW, uint32_t maxH)
    {
        using namespace tokenparsing;
        const uint32_t ss = plane > 0 ? 1 : 0;
        const uint32_t k = 1u << txSize;
        uint8_t* above = aboveNonzeroContext[plane].Data() + ((position.miCol * 2) >> ss) + x;
        uint8_t* left = tile.leftNonzeroContext[plane] + ((((position.miRow * 2) & 15) >> ss) + y);
        const uint32_t ctx =
            (parsing::AnyContextSet(above, txSize) ? 1 : 0) + (parsing::AnyContextSet(left, txSize) ? 1 : 0);

        // Room for a whole block and its count; the store at least doubles
        // so that a tile's growth stays linear. A raster store's room past
        // its entries is zero.
        const uint64_t size = 16u << (2 * txSize);
        const uint64_t need = size + 1;
        const bool raster = tile.RasterStore();
        if (tile.coefficientWrite + need > tile.coefficients.Count())
        {
            const uint64_t had = tile.coefficients.Count();
            const uint64_t grown = std::max(tile.coefficientWrite + need, 2 * had);
            tile.coefficients.Reserve(grown);
            tile.coefficients.SetCount(grown);
            if (raster)
                std::memset(tile.coefficients.Data() + had, 0, (grown - had) * sizeof(int16_t));
        }
        int16_t* store = tile.coefficients.Data() + tile.coefficientWrite;
        const uint32_t planeType = plane > 0 ? 1 : 0;
        const uint32_t n =
            tokenparsing::ReadBlockCoefficients(*this, tile, planeType, info.refFrame[0] > 0 ? 1 : 0, txSize, ctx,
                                                scanOrder, dequant[info.segmentId & 7][planeType], store + 1, raster);
        store[0] = int16_t(n);
        tile.coefficientWrite += (raster ? size : uint64_t(n)) + 1;

        // Flags past the frame's edge stay clear even when the block has
        // coefficients, so that blocks beyond the edge see no context.
        const uint8_t flag = n > 0 ? 1 : 0;
        parsing::FillContext(above, flag, k);
        parsing::FillContext(left, flag, k);
        if (flag != 0 && position.toRightEdge < 0 && k > maxW - x)
            std::memset(above + (maxW - x), 0, k - (maxW - x));
        if (flag != 0 && position.toBottomEdge < 0 && k > maxH - y)
            std::memset(left + (maxH - y), 0, k - (maxH - y));
        return n;
    }
}
