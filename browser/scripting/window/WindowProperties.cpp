#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/HashMap.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace window_properties_impl
    {
        namespace
        {
            // The collection a name of several elements gives, kept so that every read of the name
            // gives the same live collection.
            struct NamedCollection
            {
                javascript::StringRef key;
                javascript::Value collection;
            };

            // The named-properties object between a window's Window prototype and its EventTarget
            // prototype: child frames and elements by name or id. The elements come from the
            // document's id and name maps, which its mutations keep: a read walks no tree.
            class WindowPropertiesObject final : public javascript::Object
            {
            public:
                WindowPropertiesObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owner,
                                       const javascript::Object* served)
                    : javascript::Object(runtime, prototype), m_engine(owner), m_global(served)
                {
                    MarkExotic();
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const NamedCollection& entry : m_collections)
                        if (entry.collection.IsObject())
                            visitor.VisitCell(entry.collection.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    DropCollections();
                }

                core::StringView ClassName() override { return "WindowProperties"; }
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    if (FindProperty(key) >= 0)
                        return javascript::Object::GetOwnProperty(key, out);
                    if (key->IsSymbol())
                        return false;
                    const javascript::Value value = VisibleNamedProperty(key);
                    if (value.IsUndefined())
                        return false;
                    out = javascript::PropertyDescriptor::Data(
                        value, javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
                    return true;
                }

                bool DefineOwnProperty(javascript::PrimitiveString*, const javascript::PropertyDescriptor&) override
                {
                    return false;
                }

                bool Delete(javascript::PrimitiveString* key) override
                {
                    javascript::PropertyDescriptor found;
                    return !GetOwnProperty(key, found);
                }

            private:
                ScriptWindow* Record() const noexcept
                {
                    for (const core::Ptr<ScriptWindow>& window : m_engine.PageWindows())
                        if (window->GlobalObject() == m_global)
                            return window.Get();
                    return nullptr;
                }

                // The named property, unless a real property of that name stands on the global or a
                // prototype of its chain but this one: those come first, as an element named
                // "addEventListener" leaves the method in place.
                javascript::Value VisibleNamedProperty(javascript::PrimitiveString* key)
                {
                    if (key->Length() == 0)
                        return javascript::Value();
                    ScriptWindow* window = Record();
                    if (window == nullptr || window->page == nullptr || !window->page->document)
                        return javascript::Value();
                    const javascript::Value value = NamedProperty(*window, key);
                    if (value.IsUndefined())
                        return value;
                    javascript::PropertyDescriptor shadowing;
                    javascript::Object* global = window->GlobalObject();
                    if (global != nullptr && global->GetOwnProperty(key, shadowing))
                        return javascript::Value();
                    javascript::Object* windowPrototype = InterfacePrototype(*window, InterfaceId::Window);
                    if (windowPrototype != nullptr && windowPrototype != this &&
                        windowPrototype->GetOwnProperty(key, shadowing))
                        return javascript::Value();
                    javascript::Object* prototype = Prototype();
                    if (prototype != nullptr && prototype->HasProperty(key))
                        return javascript::Value();
                    return value;
                }

                javascript::Value NamedProperty(ScriptWindow& window, javascript::PrimitiveString* key)
                {
                    const core::String name = key->ToUtf8();
                    // A child frame by its name is its window, whatever document it shows: what the
                    // caller may reach of it is the proxy's to decide. A frame of another origin is
                    // named so only by its element's name attribute, never by a window.name it set
                    // itself, so that it cannot put names of its choosing on this window.
                    if (Page* child = m_engine.ChildFrameByName(window, name.View()))
                        if (ScriptWindow* childWindow = m_engine.FindWindowOfPage(child))
                            if (IsSameOriginWindow(window, *childWindow) ||
                                (child->frameElement != nullptr &&
                                 child->frameElement->GetAttribute("name") == name.View()))
                                return javascript::Value::FromCell(WindowProxyOf(*childWindow));
                    dom::Document* document = window.page->document.Get();
                    const uint64_t byId = document->ids.CountOf(name.View());
                    const uint64_t byName = document->names.CountOf(name.View());
                    if (byId + byName == 0)
                        return javascript::Value();
                    // One element unless more than one has the id or the name, or the one of the id
                    // is not the one of the name.
                    if (byId <= 1 && byName <= 1)
                    {
                        dom::Element* ofId = byId != 0 ? document->ids.First(name.View(), document) : nullptr;
                        dom::Element* ofName = byName != 0 ? document->names.First(name.View(), document) : nullptr;
                        if (ofId == nullptr || ofName == nullptr || ofId == ofName)
                            return m_engine.GetWrapper(ofId != nullptr ? ofId : ofName);
                    }
                    return CollectionOf(*document, name.View());
                }

                // The live HTMLCollection of the document's elements of the name, one for each name.
                javascript::Value CollectionOf(dom::Document& document, core::StringView name)
                {
                    // Kept for one document: a later one, whatever its address, gets its own.
                    if (m_documentSerial != document.serial)
                    {
                        DropCollections();
                        m_documentSerial = document.serial;
                    }
                    javascript::Runtime* runtime = GetRuntime();
                    javascript::StringRef interned = runtime->Intern(name);
                    if (const uint64_t* index = m_index.Find(interned.Get()))
                        return m_collections[*index].collection;
                    const javascript::Value root = m_engine.GetWrapper(&document);
                    javascript::Value collection =
                        NewEngineCollection(m_engine, runtime, CollectionKind::HTMLCollection, root,
                                            MakeFilter(&FilterWindowNamed, name));
                    m_collections.Reserve(1);
                    m_index.Insert(interned.Get(), m_collections.Count());
                    m_collections.PushBack(NamedCollection{static_cast<javascript::StringRef&&>(interned), collection});
                    return collection;
                }

                void DropCollections() noexcept
                {
                    m_index = core::HashMap<javascript::PrimitiveString*, uint64_t>();
                    while (!m_collections.IsEmpty())
                    {
                        NamedCollection doomed(
                            static_cast<NamedCollection&&>(m_collections[m_collections.Count() - 1]));
                        m_collections.RemoveAt(m_collections.Count() - 1);
                    }
                }

                ScriptEngine& m_engine;
                // Compared only, never followed: the global may go first.
                const javascript::Object* m_global;
                // The document the collections are of, by its serial: a later document may take a
                // freed one's address.
                uint64_t m_documentSerial = 0;
                core::HashMap<javascript::PrimitiveString*, uint64_t> m_index;
                core::Array<NamedCollection> m_collections;
            };
        }
    }

    Page* ScriptEngine::ChildFrameByName(const Window& window, core::StringView name) const
    {
        Page* page = window.page;
        if (name.IsEmpty() || page == nullptr || !page->document)
            return nullptr;
        // The frames come from the document's iframe and object elements. A copy: making a
        // frame's page must not change the list under the loop, and an owner that left the
        // document meanwhile is passed over.
        dom::Document* document = page->document.Get();
        core::Array<dom::Element*> candidates;
        candidates.Reserve(document->frameOwners.Count());
        for (uint64_t i = 0; dom::Element* candidate = document->frameOwners.InTreeOrder(i); ++i)
            candidates.PushBack(candidate);
        Page* found = nullptr;
        for (dom::Element* element : candidates)
        {
            if (page->document.Get() != document || !document->frameOwners.Contains(element))
                continue;
            Page* child = page->ChildFrameFor(element);
            if (child == nullptr || child->FrameName() != name)
                continue;
            if (found != nullptr)
            {
                // Several frames of the name: the first in tree order.
                const uint64_t count = ChildFrameCount(window);
                for (uint64_t i = 0; i < count; ++i)
                {
                    Page* at = ChildFrameAt(window, i);
                    if (at != nullptr && at->FrameName() == name)
                        return at;
                }
                return nullptr;
            }
            found = child;
        }
        return found;
    }

    void InstallWindowProperties(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        javascript::Object* windowPrototype = InterfacePrototype(window, InterfaceId::Window);
        if (windowPrototype == nullptr)
            return;
        javascript::Object* properties = runtime->GetHeap().NewCell<window_properties_impl::WindowPropertiesObject>(
            runtime, InterfacePrototype(window, InterfaceId::EventTarget), engine, window.GlobalObject());
        const javascript::CellRef held(properties);
        // Its own tag, as an interface prototype has: it is no EventTarget prototype to
        // Object.prototype.toString.
        properties->SetOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag),
                                   javascript::PropertyDescriptor::Data(StringValue(runtime, "WindowProperties"),
                                                                        javascript::PropertyAttribute::Configurable));
        windowPrototype->SetPrototypeOf(properties);
    }
}
