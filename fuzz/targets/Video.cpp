// A VP8, VP9 or AV1 stream (FUZZ_VIDEO_CODEC picks the decoder) as the media pipeline decodes it:
// the input is an IVF file (a 32-byte header, then frames of a 12-byte header and their bytes; the
// last one may be cut short), read as a track of packets, and every frame is asked for at once, each
// from a task of its own, on a scheduler of one worker or two (the low bit of the IVF header's last,
// unused byte picks which: odd gives one, the fixtures' 0 two) kept for the whole run.
#include "FuzzInput.h"

#include "core/AsyncScheduler.h"
#include "core/Exception.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/av1/AV1Decoder.h"
#include "vyr/video/vp8/VP8Decoder.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <cstring>
#include <vector>

namespace
{
    // Longer streams and larger pictures only cost time per input: these keep one within the
    // time-out on a busy machine.
    constexpr uint64_t MaxFrames = 24;
    constexpr uint64_t MaxPixels = 1024 * 1024;

    struct Packet
    {
        const uint8_t* bytes;
        uint64_t size;
    };

    // Read from several workers at once, so it records nothing (the decoders' tests' track
    // records its reads unguarded).
    class Track : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<Packet> packets;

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
            return packets[index].size;
        }
        void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const override
        {
            Check(index);
            const uint64_t size = packets[index].size;
            if (offset > size || size - offset < length)
                throw core::OutOfBounds();
            if (length != 0)
                std::memcpy(out, packets[index].bytes + offset, length);
        }

    private:
        void Check(uint64_t index) const
        {
            if (index >= packets.size())
                throw core::OutOfBounds();
        }
    };

    uint32_t ReadLE32(const uint8_t* p) noexcept
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 32)
        return 0;
    Track track;
    size_t at = 32;
    while (at + 12 <= size && track.packets.size() < MaxFrames)
    {
        const uint64_t frameSize = ReadLE32(data + at);
        at += 12;
        const uint64_t kept = frameSize < size - at ? frameSize : size - at;
        track.packets.push_back(Packet{data + at, kept});
        at += kept;
    }
    if (track.packets.empty())
        return 0;
    // The header's last byte, which the file format leaves unused, picks
    // one worker or two: on one a decoder may take paths of its own (VP9
    // reconstructs each block as it parses it).
    static core::AsyncScheduler oneWorker(1);
    static core::AsyncScheduler twoWorkers(2);
    core::AsyncScheduler& scheduler = (data[31] & 1) != 0 ? oneWorker : twoWorkers;
    try
    {
        FUZZ_VIDEO_CODEC decoder(&track, &scheduler);
        const uint64_t frames = decoder.FrameCount();
        for (uint64_t frame = 0; frame < frames; ++frame)
        {
            const vyr::video::VideoFrameSize frameSize = decoder.FrameSize(frame);
            if (uint64_t(frameSize.width) * frameSize.height > MaxPixels)
                return 0;
        }
        std::vector<core::detail::AsyncTaskHandle<void>> tasks;
        for (uint64_t frame = 0; frame < frames; ++frame)
            tasks.push_back(scheduler.EnqueueTask([&decoder, frame](core::AsyncYielder& yielder) {
                try
                {
                    vyr::video::PictureResult result;
                    decoder.GetPicture(yielder, frame, result);
                }
                catch (const core::Exception&)
                {
                }
            }));
        for (auto& task : tasks)
            task.Wait();
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
