// "javascript:" URLs: from links, form actions, location changes and frames, the page asks the
// engine to run the URL's script in a target page. The script runs in a task of the target's
// window, only for an initiator of the same origin; while the target's document still loads, the
// task holds back its load event. A string result becomes the target's new document once the task
// has ended.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/net/URL.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowProxy.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    bool ScriptEngine::NavigateToJavaScriptURL(Page& target, Page& initiator, core::StringView url)
    {
        Window* window = FindWindowOfPage(&target);
        if (window == nullptr || !m_runtime)
            return false;
        const Window* source = FindWindowOfPage(&initiator);
        const bool loading = window->readiness != 2;
        // The URL's script would run in the target's document: not when it is sandboxed without
        // "allow-scripts".
        if (target.IsSandboxed(SandboxScripts))
            return false;
        if (source != nullptr && IsSameOriginWindow(*source, *window))
        {
            core::String text = JavaScriptURLSource(url);
            const uint64_t id = window->id;
            // The task belongs to this document: a window reused for the next one drops it.
            const uint32_t task = QueueTask(window, [this, window, id, text = static_cast<core::String&&>(text)]() {
                if (window->id == id)
                    EvaluateJavaScriptURL(*window, text.View());
            });
            if (loading)
                window->loadHeldTasks.PushBack(task);
        }
        return loading;
    }

    void ScriptEngine::EvaluateJavaScriptURL(Window& window, core::StringView text)
    {
        Page* page = window.page;
        if (page == nullptr || !m_runtime || !window.realm)
            return;
        const core::RCPtr<PageHandle> handle = page->selfHandle;
        const uint64_t id = window.id;
        const core::String name = page->DocumentURL();
        javascript::Completion completion;
        EvaluateInWindow(completion, window, text, name.View());
        // The script may have replaced the document or removed the frame.
        const Window* current = handle->page != nullptr ? FindWindowOfPage(handle->page) : nullptr;
        const bool stands = current == &window && current->id == id;
        if (completion.threw)
        {
            ReportException(completion.value, stands ? &window : nullptr);
            return;
        }
        if (stands && completion.value.IsString())
            m_pendingJavaScriptDocuments.PushBack(
                PendingJavaScriptDocument{handle->page, id, completion.value.AsString()->ToUtf8()});
    }

    void ScriptEngine::LoadPendingJavaScriptDocuments()
    {
        core::Array<PendingJavaScriptDocument> pending(
            static_cast<core::Array<PendingJavaScriptDocument>&&>(m_pendingJavaScriptDocuments));
        m_pendingJavaScriptDocuments.Clear();
        for (const PendingJavaScriptDocument& entry : pending)
        {
            // An entry's page outlives it: the page's end closes its window, which drops the entry.
            // An earlier entry's document may have replaced this one's: its window id tells.
            Window* window = FindWindowOfPage(entry.page);
            if (window == nullptr || window->id != entry.windowId)
                continue;
            const core::RCPtr<PageHandle> handle = entry.page->selfHandle;
            entry.page->LoadScriptDocument(entry.html.View());
            if (handle->page != nullptr && handle->page->document)
                MarkWindowDirty(handle->page->document.Get());
        }
    }
}
