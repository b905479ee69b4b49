// The VP8 frame header of a packet, written here with the boolean encoder:
// how the new state's references follow from the previous ones, which
// probabilities a frame keeps for the next, and the segment map across
// frames.

#include "Vp8TestSupport.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/vp8/Tables.h"
#include "vyr/video/vp8/VP8Decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vp8_frame_header_tests
{
namespace
{
    using vyr::video::DecodedPicture;
    using vyr::video::vp8::VP8Decoder;
    using vyr::video::vp8::test::BoolEncoder;
    using Bytes = std::vector<uint8_t>;

    struct HeaderFields
    {
        bool key = false;
        uint32_t refreshGolden = 0;
        uint32_t refreshAltref = 0;
        uint32_t copyToGolden = 0;
        uint32_t copyToAltref = 0;
        uint32_t signBiasGolden = 0;
        uint32_t signBiasAltref = 0;
        uint32_t refreshEntropy = 1;
        uint32_t refreshLast = 1;
        // Sets coefficient probability 0 when not negative.
        int32_t firstCoefficient = -1;
        bool segmentation = false;
    };

    // A 16 x 16 frame (key frames) whose first partition holds the header
    // fields and no modes, then a one-byte token partition.
    Bytes WriteFrame(const HeaderFields& f)
    {
        BoolEncoder e;
        if (f.key)
            e.PutLiteral(0, 2); // colour space, clamping type
        e.PutLiteral(f.segmentation ? 1 : 0, 1);
        if (f.segmentation)
        {
            e.PutLiteral(0, 1); // map not updated
            e.PutLiteral(0, 1); // no data
        }
        e.PutLiteral(0, 1);  // normal filter
        e.PutLiteral(20, 6); // level
        e.PutLiteral(0, 3);  // sharpness
        e.PutLiteral(0, 1);  // no deltas
        e.PutLiteral(0, 2);  // one token partition
        e.PutLiteral(10, 7); // quantiser
        e.PutLiteral(0, 5);  // no quantiser deltas
        if (!f.key)
        {
            e.PutLiteral(f.refreshGolden, 1);
            e.PutLiteral(f.refreshAltref, 1);
            if (!f.refreshGolden)
                e.PutLiteral(f.copyToGolden, 2);
            if (!f.refreshAltref)
                e.PutLiteral(f.copyToAltref, 2);
            e.PutLiteral(f.signBiasGolden, 1);
            e.PutLiteral(f.signBiasAltref, 1);
        }
        e.PutLiteral(f.refreshEntropy, 1);
        if (!f.key)
            e.PutLiteral(f.refreshLast, 1);
        for (uint32_t i = 0; i < vyr::video::vp8::CoefficientProbabilityCount; ++i)
        {
            const bool update = i == 0 && f.firstCoefficient >= 0;
            e.Put(vyr::video::vp8::CoefficientUpdateProbabilities[i], update ? 1 : 0);
            if (update)
                e.PutLiteral(uint32_t(f.firstCoefficient), 8);
        }
        e.PutLiteral(0, 1); // no skip flags
        if (!f.key)
        {
            e.PutLiteral(128, 8);
            e.PutLiteral(128, 8);
            e.PutLiteral(128, 8);
            e.PutLiteral(0, 2); // no mode probability updates
            for (const auto& component : vyr::video::vp8::MotionVectorUpdateProbabilities)
                for (uint8_t probability : component)
                    e.Put(probability, 0);
        }
        const Bytes partition = e.Finish();
        const uint32_t tag = (f.key ? 0u : 1u) | 0x10u | uint32_t(partition.size()) << 5;
        Bytes packet = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16)};
        if (f.key)
            packet.insert(packet.end(), {157, 1, 42, 16, 0, 16, 0});
        packet.insert(packet.end(), partition.begin(), partition.end());
        packet.push_back(0);
        return packet;
    }

    // The state after a key frame, with three distinct references.
    struct PreviousFrame
    {
        core::RCPtr<DecodedPicture> last{new DecodedPicture(16, 16, 16, 16, 1, 8, true)};
        core::RCPtr<DecodedPicture> golden{new DecodedPicture(16, 16, 16, 16, 1, 8, true)};
        core::RCPtr<DecodedPicture> altref{new DecodedPicture(16, 16, 16, 16, 1, 8, true)};
        core::RCPtr<VP8Decoder::FrameState> state{new VP8Decoder::FrameState};

        PreviousFrame()
        {
            state->width = state->height = 16;
            vyr::video::vp8::SetKeyFrameDefaults(state->probabilities);
            state->references[1] = last;
            state->references[2] = golden;
            state->references[3] = altref;
            state->segmentMap.PushBack(3);
        }
    };

    void Parse(const HeaderFields& fields, const PreviousFrame& previous, VP8Decoder::FrameJob& job)
    {
        const Bytes packet = WriteFrame(fields);
        job.packet = core::Array<uint8_t>(packet.data(), packet.size());
        VP8Decoder::ParseFrameHeader(job, previous.state.Get());
    }

    TEST(Vp8FrameHeader, ReferencesFollowRefreshesAndCopiesInOrder)
    {
        // Expected last, golden, altref: 'L', 'G', 'A' the previous ones,
        // 'N' the new picture.
        struct Case
        {
            HeaderFields fields;
            const char* expected;
        };
        const Case cases[] = {
            {{.copyToGolden = 2, .copyToAltref = 2, .refreshLast = 0}, "LGG"},
            // Copy 2 to golden takes the altref the altref copy made.
            {{.copyToGolden = 2, .copyToAltref = 1, .refreshLast = 0}, "LLL"},
            {{.copyToGolden = 1, .copyToAltref = 1}, "NLL"},
            {{.refreshGolden = 1, .copyToAltref = 1, .refreshLast = 0}, "LNL"},
            {{.refreshAltref = 1, .copyToGolden = 2}, "NAN"},
            {{.refreshLast = 0}, "LGA"},
        };
        for (const Case& c : cases)
        {
            PreviousFrame previous;
            VP8Decoder::FrameJob job;
            Parse(c.fields, previous, job);
            auto name = [&](const core::RCPtr<DecodedPicture>& picture) {
                return picture == job.picture           ? 'N'
                       : picture == previous.last       ? 'L'
                       : picture == previous.golden     ? 'G'
                       : picture == previous.altref     ? 'A'
                                                        : '?';
            };
            const std::string got = {name(job.newState->references[1]), name(job.newState->references[2]),
                                     name(job.newState->references[3])};
            EXPECT_EQ(got, c.expected);
            // The frame itself predicts from the previous references.
            EXPECT_EQ(std::string({name(job.referenceSlots[1]), name(job.referenceSlots[2]), name(job.referenceSlots[3])}),
                      "LGA");
            EXPECT_TRUE(job.newState->references[0].IsNull());
        }

        PreviousFrame previous;
        VP8Decoder::FrameJob job;
        Parse({.signBiasAltref = 1}, previous, job);
        EXPECT_EQ(job.signBias[2], 0);
        EXPECT_EQ(job.signBias[3], 1);
    }

    TEST(Vp8FrameHeader, ProbabilityUpdatesLastOnlyWithTheEntropyRefresh)
    {
        for (uint32_t refresh : {0u, 1u})
        {
            PreviousFrame previous;
            const uint8_t before = previous.state->probabilities.coefficients[0];
            VP8Decoder::FrameJob job;
            Parse({.refreshEntropy = refresh, .firstCoefficient = 77}, previous, job);
            EXPECT_EQ(job.probabilities.coefficients[0], 77) << "this frame decodes with the update";
            EXPECT_EQ(job.newState->probabilities.coefficients[0], refresh ? 77 : before) << "refresh " << refresh;
        }
    }

    TEST(Vp8FrameHeader, SegmentMapCarriesOverInterFramesAndResetsOnKeyFrames)
    {
        PreviousFrame previous;
        VP8Decoder::FrameJob inter;
        Parse({.segmentation = true}, previous, inter);
        ASSERT_EQ(inter.newState->segmentMap.Count(), 1u);
        EXPECT_EQ(inter.newState->segmentMap[0], 3);
        VP8Decoder::FrameJob key;
        Parse({.key = true, .segmentation = true}, previous, key);
        ASSERT_EQ(key.newState->segmentMap.Count(), 1u);
        EXPECT_EQ(key.newState->segmentMap[0], 0);
        // A key frame's references are all its own picture.
        for (uint32_t r = 1; r < 4; ++r)
            EXPECT_EQ(key.newState->references[r], key.picture);
    }
}
}
