// The JPEG, WebP and GIF readers against libjpeg-turbo, libwebp's decoder and giflib (Debian's
// source packages, cross-built with our toolchain by tools/setup-bench-pictures, their defaults and
// SIMD code), on pictures the same script makes from seeded plasma-like fields with cjpeg, cwebp and
// gifsicle: 12 and 24 MP JPEG, baseline and progressive, 4:2:0 and 4:4:4 (both sides give R8G8B8);
// 4 MP WebP lossy, lossless and lossy with alpha (ours gives the reader's frame, libwebp RGBA); a
// GIF of 100 frames of 800 x 600 (ours composes every frame on the screen, giflib only decodes
// them). Each line gives the best of three and the peak rise of private bytes during one decode.
// Run on demand: tools/setup-bench-pictures, then tools/wine-run build/bench/veskarind_bench.exe [--quick] pictures
#include "bench/Bench.h"
#include "core/MemoryStream.h"
#include "vyr/graphics/gif/GIF.h"
#include "vyr/graphics/jpg/JPG.h"
#include "vyr/graphics/webp/WebP.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef VESKARIND_HAVE_LIBJPEG
#include <csetjmp>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#endif
#ifdef VESKARIND_HAVE_LIBWEBP
#include <webp/decode.h>
#endif
#ifdef VESKARIND_HAVE_GIFLIB
#include <cstring>
#include <gif_lib.h>
#endif

namespace
{
    using bench::g_sink;
    using Bytes = std::vector<uint8_t>;

    void DecodeOurJpeg(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        vyr::graphics::jpg::JPG reader;
        reader.Read(stream);
        g_sink = g_sink + reader.GetImage().Pixels()[0];
    }

    void DecodeOurWebP(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        vyr::graphics::webp::WebP reader;
        reader.Read(stream);
        g_sink = g_sink + reader.GetImageCount();
    }

    void DecodeOurGif(const Bytes& file)
    {
        core::MemoryStream stream(file.data(), file.size());
        vyr::graphics::gif::GIF reader;
        reader.Read(stream);
        g_sink = g_sink + reader.GetImageCount();
    }

#ifdef VESKARIND_HAVE_GIFLIB
    struct GifSource
    {
        const Bytes* file;
        size_t at;
    };

    bool DecodeTheirGif(const Bytes& file)
    {
        GifSource source{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&source, [](GifFileType* g, GifByteType* out, int length) {
            GifSource& s = *static_cast<GifSource*>(g->UserData);
            const size_t n = std::min(size_t(length), s.file->size() - s.at);
            std::memcpy(out, s.file->data() + s.at, n);
            s.at += n;
            return int(n);
        }, &error);
        if (gif == nullptr)
            return false;
        const bool read = DGifSlurp(gif) == GIF_OK;
        g_sink = g_sink + uint64_t(gif->ImageCount);
        DGifCloseFile(gif, &error);
        return read;
    }
#endif

#ifdef VESKARIND_HAVE_LIBJPEG
    struct JpegErrorExit
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    bool DecodeTheirJpeg(const Bytes& file)
    {
        jpeg_decompress_struct info;
        JpegErrorExit error;
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = [](j_common_ptr common) {
            std::longjmp(reinterpret_cast<JpegErrorExit*>(common->err)->jump, 1);
        };
        std::vector<uint8_t> pixels;
        if (setjmp(error.jump))
        {
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        const size_t stride = size_t(info.output_width) * info.output_components;
        pixels.resize(stride * info.output_height);
        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels.data() + stride * info.output_scanline;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        g_sink = g_sink + pixels[0];
        return true;
    }
#endif

#ifdef VESKARIND_HAVE_LIBWEBP
    bool DecodeTheirWebP(const Bytes& file)
    {
        int width = 0, height = 0;
        uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
        if (pixels == nullptr)
            return false;
        g_sink = g_sink + pixels[0];
        WebPFree(pixels);
        return true;
    }
#endif

    template <typename Ours, typename Theirs>
    void Compare(const char* what, const Bytes& file, Ours ours, const char* theirName, Theirs theirs)
    {
        const double oursMiB = bench::PeakPrivateMiB([&] { ours(file); });
        const double oursSeconds = bench::Seconds([&] { ours(file); });
        const double theirsMiB = bench::PeakPrivateMiB([&] { theirs(file); });
        const double theirsSeconds = bench::Seconds([&] { theirs(file); });
        bench::Report(what, "ours", oursSeconds, theirName, theirsSeconds);
        std::printf("%-44s peak private bytes: ours %.1f MiB, %s %.1f MiB\n", "", oursMiB, theirName, theirsMiB);
    }

    void RunPictures(bool quick)
    {
        for (const char* size : {"12mp", "24mp"})
            for (const char* kind : {"baseline-420", "baseline-444", "progressive-420", "progressive-444"})
            {
                if (quick && std::string(size) == "24mp")
                    continue;
                const std::string name = std::string(size) + "-" + kind + ".jpg";
                const Bytes file = bench::ReadCacheFile("bench-pictures/" + name);
                if (file.empty())
                {
                    std::printf("pictures: %s is missing; run tools/setup-bench-pictures\n", name.c_str());
                    return;
                }
                const std::string what = "JPEG " + name;
#ifdef VESKARIND_HAVE_LIBJPEG
                Compare(what.c_str(), file, DecodeOurJpeg, "libjpeg-turbo", DecodeTheirJpeg);
#else
                std::printf("%-44s ours %10.3f ms (no libjpeg-turbo)\n", what.c_str(),
                            bench::Seconds([&] { DecodeOurJpeg(file); }) * 1e3);
#endif
            }
        {
            const Bytes file = bench::ReadCacheFile("bench-pictures/100-frames.gif");
            if (file.empty())
            {
                std::printf("pictures: 100-frames.gif is missing; run tools/setup-bench-pictures\n");
                return;
            }
#ifdef VESKARIND_HAVE_GIFLIB
            Compare("GIF 100 frames of 800 x 600", file, DecodeOurGif, "giflib", DecodeTheirGif);
#else
            std::printf("%-44s ours %10.3f ms (no giflib)\n", "GIF 100 frames of 800 x 600",
                        bench::Seconds([&] { DecodeOurGif(file); }) * 1e3);
#endif
        }
        for (const char* kind : {"lossy", "lossless", "alpha"})
        {
            const std::string name = std::string("4mp-") + kind + ".webp";
            const Bytes file = bench::ReadCacheFile("bench-pictures/" + name);
            if (file.empty())
            {
                std::printf("pictures: %s is missing; run tools/setup-bench-pictures\n", name.c_str());
                return;
            }
            const std::string what = "WebP " + name;
#ifdef VESKARIND_HAVE_LIBWEBP
            Compare(what.c_str(), file, DecodeOurWebP, "libwebp", DecodeTheirWebP);
#else
            std::printf("%-44s ours %10.3f ms (no libwebp)\n", what.c_str(),
                        bench::Seconds([&] { DecodeOurWebP(file); }) * 1e3);
#endif
        }
    }
}

VESKARIND_BENCH("pictures", RunPictures);
