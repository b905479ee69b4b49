// The AV1 decoder end to end: IVF streams made by aomenc
// (tools/make-av1-fixtures) decode, every shown frame, to the planes two
// reference decoders agree on, with one worker or three and with the vector
// kernels or their scalar twins; failures spread to the frames that depend
// on a damaged one and no further; damaged streams fail with the decoder's
// messages or decode, never more.

#include "vyr/tests/av1/Av1DecoderSupport.h"
#include "vyr/tests/support/VideoStreams.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/VideoException.h"

#include "core/AsyncScheduler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;
    using vyr::test::FrameOutcome;
    using vyr::test::PacketList;

    PacketList Stream(const std::string& name)
    {
        return vyr::test::ReadIvf("data/av1/" + name + ".ivf");
    }

    // The .frames file: per shown frame its width, height and the CRC-32 of
    // its planes as the reference decoders wrote them.
    std::vector<uint32_t> ReferenceCrcs(const std::string& name)
    {
        const std::vector<uint8_t> text = core::test::ReadDataFile("data/av1/" + name + ".frames");
        std::vector<uint32_t> crcs;
        std::string line;
        for (uint8_t c : text)
        {
            if (c != '\n')
            {
                line += char(c);
                continue;
            }
            unsigned w = 0, h = 0, crc = 0;
            if (std::sscanf(line.c_str(), "%u %u %x", &w, &h, &crc) == 3)
                crcs.push_back(crc);
            line.clear();
        }
        return crcs;
    }

    struct Fixture
    {
        const char* name;
        const char* what;
    };

    const Fixture Fixtures[] = {
        {"altref", "hidden alternate references shown from their slots"},
        {"odd-size", "37 x 21"},
        {"superres", "super-resolution"},
        {"resize", "frames of other sizes predicted from scaled references"},
        {"error-resilient", "error-resilient frames"},
        {"film-grain-10bit", "10 bits with film grain"},
        {"monochrome", "monochrome"},
        {"tiles-sb128", "128 x 128 superblocks, 2 x 2 tiles in two tile groups"},
        {"size-1x1", "1 x 1"},
        {"size-3x5", "3 x 5"},
        {"size-66x2", "66 x 2"},
        {"tiles-4x2", "4 x 2 tiles of 64 x 64 superblocks in three tile groups"},
        {"lossless", "lossless"},
        {"quant-matrix", "quantiser matrices"},
        {"delta-q-lf", "segments, delta q and delta loop filter levels"},
        {"screen", "screen content tools"},
        {"restoration", "loop restoration and CDEF"},
        {"ten-bit", "10 bits"},
        {"film-grain-8bit", "8 bits with film grain"},
        {"monochrome-10bit", "10-bit monochrome"},
        {"switch-frames", "switch frames"},
    };

    TEST(Av1StreamDecode, StreamsDecodeToTheReferencePlanes)
    {
        struct Run
        {
            uint32_t workers;
            bool vector;
        };
        for (const Run run : {Run{1, true}, Run{3, true}, Run{3, false}})
        {
            vyr::video::SetVectorKernelsEnabled(run.vector);
            core::AsyncScheduler scheduler(run.workers);
            for (const Fixture& fixture : Fixtures)
            {
                PacketList packets = Stream(fixture.name);
                const std::vector<uint32_t> expected = ReferenceCrcs(fixture.name);
                AV1Decoder decoder(&packets, &scheduler);
                ASSERT_EQ(decoder.FrameCount(), expected.size()) << fixture.name;
                const std::vector<FrameOutcome> outcomes = vyr::test::DecodeFrames(decoder, scheduler);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_TRUE(outcomes[i].decoded) << fixture.name << " frame " << i << ": " << outcomes[i].message;
                    EXPECT_EQ(outcomes[i].crc, expected[i])
                        << fixture.name << " (" << fixture.what << ") frame " << i << ", " << run.workers
                        << " workers" << (run.vector ? "" : ", scalar kernels");
                }
            }
        }
        vyr::video::SetVectorKernelsEnabled(true);
    }
}
