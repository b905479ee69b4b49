// The PNG reader and writer against libpng (Debian's libpng1.6 source package, cross-built with our
// toolchain by tools/setup-bench-png). Decoding: a large photo-like RGBA picture and a screenshot-like
// one, both written by libpng with its default filter choice and compression, and the screenshot as our
// own writer stores it. Encoding: a 1280 x 860 screenshot, against libpng with the writer's settings
// (filter None, level 9) and with libpng's defaults, and in the fast form canvas exports use (filter
// Sub, level 3). Without libpng the reader is compared with zlib's
// inflate of the same image data alone, and the writer with zlib's deflate of the same rows alone.
// With libpng and the browser library, the page decoder (browser::graphics::DecodePng) is timed too,
// and the full run adds a 20 MP photo; peak private bytes of each decoder follow.
// Both sides run in turns and keep their best time, so that a busy machine treats them alike.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] png
#include "bench/Bench.h"
#include "core/MemoryStream.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"
#include "vyr/graphics/png/PNG.h"

#include <zlib.h>

#ifdef VESKARIND_HAVE_LIBPNG
#include <png.h>
#endif
#ifdef VESKARIND_HAVE_BROWSER
#include "browser/graphics/PngDecoder.h"
#endif

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;
    using Bytes = std::vector<uint8_t>;

    struct Picture
    {
        uint32_t width, height;
        Bytes rgba; // rows of width * 4 bytes
    };

    // Best times of both sides, measured in turns so that both see the same load on a busy machine.
    template <typename A, typename B>
    void BestOfBoth(A&& ours, B&& theirs, double& oursSeconds, double& theirsSeconds, int rounds = 7)
    {
        oursSeconds = theirsSeconds = 1e30;
        for (int round = 0; round < rounds; ++round)
        {
            double start = bench::Now();
            ours();
            oursSeconds = std::min(oursSeconds, bench::Now() - start);
            start = bench::Now();
            theirs();
            theirsSeconds = std::min(theirsSeconds, bench::Now() - start);
        }
    }

    uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

    // Smooth light and colour fields, a few soft-edged objects and sensor noise; alpha opaque but for
    // a feathered vignette in one corner.
    Picture Photo(uint32_t width, uint32_t height)
    {
        Picture p{width, height, Bytes(size_t(width) * height * 4)};
        uint64_t state = 0x853C49E6748FEA9Bull;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const double u = double(x) / width, v = double(y) / height;
                double r = 120 + 90 * std::sin(u * 5.1 + v * 2.3) + 30 * std::cos(v * 9.7);
                double g = 110 + 80 * std::sin(u * 3.3 - v * 4.1 + 1.0) + 25 * std::sin(u * 17.0);
                double b = 100 + 70 * std::cos(u * 2.2 + v * 6.4) + 20 * std::sin(v * 23.0 + u * 3.0);
                const double dx = u - 0.6, dy = v - 0.45, d = dx * dx + dy * dy;
                if (d < 0.04)
                {
                    const double k = 1.0 - d / 0.04;
                    r += 60 * k, g -= 30 * k, b -= 40 * k;
                }
                const uint64_t noise = Random64(state);
                r += double(noise & 7) - 3.5;
                g += double(noise >> 8 & 7) - 3.5;
                b += double(noise >> 16 & 7) - 3.5;
                const double corner = (1.0 - u) * (1.0 - v);
                const double alpha = corner > 0.8 ? 255 * (1.0 - (corner - 0.8) * 4) : 255;
                uint8_t* px = &p.rgba[(size_t(y) * width + x) * 4];
                px[0] = Clamp(r), px[1] = Clamp(g), px[2] = Clamp(b), px[3] = Clamp(alpha);
            }
        return p;
    }

    // A desktop: flat panels and title bars, gradient buttons, lines of dark glyph-like marks on light
    // backgrounds and one picture area; opaque.
    Picture Screenshot(uint32_t width, uint32_t height)
    {
        Picture p{width, height, Bytes(size_t(width) * height * 4)};
        uint64_t state = 0x2545F4914F6CDD1Dull;
        // Glyph shapes: 5 x 9 bit masks, chosen at random per character cell.
        uint64_t glyphs[48];
        for (uint64_t& glyph : glyphs)
            glyph = Random64(state) & Random64(state);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* px = &p.rgba[(size_t(y) * width + x) * 4];
                uint8_t r = 240, g = 240, b = 242;
                if (y < 32)
                    r = 32, g = 36, b = static_cast<uint8_t>(48 + y); // title bar
                else if (x < 220)
                    r = 246, g = 247, b = 249; // side panel
                if (y >= 40 && y < 64 && x % 120 > 8 && x % 120 < 112)
                {
                    const uint8_t shade = static_cast<uint8_t>(220 - (y - 40) * 2);
                    r = g = shade, b = static_cast<uint8_t>(shade + 10); // buttons
                }
                const uint32_t line = (y - 80) / 18, inLine = (y - 80) % 18;
                if (y >= 80 && inLine < 9 && x % 6 < 5 && (x / 6 + line * 7) % 23 != 0)
                {
                    // Text: lines of varying length, a glyph per 6-pixel cell.
                    const uint32_t lineLength = 180 + (line * 97) % (width / 2);
                    if (x >= 230 && x < 230 + lineLength)
                    {
                        const uint64_t glyph = glyphs[(x / 6 * 31 + line * 17) % 48];
                        if ((glyph >> ((inLine * 5 + x % 6) % 64)) & 1)
                            r = g = b = 28;
                    }
                    else if (x < 210 && line % 2 == 0)
                    {
                        const uint64_t glyph = glyphs[(x / 6 + line) % 48];
                        if ((glyph >> ((inLine * 5 + x % 6) % 64)) & 1)
                            r = 60, g = 64, b = 80;
                    }
                }
                if (x >= width * 2 / 3 && y >= height / 2 && y < height - 40)
                {
                    // A photo on the page.
                    const double u = double(x) / width, v = double(y) / height;
                    r = Clamp(128 + 100 * std::sin(u * 11 + v * 3));
                    g = Clamp(120 + 90 * std::cos(u * 7 - v * 5));
                    b = Clamp(110 + 60 * std::sin(v * 13) + double(Random64(state) & 3));
                }
                px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
            }
        return p;
    }

    vyr::graphics::Image ToImage(const Picture& picture)
    {
        return vyr::graphics::Image(picture.width, picture.height, picture.rgba.data(), uint64_t(picture.width) * 4);
    }

    // Room for any compressed form of the picture: both writers write into memory reserved up front,
    // so that the codecs are compared rather than the growth of their output buffers.
    size_t OutputRoom(uint32_t width, uint32_t height) { return (size_t(width) * 4 + 1) * height * 11 / 10 + 4096; }

    // The writer as the screenshot uses it: set up, take the image (a copy into raw rows), save.
    // fast: the canvas exports' form (filter Sub, level 3).
    Bytes EncodeOurs(const vyr::graphics::Image& image, bool fast = false)
    {
        vyr::graphics::png::PNG png;
        png.SetFastEncoding(fast);
        png.SetImage(image);
        // Untouched memory, as the other side's reserved vector.
        const size_t room = OutputRoom(image.Width(), image.Height());
        uint8_t* memory = static_cast<uint8_t*>(std::malloc(room));
        core::MemoryStream stream(memory, 0, room);
        png.Save(stream);
        Bytes out(memory, memory + stream.Length());
        std::free(memory);
        return out;
    }

    // Decodes with our reader into a LegacyImage; returns a checksum of the pixels.
    uint64_t DecodeOurs(const Bytes& file, Bytes* pixels)
    {
        core::MemoryStream stream(file.data(), file.size());
        vyr::graphics::png::Decoder decoder(stream);
        vyr::graphics::LegacyImage image;
        decoder.ToImage(image);
        if (pixels != nullptr)
            pixels->assign(image.buffer, image.buffer + image.pitch * image.height);
        return image.buffer[image.pitch * image.height / 2] + image.pitch;
    }

#ifdef VESKARIND_HAVE_LIBPNG
    struct Reader
    {
        const Bytes* file;
        size_t position;
    };

    void ReadFromMemory(png_structp png, png_bytep data, png_size_t length)
    {
        Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
        if (reader->position + length > reader->file->size())
            png_error(png, "read past the end");
        std::memcpy(data, reader->file->data() + reader->position, length);
        reader->position += length;
    }

    void WriteToMemory(png_structp png, png_bytep data, png_size_t length)
    {
        Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + length);
    }

    void Flush(png_structp) {}

    // libpng reports errors with longjmp: these functions keep no C++ objects with destructors
    // alive across the calls that may jump.
    bool DecodeTheirsInto(const Bytes& file, uint8_t* out, png_bytep* rows, uint32_t width, uint32_t height)
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        Reader reader{&file, 0};
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height)
            png_error(png, "unexpected size");
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = out + size_t(y) * width * 4;
        png_read_image(png, rows);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }

    uint64_t DecodeTheirs(const Bytes& file, uint32_t width, uint32_t height, Bytes* pixels)
    {
        // The output is allocated in the run, as our reader allocates its image.
        Bytes out(size_t(width) * height * 4);
        std::vector<png_bytep> rows(height);
        if (!DecodeTheirsInto(file, out.data(), rows.data(), width, height))
            std::printf("png: libpng failed to decode\n");
        if (pixels != nullptr)
            *pixels = out;
        return out[out.size() / 2] + width;
    }

    bool EncodeTheirsInto(const Picture& picture, Bytes& out, png_bytep* rows, bool writerSettings)
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_set_write_fn(png, &out, WriteToMemory, Flush);
        if (writerSettings)
        {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_set_compression_level(png, 9);
        }
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (uint32_t y = 0; y < picture.height; ++y)
            rows[y] = const_cast<png_bytep>(picture.rgba.data() + size_t(y) * picture.width * 4);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }

    Bytes EncodeTheirs(const Picture& picture, bool writerSettings)
    {
        Bytes out;
        out.reserve(OutputRoom(picture.width, picture.height));
        std::vector<png_bytep> rows(picture.height);
        if (!EncodeTheirsInto(picture, out, rows.data(), writerSettings))
            std::printf("png: libpng failed to encode\n");
        return out;
    }
#else
    // The IDAT data of a file joined: the zlib stream.
    Bytes ZlibStream(const Bytes& file)
    {
        Bytes stream;
        size_t at = 8;
        while (at + 12 <= file.size())
        {
            const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                                    uint32_t(file[at + 2]) << 8 | file[at + 3];
            if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
                stream.insert(stream.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
            at += 12 + length;
        }
        return stream;
    }

    uint64_t InflateZlib(const Bytes& stream, uint64_t rawSize)
    {
        Bytes out(rawSize);
        uLongf length = static_cast<uLongf>(rawSize);
        uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
        return length;
    }

    uint64_t DeflateZlib(const Picture& picture)
    {
        // The rows as the writer holds them: a filter byte 0 in front of each.
        const size_t stride = size_t(picture.width) * 4 + 1;
        Bytes rows(stride * picture.height, 0);
        for (uint32_t y = 0; y < picture.height; ++y)
            std::memcpy(&rows[y * stride + 1], &picture.rgba[size_t(y) * picture.width * 4], stride - 1);
        Bytes out(compressBound(static_cast<uLong>(rows.size())));
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, rows.data(), static_cast<uLong>(rows.size()), 9);
        return length;
    }
#endif

    void CompareDecoding(const char* what, const Picture& picture, const Bytes& file)
    {
        std::printf("png: %s, %u x %u RGBA, file of %zu bytes (%.1f %% of the pixels)\n", what, picture.width,
                    picture.height, file.size(), 100.0 * double(file.size()) / double(picture.rgba.size()));
        Bytes check;
        DecodeOurs(file, &check);
        for (uint32_t y = 0; y < picture.height; ++y)
            if (std::memcmp(&check[size_t(y) * picture.width * 4], &picture.rgba[size_t(y) * picture.width * 4],
                            size_t(picture.width) * 4) != 0)
            {
                std::printf("  the reader decoded row %u wrongly!\n", y);
                break;
            }
        double ours, theirs;
#ifdef VESKARIND_HAVE_LIBPNG
        DecodeTheirs(file, picture.width, picture.height, &check);
        if (check != picture.rgba)
            std::printf("  libpng decoded wrongly!\n");
        BestOfBoth([&] { g_sink = DecodeOurs(file, nullptr); },
                   [&] { g_sink = DecodeTheirs(file, picture.width, picture.height, nullptr); }, ours, theirs);
        Report(what, "png::Decoder", ours, "libpng", theirs);
#ifdef VESKARIND_HAVE_BROWSER
        // The page decoder (lenient rules, always R8G8B8A8) on the same file.
        const auto decodePage = [&] {
            vyr::graphics::Image image;
            browser::graphics::DecodePng(file.data(), file.size(), image);
            g_sink = image.Pixels()[0];
        };
        double page;
        BestOfBoth(decodePage, [&] { g_sink = DecodeTheirs(file, picture.width, picture.height, nullptr); }, page,
                   theirs);
        Report(what, "DecodePng (pages)", page, "libpng", theirs);
        std::printf("%-44s peak private bytes: png::Decoder %.1f MiB, DecodePng %.1f MiB, libpng %.1f MiB\n", "",
                    bench::PeakPrivateMiB([&] { g_sink = DecodeOurs(file, nullptr); }),
                    bench::PeakPrivateMiB(decodePage),
                    bench::PeakPrivateMiB([&] { g_sink = DecodeTheirs(file, picture.width, picture.height, nullptr); }));
#endif
#else
        const Bytes stream = ZlibStream(file);
        const uint64_t raw = uint64_t(picture.width * 4 + 1) * picture.height;
        BestOfBoth([&] { g_sink = DecodeOurs(file, nullptr); }, [&] { g_sink = InflateZlib(stream, raw); }, ours,
                   theirs);
        Report(what, "png::Decoder", ours, "zlib inflate alone", theirs);
#endif
    }

    void RunPng(bool quick)
    {
        const Picture photo = Photo(quick ? 1024 : 2048, quick ? 768 : 1536);
        const Picture screen = Screenshot(quick ? 960 : 1920, quick ? 540 : 1080);
#ifdef VESKARIND_HAVE_LIBPNG
        std::printf("png: against libpng %s\n", PNG_LIBPNG_VER_STRING);
        CompareDecoding("png decode photo (libpng file)", photo, EncodeTheirs(photo, false));
        CompareDecoding("png decode screenshot (libpng file)", screen, EncodeTheirs(screen, false));
        if (!quick)
        {
            const Picture large = Photo(5472, 3648);
            CompareDecoding("png decode 20 MP photo (libpng file)", large, EncodeTheirs(large, false));
        }
#else
        std::printf("png: libpng is not built (tools/setup-bench-png): comparing with zlib alone\n");
        CompareDecoding("png decode photo", photo, EncodeOurs(ToImage(photo)));
#endif
        CompareDecoding("png decode screenshot (our file)", screen, EncodeOurs(ToImage(screen)));

        const Picture shot = Screenshot(1280, 860);
        const vyr::graphics::Image shotImage = ToImage(shot);
        Bytes ours;
        const auto encodeOurs = [&] {
            ours = EncodeOurs(shotImage);
            g_sink = ours.size();
        };
        double oursTime;
#ifdef VESKARIND_HAVE_LIBPNG
        Bytes same, defaults;
        double sameTime, defaultsTime;
        BestOfBoth(encodeOurs, [&] {
            same = EncodeTheirs(shot, true);
            g_sink = same.size();
        }, oursTime, sameTime, 5);
        defaultsTime = Seconds([&] {
            defaults = EncodeTheirs(shot, false);
            g_sink = defaults.size();
        });
        std::printf("png: encode 1280 x 860 screenshot: ours %zu bytes (filter None, level 9)\n", ours.size());
        std::printf("png: libpng %zu bytes with the same settings, %zu bytes with its defaults (adaptive "
                    "filters, level 6)\n",
                    same.size(), defaults.size());
        Report("png encode screenshot 1280x860", "png::PNG", oursTime, "libpng same settings", sameTime);
        Report("png encode screenshot 1280x860", "png::PNG", oursTime, "libpng defaults", defaultsTime);
#else
        double zlibTime;
        BestOfBoth(encodeOurs, [&] { g_sink = DeflateZlib(shot); }, oursTime, zlibTime, 5);
        std::printf("png: encode 1280 x 860 screenshot: ours %zu bytes (filter None, level 9)\n", ours.size());
        Report("png encode screenshot 1280x860", "png::PNG", oursTime, "zlib deflate alone", zlibTime);
#endif
        Bytes fast;
        const double fastTime = Seconds([&] {
            fast = EncodeOurs(shotImage, true);
            g_sink = fast.size();
        });
        std::printf("png: encode 1280 x 860 screenshot, fast form of the canvas exports: ours %zu bytes (filter Sub, "
                    "level 3)\n",
                    fast.size());
#ifdef VESKARIND_HAVE_LIBPNG
        Report("png encode screenshot 1280x860, fast", "png::PNG", fastTime, "libpng defaults", defaultsTime);
#else
        Report("png encode screenshot 1280x860, fast", "png::PNG", fastTime, "zlib deflate alone", zlibTime);
#endif
    }
}

VESKARIND_BENCH("png", RunPng);
