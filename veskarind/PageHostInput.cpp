/*
 * Carries window input into the page and turns the page's answers into repaint and scroll
 * requests. Input calls other than PointerMove first deliver a held move through FlushPointerMove,
 * note the root layout box, call the page and pass its record to FinishInput. PointerMove only
 * stores the newest position, so a burst of moves costs the page one event. The remaining methods
 * run scripts, timers and animations, and tell the application's loop whether it may sleep. They
 * share m_needsRecord, set when the page's picture has to be recorded again, and m_fullRepaint,
 * set after a scroll.
 */
#include "veskarind/PageHost.h"

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/FormState.h"
#include "browser/layout/LayoutBox.h"
#include "browser/net/FetchText.h"
#include "browser/scripting/animations/AnimationBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>

namespace veskarind
{
    // An empty target counts as the same tab, and the keywords match in any ASCII case, so "_TOP"
    // gives true while "_blank" or a frame's name gives false.
    bool IsSameTabTarget(core::StringView target) noexcept
    {
        using browser::fetchtext::EqualsIgnoringAsciiCase;
        return target.IsEmpty() || EqualsIgnoringAsciiCase(target, "_self") ||
               EqualsIgnoringAsciiCase(target, "_parent") || EqualsIgnoringAsciiCase(target, "_top");
    }

    // Divides window coordinates by InputRatio to get page units: at a ratio of 2, (300, 100)
    // becomes (150, 50). The scroll offset travels beside the position and is not added to it. The
    // movement is left at its default here; FlushPointerMove fills it in.
    browser::PointerInput PageHost::MakePointerInput(core::Vector2<float> position, const uint8_t modifiers[4],
                                                     int32_t button) const
    {
        browser::PointerInput input;
        input.button = button;
        const float ratio = InputRatio();
        input.position = {position.x / ratio, position.y / ratio};
        input.scrollOffset = {m_page->scrollX, m_page->scrollY};
        for (int i = 0; i < 4; ++i)
            input.modifiers[i] = modifiers[i];
        return input;
    }

    browser::InputEventRecord PageHost::PointerDown(core::Vector2<float> position, const uint8_t modifiers[4],
                                                    int32_t clickCount, int32_t button)
    {
        // The held move goes first so that the page sees the pointer arrive before it sees the
        // press. It also has to come before the root is read, because handling the move may itself
        // replace the box tree.
        FlushPointerMove();
        // Kept only to compare addresses in FinishInput. The page call may destroy this tree, so
        // the pointer must not be dereferenced afterwards.
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        // Page::PointerDown records the user activation before the controller sees the press.
        return FinishInput(m_page->PointerDown(MakePointerInput(position, modifiers, button), clickCount), before);
    }

    // Does not reach the page: a later move overwrites an earlier one that has not been flushed.
    // The cursor returned is therefore the one found by the last flushed move, not the one for
    // this position.
    browser::InputEventRecord PageHost::PointerMove(core::Vector2<float> position, const uint8_t modifiers[4])
    {
        movePending = true;
        movePosition = position;
        for (int i = 0; i < 4; ++i)
            moveModifiers[i] = modifiers[i];
        browser::InputEventRecord record;
        record.cursor = m_cursorName;
        return record;
    }

    // Delivers the held move, if there is one. With none it returns false and leaves both out
    // parameters untouched, so callers must check the result before reading them.
    bool PageHost::FlushPointerMove(browser::InputEventRecord* resultOut, core::Vector2<float>* positionOut)
    {
        if (!movePending)
            return false;
        // Cleared before the page is called, so a flush nested inside that call finds nothing held
        // and does not send the same move twice.
        movePending = false;
        browser::PointerInput input = MakePointerInput(movePosition, moveModifiers);
        const float ratio = InputRatio();
        // The summed movement is scaled like the position: (10, -4) at a ratio of 2 becomes (5,
        // -2). It is then zeroed so that the next flush does not count it again.
        input.movement = {moveDelta.x / ratio, moveDelta.y / ratio};
        moveDelta = {0, 0};
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        browser::InputEventRecord record = FinishInput(m_page->PointerMove(input), before);
        // Must be read before the record is moved out to the caller. PointerMove answers with this
        // name until the next flush.
        m_cursorName = record.cursor;
        if (resultOut != nullptr)
            *resultOut = static_cast<browser::InputEventRecord&&>(record);
        // This is the position as it was given to PointerMove, not divided by the ratio.
        if (positionOut != nullptr)
            *positionOut = movePosition;
        return true;
    }

    browser::InputEventRecord PageHost::PointerUp(core::Vector2<float> position, const uint8_t modifiers[4],
                                                  int32_t button)
    {
        FlushPointerMove();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        // The focus a press or click gave stays where it is drawn: a link or button clicked in a
        // fixed banner leaves the page where it was.
        return FinishInput(m_page->PointerUp(MakePointerInput(position, modifiers, button)), before);
    }

    browser::InputEventRecord PageHost::PointerLeave()
    {
        FlushPointerMove();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        return FinishInput(m_page->PointerLeave(), before);
    }

    browser::InputEventRecord PageHost::KeyDown(const browser::KeyInput& key)
    {
        FlushPointerMove();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        // A focus the key moved (Tab, an arrow in a radio group, a script's focus()) was brought
        // into view by the page itself.
        return FinishInput(m_page->KeyDown(key), before);
    }

    browser::InputEventRecord PageHost::KeyUp(const browser::KeyInput& key)
    {
        FlushPointerMove();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        return FinishInput(m_page->KeyUp(key), before);
    }

    browser::InputEventRecord PageHost::InsertText(core::StringView text)
    {
        FlushPointerMove();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        return FinishInput(m_page->InsertText(text), before);
    }

    // Only the position is converted to page units; deltaY is passed on as it came, and the
    // horizontal delta is always 0.
    browser::InputEventRecord PageHost::Wheel(core::Vector2<float> position, float deltaY,
                                              const uint8_t modifiers[4])
    {
        FlushPointerMove();
        const float ratio = InputRatio();
        const browser::layout::LayoutBox* before = m_page->boxTree.Get();
        return FinishInput(m_page->Wheel({position.x / ratio, position.y / ratio}, {0, deltaY}, modifiers), before);
    }

    // Common end of the input calls: decides whether to record again and scrolls a rectangle the
    // page wants seen into view. The record is returned unchanged.
    browser::InputEventRecord PageHost::FinishInput(browser::InputEventRecord result,
                                                    const browser::layout::LayoutBox* rootBefore)
    {
        browser::Page& page = *m_page;
        // A replaced root asks for a recording even if the record does not, since the old picture
        // was made from another tree. A view smaller than one pixel either way has nothing to
        // record.
        if ((result.needsRepaint || page.boxTree.Get() != rootBefore) && m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
        if (result.revealRect)
        {
            const float y = result.revealRect->y;
            const float h = result.revealRect->height;
            const float top = page.scrollY;
            // View height in page units. Until the view has a size the page's own viewport height
            // is used, multiplied first so that the division gives it back.
            const float view = (m_viewHeight >= 1 ? m_viewHeight : page.viewportHeight * InputRatio()) / InputRatio();
            // Stays empty when the rectangle is already in view. With top 100 and view 600, a
            // rectangle at 650 of height 100 ends at 750, past 700, so the target is 150. One of
            // height 900 would give 950, and the minimum picks 650 so that its top shows.
            core::Optional<float> to;
            if (y < top)
                to = y;
            else if (y + h > top + view)
                to = std::min(y, y + h - view);
            if (to && page.ScrollTo(core::Vector2<float>{page.scrollX, *to}))
                m_fullRepaint = true;
        }
        return result;
    }

    // A blink costs a new recording only while a caret can be seen.
    void PageHost::SetCaretVisible(bool visible)
    {
        m_page->SetCaretVisible(visible);
        if (ShowsCaret() && m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
    }

    // True when the focused element is an editable text field or text area with a collapsed
    // selection; a selection from 3 to 7 hides the caret.
    bool PageHost::ShowsCaret() const
    {
        const browser::Page& page = *m_page;
        const browser::Page* focused = &page;
        if (page.inputController)
        {
            browser::Page* frame = page.inputController->focusPage;
            // The focus may lie in a frame's page that has since gone, so IsAlive has to be asked
            // before the pointer is followed. Otherwise the host's own page is used.
            if (frame != nullptr && page.inputController->IsAlive(frame) && frame->document)
                focused = frame;
        }
        if (!focused->document)
            return false;
        const browser::dom::Element* element = focused->document->focusedElement;
        if (element == nullptr)
            return false;
        const browser::forms::ControlKind kind = browser::forms::GetControlKind(element);
        if (kind != browser::forms::ControlKind::TextField && kind != browser::forms::ControlKind::TextArea)
            return false;
        if (browser::forms::IsDisabled(element) || browser::forms::HasAttribute(element, "readonly"))
            return false;
        // Absent extra data reads as a collapsed selection.
        return !(element->rareData && element->rareData->selectionStart != element->rareData->selectionEnd);
    }

    // An existing audio context is enough to count as sound, whatever it is rendering.
    bool PageHost::PlaysSound() const
    {
        if (!m_page || !m_scriptEngine)
            return false;
        if (PlaysMedia())
            return true;
        for (const auto& window : m_scriptEngine->PageWindows())
            if (!window->audioContexts.IsEmpty())
                return true;
        return false;
    }

    bool PageHost::PlaysMedia() const
    {
        return m_page && m_scriptEngine && m_scriptEngine->PlaysMedia();
    }

    // Returns false while frames must keep running. When true, wakeAt may have been lowered to the
    // next timer: 5000 with a timer due at 3000 becomes 3000. It is never raised, so the caller
    // must initialise it.
    bool PageHost::IsIdle(uint64_t& wakeAt, bool shown) const
    {
        if (!m_page || !m_scriptEngine)
            return true;
        // A caret that blinks is the application's timer: it wakes the window for each blink.
        if (shown && !IsPainted())
            return false;
        // A page whose workers run hears from them unasked: it stays awake for their messages.
        if (HasPageWork() || browser::scripting::HasAnimationWork(*m_scriptEngine) || PlaysSound() ||
            m_scriptEngine->HasWorkers())
            return false;
        wakeAt = std::min(wakeAt, m_scriptEngine->NextDueTicks());
        return true;
    }

    // Gives the resolved address of the link under the position, or an empty string when there is
    // none.
    core::String PageHost::LinkAt(core::Vector2<float> position)
    {
        browser::Page& page = *m_page;
        if (!page.document || !page.boxTree)
            return {};
        const float ratio = InputRatio();
        const browser::InputHit hit = page.GetInputController().HitTest({position.x / ratio, position.y / ratio},
                                                                        {page.scrollX, page.scrollY});
        if (hit.target == nullptr || hit.frame == nullptr)
            return {};
        // The hit may be an element inside the link, so the search goes to what a click would
        // activate. If that is something other than a link, no address is given.
        const browser::dom::Element* link = browser::FindActivationTarget(hit.target);
        if (link == nullptr || !(link->IsHTML("a") || link->IsHTML("area")) ||
            !browser::forms::HasAttribute(link, "href"))
            return {};
        // Resolved by the page that was hit, so a relative href inside a frame uses the frame's
        // base and not the host's.
        return hit.frame->ResolveURL(browser::forms::AttributeValue(link, "href"));
    }

    // The result says whether the name was found, not whether the page moved: a target already in
    // place gives true without a repaint.
    bool PageHost::ScrollToFragment(core::StringView name)
    {
        browser::Page& page = *m_page;
        if (name.IsEmpty() || !page.document)
            return false;
        // A page just taken over may not be laid out yet.
        page.Update();
        bool moved = false;
        const bool found = page.ScrollToFragment(name, &moved);
        if (moved)
            m_fullRepaint = true;
        return found;
    }

    void PageHost::TakeScriptEngine(core::Ptr<browser::scripting::ScriptEngine> engine)
    {
        m_scriptEngine = static_cast<core::Ptr<browser::scripting::ScriptEngine>&&>(engine);
    }

    // Runs due script work and returns true only if the engine reports that turns ran. A deadline
    // of 0 means none was given; the horizon is then one frame turn from now, converted from
    // seconds to clock ticks.
    bool PageHost::RunPageWork(uint64_t deadline)
    {
        if (!m_page || !m_scriptEngine)
            return false;
        // A timer due before the frame's deadline is work of this frame too.
        const uint64_t end = deadline != 0 ? deadline
                                           : core::Clock::Now() + static_cast<uint64_t>(
                                                 browser::scripting::ScriptEngine::FrameTurnSeconds *
                                                 static_cast<float>(core::Clock::Frequency));
        if (!m_scriptEngine->HasWorkBefore(end))
            return false;
        if (!(deadline != 0 ? m_scriptEngine->RunFrameTurnsUntil(deadline) : m_scriptEngine->RunFrameTurns()))
            return false;
        if (m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
        return true;
    }

    void PageHost::SetShown(bool shown)
    {
        if (m_scriptEngine)
            m_scriptEngine->waitsForStreams = shown;
    }

    bool PageHost::HasPageWork() const
    {
        return m_page && m_scriptEngine && m_scriptEngine->HasWork();
    }

    // Uses the same HasAnimationWork test that keeps IsIdle from letting the window sleep.
    void PageHost::RunAnimations()
    {
        if (!m_page || !m_scriptEngine || !browser::scripting::HasAnimationWork(*m_scriptEngine))
            return;
        core::Array<uint64_t> changed;
        const uint8_t step = browser::scripting::StepAnimations(*m_scriptEngine, changed);
        // Changed keys alone (answer 1) are not told by the engine yet; 2 asks for a new list.
        if (step == 2 && m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
    }

    // On success message holds the value's description; on a throw it holds that description after
    // "Uncaught". A page without a window is treated as a throw, so it fails the same way.
    bool PageHost::RunScript(core::StringView source, core::String& message)
    {
        if (!m_page || !m_scriptEngine || m_scriptEngine->GetRuntime() == nullptr)
        {
            message = core::String("There is no page to run the script in");
            return false;
        }
        javascript::Runtime* runtime = m_scriptEngine->GetRuntime();
        javascript::Completion completion;
        if (browser::scripting::ScriptEngine::Window* window = m_scriptEngine->FindWindowOfPage(m_page.Get()))
            m_scriptEngine->EvaluateInWindow(completion, *window, source, core::StringView("javascript:"));
        else
            completion.SetThrown(javascript::Value());
        // Done for a throwing script too, as it may have changed the page before it threw.
        m_page->Update();
        if (m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
        const core::String description = javascript::DescribeValue(runtime, completion.value);
        if (completion.threw)
        {
            message = core::FormatToString("Uncaught {0}", description);
            return false;
        }
        message = description;
        return true;
    }
}
