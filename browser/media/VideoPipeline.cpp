#include "browser/media/VideoPipeline.h"

#include "browser/media/SourceBufferState.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/av1/AV1Decoder.h"
#include "vyr/video/h264/H264Decoder.h"
#include "vyr/video/vp8/VP8Decoder.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/Exception.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace browser::media
{
    namespace
    {
        constexpr uint64_t VideoWindowFrames = 6;
        constexpr uint64_t VideoLookAheadFrames = 3;
        constexpr uint64_t VideoRequestsInFlight = 9;
        constexpr int64_t VideoFarestLead = 200000000;

        bool VideoCodecIs(const core::String& id, const char* name) noexcept
        {
            return id.View() == core::StringView(name);
        }

        // A frame lasts at least a nanosecond, so that a frame without a duration still covers its time.
        int64_t FrameEnd(const CodedFrame& frame) noexcept
        {
            return frame.pts + (frame.duration > 1 ? frame.duration : 1);
        }

        int64_t JustAfter(int64_t t) noexcept
        {
            return t < INT64_MAX ? t + 1 : t;
        }

        // What a decoder said when it refused: its message, or its whole text without one.
        core::String RefusalWords(const core::Exception& thrown)
        {
            return thrown.Message().IsEmpty() ? thrown.Text() : core::String(thrown.Message());
        }
    }

    bool VideoPipeline::PacketOfFrameIsEmpty(const Group& group, uint64_t index)
    {
        const int64_t timestamp = group.decoder->FrameTimestamp(index);
        const core::Array<PacketTrack::Packet>& packets = group.reader->packets;
        const uint64_t* begin = group.packetsByTime.Data();
        const uint64_t* end = begin + group.packetsByTime.Count();
        const uint64_t* found = std::lower_bound(
            begin, end, timestamp, [&packets](uint64_t packet, int64_t t) { return packets[packet].timestamp < t; });
        if (found == end || packets[*found].timestamp != timestamp)
            return true;
        return packets[*found].data.IsEmpty();
    }

    void VideoPipeline::RefuseUnlessShown(const Group& group, const DecodedEntry* at)
    {
        if (refused || pictureDecoded || !(group.runRefused || (at != nullptr && at->refused)))
            return;
        refused = true;
        refusal = group.refusal;
    }

    VideoPipeline::PacketTrack::Codec VideoPipeline::PacketTrack::CodecKind() const noexcept
    {
        if (VideoCodecIs(info.codecId, "V_VP8"))
            return Codec::VP8;
        if (VideoCodecIs(info.codecId, "V_VP9"))
            return Codec::VP9;
        if (VideoCodecIs(info.codecId, "V_AV1"))
            return Codec::AV1;
        if (VideoCodecIs(info.codecId, "V_MPEG4/ISO/AVC"))
            return Codec::H264;
        return Codec::Other;
    }

    uint32_t VideoPipeline::PacketTrack::ColourDescription() const
    {
        return uint32_t(info.matrix) | uint32_t(info.fullRange) << 8 | uint32_t(info.chromaSitingHorizontal) << 16 |
               uint32_t(info.chromaSitingVertical) << 24;
    }

    int64_t VideoPipeline::PacketTrack::PacketTimestamp(uint64_t index) const
    {
        if (index >= packets.Count())
            throw core::OutOfBounds();
        return packets[index].timestamp;
    }

    bool VideoPipeline::PacketTrack::IsKeyPacket(uint64_t index) const
    {
        if (index >= packets.Count())
            throw core::OutOfBounds();
        return packets[index].key;
    }

    uint64_t VideoPipeline::PacketTrack::PacketSize(uint64_t index) const
    {
        if (index >= packets.Count())
            throw core::OutOfBounds();
        return packets[index].data.Count();
    }

    void VideoPipeline::PacketTrack::ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const
    {
        if (index >= packets.Count())
            throw core::OutOfBounds();
        const core::Array<uint8_t>& data = packets[index].data;
        if (offset > data.Count() || data.Count() - offset < length)
            throw core::OutOfBounds();
        if (length != 0)
            std::memcpy(out, data.Data() + offset, length);
    }

    VideoPipeline::VideoPipeline(MediaTrack* mediaTrack, core::AsyncScheduler* decodingScheduler) noexcept
        : track(mediaTrack), scheduler(decodingScheduler)
    {
    }

    void VideoPipeline::DestroyGroup(Group& group)
    {
        if (group.decoder && !group.pending.IsEmpty())
            group.decoder->Cancel();
        for (PendingRequest& request : group.pending)
            request.task.Wait();
        group.pending.Clear();
        group.decoded.Clear();
    }

    VideoPipeline::~VideoPipeline()
    {
        for (std::unique_ptr<Group>& group : groups)
            DestroyGroup(*group);
        for (std::unique_ptr<Group>& group : retiredGroups)
            DestroyGroup(*group);
    }

    uint64_t VideoPipeline::KeyFrameAtOrBefore(uint64_t frame) const
    {
        for (uint64_t i = frame + 1; i-- > 0;)
            if (track->frames[i].key)
                return i;
        return track->frames.Count();
    }

    uint64_t VideoPipeline::KeyFrameAfter(uint64_t frame) const
    {
        for (uint64_t i = frame + 1; i < track->frames.Count(); ++i)
            if (track->frames[i].key)
                return i;
        return track->frames.Count();
    }

    uint64_t VideoPipeline::RunEnd(uint64_t key) const
    {
        return KeyFrameAfter(key);
    }

    bool VideoPipeline::CoversTime(int64_t t)
    {
        const uint64_t i = track->FrameAtOrBefore(t);
        if (i >= track->frames.Count())
            return false;
        return t < FrameEnd(track->frames[i]);
    }

    void VideoPipeline::RetireGroup(uint64_t liveIndex)
    {
        Group& group = *groups[liveIndex];
        group.decoded.Clear();
        if (group.decoder)
            group.decoder->Cancel();
        retiredGroups.PushBack(std::move(groups[liveIndex]));
        groups.RemoveAt(liveIndex);
    }

    void VideoPipeline::ValidateGroups()
    {
        if (track->generation == generationSeen)
            return;
        generationSeen = track->generation;
        const uint64_t count = track->frames.Count();
        for (uint64_t g = groups.Count(); g-- > 0;)
        {
            Group& group = *groups[g];
            const uint64_t a = track->FrameAtOrAfter(group.keyTimestamp);
            bool valid = a < count && track->frames[a].pts == group.keyTimestamp && track->frames[a].key;
            uint64_t run = 0;
            if (valid)
            {
                run = RunEnd(a) - a;
                valid = run >= group.timestamps.Count();
                for (uint64_t i = 0; valid && i < group.timestamps.Count(); ++i)
                    valid = track->frames[a + i].pts == group.timestamps[i] &&
                            track->frames[a + i].data.Count() == group.sizes[i];
            }
            if (valid)
                group.grew = run > group.timestamps.Count();
            else
                RetireGroup(g);
        }
    }

    VideoPipeline::Group* VideoPipeline::MakeGroup(uint64_t key)
    {
        const int64_t keyTimestamp = track->frames[key].pts;
        for (const std::unique_ptr<Group>& group : groups)
            if (group->keyTimestamp == keyTimestamp)
                return group.get();
        auto group = std::make_unique<Group>();
        group->keyTimestamp = keyTimestamp;
        group->reader = std::make_unique<PacketTrack>();
        group->reader->info = track->info;
        const uint64_t end = RunEnd(key);
        for (uint64_t i = key; i < end; ++i)
        {
            const CodedFrame& frame = track->frames[i];
            PacketTrack::Packet packet;
            packet.timestamp = frame.pts;
            packet.key = frame.key;
            packet.data = frame.data;
            group->reader->packets.PushBack(std::move(packet));
            group->timestamps.PushBack(frame.pts);
            group->sizes.PushBack(frame.data.Count());
        }
        const core::Array<PacketTrack::Packet>& packets = group->reader->packets;
        group->packetsByTime.Resize(packets.Count());
        for (uint64_t i = 0; i < packets.Count(); ++i)
            group->packetsByTime[i] = i;
        std::stable_sort(group->packetsByTime.Data(), group->packetsByTime.Data() + packets.Count(),
                         [&packets](uint64_t a, uint64_t b) { return packets[a].timestamp < packets[b].timestamp; });
        using Codec = PacketTrack::Codec;
        const Codec codec = group->reader->CodecKind();
        try
        {
            vyr::video::IVideoFileReader* reader = group->reader.get();
            switch (codec)
            {
            case Codec::VP8:
                group->decoder = std::make_unique<vyr::video::vp8::VP8Decoder>(reader, scheduler);
                break;
            case Codec::VP9:
                group->decoder = std::make_unique<vyr::video::vp9::VP9Decoder>(reader, scheduler);
                break;
            case Codec::AV1:
                group->decoder = std::make_unique<vyr::video::av1::AV1Decoder>(reader, scheduler);
                break;
            case Codec::H264:
                group->decoder = std::make_unique<vyr::video::h264::H264Decoder>(reader, scheduler);
                break;
            case Codec::Other:
                throw vyr::video::UnsupportedCodec("a video codec no decoder takes"_sv);
            }
        }
        catch (const core::Exception& thrown)
        {
            group->decoder.reset();
            group->failed = true;
            // A codec a decoder takes whose decoder refuses the frames is the stream's fault.
            if (codec != Codec::Other)
            {
                group->runRefused = true;
                group->refusal = RefusalWords(thrown);
            }
        }
        // A decoder that finds no frame to show in a run of packets holding bytes cannot read them
        // (the AV1 decoder lists no frame for packets it cannot parse).
        if (group->decoder && group->decoder->FrameCount() == 0)
            for (const PacketTrack::Packet& packet : packets)
                if (!packet.data.IsEmpty())
                {
                    group->runRefused = true;
                    group->refusal = core::String("the decoder finds no frame it can read in the packets");
                    break;
                }
        groups.PushBack(std::move(group));
        return groups[groups.Count() - 1].get();
    }

    void VideoPipeline::Request(Group& group, uint64_t index)
    {
        if (group.failed || scheduler == nullptr || index >= group.decoder->FrameCount())
            return;
        for (const DecodedEntry& entry : group.decoded)
            if (entry.index == index)
                return;
        for (const PendingRequest& request : group.pending)
            if (request.index == index)
                return;
        if (group.pending.Count() >= VideoRequestsInFlight)
            return;
        const vyr::video::VideoFrameSize size = group.decoder->FrameSize(index);
        // A frame whose headers give no size is one without a picture when its packet is empty;
        // one whose bytes are there is decoded all the same, so that the decoder says why it
        // cannot take them.
        if ((size.width == 0 || size.height == 0) && PacketOfFrameIsEmpty(group, index))
        {
            DecodedEntry entry;
            entry.index = index;
            group.decoded.PushBack(std::move(entry));
            return;
        }
        PendingRequest request;
        request.index = index;
        request.holder = std::make_unique<ResultHolder>();
        ResultHolder* holder = request.holder.get();
        vyr::video::IVideoDecoder* decoder = group.decoder.get();
        request.task = scheduler->EnqueueTask([decoder, holder, index](core::AsyncYielder& yielder) {
            try
            {
                decoder->GetPicture(yielder, index, holder->result);
                return true;
            }
            catch (const vyr::video::DecodeCancelled&)
            {
                return false;
            }
            catch (const core::Exception& thrown)
            {
                holder->refused = true;
                holder->failure = RefusalWords(thrown);
                return false;
            }
        });
        group.pending.PushBack(std::move(request));
    }

    void VideoPipeline::CollectFinished(Group& group)
    {
        for (uint64_t i = 0; i < group.pending.Count();)
        {
            PendingRequest& request = group.pending[i];
            if (!request.task.IsFinished())
            {
                ++i;
                continue;
            }
            DecodedEntry entry;
            entry.index = request.index;
            if (request.task.Result().HasValue() && *request.task.Result())
            {
                entry.picture = request.holder->result.picture;
                entry.colour = request.holder->result.colour;
                entry.sequence = ++decodeSequence;
            }
            else if (request.holder->refused)
            {
                entry.refused = true;
                if (group.refusal.IsEmpty())
                    group.refusal = std::move(request.holder->failure);
            }
            group.decoded.PushBack(std::move(entry));
            group.pending.RemoveAt(i);
        }
    }

    VideoPipeline::FrameResult VideoPipeline::FrameAt(int64_t time, int64_t lookAheadTime, bool wrapAround)
    {
        FrameResult result;
        ValidateGroups();

        for (uint64_t i = retiredGroups.Count(); i-- > 0;)
        {
            Group& group = *retiredGroups[i];
            bool done = !group.decoder || !group.decoder->HasStaleWork();
            for (const PendingRequest& request : group.pending)
                done = done && request.task.IsFinished();
            if (done)
            {
                DestroyGroup(group);
                retiredGroups.RemoveAt(i);
            }
        }

        const core::Array<CodedFrame>& frames = track->frames;
        const uint64_t count = frames.Count();
        int64_t target = time;
        int64_t lookAhead = lookAheadTime;
        if (!CoversTime(time))
        {
            const uint64_t next = track->FrameAtOrAfter(time);
            if (next >= count || frames[next].pts - time > VideoFarestLead)
                return result;
            target = frames[next].pts;
            lookAhead = target > lookAheadTime ? target : lookAheadTime;
        }

        const uint64_t f = track->FrameAtOrBefore(target);
        if (f >= count)
            return result;
        const uint64_t k = KeyFrameAtOrBefore(f);
        if (k >= count)
            return result;
        Group* group = MakeGroup(k);
        if (group->failed)
        {
            result.refused = true;
            RefuseUnlessShown(*group, nullptr);
            return result;
        }
        uint64_t n = group->decoder->FrameCount();
        uint64_t idx = group->decoder->FindFrame(target);
        if (group->grew && f - k >= group->timestamps.Count())
        {
            for (uint64_t i = 0; i < groups.Count(); ++i)
                if (groups[i].get() == group)
                {
                    RetireGroup(i);
                    break;
                }
            group = MakeGroup(k);
            if (group->failed)
            {
                result.refused = true;
                RefuseUnlessShown(*group, nullptr);
                return result;
            }
            n = group->decoder->FrameCount();
            idx = group->decoder->FindFrame(target);
        }

        CollectFinished(*group);
        for (uint64_t j = idx; j < n && j < idx + VideoWindowFrames; ++j)
            Request(*group, j);

        Group* following = nullptr;
        uint64_t wrapFloor = 0;
        if (idx + VideoWindowFrames > n)
        {
            const uint64_t nextKey = KeyFrameAfter(k);
            if (nextKey < count)
                following = MakeGroup(nextKey);
            else if (wrapAround && count != 0 && frames[0].key)
            {
                following = MakeGroup(0);
                wrapFloor = idx + VideoWindowFrames - n;
            }
            if (following != nullptr && !following->failed)
            {
                for (uint64_t j = 0; j + n < idx + VideoWindowFrames; ++j)
                    Request(*following, j);
                CollectFinished(*following);
            }
        }

        if (target < lookAhead)
        {
            const uint64_t f2 = track->FrameAtOrBefore(lookAhead);
            if (f2 < count && lookAhead < FrameEnd(frames[f2]))
            {
                const uint64_t k2 = KeyFrameAtOrBefore(f2);
                if (k2 == k)
                {
                    const uint64_t from = group->decoder->FindFrame(lookAhead);
                    for (uint64_t j = from; j < from + VideoLookAheadFrames; ++j)
                        Request(*group, j);
                }
                else if (k2 < count && k2 == KeyFrameAfter(k))
                {
                    following = MakeGroup(k2);
                    if (!following->failed)
                    {
                        const uint64_t from = following->decoder->FindFrame(lookAhead);
                        for (uint64_t j = from; j < from + VideoLookAheadFrames; ++j)
                            Request(*following, j);
                        CollectFinished(*following);
                    }
                }
            }
        }

        for (uint64_t i = groups.Count(); i-- > 0;)
            if (groups[i].get() != group && groups[i].get() != following)
                RetireGroup(i);

        const bool loop = following == group;
        const DecodedEntry* chosen = nullptr;
        for (const DecodedEntry& entry : group->decoded)
            if (entry.index == idx)
            {
                chosen = &entry;
                break;
            }
        if (chosen == nullptr)
            for (const DecodedEntry& entry : group->decoded)
                if (entry.index < idx && entry.picture && !(loop && entry.index < wrapFloor) &&
                    (chosen == nullptr || entry.index > chosen->index))
                    chosen = &entry;
        if (chosen != nullptr)
        {
            result.picture = chosen->picture;
            result.colour = chosen->colour;
            result.timestamp = group->decoder->FrameTimestamp(chosen->index);
            result.sequence = chosen->sequence;
            result.approximate = chosen->index != idx;
            idx = chosen->index;
            // Only a picture handed out counts: one of the run decoded ahead, collected first,
            // would otherwise excuse a refusal of the run asked for by the workers' timing.
            if (result.picture)
                pictureDecoded = true;
        }
        if (!result.picture)
        {
            // An entry without a picture is final: the frame is never asked for again.
            result.refused = group->runRefused || chosen != nullptr;
            RefuseUnlessShown(*group, chosen != nullptr && chosen->index == idx ? chosen : nullptr);
        }

        for (uint64_t i = group->decoded.Count(); i-- > 0;)
        {
            const uint64_t index = group->decoded[i].index;
            if (index < idx && !(loop && index < wrapFloor))
                group->decoded.RemoveAt(i);
        }

        uint64_t held = 0;
        for (const std::unique_ptr<Group>& live : groups)
            held += live->decoded.Count() + live->pending.Count();
        if (held > peakFramesHeld)
            peakFramesHeld = held;

        if (result.picture)
            CountPresented(result.timestamp);
        return result;
    }

    void VideoPipeline::CountPresented(int64_t t)
    {
        if (t < countedUntil)
            return;
        // Every uncounted frame up to t and at t is reached: one presented, the rest (a frame sharing
        // t among them) dropped.
        const uint64_t reached = track->PresentationRank(JustAfter(t)) - track->PresentationRank(countedUntil);
        droppedFrames += reached > 1 ? reached - 1 : 0;
        ++presentedFrames;
        countedUntil = JustAfter(t);
    }

    void VideoPipeline::Passed(int64_t position)
    {
        const core::Array<CodedFrame>& frames = track->frames;
        const uint64_t count = frames.Count();
        const core::Array<uint64_t>* order = track->reordered ? &track->PresentationOrder() : nullptr;
        for (uint64_t rank = track->PresentationRank(countedUntil); rank < count; ++rank)
        {
            const CodedFrame& frame = frames[order != nullptr ? (*order)[rank] : rank];
            if (FrameEnd(frame) > position)
                break;
            ++droppedFrames;
            countedUntil = JustAfter(frame.pts);
        }
    }

    bool VideoPipeline::DecodesPending(bool uncollectedPictures) const noexcept
    {
        for (const std::unique_ptr<Group>& group : groups)
            for (const PendingRequest& request : group->pending)
                if (!request.task.IsFinished() ||
                    (uncollectedPictures && request.task.Result().HasValue() && *request.task.Result() &&
                     request.holder->result.picture))
                    return true;
        return false;
    }

    void VideoPipeline::Seek(int64_t position)
    {
        // The frame showing at the position is the first one due; one after a gap when none is.
        const uint64_t i = track->FrameAtOrBefore(position);
        countedUntil = CoversTime(position) ? track->frames[i].pts : position;
    }
}
