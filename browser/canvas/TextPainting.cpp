#include "browser/canvas/TextPainting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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

    namespace
    {
        bool IsWholeAndSmall(double value) noexcept
        {
            constexpr double Limit = double(1 << 21);
            return value > -Limit && value < Limit && value == std::floor(value);
        }

        // The common case of text drawn without a transform, at whole coordinates and at the
        // image's own scale: every device pixel centre falls on an image pixel centre, the
        // bilinear weights are exactly 1 and 0, and each row is a copy of an image row. The
        // limits keep every step of the general sampling exact, so the bytes are the same.
        // Whether the rectangle's device pixels fall on the image's pixel centres, and if so the
        // image pixel of device pixel (0, 0).
        bool WholePixelShift(const TextSampling& r, int32_t left, int32_t top, int32_t columns, int32_t rows,
                             int64_t& shiftX, int64_t& shiftY) noexcept
        {
            const Matrix2D& m = r.inverse;
            if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || r.horizontalScale != 1 || r.imageScale != 1)
                return false;
            if (!IsWholeAndSmall(m.e) || !IsWholeAndSmall(m.f) || !IsWholeAndSmall(r.originX) ||
                !IsWholeAndSmall(r.originY) || !IsWholeAndSmall(double(left)) || !IsWholeAndSmall(double(top)) ||
                !IsWholeAndSmall(double(left) + columns) || !IsWholeAndSmall(double(top) + rows))
                return false;
            shiftX = int64_t(m.e) - int64_t(r.originX) - r.imageOffsetX;
            shiftY = int64_t(m.f) - int64_t(r.originY) - r.imageOffsetY;
            return true;
        }

        bool SampleAtWholePixels(const TextSampling& r, int32_t left, int32_t top, int32_t columns, int32_t rows,
                                 uint8_t* out) noexcept
        {
            int64_t shiftX = 0, shiftY = 0;
            if (!WholePixelShift(r, left, top, columns, rows, shiftX, shiftY))
                return false;
            for (int64_t j = 0; j < rows; ++j)
            {
                uint8_t* line = out + uint64_t(j) * uint64_t(columns);
                const int64_t iy = int64_t(top) + j + shiftY;
                if (iy < 0 || iy >= r.height)
                {
                    std::memset(line, 0, uint64_t(columns));
                    continue;
                }
                const int64_t first = int64_t(left) + shiftX;
                const int64_t from = std::max<int64_t>(first, 0);
                const int64_t to = std::min<int64_t>(first + columns, r.width);
                if (from >= to)
                {
                    std::memset(line, 0, uint64_t(columns));
                    continue;
                }
                std::memset(line, 0, uint64_t(from - first));
                std::memcpy(line + (from - first), r.image + uint64_t(iy) * uint64_t(r.width) + uint64_t(from),
                            uint64_t(to - from));
                std::memset(line + (to - first), 0, uint64_t(first + columns - to));
            }
            return true;
        }
    }

    bool TextImageIsTheSample(const TextSampling& record, int32_t left, int32_t top, int32_t columns,
                              int32_t rows) noexcept
    {
        int64_t shiftX = 0, shiftY = 0;
        return record.image != nullptr && columns > 0 && rows > 0 && columns == record.width &&
               rows == record.height && WholePixelShift(record, left, top, columns, rows, shiftX, shiftY) &&
               int64_t(left) + shiftX == 0 && int64_t(top) + shiftY == 0;
    }

    void SampleTextImage(const TextSampling& record, int32_t left, int32_t top, int32_t columns, int32_t rows,
                         uint8_t* out) noexcept
    {
        if (columns <= 0 || rows <= 0)
            return;
        const bool usable = record.image != nullptr && record.width > 0 && record.height > 0;
        if (usable && SampleAtWholePixels(record, left, top, columns, rows, out))
            return;
        SampleTextImageBilinear(record, left, top, columns, rows, out);
    }

    void SampleTextImageBilinear(const TextSampling& record, int32_t left, int32_t top, int32_t columns, int32_t rows,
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
        core::Ptr<Source> source = MakeSource(stroke ? Current().strokeStyle : Current().fillStyle);
        // A solid colour under "source-over" without a shadow or a clip: the bytes go straight to
        // the blend that Draw would give their floats.
        const State& s = Current();
        PackedRGBA colour = 0;
        if (DirectDrawingAllowed() && CurrentTransformUsable() && !s.CastsShadow() && !s.clip &&
            s.globalCompositeOperation == SourceOverOperation && source->SolidColour(colour))
        {
            DrawSolidByteMask(rect, bytes, colour);
            return;
        }
        const uint64_t count = uint64_t(rect.width) * uint64_t(rect.height);
        core::Array<float> values;
        values.Resize(count);
        float* const out = values.Data();
        // Eight at a time (SSE2, which every x86-64 processor has): the same correctly rounded
        // division as the scalar tail, so every value is the same.
        const __m128i zero = _mm_setzero_si128();
        const __m128 k255 = _mm_set1_ps(255.0f);
        uint64_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)), zero);
            _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), k255));
            _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)), k255));
        }
        for (; i < count; ++i)
            out[i] = float(bytes[i]) / 255.0f;
        MaskShape shape(rect, values.Data());
        Draw(shape, *source);
    }
}
