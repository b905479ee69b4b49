// Render trees built from small SVG documents parsed by the XML parser and
// styled by the style resolver.

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/style/StyleResolver.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/StyledSVGSource.h"
#include "browser/svg/TreeBuilder.h"
#include "browser/xml/XmlParser.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace build_tree_tests
{
using namespace browser::svg;
using browser::graphics::PathVerb;

namespace
{
    // Both namespaces are declared on the root, so a body may use plain href or xlink:href without
    // declarations of its own. The attributes land in the root's start tag, which is how a test
    // sets a viewBox or a font size there.
    std::string Svg(const std::string& body, const std::string& attributes = "")
    {
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + attributes +
               ">" + body + "</svg>";
    }

    // Runs the whole path in its constructor: parse, style, then build the picture. The members
    // stay alive together for the length of a test. They are destroyed in reverse order, so the
    // picture and the styled tree go before the resolver and the document they were made from.
    struct Built
    {
        core::Ptr<browser::dom::Document> document;
        browser::style::StyleResolver resolver;
        core::Ptr<browser::style::StyledNode> styled;
        PictureRef picture;
        // BuildTree writes this through a reference. The tests expect it to stay false for a bare
        // root and to become true once a use or an image is met, even when that use ends up
        // building nothing.
        bool used = false;

        // With images left null the builder has no image source to ask, so the image test relies
        // on data URLs alone.
        explicit Built(const std::string& text, browser::svg::ImageSource* images = nullptr)
        {
            document = browser::xml::ParseDocument(text.data(), text.size(), "image/svg+xml", nullptr, nullptr);
            styled = resolver.RestyleDocument(document.Get());
            // Elements outside the styled tree (inside display:none) are styled alone, as for SVG pictures.
            browser::style::ResolverAloneStyles alone(resolver, document.Get());
            // The pair is the viewport size, here 100 by 100. This source and the alone styles end
            // with the constructor, while the tests read the picture later, so the picture must
            // not depend on either of them.
            browser::style::StyledSVGSource source(styled.Get(), &alone, {100, 100});
            picture = BuildTree(document->DocumentElement(), source, images, nullptr, used);
        }

        const Group& Root() const { return picture->root; }
        const Node* Child(uint64_t i) const { return Root().children[i]; }
        // The cast is unchecked: the caller must know that child i exists and is a shape. That is
        // why the tests assert the child count, or look at a case with a known result, before they
        // call this.
        const Shape& ShapeAt(uint64_t i) const { return static_cast<const Shape&>(*Child(i)); }
        const Group& GroupAt(uint64_t i) const { return static_cast<const Group&>(*Child(i)); }
    };

    // Follows the first child down through nested groups until it meets a node that is not a
    // group. A use builds a group around its target, so a test can reach the drawn shape without
    // knowing how many wrappers there are. Each group on the way must have a child, because the
    // count checks record a failure but do not stop the walk.
    const Shape& OnlyShapeIn(const Group& group)
    {
        EXPECT_EQ(group.children.Count(), 1u);
        const Node* node = group.children[0];
        while (node->kind == NodeKind::Group)
        {
            const auto& inner = static_cast<const Group&>(*node);
            EXPECT_EQ(inner.children.Count(), 1u);
            node = inner.children[0];
        }
        return static_cast<const Shape&>(*node);
    }
}

TEST(SvgBuildTree, OutermostSizeAndViewBox)
{
    // A viewBox with a zero side is valid and turns drawing off: it is recorded, but the rect is
    // not built. A negative side makes the attribute invalid instead, so it is ignored and the
    // rect is built as usual.
    Built zero(Svg("<rect width='5' height='5'/>", "viewBox='0 0 0 10'"));
    EXPECT_EQ(zero.picture->hasViewBox, 1);
    EXPECT_EQ(zero.Root().children.Count(), 0u);

    Built negative(Svg("<rect width='5' height='5'/>", "viewBox='0 0 -1 10'"));
    EXPECT_EQ(negative.picture->hasViewBox, 0);
    EXPECT_EQ(negative.Root().children.Count(), 1u);

    // A percentage gives the picture no width of its own, so widthGiven stays 0. The absolute
    // height does count: 2in at 96 pixels to the inch is 192.
    Built sized(Svg("", "width='50%' height='2in' viewBox='1 2 30 40' preserveAspectRatio='xMinYMax slice'"));
    EXPECT_EQ(sized.picture->widthGiven, 0);
    EXPECT_EQ(sized.picture->heightGiven, 1);
    EXPECT_FLOAT_EQ(sized.picture->height, 192);
    EXPECT_EQ(sized.Root().hasViewport, 1);
    EXPECT_EQ(sized.Root().hasViewBox, 1);
    EXPECT_FLOAT_EQ(sized.Root().viewBox.width, 30);
    EXPECT_EQ(sized.Root().aspect.align, 7);
    EXPECT_TRUE(sized.Root().aspect.slice);
    EXPECT_FALSE(sized.used);
}

TEST(SvgBuildTree, ShapeGeometryAndRejection)
{
    // Each row is the body of a fresh document with the number of nodes expected directly under
    // the root. A zero or absent size drops a rect, circle or ellipse, but an ellipse with one
    // radius uses it for both, and a line or path is kept even without attributes. Language
    // matching ignores case and accepts a longer tag such as en-GB for en, yet english fails
    // because a prefix must end at a hyphen. An empty systemLanguage or requiredExtensions fails
    // too.
    struct Case
    {
        const char* markup;
        int nodes;
    } cases[] = {
        {"<rect height='5'/>", 0},
        {"<rect width='0%' height='5'/>", 0},
        {"<circle r='0'/>", 0},
        {"<ellipse/>", 0},
        {"<ellipse rx='3'/>", 1},
        {"<line/>", 1},
        {"<path/>", 1},
        {"<rect width='1' height='1' style='display:none'/>", 0},
        {"<defs><rect width='1' height='1'/></defs><symbol><rect width='1' height='1'/></symbol><text>a</text>", 0},
        {"<foo:rect xmlns:foo='urn:x' width='1' height='1'/><unknown/>", 0},
        {"<rect width='1' height='1' requiredExtensions=''/>", 0},
        {"<rect width='1' height='1' systemLanguage='EN'/>", 1},
        {"<rect width='1' height='1' systemLanguage='fr, en-GB'/>", 1},
        {"<rect width='1' height='1' systemLanguage='english'/>", 0},
        {"<rect width='1' height='1' systemLanguage=''/>", 0},
    };
    for (const Case& c : cases)
    {
        Built built(Svg(c.markup));
        EXPECT_EQ(int(built.Root().children.Count()), c.nodes) << c.markup;
    }

    // Covers the automatic radii. The ellipse gives rx alone, so ry is marked auto. The rect's rx
    // of -1 is invalid and becomes auto, while its ry of 2 is kept.
    Built shapes(Svg("<ellipse cx='1' rx='3'/><line/><rect x='1' y='2' width='3' height='4' rx='-1' ry='2'/>"
                     "<circle cx='1em' r='10%'/>"));
    ASSERT_EQ(shapes.Root().children.Count(), 4u);
    EXPECT_EQ(shapes.ShapeAt(0).shapeKind, ShapeKind::Ellipse);
    EXPECT_EQ(shapes.ShapeAt(0).rxAuto, 0);
    EXPECT_EQ(shapes.ShapeAt(0).ryAuto, 1);
    // The meaning of a geometry slot depends on the shape: slot 2 is rx for an ellipse and r for a
    // circle, and slot 3 is the height of a rect.
    EXPECT_FLOAT_EQ(shapes.ShapeAt(0).geometry[2].value, 3);
    EXPECT_EQ(shapes.ShapeAt(1).shapeKind, ShapeKind::Line);
    EXPECT_EQ(shapes.ShapeAt(2).rxAuto, 1);
    EXPECT_EQ(shapes.ShapeAt(2).ryAuto, 0);
    EXPECT_FLOAT_EQ(shapes.ShapeAt(2).geometry[3].value, 4);
    // Font-relative lengths are resolved while building, so 1em becomes 16 at the default font
    // size. The percentage radius on the next line keeps its unit, to be resolved against a
    // viewport later.
    EXPECT_FLOAT_EQ(shapes.ShapeAt(3).geometry[0].value, 16);
    EXPECT_EQ(shapes.ShapeAt(3).geometry[2].unit, LengthUnit::Percent);
}

TEST(SvgBuildTree, PolylinesAndPolygons)
{
    // The polyline has five numbers: two full pairs and a 5 without a partner, which is dropped,
    // leaving Move and Line. The polygon's trailing comma does no harm to its two points, and a
    // Close is added after them, giving three verbs.
    Built built(Svg("<polyline points='1 2 3 4 5'/><polygon points='0,0 4,0,'/>"));
    ASSERT_EQ(built.Root().children.Count(), 2u);
    const auto& line = built.ShapeAt(0).path;
    ASSERT_EQ(line.verbs.Count(), 2u);
    EXPECT_EQ(line.verbs[0], PathVerb::Move);
    EXPECT_EQ(line.verbs[1], PathVerb::Line);
    EXPECT_FLOAT_EQ(line.points[1].x, 3);
    EXPECT_FLOAT_EQ(line.points[1].y, 4);
    const auto& polygon = built.ShapeAt(1).path;
    ASSERT_EQ(polygon.verbs.Count(), 3u);
    EXPECT_EQ(polygon.verbs[2], PathVerb::Close);
}

TEST(SvgBuildTree, StylesTransformsAndPaints)
{
    // Separates what is inherited from what stays on the group. The rect takes its red fill from
    // the g, while opacity and transform are stored on the group alone and apply to its content as
    // a whole.
    Built built(Svg("<g fill='red' opacity='0.5' transform='translate(3 4)'>"
                    "<rect width='1' height='1' stroke='currentColor' color='lime' stroke-width='2' "
                    "fill-opacity='0.25' fill-rule='evenodd' stroke-dasharray='1 2'/></g>"));
    ASSERT_EQ(built.Root().children.Count(), 1u);
    const Group& g = built.GroupAt(0);
    EXPECT_FLOAT_EQ(g.opacity, 0.5f);
    EXPECT_DOUBLE_EQ(g.transform.e, 3);
    EXPECT_DOUBLE_EQ(g.transform.f, 4);
    const Shape& rect = static_cast<const Shape&>(*g.children[0]);
    EXPECT_EQ(rect.fill.kind, 1);
    EXPECT_EQ(rect.fill.colour[0], 255);
    EXPECT_FLOAT_EQ(rect.fill.opacity, 0.25f);
    EXPECT_EQ(rect.fillRule, 1);
    // currentColor is already replaced by a solid colour here. It comes from the rect's own color
    // of lime, hence green 255 and red 0.
    EXPECT_EQ(rect.stroke.kind, 1);
    EXPECT_EQ(rect.stroke.colour[1], 255);
    EXPECT_EQ(rect.stroke.colour[0], 0);
    EXPECT_FLOAT_EQ(rect.strokeWidth.value, 2);
    EXPECT_EQ(rect.dashArray.Count(), 2u);
}

// A switch picks the first child whose conditions pass and stops looking, whether or not that
// child draws anything. The last three rows show this: a hidden rect, a defs and a title each
// pass, so the circle after them is not used and the switch stays empty.
TEST(SvgBuildTree, SwitchTakesFirstChildThatPasses)
{
    struct Case
    {
        const char* markup;
        int kind;  // -1 nothing, else the shape kind built
    } cases[] = {
        {"<rect systemLanguage='de' width='1' height='1'/><circle systemLanguage='en-GB' r='1'/>", 2},
        {"<rect style='display:none' width='1' height='1'/><circle r='1'/>", -1},
        {"<defs/><circle r='1'/>", -1},
        {"<title>x</title><circle r='1'/>", -1},
    };
    // In the first row the rect asks for de and is passed over, so the circle for en-GB is taken.
    for (const Case& c : cases)
    {
        Built built(Svg(std::string("<switch>") + c.markup + "</switch>"));
        // The switch itself becomes a group even when its choice draws nothing, so the root has
        // one child in every row.
        ASSERT_EQ(built.Root().children.Count(), 1u) << c.markup;
        const Group& group = built.GroupAt(0);
        if (c.kind < 0)
            EXPECT_EQ(group.children.Count(), 0u) << c.markup;
        else
        {
            ASSERT_EQ(group.children.Count(), 1u) << c.markup;
            EXPECT_EQ(int(static_cast<const Shape&>(*group.children[0]).shapeKind), c.kind) << c.markup;
        }
    }
}

TEST(SvgBuildTree, NestedViewports)
{
    // Three inner svg elements, of which one survives. The second has zero width and the third has
    // a viewBox of zero width, and either is enough to drop the element along with its content.
    Built built(Svg("<svg x='5' width='20' height='10' viewBox='0 0 2 1' overflow='visible'><rect width='1' height='1'/></svg>"
                    "<svg width='0'><rect width='1' height='1'/></svg><svg viewBox='0 0 0 1'/>"));
    ASSERT_EQ(built.Root().children.Count(), 1u);
    const Group& inner = built.GroupAt(0);
    EXPECT_EQ(inner.hasViewport, 1);
    // An inner viewport clips unless overflow says otherwise; visible is what turns the clip off
    // here.
    EXPECT_EQ(inner.clipToViewport, 0);
    EXPECT_FLOAT_EQ(inner.viewportX.value, 5);
    EXPECT_FLOAT_EQ(inner.viewportWidth.value, 20);
    EXPECT_EQ(inner.hasViewBox, 1);
    EXPECT_EQ(inner.children.Count(), 1u);
}

TEST(SvgBuildTree, UseInstancesAndCycles)
{
    // The use points at the group that contains it. Expanding it would never end, so the use is
    // dropped and its parent g stays, empty.
    Built self(Svg("<g id='a'><use href='#a'/></g>"));
    ASSERT_EQ(self.Root().children.Count(), 1u);
    EXPECT_EQ(self.GroupAt(0).children.Count(), 0u);
    EXPECT_TRUE(self.used);

    // A's use instantiates B, whose use of A instantiates A, whose use of B stops.
    Built mutual(Svg("<defs><g id='A'><use href='#B'/></g><g id='B'><use href='#A'/></g></defs><use href='#A'/>"));
    // Checks that the build comes to an end and that the outer use still yields its group; how
    // deep the two groups alternate before stopping is not pinned.
    ASSERT_EQ(mutual.Root().children.Count(), 1u);

    // A symbol is not built where it stands, so the root's two children are the two uses. Its own
    // display:none does not stop it from being instantiated. A use of width 0 keeps its group but
    // gets no content.
    Built symbol(Svg("<symbol id='s' viewBox='0 0 10 10' style='display:none'><rect width='1' height='1'/></symbol>"
                     "<use xlink:href='#s' x='3'/><use href='#s' width='0'/>"));
    ASSERT_EQ(symbol.Root().children.Count(), 2u);
    const Group& use = symbol.GroupAt(0);
    EXPECT_FLOAT_EQ(use.offsetX.value, 3);
    ASSERT_EQ(use.children.Count(), 1u);
    // Between the use and the symbol's content sits a group that carries the viewport. Neither
    // element gives a width, so it defaults to 100%.
    const Group& viewport = static_cast<const Group&>(*use.children[0]);
    EXPECT_EQ(viewport.hasViewport, 1);
    EXPECT_EQ(viewport.viewportWidth.unit, LengthUnit::Percent);
    EXPECT_FLOAT_EQ(viewport.viewportWidth.value, 100);
    EXPECT_EQ(viewport.children.Count(), 1u);
    EXPECT_EQ(symbol.GroupAt(1).children.Count(), 0u);

    // The svg's own width of 0 leaves the first instance empty despite the width of 10 on the use.
    // In the second, display:none on an svg target does hide the content, unlike on a symbol.
    Built svgUse(Svg("<defs><svg id='v' width='0'><rect width='1' height='1'/></svg>"
                     "<svg id='h' style='display:none'><rect width='1' height='1'/></svg></defs>"
                     "<use href='#v' width='10'/><use href='#h'/>"));
    ASSERT_EQ(svgUse.Root().children.Count(), 2u);
    EXPECT_EQ(svgUse.GroupAt(0).children.Count(), 0u);
    EXPECT_EQ(svgUse.GroupAt(1).children.Count(), 0u);
}

// An instance inherits from the place of its use, not from where the target is written. The plain
// rect is red in the first group and must turn blue when used in the second.
TEST(SvgBuildTree, UseReinheritsFromTheUseElement)
{
    Built built(Svg("<g fill='red'><rect id='r' width='1' height='1'/><rect id='own' fill='lime' width='1' "
                    "height='1'/><rect id='same' fill='red' width='1' height='1'/></g>"
                    "<g fill='blue'><use href='#r'/><use href='#own'/><use href='#same'/></g>"));
    ASSERT_EQ(built.Root().children.Count(), 2u);
    const Group& blue = built.GroupAt(1);
    ASSERT_EQ(blue.children.Count(), 3u);
    // One row for each use, in order. The plain rect takes blue, and the one with its own lime
    // keeps it. The third declares red, the same value its parent has, and is expected to be
    // treated as inherited, so it is blue as well.
    const uint8_t expected[3][3] = {{0, 0, 255}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 3; ++i)
    {
        // The use's group wraps the rect, so the shape has to be unwrapped before its fill can be
        // read.
        const Shape& shape = OnlyShapeIn(static_cast<const Group&>(*blue.children[i]));
        EXPECT_EQ(shape.fill.colour[0], expected[i][0]) << i;
        EXPECT_EQ(shape.fill.colour[1], expected[i][1]) << i;
        EXPECT_EQ(shape.fill.colour[2], expected[i][2]) << i;
    }
}

TEST(SvgBuildTree, ReferencesResolveByFirstIdAndTrimmedText)
{
    // Two elements share the id d, and the first in document order wins, which is why the result
    // must be a rect. The spaces around #d are trimmed. A bare #, a blank reference and a
    // reference into another document build no node at all, so one child is left.
    Built built(Svg("<defs><rect id='d' width='1' height='1'/><circle id='d' r='1'/></defs>"
                    "<use href=' #d '/><use href='#'/><use href='  '/><use href='other.svg#d'/>"));
    ASSERT_EQ(built.Root().children.Count(), 1u);
    EXPECT_EQ(OnlyShapeIn(built.GroupAt(0)).shapeKind, ShapeKind::Rect);
}

// The depth is far beyond real drawings and would strain any code that recurses once per level.
// Parsing, styling and building must all come through it. The check looks at the outermost group
// alone and does not fix the level at which nesting stops.
TEST(SvgBuildTree, DeepNestingIsCutOff)
{
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<g>";
    deep += "<rect width='1' height='1'/>";
    for (int i = 0; i < 5000; ++i)
        deep += "</g>";
    Built nested(Svg(deep));
    EXPECT_EQ(nested.Root().children.Count(), 1u);
}

TEST(SvgBuildTree, UseExpansionStaysBounded)
{
    // Each level uses the previous ten times: 10^9 rectangles if expanded fully.
    std::string laughs = "<defs><rect id='l0' width='1' height='1'/>";
    // Level n is a group of ten uses of level n - 1, and l0 is the single rect, so each round
    // multiplies the full expansion by ten while adding little text.
    for (int level = 1; level <= 9; ++level)
    {
        laughs += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i)
            laughs += "<use href='#l" + std::to_string(level - 1) + "'/>";
        laughs += "</g>";
    }
    laughs += "</defs><use href='#l9'/>";
    Built expanded(Svg(laughs));
    // The count holds however much is expanded. Losing the bound would show up as a run that takes
    // far too long or exhausts memory, not as a wrong number here.
    EXPECT_EQ(expanded.Root().children.Count(), 1u);
}

TEST(SvgBuildTree, ImagesFromDataUrls)
{
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAF"
                            "AAH/iZk9HQAAAABJRU5ErkJggg==";
    // Four images, two nodes. The first has no size, the second is dropped for its zero height,
    // and the third has leading spaces and an upper-case scheme, which must both be accepted. The
    // last names a file, and there is no image source to load it. Taking the substring from 5
    // removes the lower-case scheme and its colon.
    Built built(Svg("<image href='" + png + "'/><image width='4' height='0' href='" + png + "'/>"
                    "<image width='4' xlink:href='  DATA:" + png.substr(5) + "'/><image href='broken.png'/>"));
    ASSERT_EQ(built.Root().children.Count(), 2u);
    // One more image record than there are nodes, so the two lists must not be matched by index.
    EXPECT_EQ(built.picture->images.Count(), 3u);
    const auto& first = static_cast<const ImageNode&>(*built.Child(0));
    EXPECT_EQ(first.widthAuto, 1);
    EXPECT_EQ(first.heightAuto, 1);
    // Child 1 is the third element of the markup, since the zero-height image left no node. Its
    // width of 4 is its own, and its height stays automatic.
    const auto& second = static_cast<const ImageNode&>(*built.Child(1));
    EXPECT_EQ(second.widthAuto, 0);
    EXPECT_FLOAT_EQ(second.width.value, 4);
    EXPECT_TRUE(built.used);
}

TEST(SvgBuildTree, GradientChainsAndStops)
{
    // Covers inheritance through href, a reference cycle, the focal point defaults and the paints
    // that end up as none. The gradients stand in defs, so the root's children are the four rects.
    Built built(Svg(
        "<defs><radialGradient id='r' gradientUnits='userSpaceOnUse' spreadMethod='reflect' cx='30' fr='2'>"
        "<stop offset='0.5' stop-color='red'/><stop offset='0.2'/><stop offset='150%'/><stop offset='-1'/></radialGradient>"
        "<linearGradient id='l' href='#r' x1='5'/>"
        "<linearGradient id='c1' href='#c2'/><linearGradient id='c2' href='#c1'><stop offset='2px'/></linearGradient>"
        "<radialGradient id='f' cx='30%' fy='1'><stop/></radialGradient>"
        "<linearGradient id='empty'/></defs>"
        "<rect fill='url(#l)' width='1' height='1'/><rect fill='url(#c1)' stroke='url(#f)' width='1' height='1'/>"
        "<rect fill='url(#empty)' stroke='url(#missing) green' width='1' height='1'/>"
        "<rect fill='url(#missing)' width='1' height='1'/>"));
    ASSERT_EQ(built.Root().children.Count(), 4u);

    const Gradient* linear = built.ShapeAt(0).fill.gradient;
    ASSERT_NE(linear, nullptr);
    // The linear gradient takes units, spread and stops from the radial one it references and
    // keeps its own x1. Attributes that belong to radial gradients are not carried over to a
    // linear one: cx keeps its percentage default rather than 30, and fr stays 0 rather than 2.
    EXPECT_EQ(linear->kind, 0);
    EXPECT_EQ(linear->units, kUserSpaceOnUse);
    EXPECT_EQ(linear->spread, 1u);
    EXPECT_FLOAT_EQ(linear->x1.value, 5);
    EXPECT_EQ(linear->cx.unit, LengthUnit::Percent);
    EXPECT_FLOAT_EQ(linear->fr.value, 0);
    ASSERT_EQ(linear->stops.Count(), 4u);
    // Offsets are clamped to 0..1 and then may not fall below the one before. So 0.5 stays, 0.2 is
    // raised to 0.5, 150% becomes 1, and -1 is clamped to 0 and raised to 1.
    const float offsets[4] = {0.5f, 0.5f, 1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(linear->stops[i].offset, offsets[i]) << i;
    EXPECT_FLOAT_EQ(linear->stops[0].red, 1);

    // c1 and c2 reference each other. The walk still picks up the stop in c2 and then ends, so the
    // fill is a usable gradient. The offset 2px is not a valid number and counts as 0.
    const Shape& cycle = built.ShapeAt(1);
    ASSERT_EQ(cycle.fill.kind, 2);
    EXPECT_FLOAT_EQ(cycle.fill.gradient->stops[0].offset, 0);
    const Gradient* focal = cycle.stroke.gradient;
    ASSERT_NE(focal, nullptr);
    // A focal coordinate that is not given copies the centre, unit included: fx becomes 30% from
    // cx, while fy has its own value of 1.
    EXPECT_FLOAT_EQ(focal->fx.value, 30);
    EXPECT_EQ(focal->fx.unit, LengthUnit::Percent);
    EXPECT_FLOAT_EQ(focal->fy.value, 1);

    // A gradient without stops paints nothing. A missing reference uses its fallback colour if
    // there is one, here green with its channel of 128, and otherwise paints nothing, as the last
    // rect shows.
    EXPECT_EQ(built.ShapeAt(2).fill.kind, 0);
    EXPECT_EQ(built.picture->gradients.Count(), 4u);  // only the elements named first get records
    EXPECT_EQ(built.ShapeAt(2).stroke.kind, 1);
    EXPECT_EQ(built.ShapeAt(2).stroke.colour[1], 128);
    EXPECT_EQ(built.ShapeAt(3).fill.kind, 0);
}

TEST(SvgBuildTree, ClipPathsAndMasks)
{
    // Five children are offered to the clip path c and two are kept: the rect, and the use of a
    // rect. A use of a group, a hidden circle and a plain g do not contribute to a clip.
    Built built(Svg("<defs><clipPath id='c' clipPathUnits='objectBoundingBox' transform='scale(2)'>"
                    "<rect width='1' height='1' clip-path='url(#c)'/><use href='#g'/><use href='#r' x='10'/>"
                    "<circle r='1' style='visibility:hidden'/><g><rect width='1' height='1'/></g></clipPath>"
                    "<clipPath id='self' clip-path='url(#self)'><rect width='1' height='1'/></clipPath>"
                    "<g id='g'><rect width='1' height='1'/></g><rect id='r' width='1' height='1'/>"
                    "<mask id='m' maskUnits='userSpaceOnUse' x='1'><rect width='1' height='1' mask='url(#m)'/></mask></defs>"
                    "<rect clip-path='url(#c)' width='1' height='1'/><rect clip-path='url(#self)' width='1' height='1'/>"
                    "<rect clip-path='url(#c)' mask='url(#m)' width='1' height='1'/>"));
    ASSERT_EQ(built.Root().children.Count(), 3u);
    const ClipPath* clip = built.ShapeAt(0).clipPath;
    ASSERT_NE(clip, nullptr);
    // Two shapes that name the same clip path share one record, so the pointers are equal.
    EXPECT_EQ(clip, built.ShapeAt(2).clipPath);
    EXPECT_EQ(clip->units, kObjectBoundingBox);
    EXPECT_DOUBLE_EQ(clip->transform.a, 2);
    ASSERT_EQ(clip->children.Count(), 2u);
    // The x of a use inside a clip path ends up in the child's transform, as there is no wrapping
    // group to hold an offset.
    EXPECT_DOUBLE_EQ(clip->children[1]->transform.e, 10);

    const ClipPath* self = built.ShapeAt(1).clipPath;
    ASSERT_NE(self, nullptr);
    // A clip path that names itself keeps the reference, but the inner record has no children. An
    // empty clip hides everything, so the cycle must not be mistaken for having no clip, which
    // would be null.
    ASSERT_NE(self->clipPath, nullptr);
    EXPECT_EQ(self->clipPath->children.Count(), 0u);

    const Mask* mask = built.ShapeAt(2).mask;
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->maskUnits, kUserSpaceOnUse);
    EXPECT_FLOAT_EQ(mask->x.value, 1);
    EXPECT_EQ(mask->y.unit, LengthUnit::Percent);
    ASSERT_EQ(mask->content.children.Count(), 1u);
    // Inside its own content the mask's reference to itself becomes null, in contrast to the empty
    // record that a clip path cycle gives.
    EXPECT_EQ(mask->content.children[0]->mask, nullptr);
}

TEST(SvgBuildTree, FilterRecords)
{
    // Three filters with three outcomes: feTile makes the whole filter unusable, an empty filter
    // still gives a record, and f is read with many odd values in it. feUnknown is skipped and
    // takes no index, so the numbering below counts the twelve known primitives.
    Built built(Svg(
        "<defs><filter id='refused'><feGaussianBlur/><feTile/></filter>"
        "<filter id='empty'/>"
        "<filter id='f' filterUnits='userSpaceOnUse' x='3'>"
        "<feGaussianBlur stdDeviation='4' result='a'/><feUnknown/><feOffset in='a' dx='2' result='a'/>"
        "<feBlend in='a' in2='b' mode=' screen ' result='b'/>"
        "<feDropShadow stdDeviation='1 2 3'/><feGaussianBlur stdDeviation='-1 3'/>"
        "<feColorMatrix values='1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19'/>"
        "<feColorMatrix type='saturate' values='-1'/>"
        "<feTurbulence numOctaves='2.7' stitchTiles=' stitch ' type='fractalNoise' baseFrequency='0.5'/>"
        "<feFlood in=' BackgroundImage ' flood-color='red' flood-opacity='0.5' color-interpolation-filters='sRGB'/>"
        "<feMerge><feMergeNode in='SourceAlpha'/><feMergeNode in='a'/></feMerge>"
        "<feComponentTransfer><feFuncR type='table' tableValues='0 1'/><feFuncA type='gamma' exponent='2'/>"
        "<feFuncR type='linear' slope='3'/></feComponentTransfer>"
        "<feComposite operator='arithmetic' k2='0.5'/></filter></defs>"
        "<rect filter='url(#refused)' width='1' height='1'/><rect filter='url(#empty)' width='1' height='1'/>"
        "<rect filter='url(#f)' width='1' height='1'/>"));
    ASSERT_EQ(built.Root().children.Count(), 3u);
    // Null and an empty primitive list are different results, and code that reads them must tell
    // them apart.
    EXPECT_EQ(built.ShapeAt(0).filter, nullptr);
    ASSERT_NE(built.ShapeAt(1).filter, nullptr);
    EXPECT_EQ(built.ShapeAt(1).filter->primitives.Count(), 0u);

    const Filter* filter = built.ShapeAt(2).filter;
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->filterUnits, kUserSpaceOnUse);
    EXPECT_FLOAT_EQ(filter->x.value, 3);
    const auto& p = filter->primitives;
    ASSERT_EQ(p.Count(), 12u);
    EXPECT_FLOAT_EQ(p[0].stdDeviationX, 4);
    EXPECT_FLOAT_EQ(p[0].stdDeviationY, 4);
    EXPECT_EQ(p[1].type, FilterType::Offset);
    EXPECT_EQ(p[1].in.kind, 4);
    // A result name refers to the latest earlier primitive that set it. The offset reads a from
    // primitive 0 and then sets a again, so the blend after it gets index 1.
    EXPECT_EQ(p[1].in.index, 0u);
    EXPECT_EQ(p[2].in.kind, 4);
    EXPECT_EQ(p[2].in.index, 1u);
    EXPECT_EQ(p[2].in2.kind, 0);  // "b" is named only by this primitive
    EXPECT_EQ(p[2].blendMode, 2);
    // Three numbers are too many for stdDeviation, so the whole value is ignored and the drop
    // shadow's default of 2 applies, the same as its default offset.
    EXPECT_FLOAT_EQ(p[3].stdDeviationX, 2);
    EXPECT_FLOAT_EQ(p[3].dx, 2);
    // Here each axis is treated separately: the negative one becomes 0 and the other keeps its 3.
    EXPECT_FLOAT_EQ(p[4].stdDeviationX, 0);
    EXPECT_FLOAT_EQ(p[4].stdDeviationY, 3);
    // Nineteen values are one short of a matrix, so the list is ignored and the identity stays.
    EXPECT_FLOAT_EQ(p[5].colourMatrix[1], 0);
    EXPECT_FLOAT_EQ(p[5].colourMatrix[0], 1);
    // The saturation of -1 is limited to 0, which leaves the bare luminance weights. Unlimited,
    // the first entry would be 0.213 - 0.787 = -0.574.
    EXPECT_FLOAT_EQ(p[6].colourMatrix[0], 0.213f);
    EXPECT_FLOAT_EQ(p[6].colourMatrix[1], 0.715f);
    EXPECT_EQ(p[7].octaves, 2);
    EXPECT_EQ(p[7].stitchTiles, 1);
    EXPECT_EQ(p[7].fractalNoise, 1);
    EXPECT_FLOAT_EQ(p[7].baseFrequencyY, 0.5f);
    EXPECT_EQ(p[8].in.kind, 3);
    // The packed colour has red in its lowest byte and alpha in its highest, unlike the argb
    // values in the style tests below.
    EXPECT_EQ(p[8].floodColour, 0xff0000ffu);
    EXPECT_FLOAT_EQ(p[8].floodOpacity, 0.5f);
    EXPECT_EQ(p[8].linearRGB, 0);
    EXPECT_EQ(p[7].linearRGB, 1);
    ASSERT_EQ(p[9].mergeInputs.Count(), 2u);
    EXPECT_EQ(p[9].mergeInputs[0].kind, 2);
    EXPECT_EQ(p[9].mergeInputs[1].index, 1u);
    // The second feFuncR replaces the first one entirely, so the type is linear rather than table.
    // Slots follow the order R, G, B, A.
    EXPECT_EQ(p[10].transfer[0].type, 3);
    EXPECT_FLOAT_EQ(p[10].transfer[0].slope, 3);
    EXPECT_EQ(p[10].transfer[3].type, 4);
    EXPECT_FLOAT_EQ(p[10].transfer[3].exponent, 2);
    EXPECT_EQ(p[11].compositeOperator, 6);
    EXPECT_FLOAT_EQ(p[11].k2, 0.5f);
}

// A new picture starts with one reference held by its creator. AddRef makes two, so the first
// Release must leave the object readable and the second destroys it. The pointer must not be used
// after that.
TEST(SvgBuildTree, ReleaseDestroysOnLastOwner)
{
    Picture* picture = NewPicture();
    picture->AddRef();
    picture->Release();
    EXPECT_EQ(picture->root.children.Count(), 0u);  // still alive after the first release
    picture->Release();
}

TEST(SvgStyledSource, FindsStylesInTheStyledTreeOrAlone)
{
    const std::string text = Svg("<g id='g' fill='red'><rect id='r' width='1' height='1'/></g>", "style='font-size:20px'");
    core::Ptr<browser::dom::Document> document =
        browser::xml::ParseDocument(text.data(), text.size(), "image/svg+xml", nullptr, nullptr);
    browser::style::StyleResolver resolver;
    core::Ptr<browser::style::StyledNode> styled = resolver.RestyleDocument(document.Get());
    // The document owns its elements; these are plain pointers that stay valid while it lives and
    // the nodes stay attached.
    browser::dom::Element* g = document->GetElementById("g");
    // Created after styling: not in the styled tree.
    browser::dom::Element* late = static_cast<browser::dom::Element*>(g->AppendChild(core::Ptr<browser::dom::Node>(
        new browser::dom::Element("circle", browser::dom::NamespaceURIOf(browser::dom::SVGNamespace), ""))));

    browser::style::StyledSVGSource plain(styled.Get(), nullptr, {100, 50});
    EXPECT_FLOAT_EQ(plain.RootFontSize(), 20);
    ShapeStyle style;
    ASSERT_TRUE(plain.StyleOf(document->GetElementById("r"), style));
    EXPECT_EQ(style.svg.fill.colour.argb, 0xffff0000u);
    EXPECT_FLOAT_EQ(style.context.rootFontSize, 20);
    EXPECT_FLOAT_EQ(style.context.viewportHeight, 50);
    // The late circle has no styled node and this source has no fallback, so it gets no style. The
    // lookup on the next line fails for another reason: it consults an index that nobody has
    // filled yet, although r is in the tree.
    EXPECT_FALSE(plain.StyleOf(late, style));
    EXPECT_FALSE(plain.LookupStyle(document->GetElementById("r"), style));

    browser::style::ResolverAloneStyles alone(resolver, document.Get());
    browser::style::StyledSVGSource withAlone(styled.Get(), &alone, {100, 50});
    ShapeStyle lateStyle;
    // With the fallback the circle is styled on its own, and it still inherits red from the g it
    // was appended to.
    ASSERT_TRUE(withAlone.StyleOf(late, lateStyle));
    EXPECT_EQ(lateStyle.svg.fill.colour.argb, 0xffff0000u);

    // The page's index answers lookups without walking the tree.
    browser::style::StyledSVGSource::IndexStyledTree(styled.Get(), withAlone.ExtraIndex());
    EXPECT_TRUE(withAlone.LookupStyle(document->GetElementById("r"), style));
    // Indexing covers nodes of the styled tree, so the late circle is still not found by lookup,
    // even though StyleOf has just styled it.
    EXPECT_FALSE(withAlone.LookupStyle(late, style));

    // Without a styled tree the root font size falls back to 16 and no element has a style, not
    // even one that belongs to a document.
    browser::style::StyledSVGSource empty(nullptr, nullptr, {1, 1});
    EXPECT_FLOAT_EQ(empty.RootFontSize(), 16);
    EXPECT_FALSE(empty.StyleOf(g, style));
}

TEST(SvgStyledSource, SiblingsAreFoundInAnyOrder)
{
    // Siblings are cached together when their parent is first searched: each must still get its
    // own styled node, whichever is asked for first, and a sibling made after styling none.
    std::string body;
    for (int i = 0; i < 40; ++i)
    {
        // Seven characters and the terminator fill the buffer exactly. The blue channel equals the
        // sibling's number, so a mixed-up node shows as a wrong colour: r17 has #000011 and must
        // give 0xff000011.
        char fill[8];
        std::snprintf(fill, sizeof fill, "#0000%02x", i);
        body += "<rect id='r" + std::to_string(i) + "' width='1' height='1' fill='" + fill + "'/>";
    }
    const std::string text = Svg("<g id='g'>" + body + "</g>");
    core::Ptr<browser::dom::Document> document =
        browser::xml::ParseDocument(text.data(), text.size(), "image/svg+xml", nullptr, nullptr);
    browser::style::StyleResolver resolver;
    core::Ptr<browser::style::StyledNode> styled = resolver.RestyleDocument(document.Get());
    browser::dom::Element* late = static_cast<browser::dom::Element*>(document->GetElementById("g")->AppendChild(
        core::Ptr<browser::dom::Node>(new browser::dom::Element("rect", browser::dom::NamespaceURIOf(browser::dom::SVGNamespace), ""))));

    browser::style::StyledSVGSource source(styled.Get(), nullptr, {100, 100});
    ShapeStyle style;
    // Asking for the unstyled sibling first makes the search under g start with a miss, which must
    // not spoil the answers for the others. It is asked again at the end, when the siblings have
    // been found.
    EXPECT_FALSE(source.StyleOf(late, style));
    // The order jumps between the middle, both ends and direct neighbours, so a search that just
    // moves forward from its last hit would fail.
    for (int i : {17, 0, 39, 5, 18, 38, 1})
    {
        ASSERT_TRUE(source.StyleOf(document->GetElementById(("r" + std::to_string(i)).c_str()), style)) << i;
        EXPECT_EQ(style.svg.fill.colour.argb, 0xff000000u | uint32_t(i)) << i;
    }
    EXPECT_FALSE(source.StyleOf(late, style));
    EXPECT_EQ(source.Lookup(document->GetElementById("g"))->node, document->GetElementById("g"));
}
}
