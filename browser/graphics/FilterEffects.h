#pragma once

// browser::graphics::FilterContext: runs the primitives of an SVG filter
// over the pixels an element was drawn into. The engine works in
// premultiplied RGBA floats over the device rectangle the filter region
// covers (the context area), keeps one FilterImage per primitive result,
// converts between sRGB and linear light on demand and writes the last
// result back into R8G8B8A8 pixels.
//
// Memory stays bounded: each result is freed right after the last
// primitive that reads it, blurs work in place, and a large blur met while
// the live images pass FilterByteBudget runs at a reduced resolution.
// Empty areas, empty primitive lists and empty subregions produce no pixels;
// turbulence under a singular transform or with a negative frequency is
// transparent black.
// Allocation failures raise core::OutOfMemory; nothing else throws.

#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/PaintTarget.h"
#include "browser/graphics/Path.h"
#include "browser/svg/RenderTree.h"

#include "core/Array.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::graphics
{
    using FilterPrimitiveKind = svg::FilterType;
    using FilterInput = svg::FilterInput;

    // The mix-blend-mode codes: 0 normal ... 15 luminosity.
    using FilterBlendMode = uint32_t;

    struct FilterTarget
    {
        // User space to device pixels.
        Matrix2D matrix;
        uint8_t hasBox = 0;
        FloatRect box;
        float viewportWidth = 0;
        float viewportHeight = 0;
    };

    struct FilterImage
    {
        // Four premultiplied floats per pixel of the context area, row by row;
        // empty once the result has been freed.
        core::Array<float> pixels;
        uint8_t linear = 0;
        // The colour channels carry nothing a colour-space conversion would change.
        uint8_t colourNeutral = 0;
        FloatRect subregion;
        core::Rect<int> pixelRect;
    };

    class FilterContext
    {
    public:
        // Past this many bytes of live images, large blurs run reduced.
        static constexpr uint64_t FilterByteBudget = uint64_t(256) << 20;

        FilterContext(const svg::Filter& filter, const FilterTarget& target, FloatRect region,
                      const PixelTarget& source);
        FilterContext(const FilterContext&) = delete;
        FilterContext& operator=(const FilterContext&) = delete;

        // Evaluates every primitive and writes the last result into the
        // destination (clamped, colour never above alpha); without primitives
        // or area the destination is untouched.
        void Run(const PixelTarget& destination);

        const core::Rect<int>& Area() const noexcept { return m_area; }
        // The user-space subregion of the primitive at index.
        FloatRect PrimitiveSubregion(uint64_t index) const noexcept;
        void EvaluatePrimitive(uint64_t index);
        // The largest number of bytes held by filter images at once so far.
        uint64_t PeakBytes() const noexcept { return m_peakBytes; }
        // Replaces FilterByteBudget for this run.
        void SetByteBudget(uint64_t bytes) noexcept { m_budget = bytes; }

    private:
        const FilterImage& ResolveInput(const FilterInput& input, uint64_t index) const noexcept;
        // The input in the primitive's colour space: itself, or a converted copy kept in holder.
        const FilterImage& InputInSpace(const FilterInput& input, uint64_t index, bool linear, FilterImage& holder);
        void FreeResultsAfter(uint64_t index) noexcept;
        void CountBytes(int64_t delta) noexcept;
        void Blur(FilterImage& image, double sigmaX, double sigmaY);
        void Offset(const FilterImage& input, FilterImage& output, double dx, double dy) const noexcept;
        void Flood(FilterImage& output, uint32_t colour, float opacity) const noexcept;
        void Turbulence(const svg::FilterPrimitive& primitive, FilterImage& output) const noexcept;

        const svg::Filter& m_filter;
        FilterTarget m_target;
        FloatRect m_region;
        core::Rect<int> m_sourceRect;
        core::Rect<int> m_area;
        Matrix2D m_inverse;
        uint8_t m_hasInverse = 0;
        uint64_t m_pixelCount = 0;
        FilterImage m_sourceGraphic;
        FilterImage m_sourceAlpha;
        FilterImage m_transparent;
        core::Array<FilterImage> m_results;
        // The index of the last primitive that reads each result.
        core::Array<uint64_t> m_lastUse;
        uint64_t m_budget = FilterByteBudget;
        uint64_t m_liveBytes = 0;
        uint64_t m_peakBytes = 0;
    };

    // The EnclosingPixelRect of the bounds of the rectangle's mapped corners.
    core::Rect<int> TransformedPixelBounds(const Matrix2D& matrix, FloatRect rect) noexcept;
    // Premultiplied float pixels between sRGB and linear light, in place; alpha 0 is left alone.
    void ConvertColourSpace(float* pixels, uint64_t count, bool toLinear) noexcept;
    // Table lookups of the sRGB transfer curve, inputs clamped to 0..1.
    float SrgbToLinear(float v) noexcept;
    float LinearToSrgb(float v) noexcept;
    // One separable blend function (modes 0 to 11) of un-premultiplied backdrop and source.
    float BlendColour(FilterBlendMode mode, float backdrop, float source) noexcept;
    // The blend of un-premultiplied colours under any mode, the non-separable ones included.
    void BlendColours(FilterBlendMode mode, const float backdrop[3], const float source[3], float out[3]) noexcept;
    void SetLuminosity(float colour[3], float luminosity) noexcept;
    // Three box passes of size d along n pixels of four floats, step apart (in floats).
    void ThreeBoxBlur(float* line, uint64_t step, int64_t n, int32_t d, core::Array<float>& scratch);
    // The base frequency adjusted so that whole periods fit the tile.
    float StitchFrequency(float frequency, float tile) noexcept;

    class TurbulenceLattice
    {
    public:
        void Init(double seed) noexcept;
        struct Stitch
        {
            // Wide enough for 24 doublings of any clamped tile.
            int64_t width = 0;
            int64_t height = 0;
            int64_t wrapX = 0;
            int64_t wrapY = 0;
        };
        // Noise of the four channels at the point; stitch null when not stitching.
        void Noise2(double x, double y, const Stitch* stitch, double out[4]) const noexcept;

    private:
        int32_t m_selectors[514] = {};
        double m_gradients[4][514][2] = {};
    };
}
