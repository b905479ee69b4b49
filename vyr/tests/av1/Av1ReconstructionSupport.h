/*
 * Owns the storage that a tile reconstruction reads and writes, and hands it over as raw pointers.
 * A test builds a TestFrame, adjusts the headers, then adds superblock starts, blocks and
 * coefficients in the order the walk is to meet them. MakeContext then calls Finish, which copies
 * the addresses and sizes of the vectors into the frame and tile descriptions. Those pointers own
 * nothing, so the TestFrame has to outlive the context, and a vector resized later needs another
 * Finish and a new context.
 */
#pragma once

// Test support of the AV1 reconstruction tests: a small frame with its
// headers, planes, block grid and references, one tile's parse results
// built by hand, and the context over them.

#include "vyr/video/av1/Prediction.h"
#include "vyr/video/av1/Tables.h"
#include "vyr/video/av1/TileReconstructor.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace vyr::video::av1::test
{
    struct Plane
    {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint16_t> samples;
        // Rows lie back to back with no padding, so the stride equals the width. Nothing checks
        // the range: x equal to width lands on the first sample of the next row.
        uint16_t& At(int32_t x, int32_t y) { return samples[size_t(y) * size_t(width) + size_t(x)]; }
        uint16_t At(int32_t x, int32_t y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
    };

    struct Picture
    {
        Plane planes[3];
        void Allocate(int32_t width, int32_t height, int32_t subX, int32_t subY, int32_t planeCount)
        {
            for (int32_t p = 0; p < 3; ++p)
            {
                // Chroma sizes round up, so an odd edge keeps its last sample: width 17 with subX
                // 1 gives (17 + 1) >> 1 = 9.
                const int32_t w = p == 0 ? width : (width + subX) >> subX;
                const int32_t h = p == 0 ? height : (height + subY) >> subY;
                planes[p].width = p < planeCount ? w : 0;
                planes[p].height = p < planeCount ? h : 0;
                // Planes beyond planeCount become empty, which View and Reference turn into null
                // pointers. Present planes are zeroed even when allocated again, and pointers
                // taken earlier may dangle.
                planes[p].samples.assign(size_t(planes[p].width) * size_t(planes[p].height), 0);
            }
        }
        // Draws one number per sample in plane order and keeps the low bitDepth bits, so the same
        // seed and sizes give the same picture.
        void Fill(std::mt19937& random, int32_t bitDepth)
        {
            for (auto& plane : planes)
                for (auto& s : plane.samples)
                    s = uint16_t(random() & ((1u << bitDepth) - 1));
        }
        SamplePlanes View()
        {
            SamplePlanes view;
            for (int32_t p = 0; p < 3; ++p)
            {
                view.samples[p] = planes[p].samples.empty() ? nullptr : planes[p].samples.data();
                view.stride[p] = planes[p].width;
                view.width[p] = planes[p].width;
                view.height[p] = planes[p].height;
            }
            return view;
        }
        ReferenceView Reference(uint32_t upscaledWidth, uint32_t frameHeight)
        {
            ReferenceView view;
            for (int32_t p = 0; p < 3; ++p)
            {
                view.planes[p] = planes[p].samples.empty() ? nullptr : planes[p].samples.data();
                view.stride[p] = planes[p].width;
            }
            // Both widths are set to the same value, so the reference counts as not horizontally
            // upscaled.
            view.RefUpscaledWidth = upscaledWidth;
            view.RefFrameWidth = upscaledWidth;
            view.RefFrameHeight = frameHeight;
            return view;
        }
    };

    // A frame of width x height with one tile over all of it.
    struct TestFrame
    {
        SequenceHeader sequence;
        FrameHeader header;
        Picture picture;
        Picture references[8];
        // One pointer for each 4x4 unit, row by row with MiCols entries to a row; null where no
        // block was added.
        std::vector<const BlockInfo*> grid;
        std::vector<uint8_t> interTxSizes;
        // Each chunk is a separate heap array of 256 records. Adding a chunk moves no record, so
        // grid pointers and references returned by AddBlock stay valid.
        std::deque<std::unique_ptr<BlockInfo[]>> chunks;
        std::vector<const BlockInfo*> chunkPointers;
        uint64_t blockCount = 0;
        std::vector<int32_t> coefficients;
        std::vector<uint8_t> paletteMaps;
        std::vector<SuperblockStart> superblocks;
        ReconstructionFrame frame;
        ReconstructionTile tile;

        TestFrame(int32_t width, int32_t height, int32_t bitDepth = 8, bool monochrome = false, bool sb128 = false)
        {
            sequence.BitDepth = uint32_t(bitDepth);
            sequence.NumPlanes = monochrome ? 1 : 3;
            sequence.mono_chrome = monochrome ? 1 : 0;
            sequence.subsampling_x = 1;
            sequence.subsampling_y = 1;
            sequence.use_128x128_superblock = sb128 ? 1 : 0;
            sequence.enable_intra_edge_filter = 1;
            sequence.enable_order_hint = 1;
            sequence.OrderHintBits = 7;
            header.FrameWidth = uint32_t(width);
            header.UpscaledWidth = uint32_t(width);
            header.FrameHeight = uint32_t(height);
            // Counts 4-sample units, rounded up to whole 8-sample steps: width 72 gives 2 * (79 >>
            // 3) = 18, and width 20 gives 6, which covers 24 samples.
            header.MiCols = 2 * ((uint32_t(width) + 7) >> 3);
            header.MiRows = 2 * ((uint32_t(height) + 7) >> 3);
            header.seqEnableOrderHint = 1;
            header.seqOrderHintBits = 7;
            picture.Allocate(width, height, 1, 1, int32_t(sequence.NumPlanes));
            grid.assign(size_t(header.MiCols) * header.MiRows, nullptr);
            interTxSizes.assign(grid.size(), 0);
            tile.MiRowStart = 0;
            tile.MiColStart = 0;
            tile.MiRowEnd = int32_t(header.MiRows);
            tile.MiColEnd = int32_t(header.MiCols);
        }

        // Planes of the frame are stored at the MiCols x 4 grid's size, so
        // that edge reads inside the grid stay inside the arrays.
        void PadToGrid()
        {
            // Reallocates and clears the picture, so it has to run before MakeContext takes its
            // view.
            picture.Allocate(int32_t(header.MiCols * 4), int32_t(header.MiRows * 4), 1, 1,
                             int32_t(sequence.NumPlanes));
        }

        void SetReference(int32_t refFrame, int32_t width, int32_t height, std::mt19937& random)
        {
            references[refFrame].Allocate(width, height, 1, 1, int32_t(sequence.NumPlanes));
            references[refFrame].Fill(random, int32_t(sequence.BitDepth));
            frame.references[refFrame] = references[refFrame].Reference(uint32_t(width), uint32_t(height));
        }

        // A new record at (miRow, miCol) of the size, pointed at by the grid.
        BlockInfo& AddBlock(int32_t miRow, int32_t miCol, uint32_t miSize)
        {
            // True for the first block and again whenever the last chunk is full: at blockCount
            // 256 with one chunk, a second is added and the new record takes slot 256 & 255 = 0.
            if (blockCount == chunks.size() * 256)
            {
                chunks.emplace_back(new BlockInfo[256]());
                chunkPointers.push_back(chunks.back().get());
            }
            BlockInfo& b = chunks.back()[blockCount & 255];
            b = BlockInfo{};
            ++blockCount;
            b.MiRow = uint16_t(miRow);
            b.MiCol = uint16_t(miCol);
            b.MiSize = uint8_t(miSize);
            // The record starts as an intra block without a second reference; tests of inter
            // blocks overwrite these fields.
            b.RefFrame[0] = 0;
            b.RefFrame[1] = -1;
            b.compound_type = 2;
            const int32_t bw4 = tables::Num_4x4_Blocks_Wide[miSize];
            const int32_t bh4 = tables::Num_4x4_Blocks_High[miSize];
            const int32_t subX = int32_t(sequence.subsampling_x);
            const int32_t subY = int32_t(sequence.subsampling_y);
            // With subsampled chroma, a block one unit high or wide carries chroma only at an odd
            // row or column, on behalf of the pair. A 16x4 block has it at row 3 but not at row 4.
            b.HasChroma = sequence.NumPlanes > 1 && !(bh4 == 1 && subY && (miRow & 1) == 0) &&
                          !(bw4 == 1 && subX && (miCol & 1) == 0);
            // Units past the frame's grid are skipped, and a later block replaces the entries of
            // an earlier one it overlaps.
            for (int32_t r = miRow; r < miRow + bh4 && r < int32_t(header.MiRows); ++r)
                for (int32_t c = miCol; c < miCol + bw4 && c < int32_t(header.MiCols); ++c)
                    grid[size_t(r) * header.MiCols + size_t(c)] = &b;
            return b;
        }

        // Records where the next block and coefficient will go, so call it before adding the
        // superblock's own.
        void StartSuperblock() { superblocks.push_back({blockCount, uint64_t(coefficients.size())}); }

        // A transform block's header and coefficients.
        void AddCoefficients(uint32_t txType, const std::vector<int32_t>& values)
        {
            // The header packs the type above bit 16 and the count below it: type 1 with 3 values
            // is 65539. The count therefore has to stay under 65536.
            coefficients.push_back(int32_t((txType << 16) | uint32_t(values.size())));
            coefficients.insert(coefficients.end(), values.begin(), values.end());
        }

        void Finish()
        {
            frame.sequence = &sequence;
            frame.header = &header;
            frame.blocks = grid.data();
            frame.InterTxSizes = interTxSizes.data();
            tile.blockChunks = chunkPointers.data();
            tile.blockCount = blockCount;
            tile.coefficients = coefficients.data();
            tile.coefficientCount = coefficients.size();
            tile.paletteMaps = paletteMaps.data();
            tile.paletteMapSize = paletteMaps.size();
            tile.superblockIndex = superblocks.data();
            tile.superblockCount = superblocks.size();
        }

        std::unique_ptr<TileReconstructor> MakeContext()
        {
            Finish();
            return std::make_unique<TileReconstructor>(frame, tile, picture.View());
        }
    };
}
