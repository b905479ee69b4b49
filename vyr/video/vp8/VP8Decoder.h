#pragma once

// vyr::video::vp8::VP8Decoder: the VP8 video decoder of the media pipeline,
// on the chained decoder base. Each packet's frame header and macroblock
// modes are read at once inside DecodePacket; the residuals, predictions and
// loop filter then run as tasks of four macroblock rows on the decoder's
// scheduler, strictly in order within a frame, while later frames start as
// soon as the reference rows they read are final.
//
// Failures: the constructor passes on the reader's exceptions. A packet
// whose header is unusable fails with vyr::video::vp8::BadFormat and one of
// the messages "frame too short", "unknown version", "inter frame without a
// key frame before it", "key frame too short", "invalid key frame start
// code", "zero sized frame", "first partition runs past the end of the
// frame", "partitions run past the end of the frame"; the frames after it
// fail up to the next key frame. Damaged data after a valid header decodes
// to some picture. A frame that predicts from a failed picture fails with
// "a frame this one depends on could not be decoded".

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Inter.h"
#include "vyr/video/vp8/Macroblock.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/Segments.h"

#include <cstdint>

namespace vyr::video::vp8
{
    class VP8Decoder : public ChainedDecoder
    {
    public:
        // The frames whose rows may be in progress at once is one more than
        // the scheduler's workers, at most this: more only hold pictures
        // that wait.
        static constexpr uint32_t MaxFramesInProgress = 4;

        // What one packet hands to the next.
        struct FrameState : ChainedDecoder::State
        {
            uint32_t width = 0;
            uint32_t height = 0;
            // 0 (intra) stays empty; 1 last, 2 golden, 3 altref.
            core::RCPtr<DecodedPicture> references[4];
            ProbabilityContext probabilities;
            Segmentation segmentation;
            LoopFilterHeader loopFilter;
            // One segment id per macroblock, raster order.
            core::Array<uint8_t> segmentMap;
            // The last row tasks of this packet's frame and of the packets
            // before it, newest first: a packet starts only once few enough
            // of them are unfinished.
            core::detail::AsyncTaskHandle<void> recentFrames[MaxFramesInProgress];
        };

        // One packet being decoded, shared by DecodePacket and the frame's
        // row tasks.
        struct FrameJob : core::detail::AtomicCountedRecord
        {
            FrameJob() noexcept = default;
            FrameJob(const FrameJob&) = delete;
            FrameJob& operator=(const FrameJob&) = delete;
            // Hands the macroblock records back to the decoder.
            ~FrameJob();

            VP8Decoder* decoder = nullptr;
            uint64_t packetIndex = 0;
            // The running row task's yielder, for waits on references.
            core::AsyncYielder* yielder = nullptr;
            core::Array<uint8_t> packet;
            uint8_t keyFrame = 0;
            uint32_t version = 0;
            uint32_t width = 0;
            uint32_t height = 0;
            uint32_t columns = 0;
            uint32_t rows = 0;
            BoolDecoder firstPartition;
            BoolDecoder partitions[8];
            uint32_t partitionCount = 0;
            core::RCPtr<FrameState> newState;
            core::RCPtr<DecodedPicture> picture;
            core::RCPtr<DecodedPicture> referenceSlots[4];
            uint32_t finalRows[4] = {};
            uint8_t signBias[4] = {};
            // The probabilities this frame decodes with.
            ProbabilityContext probabilities;
            uint8_t skipEnabled = 0;
            uint8_t skipProbability = 0;
            uint8_t intraProbability = 0;
            uint8_t lastProbability = 0;
            uint8_t goldenProbability = 0;
            // Dequantisation, filter levels and parameters, filter type.
            SegmentTables tables;
            // (columns + 1) x (rows + 1), a border row and column.
            core::Array<MacroblockInfo> records;
            core::Array<uint8_t> subblockContexts;
            // Nine bytes per macroblock column.
            core::Array<uint8_t> aboveContexts;
            core::Array<FilterParams> rowFilters;
            // The unfiltered bottom pixel row of the previous macroblock row.
            core::Array<uint8_t> savedRows[3];
            // A macroblock's coefficients (24 blocks of 16), all zero between
            // macroblocks: each clears the blocks it wrote.
            alignas(16) int16_t coefficients[384] = {};
        };

        // Reads the first bytes of every packet of the reader to build the
        // frame tables.
        VP8Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler);
        ~VP8Decoder() override;

        // The frame steps (DecodePacket runs the first; row tasks the last).
        // StartFrame reads the packet and runs ParseFrameHeader and
        // ReadModes; it returns the new state.
        static core::RCPtr<FrameState> StartFrame(FrameJob& job, uint64_t packetIndex, const FrameState* previous);
        static void ParseFrameHeader(FrameJob& job, const FrameState* previous);
        static void ReadModes(FrameJob& job);
        static void DecodeRows(FrameJob& job, core::AsyncYielder& yielder, uint32_t first, uint32_t end);
        static void DecodeMacroblock(FrameJob& job, const InterTarget& inter, uint32_t column, uint32_t row,
                                     BoolDecoder& partition, uint8_t* left, FilterParams& rowFilter);

    protected:
        core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                        const State* previous, core::RCPtr<DecodedPicture>* pictures) override;
        [[noreturn]] void ThrowBadFormat(const core::String& message) override;

    private:
        // The macroblock records of finished frames, for the next frames:
        // fresh memory costs much under Wine.
        void TakeRecords(core::Array<MacroblockInfo>& records, uint64_t count);
        void GiveRecords(core::Array<MacroblockInfo>& records) noexcept;

        void RunRowTask(core::AsyncYielder& yielder, FrameJob& job, DecodedPicture& picture,
                        const core::detail::AsyncTaskHandle<void>& previousTask, uint32_t first, uint32_t end);

        core::SRWLock m_recordsLock;
        core::Array<MacroblockInfo> m_freeRecords;
    };
}
