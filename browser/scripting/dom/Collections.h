#pragma once

// The DOM collections script sees: one object class serves NodeList (live and static),
// HTMLCollection, HTMLFormControlsCollection, RadioNodeList, HTMLOptionsCollection and
// HTMLAllCollection. A live collection is a root node and a filter; its members are what the filter
// reports for the root, in tree order, cached until the document holding the root changes (its
// mutation count moves). Indexed and named members reach script through the collection's own
// property operations, so ordinary property access sees them.
//
// The creation operations are shared by every binding that hands out a collection (childNodes,
// getElementsBy*, form.elements, querySelectorAll, table rows...). The filters are plain functions
// over the root and two strings whose meaning each filter defines.
//
// Failures: receiver checks throw TypeError "Illegal invocation" (javascript::ThrownValue); nothing
// else throws but core::OutOfMemory and the option setter of HTMLOptionsCollection. A root whose
// node is gone, or a null filter, gives an empty collection. Main thread only.

#include "browser/scripting/dom/NodeWrapper.h"
#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class PrimitiveString;
    class Runtime;
}

namespace browser::dom
{
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The interface a collection presents; its interface slot is InterfaceSlotOfCollection.
    namespace CollectionKind
    {
        constexpr uint32_t NodeList = 0;
        constexpr uint32_t HTMLCollection = 1;
        constexpr uint32_t FormControls = 2;
        constexpr uint32_t RadioNodeList = 3;
        constexpr uint32_t Options = 4;
        constexpr uint32_t All = 5;
    }
    // 166 NodeList to 171 HTMLAllCollection; NodeList for any other kind.
    uint32_t InterfaceSlotOfCollection(uint32_t kind) noexcept;

    // What a live collection asks of its root.
    struct CollectionFilter
    {
        // Appends the members for the root, in order.
        using Function = void (*)(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
        Function function = nullptr;
        core::String a;
        core::String b;
    };
    CollectionFilter MakeFilter(CollectionFilter::Function function, core::StringView a = core::StringView(),
                                core::StringView b = core::StringView());

    // A new collection of the kind rooted at the root wrapper, its prototype the kind's interface
    // in the window of the root's document (else the current window).
    javascript::Value NewCollection(const javascript::CallContext& context, uint32_t kind,
                                    const javascript::Value& root, CollectionFilter filter);
    // As NewCollection, for callers without a call record (the form wrapper's radio lists).
    javascript::Value NewEngineCollection(ScriptEngine& engine, javascript::Runtime* runtime, uint32_t kind,
                                          const javascript::Value& root, CollectionFilter filter);
    // The receiver's collection kept under the cache kind, made with NewCollection and the filter
    // the function and strings make on first use (a read of a kept one copies no string);
    // TypeError "Illegal invocation" when the receiver is no node wrapper.
    javascript::Value CachedObjectOrCreate(const javascript::CallContext& context, CachedSlotKind cacheKind,
                                           uint32_t kind, CollectionFilter::Function function,
                                           core::StringView a = core::StringView(),
                                           core::StringView b = core::StringView());
    // The nodes of a static list, held by the engine's pins (ScriptEngine::PinNodes) instead of
    // wrappers, which are made only when a member is read. A member destroyed for all that (its
    // document torn down) leaves the list; the others keep their order. The engine empties every
    // list when it releases its wrappers.
    class PinnedNodeList
    {
    public:
        explicit PinnedNodeList(ScriptEngine& engine) noexcept : m_engine(&engine) {}
        ~PinnedNodeList() { Release(); }
        PinnedNodeList(const PinnedNodeList&) = delete;
        PinnedNodeList& operator=(const PinnedNodeList&) = delete;

        // Pins the nodes of an empty list; false, with nothing held, when one cannot be pinned.
        bool Pin(const core::Array<dom::Node*>& nodes);
        // The members still alive.
        const core::Array<dom::Node*>& Nodes();
        // Gives every hold back; the list is empty after.
        void Release() noexcept;

    private:
        friend class ScriptEngine;
        // Drops the members destroyed since the last reading (pointer comparisons only).
        void DropDestroyed() noexcept;

        ScriptEngine* m_engine;
        core::Array<dom::Node*> m_nodes;
        uint64_t m_deathsSeen = 0;
        bool m_linked = false;
        PinnedNodeList* m_previous = nullptr;
        PinnedNodeList* m_next = nullptr;
    };

    // A NodeList of the nodes, held by pins (by wrappers when they cannot be pinned); it never changes.
    javascript::Value NewStaticNodeList(ScriptEngine& engine, javascript::Runtime* runtime,
                                        const core::Array<dom::Node*>& nodes);

    // Reading a collection (the bindings' side).
    bool IsCollectionObject(const javascript::Object* object) noexcept;
    // The receiver as a collection, else TypeError "Illegal invocation".
    javascript::Object* UnwrapCollection(const javascript::CallContext& context);
    uint32_t CollectionKindOf(javascript::Object* collection) noexcept;
    // The live root node; null for a static list or a root that is gone.
    dom::Node* CollectionRoot(javascript::Object* collection) noexcept;
    // The members, brought up to date.
    const core::Array<dom::Node*>& CollectionMembers(javascript::Object* collection);
    // How many members there are: a child list counts its parent's children without collecting them.
    uint64_t CollectionLength(javascript::Object* collection);
    // The wrapper of member index, or null past the end.
    javascript::Value CollectionItem(javascript::Object* collection, uint32_t index);
    // The named getter of the kind; null when nothing matches (always for kinds 0 and 3).
    javascript::Value CollectionNamedItem(javascript::Object* collection, core::StringView name);
    // Item for an array-index key, else NamedItem (HTMLAllCollection's item and legacy call).
    javascript::Value CollectionItemOrNamedItem(javascript::Object* collection, javascript::PrimitiveString* key);

    // The references to the root wrapper that the collection and the collections it keeps hold,
    // counting only those held by nothing but their keeper (the wrapper's cached slot): references
    // that cannot keep a detached tree reachable. 0 for anything else.
    uint64_t CollectionSelfReferences(const javascript::Value& collection, const javascript::Object* root) noexcept;

    // The filters.
    void FilterChildNodes(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterElementChildren(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: the qualified name as given, b: its ASCII-lowercase copy.
    void FilterTagName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: the namespace ("*" any, empty none), b: the local name ("*" any).
    void FilterTagNameNS(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: class names separated by ASCII whitespace.
    void FilterClassNames(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: the "name" value of HTML elements.
    void FilterName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: the local name of HTML elements.
    void FilterLocalName(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterLinks(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterAnchors(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterAllElements(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterAllNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    // a: a name of the window's named properties: elements of that id, and the embed, form, img
    // and object elements of that "name".
    void FilterWindowNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterFormControls(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterControlsNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterFormNamed(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterSelectOptions(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterLabels(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);
    void FilterNothing(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out);

    // The members of the collection interfaces and the accessors and methods that hand collections
    // out, on the window's prototypes (in the runtime's current realm).
    void InstallCollectionBindings(javascript::Runtime* runtime, ScriptWindow& window);
}
