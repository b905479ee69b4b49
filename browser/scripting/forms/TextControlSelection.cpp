// The selection members of text inputs and text areas (selectionStart, selectionEnd,
// selectionDirection, setSelectionRange, setRangeText, select) with their coalesced "select"
// event, and the autocomplete members of inputs, selects, text areas and forms. Scripts see
// UTF-16 offsets; the form code keeps UTF-8 byte offsets, converted here at the boundary.

#include "browser/scripting/forms/FormControlBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"
#include "browser/forms/TextControl.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/events/FocusMembers.h"
#include "browser/scripting/html/HTMLElementBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace selection_impl
    {
        namespace
        {
            constexpr uint8_t SelectionAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Reads the length from the first byte of a character: 0x41 gives 1, 0xC3 gives 2,
            // 0xE2 gives 3 and 0xF0 gives 4. It must be called at the start of a character,
            // because a continuation byte would be taken for a two-byte lead.
            uint64_t CharacterLength(unsigned char lead) noexcept
            {
                return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            }

            // The UTF-16 units of the characters that begin before the byte offset.
            double ScriptOffset(core::StringView value, uint64_t offset) noexcept
            {
                // For "é😀a", which is 2 + 4 + 1 bytes, byte offset 6 gives 3: one unit for "é" and
                // two for the emoji. Four-byte characters are the ones UTF-16 stores as a
                // surrogate pair.
                uint64_t units = 0;
                for (uint64_t i = 0; i < offset && i < value.Length();)
                {
                    const uint64_t length = CharacterLength(static_cast<unsigned char>(value.Begin()[i]));
                    units += length == 4 ? 2 : 1;
                    i += length;
                }
                return static_cast<double>(units);
            }

            // The start of the character whose UTF-16 units cover index n; the byte length past the end.
            uint64_t ByteOffset(core::StringView value, double n) noexcept
            {
                // In "é😀a", n = 1 gives byte 2, where the emoji starts. So does n = 2, which falls
                // between its two surrogates, so a character is not split. n = 3 gives byte 6, and
                // n = 99 gives the full length, 7.
                uint64_t units = 0;
                for (uint64_t i = 0; i < value.Length();)
                {
                    const uint64_t length = CharacterLength(static_cast<unsigned char>(value.Begin()[i]));
                    const uint64_t width = length == 4 ? 2 : 1;
                    if (static_cast<double>(units + width) > n)
                        return i;
                    units += width;
                    i += length;
                }
                return value.Length();
            }

            // Every textarea qualifies, but only the listed input types do. For the rest, such as
            // checkbox, the getters answer null and the setters throw.
            bool TakesSelection(const dom::Element* element) noexcept
            {
                if (element->IsHTML("textarea"))
                    return true;
                const core::StringView type = element->InputType();
                for (const char* selectable : {"text", "search", "url", "tel", "password"})
                    if (type == core::StringView(selectable))
                        return true;
                return false;
            }

            // The text control of the receiver; null for an input of another type when not throwing.
            dom::Element* UnwrapTextControl(const javascript::CallContext& context, bool throwing)
            {
                // A receiver that is neither input nor textarea throws whatever the flag says; the
                // flag only covers inputs of an unsupported type. Callers that pass true use the
                // result without a null test, so that path must not return null.
                dom::Node* node = NodeOfValue(*context.thisValue);
                dom::Element* element = node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
                if (element == nullptr || !(element->IsHTML("input") || element->IsHTML("textarea")))
                    context.runtime->ThrowTypeError("Illegal invocation");
                if (TakesSelection(element))
                    return element;
                if (throwing)
                    ThrowDOMException(context.runtime, "InvalidStateError",
                                      core::FormatToString("The input element's type ('{0}') does not support "
                                                           "selection.",
                                                           element->InputType())
                                          .View());
                return nullptr;
            }

            // Byte offsets with start not above end, plus the direction kept apart, since ordering
            // the ends loses which one was the anchor.
            struct CapturedSelection
            {
                uint64_t start;
                uint64_t end;
                bool backward;
            };

            CapturedSelection Capture(const dom::Element* element) noexcept
            {
                const uint64_t anchor = forms::TextControl::SelectionAnchor(element);
                const uint64_t focus = forms::TextControl::SelectionFocus(element);
                // The flag itself, not the order of the ends: a collapsed selection keeps its direction too.
                const bool backward = element->rareData && element->rareData->selectionBackward != 0;
                // An anchor of 7 and a focus of 3 become start 3 and end 7.
                return {anchor < focus ? anchor : focus, anchor < focus ? focus : anchor, backward};
            }

            // The caller must capture "before" ahead of its change, because the comparison with
            // the present selection decides whether an event is due. The pending flag on the
            // element folds several changes made before the task runs into one event.
            void QueueSelectEvent(const javascript::CallContext& context, dom::Element* element,
                                  const CapturedSelection& before)
            {
                ScriptEngine& engine = EngineOfRuntime(context.runtime);
                // Done before the early return, so the window is marked even when no event is
                // queued, for example after a text change that leaves the selection alone.
                engine.MarkWindowDirty(element);
                const CapturedSelection after = Capture(element);
                if ((after.start == before.start && after.end == before.end && after.backward == before.backward) ||
                    (element->rareData && element->rareData->selectEventPending != 0))
                    return;
                element->EnsureRareData().selectEventPending = 1;
                ScriptWindow& window = CurrentWindowOrThrow(context);
                // The task holds the element's wrapper by value, so it can still reach the element
                // when it runs. The window is remembered by id only, since it may be gone by then.
                const javascript::Value held = engine.GetWrapper(element);
                ScriptEngine* enginePointer = &engine;
                const uint64_t windowId = window.id;
                engine.QueueTask(&window, [enginePointer, held, windowId]() {
                    dom::Node* node = NodeOfValue(held);
                    if (node == nullptr || !dom::IsElement(node))
                        return;
                    dom::Element* target = static_cast<dom::Element*>(node);
                    // Cleared before the dispatch, so a listener that changes the selection can
                    // queue a further event. It is also cleared when the window has gone, or the
                    // element would stay marked as pending.
                    if (target->rareData)
                        target->rareData->selectEventPending = 0;
                    ScriptWindow* live = enginePointer->WindowById(windowId);
                    if (live != nullptr && live->page != nullptr)
                        enginePointer->DispatchPlainEvent(*live->page, target, "select", true, false);
                });
            }

            core::String ValueOf(const dom::Element* element)
            {
                return forms::ControlValue(element);
            }

            // Shared by the property setters and setSelectionRange. It takes UTF-16 offsets and
            // turns them into byte offsets of the current value; offsets past the end become the
            // length of the text.
            void StoreRange(const javascript::CallContext& context, dom::Element* element, double start, double end,
                            core::StringView direction)
            {
                const CapturedSelection before = Capture(element);
                const core::String value = ValueOf(element);
                const uint64_t endByte = ByteOffset(value.View(), end);
                const uint64_t startByte = ByteOffset(value.View(), start);
                // A start beyond the end is pulled back to it: in "hello", start 4 and end 2 give
                // a collapsed selection at 2.
                const uint64_t anchor = startByte < endByte ? startByte : endByte;
                // The anchor is at or before the focus here, so the order of the ends says nothing
                // of direction. The flag has to be written separately, after this call.
                forms::TextControl::SetSelection(element, anchor, endByte);
                // The direction is the text's alone, a collapsed selection included.
                element->EnsureRareData().selectionBackward = direction == core::StringView("backward") ? 1 : 0;
                // Any direction other than "backward" has been stored as forward, "none" and
                // unknown words included.
                QueueSelectEvent(context, element, before);
            }

            // Numbers wrap as ToUint32 does in the language: -1 becomes 4294967295, which
            // ByteOffset then turns into the end of the text, and NaN becomes 0. The result is a
            // double to suit ByteOffset.
            double ToUint32Argument(javascript::Runtime* runtime, const javascript::Value& value)
            {
                return static_cast<double>(static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, value))));
            }

            // Gives the lower end of the selection whichever way it was made. An input type
            // without selection answers null instead of throwing, unlike the setter.
            void SelectionStartGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, false);
                if (element == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const core::String value = ValueOf(element);
                *out = javascript::Value::Number(ScriptOffset(value.View(), Capture(element).start));
            }

            void SelectionEndGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, false);
                if (element == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const core::String value = ValueOf(element);
                *out = javascript::Value::Number(ScriptOffset(value.View(), Capture(element).end));
            }

            // Read from the flag alone, so the answer is one of two words and "none" is not
            // reported.
            void SelectionDirectionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, false);
                if (element == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const bool backward = element->rareData && element->rareData->selectionBackward != 0;
                *out = StringValue(context->runtime, backward ? "backward" : "forward");
            }

            const char* CurrentDirection(const dom::Element* element) noexcept
            {
                return element->rareData && element->rareData->selectionBackward != 0 ? "backward" : "forward";
            }

            // Moving the start past the end takes the end along: with 1 to 3 selected in "hello",
            // setting 4 gives a caret at 4. The stored direction is kept.
            void SelectionStartSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, true);
                const core::String value = ValueOf(element);
                const double end = ScriptOffset(value.View(), Capture(element).end);
                const double start = ToUint32Argument(context->runtime, *context->Argument(0));
                StoreRange(*context, element, start, end > start ? end : start, CurrentDirection(element));
                *out = javascript::Value();
            }

            // An end set before the start collapses the selection at the new end, through
            // StoreRange: with 3 to 5 selected, setting 1 gives a caret at 1.
            void SelectionEndSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, true);
                const core::String value = ValueOf(element);
                const double start = ScriptOffset(value.View(), Capture(element).start);
                const double end = ToUint32Argument(context->runtime, *context->Argument(0));
                StoreRange(*context, element, start, end, CurrentDirection(element));
                *out = javascript::Value();
            }

            // The range is turned into script offsets and back by StoreRange, which leaves it
            // where it was; only the flag changes.
            void SelectionDirectionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, true);
                const core::String value = ValueOf(element);
                const CapturedSelection current = Capture(element);
                const core::String direction =
                    javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                StoreRange(*context, element, ScriptOffset(value.View(), current.start),
                           ScriptOffset(value.View(), current.end), direction.View());
                *out = javascript::Value();
            }

            void SetSelectionRangeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapTextControl(*context, true);
                // The direction starts as "forward", not as the current one, so a call without a
                // third argument resets a backward selection.
                core::String direction("forward");
                if (context->count > 2 && !context->arguments[2].IsUndefined())
                    direction = javascript::ToString(context->runtime, context->arguments[2])->ToUtf8();
                const double end = ToUint32Argument(context->runtime, *context->Argument(1));
                const double start = ToUint32Argument(context->runtime, *context->Argument(0));
                StoreRange(*context, element, start, end, direction.View());
                *out = javascript::Value();
            }

            // On an input type without selection this does nothing, where the setters would throw.
            void SelectMethod(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value();
                dom::Element* element = UnwrapTextControl(*context, false);
                if (element == nullptr)
                    return;
                const CapturedSelection before = Capture(element);
                // The length is in bytes, which is what the form code expects, so no conversion is
                // needed.
                forms::TextControl::SetSelection(element, 0, ValueOf(element).Length());
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                dom::Document* document = dom::ConnectedDocument(element);
                // Focus moves only if the element is in a document, can take focus and has a
                // layout box. The selection is set in either case, so select() also works on a
                // control that is not rendered.
                if (document != nullptr && (element->IsFocusableByDefault() || element->IsFocusableArea()) &&
                    engine.LayoutBoxForNode(element) != nullptr)
                    SetFocusedElementForScript(engine, document, element);
                QueueSelectEvent(*context, element, before);
            }

            // Replaces a range of the text and then places the selection by mode. All work is in
            // byte offsets, with script offsets converted once on entry.
            void SetRangeTextMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Two arguments are refused because a start without an end names no range.
                if (context->count == 0 || context->count == 2)
                    context->runtime->ThrowTypeError("Failed to execute 'setRangeText': 1 or 3 arguments required.");
                dom::Element* element = UnwrapTextControl(*context, true);
                const core::String value = ValueOf(element);
                const uint64_t length = value.Length();
                const core::String replacement = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                const CapturedSelection before = Capture(element);
                // s0 and e0 follow the old selection for the "preserve" mode, while start and end
                // name the text to replace. With a single argument both pairs are the current
                // selection.
                uint64_t s0 = before.start;
                uint64_t e0 = before.end;
                core::String mode("preserve");
                uint64_t start = s0;
                uint64_t end = e0;
                if (context->count >= 3)
                {
                    // Every conversion and check that can throw comes before SetValue, so a bad
                    // argument leaves the text and the selection untouched.
                    const double startNumber = ToUint32Argument(context->runtime, context->arguments[1]);
                    const double endNumber = ToUint32Argument(context->runtime, context->arguments[2]);
                    if (context->count > 3 && !context->arguments[3].IsUndefined())
                    {
                        mode = javascript::ToString(context->runtime, context->arguments[3])->ToUtf8();
                        const core::StringView view = mode.View();
                        if (view != core::StringView("select") && view != core::StringView("start") &&
                            view != core::StringView("end") && view != core::StringView("preserve"))
                            context->runtime->ThrowTypeError(
                                core::FormatToString("Failed to execute 'setRangeText': '{0}' is not a selection mode.",
                                                     view)
                                    .View());
                    }
                    // Compared as script numbers, before ByteOffset limits them to the text; two
                    // different offsets past the end would otherwise look equal.
                    if (startNumber > endNumber)
                        ThrowDOMException(context->runtime, "IndexSizeError",
                                          "The provided start is larger than the end.");
                    start = ByteOffset(value.View(), startNumber);
                    end = ByteOffset(value.View(), endNumber);
                }
                // Offsets from ByteOffset are already within the text. The limit counts for the
                // one-argument call, where they come straight from the stored selection, and it
                // keeps the views below inside the buffer.
                if (start > length)
                    start = length;
                if (end > length)
                    end = length;
                // Joins the text before the range, the replacement and the text after it: "hello
                // world" with 0 to 5 replaced by "bye" gives "bye world".
                core::String next(core::StringView(value.View().Begin(), value.View().Begin() + start));
                next.AppendView(replacement.View());
                next.AppendView(core::StringView(value.View().Begin() + end, value.View().End()));
                // The value has to be stored before the selection is set, since the offsets
                // computed below refer to the new text.
                forms::SetValue(element, next.View());
                const uint64_t newEnd = start + replacement.Length();
                // Signed, because the text may shrink: replacing five bytes with three gives -2.
                const int64_t delta = static_cast<int64_t>(replacement.Length()) - static_cast<int64_t>(end - start);
                const core::StringView chosen = mode.View();
                if (chosen == core::StringView("select"))
                    forms::TextControl::SetSelection(element, start, newEnd);
                else if (chosen == core::StringView("start"))
                    forms::TextControl::SetSelection(element, start, start);
                else if (chosen == core::StringView("end"))
                    forms::TextControl::SetSelection(element, newEnd, newEnd);
                else
                {
                    // In the "bye world" example, a selection of 6 to 11 lies after the range and
                    // shifts by -2 to 4 to 9. An end inside the range, or exactly at its end,
                    // snaps outward: 2 to 8 becomes 0 to 6, as the start moves to the start of the
                    // replacement and 8 shifts by -2.
                    if (s0 > end)
                        s0 = static_cast<uint64_t>(static_cast<int64_t>(s0) + delta);
                    else if (s0 > start)
                        s0 = start;
                    if (e0 > end)
                        e0 = static_cast<uint64_t>(static_cast<int64_t>(e0) + delta);
                    else if (e0 > start)
                        e0 = newEnd;
                    // For a backward selection the later offset is passed as the anchor, so the
                    // focus stays at the front.
                    if (before.backward)
                        forms::TextControl::SetSelection(element, e0, s0);
                    else
                        forms::TextControl::SetSelection(element, s0, e0);
                }
                QueueSelectEvent(*context, element, before);
                *out = javascript::Value();
            }

            // ---- autocomplete

            bool InList(core::StringView word, std::initializer_list<const char*> list) noexcept
            {
                // The comparison is exact, so words must already be in lower case;
                // ComputeAutocompleteValue lowers the whole attribute first.
                for (const char* candidate : list)
                    if (word == core::StringView(candidate))
                        return true;
                return false;
            }

            // Kept apart from the other field names because only these may follow a word such as
            // "home" or "mobile".
            bool IsContactFieldName(core::StringView word) noexcept
            {
                return InList(word, {"tel", "tel-country-code", "tel-national", "tel-area-code", "tel-local",
                                     "tel-local-prefix", "tel-local-suffix", "tel-extension", "email", "impp"});
            }

            bool IsOtherFieldName(core::StringView word) noexcept
            {
                return InList(word,
                              {"name", "honorific-prefix", "given-name", "additional-name", "family-name",
                               "honorific-suffix", "nickname", "username", "new-password", "current-password",
                               "one-time-code", "organization-title", "organization", "street-address",
                               "address-line1", "address-line2", "address-line3", "address-level4", "address-level3",
                               "address-level2", "address-level1", "country", "country-name", "postal-code",
                               "cc-name", "cc-given-name", "cc-additional-name", "cc-family-name", "cc-number",
                               "cc-exp", "cc-exp-month", "cc-exp-year", "cc-csc", "cc-type", "transaction-currency",
                               "transaction-amount", "language", "bday", "bday-day", "bday-month", "bday-year", "sex",
                               "url", "photo"});
            }

            // Reads the tokens from last to first, since the field name stands at the end and
            // decides what may precede it. "Section-A  Shipping HOME tel" gives "section-a
            // shipping home tel", in lower case with single spaces. An attribute that does not fit
            // the pattern gives the empty string.
            core::String ComputeAutocompleteValue(const dom::Element* element)
            {
                const core::String lowered = dom::AsciiLowercased(forms::AttributeValue(element, "autocomplete"));
                core::Array<core::StringView> tokens;
                dom::SplitAtAsciiWhitespace(lowered.View(), tokens);
                const bool hiddenInput = element->IsHTML("input") && element->InputType() == core::StringView("hidden");
                if (tokens.IsEmpty() || tokens.Count() > 6)
                    return core::String();
                if (tokens.Count() == 1)
                {
                    // "on" and "off" count only when they stand alone, and not for a hidden input.
                    // In "off name" the "off" is left over at the end and makes the value empty.
                    if (tokens[0] == core::StringView("on") || tokens[0] == core::StringView("off"))
                        return hiddenInput ? core::String() : core::String(tokens[0]);
                    if (tokens[0] == core::StringView("webauthn"))
                        return core::String(tokens[0]);
                }
                // The number of tokens not yet read; the next one to look at is tokens[remaining -
                // 1].
                uint64_t remaining = tokens.Count();
                bool webauthn = false;
                // Taken off here so that the field name is last again, and put back at the end of
                // the result.
                if (tokens[remaining - 1] == core::StringView("webauthn"))
                {
                    webauthn = true;
                    --remaining;
                    if (remaining == 0)
                        return core::String();
                }
                const core::StringView field = tokens[remaining - 1];
                const bool contact = IsContactFieldName(field);
                if (!contact && !IsOtherFieldName(field))
                    return core::String();
                --remaining;
                // The kept tokens, nearest first.
                core::Array<core::StringView> kept;
                kept.PushBack(field);
                // Tried only for contact fields: "home tel" is accepted, but in "home name" the
                // word "home" is left unread and the value becomes empty. The decrement inside the
                // index uses the token up as it is kept.
                if (contact && remaining > 0 &&
                    InList(tokens[remaining - 1], {"home", "work", "mobile", "fax", "pager"}))
                    kept.PushBack(tokens[--remaining]);
                if (remaining > 0 && InList(tokens[remaining - 1], {"shipping", "billing"}))
                    kept.PushBack(tokens[--remaining]);
                // The length is tested first because the view of the first eight characters must
                // not run past the token. Whatever follows "section-" is kept as written, apart
                // from the lowercasing.
                if (remaining > 0 && tokens[remaining - 1].Length() >= 8 &&
                    core::StringView(tokens[remaining - 1].Begin(), tokens[remaining - 1].Begin() + 8) ==
                        core::StringView("section-"))
                    kept.PushBack(tokens[--remaining]);
                // Any token still unread is unknown or in the wrong place. "home shipping tel"
                // ends here, because "shipping" must come before "home".
                if (remaining > 0)
                    return core::String();
                core::String result;
                // The tokens were kept from last to first, so going backwards restores their
                // order. The test before the decrement lets the unsigned index reach 0 without
                // wrapping.
                for (uint64_t i = kept.Count(); i-- > 0;)
                {
                    if (!result.IsEmpty())
                        result.AppendView(" ");
                    result.AppendView(kept[i]);
                }
                if (webauthn)
                    result.AppendView(" webauthn");
                return result;
            }

            // Computed from the attribute on each read, so script sees the normalised form and not
            // the text it stored.
            void AutocompleteGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String value = ComputeAutocompleteValue(UnwrapHTMLElement(*context));
                *out = StringValue(context->runtime, value.View());
            }

            // Stores the text unchanged, valid or not; the getters do the checking. Forms share
            // this setter with the other controls.
            void AutocompleteSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                dom::Element* element = UnwrapHTMLElement(*context);
                SetAttributeForScript(EngineOfRuntime(context->runtime), element, "autocomplete", text.View());
                *out = javascript::Value();
            }

            bool IsFormAutocompleteSpace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
            }

            // A form knows just two answers: " OFF " gives "off", while a missing attribute or any
            // other word gives "on". Field names are not considered here.
            void FormAutocompleteGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::StringView value =
                    forms::AttributeValue(UnwrapHTMLElementNamed(*context, "form"), "autocomplete");
                const char* begin = value.Begin();
                const char* end = value.End();
                // Trimming moves two pointers over the attribute's text without copying. Each loop
                // also stops where the pointers meet, so a value of nothing but spaces ends as an
                // empty view and counts as "on".
                while (begin != end && IsFormAutocompleteSpace(*begin))
                    ++begin;
                while (end != begin && IsFormAutocompleteSpace(end[-1]))
                    --end;
                const bool off = dom::AsciiLowercased(core::StringView(begin, end)).View() == core::StringView("off");
                *out = StringValue(context->runtime, off ? "off" : "on");
            }
        }
    }

    // The functions check their receiver on each call, so the same set can be installed on the
    // prototypes of both inputs and text areas. A null prototype is skipped.
    void DefineTextSelectionMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace selection_impl;
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "selectionStart", &SelectionStartGetter, &SelectionStartSetter,
                                      SelectionAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "selectionEnd", &SelectionEndGetter, &SelectionEndSetter,
                                      SelectionAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "selectionDirection", &SelectionDirectionGetter,
                                      &SelectionDirectionSetter, SelectionAccessorAttributes, nullptr);
        DefineMethod(runtime, prototype, "setSelectionRange", &SetSelectionRangeMethod, 2);
        DefineMethod(runtime, prototype, "setRangeText", &SetRangeTextMethod, 1);
        DefineMethod(runtime, prototype, "select", &SelectMethod, 0);
    }

    // The form flag selects the getter only; the setter is common to both. It changes a content
    // attribute, so it is wrapped in WithCEReactions to let custom element reactions run, which
    // the selection accessors above do without.
    void DefineAutocompleteMember(javascript::Runtime* runtime, javascript::Object* prototype, bool form)
    {
        using namespace selection_impl;
        if (prototype != nullptr)
            runtime->DefineNativeAccessor(prototype, "autocomplete", form ? &FormAutocompleteGetter : &AutocompleteGetter,
                                          &WithCEReactions<&AutocompleteSetter>, SelectionAccessorAttributes, nullptr);
    }
}
