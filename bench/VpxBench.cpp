// The VP8 and VP9 video decoders against libvpx's (Debian's libvpx source package, cross-built with
// our toolchain, decoders only, their SIMD code and threads, by tools/setup-bench-vpx), on streams
// of 30 frames that the same script makes with vpxenc: 720p and 1080p, VP8 with 1, 4 and 8 token
// partitions, VP9 with 1 and 4 tile columns.
// Ours: frames asked for from tasks of a scheduler of 1 or 2 workers, 8 at a time, as the media
// pipeline asks; libvpx: packets in order with 1 or 2 threads. Ours also with the vector kernels
// off. Each line gives the best of three, and the peak rise of private bytes while one decode runs;
// with one thread also the processor time of both, steadier than wall time on a busy machine.
// VP9 also: a memcpy of the bytes of every frame's planes in the same run (the floor of the copy
// paths), the native vpxdec and ffmpeg decoders beside ours (tools/bench-vpx-peers.py, Linux
// processes without Wine), and a 64x64 stream of 1,000 frames, decoded with 8 and with every frame
// in flight, whose time per frame must not grow with the number of frames.
// Run on demand: tools/setup-bench-vpx, then tools/wine-run build/bench/veskarind_bench.exe [--quick] vp8|vp9
#include "bench/Bench.h"
#include "core/AsyncScheduler.h"
#include "core/CRC.h"
#include "core/Windows.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/VP8Decoder.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/vp9/VP9Decoder.h"

#ifdef VESKARIND_HAVE_LIBVPX
#include <vpx/vp8dx.h> // both decoders' interfaces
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

    // The packets of an IVF file of the benchmark cache, by its path there; none when it is missing.
    BenchPackets ReadStream(const std::string& pathInCache)
    {
        BenchPackets list;
        const Bytes bytes = bench::ReadCacheFile(pathInCache);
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

    // Decodes every frame, with at most inFlight requests outstanding (the media pipeline keeps 8);
    // returns the CRC of the last frame.
    template <typename Decoder>
    uint32_t DecodeOurs(BenchPackets& packets, core::AsyncScheduler& scheduler, uint64_t inFlight = 8)
    {
        Decoder decoder(&packets, &scheduler);
        const uint64_t frames = decoder.FrameCount();
        std::vector<core::detail::AsyncTaskHandle<void>> tasks;
        uint32_t lastCrc = 0;
        for (uint64_t frame = 0; frame < frames; ++frame)
        {
            if (frame >= inFlight)
                tasks[frame - inFlight].Wait();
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
    uint32_t DecodeTheirs(vpx_codec_iface_t* decoderInterface, const BenchPackets& packets, unsigned threads)
    {
        vpx_codec_ctx_t codec;
        vpx_codec_dec_cfg_t config{};
        config.threads = threads;
        if (vpx_codec_dec_init(&codec, decoderInterface, &config, 0) != VPX_CODEC_OK)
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

    // What differs between the codecs' runs.
    struct Codec
    {
        const char* name;        // "VP8"
        const char* decoderName; // "VP8Decoder"
        uint32_t (*decodeOurs)(BenchPackets& packets, core::AsyncScheduler& scheduler, uint64_t inFlight);
        void (*setVectorKernels)(bool enabled) noexcept;
#ifdef VESKARIND_HAVE_LIBVPX
        vpx_codec_iface_t* (*theirs)();
#endif
    };

    const Codec Vp8{"VP8", "VP8Decoder", DecodeOurs<vyr::video::vp8::VP8Decoder>,
                    vyr::video::vp8::SetVectorKernelsEnabled,
#ifdef VESKARIND_HAVE_LIBVPX
                    vpx_codec_vp8_dx
#endif
    };
    const Codec Vp9{"VP9", "VP9Decoder", DecodeOurs<vyr::video::vp9::VP9Decoder>, vyr::video::SetVectorKernelsEnabled,
#ifdef VESKARIND_HAVE_LIBVPX
                    vpx_codec_vp9_dx
#endif
    };

    // The lines of one stream at 1 or 2 workers: time and peak private bytes of ours and libvpx's,
    // and with one worker the processor times and our scalar kernels. Answers our best time and
    // peak private bytes.
    struct OurFigures
    {
        double seconds;
        double peakMiB;
    };
    OurFigures RunStream(const Codec& codec, const char* what, BenchPackets& packets, unsigned workers)
    {
        core::AsyncScheduler scheduler(workers);
        uint32_t ourCrc = 0;
        const double oursMiB = bench::PeakPrivateMiB([&] { ourCrc = codec.decodeOurs(packets, scheduler, 8); });
        const double ours = bench::Seconds([&] { codec.decodeOurs(packets, scheduler, 8); });
#ifdef VESKARIND_HAVE_LIBVPX
        uint32_t theirCrc = 0;
        const double theirsMiB =
            bench::PeakPrivateMiB([&] { theirCrc = DecodeTheirs(codec.theirs(), packets, workers); });
        const double theirs = bench::Seconds([&] { DecodeTheirs(codec.theirs(), packets, workers); });
        bench::Report(what, codec.decoderName, ours, "libvpx", theirs);
        std::printf("%-44s peak private bytes: ours %.1f MiB, libvpx %.1f MiB, ratio %.2f%s\n", "", oursMiB, theirsMiB,
                    oursMiB / theirsMiB, ourCrc == theirCrc ? "" : "  (the last frames differ!)");
#else
        std::printf("%-44s %s %10.3f ms, peak private bytes %.1f MiB (no libvpx: run tools/setup-bench-vpx)\n", what,
                    codec.decoderName, ours * 1e3, oursMiB);
#endif
        if (workers == 1)
        {
#ifdef VESKARIND_HAVE_LIBVPX
            char oursCpu[40];
            std::snprintf(oursCpu, sizeof oursCpu, "%s (CPU)", codec.decoderName);
            bench::Report(what, oursCpu, ProcessorSeconds([&] { codec.decodeOurs(packets, scheduler, 8); }),
                          "libvpx (CPU)", ProcessorSeconds([&] { DecodeTheirs(codec.theirs(), packets, 1); }));
#endif
            codec.setVectorKernels(false);
            const double scalar = bench::Seconds([&] { codec.decodeOurs(packets, scheduler, 8); });
            codec.setVectorKernels(true);
            bench::Report(what, "scalar kernels", scalar, "vector kernels", ours);
        }
        return {ours, oursMiB};
    }

    void RunVp8(bool quick)
    {
        for (const char* size : {"1280x720", "1920x1080"})
            for (int partitions : {1, 4, 8})
            {
                if (quick && partitions != 1)
                    continue;
                const std::string name = std::string(size) + "-p" + std::to_string(partitions) + ".ivf";
                BenchPackets packets = ReadStream("bench-vp8/" + name);
                if (packets.packets.empty())
                {
                    std::printf("vp8: %s is missing; run tools/setup-bench-vpx\n", name.c_str());
                    return;
                }
                for (unsigned workers : {1u, 2u})
                {
                    char what[96];
                    std::snprintf(what, sizeof what, "VP8 %s, %d partition%s, %u thread%s", size, partitions,
                                  partitions == 1 ? "" : "s", workers, workers == 1 ? "" : "s");
                    RunStream(Vp8, what, packets, workers);
                }
            }
    }

    // The first count packets of the stream.
    BenchPackets FirstPackets(const BenchPackets& packets, size_t count)
    {
        BenchPackets first;
        first.packets.assign(packets.packets.begin(), packets.packets.begin() + long(std::min(count, packets.packets.size())));
        return first;
    }

    // A memcpy of the planes of every frame (4:2:0 at the stream's size) into a ring of 8 pictures,
    // as the decoder's pool hands them out: the bytes a decode must at least write.
    double PlaneCopySeconds(uint32_t width, uint32_t height, uint64_t frames)
    {
        const size_t bytes = size_t(width) * height + 2 * (size_t(width + 1) / 2) * ((height + 1) / 2);
        Bytes source(bytes, 0x55);
        std::vector<Bytes> ring(8, Bytes(bytes, 0));
        return bench::Seconds([&] {
            for (uint64_t frame = 0; frame < frames; ++frame)
            {
                Bytes& target = ring[frame % ring.size()];
                std::memcpy(target.data(), source.data(), bytes);
                g_sink = g_sink + target[frame % bytes];
            }
        });
    }

    void RunVp9(bool quick)
    {
        const std::string cacheOnHost = VESKARIND_BENCH_CACHE;
        const std::string tinyOnHost = cacheOnHost + "/bench-vp9/64x64-1000.ivf";
        for (const char* size : {"1280x720", "1920x1080"})
            for (int columns : {1, 4})
            {
                if (quick && columns != 1)
                    continue;
                const std::string name = std::string(size) + "-t" + std::to_string(columns) + ".ivf";
                BenchPackets packets = ReadStream("bench-vp9/" + name);
                if (packets.packets.empty())
                {
                    std::printf("vp9: %s is missing; run tools/setup-bench-vpx\n", name.c_str());
                    return;
                }
                uint32_t width = 0, height = 0;
                std::sscanf(size, "%ux%u", &width, &height);
                uint64_t frames = 0;
                {
                    core::AsyncScheduler scheduler(1);
                    frames = vyr::video::vp9::VP9Decoder(&packets, &scheduler).FrameCount();
                }
                for (unsigned workers : {1u, 2u})
                {
                    char what[96];
                    std::snprintf(what, sizeof what, "VP9 %s, %d tile column%s, %u thread%s", size, columns,
                                  columns == 1 ? "" : "s", workers, workers == 1 ? "" : "s");
                    const auto [ours, oursMiB] = RunStream(Vp9, what, packets, workers);
                    if (workers == 1)
                        bench::Report(what, "VP9Decoder", ours, "memcpy of the planes",
                                      PlaneCopySeconds(width, height, frames));
                    // The native decoders, our peak (the rise of private bytes: pools that earlier
                    // runs left make it smaller) beside their peak resident bytes.
                    if (quick)
                        continue;
                    for (const char* peer : {"vpxdec", "ffmpeg"})
                    {
                        char label[48];
                        std::snprintf(label, sizeof label, "%s (native)", peer);
                        bench::PeerResult result;
                        if (bench::SourceRootOnHost().empty())
                            result.why = "the source tree was not found from the build folder";
                        else
                            result = bench::RunHostPeer("/usr/bin/python3 '" + bench::SourceRootOnHost() +
                                                        "/tools/bench-vpx-peers.py' " + peer + " " +
                                                        std::to_string(workers) + " 3 '" + cacheOnHost + "/bench-vp9/" +
                                                        name + "' '" + tinyOnHost + "'");
                        bench::ReportWithMemory(what, "VP9Decoder", ours, oursMiB, label, result);
                    }
                }
            }

        // Many frames in flight: the time per frame of the first 100 and of all 1,000 frames of a
        // small stream, with 8 requests outstanding and with every frame asked for at once.
        BenchPackets all = ReadStream("bench-vp9/64x64-1000.ivf");
        if (all.packets.size() < 1000)
        {
            std::printf("vp9: 64x64-1000.ivf is missing; run tools/setup-bench-vpx\n");
            return;
        }
        BenchPackets first = FirstPackets(all, 100);
        core::AsyncScheduler scheduler(2);
        for (uint64_t inFlight : {uint64_t(8), uint64_t(1000)})
        {
            const double firstSeconds = bench::Seconds([&] { Vp9.decodeOurs(first, scheduler, inFlight); }) / 100;
            const double allSeconds = bench::Seconds([&] { Vp9.decodeOurs(all, scheduler, inFlight); }) / 1000;
            char what[96];
            std::snprintf(what, sizeof what, "VP9 64x64, %llu in flight, per frame", static_cast<unsigned long long>(inFlight));
            bench::Report(what, "1,000 frames", allSeconds, "first 100 frames", firstSeconds);
        }
#ifdef VESKARIND_HAVE_LIBVPX
        bench::Report("VP9 64x64, 1,000 frames, 2 threads", Vp9.decoderName,
                      bench::Seconds([&] { Vp9.decodeOurs(all, scheduler, 8); }), "libvpx",
                      bench::Seconds([&] { DecodeTheirs(Vp9.theirs(), all, 2); }));
#endif
    }
}

VESKARIND_BENCH("vp8", RunVp8);
VESKARIND_BENCH("vp9", RunVp9);
