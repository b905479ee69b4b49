#pragma once

// Form-associated elements over the document tree: control categories, the normalised input type,
// activation kinds, form owners and a form's controls, disabled and mutable states, labels, the
// datalist of an input, checkedness with radio groups and the undo of a cancelled click, form reset,
// and the state of select elements and their options. Everything is recomputed from the tree and the
// attributes on every call; only user and script changes live in the element's extra data, which is
// written through Element::EnsureRareData so restyling sees each change. Attribute names match byte
// for byte and the first attribute of a name counts. Nothing here throws except core::OutOfMemory.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::forms
{
    using dom::Element;

    enum class ActivationKind : uint8_t
    {
        None = 0,
        ToggleChecked = 1,
        Submit = 2,
        Reset = 3,
        ChooseFile = 4,
    };

    // What a click did before its event was dispatched, so that a cancelled click can be undone.
    struct ActivationSnapshot
    {
        Element* element = nullptr;
        bool isCheckbox = false;
        bool oldCheckedness = false;
        bool oldIndeterminate = false;
        Element* previouslyCheckedRadio = nullptr;
    };

    // The canonical name of one of the 22 input types ("DATE" gives "date"); "text" for a missing,
    // empty or unknown value. No whitespace is trimmed.
    core::StringView NormaliseInputType(core::StringView typeAttribute) noexcept;

    // The value of the first attribute of the name in any namespace; a null view when absent.
    core::StringView AttributeValue(const Element* element, core::StringView name) noexcept;
    bool HasAttribute(const Element* element, core::StringView name) noexcept;
    // The first element with the id in tree order from the root of from's tree (a shadow root inside
    // shadow trees), the root included; null for none.
    Element* ElementByIdInTree(const dom::Node* from, core::StringView id) noexcept;
    bool IsHTMLInputOfType(const Element* element, core::StringView type) noexcept;

    bool CanBeDisabled(const Element* element) noexcept;
    bool IsListed(const Element* element) noexcept;
    bool IsSubmittable(const Element* element) noexcept;
    bool IsLabelable(const Element* element) noexcept;
    bool IsCheckable(const Element* element) noexcept;
    bool IsSubmitButton(const Element* element) noexcept;
    bool IsDetailsSummary(const Element* element) noexcept;
    // Interactive content: a link, audio and video with controls, button, details, embed, iframe,
    // an img with usemap, an input that is not hidden, label, select and textarea.
    bool IsInteractiveContent(const Element* element) noexcept;
    // The label that a click on the node forwards to its labeled control: the nearest label at
    // or above the node, unless interactive content lies between them (that content keeps the
    // click) or the label labels nothing; null then.
    Element* ForwardingLabel(const dom::Node* node) noexcept;
    bool IsDisabled(const Element* element) noexcept;
    bool IsMutable(const Element* element) noexcept;
    bool IsChecked(const Element* element) noexcept;

    ActivationKind ActivationKindOf(const Element* element) noexcept;
    Element* FormOwner(const Element* element) noexcept;
    core::Array<Element*> ListedElements(const Element* form);
    core::Array<Element*> SubmittableElements(const Element* form);
    Element* LabeledControl(const Element* label) noexcept;
    Element* FirstSummaryChild(const Element* element) noexcept;
    Element* DatalistOf(const Element* input) noexcept;

    void SetChecked(Element* element, bool checked, bool dirty);
    core::Array<Element*> RadioGroupOthers(const Element* element);
    // The radio steps of an insertion, run once the node is in its new parent: a checked radio of the
    // subtree that became connected, or whose form owner the insertion changed, leaves the other
    // radios of its group unchecked; of several in one group the last in tree order stays checked.
    // A freshly parsed document given here settles its groups as its parser's insertions would.
    void RadiosInserted(dom::Node* inserted);
    bool PreActivate(Element* element, ActivationSnapshot& snapshot);
    void CancelActivation(const ActivationSnapshot& snapshot);
    void ResetForm(Element* form);

    // ---- select and option state ----

    // The select's options: option children, and option children of optgroup children.
    core::Array<Element*> SelectOptions(const Element* select);
    Element* OwnerSelect(const Element* option) noexcept;
    bool OwnSelectedness(const Element* option) noexcept;
    // Selectedness after the select's rules (one chosen option in a single select showing one row).
    bool IsSelected(const Element* option);
    // The options whose selectedness after the rules is true, in list order; one pass over the list,
    // so callers that look at every option stay linear.
    core::Array<Element*> SelectedOptions(const Element* select);
    void SetSelected(Element* option, bool selected, bool dirty);
    int32_t SelectedIndex(const Element* select);
    void SetSelectedIndex(Element* select, int32_t index);
    // The "size" attribute as a positive integer (at most 100000), else 4 with "multiple" and 1 without.
    int32_t DisplaySize(const Element* select) noexcept;
    core::String OptionText(const Element* option);
    // The option's descendant text as it stands (script contents left out), appended to out;
    // OptionText is this with its whitespace collapsed.
    void AppendOptionRawText(const Element* option, core::String& out);
    core::String OptionValue(const Element* option);
}
