/*
 * Edits the text of inputs and text areas held as UTF-8, with selection offsets counted in bytes
 * and lengths for maxlength counted in UTF-16 units. An edit reads the current value, clamps its
 * offsets to code point boundaries, then either splices the stored value in place or builds a new
 * string and stores that. Both routes mark or store the result as a user edit and finish by
 * collapsing the selection at the edit point. The selection lives in the element's rare data as an
 * ordered start and end plus a direction flag; an element without that data counts as having its
 * selection at 0.
 */
#include "browser/forms/TextControl.h"

#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Validation.h"

#include <cstring>

namespace browser::forms::TextControl
{
    namespace
    {
        // UTF-8 bytes after the first of a sequence have the form 10xxxxxx, so masking the top two
        // bits finds them.
        bool IsContinuationByte(char c) noexcept
        {
            return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        }

        // Lead bytes from 0xF0 start four-byte sequences, which encode code points above U+FFFF
        // and take a surrogate pair in UTF-16.
        uint32_t Utf16UnitsOfLead(unsigned char lead) noexcept
        {
            return lead >= 0xF0 ? 2 : 1;
        }

        // The stored value itself when an edit may change it in place: it is the edit text the
        // edit read, and sanitising the edited text would leave it as it is (a text area's edit text
        // has no CR; an input's must have no CR or LF either).
        core::String* EditableStoredValue(dom::Element* element, core::StringView value)
        {
            dom::ElementRareData* data = element->rareData.Get();
            // Equal data pointers show that the view read by the caller is the stored string
            // itself, so the caller's byte offsets apply to it directly.
            if (data == nullptr || data->valueDirty == 0 || value.Data() != data->value.View().Data())
                return nullptr;
            if (element->IsHTML("input") && !value.IsEmpty() &&
                (std::memchr(value.Data(), '\r', value.Length()) != nullptr ||
                 std::memchr(value.Data(), '\n', value.Length()) != nullptr))
                return nullptr;
            return &data->value;
        }

        // Replaces [from, to) of the stored value with text as a user edit; the bytes before the
        // range stay where they are, so typing into a large value moves only what follows.
        void EditInPlace(dom::Element* element, core::String& stored, uint64_t from, uint64_t to, core::StringView text)
        {
            // The splice rewrites the bytes that the caller's view of the value refers to, so
            // anything to be learnt from the old text must be computed before this call.
            SpliceText(stored, from, to, text);
            dom::ElementRareData& data = element->EnsureRareData();
            data.valueDirty = 1;
            data.editedByUser = 1;
        }

        // Stores an edit's result as a user edit; a text that sanitising would leave as it is (no CR,
        // and no LF in an input) is taken over without another copy.
        void StoreEdit(dom::Element* element, core::String&& edited)
        {
            const core::StringView text = edited.View();
            const bool clean =
                text.IsEmpty() || (std::memchr(text.Data(), '\r', text.Length()) == nullptr &&
                                   (!element->IsHTML("input") || std::memchr(text.Data(), '\n', text.Length()) == nullptr));
            if (clean)
                StoreEditedValue(element, static_cast<core::String&&>(edited));
            else
                SetValueFromEdit(element, text);
        }
    }

    // The mere presence of readonly blocks editing, whatever its value: readonly="false" does too.
    bool IsEditable(const dom::Element* element) noexcept
    {
        return !IsDisabled(element) && !HasAttribute(element, "readonly");
    }

    // Limits an offset to the text's length and moves it back to the start of the code point it
    // falls in. In "é" (bytes C3 A9), offset 1 becomes 0, while 2, the end, stays.
    uint64_t ClampOffset(core::StringView text, uint64_t offset) noexcept
    {
        if (offset > text.Length())
            offset = text.Length();
        while (offset > 0 && offset < text.Length() && IsContinuationByte(text[offset]))
            --offset;
        return offset;
    }

    // Clamping first means an offset inside a character steps to the end of that same character.
    // In "aé", offsets 1 and 2 both give 3; at the end the result is the length.
    uint64_t NextCodePoint(core::StringView text, uint64_t offset) noexcept
    {
        offset = ClampOffset(text, offset);
        if (offset >= text.Length())
            return text.Length();
        ++offset;
        while (offset < text.Length() && IsContinuationByte(text[offset]))
            ++offset;
        return offset;
    }

    // An offset inside a character is first clamped to its start, then steps back over the
    // character before it. In "aé", 3 gives 1, but 2 clamps to 1 and gives 0.
    uint64_t PreviousCodePoint(core::StringView text, uint64_t offset) noexcept
    {
        offset = ClampOffset(text, offset);
        if (offset == 0)
            return 0;
        --offset;
        while (offset > 0 && IsContinuationByte(text[offset]))
            --offset;
        return offset;
    }

    // The anchor is the fixed end of the selection. With start 2, end 5 and the backward flag set,
    // the anchor is 5 and the focus 2.
    uint64_t SelectionAnchor(const dom::Element* element) noexcept
    {
        const dom::ElementRareData* data = element->rareData.Get();
        if (data == nullptr)
            return 0;
        return data->selectionBackward ? data->selectionEnd : data->selectionStart;
    }

    uint64_t SelectionFocus(const dom::Element* element) noexcept
    {
        const dom::ElementRareData* data = element->rareData.Get();
        if (data == nullptr)
            return 0;
        return data->selectionBackward ? data->selectionStart : data->selectionEnd;
    }

    // Accepts the two ends in either order and stores them sorted, keeping the order in the flag.
    // Offsets are clamped against the value as it is now, so an edit must store its text before
    // calling this.
    void SetSelection(dom::Element* element, uint64_t anchor, uint64_t focus)
    {
        core::String scratch;
        const core::StringView value = ControlValueView(element, scratch);
        anchor = ClampOffset(value, anchor);
        focus = ClampOffset(value, focus);
        dom::ElementRareData& data = element->EnsureRareData();
        data.selectionStart = anchor < focus ? anchor : focus;
        data.selectionEnd = anchor < focus ? focus : anchor;
        // Equal ends, a plain caret, count as forward.
        data.selectionBackward = focus < anchor ? 1 : 0;
    }

    // Pulls the selection back into range when a text area's children change. Once the value is
    // dirty it no longer follows the children, so there is nothing to adjust.
    void TextareaChildrenChanged(dom::Node* parent)
    {
        if (parent == nullptr || !dom::IsElement(parent))
            return;
        dom::Element* element = static_cast<dom::Element*>(parent);
        dom::ElementRareData* data = element->rareData.Get();
        // A selection at 0 cannot lie past any value, so the value is not read then.
        if (data == nullptr || data->valueDirty != 0 || data->selectionEnd == 0 || !element->IsHTML("textarea"))
            return;
        core::String scratch;
        const core::StringView value = ControlValueView(element, scratch);
        // Only an end past the value moves; the direction stays as it was.
        data->selectionStart = ClampOffset(value, data->selectionStart);
        data->selectionEnd = ClampOffset(value, data->selectionEnd);
    }

    // Each code point is counted at its first byte, and continuation bytes add nothing: "a"
    // followed by an emoji of four bytes gives 1 + 2 = 3.
    uint64_t Utf16Length(core::StringView text) noexcept
    {
        uint64_t units = 0;
        for (uint64_t i = 0; i < text.Length(); ++i)
            if (!IsContinuationByte(text[i]))
                units += Utf16UnitsOfLead(static_cast<unsigned char>(text[i]));
        return units;
    }

    bool MaxLength(const dom::Element* element, int32_t& limit) noexcept
    {
        // The one reading of the attribute, shared with constraint validation's tooLong.
        return NonNegativeIntegerAttribute(element, "maxlength", limit);
    }

    // Treats CR LF, a lone CR and a lone LF as one break each, written as LF or, for a single
    // line, dropped. "a\r\nb\rc" becomes "a\nb\nc", or "abc" when singleLine is set.
    core::String SanitizeLineBreaks(core::StringView text, bool singleLine)
    {
        core::String result;
        uint64_t runStart = 0;
        for (uint64_t i = 0; i < text.Length(); ++i)
        {
            const char c = text[i];
            if (c != '\r' && c != '\n')
                continue;
            result.AppendView(core::StringView::FromPointerAndLength(text.Data() + runStart, i - runStart));
            if (!singleLine)
                result.AppendView(core::StringView::FromPointerAndLength("\n", 1));
            // Skipping the LF of a CR LF pair keeps it from counting as a second break.
            if (c == '\r' && i + 1 < text.Length() && text[i + 1] == '\n')
                ++i;
            runStart = i + 1;
        }
        result.AppendView(core::StringView::FromPointerAndLength(text.Data() + runStart, text.Length() - runStart));
        return result;
    }

    // Replaces the selected text, or inserts at the caret, and returns whether the value's text
    // changed. The text is cut to what maxlength leaves room for, yet the selection is removed
    // even if nothing fits.
    bool ReplaceSelection(dom::Element* element, core::StringView text)
    {
        core::String inserted = SanitizeLineBreaks(text, !element->IsHTML("textarea"));
        core::String scratch;
        const core::StringView value = ControlValueView(element, scratch);
        const dom::ElementRareData* data = element->rareData.Get();
        uint64_t start = ClampOffset(value, data != nullptr ? data->selectionStart : 0);
        uint64_t end = ClampOffset(value, data != nullptr ? data->selectionEnd : 0);
        if (end < start)
            end = start;
        uint64_t keep = inserted.Length();
        int32_t limit = 0;
        if (MaxLength(element, limit))
        {
            // The selected text is about to go, so its units are free for the new text. With limit
            // 5, value "abcd" and "b" selected, 3 units remain and 2 are allowed.
            const uint64_t total = Utf16Length(value);
            const uint64_t selected = Utf16Length(core::StringView::FromPointerAndLength(value.Data() + start, end - start));
            const uint64_t remaining = total - selected;
            // The comparison guards the unsigned subtraction: a value already over the limit
            // allows 0 units instead of wrapping round.
            const uint64_t allowed = remaining < static_cast<uint64_t>(limit) ? limit - remaining : 0;
            uint64_t units = 0;
            keep = 0;
            const core::StringView view = inserted.View();
            while (keep < view.Length())
            {
                const uint64_t next = NextCodePoint(view, keep);
                units += Utf16UnitsOfLead(static_cast<unsigned char>(view[keep]));
                // Stopping before the code point that would exceed the limit never splits a
                // surrogate pair: with 2 units allowed, "x" and an emoji keep only "x".
                if (units > allowed)
                    break;
                keep = next;
            }
        }
        if (keep == 0 && start == end)
            return false;
        if (core::String* stored = EditableStoredValue(element, value))
        {
            // Compared before the splice, while value still shows the old bytes.
            const bool same =
                keep == end - start && (keep == 0 || std::memcmp(value.Data() + start, inserted.View().Data(), keep) == 0);
            EditInPlace(element, *stored, start, end, core::StringView::FromPointerAndLength(inserted.View().Data(), keep));
            SetSelection(element, start + keep, start + keep);
            return !same;
        }
        // One exact block: a large value is copied once per edit, not once per piece.
        core::String edited;
        edited.Reserve(value.Length() - (end - start) + keep);
        edited.AppendView(core::StringView::FromPointerAndLength(value.Data(), start));
        edited.AppendView(core::StringView::FromPointerAndLength(inserted.View().Data(), keep));
        edited.AppendView(core::StringView::FromPointerAndLength(value.Data() + end, value.Length() - end));
        // Must precede StoreEdit, which takes over edited and replaces the value being compared.
        const bool changed = !edited.View().Equals(value);
        StoreEdit(element, static_cast<core::String&&>(edited));
        SetSelection(element, start + keep, start + keep);
        return changed;
    }

    // Removes the bytes between two offsets and leaves the caret at from. The offsets are not
    // swapped: a reversed or empty range, including one that becomes empty by clamping, changes
    // nothing and returns false.
    bool DeleteRange(dom::Element* element, uint64_t from, uint64_t to)
    {
        core::String scratch;
        const core::StringView value = ControlValueView(element, scratch);
        from = ClampOffset(value, from);
        to = ClampOffset(value, to);
        if (from >= to)
            return false;
        if (core::String* stored = EditableStoredValue(element, value))
        {
            EditInPlace(element, *stored, from, to, core::StringView());
            SetSelection(element, from, from);
            return true;
        }
        core::String edited;
        edited.Reserve(value.Length() - (to - from));
        edited.AppendView(core::StringView::FromPointerAndLength(value.Data(), from));
        edited.AppendView(core::StringView::FromPointerAndLength(value.Data() + to, value.Length() - to));
        StoreEdit(element, static_cast<core::String&&>(edited));
        SetSelection(element, from, from);
        return true;
    }
}
