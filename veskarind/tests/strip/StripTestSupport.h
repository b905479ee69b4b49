#pragma once

// What the chrome widget tests share: one window-less Direct3D 11 device with
// the interface's two shader programs, a theme with Open Sans, rendering a
// canvas into a target with read-back, and an input source the test moves.

#include "core/Vector.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace veskarind::test
{
    vyr::g3d::IGraphics3D& Device();
    vyr::ui::Theme FullTheme();

    struct Pixels
    {
        unsigned width = 0;
        unsigned height = 0;
        std::vector<uint8_t> bytes;

        std::vector<int> Rgba(unsigned x, unsigned y) const
        {
            const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
            return {p[0], p[1], p[2], p[3]};
        }
        // Pixels of [x0, x1) x [y0, y1) whose colour (not alpha) differs from rgb.
        unsigned CountDifferent(const std::vector<int>& rgb, unsigned x0, unsigned y0, unsigned x1, unsigned y1,
                                int tolerance = 0) const;
    };

    ::testing::AssertionResult Near(const std::vector<int>& actual, const std::vector<int>& expected,
                                    int tolerance = 2);

    // Renders the canvas (sized to the target) into a target cleared to the
    // colour (black by default) with the time step, and reads it back.
    Pixels RenderCanvas(vyr::ui::Canvas& canvas, unsigned width, unsigned height, float timeStep = 0,
                        const float clear[4] = nullptr);

    class FakeSource final : public vyr::input::Source
    {
    public:
        void SetReceiver(vyr::input::Receiver*) override {}
        bool IsKeyDown(vyr::input::KeyCode key) const override { return held.count(key) != 0; }
        core::Vector2<float> PointerPosition() const override { return pointer; }
        int32_t AuxiliaryCount() const override { return 0; }
        bool AuxiliaryState(uint32_t) const override { return false; }
        core::Vector2<float> AuxiliaryPosition(uint32_t) const override { return {}; }
        core::Vector2<float> StickPosition(uint8_t) const override { return {}; }

        std::set<vyr::input::KeyCode> held;
        core::Vector2<float> pointer{0, 0};
    };

    // Moves the pointer and presses the left button as a window would.
    struct Driver
    {
        explicit Driver(vyr::ui::Canvas& target) : canvas(target) {}

        vyr::ui::Canvas& canvas;
        FakeSource source;

        void Move(float x, float y)
        {
            source.pointer = {x, y};
            canvas.OnPointerMove(&source, source.pointer);
        }
        void Down(float x, float y);
        void Up(float x, float y);
        void Click(float x, float y)
        {
            Down(x, y);
            Up(x, y);
        }
    };
}
