// List markers drawn as shapes: a circle, a square and the two disclosure triangles are drawn in
// the marker's colour, sized from its font as Chromium sizes them, whatever face the marker's text
// would take its symbol from. Many faces have no glyph for them (the engine's default, Open Sans,
// has none of U+25E6, U+25AA, U+25BE and U+25B8), and a missing-glyph box is no marker.

#include "browser/layout/LayoutBox.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"
#include "browser/svg/SvgPicture.h"
#include "browser/text/Utf8Lenient.h"

#include "core/Format.h"
#include "core/Lock.h"

#include <cmath>

namespace browser::paint
{
    namespace
    {
        // list-style-type codes of the symbol markers drawn here, and the symbols their text holds.
        constexpr uint8_t ListStyleCircle = 8;
        constexpr uint8_t ListStyleSquare = 9;
        constexpr uint8_t ListStyleDisclosureOpen = 14;
        constexpr uint8_t ListStyleDisclosureClosed = 15;
        constexpr uint32_t WhiteBullet = 0x25E6;
        constexpr uint32_t BlackSmallSquare = 0x25AA;
        constexpr uint32_t DownPointingTriangle = 0x25BE;
        constexpr uint32_t RightPointingTriangle = 0x25B8;
        constexpr uint8_t StyledListMarker = 4;
        constexpr uint8_t DirectionRtl = 1;

        bool IsListMarkerBox(const layout::LayoutBox* box) noexcept
        {
            return box != nullptr && box->styledNode != nullptr && box->styledNode->kind == StyledListMarker;
        }

        // The triangles, as SVG pictures of a unit box: the corners Chromium draws them with.
        enum class Triangle : uint8_t
        {
            Down,
            Right,
            Left,
        };

        struct KeptTriangle
        {
            Triangle triangle;
            uint32_t colour;
            SVGPictureRef picture;
        };

        SVGPictureRef TrianglePicture(Triangle triangle, uint32_t colour)
        {
            static core::SRWLock lock;
            // Never destroyed: pictures may be released after static destructors ran.
            static core::Array<KeptTriangle>* kept = new core::Array<KeptTriangle>();
            {
                core::SRWLockGuard guard(lock);
                for (const KeptTriangle& k : *kept)
                    if (k.triangle == triangle && k.colour == colour)
                        return k.picture;
            }
            const char* points = triangle == Triangle::Down    ? "0,7 50,93 100,7"
                                 : triangle == Triangle::Right ? "0,0 86,50 0,100"
                                                               : "100,0 14,50 100,100";
            const style::Rgba rgba = style::Rgba::FromPacked(colour);
            const core::String markup = core::FormatToString(
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100' width='100' height='100'>"
                "<polygon points='{0}' fill='rgb({1},{2},{3})' fill-opacity='{4}'/></svg>",
                points, uint32_t(rgba.r), uint32_t(rgba.g), uint32_t(rgba.b), double(rgba.a) / 255.0);
            const svg::PictureRef decoded = svg::DecodePicture(reinterpret_cast<const uint8_t*>(markup.Data()),
                                                               markup.Length(), core::Vector2<float>{100, 100});
            SVGPictureRef picture(decoded.Get());
            // A page with markers of many colours keeps the last few.
            constexpr uint64_t MaxKeptTriangles = 64;
            core::SRWLockGuard guard(lock);
            if (kept->Count() >= MaxKeptTriangles)
                kept->RemoveAt(0);
            kept->PushBack(KeptTriangle{triangle, colour, picture});
            return picture;
        }
    }

    bool PaintSymbolMarker(PaintContext& context, const layout::LineFragment& fragment,
                           const style::ComputedStyle& style, uint32_t colour)
    {
        const layout::LayoutBox* box = fragment.box;
        if (box == nullptr || !(IsListMarkerBox(box) || IsListMarkerBox(box->parent)))
            return false;
        const core::StringView text = fragment.text.View();
        uint32_t length = 1;
        const uint32_t symbol = text.IsEmpty() ? 0 : text::DecodeUtf8Lenient(text.Begin(), text.Length(), length);
        for (uint64_t i = length; i < text.Length(); ++i)
            if (text.Begin()[i] != ' ')
                return false;
        const uint8_t type = style.listStyleType;
        const bool symbolOfType = (type == ListStyleCircle && symbol == WhiteBullet) ||
                                  (type == ListStyleSquare && symbol == BlackSmallSquare) ||
                                  (type == ListStyleDisclosureOpen && symbol == DownPointingTriangle) ||
                                  (type == ListStyleDisclosureClosed && symbol == RightPointingTriangle);
        if (!symbolOfType || !(style.fontSize > 0))
            return false;
        if (type == ListStyleCircle || type == ListStyleSquare)
        {
            // A box a third of the ascent wide, one pixel in from the marker's start, its top half
            // as far below the ascent as the ascent's third is from it.
            const int32_t ascent = int32_t(std::round(context.Measurer().FontMetrics(style).ascent));
            const int32_t side = (ascent * 2 / 3 + 1) / 2;
            if (side <= 0)
                return true;
            const float x = std::round(fragment.x) + 1;
            const float y = std::round(fragment.baseline) - float(ascent) + float(3 * (ascent - ascent * 2 / 3) / 2);
            if (type == ListStyleSquare)
            {
                context.list->FillRect({x, y, float(side), float(side)}, colour);
                return true;
            }
            RoundedRect outer;
            outer.x = x;
            outer.y = y;
            outer.width = outer.height = float(side);
            RoundedRect inner;
            inner.x = x + 1;
            inner.y = y + 1;
            inner.width = inner.height = std::max(0.0f, float(side) - 2);
            for (int i = 0; i < 8; ++i)
            {
                outer.radii[i] = outer.width / 2;
                inner.radii[i] = inner.width / 2;
            }
            const uint32_t sides[4] = {colour, colour, colour, colour};
            context.list->Ring(outer, inner, sides);
            return true;
        }
        // The triangles fill a square of 0.66 em standing on the baseline at the marker's start.
        constexpr float DisclosureEms = 0.66f;
        const float side = style.fontSize * DisclosureEms;
        const Triangle triangle = type == ListStyleDisclosureOpen ? Triangle::Down
                                  : style.direction == DirectionRtl ? Triangle::Left
                                                                    : Triangle::Right;
        const SVGPictureRef picture = TrianglePicture(triangle, colour);
        if (picture)
            context.list->SVGPicture({fragment.x, fragment.baseline - side, side, side}, picture, false);
        return true;
    }
}
