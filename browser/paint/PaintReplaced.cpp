/*
 * Paints the content of replaced boxes into the context's display list: form controls, raster and
 * SVG pictures, media cues and nested frames. PaintReplaced picks one path by what the box
 * carries, and the picture path is wrapped in a rounded clip when the border radii call for one.
 * Pictures are sized by the style's objectFit number, placed by its object position and clipped to
 * the content box. Clips pushed on the list nest, so a push here needs its matching pop before the
 * function that made it returns.
 */
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/media/ShowingCue.h"
#include "browser/paint/CueLayout.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/RenderTree.h"

#include "vyr/graphics/Image.h"

#include <cmath>

namespace browser::paint
{
    using layout::LayoutBox;

    namespace
    {
        // The 0.001 slack absorbs float rounding, since a picture scaled to the content width can
        // come out a hair wider and would otherwise get a needless clip.
        bool ReplacedInside(const PaintRect& placed, const PaintRect& content) noexcept
        {
            return placed.x >= content.x - 0.001f && placed.y >= content.y - 0.001f &&
                   placed.x + placed.width <= content.x + content.width + 0.001f &&
                   placed.y + placed.height <= content.y + content.height + 0.001f;
        }

        // The position is resolved against the free space left on each axis. That space is
        // negative when the picture is larger than the box: a width of 800 in a box of 200 passes
        // -600.
        PaintRect PlaceWithObjectPosition(const style::ComputedStyle& style, const PaintRect& content, float w,
                                          float h)
        {
            return {content.x + style.objectPositionX.Resolve(content.width - w),
                    content.y + style.objectPositionY.Resolve(content.height - h), w, h};
        }

        void PaintReplacedPicture(PaintContext& context, const style::ComputedStyle& style,
                                  const vyr::graphics::Image* picture, const PaintRect& content)
        {
            const float W = float(picture->Width());
            const float H = float(picture->Height());
            // A local copy, because value 4 is rewritten below into 3 or 1 before the size is
            // worked out.
            uint8_t fit = style.objectFit;
            float w = content.width;
            float h = content.height;
            // A picture with a zero side skips the scaling, which would divide by zero, and keeps
            // the content box's size.
            if (W > 0 && H > 0)
            {
                // Value 4 keeps the natural size when the picture fits on both axes and otherwise
                // shrinks it as value 1 does. A 400x100 picture in a 200x200 box is too wide, so
                // it becomes value 1 and is drawn at 200x100.
                if (fit == 4)
                    fit = W <= content.width && H <= content.height ? 3 : 1;
                if (fit == 1 || fit == 2)
                {
                    const float sx = content.width / W;
                    const float sy = content.height / H;
                    // The smaller scale keeps the whole picture inside the box, the larger one
                    // fills the box and spills over. For 400x100 in 200x200 the scales are 0.5 and
                    // 2, giving 200x100 or 800x200.
                    const float scale = fit == 1 ? std::fmin(sx, sy) : std::fmax(sx, sy);
                    w = W * scale;
                    h = H * scale;
                }
                else if (fit == 3)
                {
                    w = W;
                    h = H;
                }
            }
            const PaintRect placed = PlaceWithObjectPosition(style, content, w, h);
            // The clip is recorded just for a picture that reaches outside the box, which large
            // sizes and object positions can both cause.
            const bool clip = !ReplacedInside(placed, content);
            if (clip)
                context.list->PushClip(content);
            context.list->Image(placed, picture, {}, style.mixBlendMode);
            if (clip)
                context.list->PopClip();
        }

        // Tells an svg element that starts its own SVG tree from other boxes with an SVG picture.
        // Just the direct parent is looked at, so an svg whose parent is an HTML element counts as
        // outermost even if SVG lies further up.
        bool IsOutermostSVGElement(const LayoutBox& box) noexcept
        {
            if (box.anonymous)
                return false;
            const dom::Node* node = box.Node();
            if (node == nullptr || !dom::IsElement(node))
                return false;
            const dom::Element* element = static_cast<const dom::Element*>(node);
            if (element->namespaceId != dom::SVGNamespace || !element->localName.View().Equals("svg"))
                return false;
            const dom::Node* parent = node->parent;
            return parent == nullptr || !dom::IsElement(parent) ||
                   static_cast<const dom::Element*>(parent)->namespaceId != dom::SVGNamespace;
        }

        void PaintInlineSVG(PaintContext& context, const LayoutBox& box, const PaintRect& content)
        {
            // The reference counts through the picture itself, which needs a mutable pointer;
            // hence the const_cast on the box's const one.
            const SVGPictureRef picture(const_cast<svg::Picture*>(box.replaced.svgPicture));
            const style::ComputedStyle& style = *box.style;
            DisplayList& list = *context.list;
            if (IsOutermostSVGElement(box))
            {
                auto unclipped = [](uint8_t overflow) { return overflow == 0 || overflow == 3; };
                // One clipping axis is enough to clip to the whole content rectangle; overflow
                // values 0 and 3 count as unclipped.
                const bool clip = !(unclipped(style.overflowX) && unclipped(style.overflowY));
                if (clip)
                    list.PushClip(content);
                list.SVGPicture(content, picture, false);
                // The shapes take pointer input by their own pointer-events, whatever the svg
                // element's box does.
                if (picture && content.width > 0 && content.height > 0)
                    list.AddSVGHitRegion(content, picture, const_cast<dom::Node*>(box.Node()));
                if (clip)
                    list.PopClip();
                return;
            }
            const svg::IntrinsicSize intrinsic = picture->IntrinsicSize();
            // Zero stands for no ratio. The picture's own width and height come first, then the
            // ratio layout stored on the box; without either, the sizes below fall back to the
            // content box.
            float ratio = 0;
            if (intrinsic.hasWidth && intrinsic.hasHeight && intrinsic.width > 0 && intrinsic.height > 0)
                ratio = intrinsic.width / intrinsic.height;
            else if (box.replaced.hasIntrinsicRatio && box.replaced.intrinsicHeight > 0)
                ratio = box.replaced.intrinsicWidth / box.replaced.intrinsicHeight;
            float containW = content.width, containH = content.height;
            float coverW = content.width, coverH = content.height;
            if (ratio > 0)
            {
                // True when the picture is at least as wide in proportion as the box, so that
                // width limits the contained size and height the covering one. With ratio 1 in a
                // 200x100 box it is false: contained is 100x100, covering is 200x200. The fmax
                // keeps the division away from zero.
                const bool wide = ratio >= content.width / std::fmax(content.height, 0.000001f);
                containW = wide ? content.width : content.height * ratio;
                containH = wide ? content.width / ratio : content.height;
                coverW = wide ? content.height * ratio : content.width;
                coverH = wide ? content.height : content.width / ratio;
            }
            float naturalW;
            float naturalH;
            // The natural size fills a missing side from the ratio, or from the content box if
            // there is none. A width of 50 with ratio 2 gives 50x25.
            if (intrinsic.hasWidth && intrinsic.hasHeight)
            {
                naturalW = intrinsic.width;
                naturalH = intrinsic.height;
            }
            else if (intrinsic.hasWidth)
            {
                naturalW = intrinsic.width;
                naturalH = ratio > 0 ? intrinsic.width / ratio : content.height;
            }
            else if (intrinsic.hasHeight)
            {
                naturalH = intrinsic.height;
                naturalW = ratio > 0 ? intrinsic.height * ratio : content.width;
            }
            else if (ratio > 0)
            {
                // With a ratio but no lengths, the natural size is the contained one, so objectFit
                // values 1, 3 and 4 all draw the same.
                naturalW = containW;
                naturalH = containH;
            }
            else
            {
                naturalW = content.width;
                naturalH = content.height;
            }
            float w = content.width, h = content.height;
            switch (style.objectFit)
            {
            case 1:
                w = containW;
                h = containH;
                break;
            case 2:
                w = coverW;
                h = coverH;
                break;
            case 3:
                w = naturalW;
                h = naturalH;
                break;
            case 4:
                // Takes the smaller of the natural and contained sizes. In a 200x100 box with
                // ratio 1, contained is 100x100: a natural 50x50 stays as it is, a natural 300x300
                // shrinks to 100x100.
                if (containW >= naturalW && containH >= naturalH)
                {
                    w = naturalW;
                    h = naturalH;
                }
                else
                {
                    w = containW;
                    h = containH;
                }
                break;
            default:
                break;
            }
            // Clipped without testing whether the picture fits, unlike the raster path.
            list.PushClip(content);
            list.SVGPicture(PlaceWithObjectPosition(style, content, w, h), picture, true);
            list.PopClip();
        }

        // The text-track cues over a video or audio element, in its ::cue style.
        void PaintMediaCues(PaintContext& context, const LayoutBox& box, const PaintRect& content)
        {
            if (context.cues == nullptr || context.measurer == nullptr || box.anonymous || box.style == nullptr)
                return;
            const dom::Node* node = box.Node();
            if (node == nullptr || !dom::IsElement(node))
                return;
            const dom::Element& element = *static_cast<const dom::Element*>(node);
            if (element.namespaceId != dom::HTMLNamespace ||
                !(element.localName.View().Equals("video") || element.localName.View().Equals("audio")))
                return;
            const style::StyledNode* styled = box.styledNode;
            // The cue style is kept on the styled node; without one no cue is drawn, whatever is
            // showing.
            if (styled == nullptr || styled->Rare().cue.Get() == nullptr)
                return;
            const core::Array<media::ShowingCue>* cues = context.cues->ShowingCues(element);
            if (cues == nullptr || cues->IsEmpty())
                return;
            const style::ComputedStyle& cueStyle = styled->Rare().cue->style;
            // A cue font size equal to the element's own counts as not set. The size is then 5% of
            // the content height, but at least 1: a height of 360 gives 18.
            const bool ownFontSize = cueStyle.fontSize != box.style->fontSize;
            const float fontSize = ownFontSize ? cueStyle.fontSize : std::fmax(1.0f, content.height * 0.05f);
            core::Array<CueLine> lines;
            LayOutCues(cues, {content.x, content.y, content.width, content.height}, cueStyle, ownFontSize,
                       context.measurer, lines);
            if (lines.IsEmpty())
                return;
            DisplayList& list = *context.list;
            list.PushClip(content);
            const style::Rgba background = cueStyle.backgroundColor;
            const uint32_t colour = cueStyle.color.Packed();
            style::ComputedStyle runStyle;
            for (const CueLine& line : lines)
            {
                // The background is filled before the line's runs so that the text lies on top,
                // and is skipped at zero alpha.
                if (background.a != 0)
                    list.FillRect({line.x, line.y, line.width, line.height}, background.Packed());
                for (const CueTextRun& run : line.runs)
                {
                    // Derived again from the cue style for each run, so that bold or italic set
                    // for one run does not carry over to the next.
                    style::InheritedStyle(runStyle, &cueStyle);
                    runStyle.fontSize = fontSize;
                    if (run.bold)
                        runStyle.fontWeight = 700;
                    if (run.italic)
                        runStyle.fontStyle = 1;
                    list.TextRun(run.x, run.baselineY, {run.x, line.y, run.width, line.height}, run.text.View(),
                                 runStyle, 0, nullptr, context.measurer);
                    // The underline starts a tenth of the font size below the baseline and is a
                    // fourteenth of it thick, at least 1. At size 28 that is 2.8 below and 2
                    // thick.
                    if (run.underline)
                        list.FillRect({run.x, run.baselineY + 0.1f * fontSize, run.width,
                                       std::fmax(1.0f, fontSize / 14)},
                                      colour);
                }
            }
            list.PopClip();
        }

        // The frame is painted into a list of its own first, so a frame that declines or records
        // nothing leaves no clip or entry in the outer list.
        void PaintNestedFrame(PaintContext& context, const LayoutBox& box)
        {
            if (context.frames == nullptr || box.anonymous || !IsVisibleStyle(box.style))
                return;
            const dom::Node* node = box.Node();
            const PaintRect content = ToPaintRect(box.content);
            if (node == nullptr || !dom::IsElement(node) || !(content.width > 0 && content.height > 0))
                return;
            DisplayList scratch;
            core::Vector2<float> scroll;
            if (!context.frames->PaintFrame(*static_cast<const dom::Element*>(node), scratch, scroll))
                return;
            // A frame with hit regions but no items is still appended, so that it can take pointer
            // input.
            if (scratch.Items().IsEmpty() && scratch.HitRegions().IsEmpty())
                return;
            // No PopClip follows the clip pushed below; PushClipEntry and PopClipEntry must stay
            // paired around it and the appended list.
            PushClipEntry(context, nullptr);
            const RoundedRect radii = ResolveBorderRadii(*box.style, ToPaintRect(box.BorderRect()));
            // The radii belong to the border box, so the shape is inset by border plus padding to
            // reach the content box. A border of 2 and padding of 8 inset that side by 10.
            if (radii.IsRounded())
                context.list->PushRoundedClip(InsetRoundedRect(
                    radii, box.border.top + box.padding.top, box.border.right + box.padding.right,
                    box.border.bottom + box.padding.bottom, box.border.left + box.padding.left));
            else
                context.list->PushClip(content);
            context.list->AppendList(scratch, content.x, content.y, scroll.x, scroll.y);
            PopClipEntry(context, false);
        }
    }

    // The order of the tests decides: a form control ends here even when it is not painted, then
    // come pictures, and a box with neither is tried as a nested frame.
    void PaintReplaced(PaintContext& context, LayoutBox& box)
    {
        if (box.replaced.isFormControl)
        {
            if (context.controls != nullptr && IsVisibleStyle(box.style))
                context.controls->PaintControl(box, *context.list);
            return;
        }
        const vyr::graphics::Image* picture = static_cast<const vyr::graphics::Image*>(box.replaced.picture);
        if (picture != nullptr || box.replaced.svgPicture != nullptr)
        {
            const PaintRect content = ToPaintRect(box.content);
            // Written as a negated comparison so that a NaN size is turned away too.
            if (!(content.width > 0 && content.height > 0) || !IsVisibleStyle(box.style))
                return;
            const RoundedRect radii = ResolveBorderRadii(*box.style, ToPaintRect(box.BorderRect()));
            const bool rounded = radii.IsRounded();
            if (rounded)
                context.list->PushRoundedClip(InsetRoundedRect(
                    radii, box.border.top + box.padding.top, box.border.right + box.padding.right,
                    box.border.bottom + box.padding.bottom, box.border.left + box.padding.left));
            // The SVG picture wins if a box has both kinds.
            if (box.replaced.svgPicture != nullptr)
                PaintInlineSVG(context, box, content);
            else
            {
                PaintReplacedPicture(context, *box.style, picture, content);
                // Painted after the picture so that the cues lie over it, and before the pop so
                // that rounded corners cut them too.
                PaintMediaCues(context, box, content);
            }
            if (rounded)
                context.list->PopClip();
            return;
        }
        PaintNestedFrame(context, box);
    }
}
