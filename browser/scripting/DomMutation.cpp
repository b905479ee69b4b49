#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/ScriptEngine.h"

namespace browser::scripting
{
    // The least form of the mutation steps: the tree's own change and the record of the document a
    // removed tree belongs to. Observers, live ranges, iterators, slots, custom elements and the
    // element insertion and removal steps join here as their parts land.

    core::Ptr<dom::Node> ScriptEngine::RemoveNode(dom::Node* node)
    {
        dom::Node* parent = node->parent;
        dom::Document* oldDocument = DocumentOfNode(node, nullptr);
        core::Ptr<dom::Node> removed = parent->RemoveChild(node);
        AdoptWrapper(node, oldDocument);
        return removed;
    }

    dom::Node* ScriptEngine::InsertBefore(dom::Node* parent, core::Ptr<dom::Node> node, dom::Node* child)
    {
        // ---- scripts: connected script elements wait for PrepareInsertedScripts.
        dom::Node* inserted = node.Get();
        dom::Node* result = parent->InsertBefore(static_cast<core::Ptr<dom::Node>&&>(node), child);
        if (result != nullptr && dom::ConnectedDocument(parent) != nullptr)
            NoteInsertedScripts(inserted, inserted);
        return result;
        // ---- end of scripts
    }

    void ScriptEngine::MarkWindowDirty(dom::Node* node)
    {
        dom::Document* document = node != nullptr ? dom::ConnectedDocument(node) : nullptr;
        if (document == nullptr)
            return;
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->page != nullptr && window->page->document.Get() == document)
            {
                MarkPageForUpdate(window->page);
                return;
            }
    }
}
