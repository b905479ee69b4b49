#include "browser/ScriptRunner.h"

#include "browser/dom/Element.h"

namespace browser
{
    bool ScriptRunner::FireBeforeToggle(Page& frame, dom::Element* element, bool opening, dom::Element*)
    {
        return DispatchPlainEvent(frame, element, "beforetoggle", false, opening);
    }

    void ScriptRunner::QueueToggle(Page& frame, dom::Element* element, bool, bool, dom::Element*)
    {
        DispatchPlainEvent(frame, element, "toggle", false, false);
    }

    bool ScriptRunner::DispatchCommand(Page& frame, dom::Element* target, dom::Element*, core::StringView)
    {
        return DispatchPlainEvent(frame, target, "command", false, true);
    }

    void ScriptRunner::OpenStateChanged(Page& frame, dom::Element* dialog, const core::Optional<core::String>&)
    {
        dialog->RemoveAttribute("open");
        DispatchPlainEvent(frame, dialog, "close", false, false);
    }

    void ScriptRunner::SetAttribute(Page&, dom::Element* element, core::StringView name, core::StringView value)
    {
        element->SetAttribute(name, value);
    }

    void ScriptRunner::DispatchFocusEvent(Page& frame, dom::Element* old, dom::Element* now)
    {
        if (old != nullptr)
            DispatchPlainEvent(frame, old, "blur", false, false);
        if (now != nullptr)
            DispatchPlainEvent(frame, now, "focus", false, false);
    }
}
