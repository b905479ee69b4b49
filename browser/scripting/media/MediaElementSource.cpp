// A media element and the MediaSource it plays: attaching (the source opens), detaching (the
// source closes and lets go of its buffers) and the live seekable range an attached source sets.

#include "browser/scripting/media/MediaElementBindings.h"

#include "browser/media/MediaPlayer.h"
#include "browser/scripting/media/MediaSourceBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"

namespace browser::scripting
{
    // A value that is not a MediaSource is ignored. A source whose state is not Closed is already
    // in use, so this element fails instead of sharing it.
    void MediaWrapper::AttachMediaSource(const javascript::Value& value)
    {
        MediaSourceObject* source = AsMediaSourceObject(value);
        if (source == nullptr || source->resource == nullptr)
            return;
        if (source->resource->state != media::MediaResource::Closed)
        {
            FailSource("MEDIA_ELEMENT_ERROR: MediaSource is already attached");
            return;
        }
        media::MediaPlayer* player = CreatePlayer();
        if (player == nullptr)
            return;
        // Nothing has been changed up to here, so a missing player leaves the source closed and
        // free for another attempt. The two links let the element and the source find each other.
        attachedSource = value;
        source->mediaElement = javascript::Value::FromCell(this);
        source->resource->state = media::MediaResource::Open;
        ++source->resource->changeCounter;
        player->AttachResource(source->resource);
        QueueTargetEvent(*engine, source, "sourceopen");
    }

    // Undoes the attachment: the source ends up closed, with a NaN duration, no live range, no
    // element and empty buffer lists.
    void MediaWrapper::DetachMediaSource(const javascript::Value& value)
    {
        MediaSourceObject* source = AsMediaSourceObject(value);
        if (source == nullptr)
            return;
        media::MediaResource* resource = source->resource;
        if (resource != nullptr)
        {
            resource->state = media::MediaResource::Closed;
            resource->duration = __builtin_nan("");
        }
        source->hasLiveSeekableRange = false;
        source->mediaElement = javascript::Value();
        SourceBufferListObject* all = source->SourceBuffers();
        SourceBufferListObject* active = source->ActiveSourceBuffers();
        // The local array keeps the buffers referenced while both lists are emptied and the loop
        // below still works on them.
        core::Array<javascript::CellRef> buffers;
        if (all != nullptr)
            buffers = static_cast<core::Array<javascript::CellRef>&&>(all->buffers);
        if (all != nullptr)
            all->buffers.Clear();
        if (active != nullptr)
            active->buffers.Clear();
        for (const javascript::CellRef& entry : buffers)
        {
            auto* buffer = entry.As<SourceBufferObject>();
            if (buffer == nullptr)
                continue;
            if (buffer->state != nullptr && resource != nullptr)
                resource->RemoveSourceBuffer(buffer->state);
            // The state now no longer belongs to the resource, so the pointer must go. Raising
            // operationId makes an append or removal task that is still queued return without
            // effect.
            buffer->state = nullptr;
            buffer->updating = false;
            ++buffer->operationId;
        }
        // One event per list, however many buffers were dropped.
        if (!buffers.IsEmpty())
        {
            if (active != nullptr)
                QueueTargetEvent(*engine, active, "removesourcebuffer");
            if (all != nullptr)
                QueueTargetEvent(*engine, all, "removesourcebuffer");
        }
        if (resource != nullptr)
            ++resource->changeCounter;
        QueueTargetEvent(*engine, source, "sourceclose");
    }

    // Returns false and leaves out untouched when no live range is set. Otherwise it adds one
    // range spanning both the live range and the buffered data.
    bool MediaWrapper::LiveSeekableRange(media::TimeRanges& out, const media::TimeRanges& buffered)
    {
        MediaSourceObject* source = AsMediaSourceObject(attachedSource);
        if (source == nullptr || !source->hasLiveSeekableRange)
            return false;
        double start = source->liveSeekableStart;
        double end = source->liveSeekableEnd;
        if (!buffered.IsEmpty())
        {
            // Reading just the first start and last end relies on ordered ranges. Live 10 to 20
            // with buffered 5 to 8 and 15 to 30 gives 5 to 30.
            if (buffered[0].start < start)
                start = buffered[0].start;
            if (buffered[buffered.Count() - 1].end > end)
                end = buffered[buffered.Count() - 1].end;
        }
        else if (end < 0)
            end = 0;
        out.Add(start, end);
        return true;
    }
}
