/*
 * Works out the state of HTML form controls from the DOM: which form owns a control, what a label
 * points at, and what is disabled, checked or selected. Owners, radio groups and option lists are
 * found by walking the tree on each call, so an answer holds only until the tree or its attributes
 * change. Checkedness and selectedness have two layers: an explicit value in the element's rare
 * data and, while its flag is clear, the "checked" or "selected" attribute. Setters write the
 * explicit layer and turn off rivals in a radio group or single select; ResetForm clears the flags
 * again. PreActivate must run before CancelActivation, which undoes a click from the snapshot it
 * filled.
 */
#include "browser/forms/FormState.h"

#include "browser/css/CssText.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"

#include "core/Format.h"
#include "core/HashMap.h"

namespace browser::dom
{
    // The view points at a string literal of the type table, not at the attribute, so it outlives
    // later attribute changes. An element without a "type" gives "text", whatever kind of element
    // it is, so callers test the element name first.
    core::StringView Element::InputType() const noexcept
    {
        return forms::NormaliseInputType(forms::AttributeValue(this, "type"));
    }
}

namespace browser::forms
{
    namespace
    {
        // NormaliseInputType hands out these exact lowercase spellings, which is why the rest of
        // the code can compare types with a plain case-sensitive Equals. A type missing here would
        // be treated as "text" everywhere.
        const char* const kFormInputTypeNames[22] = {
            "hidden", "text", "search", "tel", "url", "email", "password", "date", "month", "week", "time",
            "datetime-local", "number", "range", "color", "checkbox", "radio", "file", "submit", "image", "reset", "button",
        };

        // Compares the name only and ignores the attribute's namespace; the first match wins. The
        // pointer leads into the element's own attribute list, so don't hold it across a change of
        // attributes.
        const dom::Attribute* FindFormAttribute(const Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                    return &attribute;
            return nullptr;
        }

        // Only an "id" in no namespace counts; an element without one never matches.
        bool FormIdEquals(const dom::Node* node, core::StringView id) noexcept
        {
            if (!dom::IsElement(node))
                return false;
            const Element* element = static_cast<const Element*>(node);
            const dom::Attribute* attribute = element->FindAttribute("id", dom::NoNamespace);
            return attribute != nullptr && attribute->value.View().Equals(id);
        }

        // The first element of the node's tree, in tree order from its root (included), with the id.
        Element* FormTreeElementById(const dom::Node* from, core::StringView id, bool includeRoot) noexcept
        {
            // The walk is bounded by the root and stays in one tree, so ids inside a shadow tree
            // and outside it don't see each other. With includeRoot false the search starts at the
            // node after the root, and a root element that carries the id itself is passed over.
            const dom::Node* root = dom::RootOf(from);
            const dom::Node* node = includeRoot ? root : root->NextInTree(root);
            for (; node != nullptr; node = node->NextInTree(root))
                if (FormIdEquals(node, id))
                    return const_cast<Element*>(static_cast<const Element*>(node));
            return nullptr;
        }

        // Gives null when the parent is not an element, so a climb made with it ends below a
        // document or any other non-element parent.
        Element* ParentElementOf(const dom::Node* node) noexcept
        {
            dom::Node* parent = node->parent;
            return parent != nullptr && dom::IsElement(parent) ? static_cast<Element*>(parent) : nullptr;
        }

        bool IsHTMLNamed(const dom::Node* node, core::StringView name) noexcept
        {
            return node != nullptr && dom::IsElement(node) && static_cast<const Element*>(node)->IsHTML(name);
        }

        // Null when the element has no rare data yet. Readers go through this so that asking a
        // question allocates nothing; writers use EnsureRareData.
        const dom::ElementRareData* FormRareData(const Element* element) noexcept { return element->rareData.Get(); }

        // Collects, in tree order, the elements that pass the test and belong to the form. The
        // whole tree is walked, not just the form's subtree, because a "form" attribute can tie a
        // control to a form it doesn't sit in. The array holds plain pointers that keep nothing
        // alive.
        template <typename Test>
        core::Array<Element*> FormControlsOf(const Element* form, Test test)
        {
            // The owner test of every control, with the form's id lookup done once: a control that
            // names a form belongs to this one exactly when the name is this form's id and this form
            // is the first element of the tree with it. That keeps the walk linear.
            const dom::Attribute* formId = form->FindAttribute("id", dom::NoNamespace);
            // If a div and, after it, this form both have the id "f", the lookup finds the div, so
            // controls with form="f" don't belong to this form. An empty id is ruled out to match
            // FormOwner, which gives no owner for form="".
            const bool formFirstWithId = formId != nullptr && !formId->value.IsEmpty() &&
                                         FormTreeElementById(form, formId->value, false) == form;
            const bool connected = dom::ConnectedDocument(form) != nullptr;
            core::Array<Element*> result;
            const dom::Node* root = dom::RootOf(form);
            for (const dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
            {
                if (!dom::IsElement(node))
                    continue;
                const Element* element = static_cast<const Element*>(node);
                if (!test(element))
                    continue;
                const dom::Attribute* named = FindFormAttribute(element, "form");
                bool owned = false;
                // Form and control share one tree, so the form being connected settles it for the
                // control too. FormOwner is reached only when it will climb the ancestors, never
                // for its id search, which would walk the tree once per control.
                if (named != nullptr && connected)
                    owned = formFirstWithId && named->value.View().Equals(formId->value);
                else
                    owned = FormOwner(element) == form;
                if (owned)
                    result.PushBack(const_cast<Element*>(element));
            }
            return result;
        }

        // The one option a select without "multiple" shows as selected: the last one selected on its
        // own, else in a one-row select the first enabled one.
        const Element* ChosenSingleSelectOption(const Element* select, const core::Array<Element*>& options)
        {
            // Given A selected, B not and C selected, the result is C, even when C is disabled:
            // the enabled test applies only to the fallback.
            const Element* chosen = nullptr;
            for (const Element* candidate : options)
                if (OwnSelectedness(candidate))
                    chosen = candidate;
            // With nothing selected, a one-row select over a disabled A and an enabled B yields B.
            // A taller select, or one whose options are all disabled, yields null.
            if (chosen == nullptr && DisplaySize(select) == 1)
                for (const Element* candidate : options)
                    if (!IsDisabled(candidate))
                        return candidate;
            return chosen;
        }

        bool IsRadioInput(const Element* element) noexcept { return IsHTMLInputOfType(element, "radio"); }

        // Writes an explicit "off" so that a "checked" attribute on the others stops counting, and
        // leaves their checkednessDirty flag as it was. For an element that is no radio button the
        // group is empty and nothing happens.
        void UncheckRadioGroupOthers(const Element* element)
        {
            for (Element* other : RadioGroupOthers(element))
            {
                dom::ElementRareData& data = other->EnsureRareData();
                data.hasExplicitCheckedness = 1;
                data.checkedness = 0;
            }
        }
    }

    core::StringView NormaliseInputType(core::StringView typeAttribute) noexcept
    {
        // The whole value must match apart from ASCII case: "EMAIL" gives "email", while an
        // unknown word or an empty value runs through the table and ends as "text".
        for (const char* name : kFormInputTypeNames)
            if (EqualsIgnoringAsciiCase(typeAttribute, core::StringView(name)))
                return core::StringView(name);
        return core::StringView("text");
    }

    // An absent attribute and an empty one look the same here; use HasAttribute where that
    // matters. The view borrows the attribute's text.
    core::StringView AttributeValue(const Element* element, core::StringView name) noexcept
    {
        const dom::Attribute* attribute = FindFormAttribute(element, name);
        return attribute != nullptr ? attribute->value.View() : core::StringView();
    }

    bool HasAttribute(const Element* element, core::StringView name) noexcept
    {
        return FindFormAttribute(element, name) != nullptr;
    }

    Element* ElementByIdInTree(const dom::Node* from, core::StringView id) noexcept
    {
        return FormTreeElementById(from, id, true);
    }

    bool IsHTMLInputOfType(const Element* element, core::StringView type) noexcept
    {
        return element->IsHTML("input") && element->InputType().Equals(type);
    }

    // Goes by the local name alone. IsDisabled uses it as its first gate, so for other elements a
    // "disabled" attribute or a disabled fieldset has no effect on the answer.
    bool CanBeDisabled(const Element* element) noexcept
    {
        const core::StringView name = element->localName.View();
        return name.Equals("button") || name.Equals("input") || name.Equals("select") || name.Equals("textarea") ||
               name.Equals("optgroup") || name.Equals("option") || name.Equals("fieldset");
    }

    // Image buttons are left out here but not in IsSubmittable, so ListedElements, and with it
    // ResetForm, passes over them while SubmittableElements returns them.
    bool IsListed(const Element* element) noexcept
    {
        if (!element->IsInHTMLNamespace())
            return false;
        const core::StringView name = element->localName.View();
        if (name.Equals("input"))
            return !element->InputType().Equals("image");
        return name.Equals("button") || name.Equals("fieldset") || name.Equals("object") || name.Equals("output") ||
               name.Equals("select") || name.Equals("textarea");
    }

    bool IsSubmittable(const Element* element) noexcept
    {
        if (!element->IsInHTMLNamespace())
            return false;
        const core::StringView name = element->localName.View();
        return name.Equals("button") || name.Equals("input") || name.Equals("select") || name.Equals("textarea");
    }

    // A hidden input doesn't qualify, so a label holding a hidden input followed by a text input
    // is tied to the text input.
    bool IsLabelable(const Element* element) noexcept
    {
        if (!element->IsInHTMLNamespace())
            return false;
        const core::StringView name = element->localName.View();
        if (name.Equals("input"))
            return !element->InputType().Equals("hidden");
        return name.Equals("button") || name.Equals("meter") || name.Equals("output") || name.Equals("progress") ||
               name.Equals("select") || name.Equals("textarea");
    }

    bool IsCheckable(const Element* element) noexcept
    {
        return IsHTMLInputOfType(element, "checkbox") || IsHTMLInputOfType(element, "radio");
    }

    bool IsSubmitButton(const Element* element) noexcept
    {
        if (IsHTMLInputOfType(element, "submit") || IsHTMLInputOfType(element, "image"))
            return true;
        // Leaves the button's type rules to ActivationKindOf, so the two can't disagree: a plain
        // button with no "type" counts, but not once it has "command" or "commandfor".
        return element->IsHTML("button") && ActivationKindOf(element) == ActivationKind::Submit;
    }

    bool IsDetailsSummary(const Element* element) noexcept
    {
        if (!element->IsHTML("summary"))
            return false;
        // Only the first summary child of a details element counts; a second one, or one nested
        // deeper, is an ordinary element here.
        Element* parent = ParentElementOf(element);
        return parent != nullptr && parent->IsHTML("details") && FirstSummaryChild(parent) == element;
    }

    // Some elements qualify only through an attribute: a link needs "href", audio and video need
    // "controls", an image needs "usemap". ForwardingLabel uses this to see whether something
    // between the node and its label takes the click for itself.
    bool IsInteractiveContent(const Element* element) noexcept
    {
        if (element->namespaceId != dom::HTMLNamespace)
            return false;
        const core::StringView name = element->localName.View();
        if (name.Equals("a"))
            return HasAttribute(element, "href");
        if (name.Equals("audio") || name.Equals("video"))
            return HasAttribute(element, "controls");
        if (name.Equals("img"))
            return HasAttribute(element, "usemap");
        if (name.Equals("input"))
            return !element->InputType().Equals("hidden");
        return name.Equals("button") || name.Equals("details") || name.Equals("embed") || name.Equals("iframe") ||
               name.Equals("label") || name.Equals("select") || name.Equals("textarea");
    }

    // Climbs from the node, itself included, to the nearest label. A click on text in a label is
    // forwarded, one on a button inside it is not, since the button was passed on the way up.
    Element* ForwardingLabel(const dom::Node* node) noexcept
    {
        bool passedInteractive = false;
        for (const dom::Node* walk = node; walk != nullptr; walk = walk->parent)
        {
            if (!dom::IsElement(walk))
                continue;
            const Element* element = static_cast<const Element*>(walk);
            // The label test comes before the interactive test because a label is itself
            // interactive content and would otherwise rule itself out. The nearest label decides
            // alone: if it has no control, an outer label isn't tried.
            if (element->IsHTML("label"))
                return passedInteractive || LabeledControl(element) == nullptr ? nullptr : const_cast<Element*>(element);
            passedInteractive = passedInteractive || IsInteractiveContent(element);
        }
        return nullptr;
    }

    // An element is disabled by its own attribute, an option also by a disabled optgroup directly
    // above it, and otherwise by a disabled fieldset at any height.
    bool IsDisabled(const Element* element) noexcept
    {
        if (!CanBeDisabled(element))
            return false;
        if (HasAttribute(element, "disabled"))
            return true;
        if (element->localName.View().Equals("option"))
        {
            Element* parent = ParentElementOf(element);
            if (parent == nullptr)
                return false;
            if (parent->localName.View().Equals("optgroup") && HasAttribute(parent, "disabled"))
                return true;
        }
        // Trails one step behind the ancestor, so at each fieldset it is the fieldset's direct
        // child on the path to the element. The loop step runs on "continue" as well, which keeps
        // the pair in line.
        const dom::Node* child = element;
        for (Element* ancestor = ParentElementOf(element); ancestor != nullptr;
             child = ancestor, ancestor = ParentElementOf(ancestor))
        {
            if (!ancestor->localName.View().Equals("fieldset") || !HasAttribute(ancestor, "disabled"))
                continue;
            // Inside the first legend of a disabled fieldset a control stays enabled by that fieldset.
            const dom::Node* legend = nullptr;
            for (dom::Node* c = ancestor->FirstChild(); c != nullptr; c = c->nextSibling)
                if (dom::IsElement(c) && static_cast<Element*>(c)->localName.View().Equals("legend"))
                {
                    legend = c;
                    break;
                }
            // For an input in the first legend, child is that legend and the climb goes on, since
            // an outer disabled fieldset can still disable the input. In a second legend, or
            // beside the legend, the input is disabled.
            if (legend == nullptr || child != legend)
                return true;
        }
        return false;
    }

    // Being disabled always wins. "readonly" matters only for a textarea and the input types
    // listed below, so a checkbox or a range input that carries it can still be changed.
    bool IsMutable(const Element* element) noexcept
    {
        if (IsDisabled(element))
            return false;
        if (!HasAttribute(element, "readonly"))
            return true;
        if (element->IsHTML("textarea"))
            return false;
        if (!element->IsHTML("input"))
            return true;
        static const char* const readonlyTypes[] = {"text", "search", "url", "tel", "email", "password",
                                                    "date", "month", "week", "time", "datetime-local", "number"};
        const core::StringView type = element->InputType();
        for (const char* name : readonlyTypes)
            if (type.Equals(name))
                return false;
        return true;
    }

    // Once the explicit flag is set the attribute no longer counts: after a user unchecks a box,
    // adding "checked" to it leaves it unchecked until ResetForm clears the flag.
    bool IsChecked(const Element* element) noexcept
    {
        const dom::ElementRareData* data = FormRareData(element);
        if (data != nullptr && data->hasExplicitCheckedness)
            return data->checkedness != 0;
        return HasAttribute(element, "checked");
    }

    ActivationKind ActivationKindOf(const Element* element) noexcept
    {
        if (element->IsHTML("input"))
        {
            const core::StringView type = element->InputType();
            if (type.Equals("checkbox") || type.Equals("radio"))
                return ActivationKind::ToggleChecked;
            if (type.Equals("submit") || type.Equals("image"))
                return ActivationKind::Submit;
            if (type.Equals("reset"))
                return ActivationKind::Reset;
            if (type.Equals("file"))
                return ActivationKind::ChooseFile;
            return ActivationKind::None;
        }
        if (element->IsHTML("button"))
        {
            // Reads the raw attribute, since InputType would turn a missing or unknown type into
            // "text". An unknown value such as "foo" matches none of the three tests and falls
            // through to the default, as a missing one does.
            const dom::Attribute* type = FindFormAttribute(element, "type");
            if (type != nullptr)
            {
                if (EqualsIgnoringAsciiCase(type->value, "reset"))
                    return ActivationKind::Reset;
                if (EqualsIgnoringAsciiCase(type->value, "button"))
                    return ActivationKind::None;
                if (EqualsIgnoringAsciiCase(type->value, "submit"))
                    return ActivationKind::Submit;
            }
            // Reached only without a recognised type, so an explicit type="submit" still submits
            // when a command attribute is present.
            if (HasAttribute(element, "command") || HasAttribute(element, "commandfor"))
                return ActivationKind::None;
            return ActivationKind::Submit;
        }
        return ActivationKind::None;
    }

    // In a connected element the "form" attribute has the last word: if it is empty or names no
    // form, the result is null, even inside a form. A disconnected element ignores the attribute
    // and takes its nearest form ancestor.
    Element* FormOwner(const Element* element) noexcept
    {
        const dom::Attribute* formAttribute = FindFormAttribute(element, "form");
        if (formAttribute != nullptr && dom::ConnectedDocument(element) != nullptr)
        {
            if (formAttribute->value.IsEmpty())
                return nullptr;
            // Only the first element with the id is looked at. If that is a div, a form with the
            // same id further on is not found.
            Element* found = FormTreeElementById(element, formAttribute->value, false);
            return found != nullptr && found->IsHTML("form") ? found : nullptr;
        }
        for (Element* ancestor = ParentElementOf(element); ancestor != nullptr; ancestor = ParentElementOf(ancestor))
            if (ancestor->IsHTML("form"))
                return ancestor;
        return nullptr;
    }

    core::Array<Element*> ListedElements(const Element* form)
    {
        return FormControlsOf(form, [](const Element* e) { return IsListed(e); });
    }

    core::Array<Element*> SubmittableElements(const Element* form)
    {
        return FormControlsOf(form, [](const Element* e) { return IsSubmittable(e); });
    }

    Element* LabeledControl(const Element* label) noexcept
    {
        // A "for" attribute settles the matter by itself. When its id is not found, or belongs to
        // an element that can't be labelled, the label has no control, and its descendants aren't
        // searched.
        const dom::Attribute* forAttribute = FindFormAttribute(label, "for");
        if (forAttribute != nullptr)
        {
            Element* found = FormTreeElementById(label, forAttribute->value, true);
            return found != nullptr && IsLabelable(found) ? found : nullptr;
        }
        for (const dom::Node* node = label->NextInTree(label); node != nullptr; node = node->NextInTree(label))
            if (dom::IsElement(node) && IsLabelable(static_cast<const Element*>(node)))
                return const_cast<Element*>(static_cast<const Element*>(node));
        return nullptr;
    }

    Element* FirstSummaryChild(const Element* element) noexcept
    {
        for (dom::Node* child = element->FirstChild(); child != nullptr; child = child->nextSibling)
            if (IsHTMLNamed(child, "summary"))
                return static_cast<Element*>(child);
        return nullptr;
    }

    // A "list" attribute counts only on the types below, so a password or checkbox input gets
    // null. The first element with the id must itself be a datalist; there is no search for a
    // later one.
    Element* DatalistOf(const Element* input) noexcept
    {
        if (!input->IsHTML("input"))
            return nullptr;
        static const char* const listTypes[] = {"text", "search", "url", "tel", "email", "date", "month",
                                                "week", "time", "datetime-local", "number", "range", "color"};
        const core::StringView type = input->InputType();
        bool takesList = false;
        for (const char* name : listTypes)
            takesList = takesList || type.Equals(name);
        const dom::Attribute* list = FindFormAttribute(input, "list");
        if (!takesList || list == nullptr || list->value.IsEmpty())
            return nullptr;
        Element* found = FormTreeElementById(input, list->value, true);
        return found != nullptr && found->IsHTML("datalist") ? found : nullptr;
    }

    // The dirty flag is only ever raised here, so passing false keeps a flag set earlier;
    // ResetForm is what clears it.
    void SetChecked(Element* element, bool checked, bool dirty)
    {
        dom::ElementRareData& data = element->EnsureRareData();
        data.hasExplicitCheckedness = 1;
        data.checkedness = checked ? 1 : 0;
        if (dirty)
            data.checkednessDirty = 1;
        // Unchecking touches only the element itself, so a radio group can end up with nothing
        // checked. For a checkbox the call finds no group and changes nothing.
        if (checked)
            UncheckRadioGroupOthers(element);
    }

    namespace
    {
        // The other radio buttons of the group the element's name and form owner make, whatever
        // the element's own type is now.
        core::Array<Element*> RadioGroupOthersByName(const Element* element)
        {
            // A missing or empty name means the radio button stands alone, so the result is empty
            // and checking it unchecks nothing else.
            core::Array<Element*> result;
            const dom::Attribute* name = FindFormAttribute(element, "name");
            if (name == nullptr || name->value.IsEmpty())
                return result;
            // Null is a valid owner to compare: radio buttons of the same name outside any form
            // make one group within their tree. The same name in two different forms gives two
            // separate groups.
            const Element* owner = FormOwner(element);
            const dom::Node* root = dom::RootOf(element);
            for (const dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
            {
                if (node == element || !dom::IsElement(node))
                    continue;
                const Element* other = static_cast<const Element*>(node);
                if (!IsRadioInput(other))
                    continue;
                const dom::Attribute* otherName = FindFormAttribute(other, "name");
                if (otherName != nullptr && otherName->value.View().Equals(name->value) && FormOwner(other) == owner)
                    result.PushBack(const_cast<Element*>(other));
            }
            return result;
        }
    }

    core::Array<Element*> RadioGroupOthers(const Element* element)
    {
        // This type test is the only difference from RadioGroupOthersByName, which
        // CancelActivation calls directly because the element may no longer be a radio button by
        // then.
        if (!IsRadioInput(element))
            return core::Array<Element*>();
        return RadioGroupOthersByName(element);
    }

    namespace
    {
        // Tells a radio's group apart from every other: its tree, its form owner and its name.
        core::String RadioGroupKey(const dom::Node* root, const Element* owner, core::StringView name)
        {
            core::String key;
            // The name goes last because it is free text. The two parts before it are numbers
            // without a slash, so a name containing "/" can't make two different groups share a
            // key. The addresses mean something only while the nodes live, so keys must not be
            // kept.
            core::Format(key, "{0x}/{1x}/", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(root)),
                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)));
            key.AppendView(name);
            return key;
        }

        // An entry of the explicit stack that RadiosInserted walks with. The flag travels down
        // with the nodes, which spares a climb to find out what lies above each one.
        struct PendingRadioNode
        {
            dom::Node* node;
            bool belowForm; // a form of the inserted subtree lies between the node and the subtree's top
        };
    }

    // Call it once the subtree is linked to its parent, because connection, tree root and form
    // owner are all read through the parents. Outcome for a connected subtree: with A already
    // checked and B, then C, arriving checked in the same group, C stays checked while A and B are
    // turned off.
    void RadiosInserted(dom::Node* inserted)
    {
        // The checked radios that joined a group: all of them when the subtree became connected
        // (shadow trees included), else those whose owner is now a form above the subtree. Later
        // ones replace earlier ones of their group, as if they had joined one after another.
        // Most insertions are of leaves: text, and elements that are neither radios nor hosts.
        if (inserted->children.IsEmpty() &&
            (!dom::IsElement(inserted) || (!IsRadioInput(static_cast<const Element*>(inserted)) &&
                                           !static_cast<const Element*>(inserted)->shadowRoot)))
            return;
        const bool connected = dom::ConnectedDocument(inserted) != nullptr;
        // Outside the document only a form above the subtree gives its radios a new owner. The
        // climb to it goes one ancestor per node walked, and whichever of the two ends first
        // without a find ends the search: a chain built from its leaf up, or from its top down,
        // costs each insertion the smaller of its depth and its subtree.
        const Element* climb = connected ? nullptr : ParentElementOf(inserted);
        bool climbing = !connected;
        bool formAbove = false;
        // Takes one step of the climb per call. It stops either at a form, setting formAbove, or
        // past the last ancestor, leaving it false; further calls then do nothing.
        const auto climbOne = [&climb, &climbing, &formAbove]() {
            if (!climbing)
                return;
            if (climb == nullptr || climb->IsHTML("form"))
            {
                formAbove = climb != nullptr;
                climbing = false;
                return;
            }
            climb = ParentElementOf(climb);
        };
        core::Array<Element*> joined;
        core::Array<PendingRadioNode> pending;
        pending.PushBack(PendingRadioNode{inserted, false});
        while (!pending.IsEmpty())
        {
            climbOne();
            // The climb has run out without meeting a form, so no radio button got a new owner and
            // the rest of the subtree needn't be walked.
            if (!connected && !climbing && !formAbove)
                return;
            // Taken by value, since removing the entry and pushing children both change the array
            // it lies in.
            const PendingRadioNode current = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (!dom::IsElement(current.node))
            {
                // Pushed last to first, so that the first child is popped first and the walk keeps
                // tree order. The joined list depends on it, because the later radio button of a
                // group wins. The index is tested before it is lowered, so an empty list ends at
                // once.
                for (uint64_t i = current.node->children.Count(); i-- > 0;)
                    pending.PushBack(PendingRadioNode{current.node->children[i].Get(), current.belowForm});
                continue;
            }
            Element* element = static_cast<Element*>(current.node);
            const dom::Attribute* name = FindFormAttribute(element, "name");
            // In a disconnected subtree, a radio button below a form of that subtree already had
            // that form as owner before the insertion. Its group hasn't changed, so it is left
            // out.
            if (IsRadioInput(element) && name != nullptr && !name->value.IsEmpty() && IsChecked(element) &&
                (connected || !current.belowForm))
                joined.PushBack(element);
            const bool belowForm = current.belowForm || element->IsHTML("form");
            for (uint64_t i = element->children.Count(); i-- > 0;)
                pending.PushBack(PendingRadioNode{element->children[i].Get(), belowForm});
            // Only a connected subtree's shadow trees join groups: their forms own nothing outside.
            if (connected && element->shadowRoot)
                pending.PushBack(PendingRadioNode{element->shadowRoot.Get(), true});
        }
        // Leaves before any whole tree is scanned, so a subtree without checked, named radio
        // buttons costs no more than its own walk.
        if (joined.IsEmpty())
            return;
        // The subtree ran out before the climb did. There are now radio buttons to settle, so the
        // climb has to be finished to learn whether a form stands above them.
        while (climbing)
            climbOne();
        if (!connected && !formAbove)
            return;
        // Maps each group to the radio button that keeps its check. InsertOrAssign overwrites, so
        // the last of a group in the joined list remains. The name lookup below can't give null,
        // because only radio buttons with a name were collected.
        core::HashMap<core::String, Element*> winners;
        core::HashSet<const dom::Node*> roots;
        for (Element* element : joined)
        {
            const dom::Node* root = dom::RootOf(element);
            winners.InsertOrAssign(
                RadioGroupKey(root, FormOwner(element), FindFormAttribute(element, "name")->value.View()), element);
            roots.TryInsert(root);
        }
        // Walks each affected tree once, however many radio buttons joined it. There can be
        // several trees, since radio buttons found in shadow trees have roots of their own.
        for (const auto& entry : roots)
            for (const dom::Node *root = entry.key, *node = root; node != nullptr; node = node->NextInTree(root))
            {
                if (!dom::IsElement(node))
                    continue;
                Element* other = const_cast<Element*>(static_cast<const Element*>(node));
                const dom::Attribute* name = IsRadioInput(other) ? FindFormAttribute(other, "name") : nullptr;
                if (name == nullptr || name->value.IsEmpty() || !IsChecked(other))
                    continue;
                // Groups that nothing joined have no entry and are left alone. In the others, each
                // checked radio button but the winner loses its check; the winner is checked
                // already and needs no write.
                Element* const* winner = winners.Find(RadioGroupKey(root, FormOwner(other), name->value.View()));
                if (winner != nullptr && *winner != other)
                {
                    dom::ElementRareData& data = other->EnsureRareData();
                    data.hasExplicitCheckedness = 1;
                    data.checkedness = 0;
                }
            }
    }

    // Applies the click's change at once and records how to undo it. For an element that can't be
    // checked or is disabled it returns false and leaves the snapshot unwritten.
    bool PreActivate(Element* element, ActivationSnapshot& snapshot)
    {
        if (!IsCheckable(element) || IsDisabled(element))
            return false;
        const dom::ElementRareData* data = FormRareData(element);
        snapshot.element = element;
        snapshot.isCheckbox = element->InputType().Equals("checkbox");
        // The old state must be read before SetChecked runs below, or the snapshot would hold the
        // new state and a cancel would restore nothing.
        snapshot.oldCheckedness = IsChecked(element);
        snapshot.oldIndeterminate = data != nullptr && data->indeterminate != 0;
        snapshot.previouslyCheckedRadio = nullptr;
        if (snapshot.isCheckbox)
        {
            // The click flips the state and clears indeterminate as well: a checkbox that was
            // unchecked and indeterminate becomes checked and plain. Both old values are in the
            // snapshot.
            SetChecked(element, !snapshot.oldCheckedness, true);
            element->EnsureRareData().indeterminate = 0;
            return true;
        }
        // The group in tree order, the clicked radio included, gives the previously checked one.
        core::Array<Element*> others = RadioGroupOthers(element);
        const dom::Node* root = dom::RootOf(element);
        for (const dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
        {
            if (!dom::IsElement(node))
                continue;
            Element* candidate = const_cast<Element*>(static_cast<const Element*>(node));
            bool inGroup = candidate == element;
            for (Element* other : others)
                inGroup = inGroup || other == candidate;
            // The first checked member in tree order is taken. That may be the clicked radio
            // button itself, a case CancelActivation tests for.
            if (inGroup && IsChecked(candidate))
            {
                snapshot.previouslyCheckedRadio = candidate;
                break;
            }
        }
        // Has to come after the search above, because checking this one turns off the others and
        // the previous choice could no longer be told.
        SetChecked(element, true, true);
        return true;
    }

    // Puts back what PreActivate changed, but the dirty flag stays raised, as every SetChecked
    // call here passes true.
    void CancelActivation(const ActivationSnapshot& snapshot)
    {
        Element* element = snapshot.element;
        if (element == nullptr)
            return;
        if (snapshot.isCheckbox)
        {
            SetChecked(element, snapshot.oldCheckedness, true);
            element->EnsureRareData().indeterminate = snapshot.oldIndeterminate ? 1 : 0;
            return;
        }
        // A radio button that was checked before the click stays checked, so nothing is written.
        if (snapshot.oldCheckedness)
            return;
        // The group is the one the clicked radio belonged to, also when a listener changed its type
        // meanwhile: the radio checked before the click gets its checkedness back.
        Element* previous = snapshot.previouslyCheckedRadio;
        SetChecked(element, false, true);
        // The earlier choice is restored only if it is still in the group, since a listener may
        // have renamed, moved or removed it. Until it turns up in the walk of the tree, its
        // pointer is only compared, not followed.
        if (previous != nullptr && previous != element)
            for (Element* other : RadioGroupOthersByName(element))
                if (other == previous)
                {
                    // Goes through SetChecked so that any other member checked in the meantime is
                    // turned off as well.
                    SetChecked(previous, true, true);
                    return;
                }
    }

    void ResetForm(Element* form)
    {
        for (Element* element : ListedElements(form))
        {
            // Without rare data there is no explicit state to drop, so none is allocated just to
            // be cleared.
            if (element->rareData)
            {
                dom::ElementRareData& data = element->EnsureRareData();
                data.valueDirty = 0;
                data.value = core::String();
                data.editedByUser = 0;
                data.userValidity = 0;
                // Clearing the flag is enough: the old checkedness value stays in place but is
                // ignored, and IsChecked goes back to the "checked" attribute.
                data.hasExplicitCheckedness = 0;
                data.checkednessDirty = 0;
                // The version moves only when files were really dropped, so resetting an empty
                // file input doesn't look like a change.
                if (!data.selectedFiles.IsEmpty())
                {
                    data.selectedFiles = core::Array<PickedFile>();
                    ++data.filesVersion;
                }
            }
            // Options are not listed elements, so the outer loop never meets them and they have to
            // be reached through their select. With the flag cleared, the "selected" attribute
            // decides again.
            if (element->IsHTML("select"))
                for (Element* option : SelectOptions(element))
                    if (option->rareData)
                    {
                        dom::ElementRareData& data = option->EnsureRareData();
                        data.hasExplicitSelectedness = 0;
                        data.selectednessDirty = 0;
                    }
        }
    }

    // ---- select and option state ----

    core::Array<Element*> SelectOptions(const Element* select)
    {
        // Takes options that are direct children of the select or of an optgroup directly in it;
        // deeper ones are not found. Positions in this list are the indices that SelectedIndex and
        // SetSelectedIndex work with.
        core::Array<Element*> options;
        for (dom::Node* child = select->FirstChild(); child != nullptr; child = child->nextSibling)
        {
            if (IsHTMLNamed(child, "option"))
                options.PushBack(static_cast<Element*>(child));
            else if (IsHTMLNamed(child, "optgroup"))
                for (dom::Node* inner = child->FirstChild(); inner != nullptr; inner = inner->nextSibling)
                    if (IsHTMLNamed(inner, "option"))
                        options.PushBack(static_cast<Element*>(inner));
        }
        return options;
    }

    Element* OwnerSelect(const Element* option) noexcept
    {
        // Mirrors SelectOptions by stepping over at most one optgroup. If one of the two accepted
        // a deeper nesting and the other didn't, an option could have a select that doesn't list
        // it.
        Element* parent = ParentElementOf(option);
        if (parent != nullptr && parent->IsHTML("optgroup"))
            parent = ParentElementOf(parent);
        return parent != nullptr && parent->IsHTML("select") ? parent : nullptr;
    }

    // This is the option's own state, not what the select shows. In a single select two options
    // may both answer true here, while IsSelected is true only for the last of them.
    bool OwnSelectedness(const Element* option) noexcept
    {
        const dom::ElementRareData* data = FormRareData(option);
        if (data != nullptr && data->hasExplicitSelectedness)
            return data->selectedness != 0;
        return HasAttribute(option, "selected");
    }

    // For a single select the full option list is built on each call, so asking every option in
    // turn costs quadratic time; SelectedOptions answers for all of them at once.
    bool IsSelected(const Element* option)
    {
        const Element* select = OwnerSelect(option);
        if (select == nullptr || HasAttribute(select, "multiple"))
            return OwnSelectedness(option);
        return ChosenSingleSelectOption(select, SelectOptions(select)) == option;
    }

    core::Array<Element*> SelectedOptions(const Element* select)
    {
        core::Array<Element*> options = SelectOptions(select);
        core::Array<Element*> selected;
        if (HasAttribute(select, "multiple"))
        {
            for (Element* option : options)
                if (OwnSelectedness(option))
                    selected.PushBack(option);
            return selected;
        }
        // A single select gives one option or none, and the one may be the fallback that no
        // attribute or user chose.
        if (const Element* chosen = ChosenSingleSelectOption(select, options))
            selected.PushBack(const_cast<Element*>(chosen));
        return selected;
    }

    void SetSelected(Element* option, bool selected, bool dirty)
    {
        dom::ElementRareData& data = option->EnsureRareData();
        data.hasExplicitSelectedness = 1;
        data.selectedness = selected ? 1 : 0;
        if (dirty)
            data.selectednessDirty = 1;
        const Element* select = OwnerSelect(option);
        // Turning an option off stops here without naming a successor. In a one-row select of
        // enabled options A and B, unselecting B makes A show through the fallback in
        // ChosenSingleSelectOption.
        if (!selected || select == nullptr || HasAttribute(select, "multiple"))
            return;
        // The rivals must be turned off explicitly because the last selected option wins. With A
        // plain and B carrying "selected", choosing A alone would still show B.
        for (Element* other : SelectOptions(select))
        {
            // One already explicitly unselected stays as it is: reporting it as changed would restyle
            // every option of a long list on each choice.
            const dom::ElementRareData* known = other->rareData.Get();
            if (other == option || (known != nullptr && known->hasExplicitSelectedness != 0 && known->selectedness == 0))
                continue;
            dom::ElementRareData& otherData = other->EnsureRareData();
            otherData.hasExplicitSelectedness = 1;
            otherData.selectedness = 0;
        }
    }

    // With several options selected, the first in list order gives the index; -1 means that none
    // is selected.
    int32_t SelectedIndex(const Element* select)
    {
        core::Array<Element*> selected = SelectedOptions(select);
        if (selected.IsEmpty())
            return -1;
        core::Array<Element*> options = SelectOptions(select);
        // The bound on i keeps the cast to a signed 32-bit number in range.
        for (uint64_t i = 0; i < options.Count() && i <= INT32_MAX; ++i)
            if (options[i] == selected[0])
                return static_cast<int32_t>(i);
        return -1;
    }

    // Writes every option, in a "multiple" select too, so at most one is left selected on its own.
    // A negative index or one past the end matches no option and turns them all off. Only the
    // chosen option is marked dirty.
    void SetSelectedIndex(Element* select, int32_t index)
    {
        core::Array<Element*> options = SelectOptions(select);
        for (uint64_t i = 0; i < options.Count(); ++i)
        {
            dom::ElementRareData& data = options[i]->EnsureRareData();
            // The sign is tested first, because -1 cast to an unsigned type would become a huge
            // number instead of staying negative.
            const bool chosen = index >= 0 && static_cast<uint64_t>(index) == i;
            data.hasExplicitSelectedness = 1;
            data.selectedness = chosen ? 1 : 0;
            if (chosen)
                data.selectednessDirty = 1;
        }
    }

    int32_t DisplaySize(const Element* select) noexcept
    {
        // One reading of "size" everywhere, the one the control kinds use, so that the drawn kind of
        // a select and its selectedness rules always agree.
        return select->PositiveIntegerAttribute("size", HasAttribute(select, "multiple") ? 4 : 1);
    }

    // Appends to what joined already holds and keeps white space as it is; OptionText tidies it
    // afterwards. The walk follows the node links in a loop instead of recursing, so deep nesting
    // doesn't use up the stack.
    void AppendOptionRawText(const Element* option, core::String& joined)
    {
        const dom::Node* node = option->FirstChild();
        while (node != nullptr)
        {
            bool descend = true;
            if (node->nodeType == dom::TextNodeType)
                dom::AppendGrowing(joined, static_cast<const dom::Text*>(node)->data.View());
            else if (dom::IsElement(node))
            {
                const Element* element = static_cast<const Element*>(node);
                // A script's whole subtree is skipped, but only in the HTML and SVG namespaces; an
                // element named "script" in another namespace gives its text like any other.
                if (element->localName.View().Equals("script") &&
                    (element->namespaceId == dom::HTMLNamespace || element->namespaceId == dom::SVGNamespace))
                    descend = false;
            }
            if (descend && node->FirstChild() != nullptr)
            {
                node = node->FirstChild();
                continue;
            }
            // Climbs to the nearest node that still has a next sibling. It must stop at the option
            // itself, whose siblings are other options and would add their text to this one.
            while (node != nullptr && node != option && node->nextSibling == nullptr)
                node = node->parent;
            if (node == nullptr || node == option)
                break;
            node = node->nextSibling;
        }
    }

    // Trims the ends and turns each inner run of white space into one space, so text with line
    // breaks and indents around "New" and "York" becomes "New York". Only the five ASCII
    // characters tested below count as space; a no-break space is kept.
    core::String OptionText(const Element* option)
    {
        core::String joined;
        AppendOptionRawText(option, joined);
        auto space = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
        // Most option texts are already collapsed (single spaces between words, none at the ends):
        // then the joined text is the answer, without building it again byte by byte.
        bool collapsed = joined.IsEmpty() || !space(joined[joined.Length() - 1]);
        // Starting as if after a space makes a leading space fail the test. "a b" passes, "a  b"
        // fails at its second space, and a single tab or line break fails too, since it has to
        // become a space.
        bool afterSpace = true;
        for (uint64_t i = 0; collapsed && i < joined.Length(); ++i)
        {
            const char c = joined[i];
            if (space(c))
                collapsed = c == ' ' && !afterSpace;
            afterSpace = space(c);
        }
        if (collapsed)
            return joined;
        core::String text;
        bool pendingSpace = false;
        for (char c : joined.View())
        {
            if (space(c))
            {
                // A run of white space is only noted here and written before the next visible
                // character. Leading runs are dropped because the text is still empty, trailing
                // ones because no character follows.
                pendingSpace = !text.IsEmpty();
                continue;
            }
            if (pendingSpace)
                dom::AppendByte(text, ' ');
            pendingSpace = false;
            dom::AppendByte(text, c);
        }
        return text;
    }

    core::String OptionValue(const Element* option)
    {
        const dom::Attribute* value = option->FindAttribute("value", dom::NoNamespace);
        // A "value" attribute counts even when empty: value="" gives an empty string, not the
        // option's text. The text is used only when the attribute is absent.
        if (value != nullptr)
            return core::String(value->value.View());
        return OptionText(option);
    }
}
