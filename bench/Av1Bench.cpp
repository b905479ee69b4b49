// The AV1 video decoder against dav1d and libaom's decoder (Debian's "dav1d" and "aom" source
// packages, cross-built with our toolchain, decoders only, their SIMD code and threads, by
// tools/setup-bench-av1), on streams of 30 frames that the same script makes with aomenc: 720p and
// 1080p at 8 bits and 1080p at 10 bits, each with 1 tile and with 4x4 tiles, with and without film
// grain. Ours: frames asked for from tasks of a scheduler of 1 or 2 workers, 8 at a time, as the
// media pipeline asks; theirs: packets in order with 1 or 2 threads, in this process, on the same
// bytes. Ours and each peer decode in three alternated rounds (ours, dav1d, libaom, ours, ...), each
// round's times printed with the load average; each line gives the best of the rounds (a peer round
// more than 1.5 times that peer's best marks it unsteady) and the peak rise of private bytes while
// one decode runs, with one thread also the processor times, alternated the same way (steadier on a
// busy machine), and our scalar kernels.
// Also, once per format: our copy paths alone (the output conversion into 8-bit or 16-bit planes,
// the film grain's copy of the 16-bit planes, the loop restoration's copy of its stripes), each
// against a memcpy of the same bytes in the same run, frames times into a ring of 8 pooled buffers;
// and the native dav1d and aomdec beside ours (tools/bench-vpx-peers.py, Linux processes without
// Wine, their start-up on a tiny stream subtracted).
// Run on demand: tools/setup-bench-av1, then tools/wine-run build/bench/veskarind_bench.exe [--quick] av1
// (VESKARIND_BENCH_AV1_STREAM=TEXT keeps the streams whose file names hold TEXT).
#include "bench/VideoBench.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/AV1Decoder.h"

#ifdef VESKARIND_HAVE_DAV1D
#include <dav1d/dav1d.h>
#endif
#ifdef VESKARIND_HAVE_LIBAOM
#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using namespace bench::video;

#ifdef VESKARIND_HAVE_DAV1D
    // The packets stay ours: dav1d reads them in place.
    void KeepPacket(const uint8_t*, void*) {}

    uint32_t Dav1dPictureCrc(const Dav1dPicture& picture)
    {
        g_sink = g_sink + static_cast<const uint8_t*>(picture.data[0])[0];
        const uint8_t* planes[3] = {static_cast<const uint8_t*>(picture.data[0]),
                                    static_cast<const uint8_t*>(picture.data[1]),
                                    static_cast<const uint8_t*>(picture.data[2])};
        const int64_t strides[3] = {int64_t(picture.stride[0]), int64_t(picture.stride[1]), int64_t(picture.stride[1])};
        return PlaneCrc(planes, strides, uint32_t(picture.p.w), uint32_t(picture.p.h), picture.p.bpc > 8 ? 2 : 1);
    }

    uint32_t DecodeDav1d(const BenchPackets& packets, unsigned threads)
    {
        Dav1dSettings settings;
        dav1d_default_settings(&settings);
        settings.n_threads = int(threads);
        Dav1dContext* context = nullptr;
        if (dav1d_open(&context, &settings) < 0)
            return 0;
        // Only the last picture's CRC, as ours: a CRC of every picture would time the checksum on
        // their side alone. The newest picture is held until the next one comes, so the last is
        // known at the end.
        Dav1dPicture newest{};
        bool holding = false;
        const auto take = [&]() {
            Dav1dPicture picture{};
            const int result = dav1d_get_picture(context, &picture);
            if (result == 0)
            {
                if (holding)
                    dav1d_picture_unref(&newest);
                newest = picture;
                holding = true;
            }
            return result;
        };
        for (const Bytes& packet : packets.packets)
        {
            Dav1dData data{};
            if (dav1d_data_wrap(&data, packet.data(), packet.size(), KeepPacket, nullptr) < 0)
                break;
            while (data.sz > 0)
            {
                const int sent = dav1d_send_data(context, &data);
                if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                {
                    dav1d_data_unref(&data);
                    break;
                }
                const int taken = take();
                if (taken < 0 && taken != DAV1D_ERR(EAGAIN))
                    break;
            }
        }
        while (take() == 0)
        {
        }
        uint32_t lastCrc = 0;
        if (holding)
        {
            lastCrc = Dav1dPictureCrc(newest);
            dav1d_picture_unref(&newest);
        }
        dav1d_close(&context);
        return lastCrc;
    }
#endif

#ifdef VESKARIND_HAVE_LIBAOM
    uint32_t DecodeLibaom(const BenchPackets& packets, unsigned threads)
    {
        aom_codec_ctx_t codec;
        aom_codec_dec_cfg_t config{};
        config.threads = threads;
        // 8-bit streams in 8-bit buffers, as aomdec decodes them.
        config.allow_lowbitdepth = 1;
        if (aom_codec_dec_init(&codec, aom_codec_av1_dx(), &config, 0) != AOM_CODEC_OK)
            return 0;
        uint32_t lastCrc = 0;
        // Only the last frame's CRC, as ours. A frame is valid until the next decode, so the
        // frames that come of the last packet and of the flush are the ones checked.
        const auto take = [&](bool check) {
            aom_codec_iter_t iterator = nullptr;
            while (aom_image_t* image = aom_codec_get_frame(&codec, &iterator))
            {
                g_sink = g_sink + image->planes[0][0];
                if (!check)
                    continue;
                const uint8_t* planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
                const int64_t strides[3] = {image->stride[0], image->stride[1], image->stride[2]};
                lastCrc = PlaneCrc(planes, strides, image->d_w, image->d_h,
                                   (image->fmt & AOM_IMG_FMT_HIGHBITDEPTH) != 0 ? 2 : 1);
            }
        };
        for (const Bytes& packet : packets.packets)
        {
            aom_codec_decode(&codec, packet.data(), packet.size(), nullptr);
            take(&packet == &packets.packets.back());
        }
        aom_codec_decode(&codec, nullptr, 0, nullptr);
        take(true);
        aom_codec_destroy(&codec);
        return lastCrc;
    }
#endif

    const std::vector<Peer> Av1Peers{
#ifdef VESKARIND_HAVE_DAV1D
        {"dav1d", DecodeDav1d},
#endif
#ifdef VESKARIND_HAVE_LIBAOM
        {"libaom", DecodeLibaom},
#endif
    };

    // The three copy paths on pictures of the stream's size, frames times each, against memcpy of the
    // bytes each writes.
    void RunCopyPaths(const char* what, uint32_t width, uint32_t height, uint32_t depth, uint64_t frames)
    {
        using namespace vyr::video::av1;
        const core::RCPtr<BufferPool> pool(new BufferPool(FramePoolLimit));
        // The decoded frame: padded to whole 64x64 superblocks, as reconstruction leaves it.
        const int32_t paddedWidth = int32_t((width + 63) & ~63u), paddedHeight = int32_t((height + 63) & ~63u);
        FrameBuffer frame;
        frame.Allocate(paddedWidth, paddedHeight, int32_t(depth), 1, 1, 3, pool);
        for (uint32_t p = 0; p < 3; ++p)
            for (uint64_t k = 0; k < frame.planes[p].Count(); ++k)
                frame.planes[p][k] = uint16_t((k * 7 + p) & ((1u << depth) - 1));
        constexpr uint64_t Ring = 8;

        const core::RCPtr<BufferPool> picturePool(new BufferPool(PicturePoolLimit));
        core::RCPtr<PooledPicture> pictures[Ring];
        const double conversion = bench::Seconds([&] {
            for (uint64_t f = 0; f < frames; ++f)
            {
                // Pictures come from the pool as the decoder's do: the first round allocates.
                core::RCPtr<PooledPicture>& output = pictures[f % Ring];
                output.Release();
                output = core::RCPtr<PooledPicture>(
                    new PooledPicture(int32_t(width), int32_t(height), int32_t(depth), picturePool));
                ConvertPicture(frame, *output);
                g_sink = g_sink + output->planes[0][f % width];
            }
        });
        bench::Report(what, "output conversion", conversion, "memcpy of output planes",
                      CopySeconds(PlaneBytes(width, height, depth > 8 ? 2 : 1), frames));

        FrameBuffer grained[Ring];
        const double grainCopy = bench::Seconds([&] {
            for (uint64_t f = 0; f < frames; ++f)
            {
                FrameBuffer& target = grained[f % Ring];
                target.Allocate(int32_t(width), int32_t(height), int32_t(depth), 1, 1, 3, pool);
                CopyFrameSamples(frame, target);
                g_sink = g_sink + target.planes[0][f % width];
            }
        });
        bench::Report(what, "grain copy", grainCopy, "memcpy of 16-bit planes",
                      CopySeconds(PlaneBytes(width, height, 2), frames));

        // Restoration on, every unit of type none: the stripes are copied and nothing filtered.
        SequenceHeader sequence;
        sequence.BitDepth = depth;
        sequence.NumPlanes = 3;
        sequence.subsampling_x = sequence.subsampling_y = 1;
        FrameHeader header;
        header.UpscaledWidth = width;
        header.FrameHeight = height;
        RestorationUnit none{};
        RestorationUnits units[3];
        for (uint32_t p = 0; p < 3; ++p)
        {
            header.FrameRestorationType[p] = 1;
            header.LoopRestorationSize[p] = 64;
            units[p] = RestorationUnits{1, 1, &none};
        }
        FrameBuffer restored[Ring];
        RestorationScratch scratch;
        const SamplePlanes source = frame.Planes();
        const double restorationCopy = bench::Seconds([&] {
            for (uint64_t f = 0; f < frames; ++f)
            {
                FrameBuffer& target = restored[f % Ring];
                target.Allocate(paddedWidth, paddedHeight, int32_t(depth), 1, 1, 3, pool);
                const SamplePlanes planes = target.Planes();
                for (int32_t stripe = 0; stripe < int32_t((height + 71) >> 6); ++stripe)
                    RestoreStripe(sequence, header, units, source, source, planes, stripe, scratch);
                g_sink = g_sink + target.planes[0][f % width];
            }
        });
        bench::Report(what, "restoration copy", restorationCopy, "memcpy of 16-bit planes",
                      CopySeconds(PlaneBytes(width, height, 2), frames));
    }

    const Codec Av1{"AV1", "AV1Decoder", DecodeOurs<vyr::video::av1::AV1Decoder>, vyr::video::SetVectorKernelsEnabled,
                    Av1Peers, "tools/setup-bench-av1"};

    void RunAv1(bool quick)
    {
        const std::string cacheOnHost = VESKARIND_BENCH_CACHE;
        const std::string tinyOnHost = cacheOnHost + "/bench-av1/64x64-8-tiny.ivf";
        struct Format
        {
            const char* size;
            uint32_t width, height, depth;
        };
        for (const Format& format : {Format{"1280x720", 1280, 720, 8}, Format{"1920x1080", 1920, 1080, 8},
                                     Format{"1920x1080", 1920, 1080, 10}})
            for (int tiles : {1, 16})
                for (bool grain : {false, true})
                {
                    if (quick && (tiles != 1 || grain))
                        continue;
                    const std::string name = std::string(format.size) + "-" + std::to_string(format.depth) + "-t" +
                                             std::to_string(tiles) + (grain ? "-grain" : "") + ".ivf";
                    const char* only = std::getenv("VESKARIND_BENCH_AV1_STREAM");
                    if (only != nullptr && name.find(only) == std::string::npos)
                        continue;
                    BenchPackets packets = ReadStream("bench-av1/" + name);
                    if (packets.packets.empty())
                    {
                        std::printf("av1: %s is missing; run tools/setup-bench-av1\n", name.c_str());
                        return;
                    }
                    uint64_t frames = 0;
                    {
                        core::AsyncScheduler scheduler(1);
                        frames = vyr::video::av1::AV1Decoder(&packets, &scheduler).FrameCount();
                    }
                    for (unsigned workers : {1u, 2u})
                    {
                        char what[96];
                        std::snprintf(what, sizeof what, "AV1 %s %u-bit, %d tile%s%s, %u thread%s", format.size,
                                      format.depth, tiles, tiles == 1 ? "" : "s", grain ? ", grain" : "", workers,
                                      workers == 1 ? "" : "s");
                        const auto [ours, oursMiB] = RunStream(Av1, what, packets, workers);
                        std::printf("%-44s %llu frames, ours %.1f frames/s\n", "", static_cast<unsigned long long>(frames),
                                    double(frames) / ours);
                        if (workers == 1 && tiles == 1 && !grain)
                        {
                            char copies[64];
                            std::snprintf(copies, sizeof copies, "AV1 %s %u-bit, copy paths", format.size,
                                          format.depth);
                            RunCopyPaths(copies, format.width, format.height, format.depth, frames);
                        }
                        // The native decoders: our peak (the rise of private bytes) beside their peak
                        // resident bytes.
                        if (quick)
                            continue;
                        for (const char* peer : {"dav1d", "aomdec"})
                        {
                            char label[48];
                            std::snprintf(label, sizeof label, "%s (native)", peer);
                            bench::ReportWithMemory(what, "AV1Decoder", ours, oursMiB, label,
                                                    RunNativePeer(peer, workers, cacheOnHost + "/bench-av1/" + name,
                                                                  tinyOnHost));
                        }
                    }
                }
    }
}

VESKARIND_BENCH("av1", RunAv1);
