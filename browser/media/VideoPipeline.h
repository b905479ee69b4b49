#pragma once

// browser::media::VideoPipeline: turns one video MediaTrack into pictures for the media player.
// The track is cut into groups, one per run of frames from a key frame up to the next, each with
// its own copy of the frames (a PacketTrack) and its own decoder, so that a seek starts decoding
// at once and a run replaced by new appends is thrown away whole. FrameAt keeps a window of at
// most six decode requests ahead of the position (three more at the look-ahead, nine in flight per
// group) on the media-decoding scheduler, retires groups no longer needed and answers with the
// best picture available now; it never waits for a decode.
//
// Failures: a codec no decoder takes, or a decoder that cannot be made, marks its group failed
// (no pictures for its times); a decode that throws is recorded as a frame without a picture,
// and FrameAt falls back to the latest earlier picture, marked approximate. Until the track has
// given a picture, a refusal at the frame asked for (a decoder that cannot be made for a codec one
// takes, one that lists no frame in packets holding bytes, or a decode that throws, a cancelled
// one aside) sets refused, which the player reports as a decode error: the stream has nothing to
// show. Once a picture has come, a refused frame is only one without a picture. A frame of no
// size is decoded unless its packet is empty, so that the decoder says why it refuses it.
// Everything runs on the main thread but the decode tasks, which write only their own result
// holders. Destruction cancels the decoders and waits for the remaining tasks.

#include "browser/media/ByteStreamParser.h"

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Pointer.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/VideoFileReader.h"

#include <cstdint>
#include <memory>

namespace browser::media
{
    class MediaTrack;

    class VideoPipeline
    {
    public:
        // A group's own copy of its frames, as the decoders read them (timestamps in ns).
        class PacketTrack final : public vyr::video::IVideoFileReader
        {
        public:
            struct Packet
            {
                int64_t timestamp = 0;
                bool key = false;
                core::Array<uint8_t> data;
            };

            // The codec of the track, by which its decoder is chosen.
            enum class Codec : uint32_t
            {
                Other,
                VP8,
                VP9,
                AV1,
                H264,
            };

            Codec CodecKind() const noexcept;
            vyr::video::VideoFrameSize Size() const noexcept { return {info.width, info.height}; }
            uint32_t ColourDescription() const override;
            const uint8_t* CodecPrivateBegin() const noexcept { return info.codecPrivate.Data(); }
            const uint8_t* CodecPrivateEnd() const noexcept { return info.codecPrivate.Data() + info.codecPrivate.Count(); }
            uint64_t PacketCount() const override { return packets.Count(); }
            int64_t PacketTimestamp(uint64_t index) const override;
            bool IsKeyPacket(uint64_t index) const;
            uint64_t PacketSize(uint64_t index) const override;
            void ReadPacket(uint64_t index, uint64_t offset, uint64_t length, uint8_t* out) const override;

            TrackInfo info;
            core::Array<Packet> packets;
        };

        struct ResultHolder
        {
            vyr::video::PictureResult result;
            // Set by a decode the decoder refused, with the decoder's words.
            bool refused = false;
            core::String failure;
        };

        struct PendingRequest
        {
            uint64_t index = 0;
            std::unique_ptr<ResultHolder> holder;
            core::detail::AsyncTaskHandle<bool> task;
        };

        struct DecodedEntry
        {
            uint64_t index = 0;
            core::RCPtr<vyr::video::DecodedPicture> picture;
            uint32_t colour = 0;
            int64_t sequence = 0;
            // The decoder refused the frame (the group's refusal holds its words).
            bool refused = false;
        };

        struct Group
        {
            int64_t keyTimestamp = 0;
            core::Array<int64_t> timestamps;
            core::Array<uint64_t> sizes;
            std::unique_ptr<PacketTrack> reader;
            // The reader's packets in timestamp order (decode order among equal times), to find a
            // frame's packet.
            core::Array<uint64_t> packetsByTime;
            std::unique_ptr<vyr::video::IVideoDecoder> decoder;
            bool failed = false;
            // The decoder refused the run as a whole: it could not be made for a codec a decoder
            // takes, or it lists no frame in packets holding bytes.
            bool runRefused = false;
            // The first words of the decoder's refusal of the run or of one of its frames.
            core::String refusal;
            bool grew = false;
            core::Array<PendingRequest> pending;
            core::Array<DecodedEntry> decoded;
        };

        struct FrameResult
        {
            core::RCPtr<vyr::video::DecodedPicture> picture;
            uint32_t colour = 0;
            int64_t timestamp = 0;
            int64_t sequence = 0;
            bool approximate = false;
            // No picture is coming for the frame asked for: its decode was refused or gave none,
            // or its run cannot be decoded. The picture shown before stays up.
            bool refused = false;
        };

        // The track is not owned and must outlive the pipeline.
        VideoPipeline(MediaTrack* track, core::AsyncScheduler* scheduler) noexcept;
        ~VideoPipeline();
        VideoPipeline(const VideoPipeline&) = delete;
        VideoPipeline& operator=(const VideoPipeline&) = delete;

        // time: the playback position; lookAheadTime: where it will be at the next frame (equal to
        // time when paused or seeking); wrapAround: the element loops and the stream has ended.
        FrameResult FrameAt(int64_t time, int64_t lookAheadTime, bool wrapAround);

        // The frame counts go by a frame's place in the track, not by the group that decoded it:
        // each frame whose time playback reaches is presented (handed out by FrameAt) or dropped
        // (passed over), once. Seek starts the count at the frame for the position, so that the
        // frames a seek jumps over are neither; Passed drops the frames not handed out, in
        // presentation order, up to the first not yet ended at the position.
        void Seek(int64_t position);
        void Passed(int64_t position);
        // A decode asked for by a live group (the frame at the position and the window ahead of
        // it) is still running, or with uncollectedPictures, has a picture the next pick has not
        // collected yet; one that failed is over.
        bool DecodesPending(bool uncollectedPictures) const noexcept;

        MediaTrack* track;
        core::AsyncScheduler* scheduler;
        int64_t generationSeen = -1;
        core::Array<std::unique_ptr<Group>> groups;
        core::Array<std::unique_ptr<Group>> retiredGroups;
        int64_t decodeSequence = 0;
        uint64_t peakFramesHeld = 0;
        uint64_t presentedFrames = 0;
        uint64_t droppedFrames = 0;
        // Frames with a presentation time before this are counted (or were skipped by a seek).
        int64_t countedUntil = INT64_MIN;
        // FrameAt has handed out a picture: from then on a refused frame goes without one.
        bool pictureDecoded = false;
        // The frame asked for was refused before the track gave any picture; refusal holds the
        // decoder's words.
        bool refused = false;
        core::String refusal;

    private:
        void ValidateGroups();
        Group* MakeGroup(uint64_t key);
        void RetireGroup(uint64_t liveIndex);
        void Request(Group& group, uint64_t index);
        void CollectFinished(Group& group);
        bool CoversTime(int64_t t);
        // Counts the frame at presentation time t as presented and the uncounted ones before it as
        // dropped; nothing when it was counted already.
        void CountPresented(int64_t t);
        // The nearest key frame at or before frame (decode order), or the frame count.
        uint64_t KeyFrameAtOrBefore(uint64_t frame) const;
        // The first key frame after frame, or the frame count.
        uint64_t KeyFrameAfter(uint64_t frame) const;
        // The end of the run of frames starting at the key frame (the next key frame or the end).
        uint64_t RunEnd(uint64_t key) const;
        static void DestroyGroup(Group& group);
        // Refuses the track when no decode has given a picture yet and the group refused its run
        // or the frame asked for (at: the group's entry for it, if any).
        void RefuseUnlessShown(const Group& group, const DecodedEntry* at);
        static bool PacketOfFrameIsEmpty(const Group& group, uint64_t index);
    };
}
