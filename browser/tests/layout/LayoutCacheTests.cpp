// The layout result cache: entries and their validity, full and measuring reuse, the atomic,
// positioned, grid and flex layouts that go through it, the caches-off switch of the layout
// check, and the oracle: after seeded random restyles, incremental layout with reused boxes and
// caches equals a fresh layout with every cache off.

#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FixedTextMeasurer.h"
#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/LayoutVerifier.h"
#include "browser/style/DocumentRestyle.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace layout_cache_tests
{
using browser::layout::BoxKind;
using browser::layout::LayoutBox;
using browser::layout::LayoutCache;
using browser::layout::LayoutCacheGeometry;
using browser::layout::LayoutCacheKey;
using browser::layout::LayoutContext;
using browser::layout::LayoutPoint;
using browser::layout::LayoutRunScope;

namespace
{
    LayoutCacheKey Key(uint8_t kind, float a, float b = 0, int32_t extra = 0)
    {
        LayoutCacheKey key;
        key.kind = kind;
        key.values[0] = a;
        key.values[1] = b;
        key.extra = extra;
        key.count = 2;
        return key;
    }

    // A bare box with a child, laid out by hand: content at (x, y), size w x h.
    struct HandBox
    {
        LayoutBox box{BoxKind::BlockContainer, nullptr, false};
        LayoutBox* child = nullptr;

        HandBox()
        {
            child = box.AppendChild(core::Ptr<LayoutBox>(new LayoutBox(BoxKind::BlockContainer, nullptr, false)));
        }

        void Place(float x, float y, float width, float height)
        {
            box.MoveBy(x - box.content.x, y - box.content.y);
            box.content.width = width;
            box.content.height = height;
        }
    };

    std::string Text(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }
}

TEST(LayoutCache, EntriesAndTheirSlots)
{
    LayoutRunScope run;
    LayoutContext context;
    HandBox hand;
    LayoutBox& box = hand.box;
    float result = 0;

    // Two stores under one key fill one entry; the later result counts.
    context.StoreLayout(box, Key(2, 100), 1, 0, {});
    context.StoreLayout(box, Key(2, 100), 2, 0, {});
    ASSERT_TRUE(box.layoutCache);
    uint32_t filled = 0;
    for (const auto& entry : box.layoutCache->entries)
        filled += entry.stamp != 0 ? 1 : 0;
    EXPECT_EQ(filled, 1u);
    EXPECT_TRUE(context.TryReuseLayout(box, Key(2, 100), result, {}));
    EXPECT_EQ(result, 2);

    // Five keys: the fifth takes the slot of the least recently used one (key 101, since 100
    // was used after it).
    for (float width : {101.0f, 102.0f, 103.0f})
        context.StoreLayout(box, Key(2, width), width, 0, {});
    LayoutCacheGeometry geometry;
    EXPECT_TRUE(context.TryReuseGeometry(box, Key(2, 100), geometry, result));
    context.StoreLayout(box, Key(2, 104), 104, 0, {});
    const std::vector<std::pair<float, bool>> present = {{100, true}, {101, false}, {102, true}, {103, true},
                                                         {104, true}};
    for (const auto& [width, expected] : present)
        EXPECT_EQ(context.TryReuseGeometry(box, Key(2, width), geometry, result), expected) << width;

    // Keys differ by kind, extra, any used float; a NaN never matches; unused floats do not count.
    context.StoreLayout(box, Key(3, 50, 7), 0, 0, {});
    struct Case
    {
        const char* what;
        LayoutCacheKey key;
        bool hit;
    };
    LayoutCacheKey unusedFloat = Key(3, 50, 7);
    unusedFloat.values[5] = 99;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"equal", Key(3, 50, 7), true},
        {"unused float", unusedFloat, true},
        {"another kind", Key(4, 50, 7), false},
        {"another extra", Key(3, 50, 7, 1), false},
        {"another float", Key(3, 50, 7.5f), false},
        {"NaN", Key(3, nan, 7), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context.TryReuseGeometry(box, c.key, geometry, result), c.hit) << c.what;
    context.StoreLayout(box, Key(3, nan, 7), 0, 0, {});
    EXPECT_FALSE(context.TryReuseGeometry(box, Key(3, nan, 7), geometry, result)) << "a stored NaN";
}

TEST(LayoutCache, FullReuseNeedsTheLastEntryAndTheSameEdges)
{
    LayoutRunScope run;
    LayoutContext context;
    HandBox hand;
    LayoutBox& box = hand.box;
    float result = 0;

    // Laid out at (10, 20) for key A, then at (0, 0) for key B.
    hand.Place(10, 20, 50, 30);
    context.StoreLayout(box, Key(2, 100), 7, 0, {});
    hand.Place(0, 0, 80, 40);
    context.StoreLayout(box, Key(2, 200), 8, 0, {});

    // A is no longer what the subtree shows: a miss for full reuse, a hit for measuring.
    EXPECT_FALSE(context.TryReuseLayout(box, Key(2, 100), result, {}));
    LayoutCacheGeometry geometry;
    ASSERT_TRUE(context.TryReuseGeometry(box, Key(2, 100), geometry, result));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(geometry.content, (browser::layout::LayoutRect{10, 20, 50, 30}));
    EXPECT_EQ(box.content, (browser::layout::LayoutRect{0, 0, 80, 40})) << "measuring leaves the box alone";

    // B moves the box and its subtree to the new position plus the stored relative origin.
    hand.child->content = {3, 4, 10, 10};
    ASSERT_TRUE(context.TryReuseLayout(box, Key(2, 200), result, {100, 200}));
    EXPECT_EQ(result, 8);
    EXPECT_EQ(box.content.x, 100);
    EXPECT_EQ(box.content.y, 200);
    EXPECT_EQ(hand.child->content.x, 103);
    EXPECT_EQ(hand.child->content.y, 204);

    // A changed margin, border, padding or size is a miss.
    struct Case
    {
        const char* what;
        void (*change)(LayoutBox&);
    };
    const Case cases[] = {
        {"margin", [](LayoutBox& b) { b.margin.left = 1; }},
        {"border", [](LayoutBox& b) { b.border.top = 1; }},
        {"padding", [](LayoutBox& b) { b.padding.bottom = 1; }},
        {"height", [](LayoutBox& b) { b.content.height += 1; }},
    };
    for (const Case& c : cases)
    {
        HandBox other;
        other.Place(0, 0, 80, 40);
        context.StoreLayout(other.box, Key(2, 200), 8, 0, {});
        c.change(other.box);
        EXPECT_FALSE(context.TryReuseLayout(other.box, Key(2, 200), result, {})) << c.what;
    }

    // Laying the contents out anew forgets which entry the subtree shows.
    box.layoutCache->storedLast = LayoutCache::kNoEntry;
    EXPECT_FALSE(context.TryReuseLayout(box, Key(2, 200), result, {}));

    // Text measured by another measurer has other sizes: nothing of the entry is taken.
    EXPECT_TRUE(context.TryReuseGeometry(box, Key(2, 200), geometry, result));
    browser::layout::FixedTextMeasurer otherMeasurer;
    LayoutContext other;
    other.measurer = &otherMeasurer;
    EXPECT_FALSE(other.TryReuseGeometry(box, Key(2, 200), geometry, result));
}

TEST(LayoutCache, ValidityAcrossPassesAndRuns)
{
    float result = 0;
    LayoutCacheGeometry geometry;
    HandBox plain;
    HandBox sticky;
    sticky.box.dependencyFlags = browser::layout::kDependencyFlagsValid | browser::layout::kHasStickyInside;
    {
        LayoutRunScope run;
        LayoutContext context;
        for (HandBox* hand : {&plain, &sticky})
        {
            context.StoreLayout(hand->box, Key(2, 1), 0, 0, {});
            context.StoreLayout(hand->box, Key(3, 1), 0, 0, {});
        }
        EXPECT_TRUE(context.TryReuseGeometry(sticky.box, Key(2, 1), geometry, result)) << "same pass";
        run.NextPass();
        // A further pass of the run: kind 3 stays, the others were for their pass.
        for (HandBox* hand : {&plain, &sticky})
        {
            EXPECT_FALSE(context.TryReuseGeometry(hand->box, Key(2, 1), geometry, result));
            EXPECT_TRUE(context.TryReuseGeometry(hand->box, Key(3, 1), geometry, result));
        }
    }
    // A later run: everything of a subtree without sticky boxes, nothing of one with them.
    LayoutRunScope later;
    LayoutContext context;
    EXPECT_TRUE(context.TryReuseGeometry(plain.box, Key(2, 1), geometry, result));
    EXPECT_TRUE(context.TryReuseGeometry(plain.box, Key(3, 1), geometry, result));
    EXPECT_FALSE(context.TryReuseGeometry(sticky.box, Key(2, 1), geometry, result));
    EXPECT_FALSE(context.TryReuseGeometry(sticky.box, Key(3, 1), geometry, result));
}

TEST(LayoutCache, CachesOffAndOutsideARun)
{
    float result = 0;
    HandBox hand;
    {
        // No run: nothing is stored.
        LayoutContext context;
        context.StoreLayout(hand.box, Key(2, 1), 0, 0, {});
        EXPECT_FALSE(hand.box.layoutCache);
    }
    {
        LayoutRunScope run;
        LayoutContext context;
        context.StoreLayout(hand.box, Key(2, 1), 0, 0, {});
        browser::layout::LayoutCachesScope off(true);
        EXPECT_FALSE(context.TryReuseLayout(hand.box, Key(2, 1), result, {}));
        LayoutCacheGeometry geometry;
        EXPECT_FALSE(context.TryReuseGeometry(hand.box, Key(2, 1), geometry, result));
        HandBox other;
        context.StoreLayout(other.box, Key(2, 1), 0, 0, {});
        EXPECT_FALSE(other.box.layoutCache);
    }
    EXPECT_FALSE(browser::layout::CurrentLayoutThreadState().cachesOff) << "the scope restores the switch";
}

TEST(LayoutCache, OutOfFlowBoxesComeBackWithAHit)
{
    LayoutRunScope run;
    LayoutContext context;
    HandBox hand;
    LayoutBox a(BoxKind::BlockContainer, nullptr, false);
    LayoutBox b(BoxKind::BlockContainer, nullptr, false);
    LayoutBox before(BoxKind::BlockContainer, nullptr, false);
    // The list already holds a box; the layout adds a, b, a again and b again.
    context.positioned.PushBack(&before);
    for (LayoutBox* box : {&a, &b, &a, &b})
        context.positioned.PushBack(box);
    context.StoreLayout(hand.box, Key(2, 1), 0, 1, {});
    ASSERT_EQ(context.positioned.Count(), 3u) << "the repeats are dropped from the first new index on";
    EXPECT_EQ(context.positioned[1], &a);
    EXPECT_EQ(context.positioned[2], &b);

    context.positioned.Clear();
    float result = 0;
    ASSERT_TRUE(context.TryReuseLayout(hand.box, Key(2, 1), result, {}));
    ASSERT_EQ(context.positioned.Count(), 2u);
    EXPECT_EQ(context.positioned[0], &a);
    EXPECT_EQ(context.positioned[1], &b);

    // Repeats before the first index stay.
    context.positioned.Clear();
    for (LayoutBox* box : {&a, &a, &b, &b})
        context.positioned.PushBack(box);
    context.DeduplicateOutOfFlow(2);
    ASSERT_EQ(context.positioned.Count(), 3u);
    EXPECT_EQ(context.positioned[1], &a);
    EXPECT_EQ(context.positioned[2], &b);
}

namespace
{
    constexpr const char* kCacheSheet = "head { display: none } html, body { margin: 0 } body { font-size: 16px }";

    // A styled document whose box tree is kept between layouts, as the page keeps it.
    struct LiveDocument
    {
        core::Ptr<browser::dom::Document> document;
        browser::css::StyleSheet sheet;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        core::Ptr<LayoutBox> root;
        uint32_t builtAt = 0;
        browser::layout::FixedTextMeasurer measurer;
        float viewportWidth = 800;

        LiveDocument(const std::string& html, const std::string& css)
            : document(browser::HtmlTreeBuilder::ParseDocument(("<!DOCTYPE html>" + html).c_str(), false)),
              sheet(browser::css::StyleSheet::Parse((std::string(kCacheSheet) + css).c_str()))
        {
            resolver.AddSheet(nullptr, &sheet, "", nullptr);
            styled = resolver.RestyleDocument(document.Get());
            Rebuild();
        }

        void Rebuild()
        {
            const uint32_t generation = builtAt;
            builtAt = resolver.Generation();
            root = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, std::move(root), generation);
            browser::layout::LayOut(root.Get(), viewportWidth, 600, &measurer, 0, 0);
        }

        // Moves the element to the end of another one; its subtree is restyled, its new and old
        // siblings are not (the sheets have no sibling selectors).
        void Move(browser::dom::Element& element, browser::dom::Element& newParent)
        {
            browser::dom::Node* oldParent = element.parent;
            core::Ptr<browser::dom::Node> taken = oldParent->RemoveChild(&element);
            newParent.AppendChild(std::move(taken));
            element.restyleFlags |= browser::style::kRestyleInserted | browser::style::kRestyleSubtree;
            for (browser::dom::Node* parent : {oldParent, static_cast<browser::dom::Node*>(&newParent)})
            {
                parent->restyleFlags |= browser::style::kRestyleChildList;
                for (browser::dom::Node* node = parent->parent; node != nullptr; node = node->parent)
                    node->restyleFlags |= browser::style::kRestyleDescendant;
            }
            styled = resolver.UpdateDocument(std::move(styled), document.Get());
            Rebuild();
        }

        void SetClass(browser::dom::Element& element, const std::string& value)
        {
            element.SetAttribute("class", value.c_str());
            element.restyleFlags |= browser::style::kRestyleSubtree;
            for (browser::dom::Node* node = element.parent; node != nullptr; node = node->parent)
                node->restyleFlags |= browser::style::kRestyleDescendant;
            styled = resolver.UpdateDocument(std::move(styled), document.Get());
            Rebuild();
        }

        // The same document built afresh and laid out with every cache off, compared with the
        // kept tree; "equal" or the verifier's message.
        std::string CompareWithFresh()
        {
            core::Ptr<LayoutBox> fresh = browser::layout::BuildBoxTree(styled.Get(), nullptr, nullptr, nullptr, 0);
            {
                browser::layout::LayoutCachesScope off(true);
                browser::layout::LayOut(fresh.Get(), viewportWidth, 600, &measurer, 0, 0);
            }
            core::String message;
            if (browser::layout::CompareLayoutTrees(*fresh, *root, message))
                return "equal";
            return Text(message);
        }

        LayoutBox* Box(const char* id) { return root->FindBoxForNode(document->GetElementById(id)); }
    };

    uint64_t CachedBoxes(const LayoutBox& root)
    {
        uint64_t count = 0;
        std::vector<const LayoutBox*> pending{&root};
        while (!pending.empty())
        {
            const LayoutBox* box = pending.back();
            pending.pop_back();
            count += box->layoutCache ? 1 : 0;
            for (const LayoutBox* child : box->children)
                if (child != nullptr)
                    pending.push_back(child);
        }
        return count;
    }
}

TEST(LayoutCache, AtomicInlinesThroughTheCache)
{
    // An inline-flex box has complex layout (kind 2 entries); an inline-block has not (its
    // contents go through kind 3).
    LiveDocument doc("<body><p><span id=f style='display:inline-flex'><span>ab</span><span>cd</span></span> "
                     "<span id=b style='display:inline-block'>ef gh</span></p>",
                     "");
    LayoutBox* flex = doc.Box("f");
    LayoutBox* block = doc.Box("b");
    ASSERT_TRUE(flex != nullptr && block != nullptr);
    ASSERT_TRUE(flex->layoutCache);
    ASSERT_TRUE(block->layoutCache);
    const uint32_t flexLast = flex->layoutCache->storedLast;
    const uint32_t blockLast = block->layoutCache->storedLast;
    ASSERT_LT(flexLast, LayoutCache::kNoEntry);
    ASSERT_LT(blockLast, LayoutCache::kNoEntry);
    EXPECT_EQ(flex->layoutCache->entries[flexLast].kind, browser::layout::kLayoutCacheAtomicInline);
    EXPECT_EQ(block->layoutCache->entries[blockLast].kind, browser::layout::kLayoutCacheContentsAtWidth);
    const browser::layout::LayoutRect flexBefore = flex->content;
    const uint32_t flexUses = flex->layoutCache->useCounter;
    const uint32_t blockUses = block->layoutCache->useCounter;

    // Laid out again as an atomic inline with the same inputs, in another run: the inline-flex
    // box is reused whole and comes back to its place, the inline-block's contents are moved
    // along from their kind 3 entry.
    {
        LayoutRunScope run;
        LayoutContext context;
        context.measurer = &doc.measurer;
        flex->MoveBy(40, 40);
        const float containing = doc.Box("f")->parent->content.width;
        context.LayOutAtomicInline(*flex, containing, {});
        EXPECT_EQ(flex->layoutCache->useCounter, flexUses + 1) << "a hit";
        EXPECT_EQ(flex->MarginBox().x, 0);
        EXPECT_EQ(flex->MarginBox().y, 0);
        EXPECT_EQ(flex->content.width, flexBefore.width);
        context.LayOutAtomicInline(*block, containing, {});
        EXPECT_EQ(block->layoutCache->useCounter, blockUses + 1) << "the contents' entry was used";
        ASSERT_EQ(block->lines.Count(), 1u);
        EXPECT_EQ(block->lines[0].y, block->content.y) << "the lines moved with the box";
        // Contents laid out outside the cache: no entry describes the subtree any more.
        browser::layout::LayOutContents(context, *block, false, {}, {});
        EXPECT_EQ(block->layoutCache->storedLast, LayoutCache::kNoEntry);
    }
    // The boxes above were moved behind the paragraph's back, which its own remembered contents
    // cannot know: a run with the caches off puts the kept boxes back where a fresh tree has them.
    {
        browser::layout::LayoutCachesScope off(true);
        doc.Rebuild();
    }
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
}

TEST(LayoutCache, LayoutCheckRunsWithCachesOff)
{
    LiveDocument doc("<body><p><span style='display:inline-flex'>ab</span></p>"
                     "<div style='position:absolute'>x</div><div style='display:grid'><div>y</div></div>",
                     "");
    EXPECT_GT(CachedBoxes(*doc.root), 0u);
    core::Ptr<LayoutBox> fresh = browser::layout::BuildBoxTree(doc.styled.Get(), nullptr, nullptr, nullptr, 0);
    browser::layout::LayoutCachesScope off(true);
    browser::layout::LayOut(fresh.Get(), 800, 600, &doc.measurer, 0, 0);
    EXPECT_EQ(CachedBoxes(*fresh), 0u) << "nothing is stored while the switch is on";
    core::String message;
    EXPECT_TRUE(browser::layout::CompareLayoutTrees(*fresh, *doc.root, message)) << Text(message);
}

TEST(LayoutCache, TheLayoutCheckHandsBackAFreshTreeOnlyWhenTheTreesDiffer)
{
    LiveDocument doc("<body><div id=a style='width:100px'>words</div><div id=b style='display:grid'>"
                     "<div>cell</div></div>",
                     "");
    core::String message;
    core::Ptr<LayoutBox> same = browser::layout::CheckLayout(doc.styled.Get(), nullptr, nullptr, *doc.root, 800, 600,
                                                             &doc.measurer, 0, 0, message);
    EXPECT_FALSE(same) << Text(message);
    EXPECT_TRUE(message.IsEmpty());

    // A fault in the kept tree: the check names the box and hands back a tree without it.
    LayoutBox* a = doc.Box("a");
    ASSERT_NE(a, nullptr);
    a->content.width += 5;
    core::Ptr<LayoutBox> fresh = browser::layout::CheckLayout(doc.styled.Get(), nullptr, nullptr, *doc.root, 800, 600,
                                                              &doc.measurer, 0, 0, message);
    ASSERT_TRUE(fresh);
    EXPECT_NE(Text(message).find("<div id=a>/content 0,0 100x"), std::string::npos) << Text(message);
    EXPECT_FLOAT_EQ(a->content.width, 105) << "the checked tree is only read";
    EXPECT_EQ(CachedBoxes(*fresh), 0u) << "laid out with the caches off";
    core::String again;
    EXPECT_TRUE(browser::layout::CompareLayoutTrees(*fresh, *fresh, again));
    doc.root = std::move(fresh);
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
    EXPECT_FLOAT_EQ(doc.Box("a")->content.width, 100);
}

TEST(LayoutCache, IncrementalLayoutEqualsAFreshOne)
{
    // Every formatting context that goes through the cache, restyled and moved around at random.
    // The seeds are fixed, so a failure names the step that differs.
    const std::string html =
        "<body><div id=e0>Some words to wrap <span id=e1>inside a span</span> and "
        "<span id=e2 class=ib>an inline block with words</span> then "
        "<span id=e3 class=if><span id=e4>flex one</span><span id=e5>flex two</span></span> tail.</div>"
        "<div id=e6 class=flex><div id=e7>item with some text</div><div id=e8>b</div>"
        "<div id=e9><div id=e10 class=flex><div id=e11>deep</div><div id=e12>er</div></div></div></div>"
        "<div id=e13 class=grid><div id=e14>cell text here</div><div id=e15>c</div><div id=e16>d</div>"
        "<div id=e17 class=grid><div id=e18>inner</div><div id=e19>grid</div></div></div>"
        "<div id=e20 class=rel><div id=e21 class=abs>positioned words</div>text <span id=e22 class=fl>floated"
        "</span> beside the float and more words</div>"
        "<table id=e23><tr><td id=e24>cell</td><td id=e25>other cell</td></tr></table>"
        "<div id=e26 class=ib><div id=e27 class=abs>abs in ib</div><span id=e28 class=if>x y</span></div>";
    const std::string css =
        ".flex { display: flex } .grid { display: grid; grid-template-columns: 1fr auto } "
        ".ib { display: inline-block } .if { display: inline-flex } .rel { position: relative } "
        ".abs { position: absolute; left: 5px; top: 7px } .fl { float: left; width: 60px } "
        ".w { width: 150px } .p { padding: 3px 9px } .big { font-size: 24px } .col { flex-direction: column } "
        ".none { display: none } .m { margin: 4px 13px } .wrap { flex-wrap: wrap } .c { align-items: center } "
        ".h { height: 50px } .mc { width: min-content }";
    const std::vector<std::string> classes = {"flex", "grid", "ib", "if", "rel", "abs", "fl", "w", "p",
                                              "big", "col", "none", "m", "wrap", "c", "h", "mc"};
    uint64_t reusedBoxes = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        LiveDocument doc(html, css);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "seed " << seed << " before any change";
        std::mt19937 random(seed);
        for (int step = 0; step < 40; ++step)
        {
            LayoutBox* before = doc.Box("e16");
            const std::string id = "e" + std::to_string(random() % 29);
            std::string value;
            const uint32_t count = random() % 3;
            for (uint32_t i = 0; i < count; ++i)
                value += classes[random() % classes.size()] + " ";
            if (random() % 8 == 0)
                doc.viewportWidth = static_cast<float>(300 + random() % 600);
            browser::dom::Element* element = doc.document->GetElementById(id.c_str());
            ASSERT_NE(element, nullptr) << id;
            // Now and then the element moves into another one instead (never into itself).
            browser::dom::Element* target = doc.document->GetElementById(("e" + std::to_string(random() % 29)).c_str());
            bool inside = false;
            for (browser::dom::Node* node = target; node != nullptr; node = node->parent)
                inside = inside || node == element;
            if (random() % 4 == 0 && !inside)
            {
                doc.Move(*element, *target);
                value = "(moved into #" + std::string(target->Id().Begin(), target->Id().Length()) + ")";
            }
            else
                doc.SetClass(*element, value);
            reusedBoxes += before != nullptr && before == doc.Box("e16") ? 1 : 0;
            ASSERT_EQ(doc.CompareWithFresh(), "equal")
                << "seed " << seed << " step " << step << ": #" << id << " class=\"" << value << "\" at width "
                << doc.viewportWidth;
        }
    }
    // The oracle only means something when boxes were reused.
    EXPECT_GT(reusedBoxes, 0u);
}

TEST(LayoutCache, UnchangedBoxesAreReusedAcrossRuns)
{
    // After a restyle elsewhere, each of these boxes is the same object and its remembered
    // layout was taken whole: the entry the subtree shows is still the one stored in the first run.
    LiveDocument doc("<body><p>a <span id=f style='display:inline-flex'><span>ab</span><span>cd</span></span></p>"
                     "<div id=a style='position:absolute; left:10px; top:20px'>abs <b>text</b></div>"
                     "<div style='display:grid; grid-template-columns:100px 1fr'><div id=g>grid item</div>"
                     "<div id=g2>other</div></div>"
                     "<div style='display:flex'><div id=x>flex item</div><div>more</div></div>"
                     "<div style='position:relative; padding:5px'>text <div id=s style='position:absolute'>static</div>"
                     "</div><p id=o>other</p>",
                     ".wide { width: 300px; font-size: 20px }");
    const char* ids[] = {"f", "a", "g", "x", "s"};
    struct Seen
    {
        LayoutBox* box;
        uint32_t stamp;
    };
    std::vector<Seen> before;
    for (const char* id : ids)
    {
        LayoutBox* box = doc.Box(id);
        ASSERT_TRUE(box != nullptr && box->layoutCache) << id;
        ASSERT_LT(box->layoutCache->storedLast, LayoutCache::kNoEntry) << id;
        before.push_back(Seen{box, box->layoutCache->entries[box->layoutCache->storedLast].stamp});
    }
    const browser::layout::LayoutPoint staticBefore = doc.Box("s")->staticPosition;
    doc.SetClass(*doc.document->GetElementById("o"), "wide");
    // Taking a positioned box whole moves it, but its static position stays the flow's.
    EXPECT_EQ(doc.Box("s")->staticPosition.x, staticBefore.x);
    EXPECT_EQ(doc.Box("s")->staticPosition.y, staticBefore.y);
    for (size_t i = 0; i < before.size(); ++i)
    {
        LayoutBox* box = doc.Box(ids[i]);
        ASSERT_EQ(box, before[i].box) << ids[i];
        ASSERT_LT(box->layoutCache->storedLast, LayoutCache::kNoEntry) << ids[i];
        EXPECT_EQ(box->layoutCache->entries[box->layoutCache->storedLast].stamp, before[i].stamp) << ids[i];
    }
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
    // A narrower viewport changes the key of the item in the flexible column only.
    LayoutBox* flexible = doc.Box("g2");
    const uint32_t flexibleStamp = flexible->layoutCache->entries[flexible->layoutCache->storedLast].stamp;
    doc.viewportWidth = 500;
    doc.Rebuild();
    EXPECT_NE(flexible->layoutCache->entries[flexible->layoutCache->storedLast].stamp, flexibleStamp);
    EXPECT_EQ(doc.Box("g")->layoutCache->entries[doc.Box("g")->layoutCache->storedLast].stamp, before[2].stamp);
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
}

TEST(LayoutCache, IncrementalSubgridLayoutEqualsAFreshOne)
{
    // Subgrids are laid out anew with their parent's tracks every time: restyles anywhere in
    // the grid (the parent's tracks, a subgrid's edges and gaps, its items) must give what a
    // fresh layout gives.
    const std::string html =
        "<body><div id=e0 class=g><div id=e1 class='sc sr'><div id=e2>one two</div><div id=e3>three</div>"
        "<div id=e4 class=sc><div id=e5>x</div><div id=e6>yy zz</div></div></div>"
        "<div id=e7>sibling words</div><div id=e8 class=sr><div id=e9>a</div><div id=e10>b c d</div></div></div>";
    const std::string css =
        ".g { display: grid; grid-template-columns: 40px auto 1fr; grid-auto-rows: auto } "
        ".sc { display: grid; grid-column: span 2; grid-template-columns: subgrid } "
        ".sr { display: grid; grid-row: span 2; grid-template-rows: subgrid } "
        ".p { padding: 3px 9px } .m { margin: 4px 13px } .w { width: 150px } .big { font-size: 24px } "
        ".none { display: none } .gap { gap: 7px 11px } .ng { column-gap: normal; row-gap: 2px } "
        ".flow { grid-auto-flow: column dense }";
    const std::vector<std::string> classes = {"g", "sc", "sr", "p", "m", "w", "big", "none", "gap", "ng", "flow"};
    {
        // A box that stops being a subgrid loses its record at its parent's next layout.
        LiveDocument doc(html, css);
        ASSERT_TRUE(doc.Box("e1")->subgridInfo);
        doc.SetClass(*doc.document->GetElementById("e1"), "w");
        EXPECT_FALSE(doc.Box("e1")->subgridInfo);
        EXPECT_EQ(doc.CompareWithFresh(), "equal");
    }
    for (uint32_t seed : {11u, 12u, 13u})
    {
        LiveDocument doc(html, css);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "seed " << seed << " before any change";
        std::mt19937 random(seed);
        for (int step = 0; step < 30; ++step)
        {
            const std::string id = "e" + std::to_string(random() % 11);
            std::string value;
            const uint32_t count = random() % 3;
            for (uint32_t i = 0; i < count; ++i)
                value += classes[random() % classes.size()] + " ";
            if (random() % 6 == 0)
                doc.viewportWidth = static_cast<float>(200 + random() % 600);
            browser::dom::Element* element = doc.document->GetElementById(id.c_str());
            ASSERT_NE(element, nullptr) << id;
            doc.SetClass(*element, value);
            ASSERT_EQ(doc.CompareWithFresh(), "equal")
                << "seed " << seed << " step " << step << ": #" << id << " class=\"" << value << "\" at width "
                << doc.viewportWidth;
        }
    }
}

TEST(LayoutCache, FlowContentsRelayoutEqualsAFreshOne)
{
    // One change at a time in paragraphs, a list, a table, floats, first lines and positioned
    // boxes: what is laid out again, with every untouched box's remembered contents moved along,
    // gives the boxes of a fresh layout; the paragraph at the end, untouched and clear of the
    // floats, keeps the contents it was given in the first run (a tall float made on the way
    // reaches it, which lays it out again).
    const std::string html =
        "<body><div id=top><p id=p0>first paragraph with words that wrap in a narrow column</p>"
        "<p id=p1>second <b id=b0>bold</b> words</p></div>"
        "<ul><li id=l0>item one</li><li id=l1>item two</li></ul>"
        "<table><tr><td id=c0>cell words</td><td id=c1>other cell text</td></tr>"
        "<tr><td id=c2>third</td><td id=c3 class=mid>x</td></tr></table>"
        "<div id=fl class=f>float</div><p id=p2>beside the float and more words</p>"
        "<p id=p3>below <span id=s0>a span</span></p>"
        "<div id=rel class=rel><p id=p4>text <span id=a0 class=abs>abs</span></p></div>"
        "<div id=neg><p id=p5>a paragraph</p></div><p id=far>far paragraph that nothing changes</p></body>";
    const std::string css =
        "body { width: 300px } .f { float: left; width: 50px; height: 30px } .rel { position: relative } "
        ".abs { position: absolute; left: 3px; top: 4px } .wide { padding-left: 30px } .big { font-size: 30px } "
        ".none { display: none } .m { margin: 20px 0 } .fr { float: right; width: 40px; height: 90px } "
        ".fls::first-line { font-size: 24px } .up { margin-top: -40px } .tall { height: 80px } "
        ".mid td, td.mid { vertical-align: middle } .pad { padding: 9px }";
    struct Case
    {
        const char* id;
        const char* value;
    };
    const Case cases[] = {
        {"p0", "wide"}, {"p0", "big"},   {"p1", "none"}, {"p1", "m"},    {"b0", "big"},  {"s0", "big"},
        {"l0", "wide"}, {"l1", "none"},  {"c1", "big"},  {"c2", "none"}, {"c0", "tall"}, {"c3", "pad"},
        {"fl", "none"}, {"fl", "tall"},  {"p2", "fr"},   {"p3", "fr"},   {"top", "fls"}, {"p4", "m"},
        {"a0", "big"},  {"rel", "wide"}, {"p5", "up"},   {"neg", "up"},  {"p3", "up"},   {"top", "none"},
    };
    for (const Case& c : cases)
    {
        LiveDocument doc(html, css);
        LayoutBox* far = doc.Box("far");
        ASSERT_TRUE(far != nullptr && far->layoutCache) << c.id;
        ASSERT_LT(far->layoutCache->storedLast, LayoutCache::kNoEntry) << c.id;
        const uint32_t stamp = far->layoutCache->entries[far->layoutCache->storedLast].stamp;
        browser::dom::Element* element = doc.document->GetElementById(c.id);
        ASSERT_NE(element, nullptr) << c.id;
        doc.SetClass(*element, c.value);
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "#" << c.id << " class=" << c.value;
        doc.SetClass(*element, "");
        ASSERT_EQ(doc.CompareWithFresh(), "equal") << "#" << c.id << " class=" << c.value << " and back";
        ASSERT_EQ(doc.Box("far"), far) << c.id;
        ASSERT_LT(far->layoutCache->storedLast, LayoutCache::kNoEntry) << c.id;
        if (std::string(c.value) != "fr")
        {
            EXPECT_EQ(far->layoutCache->entries[far->layoutCache->storedLast].stamp, stamp)
                << "#" << c.id << " class=" << c.value << ": the far paragraph was laid out again";
        }
    }
    // A narrower viewport: the body's width is fixed, so the paragraphs keep their contents.
    LiveDocument doc(html, css);
    doc.viewportWidth = 500;
    doc.Rebuild();
    EXPECT_EQ(doc.CompareWithFresh(), "equal");
}
}
