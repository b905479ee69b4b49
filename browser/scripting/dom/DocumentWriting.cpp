// document.open, write, writeln and close: a document opened for writing keeps a tree builder of
// its own that parses the written text into the document where the input stands, so each write
// costs time for its own text only. Scripts in written markup run as their end tags are parsed;
// what they write goes in just after them, before the rest of the text already written.

#include "browser/Page.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/files/BlobURLStore.h" // ---- blob URLs
#include "browser/scripting/media/MediaElementBindings.h" // ---- media elements
#include "browser/scripting/media/TextTrackBindings.h"    // ---- text tracks
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    struct ScriptEngine::WrittenDocument
    {
        dom::Document* document = nullptr;
        core::Ptr<HtmlTreeBuilder> builder;
        // Scripts of the written markup running now; their writes go to the insertion point.
        int32_t scriptDepth = 0;
        // close() came while such a script ran: it happens once the script is done.
        bool closeRequested = false;
    };

    namespace
    {
        constexpr int32_t MaxCloseDepth = 4;
        constexpr int32_t MaxWriteNesting = 20;

        bool IsHTMLDocument(const dom::Document* document) noexcept
        {
            return document->contentType.View() == "text/html"_sv;
        }

        dom::Document* UnwrapHTMLDocument(const javascript::CallContext& context, const char* operation)
        {
            dom::Node* node = UnwrapNode(context);
            if (node->nodeType != dom::DocumentNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            dom::Document* document = static_cast<dom::Document*>(node);
            if (!IsHTMLDocument(document))
            {
                core::String message;
                core::Format(message, "Failed to execute '{0}' on 'Document': Only HTML documents support {0}().",
                             core::StringView(operation));
                ThrowDOMException(context.runtime, "InvalidStateError", message.View());
            }
            return document;
        }

        // The arguments converted with ToString in order and joined (each conversion may throw).
        core::String JoinedArguments(javascript::CallContext* context)
        {
            core::String text;
            for (uint64_t i = 0; i < context->count; ++i)
                dom::AppendGrowing(text, javascript::ToString(context->runtime, *context->Argument(i))->ToUtf8().View());
            return text;
        }

        void WriteText(javascript::CallContext* context, dom::Document* document, core::StringView text)
        {
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            ScriptEngine::Window* window = engine.WindowOfDocument(document);
            if (window != nullptr && !window->currentScript.IsUndefined() && !engine.IsOpenForWriting(document))
            {
                dom::Node* script = NodeOfValue(window->currentScript);
                if (script != nullptr && dom::IsElement(script))
                {
                    engine.WriteAfterScript(*window, static_cast<dom::Element*>(script), text);
                    return;
                }
            }
            // In a parser-inserted script's load or error listener the parser stands after it.
            if (window != nullptr && window->currentScript.IsUndefined() && !engine.IsOpenForWriting(document))
                if (dom::Element* script = engine.EventInsertionScript(*window))
                {
                    engine.WriteAfterScript(*window, script, text);
                    return;
                }
            if (!engine.IsOpenForWriting(document))
                engine.OpenDocument(document);
            engine.WriteToDocument(document, text);
        }

        void WriteMethod(javascript::Value*, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapHTMLDocument(*context, "write");
            const core::String text = JoinedArguments(context);
            WriteText(context, document, text.View());
        }

        void WritelnMethod(javascript::Value*, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapHTMLDocument(*context, "writeln");
            core::String text = JoinedArguments(context);
            dom::AppendByte(text, '\n');
            WriteText(context, document, text.View());
        }

        void OpenMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapHTMLDocument(*context, "open");
            EngineOfRuntime(context->runtime).OpenDocument(document);
            *out = *context->thisValue;
        }

        void CloseMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapHTMLDocument(*context, "close");
            EngineOfRuntime(context->runtime).CloseDocument(document);
        }
    }

    void InstallDocumentWriting(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        DefineMethod(runtime, document, "open", &WithCEReactions<&OpenMethod>, 0);
        DefineMethod(runtime, document, "close", &WithCEReactions<&CloseMethod>, 0);
        DefineMethod(runtime, document, "write", &WithCEReactions<&WriteMethod>, 1);
        DefineMethod(runtime, document, "writeln", &WithCEReactions<&WritelnMethod>, 1);
    }

    ScriptEngine::Window* ScriptEngine::WindowOfDocument(const dom::Document* document) const noexcept
    {
        if (document == nullptr)
            return nullptr;
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->page != nullptr && window->page->document.Get() == document)
                return window.Get();
        return nullptr;
    }

    ScriptEngine::WrittenDocument* ScriptEngine::FindWrittenDocument(const dom::Document* document) const noexcept
    {
        for (WrittenDocument* entry : m_writtenDocuments)
            if (entry->document == document)
                return entry;
        return nullptr;
    }

    bool ScriptEngine::IsOpenForWriting(const dom::Document* document) const noexcept
    {
        return FindWrittenDocument(document) != nullptr;
    }

    void ScriptEngine::DropWrittenDocument(const dom::Document* document) noexcept
    {
        for (uint64_t i = 0; i < m_writtenDocuments.Count(); ++i)
            if (m_writtenDocuments[i]->document == document)
            {
                WrittenDocument* doomed = m_writtenDocuments[i];
                m_writtenDocuments.RemoveAt(i);
                delete doomed;
                return;
            }
    }

    void ScriptEngine::ReleasePageScriptState() noexcept
    {
        for (WrittenDocument* entry : m_writtenDocuments)
            delete entry;
        m_writtenDocuments.Clear();
        m_writeAnchorWindow = 0;
        m_writeAnchorScript = javascript::Value();
        m_writeAnchorLast = javascript::Value();
        m_headWriteWindow = 0;
        m_headWriteBodyLast = javascript::Value();
        m_pendingToggles.Clear();
        m_blobStore->RemoveMadeBy(m_blobMaker, 0);
        m_blobURLs.Clear();
        m_heldBlobURLs.Clear();
        DiscardAheadJobs(nullptr);
        DropHeldWrites(0);
        DropPendingScripts(0);
        DropModuleRecords(0);
        ReleaseFetches();
    }

    void ScriptEngine::OpenDocument(dom::Document* document)
    {
        if (document == nullptr)
            return;
        Window* window = WindowOfDocument(document);
        if (window != nullptr)
        {
            if (!window->currentScript.IsUndefined())
                return;
            window->initialDocument = false;
        }
        // The document's wrapper marks it, so that the write buffer goes with the document.
        GetWrapper(document);

        // The listeners of the window and of the document's nodes go with its content.
        javascript::Object* global = window != nullptr ? window->GlobalObject() : nullptr;
        RemoveListenersWhere([global, document](javascript::Object* target) {
            if (global != nullptr && target == global)
                return true;
            if (!IsNodeWrapperObject(target))
                return false;
            dom::Node* node = static_cast<NodeWrapper*>(target)->node;
            return node != nullptr && dom::ShadowIncludingRoot(node) == document;
        });

        while (dom::Node* last = document->LastChild())
            HoldNodeIfNeeded(RemoveNode(last));
        if (document->mode != dom::Document::NoQuirks)
        {
            document->mode = dom::Document::NoQuirks;
            document->ReportGlobalChange();
        }
        MarkWindowDirty(document);

        WrittenDocument* entry = FindWrittenDocument(document);
        if (entry == nullptr)
        {
            core::Ptr<WrittenDocument> made = core::MakePtr<WrittenDocument>();
            made->document = document;
            m_writtenDocuments.PushBack(made.Get());
            entry = made.Detach();
        }
        // A reopened document starts its input afresh.
        entry->builder = core::MakePtr<HtmlTreeBuilder>();
        entry->builder->scripting = window != nullptr;
        entry->builder->BeginWriting(document);
        // What the parse takes out of the tree lives on as any detached node does while script holds it.
        entry->builder->releaseRemoved = [this](core::Ptr<dom::Node> node) { HoldNodeIfNeeded(static_cast<core::Ptr<dom::Node>&&>(node)); };
        entry->scriptDepth = 0;
        entry->closeRequested = false;
    }

    void ScriptEngine::WriteToDocument(dom::Document* document, core::StringView text)
    {
        WrittenDocument* entry = FindWrittenDocument(document);
        if (entry == nullptr)
            return;
        if (entry->scriptDepth > 0)
        {
            // A written script writes: its text goes before the rest of the input and is parsed
            // once the script is done.
            entry->builder->InsertInput(text);
            return;
        }
        entry->builder->Write(text);
        MarkWindowDirty(document);
        RunWrittenScripts(document);
    }

    void ScriptEngine::RunWrittenScripts(dom::Document* document)
    {
        while (true)
        {
            WrittenDocument* entry = FindWrittenDocument(document);
            if (entry == nullptr || entry->scriptDepth > 0)
                return;
            HtmlTreeBuilder* builder = entry->builder.Get();
            dom::Element* script = builder->TakeScriptToRun();
            if (script == nullptr)
                return;
            // The wrapper keeps the element while its script runs, whatever it does to the tree.
            const javascript::Value wrapper = GetWrapper(script);
            ++entry->scriptDepth;
            if (Window* window = WindowOfDocument(document))
                PrepareScript(window, script, true);
            entry = FindWrittenDocument(document);
            if (entry == nullptr || entry->builder.Get() != builder)
                return;
            --entry->scriptDepth;
            if (entry->closeRequested)
            {
                entry->closeRequested = false;
                CloseDocument(document);
                return;
            }
            builder->Continue();
            MarkWindowDirty(document);
        }
    }

    void ScriptEngine::CloseDocument(dom::Document* document)
    {
        WrittenDocument* entry = FindWrittenDocument(document);
        if (entry == nullptr)
            return;
        if (entry->scriptDepth > 0)
        {
            entry->closeRequested = true;
            return;
        }
        // The rest of the input is parsed, its scripts run, before the document is complete.
        HtmlTreeBuilder* builder = entry->builder.Get();
        builder->CloseInput();
        RunWrittenScripts(document);
        entry = FindWrittenDocument(document);
        if (entry == nullptr || entry->builder.Get() != builder || !builder->IsFinished())
            return;
        DropWrittenDocument(document);
        MarkWindowDirty(document);

        Window* window = WindowOfDocument(document);
        if (window == nullptr || m_closeDepth >= MaxCloseDepth)
            return;
        const uint64_t windowId = window->id;
        const auto stillCurrent = [this, document, windowId]() {
            Window* now = WindowOfDocument(document);
            return now != nullptr && now->id == windowId ? now : nullptr;
        };
        ++m_closeDepth;
        // The written parse met no insertion steps: its media elements load and its track elements
        // join their lists now, as a parsed document's do once its scripts start.
        StartMediaInSubtree(*this, document);
        TracksInserted(*this, document);
        // The written scripts ran at their end tags; the parse is over.
        SetReadyState(window, 1);
        if (Window* current = stillCurrent())
        {
            NodeEventOptions options;
            options.bubbles = true;
            FireNodeEvent(*current, document, "DOMContentLoaded"_sv, options);
        }
        if (Window* current = stillCurrent())
            SetReadyState(current, 2);
        if (Window* current = stillCurrent())
            if (javascript::Object* global = current->GlobalObject())
            {
                javascript::Value value = MakeEventObject(*current, EventKind::Event, "load"_sv, false, false);
                AsEventObject(value)->record.isTrusted = true;
                DispatchEvent(global, AsEventObject(value));
            }
        --m_closeDepth;
    }

    void ScriptEngine::WriteAfterScript(Window& window, dom::Element* script, core::StringView text)
    {
        // Each level runs the scripts it wrote inside the writing script: a script that writes
        // itself again would otherwise go as deep as the stack allows.
        if (m_writeAfterScriptDepth >= MaxWriteNesting)
        {
            Log(ConsoleMessageKind::Warning, "document.write nested more than 20 scripts deep writes nothing"_sv);
            return;
        }
        struct Nesting
        {
            int32_t& depth;
            explicit Nesting(int32_t& counter) noexcept : depth(counter) { ++depth; }
            ~Nesting() { --depth; }
        } nesting(m_writeAfterScriptDepth);
        // Behind a written script that blocks, the text waits with the markup held behind it.
        if (HasBlockingWrittenScript(window))
        {
            HoldWrittenText(window, text);
            return;
        }
        dom::Node* parent = script->parent;
        if (parent == nullptr || !dom::IsElement(parent))
        {
            Log(ConsoleMessageKind::Warning, "document.write from a script taken out of its element writes nothing"_sv);
            return;
        }
        // The anchor follows the writes of one script: after the last node it wrote when that is
        // still in the same parent, else right after the script.
        if (m_writeAnchorWindow != window.id || NodeOfValue(m_writeAnchorScript) != script)
        {
            m_writeAnchorWindow = window.id;
            m_writeAnchorScript = GetWrapper(script);
            m_writeAnchorLast = javascript::Value();
        }
        const javascript::Value scriptWrapper = m_writeAnchorScript;
        javascript::Value lastWritten = m_writeAnchorLast;
        dom::Node* last = NodeOfValue(lastWritten);
        // A script in the head writes as the parser goes on there: what the head does not take
        // closes it and goes into the body, where the script's later writes follow it.
        const dom::Document* document = dom::ConnectedDocument(script);
        dom::Element* body = document != nullptr ? document->Body() : nullptr;
        const bool fromHead = document != nullptr && parent == document->Head();
        const bool intoBody = fromHead && last != nullptr && body != nullptr && last->parent == body;
        if (intoBody)
            parent = body;
        dom::Node* before = last != nullptr && last->parent == parent ? last->nextSibling : script->nextSibling;

        // The written scripts run as they go in; their own writes move the anchor, which comes
        // back to this script's last written node afterwards.
        dom::Node* inserted = nullptr;
        if (fromHead && !intoBody)
            inserted = WriteFromHead(window, static_cast<dom::Element*>(parent), before, text);
        else
        {
            HtmlTreeBuilder builder;
            builder.scripting = true;
            builder.markScriptsAlreadyStarted = false;
            builder.writesIntoDocument = true;
            core::Ptr<dom::DocumentFragment> fragment = builder.ParseFragment(text, static_cast<dom::Element*>(parent));
            inserted = InsertWrittenNodes(window, parent, *fragment, before);
            if (intoBody && inserted != nullptr)
            {
                m_headWriteWindow = window.id;
                m_headWriteBodyLast = GetWrapper(inserted);
            }
        }
        if (inserted != nullptr)
            lastWritten = GetWrapper(inserted);
        m_writeAnchorWindow = window.id;
        m_writeAnchorScript = scriptWrapper;
        m_writeAnchorLast = lastWritten;
        MarkWindowDirty(parent);
    }

    dom::Node* ScriptEngine::WriteFromHead(Window& window, dom::Element* head, dom::Node* before, core::StringView text)
    {
        HtmlTreeBuilder builder;
        builder.scripting = true;
        builder.markScriptsAlreadyStarted = false;
        builder.writesIntoDocument = true;
        HtmlTreeBuilder::HeadWriting written = builder.ParseHeadWriting(text, head);
        const javascript::Value headWrapper = GetWrapper(head);
        const uint64_t windowId = window.id;
        Page* page = window.page;
        dom::Node* last = InsertWrittenNodes(window, head, *written.head, before);
        const javascript::Value lastWrapper = last != nullptr ? GetWrapper(last) : javascript::Value();
        if (written.body->FirstChild() == nullptr && written.htmlAttributes.IsEmpty() && written.bodyAttributes.IsEmpty())
            return last;
        // The head's scripts may have taken the document away.
        dom::Node* headNow = NodeOfValue(headWrapper);
        dom::Document* document = headNow != nullptr ? dom::ConnectedDocument(headNow) : nullptr;
        if (FindWindowOfPage(page) != &window || window.id != windowId || document == nullptr ||
            document != page->document.Get())
            return NodeOfValue(lastWrapper);
        dom::Element* root = document->DocumentElement();
        dom::Element* body = document->Body();
        if (body == nullptr && root != nullptr && written.body->FirstChild() != nullptr)
            body = static_cast<dom::Element*>(
                InsertBefore(root, core::Ptr<dom::Node>(new dom::Element("body", dom::HTMLNamespace)), nullptr));
        // Written html and body start tags add the attributes their elements lack.
        const auto addMissing = [this](dom::Element* element, const core::Array<dom::Attribute>& attributes) {
            for (const dom::Attribute& attribute : attributes)
                if (element != nullptr && element->FindAttribute(attribute.name.View(), dom::NoNamespace) == nullptr)
                    SetAttributeForScript(*this, element, attribute.name.View(), attribute.value.View());
        };
        addMissing(root, written.htmlAttributes);
        // After a frameset the body's content has no place.
        if (body == nullptr || !body->IsHTML("body"))
            return NodeOfValue(lastWrapper);
        addMissing(body, written.bodyAttributes);
        // The head comes before the body: what earlier head scripts wrote into the body stays first.
        dom::Node* previous = m_headWriteWindow == windowId ? NodeOfValue(m_headWriteBodyLast) : nullptr;
        dom::Node* into = previous != nullptr && previous->parent == body ? previous->nextSibling : body->FirstChild();
        dom::Node* inserted = InsertWrittenNodes(window, body, *written.body, into);
        if (inserted == nullptr)
            return NodeOfValue(lastWrapper);
        m_headWriteWindow = windowId;
        m_headWriteBodyLast = GetWrapper(inserted);
        MarkWindowDirty(body);
        return inserted;
    }
}
