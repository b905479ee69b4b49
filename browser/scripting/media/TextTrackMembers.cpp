/*
 * Gives script the text track API: native callbacks for tracks, track lists, cues, cue lists,
 * regions and the media and track elements that own them, plus the steps behind the VTTCue and
 * VTTRegion constructors. InstallTextTracks hangs the callbacks on one window's interface
 * prototypes, and several properties share a callback by carrying a small number or a handler name
 * in its data pointer. A setter turns its this value into the native object, converts and checks
 * the argument, and stores only once both have succeeded. Changes that touch display, timing or
 * track lists are then passed on through UpdateCueList, CueTimesChanged, SetMode or AfterChange.
 */
#include "browser/scripting/media/TextTrackBindings.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/media/TextTrackSteps.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace text_track_members_impl
    {
        namespace
        {
            using namespace text_tracks;

            // Accessor properties have no writable flag. Enumerable lets a for-in loop list the
            // members, and configurable lets script redefine them on the prototype.
            constexpr uint8_t TrackAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // In each of these tables the position of a string is the number stored for it, so the
            // order must agree with the native enums and setting bytes. With AlignNames, "left" is
            // stored as 3 and 3 reads back as "left"; moving an entry would change what stored
            // values mean. A new entry also needs a new count in CueEnumNames or at the EnumIndex
            // call that uses the table.
            const char* const KindNames[5] = {"subtitles", "captions", "descriptions", "chapters", "metadata"};
            const char* const ModeNames[3] = {"disabled", "hidden", "showing"};
            const char* const VerticalNames[3] = {"", "rl", "lr"};
            const char* const LineAlignNames[3] = {"start", "center", "end"};
            const char* const PositionAlignNames[4] = {"line-left", "center", "line-right", "auto"};
            const char* const AlignNames[5] = {"start", "center", "end", "left", "right"};
            // These names may themselves become callback data when HandlerConstant finds no
            // canonical name, so they need static storage: the accessors still hold the pointer
            // after installation has returned.
            const char EnterHandler[] = "onenter";
            const char ExitHandler[] = "onexit";
            const char AddTrackHandler[] = "onaddtrack";
            const char RemoveTrackHandler[] = "onremovetrack";

            // Packs a small number into a callback's data pointer. The result is not an address
            // and must not be followed; WordOf turns it back into the number.
            void* TrackWord(uintptr_t value) noexcept
            {
                return reinterpret_cast<void*>(value);
            }

            uintptr_t WordOf(const javascript::CallContext* context) noexcept
            {
                // Meaningful only for callbacks installed with a TrackWord. The handler accessors
                // keep a string pointer in the same field and cast it back themselves.
                return reinterpret_cast<uintptr_t>(context->data);
            }

            const char* HandlerConstant(const char* name) noexcept
            {
                // Prefers the canonical pointer for a handler name and falls back to the caller's
                // own. The fallback is kept as it is, without a copy, so the argument must live as
                // long as the accessors do.
                const char* canonical = CanonicalHandlerName(name);
                return canonical != nullptr ? canonical : name;
            }

            // ---- receivers and conversions

            CueObject* CueReceiver(const javascript::CallContext& context)
            {
                // Script chooses the this value, for example by taking a getter off the prototype
                // and calling it on a plain object, so the type is checked on each call. The throw
                // does not return, which is why callers use the result without a null test. The
                // other receivers follow the same pattern.
                CueObject* cue = AsCue(*context.thisValue);
                if (cue == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return cue;
            }

            TextTrackObject* TrackReceiver(const javascript::CallContext& context)
            {
                TextTrackObject* track = AsTextTrack(*context.thisValue);
                if (track == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return track;
            }

            TrackListObject* ListReceiver(const javascript::CallContext& context)
            {
                TrackListObject* list = AsTrackList(*context.thisValue);
                if (list == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return list;
            }

            CueListObject* CueListReceiver(const javascript::CallContext& context)
            {
                CueListObject* list = AsCueList(*context.thisValue);
                if (list == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return list;
            }

            RegionObject* RegionReceiver(const javascript::CallContext& context)
            {
                RegionObject* region = AsRegion(*context.thisValue);
                if (region == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return region;
            }

            TrackWrapper* TrackElementReceiver(const javascript::CallContext& context)
            {
                // Two separate outcomes: a value that is not an HTML track element throws, while a
                // track element for which AsTrackWrapper gives nothing returns null. Unlike with
                // the other receivers, callers must therefore test the result.
                dom::Node* node = NodeOfValue(*context.thisValue);
                if (node == nullptr || !dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsHTML("track"))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return AsTrackWrapper(*context.thisValue);
            }

            core::String ArgumentText(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // For an object argument ToString runs script, and it can throw, for example on a
                // symbol. Setters therefore call this before they change a field, so a failed
                // conversion leaves the old value in place. The result is a separate UTF-8 string
                // held by the caller.
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            javascript::Value Text(javascript::Runtime* runtime, core::StringView text)
            {
                return StringValue(runtime, text);
            }

            ScriptEngine& Engine(const javascript::CallContext* context)
            {
                return EngineOfRuntime(context->runtime);
            }

            javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id)
            {
                // Takes the prototype from the window current in the runtime. CueListGetter uses
                // it only when the track has no live window of its own; the constructors and
                // addTextTrack use it directly. With no current window there is no prototype to
                // give, so it throws.
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                return InterfacePrototype(*window, id);
            }

            // An enumerated value: the index of the listed string, else -1.
            int32_t EnumIndex(core::StringView text, const char* const* names, int32_t count) noexcept
            {
                // Returns the first match, and callers decide what -1 means: the cue and mode
                // setters ignore it, while addTextTrack throws. For "hidden" in ModeNames the
                // result is 1.
                for (int32_t i = 0; i < count; ++i)
                    if (text.Equals(names[i]))
                        return i;
                return -1;
            }

            [[noreturn]] void ThrowNonFinite(javascript::Runtime* runtime, core::StringView member,
                                             core::StringView interfaceName)
            {
                // A TypeError, in contrast to ThrowOutOfRange, which raises a DOMException for
                // numbers that are finite but too small or too large.
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to set the '{0}' property on '{1}': The provided double value is non-finite.", member,
                    interfaceName).View());
            }

            // The auto conversion of line and position: NaN for "auto".
            double AutoNumber(javascript::Runtime* runtime, const javascript::Value& value, core::StringView member)
            {
                // Numbers pass through unchanged and anything else must spell "auto" once
                // converted to a string. The string "50" is therefore refused with a TypeError
                // although the number 50 is accepted, and null is refused as "null".
                if (value.IsNumber())
                    return value.AsNumber();
                const core::String text = ArgumentText(runtime, value);
                if (text.View().Equals("auto"))
                    return std::numeric_limits<double>::quiet_NaN();
                runtime->ThrowTypeError(
                    core::FormatToString("Failed to set the '{0}' property on 'VTTCue': The provided "
                                         "value '{1}' is not a valid enum value of type AutoKeyword.",
                                         member, text.View())
                        .View());
            }

            javascript::Value AutoValue(javascript::Runtime* runtime, double value)
            {
                // The inverse of AutoNumber: a stored NaN stands for "auto", so a script that
                // writes "auto" reads "auto" back and does not see NaN.
                return std::isnan(value) ? Text(runtime, "auto") : javascript::Value::Number(value);
            }

            // ---- event handler attributes

            template <auto Receiver>
            void HandlerGet(javascript::Value* out, javascript::CallContext* context)
            {
                // The handler name comes from the data pointer set by the handler lambda in
                // InstallTextTrackMembers, so one body serves each handler property. The Receiver
                // template argument fixes which type of this value is accepted and makes each
                // instance a plain function that can be installed as a callback.
                javascript::Object* target = Receiver(*context);
                *out = Engine(context).GetEventHandler(target, static_cast<const char*>(context->data));
            }

            template <auto Receiver>
            void HandlerSet(javascript::Value* out, javascript::CallContext* context)
            {
                // The receiver is resolved first, so a wrong this value throws before the engine's
                // handler table is touched.
                javascript::Object* target = Receiver(*context);
                Engine(context).SetEventHandler(target, static_cast<const char*>(context->data), *context->Argument(0));
                *out = javascript::Value();
            }

            // ---- TextTrackCue and VTTCue

            void CueTrackGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The stored value is tested by type, so a cue that belongs to no track reads as
                // null whatever the field holds in that state.
                CueObject* cue = CueReceiver(*context);
                *out = AsTextTrack(cue->track) != nullptr ? cue->track : javascript::Value::Null();
            }

            void CueIdGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, CueReceiver(*context)->id.View());
            }

            void CueIdSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The conversion may run script or throw, so the text is complete before the cue
                // is looked up and changed. A new id calls neither ShownChange nor
                // CueTimesChanged.
                core::String text = ArgumentText(context->runtime, *context->Argument(0));
                CueReceiver(*context)->id = static_cast<core::String&&>(text);
                *out = javascript::Value();
            }

            void StartTimeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(CueReceiver(*context)->startTime);
            }

            void StartTimeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Resolving the receiver before ToNumber means that a wrong this value throws
                // without running the argument's valueOf.
                CueObject* cue = CueReceiver(*context);
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                // A start time must be finite, so NaN and both infinities are refused here. An end
                // time is looser and may be positive infinity.
                if (!std::isfinite(value))
                    ThrowNonFinite(context->runtime, "startTime", "TextTrackCue");
                *out = javascript::Value();
                // Writing the same time again is not a change and must not trigger the work in
                // CueTimesChanged. The result is set above this test so that the early return also
                // hands back undefined.
                if (value == cue->startTime)
                    return;
                cue->startTime = value;
                // Called after the field is stored, so the engine works from the new time.
                CueTimesChanged(Engine(context), *cue);
            }

            void EndTimeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(CueReceiver(*context)->endTime);
            }

            void EndTimeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                // Positive infinity is let through and means a cue with no fixed end; only NaN and
                // negative infinity are refused. Assigning Infinity is stored, assigning -Infinity
                // throws, and a cue whose end is already Infinity takes the early return below.
                if (std::isnan(value) || value == -std::numeric_limits<double>::infinity())
                    context->runtime->ThrowTypeError("Failed to set the 'endTime' property on 'TextTrackCue': The "
                                                     "provided double value is NaN or negative infinity.");
                *out = javascript::Value();
                if (value == cue->endTime)
                    return;
                cue->endTime = value;
                CueTimesChanged(Engine(context), *cue);
            }

            void PauseOnExitGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(CueReceiver(*context)->pauseOnExit);
            }

            void PauseOnExitSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // ToBoolean runs no script and cannot throw, so the order of conversion and
                // receiver check has no visible effect here.
                const bool value = javascript::ToBoolean(*context->Argument(0));
                CueReceiver(*context)->pauseOnExit = value;
                *out = javascript::Value();
            }

            void ShownChange(javascript::CallContext* context, CueObject& cue)
            {
                // Shared last step of the VTTCue setters that change what is drawn: region, the
                // enumerated settings, snapToLines, line, position, size and text. The version is
                // raised before UpdateCueList runs, so code reached from there already sees a new
                // number. Call it after the field is stored; times go through CueTimesChanged
                // instead.
                ++cue.version;
                UpdateCueList(Engine(context), cue);
            }

            void RegionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // As with the track getter, the type test turns an unset field into null.
                CueObject* cue = CueReceiver(*context);
                *out = AsRegion(cue->region) != nullptr ? cue->region : javascript::Value::Null();
            }

            void RegionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const javascript::Value& value = *context->Argument(0);
                *out = javascript::Value();
                // Both null and undefined clear the region. Any other value must be a region
                // object; if it is not, the throw leaves the previous region in place and
                // ShownChange is not reached.
                if (value.IsNullish())
                    cue->region = javascript::Value::Null();
                else if (AsRegion(value) != nullptr)
                    cue->region = value;
                else
                    context->runtime->ThrowTypeError("Failed to set the 'region' property on 'VTTCue': The provided "
                                                     "value is not of type 'VTTRegion'.");
                ShownChange(context, *cue);
            }

            // The enumerated members share one getter and setter: data is the member's number.
            enum CueEnumMember : uintptr_t
            {
                // InstallTextTrackMembers stores these numbers as callback data, and both
                // CueEnumField and CueEnumNames switch on them. A new member needs a case in each,
                // since an unlisted number falls into the default, which is the text alignment.
                VerticalMember = 0,
                LineAlignMember = 1,
                PositionAlignMember = 2,
                AlignMember = 3,
            };

            // Returns a reference into the cue's settings so that the getter and setter can share
            // the choice of field. It is valid only as long as the cue is.
            uint8_t& CueEnumField(CueObject& cue, uintptr_t member) noexcept
            {
                switch (member)
                {
                case VerticalMember:
                    return cue.settings.vertical;
                case LineAlignMember:
                    return cue.settings.lineAlignment;
                case PositionAlignMember:
                    return cue.settings.positionAlignment;
                default:
                    return cue.settings.textAlignment;
                }
            }

            // Must pair each member with the table that matches the field chosen by CueEnumField.
            // If the two disagreed, an index from one table would be stored in a field that is
            // read through another. The counts must equal the table lengths, because both the
            // search and the bounds test rely on them.
            void CueEnumNames(uintptr_t member, const char* const*& names, int32_t& count) noexcept
            {
                switch (member)
                {
                case VerticalMember:
                    names = VerticalNames;
                    count = 3;
                    return;
                case LineAlignMember:
                    names = LineAlignNames;
                    count = 3;
                    return;
                case PositionAlignMember:
                    names = PositionAlignNames;
                    count = 4;
                    return;
                default:
                    names = AlignNames;
                    count = 5;
                    return;
                }
            }

            void CueEnumGetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const char* const* names = nullptr;
                int32_t count = 0;
                CueEnumNames(WordOf(context), names, count);
                // The stored byte is compared with the table's count before it is used as an
                // index, so a value beyond the table cannot read past its end. For the position
                // alignment, 3 gives "auto" and 4 would already be out of range.
                const uint8_t value = CueEnumField(*cue, WordOf(context));
                *out = Text(context->runtime, value < count ? names[value] : "");
            }

            void CueEnumSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const core::String text = ArgumentText(context->runtime, *context->Argument(0));
                const char* const* names = nullptr;
                int32_t count = 0;
                CueEnumNames(WordOf(context), names, count);
                // Unknown strings are ignored without an error, as is usual for enumerated
                // attributes: assigning "middle" to align leaves the setting and the cue's version
                // untouched. Only a match goes on to the store.
                const int32_t index = EnumIndex(text.View(), names, count);
                *out = javascript::Value();
                if (index < 0)
                    return;
                // The cast to a byte loses nothing, since the index lies between 0 and the table's
                // count minus one, at most 4.
                CueEnumField(*cue, WordOf(context)) = static_cast<uint8_t>(index);
                ShownChange(context, *cue);
            }

            void SnapToLinesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(CueReceiver(*context)->settings.snapToLines != 0);
            }

            void SnapToLinesSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                // The setting is kept as a byte with 0 or 1, and the getter treats any nonzero
                // value as true.
                cue->settings.snapToLines = javascript::ToBoolean(*context->Argument(0)) ? 1 : 0;
                *out = javascript::Value();
                ShownChange(context, *cue);
            }

            void LineGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = AutoValue(context->runtime, CueReceiver(*context)->settings.line);
            }

            void LineSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const double value = AutoNumber(context->runtime, *context->Argument(0), "line");
                // Only infinities are tested, not finiteness as a whole, because NaN is the stored
                // form of "auto" and must pass. There is no range limit: a line of -1 or 250 is
                // kept as given.
                if (std::isinf(value))
                    ThrowNonFinite(context->runtime, "line", "VTTCue");
                cue->settings.line = value;
                *out = javascript::Value();
                ShownChange(context, *cue);
            }

            // The value as script prints a number ("100.5", "-Infinity").
            [[noreturn]] void ThrowOutOfRange(javascript::Runtime* runtime, core::StringView member,
                                              core::StringView interfaceName, double value)
            {
                // Raises an IndexSizeError DOMException, so script can tell a bad range from a bad
                // type. FormatNumber makes the message show the value in the form script would
                // print.
                ThrowDOMException(runtime, "IndexSizeError",
                                  core::FormatToString("Failed to set the '{0}' property on '{1}': The value provided "
                                                       "({2}) is outside the range [0, 100].",
                                                       member, interfaceName, javascript::FormatNumber(value))
                                      .View());
            }

            void PositionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = AutoValue(context->runtime, CueReceiver(*context)->settings.position);
            }

            void PositionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const double value = AutoNumber(context->runtime, *context->Argument(0), "position");
                // NaN needs its own test because it fails each comparison, and "auto" would
                // otherwise be reported as out of range. Both ends are allowed: 0 and 100 are
                // stored, 100.5 throws.
                if (!std::isnan(value) && !(value >= 0 && value <= 100))
                    ThrowOutOfRange(context->runtime, "position", "VTTCue", value);
                cue->settings.position = value;
                *out = javascript::Value();
                ShownChange(context, *cue);
            }

            void SizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(CueReceiver(*context)->settings.size);
            }

            void SizeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                // Size has no "auto" form, so NaN is an error here and not a special value. This
                // test comes before the range test so that NaN and infinity give a TypeError and
                // 101 gives an IndexSizeError.
                if (!std::isfinite(value))
                    ThrowNonFinite(context->runtime, "size", "VTTCue");
                if (!(value >= 0 && value <= 100))
                    ThrowOutOfRange(context->runtime, "size", "VTTCue", value);
                cue->settings.size = value;
                *out = javascript::Value();
                ShownChange(context, *cue);
            }

            void CueTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, CueReceiver(*context)->text.View());
            }

            void CueTextSetter(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                // If the conversion throws, the assignment does not happen and the cue keeps its
                // old text together with its parsed nodes.
                cue->text = ArgumentText(context->runtime, *context->Argument(0));
                // The parsed nodes belong to the old text. The flag is cleared before ShownChange
                // so that work started there does not take them as current.
                cue->parsedValid = false;
                *out = javascript::Value();
                ShownChange(context, *cue);
            }

            // ---- getCueAsHTML

            core::String JoinClasses(const core::Array<core::String>& classes)
            {
                // Builds the value for a class attribute: "loud" and "first" become "loud first".
                // The separator is added before each entry but the first, so there is no trailing
                // space.
                core::String out;
                for (uint64_t i = 0; i < classes.Count(); ++i)
                {
                    if (i > 0)
                        out.AppendView(" ");
                    out.Append(classes[i]);
                }
                return out;
            }

            core::Ptr<dom::Node> MakeCueDOMNode(const WebVTTParser::CueNode& node)
            {
                // Text and timestamps become nodes that are not elements, so they are handled and
                // returned first. The second switch then deals only with kinds that map to an
                // element name.
                switch (node.kind)
                {
                case WebVTTParser::CueNode::TextNode:
                    return core::MakePtr<dom::Text>(node.text.View());
                case WebVTTParser::CueNode::TimestampNode:
                {
                    // The timestamp is written back in its text form and becomes the data of a
                    // processing instruction whose target is "timestamp", so script can find the
                    // time between pieces of text.
                    const core::String data = WebVTTParser::SerializeTimestamp(node.timestamp);
                    return core::MakePtr<dom::ProcessingInstruction>("timestamp", data.View());
                }
                default:
                    break;
                }
                // Class, voice and language nodes have no element of their own and keep this
                // default; the attributes set below tell them apart.
                const char* name = "span";
                switch (node.kind)
                {
                case WebVTTParser::CueNode::ItalicNode:
                    name = "i";
                    break;
                case WebVTTParser::CueNode::BoldNode:
                    name = "b";
                    break;
                case WebVTTParser::CueNode::UnderlineNode:
                    name = "u";
                    break;
                case WebVTTParser::CueNode::RubyNode:
                    name = "ruby";
                    break;
                case WebVTTParser::CueNode::RubyTextNode:
                    name = "rt";
                    break;
                default:
                    break;
                }
                core::Ptr<dom::Element> element = core::MakePtr<dom::Element>(name, dom::HTMLNamespace);
                // The attribute is set only when there are classes, so an element without any has
                // no class attribute at all, not an empty one.
                if (!node.classes.IsEmpty())
                    element->SetAttribute("class", JoinClasses(node.classes).View());
                // A voice node keeps the speaker in its text field, which becomes the title. A
                // voice node with the text "Narrator" and the class "loud" turns into a span with
                // the title "Narrator" and the class "loud".
                if (node.kind == WebVTTParser::CueNode::VoiceNode)
                    element->SetAttribute("title", node.text.View());
                else if (node.kind == WebVTTParser::CueNode::LanguageNode)
                    element->SetAttribute("lang", node.language.View());
                return core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Element>&&>(element));
            }

            void GetCueAsHTMLMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CueObject* cue = CueReceiver(*context);
                ScriptEngine& engine = Engine(context);
                // Prefers the window the cue belongs to, so that the nodes end up in that window's
                // document even when script in another window makes the call. The current window
                // is only a fallback.
                ScriptWindow* window = LiveWindowOfObject(engine, cue);
                if (window == nullptr)
                    window = &CurrentWindowOrThrow(*context);
                dom::Document* document = window->page != nullptr ? window->page->document.Get() : nullptr;

                // The track's language is handed to the parse. A cue that is in no track is parsed
                // with an empty language.
                core::String language;
                if (TextTrackObject* track = AsTextTrack(cue->track))
                    language = TrackLanguage(*track);
                const core::Array<WebVTTParser::CueNode>& nodes = cue->ParsedText(language.View());

                // Each call builds a new fragment, so changes script makes to the returned nodes
                // affect neither the cue nor a later result.
                core::Ptr<dom::Node> fragment = core::MakePtr<dom::DocumentFragment>();
                dom::Node* root = fragment.Get();
                // With no text there may be no parsed nodes either, so a text node is added to
                // make sure the fragment has a child.
                if (cue->text.IsEmpty())
                    dom::AppendFreshChild(root, core::MakePtr<dom::Text>(core::StringView("")), nullptr);
                // The parser's nodes form a flat list in which each names its parent by index.
                // This array holds the DOM node made for each index, so it must grow by exactly
                // one entry per parsed node, in the same order.
                core::Array<dom::Node*> made;
                made.Reserve(nodes.Count());
                for (const WebVTTParser::CueNode& node : nodes)
                {
                    dom::Node* parent = root;
                    // A parent can be used only if its DOM node exists already, that is, if it
                    // comes earlier in the list; a negative or later index falls back to the
                    // fragment. With parents -1, -1 and 1, the first two nodes go under the
                    // fragment and the third goes under the second.
                    if (node.parent >= 0 && static_cast<uint64_t>(node.parent) < made.Count())
                        parent = made[static_cast<uint64_t>(node.parent)];
                    // Fresh nodes at the end of a parent in no document: no walk up the tree, so deep cue
                    // markup builds in linear time.
                    made.PushBack(dom::AppendFreshChild(parent, MakeCueDOMNode(node), nullptr));
                }
                // The engine takes over ownership here, which keeps the tree alive after the local
                // pointer is emptied. The raw root pointer, taken earlier, stays usable for the
                // wrapper and the adoption below.
                engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(fragment));
                *out = engine.GetWrapper(root);
                if (document != nullptr)
                    engine.AdoptWrapper(root, document);
            }

            // ---- VTTRegion

            void RegionIdGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, RegionReceiver(*context)->id.View());
            }

            void RegionIdSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Converted before the receiver is resolved, as for the cue's id, so a throwing
                // toString leaves the region unchanged.
                core::String text = ArgumentText(context->runtime, *context->Argument(0));
                RegionReceiver(*context)->id = static_cast<core::String&&>(text);
                *out = javascript::Value();
            }

            double RegionNumber(javascript::CallContext* context, core::StringView member)
            {
                // Shared check for the region's width and its four anchors. After it returns, the
                // value is finite and between 0 and 100 inclusive. Infinity gives a TypeError, 120
                // an IndexSizeError, and 100 is accepted. The member name serves only the error
                // message.
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                if (!std::isfinite(value))
                    ThrowNonFinite(context->runtime, member, "VTTRegion");
                if (!(value >= 0 && value <= 100))
                    ThrowOutOfRange(context->runtime, member, "VTTRegion", value);
                return value;
            }

            void RegionWidthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(RegionReceiver(*context)->width);
            }

            void RegionWidthSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The checked value is held in a local, so the region is not written unless both
                // the number and the receiver are valid.
                const double value = RegionNumber(context, "width");
                RegionReceiver(*context)->width = value;
                *out = javascript::Value();
            }

            void RegionLinesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(RegionReceiver(*context)->lines);
            }

            void RegionLinesSetter(javascript::Value* out, javascript::CallContext* context)
            {
                const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
                // ToUint32 drops the fraction and wraps modulo 2 to the power 32, so no number is
                // refused: 3.7 becomes 3, NaN becomes 0 and -1 becomes 4294967295.
                const uint32_t value = static_cast<uint32_t>(javascript::ToUint32(number));
                RegionReceiver(*context)->lines = value;
                *out = javascript::Value();
            }

            // The order must match AnchorField: the installer uses one index both to pick the
            // property name and as the callback data that later selects the field. Swapping two
            // names here alone would make a property read and write the wrong anchor.
            const char* const AnchorNames[4] = {"regionAnchorX", "regionAnchorY", "viewportAnchorX", "viewportAnchorY"};

            double& AnchorField(RegionObject& region, uintptr_t index) noexcept
            {
                switch (index)
                {
                case 0:
                    return region.regionAnchorX;
                case 1:
                    return region.regionAnchorY;
                case 2:
                    return region.viewportAnchorX;
                default:
                    return region.viewportAnchorY;
                }
            }

            void AnchorGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(AnchorField(*RegionReceiver(*context), WordOf(context)));
            }

            void AnchorSetter(javascript::Value* out, javascript::CallContext* context)
            {
                RegionObject* region = RegionReceiver(*context);
                // The mask keeps the table index between 0 and 3. The installer passes just those
                // four numbers, so it does not alter them.
                const double value = RegionNumber(context, AnchorNames[WordOf(context) & 3]);
                AnchorField(*region, WordOf(context)) = value;
                *out = javascript::Value();
            }

            void ScrollGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, RegionReceiver(*context)->scroll == 1 ? "up" : "");
            }

            void ScrollSetter(javascript::Value* out, javascript::CallContext* context)
            {
                RegionObject* region = RegionReceiver(*context);
                const core::String text = ArgumentText(context->runtime, *context->Argument(0));
                // "up" stores 1 and empty text stores 0. Any other string is ignored without an
                // error and leaves the current setting as it was.
                if (text.View().Equals("up"))
                    region->scroll = 1;
                else if (text.IsEmpty())
                    region->scroll = 0;
                *out = javascript::Value();
            }

            // ---- TextTrack

            void KindGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, KindNames[static_cast<uint8_t>(TrackReceiver(*context)->Kind())]);
            }

            // label, language and id: data 0, 1, 2.
            void TrackTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                TextTrackObject* track = TrackReceiver(*context);
                // The content attribute read for each data number. The language property is backed
                // by "srclang", so its name differs from the property's. The index must be 0, 1 or
                // 2, as set in InstallTextTrackMembers.
                static const char* const attributes[3] = {"label", "srclang", "id"};
                const uintptr_t which = WordOf(context);
                // A track that belongs to a track element reads the element's attributes live, so
                // a later change to the attribute shows up at once and the track's own fields are
                // not consulted. Tracks without an element, such as those from addTextTrack, use
                // their own fields.
                if (dom::Element* element = TrackElementOf(*track))
                {
                    // A null start pointer marks a missing attribute. It is replaced by an empty
                    // view, so script receives a string in either case.
                    const core::StringView value = element->GetAttribute(attributes[which]);
                    *out = Text(context->runtime, value.Begin() == nullptr ? core::StringView() : value);
                    return;
                }
                const core::String& own = which == 0 ? track->label : which == 1 ? track->language : track->id;
                *out = Text(context->runtime, own.View());
            }

            void DispatchTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The call is made only for its check: a wrong this value must still throw
                // although the answer is the same for each track.
                TrackReceiver(*context);
                *out = Text(context->runtime, "");
            }

            void ModeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = Text(context->runtime, ModeNames[static_cast<uint8_t>(TrackReceiver(*context)->mode)]);
            }

            void ModeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                TextTrackObject* track = TrackReceiver(*context);
                const core::String text = ArgumentText(context->runtime, *context->Argument(0));
                // Unknown modes are ignored without an error. A valid index becomes a TrackMode
                // directly, so ModeNames must follow the order of that enum: "showing" gives 2.
                const int32_t index = EnumIndex(text.View(), ModeNames, 3);
                *out = javascript::Value();
                if (index >= 0)
                    SetMode(Engine(context), *track, static_cast<TrackMode>(index));
            }

            void CueListGetter(javascript::Value* out, javascript::CallContext* context)
            {
                TextTrackObject* track = TrackReceiver(*context);
                // A disabled track exposes neither list. A list object made earlier is left in its
                // slot by this getter, so reading null here does not by itself discard it.
                if (track->mode == TrackMode::Disabled)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                // The data number tells the two properties apart: 0 is cues, anything else is
                // activeCues.
                const bool active = WordOf(context) != 0;
                javascript::Value& slot = active ? track->activeCuesList : track->allCuesList;
                // The list object is made on first use and then kept on the track, so repeated
                // reads give the same object and a comparison such as track.cues === track.cues
                // holds.
                if (AsCueList(slot) == nullptr)
                {
                    javascript::Runtime* runtime = context->runtime;
                    ScriptWindow* window = LiveWindowOfObject(Engine(context), track);
                    // The list should share the window of its track, so that window's prototype is
                    // used if it is still alive. The current window stands in otherwise.
                    javascript::Object* prototype = window != nullptr
                                                        ? InterfacePrototype(*window, TextTrackCueListInterface)
                                                        : CurrentPrototype(runtime, TextTrackCueListInterface);
                    // The reference keeps the new cell reachable until the track's slot holds it.
                    // The list is given its track and the active flag so that it knows which cues
                    // to present.
                    javascript::CellRef made(runtime->GetHeap().NewCell<CueListObject>(
                        runtime, prototype, javascript::Value::FromCell(track), active));
                    slot = javascript::Value::FromCell(made.Get());
                }
                *out = slot;
            }

            CueObject* CueArgument(javascript::CallContext* context, const char* method)
            {
                // The count is checked first, so a call without arguments gets the error for
                // missing arguments and not the one for a wrong type.
                CheckArgumentCount(*context, 1, method, "TextTrack");
                CueObject* cue = AsCue(*context->Argument(0));
                if (cue == nullptr)
                    context->runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on 'TextTrack': parameter 1 is not of type 'TextTrackCue'.",
                        core::StringView(method)).View());
                return cue;
            }

            void AddCueMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TextTrackObject* track = TrackReceiver(*context);
                CueObject* cue = CueArgument(context, "addCue");
                // The cue is attached before AfterChange runs, so the update sees the new set of
                // cues. A track that is in no list has nothing to update, and the call ends after
                // the attachment.
                AddCue(*track, cue);
                if (TrackListObject* list = AsTrackList(track->owningList))
                    AfterChange(Engine(context), *list);
                *out = javascript::Value();
            }

            void RemoveCueMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TextTrackObject* track = TrackReceiver(*context);
                CueObject* cue = CueArgument(context, "removeCue");
                // A cue's track field decides whether it is listed here. A cue of another track,
                // or of none, throws NotFoundError before anything is changed.
                if (AsTextTrack(cue->track) != track)
                    ThrowDOMException(
                        context->runtime, "NotFoundError",
                        "Failed to execute 'removeCue' on 'TextTrack': The specified cue is not listed in "
                        "the TextTrack's list of cues.");
                // Removal comes before AfterChange so that the list's update no longer counts this
                // cue.
                track->RemoveCue(cue);
                if (TrackListObject* list = AsTrackList(track->owningList))
                    AfterChange(Engine(context), *list);
                *out = javascript::Value();
            }

            // ---- TextTrackList and TextTrackCueList

            void ListLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(ListReceiver(*context)->tracks.Count()));
            }

            core::String TrackIdText(TextTrackObject& track)
            {
                // Uses the same source as the id property in TrackTextGetter, so getTrackById
                // finds a track by the id that script reads from it. Changing where one of them
                // reads means changing the other.
                if (dom::Element* element = TrackElementOf(track))
                {
                    const core::StringView value = element->GetAttribute("id");
                    return value.Begin() == nullptr ? core::String() : core::String(value);
                }
                return track.id;
            }

            void GetTrackByIdMethod(javascript::Value* out, javascript::CallContext* context)
            {
                TrackListObject* list = ListReceiver(*context);
                CheckArgumentCount(*context, 1, "getTrackById", "TextTrackList");
                // The id is converted once, before the loop, so no script runs from the conversion
                // while the list is being walked.
                const core::String id = ArgumentText(context->runtime, *context->Argument(0));
                *out = javascript::Value::Null();
                // Goes in list order and returns the first match when several tracks share an id.
                // An empty id is not special here: it matches the first track whose id is empty.
                // With no match the result stays null.
                for (const javascript::Value& value : list->tracks)
                    if (TextTrackObject* track = AsTextTrack(value))
                        if (TrackIdText(*track).View().Equals(id.View()))
                        {
                            *out = value;
                            return;
                        }
            }

            void CueListLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(CueListReceiver(*context)->Length()));
            }

            void GetCueByIdMethod(javascript::Value* out, javascript::CallContext* context)
            {
                CueListObject* list = CueListReceiver(*context);
                CheckArgumentCount(*context, 1, "getCueById", "TextTrackCueList");
                const core::String id = ArgumentText(context->runtime, *context->Argument(0));
                *out = javascript::Value::Null();
                // Cues without an id hold an empty one, so an empty search would otherwise return
                // the first of them. It gives null instead.
                if (id.IsEmpty())
                    return;
                // Searches only the cues this list presents at the time of the call and returns
                // the first match in their order.
                for (const javascript::Value& value : list->CollectCues())
                    if (CueObject* cue = AsCue(value); cue != nullptr && cue->id.View().Equals(id.View()))
                    {
                        *out = value;
                        return;
                    }
            }

            // ---- HTMLTrackElement and HTMLMediaElement

            void TrackReadyStateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                TrackWrapper* wrapper = TrackElementReceiver(*context);
                // A track element may have no wrapper or no track yet; it then reports 0, the
                // value of the NONE constant. The readiness enum has to keep the same numbering as
                // the constants that InstallTextTrackMembers defines.
                TextTrackObject* track = wrapper != nullptr ? AsTextTrack(wrapper->track) : nullptr;
                *out = javascript::Value::Number(track != nullptr ? static_cast<uint8_t>(track->readiness) : 0);
            }

            void TrackElementTrackGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The null test on the wrapper comes first because the receiver may return null
                // for a genuine track element.
                TrackWrapper* wrapper = TrackElementReceiver(*context);
                *out = wrapper != nullptr && AsTextTrack(wrapper->track) != nullptr ? wrapper->track
                                                                                    : javascript::Value::Null();
            }

            void TextTracksGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* media = UnwrapMediaElement(*context);
                // The list can be null, in which case script also receives null and the call does
                // not throw.
                TrackListObject* list = GetTextTracks(Engine(context), *media);
                *out = list != nullptr ? javascript::Value::FromCell(list) : javascript::Value::Null();
            }

            void AddTextTrackMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* media = UnwrapMediaElement(*context);
                javascript::Runtime* runtime = context->runtime;
                CheckArgumentCount(*context, 1, "addTextTrack", "HTMLMediaElement");
                const core::String kindText = ArgumentText(runtime, *context->Argument(0));
                // Unlike the setters, a method argument of an enumerated type must match, so an
                // unknown kind throws. The check comes before the list is fetched, so a bad kind
                // leaves the media element as it was.
                const int32_t kind = EnumIndex(kindText.View(), KindNames, 5);
                if (kind < 0)
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute 'addTextTrack' on 'HTMLMediaElement': "
                                             "The provided value '{0}' is not a valid enum value of "
                                             "type TextTrackKind.",
                                             kindText.View())
                            .View());
                ScriptEngine& engine = Engine(context);
                TrackListObject* list = GetTextTracks(engine, *media);
                if (list == nullptr)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                // An argument that is absent or undefined gives empty text, while null is
                // converted and gives "null". A call with "captions", undefined and "en" therefore
                // yields an empty label and the language "en".
                const auto optionalText = [&](uint64_t index) {
                    const javascript::Value& value = *context->Argument(index);
                    return index < context->count && !value.IsUndefined() ? ArgumentText(runtime, value)
                                                                          : core::String();
                };
                // Both texts are converted before the track is created. Conversion can run script
                // or throw, and neither should happen while a half-filled track exists.
                core::String label = optionalText(1);
                core::String language = optionalText(2);
                // The reference keeps the track reachable from its creation until the list holds
                // it and the result has been written.
                javascript::CellRef made(runtime->GetHeap().NewCell<TextTrackObject>(
                    runtime, CurrentPrototype(runtime, TextTrackInterface)));
                TextTrackObject* track = made.As<TextTrackObject>();
                track->kind = static_cast<TextTrackKind>(kind);
                track->label = static_cast<core::String&&>(label);
                track->language = static_cast<core::String&&>(language);
                // There is no source file to load, so the track counts as loaded at once. It
                // starts hidden, not disabled, so script can read its cues without first setting a
                // mode.
                track->mode = TrackMode::Hidden;
                track->readiness = TrackReadiness::Loaded;
                // The fields above are filled in before the track joins the list, so code that
                // reacts to the addition sees its final kind, label and mode. AfterChange follows
                // once the list is complete.
                AddToList(engine, *list, *track);
                AfterChange(engine, *list);
                *out = javascript::Value::FromCell(track);
            }
        }


        // Steps for new VTTCue(start, end, text). Arguments are converted and checked from left to
        // right and the cue is allocated only after the last one passes, so a failure leaves no
        // object behind. For example, 0, Infinity and "x" make a cue without a fixed end, while
        // Infinity as the start throws a TypeError before the end is looked at.
        void ConstructVTTCueSteps(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError("Failed to construct 'VTTCue': Please use the 'new' operator, this DOM object "
                                        "constructor cannot be called as a function.");
            CheckArgumentCount(*context, 3, "VTTCue", "VTTCue");
            const double start = javascript::ToNumber(runtime, *context->Argument(0));
            if (!std::isfinite(start))
                runtime->ThrowTypeError("Failed to construct 'VTTCue': The provided double value is non-finite.");
            const double end = javascript::ToNumber(runtime, *context->Argument(1));
            if (std::isnan(end) || end == -std::numeric_limits<double>::infinity())
                runtime->ThrowTypeError(
                    "Failed to construct 'VTTCue': The provided double value is NaN or negative infinity.");
            core::String text = ArgumentText(runtime, *context->Argument(2));
            // The new target's own prototype is preferred so that a script class extending VTTCue
            // gets instances of that class. The current window's VTTCue prototype is the fallback.
            javascript::Object* fallback = CurrentPrototype(runtime, text_tracks::VTTCueInterface);
            javascript::Object* prototype =
                runtime->GetPrototypeFromConstructor(*context, fallback).As<javascript::Object>();
            javascript::CellRef made(runtime->GetHeap().NewCell<CueObject>(runtime, prototype));
            CueObject* cue = made.As<CueObject>();
            cue->startTime = start;
            cue->endTime = end;
            cue->text = static_cast<core::String&&>(text);
            *out = javascript::Value::FromCell(cue);
        }

        // Takes no arguments: a new region keeps the initial values that RegionObject gives it,
        // and script changes them through the setters. The prototype is chosen as for VTTCue, so
        // subclasses work here too.
        void ConstructVTTRegionSteps(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            if (context->newTarget == nullptr)
                runtime->ThrowTypeError(
                    "Failed to construct 'VTTRegion': Please use the 'new' operator, this DOM object "
                    "constructor cannot be called as a function.");
            javascript::Object* fallback = CurrentPrototype(runtime, text_tracks::VTTRegionInterface);
            javascript::Object* prototype =
                runtime->GetPrototypeFromConstructor(*context, fallback).As<javascript::Object>();
            javascript::CellRef made(runtime->GetHeap().NewCell<RegionObject>(runtime, prototype));
            *out = javascript::Value::FromCell(made.Get());
        }

        // Puts the callbacks on the prototypes of one window, so it has to run once the interfaces
        // and their constructors exist. The names, callbacks and data numbers here form one
        // contract with the getters and setters above: a wrong TrackWord makes a property work on
        // the wrong field without any error.
        void InstallTextTrackMembers(javascript::Runtime* runtime, ScriptWindow& window)
        {
            using namespace text_tracks;
            // All eight prototypes are looked up before any member is defined. If one is missing
            // the function returns at once, so a window receives either the whole API or none of
            // it.
            javascript::Object* media = InterfacePrototype(window, HTMLMediaElementInterface);
            javascript::Object* trackElement = InterfacePrototype(window, HTMLTrackElementInterface);
            javascript::Object* track = InterfacePrototype(window, TextTrackInterface);
            javascript::Object* list = InterfacePrototype(window, TextTrackListInterface);
            javascript::Object* cue = InterfacePrototype(window, TextTrackCueInterface);
            javascript::Object* vttCue = InterfacePrototype(window, VTTCueInterface);
            javascript::Object* cueList = InterfacePrototype(window, TextTrackCueListInterface);
            javascript::Object* region = InterfacePrototype(window, VTTRegionInterface);
            if (media == nullptr || trackElement == nullptr || track == nullptr || list == nullptr || cue == nullptr ||
                vttCue == nullptr || cueList == nullptr || region == nullptr)
                return;
            auto accessor = [&](javascript::Object* target, core::StringView name, javascript::NativeCallback getter,
                                javascript::NativeCallback setter, void* data = nullptr) {
                // A null setter makes the property read-only: assigning to it does nothing in
                // sloppy code and throws a TypeError in strict code.
                runtime->DefineNativeAccessor(target, name, getter, setter, TrackAccessorAttributes, data);
            };
            auto method = [&](javascript::Object* target, core::StringView name, javascript::NativeCallback callback,
                              int32_t length) { DefineMethod(runtime, target, name, callback, length); };
            auto handler = [&](javascript::Object* target, const char* name, javascript::NativeCallback getter,
                               javascript::NativeCallback setter) {
                // The cast only fits the name into the untyped data pointer. HandlerGet and
                // HandlerSet turn it back into a pointer to const, so the string is not written
                // to.
                accessor(target, name, getter, setter, const_cast<char*>(HandlerConstant(name)));
            };

            accessor(media, "textTracks", &TextTracksGetter, nullptr);
            method(media, "addTextTrack", &AddTextTrackMethod, 1);

            javascript::Value constructor;
            // The constants go on the interface object as well as on the prototype, so the
            // constructor is read back from the prototype. If it is not an object, only the
            // prototype receives them.
            trackElement->GetByName(constructor, "constructor");
            static const char* const constants[4] = {"NONE", "LOADING", "LOADED", "ERROR"};
            for (uint32_t i = 0; i < 4; ++i)
            {
                // Enumerable alone means that script can neither overwrite nor delete the
                // constants. The values follow the array order: NONE 0, LOADING 1, LOADED 2 and
                // ERROR 3, the numbers readyState is compared with.
                trackElement->DefineDataProperty(constants[i], javascript::Value::Number(i),
                                                 javascript::PropertyAttribute::Enumerable);
                if (constructor.IsObject())
                    static_cast<javascript::Object*>(constructor.AsCell())
                        ->DefineDataProperty(constants[i], javascript::Value::Number(i),
                                             javascript::PropertyAttribute::Enumerable);
            }
            accessor(trackElement, "readyState", &TrackReadyStateGetter, nullptr);
            accessor(trackElement, "track", &TrackElementTrackGetter, nullptr);

            accessor(track, "kind", &KindGetter, nullptr);
            // The three numbers index the attribute table in TrackTextGetter.
            accessor(track, "label", &TrackTextGetter, nullptr, TrackWord(0));
            accessor(track, "language", &TrackTextGetter, nullptr, TrackWord(1));
            accessor(track, "id", &TrackTextGetter, nullptr, TrackWord(2));
            accessor(track, "inBandMetadataTrackDispatchType", &DispatchTypeGetter, nullptr);
            accessor(track, "mode", &ModeGetter, &ModeSetter);
            accessor(track, "cues", &CueListGetter, nullptr, TrackWord(0));
            accessor(track, "activeCues", &CueListGetter, nullptr, TrackWord(1));
            method(track, "addCue", &AddCueMethod, 1);
            method(track, "removeCue", &RemoveCueMethod, 1);
            handler(track, "oncuechange", &HandlerGet<&TrackReceiver>, &HandlerSet<&TrackReceiver>);

            // Makes the list iterable with the array's values iterator, so script can walk it with
            // for-of. The cue list below is treated the same way.
            DefineArrayValuesIterator(runtime, list);
            accessor(list, "length", &ListLengthGetter, nullptr);
            method(list, "getTrackById", &GetTrackByIdMethod, 1);
            handler(list, "onchange", &HandlerGet<&ListReceiver>, &HandlerSet<&ListReceiver>);
            handler(list, AddTrackHandler, &HandlerGet<&ListReceiver>, &HandlerSet<&ListReceiver>);
            handler(list, RemoveTrackHandler, &HandlerGet<&ListReceiver>, &HandlerSet<&ListReceiver>);

            accessor(cue, "track", &CueTrackGetter, nullptr);
            accessor(cue, "id", &CueIdGetter, &CueIdSetter);
            accessor(cue, "startTime", &StartTimeGetter, &StartTimeSetter);
            accessor(cue, "endTime", &EndTimeGetter, &EndTimeSetter);
            accessor(cue, "pauseOnExit", &PauseOnExitGetter, &PauseOnExitSetter);
            // The handlers belong to the base cue interface and use CueReceiver, the same check as
            // the VTTCue members below, since both interfaces are backed by CueObject.
            handler(cue, EnterHandler, &HandlerGet<&CueReceiver>, &HandlerSet<&CueReceiver>);
            handler(cue, ExitHandler, &HandlerGet<&CueReceiver>, &HandlerSet<&CueReceiver>);

            accessor(vttCue, "region", &RegionGetter, &RegionSetter);
            accessor(vttCue, "vertical", &CueEnumGetter, &CueEnumSetter, TrackWord(VerticalMember));
            accessor(vttCue, "snapToLines", &SnapToLinesGetter, &SnapToLinesSetter);
            accessor(vttCue, "line", &LineGetter, &LineSetter);
            accessor(vttCue, "lineAlign", &CueEnumGetter, &CueEnumSetter, TrackWord(LineAlignMember));
            accessor(vttCue, "position", &PositionGetter, &PositionSetter);
            accessor(vttCue, "positionAlign", &CueEnumGetter, &CueEnumSetter, TrackWord(PositionAlignMember));
            accessor(vttCue, "size", &SizeGetter, &SizeSetter);
            accessor(vttCue, "align", &CueEnumGetter, &CueEnumSetter, TrackWord(AlignMember));
            accessor(vttCue, "text", &CueTextGetter, &CueTextSetter);
            method(vttCue, "getCueAsHTML", &GetCueAsHTMLMethod, 0);

            DefineArrayValuesIterator(runtime, cueList);
            accessor(cueList, "length", &CueListLengthGetter, nullptr);
            method(cueList, "getCueById", &GetCueByIdMethod, 1);

            accessor(region, "id", &RegionIdGetter, &RegionIdSetter);
            accessor(region, "width", &RegionWidthGetter, &RegionWidthSetter);
            accessor(region, "lines", &RegionLinesGetter, &RegionLinesSetter);
            // One getter and one setter serve all four anchors, with the loop index as their data.
            for (uintptr_t i = 0; i < 4; ++i)
                accessor(region, AnchorNames[i], &AnchorGetter, &AnchorSetter, TrackWord(i));
            accessor(region, "scroll", &ScrollGetter, &ScrollSetter);
        }
    }

    // Entry point outside the implementation namespace; argument checks, errors and the result are
    // all left to the steps function.
    void ConstructVTTCue(javascript::Value* out, javascript::CallContext* context)
    {
        text_track_members_impl::ConstructVTTCueSteps(out, context);
    }

    void ConstructVTTRegion(javascript::Value* out, javascript::CallContext* context)
    {
        text_track_members_impl::ConstructVTTRegionSteps(out, context);
    }

    // To be called once for each window that needs the API, because prototypes belong to a window.
    // It reports nothing if the installation was skipped for want of a prototype.
    void InstallTextTracks(javascript::Runtime* runtime, ScriptWindow& window)
    {
        text_track_members_impl::InstallTextTrackMembers(runtime, window);
    }
}
