#pragma once

// browser::graphics::ImagePainter: the software rasteriser of display lists.
// Paint walks a recorded browser::paint::DisplayList in order and draws its
// items into a premultiplied R8G8B8A8 image: rectangles, rounded rectangles,
// rings, styled lines, gradients, pictures, text runs from cached glyphs and
// box shadows, straight into the target or the top layer, with a stack of
// integer clip rectangles and a stack of offscreen layers for rounded clips,
// opacity groups and clip-by-mask pairs.
//
// Lists need not be balanced: pops without a push do nothing, pushes left
// open are closed after the walk. SVG pictures are drawn by the SVG renderer,
// directly or through two caches of rasters. Transformed groups are drawn into a buffer at about device
// resolution and resampled through their matrix; groups outside the clip,
// with singular matrices or empty bounds are skipped with their items.
//
// Failures: a target that is not R8G8B8A8 raises core::InvalidArgument
// before anything is drawn; growing a buffer raises core::OutOfMemory and
// abandons the paint. One painter is used by one thread at a time.

#include "browser/graphics/BoxBlur.h"
#include "browser/graphics/GradientSegment.h"
#include "browser/paint/DisplayList.h"
#include "vyr/video/VideoCompositor.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::graphics
{
    class FontCache;
    class GlyphCache;
    struct Glyph;

    // An integer rectangle of pixels, right and bottom exclusive.
    struct PixelBox
    {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;

        bool IsEmpty() const noexcept { return x1 <= x0 || y1 <= y0; }
    };

    // A rectangle of target pixels to repaint.
    struct UpdateRect
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    // Anti-aliased coverage of a rounded rectangle over whole pixels: exact
    // area for straight edges, 4 x 4 samples inside the corner boxes.
    class RoundedRectCoverage
    {
    public:
        explicit RoundedRectCoverage(const paint::RoundedRect& shape) noexcept;

        float PixelCoverage(int32_t px, int32_t py) const noexcept;
        // Coverage of columns [first, end) of one row into out; returns the run
        // [runStart, runEnd) of columns whose coverage is the row's constant
        // vertical coverage (possibly empty).
        void RowRun(int32_t row, int32_t& runStart, int32_t& runEnd, float& vertical) const noexcept;
        // The 4 x 4 samples of a pixel inside the shape, bit (i * 4 + j) for row i, column j: sample
        // (px + 0.125 + 0.25 j, py + (i + 0.5) / 4) as SampleInside places it.
        uint32_t SampleMask(int32_t px, int32_t py) const noexcept;
        // Whether one point is inside: within the box, and inside the ellipse of the first rounded
        // corner (top-left, top-right, bottom-right, bottom-left) it lies beyond in both directions.
        bool SampleInside(float sx, float sy) const noexcept;

        // The pixels of the rounded corners' boxes (0 when no corner is rounded).
        uint64_t CornerPixelCount() const noexcept;
        // Masks of the corner boxes' pixels kept in storage that outlives this coverage: each
        // rounded corner's box row by row, in corner order, CornerPixelCount() slots, a slot not
        // yet worked out holding MaskNotWorkedOut. SampleMask then reads and fills them.
        static constexpr uint32_t MaskNotWorkedOut = 0xFFFFFFFFu;
        void KeepMasksIn(uint32_t* masks) noexcept;
        // The pixel box of a rounded corner (0 top-left to 3 bottom-left); false for a square corner.
        bool CornerBox(int corner, PixelBox& out) const noexcept
        {
            out = m_cornerBox[corner];
            return m_rounded[corner];
        }

        int32_t columnsBegin = 0;
        int32_t columnsEnd = 0;
        int32_t rowsBegin = 0;
        int32_t rowsEnd = 0;

    private:
        uint32_t WorkOutSampleMask(int32_t px, int32_t py) const noexcept;

        uint32_t* m_keptMasks = nullptr;
        uint64_t m_keptStart[4] = {};
        float m_left = 0;
        float m_top = 0;
        float m_right = 0;
        float m_bottom = 0;
        int32_t m_fullBegin = 0;
        int32_t m_fullEnd = 0;
        bool m_rounded[4] = {};
        float m_centreX[4] = {};
        float m_centreY[4] = {};
        float m_radiusX[4] = {};
        float m_radiusY[4] = {};
        PixelBox m_cornerBox[4];
    };

    // The colour of positions along a gradient: one segment per stop from
    // the second on, a hint and the stop after it sharing one segment.
    class GradientSampler
    {
    public:
        // The item must hold at least one stop.
        explicit GradientSampler(const paint::PaintItem& item);

        // A straight colour; positions outside the stops take the end colours.
        uint32_t ColourAt(float position) noexcept;
        void ColoursAt(const float* positions, uint64_t count, uint32_t* out) noexcept;

    private:
        struct Segment
        {
            uint64_t start = 0;
            uint64_t end = 0;
            float length = 0;
            bool hinted = false;
            float hintRatio = 0;
            float hintExponent = 1;
            GradientSegment colours;
        };

        uint64_t SegmentFor(float position) noexcept;

        const paint::PaintItem& m_item;
        core::Array<Segment> m_segments; // index 0 unused
        uint64_t m_last = 0;
        uint64_t m_current = 1;
    };

    // The remainder of a by b in [0, b), safe for huge and non-finite values. A value already
    // within (-b, b), as a gradient's positions in their first tile are, is answered inline.
    float WrapPositiveBeyond(float a, float b) noexcept;
    inline float WrapPositive(float a, float b) noexcept
    {
        if (b > 0 && b < 1e30f && -b < a && a < b)
        {
            if (a + b < b)
                return a + b;
            if (a + b < 2 * b)
                return a;
            return 0;
        }
        return WrapPositiveBeyond(a, b);
    }

    class ImagePainter
    {
    public:
        struct Surface
        {
            uint8_t* pixels = nullptr;
            uint64_t pitch = 0;
            int32_t width = 0;
            int32_t height = 0;
        };

        struct Layer
        {
            Surface surface;
            int32_t originX = 0;
            int32_t originY = 0;
            paint::RoundedRect outer;
            paint::RoundedRect inner;
            bool hasInner = false;
            float opacity = 1;
            float blur = 0;
            core::Array<paint::FilterOp> filters;
            bool isLayer = false;
            bool isMask = false;
            bool isGroup = false;
            bool ownsClip = false;
            bool hasHoleMask = false;
            uint64_t clipDepth = 0;
        };

        struct TransformGroup
        {
            Matrix3D device;
            Matrix3D inverse;
            uint64_t layerCount = 0;
            core::Array<PixelBox> belowClips;
            float scale = 1;
        };

        struct LayerBuffer
        {
            core::Array<uint8_t> pixels;
            uint64_t pitch = 0;
            PixelBox dirty;
            // Holes punched for live images composited directly: only the alpha bytes are used.
            core::Array<uint8_t> holes;
            uint64_t holePitch = 0;
            PixelBox holeDirty;
        };

        // A live image left to the compositor: its quad (top-left, top-right,
        // bottom-right, bottom-left, x then y) and visible rectangle in target
        // pixels, and the part of the picture it shows.
        struct DirectImage
        {
            const vyr::graphics::Image* source = nullptr;
            float quad[8] = {};
            paint::PaintRect sourceRect;
            UpdateRect visible;
        };

        // The sample masks of a rounded box's corners, kept while whole paints draw the box again
        // at the same place, and dropped after two whole paints without it, as the shadow maps
        // are (RoundedRectCoverage::KeepMasksIn).
        struct CornerMaskEntry
        {
            paint::RoundedRect shape;
            core::Array<uint32_t> masks;
            uint64_t paintCount = 0;
        };

        struct ShadowCacheEntry
        {
            paint::RoundedRect shape;
            float blur = 0;
            uint8_t inset = 0;
            PixelBox bounds;
            core::Array<float> map;
            uint64_t age = 0;
            uint64_t paintCount = 0;
        };

        // A rasterised SVG picture: whole-pixel tiles (scale 1, straight pixels)
        // or SVG items (premultiplied pixels at a scale).
        struct SVGRasterEntry
        {
            paint::SVGPictureRef picture;
            float width = 0;
            float height = 0;
            float scale = 1;
            core::Ptr<vyr::graphics::Image> image;
            uint64_t age = 0;
        };

        struct EffectCacheEntry
        {
            float blur = 0;
            core::Array<paint::FilterOp> filters;
            int32_t width = 0;
            int32_t height = 0;
            core::Array<uint8_t> input;
            core::Array<uint8_t> output;
            uint64_t age = 0;
            uint64_t paintCount = 0;
        };

        // A null glyph cache makes the painter create and own one.
        ImagePainter(FontCache* fontCache, GlyphCache* glyphCache);
        ImagePainter(const ImagePainter&) = delete;
        ImagePainter& operator=(const ImagePainter&) = delete;
        ~ImagePainter();

        // Pictures to draw in place of others (canvas copies), set by the view
        // painter for the jobs that follow; the table is borrowed.
        struct Substitution
        {
            const vyr::graphics::Image* key = nullptr;
            const vyr::graphics::Image* replacement = nullptr;
        };
        void SetSubstitutionTable(const core::Array<Substitution>* table) noexcept { m_substitutions = table; }

        // Live pictures (video frames) drawn in place of their key image: the
        // frame is converted into the entry's image only when the generation
        // cell does not hold the entry's generation. The table is borrowed and
        // its images and cells belong to the view painter.
        struct LiveEntry
        {
            const vyr::graphics::Image* key = nullptr;
            vyr::g2d::VideoFrameRef frame;
            uint64_t generation = 0;
            vyr::graphics::Image* converted = nullptr;
            uint64_t* generationCell = nullptr;
        };
        void SetLiveTable(const core::Array<LiveEntry>* table) noexcept { m_liveTable = table; }

        // With the switch on, image items of live pictures that nothing above
        // blends with are not drawn: a transparent hole is left in their place
        // and Overlays lists them after each whole-view paint.
        void SetDirectComposition(bool on) noexcept { m_directOn = on; }
        const core::Array<DirectImage>& Overlays() const noexcept { return m_overlays; }
        // The sorted indexes of the image items that may be composited directly.
        static core::Array<uint64_t> FindDirectImages(const paint::DisplayList& list,
                                                      const core::Array<const vyr::graphics::Image*>& liveKeys);

        // The font cache text runs are drawn with (the view painter's clone).
        void SetFontCache(FontCache* fontCache) noexcept { m_fontCache = fontCache; }

        // Partial paints of a list whose only changing content is a substituted
        // picture restore the pixels below it instead of drawing them again.
        void SetSnapshotSwitch(bool on) noexcept { m_snapshotOn = on; }
        // Drops the saved pixels (the view changed in ways the key does not cover).
        void ForgetSnapshot() noexcept;

        // Paints the list into the target (whole, or only the update
        // rectangle x, y, width, height in target pixels). Items move by
        // -scroll unless they are fixed.
        void Paint(const paint::DisplayList& list, vyr::graphics::Image& target, float scrollX, float scrollY,
                   const UpdateRect* update);

    private:
        struct Snapshot
        {
            const paint::DisplayList* list = nullptr;
            PixelBox rect;
            float scrollX = 0;
            float scrollY = 0;
            uint64_t index = 0;
            core::Array<uint8_t> pixels;
        };

        // The first item from which a partial paint must draw: the first
        // substituted picture, or the outermost group open around it.
        uint64_t SnapshotResumeIndex(const paint::DisplayList& list) const noexcept;
        void WalkItem(const paint::PaintItem& item, float ox, float oy);
        PixelBox TopClip() const noexcept;
        Surface CurrentSurface() noexcept;
        // The top clip in the surface's pixels, intersected with the surface.
        PixelBox SurfaceClip(const Surface& surface, int32_t layerX, int32_t layerY) const noexcept;
        void GrowDirtyRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept;

        void PushClipItem(const paint::PaintItem& item, float ox, float oy);
        void PopClipItem();
        void PushLayer(PixelBox box, const paint::RoundedRect& outer, const paint::RoundedRect* inner, float opacity,
                       bool isLayer);
        void PopLayer();
        void PopMaskLayer();

        void FillRect(float x, float y, float width, float height, uint32_t colour, uint8_t blendMode);
        void FillRoundedRect(const paint::PaintItem& item, float ox, float oy);
        void DrawRing(const paint::PaintItem& item, float ox, float oy);
        void DrawStyledLine(const paint::PaintItem& item, float ox, float oy);
        void DrawGradient(const paint::PaintItem& item, float ox, float oy);
        // False when the group is culled and its items are to be skipped.
        bool PushTransformGroup(const paint::TransformRecord& record, float ox, float oy);
        void PopTransformGroup();
        void PushEffectLayer(const paint::PaintItem& item, float ox, float oy);
        // Blur and filters of a popped layer, over its dirty rectangle grown by their reach.
        void ApplyLayerEffects(const Surface& surface, float blur, const core::Array<paint::FilterOp>& filters,
                               PixelBox& dirty);
        void BlurLayer(const Surface& surface, float blur, PixelBox& dirty);
        void FilterLayer(const Surface& surface, const core::Array<paint::FilterOp>& filters, PixelBox& dirty);
        void ApplyFilterList(const Surface& surface, const core::Array<paint::FilterOp>& filters);
        void DropShadow(const Surface& surface, const paint::FilterOp& operation);
        void GaussianBlur(const Surface& surface, float deviation);
        // The picture to draw for an item's image key: a substitution, a live frame or the key itself.
        const vyr::graphics::Image* ResolveImage(const vyr::graphics::Image* key);
        bool IsChangingPicture(const vyr::graphics::Image* key) const noexcept;
        void DrawImage(const paint::PaintItem& item, float ox, float oy);
        void DrawTiledImage(const paint::PaintItem& item, float ox, float oy);
        // One row of picture pixels through a column map, straight RGBA.
        void GatherPictureRow(const vyr::graphics::Image& picture, uint32_t sourceRow, const uint32_t* columns,
                              uint64_t count, uint32_t* out) const;
        void DrawSVGItem(const paint::PaintItem& item, float ox, float oy);
        // A straight-alpha raster of the picture at a whole-pixel size (at most
        // 4096 a side), kept for tiles.
        const vyr::graphics::Image* SVGImageAtSize(const svg::Picture& picture, uint32_t width, uint32_t height);
        // A premultiplied raster of an SVG item at a size and scale; null past 4 MiB of pixels.
        const vyr::graphics::Image* CachedSVGRaster(const svg::Picture& picture, float width, float height,
                                                    float scale);
        void DrawBoxShadow(const paint::PaintItem& item, float ox, float oy);
        // Gives the coverage of a box the masks kept for it, made when there is room.
        void KeepCornerMasks(const paint::RoundedRect& shape, RoundedRectCoverage& coverage);
        // The blurred coverage at the wanted bounds' top-left, and its row length.
        const float* CachedShadowAlphaMap(const paint::RoundedRect& shape, float blur, bool inset,
                                          const PixelBox& full, const PixelBox& wanted, uint64_t& rowLength);
        void DrawTextRun(const paint::PaintItem& item, float ox, float oy);
        void DrawGlyphs(const Surface& surface, const paint::PaintItem& item, uint32_t colour, float originX,
                        float originY, const PixelBox& clip);
        // Blends one glyph mask with its top-left at the pen plus the glyph's
        // offsets; the placed, clipped rectangle joins drawn.
        static void BlendGlyph(const Surface& surface, const Glyph& glyph, int32_t penColumn, int32_t baselineRow,
                               uint32_t colour, const PixelBox& clip, PixelBox& drawn) noexcept;

        struct PendingOverlay
        {
            const vyr::graphics::Image* source = nullptr;
            double quad[8] = {};
            paint::PaintRect sourceRect;
            PixelBox visible;
            uint64_t layerCount = 0;
            uint64_t groupCount = 0;
        };

        bool IsDirectItem(uint64_t index) const noexcept;
        void PaintDirectImage(const paint::PaintItem& item, float ox, float oy);
        void PrepareHoleMask(uint64_t depth);
        void MarkHole(uint64_t depth, int32_t x, int32_t y, float coverage);
        // Below a popped layer (the layer already removed from the stack).
        void PunchHoles(const Layer& layer, uint64_t depth);
        void CarryHolesThroughGroup(const Layer& layer, uint64_t depth, const TransformGroup& group);
        static void ScalePixel(uint8_t* pixel, float factor) noexcept;
        void CollectOverlays();

        FontCache* m_fontCache = nullptr;
        GlyphCache* m_glyphCache = nullptr;
        core::Ptr<GlyphCache> m_ownedGlyphCache;
        Surface m_target;
        core::Array<PixelBox> m_clipStack;
        core::Array<Layer> m_layers;
        core::Array<LayerBuffer> m_layerBuffers;
        core::Array<TransformGroup> m_groups;
        paint::PaintItem m_scaledItem;
        // Bytes of group buffers made in this paint; past the budget, groups are drawn at lower scales.
        uint64_t m_groupBytes = 0;
        core::Array<CornerMaskEntry> m_cornerMasks;
        core::HashMap<uint64_t, uint64_t> m_cornerMaskIndex;
        uint64_t m_cornerMaskTotal = 0;
        core::Array<ShadowCacheEntry> m_shadowCache;
        uint64_t m_shadowCacheTotal = 0;
        uint64_t m_shadowAge = 0;
        uint64_t m_paintCounter = 0;
        core::Array<float> m_shadowScratch;
        core::Array<EffectCacheEntry> m_effectCache;
        uint64_t m_effectCacheBytes = 0;
        uint64_t m_effectAge = 0;
        core::Array<float> m_blurImage;
        core::Array<uint8_t> m_dropShadowImage;
        BoxBlurScratch m_boxBlurScratch;
        const core::Array<Substitution>* m_substitutions = nullptr;
        const core::Array<LiveEntry>* m_liveTable = nullptr;
        bool m_snapshotOn = false;
        Snapshot m_snapshot;
        core::Array<uint32_t> m_columnMap;
        core::Array<float> m_positionRow;
        core::Array<uint32_t> m_colourRow;
        bool m_directOn = false;
        core::Array<uint64_t> m_directItems;
        uint64_t m_itemIndex = 0;
        core::Array<PendingOverlay> m_pending;
        core::Array<DirectImage> m_overlays;
        core::Array<SVGRasterEntry> m_svgTiles;
        core::Array<SVGRasterEntry> m_svgRasters;
        uint64_t m_svgRasterBytes = 0;
        uint64_t m_svgAge = 0;
    };

    // How far a filter operation spreads pixels, in pixels.
    int32_t FilterOutset(const paint::FilterOp& operation) noexcept;
    // One colour operation on unpremultiplied floats 0 to 1; false for blur,
    // drop-shadow and unknown kinds, which are not colour operations.
    bool ApplyColourFilter(const paint::FilterOp& operation, float& r, float& g, float& b, float& a) noexcept;

    // A straight colour blended into one premultiplied pixel, for every blend mode.
    void BlendColourPixel(uint8_t* pixel, uint32_t colour, uint8_t blendMode) noexcept;
    // A rounded rectangle moved by (-ox, -oy) with its rectangle snapped to whole pixels.
    paint::RoundedRect SnapRoundedRect(const paint::RoundedRect& shape, float ox, float oy) noexcept;
}
