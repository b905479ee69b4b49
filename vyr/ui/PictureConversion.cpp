/*
 * Maps a decoded picture reference onto one of two 4:2:0 converters, working out where the shown
 * area begins in each plane and letting the bit depth choose between byte and 16-bit samples.
 */
#include "vyr/ui/PictureConversion.h"

#include "vyr/video/DecodedPicture.h"
#include "vyr/video/VideoCompositor.h"
#include "vyr/video/YuvToRgba.h"

namespace vyr::graphics
{
    void ConvertPictureToRGBA(const g2d::VideoFrameRef& reference, uint8_t* destination, uint64_t pitch)
    {
        const video::DecodedPicture* const picture = reference.picture.Get();
        // The sizes are signed and become uint32_t below, where a negative one would turn into a
        // huge count.
        if (picture == nullptr || picture->width <= 0 || picture->height <= 0)
            return;
        const YUVColourDescription colour{reference.matrix, reference.fullRange, reference.horizontalSiting,
                                          reference.verticalSiting};
        // Offsets and strides count samples, not bytes, so the same start values serve both sample
        // widths.
        const uint64_t x = picture->firstColumn;
        const uint64_t y = picture->firstRow;
        const uint64_t lumaStride = picture->strides[video::DecodedPicture::Y];
        const uint64_t cbStride = picture->strides[video::DecodedPicture::U];
        const uint64_t crStride = picture->strides[video::DecodedPicture::V];
        // Each chroma sample covers two luma columns and rows: an odd offset
        // starts at the rounded-down half.
        const uint64_t lumaStart = y * lumaStride + x;
        // With firstColumn 5 and firstRow 3, luma starts at row 3, column 5 and chroma at row 1,
        // column 2.
        const uint64_t cbStart = (y / 2) * cbStride + x / 2;
        const uint64_t crStart = (y / 2) * crStride + x / 2;
        const uint32_t width = uint32_t(picture->width);
        const uint32_t height = uint32_t(picture->height);
        const uint8_t* const luma = picture->planes[video::DecodedPicture::Y].Data();
        const uint8_t* const cb = picture->planes[video::DecodedPicture::U].Data();
        const uint8_t* const cr = picture->planes[video::DecodedPicture::V].Data();
        if (picture->bitDepth <= 8)
        {
            ConvertYUV420ToRGBA(luma + lumaStart, cb + cbStart, cr + crStart, lumaStride, cbStride, crStride, width,
                                height, colour, destination, pitch);
            return;
        }
        // The cast comes before the addition, so each step covers two bytes; added to the byte
        // pointer, the start would fall halfway. The depth is passed along because 16-bit storage
        // does not tell it.
        ConvertHighDepthYUV420ToRGBA(reinterpret_cast<const uint16_t*>(luma) + lumaStart,
                                     reinterpret_cast<const uint16_t*>(cb) + cbStart,
                                     reinterpret_cast<const uint16_t*>(cr) + crStart, lumaStride, cbStride, crStride,
                                     width, height, colour, destination, pitch, uint32_t(picture->bitDepth));
    }
}
