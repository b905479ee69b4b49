/*
 * Applies blur and filter lists to premultiplied four-byte pixels, in place. PushEffectLayer opens
 * a layer with enough margin for content the filters pull in, and ApplyLayerEffects later
 * processes its pixels, reusing a cached result when the input matches byte for byte. Otherwise
 * BlurLayer runs before FilterLayer; both enlarge the dirty box first, so the effect has room to
 * spread. ApplyFilterList sends blurs and shadows to their own methods and handles the colour
 * filters between them in one pass per run. The scratch images are members shared by these calls.
 */
#include "browser/graphics/BoxBlur.h"
#include "browser/graphics/ImagePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // Past this a filter's reach is not followed (a drop shadow offset further is cut there).
        constexpr int64_t filterReachLimit = 8192;
        // A filter layer's buffer holds at most this many pixels: the reach on each side is cut
        // down to fit.
        constexpr int64_t filterBufferPixelLimit = 16777216;
        // In bytes for the input copy alone, which allows an area of 2048 by 2048 pixels; anything
        // larger is not cached.
        constexpr uint64_t effectInputCacheLimit = 16777216;
        // Counts input and output together, so two entries of the largest allowed size fit
        // exactly.
        constexpr uint64_t effectCacheByteLimit = 67108864;
        constexpr uint64_t effectCacheEntryLimit = 16;
        constexpr double filterPi = 3.14159265358979323846;

        // The clamp comes before the conversion to int, so infinite or huge lengths stay in range.
        int32_t FilterCeil(double v) noexcept
        {
            return std::isnan(v) ? 0 : int32_t(std::ceil(std::clamp(v, -1e9, 1e9)));
        }

        // The matrix is row by row. All three results are computed before any is stored, because
        // each one needs the original r, g and b.
        void ApplyColourMatrix(const double m[9], float& r, float& g, float& b) noexcept
        {
            const double nr = m[0] * r + m[1] * g + m[2] * b;
            const double ng = m[3] * r + m[4] * g + m[5] * b;
            const double nb = m[6] * r + m[7] * g + m[8] * b;
            r = float(nr);
            g = float(ng);
            b = float(nb);
        }

        // Order matters as well as content. A NaN parameter makes the lists differ even from
        // themselves, so such a list is recomputed each time.
        bool SameFilterList(const core::Array<paint::FilterOp>& a, const core::Array<paint::FilterOp>& b) noexcept
        {
            if (a.Count() != b.Count())
                return false;
            for (uint64_t i = 0; i < a.Count(); ++i)
                if (a[i].kind != b[i].kind || !(a[i].amount == b[i].amount) || !(a[i].offsetX == b[i].offsetX) ||
                    !(a[i].offsetY == b[i].offsetY) || !(a[i].blur == b[i].blur) || a[i].colour != b[i].colour)
                    return false;
            return true;
        }

        // How far a filter list moves what it draws toward each side: a blur every way, a drop
        // shadow its offset's way (and its blur every way), each side at most filterReachLimit.
        struct FilterReach
        {
            int32_t left = 0;
            int32_t top = 0;
            int32_t right = 0;
            int32_t bottom = 0;
        };

        // Reaches add up because each filter works on the result of the one before. The sums are
        // 64-bit so that several huge values cannot overflow before the final clamp.
        FilterReach FilterListReach(const core::Array<paint::FilterOp>& filters) noexcept
        {
            int64_t left = 0, top = 0, right = 0, bottom = 0;
            for (const paint::FilterOp& operation : filters)
            {
                // A shadow moved 10 to the right with blur 2 reaches 10 + 6 = 16 to the right and
                // 6 to the left.
                if (operation.kind == 3)
                {
                    const int64_t blur = operation.blur > 0 ? FilterCeil(3.0 * double(operation.blur)) : 0;
                    const int64_t dx = FilterCeil(double(operation.offsetX));
                    const int64_t dy = FilterCeil(double(operation.offsetY));
                    right += std::max<int64_t>(0, dx) + blur;
                    left += std::max<int64_t>(0, -dx) + blur;
                    bottom += std::max<int64_t>(0, dy) + blur;
                    top += std::max<int64_t>(0, -dy) + blur;
                    continue;
                }
                const int64_t all = FilterOutset(operation);
                left += all;
                top += all;
                right += all;
                bottom += all;
            }
            const auto side = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, filterReachLimit)); };
            return {side(left), side(top), side(right), side(bottom)};
        }

        // The box grown by the reach toward each side, within the surface.
        PixelBox GrowByReach(const PixelBox& box, const FilterReach& reach, int32_t width, int32_t height) noexcept
        {
            return {std::max(0, box.x0 - reach.left), std::max(0, box.y0 - reach.top),
                    std::min(width, box.x1 + reach.right), std::min(height, box.y1 + reach.bottom)};
        }

        PixelBox GrowWithin(const PixelBox& box, int32_t by, int32_t width, int32_t height) noexcept
        {
            return {std::max(0, box.x0 - by), std::max(0, box.y0 - by), std::min(width, box.x1 + by),
                    std::min(height, box.y1 + by)};
        }

        // A view onto the same pixels: the pitch stays that of the full surface, and writes go
        // straight through. The box must lie inside the surface.
        ImagePainter::Surface SubSurface(const ImagePainter::Surface& surface, const PixelBox& box) noexcept
        {
            return {surface.pixels + uint64_t(box.y0) * surface.pitch + uint64_t(box.x0) * 4, surface.pitch,
                    box.x1 - box.x0, box.y1 - box.y0};
        }
    }

    // One distance that covers every side. A shadow offset by (4, -9) with blur 1 gives 9 + 3 =
    // 12. Colour filters do not move anything and give 0.
    int32_t FilterOutset(const paint::FilterOp& operation) noexcept
    {
        if (operation.kind == 0)
            return operation.amount > 0 ? FilterCeil(3.0 * operation.amount) : 0;
        if (operation.kind == 3)
            return FilterCeil(std::max(std::fabs(double(operation.offsetX)), std::fabs(double(operation.offsetY)))) +
                   (operation.blur > 0 ? FilterCeil(3.0 * operation.blur) : 0);
        return 0;
    }

    // Works on colour that is not premultiplied, with values from 0 to 1. For blurs, shadows and
    // unknown kinds it returns false and changes nothing, not even by clamping.
    bool ApplyColourFilter(const paint::FilterOp& operation, float& r, float& g, float& b, float& a) noexcept
    {
        const float v = operation.amount;
        // For the filters where 1 is already the full effect; kinds 1, 2, 5 and 8 use the uncapped
        // amount.
        const float d = std::min(v, 1.0f);
        switch (operation.kind)
        {
        case 1:
            r *= v;
            g *= v;
            b *= v;
            break;
        case 2:
            // Stretches values around the middle: with v = 2, 0.75 becomes 1 while 0.5 stays 0.5.
            r = r * v + 0.5f - v / 2;
            g = g * v + 0.5f - v / 2;
            b = b * v + 0.5f - v / 2;
            break;
        case 4:
        {
            // At k = 0 all three rows are equal, which gives grey; at k = 1 the matrix is the
            // identity.
            const double k = 1 - double(d);
            const double m[9] = {0.2126 + 0.7874 * k, 0.7152 - 0.7152 * k, 0.0722 - 0.0722 * k,
                                 0.2126 - 0.2126 * k, 0.7152 + 0.2848 * k, 0.0722 - 0.0722 * k,
                                 0.2126 - 0.2126 * k, 0.7152 - 0.7152 * k, 0.0722 + 0.9278 * k};
            ApplyColourMatrix(m, r, g, b);
            break;
        }
        case 5:
        {
            // The amount is an angle in degrees that turns the hue. At 0 the cosine terms cancel
            // out to the identity matrix.
            const double angle = double(v) * filterPi / 180;
            const double c = std::cos(angle);
            const double s = std::sin(angle);
            const double m[9] = {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715,
                                 0.072 - c * 0.072 + s * 0.928, 0.213 - c * 0.213 + s * 0.143,
                                 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
                                 0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715,
                                 0.072 + c * 0.928 + s * 0.072};
            ApplyColourMatrix(m, r, g, b);
            break;
        }
        case 6:
            // At d = 1 this is 1 - r, and at d = 0.5 every colour becomes 0.5.
            r = r * (1 - 2 * d) + d;
            g = g * (1 - 2 * d) + d;
            b = b * (1 - 2 * d) + d;
            break;
        case 7:
            a *= d;
            // Colour can stay as it is because the caller multiplies it by the new alpha
            // afterwards.
            break;
        case 8:
        {
            // An amount of 0 gives grey, 1 changes nothing, and larger amounts push colours
            // further from grey.
            const double m[9] = {0.213 + 0.787 * v, 0.715 - 0.715 * v, 0.072 - 0.072 * v,
                                 0.213 - 0.213 * v, 0.715 + 0.285 * v, 0.072 - 0.072 * v,
                                 0.213 - 0.213 * v, 0.715 - 0.715 * v, 0.072 + 0.928 * v};
            ApplyColourMatrix(m, r, g, b);
            break;
        }
        case 9:
        {
            const double k = 1 - double(d);
            const double m[9] = {0.393 + 0.607 * k, 0.769 - 0.769 * k, 0.189 - 0.189 * k,
                                 0.349 - 0.349 * k, 0.686 + 0.314 * k, 0.168 - 0.168 * k,
                                 0.272 - 0.272 * k, 0.534 - 0.534 * k, 0.131 + 0.869 * k};
            ApplyColourMatrix(m, r, g, b);
            break;
        }
        default:
            return false;
        }
        // Clamping after every filter means the next one starts from a displayable colour, so
        // swapping two filters can change the result.
        r = std::clamp(r, 0.0f, 1.0f);
        g = std::clamp(g, 0.0f, 1.0f);
        b = std::clamp(b, 0.0f, 1.0f);
        a = std::clamp(a, 0.0f, 1.0f);
        return true;
    }

    // Opens a layer whose visible part is box but whose buffer may be larger, so that filters can
    // draw on content just outside the visible part.
    void ImagePainter::PushEffectLayer(const paint::PaintItem& item, float ox, float oy)
    {
        const PixelBox clip = TopClip();
        PixelBox box = clip;
        const float blur = std::isnan(item.blur) ? 0 : item.blur;
        // Without a blur the layer takes the whole clip. With one, it shrinks to the item's
        // rectangle plus three deviations, which is as far as the blur reaches.
        if (blur > 0)
        {
            const int32_t spread = FilterCeil(3.0 * double(blur));
            box.x0 = std::max(clip.x0, int32_t(std::clamp(std::floor(double(item.rect.x) - ox), -1e9, 1e9)) - spread);
            box.y0 = std::max(clip.y0, int32_t(std::clamp(std::floor(double(item.rect.y) - oy), -1e9, 1e9)) - spread);
            // Not letting the right edge fall below the left one keeps the width at zero or more
            // when the item lies outside the clip.
            box.x1 = std::max(box.x0, std::min(clip.x1, FilterCeil(double(item.rect.x) - ox + item.rect.width) + spread));
            box.y1 = std::max(box.y0, std::min(clip.y1, FilterCeil(double(item.rect.y) - oy + item.rect.height) + spread));
        }
        // What the filters move into the box comes from the other way: the buffer takes it in.
        FilterReach reach = FilterListReach(item.filters);
        const int64_t boxWidth = std::max(1, box.x1 - box.x0);
        const int64_t boxHeight = std::max(1, box.y1 - box.y0);
        // Halving continues until the buffer fits or no reach is left, so the loop ends even when
        // the box alone exceeds the limit.
        while ((boxWidth + reach.left + reach.right) * (boxHeight + reach.top + reach.bottom) > filterBufferPixelLimit &&
               (reach.left | reach.top | reach.right | reach.bottom) != 0)
            reach = {reach.left / 2, reach.top / 2, reach.right / 2, reach.bottom / 2};
        paint::RoundedRect outer;
        outer.x = float(box.x0);
        outer.y = float(box.y0);
        outer.width = float(box.x1 - box.x0);
        outer.height = float(box.y1 - box.y0);
        // The sides are swapped on purpose. A shadow that moves 10 to the right is cast into the
        // box by content up to 10 to its left, so the left margin uses reach.right.
        const PixelBox buffer{box.x0 - reach.right, box.y0 - reach.bottom, box.x1 + reach.left, box.y1 + reach.top};
        PushLayer(buffer, outer, nullptr, item.opacity, true);
        Layer& layer = m_layers[m_layers.Count() - 1];
        layer.blur = std::max(0.0f, blur);
        layer.filters = item.filters;
        if ((reach.left | reach.top | reach.right | reach.bottom) != 0)
        {
            // Content may spread into the margin from outside the clip: draw it there too.
            m_clipStack.PushBack(buffer);
            // Marks the clip pushed above as belonging to this layer, so the two can be taken down
            // together.
            layer.ownsClip = true;
        }
    }

    // Runs the layer's effects on the dirty part of the surface and enlarges dirty to what they
    // touched. Recent results are kept, so unchanged content does not have to be blurred or
    // filtered again.
    void ImagePainter::ApplyLayerEffects(const Surface& surface, float blur,
                                         const core::Array<paint::FilterOp>& filters, PixelBox& dirty)
    {
        // Grows the box in the same way and order as BlurLayer and FilterLayer will. The two must
        // stay in step, or the cached area would miss pixels that the effects change.
        PixelBox affected = dirty;
        if (blur > 0)
            affected = GrowWithin(affected, FilterCeil(3.0 * double(blur)), surface.width, surface.height);
        if (!filters.IsEmpty())
            affected = GrowByReach(affected, FilterListReach(filters), surface.width, surface.height);
        if (affected.IsEmpty())
        {
            if (blur > 0)
                BlurLayer(surface, blur, dirty);
            if (!filters.IsEmpty())
                FilterLayer(surface, filters, dirty);
            return;
        }
        const int32_t width = affected.x1 - affected.x0;
        const int32_t height = affected.y1 - affected.y0;
        const uint64_t rowBytes = uint64_t(width) * 4;
        const uint64_t bytes = rowBytes * uint64_t(height);
        ++m_effectAge;
        for (EffectCacheEntry& entry : m_effectCache)
        {
            // The cheap checks come first, and equal sizes also guarantee that the row comparison
            // below stays within the stored input. The position is not part of the key.
            if (entry.width != width || entry.height != height || !(entry.blur == blur) ||
                !SameFilterList(entry.filters, filters))
                continue;
            bool same = true;
            for (int32_t y = 0; y < height && same; ++y)
                same = std::memcmp(entry.input.Data() + uint64_t(y) * rowBytes,
                                   surface.pixels + uint64_t(affected.y0 + y) * surface.pitch +
                                       uint64_t(affected.x0) * 4,
                                   rowBytes) == 0;
            if (!same)
                continue;
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(surface.pixels + uint64_t(affected.y0 + y) * surface.pitch + uint64_t(affected.x0) * 4,
                            entry.output.Data() + uint64_t(y) * rowBytes, rowBytes);
            entry.age = m_effectAge;
            entry.paintCount = m_paintCounter;
            // Leaves dirty as a real run would, since the caller cannot tell a cache hit from
            // fresh work.
            dirty = affected;
            return;
        }
        core::Array<uint8_t> input;
        // Has to be copied now, because the effects overwrite these pixels and the input is the
        // cache key.
        if (bytes <= effectInputCacheLimit)
        {
            input.Resize(bytes);
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(input.Data() + uint64_t(y) * rowBytes,
                            surface.pixels + uint64_t(affected.y0 + y) * surface.pitch + uint64_t(affected.x0) * 4,
                            rowBytes);
        }
        if (blur > 0)
            BlurLayer(surface, blur, dirty);
        if (!filters.IsEmpty())
            FilterLayer(surface, filters, dirty);
        if (input.IsEmpty())
            return;
        // Makes room by dropping the least recently used entries until both the count and the byte
        // limit hold with the new entry included.
        while (!m_effectCache.IsEmpty() && (m_effectCache.Count() >= effectCacheEntryLimit ||
                                            m_effectCacheBytes + bytes * 2 > effectCacheByteLimit))
        {
            uint64_t oldest = 0;
            for (uint64_t i = 1; i < m_effectCache.Count(); ++i)
                if (m_effectCache[i].age < m_effectCache[oldest].age)
                    oldest = i;
            // Four bytes per pixel for the input and four for the output: a 100 by 50 entry gives
            // back 40000.
            m_effectCacheBytes -= uint64_t(m_effectCache[oldest].width) * uint64_t(m_effectCache[oldest].height) * 8;
            // The last entry fills the gap, which is fine because the lookup does not depend on
            // order. The test avoids moving an entry onto itself.
            if (oldest + 1 < m_effectCache.Count())
                m_effectCache[oldest] = static_cast<EffectCacheEntry&&>(m_effectCache[m_effectCache.Count() - 1]);
            m_effectCache.RemoveAt(m_effectCache.Count() - 1);
        }
        EffectCacheEntry entry;
        entry.blur = blur;
        entry.filters = filters;
        entry.width = width;
        entry.height = height;
        entry.input = static_cast<core::Array<uint8_t>&&>(input);
        entry.output.Resize(bytes);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(entry.output.Data() + uint64_t(y) * rowBytes,
                        surface.pixels + uint64_t(affected.y0 + y) * surface.pitch + uint64_t(affected.x0) * 4,
                        rowBytes);
        entry.age = m_effectAge;
        entry.paintCount = m_paintCounter;
        m_effectCache.PushBack(static_cast<EffectCacheEntry&&>(entry));
        m_effectCacheBytes += bytes * 2;
    }

    // Grows dirty before blurring, because the blur works inside that box and cuts off whatever
    // would spread beyond it.
    void ImagePainter::BlurLayer(const Surface& surface, float blur, PixelBox& dirty)
    {
        dirty = GrowWithin(dirty, FilterCeil(3.0 * double(blur)), surface.width, surface.height);
        if (!dirty.IsEmpty())
            GaussianBlur(SubSurface(surface, dirty), blur);
    }

    void ImagePainter::FilterLayer(const Surface& surface, const core::Array<paint::FilterOp>& filters,
                                   PixelBox& dirty)
    {
        dirty = GrowByReach(dirty, FilterListReach(filters), surface.width, surface.height);
        if (!dirty.IsEmpty())
            ApplyFilterList(SubSurface(surface, dirty), filters);
    }

    // Applies the filters in list order. For kinds 1, 2, 0, 7 it makes one colour pass for the
    // first two, then a blur, then a second colour pass.
    void ImagePainter::ApplyFilterList(const Surface& surface, const core::Array<paint::FilterOp>& filters)
    {
        uint64_t i = 0;
        while (i < filters.Count())
        {
            const paint::FilterOp& operation = filters[i];
            if (operation.kind == 0)
            {
                GaussianBlur(surface, operation.amount);
                ++i;
                continue;
            }
            if (operation.kind == 3)
            {
                DropShadow(surface, operation);
                ++i;
                continue;
            }
            // Neighbouring colour filters share one pass, so values stay in floating point between
            // them and are rounded to bytes once. The run holds at least one filter, so the outer
            // loop moves on.
            uint64_t end = i;
            while (end < filters.Count() && filters[end].kind != 0 && filters[end].kind != 3)
                ++end;
            for (int32_t y = 0; y < surface.height; ++y)
            {
                uint8_t* p = surface.pixels + uint64_t(y) * surface.pitch;
                for (int32_t x = 0; x < surface.width; ++x, p += 4)
                {
                    // An empty pixel has no colour to recover, and the division below would be by
                    // zero.
                    if (p[3] == 0)
                        continue;
                    float a = float(p[3]) / 255;
                    // Filters expect plain colour, so alpha is divided out here and multiplied
                    // back afterwards. Red 64 at alpha 128 is 0.5; brightened by 1.5 it is 0.75,
                    // and is stored as 96.
                    float r = std::min(1.0f, float(p[0]) / 255 / a);
                    float g = std::min(1.0f, float(p[1]) / 255 / a);
                    float b = std::min(1.0f, float(p[2]) / 255 / a);
                    for (uint64_t k = i; k < end; ++k)
                        ApplyColourFilter(filters[k], r, g, b, a);
                    p[0] = uint8_t(int(a * r * 255 + 0.5f));
                    p[1] = uint8_t(int(a * g * 255 + 0.5f));
                    p[2] = uint8_t(int(a * b * 255 + 0.5f));
                    p[3] = uint8_t(int(a * 255 + 0.5f));
                }
            }
            i = end;
        }
    }

    // Builds the shadow from the surface's alpha in a separate image, blurs it there, and then
    // puts it behind the existing pixels. The surface has to stay unchanged while its alpha is
    // being read.
    void ImagePainter::DropShadow(const Surface& surface, const paint::FilterOp& operation)
    {
        const int32_t w = surface.width;
        const int32_t h = surface.height;
        if (w <= 0 || h <= 0)
            return;
        // The offset is rounded to whole pixels, with halves going up. The 64-bit type keeps later
        // subtractions in range for extreme offsets.
        const int64_t ax = int64_t(std::floor(std::clamp(0.5 + double(operation.offsetX), -1e9, 1e9)));
        const int64_t ay = int64_t(std::floor(std::clamp(0.5 + double(operation.offsetY), -1e9, 1e9)));
        const uint64_t pitch = uint64_t(w) * 4;
        m_dropShadowImage.Resize(pitch * uint64_t(h));
        const float colourAlpha = float(operation.colour >> 24) / 255;
        const float red = float(operation.colour & 255);
        const float green = float((operation.colour >> 8) & 255);
        const float blue = float((operation.colour >> 16) & 255);
        for (int32_t y = 0; y < h; ++y)
        {
            uint8_t* out = m_dropShadowImage.Data() + uint64_t(y) * pitch;
            const int64_t sy = int64_t(y) - ay;
            for (int32_t x = 0; x < w; ++x, out += 4)
            {
                // Looks back along the offset: with an offset of 3, shadow pixel 10 takes the
                // alpha of pixel 7. Positions outside the surface cast no shadow.
                const int64_t sx = int64_t(x) - ax;
                uint32_t sourceAlpha = 0;
                if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                    sourceAlpha = surface.pixels[uint64_t(sy) * surface.pitch + uint64_t(sx) * 4 + 3];
                // The colour is premultiplied by the combined alpha. An opaque source and a colour
                // alpha of 128 give about 0.502, so a red of 200 is stored as 100.
                const float l = float(sourceAlpha) / 255 * colourAlpha;
                out[0] = uint8_t(int(l * red + 0.5f));
                out[1] = uint8_t(int(l * green + 0.5f));
                out[2] = uint8_t(int(l * blue + 0.5f));
                out[3] = uint8_t(int(l * 255 + 0.5f));
            }
        }
        GaussianBlur(Surface{m_dropShadowImage.Data(), pitch, w, h}, operation.blur);
        for (int32_t y = 0; y < h; ++y)
        {
            const uint8_t* shadow = m_dropShadowImage.Data() + uint64_t(y) * pitch;
            uint8_t* p = surface.pixels + uint64_t(y) * surface.pitch;
            for (int32_t x = 0; x < w; ++x, p += 4, shadow += 4)
            {
                // The shadow shows only as far as the pixel above it is transparent; under an
                // opaque pixel it adds nothing.
                const float keep = 1 - float(p[3]) / 255;
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(std::min(255.0f, float(shadow[c]) * keep + float(p[c]) + 0.5f));
            }
        }
    }

    // Blurs in place. A deviation that is zero, negative or NaN leaves the surface as it was.
    // Colour is premultiplied, so all four channels can use the same weights.
    void ImagePainter::GaussianBlur(const Surface& surface, float deviation)
    {
        if (!(deviation > 0) || surface.width <= 0 || surface.height <= 0)
            return;
        const int32_t r = FilterCeil(3.0 * double(deviation));
        if (r <= 0)
            return;
        if (deviation >= 2)
        {
            // Wider blurs are approximated with a box whose size follows from the deviation: 2
            // gives 4 and 10 gives 19. The cost of a true kernel would grow with its width.
            const double size = std::floor(double(deviation) * 3 * std::sqrt(2 * filterPi) / 4 + 0.5);
            const int32_t d = int32_t(std::clamp(size, 1.0, 1e9));
            BoxBlur(surface.pixels, surface.pitch, surface.width, surface.height, d, m_boxBlurScratch);
            return;
        }
        // Large enough because deviations below 2 give a radius of at most 6, and 2 * 6 + 1 is 13.
        float kernel[13];
        const int32_t taps = 2 * r + 1; // r is at most 6 here
        double total = 0;
        for (int32_t i = -r; i <= r; ++i)
            total += kernel[i + r] = float(std::exp(-double(i) * i / (2.0 * deviation * deviation)));
        // The weights must add up to 1, otherwise even a flat area would get lighter or darker.
        for (int32_t i = 0; i < taps; ++i)
            kernel[i] = float(kernel[i] / total);
        const int32_t w = surface.width;
        const int32_t h = surface.height;
        // Holds the horizontal pass as floats, so rounding happens once at the end. It also lets
        // the vertical pass overwrite the surface while still reading unblurred columns.
        m_blurImage.Resize(uint64_t(w) * uint64_t(h) * 4);
        for (int32_t y = 0; y < h; ++y)
        {
            const uint8_t* row = surface.pixels + uint64_t(y) * surface.pitch;
            float* out = m_blurImage.Data() + uint64_t(y) * uint64_t(w) * 4;
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    float sum = 0;
                    for (int32_t k = -r; k <= r; ++k)
                    {
                        const int32_t sx = x + k;
                        // Samples beyond the edge count as transparent, and the weights are not
                        // rescaled for them, so content touching the border fades there.
                        if (sx >= 0 && sx < w)
                            sum += kernel[k + r] * float(row[uint64_t(sx) * 4 + uint64_t(c)]);
                    }
                    out[uint64_t(x) * 4 + uint64_t(c)] = sum;
                }
        }
        for (int32_t y = 0; y < h; ++y)
        {
            uint8_t* row = surface.pixels + uint64_t(y) * surface.pitch;
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    float sum = 0;
                    for (int32_t k = -r; k <= r; ++k)
                    {
                        const int32_t sy = y + k;
                        if (sy >= 0 && sy < h)
                            sum += kernel[k + r] * m_blurImage[(uint64_t(sy) * uint64_t(w) + uint64_t(x)) * 4 + uint64_t(c)];
                    }
                    // The limit guards against a weighted sum that rounding has pushed slightly
                    // above 255, which would not fit into a byte.
                    row[uint64_t(x) * 4 + uint64_t(c)] = uint8_t(std::min(255.0f, sum + 0.5f));
                }
        }
    }
}
