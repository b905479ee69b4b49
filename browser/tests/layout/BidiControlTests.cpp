// The controls that inline boxes add to a line's logical text, and what they do to its levels.

#include "browser/layout/BidiControls.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/Bidi.h"

#include <gtest/gtest.h>

#include <vector>

namespace bidi_control_tests
{
TEST(BidiControls, OpenersAndClosersOfEachUnicodeBidi)
{
    // Value 4 gives two controls on each side, and they nest: 0x2066 then 0x202D open, 0x202C then
    // 0x2069 close, so the closers come in the reverse order of the openers. Two empty lists mean
    // that both calls must return false and add nothing.
    const struct
    {
        uint8_t unicodeBidi;
        uint8_t direction;
        std::vector<uint32_t> opened;
        std::vector<uint32_t> closed;
    } cases[] = {
        {0, 0, {}, {}},
        {0, 1, {}, {}},
        {1, 0, {0x202A}, {0x202C}},
        {1, 1, {0x202B}, {0x202C}},
        {2, 0, {0x2066}, {0x2069}},
        {2, 1, {0x2067}, {0x2069}},
        {3, 0, {0x202D}, {0x202C}},
        {3, 1, {0x202E}, {0x202C}},
        {4, 0, {0x2066, 0x202D}, {0x202C, 0x2069}},
        {4, 1, {0x2067, 0x202E}, {0x202C, 0x2069}},
        {5, 1, {0x2068}, {0x2069}},
    };
    for (const auto& c : cases)
    {
        browser::style::ComputedStyle style;
        style.unicodeBidi = c.unicodeBidi;
        style.direction = c.direction;
        core::Array<uint32_t> codePoints;
        core::Array<browser::layout::BidiTextPosition> map;
        codePoints.PushBack('a');
        map.PushBack({0, 0});
        EXPECT_EQ(browser::layout::PushBidiOpeners(style, codePoints, map), !c.opened.empty());
        std::vector<uint32_t> got(codePoints.begin() + 1, codePoints.end());
        EXPECT_EQ(got, c.opened) << int(c.unicodeBidi) << " " << int(c.direction);
        // Cuts the text back to the 'a' but leaves the map alone, so the closers are read from
        // index 1 again while the map keeps the openers' entries. For value 4 it ends with 1 + 2 +
        // 2 = 5 entries.
        codePoints.Resize(1);
        EXPECT_EQ(browser::layout::PushBidiClosers(style, codePoints, map), !c.closed.empty());
        got.assign(codePoints.begin() + 1, codePoints.end());
        EXPECT_EQ(got, c.closed) << int(c.unicodeBidi) << " " << int(c.direction);
        ASSERT_EQ(map.Count(), 1 + c.opened.size() + c.closed.size());
        for (uint64_t i = 1; i < map.Count(); ++i)
            EXPECT_EQ(map[i].fragment, browser::layout::BidiTextPosition::kNoFragment);
    }
}

TEST(BidiControls, RightToLeftOverrideReversesLatinText)
{
    browser::style::ComputedStyle style;
    style.unicodeBidi = 3;
    style.direction = 1;
    core::Array<uint32_t> text;
    core::Array<browser::layout::BidiTextPosition> map;
    browser::layout::PushBidiOpeners(style, text, map);
    for (uint32_t c : {'a', 'b', 'c'})
        text.PushBack(c);
    browser::layout::PushBidiClosers(style, text, map);
    std::vector<uint8_t> levels(text.Count());
    // The text is five code points: the opener at 0, a, b and c at 1 to 3, the closer at 4. The
    // base direction is left to right, so the override alone turns the letters round: 1 and 3
    // trade places and 2 stays in the middle.
    browser::text::ResolveBidi(text.Data(), text.Count(), browser::text::kBidiLeftToRight, levels.data());
    std::vector<uint64_t> order(text.Count());
    browser::text::VisualOrder(levels.data(), text.Count(), order.data());
    EXPECT_EQ(order[1], 3u);
    EXPECT_EQ(order[2], 2u);
    EXPECT_EQ(order[3], 1u);
}
}
