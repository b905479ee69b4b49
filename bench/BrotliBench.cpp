// The Brotli decoder against Debian's reference decoder (cross-built by tools/setup-bench; without it
// only our times are shown), on the test streams of core/tests/data/brotli.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] brotli
#include "bench/Bench.h"
#include "core/brotli/BrotliDecoder.h"

#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
#include <brotli/decode.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;
    using Bytes = std::vector<uint8_t>;

    // An empty result stands for a file that could not be read. The message is printed here, so
    // BenchStream just skips the stream.
    Bytes ReadSample(const char* name)
    {
        const std::string path = std::string("core/tests/data/brotli/") + name;
        Bytes bytes = bench::ReadSourceFile(path.c_str());
        if (bytes.empty())
            std::printf("brotli: cannot open %s\n", path.c_str());
        return bytes;
    }

    // Decodes the stream with `chunk` bytes of input and output per call (0: all at once); returns
    // the bytes produced.
    uint64_t DecodeOurs(const Bytes& input, Bytes& output, uint64_t chunk)
    {
        // A new decoder for each pass, so its set-up is part of the measured time, as creating the
        // instance is in DecodeTheirs.
        core::brotli::BrotliDecoder decoder;
        uint64_t in = 0, out = 0;
        while (!decoder.IsFinished())
        {
            // Both counts go in as the room on offer and are added to the positions afterwards as
            // what was really used. Input left over from a piece is therefore offered again on the
            // next turn.
            uint64_t taken = input.size() - in, written = output.size() - out;
            if (chunk != 0)
            {
                taken = taken < chunk ? taken : chunk;
                written = written < chunk ? written : chunk;
            }
            decoder.Decompress(input.data() + in, taken, output.data() + out, written);
            in += taken;
            out += written;
            // No progress on either side means the input ran out or the output is full. Without
            // this break such a stream would loop forever.
            if (taken == 0 && written == 0)
                break;
        }
        return out;
    }

#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
    uint64_t DecodeTheirs(const Bytes& input, Bytes& output, uint64_t chunk)
    {
        BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        const uint8_t* next = input.data();
        uint8_t* to = output.data();
        // These count what is left of the current pieces and must live across calls: the decoder
        // lowers them and moves next and to forward itself. A piece is refilled only once it is
        // used up.
        size_t inLeft = 0, outLeft = 0;
        uint64_t in = 0, out = 0;
        for (;;)
        {
            if (inLeft == 0)
            {
                inLeft = chunk != 0 && input.size() - in > chunk ? chunk : input.size() - in;
                in += inLeft;
            }
            if (outLeft == 0)
            {
                outLeft = chunk != 0 && output.size() - out > chunk ? chunk : output.size() - out;
                out += outLeft;
            }
            const BrotliDecoderResult result = BrotliDecoderDecompressStream(state, &inLeft, &next, &outLeft, &to, nullptr);
            // Success and a decoding error both end the loop; an error shows only through the byte
            // count the caller checks.
            if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
                break;
        }
        BrotliDecoderDestroyInstance(state);
        // out counts the room handed over, not the bytes written. For 11358 bytes in 4096 pieces
        // the room is 4096 + 4096 + 3167 = 11359, one too many, so the pointer gives the result.
        return static_cast<uint64_t>(to - output.data());
    }
#endif

    void BenchStream(const char* name, const char* what, uint64_t originalSize, uint64_t totalBytes)
    {
        const Bytes input = ReadSample(name);
        if (input.empty())
            return;
        // The spare byte lets a stream that decodes to more than originalSize show up as a wrong
        // count instead of stopping exactly at the expected size.
        Bytes output(originalSize + 1);
        // Small streams repeat more often, so each row decodes about totalBytes. With 64 MiB and
        // 11358 bytes: 67108864 / 11359 + 1 = 5908 passes.
        const int repeats = static_cast<int>(totalBytes / (originalSize + 1) + 1);
        for (uint64_t chunk : {uint64_t{0}, uint64_t{4096}})
        {
            const std::string label = std::string(what) + (chunk == 0 ? ", one call" : ", 4 KB pieces");
            // An untimed pass checks the length first. A mismatch is printed, but the timing still
            // goes ahead.
            uint64_t check = DecodeOurs(input, output, chunk);
            if (check != originalSize)
                std::printf("brotli: %s decoded to %llu bytes, not %llu\n", name, static_cast<unsigned long long>(check),
                            static_cast<unsigned long long>(originalSize));
            const double ours = Seconds([&] {
                uint64_t total = 0;
                for (int i = 0; i < repeats; ++i)
                    total += DecodeOurs(input, output, chunk);
                g_sink = total;
            });
#ifdef VESKARIND_HAVE_BROTLI_REFERENCE
            check = DecodeTheirs(input, output, chunk);
            if (check != originalSize)
                std::printf("brotli: the reference decoded %s to %llu bytes\n", name, static_cast<unsigned long long>(check));
            const double theirs = Seconds([&] {
                uint64_t total = 0;
                for (int i = 0; i < repeats; ++i)
                    total += DecodeTheirs(input, output, chunk);
                g_sink = total;
            });
            Report(label.c_str(), "BrotliDecoder", ours, "reference decoder", theirs);
#else
            // Our own time fills both columns here, so the ratio carries no meaning.
            Report(label.c_str(), "BrotliDecoder", ours, "(no reference built)", ours);
#endif
        }
    }

    void RunBrotli(bool quick)
    {
        const uint64_t total = quick ? (uint64_t{8} << 20) : (uint64_t{64} << 20);
        // The number is the decoded size, not the file's; it sizes the output buffer and must
        // change together with the sample.
        BenchStream("english.q11w22.br", "English text, quality 11", 11358, total);
        BenchStream("english.q5w16.br", "English text, quality 5", 11358, total);
        BenchStream("english.q1w10.br", "English text, quality 1", 11358, total);
        BenchStream("mixed.q6w10.br", "mixed data, quality 6", 7839, total);
        BenchStream("large.q11w10.br", "91 KB, quality 11, 1 KB window", 91405, total);
        BenchStream("large.q4w16.br", "91 KB, quality 4", 91405, total);
        BenchStream("random.q11w16.br", "uncompressed meta-blocks", 3000, total);
    }
}

VESKARIND_BENCH("brotli", RunBrotli);
