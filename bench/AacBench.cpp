// The AAC decoder on one thread: 10-minute ADTS files, AAC LC 44.1 kHz stereo at 128 kbit/s and
// 48 kHz 5.1 at 384 kbit/s, and HE-AAC stereo (a 22.05 kHz LC core at 48 kbit/s carrying SBR
// payloads, 44.1 kHz out) (tools/setup-bench-media --inputs makes them into the build folder;
// --quick: 1 minute), ours in this process (AACReader over the file's bytes in memory: frame
// index, probe, every raw data block, float output) against ffmpeg's own decoder (`ffmpeg
// -threads 1 -benchmark -i FILE -f null -`, its "rtime", which leaves its start-up out) and faad
// writing floats to /dev/null (less its start-up on a tenth of a second), both native Linux
// processes. Each time is the best of 3 (1 with --quick); with it the peak memory of one decode
// against its output and the processor time of ours.
// Run on demand: tools/setup-bench-media, then tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] aac
#include "bench/MediaBench.h"

#include "bench/VideoBench.h"
#include "core/MemoryStream.h"
#include "vyr/audio/PcmBuffer.h"
#include "vyr/audio/aac/AACReader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    void RunAacBench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::Inputs(quick, why);
        if (inputs.empty())
        {
            std::printf("aac: no inputs: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        std::printf("aac: one thread, %s ADTS files, peers natively\n", quick ? "1-minute" : "10-minute");
        const struct
        {
            const char* file;
            const char* what;
            double rate;
            // Why faad has no figure, or null: it gives up on the seeded SBR payloads after a
            // few seconds ("Invalid number of channels"), so its time would be a fraction's.
            const char* noFaad;
        } inputsOf[] = {{"aac-stereo.aac", "AAC LC stereo 44.1 kHz", 44100, nullptr},
                        {"aac-5.1.aac", "AAC LC 5.1 48 kHz", 48000, nullptr},
                        {"aac-he-stereo.aac", "HE-AAC stereo 44.1 kHz", 44100,
                         "faad stops early on the seeded SBR payloads (\"Invalid number of channels\")"}};
        for (const auto& input : inputsOf)
        {
            const std::string path = inputs + "/" + input.file;
            const std::vector<uint8_t> file = bench::ReadHostFile(path);
            uint64_t frames = 0;
            const double ours = bench::BestSeconds(runs, [&] { frames = bench::media::DecodeWholeFile<vyr::audio::aac::AACReader>(file); });
            char what[96];
            std::snprintf(what, sizeof what, "%s, %.0f s", input.what, double(frames) / input.rate);
            if (frames == 0)
            {
                std::printf("%-44s the reader refused %s\n", what, path.c_str());
                continue;
            }
            bench::media::ReportAgainst(what, "AACReader", ours, "ffmpeg -benchmark",
                                        bench::media::RunPeer("ffmpeg-benchmark", 1, runs, path, "-"));
            if (input.noFaad != nullptr)
            {
                bench::PeerResult none;
                none.why = input.noFaad;
                bench::media::ReportAgainst(what, "AACReader", ours, "faad", none);
            }
            else
                bench::media::ReportAgainst(what, "AACReader", ours, "faad",
                                            bench::media::RunPeer("faad", 1, runs, path, inputs + "/tiny.aac"));
            bench::media::ReportDecodeMemory<vyr::audio::aac::AACReader>(what, "AACReader", file);
            if (!quick)
            {
                bench::Report(what, "AACReader (CPU)",
                              bench::video::ProcessorSeconds([&] { bench::media::DecodeWholeFile<vyr::audio::aac::AACReader>(file); }), "AACReader (wall)", ours);
                bench::media::ReportReusedDecode<vyr::audio::aac::AACReader>(what, "AACReader", file, runs, ours);
            }
        }
    }
}

VESKARIND_BENCH("aac", RunAacBench);
