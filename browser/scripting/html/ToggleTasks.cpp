// The "toggle" tasks of popovers and dialogs. Opening and closing an element quickly queues one
// task, not one per change: a toggle already queued for the same element and kind keeps its old
// state and takes the new one, and fires once. Also the page's "beforetoggle" and "command" events
// and its attribute changes made as script's.

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // ToggleEvent among the event kinds.
        constexpr uint8_t ToggleEventKind = 22;
    }

    void ScriptEngine::QueueToggle(Page& frame, dom::Element* element, bool isPopover, bool open,
                                   dom::Element* source)
    {
        // A refused wrapper drops the toggle event: the element has already changed its state.
        RunWithinMemory([&] { QueueToggleWithin(frame, element, isPopover, open, source); });
    }

    void ScriptEngine::QueueToggleWithin(Page& frame, dom::Element* element, bool isPopover, bool open,
                                         dom::Element* source)
    {
        Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
        if (window == nullptr || element == nullptr)
            return;
        const javascript::Value wrapper = GetWrapper(element);
        if (!wrapper.IsObject())
            return;
        const javascript::Value sourceWrapper = source != nullptr ? GetWrapper(source) : javascript::Value();

        // Records of windows that went (their tasks went with them) are dropped on the way.
        for (uint64_t i = m_pendingToggles.Count(); i-- > 0;)
        {
            bool live = false;
            for (const core::Ptr<Window>& candidate : m_pageWindows)
                live = live || candidate->id == m_pendingToggles[i].windowId;
            if (!live)
                m_pendingToggles.RemoveAt(i);
        }
        for (PendingToggle& pending : m_pendingToggles)
            if (pending.windowId == window->id && pending.isPopover == isPopover &&
                NodeOfValue(pending.element) == element)
            {
                pending.newOpen = open;
                pending.source = sourceWrapper;
                return;
            }

        PendingToggle record;
        record.id = m_nextToggleId++;
        record.windowId = window->id;
        record.element = wrapper;
        record.source = sourceWrapper;
        record.isPopover = isPopover;
        record.oldOpen = !open;
        record.newOpen = open;
        const uint64_t id = record.id;
        m_pendingToggles.PushBack(static_cast<PendingToggle&&>(record));
        QueueTask(window, [this, id]() { FireToggle(id); });
    }

    void ScriptEngine::DropToggles(uint64_t windowId) noexcept
    {
        for (uint64_t i = m_pendingToggles.Count(); i-- > 0;)
            if (m_pendingToggles[i].windowId == windowId)
                m_pendingToggles.RemoveAt(i);
    }

    void ScriptEngine::FireToggle(uint64_t id)
    {
        for (uint64_t i = 0; i < m_pendingToggles.Count(); ++i)
        {
            if (m_pendingToggles[i].id != id)
                continue;
            const PendingToggle record = m_pendingToggles[i];
            m_pendingToggles.RemoveAt(i);
            dom::Node* node = NodeOfValue(record.element);
            for (const core::Ptr<Window>& window : m_pageWindows)
                if (window->id == record.windowId)
                {
                    if (node != nullptr)
                    {
                        NodeEventOptions options;
                        options.kind = ToggleEventKind;
                        // The states of the first change and of the latest one, and the latest source.
                        javascript::Runtime* runtime = m_runtime.Get();
                        options.fill = [runtime, &record](javascript::Object* made) {
                            EventObject* event = AsEventObject(javascript::Value::FromCell(made));
                            if (event == nullptr)
                                return;
                            event->record.oldValue = StringValue(runtime, record.oldOpen ? "open" : "closed");
                            event->record.newValue = StringValue(runtime, record.newOpen ? "open" : "closed");
                            event->record.messageSource = record.source.IsObject() ? record.source : javascript::Value::Null();
                        };
                        FireNodeEvent(*window, node, "toggle"_sv, options);
                    }
                    return;
                }
            return;
        }
    }

    namespace
    {
        constexpr uint8_t CommandEventKind = 23;
    }

    bool ScriptEngine::FireBeforeToggle(Page& frame, dom::Element* element, bool opening, dom::Element* source)
    {
        // The host fires it outside every task: what the limit refuses is said, and it goes on.
        return RunWithinMemoryOr(true, [&] { return FireBeforeToggleWithin(frame, element, opening, source); });
    }

    bool ScriptEngine::FireBeforeToggleWithin(Page& frame, dom::Element* element, bool opening, dom::Element* source)
    {
        Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
        if (window == nullptr || element == nullptr)
            return true;
        javascript::Runtime* runtime = m_runtime.Get();
        const javascript::Value sourceWrapper = source != nullptr ? GetWrapper(source) : javascript::Value();
        NodeEventOptions options;
        options.kind = ToggleEventKind;
        options.cancelable = opening;
        options.fill = [runtime, opening, &sourceWrapper](javascript::Object* made) {
            EventObject* event = AsEventObject(javascript::Value::FromCell(made));
            if (event == nullptr)
                return;
            event->record.oldValue = StringValue(runtime, opening ? "closed" : "open");
            event->record.newValue = StringValue(runtime, opening ? "open" : "closed");
            event->record.messageSource = sourceWrapper.IsObject() ? sourceWrapper : javascript::Value::Null();
        };
        return FireNodeEvent(*window, element, "beforetoggle"_sv, options);
    }

    bool ScriptEngine::DispatchCommand(Page& frame, dom::Element* target, dom::Element* source, core::StringView command)
    {
        return RunWithinMemoryOr(true, [&] { return DispatchCommandWithin(frame, target, source, command); });
    }

    bool ScriptEngine::DispatchCommandWithin(Page& frame, dom::Element* target, dom::Element* source,
                                             core::StringView command)
    {
        Window* window = m_runtime ? FindWindowOfPage(&frame) : nullptr;
        if (window == nullptr || target == nullptr)
            return true;
        javascript::Runtime* runtime = m_runtime.Get();
        const javascript::Value sourceWrapper = source != nullptr ? GetWrapper(source) : javascript::Value();
        const core::String text(command);
        NodeEventOptions options;
        options.kind = CommandEventKind;
        options.cancelable = true;
        options.composed = true;
        options.fill = [runtime, &text, &sourceWrapper](javascript::Object* made) {
            EventObject* event = AsEventObject(javascript::Value::FromCell(made));
            if (event == nullptr)
                return;
            event->record.data = StringValue(runtime, text.View());
            event->record.messageSource = sourceWrapper.IsObject() ? sourceWrapper : javascript::Value::Null();
        };
        return FireNodeEvent(*window, target, "command"_sv, options);
    }

    void ScriptEngine::SetAttribute(Page& frame, dom::Element* element, core::StringView name, core::StringView value)
    {
        if (!m_runtime)
        {
            ScriptRunner::SetAttribute(frame, element, name, value);
            return;
        }
        try
        {
            SetAttributeForScript(*this, element, name, value);
        }
        catch (const std::bad_alloc&)
        {
            // The page's own change stands without the script objects it would have made (its
            // mutation record, its reaction): the refusal is said on the console.
            ReportMemoryRefusal();
            ScriptRunner::SetAttribute(frame, element, name, value);
        }
    }

    void ScriptEngine::RemoveAttribute(Page& frame, dom::Element* element, core::StringView name)
    {
        if (!m_runtime)
        {
            ScriptRunner::RemoveAttribute(frame, element, name);
            return;
        }
        try
        {
            RemoveAttributeForScript(*this, element, name);
        }
        catch (const std::bad_alloc&)
        {
            // The page's own change stands without the script objects it would have made (its
            // mutation record, its reaction): the refusal is said on the console.
            ReportMemoryRefusal();
            ScriptRunner::RemoveAttribute(frame, element, name);
        }
    }
}
