// The AC-3 decoder on one thread: a 10-minute file of 5.1 at 48 kHz and 640 kbit/s by ffmpeg's
// encoder (tools/setup-bench-media --ac3-inputs makes it into the build folder; --quick: 1 minute),
// ours in this process (the syncframes of the file's bytes in memory, each checked, decoded and
// synthesised into the decoder's own output, as the media pipeline decodes a track) against
// ffmpeg's own decoder (`ffmpeg -threads 1 -benchmark -i FILE -f null -`, its "rtime", which leaves
// its start-up out) and Debian's liba52 (the native program of tools/decode-ac3-liba52.c writing to
// /dev/null, less its start-up on a tenth of a second), both native Linux processes. Each time is
// the best of 3 (1 with --quick); with it the processor time of ours, steadier on a busy machine.
// Run on demand: tools/wine-run BUILD/bench/veskarind_bench.exe [--quick] ac3
#include "bench/MediaBench.h"

#include "bench/VideoBench.h"
#include "vyr/audio/ac3/AC3Decoder.h"
#include "vyr/audio/ac3/AC3Reader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;

    // The syncframes decoded.
    uint64_t Ac3BenchDecode(const std::vector<uint8_t>& file)
    {
        namespace ac3 = vyr::audio::ac3;
        ac3::DecoderPointer decoder = ac3::NewDecoder();
        uint64_t at = 0, decoded = 0;
        while (file.size() - at >= 8)
        {
            ac3::SyncframeHeader header;
            if (!ac3::ParseSyncframeHeader(file.data() + at, file.size() - at, header) ||
                header.frameBytes > file.size() - at)
                break;
            try
            {
                ac3::DecodeSyncframe(*decoder, file.data() + at, header.frameBytes, decoder->output);
                ++decoded;
            }
            catch (const vyr::audio::AudioException&)
            {
                ac3::ConcealSyncframe(*decoder, header, decoder->output);
            }
            g_sink = g_sink + uint64_t(decoder->output[777] * 1000.0f);
            at += header.frameBytes;
        }
        return decoded;
    }

    void RunAc3Bench(bool quick)
    {
        std::string why;
        const std::string inputs = bench::media::SetUpInputs("--ac3-inputs", "ac3-inputs", quick, why);
        if (inputs.empty())
        {
            std::printf("ac3: no inputs: %s\n", why.c_str());
            return;
        }
        const int runs = quick ? 1 : 3;
        std::printf("ac3: one thread, a %s file of 5.1 at 48 kHz and 640 kbit/s, peers natively\n",
                    quick ? "1-minute" : "10-minute");
        const std::string path = inputs + "/ac3-5.1-640.ac3";
        const std::vector<uint8_t> file = bench::ReadHostFile(path);
        uint64_t syncframes = 0;
        const double ours = bench::BestSeconds(runs, [&] { syncframes = Ac3BenchDecode(file); });
        char what[96];
        std::snprintf(what, sizeof what, "AC-3 5.1 640 kbit/s, %.0f s", double(syncframes) * 1536 / 48000);
        if (syncframes == 0)
        {
            std::printf("%-44s no syncframe decoded in %s\n", what, path.c_str());
            return;
        }
        bench::media::ReportAgainst(what, "DecodeSyncframe", ours, "ffmpeg -benchmark",
                                    bench::media::RunPeer("ffmpeg-benchmark", 1, runs, path, "-"));
        bench::media::ReportAgainst(what, "DecodeSyncframe", ours, "liba52",
                                    bench::media::RunPeer("liba52", 1, runs, path, inputs + "/tiny.ac3"));
        // The whole-file reader over the same file, as decodeAudioData runs it.
        bench::media::ReportDecodeMemory<vyr::audio::ac3::AC3Reader>(what, "AC3Reader", file);
        if (!quick)
            bench::Report(what, "DecodeSyncframe (CPU)", bench::video::ProcessorSeconds([&] { Ac3BenchDecode(file); }),
                          "DecodeSyncframe (wall)", ours);
    }
}

VESKARIND_BENCH("ac3", RunAc3Bench);
