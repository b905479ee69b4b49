#pragma once

// Building SVG render trees from documents: BuildTree turns an outermost
// svg element into a Picture of groups, shapes and images, with the
// gradients, clip paths, masks and filters its nodes name, the instances of
// use elements and the pictures of data: URLs. Styles come from a
// StyleSource; the page's decoded pictures and other documents from the
// optional ImageSource and ExternalSource.
//
// Building does not fail: elements that cannot be styled, have rejected
// geometry, name nothing or fail their conditions contribute nothing.
// Nesting deeper than a fixed depth and use instances beyond a fixed count
// of nodes are cut off so that hostile documents cannot exhaust the stack
// or memory. Only core::OutOfMemory is raised; the partial Picture is then
// released.

#include "browser/css/SvgValues.h"
#include "browser/style/SVGStyle.h"
#include "browser/svg/PictureRef.h"
#include "browser/svg/RenderTree.h"

#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::svg
{
    // Font size, root font size, percentage bases and viewport-unit bases.
    using LengthContext = LengthBases;

    // The style of one element as the render tree reads it.
    struct ShapeStyle
    {
        style::SVGStyle svg;
        // R in the low byte.
        uint32_t color = 0xff000000u;
        uint8_t rendered = 1;
        uint8_t visible = 1;
        float opacity = 1;
        uint8_t overflowVisible = 0;
        uint8_t pointerEvents = 0;
        core::String filterReference;
        LengthContext context;
    };

    class StyleSource
    {
    public:
        virtual ~StyleSource() = default;
        // False when the element cannot be styled.
        virtual bool StyleOf(const dom::Element* element, ShapeStyle& out) = 0;
        // Only styles that are already known.
        virtual bool LookupStyle(const dom::Element* element, ShapeStyle& out) = 0;
    };

    class ImageSource
    {
    public:
        virtual ~ImageSource() = default;
        virtual const vyr::graphics::Image* PictureOf(const dom::Element* element) = 0;
    };

    class ExternalSource
    {
    public:
        virtual ~ExternalSource() = default;
        // The element a reference into another document names, with that document's style source.
        virtual const dom::Element* LoadExternal(core::StringView reference, StyleSource*& styles) = 0;
    };

    // usedReferences is set when any reference was resolved or any image asked
    // for a picture (such pictures may borrow the page's images).
    PictureRef BuildTree(const dom::Element* outermost, StyleSource& styles, ImageSource* images,
                               ExternalSource* external, bool& usedReferences);

    // Attribute readers shared by the SVG code.
    bool LengthAttribute(const dom::Element* element, core::StringView name, const LengthContext& context,
                         Length& inOut);
    float NumberAttribute(const dom::Element* element, core::StringView name, float fallback);
    bool NumberPairAttribute(const dom::Element* element, core::StringView name, float& first, float& second);
    Matrix2D TransformAttribute(const dom::Element* element);
    bool ViewBoxAttributes(const dom::Element* element, uint8_t& hasViewBox, Rect& viewBox,
                           PreserveAspectRatio& aspect);
    core::Optional<core::StringView> HrefOf(const dom::Element* element);
    bool IsShapeElement(const dom::Element* element) noexcept;
    bool IsGradientElement(const dom::Element* element) noexcept;
    bool PassesConditions(const dom::Element* element);

    // The own style with the inheritable values that equal the document
    // parent's taken from the instance parent instead.
    ShapeStyle ReinheritStyle(const ShapeStyle& own, const ShapeStyle& documentParent, const ShapeStyle& instanceParent);

    FilterInput ParseFilterInput(const dom::Element* element, core::StringView name,
                                 const core::HashMap<core::String, uint64_t>& names);
    void ParseTransferFunction(const dom::Element* element, TransferFunction& out);
}
