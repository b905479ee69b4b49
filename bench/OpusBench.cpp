// The Opus decoder on one thread: 10-minute Ogg Opus files at 48 kHz (tools/setup-bench-media
// --inputs makes them into the build folder; --quick: 1 minute) of stereo CELT at 256 kbit/s, mono
// hybrid at 32 kbit/s and mono SILK at 12 kbit/s, ours in this process (OggReader over the file's
// bytes in memory: pages, CRCs, packets, the decoder, float output) against `opusdec --float`
// writing raw floats to /dev/null (less its start-up on a tenth of a second), a native Linux
// process. Each time is the best of 3 (1 with --quick); with it the processor time of ours.
// Run on demand: tools/setup-bench-media, then tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] opus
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
    void RunOpusBench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("opus: no inputs: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        std::printf("opus: one thread, %s files at 48 kHz, opusdec natively\n", quick ? "1-minute" : "10-minute");
        for (const char* name : {"opus-celt-256k", "opus-hybrid-32k", "opus-silk-12k"})
        {
            const std::string path = inputs + "/" + name + ".opus";
            const std::vector<uint8_t> file = bench::ReadHostFile(path);
            uint64_t frames = 0;
            const double ours = bench::BestSeconds(runs, [&] { frames = bench::media::DecodeWholeFile<vyr::audio::ogg::OggReader>(file); });
            char what[96];
            std::snprintf(what, sizeof what, "%s, %.0f s, %.0f kbit/s", name, double(frames) / 48000.0,
                          frames > 0 ? double(file.size()) * 8 / (double(frames) / 48000.0) / 1000 : 0.0);
            if (frames == 0)
            {
                std::printf("%-44s the reader refused %s\n", what, path.c_str());
                continue;
            }
            bench::media::ReportAgainst(what, "OggReader", ours, "opusdec --float",
                                        bench::media::RunPeer("opusdec", 1, runs, path, inputs + "/tiny.opus"));
            bench::media::ReportDecodeMemory<vyr::audio::ogg::OggReader>(what, "OggReader", file);
            if (!quick)
            {
                bench::Report(what, "OggReader (CPU)",
                              bench::video::ProcessorSeconds([&] { bench::media::DecodeWholeFile<vyr::audio::ogg::OggReader>(file); }), "OggReader (wall)", ours);
                bench::media::ReportReusedDecode<vyr::audio::ogg::OggReader>(what, "OggReader", file, runs, ours);
            }
        }
    }
}

VESKARIND_BENCH("opus", RunOpusBench);
