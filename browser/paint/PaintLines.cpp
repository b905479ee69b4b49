#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;
    using layout::LineBox;
    using layout::LineFragment;

    namespace
    {
        enum : uint32_t
        {
            kDecorationUnderline = 1,
            kDecorationOverline = 2,
            kDecorationLineThrough = 4,
        };

        struct DecorationRecord
        {
            uint32_t kind = 0;
            float x = 0;
            float y = 0;
            float width = 0;
            float height = 0;
            float thickness = 0;
            uint8_t style = 0;
            uint32_t colour = 0;
        };

        bool IsAtomicInlineFragmentBox(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::AtomicInline || box.kind == BoxKind::InlineTable ||
                   (box.kind == BoxKind::Inline && box.isReplaced);
        }

        // Enclosing inline boxes of a fragment, nearest first: an edge fragment's own inline box, then its parents.
        void FragmentChain(const LineFragment& fragment, const LayoutBox& block, core::Array<LayoutBox*>& chain)
        {
            LayoutBox* start = fragment.box;
            if (start == nullptr)
                start = fragment.parent;
            else if (!(start->kind == BoxKind::Inline && !start->isReplaced))
                start = start->parent;
            for (LayoutBox* at = start; at != nullptr && at != &block && at->kind == BoxKind::Inline && !at->isReplaced;
                 at = at->parent)
                chain.PushBack(at);
        }

        void AppendDecorationLine(core::Array<DecorationRecord>& out, DecorationRecord record, float e)
        {
            if (record.style == 1)
            {
                record.style = 0;
                record.height = e;
                DecorationRecord second = record;
                if (record.kind == kDecorationOverline)
                    second.y = record.y - 2 * e;
                else if (record.kind == kDecorationLineThrough)
                {
                    record.y = std::round(record.y - e);
                    second.y = record.y + 2 * e;
                }
                else
                    second.y = record.y + 2 * e;
                out.PushBack(record);
                out.PushBack(second);
                return;
            }
            if (record.style == 4)
            {
                const float band = 3 * e + 2;
                if (record.kind == kDecorationOverline)
                    record.y = record.y + e - band;
                else if (record.kind == kDecorationLineThrough)
                    record.y = std::round(record.y + (e - band) / 2);
                record.height = band;
                out.PushBack(record);
                return;
            }
            record.height = e;
            out.PushBack(record);
        }

        void ResolveDecorationLines(PaintContext& context, const LineFragment& fragment,
                                    const style::ComputedStyle& decorating, const style::ComputedStyle& metricsStyle,
                                    float y0, core::Array<DecorationRecord>& out)
        {
            if (!(metricsStyle.fontSize > 0) || !(fragment.width > 0))
                return;
            const layout::FontMetrics metrics = context.Measurer().FontMetrics(metricsStyle);
            const float size = metricsStyle.fontSize;
            float thickness = size / 10;
            const style::TaggedLP& given = decorating.textDecorationThickness;
            // Thickness kinds: 0 auto, 1 from-font, otherwise a length-percentage of the font size.
            if (given.kind == 1)
                thickness = metrics.hasDecoration && metrics.underlineThickness > 0 ? metrics.underlineThickness
                                                                                    : size / 10;
            else if (given.kind != 0)
                thickness = given.value.Resolve(size);
            const float e = std::fmax(1.0f, std::floor(thickness));
            DecorationRecord record;
            record.x = fragment.x;
            record.width = fragment.width;
            record.thickness = e;
            record.style = decorating.textDecorationStyle;
            record.colour = ResolvePaintColour(decorating, decorating.textDecorationColor);
            const uint32_t lines = decorating.textDecorationLine;
            if (lines & kDecorationUnderline)
            {
                float t = 0;
                float o;
                if (decorating.textUnderlineOffset.kind != 0)
                {
                    t = decorating.textUnderlineOffset.value.Resolve(size);
                    o = t;
                }
                else
                    o = std::fmax(1.0f, std::ceil(e / 2));
                if (decorating.textUnderlinePosition == 1 && metrics.hasDecoration)
                    o = t + metrics.underlineOffset;
                else if (decorating.textUnderlinePosition == 2)
                    o = t + metrics.descent;
                record.kind = kDecorationUnderline;
                record.y = std::round(o + y0);
                AppendDecorationLine(out, record, e);
            }
            if (lines & kDecorationOverline)
            {
                record.kind = kDecorationOverline;
                record.y = std::round(y0 - metrics.ascent) - e;
                AppendDecorationLine(out, record, e);
            }
            if (lines & kDecorationLineThrough)
            {
                record.kind = kDecorationLineThrough;
                record.y = std::round(y0 - metrics.ascent / 3 - e / 2);
                AppendDecorationLine(out, record, e);
            }
        }

        bool StopsDecorationClimb(const LayoutBox& box) noexcept
        {
            if (box.anonymous || box.style == nullptr)
                return false;
            const uint8_t position = box.style->position;
            return position == 2 || position == 3 || box.IsFloating() || box.kind == BoxKind::AtomicInline ||
                   (box.kind == BoxKind::Inline && box.isReplaced);
        }

        bool IsSVGElementBox(const LayoutBox& box) noexcept
        {
            const dom::Node* node = box.Node();
            return node != nullptr && dom::IsElement(node) &&
                   static_cast<const dom::Element*>(node)->namespaceId == dom::SVGNamespace;
        }

        // The decoration records of one text fragment, outermost decorating box first.
        void CollectFragmentDecorations(PaintContext& context, const LineFragment& fragment, const LayoutBox& block,
                                        core::Array<DecorationRecord>& out)
        {
            struct Source
            {
                const style::ComputedStyle* decorating;
                const style::ComputedStyle* metrics;
                float baseline;
            };
            core::Array<Source> sources;
            core::Array<LayoutBox*> chain;
            FragmentChain(fragment, block, chain);
            float shift = 0;
            bool stopped = false;
            for (LayoutBox* box : chain)
            {
                if (!box->anonymous && box->style != nullptr && box->style->textDecorationLine != 0)
                    sources.PushBack({box->style, box->style, fragment.baseline + shift});
                shift += box->baselineShift;
                if (IsSVGElementBox(*box))
                {
                    stopped = true;
                    break;
                }
            }
            if (!stopped && block.style != nullptr)
                for (const LayoutBox* at = &block; at != nullptr; at = at->parent)
                {
                    if (!at->anonymous && at->style != nullptr && at->style->textDecorationLine != 0)
                        sources.PushBack({at->style, block.style, fragment.baseline});
                    if (StopsDecorationClimb(*at))
                        break;
                }
            for (uint64_t i = sources.Count(); i > 0; --i)
                ResolveDecorationLines(context, fragment, *sources[i - 1].decorating, *sources[i - 1].metrics,
                                       sources[i - 1].baseline, out);
        }

        void PaintDecorationLines(PaintContext& context, const core::Array<DecorationRecord>& records, bool throughPass,
                                  float ox, float oy, const uint32_t* colourOverride)
        {
            for (const DecorationRecord& record : records)
            {
                if ((record.kind == kDecorationLineThrough) != throughPass || !(record.width > 0))
                    continue;
                const PaintRect rect{record.x + ox, record.y + oy, record.width, record.height};
                const uint32_t colour = colourOverride != nullptr ? *colourOverride : record.colour;
                if (record.style == 0 || record.style == 1)
                {
                    context.list->FillRect(rect, colour);
                    continue;
                }
                PaintItem item;
                item.kind = ItemKind::StyledLine;
                item.rect = rect;
                item.colour = colour;
                item.lineStyle = record.style;
                item.lineThickness = record.thickness;
                context.list->AddItem(static_cast<PaintItem&&>(item));
            }
        }

        PaintRect FragmentRect(const LineFragment& fragment) noexcept
        {
            return {fragment.x, fragment.y, fragment.width, fragment.height};
        }

        void PaintTextShadows(PaintContext& context, const LineFragment& fragment, const style::ComputedStyle& style,
                              const core::Array<DecorationRecord>& records)
        {
            for (uint64_t i = style.textShadow.Count(); i > 0; --i)
            {
                const style::Shadow& shadow = style.textShadow[i - 1];
                const uint32_t colour = ResolvePaintColour(style, shadow.colour);
                const bool blurred = shadow.blur > 0;
                if (blurred)
                {
                    float x0 = fragment.x - style.fontSize, y0 = fragment.y - style.fontSize;
                    float x1 = fragment.x + fragment.width + style.fontSize;
                    float y1 = fragment.y + fragment.height + style.fontSize;
                    for (const DecorationRecord& record : records)
                    {
                        x0 = std::fmin(x0, record.x);
                        y0 = std::fmin(y0, record.y);
                        x1 = std::fmax(x1, record.x + record.width);
                        y1 = std::fmax(y1, record.y + record.height);
                    }
                    PaintItem layer;
                    layer.kind = ItemKind::PushLayer;
                    layer.blur = shadow.blur / 2;
                    layer.rect = {x0 + shadow.x, y0 + shadow.y, x1 - x0, y1 - y0};
                    context.list->AddItem(static_cast<PaintItem&&>(layer));
                }
                PaintDecorationLines(context, records, false, shadow.x, shadow.y, &colour);
                PaintRect rect = FragmentRect(fragment);
                rect.x += shadow.x;
                rect.y += shadow.y;
                context.list->TextRun(fragment.x + shadow.x, fragment.baseline + shadow.y, rect, fragment.text, style,
                                      fragment.justificationExtra, &colour);
                PaintDecorationLines(context, records, true, shadow.x, shadow.y, &colour);
                if (blurred)
                    context.list->PopLayer();
            }
        }

        // Backgrounds and borders of the enclosing inline boxes, outermost first; returns the layers pushed.
        uint64_t PaintInlineAncestors(PaintContext& context, const LineFragment& fragment, const LayoutBox& block,
                                      float lineBaseline)
        {
            core::Array<LayoutBox*> chain;
            FragmentChain(fragment, block, chain);
            uint64_t layers = 0;
            const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
            for (uint64_t index = chain.Count(); index > 0; --index)
            {
                LayoutBox& box = *chain[index - 1];
                const style::ComputedStyle* style = box.StyleForQueries();
                if (style == nullptr)
                    continue;
                if (style->opacity < 1)
                {
                    context.list->PushLayer(style->opacity);
                    ++layers;
                }
                core::Array<FilterOp> filters = CollectFilters(box);
                // Only the box's own filters: those of its chain are its ancestors' entries here.
                filters.Resize(std::min<uint64_t>(filters.Count(), style->filter.Count()));
                if (!filters.IsEmpty())
                {
                    context.list->PushFilterLayer(static_cast<core::Array<FilterOp>&&>(filters));
                    ++layers;
                }
                if (!IsVisibleStyle(style))
                    continue;
                float shift = 0;
                for (uint64_t nearer = 0; nearer + 1 < index; ++nearer)
                    shift += chain[nearer]->baselineShift;
                const float y = (atomic ? lineBaseline : fragment.baseline) - shift;
                const bool own = fragment.box == &box;
                const bool rtl = style->direction == 1;
                const bool startCounts = own && (rtl ? fragment.endEdge : fragment.startEdge);
                const bool endCounts = own && (rtl ? fragment.startEdge : fragment.endEdge);
                const float leftBorder = (rtl ? endCounts : startCounts) ? box.border.left : 0;
                const float rightBorder = (rtl ? startCounts : endCounts) ? box.border.right : 0;
                const float leftPadding = (rtl ? endCounts : startCounts) ? box.padding.left : 0;
                const float rightPadding = (rtl ? startCounts : endCounts) ? box.padding.right : 0;
                const float paddingTop = y - box.inlineAscent - box.padding.top;
                const float paddingBottom = y + box.inlineDescent + box.padding.bottom;
                PaintRect border{fragment.x, paddingTop - box.border.top, fragment.width,
                                 paddingBottom + box.border.bottom - (paddingTop - box.border.top)};
                if (!own && (fragment.startEdge || fragment.endEdge))
                {
                    if (fragment.startEdge)
                        border.x -= fragment.margin;
                    border.width += fragment.margin;
                }
                if (style->pointerEvents != 1 && border.width > 0 && border.height > 0)
                {
                    RoundedRect shape;
                    shape.x = border.x;
                    shape.y = border.y;
                    shape.width = border.width;
                    shape.height = border.height;
                    context.list->AddHitRegion(shape, HitTarget(box));
                }
                BackgroundGeometry geometry;
                geometry.borderBox = border;
                geometry.paddingBox = {border.x + leftBorder, paddingTop, border.width - leftBorder - rightBorder,
                                       paddingBottom - paddingTop};
                geometry.contentBox = {geometry.paddingBox.x + leftPadding, paddingTop + box.padding.top,
                                       geometry.paddingBox.width - leftPadding - rightPadding,
                                       geometry.paddingBox.height - box.padding.top - box.padding.bottom};
                geometry.roundedBorderBox.x = border.x;
                geometry.roundedBorderBox.y = border.y;
                geometry.roundedBorderBox.width = border.width;
                geometry.roundedBorderBox.height = border.height;
                PaintBackground(context, *style, &box.backgroundPictures, geometry, 0);
                const std::array<style::Rgba, 4> colours = style::BorderColours(*style);
                const PaintRect sides[4] = {
                    {border.x, border.y, border.width, box.border.top},
                    {border.x + border.width - rightBorder, border.y + box.border.top, rightBorder,
                     border.height - box.border.top - box.border.bottom},
                    {border.x, border.y + border.height - box.border.bottom, border.width, box.border.bottom},
                    {border.x, border.y + box.border.top, leftBorder,
                     border.height - box.border.top - box.border.bottom},
                };
                for (int side = 0; side < 4; ++side)
                    if (sides[side].width > 0 && sides[side].height > 0 && colours[side].a != 0)
                        context.list->FillRect(sides[side], colours[side].Packed());
            }
            return layers;
        }

        float FirstLineOpacity(const LayoutBox& block) noexcept
        {
            const LayoutBox* source = &block;
            while (source != nullptr && source->anonymous)
                source = source->parent != nullptr && !source->parent->children.IsEmpty() &&
                                 source->parent->children[0] == source
                             ? source->parent
                             : nullptr;
            if (source == nullptr || source->styledNode == nullptr || source->styledNode->firstLine.Get() == nullptr)
                return 1;
            return source->styledNode->firstLine->style.opacity;
        }
    }

    void PaintLines(PaintContext& context, LayoutBox& block)
    {
        const float firstLineOpacity = FirstLineOpacity(block);
        core::Array<DecorationRecord> records;
        for (uint64_t lineIndex = 0; lineIndex < block.lines.Count(); ++lineIndex)
        {
            const LineBox& line = block.lines[lineIndex];
            const bool firstLineLayer = lineIndex == 0 && firstLineOpacity < 1;
            if (firstLineLayer)
                context.list->PushLayer(firstLineOpacity);
            for (const LineFragment& fragment : line.fragments)
            {
                const uint64_t layers = PaintInlineAncestors(context, fragment, block, line.baseline);
                if (fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box))
                {
                    if (!IsLayer(*fragment.box))
                        PaintLayer(context, *fragment.box);
                }
                else if (!fragment.text.IsEmpty() && IsVisibleStyle(fragment.style))
                {
                    const style::ComputedStyle& style = *fragment.style;
                    if (style.pointerEvents != 1 && fragment.width > 0 && fragment.height > 0 &&
                        fragment.box != nullptr)
                    {
                        RoundedRect shape;
                        shape.x = fragment.x;
                        shape.y = fragment.y;
                        shape.width = fragment.width;
                        shape.height = fragment.height;
                        context.list->AddHitRegion(shape, HitTarget(*fragment.box));
                    }
                    records.Clear();
                    CollectFragmentDecorations(context, fragment, block, records);
                    PaintTextShadows(context, fragment, style, records);
                    PaintDecorationLines(context, records, false, 0, 0, nullptr);
                    const uint32_t colour = style.color.Packed();
                    context.list->TextRun(fragment.x, fragment.baseline, FragmentRect(fragment), fragment.text, style,
                                          fragment.justificationExtra, &colour);
                    PaintDecorationLines(context, records, true, 0, 0, nullptr);
                }
                for (uint64_t i = 0; i < layers; ++i)
                    context.list->PopLayer();
            }
            if (firstLineLayer)
                context.list->PopLayer();
        }
    }

    void PaintTextClipMask(PaintContext& context, const LayoutBox& box)
    {
        const uint32_t white = 0xffffffffu;
        core::Array<const LayoutBox*> pending;
        pending.PushBack(&box);
        core::Array<DecorationRecord> records;
        while (!pending.IsEmpty())
        {
            const LayoutBox* at = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            for (const LineBox& line : at->lines)
                for (const LineFragment& fragment : line.fragments)
                {
                    if (fragment.text.IsEmpty() || !IsVisibleStyle(fragment.style))
                        continue;
                    records.Clear();
                    CollectFragmentDecorations(context, fragment, *at, records);
                    PaintDecorationLines(context, records, false, 0, 0, &white);
                    const uint32_t colour = fragment.style->color.Packed();
                    context.list->TextRun(fragment.x, fragment.baseline, FragmentRect(fragment), fragment.text,
                                          *fragment.style, fragment.justificationExtra, &colour);
                    PaintDecorationLines(context, records, true, 0, 0, &white);
                }
            for (uint64_t i = at->children.Count(); i > 0; --i)
            {
                const LayoutBox* child = at->children[i - 1];
                if (child->style != nullptr && !child->anonymous &&
                    (child->style->position == 2 || child->style->position == 3))
                    continue;
                pending.PushBack(child);
            }
        }
    }
}
