/*
 * Turns a click on an element into its default action. FindActivationTarget picks the nearest
 * element that reacts to clicks, and DispatchClick takes such a target, fires the click event at
 * the element actually hit, then acts on the target unless a listener cancelled. Links are only
 * reported through the ActivationRecord, while form submission, reset, file picking and popovers
 * are run on the frame directly.
 */
#include "browser/InputController.h"
#include "browser/Page.h"
#include "browser/PointerEvents.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"

namespace browser
{
    namespace
    {
        // An anchor without an href attribute does not count as a link. The element must not be
        // null.
        bool ClickIsLink(const dom::Element* element)
        {
            return (element->IsHTML("a") || element->IsHTML("area")) && forms::HasAttribute(element, "href");
        }

        bool HasActivationBehaviour(const dom::Element* element)
        {
            if (ClickIsLink(element))
                return true;
            if (element->IsHTML("button"))
                return true;
            if (element->IsHTML("input") &&
                (forms::ActivationKindOf(element) != forms::ActivationKind::None ||
                 forms::HasAttribute(element, "popovertarget")))
                return true;
            if (forms::IsDetailsSummary(element))
                return true;
            return element->IsHTML("label") && forms::LabeledControl(element) != nullptr;
        }

    }

    // Walks the flat tree rather than plain parents and includes the element itself. For a span
    // inside a button inside a link, the button wins because it is met first. Returns null when
    // nothing up the chain reacts.
    dom::Element* FindActivationTarget(dom::Element* element)
    {
        for (dom::Element* walk = element; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
            if (HasActivationBehaviour(walk))
                return walk;
        return nullptr;
    }

    void Page::DispatchClick(Page& top, Page& frame, dom::Element* element, dom::Element* activationTarget,
                             const MouseEventData& data, ActivationRecord& activation)
    {
        (void)top;
        // Recorded before the early return, so both fields are filled even for a null or disabled
        // element, which gets no click event.
        activation.element = element;
        activation.frame = &frame;
        if (element == nullptr || forms::IsDisabled(element))
            return;
        dom::Document* document = frame.document.Get();
        forms::ActivationSnapshot snapshot;
        // Pre-activation runs before the event, so click listeners already see the new state; the
        // snapshot lets a cancelled click undo it.
        const bool preActivated = activationTarget != nullptr && forms::PreActivate(activationTarget, snapshot);
        bool notCancelled = true;
        if (frame.scriptRunner != nullptr)
        {
            MouseEventData click = data;
            click.type = core::String("click");
            // Without a script runner nothing can cancel, and notCancelled stays true.
            notCancelled = frame.scriptRunner->DispatchPointerEvent(frame, element, click);
        }
        activation.clickCancelled = !notCancelled;
        if (!notCancelled)
        {
            if (preActivated)
                forms::CancelActivation(snapshot);
            return;
        }
        // Listeners may have moved the target out of the document or replaced it.
        if (activationTarget == nullptr || frame.document.Get() != document ||
            dom::ConnectedDocument(activationTarget) != document)
            return;
        if (preActivated)
        {
            frame.LayOutDocument();
            if (frame.scriptRunner != nullptr)
            {
                frame.scriptRunner->DispatchPlainEvent(frame, activationTarget, "input", true, false);
                // The input listener may itself remove the target or replace the document, so both
                // are checked again before change is sent.
                if (frame.document.Get() == document && dom::ConnectedDocument(activationTarget) == document)
                    frame.scriptRunner->DispatchPlainEvent(frame, activationTarget, "change", true, false);
            }
            return;
        }
        if (ClickIsLink(activationTarget))
        {
            activation.url = frame.ResolveURL(forms::AttributeValue(activationTarget, "href"));
            // An href that resolves to an empty URL leaves navigates false.
            activation.navigates = !activation.url.IsEmpty();
            activation.target = core::String(forms::AttributeValue(activationTarget, "target"));
            return;
        }
        // The controls' own activation behaviour.
        switch (forms::ActivationKindOf(activationTarget))
        {
        case forms::ActivationKind::Submit:
            if (dom::Element* form = forms::FormOwner(activationTarget))
            {
                frame.SubmitForm(form, activationTarget, false);
                return;
            }
            // With no owning form, control falls through to the invoker step below; a submit or
            // reset that found its form has already returned.
            break;
        case forms::ActivationKind::Reset:
            if (dom::Element* form = forms::FormOwner(activationTarget))
            {
                forms::ResetForm(form);
                frame.LayOutDocument();
                return;
            }
            break;
        case forms::ActivationKind::ChooseFile:
            frame.PickFiles(activationTarget);
            break;
        default:
            break;
        }
        // Buttons without a form to submit or reset may open and close popovers and dialogs.
        frame.RunInvokerActivation(activationTarget, element);
    }
}
