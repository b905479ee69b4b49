#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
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
            struct NameEntry
            {
                javascript::StringRef key;
                core::Array<dom::Element*> elements;
            };

            // The named-properties object between a window's Window prototype and its EventTarget
            // prototype: child frames and elements by name or id.
            class WindowPropertiesObject final : public javascript::Object
            {
            public:
                WindowPropertiesObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owner,
                                       const javascript::Object* served)
                    : javascript::Object(runtime, prototype), m_engine(owner), m_global(served)
                {
                    MarkExotic();
                }

                core::StringView ClassName() override { return "WindowProperties"; }
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    if (FindProperty(key) >= 0)
                        return javascript::Object::GetOwnProperty(key, out);
                    if (key->IsSymbol())
                        return false;
                    const javascript::Value value = NamedProperty(key);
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

                javascript::Value NamedProperty(javascript::PrimitiveString* key)
                {
                    if (key->Length() == 0)
                        return javascript::Value();
                    ScriptWindow* window = Record();
                    if (window == nullptr || window->page == nullptr || !window->page->document)
                        return javascript::Value();
                    const core::String name = key->ToUtf8();
                    // A child frame by its name is its window, whatever document it shows: what the
                    // caller may reach of it is the proxy's to decide. A frame of another origin is
                    // named so only by its element's name attribute, never by a window.name it set
                    // itself, so that it cannot put names of its choosing on this window.
                    if (Page* child = m_engine.ChildFrameByName(*window, name.View()))
                        if (ScriptWindow* childWindow = m_engine.FindWindowOfPage(child))
                            if (IsSameOriginWindow(*window, *childWindow) ||
                                (child->frameElement != nullptr &&
                                 child->frameElement->GetAttribute("name") == name.View()))
                                return javascript::Value::FromCell(WindowProxyOf(*childWindow));
                    RebuildNameMap(*window);
                    const uint64_t* index = m_index.Find(key);
                    if (index == nullptr)
                        return javascript::Value();
                    const core::Array<dom::Element*>& elements = m_entries[*index].elements;
                    if (elements.Count() == 1)
                        return m_engine.GetWrapper(elements[0]);
                    // A copy: making wrappers must not see the map change under it.
                    const core::Array<dom::Element*> all = elements;
                    javascript::Runtime* runtime = GetRuntime();
                    javascript::CellRef array = runtime->NewArray();
                    javascript::Object* object = array.As<javascript::Object>();
                    for (uint64_t i = 0; i < all.Count(); ++i)
                        object->DefineIndex(static_cast<uint32_t>(i), m_engine.GetWrapper(all[i]));
                    return javascript::Value::FromCell(object);
                }

                void Append(core::StringView value, dom::Element* element)
                {
                    javascript::StringRef key = GetRuntime()->Intern(value);
                    if (const uint64_t* index = m_index.Find(key.Get()))
                    {
                        m_entries[*index].elements.PushBack(element);
                        return;
                    }
                    m_index.Insert(key.Get(), m_entries.Count());
                    NameEntry entry;
                    entry.key = static_cast<javascript::StringRef&&>(key);
                    entry.elements.PushBack(element);
                    m_entries.PushBack(static_cast<NameEntry&&>(entry));
                }

                // The map stands for one document of one window record at one mutation count.
                void RebuildNameMap(const ScriptWindow& window)
                {
                    dom::Document* document = window.page->document.Get();
                    if (m_built && m_documentSerial == document->serial && m_windowId == window.id &&
                        m_mutationCount == document->mutationCount)
                        return;
                    m_built = true;
                    m_documentSerial = document->serial;
                    m_windowId = window.id;
                    m_mutationCount = document->mutationCount;
                    m_index = core::HashMap<javascript::PrimitiveString*, uint64_t>();
                    m_entries.Clear();
                    for (dom::Node* node = document->NextInTree(document); node != nullptr;
                         node = node->NextInTree(document))
                    {
                        if (!dom::IsElement(node))
                            continue;
                        dom::Element* element = static_cast<dom::Element*>(node);
                        const dom::Attribute* id = element->FindAttribute("id", dom::NoNamespace);
                        const core::StringView idValue = id != nullptr ? id->value.View() : core::StringView();
                        if (!idValue.IsEmpty())
                            Append(idValue, element);
                        if (!(element->IsHTML("embed") || element->IsHTML("form") || element->IsHTML("img") ||
                              element->IsHTML("object")))
                            continue;
                        const dom::Attribute* nameAttribute = element->FindAttribute("name", dom::NoNamespace);
                        if (nameAttribute != nullptr && !nameAttribute->value.IsEmpty() &&
                            nameAttribute->value.View() != idValue)
                            Append(nameAttribute->value.View(), element);
                    }
                }

                ScriptEngine& m_engine;
                // Compared only, never followed: the global may go first.
                const javascript::Object* m_global;
                bool m_built = false;
                // The document by its serial: a later document may take a freed one's address.
                uint64_t m_documentSerial = 0;
                uint64_t m_windowId = 0;
                uint64_t m_mutationCount = 0;
                core::HashMap<javascript::PrimitiveString*, uint64_t> m_index;
                core::Array<NameEntry> m_entries;
            };
        }
    }

    Page* ScriptEngine::ChildFrameByName(const Window& window, core::StringView name) const
    {
        if (name.IsEmpty())
            return nullptr;
        const uint64_t count = ChildFrameCount(window);
        for (uint64_t i = 0; i < count; ++i)
        {
            Page* child = ChildFrameAt(window, i);
            if (child != nullptr && child->FrameName() == name)
                return child;
        }
        return nullptr;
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
