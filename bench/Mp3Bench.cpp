// The MP3 decoder on one thread: 10-minute 44.1 kHz stereo files by lame at CBR 128 kbit/s and
// VBR -V 2 (tools/setup-bench-media --inputs makes them into the build folder; --quick: 1
// minute), ours in this process (MP3Reader over the file's bytes in memory: tags, sync, the
// decoder, float output with gapless trimming) against mpg123 writing 32-bit floats to /dev/null
// (less its start-up on a tenth of a second) and ffmpeg's own decoder (`ffmpeg -threads 1
// -benchmark -i FILE -f null -`, its "rtime", which leaves its start-up out), both native Linux
// processes. Each time is the best of 3 (1 with --quick); with it the processor time of ours,
// steadier on a busy machine.
// Run on demand: tools/setup-bench-media, then tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] mp3
#include "bench/MediaBench.h"

#include "bench/VideoBench.h"
#include "core/MemoryStream.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/mp3/MP3Reader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    void RunMp3Bench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("mp3: no inputs: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        std::printf("mp3: one thread, %s files of 44.1 kHz stereo, peers natively\n", quick ? "1-minute" : "10-minute");
        for (const char* kind : {"cbr128", "v2"})
        {
            const std::string path = inputs + "/mp3-" + kind + ".mp3";
            const std::vector<uint8_t> file = bench::ReadHostFile(path);
            uint64_t frames = 0;
            const double ours = bench::BestSeconds(runs, [&] { frames = bench::media::DecodeWholeFile<vyr::audio::mp3::MP3Reader>(file); });
            char what[96];
            std::snprintf(what, sizeof what, "MP3 %s, %.0f s, %.0f kbit/s", kind, double(frames) / 44100.0,
                          frames > 0 ? double(file.size()) * 8 / (double(frames) / 44100.0) / 1000 : 0.0);
            if (frames == 0)
            {
                std::printf("%-44s the reader refused %s\n", what, path.c_str());
                continue;
            }
            bench::media::ReportAgainst(what, "MP3Reader", ours, "mpg123 -e f32",
                                        bench::media::RunPeer("mpg123", 1, runs, path, inputs + "/tiny.mp3"));
            bench::media::ReportAgainst(what, "MP3Reader", ours, "ffmpeg -benchmark",
                                        bench::media::RunPeer("ffmpeg-benchmark", 1, runs, path, "-"));
            bench::media::ReportDecodeMemory<vyr::audio::mp3::MP3Reader>(what, "MP3Reader", file);
            if (!quick)
            {
                bench::Report(what, "MP3Reader (CPU)",
                              bench::video::ProcessorSeconds([&] { bench::media::DecodeWholeFile<vyr::audio::mp3::MP3Reader>(file); }), "MP3Reader (wall)", ours);
                bench::media::ReportReusedDecode<vyr::audio::mp3::MP3Reader>(what, "MP3Reader", file, runs, ours);
            }
        }
    }
}

VESKARIND_BENCH("mp3", RunMp3Bench);
