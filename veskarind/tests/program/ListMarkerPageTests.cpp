// The real program draws the symbol markers of lists and details as shapes, in the page's default
// face (Open Sans, which has no glyph for U+25E6, U+25AA, U+25BE or U+25B8): a filled square, a
// ring, a triangle pointing down for an open details element and right for a closed one, each of
// the size headless Chromium draws it at 40px.

#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace veskarind::test
{
    namespace list_marker_page_tests
    {
    namespace
    {
        // Rows of 60 pixels from the top of the page: a square marker, a circle marker, an open and
        // a closed details element; the list items' text starts at x 100, the summaries' at 20.
        const char* const MarkerPage =
            "<!DOCTYPE html><title>Markers</title><style>body { margin: 0; font-size: 40px; line-height: 60px }"
            " ul { margin: 0; padding: 0 0 0 100px } details { margin: 0; padding-left: 20px }</style>"
            "<ul style='list-style: square'><li>Square</li></ul><ul style='list-style: circle'><li>Circle</li></ul>"
            "<details open><summary>Open</summary></details><details><summary>Closed</summary></details>";

        // The dark pixels of a part of the page: their bounding box and count.
        struct Ink
        {
            int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
            int count = 0;
            int Width() const { return right - left + 1; }
            int Height() const { return bottom - top + 1; }
        };

        constexpr uint32_t PageTop = 76;

        bool Dark(const Picture& p, int x, int y) { return p.At(uint32_t(x), uint32_t(y) + PageTop)[1] < 128; }

        Ink InkIn(const Picture& p, int x0, int y0, int x1, int y1)
        {
            Ink ink;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (Dark(p, x, y))
                    {
                        ink.left = std::min(ink.left, x);
                        ink.top = std::min(ink.top, y);
                        ink.right = std::max(ink.right, x);
                        ink.bottom = std::max(ink.bottom, y);
                        ++ink.count;
                    }
            return ink;
        }

        // The dark run of the row at the fraction of the box's height (or the column at the fraction
        // of its width), as a fraction of the box's other side.
        double RowSpan(const Picture& p, const Ink& ink, double at)
        {
            const int y = ink.top + int(at * (ink.Height() - 1) + 0.5);
            int dark = 0;
            for (int x = ink.left; x <= ink.right; ++x)
                dark += Dark(p, x, y) ? 1 : 0;
            return double(dark) / ink.Width();
        }

        double ColumnSpan(const Picture& p, const Ink& ink, double at)
        {
            const int x = ink.left + int(at * (ink.Width() - 1) + 0.5);
            int dark = 0;
            for (int y = ink.top; y <= ink.bottom; ++y)
                dark += Dark(p, x, y) ? 1 : 0;
            return double(dark) / ink.Height();
        }
    }

    class ListMarkerPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        ListMarkerPageTest() : TemporaryFolderTest("lmk") {}
    };

    TEST_F(ListMarkerPageTest, SquareCircleAndDisclosureMarkersAreDrawnAsTheirShapes)
    {
        const std::string page = MarkerPage;
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/markers.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        ASSERT_EQ(0u, RunForScreenshot(root, server.Url("/markers.html"))) << ReadFileText(At("stdout.txt"));
        const Picture p = ReadPicture(At("shot.png"));
        ASSERT_EQ(800u, p.width);

        // Chromium's square at 40px of Open Sans (ascent 43): 14 pixels a side, filled.
        const Ink square = InkIn(p, 0, 0, 99, 60);
        EXPECT_NEAR(square.Width(), 14, 1);
        EXPECT_NEAR(square.Height(), 14, 1);
        EXPECT_GT(square.count, square.Width() * square.Height() * 9 / 10) << "a filled square";

        // The circle: a ring of the same box, empty inside.
        const Ink circle = InkIn(p, 0, 60, 99, 120);
        EXPECT_NEAR(circle.Width(), 14, 1);
        EXPECT_NEAR(circle.Height(), 14, 1);
        EXPECT_FALSE(Dark(p, (circle.left + circle.right) / 2, (circle.top + circle.bottom) / 2)) << "a ring";
        EXPECT_LT(circle.count, circle.Width() * circle.Height() / 2);

        // Triangles in a square of 0.66 em (26 pixels), from the summary's start at x 20: the open
        // one points down (wide at its top, a point at its bottom), the closed one right.
        const Ink open = InkIn(p, 0, 120, 48, 180);
        EXPECT_EQ(open.left, 20);
        EXPECT_NEAR(open.Width(), 26, 2);
        EXPECT_NEAR(open.Height(), 23, 2);
        EXPECT_GT(RowSpan(p, open, 0.1), 0.75);
        EXPECT_LT(RowSpan(p, open, 0.9), 0.3);
        EXPECT_NEAR(open.count, open.Width() * open.Height() / 2, open.Width() * open.Height() / 8) << "filled";

        const Ink closed = InkIn(p, 0, 180, 48, 240);
        EXPECT_EQ(closed.left, 20);
        EXPECT_NEAR(closed.Width(), 23, 2);
        EXPECT_NEAR(closed.Height(), 26, 2);
        EXPECT_GT(ColumnSpan(p, closed, 0.1), 0.75);
        EXPECT_LT(ColumnSpan(p, closed, 0.9), 0.3);
        EXPECT_NEAR(closed.count, closed.Width() * closed.Height() / 2, closed.Width() * closed.Height() / 8)
            << "filled";
    }
    }
}
