#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/regexp/RegExpFlags.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Services the page asks of the engine that belong to no larger mechanism: the "pattern"
    // matcher of constraint validation, deep stacks for the page's own recursion, and the element
    // notifications (load and error, dialog close, slotchange, synthetic click).

    // ---- the pattern matcher

    ScriptEngine::PatternMatching::~PatternMatching() { Clear(); }

    void ScriptEngine::PatternMatching::Clear() noexcept
    {
        for (Entry& entry : m_cache)
            if (entry.program != nullptr)
                entry.program->Release();
        m_cache.Clear();
    }

    bool ScriptEngine::PatternMatching::IsCached(core::StringView pattern) const noexcept
    {
        for (const Entry& entry : m_cache)
            if (entry.pattern.View().Equals(pattern))
                return true;
        return false;
    }

    bool ScriptEngine::PatternMatching::Matches(core::StringView pattern, core::StringView value)
    {
        javascript::Runtime* runtime = m_engine.GetRuntime();
        if (runtime == nullptr)
            return true;

        // Validation asks again on every keystroke: compile each distinct pattern once.
        javascript::RegExpProgram* program = nullptr;
        bool found = false;
        for (const Entry& entry : m_cache)
            if (entry.pattern.View().Equals(pattern))
            {
                program = entry.program;
                found = true;
                break;
            }
        if (!found)
        {
            // Grouped before anchoring, so that "a|b" means the whole value is a or b.
            core::String source("^(?:");
            source.AppendView(pattern);
            source.AppendView(core::StringView(")$"));
            javascript::RegExpFlags flags;
            flags.unicode = true;
            const javascript::StringRef text = runtime->NewString(source.View());
            core::String errorText;
            javascript::RegExpProgramRef compiled = javascript::CompileRegExp(*text, flags, errorText);
            if (m_cache.Count() == CacheCapacity)
            {
                if (m_cache[0].program != nullptr)
                    m_cache[0].program->Release();
                m_cache.RemoveAt(0);
            }
            Entry entry;
            entry.pattern = core::String(pattern);
            entry.program = compiled.Get();
            if (entry.program != nullptr)
                entry.program->AddRef();
            m_cache.PushBack(static_cast<Entry&&>(entry));
            program = m_cache[m_cache.Count() - 1].program;
        }
        // An invalid pattern constrains nothing.
        if (program == nullptr)
            return true;

        // The cache may drop its entry while a nested validation runs: keep the program alive.
        program->AddRef();
        const javascript::RegExpProgramRef held = javascript::RegExpProgramRef::Adopt(program);
        const javascript::StringRef subject = runtime->NewString(value);
        core::Array<int32_t> captures;
        captures.Resize(2 * (static_cast<uint64_t>(held->captureCount) + 1));
        bool gaveUp = false;
        try
        {
            return held->Match(runtime, *subject, 0, captures.Data(), true, StepBudget, gaveUp);
        }
        catch (const javascript::ThrownValue&)
        {
            // The matcher's own limits (a full backtrack stack) say nothing about the value.
            return true;
        }
    }

    dom::PatternMatcher* ScriptEngine::GetPatternMatcher() { return &m_patternMatching; }

    // ---- deep stacks

    void ScriptEngine::MakeDeepStack(core::Function<void()> callable)
    {
        if (!m_runtime)
        {
            callable();
            return;
        }
        m_runtime->GetInterpreter()->RunWithStackRoom(callable, DeepStackRoom);
    }

    // ---- element notifications

    ScriptEngine::Window* ScriptEngine::NotificationWindowOf(dom::Node* node) const
    {
        dom::Node* root = node;
        while (root != nullptr)
        {
            while (root->parent != nullptr)
                root = root->parent;
            if (root->nodeType != dom::FragmentNodeType)
                break;
            dom::Node* host = static_cast<dom::DocumentFragment*>(root)->host;
            if (host == nullptr)
                break;
            root = host;
        }
        if (root != nullptr && root->nodeType == dom::DocumentNodeType)
            return WindowOfDocument(static_cast<const dom::Document*>(root));
        return CurrentWindow();
    }

    void ScriptEngine::FireEngineEvent(Window& window, dom::Node* target, core::StringView type, uint8_t flags)
    {
        // A synthetic click is a PointerEvent with the window as its view, dispatched with the click
        // activation steps; every other engine event is a plain Event.
        NodeEventOptions options;
        options.bubbles = (flags & EventBubbles) != 0;
        options.cancelable = (flags & EventCancelable) != 0;
        options.composed = (flags & EventComposed) != 0;
        options.trusted = (flags & EventUntrusted) == 0;
        if ((flags & EventSyntheticClick) != 0)
        {
            options.kind = EventKind::PointerEvent;
            options.activation = true;
            options.fill = [](javascript::Object* event) { AsEventObject(event)->record.pointerId = -1; };
        }
        FireNodeEvent(window, target, type, options);
    }

    bool ScriptEngine::FireElementLoadEvent(Page& frame, dom::Element* element, bool success)
    {
        Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
        if (window == nullptr)
            return true;
        // A load's event, as a settling task's work: it waits behind those waiting for memory and
        // while the budget has no room, and a refused one comes again.
        bool refused = m_settlingRetryAt != 0 || !HasRoomToSettle();
        if (!refused)
        {
            const core::MemoryAccount::Grace allowance(&m_runtime->Memory(), SettlingAllowance());
            try
            {
                const javascript::Value wrapper = GetWrapper(element);
                if (wrapper.IsObject())
                    FireEngineEvent(*window, element, success ? core::StringView("load") : core::StringView("error"), 0);
            }
            catch (const std::bad_alloc&)
            {
                ReportMemoryRefusal();
                refused = true;
            }
        }
        if (!refused)
            return true;
        // The page keeps the event; a settling task brings its update once there is room.
        RunWithinMemory([&] {
            QueueSettlingTask(window, [this, handle = frame.selfHandle]() {
                if (handle->page != nullptr && handle->page->document)
                    MarkWindowDirty(handle->page->document.Get());
            });
        });
        return false;
    }

    void ScriptEngine::OpenStateChanged(Page& frame, dom::Element* dialog,
                                        const core::Optional<core::String>& returnValue)
    {
        try
        {
            OpenStateChangedWithin(frame, dialog, returnValue);
        }
        catch (const std::bad_alloc&)
        {
            // The dialog closes as the page asked, with no script objects made for it (its wrapper,
            // its record, its return value, its close event).
            ReportMemoryRefusal();
            if (dialog->GetAttribute("open").Data() != nullptr)
            {
                dialog->RemoveAttribute("open");
                MarkWindowDirty(dialog);
            }
        }
    }

    void ScriptEngine::OpenStateChangedWithin(Page& frame, dom::Element* dialog,
                                              const core::Optional<core::String>& returnValue)
    {
        Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
        const javascript::Value wrapper = window != nullptr ? GetWrapper(dialog) : javascript::Value();
        const bool open = dialog->GetAttribute("open").Data() != nullptr;
        if (!wrapper.IsObject())
        {
            if (open)
            {
                dialog->RemoveAttribute("open");
                frame.Update();
            }
            return;
        }
        if (!open)
            return;
        // Removed as script would remove it: recorded first, the window updated at the end of the
        // turn.
        MutationObserverRegistry* observers = MutationObservers();
        if (observers != nullptr && observers->HasRegistrations())
            observers->AttributeChanged(dialog, "open",
                                      core::Optional<core::String>(core::String(dialog->GetAttribute("open"))));
        dialog->RemoveAttribute("open");
        MarkWindowDirty(dialog);
        if (returnValue.HasValue())
        {
            NodeWrapper* object = static_cast<NodeWrapper*>(wrapper.AsCell());
            const javascript::Value text = javascript::Value::FromStringRef(m_runtime->NewString(returnValue->View()));
            object->SetCachedSlot(CachedSlotKind::DialogReturnValue, text);
        }
        // "close" comes in a later task; the queued wrapper keeps the element alive till then.
        javascript::Value held = wrapper;
        QueueTask(window, [this, window, held]() {
            dom::Node* node = NodeOfValue(held);
            if (node != nullptr)
                FireEngineEvent(*window, node, "close", 0);
        });
    }

    void ScriptEngine::FireBubblingEvent(dom::Node* node, core::StringView type)
    {
        if (!m_runtime || node == nullptr)
            return;
        Window* window = NotificationWindowOf(node);
        if (window == nullptr || !GetWrapper(node).IsObject())
            return;
        FireEngineEvent(*window, node, type, EventBubbles);
    }

    void ScriptEngine::ClickElement(dom::Element* element)
    {
        if (!m_runtime || element == nullptr)
            return;
        for (const dom::Node* clicking : m_elementsInClick)
            if (clicking == element)
                return;
        Window* window = NotificationWindowOf(element);
        if (window == nullptr || !GetWrapper(element).IsObject())
            return;
        m_elementsInClick.PushBack(element);
        const auto leave = [this, element]() noexcept {
            for (uint64_t i = 0; i < m_elementsInClick.Count(); ++i)
                if (m_elementsInClick[i] == element)
                {
                    m_elementsInClick.RemoveAt(i);
                    return;
                }
        };
        try
        {
            FireEngineEvent(*window, element, "click",
                            EventBubbles | EventCancelable | EventComposed | EventUntrusted | EventSyntheticClick);
        }
        catch (...)
        {
            leave();
            throw;
        }
        leave();
    }
}
