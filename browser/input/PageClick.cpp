// Clicks and activation behaviour: the nearest element with an activation behaviour, the click
// that reaches it through the frame's script runner (with the check box and radio pre-activation
// and its undo), labels forwarding their clicks, and what each kind of element does when
// activated: details summaries toggle, controls submit, reset, pick files or fire "input" and
// "change", and hyperlinks download or navigate their target, a new window, a frame or the tab.

#include "browser/input/InputController.h"
#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/page/PageQueries.h"
#include "browser/input/PointerEvents.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/FormState.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "core/Format.h"

#include <cmath>

namespace browser
{
    namespace
    {
        // The click's place in the element's content box, (0, 0) for a keyboard activation.
        void RecordSelectedCoordinate(const Page& frame, dom::Element* element, const MouseEventData& event)
        {
            int32_t x = 0;
            int32_t y = 0;
            const layout::LayoutBox* box =
                event.detail > 0 && frame.boxTree ? frame.boxTree->FindBoxForNode(element) : nullptr;
            if (box != nullptr)
            {
                x = static_cast<int32_t>(std::floor(event.pagePosition.x - box->content.x));
                y = static_cast<int32_t>(std::floor(event.pagePosition.y - box->content.y));
            }
            dom::ElementRareData& data = element->EnsureRareData();
            data.selectedX = x;
            data.selectedY = y;
        }

        bool HasActivationBehaviour(const dom::Element* element)
        {
            // Every input but a hidden one has one: what it does follows the input's type when it
            // runs, after the click's listeners, which may have changed that type.
            if (element->IsHTML("input"))
                return !element->InputType().Equals("hidden") || forms::HasAttribute(element, "popovertarget");
            if (IsHyperlink(element) || element->IsHTML("button"))
                return true;
            return forms::ActivationKindOf(element) != forms::ActivationKind::None || forms::IsDetailsSummary(element);
        }

        bool IsActivationSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        core::StringView TrimActivationSpace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsActivationSpace(*begin))
                ++begin;
            while (end != begin && IsActivationSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        // The element lies in the page's document, climbing from shadow roots to their hosts.
        bool InPageDocument(const Page& page, const dom::Node* node) noexcept
        {
            return page.document && dom::ConnectedDocument(node) == page.document.Get();
        }

        // An "img" with "ismap" directly inside the activated "a" adds the click's place to the URL.
        bool IsServerSideMap(const dom::Element* image, const dom::Element* link) noexcept
        {
            return image != nullptr && image != link && image->IsHTML("img") && forms::HasAttribute(image, "ismap") &&
                   link->IsHTML("a") && image->parent == link;
        }
    }

    dom::Element* FindActivationTarget(dom::Element* element)
    {
        for (dom::Element* walk = element; walk != nullptr; walk = dom::FlatTreeParentElement(walk))
        {
            if (HasActivationBehaviour(walk))
                return walk;
            // A label that labels a control ends the climb: the click forwards to the control.
            if (walk->IsHTML("label") && forms::LabeledControl(walk) != nullptr)
                return nullptr;
        }
        return nullptr;
    }

    void Page::Click(Page& frame, dom::Element* target, dom::Element* activationTarget, const MouseEventData& event,
                     ClickResult& result)
    {
        result.element = target;
        result.frame = &frame;
        if (target == nullptr || forms::IsDisabled(target))
            return;

        // Legacy pre-activation
        forms::ActivationSnapshot snapshot;
        const bool preActivated = activationTarget != nullptr && forms::PreActivate(activationTarget, snapshot);
        const bool wasCheckedRadio = preActivated && !snapshot.isCheckbox && snapshot.oldCheckedness;
        const bool summary = activationTarget != nullptr && forms::IsDetailsSummary(activationTarget);

        if (frame.scriptRunner != nullptr)
        {
            MouseEventData click = event;
            click.type = core::String("click");
            result.clickCancelled = !frame.scriptRunner->DispatchPointerEvent(frame, target, click);
            if (!ContainsFrame(&frame))
            {
                result = ClickResult();
                return;
            }
        }

        bool needsUpdate = preActivated;
        if (result.clickCancelled)
        {
            if (preActivated)
                forms::CancelActivation(snapshot);
        }
        else if (activationTarget != nullptr)
        {
            // The selected coordinate of an image button, or of the picture of a server-side image
            // map (read by the link's activation).
            if (forms::IsHTMLInputOfType(activationTarget, "image"))
                RecordSelectedCoordinate(frame, activationTarget, event);
            else if (IsServerSideMap(target, activationTarget))
                RecordSelectedCoordinate(frame, target, event);
            const uint64_t topLayerBefore = frame.topLayerChangeCount;
            if (!wasCheckedRadio)
            {
                NavigationReport report;
                // Control or Shift: the tab opens the link elsewhere (an input result's rule).
                report.elsewhere = event.modifiers[0] != 0 || event.modifiers[1] != 0;
                result.activated = frame.RunActivationBehavior(activationTarget, &report, target);
                result.url = static_cast<core::String&&>(report.url);
                result.target = static_cast<core::String&&>(report.target);
                result.posted = report.posted;
            }
            needsUpdate = needsUpdate || summary || frame.topLayerChangeCount != topLayerBefore ||
                          (forms::ActivationKindOf(activationTarget) == forms::ActivationKind::Reset);
        }
        else if (InPageDocument(frame, target) && !forms::IsLabelable(target))
        {
            // Labels: the click goes on to the labeled control unless it already reached it or
            // another control inside the label (so a forwarded click never forwards again).
            // Interactive content inside the label keeps the click too.
            dom::Element* label = forms::ForwardingLabel(target);
            dom::Element* control = label != nullptr ? forms::LabeledControl(label) : nullptr;
            if (control == nullptr || forms::IsDisabled(control))
                return;
            for (const dom::Node* walk = target; walk != nullptr; walk = walk->parent)
                if (walk == control)
                    return;
            if (control->IsFocusableArea())
            {
                const forms::ControlKind kind = forms::GetControlKind(control);
                // As a press focuses: text controls show their focus.
                InputController& controller = GetInputController();
                controller.Focus(&frame, control,
                                 kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea,
                                 false);
                // Unlike the clicked element itself, the control a label focuses is brought into
                // view once the release is done.
                controller.revealFrame = &frame;
                controller.revealElement = control;
                controller.revealPending = true;
            }
            if (!ContainsFrame(&frame) || !InPageDocument(frame, control))
                return;
            ClickResult forwarded;
            Click(frame, control, FindActivationTarget(control), event, forwarded);
            result.activated = forwarded.activated;
            result.url = static_cast<core::String&&>(forwarded.url);
            result.target = static_cast<core::String&&>(forwarded.target);
            result.posted = forwarded.posted;
            return;
        }

        // Update decision: checkedness, details, resets and top-layer changes show on screen.
        if (!needsUpdate || !ContainsFrame(&frame))
            return;
        if (frame.scriptRunner != nullptr)
            frame.scriptRunner->PageNeedsUpdate(frame);
        else
            frame.Update();
    }

    bool Page::RunActivationBehavior(dom::Element* element, NavigationReport* report, dom::Element* eventTarget)
    {
        if (element == nullptr)
            return false;

        // Summary: toggles its details.
        if (forms::IsDetailsSummary(element))
        {
            dom::Element* details = static_cast<dom::Element*>(element->parent);
            // As a script would, so that mutation observers and "toggle" hear of it.
            if (forms::HasAttribute(details, "open"))
            {
                if (scriptRunner != nullptr)
                    scriptRunner->RemoveAttribute(*this, details, "open");
                else
                    details->RemoveAttribute("open");
            }
            else if (scriptRunner != nullptr)
                scriptRunner->SetAttribute(*this, details, "open", "");
            else
                details->SetAttribute("open", "");
            return false;
        }

        const forms::ActivationKind kind = forms::ActivationKindOf(element);
        if (kind == forms::ActivationKind::ChooseFile)
        {
            if (!forms::IsDisabled(element))
                PickFiles(element);
            return false;
        }
        if (kind != forms::ActivationKind::None)
        {
            if (forms::IsDisabled(element) || !InPageDocument(*this, element))
                return false;
            dom::Element* form = forms::FormOwner(element);
            if (kind == forms::ActivationKind::ToggleChecked)
            {
                element->EnsureRareData().userValidity = 1;
                if (scriptRunner != nullptr)
                {
                    const dom::Document* before = document.Get();
                    scriptRunner->DispatchPlainEvent(*this, element, "input", true, false);
                    // A listener may have removed the control or replaced the document.
                    if (document.Get() == before && InPageDocument(*this, element))
                        scriptRunner->DispatchPlainEvent(*this, element, "change", true, false);
                }
                return false;
            }
            if (kind == forms::ActivationKind::Submit && form != nullptr)
                return SubmitForm(form, element, false, report);
            if (kind == forms::ActivationKind::Reset && form != nullptr)
            {
                if (scriptRunner == nullptr || scriptRunner->DispatchPlainEvent(*this, form, "reset", true, true))
                    forms::ResetForm(form);
                return false;
            }
        }

        // Buttons without a form to submit or reset may open and close popovers and dialogs.
        RunInvokerActivation(element, eventTarget);

        // Buttons with a form owner act only in a known state.
        if (element->IsHTML("button") && forms::FormOwner(element) != nullptr)
        {
            const core::StringView type = forms::AttributeValue(element, "type");
            if (!fetchtext::EqualsIgnoringAsciiCase(type, "submit") &&
                !fetchtext::EqualsIgnoringAsciiCase(type, "reset") &&
                !fetchtext::EqualsIgnoringAsciiCase(type, "button"))
                return false;
        }
        if (!IsHyperlink(element))
            return false;
        return FollowHyperlink(element, report, eventTarget);
    }

    bool Page::FollowHyperlink(dom::Element* element, NavigationReport* report, dom::Element* eventTarget)
    {
        Page* top = TopPage();
        const core::StringView href = TrimActivationSpace(forms::AttributeValue(element, "href"));
        core::String written(href);
        if (IsServerSideMap(eventTarget, element) && eventTarget->rareData)
        {
            // A server-side image map: the click's place in the image goes along as the query.
            written.Append(core::FormatToString("?{0},{1}", eventTarget->rareData->selectedX,
                                                eventTarget->rareData->selectedY));
        }
        // The tab resolves the top page's links itself, against its own view of the document.
        const core::String address = IsTopPage() ? written : browser::ResolveURL(BaseURL(), written.View());
        const core::String target = LinkTarget(element, document.Get());

        if (IsJavaScriptURL(written.View()))
        {
            // Runs in the designated frame when this page may navigate and script it; without a
            // runner nothing runs.
            Page* navigable = FrameByTargetName(*this, target.View());
            if (navigable != nullptr && scriptRunner != nullptr &&
                MayNavigateOrReport(*this, *navigable, written.View()))
                scriptRunner->NavigateToJavaScriptURL(*navigable, *this, written.View());
            return false;
        }
        const core::String resolved = written.IsEmpty() ? DocumentURL() : ResolveURL(written.View());
        if (!IsAllowedURL(written.IsEmpty() ? resolved.View() : written.View(), true))
            return false;

        // Download
        if (forms::HasAttribute(element, "download") && IsSandboxed(SandboxDownloads))
        {
            ReportSandboxRefusal(*this, core::FormatToString("Blocked the download of '{0}' because the link is in a "
                                                             "sandboxed frame whose 'allow-downloads' permission is not "
                                                             "set.",
                                                             resolved.View())
                                            .View());
            return false;
        }
        if (forms::HasAttribute(element, "download") && top->navigationHandler != nullptr)
        {
            const bool data = fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "data:");
            const bool blob = fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "blob:");
            bool sameOrigin = false;
            URL parsed;
            if (!data && !blob && URL::Parse(resolved.View(), nullptr, &parsed))
                sameOrigin = parsed.SerializeOrigin().View().Equals(SerializedOrigin().View());
            if (data || blob || sameOrigin)
            {
                DownloadRequest request;
                request.url = resolved;
                request.fileName = core::String(forms::AttributeValue(element, "download"));
                if (data)
                    request.hasData = ParseDataURL(resolved.View(), request.data, &request.dataType);
                else if (blob && scriptRunner != nullptr)
                    // A download is a navigation: the link's document may be of another origin than
                    // the blob's.
                    request.hasData =
                        scriptRunner->ReadBlobURL(nullptr, resolved.View(), request.data, request.dataType);
                if (top->navigationHandler->Download(*this, request))
                    return false;
            }
        }

        // Navigation
        Page* navigable = FrameByTargetName(*this, target.View());
        if (navigable == nullptr && IsSandboxed(SandboxAuxiliaryNavigation))
        {
            ReportSandboxRefusal(*this, core::FormatToString("Blocked opening '{0}' in a new window because the request "
                                                             "was made in a sandboxed frame whose 'allow-popups' "
                                                             "permission is not set.",
                                                             resolved.View())
                                            .View());
            return false;
        }
        if (navigable != nullptr && !MayNavigateOrReport(*this, *navigable, resolved.View()))
            return false;
        if (navigable == nullptr)
        {
            WindowRequest request;
            request.sandboxFlags = PopupSandboxFlags(*this);
            request.url = resolved;
            if (!fetchtext::EqualsIgnoringAsciiCase(target.View(), "_blank"))
                request.target = target;
            request.noreferrer = HasRelToken(element, "noreferrer");
            request.noopener = request.noreferrer || HasRelToken(element, "noopener") ||
                               (!request.target && !HasRelToken(element, "opener"));
            if (!request.noreferrer)
                request.referrer = Referrer(resolved.View());
            request.userActivated = HasTransientActivation();
            if (request.userActivated)
                top->lastActivation = 0;
            if (IsAllowedURL(resolved.View(), true) && top->navigationHandler != nullptr)
                top->navigationHandler->OpenWindow(*this, request);
            if (request.userActivated && report != nullptr)
            {
                report->url = address;
                report->target = target;
                report->posted = false;
            }
            return request.userActivated;
        }
        if (report != nullptr)
        {
            report->url = address;
            report->target = target;
            report->posted = false;
        }
        if (navigable->IsTopPage())
        {
            // A move inside the shown document is the document's own, as a script's is: its URL,
            // entry and hashchange come now, and the handler hears of the entry.
            if ((report == nullptr || !report->elsewhere) && navigable->IsFragmentOfDocument(resolved.View()))
            {
                navigable->NavigateToFragmentEntry(resolved.View(), false);
                return true;
            }
            if (top->navigationHandler != nullptr)
                top->navigationHandler->FollowLink(*this, address.View(), TabTarget(*this, target.View()));
            return true;
        }
        navigable->Navigate(resolved.View(), false, this);
        return true;
    }
}
