// The layout box record: ownership, node lookup with the root's node map, flow queries,
// moving subtrees, and deep trees that must not exhaust the stack.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <gtest/gtest.h>

namespace layout_box_tests
{
using browser::layout::BoxKind;
using browser::layout::LayoutBox;

namespace
{
    // The caller owns the box until it is passed to AppendChild or SetMarker. Style and node are
    // only pointed at, so tests declare them first to make them outlive the boxes.
    core::Ptr<LayoutBox> MakeBox(BoxKind kind, const browser::style::ComputedStyle* style = nullptr,
                                 const browser::dom::Node* node = nullptr, bool anonymous = false)
    {
        core::Ptr<LayoutBox> box(new LayoutBox(kind, style, anonymous));
        box->SetSource(nullptr, node);
        return box;
    }

    void SetPercentageHeight(browser::style::ComputedStyle& style, float percent)
    {
        // Kind 0 selects the value set on the next line; a percentage alone would leave the height
        // automatic.
        style.height.kind = 0;
        style.height.value = browser::style::LengthPercentage::Percentage(percent);
    }
}

TEST(LayoutBox, ConstructionDefaults)
{
    // The constructor is told the box is not anonymous, yet the flag is set: this kind implies it
    // whatever the caller passes.
    const LayoutBox anonymousBlock(BoxKind::AnonymousBlock, nullptr, false);
    EXPECT_EQ(anonymousBlock.anonymous, 1);
    const LayoutBox block(BoxKind::BlockContainer, nullptr, false);
    EXPECT_EQ(block.anonymous, 0);
    // An unsplit box is both the first and the last piece of its element, so both flags start set
    // and a split has to clear them.
    EXPECT_EQ(block.startsInline, 1);
    EXPECT_EQ(block.endsInline, 1);
    // Spans start at 1 and not 0, so a box that never gets a span still covers one column and one
    // row.
    EXPECT_EQ(block.columnSpan, 1u);
    EXPECT_EQ(block.rowSpan, 1u);
    EXPECT_EQ(block.replaced.rows, 1u);
    EXPECT_EQ(block.isReplaced, 0);
}

TEST(LayoutBox, FindBoxForNodeUsesTheFirstPieceAndRebuildsTheNodeMap)
{
    browser::style::ComputedStyle style;
    browser::dom::Element span("span", 0);
    browser::dom::Element list("li", 0);
    // This node has no box until the end of the test, so looking it up earlier must fail.
    browser::dom::Element late("b", 0);
    core::Ptr<LayoutBox> root = MakeBox(BoxKind::BlockContainer, &style);
    LayoutBox* block = root->AppendChild(MakeBox(BoxKind::BlockContainer, &style));
    // An inline split around a block: two pieces for one element, the first wins.
    LayoutBox* first = block->AppendChild(MakeBox(BoxKind::Inline, &style, &span));
    // The block that splits the inline also names the span as its source. The lookup must still
    // return the piece that comes first in tree order.
    block->AppendChild(MakeBox(BoxKind::AnonymousBlock, nullptr, &span));
    LayoutBox* second = block->AppendChild(MakeBox(BoxKind::Inline, &style, &span));
    second->startsInline = 0;
    // The root answers from its node map while any other box searches its own subtree, so the same
    // question is asked both ways and must get the same piece.
    EXPECT_EQ(root->FindBoxForNode(&span), first);
    EXPECT_EQ(block->FindBoxForNode(&span), first);
    EXPECT_EQ(root->FindBoxForNode(&late), nullptr);
    // A null node finds nothing, even though boxes without a source node, such as the root, also
    // hold null.
    EXPECT_EQ(root->FindBoxForNode(nullptr), nullptr);

    // A non-root search leaves the marker out.
    LayoutBox* item = root->AppendChild(MakeBox(BoxKind::BlockContainer, &style));
    // The marker is stored beside the children and not among them, but it still gets the item as
    // its parent.
    item->SetMarker(MakeBox(BoxKind::Inline, &style, &list));
    EXPECT_EQ(item->marker->parent, item);
    EXPECT_EQ(item->FindBoxForNode(&list), nullptr);

    // Appending deep down drops the root's map; the next query sees the new box.
    EXPECT_EQ(root->FindBoxForNode(&late), nullptr);
    // The new box goes in two levels below the root, so the append has to climb the parent chain
    // to drop the root's map. If the map were kept, the failed lookup just before would be
    // repeated.
    LayoutBox* added = first->AppendChild(MakeBox(BoxKind::Text, &style, &late));
    EXPECT_EQ(added->parent, first);
    EXPECT_EQ(root->FindBoxForNode(&late), added);
}

TEST(LayoutBox, FlowQueries)
{
    browser::style::ComputedStyle plain;
    browser::style::ComputedStyle floated;
    // In these styles cssFloat 1 makes a float, position 2 an absolutely positioned box and
    // display 7 a grid container.
    floated.cssFloat = 1;
    browser::style::ComputedStyle absolute;
    absolute.position = 2;
    browser::style::ComputedStyle grid;
    grid.display = 7;

    core::Ptr<LayoutBox> gridBox = MakeBox(BoxKind::BlockContainer, &grid);
    LayoutBox* gridItem = gridBox->AppendChild(MakeBox(BoxKind::BlockContainer, &floated));
    // Items of a grid container do not float, so the parent's display overrides the child's own
    // style. The same float style does take effect in the plain block below.
    EXPECT_FALSE(gridItem->IsFloating());
    EXPECT_FALSE(gridItem->IsOutOfFlow());

    core::Ptr<LayoutBox> block = MakeBox(BoxKind::BlockContainer, &plain);
    LayoutBox* floatBox = block->AppendChild(MakeBox(BoxKind::BlockContainer, &floated));
    EXPECT_TRUE(floatBox->IsFloating());
    EXPECT_TRUE(floatBox->IsOutOfFlow());
    block->AppendChild(MakeBox(BoxKind::BlockContainer, &absolute));
    block->AppendChild(MakeBox(BoxKind::Inline, &plain));
    // At this point the block holds a float, an absolutely positioned box and an inline. The first
    // two are out of flow and the third is not block-level, so none of them counts.
    EXPECT_FALSE(block->HasInFlowBlockChild());
    // A table counts as block-level by its kind; its style is the same plain one the inline has.
    block->AppendChild(MakeBox(BoxKind::Table, &plain));
    EXPECT_TRUE(block->HasInFlowBlockChild());

    core::Ptr<LayoutBox> other = MakeBox(BoxKind::BlockContainer, &plain);
    // An anonymous block has no style here, so the query must cope with a null style and decide by
    // kind.
    other->AppendChild(MakeBox(BoxKind::AnonymousBlock));
    EXPECT_TRUE(other->HasInFlowBlockChild());
}

TEST(LayoutBox, CollapsibleWhiteSpaceText)
{
    browser::style::ComputedStyle style;
    // These are the five characters that count as white space here: space, tab, newline, form feed
    // and carriage return.
    browser::dom::Text blank(" \t\n\f\r");
    // Positions 0 and 1 are spaces, 2 is the letter, 3 and 4 are spaces again. The ranges in the
    // table are chosen around that letter.
    browser::dom::Text word("  a  ");
    const struct
    {
        BoxKind kind;
        const browser::dom::Node* node;
        // Without a range the whole text is checked and start and length are ignored.
        bool hasRange;
        uint64_t start;
        // A length that runs past the end is cut off: start 4 with length 100 looks at position 4
        // alone. When nothing is left to look at, the text counts as white space.
        uint64_t length;
        bool collapsible;
    } cases[] = {
        {BoxKind::Text, &blank, false, 0, 0, true},
        {BoxKind::Text, &word, false, 0, 0, false},
        {BoxKind::Text, &word, true, 0, 2, true},
        {BoxKind::Text, &word, true, 2, 0, true},    // an empty range
        {BoxKind::Text, &word, true, 4, 100, true},  // clamped to the text
        {BoxKind::Text, &word, true, 99, 1, true},   // starts beyond the text
        {BoxKind::Text, nullptr, false, 0, 0, true}, // no styled node
        {BoxKind::Inline, &blank, false, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        // The row without a node also gets no style, which covers a text box that has neither.
        LayoutBox box(c.kind, c.node ? &style : nullptr, false);
        box.SetSource(nullptr, c.node);
        box.hasTextRange = c.hasRange;
        box.textStart = c.start;
        box.textLength = c.length;
        EXPECT_EQ(box.IsCollapsibleWhitespaceText(), c.collapsible) << c.start << " " << c.length;
    }
}

TEST(LayoutBox, MoveByMovesTheSubtreeOnce)
{
    core::Ptr<LayoutBox> root = MakeBox(BoxKind::BlockContainer);
    root->content = {10, 20, 100, 50};
    // Edges are listed as top, right, bottom, left, so the left padding is 4.
    root->padding = {1, 2, 3, 4};
    root->border = {1, 1, 1, 1};
    root->margin = {5, 6, 7, 8};
    browser::layout::LineBox line;
    line.x = 1;
    line.y = 2;
    line.baseline = 3;
    line.leftLimit = 0;
    line.rightLimit = 100;
    // Only the right overflow is marked present. The left one stays absent, to check that the move
    // skips it.
    line.rightOverflow = {true, 120};
    browser::layout::LineFragment fragment;
    fragment.x = 4;
    fragment.y = 5;
    fragment.baseline = 6;
    line.fragments.PushBack(std::move(fragment));
    root->lines.PushBack(std::move(line));
    root->staticRect = {1, 1, 1, 1}; // not moved without hasStaticRect
    // Child rectangles use the same coordinate space as the root's, not offsets from the parent. A
    // move therefore has to visit each descendant.
    LayoutBox* child = root->AppendChild(MakeBox(BoxKind::BlockContainer));
    child->content = {0, 0, 5, 5};
    child->SetMarker(MakeBox(BoxKind::Inline));
    child->collapsedBorders.PushBack({{2, 2, 1, 1}, 0});

    // A move by zero must change nothing.
    root->MoveBy(0, 0);
    EXPECT_EQ(root->content, (browser::layout::LayoutRect{10, 20, 100, 50}));
    EXPECT_FLOAT_EQ(root->lines[0].rightOverflow.extent, 120);

    root->MoveBy(3, -4);
    EXPECT_EQ(root->content, (browser::layout::LayoutRect{13, 16, 100, 50}));
    EXPECT_FLOAT_EQ(root->padding.left, 4); // edges are relative and stay
    EXPECT_FLOAT_EQ(root->margin.top, 5);
    const browser::layout::LineBox& moved = root->lines[0];
    // Line positions are absolute as well: 1 + 3 = 4 across and 2 - 4 = -2 down. The limits and
    // the present overflow shift with the line.
    EXPECT_FLOAT_EQ(moved.x, 4);
    EXPECT_FLOAT_EQ(moved.y, -2);
    EXPECT_FLOAT_EQ(moved.baseline, -1);
    EXPECT_FLOAT_EQ(moved.rightLimit, 103);
    EXPECT_FLOAT_EQ(moved.rightOverflow.extent, 123);
    EXPECT_FALSE(moved.leftOverflow.present);
    // An absent overflow keeps its extent of 0; shifting it would leave a meaningless 3 behind.
    EXPECT_FLOAT_EQ(moved.leftOverflow.extent, 0);
    EXPECT_FLOAT_EQ(moved.fragments[0].x, 7);
    EXPECT_FLOAT_EQ(moved.fragments[0].baseline, 2);
    EXPECT_EQ(root->staticRect, (browser::layout::LayoutRect{1, 1, 1, 1}));
    // The static position moves without any flag, unlike the static rectangle above, which needs
    // hasStaticRect.
    EXPECT_FLOAT_EQ(root->staticPosition.x, 3);
    // The child starts at 0, 0 and ends at 3, -4. Being moved once by the root and again through
    // its parent would give 6, -8.
    EXPECT_EQ(child->content, (browser::layout::LayoutRect{3, -4, 5, 5}));
    // The marker is not in the child list, so the move has to reach it separately.
    EXPECT_FLOAT_EQ(child->marker->content.x, 3);
    EXPECT_EQ(child->collapsedBorders[0].rect, (browser::layout::LayoutRect{5, -2, 1, 1}));

    // Taken after the move, so it starts from 13, 16. Left padding, border and margin take 4 + 1 +
    // 8 from x, giving 0, and the top edges take 1 + 1 + 5 from y, giving 9. The size grows to 122
    // by 68.
    const browser::layout::LayoutRect box = root->MarginBox();
    EXPECT_EQ(box, (browser::layout::LayoutRect{13 - 4 - 1 - 8, 16 - 1 - 1 - 5, 100 + 6 + 2 + 14, 50 + 4 + 2 + 12}));
}

TEST(LayoutBox, DeepTreesMoveFindFlagAndDeleteWithoutRecursion)
{
    // 100,000 levels would overflow a 1 MiB stack with one frame per level.
    browser::style::ComputedStyle style;
    browser::dom::Text text("x");
    core::Ptr<LayoutBox> root = MakeBox(BoxKind::BlockContainer, &style);
    LayoutBox* deepest = root.Get();
    // The kinds alternate, so both block and inline boxes appear all the way down.
    for (int i = 0; i < 100000; ++i)
        deepest = deepest->AppendChild(MakeBox(i % 2 ? BoxKind::Inline : BoxKind::BlockContainer, &style));
    LayoutBox* leaf = deepest->AppendChild(MakeBox(BoxKind::Text, &style, &text));
    root->MoveBy(1, 2);
    EXPECT_FLOAT_EQ(leaf->content.y, 2);
    EXPECT_EQ(root->FindBoxForNode(&text), leaf);
    // Asking a box below the root tests the subtree search at full depth, where the line above
    // tests the root's node map.
    EXPECT_EQ(root->children[0]->FindBoxForNode(&text), leaf);
    browser::style::ComputedStyle percentHeight;
    percentHeight.height.kind = 0;
    percentHeight.height.value = browser::style::LengthPercentage::Percentage(50);
    leaf->AppendChild(MakeBox(BoxKind::BlockContainer, &percentHeight));
    // The percentage height sits below the text leaf, the deepest point of the tree, so its flag
    // has to climb through all the levels. The result is 1 + 2 = 3.
    EXPECT_EQ(root->DependencyFlags(), 3);
    // Deletes the tree while percentHeight is still alive; that style is declared after the root
    // and would otherwise be destroyed before the box that points at it. This also runs the deep
    // delete inside the test body.
    root.Reset();
}

TEST(LayoutBox, DependencyFlags)
{
    using browser::style::LengthPercentage;
    browser::style::ComputedStyle plain;
    browser::style::ComputedStyle percentHeight;
    SetPercentageHeight(percentHeight, 50);
    // A percentage width depends on the containing width and not on a height, so it must add no
    // flag.
    browser::style::ComputedStyle percentWidth;
    percentWidth.width.kind = 0;
    percentWidth.width.value = LengthPercentage::Percentage(50);
    browser::style::ComputedStyle sticky;
    sticky.position = 4;
    sticky.top.kind = 0;
    sticky.top.value = LengthPercentage(10);
    // A percentage top is resolved against the height of the containing block, so it counts like a
    // percentage height.
    browser::style::ComputedStyle relativeTop;
    relativeTop.position = 1;
    relativeTop.top.kind = 0;
    relativeTop.top.value = LengthPercentage::Percentage(5);
    browser::style::ComputedStyle stretchMin;
    stretchMin.minHeightKeyword = 4;
    browser::style::ComputedStyle percentMax;
    // The maximum needs its present flag, because having no maximum is the normal state.
    percentMax.maxHeight.present = 1;
    percentMax.maxHeight.value = LengthPercentage::Percentage(5);

    const struct
    {
        const char* what;
        const browser::style::ComputedStyle* style;
        // A sum of bits: 1 appears in every row, even with no style, 2 is added when something
        // depends on the containing height, and 4 for a sticky box with an inset.
        uint8_t flags;
    } cases[] = {
        {"plain", &plain, 1},
        {"height 50%", &percentHeight, 3},
        {"width 50% alone", &percentWidth, 1},
        {"sticky with top 10px", &sticky, 5},
        {"relative with top 5%", &relativeTop, 3},
        {"min-height stretch", &stretchMin, 3},
        {"max-height 5%", &percentMax, 3},
        {"no style", nullptr, 1},
    };
    for (const auto& c : cases)
    {
        LayoutBox box(BoxKind::BlockContainer, c.style, false);
        EXPECT_EQ(box.DependencyFlags(), c.flags) << c.what;
    }

    // Flags rise to every ancestor, through the marker too, and stay cached.
    core::Ptr<LayoutBox> root = MakeBox(BoxKind::BlockContainer, &plain);
    LayoutBox* middle = root->AppendChild(MakeBox(BoxKind::AnonymousBlock));
    middle->AppendChild(MakeBox(BoxKind::BlockContainer, &percentHeight));
    LayoutBox* item = root->AppendChild(MakeBox(BoxKind::BlockContainer, &plain));
    item->SetMarker(MakeBox(BoxKind::Inline, &sticky));
    // The root's own style adds nothing. It combines 3 from the percentage height on one side with
    // 5 from the sticky marker on the other: 3 | 5 = 7.
    EXPECT_EQ(root->DependencyFlags(), 7);
    // Reading the field directly shows that the single query on the root also stored results on
    // the boxes below it.
    EXPECT_EQ(middle->dependencyFlags, 3);
    EXPECT_EQ(item->dependencyFlags, 5);
    root->children[0]->children[0]->dependencyFlags = 1; // cached results are not recomputed
    EXPECT_EQ(root->DependencyFlags(), 7);
}
}

namespace layout_box_tests
{
TEST(LayoutBox, SetSourceRecordsTheHtmlNamesLayoutTreatsApart)
{
    using browser::layout::LayoutHtmlName;
    browser::dom::Element body("body", browser::dom::HTMLNamespace);
    browser::dom::Element button("button", browser::dom::HTMLNamespace);
    browser::dom::Element fieldset("fieldset", browser::dom::HTMLNamespace);
    browser::dom::Element div("div", browser::dom::HTMLNamespace);
    // The name is the same but the namespace is not, so the local name alone must not decide.
    browser::dom::Element svgButton("button", browser::dom::SVGNamespace);
    // Begins with a name that is recognised, which would catch a comparison that stops after the
    // shorter length.
    browser::dom::Element longer("buttons", browser::dom::HTMLNamespace);
    // A text node whose characters happen to spell a recognised name; only elements may match.
    browser::dom::Text text("button");
    const struct
    {
        const char* what;
        const browser::dom::Node* node;
        // An anonymous box takes the name of its source node too, so the flag must not change the
        // outcome.
        bool anonymous;
        LayoutHtmlName name;
    } cases[] = {
        {"body", &body, false, LayoutHtmlName::Body},
        {"button", &button, false, LayoutHtmlName::Button},
        {"an anonymous box inside a button", &button, true, LayoutHtmlName::Button},
        {"fieldset", &fieldset, false, LayoutHtmlName::Fieldset},
        {"div", &div, false, LayoutHtmlName::Other},
        {"button in the SVG namespace", &svgButton, false, LayoutHtmlName::Other},
        {"a longer local name", &longer, false, LayoutHtmlName::Other},
        {"text", &text, false, LayoutHtmlName::Other},
        {"no node", nullptr, false, LayoutHtmlName::Other},
    };
    for (const auto& c : cases)
    {
        core::Ptr<LayoutBox> box = MakeBox(BoxKind::BlockContainer, nullptr, c.node, c.anonymous);
        EXPECT_EQ(box->htmlName, c.name) << c.what;
        // A later source replaces the name.
        box->SetSource(nullptr, &div);
        // SetSource has to write the name even when the new node is not a special one, or the old
        // name would stay on the box.
        EXPECT_EQ(box->htmlName, LayoutHtmlName::Other) << c.what;
    }
}

TEST(LayoutBox, HasComplexLayoutSeesPercentageHeightsAnywhereBelow)
{
    browser::style::ComputedStyle plain;
    browser::style::ComputedStyle percentHeight;
    SetPercentageHeight(percentHeight, 50);
    // Tells which single box of the small tree gets the percentage height; the other boxes are
    // plain.
    enum Where
    {
        Nowhere,
        OwnStyle,
        Child,
        Grandchild,
        Marker,
    };
    const struct
    {
        const char* what;
        Where where;
        bool complex;
    } cases[] = {
        {"no percentage height", Nowhere, false},
        // The box's own percentage is not about its contents.
        {"on the box itself", OwnStyle, false},
        {"on a child", Child, true},
        {"on a grandchild", Grandchild, true},
        {"on the marker", Marker, true},
    };
    for (const auto& c : cases)
    {
        // Each placement runs with and without stored dependency flags, since the query may use
        // flags that are already known. The answer must not depend on whether someone asked for
        // them earlier.
        for (const bool flagsFirst : {false, true})
        {
            core::Ptr<LayoutBox> root = MakeBox(BoxKind::BlockContainer, c.where == OwnStyle ? &percentHeight : &plain);
            LayoutBox* child =
                root->AppendChild(MakeBox(BoxKind::BlockContainer, c.where == Child ? &percentHeight : &plain));
            child->AppendChild(MakeBox(BoxKind::BlockContainer, c.where == Grandchild ? &percentHeight : &plain));
            // A plain sibling comes last, so looking at the last child alone would give the wrong
            // answer.
            root->AppendChild(MakeBox(BoxKind::BlockContainer, &plain));
            if (c.where == Marker)
                root->SetMarker(MakeBox(BoxKind::Inline, &percentHeight));
            // The stored flags of the root also cover its own style. In the OwnStyle case they
            // contain the height bit although the contents have no percentage height, so the
            // root's flags alone cannot give the answer.
            if (flagsFirst)
                root->DependencyFlags();
            EXPECT_EQ(root->HasComplexLayout(), c.complex) << c.what << (flagsFirst ? ", flags known" : "");
        }
    }
}
}
