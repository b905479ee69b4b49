#pragma once

// The application's widget tests draw on the framework's test device, with its
// theme and read-back (vyr/tests/support/UiTestSupport.h); these are the few
// forms they use in the application's namespace.

#include "vyr/tests/support/UiTestSupport.h"

namespace veskarind::test
{
    using vyr::ui::test::Device;
    using vyr::ui::test::FullTheme;
    using vyr::ui::test::Near;
    using vyr::ui::test::OpenSans;
    using vyr::ui::test::Pixels;
    using vyr::ui::test::ReadPixels;
    using vyr::ui::test::RenderCanvas;

    // Renders without a time step into a target cleared to the colour.
    inline Pixels RenderCanvas(vyr::ui::Canvas& canvas, unsigned width, unsigned height, const float clear[4])
    {
        return vyr::ui::test::RenderCanvas(canvas, width, height, 0.0f, clear);
    }

    // Drives a canvas with the left mouse button at a position.
    struct Driver : vyr::ui::test::Driver
    {
        using vyr::ui::test::Driver::Driver;
        using vyr::ui::test::Driver::Down;
        using vyr::ui::test::Driver::Up;

        void Down(float x, float y)
        {
            Move(x, y);
            Down(vyr::input::Key::LeftMouseButton);
        }
        void Up(float x, float y)
        {
            Move(x, y);
            Up(vyr::input::Key::LeftMouseButton);
        }
    };
}
