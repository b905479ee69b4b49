// Parser-blocking scripts that document.write writes. An external classic script written by a
// running script does not run inside the write: the markup written after it waits, and it runs once
// the outermost script is done, as a parser would pause at it. The markup behind it is held as
// parsed nodes; writes made meanwhile join that held markup at the writing script's place in it.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"

namespace browser::scripting
{
    using namespace core::literals;

    struct ScriptEngine::HeldWrites
    {
        uint64_t windowId = 0;
        // Written parser-blocking scripts waiting to run, first first; new ones go in at insertAt,
        // ahead of those written before the script that wrote them.
        core::Array<javascript::Value> blocking;
        uint64_t insertAt = 0;
        // The held markup goes into this parent before the reference node (undefined: at its end).
        javascript::Value parent;
        javascript::Value reference;
        core::Ptr<dom::DocumentFragment> held;
        // The held markup a head script wrote left the head for the body.
        bool headIntoBody = false;
    };

    namespace
    {
        // A hostile page could write blocking scripts that write themselves without end.
        constexpr uint32_t MaxHeldWriteRounds = 100000;

        bool IsWrittenScriptElement(const dom::Node* node) noexcept
        {
            return node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML("script"_sv);
        }

        bool HasWrittenAttribute(const dom::Element& element, core::StringView name) noexcept
        {
            return element.GetAttribute(name).Begin() != nullptr;
        }

        // What the parser keeps in the head: its elements, whitespace and comments. Anything else
        // closes the head, and it and what follows go into the body.
        bool TakenByHead(const dom::Node& node)
        {
            if (node.nodeType == dom::CommentNodeType)
                return true;
            if (node.nodeType == dom::TextNodeType)
            {
                const core::String text = node.TextContent();
                for (uint64_t i = 0; i < text.Length(); ++i)
                    if (!IsTreeBuilderWhitespace(text.Data()[i]))
                        return false;
                return true;
            }
            if (!dom::IsElement(&node))
                return false;
            const dom::Element& element = static_cast<const dom::Element&>(node);
            for (const char* name : {"base", "basefont", "bgsound", "link", "meta", "title", "noscript", "noframes",
                                     "style", "script", "template"})
                if (element.IsHTML(core::StringView(name)))
                    return true;
            return false;
        }

        bool IsParserBlockingWrittenScript(const dom::Element& element) noexcept
        {
            return ScriptEngine::ScriptKindOf(element) == ScriptEngine::ScriptKind::Classic &&
                   HasWrittenAttribute(element, "src"_sv) && !HasWrittenAttribute(element, "async"_sv) &&
                   !HasWrittenAttribute(element, "defer"_sv);
        }

        // Moves the written nodes, in order, into the held fragment before its child at index (its
        // end when the index is past it), in one step.
        void MoveIntoHeld(core::Array<core::Ptr<dom::Node>> nodes, dom::Node& held, uint64_t index)
        {
            dom::Node* before = index < held.children.Count() ? held.children[index].Get() : nullptr;
            dom::InsertChildrenBefore(&held, static_cast<core::Array<core::Ptr<dom::Node>>&&>(nodes), before);
        }
    }

    ScriptEngine::HeldWrites* ScriptEngine::FindHeldWrites(uint64_t windowId) const noexcept
    {
        for (HeldWrites* record : m_heldWrites)
            if (record->windowId == windowId)
                return record;
        return nullptr;
    }

    void ScriptEngine::DropHeldWrites(uint64_t windowId) noexcept
    {
        for (uint64_t i = 0; i < m_heldWrites.Count(); ++i)
            if (windowId == 0 || m_heldWrites[i]->windowId == windowId)
            {
                HeldWrites* doomed = m_heldWrites[i];
                m_heldWrites.RemoveAt(i);
                delete doomed;
                --i;
            }
    }

    bool ScriptEngine::HasBlockingWrittenScript(const Window& window) const noexcept
    {
        const HeldWrites* record = FindHeldWrites(window.id);
        return record != nullptr && !record->blocking.IsEmpty();
    }

    uint64_t ScriptEngine::HeldWrittenNodeCount(const Window& window) const noexcept
    {
        const HeldWrites* record = FindHeldWrites(window.id);
        return record != nullptr && record->held ? record->held->children.Count() : 0;
    }

    void ScriptEngine::PrepareWrittenScripts(Window& window)
    {
        core::Array<javascript::Value> taken;
        while (TakeQueuedScripts(taken))
        {
            for (const javascript::Value& wrapper : taken)
            {
                dom::Node* node = NodeOfValue(wrapper);
                if (!IsWrittenScriptElement(node))
                    continue;
                Window* target = WindowOfDocument(dom::ConnectedDocument(node));
                if (target == nullptr)
                    continue;
                dom::Element* element = static_cast<dom::Element*>(node);
                if (target == &window && element->alreadyStarted == 0 && IsParserBlockingWrittenScript(*element))
                {
                    element->alreadyStarted = 1;
                    HeldWrites* record = FindHeldWrites(window.id);
                    if (record == nullptr)
                    {
                        core::Ptr<HeldWrites> made = core::MakePtr<HeldWrites>();
                        made->windowId = window.id;
                        m_heldWrites.PushBack(made.Get());
                        record = made.Detach();
                    }
                    record->blocking.Insert(record->insertAt++, wrapper);
                    continue;
                }
                PrepareScript(target, element, true);
            }
        }
    }

    dom::Node* ScriptEngine::InsertWrittenNodes(Window& window, dom::Node* parent, dom::Node& fragment,
                                                dom::Node* reference)
    {
        // Wrappers hold the parent and the reference while the scripts that go in run.
        const javascript::Value parentWrapper = GetWrapper(parent);
        const javascript::Value referenceWrapper = reference != nullptr ? GetWrapper(reference) : javascript::Value();
        javascript::Value lastWrapper;
        const uint64_t windowId = window.id;
        Page* page = window.page;
        // Taken out at once: no script reaches the parsed fragment, and taking its first child one
        // at a time would shift the rest every time.
        core::Array<core::Ptr<dom::Node>> pending = dom::TakeAllChildren(&fragment);
        for (uint64_t next = 0; next < pending.Count(); ++next)
        {
            if (FindWindowOfPage(page) != &window || window.id != windowId)
                break;
            if (HasBlockingWrittenScript(window))
            {
                // The rest waits behind the blocking script, after anything written before it
                // and ahead of what was held before the writing script started.
                HeldWrites* record = FindHeldWrites(windowId);
                if (!record->held)
                {
                    record->held = core::MakePtr<dom::DocumentFragment>();
                    record->parent = parentWrapper;
                    record->reference = referenceWrapper;
                }
                const uint64_t count = record->held->children.Count();
                core::Array<core::Ptr<dom::Node>> rest;
                rest.Reserve(pending.Count() - next);
                for (uint64_t i = next; i < pending.Count(); ++i)
                    rest.PushBack(static_cast<core::Ptr<dom::Node>&&>(pending[i]));
                MoveIntoHeld(static_cast<core::Array<core::Ptr<dom::Node>>&&>(rest), *record->held,
                             count >= m_heldTail ? count - m_heldTail : 0);
                break;
            }
            dom::Node* into = NodeOfValue(parentWrapper);
            if (into == nullptr)
                break;
            dom::Node* before = NodeOfValue(referenceWrapper);
            if (before != nullptr && before->parent != into)
                before = nullptr;
            dom::Node* inserted = InsertBefore(into, static_cast<core::Ptr<dom::Node>&&>(pending[next]), before);
            lastWrapper = GetWrapper(inserted);
            PrepareWrittenScripts(window);
            if (HasBlockingWrittenScript(window))
                if (HeldWrites* record = FindHeldWrites(windowId); record != nullptr && !record->held)
                {
                    record->parent = parentWrapper;
                    record->reference = referenceWrapper;
                }
        }
        return NodeOfValue(lastWrapper);
    }

    void ScriptEngine::HoldWrittenText(Window& window, core::StringView text)
    {
        HeldWrites* record = FindHeldWrites(window.id);
        if (record == nullptr)
            return;
        dom::Node* parent = NodeOfValue(record->parent);
        if (parent == nullptr || !dom::IsElement(parent))
        {
            Log(ConsoleMessageKind::Warning, "document.write from a script taken out of its element writes nothing"_sv);
            return;
        }
        HtmlTreeBuilder builder;
        builder.scripting = true;
        builder.markScriptsAlreadyStarted = false;
        builder.writesIntoDocument = true;
        core::Ptr<dom::DocumentFragment> fragment = builder.ParseFragment(text, static_cast<dom::Element*>(parent));
        if (!record->held)
            record->held = core::MakePtr<dom::DocumentFragment>();
        const uint64_t count = record->held->children.Count();
        MoveIntoHeld(dom::TakeAllChildren(fragment.Get()), *record->held, count >= m_heldTail ? count - m_heldTail : 0);
    }

    void ScriptEngine::RunBlockingWrittenScripts(Window* window)
    {
        if (window == nullptr || m_runningHeldWrites || m_classicNesting != 0 || FindHeldWrites(window->id) == nullptr)
            return;
        struct Running
        {
            bool& flag;
            explicit Running(bool& running) noexcept : flag(running) { flag = true; }
            ~Running() { flag = false; }
        } running(m_runningHeldWrites);
        Page* page = window->page;
        const uint64_t windowId = window->id;
        for (uint32_t round = 0;; ++round)
        {
            if (page == nullptr || FindWindowOfPage(page) != window || window->id != windowId || !page->document)
            {
                DropHeldWrites(windowId);
                return;
            }
            HeldWrites* record = FindHeldWrites(windowId);
            if (record == nullptr)
                return;
            if (round >= MaxHeldWriteRounds)
            {
                Log(ConsoleMessageKind::Warning,
                    "document.write wrote more than 100000 blocking scripts in a row; the rest is dropped"_sv);
                DropHeldWrites(windowId);
                return;
            }
            if (!record->blocking.IsEmpty())
            {
                const javascript::Value wrapper = record->blocking[0];
                record->blocking.RemoveAt(0);
                // What this script writes goes ahead of the scripts still waiting.
                record->insertAt = 0;
                dom::Node* node = NodeOfValue(wrapper);
                if (IsWrittenScriptElement(node) && dom::ConnectedDocument(node) == page->document.Get())
                {
                    m_parserScriptRun = true;
                    RunScriptElement(window, static_cast<dom::Element*>(node), 0);
                }
                continue;
            }
            dom::Node* first = record->held ? record->held->FirstChild() : nullptr;
            dom::Node* parent = NodeOfValue(record->parent);
            if (first == nullptr || parent == nullptr || dom::ConnectedDocument(parent) != page->document.Get())
            {
                DropHeldWrites(windowId);
                return;
            }
            dom::Node* before = NodeOfValue(record->reference);
            if (before != nullptr && before->parent != parent)
                before = nullptr;
            // Markup a head script wrote stays in the head up to the first node the head does not
            // take; that one and the rest go into the body after what head scripts wrote there.
            dom::Document* document = page->document.Get();
            dom::Element* body = document->Body();
            if (parent == document->Head() && body != nullptr && body->IsHTML("body") && !TakenByHead(*first))
            {
                parent = body;
                dom::Node* previous = m_headWriteWindow == windowId ? NodeOfValue(m_headWriteBodyLast) : nullptr;
                before = previous != nullptr && previous->parent == body ? previous->nextSibling : body->FirstChild();
                record->parent = GetWrapper(body);
                record->reference = before != nullptr ? GetWrapper(before) : javascript::Value();
                record->headIntoBody = true;
            }
            dom::Node* inserted = InsertBefore(parent, record->held->RemoveChild(first), before);
            if (record->headIntoBody && inserted != nullptr && inserted->parent == body)
            {
                m_headWriteWindow = windowId;
                m_headWriteBodyLast = GetWrapper(inserted);
            }
            MarkWindowDirty(parent);
            PrepareWrittenScripts(*window);
        }
    }
}
