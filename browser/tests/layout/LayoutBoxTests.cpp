// The layout box queries the computed-value serialisers rely on.

#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

using namespace browser::layout;
using browser::style::ComputedStyle;

TEST(LayoutBoxQueries, FloatsAndOutOfFlow)
{
    ComputedStyle parentStyle;
    ComputedStyle style;
    style.cssFloat = 1;
    LayoutBox parent(BoxKind::BlockContainer, &parentStyle, false);
    LayoutBox box(BoxKind::BlockContainer, &style, false);
    box.parent = &parent;
    EXPECT_TRUE(box.IsFloating());
    EXPECT_TRUE(box.IsOutOfFlow());

    // A floated grid or flex item does not float.
    for (uint8_t display : {5, 6, 7, 8})
    {
        parentStyle.display = display;
        EXPECT_FALSE(box.IsFloating()) << int(display);
        EXPECT_FALSE(box.IsOutOfFlow()) << int(display);
    }
    style.position = 2;
    EXPECT_TRUE(box.IsOutOfFlow()) << "absolutely positioned";
    EXPECT_FALSE(box.IsFloating());

    // Anonymous boxes have no style for these queries, and kind 1 is always anonymous.
    LayoutBox anonymous(BoxKind::AnonymousBlock, &style, false);
    EXPECT_EQ(anonymous.anonymous, 1);
    EXPECT_FALSE(anonymous.IsOutOfFlow());
}

TEST(LayoutBoxQueries, TransformOrContainment)
{
    ComputedStyle style;
    LayoutBox parent(BoxKind::BlockContainer, nullptr, true);
    LayoutBox box(BoxKind::BlockContainer, &style, false);
    EXPECT_FALSE(box.HasTransformOrContainment());

    style.filter.PushBack(browser::style::FilterFunction());
    EXPECT_FALSE(box.HasTransformOrContainment()) << "a filter counts only below a parent";
    box.parent = &parent;
    EXPECT_TRUE(box.HasTransformOrContainment());
    style.filter.Clear();

    style.contain = 4;
    EXPECT_TRUE(box.HasTransformOrContainment());
    box.kind = BoxKind::Inline;
    EXPECT_FALSE(box.HasTransformOrContainment()) << "containment never applies to inline boxes";
    style.contain = 0;

    style.perspectiveSet = 1;
    EXPECT_FALSE(box.HasTransformOrContainment()) << "an inline box without a layout result";
    box.hasLayoutResult = 1;
    EXPECT_TRUE(box.HasTransformOrContainment());
    box.kind = BoxKind::Text;
    EXPECT_FALSE(box.HasTransformOrContainment());
    box.kind = BoxKind::AtomicInline;
    EXPECT_TRUE(box.HasTransformOrContainment());
    box.anonymous = 1;
    EXPECT_FALSE(box.HasTransformOrContainment());
}

TEST(LayoutBoxQueries, TransformReferenceBox)
{
    ComputedStyle style;
    LayoutBox box(BoxKind::BlockContainer, &style, false);
    box.content = {10, 20, 100, 50};
    box.padding = {1, 2, 3, 4};
    box.border = {5, 6, 7, 8};
    const LayoutRect border = TransformReferenceBox(box);
    EXPECT_EQ(border.x, -2);
    EXPECT_EQ(border.y, 14);
    EXPECT_EQ(border.width, 120);
    EXPECT_EQ(border.height, 66);
    for (uint8_t code : {0, 2})
    {
        style.transformBox = code;
        const LayoutRect content = TransformReferenceBox(box);
        EXPECT_EQ(content.width, 100);
        EXPECT_EQ(content.height, 50);
    }
}
