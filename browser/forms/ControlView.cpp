/*
 * Turns a form control's element, style and layout box into numbers: its natural size for layout,
 * then its rectangles, text lines, caret and the row or offset under a point. IntrinsicSize works
 * from a styled node and marks the layout record; DescribeBox accepts a box just when its record
 * carries those marks, and LayOutText, MeasureText and ListBoxRowAt start from what it returns.
 * CaretRect and OffsetAtPoint take a finished text layout, so that layout must belong to the
 * current value. Offsets count bytes of the edit text, while widths are measured on the displayed
 * text, which can differ in length. Inner scroll offsets and a select's measured row width live on
 * the element, so even const calls here can write to it.
 */
#include "browser/forms/ControlView.h"

#include "browser/css/CssText.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextWrapping.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyledNode.h"
#include "browser/text/TextSegmentation.h"

#include <algorithm>
#include <cmath>

namespace browser::forms
{
    namespace
    {
        // No-wrap width: wide enough that no paragraph ever breaks.
        constexpr float kControlNoWrapWidth = 1000000000.0f;

        // True for the second and later bytes of a UTF-8 sequence, whose top bits are 10. Counting
        // the bytes for which it is false counts code points: C3 A9 is two bytes but one
        // character.
        bool IsViewContinuationByte(char byte) noexcept { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

        // Neither bound is checked, so callers must pass from <= to <= text.Length(). The result
        // borrows the bytes of text.
        core::StringView ViewSlice(core::StringView text, uint64_t from, uint64_t to) noexcept
        {
            return core::StringView(text.Begin() + from, text.Begin() + to);
        }

        ControlRect ViewRectOf(const layout::LayoutRect& r) noexcept { return {r.x, r.y, r.width, r.height}; }

        // The origin moves out by the left and top sides while the size gains both sides of its
        // axis: x 10 and width 100 with sides 2 and 3 become x 8 and width 105.
        ControlRect GrowControlRect(const ControlRect& r, const layout::BoxSides& sides) noexcept
        {
            return {r.x - sides.left, r.y - sides.top, r.width + sides.left + sides.right,
                    r.height + sides.top + sides.bottom};
        }

        // Null stands for "no element here", which covers a styled node of another kind, one
        // without a DOM node, and one whose DOM node is not an element.
        const dom::Element* ControlElementOfNode(const style::StyledNode& node) noexcept
        {
            if (node.kind != 0 || node.node == nullptr || !dom::IsElement(node.node))
                return nullptr;
            return static_cast<const dom::Element*>(node.node);
        }

        // Climbs to the owning document and compares its focused element with this one. An element
        // in a detached tree never meets a document and is not focused. A focused descendant does
        // not count for its ancestors.
        bool IsFocusedInItsDocument(const dom::Element* element) noexcept
        {
            const dom::Node* node = element;
            while (node != nullptr)
            {
                if (node->nodeType == dom::DocumentNodeType)
                    return static_cast<const dom::Document*>(node)->focusedElement == element;
                // A fragment without a parent is left through its host, so a control inside a
                // shadow tree still reaches the document. A fragment with no host ends the climb.
                if (node->parent == nullptr && node->nodeType == dom::FragmentNodeType)
                    node = static_cast<const dom::DocumentFragment*>(node)->host;
                else
                    node = node->parent;
            }
            return false;
        }

        // Upper-case letters fall into the 0 case with everything else, so the colour text must
        // already be in lower case.
        uint8_t ViewHexDigit(char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return static_cast<uint8_t>(c - '0');
            if (c >= 'a' && c <= 'f')
                return static_cast<uint8_t>(c - 'a' + 10);
            return 0;
        }

        // 0 is the region holding the optimum, and higher numbers are further from it. With low
        // 30, high 70 and optimum 90, a value of 80 gives 0, 50 gives 1 and 10 gives 2. An optimum
        // between low and high has a region on either side, both 1, so 2 cannot occur there. A
        // value exactly on a boundary counts for the better region.
        uint8_t ComputeMeterRegion(const MeterState& m) noexcept
        {
            if (m.low > m.optimum)
                return m.value <= m.low ? 0 : m.value <= m.high ? 1 : 2;
            if (m.high < m.optimum)
                return m.value >= m.high ? 0 : m.value >= m.low ? 1 : 2;
            return m.low <= m.value && m.value <= m.high ? 0 : 1;
        }

        // Splits the space left over by the font evenly above and below the text. A line height of
        // 20 with ascent 12 and descent 4 leaves 4, so the baseline is at 2 + 12 = 14. A line
        // height below the font's height makes the leftover negative, and the text sticks out
        // equally at both ends.
        float TextBaselineOffset(float lineHeight, const layout::FontMetrics& metrics) noexcept
        {
            return (lineHeight - (metrics.ascent + metrics.descent)) * 0.5f + metrics.ascent;
        }

        // Copies the whole style, so callers should make one bold style for a list and not one per
        // row.
        style::ComputedStyle BoldControlStyle(const style::ComputedStyle& style)
        {
            style::ComputedStyle bold(style);
            bold.fontWeight = 700;
            return bold;
        }

        // An axis of the inner scroll a text control or list box keeps, clamped to the range; one
        // past it is written back, so that an old offset does not return when the text (or the
        // rows) grows again, as a scroll container's offset follows its content.
        float KeptInnerScroll(dom::Element* element, bool vertical, float range) noexcept
        {
            // Without rare data no offset was ever kept, so 0 is the answer and nothing needs to
            // be allocated for it.
            if (element == nullptr || !element->rareData)
                return 0;
            // A reference, because the clamping below must change the stored offset and not just
            // the returned one.
            float& kept = vertical ? element->rareData->textScrollY : element->rareData->textScrollX;
            // Written so that NaN also gives 0.
            if (!(kept > 0))
                kept = 0;
            else if (kept > range)
                kept = range;
            return kept;
        }

        // The widest row of a select as last measured, kept on the element: layout asks for a
        // select's natural size whenever it checks its box, and a list of thousands of options must
        // not be measured again each time when only its selection changed.
        class SelectRowsWidth final : public dom::ElementExtension
        {
        public:
            // The bytes made by AppendRowSources when the width was measured. If they differ from
            // the current ones, the record is stale.
            core::String rows;
            // A full copy, compared as a whole, so any style change that its comparison notices
            // causes a new measurement.
            style::ComputedStyle style;
            // Used as a key by its address; nothing is called through it.
            const layout::TextMeasurer* fonts = nullptr;
            // Part of the key because a drop-down skips group labels and a list box adds indents,
            // so the same rows give different widths.
            ControlKind kind = ControlKind::None;
            // Valid just for the combination of the four fields above.
            float widest = 0;
        };

        // Writes the tag, the length as eight bytes with the lowest first, then the text: tag 'a'
        // with "xy" gives 11 bytes. The length in front keeps text that happens to look like
        // another row's tag from being read as a new row.
        void AppendSignaturePart(core::String& out, char tag, core::StringView text)
        {
            const uint64_t length = text.Length();
            char head[9] = {tag};
            for (int i = 0; i < 8; ++i)
                head[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
            dom::AppendGrowing(out, core::StringView(head, head + 9));
            dom::AppendGrowing(out, text);
        }

        // Everything a select's row widths are made from, in row order: each row's kind, whether it
        // is in a group, and the text its label comes from (the label attribute, or the option's raw
        // text with its length, so that different rows never give the same bytes).
        void AppendRowSources(core::String& out, const dom::Element* select)
        {
            // One buffer is reused for the raw text of the options, which saves an allocation per
            // row in long lists.
            core::String text;
            // The tag tells rows apart that share the same text: 'a' and 'b' are options directly
            // in the select, 'c' and 'd' options in a group, the second of each pair meaning that
            // the text is raw and not from the label attribute. An empty label attribute counts as
            // none.
            const auto option = [&](const dom::Element* element, char tag) {
                const core::StringView label = AttributeValue(element, "label");
                if (!label.IsEmpty())
                {
                    AppendSignaturePart(out, tag, label);
                    return;
                }
                // AppendOptionRawText adds to its target, so the previous option's text must go
                // first.
                text.Clear();
                AppendOptionRawText(element, text);
                AppendSignaturePart(out, static_cast<char>(tag + 1), text.View());
            };
            // Takes options that are children of the select or of an optgroup child, and passes
            // over other nodes. Whatever can change a row from SelectItems must leave a trace
            // here, or WidestSelectRow would return an outdated width.
            for (const dom::Node* child = select->FirstChild(); child != nullptr; child = child->nextSibling)
            {
                if (!dom::IsElement(child))
                    continue;
                const dom::Element* element = static_cast<const dom::Element*>(child);
                if (element->IsHTML("option"))
                    option(element, 'a');
                else if (element->IsHTML("optgroup"))
                {
                    // Recorded for a drop-down too, although its width ignores group labels;
                    // changing one there costs a new measurement but gives the same result.
                    AppendSignaturePart(out, 'g', AttributeValue(element, "label"));
                    for (const dom::Node* inner = element->FirstChild(); inner != nullptr; inner = inner->nextSibling)
                        if (dom::IsElement(inner) && static_cast<const dom::Element*>(inner)->IsHTML("option"))
                            option(static_cast<const dom::Element*>(inner), 'c');
                }
            }
        }

        // The widest displayed row of a drop-down (group labels left out) or a list box (group
        // labels in bold, rows in a group indented by the font size).
        float MeasureWidestSelectRow(layout::TextMeasurer& fonts, const dom::Element* select, ControlKind kind,
                                     const style::ComputedStyle& style)
        {
            // Made once before the loop, since copying a style for each group label would be
            // wasteful.
            const style::ComputedStyle bold = BoldControlStyle(style);
            float widest = 0;
            for (const SelectItem& row : SelectItems(select))
            {
                if (kind == ControlKind::DropDown && row.isGroupLabel)
                    continue;
                const style::ComputedStyle& rowStyle = row.isGroupLabel ? bold : style;
                // The text transform is applied before measuring, because upper-cased text is
                // usually wider than the stored label.
                const core::String shown = DisplayText(row.label.View(), false, rowStyle);
                // The indent counts towards the width: at font size 16 a grouped row of 80 needs
                // 96 and beats an ungrouped row of 90.
                const float indent = kind == ControlKind::ListBox && row.inGroup ? style.fontSize : 0;
                widest = std::max(widest, TextWidth(fonts, shown.View(), rowStyle) + indent);
            }
            return widest;
        }

        // Rebuilds the row signature on each call, which walks the options but measures nothing,
        // and measures only when the signature, kind, fonts or style differ from the kept record.
        float WidestSelectRow(layout::TextMeasurer& fonts, const dom::Element* select, ControlKind kind,
                              const style::ComputedStyle& style)
        {
            core::String rows;
            AppendRowSources(rows, select);
            // The record is a cache, not state of the element: keeping it changes nothing a reader sees.
            dom::Element* element = const_cast<dom::Element*>(select);
            // The extension slot may hold an object of another type. The cast then gives null and
            // the record counts as absent.
            SelectRowsWidth* kept = dynamic_cast<SelectRowsWidth*>(element->extension.Get());
            // The cheap comparisons come first; the row bytes, which may be long, are compared
            // last.
            if (kept != nullptr && kept->kind == kind && kept->fonts == &fonts && kept->style == style &&
                kept->rows.View().Equals(rows.View()))
                return kept->widest;
            const float widest = MeasureWidestSelectRow(fonts, select, kind, style);
            // A new record goes only into an empty slot. If another extension occupies it, that
            // one stays, and the width is simply measured on each call.
            if (kept == nullptr && !element->extension)
            {
                kept = new SelectRowsWidth();
                element->extension = core::Ptr<dom::ElementExtension>(kept);
            }
            if (kept != nullptr)
            {
                // The signature is moved, not copied, so rows must not be read after this.
                kept->rows = static_cast<core::String&&>(rows);
                kept->style = style;
                kept->fonts = &fonts;
                kept->kind = kind;
                kept->widest = widest;
            }
            return widest;
        }
    }

    // Counts the lines whose start lies below offset, which relies on the starts being in
    // ascending order. With starts 0, 5 and 9, offset 5 gives 1 and offset 6 gives 2.
    uint64_t LinesStartingBefore(const TextLineRanges& lines, uint64_t offset) noexcept
    {
        // A binary search: a text area of many lines is searched at every caret move, paint and edit.
        uint64_t lo = 0;
        uint64_t hi = lines.Count();
        while (lo < hi)
        {
            const uint64_t mid = lo + (hi - lo) / 2;
            // Lines below lo start before the offset and lines from hi on do not; the loop ends
            // when the two meet.
            if (lines[mid].start < offset)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // An offset equal to a line's start belongs to that line, hence the search for offset + 1:
    // with starts 0, 5 and 9, offset 5 counts two lines and gives index 1. The largest offset is
    // handled apart because adding 1 would wrap it to 0. An empty list also gives 0, so callers
    // must check for lines before indexing.
    uint64_t LineOfOffset(const TextLineRanges& lines, uint64_t offset) noexcept
    {
        const uint64_t before = offset == UINT64_MAX ? lines.Count() : LinesStartingBefore(lines, offset + 1);
        return before > 0 ? before - 1 : 0;
    }

    // A negative line height in the style stands for "not set", and the font's own line spacing is
    // used. Zero is a real value and is returned as it is.
    float ControlLineHeight(layout::TextMeasurer& fonts, const style::ComputedStyle& style)
    {
        if (style.lineHeight >= 0)
            return style.lineHeight;
        return fonts.FontMetrics(style).lineSpacing;
    }

    bool WhiteSpaceWraps(const style::ComputedStyle& style) noexcept
    {
        // normal, pre-wrap, break-spaces, pre-line
        return style.whiteSpace == 0 || style.whiteSpace == 3 || style.whiteSpace == 4 || style.whiteSpace == 5;
    }

    // Gives the left edge of a line of the given width. In a rect at x 10 of width 100, a line of
    // 40 starts at 10, 40 or 70 for left, centre and right. A line wider than the rect may start
    // before it: 120 aligned right starts at -10. The start and end values follow the direction.
    float AlignLine(const style::ComputedStyle& style, const ControlRect& rect, float width) noexcept
    {
        const bool rtl = style.direction == 1;
        const float left = rect.x;
        const float right = rect.x + rect.width - width;
        switch (style.textAlign)
        {
        case 2: // left
        case 7: // -webkit-left
            return left;
        case 3: // center
        case 8: // -webkit-center
            return rect.x + (rect.width - width) * 0.5f;
        case 4: // right
        case 9: // -webkit-right
            return right;
        case 1: // end
            return rtl ? left : right;
        default: // start, justify, justify-all
            return rtl ? right : left;
        }
    }

    // Expects text as displayed, after DisplayText. Letter spacing is added for every code point,
    // the last one included, and word spacing for U+0020 but not for tabs or no-break spaces. "a
    // b" with letter spacing 1 and word spacing 4 is 7 wider than the font's measure.
    float TextWidth(layout::TextMeasurer& fonts, core::StringView text, const style::ComputedStyle& style)
    {
        if (text.Length() == 0)
            return 0;
        uint64_t codePoints = 0;
        uint64_t spaces = 0;
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            if (!IsViewContinuationByte(text[i]))
                ++codePoints;
            if (text[i] == ' ')
                ++spaces;
        }
        return fonts.TextWidth(text, style) + style.letterSpacing * static_cast<float>(codePoints) +
               style.wordSpacing * static_cast<float>(spaces);
    }

    // The result may have another byte length than text, so an offset into the value must not be
    // used on it. A password shows one three-byte bullet per code point and ignores the text
    // transform.
    core::String DisplayText(core::StringView text, bool password, const style::ComputedStyle& style)
    {
        if (password)
        {
            core::String bullets;
            for (uint64_t i = 0; i < text.Length(); ++i)
                if (!IsViewContinuationByte(text[i]))
                    bullets += core::StringView("\xE2\x80\xA2");
            return bullets;
        }
        switch (style.textTransform)
        {
        case 1:
            return text::Capitalize(text, true, style.lang.View());
        case 2:
            return text::ToUpper(text, style.lang.View());
        case 3:
            return text::ToLower(text, style.lang.View());
        default:
            return core::String(text);
        }
    }

    // Cuts the value first and transforms the piece afterwards, so a value offset becomes an x
    // position without having to be mapped into the displayed text. bytes should lie on a code
    // point boundary; beyond the end it means the whole text.
    float PrefixWidth(layout::TextMeasurer& fonts, core::StringView text, uint64_t bytes, bool password,
                      const style::ComputedStyle& style)
    {
        bytes = std::min(bytes, text.Length());
        if (bytes == 0)
            return 0;
        const core::String shown = DisplayText(ViewSlice(text, 0, bytes), password, style);
        return TextWidth(fonts, shown.View(), style);
    }

    // Finds the code point boundary nearest to x, measured from the start of the line. For "abc"
    // with characters 10 wide and x 17, the search stops at offset 1 (width 10); 17 is 7 past it
    // and 3 short of offset 2, so 2 is returned. A tie, as at x 15, keeps the earlier offset.
    uint64_t OffsetAtX(layout::TextMeasurer& fonts, core::StringView text, float x, bool password,
                       const style::ComputedStyle& style)
    {
        // Written so that NaN gives 0 as well.
        if (!(x > 0) || text.Length() == 0)
            return 0;
        core::Array<uint64_t> candidates;
        // Offset 0 and the text's length are both candidates, so there are at least two and the
        // caret can land after the last character.
        candidates.PushBack(0);
        for (uint64_t i = 1; i < text.Length(); ++i)
            if (!IsViewContinuationByte(text[i]))
                candidates.PushBack(i);
        candidates.PushBack(text.Length());
        uint64_t lo = 0;
        uint64_t hi = candidates.Count();
        // The prefix up to candidates[lo] is no wider than x, while hi is too wide or past the
        // end. This needs prefix widths that do not shrink as the text grows, and it measures a
        // logarithmic number of prefixes instead of one per character.
        while (lo + 1 < hi)
        {
            const uint64_t mid = (lo + hi) / 2;
            if (x >= PrefixWidth(fonts, text, candidates[mid], password, style))
                lo = mid;
            else
                hi = mid;
        }
        // False when x lies at or beyond the end of the text; the last candidate is then the
        // answer.
        if (lo + 1 < candidates.Count())
        {
            const float before = x - PrefixWidth(fonts, text, candidates[lo], password, style);
            const float after = PrefixWidth(fonts, text, candidates[lo + 1], password, style) - x;
            return before > after ? candidates[lo + 1] : candidates[lo];
        }
        return candidates[lo];
    }

    // Wraps each stretch between line feeds by itself, with offsets into the whole text. The line
    // feed belongs to no stretch: "a\nb" is wrapped as 0 to 1 and 2 to 3. A carriage return does
    // not split here, so newlines must be normalised beforehand.
    TextLineRanges WrapParagraphs(layout::TextMeasurer& fonts, core::StringView text, float width, bool password,
                                  const style::ComputedStyle& style)
    {
        TextLineRanges lines;
        uint64_t from = 0;
        for (;;)
        {
            uint64_t to = from;
            while (to < text.Length() && text[to] != '\n')
                ++to;
            WrapTextLine(fonts, text, from, to, width, password, style, lines);
            // Tested after wrapping, so the last paragraph is handed on even when it is empty, as
            // for an empty text or one ending in a line feed.
            if (to >= text.Length())
                break;
            from = to + 1;
        }
        return lines;
    }

    // Looks at the element alone and needs neither theme nor fonts. A yes is no promise:
    // IntrinsicSize can still return false for the same node.
    bool ControlView::MayAnswerFor(const style::StyledNode& node)
    {
        return MayBeControlElement(ControlElementOfNode(node));
    }

    // On false the record is left as it was. On true the size and the form control mark are set,
    // even if the size is 0 by 0.
    bool ControlView::IntrinsicSize(const style::StyledNode& node, layout::ReplacedContent& record)
    {
        const dom::Element* element = ControlElementOfNode(node);
        if (element == nullptr || theme == nullptr || fontCache == nullptr)
            return false;
        const ControlKind kind = GetControlKind(element);
        if (kind == ControlKind::None)
            return false;
        layout::TextMeasurer& fonts = *fontCache;
        const style::ComputedStyle& style = node.style;
        const layout::FontMetrics metrics = fonts.FontMetrics(style);
        const float lineHeight = ControlLineHeight(fonts, style);
        // With appearance turned off, the theme's own sizes drop out: no room for a drop-down's
        // part, and no natural size for the kinds in the default case.
        const bool appearance = style.appearance != 0;
        const ControlMetrics themeMetrics = theme->Metrics(kind, style);
        float width = 0;
        float height = 0;
        uint32_t lineCount = 1;
        switch (kind)
        {
        case ControlKind::TextField:
            // The width counts zero digits: 20 of them at an advance of 8 give 160. A number
            // field's part gets no extra room here; DescribeBox takes it out of the content width.
            width = static_cast<float>(element->PositiveIntegerAttribute("size", 20)) * metrics.zeroAdvance;
            height = lineHeight;
            break;
        case ControlKind::TextArea:
            width = static_cast<float>(element->PositiveIntegerAttribute("cols", 20)) * metrics.zeroAdvance;
            height = static_cast<float>(element->PositiveIntegerAttribute("rows", 2)) * lineHeight;
            break;
        case ControlKind::Button:
        {
            // The label is transformed before it is split and measured, so the width is that of
            // the text as shown.
            const core::String label = ControlDisplayText(element, ControlKind::Button, nullptr);
            const core::String shown = DisplayText(label.View(), false, style);
            const core::Array<core::String> lines = SplitLines(shown.View());
            for (const core::String& line : lines)
                width = std::max(width, TextWidth(fonts, line.View(), style));
            // At least one line, so that a button with an empty label keeps the height of a row.
            // The upper limit keeps the count within 32 bits.
            lineCount = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(lines.Count(), UINT32_MAX)));
            height = static_cast<float>(lineCount) * lineHeight;
            break;
        }
        case ControlKind::DropDown:
        case ControlKind::ListBox:
        {
            const float widest = WidestSelectRow(fonts, element, kind, style);
            if (kind == ControlKind::DropDown)
            {
                // The part sits beside the text, so its width is added to the widest row.
                // DescribeBox later cuts the same width out of the content box.
                width = widest + (appearance ? themeMetrics.partWidth : 0);
                height = lineHeight;
            }
            else
            {
                // The select's size read one way, as its control kind reads it.
                // Room for the thumb beside the widest row whether the rows overflow or not, as a
                // scroll bar's width is kept: the used height, which may make them overflow, is not
                // known here, and the painted rows keep clear of a thumb that shows.
                width = widest + 4 + ScrollThumbStrip(style);
                // The height follows the number of rows to display and not the number of options:
                // 4 rows at a line height of 18 give 72, and further rows are reached by
                // scrolling.
                height = static_cast<float>(DisplaySize(element)) * lineHeight;
            }
            break;
        }
        case ControlKind::File:
            // The button's label with padding on both sides, the gap, then the text for an empty
            // selection. The first two terms must match the button width that DescribeBox
            // computes, or the text beside it would not fit.
            width = TextWidth(fonts, FileButtonLabel(element), style) + 2 * themeMetrics.paddingX + themeMetrics.gap +
                    TextWidth(fonts, "No file chosen", style);
            height = 2 * themeMetrics.paddingY + lineHeight;
            break;
        default:
            // Other kinds take their size from the theme. Without appearance they keep 0 by 0 and
            // depend on the style for a size.
            if (appearance)
            {
                width = themeMetrics.width;
                height = themeMetrics.height;
            }
            break;
        }
        // DescribeBox requires this flag and isFormControl; a box without them is not treated as a
        // control.
        record.hasIntrinsicSize = 1;
        record.intrinsicWidth = width;
        record.intrinsicHeight = height;
        record.isFormControl = 1;
        // No ratio, so a width set by the style does not scale the height.
        record.hasIntrinsicRatio = 0;
        // A checkbox or radio has no text of its own to align by, so its bottom border edge takes
        // the role of the baseline.
        record.baselineAtBorderBottom = kind == ControlKind::Checkbox || kind == ControlKind::Radio ? 1 : 0;
        // These kinds show their text in rows, so surrounding text can align with a row's
        // baseline. Text areas and list boxes are left out, and their row fields are not touched.
        if (kind == ControlKind::TextField || kind == ControlKind::Button || kind == ControlKind::DropDown ||
            kind == ControlKind::File)
        {
            record.hasRowBaseline = 1;
            record.rowHeight = lineHeight;
            record.rowBaseline = TextBaselineOffset(lineHeight, metrics);
            record.rows = lineCount;
        }
        return true;
    }

    // Returns an untouched ControlBox when the box is not a laid-out form control or the theme or
    // fonts are missing, so callers must look at kind before using its pointers.
    ControlBox ControlView::DescribeBox(const layout::LayoutBox& box) const
    {
        ControlBox result;
        if (theme == nullptr || fontCache == nullptr || box.styledNode == nullptr || !box.isReplaced ||
            !box.replaced.isFormControl || !box.replaced.hasIntrinsicSize)
            return result;
        const dom::Element* element = ControlElementOfNode(*box.styledNode);
        if (element == nullptr)
            return result;
        // The box's own style wins over the styled node's. The result keeps a pointer to whichever
        // was used, so it must not outlive the box or its node.
        const style::ComputedStyle& style = box.style != nullptr ? *box.style : box.styledNode->style;
        const ControlKind kind = GetControlKind(element);
        if (kind == ControlKind::None)
            return result;
        result.kind = kind;
        // Constness is dropped because LayOutText and ListBoxRowAt write the clamped scroll offset
        // through this pointer.
        result.element = const_cast<dom::Element*>(element);
        result.style = &style;
        result.contentBox = ViewRectOf(box.content);
        result.paddingBox = GrowControlRect(result.contentBox, box.padding);
        result.borderBox = GrowControlRect(result.paddingBox, box.border);
        result.rtl = style.direction == 1;
        result.disabled = CanBeDisabled(element) && IsDisabled(element);
        result.focused = IsFocusedInItsDocument(element);
        result.hovered = element == hovered;
        result.active = element == active;
        result.popupOpen = element == popupSelect;
        // The attribute has an effect on text kinds alone; on a checkbox or a select it is
        // ignored.
        result.readOnly = (kind == ControlKind::TextField || kind == ControlKind::TextArea) &&
                          HasAttribute(element, "readonly");
        // An accent colour from the style is resolved against the text colour, which matters when
        // it refers to the current colour.
        result.accent = style.accentColorAuto ? theme->Accent() : style.accentColor.Resolve(style.color);
        const ControlMetrics metrics = theme->Metrics(kind, style);
        const ControlRect& content = result.contentBox;
        switch (kind)
        {
        case ControlKind::TextField:
        case ControlKind::DropDown:
            if (style.appearance != 0 && (kind == ControlKind::DropDown || element->InputType().Equals("number")))
            {
                // Capped at the content width so that the part does not stick out of a narrow
                // control. It lies at the end side, inside the content box across but over the
                // full padding height. For content at x 10 of width 100 and a part of 16, it
                // starts at 94, or at 10 in right-to-left.
                const float w = std::min(metrics.partWidth, content.width);
                result.partRect = {result.rtl ? content.x : content.x + content.width - w, result.paddingBox.y, w,
                                   result.paddingBox.height};
            }
            break;
        case ControlKind::Checkbox:
            result.checked = IsChecked(element);
            // Kept apart from the checked state, so a checkbox can be both at once.
            result.indeterminate = element->rareData && element->rareData->indeterminate != 0;
            break;
        case ControlKind::Radio:
            result.checked = IsChecked(element);
            break;
        case ControlKind::Range:
        {
            const core::String raw = RawValue(element);
            const RangeState range = ComputeRangeState(element, raw.View());
            const double span = range.max - range.min;
            // The position within the range: min 10, max 30 and value 15 give 0.25. An empty range
            // gives 0 and avoids a division by zero.
            result.fraction = span > 0 ? static_cast<float>((range.value - range.min) / span) : 0.0f;
            break;
        }
        case ControlKind::Progress:
        {
            const double position = ProgressPosition(element);
            // A negative position is the sign for a progress bar without a known value; the
            // fraction is then 0.
            result.indeterminate = position < 0;
            result.fraction = position < 0 ? 0.0f : static_cast<float>(position);
            break;
        }
        case ControlKind::Meter:
        {
            const MeterState meter = ComputeMeterState(element);
            const double span = meter.max - meter.min;
            result.fraction = span > 0 ? static_cast<float>((meter.value - meter.min) / span) : 0.0f;
            // The fraction says how far the bar reaches, the region how good the value is; the two
            // are independent.
            result.meterRegion = ComputeMeterRegion(meter);
            break;
        }
        case ControlKind::Color:
        {
            const core::String value = SanitisedValue(element);
            // Seven characters are "#" and three pairs of hex digits: "#ff8000" gives 255, 128, 0.
            // With any other length the colour keeps its default.
            if (value.Length() == 7)
            {
                const core::StringView v = value.View();
                result.colourValue = style::Rgba{static_cast<uint8_t>(ViewHexDigit(v[1]) * 16 + ViewHexDigit(v[2])),
                                                 static_cast<uint8_t>(ViewHexDigit(v[3]) * 16 + ViewHexDigit(v[4])),
                                                 static_cast<uint8_t>(ViewHexDigit(v[5]) * 16 + ViewHexDigit(v[6])),
                                                 255};
            }
            break;
        }
        case ControlKind::File:
        {
            // The same label and padding as in IntrinsicSize. Unlike a drop-down's part, the
            // button lies at the start side: left normally, right in right-to-left.
            const float label = TextWidth(*fontCache, FileButtonLabel(element), style);
            const float w = std::min(label + 2 * metrics.paddingX, content.width);
            result.partRect = {result.rtl ? content.x + content.width - w : content.x, content.y, w, content.height};
            break;
        }
        default:
            break;
        }
        return result;
    }

    ControlTextLayout ControlView::LayOutText(const layout::LayoutBox& box) const
    {
        return LayOutText(box, true);
    }

    // Yields the extents and the clamped scroll without copying a text area's lines. Its lines and
    // lineX stay empty, so such a layout is no use for CaretRect or OffsetAtPoint. A text field
    // gets its single line either way.
    ControlTextLayout ControlView::MeasureText(const layout::LayoutBox& box) const
    {
        return LayOutText(box, false);
    }

    ControlTextLayout ControlView::LayOutText(const layout::LayoutBox& box, bool withLines) const
    {
        ControlTextLayout layout;
        const ControlBox control = DescribeBox(box);
        if (control.kind != ControlKind::TextField && control.kind != ControlKind::TextArea)
            return layout;
        layout::TextMeasurer& fonts = *fontCache;
        const style::ComputedStyle& style = *control.style;
        layout.style = &style;
        // current may point into scratch, which dies with this call. layout.value is therefore
        // taken from what KeepControlValue or WrapControlValue hands back and never from current.
        core::String scratch;
        const core::StringView current = ControlValueView(control.element, scratch);
        layout.password = control.element->IsHTML("input") && control.element->InputType().Equals("password");
        const float h = ControlLineHeight(fonts, style);
        layout.lineHeight = h;
        layout.baseline = TextBaselineOffset(h, fonts.FontMetrics(style));
        layout.textRect = control.contentBox;
        if (control.partRect.width > 0)
        {
            // The text keeps clear of the part: a content width of 100 with a part of 16 leaves
            // 84, starting 16 further right in right-to-left.
            layout.textRect.width = std::max(layout.textRect.width - control.partRect.width, 0.0f);
            if (control.rtl)
                layout.textRect.x += control.partRect.width;
        }
        const ControlRect& text = layout.textRect;
        if (control.kind == ControlKind::TextField)
        {
            layout.value = KeepControlValue(*control.element, current);
            const core::StringView value = layout.value;
            layout.clipRect = text;
            // A text field has one line covering the whole value, whatever its width.
            layout.lines.PushBack(TextLineRange{0, value.Length()});
            const core::String shown = DisplayText(value, layout.password, style);
            const float width = TextWidth(fonts, shown.View(), style);
            float x = AlignLine(style, text, width);
            // Too wide: alignment gives way to the inner scroll, clamped to the overflow.
            const float d = KeptInnerScroll(control.element, false, ControlScrollExtent(width + 1 - text.width));
            // The extra 1 is room for the caret. A text of 150 in 100 can scroll by 51, and at the
            // full 51 its end lies at 99 with the caret visible after it. In right-to-left, d
            // counts from the right: at 0 the right end of the text is at the rect's right edge,
            // and a larger d moves the text right.
            if (text.width < width + 1)
                x = control.rtl ? text.x + text.width - width + d : text.x - d;
            layout.lineX.PushBack(x);
            // Centres the line in the rect. In a rect lower than the line, it starts above the
            // rect and is cut off equally at both ends.
            layout.firstLineY = text.y + (text.height - h) * 0.5f;
            layout.widestLine = width;
            layout.totalHeight = h;
            return layout;
        }
        // A text area's text may scroll through its padding, while a text field is clipped to the
        // text rect so that it does not run under the part.
        layout.clipRect = control.paddingBox;
        // Both the style and the wrap attribute can stop wrapping. Paragraphs are then laid out at
        // the huge no-wrap width, and a long one scrolls sideways.
        const bool wraps = WhiteSpaceWraps(style) && !EqualsIgnoringAsciiCase(AttributeValue(control.element, "wrap"), "off");
        // The element keeps its wrapped lines, so that an edit re-wraps only what it changed.
        const WrappedValue& wrapped = WrapControlValue(*control.element, fonts, current,
                                                       wraps ? text.width : kControlNoWrapWidth, layout.password, style);
        layout.value = wrapped.value.View();
        // Must be known before the vertical scroll range below is computed from it, as widestLine
        // must for the horizontal one.
        layout.totalHeight = static_cast<float>(wrapped.lines.Count()) * h;
        layout.widestLine = wrapped.widest;
        const float e = KeptInnerScroll(control.element, false, ControlScrollExtent(layout.widestLine + 1 - text.width));
        const float g = KeptInnerScroll(control.element, true, ControlScrollExtent(layout.totalHeight - text.height));
        layout.firstLineY = text.y - g;
        // Comes after the clamping on purpose: a caller that wants just the extents still gets an
        // offset that fits the current text.
        if (!withLines)
            return layout;
        layout.lines = wrapped.lines;
        const core::Array<float>& widths = wrapped.widths;
        layout.lineX.Reserve(widths.Count());
        // Lines are aligned one by one by their own width, then all are shifted by the same
        // horizontal scroll.
        for (float width : widths)
            layout.lineX.PushBack(AlignLine(style, text, width) - e);
        return layout;
    }

    // The largest scroll offset for a given overflow, in whole pixels. Anything up to 1/64 counts
    // as none; 10.01 gives 10 and 10.3 gives 11. A negative or NaN overflow gives 0.
    float ControlScrollExtent(float overflow) noexcept
    {
        // A float's error of a layout unit is no pixel.
        constexpr float kLayoutUnit = 1.0f / 64;
        return overflow > kLayoutUnit ? std::ceil(overflow - kLayoutUnit) : 0.0f;
    }

    // Uses the same stored field as a text area's vertical scroll. Ten rows of 18 in a height of
    // 72 allow up to 108; a larger stored offset is cut down and written back.
    float ListBoxScroll(dom::Element* select, float rowsHeight, float shown) noexcept
    {
        return KeptInnerScroll(select, true, ControlScrollExtent(rowsHeight - shown));
    }

    // At a soft wrap the caret goes to the start of the following line, since LineOfOffset gives a
    // shared offset to the later line. An offset beyond its line's end, as past the end of the
    // value, is drawn at that end.
    ControlRect ControlView::CaretRect(const ControlTextLayout& layout, uint64_t offset) const
    {
        // With no lines to go by, the caret is a bar one unit wide at the left of the text rect,
        // as high as the rect.
        if (layout.style == nullptr || layout.lines.IsEmpty() || fontCache == nullptr)
            return {layout.textRect.x, layout.textRect.y, 1, layout.textRect.height};
        const uint64_t i = LineOfOffset(layout.lines, offset);
        const TextLineRange& line = layout.lines[i];
        const core::StringView value = layout.value;
        const core::StringView text = ViewSlice(value, std::min(line.start, value.Length()), std::min(line.end, value.Length()));
        const uint64_t inLine = std::min(offset, line.end) - line.start;
        const layout::FontMetrics metrics = fontCache->FontMetrics(*layout.style);
        const float x = layout.lineX[i] + PrefixWidth(*fontCache, text, inLine, layout.password, *layout.style);
        const float y = static_cast<float>(i) * layout.lineHeight + layout.firstLineY + layout.baseline - metrics.ascent;
        return {x, y, 1, metrics.ascent + metrics.descent};
    }

    // A point above the first line or below the last counts for that line, so dragging outside the
    // text still gives an offset.
    uint64_t ControlView::OffsetAtPoint(const ControlTextLayout& layout, core::Vector2<float> point) const
    {
        if (layout.style == nullptr || layout.lines.IsEmpty() || fontCache == nullptr)
            return 0;
        uint64_t i = 0;
        if (layout.lines.Count() > 1 && layout.lineHeight > 0)
        {
            const float row = std::floor((point.y - layout.firstLineY) / layout.lineHeight);
            // The row is compared as a float before the cast, because a point far below could give
            // a number that the integer cannot hold.
            if (row > 0)
                i = row >= static_cast<float>(layout.lines.Count() - 1) ? layout.lines.Count() - 1
                                                                          : static_cast<uint64_t>(row);
        }
        const TextLineRange& line = layout.lines[i];
        const core::StringView value = layout.value;
        const core::StringView text = ViewSlice(value, line.start, line.end);
        uint64_t offset =
            line.start + OffsetAtX(*fontCache, text, point.x - layout.lineX[i], layout.password, *layout.style);
        if (i + 1 < layout.lines.Count() && offset == layout.lines[i + 1].start && offset > line.start)
        {
            // The end of a soft-wrapped line: stay on the line that was hit.
            --offset;
            // Goes back over a whole code point, so that the offset does not end up inside a UTF-8
            // sequence.
            while (offset > line.start && IsViewContinuationByte(value[offset]))
                --offset;
        }
        return offset;
    }

    // Returns an index into the select's items, group labels counted, or -1 when the point is on
    // no row. Callers must sort out group labels themselves.
    int64_t ControlView::ListBoxRowAt(const layout::LayoutBox& box, core::Vector2<float> point) const
    {
        const ControlBox control = DescribeBox(box);
        if (control.kind != ControlKind::ListBox || !control.paddingBox.Contains(point.x, point.y))
            return -1;
        const uint64_t n = SelectItems(control.element).Count();
        const float h = ControlLineHeight(*fontCache, *control.style);
        // Also refuses NaN; the division below needs a positive line height.
        if (!(h > 0))
            return -1;
        const float s = ListBoxScroll(control.element, static_cast<float>(n) * h, control.contentBox.height);
        // Adding the scroll turns the point into a position within the rows: content at y 10,
        // scroll 36, line height 18 and a point at 30 give 56 / 18, so row 3. In the top padding
        // an unscrolled list gives a negative row and thus -1.
        const float row = std::floor((point.y - control.contentBox.y + s) / h);
        return row >= 0 && row < static_cast<float>(n) ? static_cast<int64_t>(row) : -1;
    }
}
