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
// Large "source-over" draws take FillPixels instead: premultiplied bytes,
// bilinear weights of 8 bits, within two levels of the float planes.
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
        // destination: the device bounds of the shape drawn; pixelForm: the
        // draw takes FillPixels, so the rectangle is prepared as bytes
        // (PreparePixels true) and not as floats, cached or not.
        PictureSource(Context2D& context, const vyr::graphics::Image& picture, int32_t cacheKey, const Matrix2D& matrix,
                      double left, double top, double right, double bottom, bool smoothing,
                      core::Rect<int32_t> destination, PreparedPicture& scratch, bool pixelForm = false);
        ~PictureSource() override;
        PictureSource(const PictureSource&) = delete;
        PictureSource& operator=(const PictureSource&) = delete;

        void Fill(int32_t y, int32_t x, int32_t n, const float* coverage, const SpanPlanes& planes) override;
        // Whether the constructor prepared the bytes: asked for, a
        // destination at least as large as the source and not a whole-pixel
        // shift; the rectangle premultiplied in the context's texel scratch.
        bool PreparePixels(uint64_t /*area*/) override { return texels != nullptr; }
        // Nearest, or bilinear with 8-bit weights w = round(256 f) in one
        // integer sum rounded once; eight pixels a step with AVX2.
        void FillPixels(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept override;
        // The same one pixel at a time: the twin the wide form is tested against.
        void FillPixelsScalar(int32_t y, int32_t x, int32_t n, uint32_t* out) const noexcept;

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
        // The premultiplied bytes of the rectangle (PreparePixels), rows of
        // x1 - x0 + 2 texels and one row more, the last column and row repeated.
        const uint32_t* texels = nullptr;
        // Without rotation or skew, with smoothing: per destination column of
        // destinationBounds its two texel columns (less x0) and weight (three
        // runs of the columns: first texels, second texels, weights), and
        // two source rows resampled across (channel sums of 16 bits, four a
        // pixel), each made once and reused while the rows move down.
        core::Array<int32_t> pixelColumns;
        core::Array<uint16_t> pixelRows[2];
        int32_t pixelHeld[2] = {-1, -1};
        // The resampled row j into buffer b.
        const uint16_t* PixelRow(int32_t j, int b) noexcept;

    private:
        Context2D& context;
        void PrepareTexels();
        int32_t FillPixelsWide(int32_t y, int32_t x, int32_t n, uint32_t* out) const noexcept;
        // The rows form above: pixels x .. x + n - 1 of row y, inside the columns.
        void FillPixelsFromRows(int32_t y, int32_t x, int32_t n, uint32_t* out) noexcept;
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
