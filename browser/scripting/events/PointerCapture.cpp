/*
 * Lets script ask that a pointer be captured by one element, take that request back, and query it.
 * Set and release share one routine that finds the page, checks the id against the active pointers
 * of the top-level page, and then edits the pendingCapture field of the document's pointer record.
 * The query skips the controller and reads that same field, so it answers true as soon as a
 * request is stored. DefinePointerCaptureMembers puts the three callbacks on the Element
 * prototype.
 */
#include "browser/scripting/events/PointerCapture.h"

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace pointer_capture
    {
    namespace
    {
        struct ElementAndPointerId
        {
            dom::Element* element;
            int32_t pointerId;
        };

        // The checks run in a fixed order: receiver, argument count, then number conversion. The
        // conversion comes last because ToNumber can run script, for example an object's valueOf.
        // ToInt32 wraps instead of failing, so 4294967297 becomes 1 and NaN becomes 0.
        ElementAndPointerId UnwrapElementAndPointerId(const javascript::CallContext& context, core::StringView method)
        {
            dom::Node* node = UnwrapNode(context);
            if (node->nodeType != dom::ElementNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            CheckArgumentCount(context, 1, method, "Element");
            const double number = javascript::ToNumber(context.runtime, *context.Argument(0));
            return {static_cast<dom::Element*>(node), javascript::ToInt32(number)};
        }

        // The document the element is connected to through shadow hosts, or null.
        dom::Document* RootDocumentOf(dom::Element* element) noexcept
        {
            dom::Node* root = dom::ShadowIncludingRoot(element);
            return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                               : nullptr;
        }

        // An unknown id throws before the element's own state is looked at, so releasing with a
        // stale id throws even on a detached element, while releasing a known id there returns
        // quietly.
        void SetOrReleasePointerCapture(const javascript::CallContext& context, core::StringView method, bool set)
        {
            const ElementAndPointerId call = UnwrapElementAndPointerId(context, method);
            ScriptEngine* engine = ScriptEngineOf(context);
            if (engine == nullptr)
                return;
            // A detached element has no root document and so no window of its own; the running
            // script's window then supplies the page, which lets the id check below still happen.
            ScriptWindow* window = nullptr;
            if (dom::Document* document = RootDocumentOf(call.element))
                window = engine->WindowOfDocument(document);
            if (window == nullptr)
                window = CurrentWindowOf(context.runtime);
            if (window == nullptr || window->page == nullptr)
                return;
            Page* top = window->page->TopPage();
            InputController& controller = top->GetInputController();
            InputController::PointerState* pointer = nullptr;
            for (InputController::PointerState& candidate : controller.pointers)
                if (candidate.pointerId == call.pointerId)
                    pointer = &candidate;
            // The throw leaves the function, so pointer is non-null from here on.
            if (pointer == nullptr)
                ThrowDOMException(context.runtime, "NotFoundError",
                                  core::FormatToString("Failed to execute '{0}' on 'Element': No active pointer with "
                                                       "the given id is found.",
                                                       method));
            Page* frame = top->FrameOfNode(call.element);
            dom::Document* document = frame != nullptr ? frame->document.Get() : nullptr;
            if (!set)
            {
                if (document == nullptr)
                    return;
                dom::PointerRecord* record = FindPointerRecord(*document, call.pointerId, false);
                // Only the element that holds the request can drop it; a release called on another
                // element leaves the record as it is.
                if (record != nullptr && record->pendingCapture == call.element)
                    record->pendingCapture = nullptr;
                return;
            }
            // Being in some document is not enough: it must be the one that the frame shows now.
            if (document == nullptr || RootDocumentOf(call.element) != document)
                ThrowDOMException(context.runtime, "InvalidStateError",
                                  core::FormatToString("Failed to execute '{0}' on 'Element': The element is not "
                                                       "connected.",
                                                       method));
            // Only a pressed pointer over the element's own frame is captured; otherwise nothing.
            if (pointer->buttons == 0 || pointer->dispatchPage != frame)
                return;
            // Overwrites whatever element was pending, so the last successful set wins.
            FindPointerRecord(*document, call.pointerId, true)->pendingCapture = call.element;
        }

        void SetPointerCaptureMethod(javascript::Value*, javascript::CallContext* context)
        {
            SetOrReleasePointerCapture(*context, "setPointerCapture", true);
        }

        void ReleasePointerCaptureMethod(javascript::Value*, javascript::CallContext* context)
        {
            SetOrReleasePointerCapture(*context, "releasePointerCapture", false);
        }

        // A missing document or record counts as false, and an unknown id does not throw here,
        // unlike in the other two methods.
        void HasPointerCaptureMethod(javascript::Value* out, javascript::CallContext* context)
        {
            const ElementAndPointerId call = UnwrapElementAndPointerId(*context, "hasPointerCapture");
            dom::Document* document = RootDocumentOf(call.element);
            const dom::PointerRecord* record =
                document != nullptr ? FindPointerRecord(*document, call.pointerId, false) : nullptr;
            *out = javascript::Value::Boolean(record != nullptr && record->pendingCapture == call.element);
        }
    }
    }

    void DefinePointerCaptureMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace pointer_capture;
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        DefineMethod(runtime, element, "setPointerCapture", &SetPointerCaptureMethod, 1);
        DefineMethod(runtime, element, "releasePointerCapture", &ReleasePointerCaptureMethod, 1);
        DefineMethod(runtime, element, "hasPointerCapture", &HasPointerCaptureMethod, 1);
    }
}
