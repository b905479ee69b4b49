/*
 * Turns the parsed records of one tile into samples, walking its blocks in decoding order. Each
 * block is first set up with its neighbour availability. Inter blocks are then predicted whole,
 * while intra and palette blocks are predicted one transform block at a time, and each transform
 * block has its residual added before the next is visited. The coefficient stream is read through
 * a single cursor that only moves forward, so the walk has to visit transform blocks in the order
 * their coefficients were stored. A per-plane map of finished 4x4 units, cleared at every new
 * superblock, answers whether above-right and below-left samples exist yet. Bind sets all of this
 * state and runs again whenever the object is given another tile.
 */
#include "vyr/video/av1/TileReconstructor.h"

#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Prediction.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstring>

namespace vyr::video::av1
{
    namespace walk_detail
    {
        constexpr uint32_t BLOCK_64X64 = 12;
        constexpr uint32_t BLOCK_INVALID = 22;
        constexpr uint32_t TX_4X4 = 0;
        constexpr uint32_t TX_16X32 = 9;
        constexpr uint32_t TX_32X16 = 10;
        constexpr uint32_t TX_32X32 = 3;
        // A 128x128 superblock has 32 units a side; one border unit before and one after make 34.
        constexpr uint32_t MapStride = 34;

        // The transform size of exactly w x h samples.
        uint32_t TransformSizeOf(int32_t w, int32_t h) noexcept
        {
            for (uint32_t t = 0; t < 19; ++t)
                if (tables::Tx_Width[t] == w && tables::Tx_Height[t] == h)
                    return t;
            return TX_4X4;
        }

        uint32_t PlaneResidualSize(uint32_t miSize, int32_t subX, int32_t subY) noexcept
        {
            if (miSize >= 22)
                return BLOCK_INVALID;
            return tables::Subsampled_Size[miSize][subX][subY];
        }

        // The largest transform of a chroma residual block size: a 64 side
        // becomes 32.
        uint32_t ChromaTransformSize(uint32_t residualSize) noexcept
        {
            // Both sides are limited, not just the long one: 64x16 becomes 32x16, 16x64 becomes
            // 16x32, and 64x64, 64x32 and 32x64 all become 32x32.
            uint32_t t = tables::Max_Tx_Size_Rect[residualSize];
            if (tables::Tx_Width[t] == 64 || tables::Tx_Height[t] == 64)
            {
                if (tables::Tx_Width[t] == 16)
                    return TX_16X32;
                if (tables::Tx_Height[t] == 16)
                    return TX_32X16;
                return TX_32X32;
            }
            return t;
        }

        // Sizes of blocks in samples, from the 4x4 counts.
        int32_t BlockWidth(uint32_t size) noexcept { return 4 * tables::Num_4x4_Blocks_Wide[size]; }
        int32_t BlockHeight(uint32_t size) noexcept { return 4 * tables::Num_4x4_Blocks_High[size]; }
    }

    TileReconstructor::TileReconstructor(const ReconstructionFrame& frame_, const ReconstructionTile& tile_,
                                         const SamplePlanes& target_)
    {
        // The scratch is allocated once here and kept across calls of Bind, which clears only the
        // mask; the other buffers start with indeterminate contents, so they must be written
        // before they are read.
        predictions[0].reset(new int32_t[128 * 128]);
        predictions[1].reset(new int32_t[128 * 128]);
        mask.reset(new uint8_t[128 * 128]);
        intermediate.reset(new int32_t[34816]);
        intermediate16.reset(new int16_t[17280]);
        overlapPrediction.reset(new int32_t[4096]);
        dequantised.reset(new int32_t[32 * 32]);
        residual.reset(new int32_t[64 * 64]);
        Bind(frame_, tile_, target_);
    }

    // The sequence and header are kept as pointers, so both must outlive the reconstruction of the
    // tile. Nothing is allocated here, which lets the method be noexcept.
    void TileReconstructor::Bind(const ReconstructionFrame& frame_, const ReconstructionTile& tile_,
                                 const SamplePlanes& target_) noexcept
    {
        frame = frame_;
        tile = tile_;
        target = target_;
        sequence = frame_.sequence;
        header = frame_.header;
        BitDepth = int32_t(sequence->BitDepth);
        subsamplingX = int32_t(sequence->subsampling_x);
        subsamplingY = int32_t(sequence->subsampling_y);
        NumPlanes = int32_t(sequence->NumPlanes);
        MiRows = int32_t(header->MiRows);
        MiCols = int32_t(header->MiCols);
        sbSize4 = sequence->use_128x128_superblock ? 32 : 16;
        AvailU = AvailL = AvailUChroma = AvailLChroma = 0;
        MaxLumaW = MaxLumaH = 0;
        std::memset(decoded, 0, sizeof(decoded));
        superblockRow = superblockCol = -1;
        InterRound0 = 3;
        InterRound1 = 11;
        InterPostRound = 0;
        FwdWeight = BckWeight = 0;
        current = nullptr;
        coefficientBase = nullptr;
        cursor = nullptr;
        // The mask is read only where a prediction wrote it; cleared so that
        // a record with an unknown compound type reads zeros, not what an
        // earlier tile left, whichever context the pool hands out.
        std::memset(mask.get(), 0, 128 * 128);
    }

    void TileReconstructor::ClearBlockDecodedFlags(int32_t miRow, int32_t miCol) noexcept
    {
        using namespace walk_detail;
        for (int32_t plane = 0; plane < NumPlanes && plane < 3; ++plane)
        {
            const int32_t subX = plane ? subsamplingX : 0;
            const int32_t subY = plane ? subsamplingY : 0;
            uint8_t* map = decoded[plane];
            std::memset(map, 0, sizeof(decoded[plane]));
            // Units left up to the tile's right and bottom edges, in the plane's own 4x4 units, so
            // that nothing outside the tile is marked as decoded.
            const int32_t sbWidth4 = (tile.MiColEnd - miCol) >> subX;
            const int32_t sbHeight4 = (tile.MiRowEnd - miRow) >> subY;
            // Row -1 (map row 0) from column -1 over the superblock and one
            // unit beyond; column -1 over the superblock's rows.
            const int32_t across = std::min((sbSize4 >> subX) + 2, sbWidth4 + 1);
            // With a 64x64 superblock and 10 luma units left in the tile this marks min(18, 11) =
            // 11 cells, columns -1 to 9. Away from the edge it marks 18, columns -1 to 16, the
            // last being the above-right neighbour in the next superblock.
            for (int32_t c = 0; c < across && c < int32_t(MapStride); ++c)
                map[c] = 1;
            // No extra unit here, unlike the row above: the superblock below and to the left comes
            // later in decoding order, so its samples do not exist yet.
            const int32_t down = std::min(sbSize4 >> subY, sbHeight4);
            for (int32_t r = 1; r <= down && r < int32_t(MapStride); ++r)
                map[r * MapStride] = 1;
        }
    }

    // Handles superblocks first up to but not including end; an end past the last superblock means
    // the rest of the tile. The index gives both the first block and the first coefficient, so a
    // range can start without walking the earlier ones, but the samples it predicts from must
    // already be in the target.
    void TileReconstructor::ReconstructBlocks(uint64_t first, uint64_t end)
    {
        if (first >= tile.superblockCount)
            return;
        const uint64_t firstBlock = tile.superblockIndex[first].firstBlock;
        const uint64_t endBlock = end < tile.superblockCount ? tile.superblockIndex[end].firstBlock : tile.blockCount;
        uint64_t position = tile.superblockIndex[first].firstCoefficient;
        // Forgetting the last superblock makes the first block of every call clear the maps, even
        // when the previous call ended in the same superblock.
        superblockRow = -1;
        superblockCol = -1;
        for (uint64_t k = firstBlock; k < endBlock && k < tile.blockCount; ++k)
        {
            const BlockInfo& block = tile.blockChunks[k >> 8][k & 255];
            // Rounds down to the superblock's first unit: with 16 units a side, row 37 gives 37 -
            // 5 = 32.
            const int32_t sbRow = block.MiRow - block.MiRow % sbSize4;
            const int32_t sbCol = block.MiCol - block.MiCol % sbSize4;
            if (sbRow != superblockRow || sbCol != superblockCol)
            {
                superblockRow = sbRow;
                superblockCol = sbCol;
                ClearBlockDecodedFlags(sbRow, sbCol);
            }
            ReconstructBlock(block, tile.coefficients, position);
        }
    }

    void TileReconstructor::ReconstructBlock(const BlockInfo& block, const int32_t* coefficients, uint64_t& position)
    {
        const int32_t miRow = block.MiRow;
        const int32_t miCol = block.MiCol;
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t bw4 = tables::Num_4x4_Blocks_Wide[size];
        const int32_t bh4 = tables::Num_4x4_Blocks_High[size];
        AvailU = InsideTile(miRow - 1, miCol);
        AvailL = InsideTile(miRow, miCol - 1);
        AvailUChroma = 0;
        AvailLChroma = 0;
        if (block.HasChroma && NumPlanes > 1)
        {
            // A chroma block of a luma block one unit high also covers the unit above it. At MiRow
            // 5 with vertical subsampling it spans rows 4 and 5, so its upper neighbour is row 3,
            // two rows up; the same holds for columns.
            AvailUChroma = (subsamplingY && bh4 == 1) ? InsideTile(miRow - 2, miCol) : AvailU;
            AvailLChroma = (subsamplingX && bw4 == 1) ? InsideTile(miRow, miCol - 2) : AvailL;
        }
        current = &block;
        coefficientBase = coefficients;
        // Points at the caller's position, so what this block consumes carries over to the next
        // one.
        cursor = &position;
        if (block.is_inter)
            PredictInterBlock(*this, block);
        WalkTransformBlocks(block);
        current = nullptr;
    }

    // Goes through the block in chunks of at most 64x64 and finishes all planes of a chunk before
    // the next: a 128x128 block gives Y, U, V four times. The coefficients are stored in this
    // order, and chroma from luma needs the chunk's luma first.
    void TileReconstructor::WalkTransformBlocks(const BlockInfo& block)
    {
        using namespace walk_detail;
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t bw = BlockWidth(size);
        const int32_t bh = BlockHeight(size);
        const bool lossless = header->LosslessArray[block.segment_id & 7] != 0;
        const int32_t planes = (block.HasChroma && NumPlanes > 1) ? std::min(NumPlanes, 3) : 1;
        const int32_t chunkW = std::min(bw, 64);
        const int32_t chunkH = std::min(bh, 64);
        // Inside a chunk a block with a 128 side counts as 64x64.
        const uint32_t chunkSize = (bw == 128 || bh == 128) ? BLOCK_64X64 : size;
        const int32_t baseX = block.MiCol * 4;
        const int32_t baseY = block.MiRow * 4;
        for (int32_t chunkY = 0; chunkY < bh; chunkY += 64)
            for (int32_t chunkX = 0; chunkX < bw; chunkX += 64)
                for (int32_t plane = 0; plane < planes; ++plane)
                {
                    const int32_t subX = plane ? subsamplingX : 0;
                    const int32_t subY = plane ? subsamplingY : 0;
                    uint32_t txSize;
                    if (lossless)
                        txSize = TX_4X4;
                    else if (plane > 0)
                        txSize = ChromaTransformSize(PlaneResidualSize(chunkSize, subX, subY));
                    else
                        txSize = block.TxSize < 19 ? block.TxSize : TX_4X4;
                    if (plane == 0 && block.is_inter && !lossless)
                    {
                        // Inter luma may mix transform sizes within one block, so the sizes come
                        // from the frame's grid rather than from the record.
                        WalkTransformTree(baseX + chunkX, baseY + chunkY, chunkW, chunkH);
                        continue;
                    }
                    const int32_t stepX = tables::Tx_Width[txSize];
                    const int32_t stepY = tables::Tx_Height[txSize];
                    const int32_t maxX = (MiCols * 4) >> subX;
                    const int32_t maxY = (MiRows * 4) >> subY;
                    // The plane's area of the chunk: a block narrower than
                    // two chroma units still covers one 4x4 chroma unit.
                    const int32_t planeBaseX = (baseX >> subX);
                    const int32_t planeBaseY = (baseY >> subY);
                    const uint32_t residualSize = PlaneResidualSize(chunkSize, subX, subY);
                    if (residualSize >= 22)
                        continue;
                    const int32_t areaW = BlockWidth(residualSize);
                    const int32_t areaH = BlockHeight(residualSize);
                    // Chroma of a sub-8x8 block sits at the even unit.
                    const int32_t originX = plane ? ((block.MiCol >> subX) << subX) * 4 >> subX : planeBaseX;
                    // At MiRow 5 with vertical subsampling this gives 4 * 4 >> 1 = 8, the chroma
                    // row shared with unit 4, where halving the luma row 20 would give 10.
                    const int32_t originY = plane ? ((block.MiRow >> subY) << subY) * 4 >> subY : planeBaseY;
                    const int32_t startX = originX + (chunkX >> subX);
                    const int32_t startY = originY + (chunkY >> subY);
                    for (int32_t y = startY; y < startY + areaH; y += stepY)
                        for (int32_t x = startX; x < startX + areaW; x += stepX)
                        {
                            // Blocks may reach past the frame. A transform block starting outside
                            // is passed over without moving the cursor; one that starts inside and
                            // crosses the edge is handled whole.
                            if (x >= maxX || y >= maxY)
                                continue;
                            // The offsets count from the block's origin, not the chunk's, so the
                            // first transform block of a second chunk still sees a neighbour
                            // inside its own block.
                            ReconstructTransformBlock(uint32_t(plane), x, y, txSize, (x - originX) >> 2,
                                                      (y - originY) >> 2);
                        }
                }
    }

    void TileReconstructor::WalkTransformTree(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        using namespace walk_detail;
        // Must come before the grid is read: a column past MiCols would land on a unit of the next
        // row.
        if (x >= MiCols * 4 || y >= MiRows * 4)
            return;
        const uint32_t txSize = frame.InterTxSizes[int64_t(y >> 2) * MiCols + (x >> 2)];
        const int32_t txW = txSize < 19 ? tables::Tx_Width[txSize] : 4;
        const int32_t txH = txSize < 19 ? tables::Tx_Height[txSize] : 4;
        // Stops once the size stored for the top-left unit covers the area. A 64x16 area with
        // 16x16 stored is halved to 32x16, then to 16x16, and each part looks up its own size.
        if ((txW >= w && txH >= h) || (w <= 4 && h <= 4))
        {
            const int32_t originX = current->MiCol * 4;
            const int32_t originY = current->MiRow * 4;
            // The transform takes the size of the area reached, which can be smaller than the
            // stored one.
            ReconstructTransformBlock(0, x, y, TransformSizeOf(w, h), (x - originX) >> 2, (y - originY) >> 2);
            return;
        }
        if (w > h)
        {
            WalkTransformTree(x, y, w / 2, h);
            WalkTransformTree(x + w / 2, y, w / 2, h);
        }
        else if (h > w)
        {
            WalkTransformTree(x, y, w, h / 2);
            WalkTransformTree(x, y + h / 2, w, h / 2);
        }
        else
        {
            WalkTransformTree(x, y, w / 2, h / 2);
            WalkTransformTree(x + w / 2, y, w / 2, h / 2);
            WalkTransformTree(x, y + h / 2, w / 2, h / 2);
            WalkTransformTree(x + w / 2, y + h / 2, w / 2, h / 2);
        }
    }

    void TileReconstructor::PredictPalette(uint32_t plane, int32_t x, int32_t y, uint32_t txSize, int32_t subX4,
                                           int32_t subY4)
    {
        using namespace walk_detail;
        const BlockInfo& block = *current;
        const uint32_t size = block.MiSize < 22 ? block.MiSize : 0;
        const int32_t bw = BlockWidth(size);
        const int32_t bh = BlockHeight(size);
        const int32_t w = tables::Tx_Width[txSize];
        const int32_t h = tables::Tx_Height[txSize];
        uint64_t offset = block.PaletteMapOffset;
        int32_t mapStride = bw;
        uint64_t mapSize = uint64_t(bw) * uint64_t(bh);
        if (plane > 0)
        {
            // The luma map comes first only when the block has a luma palette; otherwise the
            // chroma map starts right at the block's offset.
            if (block.PaletteSizeY)
                offset += uint64_t(bw) * uint64_t(bh);
            mapStride = bw >> subsamplingX;
            int32_t mapHeight = bh >> subsamplingY;
            // A side of 4 halved to 2 is raised to 4, the smallest chroma block.
            if (mapStride < 4)
                mapStride += 2;
            if (mapHeight < 4)
                mapHeight += 2;
            mapSize = uint64_t(mapStride) * uint64_t(mapHeight);
        }
        const int32_t row0 = 4 * subY4;
        const int32_t col0 = 4 * subX4;
        // One past the last index read. For an 8x8 transform at units (2, 2) of a 16x16 map this
        // is 15 * 16 + 16 = 256, exactly the map's size.
        const uint64_t lastNeeded = uint64_t(row0 + h - 1) * uint64_t(mapStride) + uint64_t(col0 + w);
        // The offset is tested first, so the unsigned subtraction at the end cannot wrap.
        if (offset > tile.paletteMapSize || lastNeeded > mapSize || mapSize > tile.paletteMapSize - offset)
            throw BadFormat("a tile's palette maps are cut short");
        const uint8_t* map = tile.paletteMaps + offset;
        const uint16_t* palette = block.PaletteColors[plane];
        const int64_t stride = target.stride[plane];
        // Only samples inside the target are written; a count of zero or less leaves the loops
        // without a pass.
        const int32_t visibleW = std::min(w, target.width[plane] - x);
        const int32_t visibleH = std::min(h, target.height[plane] - y);
        for (int32_t i = 0; i < visibleH; ++i)
        {
            uint16_t* out = target.samples[plane] + int64_t(y + i) * stride + x;
            const uint8_t* indices = map + int64_t(row0 + i) * mapStride + col0;
            for (int32_t j = 0; j < visibleW; ++j)
                out[j] = palette[indices[j] & 7];
        }
    }

    void TileReconstructor::ReconstructTransformBlock(uint32_t plane, int32_t x, int32_t y, uint32_t txSize,
                                                      int32_t subX4, int32_t subY4)
    {
        using namespace walk_detail;
        const BlockInfo& block = *current;
        const int32_t subX = plane ? subsamplingX : 0;
        const int32_t subY = plane ? subsamplingY : 0;
        const int32_t w = tables::Tx_Width[txSize];
        const int32_t h = tables::Tx_Height[txSize];
        const int32_t w4 = w >> 2;
        const int32_t h4 = h >> 2;
        // Position inside the superblock in the plane's units. For chroma x = 72, halved
        // horizontally, with 64x64 superblocks: 144 >> 2 = 36, 36 & 15 = 4, 4 >> 1 = 2.
        const int32_t row = ((((y << subY) >> 2) & (sbSize4 - 1)) >> subY);
        const int32_t col = ((((x << subX) >> 2) & (sbSize4 - 1)) >> subX);
        uint8_t* map = decoded[plane];
        // Shifts by one so that row and column -1 land on the border cells, and clamps so that no
        // access leaves the 34x34 map.
        auto entry = [&](int32_t r, int32_t c) -> uint8_t& {
            return map[std::clamp(r + 1, 0, 33) * MapStride + std::clamp(c + 1, 0, 33)];
        };

        if (!block.is_inter)
        {
            const uint32_t paletteSize = plane == 0 ? block.PaletteSizeY : block.PaletteSizeUV;
            if (paletteSize > 0)
                PredictPalette(plane, x, y, txSize, subX4, subY4);
            else
            {
                const bool isCfl = plane > 0 && block.UVMode == UV_CFL_PRED;
                // Chroma from luma adds to the DC prediction.
                uint32_t mode = plane == 0 ? block.YMode : block.UVMode;
                if (isCfl || mode > PAETH_PRED)
                    mode = DC_PRED;
                // Inside the block the left and upper neighbours are already reconstructed; only
                // transform blocks on its edge depend on the availability of other blocks.
                const bool haveLeft = (plane == 0 ? AvailL : AvailLChroma) || subX4 > 0;
                const bool haveAbove = (plane == 0 ? AvailU : AvailUChroma) || subY4 > 0;
                const bool haveAboveRight = entry(row - 1, col + w4) != 0;
                const bool haveBelowLeft = entry(row + h4, col - 1) != 0;
                PredictIntra(*this, block, plane, x, y, haveLeft, haveAbove, haveAboveRight, haveBelowLeft, mode,
                             tables::Tx_Width_Log2[txSize], tables::Tx_Height_Log2[txSize]);
                if (isCfl)
                    PredictChromaFromLuma(*this, block, plane, x, y, txSize);
            }
            if (plane == 0)
            {
                // Right and bottom ends of the latest intra luma transform block. Luma of a chunk
                // precedes its chroma, so by then these tell how far the luma reaches.
                MaxLumaW = x + w;
                MaxLumaH = y + h;
            }
        }

        // A skipped block has no entries in the stream, so the cursor must stay where it is.
        if (!block.skip)
        {
            uint64_t& at = *cursor;
            if (at >= tile.coefficientCount)
                throw BadFormat("a tile's coefficients are cut short");
            const uint32_t word = uint32_t(coefficientBase[at]);
            // The low 16 bits hold the number of levels and the bits above them the type: 0x20005
            // means 5 levels of type 2, and the cursor then moves on by 6.
            const uint32_t eob = word & 0xFFFF;
            const uint32_t txType = (word >> 16) & 15;
            // At most a 32x32 area carries levels, so a 64x16 transform may have 32 * 16 = 512.
            const uint32_t most = uint32_t(std::min(w, 32) * std::min(h, 32));
            if (eob > most || eob > tile.coefficientCount - at - 1)
                throw BadFormat("a tile's coefficients are cut short");
            if (eob > 0)
                ReconstructResidual(*this, block, plane, x, y, txSize, txType, eob, coefficientBase + at + 1);
            // An empty transform block still takes up its one leading word.
            at += uint64_t(eob) + 1;
        }

        // Marked only after the samples are final, and for inter and skipped blocks too, since
        // later intra blocks may predict from them.
        for (int32_t i = 0; i < h4; ++i)
            for (int32_t j = 0; j < w4; ++j)
                entry(row + i, col + j) = 1;
    }
}
