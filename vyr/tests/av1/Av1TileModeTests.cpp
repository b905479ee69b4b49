// Block mode info of the tile parse against tiles written symbol by symbol:
// intra modes with their neighbour contexts, angle deltas, chroma from luma
// and filter intra; segment ids with their prediction, CDEF indices, the
// quantiser and loop-filter deltas; palettes with the colour cache and the
// colour maps; loop-restoration units.

#include "vyr/tests/av1/Av1TileTestSupport.h"

#include <gtest/gtest.h>

namespace av1_tile_mode_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    TEST(Av1TileModes, IntraModesTakeTheirNeighboursContexts)
    {
        TileFrame frame(64, 64);
        frame.sequence.enable_filter_intra = 1;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.Partition(4, 0, 3);
        // A at (0, 0): V_PRED with angle delta +2; chroma from luma with U
        // positive 5 and V negative 10.
        w.Partition(3, 0, 0);
        w.Skip(0, true);
        w.IntraFrameYMode(0, 0, 1);
        w.AngleDelta(1, 2);
        w.UVMode(true, 1, 13);
        w.Symbol(cdf::CflSignCdf, 8, 3 * 2 + 1 - 1);
        w.Symbol(cdf::CflAlphaCdf + ((2 - 1) * 3 + 1) * 17, 16, 4);
        w.Symbol(cdf::CflAlphaCdf + ((1 - 1) * 3 + 2) * 17, 16, 9);
        // B at (0, 8): the left mode V_PRED gives left context 1; SMOOTH
        // without an angle, chroma H_PRED with delta -3.
        w.Partition(3, 0, 0);
        w.Skip(1, true);
        w.IntraFrameYMode(0, tables::Intra_Mode_Context[1], 9);
        w.UVMode(true, 9, 2);
        w.AngleDelta(2, -3);
        // C at (8, 0): DC with filter intra mode 3.
        w.Partition(3, 0, 0);
        w.Skip(1, true);
        w.IntraFrameYMode(tables::Intra_Mode_Context[1], 0, 0);
        w.UVMode(true, 0, 0);
        w.Bool(cdf::FilterIntraCdf + 9 * 3, true);
        w.Symbol(cdf::FilterIntraModeCdf, 5, 3);
        // D at (8, 8): D67 with delta 0, chroma V_PRED with delta 1.
        w.Partition(3, 0, 0);
        w.Skip(2, true);
        w.IntraFrameYMode(tables::Intra_Mode_Context[9], tables::Intra_Mode_Context[0], 8);
        w.AngleDelta(8, 0);
        w.UVMode(true, 8, 1);
        w.AngleDelta(1, 1);
        frame.Decode(w.Finish());

        const std::vector<const BlockInfo*> b = frame.Blocks();
        ASSERT_EQ(b.size(), 4u);
        EXPECT_EQ(b[0]->YMode, 1);
        EXPECT_EQ(b[0]->AngleDeltaY, 2);
        EXPECT_EQ(b[0]->UVMode, 13);
        EXPECT_EQ(b[0]->CflAlphaU, 5);
        EXPECT_EQ(b[0]->CflAlphaV, -10);
        EXPECT_EQ(b[0]->AngleDeltaUV, 0);
        EXPECT_EQ(b[0]->use_filter_intra, 0);
        EXPECT_EQ(b[1]->YMode, 9);
        EXPECT_EQ(b[1]->AngleDeltaY, 0);
        EXPECT_EQ(b[1]->UVMode, 2);
        EXPECT_EQ(b[1]->AngleDeltaUV, -3);
        EXPECT_EQ(b[2]->YMode, 0);
        EXPECT_EQ(b[2]->use_filter_intra, 1);
        EXPECT_EQ(b[2]->filter_intra_mode, 3);
        EXPECT_EQ(b[3]->YMode, 8);
        EXPECT_EQ(b[3]->UVMode, 1);
        EXPECT_EQ(b[3]->AngleDeltaUV, 1);
        for (const BlockInfo* block : b)
        {
            EXPECT_EQ(block->is_inter, 0);
            EXPECT_EQ(block->skip, 1);
        }
    }

    TEST(Av1TileModes, SegmentIdsCdefIndicesAndDeltasOfTheFirstBlockOfASuperblock)
    {
        // 64x32: two 32x32 blocks.
        TileFrame frame(64, 32);
        frame.sequence.enable_cdef = 1;
        frame.header.cdef_bits = 2;
        frame.header.delta_q_present = 1;
        frame.header.delta_q_res = 2;
        frame.header.delta_lf_present = 1;
        frame.header.delta_lf_multi = 1;
        frame.header.delta_lf_res = 1;
        frame.header.segmentation_enabled = 1;
        frame.header.segmentation_update_map = 1;
        frame.header.LastActiveSegId = 3;
        frame.header.FeatureEnabled[2][0] = 1;
        frame.header.FeatureData[2][0] = -255;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.TwoWay(4, 0, true, true);
        w.Partition(3, 0, 0);
        // A: not skipped; segment 2 coded directly (no neighbours, context 0).
        w.Skip(0, false);
        w.Symbol(cdf::SegmentIdCdf, 8, 2);
        w.Literal(2, 3);
        // delta q -2 << 2; delta lf +6 << 1, 0, -1 << 1, 0.
        w.Symbol(cdf::DeltaQCdf, 4, 2);
        w.Literal(1, 1);
        w.Symbol(cdf::DeltaLFMultiCdf, 4, 3);
        w.Literal(3, 1);
        w.Literal(2, 1);
        w.Literal(1, 0);
        w.Symbol(cdf::DeltaLFMultiCdf + 5, 4, 0);
        w.Symbol(cdf::DeltaLFMultiCdf + 10, 4, 1);
        w.Literal(1, 1);
        w.Symbol(cdf::DeltaLFMultiCdf + 15, 4, 0);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(true, 0, 0);
        // Its transform blocks are all zero: luma 32x32, chroma 16x16.
        w.Bool(cdf::TxbSkipCdf + (3 * 13 + 0) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        // B: skipped, so its segment is the left one's without a symbol, no
        // CDEF index, and the deltas are not read again.
        w.Partition(3, 0, 0);
        w.Skip(0, true);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(true, 0, 0);
        frame.Decode(w.Finish());

        const std::vector<const BlockInfo*> b = frame.Blocks();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0]->segment_id, 2);
        EXPECT_EQ(b[1]->segment_id, 2);
        EXPECT_EQ(frame.cdefIndex[0], 3);
        // CurrentQIndex 100 - 8 = 92, then the segment's -255 clips to 0.
        EXPECT_EQ(b[0]->qindex, 0);
        EXPECT_EQ(b[1]->qindex, 0);
        const int8_t deltas[4] = {12, 0, -2, 0};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(b[0]->DeltaLF[i], deltas[i]) << i;
            EXPECT_EQ(b[1]->DeltaLF[i], deltas[i]) << i;
        }
        // Three all-zero headers.
        ASSERT_EQ(frame.tile->coefficients.Count(), 3u);
    }

    TEST(Av1TileModes, DeltaQStaysAboveZero)
    {
        TileFrame frame(64, 64);
        frame.header.delta_q_present = 1;
        frame.header.base_q_idx = 10;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.Partition(4, 0, 0);
        // A skipped block of the superblock's size reads no delta.
        w.Skip(0, true);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(false, 0, 0);
        frame.Decode(w.Finish());
        EXPECT_EQ(frame.Blocks()[0]->qindex, 10);

        TileFrame second(64, 64);
        second.header.delta_q_present = 1;
        second.header.base_q_idx = 10;
        second.Prepare();
        TileWriter v(second.cdfs);
        v.Partition(4, 0, 3);
        v.Partition(3, 0, 0);
        v.Skip(0, true);
        // -(escape: 3 bits give 3, then 4 bits 4: 4 + 16 + 1 = 21): 10 - 21
        // clips to 1.
        v.Symbol(cdf::DeltaQCdf, 4, 3);
        v.Literal(3, 3);
        v.Literal(4, 4);
        v.Literal(1, 1);
        v.IntraFrameYMode(0, 0, 0);
        v.UVMode(true, 0, 0);
        for (int i = 0; i < 3; ++i)
        {
            v.Partition(3, 0, 0);
            v.Skip(i == 2 ? 2 : 1, true);
            v.IntraFrameYMode(0, 0, 0);
            v.UVMode(true, 0, 0);
        }
        second.Decode(v.Finish());
        const std::vector<const BlockInfo*> b = second.Blocks();
        ASSERT_EQ(b.size(), 4u);
        for (const BlockInfo* block : b)
            EXPECT_EQ(block->qindex, 1);
    }

    TEST(Av1TileModes, PalettesTakeTheirCacheAndFillTheirMapsPastTheEdge)
    {
        // 56x16: a 32x16 block, then one whose right quarter is outside.
        TileFrame frame(56, 16);
        frame.header.allow_screen_content_tools = 1;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        auto uniformMap = [&](uint32_t cdfBase, uint32_t n, uint32_t value, int32_t ow, int32_t oh) {
            w.Uniform(n, value);
            for (int32_t i = 1; i < oh + ow - 1; ++i)
                for (int32_t j = std::min(i, ow - 1); j >= std::max(0, i - oh + 1); --j)
                {
                    const bool edge = i - j == 0 || j == 0;
                    w.Symbol(cdfBase + (edge ? 0 : 4) * (n + 1), n, 0);
                }
        };
        w.TwoWay(4, 0, true, true);
        w.TwoWay(3, 0, true, false);
        // P1 32x16: Y palette 10, 15, 16 (literal, then deltas 4 and 0 in 6
        // bits, each plus one); UV palette U 200, 200 and V 255 then
        // 255 + 1 wrapped to 0.
        const uint32_t bsizeCtx = 3;
        w.Skip(0, true);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(true, 0, 0);
        w.Bool(cdf::PaletteYModeCdf + (bsizeCtx * 3 + 0) * 3, true);
        w.Symbol(cdf::PaletteYSizeCdf + bsizeCtx * 8, 7, 1);
        w.Literal(8, 10);
        w.Literal(2, 1);
        w.Literal(6, 4);
        w.Literal(6, 0);
        w.Bool(cdf::PaletteUVModeCdf + 1 * 3, true);
        w.Symbol(cdf::PaletteUVSizeCdf + bsizeCtx * 8, 7, 0);
        w.Literal(8, 200);
        w.Literal(2, 0);
        w.Literal(5, 0);
        w.Literal(1, 1);
        w.Literal(2, 0);
        w.Literal(8, 255);
        w.Literal(4, 1);
        w.Literal(1, 0);
        uniformMap(cdf::PaletteSize3YColorCdf, 3, 2, 32, 16);
        uniformMap(cdf::PaletteSize2UVColorCdf, 2, 1, 16, 8);
        // P2 32x16 at column 8: the left palette is the cache; entries 10
        // and 16 are taken. 24 of its 32 columns are inside.
        w.TwoWay(3, 2, true, false);
        w.Skip(1, true);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(true, 0, 0);
        w.Bool(cdf::PaletteYModeCdf + (bsizeCtx * 3 + 1) * 3, true);
        w.Symbol(cdf::PaletteYSizeCdf + bsizeCtx * 8, 7, 0);
        w.Literal(1, 1);
        w.Literal(1, 0);
        w.Literal(1, 1);
        w.Bool(cdf::PaletteUVModeCdf + 1 * 3, false);
        uniformMap(cdf::PaletteSize2YColorCdf, 2, 1, 24, 16);
        frame.Decode(w.Finish());

        const std::vector<const BlockInfo*> b = frame.Blocks();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0]->PaletteSizeY, 3);
        EXPECT_EQ(b[0]->PaletteSizeUV, 2);
        const uint16_t y[3] = {10, 15, 16};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(b[0]->PaletteColors[0][i], y[i]);
        EXPECT_EQ(b[0]->PaletteColors[1][0], 200);
        EXPECT_EQ(b[0]->PaletteColors[1][1], 200);
        EXPECT_EQ(b[0]->PaletteColors[2][0], 255);
        EXPECT_EQ(b[0]->PaletteColors[2][1], 0);
        EXPECT_EQ(b[0]->PaletteMapOffset, 0u);
        EXPECT_EQ(b[1]->PaletteSizeY, 2);
        EXPECT_EQ(b[1]->PaletteSizeUV, 0);
        EXPECT_EQ(b[1]->PaletteColors[0][0], 10);
        EXPECT_EQ(b[1]->PaletteColors[0][1], 16);
        EXPECT_EQ(b[1]->PaletteMapOffset, 512u + 128u);
        const core::Array<uint8_t>& maps = frame.tile->paletteMaps;
        ASSERT_EQ(maps.Count(), 512u + 128u + 512u);
        for (uint64_t i = 0; i < maps.Count(); ++i)
            ASSERT_EQ(maps[i], i < 512 ? 2 : 1) << i;
    }

    TEST(Av1TileModes, RestorationUnitsReadTheirCoefficientsAgainstTheReferences)
    {
        TileFrame frame(64, 64);
        frame.header.FrameRestorationType[0] = 1;
        frame.header.FrameRestorationType[1] = 2;
        frame.header.FrameRestorationType[2] = 3;
        frame.header.LoopRestorationSize[0] = 64;
        frame.header.LoopRestorationSize[1] = 32;
        frame.header.LoopRestorationSize[2] = 32;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        // Luma Wiener: pass 0 tap 0 coded as 1 below its reference 3 (more
        // bit 0, one bit 1), the rest equal to their references.
        w.Bool(cdf::UseWienerCdf, true);
        w.Literal(1, 0);
        w.Literal(1, 1);
        w.Literal(1, 0);
        w.Literal(2, 0);
        w.Literal(1, 0);
        w.Literal(3, 0);
        for (uint32_t k : {1u, 2u, 3u})
        {
            w.Literal(1, 0);
            w.Literal(k, 0);
        }
        // U self-guided set 14 (second radius 0): xqd0 = -96 + 62, xqd1
        // derived as 128 + 34, clipped to 95.
        w.Bool(cdf::UseSgrprojCdf, true);
        w.Literal(4, 14);
        w.Literal(1, 0);
        w.Literal(4, 3);
        // V switchable: Wiener, taps 1 and 2 of both passes only.
        w.Symbol(cdf::RestorationTypeCdf, 3, 1);
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t k : {2u, 3u})
            {
                w.Literal(1, 0);
                w.Literal(k, 0);
            }
        w.Partition(4, 0, 0);
        w.PlainIntraBlock(0, true, 0, 0, true, false);
        frame.Decode(w.Finish());

        const RestorationUnit& y = frame.units[0][0];
        EXPECT_EQ(y.type, 1);
        const int8_t pass0[3] = {2, -7, 15};
        const int8_t pass1[3] = {3, -7, 15};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(y.wiener[0][i], pass0[i]) << i;
            EXPECT_EQ(y.wiener[1][i], pass1[i]) << i;
        }
        const RestorationUnit& u = frame.units[1][0];
        EXPECT_EQ(u.type, 2);
        EXPECT_EQ(u.sgrSet, 14);
        EXPECT_EQ(u.xqd[0], -34);
        EXPECT_EQ(u.xqd[1], 95);
        const RestorationUnit& v = frame.units[2][0];
        EXPECT_EQ(v.type, 1);
        EXPECT_EQ(v.wiener[0][0], 0);
        EXPECT_EQ(v.wiener[0][1], -7);
        EXPECT_EQ(v.wiener[1][2], 15);
    }

    TEST(Av1TileModes, IntraBlockCopyFramesReadNoRestorationUnits)
    {
        TileFrame frame(64, 64);
        frame.header.allow_intrabc = 1;
        frame.header.FrameRestorationType[0] = 1;
        frame.header.LoopRestorationSize[0] = 64;
        frame.Prepare();
        frame.units[0][0].type = 7;
        TileWriter w(frame.cdfs);
        w.Partition(4, 0, 0);
        w.Skip(0, true);
        w.Bool(cdf::IntrabcCdf, false);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(false, 0, 0);
        frame.Decode(w.Finish());
        EXPECT_EQ(frame.units[0][0].type, 7);
        ASSERT_EQ(frame.Blocks().size(), 1u);
        EXPECT_EQ(frame.Blocks()[0]->use_intrabc, 0);
    }

    TEST(Av1TileModes, InterFramesPredictSegmentIdsFromThePreviousFrame)
    {
        // An inter frame of two intra 32x32 blocks; the previous frame's
        // segment ids are 5 under the first block and 3 under the second.
        TileFrame frame(64, 32);
        frame.header.FrameIsIntra = 0;
        frame.header.frame_type = InterFrame;
        frame.header.segmentation_enabled = 1;
        frame.header.segmentation_update_map = 1;
        frame.header.segmentation_temporal_update = 1;
        frame.header.LastActiveSegId = 7;
        frame.prevSegmentIds.assign(16 * 8, 3);
        for (int32_t row = 0; row < 8; ++row)
            for (int32_t col = 0; col < 8; ++col)
                frame.prevSegmentIds[row * 16 + col] = 5;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.TwoWay(4, 0, true, true);
        w.Partition(3, 0, 0);
        // A: not skipped, the segment id predicted (flag context 0).
        w.Skip(0, false);
        w.Bool(cdf::SegmentIdPredictedCdf + 0 * 3, true);
        w.Bool(cdf::IsInterCdf + 0 * 3, false);
        w.Symbol(cdf::YModeCdf + tables::Size_Group[9] * 14, 13, 0);
        w.UVMode(true, 0, 0);
        w.Bool(cdf::TxbSkipCdf + (3 * 13 + 0) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        // B: the left flag makes the flag context 1; not predicted, coded
        // as 2 around the left id 5, which gives 4. Only the left intra
        // neighbour is there: is_inter context 2.
        w.Partition(3, 0, 0);
        w.Skip(0, false);
        w.Bool(cdf::SegmentIdPredictedCdf + 1 * 3, false);
        w.Symbol(cdf::SegmentIdCdf + 0 * 9, 8, 2);
        w.Bool(cdf::IsInterCdf + 2 * 3, false);
        w.Symbol(cdf::YModeCdf + tables::Size_Group[9] * 14, 13, 1);
        w.AngleDelta(1, 0);
        w.UVMode(true, 1, 0);
        w.Bool(cdf::TxbSkipCdf + (3 * 13 + 0) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        w.Bool(cdf::TxbSkipCdf + (2 * 13 + 7) * 3, true);
        frame.Decode(w.Finish());

        const std::vector<const BlockInfo*> b = frame.Blocks();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0]->segment_id, 5);
        EXPECT_EQ(b[1]->segment_id, 4);
        EXPECT_EQ(b[1]->YMode, 1);
        for (const BlockInfo* block : b)
        {
            EXPECT_EQ(block->is_inter, 0);
            EXPECT_EQ(block->RefFrame[0], 0);
            EXPECT_EQ(block->RefFrame[1], -1);
            EXPECT_EQ(block->skip_mode, 0);
        }
    }

    TEST(Av1TileModes, ASegmentWithTheSkipFeatureSkipsWithoutASymbol)
    {
        TileFrame frame(64, 64);
        frame.header.segmentation_enabled = 1;
        frame.header.SegIdPreSkip = 1;
        frame.header.LastActiveSegId = 7;
        frame.header.FeatureEnabled[3][6] = 1;
        frame.Prepare();
        TileWriter w(frame.cdfs);
        w.Partition(4, 0, 0);
        w.Symbol(cdf::SegmentIdCdf, 8, 3);
        w.IntraFrameYMode(0, 0, 0);
        w.UVMode(false, 0, 0);
        frame.Decode(w.Finish());
        ASSERT_EQ(frame.Blocks().size(), 1u);
        EXPECT_EQ(frame.Blocks()[0]->segment_id, 3);
        EXPECT_EQ(frame.Blocks()[0]->skip, 1);
        EXPECT_TRUE(frame.tile->coefficients.IsEmpty());
    }

    TEST(Av1TileModes, SuperResolutionCountsRestorationUnitsInTheUpscaledWidth)
    {
        // Coded 64 wide, upscaled to 128: the one superblock covers both
        // 64-sample units of the upscaled row.
        TileFrame frame(64, 64);
        frame.header.use_superres = 1;
        frame.header.SuperresDenom = 16;
        frame.header.UpscaledWidth = 128;
        frame.header.FrameRestorationType[0] = 1;
        frame.header.LoopRestorationSize[0] = 64;
        frame.Prepare();
        ASSERT_EQ(frame.state.unitCols[0], 2);
        TileWriter w(frame.cdfs);
        w.Bool(cdf::UseWienerCdf, false);
        w.Bool(cdf::UseWienerCdf, true);
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t k : {1u, 2u, 3u})
            {
                w.Literal(1, 0);
                w.Literal(k, 0);
            }
        w.Partition(4, 0, 0);
        w.PlainIntraBlock(0, true, 0, 0, true, false);
        frame.Decode(w.Finish());
        EXPECT_EQ(frame.units[0][0].type, 0);
        EXPECT_EQ(frame.units[0][1].type, 1);
        EXPECT_EQ(frame.units[0][1].wiener[1][2], 15);
        EXPECT_EQ(frame.Blocks().size(), 1u);
    }
}
}
