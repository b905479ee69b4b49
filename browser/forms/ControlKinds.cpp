/*
 * Sorts HTML elements into the control kinds they are drawn as, and derives from the document tree
 * the rows and strings those controls show. MayBeControlElement is the cheap name filter in front
 * of GetControlKind, and the kind found there picks the branch taken in ControlDisplayText. List
 * rows and the drop-down's text share OptionLabel for their wording and the form state helpers for
 * what is selected. The line and fitting helpers at the end work on UTF-8 bytes alone. Nothing is
 * kept between calls, so a result describes the tree only as it was when asked.
 */
#include "browser/forms/ControlKinds.h"

#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/layout/TextMeasurer.h"
#include "core/Format.h"

namespace browser::forms
{
    ControlKind GetControlKind(const dom::Element* element) noexcept
    {
        // Only what MayBeControlElement allows, so that the two never disagree: the box tree
        // skips the control check of elements it rules out.
        if (!MayBeControlElement(element))
            return ControlKind::None;
        const core::StringView name = element->localName.View();
        if (name.Equals("input"))
        {
            const core::StringView type = element->InputType();
            // A hidden input passes MayBeControlElement and still ends as None, so a true answer
            // there means only that this function has to be asked.
            if (type.Equals("hidden"))
                return ControlKind::None;
            if (type.Equals("submit") || type.Equals("reset") || type.Equals("image") || type.Equals("button"))
                return ControlKind::Button;
            if (type.Equals("checkbox"))
                return ControlKind::Checkbox;
            if (type.Equals("radio"))
                return ControlKind::Radio;
            if (type.Equals("range"))
                return ControlKind::Range;
            if (type.Equals("color"))
                return ControlKind::Color;
            if (type.Equals("file"))
                return ControlKind::File;
            // Whatever type the tests above did not name is edited as a line of text, so a new
            // kind of input needs its test before this line.
            return ControlKind::TextField;
        }
        if (name.Equals("textarea"))
            return ControlKind::TextArea;
        // Either condition is enough: multiple with a size of 1 is a list box, and so is a size of
        // 4 without multiple. Only a single-choice select of size 1 or less drops down.
        if (name.Equals("select"))
            return HasAttribute(element, "multiple") || DisplaySize(element) > 1 ? ControlKind::ListBox
                                                                                 : ControlKind::DropDown;
        if (name.Equals("progress"))
            return ControlKind::Progress;
        if (name.Equals("meter"))
            return ControlKind::Meter;
        // The names tested above are the ones MayBeControlElement lets through, so this is reached
        // only when a name is added there without a branch here. A name added only here would
        // never get past the filter.
        return ControlKind::None;
    }

    bool MayBeControlElement(const dom::Element* element) noexcept
    {
        // The null test has to come first, as the namespace is read through the pointer. An
        // element of the same name in another namespace, such as SVG, is no control.
        if (element == nullptr || !element->IsInHTMLNamespace())
            return false;
        const core::StringView name = element->localName.View();
        return name.Equals("input") || name.Equals("textarea") || name.Equals("select") || name.Equals("progress") ||
               name.Equals("meter");
    }

    core::String OptionLabel(const dom::Element* option)
    {
        // An empty label attribute counts as a missing one, so label="" still shows the option's
        // text.
        const core::StringView label = AttributeValue(option, "label");
        if (!label.IsEmpty())
            return core::String(label);
        return OptionText(option);
    }

    SelectItem MakeSelectItem(dom::Element* option, bool inGroup)
    {
        SelectItem item;
        item.element = option;
        item.label = OptionLabel(option);
        item.inGroup = inGroup;
        // Asks for this one option's state, which suits a single row; SelectItems builds whole
        // lists without this call.
        item.selected = IsSelected(option);
        item.disabled = IsDisabled(option);
        return item;
    }

    core::Array<SelectItem> SelectItems(const dom::Element* select, bool labels)
    {
        // Selectedness from one pass over the options: a row per option must not rescan the list.
        const core::Array<dom::Element*> selected = SelectedOptions(select);
        // Cursor into selected, which must list the options in the order they are walked below.
        // With options A, B, C and B, C selected, A is compared with B and fails, B matches and
        // moves the cursor on, then C matches. An entry out of order would stop the cursor and
        // leave the later rows unselected.
        uint64_t nextSelected = 0;
        // Moves the shared cursor as a side effect, so it must be called once per option and in
        // tree order.
        auto row = [&](dom::Element* option, bool inGroup) {
            SelectItem item;
            item.element = option;
            if (labels)
                item.label = OptionLabel(option);
            item.inGroup = inGroup;
            item.selected = nextSelected < selected.Count() && selected[nextSelected] == option;
            if (item.selected)
                ++nextSelected;
            item.disabled = IsDisabled(option);
            return item;
        };
        core::Array<SelectItem> items;
        for (dom::Node* child = select->FirstChild(); child != nullptr; child = child->nextSibling)
        {
            if (!dom::IsElement(child))
                continue;
            dom::Element* element = static_cast<dom::Element*>(child);
            if (element->IsHTML("option"))
                items.PushBack(row(element, false));
            else if (element->IsHTML("optgroup"))
            {
                SelectItem group;
                group.element = element;
                if (labels)
                    group.label = core::String(AttributeValue(element, "label"));
                // The selected flag of a group row keeps its default of false, and the cursor is
                // not touched.
                group.isGroupLabel = true;
                group.disabled = IsDisabled(element);
                items.PushBack(static_cast<SelectItem&&>(group));
                // The label row is already in the list, so it stands before its options. Only
                // direct option children count; an optgroup nested in this one is passed over with
                // its contents.
                for (dom::Node* inner = element->FirstChild(); inner != nullptr; inner = inner->nextSibling)
                    if (dom::IsElement(inner) && static_cast<dom::Element*>(inner)->IsHTML("option"))
                        items.PushBack(row(static_cast<dom::Element*>(inner), true));
            }
        }
        return items;
    }

    core::String ProcessLineBreaks(core::StringView text, bool keepLineFeeds)
    {
        core::String result;
        const uint64_t n = text.Length();
        for (uint64_t i = 0; i < n; ++i)
        {
            const char c = text[i];
            if (c == '\r' || c == '\n')
            {
                // Steps over the LF of a CR LF pair so that the pair makes one break: "a", CR, LF,
                // CR, "b" becomes "a", LF, LF, "b", or "ab" without line feeds. The length test
                // covers a CR as the last byte.
                if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                    ++i;
                if (keepLineFeeds)
                    dom::AppendByte(result, '\n');
            }
            else
                dom::AppendByte(result, c);
        }
        return result;
    }

    core::String ControlDisplayText(const dom::Element* element, ControlKind kind, bool* isPlaceholder)
    {
        // Cleared before the switch, so that every return but the placeholder's reports false.
        if (isPlaceholder != nullptr)
            *isPlaceholder = false;
        switch (kind)
        {
        case ControlKind::TextField:
        case ControlKind::TextArea:
        {
            core::String value = ControlValue(element);
            if (!value.IsEmpty())
                return value;
            core::String placeholder =
                ProcessLineBreaks(AttributeValue(element, "placeholder"), kind == ControlKind::TextArea);
            // Also taken when a text field's placeholder held nothing but line breaks, which were
            // dropped above.
            if (placeholder.IsEmpty())
                return value;
            if (isPlaceholder != nullptr)
                *isPlaceholder = true;
            return placeholder;
        }
        case ControlKind::Button:
        {
            const core::StringView type = element->InputType();
            // Image buttons never look at value. An alt that is present but empty gives an empty
            // label, not the default one.
            if (type.Equals("image"))
                return HasAttribute(element, "alt") ? core::String(AttributeValue(element, "alt")) : core::String("Submit");
            // Presence decides, not content: value="" gives a blank button, and the default words
            // serve only when the attribute is absent.
            if (HasAttribute(element, "value"))
                return NormaliseNewlines(AttributeValue(element, "value"));
            if (type.Equals("submit"))
                return core::String("Submit");
            if (type.Equals("reset"))
                return core::String("Reset");
            return core::String();
        }
        case ControlKind::DropDown:
        {
            core::Array<dom::Element*> selected = SelectedOptions(element);
            // The first selected option is the one shown; with none selected the control is blank.
            return selected.IsEmpty() ? core::String() : OptionLabel(selected[0]);
        }
        case ControlKind::File:
        {
            const core::Array<PickedFile>& files = SelectedFiles(element);
            if (files.IsEmpty())
                return core::String("No file chosen");
            if (files.Count() == 1)
                return core::String(files[0].name.View());
            return core::FormatToString("{0} files", files.Count());
        }
        default:
            return core::String();
        }
    }

    core::StringView FileButtonLabel(const dom::Element* input) noexcept
    {
        return HasAttribute(input, "multiple") ? core::StringView("Choose Files") : core::StringView("Choose File");
    }

    core::String FitTextWithSuffix(layout::TextMeasurer& measurer, core::StringView text, float width,
                                   core::StringView suffix, const style::ComputedStyle& style)
    {
        // Stops at the first prefix too wide, so the work grows with the part that fits, not the line.
        const uint64_t length = text.Length();
        // End of the last prefix that fitted, while end is the one being tried. With characters
        // and suffix 10 wide each and a width of 35, "a" measures 20, "ab" 30 and "abc" 40, so the
        // loop stops with fitted at 2.
        uint64_t fitted = 0;
        uint64_t end = 0;
        core::String candidate;
        while (end < length)
        {
            ++end;
            // Takes the UTF-8 continuation bytes (binary 10xxxxxx) along with their lead byte, so
            // a cut never splits a character: for the bytes C3 A9 end moves by two.
            while (end < length && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
                ++end;
            candidate.Clear();
            candidate += core::StringView(text.Begin(), text.Begin() + end);
            candidate += suffix;
            if (measurer.TextWidth(candidate.View(), style) > width)
                break;
            fitted = end;
        }
        core::String result(core::StringView(text.Begin(), text.Begin() + fitted));
        result += suffix;
        return result;
    }

    core::Array<core::String> SplitLines(core::StringView text)
    {
        core::Array<core::String> lines;
        for (core::StringView line : text.Split('\n'))
            lines.PushBack(core::String(line));
        return lines;
    }
}
