// The VP8 video decoder against libvpx (Debian's libvpx source package, cross-built with our
// toolchain, decoder only, its SIMD code and threads, by tools/setup-bench-vpx), on 720p and 1080p
// streams of 30 frames with 1, 4 and 8 token partitions that the same script makes with vpxenc.
// Ours: frames asked for from tasks of a scheduler of 1 or 2 workers, 8 at a time, as the media
// pipeline asks; libvpx: packets in order with 1 or 2 threads. Ours also with the vector kernels
// off. Each line gives the best of three, and the peak rise of private bytes while one decode runs;
// with one thread also the processor time of both, steadier than wall time on a busy machine.
// Run on demand: tools/setup-bench-vpx, then tools/wine-run build/bench/veskarind_bench.exe [--quick] vp8
#include "bench/Bench.h"
#include "core/AsyncScheduler.h"
#include "core/CRC.h"
#include "core/Windows.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/VP8Decoder.h"

#ifdef VESKARIND_HAVE_LIBVPX
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using Bytes = std::vector<uint8_t>;

    class BenchPackets : public vyr::video::IVideoFileReader
    {
    public:
        std::vector<Bytes> packets;

        uint32_t ColourDescription() const override { return 0; }
        uint64_t PacketCount() const override { return packets.size(); }
        int64_t PacketTimestamp(uint64_t index) const override { return int64_t(index); }
        uint64_t PacketSize(uint64_t index) const override { return packets[index].size(); }
        void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const override
        {
            std::memcpy(out, packets[index].data() + offset, length);
        }
    };

    // The packets of an IVF file of the benchmark's stream folder; none when it is missing.
    BenchPackets ReadStream(const std::string& name)
    {
        BenchPackets list;
        const Bytes bytes = bench::ReadCacheFile("bench-vp8/" + name);
        for (size_t at = 32; at + 12 <= bytes.size();)
        {
            const size_t size = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8 | size_t(bytes[at + 2]) << 16 |
                                size_t(bytes[at + 3]) << 24;
            at += 12;
            if (size > bytes.size() - at)
                break;
            list.packets.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
            at += size;
        }
        return list;
    }

    // Best of three of the process's processor time (user and kernel) while the work runs: on a
    // busy machine it varies less than wall time, for work done on one thread.
    template <typename F>
    double ProcessorSeconds(F&& work)
    {
        const auto now = [] {
            FILETIME created, exited, kernel, user;
            GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
            const auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
            return double(value(kernel) + value(user)) * 1e-7;
        };
        double best = 1e30;
        for (int round = 0; round < 3; ++round)
        {
            const double start = now();
            work();
            best = std::min(best, now() - start);
        }
        return best;
    }

    uint32_t PlaneCrc(const uint8_t* const planes[3], const int64_t strides[3], uint32_t width, uint32_t height)
    {
        uint32_t state = core::CRC::Initial;
        for (uint32_t p = 0; p < 3; ++p)
        {
            const uint32_t w = p == 0 ? width : (width + 1) / 2;
            const uint32_t h = p == 0 ? height : (height + 1) / 2;
            for (uint32_t y = 0; y < h; ++y)
                state = core::CRC::Update(state, planes[p] + strides[p] * y, w);
        }
        return state;
    }

    // Decodes every frame, with at most 8 requests outstanding as the media pipeline keeps them;
    // returns the CRC of the last frame.
    uint32_t DecodeOurs(BenchPackets& packets, core::AsyncScheduler& scheduler)
    {
        vyr::video::vp8::VP8Decoder decoder(&packets, &scheduler);
        const uint64_t frames = decoder.FrameCount();
        std::vector<core::detail::AsyncTaskHandle<void>> tasks;
        uint32_t lastCrc = 0;
        for (uint64_t frame = 0; frame < frames; ++frame)
        {
            if (frame >= 8)
                tasks[frame - 8].Wait();
            tasks.push_back(scheduler.EnqueueTask([&decoder, &lastCrc, frame, frames](core::AsyncYielder& yielder) {
                vyr::video::PictureResult result;
                decoder.GetPicture(yielder, frame, result);
                g_sink = g_sink + result.picture->planes[0][0];
                if (frame + 1 == frames)
                {
                    const vyr::video::DecodedPicture& p = *result.picture;
                    const uint8_t* planes[3] = {p.planes[0].Data(), p.planes[1].Data(), p.planes[2].Data()};
                    const int64_t strides[3] = {int64_t(p.strides[0]), int64_t(p.strides[1]), int64_t(p.strides[2])};
                    lastCrc = PlaneCrc(planes, strides, uint32_t(p.width), uint32_t(p.height));
                }
            }));
        }
        for (auto& task : tasks)
            task.Wait();
        return lastCrc;
    }

#ifdef VESKARIND_HAVE_LIBVPX
    uint32_t DecodeTheirs(const BenchPackets& packets, unsigned threads)
    {
        vpx_codec_ctx_t codec;
        vpx_codec_dec_cfg_t config{};
        config.threads = threads;
        if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK)
            return 0;
        uint32_t lastCrc = 0;
        for (const Bytes& packet : packets.packets)
        {
            vpx_codec_decode(&codec, packet.data(), unsigned(packet.size()), nullptr, 0);
            vpx_codec_iter_t iterator = nullptr;
            while (vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator))
            {
                g_sink = g_sink + image->planes[0][0];
                const uint8_t* planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
                const int64_t strides[3] = {image->stride[0], image->stride[1], image->stride[2]};
                lastCrc = PlaneCrc(planes, strides, image->d_w, image->d_h);
            }
        }
        vpx_codec_destroy(&codec);
        return lastCrc;
    }
#endif

    void RunVp8(bool quick)
    {
        for (const char* size : {"1280x720", "1920x1080"})
            for (int partitions : {1, 4, 8})
            {
                if (quick && partitions != 1)
                    continue;
                const std::string name = std::string(size) + "-p" + std::to_string(partitions) + ".ivf";
                BenchPackets packets = ReadStream(name);
                if (packets.packets.empty())
                {
                    std::printf("vp8: %s is missing; run tools/setup-bench-vpx\n", name.c_str());
                    return;
                }
                for (unsigned workers : {1u, 2u})
                {
                    core::AsyncScheduler scheduler(workers);
                    char what[96];
                    std::snprintf(what, sizeof what, "VP8 %s, %d partition%s, %u thread%s", size, partitions,
                                  partitions == 1 ? "" : "s", workers, workers == 1 ? "" : "s");
                    uint32_t ourCrc = 0;
                    const double oursMiB = bench::PeakPrivateMiB([&] { ourCrc = DecodeOurs(packets, scheduler); });
                    const double ours = bench::Seconds([&] { DecodeOurs(packets, scheduler); });
#ifdef VESKARIND_HAVE_LIBVPX
                    uint32_t theirCrc = 0;
                    const double theirsMiB = bench::PeakPrivateMiB([&] { theirCrc = DecodeTheirs(packets, workers); });
                    const double theirs = bench::Seconds([&] { DecodeTheirs(packets, workers); });
                    bench::Report(what, "VP8Decoder", ours, "libvpx", theirs);
                    std::printf("%-44s peak private bytes: ours %.1f MiB, libvpx %.1f MiB%s\n", "", oursMiB, theirsMiB,
                                ourCrc == theirCrc ? "" : "  (the last frames differ!)");
#else
                    std::printf("%-44s VP8Decoder %10.3f ms, peak private bytes %.1f MiB (no libvpx: run "
                                "tools/setup-bench-vpx)\n",
                                what, ours * 1e3, oursMiB);
#endif
                    if (workers == 1)
                    {
#ifdef VESKARIND_HAVE_LIBVPX
                        bench::Report(what, "VP8Decoder (CPU)", ProcessorSeconds([&] { DecodeOurs(packets, scheduler); }),
                                      "libvpx (CPU)", ProcessorSeconds([&] { DecodeTheirs(packets, 1); }));
#endif
                        vyr::video::vp8::SetVectorKernelsEnabled(false);
                        const double scalar = bench::Seconds([&] { DecodeOurs(packets, scheduler); });
                        vyr::video::vp8::SetVectorKernelsEnabled(true);
                        bench::Report(what, "scalar kernels", scalar, "vector kernels", ours);
                    }
                }
            }
    }
}

VESKARIND_BENCH("vp8", RunVp8);
