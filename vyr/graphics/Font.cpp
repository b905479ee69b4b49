/*
 * Measures text, splits it into lines and reads font data through GDI. The GDIFont constructor
 * selects the font into a private memory device context and stores its metrics, and the measuring
 * and table calls then query that context. Text arrives as UTF-8, is decoded to UTF-16 for GDI and
 * cut at line feeds before each line is measured. GDIFont's LayOutText also wraps at spaces and
 * maps its lines back to byte ranges of the UTF-8 input.
 */
#include "vyr/graphics/Font.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include "vyr/graphics/FontInternals.h"

#include <cmath>
#include <cstddef>

namespace vyr::graphics
{
    namespace detail
    {
        // Saturates because casting a float outside the int range is undefined. The literal
        // 2147483647.0f rounds to 2 to the 31st, so the test catches the first value that does not
        // fit. NaN becomes 0.
        int32_t TruncateToInt(float value) noexcept
        {
            if (!(value == value))
                return 0;
            if (value >= 2147483647.0f)
                return 2147483647;
            if (value <= -2147483648.0f)
                return -2147483647 - 1;
            return static_cast<int32_t>(value);
        }

        // GDI takes signed int counts, so a longer text throws here instead of turning into a
        // negative length.
        int GdiCount(uint64_t units)
        {
            if (units > 0x7FFFFFFFu)
                throw core::InvalidArgument();
            return static_cast<int>(units);
        }

        SIZE TextExtent(HDC dc, const wchar_t* text, uint64_t units)
        {
            SIZE size{0, 0};
            GetTextExtentPoint32W(dc, text, GdiCount(units), &size);
            return size;
        }

        core::WideString ToUtf16(core::StringView text)
        {
            // Decoded with the same rules as the byte-offset table of LayOutText,
            // so that UTF-16 indices and UTF-8 offsets always agree.
            core::WideString wide;
            const char* cursor = text.Begin();
            const char* end = text.End();
            while (cursor < end)
            {
                uint32_t c = core::Utf8::NextBounded(cursor, end);
                // Text may hold a half of a surrogate pair (WTF-8): it is drawn as U+FFFD.
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                wide.AppendCodePoint(c);
            }
            return wide;
        }
    }

    namespace
    {
        constexpr DWORD MaxFontTableBytes = 0x4000000;

        // Starts of the lines of UTF-16 text split at line feeds; a final
        // empty line follows a trailing line feed. Calls visit(start, end).
        template <typename Visit>
        void ForEachHardLine(const wchar_t* text, uint64_t length, Visit&& visit)
        {
            uint64_t start = 0;
            for (uint64_t i = 0; i < length; ++i)
                if (text[i] == L'\n')
                {
                    visit(start, i);
                    start = i + 1;
                }
            // The last line has no line feed to end it, so it is visited here. Empty text still
            // gives one visit (0, 0), and callers therefore count at least one line; "a\n\nb"
            // gives (0, 1), (2, 2) and (3, 4).
            visit(start, length);
        }
    }

    Font::~Font() = default;

    TextExtents Font::LayOutText(core::StringView text, const TextStyle&, float)
    {
        TextExtents result;
        float widest = 0;
        bool first = true;
        const char* begin = text.Begin();
        const uint64_t length = text.Length();
        uint64_t start = 0;
        // The loop runs one step past the last byte so that the end of the text closes a line just
        // as a line feed does. Searching bytes is enough, since no byte of a multi-byte UTF-8
        // sequence equals a line feed. "a\nbc" gives the ranges {0, 1} and {2, 2}.
        for (uint64_t i = 0; i <= length; ++i)
        {
            if (i < length && begin[i] != '\n')
                continue;
            const TextExtents line = MeasureText(core::StringView(begin + start, begin + i));
            if (line.right - line.left > widest)
                widest = line.right - line.left;
            // Extents are relative to the first line's baseline, so only that line sets the top.
            if (first)
                result.top = line.top;
            first = false;
            result.lines.PushBack(TextLineRange{start, i - start});
            ++result.lineCount;
            start = i + 1;
        }
        result.left = 0;
        result.right = widest;
        result.bottom = result.top + static_cast<float>(result.lineCount) * LineSpacing();
        return result;
    }

    GDIFont::GDIFont(core::StringView faceName, const FontParameters& parameters)
    {
        LOGFONTW logFont;
        memset(&logFont, 0, sizeof logFont);
        const float pixels = parameters.pointSize * parameters.dotsPerInch;
        // A negative height asks GDI for the character height without internal leading; a positive
        // one would mean the cell height. 10 points at 96 dots per inch are 13.33 pixels, which
        // become -13.
        logFont.lfHeight = detail::TruncateToInt(pixels * (-1.0f / 72.0f));
        logFont.lfWeight = FW_NORMAL;
        logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
        logFont.lfCharSet = ANSI_CHARSET;
        logFont.lfQuality = parameters.smooth ? CLEARTYPE_QUALITY : NONANTIALIASED_QUALITY;
        const core::WideString face = core::Utf8ToWide(faceName);
        // LF_FACESIZE counts the terminator, so at most 31 units fit and the copy below takes one
        // more than the length. Checking before the font is created means this throw has nothing
        // to release.
        if (face.Length() >= LF_FACESIZE)
            throw core::Exception();
        memcpy(logFont.lfFaceName, face.Data(), (face.Length() + 1) * sizeof(wchar_t));

        HFONT font = CreateFontIndirectW(&logFont);
        if (font == nullptr)
        {
            CORE_LOG_ERROR("CreateFontIndirect failed");
            throw core::Exception();
        }
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr)
        {
            // The destructor does not run when a constructor throws, so the font must be deleted
            // by hand.
            DeleteObject(font);
            CORE_LOG_ERROR("CreateCompatibleDC failed");
            throw core::Exception();
        }
        SelectObject(dc, font);
        TEXTMETRICW metrics;
        memset(&metrics, 0, sizeof metrics);
        GetTextMetricsW(dc, &metrics);
        m_font = font;
        m_dc = dc;
        m_metrics = Metrics{metrics.tmHeight,          metrics.tmAscent,         metrics.tmDescent,
                            metrics.tmInternalLeading, metrics.tmExternalLeading, metrics.tmAveCharWidth,
                            metrics.tmMaxCharWidth};
    }

    GDIFont::~GDIFont()
    {
        if (m_section != nullptr)
        {
            SelectObject(static_cast<HDC>(m_dc), static_cast<HGDIOBJ>(m_originalBitmap));
            DeleteObject(static_cast<HBITMAP>(m_section));
        }
        // The context goes before the font because GDI objects must not be deleted while selected
        // into a context.
        DeleteDC(static_cast<HDC>(m_dc));
        DeleteObject(static_cast<HFONT>(m_font));
    }

    float GDIFont::Height() const { return static_cast<float>(m_metrics.ascent + m_metrics.descent); }

    // Exceeds Height by the external leading, the gap the font asks for between lines, as GDI's
    // height is ascent plus descent.
    float GDIFont::LineSpacing() const { return static_cast<float>(m_metrics.height + m_metrics.externalLeading); }

    GlyphMetrics GDIFont::MeasureCharacter(uint32_t codePoint)
    {
        if (codePoint > 0x10FFFF)
            throw core::Exception();
        HDC dc = static_cast<HDC>(m_dc);
        wchar_t units[2];
        uint32_t count = 1;
        if (codePoint > 0xFFFF)
        {
            // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
            // upper ten bits give 0xD83D and lower ten 0xDE00.
            units[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            count = 2;
        }
        else
            units[0] = static_cast<wchar_t>(codePoint);
        // When GDI cannot measure the character, it measures as an empty line
        // of the font's height.
        SIZE size{0, m_metrics.height};
        if (!GetTextExtentPoint32W(dc, units, static_cast<int>(count), &size))
            size = SIZE{0, m_metrics.height};
        // The advance is A + B + C of the ABC widths: GetCharWidthFloatW gives
        // the same on Windows but a sixteenth of it under Wine. Characters GDI
        // cannot answer for (above U+FFFF) advance by their extent.
        float advance = static_cast<float>(size.cx);
        ABCFLOAT abc;
        if (codePoint <= 0xFFFF && GetCharABCWidthsFloatW(dc, codePoint, codePoint, &abc))
            advance = abc.abcfA + abc.abcfB + abc.abcfC;
        const float ascent = static_cast<float>(m_metrics.ascent);
        // Moves the box from the cell's top to the baseline, y growing down: an extent 16 high
        // with an ascent of 13 gives bottom 3 and top -13.
        return GlyphMetrics{0.0f, static_cast<float>(size.cy) - ascent, static_cast<float>(size.cx), -ascent, advance};
    }

    TextExtents GDIFont::MeasureText(core::StringView text)
    {
        HDC dc = static_cast<HDC>(m_dc);
        const core::WideString wide = detail::ToUtf16(text);
        const wchar_t* units = wide.Data();
        float width = 0;
        float height = 0;
        uint32_t lines = 0;
        ForEachHardLine(units, wide.Length(), [&](uint64_t start, uint64_t end) {
            ++lines;
            const SIZE size = detail::TextExtent(dc, units + start, end - start);
            if (static_cast<float>(size.cx) > width)
                width = static_cast<float>(size.cx);
            // Each line overwrites this, which is harmless because the value is kept only when
            // there is a single line.
            height = static_cast<float>(size.cy);
        });
        // One line keeps GDI's extent height, without external leading; several lines are spaced
        // by LineSpacing. With a spacing of 18 and an ascent of 13, three lines are 54 high and
        // the bottom is 41.
        if (lines != 1)
            height = std::trunc(LineSpacing() * static_cast<float>(lines));
        const float ascent = static_cast<float>(m_metrics.ascent);
        TextExtents result;
        result.left = 0;
        result.top = -ascent;
        result.right = width;
        result.bottom = height - ascent;
        result.lineCount = lines;
        return result;
    }

    bool GDIFont::MeasureCharacterRun(const wchar_t* units, uint32_t count, int32_t* widths)
    {
        if (count == 0 || count > 65536)
            return false;
        // Surrogates are refused because a pair is one character in two units, and widths holds
        // one entry per unit.
        for (uint32_t i = 0; i < count; ++i)
            if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
                return false;
        // One call answers the extent of every prefix; the differences are the widths.
        SIZE size{0, 0};
        if (!GetTextExtentExPointW(static_cast<HDC>(m_dc), units, static_cast<int>(count), 0, nullptr,
                                   reinterpret_cast<INT*>(widths), &size))
            return false;
        // The last prefix covers the whole run, so it must equal the total extent; otherwise the
        // prefixes are not trusted.
        if (widths[count - 1] != size.cx)
            return false;
        // Runs backwards so that widths[i - 1] is still a prefix extent when it is subtracted.
        // Extents 5, 12, 20 become 5, 7, 8, and the first entry is already a width.
        for (uint32_t i = count; i-- > 1;)
            widths[i] -= widths[i - 1];
        return true;
    }

    // Asks GDI for the size first, then for the bytes. The tag is byte-swapped for GDI: "head",
    // 0x68656164 here, is passed as 0x64616568.
    bool GDIFont::ReadFontTable(uint32_t tag, core::Array<uint8_t>& out)
    {
        out.Clear();
        // GetFontData names a table by its four characters in file order read as a little-endian word.
        const DWORD name = __builtin_bswap32(tag);
        HDC dc = static_cast<HDC>(m_dc);
        const DWORD size = GetFontData(dc, name, 0, nullptr, 0);
        if (size == GDI_ERROR || size == 0 || size > MaxFontTableBytes)
            return false;
        out.Resize(size);
        // A short or failed second read clears the buffer, so that false always comes with an
        // empty array.
        if (GetFontData(dc, name, 0, out.Data(), size) != size)
        {
            out.Clear();
            return false;
        }
        return true;
    }

    bool GDIFont::UnicodeRanges(core::Array<uint32_t>& bounds)
    {
        bounds.Clear();
        HDC dc = static_cast<HDC>(m_dc);
        const DWORD size = GetFontUnicodeRanges(dc, nullptr);
        // GLYPHSET already contains one range, so anything smaller, including the 0 of a failure,
        // cannot be read as one.
        if (size < sizeof(GLYPHSET))
            return false;
        core::Array<uint8_t> buffer;
        buffer.Resize(size);
        GLYPHSET* set = reinterpret_cast<GLYPHSET*>(buffer.Data());
        set->cbThis = size;
        if (GetFontUnicodeRanges(dc, set) == 0)
            return false;
        // The count comes from GDI's data, so the loop is also bounded by the ranges the buffer
        // can hold. The header before them is 16 bytes and a range is 4, so 28 bytes have room for
        // 3.
        const uint64_t count = set->cRanges;
        // The ranges follow the header inside the size GDI asked for.
        const uint64_t room = (size - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE);
        for (uint64_t i = 0; i < count && i < room; ++i)
        {
            const WCRANGE& range = set->ranges[i];
            // An empty range has no last character; the subtraction below would put its end before
            // its start.
            if (range.cGlyphs == 0)
                continue;
            bounds.PushBack(uint32_t(range.wcLow));
            // The upper bound is inclusive: 95 characters from 0x20 end at 0x7E.
            bounds.PushBack(uint32_t(range.wcLow) + range.cGlyphs - 1);
        }
        return true;
    }

    bool GDIFont::ReadFontTablePart(uint32_t tag, uint32_t offset, uint32_t length, uint8_t* out)
    {
        // Must not reach GDI, where a zero length asks for the table's size instead of reading.
        // Nothing is then checked, so even a missing table gives true.
        if (length == 0)
            return true;
        const DWORD name = __builtin_bswap32(tag);
        HDC dc = static_cast<HDC>(m_dc);
        // GDI hands out fewer bytes at the end of a table, or GDI_ERROR past it.
        return GetFontData(dc, name, offset, out, length) == length;
    }

    TextExtents GDIFont::LayOutText(core::StringView text, const TextStyle& style, float maxWidth)
    {
        HDC dc = static_cast<HDC>(m_dc);
        // The UTF-16 text with, for every unit, the byte offset of its code
        // point in the UTF-8 text, and the byte length at the end.
        core::WideString wide;
        // Holds one entry per UTF-16 unit plus the final length, so any unit index up to the end
        // can be looked up. A character above U+FFFF takes two units and gets its offset twice:
        // one-, two- and four-byte characters in a row give 0, 1, 3, 3, 7.
        core::Array<uint64_t> offsets;
        {
            const char* cursor = text.Begin();
            const char* end = text.End();
            while (cursor < end)
            {
                const uint64_t offset = static_cast<uint64_t>(cursor - text.Begin());
                uint32_t c = core::Utf8::NextBounded(cursor, end);
                // Text may hold a half of a surrogate pair (WTF-8): it is drawn as U+FFFD.
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                wide.AppendCodePoint(c);
                offsets.PushBack(offset);
                if (c > 0xFFFF)
                    offsets.PushBack(offset);
            }
            offsets.PushBack(text.Length());
        }
        const wchar_t* units = wide.Data();
        const bool breaking = style.wordWrap && maxWidth > 0;
        const int limit = detail::TruncateToInt(maxWidth);

        TextExtents result;
        float widest = 0;
        // Adds one line given in UTF-16 units and stores it as bytes. Pieces end at spaces, line
        // feeds or the end of the text, so a surrogate pair is never split. An empty piece skips
        // GDI but still counts as a line.
        auto record = [&](uint64_t pieceStart, uint64_t pieceEnd) {
            if (pieceEnd > pieceStart)
            {
                const SIZE size = detail::TextExtent(dc, units + pieceStart, pieceEnd - pieceStart);
                if (static_cast<float>(size.cx) > widest)
                    widest = static_cast<float>(size.cx);
            }
            result.lines.PushBack(TextLineRange{offsets[pieceStart], offsets[pieceEnd] - offsets[pieceStart]});
            ++result.lineCount;
        };

        ForEachHardLine(units, wide.Length(), [&](uint64_t start, uint64_t end) {
            for (;;)
            {
                uint64_t pieceEnd = end;
                // One past the end means the hard line is finished; wrapping below replaces it
                // with the start of the next piece.
                uint64_t next = end + 1;
                if (breaking && start < end)
                {
                    INT fit = 0;
                    SIZE size{0, 0};
                    GetTextExtentExPointW(dc, units + start, detail::GdiCount(end - start), limit, &fit, nullptr,
                                          &size);
                    const uint64_t n = fit > 0 ? static_cast<uint64_t>(fit) : 0;
                    if (n < end - start)
                    {
                        // At least one unit is taken even when none fits, so the start moves
                        // forward on each pass and the loop ends.
                        const uint64_t b = start + (n > 1 ? n : 1);
                        // Looks back for the last space among the units that fit. For "aaa bbb
                        // ccc" with 6 units fitting, space stops at 4: the line is units 0 to 3,
                        // the next starts at 4, and the space belongs to neither.
                        uint64_t space = b;
                        while (space > start && units[space - 1] != L' ')
                            --space;
                        if (space > start)
                        {
                            pieceEnd = space - 1;
                            next = space;
                        }
                        else
                        {
                            // With no space to break at, the word is kept whole up to the next
                            // space or the end of the hard line. Such a line can be wider than
                            // maxWidth, and so can the returned box.
                            uint64_t j = b;
                            while (j < end && units[j] != L' ')
                                ++j;
                            pieceEnd = j;
                            next = j + 1;
                        }
                    }
                }
                record(start, pieceEnd);
                // Equality does not stop the loop: when the hard line broke at its very last
                // space, one more pass records an empty line.
                if (next > end)
                    break;
                start = next;
            }
        });

        const float ascent = static_cast<float>(m_metrics.ascent);
        result.left = 0;
        result.top = -ascent;
        result.right = widest;
        // Unlike MeasureText, a single line also includes the external leading here: with height
        // 16, leading 2 and ascent 13 the bottom is 5, not 3.
        result.bottom = static_cast<float>(result.lineCount) * LineSpacing() - ascent;
        return result;
    }
}
