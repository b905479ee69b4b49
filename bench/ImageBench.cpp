// Pixel format conversion of a 4K picture (3840 x 2160) through the legacy
// image record, each against a plain scalar loop doing the same work (and
// one against memcpy, the floor of any pass over the pixels).
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] images
#include "bench/Bench.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"

#include <cstdlib>
#include <cstring>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;
    using vyr::graphics::LegacyImage;
    using vyr::graphics::PixelFormat;

    // The seed is fixed, so two calls with the same format and size produce the same bytes and
    // runs can be compared. The fill covers whole rows of pitch bytes, including whatever padding
    // a row has. The image must be shaped first, because pitch, pixels and palette are read after
    // SetFormat and SetSize.
    void FillRandom(LegacyImage& image, PixelFormat format, uint32_t width, uint32_t height)
    {
        image.SetFormat(format);
        image.SetSize(width, height);
        uint8_t* pixels = image.Pixels();
        uint64_t state = 12345;
        const uint64_t bytes = image.pitch * height;
        for (uint64_t i = 0; i < bytes; i += 8)
        {
            const uint64_t r = Random64(state);
            // The last step copies just the remainder when the size is not a multiple of 8: with
            // 20 bytes the copies are 8, 8 and 4 long, so nothing is written past the end.
            std::memcpy(pixels + i, &r, bytes - i < 8 ? bytes - i : 8);
        }
        // The products wrap modulo 256: entry 100 becomes 100, 44 (300 - 256) and 188 (700 - 512).
        // A palette without entries skips the loop.
        for (uint64_t i = 0; i < image.palette.Count(); ++i)
            image.palette[i] = vyr::graphics::Rgba8{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 255};
    }

    // Runs the conversion and the baseline (which gets the source record and
    // a fresh output buffer of the target's size) and reports both.
    template <typename Baseline>
    void Compare(const char* what, PixelFormat from, PixelFormat to, uint32_t width, uint32_t height,
                 const char* theirs, Baseline&& baseline)
    {
        // The random fill is done before either clock starts, and both sides read this same
        // source.
        LegacyImage image;
        FillRandom(image, from, width, height);
        // The view goes out of scope inside the lambda, so dropping the result counts toward the
        // time, as free does for the baseline. Storing a byte of the middle row in g_sink keeps
        // the result in use, so the work cannot be optimised away.
        const double ours = Seconds([&] {
            const core::Ptr<vyr::graphics::ILegacyImageView> view = image.ConvertTo(to);
            g_sink = view->Data()[view->Pitch() * (height / 2)];
        });
        const uint64_t targetPitch = vyr::graphics::RowPitch(to, width);
        const double base = Seconds([&] {
            // The allocation sits inside the timed part because ConvertTo has to produce a new
            // output too; reusing one buffer would spare the baseline that cost.
            auto* out = static_cast<uint8_t*>(std::malloc(targetPitch * height));
            baseline(image, out, targetPitch);
            g_sink = out[targetPitch * (height / 2)];
            std::free(out);
        });
        Report(what, "LegacyImage::ConvertTo", ours, theirs, base);
    }

    void RunImages(bool quick)
    {
        // Quick mode has a quarter of the pixels, 2,073,600 instead of 8,294,400, so its times do
        // not compare with those of a full run.
        const uint32_t width = quick ? 1920 : 3840;
        const uint32_t height = quick ? 1080 : 2160;

        Compare("R8G8B8 to R8G8B8A8", PixelFormat::R8G8B8, PixelFormat::R8G8B8A8, width, height, "scalar loop",
                [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                    {
                        // Row starts are computed from the two pitches, since source and target
                        // rows differ in length and may be padded. Within a row s advances 3 bytes
                        // a pixel and d 4.
                        const uint8_t* s = image.buffer + image.pitch * y;
                        uint8_t* d = out + pitch * y;
                        for (uint32_t x = 0; x < width; ++x, s += 3, d += 4)
                        {
                            d[0] = s[0];
                            d[1] = s[1];
                            d[2] = s[2];
                            d[3] = 255;
                        }
                    }
                });

        Compare("B8G8R8A8 to R8G8B8A8", PixelFormat::B8G8R8A8, PixelFormat::R8G8B8A8, width, height, "scalar loop",
                [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                    {
                        const uint8_t* s = image.buffer + image.pitch * y;
                        uint8_t* d = out + pitch * y;
                        for (uint32_t x = 0; x < width; ++x, s += 4, d += 4)
                        {
                            // Bytes 0 and 2 trade places: 10 20 30 40 in memory (blue, green, red,
                            // alpha) becomes 30 20 10 40.
                            d[0] = s[2];
                            d[1] = s[1];
                            d[2] = s[0];
                            d[3] = s[3];
                        }
                    }
                });

        Compare("R8G8B8A8 to B8G8R8A8", PixelFormat::R8G8B8A8, PixelFormat::B8G8R8A8, width, height,
                "memcpy of the pixels", [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    // The channels stay unswapped here. The length comes from the target's pitch
                    // and suits the source because both formats have 4 bytes a pixel; a pair of
                    // different pixel sizes could not use this baseline.
                    std::memcpy(out, image.buffer, pitch * height);
                });

        Compare("R16G16B16A16 to R8G8B8A8", PixelFormat::R16G16B16A16, PixelFormat::R8G8B8A8, width, height,
                "scalar loop", [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                    {
                        const uint8_t* s = image.buffer + image.pitch * y;
                        uint8_t* d = out + pitch * y;
                        for (uint32_t x = 0; x < width; ++x, s += 8, d += 4)
                        {
                            // The channels are little-endian 16-bit values, so the odd offsets
                            // hold their high bytes. Taking these truncates and does not round:
                            // 0x12FF is stored as FF 12 and gives 0x12.
                            d[0] = s[1];
                            d[1] = s[3];
                            d[2] = s[5];
                            d[3] = s[7];
                        }
                    }
                });

        Compare("PAL8 to R8G8B8A8", PixelFormat::PAL8, PixelFormat::R8G8B8A8, width, height, "scalar loop",
                [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                    {
                        const uint8_t* s = image.buffer + image.pitch * y;
                        uint8_t* d = out + pitch * y;
                        // The indices are random bytes, so values from 0 to 255 can occur and the
                        // palette needs an entry for each of them.
                        for (uint32_t x = 0; x < width; ++x, d += 4)
                            std::memcpy(d, &image.palette[s[x]], 4);
                    }
                });

        Compare("R8G8B8A8 to Y8", PixelFormat::R8G8B8A8, PixelFormat::Y8, width, height, "scalar loop",
                [&](LegacyImage& image, uint8_t* out, uint64_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                    {
                        const uint8_t* s = image.buffer + image.pitch * y;
                        uint8_t* d = out + pitch * y;
                        // A plain mean of the three colours; alpha is ignored. The bytes are
                        // promoted to int before adding, so the sum cannot wrap: 200, 100 and 50
                        // give 350 / 3 = 116.
                        for (uint32_t x = 0; x < width; ++x, s += 4)
                            d[x] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
                    }
                });

        // Every conversion writes a freshly allocated buffer: how much of the
        // times above is the first touch of those pages, against the same
        // scalar loop writing a buffer that is already mapped.
        {
            LegacyImage source;
            FillRandom(source, PixelFormat::R8G8B8, width, height);
            const uint64_t pitch = uint64_t(width) * 4;
            auto* warm = static_cast<uint8_t*>(std::malloc(pitch * height));
            // Writing the whole buffer once makes the system map its pages now, so the mapped run
            // below does not pay for first-touch page faults.
            std::memset(warm, 0, pitch * height);
            // Both timings go through this one lambda, so they differ just in the destination and
            // in the malloc and free around the fresh one.
            auto loop = [&](uint8_t* out) {
                for (uint32_t y = 0; y < height; ++y)
                {
                    const uint8_t* s = source.buffer + source.pitch * y;
                    uint8_t* d = out + pitch * y;
                    for (uint32_t x = 0; x < width; ++x, s += 3, d += 4)
                    {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                        d[3] = 255;
                    }
                }
                g_sink = out[pitch * (height / 2)];
            };
            const double fresh = Seconds([&] {
                auto* out = static_cast<uint8_t*>(std::malloc(pitch * height));
                loop(out);
                std::free(out);
            });
            const double mapped = Seconds([&] { loop(warm); });
            std::free(warm);
            Report("R8G8B8 to R8G8B8A8, output fresh vs mapped", "scalar, fresh buffer", fresh,
                   "scalar, mapped buffer", mapped);
        }

        // The image type's fill against memset-like pattern filling by hand.
        vyr::graphics::Image image(PixelFormat::R8G8B8A8, width, height);
        const double fill = Seconds([&] {
            image.Fill(vyr::graphics::Rgba8{1, 2, 3, 4});
            g_sink = image.Pixels()[image.ByteCount() / 2];
        });
        const double plain = Seconds([&] {
            uint8_t* p = image.Pixels();
            // Little-endian, this word is stored as 01 02 03 04, the same pixel as the Rgba8
            // passed to Fill above.
            const uint32_t word = 0x04030201u;
            for (uint64_t i = 0; i < image.ByteCount(); i += 4)
                std::memcpy(p + i, &word, 4);
            g_sink = p[image.ByteCount() / 2];
        });
        Report("R8G8B8A8 fill", "Image::Fill", fill, "scalar loop", plain);
    }
}

VESKARIND_BENCH("images", RunImages);
