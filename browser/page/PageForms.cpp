// Form submission from a page: validation, the entry list through the form writers, the method,
// action, encoding and target a submitter chooses, and the navigation asked for. "invalid",
// "submit" and "formdata" reach scripts through the page's script runner, which also runs
// "javascript:" actions; without one none is fired. A child frame's navigation is queued for that
// frame; the others are recorded on the top page for the tab to follow.

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"

#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/FormData.h"
#include "browser/forms/FormState.h"
#include "browser/forms/FormSubmission.h"
#include "browser/forms/Invokers.h"
#include "browser/forms/Validation.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"

#include <atomic>

namespace browser
{
    namespace
    {
        // Submission ids of forms, unique in the process: a form's planned navigation is found by
        // its id, never by an element address that a later form may reuse.
        std::atomic<uint64_t> formSubmissionIds{0};

        // Withdraws the navigation that the form planned for a frame of the tree while it has not
        // run: a later submission of the same form replaces it, wherever it goes.
        void WithdrawPlannedNavigation(Page& page, uint64_t id)
        {
            for (Page::ChildFrame& record : page.childFrames)
            {
                if (record.plannedByForm == id)
                {
                    record.plannedByForm = 0;
                    ++record.navigationCount;
                }
                if (record.page != nullptr)
                    WithdrawPlannedNavigation(*record.page, id);
            }
        }

        // The frame's record in its parent; null for a top page.
        Page::ChildFrame* RecordOfFrame(Page& frame)
        {
            if (frame.parent == nullptr)
                return nullptr;
            for (Page::ChildFrame& record : frame.parent->childFrames)
                if (record.page == &frame)
                    return &record;
            return nullptr;
        }

        bool IsFormSubmissionSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        core::StringView TrimFormSubmissionSpace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsFormSubmissionSpace(*begin))
                ++begin;
            while (end != begin && IsFormSubmissionSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        bool EqualsFormKeyword(core::StringView text, core::StringView keyword) noexcept
        {
            if (text.Length() != keyword.Length())
                return false;
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                char c = text[i];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
                if (c != keyword[i])
                    return false;
            }
            return true;
        }

        bool IsFormSubmitter(const dom::Element* submitter) noexcept
        {
            return submitter != nullptr && forms::IsSubmitButton(submitter);
        }

        // The submit button's attribute when it is a submit button that has it, else the form's.
        core::StringView FormSubmissionChoice(const dom::Element* form, const dom::Element* submitter,
                                              core::StringView submitterName, core::StringView formName)
        {
            core::StringView value;
            forms::SubmissionAttribute(form, IsFormSubmitter(submitter) ? submitter : nullptr, submitterName,
                                       formName, value);
            return TrimFormSubmissionSpace(value);
        }

        // Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
        core::String PercentEncodeMailBody(core::StringView text)
        {
            static constexpr char kHex[] = "0123456789ABCDEF";
            core::String out;
            for (uint64_t i = 0; i < text.Length(); ++i)
            {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                   c == '-' || c == '.' || c == '_' || c == '~';
                if (plain)
                {
                    const char one[1] = {static_cast<char>(c)};
                    out.AppendView(core::StringView(one, one + 1));
                }
                else
                {
                    const char three[3] = {'%', kHex[c >> 4], kHex[c & 15]};
                    out.AppendView(core::StringView(three, three + 3));
                }
            }
            return out;
        }

        core::Array<uint8_t> FormBodyBytes(core::StringView text)
        {
            core::Array<uint8_t> bytes;
            bytes.Reserve(text.Length());
            for (uint64_t i = 0; i < text.Length(); ++i)
                bytes.PushBack(static_cast<uint8_t>(text[i]));
            return bytes;
        }
    }

    bool Page::ConstructEntryList(dom::Element* form, dom::Element* submitter, FormData& list)
    {
        dom::Element::RareData& data = form->EnsureRareData();
        if (data.constructingEntryList)
            return false;
        data.constructingEntryList = 1;
        list = forms::BuildFormDataSet(form, submitter);
        // "formdata" handlers may read and change the list; a submission from inside one is refused.
        if (scriptRunner != nullptr)
            scriptRunner->DispatchFormData(*this, form, list);
        form->EnsureRareData().constructingEntryList = 0;
        return true;
    }

    bool Page::CheckFormValidity(dom::Element* element, core::Array<dom::Element*>* failing)
    {
        const core::Array<dom::Element*> invalid =
            forms::InvalidControls(element, scriptRunner != nullptr ? scriptRunner->GetPatternMatcher() : nullptr);
        for (dom::Element* control : invalid)
        {
            const bool inDocument = document && dom::ConnectedDocument(control) == document.Get();
            if (control != element && !inDocument)
                continue;
            // A cancelled "invalid" keeps the control out of the report; the element stays invalid.
            if (scriptRunner != nullptr && !scriptRunner->DispatchPlainEvent(*this, control, "invalid", false, true))
                continue;
            if (failing != nullptr && document && dom::ConnectedDocument(control) == document.Get())
                failing->PushBack(control);
        }
        return invalid.IsEmpty();
    }

    bool Page::ReportFormValidity(dom::Element* element)
    {
        core::Array<dom::Element*> failing;
        if (CheckFormValidity(element, &failing))
            return true;
        // The first failing control gets the focus and its message in a bubble below it.
        if (!failing.IsEmpty())
            TopPage()->GetInputController().ShowValidationMessage(this, failing[0]);
        return false;
    }

    bool Page::SubmitForm(dom::Element* form, dom::Element* submitter, bool byMethod, NavigationReport* report)
    {
        // Connected
        const auto connected = [&]() { return document && dom::ConnectedDocument(form) == document.Get(); };
        if (!connected() || form->EnsureRareData().constructingEntryList)
            return false;
        if (IsSandboxed(SandboxForms))
        {
            const core::StringView actionText = FormSubmissionChoice(form, submitter, "formaction", "action");
            const core::String action = actionText.IsEmpty() ? DocumentURL() : ResolveURL(actionText);
            ReportSandboxRefusal(*this, core::FormatToString("Blocked form submission to '{0}' because the form's "
                                                             "frame is sandboxed and the 'allow-forms' permission is "
                                                             "not set.",
                                                             action.View())
                                            .View());
            return false;
        }

        if (!byMethod)
        {
            if (form->EnsureRareData().firingSubmissionEvents)
                return false;
            form->EnsureRareData().firingSubmissionEvents = 1;
            for (dom::Element* control : forms::ListedElements(form))
                control->EnsureRareData().userValidity = 1;
            // Validation asks which controls are rendered and reveals the first failing one.
            if (HasPendingStyleChanges())
            {
                LayOutDocument();
                UpdateChildFrames(true);
            }
            const bool skipValidation = forms::HasAttribute(form, "novalidate") ||
                                        (IsFormSubmitter(submitter) && forms::HasAttribute(submitter, "formnovalidate"));
            if (!skipValidation && !ReportFormValidity(form))
            {
                form->EnsureRareData().firingSubmissionEvents = 0;
                return false;
            }
            // Without a script runner the "submit" event counts as not cancelled.
            bool notCancelled = true;
            if (connected() && scriptRunner != nullptr)
                notCancelled = scriptRunner->DispatchSubmit(*this, form, submitter);
            form->EnsureRareData().firingSubmissionEvents = 0;
            if (!notCancelled || !connected())
                return false;
        }

        FormData entries;
        if (!ConstructEntryList(form, submitter, entries) || !connected())
            return false;

        // Method
        const core::StringView methodText = FormSubmissionChoice(form, submitter, "formmethod", "method");
        const bool post = EqualsFormKeyword(methodText, "post");
        if (EqualsFormKeyword(methodText, "dialog"))
        {
            // Closes the form's nearest ancestor dialog with the submitter's value; an image button's
            // is the place it was clicked, "x,y".
            dom::Element* dialog = nullptr;
            for (dom::Node* walk = form->parent; walk != nullptr && dialog == nullptr; walk = walk->parent)
                if (dom::IsElement(walk) && static_cast<dom::Element*>(walk)->IsHTML("dialog"))
                    dialog = static_cast<dom::Element*>(walk);
            if (dialog != nullptr)
            {
                core::Optional<core::String> value;
                const bool imageButton = submitter != nullptr && submitter->IsHTML("input") &&
                                         submitter->InputType().Equals("image");
                if (imageButton)
                {
                    const dom::ElementRareData* data = submitter->rareData.Get();
                    value = core::FormatToString("{0},{1}", data != nullptr ? data->selectedX : 0,
                                                 data != nullptr ? data->selectedY : 0);
                }
                else if (submitter != nullptr && submitter != form)
                    value = forms::ButtonValue(submitter);
                CloseDialog(dialog, value, nullptr);
            }
            // A script runner brings the page up to date after its task; without one it happens now.
            if (scriptRunner == nullptr)
                Update();
            return false;
        }

        // Action
        const core::StringView actionText = FormSubmissionChoice(form, submitter, "formaction", "action");
        core::String action = actionText.IsEmpty() ? DocumentURL() : ResolveURL(actionText);
        URL parsed;
        const bool parses = URL::Parse(action.View(), nullptr, &parsed);
        const core::String scheme = parses ? parsed.scheme : core::String("http");
        const bool http = scheme.View().Equals("http") || scheme.View().Equals("https");

        // Target
        core::String target;
        if (IsFormSubmitter(submitter) && forms::HasAttribute(submitter, "formtarget"))
            target = core::String(TrimFormSubmissionSpace(forms::AttributeValue(submitter, "formtarget")));
        else
            target = LinkTarget(form, document.Get());

        // A "javascript:" action runs in its target, when this page may navigate and script it.
        if (scheme.View().Equals("javascript"))
        {
            Page* navigable = FrameByTargetName(*this, target.View());
            if (navigable != nullptr && scriptRunner != nullptr &&
                MayNavigateOrReport(*this, *navigable, action.View()))
                scriptRunner->NavigateToJavaScriptURL(*navigable, *this, action.View());
            return false;
        }
        if (!IsAllowedURL(action.View(), true))
            return false;

        const forms::FormEncoding encoding = forms::GetFormEncoding(form, IsFormSubmitter(submitter) ? submitter : nullptr);
        core::String resultURL;
        bool posted = false;
        core::String contentType;
        core::Array<uint8_t> body;
        const bool mail = scheme.View().Equals("mailto");
        if (mail)
        {
            core::String query;
            if (post)
            {
                if (parsed.query && !parsed.query->IsEmpty())
                {
                    query.Append(*parsed.query);
                    query.AppendView("&");
                }
                query.AppendView("body=");
                if (encoding == forms::FormEncoding::TextPlain)
                    query.Append(PercentEncodeMailBody(forms::WriteTextPlainBody(entries).View()));
                else
                    query.Append(forms::WriteUrlEncodedBody(entries));
            }
            else
                query = forms::WriteUrlEncodedBody(entries).ReplaceAll("+", "%20");
            parsed.query = static_cast<core::String&&>(query);
            resultURL = parsed.Serialize();
        }
        else if (post && http)
        {
            try
            {
                if (encoding == forms::FormEncoding::Multipart)
                {
                    const core::String boundary = forms::MakeMultipartBoundary();
                    body = forms::WriteMultipartBody(entries, boundary.View());
                    contentType = core::FormatToString("multipart/form-data; boundary={0}", boundary.View());
                }
                else if (encoding == forms::FormEncoding::TextPlain)
                {
                    body = FormBodyBytes(forms::WriteTextPlainBody(entries).View());
                    contentType = core::String("text/plain");
                }
                else
                {
                    body = FormBodyBytes(forms::WriteUrlEncodedBody(entries).View());
                    contentType = core::String("application/x-www-form-urlencoded");
                }
            }
            catch (const core::IOException& failure)
            {
                // A chosen file that cannot be read stops the submission: nothing is sent half-built.
                CORE_LOG_WARNING(failure.Message());
                return false;
            }
            resultURL = action;
            posted = true;
        }
        else if (post || !(http || scheme.View().Equals("file") || scheme.View().Equals("data")))
            resultURL = action;
        else if (parses)
        {
            parsed.query = forms::WriteUrlEncodedBody(entries);
            resultURL = parsed.Serialize();
        }
        else
        {
            // An action that does not parse gets its query spliced into the text.
            const core::StringView whole = action.View();
            const char* hash = whole.Begin();
            while (hash != whole.End() && *hash != '#')
                ++hash;
            const char* question = whole.Begin();
            while (question != hash && *question != '?')
                ++question;
            resultURL = core::FormatToString("{0}?{1}{2}", core::StringView(whole.Begin(), question),
                                             forms::WriteUrlEncodedBody(entries).View(),
                                             core::StringView(hash, whole.End()));
        }

        if (report != nullptr)
        {
            report->url = resultURL;
            report->target = target;
            report->posted = posted;
        }

        PageRequestedNavigation navigation;
        navigation.from = this;
        navigation.url = resultURL;
        navigation.target = target;
        navigation.posted = posted;
        navigation.contentType = contentType;
        navigation.body = static_cast<core::Array<uint8_t>&&>(body);
        Page* top = TopPage();
        // The form's navigation planned by an earlier submission and not yet run gives way.
        if (const uint64_t id = form->EnsureRareData().submissionId; id != 0)
            WithdrawPlannedNavigation(*top, id);
        if (mail)
        {
            navigation.kind = PageRequestedNavigation::Kind::Mail;
            top->requestedNavigations.PushBack(static_cast<PageRequestedNavigation&&>(navigation));
            return true;
        }

        Page* found = FrameByTargetName(*this, target.View());
        if (found == nullptr && IsSandboxed(SandboxAuxiliaryNavigation))
        {
            ReportSandboxRefusal(*this, core::FormatToString("Blocked a form from opening '{0}' in a new window "
                                                             "because the form's frame is sandboxed and the "
                                                             "'allow-popups' permission is not set.",
                                                             resultURL.View())
                                            .View());
            return false;
        }
        if (found != nullptr && !MayNavigateOrReport(*this, *found, resultURL.View()))
            return false;
        if (found != nullptr && !found->IsTopPage())
        {
            // The frame's navigation is planned here, as a link's is, whoever submitted the form:
            // it runs as the frame's task, not whenever the tab next looks at this page.
            const ChildFrame* before = RecordOfFrame(*found);
            const uint64_t countBefore = before != nullptr ? before->navigationCount : 0;
            if (!posted)
                found->Navigate(resultURL.View(), false, this);
            else
            {
                // A frame cannot show every scheme: such a POST leaves nothing.
                if (!IsNavigableScheme(resultURL.View()))
                    return false;
                ResourceRequest request;
                request.method = core::String("POST");
                request.url = resultURL;
                if (!contentType.IsEmpty())
                    request.headers.PushBack(core::StringPair{core::String("Content-Type"), contentType});
                request.body = static_cast<core::Array<uint8_t>&&>(navigation.body);
                // The form's own document sent it: its record judges the request, not the frame's parent's.
                found->parent->QueueFrameNavigation(found, resultURL.View(), false, &request, this);
            }
            // A navigation that waits for its task is the form's plan until it runs.
            ChildFrame* after = RecordOfFrame(*found);
            if (after != nullptr && after->navigationCount != countBefore && found->parent->scriptRunner != nullptr)
            {
                dom::ElementRareData& data = form->EnsureRareData();
                if (data.submissionId == 0)
                    data.submissionId = ++formSubmissionIds;
                after->plannedByForm = data.submissionId;
            }
            return true;
        }
        if (found == nullptr && !posted)
        {
            navigation.kind = PageRequestedNavigation::Kind::NewWindow;
            navigation.sandboxFlags = PopupSandboxFlags(*this);
            if (EqualsFormKeyword(target.View(), "_blank"))
                navigation.target = core::String();
            navigation.noreferrer = HasRelToken(form, "noreferrer");
            navigation.noopener = navigation.noreferrer || HasRelToken(form, "noopener") ||
                                  (navigation.target.IsEmpty() && !HasRelToken(form, "opener"));
            if (!navigation.noreferrer)
                navigation.referrer = Referrer(resultURL.View());
            navigation.userActivation = HasTransientActivation();
            if (navigation.userActivation)
                top->lastActivation = 0;
            if (IsAllowedURL(resultURL.View(), true))
                top->requestedNavigations.PushBack(static_cast<PageRequestedNavigation&&>(navigation));
            return true;
        }
        navigation.kind = PageRequestedNavigation::Kind::Tab;
        top->requestedNavigations.PushBack(static_cast<PageRequestedNavigation&&>(navigation));
        return true;
    }
}
