// Painting whole render trees built by hand: opacity layers only where they
// are needed, nested viewports, backgrounds, images and bounding boxes.

#include "SvgTestSupport.h"

#include "vyr/graphics/Image.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace paint_tree_tests
{
using browser::Matrix2D;
using browser::graphics::FloatRect;
using browser::svg::ClipPath;
using browser::svg::Group;
using browser::svg::ImageNode;
using browser::svg::Picture;
using browser::svg::Shape;
using namespace svgtest;

namespace
{
    // Stands for the one reference that NewPicture hands out. The destructor gives it back, also
    // when a failing ASSERT leaves the test early.
    struct PictureHolder
    {
        Picture* picture = browser::svg::NewPicture();
        ~PictureHolder() { picture->Release(); }
        Picture* operator->() const { return picture; }
    };

    // The repaint area is the whole canvas, while width and height give the viewport the picture
    // is laid out in; the matrix is applied on top of that.
    void Paint(const Picture& picture, Canvas& canvas, float width, float height, Matrix2D matrix = {})
    {
        browser::svg::PaintTree(picture, canvas.Target(), canvas.Target().Rect(), matrix, width, height);
    }

    Shape* RedRect(float x, float y, float w, float h)
    {
        Shape* rect = NewRect(x, y, w, h);
        SetColour(rect->fill, 255, 0, 0);
        return rect;
    }
}

TEST(SvgPaintTree, OpacityZeroSkipsTheWholeSubtree)
{
    PictureHolder picture;
    auto* group = new Group();
    group->opacity = 0;
    group->AddChild(RedRect(0, 0, 10, 10));
    // Nodes refer to clip paths, filters, masks and gradients by plain pointer. Handing them to
    // the picture through Adopt keeps them available for as long as the tree is painted.
    ClipPath* empty = picture->Adopt(new ClipPath());
    group->clipPath = empty;
    picture->root.AddChild(group);
    Canvas canvas(10, 10);
    Paint(*picture.picture, canvas, 10, 10);
    EXPECT_TRUE(PixelIs(canvas.At(5, 5), 0, 0, 0, 0));
}

TEST(SvgPaintTree, GroupOpacityIsOneLayerWhileASingleShapeNeedsNone)
{
    PictureHolder grouped;
    auto* group = new Group();
    // The rectangles overlap in x = 4 .. 6. Drawn into one layer, the overlap is solid red before
    // the opacity is applied, so it ends at alpha 128 like the rest; fading the children one by
    // one would give 0.75 there, about 191.
    group->opacity = 0.5f;
    group->AddChild(RedRect(0, 0, 6, 10));
    group->AddChild(RedRect(4, 0, 6, 10));
    grouped->root.AddChild(group);
    Canvas a(10, 10);
    Paint(*grouped.picture, a, 10, 10);
    EXPECT_TRUE(PixelIs(a.At(1, 5), 128, 0, 0, 128, 1));
    // Compared without tolerance: both pixels come from the same layer value, so even a rounding
    // difference would show that the overlap was blended twice.
    EXPECT_TRUE(PixelIs(a.At(5, 5), a.At(1, 5)[0], 0, 0, a.At(1, 5)[3]));

    PictureHolder single;
    Shape* rect = RedRect(0, 0, 10, 10);
    // A lone fill can take the opacity directly in its colour. The result has to agree with the
    // layered one to within one step of rounding.
    rect->opacity = 0.5f;
    single->root.AddChild(rect);
    Canvas b(10, 10);
    Paint(*single.picture, b, 10, 10);
    EXPECT_TRUE(PixelIs(b.At(5, 5), a.At(1, 5)[0], 0, 0, a.At(1, 5)[3], 1));
}

TEST(SvgPaintTree, TranslucentShapeStrokeCoversItsFill)
{
    PictureHolder picture;
    Shape* rect = RedRect(2, 2, 16, 16);
    SetColour(rect->stroke, 0, 0, 255);
    // The stroke is centred on the edge at 2 and reaches from 0 to 4, so pixel 2 has fill below
    // it. If fill and stroke were faded separately, about a quarter of the red would shine through
    // the blue.
    rect->strokeWidth = Px(4);
    rect->opacity = 0.5f;
    picture->root.AddChild(rect);
    Canvas canvas(20, 20);
    Paint(*picture.picture, canvas, 20, 20);
    // On the stroke (over the fill's edge) only blue shows; inside only red.
    EXPECT_TRUE(PixelIs(canvas.At(2, 10), 0, 0, 128, 128, 1));
    EXPECT_TRUE(PixelIs(canvas.At(10, 10), 128, 0, 0, 128, 1));
}

TEST(SvgPaintTree, NestedViewports)
{
    struct Case
    {
        const char* name;
        float width;
        uint8_t clip;
        float x;
    };
    // The child starts at x - 2 and is 20 wide, so it covers the viewport on both sides and only
    // the clip can limit it. A clip over 2 .. 8 ends between pixels 7 and 8; one over 2.5 .. 8.5
    // leaves pixels 2 and 8 half covered, which gives 128.
    const Case cases[] = {{"width 0 hides", 0, 0, 2}, {"no clip", 6, 0, 2}, {"clip", 6, 1, 2},
                          {"clip at half pixels", 6, 1, 2.5f}};
    for (const Case& c : cases)
    {
        PictureHolder picture;
        auto* viewport = new Group();
        viewport->hasViewport = 1;
        viewport->viewportX = Px(c.x);
        viewport->viewportY = Px(0);
        viewport->viewportWidth = Px(c.width);
        viewport->viewportHeight = Px(10);
        viewport->clipToViewport = c.clip;
        // Placed at the viewport's origin and wider than it.
        viewport->AddChild(RedRect(-2, 0, 20, 10));
        picture->root.AddChild(viewport);
        Canvas canvas(20, 10);
        Paint(*picture.picture, canvas, 20, 10);
        // A viewport without width hides its content even though clipping is off in this case.
        if (c.width == 0)
        {
            EXPECT_EQ(canvas.At(5, 5)[3], 0) << c.name;
            continue;
        }
        EXPECT_EQ(canvas.At(5, 5)[3], 255) << c.name;
        if (!c.clip)
        {
            EXPECT_EQ(canvas.At(0, 5)[3], 255) << c.name;
            EXPECT_EQ(canvas.At(15, 5)[3], 255) << c.name;
        }
        else if (c.x == 2)
        {
            EXPECT_EQ(canvas.At(1, 5)[3], 0) << c.name;
            EXPECT_EQ(canvas.At(7, 5)[3], 255) << c.name;
            EXPECT_EQ(canvas.At(8, 5)[3], 0) << c.name;
        }
        else
        {
            EXPECT_TRUE(PixelIs(canvas.At(2, 5), 128, 0, 0, 128, 1)) << c.name;
            EXPECT_TRUE(PixelIs(canvas.At(8, 5), 128, 0, 0, 128, 1)) << c.name;
        }
    }
}

TEST(SvgPaintTree, ViewBoxScalesContentButNotTheBackground)
{
    PictureHolder picture;
    picture->hasViewBox = 1;
    // The scale is the smaller of 20 / 5 and 10 / 5, and the content is then 10 wide with (20 -
    // 10) / 2 = 5 free on the left. The unit square lands on x = 5 .. 7, y = 0 .. 2.
    picture->viewBox = browser::svg::Rect{0, 0, 5, 5};
    picture->root.AddChild(RedRect(0, 0, 1, 1));
    Canvas canvas(20, 10);
    Paint(*picture.picture, canvas, 20, 10);
    // xMidYMid meet: scale 2, centred horizontally (offset 5).
    EXPECT_EQ(canvas.At(4, 1)[3], 0);
    EXPECT_TRUE(PixelIs(canvas.At(6, 1), 255, 0, 0, 255));
    EXPECT_EQ(canvas.At(7, 2)[3], 0);

    // The background fills the viewport, including the strips beside the centred content, so the
    // corners turn green. The same picture is painted again, so changes to it take effect on the
    // next call.
    picture->background[1] = 255;
    picture->background[3] = 255;
    Canvas filled(20, 10);
    Paint(*picture.picture, filled, 20, 10);
    EXPECT_TRUE(PixelIs(filled.At(0, 0), 0, 255, 0, 255));
    EXPECT_TRUE(PixelIs(filled.At(19, 9), 0, 255, 0, 255));
    EXPECT_TRUE(PixelIs(filled.At(6, 1), 255, 0, 0, 255));
}

TEST(SvgPaintTree, ImagePlacementAndSingularMatrices)
{
    // Declared before the tree, because the image nodes keep only a pointer to it and locals are
    // destroyed in reverse order.
    vyr::graphics::Image picture(vyr::graphics::PixelFormat::R8G8B8A8, 200, 100);
    picture.Fill(vyr::graphics::Rgba8{0, 0, 255, 255});
    ImageNode node;
    node.picture = &picture;
    // The automatic side follows the ratio of the bitmap: 50 * 200 / 100 = 100.
    node.widthAuto = 1;
    node.heightAuto = 0;
    node.height = Px(50);
    const browser::svg::Rect placed = node.Placement(300, 300);
    EXPECT_EQ(placed.width, 100);
    EXPECT_EQ(placed.height, 50);

    PictureHolder tree;
    auto* image = new ImageNode();
    image->picture = &picture;
    // With the width fixed at 10 the height becomes 5, so row 2 is painted and row 6 is not.
    image->width = Px(10);
    image->widthAuto = 0;
    tree->root.AddChild(image);
    Canvas canvas(20, 20);
    Paint(*tree.picture, canvas, 20, 20);
    EXPECT_TRUE(PixelIs(canvas.At(5, 2), 0, 0, 255, 255));
    EXPECT_EQ(canvas.At(5, 6)[3], 0);

    // The zero scale folds the image into the single point (3, 3) and the matrix has no inverse
    // for looking up source pixels. Nothing may be painted, not even that point.
    image->transform = Matrix2D{0, 0, 0, 0, 3, 3};
    Canvas collapsed(20, 20);
    Paint(*tree.picture, collapsed, 20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(collapsed.At(x, y)[3], 0) << x << "," << y;
}

TEST(SvgPaintTree, BoundsOfGroupsAndBoundingBoxClips)
{
    Group group;
    FloatRect box;
    // An empty group reports that it has no box at all, which is different from a box of size 0.
    EXPECT_FALSE(browser::svg::NodeBounds(group, 10, 10, box));
    Shape* moved = NewRect(0, 0, 2, 2);
    // The child's own transform counts: it covers 5 .. 9 in the group's space. Joined with the
    // sibling at 1 .. 2 that gives 1 .. 9, so 8 on both axes.
    moved->transform = Matrix2D{2, 0, 0, 2, 5, 5};
    group.AddChild(moved);
    group.AddChild(NewRect(1, 1, 1, 1));
    ASSERT_TRUE(browser::svg::NodeBounds(group, 10, 10, box));
    EXPECT_EQ(box.x, 1);
    EXPECT_EQ(box.y, 1);
    EXPECT_EQ(box.width, 8);
    EXPECT_EQ(box.height, 8);

    // An empty group has no box, so a bounding-box clip hides it.
    PictureHolder picture;
    ClipPath* clip = picture->Adopt(new ClipPath());
    clip->units = browser::svg::kObjectBoundingBox;
    clip->AddChild(NewRect(0, 0, 1, 1));
    auto* empty = new Group();
    empty->clipPath = clip;
    picture->root.AddChild(empty);
    Shape* clipped = RedRect(0, 0, 10, 10);
    // The same clip object serves two nodes and is resolved against the box of each one. Here the
    // unit square becomes 0 .. 10, so the rectangle stays whole, and the hidden group before it
    // does not disturb it.
    clipped->clipPath = clip;
    clipped->opacity = 0.5f;
    picture->root.AddChild(clipped);
    Canvas canvas(10, 10);
    Paint(*picture.picture, canvas, 10, 10);
    EXPECT_TRUE(PixelIs(canvas.At(5, 5), 128, 0, 0, 128, 1));
}

TEST(SvgPaintTree, PictureReleaseDestroysOnTheLastReference)
{
    // The count goes 1 at creation, 2 after AddRef, 1 after the first Release and 0 after the last
    // one; the pointer must not be used after that.
    Picture* picture = browser::svg::NewPicture();
    EXPECT_EQ(picture->hasViewBox, 0);
    EXPECT_EQ(picture->aspect.align, 5);
    EXPECT_FALSE(picture->aspect.slice);
    picture->AddRef();
    picture->Release();
    // Still alive: painting it is fine.
    Canvas canvas(2, 2);
    Paint(*picture, canvas, 2, 2);
    picture->Release();
}

TEST(SvgPaintTree, FilteredNodesMasksAndBoundingBoxGradients)
{
    PictureHolder picture;
    // A red square moved by an offset filter in user-space units.
    auto* filter = picture->Adopt(new browser::svg::Filter());
    // In user space the region 30 x 10 holds both the square and its new place. The shift of 5
    // moves it from 0 .. 4 to 5 .. 9, so pixel 2 is empty and pixel 6 red.
    filter->filterUnits = browser::svg::kUserSpaceOnUse;
    filter->x = Px(0);
    filter->y = Px(0);
    filter->width = Px(30);
    filter->height = Px(10);
    browser::svg::FilterPrimitive offset;
    offset.type = browser::svg::FilterType::Offset;
    offset.dx = 5;
    filter->primitives.PushBack(offset);
    Shape* moved = RedRect(0, 0, 4, 4);
    moved->filter = filter;
    picture->root.AddChild(moved);

    // An empty group under a bounding-box filter paints nothing.
    auto* boxFilter = picture->Adopt(new browser::svg::Filter());
    boxFilter->primitives.PushBack(offset);
    auto* empty = new Group();
    empty->filter = boxFilter;
    picture->root.AddChild(empty);

    // A blue square under a mask of 50 % grey.
    auto* mask = picture->Adopt(new browser::svg::Mask());
    Shape* grey = NewRect(0, 0, 1, 1);
    SetColour(grey->fill, 128, 128, 128);
    // The grey unit square is stretched over the box of the masked shape, 4 x 4 at (0, 6). Its
    // luminance 128 / 255 scales blue and alpha alike, as pixels are premultiplied.
    mask->contentUnits = browser::svg::kObjectBoundingBox;
    mask->content.AddChild(grey);
    Shape* masked = NewRect(0, 6, 4, 4);
    SetColour(masked->fill, 0, 0, 255);
    masked->mask = mask;
    picture->root.AddChild(masked);

    // A gradient in bounding-box units from red to blue across x = 10 .. 30.
    auto* gradient = picture->Adopt(new browser::svg::Gradient());
    // Colours are sampled at pixel centres. Pixel 10 has its centre at 10.5, so t = 0.5 / 20 =
    // 0.025: red 0.975 * 255 is about 249 and blue about 6. Pixel 29 mirrors this at t = 0.975.
    gradient->stops.PushBack(browser::graphics::GradientStop{0, 1, 0, 0, 1});
    gradient->stops.PushBack(browser::graphics::GradientStop{1, 0, 0, 1, 1});
    Shape* shaded = NewRect(10, 6, 20, 4);
    shaded->fill.kind = 2;
    shaded->fill.gradient = gradient;
    picture->root.AddChild(shaded);

    Canvas canvas(30, 10);
    Paint(*picture.picture, canvas, 30, 10);
    EXPECT_EQ(canvas.At(2, 2)[3], 0);
    EXPECT_TRUE(PixelIs(canvas.At(6, 2), 255, 0, 0, 255));
    EXPECT_TRUE(PixelIs(canvas.At(2, 8), 0, 0, 128, 128, 1));
    EXPECT_TRUE(PixelIs(canvas.At(10, 8), 249, 0, 6, 255, 1));
    EXPECT_TRUE(PixelIs(canvas.At(29, 8), 6, 0, 249, 255, 1));
}

TEST(SvgPaintTree, HostileNumbersPaintNothingOrStayInside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        Matrix2D matrix;
        float x, y, w, h;
        float sigma;
    };
    // The last case starts from a tiny shape: 1e-5 times the scale 1e6 is 10 pixels, so it is
    // visible while the scaled deviation is enormous. The huge rectangle has edges far outside the
    // range of int.
    const Case cases[] = {
        {"NaN matrix", Matrix2D{nan, 0, 0, 1, 0, 0}, 0, 0, 4, 4, 0},
        {"infinite translation", Matrix2D{1, 0, 0, 1, inf, 0}, 0, 0, 4, 4, 0},
        {"huge rectangle", Matrix2D{}, -1e30f, -1e30f, 2e30f, 2e30f, 0},
        {"NaN size", Matrix2D{}, 0, 0, nan, 4, 0},
        {"NaN blur", Matrix2D{}, 0, 0, 4, 4, nan},
        {"huge blur", Matrix2D{1e6, 0, 0, 1e6, 0, 0}, 0, 0, 1e-5f, 1e-5f, 1e9f},
    };
    for (const Case& c : cases)
    {
        PictureHolder picture;
        Shape* rect = RedRect(c.x, c.y, c.w, c.h);
        SetColour(rect->stroke, 0, 0, 255);
        rect->opacity = 0.5f;
        // NaN compares unequal to 0, so the NaN blur gets its filter as well.
        if (c.sigma != 0)
        {
            auto* filter = picture->Adopt(new browser::svg::Filter());
            browser::svg::FilterPrimitive blur;
            blur.type = browser::svg::FilterType::GaussianBlur;
            blur.stdDeviationX = blur.stdDeviationY = c.sigma;
            filter->primitives.PushBack(blur);
            rect->filter = filter;
        }
        picture->root.AddChild(rect);
        Canvas canvas(8, 8);
        Paint(*picture.picture, canvas, 8, 8, c.matrix);
        // Whatever is painted is a valid premultiplied pixel.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const uint8_t* p = canvas.At(x, y);
                // The expected picture is left open; what is checked is that no colour channel
                // exceeds alpha, which blending of premultiplied pixels relies on. Broken
                // arithmetic tends to show up here.
                ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]) << c.name;
            }
    }
}
}
