/*
 * Turns keyboard and pointer input into hover, active and focus state, script events and default
 * actions for a top page and the frames nested in it. A key goes to script first as keydown and
 * perhaps keypress; if it is not cancelled, the context menu, an open select list, close requests,
 * Tab, the focused element and finally scrolling get their turn, in that order. On the pointer
 * side a hit test finds the frame and target, hover moves there, and boundary events follow.
 * Script can run inside many of these steps and may free a frame or replace its document, so
 * stored page pointers go through IsAlive and documents are compared again before they are used.
 * Hover refreshes asked for while input is being handled wait until EndInput runs them.
 */
#include "browser/input/InputController.h"

#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/graphics/ScrollPositions.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/FormNumbers.h"
#include "browser/forms/FormState.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"
#include "core/HashMap.h"
#include "core/Platform.h"

#include <algorithm>

namespace browser
{
    namespace
    {
        // The parent in the flat tree: the assigned slot of a shadow host's child (null when
        // unassigned), the host of a shadow root's child, otherwise the parent.
        dom::Node* InputFlatTreeParent(const dom::Node* node)
        {
            dom::Node* parent = node->parent;
            if (parent == nullptr)
                return nullptr;
            // A host's own child is reached only through the slot that takes it, so an unassigned
            // child gets null here and every flat-tree walk that starts from it ends at once.
            if (parent->nodeType == dom::ElementNodeType && static_cast<dom::Element*>(parent)->shadowRoot)
                return dom::FindAssignedSlot(node, false);
            // A fragment without a host falls through and is returned itself;
            // InputFlatTreeParentElement then turns it into null because it is no element.
            if (parent->nodeType == dom::FragmentNodeType)
            {
                dom::Node* host = static_cast<dom::DocumentFragment*>(parent)->host;
                if (host != nullptr)
                    return host;
            }
            return parent;
        }

        // The same step narrowed to elements. A document or a hostless fragment gives null, which
        // is what ends the ancestor loops built on this function.
        dom::Element* InputFlatTreeParentElement(const dom::Node* node)
        {
            dom::Node* parent = InputFlatTreeParent(node);
            return parent != nullptr && dom::IsElement(parent) ? static_cast<dom::Element*>(parent) : nullptr;
        }

        // A null element gives false without a step. ChainDependsOnState relies on that: when the
        // state moves to or from nothing, the whole other chain counts as changed.
        bool IsInclusiveFlatAncestor(const dom::Element* ancestor, const dom::Element* element)
        {
            for (const dom::Element* walk = element; walk != nullptr; walk = InputFlatTreeParentElement(walk))
                if (walk == ancestor)
                    return true;
            return false;
        }

        // Some element of the chain of from that is not an inclusive ancestor of other has a style
        // that depends on the hover or active state.
        bool ChainDependsOnState(const dom::Document& document, dom::Element* from, const dom::Element* other)
        {
            // Ancestors shared by both elements keep their state, so only the part of the chain
            // below the common ancestor can restyle. Moving from a span in one div to a sibling
            // div of the same section tests the span and its div, and skips the section. A null
            // start gives false.
            for (dom::Element* walk = from; walk != nullptr; walk = InputFlatTreeParentElement(walk))
                if (!IsInclusiveFlatAncestor(walk, other) && document.InStyleDependencySet(walk))
                    return true;
            return false;
        }

        // The dialog is the node or an ancestor, following shadow roots to their hosts.
        bool IsInsideDialog(const dom::Element* dialog, const dom::Node* node)
        {
            for (const dom::Node* walk = node; walk != nullptr;)
            {
                if (walk == dialog)
                    return true;
                // A shadow root has no parent, so the walk crosses to its host. A fragment with no
                // host yields null and ends the loop with false.
                if (walk->parent == nullptr && walk->nodeType == dom::FragmentNodeType)
                    walk = static_cast<const dom::DocumentFragment*>(walk)->host;
                else
                    walk = walk->parent;
            }
            return false;
        }

        // The parent in the shadow-including tree: a shadow root's host, otherwise the parent.
        const dom::Node* ComposedParent(const dom::Node* node) noexcept
        {
            // Slots play no part here: a slotted child steps to its host, not to the slot as in
            // InputFlatTreeParent. Tree order and inertness are both judged along this path.
            if (node->parent != nullptr)
                return node->parent;
            return node->nodeType == dom::FragmentNodeType ? static_cast<const dom::DocumentFragment*>(node)->host
                                                           : nullptr;
        }

        // Whether the node or one around it carries "inert" (dom::IsInert), each node of the walks
        // answered once for a whole tab order.
        bool IsInertAnswered(const dom::Node* node, core::HashMap<const dom::Node*, bool>& answered)
        {
            // Holds the nodes passed on the way up that have no answer yet, so that the result can
            // be stored for all of them at the end.
            core::Array<const dom::Node*> path;
            bool inert = false;
            for (const dom::Node* walk = node; walk != nullptr; walk = ComposedParent(walk))
            {
                // An ancestor's stored answer already covers everything above it, so the walk can
                // stop here. A stored false means that nothing from that node up to the root is
                // inert.
                if (const bool* known = answered.Find(walk))
                {
                    inert = *known;
                    break;
                }
                path.PushBack(walk);
                if (dom::IsElement(walk) && forms::HasAttribute(static_cast<const dom::Element*>(walk), "inert"))
                {
                    inert = true;
                    break;
                }
            }
            // One answer fits the whole path. If true, the inert node is the last one walked or
            // lies above it, so it holds them all; if false, no node up to the root carries the
            // attribute. Siblings asked about later stop at their parent.
            for (const dom::Node* walked : path)
                answered.InsertOrAssign(walked, inert);
            return inert;
        }

        // Whether a comes after b in the shadow-including tree order of their document (a host's
        // shadow tree before its children); an element inside b counts as after it.
        bool ComesAfterInTree(const dom::Node* a, const dom::Node* b)
        {
            // Both chains run from the node up to its root, so the common ancestors sit at their
            // ends and the comparison below works backwards from there.
            core::Array<const dom::Node*> chainA;
            core::Array<const dom::Node*> chainB;
            for (const dom::Node* walk = a; walk != nullptr; walk = ComposedParent(walk))
                chainA.PushBack(walk);
            for (const dom::Node* walk = b; walk != nullptr; walk = ComposedParent(walk))
                chainB.PushBack(walk);
            uint64_t i = chainA.Count();
            uint64_t j = chainB.Count();
            // Different roots mean the nodes share no tree, and there is no order between them to
            // report.
            if (i == 0 || j == 0 || chainA[i - 1] != chainB[j - 1])
                return false;
            // Strips the shared ancestors. Afterwards i and j count the nodes of each chain that
            // lie below the last common one; for a equal to b both reach 0 and the answer is
            // false.
            while (i > 0 && j > 0 && chainA[i - 1] == chainB[j - 1])
            {
                --i;
                --j;
            }
            // One holds the other: what is inside comes after.
            if (i == 0 || j == 0)
                return i > 0;
            // x and y are now the two different nodes directly under the last common ancestor, and
            // their order decides the order of a and b.
            const dom::Node* x = chainA[i - 1];
            const dom::Node* y = chainB[j - 1];
            // Without a parent, x is the shadow root of the common ancestor, and a host's shadow
            // tree comes before its children, so a is the earlier one. The next test is the mirror
            // case for y.
            if (x->parent == nullptr)
                return false;
            if (y->parent == nullptr)
                return true;
            return dom::ChildIndex(x) > dom::ChildIndex(y);
        }

        // Where the tab order goes on from the point a document's sequential focus navigation
        // starts from (node, or just past it and what it holds with after) in the frame, while
        // nothing there has the focus: the index of the first stop of the frame's own tab-index-0
        // stops and frames that follows the point, else the index past the frame's stops. The stop
        // before it is where Shift+Tab goes. The frame's stops keep tree order, so the search halves.
        int64_t IndexAfterStart(const core::Array<InputController::TabStop>& order, Page* frame,
                                const dom::Node* start, bool after)
        {
            // A node of the searched frame together with the index of the first stop it accounts
            // for in the whole tab order.
            struct Entry
            {
                const dom::Node* node;
                int64_t first;
            };
            core::Array<Entry> entries;
            // One past the last stop found in the frame, positive tab indexes included. It stays
            // -1 when the frame has none.
            int64_t past = -1;
            for (uint64_t i = 0; i < order.Count(); ++i)
            {
                // The stop's node in this frame: itself, or the frame element its frame lies in.
                Page* in = order[i].frame;
                const dom::Node* node = order[i].element;
                // Climbs from the stop's own frame to the searched one, replacing the node by the
                // frame element at each level. If it runs out of parents, the stop lies outside
                // the searched frame and is left out.
                while (in != nullptr && in != frame)
                {
                    node = in->frameElement;
                    in = in->parent;
                }
                if (in == nullptr || node == nullptr)
                    continue;
                past = static_cast<int64_t>(i) + 1;
                // Stops with a positive tab index are sorted ahead of the others and are not in
                // tree order. They would break the halving search below, so they only count
                // towards past.
                if (static_cast<const dom::Element*>(node)->TabIndex() > 0)
                    continue;
                // All stops inside one child frame map to the same frame element, and they are
                // adjacent in the order. Stops 4, 5 and 6 of one child frame become a single entry
                // whose first is 4.
                if (entries.IsEmpty() || entries[entries.Count() - 1].node != node)
                    entries.PushBack(Entry{node, static_cast<int64_t>(i)});
            }
            // A frame with no stops at all: where its frame element stands in the page around it.
            if (past < 0)
                return frame->parent != nullptr && frame->frameElement != nullptr
                           ? IndexAfterStart(order, frame->parent, frame->frameElement, true)
                           : static_cast<int64_t>(order.Count());
            // Must be false for a leading run of entries and true for all the rest, or the search
            // below fails. With after set, elements inside the start count as not following; they
            // stand directly behind it in tree order, so the single switch from false to true is
            // kept.
            const auto follows = [&](const dom::Node* node) {
                if (node == start)
                    return false;
                if (!ComesAfterInTree(node, start))
                    return false;
                if (!after)
                    return true;
                for (const dom::Node* walk = node; walk != nullptr; walk = ComposedParent(walk))
                    if (walk == start)
                        return false;
                return true;
            };
            // Finds the first entry that follows. With the answers false, false, true, true:
            // middle 2 is true, so high becomes 2; middle 1 is false, so low becomes 2; the loop
            // ends on entry 2.
            uint64_t low = 0;
            uint64_t high = entries.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (follows(entries[middle].node))
                    high = middle;
                else
                    low = middle + 1;
            }
            return low < entries.Count() ? entries[low].first : past;
        }

        // Accepts null, so callers can ask about an old or new element that may not exist.
        bool IsFormControl(const dom::Element* element)
        {
            return element != nullptr && forms::GetControlKind(element) != forms::ControlKind::None;
        }

        // An element without a box is not laid out and so cannot take the focus from a press or an
        // arrow key.
        bool HasBoxInFrame(Page& frame, const dom::Element* element)
        {
            return frame.boxTree && frame.boxTree->FindBoxForNode(element) != nullptr;
        }

        // Relays the frame out at once when the changed state restyles something.
        bool RelayOutForState(Page& frame)
        {
            // The constant true lets callers return this call directly as their own answer to
            // whether a repaint is needed.
            frame.LayOutDocument();
            return true;
        }
    }

    // True only while the node is connected to the document the frame holds now, so a node whose
    // document has since been replaced fails. Both pointers may be null, but a pointer that is not
    // null must still be alive, as both are read.
    bool IsInFrameDocument(const dom::Node* node, const Page* frame) noexcept
    {
        return node != nullptr && frame != nullptr && frame->document &&
               dom::ConnectedDocument(node) == frame->document.Get();
    }

    uint32_t ButtonBit(int32_t button) noexcept
    {
        // Maps a DOM button number to its bit in the buttons mask. The middle and right buttons
        // swap places: button 1 gives 4 and button 2 gives 2, while 3, 4 and 5 give 8, 16 and 32.
        // Any other number, -1 included, gives 0.
        switch (button)
        {
        case 0:
            return 1;
        case 1:
            return 4;
        case 2:
            return 2;
        case 3:
        case 4:
        case 5:
            return 1u << button;
        default:
            return 0;
        }
    }

    // With which at 0 the hover changes, otherwise the active element. The result says whether
    // something must be painted again. The frame must be null or alive, since it is read at once.
    bool SetHoverOrActive(Page* frame, dom::Element* element, uint8_t which)
    {
        if (frame == nullptr || !frame->document)
            return false;
        dom::Document& document = *frame->document;
        dom::Element* old = which == 0 ? document.hoveredElement : document.activeElement;
        // Nothing changed, so neither a layout nor a repaint is due. This keeps repeated moves
        // over one element cheap.
        if (old == element)
            return false;
        if (which == 0)
            document.SetHoveredElement(element);
        else
            document.SetActiveElement(element);
        // Controls paint their hover and active looks from the view.
        frame->controlView.hovered = document.hoveredElement;
        frame->controlView.active = document.activeElement;
        // Two questions, because the old chain loses the state and the new chain gains it. One
        // layout covers both, so the second chain is not walked when the first already needs it.
        if (ChainDependsOnState(document, old, element) || ChainDependsOnState(document, element, old))
            return RelayOutForState(*frame);
        // No style depends on the state, but a form control draws its hovered or pressed look
        // itself and still needs a repaint.
        return IsFormControl(old) || IsFormControl(element);
    }

    // The mouse's record is made first and stays at index 0 with id 1. FindPointer, RemovePointer
    // and PointerLeave depend on that place and that id.
    InputController::InputController(Page& topPage) : page(topPage)
    {
        // Event times without a stamp of their own are counted from this moment; see EventTime.
        timeOrigin = static_cast<int64_t>(core::Clock::Now());
        PointerState mouse;
        mouse.pointerId = 1;
        mouse.pointerType = 1;
        mouse.isPrimary = true;
        mouse.persistentDeviceId = 1;
        pointers.PushBack(static_cast<PointerState&&>(mouse));
    }

    bool InputController::IsAlive(const Page* frame) const noexcept
    {
        // Searched from the top page down: a stored frame may have been freed, so it is only compared.
        return page.ContainsFrame(frame);
    }

    void InputController::EndInput()
    {
        // Must be cleared before the refresh below, because RefreshHover only queues itself again
        // while busy is set.
        busy = false;
        // The refresh runs listeners and may lead back here. refreshRunning stops that nested call
        // from starting another one, and a request made in the meantime stays pending for a later
        // EndInput.
        if (refreshPending && !refreshRunning)
        {
            refreshPending = false;
            refreshRunning = true;
            RefreshHover(false);
            refreshRunning = false;
        }
    }

    // Expresses one point in window, page and client coordinates for the given frame. Node and
    // target both start as the element; HitTest replaces the node afterwards.
    InputHit InputController::MakeHit(Page* frame, dom::Element* element, InputPoint position, InputPoint scrollOffset)
    {
        InputHit hit;
        hit.frame = frame;
        hit.node = element;
        hit.target = element;
        const InputPoint viewOnScreen = page.screen ? page.screen->view : InputPoint{0, 0};
        hit.windowPosition = {position.x + viewOnScreen.x, position.y + viewOnScreen.y};
        // Without a frame there is no page to measure in, so the hit keeps just its window
        // position.
        if (frame == nullptr)
            return hit;
        const core::Vector2<float> offset = frame->FrameOffsetInTop();
        // The top page's scroll turns the point into a top-page position, and taking off the
        // frame's offset makes it relative to the frame. With y 100, scroll 300 and a frame at
        // 250, the page position is 150; if the frame itself is scrolled by 40, the client
        // position is 110.
        hit.pagePosition = {position.x + scrollOffset.x - offset.x, position.y + scrollOffset.y - offset.y};
        // For the top page the given position already is the client position. Using it directly
        // keeps it independent of whether scrollOffset equals the page's current scroll.
        if (frame->IsTopPage())
            hit.clientPosition = position;
        else
            hit.clientPosition = {hit.pagePosition.x - frame->scrollX, hit.pagePosition.y - frame->scrollY};
        return hit;
    }

    InputHit InputController::HitTest(InputPoint position, InputPoint scrollOffset)
    {
        dom::Node* node = page.ElementAtPoint(position, scrollOffset);
        if (node == nullptr)
            return InputHit{};
        Page* frame = page.FrameOfNode(node);
        if (frame == nullptr)
            return InputHit{};
        // Events need an element, so a hit on text goes to its flat-tree parent, which for slotted
        // text is the slot. The text node itself stays in hit.node, where CursorForHit and the
        // focus start of a press look for it.
        dom::Element* target = nullptr;
        if (dom::IsElement(node))
            target = static_cast<dom::Element*>(node);
        else
            target = InputFlatTreeParentElement(node);
        InputHit hit = MakeHit(frame, target, position, scrollOffset);
        hit.node = node;
        return hit;
    }

    InputHit InputController::HitTestInput(const PointerInput& input)
    {
        // Pointer types 0 and 1 both count as the mouse, as in FindPointer; other types pass by a
        // pointer lock.
        const bool mouse = input.pointerType <= 1;
        if (mouse && lockPage != nullptr)
        {
            // A lock whose frame died or whose document lost its lock element is dropped.
            Page* lockFrame = nullptr;
            // While the lock holds, the mouse's real position is ignored: the hit is the locked
            // element at the position and scroll stored with the lock. With null the ordinary hit
            // test follows.
            if (dom::Element* locked = PointerLockElement(&lockFrame))
                return MakeHit(lockFrame, locked, lockedPosition, lockedScroll);
        }
        return HitTest(input.position, input.scrollOffset);
    }

    const char* InputController::CursorForHit(const InputHit& hit) const
    {
        if (hit.target == nullptr)
            return "default";
        // The computed "cursor" keyword is not kept by style yet: every box answers "auto".
        if (hit.node != nullptr && hit.node->nodeType == dom::TextNodeType)
            return "text";
        // A text control shows the text cursor over its empty parts too, but only while it can be
        // edited; a read-only or disabled one keeps the default.
        const forms::ControlKind kind = forms::GetControlKind(hit.target);
        if ((kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea) &&
            forms::IsMutable(hit.target) && !forms::IsDisabled(hit.target))
            return "text";
        return "default";
    }

    // Finds the record for an input by type and native id, and adds one only when create is set;
    // otherwise an unknown pointer gives null. The result points into the pointers array, so do
    // not hold it across a call that adds or removes pointers.
    InputController::PointerState* InputController::FindPointer(const PointerInput& input, bool create)
    {
        if (input.pointerType <= 1)
            return &pointers[0];
        bool typeSeen = false;
        for (PointerState& state : pointers)
        {
            if (state.pointerType != input.pointerType)
                continue;
            if (state.nativeId == input.nativeId)
                return &state;
            typeSeen = true;
        }
        if (!create)
            return nullptr;
        PointerState state;
        state.pointerId = nextPointerId;
        state.pointerType = input.pointerType;
        state.nativeId = input.nativeId;
        // The first pointer of a type is primary; one that arrives while another of its type is
        // still recorded is not. With two fingers down, lifting the first does not promote the
        // second, and a third finger is not primary either.
        state.isPrimary = !typeSeen;
        PointerState& added = pointers.PushBack(static_cast<PointerState&&>(state));
        // The counter only goes up here, so the id of a removed pointer is not handed out again.
        ++nextPointerId;
        return &added;
    }

    void InputController::RemovePointer(int32_t pointerId)
    {
        // The pointer may have left records in the document of any frame, so the whole frame tree
        // is walked, with a stack instead of recursion.
        core::Array<Page*> pending;
        pending.PushBack(&page);
        while (!pending.IsEmpty())
        {
            Page* frame = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (frame->document)
            {
                core::Array<dom::PointerRecord>& records = frame->document->pointerRecords;
                // Runs from the end, so that removing a record does not shift one that is still to
                // be visited.
                for (uint64_t i = records.Count(); i-- > 0;)
                    if (records[i].pointerId == pointerId)
                        records.RemoveAt(i);
            }
            for (Page::ChildFrame& child : frame->childFrames)
                if (child.page != nullptr)
                    pending.PushBack(child.page);
        }
        // The mouse loses its per-document records but keeps its state, because index 0 must stay
        // its place.
        if (pointerId == 1)
            return;
        for (uint64_t i = 0; i < pointers.Count(); ++i)
            if (pointers[i].pointerId == pointerId)
            {
                pointers.RemoveAt(i);
                return;
            }
    }

    double InputController::EventTime(const PointerInput& input) const noexcept
    {
        // A negative stamp means the input brought none. The time is then the milliseconds since
        // the controller was made: at a clock frequency of 10000000, 2500000 ticks give 250.
        if (input.timeStamp >= 0)
            return input.timeStamp;
        const int64_t ticks = static_cast<int64_t>(core::Clock::Now()) - timeOrigin;
        return static_cast<double>(ticks) / static_cast<double>(core::Clock::Frequency) * 1000.0;
    }

    // Keeps a single hover across all frames: when the hover moves to another frame, the old
    // frame's document is cleared first. Returns whether something must be painted again.
    bool InputController::SetHover(Page* frame, dom::Element* element)
    {
        bool repaint = false;
        // A frame that has died or lost its document has no state left to clear and is just
        // forgotten.
        if (hoverPage != nullptr && hoverPage != frame && IsAlive(hoverPage) && hoverPage->document &&
            hoverPage->document->hoveredElement != nullptr)
        {
            dom::Document& document = *hoverPage->document;
            dom::Element* old = document.hoveredElement;
            document.SetHoveredElement(nullptr);
            hoverPage->controlView.hovered = nullptr;
            if (ChainDependsOnState(document, old, nullptr))
                repaint = RelayOutForState(*hoverPage);
            else
                repaint = IsFormControl(old);
        }
        hoverPage = frame;
        // The call stands on the left of the or, so it runs even when clearing the old frame
        // already asked for a repaint. With the sides swapped the new element would then not be
        // hovered.
        if (IsAlive(frame))
            repaint = SetHoverOrActive(frame, element, 0) || repaint;
        return repaint;
    }

    // Ends the current press: the active element goes, its look is laid out again if styles depend
    // on it, and the press and drag fields are reset even when the pressed frame is gone.
    void InputController::ClearActive()
    {
        if (IsAlive(pressPage) && pressPage->document && pressPage->document->activeElement != nullptr)
        {
            dom::Document& document = *pressPage->document;
            dom::Element* old = document.activeElement;
            document.SetActiveElement(nullptr);
            pressPage->controlView.active = nullptr;
            if (ChainDependsOnState(document, old, nullptr))
                RelayOutForState(*pressPage);
        }
        pressPage = nullptr;
        pressing = false;
        dragKind = 0;
    }

    void InputController::PrimaryPressDefaults(const InputHit& hit, const uint8_t modifiers[4], int32_t clickCount,
                                               bool notCancelled, InputEventRecord& record)
    {
        // An earlier press may have left its active element in another frame, which
        // SetHoverOrActive below would not clear.
        ClearActive();
        pressPage = hit.frame;
        pressing = true;
        // Counts below 2 become 1, so a missing or zero count is treated as a single click.
        pressClickCount = clickCount < 2 ? 1u : static_cast<uint32_t>(clickCount);
        SetHoverOrActive(hit.frame, hit.target, 1);
        // A press cancelled by script still shows the element as active, since that was set above,
        // but it moves no focus and does not reach the control.
        if (!notCancelled)
        {
            record.consumed = true;
            return;
        }
        if (hit.frame == nullptr)
            return;
        dom::Element* candidate = nullptr;
        // The focus goes to the nearest element around the target, itself included, that can take
        // it and has a box. Pressing a span inside a button therefore focuses the button.
        for (dom::Element* walk = hit.target; walk != nullptr; walk = InputFlatTreeParentElement(walk))
            if (walk->IsFocusableArea() && HasBoxInFrame(*hit.frame, walk))
            {
                candidate = walk;
                break;
            }
        const forms::ControlKind kind = candidate != nullptr ? forms::GetControlKind(candidate) : forms::ControlKind::None;
        // A press on what takes no focus gives it to the pressed frame's viewport, and the next Tab
        // goes on from where the press fell (set first: a blur listener may remove the node).
        if (candidate == nullptr && hit.node != nullptr && IsInFrameDocument(hit.node, hit.frame))
            hit.frame->document->SetSequentialFocusStart(hit.node);
        // A press shows the focus ring only for text controls, where typing comes next, and it
        // does not select the field's whole text as Tab does.
        Focus(hit.frame, candidate, kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea, false);
        // Focus may have run listeners that removed the target or replaced the document, so both
        // are tested again before the control acts. PressOnControl stands first in the or, so it
        // runs even when a focusable candidate already makes the press consumed.
        if (hit.target != nullptr && IsAlive(hit.frame) && hit.frame->document &&
            dom::ConnectedDocument(hit.target) == hit.frame->document.Get())
            record.consumed = PressOnControl(hit, modifiers, clickCount) || candidate != nullptr;
    }

    // Never null: the top page stands in when no frame has had the focus or the frame that had it
    // is gone. The top page may still be without a document, so callers test for that.
    Page* InputController::CurrentFocusPage() noexcept
    {
        if (IsAlive(focusPage) && focusPage->document)
            return focusPage;
        return &page;
    }

    // Moves the focus in a fixed order: a pending change event for the old text control, blur in
    // the frame being left, the new state, then focus in the new frame. A null element takes the
    // focus away from the frame's elements. Every dispatch can run script, so frame, document and
    // focus are tested again after it; callers must do the same with their own pointers.
    void InputController::Focus(Page* frame, dom::Element* element, bool focusVisible, bool selectAll)
    {
        Page* current = CurrentFocusPage();
        if (frame == nullptr || !frame->document)
            return;
        dom::Element* old = current->document ? current->document->focusedElement : nullptr;
        // Focusing what already has the focus sends no events; at most the focus ring is switched
        // on or off, for example when Tab returns to the one stop a press had focused.
        if (frame == current && element == old)
        {
            if (element != nullptr && (frame->document->focusVisible != 0) != focusVisible)
            {
                frame->document->SetFocusVisible(focusVisible);
                frame->LayOutDocument();
            }
            return;
        }
        // The pop-up closes without a pick and the message bubble goes.
        CloseSelectPopup();
        DropValidationMessage();
        // Remembered for comparison only: if the frame holds another document after a listener has
        // run, the element belongs to the old one and the move is dropped.
        const dom::Document* expected = frame->document.Get();
        if (old != nullptr && old == focusedTextControl)
        {
            // Cleared before the change event goes out, so that a listener which moves the focus
            // itself does not send the same change a second time.
            focusedTextControl = nullptr;
            const forms::ControlKind kind = forms::GetControlKind(old);
            if ((kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea) &&
                !forms::ControlValue(old).View().Equals(valueAtFocus.View()))
            {
                old->EnsureRareData().userValidity = 1;
                dom::Document* oldDocument = current->document.Get();
                if (current->scriptRunner != nullptr)
                    current->scriptRunner->DispatchPlainEvent(*current, old, "change", true, false);
                // The new validity flag matters to layout only when the document has styles that
                // depend on validity.
                if (IsAlive(current) && current->document.Get() == oldDocument && oldDocument->validityStyles != 0)
                    current->LayOutDocument();
                // A listener may have moved the focus or removed the field: what holds the focus
                // now is what loses it.
                old = IsAlive(current) && current->document ? current->document->focusedElement : nullptr;
            }
        }
        // The change listener may have freed the target frame or replaced its document, which
        // would leave the element dangling.
        if (!IsAlive(frame) || frame->document.Get() != expected)
            return;
        const bool frameChanges = frame != current;
        if (frameChanges && IsAlive(current) && current->document)
        {
            // Cleared before the events, so listeners in the document being left no longer find
            // the element focused there.
            current->document->SetFocusedElement(nullptr);
            if (current->scriptRunner != nullptr && old != nullptr)
                current->scriptRunner->DispatchFocusEvent(*current, old, nullptr);
            // The document the focus leaves hears it at its window too.
            if (IsAlive(current) && current->scriptRunner != nullptr)
                current->scriptRunner->DispatchWindowFocusEvent(*current, false);
            if (IsAlive(current) && current->document)
                current->LayOutDocument();
            // The old element belongs to another document and has had its blur already. Left set,
            // it would be named in the focus event of the new frame.
            old = nullptr;
        }
        if (!IsAlive(frame) || frame->document.Get() != expected)
            return;
        // The state is complete before the focus events go out, so a listener that reads the
        // focused element sees the new one.
        frame->document->SetFocusedElement(element);
        frame->document->SetFocusVisible(focusVisible);
        focusPage = frame;
        // Each document around the frame gets the frame element as its focused element, up to the
        // top page, so an outer page sees the focus on its frame.
        for (Page* child = frame; child->parent != nullptr; child = child->parent)
            if (child->parent->document && child->frameElement != nullptr)
                child->parent->document->SetFocusedElement(child->frameElement);
        const forms::ControlKind kind = element != nullptr ? forms::GetControlKind(element) : forms::ControlKind::None;
        // The record follows the focus: a stale one could name a freed element.
        focusedTextControl = nullptr;
        if (kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea)
        {
            // The starting value against which a later blur decides whether a change event is due.
            valueAtFocus = forms::ControlValue(element);
            focusedTextControl = element;
            // Only single-line fields are selected whole, as when Tab enters them; a text area
            // keeps its selection.
            if (selectAll && kind == forms::ControlKind::TextField)
            {
                dom::Element::RareData& data = element->EnsureRareData();
                data.selectionStart = 0;
                data.selectionEnd = valueAtFocus.Length();
                data.selectionBackward = 0;
            }
        }
        // The window of the document the focus comes to hears it first, then the element.
        if (frameChanges && frame->scriptRunner != nullptr)
        {
            frame->scriptRunner->DispatchWindowFocusEvent(*frame, true);
            // A window listener may have moved the focus on. An event for this element would then
            // be wrong, so the rest is left to the call that moved it.
            if (!IsAlive(frame) || frame->document.Get() != expected || frame->document->focusedElement != element)
                return;
        }
        // A change listener may itself have focused the element: nothing is left to tell.
        if (frame->scriptRunner != nullptr && old != element)
            frame->scriptRunner->DispatchFocusEvent(*frame, old, element);
        if (IsAlive(frame))
            frame->LayOutDocument();
    }

    namespace
    {
        // One radio standing for its whole group, with the answer found for that group.
        struct RadioGroupStop
        {
            const dom::Element* radio = nullptr;
            bool hasChecked = false;
        };

        // Radios of one group: the same non-empty name, form owner and tree.
        bool SameRadioGroup(const dom::Element* a, const dom::Element* b)
        {
            // Comes before the name test, so a radio without a name still forms a group with
            // itself.
            if (a == b)
                return true;
            const core::StringView name = a->GetAttribute("name");
            return !name.IsEmpty() && forms::IsHTMLInputOfType(b, "radio") && b->GetAttribute("name").Equals(name) &&
                   forms::FormOwner(a) == forms::FormOwner(b) && dom::RootOf(a) == dom::RootOf(b);
        }

        // Whether a radio of the element's group is checked, each group walked once per move.
        bool RadioGroupHasChecked(core::Array<RadioGroupStop>& groups, const dom::Element* radio)
        {
            // A tab order may meet many radios of one group in a row. The stored answer saves
            // walking the group for each of them.
            for (const RadioGroupStop& group : groups)
                if (SameRadioGroup(group.radio, radio))
                    return group.hasChecked;
            bool hasChecked = forms::IsChecked(radio);
            for (const dom::Element* other : forms::RadioGroupOthers(radio))
                hasChecked = hasChecked || forms::IsChecked(other);
            groups.PushBack(RadioGroupStop{radio, hasChecked});
            return hasChecked;
        }
    }

    // Appends the tab stops of a frame and of the frames inside it to order, which it does not
    // clear. It reads the box tree, so elements without a box are not found and a frame without a
    // layout adds nothing.
    void InputController::CollectTabOrder(Page* frame, core::Array<TabStop>& order)
    {
        if (frame == nullptr || !frame->boxTree || !frame->document)
            return;
        dom::Element* dialog = nullptr;
        const core::Array<dom::Element*>& layer = frame->document->topLayer;
        // Searched from the end for the last modal entry of the top layer; while there is one,
        // only what lies inside it can be a stop.
        for (uint64_t i = layer.Count(); i-- > 0;)
            if (layer[i]->modal != 0)
            {
                dialog = layer[i];
                break;
            }
        core::Array<dom::Element*> collected;
        core::HashSet<const dom::Element*> seen;
        core::HashMap<const dom::Node*, bool> inertAnswers;
        const dom::Element* previous = nullptr;
        core::Array<const layout::LayoutBox*> pending;
        // Children are pushed in reverse, so the first child is popped first and the boxes are
        // visited in tree order without recursion.
        pending.PushBack(frame->boxTree.Get());
        while (!pending.IsEmpty())
        {
            const layout::LayoutBox* box = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            for (uint64_t i = box->children.Count(); i-- > 0;)
                pending.PushBack(box->children[i]);
            if (box->anonymous != 0 || box->Node() == nullptr || !dom::IsElement(box->Node()))
                continue;
            dom::Element* element = const_cast<dom::Element*>(static_cast<const dom::Element*>(box->Node()));
            // An element may have several boxes. This catches neighbouring ones without a lookup,
            // and the seen set catches those of a collected element that are met later.
            if (element == previous)
                continue;
            previous = element;
            // Hidden and collapsed boxes take no focus; a visible child of a hidden box still does.
            if (element->TabIndex() < 0 || seen.Contains(element) || box->style == nullptr ||
                box->style->visibility != 0)
                continue;
            if (dialog != nullptr && !IsInsideDialog(dialog, element))
                continue;
            // What an "inert" element holds takes no focus.
            if (IsInertAnswered(element, inertAnswers))
                continue;
            seen.Insert(element);
            collected.PushBack(element);
        }
        // Positive indexes first, ascending and stable; then the zeros in collection order.
        core::Array<dom::Element*> ordered;
        // Only the index values are sorted. Each distinct value then picks its elements in
        // collection order, so equal indexes keep their order whatever the sort does. Elements a,
        // b, c, d with indexes 0, 2, 1, 2 come out as c, b, d, a.
        core::Array<int32_t> positives;
        for (dom::Element* element : collected)
            if (element->TabIndex() > 0)
                positives.PushBack(element->TabIndex());
        core::HeapSort(positives);
        int32_t last = 0;
        for (int32_t value : positives)
        {
            // Repeated values are skipped, or elements that share an index would be added once per
            // repeat. Starting last at 0 cannot hide a value, since all of them are above 0.
            if (value == last)
                continue;
            last = value;
            for (dom::Element* element : collected)
                if (element->TabIndex() == value)
                    ordered.PushBack(element);
        }
        for (dom::Element* element : collected)
            if (element->TabIndex() == 0)
                ordered.PushBack(element);
        for (dom::Element* element : ordered)
        {
            Page* child = nullptr;
            if (element->IsHTML("iframe"))
                for (Page::ChildFrame& record : frame->childFrames)
                    if (record.element == element && record.page != nullptr)
                        child = record.page;
            // Comparing the count shows whether the child frame added stops. If it did, they take
            // the place of the frame element; if not, because it is empty or nested too deep, the
            // frame element is a stop itself.
            const uint64_t before = order.Count();
            if (child != nullptr && child->depth < kMaxTabOrderDepth)
                CollectTabOrder(child, order);
            if (order.Count() == before)
                order.PushBack(TabStop{frame, element});
        }
    }

    // Builds the tab order anew for each move, finds where the focus or its starting point stands,
    // and steps from there past radios that are no stops of their own. Returns false, with the
    // focus unmoved, when the order ends; KeyDown then leaves the key unconsumed.
    bool InputController::MoveFocusSequentially(bool backwards, InputEventRecord& record)
    {
        core::Array<TabStop> order;
        CollectTabOrder(&page, order);
        Page* current = CurrentFocusPage();
        const dom::Element* focused = current->document ? current->document->focusedElement : nullptr;
        // With nothing focused, the point the document's navigation starts from stands in for it:
        // an element that had the focus, a fragment's target, what a click fell on.
        const dom::Node* start = focused;
        bool startAfter = false;
        // The stored starting point counts only while it is still connected to this document; a
        // removed node no longer has a place in the order.
        if (start == nullptr && current->document && current->document->sequentialFocusStart != nullptr &&
            dom::ConnectedDocument(current->document->sequentialFocusStart) == current->document.Get())
        {
            start = current->document->sequentialFocusStart;
            startAfter = current->document->sequentialFocusStartAfter != 0;
        }
        int64_t index = -1;
        // Looks for the start among the stops themselves. It is skipped when the move goes on
        // behind the start, since its own stop would then be the wrong base.
        for (uint64_t i = order.Count(); start != nullptr && !startAfter && i-- > 0;)
            if (order[i].frame == current && order[i].element == start)
            {
                index = static_cast<int64_t>(i);
                break;
            }
        // A radio group is one stop: its checked radio, else the first radio met in the direction
        // of the move, and with none checked the whole group is passed when the focus leaves one of
        // its radios. The arrows move within it.
        core::Array<RadioGroupStop> groups;
        const dom::Element* focusedRadio =
            focused != nullptr && forms::IsHTMLInputOfType(focused, "radio") ? focused : nullptr;
        // True for a radio the move must not land on. With A, B and C in a group and B checked,
        // Tab from outside lands on B in either direction; with none checked, leaving A also
        // passes B and C.
        const auto passed = [&](const TabStop& stop) {
            if (!forms::IsHTMLInputOfType(stop.element, "radio"))
                return false;
            if (RadioGroupHasChecked(groups, stop.element))
                return !forms::IsChecked(stop.element);
            return focusedRadio != nullptr && stop.frame == current && SameRadioGroup(stop.element, focusedRadio);
        };
        const int64_t step = backwards ? -1 : 1;
        // With no focus and no starting point, Tab begins at the first stop and Shift+Tab at the
        // last: of 5 stops, index 0 or 4.
        int64_t next = index >= 0 ? index + step : backwards ? static_cast<int64_t>(order.Count()) - 1 : 0;
        // The start is no stop itself, so its place between stops is computed. If stop 3 is the
        // first one behind it, Tab goes to 3 and Shift+Tab to 2.
        if (index < 0 && start != nullptr)
        {
            const int64_t following = IndexAfterStart(order, current, start, startAfter);
            next = backwards ? following - 1 : following;
        }
        while (next >= 0 && next < static_cast<int64_t>(order.Count()) && passed(order[static_cast<uint64_t>(next)]))
            next += step;
        if (next < 0 || next >= static_cast<int64_t>(order.Count()))
            return false;
        const TabStop stop = order[static_cast<uint64_t>(next)];
        // Focus reached by keyboard shows its ring and selects the whole text of a single-line
        // field.
        Focus(stop.frame, stop.element, true, true);
        RevealFocus(stop.frame, stop.element);
        record.needsRepaint = true;
        return true;
    }

    void InputController::RevealFocus(Page* frame, dom::Element* element)
    {
        // Focus ran listeners that may have freed the frame or moved the focus again; scrolling to
        // an element that is no longer focused would pull the view to the wrong place.
        if (!IsAlive(frame) || element == nullptr || !frame->document || frame->document->focusedElement != element ||
            !frame->boxTree)
            return;
        if (const layout::LayoutBox* box = frame->boxTree->FindBoxForNode(element))
            frame->ScrollFocusIntoView(*box);
    }

    void InputController::RevealElement(Page* frame, dom::Element* element, InputEventRecord& record)
    {
        if (frame == nullptr || element == nullptr || !frame->boxTree)
            return;
        const layout::LayoutBox* box = frame->boxTree->FindBoxForNode(element);
        if (box == nullptr)
            return;
        // The scroll containers (and a child frame's own viewport) move here; the window scrolls the
        // top page by the rectangle where the top page draws it, unless its scroll cannot move it.
        frame->ScrollIntoView(*box, box->BorderRect(), graphics::kScrollAlignNearest, graphics::kScrollAlignNearest,
                              frame->parent != nullptr);
        // Taken after the scrolling above, so it gives the place where the box ended up. Without a
        // rectangle the record asks the window for no scroll.
        const core::Optional<layout::LayoutRect> shown = frame->RevealRectInTop(*box, box->BorderRect());
        if (shown)
            record.revealRect = InputRevealRect{shown->x, shown->y, shown->width, shown->height};
    }

    namespace
    {
        bool KeyIs(const KeyInput& input, const char* key) { return input.key.View().Equals(core::StringView(key)); }

        // The root of the node's tree: its document, shadow root or detached subtree.
        dom::Node* InputTreeRoot(dom::Node* node)
        {
            while (node->parent != nullptr)
                node = node->parent;
            return node;
        }

        // Radios of the same non-empty name, form owner and tree, in tree order; the radio alone
        // when it has no name.
        core::Array<dom::Element*> RadioGroupOf(dom::Element* radio)
        {
            core::Array<dom::Element*> group;
            const core::StringView name = radio->GetAttribute("name");
            if (name.Length() == 0)
            {
                group.PushBack(radio);
                return group;
            }
            const dom::Element* owner = forms::FormOwner(radio);
            dom::Node* root = InputTreeRoot(radio);
            // The walk stays below the root found above, so a group does not reach into another
            // shadow tree even if the names match.
            for (dom::Node* node = root; node != nullptr; node = node->NextInTree(root))
            {
                if (!dom::IsElement(node))
                    continue;
                dom::Element* element = static_cast<dom::Element*>(node);
                if (forms::IsHTMLInputOfType(element, "radio") && element->GetAttribute("name").Equals(name) &&
                    forms::FormOwner(element) == owner)
                    group.PushBack(element);
            }
            return group;
        }

        // The elements Space presses on key down and clicks on key up. Enter works on a smaller
        // set; see HandleElementKey.
        bool IsButtonLike(const dom::Element* element, forms::ControlKind kind)
        {
            return element->IsHTML("button") || kind == forms::ControlKind::Button ||
                   kind == forms::ControlKind::Checkbox || kind == forms::ControlKind::Radio ||
                   kind == forms::ControlKind::Color || kind == forms::ControlKind::File ||
                   forms::IsDetailsSummary(element);
        }

        // The row to move to in a drop-down select, or -1.
        int64_t DropDownTargetRow(const core::Array<forms::SelectItem>& rows, const KeyInput& input)
        {
            // Searches from the first selected option in the direction of the key, skipping group
            // labels and disabled rows, and does not wrap. With a label, A selected, B disabled
            // and C, ArrowDown goes from row 1 to row 3, and a further ArrowDown gives -1.
            const int64_t count = static_cast<int64_t>(rows.Count());
            int64_t current = -1;
            for (int64_t i = 0; i < count; ++i)
                if (rows[static_cast<uint64_t>(i)].selected && !rows[static_cast<uint64_t>(i)].isGroupLabel)
                {
                    current = i;
                    break;
                }
            auto selectable = [&rows](int64_t i)
            {
                const forms::SelectItem& row = rows[static_cast<uint64_t>(i)];
                return !row.isGroupLabel && !row.disabled;
            };
            if (KeyIs(input, "ArrowDown") || KeyIs(input, "ArrowRight"))
            {
                // With nothing selected, ArrowDown starts at the first row and ArrowUp at the
                // last.
                for (int64_t i = current < 0 ? 0 : current + 1; i < count; ++i)
                    if (selectable(i))
                        return i;
            }
            else if (KeyIs(input, "ArrowUp") || KeyIs(input, "ArrowLeft"))
            {
                for (int64_t i = current < 0 ? count - 1 : current - 1; i >= 0; --i)
                    if (selectable(i))
                        return i;
            }
            else if (KeyIs(input, "Home"))
            {
                for (int64_t i = 0; i < count; ++i)
                    if (selectable(i))
                        return i;
            }
            else if (KeyIs(input, "End"))
            {
                for (int64_t i = count - 1; i >= 0; --i)
                    if (selectable(i))
                        return i;
            }
            return -1;
        }
    }

    namespace
    {
        // The node key events go to: the focused element, else the document element.
        dom::Node* KeyTarget(const Page& frame)
        {
            // The frame must have a document. The result can still be null when the document has
            // no root element.
            if (frame.document->focusedElement != nullptr)
                return frame.document->focusedElement;
            return frame.document->DocumentElement();
        }

        // The key value is exactly one code point: a first byte followed only by continuation bytes.
        bool IsSingleCodePoint(core::StringView key) noexcept
        {
            // Tells a typed character from a named key. In UTF-8 "é" is C3 A9, a first byte and
            // one continuation byte, so it passes; "Tab" fails at its second byte, which starts a
            // new character.
            if (key.IsEmpty() || (static_cast<unsigned char>(key[0]) & 0xC0) == 0x80)
                return false;
            for (uint64_t i = 1; i < key.Length(); ++i)
                if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80)
                    return false;
            return true;
        }
    }

    // Returns true when the key's default action may run. False means script cancelled the key or
    // the frame or its document went away; only a cancelled key is marked consumed.
    bool InputController::DispatchKeyDown(Page* frame, const KeyInput& input, InputEventRecord& record)
    {
        dom::Node* target = KeyTarget(*frame);
        // With no one to hear the key, nothing can cancel it.
        if (target == nullptr || frame->scriptRunner == nullptr)
            return true;
        KeyInput event = input;
        event.type = core::String("keydown");
        bool notCancelled = frame->scriptRunner->DispatchKeyEvent(*frame, target, event);
        if (!IsAlive(frame) || !frame->document)
            return false;
        const bool single = IsSingleCodePoint(input.key.View());
        if (notCancelled)
        {
            const bool ctrl = input.modifiers[0] != 0;
            const bool alt = input.modifiers[2] != 0;
            const bool meta = input.modifiers[3] != 0;
            // Ctrl with Alt is AltGr, which types characters.
            const bool printable = single && !meta && (!ctrl || alt);
            // Asked again, because a keydown listener may have moved the focus; keypress goes to
            // the element that has it now.
            dom::Node* pressTarget = KeyTarget(*frame);
            if ((printable || KeyIs(input, "Enter")) && pressTarget != nullptr && frame->scriptRunner != nullptr)
            {
                event.type = core::String("keypress");
                notCancelled = frame->scriptRunner->DispatchKeyEvent(*frame, pressTarget, event);
                if (!IsAlive(frame) || !frame->document)
                    return false;
            }
        }
        if (notCancelled)
            return true;
        // The character the key would type is dropped with it.
        suppressTextInput = single;
        record.consumed = true;
        record.needsRepaint = true;
        return false;
    }

    InputEventRecord InputController::KeyDown(const KeyInput& input)
    {
        InputEventRecord record;
        if (KeyIs(input, "Escape") && lockPage != nullptr)
        {
            // A valid lock ends and takes the key; a stale one is dropped and the key goes on.
            const bool held = IsAlive(lockPage) && lockPage->document && lockPage->document->pointerLockElement != nullptr;
            ExitPointerLock();
            if (held)
            {
                record.consumed = true;
                return record;
            }
        }
        // Kept beyond this key: list box selection and the hover refresh use these modifiers
        // because they have no input of their own to read them from.
        for (int i = 0; i < 4; ++i)
            keyModifiers[i] = input.modifiers[i];
        if (DropValidationMessage())
            record.needsRepaint = true;
        // Reset for each key, or the character of this key would be lost because an earlier one
        // was cancelled.
        suppressTextInput = false;
        Page* frame = CurrentFocusPage();
        // A key is the user's act in the frame holding the focus; Escape is not (it only dismisses).
        if (!KeyIs(input, "Escape"))
            frame->NoteActivationInFrame();
        if (!frame->document)
            return record;
        // Script sees the key first; a cancelled key runs no default action.
        if (!DispatchKeyDown(frame, input, record))
            return record;
        const bool ctrl = input.modifiers[0] != 0;
        const bool alt = input.modifiers[2] != 0;
        const bool meta = input.modifiers[3] != 0;
        // The context-menu key and Shift+F10 ask for the menu of what has the focus.
        if (KeyIs(input, "ContextMenu") || (KeyIs(input, "F10") && input.modifiers[1] != 0 && !ctrl && !alt && !meta))
        {
            KeyboardContextMenu(frame);
            record.consumed = true;
            record.needsRepaint = true;
            return record;
        }
        // An open select list takes its keys before anything else.
        if (popupOpen && HandleSelectPopupKey(input, record))
            return record;
        // Escape closes the topmost auto popover or modal dialog.
        if (KeyIs(input, "Escape") && frame->HandleCloseRequest())
        {
            // Closing may have run script that freed the frame, so it is updated only while alive.
            // With a script runner the update is requested there; otherwise the page updates
            // itself at once.
            if (IsAlive(frame))
            {
                if (frame->scriptRunner != nullptr)
                    frame->scriptRunner->PageNeedsUpdate(*frame);
                else
                    frame->Update();
            }
            record.consumed = true;
            record.needsRepaint = true;
            return record;
        }
        if (KeyIs(input, "Tab") && !ctrl && !alt && !meta)
        {
            // Shift turns the direction round. When no stop is left the key stays unconsumed, so
            // the caller can take the focus elsewhere.
            record.consumed = MoveFocusSequentially(input.modifiers[1] != 0, record);
            record.needsRepaint = true;
            return record;
        }
        // The close request above may have run script even if it closed nothing, so frame and
        // document are tested again.
        if (!IsAlive(frame) || !frame->document)
            return record;
        dom::Element* focused = frame->document->focusedElement;
        if (focused != nullptr && HandleElementKey(frame, focused, input, record))
        {
            record.consumed = true;
            record.needsRepaint = true;
            return record;
        }
        // Scrolling keys move the boxes and frames around the focus (or the hover); what none of
        // them takes is left to the window for the top page.
        if (ctrl || alt || meta || !IsAlive(frame) || !frame->document)
            return record;
        Page* origin = frame;
        dom::Element* element = frame->document->focusedElement;
        // With nothing focused, the keys scroll what the pointer is over, which may lie in another
        // frame; origin then names that frame.
        if (element == nullptr && IsAlive(hoverPage) && hoverPage->document)
        {
            origin = hoverPage;
            element = hoverPage->document->hoveredElement;
        }
        const forms::ControlKind kind = element != nullptr ? forms::GetControlKind(element) : forms::ControlKind::None;
        // Keys a text control did not use are still not turned into scrolling, so the page does
        // not move under a field being edited.
        if (kind != forms::ControlKind::TextField && kind != forms::ControlKind::TextArea &&
            ScrollForKey(origin, element, input))
        {
            record.consumed = true;
            record.needsRepaint = true;
        }
        return record;
    }

    InputEventRecord InputController::KeyUp(const KeyInput& input)
    {
        InputEventRecord record;
        for (int i = 0; i < 4; ++i)
            keyModifiers[i] = input.modifiers[i];
        Page* frame = CurrentFocusPage();
        if (!frame->document)
            return record;
        dom::Node* target = KeyTarget(*frame);
        if (target != nullptr && frame->scriptRunner != nullptr)
        {
            // Cancelling a release changes nothing.
            KeyInput event = input;
            event.type = core::String("keyup");
            frame->scriptRunner->DispatchKeyEvent(*frame, target, event);
            // The listener may have freed the frame or dropped its document, and the Space
            // handling below reads both.
            if (!IsAlive(frame) || !frame->document)
                return record;
        }
        // Space acts on release: HandleElementKey made the element active on key down, and the
        // click comes here. The stored pointer is only compared until the document itself names it
        // as focused and active.
        if (KeyIs(input, " ") && spaceActiveElement != nullptr)
        {
            dom::Element* element = spaceActiveElement;
            spaceActiveElement = nullptr;
            // Must be worked out before the next line clears the active element. If the focus
            // moved while Space was held, the press ends without a click.
            const bool activates =
                frame->document->focusedElement == element && frame->document->activeElement == element;
            SetHoverOrActive(frame, nullptr, 1);
            if (activates)
                Activate(frame, element, record);
            record.consumed = true;
            record.needsRepaint = true;
        }
        return record;
    }

    void InputController::Activate(Page* frame, dom::Element* element, InputEventRecord& record,
                                   const uint8_t* modifiers)
    {
        // A trusted click that no pointer caused: id -1, no type, all coordinates 0.
        MouseEventData data;
        data.type = core::String("click");
        data.isPointerEvent = true;
        data.pointerId = -1;
        // Without modifiers the event keeps its defaults. They are passed for Enter on a link,
        // where Control changes how the link opens.
        if (modifiers != nullptr)
            for (int i = 0; i < 4; ++i)
                data.modifiers[i] = modifiers[i];
        // The event is sent to the element itself, while the default action belongs to its
        // activation target, which may be another element. What the click led to is written into
        // record.activation for the caller.
        page.Click(*frame, element, FindActivationTarget(element), data, record.activation);
    }

    // Runs what a key does on the focused element, chosen by the kind of control. True means the
    // key is used up; false lets KeyDown go on to scrolling.
    bool InputController::HandleElementKey(Page* frame, dom::Element* element, const KeyInput& input,
                                           InputEventRecord& record)
    {
        const forms::ControlKind kind = forms::GetControlKind(element);
        if (kind == forms::ControlKind::TextField || kind == forms::ControlKind::TextArea)
            return HandleTextControlKey(frame, element, kind == forms::ControlKind::TextField ? 1 : 2, input, record);
        const bool disabled = forms::IsDisabled(element);
        if (IsButtonLike(element, kind))
        {
            // A disabled control uses no keys, so Space over it can still scroll the page.
            if (disabled)
                return false;
            if (KeyIs(input, " "))
            {
                // Only arms the control and shows it pressed; KeyUp sends the click.
                spaceActiveElement = element;
                SetHoverOrActive(frame, element, 1);
                return true;
            }
            if (kind == forms::ControlKind::Radio)
            {
                if (KeyIs(input, "ArrowDown") || KeyIs(input, "ArrowRight"))
                {
                    MoveRadioSelection(frame, element, true);
                    return true;
                }
                if (KeyIs(input, "ArrowUp") || KeyIs(input, "ArrowLeft"))
                {
                    MoveRadioSelection(frame, element, false);
                    return true;
                }
            }
            // Enter clicks at once on key down, unlike Space, and only on buttons, file inputs and
            // details summaries.
            if (KeyIs(input, "Enter") && (kind == forms::ControlKind::Button || kind == forms::ControlKind::File ||
                                          element->IsHTML("button") || forms::IsDetailsSummary(element)))
            {
                Activate(frame, element, record);
                return true;
            }
            // Enter on a check box, a radio or a colour input does nothing.
            return false;
        }
        if (disabled)
            return false;
        if (kind == forms::ControlKind::Range)
        {
            if (KeyIs(input, "ArrowRight") || KeyIs(input, "ArrowUp"))
                StepRange(frame, element, 1, false);
            else if (KeyIs(input, "ArrowLeft") || KeyIs(input, "ArrowDown"))
                StepRange(frame, element, -1, false);
            else if (KeyIs(input, "PageUp"))
                StepRange(frame, element, 0.1, true);
            else if (KeyIs(input, "PageDown"))
                StepRange(frame, element, -0.1, true);
            else if (KeyIs(input, "Home") || KeyIs(input, "End"))
            {
                // Home takes the lower end of the range and End the upper one. The value is set
                // and laid out before the events, so listeners see the new state.
                const forms::RangeState state = forms::ComputeRangeState(element, forms::SanitisedValue(element).View());
                forms::SetValue(element, forms::SerializeNumber(KeyIs(input, "Home") ? state.min : state.max).View());
                frame->LayOutDocument();
                FireInputAndChange(frame, element, true);
            }
            else
                return false;
            return true;
        }
        if (kind == forms::ControlKind::ListBox)
        {
            const core::Array<forms::SelectItem> rows = forms::SelectItems(element);
            const int64_t count = static_cast<int64_t>(rows.Count());
            int64_t current = -1;
            // The move starts from the first selected option, even when several are selected.
            for (int64_t i = 0; i < count && current < 0; ++i)
                if (rows[static_cast<uint64_t>(i)].selected && !rows[static_cast<uint64_t>(i)].isGroupLabel)
                    current = i;
            auto selectable = [&rows](int64_t i)
            { return !rows[static_cast<uint64_t>(i)].isGroupLabel && !rows[static_cast<uint64_t>(i)].disabled; };
            int64_t row = -1;
            if (KeyIs(input, "ArrowDown"))
            {
                for (int64_t i = current < 0 ? 0 : current + 1; i < count && row < 0; ++i)
                    if (selectable(i))
                        row = i;
            }
            else if (KeyIs(input, "ArrowUp"))
            {
                // With nothing selected, only row 0 is tried here, whereas the drop-down search
                // starts from its last row.
                for (int64_t i = current < 0 ? 0 : current - 1; i >= 0 && row < 0; --i)
                    if (selectable(i))
                        row = i;
            }
            else if (KeyIs(input, "Home"))
            {
                for (int64_t i = 0; i < count && row < 0; ++i)
                    if (selectable(i))
                        row = i;
            }
            else if (KeyIs(input, "End"))
            {
                for (int64_t i = count - 1; i >= 0 && row < 0; --i)
                    if (selectable(i))
                        row = i;
            }
            else
                return false;
            // The stored modifiers let Shift extend the selection from the anchor row. The key
            // counts as used even when no row is left, so an arrow at the end of the list does not
            // scroll the page.
            if (row >= 0)
                SelectListBoxOption(frame, element, row, keyModifiers);
            return true;
        }
        if (kind == forms::ControlKind::DropDown)
        {
            // Alt+ArrowDown, F4 and Space open the list; this is tested first, because ArrowDown
            // without Alt changes the value instead.
            const bool opens = (KeyIs(input, "ArrowDown") && input.modifiers[2] != 0) || KeyIs(input, "F4") ||
                               KeyIs(input, " ");
            if (opens)
            {
                ShowSelectPopup(frame, element);
                return true;
            }
            if (!KeyIs(input, "ArrowDown") && !KeyIs(input, "ArrowRight") && !KeyIs(input, "ArrowUp") &&
                !KeyIs(input, "ArrowLeft") && !KeyIs(input, "Home") && !KeyIs(input, "End"))
                return false;
            // Moving needs no labels: a long list is walked, not measured out.
            const core::Array<forms::SelectItem> rows = forms::SelectItems(element, false);
            const int64_t row = DropDownTargetRow(rows, input);
            if (row >= 0)
            {
                dom::Element* option = rows[static_cast<uint64_t>(row)].element;
                // Landing on the option already selected, such as Home on the first one, changes
                // nothing and so sends no events.
                if (option != nullptr && !forms::IsSelected(option))
                {
                    forms::SetSelected(option, true, true);
                    frame->LayOutDocument();
                    FireInputAndChange(frame, element, true);
                }
            }
            return true;
        }
        // Links and other elements that are their own activation target. An input whose type
        // gives its click nothing to do (a text field) is left to the keys of its kind, unless it
        // opens a popover.
        if (KeyIs(input, "Enter") && FindActivationTarget(element) == element &&
            forms::ActivationKindOf(element) == forms::ActivationKind::None &&
            (!element->IsHTML("input") || forms::HasAttribute(element, "popovertarget")))
        {
            // Control+Enter on a link opens it elsewhere, as a Control click does.
            Activate(frame, element, record, input.modifiers);
            return true;
        }
        return false;
    }

    // Reports a change the user made. Callers set the new value and lay out first, so listeners
    // see the finished state. Both events can run script that removes the element, replaces the
    // document or frees the frame, so callers must not rely on these afterwards.
    void InputController::FireInputAndChange(Page* frame, dom::Element* element, bool change, bool input)
    {
        // Set once: reporting an unchanged flag would restyle the control on every change.
        if (change && (!element->rareData || element->rareData->userValidity == 0))
            element->EnsureRareData().userValidity = 1;
        // A focused field's change (a number stepped by its keys) commits its value: leaving the
        // field later sends no second change for it.
        if (change && element == focusedTextControl)
            valueAtFocus = forms::ControlValue(element);
        if (!IsAlive(frame) || !frame->document)
            return;
        // Compared after each event, so that change is not sent, and no layout is run, for a
        // document that has been replaced.
        dom::Document* document = frame->document.Get();
        if (frame->scriptRunner != nullptr)
        {
            if (input)
                frame->scriptRunner->DispatchPlainEvent(*frame, element, "input", true, false);
            // A listener may have removed the control or replaced the document.
            if (change && IsAlive(frame) && frame->document.Get() == document &&
                dom::ConnectedDocument(element) == document)
                frame->scriptRunner->DispatchPlainEvent(*frame, element, "change", true, false);
            if (!IsAlive(frame) || frame->document.Get() != document)
                return;
        }
        if (document->validityStyles != 0)
            frame->LayOutDocument();
    }

    namespace
    {
        // Scrolls the list box's rows just far enough that the row shows, never past the last row.
        void RevealListBoxRow(Page& frame, dom::Element* select, int64_t row)
        {
            const layout::LayoutBox* box = frame.boxTree ? frame.boxTree->FindBoxForNode(select) : nullptr;
            if (box == nullptr || frame.controlView.fontCache == nullptr)
                return;
            const forms::ControlBox control = frame.controlView.DescribeBox(*box);
            if (control.kind != forms::ControlKind::ListBox || control.style == nullptr)
                return;
            const float h = forms::ControlLineHeight(*frame.controlView.fontCache, *control.style);
            // Written as a negated test so that a line height that is not a number is turned away
            // as well as zero.
            if (!(h > 0))
                return;
            const core::Vector2<float> current = frame.BoxScrollOffset(*box);
            const float v = control.contentBox.height;
            const float top = static_cast<float>(row) * h;
            // First the offset that puts the row at the lower edge, used only if it lies further
            // down. With rows of 20, a view of 100 and an offset of 40, row 8 gives 80 and scrolls
            // there; row 1 gives -60, so its top at 20 is taken; row 4 already shows and stays at
            // 40.
            float t = top + h - v;
            if (!(t > current.y))
                t = std::min(top, current.y);
            // The element's scroll position: clamped to the rows there, and heard by script.
            frame.SetBoxScrollOffset(select, {current.x, t});
        }
    }

    void InputController::SelectListBoxOption(Page* frame, dom::Element* select, int64_t row,
                                              const uint8_t modifiers[4])
    {
        const core::Array<forms::SelectItem> rows = forms::SelectItems(select);
        if (row < 0 || row >= static_cast<int64_t>(rows.Count()))
            return;
        const forms::SelectItem& picked = rows[static_cast<uint64_t>(row)];
        // A group label or a disabled option cannot be picked; the selection and the anchor both
        // stay as they were.
        if (picked.isGroupLabel || picked.disabled)
            return;
        const bool ctrl = modifiers[0] != 0;
        const bool shift = modifiers[1] != 0;
        const bool multiple = forms::HasAttribute(select, "multiple");
        // The new states are decided from the rows as they were, then applied.
        core::Array<uint8_t> states;
        for (uint64_t i = 0; i < rows.Count(); ++i)
        {
            const int64_t index = static_cast<int64_t>(i);
            const forms::SelectItem& item = rows[i];
            bool state = item.selected;
            // The rows between the anchor and the picked row, both included, in whichever
            // direction they lie: anchor 2 with row 5 and anchor 5 with row 2 both cover 2 to 5.
            // Disabled rows are left out.
            const bool inRange = listAnchorRow >= 0 &&
                                 index >= (listAnchorRow < row ? listAnchorRow : row) &&
                                 index <= (listAnchorRow < row ? row : listAnchorRow) && !item.disabled;
            // A plain pick, or any pick in a list without "multiple", selects that row alone.
            // Shift replaces the selection by the range from the anchor, and Ctrl toggles the
            // picked row and keeps the others.
            if (!multiple || (!ctrl && !shift))
                state = index == row;
            else if (shift && listAnchorRow >= 0)
                state = inRange;
            else if (ctrl && index == row)
                state = !item.selected;
            states.PushBack(state ? 1 : 0);
        }
        bool changed = false;
        for (uint64_t i = 0; i < rows.Count(); ++i)
        {
            const forms::SelectItem& item = rows[i];
            // Only options whose state differs are touched. Group labels may have been given a
            // state as part of a range, but they have no selection of their own to set.
            if (item.isGroupLabel || item.element == nullptr || (states[i] != 0) == item.selected)
                continue;
            forms::SetSelected(item.element, states[i] != 0, true);
            changed = true;
        }
        // Shift leaves the anchor in place, so several Shift picks in a row all measure from the
        // same row: anchor 2, then 5, then 3 ends with rows 2 to 3.
        if (!shift)
            listAnchorRow = static_cast<int32_t>(row);
        RevealListBoxRow(*frame, select, row);
        if (changed)
        {
            frame->LayOutDocument();
            FireInputAndChange(frame, select, true);
        }
    }

    // Moves to the next usable radio of the group, wrapping round at the ends, then focuses and
    // checks it. It stops after the first one found and does nothing if there is no other.
    void InputController::MoveRadioSelection(Page* frame, dom::Element* radio, bool forward)
    {
        const core::Array<dom::Element*> group = RadioGroupOf(radio);
        const uint64_t count = group.Count();
        if (count < 2)
            return;
        uint64_t at = 0;
        while (at < count && group[at] != radio)
            ++at;
        if (at == count)
            return;
        for (uint64_t i = 1; i < count; ++i)
        {
            // Adding count before subtracting keeps the unsigned index from going below zero. In a
            // group of 4, forward from 3 gives 0 and backward from 0 gives 3.
            dom::Element* candidate = group[forward ? (at + i) % count : (count + at - i) % count];
            if (forms::IsDisabled(candidate) || !HasBoxInFrame(*frame, candidate))
                continue;
            // The focus moves before the radio is checked, so its listeners run first; if one of
            // them removes the radio or replaces the document, nothing is checked.
            Focus(frame, candidate, true, true);
            if (!IsAlive(frame) || !frame->document || dom::ConnectedDocument(candidate) != frame->document.Get())
                return;
            RevealFocus(frame, candidate);
            forms::SetChecked(candidate, true, true);
            // Taken after the candidate is checked, so the group is left with one checked radio
            // before the events tell script about it.
            for (dom::Element* other : forms::RadioGroupOthers(candidate))
                forms::SetChecked(other, false, true);
            frame->LayOutDocument();
            FireInputAndChange(frame, candidate, true);
            return;
        }
    }

    // Submits the form of a field as Enter does. The first submit button met decides: it is
    // clicked, or, if disabled, it blocks the submission. Only a form without one gets as far as
    // counting its fields.
    void InputController::SubmitImplicitly(Page* frame, dom::Element* field, InputEventRecord& record)
    {
        dom::Element* form = forms::FormOwner(field);
        if (form == nullptr)
            return;
        // The input types that block implicit submission when a form holds more than one of them.
        static const char* const kFieldTypes[] = {"text", "search", "url",  "tel",  "email",          "password",
                                                  "date", "month",  "week", "time", "datetime-local", "number"};
        uint32_t fields = 0;
        for (dom::Element* element : forms::SubmittableElements(form))
        {
            if (forms::IsSubmitButton(element))
            {
                if (!forms::IsDisabled(element))
                    Activate(frame, element, record);
                return;
            }
            for (const char* type : kFieldTypes)
                if (forms::IsHTMLInputOfType(element, type))
                {
                    ++fields;
                    break;
                }
        }
        // Without a submit button, a form with one text field and a check box is submitted, while
        // one with a text and an email field is not.
        if (fields > 1)
            return;
        Page::NavigationReport report;
        // When no submission results, the record keeps its activation untouched, so the caller
        // sees no navigation.
        if (!frame->SubmitForm(form, nullptr, false, &report))
            return;
        record.activation.activated = true;
        record.activation.url = static_cast<core::String&&>(report.url);
        record.activation.target = static_cast<core::String&&>(report.target);
        record.activation.posted = report.posted;
    }

    InputEventRecord InputController::PointerLeave()
    {
        InputEventRecord record;
        // A leave that arrives while other input is being handled, say from inside a listener, is
        // dropped.
        if (busy)
            return record;
        InputBusyScope scope(*this);
        record.needsRepaint = SetHover(nullptr, nullptr);
        // Every element the mouse was over hears it go: pointerout and pointerleave, then the
        // compatibility mouseout and mouseleave. The mouse record is first and never removed.
        FireBoundaryEvents(*this, pointers[0].pointerId, pointers[0].frames, InputHit{},
                           MakePointerEventData(pointers[0], InputHit{}, "", -1), pointers[0].position,
                           pointers[0].scrollOffset);
        UpdateMouseBoundary(pointers[0], InputHit{});
        // Makes RefreshHoverNow pass over the mouse, so that a later layout does not hover what
        // lies at its last position.
        pointers[0].hasPosition = false;
        return record;
    }

    // Finds out again what lies under the resting pointers, for use after layout or scrolling
    // moved the content. False can also mean that the refresh was put off, either until EndInput
    // or until the page has been painted.
    bool InputController::RefreshHover(bool force)
    {
        if (busy)
        {
            refreshPending = true;
            return false;
        }
        // The layout is newer than the picture on screen, so a hit test now would hover something
        // the user cannot see yet. The flag records that the refresh is owed, and force skips the
        // wait.
        if (!force && page.shown && page.paintedGeneration != page.layoutGeneration)
        {
            refreshDeferred = true;
            return false;
        }
        refreshDeferred = false;
        InputBusyScope scope(*this);
        return RefreshHoverNow();
    }

    bool InputController::RefreshHoverNow()
    {
        bool repaint = false;
        // Listeners cannot add or remove pointers while busy is held, so indexes stay valid.
        for (uint64_t i = 0; i < pointers.Count(); ++i)
        {
            PointerState& pointer = pointers[i];
            if (pointer.pointerType == 3 || !pointer.hasPosition)
                continue;
            // The page may have scrolled under a pointer that did not move, so the offset kept
            // from its last input no longer fits.
            pointer.scrollOffset = {page.scrollX, page.scrollY};
            bool releasing = false;
            const InputHit hit = HitWithCapture(pointer, HitTest(pointer.position, pointer.scrollOffset), releasing);
            if (releasing)
                continue;
            // Still over the element it was last over, with no over owed: nothing to tell.
            Page* innermost = pointer.frames.IsEmpty() ? nullptr : pointer.frames[0];
            if (!hit.fromCapture && innermost != nullptr && hit.frame == innermost && IsAlive(innermost) &&
                innermost->document)
            {
                const dom::PointerRecord* entry = FindPointerRecord(*innermost->document, pointer.pointerId, false);
                // The record must name the same target and owe no over event; if either fails, the
                // events below have to run.
                if (entry != nullptr && entry->target == hit.target && entry->pendingOver == 0)
                    continue;
            }
            // A refresh has no input of its own, so its events carry the modifiers last seen from
            // the keyboard.
            for (int m = 0; m < 4; ++m)
                pointer.modifiers[m] = keyModifiers[m];
            // Hover is set before the boundary events, so their listeners meet the new state. Only
            // a primary pointer moves it, since a document has just one hovered element.
            if (pointer.isPrimary)
                repaint = SetHover(hit.frame, hit.target) || repaint;
            // The pointer events go out before the mouse events that UpdateMouseBoundary sends for
            // the same move.
            FireBoundaryEvents(*this, pointer.pointerId, pointer.frames, hit,
                               MakePointerEventData(pointer, hit, "", -1), pointer.position, pointer.scrollOffset);
            if (!pointer.isPrimary)
                continue;
            UpdateMouseBoundary(pointer, HitAtBoundaryTarget(pointer, hit));
            // Listeners may have removed or moved elements, so the hover is set again from the
            // target recorded last; the earlier hit could name an element that is gone.
            const InputHit over = LastTargetInFrames(pointer.pointerId, pointer.frames);
            repaint = SetHover(over.frame, over.target) || repaint;
        }
        return repaint;
    }
}
