// The SVG style snapshot: presentation values, visibility, overflow and the filter reference.

#include "StyleTestSupport.h"

#include "browser/style/ApplyDeclaration.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/SVGStyleSnapshot.h"

#include <gtest/gtest.h>

namespace svg_style_snapshot_tests
{
using browser::style::ComputedStyle;
using browser::style::SVGStyleSnapshot;

namespace
{
    // Applies the declarations in the order given to one initially default style, so a later entry
    // works on what earlier ones left.
    ComputedStyle StyleWith(std::initializer_list<std::pair<const char*, const char*>> declarations)
    {
        ComputedStyle style;
        browser::style::LengthContext context;
        for (const auto& [name, value] : declarations)
        {
            browser::css::Declaration declaration;
            declaration.name = core::String(core::StringView(name));
            declaration.value = style_test::Value(value);
            browser::style::ApplyDeclaration(style, nullptr, declaration, context, "http://example.com/");
        }
        return style;
    }
}

TEST(SVGStyleSnapshotTests, FieldsFromTheComputedStyle)
{
    struct Case
    {
        ComputedStyle style;
        uint8_t displayed, visible, overflowVisible;
        const char* filter;
    };
    // The expected numbers follow the member order: displayed, visible, overflowVisible. A filter
    // gives a reference only when it is a single url(); adding blur(2px) leaves it empty. Overflow
    // auto still counts as visible, while hidden on the x axis alone is enough to clear the flag.
    const Case cases[] = {
        {StyleWith({{"filter", "url(#blur)"}}), 1, 1, 1, "#blur"},
        {StyleWith({{"filter", "url(#blur) blur(2px)"}}), 1, 1, 1, ""},
        {StyleWith({{"overflow", "auto"}}), 1, 1, 1, ""},
        {StyleWith({{"overflow-x", "hidden"}}), 1, 1, 0, ""},
        {StyleWith({{"display", "none"}, {"fill-opacity", "0.5"}, {"visibility", "hidden"}}), 0, 0, 1, ""},
    };
    for (const Case& c : cases)
    {
        // The last three arguments do not come from the style: 2.5 must arrive in number and 4,
        // the last, in pair[1].
        SVGStyleSnapshot snapshot = SVGStyleSnapshot::From(c.style, 2.5f, 3, 4);
        EXPECT_EQ(snapshot.displayed, c.displayed);
        EXPECT_EQ(snapshot.visible, c.visible);
        EXPECT_EQ(snapshot.overflowVisible, c.overflowVisible);
        EXPECT_EQ(snapshot.filterReference.View(), core::StringView(c.filter));
        EXPECT_TRUE(snapshot.svg == c.style.svg);
        EXPECT_EQ(snapshot.number, 2.5f);
        EXPECT_EQ(snapshot.pair[1], 4);
    }
    // Case 4 has display none, yet its SVG values are still carried over in full, fill opacity
    // included.
    EXPECT_EQ(SVGStyleSnapshot::From(cases[4].style, 0, 0, 0).svg.fillOpacity, 0.5f);
}
}
