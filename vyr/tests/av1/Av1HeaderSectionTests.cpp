// The coding-tool sections of the frame header, each read on its own: tile
// info, quantisation, segmentation, deltas, losslessness, loop filter, CDEF,
// loop restoration, skip mode and global motion.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/FrameHeader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace av1_header_section_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // A reader over what write wrote; its position is checked by the caller.
    struct Written
    {
        // The reader points into this writer's bytes, so a Written must outlive all reads made
        // through it. A copied one would keep reading the bytes of the original.
        BitWriter writer;
        BitReader reader;
        explicit Written(const std::function<void(BitWriter&)>& write)
        {
            write(writer);
            // Address and size are taken only after write has run. Bits added later would not be
            // covered by this size and could move the buffer.
            reader = BitReader{writer.bytes.data(), writer.bytes.size(), 0};
        }
        // Positions are compared in bits, not bytes, so a parser that stops short inside the last
        // byte fails just as one that reads too far does.
        bool AllRead() const { return reader.position == writer.bitCount; }
    };

    // Sizes are in units of 4 x 4 luma samples: a 64 x 64 superblock spans 16 units and a 128 x
    // 128 one spans 32. Sized(32, 24) is therefore a 128 x 96 frame.
    FrameHeader Sized(uint32_t miCols, uint32_t miRows)
    {
        FrameHeader h;
        h.MiCols = miCols;
        h.MiRows = miRows;
        return h;
    }

    // Each block writes exactly the bits one layout needs, then checks both the derived layout and
    // that every bit was consumed. Start arrays hold one entry more than there are tiles, the last
    // being the frame size.
    TEST(Av1HeaderSections, TileInfo)
    {
        const SequenceHeader seq = SequenceWith();
        {
            // One tile: only the spacing flag.
            Written w([](BitWriter& b) { b.Flag(true); });
            // 16 x 16 units are a single superblock, so neither direction can be split and no
            // increment bits are expected after the spacing flag.
            FrameHeader h = Sized(16, 16);
            ParseTileInfo(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.TileCols, 1u);
            EXPECT_EQ(h.TileRows, 1u);
            EXPECT_EQ(h.context_update_tile_id, 0u);
            // With one tile neither a tile id nor a size field is coded, yet the size must still
            // come out as 4 bytes and the id as 0.
            EXPECT_EQ(h.TileSizeBytes, 4u);
            EXPECT_EQ(h.MiColStarts[1], 16u);
            EXPECT_EQ(h.MiRowStarts[1], 16u);
        }
        {
            // 2 x 2 uniform tiles of a 128 x 96 frame (2 x 2 superblocks), tile 3's CDFs kept.
            Written w([](BitWriter& b) { b.Flag(true).Flag(true).Flag(true).Put(3, 2).Put(1, 2); });
            // Two superblocks each way allow at most one doubling per direction, so a single set
            // increment bit reaches the limit and no closing zero bit follows. The id takes 1 + 1
            // = 2 bits, and the size code 1 means 2 bytes.
            FrameHeader h = Sized(32, 24);
            ParseTileInfo(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.TileCols, 2u);
            EXPECT_EQ(h.TileRows, 2u);
            EXPECT_EQ(h.TileColsLog2, 1u);
            EXPECT_EQ(h.TileRowsLog2, 1u);
            EXPECT_EQ(h.MiColStarts[1], 16u);
            EXPECT_EQ(h.MiColStarts[2], 32u);
            // The second superblock row is only half covered: 2 x 16 would be 32, but the last
            // start is cut to the frame's 24 rows.
            EXPECT_EQ(h.MiRowStarts[2], 24u);
            EXPECT_EQ(h.context_update_tile_id, 3u);
            EXPECT_EQ(h.TileSizeBytes, 2u);
        }
        {
            // A frame 16384 wide needs at least four tile columns of 64 superblocks.
            // The row count is fixed (one superblock row): no row bit.
            Written w([](BitWriter& b) { b.Flag(true).Flag(false).Put(2, 2).Put(0, 2); });
            // 4096 units are 256 superblocks, and 256 / 64 gives the minimum of 4 columns, a log2
            // of 2. The increment starts from that minimum, so the single false bit keeps 4
            // columns of 64 x 16 = 1024 units.
            FrameHeader h = Sized(4096, 16);
            ParseTileInfo(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.TileCols, 4u);
            EXPECT_EQ(h.MiColStarts[1], 1024u);
            EXPECT_EQ(h.MiColStarts[4], 4096u);
            EXPECT_EQ(h.context_update_tile_id, 2u);
        }
        {
            // Explicit sizes with 128 x 128 superblocks: columns of 1 and 2, rows of 2 and 1.
            const SequenceHeader large = SequenceWith([](SequenceFields& s) { s.sb128 = true; });
            Written w([](BitWriter& b) {
                // The first argument of PutUniform is the number of possible values, here the
                // superblocks still to be divided. Of 96 / 32 = 3, code 0 takes a width of 1; of
                // the remaining 2, code 1 takes a width of 2.
                b.Flag(false).PutUniform(3, 0).PutUniform(2, 1);
                // maxTileHeightSb = 9 / 2 = 4: heights read as ns(3), then ns(1) (nothing).
                b.PutUniform(3, 1);
                // Two columns and two rows give a 2-bit id, then comes the 2-bit size code. The
                // row heights before it were 2 and 1, which puts the row starts at 0, 64 and 96.
                b.Put(1, 2).Put(0, 2);
            });
            FrameHeader h = Sized(96, 96);
            ParseTileInfo(w.reader, large, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.TileCols, 2u);
            EXPECT_EQ(h.TileRows, 2u);
            EXPECT_EQ(h.MiColStarts[1], 32u);
            EXPECT_EQ(h.MiColStarts[2], 96u);
            EXPECT_EQ(h.MiRowStarts[1], 64u);
            EXPECT_EQ(h.MiRowStarts[2], 96u);
            EXPECT_EQ(h.context_update_tile_id, 1u);
        }
    }

    TEST(Av1HeaderSections, TileInfoRefusals)
    {
        const SequenceHeader seq = SequenceWith();
        // One-superblock columns, explicitly sized.
        auto columns = [](uint32_t count, uint32_t id) {
            // The captures are by value because the returned writer runs long after the call to
            // columns has ended.
            return [count, id](BitWriter& b) {
                b.Flag(false);
                // Each width is coded among the superblocks left, but never more than the 64 a
                // tile may span. With 65 columns the first two codes both have 64 possible values
                // and the third has 63. If this range differed from the parser's, every later bit
                // would be misread.
                for (uint32_t i = 0; i < count; ++i)
                    b.PutUniform(std::min(count - i, 64u), 0);
                // The log2 rounds up: 3 columns need 2 bits, which can also express the id 3. That
                // is how a tile beyond the last can be named at all. The single superblock row
                // adds no bits, neither for its height nor to the id.
                uint32_t log2 = 0;
                while ((1u << log2) < count)
                    ++log2;
                b.Put(id, log2).Put(0, 2);
            };
        };
        struct Case
        {
            const char* name;
            uint32_t miCols;
            std::function<void(BitWriter&)> write;
            const char* refusal;
        };
        // The cases come in pairs on either side of a limit: 64 columns pass and 65 do not, and
        // with 3 columns id 2 passes and id 3 does not.
        const Case cases[] = {
            {"64 columns", 64 * 16, columns(64, 63), ""},
            {"65 columns", 65 * 16, columns(65, 0), "BadFormat: too many tile columns"},
            {"3 columns, tile 2 kept", 3 * 16, columns(3, 2), ""},
            {"3 columns, tile 3 kept", 3 * 16, columns(3, 3), "BadFormat: the CDFs are kept of a tile that is not there"},
        };
        for (const Case& c : cases)
        {
            Written w(c.write);
            FrameHeader h = Sized(c.miCols, 16);
            EXPECT_EQ(Refusal([&] { ParseTileInfo(w.reader, seq, h); }), c.refusal) << c.name;
            if (!*c.refusal)
            {
                EXPECT_TRUE(w.AllRead()) << c.name;
                // Indexing with TileCols reads the entry after the last tile's start. For 64
                // columns that is entry 64, so the array must hold 65 values.
                EXPECT_EQ(h.MiColStarts[h.TileCols], c.miCols);
            }
        }
        // 65 one-superblock rows: the row limit is the frame's area over the widest column.
        Written w([](BitWriter& b) {
            // The frame is one superblock wide, so the column width has one possible value and
            // takes no bits; the first code after the flag is already a row height. The area is 65
            // superblocks and the widest column is 1, so a height may be up to 65 / 1 = 65, unlike
            // the cap of 64 on widths.
            b.Flag(false);
            for (uint32_t i = 0; i < 65; ++i)
                b.PutUniform(std::min(65 - i, 65u), 0);
        });
        FrameHeader h = Sized(16, 65 * 16);
        EXPECT_EQ(Refusal([&] { ParseTileInfo(w.reader, seq, h); }), "BadFormat: too many tile rows");
    }

    TEST(Av1HeaderSections, Quantization)
    {
        // The three sequences cover the three layouts: V coded apart from U, V sharing U's values,
        // and no chroma planes.
        const SequenceHeader separate = SequenceWith([](SequenceFields& s) { s.separateUvDeltaQ = true; });
        const SequenceHeader plain = SequenceWith();
        const SequenceHeader mono = SequenceWith([](SequenceFields& s) { s.monochrome = true; });
        {
            Written w([](BitWriter& b) {
                // The flag after the luma delta says that V differs from U, and it is present only
                // because the sequence allows separate chroma deltas. All five deltas are
                // distinct, so any mix-up of planes or of DC and AC shows.
                b.Put(77, 8).PutDeltaQ(-3).Flag(true).PutDeltaQ(5).PutDeltaQ(-6).PutDeltaQ(7).PutDeltaQ(-8);
                b.Flag(true).Put(4, 4).Put(5, 4).Put(6, 4);
            });
            FrameHeader h;
            ParseQuantizationParams(w.reader, separate, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.base_q_idx, 77u);
            EXPECT_EQ(h.DeltaQYDc, -3);
            EXPECT_EQ(h.DeltaQUDc, 5);
            EXPECT_EQ(h.DeltaQUAc, -6);
            EXPECT_EQ(h.DeltaQVDc, 7);
            EXPECT_EQ(h.DeltaQVAc, -8);
            EXPECT_EQ(h.qm_y, 4u);
            EXPECT_EQ(h.qm_u, 5u);
            EXPECT_EQ(h.qm_v, 6u);
        }
        {
            // Without separate deltas there is no such flag and U's pair is coded once. V must
            // copy it, 5 and -6, and the second matrix level, 9, must likewise serve both U and V.
            Written w([](BitWriter& b) { b.Put(1, 8).PutDeltaQ(0).PutDeltaQ(5).PutDeltaQ(-6).Flag(true).Put(4, 4).Put(9, 4); });
            FrameHeader h;
            ParseQuantizationParams(w.reader, plain, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.DeltaQVDc, 5);
            EXPECT_EQ(h.DeltaQVAc, -6);
            EXPECT_EQ(h.qm_v, 9u);
        }
        {
            // Monochrome: no chroma delta at all.
            Written w([](BitWriter& b) { b.Put(1, 8).PutDeltaQ(9).Flag(false); });
            FrameHeader h;
            ParseQuantizationParams(w.reader, mono, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.DeltaQYDc, 9);
            EXPECT_EQ(h.DeltaQUDc, 0);
            EXPECT_EQ(h.DeltaQVAc, 0);
        }
    }

    TEST(Av1HeaderSections, SegmentationFeaturesAreClampedAndSummarised)
    {
        Written w([](BitWriter& b) {
            // Enabled; with primary_ref_frame 7 map and data are updated without flags.
            b.Flag(true);
            for (uint32_t segment = 0; segment < 8; ++segment)
                for (uint32_t feature = 0; feature < 8; ++feature)
                {
                    // Feature 5 turns on the early reading of the segment id, and segment 6 is the
                    // highest with any feature. Feature 7 has no value, so its flag alone must be
                    // enough to make segment 6 the last active one.
                    const bool on = (segment == 1 && feature <= 1) || (segment == 2 && feature == 5) ||
                                    (segment == 4 && feature == 0) || (segment == 6 && feature == 7);
                    b.Flag(on);
                    if (!on)
                        continue;
                    // Features 0 and 1 are signed, in 9 and 7 bits, and feature 5 is unsigned in
                    // 3. Two's complement reaches one step further down than the allowed range, so
                    // -256 must become -255 and -64 must become -63, while 255 and 7 pass
                    // unchanged.
                    if (feature == 0)
                        b.PutSigned(segment == 1 ? 255 : -256, 9);
                    else if (feature == 1)
                        b.PutSigned(-64, 7);
                    else if (feature == 5)
                        b.Put(7, 3);
                }
        });
        FrameHeader h;
        ParseSegmentationParams(w.reader, h);
        EXPECT_TRUE(w.AllRead());
        EXPECT_EQ(h.segmentation_enabled, 1);
        EXPECT_EQ(h.segmentation_update_map, 1);
        EXPECT_EQ(h.segmentation_temporal_update, 0);
        EXPECT_EQ(h.segmentation_update_data, 1);
        EXPECT_EQ(h.FeatureData[1][0], 255);
        EXPECT_EQ(h.FeatureData[1][1], -63);
        EXPECT_EQ(h.FeatureData[2][5], 7);
        EXPECT_EQ(h.FeatureData[4][0], -255);
        EXPECT_EQ(h.FeatureEnabled[6][7], 1);
        EXPECT_EQ(h.FeatureData[6][7], 0);
        EXPECT_EQ(h.LastActiveSegId, 6u);
        // This is 1 because a feature numbered 5 or higher is on somewhere; features below 5 alone
        // leave it at 0.
        EXPECT_EQ(h.SegIdPreSkip, 1);

        // Segment 4 takes the qindex below 0, clamped to 0: lossless with no deltas.
        h.base_q_idx = 100;
        h.using_qmatrix = 1;
        h.qm_y = 3;
        h.qm_u = 4;
        h.qm_v = 5;
        // AllLossless requires CodedLossless and a frame that is not scaled up, so both widths are
        // set equal here.
        h.FrameWidth = h.UpscaledWidth = 64;
        // Each segment's qindex is the base plus its feature 0 value, clamped to 0..255: segment 1
        // gives 100 + 255, cut to 255, and segment 4 gives 100 - 255, raised to 0. A segment
        // without feature 0 keeps 100.
        ComputeLossless(h);
        for (uint32_t s = 0; s < 8; ++s)
            EXPECT_EQ(h.LosslessArray[s], s == 4 ? 1 : 0) << s;
        EXPECT_EQ(h.CodedLossless, 0);
        // The first index is the plane and the second the segment. A lossless segment gets level
        // 15 in place of the frame's levels; others keep qm_y, qm_u or qm_v, so plane 2 of segment
        // 3 has 5.
        EXPECT_EQ(h.SegQMLevel[0][4], 15u);
        EXPECT_EQ(h.SegQMLevel[2][3], 5u);
        h.base_q_idx = 0;
        ComputeLossless(h);
        // Segment 1 adds 255 to 0: not lossless.
        EXPECT_EQ(h.LosslessArray[1], 0);
        // Only the enable flag is cleared and the stored 255 stays, so the value of a disabled
        // feature must be ignored. Every segment then has qindex 0, segment 4 through the clamp.
        h.FeatureEnabled[1][0] = 0;
        ComputeLossless(h);
        EXPECT_EQ(h.CodedLossless, 1);
        EXPECT_EQ(h.AllLossless, 1);
        // One non-zero delta, even for chroma AC alone, ends losslessness for every segment
        // although each qindex is still 0.
        h.DeltaQUAc = 1;
        ComputeLossless(h);
        EXPECT_EQ(h.CodedLossless, 0);

        // Disabled: every feature cleared, nothing more read.
        Written off([](BitWriter& b) { b.Flag(false); });
        // The header still holds the features from above, which makes the clearing visible.
        ParseSegmentationParams(off.reader, h);
        EXPECT_TRUE(off.AllRead());
        EXPECT_EQ(h.FeatureEnabled[6][7], 0);
        EXPECT_EQ(h.FeatureData[4][0], 0);
        EXPECT_EQ(h.LastActiveSegId, 0u);
        EXPECT_EQ(h.SegIdPreSkip, 0);

        // With a primary reference: the flags are read, and without a data
        // update the loaded features stay.
        FrameHeader p;
        // Any value other than 7 names a primary reference. The feature set here stands for one
        // loaded from that reference before parsing.
        p.primary_ref_frame = 2;
        p.FeatureEnabled[3][2] = 1;
        p.FeatureData[3][2] = 4;
        // In order: enabled, map update, temporal update, data update. The temporal flag is coded
        // only because the map is updated.
        Written kept([](BitWriter& b) { b.Flag(true).Flag(true).Flag(true).Flag(false); });
        ParseSegmentationParams(kept.reader, p);
        EXPECT_TRUE(kept.AllRead());
        EXPECT_EQ(p.segmentation_update_map, 1);
        EXPECT_EQ(p.segmentation_temporal_update, 1);
        EXPECT_EQ(p.segmentation_update_data, 0);
        EXPECT_EQ(p.FeatureData[3][2], 4);
        // The summary values are not coded. They must be worked out again from the kept features:
        // segment 3 is the last active one, and feature 2 is below 5.
        EXPECT_EQ(p.LastActiveSegId, 3u);
        EXPECT_EQ(p.SegIdPreSkip, 0);
    }

    TEST(Av1HeaderSections, DeltaParameters)
    {
        // The first two fields are set in the header before parsing and decide which bits exist;
        // the last five are expected afterwards. The resolutions are the coded 2-bit values as
        // they stand, not the steps derived from them.
        struct Case
        {
            uint32_t baseQIdx;
            uint8_t intrabc;
            std::function<void(BitWriter&)> write;
            uint8_t qPresent;
            uint32_t qRes;
            uint8_t lfPresent;
            uint32_t lfRes;
            uint8_t lfMulti;
        };
        // Each syntax element depends on the one before: a base of 0 leaves out everything, a
        // false first flag leaves out the rest, and the multi flag follows only when loop filter
        // deltas are present. AllRead catches a parser that reads an element its condition rules
        // out.
        const Case cases[] = {
            {0, 0, [](BitWriter&) {}, 0, 0, 0, 0, 0},
            {10, 0, [](BitWriter& b) { b.Flag(false); }, 0, 0, 0, 0, 0},
            {10, 0, [](BitWriter& b) { b.Flag(true).Put(2, 2).Flag(true).Put(3, 2).Flag(true); }, 1, 2, 1, 3, 1},
            {10, 0, [](BitWriter& b) { b.Flag(true).Put(1, 2).Flag(false); }, 1, 1, 0, 0, 0},
            // Intra block copy: no loop filter deltas.
            {10, 1, [](BitWriter& b) { b.Flag(true).Put(1, 2); }, 1, 1, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            Written w(c.write);
            FrameHeader h;
            h.base_q_idx = c.baseQIdx;
            h.allow_intrabc = c.intrabc;
            ParseDeltaParams(w.reader, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.delta_q_present, c.qPresent);
            EXPECT_EQ(h.delta_q_res, c.qRes);
            EXPECT_EQ(h.delta_lf_present, c.lfPresent);
            EXPECT_EQ(h.delta_lf_res, c.lfRes);
            EXPECT_EQ(h.delta_lf_multi, c.lfMulti);
        }
    }

    TEST(Av1HeaderSections, LoopFilterAndCdef)
    {
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) { s.cdef = true; });
        const SequenceHeader mono = SequenceWith([](SequenceFields& s) {
            s.cdef = true;
            s.monochrome = true;
        });
        {
            Written w([](BitWriter& b) {
                // Two luma levels come first, and the chroma levels follow because at least one
                // luma level is not 0. Here the second one is 0, so testing both for non-zero
                // would go wrong. Then come the sharpness, the delta enable flag and the delta
                // update flag.
                b.Put(20, 6).Put(0, 6).Put(30, 6).Put(40, 6).Put(7, 3).Flag(true).Flag(true);
                // Each of the eight reference deltas has its own update flag, and a value follows
                // only if it is set. The values -64 and 63 are the ends of the 7-bit signed range.
                for (uint32_t i = 0; i < 8; ++i)
                {
                    b.Flag(i == 1 || i == 7);
                    if (i == 1 || i == 7)
                        b.PutSigned(i == 1 ? -64 : 63, 7);
                }
                b.Flag(false).Flag(true).PutSigned(-5, 7);
            });
            FrameHeader h;
            const int8_t before[8] = {1, 0, 0, 0, -1, 0, -1, -1};
            // These stand for deltas already in force. Entries whose update flag is false must
            // keep them, so only entries 1 and 7 may differ in the array compared below.
            std::memcpy(h.loop_filter_ref_deltas, before, 8);
            ParseLoopFilterParams(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.loop_filter_level[0], 20u);
            EXPECT_EQ(h.loop_filter_level[2], 30u);
            EXPECT_EQ(h.loop_filter_level[3], 40u);
            EXPECT_EQ(h.loop_filter_sharpness, 7u);
            EXPECT_EQ(h.loop_filter_delta_enabled, 1);
            const int8_t after[8] = {1, -64, 0, 0, -1, 0, -1, 63};
            EXPECT_EQ(std::memcmp(h.loop_filter_ref_deltas, after, 8), 0);
            EXPECT_EQ(h.loop_filter_mode_deltas[0], 0);
            EXPECT_EQ(h.loop_filter_mode_deltas[1], -5);
        }
        {
            // Monochrome: no levels 2 and 3, no chroma strengths.
            Written w([](BitWriter& b) {
                // The non-zero luma levels would bring in chroma levels in a colour sequence, so
                // this also shows that monochrome leaves them out. The false flag ends the loop
                // filter part, and the CDEF bits follow directly.
                b.Put(1, 6).Put(1, 6).Put(0, 3).Flag(false);
                // The damping is coded less 3, so 2 means 5. The second code, 1, is a log2 count:
                // two pairs of a 4-bit primary and a 2-bit secondary strength follow.
                b.Put(2, 2).Put(1, 2);
                b.Put(9, 4).Put(3, 2).Put(1, 4).Put(2, 2);
            });
            FrameHeader h;
            ParseLoopFilterParams(w.reader, mono, h);
            ParseCdefParams(w.reader, mono, h);
            EXPECT_TRUE(w.AllRead());
            EXPECT_EQ(h.CdefDamping, 5u);
            EXPECT_EQ(h.cdef_bits, 1u);
            EXPECT_EQ(h.cdef_y_pri_strength[0], 9u);
            EXPECT_EQ(h.cdef_y_sec_strength[0], 4u);
            EXPECT_EQ(h.cdef_y_sec_strength[1], 2u);
            EXPECT_EQ(h.cdef_uv_pri_strength[0], 0u);
        }
        {
            // A coded secondary strength of 3 is 4, for chroma too.
            Written w([](BitWriter& b) { b.Put(0, 2).Put(0, 2).Put(15, 4).Put(3, 2).Put(14, 4).Put(3, 2); });
            FrameHeader h;
            ParseCdefParams(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead());
            // A damping code of 0 gives the lowest value, 3. A count code of 0 still means one set
            // of strengths, luma pair first and then the chroma pair.
            EXPECT_EQ(h.CdefDamping, 3u);
            EXPECT_EQ(h.cdef_y_pri_strength[0], 15u);
            EXPECT_EQ(h.cdef_y_sec_strength[0], 4u);
            EXPECT_EQ(h.cdef_uv_pri_strength[0], 14u);
            EXPECT_EQ(h.cdef_uv_sec_strength[0], 4u);
        }
        {
            // Lossless: nothing read, the filters off and the deltas reset.
            Written w([](BitWriter&) {});
            FrameHeader h;
            // The fields below are given stale values so that the reset can be told apart from
            // defaults that were simply never touched.
            h.CodedLossless = 1;
            h.loop_filter_level[0] = 9;
            h.loop_filter_ref_deltas[1] = 5;
            h.loop_filter_mode_deltas[0] = 3;
            h.loop_filter_delta_enabled = 1;
            h.cdef_y_pri_strength[0] = 7;
            h.CdefDamping = 6;
            ParseLoopFilterParams(w.reader, seq, h);
            ParseCdefParams(w.reader, seq, h);
            EXPECT_EQ(w.reader.position, 0u);
            EXPECT_EQ(h.loop_filter_level[0], 0u);
            // The reset restores the default deltas and not all zeros: the default for reference 0
            // is 1.
            EXPECT_EQ(h.loop_filter_ref_deltas[0], 1);
            EXPECT_EQ(h.loop_filter_ref_deltas[1], 0);
            EXPECT_EQ(h.loop_filter_mode_deltas[0], 0);
            // Turning the filter off does not clear the delta enable flag; it is still 1 after the
            // parse.
            EXPECT_EQ(h.loop_filter_delta_enabled, 1);
            EXPECT_EQ(h.cdef_y_pri_strength[0], 0u);
            EXPECT_EQ(h.CdefDamping, 3u);
        }
    }

    TEST(Av1HeaderSections, LoopRestoration)
    {
        struct Case
        {
            const char* name;
            std::function<void(SequenceFields&)> sequence;
            std::function<void(BitWriter&)> write;
            // Expected types are the mapped ones, not the codes in the bits: code 0 gives 0, 1
            // gives 3 (switchable), 2 gives 1 (Wiener) and 3 gives 2 (self-guided).
            uint8_t types[3];
            // Sizes start at 64 and double per shift. With 64 x 64 superblocks a set flag brings a
            // second one, so two set flags give 256; with 128 x 128 superblocks the single flag
            // starts from 128. The chroma shift halves the size for both chroma planes and is
            // coded only for 4:2:0 with chroma restoration in use. With no restoration at all no
            // size is read and all three stay 0.
            uint32_t sizes[3];
        };
        const Case cases[] = {
            {"none on every plane", [](SequenceFields&) {}, [](BitWriter& b) { b.Put(0, 2).Put(0, 2).Put(0, 2); },
             {0, 0, 0}, {0, 0, 0}},
            {"luma switchable, 64 samples", [](SequenceFields&) {},
             [](BitWriter& b) { b.Put(1, 2).Put(0, 2).Put(0, 2).Flag(false); }, {3, 0, 0}, {64, 64, 64}},
            {"chroma Wiener and self-guided, 256 and 128", [](SequenceFields&) {},
             [](BitWriter& b) { b.Put(0, 2).Put(2, 2).Put(3, 2).Flag(true).Flag(true).Flag(true); }, {0, 1, 2},
             {256, 128, 128}},
            {"128 x 128 superblocks", [](SequenceFields& s) { s.sb128 = true; },
             [](BitWriter& b) { b.Put(2, 2).Put(0, 2).Put(0, 2).Flag(false); }, {1, 0, 0}, {128, 128, 128}},
            {"monochrome reads one type", [](SequenceFields& s) { s.monochrome = true; },
             [](BitWriter& b) { b.Put(3, 2).Flag(true).Flag(false); }, {2, 0, 0}, {128, 128, 128}},
            {"4:4:4 reads no chroma shift", [](SequenceFields& s) { s.profile = 1; },
             [](BitWriter& b) { b.Put(0, 2).Put(1, 2).Put(0, 2).Flag(false); }, {0, 3, 0}, {64, 64, 64}},
        };
        for (const Case& c : cases)
        {
            const SequenceHeader seq = SequenceWith([&](SequenceFields& s) {
                // Restoration is switched on before the case makes its own changes, so a case only
                // states what differs.
                s.restoration = true;
                c.sequence(s);
            });
            Written w(c.write);
            FrameHeader h;
            ParseLrParams(w.reader, seq, h);
            EXPECT_TRUE(w.AllRead()) << c.name;
            for (uint32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(h.FrameRestorationType[i], c.types[i]) << c.name;
                EXPECT_EQ(h.LoopRestorationSize[i], c.sizes[i]) << c.name;
            }
            EXPECT_EQ(h.UsesLr, c.types[0] || c.types[1] || c.types[2]) << c.name;
        }
        // Off without reading for an all-lossless frame and with intra block copy.
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) { s.restoration = true; });
        Written w([](BitWriter&) {});
        FrameHeader h;
        h.AllLossless = 1;
        ParseLrParams(w.reader, seq, h);
        // The first condition is cleared before the second is set, so that intra block copy alone
        // must stop the second call from reading.
        h.AllLossless = 0;
        h.allow_intrabc = 1;
        ParseLrParams(w.reader, seq, h);
        EXPECT_EQ(w.reader.position, 0u);
    }

    TEST(Av1HeaderSections, SkipMode)
    {
        const SequenceHeader seq = SequenceWith();
        struct Case
        {
            const char* name;
            // Entry i is the order hint of reference i + 1, since references are numbered from 1.
            // The frames expected below are such reference numbers, the smaller one first.
            uint32_t refHints[7];
            uint32_t orderHint;
            bool allowed;
            uint32_t frames[2];
        };
        // Hints equal to the current one count as neither before nor after, and among equal hints
        // the first reference wins: 8 occurs at references 3 and 4, and 3 is taken. With nothing
        // after, the second frame must have a hint strictly below the nearest, so seven references
        // at hint 5 give no pair.
        const Case cases[] = {
            // Nearest before (hint 8, reference 3) and nearest after (11, reference 6).
            {"forward and backward", {5, 7, 8, 8, 12, 11, 20}, 10, true, {3, 6}},
            // Only earlier frames: the nearest and the next nearest.
            {"two forward", {5, 9, 7, 9, 3, 1, 2}, 10, true, {2, 3}},
            {"one forward only", {5, 5, 5, 10, 12, 5, 5}, 10, true, {1, 5}},
            {"all at one hint before", {5, 5, 5, 5, 5, 5, 5}, 10, false, {0, 0}},
            {"nothing before", {10, 11, 12, 13, 10, 10, 10}, 10, false, {0, 0}},
        };
        for (const Case& c : cases)
        {
            RefSlotInfo slots[8];
            FrameHeader h;
            // Skip mode needs an inter frame with reference selection. Without these two settings
            // no case could be allowed, whatever its hints.
            h.FrameIsIntra = 0;
            h.reference_select = 1;
            h.OrderHint = c.orderHint;
            for (uint32_t i = 0; i < 7; ++i)
            {
                // Reference i is mapped to slot i, so the hints can be listed in reference order.
                // The eighth slot is never referred to.
                h.ref_frame_idx[i] = int32_t(i);
                slots[i].RefValid = 1;
                slots[i].RefOrderHint = c.refHints[i];
            }
            Written w([&](BitWriter& b) {
                // The flag is written only where skip mode is possible. In the other cases the
                // stream is empty, so a parser that asked for the bit anyway would fail the
                // position check.
                if (c.allowed)
                    b.Flag(true);
            });
            ParseSkipModeParams(w.reader, seq, slots, h);
            EXPECT_TRUE(w.AllRead()) << c.name;
            EXPECT_EQ(h.skip_mode_present, c.allowed ? 1 : 0) << c.name;
            if (c.allowed)
            {
                EXPECT_EQ(h.SkipModeFrame[0], c.frames[0]) << c.name;
                EXPECT_EQ(h.SkipModeFrame[1], c.frames[1]) << c.name;
            }
        }
    }

    TEST(Av1HeaderSections, GlobalMotion)
    {
        // Reference 1 rotzoom, 2 affine, 3 translation, the others identity;
        // every parameter coded as its reference value (subexp value 0 at mid range).
        auto write = [](BitWriter& b, uint32_t translationValue) {
            // decode_subexp of more than 24 values: a "more" bit 0 and 3
            // bits of 0 give v = 0, the reference value itself.
            auto param = [&] { b.Put(0, 1).Put(0, 3); };
            // The type is coded as up to three flags: global, rotzoom, translation. Rotzoom stops
            // after the second and codes only four parameters, 2 and 3 and then the translation 0
            // and 1.
            b.Flag(true).Flag(true);
            for (uint32_t i = 0; i < 4; ++i)
                param();
            // Affine is what remains when both the rotzoom and the translation flags are false; it
            // codes all six parameters.
            b.Flag(true).Flag(false).Flag(false);
            for (uint32_t i = 0; i < 6; ++i)
                param();
            b.Flag(true).Flag(false).Flag(true);
            // Translation: coded with a value of v = translationValue.
            b.Put(0, 1).Put(translationValue, 3);
            b.Put(0, 1).Put(0, 3);
            for (uint32_t ref = 4; ref <= 7; ++ref)
                b.Flag(false);
        };
        for (bool highPrecision : {true, false})
        {
            BitWriter bw;
            write(bw, 2);
            BitReader r{bw.bytes.data(), bw.bytes.size(), 0};
            FrameHeader h;
            h.FrameIsIntra = 0;
            h.allow_high_precision_mv = highPrecision;
            // Previous parameters are set to the identity, 1.0 in 16-bit fixed point at indices 2
            // and 5, because coded values are differences from them.
            for (uint32_t ref = 1; ref <= 7; ++ref)
                for (uint32_t i = 0; i < 6; ++i)
                    h.PrevGmParams[ref][i] = i % 3 == 2 ? 1 << 16 : 0;
            // A previous rotzoom parameter 3 of 3 x 2^(16 - 15) and translation of 5 x 2^13.
            h.PrevGmParams[1][3] = 6;
            // A pure translation keeps 3 fractional bits with high precision and 2 without, so the
            // shift is 16 - 3 = 13 or 16 - 2 = 14. The stored value differs so that the reference
            // value is 5 steps in both runs.
            h.PrevGmParams[3][0] = highPrecision ? 5 << 13 : 5 << 14;
            ParseGlobalMotionParams(r, h);
            EXPECT_EQ(r.position, bw.bitCount);
            EXPECT_EQ(h.GmType[1], GmRotZoom);
            EXPECT_EQ(h.GmType[2], GmAffine);
            EXPECT_EQ(h.GmType[3], GmTranslation);
            EXPECT_EQ(h.GmType[4], GmIdentity);
            EXPECT_EQ(h.gm_params[1][2], 65536);
            EXPECT_EQ(h.gm_params[1][3], 6);
            // A rotzoom does not code parameters 4 and 5. They follow from the others: 4 is the
            // negated parameter 3, and 5 equals parameter 2.
            EXPECT_EQ(h.gm_params[1][4], -6);
            EXPECT_EQ(h.gm_params[1][5], 65536);
            EXPECT_EQ(h.gm_params[1][0], 0);
            EXPECT_EQ(h.gm_params[2][5], 65536);
            // v = 2 around 5, which lies above the middle of the range, so the
            // code is mirrored: 5 - 1, at 3 bits of precision (2 without high precision).
            EXPECT_EQ(h.gm_params[3][0], highPrecision ? 4 << 13 : 4 << 14) << highPrecision;
            EXPECT_EQ(h.gm_params[3][1], 0);
            EXPECT_EQ(h.gm_params[3][2], 65536);
            EXPECT_EQ(h.gm_params[3][3], 0);
            EXPECT_EQ(h.gm_params[7][2], 65536);
        }
        // Intra frames read nothing and keep the identity.
        BitReader none{nullptr, 0, 0};
        FrameHeader h;
        // The stale value shows that the identity is written even when nothing is read. The reader
        // has no data at all, so this path must not touch it.
        h.gm_params[2][0] = 99;
        ParseGlobalMotionParams(none, h);
        EXPECT_EQ(none.position, 0u);
        EXPECT_EQ(h.gm_params[2][0], 0);
        EXPECT_EQ(h.gm_params[2][2], 65536);
    }
}
}
