/*
 * Decides whether an element is in the state a pseudo-class asks for, reading the tree, its
 * attributes, form-control state and the focus, hover, active and target fields of its document at
 * the moment of the call. MatchesElementState switches on the kind and hands the longer cases to
 * the helpers before it. Language and direction come from a walk up the ancestors, which for
 * direction can turn into a walk down through text. A match is not a pure read: validity tests set
 * a flag on the document, hover and active tests add the element to a set there, and content-based
 * direction sets a bit in selectorFlags. Those marks are made before the answer is known, so a
 * false result leaves them too.
 */
#include "browser/css/Selector.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Validation.h"
#include "browser/text/BidiClassTable.h"
#include "browser/text/Utf8Lenient.h"

namespace browser::css
{
    namespace
    {
        // A non-null result tells of presence only: an attribute with an empty value counts, which
        // the tests for required, open, selected and checked rely on. The pointer leads into the
        // element's own attribute array, so it must not be kept across a change to that array.
        const dom::Attribute* FirstStateAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                    return &attribute;
            return nullptr;
        }

        bool IsStateTrimmable(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // The result is a view into the same bytes, so it lives no longer than the text passed in.
        // For text that is all white space the first loop runs to the end, the second stops at
        // once, and the view is empty.
        core::StringView TrimStateValue(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin < end && IsStateTrimmable(*begin))
                ++begin;
            while (end > begin && IsStateTrimmable(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // Lengths are compared first because EqualBytes is given only one of them and would
        // otherwise read past the shorter text.
        bool StateEqualsIgnoringCase(core::StringView a, core::StringView b) noexcept
        {
            return a.Length() == b.Length() && EqualBytes(a.Data(), b.Data(), a.Length(), true);
        }

        // The document an element belongs to across shadow boundaries, or null.
        dom::Document* StateDocumentOf(const dom::Node* node) noexcept
        {
            const dom::Node* root = dom::RootOf(node);
            // RootOf stops at a shadow root, so each turn goes on from the host and climbs one
            // shadow tree further out. A fragment with a templateOwner ends the climb even if it
            // has a host, and an element inside it gets null.
            while (root->nodeType == dom::FragmentNodeType && static_cast<const dom::DocumentFragment*>(root)->host != nullptr &&
                   static_cast<const dom::DocumentFragment*>(root)->templateOwner == nullptr)
                root = dom::RootOf(static_cast<const dom::DocumentFragment*>(root)->host);
            if (root->nodeType != dom::DocumentNodeType)
                return nullptr;
            // The const is dropped because callers write to the document: validityStyles and
            // styleDependencySet are both changed through this pointer.
            return const_cast<dom::Document*>(static_cast<const dom::Document*>(root));
        }

        // Walks the flat tree up from start; true when it reaches target.
        bool FlatTreeWalkReaches(const dom::Element* start, const dom::Element* target)
        {
            const dom::Node* x = start;
            while (x != nullptr)
            {
                // The test comes before the first step up, so start itself counts as reached.
                if (x == target)
                    return true;
                const dom::Node* n = x->parent;
                if (n == nullptr)
                    return false;
                // A child of a shadow host continues at the slot it is assigned to, not at the
                // host, so the slot and its ancestors inside the shadow tree are visited as well.
                // Without a slot x becomes null and the loop ends with false: such a child does
                // not reach its host.
                if (dom::IsElement(n) && static_cast<const dom::Element*>(n)->shadowRoot)
                    x = dom::FindAssignedSlot(x, false);
                else if (n->nodeType == dom::FragmentNodeType && static_cast<const dom::DocumentFragment*>(n)->host != nullptr &&
                         static_cast<const dom::DocumentFragment*>(n)->templateOwner == nullptr)
                    x = static_cast<const dom::DocumentFragment*>(n)->host;
                else
                    x = n;
            }
            return false;
        }

        // Compares element with the focused element, then with the host of each shadow tree around
        // it, going outwards. With an input focused in the shadow tree of a host, both the input
        // and the host give true, while a plain parent of the input gives false.
        bool IsHostOfTreeHolding(const dom::Element* element, const dom::Element* focused) noexcept
        {
            const dom::Node* n = focused;
            while (n != nullptr)
            {
                if (n == element)
                    return true;
                const dom::Node* root = dom::RootOf(n);
                if (root->nodeType != dom::FragmentNodeType)
                    return false;
                // For a fragment that has no host, n becomes null here and the loop ends with
                // false.
                n = static_cast<const dom::DocumentFragment*>(root)->host;
                if (static_cast<const dom::DocumentFragment*>(root)->templateOwner != nullptr)
                    return false;
            }
            return false;
        }

        // A form or fieldset has no validity of its own here: it is invalid as soon as
        // InvalidControls lists one control for it. Other elements are judged by their own
        // validity.
        bool IsInvalidForStyle(const dom::Element* element)
        {
            if (element->IsHTML("form") || element->IsHTML("fieldset"))
                return !forms::InvalidControls(element).IsEmpty();
            return !forms::ComputeValidity(element).Valid();
        }

        bool MatchValidity(PseudoClassKind kind, dom::Element* element)
        {
            // The flag is set before any test on the element, so the document records that
            // validity was asked about even when the element takes no part.
            if (dom::Document* document = StateDocumentOf(element))
                document->validityStyles = 1;
            bool takesPart;
            // Forms and fieldsets take part only in Valid and Invalid. The two user kinds want a
            // control that will be validated and whose userValidity is already nonzero; without
            // rareData that counts as zero.
            if (kind == PseudoClassKind::Valid || kind == PseudoClassKind::Invalid)
                takesPart = element->IsHTML("form") || element->IsHTML("fieldset") || forms::WillValidate(element);
            else
                takesPart = element->rareData && element->rareData->userValidity != 0 && forms::WillValidate(element);
            // An element that takes no part matches neither kind of a pair, so Valid must not be
            // computed as the plain negation of Invalid over all elements.
            if (!takesPart)
                return false;
            const bool invalid = IsInvalidForStyle(element);
            return (kind == PseudoClassKind::Invalid || kind == PseudoClassKind::UserInvalid) ? invalid : !invalid;
        }

        bool MatchRange(PseudoClassKind kind, dom::Element* element)
        {
            if (dom::Document* document = StateDocumentOf(element))
                document->validityStyles = 1;
            if (!element->IsHTML("input") || !forms::HasRangeAndStep(element) || !forms::WillValidate(element))
                return false;
            // With neither a minimum nor a maximum there is no range to be in or out of, and both
            // kinds give false. With a minimum of 5 and no maximum, a value of 3 sets
            // rangeUnderflow and matches OutOfRange, while 7 matches InRange.
            const forms::RangeLimitsResult limits = forms::RangeLimits(element);
            if (!limits.hasMinimum && !limits.hasMaximum)
                return false;
            const forms::Validity validity = forms::ComputeValidity(element);
            const bool outOfRange = validity.rangeUnderflow || validity.rangeOverflow;
            return kind == PseudoClassKind::OutOfRange ? outOfRange : !outOfRange;
        }

        bool MatchHasSlotted(const dom::Element* element)
        {
            if (!element->IsHTML("slot"))
                return false;
            // One slottable is enough, and a text node counts like an element. Only a nested slot
            // that itself flattens to nothing is passed over, so a chain of empty slots gives
            // false.
            for (dom::Node* node : dom::FindSlottables(element))
            {
                if (dom::IsElement(node) && static_cast<dom::Element*>(node)->IsHTML("slot") &&
                    dom::FindFlattenedSlottables(static_cast<dom::Element*>(node)).IsEmpty())
                    continue;
                return true;
            }
            return false;
        }

        bool MatchHeading(const PseudoClass& pseudoClass, const dom::Element* element) noexcept
        {
            // The length is tested before the two characters are read, so shorter names are never
            // indexed. No listed levels means any heading; otherwise the digit is compared as a
            // number, so an h3 with levels 2 and 3 matches through '3' - '0' = 3.
            const core::StringView name = element->localName.View();
            if (!element->IsInHTMLNamespace() || name.Length() != 2 || name[0] != 'h' || name[1] < '1' || name[1] > '6')
                return false;
            if (pseudoClass.levels.IsEmpty())
                return true;
            for (int32_t level : pseudoClass.levels)
                if (level == name[1] - '0')
                    return true;
            return false;
        }
    }

    bool IsLink(const dom::Element* element) noexcept
    {
        const core::StringView name = element->localName.View();
        return (name.Equals("a") || name.Equals("area")) && FirstStateAttribute(element, "href") != nullptr;
    }

    // The nearest element with a language decides, and on one element lang goes before xml:lang.
    // An empty value also ends the search and is returned, so it cuts off an outer language
    // instead of inheriting it. The result is a view into attribute storage and must not outlive a
    // change to that attribute.
    core::StringView ElementLanguage(const dom::Element* element)
    {
        // The ancestors that count are the shadow-including ones: an element in a shadow tree
        // speaks its host's language unless something in the tree says otherwise.
        for (const dom::Node* q = element; q != nullptr && dom::IsElement(q);)
        {
            const dom::Element* e = static_cast<const dom::Element*>(q);
            if (const dom::Attribute* lang = FirstStateAttribute(e, "lang"))
                return lang->value.View();
            if (const dom::Attribute* xmlLang = FirstStateAttribute(e, "xml:lang"))
                return xmlLang->value.View();
            q = q->parent;
            // A shadow root is replaced by its host, so the loop carries on outside the shadow
            // tree. A fragment without a host, or one with a templateOwner, stays in q and ends
            // the loop, as it is not an element.
            if (q != nullptr && q->nodeType == dom::FragmentNodeType)
            {
                const dom::DocumentFragment* fragment = static_cast<const dom::DocumentFragment*>(q);
                if (fragment->host != nullptr && fragment->templateOwner == nullptr)
                    q = fragment->host;
            }
        }
        const dom::Document* document = nullptr;
        {
            const dom::Node* root = dom::RootOf(element);
            while (root->nodeType == dom::FragmentNodeType && static_cast<const dom::DocumentFragment*>(root)->host != nullptr &&
                   static_cast<const dom::DocumentFragment*>(root)->templateOwner == nullptr)
                root = dom::RootOf(static_cast<const dom::DocumentFragment*>(root)->host);
            if (root->nodeType == dom::DocumentNodeType)
                document = static_cast<const dom::Document*>(root);
        }
        // A tree that does not lead up to a document has no default language to fall back on.
        if (document == nullptr)
            return {};
        // The first meta whose http-equiv is content-language decides. If it lacks a content
        // attribute the result is empty and later ones are not tried.
        for (const dom::Element* meta : document->DescendantElementsNamed("meta"))
        {
            const dom::Attribute* httpEquiv = FirstStateAttribute(meta, "http-equiv");
            if (httpEquiv == nullptr || !StateEqualsIgnoringCase(TrimStateValue(httpEquiv->value.View()), "content-language"))
                continue;
            const dom::Attribute* content = FirstStateAttribute(meta, "content");
            if (content == nullptr)
                return {};
            const core::StringView value = content->value.View();
            // Only the part before the first comma is used, then trimmed: " en , fr" gives "en".
            const char* end = value.Begin();
            while (end < value.End() && *end != ',')
                ++end;
            return TrimStateValue(core::StringView(value.Begin(), end));
        }
        return {};
    }

    core::Array<core::StringView> SplitLanguageSubtags(core::StringView text)
    {
        return text.Split('-');
    }

    // Compares subtag by subtag, letting the language hold extra subtags the range does not name.
    // Range "de-DE" matches "de-Latn-DE": "de" equals "de", "Latn" is passed over, "DE" is found.
    // An empty range matches only an empty language, and an empty language matches no other range,
    // not even "*".
    bool MatchesLanguageRange(core::StringView language, core::StringView range)
    {
        if (range.IsEmpty())
            return language.IsEmpty();
        if (language.IsEmpty())
            return false;
        const core::Array<core::StringView> l = SplitLanguageSubtags(language);
        const core::Array<core::StringView> r = SplitLanguageSubtags(range);
        // The first subtag must match in place, with nothing skipped before it; "*" stands for
        // any.
        if (!r[0].Equals("*") && !StateEqualsIgnoringCase(r[0], l[0]))
            return false;
        // The cursor only moves forward, so the range's subtags must turn up in the language in
        // their own order, each using up a separate one.
        uint64_t cursor = 1;
        for (uint64_t i = 1; i < r.Count(); ++i)
        {
            // A later "*" asks for nothing and takes no subtag, since skipping is allowed anyway.
            if (r[i].Equals("*"))
                continue;
            bool satisfied = false;
            while (cursor < l.Count())
            {
                const core::StringView subtag = l[cursor++];
                if (StateEqualsIgnoringCase(subtag, r[i]))
                {
                    satisfied = true;
                    break;
                }
                // A one-character subtag cannot be skipped: range "de-DE" fails on "de-x-DE" at
                // "x". The equality test comes before this one so that a range naming that subtag
                // itself still matches.
                if (subtag.Length() == 1)
                    return false;
            }
            if (!satisfied)
                return false;
        }
        return true;
    }

    // Returns 1 for right-to-left and 0 for left-to-right, judged by the first character in tree
    // order that settles it. Because 0 is also the answer when no character does, found tells the
    // two cases apart.
    uint8_t ContentDirectionality(const dom::Element* element, bool& found) noexcept
    {
        found = false;
        // Iterative walk in tree order, skipping subtrees that decide their own direction.
        const dom::Node* n = element->FirstChild();
        while (n != nullptr)
        {
            bool descend = false;
            if (n->nodeType == dom::TextNodeType)
            {
                const core::StringView data = static_cast<const dom::Text*>(n)->data.View();
                uint64_t i = 0;
                while (i < data.Length())
                {
                    uint32_t length = 1;
                    const uint32_t codePoint = text::DecodeUtf8Lenient(data.Data() + i, data.Length() - i, length);
                    i += length;
                    const uint8_t bidiClass = text::LookupBidiClass(codePoint);
                    // Class 0 settles on left-to-right, classes 1 and 2 on right-to-left.
                    // Characters of other classes are passed over, and the search goes on into
                    // following text nodes.
                    if (bidiClass == 0)
                    {
                        found = true;
                        return 0;
                    }
                    if (bidiClass == 1 || bidiClass == 2)
                    {
                        found = true;
                        return 1;
                    }
                }
            }
            else if (dom::IsElement(n))
            {
                const dom::Element* child = static_cast<const dom::Element*>(n);
                const core::StringView name = child->localName.View();
                bool skip = name.Equals("bdi") || name.Equals("script") || name.Equals("style") || name.Equals("textarea");
                if (const dom::Attribute* dir = FirstStateAttribute(child, "dir"))
                {
                    // Only the three recognised values shut a child's text out of the search; a
                    // child with some other dir value is still read.
                    const core::StringView value = TrimStateValue(dir->value.View());
                    if (StateEqualsIgnoringCase(value, "ltr") || StateEqualsIgnoringCase(value, "rtl") ||
                        StateEqualsIgnoringCase(value, "auto"))
                        skip = true;
                }
                descend = !skip && child->FirstChild() != nullptr;
            }
            if (descend)
            {
                n = n->FirstChild();
                continue;
            }
            // Climbs from a node without a next sibling to the nearest ancestor that has one.
            // Stopping at element matters: without that check the walk would go on into the
            // element's own siblings and read text outside it.
            while (n != nullptr && n != element && n->nextSibling == nullptr)
                n = n->parent;
            if (n == nullptr || n == element)
                break;
            n = n->nextSibling;
        }
        return 0;
    }

    // The nearest dir of rtl, ltr or auto, starting with the element itself, decides, using the
    // same 1 and 0 as ContentDirectionality. If the walk ends without one, the result is 0.
    uint8_t ElementDirectionality(dom::Element* element) noexcept
    {
        for (dom::Node* q = element; q != nullptr && dom::IsElement(q); q = q->parent)
        {
            dom::Element* e = static_cast<dom::Element*>(q);
            if (const dom::Attribute* dir = FirstStateAttribute(e, "dir"))
            {
                const core::StringView value = TrimStateValue(dir->value.View());
                if (StateEqualsIgnoringCase(value, "rtl"))
                    return 1;
                if (StateEqualsIgnoringCase(value, "ltr"))
                    return 0;
                if (StateEqualsIgnoringCase(value, "auto"))
                {
                    // The bit goes on the element whose content is read, which may be an ancestor
                    // of the one asked about. It is set before reading, so it is there even if the
                    // content holds no deciding character; found is then false and the 0 is used
                    // as it is.
                    e->selectorFlags |= 0x0200;
                    bool found = false;
                    return ContentDirectionality(e, found);
                }
            }
            else if (e->localName.View().Equals("bdi"))
            {
                e->selectorFlags |= 0x0200;
                bool found = false;
                return ContentDirectionality(e, found);
            }
        }
        return 0;
    }

    bool IsTextEntryControl(const dom::Element* element) noexcept
    {
        const core::StringView name = element->localName.View();
        if (name.Equals("textarea"))
            return true;
        if (!name.Equals("input"))
            return false;
        const dom::Attribute* type = FirstStateAttribute(element, "type");
        if (type == nullptr)
            return true;
        const core::StringView value = TrimStateValue(type->value.View());
        // The list names the types that are not typed into, so everything else counts as text
        // entry: a missing type, "number", or an unknown word such as "foo".
        for (const char* other : {"checkbox", "radio", "button", "submit", "reset", "image", "file", "hidden", "range", "color"})
            if (StateEqualsIgnoringCase(value, other))
                return false;
        return true;
    }

    bool IsReadWrite(const dom::Element* element) noexcept
    {
        // Text controls are settled here by readonly and the disabled state alone; an editable
        // region around them has no say.
        if (IsTextEntryControl(element))
            return FirstStateAttribute(element, "readonly") == nullptr && !forms::IsDisabled(element);
        for (const dom::Node* q = element; q != nullptr && dom::IsElement(q); q = q->parent)
        {
            const dom::Attribute* editable = FirstStateAttribute(static_cast<const dom::Element*>(q), "contenteditable");
            if (editable == nullptr)
                continue;
            // The nearest contenteditable decides, so "false" inside an editable region gives
            // false instead of looking further up. An attribute without a value means editable.
            const core::StringView value = TrimStateValue(editable->value.View());
            return value.IsEmpty() || StateEqualsIgnoringCase(value, "true") || StateEqualsIgnoringCase(value, "plaintext-only");
        }
        return false;
    }

    // Reads the markup, not the present state: a box that started out checked stays a default
    // choice after it is unticked, whereas Checked then stops matching.
    bool IsDefaultChoice(const dom::Element* element) noexcept
    {
        if (element->IsHTML("option"))
            return FirstStateAttribute(element, "selected") != nullptr;
        return forms::IsCheckable(element) && FirstStateAttribute(element, "checked") != nullptr;
    }

    bool MatchesElementState(const PseudoClass& pseudoClass, dom::Element* element, MatchContext& context)
    {
        switch (pseudoClass.kind)
        {
        // Link and Visited share the links between them: the one link that is the context's
        // visitedSubject matches Visited, and other links match Link. AnyLink ignores the
        // distinction.
        case PseudoClassKind::Link:
            return IsLink(element) && element != context.visitedSubject;
        case PseudoClassKind::Visited:
            return element == context.visitedSubject && IsLink(element);
        case PseudoClassKind::AnyLink:
            return IsLink(element);
        case PseudoClassKind::Lang:
        {
            // The language is looked up once for the whole list, and one matching range is enough.
            // An empty list matches nothing.
            const core::StringView language = ElementLanguage(element);
            for (const core::String& range : pseudoClass.languages)
                if (MatchesLanguageRange(language, range.View()))
                    return true;
            return false;
        }
        case PseudoClassKind::Dir:
            if (pseudoClass.argument.View().Equals("rtl"))
                return ElementDirectionality(element) == 1;
            if (pseudoClass.argument.View().Equals("ltr"))
                return ElementDirectionality(element) == 0;
            return false;
        case PseudoClassKind::Checked:
            if (element->IsHTML("option"))
                return forms::IsSelected(element);
            if (element->IsHTML("input") && (element->InputType().Equals("checkbox") || element->InputType().Equals("radio")))
                return forms::IsChecked(element);
            return false;
        case PseudoClassKind::Disabled:
            return forms::IsDisabled(element);
        // Enabled is more than the negation of Disabled: an element that CanBeDisabled turns down
        // does not match it.
        case PseudoClassKind::Enabled:
            return forms::CanBeDisabled(element) && !forms::IsDisabled(element);
        case PseudoClassKind::Required:
        case PseudoClassKind::Optional:
        {
            // Other elements match neither Required nor Optional, so the name test has to come
            // before the negation.
            const core::StringView name = element->localName.View();
            if (!name.Equals("input") && !name.Equals("select") && !name.Equals("textarea"))
                return false;
            const bool required = FirstStateAttribute(element, "required") != nullptr;
            return pseudoClass.kind == PseudoClassKind::Required ? required : !required;
        }
        case PseudoClassKind::ReadOnly:
            return !IsReadWrite(element);
        case PseudoClassKind::ReadWrite:
            return IsReadWrite(element);
        case PseudoClassKind::Valid:
        case PseudoClassKind::Invalid:
        case PseudoClassKind::UserValid:
        case PseudoClassKind::UserInvalid:
            return MatchValidity(pseudoClass.kind, element);
        case PseudoClassKind::InRange:
        case PseudoClassKind::OutOfRange:
            return MatchRange(pseudoClass.kind, element);
        case PseudoClassKind::PlaceholderShown:
            // The present value counts, so the match ends once the control holds any text.
            return IsTextEntryControl(element) && FirstStateAttribute(element, "placeholder") != nullptr &&
                   forms::ControlValue(element).View().IsEmpty();
        case PseudoClassKind::Default:
            return IsDefaultChoice(element);
        case PseudoClassKind::Indeterminate:
            // A progress element is indeterminate for lack of a value attribute. A checkbox
            // carries a flag in rareData instead, and having no rareData means the flag was not
            // set.
            if (element->localName.View().Equals("progress"))
                return FirstStateAttribute(element, "value") == nullptr;
            return element->localName.View().Equals("input") && element->rareData && element->rareData->indeterminate != 0 &&
                   element->InputType().Equals("checkbox");
        case PseudoClassKind::Defined:
            return element->customElementState == 2 || element->customElementState == 4;
        case PseudoClassKind::Open:
        {
            const core::StringView name = element->localName.View();
            return (name.Equals("details") || name.Equals("dialog")) && FirstStateAttribute(element, "open") != nullptr;
        }
        case PseudoClassKind::PopoverOpen:
            return element->popoverShowing != 0;
        case PseudoClassKind::Modal:
            return element->modal != 0;
        case PseudoClassKind::Heading:
            return MatchHeading(pseudoClass, element);
        case PseudoClassKind::HasSlotted:
            return MatchHasSlotted(element);
        case PseudoClassKind::Focus:
        case PseudoClassKind::FocusVisible:
        case PseudoClassKind::FocusWithin:
        {
            // All three focus kinds need a document with a focused element, so an element in a
            // detached tree fails here.
            const dom::Document* document = StateDocumentOf(element);
            if (document == nullptr || document->focusedElement == nullptr)
                return false;
            const dom::Element* focused = document->focusedElement;
            if (pseudoClass.kind == PseudoClassKind::Focus)
                return IsHostOfTreeHolding(element, focused);
            // A control that takes typed text shows its focus however it was focused (a press, a
            // script's focus()): the flag only tells for the others.
            if (pseudoClass.kind == PseudoClassKind::FocusVisible)
            {
                if (element != focused)
                    return false;
                const forms::ControlKind kind = forms::GetControlKind(element);
                return document->focusVisible != 0 || kind == forms::ControlKind::TextField ||
                       kind == forms::ControlKind::TextArea;
            }
            // The walk goes up from the focused element, so its cost follows the depth of that
            // element and not the size of the subtree being asked about. The focused element
            // itself matches too.
            return FlatTreeWalkReaches(focused, element);
        }
        case PseudoClassKind::Target:
        {
            // The document's own target only: a copy of it, or the element taken out of the
            // document, is not the target there.
            const dom::Document* document = dom::ConnectedDocument(element);
            return document != nullptr && document->targetElement == element;
        }
        case PseudoClassKind::Hover:
        case PseudoClassKind::Active:
        {
            dom::Document* document = StateDocumentOf(element);
            if (document == nullptr)
                return false;
            // Recorded before the hovered or active element is looked at, so elements that do not
            // match now are in the set as well.
            document->styleDependencySet.TryInsert(element);
            const dom::Element* start =
                pseudoClass.kind == PseudoClassKind::Hover ? document->hoveredElement : document->activeElement;
            // The hovered or active element and its flat-tree ancestors match, so a host matches
            // when something slotted or inside its shadow tree is hovered.
            return start != nullptr && FlatTreeWalkReaches(start, element);
        }
        default:
            return false;
        }
    }
}
