#include "browser/canvas/TextPainting.h"

#include <algorithm>
#include <cmath>

namespace browser::canvas
{
    namespace
    {
        // Image pixel (ix, iy), 0 outside the image.
        double TextImageAt(const TextSampling& r, int64_t ix, int64_t iy) noexcept
        {
            if (ix < 0 || iy < 0 || ix >= r.width || iy >= r.height)
                return 0.0;
            return double(r.image[uint64_t(iy) * uint64_t(r.width) + uint64_t(ix)]);
        }

        uint8_t TextSamplePixel(const TextSampling& r, int64_t px, int64_t py) noexcept
        {
            const float cx = float(px) + 0.5f;
            const float cy = float(py) + 0.5f;
            const Matrix2D& m = r.inverse;
            const float u = float(m.a * cx + m.c * cy + m.e);
            const float v = float(m.b * cx + m.d * cy + m.f);
            const double X = (double(u) - r.originX) / r.horizontalScale * double(r.imageScale) - r.imageOffsetX - 0.5;
            const double Y = (double(v) - r.originY) * double(r.imageScale) - r.imageOffsetY - 0.5;
            // Positions not within a pixel of the image reach nothing; this
            // also keeps NaN and huge values away from the conversions.
            if (!(X > -1.0 && X < double(r.width) && Y > -1.0 && Y < double(r.height)))
                return 0;
            const double fix = std::floor(X), fiy = std::floor(Y);
            const int64_t ix = int64_t(fix), iy = int64_t(fiy);
            const double fx = X - fix, fy = Y - fiy;
            const double sum = TextImageAt(r, ix, iy) * (1 - fx) * (1 - fy) + TextImageAt(r, ix + 1, iy) * fx * (1 - fy) +
                               TextImageAt(r, ix, iy + 1) * (1 - fx) * fy + TextImageAt(r, ix + 1, iy + 1) * fx * fy;
            return uint8_t(std::clamp(sum + 0.5, 0.0, 255.0));
        }
    }

    void SampleTextImage(const TextSampling& record, int32_t left, int32_t top, int32_t columns, int32_t rows,
                         uint8_t* out) noexcept
    {
        if (columns <= 0 || rows <= 0)
            return;
        const bool usable = record.image != nullptr && record.width > 0 && record.height > 0;
        for (int64_t j = 0; j < rows; ++j)
            for (int64_t i = 0; i < columns; ++i)
                out[uint64_t(j) * uint64_t(columns) + uint64_t(i)] =
                    usable ? TextSamplePixel(record, int64_t(left) + i, int64_t(top) + j) : 0;
    }

    void Context2D::DrawTextMask(core::Rect<int32_t> rect, const uint8_t* bytes, bool stroke)
    {
        if (rect.width <= 0 || rect.height <= 0)
            return;
        const uint64_t count = uint64_t(rect.width) * uint64_t(rect.height);
        core::Array<float> values;
        values.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            values[i] = float(bytes[i]) / 255.0f;
        MaskShape shape(rect, values.Data());
        core::Ptr<Source> source = MakeSource(stroke ? Current().strokeStyle : Current().fillStyle);
        Draw(shape, *source);
    }
}
