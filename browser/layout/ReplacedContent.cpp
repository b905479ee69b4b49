/*
 * Decides which elements are laid out as replaced content, works out their natural size and ratio,
 * and makes their boxes. MayBeReplacedElement is the cheap test by name, which IsReplacedElement
 * narrows with what the image source knows. ReplacedContentOf then fills the record that
 * MakeReplacedBox puts on the box. GeneratedImageContent fills the same kind of record for a
 * picture that has no element, and both share one sizing routine for SVG.
 */
#include "browser/dom/Element.h"
#include "browser/layout/BoxTree.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"

namespace browser::layout
{
    namespace
    {
        constexpr uint8_t kReplacedPositionAbsolute = 2;
        constexpr uint8_t kReplacedPositionFixed = 3;

        const dom::Element* ReplacedElementOf(const style::StyledNode& node) noexcept
        {
            if (node.kind != 0 || node.node == nullptr || node.node->nodeType != dom::ElementNodeType)
                return nullptr;
            return static_cast<const dom::Element*>(node.node);
        }

        // An svg nested directly in SVG content is part of the outer picture and is refused. One
        // inside an HTML div within a foreignObject counts again, because only the immediate
        // parent is looked at.
        bool IsOutermostSvg(const dom::Element& element) noexcept
        {
            if (element.namespaceId != dom::SVGNamespace || !element.localName.View().Equals("svg"))
                return false;
            const dom::Node* parent = element.parent;
            return parent == nullptr || parent->nodeType != dom::ElementNodeType ||
                   static_cast<const dom::Element*>(parent)->namespaceId != dom::SVGNamespace;
        }

        // Leading white space and one plus sign are skipped, and reading stops at the first
        // character that is not a digit: " +12px" gives 12, "0" gives 0, while "-5" and "abc" give
        // the fallback.
        uint32_t CanvasDimension(const dom::Element& element, core::StringView name, uint32_t fallback) noexcept
        {
            // A non-negative integer; anything unreadable keeps the default.
            const core::StringView value = element.GetAttribute(name);
            if (value.Begin() == nullptr)
                return fallback;
            const char* cursor = value.Begin();
            const char* const end = value.End();
            while (cursor != end && (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\f' ||
                                     *cursor == '\r'))
                ++cursor;
            if (cursor != end && *cursor == '+')
                ++cursor;
            if (cursor == end || *cursor < '0' || *cursor > '9')
                return fallback;
            // The 64-bit total is capped after each digit, so multiplying by ten cannot overflow
            // and a very long number ends at 0x7FFFFFFF instead of wrapping round.
            uint64_t result = 0;
            for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor)
                result = std::min<uint64_t>(result * 10 + static_cast<uint64_t>(*cursor - '0'), 0x7FFFFFFF);
            return static_cast<uint32_t>(result);
        }

        // An SVG picture's own width and height, else its viewBox ratio (no size then), else
        // 300 x 150; the density divides what the document gave or derived.
        void SizeFromSVGPicture(const svg::Picture& svgPicture, float density, ReplacedContent& record)
        {
            record.svgPicture = &svgPicture;
            // Zero stands for no ratio. The picture's own sizes come first, but only when both are
            // given and positive; otherwise a usable viewBox decides.
            float ratio = 0;
            if (svgPicture.widthGiven && svgPicture.heightGiven && svgPicture.width > 0 && svgPicture.height > 0)
                ratio = svgPicture.width / svgPicture.height;
            else if (svgPicture.hasViewBox && svgPicture.viewBox.width > 0 && svgPicture.viewBox.height > 0)
                ratio = svgPicture.viewBox.width / svgPicture.viewBox.height;
            record.hasIntrinsicRatio = ratio > 0;
            record.hasIntrinsicSize = 1;
            // These flags mark the sides that came from the document, directly or through the
            // ratio, and so are divided by the density at the end. Width 200 with a 100 x 50
            // viewBox derives height 100, and density 2 makes that 100 x 50. Without a ratio the
            // height would stay at the default 150, undivided.
            bool widthGiven = false;
            bool heightGiven = false;
            float width = 300;
            float height = 150;
            if (svgPicture.widthGiven)
            {
                width = svgPicture.width;
                widthGiven = true;
                if (svgPicture.heightGiven)
                {
                    height = svgPicture.height;
                    heightGiven = true;
                }
                else if (ratio > 0)
                {
                    height = width / ratio;
                    heightGiven = true;
                }
            }
            else if (svgPicture.heightGiven)
            {
                height = svgPicture.height;
                heightGiven = true;
                if (ratio > 0)
                {
                    width = height * ratio;
                    widthGiven = true;
                }
            }
            else if (ratio > 0)
            {
                // With only a ratio, the two fields carry its proportions and not a size: a 400 x
                // 100 viewBox is stored as 4 by 1. Readers must check hasIntrinsicSize before
                // taking them as lengths.
                record.hasIntrinsicSize = 0;
                width = ratio;
                height = 1;
            }
            record.intrinsicWidth = widthGiven ? width / density : width;
            record.intrinsicHeight = heightGiven ? height / density : height;
        }
    }

    bool IsReplacedElement(const style::StyledNode& node, ImageSource* images)
    {
        // Only what MayBeReplacedElement allows, so that the two never disagree: the box tree
        // skips the picture check of elements it rules out.
        if (!MayBeReplacedElement(node))
            return false;
        // Not null here, since MayBeReplacedElement has already refused nodes without an element.
        const dom::Element* element = ReplacedElementOf(node);
        if (element->IsHTML("img") || element->IsHTML("video") || element->IsHTML("iframe") ||
            element->IsHTML("canvas") || element->IsHTML("embed"))
            return true;
        // An image input without a picture is not replaced, so the answer can change once its
        // picture is there.
        if (element->IsHTML("input"))
            return element->InputType().Equals("image") && images != nullptr && images->PictureOf(*element) != nullptr;
        if (element->IsHTML("object"))
            return images != nullptr && (images->PictureOf(*element) != nullptr || images->IsKnown(*element));
        // Only an svg in the SVG namespace is left by now.
        return IsOutermostSvg(*element);
    }

    // Deliberately wider than IsReplacedElement: every input and nested svg passes. It must stay a
    // superset, because a name accepted only by IsReplacedElement would be turned away by its
    // first check.
    bool MayBeReplacedElement(const style::StyledNode& node) noexcept
    {
        const dom::Element* element = ReplacedElementOf(node);
        if (element == nullptr)
            return false;
        if (element->namespaceId == dom::SVGNamespace)
            return element->localName.View().Equals("svg");
        return element->IsHTML("img") || element->IsHTML("video") || element->IsHTML("iframe") ||
               element->IsHTML("canvas") || element->IsHTML("embed") || element->IsHTML("input") ||
               element->IsHTML("object");
    }

    // Sources are tried in order: an SVG picture, a raster picture, the canvas attributes, then
    // 300 x 150 without a ratio. An element that matches none, such as an img the image source
    // does not know, gets the record with its defaults.
    ReplacedContent ReplacedContentOf(const style::StyledNode& node, ImageSource* images)
    {
        ReplacedContent record;
        const dom::Element* element = ReplacedElementOf(node);
        if (element == nullptr)
            return record;
        PictureHandle picture = images != nullptr ? images->PictureOf(*element) : nullptr;
        const svg::Picture* svgPicture = images != nullptr ? images->SVGPictureOf(node) : nullptr;
        float density = images != nullptr ? images->DensityOf(*element) : 1.0f;
        // Written as a negation so that NaN is replaced as well as zero and negative values; the
        // density is a divisor below.
        if (!(density > 0))
            density = 1;
        if (svgPicture != nullptr)
        {
            SizeFromSVGPicture(*svgPicture, density, record);
            return record;
        }
        if (picture != nullptr)
        {
            uint32_t width = 0;
            uint32_t height = 0;
            images->PictureSize(picture, width, height);
            record.picture = picture;
            record.intrinsicWidth = static_cast<float>(width) / density;
            record.intrinsicHeight = static_cast<float>(height) / density;
            record.hasIntrinsicSize = 1;
            record.hasIntrinsicRatio = 1;
            return record;
        }
        if (element->IsHTML("canvas"))
        {
            const uint32_t width = CanvasDimension(*element, "width", 300);
            const uint32_t height = CanvasDimension(*element, "height", 150);
            record.intrinsicWidth = static_cast<float>(width);
            record.intrinsicHeight = static_cast<float>(height);
            record.hasIntrinsicSize = 1;
            // A canvas with a zero side keeps its size but has no ratio, which could not be
            // divided out.
            record.hasIntrinsicRatio = width != 0 && height != 0;
            return record;
        }
        const core::StringView name = element->localName.View();
        if (name.Equals("video") || name.Equals("iframe") || name.Equals("canvas") || name.Equals("embed") ||
            (images != nullptr && images->IsKnown(*element)) || IsOutermostSvg(*element))
        {
            record.intrinsicWidth = 300;
            record.intrinsicHeight = 150;
            record.hasIntrinsicSize = 1;
        }
        return record;
    }

    // No element means no density, so sizes are taken at 1. Unlike the SVG path of
    // ReplacedContentOf, the picture handle is recorded for SVG too.
    ReplacedContent GeneratedImageContent(PictureHandle picture, ImageSource& images)
    {
        // Sized as any replaced element is: an SVG by its own sizes or ratio (an SVG with only a
        // viewBox fills the width its box gives it), a raster picture by its pixels.
        ReplacedContent record;
        if (const svg::Picture* svgPicture = images.SVGPictureForPicture(picture))
            SizeFromSVGPicture(*svgPicture, 1, record);
        else
        {
            uint32_t width = 0;
            uint32_t height = 0;
            images.PictureSize(picture, width, height);
            record.intrinsicWidth = static_cast<float>(width);
            record.intrinsicHeight = static_cast<float>(height);
            record.hasIntrinsicSize = 1;
            record.hasIntrinsicRatio = 1;
        }
        record.picture = picture;
        return record;
    }

    core::Ptr<LayoutBox> MakeReplacedBox(const style::StyledNode& node, ImageSource* images,
                                         const ReplacedContent& record, bool blockify)
    {
        const style::ComputedStyle& style = node.style;
        const uint8_t display = style.display;
        // Floated, absolutely or fixed positioned and blockified content gets a block container
        // whatever its display value; the rest becomes an inline box.
        const bool block = display == 1 || display == 5 || display == 7 || blockify ||
                           style.position == kReplacedPositionAbsolute || style.position == kReplacedPositionFixed ||
                           style.cssFloat != 0;
        core::Ptr<LayoutBox> box =
            core::MakePtr<LayoutBox>(block ? BoxKind::BlockContainer : BoxKind::Inline, node.style.Get(), false);
        box->SetSource(&node, node.node);
        box->SetReplaced(record);
        box->backgroundPictures = ResolveBackgroundPictures(node, images);
        if (images != nullptr && !style.borderImage.source.IsEmpty())
            box->borderImagePicture = images->PictureForUrl(style.borderImage.source.View());
        return box;
    }
}
