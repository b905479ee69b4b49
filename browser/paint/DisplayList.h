#pragma once

// browser::paint::DisplayList: the recorded drawing of one page view. Items
// are kept in painting order; clips, layers, masks and transforms are
// brackets of a push item and its pop. Beside the items the list keeps the
// hit regions that hit testing reads, the transform records that
// push-transform items name, and the recording state (origin offset, clip
// stack, open transform scopes) that the recording operations maintain so
// that callers record in local coordinates.
//
// Coordinates are 32-bit floats in CSS pixels until Scale turns them into
// device pixels. Colours are straight RGBA with R in the low byte.
//
// Failures: growing an array raises core::OutOfMemory and the list keeps
// what it had; an item being added is destroyed with its strings and SVG
// picture reference. Nothing else throws. Lists are moved, never copied;
// a finished list is read-only and may be read from another thread.

#include "browser/css/Matrix3D.h"

#include "core/Array.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::dom
{
    class Node;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    class TextMeasurer;
    struct TextInkReach;
}

namespace browser::svg
{
    class Picture;
}

namespace browser::paint
{
    using PaintRect = core::Rect<float>;

    // The counting of SVG render trees held by items: an atomic count on the
    // picture itself, taken and dropped where the picture's type is known.
    struct SVGPictureCounter
    {
        static void AddRef(svg::Picture* picture) noexcept;
        static void Release(svg::Picture* picture) noexcept;
    };
    using SVGPictureRef = core::RCPtr<svg::Picture, SVGPictureCounter>;

    struct RoundedRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        // top-left, top-right, bottom-right, bottom-left; horizontal then vertical.
        float radii[8] = {};

        PaintRect Rect() const noexcept { return {x, y, width, height}; }
        // Some corner has both radii above 0.
        bool IsRounded() const noexcept;
        // Half-open in the rectangle, then outside no rounded corner's ellipse.
        bool Contains(float px, float py) const noexcept;
        void Scale(float factor) noexcept;
        friend bool operator==(const RoundedRect& a, const RoundedRect& b) noexcept;
    };

    enum class ItemKind : uint8_t
    {
        FillRect = 0,
        TextRun = 1,
        Image = 2,
        Gradient = 3,
        PushClip = 4,
        PopClip = 5,
        FillRoundedRect = 6,
        Ring = 7,
        BoxShadow = 8,
        PushLayer = 9,
        PopLayer = 10,
        PushClippedContent = 11,
        PushMask = 12,
        PopMask = 13,
        StyledLine = 14,
        SVGPicture = 15,
        PushTransform = 16,
        PopTransform = 17,
    };

    struct GradientStop
    {
        uint32_t colour = 0xff000000;
        // A length along the gradient line or ray; never scaled for conic gradients.
        float position = 0;
        // This entry is a colour transition hint, not a stop.
        uint8_t hint = 0;
        // The colour in the item's colour space (used when interpolating in it).
        double components[4] = {};
    };

    struct FilterOp
    {
        // 0 blur, 1 brightness, 2 contrast, 3 drop-shadow, 4 grayscale,
        // 5 hue-rotate, 6 invert, 7 opacity, 8 saturate, 9 sepia.
        uint8_t kind = 0;
        float amount = 0;
        float offsetX = 0;
        float offsetY = 0;
        float blur = 0;
        uint32_t colour = 0;
    };

    struct PaintItem
    {
        ItemKind kind = ItemKind::FillRect;
        PaintRect rect;
        uint32_t colour = 0xff000000;
        core::String text;
        float textOriginX = 0;
        float textOriginY = 0;
        float fontSize = 0;
        // 0 until first scaled, then the size the run was laid out at.
        float layoutFontSize = 0;
        float scale = 1;
        uint8_t rasterCache = 0;
        int32_t fontWeight = 400;
        uint8_t fontStyle = 0;
        core::String fontFamily;
        // The style's font-kerning: 2 (none) draws without the font's kerning.
        uint8_t fontKerning = 0;
        float letterSpacing = 0;
        float wordSpacing = 0;
        // How far a text run's glyphs may reach from its origin on the baseline (above, below) and
        // past its rectangle and origin (left, right), as its measurer tells when it is recorded;
        // inkKnown 0: taken to lie within about an em of its rectangle.
        uint8_t inkKnown = 0;
        float inkAbove = 0;
        float inkBelow = 0;
        float inkLeft = 0;
        float inkRight = 0;
        // 2 dotted, 4 wavy, anything else dashed.
        uint8_t lineStyle = 0;
        float lineThickness = 0;
        const vyr::graphics::Image* picture = nullptr;
        uint8_t tiled = 0;
        float tileOriginX = 0;
        float tileOriginY = 0;
        float tileWidth = 0;
        float tileHeight = 0;
        float tileSpacingX = 0;
        float tileSpacingY = 0;
        // In picture pixels; used when width and height are above 0.
        PaintRect sourceRect;
        SVGPictureRef svgPicture;
        float gradientAngle = 180;
        core::Array<GradientStop> stops;
        // 0 linear, 1 radial, 2 conic.
        uint8_t gradientShape = 0;
        uint8_t repeating = 0;
        float gradientCentreX = 0;
        float gradientCentreY = 0;
        float gradientRadiusX = 0;
        float gradientRadiusY = 0;
        uint8_t interpolateInSpace = 0;
        uint8_t colourSpace = 1;
        RoundedRect outer;
        RoundedRect inner;
        // top, right, bottom, left.
        uint32_t sideColours[4] = {0xff000000, 0xff000000, 0xff000000, 0xff000000};
        float blur = 0;
        uint8_t inset = 0;
        float opacity = 1;
        uint8_t blendMode = 0;
        uint8_t fixed = 0;
        uint8_t fixedBackground = 0;
        uint64_t transformIndex = 0;
        core::Array<FilterOp> filters;

        PaintItem() noexcept = default;
        PaintItem(const PaintItem& other) = default;
        PaintItem(PaintItem&& other) noexcept = default;
        PaintItem& operator=(const PaintItem& other) = default;
        PaintItem& operator=(PaintItem&& other) noexcept = default;
        ~PaintItem() = default;

        // Every field back to its default.
        static void Init(PaintItem& item) noexcept;

        // Floats compare with ==, so a NaN field makes items unequal; the SVG
        // picture compares by identity.
        friend bool operator==(const PaintItem& a, const PaintItem& b) noexcept;

        // Into a space scaled by factor (list units to device pixels).
        void Scale(float factor) noexcept;
        // Moves every absolute position (rectangle, text origin, tile origin, shapes).
        void Offset(float dx, float dy) noexcept;

        // The rectangle the item may draw into, with a margin for anti-aliasing;
        // none for an SVG picture drawn without its raster cache.
        core::Optional<PaintRect> VisualBounds() const noexcept;
        // The rectangle a text run's glyphs may paint (TextRunInkBounds).
        PaintRect TextInkBounds() const noexcept;
    };

    // The rectangle the glyphs of a text run in rect, its origin on the baseline at (originX,
    // baselineY), may paint: rect grown by the font size, and as far as the ink reaches (null: not
    // known) beyond that.
    PaintRect TextRunInkBounds(const PaintRect& rect, float originX, float baselineY, float fontSize,
                               const layout::TextInkReach* ink) noexcept;

    struct HitRegion
    {
        RoundedRect shape;
        core::Optional<PaintRect> clip;
        dom::Node* target = nullptr;
        uint8_t fixed = 0;
        // 1-based transform record, 0 for list space.
        uint64_t transform = 0;
        // Set on the region of an inline svg element's content box (the shape): hit tests ask the
        // render tree which of its elements lie under the point, in its viewport space, which is
        // list space scaled by svgScale.
        SVGPictureRef svgPicture;
        float svgScale = 1;
    };

    struct TransformRecord
    {
        Matrix3D matrix;
        Matrix3D inverse;
        uint8_t invertible = 0;
        PaintRect bounds;
        core::Optional<PaintRect> clip;
        // 1-based enclosing record, 0 for none.
        uint64_t parent = 0;
    };

    struct TransformScope
    {
        uint64_t itemCount = 0;
        float originX = 0;
        float originY = 0;
        core::Array<core::Vector2<float>> originStack;
        core::Array<PaintRect> clipStack;
        uint64_t currentTransform = 0;
    };

    // What the paint phase hands to DisplayList::Gradient.
    struct GradientDescription
    {
        uint8_t shape = 0;
        uint8_t repeating = 0;
        float angle = 180;
        float centreX = 0;
        float centreY = 0;
        float radiusX = 0;
        float radiusY = 0;
        uint8_t interpolateInSpace = 0;
        uint8_t colourSpace = 1;
    };

    // A list's hit regions, shared between the list and the copies hit testing keeps of it: a page
    // keeps its painted regions for input while the list itself goes to be drawn, and a copy of
    // them cost a second array (two regions an element, 214 MiB for a million elements). A holder
    // copies them before it changes them.
    struct SharedHitRegions final : core::detail::AtomicCountedRecord
    {
        core::Array<HitRegion> regions;
    };

    class DisplayList
    {
    public:
        DisplayList() noexcept = default;
        DisplayList(const DisplayList&) = delete;
        DisplayList& operator=(const DisplayList&) = delete;
        DisplayList(DisplayList&& other) noexcept = default;
        DisplayList& operator=(DisplayList&& other) noexcept = default;
        ~DisplayList() = default;

        const core::Array<PaintItem>& Items() const noexcept { return m_items; }
        const core::Array<HitRegion>& HitRegions() const noexcept;
        const core::Array<TransformRecord>& Transforms() const noexcept { return m_transforms; }
        // Recording state, for the paint phase and tests.
        const core::Array<PaintRect>& ClipStack() const noexcept { return m_clipStack; }
        core::Vector2<float> Origin() const noexcept { return {m_originX, m_originY}; }
        uint64_t CurrentTransform() const noexcept { return m_currentTransform; }

        // Drawing items, in the caller's coordinates (the origin offset is added).
        void FillRect(const PaintRect& rect, uint32_t colour, uint8_t blendMode = 0);
        // With a measurer, the run keeps how far its glyphs' ink may reach (TextMeasurer::TextInk).
        void TextRun(float originX, float baselineY, const PaintRect& rect, core::StringView text,
                     const style::ComputedStyle& style, float extraWordSpacing, const uint32_t* colour,
                     layout::TextMeasurer* measurer = nullptr);
        void Image(const PaintRect& destination, const vyr::graphics::Image* picture, const PaintRect& source,
                   uint8_t blendMode = 0);
        void Gradient(const PaintRect& rect, float tileOriginX, float tileOriginY, float tileWidth, float tileHeight,
                      const GradientDescription& description, const core::Array<GradientStop>& stops,
                      bool fixedBackground, float tileSpacingX, float tileSpacingY);
        void FillRoundedRect(const RoundedRect& shape, uint32_t colour, uint8_t blendMode = 0);
        void Ring(const RoundedRect& outer, const RoundedRect& inner, const uint32_t sideColours[4]);
        // blur is the standard deviation (half the CSS blur radius).
        void BoxShadow(const RoundedRect& shadow, const RoundedRect& box, uint32_t colour, float blur, bool inset);
        void SVGPicture(const PaintRect& rect, const SVGPictureRef& picture, bool rasterCache);

        // Brackets and state.
        void PushClip(const PaintRect& rect);
        void PushRoundedClip(const RoundedRect& shape);
        // Clips to the ring between two rounded rectangles.
        void PushRingClip(const RoundedRect& outer, const RoundedRect& inner);
        void PopClip();
        void PushLayer(float opacity);
        void PushFilterLayer(core::Array<FilterOp>&& filters);
        void PopLayer();
        void PushTransform(const Matrix3D& matrix);
        void PopTransform();
        void PushOrigin(float x, float y);
        void PopOrigin();
        void DropLastItem();
        void AddItem(PaintItem&& item);
        void AddHitRegion(const RoundedRect& shape, dom::Node* target);
        // The region of an svg element's content box, whose render tree finds the elements hit.
        void AddSVGHitRegion(const PaintRect& content, SVGPictureRef picture, dom::Node* target);

        // The items, hit regions and transform records as they stand, each once and unchanged (the
        // recording state starts empty); for a list that outlives its paint.
        DisplayList Copy() const;
        // The hit regions and transform records alone, as Copy keeps them: what hit testing walks
        // after the paint, without a second copy of every paint item.
        DisplayList HitTestCopy() const;

        // Merging another list (a nested frame's, or a copy of hit-test data).
        void AppendList(const DisplayList& source, float offsetX, float offsetY, float scrollX, float scrollY);
        uint64_t AppendTransforms(const DisplayList& source, float offsetX, float offsetY, float scrollX,
                                  float scrollY);
        void AppendHitRegions(const DisplayList& source, float offsetX, float offsetY, bool keepFixed, uint64_t base,
                              float scrollX, float scrollY);

        // Into device pixels: items, hit regions and transform records (not the recording state).
        void Scale(float factor);

        // Maps a list-space point into the local space of the 1-based transform
        // record; false when a clip on the way excludes it or a matrix cannot
        // be inverted there.
        bool MapToTransform(uint64_t index, float& x, float& y) const noexcept;

        // Marks the items and hit regions from these indexes on as fixed (not scrolled with the page).
        void MarkFixed(uint64_t firstItem, uint64_t firstRegion) noexcept;

        // Unrecorded items for hand-made lists: appended as they are.
        void AppendRaw(PaintItem&& item) { m_items.PushBack(static_cast<PaintItem&&>(item)); }

    private:
        void PushClipStack(const PaintRect& rect);
        // The hit regions to change: this list's own, copied first when another holds them too.
        core::Array<HitRegion>& MutableHitRegions();
        PaintRect GroupBounds(uint64_t first) const noexcept;

        core::Array<PaintItem> m_items;
        core::RCPtr<SharedHitRegions> m_hitRegions;
        core::Array<TransformRecord> m_transforms;
        core::Array<PaintRect> m_clipStack;
        float m_originX = 0;
        float m_originY = 0;
        core::Array<core::Vector2<float>> m_originStack;
        uint64_t m_currentTransform = 0;
        core::Array<TransformScope> m_transformScopes;
    };

    // Rectangle intersection as the clip stack keeps it: empty results keep
    // the larger x and y with width and height 0.
    PaintRect IntersectClip(const PaintRect& top, const PaintRect& rect) noexcept;
}
