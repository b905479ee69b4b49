#pragma once

// Conversion of the visible area of a Y'CbCr 4:2:0 picture (a full-size luma
// plane and two half-size chroma planes) into 8-bit RGBA, with 14-bit
// fixed-point coefficients and chroma interpolated bilinearly in quarters
// according to where the chroma samples sit. A is always 255.

#include <cstddef>
#include <cstdint>

namespace vyr::graphics
{
    // The colour description of a picture, four bytes.
    struct YUVColourDescription
    {
        // 1 BT.709, 2 BT.2020, anything else BT.601.
        uint8_t matrix;
        // Non-zero for full-range samples, zero for the limited (studio) range.
        uint8_t fullRange;
        // 1 when each chroma sample sits on the even luma column (row) of its
        // pair, anything else when it sits midway between the two.
        uint8_t horizontalSiting;
        uint8_t verticalSiting;
    };

    // Each entry but the offset is the value times 16384.
    struct YUVToRGBCoefficients
    {
        int32_t lumaScale;
        int32_t lumaOffset;
        int32_t crToR;
        int32_t cbToG;
        int32_t crToG;
        int32_t cbToB;
    };

    YUVToRGBCoefficients MakeYUVToRGBCoefficients(YUVColourDescription colour) noexcept;

    // The plane pointers address the visible area's top-left sample (for the
    // chroma planes, half the luma offsets in both directions); strides are in
    // samples, the output pitch in bytes. Writes width x height RGBA pixels.
    // Raises core::OutOfMemory when the two chroma row buffers cannot be had.
    void ConvertYUV420ToRGBA(const uint8_t* yPlane, const uint8_t* cbPlane, const uint8_t* crPlane, size_t yStride,
                             size_t cbStride, size_t crStride, uint32_t width, uint32_t height,
                             YUVColourDescription colour, uint8_t* output, size_t outputPitch);

    // As above for samples of 9 to 16 bits, each held in the low bits of a
    // 16-bit value.
    void ConvertHighDepthYUV420ToRGBA(const uint16_t* yPlane, const uint16_t* cbPlane, const uint16_t* crPlane,
                                      size_t yStride, size_t cbStride, size_t crStride, uint32_t width,
                                      uint32_t height, YUVColourDescription colour, uint8_t* output,
                                      size_t outputPitch, uint32_t bitDepth);

    namespace detail
    {
        // For tests: convert with the per-pixel arithmetic only, never the
        // vector path, so that both can be compared byte for byte.
        void ConvertYUV420ToRGBAScalar(const uint8_t* yPlane, const uint8_t* cbPlane, const uint8_t* crPlane,
                                       size_t yStride, size_t cbStride, size_t crStride, uint32_t width,
                                       uint32_t height, YUVColourDescription colour, uint8_t* output,
                                       size_t outputPitch);
        void ConvertHighDepthYUV420ToRGBAScalar(const uint16_t* yPlane, const uint16_t* cbPlane,
                                                const uint16_t* crPlane, size_t yStride, size_t cbStride,
                                                size_t crStride, uint32_t width, uint32_t height,
                                                YUVColourDescription colour, uint8_t* output, size_t outputPitch,
                                                uint32_t bitDepth);
        // Whether the running processor takes the vector path.
        bool YUVVectorPathAvailable() noexcept;
    }
}
