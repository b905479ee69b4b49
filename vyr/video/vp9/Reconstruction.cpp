// The reconstruction of one parsed VP9 block: its prediction, then the
// residual of each transform block from the tile's coefficient store, in
// the order parsing wrote it.

#include "vyr/video/vp9/InterPrediction.h"
#include "vyr/video/vp9/IntraPrediction.h"
#include "vyr/video/vp9/InverseTransform.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {
        // The chroma transform size: the luma one, at most the largest that
        // fits the block's chroma area (4x4 under 8x8).
        uint32_t ChromaTxSize(const VP9Decoder::BlockInfo& info) noexcept
        {
            if (info.blockSize < 3)
                return 0;
            return std::min<uint32_t>(info.txSize, tables::MaxTxSizeLookup[tables::SsSizeLookup[info.blockSize][1][1]]);
        }
    }

    void VP9Decoder::FrameJob::ReconstructBlock(core::AsyncYielder& yielder, Tile& tile, uint32_t miRow,
                                                uint32_t miCol)
    {
        // Parsing leaves only blocks it could read; a record that breaks
        // their shape would write outside the block.
        const BlockInfo* found =
            miRow < miRows && miCol < miCols ? blockGrid[uint64_t(miRow) * miCols + miCol] : nullptr;
        if (found == nullptr || found->blockSize > 12 || found->txSize > tables::MaxTxSizeLookup[found->blockSize])
            throw BadFormat("invalid tile data"_sv);
        const BlockInfo& info = *found;
        ReconstructBlockAt(yielder, tile, info,
                           LocateBlock(tile, miRow, miCol, tables::Num8x8BlocksWideLookup[info.blockSize],
                                       tables::Num8x8BlocksHighLookup[info.blockSize]));
    }

    void VP9Decoder::FrameJob::ReconstructBlockAt(core::AsyncYielder& yielder, Tile& tile, const BlockInfo& info,
                                                  const BlockPosition& position)
    {
        const uint32_t miRow = position.miRow;
        const uint32_t miCol = position.miCol;
        const bool isInter = info.refFrame[0] > 0;
        if (isInter)
        {
            PredictInterBlock(yielder, tile, info, position);
            if (info.skip)
                return;
        }
        const bool lossless = header.lossless;
        const bool raster = tile.RasterStore();
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const uint32_t ss = plane == 0 ? 0 : 1;
            const uint32_t txSize = plane == 0 ? info.txSize : ChromaTxSize(info);
            const uint32_t step = 1u << txSize;
            // The transform blocks that start inside the frame, in 4x4 units.
            int32_t maxW = int32_t((position.widthMi * 2) >> ss);
            int32_t maxH = int32_t((position.heightMi * 2) >> ss);
            if (position.toRightEdge < 0)
                maxW += position.toRightEdge >> (5 + ss);
            if (position.toBottomEdge < 0)
                maxH += position.toBottomEdge >> (5 + ss);
            const int64_t stride = int64_t(picture->strides[plane]);
            uint8_t* base = picture->planes[plane].Data() + int64_t((miRow * 8) >> ss) * stride + ((miCol * 8) >> ss);
            const ScanOrder* defaultScan = nullptr;
            for (int32_t y = 0; y < maxH; y += int32_t(step))
            {
                for (int32_t x = 0; x < maxW; x += int32_t(step))
                {
                    uint8_t* dst = base + int64_t(4 * y) * stride + 4 * x;
                    uint32_t txType = 0;
                    if (!isInter)
                    {
                        const uint32_t mode = plane > 0 ? info.uvMode
                                              : info.blockSize >= 3 ? info.yMode
                                                                     : info.subModes[y * 2 + x];
                        PredictIntra(*this, info, position, plane, mode, txSize, uint32_t(x), uint32_t(y), dst);
                        if (info.skip)
                            continue;
                        if (plane == 0 && !lossless)
                            txType = IntraModeTransformType(mode);
                    }
                    // The store's next entry: a count, then that many values
                    // (a raster store: the whole block, the count cleared as
                    // it is read, so that the store is all zero again after).
                    const uint64_t at = tile.coefficientRead;
                    if (at >= tile.coefficientWrite)
                        throw BadFormat("invalid tile data"_sv);
                    const int32_t n = tile.coefficients[at];
                    const int32_t size = 16 << (2 * txSize);
                    const int32_t entry = raster ? size : n;
                    if (n < 0 || n > size || uint64_t(entry) > tile.coefficientWrite - at - 1)
                        throw BadFormat("invalid tile data"_sv);
                    tile.coefficientRead = at + 1 + uint64_t(entry);
                    if (raster)
                        tile.coefficients[at] = 0;
                    if (n == 0)
                        continue;
                    const ScanOrder* scanOrder;
                    if (txType != 0)
                        scanOrder = &GetScanOrder(txSize, txType);
                    else
                    {
                        if (defaultScan == nullptr)
                            defaultScan = &GetScanOrder(txSize, 0);
                        scanOrder = defaultScan;
                    }
                    int16_t* values = tile.coefficients.Data() + at + 1;
                    const int16_t* scan = scanOrder->scan;
                    int16_t* block = values;
                    if (!raster)
                    {
                        block = tile.coefficientBlock;
                        for (int32_t k = 0; k < n; ++k)
                            block[scan[k]] = values[k];
                    }
                    if (lossless)
                        InverseWalshHadamardAdd(block, dst, stride);
                    else
                    {
                        // 32x32 transforms have no ADST. The rows and
                        // columns the scan reached bound the transform's work.
                        const uint32_t reach = scanOrder->reach[n - 1];
                        InverseTransformAdd(uint8_t(txSize), uint8_t(txSize == 3 ? 0 : txType), block, n, dst,
                                            stride, reach >> 8, reach & 255);
                    }
                    // The block is all zero again for the next one: a few
                    // values one by one, the two small transforms whole (a
                    // fixed size: a few register stores), else the rows the
                    // scan reached, which are contiguous.
                    if (n <= 4 || (txSize >= 2 && n <= 16))
                        for (int32_t k = 0; k < n; ++k)
                            block[scan[k]] = 0;
                    else if (txSize == 0)
                        std::memset(block, 0, 16 * sizeof(int16_t));
                    else if (txSize == 1)
                        std::memset(block, 0, 64 * sizeof(int16_t));
                    else
                        std::memset(block, 0,
                                    size_t(scanOrder->reach[n - 1] >> 8) * (4u << txSize) * sizeof(int16_t));
                }
            }
        }
    }
}
