#pragma once

// Fonts: one typeface at one size, measuring and drawing text.
// vyr::graphics::Font is the interface shared by the user interface's text
// and the page's glyph cache; vyr::graphics::GDIFont realises it with a GDI
// font selected into a private memory device context. All text enters as
// UTF-8; positions and sizes are pixels.
//
// A font must not be used from two threads at once (measuring and drawing
// select objects into its one device context); different fonts are
// independent.

#include "core/Array.h"
#include "core/String.h"
#include "core/Vector.h"
#include "vyr/graphics/PixelFormat.h"
#include "vyr/graphics/TextStyle.h"
#include "vyr/graphics/Typeface.h"

#include <cstdint>

// windows.h renames DrawText to its wide form; our member keeps its name. A
// file that needs both includes core/Windows.h first (or #undefs DrawText
// after it).
#ifdef DrawText
#undef DrawText
#endif

namespace vyr::graphics
{
    class Image;
    class LegacyImage;

    // Which point of the text box a drawing position names (the value a
    // TextStyle's alignment holds): 3 * row + column, rows baseline of the
    // first line, top, vertical middle, bottom; columns left, right, centre.
    enum class TextAnchor : uint8_t
    {
        BaselineLeft = 0,
        BaselineRight = 1,
        BaselineCentre = 2,
        TopLeft = 3,
        TopRight = 4,
        TopCentre = 5,
        MiddleLeft = 6,
        MiddleRight = 7,
        MiddleCentre = 8,
        BottomLeft = 9,
        BottomRight = 10,
        BottomCentre = 11,
    };

    // One laid-out line: a byte range of the UTF-8 text that was measured.
    struct TextLineRange
    {
        uint64_t offset;
        uint64_t length;

        friend bool operator==(const TextLineRange&, const TextLineRange&) = default;
    };

    struct TextExtents
    {
        // Relative to the pen position on the baseline of the first line, so
        // top is negative.
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
        uint32_t lineCount = 0;
        // Filled by LayOutText only.
        core::Array<TextLineRange> lines;

        float Width() const noexcept { return right - left; }
        float Height() const noexcept { return bottom - top; }
    };

    // Note the order: the second field is the bottom, the fourth the top.
    struct GlyphMetrics
    {
        float left;    // always 0
        float bottom;  // extent height minus ascent
        float right;   // extent width
        float top;     // minus the ascent
        float advance; // advance width
    };

    class Font
    {
    public:
        virtual ~Font();

        // Ascent plus descent.
        virtual float Height() const = 0;
        // The distance from one line to the next.
        virtual float LineSpacing() const = 0;
        // core::Exception above U+10FFFF.
        virtual GlyphMetrics MeasureCharacter(uint32_t codePoint) = 0;
        // The box of the text with one byte range per line, breaking lines at
        // maxWidth when the style's word-wrap bit is set and maxWidth > 0.
        // The default splits at line feeds only and measures each line.
        virtual TextExtents LayOutText(core::StringView text, const TextStyle& style, float maxWidth);
        // The box of the text as drawn (lines split at line feeds); lines empty.
        virtual TextExtents MeasureText(core::StringView text) = 0;

        // One line of text onto a legacy image (R8G8B8A8), blended with the
        // style's text colour alpha as opacity.
        virtual void DrawCharacter(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                                   uint32_t codePoint) = 0;
        // Text blended (source over) in the style's colour into R8G8B8A8 pixel
        // memory of 4 * width bytes per row. The box is not used by GDI fonts.
        virtual void BlendText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format,
                               core::Vector2<float> box, core::Vector2<float> position, const TextStyle& style,
                               core::StringView text) = 0;
        // BlendText into an image's pixels, size and format.
        virtual void BlendTextIntoImage(Image& target, core::Vector2<float> box, core::Vector2<float> position,
                                        const TextStyle& style, core::StringView text) = 0;
        virtual void DrawText(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                              core::StringView text) = 0;
        // Text with drop shadow and outline written into R8G8B8A8 pixel memory;
        // the text box is replaced, not blended, where nothing but the text is
        // drawn.
        virtual void RenderText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format,
                                core::Vector2<float> box, core::Vector2<float> position, const TextStyle& style,
                                core::StringView text) = 0;

    protected:
        Font() = default;
        Font(const Font&) = default;
        Font& operator=(const Font&) = default;
    };

    class GDIFont final : public Font
    {
    public:
        // The font of the given face name (fewer than 32 UTF-16 units) at
        // trunc(pointSize * dotsPerInch / 72) pixels, normal weight.
        // core::Exception when the name is too long or GDI refuses.
        GDIFont(core::StringView faceName, const FontParameters& parameters);
        GDIFont(const GDIFont&) = delete;
        GDIFont& operator=(const GDIFont&) = delete;
        ~GDIFont() override;

        float Height() const override;
        float LineSpacing() const override;
        GlyphMetrics MeasureCharacter(uint32_t codePoint) override;
        TextExtents LayOutText(core::StringView text, const TextStyle& style, float maxWidth) override;
        TextExtents MeasureText(core::StringView text) override;
        // The widths of count characters of the Basic Multilingual Plane as GDI
        // measures texts of them, from one extent call over all of them:
        // widths[i] is how much the extent grows when units[i] follows the
        // characters before it. Where GDI sums its characters' advances (no
        // shaping, no kerning), that is the extent of the character alone.
        // False, widths unspecified, when count is 0 or above 65536 or GDI
        // refuses.
        bool MeasureCharacterRun(const wchar_t* units, uint32_t count, int32_t* widths);
        // The coverage of the text drawn as BlendText draws it in opaque white
        // with its cell's top left at (cellLeft, cellTop), so its pen at
        // (cellLeft, cellTop + ascent), into a transparent width x height
        // target, one byte per pixel, rows top to bottom, without the target's
        // colour bytes. Ink outside the cell (above the ascent, below the
        // descent, left of the pen or past the advance) is drawn wherever it
        // falls in the target. The text's box is measured by the caller. False
        // when width or height is not positive or their product passes 2^24.
        bool RasteriseCoverage(core::StringView text, int32_t width, int32_t height, uint8_t* coverage,
                               int32_t cellLeft = 0, int32_t cellTop = 0);
        // The box of the ink of one character's glyph, from its outline at this
        // size (GDI's black box), in pixels from the pen on the baseline with y
        // growing down, as left and top (inclusive) and right and bottom
        // (exclusive). It may lie anywhere relative to the ascent, descent and
        // advance. False when GDI gives no outline metrics for the character.
        bool GlyphInkBox(uint32_t codePoint, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
        // The verbs of GlyphOutline's contours.
        enum class OutlineVerb : uint8_t
        {
            Move,  // one point
            Line,  // one point
            Quad,  // a control point and an end
            Cubic, // two control points and an end
            Close,
        };
        // The unhinted outline of one character's glyph at this size, in pixels from the pen on the
        // baseline with y growing down: verbs and their points (x, y pairs), appended. True with
        // nothing appended for a glyph without an outline (a space); false when GDI gives none or
        // its data is malformed (then nothing is appended).
        bool GlyphOutline(uint32_t codePoint, core::Array<OutlineVerb>& verbs, core::Array<float>& points);
        // The bytes of one table of the font's file (tag's first character in its most
        // significant byte), as GDI hands them out; false, out empty, when the file has no such
        // table, it passes 64 MiB or GDI refuses.
        bool ReadFontTable(uint32_t tag, core::Array<uint8_t>& out);
        // The characters the font has glyphs for, as GDI's Unicode ranges (GetFontUnicodeRanges):
        // first and last of each range, in order. GDI answers for the Basic Multilingual Plane only.
        // False, bounds empty, when GDI refuses.
        bool UnicodeRanges(core::Array<uint32_t>& bounds);
        // length bytes of one table from offset on, without reading the rest of it; false when the
        // table is missing or ends before them.
        bool ReadFontTablePart(uint32_t tag, uint32_t offset, uint32_t length, uint8_t* out);

        void DrawCharacter(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                           uint32_t codePoint) override;
        void BlendText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format, core::Vector2<float> box,
                       core::Vector2<float> position, const TextStyle& style, core::StringView text) override;
        void BlendTextIntoImage(Image& target, core::Vector2<float> box, core::Vector2<float> position,
                                const TextStyle& style, core::StringView text) override;
        void DrawText(LegacyImage& target, core::Vector2<float> position, const TextStyle& style,
                      core::StringView text) override;
        void RenderText(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format, core::Vector2<float> box,
                        core::Vector2<float> position, const TextStyle& style, core::StringView text) override;

        // The metrics GDI reported for the selected font, in pixels.
        struct Metrics
        {
            int32_t height;
            int32_t ascent;
            int32_t descent;
            int32_t internalLeading;
            int32_t externalLeading;
            int32_t averageCharWidth;
            int32_t maxCharWidth;
        };
        const Metrics& TextMetrics() const noexcept { return m_metrics; }

    private:
        struct TextBitmap;
        // Draws the measured text box (any number of lines) black on white
        // into a DIB section and anchors it; the caller deletes the section.
        TextBitmap RasteriseText(core::Vector2<float> position, const TextStyle& style, core::StringView text);
        void ComposeInto(uint8_t* pixels, core::Vector2<unsigned> size, PixelFormat format, const TextStyle& style,
                         core::Vector2<float> position, core::StringView text, bool withEffects);

        void* m_font = nullptr; // HFONT
        void* m_dc = nullptr;   // HDC, with m_font selected
        Metrics m_metrics{};
        // The DIB section RasteriseCoverage draws into, kept between calls
        // while it stays small and selected into m_dc (whose own bitmap,
        // m_originalBitmap, goes back before the section is deleted), with
        // transparent background mode and black text set once.
        void* m_section = nullptr; // HBITMAP
        void* m_originalBitmap = nullptr; // HGDIOBJ
        uint8_t* m_sectionBits = nullptr;
        int32_t m_sectionWidth = 0;
        int32_t m_sectionHeight = 0;
    };
}
