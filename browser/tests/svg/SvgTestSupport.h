/*
 * Builds shapes and pixel surfaces directly in memory, so painting can be tested without parsing
 * SVG text or resolving styles. A test makes a shape, colours its fill or stroke, passes it to
 * PaintShape with the context of a Canvas, and then compares single pixels of that canvas. The
 * context refers to the canvas's own pixels, so the canvas has to outlive it.
 */
#pragma once

// Hand-built render trees and small pixel canvases for the SVG painting tests.

#include "browser/svg/Painting.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace svgtest
{
    using browser::svg::Length;
    using browser::svg::LengthUnit;

    inline Length Px(float v) { return Length{v, LengthUnit::None}; }
    inline Length Pct(float v) { return Length{v, LengthUnit::Percent}; }

    // Transparent premultiplied pixels at device (0, 0) .. (width, height).
    struct Canvas
    {
        browser::graphics::LayerImage image;
        Canvas(int width, int height) : image(core::Rect<int>{0, 0, width, height}) {}
        const browser::graphics::PixelTarget& Target() const { return image.target; }
        const uint8_t* At(int x, int y) const { return image.target.At(x, y); }
        // Stores the bytes as given, so the caller has to pass colours already multiplied by
        // alpha.
        void Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
        {
            for (int y = 0; y < image.target.height; ++y)
                for (int x = 0; x < image.target.width; ++x)
                {
                    uint8_t* p = image.target.At(x, y);
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                    p[3] = a;
                }
        }
        // The paint area is the whole canvas and the viewport has the same size, so percentages
        // resolve against the canvas.
        browser::svg::PaintContext Context() const
        {
            browser::svg::PaintContext context;
            context.target = image.target;
            context.area = image.target.Rect();
            context.viewportWidth = float(image.target.width);
            context.viewportHeight = float(image.target.height);
            return context;
        }
    };

    // The caller owns the returned shape. No paint is set on it.
    inline browser::svg::Shape* NewRect(float x, float y, float w, float h)
    {
        auto* shape = new browser::svg::Shape();
        shape->shapeKind = browser::svg::ShapeKind::Rect;
        shape->geometry[0] = Px(x);
        shape->geometry[1] = Px(y);
        shape->geometry[2] = Px(w);
        shape->geometry[3] = Px(h);
        return shape;
    }

    // Kind 1 selects the plain colour. A gradient pointer set earlier is left in place.
    inline void SetColour(browser::svg::Paint& paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        paint.kind = 1;
        paint.colour[0] = r;
        paint.colour[1] = g;
        paint.colour[2] = b;
        paint.colour[3] = a;
    }

    // The tolerance applies to each channel in both directions. A mismatch reports the whole
    // pixel, not just the channel that failed.
    inline ::testing::AssertionResult PixelIs(const uint8_t* p, int r, int g, int b, int a, int tolerance = 0)
    {
        const int want[4] = {r, g, b, a};
        for (int i = 0; i < 4; ++i)
            if (p[i] - want[i] > tolerance || want[i] - p[i] > tolerance)
                return ::testing::AssertionFailure() << "pixel (" << int(p[0]) << ", " << int(p[1]) << ", "
                                                     << int(p[2]) << ", " << int(p[3]) << ") expected (" << r << ", "
                                                     << g << ", " << b << ", " << a << ")";
        return ::testing::AssertionSuccess();
    }
}
