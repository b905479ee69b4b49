/*
 * Turns one packet into a job that is ready for reconstruction. The packet's bytes are read, the
 * header is parsed, and then the macroblock modes are read from the same first partition, where
 * the header reader stopped. That partition is one arithmetic-coded stream, so a field read out of
 * order, left out or read twice garbles everything after it. Two sets of results are kept apart:
 * the job holds what this frame decodes with, and the FrameState holds what the next frame
 * inherits.
 */
#include "vyr/video/vp8/VP8Decoder.h"

#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/FrameTag.h"
#include "vyr/video/vp8/ModePass.h"
#include "vyr/video/vp8/Tables.h"

#include <cstring>
#include <utility>

namespace vyr::video::vp8
{
    // Reading the packet comes first because the header and the first partition's reader point
    // into job.packet, whose bytes must stay in place while the job is decoded. The returned state
    // is the one to pass as previous for the following frame.
    core::RCPtr<VP8Decoder::FrameState> VP8Decoder::StartFrame(FrameJob& job, uint64_t packetIndex,
                                                               const FrameState* previous)
    {
        job.packetIndex = packetIndex;
        ReadWholePacket(job.decoder->Reader(), packetIndex, job.packet);
        ParseFrameHeader(job, previous);
        ReadModes(job);
        return job.newState;
    }

    // Every BadFormat is thrown before job.newState is assigned on the last line, so a rejected
    // packet leaves that field as it was. Other fields of the job may already be overwritten by
    // then.
    void VP8Decoder::ParseFrameHeader(FrameJob& job, const FrameState* previous)
    {
        const uint8_t* const data = job.packet.Data();
        const uint64_t size = job.packet.Count();
        FrameTag tag;
        ParseFrameTag(data, size, previous != nullptr, previous != nullptr ? previous->width : 0,
                      previous != nullptr ? previous->height : 0, tag);
        job.keyFrame = tag.keyFrame ? 1 : 0;
        job.version = tag.version;
        job.width = tag.width;
        job.height = tag.height;
        job.columns = tag.macroblockColumns;
        job.rows = tag.macroblockRows;
        const uint8_t* const partitionStart = data + tag.headerSize;
        const uint8_t* const partitionEnd = partitionStart + tag.firstPartitionSize;
        BoolDecoder& header = job.firstPartition;
        header.Init(partitionStart, partitionEnd);

        core::RCPtr<FrameState> state(new FrameState);
        state->width = tag.width;
        state->height = tag.height;
        const uint64_t macroblocks = uint64_t(job.columns) * job.rows;
        // A key frame depends on nothing earlier: segmentation and loop filter settings start from
        // the new state's defaults, and each macroblock starts in segment 0.
        if (job.keyFrame)
        {
            SetKeyFrameDefaults(state->probabilities);
            state->segmentMap.Resize(macroblocks);
            std::memset(state->segmentMap.Data(), 0, macroblocks);
            // Colour space and clamping type change nothing here.
            header.ReadLiteral(2);
        }
        else
        {
            // previous is not null here, since ParseFrameTag has thrown for an inter frame without
            // one. The inherited values must be in place before the header readers run, because
            // those work on the inherited records.
            state->probabilities = previous->probabilities;
            state->segmentation = previous->segmentation;
            state->loopFilter = previous->loopFilter;
            state->segmentMap = previous->segmentMap;
        }
        header.ReadSegmentation(state->segmentation);
        header.ReadLoopFilterHeader(state->loopFilter);
        // The subtraction cannot wrap: ParseFrameTag has checked that the first partition ends
        // within the packet.
        if (!header.ReadPartitions(partitionEnd, uint64_t(data + size - partitionEnd), job.partitions,
                                   job.partitionCount))
            throw BadFormat("partitions run past the end of the frame");
        // Quantiser indices are local to the frame and are not inherited through the state.
        QuantIndices indices;
        header.ReadQuantIndices(indices);

        uint32_t refreshGolden = 1;
        uint32_t refreshAltref = 1;
        uint32_t refreshLast = 1;
        uint32_t copyToGolden = 0;
        uint32_t copyToAltref = 0;
        job.signBias[0] = job.signBias[1] = job.signBias[2] = job.signBias[3] = 0;
        if (!job.keyFrame)
        {
            refreshGolden = header.ReadLiteral(1);
            refreshAltref = header.ReadLiteral(1);
            // A copy code is present in the stream only when the buffer is not refreshed. Code 0
            // keeps the buffer, 1 takes the last frame, and 2 takes the other of golden and
            // altref.
            if (!refreshGolden)
                copyToGolden = header.ReadLiteral(2);
            if (!refreshAltref)
                copyToAltref = header.ReadLiteral(2);
            job.signBias[2] = uint8_t(header.ReadLiteral(1));
            job.signBias[3] = uint8_t(header.ReadLiteral(1));
        }
        const uint32_t refreshEntropy = header.ReadLiteral(1);
        if (!job.keyFrame)
            refreshLast = header.ReadLiteral(1);

        // The updates go into the job's copy, so the state still holds the probabilities from
        // before them until refreshEntropy decides whether they are carried on.
        job.probabilities = state->probabilities;
        header.ReadCoefficientUpdates(job.probabilities.coefficients);
        job.skipEnabled = uint8_t(header.ReadLiteral(1));
        job.skipProbability = job.skipEnabled ? uint8_t(header.ReadLiteral(8)) : 0;
        if (!job.keyFrame)
        {
            job.intraProbability = uint8_t(header.ReadLiteral(8));
            job.lastProbability = uint8_t(header.ReadLiteral(8));
            job.goldenProbability = uint8_t(header.ReadLiteral(8));
            if (header.ReadLiteral(1))
                for (uint8_t& probability : job.probabilities.lumaModes)
                    probability = uint8_t(header.ReadLiteral(8));
            if (header.ReadLiteral(1))
                for (uint8_t& probability : job.probabilities.chromaModes)
                    probability = uint8_t(header.ReadLiteral(8));
            for (uint32_t component = 0; component < 2; ++component)
                for (uint32_t i = 0; i < 19; ++i)
                    if (header.ReadBool(MotionVectorUpdateProbabilities[component][i]))
                    {
                        // Seven bits give the even probabilities 2 to 254, and 0 becomes 1, so a
                        // probability of zero cannot arise: 5 gives 10, 127 gives 254.
                        const uint32_t x = header.ReadLiteral(7);
                        job.probabilities.motionVectors[component][i] = uint8_t(x != 0 ? x << 1 : 1);
                    }
        }
        // Without the refresh the updates serve this frame only.
        if (refreshEntropy)
            state->probabilities = job.probabilities;

        if (job.decoder != nullptr)
            job.picture = job.decoder->NewPicture(int32_t(job.width), int32_t(job.height), job.columns * 16,
                                                  job.rows * 16, int32_t(job.rows), 8);
        else
            job.picture = core::RCPtr<DecodedPicture>(new DecodedPicture(
                int32_t(job.width), int32_t(job.height), job.columns * 16, job.rows * 16, int32_t(job.rows), 8, true));
        if (job.keyFrame)
        {
            for (uint32_t r = 1; r < 4; ++r)
                state->references[r] = job.picture;
        }
        else
        {
            for (uint32_t r = 1; r < 4; ++r)
            {
                // This frame predicts from the references as they were before it, while the
                // state's list is what the next frame sees.
                job.referenceSlots[r] = previous->references[r];
                state->references[r] = previous->references[r];
            }
            // The altref goes first. If both codes are 2, altref takes the old golden, and golden
            // then takes that same picture back, so it is unchanged rather than swapped.
            if (copyToAltref == 1)
                state->references[3] = previous->references[1];
            else if (copyToAltref == 2)
                state->references[3] = previous->references[2];
            // Copy 2 takes the altref that results from the step above.
            if (copyToGolden == 1)
                state->references[2] = previous->references[1];
            else if (copyToGolden == 2)
                state->references[2] = state->references[3];
            // Refreshes come after the copies, which must work with the earlier pictures and not
            // with the one being decoded.
            if (refreshGolden)
                state->references[2] = job.picture;
            if (refreshAltref)
                state->references[3] = job.picture;
            if (refreshLast)
                state->references[1] = job.picture;
        }
        for (uint32_t& rows : job.finalRows)
            rows = 0;
        ComputeSegmentTables(state->segmentation, state->loopFilter, indices, job.keyFrame != 0, job.tables);
        job.newState = std::move(state);
    }

    void VP8Decoder::ReadModes(FrameJob& job)
    {
        // One extra row above and one extra column at the left give edge macroblocks neighbours to
        // read without a test. A frame of 80 by 45 macroblocks takes 81 * 46 = 3726 records.
        const uint64_t recordCount = uint64_t(job.columns + 1) * (job.rows + 1);
        if (job.decoder != nullptr)
            job.decoder->TakeRecords(job.records, recordCount);
        else
            job.records.Resize(recordCount);
        job.subblockContexts.Resize(uint64_t(job.columns) * 4);
        ModePassInput input;
        input.keyFrame = job.keyFrame != 0;
        input.inter.records = job.records.Data();
        input.inter.columns = job.columns;
        input.inter.rows = job.rows;
        std::memcpy(input.inter.signBias, job.signBias, 4);
        input.inter.lastProbability = job.lastProbability;
        input.inter.goldenProbability = job.goldenProbability;
        input.inter.probabilities = &job.probabilities;
        input.segmentation = &job.newState->segmentation;
        input.segmentMap = job.newState->segmentMap.Data();
        input.subblockContexts = job.subblockContexts.Data();
        input.skipEnabled = job.skipEnabled;
        input.skipProbability = job.skipProbability;
        input.intraProbability = job.intraProbability;
        // The qualifier is needed: inside this member function the plain name would find the
        // member itself. The input only points into the job, so the job's buffers must not be
        // resized during the call.
        vp8::ReadModes(job.firstPartition, input);
    }
}
