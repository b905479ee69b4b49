// The snapshot objects media elements hand out: TimeRanges (buffered, played, seekable), MediaError
// (the element's error) and VideoPlaybackQuality, with their members.

#include "browser/scripting/media/MediaElementBindings.h"

#include "browser/media/MediaPlayer.h"
#include "browser/media/VideoPipeline.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace media_results_impl
    {
        namespace
        {
            constexpr uint32_t TimeRangesInterface = 199;
            constexpr uint32_t MediaErrorInterface = 200;
            constexpr uint32_t QualityInterface = 201;
            constexpr uint8_t ResultAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Identity lies in the addresses, not the values: each constructor below stores its
            // tag's address as the object's extension, and the getters hand the same address to
            // ReceiverWithTag. That all three bytes hold 0 therefore does not let a MediaError
            // pass for a TimeRanges.
            const uint8_t TimeRangesTag = 0;
            const uint8_t MediaErrorTag = 0;
            const uint8_t QualityTag = 0;

            // A snapshot: the ranges are fixed at construction, so script that keeps the object
            // goes on seeing the old ranges, and a getter that must report current data has to
            // make a new object.
            class TimeRangesObject final : public javascript::Object
            {
            public:
                // Moves the contents out of the caller's variable and then assigns it a fresh
                // TimeRanges, so the caller is left with an empty value. A caller that still needs
                // the ranges must copy them first, as the SourceBuffer buffered getter does.
                TimeRangesObject(javascript::Runtime* runtime, javascript::Object* prototype, media::TimeRanges& taken)
                    : javascript::Object(runtime, prototype), ranges(static_cast<media::TimeRanges&&>(taken))
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&TimeRangesTag));
                    taken = media::TimeRanges();
                }
                core::StringView ClassName() override { return "TimeRanges"; }

                media::TimeRanges ranges;
            };

            class MediaErrorObject final : public javascript::Object
            {
            public:
                MediaErrorObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t errorCode,
                                 core::StringView text)
                    : javascript::Object(runtime, prototype), code(errorCode), message(text)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&MediaErrorTag));
                }
                core::StringView ClassName() override { return "MediaError"; }

                // Handed to script unchanged; the values 1 to 4 line up with the MEDIA_ERR
                // constants defined in InstallMediaResultMembers.
                uint8_t code;
                core::String message;
            };

            class QualityObject final : public javascript::Object
            {
            public:
                QualityObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&QualityTag));
                }
                core::StringView ClassName() override { return "VideoPlaybackQuality"; }

                // These start at zero and NewPlaybackQuality fills them after construction, so an
                // element with no video pipeline reports zero frames rather than failing.
                double creationTime = 0;
                double totalVideoFrames = 0;
                double droppedVideoFrames = 0;
            };

            // Serves the callers that have only a runtime at hand. NewPlaybackQuality already
            // holds its window and asks InterfacePrototype directly.
            javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id)
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                auto* object = ReceiverWithTag<TimeRangesObject>(*context, &TimeRangesTag);
                *out = javascript::Value::Number(static_cast<double>(object->ranges.Count()));
            }

            // Shared body of start() and end(): isEnd picks both the bound returned and the method
            // name used in error messages. The receiver and the argument count are checked before
            // the conversion, which can run script through valueOf.
            void RangeBound(javascript::Value* out, javascript::CallContext* context, bool isEnd)
            {
                auto* object = ReceiverWithTag<TimeRangesObject>(*context, &TimeRangesTag);
                const char* name = isEnd ? "end" : "start";
                CheckArgumentCount(*context, 1, name, "TimeRanges");
                const double number = javascript::ToNumber(context->runtime, context->arguments[0]);
                // ToUint32 wraps instead of rejecting: 1.9 becomes 1, NaN becomes 0, and -1
                // becomes 4294967295, which then fails the bound test. With two ranges, indexes 0
                // and 1 pass and 2 throws. The result is widened to 64 bits for the comparison
                // with Count().
                const uint64_t index = static_cast<uint32_t>(javascript::ToUint32(number));
                if (index >= object->ranges.Count())
                    ThrowDOMException(context->runtime, "IndexSizeError",
                                      core::FormatToString("Failed to execute '{0}' on 'TimeRanges': The index "
                                                           "provided ({1}) is greater than or equal to the maximum "
                                                           "bound ({2}).",
                                                           core::StringView(name), index, object->ranges.Count())
                                          .View());
                const media::TimeRanges::Range& range = object->ranges[index];
                *out = javascript::Value::Number(isEnd ? range.end : range.start);
            }

            void StartMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RangeBound(out, context, false);
            }

            void EndMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RangeBound(out, context, true);
            }

            void CodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                auto* object = ReceiverWithTag<MediaErrorObject>(*context, &MediaErrorTag);
                *out = javascript::Value::Number(object->code);
            }

            void MessageGetter(javascript::Value* out, javascript::CallContext* context)
            {
                auto* object = ReceiverWithTag<MediaErrorObject>(*context, &MediaErrorTag);
                *out = StringValue(context->runtime, object->message.View());
            }

            // The data word picks the field: 0 creation time, 1 dropped, 2 total, 3 corrupted.
            void QualityGetter(javascript::Value* out, javascript::CallContext* context)
            {
                auto* object = ReceiverWithTag<QualityObject>(*context, &QualityTag);
                switch (reinterpret_cast<uintptr_t>(context->data))
                {
                case 0:
                    *out = javascript::Value::Number(object->creationTime);
                    break;
                case 1:
                    *out = javascript::Value::Number(object->droppedVideoFrames);
                    break;
                case 2:
                    *out = javascript::Value::Number(object->totalVideoFrames);
                    break;
                // Data word 3, corruptedVideoFrames, lands here. QualityObject has no field for
                // it, so it reads as 0.
                default:
                    *out = javascript::Value::Number(0);
                    break;
                }
            }
        }
    }

    using namespace media_results_impl;

    // Empties the ranges passed in, because the object's constructor moves from them. The engine
    // is not needed for the work; the cast only marks the parameter as used.
    javascript::Value NewTimeRanges(ScriptEngine& engine, javascript::Runtime* runtime, media::TimeRanges& ranges)
    {
        static_cast<void>(engine);
        auto* object = runtime->GetHeap().NewCell<TimeRangesObject>(
            runtime, CurrentPrototype(runtime, TimeRangesInterface), ranges);
        return javascript::Value::FromCell(object);
    }

    javascript::Value NewMediaError(ScriptEngine& engine, javascript::Runtime* runtime, uint8_t code,
                                    core::StringView message)
    {
        static_cast<void>(engine);
        auto* object = runtime->GetHeap().NewCell<MediaErrorObject>(
            runtime, CurrentPrototype(runtime, MediaErrorInterface), code, message);
        return javascript::Value::FromCell(object);
    }

    // Builds the object first and fills it in afterwards. The figures are copied once, so a later
    // call is needed to see newer counts.
    javascript::Value NewPlaybackQuality(javascript::CallContext& context, MediaWrapper& wrapper)
    {
        javascript::Runtime* runtime = context.runtime;
        ScriptWindow& window = CurrentWindowOrThrow(context);
        auto* object = runtime->GetHeap().NewCell<QualityObject>(runtime, InterfacePrototype(window, QualityInterface));
        // Measured from the window's time origin in milliseconds, through the coarse helper rather
        // than the raw clock difference.
        object->creationTime = CoarseMillisecondsBetween(window.timeOrigin, core::Clock::Now());
        if (media::MediaPlayer* player = wrapper.Player())
            if (player->videoPipeline)
            {
                // Both the player and its pipeline may be absent, in which case the counts keep
                // their zeros. The total includes dropped frames: 290 presented and 10 dropped
                // give a total of 300, so dropped can never exceed total.
                object->droppedVideoFrames = static_cast<double>(player->videoPipeline->droppedFrames);
                object->totalVideoFrames =
                    static_cast<double>(player->videoPipeline->presentedFrames + player->videoPipeline->droppedFrames);
            }
        return javascript::Value::FromCell(object);
    }

    // Puts the members on the window's prototypes. Each interface stands alone: if its prototype
    // is missing, that block is skipped and the others are still installed.
    void InstallMediaResultMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* ranges = InterfacePrototype(window, TimeRangesInterface))
        {
            runtime->DefineNativeAccessor(ranges, "length", &LengthGetter, nullptr, ResultAccessorAttributes, nullptr);
            DefineMethod(runtime, ranges, "start", &StartMethod, 1);
            DefineMethod(runtime, ranges, "end", &EndMethod, 1);
        }
        if (javascript::Object* error = InterfacePrototype(window, MediaErrorInterface))
        {
            static const char* const names[4] = {"MEDIA_ERR_ABORTED", "MEDIA_ERR_NETWORK", "MEDIA_ERR_DECODE",
                                                 "MEDIA_ERR_SRC_NOT_SUPPORTED"};
            // The constants belong on the interface object as well as on the prototype, and the
            // interface object is reached through the prototype's own constructor property.
            javascript::Value constructor;
            error->Get(constructor, runtime->Intern("constructor").Get(), javascript::Value::FromCell(error));
            for (uint32_t j = 0; j < 4; ++j)
            {
                // The position in the array gives the value, so the order of names is fixed: index
                // 0, MEDIA_ERR_ABORTED, is 1 and index 2, MEDIA_ERR_DECODE, is 3. With Enumerable
                // as the sole attribute, script can neither overwrite nor delete the constants.
                const javascript::Value value = javascript::Value::Number(j + 1);
                error->DefineDataProperty(names[j], value, javascript::PropertyAttribute::Enumerable);
                // A constructor property that holds no object is passed over, and the constants
                // then exist on the prototype alone.
                if (constructor.IsObject())
                    static_cast<javascript::Object*>(constructor.AsCell())
                        ->DefineDataProperty(names[j], value, javascript::PropertyAttribute::Enumerable);
            }
            runtime->DefineNativeAccessor(error, "code", &CodeGetter, nullptr, ResultAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(error, "message", &MessageGetter, nullptr, ResultAccessorAttributes, nullptr);
        }
        if (javascript::Object* quality = InterfacePrototype(window, QualityInterface))
        {
            static const char* const names[4] = {"creationTime", "droppedVideoFrames", "totalVideoFrames",
                                                 "corruptedVideoFrames"};
            // The index travels as the accessor's data word and selects the case in QualityGetter,
            // so names and that switch must keep the same order.
            for (uintptr_t i = 0; i < 4; ++i)
                runtime->DefineNativeAccessor(quality, names[i], &QualityGetter, nullptr, ResultAccessorAttributes,
                                              reinterpret_cast<void*>(i));
        }
    }
}
