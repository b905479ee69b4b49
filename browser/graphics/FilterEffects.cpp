/*
 * Runs an SVG filter on the CPU: the constructor copies the source into premultiplied float images
 * covering one device-pixel area, then Run evaluates the primitives in order and writes the last
 * result out as bytes. Each primitive appends one image to m_results, so result and primitive
 * share an index, and later primitives read it through ResolveInput and InputInSpace. m_lastUse
 * tells FreeResultsAfter when a result's pixels can go, and the total kept by CountBytes decides
 * whether Blur works at reduced size. A context serves a single Run, because m_results is only
 * appended to.
 */
#include "browser/graphics/FilterEffects.h"

#include "browser/graphics/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace browser::graphics
{
    namespace
    {
        // Entry i holds the converted value of i / 4096. With 4097 entries both 0 and 1 are
        // included, and an input below 1 has a right-hand neighbour to interpolate towards.
        struct FilterColourTables
        {
            float toLinear[4097];
            float toSrgb[4097];
        };

        const FilterColourTables& ColourSpaceTables() noexcept
        {
            // A function-local static: built once, safely under concurrent first use.
            static const FilterColourTables tables = [] {
                FilterColourTables t{};
                for (int i = 0; i <= 4096; ++i)
                {
                    const double v = i / 4096.0;
                    // These are the sRGB transfer functions: a straight segment near black and a
                    // power curve above it. They apply to straight colour, not to premultiplied
                    // values.
                    t.toLinear[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
                    t.toSrgb[i] = float(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.41666666) - 0.055);
                }
                return t;
            }();
            return tables;
        }

        // Interpolates between two neighbouring entries. For v = 0.5001, f is about 2048.41, so
        // the result lies 41% of the way from entry 2048 to entry 2049.
        float LookUpColourTable(const float* table, float v) noexcept
        {
            v = std::clamp(v, 0.0f, 1.0f);
            // A NaN passes through the clamp because its comparisons are false, so it has to
            // become 0 before the integer conversion.
            if (!(v == v))
                v = 0;
            const float f = v * 4096.0f;
            const int k = int(f);
            // k reaches 4096 only for v = 1, where table[k + 1] would lie past the end.
            if (k > 4095)
                return table[4096];
            return table[k] + (table[k + 1] - table[k]) * (f - float(k));
        }

        // NaN fails the first test and comes out as 0, so the result lies in 0 to 1 for every
        // input.
        float ClampFilterChannel(float v) noexcept { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }

        // The weights add up to 1, so adding one amount to all three channels changes the
        // luminosity by that amount. SetLuminosity depends on this.
        float FilterLuminosity(const float c[3]) noexcept { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

        // Stretches the channels so the smallest becomes 0 and the largest s, keeping their order.
        // With s = 0.5, (0.2, 0.6, 1.0) becomes (0, 0.25, 0.5). The old luminosity is lost, so
        // callers follow with SetLuminosity.
        void SetSaturation(float c[3], float s) noexcept
        {
            int largest = 0, smallest = 0;
            for (int i = 1; i < 3; ++i)
            {
                if (c[i] > c[largest])
                    largest = i;
                // The <= here against the > above makes three equal channels pick index 0 as
                // largest and 2 as smallest, so the two still differ.
                if (c[i] <= c[smallest])
                    smallest = i;
            }
            // The indices must be distinct, as the middle one is 3 minus the other two. If c[0] is
            // NaN, its comparisons fail and both can stay 0, which would put middle at 3, outside
            // the array.
            if (largest == smallest)
                smallest = largest == 2 ? 1 : 2;
            const int middle = 3 - largest - smallest;
            if (c[largest] > c[smallest])
            {
                // The middle channel goes first because it needs the old largest and smallest
                // values, which are overwritten next.
                c[middle] = (c[middle] - c[smallest]) * s / (c[largest] - c[smallest]);
                c[largest] = s;
            }
            else
            {
                c[middle] = 0;
                c[largest] = 0;
            }
            c[smallest] = 0;
        }

        float FilterSaturation(const float c[3]) noexcept
        {
            return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
        }

        // Offsets in device pixels, rounded to whole pixels.
        double RoundFilterOffset(double v) noexcept
        {
            if (!(v == v))
                return 0;
            // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The clamp also turns an
            // infinite offset into a finite one.
            return std::floor(std::clamp(v, -1e8, 1e8) + 0.5);
        }

        // Maps one straight channel value through its curve. The result can fall outside 0 to 1,
        // so the caller clamps it.
        float TransferChannel(const svg::TransferFunction& f, float c) noexcept
        {
            const uint64_t n = f.table.Count();
            switch (f.type)
            {
            case 1:
            {
                if (n == 0)
                    return c;
                // The n entries are joined by n - 1 line segments. With three entries and c =
                // 0.75, scaled is 1.5, so the result is halfway between entries 1 and 2. At c = 1,
                // or with a single entry, there is no right-hand neighbour and the last entry is
                // returned.
                const float scaled = float(n - 1) * c;
                const double k = std::floor(std::max(0.0f, scaled));
                if (k + 1 < double(n))
                {
                    const uint64_t i = uint64_t(k);
                    return f.table[i] + (f.table[i + 1] - f.table[i]) * (scaled - float(k));
                }
                return f.table[n - 1];
            }
            case 2:
            {
                if (n == 0)
                    return c;
                // The range is cut into n equal steps without interpolation. With four entries, c
                // = 0.5 picks entry 2, and c = 1 would give 4, which the upper limit brings back
                // to 3.
                const double k = std::min(std::floor(std::max(0.0, double(n) * c)), double(n - 1));
                return f.table[uint64_t(k)];
            }
            case 3:
                return f.slope * c + f.intercept;
            case 4:
                return f.amplitude * std::pow(c, f.exponent) + f.offset;
            default:
                return c;
            }
        }

        // The result indices a primitive reads (kinds 0 and 4 only), as input resolution picks them.
        template <typename Visit>
        void VisitResultInputs(const svg::Filter& filter, uint64_t index, Visit visit)
        {
            // The index visited must match what ResolveInput picks for these kinds: a named
            // earlier result, or else the one just before. If the two differ, m_lastUse comes out
            // too low and pixels are freed while a later primitive still needs them. The first
            // primitive has no earlier result, so nothing is visited for it.
            const svg::FilterPrimitive& p = filter.primitives[index];
            const auto one = [&](const FilterInput& input) {
                if (input.kind == 4 && input.index < index)
                    visit(input.index);
                else if ((input.kind == 0 || input.kind == 4) && index > 0)
                    visit(index - 1);
            };
            switch (p.type)
            {
            // These kinds make their own pixels, so their input fields must not keep a result
            // alive.
            case FilterPrimitiveKind::Flood:
            case FilterPrimitiveKind::Turbulence:
                return;
            case FilterPrimitiveKind::Blend:
            case FilterPrimitiveKind::Composite:
                one(p.in);
                one(p.in2);
                return;
            case FilterPrimitiveKind::Merge:
                for (const FilterInput& input : p.mergeInputs)
                    one(input);
                return;
            default:
                one(p.in);
                return;
            }
        }

        // Gives the position of a pixel's first float, at four floats per pixel. For an area at
        // (10, 20) that is 100 wide, pixel (12, 21) gives (1 * 100 + 2) * 4 = 408. The point must
        // lie inside the area, as nothing is checked here.
        uint64_t PixelIndex(const core::Rect<int>& area, int32_t x, int32_t y) noexcept
        {
            return (uint64_t(y - area.y) * uint64_t(area.width) + uint64_t(x - area.x)) * 4;
        }
    }

    core::Rect<int> TransformedPixelBounds(const Matrix2D& matrix, FloatRect rect) noexcept
    {
        return EnclosingPixelRect(TransformedBounds(matrix, rect));
    }

    float SrgbToLinear(float v) noexcept { return LookUpColourTable(ColourSpaceTables().toLinear, v); }
    float LinearToSrgb(float v) noexcept { return LookUpColourTable(ColourSpaceTables().toSrgb, v); }

    // Converts premultiplied pixels in place. The curves are not linear, so colour is divided by
    // alpha, looked up, and multiplied back: 0.25 at alpha 0.5 is straight 0.5, which becomes
    // about 0.214 linear and is stored as 0.107.
    void ConvertColourSpace(float* pixels, uint64_t count, bool toLinear) noexcept
    {
        const float* table = toLinear ? ColourSpaceTables().toLinear : ColourSpaceTables().toSrgb;
        for (uint64_t i = 0; i < count; ++i)
        {
            float* p = pixels + i * 4;
            const float a = p[3];
            // A transparent pixel has no straight colour to recover, and dividing by its alpha
            // would give NaN or infinity.
            if (!(a > 0))
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = LookUpColourTable(table, p[c] / a) * a;
        }
    }

    // Blends one straight channel, with cb as the backdrop and cs as the source. Modes 12 to 15
    // need all three channels together and are handled in BlendColours; here they would fall to
    // the default and return the source.
    float BlendColour(FilterBlendMode mode, float cb, float cs) noexcept
    {
        switch (mode)
        {
        case 1:
            return cb * cs;
        case 2:
            return cb + cs - cb * cs;
        case 3:
            // Mode 3 is mode 8 with backdrop and source swapped.
            return BlendColour(8, cs, cb);
        case 4:
            return std::min(cb, cs);
        case 5:
            return std::max(cb, cs);
        case 6:
            // The backdrop test comes first, so a backdrop of 0 stays 0 even under a source of 1.
            // The source test then keeps the divisor above 0. For cb = 0.2 and cs = 0.5 the result
            // is 0.4.
            if (cb == 0)
                return 0;
            if (cs >= 1)
                return 1;
            return std::min(1.0f, cb / (1 - cs));
        case 7:
            // The mirror image of mode 6: a backdrop of 1 wins over a source of 0, and the second
            // test prevents division by zero. For cb = 0.8 and cs = 0.5 the result is 0.6.
            if (cb >= 1)
                return 1;
            if (cs <= 0)
                return 0;
            return 1 - std::min(1.0f, (1 - cb) / cs);
        case 8:
            // The lower half multiplies by 2 * cs and the upper half screens with 2 * cs - 1. Both
            // give cb at cs = 0.5, so there is no jump.
            if (cs <= 0.5f)
                return cb * 2 * cs;
            return BlendColour(2, cb, 2 * cs - 1);
        case 9:
        {
            // The polynomial and the square root both give 0.5 at cb = 0.25, so the two pieces
            // meet there.
            const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            if (cs <= 0.5f)
                return cb - (1 - 2 * cs) * cb * (1 - cb);
            return cb + (2 * cs - 1) * (d - cb);
        }
        case 10:
            return std::fabs(cb - cs);
        case 11:
            return cb + cs - 2 * cb * cs;
        default:
            return cs;
        }
    }

    // Shifts all channels to the wanted luminosity, then pulls any that left 0 to 1 back towards
    // grey without changing that luminosity. For (0, 0, 1) and 0.5 the shift gives (0.39, 0.39,
    // 1.39), and the upper correction gives about (0.438, 0.438, 1).
    void SetLuminosity(float c[3], float luminosity) noexcept
    {
        const float shift = luminosity - FilterLuminosity(c);
        for (int i = 0; i < 3; ++i)
            c[i] += shift;
        const float l = FilterLuminosity(c);
        const float n = std::min({c[0], c[1], c[2]});
        // Shrinks the distances from l so the lowest channel lands on 0. The second test avoids
        // dividing by zero when all channels are equal.
        if (n < 0 && l - n > 0)
            for (int i = 0; i < 3; ++i)
                c[i] = l + (c[i] - l) * l / (l - n);
        // The maximum is taken after the lower correction, since that step can already have
        // brought it down.
        const float x = std::max({c[0], c[1], c[2]});
        if (x > 1 && x - l > 0)
            for (int i = 0; i < 3; ++i)
                c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }

    // Modes 12 to 15 combine hue, saturation and luminosity taken from the two colours; other
    // modes go channel by channel. Work is done in a local copy, so the inputs stay intact while
    // their saturation and luminosity are still being read.
    void BlendColours(FilterBlendMode mode, const float cb[3], const float cs[3], float out[3]) noexcept
    {
        float c[3];
        switch (mode)
        {
        case 12:
            std::copy(cs, cs + 3, c);
            // Saturation has to be set before luminosity, because SetSaturation moves the smallest
            // channel to 0 and so changes the luminosity.
            SetSaturation(c, FilterSaturation(cb));
            SetLuminosity(c, FilterLuminosity(cb));
            break;
        case 13:
            std::copy(cb, cb + 3, c);
            SetSaturation(c, FilterSaturation(cs));
            SetLuminosity(c, FilterLuminosity(cb));
            break;
        case 14:
            std::copy(cs, cs + 3, c);
            SetLuminosity(c, FilterLuminosity(cb));
            break;
        case 15:
            std::copy(cb, cb + 3, c);
            SetLuminosity(c, FilterLuminosity(cs));
            break;
        default:
            for (int i = 0; i < 3; ++i)
                c[i] = BlendColour(mode, cb[i], cs[i]);
            break;
        }
        std::copy(c, c + 3, out);
    }

    // Approximates a Gaussian with three box passes over one row or column. step is the distance
    // between pixels in floats: 4 along a row, and four times the width down a column. A size or
    // length of 0 or less leaves the line untouched.
    void ThreeBoxBlur(float* line, uint64_t step, int64_t n, int32_t d, core::Array<float>& scratch)
    {
        if (d <= 0 || n <= 0)
            return;
        // Scratch holds two packed lines of n pixels, so the passes can alternate between them.
        // The pointers are taken after the resize, which may move the storage.
        scratch.Resize(uint64_t(n) * 8);
        float* a = scratch.Data();
        float* b = a + uint64_t(n) * 4;
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(a + i * 4, line + uint64_t(i) * step, 4 * sizeof(float));
        const int64_t h = d / 2;
        // An odd size has a centre pixel, so all three passes reach equally far both ways: d = 5
        // gives 2 and 2.
        if (d % 2 == 1)
        {
            BoxBlurRow(a, b, n, h, h);
            BoxBlurRow(b, a, n, h, h);
            BoxBlurRow(a, b, n, h, h);
        }
        else
        {
            // An even box cannot be centred on a pixel. The first two passes lean in opposite
            // directions so their shifts cancel, and the third is symmetrical and one wider. For d
            // = 4 the reaches are 2 and 1, 1 and 2, then 2 and 2.
            BoxBlurRow(a, b, n, h, h - 1);
            BoxBlurRow(b, a, n, h - 1, h);
            BoxBlurRow(a, b, n, h, h);
        }
        // Three passes starting from a leave the result in b.
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(line + uint64_t(i) * step, b + i * 4, 4 * sizeof(float));
    }

    // Moves a frequency to a nearby one that fits a whole number of noise cells into the tile, so
    // opposite edges can match. Zero frequency and empty tiles are returned unchanged.
    float StitchFrequency(float f, float tile) noexcept
    {
        if (f == 0 || !(tile > 0))
            return f;
        const float lo = std::floor(f * tile) / tile;
        const float hi = std::ceil(f * tile) / tile;
        // Closeness is judged by ratio. For f = 0.025 and a tile of 100, lo is 0.02 and hi is
        // 0.03; the ratios are 1.25 and 1.2, so hi is chosen. A lo of 0 is rejected because it
        // would flatten the noise to a constant.
        return lo > 0 && hi / f > f / lo ? lo : hi;
    }

    // Fills the gradient and selector tables from the seed. All draws come from one sequence, so
    // changing their order or number changes the picture a given seed produces.
    void TurbulenceLattice::Init(double seedValue) noexcept
    {
        // The constants satisfy m = a * q + r, which lets the generator compute a * seed modulo m
        // without forming the full product.
        constexpr int64_t m = 2147483647, a = 16807, q = 127773, r = 2836;
        double truncated = std::trunc(seedValue);
        if (!(truncated == truncated))
            truncated = 0;
        int64_t seed = int64_t(std::clamp(truncated, -4e18, 4e18));
        // The generator needs a seed from 1 to m - 1, since 0 would yield 0 modulo m from then on.
        // A seed of 0 becomes 1, and -5 becomes 6.
        if (seed <= 0)
            seed = -(seed % (m - 1)) + 1;
        if (seed > m - 1)
            seed = m - 1;
        const auto next = [&]() {
            int64_t result = a * (seed % q) - r * (seed / q);
            if (result <= 0)
                result += m;
            seed = result;
            return result;
        };
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i)
            {
                m_selectors[i] = i;
                // The remainder gives 0 to 511, so each component lies between -1 and 255 / 256
                // before it is scaled to unit length.
                for (int j = 0; j < 2; ++j)
                    m_gradients[k][i][j] = double(next() % 512 - 256) / 256;
                const double length = std::sqrt(m_gradients[k][i][0] * m_gradients[k][i][0] +
                                                 m_gradients[k][i][1] * m_gradients[k][i][1]);
                // Both components can be drawn as 0, and such a vector stays zero instead of being
                // divided by 0.
                if (length > 0)
                {
                    m_gradients[k][i][0] /= length;
                    m_gradients[k][i][1] /= length;
                }
            }
        // Swapping keeps the selectors a permutation of 0 to 255. It follows the gradient loops
        // because it continues the same random sequence.
        for (int i = 255; i > 0; --i)
        {
            const int j = int(next() % 256);
            std::swap(m_selectors[i], m_selectors[j]);
        }
        // Repeats the tables past 256 so that Noise2 can add two values of up to 255 and index
        // without another mask. The last two rounds read entries 256 and 257, which the first two
        // rounds have already written.
        for (int i = 0; i < 258; ++i)
        {
            m_selectors[256 + i] = m_selectors[i];
            for (int k = 0; k < 4; ++k)
            {
                m_gradients[k][256 + i][0] = m_gradients[k][i][0];
                m_gradients[k][256 + i][1] = m_gradients[k][i][1];
            }
        }
    }

    // Computes gradient noise at one point for four channels at once. The channels share the cell
    // and its corner indices and differ only in their gradients.
    void TurbulenceLattice::Noise2(double x, double y, const Stitch* stitch, double out[4]) const noexcept
    {
        // Far or non-finite points are clamped before the integer conversion,
        // and indices are reduced with a mask, never a negative remainder.
        const auto split = [](double v, int64_t& cell, double& fraction) {
            // The shift of 4096 makes truncation act as floor for coordinates down to -4096: -0.25
            // becomes 4095.75, giving cell 4095 and fraction 0.75. As 4096 is a multiple of 256,
            // the masked index is unaffected.
            double t = v + 4096;
            if (!(t == t))
                t = 0;
            t = std::clamp(t, -1e15, 1e15);
            cell = int64_t(t);
            fraction = t - double(cell);
        };
        int64_t bx0, by0;
        double rx0, ry0;
        split(x, bx0, rx0);
        split(y, by0, ry0);
        int64_t bx1 = bx0 + 1, by1 = by0 + 1;
        // Cells at or past the tile's far edge move back by one tile, so they reuse the gradients
        // of the near edge. The wrap positions include the same 4096 shift as the cells.
        if (stitch)
        {
            if (bx0 >= stitch->wrapX)
                bx0 -= stitch->width;
            if (bx1 >= stitch->wrapX)
                bx1 -= stitch->width;
            if (by0 >= stitch->wrapY)
                by0 -= stitch->height;
            if (by1 >= stitch->wrapY)
                by1 -= stitch->height;
        }
        const int ix0 = int(bx0 & 255), ix1 = int(bx1 & 255), iy0 = int(by0 & 255), iy1 = int(by1 & 255);
        const double rx1 = rx0 - 1, ry1 = ry0 - 1;
        // The x selectors are looked up first and each is added to a y index, which gives the four
        // corners of the cell their own gradient numbers.
        const int i = m_selectors[ix0], j = m_selectors[ix1];
        const int b00 = m_selectors[i + iy0], b10 = m_selectors[j + iy0];
        const int b01 = m_selectors[i + iy1], b11 = m_selectors[j + iy1];
        // These smooth weights have zero slope at 0 and 1, which hides the cell borders. A
        // fraction of 0.25 gives 0.15625.
        const double sx = rx0 * rx0 * (3 - 2 * rx0), sy = ry0 * ry0 * (3 - 2 * ry0);
        for (int k = 0; k < 4; ++k)
        {
            const double* g = m_gradients[k][b00];
            double u = rx0 * g[0] + ry0 * g[1];
            g = m_gradients[k][b10];
            double v = rx1 * g[0] + ry0 * g[1];
            const double top = u + sx * (v - u);
            g = m_gradients[k][b01];
            u = rx0 * g[0] + ry1 * g[1];
            g = m_gradients[k][b11];
            v = rx1 * g[0] + ry1 * g[1];
            const double bottom = u + sx * (v - u);
            out[k] = top + sy * (bottom - top);
        }
    }

    // Prepares the source images and the plan for freeing results. All images of this context
    // cover m_area, the part of the filter region that lies inside the source, so one PixelIndex
    // value addresses the same pixel in each of them.
    FilterContext::FilterContext(const svg::Filter& filter, const FilterTarget& target, FloatRect region,
                                 const PixelTarget& source)
        : m_filter(filter), m_target(target), m_region(region), m_sourceRect(source.Rect())
    {
        m_area = IntersectRects(TransformedPixelBounds(target.matrix, region), m_sourceRect);
        // Without an inverse the identity is stored and m_hasInverse keeps its initial value;
        // Turbulence then draws nothing.
        if (target.matrix.Invert(m_inverse))
            m_hasInverse = 1;
        else
            m_inverse = Matrix2D{};
        // Negative sizes are raised to 0, since they would turn into huge counts when made
        // unsigned.
        m_pixelCount = uint64_t(std::max(m_area.width, 0)) * uint64_t(std::max(m_area.height, 0));
        const uint64_t floats = m_pixelCount * 4;
        m_sourceGraphic.pixels.Resize(floats);
        m_sourceAlpha.pixels.Resize(floats);
        CountBytes(int64_t(floats * 2 * sizeof(float)));
        for (int32_t y = m_area.y; y < m_area.Bottom(); ++y)
            for (int32_t x = m_area.x; x < m_area.Right(); ++x)
            {
                const uint8_t* p = source.At(x, y);
                float* g = m_sourceGraphic.pixels.Data() + PixelIndex(m_area, x, y);
                float* a = m_sourceAlpha.pixels.Data() + PixelIndex(m_area, x, y);
                for (int c = 0; c < 4; ++c)
                    g[c] = p[c] / 255.0f;
                // Keeps only the coverage of the source, with black as its colour.
                a[0] = a[1] = a[2] = 0;
                a[3] = g[3];
            }
        // Black has the same value in both colour spaces, so InputInSpace can hand this image out
        // without conversion.
        m_sourceAlpha.colourNeutral = 1;
        m_sourceGraphic.subregion = m_sourceAlpha.subregion = region;
        m_sourceGraphic.pixelRect = m_sourceAlpha.pixelRect = m_area;
        bool transparentUsed = false;
        for (const svg::FilterPrimitive& p : filter.primitives)
        {
            transparentUsed = transparentUsed || p.in.kind == 3 || p.in2.kind == 3;
            for (const FilterInput& input : p.mergeInputs)
                transparentUsed = transparentUsed || input.kind == 3;
        }
        // The transparent image takes memory only if some input names it; otherwise its pixel
        // array stays empty.
        if (transparentUsed)
        {
            m_transparent.pixels.Resize(floats);
            std::fill(m_transparent.pixels.Data(), m_transparent.pixels.Data() + floats, 0.0f);
            CountBytes(int64_t(floats * sizeof(float)));
        }
        m_transparent.colourNeutral = 1;
        m_transparent.subregion = region;
        m_transparent.pixelRect = m_area;
        // Each result starts with its own index as last use, so one that nobody reads is freed as
        // soon as it is made. A visited index is below i, so its entry is already set when it is
        // raised.
        m_lastUse.Resize(filter.primitives.Count());
        for (uint64_t i = 0; i < filter.primitives.Count(); ++i)
        {
            m_lastUse[i] = i;
            VisitResultInputs(filter, i, [&](uint64_t used) { m_lastUse[used] = std::max(m_lastUse[used], i); });
        }
    }

    // Adds a signed change to the running total and records the highest total seen. Each buffer
    // counted in must be counted out with the same size, or Blur compares a wrong total with the
    // budget.
    void FilterContext::CountBytes(int64_t delta) noexcept
    {
        m_liveBytes = uint64_t(int64_t(m_liveBytes) + delta);
        m_peakBytes = std::max(m_peakBytes, m_liveBytes);
    }

    // Picks the image an input refers to. The reference can point into m_results, so it must not
    // be kept across the append at the end of EvaluatePrimitive, which may move the array.
    const FilterImage& FilterContext::ResolveInput(const FilterInput& input, uint64_t index) const noexcept
    {
        switch (input.kind)
        {
        case 1:
            return m_sourceGraphic;
        case 2:
            return m_sourceAlpha;
        case 3:
            return m_transparent;
        case 4:
            // A name that points to this primitive or a later one has no pixels yet, so it falls
            // through to the previous result.
            if (input.index < index)
                return m_results[input.index];
            break;
        default:
            break;
        }
        return index > 0 ? m_results[index - 1] : m_sourceGraphic;
    }

    // Returns an input in the colour space the primitive works in. When conversion is needed the
    // returned reference is to holder, which must therefore outlive its use.
    const FilterImage& FilterContext::InputInSpace(const FilterInput& input, uint64_t index, bool linear,
                                                   FilterImage& holder)
    {
        const FilterImage& image = ResolveInput(input, index);
        if (image.colourNeutral || image.pixels.IsEmpty() || bool(image.linear) == linear)
            return image;
        // The conversion runs on a copy because the stored image may still be read by other
        // primitives in its own space.
        holder.pixels = image.pixels;
        holder.linear = linear ? 1 : 0;
        holder.colourNeutral = 0;
        holder.subregion = image.subregion;
        holder.pixelRect = image.pixelRect;
        ConvertColourSpace(holder.pixels.Data(), m_pixelCount, linear);
        return holder;
    }

    // Works out the area a primitive covers, in user space. The default is the whole filter
    // region, or the union of the input areas if all inputs are earlier results; x, y, width and
    // height then override it one by one.
    FloatRect FilterContext::PrimitiveSubregion(uint64_t index) const noexcept
    {
        const svg::FilterPrimitive& p = m_filter.primitives[index];
        FloatRect region = m_region;
        core::Array<const FilterInput*> inputs;
        switch (p.type)
        {
        case FilterPrimitiveKind::Flood:
        case FilterPrimitiveKind::Turbulence:
            break;
        case FilterPrimitiveKind::Blend:
        case FilterPrimitiveKind::Composite:
            inputs.PushBack(&p.in);
            inputs.PushBack(&p.in2);
            break;
        case FilterPrimitiveKind::Merge:
            for (const FilterInput& input : p.mergeInputs)
                inputs.PushBack(&input);
            break;
        default:
            inputs.PushBack(&p.in);
            break;
        }
        // A primitive without inputs keeps the filter region. The built-in images are recognised
        // by address, and a single one among the inputs is enough to fall back to that region.
        bool allResults = !inputs.IsEmpty();
        for (const FilterInput* input : inputs)
        {
            const FilterImage& image = ResolveInput(*input, index);
            allResults = allResults && &image != &m_sourceGraphic && &image != &m_sourceAlpha && &image != &m_transparent;
        }
        if (allResults)
        {
            bool first = true;
            for (const FilterInput* input : inputs)
            {
                // Freed results can still be asked for their subregion, because only their pixels
                // are released.
                const FloatRect r = ResolveInput(*input, index).subregion;
                if (first)
                {
                    region = r;
                    first = false;
                    continue;
                }
                // The far edges are computed before x and y change. (0, 0, 10, 10) joined with (5,
                // 5, 20, 10) gives right 25 and bottom 15, so (0, 0, 25, 15).
                const float right = std::max(region.x + region.width, r.x + r.width);
                const float bottom = std::max(region.y + region.height, r.y + r.height);
                region.x = std::min(region.x, r.x);
                region.y = std::min(region.y, r.y);
                region.width = right - region.x;
                region.height = bottom - region.y;
            }
        }
        const bool boxUnits = m_filter.primitiveUnits == svg::kObjectBoundingBox;
        const FloatRect& box = m_target.box;
        svg::LengthBases bases;
        bases.referenceWidth = m_target.viewportWidth;
        bases.referenceHeight = m_target.viewportHeight;
        // With box units, 50% and 0.5 both mean half of the box. Positions also add the box
        // origin, while sizes do not: for a box at x = 20 that is 200 wide, x = 10% gives 40.
        const auto resolve = [&](const svg::Length& length, uint8_t axis) -> float {
            if (!boxUnits)
                return svg::ResolveLength(length, axis, bases);
            const float v = length.unit == svg::LengthUnit::Percent ? length.value / 100.0f : length.value;
            return v * (axis == 0 ? box.width : box.height);
        };
        if (p.xGiven)
            region.x = resolve(p.x, 0) + (boxUnits ? box.x : 0);
        if (p.yGiven)
            region.y = resolve(p.y, 1) + (boxUnits ? box.y : 0);
        if (p.widthGiven)
            region.width = resolve(p.width, 0);
        if (p.heightGiven)
            region.height = resolve(p.height, 1);
        return region;
    }

    // Releases results that no primitive after index will read. Entries stay in the array with
    // empty pixels, so the indices of later results do not shift.
    void FilterContext::FreeResultsAfter(uint64_t index) noexcept
    {
        // The final result is kept whatever its last use, because Run writes it to the
        // destination.
        const uint64_t last = m_filter.primitives.Count() - 1;
        for (uint64_t r = 0; r <= index && r < m_results.Count(); ++r)
            if (r != last && m_lastUse[r] <= index && !m_results[r].pixels.IsEmpty())
            {
                CountBytes(-int64_t(m_results[r].pixels.Count() * sizeof(float)));
                // Assigning an empty array drops the pixels, and the IsEmpty test above then stops
                // the same bytes from being subtracted again on a later call.
                m_results[r].pixels = core::Array<float>();
            }
    }

    // Blurs the whole area in place, rows first and then columns. Sigmas are in device pixels, and
    // an axis whose sigma is 0, negative or NaN is left alone.
    void FilterContext::Blur(FilterImage& image, double sigmaX, double sigmaY)
    {
        const auto boxSize = [](double sigma) -> int32_t {
            if (!(sigma > 0))
                return 0;
            // Turns sigma into a box size, rounded to the nearest whole number: sigma 2 gives
            // 3.76, so 4. The limit of 500 caps the box at 940 pixels.
            return int32_t(std::floor(std::min(sigma, 500.0) * 1.8799713 + 0.5));
        };
        int32_t dx = boxSize(sigmaX), dy = boxSize(sigmaY);
        if (dx <= 0 && dy <= 0)
            return;
        const int64_t w = m_area.width, h = m_area.height;
        float* data = image.pixels.Data();
        core::Array<float> scratch;
        // Blurs run in place with line scratch only. Past the budget a large
        // blur runs on a copy reduced by a power of two (never below half its
        // box size) and is sampled back.
        uint64_t factor = 1;
        const int32_t largest = std::max(dx, dy);
        // The total does not change inside the loop, so once over budget the factor grows until
        // the box size stops it. With a largest box of 20 it goes 1, 2, 4, 8 and ends there,
        // because 32 exceeds 20.
        while (m_liveBytes > m_budget && factor < 64 && int32_t(factor * 4) <= largest)
            factor *= 2;
        if (factor == 1)
        {
            if (dx > 0)
                for (int64_t y = 0; y < h; ++y)
                    ThreeBoxBlur(data + uint64_t(y * w) * 4, 4, w, dx, scratch);
            if (dy > 0)
                for (int64_t x = 0; x < w; ++x)
                    ThreeBoxBlur(data + uint64_t(x) * 4, uint64_t(w) * 4, h, dy, scratch);
            return;
        }
        const int64_t f = int64_t(factor);
        // Rounds up so that left-over columns and rows get a cell of their own: a width of 10 with
        // factor 4 needs 3 cells.
        const int64_t rw = (w + f - 1) / f, rh = (h + f - 1) / f;
        core::Array<float> reduced;
        reduced.Resize(uint64_t(rw * rh) * 4);
        std::fill(reduced.Data(), reduced.Data() + reduced.Count(), 0.0f);
        CountBytes(int64_t(reduced.Count() * sizeof(float)));
        // The share is that of a full cell, so a partly filled cell at the right or bottom edge
        // counts its missing pixels as transparent.
        const float share = 1.0f / float(f * f);
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
            {
                const float* p = data + uint64_t(y * w + x) * 4;
                float* q = reduced.Data() + uint64_t((y / f) * rw + x / f) * 4;
                for (int c = 0; c < 4; ++c)
                    q[c] += p[c] * share;
            }
        // Box sizes shrink with the image, rounded to nearest: 20 at factor 8 becomes 3. An axis
        // that was not to be blurred stays at 0.
        dx = dx > 0 ? std::max<int32_t>(1, int32_t((dx + f / 2) / f)) : 0;
        dy = dy > 0 ? std::max<int32_t>(1, int32_t((dy + f / 2) / f)) : 0;
        if (dx > 0)
            for (int64_t y = 0; y < rh; ++y)
                ThreeBoxBlur(reduced.Data() + uint64_t(y * rw) * 4, 4, rw, dx, scratch);
        if (dy > 0)
            for (int64_t x = 0; x < rw; ++x)
                ThreeBoxBlur(reduced.Data() + uint64_t(x) * 4, uint64_t(rw) * 4, rh, dy, scratch);
        for (int64_t y = 0; y < h; ++y)
        {
            // Maps pixel centres to cell centres and interpolates between the nearest cells. At
            // factor 4, row 5 gives 5.5 / 4 - 0.5 = 0.875, so it takes one eighth of cell row 0
            // and the rest of row 1. The clamp repeats the outer cells at the borders.
            const double v = std::clamp((y + 0.5) / double(f) - 0.5, 0.0, double(rh - 1));
            const int64_t y0 = int64_t(v), y1 = std::min(y0 + 1, rh - 1);
            const float fy = float(v - double(y0));
            for (int64_t x = 0; x < w; ++x)
            {
                const double u = std::clamp((x + 0.5) / double(f) - 0.5, 0.0, double(rw - 1));
                const int64_t x0 = int64_t(u), x1 = std::min(x0 + 1, rw - 1);
                const float fx = float(u - double(x0));
                const float* r = reduced.Data();
                float* out = data + uint64_t(y * w + x) * 4;
                for (int c = 0; c < 4; ++c)
                {
                    const float top = r[uint64_t(y0 * rw + x0) * 4 + c] * (1 - fx) + r[uint64_t(y0 * rw + x1) * 4 + c] * fx;
                    const float bottom =
                        r[uint64_t(y1 * rw + x0) * 4 + c] * (1 - fx) + r[uint64_t(y1 * rw + x1) * 4 + c] * fx;
                    out[c] = top * (1 - fy) + bottom * fy;
                }
            }
        }
        CountBytes(-int64_t(reduced.Count() * sizeof(float)));
    }

    // Looks up, for each output pixel, the input pixel it comes from. dx and dy must be whole
    // numbers, as RoundFilterOffset makes them, since nothing is interpolated.
    void FilterContext::Offset(const FilterImage& input, FilterImage& output, double dx, double dy) const noexcept
    {
        const core::Rect<int>& r = output.pixelRect;
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x)
            {
                const double sx = x - dx, sy = y - dy;
                // A pixel whose origin lies outside the area is skipped and keeps the transparent
                // black that EvaluatePrimitive filled in. The check precedes the conversion to an
                // index.
                if (!(sx >= m_area.x && sx < m_area.Right() && sy >= m_area.y && sy < m_area.Bottom()))
                    continue;
                std::memcpy(output.pixels.Data() + PixelIndex(m_area, x, y),
                            input.pixels.Data() + PixelIndex(m_area, int32_t(sx), int32_t(sy)), 4 * sizeof(float));
            }
    }

    // Fills the pixel rectangle with one premultiplied colour. Alpha sits in the highest byte and
    // channel 0 in the lowest: 0x800000FF at opacity 0.5 gives alpha of about 0.251 and the same
    // value in channel 0.
    void FilterContext::Flood(FilterImage& output, uint32_t colour, float opacity) const noexcept
    {
        const float alpha = float((colour >> 24) & 255) / 255.0f * opacity;
        float rgb[3];
        for (int c = 0; c < 3; ++c)
        {
            rgb[c] = float((colour >> (8 * c)) & 255) / 255.0f;
            // The colour is given in sRGB, so it is converted while still straight, before the
            // multiplication by alpha.
            if (output.linear)
                rgb[c] = SrgbToLinear(rgb[c]);
        }
        const core::Rect<int>& r = output.pixelRect;
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x)
            {
                float* p = output.pixels.Data() + PixelIndex(m_area, x, y);
                p[0] = rgb[0] * alpha;
                p[1] = rgb[1] * alpha;
                p[2] = rgb[2] * alpha;
                p[3] = alpha;
            }
    }

    // Fills the pixel rectangle with noise summed over octaves. The values count as straight
    // colour in the primitive's own space, so no conversion takes place.
    void FilterContext::Turbulence(const svg::FilterPrimitive& p, FilterImage& output) const noexcept
    {
        double fx = p.baseFrequencyX, fy = p.baseFrequencyY;
        // Negative or NaN frequencies and a matrix without an inverse leave the output
        // transparent.
        if (!(fx >= 0 && fy >= 0) || !m_hasInverse)
            return;
        if (m_filter.primitiveUnits == svg::kObjectBoundingBox)
        {
            // In box units the frequency is per box, so dividing by the box size turns it into one
            // per user unit. An empty box gives 0 instead of a division by zero.
            fx = m_target.box.width > 0 ? fx / m_target.box.width : 0;
            fy = m_target.box.height > 0 ? fy / m_target.box.height : 0;
        }
        TurbulenceLattice lattice;
        lattice.Init(p.seed);
        const int32_t octaves = std::clamp(p.octaves, 0, 24);
        TurbulenceLattice::Stitch stitch;
        const FloatRect& tile = output.subregion;
        if (p.stitchTiles)
        {
            // The frequencies must be adjusted before the cell counts below are taken from them,
            // so that a whole number of cells fits the tile.
            fx = StitchFrequency(float(fx), tile.width);
            fy = StitchFrequency(float(fy), tile.height);
            // Replaces NaN and limits the range, so the conversion to an integer is defined.
            const auto wide = [](double v) { return int64_t(std::clamp(v == v ? v : 0.0, -1e9, 1e9)); };
            stitch.width = wide(tile.width * fx + 0.5);
            // The wrap position is the tile's far edge in cells, with the same 4096 shift that
            // Noise2 adds. A tile at x = 0 that is 100 wide, at frequency 0.03, has width 3 and
            // wraps at 4099.
            stitch.wrapX = wide(tile.x * fx + 4096 + double(stitch.width));
            stitch.height = wide(tile.height * fy + 0.5);
            stitch.wrapY = wide(tile.y * fy + 4096 + double(stitch.height));
        }
        const core::Rect<int>& r = output.pixelRect;
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x)
            {
                // Noise is sampled in user space, so the pattern scales and turns with the matrix.
                const double ux = m_inverse.MapX(x + 1.0, y + 1.0), uy = m_inverse.MapY(x + 1.0, y + 1.0);
                double px = ux * fx, py = uy * fy, ratio = 1;
                double sums[4] = {0, 0, 0, 0};
                // The wrap values change with each octave, so every pixel starts from a fresh
                // copy.
                TurbulenceLattice::Stitch s = stitch;
                for (int32_t octave = 0; octave < octaves; ++octave)
                {
                    double noise[4];
                    lattice.Noise2(px, py, p.stitchTiles ? &s : nullptr, noise);
                    // Each octave has twice the frequency and half the weight of the one before.
                    // Without fractalNoise the absolute value is added, so the sum cannot go below
                    // 0.
                    for (int c = 0; c < 4; ++c)
                        sums[c] += (p.fractalNoise ? noise[c] : std::fabs(noise[c])) / ratio;
                    if (p.stitchTiles)
                    {
                        s.width *= 2;
                        // Only the part beyond the 4096 shift may double. From 4099 the next
                        // octave gets 2 * 4099 - 4096 = 4102, which matches the doubled width of
                        // 6.
                        s.wrapX = 2 * s.wrapX - 4096;
                        s.height *= 2;
                        s.wrapY = 2 * s.wrapY - 4096;
                    }
                    px *= 2;
                    py *= 2;
                    ratio *= 2;
                }
                float channel[4];
                for (int c = 0; c < 4; ++c)
                    channel[c] = ClampFilterChannel(float(p.fractalNoise ? (sums[c] + 1) / 2 : sums[c]));
                float* out = output.pixels.Data() + PixelIndex(m_area, x, y);
                out[0] = channel[0] * channel[3];
                out[1] = channel[1] * channel[3];
                out[2] = channel[2] * channel[3];
                out[3] = channel[3];
            }
    }

    // Computes one primitive and appends its result. The calls must come in index order, because
    // inputs are looked up in m_results by primitive index.
    void FilterContext::EvaluatePrimitive(uint64_t index)
    {
        const svg::FilterPrimitive& p = m_filter.primitives[index];
        FilterImage output;
        output.pixels.Resize(m_pixelCount * 4);
        // Pixels outside the pixel rectangle are not written by most cases below, so they have to
        // start as transparent black.
        std::fill(output.pixels.Data(), output.pixels.Data() + output.pixels.Count(), 0.0f);
        CountBytes(int64_t(output.pixels.Count() * sizeof(float)));
        output.linear = p.linearRGB;
        output.subregion = PrimitiveSubregion(index);
        if (output.subregion.width > 0 && output.subregion.height > 0)
            output.pixelRect = IntersectRects(TransformedPixelBounds(m_target.matrix, output.subregion), m_area);
        const bool linear = p.linearRGB != 0;
        const core::Rect<int> rect = output.pixelRect;
        const Matrix2D& m = m_target.matrix;
        const bool boxUnits = m_filter.primitiveUnits == svg::kObjectBoundingBox;
        const float boxW = boxUnits ? m_target.box.width : 1, boxH = boxUnits ? m_target.box.height : 1;
        // These are the lengths of the transformed unit axes, used to turn blur sigmas into device
        // pixels: under a scale of 2, sigma 3 becomes 6.
        const double scaleX = std::sqrt(m.a * m.a + m.b * m.b), scaleY = std::sqrt(m.c * m.c + m.d * m.d);
        // An offset is a direction, not a position, so the matrix translation is left out. A dx of
        // 1.4 under a scale of 2 gives 2.8 and is rounded to 3 pixels.
        const auto deviceOffset = [&](double& dx, double& dy) {
            const double ux = double(p.dx) * boxW, uy = double(p.dy) * boxH;
            dx = RoundFilterOffset(ux * m.a + uy * m.c);
            dy = RoundFilterOffset(ux * m.b + uy * m.d);
        };
        FilterImage holderA, holderB;
        if (!IsEmptyRect(rect))
        {
            switch (p.type)
            {
            case FilterPrimitiveKind::Blend:
            case FilterPrimitiveKind::Composite:
            {
                // Two holders are needed because both inputs may be converted copies that are read
                // at the same time.
                const FilterImage& a = InputInSpace(p.in, index, linear, holderA);
                const FilterImage& b = InputInSpace(p.in2, index, linear, holderB);
                for (int32_t y = rect.y; y < rect.Bottom(); ++y)
                    for (int32_t x = rect.x; x < rect.Right(); ++x)
                    {
                        const uint64_t at = PixelIndex(m_area, x, y);
                        const float* s = a.pixels.Data() + at;
                        const float* d = b.pixels.Data() + at;
                        float* out = output.pixels.Data() + at;
                        const float as = s[3], ab = d[3];
                        if (p.type == FilterPrimitiveKind::Blend)
                        {
                            float blend[3] = {0, 0, 0};
                            // Blending works on straight colour, which needs both alphas above 0.
                            // If one is 0, the blend term below has weight 0 anyway.
                            if (as > 0 && ab > 0)
                            {
                                const float cs[3] = {s[0] / as, s[1] / as, s[2] / as};
                                const float cb[3] = {d[0] / ab, d[1] / ab, d[2] / ab};
                                BlendColours(p.blendMode, cb, cs, blend);
                            }
                            // Source outside the backdrop, backdrop outside the source, and the
                            // blended colour where both overlap. The first two terms are already
                            // premultiplied; the third gets its alpha here.
                            for (int c = 0; c < 3; ++c)
                                out[c] = ClampFilterChannel((1 - ab) * s[c] + (1 - as) * d[c] + as * ab * blend[c]);
                            out[3] = as + ab - as * ab;
                            continue;
                        }
                        for (int c = 0; c < 4; ++c)
                        {
                            float v = 0;
                            switch (p.compositeOperator)
                            {
                            // In operators 0 to 5 colour and alpha use the same formula, which
                            // works because the values are premultiplied. Operator 6 combines them
                            // with the primitive's own factors.
                            case 0: v = s[c] + (1 - as) * d[c]; break;
                            case 1: v = s[c] * ab; break;
                            case 2: v = s[c] * (1 - ab); break;
                            case 3: v = s[c] * ab + (1 - as) * d[c]; break;
                            case 4: v = s[c] * (1 - ab) + (1 - as) * d[c]; break;
                            case 5: v = s[c] + d[c]; break;
                            case 6: v = p.k1 * s[c] * d[c] + p.k2 * s[c] + p.k3 * d[c] + p.k4; break;
                            default: break;
                            }
                            out[c] = ClampFilterChannel(v);
                        }
                        // Premultiplied colour must not exceed alpha, which operator 6 can
                        // otherwise cause. This needs its own loop because alpha is computed last.
                        for (int c = 0; c < 3; ++c)
                            out[c] = std::min(out[c], out[3]);
                    }
                break;
            }
            case FilterPrimitiveKind::ColorMatrix:
            case FilterPrimitiveKind::ComponentTransfer:
            {
                const FilterImage& in = InputInSpace(p.in, index, linear, holderA);
                for (int32_t y = rect.y; y < rect.Bottom(); ++y)
                    for (int32_t x = rect.x; x < rect.Right(); ++x)
                    {
                        const uint64_t at = PixelIndex(m_area, x, y);
                        const float* s = in.pixels.Data() + at;
                        const float a = s[3];
                        // Both primitives work on straight colour. A transparent pixel is passed
                        // on as zeros and not skipped, since a matrix offset or a transfer curve
                        // can still make it visible.
                        const float straight[4] = {a > 0 ? s[0] / a : 0, a > 0 ? s[1] / a : 0, a > 0 ? s[2] / a : 0, a};
                        float result[4];
                        for (int c = 0; c < 4; ++c)
                        {
                            if (p.type == FilterPrimitiveKind::ColorMatrix)
                            {
                                // Each output channel has a row of five values: four weights and a
                                // constant added at the end.
                                const float* row = p.colourMatrix + c * 5;
                                result[c] = ClampFilterChannel(row[0] * straight[0] + row[1] * straight[1] +
                                                      row[2] * straight[2] + row[3] * straight[3] + row[4]);
                            }
                            else
                            {
                                result[c] = ClampFilterChannel(TransferChannel(p.transfer[c], straight[c]));
                            }
                        }
                        float* out = output.pixels.Data() + at;
                        // Colour is multiplied by the new alpha, not the old one, so all four
                        // results must exist first.
                        for (int c = 0; c < 3; ++c)
                            out[c] = result[c] * result[3];
                        out[3] = result[3];
                    }
                break;
            }
            case FilterPrimitiveKind::DropShadow:
            {
                const FilterImage& in = InputInSpace(p.in, index, linear, holderA);
                // Only the alpha of the shadow is used; its colour comes from the flood. It covers
                // the whole area, so content outside the pixel rectangle can still cast a shadow
                // into it.
                FilterImage shadow;
                shadow.pixels.Resize(m_pixelCount * 4);
                // Counted before the blur, so that the budget check in Blur includes this buffer.
                CountBytes(int64_t(shadow.pixels.Count() * sizeof(float)));
                for (uint64_t i = 0; i < m_pixelCount; ++i)
                {
                    float* q = shadow.pixels.Data() + i * 4;
                    q[0] = q[1] = q[2] = 0;
                    q[3] = in.pixels[i * 4 + 3];
                }
                Blur(shadow, double(p.stdDeviationX) * boxW * scaleX, double(p.stdDeviationY) * boxH * scaleY);
                double dx = 0, dy = 0;
                deviceOffset(dx, dy);
                // Puts the flood colour into the output first, because the loop below reads it
                // from there and scales it by the shadow's alpha.
                Flood(output, p.floodColour, p.floodOpacity);
                for (int32_t y = rect.y; y < rect.Bottom(); ++y)
                    for (int32_t x = rect.x; x < rect.Right(); ++x)
                    {
                        const uint64_t at = PixelIndex(m_area, x, y);
                        const double sx = x - dx, sy = y - dy;
                        float s = 0;
                        if (sx >= m_area.x && sx < m_area.Right() && sy >= m_area.y && sy < m_area.Bottom())
                            s = shadow.pixels[PixelIndex(m_area, int32_t(sx), int32_t(sy)) + 3];
                        const float* source = in.pixels.Data() + at;
                        float* out = output.pixels.Data() + at;
                        // Lays the source over the tinted shadow. Where the source is empty, a
                        // shadow of 0.5 with a flood alpha of 0.8 leaves an alpha of 0.4.
                        for (int c = 0; c < 4; ++c)
                            out[c] = source[c] + (1 - source[3]) * s * out[c];
                    }
                CountBytes(-int64_t(shadow.pixels.Count() * sizeof(float)));
                break;
            }
            case FilterPrimitiveKind::Flood:
                Flood(output, p.floodColour, p.floodOpacity);
                break;
            case FilterPrimitiveKind::GaussianBlur:
            {
                const FilterImage& in = InputInSpace(p.in, index, linear, holderA);
                // The output is the working copy: blurred over the whole area, then cut to the pixel rectangle.
                std::memcpy(output.pixels.Data(), in.pixels.Data(), output.pixels.Count() * sizeof(float));
                Blur(output, double(p.stdDeviationX) * boxW * scaleX, double(p.stdDeviationY) * boxH * scaleY);
                for (int32_t y = m_area.y; y < m_area.Bottom(); ++y)
                    for (int32_t x = m_area.x; x < m_area.Right(); ++x)
                        if (!rect.Contains(x, y))
                            std::memset(output.pixels.Data() + PixelIndex(m_area, x, y), 0, 4 * sizeof(float));
                // Blurring black gives black, so the result needs no colour conversion if the
                // input needed none.
                output.colourNeutral = in.colourNeutral;
                break;
            }
            case FilterPrimitiveKind::Merge:
                for (uint64_t k = 0; k < p.mergeInputs.Count(); ++k)
                {
                    // A holder per round means that the converted copy of one input is gone before
                    // the next is made.
                    FilterImage holder;
                    const FilterImage& in = InputInSpace(p.mergeInputs[k], index, linear, holder);
                    for (int32_t y = rect.y; y < rect.Bottom(); ++y)
                        for (int32_t x = rect.x; x < rect.Right(); ++x)
                        {
                            const uint64_t at = PixelIndex(m_area, x, y);
                            const float* s = in.pixels.Data() + at;
                            float* out = output.pixels.Data() + at;
                            // Places each input over what has been gathered so far, so the first
                            // in the list ends up at the bottom. With no inputs the output stays
                            // transparent.
                            for (int c = 0; c < 4; ++c)
                                out[c] = s[c] + (1 - s[3]) * out[c];
                        }
                }
                break;
            case FilterPrimitiveKind::Offset:
            {
                const FilterImage& in = InputInSpace(p.in, index, linear, holderA);
                double dx = 0, dy = 0;
                deviceOffset(dx, dy);
                Offset(in, output, dx, dy);
                output.colourNeutral = in.colourNeutral;
                break;
            }
            case FilterPrimitiveKind::Turbulence:
                Turbulence(p, output);
                break;
            }
        }
        // The result is appended even if its rectangle is empty, to keep result and primitive
        // indices equal. Freeing comes afterwards, because it looks only at results already in the
        // array.
        m_results.PushBack(std::move(output));
        FreeResultsAfter(index);
    }

    // Evaluates all primitives and overwrites the destination within the last result's pixel
    // rectangle, without blending. With no primitives or an empty area the destination is left
    // untouched.
    void FilterContext::Run(const PixelTarget& destination)
    {
        if (m_filter.primitives.IsEmpty() || IsEmptyRect(m_area))
            return;
        for (uint64_t i = 0; i < m_filter.primitives.Count(); ++i)
            EvaluatePrimitive(i);
        FilterImage& last = m_results[m_results.Count() - 1];
        // The destination takes sRGB bytes, so a linear result is converted back. This can be done
        // in place because no primitive reads it any more.
        if (last.linear && !last.colourNeutral)
            ConvertColourSpace(last.pixels.Data(), m_pixelCount, false);
        const core::Rect<int> rect = IntersectRects(last.pixelRect, destination.Rect());
        for (int32_t y = rect.y; y < rect.Bottom(); ++y)
            for (int32_t x = rect.x; x < rect.Right(); ++x)
            {
                const float* p = last.pixels.Data() + PixelIndex(m_area, x, y);
                uint8_t* out = destination.At(x, y);
                const float a = ClampFilterChannel(p[3]);
                // Colour is limited to alpha before rounding, so a colour byte cannot exceed the
                // alpha byte. Adding 0.5 rounds to nearest: an alpha of 0.5 gives 128.
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(int(std::clamp(p[c], 0.0f, a) * 255 + 0.5f));
                out[3] = uint8_t(int(a * 255 + 0.5f));
            }
    }
}
