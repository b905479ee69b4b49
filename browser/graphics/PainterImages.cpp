/*
 * Paints bitmaps, tiled pictures and SVG pictures onto the current surface. The drawing methods
 * share one path: find the picture, subtract the passed offset and the top layer's origin to get
 * surface pixels, intersect with the clip, grow the dirty rectangle and write row by row. Bitmaps
 * are sampled by nearest pixel through m_columnMap and m_colourRow, member buffers that are
 * refilled by each draw and carry nothing between calls. SVG pictures are rasterised into two
 * caches, m_svgTiles for tiles and m_svgRasters for single items, which share the m_svgAge counter
 * for evicting the least recently used entry. An image pointer taken from either cache is usable
 * until a later lookup evicts its entry.
 */
#include "browser/graphics/BlendRow.h"
#include "browser/graphics/Composite.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/svg/Painting.h"
#include "browser/svg/RenderTree.h"

#include "vyr/graphics/Image.h"
#include "vyr/ui/PictureConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // Rounds to the nearest pixel with halves going up, so 2.5 gives 3 and -2.5 gives -2. NaN
        // becomes 0, and the clamp to one billion either way keeps the integer cast defined. It
        // also means that the difference of two snapped values, at most 2e9, still fits in
        // int32_t.
        int32_t PictureSnap(double v) noexcept
        {
            const double snapped = std::floor(v + 0.5);
            return std::isnan(snapped) ? 0 : int32_t(std::clamp(snapped, -1e9, 1e9));
        }

        BlendRowFunction PictureRowBlend(uint8_t mode) noexcept
        {
            switch (mode)
            {
            case 0: return BlendRowNormal;
            case 1: return BlendRowMultiply;
            case 2: return BlendRowScreen;
            case 3: return BlendRowDarken;
            case 4: return BlendRowLighten;
            default: return SelectBlendRow(mode);
            }
        }

        // Remainder that stays non-negative for a positive b, unlike a single fmod, which keeps
        // the sign of a. With a = -3 and b = 10 the inner fmod gives -3, adding b gives 7, and the
        // outer fmod leaves 7. The outer call matters when a is already positive, as the sum would
        // then reach b or more.
        double PictureWrap(double a, double b) noexcept
        {
            return std::fmod(std::fmod(a, b) + b, b);
        }

        // The tile cache is bounded by its number of entries, the raster cache by its total bytes.
        // A raster of 1024 by 1024 pixels at four bytes each is exactly 4 MiB and still qualifies
        // for caching.
        constexpr uint64_t svgTileCacheEntries = 32;
        constexpr uint64_t svgRasterCacheBytes = 32ull << 20;
        constexpr uint64_t svgRasterItemBytes = 4ull << 20;
        constexpr uint32_t svgTileSideLimit = 4096;

        // Finds the entry with the smallest age, which is the one used longest ago. An empty array
        // also yields 0, so callers must check that there is an entry before they use the index.
        uint64_t OldestSVGEntry(const core::Array<ImagePainter::SVGRasterEntry>& entries) noexcept
        {
            uint64_t oldest = 0;
            for (uint64_t i = 1; i < entries.Count(); ++i)
                if (entries[i].age < entries[oldest].age)
                    oldest = i;
            return oldest;
        }

        // Removes an entry in constant time by moving the last one into its slot, so the order of
        // entries is not kept and indices held across the call become stale. The array must not be
        // empty, or Count() - 1 would wrap around.
        void RemoveSVGEntry(core::Array<ImagePainter::SVGRasterEntry>& entries, uint64_t index)
        {
            const uint64_t last = entries.Count() - 1;
            if (index != last)
                entries[index] = static_cast<ImagePainter::SVGRasterEntry&&>(entries[last]);
            entries.RemoveAt(last);
        }
    }

    // Maps the picture named by a paint item to the one to draw now. Substitutions win over live
    // video frames, and a key found in neither table is returned unchanged. The result may be
    // null, so callers have to test it.
    const vyr::graphics::Image* ImagePainter::ResolveImage(const vyr::graphics::Image* key)
    {
        if (key == nullptr)
            return nullptr;
        // The first match ends the search even if its replacement is null, in which case DrawImage
        // draws nothing.
        if (m_substitutions != nullptr)
            for (const Substitution& entry : *m_substitutions)
                if (entry.key == key)
                    return entry.replacement;
        if (m_liveTable != nullptr)
            for (const LiveEntry& entry : *m_liveTable)
            {
                if (entry.key != key)
                    continue;
                const vyr::video::DecodedPicture* frame = entry.frame.picture.Get();
                // Without a place to convert into or a frame of positive size, the key picture
                // itself is drawn.
                if (entry.converted == nullptr || frame == nullptr || frame->width <= 0 || frame->height <= 0)
                    return key;
                vyr::graphics::Image& converted = *entry.converted;
                const uint32_t width = uint32_t(frame->width);
                const uint32_t height = uint32_t(frame->height);
                const bool sameShape = converted.Width() == width && converted.Height() == height &&
                                       converted.Format() == vyr::graphics::PixelFormat::R8G8B8A8;
                // The cell records which generation the converted pixels belong to, so drawing the
                // same frame several times converts it once. With no cell there is nothing to
                // compare, and the frame is converted on each call.
                if (sameShape && entry.generationCell != nullptr && *entry.generationCell == entry.generation)
                    return &converted;
                // The pixel buffer is replaced when the size or format differs and is otherwise
                // reused for the next frame.
                if (!sameShape)
                    converted = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
                vyr::graphics::ConvertPictureToRGBA(entry.frame, converted.Pixels(), converted.Pitch());
                // Recorded after the conversion, so the cell does not name a generation whose
                // pixels have yet to be written.
                if (entry.generationCell != nullptr)
                    *entry.generationCell = entry.generation;
                return &converted;
            }
        return key;
    }

    // Fetches count pixels of one source row, picked by the column indices, as 32-bit values with
    // red in the lowest byte. The indices and the row are not checked here, so callers must keep
    // them inside the picture.
    void ImagePainter::GatherPictureRow(const vyr::graphics::Image& picture, uint32_t sourceRow,
                                        const uint32_t* columns, uint64_t count, uint32_t* out) const
    {
        if (picture.Format() == vyr::graphics::PixelFormat::R8G8B8A8)
        {
            GatherPixels(out, picture.Row(sourceRow), columns, count);
            return;
        }
        // Other formats are read pixel by pixel and packed into the same layout: red 0x11, green
        // 0x22, blue 0x33 and alpha 0x44 become 0x44332211.
        for (uint64_t i = 0; i < count; ++i)
        {
            const vyr::graphics::Rgba8 c = picture.GetPixel(columns[i], sourceRow);
            out[i] = uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16 | uint32_t(c.alpha) << 24;
        }
    }

    // Stretches the picture, or its source rectangle, over the item's rectangle using
    // nearest-pixel sampling.
    void ImagePainter::DrawImage(const paint::PaintItem& item, float ox, float oy)
    {
        const vyr::graphics::Image* picture = ResolveImage(item.picture);
        if (picture == nullptr || picture->Width() == 0 || picture->Height() == 0 || picture->ByteCount() == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const double offsetX = double(ox) + lx;
        const double offsetY = double(oy) + ly;
        // Both edges are snapped, rather than one edge and the width, so that two rectangles
        // sharing an edge meet without a gap or overlap. A rectangle at 0.4 with width 10.2 covers
        // pixels 0 to 10, because its right edge at 10.6 snaps to 11.
        const int32_t x0 = PictureSnap(item.rect.x - offsetX);
        const int32_t y0 = PictureSnap(item.rect.y - offsetY);
        const int32_t x1 = PictureSnap(item.rect.x - offsetX + item.rect.width);
        const int32_t y1 = PictureSnap(item.rect.y - offsetY + item.rect.height);
        if (x1 - x0 < 1 || y1 - y0 < 1)
            return;
        const int64_t pw = picture->Width();
        const int64_t ph = picture->Height();
        int64_t sx = 0, sy = 0, sw = pw, sh = ph;
        // A source rectangle without positive width and height selects the whole picture.
        // Otherwise its origin is clamped onto the picture and its size cut to what remains, but
        // to no less than one pixel: a width of 0.3 snaps to 0 and is raised to 1.
        if (item.sourceRect.width > 0 && item.sourceRect.height > 0)
        {
            sx = std::clamp<int64_t>(PictureSnap(item.sourceRect.x), 0, pw - 1);
            sy = std::clamp<int64_t>(PictureSnap(item.sourceRect.y), 0, ph - 1);
            sw = std::max<int64_t>(1, std::min<int64_t>(pw - sx, PictureSnap(item.sourceRect.width)));
            sh = std::max<int64_t>(1, std::min<int64_t>(ph - sy, PictureSnap(item.sourceRect.height)));
        }
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        const PixelBox drawn{std::max(x0, clip.x0), std::max(y0, clip.y0), std::min(x1, clip.x1), std::min(y1, clip.y1)};
        if (drawn.IsEmpty())
            return;
        GrowDirtyRect(drawn.x0, drawn.y0, drawn.x1, drawn.y1);
        const BlendRowFunction blend = PictureRowBlend(item.blendMode);
        const uint64_t columns = uint64_t(drawn.x1 - drawn.x0);
        const int64_t dw = int64_t(x1) - x0;
        const int64_t dh = int64_t(y1) - y0;
        m_columnMap.Resize(columns);
        // Positions are measured from the unclipped edge x0, so a partial repaint picks the same
        // source pixels as a full one. With sw = 4 and dw = 8 the columns map to 0, 0, 1, 1, 2, 2,
        // 3, 3. Since the position is below dw, the result stays below sx + sw.
        for (uint64_t j = 0; j < columns; ++j)
            m_columnMap[j] = uint32_t(sx + sw * (int64_t(drawn.x0) + int64_t(j) - x0) / dw);
        m_colourRow.Resize(columns);
        int64_t gatheredRow = -1;
        for (int32_t i = drawn.y0; i < drawn.y1; ++i)
        {
            const int64_t sourceRow = sy + sh * (int64_t(i) - y0) / dh;
            // When the picture is enlarged, several surface rows share one source row, and the
            // gathered pixels are reused. This depends on the blend functions leaving m_colourRow
            // unchanged. The starting value -1 matches no source row, so the first pass always
            // gathers.
            if (sourceRow != gatheredRow)
            {
                GatherPictureRow(*picture, uint32_t(sourceRow), m_columnMap.Data(), columns, m_colourRow.Data());
                gatheredRow = sourceRow;
            }
            blend(surface.pixels + uint64_t(i) * surface.pitch + uint64_t(drawn.x0) * 4, m_colourRow.Data(), columns);
        }
    }

    // Repeats a picture over the item's rectangle, with optional gaps between tiles. Each surface
    // column is mapped to a picture column once up front, and rows are mapped as they are painted.
    void ImagePainter::DrawTiledImage(const paint::PaintItem& item, float ox, float oy)
    {
        const vyr::graphics::Image* picture = ResolveImage(item.picture);
        // An SVG picture is rendered at the tile's own pixel size, so it is not enlarged from a
        // smaller bitmap. SVGImageAtSize caps the side length, and for larger tiles the scaling
        // further down makes up the difference.
        if (item.svgPicture.Get() != nullptr && item.tileWidth > 0 && item.tileHeight > 0)
            picture = SVGImageAtSize(*item.svgPicture,
                                     uint32_t(std::clamp<int64_t>(PictureSnap(item.tileWidth), 1, 1 << 30)),
                                     uint32_t(std::clamp<int64_t>(PictureSnap(item.tileHeight), 1, 1 << 30)));
        if (picture == nullptr || picture->Width() == 0 || picture->Height() == 0 || picture->ByteCount() == 0)
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const double offsetX = double(ox) + lx;
        const double offsetY = double(oy) + ly;
        PixelBox area{PictureSnap(item.rect.x - offsetX), PictureSnap(item.rect.y - offsetY),
                      PictureSnap(item.rect.x - offsetX + item.rect.width),
                      PictureSnap(item.rect.y - offsetY + item.rect.height)};
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        area = {std::max(area.x0, clip.x0), std::max(area.y0, clip.y0), std::min(area.x1, clip.x1),
                std::min(area.y1, clip.y1)};
        if (area.IsEmpty())
            return;
        GrowDirtyRect(area.x0, area.y0, area.x1, area.y1);

        // A fixed background keeps its tiles where the view is.
        const double tileOffsetX = item.fixedBackground ? double(lx) : offsetX;
        const double tileOffsetY = item.fixedBackground ? double(ly) : offsetY;
        const int64_t pw = picture->Width();
        const int64_t ph = picture->Height();
        // A source rectangle (a border-image slice) tiles only that part of the picture.
        int64_t sx = 0, sy = 0, sw = pw, sh = ph;
        if (item.sourceRect.width > 0 && item.sourceRect.height > 0)
        {
            sx = std::clamp<int64_t>(PictureSnap(item.sourceRect.x), 0, pw - 1);
            sy = std::clamp<int64_t>(PictureSnap(item.sourceRect.y), 0, ph - 1);
            sw = std::max<int64_t>(1, std::min<int64_t>(pw - sx, PictureSnap(item.sourceRect.width)));
            sh = std::max<int64_t>(1, std::min<int64_t>(ph - sy, PictureSnap(item.sourceRect.height)));
        }
        // Without a tile size, a tile takes the size of the source part in pixels. The minimum of
        // 1 prevents a division by zero for tile sizes that snap to 0.
        const int64_t tw = item.tileWidth > 0 ? std::max<int64_t>(1, PictureSnap(item.tileWidth)) : sw;
        const int64_t th = item.tileHeight > 0 ? std::max<int64_t>(1, PictureSnap(item.tileHeight)) : sh;
        const double tileX = double(item.tileOriginX) - tileOffsetX;
        const double tileY = double(item.tileOriginY) - tileOffsetY;

        // Picture column of each painted column, or -1 in a gap.
        auto tileIndex = [](int64_t i, double origin, int64_t size, double spacing) -> int64_t {
            // Tiles that touch start on a whole pixel, so each one samples the picture
            // identically. The double remainder handles pixels before the origin: i = -3 with
            // start 0 and size 10 gives 7. The negated test also sends a NaN spacing this way.
            if (!(spacing > 0))
            {
                const int64_t start = PictureSnap(origin);
                return ((i - start) % size + size) % size;
            }
            // With gaps the period may be fractional, so the pixel's centre is tested instead. For
            // size 10, spacing 2.5 and origin 0, pixels 10 and 11 fall at 10.5 and 11.5 and are
            // gaps, while pixel 12 falls at 12.5, wraps to 0 and starts the next tile.
            const double l = PictureWrap(double(i) + 0.5 - origin, double(size) + spacing);
            return l < double(size) ? int64_t(l) : -1;
        };
        const uint64_t columns = uint64_t(area.x1 - area.x0);
        m_columnMap.Resize(columns);
        m_positionRow.Resize(columns); // gap flags
        for (uint64_t j = 0; j < columns; ++j)
        {
            const int64_t t = tileIndex(int64_t(area.x0) + int64_t(j), tileX, tw, item.tileSpacingX);
            m_positionRow[j] = t < 0 ? 1.0f : 0.0f;
            // Scales from tile to source pixels when the sizes differ: sw = 20, tw = 10 and t = 3
            // read column sx + 6. A gap gets column 0 as a valid index for the gather, and its
            // pixel is cleared afterwards.
            const int64_t column = t < 0 ? 0 : sx + (sw == tw ? t : sw * t / tw);
            m_columnMap[j] = uint32_t(std::clamp<int64_t>(column, 0, pw - 1));
        }
        const BlendRowFunction blend = PictureRowBlend(item.blendMode);
        m_colourRow.Resize(columns);
        for (int32_t i = area.y0; i < area.y1; ++i)
        {
            const int64_t t = tileIndex(i, tileY, th, item.tileSpacingY);
            if (t < 0)
                continue;
            const int64_t row = std::clamp<int64_t>(sy + (sh == th ? t : sh * t / th), 0, ph - 1);
            GatherPictureRow(*picture, uint32_t(row), m_columnMap.Data(), columns, m_colourRow.Data());
            // Replaces the placeholder pixels read for the gaps with transparent ones.
            for (uint64_t j = 0; j < columns; ++j)
                if (m_positionRow[j] != 0)
                    m_colourRow[j] = 0;
            blend(surface.pixels + uint64_t(i) * surface.pitch + uint64_t(area.x0) * 4, m_colourRow.Data(), columns);
        }
    }

    // Draws one SVG picture, from a cached raster if the item allows it and the raster is small
    // enough, otherwise straight onto the surface. Both ways start at the same snapped position.
    // The negated size tests also reject NaN.
    void ImagePainter::DrawSVGItem(const paint::PaintItem& item, float ox, float oy)
    {
        if (item.svgPicture.Get() == nullptr || !(item.rect.width > 0) || !(item.rect.height > 0))
            return;
        const Surface surface = CurrentSurface();
        const int32_t lx = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originX;
        const int32_t ly = m_layers.IsEmpty() ? 0 : m_layers[m_layers.Count() - 1].originY;
        const PixelBox clip = SurfaceClip(surface, lx, ly);
        if (clip.IsEmpty())
            return;
        const int32_t px = PictureSnap(double(item.rect.x) - ox - lx);
        const int32_t py = PictureSnap(double(item.rect.y) - oy - ly);
        const float m = item.scale > 0 ? item.scale : 1.0f;
        const svg::Picture& picture = *item.svgPicture;

        if (item.rasterCache)
            if (const vyr::graphics::Image* raster = CachedSVGRaster(picture, item.rect.width, item.rect.height, m))
            {
                // The raster may be a fraction of a pixel larger than the item, because its size
                // is rounded up. The sums are made in 64 bits before they are limited to the clip.
                const PixelBox drawn{std::max(px, clip.x0), std::max(py, clip.y0),
                                     int32_t(std::min<int64_t>(int64_t(px) + raster->Width(), clip.x1)),
                                     int32_t(std::min<int64_t>(int64_t(py) + raster->Height(), clip.y1))};
                if (drawn.IsEmpty())
                    return;
                GrowDirtyRect(drawn.x0, drawn.y0, drawn.x1, drawn.y1);
                for (int32_t y = drawn.y0; y < drawn.y1; ++y)
                    CompositePremultipliedRow(surface.pixels + uint64_t(y) * surface.pitch + uint64_t(drawn.x0) * 4,
                                              raster->Row(uint32_t(y - py)) + uint64_t(drawn.x0 - px) * 4,
                                              uint64_t(drawn.x1 - drawn.x0), 1.0f);
                return;
            }

        graphics::PixelTarget target;
        target.data = surface.pixels;
        target.stride = surface.pitch;
        target.width = surface.width;
        target.height = surface.height;
        Matrix2D matrix;
        matrix.a = m;
        matrix.d = m;
        matrix.e = px;
        matrix.f = py;
        // The matrix multiplies by m, so the size is passed divided by m: an item 200 pixels wide
        // at scale 2 is laid out 100 units wide.
        svg::PaintTree(picture, target, core::Rect<int>{clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0},
                       matrix, item.rect.width / m, item.rect.height / m);
        // The tree was given the whole clip to paint in, not the item's rectangle, so the whole
        // clip is marked.
        GrowDirtyRect(clip.x0, clip.y0, clip.x1, clip.y1);
    }

    // Returns the picture rendered at the given size, from the cache where possible. Sizes over
    // the side limit are reduced in proportion, so the returned image can be smaller than
    // requested: 8192 by 2048 becomes 4096 by 1024.
    const vyr::graphics::Image* ImagePainter::SVGImageAtSize(const svg::Picture& picture, uint32_t width,
                                                             uint32_t height)
    {
        if (width > svgTileSideLimit || height > svgTileSideLimit)
        {
            const double factor = double(svgTileSideLimit) / double(std::max(width, height));
            width = std::max<uint32_t>(1, uint32_t(double(width) * factor));
            height = std::max<uint32_t>(1, uint32_t(double(height) * factor));
        }
        width = std::clamp<uint32_t>(width, 1, svgTileSideLimit);
        height = std::clamp<uint32_t>(height, 1, svgTileSideLimit);
        ++m_svgAge;
        // Pictures are matched by address, not by content. Sizes up to 4096 are exact as floats,
        // so comparing them for equality is reliable.
        for (SVGRasterEntry& entry : m_svgTiles)
            if (entry.picture.Get() == &picture && entry.width == float(width) && entry.height == float(height))
            {
                entry.age = m_svgAge;
                return entry.image.Get();
            }
        if (m_svgTiles.Count() >= svgTileCacheEntries)
            RemoveSVGEntry(m_svgTiles, OldestSVGEntry(m_svgTiles));
        SVGRasterEntry entry;
        entry.picture = paint::SVGPictureRef(const_cast<svg::Picture*>(&picture));
        entry.width = float(width);
        entry.height = float(height);
        entry.image = core::MakePtr<vyr::graphics::Image>();
        picture.Render(width, height, *entry.image);
        entry.age = m_svgAge;
        // Taken before the entry is moved into the array. The image is held through a pointer, so
        // moving the entry does not change the image's address.
        const vyr::graphics::Image* image = entry.image.Get();
        m_svgTiles.PushBack(static_cast<SVGRasterEntry&&>(entry));
        return image;
    }

    // Returns a raster of the picture for an item of this size and scale, or null if the size is
    // not positive or the raster would exceed the item limit. DrawSVGItem paints directly on null.
    const vyr::graphics::Image* ImagePainter::CachedSVGRaster(const svg::Picture& picture, float width, float height,
                                                              float scale)
    {
        const double w = std::ceil(double(width));
        const double h = std::ceil(double(height));
        // Computed in double, so huge sizes cannot overflow before they are compared with the
        // limit.
        if (!(w > 0) || !(h > 0) || w * h * 4 > double(svgRasterItemBytes))
            return nullptr;
        const uint32_t pixelWidth = uint32_t(w);
        const uint32_t pixelHeight = uint32_t(h);
        ++m_svgAge;
        // The key holds the unrounded size, since the layout depends on it: widths 100.2 and 100.5
        // both need 101 pixels but get separate entries.
        for (SVGRasterEntry& entry : m_svgRasters)
            if (entry.picture.Get() == &picture && entry.width == width && entry.height == height &&
                entry.scale == scale)
            {
                entry.age = m_svgAge;
                return entry.image.Get();
            }
        const uint64_t bytes = uint64_t(pixelWidth) * pixelHeight * 4;
        // One raster is at most an eighth of the total, so the loop ends with enough room, at the
        // latest once the cache is empty.
        while (!m_svgRasters.IsEmpty() && bytes + m_svgRasterBytes > svgRasterCacheBytes)
        {
            const uint64_t oldest = OldestSVGEntry(m_svgRasters);
            const SVGRasterEntry& victim = m_svgRasters[oldest];
            // Subtracts the same width times height times four that was added on insertion, and
            // does so before the removal overwrites the slot that victim refers to.
            m_svgRasterBytes -= uint64_t(victim.image->Width()) * victim.image->Height() * 4;
            RemoveSVGEntry(m_svgRasters, oldest);
        }
        SVGRasterEntry entry;
        entry.picture = paint::SVGPictureRef(const_cast<svg::Picture*>(&picture));
        entry.width = width;
        entry.height = height;
        entry.scale = scale;
        entry.image = core::MakePtr<vyr::graphics::Image>(vyr::graphics::PixelFormat::R8G8B8A8, pixelWidth,
                                                          pixelHeight);
        // The raster must start fully transparent, because it is composited over the surface later
        // and unpainted pixels have to let it show through.
        std::memset(entry.image->Pixels(), 0, entry.image->ByteCount());
        graphics::PixelTarget target;
        target.data = entry.image->Pixels();
        target.stride = entry.image->Pitch();
        target.width = int32_t(pixelWidth);
        target.height = int32_t(pixelHeight);
        // No offset is set here. The position is applied when the raster is composited, so an item
        // that moves can reuse its entry.
        Matrix2D matrix;
        matrix.a = scale;
        matrix.d = scale;
        svg::PaintTree(picture, target, core::Rect<int>{0, 0, int32_t(pixelWidth), int32_t(pixelHeight)}, matrix,
                       width / scale, height / scale);
        entry.age = m_svgAge;
        const vyr::graphics::Image* image = entry.image.Get();
        m_svgRasters.PushBack(static_cast<SVGRasterEntry&&>(entry));
        m_svgRasterBytes += bytes;
        return image;
    }
}
