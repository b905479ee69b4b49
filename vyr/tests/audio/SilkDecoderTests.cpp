#include "vyr/audio/opus/OpusPacket.h"
#include "vyr/audio/opus/RangeDecoder.h"
#include "vyr/audio/opus/SilkDecoder.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
    using namespace vyr::audio::opus;

    using Bytes = std::vector<uint8_t>;

    uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

    // One packet of a test vector with the encoder's final range.
    struct VectorPacket
    {
        Bytes bytes;
        uint32_t finalRange;
    };

    std::vector<VectorPacket> ReadVector(const std::string& path)
    {
        const Bytes file = core::test::ReadDataFile(path);
        std::vector<VectorPacket> packets;
        size_t at = 0;
        while (at + 8 <= file.size())
        {
            const uint32_t length = BigEndian32(&file[at]);
            const uint32_t range = BigEndian32(&file[at + 4]);
            at += 8;
            if (length > file.size() - at)
                break;
            packets.push_back({Bytes(file.begin() + at, file.begin() + at + length), range});
            at += length;
        }
        return packets;
    }

    // The SILK layer of every SILK-only packet of a stream, decoded at its internal rate; what the
    // stream's range decoder holds after each packet's last frame is what the encoder ended with,
    // unless the frame leaves room for a redundant CELT frame, whose own range enters the final one.
    struct RangeCheck
    {
        uint32_t checked = 0;
        uint32_t matched = 0;
        uint32_t withRedundancy = 0;
        std::string firstMismatch;
    };

    RangeCheck CheckSilkRanges(const std::vector<VectorPacket>& packets)
    {
        RangeCheck result;
        SilkDecoder silk;
        silk.Reset();
        uint32_t previousMode = 0;
        std::vector<float> out(2880 * 2);
        for (size_t n = 0; n < packets.size(); ++n)
        {
            const Bytes& packet = packets[n].bytes;
            PacketFrames frames;
            ParsePacket(packet.data(), int64_t(packet.size()), false, frames);
            const TocInfo toc = DecodeToc(frames.toc);
            if (toc.mode != 1)
            {
                previousMode = toc.mode;
                continue;
            }
            if (previousMode == 3)
                silk.Reset();
            previousMode = toc.mode;
            const int32_t rate = toc.bandwidth == 0 ? 8 : toc.bandwidth == 1 ? 12 : 16;
            RangeDecoder range;
            bool redundancy = false;
            bool decoded = false;
            for (uint32_t f = 0; f < frames.frameCount; ++f)
            {
                const uint32_t length = frames.frameSizes[f];
                if (length <= 1)
                {
                    decoded = false;
                    continue;
                }
                range.Init(frames.frames[f], length);
                silk.DecodeFrame(range, rate, int32_t(toc.frameSize / 48), toc.stereo, 2, out.data(), true);
                redundancy = 8 * int32_t(length) >= range.Tell() + 17;
                decoded = true;
            }
            if (!decoded)
                continue;
            if (redundancy)
            {
                ++result.withRedundancy;
                continue;
            }
            ++result.checked;
            if (range.range == packets[n].finalRange)
                ++result.matched;
            else if (result.firstMismatch.empty())
                result.firstMismatch = "packet " + std::to_string(n) + " (TOC " + std::to_string(frames.toc) + ")";
        }
        return result;
    }

    TEST(SilkDecoder, SilkPacketsOfTheTestVectorsEndInTheEncodersRange)
    {
        SKIP_WITHOUT_CONFORMANCE_SUITES();
        const char* names[] = {"testvector01", "testvector03", "testvector04", "testvector05", "testvector06",
                               "testvector07", "testvector08", "testvector09", "testvector10", "testvector12"};
        uint32_t total = 0;
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            const std::vector<VectorPacket> packets =
                ReadVector(core::test::ConformancePath(std::string("opus/") + name + ".bit"));
            ASSERT_FALSE(packets.empty());
            const RangeCheck check = CheckSilkRanges(packets);
            EXPECT_EQ(check.matched, check.checked) << "first mismatch at " << check.firstMismatch;
            std::printf("%s: %u SILK-only packets match their final range of %u checked (%u with redundancy)\n", name,
                        check.matched, check.checked, check.withRedundancy);
            total += check.checked;
        }
        EXPECT_GT(total, 1000u);
    }
}
