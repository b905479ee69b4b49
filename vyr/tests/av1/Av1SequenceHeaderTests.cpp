// Sequence headers: every optional section, the reduced still picture form,
// colour configurations of each profile, and the refusals.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <gtest/gtest.h>

namespace av1_sequence_header_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // Writes a header with the optional sections switched on and parses it back. The values differ
    // from field to field where they can, so a field read from the wrong place tends to show up as
    // a wrong number.
    TEST(Av1SequenceHeader, EveryOptionalSection)
    {
        SequenceFields s;
        s.stillPicture = true;
        s.timingInfo = true;
        s.equalPictureInterval = true;
        // Neither this value nor the buffer delay length below has an expectation of its own. A
        // wrong read of either shifts the fields after it and the final bit position.
        s.ticksPerPictureMinus1 = 1000;
        s.decoderModelInfo = true;
        // The length minus 1: each operating point with a decoder model then carries its buffer
        // delays in 13 bits, so this value decides how far the parser moves per point.
        s.bufferDelayLengthMinus1 = 12;
        s.bufferRemovalTimeLengthMinus1 = 7;
        s.framePresentationTimeLengthMinus1 = 9;
        s.initialDisplayDelay = true;
        // The second value is the level. Above 7 a tier bit follows it in the stream, so the
        // points of level 9 and 12 carry one and the point of level 4 does not. The fourth value
        // switches the decoder model per point, 1, 0, 1 below.
        s.operatingPoints = {{0x103, 9, 1, true, true}, {0x101, 4, 0, false, true}, {0x303, 12, 0, true, false}};
        // 10 means 11-bit size fields, which hold up to 2047. Both 1919 and 1079 are above 1023,
        // so they need all 11 bits.
        s.widthBitsMinus1 = 10;
        s.heightBitsMinus1 = 10;
        s.maxWidthMinus1 = 1919;
        s.maxHeightMinus1 = 1079;
        s.frameIds = true;
        // The frame id length is the sum of both fields plus 3: 11 + 2 + 3 = 16 bits, the longest
        // the parser accepts.
        s.deltaFrameIdLengthMinus2 = 11;
        s.additionalFrameIdLengthMinus1 = 2;
        s.sb128 = true;
        s.warpedMotion = true;
        // A value above 0 is what makes the integer motion vector choice part of the stream. With
        // 0 here the next field would not be read back.
        s.screenContentTools = 1;
        s.integerMv = 0;
        s.orderHintBitsMinus1 = 4;
        s.superres = true;
        s.cdef = true;
        s.restoration = true;
        s.highBitdepth = true;
        // Any description but the sRGB triple 1, 13, 0 leaves the colour range as a coded bit, so
        // the range set below is really read.
        s.colorDescription = true;
        s.primaries = 9;
        s.transfer = 16;
        s.matrix = 9;
        s.colorRange = true;
        // Coded only when both chroma directions are subsampled, which profile 0 with colour
        // implies.
        s.chromaSamplePosition = 2;
        s.separateUvDeltaQ = true;
        s.filmGrain = true;
        const Bytes payload = WriteSequenceHeader(s);
        SequenceHeader h;
        BitReader bits{payload.data(), payload.size(), 0};
        ParseSequenceHeader(bits, h);
        // The values alone would not show a parser that stops early or reads on after the last
        // field; the position does.
        EXPECT_EQ(bits.position, PayloadBits(payload));

        EXPECT_EQ(h.seq_profile, 0u);
        EXPECT_EQ(h.still_picture, 1);
        EXPECT_EQ(h.timing_info_present_flag, 1);
        EXPECT_EQ(h.equal_picture_interval, 1);
        EXPECT_EQ(h.decoder_model_info_present_flag, 1);
        EXPECT_EQ(h.buffer_removal_time_length_minus_1, 7u);
        EXPECT_EQ(h.frame_presentation_time_length_minus_1, 9u);
        EXPECT_EQ(h.operating_points_cnt_minus_1, 2u);
        EXPECT_EQ(h.operating_point_idc[0], 0x103);
        EXPECT_EQ(h.operating_point_idc[1], 0x101);
        EXPECT_EQ(h.operating_point_idc[2], 0x303);
        EXPECT_EQ(h.decoder_model_present_for_this_op[0], 1);
        EXPECT_EQ(h.decoder_model_present_for_this_op[1], 0);
        EXPECT_EQ(h.decoder_model_present_for_this_op[2], 1);
        // The operating point in use is the first one, so its idc is that of index 0.
        EXPECT_EQ(h.OperatingPointIdc, 0x103u);
        EXPECT_EQ(h.max_frame_width_minus_1, 1919u);
        EXPECT_EQ(h.max_frame_height_minus_1, 1079u);
        EXPECT_EQ(h.frame_id_numbers_present_flag, 1);
        EXPECT_EQ(h.delta_frame_id_length_minus_2, 11u);
        EXPECT_EQ(h.additional_frame_id_length_minus_1, 2u);
        EXPECT_EQ(h.use_128x128_superblock, 1);
        // The test sets no field for this tool, nor for the intra edge filter, inter-intra, masked
        // compound, dual filter, order hint, joint compound and reference motion vectors. Their 1s
        // come from what SequenceFields and its writer do by default.
        EXPECT_EQ(h.enable_filter_intra, 1);
        EXPECT_EQ(h.enable_intra_edge_filter, 1);
        EXPECT_EQ(h.enable_interintra_compound, 1);
        EXPECT_EQ(h.enable_masked_compound, 1);
        EXPECT_EQ(h.enable_warped_motion, 1);
        EXPECT_EQ(h.enable_dual_filter, 1);
        EXPECT_EQ(h.enable_order_hint, 1);
        EXPECT_EQ(h.enable_jnt_comp, 1);
        EXPECT_EQ(h.enable_ref_frame_mvs, 1);
        EXPECT_EQ(h.seq_force_screen_content_tools, 1u);
        EXPECT_EQ(h.seq_force_integer_mv, 0u);
        // The stream holds the bit count minus 1: 4 gives 5.
        EXPECT_EQ(h.OrderHintBits, 5u);
        EXPECT_EQ(h.enable_superres, 1);
        EXPECT_EQ(h.enable_cdef, 1);
        EXPECT_EQ(h.enable_restoration, 1);
        EXPECT_EQ(h.BitDepth, 10u);
        EXPECT_EQ(h.mono_chrome, 0);
        EXPECT_EQ(h.NumPlanes, 3u);
        EXPECT_EQ(h.color_primaries, 9u);
        EXPECT_EQ(h.transfer_characteristics, 16u);
        EXPECT_EQ(h.matrix_coefficients, 9u);
        EXPECT_EQ(h.color_range, 1);
        // Profile 0 codes no subsampling bits; 4:2:0 is inferred from the profile.
        EXPECT_EQ(h.subsampling_x, 1u);
        EXPECT_EQ(h.subsampling_y, 1u);
        EXPECT_EQ(h.chroma_sample_position, 2u);
        EXPECT_EQ(h.separate_uv_delta_q, 1);
        EXPECT_EQ(h.film_grain_params_present, 1);
    }

    // The reduced form leaves out most sections, so the expectations below are mainly about
    // inferred values: a field the parser skips must still end up with its defined value, not with
    // whatever the struct held.
    TEST(Av1SequenceHeader, ReducedStillPictureHeader)
    {
        SequenceFields s;
        s.stillPicture = true;
        s.reducedStillPictureHeader = true;
        // 31 is the largest value of the five-bit level field. The reduced form codes no tier bit
        // after it, although the level is above 7.
        s.operatingPoints[0].levelIdx = 31;
        const Bytes payload = WriteSequenceHeader(s);
        SequenceHeader h;
        BitReader bits{payload.data(), payload.size(), 0};
        ParseSequenceHeader(bits, h);
        EXPECT_EQ(bits.position, PayloadBits(payload));
        EXPECT_EQ(h.reduced_still_picture_header, 1);
        EXPECT_EQ(h.operating_points_cnt_minus_1, 0u);
        EXPECT_EQ(h.OperatingPointIdc, 0u);
        EXPECT_EQ(h.frame_id_numbers_present_flag, 0);
        // 2 means that each frame chooses for itself. It is inferred here, not read, and a 0 would
        // wrongly switch the tools off for the frames.
        EXPECT_EQ(h.seq_force_screen_content_tools, 2u);
        EXPECT_EQ(h.seq_force_integer_mv, 2u);
        EXPECT_EQ(h.enable_order_hint, 0);
        EXPECT_EQ(h.OrderHintBits, 0u);
        EXPECT_EQ(h.enable_interintra_compound, 0);
        EXPECT_EQ(h.enable_warped_motion, 0);
        EXPECT_EQ(h.enable_ref_frame_mvs, 0);
        // The test sets no size, so this is the default of SequenceFields, a width of 64.
        EXPECT_EQ(h.max_frame_width_minus_1, 63u);
    }

    // The count is coded minus 1 in five bits, so 32 points, coded as 31, is the most a header can
    // hold.
    TEST(Av1SequenceHeader, ThirtyTwoOperatingPoints)
    {
        SequenceFields s;
        // The default fields already hold a point, as the reduced header test uses index 0. Left
        // in place it would make 33.
        s.operatingPoints.clear();
        // Each idc is unique, so a point stored at the wrong index shows. The levels run from 0 to
        // 9, and only 8 and 9 are followed by a tier bit, so the points differ in length.
        for (uint32_t i = 0; i < 32; ++i)
            s.operatingPoints.push_back({0x100u | (i + 1), i % 10, 1, false, false});
        const SequenceHeader h = ParseSequence(s);
        EXPECT_EQ(h.operating_points_cnt_minus_1, 31u);
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(h.operating_point_idc[i], 0x100u | (i + 1));
        EXPECT_EQ(h.OperatingPointIdc, 0x101u);
    }

    TEST(Av1SequenceHeader, ScreenContentAndIntegerMotionChoices)
    {
        struct Case
        {
            uint32_t screen;
            uint32_t integer;
            uint32_t screenOut;
            uint32_t integerOut;
        };
        // Screen content tools off leave integer motion vectors to each frame.
        const Case cases[] = {{2, 2, 2, 2}, {2, 0, 2, 0}, {1, 1, 1, 1}, {0, 1, 0, 2}, {0, 0, 0, 2}};
        // In the case {0, 1, 0, 2} the writer is handed an integer choice of 1, yet 2 must come
        // out, because with the tools off the choice is inferred. The position check catches a
        // parser that reads a bit for it all the same.
        for (const Case& c : cases)
        {
            SequenceFields s;
            s.screenContentTools = c.screen;
            s.integerMv = c.integer;
            const Bytes payload = WriteSequenceHeader(s);
            SequenceHeader h;
            BitReader bits{payload.data(), payload.size(), 0};
            ParseSequenceHeader(bits, h);
            EXPECT_EQ(bits.position, PayloadBits(payload));
            EXPECT_EQ(h.seq_force_screen_content_tools, c.screenOut);
            EXPECT_EQ(h.seq_force_integer_mv, c.integerOut);
        }
    }

    TEST(Av1SequenceHeader, ColourConfigurations)
    {
        struct Case
        {
            const char* name;
            // Edits a default header, so each case states only what sets it apart.
            std::function<void(SequenceFields&)> change;
            uint32_t bitDepth;
            uint32_t planes;
            uint32_t subX;
            uint32_t subY;
            uint8_t colorRange;
            uint8_t separateUv;
        };
        const Case cases[] = {
            {"8-bit 4:2:0", [](SequenceFields&) {}, 8, 3, 1, 1, 0, 0},
            {"monochrome 10-bit",
             [](SequenceFields& s) {
                 // Monochrome still codes the colour range, so 1 is expected for it. Subsampling
                 // is reported as 1 and 1 although there is a single plane.
                 s.monochrome = true;
                 s.highBitdepth = true;
                 s.colorRange = true;
                 // Asked for but expected as 0: with no chroma planes the flag is not coded.
                 s.separateUvDeltaQ = true;
             },
             10, 1, 1, 1, 1, 0},
            {"sRGB",
             [](SequenceFields& s) {
                 // This triple implies full range and 4:4:4 with neither of them coded. The case
                 // leaves colorRange alone and still expects 1.
                 s.profile = 1;
                 s.colorDescription = true;
                 s.primaries = 1;
                 s.transfer = 13;
                 s.matrix = 0;
                 s.separateUvDeltaQ = true;
             },
             8, 3, 0, 0, 1, 1},
            // Profile 1 never reads the monochrome bit.
            {"profile 1", [](SequenceFields& s) { s.profile = 1; }, 8, 3, 0, 0, 0, 0},
            {"profile 2 at 10 bits",
             [](SequenceFields& s) {
                 // Below 12 bits profile 2 has a fixed 4:2:2 layout, subsampled across but not
                 // down.
                 s.profile = 2;
                 s.highBitdepth = true;
             },
             10, 3, 1, 0, 0, 0},
            {"profile 2 at 8 bits", [](SequenceFields& s) { s.profile = 2; }, 8, 3, 1, 0, 0, 0},
            {"profile 2 at 12 bits, 4:2:0",
             [](SequenceFields& s) {
                 // Only at 12 bits does profile 2 code its subsampling. The case sets neither
                 // direction, so 1 and 1 are the writer's defaults.
                 s.profile = 2;
                 s.highBitdepth = true;
                 s.twelveBit = true;
                 s.chromaSamplePosition = 1;
             },
             12, 3, 1, 1, 0, 0},
            {"profile 2 at 12 bits, 4:4:4",
             [](SequenceFields& s) {
                 s.profile = 2;
                 s.highBitdepth = true;
                 s.twelveBit = true;
                 // With no horizontal subsampling the vertical bit is not coded and is inferred as
                 // 0, although the vertical field keeps its default here.
                 s.subsamplingX = 0;
             },
             12, 3, 0, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            SequenceFields s;
            c.change(s);
            const Bytes payload = WriteSequenceHeader(s);
            SequenceHeader h;
            BitReader bits{payload.data(), payload.size(), 0};
            ParseSequenceHeader(bits, h);
            EXPECT_EQ(bits.position, PayloadBits(payload)) << c.name;
            EXPECT_EQ(h.BitDepth, c.bitDepth) << c.name;
            EXPECT_EQ(h.NumPlanes, c.planes) << c.name;
            EXPECT_EQ(h.subsampling_x, c.subX) << c.name;
            EXPECT_EQ(h.subsampling_y, c.subY) << c.name;
            EXPECT_EQ(h.color_range, c.colorRange) << c.name;
            EXPECT_EQ(h.separate_uv_delta_q, c.separateUv) << c.name;
            // Without a colour description the parser must report 2, unspecified.
            EXPECT_EQ(h.color_primaries, s.colorDescription ? s.primaries : 2u) << c.name;
        }
        // The table has no column for the chroma sample position, so the one 4:2:0 case that sets
        // it is parsed once more here.
        SequenceFields s;
        s.profile = 2;
        s.highBitdepth = true;
        s.twelveBit = true;
        s.chromaSamplePosition = 1;
        EXPECT_EQ(ParseSequence(s).chroma_sample_position, 1u);
    }

    TEST(Av1SequenceHeader, Refusals)
    {
        struct Case
        {
            const char* name;
            std::function<Bytes()> payload;
            const char* refusal;
        };
        // Turns a field edit into a payload maker. The inner lambda copies `change`, because it is
        // stored in the table and runs after this call has returned.
        auto with = [](std::function<void(SequenceFields&)> change) {
            return [change] {
                SequenceFields s;
                change(s);
                return WriteSequenceHeader(s);
            };
        };
        const Case cases[] = {
            {"profile 3", with([](SequenceFields& s) { s.profile = 3; }), "BadFormat: reserved sequence profile"},
            {"profile 7", with([](SequenceFields& s) { s.profile = 7; }), "BadFormat: reserved sequence profile"},
            {"frame ids of 18 bits",
             with([](SequenceFields& s) {
                 // 15 + 0 + 3 = 18 bits.
                 s.frameIds = true;
                 s.deltaFrameIdLengthMinus2 = 15;
                 s.additionalFrameIdLengthMinus1 = 0;
             }),
             "BadFormat: frame ids longer than 16 bits"},
            {"frame ids of 16 bits",
             with([](SequenceFields& s) {
                 // 13 + 0 + 3 = 16 bits, the limit itself, so no refusal is expected.
                 s.frameIds = true;
                 s.deltaFrameIdLengthMinus2 = 13;
                 s.additionalFrameIdLengthMinus1 = 0;
             }),
             ""},
            {"frame ids of 17 bits",
             with([](SequenceFields& s) {
                 // 12 + 2 + 3 = 17 bits, one above the limit and reached with both fields, so
                 // checking one field alone would not do.
                 s.frameIds = true;
                 s.deltaFrameIdLengthMinus2 = 12;
                 s.additionalFrameIdLengthMinus1 = 2;
             }),
             "BadFormat: frame ids longer than 16 bits"},
            // Cut inside color_config: the missing bits read as 0.
            {"cut short",
             [] {
                 SequenceFields s;
                 s.colorDescription = true;
                 Bytes payload = WriteSequenceHeader(s);
                 payload.resize(payload.size() - 4);
                 return payload;
             },
             "BadFormat: the sequence header is cut short"},
            {"uvlc past the end",
             [] {
                 BitWriter b;
                 // Profile, two clear flags, the timing flag, two 32-bit timing values and the
                 // equal interval flag take 71 bits. The uvlc that follows finds only zeros, so
                 // its search for a 1 bit runs into the end.
                 b.Put(0, 3).Put(0, 2).Flag(true).Put(1, 32).Put(1, 32).Flag(true).Put(0, 20);
                 return b.bytes;
             },
             "BadFormat: uvlc past the end of its OBU"},
        };
        for (const Case& c : cases)
        {
            // Built outside Refusal, so that only an error of the parser can count as the refusal.
            const Bytes payload = c.payload();
            EXPECT_EQ(Refusal([&] { ParseSequence(payload); }), c.refusal) << c.name;
        }
        // Profiles 1 and 2 are parsed; the decoder refuses them.
        for (uint32_t profile : {0u, 1u, 2u})
        {
            SequenceFields s;
            s.profile = profile;
            const SequenceHeader h = ParseSequence(s);
            EXPECT_EQ(h.seq_profile, profile);
            // Parsing and the check for support are separate steps: the header of each profile
            // parses, and an empty string stands for no refusal.
            EXPECT_EQ(Refusal([&] { RequireMainProfile(h); }),
                      profile == 0 ? "" : "UnsupportedCodec: only the AV1 Main profile is supported");
        }
    }
}
}
