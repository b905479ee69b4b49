#pragma once

// What the interface tests share: one window-less Direct3D 11 device for the
// whole program, the engine's two interface shader programs compiled from
// their sources, a theme with Open Sans (from the Debian package, through
// Wine's Z: drive: a fresh prefix has no fonts), render targets with
// read-back of their pixels, comparison with small reference PNGs, and an
// input source whose keys and pointer the test sets.

#include "core/Exception.h"
#include "core/String.h"
#include "core/tests/TestSupport.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vyr::graphics
{
    class GDITypeface;
}

namespace vyr::ui::test
{
    using core::test::CaptureSink;
    using core::test::ScopedSink;
    using core::test::Std;

    g3d::IGraphics3D& Device();
    // The theme's two programs, made once.
    g3d::IShader* SpriteShader();
    g3d::IShader* VertexColourShader();
    graphics::GDITypeface& OpenSans();
    // The record's defaults with Open Sans and both programs.
    Theme FullTheme();

    // An sRGB R8G8B8A8 render target.
    core::Ptr<g3d::ITexture> MakeTarget(unsigned width, unsigned height);
    // An R8G8B8A8 texture with the given pixels (four bytes each, rows of width).
    core::Ptr<g3d::ITexture> MakeTexture(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                                         g3d::ColourSpace space = g3d::ColourSpace::SRGB);

    // Pixels as four bytes R, G, B, A, rows of width.
    struct Pixels
    {
        unsigned width = 0;
        unsigned height = 0;
        std::vector<uint8_t> bytes;

        const uint8_t* At(unsigned x, unsigned y) const { return bytes.data() + (size_t(y) * width + x) * 4; }
        std::vector<int> Rgba(unsigned x, unsigned y) const
        {
            const uint8_t* p = At(x, y);
            return {p[0], p[1], p[2], p[3]};
        }
        // Pixels of the rectangle (x0, y0 inclusive, x1, y1 exclusive) whose
        // first channels differ from the colour's by more than the tolerance
        // (three: the colour alone, four: with alpha).
        unsigned CountDifferentFrom(const std::vector<int>& colour, unsigned x0, unsigned y0, unsigned x1,
                                    unsigned y1, int tolerance = 0) const;
    };
    Pixels ReadPixels(g3d::ITexture* texture);

    // Whether each channel is within the tolerance.
    ::testing::AssertionResult Near(const std::vector<int>& actual, const std::vector<int>& expected,
                                    int tolerance = 2);

    // Renders the canvas (its size set to the target's) into a new target
    // cleared to the colour, with the time step, and reads it back.
    Pixels RenderCanvas(Canvas& canvas, unsigned width, unsigned height, float timeStep = 0,
                        const float clear[4] = nullptr);

    // Compares the colours (not alpha: the screen shows none) with the
    // reference PNG in vyr/tests/data/ui/ (the tests run in vyr/tests). A missing reference, or any when the environment
    // variable VESKARIND_UPDATE_REFERENCES is set, is written from the
    // pixels instead (to be checked by eye once) and the check passes.
    ::testing::AssertionResult MatchesReference(const Pixels& pixels, const char* name, int tolerance = 8,
                                                unsigned allowedDifferences = 0);
    void SavePng(const Pixels& pixels, const std::string& path);

    // An input source whose state the test sets.
    class FakeSource final : public input::Source
    {
    public:
        void SetReceiver(input::Receiver*) override {}
        bool IsKeyDown(input::KeyCode key) const override { return held.count(key) != 0; }
        bool IsCharacterKeyHeld() const override { return characterHeld; }
        core::Vector2<float> PointerPosition() const override { return pointer; }
        int32_t AuxiliaryCount() const override { return 0; }
        bool AuxiliaryState(uint32_t) const override { return false; }
        core::Vector2<float> AuxiliaryPosition(uint32_t) const override { return {}; }
        core::Vector2<float> StickPosition(uint8_t) const override { return {}; }

        std::set<input::KeyCode> held;
        core::Vector2<float> pointer{0, 0};
        bool characterHeld = false;
    };

    // Drives a canvas as a window would: the source holds the keys while
    // they are down and the pointer where it moved.
    struct Driver
    {
        explicit Driver(Canvas& target) : canvas(target) {}

        Canvas& canvas;
        FakeSource source;

        void Move(float x, float y)
        {
            source.pointer = {x, y};
            canvas.OnPointerMove(&source, source.pointer);
        }
        bool Down(input::KeyCode key)
        {
            source.held.insert(key);
            return canvas.OnButtonDown(&source, key);
        }
        bool Up(input::KeyCode key)
        {
            source.held.erase(key);
            return canvas.OnButtonUp(&source, key);
        }
        void Click(float x, float y)
        {
            Move(x, y);
            Down(input::Key::LeftMouseButton);
            Up(input::Key::LeftMouseButton);
        }
        void Press(input::KeyCode key)
        {
            Down(key);
            Up(key);
        }
        void Type(const char* text);
    };

    // The text of a core::String, for comparisons.
    inline std::string S(core::StringView text) { return std::string(text.Begin(), text.End()); }
}
