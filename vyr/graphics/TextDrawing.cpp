// Text drawing of the GDI font: GDI draws black on white into a 32-bit DIB
// section of the text's size; the darkness of each pixel becomes coverage.

#include "vyr/graphics/Font.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "vyr/graphics/FontInternals.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/LegacyImage.h"

#include <cmath>
#include <cstring>

namespace vyr::graphics
{
    // Text already rasterised, with the place its top left pixel takes in the target. It owns the
    // DIB section, and the bits pointer leads into that section's memory, so the pixels live only
    // as long as the object does. A null section means that the measured box held no pixels and
    // there is nothing to draw.
    struct GDIFont::TextBitmap
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t pitch = 0;
        const uint8_t* bits = nullptr;
        HBITMAP section = nullptr;

        TextBitmap() = default;
        TextBitmap(const TextBitmap&) = delete;
        TextBitmap& operator=(const TextBitmap&) = delete;
        TextBitmap(TextBitmap&& other) noexcept
            : x(other.x), y(other.y), width(other.width), height(other.height), pitch(other.pitch),
              bits(other.bits), section(other.section)
        {
            // The source gives up its section, so exactly one destructor deletes it; copying is
            // ruled out for the same reason.
            other.section = nullptr;
            other.bits = nullptr;
        }
        ~TextBitmap()
        {
            if (section != nullptr)
                DeleteObject(section);
        }
    };

    namespace
    {
        constexpr UINT HidePrefix = 0x100000;  // DT_HIDEPREFIX
        constexpr UINT NoPrefix = 0x800;       // DT_NOPREFIX
        constexpr UINT NoClip = 0x100;         // DT_NOCLIP
        constexpr UINT WordBreak = 0x10;       // DT_WORDBREAK
        constexpr UINT AlignRight = 0x2;       // DT_RIGHT
        constexpr UINT AlignCentre = 0x1;      // DT_CENTER

        // A top-down 32-bit DIB section whose pixels are the bytes R, G, B
        // and one unused byte; the owner deletes it.
        HBITMAP CreateTextSection(HDC dc, int32_t width, int32_t height, void** bits)
        {
            // BITMAPINFO has room for a single colour entry, while BI_BITFIELDS expects three
            // channel masks straight after the header, hence this local layout.
            struct
            {
                BITMAPINFOHEADER header;
                DWORD masks[3];
            } info;
            memset(&info, 0, sizeof info);
            info.header.biSize = sizeof(BITMAPINFOHEADER);
            info.header.biWidth = width;
            // A negative height puts the top row first in memory. With a positive one the row
            // loops in this file would read the text upside down.
            info.header.biHeight = -height;
            info.header.biPlanes = 1;
            info.header.biBitCount = 32;
            info.header.biCompression = BI_BITFIELDS;
            // The masks apply to little-endian 32-bit values, so the lowest byte, which comes
            // first in memory, is red. That makes the section readable as R8G8B8A8 without
            // swapping channels.
            info.masks[0] = 0x000000FF;
            info.masks[1] = 0x0000FF00;
            info.masks[2] = 0x00FF0000;
            *bits = nullptr;
            HBITMAP section =
                CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
            if (section == nullptr || *bits == nullptr)
            {
                if (section != nullptr)
                    DeleteObject(section);
                CORE_LOG_ERROR("CreateDIBSection failed");
                throw core::Exception();
            }
            return section;
        }

        // Black text on white over the whole section; the bits are complete
        // when this returns (GDI may batch drawing until flushed).
        void DrawIntoSection(HDC dc, HBITMAP section, int32_t width, int32_t height, const core::WideString& text,
                             UINT flags, int32_t cellLeft = 0, int32_t cellTop = 0)
        {
            HGDIOBJ previous = SelectObject(dc, section);
            SetBkMode(dc, TRANSPARENT);
            RECT box{0, 0, width, height};
            FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            SetTextColor(dc, 0);
            // The cell has the section's size but may be shifted against it, which leaves room for
            // ink to the left of or above the text's own origin: with cellLeft 3 the text starts
            // three pixels in.
            RECT cell{cellLeft, cellTop, cellLeft + width, cellTop + height};
            DrawTextW(dc, text.Data(), detail::GdiCount(text.Length()), &cell, flags);
            GdiFlush();
            // GDI does not delete a bitmap that is still selected, so the section has to leave the
            // device context before its owner frees it. The previous bitmap may be the one
            // RasteriseCoverage keeps selected, and this puts it back.
            SelectObject(dc, previous);
        }

        // Left and top of a box of w by h at the position, by the anchor.
        void Anchor(uint8_t anchor, int32_t x0, int32_t y0, int32_t w, int32_t ascent, int32_t descent,
                    int32_t& left, int32_t& top)
        {
            // The anchor is row * 3 + column. Row 0 puts the baseline at y0, row 1 the top, row 2
            // the middle and row 3 the bottom; column 0 puts the left edge at x0, column 1 the
            // right edge and column 2 the centre. Anchor 8 is row 2, column 2: with x0 100, y0 50,
            // w 41, ascent 12 and descent 4, left is 100 - 20 = 80 and top is 50 - 8 = 42. A row
            // above 3 is treated as row 0.
            const int64_t row = anchor / 3;
            const int64_t column = anchor % 3;
            int64_t t = int64_t(y0) - ascent;
            if (row == 1)
                t = y0;
            else if (row == 2)
                t = int64_t(y0) - (int64_t(ascent) + descent) / 2;
            else if (row == 3)
                t = int64_t(y0) - descent - ascent;
            int64_t l = x0;
            if (column == 1)
                l = int64_t(x0) - w;
            else if (column == 2)
                l = int64_t(x0) - w / 2;
            // The sums are made in 64 bits and clamped here, so a position near the int32_t limits
            // saturates instead of wrapping round to the opposite side.
            left = static_cast<int32_t>(l < INT32_MIN ? INT32_MIN : l > INT32_MAX ? INT32_MAX : l);
            top = static_cast<int32_t>(t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t);
        }

        // Offsets round away from zero.
        int32_t RoundOut(float value) noexcept
        {
            // Keeps a small offset from vanishing: 0.707 becomes 1 and -0.707 becomes -1, where
            // plain truncation would give 0 for both. Zero stays zero.
            return detail::TruncateToInt(value >= 0 ? std::ceil(value) : std::floor(value));
        }

        // How a stamp meets what the target already holds. Write replaces each pixel under the
        // box, including those without ink, which become fully transparent black; Blend lays the
        // ink over the old pixels and leaves them as they are where there is no ink.
        enum class Compose
        {
            Write,
            Blend,
        };

        // Stamps a rasterised bitmap in one colour at its own position plus (dx, dy). The target
        // must be R8G8B8A8 with rows of exactly size.x * 4 bytes, since no pitch is passed for it,
        // and its colours are taken and left premultiplied by alpha.
        void ComposeBitmap(uint8_t* pixels, core::Vector2<unsigned> size, const uint8_t* bits, int32_t bx, int32_t by,
                           int32_t bw, int32_t bh, uint32_t bpitch, int32_t dx, int32_t dy, Rgba8 colour,
                           Compose mode)
        {
            const uint32_t R = colour.red, G = colour.green, B = colour.blue, A = colour.alpha;
            for (int32_t i = 0; i < bh; ++i)
            {
                // Clipping is done for each row and column in 64 bits, so text may hang over any
                // edge of the target, or miss it entirely, and the sum of position and offset
                // cannot overflow.
                const int64_t row = int64_t(by) + dy + i;
                if (row < 0 || row >= int64_t(size.y))
                    continue;
                const uint8_t* source = bits + uint64_t(bpitch) * uint32_t(i);
                uint8_t* destinationRow = pixels + uint64_t(size.x) * 4 * uint64_t(row);
                for (int32_t j = 0; j < bw; ++j)
                {
                    const int64_t column = int64_t(bx) + dx + j;
                    if (column < 0 || column >= int64_t(size.x))
                        continue;
                    const uint8_t* s = source + 4 * uint32_t(j);
                    // White paper gives 0 and black ink 255; averaging the three channels turns
                    // any coloured fringes of smoothed text into one grey level. A pixel of 127,
                    // 127, 127 gives (765 - 381) / 3 = 128, and with a colour alpha of 128 the
                    // resulting a is 128 * 128 / 255 = 64.
                    const uint32_t coverage = (765u - s[0] - s[1] - s[2]) / 3;
                    const uint32_t a = coverage * A / 255;
                    uint8_t* d = destinationRow + 4 * uint64_t(column);
                    if (mode == Compose::Write)
                    {
                        // The channels are scaled by a, so the stored pixel is premultiplied: red
                        // 200 at a = 64 is stored as 200 * 64 / 255 = 50.
                        d[0] = static_cast<uint8_t>(R * a / 255);
                        d[1] = static_cast<uint8_t>(G * a / 255);
                        d[2] = static_cast<uint8_t>(B * a / 255);
                        d[3] = static_cast<uint8_t>(a);
                    }
                    else
                    {
                        // Source-over for premultiplied colours. The old part is at most keep and
                        // the new part at most a, and these add up to 255, so no channel can
                        // overflow its byte.
                        const uint32_t keep = 255 - a;
                        d[0] = static_cast<uint8_t>(d[0] * keep / 255 + R * a / 255);
                        d[1] = static_cast<uint8_t>(d[1] * keep / 255 + G * a / 255);
                        d[2] = static_cast<uint8_t>(d[2] * keep / 255 + B * a / 255);
                        d[3] = static_cast<uint8_t>(d[3] * keep / 255 + a);
                    }
                }
            }
        }

        [[noreturn]] void FormatNotImplemented()
        {
            CORE_LOG_ERROR("Image format not implemented");
            throw core::NotImplemented();
        }
    }

    // Takes the same path as a string of one character, so anchoring and blending cannot differ
    // from DrawText.
    void GDIFont::DrawCharacter(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                                uint32_t codePoint)
    {
        const core::String text = core::String::FromCodePoint(codePoint);
        DrawText(target, position, style, text.View());
    }

    // Draws through an intermediate LegacyImage: GDI renders black on white, the pixels are copied
    // into the image and recoloured there, and the image is then blended into the target at the
    // anchored position.
    void GDIFont::DrawText(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                           core::StringView text)
    {
        if (text.IsEmpty())
            return;
        HDC dc = static_cast<HDC>(m_dc);
        const core::WideString wide = detail::ToUtf16(text);
        const SIZE extent = detail::TextExtent(dc, wide.Data(), wide.Length());
        const int32_t w = extent.cx, h = extent.cy;
        // Nothing to draw (GDI cannot make a section without pixels).
        if (w <= 0 || h <= 0)
            return;
        int32_t left = 0, top = 0;
        Anchor(style.alignment, detail::TruncateToInt(position.x), detail::TruncateToInt(position.y), w,
               m_metrics.ascent, m_metrics.descent, left, top);

        // Used here only to own the section, so that it is deleted even if a later step throws;
        // its position and size stay unset.
        TextBitmap bitmap;
        void* bits = nullptr;
        bitmap.section = CreateTextSection(dc, w, h, &bits);
        DrawIntoSection(dc, bitmap.section, w, h, wide, HidePrefix | (style.wordWrap ? WordBreak : 0));

        const uint64_t pitch = 4 * uint64_t(uint32_t(w));
        const MemoryAliasImageView section(static_cast<uint8_t*>(bits), pitch, uint32_t(w), uint32_t(h),
                                           PixelFormat::R8G8B8A8);
        LegacyImage glyph;
        glyph.SetFormat(PixelFormat::R8G8B8A8);
        glyph.SetSize(uint32_t(w), uint32_t(h));
        uint8_t* pixels = glyph.Pixels();
        // Rows are copied one at a time because the image's pitch is its own and need not equal
        // the section's 4 * w.
        for (uint32_t y = 0; y < uint32_t(h); ++y)
            memcpy(pixels + glyph.pitch * y, section.Data() + section.Pitch() * y, pitch);

        const Rgba8 colour = style.textColour;
        for (uint32_t y = 0; y < uint32_t(h); ++y)
            for (uint32_t x = 0; x < uint32_t(w); ++x)
            {
                const uint8_t* p = pixels + glyph.pitch * y + 4 * uint64_t(x);
                const uint32_t r = p[0], g = p[1], b = p[2];
                // Each colour channel is scaled by the darkness of its own channel, while alpha
                // takes the mean of the three. Black ink yields the full text colour with alpha
                // 255, and white paper yields four zeros.
                glyph.PutPixel(x, y,
                               Rgba8{static_cast<unsigned char>((255 - r) * colour.red / 255),
                                     static_cast<unsigned char>((255 - g) * colour.green / 255),
                                     static_cast<unsigned char>((255 - b) * colour.blue / 255),
                                     static_cast<unsigned char>((765 - r - g - b) / 3)});
            }
        // The style's alpha has not entered the pixels above; it is applied once here, as a factor
        // from 0 to 1.
        target.Blend(glyph, left, top, static_cast<float>(colour.alpha) * (1.0f / 255.0f));
    }

    // Renders the text once, uncoloured, so that ComposeInto can stamp the result several times in
    // different colours. The returned object carries both the pixels and the anchored position.
    GDIFont::TextBitmap GDIFont::RasteriseText(core::Vector2<float> position, const TextStyle& style,
                                               core::StringView text)
    {
        HDC dc = static_cast<HDC>(m_dc);
        const TextExtents box = MeasureText(text);
        TextBitmap bitmap;
        bitmap.width = detail::TruncateToInt(box.right - box.left);
        bitmap.height = detail::TruncateToInt(box.bottom - box.top);
        if (bitmap.width <= 0 || bitmap.height <= 0)
        {
            // Both sizes are cleared, so a box that is empty in one direction is empty in the
            // other too, and the null section tells the caller to stop.
            bitmap.width = bitmap.height = 0;
            return bitmap;
        }
        Anchor(style.alignment, detail::TruncateToInt(position.x), detail::TruncateToInt(position.y), bitmap.width,
               m_metrics.ascent, m_metrics.descent, bitmap.x, bitmap.y);
        // Anchor centres a single line from ascent and descent. Further lines grow downwards, so
        // the block moves up by half of their height: three lines at a spacing of 20 move it up by
        // 20 * 2 * 0.5 = 20.
        if (style.alignment / 3 == 2 && box.lineCount != 1)
            bitmap.y -= detail::TruncateToInt(LineSpacing() * static_cast<float>(box.lineCount - 1) * 0.5f);

        // The lines inside the box follow the same column as the box itself, so right-anchored
        // text is also flush right on its shorter lines.
        const uint32_t column = style.alignment % 3;
        const UINT flags = NoPrefix | (style.wordWrap ? WordBreak : 0) |
                           (column == 1 ? AlignRight : column == 2 ? AlignCentre : 0);
        void* bits = nullptr;
        bitmap.section = CreateTextSection(dc, bitmap.width, bitmap.height, &bits);
        DrawIntoSection(dc, bitmap.section, bitmap.width, bitmap.height, detail::ToUtf16(text), flags);
        bitmap.pitch = 4 * uint32_t(bitmap.width);
        bitmap.bits = static_cast<const uint8_t*>(bits);
        return bitmap;
    }

    // Gives the box of the glyph's ink in pixels relative to its origin on the baseline, with y
    // growing downwards. GDI counts y upwards, hence the sign change: an origin of (1, 10) with a
    // black box of 8 by 13 gives left 1, top -10, right 9 and bottom 3. When GDI fails, the four
    // outputs keep their old values.
    bool GDIFont::GlyphInkBox(uint32_t codePoint, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
    {
        // The identity transform GetGlyphOutlineW asks for (fixed-point 1.0 on the diagonal).
        MAT2 identity{};
        identity.eM11.value = 1;
        identity.eM22.value = 1;
        GLYPHMETRICS metrics{};
        if (GetGlyphOutlineW(static_cast<HDC>(m_dc), codePoint, GGO_METRICS, &metrics, 0, nullptr, &identity) ==
            GDI_ERROR)
            return false;
        left = metrics.gmptGlyphOrigin.x;
        top = -metrics.gmptGlyphOrigin.y;
        right = left + int32_t(metrics.gmBlackBoxX);
        bottom = top + int32_t(metrics.gmBlackBoxY);
        return true;
    }

    // Appends the glyph's contours to both arrays, leaving earlier entries alone. Points are
    // stored as x, y pairs with y growing downwards, and the verbs tell how many to take: one for
    // Move and Line, two for Quad, three for Cubic and none for Close. On false, both arrays are
    // as they were on entry.
    bool GDIFont::GlyphOutline(uint32_t codePoint, core::Array<OutlineVerb>& verbs, core::Array<float>& points)
    {
        MAT2 identity{};
        identity.eM11.value = 1;
        identity.eM22.value = 1;
        GLYPHMETRICS metrics{};
        HDC dc = static_cast<HDC>(m_dc);
        constexpr UINT Format = GGO_NATIVE | GGO_UNHINTED;
        // The first call, with no buffer, only asks for the size in bytes; the second one fills
        // the buffer.
        const DWORD size = GetGlyphOutlineW(dc, codePoint, Format, &metrics, 0, nullptr, &identity);
        if (size == GDI_ERROR)
            return false;
        // A glyph without an outline, such as a space, is a success that appends nothing.
        if (size == 0)
            return true;
        // A glyph's outline is a few kilobytes; one past this is not trusted.
        constexpr DWORD MaxOutlineBytes = 1u << 24;
        if (size > MaxOutlineBytes)
            return false;
        core::Array<uint8_t> buffer;
        buffer.Resize(size);
        if (GetGlyphOutlineW(dc, codePoint, Format, &metrics, size, buffer.Data(), &identity) == GDI_ERROR)
            return false;
        const uint64_t verbsBefore = verbs.Count();
        const uint64_t pointsBefore = points.Count();
        // Contours are appended while they are being parsed, so a malformed record found late has
        // to take back everything this call added.
        const auto fail = [&]() {
            verbs.Resize(verbsBefore);
            points.Resize(pointsBefore);
            return false;
        };
        // FIXED holds a signed whole part and an unsigned fraction that is always added: -1.25 is
        // stored as -2 and 49152, giving -2 + 0.75.
        const auto fixed = [](const FIXED& f) { return float(f.value) + float(f.fract) / 65536.0f; };
        const auto add = [&](const POINTFX& p) {
            points.PushBack(fixed(p.x));
            points.PushBack(-fixed(p.y));
        };
        const auto mid = [&](const POINTFX& a, const POINTFX& b) {
            points.PushBack((fixed(a.x) + fixed(b.x)) * 0.5f);
            points.PushBack(-(fixed(a.y) + fixed(b.y)) * 0.5f);
        };
        const uint8_t* cursor = buffer.Data();
        const uint8_t* const end = cursor + size;
        while (cursor < end)
        {
            TTPOLYGONHEADER header;
            if (uint64_t(end - cursor) < sizeof header)
                return fail();
            // Records are copied out of the byte buffer instead of being read through a cast
            // pointer, so their alignment does not matter.
            std::memcpy(&header, cursor, sizeof header);
            // The record's cb counts its header as well as its curves. Refusing a smaller value
            // guarantees that the cursor advances, and refusing a larger one keeps the contour
            // within the buffer.
            if (header.dwType != TT_POLYGON_TYPE || header.cb < sizeof header || header.cb > uint64_t(end - cursor))
                return fail();
            const uint8_t* const contourEnd = cursor + header.cb;
            verbs.PushBack(OutlineVerb::Move);
            add(header.pfxStart);
            const uint8_t* curve = cursor + sizeof header;
            while (curve < contourEnd)
            {
                // A curve record: its type, its count and that many points.
                constexpr uint64_t CurveHeaderBytes = 2 * sizeof(WORD);
                WORD type = 0, count = 0;
                if (uint64_t(contourEnd - curve) < CurveHeaderBytes)
                    return fail();
                std::memcpy(&type, curve, sizeof type);
                std::memcpy(&count, curve + sizeof type, sizeof count);
                const uint8_t* data = curve + CurveHeaderBytes;
                // The points must fit in the rest of this contour, not merely in the buffer; after
                // this check each index below count is readable.
                if (count == 0 || uint64_t(contourEnd - data) < uint64_t(count) * sizeof(POINTFX))
                    return fail();
                const auto at = [data](uint32_t i) {
                    POINTFX p;
                    std::memcpy(&p, data + uint64_t(i) * sizeof(POINTFX), sizeof p);
                    return p;
                };
                if (type == TT_PRIM_LINE)
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        verbs.PushBack(OutlineVerb::Line);
                        add(at(i));
                    }
                else if (type == TT_PRIM_QSPLINE)
                {
                    // A B-spline: between two control points lies an on-curve point halfway; the last
                    // point is on the curve.
                    if (count < 2)
                        return fail();
                    // For three points A, B and C this emits a Quad with control A ending halfway
                    // between A and B, then a Quad with control B ending at C. Two points make a
                    // single Quad.
                    for (uint32_t i = 0; i + 1 < count; ++i)
                    {
                        verbs.PushBack(OutlineVerb::Quad);
                        add(at(i));
                        if (i + 2 == count)
                            add(at(i + 1));
                        else
                            mid(at(i), at(i + 1));
                    }
                }
                else if (type == TT_PRIM_CSPLINE)
                {
                    // Each cubic takes two control points and an end point, so a count that is not
                    // a multiple of three would make the loop read past the record.
                    if (count % 3 != 0)
                        return fail();
                    for (uint32_t i = 0; i < count; i += 3)
                    {
                        verbs.PushBack(OutlineVerb::Cubic);
                        add(at(i));
                        add(at(i + 1));
                        add(at(i + 2));
                    }
                }
                else
                    return fail();
                curve = data + uint64_t(count) * sizeof(POINTFX);
            }
            verbs.PushBack(OutlineVerb::Close);
            cursor = contourEnd;
        }
        return true;
    }

    // Fills coverage with width * height bytes, top row first and without padding, where 0 is no
    // ink and 255 is full ink. It returns false, with coverage untouched, for an empty size or one
    // above MaxPixels. Small sizes share the section kept in the font; larger ones get a temporary
    // section.
    bool GDIFont::RasteriseCoverage(core::StringView text, int32_t width, int32_t height, uint8_t* coverage,
                                    int32_t cellLeft, int32_t cellTop)
    {
        // Glyphs are drawn one by one: a section kept selected into the font's device context spares a
        // creation and two selections per glyph, and its white is written straight into its bits as
        // FillRect writes it. DrawTextW clips to its box, so the pixels inside it are those of a
        // section of exactly the box's size.
        constexpr int64_t KeptSectionPixels = int64_t(1) << 14;
        constexpr int64_t MaxPixels = int64_t(1) << 24;
        if (width <= 0 || height <= 0 || int64_t(width) * height > MaxPixels)
            return false;
        const core::WideString wide = detail::ToUtf16(text);
        // The result is dropped: should the count be refused, that happens here, before a section
        // exists that would have to be freed.
        detail::GdiCount(wide.Length());
        HDC dc = static_cast<HDC>(m_dc);
        if (int64_t(width) * height > KeptSectionPixels)
        {
            // Too large to keep for the font: a section of its own, drawn as RasteriseText draws.
            void* bits = nullptr;
            HBITMAP section = CreateTextSection(dc, width, height, &bits);
            DrawIntoSection(dc, section, width, height, wide, NoPrefix | NoClip, cellLeft, cellTop);
            const uint8_t* pixels = static_cast<const uint8_t*>(bits);
            for (uint64_t i = 0, n = uint64_t(uint32_t(width)) * uint32_t(height); i < n; ++i, pixels += 4)
                coverage[i] = static_cast<uint8_t>((765u - pixels[0] - pixels[1] - pixels[2]) / 3);
            DeleteObject(section);
            return true;
        }
        // The kept section is replaced only when it is too small in some direction. A smaller
        // request uses its top left corner.
        if (m_section == nullptr || width > m_sectionWidth || height > m_sectionHeight)
        {
            // Growing to the larger of each dimension lets alternating shapes share one section:
            // 100 by 20 followed by 30 by 40 becomes 100 by 40. If the union passes the limit, as
            // 256 by 32 with 32 by 256 would at 65536 pixels, the request's own size is used
            // instead.
            int32_t w = width > m_sectionWidth ? width : m_sectionWidth;
            int32_t h = height > m_sectionHeight ? height : m_sectionHeight;
            if (int64_t(w) * h > KeptSectionPixels)
            {
                w = width;
                h = height;
            }
            void* bits = nullptr;
            HBITMAP section = CreateTextSection(dc, w, h, &bits);
            // The new section is selected first, which releases the old one from the device
            // context so that it can be deleted below. If creating it throws, the old section and
            // its fields are still intact.
            HGDIOBJ previous = SelectObject(dc, section);
            if (m_section == nullptr)
            {
                // Only the first replacement yields the bitmap the device context had before; on
                // later ones the previous object is the old kept section. The text colour and
                // background mode are set once, and DrawIntoSection sets the same values, so they
                // still hold afterwards.
                m_originalBitmap = previous;
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, 0);
            }
            else
                DeleteObject(static_cast<HBITMAP>(m_section));
            m_section = section;
            m_sectionBits = static_cast<uint8_t*>(bits);
            m_sectionWidth = w;
            m_sectionHeight = h;
        }
        // The row step comes from the kept section's width, not the requested one, which may be
        // smaller.
        const uint64_t pitch = 4 * uint64_t(uint32_t(m_sectionWidth));
        // Nothing may be pending on the bits before they are written and read here.
        GdiFlush();
        for (int32_t y = 0; y < height; ++y)
        {
            uint32_t* row = reinterpret_cast<uint32_t*>(m_sectionBits + pitch * uint32_t(y));
            for (int32_t x = 0; x < width; ++x)
                row[x] = 0x00FFFFFFu;
        }
        // Unclipped, so ink outside the text's cell reaches the target; the part of the kept
        // section beyond the target is never read.
        RECT box{cellLeft, cellTop, cellLeft + width, cellTop + height};
        DrawTextW(dc, wide.Data(), detail::GdiCount(wide.Length()), &box, NoPrefix | NoClip);
        // The ink has to be in memory before the loop below reads it.
        GdiFlush();
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* s = m_sectionBits + pitch * uint32_t(y);
            uint8_t* d = coverage + uint64_t(uint32_t(width)) * uint32_t(y);
            for (int32_t x = 0; x < width; ++x, s += 4)
                d[x] = static_cast<uint8_t>((765u - s[0] - s[1] - s[2]) / 3);
        }
        return true;
    }

    // Common path of the three public calls below. The text is rasterised once and then stamped
    // from back to front: shadow, outline, text. Without effects the text is simply blended over
    // the target.
    void GDIFont::ComposeInto(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format,
                              const TextStyle& style, core::Vector2<float> position, core::StringView text,
                              bool withEffects)
    {
        if (text.IsEmpty())
            return;
        // Checked before anything is drawn, so a refused target is untouched.
        if (format != PixelFormat::R8G8B8A8)
            FormatNotImplemented();
        const TextBitmap bitmap = RasteriseText(position, style, text);
        // An empty box ends the call here, before any Write stamp could clear part of the target.
        if (bitmap.section == nullptr)
            return;
        auto stamp = [&](int32_t dx, int32_t dy, Rgba8 colour, Compose mode) {
            ComposeBitmap(pixels, size, bitmap.bits, bitmap.x, bitmap.y, bitmap.width, bitmap.height, bitmap.pitch,
                          dx, dy, colour, mode);
        };
        if (!withEffects)
        {
            stamp(0, 0, style.textColour, Compose::Blend);
            return;
        }
        // An effect counts only if it could show: its colour must not be fully transparent, and
        // its offset or width must not be zero.
        const bool shadow = style.shadowColour.alpha != 0 && (style.shadowOffset.x != 0 || style.shadowOffset.y != 0);
        const bool outline = style.outlineColour.alpha != 0 && style.outlineWidth != 0;
        if (!shadow && !outline)
        {
            stamp(0, 0, style.textColour, Compose::Write);
            return;
        }
        if (shadow)
            stamp(RoundOut(style.shadowOffset.x), RoundOut(style.shadowOffset.y), style.shadowColour, Compose::Write);
        if (outline)
        {
            // One over the square root of two, so the diagonal steps are as long as the straight
            // ones. With rounding away from zero, a width of 1 reaches all eight neighbouring
            // pixels, and a width of 2 moves the diagonals by 2 in each direction, since 1.41
            // rounds up.
            constexpr float s = 0.70710677f;
            constexpr float directions[9][2] = {{-s, -s}, {0, -1}, {s, -s}, {-1, 0}, {0, 0},
                                                {1, 0},   {-s, s}, {0, 1},  {s, s}};
            for (int k = 0; k < 9; ++k)
                stamp(RoundOut(style.outlineWidth * directions[k][0]), RoundOut(style.outlineWidth * directions[k][1]),
                      style.outlineColour, k == 0 ? Compose::Write : Compose::Blend);
        }
        // The text comes last and is blended, so it lies on top of the effects and leaves them
        // visible around its edges.
        stamp(0, 0, style.textColour, Compose::Blend);
    }

    // The unnamed vector is ignored: the layout depends on the position and the style alone.
    void GDIFont::BlendText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format, core::Vector2<float>,
                            core::Vector2<float> position, const TextStyle& style, core::StringView text)
    {
        ComposeInto(pixels, size, format, style, position, text, false);
    }

    void GDIFont::BlendTextIntoImage(Image& target, core::Vector2<float>, core::Vector2<float> position,
                                     const TextStyle& style, core::StringView text)
    {
        ComposeInto(target.Pixels(), target.Size(), target.Format(), style, position, text, false);
    }

    void GDIFont::RenderText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format, core::Vector2<float>,
                             core::Vector2<float> position, const TextStyle& style, core::StringView text)
    {
        ComposeInto(pixels, size, format, style, position, text, true);
    }
}
