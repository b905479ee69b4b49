#pragma once

// vyr::video::IVideoDecoder, the media pipeline's view of a video decoder,
// and vyr::video::ChainedDecoder, its one realisation, which every codec
// derives from. The base owns what is the same for all codecs: the table of
// frames (the shown packets), one entry per packet with its decode state,
// the decode tasks on the decoder's scheduler (each packet's decode chained
// on the previous packet's result back to a key packet), the release of
// results no longer needed, cancellation by generation and the conversion
// of a frame to R8G8B8A8. A codec supplies DecodePacket and ThrowBadFormat
// and fills the packet tables in its constructor.
//
// Failures: frame indices out of range raise core::OutOfBounds; a frame
// that cannot be decoded raises the codec's BadFormat (a VideoException)
// with the packet's failure message; a decode abandoned while a caller
// waited raises vyr::video::DecodeCancelled; DecodeInto with an image of
// another format or size raises core::InvalidArgument. Containers raise
// core::OutOfMemory.

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Function.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/graphics/PixelFormat.h"
#include "vyr/video/DecodedPicture.h"

#include <cstdint>

namespace vyr::graphics
{
    class Image;
}

namespace vyr::video
{
    class IVideoFileReader;

    struct VideoFrameSize
    {
        uint32_t width = 0;
        uint32_t height = 0;
    };

    // A picture as GetPicture hands it out, with the track's colour bytes.
    struct PictureResult
    {
        core::RCPtr<DecodedPicture> picture;
        uint32_t colour = 0;
    };

    class IVideoDecoder
    {
    public:
        virtual ~IVideoDecoder() = default;

        virtual uint64_t FrameCount() const = 0;
        virtual int64_t FrameTimestamp(uint64_t frame) const = 0;
        // A zero width or height is a frame without picture.
        virtual VideoFrameSize FrameSize(uint64_t frame) const = 0;
        // What DecodeInto writes: R8G8B8A8.
        virtual graphics::PixelFormat PixelFormat() const = 0;
        // From a task of the decoder's scheduler: the frame's picture,
        // decoded completely.
        virtual void GetPicture(core::AsyncYielder& yielder, uint64_t frame, PictureResult& out) = 0;
        virtual void DecodeInto(core::AsyncYielder& yielder, uint64_t frame, graphics::Image& image) = 0;
        virtual core::AsyncScheduler& Scheduler() const = 0;
        // Drops the outstanding requests: work not asked for again stops at
        // its next check.
        virtual void Cancel() = 0;
        // A task queued before the last Cancel is still queued or running.
        virtual bool HasStaleWork() const = 0;

        // The last frame whose timestamp is not after time; frame 0 when time
        // precedes every frame or there are none.
        uint64_t FindFrame(int64_t time) const;
    };

    class ChainedDecoder : public IVideoDecoder
    {
    public:
        // The codec's state after one packet, handed to the next packet.
        struct State : core::detail::AtomicRefCountBase<State>
        {
            ~State() override = default;
        };

        // One decode run of one packet.
        struct PacketTicket
        {
            uint64_t packet = 0;
            int32_t run = 0;
        };

        enum PacketState : uint8_t
        {
            Idle = 0,
            Decoding = 1,
            Decoded = 2,
            Failed = 3,
            Cancelled = 4,
        };

        // Keeps both (not owned) and reads the track's colour description.
        ChainedDecoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler);
        ChainedDecoder(const ChainedDecoder&) = delete;
        ChainedDecoder& operator=(const ChainedDecoder&) = delete;
        // Yields the processor until none of the decoder's tasks runs.
        ~ChainedDecoder() override;

        uint64_t FrameCount() const override;
        int64_t FrameTimestamp(uint64_t frame) const override;
        VideoFrameSize FrameSize(uint64_t frame) const override;
        graphics::PixelFormat PixelFormat() const override;
        void GetPicture(core::AsyncYielder& yielder, uint64_t frame, PictureResult& out) override;
        void DecodeInto(core::AsyncYielder& yielder, uint64_t frame, graphics::Image& image) override;
        core::AsyncScheduler& Scheduler() const override;
        void Cancel() override;
        bool HasStaleWork() const override;

        IVideoFileReader& Reader() const noexcept { return *m_reader; }

        // For tests and diagnostics: the state of a packet's entry.
        PacketState PacketStateOf(uint64_t packet);

    protected:
        // Called once by the codec's constructor: one flag, show flag and
        // size per packet, bit depths optional (8). Shown packets become the
        // frames, in packet order.
        void SetPacketTables(const core::Array<uint8_t>& keyFlags, const core::Array<uint8_t>& showFlags,
                             const core::Array<VideoFrameSize>& sizes, const core::Array<uint8_t>* bitDepths);

        // Queues work on the decoder's scheduler; its exceptions are
        // swallowed. The handle may be waited on and added to a picture's
        // task list.
        core::detail::AsyncTaskHandle<void> Dispatch(core::Function<void(core::AsyncYielder&)> work);
        // The same for work of the packet being decoded: while it is
        // pending the packet's results are kept.
        core::detail::AsyncTaskHandle<void> DispatchWork(const PacketTicket* ticket,
                                                         core::Function<void(core::AsyncYielder&)> work);
        // Whether the run is still wanted; codec tasks stop when it is not.
        bool IsCurrent(const PacketTicket* ticket);
        // A task of the packet failed: keeps the message for the packet's
        // run when that run is still the packet's and holds no message yet
        // (the first failure wins). A reader of the packet's failed picture
        // then gets this message instead of the general one. Never throws.
        void RecordFailure(const PacketTicket* ticket, const core::String& message) noexcept;

        // Codec derived classes call this first in their destructors, so
        // that no task reaches a half-destroyed decoder.
        void WaitForTasks() noexcept;

        // A picture as the DecodedPicture constructor makes it (planes
        // allocated), whose planes come from pictures of the same size this
        // decoder made and that are gone: under Wine first touches of fresh
        // memory cost as much as decoding. Pooled planes keep old samples.
        // core::OutOfMemory when planes cannot be had.
        core::RCPtr<DecodedPicture> NewPicture(int32_t width, int32_t height, uint32_t lumaPitch, uint32_t lumaRows,
                                               int32_t rowCount, int32_t bitDepth);

        struct PicturePool;
        // A picture that hands its planes back to the pool they came from.
        // A codec whose pictures carry more than planes derives them from
        // it, constructs them without planes and calls TakePooledPlanes.
        struct PooledPicture : DecodedPicture
        {
            using DecodedPicture::DecodedPicture;
            ~PooledPicture() override;

            // Bytes a codec keeps with the picture (VP9: its motion records),
            // pooled with the planes; TakePooledPlanes may hand over the
            // bytes of a gone picture, of any count and contents.
            core::Array<uint8_t> side;
            // One counted reference to the pool, dropped by the destructor.
            PicturePool* returnTo = nullptr;
        };
        // Planes for a picture constructed without them, as NewPicture gives.
        // core::OutOfMemory when planes cannot be had.
        void TakePooledPlanes(PooledPicture& picture);

        // Decodes packet ticket->packet from the previous packet's state
        // (null at a key packet); stores the picture it shows in
        // pictures[0]. May return while queued tasks (in the picture's task
        // list) still reconstruct the picture. Throws core::Exception.
        virtual core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                                const State* previous, core::RCPtr<DecodedPicture>* pictures) = 0;
        // Throws the codec's BadFormat with the message.
        [[noreturn]] virtual void ThrowBadFormat(const core::String& message) = 0;

        // ---- colour taken from the bitstream
        // The track's colour bytes as GetPicture hands them out; a codec's
        // constructor may replace them with what its frames say.
        uint32_t ColourDescription() const noexcept { return m_colour; }
        void SetColourDescription(uint32_t colour) noexcept { m_colour = colour; }

    private:
        // Defined by tests only, which fill the picture pool with planes and
        // side bytes of known contents.
        friend struct ChainedDecoderTestAccess;

        struct PacketEntry
        {
            uint8_t state = Idle;
            int32_t waiters = 0;
            int32_t wantedGeneration = -1;
            int32_t runId = 0;
            core::detail::AsyncTaskHandle<void> task;
            core::RCPtr<State> stateObject;
            core::Array<core::RCPtr<DecodedPicture>> pictures;
            core::String message;
            // The first failure a task of the run recorded.
            core::String workMessage;
            int32_t pendingWork = 0;
            // The next packet was decoded from this one's state: once that
            // one is dropped, this is no tip to restart from, as the chain
            // went on past it.
            bool passedOn = false;
        };

        struct GenerationCount
        {
            int32_t generation = 0;
            int32_t tasks = 0;
        };

        // Under the main lock.
        bool IsSettled(uint64_t packet) const noexcept;
        void Start(uint64_t packet);
        bool IsAbandoned(uint64_t packet, int32_t run) noexcept;
        void CancelChain(uint64_t packet) noexcept;
        void ReleaseIfUnneeded(uint64_t packet) noexcept;
        void KeepTip(uint64_t packet) noexcept;
        bool IsTip(uint64_t packet) const noexcept;
        void DropResults(PacketEntry& entry) noexcept;
        void RemoveBusy(uint64_t packet) noexcept;

        void RunDecodeTask(core::AsyncYielder& yielder, uint64_t packet, int32_t run,
                           core::detail::AsyncTaskHandle<void> dependency);
        core::RCPtr<DecodedPicture> FetchPicture(core::AsyncYielder& yielder, uint64_t frame);
        void CheckFrame(uint64_t frame) const;

        IVideoFileReader* m_reader;
        core::AsyncScheduler* m_scheduler;
        uint32_t m_colour = 0;
        core::Array<uint64_t> m_framePackets;
        core::Array<uint64_t> m_framePictureIndices;
        core::Array<VideoFrameSize> m_frameSizes;
        core::Array<uint8_t> m_frameBitDepths;
        core::Array<uint8_t> m_keyFlags;
        core::Array<uint64_t> m_picturesPerPacket;
        core::SRWLock m_mainLock;
        core::Array<PacketEntry> m_entries;
        core::Array<uint64_t> m_keptTips;
        core::Array<uint64_t> m_busyPackets;
        int32_t m_generation = 0;
        int32_t m_tasksInFlight = 0;
        mutable core::SRWLock m_countingLock;
        core::Array<GenerationCount> m_generationCounts;
        // Shared with the pictures it lent planes to, which may outlive the
        // decoder.
        core::RCPtr<PicturePool> m_picturePool;
    };

    // Resizes bytes to the size of packet index and reads it whole.
    void ReadWholePacket(const IVideoFileReader& reader, uint64_t index, core::Array<uint8_t>& bytes);
}
