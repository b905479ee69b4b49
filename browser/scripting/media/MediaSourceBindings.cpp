/*
 * Implements the script side of MediaSource, SourceBuffer and SourceBufferList on top of a
 * media::MediaResource and its per-buffer states. Script calls convert their arguments, check the
 * state and then either act at once or, for appendBuffer and remove, set updating and queue a task
 * that does the work. A SourceBuffer's operationId ties such a task to its request: whatever
 * cancels the request raises the number, and the task then finds a mismatch and returns. Events
 * are queued as tasks too, so handlers run after the method that caused them. The source holds its
 * buffers through the lists, while each buffer points back to its parent and borrows a state that
 * the resource owns.
 */
#include "browser/scripting/media/MediaSourceBindings.h"

#include "browser/media/SourceBufferState.h"
#include "browser/media/TypeSupport.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/media/MediaElementBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace browser::scripting
{
    namespace media_source_impl
    {
        namespace
        {
            // Ids by which the prototype lookups find these interfaces; the constructor and the
            // installer must use the same ones.
            constexpr uint32_t MediaSourceInterface = 202;
            constexpr uint32_t SourceBufferInterface = 203;
            constexpr uint32_t SourceBufferListInterface = 204;
            constexpr uint8_t MediaAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Script times beyond this many nanoseconds either way are refused.
            constexpr double SupportedTimeLimit = 4611686018427387904.0;

            // Reports a value to the visitor only when it holds an object. The values traced with
            // it are event handlers and the link to the element; the handler setter stores either
            // an object or null, so nothing that needs tracing is passed over.
            void VisitMediaValue(javascript::Visitor& visitor, const javascript::Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            // The null test matters because references such as parent and bufferedCache are empty
            // for part of an object's life.
            void VisitMediaRef(javascript::Visitor& visitor, const javascript::CellRef& ref)
            {
                if (ref.Get() != nullptr)
                    visitor.VisitCell(ref.Get());
            }

            // Narrows a script value step by step: an object cell, then an event target, then one
            // of the three kinds handled here. Kind 0 accepts any of the three, which the shared
            // handler accessors use; any other kind must match exactly. The range test for kind 0
            // needs MediaSourceKind and SourceBufferListKind to remain the lowest and highest of
            // the three.
            MediaTargetObject* AsMediaTarget(const javascript::Value& value, uint8_t kind) noexcept
            {
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                if (target == nullptr)
                    return nullptr;
                if (kind == 0 ? target->targetKind < MediaTargetObject::MediaSourceKind ||
                                    target->targetKind > MediaTargetObject::SourceBufferListKind
                              : target->targetKind != kind)
                    return nullptr;
                return static_cast<MediaTargetObject*>(target);
            }

            // Null when the target has no realm or the realm has no host data. Callers take that
            // as having no window to queue a task on.
            ScriptWindow* WindowOfTarget(const EventTargetObject* target) noexcept
            {
                if (!target->realm)
                    return nullptr;
                return static_cast<ScriptWindow*>(target->realm.As<javascript::Realm>()->HostData());
            }

            core::String MediaNumberText(javascript::Runtime* runtime, double x)
            {
                return javascript::NumberToString(runtime, x)->ToUtf8();
            }

            // ToString may call a script's own toString and may throw. The members therefore
            // convert first and test the state afterwards, so that a change made by that script is
            // seen by the checks.
            core::String MediaArgumentText(javascript::Runtime* runtime, const javascript::Value& value)
            {
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            [[noreturn]] void ThrowMediaTypeError(javascript::Runtime* runtime, const core::String& message)
            {
                runtime->ThrowTypeError(message.View());
            }

            // Every MediaSource member starts here, apart from the handler accessors and the two
            // static members. After it returns, the source is a real MediaSource and its resource,
            // made in the constructor and released in the destructor, can be used without a null
            // test.
            MediaSourceObject* MediaSourceReceiver(const javascript::CallContext& context)
            {
                MediaSourceObject* source = AsMediaSourceObject(*context.thisValue);
                if (source == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return source;
            }

            // The SourceBuffer counterpart. It vouches for the type only: a buffer that has been
            // removed still passes, with a null state, so callers must test the state or call
            // CheckSourceBufferUsable.
            SourceBufferObject* SourceBufferReceiver(const javascript::CallContext& context)
            {
                SourceBufferObject* buffer = AsSourceBufferObject(*context.thisValue);
                if (buffer == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return buffer;
            }

            // The element a source is attached to, or null.
            MediaWrapper* AttachedElement(const MediaSourceObject* source) noexcept
            {
                return source != nullptr ? MediaWrapper::FromValue(source->mediaElement) : nullptr;
            }

            // Looks at sourceBuffers, not the active list, since a buffer can be in the middle of
            // its first append before it becomes active.
            bool AnyBufferUpdating(const MediaSourceObject* source) noexcept
            {
                for (const javascript::CellRef& ref : source->SourceBuffers()->buffers)
                    if (ref.As<SourceBufferObject>()->updating)
                        return true;
                return false;
            }

            // Seconds in nanoseconds, rounded half away from zero; false beyond plus or minus 2^62.
            bool MediaSecondsToNanoseconds(double seconds, int64_t& out) noexcept
            {
                // 1.5 seconds becomes 1500000000. The range test is written in the negative so
                // that NaN, for which each comparison is false, is refused along with the
                // infinities. It also keeps the cast below within int64_t, where an out-of-range
                // double would be undefined behaviour.
                const double ns = std::round(seconds * 1e9);
                if (!(ns >= -SupportedTimeLimit && ns <= SupportedTimeLimit))
                    return false;
                out = static_cast<int64_t>(ns);
                return true;
            }

            // Runs the conversion for its verdict alone and drops the result. The prefix must stop
            // before the interface name, because the message adds " on 'SourceBuffer'" itself; the
            // same holds for CheckSourceBufferUsable.
            void RequireSupportedTime(javascript::Runtime* runtime, double x, core::StringView prefix)
            {
                int64_t ns;
                if (!MediaSecondsToNanoseconds(x, ns))
                    ThrowMediaTypeError(
                        runtime, core::FormatToString("{0} on 'SourceBuffer': The value provided ({1}) is outside the "
                                                      "range of supported times.",
                                                      prefix, MediaNumberText(runtime, x)));
            }

            // The largest highest presentation timestamp (ends: false) or highest end (ends: true) over
            // the track buffers that hold frames, in seconds; 0 when there are none.
            double HighestOverTracks(const media::SourceBufferState& state, bool ends) noexcept
            {
                // Starting from zero means that tracks whose frames all lie at negative times
                // count as 0, the same as having no frames. The comparison stays in integer
                // nanoseconds and only the final result becomes seconds.
                int64_t highest = 0;
                for (const media::SourceBufferState::TrackBuffer& buffer : state.trackBuffers)
                {
                    if (buffer.track->frames.IsEmpty())
                        continue;
                    const int64_t value = ends ? buffer.track->HighestEnd() : buffer.track->HighestTimestamp();
                    if (value > highest)
                        highest = value;
                }
                return double(highest) / 1e9;
            }

            // The same maximum taken over the buffers of a resource, so 0 again stands for nothing
            // buffered.
            double HighestOverResource(const media::MediaResource& resource, bool ends) noexcept
            {
                double highest = 0;
                for (const auto& state : resource.sourceBuffers)
                {
                    const double value = HighestOverTracks(*state, ends);
                    if (value > highest)
                        highest = value;
                }
                return highest;
            }

            // The gate for changes to a buffer. Once it returns, state is not null and no append
            // or removal is pending, and callers go on to use state without testing it. The
            // removal test comes first, so a removed buffer gets that message.
            void CheckSourceBufferUsable(javascript::CallContext& context, const SourceBufferObject* buffer,
                                         core::StringView prefix)
            {
                if (buffer->state == nullptr)
                    ThrowDOMException(context.runtime, "InvalidStateError",
                                      core::FormatToString("{0} on 'SourceBuffer': This SourceBuffer has been removed "
                                                           "from the parent media source.",
                                                           prefix)
                                          .View());
                if (buffer->updating)
                    ThrowDOMException(context.runtime, "InvalidStateError",
                                      core::FormatToString("{0} on 'SourceBuffer': This SourceBuffer is still processing "
                                                           "an 'appendBuffer' or 'remove' operation.",
                                                           prefix)
                                          .View());
            }

            // ---- MediaSource members

            void MediaSourceSourceBuffers(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(MediaSourceReceiver(*context)->sourceBuffers.Get());
            }

            void MediaSourceActiveSourceBuffers(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(MediaSourceReceiver(*context)->activeSourceBuffers.Get());
            }

            // The first of the three states not matched, Closed, is the fallback. That covers a
            // source that was never attached as well as one that was detached.
            void MediaSourceReadyState(javascript::Value* out, javascript::CallContext* context)
            {
                const uint8_t state = MediaSourceReceiver(*context)->resource->state;
                *out = StringValue(context->runtime, state == media::MediaResource::Open    ? "open"
                                                     : state == media::MediaResource::Ended ? "ended"
                                                                                            : "closed");
            }

            // A closed source reports NaN whatever the resource holds.
            void MediaSourceGetDuration(javascript::Value* out, javascript::CallContext* context)
            {
                const media::MediaResource* resource = MediaSourceReceiver(*context)->resource;
                *out = javascript::Value::Number(resource->state == media::MediaResource::Closed
                                                     ? std::numeric_limits<double>::quiet_NaN()
                                                     : resource->duration);
            }

            // The order of checks decides which error script sees: the value first, then
            // readyState, then pending operations, and only then the comparison with buffered
            // data. Infinity passes the first two tests and is a valid duration, as for a live
            // stream.
            void MediaSourceSetDuration(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MediaSourceObject* source = MediaSourceReceiver(*context);
                *out = javascript::Value();
                const double x = javascript::ToNumber(runtime, *context->Argument(0));
                const core::StringView prefix = "Failed to set the 'duration' property on 'MediaSource'";
                if (std::isnan(x))
                    ThrowMediaTypeError(runtime,
                                        core::FormatToString("{0}: The provided double value is non-finite.", prefix));
                if (x < 0)
                    ThrowMediaTypeError(runtime, core::FormatToString("{0}: The value provided ({1}) is negative.", prefix,
                                                                      MediaNumberText(runtime, x)));
                media::MediaResource* resource = source->resource;
                if (resource->state != media::MediaResource::Open)
                    ThrowDOMException(
                        runtime, "InvalidStateError",
                        core::FormatToString("{0}: The MediaSource's readyState is not 'open'.", prefix).View());
                if (AnyBufferUpdating(source))
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The 'updating' attribute is true on one or more of "
                                                           "this MediaSource's SourceBuffers.",
                                                           prefix)
                                          .View());
                // Setting the current value changes nothing and notifies no one. A NaN duration
                // never compares equal, so the first real value always gets past this line.
                if (x == resource->duration)
                    return;
                // Start times are compared here and end times just below, so a value inside the
                // last frame is accepted but raised to that frame's end. If the last frame runs
                // from 9.96 to 10, setting 9.5 throws, while setting 9.98 gives a duration of 10.
                if (x < HighestOverResource(*resource, false))
                    ThrowDOMException(
                        runtime, "InvalidStateError",
                        core::FormatToString(
                            "{0}: Setting duration below highest presentation timestamp of any buffered coded frames is "
                            "disallowed. Instead, first do asynchronous remove(newDuration, oldDuration) on all "
                            "sourceBuffers, where newDuration < oldDuration.",
                            prefix)
                            .View());
                const double end = HighestOverResource(*resource, true);
                resource->duration = x > end ? x : end;
                // Raised after the change so that the resource's counter reflects the new
                // duration. The element is told directly, and only if one is attached.
                ++resource->changeCounter;
                if (MediaWrapper* element = AttachedElement(source))
                    element->UpdateDuration();
            }

            // Creates the buffer object and its state and links them both ways. The type is judged
            // before readyState, so an unsupported type is reported even on a closed source.
            void MediaSourceAddSourceBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MediaSourceObject* source = MediaSourceReceiver(*context);
                CheckArgumentCount(*context, 1, "addSourceBuffer", "MediaSource");
                const core::String type = MediaArgumentText(runtime, *context->Argument(0));
                const core::StringView prefix = "Failed to execute 'addSourceBuffer' on 'MediaSource'";
                if (type.IsEmpty())
                    ThrowMediaTypeError(runtime, core::FormatToString("{0}: The type provided is empty.", prefix));
                if (media::GetTypeSupport(type.View()) == 0)
                    ThrowDOMException(
                        runtime, "NotSupportedError",
                        core::FormatToString("{0}: The type provided ('{1}') is unsupported.", prefix, type).View());
                if (source->resource->state != media::MediaResource::Open)
                    ThrowDOMException(
                        runtime, "InvalidStateError",
                        core::FormatToString("{0}: The MediaSource's readyState is not 'open'.", prefix).View());
                // Container 1 is the MP4 case: the flag passed to AddSourceBuffer is the one that
                // changeType later compares with isMP4.
                uint8_t container = 0;
                media::GetContainer(type.View(), container);
                javascript::Object* prototype = CurrentInterfacePrototype(runtime, SourceBufferInterface);
                auto* buffer = runtime->GetHeap().NewCell<SourceBufferObject>(runtime, prototype);
                *out = javascript::Value::FromCell(buffer);
                buffer->type = type;
                SourceBufferListObject* list = source->SourceBuffers();
                // Makes room before the resource gains a new state, so that the PushBack further
                // down does not have to grow the array once the state exists.
                list->buffers.ReserveMore(1);
                buffer->state = source->resource->AddSourceBuffer(container == 1);
                // Audio-only buffers hold far fewer bytes for the same time.
                if (type.Length() >= 6 && std::memcmp(type.Data(), "audio/", 6) == 0)
                    buffer->state->memoryLimit = media::SourceBufferState::AudioMemoryLimit;
                // This reference keeps the source alive for as long as the buffer is attached, and
                // with it the resource that owns the state the buffer points to.
                buffer->parent = javascript::CellRef(source);
                list->buffers.PushBack(javascript::CellRef(buffer));
                // The buffer joins sourceBuffers only. It enters the active list later, in
                // ProcessAppend, once its first initialization segment has arrived.
                QueueTargetEvent(EngineOfRuntime(runtime), list, "addsourcebuffer");
            }

            // Takes the buffer out of both lists, cancels its pending work and breaks its links to
            // the source. Afterwards the object remains usable for script, but members that need
            // the state throw InvalidStateError.
            void MediaSourceRemoveSourceBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MediaSourceObject* source = MediaSourceReceiver(*context);
                *out = javascript::Value();
                CheckArgumentCount(*context, 1, "removeSourceBuffer", "MediaSource");
                SourceBufferObject* buffer = AsSourceBufferObject(*context->Argument(0));
                if (buffer == nullptr)
                    runtime->ThrowTypeError("Failed to execute 'removeSourceBuffer' on 'MediaSource': parameter 1 is not "
                                            "of type 'SourceBuffer'.");
                SourceBufferListObject* list = source->SourceBuffers();
                // IndexOf returns Count() for a buffer that is not listed, which includes one
                // belonging to another source. The index stays valid until the RemoveAt below,
                // because the events in between are queued and no script runs.
                const uint64_t index = list->IndexOf(buffer);
                if (index == list->buffers.Count())
                    ThrowDOMException(runtime, "NotFoundError",
                                      "Failed to execute 'removeSourceBuffer' on 'MediaSource': The SourceBuffer "
                                      "provided is not contained in this MediaSource.");
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // The list's reference may be the last one but for the argument: keep the buffer.
                const javascript::CellRef held(buffer);
                if (buffer->updating)
                {
                    buffer->updating = false;
                    // Disowns the queued append or removal task: it carries the previous number
                    // and returns when it sees the difference. Script gets abort and updateend,
                    // but no update.
                    ++buffer->operationId;
                    QueueTargetEvent(engine, buffer, "abort");
                    QueueTargetEvent(engine, buffer, "updateend");
                }
                SourceBufferListObject* active = source->ActiveSourceBuffers();
                const uint64_t activeIndex = active->IndexOf(buffer);
                // A buffer that never received an initialization segment is not in the active
                // list, and that list then gets no event.
                if (activeIndex != active->buffers.Count())
                {
                    active->buffers.RemoveAt(activeIndex);
                    QueueTargetEvent(engine, active, "removesourcebuffer");
                }
                list->buffers.RemoveAt(index);
                QueueTargetEvent(engine, list, "removesourcebuffer");
                // The buffer's pointer is cleared before the resource lets go of the state, so the
                // buffer never points at a state that is gone. The parent link is dropped last,
                // once nothing here relies on it.
                media::SourceBufferState* state = buffer->state;
                buffer->state = nullptr;
                if (state != nullptr)
                    source->resource->RemoveSourceBuffer(state);
                buffer->parent.Reset();
            }

            // Checks the request and leaves the work to RunEndOfStream, which ProcessAppend also
            // calls after a failed append.
            void MediaSourceEndOfStream(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MediaSourceObject* source = MediaSourceReceiver(*context);
                *out = javascript::Value();
                const core::StringView prefix = "Failed to execute 'endOfStream' on 'MediaSource'";
                core::String error;
                // An explicit undefined counts as a missing argument, so error stays empty and the
                // stream ends normally. Anything else must be exactly "network" or "decode".
                if (context->count > 0 && !context->Argument(0)->IsUndefined())
                {
                    error = MediaArgumentText(runtime, *context->Argument(0));
                    if (error.View() != core::StringView("network") && error.View() != core::StringView("decode"))
                        ThrowMediaTypeError(runtime, core::FormatToString("{0}: The provided value '{1}' is not a valid "
                                                                          "enum value of type EndOfStreamError.",
                                                                          prefix, error));
                }
                if (source->resource->state != media::MediaResource::Open)
                    ThrowDOMException(
                        runtime, "InvalidStateError",
                        core::FormatToString("{0}: The MediaSource's readyState is not 'open'.", prefix).View());
                // A pending append could still add data after the end was declared, so the call is
                // refused until the operation finishes or is aborted.
                if (AnyBufferUpdating(source))
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The 'updating' attribute is true on one or more of "
                                                           "this MediaSource's SourceBuffers.",
                                                           prefix)
                                          .View());
                RunEndOfStream(EngineOfRuntime(runtime), source, error.View());
            }

            // Stores the range that the attached element merges with its buffered data in
            // LiveSeekableRange. Both numbers are converted before readyState is tested.
            void MediaSourceSetLiveSeekableRange(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MediaSourceObject* source = MediaSourceReceiver(*context);
                *out = javascript::Value();
                CheckArgumentCount(*context, 2, "setLiveSeekableRange", "MediaSource");
                const double start = javascript::ToNumber(runtime, *context->Argument(0));
                const double end = javascript::ToNumber(runtime, *context->Argument(1));
                if (source->resource->state != media::MediaResource::Open)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'setLiveSeekableRange' on 'MediaSource': The MediaSource's "
                                      "readyState is not 'open'.");
                // Negated so that NaN in either place is refused. 0 and 0 pass, as does an
                // infinite end; 10 and 5 do not.
                if (!(start >= 0 && start <= end))
                    runtime->ThrowTypeError("Failed to execute 'setLiveSeekableRange' on 'MediaSource': The start "
                                            "provided is outside the range [0, end].");
                source->liveSeekableStart = start;
                source->liveSeekableEnd = end;
                source->hasLiveSeekableRange = true;
            }

            // Lowers the flag only. The old bounds stay in their fields but are not read while the
            // flag is false.
            void MediaSourceClearLiveSeekableRange(javascript::Value* out, javascript::CallContext* context)
            {
                MediaSourceObject* source = MediaSourceReceiver(*context);
                *out = javascript::Value();
                if (source->resource->state != media::MediaResource::Open)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'clearLiveSeekableRange' on 'MediaSource': The MediaSource's "
                                      "readyState is not 'open'.");
                source->hasLiveSeekableRange = false;
            }

            // A static member, so there is no receiver to check. It applies the same two tests as
            // addSourceBuffer but answers false where that would throw.
            void MediaSourceIsTypeSupported(javascript::Value* out, javascript::CallContext* context)
            {
                CheckArgumentCount(*context, 1, "isTypeSupported", "MediaSource");
                const core::String type = MediaArgumentText(context->runtime, *context->Argument(0));
                *out = javascript::Value::Boolean(!type.IsEmpty() && media::GetTypeSupport(type.View()) != 0);
            }

            void MediaSourceCanConstructInDedicatedWorker(javascript::Value* out, javascript::CallContext*)
            {
                *out = javascript::Value::Boolean(false);
            }

            // ---- the handler attributes of all three interfaces; the data word is the slot

            void MediaHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Kind 0 lets one getter and one setter serve all three interfaces; the slot
                // number given at installation picks the entry in the object's own handlers array.
                MediaTargetObject* target = AsMediaTarget(*context->thisValue, 0);
                if (target == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = target->handlers[reinterpret_cast<uintptr_t>(context->data)];
            }

            void MediaHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaTargetObject* target = AsMediaTarget(*context->thisValue, 0);
                if (target == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                const javascript::Value& value = *context->Argument(0);
                // Anything but an object clears the handler, so assigning undefined or a number
                // reads back as null. An object is stored without a test for being callable.
                target->handlers[reinterpret_cast<uintptr_t>(context->data)] =
                    value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // ---- SourceBufferList

            void SourceBufferListLength(javascript::Value* out, javascript::CallContext* context)
            {
                SourceBufferListObject* list = AsSourceBufferListObject(*context->thisValue);
                if (list == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = javascript::Value::Number(static_cast<double>(list->buffers.Count()));
            }

            // ---- SourceBuffer members

            void SourceBufferGetMode(javascript::Value* out, javascript::CallContext* context)
            {
                // A removed buffer has no state and reports "segments" instead of throwing.
                const SourceBufferObject* buffer = SourceBufferReceiver(*context);
                const bool sequence = buffer->state != nullptr && buffer->state->mode == media::SourceBufferState::Sequence;
                *out = StringValue(context->runtime, sequence ? "sequence" : "segments");
            }

            // Accepts the two mode names and quietly ignores any other text, even on a removed
            // buffer, because that test comes before the usability check.
            void SourceBufferSetMode(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                const core::String mode = MediaArgumentText(runtime, *context->Argument(0));
                const bool sequence = mode.View() == core::StringView("sequence");
                if (!sequence && mode.View() != core::StringView("segments"))
                    return;
                CheckSourceBufferUsable(*context, buffer, "Failed to set the 'mode' property");
                // Changing the mode of an ended source opens it again. This happens before the
                // parser is consulted, so the source is reopened even when the segment test below
                // throws.
                ReopenMediaSource(EngineOfRuntime(runtime), buffer->Parent());
                media::SourceBufferState* state = buffer->state;
                if (state->parser->InMediaSegment())
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to set the 'mode' property on 'SourceBuffer': The mode may not be set while "
                                      "the SourceBuffer's append state is 'PARSING_MEDIA_SEGMENT'.");
                state->mode = sequence ? media::SourceBufferState::Sequence : media::SourceBufferState::Segments;
                if (sequence)
                {
                    // In sequence mode, frames are placed one after another: the next group starts
                    // where the last one ended. If the group end is at 4 seconds, the next
                    // appended segment begins at 4 seconds whatever its own timestamps say.
                    state->groupStart = state->groupEnd;
                    state->groupStartSet = true;
                }
            }

            void SourceBufferUpdating(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(SourceBufferReceiver(*context)->updating);
            }

            // Returns the same object for as long as the ranges do not change, so script comparing
            // two reads with === gets true. When they differ, a new TimeRanges is made and the
            // earlier one keeps its old contents.
            void SourceBufferBuffered(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                if (buffer->state == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to read the 'buffered' property from 'SourceBuffer': This SourceBuffer has "
                                      "been removed from the parent media source.");
                media::TimeRanges ranges = buffer->state->Buffered();
                // Counts are compared first, which makes the indexing in the loop valid for both
                // arrays. On the first read bufferedCache is empty and the comparison is skipped.
                if (buffer->bufferedCache && ranges.Count() == buffer->cachedRanges.Count())
                {
                    bool same = true;
                    for (uint64_t i = 0; i < ranges.Count() && same; ++i)
                        same = ranges[i].start == buffer->cachedRanges[i].start &&
                               ranges[i].end == buffer->cachedRanges[i].end;
                    if (same)
                    {
                        *out = javascript::Value::FromCell(buffer->bufferedCache.Get());
                        return;
                    }
                }
                // NewTimeRanges empties the variable it is given, so a copy is taken beforehand to
                // serve as the reference for the next read.
                media::TimeRanges kept = ranges;
                *out = NewTimeRanges(EngineOfRuntime(runtime), runtime, ranges);
                buffer->bufferedCache = javascript::CellRef(out->AsCell());
                buffer->cachedRanges = static_cast<media::TimeRanges&&>(kept);
            }

            // 0 for a removed buffer, as with the append window getters, which fall back to their
            // defaults too.
            void SourceBufferGetTimestampOffset(javascript::Value* out, javascript::CallContext* context)
            {
                const SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value::Number(buffer->state != nullptr ? buffer->state->timestampOffset : 0);
            }

            // Checks the number before the buffer: a value that is not finite or lies out of range
            // gives a TypeError even on a removed buffer. The offset may only change between media
            // segments, since frames of one segment must share it.
            void SourceBufferSetTimestampOffset(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                const double x = javascript::ToNumber(runtime, *context->Argument(0));
                const core::StringView prefix = "Failed to set the 'timestampOffset' property";
                if (!std::isfinite(x))
                    runtime->ThrowTypeError("Failed to set the 'timestampOffset' property on 'SourceBuffer': The "
                                            "provided double value is non-finite.");
                RequireSupportedTime(runtime, x, prefix);
                CheckSourceBufferUsable(*context, buffer, prefix);
                ReopenMediaSource(EngineOfRuntime(runtime), buffer->Parent());
                media::SourceBufferState* state = buffer->state;
                if (state->parser->InMediaSegment())
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to set the 'timestampOffset' property on 'SourceBuffer': The timestamp "
                                      "offset may not be set while the SourceBuffer's append state is "
                                      "'PARSING_MEDIA_SEGMENT'.");
                state->timestampOffset = x;
                if (state->mode == media::SourceBufferState::Sequence)
                {
                    // In sequence mode the offset also sets where the next group starts: 2.5
                    // seconds becomes a groupStart of 2500000000. The conversion cannot fail here,
                    // because RequireSupportedTime has already accepted the same number.
                    MediaSecondsToNanoseconds(x, state->groupStart);
                    state->groupStartSet = true;
                }
            }

            void SourceBufferGetAppendWindowStart(javascript::Value* out, javascript::CallContext* context)
            {
                const SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value::Number(buffer->state != nullptr ? buffer->state->appendWindowStart : 0);
            }

            // Together with the end setter, keeps the window from ever being empty: 0 <= start <
            // end. Only the bound being set is compared with the stored other one, so the order of
            // the two calls matters to script. To move a window from 0-10 to 20-30, the end must
            // be set first, since a start of 20 is refused while the end is 10.
            void SourceBufferSetAppendWindowStart(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                const double x = javascript::ToNumber(runtime, *context->Argument(0));
                const core::StringView prefix = "Failed to set the 'appendWindowStart' property";
                if (!std::isfinite(x))
                    runtime->ThrowTypeError("Failed to set the 'appendWindowStart' property on 'SourceBuffer': The "
                                            "provided double value is non-finite.");
                CheckSourceBufferUsable(*context, buffer, prefix);
                if (x < 0 || x >= buffer->state->appendWindowEnd)
                    runtime->ThrowTypeError("Failed to set the 'appendWindowStart' property on 'SourceBuffer': The value "
                                            "provided is outside the range [0, appendWindowEnd).");
                RequireSupportedTime(runtime, x, prefix);
                buffer->state->appendWindowStart = x;
            }

            // Infinity, meaning no upper limit, is what a removed buffer reports and what abort()
            // restores.
            void SourceBufferGetAppendWindowEnd(javascript::Value* out, javascript::CallContext* context)
            {
                const SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value::Number(buffer->state != nullptr ? buffer->state->appendWindowEnd
                                                                          : std::numeric_limits<double>::infinity());
            }

            void SourceBufferSetAppendWindowEnd(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                const double x = javascript::ToNumber(runtime, *context->Argument(0));
                const core::StringView prefix = "Failed to set the 'appendWindowEnd' property";
                CheckSourceBufferUsable(*context, buffer, prefix);
                // NaN needs its own test: the comparison with appendWindowStart below is false for
                // NaN and would let it through.
                if (std::isnan(x))
                    runtime->ThrowTypeError("Failed to set the 'appendWindowEnd' property on 'SourceBuffer': The value "
                                            "provided is NaN.");
                if (x <= buffer->state->appendWindowStart)
                    runtime->ThrowTypeError("Failed to set the 'appendWindowEnd' property on 'SourceBuffer': The value "
                                            "provided is less than or equal to appendWindowStart.");
                // Positive infinity is allowed and skips the range check, which would refuse it.
                // Negative infinity never gets this far, as it is not greater than the start.
                if (std::isfinite(x))
                    RequireSupportedTime(runtime, x, prefix);
                buffer->state->appendWindowEnd = x;
            }

            // The second half of appendBuffer, run from the task queue. It feeds the bytes to the
            // state, then either ends the stream with a decode error or updates the duration, the
            // active list and the element. In both cases updating is false before the events are
            // queued, so a handler for updateend can start the next append straight away.
            void ProcessAppend(ScriptEngine& engine, SourceBufferObject* buffer, uint32_t operationId,
                               const core::Array<uint8_t>& bytes)
            {
                media::SourceBufferState* state = buffer->state;
                // The request was cancelled by abort, removal or detaching. Whoever cancelled it
                // has already reset updating and queued any events, so nothing more is due here.
                if (buffer->operationId != operationId || state == nullptr)
                    return;
                // Cleared beforehand because the outcome is read in two ways afterwards: the
                // return value of AppendBytes and this flag. Either one marks the append as
                // failed.
                state->appendError = false;
                const bool parsed = state->AppendBytes(bytes.Data(), bytes.Count());
                MediaSourceObject* parent = buffer->Parent();
                if (!parsed || state->appendError)
                {
                    // A failed append sends error and updateend but no update. The parser is reset
                    // so that leftovers of the bad data do not reach a later append, and the
                    // source is ended only if it is still open.
                    buffer->updating = false;
                    state->ResetParserState();
                    QueueTargetEvent(engine, buffer, "error");
                    QueueTargetEvent(engine, buffer, "updateend");
                    if (parent != nullptr && parent->resource->state == media::MediaResource::Open)
                        RunEndOfStream(engine, parent, "decode");
                    return;
                }
                // Data can lengthen the duration but not shorten it: frames up to 12.5 seconds
                // raise a duration of 10 to 12.5, while frames up to 8 leave it at 10.
                const double end = HighestOverTracks(*state, true);
                if (end > state->resource->duration)
                    state->resource->duration = end;
                buffer->updating = false;
                if (parent != nullptr)
                {
                    SourceBufferListObject* active = parent->ActiveSourceBuffers();
                    // Becoming active happens once per buffer: after the first initialization
                    // segment the buffer is in the list, and later appends skip this block.
                    if (state->firstInitSegmentReceived && active->IndexOf(buffer) == active->buffers.Count())
                    {
                        // Keep the order of sourceBuffers: count the active buffers listed before this one.
                        uint64_t position = 0;
                        // With A, B and C listed and A and C active, B arriving counts A, stops at
                        // itself and is inserted at position 1, giving A, B, C.
                        for (const javascript::CellRef& ref : parent->SourceBuffers()->buffers)
                        {
                            if (ref.Get() == buffer)
                                break;
                            if (active->IndexOf(ref.As<javascript::Object>()) != active->buffers.Count())
                                ++position;
                        }
                        active->buffers.Insert(position, javascript::CellRef(buffer));
                        QueueTargetEvent(engine, active, "addsourcebuffer");
                    }
                    // The element is ticked within this task, before script hears of the update
                    // through the queued events.
                    if (MediaWrapper* element = AttachedElement(parent))
                        element->Tick(static_cast<int64_t>(core::Clock::Now()));
                }
                QueueTargetEvent(engine, buffer, "update");
                QueueTargetEvent(engine, buffer, "updateend");
            }

            // The first half of an append: it copies the bytes, makes all checks, frees room and
            // marks the buffer as updating. Parsing is left to ProcessAppend in a later task, so
            // script can still abort before any byte is read.
            void SourceBufferAppendBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                CheckArgumentCount(*context, 1, "appendBuffer", "SourceBuffer");
                const javascript::Value& data = *context->Argument(0);
                // The operation's own copy: later changes to the script's buffer do not reach it.
                core::Array<uint8_t> bytes;
                // When the bytes cannot be taken, the block only works out which TypeError fits: a
                // typed array or DataView over shared memory gets its own message, everything else
                // the general one. It does not return, since both paths throw.
                if (!GetBufferSourceBytes(data, false, bytes))
                {
                    bool sharedView = false;
                    if (data.IsObject() && data.AsCell()->GetCellKind() == javascript::CellKind::Object)
                    {
                        auto* object = static_cast<javascript::Object*>(data.AsCell());
                        if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
                            sharedView = array->Buffer() != nullptr && array->Buffer()->IsShared();
                        else if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
                            sharedView = view->Buffer() != nullptr && view->Buffer()->IsShared();
                    }
                    if (sharedView)
                        runtime->ThrowTypeError("Failed to execute 'appendBuffer' on 'SourceBuffer': The provided "
                                                "ArrayBufferView value must not be shared.");
                    runtime->ThrowTypeError("Failed to execute 'appendBuffer' on 'SourceBuffer': The provided value is "
                                            "not of type '(ArrayBuffer or ArrayBufferView)'.");
                }
                CheckSourceBufferUsable(*context, buffer, "Failed to execute 'appendBuffer'");
                MediaSourceObject* parent = buffer->Parent();
                MediaWrapper* element = AttachedElement(parent);
                // Once the element has an error, no more data is accepted. A source without an
                // element has no such restriction.
                if (element != nullptr && element->errorCode != 0)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'appendBuffer' on 'SourceBuffer': The HTMLMediaElement.error "
                                      "attribute is not null.");
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ReopenMediaSource(engine, parent);
                // Coded frame eviction: room for the new bytes or a full buffer.
                const double now = element != nullptr ? element->officialPosition : 0;
                // The playback position and the size of the new data guide what may be evicted;
                // with no element the position counts as 0. If not enough room can be made, the
                // append is refused before updating is set, so script may call remove() and try
                // again.
                if (!buffer->state->EvictCodedFrames(now, bytes.Count()))
                    ThrowDOMException(runtime, "QuotaExceededError",
                                      "Failed to execute 'appendBuffer' on 'SourceBuffer': The SourceBuffer is full, and "
                                      "cannot free space to append additional buffers.");
                // Setting the flag now, not in the task, is what makes a second append or remove
                // in the same turn throw. The new operationId is the one the task must still find
                // when it runs.
                buffer->updating = true;
                const uint32_t operationId = ++buffer->operationId;
                QueueTargetEvent(engine, buffer, "updatestart");
                ScriptWindow* window = WindowOfTarget(buffer);
                if (window == nullptr)
                    return;
                // Captured by the task, this value keeps the buffer alive until the task has run,
                // even if script drops it. The bytes are moved into the task, not copied a second
                // time.
                const javascript::Value held = javascript::Value::FromCell(buffer);
                ScriptEngine* enginePointer = &engine;
                engine.QueueTask(window, [enginePointer, held, operationId, owned = static_cast<core::Array<uint8_t>&&>(bytes)]() {
                    ProcessAppend(*enginePointer, static_cast<SourceBufferObject*>(held.AsCell()), operationId, owned);
                });
            }

            // Cancels pending work and returns the parser and the append window to their starting
            // state. Mode and timestampOffset are left as they are.
            void SourceBufferAbort(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                if (buffer->state == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'abort' on 'SourceBuffer': This SourceBuffer has been removed "
                                      "from the parent media source.");
                const MediaSourceObject* parent = buffer->Parent();
                // An ended source is refused, not reopened; unlike the setters, abort does not
                // call ReopenMediaSource.
                if (parent == nullptr || parent->resource->state != media::MediaResource::Open)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'abort' on 'SourceBuffer': The parent media source's readyState "
                                      "is not 'open'.");
                // With nothing pending there are no events, but the resets below still take place.
                // Raising operationId stops the queued task from touching the freshly reset
                // parser.
                if (buffer->updating)
                {
                    ScriptEngine& engine = EngineOfRuntime(runtime);
                    ++buffer->operationId;
                    buffer->updating = false;
                    QueueTargetEvent(engine, buffer, "abort");
                    QueueTargetEvent(engine, buffer, "updateend");
                }
                buffer->state->ResetParserState();
                buffer->state->appendWindowStart = 0;
                buffer->state->appendWindowEnd = std::numeric_limits<double>::infinity();
            }

            // Lets later appends use another type without losing the frames already buffered: only
            // the parser side is reset, and the track buffers are not touched here.
            void SourceBufferChangeType(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                CheckArgumentCount(*context, 1, "changeType", "SourceBuffer");
                const core::String type = MediaArgumentText(runtime, *context->Argument(0));
                if (type.IsEmpty())
                    runtime->ThrowTypeError(
                        "Failed to execute 'changeType' on 'SourceBuffer': The type provided is empty.");
                CheckSourceBufferUsable(*context, buffer, "Failed to execute 'changeType'");
                if (media::GetTypeSupport(type.View()) == 0)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("Failed to execute 'changeType' on 'SourceBuffer': Changing "
                                                           "to the type provided ('{0}') is not supported.",
                                                           type)
                                          .View());
                ReopenMediaSource(EngineOfRuntime(runtime), buffer->Parent());
                uint8_t container = 0;
                media::GetContainer(type.View(), container);
                media::SourceBufferState* state = buffer->state;
                state->ResetParserState();
                // The parser is replaced only when the kind of container changes; going from one
                // MP4 type to another keeps the current one. isMP4 has to change along with the
                // parser, because the next call decides by it.
                if ((container == 1) != state->isMP4)
                {
                    state->parser = media::CreateByteStreamParser(container == 1);
                    state->isMP4 = container == 1;
                }
                buffer->type = type;
            }

            // The second half of remove(), run from the task queue. Like ProcessAppend, it first
            // makes sure that its request is still the current one.
            void RunRemoval(SourceBufferObject* buffer, ScriptEngine& engine, uint32_t operationId, double start, double end)
            {
                media::SourceBufferState* state = buffer->state;
                if (buffer->operationId != operationId || state == nullptr)
                    return;
                // An infinite end keeps the largest int64_t as its limit, so remove(2, Infinity)
                // clears from 2000000000 nanoseconds onward. Finite bounds were checked against
                // the supported range when remove() was called, so their conversion succeeds.
                int64_t from = 0, to = std::numeric_limits<int64_t>::max();
                MediaSecondsToNanoseconds(start, from);
                if (std::isfinite(end))
                    MediaSecondsToNanoseconds(end, to);
                for (media::SourceBufferState::TrackBuffer& track : state->trackBuffers)
                    track.track->RemoveRange(from, to);
                ++state->resource->changeCounter;
                // Cleared before the events are queued, so that their handlers find the buffer
                // ready for another operation.
                buffer->updating = false;
                QueueTargetEvent(engine, buffer, "update");
                QueueTargetEvent(engine, buffer, "updateend");
            }

            // Checks the range and queues RunRemoval; no frame is removed before the call returns.
            void SourceBufferRemove(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                SourceBufferObject* buffer = SourceBufferReceiver(*context);
                *out = javascript::Value();
                CheckArgumentCount(*context, 2, "remove", "SourceBuffer");
                const double start = javascript::ToNumber(runtime, *context->Argument(0));
                const double end = javascript::ToNumber(runtime, *context->Argument(1));
                const core::StringView prefix = "Failed to execute 'remove'";
                if (!std::isfinite(start))
                    runtime->ThrowTypeError(
                        "Failed to execute 'remove' on 'SourceBuffer': The provided double value is non-finite.");
                CheckSourceBufferUsable(*context, buffer, prefix);
                const double duration = buffer->state->resource->duration;
                // An unknown duration refuses every removal. With a duration of 60, a start of 60
                // is still accepted and 61 is not.
                if (std::isnan(duration) || start < 0 || start > duration)
                    ThrowMediaTypeError(runtime, core::FormatToString("Failed to execute 'remove' on 'SourceBuffer': The "
                                                                      "start provided ({0}) is outside the range (0, {1}).",
                                                                      MediaNumberText(runtime, start),
                                                                      MediaNumberText(runtime, duration)));
                // The end must be strictly greater than the start but may exceed the duration or
                // be Infinity. NaN is tested apart, since comparing it with start would be false
                // and let it pass.
                if (std::isnan(end) || start >= end)
                    ThrowMediaTypeError(runtime, core::FormatToString("Failed to execute 'remove' on 'SourceBuffer': The "
                                                                      "end value provided ({0}) must be greater than the "
                                                                      "start value provided ({1}).",
                                                                      MediaNumberText(runtime, end),
                                                                      MediaNumberText(runtime, start)));
                RequireSupportedTime(runtime, start, prefix);
                if (std::isfinite(end))
                    RequireSupportedTime(runtime, end, prefix);
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ReopenMediaSource(engine, buffer->Parent());
                // The same handover as in appendBuffer: flag, new number, updatestart, then a task
                // that holds the buffer. Both kinds of operation share the one flag and the one
                // counter, so only one of them can be pending on a buffer.
                buffer->updating = true;
                const uint32_t operationId = ++buffer->operationId;
                QueueTargetEvent(engine, buffer, "updatestart");
                ScriptWindow* window = WindowOfTarget(buffer);
                if (window == nullptr)
                    return;
                const javascript::Value held = javascript::Value::FromCell(buffer);
                ScriptEngine* enginePointer = &engine;
                engine.QueueTask(window, [enginePointer, held, operationId, start, end]() {
                    RunRemoval(static_cast<SourceBufferObject*>(held.AsCell()), *enginePointer, operationId, start, end);
                });
            }
        }
    }

    using namespace media_source_impl;

    // ---- the objects

    MediaTargetObject::MediaTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind)
        : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), kind)
    {
        // Null is what script should read from a handler attribute that was never set; a default
        // Value would show up as undefined.
        for (javascript::Value& handler : handlers)
            handler = javascript::Value::Null();
    }

    MediaTargetObject::~MediaTargetObject() = default;

    // Subclasses extend this by calling it first and then visiting their own references. A field
    // that can hold a cell but is missing from its class's Trace would be invisible to the
    // collector.
    void MediaTargetObject::Trace(javascript::Visitor& visitor)
    {
        EventTargetObject::Trace(visitor);
        for (const javascript::Value& handler : handlers)
            VisitMediaValue(visitor, handler);
    }

    // Gives up the references so that cycles can be taken apart, such as a handler whose closure
    // refers back to its target.
    void MediaTargetObject::Clear() noexcept
    {
        EventTargetObject::Clear();
        for (javascript::Value& handler : handlers)
            handler = javascript::Value();
    }

    SourceBufferListObject::SourceBufferListObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : MediaTargetObject(runtime, prototype, SourceBufferListKind)
    {
        // Index keys go through the overrides below, never the ordinary table.
        SetExoticIndexKeysOnly();
    }

    SourceBufferListObject::~SourceBufferListObject() = default;

    // Source, list and buffer form a cycle through the buffer's parent link, so the entries must
    // be visited for it to be found.
    void SourceBufferListObject::Trace(javascript::Visitor& visitor)
    {
        MediaTargetObject::Trace(visitor);
        for (const javascript::CellRef& buffer : buffers)
            VisitMediaRef(visitor, buffer);
    }

    void SourceBufferListObject::Clear() noexcept
    {
        MediaTargetObject::Clear();
        // One by one: each release may free cells.
        while (!buffers.IsEmpty())
        {
            // The entry is moved to a local and its slot removed before the local goes out of
            // scope. If releasing it runs further cleanup, the array is already consistent.
            javascript::CellRef doomed(static_cast<javascript::CellRef&&>(buffers[buffers.Count() - 1]));
            buffers.RemoveAt(buffers.Count() - 1);
        }
    }

    // Makes list[0], list[1] and so on read straight from the array, so they follow additions and
    // removals without any stored properties. An index past the end is reported as absent; other
    // keys and symbols take the ordinary path.
    bool SourceBufferListObject::GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out)
    {
        if (!key->IsSymbol())
            if (const uint32_t index = key->ArrayIndex(); index != javascript::PrimitiveString::NotAnArrayIndex)
            {
                if (index >= buffers.Count())
                    return false;
                // Not writable, because script cannot replace entries, yet configurable, because
                // an entry may disappear when its buffer is removed.
                out = javascript::PropertyDescriptor::Data(
                    javascript::Value::FromCell(buffers[index].Get()),
                    javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                return true;
            }
        return javascript::Object::GetOwnProperty(key, out);
    }

    // Refuses every index key, even one past the end, so script cannot plant a property where a
    // later buffer would appear. Named properties can be added as usual.
    bool SourceBufferListObject::DefineOwnProperty(javascript::PrimitiveString* key,
                                                   const javascript::PropertyDescriptor& descriptor)
    {
        if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
            return false;
        return javascript::Object::DefineOwnProperty(key, descriptor);
    }

    // Follows the language's convention that deleting something absent succeeds: with two buffers,
    // deleting index 1 returns false and index 2 returns true.
    bool SourceBufferListObject::Delete(javascript::PrimitiveString* key)
    {
        if (!key->IsSymbol())
            if (const uint32_t index = key->ArrayIndex(); index != javascript::PrimitiveString::NotAnArrayIndex)
                return index >= buffers.Count();
        return javascript::Object::Delete(key);
    }

    // Index keys come first in ascending order, followed by the ordinary keys, as the language
    // prescribes for own keys.
    void SourceBufferListObject::OwnPropertyKeys(javascript::StringArray& out)
    {
        javascript::Runtime* runtime = GetRuntime();
        for (uint64_t i = 0; i < buffers.Count(); ++i)
            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
        javascript::Object::OwnPropertyKeys(out);
    }

    // Finds a buffer by identity. The result for "not found" is Count(), not -1, so callers
    // compare it with the current count before the list changes.
    uint64_t SourceBufferListObject::IndexOf(const javascript::Object* buffer) const noexcept
    {
        for (uint64_t i = 0; i < buffers.Count(); ++i)
            if (buffers[i].Get() == buffer)
                return i;
        return buffers.Count();
    }

    // Both lists are created with the source and share one prototype. They are made here so that
    // the members can use SourceBuffers() and ActiveSourceBuffers() without a null test.
    MediaSourceObject::MediaSourceObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                         javascript::Object* listPrototype)
        : MediaTargetObject(runtime, prototype, MediaSourceKind)
    {
        sourceBuffers = javascript::CellRef(runtime->GetHeap().NewCell<SourceBufferListObject>(runtime, listPrototype));
        activeSourceBuffers =
            javascript::CellRef(runtime->GetHeap().NewCell<SourceBufferListObject>(runtime, listPrototype));
        resource = new media::MediaResource();
    }

    // Drops the source's own reference to the resource through Release instead of deleting it.
    // Until this point the resource stays in place, even after Clear.
    MediaSourceObject::~MediaSourceObject()
    {
        if (resource != nullptr)
            resource->Release();
    }

    void MediaSourceObject::Trace(javascript::Visitor& visitor)
    {
        MediaTargetObject::Trace(visitor);
        VisitMediaRef(visitor, sourceBuffers);
        VisitMediaRef(visitor, activeSourceBuffers);
        VisitMediaValue(visitor, mediaElement);
    }

    // The lists are moved into locals, so the members are already empty when the references are
    // released at the end of the function, after the element link is gone.
    void MediaSourceObject::Clear() noexcept
    {
        MediaTargetObject::Clear();
        javascript::CellRef lists[2] = {static_cast<javascript::CellRef&&>(sourceBuffers),
                                        static_cast<javascript::CellRef&&>(activeSourceBuffers)};
        mediaElement = javascript::Value();
    }

    SourceBufferObject::SourceBufferObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : MediaTargetObject(runtime, prototype, SourceBufferKind)
    {
    }

    SourceBufferObject::~SourceBufferObject() = default;

    // The state is not visited, as it is no script cell; parent and the cached TimeRanges are the
    // references this class adds.
    void SourceBufferObject::Trace(javascript::Visitor& visitor)
    {
        MediaTargetObject::Trace(visitor);
        VisitMediaRef(visitor, parent);
        VisitMediaRef(visitor, bufferedCache);
    }

    void SourceBufferObject::Clear() noexcept
    {
        MediaTargetObject::Clear();
        // The parent's resource owns the state and may go with the parent.
        state = nullptr;
        // Released when the function ends, with state already null, so the buffer is left holding
        // no pointer into a source that may be freed at that moment.
        javascript::CellRef doomed[2] = {static_cast<javascript::CellRef&&>(parent),
                                         static_cast<javascript::CellRef&&>(bufferedCache)};
    }

    // Returns null for anything else, including the other two kinds, so it serves both as a type
    // test and as a cast. The next two functions work the same way.
    MediaSourceObject* AsMediaSourceObject(const javascript::Value& value) noexcept
    {
        return static_cast<MediaSourceObject*>(AsMediaTarget(value, MediaTargetObject::MediaSourceKind));
    }

    SourceBufferObject* AsSourceBufferObject(const javascript::Value& value) noexcept
    {
        return static_cast<SourceBufferObject*>(AsMediaTarget(value, MediaTargetObject::SourceBufferKind));
    }

    SourceBufferListObject* AsSourceBufferListObject(const javascript::Value& value) noexcept
    {
        return static_cast<SourceBufferListObject*>(AsMediaTarget(value, MediaTargetObject::SourceBufferListKind));
    }

    // ---- shared steps

    void QueueTargetEvent(ScriptEngine& engine, MediaTargetObject* target, const char* type)
    {
        ScriptWindow* window = WindowOfTarget(target);
        if (window == nullptr)
            return;
        // Holds the target until the event has been delivered, even if it has left its list or
        // script has dropped it by then.
        const javascript::Value held = javascript::Value::FromCell(target);
        ScriptEngine* enginePointer = &engine;
        engine.QueueTask(window, [enginePointer, held, type]() {
            auto* at = static_cast<MediaTargetObject*>(held.AsCell());
            // Looked up again when the task runs, because the window found while queueing may no
            // longer be there. The event is then silently dropped.
            ScriptWindow* current = WindowOfTarget(at);
            if (current == nullptr)
                return;
            const javascript::Value event = enginePointer->MakeEventObject(*current, EventKind::Event, type, false, false);
            EventObject* record = AsEventObject(event);
            if (record == nullptr)
                return;
            // Set before dispatch so that handlers see isTrusted as true, as for events raised by
            // the browser itself.
            record->record.isTrusted = true;
            enginePointer->DispatchEvent(at, record);
        });
    }

    // Takes an ended source back to open when script goes on working with one of its buffers. Open
    // and closed sources are left alone, so calling it without checking first does no harm, and a
    // missing parent is accepted too.
    void ReopenMediaSource(ScriptEngine& engine, MediaSourceObject* source)
    {
        if (source == nullptr || source->resource->state != media::MediaResource::Ended)
            return;
        source->resource->state = media::MediaResource::Open;
        ++source->resource->changeCounter;
        QueueTargetEvent(engine, source, "sourceopen");
    }

    // Ends the stream, for endOfStream and for a failed append. The caller must have made sure
    // that the source is open, since the state is overwritten without a test. An empty error means
    // a normal end; "network" is told apart by name and any other text is treated as a decode
    // error.
    void RunEndOfStream(ScriptEngine& engine, MediaSourceObject* source, core::StringView error)
    {
        media::MediaResource* resource = source->resource;
        resource->state = media::MediaResource::Ended;
        // Each parser is told that no more data will come before the highest end time is read
        // below, so that frames it was still holding back can count.
        for (const javascript::CellRef& ref : source->SourceBuffers()->buffers)
            if (media::SourceBufferState* state = ref.As<SourceBufferObject>()->state)
            {
                state->parser->EndOfData(state);
                ++resource->changeCounter;
            }
        ++resource->changeCounter;
        QueueTargetEvent(engine, source, "sourceended");
        MediaWrapper* element = AttachedElement(source);
        if (error.IsEmpty())
        {
            const double end = resource->HighestEndTime();
            // A normal end fits the duration to the data, in either direction: with 60 set and
            // frames up to 42.5, it becomes 42.5. Written as a negated equality so that a NaN
            // duration also counts as different.
            if (!(end == resource->duration))
            {
                resource->duration = end;
                if (element != nullptr)
                    element->UpdateDuration();
            }
            return;
        }
        if (element == nullptr)
            return;
        // With readyState 0 the element has nothing loaded yet, so the source is treated as
        // unusable, not as broken during playback.
        if (element->readyState == 0)
        {
            element->FailSource("MEDIA_ELEMENT_ERROR: Format error");
            return;
        }
        // 2 and 3 match the values of MEDIA_ERR_NETWORK and MEDIA_ERR_DECODE that script compares
        // with error.code.
        if (error == core::StringView("network"))
            element->SetError(2, "MEDIA_ELEMENT_ERROR: Network error");
        else
            element->SetError(3, "PIPELINE_ERROR_DECODE");
        element->networkState = 1;
        element->QueueEvent("error");
    }

    // ---- the constructor and the installation

    void MediaSourceConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'MediaSource': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, MediaSourceInterface);
        // Taken from newTarget, so an instance of a script subclass gets the subclass's prototype.
        // Reading it can run script, and the reference keeps the result alive until the object has
        // been built.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        javascript::Object* listPrototype = CurrentInterfacePrototype(runtime, SourceBufferListInterface);
        auto* source =
            runtime->GetHeap().NewCell<MediaSourceObject>(runtime, prototype.As<javascript::Object>(), listPrototype);
        *out = javascript::Value::FromCell(source);
    }

    // Installs all three interfaces or none: they depend on one another, so a single missing
    // prototype stops the installation before anything is defined.
    void InstallMediaSource(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* source = InterfacePrototype(window, MediaSourceInterface);
        javascript::Object* buffer = InterfacePrototype(window, SourceBufferInterface);
        javascript::Object* list = InterfacePrototype(window, SourceBufferListInterface);
        if (source == nullptr || buffer == nullptr || list == nullptr)
            return;
        // A null setter makes the attribute read-only. The data word reaches the callback as
        // context->data; only the handler accessors read it, and the rest leave it at 0.
        auto accessor = [&](javascript::Object* target, core::StringView name, javascript::NativeCallback getter,
                            javascript::NativeCallback setter, uintptr_t data = 0) {
            runtime->DefineNativeAccessor(target, name, getter, setter, MediaAccessorAttributes,
                                          reinterpret_cast<void*>(data));
        };
        auto handler = [&](javascript::Object* target, core::StringView name, uintptr_t slot) {
            accessor(target, name, &MediaHandlerGetter, &MediaHandlerSetter, slot);
        };

        accessor(source, "sourceBuffers", &MediaSourceSourceBuffers, nullptr);
        accessor(source, "activeSourceBuffers", &MediaSourceActiveSourceBuffers, nullptr);
        accessor(source, "readyState", &MediaSourceReadyState, nullptr);
        accessor(source, "duration", &MediaSourceGetDuration, &MediaSourceSetDuration);
        // Slots are counted from 0 for each interface, which causes no clash because every object
        // has its own handlers array. A slot must fit that array, whose size is shared by the
        // three classes.
        handler(source, "onsourceopen", 0);
        handler(source, "onsourceended", 1);
        handler(source, "onsourceclose", 2);
        DefineMethod(runtime, source, "addSourceBuffer", &MediaSourceAddSourceBuffer, 1);
        DefineMethod(runtime, source, "removeSourceBuffer", &MediaSourceRemoveSourceBuffer, 1);
        DefineMethod(runtime, source, "endOfStream", &MediaSourceEndOfStream, 0);
        DefineMethod(runtime, source, "setLiveSeekableRange", &MediaSourceSetLiveSeekableRange, 2);
        DefineMethod(runtime, source, "clearLiveSeekableRange", &MediaSourceClearLiveSeekableRange, 0);
        javascript::Value constructor;
        // The static members go on the interface object, reached through the prototype's
        // constructor property. If that is no object, they are left out and the instance members
        // remain.
        source->GetByName(constructor, "constructor");
        if (constructor.IsObject())
        {
            auto* interfaceObject = static_cast<javascript::Object*>(constructor.AsCell());
            DefineMethod(runtime, interfaceObject, "isTypeSupported", &MediaSourceIsTypeSupported, 1);
            accessor(interfaceObject, "canConstructInDedicatedWorker", &MediaSourceCanConstructInDedicatedWorker,
                     nullptr);
        }

        accessor(buffer, "mode", &SourceBufferGetMode, &SourceBufferSetMode);
        accessor(buffer, "updating", &SourceBufferUpdating, nullptr);
        accessor(buffer, "buffered", &SourceBufferBuffered, nullptr);
        accessor(buffer, "timestampOffset", &SourceBufferGetTimestampOffset, &SourceBufferSetTimestampOffset);
        accessor(buffer, "appendWindowStart", &SourceBufferGetAppendWindowStart, &SourceBufferSetAppendWindowStart);
        accessor(buffer, "appendWindowEnd", &SourceBufferGetAppendWindowEnd, &SourceBufferSetAppendWindowEnd);
        handler(buffer, "onupdatestart", 0);
        handler(buffer, "onupdate", 1);
        handler(buffer, "onupdateend", 2);
        handler(buffer, "onerror", 3);
        handler(buffer, "onabort", 4);
        DefineMethod(runtime, buffer, "appendBuffer", &SourceBufferAppendBuffer, 1);
        DefineMethod(runtime, buffer, "abort", &SourceBufferAbort, 0);
        DefineMethod(runtime, buffer, "changeType", &SourceBufferChangeType, 1);
        DefineMethod(runtime, buffer, "remove", &SourceBufferRemove, 2);

        accessor(list, "length", &SourceBufferListLength, nullptr);
        handler(list, "onaddsourcebuffer", 0);
        handler(list, "onremovesourcebuffer", 1);
        // Lets script loop over the list with for...of; the values come from the length accessor
        // and the index keys that the class computes itself.
        DefineArrayValuesIterator(runtime, list);
    }
}
