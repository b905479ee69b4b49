/*
 * Supplies script-visible getters and init methods for the DOM event interfaces and places them on
 * one window's prototypes. InstallEventInterfaceMembers hands tables of callbacks to
 * DefineEventMembers; when script later uses a member, its callback gets the receiver's
 * EventRecord, mostly through UnwrapEvent, and reads or changes its fields. The init methods store
 * their own fields only after InitializeEvent has returned true. Some record fields, payload above
 * all, serve several interfaces, so their meaning depends on the record's kind.
 * RemoveInsecureMembers works the other way: it deletes members that are already defined, so it
 * has to run after whatever defines them.
 */
#include "browser/scripting/events/EventInterfaces.h"

#include "browser/Page.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/storage/FileSystemSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/dom/Node.h"
#include "browser/dom/ShadowRoot.h"
#include "javascript/builtins/IterationProtocol.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/storage/StorageBindings.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <initializer_list>

namespace browser::scripting
{
    namespace
    {
        // Passed to InterfacePrototype as the id of Document. RemoveInsecureMembers has its own
        // constant with the same value, so a renumbering has to reach both.
        constexpr uint32_t CreateEventDocumentId = 12;
        // Enumerable makes the accessors show up in for-in loops, and Configurable lets page
        // script redefine or delete them, as Web IDL attributes behave.
        constexpr uint8_t EventMemberAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Replaces a value held in a record. The old value is moved to a local whose destructor
        // runs on return, so it is let go only after the field already holds the new one.
        void StoreMemberValue(javascript::Value& field, const javascript::Value& value)
        {
            javascript::Value old(static_cast<javascript::Value&&>(field));
            field = value;
        }

        // Returns a record field that is already a script value, with no conversion. Kind has to
        // suit the prototype the getter is installed on, because the receiver is unwrapped against
        // it. The field is a template argument, so each use becomes a plain function that can
        // serve as a native callback.
        template <uint8_t Kind, javascript::Value EventRecord::*Field>
        void EventStoredGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = UnwrapEvent(*context, Kind).*Field;
        }

        template <uint8_t Kind, bool EventRecord::*Field>
        void EventFlagGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapEvent(*context, Kind).*Field);
        }

        // T is the field's exact type, since a pointer to member does not convert between number
        // types. The value is widened to double, the form script numbers take, so a uint16_t close
        // code of 1000 reads as 1000.
        template <uint8_t Kind, typename T, T EventRecord::*Field>
        void EventNumberGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(static_cast<double>(UnwrapEvent(*context, Kind).*Field));
        }

        template <uint8_t Kind>
        void EventNullGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The record is not needed here, but the receiver must still be unwrapped so that a
            // wrong one is treated as it is for the other getters instead of quietly reading as
            // null.
            UnwrapEvent(*context, Kind);
            *out = javascript::Value::Null();
        }

        template <uint8_t Kind>
        void EventFalseGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its handling of the receiver only; the answer does not depend on the
            // record.
            UnwrapEvent(*context, Kind);
            *out = javascript::Value::Boolean(false);
        }

        // The kinds whose record carries a mouse button. WhichGetter relies on this list, so a
        // further kind derived from MouseEvent has to be added here, or its which would come from
        // the stored field instead of the button.
        bool IsMouseEventKind(uint8_t kind) noexcept
        {
            return kind == EventKind::MouseEvent || kind == EventKind::WheelEvent || kind == EventKind::PointerEvent ||
                   kind == EventKind::DragEvent;
        }

        // ---- UIEvent

        void WhichGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Unwrapping as UIEvent also admits the kinds derived from it, which is why the
            // record's own kind is examined next.
            const EventRecord& record = UnwrapEvent(*context, EventKind::UIEvent);
            // The result is the button number plus one, computed in 16 bits so that "no button"
            // wraps to zero: button 0 gives 1, button 2 gives 3, and button -1 becomes 65535, then
            // 65536, which is cut to 0. For keys a non-zero charCode wins over keyCode, so
            // charCode 97 reads as 97, while charCode 0 with keyCode 13 reads as 13.
            if (IsMouseEventKind(record.kind))
                *out = javascript::Value::Number(static_cast<uint16_t>(static_cast<uint16_t>(record.button) + 1));
            else if (record.kind == EventKind::KeyboardEvent)
                *out = javascript::Value::Number(record.charCode != 0 ? record.charCode : record.keyCode);
            else
                *out = javascript::Value::Number(record.which);
        }

        // Converts type, view and detail into locals before touching the record. Conversions can
        // run page script through toString or valueOf and can throw, and in that case the event
        // keeps its earlier state.
        void InitUIEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::UIEvent);
            // Only the type is required; the remaining parameters are optional and go through the
            // same conversions when left out.
            CheckArgumentCount(*context, 1, "initUIEvent", "UIEvent");
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value type(javascript::ToString(runtime, *context->Argument(0)));
            const javascript::Value view = ToViewWindow(*context, *context->Argument(3));
            const int32_t detail = javascript::ToInt32(javascript::ToNumber(runtime, *context->Argument(4)));
            // A false result means the event was not initialized, and then view and detail must
            // stay as they were too.
            if (!InitializeEvent(record, runtime, type, *context->Argument(1), *context->Argument(2)))
                return;
            StoreMemberValue(record.view, view);
            record.detail = detail;
        }

        // ---- MouseEvent

        // The offset point is measured from the padding edge of the event's node's box and the
        // layer point from its nearest positioned box; without a node or a box both are the page
        // point. The first measurement against the offset node is kept in the record.
        void MouseEventOffset(javascript::Value* out, javascript::CallContext* context, bool vertical, bool layer)
        {
            // Not const, because the first successful measurement is written back into the record.
            EventRecord& record = UnwrapEvent(*context, EventKind::MouseEvent);
            const core::Vector2<float> page{static_cast<float>(record.pageX), static_cast<float>(record.pageY)};
            core::Vector2<float> offset = page;
            core::Vector2<float> layerPoint = page;
            // Checks for a node wrapper before the cast, since a target can be another kind of
            // object, such as a window. Those give a null node.
            const auto nodeOf = [](const javascript::Value& value) -> dom::Node* {
                return IsNodeWrapper(value) ? static_cast<NodeWrapper*>(value.AsCell())->node : nullptr;
            };
            // Three sources are tried in order: the kept measurement, a measurement against
            // offsetTarget, and, only when there is no offsetTarget, one against the current
            // target during dispatch. If none applies or the measurement fails, both points remain
            // the page point they were set to above.
            if (record.offsetsComputed)
            {
                offset = {static_cast<float>(record.offsetX), static_cast<float>(record.offsetY)};
                layerPoint = {static_cast<float>(record.layerX), static_cast<float>(record.layerY)};
            }
            else if (record.offsetTarget.IsObject())
            {
                // The engine may be null and the measurement may report failure. Results go into
                // separate variables and are copied only on success, so a failed attempt cannot
                // disturb the fallback values.
                ScriptEngine* engine = ScriptEngineOf(*context);
                core::Vector2<float> measured;
                core::Vector2<float> measuredLayer;
                if (engine != nullptr && engine->EventTargetOffsets(nodeOf(record.offsetTarget), page, measured, measuredLayer))
                {
                    offset = measured;
                    layerPoint = measuredLayer;
                    // The offset and layer points are kept together, so reading any one of the
                    // four members settles all four. Later reads agree with each other even if the
                    // page's layout has changed in between.
                    record.offsetX = offset.x;
                    record.offsetY = offset.y;
                    record.layerX = layerPoint.x;
                    record.layerY = layerPoint.y;
                    record.offsetsComputed = true;
                }
            }
            else if (record.dispatching)
            {
                // This result is not kept. Each read during dispatch measures again, and once
                // dispatching has ended such an event falls back to the page point.
                ScriptEngine* engine = ScriptEngineOf(*context);
                core::Vector2<float> measured;
                core::Vector2<float> measuredLayer;
                if (engine != nullptr && engine->EventTargetOffsets(nodeOf(record.target), page, measured, measuredLayer))
                {
                    offset = measured;
                    layerPoint = measuredLayer;
                }
            }
            if (layer)
            {
                // Layer coordinates are whole numbers, cut towards zero: 12.7 gives 12 and -3.5
                // gives -3. Offset coordinates keep their fraction.
                const float chosen = vertical ? layerPoint.y : layerPoint.x;
                *out = javascript::Value::Number(javascript::ToInt32(static_cast<double>(chosen)));
                return;
            }
            // The page point was narrowed to float for measuring. When the offset equals it, the
            // record's own page value is returned, so a coordinate such as 0.1 does not come back
            // with float rounding in its later digits.
            const bool unchanged = offset.x == page.x && offset.y == page.y;
            if (unchanged)
                *out = javascript::Value::Number(vertical ? record.pageY : record.pageX);
            else
                *out = javascript::Value::Number(static_cast<double>(vertical ? offset.y : offset.x));
        }

        void OffsetXGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventOffset(out, context, false, false); }
        void OffsetYGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventOffset(out, context, true, false); }
        void LayerXGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventOffset(out, context, false, true); }
        void LayerYGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventOffset(out, context, true, true); }

        // Computes fromElement and toElement from target and relatedTarget. Which of the two is
        // "from" depends on whether the event reports leaving or entering an element.
        void MouseEventFromToElement(javascript::Value* out, javascript::CallContext* context, bool from)
        {
            const EventRecord& record = UnwrapEvent(*context, EventKind::MouseEvent);
            *out = javascript::Value::Null();
            // Pointer events inherit these members from MouseEvent but read as null, whatever
            // targets they carry.
            if (record.kind == EventKind::PointerEvent)
                return;
            bool outType = false;
            // The type might not be a string yet, in which case the event counts as not leaving.
            if (record.type.IsString())
            {
                const core::String type = record.type.AsString()->ToUtf8();
                outType = type.View() == core::StringView("mouseout") || type.View() == core::StringView("mouseleave");
            }
            // For mouseout, fromElement compares true with true and gives target, while toElement
            // gives relatedTarget. For mouseover outType is false, so the two swap: fromElement
            // gives relatedTarget and toElement gives target. Every other type, click for
            // instance, follows the mouseover case.
            const javascript::Value& chosen = (from == outType) ? record.target : record.relatedTarget;
            if (chosen.IsObject())
                *out = chosen;
        }

        void FromElementGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventFromToElement(out, context, true); }
        void ToElementGetter(javascript::Value* out, javascript::CallContext* context) { MouseEventFromToElement(out, context, false); }

        // A name's position is its bit number in the record's modifierState, so the order is part
        // of the data format. Inserting or sorting entries would make stored states answer for the
        // wrong key. The loop in GetModifierState has the length 10 written out and must grow with
        // this list.
        constexpr const char* ModifierKeyNames[] = {"AltGraph", "CapsLock", "Fn",    "FnLock", "Hyper",
                                                "NumLock",  "ScrollLock", "Super", "Symbol", "SymbolLock"};

        // Shared by the mouse and keyboard interfaces; kind selects the receiver check and
        // interfaceName the wording of the argument error. Four modifiers have flags of their own,
        // the others are bits. Names are compared exactly, so "shift" or an unknown name gives
        // false.
        void GetModifierState(javascript::Value* out, javascript::CallContext* context, uint8_t kind,
                              const char* interfaceName)
        {
            const EventRecord& record = UnwrapEvent(*context, kind);
            CheckArgumentCount(*context, 1, "getModifierState", interfaceName);
            const core::String key = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            const core::StringView name = key.View();
            bool state = false;
            if (name == core::StringView("Control"))
                state = record.ctrlKey;
            else if (name == core::StringView("Shift"))
                state = record.shiftKey;
            else if (name == core::StringView("Alt"))
                state = record.altKey;
            else if (name == core::StringView("Meta"))
                state = record.metaKey;
            else
                for (uint32_t bit = 0; bit < 10; ++bit)
                    if (name == core::StringView(ModifierKeyNames[bit]))
                        state = (record.modifierState >> bit) & 1;
            *out = javascript::Value::Boolean(state);
        }

        void MouseGetModifierState(javascript::Value* out, javascript::CallContext* context)
        {
            GetModifierState(out, context, EventKind::MouseEvent, "MouseEvent");
        }

        void KeyboardGetModifierState(javascript::Value* out, javascript::CallContext* context)
        {
            GetModifierState(out, context, EventKind::KeyboardEvent, "KeyboardEvent");
        }

        // Unlike initUIEvent, this initializes the event first and converts the remaining
        // arguments afterwards, so when InitializeEvent returns false, arguments 3 to 14 are not
        // converted at all and their toString or valueOf never run.
        void InitMouseEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::MouseEvent);
            CheckArgumentCount(*context, 1, "initMouseEvent", "MouseEvent");
            javascript::Runtime* runtime = context->runtime;
            if (!InitializeEvent(record, runtime, *context->Argument(0), *context->Argument(1), *context->Argument(2)))
                return;
            StoreMemberValue(record.view, ToViewWindow(*context, *context->Argument(3)));
            // Pairs each field with an argument by position: entry i takes argument 4 + i, so
            // detail comes from 4, screenX from 5 and clientY from 8. The order here must
            // therefore follow the method's parameter list. Each value goes through ToInt32, so
            // 3.9 is stored as 3 and a missing argument, which converts to NaN, as 0.
            double EventRecord::*const whole[] = {&EventRecord::detail, &EventRecord::screenX, &EventRecord::screenY,
                                                  &EventRecord::clientX, &EventRecord::clientY};
            for (uint32_t i = 0; i < 5; ++i)
                record.*whole[i] = javascript::ToInt32(javascript::ToNumber(runtime, *context->Argument(4 + i)));
            // The method has no page coordinates among its parameters, so they are taken from the
            // client ones. This has to follow the loop that sets clientX and clientY.
            record.pageX = record.clientX;
            record.pageY = record.clientY;
            // The parameters run ctrl, alt, shift, meta, with alt before shift; the assignments
            // follow that order.
            record.ctrlKey = javascript::ToBoolean(*context->Argument(9));
            record.altKey = javascript::ToBoolean(*context->Argument(10));
            record.shiftKey = javascript::ToBoolean(*context->Argument(11));
            record.metaKey = javascript::ToBoolean(*context->Argument(12));
            // Keeps the low 16 bits and reads them as signed: 65535 becomes -1, which which then
            // reports as 0, and 65538 becomes 2.
            record.button = static_cast<int16_t>(
                static_cast<uint16_t>(javascript::ToUint32(javascript::ToNumber(runtime, *context->Argument(13)))));
            StoreMemberValue(record.relatedTarget, ToRelatedTarget(*context, *context->Argument(14)));
        }

        // ---- KeyboardEvent, InputEvent, CompositionEvent and TextEvent

        void InitKeyboardEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::KeyboardEvent);
            CheckArgumentCount(*context, 1, "initKeyboardEvent", "KeyboardEvent");
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value type(javascript::ToString(runtime, *context->Argument(0)));
            const javascript::Value view = ToViewWindow(*context, *context->Argument(3));
            const javascript::Value& keyArgument = *context->Argument(4);
            // A key left out becomes the empty string, where a plain ToString would give the text
            // "undefined". An explicit null is still converted and gives "null".
            const javascript::Value key = keyArgument.IsUndefined()
                                              ? StringValue(runtime, core::StringView())
                                              : javascript::Value(javascript::ToString(runtime, keyArgument));
            const uint32_t location =
                static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, *context->Argument(5))));
            if (!InitializeEvent(record, runtime, type, *context->Argument(1), *context->Argument(2)))
                return;
            StoreMemberValue(record.view, view);
            StoreMemberValue(record.key, key);
            record.location = location;
            // ToBoolean runs no script and cannot throw, so these four can be converted after the
            // record has begun to change.
            record.ctrlKey = javascript::ToBoolean(*context->Argument(6));
            record.altKey = javascript::ToBoolean(*context->Argument(7));
            record.shiftKey = javascript::ToBoolean(*context->Argument(8));
            record.metaKey = javascript::ToBoolean(*context->Argument(9));
        }

        void GetTargetRangesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapEvent(*context, EventKind::InputEvent);
            *out = javascript::Value::FromCell(context->runtime->NewArray().Get());
        }

        // The common body of initCompositionEvent and initTextEvent, which differ only in receiver
        // kind, error wording and the data used when that argument is undefined. Conversions come
        // before InitializeEvent, so a throwing one leaves the record unchanged.
        void InitCompositionOrTextEvent(javascript::CallContext* context, uint8_t kind, const char* method,
                                        const char* interfaceName, const char* defaultData)
        {
            EventRecord& record = UnwrapEvent(*context, kind);
            CheckArgumentCount(*context, 1, method, interfaceName);
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value type(javascript::ToString(runtime, *context->Argument(0)));
            const javascript::Value view = ToViewWindow(*context, *context->Argument(3));
            const javascript::Value& dataArgument = *context->Argument(4);
            const javascript::Value data = dataArgument.IsUndefined()
                                               ? StringValue(runtime, defaultData)
                                               : javascript::Value(javascript::ToString(runtime, dataArgument));
            if (!InitializeEvent(record, runtime, type, *context->Argument(1), *context->Argument(2)))
                return;
            StoreMemberValue(record.view, view);
            StoreMemberValue(record.data, data);
        }

        void InitCompositionEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            InitCompositionOrTextEvent(context, EventKind::CompositionEvent, "initCompositionEvent", "CompositionEvent", "");
        }

        void InitTextEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            // The default is the literal word, so leaving data out gives the same text as
            // converting undefined to a string.
            InitCompositionOrTextEvent(context, EventKind::TextEvent, "initTextEvent", "TextEvent", "undefined");
        }

        // ---- the interfaces that derive from Event directly

        void InitCustomEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::CustomEvent);
            CheckArgumentCount(*context, 1, "initCustomEvent", "CustomEvent");
            // The type is passed on unconverted, unlike in the methods that convert it themselves,
            // because no other argument here needs converting before the event is initialized.
            if (!InitializeEvent(record, context->runtime, *context->Argument(0), *context->Argument(1),
                                 *context->Argument(2)))
                return;
            const javascript::Value& detail = *context->Argument(3);
            // The detail is kept as given, without conversion, except that undefined is stored as
            // null. For CustomEvent the shared payload field holds this detail.
            StoreMemberValue(record.payload, detail.IsUndefined() ? javascript::Value::Null() : detail);
        }

        void BeforeUnloadReturnValueSetter(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::BeforeUnloadEvent);
            // The string conversion finishes before StoreMemberValue is entered, so if it throws,
            // the earlier returnValue remains. Any value is accepted as text: null is stored as
            // "null" and 0 as "0".
            StoreMemberValue(record.returnValue, javascript::Value(javascript::ToString(context->runtime, *context->Argument(0))));
        }

        // The host of a shadow root, else null.
        dom::Element* ShadowHostOf(const dom::Node* root) noexcept
        {
            // Shadow roots share their node type with ordinary document fragments, so the type
            // alone does not settle it.
            if (root->nodeType != dom::FragmentNodeType)
                return nullptr;
            dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host;
            // The link has to hold in both directions. A fragment that has a host but is not that
            // host's shadowRoot yields null, so callers do not step out of it as if it were a
            // shadow tree.
            return host != nullptr && static_cast<const dom::Node*>(host->shadowRoot.Get()) == root ? host : nullptr;
        }

        // ToggleEvent's and CommandEvent's source, retargeted against the current target: a node
        // inside a shadow tree the current target is not in reads as that tree's host.
        void EventSourceGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Two kinds share this getter, and UnwrapEvent takes a single one, so the receiver is
            // checked by hand. The throw must not return, since event is dereferenced straight
            // after it.
            EventObject* event = AsEventObject(*context->thisValue);
            if (event == nullptr ||
                (event->record.kind != EventKind::ToggleEvent && event->record.kind != EventKind::CommandEvent))
                context->runtime->ThrowTypeError("Illegal invocation");
            const EventRecord& record = event->record;
            dom::Node* source = NodeOfValue(record.messageSource);
            if (source == nullptr)
            {
                *out = javascript::Value::Null();
                return;
            }
            // May be null, for instance when the event has no current target. The inner walk then
            // finds nothing, and the source is moved out through every enclosing shadow tree.
            dom::Node* reference = NodeOfValue(record.currentTarget);
            dom::Node* candidate = source;
            // Each round either stops or moves the candidate out of one shadow tree, so the loop
            // ends at the latest in a tree that has no host. Example: the source sits in the
            // shadow tree of element H and the current target is the document. The first round
            // does not find the document inside that tree and moves to H; the second finds that
            // H's root has no host and stops with H.
            for (;;)
            {
                const dom::Node* root = dom::RootOf(candidate);
                dom::Element* host = ShadowHostOf(root);
                if (host == nullptr)
                    break;
                bool inside = false;
                // Climbs from the current target by parent, and from a shadow root to its host.
                // Crossing hosts makes a current target in a nested shadow tree count as inside
                // the outer one, so the source stays visible to it.
                for (const dom::Node* walk = reference; walk != nullptr && !inside;)
                {
                    if (walk == root)
                        inside = true;
                    else if (walk->parent != nullptr)
                        walk = walk->parent;
                    else
                        walk = ShadowHostOf(walk);
                }
                if (inside)
                    break;
                candidate = host;
            }
            *out = candidate == source ? record.messageSource : EngineOfRuntime(context->runtime).GetWrapper(candidate);
        }

        // MessageEvent's initMessageEvent converts every argument first, even while dispatching.
        void InitMessageEventMethod(javascript::Value*, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::MessageEvent);
            CheckArgumentCount(*context, 1, "initMessageEvent", "MessageEvent");
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value type(javascript::ToString(runtime, *context->Argument(0)));
            const javascript::Value bubbles = javascript::Value::Boolean(javascript::ToBoolean(*context->Argument(1)));
            const javascript::Value cancelable = javascript::Value::Boolean(javascript::ToBoolean(*context->Argument(2)));
            const javascript::Value& dataArgument = *context->Argument(3);
            // Data is kept as the script value it is, without conversion; only undefined is
            // replaced, by null.
            const javascript::Value data = dataArgument.IsUndefined() ? javascript::Value::Null() : dataArgument;
            const javascript::Value& originArgument = *context->Argument(4);
            // The origin passes through UTF-8 and back into a new string, while lastEventId below
            // keeps the string that ToString produced.
            const javascript::Value origin =
                originArgument.IsUndefined()
                    ? StringValue(runtime, core::StringView())
                    : StringValue(runtime, javascript::ToString(runtime, originArgument)->ToUtf8().View());
            const javascript::Value& idArgument = *context->Argument(5);
            const javascript::Value lastEventId = idArgument.IsUndefined()
                                                      ? StringValue(runtime, core::StringView())
                                                      : javascript::Value(javascript::ToString(runtime, idArgument));
            const javascript::Value& source = *context->Argument(6);
            // Null and undefined both mean no source. Anything else must be a message port or a
            // window, and is checked here, before InitializeEvent, so that a bad source throws
            // with the event unchanged.
            if (!source.IsNullish())
            {
                // The cell kind is tested before the cast, because a value can count as an object
                // while its cell is of another kind. Those end as null and are refused below.
                javascript::Object* object = source.IsObject() && source.AsCell()->GetCellKind() == javascript::CellKind::Object
                                                 ? static_cast<javascript::Object*>(source.AsCell())
                                                 : nullptr;
                // A window can arrive as its proxy or as an object that the engine's FindWindow
                // recognises; either is accepted. The message counts parameters from one, so
                // Argument(6) is its parameter 7.
                if (object == nullptr || (!IsMessagePort(object) && !IsWindowProxyObject(object) &&
                                          EngineOfRuntime(runtime).FindWindow(object) == nullptr))
                    runtime->ThrowTypeError("Failed to execute 'initMessageEvent' on 'MessageEvent': parameter 7 is not "
                                            "of type '(MessagePort or ServiceWorker or Window)'.");
            }
            const javascript::Value& portsArgument = *context->Argument(7);
            // Leaving ports out gives an empty frozen array. Null is not treated as left out: it
            // goes to ToMessagePortArray, which throws a TypeError for it.
            const javascript::Value portArray =
                portsArgument.IsUndefined()
                    ? MakeFrozenArray(runtime, core::Array<javascript::Value>())
                    : ToMessagePortArray(*context, portsArgument, "Failed to execute 'initMessageEvent' on 'MessageEvent'");
            if (!InitializeEvent(record, runtime, type, bubbles, cancelable))
                return;
            // Everything was converted above, so these stores run no conversion that could fail
            // halfway and leave the message fields partly changed.
            StoreMemberValue(record.data, data);
            StoreMemberValue(record.messageOrigin, origin);
            StoreMemberValue(record.lastEventId, lastEventId);
            StoreMemberValue(record.messageSource, source.IsUndefined() ? javascript::Value::Null() : source);
            StoreMemberValue(record.messagePorts, portArray);
        }

        // Creates the empty array on first read and stores it in payload, so repeated reads return
        // the same object and comparing fontfaces with itself holds in script.
        void FontFacesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            EventRecord& record = UnwrapEvent(*context, EventKind::FontFaceSetLoadEvent);
            if (record.payload.IsNullish())
                StoreMemberValue(record.payload, MakeFrozenArray(context->runtime, core::Array<javascript::Value>()));
            *out = record.payload;
        }

        void TrackGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, EventKind::TrackEvent);
            *out = record.payload.IsObject() ? record.payload : javascript::Value::Null();
        }

        // ---- drag data: the DataTransfer a DragEvent was made with, or null.
        void DragDataTransferGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, EventKind::DragEvent);
            *out = record.payload.IsObject() ? record.payload : javascript::Value::Null();
        }

        // ---- Document's createEvent

        struct CreateEventName
        {
            const char* name;
            uint8_t kind;
        };

        // Names must be lower case, because the argument is lowered before it is compared, and at
        // most 23 characters long to pass the length test in CreateEventMethod. The longest now,
        // "beforeunloadevent", has 17. An interface not listed, such as WheelEvent, cannot be made
        // this way and ends in NotSupportedError.
        constexpr CreateEventName CreateEventNames[] = {
            {"event", EventKind::Event},
            {"events", EventKind::Event},
            {"htmlevents", EventKind::Event},
            {"svgevents", EventKind::Event},
            {"uievent", EventKind::UIEvent},
            {"uievents", EventKind::UIEvent},
            {"mouseevent", EventKind::MouseEvent},
            {"mouseevents", EventKind::MouseEvent},
            {"focusevent", EventKind::FocusEvent},
            {"hashchangeevent", EventKind::HashChangeEvent},
            {"customevent", EventKind::CustomEvent},
            {"keyboardevent", EventKind::KeyboardEvent},
            {"messageevent", EventKind::MessageEvent},
            {"compositionevent", EventKind::CompositionEvent},
            {"textevent", EventKind::TextEvent},
            {"storageevent", EventKind::StorageEvent},
            {"beforeunloadevent", EventKind::BeforeUnloadEvent},
        };

        void CreateEventMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // Gives "Failed to execute 'createEvent' on 'Document': 1 argument required, but only
            // 0 present."
            if (context->count < 1)
                runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': {2} {3} required, but "
                                                             "only {4} present.",
                                                             "createEvent", "Document", 1, "argument", 0)
                                            .View());
            const core::String name = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
            // The names are ASCII, so longer or non-ASCII texts match nothing.
            char buffer[24] = {};
            const core::StringView text = name.View();
            // Guards the copy below: a text of 24 bytes or more is never written to the buffer.
            // For such a text the lowered view is empty and the comparison is skipped, so it goes
            // on to the exception.
            bool fits = text.Length() < sizeof buffer;
            for (uint64_t i = 0; fits && i < text.Length(); ++i)
            {
                const char c = text.Data()[i];
                // Lowers only A to Z and does not depend on the locale, so "MouseEvents" becomes
                // "mouseevents" and finds MouseEvent.
                buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            const core::StringView lowered = core::StringView::FromPointerAndLength(buffer, fits ? text.Length() : 0);
            for (const CreateEventName& entry : CreateEventNames)
                if (fits && lowered == core::StringView(entry.name))
                {
                    // Looked up only after a name has matched, so an unsupported name is reported
                    // as such without needing a current window.
                    ScriptWindow& window = CurrentWindowOrThrow(*context);
                    *out = EngineOfRuntime(runtime).MakeEventObject(window, entry.kind, core::StringView(), false, false);
                    // The event starts with an empty type, not bubbling and not cancelable, and is
                    // waiting for an init method. Clearing the flag marks that state; it has to be
                    // done after MakeEventObject, on the finished object.
                    AsEventObject(*out)->record.initialized = false;
                    return;
                }
            ThrowDOMException(runtime, "NotSupportedError",
                              "Failed to execute 'createEvent' on 'Document': The provided event type is invalid.");
        }

        // One accessor of a prototype. A row without a setter keeps the null default, which makes
        // the attribute read-only.
        struct EventMemberRow
        {
            const char* name;
            javascript::NativeCallback getter;
            javascript::NativeCallback setter = nullptr;
        };

        // One method of a prototype; length is what script sees as the function's length, the
        // number of required arguments.
        struct EventMethodRow
        {
            const char* name;
            javascript::NativeCallback callback;
            int32_t length;
        };

        // Adds rows to a prototype and leaves its other properties alone, so it can be called more
        // than once for one interface, as is done for UIEvent.
        void DefineEventMembers(javascript::Runtime* runtime, javascript::Object* prototype, std::initializer_list<EventMemberRow> members,
                           std::initializer_list<EventMethodRow> methods = {})
        {
            // An interface may have no prototype in this window; its rows are then skipped and
            // installation goes on with the next interface.
            if (prototype == nullptr)
                return;
            for (const EventMemberRow& member : members)
                runtime->DefineNativeAccessor(prototype, member.name, member.getter, member.setter, EventMemberAttributes, nullptr);
            for (const EventMethodRow& method : methods)
                DefineMethod(runtime, prototype, method.name, method.callback, method.length);
        }
    }

    // Turns an iterable script object into a frozen array of message ports, keeping order and
    // repeated entries. Anything unsuitable throws a TypeError that begins with prefix, so callers
    // can name their own method. Iterating runs page script, so callers should do this before
    // changing state of their own.
    javascript::Value ToMessagePortArray(const javascript::CallContext& context, const javascript::Value& value,
                                         core::StringView prefix)
    {
        javascript::Runtime* runtime = context.runtime;
        javascript::Value method;
        // Only objects are looked at, so a string is refused even though strings are iterable. The
        // iterator method is fetched once here and reused below; page script can observe each
        // lookup.
        if (value.IsObject())
            method = javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
        if (!value.IsObject() || method.IsUndefined())
            runtime->ThrowTypeError(
                core::FormatToString("{0}: The provided value cannot be converted to a sequence.", prefix).View());
        core::Array<javascript::Value> ports;
        javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
        javascript::Value item;
        while (javascript::IteratorStepValue(runtime, iterator, item))
        {
            // The cell kind test has to come before the cast, and IsMessagePort is reached only
            // with a real object. The first unsuitable item ends the conversion, and the ports
            // gathered so far are dropped.
            if (!item.IsObject() || item.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                !IsMessagePort(static_cast<javascript::Object*>(item.AsCell())))
                runtime->ThrowTypeError(core::FormatToString("{0}: Failed to convert value to 'MessagePort'.", prefix).View());
            ports.PushBack(item);
        }
        return MakeFrozenArray(runtime, ports);
    }

    // Installs the members on the prototypes belonging to this window. In each row the kind given
    // to a getter template has to match the prototype it is put on, or the getter would check its
    // receiver against the wrong interface.
    void InstallEventInterfaceMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        auto prototypeOf = [&window](uint8_t kind) { return InterfacePrototype(window, EventInterfaceId(kind)); };
        using namespace EventKind;
        DefineEventMembers(runtime, prototypeOf(UIEvent), {}, {{"initUIEvent", &InitUIEventMethod, 1}});
        DefineEventMembers(runtime, prototypeOf(UIEvent), {{"which", &WhichGetter}});
        DefineEventMembers(runtime, prototypeOf(MouseEvent),
                      {{"offsetX", &OffsetXGetter},
                       {"offsetY", &OffsetYGetter},
                       {"layerX", &LayerXGetter},
                       {"layerY", &LayerYGetter},
                       {"fromElement", &FromElementGetter},
                       {"toElement", &ToElementGetter}},
                      {{"getModifierState", &MouseGetModifierState, 1}, {"initMouseEvent", &InitMouseEventMethod, 1}});
        DefineEventMembers(runtime, prototypeOf(DragEvent), {{"dataTransfer", &DragDataTransferGetter}});
        DefineEventMembers(runtime, prototypeOf(WheelEvent), {{"momentum", &EventFlagGetter<WheelEvent, &EventRecord::momentum>}});
        DefineEventMembers(runtime, prototypeOf(KeyboardEvent), {},
                      {{"getModifierState", &KeyboardGetModifierState, 1},
                       {"initKeyboardEvent", &InitKeyboardEventMethod, 1}});
        // An InputEvent's dataTransfer is always null here, and getTargetRanges always returns an
        // empty array.
        DefineEventMembers(runtime, prototypeOf(InputEvent), {{"dataTransfer", &EventNullGetter<InputEvent>}},
                      {{"getTargetRanges", &GetTargetRangesMethod, 0}});
        DefineEventMembers(runtime, prototypeOf(CompositionEvent), {{"data", &EventStoredGetter<CompositionEvent, &EventRecord::data>}},
                      {{"initCompositionEvent", &InitCompositionEventMethod, 1}});
        DefineEventMembers(runtime, prototypeOf(TextEvent), {{"data", &EventStoredGetter<TextEvent, &EventRecord::data>}},
                      {{"initTextEvent", &InitTextEventMethod, 1}});
        // oldValue and newValue are shared fields: here they hold the two states, for
        // MediaQueryListEvent newValue holds the media text, and for TaskPriorityChangeEvent
        // oldValue holds the previous priority.
        DefineEventMembers(runtime, prototypeOf(ToggleEvent),
                      {{"oldState", &EventStoredGetter<ToggleEvent, &EventRecord::oldValue>},
                       {"newState", &EventStoredGetter<ToggleEvent, &EventRecord::newValue>},
                       {"source", &EventSourceGetter}});
        DefineEventMembers(runtime, prototypeOf(MediaQueryListEvent),
                      {{"media", &EventStoredGetter<MediaQueryListEvent, &EventRecord::newValue>},
                       {"matches", &EventFlagGetter<MediaQueryListEvent, &EventRecord::matches>}});
        DefineEventMembers(runtime, prototypeOf(CommandEvent),
                      {{"command", &EventStoredGetter<CommandEvent, &EventRecord::data>}, {"source", &EventSourceGetter}});
        DefineEventMembers(runtime, prototypeOf(CloseEvent),
                      {{"wasClean", &EventFlagGetter<CloseEvent, &EventRecord::wasClean>},
                       {"code", &EventNumberGetter<CloseEvent, uint16_t, &EventRecord::closeCode>},
                       {"reason", &EventStoredGetter<CloseEvent, &EventRecord::closeReason>}});
        // The only row in this function with a setter; all the other attributes are read-only.
        DefineEventMembers(runtime, prototypeOf(BeforeUnloadEvent),
                      {{"returnValue", &EventStoredGetter<BeforeUnloadEvent, &EventRecord::returnValue>, &BeforeUnloadReturnValueSetter}});
        DefineEventMembers(runtime, prototypeOf(PopStateEvent),
                      {{"state", &EventStoredGetter<PopStateEvent, &EventRecord::payload>},
                       {"hasUAVisualTransition", &EventFalseGetter<PopStateEvent>}});
        DefineEventMembers(runtime, prototypeOf(ProgressEvent),
                      {{"lengthComputable", &EventFlagGetter<ProgressEvent, &EventRecord::lengthComputable>},
                       {"loaded", &EventNumberGetter<ProgressEvent, double, &EventRecord::loaded>},
                       {"total", &EventNumberGetter<ProgressEvent, double, &EventRecord::total>}});
        // oldVersion is a plain number, while newVersion is stored as a script value because
        // IndexedDB reports it as null when a database is being deleted.
        DefineEventMembers(runtime, prototypeOf(IDBVersionChangeEvent),
                      {{"oldVersion", &EventNumberGetter<IDBVersionChangeEvent, double, &EventRecord::oldVersion>},
                       {"newVersion", &EventStoredGetter<IDBVersionChangeEvent, &EventRecord::newVersion>}});
        DefineEventMembers(runtime, prototypeOf(TaskPriorityChangeEvent),
                           {{"previousPriority", &EventStoredGetter<TaskPriorityChangeEvent, &EventRecord::oldValue>}});
        DefineEventMembers(runtime, prototypeOf(WebGLContextEvent),
                           {{"statusMessage", &EventStoredGetter<WebGLContextEvent, &EventRecord::statusMessage>}});
        DefineEventMembers(runtime, prototypeOf(FontFaceSetLoadEvent), {{"fontfaces", &FontFacesGetter}});
        DefineEventMembers(runtime, prototypeOf(TrackEvent), {{"track", &TrackGetter}});
        DefineEventMembers(runtime, prototypeOf(CustomEvent), {}, {{"initCustomEvent", &InitCustomEventMethod, 1}});
        DefineEventMembers(runtime, prototypeOf(MessageEvent), {}, {{"initMessageEvent", &InitMessageEventMethod, 1}});
        // createEvent examines no receiver: it always makes the event in the calling window.
        DefineEventMembers(runtime, InterfacePrototype(window, CreateEventDocumentId), {}, {{"createEvent", &CreateEventMethod, 1}});
    }

    // Takes features meant for secure contexts away from a window whose page is not one. It only
    // deletes properties, so anything defined after this call stays.
    void RemoveInsecureMembers(ScriptWindow& window, javascript::Runtime* runtime)
    {
        // A page with no address yet (a document loaded from text) is left whole.
        if (window.page == nullptr || !window.realm || window.page->TopPage()->DocumentURL().IsEmpty() ||
            IsSecureContext(window.page))
            return;
        // Accepts a null object, so a missing prototype needs no test at the call, and ignores the
        // outcome of the deletion, so a name that is not there does no harm.
        auto remove = [runtime](javascript::Object* object, const char* name) {
            if (object != nullptr)
                (void)object->Delete(runtime->Intern(core::StringView(name)).Get());
        };
        // Interface ids handed to InterfacePrototype. They must stay in step with the interface
        // table, or the names would be deleted from some other interface's prototype.
        constexpr uint32_t HTMLElementId = 10, DocumentId = 12, NavigatorId = 15, SVGElementId = 155;
        remove(InterfacePrototype(window, EventInterfaceId(EventKind::PointerEvent)), "getCoalescedEvents");
        javascript::Object* global = window.realm.As<javascript::Realm>()->GlobalObject();
        // The handler attribute exists on several prototypes and on the global object, and each
        // copy is a separate property. One left behind would still let script detect the feature.
        for (uint32_t id : {HTMLElementId, SVGElementId, DocumentId})
            remove(InterfacePrototype(window, id), "onpointerrawupdate");
        remove(global, "onpointerrawupdate");
        // The window set-up has already taken Web Crypto away (RemoveSubtleCrypto).
        RemoveCacheStorageMembers(runtime, global);
        // The navigator attributes live on Navigator's prototype and the matching constructors on
        // the global object, so both lists are needed to hide a feature completely. A feature
        // added to one probably needs an entry in the other.
        for (const char* name : {"storage", "mediaDevices", "locks"})
            remove(InterfacePrototype(window, NavigatorId), name);
        for (const char* name : {"StorageManager", "MediaDevices", "LockManager", "Lock"})
            remove(global, name);
        RemoveFileSystemAccessMembers(runtime, global, window);
    }
}
