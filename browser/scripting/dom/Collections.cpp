/*
 * Builds the list objects that DOM calls hand to scripts. A live one keeps a root wrapper and a
 * filter, runs the filter over the tree when read, and reuses the result while the document's
 * mutation counts stand still; a static one keeps a fixed set of nodes, pinned through the engine
 * or held by their wrappers. Script reads by index or name reach CollectionObject through the
 * overridden property hooks, and native callers reach it through the Collection... functions, many
 * of which cast without a check. The Filter... functions at the end do the matching and append to
 * the array they are given.
 */
#include "browser/scripting/dom/Collections.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/IdMap.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/HashMap.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace collection_impl
    {
        namespace
        {
            // Only the address matters: the constructor stores it as the object's extension and
            // IsCollectionObject compares against it. The value is never read.
            const uint8_t CollectionClassTag = 0;

            // Indexed by the collection's kind, so the order must follow the CollectionKind
            // values, and ClassName's bound must grow with the table.
            const char* const CollectionClassNames[] = {"NodeList", "HTMLCollection", "HTMLFormControlsCollection",
                                                        "RadioNodeList", "HTMLOptionsCollection", "HTMLAllCollection"};

            // The HTML elements whose "name" names them in document.all.
            const char* const AllNamedNames[] = {"a",   "button", "embed", "form", "frame",  "frameset", "iframe",
                                                 "img", "input",  "map",   "meta", "object", "select",   "textarea"};

            // An exact, case-sensitive match of the local name, and only in the HTML namespace: an
            // SVG "a" element does not qualify.
            bool HasAllNamedName(const dom::Element* element) noexcept
            {
                if (!element->IsInHTMLNamespace())
                    return false;
                for (const char* name : AllNamedNames)
                    if (element->localName.View() == core::StringView(name))
                        return true;
                return false;
            }

            // The id attribute: the one named "id" without a namespace.
            core::StringView IdOf(const dom::Element* element) noexcept
            {
                const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace);
                // A missing attribute gives an empty view, which SupportedNames drops just as it
                // drops id="".
                return id != nullptr ? id->value.View() : core::StringView();
            }

            // Tests the attribute itself rather than IdOf's result, so that an element without an
            // id does not match an empty name.
            bool HasId(const dom::Element* element, core::StringView name) noexcept
            {
                const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace);
                return id != nullptr && id->value.View() == name;
            }

            // The first attribute of the name, whatever its namespace.
            const dom::Attribute* AttributeByName(const dom::Element* element, core::StringView name) noexcept
            {
                for (const dom::Attribute& attribute : element->attributes)
                    if (attribute.name.View() == name)
                        return &attribute;
                return nullptr;
            }

            // Only the first attribute of that name is compared. A missing attribute equals
            // nothing, not even an empty value.
            bool AttributeEquals(const dom::Element* element, core::StringView name, core::StringView value) noexcept
            {
                const dom::Attribute* attribute = AttributeByName(element, name);
                return attribute != nullptr && attribute->value.View() == value;
            }

            // Kinds 1 and 4, and the image candidates of a form's named getter.
            bool HasIdOrName(const dom::Element* element, core::StringView name) noexcept
            {
                if (HasId(element, name))
                    return true;
                if (!element->IsInHTMLNamespace())
                    return false;
                // A null Begin() marks a missing attribute, as against name="", whose view is
                // empty but present.
                const core::StringView value = element->GetAttribute("name");
                return value.Begin() != nullptr && value == name;
            }

            // The name attribute counts only on the listed elements: a div with name="x" is not
            // found here, though HasIdOrName would find it.
            bool HasIdOrAllName(const dom::Element* element, core::StringView name) noexcept
            {
                return HasId(element, name) || (HasAllNamedName(element) && AttributeEquals(element, "name", name));
            }

            // Looks at neither tag nor namespace, since FilterControlsNamed has already narrowed
            // its candidates to the form's listed elements.
            bool HasIdOrControlName(const dom::Element* element, core::StringView name) noexcept
            {
                return HasId(element, name) || AttributeEquals(element, "name", name);
            }

            // The tree is HTML unless it ends in a document of another content type.
            bool IsHTMLTree(dom::Node* node) noexcept
            {
                const dom::Node* root = dom::ShadowIncludingRoot(node);
                if (root->nodeType != dom::DocumentNodeType)
                    return true;
                return static_cast<const dom::Document*>(root)->contentType.View() == core::StringView("text/html");
            }

            // Appends the elements below root that pass the test; root itself is never tested,
            // because the walk starts at the node after it. Handing root to NextInTree keeps the
            // walk inside the subtree. The test must not change the tree, as the loop holds a bare
            // pointer to its current node.
            template <typename Test>
            void CollectDescendantElements(dom::Node* root, core::Array<dom::Node*>& out, Test&& test)
            {
                for (dom::Node* node = root->NextInTree(root); node != nullptr; node = node->NextInTree(root))
                    if (dom::IsElement(node) && test(static_cast<dom::Element*>(node)))
                        out.PushBack(node);
            }

            // Returns the node itself when it has no parent, so the result is never null for a
            // valid node.
            dom::Node* TopmostAncestor(dom::Node* node) noexcept
            {
                while (node->parent != nullptr)
                    node = node->parent;
                return node;
            }

            // The nearest HTML form among the element's element ancestors.
            dom::Element* NearestFormAncestor(dom::Node* node) noexcept
            {
                // The walk ends at the first parent that is not an element, such as the document.
                // With nested forms the inner one wins, so an image inside it is not counted for
                // the outer form.
                for (dom::Node* ancestor = node->parent; ancestor != nullptr && dom::IsElement(ancestor);
                     ancestor = ancestor->parent)
                {
                    dom::Element* element = static_cast<dom::Element*>(ancestor);
                    if (element->IsHTML("form"))
                        return element;
                }
                return nullptr;
            }

            // One remembered answer for a name that several form controls share. Holding the list
            // here makes repeated reads of the same name return the same object.
            struct RadioListEntry
            {
                core::String name;
                javascript::Value list;
            };

            // Declared ahead of the class because SecondMatch makes further collections, while the
            // body needs the complete class.
            javascript::Value NewCollectionObject(ScriptEngine& engine, javascript::Runtime* runtime, uint32_t kind,
                                                  const javascript::Value& root, CollectionFilter filter,
                                                  dom::Node* prototypeNode);

            // Works in one of two modes. Live: root and m_filter define the members, and m_members
            // is only a cache of the last answer. Static (isStatic): the members are in m_pinned
            // when m_pinnedMembers is set, else in staticMembers, with m_members as a cache of
            // their nodes. The mode is settled by MakeStatic right after construction and does not
            // change back.
            class CollectionObject final : public javascript::Object
            {
            public:
                CollectionObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owner,
                                 uint32_t collectionKind, const javascript::Value& rootWrapper,
                                 CollectionFilter&& filter)
                    : javascript::Object(runtime, prototype), engine(owner), kind(collectionKind), root(rootWrapper),
                      m_filter(static_cast<CollectionFilter&&>(filter)), m_pinned(owner)
                {
                    // Only a collection with named members answers other keys than indices itself:
                    // a node list's "length" and methods are found, and cached, the ordinary way.
                    if (HasNamedProperties())
                        MarkExotic();
                    else
                        SetExoticIndexKeysOnly();
                    // Lets the engine's general object code tell this from plain script objects;
                    // the tag set next is what tells a collection from other host objects.
                    SetKind(javascript::ObjectKind::Host);
                    // The cast only satisfies the pointer's type: the tag is used for its address
                    // and is not written through it here.
                    SetExtension(const_cast<uint8_t*>(&CollectionClassTag));
                    // document.all is the one web object that behaves as undefined under typeof
                    // and loose comparison, yet can still be indexed and called.
                    if (kind == CollectionKind::All)
                        SetUndefinedLike();
                }

                // Must visit every script value held here: the root, the wrappers of an unpinned
                // static list and the radio lists. m_members and the pinned nodes are DOM
                // pointers, not heap cells, so they have no place in it. A new field that holds a
                // Value needs a line here and in Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    if (root.IsObject())
                        visitor.VisitCell(root.AsCell());
                    for (const javascript::Value& member : staticMembers)
                        if (member.IsObject())
                            visitor.VisitCell(member.AsCell());
                    for (const RadioListEntry& entry : m_radioLists)
                        if (entry.list.IsObject())
                            visitor.VisitCell(entry.list.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    root.Release();
                    // One by one: each release may free cells.
                    while (!staticMembers.IsEmpty())
                    {
                        // The value is moved out first and dies at the end of the loop body, after
                        // RemoveAt. Whatever its release sets off then meets an array that no
                        // longer has the entry.
                        javascript::Value doomed(
                            static_cast<javascript::Value&&>(staticMembers[staticMembers.Count() - 1]));
                        staticMembers.RemoveAt(staticMembers.Count() - 1);
                    }
                    while (!m_radioLists.IsEmpty())
                    {
                        javascript::Value doomed(
                            static_cast<javascript::Value&&>(m_radioLists[m_radioLists.Count() - 1].list));
                        m_radioLists.RemoveAt(m_radioLists.Count() - 1);
                    }
                    m_members.Clear();
                    // Gives the pins back to the engine and unlinks the list, which is empty from
                    // here on.
                    m_pinned.Release();
                    // With the cache marked stale, a later reading starts from the emptied root
                    // and lists and finds no members.
                    m_valid = false;
                }

                // The bound is the length of the name table; a kind beyond it is called a
                // NodeList, the same fallback InterfaceSlotOfCollection takes.
                core::StringView ClassName() override
                {
                    return kind < 6 ? core::StringView(CollectionClassNames[kind]) : core::StringView("NodeList");
                }

                bool MayHaveIndexedProperties() override { return true; }
                // A member's index is read without making its key (an atom above the runtime's small
                // index cache): the member, as GetOwnProperty gives it; other indices go the ordinary way.
                void GetIndex(javascript::Value& out, uint32_t index) override
                {
                    // A false answer means the index is past the end, and the read goes on to the
                    // ordinary object and its prototype chain instead of giving null as Item does.
                    if (!GetOwnElementQuietly(index, out))
                        javascript::Object::GetIndex(out, index);
                }
                // A member is an own element; other indices go the ordinary way (the chain).
                bool HasIndex(uint32_t index) override
                {
                    return index < MemberCount() || javascript::Object::HasIndex(index);
                }
                // The member at the index: one reading of the members, no key, no descriptor.
                bool GetOwnElementQuietly(uint32_t index, javascript::Value& out) override
                {
                    dom::Node* member = MemberAt(index);
                    if (member == nullptr)
                        return false;
                    out = WrapperOf(member);
                    return true;
                }
                // Must agree with the marking chosen in the constructor. For a node list "0" is
                // exotic and "length" is not; a collection with named members claims both, since
                // any string could be a member's id.
                bool IsExoticKey(javascript::PrimitiveString* key) override
                {
                    return HasNamedProperties() || key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex;
                }
                bool IsCallable() override { return kind == CollectionKind::All; }

                void Call(javascript::Value& out, const javascript::Value& thisValue,
                          const javascript::Value* arguments, uint64_t count) override
                {
                    // Calling any other kind is left to the base object, in step with IsCallable.
                    if (kind != CollectionKind::All)
                    {
                        javascript::Object::Call(out, thisValue, arguments, count);
                        return;
                    }
                    // Tested before the conversion: otherwise document.all(undefined) would look
                    // for a member named "undefined".
                    if (count == 0 || arguments[0].IsUndefined())
                    {
                        out = javascript::Value::Null();
                        return;
                    }
                    // Converting an object argument can run script, so the members are read only
                    // afterwards, by ItemOrNamedItem.
                    javascript::StringRef key = javascript::ToString(GetRuntime(), arguments[0]);
                    out = ItemOrNamedItem(key.Get());
                }

                // Node lists and radio node lists answer to indices alone. The constructor's
                // marking, the key tests and the name lookups all rest on this one answer, so a
                // new kind with names must be added here.
                bool HasNamedProperties() const noexcept
                {
                    return kind == CollectionKind::HTMLCollection || kind == CollectionKind::FormControls ||
                           kind == CollectionKind::Options || kind == CollectionKind::All;
                }

                // Can be null even for a live collection, and callers must test it: the root is
                // held through its wrapper, which may have lost its node.
                dom::Node* RootNode() const noexcept { return NodeOfValue(root); }

                // A static list of the nodes: pins keep them, and their wrappers are made when read
                // (a list of many matches costs no wrapper each). Where a node cannot be pinned,
                // wrappers keep them all, and the node list is taken as it stands, so that reading
                // the length does not unwrap every member.
                void MakeStatic(const core::Array<dom::Node*>& nodes)
                {
                    // From here on root and filter are not consulted; NewStaticNodeList supplies
                    // neither.
                    isStatic = true;
                    if (m_pinned.Pin(nodes))
                    {
                        m_pinnedMembers = true;
                        return;
                    }
                    staticMembers.Reserve(nodes.Count());
                    bool allWrapped = true;
                    // Without pins the wrappers are what keeps the nodes, so each one is made now,
                    // even if script never reads it.
                    for (dom::Node* node : nodes)
                    {
                        staticMembers.PushBack(engine.GetWrapper(node));
                        allWrapped = allWrapped && staticMembers[staticMembers.Count() - 1].IsObject();
                    }
                    // A node the engine could not wrap (while it is torn down) is no member.
                    if (!allWrapped)
                        return;
                    // Every node got its wrapper, so the given array can serve as the cache at
                    // once. After a failed one m_valid stays false, and the first reading rebuilds
                    // the list from staticMembers without it.
                    m_members = nodes;
                    m_valid = true;
                    // Read after the last wrapper was made, so that the number belongs to the
                    // finished list.
                    m_wrapperCuts = engine.WrapperCuts();
                }

                // The pinned list's reading inline: an element read of a static list takes this road.
                [[gnu::always_inline]] const core::Array<dom::Node*>& Members()
                {
                    // A pinned list passes by m_valid and the counts below; PinnedNodeList drops
                    // dead nodes itself.
                    if (m_pinnedMembers)
                        return m_pinned.Nodes();
                    return UnpinnedMembers();
                }

                // Returns the cache, refilled when stale. The reference is good only until the
                // next reading, which may clear and refill the same array, so a caller that makes
                // wrappers in between needs a copy, as NamedItem takes.
                const core::Array<dom::Node*>& UnpinnedMembers()
                {
                    if (isStatic)
                    {
                        // The members change only when a wrapper loses its node.
                        if (m_valid && m_wrapperCuts == engine.WrapperCuts())
                            return m_members;
                        // Rebuilt from the wrappers, not by thinning the old array, whose bare
                        // pointers may point at freed nodes. Lost members close up: of three, when
                        // the second loses its node, the third moves to index 1 and the length
                        // becomes 2.
                        m_members.Clear();
                        for (const javascript::Value& member : staticMembers)
                            if (dom::Node* node = NodeOfValue(member))
                                m_members.PushBack(node);
                        m_valid = true;
                        m_wrapperCuts = engine.WrapperCuts();
                        return m_members;
                    }
                    dom::Node* rootNode = RootNode();
                    // Without a root node or a filter the collection is empty. It is not marked
                    // valid, so the next reading looks again.
                    if (rootNode == nullptr || m_filter.function == nullptr)
                    {
                        m_members.Clear();
                        m_valid = false;
                        return m_members;
                    }
                    // Only a connected root has a document whose counts report changes. For a
                    // detached tree there is nothing to compare, so the filter runs again on every
                    // reading.
                    dom::Document* document = dom::ConnectedDocument(rootNode);
                    // Serial and version must both match. The root may have moved to another
                    // document whose count happens to be equal, which the serial catches.
                    if (m_valid && document != nullptr && document->serial == m_documentSerial &&
                        MembersVersion(document) == m_mutationCount)
                        return m_members;
                    m_members.Clear();
                    // Filters append, so the array must be empty before the call; FilterFormNamed
                    // also tests its output for emptiness.
                    m_filter.function(rootNode, m_filter, m_members);
                    m_documentSerial = document != nullptr ? document->serial : 0;
                    m_valid = document != nullptr;
                    m_mutationCount = document != nullptr ? MembersVersion(document) : 0;
                    return m_members;
                }

                // The part of the document's mutation count the filter's answer depends on: filters by
                // name and position read no attribute, and the class filter only "class"; a loop that
                // writes other attributes of the members keeps the list it reads.
                uint64_t MembersVersion(const dom::Document* document) const noexcept
                {
                    const CollectionFilter::Function function = m_filter.function;
                    // Changes to the tree alone. With 10 mutations, 4 of them to attributes and 1
                    // of those to "class", shape is 6, the class filter's version is 7 and an
                    // unlisted filter's is 10. A write to "title" then makes the counts 11 and 5:
                    // shape stays 6 and the class version 7, while the last becomes 11.
                    const uint64_t shape = document->mutationCount - document->attributeMutationCount;
                    if (function == &FilterClassNames)
                        return shape + document->classMutationCount;
                    // A filter belongs in this list only if no attribute can alter its answer. One
                    // that reads attributes and is put here would keep serving old members after
                    // an attribute write.
                    if (function == &FilterTagName || function == &FilterTagNameNS || function == &FilterLocalName ||
                        function == &FilterAllElements || function == &FilterElementChildren ||
                        function == &FilterChildNodes)
                        return shape;
                    // The default for a filter not named above: any mutation makes the list stale,
                    // which costs time but never correctness.
                    return document->mutationCount;
                }

                // ---- DOM loops: childNodes reads its parent's child list straight, with nothing to
                // keep current while the children change.
                bool IsChildList() const noexcept { return !isStatic && m_filter.function == &FilterChildNodes; }

                // Together with MemberAt the bypass for childNodes: both read the parent's
                // children directly, so length and element reads agree while a loop inserts or
                // removes nodes, and no cache is refilled in between.
                uint64_t MemberCount()
                {
                    if (IsChildList())
                    {
                        dom::Node* rootNode = RootNode();
                        return rootNode != nullptr ? rootNode->children.Count() : 0;
                    }
                    return Members().Count();
                }
                // ---- end of DOM loops

                javascript::Value Item(uint32_t index)
                {
                    // Past the end this gives null, as a script's item() expects; an indexed read
                    // goes through GetOwnElementQuietly, which reports no member instead.
                    dom::Node* member = MemberAt(index);
                    return member != nullptr ? WrapperOf(member) : javascript::Value::Null();
                }

                // The member at the index, or null past the end: one reading of the members.
                dom::Node* MemberAt(uint32_t index)
                {
                    if (IsChildList())
                    {
                        dom::Node* rootNode = RootNode();
                        // Compared with the children as they are now, since the list may have
                        // shrunk since the caller last asked for the length.
                        if (rootNode == nullptr || index >= rootNode->children.Count())
                            return nullptr;
                        return rootNode->children[index].Get();
                    }
                    const core::Array<dom::Node*>& members = Members();
                    return index < members.Count() ? members[index] : nullptr;
                }

                // A member's wrapper, the one linked to it taken without a look-up.
                javascript::Value WrapperOf(dom::Node* member)
                {
                    if (javascript::Cell* linked = engine.LinkedWrapper(member))
                        return javascript::Value::FromCell(linked);
                    return engine.GetWrapper(member);
                }

                // The tests for All and FormControls must be the same as those of FilterAllNamed
                // and FilterControlsNamed. NamedItem counts matches with this one and SecondMatch
                // then builds a list with the filter, and the two must find the same elements.
                bool MatchesName(const dom::Element* element, core::StringView name) const noexcept
                {
                    switch (kind)
                    {
                    case CollectionKind::All:
                        return HasIdOrAllName(element, name);
                    case CollectionKind::FormControls:
                        return HasIdOrControlName(element, name);
                    default:
                        return HasIdOrName(element, name);
                    }
                }

                javascript::Value NamedItem(core::StringView name)
                {
                    // The empty name never matches, so elements with id="" or name="" cannot be
                    // reached through it.
                    if (name.IsEmpty() || !HasNamedProperties())
                        return javascript::Value::Null();
                    // A copy: making wrappers below must not see the list change under it.
                    const core::Array<dom::Node*> members = Members();
                    dom::Node* first = nullptr;
                    for (dom::Node* member : members)
                    {
                        if (!dom::IsElement(member) || !MatchesName(static_cast<dom::Element*>(member), name))
                            continue;
                        if (first == nullptr)
                        {
                            first = member;
                            // For these kinds the first match is the answer, so the scan can stop.
                            // The others must look on, because a second match changes the result
                            // from an element to a list.
                            if (kind == CollectionKind::HTMLCollection || kind == CollectionKind::Options)
                                break;
                            continue;
                        }
                        // Two radio buttons named "size" in a form's controls: the first is
                        // remembered, the second leads here, and script gets a list of both. With
                        // only one of them, script gets the button itself.
                        return SecondMatch(name);
                    }
                    return first != nullptr ? engine.GetWrapper(first) : javascript::Value::Null();
                }

                javascript::Value ItemOrNamedItem(javascript::PrimitiveString* key)
                {
                    // An index is never tried as a name: "7" on a list of three gives null even if
                    // a member has the id "7".
                    const uint32_t index = key->ArrayIndex();
                    if (index != javascript::PrimitiveString::NotAnArrayIndex)
                        return Item(index);
                    const core::String name = key->ToUtf8();
                    return NamedItem(name.View());
                }

                // Names come out in member order, each element's id before its name and each name
                // once. Members with id "x" and name "y", then id "y", give "x", "y".
                void SupportedNames(core::Array<core::String>& out)
                {
                    const core::Array<dom::Node*> members = Members();
                    // Distinct names through a set: a long list must not cost a scan per name.
                    core::HashSet<core::String> seen;
                    auto add = [&out, &seen](core::StringView value) {
                        if (value.IsEmpty() || seen.Contains(value))
                            return;
                        seen.Insert(core::String(value));
                        out.PushBack(core::String(value));
                    };
                    for (dom::Node* member : members)
                    {
                        if (!dom::IsElement(member))
                            continue;
                        const dom::Element* element = static_cast<dom::Element*>(member);
                        add(IdOf(element));
                        // document.all takes the name attribute only from the listed elements, as
                        // HasIdOrAllName does; the other kinds take it from any HTML element.
                        const bool named =
                            kind == CollectionKind::All ? HasAllNamedName(element) : element->IsInHTMLNamespace();
                        if (named)
                        {
                            const core::StringView value = element->GetAttribute("name");
                            if (value.Begin() != nullptr)
                                add(value);
                        }
                    }
                }

                // The key names a visible named property: no own property, nothing on the chain, a match.
                bool FindVisibleNamedProperty(javascript::PrimitiveString* key, javascript::Value* value)
                {
                    if (key->IsSymbol() || key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex ||
                        !HasNamedProperties())
                        return false;
                    // The checks run from cheap to dear: own properties, then the prototype chain,
                    // then the scan of the members. The first two also let script properties and
                    // built-ins win: an element with the id "length" does not hide the
                    // collection's length, but namedItem("length") still finds it.
                    if (FindProperty(key) >= 0)
                        return false;
                    if (javascript::Object* prototype = Prototype();
                        prototype != nullptr && prototype->HasProperty(key))
                        return false;
                    const core::String name = key->ToUtf8();
                    javascript::Value found = NamedItem(name.View());
                    // NamedItem's null means no match, which covers the empty name too.
                    if (found.IsNull())
                        return false;
                    if (value != nullptr)
                        *value = found;
                    return true;
                }

                // Asks in a fixed order: symbols go to the ordinary object, indices to the
                // members, then properties script has set, and last the names of members. Putting
                // names earlier would hide properties that are already there.
                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    using Attribute = javascript::PropertyAttribute;
                    if (key->IsSymbol())
                        return javascript::Object::GetOwnProperty(key, out);
                    const uint32_t index = key->ArrayIndex();
                    if (index != javascript::PrimitiveString::NotAnArrayIndex)
                    {
                        if (index < MemberCount())
                        {
                            // Only an options collection shows its elements as writable, as only
                            // there does DefineOwnProperty accept a value for an index.
                            const uint8_t attributes = Attribute::Enumerable | Attribute::Configurable |
                                                       (kind == CollectionKind::Options ? Attribute::Writable : 0);
                            out = javascript::PropertyDescriptor::Data(Item(index), attributes);
                            return true;
                        }
                        return javascript::Object::GetOwnProperty(key, out);
                    }
                    if (FindProperty(key) >= 0)
                        return javascript::Object::GetOwnProperty(key, out);
                    javascript::Value value;
                    if (FindVisibleNamedProperty(key, &value))
                    {
                        // Neither enumerable nor writable: a for-in loop meets the members by
                        // index and not a second time by name.
                        out = javascript::PropertyDescriptor::Data(value, Attribute::Configurable);
                        return true;
                    }
                    return false;
                }

                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                    {
                        // No index property is ever made: an options collection hands the value to its
                        // select's option list.
                        dom::Node* select = RootNode();
                        // For other kinds, for accessor descriptors and when the root is no longer
                        // an element, the definition is refused.
                        if (kind != CollectionKind::Options || !descriptor.IsData() || select == nullptr ||
                            !dom::IsElement(select))
                            return false;
                        // The index is not compared with the length, so a value for a place past
                        // the end is handed on too.
                        engine.SetOptionAt(GetRuntime(), static_cast<dom::Element*>(select), key->ArrayIndex(),
                                           descriptor);
                        return true;
                    }
                    // A name that a member answers to cannot be defined over, while other names
                    // become ordinary properties. A property that is already there skips this test
                    // and can be redefined, even if a member has since taken its name.
                    if (!key->IsSymbol() && HasNamedProperties() && FindProperty(key) < 0)
                    {
                        const core::String name = key->ToUtf8();
                        if (!name.IsEmpty())
                        {
                            const core::Array<dom::Node*> members = Members();
                            for (dom::Node* member : members)
                            {
                                if (!dom::IsElement(member))
                                    continue;
                                const dom::Element* element = static_cast<dom::Element*>(member);
                                if (kind == CollectionKind::All ? HasIdOrAllName(element, name.View())
                                                                : HasIdOrName(element, name.View()))
                                    return false;
                            }
                        }
                    }
                    return javascript::Object::DefineOwnProperty(key, descriptor);
                }

                bool Delete(javascript::PrimitiveString* key) override
                {
                    if (!key->IsSymbol())
                    {
                        const uint32_t index = key->ArrayIndex();
                        // Members cannot be deleted by index. In a list of three, deleting index 2
                        // fails, while deleting index 3 succeeds because nothing is there.
                        if (index != javascript::PrimitiveString::NotAnArrayIndex)
                            return index >= MemberCount();
                        // A member's name refuses deletion only while it is visible. If a script
                        // property covers it, the property is deleted the ordinary way and the
                        // member shows again.
                        if (FindVisibleNamedProperty(key, nullptr))
                            return false;
                    }
                    return javascript::Object::Delete(key);
                }

                // Lists indices first, then the members' names, then the ordinary own properties.
                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    javascript::Runtime* runtime = GetRuntime();
                    const uint64_t length = Members().Count();
                    for (uint64_t i = 0; i < length; ++i)
                        out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
                    if (HasNamedProperties())
                    {
                        core::Array<core::String> names;
                        SupportedNames(names);
                        for (const core::String& name : names)
                        {
                            javascript::StringRef key = runtime->Intern(name.View());
                            // The visibility rule of FindVisibleNamedProperty, without the search
                            // for a match, since these names come from the members. A name such as
                            // "3" is left out because it reads as an index, and one that is
                            // already an own property is left out because the base call adds it.
                            if (key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex ||
                                FindProperty(key.Get()) >= 0)
                                continue;
                            if (javascript::Object* prototype = Prototype();
                                prototype != nullptr && prototype->HasProperty(key.Get()))
                                continue;
                            out.PushBack(key);
                        }
                    }
                    javascript::Object::OwnPropertyKeys(out);
                }

                // References to the root held by this collection and by the radio lists only it keeps.
                uint64_t SelfReferences(const javascript::Object* rootObject) const noexcept
                {
                    // A collection over another root holds no reference of interest, and neither
                    // does a static list, whose root is no object.
                    if (!root.IsObject() || root.AsCell() != rootObject)
                        return 0;
                    // One for this collection's own root, then one for each radio list that
                    // nothing else holds. Two such lists give 3; if script keeps one of them its
                    // count is above 1 and the result is 2. The cast holds because SecondMatch is
                    // the only place that adds entries, and it adds collections.
                    uint64_t count = 1;
                    for (const RadioListEntry& entry : m_radioLists)
                        if (entry.list.IsObject() && entry.list.AsCell()->Count() == 1 &&
                            static_cast<const CollectionObject*>(entry.list.AsCell())->root.IsObject() &&
                            static_cast<const CollectionObject*>(entry.list.AsCell())->root.AsCell() == rootObject)
                            ++count;
                    return count;
                }

                // Held by reference, so the engine has to outlive the collection.
                ScriptEngine& engine;
                uint32_t kind;
                // Keeps the root's wrapper alive as long as the collection; not an object for a
                // static list.
                javascript::Value root;
                bool isStatic = false;
                core::Array<javascript::Value> staticMembers;

            private:
                // Two or more members match the name: the all collection and the form's controls
                // answer with a collection of them.
                javascript::Value SecondMatch(core::StringView name)
                {
                    // For document.all a new collection is made on each call, so two reads of the
                    // same shared name give different objects. For form controls the list is
                    // remembered by name.
                    javascript::Runtime* runtime = GetRuntime();
                    // The result is a live HTMLCollection over the same root and can itself be
                    // asked for names.
                    if (kind == CollectionKind::All)
                        return NewCollectionObject(engine, runtime, CollectionKind::HTMLCollection, root,
                                                   MakeFilter(&FilterAllNamed, name), RootNode());
                    for (const RadioListEntry& entry : m_radioLists)
                        if (entry.name.View() == name)
                            return entry.list;
                    // The list is live and shares this collection's root, not the collection. Its
                    // entry stays even if the matches later drop to one; NamedItem then returns
                    // the element and does not get this far.
                    javascript::Value list = NewCollectionObject(engine, runtime, CollectionKind::RadioNodeList, root,
                                                                 MakeFilter(&FilterControlsNamed, name), RootNode());
                    m_radioLists.PushBack(RadioListEntry{core::String(name), list});
                    return list;
                }

                // Not replaced after construction, so stored versions always come from the same
                // filter and can be compared.
                CollectionFilter m_filter;
                core::Array<RadioListEntry> m_radioLists;
                // Bare pointers that keep nothing alive. They may be followed only after the
                // checks in UnpinnedMembers have passed.
                core::Array<dom::Node*> m_members;
                bool m_valid = false;
                // The document the members were read from, by its serial: a later document may
                // take the address of a freed one.
                uint64_t m_documentSerial = 0;
                // Holds the result of MembersVersion, which for many filters is only part of the
                // document's count.
                uint64_t m_mutationCount = 0;
                // A static list's: the engine's count of cut wrappers when the members were read.
                uint64_t m_wrapperCuts = 0;
                // A static list's members when pinned (m_pinnedMembers), else staticMembers keeps them.
                PinnedNodeList m_pinned;
                bool m_pinnedMembers = false;
            };

            // The checked cast for callers that may hold any object; null for anything that is not
            // a collection, null included.
            CollectionObject* AsCollection(javascript::Object* object) noexcept
            {
                return IsCollectionObject(object) ? static_cast<CollectionObject*>(object) : nullptr;
            }

            javascript::Value NewCollectionObject(ScriptEngine& engine, javascript::Runtime* runtime, uint32_t kind,
                                                  const javascript::Value& root, CollectionFilter filter,
                                                  dom::Node* prototypeNode)
            {
                // Chosen by the node's window, so that instanceof works in the frame the node
                // belongs to. It may be null when no window can be found.
                javascript::Object* prototype =
                    engine.InterfacePrototypeForNode(prototypeNode, InterfaceSlotOfCollection(kind));
                CollectionObject* collection = runtime->GetHeap().NewCell<CollectionObject>(
                    runtime, prototype, engine, kind, root, static_cast<CollectionFilter&&>(filter));
                return javascript::Value::FromCell(collection);
            }
        }
    }

    using collection_impl::CollectionObject;

    // Every element read of a static list asks, so the common answer (no pinned node died since
    // the last reading) takes no call.
    const core::Array<dom::Node*>& PinnedNodeList::Nodes()
    {
        // Both conditions can be tested without walking the list. An unlinked list has nothing
        // that could have died, and an unchanged count means no pinned node has.
        if (m_linked && m_engine->PinnedNodeDeaths() != m_deathsSeen)
            DropDestroyed();
        return m_nodes;
    }

    uint32_t InterfaceSlotOfCollection(uint32_t kind) noexcept
    {
        // The kinds lie in one run of slots in the order of their values: kind 4 gives 170. An
        // unknown kind gets the first slot, that of a node list.
        return kind <= CollectionKind::All ? 166 + kind : 166;
    }

    // Copies both strings, since the filter lives as long as its collection and the caller's text
    // may not. What a and b mean is up to the function: FilterTagNameNS reads them as namespace
    // and local name.
    CollectionFilter MakeFilter(CollectionFilter::Function function, core::StringView a, core::StringView b)
    {
        CollectionFilter filter;
        filter.function = function;
        filter.a = core::String(a);
        filter.b = core::String(b);
        return filter;
    }

    javascript::Object* ScriptEngine::InterfacePrototypeForNode(dom::Node* node, uint32_t slot) const
    {
        // A node outside a document has no window of its own, and the search below goes on to the
        // current one.
        dom::Document* document = node != nullptr ? dom::ConnectedDocument(node) : nullptr;
        if (Window* window = WindowOfDocument(document))
            return InterfacePrototype(*window, slot);
        // A document its window left keeps that window's prototypes.
        if (javascript::Object* left = m_documentsLeft ? LeftDocumentPrototype(document, slot) : nullptr)
            return left;
        if (Window* current = CurrentWindow())
            return InterfacePrototype(*current, slot);
        // With no window running either there is no prototype to give, and the caller has to cope
        // with null.
        return nullptr;
    }

    javascript::Value NewCollection(const javascript::CallContext& context, uint32_t kind,
                                    const javascript::Value& root, CollectionFilter filter)
    {
        // For calls from script: the engine is found from the runtime. NewEngineCollection does
        // the same work where there is no call context and the engine is at hand.
        return collection_impl::NewCollectionObject(EngineOfRuntime(context.runtime), context.runtime, kind, root,
                                                    static_cast<CollectionFilter&&>(filter), NodeOfValue(root));
    }

    javascript::Value NewEngineCollection(ScriptEngine& engine, javascript::Runtime* runtime, uint32_t kind,
                                          const javascript::Value& root, CollectionFilter filter)
    {
        return collection_impl::NewCollectionObject(engine, runtime, kind, root,
                                                    static_cast<CollectionFilter&&>(filter), NodeOfValue(root));
    }

    // Makes a node's collection once and keeps it in the wrapper, so that element.childNodes ===
    // element.childNodes holds. The slot is found by cacheKind alone: on later calls function, a
    // and b are ignored, so a cacheKind must always come with the same filter.
    javascript::Value CachedObjectOrCreate(const javascript::CallContext& context, CachedSlotKind cacheKind,
                                           uint32_t kind, CollectionFilter::Function function, core::StringView a,
                                           core::StringView b)
    {
        const javascript::Value& receiver = *context.thisValue;
        // The cast below relies on this: ThrowTypeError does not return, and the receiver is a
        // node wrapper from here on.
        if (!IsNodeWrapper(receiver))
            context.runtime->ThrowTypeError("Illegal invocation");
        NodeWrapper* wrapper = static_cast<NodeWrapper*>(receiver.AsCell());
        const javascript::Value& cached = wrapper->CachedSlot(cacheKind);
        if (cached.IsObject())
            return cached;
        javascript::Value made = NewCollection(context, kind, receiver, MakeFilter(function, a, b));
        // Wrapper and collection now refer to each other, the collection through its root.
        // CollectionSelfReferences counts the references that come back this way.
        wrapper->SetCachedSlot(cacheKind, made);
        return made;
    }

    javascript::Value NewStaticNodeList(ScriptEngine& engine, javascript::Runtime* runtime,
                                        const core::Array<dom::Node*>& nodes)
    {
        // The list gets no root and an empty filter; the first node is used only to choose the
        // prototype. An empty list has no node to go by and falls back to the current window's
        // prototype.
        javascript::Value list = collection_impl::NewCollectionObject(
            engine, runtime, CollectionKind::NodeList, javascript::Value(), CollectionFilter(),
            nodes.IsEmpty() ? nullptr : nodes[0]);
        CollectionObject* collection = static_cast<CollectionObject*>(list.AsCell());
        collection->MakeStatic(nodes);
        return list;
    }

    // All or nothing: either every node is pinned and the list linked, or the list is left empty,
    // for the array's bare pointers may not stay without pins. Expects a list that is not pinned
    // yet, as copying over an earlier set would lose track of its pins.
    bool PinnedNodeList::Pin(const core::Array<dom::Node*>& nodes)
    {
        m_nodes = nodes;
        bool pinned = false;
        try
        {
            pinned = m_engine->PinNodes(m_nodes.Data(), m_nodes.Count());
        }
        catch (...)
        {
            m_nodes.Clear();
            throw;
        }
        if (!pinned)
        {
            m_nodes.Clear();
            return false;
        }
        // Deaths noted before the pinning do not concern this list, so counting starts here. An
        // older entry could carry an address that one of these nodes now has.
        m_deathsSeen = m_engine->PinnedNodeDeaths();
        m_engine->LinkPinnedList(this);
        return true;
    }

    // Removes the members that died since the last reading. The engine numbers the deaths: with 5
    // seen and 7 noted, entries 5 and 6 are compared with the list. The order of the remaining
    // members is kept.
    void PinnedNodeList::DropDestroyed() noexcept
    {
        if (!m_linked)
            return;
        const uint64_t deaths = m_engine->PinnedNodeDeaths();
        const uint64_t from = m_deathsSeen;
        if (from == deaths)
            return;
        m_deathsSeen = deaths;
        // A list holds each node at one address; a later node at a dead one's address was never
        // its member, so every entry at a noted address is a destroyed member.
        auto keepWhere = [this](auto&& dead) {
            uint64_t kept = 0;
            for (uint64_t i = 0; i < m_nodes.Count(); ++i)
                if (!dead(m_nodes[i]))
                    m_nodes[kept++] = m_nodes[i];
            while (m_nodes.Count() > kept)
                m_nodes.RemoveAt(m_nodes.Count() - 1);
        };
        // Costs one pass over the new deaths for each member, which is fine for a few; above 8 the
        // set is tried first.
        const auto deadByScan = [this, from, deaths](const dom::Node* node) noexcept {
            for (uint64_t i = from; i < deaths; ++i)
                if (m_engine->PinnedNodeDeath(i) == node)
                    return true;
            return false;
        };
        if (deaths - from > 8)
            try
            {
                core::HashSet<const dom::Node*> dead;
                // The same address can be noted twice, when a later node was placed where a dead
                // one had been and died as well.
                for (uint64_t i = from; i < deaths; ++i)
                    if (!dead.Contains(m_engine->PinnedNodeDeath(i)))
                        dead.Insert(m_engine->PinnedNodeDeath(i));
                // Runs only once the set is complete. If building it fails, the list has not been
                // touched and the scan starts from the full array.
                keepWhere([&dead](const dom::Node* node) { return dead.Contains(node); });
                return;
            }
            catch (...)
            {
                // No room for the set: the scan below answers the same, more slowly.
            }
        keepWhere(deadByScan);
    }

    void PinnedNodeList::Release() noexcept
    {
        // Unlinked, the list holds nothing (emptied by the engine, or never pinned).
        if (!m_linked)
            return;
        // Dead nodes must go before the unpinning: their addresses may be freed or belong to other
        // nodes, and UnpinNodes would be handed pointers to them.
        DropDestroyed();
        m_engine->UnpinNodes(m_nodes.Data(), m_nodes.Count());
        m_nodes.Clear();
        // Comes last, because DropDestroyed does nothing for a list that is not linked.
        m_engine->UnlinkPinnedList(this);
    }

    // Accepts null and answers false. Other host objects fail too, as their extension is not the
    // address of this tag.
    bool IsCollectionObject(const javascript::Object* object) noexcept
    {
        return object != nullptr && object->Extension() == &collection_impl::CollectionClassTag;
    }

    javascript::Object* UnwrapCollection(const javascript::CallContext& context)
    {
        const javascript::Value& receiver = *context.thisValue;
        // The order matters: a value that is no object has no cell to ask, and a cell must be
        // known to be an object before it is cast and its tag read. Past this test the receiver
        // can go to the unchecked functions below.
        if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
            !IsCollectionObject(static_cast<javascript::Object*>(receiver.AsCell())))
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<javascript::Object*>(receiver.AsCell());
    }

    uint32_t CollectionKindOf(javascript::Object* collection) noexcept
    {
        CollectionObject* object = collection_impl::AsCollection(collection);
        // An object that is no collection is reported as a node list, not as an error.
        return object != nullptr ? object->kind : CollectionKind::NodeList;
    }

    dom::Node* CollectionRoot(javascript::Object* collection) noexcept
    {
        CollectionObject* object = collection_impl::AsCollection(collection);
        // Null for static lists and for objects that are no collection, as well as for a root that
        // has lost its node.
        return object != nullptr && !object->isStatic ? object->RootNode() : nullptr;
    }

    // This function and the ones after it that cast directly need an object already known to be a
    // collection, from UnwrapCollection or IsCollectionObject. The reference returned here lasts
    // only until the collection is next read or freed.
    const core::Array<dom::Node*>& CollectionMembers(javascript::Object* collection)
    {
        return static_cast<CollectionObject*>(collection)->Members();
    }

    uint64_t CollectionLength(javascript::Object* collection)
    {
        // Goes through MemberCount, so asking childNodes for its length fills no cache.
        return static_cast<CollectionObject*>(collection)->MemberCount();
    }

    javascript::Value CollectionItem(javascript::Object* collection, uint32_t index)
    {
        return static_cast<CollectionObject*>(collection)->Item(index);
    }

    javascript::Value CollectionNamedItem(javascript::Object* collection, core::StringView name)
    {
        return static_cast<CollectionObject*>(collection)->NamedItem(name);
    }

    javascript::Value CollectionItemOrNamedItem(javascript::Object* collection, javascript::PrimitiveString* key)
    {
        return static_cast<CollectionObject*>(collection)->ItemOrNamedItem(key);
    }

    // Tells how many references to root exist only because of this collection. It is 0 if anything
    // besides the given value holds the collection. The value comes by reference for that reason:
    // a copy would raise the count to 2.
    uint64_t CollectionSelfReferences(const javascript::Value& value, const javascript::Object* root) noexcept
    {
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return 0;
        javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
        if (!IsCollectionObject(object) || object->Count() != 1)
            return 0;
        return static_cast<CollectionObject*>(object)->SelfReferences(root);
    }

    // ---- filters

    void FilterChildNodes(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        // Includes text and comments. MemberCount and MemberAt bypass this function and must give
        // the same nodes in the same order.
        for (const core::Ptr<dom::Node>& child : root->children)
            out.PushBack(child.Get());
    }

    void FilterElementChildren(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        for (const core::Ptr<dom::Node>& child : root->children)
            if (dom::IsElement(child.Get()))
                out.PushBack(child.Get());
    }

    // Two spellings of the wanted name are used: filter.b for HTML elements in an HTML tree,
    // filter.a for all others. Tag names are matched without regard to case only for the former,
    // so b has to carry the spelling their local names use.
    void FilterTagName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        if (filter.a.View() == core::StringView("*"))
        {
            collection_impl::CollectDescendantElements(root, out, [](dom::Element*) { return true; });
            return;
        }
        const bool htmlTree = collection_impl::IsHTMLTree(root);
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            const core::StringView wanted =
                htmlTree && element->IsInHTMLNamespace() ? filter.b.View() : filter.a.View();
            if (element->prefix.IsEmpty())
                return element->localName.View() == wanted;
            const uint64_t prefixLength = element->prefix.Length();
            // The length test comes first and keeps the comparisons below within the string. For
            // "svg:rect" the prefix has 3 characters and the local name 4, and 3 + 1 + 4 is 8:
            // characters 0 to 2 are the prefix, 3 is the colon, and the name starts at 4.
            if (wanted.Length() != prefixLength + 1 + element->localName.Length())
                return false;
            return core::StringView(wanted.Begin(), wanted.Begin() + prefixLength) == element->prefix.View() &&
                   wanted[prefixLength] == ':' &&
                   core::StringView(wanted.Begin() + prefixLength + 1, wanted.End()) == element->localName.View();
        });
    }

    // "*" for either part accepts anything there. Names are compared exactly, and the prefix plays
    // no part.
    void FilterTagNameNS(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        const bool anyNamespace = filter.a.View() == core::StringView("*");
        const bool anyName = filter.b.View() == core::StringView("*");
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            return (anyNamespace || element->NamespaceURI() == filter.a.View()) &&
                   (anyName || element->localName.View() == filter.b.View());
        });
    }

    void FilterClassNames(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        core::Array<core::StringView> wanted;
        dom::SplitAtAsciiWhitespace(filter.a.View(), wanted);
        // A string of nothing but spaces finds no elements. Without this return every element that
        // has a class would pass, since no wanted token could be missing.
        if (wanted.IsEmpty())
            return;
        // Declared outside the test, but emptied for each element that uses it. The views in
        // wanted point into filter.a, which stays put during the walk.
        core::HashSet<core::StringView> present;
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            const core::Array<core::StringView>& tokens = element->ClassNames();
            if (tokens.IsEmpty())
                return false;
            // Short lists compare directly; long ones through a set, so that hostile class lists
            // stay linear.
            if (wanted.Count() * tokens.Count() > 64)
            {
                // Without a fresh set the classes of an earlier element would count for this one.
                present = core::HashSet<core::StringView>();
                for (const core::StringView have : tokens)
                    present.TryInsert(have);
                for (const core::StringView token : wanted)
                    if (!present.Contains(token))
                        return false;
                return true;
            }
            for (const core::StringView token : wanted)
            {
                bool found = false;
                for (const core::StringView have : tokens)
                    found = found || have == token;
                if (!found)
                    return false;
            }
            return true;
        });
    }

    // Any HTML element with the name counts, not just those that document.all knows by name.
    void FilterName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            return element->IsInHTMLNamespace() && collection_impl::AttributeEquals(element, "name", filter.a.View());
        });
    }

    void FilterLocalName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            return element->IsHTML(filter.a.View());
        });
    }

    void FilterLinks(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [](dom::Element* element) {
            // The attribute only has to be there: an empty href still makes a link, while an "a"
            // without one is left out.
            return (element->IsHTML("a") || element->IsHTML("area")) &&
                   collection_impl::AttributeByName(element, "href") != nullptr;
        });
    }

    void FilterAnchors(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [](dom::Element* element) {
            return element->IsHTML("a") && collection_impl::AttributeByName(element, "name") != nullptr;
        });
    }

    void FilterAllElements(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [](dom::Element*) { return true; });
    }

    // Serves the list that SecondMatch makes for a shared name in document.all.
    void FilterAllNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            return collection_impl::HasIdOrAllName(element, filter.a.View());
        });
    }

    void FilterWindowNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        collection_impl::CollectDescendantElements(root, out, [&](dom::Element* element) {
            // An id counts on every element; the name attribute counts only where
            // dom::IsNamedByNameAttribute allows it, and only without a namespace.
            if (collection_impl::HasId(element, filter.a.View()))
                return true;
            if (!dom::IsNamedByNameAttribute(element))
                return false;
            const dom::Attribute* name = element->FindAttribute("name", dom::NoNamespace);
            return name != nullptr && name->value.View() == filter.a.View();
        });
    }

    void FilterFormControls(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        // The cast needs an element; any other root gives an empty list.
        if (!dom::IsElement(root))
            return;
        for (dom::Element* control : forms::ListedElements(static_cast<dom::Element*>(root)))
            out.PushBack(control);
    }

    void FilterControlsNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        // The empty name is refused, or every control with name="" or id="" would match.
        if (filter.a.IsEmpty() || !dom::IsElement(root))
            return;
        for (dom::Element* control : forms::ListedElements(static_cast<dom::Element*>(root)))
            if (collection_impl::HasIdOrControlName(control, filter.a.View()))
                out.PushBack(control);
    }

    // Images count only if no control matches: with an input named "x" and an image with the id
    // "x", only the input is found. Needs an empty array on entry, since anything already in it
    // would pass for a found control.
    void FilterFormNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
    {
        FilterControlsNamed(root, filter, out);
        if (!out.IsEmpty() || !dom::IsElement(root))
            return;
        dom::Node* top = collection_impl::TopmostAncestor(root);
        collection_impl::CollectDescendantElements(top, out, [&](dom::Element* element) {
            // An image belongs to its nearest form, so one inside a nested form is not found for
            // the outer one.
            return element->IsHTML("img") && collection_impl::NearestFormAncestor(element) == root &&
                   collection_impl::HasIdOrName(element, filter.a.View());
        });
    }

    void FilterSelectOptions(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        if (!dom::IsElement(root))
            return;
        for (dom::Element* option : forms::SelectOptions(static_cast<dom::Element*>(root)))
            out.PushBack(option);
    }

    void FilterLabels(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
    {
        // A label can stand anywhere in the tree and point at its control by id, so the search
        // starts at the top and not at root.
        dom::Node* top = collection_impl::TopmostAncestor(root);
        auto test = [root](dom::Element* element) {
            return element->IsHTML("label") && forms::LabeledControl(element) == root;
        };
        // The walk below does not test its starting node, and in a detached tree that node may
        // itself be the label.
        if (dom::IsElement(top) && test(static_cast<dom::Element*>(top)))
            out.PushBack(top);
        collection_impl::CollectDescendantElements(top, out, test);
    }

    // For a collection that has a root but no members. Being a real function, it gives an answer
    // that is cached, unlike a null filter.
    void FilterNothing(dom::Node*, const CollectionFilter&, core::Array<dom::Node*>&) {}
}
