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
#include "bench/VideoBench.h"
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
    using namespace bench::video;

#ifdef VESKARIND_HAVE_LIBVPX
    uint32_t DecodeLibvpx(vpx_codec_iface_t* decoderInterface, const BenchPackets& packets, unsigned threads)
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
                // Only the last frame's CRC, as ours: a CRC of every frame would
                // time the checksum on their side alone.
                if (&packet != &packets.packets.back())
                    continue;
                const uint8_t* planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
                const int64_t strides[3] = {image->stride[0], image->stride[1], image->stride[2]};
                lastCrc = PlaneCrc(planes, strides, image->d_w, image->d_h);
            }
        }
        vpx_codec_destroy(&codec);
        return lastCrc;
    }

    uint32_t DecodeTheirsVp8(const BenchPackets& packets, unsigned threads)
    {
        return DecodeLibvpx(vpx_codec_vp8_dx(), packets, threads);
    }
    uint32_t DecodeTheirsVp9(const BenchPackets& packets, unsigned threads)
    {
        return DecodeLibvpx(vpx_codec_vp9_dx(), packets, threads);
    }
    const std::vector<Peer> Vp8Peers{{"libvpx", DecodeTheirsVp8}};
    const std::vector<Peer> Vp9Peers{{"libvpx", DecodeTheirsVp9}};
#else
    const std::vector<Peer> Vp8Peers, Vp9Peers;
#endif

    const Codec Vp8{"VP8", "VP8Decoder", DecodeOurs<vyr::video::vp8::VP8Decoder>,
                    vyr::video::vp8::SetVectorKernelsEnabled, Vp8Peers, "tools/setup-bench-vpx"};
    const Codec Vp9{"VP9", "VP9Decoder", DecodeOurs<vyr::video::vp9::VP9Decoder>, vyr::video::SetVectorKernelsEnabled,
                    Vp9Peers, "tools/setup-bench-vpx"};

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
                                      CopySeconds(PlaneBytes(width, height), frames));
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
                      bench::Seconds([&] { DecodeTheirsVp9(all, 2); }));
#endif
    }
}

VESKARIND_BENCH("vp8", RunVp8);
VESKARIND_BENCH("vp9", RunVp9);
