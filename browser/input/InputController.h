#pragma once

// browser::InputController: the object between the user's pointer and keys and one top page. The
// tab's page host hands it presses, moves, releases and the pointer leaving; it hit-tests the laid
// out page, keeps each pointer's state, moves the hover and active elements and the focus, and
// answers each input with an InputEventRecord (consumed, repaint, cursor, what a click activated).
// Child frames are served by their top page's controller.
//
// Events go to script through the page's ScriptRunner; without one (no script engine yet) state
// changes silently. Entry points called while another runs (re-entry from script) are dropped and
// return an empty record. Growing the pointer list may raise core::OutOfMemory; nothing else throws.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"
#include "core/Vector.h"

#include <cstdint>

namespace browser::dom
{
    class Document;
    class Element;
    class Node;
}

namespace browser::paint
{
    class DisplayList;
}

namespace browser
{
    class Page;
    class PointerLocker;
    struct MouseEventData;
    struct SelectPopupLayout;
    struct ValidationBubbleLayout;

    using InputPoint = core::Vector2<float>;

    // One pointer input from the window or the automation. position is in the top page's view (CSS
    // pixels); modifiers are Control, Shift, Alt, Meta.
    struct PointerInput
    {
        uint32_t nativeId = 0;
        // 1 mouse, 2 pen, 3 touch; 0 counts as mouse.
        uint8_t pointerType = 1;
        InputPoint position{0, 0};
        InputPoint scrollOffset{0, 0};
        InputPoint movement{0, 0};
        // 0 primary, 1 auxiliary, 2 secondary, 3 back, 4 forward.
        int32_t button = 0;
        uint8_t modifiers[4] = {0, 0, 0, 0};
        double width = 1.0;
        double height = 1.0;
        float pressure = -1;
        float tangentialPressure = 0;
        int32_t tiltX = 0;
        int32_t tiltY = 0;
        int32_t twist = 0;
        double altitudeAngle = 1.5707963267948966;
        double azimuthAngle = 0;
        // Negative means now.
        double timeStamp = -1;
    };

    // The result of a hit test: the node under the point, the element the event goes to, its frame
    // and the point in that frame's document, its viewport and the window.
    struct InputHit
    {
        dom::Node* node = nullptr;
        dom::Element* target = nullptr;
        Page* frame = nullptr;
        InputPoint pagePosition{0, 0};
        InputPoint clientPosition{0, 0};
        // On the screen (the top page's view origin on the screen added).
        InputPoint windowPosition{0, 0};
        bool fromCapture = false;
    };

    // What a click did (Page::ClickResult): the element clicked and its page (null when the click
    // was dropped), whether a listener cancelled it, whether an activation behaviour took effect,
    // and the navigation that it asked for (address, target, posted).
    struct ActivationRecord
    {
        dom::Element* element = nullptr;
        Page* frame = nullptr;
        bool clickCancelled = false;
        bool activated = false;
        core::String url;
        core::String target;
        bool posted = false;
    };

    struct InputRevealRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
    };

    // The outcome of one input, for the window.
    struct InputEventRecord
    {
        bool consumed = false;
        bool needsRepaint = false;
        ActivationRecord activation;
        core::Optional<InputRevealRect> revealRect;
        // "default", "none", "text" or a CSS cursor keyword; empty when the input was refused.
        core::String cursor;
        InputPoint panLeftover{0, 0};
    };

    // One key event from the window: the key value ("a", "Enter", "ArrowDown", " ", ...), the
    // physical key code, the modifiers (Control, Shift, Alt, Meta) and the window's own repeat.
    struct KeyInput
    {
        core::String type;
        core::String key;
        core::String code;
        uint8_t modifiers[4] = {0, 0, 0, 0};
        uint8_t repeat = 0;
    };

    // The nearest inclusive flat-tree ancestor with activation behaviour (a link, a button, an input
    // that activates or has "popovertarget", a details summary); null for none, and null when a
    // label of a control comes first (the page forwards such a click to the control).
    dom::Element* FindActivationTarget(dom::Element* element);

    // Bits of PointerState::buttons for a button number.
    uint32_t ButtonBit(int32_t button) noexcept;

    // The node is connected to the frame's current document.
    bool IsInFrameDocument(const dom::Node* node, const Page* frame) noexcept;

    class InputController
    {
    public:
        struct PointerState
        {
            int32_t pointerId = 0;
            uint8_t pointerType = 1;
            uint32_t nativeId = 0;
            bool isPrimary = false;
            int32_t persistentDeviceId = 0;
            uint32_t buttons = 0;
            InputPoint position{0, 0};
            InputPoint scrollOffset{0, 0};
            uint8_t modifiers[4] = {0, 0, 0, 0};
            PointerInput lastInput;
            bool hasPosition = false;
            InputPoint lastPosition{0, 0};
            InputPoint movement{0, 0};
            core::Array<Page*> frames;
            Page* dispatchPage = nullptr;
            bool suppressMouseEvents = false;
            Page* downPage = nullptr;
            uint32_t clickButtons = 0;
            int32_t clickCount = 0;
            InputPoint downPosition{0, 0};
            double downTime = 0;
            bool tapCandidate = false;
            bool cancelled = false;
            InputPoint panPosition{0, 0};
        };

        explicit InputController(Page& topPage);
        InputController(const InputController&) = delete;
        InputController& operator=(const InputController&) = delete;

        // ---- entry points of the window ----
        // A press; clickCount below 2 means 1.
        InputEventRecord PointerDown(const PointerInput& input, int32_t clickCount);
        InputEventRecord PointerMove(const PointerInput& input);
        // A release; for a button other than the primary one the record says consumed when script
        // cancelled its auxclick.
        InputEventRecord PointerUp(const PointerInput& input);
        // The mouse left the page view or the tab was hidden.
        InputEventRecord PointerLeave();
        // Re-hit-tests the pointers after the page changed; true when a repaint is needed.
        bool RefreshHover(bool force);

        // ---- hit testing ----
        InputHit HitTestInput(const PointerInput& input);
        InputHit HitTest(InputPoint position, InputPoint scrollOffset);
        InputHit MakeHit(Page* frame, dom::Element* element, InputPoint position, InputPoint scrollOffset);
        const char* CursorForHit(const InputHit& hit) const;

        // ---- pointers ----
        // The mouse record for types 0 and 1; otherwise the record of the same type and native id,
        // made when create is set and there is none.
        PointerState* FindPointer(const PointerInput& input, bool create);
        void RemovePointer(int32_t pointerId);
        double EventTime(const PointerInput& input) const noexcept;

        // ---- pointer events (a frame without a script runner gets none) ----
        MouseEventData MakePointerEventData(const PointerState& pointer, const InputHit& hit, core::StringView type,
                                            int32_t button);
        // Fires the event at the hit, or at the capture target while the pointer is captured, after
        // the boundary events and the pending capture change; captureHit receives the hit used.
        // True when not cancelled.
        bool FirePointerEvent(PointerState& pointer, core::StringView type, const InputHit& hit, int32_t button,
                              InputHit* captureHit);
        void FireBoundaryEvent(Page* frame, dom::Document* document, dom::Element* target, core::StringView type,
                               dom::Element* related, const MouseEventData& data, InputPoint position,
                               InputPoint scrollOffset);
        void ProcessPendingCapture(PointerState& pointer);
        bool FireCaptureEvent(PointerState& pointer, core::StringView type, Page* frame, dom::Node* target);
        void ReleaseCaptureImplicitly(PointerState& pointer, bool refresh);
        InputHit HitWithCapture(PointerState& pointer, const InputHit& hit, bool& releasing);
        InputHit HitAtBoundaryTarget(const PointerState& pointer, const InputHit& hit);
        InputHit LastTargetInFrames(int32_t pointerId, const core::Array<Page*>& frames);
        // The compatibility mouse's over, out, enter and leave, following a primary pointer.
        void UpdateMouseBoundary(PointerState& pointer, const InputHit& hit);
        bool DispatchMouseEvent(PointerState& pointer, const InputHit& hit, core::StringView type, int32_t button,
                                int32_t detail);
        // pointerrawupdate when the hit's window listens for it; a hit whose node left its
        // document is replaced by a fresh one.
        void FireRawUpdate(PointerState& pointer, InputHit& hit, int32_t button);
        void CancelPointer(PointerState& pointer);

        // ---- clicks ----
        // click (and dblclick for a second click) at the hit's target through the page's click
        // dispatch, which runs the activation behaviour.
        void Click(PointerState& pointer, const InputHit& clickHit, InputEventRecord& record);
        void ContextMenu(PointerState& pointer, int32_t button);
        // The context-menu key or Shift+F10: "contextmenu" at the frame's focused element (the
        // document element without one), at the middle of its border box (the view's corner),
        // once the focused element is brought into view as a focus move brings it.
        void KeyboardContextMenu(Page* frame);

        // ---- hover, active state and press ----
        bool SetHover(Page* frame, dom::Element* element);
        void ClearActive();
        void PrimaryPressDefaults(const InputHit& hit, const uint8_t modifiers[4], int32_t clickCount, bool notCancelled,
                                  InputEventRecord& record);
        // A primary press on an enabled form control with a box: caret and selection in a text
        // control, a number field's spin part, a drop-down's list, a list box row, a range thumb.
        // True when the control took the press.
        bool PressOnControl(const InputHit& hit, const uint8_t modifiers[4], int32_t clickCount);
        // Continues the press's drag (dragKind) to the point in the frame's document coordinates.
        void ContinueDrag(Page* frame, dom::Element* element, InputPoint documentPosition);
        // Ends the primary press: no active element, no drag; a range dragged to a new value fires
        // "input" and "change".
        void EndPress();

        // ---- keys ----
        // A key press: key events go to script through the runner, then the default actions
        // (Tab navigation, the focused control's key, Space activation) run.
        InputEventRecord KeyDown(const KeyInput& input);
        InputEventRecord KeyUp(const KeyInput& input);
        // "keydown" and, for a key that types or for Enter, "keypress" at the focused element (or
        // the document element). False when script cancelled one (the record says consumed, and
        // a character the key types is dropped) or took the frame away: the key ends there.
        bool DispatchKeyDown(Page* frame, const KeyInput& input, InputEventRecord& record);
        // The focused element's own key action; true when it took the key.
        bool HandleElementKey(Page* frame, dom::Element* element, const KeyInput& input, InputEventRecord& record);
        // A trusted click at the element through the page's click dispatch; a navigation it asks for
        // sets the record's navigate flag and link fields (an earlier flag stays set). The modifiers
        // of the key that activated it, when given, are the click's.
        void Activate(Page* frame, dom::Element* element, InputEventRecord& record,
                      const uint8_t* modifiers = nullptr);
        // After a user change of a control: its user validity, then "input" (unless input is false: the
        // change was announced already) and "change" for script.
        void FireInputAndChange(Page* frame, dom::Element* element, bool change, bool input = true);
        // Selects a list box row as a press or key with these modifiers does: alone, toggled with
        // Control, or the range from listAnchorRow with Shift in a "multiple" list.
        void SelectListBoxOption(Page* frame, dom::Element* select, int64_t row, const uint8_t modifiers[4]);
        // Checks the next (or previous) enabled radio with a box in the group and focuses it.
        void MoveRadioSelection(Page* frame, dom::Element* radio, bool forward);
        // Enter in a text field: its form's first submit button is activated (nothing when it is
        // disabled); without one the form is submitted when the field is its only text-like field.
        // A navigation it asks for fills the record's activation.
        void SubmitImplicitly(Page* frame, dom::Element* field, InputEventRecord& record);

        // ---- pointer lock and wheel ----
        // The element of the frame takes the pointer lock; false when the frame or element is gone
        // or the window refuses. Moving the lock between elements keeps the window's lock.
        bool RequestPointerLock(Page* frame, dom::Element* element);
        void ExitPointerLock();
        // The element holding a valid lock and its frame; a stale lock is dropped and gives null.
        dom::Element* PointerLockElement(Page** frame);
        // A "wheel" event at the element under the point; consumed when script cancelled it. An
        // open select list keeps every turn to itself (no event, the page stays): over the list
        // its rows scroll.
        InputEventRecord Wheel(InputPoint position, InputPoint scrollOffset, InputPoint delta,
                               const uint8_t modifiers[4]);
        // Scrolls the element's nearest scroll container that can still move, then its outer ones,
        // then each child frame's viewport outward (never the top page's). Mode 0 moves by delta
        // pixels, mode 1 by delta pages (the scrollport less 40 pixels, at least 40), mode 2 to
        // the start (negative) or end. True when something scrolled.
        bool ScrollBy(Page* frame, dom::Element* element, InputPoint delta, uint8_t mode);
        // The arrows by 40 pixels, PageUp, PageDown and Space (Shift+Space back) by pages, Home and
        // End to the ends; false for other keys or when nothing scrolled.
        bool ScrollForKey(Page* frame, dom::Element* element, const KeyInput& input);

        // ---- touch ----
        // A finger's contact, movement (after PointerMove stored it) and lift: pointer events at
        // once, compatibility mouse events only for a tap; a move past the slop in a direction the
        // content may pan cancels the pointer and pans from then on.
        InputEventRecord TouchDown(const PointerInput& input);
        InputEventRecord TouchMove(PointerState& pointer);
        InputEventRecord TouchUp(const PointerInput& input);
        void TapToMouse(PointerState& pointer, InputEventRecord& record);
        // The finger movements (1 right, 2 left, 4 down, 8 up) that touch-action lets pan, from
        // the touched element out to its first scroll container.
        uint32_t AllowedPanDirections(const PointerState& pointer);
        bool PanBy(PointerState& pointer, InputEventRecord& record);

        // ---- stepping ----
        // One step of a "number" field's value up (+1) or down (-1), with "input" and "change".
        void StepNumber(Page* frame, dom::Element* input, int32_t direction);
        // A range moved by amount steps, or by a tenth of its span in whole steps with pageStep.
        void StepRange(Page* frame, dom::Element* range, double amount, bool pageStep);
        // The range's value at the point's x along its track (point in unscrolled layout
        // coordinates); "input" when the snapped value changed, never "change".
        void SetRangeFromPointer(Page* frame, dom::Element* range, InputPoint point);

        // ---- select pop-up list ----
        // The drop-down select whose list is open: still focused in a live frame and enabled; null
        // otherwise.
        dom::Element* PopupSelectElement();
        // Opens the select's list (focusing it first), highlighting its selected row.
        void ShowSelectPopup(Page* frame, dom::Element* select);
        // Closes the list without choosing.
        void CloseSelectPopup();
        // Keys while the list is open; true when taken (Tab chooses and is not taken).
        bool HandleSelectPopupKey(const KeyInput& input, InputEventRecord& record);
        // Closes the list and selects the highlighted option, with "input" and "change" when that
        // changed the selection.
        void CommitSelectPopup();
        // The open list's geometry in top-page document coordinates; false when nothing shows.
        bool LayOutSelectPopup(SelectPopupLayout& out);
        // The selectable row under the pointer position (plus the top page's scroll), or -1;
        // inside tells whether the point lies in the list at all.
        int64_t HitTestSelectPopup(InputPoint position, InputPoint scrollOffset, bool& inside);
        // Brings the row into the list's visible rows (20, or fewer where the window has no room).
        void RevealPopupRow(int32_t row);
        // A wheel turn over the open list scrolls its rows by whole rows (at least one), never past
        // its ends; true when the shown rows moved.
        bool ScrollSelectPopup(InputPoint position, InputPoint scrollOffset, float deltaY);
        // Drawn over the top page's content.
        void PaintSelectPopup(paint::DisplayList& list);

        // ---- validation message bubble ----
        // A blocked submission's first invalid control: focused, brought into view and given its
        // message in the bubble.
        void ShowValidationMessage(Page* frame, dom::Element* control);
        // Drops an armed or shown bubble; true when there was one (a repaint is due).
        bool DropValidationMessage() noexcept;
        // The bubble's geometry below its control; false while nothing shows.
        bool LayOutValidationMessage(ValidationBubbleLayout& out);
        void PaintValidationMessage(paint::DisplayList& list);

        // ---- text editing ----
        // Typed text for the focused text field or text area: control characters dropped, then
        // "beforeinput", the edit and "input".
        InputEventRecord InsertText(core::StringView text);
        // The editing keys of a text field (kind 1) or text area (kind 2); true when taken.
        bool HandleTextControlKey(Page* frame, dom::Element* control, int32_t kind, const KeyInput& input,
                                  InputEventRecord& record);
        // After an edit: "input", a new layout when the placeholder shows or hides, the caret kept
        // visible.
        void FireInputEvent(Page* frame, dom::Element* control, core::StringView inputType, core::StringView data,
                            bool valueWasEmpty);
        void RevealCaret(Page* frame, dom::Element* control);

        // ---- focus ----
        // One stop of the tab order.
        struct TabStop
        {
            Page* frame = nullptr;
            dom::Element* element = nullptr;
        };
        // Frames nested deeper than this add no stops of their own.
        static constexpr int32_t kMaxTabOrderDepth = 64;

        // Moves the focus to the element of the frame (null removes it), taking it from the frame
        // that had it and setting each ancestor frame's focus to its frame element. selectAll
        // selects a text field's whole value. Script hears "change" from a text control left with
        // a new value, then blur in the frame left and focus in the frame entered; a listener that
        // takes the frame away ends the change there. Every focus change of a page comes here.
        void Focus(Page* frame, dom::Element* element, bool focusVisible, bool selectAll);
        // Appends the frame's tab stops: positive tab indexes ascending, then the zeros in box-tree
        // order; an iframe is replaced by its frame's stops when it has any. A modal dialog keeps
        // the stops inside it.
        void CollectTabOrder(Page* frame, core::Array<TabStop>& order);
        // Tab and Shift+Tab: false when the order ends (the focus stays).
        bool MoveFocusSequentially(bool backwards, InputEventRecord& record);
        // Scrolls the element's border box into view in its scroll containers (and a frame's
        // viewport) and sets the record's reveal rectangle to where the top page draws it, unless
        // the top page's scroll cannot move it.
        void RevealElement(Page* frame, dom::Element* element, InputEventRecord& record);
        // Brings an element that keys moved the focus to into view as focus() does, through its
        // scroll containers, its frames and the top page's viewport (Page::ScrollFocusIntoView):
        // the page moves itself, leaving the window nothing to reveal.
        void RevealFocus(Page* frame, dom::Element* element);
        // focusPage while alive with a document, else the top page.
        Page* CurrentFocusPage() noexcept;

        // The frame is the top page or one of its descendants.
        bool IsAlive(const Page* frame) const noexcept;

        Page& page;
        PointerLocker* pointerLocker = nullptr;
        Page* lockPage = nullptr;
        void* lockDocument = nullptr;
        InputPoint lockedPosition{0, 0};
        InputPoint lockedScroll{0, 0};
        Page* hoverPage = nullptr;
        Page* pressPage = nullptr;
        bool pressing = false;
        uint8_t dragKind = 0;
        uint64_t selectionAnchor = 0;
        uint32_t pressClickCount = 1;
        core::String rangeValueAtPress;
        core::Array<PointerState> pointers;
        int32_t nextPointerId = 2;
        uint8_t keyModifiers[4] = {0, 0, 0, 0};
        double lastTapTime = -1;
        InputPoint lastTapPosition{0, 0};
        int32_t tapCount = 0;
        bool refreshPending = false;
        bool refreshRunning = false;
        bool refreshDeferred = false;
        core::Array<Page*> mouseFrames;
        int64_t timeOrigin = 0;
        bool busy = false;
        Page* focusPage = nullptr;
        core::String valueAtFocus;
        dom::Element* focusedTextControl = nullptr;
        dom::Element* spaceActiveElement = nullptr;
        bool suppressTextInput = false;
        bool popupOpen = false;
        Page* popupPage = nullptr;
        int32_t popupHighlight = -1;
        uint64_t popupFirstRow = 0;
        int32_t listAnchorRow = -1;
        // The control that a click on its label focused, for Page::PointerUp to reveal; armed
        // anew by each release.
        Page* revealFrame = nullptr;
        dom::Element* revealElement = nullptr;
        bool revealPending = false;
        Page* bubbleFrame = nullptr;
        dom::Element* bubbleElement = nullptr;
        core::String bubbleText;

        // Leaving an entry point: clears busy and runs a refresh asked for meanwhile.
        void EndInput();

    private:
        bool RefreshHoverNow();
    };

    // Holds the controller's busy flag for one entry point; however it is left, busy is cleared and
    // a hover refresh asked for meanwhile runs (InputController::EndInput).
    class InputBusyScope
    {
    public:
        explicit InputBusyScope(InputController& controller) noexcept : m_controller(controller)
        {
            controller.busy = true;
        }
        ~InputBusyScope() { m_controller.EndInput(); }
        InputBusyScope(const InputBusyScope&) = delete;
        InputBusyScope& operator=(const InputBusyScope&) = delete;

    private:
        InputController& m_controller;
    };

    // Changes the hover (which 0) or active (which 1) element of the frame's document; true when a
    // repaint is needed.
    bool SetHoverOrActive(Page* frame, dom::Element* element, uint8_t which);
}
