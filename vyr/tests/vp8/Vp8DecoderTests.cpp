// The VP8 video decoder end to end: IVF streams made by vpxenc (Debian's
// vpx-tools) decode to vpxdec's planes byte for byte, with one worker or
// several; packet tables, header refusals and how a failure runs down the
// chain of packets.

#include "vyr/video/VideoException.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/FrameTag.h"
#include "vyr/video/vp8/VP8Decoder.h"

#include "core/AsyncScheduler.h"
#include "core/CRC.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;
    using vyr::video::DecodedPicture;
    using vyr::video::PictureResult;
    using vyr::video::vp8::VP8Decoder;

    // Packets in memory; the timestamp of packet i is 40 i.
    class PacketList : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<Bytes> packets;

        uint32_t ColourDescription() const override { return 0x00000100; }
        uint64_t PacketCount() const override { return packets.size(); }
        int64_t PacketTimestamp(uint64_t index) const override
        {
            Check(index);
            return int64_t(index) * 40;
        }
        uint64_t PacketSize(uint64_t index) const override
        {
            Check(index);
            return packets[index].size();
        }
        void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const override
        {
            Check(index);
            const uint64_t size = packets[index].size();
            if (offset > size || size - offset < length)
                throw core::OutOfBounds();
            std::memcpy(out, packets[index].data() + offset, length);
        }

    private:
        void Check(uint64_t index) const
        {
            if (index >= packets.size())
                throw core::OutOfBounds();
        }
    };

    // The packets of an IVF file: a 32-byte file header, then per frame a
    // 32-bit size, a 64-bit timestamp and the bytes.
    PacketList ReadIvf(const std::string& name)
    {
        const Bytes file = core::test::ReadDataFile("data/vp8/" + name);
        PacketList list;
        EXPECT_GE(file.size(), 32u) << name;
        size_t at = 32;
        while (at + 12 <= file.size())
        {
            const size_t size = size_t(file[at]) | size_t(file[at + 1]) << 8 | size_t(file[at + 2]) << 16 |
                                size_t(file[at + 3]) << 24;
            at += 12;
            if (size > file.size() - at)
                break;
            list.packets.emplace_back(file.begin() + long(at), file.begin() + long(at + size));
            at += size;
        }
        return list;
    }

    std::vector<uint32_t> ReadCrcs(const std::string& name)
    {
        const Bytes text = core::test::ReadDataFile("data/vp8/" + name);
        std::vector<uint32_t> crcs;
        std::string line;
        for (uint8_t c : text)
        {
            if (c == '\n')
            {
                crcs.push_back(uint32_t(std::stoul(line, nullptr, 16)));
                line.clear();
            }
            else
                line += char(c);
        }
        return crcs;
    }

    // The CRC-32 of the shown area's planes as vpxdec --i420 writes them.
    uint32_t PictureCrc(const DecodedPicture& picture)
    {
        uint32_t state = core::CRC::Initial;
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const uint32_t width = plane == 0 ? uint32_t(picture.width) : uint32_t(picture.width + 1) / 2;
            const uint32_t height = plane == 0 ? uint32_t(picture.height) : uint32_t(picture.height + 1) / 2;
            for (uint32_t y = 0; y < height; ++y)
                state = core::CRC::Update(state, picture.planes[plane].Data() + picture.strides[plane] * y, width);
        }
        return state ^ 0xFFFFFFFFu;
    }

    // What asking for one frame gave: the picture's CRC, or the exception.
    struct FrameOutcome
    {
        bool decoded = false;
        uint32_t crc = 0;
        std::string kind;
        std::string message;
    };

    // Asks for every frame at once, each from a task of its own, as the
    // media pipeline does, and collects the outcomes.
    std::vector<FrameOutcome> DecodeFrames(VP8Decoder& decoder, core::AsyncScheduler& scheduler)
    {
        std::vector<FrameOutcome> outcomes(decoder.FrameCount());
        std::vector<core::detail::AsyncTaskHandle<void>> tasks;
        for (uint64_t frame = 0; frame < outcomes.size(); ++frame)
            tasks.push_back(scheduler.EnqueueTask([&decoder, &outcomes, frame](core::AsyncYielder& yielder) {
                FrameOutcome& outcome = outcomes[frame];
                try
                {
                    PictureResult result;
                    decoder.GetPicture(yielder, frame, result);
                    outcome.decoded = true;
                    outcome.crc = PictureCrc(*result.picture);
                }
                catch (const core::Exception& exception)
                {
                    outcome.kind = exception.Kind();
                    outcome.message = core::test::Std(exception.Message());
                }
            }));
        for (auto& task : tasks)
            task.Wait();
        return outcomes;
    }

    TEST(Vp8Decoder, StreamsDecodeToTheReferencePlanes)
    {
        // Fixtures from tools/make-vp8-fixtures: vpxenc --codec=vp8 --ivf with
        // the options named there; the CRCs are of vpxdec --i420's frames.
        struct Case
        {
            const char* name;
            const char* what;
        };
        const Case cases[] = {
            {"odd-size", "37 x 77, inter frames with golden references, one partition"},
            {"partitions", "48 x 144, eight token partitions, three row tasks"},
            {"two-partitions", "40 x 40, two token partitions"},
            {"profile1", "bilinear prediction, simple loop filter"},
            {"profile2", "bilinear prediction"},
            {"profile3", "whole-pixel chroma vectors"},
            {"altref", "a hidden alternate reference frame"},
            {"resilient", "error resilient, segmentation, three key frames"},
        };
        for (uint32_t workers : {1u, 3u})
        {
            core::AsyncScheduler scheduler(workers);
            for (const Case& c : cases)
            {
                PacketList packets = ReadIvf(std::string(c.name) + ".ivf");
                const std::vector<uint32_t> expected = ReadCrcs(std::string(c.name) + ".crc");
                VP8Decoder decoder(&packets, &scheduler);
                ASSERT_EQ(decoder.FrameCount(), expected.size()) << c.name;
                const std::vector<FrameOutcome> outcomes = DecodeFrames(decoder, scheduler);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    ASSERT_TRUE(outcomes[i].decoded) << c.name << " frame " << i << ": " << outcomes[i].message;
                    EXPECT_EQ(outcomes[i].crc, expected[i])
                        << c.name << " (" << c.what << ") frame " << i << ", " << workers << " workers";
                }
            }
        }
    }
}
