/*
 * Scans a track once for its packet tables, then walks one packet's OBUs per DecodePacket call and
 * hands complete frames to tasks. State passes from packet to packet as a fresh DecoderState
 * copied from the one before, so a packet that throws leaves the earlier state intact. Within a
 * packet, a frame header opens a FrameJob, tile groups fill it, and FinishFrame starts it and
 * updates the reference slots for the next header. The refSlots (parsed header facts) and
 * refFrames (the frames themselves) describe the same eight slots and must change together. The
 * picture for output is created after the whole packet has been walked.
 */
#include "vyr/video/av1/AV1Decoder.h"

#include "core/Exception.h"
#include "vyr/video/VideoFileReader.h"
#include "vyr/video/av1/BitReader.h"

#include <algorithm>
#include <utility>

namespace vyr::video::av1
{
    using namespace core::literals;

    namespace
    {
        // What the scan reads at most of an OBU header and of a header's
        // payload.
        constexpr uint64_t ScanObuHeaderBytes = 16;
        constexpr uint64_t ScanPayloadBytes = 1024;

        // Operating point 0 leaves out OBUs of other layers; sequence headers
        // and temporal delimiters belong to every layer.
        bool IsOutsideOperatingPoint(const ObuHeader& obu, uint32_t operatingPointIdc) noexcept
        {
            if (obu.obu_type == ObuSequenceHeader || obu.obu_type == ObuTemporalDelimiter)
                return false;
            // An operating point of 0 selects no layers, so nothing is dropped; an OBU without the
            // extension carries no layer ids to test.
            if (operatingPointIdc == 0 || !obu.obu_extension_flag)
                return false;
            // Bits 0 to 7 stand for temporal layers and bits from 8 up for spatial ones. With
            // 0x103, temporal layer 1 of spatial layer 0 tests bits 1 and 8 and is kept; temporal
            // layer 2 tests bit 2 and is dropped.
            const bool inTemporal = ((operatingPointIdc >> obu.temporal_id) & 1) != 0;
            const bool inSpatial = ((operatingPointIdc >> (obu.spatial_id + 8)) & 1) != 0;
            return !inTemporal || !inSpatial;
        }

        // The first sequence header's colour description over the
        // container's: matrix, full range, co-sited horizontally, vertically.
        uint32_t ColourFromSequenceHeader(const SequenceHeader& sequence, uint32_t colour) noexcept
        {
            // The container's full range byte is not unpacked, because the sequence header's
            // color_range replaces it in any case. The other three are fallbacks for when the
            // header does not say.
            uint32_t matrix = colour & 0xFF;
            uint32_t horizontal = (colour >> 16) & 0xFF;
            uint32_t vertical = (colour >> 24) & 0xFF;
            // Translates the header's matrix codes to the base's numbering; a code not listed,
            // such as 2 for unspecified, keeps the container's matrix.
            switch (sequence.matrix_coefficients)
            {
            case 1:
                matrix = 1;
                break;
            case 5:
            case 6:
            case 7:
                matrix = 0;
                break;
            case 9:
            case 10:
                matrix = 2;
                break;
            default:
                break;
            }
            const uint32_t fullRange = sequence.color_range != 0 ? 1 : 0;
            // Any position other than 1 or 2 leaves both of the container's co-siting bytes as
            // they were.
            if (sequence.chroma_sample_position == 1)
            {
                horizontal = 1;
                vertical = 0;
            }
            else if (sequence.chroma_sample_position == 2)
            {
                horizontal = 1;
                vertical = 1;
            }
            // Shifts bind tighter than the ORs. Matrix 1, limited range and horizontal co-siting
            // alone give 0x00010001.
            return matrix | fullRange << 8 | horizontal << 16 | vertical << 24;
        }
    }

    // The job is non-null just between a frame header and the frame's last tile, and the walk's
    // order checks rest on that. The output, its grain and its sequence header are set together,
    // and a later shown frame overwrites all three.
    struct AV1Decoder::PacketWalk
    {
        // Borrowed: DecodePacket's own counted pointer keeps the state alive during the walk.
        DecoderState* state = nullptr;
        core::RCPtr<FrameJob> job;
        core::RCPtr<Picture> output;
        FilmGrainParams grain = {};
        SequenceHeader outputSequence;
    };

    AV1Decoder::AV1Decoder(IVideoFileReader* track, core::AsyncScheduler* scheduler)
        : ChainedDecoder(track, scheduler)
    {
        // Counted pointers, because frame jobs hold references of their own to the pools they take
        // from.
        framePool = core::RCPtr<BufferPool>(new BufferPool(FramePoolLimit));
        picturePool = core::RCPtr<BufferPool>(new BufferPool(PicturePoolLimit));
        tilePool = core::RCPtr<TileSetPool>(new TileSetPool(TileSetPoolLimit));
        contextPool = core::RCPtr<ReconstructorPool>(new ReconstructorPool(ReconstructorPoolLimit));
        gridPool = core::RCPtr<FrameGridPool>(new FrameGridPool(FrameGridPoolLimit));
        grainPool = core::RCPtr<GrainPool>(new GrainPool(GrainPoolLimit));
        // The base's colour description goes in as the fallback and comes back with the first
        // sequence header's values laid over it.
        TrackScan scan = ScanTrack(*track, ColourDescription());
        sequenceHeaders = std::move(scan.sequenceHeaders);
        sequenceHeaderIndex = std::move(scan.sequenceHeaderIndex);
        SetColourDescription(scan.colour);
        SetPacketTables(scan.randomAccess, scan.showsFrame, scan.frameSizes, &scan.bitDepths);
    }

    // Members are destroyed before the base class destructor runs, so the wait has to happen in
    // this body and cannot be left to the base.
    AV1Decoder::~AV1Decoder()
    {
        // Decode tasks read the sequence header list and index.
        WaitForTasks();
    }

    void AV1Decoder::ThrowBadFormat(const core::String& message)
    {
        throw BadFormat(message);
    }

    // Works in two passes: the first gives every packet defaults, the second overwrites them as
    // headers are parsed. A packet whose parsing stops early therefore keeps valid entries, partly
    // default.
    TrackScan AV1Decoder::ScanTrack(const IVideoFileReader& track, uint32_t colour)
    {
        TrackScan scan;
        scan.colour = colour;
        const uint64_t count = track.PacketCount();
        scan.randomAccess.Resize(count);
        scan.showsFrame.Resize(count);
        scan.frameSizes.Resize(count);
        scan.bitDepths.Resize(count);
        scan.sequenceHeaderIndex.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
        {
            scan.randomAccess[i] = 0;
            scan.showsFrame[i] = 0;
            scan.frameSizes[i] = VideoFrameSize{};
            scan.bitDepths[i] = 8;
            scan.sequenceHeaderIndex[i] = -1;
        }

        uint8_t headerBytes[ScanObuHeaderBytes];
        core::Array<uint8_t> payload;
        payload.Resize(ScanPayloadBytes);
        // Declared outside the packet loop because frame headers refer to slots filled by earlier
        // packets, for sizes and for showing an existing frame.
        RefSlotInfo slots[8];
        bool colourTaken = false;
        for (uint64_t i = 0; i < count; ++i)
        {
            // Records the header in force before the packet's own OBUs are read; a random-access
            // packet corrects it below.
            if (!scan.sequenceHeaders.IsEmpty())
                scan.sequenceHeaderIndex[i] = int32_t(scan.sequenceHeaders.Count() - 1);
            bool firstFrameOfPacket = true;
            const uint64_t size = track.PacketSize(i);
            try
            {
                uint64_t offset = 0;
                while (offset < size)
                {
                    const uint64_t left = size - offset;
                    // Near the packet's end fewer bytes remain than the header buffer holds: with
                    // 5 left, 5 are read.
                    const uint64_t available = std::min(ScanObuHeaderBytes, left);
                    track.ReadPacket(i, offset, available, headerBytes);
                    ObuHeader obu;
                    const uint64_t length = ReadObuHeader(headerBytes, available, left, obu);
                    // Taken before offset moves on to the next OBU.
                    const uint64_t payloadStart = offset + obu.headerSize;
                    // Advanced before the filters below, so that each continue moves on to the
                    // next OBU instead of reading this one again.
                    offset += length;
                    if (obu.obu_type != ObuSequenceHeader && obu.obu_type != ObuFrameHeader &&
                        obu.obu_type != ObuFrame)
                        continue;
                    if (obu.obu_type != ObuSequenceHeader && scan.sequenceHeaders.IsEmpty())
                    {
                        // A frame before any sequence header: listed, and
                        // refused when decoded.
                        scan.showsFrame[i] = 1;
                        break;
                    }
                    if (obu.obu_type != ObuSequenceHeader &&
                        IsOutsideOperatingPoint(obu, scan.sequenceHeaders[scan.sequenceHeaders.Count() - 1]
                                                         .OperatingPointIdc))
                        continue;
                    // A frame OBU also holds tile data, so a large one is read only up to the
                    // buffer's size; the bit reader is given the same bound.
                    const uint64_t read = std::min(obu.payloadSize, ScanPayloadBytes);
                    track.ReadPacket(i, payloadStart, read, payload.Data());
                    BitReader bits{payload.Data(), read, 0};
                    if (obu.obu_type == ObuSequenceHeader)
                    {
                        // Parsed into a local, so a header that throws is not added to the list
                        // and the indices keep pointing at complete ones.
                        SequenceHeader sequence;
                        ParseSequenceHeader(bits, sequence);
                        // Tested before the push, while the list is still empty, so it applies to
                        // the track's first header alone. DecodePacket checks the later ones.
                        if (scan.sequenceHeaders.IsEmpty())
                            RequireMainProfile(sequence);
                        if (!colourTaken)
                        {
                            scan.colour = ColourFromSequenceHeader(sequence, scan.colour);
                            colourTaken = true;
                        }
                        scan.sequenceHeaders.PushBack(sequence);
                        continue;
                    }
                    const SequenceHeader& sequence = scan.sequenceHeaders[scan.sequenceHeaders.Count() - 1];
                    FrameHeader header;
                    header.temporal_id = obu.temporal_id;
                    header.spatial_id = obu.spatial_id;
                    ParseFrameHeader(bits, sequence, slots, header, true);
                    if (header.show_existing_frame || header.show_frame)
                        scan.bitDepths[i] = uint8_t(sequence.BitDepth);
                    if (header.show_existing_frame)
                    {
                        // A header that shows an existing frame brings no new frame, so the size
                        // comes from the slot. The mask keeps the index within the eight slots.
                        const RefSlotInfo& shown = slots[header.frame_to_show_map_idx & 7];
                        scan.showsFrame[i] = 1;
                        scan.frameSizes[i] = VideoFrameSize{shown.RefUpscaledWidth, shown.RefFrameHeight};
                    }
                    else
                    {
                        // Decoding can start here only if the first frame header parsed in the
                        // packet is a key frame shown at once. A hidden key frame, or one after
                        // another frame, does not count.
                        if (firstFrameOfPacket && header.frame_type == KeyFrame && header.show_frame)
                        {
                            scan.randomAccess[i] = 1;
                            // Takes in a sequence header carried by this same packet. If packet 0
                            // holds the track's first sequence header and then a shown key frame,
                            // its entry goes from -1 to 0.
                            scan.sequenceHeaderIndex[i] = int32_t(scan.sequenceHeaders.Count() - 1);
                        }
                        if (header.show_frame)
                        {
                            // With several shown frames in a packet the last one's size stands,
                            // matching the picture DecodePacket returns.
                            scan.showsFrame[i] = 1;
                            scan.frameSizes[i] = VideoFrameSize{header.UpscaledWidth, header.FrameHeight};
                        }
                    }
                    // Comes after the slot was read for the shown size, and before the next frame
                    // header, which must see this frame's refresh.
                    UpdateRefSlots(header, slots);
                    firstFrameOfPacket = false;
                }
            }
            catch (const BadFormat&)
            {
                // The rest of the packet is passed over; decoding it raises
                // the same error.
            }
        }
        return scan;
    }

    // Parses and queues work without waiting for this packet's samples. All changes go to a new
    // state that is returned at the end, so an exception on the way discards them.
    core::RCPtr<ChainedDecoder::State> AV1Decoder::DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                                                const State* previous,
                                                                core::RCPtr<DecodedPicture>* picture)
    {
        // Counted, because the frame jobs keep the packet's bytes after this call has returned.
        core::RCPtr<CountedBytes> packet(new CountedBytes);
        ReadWholePacket(Reader(), ticket->packet, packet->bytes);

        core::RCPtr<DecoderState> state(new DecoderState);
        if (previous != nullptr)
        {
            const DecoderState& before = *static_cast<const DecoderState*>(previous);
            state->sequenceHeader = before.sequenceHeader;
            state->hasSequenceHeader = before.hasSequenceHeader;
            for (uint32_t i = 0; i < 8; ++i)
            {
                state->refSlots[i] = before.refSlots[i];
                state->refFrames[i] = before.refFrames[i];
            }
            // Carrying the handles over makes the limit on frames in flight span packets. After a
            // random-access start they are empty and nothing is waited for.
            for (uint32_t i = 0; i < FramesAhead; ++i)
                state->recentReconstructions[i] = before.recentReconstructions[i];
        }
        else if (ticket->packet < sequenceHeaderIndex.Count() && sequenceHeaderIndex[ticket->packet] >= 0)
        {
            // A packet decoded without a predecessor may rely on a sequence header sent in an
            // earlier packet, so the scan's record supplies it.
            state->sequenceHeader = sequenceHeaders[uint64_t(sequenceHeaderIndex[ticket->packet])];
            state->hasSequenceHeader = true;
        }

        PacketWalk walk;
        walk.state = state.Get();
        const uint8_t* const bytes = packet->bytes.Data();
        const uint64_t size = packet->bytes.Count();
        uint64_t offset = 0;
        while (offset < size)
        {
            ObuHeader obu;
            const uint64_t left = size - offset;
            const uint64_t length = ReadObuHeader(bytes + offset, left, left, obu);
            const uint8_t* const payload = bytes + offset + obu.headerSize;
            offset += length;
            if (IsOutsideOperatingPoint(obu, state->sequenceHeader.OperatingPointIdc))
                continue;
            switch (obu.obu_type)
            {
            case ObuSequenceHeader:
            {
                BitReader bits{payload, obu.payloadSize, 0};
                // Replaces the header in force for the frames that follow; a job already built has
                // its own copy.
                ParseSequenceHeader(bits, state->sequenceHeader);
                RequireMainProfile(state->sequenceHeader);
                state->hasSequenceHeader = true;
                break;
            }
            case ObuTemporalDelimiter:
                if (!walk.job.IsNull())
                    throw BadFormat("a frame cut short"_sv);
                break;
            case ObuFrameHeader:
            case ObuFrame:
            {
                if (!walk.job.IsNull())
                    throw BadFormat("a frame header before the frame before it is done"_sv);
                if (!state->hasSequenceHeader)
                    throw BadFormat("a frame of no sequence header"_sv);
                FrameHeader header;
                header.temporal_id = obu.temporal_id;
                header.spatial_id = obu.spatial_id;
                BitReader bits{payload, obu.payloadSize, 0};
                ParseFrameHeader(bits, state->sequenceHeader, state->refSlots, header, false);
                if (header.show_existing_frame)
                {
                    if (obu.obu_type == ObuFrame)
                        throw BadFormat("a frame OBU showing a frame decoded before"_sv);
                    // A counted copy, so the frame stays alive while the loop below replaces the
                    // slots.
                    const core::RCPtr<RefFrame> shown = state->refFrames[header.frame_to_show_map_idx & 7];
                    if (shown.IsNull())
                        throw BadFormat("shows a frame that is not there"_sv);
                    // Showing a key frame again refreshes all eight slots with it, so later frames
                    // can refer to it through any of them.
                    if (header.frame_type == KeyFrame)
                        for (core::RCPtr<RefFrame>& slot : state->refFrames)
                            slot = shown;
                    UpdateRefSlots(header, state->refSlots);
                    walk.output = shown->picture;
                    walk.grain = header.film_grain_params;
                    walk.outputSequence = state->sequenceHeader;
                    break;
                }
                {
                    // Not set up before its turn nears (see FramesAhead).
                    core::detail::AsyncTaskHandle<void> earlier = std::move(state->recentReconstructions[0]);
                    // With FramesAhead at 2, frame 2 finds frame 0's task in entry 0 and waits for
                    // it, while frame 1 may still be running. The wait comes before the job is
                    // built, since the job's constructor already takes tiles and grids from the
                    // pools.
                    while (!earlier.IsNull() && !earlier.IsFinished())
                        Scheduler().Wait(yielder, earlier);
                }
                // Built from the slots as they stand before this frame's own refresh, which
                // FinishFrame applies later.
                walk.job = core::RCPtr<FrameJob>(new FrameJob(this, *ticket, packet, state->sequenceHeader, header,
                                                              state->refSlots, state->refFrames));
                if (obu.obu_type == ObuFrame)
                {
                    // Tile data starts at the next whole byte: a header ending after 83 bits takes
                    // (83 + 7) >> 3 = 11 bytes.
                    const uint64_t headerBytes = (bits.position + 7) >> 3;
                    if (headerBytes > obu.payloadSize)
                        throw BadFormat("a frame header cut short"_sv);
                    // False means more tiles are due in tile group OBUs, and the job stays open in
                    // the walk.
                    if (walk.job->AddTileGroup(payload + headerBytes, obu.payloadSize - headerBytes))
                        FinishFrame(walk);
                }
                break;
            }
            case ObuTileGroup:
                if (walk.job.IsNull())
                    throw BadFormat("tiles of no frame"_sv);
                if (walk.job->AddTileGroup(payload, obu.payloadSize))
                    FinishFrame(walk);
                break;
            default:
                // Metadata, tile lists, padding, redundant frame headers and
                // reserved types carry nothing this decoder needs.
                break;
            }
        }
        // A job still open here lacks tiles, since a frame may not continue in the next packet.
        if (!walk.job.IsNull())
            throw BadFormat("a frame cut short"_sv);
        // Done after the walk, so that a packet showing several frames gets one output picture and
        // one conversion, for the last of them.
        if (!walk.output.IsNull())
            picture[0] = OutputPicture(walk.output, walk.grain, walk.outputSequence);
        return core::RCPtr<State>(std::move(state));
    }

    // Starts a frame whose tiles are all there and makes it visible to later headers. Called from
    // both the frame OBU and the tile group cases.
    void AV1Decoder::FinishFrame(PacketWalk& walk)
    {
        // Moving the job out leaves the walk without one, which lets the next frame header,
        // temporal delimiter or end of packet pass its check.
        core::RCPtr<FrameJob> job = std::move(walk.job);
        DecoderState& state = *walk.state;
        // Shifts the handles one place towards the oldest and frees the last entry for this
        // frame's reconstruction task, which Start stores there.
        for (uint32_t i = 0; i + 1 < FramesAhead; ++i)
            state.recentReconstructions[i] = std::move(state.recentReconstructions[i + 1]);
        core::RCPtr<RefFrame> frame = job->Start(&state.recentReconstructions[FramesAhead - 1]);
        // One bit per slot: flags of 0x05 put the frame into slots 0 and 2 and leave the other six
        // alone. The samples may not be decoded yet; frames that refer to it wait for its stages.
        for (uint32_t i = 0; i < 8; ++i)
            if ((job->frameHeader.refresh_frame_flags >> i) & 1)
                state.refFrames[i] = frame;
        // Keeps the parsed slot facts in step with refFrames, so the next header is read against
        // the same references its job will use.
        UpdateRefSlots(job->frameHeader, state.refSlots);
        // A hidden frame stays in its slots alone, until a later header shows it.
        if (job->frameHeader.show_frame)
        {
            walk.output = frame->picture;
            walk.grain = job->frameHeader.film_grain_params;
            walk.outputSequence = state.sequenceHeader;
        }
    }
}
