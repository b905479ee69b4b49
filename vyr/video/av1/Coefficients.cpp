// The residual walk of a block (64x64 chunks, planes, the transform tree of
// inter luma) and the coefficients of each transform block, appended still
// quantised to the tile's coefficient stream in the order reconstruction
// consumes them.

#include "vyr/video/av1/TileDecoder.h"

#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/TileReconstructor.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace coeff_detail
    {
        // The class values index the neighbour offset tables in ReadCoefficients, so they must
        // keep the order of those tables. The stride is 32 columns plus 4 spare ones, so a
        // neighbour read past the right edge finds a zero.
        constexpr uint32_t ClassTwoD = 0;
        constexpr uint32_t ClassHorizontal = 1;
        constexpr uint32_t ClassVertical = 2;
        constexpr uint32_t LevelMapStride = 36;

        // Types 10 to 15 transform one dimension only and alternate, even ones vertical and odd
        // ones horizontal; the lower types count as two-dimensional.
        uint32_t TxClass(uint32_t txType) noexcept
        {
            if (txType == 10 || txType == 12 || txType == 14)
                return ClassVertical;
            if (txType == 11 || txType == 13 || txType == 15)
                return ClassHorizontal;
            return ClassTwoD;
        }

        // The transform size of exactly w x h samples.
        uint32_t FindTxSize(int32_t w, int32_t h) noexcept
        {
            for (uint32_t size = 0; size < 19; ++size)
                if (tables::Tx_Width[size] == w && tables::Tx_Height[size] == h)
                    return size;
            return 0;
        }

        // Grows the stream by n words, at least doubling its capacity.
        int32_t* GrowStream(core::Array<int32_t>& stream, uint64_t n)
        {
            // With 10 words in use, a capacity of 12 and n = 5, 15 words are needed and 24 are
            // reserved. Data is read only after Resize, so the returned pointer refers to the
            // grown storage.
            const uint64_t needed = stream.Count() + n;
            if (needed > stream.Capacity())
                stream.Reserve(std::max(needed, stream.Capacity() * 2));
            const uint64_t start = stream.Count();
            stream.Resize(needed);
            return stream.Data() + start;
        }
    }

    using namespace coeff_detail;

    // Zeroes the neighbour contexts under the block's columns and rows, so later transforms see it
    // as having no coefficients. The ranges are not cut at the frame edge, so the arrays need room
    // for a block that hangs over it.
    void TileDecoder::ResetBlockContext(const BlockInfo& block)
    {
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[block.MiSize];
        const uint32_t planes = block.HasChroma ? 3 : 1;
        for (uint32_t plane = 0; plane < planes; ++plane)
        {
            const int32_t subX = plane ? int32_t(sequence.subsampling_x) : 0;
            const int32_t subY = plane ? int32_t(sequence.subsampling_y) : 0;
            const int32_t aboveBase = tile.MiColStart >> subX;
            const int32_t leftBase = tile.MiRowStart >> subY;
            // Shifting both ends handles narrow blocks with subsampled chroma: one unit at column
            // 5 gives the range 5 >> 1 = 2 up to 6 >> 1 = 3, which is one chroma entry.
            for (int32_t i = block.MiCol >> subX; i < ((block.MiCol + bw4) >> subX); ++i)
            {
                aboveLevelContext[plane][i - aboveBase] = 0;
                aboveDcContext[plane][i - aboveBase] = 0;
            }
            for (int32_t i = block.MiRow >> subY; i < ((block.MiRow + bh4) >> subY); ++i)
            {
                leftLevelContext[plane][i - leftBase] = 0;
                leftDcContext[plane][i - leftBase] = 0;
            }
        }
    }

    // Visits the chunks in raster order and finishes luma before chroma in each. That order is the
    // order of the symbols in the bitstream, and PlaneTxType also needs the luma types to be there
    // when inter chroma asks for them.
    void TileDecoder::Residual(BlockInfo& block)
    {
        const int32_t bw = 4 * tables::Num_4x4_Blocks_Wide[block.MiSize];
        const int32_t bh = 4 * tables::Num_4x4_Blocks_High[block.MiSize];
        const int32_t widthChunks = std::max(1, bw >> 6);
        const int32_t heightChunks = std::max(1, bh >> 6);
        // A block with a side above 64 is walked chunk by chunk, so the chunk's size and not the
        // block's bounds the transform loops below. A 128x64 block has two chunks, a 64x16 block
        // one with its own size.
        const uint32_t sizeChunk = widthChunks > 1 || heightChunks > 1 ? 12u : block.MiSize;
        const uint32_t planes = block.HasChroma ? 3 : 1;
        for (int32_t chunkY = 0; chunkY < heightChunks; ++chunkY)
            for (int32_t chunkX = 0; chunkX < widthChunks; ++chunkX)
            {
                const int32_t rowChunk = block.MiRow + (chunkY << 4);
                const int32_t colChunk = block.MiCol + (chunkX << 4);
                for (uint32_t plane = 0; plane < planes; ++plane)
                {
                    const uint32_t subX = plane ? sequence.subsampling_x : 0;
                    const uint32_t subY = plane ? sequence.subsampling_y : 0;
                    uint32_t txSize = block.TxSize;
                    if (Lossless)
                        txSize = 0;
                    else if (plane)
                    {
                        const uint32_t uvTx =
                            tables::Max_Tx_Size_Rect[tables::Subsampled_Size[block.MiSize][subX][subY]];
                        // Chroma takes the largest transform that fits its subsampled block, but a
                        // side of 64 is cut to 32. A 128x128 block in 4:2:0 has 64x64 chroma, so
                        // it uses 32x32 transforms, one in each chunk.
                        txSize = uvTx;
                        if (tables::Tx_Width[uvTx] == 64 || tables::Tx_Height[uvTx] == 64)
                            txSize = tables::Tx_Width[uvTx] == 16 ? 9 : tables::Tx_Height[uvTx] == 16 ? 10 : 3;
                    }
                    const int32_t stepX = tables::Tx_Width[txSize] >> 2;
                    const int32_t stepY = tables::Tx_Height[txSize] >> 2;
                    const uint32_t planeSize = tables::Subsampled_Size[sizeChunk][subX][subY];
                    const int32_t num4x4W = tables::Num_4x4_Blocks_Wide[planeSize];
                    const int32_t num4x4H = tables::Num_4x4_Blocks_High[planeSize];
                    // Inter luma may mix transform sizes within a block, so it goes through the
                    // tree; the other cases use one size for the whole plane.
                    if (block.is_inter && !Lossless && plane == 0)
                    {
                        TransformTree(block, (colChunk >> subX) * 4, (rowChunk >> subY) * 4, num4x4W * 4, num4x4H * 4);
                        continue;
                    }
                    const int32_t baseX = (block.MiCol >> subX) * 4;
                    const int32_t baseY = (block.MiRow >> subY) * 4;
                    // x and y count units of 4 samples inside the chunk. With horizontal
                    // subsampling, the second chunk starts (1 << 4) >> 1 = 8 units, or 32 chroma
                    // samples, to the right of the first.
                    for (int32_t y = 0; y < num4x4H; y += stepY)
                        for (int32_t x = 0; x < num4x4W; x += stepX)
                            TransformBlock(block, plane, baseX + 4 * (x + ((chunkX << 4) >> subX)),
                                           baseY + 4 * (y + ((chunkY << 4) >> subY)), txSize);
                }
            }
    }

    // Splits an area until it fits the transform size stored for its top left unit, then reads it
    // as one transform. Parts that start outside the frame read nothing.
    void TileDecoder::TransformTree(BlockInfo& block, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // Each call halves w or h, which start at most 64, so the depth is
        // at most six.
        if (x >= int32_t(header.MiCols) * 4 || y >= int32_t(header.MiRows) * 4)
            return;
        const uint32_t lumaTx = frame.InterTxSizes[int64_t(y >> 2) * header.MiCols + (x >> 2)];
        if (w <= tables::Tx_Width[lumaTx] && h <= tables::Tx_Height[lumaTx])
        {
            TransformBlock(block, 0, x, y, FindTxSize(w, h));
            return;
        }
        // The longer side is halved first, and a square is cut into quarters from left to right,
        // then down. With 16x16 stored throughout, a 64x64 area becomes four 32x32 areas, then
        // sixteen transforms. Another order would take symbols for the wrong area.
        if (w > h)
        {
            TransformTree(block, x, y, w / 2, h);
            TransformTree(block, x + w / 2, y, w / 2, h);
        }
        else if (w < h)
        {
            TransformTree(block, x, y, w, h / 2);
            TransformTree(block, x, y + h / 2, w, h / 2);
        }
        else
        {
            TransformTree(block, x, y, w / 2, h / 2);
            TransformTree(block, x + w / 2, y, w / 2, h / 2);
            TransformTree(block, x, y + h / 2, w / 2, h / 2);
            TransformTree(block, x + w / 2, y + h / 2, w / 2, h / 2);
        }
    }

    // Records the transform size over the units it covers, then reads its coefficients unless the
    // block is skipped.
    void TileDecoder::TransformBlock(BlockInfo& block, uint32_t plane, int32_t x, int32_t y, uint32_t txSize)
    {
        const uint32_t subX = plane ? sequence.subsampling_x : 0;
        const uint32_t subY = plane ? sequence.subsampling_y : 0;
        const int32_t maxX = (int32_t(header.MiCols) * 4) >> subX;
        const int32_t maxY = (int32_t(header.MiRows) * 4) >> subY;
        // A transform that starts outside the frame has no symbols and adds no word to the stream.
        if (x >= maxX || y >= maxY)
            return;
        const int32_t x4 = x >> 2;
        const int32_t y4 = y >> 2;
        const int32_t planeCols = int32_t(header.MiCols) >> subX;
        const int32_t planeRows = int32_t(header.MiRows) >> subY;
        // A transform may start inside the frame and end outside it. The cut ends keep the fill
        // below from running on into the next row of the grid.
        const int32_t rowEnd = std::min(planeRows, y4 + (tables::Tx_Height[txSize] >> 2));
        const int32_t colEnd = std::min(planeCols, x4 + (tables::Tx_Width[txSize] >> 2));
        uint8_t* sizes = frame.txSizes[plane];
        // The size grid is optional for each plane. It is filled for skipped blocks too, since the
        // fill comes before the test of skip.
        if (sizes)
            for (int32_t r = y4; r < rowEnd; ++r)
                std::fill(sizes + r * frame.txSizeStride[plane] + x4, sizes + r * frame.txSizeStride[plane] + colEnd,
                          uint8_t(txSize));
        // A skipped block adds nothing to the stream, not even the single 0 that a transform read
        // as empty adds.
        if (!block.skip)
            ReadCoefficients(block, plane, x4, y4, txSize);
    }

    // Gives the type a transform is decoded with. Luma looks it up in frame.TxTypes, inter chroma
    // borrows it from luma, and intra chroma derives it from the prediction mode, so chroma has no
    // type of its own in the bitstream.
    uint32_t TileDecoder::PlaneTxType(const BlockInfo& block, uint32_t plane, uint32_t txSize, int32_t x4, int32_t y4) const
        noexcept
    {
        // Transforms with a side of 64 have only type 0.
        if (Lossless || tables::Tx_Size_Sqr_Up[txSize] > 3)
            return 0;
        const int64_t miCols = header.MiCols;
        if (plane == 0)
            return frame.TxTypes[y4 * miCols + x4];
        const uint32_t set = TxSet(block, txSize);
        uint32_t type;
        if (block.is_inter)
        {
            // A chroma block can span several small luma blocks, and the lower bound keeps the
            // lookup in the current one. At column 5, chroma unit 2 maps back to luma column 4, so
            // 5 is used.
            const int64_t x = std::max<int64_t>(block.MiCol, int64_t(x4) << sequence.subsampling_x);
            const int64_t y = std::max<int64_t>(block.MiRow, int64_t(y4) << sequence.subsampling_y);
            type = frame.TxTypes[y * miCols + x];
            // The luma type may not be allowed at the chroma transform's size, and then type 0
            // stands in for it.
            return tables::Tx_Type_In_Set_Inter[set][type] ? type : 0;
        }
        type = tables::Mode_To_Txfm[block.UVMode];
        return tables::Tx_Type_In_Set_Intra[set][type] ? type : 0;
    }

    // Reads one transform in this order: the all-zero flag, the luma type, the end position, the
    // levels from last to first, then signs and remainders from first to last. It appends a header
    // word and the values in scan order, updates the neighbour contexts, and returns the number of
    // scan positions coded, 0 for an empty transform.
    uint32_t TileDecoder::ReadCoefficients(BlockInfo& block, uint32_t plane, int32_t x4, int32_t y4, uint32_t txSize)
    {
        const uint32_t subX = plane ? sequence.subsampling_x : 0;
        const uint32_t subY = plane ? sequence.subsampling_y : 0;
        const int32_t w4 = tables::Tx_Width[txSize] >> 2;
        const int32_t h4 = tables::Tx_Height[txSize] >> 2;
        // The mean of the square sizes within and around the transform, rounded up: 8x16 gives (1
        // + 2 + 1) >> 1 = 2, and 4x16 gives (0 + 2 + 1) >> 1 = 1.
        const uint32_t txSzCtx = (tables::Tx_Size_Sqr[txSize] + tables::Tx_Size_Sqr_Up[txSize] + 1) >> 1;
        const uint32_t ptype = plane > 0;
        const int32_t maxX4 = int32_t(header.MiCols) >> subX;
        const int32_t maxY4 = int32_t(header.MiRows) >> subY;
        // The contexts of the transform's columns and rows, relative to the
        // tile's first column and row, and how many lie inside the plane.
        uint8_t* aboveLevel = aboveLevelContext[plane].Data() + (x4 - (tile.MiColStart >> subX));
        uint8_t* aboveDc = aboveDcContext[plane].Data() + (x4 - (tile.MiColStart >> subX));
        uint8_t* leftLevel = leftLevelContext[plane].Data() + (y4 - (tile.MiRowStart >> subY));
        uint8_t* leftDc = leftDcContext[plane].Data() + (y4 - (tile.MiRowStart >> subY));
        const int32_t insideW = std::min(w4, maxX4 - x4);
        const int32_t insideH = std::min(h4, maxY4 - y4);

        const uint32_t residualSize = tables::Subsampled_Size[block.MiSize][subX][subY];
        const int32_t bw = 4 * tables::Num_4x4_Blocks_Wide[residualSize];
        const int32_t bh = 4 * tables::Num_4x4_Blocks_High[residualSize];
        const int32_t w = tables::Tx_Width[txSize];
        const int32_t h = tables::Tx_Height[txSize];
        uint32_t ctx;
        if (plane == 0)
        {
            uint32_t top = 0;
            uint32_t leftMax = 0;
            for (int32_t k = 0; k < insideW; ++k)
                top = std::max<uint32_t>(top, aboveLevel[k]);
            for (int32_t k = 0; k < insideH; ++k)
                leftMax = std::max<uint32_t>(leftMax, leftLevel[k]);
            // Luma uses contexts 0 to 6. A transform as large as its block takes 0; otherwise the
            // largest levels above and to the left decide. With 2 above and 9 on the left, the
            // larger exceeds 3 and the smaller does not, which gives 5.
            if (bw == w && bh == h)
                ctx = 0;
            else if (top == 0 && leftMax == 0)
                ctx = 1;
            else if (top == 0 || leftMax == 0)
                ctx = 2 + uint32_t(std::max(top, leftMax) > 3);
            else if (std::max(top, leftMax) <= 3)
                ctx = 4;
            else if (std::min(top, leftMax) <= 3)
                ctx = 5;
            else
                ctx = 6;
        }
        else
        {
            uint32_t aboveAny = 0;
            uint32_t leftAny = 0;
            for (int32_t k = 0; k < insideW; ++k)
                aboveAny |= uint32_t(aboveLevel[k]) | aboveDc[k];
            for (int32_t k = 0; k < insideH; ++k)
                leftAny |= uint32_t(leftLevel[k]) | leftDc[k];
            // Chroma uses contexts 7 to 12. Coefficients above only, in a block larger than the
            // transform, give 7 + 1 + 0 + 3 = 11.
            ctx = 7 + uint32_t(aboveAny != 0) + uint32_t(leftAny != 0) + (bw * bh > w * h ? 3 : 0);
        }
        const int64_t miCols = header.MiCols;
        if (Bool(cdf::TxbSkipCdf + (txSzCtx * 13 + ctx) * 3))
        {
            // Inter chroma reads these types later, so an empty luma transform must store 0 in
            // place of whatever the grid held. The fill stops at the frame edge because the grid's
            // rows are only MiCols wide.
            if (plane == 0)
                for (int32_t r = 0; r < insideH; ++r)
                    std::fill(frame.TxTypes + (y4 + r) * miCols + x4, frame.TxTypes + (y4 + r) * miCols + x4 + insideW,
                              uint8_t(0));
            // Unlike the type grid, the contexts are written over the transform's full size, even
            // past the frame edge; the reads above stop at insideW and insideH.
            std::memset(aboveLevel, 0, size_t(w4));
            std::memset(aboveDc, 0, size_t(w4));
            std::memset(leftLevel, 0, size_t(h4));
            std::memset(leftDc, 0, size_t(h4));
            // The single 0 is a header with no coefficients, so this transform still has its place
            // in the stream.
            GrowStream(tile.coefficients, 1)[0] = 0;
            return 0;
        }

        // Must come before PlaneTxType, which takes the luma type from frame.TxTypes.
        if (plane == 0)
            ReadTxType(block, x4, y4, txSize);
        const uint32_t txType = PlaneTxType(block, plane, txSize, x4, y4);
        const uint32_t txClass = TxClass(txType);
        const uint16_t* scan = GetScan(txSize, txType);

        // eob.
        const uint32_t eobMultisize =
            std::min<uint32_t>(tables::Tx_Width_Log2[txSize], 5) + std::min<uint32_t>(tables::Tx_Height_Log2[txSize], 5) - 4;
        const uint32_t eobCtx = txClass == ClassTwoD ? 0 : 1;
        uint32_t eobPt;
        // The selector is 0 for 4x4 (2 + 2 - 4) and 6 for 32x32. Sides of 64 count as 32, so 64x64
        // gives 6 as well. Each step doubles the number of positions and adds one symbol; the two
        // largest cases do not depend on the class.
        switch (eobMultisize)
        {
        case 0: eobPt = Symbol(cdf::EobPt16Cdf + (ptype * 2 + eobCtx) * 6, 5); break;
        case 1: eobPt = Symbol(cdf::EobPt32Cdf + (ptype * 2 + eobCtx) * 7, 6); break;
        case 2: eobPt = Symbol(cdf::EobPt64Cdf + (ptype * 2 + eobCtx) * 8, 7); break;
        case 3: eobPt = Symbol(cdf::EobPt128Cdf + (ptype * 2 + eobCtx) * 9, 8); break;
        case 4: eobPt = Symbol(cdf::EobPt256Cdf + (ptype * 2 + eobCtx) * 10, 9); break;
        case 5: eobPt = Symbol(cdf::EobPt512Cdf + ptype * 11, 10); break;
        default: eobPt = Symbol(cdf::EobPt1024Cdf + ptype * 12, 11); break;
        }
        // The symbol names a range of end positions: 1 and 2 stand for themselves, 3 starts at 3,
        // 4 at 5 and 5 at 9.
        eobPt += 1;
        uint32_t eob = eobPt < 2 ? eobPt : (1u << (eobPt - 2)) + 1;
        // The offset in the range comes highest bit first, and only that first bit has an adaptive
        // CDF. For eobPt 5 the bits add 4, 2 and 1 to 9, which reaches 9 to 16.
        if (eobPt >= 3)
        {
            if (Bool(cdf::EobExtraCdf + ((txSzCtx * 2 + ptype) * 9 + eobPt - 3) * 3))
                eob += 1u << (eobPt - 3);
            for (uint32_t i = 1; i < eobPt - 2; ++i)
                if (Literal(1))
                    eob += 1u << (eobPt - 3 - i);
        }

        // Levels in reverse scan order, with the level map for the contexts.
        const uint32_t adjusted = tables::Adjusted_Tx_Size[txSize];
        // The adjusted size has its sides of 64 cut to 32, since only that corner is coded.
        // Positions, rows and columns below refer to this size.
        const uint32_t bwl = tables::Tx_Width_Log2[adjusted];
        const uint32_t height = tables::Tx_Height[adjusted];
        const uint32_t area = height << bwl;
        uint8_t* map = levelMap.Data();
        // Four rows more than the transform has are cleared, so neighbours below the last row read
        // as zero.
        std::memset(map, 0, (height + 4) * LevelMapStride);
        int32_t* levelAt = levels.Data();
        const uint32_t baseCdf = cdf::CoeffBaseCdf + (txSzCtx * 2 + ptype) * 42 * 5;
        // The CDFs for the larger levels are shared by the two largest size contexts, hence the
        // limit of 3.
        const uint32_t brCdf = cdf::CoeffBrCdf + (std::min(txSzCtx, 3u) * 2 + ptype) * 21 * 5;
        // The neighbours' places in the level map, taken once per block into
        // locals: read from the tables inside the loop they were loaded again
        // after every store into the map, which may alias them.
        uint32_t sigOffsets[5];
        for (uint32_t k = 0; k < 5; ++k)
            sigOffsets[k] = tables::Sig_Ref_Diff_Offset[txClass][k][0] * LevelMapStride +
                            tables::Sig_Ref_Diff_Offset[txClass][k][1];
        uint32_t magOffsets[3];
        for (uint32_t k = 0; k < 3; ++k)
            magOffsets[k] = tables::Mag_Ref_Offset_With_Tx_Class[txClass][k][0] * LevelMapStride +
                            tables::Mag_Ref_Offset_With_Tx_Class[txClass][k][1];
        // The loop decodes through a copy of the symbol decoder that never
        // leaves it, so its state stays in registers: the member's would be
        // stored and loaded again around every store into the level map,
        // whose bytes may alias anything.
        SymbolDecoder decoder = symbols;
        uint16_t* const cdfValues = cdfs.At(0);
        // Runs from the last coefficient back to the first, because the contexts look at
        // neighbours to the right and below, which come later in the scan. eob is at least 1 here.
        for (uint32_t c = eob; c-- > 0;)
        {
            const uint32_t pos = scan[c];
            const uint32_t row = pos >> bwl;
            const uint32_t col = pos - (row << bwl);
            const uint8_t* here = map + row * LevelMapStride + col;
            uint32_t level;
            // The last coefficient cannot be zero, so it has three symbols for levels 1 to 3. Its
            // context depends on how far along the scan it lies: in an area of 64, positions 1 to
            // 8 give 1, 9 to 16 give 2, and later ones 3.
            if (c == eob - 1)
            {
                const uint32_t eobBaseCtx = c == 0 ? 0 : c <= area / 8 ? 1 : c <= area / 4 ? 2 : 3;
                level = decoder.DecodeSymbolOf<3>(cdfValues + cdf::CoeffBaseEobCdf +
                                                  ((txSzCtx * 2 + ptype) * 4 + eobBaseCtx) * 4) +
                        1;
            }
            else
            {
                // Each neighbour counts for at most 3: levels 5, 1, 0, 0 and 2 sum to 6, and (6 +
                // 1) >> 1 gives 3. The position then selects the group of contexts.
                uint32_t mag = 0;
                for (uint32_t k = 0; k < 5; ++k)
                    mag += std::min<uint32_t>(here[sigOffsets[k]], 3);
                uint32_t baseCtx = std::min((mag + 1) >> 1, 4u);
                if (txClass == ClassTwoD)
                    baseCtx = pos == 0 ? 0
                                       : baseCtx + tables::Coeff_Base_Ctx_Offset[txSize][std::min(row, 4u)][std::min(col, 4u)];
                else
                    baseCtx += tables::Coeff_Base_Pos_Ctx_Offset[std::min(txClass == ClassVertical ? row : col, 2u)];
                level = decoder.DecodeSymbolOf<4>(cdfValues + baseCdf + baseCtx * 5);
            }
            // Level 3 means 3 or more. Up to four further symbols add 0 to 3 each, and one below 3
            // ends the level: 3, then 3 and 1, gives 7. The highest result is 15.
            if (level > 2)
            {
                uint32_t mag = 0;
                for (uint32_t k = 0; k < 3; ++k)
                    mag += here[magOffsets[k]];
                mag = std::min((mag + 1) >> 1, 6u);
                // Position 0, the places near the origin and the rest have seven contexts each, so
                // the highest is 14 + 6 = 20, the last of the 21 in the table.
                uint32_t brCtx;
                if (pos == 0)
                    brCtx = mag;
                else if (txClass == ClassTwoD)
                    brCtx = mag + (row < 2 && col < 2 ? 7 : 14);
                else if (txClass == ClassHorizontal)
                    brCtx = mag + (col == 0 ? 7 : 14);
                else
                    brCtx = mag + (row == 0 ? 7 : 14);
                for (uint32_t k = 0; k < 4; ++k)
                {
                    const uint32_t br = decoder.DecodeSymbolOf<4>(cdfValues + brCdf + brCtx * 5);
                    level += br;
                    if (br < 3)
                        break;
                }
            }
            // levels is not cleared between transforms. The second pass reads only the positions
            // scan[0] to scan[eob - 1], and this loop has written each of them. A level of at most
            // 15 also fits the map's bytes.
            levelAt[pos] = int32_t(level);
            map[row * LevelMapStride + col] = uint8_t(level);
        }
        // The copy has to go back before the signs are read, or the member would continue from the
        // state before the levels.
        symbols = decoder;

        // Signs and the Exp-Golomb remainders in scan order.
        uint32_t culLevel = 0;
        uint8_t dcCategory = 0;
        int32_t* entry = GrowStream(tile.coefficients, uint64_t(eob) + 1);
        // The low 16 bits hold eob and the bits above them the type: eob 5 with type 3 gives
        // 0x30005.
        entry[0] = int32_t(eob | (txType << 16));
        for (uint32_t c = 0; c < eob; ++c)
        {
            const uint32_t pos = scan[c];
            uint32_t level = uint32_t(levelAt[pos]);
            // A zero has no sign bit, but it keeps its word so that the values stay aligned with
            // the scan.
            if (level == 0)
            {
                entry[1 + c] = 0;
                continue;
            }
            uint32_t sign;
            if (c == 0)
            {
                // The neighbours vote on the sign, 1 for negative and 2 for positive. Two positive
                // above and one negative on the left sum to +1, which selects context 2.
                int32_t dcSign = 0;
                for (int32_t k = 0; k < insideW; ++k)
                    dcSign += aboveDc[k] == 1 ? -1 : aboveDc[k] == 2 ? 1 : 0;
                for (int32_t k = 0; k < insideH; ++k)
                    dcSign += leftDc[k] == 1 ? -1 : leftDc[k] == 2 ? 1 : 0;
                const uint32_t signCtx = dcSign < 0 ? 1 : dcSign > 0 ? 2 : 0;
                sign = Bool(cdf::DcSignCdf + (ptype * 3 + signCtx) * 3);
            }
            else
                sign = Literal(1);
            // Level 15 means that a remainder follows. The zeros before the first 1 give its
            // length: 0, 0, 1 and then 1, 0 make x = 6 and the level 20. A lone 1 leaves the level
            // at 15.
            if (level > 14)
            {
                uint32_t length = 0;
                for (;;)
                {
                    ++length;
                    if (Literal(1))
                        break;
                    if (length == 20)
                        throw BadFormat("a coefficient longer than 20 bits"_sv);
                }
                uint32_t x = 1;
                for (uint32_t i = length - 1; i-- > 0;)
                    x = (x << 1) | Literal(1);
                level = x + 14;
            }
            if (pos == 0)
                dcCategory = sign ? 1 : 2;
            // Adding 14 can carry a 20-bit remainder past 20 bits, and the mask drops the excess.
            // With levels below 2^20 and at most 1024 of them, the sum in culLevel cannot
            // overflow.
            level &= 0xFFFFF;
            culLevel += level;
            entry[1 + c] = sign ? -int32_t(level) : int32_t(level);
        }
        // Neighbours to the right and below take their contexts from this sum, capped at 63, and
        // from the sign of the first coefficient, where 0 means that it was zero.
        const uint8_t cul = uint8_t(std::min(culLevel, 63u));
        std::memset(aboveLevel, cul, size_t(w4));
        std::memset(aboveDc, dcCategory, size_t(w4));
        std::memset(leftLevel, cul, size_t(h4));
        std::memset(leftDc, dcCategory, size_t(h4));
        return eob;
    }
}
