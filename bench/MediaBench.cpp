// The media engine against ffmpeg's tools (Debian's, native Linux processes), on inputs that
// tools/setup-bench-media --inputs makes into the build folder when they are missing:
// - demuxing: every frame of a 1 GiB WebM (VP8, Vorbis) and a 1 GiB progressive MP4 (H.264, AAC)
//   read in 1 MiB chunks through WebMParser and MP4Parser, against `ffprobe -show_packets` less its
//   start-up on a tiny file (--quick: 64 MiB files), and a 64 MiB MP4 with its movie box last, with
//   the peak private bytes of ours;
// - VP8 playback decoding: a 1080p WebM demuxed and its VP8 frames decoded as the video pipeline
//   asks for them (8 in flight) on a scheduler of 1 and 2 workers, against `ffmpeg -threads N -i
//   FILE -an -f null -`;
// - audio-video drift: a testsrc2 + sine WebM played in real time by a MediaPlayer whose mixer an
//   output thread pulls every 10 ms, ticked 60 times a second; the largest distance between the
//   heard position and the shown picture's time (a frame lasts 33.3 ms) and the frames shown;
// - private bytes: the highest rise of this process's private bytes while the 1080p clip plays.
// Run on demand: tools/setup-bench-media, then tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] media
#include "bench/MediaBench.h"

#if defined(VESKARIND_HAVE_BROWSER)
#include "bench/VideoBench.h"
#include "browser/media/ByteStreamParser.h"
#include "browser/media/MP4Parser.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/WebMParser.h"
#include "core/AsyncScheduler.h"
#include "core/Platform.h"
#include "vyr/video/vp8/VP8Decoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using bench::g_sink;

    // Counts what the parser hands on; with keepTrack, keeps that track's frames as packets.
    struct MediaBenchSink final : browser::media::ByteStreamParser::Sink
    {
        uint64_t frames = 0;
        uint64_t bytes = 0;
        uint32_t keepKind = 0xFF;
        uint64_t keepTrack = 0;
        bench::video::BenchPackets* packets = nullptr;

        void OnInitSegment(const browser::media::InitSegment& init) override
        {
            for (size_t i = 0; i < init.tracks.Count(); ++i)
                if (init.tracks[i].kind == keepKind && keepTrack == 0)
                    keepTrack = init.tracks[i].id;
        }
        void OnCodedFrame(browser::media::CodedFrame& frame) override
        {
            ++frames;
            bytes += frame.data.Count();
            if (packets != nullptr && frame.trackId == keepTrack)
                packets->packets.emplace_back(frame.data.Data(), frame.data.Data() + frame.data.Count());
        }
    };

    // Parses the host file in 1 MiB chunks, as a fetch body arrives; false on a parse error.
    bool MediaBenchParseFile(const std::string& hostPath, bool mp4, MediaBenchSink& sink)
    {
        FILE* file = std::fopen(("Z:" + hostPath).c_str(), "rb");
        if (file == nullptr)
            return false;
        std::unique_ptr<browser::media::ByteStreamParser> parser;
        if (mp4)
            parser = std::make_unique<browser::media::MP4Parser>();
        else
            parser = std::make_unique<browser::media::WebMParser>();
        std::vector<uint8_t> buffer(size_t(1) << 20);
        bool ok = true;
        size_t n;
        while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            ok = parser->Append(buffer.data(), n, &sink);
        if (ok)
            parser->EndOfData(&sink);
        std::fclose(file);
        return ok && !parser->HasFailed();
    }

    void MediaBenchDemux(const std::string& inputs, bool quick)
    {
        const int runs = quick ? 1 : 3;
        const char* size = quick ? "64m" : "1g";
        for (const bool mp4 : {false, true})
        {
            const std::string file = inputs + "/demux-" + size + (mp4 ? ".mp4" : ".webm");
            MediaBenchSink counted;
            bool ok = true;
            const double ours = bench::BestSeconds(runs, [&] {
                counted = MediaBenchSink();
                ok = MediaBenchParseFile(file, mp4, counted) && ok;
            });
            char what[96];
            std::snprintf(what, sizeof what, "demux %s %s, %llu frames", quick ? "64 MiB" : "1 GiB", mp4 ? "MP4" : "WebM",
                          static_cast<unsigned long long>(counted.frames));
            if (!ok)
            {
                std::printf("%-44s the parser refused the file\n", what);
                continue;
            }
            const bench::PeerResult peer = bench::media::RunPeer("ffprobe", 1, runs, file, inputs + (mp4 ? "/tiny.mp4" : "/tiny.webm"));
            bench::media::ReportAgainst(what, mp4 ? "MP4Parser" : "WebMParser", ours, "ffprobe -show_packets", peer);
        }
        // A progressive MP4 as encoders write it, its movie box last: every media byte waits for the
        // sample tables (64 MiB in both runs, since all of it is held).
        const std::string file = inputs + "/demux-64m-movie-last.mp4";
        MediaBenchSink counted;
        bool ok = true;
        const double ours = bench::BestSeconds(runs, [&] {
            counted = MediaBenchSink();
            ok = MediaBenchParseFile(file, true, counted) && ok;
        });
        const double peak = bench::PeakPrivateMiB([&] {
            MediaBenchSink sink;
            MediaBenchParseFile(file, true, sink);
        });
        char what[96];
        std::snprintf(what, sizeof what, "demux 64 MiB MP4, movie box last, %llu frames",
                      static_cast<unsigned long long>(counted.frames));
        if (!ok)
        {
            std::printf("%-44s the parser refused the file\n", what);
            return;
        }
        const bench::PeerResult peer = bench::media::RunPeer("ffprobe", 1, runs, file, inputs + "/tiny.mp4");
        bench::media::ReportAgainst(what, "MP4Parser", ours, "ffprobe -show_packets", peer);
        std::printf("%-44s peak private bytes: ours %.1f MiB, ffprobe %.1f MiB (resident)\n", "", peak, peer.peakMiB);
    }

    void MediaBenchDecode(const std::string& inputs, bool quick)
    {
        const int runs = quick ? 1 : 3;
        const std::string file = inputs + "/vp8-1080p.webm";
        for (const unsigned workers : {1u, 2u})
        {
            core::AsyncScheduler scheduler(workers);
            uint64_t frames = 0;
            bool ok = true;
            const double ours = bench::BestSeconds(runs, [&] {
                bench::video::BenchPackets packets;
                MediaBenchSink sink;
                sink.keepKind = 0;
                sink.packets = &packets;
                ok = MediaBenchParseFile(file, false, sink) && ok;
                frames = packets.packets.size();
                if (frames > 0)
                    g_sink = g_sink + bench::video::DecodeOurs<vyr::video::vp8::VP8Decoder>(packets, scheduler, 8);
            });
            char what[96];
            std::snprintf(what, sizeof what, "VP8 1080p playback, %llu frames, %u thread%s",
                          static_cast<unsigned long long>(frames), workers, workers == 1 ? "" : "s");
            if (!ok || frames == 0)
            {
                std::printf("%-44s the clip did not parse\n", what);
                continue;
            }
            const bench::PeerResult peer = bench::media::RunPeer("ffmpeg-null", workers, runs, file, inputs + "/tiny.webm");
            bench::media::ReportAgainst(what, "WebMParser+VP8Decoder", ours, "ffmpeg -f null", peer);
        }
    }

    struct PlaybackFigures
    {
        bool loaded = false;
        double largestDriftMs = 0;
        double smallestDriftMs = 0;
        uint64_t pictures = 0;
        uint64_t ticksOnAudioClock = 0;
        uint64_t ticks = 0;
    };

    // Plays the clip in real time for at most seconds: an output thread pulls the mixer 10 ms at a
    // time as the tab's audio output does, the player is ticked 60 times a second as the page's frames
    // do, and each tick on the audio clock compares the heard position with the shown picture's time.
    PlaybackFigures MediaBenchPlay(const std::vector<uint8_t>& clip, double seconds)
    {
        PlaybackFigures figures;
        core::AsyncScheduler scheduler(2);
        const core::RCPtr<browser::media::AudioMixer> mixer = core::MakeRCPtr<browser::media::AudioMixer>();
        mixer->Conform(48000, 2, 480);
        {
            browser::media::MediaPlayer player(&scheduler, mixer.Get());
            if (!player.LoadResource(clip.data(), clip.size()))
                return figures;
            figures.loaded = true;
            std::atomic<bool> running{true};
            std::thread output([&] {
                std::vector<float> buffer(480 * 2);
                const double start = bench::Now();
                for (uint64_t pull = 0; running.load(); ++pull)
                {
                    const double due = start + double(pull) * 0.01;
                    while (bench::Now() < due)
                        Sleep(1);
                    std::fill(buffer.begin(), buffer.end(), 0.0f);
                    mixer->Pull(buffer.data(), 480, core::Clock::Now());
                }
            });
            player.Play();
            const double start = bench::Now();
            int64_t lastGeneration = -1;
            bool first = true;
            for (uint64_t tick = 0; bench::Now() - start < seconds && !player.ended; ++tick)
            {
                const double due = start + double(tick) / 60.0;
                while (bench::Now() < due)
                    Sleep(1);
                player.Tick(core::Clock::Now());
                ++figures.ticks;
                if (player.hasFrame && player.frame && player.frame->generation != lastGeneration)
                {
                    lastGeneration = player.frame->generation;
                    ++figures.pictures;
                }
                if (!player.audioClock || !player.hasFrame || player.frameTimestamp < 0)
                    continue;
                ++figures.ticksOnAudioClock;
                const double drift = double(player.position - player.frameTimestamp) / 1e6;
                figures.largestDriftMs = first ? drift : std::max(figures.largestDriftMs, drift);
                figures.smallestDriftMs = first ? drift : std::min(figures.smallestDriftMs, drift);
                first = false;
            }
            running.store(false);
            output.join();
        }
        return figures;
    }

    void MediaBenchDrift(const std::string& inputs, bool quick)
    {
        const std::vector<uint8_t> clip = bench::ReadHostFile(inputs + "/drift.webm");
        const double seconds = quick ? 10 : 30;
        const PlaybackFigures figures = MediaBenchPlay(clip, seconds);
        if (!figures.loaded)
        {
            std::printf("%-44s the player refused the clip\n", "audio-video drift");
            return;
        }
        std::printf("%-44s largest %.1f ms, smallest %.1f ms (heard position less the picture's time; a frame "
                    "is 33.3 ms), %llu of %llu ticks on the audio clock, %llu pictures in %.0f s\n",
                    "audio-video drift, 640x360 testsrc2 + sine", figures.largestDriftMs, figures.smallestDriftMs,
                    static_cast<unsigned long long>(figures.ticksOnAudioClock),
                    static_cast<unsigned long long>(figures.ticks), static_cast<unsigned long long>(figures.pictures),
                    seconds);
    }

    void MediaBenchMemory(const std::string& inputs, bool quick)
    {
        const std::vector<uint8_t> clip = bench::ReadHostFile(inputs + "/vp8-1080p.webm");
        const double seconds = quick ? 4 : 10;
        PlaybackFigures figures;
        const double peak = bench::PeakPrivateMiB([&] { figures = MediaBenchPlay(clip, seconds); });
        if (!figures.loaded)
        {
            std::printf("%-44s the player refused the clip\n", "playing 1080p");
            return;
        }
        // The file's bytes were read before the sampling started: the rise is the player's own.
        std::printf("%-44s peak private bytes %.1f MiB (the %.1f MiB file aside), %llu pictures in %.0f s (30 a "
                    "second in the clip)\n",
                    "playing 1080p VP8 + Vorbis", peak, double(clip.size()) / 1048576.0, static_cast<unsigned long long>(figures.pictures), seconds);
    }

    void RunMediaBench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("media: no inputs: %s\n", why.c_str());
            return;
        }
        std::printf("media: inputs in %s; peers natively, less their start-up%s\n", inputs.c_str(),
                    quick ? "; --quick: 64 MiB demuxing files, shorter clips, one run each" : "");
        MediaBenchDemux(inputs, quick);
        MediaBenchDecode(inputs, quick);
        MediaBenchDrift(inputs, quick);
        MediaBenchMemory(inputs, quick);
    }

    // The playback decoding lines alone, for work on the decoder.
    void RunVp8PlaybackBench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("vp8-playback: no inputs: %s\n", why.c_str());
            return;
        }
        MediaBenchDecode(inputs, quick);
    }
}

VESKARIND_BENCH("media", RunMediaBench);
VESKARIND_BENCH("vp8-playback", RunVp8PlaybackBench);
#endif
