#pragma once

// The page's PNG decoder: a whole PNG file in memory becomes an R8G8B8A8
// image with straight alpha, whatever the file's colour type and bit depth.
// It is lenient where pages need it: chunk CRCs, the zlib header and the
// Adler-32 are never checked, every chunk it does not use is skipped (unknown
// critical and animation chunks included) and only IHDR has to come first.
// Gamma, colour profiles and other ancillary data are ignored.
//
//   vyr::graphics::Image image;
//   if (browser::graphics::DecodePng(bytes, count, image)) ...
//
// Failures: every fault in the data answers false and leaves the output image
// untouched; there are no messages. A picture wider or taller than 2^31 - 1
// pixels, or of more than MaxPngPixels pixels, answers false before anything
// is allocated for it. Only an allocation the heap refuses leaves as
// core::OutOfMemory. No function keeps state outside the call.

#include "core/Array.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::graphics
{
    // The largest picture decoded, in pixels (the picture budget).
    inline constexpr uint64_t MaxPngPixels = uint64_t(1) << 28;

    struct PngHeader
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bitDepth = 0;
        uint32_t colourType = 0;
        bool interlaced = false;
    };

    // What tRNS said: the keys hold 16-bit values, compared with raw samples.
    struct PngTransparency
    {
        uint8_t present = 0;
        uint32_t greyKey = 0;
        uint32_t redKey = 0;
        uint32_t greenKey = 0;
        uint32_t blueKey = 0;
        core::Array<uint8_t> paletteAlpha;
    };

    // Decodes the file; true and the picture moved into `output`, or false
    // with `output` as it was.
    bool DecodePng(const uint8_t* data, uint64_t size, vyr::graphics::Image& output);

    // Inflates raw deflate data, appending to `output`, and stops once
    // `output` holds `limit` bytes. False when the inflater rejects the data;
    // data that stop early are no error (the caller checks the length).
    bool InflatePngData(const uint8_t* data, uint64_t length, core::Array<uint8_t>& output,
                        uint64_t limit = UINT64_MAX);

    // Undoes one row's filter in place; `previous` is the previous unfiltered
    // row of the same pass, or null. False for a filter type above 4.
    bool UnfilterPngRow(uint32_t filterType, uint8_t* row, const uint8_t* previous, uint64_t rowBytes,
                        uint32_t distance);

    // The raw value of sample `index` of an unfiltered row.
    uint32_t ReadPngSample(const uint8_t* row, uint32_t bitDepth, uint64_t index);

    // Pixel `index` of an unfiltered row as R, G, B, A bytes (R in the lowest
    // byte of the result).
    uint32_t ExpandPngPixel(const uint8_t* row, uint64_t index, const PngHeader& header,
                            const core::Array<uint32_t>& palette, const PngTransparency& transparency);
}
