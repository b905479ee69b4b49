#pragma once

// veskarind::ChromeArt: the small drawings the chrome's widgets share and that
// the program makes itself rather than loads: the icon glyph texts of the
// toolbar buttons, anti-aliased discs (hover circles, close-button
// backgrounds), the 36 frames of the spinning throbber arc, and the browser's
// logo as a texture. Every texture is white with the shape in its alpha
// channel, so widgets tint it with their draw colour.
//
// Discs are cached per diameter and never dropped; the spinner keeps the
// frames of one size only. Main thread only.
//
// FitText shortens a label with an ellipsis so that it fits a width.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cmath>
#include <cstdint>

namespace vyr::g3d
{
    class IGraphics3D;
    class ITexture;
}

namespace vyr::graphics
{
    class GDITypeface;
}

namespace vyr::ui
{
    class Canvas;
}

namespace veskarind
{
    // Rounds down to a whole pixel.
    inline int32_t FloorToInt(float v) { return static_cast<int32_t>(std::floor(v)); }

    class ChromeArt
    {
    public:
        static constexpr uint32_t SpinnerFrameCount = 36;
        // One revolution of the spinner, in seconds.
        static constexpr float SpinnerPeriod = 0.9f;
        // The executable's RT_RCDATA resource that holds the logo as a PNG.
        static constexpr uint16_t LogoResource = 2;

        // Neither is owned; the icon typeface is null when the system lacks it.
        ChromeArt(vyr::g3d::IGraphics3D* graphics, vyr::graphics::GDITypeface* iconTypeface);
        ~ChromeArt();
        ChromeArt(const ChromeArt&) = delete;
        ChromeArt& operator=(const ChromeArt&) = delete;

        // The code point as UTF-8 when the icon typeface exists, otherwise a
        // copy of the fallback.
        core::String IconText(uint32_t codePoint, core::StringView fallback) const;

        // The disc of that diameter (0 counts as 1), made on first use.
        vyr::g3d::ITexture* Disc(uint32_t diameter);
        // The spinner frame for the size (at least 4) at the time in seconds.
        // Another size than last time remakes all frames.
        vyr::g3d::ITexture* Spinner(uint32_t size, float time);

        // A white R8G8B8A8 sRGB texture whose alpha is coverage[y * width + x].
        core::Ptr<vyr::g3d::ITexture> MakeCoverageTexture(uint32_t width, uint32_t height, const uint8_t* coverage);

        // The logo from the executable's resources. When the resource is
        // missing or does not decode, a warning is logged and the logo is
        // left null (the previous one is dropped only on success).
        bool LoadLogo();
        // The logo from PNG bytes, as LoadLogo does with the resource's.
        bool LoadLogo(const void* bytes, uint64_t size);
        vyr::g3d::ITexture* Logo() const noexcept { return logo.Get(); }

        // The shapes themselves, row by row, one byte of coverage per pixel.
        static core::Array<uint8_t> DiscCoverage(uint32_t diameter);
        static core::Array<uint8_t> SpinnerCoverage(uint32_t size, uint32_t frame);
        // Which of the 36 frames shows at the time.
        static uint32_t SpinnerFrameIndex(float time) noexcept;

        vyr::g3d::IGraphics3D* graphics;
        vyr::graphics::GDITypeface* iconTypeface;
        core::HashMap<uint32_t, core::Ptr<vyr::g3d::ITexture>> discs;
        uint32_t spinnerSize = 0;
        core::Array<core::Ptr<vyr::g3d::ITexture>> spinnerFrames;
        core::Ptr<vyr::g3d::ITexture> logo;
    };

    // The text when it is at most maxWidth wide in the canvas theme's typeface
    // at that size; otherwise its longest prefix (in code points) that still
    // fits with "…" appended, followed by "…" (just "…" when no code point
    // fits). Text is returned unchanged when the canvas has no typeface.
    core::String FitText(vyr::ui::Canvas& canvas, core::StringView text, float fontSize, float maxWidth);
}
