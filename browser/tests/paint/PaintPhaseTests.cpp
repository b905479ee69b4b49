// The paint phase on hand-built, hand-positioned box trees: paint order,
// layers, clips and scrollbars, backgrounds, borders, text and replaced content.

#include "browser/dom/Element.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace browser::paint
{
    namespace paint_phase_tests
    {
    namespace
    {
        using layout::BoxKind;
        using layout::LayoutBox;

        // Colours are compared in packed form throughout, since that is how a PaintItem carries
        // them. Alpha defaults to opaque.
        uint32_t Packed(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
        {
            return style::Rgba{r, g, b, a}.Packed();
        }

        // Boxes with their styles; styles outlive the boxes.
        struct BoxTree
        {
            // Each style has its own heap allocation because boxes keep a raw pointer to it:
            // growing the array moves the pointers, not the styles. Members are destroyed in
            // reverse order, so declaring this before root makes the boxes go first.
            core::Array<core::Ptr<style::ComputedStyle>> styles;
            core::Ptr<LayoutBox> root;

            // The returned reference stays valid while the tree lives, even after more styles are
            // added, so a test may keep it and change the style later.
            style::ComputedStyle& NewStyle()
            {
                styles.PushBack(core::MakePtr<style::ComputedStyle>());
                style::ComputedStyle& made = *styles[styles.Count() - 1];
                // Borders are used values of the boxes; styles start without them.
                made.borderTopWidth = made.borderRightWidth = made.borderBottomWidth = made.borderLeftWidth = 0;
                return made;
            }

            // Creates the box that PaintDocument starts from. No layout runs in these tests, so
            // the content rectangle given here is taken as the finished result. The tree keeps
            // ownership and the caller gets a plain pointer.
            LayoutBox* Root(layout::LayoutRect content, const std::function<void(style::ComputedStyle&)>& setUp = {})
            {
                style::ComputedStyle& style = NewStyle();
                // Set before setUp runs, so that a test can replace it, as the table and inline
                // cases do.
                style.display = 1;
                if (setUp)
                    setUp(style);
                root = core::MakePtr<LayoutBox>(BoxKind::BlockContainer, &style, false);
                root->content = content;
                return root.Get();
            }

            // Works like Root, but hands the new box to its parent, which owns it from then on.
            // Children are painted from the order in which they were added, so the sequence of Add
            // calls is the document order that the stacking tests rely on.
            LayoutBox* Add(LayoutBox* parent, BoxKind kind, layout::LayoutRect content,
                           const std::function<void(style::ComputedStyle&)>& setUp = {})
            {
                style::ComputedStyle& style = NewStyle();
                style.display = 1;
                if (setUp)
                    setUp(style);
                LayoutBox* box = parent->AppendChild(core::MakePtr<LayoutBox>(kind, &style, false));
                box->content = content;
                return box;
            }
        };

        // Records one paint of a tree and answers simple questions about the resulting display
        // list. Nothing clears the list between paints, so each test scenario uses a fresh
        // Recording.
        struct Recording
        {
            DisplayList list;

            // Paints the tree into the list with a viewport that is independent of the root box's
            // size. Leaving scrolls null paints without any scroll source. Frame sources are not
            // set here, so a test that needs one builds its own PaintContext.
            void Paint(LayoutBox& root, float width = 800, float height = 600, ScrollSource* scrolls = nullptr)
            {
                PaintContext context;
                context.list = &list;
                context.viewportWidth = width;
                context.viewportHeight = height;
                context.scrolls = scrolls;
                // Opens a new generation for cached layer answers before painting starts, so
                // nothing remembered from an earlier tree or style is reused. It closes when this
                // method returns.
                PaintPass pass;
                PaintDocument(context, root);
                // Every recording doubles as a balance check: a clip left open, either in the
                // context or in the list, fails the test that painted it.
                EXPECT_TRUE(context.clipEntries.IsEmpty());
                EXPECT_TRUE(list.ClipStack().IsEmpty());
            }

            // Returns the colours in recording order, which is paint order. Plain and rounded
            // fills both count, so scrollbar thumbs would show up here too.
            core::Array<uint32_t> FillColours() const
            {
                core::Array<uint32_t> colours;
                for (const PaintItem& item : list.Items())
                    if (item.kind == ItemKind::FillRect || item.kind == ItemKind::FillRoundedRect)
                        colours.PushBack(item.colour);
                return colours;
            }

            uint64_t Count(ItemKind kind) const
            {
                uint64_t count = 0;
                for (const PaintItem& item : list.Items())
                    count += item.kind == kind ? 1 : 0;
                return count;
            }

            // The pointer refers to an item inside the list, so it is good only until the list
            // changes or goes away. It is null when no item has that kind, hence the ASSERT_NE
            // checks before many uses.
            const PaintItem* First(ItemKind kind) const
            {
                for (const PaintItem& item : list.Items())
                    if (item.kind == kind)
                        return &item;
                return nullptr;
            }
        };

        // Position values used in these tests: 1 is relative, 2 absolute and 3 fixed. With zSet
        // false the z-index is automatic and z has no bearing on the case. The lambda captures by
        // value because it runs after this function has returned.
        std::function<void(style::ComputedStyle&)> Positioned(uint8_t position, bool zSet, int32_t z, uint32_t colour)
        {
            return [=](style::ComputedStyle& style) {
                style.position = position;
                style.zIndexSet = zSet ? 1 : 0;
                style.zIndex = z;
                style.backgroundColor = style::Rgba::FromPacked(colour);
            };
        }

        std::function<void(style::ComputedStyle&)> Background(uint32_t colour)
        {
            return [=](style::ComputedStyle& style) { style.backgroundColor = style::Rgba::FromPacked(colour); };
        }
    }

    // Gives each box a colour that differs only in its red value, so that the list of fill colours
    // reads directly as the paint order.
    TEST(PaintPhaseTests, StackingOrderOfLayersBlocksAndZIndexes)
    {
        const uint32_t white = Packed(255, 255, 255), c1 = Packed(1, 0, 0), c2 = Packed(2, 0, 0),
                       c3 = Packed(3, 0, 0), c4 = Packed(4, 0, 0), c5 = Packed(5, 0, 0), c6 = Packed(6, 0, 0);
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 800, 600}, Background(white));
        tree.Add(root, BoxKind::BlockContainer, {0, 0, 10, 10}, Positioned(1, true, 1, c1));
        tree.Add(root, BoxKind::BlockContainer, {0, 10, 10, 10}, Positioned(1, true, -1, c2));
        tree.Add(root, BoxKind::BlockContainer, {0, 20, 10, 10}, Background(c3));
        tree.Add(root, BoxKind::BlockContainer, {0, 30, 10, 10}, Positioned(2, false, 0, c4));
        tree.Add(root, BoxKind::BlockContainer, {0, 40, 10, 10}, Positioned(1, true, 0, c5));
        // Equal z-index keeps document order.
        tree.Add(root, BoxKind::BlockContainer, {0, 50, 10, 10}, Positioned(1, true, 1, c6));
        Recording recording;
        recording.Paint(*root);
        const core::Array<uint32_t> colours = recording.FillColours();
        // The canvas comes first, then the negative z-index (c2), then the in-flow block (c3). The
        // automatic and zero z-indexes follow together in document order (c4, c5), and z-index 1
        // comes last (c1, c6), although c1 was the first child added.
        const uint32_t expected[] = {white, c2, c3, c4, c5, c1, c6};
        ASSERT_EQ(colours.Count(), std::size(expected));
        for (uint64_t i = 0; i < colours.Count(); ++i)
            EXPECT_EQ(colours[i], expected[i]) << i;
        // The canvas covers the whole viewport.
        EXPECT_EQ(recording.list.Items()[0].rect, (PaintRect{0, 0, 800, 600}));
    }

    // A negative z-index sinks a box below the in-flow content of its stacking context, but not
    // below the background of the box that forms the context.
    TEST(PaintPhaseTests, NegativeZIndexPaintsAboveItsContextsOwnBackground)
    {
        BoxTree tree;
        // The root has no background, so the canvas adds no fill and the three colours below are
        // the whole list.
        LayoutBox* root = tree.Root({0, 0, 100, 100});
        // The explicit z-index of 0 is what makes this box a stacking context; with an automatic
        // one, the child at -1 would belong to the root's context instead.
        LayoutBox* context = tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50}, Positioned(1, true, 0, Packed(1, 0, 0)));
        tree.Add(context, BoxKind::BlockContainer, {0, 0, 5, 5}, Positioned(1, true, -1, Packed(2, 0, 0)));
        tree.Add(context, BoxKind::BlockContainer, {0, 5, 5, 5}, Background(Packed(3, 0, 0)));
        Recording recording;
        recording.Paint(*root);
        const core::Array<uint32_t> colours = recording.FillColours();
        ASSERT_EQ(colours.Count(), 3u);
        EXPECT_EQ(colours[0], Packed(1, 0, 0));
        EXPECT_EQ(colours[1], Packed(2, 0, 0));
        EXPECT_EQ(colours[2], Packed(3, 0, 0));
    }

    TEST(PaintPhaseTests, OpacityLayersAndInvisibleSubtrees)
    {
        // Full opacity needs no layer, partial opacity wraps the box in one push and pop pair, and
        // zero opacity records neither a layer nor a fill.
        struct Case
        {
            float opacity;
            uint64_t layers;
            uint64_t fills;
        } cases[] = {{1, 0, 1}, {0.5f, 1, 1}, {0, 0, 0}};
        for (const Case& c : cases)
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            tree.Add(root, BoxKind::BlockContainer, {10, 10, 20, 20}, [&](style::ComputedStyle& style) {
                style.opacity = c.opacity;
                style.backgroundColor = style::Rgba{9, 9, 9, 255};
            });
            Recording recording;
            recording.Paint(*root);
            EXPECT_EQ(recording.Count(ItemKind::PushLayer), c.layers) << c.opacity;
            EXPECT_EQ(recording.Count(ItemKind::PopLayer), c.layers) << c.opacity;
            EXPECT_EQ(recording.FillColours().Count(), c.fills) << c.opacity;
            // Hit regions survive even when nothing is drawn.
            bool found = false;
            // The x of 10 and width of 20 pick out the child's region; the root's box starts at 0
            // and is 100 wide.
            for (const HitRegion& region : recording.list.HitRegions())
                found = found || (region.shape.x == 10 && region.shape.width == 20);
            EXPECT_TRUE(found) << c.opacity;
        }

        // The root is painted opaque whatever its opacity.
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 100, 100}, [](style::ComputedStyle& style) { style.opacity = 0.5f; });
        Recording recording;
        recording.Paint(*root);
        EXPECT_EQ(recording.Count(ItemKind::PushLayer), 0u);
    }

    // Being a layer and creating a stacking context are separate questions. A relative box without
    // a z-index is painted as a layer, yet its positioned descendants still sort in the enclosing
    // context.
    TEST(PaintPhaseTests, LayerPredicates)
    {
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 100, 100});
        LayoutBox* plainInline = tree.Add(root, BoxKind::Inline, {}, [](style::ComputedStyle& style) { style.position = 1; });
        LayoutBox* replacedInline =
            tree.Add(root, BoxKind::Inline, {}, [](style::ComputedStyle& style) { style.position = 1; });
        // Being replaced is the sole difference from plainInline, and it is enough to turn a
        // relatively positioned inline into a layer.
        replacedInline->isReplaced = 1;
        LayoutBox* relative = tree.Add(root, BoxKind::BlockContainer, {}, [](style::ComputedStyle& style) { style.position = 1; });
        LayoutBox* isolated = tree.Add(root, BoxKind::BlockContainer, {}, [](style::ComputedStyle& style) { style.isolation = 1; });
        LayoutBox* fixed = tree.Add(root, BoxKind::BlockContainer, {}, [](style::ComputedStyle& style) { style.position = 3; });
        // Opened after the tree is complete, because the predicates cache their answers for the
        // duration of a pass. A style or flag changed later in the same pass could go unnoticed.
        PaintPass pass;
        EXPECT_FALSE(IsLayer(*plainInline));
        EXPECT_TRUE(IsLayer(*replacedInline));
        EXPECT_TRUE(IsLayer(*relative));
        EXPECT_FALSE(CreatesStackingContext(*relative));
        EXPECT_TRUE(CreatesStackingContext(*isolated));
        EXPECT_TRUE(CreatesStackingContext(*fixed));
        // No z-index was set, so the box sorts as if it were 0.
        EXPECT_EQ(EffectiveZIndex(*relative), 0);
    }

    // Generations tell cached answers of one pass from those of another. Zero is reserved for the
    // time when no pass is open, so a live pass must never be given it.
    TEST(PaintPhaseTests, PassGenerationsNestAndSkipZero)
    {
        // Holds because a PaintPass closes with its scope: none opened by another test is still
        // alive here.
        EXPECT_EQ(PaintPass::Current(), 0u);
        uint32_t outer;
        {
            PaintPass first;
            outer = PaintPass::Current();
            EXPECT_NE(outer, 0u);
            {
                PaintPass second;
                // A nested pass gets a generation of its own, so that its answers and those of the
                // outer pass are kept apart.
                EXPECT_NE(PaintPass::Current(), outer);
            }
            // Closing the inner pass brings the outer generation back instead of dropping to zero,
            // so the outer pass can carry on.
            EXPECT_EQ(PaintPass::Current(), outer);
        }
        EXPECT_EQ(PaintPass::Current(), 0u);

        // A cached answer of an earlier pass is not served in the next one.
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 10, 10});
        // The box is built by hand rather than through Add because the test has to change this
        // style between two passes.
        style::ComputedStyle& style = tree.NewStyle();
        LayoutBox* box = root->AppendChild(core::MakePtr<LayoutBox>(BoxKind::BlockContainer, &style, false));
        {
            PaintPass pass;
            // This call leaves a negative answer cached on the box under the first generation.
            EXPECT_FALSE(IsLayer(*box));
        }
        // Nothing tells the box that its style changed. The new pass opened below is what makes
        // the old answer invalid.
        style.position = 1;
        PaintPass pass;
        EXPECT_TRUE(IsLayer(*box));
    }

    // A fixed box normally sticks to the viewport and its items carry the fixed flag. A
    // transformed ancestor becomes its containing block instead, so the items move with that
    // ancestor and must not be flagged.
    TEST(PaintPhaseTests, FixedBoxesAreMarkedUnlessATransformedAncestorCarriesThem)
    {
        for (bool transformed : {false, true})
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* holder = tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50}, [&](style::ComputedStyle& style) {
                if (transformed)
                {
                    // The none flag has to be cleared as well as a length given, since it states
                    // whether there is a translation at all.
                    style.translate.none = false;
                    style.translate.x = style::LengthPercentage(5);
                }
            });
            tree.Add(holder, BoxKind::BlockContainer, {0, 0, 10, 10}, Positioned(3, false, 0, Packed(7, 0, 0)));
            Recording recording;
            recording.Paint(*root);
            const PaintItem* fill = recording.First(ItemKind::FillRect);
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->fixed, transformed ? 0 : 1) << transformed;
            // A translation only moves the recording origin.
            if (transformed)
            {
                // The box lies at x 0 in its holder, so the holder's translation of 5 gives 0 + 5
                // = 5, already worked into the recorded rectangle.
                EXPECT_EQ(fill->rect.x, 5);
                EXPECT_EQ(recording.Count(ItemKind::PushTransform), 0u);
            }
        }
    }

    TEST(PaintPhaseTests, CanvasTakesTheBodyBackgroundOnce)
    {
        dom::Element body("body", dom::HTMLNamespace);
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 100, 100});
        LayoutBox* bodyBox = tree.Add(root, BoxKind::BlockContainer, {8, 8, 84, 20}, Background(Packed(0, 0, 200)));
        // The link to the element is what marks this box as the body; box kind and style are the
        // same as for an ordinary block.
        bodyBox->SetSource(nullptr, &body);
        Recording recording;
        recording.Paint(*root, 300, 200);
        const core::Array<uint32_t> colours = recording.FillColours();
        // A single fill shows that the background moved to the canvas: the body box must not paint
        // it a second time at its own 84 by 20 size. The fill takes the 300 by 200 viewport, not
        // the 100 by 100 root.
        ASSERT_EQ(colours.Count(), 1u);
        EXPECT_EQ(recording.First(ItemKind::FillRect)->rect, (PaintRect{0, 0, 300, 200}));
    }

    namespace
    {
        // Gives the same offset and range for whichever box is asked about, so it suits trees with
        // a single scroller. Scrollbars are reported as shown so that thumbs can be recorded.
        struct FixedScrolls : ScrollSource
        {
            core::Vector2<float> offset;
            core::Vector2<float> range;
            core::Vector2<float> ScrollOffset(const layout::LayoutBox&) override { return offset; }
            core::Vector2<float> ScrollRange(const layout::LayoutBox&) override { return range; }
            bool ScrollbarsShown() override { return true; }
        };
    }

    // Covers three sides of scroll containers: when a clip is recorded, how the offset moves
    // content, and how small a track may be before its thumb is dropped.
    TEST(PaintPhaseTests, OverflowClipsScrollOffsetsAndThumbs)
    {
        // An empty scroll container records no clip at all.
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            // The value 1 is hidden. The box has no children, so there is nothing for a clip to
            // cut.
            tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50}, [](style::ComputedStyle& style) { style.overflowX = style.overflowY = 1; });
            Recording recording;
            recording.Paint(*root);
            EXPECT_EQ(recording.Count(ItemKind::PushClip), 0u);
            EXPECT_EQ(recording.Count(ItemKind::PopClip), 0u);
        }
        // overflow-x hidden alone clips horizontally; the content scrolls by the offset.
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* scroller = tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50},
                                           [](style::ComputedStyle& style) { style.overflowX = 1; });
            tree.Add(scroller, BoxKind::BlockContainer, {0, 0, 50, 80}, Background(Packed(1, 2, 3)));
            FixedScrolls scrolls;
            scrolls.offset = {0, 20};
            Recording recording;
            recording.Paint(*root, 800, 600, &scrolls);
            const PaintItem* clip = recording.First(ItemKind::PushClip);
            ASSERT_NE(clip, nullptr);
            // The clip is exact across, from 0 to 50. Down the page it runs from -10000000 to
            // 10000000, which leaves the unclipped axis open in practice while still being an
            // ordinary rectangle.
            EXPECT_EQ(clip->rect, (PaintRect{0, -10000000.0f, 50, 20000000.0f}));
            // The content sits at y 0 and is scrolled by 20, so it is recorded at 0 - 20 = -20.
            EXPECT_EQ(recording.First(ItemKind::FillRect)->rect.y, -20);
        }
        // Thumbs need a track of at least 24 pixels after the 4-pixel margins.
        struct Case
        {
            // A width of 27 leaves a track of 27 - 4 = 23, one short of the limit, so there is no
            // thumb. A width of 28 leaves exactly 24, which is enough.
            float width;
            uint64_t thumbs;
        } cases[] = {{27, 0}, {28, 1}};
        for (const Case& c : cases)
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* scroller = tree.Add(root, BoxKind::BlockContainer, {0, 0, c.width, 10},
                                           [](style::ComputedStyle& style) {
                                               style.overflowX = 3;
                                               style.overflowY = 1;
                                           });
            tree.Add(scroller, BoxKind::BlockContainer, {0, 0, 400, 10}, Background(Packed(1, 2, 3)));
            FixedScrolls scrolls;
            // The range comes from the scroll source rather than from the child's width. It is
            // horizontal only, so at most one thumb is expected.
            scrolls.range = {400, 0};
            Recording recording;
            recording.Paint(*root, 800, 600, &scrolls);
            // The child's background is a plain FillRect, so rounded fills in this tree can only
            // be thumbs.
            EXPECT_EQ(recording.Count(ItemKind::FillRoundedRect), c.thumbs) << c.width;
            if (c.thumbs == 1)
            {
                const PaintItem* thumb = recording.First(ItemKind::FillRoundedRect);
                // At a width of 28 the thumb fills the whole 24-pixel track, even though there are
                // 400 pixels to scroll: it is not shrunk any further.
                EXPECT_EQ(thumb->outer.width, 24);
                EXPECT_EQ(thumb->outer.height, 6);
                EXPECT_EQ(thumb->colour, 0xb0808080u);
            }
        }
    }

    TEST(PaintPhaseTests, ClipPropertyAndAncestorClipsOfPositionedBoxes)
    {
        // rect(auto, auto, auto, auto) clips to the border box.
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* box = tree.Add(root, BoxKind::BlockContainer, {10, 10, 20, 20}, [](style::ComputedStyle& style) {
                // The clip property is tested on an absolutely positioned box, and clipSet has to
                // be on for the four edges to count.
                style.position = 2;
                style.clipSet = 1;
                style.clip.top = style.clip.right = style.clip.bottom = style.clip.left = style::TaggedLP::Auto();
                style.backgroundColor = style::Rgba{1, 1, 1, 255};
            });
            box->border = {2, 2, 2, 2};
            Recording recording;
            recording.Paint(*root);
            const PaintItem* clip = recording.First(ItemKind::PushClip);
            ASSERT_NE(clip, nullptr);
            // The content box starts at 10 and is 20 wide. A border of 2 on each side moves the
            // start to 10 - 2 = 8 and widens it to 20 + 2 + 2 = 24.
            EXPECT_EQ(clip->rect, (PaintRect{8, 8, 24, 24}));
        }
        // An absolutely positioned child escapes a scroll container below its containing block; a relative one does not.
        for (uint8_t position : {uint8_t(2), uint8_t(1)})
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* scroller = tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50},
                                           [](style::ComputedStyle& style) { style.overflowX = style.overflowY = 1; });
            // The child is 80 by 80 inside a 50 by 50 scroller. The scroller is not positioned, so
            // it is not the containing block of the absolute child, and its clip does not apply to
            // it.
            tree.Add(scroller, BoxKind::BlockContainer, {0, 0, 80, 80}, Positioned(position, false, 0, Packed(4, 4, 4)));
            Recording recording;
            recording.Paint(*root);
            // With the absolute child nothing else in the scroller needs cutting, so no clip is
            // recorded. The relative child stays in the flow of the scroller and gets one.
            EXPECT_EQ(recording.Count(ItemKind::PushClip), position == 2 ? 0u : 1u) << int(position);
        }
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // Builds a single chain of nested boxes to exercise the recursion limits of painting. The root
    // has no background, so the number of fills equals the number of boxes that were painted.
    TEST(PaintPhaseTests, DeepTreesPaintWithoutExhaustingTheStack)
    {
        struct Case
        {
            uint8_t position;
            bool stacking;
            int depth;
            uint64_t fills;
        } cases[] = {
            // As deep as the box-tree builder goes: every plain block paints.
            {0, false, 1500, 1500},
            // Relative boxes without z-index are layers painted side by side by the root.
            {1, false, 1500, 1500},
            // Stacking contexts nest their layers; past 256 deep they are not painted.
            {1, true, 300, 256},
        };
        for (const Case& c : cases)
        {
            BoxTree tree;
            LayoutBox* at = tree.Root({0, 0, 100, 100});
            // Each new box becomes the parent of the next one, so depth counts levels and not
            // siblings. Afterwards at points to the innermost box, which is why painting starts
            // from tree.root.
            for (int i = 0; i < c.depth; ++i)
                at = tree.Add(at, BoxKind::BlockContainer, {0, 0, 10, 10},
                              Positioned(c.position, c.stacking, 0, Packed(1, 2, 3)));
            Recording recording;
            recording.Paint(*tree.root);
            EXPECT_EQ(recording.FillColours().Count(), c.fills) << c.depth;
        }
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // Rows have no fill of their own in the separate-borders model, where gaps may lie between
    // cells. In the collapsed model the row is painted in one piece and the shared borders go on
    // top.
    TEST(PaintPhaseTests, TablePartsPaintBehindTheirCells)
    {
        const uint32_t red = Packed(255, 0, 0), blue = Packed(0, 0, 255), black = Packed(0, 0, 0);
        for (bool collapse : {false, true})
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 200, 100});
            LayoutBox* table = tree.Add(root, BoxKind::Table, {0, 0, 100, 20}, [&](style::ComputedStyle& style) {
                style.display = 9;
                style.borderCollapse = collapse ? 1 : 0;
            });
            // The group has no background and adds nothing to the list; it is there so that the
            // row has its usual parent.
            LayoutBox* group = tree.Add(table, BoxKind::TableRowGroup, {0, 0, 100, 20});
            LayoutBox* row = tree.Add(group, BoxKind::TableRow, {0, 0, 100, 20}, Background(red));
            // This cell has no background, so the row's red shows through it and it adds no colour
            // of its own.
            tree.Add(row, BoxKind::TableCell, {0, 0, 50, 20});
            tree.Add(row, BoxKind::TableCell, {50, 0, 50, 20}, Background(blue));
            // The segment is 2 wide and centred on the cell edge at x 50, from 49 to 51. It is
            // stored in both cases, but may be painted only when borders collapse; the separate
            // case allows no black fill.
            table->collapsedBorders.PushBack({{49, 0, 2, 20}, black});
            Recording recording;
            recording.Paint(*root);
            // Both models give three fills, so the count alone does not tell them apart. The
            // rectangles and colours have to be checked in order.
            core::Array<const PaintItem*> fills;
            for (const PaintItem& item : recording.list.Items())
                if (item.kind == ItemKind::FillRect)
                    fills.PushBack(&item);
            if (!collapse)
            {
                // The row's background is cut to each cell, then the cell's own background.
                ASSERT_EQ(fills.Count(), 3u);
                EXPECT_EQ(fills[0]->rect, (PaintRect{0, 0, 50, 20}));
                EXPECT_EQ(fills[1]->rect, (PaintRect{50, 0, 50, 20}));
                EXPECT_EQ(fills[1]->colour, red);
                EXPECT_EQ(fills[2]->colour, blue);
            }
            else
            {
                // Collapsed: the row's whole background, the cell's, then the border segments.
                ASSERT_EQ(fills.Count(), 3u);
                EXPECT_EQ(fills[0]->rect, (PaintRect{0, 0, 100, 20}));
                EXPECT_EQ(fills[1]->colour, blue);
                EXPECT_EQ(fills[2]->colour, black);
            }
        }
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // A modal dialog leaves the normal paint order: it goes to the top layer, on top of the page,
    // with its backdrop directly beneath it.
    TEST(PaintPhaseTests, ModalTopLayerBackdropCoversTheViewportAndStaysFixed)
    {
        const uint32_t shade = Packed(0, 0, 0, 128), dialogColour = Packed(9, 9, 9);
        // The element and the styled node are declared before the tree, so they are destroyed
        // after the boxes that point to them.
        dom::Element dialog("dialog", dom::HTMLNamespace);
        dialog.modal = 1;
        style::StyledNode styled;
        // The backdrop has no box in the tree. Its style hangs from the rare data of the dialog's
        // styled node, and painting finds it through the box's source.
        styled.MutableRare().backdrop = core::MakePtr<style::StyledNode>();
        styled.rare->backdrop->style.Mutable().display = 1;
        styled.rare->backdrop->style.Mutable().backgroundColor = style::Rgba::FromPacked(shade);

        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 800, 600});
        LayoutBox* holder = tree.Add(root, BoxKind::BlockContainer, {0, 0, 800, 100});
        LayoutBox* box = tree.Add(holder, BoxKind::BlockContainer, {100, 100, 200, 100}, [&](style::ComputedStyle& style) {
            style.overlay = 1;
            style.position = 3;
            style.backgroundColor = style::Rgba::FromPacked(dialogColour);
        });
        // Both links matter here: the styled node leads to the backdrop, and the element supplies
        // the modal flag and the hit target.
        box->SetSource(&styled, &dialog);
        Recording recording;
        recording.Paint(*root, 800, 600);

        // The backdrop, then the dialog, both fixed and after everything else.
        const core::Array<PaintItem>& items = recording.list.Items();
        // Guards the two index calculations below, which would wrap around on a shorter list.
        ASSERT_GE(items.Count(), 2u);
        // Looking at the very last two items also shows that nothing, such as the end of a clip or
        // a layer, is recorded after the dialog.
        const PaintItem& backdrop = items[items.Count() - 2];
        const PaintItem& own = items[items.Count() - 1];
        EXPECT_EQ(backdrop.colour, shade);
        EXPECT_EQ(backdrop.rect, (PaintRect{0, 0, 800, 600}));
        EXPECT_EQ(backdrop.fixed, 1);
        EXPECT_EQ(own.colour, dialogColour);
        EXPECT_EQ(own.fixed, 1);
        // The dialog is painted once, not also inside its parent.
        uint64_t dialogFills = 0;
        for (const PaintItem& item : items)
            dialogFills += item.colour == dialogColour ? 1 : 0;
        // The dialog is still a child of holder in the box tree, so the ordinary walk has to skip
        // it for the count to stay at one.
        EXPECT_EQ(dialogFills, 1u);
        // Clicks anywhere in the viewport find the dialog.
        bool covering = false;
        // The dialog's own box is only 200 by 100, so a fixed region of 800 by 600 that targets it
        // must come from the modal handling. It keeps clicks from reaching the page below.
        for (const HitRegion& region : recording.list.HitRegions())
            covering = covering || (region.target == &dialog && region.shape.width == 800 &&
                                    region.shape.height == 600 && region.fixed == 1);
        EXPECT_TRUE(covering);
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // Goes one step beyond the other tests: the display list is replayed into an image and single
    // pixels are read back.
    TEST(PaintPhaseTests, RecordedBoxesComeOutAsPixels)
    {
        const uint32_t white = Packed(255, 255, 255), red = Packed(255, 0, 0), blue = Packed(0, 0, 255);
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 40, 40}, Background(white));
        LayoutBox* box = tree.Add(root, BoxKind::BlockContainer, {10, 10, 10, 10}, [&](style::ComputedStyle& style) {
            style.backgroundColor = style::Rgba::FromPacked(red);
            style.borderTopStyle = style.borderRightStyle = style.borderBottomStyle = style.borderLeftStyle = 4;
            style.borderTopColor = style.borderRightColor = style.borderBottomColor = style.borderLeftColor =
                style::ComputedColour::Of(style::Rgba::FromPacked(blue));
        });
        // The border's colours and line styles come from the style, its widths from the box. With
        // 2 on each side, the border box covers pixels 8 to 21 and the background shows from 10 to
        // 19.
        box->border = {2, 2, 2, 2};
        Recording recording;
        recording.Paint(*root, 40, 40);
        vyr::graphics::Image target(vyr::graphics::PixelFormat::R8G8B8A8, 40, 40);
        // Starts from zeroed memory, so a pixel that the painter leaves out reads as 0 and cannot
        // pass for white.
        std::memset(target.Pixels(), 0, target.ByteCount());
        graphics::ImagePainter painter(nullptr, nullptr);
        painter.Paint(recording.list, target, 0, 0, nullptr);
        // Reads the four bytes of a pixel as one number. memcpy avoids an unaligned or wrongly
        // typed read. The comparison relies on Packed using the same byte order as an R8G8B8A8
        // pixel in memory.
        auto at = [&](unsigned x, unsigned y) {
            uint32_t pixel;
            std::memcpy(&pixel, target.Row(y) + x * 4, 4);
            return pixel;
        };
        EXPECT_EQ(at(2, 2), white);
        EXPECT_EQ(at(8, 15), blue);  // left border
        EXPECT_EQ(at(15, 8), blue);  // top border
        EXPECT_EQ(at(15, 15), red);  // background
        // 21 is the last pixel of the border on both axes: 20 is where the content ends, plus a
        // border of 2, with the end not included.
        EXPECT_EQ(at(21, 21), blue); // bottom-right corner
        EXPECT_EQ(at(23, 23), white);
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // A filter on an inline must also affect boxes that are not painted as part of its lines. A
    // float finds the span as its parent, a lifted block only through enclosingInline.
    TEST(PaintPhaseTests, FiltersOfEnclosingInlinesReachFloatsAndLiftedBlocks)
    {
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 100, 100});
        LayoutBox* span = tree.Add(root, BoxKind::Inline, {}, [](style::ComputedStyle& style) {
            style.display = 2;
            style::FilterFunction blur;
            blur.kind = uint8_t(style::FilterKind::Blur);
            blur.amount = 3;
            style.filter.PushBack(blur);
        });
        LayoutBox* floating = tree.Add(span, BoxKind::BlockContainer, {0, 0, 10, 10}, [](style::ComputedStyle& style) {
            style.cssFloat = 1;
        });
        // A block lifted out of the span: the span's piece before it is its enclosing inline.
        LayoutBox* lifted = tree.Add(root, BoxKind::BlockContainer, {0, 20, 10, 10});
        lifted->enclosingInline = span;
        // Needed before the queries below, which run without PaintDocument, and opened after
        // enclosingInline has been set.
        PaintPass pass;
        for (LayoutBox* box : {floating, lifted})
        {
            const core::Array<FilterOp> filters = CollectFilters(*box);
            // Neither box has a filter of its own, so the single entry is the span's blur with its
            // amount of 3.
            ASSERT_EQ(filters.Count(), 1u);
            EXPECT_EQ(filters[0].kind, 0);
            EXPECT_EQ(filters[0].amount, 3);
        }
        // The lifted block is not positioned and its own style asks for nothing special. The blur
        // that it takes from the span is what makes it a layer.
        EXPECT_TRUE(IsLayer(*lifted));
    }

    namespace
    {
        // Stands in for a nested document. It records in the frame's own coordinates, one ordinary
        // item and one fixed item, and reports how far the frame is scrolled.
        struct OneFrame : FrameSource
        {
            bool PaintFrame(const dom::Element&, DisplayList& list, core::Vector2<float>& scroll) override
            {
                list.FillRect({0, 150, 10, 10}, 0xff0000ffu);
                PaintItem fixed;
                fixed.kind = ItemKind::FillRect;
                fixed.rect = {0, 0, 10, 10};
                fixed.colour = 0xffff0000u;
                // The flag is set by hand on a complete item, since the FillRect call above takes
                // just a rectangle and a colour.
                fixed.fixed = 1;
                // The cast moves the item into the list, so the local must not be used after this.
                list.AddItem(static_cast<PaintItem&&>(fixed));
                scroll = {0, 100};
                return true;
            }
        };
    }

    TEST(PaintPhaseTests, NestedFramesScrollExceptTheirFixedContent)
    {
        dom::Element iframe("iframe", dom::HTMLNamespace);
        BoxTree tree;
        LayoutBox* root = tree.Root({0, 0, 400, 400});
        LayoutBox* box = tree.Add(root, BoxKind::BlockContainer, {20, 30, 200, 200});
        box->SetSource(nullptr, &iframe);
        box->isReplaced = 1;
        OneFrame frames;
        // Built by hand because Recording has no way to pass a frame source.
        PaintContext context;
        DisplayList list;
        context.list = &list;
        context.viewportWidth = 400;
        context.viewportHeight = 400;
        context.frames = &frames;
        {
            PaintPass pass;
            PaintDocument(context, *root);
        }
        core::Array<const PaintItem*> fills;
        for (const PaintItem& item : list.Items())
            if (item.kind == ItemKind::FillRect)
                fills.PushBack(&item);
        ASSERT_EQ(fills.Count(), 2u);
        // At the content box's origin, 100 higher for the frame's scroll; fixed content stays.
        EXPECT_EQ(fills[0]->rect, (PaintRect{20, 80, 10, 10}));
        // The frame's scroll is left out for the fixed item, so it lands at the content box's
        // origin: (20 + 0, 30 + 0).
        EXPECT_EQ(fills[1]->rect, (PaintRect{20, 30, 10, 10}));
        const PaintItem* clip = nullptr;
        // Keeps the last clip found. It has to match the content box, so that the frame's items
        // cannot show outside it.
        for (const PaintItem& item : list.Items())
            if (item.kind == ItemKind::PushClip)
                clip = &item;
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->rect, (PaintRect{20, 30, 200, 200}));
    }
    }
}

namespace browser::paint
{
    namespace paint_phase_tests
    {
    // Both halves check how depth survives in a flat recording: first as the side of the box that
    // faces the viewer, then as a change of size.
    TEST(PaintPhaseTests, TransformsTakeTheParentsPerspectiveAndHideTurnedBackFaces)
    {
        // A turn about the y axis hides the back face only when it turns past 90 degrees.
        struct BackfaceCase
        {
            // The angle is in degrees. What counts is the sign of its cosine: 60 gives 0.5 and
            // still shows the front, while 120 gives -0.5 and shows the back. At 180 the box is
            // dropped only if back faces are hidden.
            double angle;
            uint8_t backfaceHidden;
            bool painted;
        } backfaceCases[] = {{180, 1, false}, {180, 0, true}, {60, 1, true}, {120, 1, false}};
        for (const BackfaceCase& c : backfaceCases)
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 50}, [&](style::ComputedStyle& style) {
                style.backgroundColor = style::Rgba::FromPacked(Packed(9, 0, 0));
                style.rotate.none = false;
                // The axis (0, 1, 0) is the vertical one, so the box turns like a door.
                style.rotate.axisX = 0;
                style.rotate.axisY = 1;
                style.rotate.axisZ = 0;
                style.rotate.angle = c.angle;
                style.backfaceVisibility = c.backfaceHidden;
            });
            Recording recording;
            recording.Paint(*root);
            EXPECT_EQ(recording.FillColours().Count(), c.painted ? 1u : 0u) << c.angle << " " << int(c.backfaceHidden);
        }
        // A move towards the viewer is flattened away on its own, but under the parent's
        // perspective it enlarges the box, so the recording needs a full transform.
        for (bool perspective : {false, true})
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* stage = tree.Add(root, BoxKind::BlockContainer, {0, 0, 100, 100}, [&](style::ComputedStyle& style) {
                // The distance is filled in either way; this flag decides whether it applies.
                style.perspectiveSet = perspective ? 1 : 0;
                style.perspective = 100;
            });
            tree.Add(stage, BoxKind::BlockContainer, {25, 25, 50, 50}, [](style::ComputedStyle& style) {
                style.backgroundColor = style::Rgba::FromPacked(Packed(9, 0, 0));
                style.translate.none = false;
                // Under a perspective of 100, moving 50 closer scales the box by 100 / (100 - 50)
                // = 2. Without perspective the projection stays the same, and no transform is
                // recorded.
                style.translate.z = 50;
            });
            Recording recording;
            recording.Paint(*root);
            EXPECT_EQ(recording.Count(ItemKind::PushTransform), perspective ? 1u : 0u) << perspective;
            EXPECT_EQ(recording.FillColours().Count(), 1u) << perspective;
        }
    }

    // Checks cases where the overflow style alone does not decide about clipping, and where the
    // body is not a direct child of the root.
    TEST(PaintPhaseTests, ScrollContainersAndTheBodyFollowLayoutsQueries)
    {
        // The root never clips its own content (the viewport does); a cell that table layout
        // made clip its content does, whatever its style.
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100}, [](style::ComputedStyle& style) { style.overflowX = style.overflowY = 1; });
            // At 200 high the child overflows the 100 high root, so a clip would be recorded here
            // if the root were treated like other scroll containers.
            tree.Add(root, BoxKind::BlockContainer, {0, 0, 50, 200}, Background(Packed(1, 2, 3)));
            Recording recording;
            recording.Paint(*root);
            EXPECT_EQ(recording.Count(ItemKind::PushClip), 0u);
        }
        {
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* cell = tree.Add(root, BoxKind::BlockContainer, {0, 0, 40, 20});
            // Set directly, as table layout would do it. The style leaves overflow alone, so the
            // clip checked below can come only from this flag. The child is 80 wide and is cut to
            // 40.
            cell->clipsContent = 1;
            tree.Add(cell, BoxKind::BlockContainer, {0, 0, 80, 20}, Background(Packed(1, 2, 3)));
            Recording recording;
            recording.Paint(*root);
            const PaintItem* clip = recording.First(ItemKind::PushClip);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->rect, (PaintRect{0, 0, 40, 20}));
        }
        // A body box inside an anonymous block of the root still gives the canvas its background.
        {
            dom::Element body("body", dom::HTMLNamespace);
            BoxTree tree;
            LayoutBox* root = tree.Root({0, 0, 100, 100});
            LayoutBox* wrapper = tree.Add(root, BoxKind::BlockContainer, {0, 0, 100, 36});
            // The search for the body has to look through this box, which stands for no element of
            // the document.
            wrapper->anonymous = true;
            LayoutBox* bodyBox = tree.Add(wrapper, BoxKind::BlockContainer, {8, 8, 84, 20}, Background(Packed(0, 0, 200)));
            bodyBox->SetSource(nullptr, &body);
            Recording recording;
            recording.Paint(*root, 300, 200);
            const PaintItem* fill = recording.First(ItemKind::FillRect);
            ASSERT_NE(fill, nullptr);
            // The fill takes the viewport's size, not the body's 84 by 20 or the wrapper's 100 by
            // 36.
            EXPECT_EQ(fill->rect, (PaintRect{0, 0, 300, 200}));
            EXPECT_EQ(fill->colour, Packed(0, 0, 200));
        }
    }
    }
}
