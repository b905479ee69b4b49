#pragma once

// vyr::video::av1::TileReconstructor: turns the parse results of one tile
// (block records, coefficient stream, palette colour index maps) into the
// samples of the frame being decoded, block by block in coding order:
// inter prediction of whole blocks, then per transform block palette or
// intra prediction, dequantisation, the inverse transform and the clipped
// add, with the format's block-decoded flags deciding which above-right
// and below-left samples exist. One context serves one chain of
// reconstruction tasks that run one after another; it owns every scratch
// buffer (about 350 KB, all on the heap, so the walk runs on small
// coroutine stacks) and allocates nothing per block. Bind points a context
// at another tile and target, so the decoder reuses contexts (and their
// warm scratch) from row to row and frame to frame.
//
// The walk trusts the frame's grids as the parse left them but never reads
// outside them: a coefficient stream, palette map or block list that is
// shorter than the blocks need raises BadFormat "a tile's coefficients are
// cut short" or "a tile's palette maps are cut short", and a block whose
// reference has no picture raises BadFormat "a block refers to a frame
// that is not there". Out of memory at construction throws
// core::OutOfMemory; nothing else throws.

#include "vyr/video/av1/BlockInfo.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>
#include <memory>

namespace vyr::video::av1
{
    // One reference picture as prediction reads it: the sample planes and
    // the sizes the motion scaling and the edge clamping use.
    struct ReferenceView
    {
        const uint16_t* planes[3] = {};
        int64_t stride[3] = {};
        uint32_t RefUpscaledWidth = 0;
        uint32_t RefFrameWidth = 0;
        uint32_t RefFrameHeight = 0;
    };

    // What the walk reads of the frame: headers, the frame's grids and the
    // references, under the format's names. The frame job fills it.
    struct ReconstructionFrame
    {
        const SequenceHeader* sequence = nullptr;
        const FrameHeader* header = nullptr;
        // MiRows x MiCols block record pointers, row-major.
        const BlockInfo* const* blocks = nullptr;
        // The transform size of every 4x4 luma unit of an inter block (the
        // leaves of its transform tree), MiRows x MiCols, row-major.
        const uint8_t* InterTxSizes = nullptr;
        // By reference frame 1..7 (LAST..ALTREF); entry 0 unused.
        ReferenceView references[8] = {};
    };

    // One superblock's place in the tile's block list and coefficient
    // stream.
    struct SuperblockStart
    {
        uint64_t firstBlock = 0;
        uint64_t firstCoefficient = 0;
    };

    // What the walk reads of one tile's parse results.
    struct ReconstructionTile
    {
        int32_t MiRowStart = 0;
        int32_t MiRowEnd = 0;
        int32_t MiColStart = 0;
        int32_t MiColEnd = 0;
        // Chunks of 256 records; block k is record k & 255 of chunk k >> 8.
        const BlockInfo* const* blockChunks = nullptr;
        uint64_t blockCount = 0;
        // Per non-skip block and transform block in walk order: a header
        // word (type from bit 16 up, end of block in the low 16 bits), then
        // that many coefficients in scan order.
        const int32_t* coefficients = nullptr;
        uint64_t coefficientCount = 0;
        const uint8_t* paletteMaps = nullptr;
        uint64_t paletteMapSize = 0;
        const SuperblockStart* superblockIndex = nullptr;
        uint64_t superblockCount = 0;
    };

    class TileReconstructor
    {
    public:
        // target: the planes being written, before any loop filter. They
        // should cover the 4x4 grid (plane 0 at least MiCols x 4 by MiRows
        // x 4 samples, chroma its subsampled size), because prediction
        // reads the reconstructed samples between the frame's edge and the
        // grid's; samples of transform blocks that reach past the planes
        // are dropped and reads are clamped to them, so smaller planes give
        // wrong pictures at the edge but never a stray access.
        TileReconstructor(const ReconstructionFrame& frame, const ReconstructionTile& tile,
                          const SamplePlanes& target);
        TileReconstructor(const TileReconstructor&) = delete;
        TileReconstructor& operator=(const TileReconstructor&) = delete;

        // Starts the context afresh on another frame, tile and target, as the
        // constructor leaves it; the scratch is kept, not reallocated.
        void Bind(const ReconstructionFrame& frame, const ReconstructionTile& tile, const SamplePlanes& target) noexcept;

        // Reconstructs the blocks of superblocks first up to, not including,
        // end (indices into superblockIndex; an end past the last entry
        // means to the tile's last block).
        void ReconstructBlocks(uint64_t first, uint64_t end);
        // One block; cursor indexes the coefficient stream and advances.
        void ReconstructBlock(const BlockInfo& block, const int32_t* coefficients, uint64_t& cursor);
        // x, y in samples of the plane; subX4, subY4 the transform block's
        // place in its block in 4-sample units of that plane.
        void ReconstructTransformBlock(uint32_t plane, int32_t x, int32_t y, uint32_t txSize, int32_t subX4,
                                       int32_t subY4);
        void WalkTransformBlocks(const BlockInfo& block);
        // In luma samples.
        void WalkTransformTree(int32_t x, int32_t y, int32_t w, int32_t h);

        // ---- State the prediction and residual steps share.

        // Set by Bind; the headers are frame.sequence and frame.header.
        ReconstructionFrame frame;
        ReconstructionTile tile;
        SamplePlanes target;
        const SequenceHeader* sequence = nullptr;
        const FrameHeader* header = nullptr;
        int32_t BitDepth = 8;
        int32_t subsamplingX = 1;
        int32_t subsamplingY = 1;
        int32_t NumPlanes = 3;
        int32_t MiRows = 0;
        int32_t MiCols = 0;
        // 16 or 32.
        int32_t sbSize4 = 16;

        uint8_t AvailU = 0;
        uint8_t AvailL = 0;
        uint8_t AvailUChroma = 0;
        uint8_t AvailLChroma = 0;
        int32_t MaxLumaW = 0;
        int32_t MaxLumaH = 0;
        // Per plane, entry (r + 1) * 34 + (c + 1) for unit (r, c) of the
        // current superblock in that plane.
        uint8_t decoded[3][34 * 34] = {};
        int32_t superblockRow = -1;
        int32_t superblockCol = -1;

        int32_t InterRound0 = 3;
        int32_t InterRound1 = 11;
        int32_t InterPostRound = 0;
        int32_t FwdWeight = 0;
        int32_t BckWeight = 0;

        // Scratch, sized once.
        std::unique_ptr<int32_t[]> predictions[2];    // 128 x 128 each
        std::unique_ptr<uint8_t[]> mask;              // rows of 128
        std::unique_ptr<int32_t[]> intermediate;      // 34,816
        std::unique_ptr<int16_t[]> intermediate16;    // 17,280
        std::unique_ptr<int32_t[]> overlapPrediction; // 4,096
        std::unique_ptr<int32_t[]> dequantised;       // 32 x 32
        std::unique_ptr<int32_t[]> residual;          // 64 x 64

        // The block being reconstructed and its coefficient cursor.
        const BlockInfo* current = nullptr;
        const int32_t* coefficientBase = nullptr;
        uint64_t* cursor = nullptr;

        // The record of 4x4 unit (row, col), null outside the frame.
        const BlockInfo* BlockAt(int32_t row, int32_t col) const noexcept
        {
            if (row < 0 || col < 0 || row >= MiRows || col >= MiCols)
                return nullptr;
            return frame.blocks[int64_t(row) * MiCols + col];
        }
        bool InsideTile(int32_t row, int32_t col) const noexcept
        {
            return row >= tile.MiRowStart && row < tile.MiRowEnd && col >= tile.MiColStart && col < tile.MiColEnd;
        }
        uint16_t* PlaneRow(uint32_t plane, int32_t y) const noexcept
        {
            return target.samples[plane] + int64_t(y) * target.stride[plane];
        }

    private:
        void ClearBlockDecodedFlags(int32_t miRow, int32_t miCol) noexcept;
        void PredictPalette(uint32_t plane, int32_t x, int32_t y, uint32_t txSize, int32_t subX4, int32_t subY4);
    };

    // ---- Dequantisation and residual.

    // The scan of a transform size and type (positions into rows of
    // min(w, 32)); also used by the coefficient reader.
    const uint16_t* GetScan(uint32_t txSize, uint32_t txType) noexcept;
    // Dequantises eob coefficients (scan order), inverse transforms and
    // adds the clipped residual into the plane at (x, y). eob 1 to the
    // block's coefficient count; the caller checks the stream's length.
    void ReconstructResidual(TileReconstructor& context, const BlockInfo& block, uint32_t plane, int32_t x,
                             int32_t y, uint32_t txSize, uint32_t txType, uint32_t eob,
                             const int32_t* coefficients) noexcept;
}
