/*
 * Checks the drawing state of a 2D canvas context: its defaults, the stack that Save and Restore
 * work on, and how clip masks and gradients are shared. Sharing is checked through exact reference
 * counts, so a further counted reference held between two checks would change the expected
 * numbers.
 */
#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace context_state_tests
{
using namespace browser::canvas;

namespace
{
    // Holds one reference to the surface for the test's length; the context comes from the surface
    // and is not freed here. A copy would release the same reference twice, so the fixture is only
    // used in place.
    struct ContextFixture
    {
        CanvasSurface* surface;
        Context2D* context;
        ContextFixture(uint32_t w = 8, uint32_t h = 8) : surface(new CanvasSurface(w, h))
        {
            surface->AddReference();
            context = &surface->GetContext2D(true);
        }
        ~ContextFixture() { surface->Release(); }
    };

    void ClipToRect(Context2D& context, double x, double y, double w, double h)
    {
        CanvasPath rect;
        rect.Rect(x, y, w, h);
        context.Clip(rect.builder, context.Current().transform, false);
    }
}

TEST(ContextStateTests, FreshContextHasTheDefaults)
{
    ContextFixture f;
    ASSERT_EQ(f.context->states.Count(), 1u);
    const Context2D::State& s = f.context->Current();
    EXPECT_TRUE(s.transform.IsIdentity());
    EXPECT_FALSE(s.clip);
    EXPECT_EQ(s.fillStyle.kind, 0);
    // The top byte is alpha, so this is opaque black, while the shadow colour of 0 below is fully
    // transparent.
    EXPECT_EQ(s.fillStyle.colour, 0xff000000u);
    EXPECT_EQ(s.strokeStyle.colour, 0xff000000u);
    EXPECT_EQ(s.globalAlpha, 1.0);
    EXPECT_EQ(s.globalCompositeOperation, 0);
    EXPECT_EQ(s.imageSmoothingEnabled, 1);
    EXPECT_EQ(s.imageSmoothingQuality, 0);
    EXPECT_EQ(s.lineWidth, 1.0);
    EXPECT_EQ(s.lineCap, 0);
    EXPECT_EQ(s.lineJoin, 0);
    EXPECT_EQ(s.miterLimit, 10.0);
    EXPECT_TRUE(s.lineDash.IsEmpty());
    EXPECT_EQ(s.shadowColor, 0u);
    EXPECT_FALSE(s.CastsShadow());
    EXPECT_TRUE(s.font.View().Equals(core::StringView("10px sans-serif")));
    EXPECT_EQ(s.fontSize, 10.0f);
    EXPECT_EQ(s.fontWeight, 400u);
    EXPECT_TRUE(s.fontFamily.View().Equals(core::StringView("sans-serif")));
    EXPECT_EQ(s.textAlign, 0);
    EXPECT_EQ(s.textBaseline, 3);
    EXPECT_EQ(s.direction, 2);
    EXPECT_EQ(s.fontStretch, 4);
    EXPECT_TRUE(s.letterSpacing.unit.View().Equals(core::StringView("px")));
    EXPECT_TRUE(s.lang.View().Equals(core::StringView("inherit")));
    EXPECT_TRUE(s.filter.View().Equals(core::StringView("none")));
    // The path belongs to the context and not to a state on the stack.
    EXPECT_EQ(f.context->path.noSubpath, 1);
}

TEST(ContextStateTests, SaveRestoreAndClipSharing)
{
    ContextFixture f;
    // Restore with one state changes nothing.
    f.context->Current().lineWidth = 3;
    f.context->Restore();
    EXPECT_EQ(f.context->states.Count(), 1u);
    EXPECT_EQ(f.context->Current().lineWidth, 3.0);

    f.context->Current().lineDash.PushBack(4);
    f.context->Save();
    ClipToRect(*f.context, 1, 1, 4, 4);
    // A bare pointer, so it adds nothing to the counts below. It stays valid only while a state
    // holds the mask, up to the last Restore of this test.
    ClipMask* first = f.context->Current().clip.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->referenceCount, 1);
    f.context->Save();
    // The copy shares the mask and owns its own dash array.
    EXPECT_EQ(f.context->Current().clip.Get(), first);
    EXPECT_EQ(first->referenceCount, 2);
    f.context->Current().lineDash.PushBack(5);
    EXPECT_EQ(f.context->states[1].lineDash.Count(), 1u);
    // Clipping again replaces the mask of the top state only.
    ClipToRect(*f.context, 2, 2, 1, 1);
    EXPECT_NE(f.context->Current().clip.Get(), first);
    EXPECT_EQ(first->referenceCount, 1);
    // The new rectangle lies inside the old 4 x 4 clip, so their intersection is that one pixel.
    EXPECT_EQ(f.context->Current().clip->mask.rect, (core::Rect<int>{2, 2, 1, 1}));
    f.context->Restore();
    EXPECT_EQ(f.context->Current().clip.Get(), first);
    f.context->Restore();
    EXPECT_FALSE(f.context->Current().clip);
    EXPECT_EQ(f.context->Current().lineDash.Count(), 1u);

    // Many saves grow the stack; a resize leaves one default state.
    for (int i = 0; i < 100; ++i)
        f.context->Save();
    f.surface->Resize(4, 4);
    EXPECT_EQ(f.context->states.Count(), 1u);
    // It was 3 in every state before, so 1 shows that the values were reset and not just the stack
    // cut.
    EXPECT_EQ(f.context->Current().lineWidth, 1.0);
}

TEST(ContextStateTests, SetTransformIgnoresNonFiniteValues)
{
    ContextFixture f;
    f.context->SetTransform(2, 0, 0, 3, 4, 5);
    const browser::Matrix2D expected{2, 0, 0, 3, 4, 5};
    EXPECT_EQ(f.context->Current().transform, expected);
    const double bad[] = {NAN, INFINITY, -INFINITY};
    for (double v : bad)
        for (int slot = 0; slot < 6; ++slot)
        {
            // The other five values are the identity's, which differs from the expected matrix, so
            // a call that took over just the finite values would show.
            double m[6] = {1, 0, 0, 1, 0, 0};
            m[slot] = v;
            f.context->SetTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
            EXPECT_EQ(f.context->Current().transform, expected);
        }
}

TEST(ContextStateTests, SpacingUnitsResolveToPixels)
{
    struct Case
    {
        double value;
        const char* unit;
        double fontSize;
        double expected;
    };
    // By these numbers ex is half the font size, cap 0.7 of it and lh 1.2 of it, while rem is 16
    // whatever the font size and rlh 16 * 1.2 = 19.2. A viewport unit and the wrongly cased EM
    // give 0.
    const Case cases[] = {
        {2, "em", 10, 20},   {1, "rem", 10, 16},   {1, "rem", 50, 16},  {3, "vw", 10, 0},   {5, "px", 99, 5},
        {1, "in", 10, 96},   {1, "pt", 10, 4.0 / 3.0}, {2, "ex", 10, 10}, {1, "lh", 10, 12}, {1, "rlh", 10, 19.2},
        {1, "cm", 10, 96 / 2.54}, {1, "EM", 10, 0}, {4, "q", 10, 4 * 96 / 101.6}, {1, "cap", 20, 14},
    };
    for (const Case& c : cases)
    {
        CanvasLength length;
        length.value = c.value;
        length.unit = core::String(c.unit);
        EXPECT_DOUBLE_EQ(ResolveSpacing(length, c.fontSize), c.expected) << c.value << c.unit;
    }
}

TEST(ContextStateTests, GradientStopsKeepTheirOrderAndStylesCountReferences)
{
    auto* gradient = new Gradient();
    // Keeps one reference throughout, so the gradient is still there to read after the style lets
    // go of it.
    CountedRef<Gradient> hold(gradient);
    // addColorStop inserts after every stop of lower or equal offset.
    const auto add = [&](double offset, PackedRGBA colour)
    {
        uint64_t position = 0;
        while (position < gradient->stops.Count() && gradient->stops[position].offset <= offset)
            ++position;
        gradient->InsertStop(position, {offset, colour});
    };
    add(0.5, 1);
    add(0.0, 2);
    add(0.5, 3);
    add(1.0, 4);
    add(0.5, 5);
    // Colours serve as labels here: 2 goes before 1, 3 lands after 1, 4 at the end, and 5 after
    // its equals 1 and 3 but before 4.
    const PackedRGBA order[] = {2, 1, 3, 5, 4};
    ASSERT_EQ(gradient->stops.Count(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gradient->stops[i].colour, order[i]);

    CanvasStyle style;
    style.SetGradient(gradient);
    EXPECT_EQ(style.kind, 1);
    EXPECT_EQ(gradient->referenceCount, 2);
    {
        CanvasStyle copy = style;
        EXPECT_EQ(gradient->referenceCount, 3);
    }
    EXPECT_EQ(gradient->referenceCount, 2);
    style.SetColour(0xff0000ffu);
    EXPECT_EQ(style.kind, 0);
    EXPECT_FALSE(style.gradient);
    EXPECT_EQ(gradient->referenceCount, 1);
}
}
