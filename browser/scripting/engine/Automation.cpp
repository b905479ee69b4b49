/*
 * Plays scripted key, pointer and wheel input on a page and answers with a promise. The
 * performActions method on a page's __automation object parses the whole list of input sources
 * into a batch before any input happens, and a bad entry rejects the promise. Good batches wait in
 * a queue whose front batch alone runs: StartNext posts a task for RunTick, RunTick performs one
 * action of each source, waits out the tick and comes back, and Finish settles the promise and
 * starts the next batch. Input sources, held modifiers and the clock live in the Automation
 * object, so they carry over from one batch to the next.
 */
#include "browser/scripting/engine/Automation.h"

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/PenAngles.h"
#include "browser/layout/LayoutBox.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace automation_impl
    {
        namespace
        {
            // The kind of an input source decides which actions ParseAction accepts. A source of
            // kind none accepts pauses only, so it serves to stretch ticks.
            constexpr uint8_t SourceNone = 0;
            constexpr uint8_t SourceKey = 1;
            constexpr uint8_t SourcePointer = 2;
            constexpr uint8_t SourceWheel = 3;

            // RunTick sends the key kinds to RunKey, the scroll to RunScroll and skips a pause;
            // all other kinds fall through to RunPointer, so a new kind that is not a pointer's
            // needs its own case there.
            constexpr uint8_t ActionPause = 0;
            constexpr uint8_t ActionKeyDown = 1;
            constexpr uint8_t ActionKeyUp = 2;
            constexpr uint8_t ActionPointerDown = 3;
            constexpr uint8_t ActionPointerUp = 4;
            constexpr uint8_t ActionPointerMove = 5;
            constexpr uint8_t ActionPointerCancel = 6;
            constexpr uint8_t ActionScroll = 7;

            // What the x and y of a move or scroll are measured from. ReadMove accepts the pointer
            // origin for pointerMove only.
            constexpr uint8_t OriginViewport = 0;
            constexpr uint8_t OriginPointer = 1;
            constexpr uint8_t OriginElement = 2;

            // The altitude of an upright pen in radians, used when an action gives no altitude
            // angle. It agrees with the default tilts of 0.
            constexpr double HalfPi = 1.5707963267948966;

            // A parse or run failure: its message.
            struct Failure
            {
                // Becomes the message of the error that the promise is rejected with.
                core::String message;
            };

            // Being noreturn, it can end a branch of a function that must return a value, as at
            // the end of ParseAction. The handlers in PerformActions and RunTick catch this type
            // alone, so other exceptions pass through them.
            [[noreturn]] void Fail(core::String message) { throw Failure{static_cast<core::String&&>(message)}; }

            // One run of consecutive code points. Entry i of both arrays belongs to first + i:
            // 0xE003 lies in the row that starts at 0xE002, so index 1 gives "Backspace".
            struct SpecialKey
            {
                // Both ends are inclusive, and last - first must stay below 10, the size of the
                // arrays. The longest rows, such as 0xE00E to 0xE017, fill them exactly.
                uint32_t first;
                uint32_t last;
                // The DOM key and code names. An empty code means that no physical key is named;
                // slots past the end of the range are null and are not reached by a lookup.
                const char* keys[10];
                const char* codes[10];
            };

            // The keys of the private-use code points; a range maps its members in order.
            const SpecialKey SpecialKeys[] = {
                {0xE000, 0xE000, {"Unidentified"}, {""}},
                {0xE001, 0xE001, {"Cancel"}, {""}},
                {0xE002, 0xE004, {"Help", "Backspace", "Tab"}, {"Help", "Backspace", "Tab"}},
                {0xE005, 0xE005, {"Clear"}, {""}},
                {0xE006, 0xE006, {"Enter"}, {"NumpadEnter"}},
                {0xE007, 0xE007, {"Enter"}, {"Enter"}},
                {0xE008, 0xE00A, {"Shift", "Control", "Alt"}, {"ShiftLeft", "ControlLeft", "AltLeft"}},
                {0xE00B, 0xE00C, {"Pause", "Escape"}, {"Pause", "Escape"}},
                {0xE00D, 0xE00D, {" "}, {"Space"}},
                {0xE00E,
                 0xE017,
                 {"PageUp", "PageDown", "End", "Home", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Insert",
                  "Delete"},
                 {"PageUp", "PageDown", "End", "Home", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Insert",
                  "Delete"}},
                {0xE018, 0xE019, {";", "="}, {"Semicolon", "Equal"}},
                {0xE01A,
                 0xE023,
                 {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
                 {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
                  "Numpad9"}},
                {0xE024,
                 0xE029,
                 {"*", "+", ",", "-", ".", "/"},
                 {"NumpadMultiply", "NumpadAdd", "NumpadComma", "NumpadSubtract", "NumpadDecimal", "NumpadDivide"}},
                {0xE031,
                 0xE03A,
                 {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"},
                 {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"}},
                {0xE03B, 0xE03C, {"F11", "F12"}, {"F11", "F12"}},
                {0xE03D, 0xE03D, {"Meta"}, {"MetaLeft"}},
                {0xE050,
                 0xE053,
                 {"Shift", "Control", "Alt", "Meta"},
                 {"ShiftRight", "ControlRight", "AltRight", "MetaRight"}},
                {0xE054,
                 0xE05D,
                 {"PageUp", "PageDown", "End", "Home", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Insert",
                  "Delete"},
                 {"Numpad9", "Numpad3", "Numpad1", "Numpad7", "Numpad4", "Numpad8", "Numpad6", "Numpad2", "Numpad0",
                  "NumpadDecimal"}},
            };

            // The first code point of UTF-8 text and how many code points it holds.
            uint32_t FirstCodePoint(core::StringView text, uint64_t& count) noexcept
            {
                // Set before the empty check, so that empty text reports 0 code points and a
                // caller asking for exactly one rejects it.
                count = text.CodePointCount();
                if (text.IsEmpty())
                    return 0;
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.Data());
                const uint64_t length = text.Length();
                const unsigned char lead = bytes[0];
                if (lead < 0x80)
                    return lead;
                // The lead byte tells how many continuation bytes follow, and the mask keeps its
                // payload bits. For the bytes EE 80 83, extra is 2 and the mask 0x0F, so the value
                // goes 0xE, 0x380, 0xE003.
                int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
                uint32_t value = lead & (0x3F >> extra);
                // The length check stops a sequence that is cut short from being read past the end
                // of the text.
                for (int i = 1; i <= extra && static_cast<uint64_t>(i) < length; ++i)
                    value = (value << 6) | (bytes[i] & 0x3F);
                return value;
            }

            // Maps a DOM button number to its bit in the DOM buttons mask. The two orders differ:
            // the middle button 1 has bit 4 and the right button 2 has bit 2, while from 3 on the
            // bit is 1 shifted by the number, so button 3 gives 8. A negative button has no bit,
            // and numbers from 30 up share one, which keeps the shift within 32 bits.
            uint32_t ButtonBit(int32_t button) noexcept
            {
                switch (button)
                {
                case 0:
                    return 1;
                case 1:
                    return 4;
                case 2:
                    return 2;
                default:
                    return button < 0 ? 0 : 1u << (button < 30 ? button : 30);
                }
            }
        }
    }

    // The lasting state of one input device, found again by its id. Because it outlives a batch, a
    // button or key pressed by one performActions call can be released by a later one.
    struct Automation::InputSource
    {
        core::String id;
        uint8_t type = 0;
        // 1 is a mouse, 2 a pen and 3 a touch, as PerformActions maps the names. Sources that are
        // not pointers keep 1.
        uint8_t pointerType = 1;
        // Handed out once per source and passed to the input controller as the native pointer id,
        // which tells two touches apart.
        int32_t number = 0;
        // In viewport coordinates of the top page, also when the batch targets a frame.
        float position[2] = {0, 0};
        // The ButtonBit mask of the buttons now held; a repeated press or a stray release is
        // recognised by it.
        uint32_t buttons = 0;
        // On the automation clock, in milliseconds; a negative value means that nothing was
        // pressed yet. Together with the next three fields it decides whether a press continues a
        // multiple click.
        double lastPressTime = -1;
        float lastPressPosition[2] = {0, 0};
        int32_t lastPressButton = -1;
        int32_t clickCount = 0;
        // Holds the values as given and not the mapped key names, so the left Shift (0xE008) and
        // the right Shift (0xE050) are held separately. RunKey keeps it without duplicates.
        core::Array<core::String> pressedKeys;
    };

    namespace automation_impl
    {
        // Named outside the anonymous namespace: Automation::ActionBatch holds them.
        struct AutomationAction
        {
            uint8_t kind = ActionPause;
            // In milliseconds, -1 when the action gives none. The negative value needs no special
            // case in RunTick, since it is not above the tick's starting length of 0.
            double duration = -1;
            // For key actions only: UTF-8 text that ParseAction has checked to be exactly one code
            // point.
            core::String value;
            int32_t button = 0;
            // An offset from the origin, not yet a viewport position; TargetPoint adds the base
            // when the action runs.
            double x = 0;
            double y = 0;
            double deltaX = 0;
            double deltaY = 0;
            uint8_t origin = OriginViewport;
            // The element is kept as a script value and turned into a node only when the action
            // runs, so its document, frame and box are those of that moment.
            javascript::Value originElement;
            // Filled in two stages: ReadPointerProperties stores size, pressure and angles while
            // parsing, and FillPointer adds position, button, modifiers and time just before the
            // input is sent.
            PointerInput pointer;
        };

        // The actions of one source within one batch. The action at index i runs in tick i, side
        // by side with index i of the other lists.
        struct SourceActions
        {
            // An index into the sources of the Automation object. PerformActions only appends to
            // that list, so the index keeps naming the same source while the batch waits.
            uint64_t source = 0;
            core::Array<AutomationAction> actions;
        };
    }

    // One performActions call. The queue owns it, and the rest of the code borrows raw pointers
    // that end when it leaves the queue.
    struct Automation::ActionBatch
    {
        // The global object and not the ScriptWindow, which may be gone when a tick runs.
        // WindowOfGlobal looks the window up again for each use, and a null answer means the
        // caller is gone.
        javascript::CellRef callerGlobal;
        // The window proxy of the page to act on, or null, in which case the caller's own page is
        // used. Going through the proxy lets each tick reach the page it shows at that time.
        javascript::Value target;
        core::Array<automation_impl::SourceActions> lists;
        // The index of the tick to run next; the batch is complete once it reaches tickCount.
        uint64_t tick = 0;
        // The length of the longest list, so lists of 3 and 5 actions make 5 ticks.
        uint64_t tickCount = 0;
        javascript::CellRef promise;
    };

    namespace automation_impl
    {
        namespace
        {
            // An ordinary script property read, so a getter on the caller's object may run script
            // here.
            javascript::Value Read(javascript::Runtime* runtime, const javascript::Value& object, const char* name)
            {
                return javascript::GetV(runtime, object, runtime->Intern(core::StringView(name)).Get());
            }

            // A missing property gives an empty string; plain conversion would turn undefined into
            // the text "undefined".
            core::String ReadString(javascript::Runtime* runtime, const javascript::Value& object, const char* name)
            {
                const javascript::Value value = Read(runtime, object, name);
                if (value.IsUndefined())
                    return core::String();
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            // Follows the length rule of array-likes: NaN, zero and negative lengths count as 0,
            // and larger ones are capped at 2^53 - 1. Both limits are applied before the cast,
            // because casting infinity or a negative number to an unsigned integer is undefined.
            uint64_t LengthOf(javascript::Runtime* runtime, const javascript::Value& object)
            {
                const double length =
                    javascript::ToIntegerOrInfinity(javascript::ToNumber(runtime, Read(runtime, object, "length")));
                if (!(length > 0))
                    return 0;
                return length > 9007199254740991.0 ? 9007199254740991ull : static_cast<uint64_t>(length);
            }

            // Elements are read as properties named by the decimal index, so any array-like object
            // works and a hole reads as undefined, which the callers refuse as not being an
            // object.
            javascript::Value ReadIndex(javascript::Runtime* runtime, const javascript::Value& object, uint64_t index)
            {
                const core::String name = core::FormatToString("{0}", index);
                return javascript::GetV(runtime, object, runtime->Intern(name.View()).Get());
            }

            // Drops the fraction and wraps to 32 bits, as script does: 2.9 gives 2 and NaN gives
            // 0.
            int32_t ToInt32Of(javascript::Runtime* runtime, const javascript::Value& value)
            {
                return javascript::ToInt32(javascript::ToNumber(runtime, value));
            }

            void ReadPointerProperties(javascript::Runtime* runtime, const javascript::Value& object,
                                       PointerInput& pointer)
            {
                javascript::Value value = Read(runtime, object, "width");
                pointer.width = value.IsUndefined() ? 1.0 : javascript::ToNumber(runtime, value);
                value = Read(runtime, object, "height");
                pointer.height = value.IsUndefined() ? 1.0 : javascript::ToNumber(runtime, value);
                value = Read(runtime, object, "pressure");
                // -1 marks a pressure that was not given, which keeps it apart from a given 0.
                pointer.pressure = value.IsUndefined() ? -1.0f : static_cast<float>(javascript::ToNumber(runtime, value));
                value = Read(runtime, object, "tangentialPressure");
                pointer.tangentialPressure =
                    value.IsUndefined() ? 0.0f : static_cast<float>(javascript::ToNumber(runtime, value));
                value = Read(runtime, object, "twist");
                pointer.twist = value.IsUndefined() ? 0 : ToInt32Of(runtime, value);
                value = Read(runtime, object, "tiltX");
                const bool hasTiltX = !value.IsUndefined();
                pointer.tiltX = hasTiltX ? ToInt32Of(runtime, value) : 0;
                value = Read(runtime, object, "tiltY");
                const bool hasTiltY = !value.IsUndefined();
                pointer.tiltY = hasTiltY ? ToInt32Of(runtime, value) : 0;
                value = Read(runtime, object, "altitudeAngle");
                const bool hasAltitude = !value.IsUndefined();
                pointer.altitudeAngle = hasAltitude ? javascript::ToNumber(runtime, value) : HalfPi;
                value = Read(runtime, object, "azimuthAngle");
                const bool hasAzimuth = !value.IsUndefined();
                pointer.azimuthAngle = hasAzimuth ? javascript::ToNumber(runtime, value) : 0;
                // Tilts and angles describe the same pen position, so one pair is derived from the
                // other. A given tilt wins even if angles are given too. With neither, the
                // defaults already agree: no tilt and an altitude of HalfPi.
                if (hasTiltX || hasTiltY)
                    pointer::TiltToAngles(pointer.tiltX, pointer.tiltY, pointer.altitudeAngle, pointer.azimuthAngle);
                else if (hasAltitude || hasAzimuth)
                    pointer::AnglesToTilt(pointer.altitudeAngle, pointer.azimuthAngle, pointer.tiltX, pointer.tiltY);
            }

            void ReadMove(javascript::Runtime* runtime, const javascript::Value& object, AutomationAction& action,
                          core::StringView type)
            {
                // A missing number counts as 0, so an action without x and y aims at the origin
                // itself.
                auto number = [runtime, &object](const char* name) {
                    const javascript::Value value = Read(runtime, object, name);
                    return value.IsUndefined() ? 0.0 : javascript::ToNumber(runtime, value);
                };
                action.x = number("x");
                action.y = number("y");
                action.deltaX = number("deltaX");
                action.deltaY = number("deltaY");
                const javascript::Value origin = Read(runtime, object, "origin");
                if (origin.IsUndefined())
                    action.origin = OriginViewport;
                else if (origin.IsObject())
                {
                    // A value that wraps no node and a node that is not an element, such as a text
                    // node, are both refused while parsing. Whether the element is shown is
                    // checked later, in TargetPoint.
                    dom::Node* node = NodeOfValue(origin);
                    if (node == nullptr || !dom::IsElement(node))
                        Fail(core::String("The origin of an action is not an element."));
                    action.origin = OriginElement;
                    action.originElement = origin;
                }
                else
                {
                    const core::String text = javascript::ToString(runtime, origin)->ToUtf8();
                    if (text.View() == core::StringView("viewport"))
                        action.origin = OriginViewport;
                    else if (text.View() == core::StringView("pointer") && type == core::StringView("pointerMove"))
                        action.origin = OriginPointer;
                    else
                        Fail(core::FormatToString("The origin {0} is not known.", text.View()));
                }
                ReadPointerProperties(runtime, object, action.pointer);
            }

            // Turns one script object into an action or throws a Failure. Which types are allowed
            // depends on the source, and the checks run before the batch is queued, so a mistake
            // in the last action stops the first one from running as well.
            AutomationAction ParseAction(javascript::Runtime* runtime, uint8_t sourceType, const javascript::Value& value)
            {
                if (!value.IsObject())
                    Fail(core::String("An action is not an object."));
                AutomationAction action;
                const core::String type = ReadString(runtime, value, "type");
                const javascript::Value duration = Read(runtime, value, "duration");
                if (!duration.IsUndefined())
                {
                    const double milliseconds = javascript::ToNumber(runtime, duration);
                    // Written as a negated comparison so that NaN is refused together with
                    // negative numbers.
                    if (!(milliseconds >= 0))
                        Fail(core::String("The duration of an action is not a number of milliseconds."));
                    action.duration = milliseconds;
                }
                const core::StringView kind = type.View();
                // Accepted before the source is looked at, since each kind of source may pause.
                // The duration is already stored by then, and the default kind is a pause.
                if (kind == core::StringView("pause"))
                    return action;
                if (sourceType == SourceKey && (kind == core::StringView("keyDown") || kind == core::StringView("keyUp")))
                {
                    action.kind = kind == core::StringView("keyDown") ? ActionKeyDown : ActionKeyUp;
                    action.value = ReadString(runtime, value, "value");
                    uint64_t count = 0;
                    // Called for the count alone. Empty text counts 0 and "ab" counts 2, and both
                    // are refused.
                    FirstCodePoint(action.value.View(), count);
                    if (count != 1)
                        Fail(core::String("The value of a key action is not one code point."));
                    return action;
                }
                if (sourceType == SourcePointer)
                {
                    if (kind == core::StringView("pointerDown") || kind == core::StringView("pointerUp") ||
                        kind == core::StringView("pointerCancel"))
                    {
                        action.kind = kind == core::StringView("pointerDown") ? ActionPointerDown
                                      : kind == core::StringView("pointerUp") ? ActionPointerUp
                                                                              : ActionPointerCancel;
                        const javascript::Value button = Read(runtime, value, "button");
                        // Without a button the action means button 0, the main one.
                        action.button = button.IsUndefined() ? 0 : ToInt32Of(runtime, button);
                        ReadPointerProperties(runtime, value, action.pointer);
                        return action;
                    }
                    if (kind == core::StringView("pointerMove"))
                    {
                        action.kind = ActionPointerMove;
                        ReadMove(runtime, value, action, kind);
                        return action;
                    }
                }
                if (sourceType == SourceWheel && kind == core::StringView("scroll"))
                {
                    action.kind = ActionScroll;
                    ReadMove(runtime, value, action, kind);
                    return action;
                }
                // Reached by unknown types as well as by known ones under the wrong source, such
                // as a scroll in a key source.
                Fail(core::FormatToString("The action {0} is not one of its input source.", kind));
            }

            // The top-level viewport point of an action's target, and whether it could be found.
            bool TargetPoint(ScriptEngine& engine, const Automation::InputSource& source, const AutomationAction& action,
                             Page* target, Page* top, float& x, float& y)
            {
                // Relative to where the source is now: from 100, 50 an offset of 10, -5 gives 110,
                // 45. The source's position is already in the top page's viewport, so the frame
                // conversion below must be skipped.
                if (action.origin == OriginPointer)
                {
                    x = static_cast<float>(action.x) + source.position[0];
                    y = static_cast<float>(action.y) + source.position[1];
                    return true;
                }
                Page* frame = target;
                float baseX = 0;
                float baseY = 0;
                if (action.origin == OriginElement)
                {
                    // The element may have been removed since parsing, or may live in another
                    // frame than the target. Its own document's page is therefore looked up and
                    // replaces the target as the frame whose coordinates are used.
                    dom::Node* node = NodeOfValue(action.originElement);
                    dom::Document* document = node != nullptr ? dom::ConnectedDocument(node) : nullptr;
                    ScriptWindow* window = document != nullptr ? engine.WindowOfDocument(document) : nullptr;
                    frame = window != nullptr ? window->page : nullptr;
                    if (frame == nullptr)
                        Fail(core::String("The origin element is not shown."));
                    // Earlier actions of this tick may have run script that changed the page, and
                    // the box read next must match its present state.
                    engine.UpdateLayout(frame);
                    const layout::LayoutBox* box =
                        frame->boxTree ? frame->boxTree->FindBoxForNode(static_cast<dom::Element*>(node)) : nullptr;
                    if (box == nullptr)
                        Fail(core::String("The origin element is not shown."));
                    const layout::LayoutRect border = frame->DrawnRectInPage(*box, box->BorderRect());
                    // The in-view centre: the box clipped to the viewport, in viewport coordinates.
                    const float left = core::MaxFloat(border.x - frame->scrollX, 0.0f);
                    const float right = core::MinFloat(border.x + border.width - frame->scrollX, frame->viewportWidth);
                    const float upper = core::MaxFloat(border.y - frame->scrollY, 0.0f);
                    const float lower = core::MinFloat(border.y + border.height - frame->scrollY, frame->viewportHeight);
                    // Uses the visible part only. A box from 700 to 900 in a viewport 800 wide is
                    // clipped to 700 to 800, so its centre is 750, where the full box would give
                    // 800, at the very edge.
                    baseX = std::floor((left + right) / 2);
                    baseY = std::floor((upper + lower) / 2);
                }
                x = static_cast<float>(action.x) + baseX;
                y = static_cast<float>(action.y) + baseY;
                if (frame != nullptr && frame != top)
                {
                    // Goes from the frame's viewport to its page, to the top page and then to the
                    // top viewport. For x 10 in a frame scrolled by 20, at offset 100, under a top
                    // page scrolled by 30, the result is 10 + 100 + 20 - 30 = 100.
                    const core::Vector2<float> offset = frame->FrameOffsetInTop();
                    x += offset.x + frame->scrollX - top->scrollX;
                    y += offset.y + frame->scrollY - top->scrollY;
                }
                // An origin that cannot be found leaves through Fail and does not get here.
                return true;
            }

            // Adds what a pan left over to the top page's scroll position. The record reports that
            // rest, and the controller's caller has to apply it. A zero rest makes no ScrollTo
            // call.
            void ScrollForRecord(Page* top, const InputEventRecord& record)
            {
                if (record.panLeftover.x != 0 || record.panLeftover.y != 0)
                    top->ScrollTo(core::Vector2<float>{top->scrollX + record.panLeftover.x,
                                                       top->scrollY + record.panLeftover.y});
            }

            // Copies the present state of the source and of the automation into the action's
            // input. This has to happen at run time, because earlier ticks move the source, scroll
            // the page and change the modifiers. The time is the automation clock, which a batch's
            // durations move forward.
            void FillPointer(const Automation& automation, const Automation::InputSource& source,
                             AutomationAction& action, Page* top)
            {
                PointerInput& input = action.pointer;
                input.nativeId = static_cast<uint32_t>(source.number);
                input.pointerType = source.pointerType;
                input.position = InputPoint{source.position[0], source.position[1]};
                input.scrollOffset = InputPoint{top->scrollX, top->scrollY};
                input.button = action.button;
                for (int i = 0; i < 4; ++i)
                    input.modifiers[i] = automation.modifiers[i];
                input.timeStamp = automation.clock;
            }

            void RunPointer(Automation& automation, Automation::InputSource& source, AutomationAction& action,
                            Page* target, Page* top)
            {
                FillPointer(automation, source, action, top);
                InputController& controller = top->GetInputController();
                const uint32_t bit = ButtonBit(action.button);
                switch (action.kind)
                {
                case ActionPointerDown:
                {
                    // The button is already held, so no second press is sent and the click count
                    // stays as it is.
                    if ((source.buttons & bit) != 0)
                        return;
                    source.buttons |= bit;
                    // A press continues the click series if it uses the same button, within 500 ms
                    // and 4 units on each axis of the press before it. Time runs from the previous
                    // press and not from the first: presses at 0, 400 and 800 count 1, 2, 3, while
                    // one at 1400 starts again at 1.
                    const bool again = action.button == source.lastPressButton && source.lastPressTime >= 0 &&
                                       automation.clock - source.lastPressTime <= 500 &&
                                       std::fabs(source.position[0] - source.lastPressPosition[0]) <= 4 &&
                                       std::fabs(source.position[1] - source.lastPressPosition[1]) <= 4;
                    source.clickCount = again ? source.clickCount + 1 : 1;
                    // Stored after the comparison above, which still needs the values of the
                    // previous press.
                    source.lastPressTime = automation.clock;
                    source.lastPressPosition[0] = source.position[0];
                    source.lastPressPosition[1] = source.position[1];
                    source.lastPressButton = action.button;
                    // A mouse activates the page when pressed, a pen or touch when released, as
                    // the HTML standard has it. The activation is recorded before the event goes
                    // out so that its handlers already count as activated.
                    if (source.pointerType == 1)
                        top->RecordUserActivation();
                    ScrollForRecord(top, controller.PointerDown(action.pointer, source.clickCount));
                    return;
                }
                case ActionPointerUp:
                {
                    // A release without a matching press sends nothing.
                    if ((source.buttons & bit) == 0)
                        return;
                    source.buttons &= ~bit;
                    if (source.pointerType != 1)
                        top->RecordUserActivation();
                    // The reveal of a newly focused control is the application's; the automation
                    // does not scroll to it.
                    ScrollForRecord(top, controller.PointerUp(action.pointer));
                    return;
                }
                case ActionPointerCancel:
                {
                    // A cancel ends the whole contact, so all buttons are dropped and not just the
                    // action's. If the controller has no state for this pointer, there is nothing
                    // more to cancel.
                    source.buttons = 0;
                    if (InputController::PointerState* state = controller.FindPointer(action.pointer, false))
                        controller.CancelPointer(*state);
                    return;
                }
                case ActionPointerMove:
                {
                    float targetX = 0;
                    float targetY = 0;
                    TargetPoint(automation.engine, source, action, target, top, targetX, targetY);
                    const double duration = action.duration;
                    // One move for each full 16 ms, and at least one: 100 ms gives 6 steps, while
                    // 10 ms or no duration gives 1.
                    const int64_t steps = duration <= 16 ? 1 : static_cast<int64_t>(duration * 0.0625);
                    const float startX = source.position[0];
                    const float startY = source.position[1];
                    // All steps are sent in this one call; only their time stamps are spread over
                    // the duration. Going from 0 to 60 in 48 ms sends 20, 40 and 60, stamped about
                    // 16, 32 and 48 ms after the clock.
                    for (int64_t i = 1; i <= steps; ++i)
                    {
                        const float f = static_cast<float>(i) / static_cast<float>(steps);
                        source.position[0] = startX + (targetX - startX) * f;
                        source.position[1] = startY + (targetY - startY) * f;
                        action.pointer.position = InputPoint{source.position[0], source.position[1]};
                        // Read again for each step, because the previous move may have scrolled
                        // the top page.
                        action.pointer.scrollOffset = InputPoint{top->scrollX, top->scrollY};
                        action.pointer.timeStamp = automation.clock + (duration > 0 ? duration : 0) * f;
                        ScrollForRecord(top, controller.PointerMove(action.pointer));
                    }
                    // Sets the exact target, since the interpolated sum can be off by a rounding
                    // error that later relative moves would carry on.
                    source.position[0] = targetX;
                    source.position[1] = targetY;
                    return;
                }
                default:
                    return;
                }
            }

            void RunScroll(Automation& automation, const Automation::InputSource& source, AutomationAction& action,
                           Page* target, Page* top)
            {
                float x = 0;
                float y = 0;
                TargetPoint(automation.engine, source, action, target, top, x, y);
                // Taken before the wheel event is sent. The scroll below starts from this
                // position, not from one that a handler may have set meanwhile.
                const InputPoint scroll{top->scrollX, top->scrollY};
                const InputEventRecord record =
                    top->GetInputController().Wheel(InputPoint{x, y}, scroll,
                                                    InputPoint{static_cast<float>(action.deltaX),
                                                               static_cast<float>(action.deltaY)},
                                                    automation.modifiers);
                // The page scrolls only if the controller left the wheel unconsumed and Control,
                // modifier 0, is up.
                if (!record.consumed && automation.modifiers[0] == 0)
                    top->ScrollTo(core::Vector2<float>{scroll.x + static_cast<float>(action.deltaX),
                                                       scroll.y + static_cast<float>(action.deltaY)});
            }

            void RunKey(Automation& automation, Automation::InputSource& source, const AutomationAction& action, Page* top)
            {
                const KeyForValueResult mapped = KeyForValue(action.value.View());
                int64_t held = -1;
                // Looks for the value as given, so a release must use the same code point as its
                // press: 0xE007 does not release 0xE006, although both map to "Enter".
                for (uint64_t i = 0; i < source.pressedKeys.Count(); ++i)
                    if (source.pressedKeys[i].View() == action.value.View())
                    {
                        held = static_cast<int64_t>(i);
                        break;
                    }
                const bool down = action.kind == ActionKeyDown;
                // Releasing a key that is not held does nothing and leaves the modifiers alone.
                if (!down && held < 0)
                    return;
                const char* const ModifierKeys[4] = {"Control", "Shift", "Alt", "Meta"};
                // Done before the input is filled, so the keydown of Shift already reports Shift
                // as held and its keyup reports it as up. The order Control, Shift, Alt, Meta is
                // the order of the modifiers array, and the tests on single indexes in this file
                // depend on it.
                for (int i = 0; i < 4; ++i)
                    if (mapped.key.View() == core::StringView(ModifierKeys[i]))
                        automation.modifiers[i] = down ? 1 : 0;
                KeyInput input;
                input.type = core::String(down ? "keydown" : "keyup");
                input.key = mapped.key;
                input.code = mapped.code;
                for (int i = 0; i < 4; ++i)
                    input.modifiers[i] = automation.modifiers[i];
                // Pressing a key that is still held is a repeat, as with a key kept down on a
                // keyboard.
                input.repeat = down && held >= 0 ? 1 : 0;
                InputController& controller = top->GetInputController();
                if (!down)
                {
                    source.pressedKeys.RemoveAt(static_cast<uint64_t>(held));
                    controller.KeyUp(input);
                    return;
                }
                // A repeat adds no second entry, so one keyUp ends the hold however often the key
                // was repeated.
                if (held < 0)
                    source.pressedKeys.PushBack(action.value);
                // Escape does not count as a user activation in the HTML standard; other keys do,
                // and it is recorded before their event is sent.
                if (mapped.key.View() != core::StringView("Escape"))
                    top->RecordUserActivation();
                controller.KeyDown(input);
                // With Control, Alt or Meta held the key is a shortcut and types nothing. Shift is
                // left out of the test and does not alter the text either: "a" with Shift held
                // still inserts "a", so a caller wanting a capital passes "A".
                if (!mapped.text.IsEmpty() && automation.modifiers[0] == 0 && automation.modifiers[2] == 0 &&
                    automation.modifiers[3] == 0)
                    controller.InsertText(mapped.text.View());
            }

            // Compares the identity of the global object. Null means that no page window has this
            // global any more, and the callers treat that as the caller being gone.
            ScriptWindow* WindowOfGlobal(ScriptEngine& engine, const javascript::CellRef& global) noexcept
            {
                for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                    if (window->GlobalObject() == static_cast<javascript::Object*>(global.Get()))
                        return window.Get();
                return nullptr;
            }

            // The script entry point: the first argument is the list of sources, the optional
            // second one the window to act on. A second argument that is no known window leaves
            // the caller's own page as the target.
            void PerformActionsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                ScriptWindow* caller = CurrentWindowOf(runtime);
                if (caller == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                ScriptEngine& engine = EngineOfRuntime(runtime);
                Automation* automation = AutomationOf(engine);
                if (automation == nullptr)
                    runtime->ThrowTypeError("The engine is not automated.");
                Page* target = caller->page;
                const javascript::Value& second = *context->Argument(1);
                if (context->count >= 2 && second.IsObject())
                {
                    javascript::Object* object = static_cast<javascript::Object*>(second.AsCell());
                    // A window usually reaches script as its proxy, which names the page it shows.
                    // The loop in the other branch covers the bare global object.
                    if (IsWindowProxyObject(object))
                    {
                        if (Page* shown = PageOfWindowProxy(object))
                            target = shown;
                    }
                    else
                        for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                            if (window->GlobalObject() == object)
                            {
                                target = window->page;
                                break;
                            }
                }
                *out = automation->PerformActions(*caller, target, *context->Argument(0));
            }
        }
    }

    // Gives the key and code names and the text a key types. The special keys are tried first; any
    // other code point stands for itself, so "q" gives key "q", code "KeyQ" and text "q".
    KeyForValueResult KeyForValue(core::StringView value)
    {
        using namespace automation_impl;
        KeyForValueResult result;
        uint64_t count = 0;
        const uint32_t first = FirstCodePoint(value, count);
        for (const SpecialKey& row : SpecialKeys)
            if (first >= row.first && first <= row.last)
            {
                result.key = core::String(row.keys[first - row.first]);
                result.code = core::String(row.codes[first - row.first]);
                // Only a key name of one code point is also text: 0xE024 types "*", whereas
                // "Enter" or "F1" types nothing.
                if (result.key.View().CodePointCount() == 1)
                    result.text = result.key;
                return result;
            }
        result.key = core::String(value);
        result.text = core::String(value);
        // Codes are given for the space, the digits and the basic Latin letters, where "7" gives
        // "Digit7". Others, such as "é", keep an empty code.
        if (first == ' ')
            result.code = core::String("Space");
        else if (first >= '0' && first <= '9')
            result.code = core::FormatToString("Digit{0}", value);
        else if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))
        {
            const char upper = static_cast<char>(first >= 'a' ? first - 'a' + 'A' : first);
            result.code = core::String("Key");
            // The single character has no terminating zero, so it is appended as a view with an
            // explicit end.
            result.code.AppendView(core::StringView(&upper, &upper + 1));
        }
        return result;
    }

    // The epoch is the zero point of the automation clock; StartNext measures real time from it.
    Automation::Automation(ScriptEngine& owner) : engine(owner), epoch(core::Clock::Now()) {}

    // Defined here because destroying the sources and batches needs their complete types, which
    // only this file defines.
    Automation::~Automation() = default;

    void ScriptEngine::AutomationDelete::operator()(Automation* automation) const noexcept { delete automation; }

    // Switching on twice keeps the existing object with its sources and queue. Switching off
    // destroys it, and a later switch on starts with fresh state.
    void SetEngineAutomated(ScriptEngine& engine, bool automated)
    {
        if (automated && !engine.automation)
            engine.automation = core::Ptr<Automation, ScriptEngine::AutomationDelete>(new Automation(engine));
        else if (!automated)
            engine.automation.Reset();
    }

    Automation* AutomationOf(const ScriptEngine& engine) noexcept { return engine.automation.Get(); }

    // Clears the queue without settling the promises. The busy flag must be reset with it, or
    // StartNext would not start another batch. A tick task already posted finds the queue empty
    // and returns. Sources, modifiers and clock are kept.
    void DropAutomationBatches(ScriptEngine& engine) noexcept
    {
        if (Automation* automation = engine.automation.Get())
        {
            automation->queue.Clear();
            automation->busy = false;
        }
    }

    void InstallAutomation(ScriptEngine& engine, ScriptWindow& window)
    {
        javascript::Runtime* runtime = engine.GetRuntime();
        javascript::Object* global = window.GlobalObject();
        // The hook is visible in automated engines only, so SetEngineAutomated has to come before
        // the windows are set up. Workers do not get it.
        if (!engine.automation || runtime == nullptr || global == nullptr || window.IsWorker())
            return;
        javascript::Object* hook = javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
        // Keeps the new object alive while defining its method allocates; nothing else refers to
        // it until it becomes a property of the global.
        const javascript::CellRef held(hook);
        DefineMethod(runtime, hook, "performActions", &automation_impl::PerformActionsMethod, 2);
        // Not enumerable, so the hook does not show up when a page loops over the properties of
        // its window.
        global->DefineDataProperty("__automation", javascript::Value::FromCell(hook),
                                   javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
    }

    javascript::Value Automation::PerformActions(ScriptWindow& caller, Page* target, const javascript::Value& actions)
    {
        using namespace automation_impl;
        javascript::Runtime* runtime = engine.GetRuntime();
        core::Ptr<ActionBatch> batch(new ActionBatch());
        batch->callerGlobal = javascript::CellRef(caller.GlobalObject());
        const javascript::Value proxy = engine.GetWindowProxy(target);
        batch->target = proxy.IsObject() ? proxy : javascript::Value::Null();
        batch->promise = runtime->NewPromise();
        // Taken now because the batch is moved into the queue below, while the promise is returned
        // on both paths.
        const javascript::Value result = javascript::Value::FromCell(batch->promise.Get());
        try
        {
            if (!actions.IsObject())
                Fail(core::String("The actions are not an array."));
            const uint64_t length = LengthOf(runtime, actions);
            for (uint64_t i = 0; i < length; ++i)
            {
                const javascript::Value entry = ReadIndex(runtime, actions, i);
                if (!entry.IsObject())
                    Fail(core::String("An input source is not an object."));
                const core::String typeText = ReadString(runtime, entry, "type");
                const core::String id = ReadString(runtime, entry, "id");
                uint8_t type = SourceNone;
                if (typeText.View() == core::StringView("none"))
                    type = SourceNone;
                else if (typeText.View() == core::StringView("key"))
                    type = SourceKey;
                else if (typeText.View() == core::StringView("pointer"))
                    type = SourcePointer;
                else if (typeText.View() == core::StringView("wheel"))
                    type = SourceWheel;
                else
                    Fail(core::FormatToString("The input source type {0} is not known.", typeText.View()));
                const javascript::Value parameters = Read(runtime, entry, "parameters");
                uint8_t pointerType = 1;
                if (type == SourcePointer && parameters.IsObject())
                {
                    const core::String kind = ReadString(runtime, parameters, "pointerType");
                    // A missing pointerType reads as an empty string and means a mouse.
                    if (kind.View() == core::StringView("mouse") || kind.IsEmpty())
                        pointerType = 1;
                    else if (kind.View() == core::StringView("pen"))
                        pointerType = 2;
                    else if (kind.View() == core::StringView("touch"))
                        pointerType = 3;
                    else
                        Fail(core::FormatToString("The pointer type {0} is not known.", kind.View()));
                }
                // FindInputSource.
                int64_t found = -1;
                // An id names one device for good: a known id must come with the same type, and a
                // pointer also with the same pointerType. An id first used as touch is refused
                // when it comes back as a mouse.
                for (uint64_t s = 0; s < sources.Count(); ++s)
                    if (sources[s]->id.View() == id.View())
                    {
                        if (sources[s]->type != type || (type == SourcePointer && sources[s]->pointerType != pointerType))
                            Fail(core::FormatToString("The input source {0} is of another type.", id.View()));
                        found = static_cast<int64_t>(s);
                        break;
                    }
                if (found < 0)
                {
                    core::Ptr<InputSource> made(new InputSource());
                    made->id = id;
                    made->type = type;
                    made->pointerType = type == SourcePointer ? pointerType : 1;
                    made->number = nextSourceNumber++;
                    sources.PushBack(static_cast<core::Ptr<InputSource>&&>(made));
                    found = static_cast<int64_t>(sources.Count() - 1);
                }
                const javascript::Value list = Read(runtime, entry, "actions");
                if (!list.IsObject())
                    Fail(core::String("The actions of an input source are not an array."));
                SourceActions parsed;
                parsed.source = static_cast<uint64_t>(found);
                const uint64_t count = LengthOf(runtime, list);
                for (uint64_t a = 0; a < count; ++a)
                    parsed.actions.PushBack(ParseAction(runtime, type, ReadIndex(runtime, list, a)));
                if (parsed.actions.Count() > batch->tickCount)
                    batch->tickCount = parsed.actions.Count();
                batch->lists.PushBack(static_cast<SourceActions&&>(parsed));
            }
        }
        catch (const Failure& failure)
        {
            const javascript::CellRef error =
                runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError), failure.message.View());
            // Mistakes in the list reject with a TypeError, and the batch is destroyed without
            // entering the queue. Failures while running go through Finish, which uses a plain
            // Error.
            runtime->RejectPromise(batch->promise.As<javascript::PromiseObject>(), javascript::Value::FromCell(error.Get()));
            return result;
        }
        queue.PushBack(static_cast<core::Ptr<ActionBatch>&&>(batch));
        StartNext();
        return result;
    }

    // Starts the front batch unless one is running. Called after a batch is queued and after one
    // is finished.
    void Automation::StartNext()
    {
        while (!busy && !queue.IsEmpty())
        {
            ScriptWindow* window = automation_impl::WindowOfGlobal(engine, queue[0]->callerGlobal);
            // Without the caller's window there is no realm to settle the promise in, so the batch
            // is dropped and the next one tried.
            if (window == nullptr)
            {
                queue.RemoveAt(0);
                continue;
            }
            busy = true;
            const double now =
                static_cast<double>(core::Clock::Now() - epoch) / static_cast<double>(core::Clock::Frequency) * 1000.0;
            // The clock catches up with real time but does not go back, since batches add their
            // requested durations and can be ahead of it: at clock 5000 and real time 4800 it
            // stays 5000. Time stamps and the multiple click test rely on that.
            if (now > clock)
                clock = now;
            Automation* self = this;
            // Run as a task, so performActions returns its promise to script before the first
            // input event is sent.
            engine.QueueTask(window, [self]() { self->RunTick(); });
            return;
        }
    }

    void Automation::RunTick()
    {
        using namespace automation_impl;
        if (queue.IsEmpty())
            return;
        ActionBatch* batch = queue[0].Get();
        const char* const Gone = "The browsing context of the actions is gone.";
        // Resolved anew at each call, because input can navigate or close windows between two
        // actions. Null means that the caller or the target page is gone.
        auto targetPage = [this, batch]() -> Page* {
            ScriptWindow* window = WindowOfGlobal(engine, batch->callerGlobal);
            if (window == nullptr)
                return nullptr;
            if (!batch->target.IsObject())
                return window->page;
            return PageOfWindowProxy(static_cast<javascript::Object*>(batch->target.AsCell()));
        };
        if (targetPage() == nullptr)
        {
            Finish(batch, false, Gone);
            // Finish has removed and destroyed the batch, so it must not be used from here on.
            return;
        }
        double duration = 0;
        try
        {
            for (SourceActions& list : batch->lists)
            {
                // Shorter lists sit out the remaining ticks. A batch without actions passes
                // through here once with nothing to do and resolves after an empty tick.
                if (list.actions.Count() <= batch->tick)
                    continue;
                Page* target = targetPage();
                if (target == nullptr)
                    Fail(core::String(Gone));
                // Input enters at the top page, as from a real device, even if the target is a
                // frame.
                Page* top = target->TopPage();
                engine.UpdateLayout(top);
                core::Array<Page*> frames;
                frames.PushBack(top);
                // The array grows while it is walked, so frames of any depth are reached, each
                // parent laid out before its children.
                for (uint64_t i = 0; i < frames.Count(); ++i)
                    for (Page::ChildFrame& child : frames[i]->childFrames)
                        if (child.page != nullptr)
                        {
                            engine.UpdateLayout(child.page);
                            frames.PushBack(child.page);
                        }
                InputSource& source = *sources[list.source];
                AutomationAction& action = list.actions[batch->tick];
                switch (action.kind)
                {
                case ActionKeyDown:
                case ActionKeyUp:
                    RunKey(*this, source, action, top);
                    break;
                case ActionScroll:
                    RunScroll(*this, source, action, target, top);
                    break;
                case ActionPause:
                    break;
                default:
                    RunPointer(*this, source, action, target, top);
                    break;
                }
                // A tick lasts as long as its longest action: a pause of 300 beside a move of 100
                // gives 300.
                if (action.duration > duration)
                    duration = action.duration;
                // Handlers run by the input may have cleared the queue and the batch with it, so
                // the loop goes on only while this batch is still in front.
                if (queue.IsEmpty() || queue[0].Get() != batch)
                    return;
            }
        }
        catch (const Failure& failure)
        {
            if (!queue.IsEmpty() && queue[0].Get() == batch)
                Finish(batch, false, failure.message.View());
            return;
        }
        // Advances by the requested time and not by the measured one, so time stamps in the next
        // tick follow from the script's durations however late the delayed task runs.
        clock += duration;
        batch->tick += 1;
        ScriptWindow* window = WindowOfGlobal(engine, batch->callerGlobal);
        if (window == nullptr)
        {
            Finish(batch, false, Gone);
            return;
        }
        Automation* self = this;
        // The check for the end comes after the wait, so the promise resolves only once the last
        // tick's duration has passed. The front batch is looked up again because the queue may
        // have been cleared meanwhile.
        engine.QueueDelayedTask(window, duration, [self]() {
            if (self->queue.IsEmpty())
                return;
            ActionBatch* first = self->queue[0].Get();
            if (first->tick >= first->tickCount)
                self->Finish(first, true, core::StringView());
            else
                self->RunTick();
        });
    }

    void Automation::Finish(ActionBatch* batch, bool success, core::StringView message)
    {
        ScriptWindow* window = automation_impl::WindowOfGlobal(engine, batch->callerGlobal);
        javascript::Runtime* runtime = engine.GetRuntime();
        // If the caller's window is gone the promise stays unsettled, but the batch is still
        // removed below so that the queue moves on.
        if (window != nullptr && runtime != nullptr)
        {
            // The error is created in the caller's realm, so that it is an instance of that
            // window's Error.
            javascript::RealmScope realmScope(runtime, window->realm.As<javascript::Realm>());
            javascript::PromiseObject* promise = batch->promise.As<javascript::PromiseObject>();
            if (success)
                runtime->ResolvePromise(promise, javascript::Value());
            else
            {
                const javascript::CellRef error =
                    runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::Error), message);
                runtime->RejectPromise(promise, javascript::Value::FromCell(error.Get()));
            }
        }
        // The batch is searched for by identity, so a queue that no longer holds it is left as it
        // is. Removing it destroys it.
        for (uint64_t i = 0; i < queue.Count(); ++i)
            if (queue[i].Get() == batch)
            {
                queue.RemoveAt(i);
                break;
            }
        // Must be cleared before StartNext, which does nothing while a batch counts as running.
        busy = false;
        StartNext();
    }
}
