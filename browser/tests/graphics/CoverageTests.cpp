/*
 * Checks how edges become per-pixel coverage and how coverage becomes painted pixels. The
 * rasteriser must be Reset to a rectangle, given the path, then asked for rows; the fill rule is
 * chosen only when a row is resolved, and rows count from the rectangle's top. The results are
 * held against separate references: exact areas by polygon clipping, whole rows of cells, and
 * blending pixel by pixel. The shortcut for upright rectangles is compared with the rasteriser
 * itself. Several tests reuse one rasteriser, which works only if Reset clears what the previous
 * shape left.
 */
#include "browser/graphics/Blend.h"
#include "browser/graphics/CoverageRasteriser.h"
#include "browser/graphics/PaintTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace coverage_tests
{
using namespace browser::graphics;

namespace
{
    using Polygon = std::vector<FloatPoint>;

    FlatPath MakePath(const std::vector<Polygon>& polygons)
    {
        FlatPath path;
        for (const Polygon& polygon : polygons)
        {
            // The reference is used only until the next polygon is pushed, as growing the array
            // may move its elements.
            FlatPath::Polyline& line = path.polylines.PushBack(FlatPath::Polyline{});
            for (FloatPoint p : polygon)
                line.points.PushBack(p);
            line.closed = 1;
        }
        return path;
    }

    Polygon Square(float x0, float y0, float x1, float y1, bool clockwise = true)
    {
        // Clockwise as seen with y pointing down. The other order gives the opposite winding,
        // which the overlap cases depend on.
        if (clockwise)
            return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    }

    // Coverage of every pixel of the rectangle, row-major.
    std::vector<float> Rasterise(CoverageRasteriser& r, const FlatPath& path, core::Rect<int> rect, bool evenOdd)
    {
        r.Reset(rect);
        r.AddPath(path);
        // A negative side becomes 0 before the conversion, which would otherwise turn it into a
        // huge size.
        std::vector<float> out(size_t(std::max(rect.width, 0)) * size_t(std::max(rect.height, 0)));
        for (int y = 0; y < rect.height; ++y)
            r.ResolveRow(y, evenOdd, out.data() + size_t(y) * size_t(rect.width));
        return out;
    }

    // The area of a simple polygon inside the unit pixel at (px, py), in double:
    // Sutherland-Hodgman against the four sides, then the shoelace formula.
    double PixelArea(const Polygon& polygon, int px, int py)
    {
        std::vector<std::pair<double, double>> pts;
        for (FloatPoint p : polygon)
            pts.push_back({p.x, p.y});
        // Cuts pts to one half-plane. An inside point is kept, and a crossing point is added where
        // an edge goes out or comes in. If nothing is left, later cuts loop over no points and the
        // area is 0.
        const auto clip = [&](auto inside, auto cross)
        {
            std::vector<std::pair<double, double>> out;
            for (size_t i = 0; i < pts.size(); ++i)
            {
                const auto a = pts[i];
                const auto b = pts[(i + 1) % pts.size()];
                if (inside(a))
                {
                    out.push_back(a);
                    if (!inside(b))
                        out.push_back(cross(a, b));
                }
                else if (inside(b))
                    out.push_back(cross(a, b));
            }
            pts = out;
        };
        const auto atX = [](double x)
        {
            return [x](std::pair<double, double> a, std::pair<double, double> b)
            {
                // The crossing is computed only for an edge with one end on each side of the line,
                // so the two x values differ and the divisor is not 0.
                const double t = (x - a.first) / (b.first - a.first);
                return std::pair<double, double>{x, a.second + t * (b.second - a.second)};
            };
        };
        const auto atY = [](double y)
        {
            return [y](std::pair<double, double> a, std::pair<double, double> b)
            {
                const double t = (y - a.second) / (b.second - a.second);
                return std::pair<double, double>{a.first + t * (b.first - a.first), y};
            };
        };
        clip([&](auto p) { return p.first >= px; }, atX(px));
        clip([&](auto p) { return p.first <= px + 1; }, atX(px + 1));
        clip([&](auto p) { return p.second >= py; }, atY(py));
        clip([&](auto p) { return p.second <= py + 1; }, atY(py + 1));
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i)
        {
            const auto a = pts[i];
            const auto b = pts[(i + 1) % pts.size()];
            area += a.first * b.second - b.first * a.second;
        }
        // The sum's sign follows the direction of the polygon, so it is dropped. Where cutting a
        // concave star leaves edges doubled along a side, they cancel in the sum.
        return std::fabs(area) / 2;
    }

    // A star-shaped (so simple) polygon with vertices at random radii around a centre.
    Polygon RandomStar(uint32_t seed, double cx, double cy, double radius, int vertices)
    {
        Polygon out;
        uint32_t state = seed * 2654435761u + 17;
        for (int i = 0; i < vertices; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The radius stays between 0.2 and 1.0 of the full one, as state >> 8 is below 1 <<
            // 24.
            const double r = radius * (0.2 + 0.8 * double(state >> 8) / double(1 << 24));
            // Each vertex moves forward by less than half a step, so the angles stay in order.
            // Even with 3 vertices the widest gap is about 1.498 / 3 of a turn, just under a half,
            // which keeps the centre inside and the outline free of crossings.
            const double angle = 2 * 3.141592653589793 * (i + 0.5 * double(state & 255) / 256) / vertices;
            out.push_back({float(cx + r * std::cos(angle)), float(cy + r * std::sin(angle))});
        }
        return out;
    }
}

TEST(CoverageTests, ExactAreaOfRandomPolygons)
{
    CoverageRasteriser rasteriser;
    // The rectangle does not start at the origin, so mixing up local and absolute positions shows.
    const core::Rect<int> rect{-3, 2, 24, 20};
    for (uint32_t seed = 0; seed < 24; ++seed)
    {
        // Some stars reach beyond the rectangle on every side.
        const double radius = seed % 3 == 0 ? 16 : 7.3;
        Polygon star = RandomStar(seed, 8.7 + seed % 5, 11.2 + seed % 4, radius, 3 + int(seed % 11));
        if (seed % 2 == 1)
            std::reverse(star.begin(), star.end());
        // A star does not overlap itself, so both rules must give its plain area.
        for (bool evenOdd : {false, true})
        {
            const auto coverage = Rasterise(rasteriser, MakePath({star}), rect, evenOdd);
            for (int y = 0; y < rect.height; ++y)
                for (int x = 0; x < rect.width; ++x)
                    ASSERT_NEAR(coverage[size_t(y * rect.width + x)], PixelArea(star, rect.x + x, rect.y + y), 2e-4)
                        << "seed " << seed << " pixel " << x << "," << y;
        }
    }
}

TEST(CoverageTests, RowsResolveOnlyTheirTouchedCellsToTheWholeRowsValues)
{
    // Rows resolve only the cells edges touched; every value must be the
    // whole row's, including rows no edge reaches, rows whose edges
    // pass the right side (cells past the width), the residue a sum of many
    // float areas leaves after the last edge, and both rules. One rasteriser
    // goes through rectangles of other widths in turn, and must leave
    // nothing of one in the next.
    struct Scene
    {
        core::Rect<int> rect;
        float spacing;
    };
    // Width 61 comes back after the much wider 4300, with other shapes, so cells that Reset failed
    // to clear would show in the reused rasteriser.
    const Scene scenes[] = {{{0, 0, 61, 23}, 7.1f}, {{-40, 3, 4300, 17}, 480.0f}, {{0, 0, 61, 23}, 6.3f}, {{5, 1, 130, 9}, 14.5f}};
    CoverageRasteriser reused;
    for (const Scene& scene : scenes)
    {
        const core::Rect<int>& rect = scene.rect;
        std::vector<Polygon> polygons;
        // The stars reach at most 9.7 from a centre 11.6 below the top, so no star touches row 0.
        // At spacing 7.1 the last centre lies at 61.1, past the right side.
        for (uint32_t seed = 0; seed < 9; ++seed)
            polygons.push_back(RandomStar(seed, rect.x + 4.3 + scene.spacing * seed, rect.y + 11.6, seed % 3 == 0 ? 9.7 : 3.3,
                                          5 + int(seed)));
        polygons.push_back(Square(float(rect.Right()) - 5.75f, float(rect.y) + 2.5f, float(rect.Right()) + 9.0f,
                                  float(rect.y) + 6.75f));
        const FlatPath path = MakePath(polygons);
        for (const bool evenOdd : {false, true})
        {
            CoverageRasteriser fresh;
            fresh.Reset(rect);
            fresh.AddPath(path);
            reused.Reset(rect);
            reused.AddPath(path);
            std::vector<float> row(size_t(rect.width)), whole(size_t(rect.width));
            for (int y = 0; y < rect.height; ++y)
            {
                // Rows of cells lie Stride() apart, so the step must not be taken from the width.
                const float* cells = fresh.Cells() + uint64_t(y) * fresh.Stride();
                // Every cell of the reused rasteriser's row, inside the new shape's span or not,
                // as a fresh one has it: a cell left from the earlier shape would reach a later
                // shape whose span covers it.
                const float* reusedCells = reused.Cells() + uint64_t(y) * reused.Stride();
                for (int x = 0; x < rect.width; ++x)
                    ASSERT_EQ(reusedCells[x], cells[x]) << "width " << rect.width << ", cell " << x << "," << y;
                if (evenOdd)
                    ResolveEvenOddRow(cells, rect.width, whole.data());
                else
                    ResolveNonZeroRow(cells, rect.width, whole.data());
                for (CoverageRasteriser* r : {&fresh, &reused})
                {
                    // -1 is no coverage value, so a pixel that ResolveRow skips instead of writing
                    // 0 is noticed.
                    std::fill(row.begin(), row.end(), -1.0f);
                    r->ResolveRow(y, evenOdd, row.data());
                    // The comparison is exact: skipping untouched cells may not alter even the
                    // last bit.
                    for (int x = 0; x < rect.width; ++x)
                        ASSERT_EQ(row[size_t(x)], whole[size_t(x)])
                            << (evenOdd ? "even-odd" : "non-zero") << (r == &fresh ? "" : ", reused") << ", width "
                            << rect.width << ", pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(CoverageTests, SquareCornersSidesAndInside)
{
    CoverageRasteriser rasteriser;
    // The sides lie at halves, so corner pixels are covered 0.5 * 0.5 = 0.25, side pixels 0.5 and
    // the middle one 1. These are exact in float, which allows a plain comparison.
    const auto c = Rasterise(rasteriser, MakePath({Square(0.5f, 0.5f, 2.5f, 2.5f)}), {0, 0, 4, 4}, false);
    const std::vector<float> expected = {0.25f, 0.5f, 0.25f, 0, 0.5f, 1, 0.5f, 0, 0.25f, 0.5f, 0.25f, 0, 0, 0, 0, 0};
    EXPECT_EQ(c, expected);
}

TEST(CoverageTests, FillRulesAndOverlaps)
{
    struct Case
    {
        const char* name;
        bool sameOrientation;
        bool evenOdd;
        // Expected coverage where both squares lie. The same direction gives winding 2: non-zero
        // caps it at 1, even-odd gives 0. Opposite directions give 1 - 1 = 0 under either rule.
        float overlap;
    };
    const Case cases[] = {
        {"same, non-zero", true, false, 1},
        {"same, even-odd", true, true, 0},
        {"opposite, non-zero", false, false, 0},
        {"opposite, even-odd", false, true, 0},
    };
    CoverageRasteriser rasteriser;
    for (const Case& c : cases)
    {
        const FlatPath path = MakePath({Square(0, 0, 6, 6), Square(3, 3, 8, 8, c.sameOrientation)});
        const auto coverage = Rasterise(rasteriser, path, {0, 0, 10, 10}, c.evenOdd);
        // The index is y * 10 + x. The four probes lie in both squares, in the first alone, in the
        // second alone and in neither.
        EXPECT_EQ(coverage[4 * 10 + 4], c.overlap) << c.name;
        EXPECT_EQ(coverage[1 * 10 + 1], 1.0f) << c.name;
        EXPECT_EQ(coverage[7 * 10 + 7], 1.0f) << c.name;
        EXPECT_EQ(coverage[9 * 10 + 9], 0.0f) << c.name;
    }
}

TEST(CoverageTests, ShapesBeyondTheSides)
{
    CoverageRasteriser rasteriser;
    // The left part lies left of the rectangle: the pixels right of its left edges are still covered.
    auto c = Rasterise(rasteriser, MakePath({Square(-50, 1, 2.5f, 3)}), {0, 0, 4, 4}, false);
    // The square ends at x = 2.5, so pixel 2 is half covered in rows 1 and 2.
    EXPECT_EQ(c, (std::vector<float>{0, 0, 0, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 0, 0, 0, 0}));
    // Only its right part inside: edges right of the rectangle change nothing.
    c = Rasterise(rasteriser, MakePath({Square(2, 0, 60, 4)}), {0, 0, 4, 4}, false);
    EXPECT_EQ(c, (std::vector<float>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST(CoverageTests, HostileCoordinatesStayInsideTheCells)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CoverageRasteriser rasteriser;
    const core::Rect<int> rect{0, 0, 8, 8};

    // An edge with a NaN or infinite coordinate is dropped, and so is a horizontal one.
    rasteriser.Reset(rect);
    rasteriser.AddLine({nan, 0}, {3, 8});
    rasteriser.AddLine({2, inf}, {2, 0});
    rasteriser.AddLine({-inf, 2}, {4, 4});
    rasteriser.AddLine({0, 3}, {8, 3});
    std::vector<float> row(8);
    for (int y = 0; y < 8; ++y)
    {
        rasteriser.ResolveRow(y, false, row.data());
        EXPECT_EQ(row, std::vector<float>(8, 0.0f)) << y;
    }

    // Far coordinates: a huge square covers everything; the diagonal of a huge
    // triangle halves the pixels it passes through.
    auto c = Rasterise(rasteriser, MakePath({Square(-1e20f, -1e20f, 1e20f, 1e20f)}), rect, false);
    EXPECT_EQ(c, std::vector<float>(64, 1.0f));
    const Polygon half = {{-1e7f, -1e7f}, {1e7f, 1e7f}, {1e7f, -1e7f}};
    c = Rasterise(rasteriser, MakePath({half}), rect, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(c[size_t(y * 8 + x)], x > y ? 1.0 : x == y ? 0.5 : 0.0, 2e-3) << x << "," << y;
    // Differences such as 3e38 - -3e38 overflow float to infinity, so only the range of the result
    // is checked. A NaN would fail as well, since comparing it gives false.
    const Polygon needle = {{-3e38f, 4}, {3e38f, 4.5f}, {3e38f, -3e38f}, {5, 1e-30f}};
    c = Rasterise(rasteriser, MakePath({needle}), rect, true);
    for (float v : c)
        ASSERT_TRUE(v >= 0 && v <= 1);

    // A rectangle of zero width or height accepts edges and yields nothing.
    rasteriser.Reset({0, 0, 0, 5});
    rasteriser.AddPath(MakePath({Square(0, 0, 3, 3)}));
    EXPECT_EQ(rasteriser.Stride(), 0u);
    rasteriser.ResolveRow(1, false, row.data());
    // Reuse after a larger rectangle starts from clean cells.
    c = Rasterise(rasteriser, MakePath({Square(1, 1, 2, 2)}), {0, 0, 3, 3}, false);
    EXPECT_EQ(c, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(CoverageTests, EnclosingPixelRectangles)
{
    struct Case
    {
        FloatRect in;
        core::Rect<int> out;
    };
    // The span 0.5 to 1.5 grows outwards to 0 to 2. A negative width or a NaN gives the empty
    // rectangle. Far sides are clamped to 100000000 either way, which keeps the width of 200000000
    // inside an int.
    const Case cases[] = {
        {{0.5f, 0.5f, 1, 1}, {0, 0, 2, 2}},
        {{1, 1, 2, 2}, {1, 1, 2, 2}},
        {{1, 1, -2, 2}, {0, 0, 0, 0}},
        {{std::numeric_limits<float>::quiet_NaN(), 1, 2, 2}, {0, 0, 0, 0}},
        {{-1e9f, 3, 2e9f, 1}, {-100000000, 3, 200000000, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnclosingPixelRect(c.in), c.out);
}

TEST(CoverageTests, RectangleFastPathAgreesWithTheRasteriser)
{
    struct Case
    {
        const char* name;
        std::vector<Polygon> polygons;
        core::Rect<int> rect;
        // Whether Build takes the shape. When it declines, the coverage has to come from the
        // general rasteriser.
        bool accepted;
    };
    // Either direction is accepted, and so is a rectangle wholly outside, which covers nothing.
    // Being an upright rectangle is not enough: the one with a side at -2e7 is declined, as are
    // two rectangles in one path.
    const Case cases[] = {
        {"clockwise", {Square(1.25f, 2.5f, 7.75f, 9.25f)}, {0, 0, 10, 12}, true},
        {"anticlockwise", {Square(1.25f, 2.5f, 7.75f, 9.25f, false)}, {0, 0, 10, 12}, true},
        {"partly outside", {Square(-5.5f, -3.25f, 4.5f, 30)}, {0, 0, 10, 12}, true},
        {"one row", {Square(1.5f, 3.25f, 5, 3.75f)}, {0, 0, 8, 8}, true},
        {"offset rectangle", {Square(11.5f, 21.5f, 14, 25)}, {10, 20, 6, 6}, true},
        {"outside", {Square(20, 20, 30, 30)}, {0, 0, 8, 8}, true},
        {"rotated", {{{4, 0}, {8, 4}, {4, 8}, {0, 4}}}, {0, 0, 8, 8}, false},
        {"slanted", {{{0, 0}, {6, 0}, {7, 6}, {0, 6}}}, {0, 0, 8, 8}, false},
        {"two rectangles", {Square(0, 0, 2, 2), Square(4, 4, 6, 6)}, {0, 0, 8, 8}, false},
        {"far", {Square(-2e7f, 0, 5, 5)}, {0, 0, 8, 8}, false},
        {"triangle", {{{0, 0}, {6, 0}, {0, 6}}}, {0, 0, 8, 8}, false},
    };
    CoverageRasteriser rasteriser;
    for (const Case& c : cases)
    {
        const FlatPath path = MakePath(c.polygons);
        for (bool evenOdd : {false, true})
        {
            RectangleCoverage fast;
            ASSERT_EQ(RectangleCoverage::Build(fast, path, c.rect, evenOdd), c.accepted) << c.name;
            if (!c.accepted)
                continue;
            const auto general = Rasterise(rasteriser, path, c.rect, evenOdd);
            for (int y = 0; y < c.rect.height; ++y)
            {
                const float* row = fast.Row(y);
                for (int x = 0; x < c.rect.width; ++x)
                    EXPECT_NEAR(row[x], general[size_t(y * c.rect.width + x)], 1e-6) << c.name << " " << x << "," << y;
            }
        }
    }
    RectangleCoverage oneRow;
    ASSERT_TRUE(RectangleCoverage::Build(oneRow, MakePath({Square(1.5f, 3.25f, 5, 3.75f)}), {0, 0, 8, 8}, false));
    // firstRow is included and endRow is not: 3.25 to 3.75 lies in row 3 alone.
    EXPECT_EQ(oneRow.firstRow, 3);
    EXPECT_EQ(oneRow.endRow, 4);
    EXPECT_EQ(oneRow.Row(3), oneRow.rows.Data());
    // Pixel 2 is covered fully in x and for 3.75 - 3.25 = 0.5 in y.
    EXPECT_FLOAT_EQ(oneRow.Row(3)[2], 0.5f);
    // Row 2, above the covered one, can still be asked for and reads as 0.
    EXPECT_EQ(oneRow.Row(2)[2], 0.0f);
}

TEST(CoverageTests, SolidFillsBlendEachPixelByItsCoverage)
{
    // Solid fills write runs of equal coverage at once; every pixel must still be the per-pixel
    // rule's: alpha byte truncate(opacity × colour alpha × coverage × 255 + 0.5), then BlendPixel.
    constexpr int W = 37;
    constexpr int H = 23;
    // The last square runs past the right side, so coverage stays up after the last touched cell;
    // rows 0 and 22 are touched by nothing.
    const FlatPath path = MakePath({{{2.25f, 1.5f}, {34.5f, 3}, {30, 21.75f}, {5.5f, 19}},
                                    Square(8, 6, 20, 14, false), Square(14, 9, 35.5f, 12.25f),
                                    Square(24.5f, 15.25f, 90, 18)});
    std::vector<uint32_t> backdrop(W * H);
    for (int i = 0; i < W * H; ++i)
    {
        // The alphas spread over 0 to 255, and the colours are scaled by them so that the backdrop
        // is valid premultiplied colour.
        const uint32_t a = uint32_t(i * 37 % 256);
        backdrop[size_t(i)] = PackColour(uint32_t(i * 11 % 256) * a / 255, uint32_t(i * 5 % 256) * a / 255, 90 * a / 255, a);
    }
    struct Case
    {
        uint8_t colour[4];
        float opacity;
        bool evenOdd;
    };
    // Colour alpha 1 is the rounding edge: coverage 0.25 gives 0.25 + 0.5 and truncates to alpha
    // 0, while full coverage gives 1.5 and alpha 1.
    const Case cases[] = {
        {{200, 40, 90, 255}, 1, false}, {{200, 40, 90, 255}, 1, true}, {{10, 250, 128, 200}, 0.7f, false},
        {{255, 255, 255, 1}, 1, false}, {{0, 0, 0, 128}, 0.25f, true},
    };
    CoverageRasteriser rasteriser;
    // Areas and rasteriser rectangles, each the whole target or inside it.
    const core::Rect<int> areas[] = {{0, 0, W, H}, {1, 2, W - 3, H - 4}};
    // The smaller cell rectangle begins right of the smaller area but one row above it, so the
    // fill has to keep to the overlap of the two.
    const core::Rect<int> cellRects[] = {{0, 0, W, H}, {3, 1, W - 6, H - 3}};
    for (const Case& c : cases)
        for (const core::Rect<int>& area : areas)
        for (const core::Rect<int>& cellRect : cellRects)
        {
            std::vector<uint32_t> pixels = backdrop;
            // A view over the vector's memory with rows of W * 4 bytes; the vector must keep its
            // size while target is in use.
            const PixelTarget target{reinterpret_cast<uint8_t*>(pixels.data()), W * 4, 0, 0, W, H};
            ResolvedPaint paint;
            std::copy(c.colour, c.colour + 4, paint.colour);
            rasteriser.Reset(cellRect);
            rasteriser.AddPath(path);
            FillWithPaint(target, area, rasteriser, c.evenOdd, paint, c.opacity, nullptr);

            std::vector<uint32_t> expected = backdrop;
            std::vector<float> row(size_t(cellRect.width));
            for (int y = cellRect.y; y < cellRect.y + cellRect.height; ++y)
            {
                // Reads the same rasteriser again after the fill, which works only because
                // resolving a row leaves its cells intact.
                rasteriser.ResolveRow(y - cellRect.y, c.evenOdd, row.data());
                for (int x = cellRect.x; x < cellRect.x + cellRect.width; ++x)
                {
                    const float k = row[size_t(x - cellRect.x)];
                    const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                    const double v = double(c.opacity) * (c.colour[3] / 255.0) * k * 255.0 + 0.5;
                    // !(v > 0) also sends a NaN to 0, and the upper test comes before the
                    // conversion because a double of 256 or more does not fit a uint8_t. For
                    // opacity 0.7, colour alpha 200 and full coverage, v is about 140.5 and the
                    // byte 140.
                    const uint8_t alpha = !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(v);
                    if (inside && k > 0)
                        BlendPixel(reinterpret_cast<uint8_t*>(&expected[size_t(y * W + x)]), c.colour[0], c.colour[1],
                                   c.colour[2], alpha);
                }
            }
            // The whole target is compared, so writes outside the area or the cells show as well.
            for (int i = 0; i < W * H; ++i)
                ASSERT_EQ(pixels[size_t(i)], expected[size_t(i)]) << "pixel " << i % W << "," << i / W << " colour alpha "
                                                                  << int(c.colour[3]) << " rule " << c.evenOdd
                                                                  << " area x " << area.x << " cells x " << cellRect.x;
        }
}
}
