#pragma once

// The Media Source Extensions objects of windows: MediaSource, SourceBuffer and SourceBufferList.
// A MediaSourceObject owns the browser::media::MediaResource that an attached element's player plays
// and the two script lists of its buffers; every SourceBufferObject points at the
// browser::media::SourceBufferState its resource owns for it (null once removed). Script calls only
// check, copy and queue: appended bytes are parsed, and removals run, in tasks of the window's event
// loop, and every event is queued through QueueTargetEvent, one task each, in order.
//
// The media element binding (MediaWrapper) attaches and detaches a source by writing the fields
// below (mediaElement, the lists, the buffers' state, updating and operationId) and reads the live
// seekable range. Members throw the interfaces' own TypeErrors and DOMExceptions before they change
// anything, but for appendBuffer's QuotaExceededError, which follows the reopening of an ended
// source and the coded frame eviction that could not make room. Times whose nanosecond form lies
// beyond plus or minus 2^62 are refused with TypeErrors. Runtime thread only, no locks; allocation
// failure raises core::OutOfMemory.

#include "browser/media/SourceBufferState.h"
#include "browser/scripting/events/EventObject.h"
#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // The common base of the three Media Source Extensions targets: five event-handler slots (the
    // interfaces use the first two, three or five).
    class MediaTargetObject : public EventTargetObject
    {
    public:
        // Event-target kinds of the three classes.
        static constexpr uint8_t MediaSourceKind = 8;
        static constexpr uint8_t SourceBufferKind = 9;
        static constexpr uint8_t SourceBufferListKind = 10;

        MediaTargetObject(javascript::Runtime* runtime, javascript::Object* prototype, uint8_t kind);
        ~MediaTargetObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;

        javascript::Value handlers[5];
    };

    class SourceBufferListObject final : public MediaTargetObject
    {
    public:
        SourceBufferListObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~SourceBufferListObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override;
        bool DefineOwnProperty(javascript::PrimitiveString* key, const javascript::PropertyDescriptor& descriptor) override;
        bool Delete(javascript::PrimitiveString* key) override;
        void OwnPropertyKeys(javascript::StringArray& out) override;
        bool MayHaveIndexedProperties() override { return true; }
        core::StringView ClassName() override { return "SourceBufferList"; }

        // Index of buffer in the list, or the count when it is not listed.
        uint64_t IndexOf(const javascript::Object* buffer) const noexcept;

        // SourceBufferObjects in list order.
        core::Array<javascript::CellRef> buffers;
    };

    class MediaSourceObject final : public MediaTargetObject
    {
    public:
        // Makes the resource (closed, duration NaN) and the two empty lists with listPrototype.
        MediaSourceObject(javascript::Runtime* runtime, javascript::Object* prototype,
                          javascript::Object* listPrototype);
        ~MediaSourceObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "MediaSource"; }

        SourceBufferListObject* SourceBuffers() const noexcept { return sourceBuffers.As<SourceBufferListObject>(); }
        SourceBufferListObject* ActiveSourceBuffers() const noexcept
        {
            return activeSourceBuffers.As<SourceBufferListObject>();
        }

        // One counted reference (the resource's count); shared with the player while attached.
        media::MediaResource* resource = nullptr;
        javascript::CellRef sourceBuffers;
        javascript::CellRef activeSourceBuffers;
        // Undefined while detached, else the attached element's MediaWrapper.
        javascript::Value mediaElement;
        bool hasLiveSeekableRange = false;
        double liveSeekableStart = 0;
        double liveSeekableEnd = 0;
    };

    class SourceBufferObject final : public MediaTargetObject
    {
    public:
        SourceBufferObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~SourceBufferObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "SourceBuffer"; }

        MediaSourceObject* Parent() const noexcept { return parent.As<MediaSourceObject>(); }

        // Owned by the parent's resource; null once the buffer is removed from its source.
        media::SourceBufferState* state = nullptr;
        javascript::CellRef parent;
        core::String type;
        bool updating = false;
        // Raised by every way out of an operation but its own task, which then does nothing.
        uint32_t operationId = 0;
        // The TimeRanges object buffered last returned, or none, and the ranges it was made with.
        javascript::CellRef bufferedCache;
        media::TimeRanges cachedRanges;
    };

    // The object behind a value when it is of that class, else null.
    MediaSourceObject* AsMediaSourceObject(const javascript::Value& value) noexcept;
    SourceBufferObject* AsSourceBufferObject(const javascript::Value& value) noexcept;
    SourceBufferListObject* AsSourceBufferListObject(const javascript::Value& value) noexcept;

    // Queues one task that dispatches a trusted plain Event of type (not bubbling, not cancelable) at
    // target, holding the target until it runs; nothing when the target's realm has no window.
    void QueueTargetEvent(ScriptEngine& engine, MediaTargetObject* target, const char* type);
    // An ended source becomes open again, with "sourceopen".
    void ReopenMediaSource(ScriptEngine& engine, MediaSourceObject* source);
    // The end-of-stream steps; error is empty, "network" or "decode". Never throws.
    void RunEndOfStream(ScriptEngine& engine, MediaSourceObject* source, core::StringView error);

    // Defines the members of the MediaSource, SourceBuffer and SourceBufferList prototypes and the
    // static members of the MediaSource interface object on a window.
    void InstallMediaSource(javascript::Runtime* runtime, ScriptWindow& window);
}
