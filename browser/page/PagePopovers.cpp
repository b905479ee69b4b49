/*
 * Shows and hides popovers and dialogs, closes them on close requests and outside clicks, runs
 * invoker buttons and moves the focus to match. The state lives in the document: its top layer,
 * its list of shown dialogs, the flags on the elements and the focused element; the popover stack
 * is asked for anew from dom::ShowingPopovers, topmost last. Events go out through the script
 * runner, and a listener may close, remove or reopen things or replace the document, so the
 * methods hold the document pointer they began with and test their conditions again after such
 * calls. Without a script runner the same steps run with no events. Focus changes end in
 * SetFocusedElement, which hands them to the input controller.
 */
#include "browser/input/Focusability.h"
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/forms/Invokers.h"
#include "browser/net/FetchText.h"
#include "browser/style/ComputedStyle.h"

namespace browser
{
    namespace
    {
        // Up from a node: its parent, or from a shadow root its host.
        dom::Node* Up(const dom::Node* node)
        {
            // A shadow root has no parent, so its host is reached through the fragment branch. A
            // null result, also from a fragment without host, ends the callers' walks.
            if (node->parent != nullptr)
                return node->parent;
            if (node->nodeType == dom::FragmentNodeType)
                return static_cast<const dom::DocumentFragment*>(node)->host;
            return nullptr;
        }

        // Walking up from the node reaches other (a node is inside itself).
        bool IsInside(const dom::Node* node, const dom::Node* other)
        {
            // Because the walk uses Up, content of a shadow tree counts as inside the host and the
            // host's ancestors. A null node is inside nothing.
            for (const dom::Node* walk = node; walk != nullptr; walk = Up(walk))
                if (walk == other)
                    return true;
            return false;
        }

        // Compares by identity. The result is signed so that -1 can mean "absent" and still lose
        // when HigherOf takes the larger of two positions.
        int64_t IndexIn(const core::Array<dom::Element*>& list, const dom::Element* element)
        {
            for (uint64_t i = 0; i < list.Count(); ++i)
                if (list[i] == element)
                    return static_cast<int64_t>(i);
            return -1;
        }

        // An element that is not in the list leaves it unchanged, which matters to callers that
        // remove only after listeners have run.
        void RemoveFrom(core::Array<dom::Element*>& list, const dom::Element* element)
        {
            const int64_t index = IndexIn(list, element);
            if (index >= 0)
                list.RemoveAt(static_cast<uint64_t>(index));
        }

        // The position in the stack of the first stack element met walking up from the node
        // (inclusive) or from its parent; -1 when there is none.
        int64_t NearestStackAncestor(const core::Array<dom::Element*>& stack, const dom::Node* node, bool inclusive)
        {
            // ShowPopover passes its invoker here, which may be null, and Up would dereference it.
            if (node == nullptr)
                return -1;
            // The exclusive start is for a popover or dialog asking for its surroundings, so that
            // it does not find itself; the inclusive one is for an invoker or click target, which
            // may be the popover itself.
            for (const dom::Node* walk = inclusive ? node : Up(node); walk != nullptr; walk = Up(walk))
                if (dom::IsElement(walk))
                {
                    const int64_t index = IndexIn(stack, static_cast<const dom::Element*>(walk));
                    if (index >= 0)
                        return index;
                }
            return -1;
        }

        // The larger position is nearer the top of the stack: with positions 0 and 2 the answer is
        // stack[2], with -1 and 1 it is stack[1]. Two times -1 gives null, which
        // HideAllPopoversUntil takes as "hide the whole stack".
        dom::Element* HigherOf(const core::Array<dom::Element*>& stack, int64_t a, int64_t b)
        {
            const int64_t position = a > b ? a : b;
            return position >= 0 ? stack[static_cast<uint64_t>(position)] : nullptr;
        }

        // Popovers in other states skip the stack handling when shown or hidden, so they close no
        // others, and HandleCloseRequest passes over them.
        bool IsStacked(PopoverState state)
        {
            return state == PopoverState::Auto || state == PopoverState::Hint;
        }

        // The popover-showing and modal flags are state selectors read.
        void SetFlag(dom::Document* document, dom::Element* element, uint8_t& flag, bool value)
        {
            // Writing the value a flag already has must not count as a mutation, or unchanged
            // documents would look changed to whatever compares the count.
            if ((flag != 0) == value)
                return;
            flag = value ? 1 : 0;
            if (document == nullptr)
                return;
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->StateChanged(element);
        }

        // The attribute's presence is the open state, so markup and scripts can change it without
        // going through ShowDialog or CloseDialog; that is why the callers ask again after events.
        bool HasOpen(const dom::Element* dialog)
        {
            return forms::HasAttribute(dialog, "open");
        }

        bool ClosedByIs(const dom::Element* dialog, const char* value)
        {
            return fetchtext::EqualsIgnoringAsciiCase(forms::AttributeValue(dialog, "closedby"), value);
        }
    }

    // Makes the popover showing unless a listener cancels it. A stacked popover first hides the
    // ones that contain neither it nor its invoker, then it joins the top layer, takes the focus
    // where its contents ask for it, and has its toggle event queued.
    void Page::ShowPopover(dom::Element* element, dom::Element* invoker)
    {
        dom::Document* doc = document.Get();
        const auto canShow = [&] {
            // Captured by reference and asked again after each step that can run script. Comparing
            // the document pointer comes before the element is looked at in depth, so a replaced
            // document ends the operation.
            return element != nullptr && doc != nullptr && document.Get() == doc &&
                   element->GetPopoverState() != PopoverState::NoPopover && element->popoverShowing == 0 &&
                   dom::ConnectedDocument(element) == doc && element->modal == 0;
        };
        // An element in popoverTransitions is inside its own "beforetoggle" event. Without this
        // test a listener that shows the same popover again would recurse.
        if (!canShow() || IndexIn(popoverTransitions, element) >= 0)
            return;
        if (scriptRunner != nullptr)
        {
            // The element is listed just while the event runs and is taken off before the result
            // is looked at, so a cancelled showing can be tried again later.
            popoverTransitions.PushBack(element);
            const bool notCancelled = scriptRunner->FireBeforeToggle(*this, element, true, invoker);
            RemoveFrom(popoverTransitions, element);
            if (!notCancelled)
                return;
        }
        if (!canShow())
            return;
        // Hiding other popovers fires events whose listeners may change this element's popover
        // state. The state is kept to notice that, since the stack handling was chosen by it.
        const PopoverState startingState = element->GetPopoverState();
        bool restoreFocus = false;
        if (IsStacked(startingState))
        {
            // With the stack [A, B, C], an element inside A and an invoker inside B, the positions
            // are 0 and 1: B becomes the endpoint, C is hidden, and A and B stay. With neither
            // found the endpoint is null and the stack is emptied.
            const core::Array<dom::Element*> stack = dom::ShowingPopovers(*doc);
            dom::Element* endpoint = HigherOf(stack, NearestStackAncestor(stack, element, false),
                                              NearestStackAncestor(stack, invoker, true));
            HideAllPopoversUntil(endpoint, false, true);
            if (!canShow() || element->GetPopoverState() != startingState)
                return;
            // Only the popover that starts a new stack remembers the earlier focus. One opened on
            // top of others leaves that to the bottom one.
            restoreFocus = dom::ShowingPopovers(*doc).IsEmpty();
        }
        // Read before the focusing steps move the focus. The element remembered from an earlier
        // showing is taken and discarded, so that a later hide cannot return to it.
        dom::Element* focusedBefore = doc->focusedElement;
        doc->TakeAssociatedElement(element);
        doc->AddToTopLayer(element);
        SetFlag(doc, element, element->popoverShowing, true);
        ++topLayerChangeCount;
        RunPopoverFocusingSteps(element);
        // Moving the focus can run listeners, after which doc may no longer be the page's document
        // and must not be touched.
        if (document.Get() != doc)
            return;
        if (restoreFocus && element->GetPopoverState() != PopoverState::NoPopover)
            doc->SetAssociatedElement(element, focusedBefore);
        if (scriptRunner != nullptr)
            scriptRunner->QueueToggle(*this, element, true, true, invoker);
    }

    // Hides the popover and whatever is stacked above it. The focus goes back to the remembered
    // element if focusPrevious is set and the focus is inside the popover; with fireEvents false
    // neither "beforetoggle" nor "toggle" is sent for it.
    void Page::HidePopover(dom::Element* element, bool focusPrevious, bool fireEvents, dom::Element* invoker)
    {
        dom::Document* doc = document.Get();
        const auto showing = [&] {
            return element != nullptr && doc != nullptr && document.Get() == doc &&
                   element->GetPopoverState() != PopoverState::NoPopover && element->popoverShowing != 0 &&
                   dom::ConnectedDocument(element) == doc;
        };
        if (!showing())
            return;
        // This and HideAllPopoversUntil call each other. The recursion ends because that method
        // passes the topmost popover, and for a topmost endpoint the nested call returns at once.
        if (IsStacked(element->GetPopoverState()))
        {
            HideAllPopoversUntil(element, focusPrevious, fireEvents);
            if (!showing())
                return;
        }
        // A hide from within the element's own transition goes on without events, which keeps
        // listeners from recursing. The result of the event is ignored, as hiding cannot be
        // cancelled.
        if (fireEvents && scriptRunner != nullptr && IndexIn(popoverTransitions, element) < 0)
        {
            popoverTransitions.PushBack(element);
            scriptRunner->FireBeforeToggle(*this, element, false, invoker);
            RemoveFrom(popoverTransitions, element);
            if (!showing())
                return;
            // The listener may have opened further popovers above this one, so the part of the
            // stack above it is cleared a second time.
            if (IsStacked(element->GetPopoverState()))
            {
                HideAllPopoversUntil(element, focusPrevious, fireEvents);
                if (!showing())
                    return;
            }
            scriptRunner->QueueToggle(*this, element, true, false, invoker);
            if (!showing())
                return;
        }
        // From here to the focus change no event is fired: top layer, flag and change count move
        // together.
        doc->RemoveFromTopLayer(element);
        SetFlag(doc, element, element->popoverShowing, false);
        ++topLayerChangeCount;
        dom::Element* previous = doc->TakeAssociatedElement(element);
        dom::Element* focused = doc->focusedElement;
        // If the user has already moved the focus out of the popover, it stays where it is. The
        // remembered element must still be connected to this document.
        if (previous != nullptr && focusPrevious && focused != nullptr && IsInside(focused, element) &&
            dom::ConnectedDocument(previous) == doc && previous != focused)
            SetFocusedElement(previous);
    }

    // Hides from the top down until the endpoint is topmost. With [A, B, C] and endpoint A, C goes
    // first, then B. A null endpoint empties the stack; an endpoint that is not in the stack hides
    // nothing.
    void Page::HideAllPopoversUntil(dom::Element* endpoint, bool focusPrevious, bool fireEvents)
    {
        // Listeners may open a new popover for each one hidden, so the number of rounds is
        // bounded.
        for (int round = 0; round < 256; ++round)
        {
            if (!document)
                return;
            // Built anew in each round, since the hide before may have run listeners that changed
            // the stack or replaced the document.
            const core::Array<dom::Element*> stack = dom::ShowingPopovers(*document);
            if (stack.IsEmpty())
                return;
            if (endpoint != nullptr)
            {
                const int64_t index = IndexIn(stack, endpoint);
                if (index < 0 || static_cast<uint64_t>(index) + 1 == stack.Count())
                    return;
            }
            dom::Element* top = stack[stack.Count() - 1];
            HidePopover(top, focusPrevious, fireEvents, nullptr);
            // Script kept it open: going on could loop.
            if (!document || IndexIn(dom::ShowingPopovers(*document), top) >= 0)
                return;
        }
    }

    // Opens the dialog unless a listener cancels it. A modal one also enters the top layer. A
    // dialog outside the document may be opened non-modally, but then gets just its "open"
    // attribute: no place in the shown list and no focus.
    void Page::ShowDialog(dom::Element* dialog, bool modal, dom::Element* source)
    {
        dom::Document* doc = document.Get();
        if (dialog == nullptr || doc == nullptr || HasOpen(dialog))
            return;
        if (scriptRunner != nullptr && !scriptRunner->FireBeforeToggle(*this, dialog, true, source))
            return;
        if (document.Get() != doc)
            return;
        // Taken after the event, because a listener may have inserted, removed or opened the
        // dialog. A modal dialog must be connected and must not be showing as a popover.
        const bool connected = dom::ConnectedDocument(dialog) == doc;
        if (HasOpen(dialog) || (modal && (!connected || dialog->popoverShowing != 0)))
            return;
        if (scriptRunner != nullptr)
        {
            scriptRunner->QueueToggle(*this, dialog, false, true, source);
            // Setting the attribute through the script runner can run script, hence the document
            // test that follows.
            scriptRunner->SetAttribute(*this, dialog, "open", "");
            if (document.Get() != doc)
                return;
        }
        else
            dialog->SetAttribute("open", "");
        if (modal)
        {
            SetFlag(connected ? doc : nullptr, dialog, dialog->modal, true);
            doc->AddToTopLayer(dialog);
        }
        ++topLayerChangeCount;
        if (!connected)
            return;
        // Removing first keeps the dialog from being listed twice and puts it at the end, the
        // place that close requests and light dismissal read as the latest dialog.
        doc->RemoveFromShownList(dialog);
        doc->shownList.PushBack(dialog);
        // Remembered before the focusing steps below, for CloseDialog to return to.
        doc->SetAssociatedElement(dialog, doc->focusedElement);
        // Popovers that contain the dialog stay open; the ones above the nearest such popover are
        // hidden, or the whole stack if there is none.
        const core::Array<dom::Element*> stack = dom::ShowingPopovers(*doc);
        const int64_t ancestor = NearestStackAncestor(stack, dialog, false);
        HideAllPopoversUntil(ancestor >= 0 ? stack[static_cast<uint64_t>(ancestor)] : nullptr, false, true);
        // The hidden popovers' listeners may have closed the dialog again, and a closed dialog
        // must not pull the focus.
        if (document.Get() == doc && HasOpen(dialog))
            RunDialogFocusingSteps(dialog);
    }

    // Closes without asking: the result of "beforetoggle" is ignored. RequestCloseDialog is the
    // way that a "cancel" listener can stop.
    void Page::CloseDialog(dom::Element* dialog, const core::Optional<core::String>& returnValue, dom::Element* source)
    {
        dom::Document* doc = document.Get();
        if (dialog == nullptr || doc == nullptr || !HasOpen(dialog))
            return;
        if (scriptRunner != nullptr)
            scriptRunner->FireBeforeToggle(*this, dialog, false, source);
        if (document.Get() != doc || !HasOpen(dialog))
            return;
        // Kept because the flag is cleared next, while the focus decision further down still
        // depends on it.
        const bool wasModal = dialog->modal != 0;
        SetFlag(doc, dialog, dialog->modal, false);
        doc->RemoveFromTopLayer(dialog);
        doc->RemoveFromShownList(dialog);
        ++topLayerChangeCount;
        if (scriptRunner != nullptr)
        {
            scriptRunner->QueueToggle(*this, dialog, false, false, source);
            scriptRunner->OpenStateChanged(*this, dialog, returnValue);
            if (document.Get() != doc)
                return;
        }
        else
            dialog->RemoveAttribute("open");
        dom::Element* previous = doc->TakeAssociatedElement(dialog);
        dom::Element* focused = doc->focusedElement;
        const bool focusInside = focused != nullptr && IsInside(focused, dialog);
        // After a modal dialog the focus returns to the remembered element even when it was
        // outside the dialog; after a non-modal one just when it was inside. With nothing
        // remembered, a focus inside the closed dialog is dropped.
        if (previous != nullptr)
        {
            if ((focusInside || wasModal) && dom::ConnectedDocument(previous) == doc && previous != focused)
                SetFocusedElement(previous);
        }
        else if (focusInside)
            SetFocusedElement(nullptr);
    }

    void Page::RequestCloseDialog(dom::Element* dialog, const core::Optional<core::String>& returnValue,
                                  dom::Element* source)
    {
        // A dialog in dialogCancels is already handling its "cancel" event, so a listener that
        // requests the close again does not start a second one.
        if (dialog == nullptr || !HasOpen(dialog) || IndexIn(dialogCancels, dialog) >= 0)
            return;
        if (scriptRunner != nullptr)
        {
            dom::Document* doc = document.Get();
            dialogCancels.PushBack(dialog);
            const bool notCancelled = scriptRunner->DispatchPlainEvent(*this, dialog, "cancel", false, true);
            RemoveFrom(dialogCancels, dialog);
            if (!notCancelled || document.Get() != doc)
                return;
        }
        // The listener may have closed the dialog itself; CloseDialog tests the "open" attribute
        // again and then does nothing.
        CloseDialog(dialog, returnValue, source);
    }

    // Closes at most one thing by request, from the top layer down, then the latest shown dialog.
    // True means the request was used up, even if a listener kept the dialog open.
    bool Page::HandleCloseRequest()
    {
        dom::Document* doc = document.Get();
        if (doc == nullptr)
            return false;
        for (uint64_t i = doc->topLayer.Count(); i-- > 0;)
        {
            dom::Element* element = doc->topLayer[i];
            if (element->popoverShowing != 0 && IsStacked(element->GetPopoverState()))
            {
                HidePopover(element, true, true, nullptr);
                return true;
            }
            if (element->modal != 0 && element->IsHTML("dialog"))
            {
                // A modal dialog with closedby "none" stays open but still consumes the request,
                // so nothing beneath it is closed instead.
                if (!ClosedByIs(element, "none"))
                    RequestCloseDialog(element, {}, nullptr);
                return true;
            }
        }
        if (doc->shownList.IsEmpty())
            return false;
        dom::Element* dialog = doc->shownList[doc->shownList.Count() - 1];
        // A dialog reached through the shown list must opt in with one of these two values;
        // without them the request is left to the caller.
        if (!ClosedByIs(dialog, "any") && !ClosedByIs(dialog, "closerequest"))
            return false;
        RequestCloseDialog(dialog, {}, nullptr);
        return true;
    }

    // Keeps the popovers that the clicked place belongs to, either by lying inside one or by being
    // within an invoker button that names one, and hides those above.
    void Page::LightDismissPopovers(dom::Element* target)
    {
        if (!document || target == nullptr)
            return;
        const core::Array<dom::Element*> stack = dom::ShowingPopovers(*document);
        if (stack.IsEmpty())
            return;
        int64_t invokerPosition = -1;
        // Goes on past an invoker whose popover is not in the stack, since an outer one may name a
        // popover that is. A button without either reference gives a null name and position -1.
        for (dom::Node* walk = target; walk != nullptr && invokerPosition < 0; walk = Up(walk))
        {
            if (!dom::IsElement(walk) || !forms::IsInvokerButton(static_cast<dom::Element*>(walk)))
                continue;
            const auto* button = static_cast<dom::Element*>(walk);
            dom::Element* named = button->ReferencedElement("commandfor");
            if (named == nullptr)
                named = button->ReferencedElement("popovertarget");
            invokerPosition = IndexIn(stack, named);
        }
        const int64_t clickedPosition = NearestStackAncestor(stack, target, true);
        // With the stack [A, B, C], a click on a button in A that names B gives positions 1 and 0:
        // B is kept and C is hidden. Keeping B lets the button's own activation find it showing
        // and toggle it.
        HideAllPopoversUntil(HigherOf(stack, invokerPosition, clickedPosition), false, true);
    }

    // Only the latest shown dialog is considered, and only with closedby "any". A click whose
    // nearest open dialog is another one, or none, requests its close.
    void Page::LightDismissDialog(dom::Element* target, float clientX, float clientY)
    {
        if (!document || target == nullptr || document->shownList.IsEmpty())
            return;
        dom::Element* topmost = document->shownList[document->shownList.Count() - 1];
        if (!ClosedByIs(topmost, "any"))
            return;
        bool outside = false;
        // A click that hits the modal dialog element itself may lie beside its box, so the
        // coordinates decide; a dialog without a box counts as clicked outside.
        if (target->IsHTML("dialog") && target->modal != 0)
        {
            // A modal dialog is a fixed box: its border box is in viewport coordinates already.
            const layout::LayoutBox* box = boxTree ? boxTree->FindBoxForNode(target) : nullptr;
            if (box == nullptr)
                outside = true;
            else
            {
                const layout::LayoutRect border = box->BorderRect();
                // The right and bottom edges are excluded: a box with x 100 and width 200 contains
                // 100 but not 300.
                outside = !(border.x <= clientX && clientX < border.x + border.width && border.y <= clientY &&
                            clientY < border.y + border.height);
            }
        }
        dom::Element* clicked = nullptr;
        if (!outside)
            for (dom::Node* walk = target; walk != nullptr && clicked == nullptr; walk = Up(walk))
                if (dom::IsElement(walk) && static_cast<dom::Element*>(walk)->IsHTML("dialog") &&
                    HasOpen(static_cast<dom::Element*>(walk)))
                    clicked = static_cast<dom::Element*>(walk);
        if (clicked != topmost)
            RequestCloseDialog(topmost, {}, nullptr);
    }

    void Page::RunPopoverFocusingSteps(dom::Element* popover)
    {
        if (popover->IsHTML("dialog"))
        {
            RunDialogFocusingSteps(popover);
            return;
        }
        // No fallback here: a popover without an autofocus element leaves the focus where it is.
        dom::Element* target = forms::HasAttribute(popover, "autofocus") ? popover : FindFocusDelegate(popover, false);
        if (target == nullptr || !target->IsFocusableArea() || dom::IsInert(target, nullptr))
            return;
        SetFocusedElement(target);
    }

    void Page::RunDialogFocusingSteps(dom::Element* dialog)
    {
        // Falls from an autofocus element to the first one reachable by Tab, and from there to the
        // dialog itself.
        dom::Element* target = forms::HasAttribute(dialog, "autofocus") ? dialog : FindFocusDelegate(dialog, true);
        if (target == nullptr)
            target = dialog;
        if (dom::IsInert(target, nullptr))
        {
            // An inert target cannot take the focus. A modal dialog then clears it, so that it
            // does not stay on content behind the dialog; a non-modal one leaves it alone.
            if (dialog->modal != 0)
                SetFocusedElement(nullptr);
            return;
        }
        // The dialog itself takes focus even though it is not a focusable area.
        SetFocusedElement(target);
    }

    // True means the button's invoker attributes have claimed the activation, even when the
    // command is empty, unsuitable or cancelled; false leaves the click to the caller.
    bool Page::RunInvokerActivation(dom::Element* element, dom::Element* eventTarget)
    {
        dom::Document* doc = document.Get();
        if (!forms::IsInvokerButton(element) || forms::IsDisabled(element) || doc == nullptr ||
            dom::ConnectedDocument(element) != doc)
            return false;
        // On a button element a resolved "commandfor" is looked at first and hides "popovertarget"
        // altogether.
        if (dom::Element* target = element->IsHTML("button") ? element->ReferencedElement("commandfor") : nullptr)
        {
            const core::String command = forms::CommandOf(element);
            const core::StringView name = command.View();
            if (name.IsEmpty())
                return true;
            // A command starting with a hyphen is sent as an event to whatever target it names and
            // has no built-in action after it.
            const bool custom = name[0] == '-';
            const bool popoverCommand =
                name.Equals("toggle-popover") || name.Equals("show-popover") || name.Equals("hide-popover");
            // Built-in popover commands need an HTML target; the other built-in names need a
            // dialog element.
            if (!custom && (!target->IsInHTMLNamespace() || (!popoverCommand && !target->IsHTML("dialog"))))
                return true;
            if (scriptRunner != nullptr && !scriptRunner->DispatchCommand(*this, target, element, name))
                return true;
            // The command's listener may have removed the target or replaced the document.
            if (custom || document.Get() != doc || dom::ConnectedDocument(target) != doc)
                return true;
            if (popoverCommand)
            {
                // "toggle-popover" passes both tests and so switches the state; "show-popover" on
                // a showing popover and "hide-popover" on a hidden one do nothing.
                if (target->popoverShowing != 0)
                {
                    if (!name.Equals("show-popover"))
                        HidePopover(target, true, true, element);
                }
                else if (!name.Equals("hide-popover"))
                    ShowPopover(target, element);
            }
            else if (name.Equals("show-modal"))
                ShowDialog(target, true, element);
            else if (name.Equals("close"))
                CloseDialog(target, forms::ButtonValue(element), element);
            else
                RequestCloseDialog(target, forms::ButtonValue(element), element);
            return true;
        }
        if (!forms::HasAttribute(element, "popovertarget"))
            return false;
        dom::Element* popover = element->ReferencedElement("popovertarget");
        if (popover == nullptr || popover->GetPopoverState() == PopoverState::NoPopover)
            return true;
        // A click inside a popover nested in its own invoker is not the invoker's.
        if (eventTarget != nullptr && popover != element && IsInside(eventTarget, popover) && IsInside(popover, element))
            return true;
        // A missing or unknown action leaves both flags false, which makes the button a toggle.
        const core::StringView action = forms::AttributeValue(element, "popovertargetaction");
        const bool show = fetchtext::EqualsIgnoringAsciiCase(action, "show");
        const bool hide = fetchtext::EqualsIgnoringAsciiCase(action, "hide");
        if (popover->popoverShowing != 0)
        {
            if (!show)
                HidePopover(popover, true, true, element);
        }
        else if (!hide)
            ShowPopover(popover, element);
        return true;
    }

    dom::Element* Page::FindFocusDelegate(dom::Element* container, bool fallBack)
    {
        // The first pass looks for an autofocus element, which need not be reachable by Tab. The
        // second, run with fallBack alone, takes the first element in tree order that is. The
        // container itself is not a candidate.
        for (int pass = 0; pass < (fallBack ? 2 : 1); ++pass)
            for (dom::Node* node = container->NextInTree(container); node != nullptr; node = node->NextInTree(container))
            {
                if (!dom::IsElement(node))
                    continue;
                auto* element = static_cast<dom::Element*>(node);
                if (pass == 0 ? forms::HasAttribute(element, "autofocus") && IsFocusable(element, container, false)
                              : IsFocusable(element, container, true))
                    return element;
            }
        return nullptr;
    }

    bool Page::IsFocusable(const dom::Element* element, const dom::Node* stop, bool sequential) const
    {
        return element->IsFocusableArea() && (!sequential || element->TabIndex() >= 0) && !dom::IsInert(element, stop);
    }

    // Depends on the last layout: without a box tree, without a box for the element or with a
    // visibility other than visible the answer is false.
    bool Page::CanTakeFocus(const dom::Element* element) const
    {
        constexpr uint8_t kVisibilityVisible = 0;
        // A dialog's own focusing steps give it the focus though it is no focusable area.
        if (element == nullptr || !(element->IsFocusableArea() || element->IsHTML("dialog")) ||
            dom::IsInert(element, nullptr) || !boxTree)
            return false;
        const layout::LayoutBox* box = boxTree->FindBoxForNode(element);
        return box != nullptr && box->style != nullptr && box->style->visibility == kVisibilityVisible;
    }

    void Page::FixUpFocus()
    {
        dom::Document* doc = document.Get();
        // Before the first layout CanTakeFocus would refuse everything, so the missing box tree is
        // tested here first to keep the focus from being dropped early.
        if (doc == nullptr || !boxTree || doc->focusedElement == nullptr || CanTakeFocus(doc->focusedElement))
            return;
        // The next Tab goes on from where it was; set first, since a blur listener may remove it.
        doc->SetSequentialFocusStart(doc->focusedElement);
        SetFocusedElement(nullptr);
    }

    void Page::SetFocusedElement(dom::Element* element)
    {
        dom::Document* doc = document.Get();
        // Null clears the focus; an element that is not connected to this page's document is
        // refused and the present focus stays.
        if (doc == nullptr || (element != nullptr && dom::ConnectedDocument(element) != doc))
            return;
        dom::Element* old = doc->focusedElement;
        InputController& controller = GetInputController();
        // The document's own focused element given the focus again brings the tab's focus back to
        // its document when it is elsewhere.
        if (old == element && (element == nullptr || controller.CurrentFocusPage() == this))
            return;
        // The early return above has dealt with null on null, so old is an element here and the
        // focus event has something that loses the focus.
        if (element == nullptr && !IsAncestorOf(controller.CurrentFocusPage()))
        {
            // The tab's focus is in another part of the tab: only this document lets go of its
            // element.
            doc->SetFocusedElement(nullptr);
            if (scriptRunner != nullptr)
                scriptRunner->DispatchFocusEvent(*this, old, nullptr);
            return;
        }
        // The one path of focus changes: it takes the focus from another frame and keeps the
        // value a text field had when focused, so that leaving it fires "change".
        controller.Focus(this, element, doc->focusVisible != 0, false);
    }
}
