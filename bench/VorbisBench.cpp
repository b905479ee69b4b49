// The Vorbis decoder on one thread: 10-minute 44.1 kHz stereo Ogg Vorbis files at oggenc's q0, q6
// and q10 (tools/setup-bench-media --inputs makes them into the build folder; --quick: 1 minute),
// ours in this process (OggReader over the file's bytes in memory: pages, CRCs, packets, the
// decoder, float output) against ffmpeg's own decoder (`ffmpeg -threads 1 -benchmark -i FILE -f
// null -`, its "rtime", which leaves its start-up out) and oggdec writing to /dev/null (less its
// start-up on a tenth of a second), both native Linux processes. Each time is the best of 3 (1
// with --quick); with it the processor time of ours, steadier on a busy machine.
// Run on demand: tools/setup-bench-media, then tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] vorbis
#include "bench/MediaBench.h"

#include "bench/VideoBench.h"
#include "core/MemoryStream.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/ogg/OggReader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    void RunVorbisBench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("vorbis: no inputs: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        std::printf("vorbis: one thread, %s files of 44.1 kHz stereo, peers natively\n", quick ? "1-minute" : "10-minute");
        for (const int quality : {0, 6, 10})
        {
            const std::string path = inputs + "/vorbis-q" + std::to_string(quality) + ".ogg";
            const std::vector<uint8_t> file = bench::ReadHostFile(path);
            uint64_t frames = 0;
            const double ours = bench::BestSeconds(runs, [&] { frames = bench::media::DecodeWholeFile<vyr::audio::ogg::OggReader>(file); });
            char what[96];
            std::snprintf(what, sizeof what, "Vorbis q%d, %.0f s, %.0f kbit/s", quality, double(frames) / 44100.0,
                          frames > 0 ? double(file.size()) * 8 / (double(frames) / 44100.0) / 1000 : 0.0);
            if (frames == 0)
            {
                std::printf("%-44s the reader refused %s\n", what, path.c_str());
                continue;
            }
            bench::media::ReportAgainst(what, "OggReader", ours, "ffmpeg -benchmark",
                                        bench::media::RunPeer("ffmpeg-benchmark", 1, runs, path, "-"));
            const bench::PeerResult oggdec = bench::media::RunPeer("oggdec", 1, runs, path, inputs + "/tiny.ogg");
            bench::media::ReportAgainst(what, "OggReader", ours, "oggdec", oggdec);
            if (!quick)
                bench::Report(what, "OggReader (CPU)",
                              bench::video::ProcessorSeconds([&] { bench::media::DecodeWholeFile<vyr::audio::ogg::OggReader>(file); }), "OggReader (wall)", ours);
        }
    }
}

VESKARIND_BENCH("vorbis", RunVorbisBench);
