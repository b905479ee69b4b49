// Y'CbCr 4:2:0 to RGBA of a 1920x1080 picture: the converter as it runs (the
// vector step where the processor has it) against its per-pixel arithmetic.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] yuv
#include "bench/Bench.h"
#include "vyr/video/YuvToRgba.h"

#include <cstdio>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    // Sample is the storage type and depth the number of bits used in it. The same random picture
    // goes through both converters, so their times differ only by the arithmetic.
    template <typename Sample>
    void BenchPicture(uint32_t depth, int frames)
    {
        using namespace vyr::graphics;
        // 4:2:0 halves the chroma planes both ways, to 960x540, so each holds a quarter as many
        // samples as the luma plane.
        const uint32_t width = 1920, height = 1080, chromaWidth = width / 2, chromaHeight = height / 2;
        uint64_t state = 0x1234 + depth;
        // Keeps the random samples within the depth: 255 for 8 bits, 1023 for 10, 4095 for 12,
        // although the last two are stored in 16 bits.
        const uint32_t mask = (1u << depth) - 1;
        std::vector<Sample> y(size_t(width) * height), cb(size_t(chromaWidth) * chromaHeight),
            cr(size_t(chromaWidth) * chromaHeight);
        for (auto& s : y)
            s = Sample(bench::Random64(state) & mask);
        for (size_t i = 0; i < cb.size(); ++i)
        {
            cb[i] = Sample(bench::Random64(state) & mask);
            cr[i] = Sample(bench::Random64(state) & mask);
        }
        std::vector<uint8_t> out(size_t(width) * height * 4);
        const YUVColourDescription colour{1, 0, 0, 0};
        const auto run = [&](bool vector) {
            for (int f = 0; f < frames; ++f)
            {
                // Decided at compile time, so each instantiation compiles only the calls that fit
                // its sample type. Source strides are given in samples, the output stride in
                // bytes.
                if constexpr (sizeof(Sample) == 1)
                {
                    if (vector)
                        ConvertYUV420ToRGBA(y.data(), cb.data(), cr.data(), width, chromaWidth, chromaWidth, width,
                                            height, colour, out.data(), size_t(width) * 4);
                    else
                        detail::ConvertYUV420ToRGBAScalar(y.data(), cb.data(), cr.data(), width, chromaWidth,
                                                          chromaWidth, width, height, colour, out.data(),
                                                          size_t(width) * 4);
                }
                else
                {
                    if (vector)
                        ConvertHighDepthYUV420ToRGBA(y.data(), cb.data(), cr.data(), width, chromaWidth,
                                                     chromaWidth, width, height, colour, out.data(),
                                                     size_t(width) * 4, depth);
                    else
                        detail::ConvertHighDepthYUV420ToRGBAScalar(y.data(), cb.data(), cr.data(), width,
                                                                   chromaWidth, chromaWidth, width, height, colour,
                                                                   out.data(), size_t(width) * 4, depth);
                }
                // Reading a byte of the output after each frame keeps the conversion from being
                // dropped as unused.
                g_sink = out[f % out.size()];
            }
        };
        const double ours = Seconds([&] { run(true); });
        const double plain = Seconds([&] { run(false); });
        char what[80];
        std::snprintf(what, sizeof what, "%d frames 1920x1080, %u-bit", frames, depth);
        // Without the vector path the first figure is labelled as the plain converter, so it is
        // not taken for a vector result.
        Report(what, detail::YUVVectorPathAvailable() ? "vector step" : "converter (no AVX2)", ours,
               "per-pixel loop", plain);
    }

    void RunYuv(bool quick)
    {
        const int frames = quick ? 5 : 30;
        // The type picks the converter family and the depth the value range, so 10 and 12 bits
        // share the 16-bit code.
        BenchPicture<uint8_t>(8, frames);
        BenchPicture<uint16_t>(10, frames);
        BenchPicture<uint16_t>(12, frames);
    }
}

VESKARIND_BENCH("yuv", RunYuv);
