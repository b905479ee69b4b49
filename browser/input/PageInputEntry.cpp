#include "browser/input/InputController.h"
#include "browser/page/NavigationHandler.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/net/ResourceLoader.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        ResourceRequest PageEntryPostRequest(const PageRequestedNavigation& navigation)
        {
            ResourceRequest request;
            request.method = core::String("POST");
            request.url = navigation.url;
            if (!navigation.contentType.IsEmpty())
                request.headers.PushBack(core::StringPair{core::String("Content-Type"), navigation.contentType});
            request.body = navigation.body;
            return request;
        }
    }

    void Page::RecordUserActivation() noexcept
    {
        Page* top = TopPage();
        top->lastActivation = static_cast<int64_t>(core::Clock::Now());
        top->stickyActivation = true;
    }

    void Page::NoteActivationInFrame() noexcept
    {
        for (Page* frame = this; frame != nullptr; frame = frame->parent)
            frame->stickyActivation = true;
    }

    void Page::RevealArmedFocus(InputEventRecord& record)
    {
        InputController& controller = GetInputController();
        if (!controller.revealPending)
            return;
        controller.revealPending = false;
        Page* frame = controller.revealFrame;
        dom::Element* element = controller.revealElement;
        controller.revealFrame = nullptr;
        controller.revealElement = nullptr;
        if (frame == nullptr || element == nullptr || !controller.IsAlive(frame) || !frame->document ||
            frame->document->focusedElement != element)
            return;
        frame->LayOutDocument();
        controller.RevealElement(frame, element, record);
        record.needsRepaint = true;
    }

    InputEventRecord Page::PointerDown(const PointerInput& input, int32_t clickCount)
    {
        RecordUserActivation();
        InputEventRecord record = GetInputController().PointerDown(input, clickCount);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::PointerMove(const PointerInput& input)
    {
        InputEventRecord record = GetInputController().PointerMove(input);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::PointerUp(const PointerInput& input)
    {
        // A label's click that script ran since the last release is not this release's.
        GetInputController().revealPending = false;
        InputEventRecord record = GetInputController().PointerUp(input);
        RevealArmedFocus(record);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::PointerLeave()
    {
        InputEventRecord record = GetInputController().PointerLeave();
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::PointerCancel(const PointerInput& input)
    {
        InputController& controller = GetInputController();
        InputEventRecord record;
        if (controller.busy)
            return record;
        InputController::PointerState* found = controller.FindPointer(input, false);
        if (found == nullptr)
            return record;
        {
            InputBusyScope scope(controller);
            const int32_t pointerId = found->pointerId;
            found->position = input.position;
            found->scrollOffset = input.scrollOffset;
            for (int i = 0; i < 4; ++i)
                found->modifiers[i] = input.modifiers[i];
            found->lastInput = input;
            record.needsRepaint = true;
            if (!found->cancelled)
                controller.CancelPointer(*found);
            if (pointerId == 1)
            {
                // The mouse record is first and never removed.
                controller.pointers[0].cancelled = false;
                controller.EndPress();
            }
            else
                controller.RemovePointer(pointerId);
        }
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::KeyDown(const KeyInput& input)
    {
        if (input.key.View() != core::StringView("Escape"))
            RecordUserActivation();
        InputEventRecord record = GetInputController().KeyDown(input);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::KeyUp(const KeyInput& input)
    {
        InputEventRecord record = GetInputController().KeyUp(input);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::InsertText(core::StringView text)
    {
        InputEventRecord record = GetInputController().InsertText(text);
        HandOverNavigations();
        return record;
    }

    InputEventRecord Page::Wheel(core::Vector2<float> position, core::Vector2<float> delta,
                                 const uint8_t modifiers[4])
    {
        Page* top = TopPage();
        InputEventRecord record =
            GetInputController().Wheel(position, {top->scrollX, top->scrollY}, delta, modifiers);
        HandOverNavigations();
        return record;
    }

    void Page::HandOverNavigations()
    {
        Page* top = TopPage();
        // Taken first: following one may make the page ask for more.
        core::Array<PageRequestedNavigation> asked = static_cast<core::Array<PageRequestedNavigation>&&>(
            top->requestedNavigations);
        top->requestedNavigations.Clear();
        NavigationHandler* handler = top->navigationHandler;
        for (PageRequestedNavigation& navigation : asked)
        {
            Page* from = top->ContainsFrame(navigation.from) ? navigation.from : top;
            switch (navigation.kind)
            {
            case PageRequestedNavigation::Kind::NewWindow:
                if (handler != nullptr)
                {
                    WindowRequest request;
                    request.url = navigation.url;
                    if (!navigation.target.IsEmpty())
                        request.target = navigation.target;
                    request.noopener = navigation.noopener;
                    request.noreferrer = navigation.noreferrer;
                    request.referrer = navigation.referrer;
                    request.userActivated = navigation.userActivation;
                    request.sandboxFlags = navigation.sandboxFlags;
                    handler->OpenWindow(*from, request);
                }
                break;
            case PageRequestedNavigation::Kind::Tab:
            {
                if (handler == nullptr)
                    break;
                // The form chose the top page.
                const core::StringView target = TabTarget(*from, navigation.target.View());
                if (navigation.posted)
                    handler->SubmitForm(*from, PageEntryPostRequest(navigation), target);
                else
                    handler->FollowLink(*from, navigation.url.View(), target);
                break;
            }
            case PageRequestedNavigation::Kind::Mail:
                // The application decides what a "mailto:" address opens.
                if (handler != nullptr)
                    handler->FollowLink(*from, navigation.url.View(), navigation.target.View());
                break;
            }
        }
    }

    void Page::SetCaretVisible(bool visible)
    {
        core::Array<Page*> pending;
        pending.PushBack(this);
        while (!pending.IsEmpty())
        {
            Page* frame = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            frame->caretVisible = visible;
            for (const auto& child : frame->childFrames)
                if (child.page != nullptr)
                    pending.PushBack(child.page);
        }
    }
}
