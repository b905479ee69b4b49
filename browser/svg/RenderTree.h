#pragma once

// The SVG render tree: a counted, immutable Picture holding a tree of nodes
// (groups, shapes, images) and the records its nodes share (gradients, clip
// paths, masks, filters), built once from a document and then only read, so
// that a finished Picture may be painted on another thread while the main
// thread keeps references to it.
//
// Nodes point to the shared records but never own them; the Picture's
// tables do. Lengths in the tree are user units or percentages, resolved
// against the current viewport when the tree is painted. Building a record
// raises core::OutOfMemory only; nothing here validates its numbers.

#include "browser/css/SvgValues.h"
#include "browser/graphics/GradientStop.h"
#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/Path.h"

#include "core/Array.h"

#include <atomic>
#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace browser::dom
{
    class Element;
}

namespace browser::svg
{
    struct Gradient;
    struct ClipPath;
    struct Mask;
    struct Filter;

    constexpr uint8_t kUserSpaceOnUse = 0;
    constexpr uint8_t kObjectBoundingBox = 1;

    inline Length PercentLength(float percent) noexcept { return Length{percent, LengthUnit::Percent}; }

    // Fill or stroke of a shape (the style's paint is style::SVGPaint): 0 none, 1 colour, 2 gradient.
    struct Paint
    {
        uint8_t kind = 0;
        // R, G, B, A bytes (straight).
        uint8_t colour[4] = {0, 0, 0, 255};
        const Gradient* gradient = nullptr;
        float opacity = 1;
    };

    enum class NodeKind : uint8_t
    {
        Group = 0,
        Shape = 1,
        Image = 2,
    };

    struct Node
    {
        NodeKind kind = NodeKind::Group;
        Matrix2D transform;
        float opacity = 1;
        const ClipPath* clipPath = nullptr;
        const Mask* mask = nullptr;
        const Filter* filter = nullptr;
        // The element the node stands for, only compared and handed back by hit tests; null for
        // the nodes of a use element's instance, which answer as their use element.
        const dom::Element* element = nullptr;
        // The element's pointer-events code (0 auto ... 10 bounding-box, as the style stores it).
        uint8_t pointerEvents = 0;

        explicit Node(NodeKind k) noexcept : kind(k) {}
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        virtual ~Node() = default;
    };

    struct Group final : Node
    {
        core::Array<Node*> children;
        // Set on the group of a use element: children go at transform · translate(x, y).
        Length offsetX;
        Length offsetY;
        uint8_t hasViewport = 0;
        Length viewportX;
        Length viewportY;
        Length viewportWidth = PercentLength(100);
        Length viewportHeight = PercentLength(100);
        uint8_t hasViewBox = 0;
        Rect viewBox;
        PreserveAspectRatio aspect;
        uint8_t clipToViewport = 0;

        Group() noexcept : Node(NodeKind::Group) {}
        ~Group() override;
        // Takes ownership of the child (it is destroyed with the group, also
        // when appending fails).
        void AddChild(Node* child);
    };

    enum class ShapeKind : uint8_t
    {
        Path = 0,
        Rect = 1,
        Circle = 2,
        Ellipse = 3,
        Line = 4,
    };

    struct Shape final : Node
    {
        ShapeKind shapeKind = ShapeKind::Path;
        graphics::PathBuilder path;
        // rect x, y, width, height; circle cx, cy, r; ellipse cx, cy, rx, ry; line x1, y1, x2, y2.
        Length geometry[4];
        Length rx;
        Length ry;
        uint8_t rxAuto = 0;
        uint8_t ryAuto = 0;
        // 0: paints nothing, though its geometry still serves clip paths and bounding boxes.
        uint8_t visible = 1;
        Paint fill;
        uint8_t fillRule = 0;
        Paint stroke;
        Length strokeWidth{1, LengthUnit::None};
        uint8_t lineCap = 0;
        uint8_t lineJoin = 0;
        float miterLimit = 4;
        core::Array<Length> dashArray;
        Length dashOffset;
        uint8_t clipRule = 0;

        Shape() noexcept : Node(NodeKind::Shape) {}

        // The geometry in the shape's own user space, percentages against the
        // viewport size; false when there is nothing to draw.
        bool BuildPath(float viewportWidth, float viewportHeight, graphics::PathBuilder& out) const;
    };

    struct ImageNode final : Node
    {
        // R8G8B8A8 with straight alpha; not owned.
        const vyr::graphics::Image* picture = nullptr;
        Length x;
        Length y;
        Length width;
        Length height;
        uint8_t widthAuto = 1;
        uint8_t heightAuto = 1;
        PreserveAspectRatio aspect;
        uint8_t visible = 1;

        ImageNode() noexcept : Node(NodeKind::Image) {}

        // Where the picture goes in user space; an auto side follows the
        // picture's size or keeps its aspect ratio to the other side.
        Rect Placement(float viewportWidth, float viewportHeight) const noexcept;
    };

    struct Gradient
    {
        // 0 linear, 1 radial.
        uint8_t kind = 0;
        uint8_t units = kObjectBoundingBox;
        Matrix2D transform;
        // 0 pad, 1 reflect, 2 repeat.
        uint32_t spread = 0;
        Length x1 = PercentLength(0);
        Length y1 = PercentLength(0);
        Length x2 = PercentLength(100);
        Length y2 = PercentLength(0);
        Length cx = PercentLength(50);
        Length cy = PercentLength(50);
        Length r = PercentLength(50);
        Length fx = PercentLength(50);
        Length fy = PercentLength(50);
        Length fr = PercentLength(0);
        core::Array<graphics::GradientStop> stops;
    };

    struct ClipPath
    {
        uint8_t units = kUserSpaceOnUse;
        Matrix2D transform;
        core::Array<Shape*> children;
        // The clip-path of the clipPath element itself.
        const ClipPath* clipPath = nullptr;

        ClipPath() = default;
        ClipPath(const ClipPath&) = delete;
        ClipPath& operator=(const ClipPath&) = delete;
        ~ClipPath();
        void AddChild(Shape* child);
    };

    struct Mask
    {
        uint8_t maskUnits = kObjectBoundingBox;
        uint8_t contentUnits = kUserSpaceOnUse;
        Length x = PercentLength(-10);
        Length y = PercentLength(-10);
        Length width = PercentLength(120);
        Length height = PercentLength(120);
        Group content;
    };

    // kind 0 default, 1 SourceGraphic, 2 SourceAlpha, 3 an input without a
    // source here, 4 the result of the primitive at index.
    struct FilterInput
    {
        uint8_t kind = 0;
        uint64_t index = 0;
    };

    struct TransferFunction
    {
        // 0 identity, 1 table, 2 discrete, 3 linear, 4 gamma.
        uint8_t type = 0;
        core::Array<float> table;
        float slope = 1;
        float intercept = 0;
        float amplitude = 1;
        float exponent = 1;
        float offset = 0;
    };

    enum class FilterType : uint8_t
    {
        Blend = 0,
        ColorMatrix = 1,
        ComponentTransfer = 2,
        Composite = 3,
        DropShadow = 4,
        Flood = 5,
        GaussianBlur = 6,
        Merge = 7,
        Offset = 8,
        Turbulence = 9,
    };

    struct FilterPrimitive
    {
        FilterType type = FilterType::Blend;
        FilterInput in;
        FilterInput in2;
        core::Array<FilterInput> mergeInputs;
        uint8_t xGiven = 0;
        uint8_t yGiven = 0;
        uint8_t widthGiven = 0;
        uint8_t heightGiven = 0;
        Length x;
        Length y;
        Length width;
        Length height;
        uint8_t linearRGB = 1;
        // R in the low byte.
        uint32_t floodColour = 0xff000000u;
        float floodOpacity = 1;
        float dx = 0;
        float dy = 0;
        float stdDeviationX = 0;
        float stdDeviationY = 0;
        float colourMatrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
        float baseFrequencyX = 0;
        float baseFrequencyY = 0;
        int32_t octaves = 1;
        float seed = 0;
        uint8_t stitchTiles = 0;
        uint8_t fractalNoise = 0;
        // 0 over, 1 in, 2 out, 3 atop, 4 xor, 5 lighter, 6 arithmetic.
        uint8_t compositeOperator = 0;
        float k1 = 0;
        float k2 = 0;
        float k3 = 0;
        float k4 = 0;
        // The mix-blend-mode codes, 0 normal to 15 luminosity.
        uint8_t blendMode = 0;
        TransferFunction transfer[4];
    };

    struct Filter
    {
        uint8_t filterUnits = kObjectBoundingBox;
        uint8_t primitiveUnits = kUserSpaceOnUse;
        Length x = PercentLength(-10);
        Length y = PercentLength(-10);
        Length width = PercentLength(120);
        Length height = PercentLength(120);
        core::Array<FilterPrimitive> primitives;
    };

    // The size a picture asks for, with flags for the sides it really gives.
    struct IntrinsicSize
    {
        float width = 300;
        float height = 150;
        uint8_t hasWidth = 0;
        uint8_t hasHeight = 0;
    };

    // The counted holder of one render tree and of the records its nodes share.
    class Picture
    {
    public:
        Group root;
        core::Array<Gradient*> gradients;
        core::Array<ClipPath*> clipPaths;
        core::Array<Mask*> masks;
        core::Array<Filter*> filters;
        core::Array<vyr::graphics::Image*> images;
        uint8_t widthGiven = 0;
        uint8_t heightGiven = 0;
        float width = 0;
        float height = 0;
        uint8_t hasViewBox = 0;
        Rect viewBox;
        PreserveAspectRatio aspect;
        // Painted over the viewport before the content; R, G, B, A bytes.
        uint8_t background[4] = {0, 0, 0, 0};

        Picture(const Picture&) = delete;
        Picture& operator=(const Picture&) = delete;

        // 300 x 150 unless the outermost element gives a size or a viewBox ratio.
        svg::IntrinsicSize IntrinsicSize() const noexcept;
        // Replaces out with a new straight-alpha R8G8B8A8 image of the picture at that size.
        void Render(uint32_t width, uint32_t height, vyr::graphics::Image& out) const;

        void AddRef() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }
        // Drops one reference; the last destroys the picture and everything it owns.
        void Release() noexcept;

        // Each takes ownership of the record (destroying it when appending fails) and returns it.
        Gradient* Adopt(Gradient* record);
        ClipPath* Adopt(ClipPath* record);
        Mask* Adopt(Mask* record);
        Filter* Adopt(Filter* record);
        vyr::graphics::Image* Adopt(vyr::graphics::Image* record);

    private:
        friend Picture* NewPicture();
        Picture() = default;
        ~Picture();

        std::atomic<uint32_t> m_count{1};
    };

    // An empty picture with a count of 1: no size, no viewBox, xMidYMid meet.
    Picture* NewPicture();
}
