// What the video decoder benchmarks share (VpxBench.cpp, Av1Bench.cpp): IVF packets from the
// benchmark cache, our decoders driven as the media pipeline drives them, the peers' decoders behind
// one signature, and the lines of one stream at 1 or 2 workers against every peer.
#pragma once
#include "bench/Bench.h"
#include "core/AsyncScheduler.h"
#include "core/CRC.h"
#include "core/Windows.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/VideoFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench::video
{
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
    inline BenchPackets ReadStream(const std::string& pathInCache)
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
    inline double ProcessSeconds()
    {
        FILETIME created, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        const auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        return double(value(kernel) + value(user)) * 1e-7;
    }

    // The process's processor time while the work runs once.
    template <typename F>
    double OneProcessorSeconds(F&& work)
    {
        const double start = ProcessSeconds();
        work();
        return ProcessSeconds() - start;
    }

    template <typename F>
    double ProcessorSeconds(F&& work)
    {
        double best = 1e30;
        for (int round = 0; round < 3; ++round)
            best = std::min(best, OneProcessorSeconds(work));
        return best;
    }

    // The wall time of one run of the work.
    template <typename F>
    double OneRunSeconds(F&& work)
    {
        const double start = bench::Now();
        work();
        return bench::Now() - start;
    }

    // The CRC of the shown 4:2:0 planes; strides in bytes, samples of sampleBytes bytes.
    inline uint32_t PlaneCrc(const uint8_t* const planes[3], const int64_t strides[3], uint32_t width, uint32_t height,
                             uint32_t sampleBytes = 1)
    {
        uint32_t state = core::CRC::Initial;
        for (uint32_t p = 0; p < 3; ++p)
        {
            const uint32_t w = p == 0 ? width : (width + 1) / 2;
            const uint32_t h = p == 0 ? height : (height + 1) / 2;
            for (uint32_t y = 0; y < h; ++y)
                state = core::CRC::Update(state, planes[p] + strides[p] * y, w * sampleBytes);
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
                    const uint32_t sampleBytes = uint32_t(p.BytesPerSample());
                    const uint8_t* planes[3] = {p.planes[0].Data(), p.planes[1].Data(), p.planes[2].Data()};
                    const int64_t strides[3] = {int64_t(p.strides[0] * sampleBytes), int64_t(p.strides[1] * sampleBytes),
                                                int64_t(p.strides[2] * sampleBytes)};
                    lastCrc = PlaneCrc(planes, strides, uint32_t(p.width), uint32_t(p.height), sampleBytes);
                }
            }));
        }
        for (auto& task : tasks)
            task.Wait();
        return lastCrc;
    }

    // A peer's decoder in this process: decodes every packet in order with that many threads and
    // returns the CRC of the last frame, as DecodeOurs does.
    struct Peer
    {
        const char* name; // "libvpx"
        uint32_t (*decode)(const BenchPackets& packets, unsigned threads);
    };

    // What differs between the codecs' runs.
    struct Codec
    {
        const char* name;        // "VP8"
        const char* decoderName; // "VP8Decoder"
        uint32_t (*decodeOurs)(BenchPackets& packets, core::AsyncScheduler& scheduler, uint64_t inFlight);
        void (*setVectorKernels)(bool enabled) noexcept;
        // The peers this build has (none when their libraries were not built).
        std::vector<Peer> peers;
        const char* setup; // "tools/setup-bench-vpx"
    };

    // The lines of one stream at 1 or 2 workers: time and peak private bytes of ours and of each
    // peer, and with one worker the processor times and our scalar kernels. Answers our best time and
    // peak private bytes.
    struct OurFigures
    {
        double seconds;
        double peakMiB;
    };
    inline OurFigures RunStream(const Codec& codec, const char* what, BenchPackets& packets, unsigned workers)
    {
        core::AsyncScheduler scheduler(workers);
        uint32_t ourCrc = 0;
        const double oursMiB = bench::PeakPrivateMiB([&] { ourCrc = codec.decodeOurs(packets, scheduler, 8); });
        // The peers' peak bytes and last frames, each in a decode of its own (untimed).
        std::vector<double> theirsMiB;
        std::vector<uint32_t> theirCrcs;
        std::vector<std::string> sides{codec.decoderName}, cpuSides{std::string(codec.decoderName) + " (CPU)"};
        for (const Peer& peer : codec.peers)
        {
            uint32_t theirCrc = 0;
            theirsMiB.push_back(bench::PeakPrivateMiB([&] { theirCrc = peer.decode(packets, workers); }));
            theirCrcs.push_back(theirCrc);
            sides.push_back(peer.name);
            cpuSides.push_back(std::string(peer.name) + " (CPU)");
        }
        // The timed decodes in alternated rounds: ours, then each peer; the figures their best.
        constexpr int Rounds = 3;
        bench::AlternatingRounds wall(what, sides, bench::RoundFigure::Best);
        for (int round = 0; round < Rounds; ++round)
        {
            wall.Add(0, OneRunSeconds([&] { codec.decodeOurs(packets, scheduler, 8); }));
            for (size_t i = 0; i < codec.peers.size(); ++i)
                wall.Add(i + 1, OneRunSeconds([&] { codec.peers[i].decode(packets, workers); }));
            wall.EndRound();
        }
        const double ours = wall.Seconds(0);
        if (codec.peers.empty())
            std::printf("%-44s %s %10.3f ms, peak private bytes %.1f MiB (no peers: run %s)\n", what, codec.decoderName,
                        ours * 1e3, oursMiB, codec.setup);
        for (size_t i = 0; i < codec.peers.size(); ++i)
        {
            wall.ReportPeer(i + 1, codec.decoderName, codec.peers[i].name);
            std::printf("%-44s peak private bytes: ours %.1f MiB, %s %.1f MiB, ratio %.2f%s\n", "", oursMiB,
                        codec.peers[i].name, theirsMiB[i], oursMiB / theirsMiB[i],
                        ourCrc == theirCrcs[i] ? "" : "  (the last frames differ!)");
        }
        if (workers == 1 && !codec.peers.empty())
        {
            bench::AlternatingRounds cpu(what, cpuSides, bench::RoundFigure::Best);
            for (int round = 0; round < Rounds; ++round)
            {
                cpu.Add(0, OneProcessorSeconds([&] { codec.decodeOurs(packets, scheduler, 8); }));
                for (size_t i = 0; i < codec.peers.size(); ++i)
                    cpu.Add(i + 1, OneProcessorSeconds([&] { codec.peers[i].decode(packets, 1); }));
                cpu.EndRound();
            }
            cpu.Report();
        }
        if (workers == 1)
        {
            codec.setVectorKernels(false);
            const double scalar = bench::Seconds([&] { codec.decodeOurs(packets, scheduler, 8); });
            codec.setVectorKernels(true);
            bench::Report(what, "scalar kernels", scalar, "vector kernels", ours);
        }
        return {ours, oursMiB};
    }

    // A memcpy of bytes per frame, frames times, into a ring of 8 buffers, as the decoder's pool
    // hands them out: the floor of a copy path that writes those bytes.
    inline double CopySeconds(size_t bytes, uint64_t frames)
    {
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

    // The bytes of one 4:2:0 picture's planes at the stream's size, sampleBytes a sample.
    inline size_t PlaneBytes(uint32_t width, uint32_t height, uint32_t sampleBytes = 1)
    {
        return (size_t(width) * height + 2 * (size_t(width + 1) / 2) * ((height + 1) / 2)) * sampleBytes;
    }

    // The Wine-free peer PEER of the host, through tools/bench-vpx-peers.py (the best of three runs
    // of the whole process less its start-up on TINY's first frame; its peak resident memory).
    inline bench::PeerResult RunNativePeer(const char* peer, unsigned threads, const std::string& fileOnHost,
                                           const std::string& tinyOnHost)
    {
        bench::PeerResult result;
        if (bench::SourceRootOnHost().empty())
            result.why = "the source tree was not found from the build folder";
        else
            result = bench::RunHostPeer("/usr/bin/python3 '" + bench::SourceRootOnHost() + "/tools/bench-vpx-peers.py' " +
                                        peer + " " + std::to_string(threads) + " 3 '" + fileOnHost + "' '" +
                                        tinyOnHost + "'");
        return result;
    }
}
