/*
 * Computes, sanitises and stores the values of form controls. Text in an element's rare data
 * counts only while valueDirty is set; otherwise the value comes from the value attribute or, for
 * a textarea, from its text children. SetValue stores text cleaned by the rules of the input's
 * type, while the edit path stores it with little more than its newlines handled, so ControlValue
 * and SanitisedValue can differ for the same input. ControlAttributeChanged has to run after the
 * attribute has changed, because it reads the new state from the element and takes only the old
 * text as an argument.
 */
#include "browser/forms/ControlValue.h"

#include "browser/css/Colour.h"
#include "browser/css/HtmlMicrosyntax.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "core/Format.h"

#include <cstring>

namespace browser::forms
{
    namespace
    {
        bool IsValueAsciiWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // Returns a view into the caller's bytes, so the source must outlive it. Text that is all
        // whitespace gives an empty view.
        core::StringView TrimValueWhitespace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsValueAsciiWhitespace(*begin))
                ++begin;
            while (end != begin && IsValueAsciiWhitespace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Decides whether a type change resets the selection or only clamps it; email and number
        // count as not taking one.
        bool TypeTakesTextSelection(core::StringView type) noexcept
        {
            return type.Equals("text") || type.Equals("search") || type.Equals("url") || type.Equals("tel") ||
                   type.Equals("password");
        }

        void ClearSelectedFilesOf(dom::ElementRareData& data)
        {
            // The version moves only when files are really dropped, so clearing an empty list is
            // not seen as a change.
            if (data.selectedFiles.IsEmpty())
                return;
            data.selectedFiles = core::Array<PickedFile>();
            ++data.filesVersion;
        }
    }

    // The names are compared exactly, so callers pass a normalised type. Any type not listed falls
    // to Value.
    ValueMode ValueModeOf(core::StringView type) noexcept
    {
        if (type.Equals("hidden") || type.Equals("submit") || type.Equals("image") || type.Equals("reset") ||
            type.Equals("button"))
            return ValueMode::Default;
        if (type.Equals("checkbox") || type.Equals("radio"))
            return ValueMode::DefaultOn;
        if (type.Equals("file"))
            return ValueMode::Filename;
        return ValueMode::Value;
    }

    // Only direct text node children count; the text inside nested elements is skipped.
    core::String TextareaDefaultValue(const dom::Element* element)
    {
        core::String text;
        for (const dom::Node* child = element->FirstChild(); child != nullptr; child = child->nextSibling)
            if (child->nodeType == dom::TextNodeType)
                dom::AppendGrowing(text, static_cast<const dom::Text*>(child)->data.View());
        return text;
    }

    // A dirty value wins even when it is empty: a field that was cleared does not fall back to its
    // attribute.
    core::String RawValue(const dom::Element* element)
    {
        const dom::ElementRareData* data = element->rareData.Get();
        if (data != nullptr && data->valueDirty)
            return core::String(data->value.View());
        if (element->IsHTML("textarea"))
            return TextareaDefaultValue(element);
        return core::String(AttributeValue(element, "value"));
    }

    core::String SanitisedValue(const dom::Element* element)
    {
        if (element->IsHTML("textarea"))
        {
            // An edited value without CR is copied once, not once raw and once normalised.
            const dom::ElementRareData* data = element->rareData.Get();
            if (data != nullptr && data->valueDirty)
                return NormaliseNewlines(data->value.View());
            return NormaliseNewlines(TextareaDefaultValue(element));
        }
        // Stored edit text is sanitised again on each call. A number input whose edit text is
        // "abc" gives an empty string here, while ControlValue returns "abc".
        if (element->IsHTML("input"))
            return SanitiseValue(element, RawValue(element));
        return RawValue(element);
    }

    core::String ControlValue(const dom::Element* element)
    {
        if (element->IsHTML("input"))
        {
            const dom::ElementRareData* data = element->rareData.Get();
            if (data != nullptr && data->valueDirty)
                return core::String(data->value.View());
            return SanitiseValue(element, AttributeValue(element, "value"));
        }
        return SanitisedValue(element);
    }

    // The view points either into the element's stored value or into scratch, so it holds only
    // until either of them changes. Scratch is left untouched on the path that needs no copy.
    core::StringView ControlValueView(const dom::Element* element, core::String& scratch)
    {
        const dom::ElementRareData* data = element->rareData.Get();
        if (data != nullptr && data->valueDirty)
        {
            const core::StringView stored = data->value.View();
            // An input's dirty value is its edit text as stored; a text area's once it holds no CR.
            if (element->IsHTML("input") ||
                (element->IsHTML("textarea") &&
                 (stored.IsEmpty() || std::memchr(stored.Data(), '\r', stored.Length()) == nullptr)))
                return stored;
        }
        scratch = ControlValue(element);
        return scratch.View();
    }

    void SetValue(dom::Element* element, core::StringView text)
    {
        // Taken before anything is stored, as the comparison below needs the old value. The new
        // text is also built in full before data.value is replaced, so text may be a view of that
        // same value.
        const core::String before = SanitisedValue(element);
        core::String stored = element->IsHTML("input") ? SanitiseValue(element, text) : core::String(text);
        dom::ElementRareData& data = element->EnsureRareData();
        data.value = static_cast<core::String&&>(stored);
        data.valueDirty = 1;
        data.editedByUser = 0;
        // The caret goes to the end only when the sanitised value differs; setting an equal value
        // keeps the selection. Going from "abc" to "abcd" puts both ends at byte offset 4.
        if (!SanitisedValue(element).Equals(before))
        {
            const uint64_t end = ControlValue(element).Length();
            data.selectionStart = end;
            data.selectionEnd = end;
            data.selectionBackward = 0;
        }
    }

    void SetValueFromEdit(dom::Element* element, core::StringView text)
    {
        // The rules of the input's type are not applied here, so a half-typed number or date stays
        // in the field as typed.
        core::String stored = element->IsHTML("input") ? StripNewlines(text) : NormaliseNewlines(text);
        StoreEditedValue(element, static_cast<core::String&&>(stored));
    }

    // Stores the text as given, so the caller must have handled its newlines already. The
    // selection offsets are not touched.
    void StoreEditedValue(dom::Element* element, core::String&& text)
    {
        dom::ElementRareData& data = element->EnsureRareData();
        data.value = static_cast<core::String&&>(text);
        data.valueDirty = 1;
        data.editedByUser = 1;
    }

    // Replaces the bytes from from up to, but not including, to. It needs from <= to <= length,
    // and insert must not point into text, whose buffer is rewritten and may move.
    void SpliceText(core::String& text, uint64_t from, uint64_t to, core::StringView insert)
    {
        const uint64_t length = text.Length();
        const uint64_t tail = length - to;
        const uint64_t count = insert.Length();
        // Growing: the tail must move before insert is copied, or insert would overwrite it.
        // Putting "XYZ" over the "b" of "abcd" appends "YZ" for room, moves "cd" to offset 4 and
        // copies "XYZ" to offset 1, giving "aXYZcd".
        if (count > to - from)
        {
            // Room at the end first (the bytes appended are overwritten below), then the tail moves.
            dom::AppendGrowing(text, core::StringView(insert.End() - (count - (to - from)), insert.End()));
            // Fetched only after the append, which may have reallocated the buffer.
            char* data = text.Data();
            std::memmove(data + from + count, data + to, tail);
            std::memcpy(data + from, insert.Data(), count);
            return;
        }
        // Same size or shrinking: insert fits in the replaced range, so it can be copied before
        // the tail moves. Putting "X" over "bcd" in "abcdef" moves "ef" to offset 2, then cuts the
        // length to 6 - (3 - 1) = 4, giving "aXef".
        char* data = text.Data();
        if (count != 0)
            std::memcpy(data + from, insert.Data(), count);
        if (tail != 0 && count != to - from)
            std::memmove(data + from + count, data + to, tail);
        if (count != to - from)
            text.Assign(text.Data(), length - (to - from - count));
    }

    // Turns each CR LF pair and each lone CR into one LF: "a\r\nb\rc" becomes "a\nb\nc".
    core::String NormaliseNewlines(core::StringView text)
    {
        // Runs without CR are copied whole: a value of megabytes is normalised at memory speed.
        core::String result;
        const char* cursor = text.Begin();
        const char* const end = text.End();
        while (cursor != end)
        {
            const char* cr = static_cast<const char*>(std::memchr(cursor, '\r', static_cast<size_t>(end - cursor)));
            if (cr == nullptr)
            {
                dom::AppendGrowing(result, core::StringView(cursor, end));
                break;
            }
            dom::AppendGrowing(result, core::StringView(cursor, cr));
            dom::AppendByte(result, '\n');
            cursor = cr + 1;
            if (cursor != end && *cursor == '\n')
                ++cursor;
        }
        return result;
    }

    core::String SanitiseColour(core::StringView text)
    {
        core::Optional<uint32_t> colour = css::ParseColour(text, 0xFF000000u);
        if (!colour)
            return core::String("#000000");
        // The lowest byte is printed first and the top byte is dropped: 0xFF3366CC prints the
        // bytes CC, 66, 33 in that order.
        const uint32_t rgba = *colour;
        return core::FormatToString("#{0xw2}{1xw2}{2xw2}", static_cast<uint32_t>(rgba & 0xFF),
                                    static_cast<uint32_t>((rgba >> 8) & 0xFF), static_cast<uint32_t>((rgba >> 16) & 0xFF));
    }

    // Applies the rules of the element's current type, not those of the type the text was entered
    // under. Types without a rule here return the text unchanged.
    core::String SanitiseValue(const dom::Element* element, core::StringView text)
    {
        if (!element->IsHTML("input"))
            return core::String(text);
        const core::StringView type = element->InputType();
        if (type.Equals("text") || type.Equals("search") || type.Equals("tel") || type.Equals("password"))
            return StripNewlines(text);
        if (type.Equals("url") || (type.Equals("email") && !HasAttribute(element, "multiple")))
        {
            core::String stripped = StripNewlines(text);
            // The trimmed view points into stripped, so it is copied out before that local goes
            // away.
            return core::String(TrimValueWhitespace(stripped));
        }
        if (type.Equals("email"))
        {
            core::String stripped = StripNewlines(text);
            core::String joined;
            // A flag, not a test for joined being empty, so that an empty first piece is still
            // followed by its comma. " a , b " becomes "a,b".
            bool first = true;
            for (core::StringView piece : stripped.View().Split(','))
            {
                if (!first)
                    dom::AppendByte(joined, ',');
                first = false;
                dom::AppendGrowing(joined, TrimValueWhitespace(piece));
            }
            return joined;
        }
        // Valid text is kept exactly as written, not reserialised; anything else becomes empty.
        if (type.Equals("number"))
            return IsValidFloatingPointNumber(text) ? core::String(text) : core::String();
        // Unlike number, a range is replaced by the number computed for it, so the result may
        // differ from the text even when that is valid.
        if (type.Equals("range"))
            return SerializeNumber(ComputeRangeState(element, text).value);
        if (type.Equals("color"))
            return SanitiseColour(text);
        if (type.Equals("date"))
        {
            // Parsed only as a validity test; the number is discarded and the text kept as
            // written. Month, week and time work the same way.
            int64_t day = 0;
            return ParseDateString(text, day) ? core::String(text) : core::String();
        }
        if (type.Equals("month"))
        {
            double months = 0;
            return ParseMonthString(text, months) ? core::String(text) : core::String();
        }
        if (type.Equals("week"))
        {
            int64_t monday = 0;
            return ParseWeekString(text, monday) ? core::String(text) : core::String();
        }
        if (type.Equals("time"))
        {
            double ms = 0;
            return ParseTimeString(text, ms) ? core::String(text) : core::String();
        }
        if (type.Equals("datetime-local"))
        {
            double ms = 0;
            // Rewritten from the parsed time, so different spellings of one moment give the same
            // value.
            return ParseDateTimeLocalString(text, ms) ? SerializeDateTimeLocal(ms) : core::String();
        }
        return core::String(text);
    }

    const core::Array<PickedFile>& SelectedFiles(const dom::Element* element) noexcept
    {
        // Shared by all elements without a list, which lets the function return a reference in
        // every case.
        static const core::Array<PickedFile> noFiles;
        if (!element->IsHTML("input") || !element->rareData)
            return noFiles;
        return element->rareData->selectedFiles;
    }

    void SetSelectedFiles(dom::Element* element, core::Array<PickedFile> files)
    {
        dom::ElementRareData& data = element->EnsureRareData();
        data.selectedFiles = static_cast<core::Array<PickedFile>&&>(files);
        // Raised even if the new list equals the old one.
        ++data.filesVersion;
    }

    void ControlAttributeChanged(dom::Element* element, core::StringView name, bool hadPrevious,
                                 core::StringView previous)
    {
        if (name.Equals("checked") && element->IsHTML("input"))
        {
            // Once checkedness is dirty, the attribute no longer affects it.
            if (element->rareData && element->rareData->checkednessDirty)
                return;
            if (element->rareData)
                element->EnsureRareData().hasExplicitCheckedness = 0;
            if (HasAttribute(element, "checked"))
                SetChecked(element, true, false);
            return;
        }
        if (name.Equals("selected") && element->IsHTML("option"))
        {
            if (element->rareData && !element->rareData->selectednessDirty)
                element->EnsureRareData().hasExplicitSelectedness = 0;
            return;
        }
        // A checked radio that joins a group, by its name or by becoming a radio, leaves the
        // group's other radios unchecked.
        if ((name.Equals("name") || name.Equals("type")) && IsHTMLInputOfType(element, "radio") && IsChecked(element))
            SetChecked(element, true, false);
        if (!name.Equals("type") || !element->IsHTML("input"))
            return;
        // A missing type attribute means a text field.
        const core::StringView oldType = hadPrevious ? NormaliseInputType(previous) : core::StringView("text");
        const core::StringView newType = element->InputType();
        const ValueMode oldMode = ValueModeOf(oldType);
        const ValueMode newMode = ValueModeOf(newType);
        dom::ElementRareData& data = element->EnsureRareData();
        if (oldMode == ValueMode::Value && (newMode == ValueMode::Default || newMode == ValueMode::DefaultOn))
        {
            core::String value = data.valueDirty ? core::String(data.value.View())
                                                 : core::String(AttributeValue(element, "value"));
            // The edited text moves to the attribute: "abc" in a text field that becomes hidden is
            // written as value="abc". An empty value leaves the attribute alone.
            if (!value.IsEmpty())
                element->SetAttribute("value", value);
        }
        else if (oldMode == ValueMode::Value && newMode == ValueMode::Filename)
        {
            data.value = core::String();
            data.valueDirty = 0;
        }
        else if (oldMode != ValueMode::Value &&
                 (newMode == ValueMode::Value || (newMode == ValueMode::Filename && oldMode != ValueMode::Filename)))
        {
            // With the stored text dropped, the value is read from the attribute again. A text
            // field made hidden and then text once more gets its "abc" back that way.
            data.value = core::String();
            data.valueDirty = 0;
        }
        if ((oldMode == ValueMode::Filename) != (newMode == ValueMode::Filename))
            ClearSelectedFilesOf(data);
        // Runs after the mode handling, so dropped text is not sanitised. InputType already gives
        // the new type: "abc" in a text field that becomes number turns empty.
        if (data.valueDirty)
            data.value = SanitiseValue(element, data.value);
        const bool oldSelectable = TypeTakesTextSelection(oldType);
        const bool newSelectable = TypeTakesTextSelection(newType);
        if (!oldSelectable && newSelectable)
        {
            data.selectionStart = 0;
            data.selectionEnd = 0;
            data.selectionBackward = 0;
        }
        else
        {
            // Sanitising may have shortened the value, so both offsets are pulled back into range:
            // a caret at 5 in "hello" goes to 0 when the new type empties the value.
            const uint64_t length = ControlValue(element).Length();
            if (data.selectionStart > length)
                data.selectionStart = length;
            if (data.selectionEnd > length)
                data.selectionEnd = length;
        }
    }
}
