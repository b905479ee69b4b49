/*
 * Computes the coverage of discs and spinner frames pixel by pixel, turns it into textures and
 * keeps those for later draws. Disc and Spinner first normalise the size, then look in their
 * cache, and only on a miss go through the coverage functions and MakeCoverageTexture. The logo
 * takes another path, from the executable's resource bytes through the picture decoder, and
 * replaces the old one only at the very end. Textures are handed out as plain pointers while the
 * object keeps ownership. FitText stands apart and needs only a canvas to measure with.
 */
#include "veskarind/ChromeArt.h"

#include "browser/graphics/PictureDecoding.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/Windows.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/Typeface.h"
#include "vyr/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        constexpr double Pi = 3.14159265358979323846;
        // 0.78 of a turn: the arc leaves a gap so the motion reads as spinning.
        constexpr double ArcLength = 4.9008846;

        constexpr core::StringView MissingLogoWarning = "Veskarind's logo is not among the executable's resources"_sv;

        // Rounds to the nearest step after clamping, so 0.5 becomes 128 and anything above 1
        // becomes 255.
        uint8_t CoverageByte(double coverage) noexcept
        {
            return uint8_t(std::floor(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5));
        }

        core::Ptr<vyr::g3d::ITexture> TextureFromImage(vyr::g3d::IGraphics3D& graphics, vyr::graphics::Image& image)
        {
            vyr::graphics::IImage* levels[1] = {&image};
            return core::Ptr<vyr::g3d::ITexture>(graphics.CreateTexture(
                {image.Width(), image.Height()}, vyr::g3d::TextureFormat::R8G8B8A8, vyr::g3d::ColourSpace::SRGB,
                vyr::g3d::TextureFlags::None, 1, 1, levels));
        }

        // The length of the text in the font: right minus left of its extents.
        float TextWidth(vyr::graphics::Font& font, core::StringView text)
        {
            return font.MeasureText(text).Width();
        }
    }

    // Both pointers are only stored, so they must outlive this object. The graphics pointer is
    // dereferenced whenever a texture is made and must not be null by then.
    ChromeArt::ChromeArt(vyr::g3d::IGraphics3D* graphics, vyr::graphics::GDITypeface* iconTypeface)
        : graphics(graphics), iconTypeface(iconTypeface)
    {
    }

    ChromeArt::~ChromeArt() = default;

    core::String ChromeArt::IconText(uint32_t codePoint, core::StringView fallback) const
    {
        if (iconTypeface != nullptr)
            return core::String::FromCodePoint(codePoint);
        return core::String(fallback);
    }

    core::Array<uint8_t> ChromeArt::DiscCoverage(uint32_t diameter)
    {
        const uint32_t n = std::max(1u, diameter);
        const double c = n / 2.0;
        core::Array<uint8_t> coverage;
        coverage.Resize(uint64_t(n) * n);
        for (uint32_t i = 0; i < n; ++i)
        {
            for (uint32_t j = 0; j < n; ++j)
            {
                const double dy = i + 0.5 - c;
                const double dx = j + 0.5 - c;
                const double r = std::sqrt(dy * dy + dx * dx);
                // Coverage falls from 1 to 0 over one pixel centred on the rim. At diameter 2 each
                // pixel centre lies 0.707 from the middle and the radius is 1, which gives 0.793
                // and the byte 202.
                coverage[uint64_t(i) * n + j] = CoverageByte(0.5 - (r - c));
            }
        }
        return coverage;
    }

    // Draws an arc with round ends that fades along its length. Each frame starts a 36th of a turn
    // further on, clockwise on screen because y grows downwards, and the bright end leads.
    core::Array<uint8_t> ChromeArt::SpinnerCoverage(uint32_t size, uint32_t frame)
    {
        const uint32_t n = std::max(4u, size);
        const double half = n / 2.0;
        // Half the stroke's width. For size 16 the stroke is 2.24 wide, so this is 1.12 and the
        // radius 6.38; the outer edge then lies at 7.5, leaving half a pixel for the soft rim
        // inside the texture.
        const double a = std::max(1.5, 0.14 * n) / 2;
        const double radius = half - a - 0.5;
        const double start = frame * 2 * Pi / SpinnerFrameCount;
        const double end = start + ArcLength;
        const double startX = half + radius * std::cos(start), startY = half + radius * std::sin(start);
        const double endX = half + radius * std::cos(end), endY = half + radius * std::sin(end);
        core::Array<uint8_t> coverage;
        coverage.Resize(uint64_t(n) * n);
        for (uint32_t row = 0; row < n; ++row)
        {
            for (uint32_t column = 0; column < n; ++column)
            {
                const double x = column + 0.5, y = row + 0.5;
                // The angle from the arc's start, brought into one turn. Since atan2 gives at
                // least -Pi and start stays below 2 Pi for a valid frame, adding 4 Pi keeps the
                // argument of fmod positive; fmod would otherwise return negative angles.
                const double offset = std::fmod(std::atan2(y - half, x - half) - start + 4 * Pi, 2 * Pi);
                double m, brightness;
                if (offset <= ArcLength)
                {
                    // m is the signed distance to the stroke's edge, negative inside it, both here
                    // and for the caps.
                    m = std::fabs(std::hypot(x - half, y - half) - radius) - a;
                    brightness = offset / ArcLength;
                }
                else
                {
                    // Past either end: the round caps.
                    const double toEnd = std::hypot(x - endX, y - endY);
                    const double toStart = std::hypot(x - startX, y - startY);
                    m = std::min(toEnd, toStart) - a;
                    brightness = toEnd < toStart ? 1 : 0;
                }
                // The tail keeps an opacity of 0.12 and the head reaches 1; the clamped factor
                // softens the edge over one pixel.
                const double alpha = (0.88 * brightness + 0.12) * std::clamp(0.5 - m, 0.0, 1.0);
                coverage[uint64_t(row) * n + column] = CoverageByte(alpha);
            }
        }
        return coverage;
    }

    uint32_t ChromeArt::SpinnerFrameIndex(float time) noexcept
    {
        // Negative or non-finite clocks show the first frame rather than
        // indexing outside the frames.
        float phase = std::fmod(time, SpinnerPeriod);
        // Written as a negated comparison so that NaN, which fmod returns for an infinite time,
        // enters the branch too and becomes 0. A time of -0.45 wraps to 0.45, which is frame 18.
        if (!(phase >= 0))
            phase = phase < 0 ? phase + SpinnerPeriod : 0;
        const float index = std::floor((phase / SpinnerPeriod) * float(SpinnerFrameCount));
        if (!(index >= 0))
            return 0;
        // A tiny negative time can round up to the full period when wrapped, giving index 36; the
        // minimum holds it at 35.
        return std::min(SpinnerFrameCount - 1, uint32_t(index));
    }

    core::Ptr<vyr::g3d::ITexture> ChromeArt::MakeCoverageTexture(uint32_t width, uint32_t height,
                                                                 const uint8_t* coverage)
    {
        vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* row = image.Row(y);
            for (uint32_t x = 0; x < width; ++x)
            {
                // Colour is white even where alpha is 0, so filtering between pixels brings no
                // dark fringe into the edge.
                row[x * 4 + 0] = 255;
                row[x * 4 + 1] = 255;
                row[x * 4 + 2] = 255;
                row[x * 4 + 3] = coverage[uint64_t(y) * width + x];
            }
        }
        return TextureFromImage(*graphics, image);
    }

    vyr::g3d::ITexture* ChromeArt::Disc(uint32_t diameter)
    {
        // Clamped before the lookup, so that 0 and 1 share one cache entry.
        const uint32_t n = std::max(1u, diameter);
        if (auto* node = discs.FindNode(n))
            return node->value.Get();
        const core::Array<uint8_t> coverage = DiscCoverage(n);
        core::Ptr<vyr::g3d::ITexture> texture = MakeCoverageTexture(n, n, coverage.Data());
        // Taken before the move, after which the local pointer no longer holds the texture.
        vyr::g3d::ITexture* const result = texture.Get();
        discs.Insert(n, std::move(texture));
        return result;
    }

    vyr::g3d::ITexture* ChromeArt::Spinner(uint32_t size, float time)
    {
        const uint32_t n = std::max(4u, size);
        if (n != spinnerSize)
        {
            spinnerFrames.Clear();
            // No valid size is 0, so if making a frame throws, the next call starts over instead
            // of indexing an empty array. Pointers handed out for the former size must not be used
            // after this.
            spinnerSize = 0;
            // Made aside so that a failure leaves no half set behind.
            core::Array<core::Ptr<vyr::g3d::ITexture>> frames;
            frames.Reserve(SpinnerFrameCount);
            for (uint32_t k = 0; k < SpinnerFrameCount; ++k)
            {
                const core::Array<uint8_t> coverage = SpinnerCoverage(n, k);
                frames.PushBack(MakeCoverageTexture(n, n, coverage.Data()));
            }
            spinnerFrames = std::move(frames);
            spinnerSize = n;
        }
        return spinnerFrames[SpinnerFrameIndex(time)].Get();
    }

    bool ChromeArt::LoadLogo()
    {
        HMODULE module = GetModuleHandleW(nullptr);
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(LogoResource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
        HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
        // Resource memory belongs to the loaded module, so nothing is freed here.
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        const DWORD size = resource != nullptr ? SizeofResource(module, resource) : 0;
        if (bytes == nullptr || size == 0)
        {
            CORE_LOG_WARNING(MissingLogoWarning);
            return false;
        }
        return LoadLogo(bytes, size);
    }

    bool ChromeArt::LoadLogo(const void* bytes, uint64_t size)
    {
        core::Ptr<vyr::g3d::ITexture> texture;
        try
        {
            vyr::graphics::Image image;
            if (bytes == nullptr || !browser::graphics::DecodePicture(static_cast<const uint8_t*>(bytes), size, image))
            {
                CORE_LOG_WARNING(MissingLogoWarning);
                return false;
            }
            texture = TextureFromImage(*graphics, image);
        }
        catch (const core::Exception&)
        {
            // The widgets draw without a logo.
            CORE_LOG_WARNING(MissingLogoWarning);
            return false;
        }
        logo = std::move(texture);
        return true;
    }

    core::String FitText(vyr::ui::Canvas& canvas, core::StringView text, float fontSize, float maxWidth)
    {
        vyr::graphics::Font* const font = canvas.SizedFont(nullptr, fontSize);
        if (font == nullptr || TextWidth(*font, text) <= maxWidth)
            return core::String(text);
        const core::StringView ellipsis = "\xE2\x80\xA6"_sv;
        auto withEllipsis = [&](uint64_t count) {
            // Cutting by code points never splits a UTF-8 sequence.
            core::String candidate(text.SliceCodePoints(0, count));
            candidate.AppendView(ellipsis);
            return candidate;
        };
        uint64_t low = 0, high = text.CodePointCount();
        while (low < high)
        {
            // Rounding up is what ends the loop: with low 3 and high 4, rounding down would try 3
            // forever. If 6 of 10 code points fit, the tries are 5, 8, 6 and 7, and low ends at 6.
            // The search relies on longer prefixes not being narrower.
            const uint64_t mid = (low + high + 1) / 2;
            if (TextWidth(*font, withEllipsis(mid).View()) > maxWidth)
                high = mid - 1;
            else
                low = mid;
        }
        return withEllipsis(low);
    }
}
