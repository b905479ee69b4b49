#pragma once

// browser::forms::ControlView: how layout and painting see a page's form controls. Layout asks it
// for a control's natural size (layout::ControlSource), painting asks it to draw a control box
// (paint::ControlPainter), and input handling asks where a text control's caret lies, which byte
// offset and which list box row lie under a point. It owns no document state: every answer is
// computed from the laid-out box, the element, its computed style, the page's theme and the font
// cache. Without a theme or a font cache every box counts as no control (no size, nothing painted,
// no hit).
//
// Beside the view, the text measuring every control uses: widths with letter and word spacing, the
// displayed text (text-transform, password bullets), prefix widths, the offset nearest an x, word
// boundaries, paragraph wrapping and line alignment. Offsets are UTF-8 byte offsets on code point
// boundaries.
//
// Only core::OutOfMemory (and what the measurer raises) escapes; malformed values never fail.

#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlTheme.h"
#include "browser/layout/BoxTree.h"
#include "browser/paint/PaintPhase.h"
#include "browser/style/ComputedValues.h"
#include "core/Array.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser::layout
{
    class LayoutBox;
    class TextMeasurer;
}

namespace browser::forms
{
    using ControlRect = core::Rect<float>;

    // A line of a text control: byte offsets [start, end) into its value.
    struct TextLineRange
    {
        uint64_t start = 0;
        uint64_t end = 0;
        friend bool operator==(const TextLineRange&, const TextLineRange&) = default;
    };
    using TextLineRanges = core::Array<TextLineRange>;

    // What painting and hit testing know of one control box; built afresh for each use.
    struct ControlBox
    {
        ControlKind kind = ControlKind::None;
        dom::Element* element = nullptr;
        const style::ComputedStyle* style = nullptr;
        ControlRect borderBox;
        ControlRect paddingBox;
        ControlRect contentBox;
        // A number field's spin buttons, a drop-down's button, a file input's button; zero when none.
        ControlRect partRect;
        bool disabled = false;
        bool checked = false;
        bool indeterminate = false;
        bool focused = false;
        bool hovered = false;
        bool active = false;
        bool readOnly = false;
        bool popupOpen = false;
        // Value position of a range, progress or meter in 0..1.
        float fraction = 0;
        // 0 optimum, 1 suboptimum, 2 even less good.
        uint8_t meterRegion = 0;
        style::Rgba colourValue = style::Rgba::OpaqueBlack();
        style::Rgba accent = style::Rgba::OpaqueBlack();
        bool rtl = false;
    };

    // The lines of a text field or text area, placed in its box (scrolling applied).
    struct ControlTextLayout
    {
        // Null when the box is no text control.
        const style::ComputedStyle* style = nullptr;
        // The edit text, viewed in the copy the control keeps between layouts: it lasts until the
        // control is laid out again with another value, or goes.
        core::StringView value;
        bool password = false;
        ControlRect textRect;
        ControlRect clipRect;
        TextLineRanges lines;
        core::Array<float> lineX;
        float firstLineY = 0;
        float lineHeight = 0;
        // From the top of a line.
        float baseline = 0;
        float widestLine = 0;
        float totalHeight = 0;
    };

    class ControlView final : public layout::ControlSource, public paint::ControlPainter
    {
    public:
        ControlView() = default;

        // Layout: fills the natural-size record of a form control's node; false for anything else.
        bool IntrinsicSize(const style::StyledNode& node, layout::ReplacedContent& record) override;
        bool MayAnswerFor(const style::StyledNode& node) override;
        // Painting: the theme's part of the control, then its content.
        void PaintControl(const layout::LayoutBox& box, paint::DisplayList& list) override;
        bool ShowsOwnFocus(const layout::LayoutBox& box) override;

        // Kind None when the box is not a control box laid out through IntrinsicSize.
        ControlBox DescribeBox(const layout::LayoutBox& box) const;
        // Empty (no style, no lines) for anything but a text field or text area.
        ControlTextLayout LayOutText(const layout::LayoutBox& box) const;
        // The same without a text area's lines and their x (a text field keeps its one line): its
        // extent and scroll, at no cost per line.
        ControlTextLayout MeasureText(const layout::LayoutBox& box) const;
        ControlRect CaretRect(const ControlTextLayout& layout, uint64_t offset) const;
        uint64_t OffsetAtPoint(const ControlTextLayout& layout, core::Vector2<float> point) const;
        // The row of a list box under the point, or -1.
        int64_t ListBoxRowAt(const layout::LayoutBox& box, core::Vector2<float> point) const;

        // Steps of painting, public for the pop-up list and for tests.
        void PaintLabel(const ControlBox& box, const ControlRect& textRect, const ControlRect& clip,
                        core::StringView text, const ControlPaintTarget& target) const;
        void PaintTextControl(const layout::LayoutBox& layoutBox, const ControlBox& box,
                              const ControlPaintTarget& target) const;
        void PaintListBox(const ControlBox& box, const ControlPaintTarget& target) const;
        void PaintFileInput(const ControlBox& box, const ControlPaintTarget& target) const;

    private:
        ControlTextLayout LayOutText(const layout::LayoutBox& box, bool withLines) const;

    public:
        // Set by the page before layout; borrowed.
        const ControlTheme* theme = nullptr;
        layout::TextMeasurer* fontCache = nullptr;
        // The document's hover and active elements, the select whose pop-up list is open.
        const dom::Element* hovered = nullptr;
        const dom::Element* active = nullptr;
        const dom::Element* popupSelect = nullptr;
        // The caret blink phase.
        bool caretVisible = true;
    };

    // The scroll range of a control's text or rows that overflow by so much: whole pixels, so that
    // the largest position is the scroll size less the client size.
    float ControlScrollExtent(float overflow) noexcept;
    // A list box's kept vertical scroll for rows of that height shown in so much, clamped (and
    // kept clamped) to their range.
    float ListBoxScroll(dom::Element* select, float rowsHeight, float shown) noexcept;
    // How wide a strip at the right of its track the overlay thumb takes (0 for scrollbar-width
    // "none"), and whether it shows for a view showing `shown` of `total`.
    float ScrollThumbStrip(const style::ComputedStyle& style) noexcept;
    bool ScrollThumbShows(const ControlRect& track, float shown, float total, const style::ComputedStyle& style) noexcept;
    // An overlay scroll thumb at the right of the track for a view showing `shown` of `total`,
    // scrolled by `offset`, as the style's scrollbar-width and scrollbar-color ask: nothing when
    // everything shows, the track is too small for one or the width is "none".
    void PaintScrollThumb(const ControlRect& track, float shown, float total, float offset,
                          const style::ComputedStyle& style, const ControlPaintTarget& target);
    // The x of a line of width w in rect by the style's text-align and direction.
    float AlignLine(const style::ComputedStyle& style, const ControlRect& rect, float width) noexcept;
    // The font's width plus letter-spacing per code point and word-spacing per U+0020.
    float TextWidth(layout::TextMeasurer& fonts, core::StringView text, const style::ComputedStyle& style);
    // One U+2022 per code point for a password, else the text with the style's text-transform.
    core::String DisplayText(core::StringView text, bool password, const style::ComputedStyle& style);
    // The displayed width of the first bytes (clamped to the text).
    float PrefixWidth(layout::TextMeasurer& fonts, core::StringView text, uint64_t bytes, bool password,
                      const style::ComputedStyle& style);
    // The boundary nearest x (a tie gives the earlier one); 0 at or left of 0.
    uint64_t OffsetAtX(layout::TextMeasurer& fonts, core::StringView text, float x, bool password,
                       const style::ComputedStyle& style);
    // Words: core/TextWords.h, which the application's own text fields share.
    // The text cut at each LF, each piece wrapped to width.
    TextLineRanges WrapParagraphs(layout::TextMeasurer& fonts, core::StringView text, float width, bool password,
                                  const style::ComputedStyle& style);

    // The number of lines that start before the offset, which is also the index of the first line
    // starting at or after it (lines are in order of their starts).
    uint64_t LinesStartingBefore(const TextLineRanges& lines, uint64_t offset) noexcept;
    // The last line whose start is at or before the offset; 0 when there is none.
    uint64_t LineOfOffset(const TextLineRanges& lines, uint64_t offset) noexcept;
    // The style's line height, or the font's normal line height for "normal".
    float ControlLineHeight(layout::TextMeasurer& fonts, const style::ComputedStyle& style);
    // Whether a text area's white-space value lets text wrap.
    bool WhiteSpaceWraps(const style::ComputedStyle& style) noexcept;
}
