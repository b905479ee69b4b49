/*
 * Gives script the text side of a 2D canvas context: drawing, measuring and the text attributes.
 * Setters convert the script's value and write it to the context's current state, which drawing
 * and measuring later read. Both settle a style and a measurer, then share one layout step that
 * turns alignment and baseline into offsets from the anchor point. Drawing goes on to
 * PaintCanvasText, which strokes outlines as a path or paints a coverage mask, while measuring
 * stores twelve numbers in a cell whose getters read them by index. The Define functions at the
 * end install all this on the prototypes.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/Page.h"
#include "browser/canvas/TextPainting.h"
#include "browser/graphics/GlyphSynthesis.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/style/ComputedStyle.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // Writable is left out because an accessor property has no such attribute in JavaScript;
        // whether it can be assigned depends on it having a setter.
        constexpr uint8_t TextAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // A text image above this many coverage bytes (a huge font or scale) is not drawn: what
        // fits the canvas is a tiny part of it and the rest would only cost memory.
        constexpr uint64_t MaxTextMaskBytes = uint64_t(1) << 26;

        // In this table and those below, a name's position is the code kept in the state.
        // LayoutCanvasText tests the align, baseline and direction codes by number, so reordering
        // those names would change the layout with no compile error.
        constexpr const char* TextAlignNames[] = {"start", "end", "left", "right", "center"};
        constexpr const char* TextBaselineNames[] = {"top", "hanging", "middle", "alphabetic", "ideographic", "bottom"};
        // Only code 1 is laid out right to left; "inherit", code 2, is treated like "ltr" by
        // LayoutCanvasText.
        constexpr const char* DirectionNames[] = {"ltr", "rtl", "inherit"};
        constexpr const char* FontKerningNames[] = {"auto", "normal", "none"};
        // Here "normal" is code 4, not 0, so a zero code reads back as "ultra-condensed".
        constexpr const char* FontStretchNames[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                    "semi-condensed",  "normal",          "semi-expanded",
                                                    "expanded",        "extra-expanded",  "ultra-expanded"};
        constexpr const char* FontVariantCapsNames[] = {"normal",          "small-caps", "all-small-caps", "petite-caps",
                                                        "all-petite-caps", "unicase",    "titling-caps"};
        constexpr const char* TextRenderingNames[] = {"auto", "optimizeSpeed", "optimizeLegibility",
                                                      "geometricPrecision"};

        // The result refers into the context and is not a copy. The getters read one field through
        // it and let it go; setters convert their argument first and fetch the state afterwards.
        canvas::Context2D::State& TextState(const javascript::CallContext& context)
        {
            return UnwrapContext2D(context)->Context().Current();
        }

        // Picks the measurer in falling order of preference and ends with a fixed one, so callers
        // get a reference and have no null case to handle.
        layout::TextMeasurer& CanvasTextMeasurer(const javascript::CallContext& context)
        {
            ScriptWindow& window = CurrentWindowOrThrow(context);
            if (window.page != nullptr)
            {
                // The active measurer wins over the base one, so a page that has both measures and
                // draws with the active one.
                if (window.page->activeMeasurer != nullptr)
                    return *window.page->activeMeasurer;
                if (window.page->baseMeasurer != nullptr)
                    return *window.page->baseMeasurer;
            }
            // A parallel worker has its own copy of its page's fonts (its thread may not share the
            // page's); a worker in its owner's engine runs on its owner's thread and uses what its
            // owner uses: up the owners, the first parallel worker's copy or else the page's base
            // fonts, never the page's web fonts.
            const ScriptWindow* step = &window;
            // The cap of 1024 steps ends the walk even if the owners formed a loop. For a window
            // that is not a worker the body does not run at all, and step stays on that window.
            for (int steps = 0; step != nullptr && step->IsWorker() && steps < 1024; ++steps)
            {
                const WorkerLink* link = step->workerState->link.Get();
                if (link != nullptr && link->textMeasurer)
                    return *link->textMeasurer;
                step = step->workerState->owner;
            }
            // The walk may have ended on null, on a page's window or, at the cap, on a worker
            // still; only the second can supply base fonts, and the other two fall through to the
            // fixed measurer.
            if (step != nullptr && !step->IsWorker() && step->page != nullptr && step->page->baseMeasurer != nullptr)
                return *step->page->baseMeasurer;
            static layout::FixedTextMeasurer fixed;
            return fixed;
        }

        // Measures of one text in the canvas's own units, before the transform and before any
        // squeeze to maxWidth. The offsets run from the text's origin (left edge, alphabetic
        // baseline) to the anchor the script names, so a caller subtracts them from x and y to
        // find the origin.
        struct CanvasTextLayout
        {
            double xOffset = 0;
            double yOffset = 0;
            double width = 0;
            float ascent = 0;
            float descent = 0;
        };

        // Shared by measuring and painting, so that the reported metrics and the painted position
        // follow the same rules for spacing, alignment and baseline.
        CanvasTextLayout LayoutCanvasText(layout::TextMeasurer& measurer, const canvas::Context2D::State& state,
                                          core::StringView text, const style::ComputedStyle& style)
        {
            CanvasTextLayout out;
            out.width = measurer.TextWidth(text, style);
            const layout::FontMetrics metrics = measurer.FontMetrics(style);
            out.ascent = metrics.ascent;
            out.descent = metrics.descent;
            const double letter = style.letterSpacing, word = style.wordSpacing;
            // Spacing is added to the measurer's width here, once per character and after the last
            // one too. With letter 2 and word 5, "a b" grows by 2 + 7 + 2 = 11.
            if (letter != 0 || word != 0)
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    const uint8_t byte = static_cast<uint8_t>(text.Begin()[i]);
                    // Bytes of the form 10xxxxxx continue a UTF-8 character, so skipping them
                    // counts a character of several bytes once.
                    if ((byte & 0xc0) == 0x80)
                        continue;
                    out.width += letter + (byte == ' ' ? word : 0);
                }
            const bool rtl = state.direction == 1;
            // "start" and "end" swap sides with the direction, while "left" and "right" do not.
            // For a width of 100, "start" gives 0 in left-to-right text and 100 in right-to-left
            // text; "center", the default case, gives 50 in both.
            switch (state.textAlign)
            {
            case 0: out.xOffset = rtl ? out.width : 0; break;
            case 1: out.xOffset = rtl ? 0 : out.width; break;
            case 2: out.xOffset = 0; break;
            case 3: out.xOffset = out.width; break;
            default: out.xOffset = out.width * 0.5; break;
            }
            // y grows downwards, so a negative offset puts the baseline below the anchor. With
            // ascent 8 and descent 2, "top" gives -8, "hanging" -6.4, "middle" -3 and "alphabetic"
            // 0; "ideographic" and "bottom" share the default case and give 2.
            switch (state.textBaseline)
            {
            case 0: out.yOffset = -out.ascent; break;
            case 1: out.yOffset = -0.8 * out.ascent; break;
            case 2: out.yOffset = -(out.ascent - out.descent) * 0.5; break;
            case 3: out.yOffset = 0; break;
            default: out.yOffset = out.descent; break;
            }
            return out;
        }

        // Whether fillText or strokeText has anything to draw: a finite position, a text, a finite
        // maxWidth above 0 when one is given and a transform with an inverse, which goes to inverse.
        bool CanvasTextDrawable(const canvas::Context2D::State& state, core::StringView text, double x, double y,
                                bool hasMaxWidth, double maxWidth, Matrix2D& inverse) noexcept
        {
            if (!std::isfinite(x) || !std::isfinite(y) || text.IsEmpty())
                return false;
            // maxWidth is looked at only when one was given, because callers pass 0 for a missing
            // one and that 0 must not stop the drawing.
            if (hasMaxWidth && (!std::isfinite(maxWidth) || maxWidth <= 0))
                return false;
            return state.transform.Invert(inverse);
        }

        // Body of both fillText and strokeText; stroke picks the paint and the name given to the
        // argument check. The arguments are converted in order before the state is read, since
        // converting a script value can run script that changes that state.
        void DrawCanvasText(javascript::Value* out, javascript::CallContext* context, bool stroke)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 3, stroke ? "strokeText" : "fillText", ContextInterfaceName);
            const core::String text = ReplaceCanvasWhitespace(StringArgument(*context, 0).View());
            const double x = NumberArgument(*context, 1);
            const double y = NumberArgument(*context, 2);
            // An explicit undefined counts as no maxWidth, so the text keeps its full width,
            // whereas an explicit 0 draws nothing.
            const bool hasMaxWidth = context->count >= 4 && !context->Argument(3)->IsUndefined();
            const double maxWidth = hasMaxWidth ? NumberArgument(*context, 3) : 0;
            *out = javascript::Value();
            const canvas::Context2D::State& state = wrapper->Context().Current();
            // Settled before the window's measurer is looked up, which throws once the window is gone.
            Matrix2D inverse;
            if (!CanvasTextDrawable(state, text.View(), x, y, hasMaxWidth, maxWidth, inverse))
                return;
            const style::ComputedStyle& style = CanvasTextStyle(*wrapper, state);
            PaintCanvasText(wrapper->Context(), CanvasTextMeasurer(*context), style, text.View(), x, y, hasMaxWidth,
                            maxWidth, wrapper->surface->width, wrapper->surface->height, stroke);
        }

        void TextFillText(javascript::Value* out, javascript::CallContext* context) { DrawCanvasText(out, context, false); }
        void TextStrokeText(javascript::Value* out, javascript::CallContext* context) { DrawCanvasText(out, context, true); }

        // Lays the text out as painting does, but with no position or maxWidth, then expresses
        // each edge as a distance from the anchor.
        void TextMeasureText(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 1, "measureText", ContextInterfaceName);
            const core::String text = ReplaceCanvasWhitespace(StringArgument(*context, 0).View());
            const style::ComputedStyle& style = CanvasTextStyle(*wrapper, wrapper->Context().Current());
            layout::TextMeasurer& measurer = CanvasTextMeasurer(*context);
            const CanvasTextLayout layout = LayoutCanvasText(measurer, wrapper->Context().Current(), text.View(), style);
            const double asc = layout.ascent, desc = layout.descent, y = layout.yOffset;
            // The actual box is the ink of the glyphs measured (nothing for a text without ink);
            // where the measurer has no outlines, the font's box over the advance stands for it.
            double inkLeft = 0, inkTop = -asc, inkRight = layout.width, inkBottom = desc;
            // The local variable named layout does not get in the way here, because a name before
            // :: is looked up only among namespaces, types and templates.
            layout::TextOutline outline;
            // Only the ink box is read below, so the outline's path is not asked for. The scale of
            // 1 keeps the box in the same units as the layout.
            outline.withPath = false;
            if (measurer.OutlineText(text.View(), style, 1, outline))
            {
                inkLeft = outline.hasInk ? outline.inkLeft : 0;
                inkTop = outline.hasInk ? outline.inkTop : 0;
                inkRight = outline.hasInk ? outline.inkRight : 0;
                inkBottom = outline.hasInk ? outline.inkBottom : 0;
            }
            javascript::Runtime* runtime = context->runtime;
            auto* metrics =
                runtime->GetHeap().NewCell<MetricsObject>(runtime, CurrentPrototype(runtime, TextMetricsInterface));
            // The order must match Names in DefineTextMetricsMembers. Left and ascent values count
            // away from the anchor, to the left and upwards: centred text of width 100 with ink
            // from 2 to 97 has xOffset 50 and gives 48 and 47. The last three are baselines
            // relative to the anchor: with "top", ascent 8 and descent 2, y is -8 and they are
            // -1.6, -8 and -10.
            const double values[12] = {layout.width,       layout.xOffset - inkLeft, inkRight - layout.xOffset,
                                       y + asc,            desc - y,                 y - inkTop,
                                       inkBottom - y,      y + asc,                  desc - y,
                                       0.8 * asc + y,      y,                        y - desc};
            for (int i = 0; i < 12; ++i)
                metrics->values[i] = values[i];
            *out = javascript::Value::FromCell(metrics);
        }

        // One getter is generated per slot of the values array, so Index must be from 0 to 11.
        template <int Index>
        void TextMetricsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Script can take the getter off the prototype and call it on any value, so the
            // receiver's tag is checked before its values are read. The read after the check
            // relies on ThrowTypeError not returning.
            auto* metrics = AsTagged<MetricsObject>(*context->thisValue, &MetricsClassTag);
            if (metrics == nullptr)
                context->runtime->ThrowTypeError("Illegal invocation");
            *out = javascript::Value::Number(metrics->values[Index]);
        }

        // ---- attributes

        void TextFontGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, TextState(*context).font.View());
        }

        void TextFontSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String text = StringArgument(*context, 0);
            canvas::Context2D::State& state = wrapper->Context().Current();
            // The font is parsed into a copy, so a text that SetCanvasFont turns down leaves the
            // current font as it was.
            canvas::Context2D::State scratch(state);
            if (SetCanvasFont(*context, wrapper, text.View(), scratch))
            {
                // Only the five font fields are copied back; the rest of the scratch state is
                // dropped. The current state is fetched again, so the result does not hang on the
                // reference taken before the call.
                canvas::Context2D::State& current = wrapper->Context().Current();
                current.font = scratch.font;
                current.fontSize = scratch.fontSize;
                current.fontWeight = scratch.fontWeight;
                current.fontStyle = scratch.fontStyle;
                current.fontFamily = scratch.fontFamily;
            }
            *out = javascript::Value();
        }

        template <uint8_t canvas::Context2D::State::*Field, const char* const* Names, uint8_t Count>
        void TextEnumGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // A code outside the table reads as its first name, which keeps the index within the
            // array.
            const uint8_t code = TextState(*context).*Field;
            *out = StringValue(context->runtime, Names[code < Count ? code : 0]);
        }

        // Stores the position of the matching name. A text that matches no name changes nothing
        // and raises no error, so assigning "middle" to textAlign keeps the old alignment.
        template <uint8_t canvas::Context2D::State::*Field, const char* const* Names, uint8_t Count>
        void TextEnumSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String text = StringArgument(*context, 0);
            for (uint8_t i = 0; i < Count; ++i)
                if (text.View() == core::StringView(Names[i]))
                    wrapper->Context().Current().*Field = i;
            *out = javascript::Value();
        }

        // Joins the stored number and unit again, so a value of 3 with the unit "px" reads as
        // "3px". The number goes through the runtime's own conversion and so has the form script
        // expects.
        template <canvas::CanvasLength canvas::Context2D::State::*Field>
        void TextSpacingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const canvas::CanvasLength& length = TextState(*context).*Field;
            const core::String number = javascript::NumberToString(context->runtime, length.value)->ToUtf8();
            *out = StringValue(context->runtime, core::FormatToString("{0}{1}", number.View(), length.unit.View()).View());
        }

        template <canvas::CanvasLength canvas::Context2D::State::*Field>
        void TextSpacingSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String text = StringArgument(*context, 0);
            double value = 0;
            core::String unit("px");
            // Value and unit are replaced together or not at all: a text that does not parse
            // leaves the former spacing in place.
            if (ParseCanvasSpacing(text.View(), value, unit))
            {
                canvas::CanvasLength& length = wrapper->Context().Current().*Field;
                length.value = value;
                length.unit = static_cast<core::String&&>(unit);
            }
            *out = javascript::Value();
        }

        void TextLangGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, TextState(*context).lang.View());
        }

        // Takes any string as it is, with no check of its form.
        void TextLangSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            core::String text = StringArgument(*context, 0);
            wrapper->Context().Current().lang = static_cast<core::String&&>(text);
            *out = javascript::Value();
        }

        using TextFields = canvas::Context2D::State;

        // Field, table and count are given once here, so the getter and the setter of an attribute
        // cannot disagree about them.
        template <uint8_t TextFields::*Field, const char* const* Names, uint8_t Count>
        void DefineTextEnum(javascript::Runtime* runtime, javascript::Object* prototype, const char* name)
        {
            runtime->DefineNativeAccessor(prototype, name, &TextEnumGetter<Field, Names, Count>,
                                          &TextEnumSetter<Field, Names, Count>, TextAccessorAttributes, nullptr);
        }
    }

    // Paints one text on the target's current state. It takes its measurer and style from the
    // caller and needs no script context. Outlines are tried first for a stroke; otherwise a mask
    // is rasterised near its final size, its box is mapped to the canvas and clipped, and the
    // coverage of that rectangle is painted.
    void PaintCanvasText(canvas::Context2D& target, layout::TextMeasurer& measurer, const style::ComputedStyle& style,
                         core::StringView text, double x, double y, bool hasMaxWidth, double maxWidth,
                         uint32_t surfaceWidth, uint32_t surfaceHeight, bool stroke)
    {
        const canvas::Context2D::State& state = target.Current();
        Matrix2D inverse;
        // DrawCanvasText has made this test already, but this function can be called without it
        // and needs the inverse for sampling.
        if (!CanvasTextDrawable(state, text, x, y, hasMaxWidth, maxWidth, inverse))
            return;
        const CanvasTextLayout layout = LayoutCanvasText(measurer, state, text, style);
        // Text is only ever narrowed: a maxWidth of 50 for a width of 100 gives 0.5, and one of
        // 200 gives 1. The division is sound because maxWidth is above 0 here and the width is
        // larger still.
        const double squeeze = hasMaxWidth && maxWidth < layout.width ? maxWidth / layout.width : 1;
        const Matrix2D& m = state.transform;
        // strokeText strokes the glyphs' outlines as a path, with the line width, joins, caps,
        // dashes and stroke style of any path; a measurer without outlines paints the glyphs'
        // coverage with the stroke style instead.
        layout::TextOutline outline;
        if (stroke && measurer.OutlineText(text, style, 1, outline))
        {
            // The offset shrinks with the text so that the anchor stays put. With x 200, centred
            // text of width 100 and a squeeze of 0.5, the origin is 200 - 50 * 0.5 = 175 and the
            // text spans 175 to 225. Height is not squeezed, so oy takes the full offset.
            const double ox = x - layout.xOffset * squeeze;
            const double oy = y - layout.yOffset;
            graphics::PathBuilder path;
            // The points are stored as flat x, y pairs, hence half their count.
            graphics::AppendOutlinePath(outline.verbs.Data(), outline.verbs.Count(), outline.points.Data(),
                                        outline.points.Count() / 2, ox, oy, squeeze, path);
            // m refers into the target's own state, so Stroke is handed a copy that stays the same
            // whatever it does to that state.
            const Matrix2D transform = m;
            if (!path.IsEmpty())
                target.Stroke(path, Matrix2D(), transform);
            // Returns even for an empty path: once the measurer has outlines, a text without ink
            // must not go on to the mask.
            return;
        }
        // The square root of the determinant's size is the mean scale of the transform: 4 across
        // and 1 down gives 2, and a pure rotation gives 1. The floor of 0.01 keeps the divisions
        // by scale below away from zero when the transform nearly flattens the text.
        const float scale =
            std::max(0.01f, static_cast<float>(std::sqrt(std::fabs(m.a * m.d - m.b * m.c))));
        layout::TextMask mask;
        if (!measurer.RasteriseText(text, style, scale, mask))
            return;
        // The product is taken in 64 bits so that large sides cannot wrap past the limit; 8192 by
        // 8192 is exactly the limit and still passes. The last test makes sure the buffer holds a
        // byte for each pixel of the mask.
        if (mask.width == 0 || mask.height == 0 ||
            static_cast<uint64_t>(mask.width) * mask.height > MaxTextMaskBytes ||
            mask.coverage.Count() < static_cast<uint64_t>(mask.width) * mask.height)
            return;
        const double ox = x - layout.xOffset * squeeze;
        const double oy = y - layout.yOffset;
        // Mask pixels are brought back to canvas units by dividing by scale, and only the
        // horizontal ones are squeezed. With scale 2, mask.left 4, mask.width 40, squeeze 0.5 and
        // ox 175, left is 176 and right is 186.
        const float left = static_cast<float>(mask.left / scale * squeeze + ox);
        const float top = static_cast<float>(mask.top / scale + oy);
        const float right = static_cast<float>((mask.left + static_cast<double>(mask.width)) / scale * squeeze + ox);
        const float bottom = static_cast<float>((mask.top + static_cast<double>(mask.height)) / scale + oy);
        // All four corners are mapped because a rotation or skew can make any of them the
        // outermost. The infinite start values also serve the test below: a NaN corner loses each
        // comparison, so if none is usable the bounds stay infinite and nothing is drawn.
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const float cx : {left, right})
            for (const float cy : {top, bottom})
            {
                const double px = m.MapX(cx, cy), py = m.MapY(cx, cy);
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
            }
        if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
            return;
        // Rounded out and cut to the canvas in doubles, so no huge value wraps.
        const double x0 = std::max(0.0, std::floor(minX));
        const double y0 = std::max(0.0, std::floor(minY));
        const double x1 = std::min(static_cast<double>(surfaceWidth), std::ceil(maxX));
        const double y1 = std::min(static_cast<double>(surfaceHeight), std::ceil(maxY));
        if (x1 <= x0 || y1 <= y0)
            return;
        const core::Rect<int32_t> rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                       static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
        canvas::TextSampling sampling;
        // This points into mask, which therefore has to live until the sampling and drawing below
        // are done.
        sampling.image = mask.coverage.Data();
        sampling.width = static_cast<int32_t>(mask.width);
        sampling.height = static_cast<int32_t>(mask.height);
        // Sampling starts from canvas pixels and has to find the text under them, so it takes the
        // inverse of the transform along with the origin, squeeze and scale used for the box
        // above.
        sampling.inverse = inverse;
        sampling.originX = ox;
        sampling.originY = oy;
        sampling.horizontalScale = squeeze;
        sampling.imageScale = scale;
        sampling.imageOffsetX = mask.left;
        sampling.imageOffsetY = mask.top;
        // Text inside the canvas, untransformed at whole coordinates, is painted from its mask itself.
        if (canvas::TextImageIsTheSample(sampling, rect.x, rect.y, rect.width, rect.height))
        {
            target.DrawTextMask(rect, mask.coverage.Data(), stroke);
            return;
        }
        core::Array<uint8_t> coverage;
        // One byte for each pixel of the clipped rectangle, so the size is bounded by the canvas
        // however large the mask is.
        coverage.Resize(static_cast<uint64_t>(rect.width) * static_cast<uint64_t>(rect.height));
        canvas::SampleTextImage(sampling, rect.x, rect.y, rect.width, rect.height, coverage.Data());
        target.DrawTextMask(rect, coverage.Data(), stroke);
    }

    void DefineTextDrawingMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        // The count of 3 leaves out the optional maxWidth and agrees with the minimum that
        // DrawCanvasText checks.
        DefineMethod(runtime, prototype, "fillText", &TextFillText, 3);
        DefineMethod(runtime, prototype, "strokeText", &TextStrokeText, 3);
        DefineMethod(runtime, prototype, "measureText", &TextMeasureText, 1);
    }

    void DefineTextStyleMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        runtime->DefineNativeAccessor(prototype, "font", &TextFontGetter, &TextFontSetter, TextAccessorAttributes,
                                      nullptr);
        // The tables reach the templates as bare pointers, so the compiler does not compare these
        // counts with their lengths. A name added to a table needs its count raised here, or the
        // setter will not find it.
        DefineTextEnum<&TextFields::textAlign, TextAlignNames, 5>(runtime, prototype, "textAlign");
        DefineTextEnum<&TextFields::textBaseline, TextBaselineNames, 6>(runtime, prototype, "textBaseline");
        DefineTextEnum<&TextFields::direction, DirectionNames, 3>(runtime, prototype, "direction");
        runtime->DefineNativeAccessor(prototype, "letterSpacing", &TextSpacingGetter<&TextFields::letterSpacing>,
                                      &TextSpacingSetter<&TextFields::letterSpacing>, TextAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "wordSpacing", &TextSpacingGetter<&TextFields::wordSpacing>,
                                      &TextSpacingSetter<&TextFields::wordSpacing>, TextAccessorAttributes, nullptr);
        DefineTextEnum<&TextFields::fontKerning, FontKerningNames, 3>(runtime, prototype, "fontKerning");
        DefineTextEnum<&TextFields::fontStretch, FontStretchNames, 9>(runtime, prototype, "fontStretch");
        DefineTextEnum<&TextFields::fontVariantCaps, FontVariantCapsNames, 7>(runtime, prototype, "fontVariantCaps");
        DefineTextEnum<&TextFields::textRendering, TextRenderingNames, 4>(runtime, prototype, "textRendering");
        runtime->DefineNativeAccessor(prototype, "lang", &TextLangGetter, &TextLangSetter, TextAccessorAttributes,
                                      nullptr);
    }

    void DefineTextMetricsMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, TextMetricsInterface);
        if (prototype == nullptr)
            return;
        // Names[i] is paired with Getters[i], which reads slot i of the array filled by
        // TextMeasureText; the three lists have to change together.
        static constexpr const char* Names[12] = {"width",
                                                  "actualBoundingBoxLeft",
                                                  "actualBoundingBoxRight",
                                                  "fontBoundingBoxAscent",
                                                  "fontBoundingBoxDescent",
                                                  "actualBoundingBoxAscent",
                                                  "actualBoundingBoxDescent",
                                                  "emHeightAscent",
                                                  "emHeightDescent",
                                                  "hangingBaseline",
                                                  "alphabeticBaseline",
                                                  "ideographicBaseline"};
        // Each getter is written out because a template argument must be a compile-time constant
        // and cannot come from the loop variable.
        static constexpr javascript::NativeCallback Getters[12] = {
            &TextMetricsGetter<0>, &TextMetricsGetter<1>, &TextMetricsGetter<2>,  &TextMetricsGetter<3>,
            &TextMetricsGetter<4>, &TextMetricsGetter<5>, &TextMetricsGetter<6>,  &TextMetricsGetter<7>,
            &TextMetricsGetter<8>, &TextMetricsGetter<9>, &TextMetricsGetter<10>, &TextMetricsGetter<11>};
        // With no setter the properties are read-only: an assignment from script is ignored in
        // sloppy mode and throws a TypeError in strict mode.
        for (int i = 0; i < 12; ++i)
            runtime->DefineNativeAccessor(prototype, Names[i], Getters[i], nullptr, TextAccessorAttributes, nullptr);
    }
}
