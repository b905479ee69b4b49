#pragma once

// Video streams for the decoders' end-to-end tests: the packets of an IVF
// file, the reference CRC-32 files written beside the fixtures (one frame a
// line, in hexadecimal), the CRC-32 of a decoded picture's shown area as the
// reference decoders write it, and the decode of every frame of a decoder
// at once, as the media pipeline asks for them.

#include "vyr/tests/support/PacketList.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/DecodedPicture.h"

#include "core/AsyncScheduler.h"
#include "core/CRC.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::test
{
    // The packets of an IVF file: a 32-byte file header, then per frame a
    // 32-bit size, a 64-bit timestamp and the bytes.
    inline PacketList ReadIvf(const std::string& path)
    {
        const std::vector<uint8_t> file = core::test::ReadDataFile(path);
        PacketList list;
        EXPECT_GE(file.size(), 32u) << path;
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

    inline std::vector<uint32_t> ReadCrcs(const std::string& path)
    {
        const std::vector<uint8_t> text = core::test::ReadDataFile(path);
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

    // The CRC-32 of the shown area's planes (Y, U, V, 4:2:0) as vpxdec
    // --i420 writes them; samples above 8 bits as 16-bit little-endian.
    inline uint32_t PictureCrc(const vyr::video::DecodedPicture& picture)
    {
        uint32_t state = core::CRC::Initial;
        const uint64_t sampleBytes = picture.BytesPerSample();
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const uint32_t width = plane == 0 ? uint32_t(picture.width) : uint32_t(picture.width + 1) / 2;
            const uint32_t height = plane == 0 ? uint32_t(picture.height) : uint32_t(picture.height + 1) / 2;
            for (uint32_t y = 0; y < height; ++y)
                state = core::CRC::Update(state,
                                          picture.planes[plane].Data() + picture.strides[plane] * y * sampleBytes,
                                          width * sampleBytes);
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
    inline std::vector<FrameOutcome> DecodeFrames(vyr::video::IVideoDecoder& decoder, core::AsyncScheduler& scheduler)
    {
        std::vector<FrameOutcome> outcomes(decoder.FrameCount());
        std::vector<core::detail::AsyncTaskHandle<void>> tasks;
        for (uint64_t frame = 0; frame < outcomes.size(); ++frame)
            tasks.push_back(scheduler.EnqueueTask([&decoder, &outcomes, frame](core::AsyncYielder& yielder) {
                FrameOutcome& outcome = outcomes[frame];
                try
                {
                    vyr::video::PictureResult result;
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
}
