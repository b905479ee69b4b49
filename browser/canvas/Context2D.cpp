/*
 * Keeps the stack of drawing states and turns a fill or stroke style into the source of colour
 * that a drawing samples. Save and Restore push and drop whole states while the other methods work
 * on the top one, so the stack must hold at least one state. A style setter selects the kind and
 * releases references of the other kinds; MakeSource later reads that kind and inverts the current
 * transform, so that device pixels map back into gradient or pattern space.
 */
#include "browser/canvas/Context2D.h"

#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/GradientSource.h"
#include "browser/canvas/PatternSource.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace browser::canvas
{
    namespace
    {
        // One unit is px + fontSize * factor pixels: at font size 20, 2 ch give 2 * (0 + 20 * 0.5)
        // = 20, while 2 rem stay at 2 * 16 = 32.
        struct SpacingUnit
        {
            const char* name;
            double px;
            double factor;
        };

        constexpr SpacingUnit SpacingUnits[] = {
            {"px", 1, 0},
            {"in", 96, 0},
            {"cm", 96 / 2.54, 0},
            {"mm", 96 / 25.4, 0},
            {"q", 96 / 101.6, 0},
            {"pt", 4.0 / 3.0, 0},
            {"pc", 16, 0},
            {"em", 0, 1},
            {"ex", 0, 0.5},
            {"ch", 0, 0.5},
            {"ic", 0, 1},
            {"cap", 0, 0.7},
            {"lh", 0, 1.2},
            {"rem", 16, 0},
            {"rex", 8, 0},
            {"rch", 8, 0},
            {"ric", 16, 0},
            {"rcap", 11.2, 0},
            {"rlh", 19.2, 0},
        };
    }

    double ResolveSpacing(const CanvasLength& length, double fontSize) noexcept
    {
        for (const SpacingUnit& unit : SpacingUnits)
            if (length.unit.View().Equals(core::StringView(unit.name)))
                return length.value * (unit.px + fontSize * unit.factor);
        return 0;
    }

    void Gradient::InsertStop(uint64_t position, GradientStop stop)
    {
        // A position past the end appends. Offsets are not compared here, so the caller must pass
        // the position that keeps the stops sorted.
        stops.Insert(position < stops.Count() ? position : stops.Count(), stop);
    }

    void CanvasStyle::SetColour(PackedRGBA value) noexcept
    {
        kind = 0;
        colour = value;
        gradient.Reset();
        pattern.Reset();
    }

    void CanvasStyle::SetGradient(Gradient* value) noexcept
    {
        kind = 1;
        // The temporary takes its reference before the old one is released, so setting the
        // gradient already held never brings its count to 0.
        gradient = CountedRef<Gradient>(value);
        pattern.Reset();
    }

    void CanvasStyle::SetPattern(PatternRecord* value) noexcept
    {
        kind = 2;
        pattern = CountedRef<PatternRecord>(value);
        gradient.Reset();
    }

    bool Context2D::State::CastsShadow() const noexcept
    {
        return (shadowColor >> 24) != 0 && (shadowBlur > 0 || shadowOffsetX != 0 || shadowOffsetY != 0);
    }

    Context2D::Context2D(CanvasSurface& owner, bool alphaOption) : surface(&owner), alpha(alphaOption ? 1 : 0)
    {
        states.PushBack(State());
    }

    void Context2D::Reset()
    {
        states.Clear();
        states.PushBack(State());
        path.builder = graphics::PathBuilder();
        path.noSubpath = 1;
    }

    void Context2D::SetTransform(double a, double b, double c, double d, double e, double f) noexcept
    {
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d) || !std::isfinite(e) ||
            !std::isfinite(f))
            return;
        Current().transform = Matrix2D{a, b, c, d, e, f};
    }

    void Context2D::Save()
    {
        // Copied first, because growing the array may move the state that Current() refers to.
        State copy(Current());
        states.PushBack(std::move(copy));
    }

    void Context2D::Restore() noexcept
    {
        if (states.Count() > 1)
            states.Resize(states.Count() - 1);
    }

    bool Context2D::CurrentTransformUsable() const noexcept
    {
        const Matrix2D& m = Current().transform;
        return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
               std::isfinite(m.e) && std::isfinite(m.f);
    }

    core::Ptr<Context2D::Source> Context2D::MakeSource(const CanvasStyle& style)
    {
        // Returns before the transform is inverted, so a plain colour keeps its value under a
        // singular transform.
        if (style.kind == 0)
            return core::Ptr<Source>(new ColourSource(style.colour));
        // A drawing with a cross-origin pattern taints the canvas, also after a reset or an
        // export cleared the flag while the pattern stayed the style.
        if (style.kind == 2 && style.pattern && !style.pattern->originClean)
            surface->originClean = 0;
        Matrix2D inverse;
        if (!Current().transform.Invert(inverse))
            return core::Ptr<Source>(new ColourSource(0));
        if (style.kind == 1 && style.gradient)
            return core::Ptr<Source>(new GradientSource(*style.gradient.Get(), inverse));
        Matrix2D patternInverse;
        // A gradient style without a gradient also ends here and paints transparent black.
        if (style.kind != 2 || !style.pattern || !style.pattern->transform.Invert(patternInverse))
            return core::Ptr<Source>(new ColourSource(0));
        const Matrix2D& P = patternInverse;
        const Matrix2D& C = inverse;
        auto* source = new PatternSource();
        core::Ptr<Source> owned(source);
        // The product applies C first, then P: with C moving x by -10 and P halving it, a is 0.5
        // and e is -5, so device x 10 reads pattern x 0.
        source->matrix = Matrix2D{P.a * C.a + P.c * C.b,         P.b * C.a + P.d * C.b,
                                  P.a * C.c + P.c * C.d,         P.b * C.c + P.d * C.d,
                                  (P.a * C.e + P.c * C.f) + P.e, (P.b * C.e + P.d * C.f) + P.f};
        const vyr::graphics::Image& picture = style.pattern->picture;
        // The pixels are borrowed and no reference is taken here, so the pattern must outlive the
        // source.
        source->pixels = picture.Pixels();
        source->pitch = picture.Pitch();
        // Clamped while still unsigned, since a larger size would turn negative in int32_t.
        source->width = int32_t(std::min<unsigned>(picture.Width(), INT32_MAX));
        source->height = int32_t(std::min<unsigned>(picture.Height(), INT32_MAX));
        source->smoothing = Current().imageSmoothingEnabled != 0;
        // Repetition 0 tiles both axes, 1 only x, 2 only y and 3 neither.
        source->repeatX = style.pattern->repetition < 2;
        source->repeatY = style.pattern->repetition == 0 || style.pattern->repetition == 2;
        return owned;
    }
}
