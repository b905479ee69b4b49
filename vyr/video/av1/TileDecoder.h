#pragma once

// vyr::video::av1::TileDecoder: parses one tile of a frame (decode_tile of
// the AV1 bitstream syntax: superblocks, loop-restoration coefficients,
// partitions, mode info, palettes, transform sizes and types, coefficients)
// without predicting or transforming anything. What the parse finds goes to
// the tile's TileData (block records, the quantised coefficient stream,
// palette colour index maps, where each superblock starts) and to the
// frame's grids in FrameState (block pointers, transform sizes and types,
// CDEF indices, restoration units), cells inside the tile only, so the
// tiles of a frame may be parsed at the same time.
//
// A tile task constructs a decoder on its stack, calls DecodeTile once and
// drops it; large scratch lives on the heap. Malformed data raises
// BadFormat: "a tile is cut short", "a partition into blocks of no size",
// "a palette color of no context", "a coefficient longer than 20 bits", and
// from the inter mode parse "a motion vector out of range"; the TileData
// then holds what was parsed before the failure and the frame is to be
// dropped. Growing the tile's arrays may raise core::OutOfMemory.

#include "core/Array.h"
#include "vyr/video/av1/BlockInfo.h"
#include "vyr/video/av1/CdfContext.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/LoopRestoration.h"
#include "vyr/video/av1/MotionField.h"
#include "vyr/video/av1/SequenceHeader.h"
#include "vyr/video/av1/SymbolDecoder.h"
#include "vyr/video/av1/TileReconstructor.h"

#include <cstdint>

namespace vyr::video::av1
{
    // One tile's bounds and data and everything its parse leaves for
    // reconstruction; held by the frame job, pooled by the decoder.
    struct TileData
    {
        int32_t MiRowStart = 0;
        int32_t MiRowEnd = 0;
        int32_t MiColStart = 0;
        int32_t MiColEnd = 0;
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        // Owned chunks of 256 block records each, handed out in decoding
        // order; records never move.
        core::Array<BlockInfo*> blockChunks;
        uint64_t blockCount = 0;
        // Per transform block of a non-skipped block: eob | type << 16, then
        // the eob signed levels in scan order.
        core::Array<int32_t> coefficients;
        // Per palette block at its PaletteMapOffset: the luma map, then the
        // one chroma map.
        core::Array<uint8_t> paletteMaps;
        core::Array<SuperblockStart> superblockIndex;
        // The frame's CDFs as this tile adapted them.
        CdfContext cdfs;

        TileData() noexcept = default;
        TileData(const TileData&) = delete;
        TileData& operator=(const TileData&) = delete;
        ~TileData()
        {
            for (BlockInfo* chunk : blockChunks)
                delete[] chunk;
        }

        // Empties the tile for another frame; the block chunks and the
        // arrays keep their memory (every record is cleared as it is handed
        // out, every stream grows from empty).
        void Reset() noexcept
        {
            MiRowStart = MiRowEnd = MiColStart = MiColEnd = 0;
            data = nullptr;
            size = 0;
            blockCount = 0;
            coefficients.Clear();
            paletteMaps.Clear();
            superblockIndex.Clear();
        }

        // Block k of the tile in decoding order.
        BlockInfo& Block(uint64_t k) noexcept { return blockChunks[k >> 8][k & 255]; }
        const BlockInfo& Block(uint64_t k) const noexcept { return blockChunks[k >> 8][k & 255]; }
    };

    // What the tiles of one frame share: the headers, the starting CDFs and
    // the grids the parse fills. The frame job owns the arrays; grids of 4x4
    // units are row-major with MiCols a row.
    struct FrameState
    {
        const SequenceHeader* sequence = nullptr;
        const FrameHeader* header = nullptr;
        // The probabilities every tile starts from.
        const CdfContext* cdfs = nullptr;
        // Superblock size in 4x4 units, 16 or 32.
        int32_t sbSize = 16;
        // The record covering each 4x4 unit, null where none was parsed.
        BlockInfo** blocks = nullptr;
        uint8_t* InterTxSizes = nullptr;
        uint8_t* TxTypes = nullptr;
        // The transform size of every 4x4 unit of each plane (chroma in
        // subsampled units), rows of txSizeStride.
        uint8_t* txSizes[3] = {};
        int64_t txSizeStride[3] = {};
        // The previous frame's segment ids per 4x4 unit.
        const uint8_t* PrevSegmentIds = nullptr;
        // Per 64x64 unit, 255 before its index is read.
        uint8_t* cdefIndex = nullptr;
        int64_t cdefIndexStride = 0;
        // Per plane, row-major with unitCols a row.
        RestorationUnit* restorationUnits[3] = {};
        int32_t unitRows[3] = {};
        int32_t unitCols[3] = {};
        // ---- Motion of inter frames, set by the frame job.
        // The eight reference slots as they were before this frame (indexed
        // by ref_frame_idx); null for intra frames.
        const RefSlotInfo* refSlots = nullptr;
        // Per reference frame 1..7, the saved motion of the frame it names
        // ((RefMiRows / 2) x (RefMiCols / 2) entries); null where none.
        const uint8_t* savedRefFrames[8] = {};
        const SavedMv* savedMvs[8] = {};
        // The projected motion field, (MiRows / 2) x (MiCols / 2) entries:
        // the source vector (PackFieldMv) and the source distance, 0 for an
        // empty entry. Null when use_ref_frame_mvs is clear.
        int32_t* MotionFieldMvs = nullptr;
        uint8_t* MotionFieldDistances = nullptr;
    };

    class TileDecoder
    {
    public:
        TileDecoder(const FrameState& frame, TileData& tile) noexcept;

        // Parses the whole tile (see the head of this file for failures).
        void DecodeTile();

    private:
        // ---- Tile and superblocks.
        void ReadRestorationUnits(int32_t row, int32_t col);
        void ReadRestorationUnit(uint32_t plane, RestorationUnit& unit);
        int32_t ReadSignedSubexpWithRef(int32_t low, int32_t high, int32_t k, int32_t r);
        uint32_t ReadUniform(uint32_t n);

        // ---- Partitions and blocks.
    public:
        void DecodePartition(int32_t row, int32_t col, uint32_t size);
        void DecodeBlock(int32_t row, int32_t col, uint32_t size);

    private:
        BlockInfo& NextBlock();

        // ---- Mode info.
        void IntraFrameModeInfo(BlockInfo& block);
        void InterFrameModeInfo(BlockInfo& block);
        void ReadSegmentId(BlockInfo& block);
        void InterSegmentId(BlockInfo& block, bool preSkip);
        void ReadSkip(BlockInfo& block);
        void ReadCdef(BlockInfo& block);
        void ReadDeltaQIndex(BlockInfo& block);
        void ReadDeltaLF(BlockInfo& block);
        void IntraBlockModeInfo(BlockInfo& block, bool intraFrame);
        void ReadCflAlphas(BlockInfo& block);
        bool SegmentFeatureActive(const BlockInfo& block, uint32_t feature) const noexcept;

        // ---- Palettes.
        void PaletteModeInfo(BlockInfo& block);
        uint32_t PaletteCache(const BlockInfo& block, uint32_t plane, uint16_t* cache) const noexcept;
        void ReadPaletteColors(BlockInfo& block, uint32_t plane, uint32_t n);
        void PaletteTokens(BlockInfo& block);
        void ReadColorMap(uint8_t* map, int32_t w, int32_t h, int32_t ow, int32_t oh, uint32_t n, uint32_t plane);

        // ---- Transform sizes and types.
        void ReadBlockTxSize(BlockInfo& block);
        void ReadTxSize(BlockInfo& block, bool allowSelect);
        void ReadVarTxSize(BlockInfo& block, int32_t row, int32_t col, uint32_t txSize, uint32_t depth);
        void ReadTxType(BlockInfo& block, int32_t x4, int32_t y4, uint32_t txSize);
        uint32_t TxSet(const BlockInfo& block, uint32_t txSize) const noexcept;

        // ---- Residual.
        void ResetBlockContext(const BlockInfo& block);
        void Residual(BlockInfo& block);
        void TransformTree(BlockInfo& block, int32_t x, int32_t y, int32_t w, int32_t h);
        void TransformBlock(BlockInfo& block, uint32_t plane, int32_t x, int32_t y, uint32_t txSize);
        uint32_t ReadCoefficients(BlockInfo& block, uint32_t plane, int32_t x4, int32_t y4, uint32_t txSize);
        uint32_t PlaneTxType(const BlockInfo& block, uint32_t plane, uint32_t txSize, int32_t x4, int32_t y4) const
            noexcept;

        // ---- Inter mode info and motion vectors, parsed with the motion
        // vector prediction (defined there).
    public:
        // inter_block_mode_info: reference frames, modes, vectors,
        // inter-intra, motion mode, compound type and filters.
        void InterBlockModeInfo(BlockInfo& block);
        // The vectors of the block: read for NEWMV and intra block copy,
        // else taken from the candidates; BadFormat "a motion vector out of
        // range" for a vector the block may not use.
        void AssignMv(BlockInfo& block, bool isCompound);
        // The reference motion vector search; fills the candidate state below.
        void FindMvStack(BlockInfo& block, bool isCompound);
        // The neighbours' motion a local warp is fitted to: NumSamples,
        // NumSamplesScanned and CandList.
        void FindWarpSamples(const BlockInfo& block);

    private:
        // Steps of the inter mode parse.
        void ReadRefFrames(BlockInfo& block);
        uint32_t CountRefs(int32_t frameType) const noexcept;
        void ReadInterIntra(BlockInfo& block, bool isCompound);
        void ReadMotionMode(BlockInfo& block, bool isCompound);
        bool HasOverlappableCandidates(const BlockInfo& block) const noexcept;
        bool IsScaled(int32_t refFrame) const noexcept;
        void ReadCompoundType(BlockInfo& block, bool isCompound);
        void ReadInterpFilters(BlockInfo& block, bool isCompound);
        void ReadMv(BlockInfo& block, uint32_t list);
        int32_t ReadMvComponent(uint32_t mvCtx, uint32_t comp);
        bool CheckMotionVectors(const BlockInfo& block, bool isCompound) const noexcept;
        // Steps of the motion vector search.
        void SetupGlobalMv(const BlockInfo& block, uint32_t refList, int32_t mv[2]) const noexcept;
        void LowerMvPrecision(int32_t mv[2]) const noexcept;
        void ScanRow(const BlockInfo& block, int32_t deltaRow, bool isCompound);
        void ScanCol(const BlockInfo& block, int32_t deltaCol, bool isCompound);
        void ScanPoint(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol, bool isCompound);
        void TemporalScan(const BlockInfo& block, bool isCompound);
        void AddTemporalCandidate(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol, bool isCompound);
        void AddRefMvCandidate(const BlockInfo& block, const BlockInfo& candidate, bool isCompound, uint32_t weight);
        void AddSingleCandidate(const BlockInfo& block, const BlockInfo& candidate, uint32_t candList,
                                uint32_t weight);
        void AddCompoundCandidate(const BlockInfo& block, const BlockInfo& candidate, uint32_t weight);
        void SortMvStack(uint32_t start, uint32_t end);
        void ExtraSearch(const BlockInfo& block, bool isCompound);
        void AddExtraCandidate(const BlockInfo& block, const BlockInfo& candidate, bool isCompound);
        void FinishMvStack(const BlockInfo& block, bool isCompound, uint32_t numNew);
        void AddWarpSample(const BlockInfo& block, int32_t deltaRow, int32_t deltaCol);

    public:

        // Filled by FindMvStack and read by the inter mode parse.
        uint32_t NumMvFound = 0;
        uint32_t NewMvContext = 0;
        uint32_t RefMvContext = 0;
        uint32_t ZeroMvContext = 0;
        uint8_t DrlCtxStack[8] = {};
        // Per candidate and list: row, column.
        int32_t RefStackMv[8][2][2] = {};
        int32_t GlobalMvs[2][2] = {};
        uint32_t RefStackIdx = 0;
        int32_t PredMv[2][2] = {};
        uint32_t NewMvCount = 0;
        uint32_t WeightStack[8] = {};
        uint32_t CloseMatches = 0;
        uint32_t TotalMatches = 0;
        bool FoundMatch = false;
        // Extra search scratch, per list.
        uint32_t RefIdCount[2] = {};
        uint32_t RefDiffCount[2] = {};
        int32_t RefIdMvs[2][2][2] = {};
        int32_t RefDiffMvs[2][2][2] = {};
        // Warp samples: source centre row and column, then the same moved
        // by the neighbour's vector, in 1/8 sample.
        uint32_t NumSamples = 0;
        uint32_t NumSamplesScanned = 0;
        int32_t CandList[8][4] = {};

        // ---- State.
    public:
        const FrameState& frame;
        const SequenceHeader& sequence;
        const FrameHeader& header;
        TileData& tile;
        SymbolDecoder symbols;
        CdfContext& cdfs;
        // The intra-frame luma mode CDFs, from the defaults in every tile.
        uint16_t intraFrameYModeCdfs[5][5][14];

        // Per plane, per 4x4 unit of the plane from the tile's first column
        // (above) or first row (left): cumulative level and DC category.
        core::Array<uint8_t> aboveLevelContext[3];
        core::Array<uint8_t> aboveDcContext[3];
        core::Array<uint8_t> leftLevelContext[3];
        core::Array<uint8_t> leftDcContext[3];
        // Per 4x4 unit from the tile's first column or row.
        core::Array<uint8_t> aboveSegPredContext;
        core::Array<uint8_t> leftSegPredContext;

        int32_t DeltaLF[4] = {};
        int32_t CurrentQIndex = 0;
        bool ReadDeltas = false;
        int8_t RefLrWiener[3][2][3] = {};
        int8_t RefSgrXqd[3][2] = {};

        // The block being parsed and its neighbours.
        bool AvailU = false;
        bool AvailL = false;
        const BlockInfo* above = nullptr;
        const BlockInfo* left = nullptr;
        bool Lossless = false;
        int8_t AboveRefFrame[2] = {};
        int8_t LeftRefFrame[2] = {};
        bool AboveIntra = false;
        bool LeftIntra = false;
        bool AboveSingle = false;
        bool LeftSingle = false;

        // Coefficient scratch: levels by position (coded area at most
        // 32x32), and level magnitudes with rows of 36 and 4 spare rows.
        core::Array<int32_t> levels;
        core::Array<uint8_t> levelMap;

        // True when the 4x4 unit lies inside the tile.
        bool IsInside(int32_t row, int32_t col) const noexcept
        {
            return row >= tile.MiRowStart && row < tile.MiRowEnd && col >= tile.MiColStart && col < tile.MiColEnd;
        }
        BlockInfo* GridAt(int32_t row, int32_t col) const noexcept
        {
            return frame.blocks[int64_t(row) * header.MiCols + col];
        }
        uint32_t Symbol(uint32_t offset, uint32_t n) noexcept { return symbols.DecodeSymbol(cdfs.At(offset), n); }
        uint32_t Bool(uint32_t offset) noexcept { return symbols.DecodeSymbol2(cdfs.At(offset)); }
        uint32_t Literal(uint32_t n) noexcept { return symbols.ReadLiteral(n); }
    };
}
