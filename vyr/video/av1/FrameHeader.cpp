/*
 * Parses an AV1 frame header into h, taking from the eight reference slots what the stream leaves
 * implied. ParseFrameHeader runs the sequence: it settles the frame type, updates which slots are
 * valid, picks the references, derives the sizes, loads or resets the carried-over state, then
 * hands the reader to the parsers of the later sections. A frame that shows an existing slot takes
 * a short path and copies that slot's values. Whether a field is present depends on fields before
 * it, so the order of the reads is fixed. Bad input throws BadFormat, and the slots may have
 * changed by then.
 */
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/Tables.h"

#include "core/String.h"

#include <cstring>

using namespace core::literals;

namespace vyr::video::av1
{
    namespace
    {
        // The frame id length, 0 without frame ids.
        uint32_t FrameIdLength(const SequenceHeader& sequence) noexcept
        {
            if (!sequence.frame_id_numbers_present_flag)
                return 0;
            // The delta length is the first field plus 2, and the id is longer than that by the
            // second field plus 1, hence the 3. Fields of 2 and 0 give 5-bit ids.
            return sequence.delta_frame_id_length_minus_2 + sequence.additional_frame_id_length_minus_1 + 3;
        }

        // Whether the frame carries frame_presentation_time.
        bool HasTemporalPointInfo(const SequenceHeader& sequence) noexcept
        {
            return sequence.decoder_model_info_present_flag && !sequence.equal_picture_interval;
        }

        void SkipTemporalPointInfo(BitReader& bits, const SequenceHeader& sequence) noexcept
        {
            // The time is not kept, but its bits must be consumed for the next field to be read
            // from the right place.
            bits.ReadBits(sequence.frame_presentation_time_length_minus_1 + 1);
        }

        // compute_image_size, and the decoder's own limit on what it
        // allocates, before anything is sized from the frame.
        void ComputeImageSize(FrameHeader& h)
        {
            // The limit is tested on the width before the superres reduction, the larger of the
            // two, so ParseSuperresParams has to run first.
            if (!IsFrameSizeTaken(h.UpscaledWidth, h.FrameHeight))
                ThrowFrameTooLarge(h.UpscaledWidth, h.FrameHeight);
            // Counts of 4x4 units, rounded up to whole 8x8 blocks and therefore even: a height of
            // 1080 gives 2 * (1087 >> 3) = 270 rows.
            h.MiCols = 2 * ((h.FrameWidth + 7) >> 3);
            h.MiRows = 2 * ((h.FrameHeight + 7) >> 3);
        }

        // The slots' header values a frame takes from them.
        void ShowExistingFrame(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                               FrameHeader& h)
        {
            h.frame_to_show_map_idx = bits.ReadBits(3);
            if (HasTemporalPointInfo(sequence))
                SkipTemporalPointInfo(bits, sequence);
            h.refresh_frame_flags = 0;
            // display_frame_id: not compared with anything.
            bits.ReadBits(FrameIdLength(sequence));
            const RefSlotInfo& slot = slots[h.frame_to_show_map_idx];
            if (!slot.RefValid)
                throw BadFormat("shows a frame that is not there"_sv);
            h.frame_type = slot.RefFrameType;
            h.FrameIsIntra = h.frame_type == KeyFrame || h.frame_type == IntraOnlyFrame;
            // Showing a key frame again refreshes every slot, as a newly coded shown key frame
            // does; for other types the flags stay 0.
            if (h.frame_type == KeyFrame)
                h.refresh_frame_flags = 0xFF;
            // The grain comes from the slot with its seed, since no grain field is read on this
            // path.
            if (sequence.film_grain_params_present)
                h.film_grain_params = slot.SavedFilmGrainParams;
            h.current_frame_id = slot.RefFrameId;
            h.UpscaledWidth = slot.RefUpscaledWidth;
            h.FrameWidth = slot.RefFrameWidth;
            h.FrameHeight = slot.RefFrameHeight;
            h.RenderWidth = slot.RefRenderWidth;
            h.RenderHeight = slot.RefRenderHeight;
            h.MiCols = slot.RefMiCols;
            h.MiRows = slot.RefMiRows;
            h.OrderHint = slot.RefOrderHint;
        }

        // frame_size_with_refs: the size of the first reference whose
        // found_ref bit is set, else an explicit one.
        void ParseFrameSizeWithRefs(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                                    FrameHeader& h)
        {
            for (uint32_t i = 0; i < 7; ++i)
            {
                if (!bits.ReadBit())
                    continue;
                const RefSlotInfo& slot = slots[h.ref_frame_idx[i]];
                // ParseSuperresParams expects the full width in FrameWidth, so the slot's upscaled
                // width goes there and not its reduced one. The frame then reads its own superres
                // choice. The render size is inherited too, which is why ParseRenderSize is not
                // called here.
                h.UpscaledWidth = slot.RefUpscaledWidth;
                h.FrameWidth = h.UpscaledWidth;
                h.FrameHeight = slot.RefFrameHeight;
                h.RenderWidth = slot.RefRenderWidth;
                h.RenderHeight = slot.RefRenderHeight;
                ParseSuperresParams(bits, sequence, h);
                ComputeImageSize(h);
                return;
            }
            // Reached after seven zero bits. ParseFrameHeader calls this only with
            // frame_size_override_flag set, so ParseFrameSize reads explicit dimensions.
            ParseFrameSize(bits, sequence, h);
            ParseRenderSize(bits, h);
        }

        // A reference serves the frame only when it is at most twice as
        // large and at most sixteen times smaller in each direction.
        void CheckReferenceScales(const RefSlotInfo slots[8], const FrameHeader& h)
        {
            for (uint32_t i = 0; i < 7; ++i)
            {
                const RefSlotInfo& slot = slots[h.ref_frame_idx[i]];
                // The reference counts with its upscaled width, the frame with its reduced one.
                // The products are formed in 64 bits so that they cannot wrap. A frame 640 wide
                // accepts references from 40 to 1280 wide.
                const uint64_t w = slot.RefUpscaledWidth;
                const uint64_t hh = slot.RefFrameHeight;
                if (2 * uint64_t(h.FrameWidth) < w || 2 * uint64_t(h.FrameHeight) < hh ||
                    uint64_t(h.FrameWidth) > 16 * w || uint64_t(h.FrameHeight) > 16 * hh)
                    throw BadFormat("a reference of a size that does not scale to the frame"_sv);
            }
        }

        // setup_past_independence, but for the CDFs.
        void SetupPastIndependence(FrameHeader& h) noexcept
        {
            std::memset(h.FeatureEnabled, 0, sizeof h.FeatureEnabled);
            std::memset(h.FeatureData, 0, sizeof h.FeatureData);
            // Each reference starts from the identity warp: entries 2 and 5, the diagonal, are 1.0
            // with 16 fraction bits, and the others are 0. Row 0, which stands for intra, is not
            // written.
            for (uint32_t ref = 1; ref <= 7; ++ref)
                for (uint32_t i = 0; i < 6; ++i)
                    h.PrevGmParams[ref][i] = i % 3 == 2 ? 1 << 16 : 0;
            h.loop_filter_delta_enabled = 1;
            // Indexed by reference frame with intra first: intra gets +1, golden and the two
            // alternate references get -1.
            static constexpr int8_t refDeltas[8] = {1, 0, 0, 0, -1, 0, -1, -1};
            std::memcpy(h.loop_filter_ref_deltas, refDeltas, sizeof refDeltas);
            h.loop_filter_mode_deltas[0] = 0;
            h.loop_filter_mode_deltas[1] = 0;
        }

        // load_previous, but for the CDFs and the segment ids.
        void LoadPrevious(const RefSlotInfo& slot, FrameHeader& h) noexcept
        {
            // These are starting values: the segmentation, loop filter and global motion syntax
            // read later may replace only part of them.
            std::memcpy(h.PrevGmParams, slot.SavedGmParams, sizeof h.PrevGmParams);
            std::memcpy(h.loop_filter_ref_deltas, slot.SavedLoopFilterRefDeltas, sizeof h.loop_filter_ref_deltas);
            std::memcpy(h.loop_filter_mode_deltas, slot.SavedLoopFilterModeDeltas, sizeof h.loop_filter_mode_deltas);
            std::memcpy(h.FeatureEnabled, slot.SavedFeatureEnabled, sizeof h.FeatureEnabled);
            std::memcpy(h.FeatureData, slot.SavedFeatureData, sizeof h.FeatureData);
        }
    }

    // Signed distance from b to a on the wrapping order hint counter, positive when a is later.
    // Subtracting the top bit from the low bits sign-extends the difference. With 4 bits, a = 1
    // and b = 15 give diff = -14, then 2 - 0 = 2: hint 1 lies two after 15. Results then run from
    // -8 to 7. Without order hints every distance is 0.
    int32_t RelativeDistance(const SequenceHeader& sequence, uint32_t a, uint32_t b) noexcept
    {
        if (!sequence.enable_order_hint || sequence.OrderHintBits == 0)
            return 0;
        const int32_t diff = int32_t(a) - int32_t(b);
        const int32_t m = 1 << (sequence.OrderHintBits - 1);
        return (diff & (m - 1)) - (diff & m);
    }

    // Marks invalid the slots whose frame id lies outside the window just behind the current id.
    // Ids wrap, hence the two cases. With 5-bit ids and a window of 16, current id 20 keeps 4 to
    // 20, while current id 3 drops 4 to 18 and keeps 0 to 3 and, from before the wrap, 19 to 31. A
    // slot that is already invalid stays so.
    void MarkRefFrames(const SequenceHeader& sequence, RefSlotInfo slots[8], uint32_t currentFrameId) noexcept
    {
        const uint32_t idLen = FrameIdLength(sequence);
        const int64_t id = currentFrameId;
        const int64_t window = int64_t(1) << (sequence.delta_frame_id_length_minus_2 + 2);
        for (uint32_t i = 0; i < 8; ++i)
        {
            const int64_t refId = slots[i].RefFrameId;
            if (id > window)
            {
                if (refId > id || refId < id - window)
                    slots[i].RefValid = 0;
            }
            else if (refId > id && refId < (int64_t(1) << idLen) + id - window)
            {
                slots[i].RefValid = 0;
            }
        }
    }

    // Derives all seven references from two coded slots. Future frames are handed out first, then
    // past ones, and each choice marks its slot used so that later searches pass over it; only the
    // last fallback may repeat a slot. A search returns -1 when it finds no candidate, and take
    // then leaves the entry open for the next step. RefValid plays no part here; ParseFrameHeader
    // tests it afterwards.
    void SetFrameRefs(const SequenceHeader& sequence, const RefSlotInfo slots[8], uint32_t lastFrameIdx,
                      uint32_t goldFrameIdx, FrameHeader& h) noexcept
    {
        int32_t* refs = h.ref_frame_idx;
        for (uint32_t i = 0; i < 7; ++i)
            refs[i] = -1;
        // Entry n holds reference frame n + 1, so LAST is entry 0 and GOLDEN entry 3.
        refs[0] = int32_t(lastFrameIdx);
        refs[3] = int32_t(goldFrameIdx);
        bool used[8] = {};
        used[lastFrameIdx] = true;
        used[goldFrameIdx] = true;
        // Hints are shifted so that the current frame sits mid-range and plain comparisons work
        // across a wrap. With 4 bits it sits at 8, and a slot two frames earlier gets 6.
        const int32_t curFrameHint = sequence.OrderHintBits ? 1 << (sequence.OrderHintBits - 1) : 0;
        int32_t shifted[8];
        for (uint32_t i = 0; i < 8; ++i)
            shifted[i] = curFrameHint + RelativeDistance(sequence, slots[i].RefOrderHint, h.OrderHint);

        // The unused slot after the frame with the greatest hint (ties: the later slot).
        auto latestBackward = [&]() {
            int32_t ref = -1;
            for (int32_t i = 0; i < 8; ++i)
                if (!used[i] && shifted[i] >= curFrameHint && (ref < 0 || shifted[i] >= shifted[ref]))
                    ref = i;
            return ref;
        };
        // The unused slot after the frame with the smallest hint (ties: the earlier slot).
        auto earliestBackward = [&]() {
            int32_t ref = -1;
            for (int32_t i = 0; i < 8; ++i)
                if (!used[i] && shifted[i] >= curFrameHint && (ref < 0 || shifted[i] < shifted[ref]))
                    ref = i;
            return ref;
        };
        // The unused slot before the frame with the greatest hint (ties: the later slot).
        auto latestForward = [&]() {
            int32_t ref = -1;
            for (int32_t i = 0; i < 8; ++i)
                if (!used[i] && shifted[i] < curFrameHint && (ref < 0 || shifted[i] >= shifted[ref]))
                    ref = i;
            return ref;
        };
        auto take = [&](uint32_t refFrame, int32_t slot) {
            if (slot < 0)
                return;
            refs[refFrame - 1] = slot;
            used[slot] = true;
        };
        // ALTREF (7) takes the furthest future frame, then BWDREF (5) and ALTREF2 (6) the nearest
        // ones left. The order matters: if only one future frame is unused, ALTREF gets it.
        take(7, latestBackward());
        take(5, earliestBackward());
        take(6, earliestBackward());
        // Entries still open, including future ones that found no frame, take the latest unused
        // past frame in the list's order.
        for (uint32_t i = 0; i < 5; ++i)
        {
            const uint32_t refFrame = tables::Ref_Frame_List[i];
            if (refs[refFrame - 1] < 0)
                take(refFrame, latestForward());
        }
        // What is left shares the earliest slot of all eight, used or not, so no entry stays at -1
        // to be used as an index.
        int32_t earliest = 0;
        for (int32_t i = 1; i < 8; ++i)
            if (shifted[i] < shifted[earliest])
                earliest = i;
        for (uint32_t i = 0; i < 7; ++i)
            if (refs[i] < 0)
                refs[i] = earliest;
    }

    // Expects the full width in FrameWidth, moves it to UpscaledWidth and leaves the reduced
    // width, rounded to nearest, in FrameWidth. It must run once per size, as a second call would
    // take the reduced width for the full one. Denominators run from 9 to 16: width 1920 with
    // coded value 0 gives (15360 + 4) / 9 = 1707. Without superres the denominator is 8 and both
    // widths are equal.
    void ParseSuperresParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h)
    {
        h.use_superres = sequence.enable_superres ? uint8_t(bits.ReadBit()) : 0;
        h.SuperresDenom = h.use_superres ? bits.ReadBits(3) + 9 : 8;
        h.UpscaledWidth = h.FrameWidth;
        h.FrameWidth = uint32_t((uint64_t(h.UpscaledWidth) * 8 + h.SuperresDenom / 2) / h.SuperresDenom);
    }

    void ParseFrameSize(BitReader& bits, const SequenceHeader& sequence, FrameHeader& h)
    {
        if (h.frame_size_override_flag)
        {
            h.FrameWidth = bits.ReadBits(sequence.frame_width_bits_minus_1 + 1) + 1;
            h.FrameHeight = bits.ReadBits(sequence.frame_height_bits_minus_1 + 1) + 1;
            // The bit count alone would allow more than the maximum: 1920 needs 11 bits, which can
            // code up to 2048.
            if (h.FrameWidth > sequence.max_frame_width_minus_1 + 1 ||
                h.FrameHeight > sequence.max_frame_height_minus_1 + 1)
                throw BadFormat("a frame larger than its sequence allows"_sv);
        }
        else
        {
            h.FrameWidth = sequence.max_frame_width_minus_1 + 1;
            h.FrameHeight = sequence.max_frame_height_minus_1 + 1;
        }
        ParseSuperresParams(bits, sequence, h);
        ComputeImageSize(h);
    }

    void ParseRenderSize(BitReader& bits, FrameHeader& h)
    {
        // Without the bit the render size is the upscaled size, so the frame size must be parsed
        // first.
        if (bits.ReadBit())
        {
            h.RenderWidth = bits.ReadBits(16) + 1;
            h.RenderHeight = bits.ReadBits(16) + 1;
        }
        else
        {
            h.RenderWidth = h.UpscaledWidth;
            h.RenderHeight = h.FrameHeight;
        }
    }

    // With sizesOnly the parse stops once the sizes are known and leaves the later fields of h
    // untouched, but it changes the slots just as a full parse does. Running past the payload is
    // tested at each normal exit and not at each read, so the values in h count only once the call
    // has returned.
    void ParseFrameHeader(BitReader& bits, const SequenceHeader& sequence, RefSlotInfo slots[8], FrameHeader& h,
                          bool sizesOnly)
    {
        h.seqEnableOrderHint = sequence.enable_order_hint;
        h.seqOrderHintBits = sequence.OrderHintBits;
        const uint32_t idLen = FrameIdLength(sequence);
        // A reduced still picture header codes none of these fields, as it stands for a single
        // shown key frame.
        if (sequence.reduced_still_picture_header)
        {
            h.show_existing_frame = 0;
            h.frame_type = KeyFrame;
            h.FrameIsIntra = 1;
            h.show_frame = 1;
            h.showable_frame = 0;
        }
        else
        {
            h.show_existing_frame = uint8_t(bits.ReadBit());
            if (h.show_existing_frame)
            {
                ShowExistingFrame(bits, sequence, slots, h);
                if (!bits.WithinPayload())
                    throw BadFormat("the frame header is cut short"_sv);
                return;
            }
            h.frame_type = uint8_t(bits.ReadBits(2));
            h.FrameIsIntra = h.frame_type == IntraOnlyFrame || h.frame_type == KeyFrame;
            h.show_frame = uint8_t(bits.ReadBit());
            if (h.show_frame && HasTemporalPointInfo(sequence))
                SkipTemporalPointInfo(bits, sequence);
            if (h.show_frame)
                h.showable_frame = h.frame_type != KeyFrame;
            else
                h.showable_frame = uint8_t(bits.ReadBit());
            // Switch frames and shown key frames are error resilient by definition and carry no
            // bit for it.
            if (h.frame_type == SwitchFrame || (h.frame_type == KeyFrame && h.show_frame))
                h.error_resilient_mode = 1;
            else
                h.error_resilient_mode = uint8_t(bits.ReadBit());
        }
        const bool shownKeyFrame = h.frame_type == KeyFrame && h.show_frame;
        if (shownKeyFrame)
        {
            // A shown key frame starts afresh: once the slots are invalid, no later frame can
            // refer to what they held before.
            for (uint32_t i = 0; i < 8; ++i)
            {
                slots[i].RefValid = 0;
                slots[i].RefOrderHint = 0;
            }
            for (uint32_t i = 1; i <= 7; ++i)
                h.OrderHints[i] = 0;
        }
        h.disable_cdf_update = uint8_t(bits.ReadBit());
        if (sequence.seq_force_screen_content_tools == SelectPerFrame)
            h.allow_screen_content_tools = uint8_t(bits.ReadBit());
        else
            h.allow_screen_content_tools = uint8_t(sequence.seq_force_screen_content_tools);
        if (h.allow_screen_content_tools)
        {
            if (sequence.seq_force_integer_mv == SelectPerFrame)
                h.force_integer_mv = uint8_t(bits.ReadBit());
            else
                h.force_integer_mv = uint8_t(sequence.seq_force_integer_mv);
        }
        else
        {
            h.force_integer_mv = 0;
        }
        // Overrides the value chosen above, whose bit still had to be read when present.
        if (h.FrameIsIntra)
            h.force_integer_mv = 1;
        if (sequence.frame_id_numbers_present_flag)
        {
            h.current_frame_id = bits.ReadBits(idLen);
            MarkRefFrames(sequence, slots, h.current_frame_id);
        }
        else
        {
            h.current_frame_id = 0;
        }
        if (h.frame_type == SwitchFrame)
            h.frame_size_override_flag = 1;
        else if (sequence.reduced_still_picture_header)
            h.frame_size_override_flag = 0;
        else
            h.frame_size_override_flag = uint8_t(bits.ReadBit());
        h.OrderHint = bits.ReadBits(sequence.OrderHintBits);
        // For an intra frame this also keeps LoadPrevious from being reached through
        // ref_frame_idx, which is not filled on that path.
        if (h.FrameIsIntra || h.error_resilient_mode)
            h.primary_ref_frame = PrimaryRefNone;
        else
            h.primary_ref_frame = bits.ReadBits(3);
        // The second operand reads a presence bit that exists only with decoder model info; the
        // short circuit leaves it unread otherwise.
        if (sequence.decoder_model_info_present_flag && bits.ReadBit())
        {
            // buffer_removal_time of each operating point that holds this frame.
            for (uint32_t op = 0; op <= sequence.operating_points_cnt_minus_1; ++op)
            {
                if (!sequence.decoder_model_present_for_this_op[op])
                    continue;
                const uint32_t idc = sequence.operating_point_idc[op];
                // Bits 0 to 7 of idc name temporal layers and the bits from 8 up spatial ones; an
                // idc of 0 covers every frame. With 0x103, temporal layers 0 and 1 of spatial
                // layer 0 carry a time. The bounds keep the shift counts below 32.
                const bool inTemporalLayer = h.temporal_id < 32 && ((idc >> h.temporal_id) & 1);
                const bool inSpatialLayer = h.spatial_id + 8 < 32 && ((idc >> (h.spatial_id + 8)) & 1);
                if (idc == 0 || (inTemporalLayer && inSpatialLayer))
                    bits.ReadBits(sequence.buffer_removal_time_length_minus_1 + 1);
            }
        }
        h.allow_high_precision_mv = 0;
        h.use_ref_frame_mvs = 0;
        h.allow_intrabc = 0;
        if (h.frame_type == SwitchFrame || shownKeyFrame)
            h.refresh_frame_flags = 0xFF;
        else
            h.refresh_frame_flags = bits.ReadBits(8);
        if ((!h.FrameIsIntra || h.refresh_frame_flags != 0xFF) && h.error_resilient_mode &&
            sequence.enable_order_hint)
        {
            // The stream repeats the order hint it expects in each slot. All eight are read
            // whatever the outcome, and a slot that differs is marked invalid, so an inter frame
            // naming it is refused below.
            for (uint32_t i = 0; i < 8; ++i)
                if (bits.ReadBits(sequence.OrderHintBits) != slots[i].RefOrderHint)
                    slots[i].RefValid = 0;
        }
        if (h.FrameIsIntra)
        {
            ParseFrameSize(bits, sequence, h);
            ParseRenderSize(bits, h);
            if (sizesOnly)
            {
                if (!bits.WithinPayload())
                    throw BadFormat("the frame header is cut short"_sv);
                return;
            }
            // Intra block copy is ruled out under superres, so the bit is present only when the
            // two widths agree.
            if (h.allow_screen_content_tools && h.UpscaledWidth == h.FrameWidth)
                h.allow_intrabc = uint8_t(bits.ReadBit());
        }
        else
        {
            h.frame_refs_short_signaling = 0;
            if (sequence.enable_order_hint)
            {
                h.frame_refs_short_signaling = uint8_t(bits.ReadBit());
                if (h.frame_refs_short_signaling)
                {
                    const uint32_t lastFrameIdx = bits.ReadBits(3);
                    const uint32_t goldFrameIdx = bits.ReadBits(3);
                    SetFrameRefs(sequence, slots, lastFrameIdx, goldFrameIdx, h);
                }
            }
            // This loop runs under short signaling too, because the frame id deltas are coded for
            // each reference either way.
            for (uint32_t i = 0; i < 7; ++i)
            {
                if (!h.frame_refs_short_signaling)
                    h.ref_frame_idx[i] = int32_t(bits.ReadBits(3));
                // delta_frame_id_minus_1: not checked.
                if (sequence.frame_id_numbers_present_flag)
                    bits.ReadBits(sequence.delta_frame_id_length_minus_2 + 2);
            }
            // Has to come before the size, scale and order hint lookups below, which rely on these
            // slots. It covers indices read from the stream and those from SetFrameRefs alike.
            for (uint32_t i = 0; i < 7; ++i)
                if (!slots[h.ref_frame_idx[i]].RefValid)
                    throw BadFormat("refers to a frame that is not there"_sv);
            // An error resilient frame does not take its size from a reference, so it goes through
            // ParseFrameSize even with the override.
            if (h.frame_size_override_flag && !h.error_resilient_mode)
            {
                ParseFrameSizeWithRefs(bits, sequence, slots, h);
            }
            else
            {
                ParseFrameSize(bits, sequence, h);
                ParseRenderSize(bits, h);
            }
            CheckReferenceScales(slots, h);
            if (sizesOnly)
            {
                if (!bits.WithinPayload())
                    throw BadFormat("the frame header is cut short"_sv);
                return;
            }
            if (h.force_integer_mv)
                h.allow_high_precision_mv = 0;
            else
                h.allow_high_precision_mv = uint8_t(bits.ReadBit());
            if (bits.ReadBit())
                h.interpolation_filter = SwitchableFilter;
            else
                h.interpolation_filter = uint8_t(bits.ReadBits(2));
            h.is_motion_mode_switchable = uint8_t(bits.ReadBit());
            if (h.error_resilient_mode || !sequence.enable_ref_frame_mvs)
                h.use_ref_frame_mvs = 0;
            else
                h.use_ref_frame_mvs = uint8_t(bits.ReadBit());
            // Indices shift by one because 0 stands for the intra frame. The sign bias is 1 for a
            // reference later than this frame: with 4-bit hints, 10 against an OrderHint of 8
            // gives distance 2.
            for (uint32_t i = 0; i < 7; ++i)
            {
                const uint32_t hint = slots[h.ref_frame_idx[i]].RefOrderHint;
                h.OrderHints[i + 1] = hint;
                h.RefFrameSignBias[i + 1] =
                    sequence.enable_order_hint && RelativeDistance(sequence, hint, h.OrderHint) > 0;
            }
        }
        if (sequence.reduced_still_picture_header || h.disable_cdf_update)
            h.disable_frame_end_update_cdf = 1;
        else
            h.disable_frame_end_update_cdf = uint8_t(bits.ReadBit());
        // Provides the values the parsers below start from, so it must run before them. The slot
        // reached through primary_ref_frame is one of those found valid above.
        if (h.primary_ref_frame == PrimaryRefNone)
            SetupPastIndependence(h);
        else
            LoadPrevious(slots[h.ref_frame_idx[h.primary_ref_frame]], h);

        // The calls follow the order of the bitstream. ComputeLossless reads no bits; it needs the
        // quantizer, segmentation and delta values before it, and the filter and transform mode
        // syntax after it depends on its result.
        ParseTileInfo(bits, sequence, h);
        ParseQuantizationParams(bits, sequence, h);
        ParseSegmentationParams(bits, h);
        ParseDeltaParams(bits, h);
        ComputeLossless(h);
        ParseLoopFilterParams(bits, sequence, h);
        ParseCdefParams(bits, sequence, h);
        ParseLrParams(bits, sequence, h);
        ParseTxAndReferenceMode(bits, h);
        ParseSkipModeParams(bits, sequence, slots, h);
        if (h.FrameIsIntra || h.error_resilient_mode || !sequence.enable_warped_motion)
            h.allow_warped_motion = 0;
        else
            h.allow_warped_motion = uint8_t(bits.ReadBit());
        h.reduced_tx_set = uint8_t(bits.ReadBit());
        ParseGlobalMotionParams(bits, h);
        // Comes last in the header and relies on frame_type, show_frame and showable_frame being
        // settled.
        ParseFilmGrainParams(bits, sequence, slots, h);
        if (!bits.WithinPayload())
            throw BadFormat("the frame header is cut short"_sv);
    }
}
