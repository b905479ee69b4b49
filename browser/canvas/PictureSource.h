#pragma once

// browser::canvas::Context2D::PictureSource: the paint source of drawImage.
// It samples an R8G8B8A8 straight-alpha picture at each pixel centre mapped
// by a device-to-picture matrix, nearest or bilinear, with positions outside
// the source rectangle taking its nearest edge pixel, and writes
// premultiplied colour times coverage. Three accelerations give the same
// colours as plain sampling: a copy for an integer translation; a prepared
// picture (the source rectangle converted once to premultiplied floats, kept
// in the context's cache when the caller names the picture by a key) when
// the destination is at least as large as the source; and, without rotation
// or skew, a row cache that resamples each source row horizontally once.
//
// Failure: nothing is reported. A sample position that is not a number takes
// the rectangle's low edge, and huge positions clamp to its far edge before
// any conversion to an integer. A preparation that is refused (empty, or
// 134,217,727 pixels or more) falls back to direct sampling. Growing arrays
// may raise core::OutOfMemory.

#include "browser/canvas/Context2D.h"

namespace browser::canvas
{
    class Context2D::PictureSource final : public Context2D::Source
    {
    public:
        // left .. bottom: the source rectangle within the picture, left <
        // right and top < bottom; cacheKey 0 when the picture has none;
        // destination: the device bounds of the shape drawn.
        PictureSource(Context2D& context, const vyr::graphics::Image& picture, int32_t cacheKey, const Matrix2D& matrix,
                      double left, double top, double right, double bottom, bool smoothing,
                      core::Rect<int32_t> destination, PreparedPicture& scratch);
        ~PictureSource() override;
        PictureSource(const PictureSource&) = delete;
        PictureSource& operator=(const PictureSource&) = delete;

        void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override;

        // a = d = 1, b = c = 0, whole e and f below 2^22 in magnitude.
        static bool IsIntegerTranslation(const Matrix2D& matrix) noexcept;
        // The rectangle's premultiplied floats into prepared; false when it
        // is empty or has 134,217,727 pixels or more.
        bool PreparePicture(int32_t left, int32_t top, int32_t right, int32_t bottom, PreparedPicture& prepared) const;
        // Sampling from the picture bytes, nearest or bilinear.
        void SampleSpan(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) const noexcept;
        // An integer translation: picture pixels clamped to the rectangle.
        void CopySpan(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) const noexcept;
        // Frees the row cache (drawImage calls it when its draw is done).
        void DestroyRowCache() noexcept;

        class RowCache;

        const uint8_t* pixels;
        uint64_t pitch;
        int32_t width;
        int32_t height;
        Matrix2D matrix;
        uint8_t smoothing;
        PreparedPicture* prepared = nullptr;
        RowCache* rowCache = nullptr;
        core::Rect<int32_t> destinationBounds;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    private:
        // One pixel's colour with texels from the picture (prepared null) or
        // from the prepared floats.
        void SamplePixel(int32_t y, int32_t x, const PreparedPicture* from, float* out) const noexcept;
        void Texel(int32_t i, int32_t j, const PreparedPicture* from, float* out) const noexcept;
    };

    class Context2D::PictureSource::RowCache
    {
    public:
        RowCache(const PictureSource& owner, const PreparedPicture& prepared, core::Rect<int32_t> destination);
        // The span of pixels x .. x + n - 1 of row y, all inside the columns.
        void Span(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) noexcept;
        // Row j resampled into buffer b (four planar runs of the columns).
        const float* FetchRow(int32_t j, int b) noexcept;

        const PictureSource& owner;
        const PreparedPicture& prepared;
        int32_t firstColumn;
        int32_t columns;
        core::Array<int32_t> leftIndex;
        core::Array<int32_t> rightIndex;
        core::Array<float> fraction;
        core::Array<float> rows[2];
        int32_t heldRow[2] = {-1, -1};
    };
}
