// The wrappers of form and select elements, whose own properties reach into the element's controls
// and options, and the factory that picks every node's wrapper class.
//
// A form answers its controls by index and by id or name (a RadioNodeList when several match, an
// img of the form when no control does); a name read once keeps giving its element while the
// element stays with the form (the past names map). A select answers its options by index and
// takes option assignments through the engine's option steps. Both lists are computed afresh on
// every operation, so nothing here can go stale.

#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/media/MediaElementBindings.h" // ---- media elements
#include "browser/scripting/media/TextTrackBindings.h" // ---- text tracks
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "core/HashMap.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace form_wrapper_impl
    {
        namespace
        {
            // The symbol test comes first, so ArrayIndex() is asked of string keys alone. A key
            // such as "12" counts as an index, while "length" yields the NotAnArrayIndex sentinel.
            bool IsIndex(javascript::PrimitiveString* key) noexcept
            {
                return !key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex;
            }

            // Starts at the parent, so a form passed in is not its own ancestor, and ends with
            // null at the first parent that is not an element. With nested forms the innermost one
            // wins, so an img inside it does not count for the outer form.
            dom::Element* NearestFormAncestor(const dom::Node* node) noexcept
            {
                for (dom::Node* ancestor = node->parent; ancestor != nullptr && dom::IsElement(ancestor);
                     ancestor = ancestor->parent)
                    if (static_cast<dom::Element*>(ancestor)->IsHTML("form"))
                        return static_cast<dom::Element*>(ancestor);
                return nullptr;
            }

            // The element still counts as the form's: its form owner, or an img inside it.
            bool IsAssociatedWith(const dom::Element* element, const dom::Element* form) noexcept
            {
                if (forms::FormOwner(element) == form)
                    return true;
                // For an img that FormOwner does not tie to the form, ancestry alone decides.
                // Moving it out of the form therefore ends the association at the next lookup,
                // with no bookkeeping.
                return element->IsHTML("img") && NearestFormAncestor(element) == form;
            }

            // One entry of the past names map. It holds the wrapper value rather than the node, so
            // the element has to be fetched back with NodeOfValue and the value has to be visited
            // by FormWrapper::Trace.
            struct PastName
            {
                core::String name;
                javascript::Value value;
            };

            // Resolves a string key in a fixed order: index into the controls, property stored on
            // the wrapper, then the named getter. The overrides must agree on that order, or a key
            // could be listed yet unreadable, or deletable yet still present.
            class FormWrapper final : public NodeWrapper
            {
            public:
                FormWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node,
                            ScriptEngine& owner)
                    : NodeWrapper(runtime, prototype, node), engine(owner)
                {
                    MarkExotic();
                }

                ~FormWrapper() override = default;

                // Both tables hold script values that the base class does not know of. Another
                // field holding a Value would need a visit here and a release in Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    NodeWrapper::Trace(visitor);
                    for (const PastName& entry : pastNames)
                        if (entry.value.IsObject())
                            visitor.VisitCell(entry.value.AsCell());
                    for (auto it = radioLists.begin(); it != radioLists.end(); ++it)
                        if (it->value.IsObject())
                            visitor.VisitCell(it->value.AsCell());
                }

                void Clear() noexcept override
                {
                    NodeWrapper::Clear();
                    // One by one: each release may free cells.
                    while (!pastNames.IsEmpty())
                    {
                        // The value is moved into a local, and the array entry is removed before
                        // that local is destroyed at the end of the block. Whatever the release
                        // sets off then finds pastNames already without the entry.
                        javascript::Value doomed(
                            static_cast<javascript::Value&&>(pastNames[pastNames.Count() - 1].value));
                        pastNames.RemoveAt(pastNames.Count() - 1);
                    }
                    // The map's values are first moved to a local array, so the map is cleared
                    // while it holds only emptied values. The real releases follow in the loop
                    // below, when radioLists no longer refers to any of them.
                    core::Array<javascript::Value> lists;
                    for (auto it = radioLists.begin(); it != radioLists.end(); ++it)
                        lists.PushBack(static_cast<javascript::Value&&>(it->value));
                    radioLists.Clear();
                    while (!lists.IsEmpty())
                    {
                        javascript::Value doomed(static_cast<javascript::Value&&>(lists[lists.Count() - 1]));
                        lists.RemoveAt(lists.Count() - 1);
                    }
                }

                // Each cached RadioNodeList is created with this wrapper as its owner value, so
                // wrapper and list refer to each other. The lists' references back are added to
                // the base class's count; another cache of such collections would have to be
                // counted here too.
                uint64_t ReferencesFromOwnCollections() const noexcept override
                {
                    uint64_t count = NodeWrapper::ReferencesFromOwnCollections();
                    for (auto it = radioLists.begin(); it != radioLists.end(); ++it)
                        count += CollectionSelfReferences(it->value, this);
                    return count;
                }

                bool MayHaveIndexedProperties() override { return true; }
                // Any string can turn out to be the id or name of a control, so no key can be
                // ruled out beforehand. Symbols are sorted out in the overrides themselves.
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                // Null when the wrapper has no node or the node is not an element. The property
                // overrides then fall back to plain NodeWrapper behaviour.
                dom::Element* Form() const noexcept
                {
                    return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
                }

                // The form's controls, kept while the document holding the form is unchanged (its
                // mutation count has not moved); a form outside a document walks every time.
                const core::Array<dom::Element*>& Controls(dom::Element* form)
                {
                    // The null test matters: a detached form gives null, which would otherwise
                    // equal the initial m_controlsDocument and pass an empty list off as current.
                    // The returned reference is to a member that a later call may overwrite, so
                    // code that keeps the list across other work should copy it.
                    dom::Document* document = dom::ConnectedDocument(form);
                    if (document != nullptr && document == m_controlsDocument &&
                        document->mutationCount == m_controlsCount)
                        return m_controls;
                    m_controls = forms::ListedElements(form);
                    m_controlsDocument = document;
                    m_controlsCount = document != nullptr ? document->mutationCount : 0;
                    return m_controls;
                }

                // With three controls, key "1" gives the wrapper of controls[1], while "3" goes to
                // the base class. A key such as "user" gives a property stored under that name if
                // there is one, otherwise the named item.
                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    using Attribute = javascript::PropertyAttribute;
                    dom::Element* form = Form();
                    if (form == nullptr || key->IsSymbol())
                        return NodeWrapper::GetOwnProperty(key, out);
                    const uint32_t index = key->ArrayIndex();
                    if (index != javascript::PrimitiveString::NotAnArrayIndex)
                    {
                        const core::Array<dom::Element*>& controls = Controls(form);
                        if (index < controls.Count())
                        {
                            // Writable is left out, so scripts see the indexed controls as
                            // read-only, though enumerable.
                            out = javascript::PropertyDescriptor::Data(engine.GetWrapper(controls[index]),
                                                                       Attribute::Enumerable | Attribute::Configurable);
                            return true;
                        }
                        return NodeWrapper::GetOwnProperty(key, out);
                    }
                    // A property stored on the wrapper itself wins over a control of the same
                    // name, which keeps a value set by script readable after such a control is
                    // added.
                    if (FindProperty(key) >= 0)
                        return NodeWrapper::GetOwnProperty(key, out);
                    javascript::Value found;
                    const core::String name = key->ToUtf8();
                    // This is the one caller that passes true for record: reading a name enters it
                    // in the past names map, while defining or deleting only probes. No base
                    // lookup is needed on failure, as FindProperty has already found nothing.
                    if (!FormNamedItem(form, name.View(), found, true))
                        return false;
                    // Without Enumerable the named items are left out of for-in and Object.keys,
                    // though OwnPropertyKeys still lists them.
                    out = javascript::PropertyDescriptor::Data(found, Attribute::Configurable);
                    return true;
                }

                // Keeps script from covering a control: while "user" resolves to a control,
                // defining "user" is refused, and Object.defineProperty turns that refusal into a
                // TypeError. Once nothing answers to the name, the property is stored like any
                // other.
                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    dom::Element* form = Form();
                    if (form == nullptr || key->IsSymbol())
                        return NodeWrapper::DefineOwnProperty(key, descriptor);
                    // Every index is refused, not just those in use: on a form with two controls,
                    // defining "7" fails as well.
                    if (IsIndex(key))
                        return false;
                    javascript::Value found;
                    const core::String name = key->ToUtf8();
                    if (FormNamedItem(form, name.View(), found, false))
                        return false;
                    return NodeWrapper::DefineOwnProperty(key, descriptor);
                }

                // The result says whether the key may count as gone. With three controls, deleting
                // "3" succeeds because nothing is there, and deleting "2" fails because a control
                // cannot be removed this way.
                bool Delete(javascript::PrimitiveString* key) override
                {
                    dom::Element* form = Form();
                    if (form == nullptr || key->IsSymbol())
                        return NodeWrapper::Delete(key);
                    const uint32_t index = key->ArrayIndex();
                    if (index != javascript::PrimitiveString::NotAnArrayIndex)
                        return index >= Controls(form).Count();
                    // Checked before the named items, so a stored property that hides a control
                    // can still be deleted. The control shows through again afterwards.
                    if (FindProperty(key) >= 0)
                        return NodeWrapper::Delete(key);
                    javascript::Value found;
                    const core::String name = key->ToUtf8();
                    if (FormNamedItem(form, name.View(), found, false))
                        return false;
                    return NodeWrapper::Delete(key);
                }

                // Keys come out as indices, then names, then the stored properties added by the
                // base class.
                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    dom::Element* form = Form();
                    if (form == nullptr)
                    {
                        NodeWrapper::OwnPropertyKeys(out);
                        return;
                    }
                    javascript::Runtime* runtime = GetRuntime();
                    const uint64_t count = Controls(form).Count();
                    for (uint64_t i = 0; i < count; ++i)
                        out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
                    core::Array<core::String> names;
                    FormSupportedNames(form, names);
                    for (const core::String& name : names)
                    {
                        javascript::StringRef key = runtime->Intern(name.View());
                        // An index-like name such as "0" is skipped because the other overrides
                        // treat that key as an index, not a name. A name that is also a stored
                        // property is skipped because the base class adds it below, and it would
                        // otherwise appear twice.
                        if (key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex ||
                            FindProperty(key.Get()) >= 0)
                            continue;
                        out.PushBack(key);
                    }
                    NodeWrapper::OwnPropertyKeys(out);
                }

                // The form's named getter.
                bool FormNamedItem(dom::Element* form, core::StringView name, javascript::Value& out, bool record)
                {
                    // An empty id or name does not identify a control, so form[""] finds nothing
                    // here.
                    if (name.IsEmpty())
                        return false;
                    core::Array<dom::Node*> candidates;
                    // The same filter function serves this search and the RadioNodeList made
                    // below, so both agree on which elements match the name.
                    FilterFormNamed(form, MakeFilter(&FilterFormNamed, name), candidates);
                    if (candidates.Count() >= 2)
                    {
                        // Caching by name makes repeated reads return the same object, so
                        // form.color === form.color holds for a radio group. The list is built
                        // from the filter, not from these candidates, so it can be handed out
                        // again after the group has changed.
                        if (const javascript::Value* cached = radioLists.Find(name))
                        {
                            out = *cached;
                            return true;
                        }
                        javascript::Value self = javascript::Value::FromCell(this);
                        javascript::Value list =
                            NewEngineCollection(engine, GetRuntime(), CollectionKind::RadioNodeList, self,
                                                MakeFilter(&FilterFormNamed, name));
                        radioLists.Insert(core::String(name), list);
                        out = list;
                        return true;
                    }
                    if (candidates.Count() == 1)
                    {
                        // Only a single match is recorded as a past name; a RadioNodeList is not,
                        // and its cache entry is simply bypassed when the matches drop to one.
                        out = engine.GetWrapper(candidates[0]);
                        if (record)
                            RecordPastName(name, out);
                        return true;
                    }
                    // Reached only when nothing matches the name now. If script reads form.a and
                    // the input is then renamed to "b", form.a still gives that input through this
                    // map, and form.b finds it by its new name.
                    for (uint64_t i = 0; i < pastNames.Count(); ++i)
                    {
                        if (pastNames[i].name.View() != name)
                            continue;
                        dom::Node* element = NodeOfValue(pastNames[i].value);
                        if (element != nullptr && dom::IsElement(element) &&
                            IsAssociatedWith(static_cast<dom::Element*>(element), form))
                        {
                            out = pastNames[i].value;
                            return true;
                        }
                        // The element has left the form, so its entry is dropped for good and will
                        // not revive if the element returns. RecordPastName keeps one entry per
                        // name, so the search can end here.
                        javascript::Value doomed(static_cast<javascript::Value&&>(pastNames[i].value));
                        pastNames.RemoveAt(i);
                        return false;
                    }
                    return false;
                }

                // A known name is pointed at the newest element instead of getting a second entry.
                // One element may still appear under several names.
                void RecordPastName(core::StringView name, const javascript::Value& value)
                {
                    for (PastName& entry : pastNames)
                        if (entry.name.View() == name)
                        {
                            entry.value = value;
                            return;
                        }
                    pastNames.PushBack(PastName{core::String(name), value});
                }

                // Collects each name once, in order of first appearance, with past names last. For
                // an input with id "x" and name "y" it adds "x", then "y".
                void FormSupportedNames(dom::Element* form, core::Array<core::String>& out)
                {
                    core::HashSet<core::String> seen;
                    auto add = [&out, &seen](core::StringView value) {
                        if (value.IsEmpty() || seen.Contains(value))
                            return;
                        seen.Insert(core::String(value));
                        out.PushBack(core::String(value));
                    };
                    // The walk starts at the root of the tree, not at the form, because a control
                    // can belong to a form it is not inside.
                    dom::Node* top = form;
                    while (top->parent != nullptr)
                        top = top->parent;
                    // One walk: listed elements of this form and the form's imgs, in tree order.
                    const core::Array<dom::Element*> controls = Controls(form);
                    // The merge depends on the controls being in tree order: nextControl moves on
                    // only when the walk meets that very element. A control out of order would
                    // block all those after it.
                    uint64_t nextControl = 0;
                    for (dom::Node* at = top->NextInTree(top); at != nullptr; at = at->NextInTree(top))
                    {
                        if (!dom::IsElement(at))
                            continue;
                        dom::Element* element = static_cast<dom::Element*>(at);
                        bool source = false;
                        if (nextControl < controls.Count() && controls[nextControl] == element)
                        {
                            source = true;
                            ++nextControl;
                        }
                        else
                            source = element->IsHTML("img") && NearestFormAncestor(element) == form;
                        if (!source)
                            continue;
                        if (const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace))
                            add(id->value.View());
                        for (const dom::Attribute& attribute : element->attributes)
                            if (attribute.name.View() == core::StringView("name"))
                            {
                                add(attribute.value.View());
                                break;
                            }
                    }
                    // The index advances only past entries that are kept, because RemoveAt moves
                    // the next entry into slot i. Entries whose element has left the form are
                    // dropped on the way.
                    for (uint64_t i = 0; i < pastNames.Count();)
                    {
                        dom::Node* element = NodeOfValue(pastNames[i].value);
                        if (element != nullptr && dom::IsElement(element) &&
                            IsAssociatedWith(static_cast<dom::Element*>(element), form))
                        {
                            add(pastNames[i].name.View());
                            ++i;
                            continue;
                        }
                        javascript::Value doomed(static_cast<javascript::Value&&>(pastNames[i].value));
                        pastNames.RemoveAt(i);
                    }
                }

                // Borrowed: the engine has to outlive the wrapper.
                ScriptEngine& engine;
                core::Array<PastName> pastNames;
                // Entries stay until Clear, even when a name no longer has several matches.
                core::HashMap<core::String, javascript::Value> radioLists;

            private:
                // Plain pointers that own nothing. They are good only while the document and
                // mutation count below still match, so read them through Controls() and not
                // directly.
                core::Array<dom::Element*> m_controls;
                dom::Document* m_controlsDocument = nullptr;
                uint64_t m_controlsCount = 0;
            };

            // Keeps no list of its own: each operation asks forms::SelectOptions again, so changes
            // to the tree show at once. Keys that are not indices go straight to the base class.
            class SelectWrapper final : public NodeWrapper
            {
            public:
                SelectWrapper(javascript::Runtime* runtime, javascript::Object* prototype, dom::Node* node,
                              ScriptEngine& owner)
                    : NodeWrapper(runtime, prototype, node), engine(owner)
                {
                    SetExoticIndexKeysOnly();
                }

                ~SelectWrapper() override = default;

                bool MayHaveIndexedProperties() override { return true; }
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                dom::Element* Select() const noexcept
                {
                    return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
                }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    dom::Element* select = Select();
                    if (select == nullptr || !IsIndex(key))
                        return NodeWrapper::GetOwnProperty(key, out);
                    const core::Array<dom::Element*> options = forms::SelectOptions(select);
                    const uint32_t index = key->ArrayIndex();
                    // The base class is not asked about an index past the end, since
                    // DefineOwnProperty does not store index keys on the wrapper.
                    if (index >= options.Count())
                        return false;
                    out = javascript::PropertyDescriptor::Data(engine.GetWrapper(options[index]),
                                                               javascript::PropertyAttribute::Default);
                    return true;
                }

                // An index assignment becomes a change to the tree. Accessor descriptors are
                // refused, as there is no place to keep a getter. True is returned even if
                // SetOptionAt leaves the list as it was; a value of the wrong type is reported by
                // its exception.
                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    dom::Element* select = Select();
                    if (select == nullptr || !IsIndex(key))
                        return NodeWrapper::DefineOwnProperty(key, descriptor);
                    if (!descriptor.IsData())
                        return false;
                    engine.SetOptionAt(GetRuntime(), select, key->ArrayIndex(), descriptor);
                    return true;
                }

                // Deleting an existing index fails and leaves the option in place; assigning null
                // to the index is what removes it.
                bool Delete(javascript::PrimitiveString* key) override
                {
                    dom::Element* select = Select();
                    if (select == nullptr || !IsIndex(key))
                        return NodeWrapper::Delete(key);
                    return key->ArrayIndex() >= forms::SelectOptions(select).Count();
                }

                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    if (dom::Element* select = Select())
                    {
                        javascript::Runtime* runtime = GetRuntime();
                        const uint64_t count = forms::SelectOptions(select).Count();
                        for (uint64_t i = 0; i < count; ++i)
                            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
                    }
                    NodeWrapper::OwnPropertyKeys(out);
                }

                ScriptEngine& engine;
            };
        }
    }

    // Picks the wrapper class by element name. A null node, a node that is not an element and an
    // element without a branch here all get a plain NodeWrapper, so an element that needs its own
    // class must be given a branch above that last return.
    javascript::CellRef MakeNodeWrapper(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window,
                                        javascript::Object* prototype, dom::Node* node)
    {
        javascript::Heap& heap = runtime->GetHeap();
        if (node != nullptr && dom::IsElement(node))
        {
            const dom::Element* element = static_cast<const dom::Element*>(node);
            if (element->IsHTML("form"))
                return javascript::CellRef(
                    heap.NewCell<form_wrapper_impl::FormWrapper>(runtime, prototype, node, engine));
            if (element->IsHTML("select"))
                return javascript::CellRef(
                    heap.NewCell<form_wrapper_impl::SelectWrapper>(runtime, prototype, node, engine));
            if (element->IsHTML("img")) // ---- image element
                return MakeImageWrapper(engine, runtime, window, prototype, node);
            if (element->IsHTML("video") || element->IsHTML("audio")) // ---- media elements
                return MakeMediaWrapper(engine, runtime, window, prototype, node);
            if (element->IsHTML("track")) // ---- text tracks
                return CreateTrackWrapper(engine, runtime, &window, prototype, node);
        }
        return javascript::CellRef(heap.NewCell<NodeWrapper>(runtime, prototype, node));
    }
}
