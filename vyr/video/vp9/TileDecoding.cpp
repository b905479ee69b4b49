#include "vyr/video/PixelRows.h"
#include "vyr/video/vp9/BlockParsing.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/String.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9::tiledecoding
{
    using namespace parsing;

    namespace
    {
        constexpr uint8_t Block64x64 = 12;
        constexpr uint32_t PartitionNone = 0;
        constexpr uint32_t PartitionHorizontal = 1;
        constexpr uint32_t PartitionVertical = 2;
        constexpr uint32_t PartitionSplit = 3;

        // The partition context a block leaves: one bit for every square
        // size it is smaller than, the highest for 64x64.
        uint8_t PartitionContextOf(uint32_t log2In4x4) noexcept
        {
            return uint8_t((15u << log2In4x4) & 15u);
        }

        // The largest chroma transform of a block size of 8x8 or more.
        uint32_t LargestChromaTransform(uint8_t blockSize) noexcept
        {
            return tables::MaxTxSizeLookup[tables::SsSizeLookup[std::max(blockSize, Block8x8)][1][1]];
        }
    }
}

namespace vyr::video::vp9
{
    void VP9Decoder::FrameJob::ReadTile(core::AsyncYielder& yielder, Tile* tile)
    {
        using namespace parsing;
        using namespace tiledecoding;
        // The yielder is this task's: it goes with the parse however the parse ends.
        struct ReconstructionScope
        {
            Tile* tile;
            ~ReconstructionScope() { tile->reconstructOn = nullptr; }
        } scope{tile};
        tile->reconstructOn = reconstructWhileParsing ? &yielder : nullptr;
        tile->reconstructionFailed = 0;
        tile->coefficientWrite = 0;
        tile->coefficientRead = 0;
        // A raster store starts all zero, whatever an earlier parse that
        // failed part-way left in it.
        if (tile->RasterStore() && tile->coefficients.Count() != 0)
            std::memset(tile->coefficients.Data(), 0, tile->coefficients.Count() * sizeof(int16_t));
        std::memset(tile->refRowsReady, 0, sizeof tile->refRowsReady);
        tile->blocks.Clear();
        tile->rowStarts.Clear();
        if (adapt)
            std::memset(&tile->counts, 0, sizeof tile->counts);
        tile->reader.Init(tile->data, tile->data + tile->size);
        // The marker bit that starts every tile's data must be 0.
        if (tile->reader.ReadBool(128))
            throw BadFormat("invalid tile data"_sv);
        for (uint32_t miRow = tile->miRowStart; miRow < tile->miRowEnd; miRow += 8)
        {
            tile->rowStarts.PushBack(tile->blocks.Count());
            std::memset(tile->leftPartitionContext, 0, sizeof tile->leftPartitionContext);
            std::memset(tile->leftNonzeroContext, 0, sizeof tile->leftNonzeroContext);
            for (uint32_t miCol = tile->miColStart; miCol < tile->miColEnd; miCol += 8)
                DecodePartition(*tile, miRow, miCol, Block64x64, 3);
        }
        tile->rowStarts.PushBack(tile->blocks.Count());
    }

    void VP9Decoder::FrameJob::DecodePartition(Tile& tile, uint32_t miRow, uint32_t miCol, uint8_t blockSize,
                                               uint32_t log2Size)
    {
        using namespace parsing;
        using namespace tiledecoding;
        if (miRow >= miRows || miCol >= miCols)
            return;
        const uint32_t n = 1u << log2Size;
        const uint32_t half = n >> 1;
        const uint32_t above = (abovePartitionContext[miCol] >> log2Size) & 1;
        const uint32_t left = (tile.leftPartitionContext[miRow & 7] >> log2Size) & 1;
        const uint32_t ctx = log2Size * 4 + left * 2 + above;
        const uint8_t* p = header.keyFrame || header.intraOnly ? tables::KfPartitionProbs[ctx]
                                                               : probabilities.partitionProbs[ctx];
        const bool hasRows = miRow + half < miRows;
        const bool hasCols = miCol + half < miCols;
        uint32_t type;
        if (hasRows && hasCols)
            type = uint32_t(tile.reader.ReadTree(tables::PartitionTree, p));
        else if (hasCols)
            type = tile.reader.ReadBool(p[1]) ? PartitionSplit : PartitionHorizontal;
        else if (hasRows)
            type = tile.reader.ReadBool(p[2]) ? PartitionSplit : PartitionVertical;
        else
            type = PartitionSplit;
        if (adapt)
            ++tile.counts.partition[ctx][type];
        const uint8_t subsize = tables::SubsizeLookup[type][blockSize];

        if (n == 1 || type == PartitionNone)
            DecodeBlock(tile, miRow, miCol, subsize, n, n);
        else if (type == PartitionHorizontal)
        {
            DecodeBlock(tile, miRow, miCol, subsize, n, half);
            if (miRow + half < miRows)
                DecodeBlock(tile, miRow + half, miCol, subsize, n, half);
        }
        else if (type == PartitionVertical)
        {
            DecodeBlock(tile, miRow, miCol, subsize, half, n);
            if (miCol + half < miCols)
                DecodeBlock(tile, miRow, miCol + half, subsize, half, n);
        }
        else
        {
            // Four levels at most: 64x64 down to 8x8.
            DecodePartition(tile, miRow, miCol, subsize, log2Size - 1);
            DecodePartition(tile, miRow, miCol + half, subsize, log2Size - 1);
            DecodePartition(tile, miRow + half, miCol, subsize, log2Size - 1);
            DecodePartition(tile, miRow + half, miCol + half, subsize, log2Size - 1);
        }

        if (blockSize == Block8x8 || type != PartitionSplit)
        {
            // Over the whole block, also past the frame's edge.
            FillContext(abovePartitionContext.Data() + miCol, PartitionContextOf(tables::BWidthLog2Lookup[subsize]), n);
            FillContext(tile.leftPartitionContext + (miRow & 7), PartitionContextOf(tables::BHeightLog2Lookup[subsize]),
                        n);
        }
    }

    VP9Decoder::BlockPosition VP9Decoder::FrameJob::LocateBlock(const Tile& tile, uint32_t miRow, uint32_t miCol,
                                                                uint32_t widthMi, uint32_t heightMi) const noexcept
    {
        using namespace parsing;
        using namespace tiledecoding;
        BlockPosition position;
        position.miRow = miRow;
        position.miCol = miCol;
        position.widthMi = widthMi;
        position.heightMi = heightMi;
        position.visibleWidth = std::min(widthMi, miCols - miCol);
        position.visibleHeight = std::min(heightMi, miRows - miRow);
        position.toLeftEdge = -int32_t(miCol) * 64;
        position.toRightEdge = (int32_t(miCols) - int32_t(miCol) - int32_t(widthMi)) * 64;
        position.toTopEdge = -int32_t(miRow) * 64;
        position.toBottomEdge = (int32_t(miRows) - int32_t(miRow) - int32_t(heightMi)) * 64;
        position.tileColStart = tile.miColStart;
        position.tileColEnd = tile.miColEnd;
        position.above = miRow > 0 ? blockGrid[uint64_t(miRow - 1) * miCols + miCol] : nullptr;
        position.left = miCol > tile.miColStart ? blockGrid[uint64_t(miRow) * miCols + miCol - 1] : nullptr;
        return position;
    }

    void VP9Decoder::FrameJob::DecodeBlock(Tile& tile, uint32_t miRow, uint32_t miCol, uint8_t blockSize,
                                           uint32_t widthMi, uint32_t heightMi)
    {
        using namespace parsing;
        using namespace tiledecoding;
        const BlockPosition position = LocateBlock(tile, miRow, miCol, widthMi, heightMi);
        const uint64_t index = uint64_t(miRow) * miCols + miCol;
        BlockInfo& info = blockInfos[index];
        std::memset(&info, 0, sizeof info);
        info.blockSize = blockSize;
        for (uint32_t r = 0; r < position.visibleHeight; ++r)
        {
            BlockInfo** row = blockGrid.Data() + index + uint64_t(r) * miCols;
            for (uint32_t c = 0; c < position.visibleWidth; ++c)
                row[c] = &info;
        }

        const bool intraFrame = header.keyFrame || header.intraOnly;
        if (intraFrame)
            ReadIntraFrameModeInfo(tile, position, info);
        else
            ReadInterFrameModeInfo(tile, position, info);
        if (!intraFrame && motionRecords != nullptr)
        {
            // Field by field from values in registers: a whole 10-byte
            // record assembled on the stack is read back wider than it was
            // written, which stalls every store.
            const int8_t ref0 = info.refFrame[0], ref1 = info.refFrame[1];
            const MotionVector mv0 = info.mv[0], mv1 = info.mv[1];
            for (uint32_t r = 0; r < position.visibleHeight; ++r)
            {
                FrameMv* row = motionRecords + index + uint64_t(r) * miCols;
                for (uint32_t c = 0; c < position.visibleWidth; ++c)
                {
                    row[c].refFrame[0] = ref0;
                    row[c].refFrame[1] = ref1;
                    row[c].mv[0] = mv0;
                    row[c].mv[1] = mv1;
                }
            }
        }

        const bool isInter = info.refFrame[0] > 0;
        if (info.skip)
        {
            // Nothing is coded: the nonzero flags under the whole block clear.
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const uint32_t ss = plane > 0 ? 1 : 0;
                FillContext(aboveNonzeroContext[plane].Data() + ((miCol * 2) >> ss), 0, (widthMi * 2) >> ss);
                FillContext(tile.leftNonzeroContext[plane] + (((miRow * 2) & 15) >> ss), 0, (heightMi * 2) >> ss);
            }
        }
        else
        {
            const uint64_t start = tile.coefficientWrite;
            uint32_t total = 0;
            const uint32_t chromaTx =
                blockSize < Block8x8 ? 0 : std::min<uint32_t>(info.txSize, LargestChromaTransform(blockSize));
            for (uint32_t plane = 0; plane < 3; ++plane)
            {
                const uint32_t ss = plane > 0 ? 1 : 0;
                const uint32_t txSize = plane == 0 ? info.txSize : chromaTx;
                const uint32_t step = 1u << txSize;
                int32_t maxW = int32_t((widthMi * 2) >> ss);
                int32_t maxH = int32_t((heightMi * 2) >> ss);
                if (position.toRightEdge < 0)
                    maxW += position.toRightEdge >> (5 + ss);
                if (position.toBottomEdge < 0)
                    maxH += position.toBottomEdge >> (5 + ss);
                // Luma of an intra block takes its scan from the mode's
                // transform type; everything else uses the default scan.
                const bool byMode = plane == 0 && !isInter && !header.lossless;
                const ScanOrder& defaultScan = GetScanOrder(txSize, 0);
                for (uint32_t y = 0; y < uint32_t(maxH); y += step)
                    for (uint32_t x = 0; x < uint32_t(maxW); x += step)
                    {
                        const ScanOrder* scan = &defaultScan;
                        if (byMode)
                        {
                            const uint32_t mode = blockSize < Block8x8 ? info.subModes[y * 2 + x] : info.yMode;
                            scan = &GetScanOrder(txSize, IntraModeTransformType(mode));
                        }
                        total += DecodeTransformTokens(tile, position, info, plane, txSize, x, y, *scan,
                                                       uint32_t(maxW), uint32_t(maxH));
                    }
            }
            // An inter block of 8x8 or more without a single coefficient
            // counts as skipped and leaves nothing in the store.
            if (isInter && blockSize >= Block8x8 && total == 0)
            {
                info.skip = 1;
                tile.coefficientWrite = start;
            }
        }

        if (header.filterLevel != 0)
        {
            const uint32_t modeClass = info.yMode == NearestMv || info.yMode == NearMv || info.yMode == NewMv ? 1 : 0;
            const uint8_t level = filterLevels[info.segmentId & 7][info.refFrame[0] & 3][modeClass];
            AddBlockToLoopFilterMask(blockSize, info.txSize, uint8_t(info.skip && isInter ? 1 : 0), level, miRow,
                                     miCol, widthMi, heightMi,
                                     loopFilterMasks[uint64_t(miRow >> 3) * sb64Cols + (miCol >> 3)]);
        }
        if (tile.reconstructOn == nullptr)
        {
            tile.blocks.PushBack(miCol | (miRow << 16));
            return;
        }
        // The block's coefficients were just written: built now, they are
        // read back from the first-level cache, and the store never holds
        // more than one block.
        if (!tile.reconstructionFailed)
        {
            try
            {
                ReconstructBlockAt(*tile.reconstructOn, tile, info, position);
            }
            catch (const core::CoroutineAborted&)
            {
                throw;
            }
            catch (...)
            {
                // As a row task's failure would: the picture fails, the
                // parse (and what the next frames take from it) goes on.
                tile.reconstructionFailed = 1;
            }
        }
        // A failed reconstruction leaves its block's values in the raster
        // store; the blocks parsed after it are not rebuilt, but the store
        // is kept all zero all the same, as the reader of the next block
        // takes it to be.
        if (tile.reconstructionFailed && tile.coefficientWrite != 0)
            std::memset(tile.coefficients.Data(), 0, tile.coefficientWrite * sizeof(int16_t));
        tile.coefficientWrite = 0;
        tile.coefficientRead = 0;
    }
}
