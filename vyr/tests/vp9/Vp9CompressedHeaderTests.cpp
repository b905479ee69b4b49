// The VP9 compressed header: transform and reference modes, forward
// probability updates (subexponential deltas remapped around the old
// probability, motion-vector updates), the marker refusal, and the frame's
// dequantisation factors, loop-filter thresholds and level table.

#include "vyr/tests/vp8/Vp8TestSupport.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace vp9_compressed_header_tests
{
namespace
{
    using vyr::video::vp8::BoolDecoder;
    using vyr::video::vp8::test::BoolEncoder;
    using vyr::video::vp9::VP9Decoder;

    // The writer's side of ReadTermSubexp.
    void PutTermSubexp(BoolEncoder& encoder, uint32_t delta)
    {
        // The prefixes 0, 10, 110 and 111 choose the range, and the rest is the distance from its
        // start. The ranges must match the reader's exactly, or everything after the delta in the
        // stream is misread.
        if (delta < 16)
        {
            encoder.Put(128, 0);
            encoder.PutLiteral(delta, 4);
        }
        else if (delta < 32)
        {
            encoder.Put(128, 1);
            encoder.Put(128, 0);
            encoder.PutLiteral(delta - 16, 4);
        }
        else if (delta < 64)
        {
            encoder.Put(128, 1);
            encoder.Put(128, 1);
            encoder.Put(128, 0);
            encoder.PutLiteral(delta - 32, 5);
        }
        else
        {
            encoder.Put(128, 1);
            encoder.Put(128, 1);
            encoder.Put(128, 1);
            // Seven bits cannot hold the 191 values from 64 to 254, so the first 65 take seven
            // bits and the others eight. 129 is written as 65 and a 0 bit, which the reader turns
            // back into 2 * 65 - 1 + 0 = 129; 254 becomes 127 and a 1 bit.
            if (delta < 129)
                encoder.PutLiteral(delta - 64, 7);
            else
            {
                encoder.PutLiteral((delta + 1) >> 1, 7);
                encoder.PutLiteral((delta + 1) & 1, 1);
            }
        }
    }

    // The flag is coded with probability 252 of being 0, as in NoUpdates. Both must use the
    // probability the reader uses, or the coder's state drifts and later values come out wrong.
    void Update(BoolEncoder& encoder, uint32_t delta)
    {
        encoder.Put(252, 1);
        PutTermSubexp(encoder, delta);
    }

    void NoUpdates(BoolEncoder& encoder, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            encoder.Put(252, 0);
    }

    // Motion-vector probabilities are replaced, not moved by a delta: the seven bits v become 2 *
    // v + 1. The result is odd and never 0, so writing 1 gives 3 and writing 6 gives 13.
    void MvUpdate(BoolEncoder& encoder, uint32_t value)
    {
        encoder.Put(252, 1);
        encoder.PutLiteral(value, 7);
    }

    // Runs one update through the real reader. The header tests take their expected values from
    // here, so they check which probability was updated, while the remapping itself is pinned by
    // the fixed numbers in RemappedProbabilities.
    uint8_t Remapped(uint8_t old, uint32_t delta)
    {
        BoolEncoder encoder;
        Update(encoder, delta);
        // The decoder is given raw pointers into this buffer, so it stays in a local until the
        // last read is done.
        const auto bytes = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(bytes.data(), bytes.data() + bytes.size());
        uint8_t probability = old;
        VP9Decoder::ReadDiffUpdate(decoder, probability);
        return probability;
    }

    // All deltas share one stream, so a code read with a wrong length also spoils the ones after
    // it. 254 is the largest delta the code can carry: 255 would need 128 in the seven-bit part.
    TEST(Vp9CompressedHeader, SubexponentialDeltasRoundTrip)
    {
        BoolEncoder encoder;
        for (uint32_t delta = 0; delta < 255; ++delta)
            PutTermSubexp(encoder, delta);
        const auto bytes = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(bytes.data(), bytes.data() + bytes.size());
        for (uint32_t delta = 0; delta < 255; ++delta)
            EXPECT_EQ(VP9Decoder::ReadTermSubexp(decoder), delta);
    }

    // The delta first goes through a table: 0 to 19 stand for coarse jumps and 20 onwards for
    // distances 1, 2, 3 and so on. Distances alternate below and above the old value, so 128 goes
    // to 127 with delta 20 and to 129 with 21. Old values in the upper half are mirrored and
    // measured from 255, which is how 195 with delta 21 becomes 194.
    TEST(Vp9CompressedHeader, RemappedProbabilities)
    {
        struct Case
        {
            uint8_t old;
            uint32_t delta;
            uint8_t result;
        };
        // 128 takes the first branch (2m = 254): values close to it come first.
        const Case cases[] = {
            {128, 0, 124}, {128, 20, 127}, {128, 21, 129}, {128, 19, 255}, {128, 254, 1},
            {1, 0, 8},     {255, 0, 248},  {195, 21, 194}, {64, 0, 60},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Remapped(test.old, test.delta), test.result) << int(test.old) << " by " << test.delta;
        // Deltas 0 to 253 reach every other probability exactly once.
        for (uint32_t old = 1; old <= 255; ++old)
        {
            std::set<uint32_t> reached;
            // The loop stops at 253 because those 254 deltas already use up the 254 other values.
            // Delta 254 can add nothing new: from 128 it gives 1, which a smaller delta reaches
            // too.
            for (uint32_t delta = 0; delta < 254; ++delta)
            {
                const uint32_t value = Remapped(uint8_t(old), delta);
                ASSERT_TRUE(value >= 1 && value <= 255 && value != old) << old << " by " << delta;
                reached.insert(value);
            }
            // Together with the range check above, 254 distinct results mean that no two deltas
            // share a value and none is left out.
            EXPECT_EQ(reached.size(), 254u) << old;
        }
        // No update bit: unchanged.
        BoolEncoder encoder;
        NoUpdates(encoder, 1);
        const auto bytes = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(bytes.data(), bytes.data() + bytes.size());
        uint8_t probability = 77;
        VP9Decoder::ReadDiffUpdate(decoder, probability);
        EXPECT_EQ(probability, 77);
    }

    // A frame job set to the default probabilities, with an untouched copy kept beside it. Reading
    // a header changes the job's own set, so a test can compare the two afterwards.
    struct Job
    {
        core::RCPtr<VP9Decoder::FrameJob> job{new VP9Decoder::FrameJob(nullptr)};
        VP9Decoder::ProbabilityContext defaults;

        Job()
        {
            VP9Decoder::LoadDefaultProbabilities(defaults);
            job->probabilities = defaults;
        }
        void Read(const std::vector<uint8_t>& bytes) { job->ReadCompressedHeader(bytes.data(), bytes.size()); }
    };

    // The header's first bit must be 0. FAIL is reached when nothing is thrown, and an exception
    // of another type is not caught here, so it fails the test as well.
    TEST(Vp9CompressedHeader, MarkerBitRefused)
    {
        BoolEncoder encoder;
        encoder.Put(128, 1);
        Job job;
        try
        {
            job.Read(encoder.Finish());
            FAIL() << "taken";
        }
        catch (const vyr::video::vp9::BadFormat& error)
        {
            EXPECT_EQ(core::test::Std(error.Message()), "invalid compressed header");
        }
    }

    // A lossless frame carries no transform mode, so the first bit after the marker is already the
    // 4x4 coefficient flag. A key frame ends with the skip probabilities; updating the last of
    // those shows that exactly 396 coefficient flags were read in between.
    TEST(Vp9CompressedHeader, LosslessKeyFrameReadsOnly4x4Coefficients)
    {
        BoolEncoder encoder;
        encoder.Put(128, 0);
        encoder.PutLiteral(1, 1);
        // 4x4: 2 types x 2 references x (3 + 5 x 6) contexts x 3 nodes.
        Update(encoder, 21);
        NoUpdates(encoder, 395);
        NoUpdates(encoder, 2);
        Update(encoder, 0);
        Job job;
        job.job->header.keyFrame = true;
        job.job->header.lossless = true;
        // Set to a value other than 0, so that the check below shows the reader resetting it.
        job.job->header.txMode = 3;
        job.Read(encoder.Finish());
        const VP9Decoder::ProbabilityContext& p = job.job->probabilities;
        EXPECT_EQ(job.job->header.txMode, 0);
        EXPECT_EQ(p.coefProbs[0][0][0][0][0][0], 194);
        EXPECT_EQ(p.skipProb[2], 60);
        VP9Decoder::ProbabilityContext expected = job.defaults;
        // Comparing the whole context shows that the two updates changed nothing else. Delta 21
        // takes 195 to 194, and delta 0 takes 64 to 60.
        expected.coefProbs[0][0][0][0][0][0] = 194;
        expected.skipProb[2] = 60;
        EXPECT_EQ(std::memcmp(&p, &expected, sizeof expected), 0);
    }

    TEST(Vp9CompressedHeader, TransformModes)
    {
        struct Case
        {
            uint32_t literal;
            uint32_t select;
            uint8_t txMode;
            uint32_t coefficientFlags;
        };
        // The mode is the two-bit literal, plus one more bit when that is 3, so 3 with a 1 bit
        // gives mode 4. One coefficient flag follows for each size the mode allows: one for mode
        // 0, four for modes 3 and 4.
        const Case cases[] = {{0, 0, 0, 1}, {1, 0, 1, 2}, {2, 0, 2, 3}, {3, 0, 3, 4}, {3, 1, 4, 4}};
        for (const Case& test : cases)
        {
            BoolEncoder encoder;
            encoder.Put(128, 0);
            encoder.PutLiteral(test.literal, 2);
            if (test.literal == 3)
                encoder.Put(128, test.select);
            // Mode 4 alone carries transform size probabilities: 2 contexts with 1, 2 and 3 nodes
            // for the three size limits, 12 in all. The last one is updated, so a wrong count
            // shows.
            if (test.txMode == 4)
            {
                NoUpdates(encoder, 11);
                Update(encoder, 0);
            }
            for (uint32_t flag = 0; flag < test.coefficientFlags; ++flag)
                encoder.PutLiteral(0, 1);
            // The first skip probability comes straight after the coefficient flags. If too many
            // or too few flags were read, this update would land elsewhere.
            Update(encoder, 20);
            NoUpdates(encoder, 2);
            Job job;
            job.job->header.keyFrame = true;
            job.Read(encoder.Finish());
            const VP9Decoder::ProbabilityContext& p = job.job->probabilities;
            EXPECT_EQ(job.job->header.txMode, test.txMode);
            EXPECT_EQ(p.skipProb[0], Remapped(192, 20)) << "tx mode " << int(test.txMode);
            EXPECT_EQ(p.txProbs32x32[1][2], test.txMode == 4 ? Remapped(13, 0) : 13);
        }
    }

    // An inter frame's header after the skip probabilities: every section
    // with its last entry updated, so that a section read too long or too
    // short shows.
    struct InterCase
    {
        const char* name;
        // Indexed by reference: 1 is last, 2 golden and 3 altref; entry 0 stands for intra.
        // Compound prediction is possible when golden or altref differs from last.
        bool bias[4];
        // This and the next field are the bits to write, and each is written just when the reader
        // would ask for it. The fields from referenceMode on are the expected results.
        uint32_t nonSingle;
        uint32_t select;
        bool switchable;
        bool highPrecision;
        uint8_t referenceMode;
        uint8_t fixed;
        uint8_t var0;
        uint8_t var1;
    };

    // Every update uses its own delta or value, so a result that lands in the wrong section can be
    // told apart. Sections that depend on the header are written on the same conditions the reader
    // applies; one extra or missing flag shifts all that follows.
    TEST(Vp9CompressedHeader, InterFrameSections)
    {
        // In compound modes the fixed reference is the one whose bias differs from the other two:
        // golden alone ahead gives fixed 2 with 1 and 3 variable. With reference mode 0 the biases
        // are not consulted: the second case has the same biases as the third but expects 3, 1, 2
        // instead of 1, 2, 3.
        const InterCase cases[] = {
            {"equal sign biases", {false, false, false, false}, 0, 0, false, false, 0, 3, 1, 2},
            {"compound off", {false, false, true, true}, 0, 0, true, true, 0, 3, 1, 2},
            {"compound only, golden and altref ahead", {false, false, true, true}, 1, 0, false, true, 1, 1, 2, 3},
            {"per-block choice, golden ahead", {false, false, true, false}, 1, 1, true, false, 2, 2, 1, 3},
            {"per-block choice, altref ahead", {false, false, false, true}, 1, 1, false, true, 2, 3, 1, 2},
        };
        for (const InterCase& test : cases)
        {
            BoolEncoder encoder;
            encoder.Put(128, 0);
            encoder.PutLiteral(0, 2);
            encoder.PutLiteral(0, 1);
            NoUpdates(encoder, 3);
            NoUpdates(encoder, 20);
            Update(encoder, 1);
            if (test.switchable)
            {
                NoUpdates(encoder, 7);
                Update(encoder, 2);
            }
            NoUpdates(encoder, 3);
            Update(encoder, 3);
            // Without differing biases no mode bits are in the stream at all, and the mode is 0.
            // Writing them anyway would put the reader two bits off at worst.
            const bool allowed = test.bias[2] != test.bias[1] || test.bias[3] != test.bias[1];
            if (allowed)
            {
                encoder.Put(128, test.nonSingle);
                if (test.nonSingle)
                    encoder.Put(128, test.select);
            }
            if (test.referenceMode == 2)
            {
                NoUpdates(encoder, 4);
                Update(encoder, 4);
            }
            // Mode 2 lets each block choose, so it carries the single and the compound
            // probabilities as well as the choice itself. Modes 0 and 1 carry just one of the two
            // sets.
            if (test.referenceMode != 1)
            {
                NoUpdates(encoder, 9);
                Update(encoder, 5);
            }
            if (test.referenceMode != 0)
            {
                NoUpdates(encoder, 4);
                Update(encoder, 6);
            }
            NoUpdates(encoder, 35);
            Update(encoder, 7);
            NoUpdates(encoder, 47);
            Update(encoder, 8);
            NoUpdates(encoder, 2);
            MvUpdate(encoder, 1);
            // One component's sign, 10 classes, class 0 bit and 10 integer bits make 22 flags.
            // Both components come in full before any fraction, so fractions need a loop of their
            // own: 2 * 3 for class 0 and 3 for the rest, 9 per component.
            for (uint32_t c = 0; c < 2; ++c)
            {
                NoUpdates(encoder, 21);
                MvUpdate(encoder, 2 + c);
            }
            for (uint32_t c = 0; c < 2; ++c)
            {
                NoUpdates(encoder, 8);
                MvUpdate(encoder, 4 + c);
            }
            // The four flags are class0Hp and hp of component 0, then the same of component 1, so
            // the update falls on component 1's hp.
            if (test.highPrecision)
            {
                NoUpdates(encoder, 3);
                MvUpdate(encoder, 6);
            }
            // What would be read next if the high-precision part were read wrongly.
            MvUpdate(encoder, 100);
            MvUpdate(encoder, 100);
            MvUpdate(encoder, 100);
            MvUpdate(encoder, 100);

            Job job;
            VP9Decoder::FrameHeader& header = job.job->header;
            std::memcpy(header.refFrameSignBias, test.bias, sizeof test.bias);
            header.interpFilter = test.switchable ? 4 : 0;
            header.allowHighPrecisionMv = test.highPrecision;
            job.Read(encoder.Finish());
            const VP9Decoder::ProbabilityContext& d = job.defaults;
            const VP9Decoder::ProbabilityContext& p = job.job->probabilities;
            EXPECT_EQ(header.referenceMode, test.referenceMode) << test.name;
            EXPECT_EQ(header.compFixedRef, test.fixed) << test.name;
            EXPECT_EQ(header.compVarRef[0], test.var0) << test.name;
            EXPECT_EQ(header.compVarRef[1], test.var1) << test.name;
            EXPECT_EQ(p.interModeProbs[6][2], Remapped(d.interModeProbs[6][2], 1)) << test.name;
            EXPECT_EQ(p.interpFilterProbs[3][1], test.switchable ? Remapped(d.interpFilterProbs[3][1], 2) : 144)
                << test.name;
            EXPECT_EQ(p.isInterProb[3], Remapped(d.isInterProb[3], 3)) << test.name;
            EXPECT_EQ(p.compModeProb[4], test.referenceMode == 2 ? Remapped(d.compModeProb[4], 4) : 41) << test.name;
            EXPECT_EQ(p.singleRefProb[4][1], test.referenceMode != 1 ? Remapped(d.singleRefProb[4][1], 5) : 247)
                << test.name;
            EXPECT_EQ(p.compRefProb[4], test.referenceMode != 0 ? Remapped(d.compRefProb[4], 6) : 226) << test.name;
            EXPECT_EQ(p.yModeProbs[3][8], Remapped(d.yModeProbs[3][8], 7)) << test.name;
            EXPECT_EQ(p.partitionProbs[15][2], Remapped(d.partitionProbs[15][2], 8)) << test.name;
            EXPECT_EQ(p.mvJointProbs[2], 3) << test.name;
            EXPECT_EQ(p.mvComponents[0].bits[9], 5) << test.name;
            EXPECT_EQ(p.mvComponents[1].bits[9], 7) << test.name;
            EXPECT_EQ(p.mvComponents[0].fr[2], 9) << test.name;
            EXPECT_EQ(p.mvComponents[1].fr[2], 11) << test.name;
            EXPECT_EQ(p.mvComponents[1].hp, test.highPrecision ? 13 : 128) << test.name;
            EXPECT_EQ(p.mvComponents[0].class0Hp, 160) << test.name;
            // The header has no updates for the chroma modes, so they must equal the defaults
            // whatever was read around them.
            EXPECT_EQ(std::memcmp(p.uvModeProbs, d.uvModeProbs, sizeof d.uvModeProbs), 0) << test.name;
        }
    }

    // Each index is the base plus its delta, clamped to 0 to 255: 100 - 15 = 85, 100 + 200 gives
    // 255 and 100 - 120 gives 0. The last subscript of dequant picks DC or AC, the middle one luma
    // or chroma.
    TEST(Vp9CompressedHeader, DequantisationBySegment)
    {
        using vyr::video::vp9::tables::AcQLookup;
        using vyr::video::vp9::tables::DcQLookup;
        VP9Decoder::FrameState state;
        {
            Job job;
            VP9Decoder::FrameHeader& header = job.job->header;
            header.baseQIdx = 100;
            header.deltaQYDc = -15;
            header.deltaQUvDc = 200;
            header.deltaQUvAc = -120;
            job.job->SetupSegmentTables(state);
            const auto& q = job.job->dequant;
            EXPECT_EQ(q[0][0][0], DcQLookup[85]);
            EXPECT_EQ(q[0][0][1], AcQLookup[100]);
            EXPECT_EQ(q[0][1][0], DcQLookup[255]);
            EXPECT_EQ(q[0][1][1], AcQLookup[0]);
            // With segmentation off just segment 0 is filled in; the other entries keep the zeros
            // of a new job.
            for (uint32_t s = 1; s < 8; ++s)
                EXPECT_EQ(q[s][0][1], 0) << "segment " << s;
            for (const auto& segment : job.job->filterLevels)
                for (const auto& reference : segment)
                    EXPECT_TRUE(reference[0] == 0 && reference[1] == 0) << "no filter level, no table";
        }
        // The base index is 0, so 40 as a replacement and 40 as an offset give the same index, and
        // both rounds share their expected values.
        for (bool absolute : {false, true})
        {
            Job job;
            VP9Decoder::FrameHeader& header = job.job->header;
            header.baseQIdx = 0;
            header.segmentation.enabled = 1;
            header.segmentation.absOrDeltaUpdate = absolute ? 1 : 0;
            header.segmentation.featureMask[1] = 1;
            header.segmentation.featureData[1][0] = 40;
            header.segmentation.featureMask[2] = 1;
            header.segmentation.featureData[2][0] = -255;
            // The mask holds one bit per feature: bit 0 is the quantiser, bit 1 the filter level.
            // Mask 2 leaves the quantiser off, so the 90 below has to be ignored.
            header.segmentation.featureMask[3] = 2;
            header.segmentation.featureData[3][0] = 90;
            job.job->SetupSegmentTables(state);
            const auto& q = job.job->dequant;
            EXPECT_EQ(q[0][0][1], 4);
            EXPECT_EQ(q[1][0][1], AcQLookup[40]);
            EXPECT_EQ(q[2][0][1], 4) << "clamped at 0";
            EXPECT_EQ(q[3][0][1], 4) << "the quantiser feature is off for segment 3";
            EXPECT_EQ(q[7][1][0], 4);
        }
    }

    // A level is the segment's level plus the reference delta and, for inter references, the mode
    // delta, both scaled, then clamped to 0 to 63. Reference 2 in mode 1 of segment 1 gives 20 - 2
    // + 6 = 24. Reference 3 in mode 1 of segment 0 gives 40 - 60 + 6 = -14, which becomes 0.
    TEST(Vp9CompressedHeader, LoopFilterLevelsAndThresholds)
    {
        VP9Decoder::FrameState state;
        state.refDeltas[0] = 1;
        state.refDeltas[1] = 0;
        state.refDeltas[2] = -1;
        state.refDeltas[3] = -30;
        state.modeDeltas[0] = 0;
        state.modeDeltas[1] = 3;
        Job job;
        VP9Decoder::FrameHeader& header = job.job->header;
        header.filterLevel = 40;
        header.sharpness = 5;
        header.modeRefDeltaEnabled = true;
        header.segmentation.enabled = 1;
        header.segmentation.featureMask[1] = 2;
        header.segmentation.featureData[1][1] = -20;
        header.segmentation.featureMask[2] = 2;
        header.segmentation.featureData[2][1] = 30;
        job.job->SetupSegmentTables(state);
        const auto& levels = job.job->filterLevels;
        // Level 40 doubles the deltas, also for segment 1's level of 20.
        EXPECT_EQ(levels[0][0][0], 42);
        EXPECT_EQ(levels[0][1][0], 40);
        EXPECT_EQ(levels[0][1][1], 46);
        EXPECT_EQ(levels[0][2][0], 38);
        EXPECT_EQ(levels[0][3][1], 0);
        EXPECT_EQ(levels[1][0][0], 22);
        EXPECT_EQ(levels[1][2][1], 24);
        EXPECT_EQ(levels[2][1][1], 63) << "70 + 6 clamped";
        EXPECT_EQ(levels[2][0][0], 63);
        const vyr::video::vp9::LoopFilterThresholds& t = job.job->thresholds;
        // Sharpness 5: levels shifted by 2, limits at most 4, at least 1.
        EXPECT_EQ(t.limit[0], 1);
        // 8 >> 2 = 2 lies between both bounds, while 63 >> 2 = 15 is cut to 9 - 5 = 4. The block
        // limit is 2 * (level + 2) plus this limit, and the high-variance threshold is level >> 4,
        // so 15 still gives 0.
        EXPECT_EQ(t.limit[8], 2);
        EXPECT_EQ(t.limit[63], 4);
        EXPECT_EQ(t.blimit[63], 2 * 65 + 4);
        EXPECT_EQ(t.hevThreshold[63], 3);
        EXPECT_EQ(t.hevThreshold[15], 0);

        // The state still holds the deltas from above, and segment 0 has a level of 50 with its
        // feature bit set. Neither may count while its switch is off, so 9 must appear everywhere.
        Job plain;
        plain.job->header.filterLevel = 9;
        plain.job->header.segmentation.enabled = 0;
        plain.job->header.segmentation.featureMask[0] = 2;
        plain.job->header.segmentation.featureData[0][1] = 50;
        plain.job->SetupSegmentTables(state);
        for (const auto& segment : plain.job->filterLevels)
            for (const auto& reference : segment)
                EXPECT_TRUE(reference[0] == 9 && reference[1] == 9) << "without deltas every entry is the level";
        EXPECT_EQ(plain.job->thresholds.limit[9], 9) << "sharpness 0";
        EXPECT_EQ(plain.job->thresholds.limit[0], 1);
        // 2 * (9 + 2) + 9 = 31, with the limit left at the full level because sharpness 0 neither
        // shifts nor caps it.
        EXPECT_EQ(plain.job->thresholds.blimit[9], 31);
    }
}
}
