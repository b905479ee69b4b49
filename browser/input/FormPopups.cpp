/*
 * Runs the drop-down list of a select and the bubble that shows a validation message. Neither
 * keeps its geometry: every scroll, hit test and paint lays it out afresh from the control's
 * current box. The list is described by its page, its highlight and its first visible row, the
 * bubble by its frame, control and text. Both depend on focus: once the control is no longer the
 * focused element, layout fails and nothing is painted or hit, even before the state is cleared.
 * Stored page pointers are checked with IsAlive before they are followed.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/FormState.h"
#include "browser/forms/SelectPopup.h"
#include "browser/forms/ValidationBubble.h"
#include "browser/forms/Validation.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/TransformBounds.h"
#include "browser/style/StyledNode.h"

#include <algorithm>
#include <cmath>

namespace browser
{
    namespace
    {
        // The element's box, its computed style and its border box in top-page document
        // coordinates (ancestor scrolls and transforms applied, moved by the frame's offset).
        struct PlacedControl
        {
            const style::ComputedStyle* style = nullptr;
            forms::ControlRect borderBox;
        };

        // Returns false when the page has no box tree, the element has no box or no style is
        // found, and then the border box is not filled in. The style is borrowed from the box
        // tree, so the result is for immediate use and must not be kept across a layout.
        bool PlaceControl(Page& frame, const dom::Element* element, PlacedControl& out)
        {
            if (!frame.boxTree)
                return false;
            const layout::LayoutBox* box = frame.boxTree->FindBoxForNode(element);
            if (box == nullptr)
                return false;
            // The box's own style comes first; the styled node's is the fallback.
            out.style = box->style != nullptr ? box->style : box->styledNode != nullptr ? box->styledNode->style.Get() : nullptr;
            if (out.style == nullptr)
                return false;
            const layout::LayoutRect border = layout::TransformRectBounds(box->BorderRect(), frame.BoxToPageTransform(*box));
            const core::Vector2<float> offset = frame.FrameOffsetInTop();
            out.borderBox = {border.x + offset.x, border.y + offset.y, border.width, border.height};
            return true;
        }

        // The area the list must stay in: the top page's viewport in its document's coordinates,
        // what the window shows of it.
        forms::ControlRect PopupArea(const Page& top) noexcept
        {
            return {top.scrollX, top.scrollY, top.viewportWidth, top.viewportHeight};
        }
    }

    // ---- select pop-up list ----

    dom::Element* InputController::PopupSelectElement()
    {
        // The select is not stored here but found through the page's focus, so a list whose
        // control loses focus or becomes disabled stops counting as open. A non-null result also
        // proves that popupPage is alive and has a document, which the callers rely on.
        if (!popupOpen || !IsAlive(popupPage) || !popupPage->document)
            return nullptr;
        dom::Element* focused = popupPage->document->focusedElement;
        if (focused == nullptr || forms::GetControlKind(focused) != forms::ControlKind::DropDown ||
            forms::IsDisabled(focused))
            return nullptr;
        return focused;
    }

    // May be called with no list open: the page is touched only while alive, and the other fields
    // return to their closed values, with -1 for no highlight.
    void InputController::CloseSelectPopup()
    {
        if (IsAlive(popupPage))
            popupPage->controlView.popupSelect = nullptr;
        popupOpen = false;
        popupPage = nullptr;
        popupHighlight = -1;
    }

    // Scrolls the list by as little state as possible: only popupFirstRow changes. When the
    // control cannot be placed, the fixed row count stands in for the measured one.
    void InputController::RevealPopupRow(int32_t row)
    {
        // As many rows show as the list has room for where it opens; the labels need no measuring.
        uint64_t visibleRows = forms::kSelectPopupVisibleRows;
        PlacedControl placed;
        if (dom::Element* select = PopupSelectElement();
            select != nullptr && popupPage->controlView.fontCache != nullptr && PlaceControl(*popupPage, select, placed))
        {
            const float rowHeight = forms::ControlLineHeight(*popupPage->controlView.fontCache, *placed.style) + 4;
            const forms::ControlRect area = PopupArea(page);
            visibleRows = forms::PlaceSelectPopup(placed.borderBox, rowHeight, forms::SelectItems(select, false).Count(),
                                                  &area)
                              .visibleRows;
        }
        popupFirstRow = forms::FollowPopupHighlight(popupFirstRow, row, visibleRows);
    }

    // Returns true only when the first row really changed; a pointer outside the list, or a list
    // already at its end, gives false.
    bool InputController::ScrollSelectPopup(InputPoint position, InputPoint scrollOffset, float deltaY)
    {
        SelectPopupLayout layout;
        if (deltaY == 0 || !LayOutSelectPopup(layout) || !(layout.rowHeight > 0))
            return false;
        bool inside = false;
        forms::HitTestSelectPopup(layout, {position.x + scrollOffset.x, position.y + scrollOffset.y}, inside);
        if (!inside)
            return false;
        const uint64_t count = layout.rows.Count();
        // The largest first row that still fills the list: 30 rows with 20 visible give 10. A list
        // that fits gives 0, and the test keeps the unsigned subtraction from wrapping.
        const uint64_t last = count > layout.visibleRowCount ? count - layout.visibleRowCount : 0;
        // The distance is rounded to whole rows, but at least one, so that small movements still
        // scroll: 48 over rows of 20 gives 2, and 5 gives 1.
        const float rows = std::max(1.0f, std::round(std::fabs(deltaY) / layout.rowHeight));
        uint64_t first = layout.firstVisibleRow;
        // The comparison comes before the subtraction, so that the unsigned row cannot drop below
        // 0: from row 2, three rows up gives 0.
        if (deltaY < 0)
            first = rows >= static_cast<float>(first) ? 0 : first - static_cast<uint64_t>(rows);
        else
            first = rows >= static_cast<float>(last - std::min(first, last)) ? last : first + static_cast<uint64_t>(rows);
        if (first == layout.firstVisibleRow)
            return false;
        popupFirstRow = first;
        return true;
    }

    void InputController::ShowSelectPopup(Page* frame, dom::Element* select)
    {
        if (!IsAlive(frame) || !frame->document || forms::IsDisabled(select))
            return;
        if (frame->document->focusedElement != select)
            Focus(frame, select, false, false);
        // The checks are repeated because the page may have gone, or the select may have left its
        // document, by the time Focus returns.
        if (!IsAlive(frame) || !frame->document || dom::ConnectedDocument(select) != frame->document.Get())
            return;
        // One list is open at a time, so a list on another page gives up its mark there before
        // popupPage is replaced.
        if (IsAlive(popupPage) && popupPage != frame)
            popupPage->controlView.popupSelect = nullptr;
        popupOpen = true;
        popupPage = frame;
        popupFirstRow = 0;
        frame->controlView.popupSelect = select;
        // The highlight left from before is passed in as well, so it must not be reset ahead of
        // this call.
        popupHighlight = forms::OpeningPopupHighlight(forms::SelectItems(select, false), popupHighlight);
        // Comes last because RevealPopupRow finds the select through popupOpen, popupPage and the
        // focus; run earlier, it would fall back on the fixed row count.
        RevealPopupRow(popupHighlight);
    }

    // Returns true when the list used the key, with the record marked consumed and due for a
    // repaint. If the list has lost its select, the leftover state is cleared and the key is
    // passed on.
    bool InputController::HandleSelectPopupKey(const KeyInput& input, InputEventRecord& record)
    {
        dom::Element* select = PopupSelectElement();
        if (select == nullptr)
        {
            CloseSelectPopup();
            return false;
        }
        switch (forms::ClassifyPopupKey(input.key.View()))
        {
        case forms::PopupKey::Move:
        {
            // Moving needs no labels: a long list is walked, not measured out.
            const int32_t row =
                forms::MovePopupHighlight(forms::SelectItems(select, false), popupHighlight, input.key.View());
            // A negative row leaves the highlight where it is, but the key is still consumed.
            if (row >= 0)
            {
                popupHighlight = row;
                RevealPopupRow(row);
            }
            break;
        }
        case forms::PopupKey::Choose:
            CommitSelectPopup();
            break;
        case forms::PopupKey::Dismiss:
            CloseSelectPopup();
            break;
        // The choice is made, yet false is returned and the record is left unmarked here, so that
        // the key can go on to its usual effect.
        case forms::PopupKey::ChooseAndPass:
            CommitSelectPopup();
            return false;
        case forms::PopupKey::Other:
            return false;
        }
        record.consumed = true;
        record.needsRepaint = true;
        return true;
    }

    // Copies the select, page and highlight first, because closing wipes them. The list is closed
    // before the events go out, so that handlers find it closed and a list they open is not shut
    // again afterwards.
    void InputController::CommitSelectPopup()
    {
        dom::Element* select = PopupSelectElement();
        Page* frame = popupPage;
        const int32_t highlight = popupHighlight;
        CloseSelectPopup();
        // When ChoosePopupRow reports false, the list just closes, without layout or events.
        if (select == nullptr || !forms::ChoosePopupRow(select, highlight))
            return;
        frame->LayOutDocument();
        FireInputAndChange(frame, select, true);
    }

    // The shared entry for scrolling, hit testing and painting. Success also means that the page's
    // font cache exists, so the paint method may dereference it without a test of its own.
    bool InputController::LayOutSelectPopup(SelectPopupLayout& out)
    {
        dom::Element* select = PopupSelectElement();
        if (select == nullptr || popupPage->controlView.fontCache == nullptr)
            return false;
        PlacedControl placed;
        if (!PlaceControl(*popupPage, select, placed))
            return false;
        const forms::ControlRect area = PopupArea(page);
        forms::LayOutSelectPopup(select, *placed.style, placed.borderBox, popupFirstRow, *popupPage->controlView.fontCache,
                                 out, &area);
        return true;
    }

    // Returns -1 with inside false when no list can be laid out. The scroll offset turns the
    // window position into document coordinates, which the layout uses: y 100 with a scroll of 400
    // is tested at 500.
    int64_t InputController::HitTestSelectPopup(InputPoint position, InputPoint scrollOffset, bool& inside)
    {
        inside = false;
        SelectPopupLayout layout;
        if (!LayOutSelectPopup(layout))
            return -1;
        return forms::HitTestSelectPopup(layout, {position.x + scrollOffset.x, position.y + scrollOffset.y}, inside);
    }

    void InputController::PaintSelectPopup(paint::DisplayList& list)
    {
        SelectPopupLayout layout;
        if (!LayOutSelectPopup(layout))
            return;
        const forms::ControlPaintTarget target{list, *popupPage->controlView.fontCache};
        forms::PaintSelectPopup(layout, popupHighlight, popupPage->ControlTheme(), target);
    }

    // ---- validation message bubble ----

    void InputController::ShowValidationMessage(Page* frame, dom::Element* control)
    {
        if (!IsAlive(frame) || control == nullptr)
            return;
        // "pattern" is matched by the script engine's matcher; without a runner no mismatch is seen.
        dom::PatternMatcher* matcher =
            frame->scriptRunner != nullptr ? frame->scriptRunner->GetPatternMatcher() : nullptr;
        // The text is made before the focus moves and stays local until the focus is confirmed, so
        // a failed attempt leaves the bubble fields as they were.
        core::String text = forms::ValidationBubbleText(control, matcher);
        Focus(frame, control, true, false);
        // Focus may have ended elsewhere or the page may have gone; a bubble is kept only for a
        // control that really holds the focus.
        if (!IsAlive(frame) || !frame->document || frame->document->focusedElement != control)
            return;
        bubbleFrame = frame;
        bubbleElement = control;
        bubbleText = static_cast<core::String&&>(text);
        // The control comes into view with its bubble, whoever asked for the check (a click, a
        // key, a script's reportValidity or requestSubmit): just into each view, as far out as
        // the frame may scroll (Page::OutermostPageToReveal).
        if (const layout::LayoutBox* box = frame->boxTree ? frame->boxTree->FindBoxForNode(control) : nullptr)
            frame->ScrollFocusIntoView(*box, frame->OutermostPageToReveal(), graphics::kScrollAlignNearest);
    }

    // Tells whether a bubble was set. The frame pointer is compared with null and never followed,
    // so this works after the page has gone.
    bool InputController::DropValidationMessage() noexcept
    {
        const bool shown = bubbleFrame != nullptr;
        bubbleFrame = nullptr;
        bubbleElement = nullptr;
        bubbleText.Clear();
        return shown;
    }

    bool InputController::LayOutValidationMessage(ValidationBubbleLayout& out)
    {
        // The stored control is compared with the focused element before it is used, so a pointer
        // to an element that no longer has the focus is not followed.
        if (bubbleElement == nullptr || !IsAlive(bubbleFrame) || !bubbleFrame->document ||
            bubbleFrame->document->focusedElement != bubbleElement || bubbleFrame->controlView.fontCache == nullptr)
            return false;
        PlacedControl placed;
        if (!PlaceControl(*bubbleFrame, bubbleElement, placed))
            return false;
        forms::LayOutValidationBubble(bubbleText.View(), *placed.style, placed.borderBox,
                                      *bubbleFrame->controlView.fontCache, out);
        return true;
    }

    void InputController::PaintValidationMessage(paint::DisplayList& list)
    {
        ValidationBubbleLayout layout;
        if (!LayOutValidationMessage(layout))
            return;
        const forms::ControlPaintTarget target{list, *bubbleFrame->controlView.fontCache};
        forms::PaintValidationBubble(layout, bubbleFrame->ControlTheme(), target);
    }
}
