// Frame headers up to the coding tools: key, inter, intra-only and switch
// frames, show-existing frames, reference choice (explicit and by
// SetFrameRefs), frame ids, sizes with references, superres, the scaling
// check, the decoder's size limit, sizes-only parses, and the reference slot
// update.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/FrameHeader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace av1_frame_header_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // A valid slot of a 64 x 64 inter frame with the order hint.
    RefSlotInfo Slot(uint32_t orderHint, uint32_t width = 64, uint32_t height = 64)
    {
        RefSlotInfo slot;
        slot.RefValid = 1;
        slot.RefUpscaledWidth = width;
        slot.RefFrameWidth = width;
        slot.RefFrameHeight = height;
        slot.RefRenderWidth = width;
        slot.RefRenderHeight = height;
        // Rounds up to whole 8-sample steps and counts them in 4-sample units, so the result is
        // even: a width of 34 gives 2 * 5 = 10, and 100 gives 2 * 13 = 26.
        slot.RefMiCols = 2 * ((width + 7) >> 3);
        slot.RefMiRows = 2 * ((height + 7) >> 3);
        slot.RefFrameType = InterFrame;
        slot.RefOrderHint = orderHint;
        return slot;
    }

    // Parses the written header and checks that the parse ended at its
    // trailing bits.
    FrameHeader ParseWhole(const SequenceHeader& seq, RefSlotInfo slots[8], const FrameFields& f)
    {
        // Writes the fields out as bits and reads them back, so a test states a header by its
        // fields and checks what the parser derives from them.
        const Bytes bytes = WriteFrameHeader(seq, f);
        uint64_t position = 0;
        // The slots are the caller's own array, not a copy: whatever the parse invalidates in them
        // stays so after the return. The false asks for a full parse rather than one of the sizes
        // alone.
        FrameHeader h = ParseFrame(seq, slots, bytes, false, &position);
        EXPECT_EQ(position, PayloadBits(bytes));
        return h;
    }

    // Starts from fields left at their defaults apart from the render size, so most expectations
    // here are values the parser infers or the defaults write.
    TEST(Av1FrameHeader, ShownKeyFrame)
    {
        const SequenceHeader seq = SequenceWith();
        RefSlotInfo slots[8];
        // Fills the slots with valid frames of hint 9 first; otherwise the emptying checked below
        // could not be told from slots that were never filled.
        for (RefSlotInfo& slot : slots)
            slot = Slot(9);
        FrameFields f;
        // The render size is independent of the coded one: 1000 x 30 is accepted for a 64 x 64
        // frame and must not leak into FrameWidth or FrameHeight.
        f.renderSize = true;
        f.renderWidth = 1000;
        f.renderHeight = 30;
        const FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.frame_type, KeyFrame);
        EXPECT_EQ(h.FrameIsIntra, 1);
        EXPECT_EQ(h.show_frame, 1);
        EXPECT_EQ(h.showable_frame, 0);
        // Not coded for a shown key frame but implied by it, like the refresh of all eight slots
        // and the absence of a primary reference.
        EXPECT_EQ(h.error_resilient_mode, 1);
        EXPECT_EQ(h.refresh_frame_flags, 0xFFu);
        EXPECT_EQ(h.primary_ref_frame, PrimaryRefNone);
        EXPECT_EQ(h.force_integer_mv, 1);
        EXPECT_EQ(h.FrameWidth, 64u);
        EXPECT_EQ(h.UpscaledWidth, 64u);
        EXPECT_EQ(h.FrameHeight, 64u);
        EXPECT_EQ(h.RenderWidth, 1000u);
        EXPECT_EQ(h.RenderHeight, 30u);
        EXPECT_EQ(h.MiCols, 16u);
        EXPECT_EQ(h.MiRows, 16u);
        // Superres scales by 8 / denominator, so 8 means no scaling and FrameWidth equals
        // UpscaledWidth.
        EXPECT_EQ(h.SuperresDenom, 8u);
        EXPECT_EQ(h.TileCols, 1u);
        EXPECT_EQ(h.TileRows, 1u);
        // The start after the last tile is the end of the frame, so with one tile it equals
        // MiCols.
        EXPECT_EQ(h.MiColStarts[1], 16u);
        EXPECT_EQ(h.base_q_idx, 100u);
        EXPECT_EQ(h.loop_filter_level[0], 10u);
        EXPECT_EQ(h.loop_filter_level[1], 12u);
        EXPECT_EQ(h.loop_filter_level[2], 3u);
        EXPECT_EQ(h.loop_filter_level[3], 4u);
        EXPECT_EQ(h.loop_filter_sharpness, 2u);
        EXPECT_EQ(h.TxMode, 2);
        EXPECT_EQ(h.disable_frame_end_update_cdf, 0);
        // setup_past_independence.
        const int8_t refDeltas[8] = {1, 0, 0, 0, -1, 0, -1, -1};
        // Indexed by reference frame, intra first. The four non-zero entries are intra, GOLDEN
        // (4), ALTREF2 (6) and ALTREF (7).
        EXPECT_EQ(std::memcmp(h.loop_filter_ref_deltas, refDeltas, 8), 0);
        EXPECT_EQ(h.loop_filter_delta_enabled, 0);
        // Warp parameters carry 16 fractional bits, so 65536 is 1.0. Entries 2 and 5 are the
        // diagonal and 0 is a translation: together the identity.
        EXPECT_EQ(h.PrevGmParams[1][2], 65536);
        EXPECT_EQ(h.gm_params[7][5], 65536);
        EXPECT_EQ(h.gm_params[7][0], 0);
        EXPECT_EQ(h.seqEnableOrderHint, 1);
        EXPECT_EQ(h.seqOrderHintBits, 7u);
        // A shown key frame empties every slot while it is parsed.
        for (const RefSlotInfo& slot : slots)
        {
            EXPECT_EQ(slot.RefValid, 0);
            EXPECT_EQ(slot.RefOrderHint, 0u);
        }
        // The parse leaves the slots empty; this second step stores the frame in those that
        // refresh_frame_flags names, here all eight. A caller has to run the two in this order.
        UpdateRefSlots(h, slots);
        for (const RefSlotInfo& slot : slots)
        {
            EXPECT_EQ(slot.RefValid, 1);
            EXPECT_EQ(slot.RefFrameType, KeyFrame);
            EXPECT_EQ(slot.RefRenderWidth, 1000u);
            // -1 is GOLDEN's default delta, so the slot saved the header's defaults and not the
            // zero it was left with.
            EXPECT_EQ(slot.SavedLoopFilterRefDeltas[4], -1);
        }
    }

    // Every value that can be inherited is given a telling value in one slot, then the header is
    // parsed and stored, following the data from slot to header and back into slots.
    TEST(Av1FrameHeader, InterFrameTakesItsReferencesAndThePrimaryReference)
    {
        const SequenceHeader seq = SequenceWith();
        RefSlotInfo slots[8];
        // Slot 5, hint 0, is the one slot the references below leave out.
        const uint32_t hints[8] = {1, 2, 5, 6, 127, 0, 4, 3};
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(hints[i]);
        // What the primary reference (LAST's slot, 6) saved.
        slots[6].SavedLoopFilterRefDeltas[2] = 9;
        slots[6].SavedLoopFilterModeDeltas[1] = -3;
        slots[6].SavedGmParams[2][0] = 1 << 10;
        slots[6].SavedFeatureEnabled[3][1] = 1;
        slots[6].SavedFeatureData[3][1] = -20;
        FrameFields f;
        f.frameType = InterFrame;
        f.orderHint = 4;
        // Indexes the seven references, not the slots: reference 0 is LAST, whose refIdx entry is
        // 6, so slot 6 supplies the saved state.
        f.primaryRef = 0;
        // Bits 1 and 4, so slots 1 and 4 take the frame and the other six must stay as they were.
        f.refresh = 0x12;
        const uint32_t refIdx[7] = {6, 0, 1, 2, 3, 4, 7};
        std::memcpy(f.refIdx, refIdx, sizeof refIdx);
        f.highPrecisionMv = true;
        // With the switchable flag off, the filter is coded explicitly and comes back as
        // interpolation_filter 2.
        f.switchableFilter = false;
        f.filter = 2;
        f.motionModeSwitchable = true;
        f.useRefFrameMvs = true;
        f.disableFrameEndUpdateCdf = true;
        // Writes the rest of the header by hand. Which fields the parser reads depends on earlier
        // ones, so a flag too many or too few here shifts all that follows and shows up in the end
        // position.
        f.tools = [](BitWriter& b) {
            // Uniform tile spacing. A 64 x 64 frame cannot be split further, so no tile increments
            // follow.
            b.Flag(true);
            // A base quantizer index of 80, three deltas of zero and no quantizer matrices.
            b.Put(80, 8).PutDeltaQ(0).PutDeltaQ(0).PutDeltaQ(0).Flag(false);
            // Segmentation enabled, no map update, data kept from the primary reference.
            b.Flag(true).Flag(false).Flag(false);
            b.Flag(false);
            // Luma levels 1 and 0, then the two chroma levels, the sharpness and the delta flag.
            // The chroma levels are coded because one luma level is non-zero.
            b.Put(1, 6).Put(0, 6).Put(0, 6).Put(0, 6).Put(0, 3).Flag(false);
            b.Flag(false).Flag(false).Flag(false);
            // One flag per reference saying that it has no global motion, which yields GmIdentity.
            for (uint32_t i = 0; i < 7; ++i)
                b.Flag(false);
        };
        const FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.frame_type, InterFrame);
        EXPECT_EQ(h.FrameIsIntra, 0);
        EXPECT_EQ(h.error_resilient_mode, 0);
        EXPECT_EQ(h.refresh_frame_flags, 0x12u);
        EXPECT_EQ(h.primary_ref_frame, 0u);
        EXPECT_EQ(std::memcmp(h.ref_frame_idx, refIdx, sizeof refIdx), 0);
        EXPECT_EQ(h.allow_high_precision_mv, 1);
        EXPECT_EQ(h.interpolation_filter, 2);
        EXPECT_EQ(h.is_motion_mode_switchable, 1);
        EXPECT_EQ(h.use_ref_frame_mvs, 1);
        EXPECT_EQ(h.disable_frame_end_update_cdf, 1);
        // OrderHints and sign bias by reference: hints 4, 1, 2, 5, 6, 127, 3
        // against 4; 127 lies before 4 with 7-bit order hints.
        const uint32_t expectedHints[8] = {0, 4, 1, 2, 5, 6, 127, 3};
        const uint8_t expectedBias[8] = {0, 0, 0, 0, 1, 1, 0, 0};
        for (uint32_t i = 1; i <= 7; ++i)
        {
            EXPECT_EQ(h.OrderHints[i], expectedHints[i]) << i;
            EXPECT_EQ(h.RefFrameSignBias[i], expectedBias[i]) << i;
        }
        // load_previous: deltas, global motion and segmentation features of slot 6.
        EXPECT_EQ(h.loop_filter_ref_deltas[2], 9);
        EXPECT_EQ(h.loop_filter_mode_deltas[1], -3);
        EXPECT_EQ(h.PrevGmParams[2][0], 1 << 10);
        EXPECT_EQ(h.segmentation_enabled, 1);
        EXPECT_EQ(h.FeatureEnabled[3][1], 1);
        EXPECT_EQ(h.FeatureData[3][1], -20);
        // The highest segment with an enabled feature. Segment 3 is the one slot 6 had a feature
        // for, so this too depends on the inherited data.
        EXPECT_EQ(h.LastActiveSegId, 3u);
        EXPECT_EQ(h.loop_filter_level[0], 1u);
        EXPECT_EQ(h.GmType[1], GmIdentity);
        EXPECT_EQ(h.reference_select, 0);

        UpdateRefSlots(h, slots);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(slots[i].RefOrderHint, i == 1 || i == 4 ? 4u : hints[i]) << i;
        // Reference 6 was read from slot 4, whose hint was 127. Slot 4 now holds the new frame
        // with hint 4, yet the hints saved with it still describe the references the frame was
        // coded against.
        EXPECT_EQ(slots[4].SavedOrderHints[6], 127u);
        // The feature loaded from slot 6 is stored again with the new frame, so inherited state
        // passes on to frames that name slot 1 later.
        EXPECT_EQ(slots[1].SavedFeatureData[3][1], -20);
    }

    // Both parses share one set of slots, so the switch frame sees them as the intra-only frame
    // left them.
    TEST(Av1FrameHeader, IntraOnlyAndSwitchFrames)
    {
        // Intra block copy is coded only when screen content tools are allowed, so the sequence
        // turns them on.
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) { s.screenContentTools = 1; });
        RefSlotInfo slots[8];
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(20 + i);
        FrameFields f;
        f.frameType = IntraOnlyFrame;
        f.show = false;
        f.showable = true;
        // An intra-only frame codes its refresh flags and may not name all eight slots, unlike the
        // key frame, which implies them.
        f.refresh = 0x0F;
        f.allowIntrabc = true;
        f.orderHint = 40;
        FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.frame_type, IntraOnlyFrame);
        EXPECT_EQ(h.FrameIsIntra, 1);
        EXPECT_EQ(h.show_frame, 0);
        EXPECT_EQ(h.showable_frame, 1);
        EXPECT_EQ(h.primary_ref_frame, PrimaryRefNone);
        EXPECT_EQ(h.allow_screen_content_tools, 1);
        EXPECT_EQ(h.allow_intrabc, 1);
        // Intra block copy turns the loop filters off without reading them.
        EXPECT_EQ(h.loop_filter_level[0], 0u);
        EXPECT_EQ(h.refresh_frame_flags, 0x0Fu);
        // Not a shown key frame: the slots stay.
        EXPECT_EQ(slots[5].RefValid, 1);

        // A switch frame is error resilient, codes its size, refreshes all,
        // and invalidates the slots whose order hint differs from the coded one.
        FrameFields s;
        s.frameType = SwitchFrame;
        s.orderHint = 41;
        // An error resilient frame codes the order hint it expects in each slot. Slots 0 to 6
        // agree with theirs; slot 7 holds 27 against a coded 99.
        for (uint32_t i = 0; i < 8; ++i)
            s.refOrderHints[i] = 20 + i;
        s.refOrderHints[7] = 99;
        s.width = 48;
        s.height = 40;
        // Slot 7 is lost during this parse, but the default references do not name it, so the
        // header is still accepted.
        h = ParseWhole(seq, slots, s);
        EXPECT_EQ(h.frame_type, SwitchFrame);
        EXPECT_EQ(h.error_resilient_mode, 1);
        EXPECT_EQ(h.frame_size_override_flag, 1);
        EXPECT_EQ(h.refresh_frame_flags, 0xFFu);
        EXPECT_EQ(h.primary_ref_frame, PrimaryRefNone);
        EXPECT_EQ(h.FrameWidth, 48u);
        EXPECT_EQ(h.FrameHeight, 40u);
        // Error resilience rules out motion vectors taken from reference frames, so the flag is
        // not coded and stays 0.
        EXPECT_EQ(h.use_ref_frame_mvs, 0);
        for (uint32_t i = 0; i < 7; ++i)
            EXPECT_EQ(slots[i].RefValid, 1);
        EXPECT_EQ(slots[7].RefValid, 0);
        // The slot is marked invalid and no more: it keeps its old hint 27 and does not take on
        // the coded 99.
        EXPECT_EQ(slots[7].RefOrderHint, 27u);

        // A coded order hint that differs on a referenced slot leaves it unusable.
        s.refOrderHints[2] = 0;
        // Refusal gives the text of the parser's error, or an empty string when the header is
        // accepted.
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, WriteFrameHeader(seq, s)); }),
                  "BadFormat: refers to a frame that is not there");
    }

    // A header that shows a stored frame carries little more than a slot number; the rest of its
    // values must come from that slot. Showing a key frame also restarts decoding from it, which
    // an inter frame does not.
    TEST(Av1FrameHeader, ShowExistingFrames)
    {
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) { s.filmGrain = true; });
        RefSlotInfo slots[8];
        // Each slot gets its own size and hint, so a value loaded from the wrong slot shows at
        // once: slot 2 is 34 x 18 with hint 2.
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(i, 32 + i, 16 + i);
        slots[3].RefFrameType = KeyFrame;
        slots[3].RefFrameId = 77;
        slots[3].SavedFilmGrainParams.apply_grain = 1;
        slots[3].SavedFilmGrainParams.grain_seed = 4321;
        slots[3].RefShowableFrame = 1;
        // An empty slot among full ones, which showing the key frame must fill like the others.
        slots[5].RefValid = 0;

        FrameFields f;
        f.showExisting = true;
        f.showIdx = 2;
        FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.show_existing_frame, 1);
        EXPECT_EQ(h.frame_to_show_map_idx, 2u);
        EXPECT_EQ(h.frame_type, InterFrame);
        EXPECT_EQ(h.FrameIsIntra, 0);
        EXPECT_EQ(h.refresh_frame_flags, 0u);
        EXPECT_EQ(h.UpscaledWidth, 34u);
        EXPECT_EQ(h.FrameWidth, 34u);
        EXPECT_EQ(h.FrameHeight, 18u);
        EXPECT_EQ(h.MiCols, 10u);
        EXPECT_EQ(h.OrderHint, 2u);
        RefSlotInfo before[8];
        std::memcpy(before, slots, sizeof slots);
        UpdateRefSlots(h, slots);
        // With no refresh flags the update must touch nothing. The comparison is of raw bytes over
        // all eight slots.
        EXPECT_EQ(std::memcmp(before, slots, sizeof slots), 0);

        f.showIdx = 3;
        h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.frame_type, KeyFrame);
        EXPECT_EQ(h.FrameIsIntra, 1);
        // Showing a stored key frame refreshes every slot, so the header reports flags that were
        // never coded.
        EXPECT_EQ(h.refresh_frame_flags, 0xFFu);
        EXPECT_EQ(h.current_frame_id, 77u);
        // The grain parameters come from the slot too, seed included, as the header codes none
        // when it shows an existing frame.
        EXPECT_EQ(h.film_grain_params.apply_grain, 1);
        EXPECT_EQ(h.film_grain_params.grain_seed, 4321u);
        UpdateRefSlots(h, slots);
        // Storing the shown key frame copies slot 3 as it was to every slot, the empty slot 5
        // among them. The copy taken earlier serves as the reference because the slots themselves
        // are being overwritten.
        for (const RefSlotInfo& slot : slots)
            EXPECT_EQ(std::memcmp(&slot, &before[3], sizeof slot), 0);

        slots[6].RefValid = 0;
        f.showIdx = 6;
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, WriteFrameHeader(seq, f)); }),
                  "BadFormat: shows a frame that is not there");
    }

    // With short signalling only the slots of LAST and GOLDEN are coded; the other five are chosen
    // by order hint.
    TEST(Av1FrameHeader, ShortSignallingChoosesTheReferences)
    {
        const SequenceHeader seq = SequenceWith();
        struct Case
        {
            const char* name;
            uint32_t hints[8];
            uint32_t orderHint;
            // Slot numbers, not order hints. The results in refs are slots too, in the order LAST,
            // LAST2, LAST3, GOLDEN, BWDREF, ALTREF2, ALTREF.
            uint32_t last;
            uint32_t gold;
            int32_t refs[7];
        };
        // The second case traced: LAST and GOLDEN take slots 1 and 2. Of the hints not before 10,
        // the highest, 14, makes slot 4 ALTREF, the lowest, 11, slot 6 BWDREF, and the next, 12,
        // slot 3 ALTREF2. Of the earlier ones, the latest, 9, makes slot 7 LAST2 and 8 slot 0
        // LAST3. On equal hints a search for the latest takes the last slot and one for the
        // earliest the first, as 7 and 0 in the first case and 7, 6, 5 for hint 0 in the wrapping
        // one.
        const Case cases[] = {
            // ALTREF the highest unused, BWDREF and ALTREF2 the lowest unused,
            // LAST2 and LAST3 the earliest of all: slot 0.
            {"all at the frame's hint", {10, 10, 10, 10, 10, 10, 10, 10}, 10, 1, 2, {1, 0, 0, 2, 0, 3, 7}},
            {"before and after the frame", {8, 9, 4, 12, 14, 6, 11, 9}, 10, 1, 2, {1, 7, 0, 2, 6, 3, 4}},
            // Nothing after the frame: the forward slots in order, the rest the earliest.
            {"only earlier frames", {1, 2, 3, 4, 5, 6, 7, 0}, 9, 6, 5, {6, 4, 3, 5, 2, 1, 0}},
            // Hints across the wrap of 7 bits: 126 and 127 lie before 2.
            {"wrapping hints", {126, 127, 1, 3, 5, 0, 0, 0}, 2, 2, 0, {2, 7, 6, 0, 3, 5, 4}},
        };
        for (const Case& c : cases)
        {
            RefSlotInfo slots[8];
            for (uint32_t i = 0; i < 8; ++i)
                slots[i] = Slot(c.hints[i]);
            FrameFields f;
            f.frameType = InterFrame;
            f.orderHint = c.orderHint;
            // 7 stands for no primary reference, so the parse loads no saved state and the choice
            // of references is tested alone.
            f.primaryRef = 7;
            f.shortSignaling = true;
            f.lastIdx = c.last;
            f.goldIdx = c.gold;
            const FrameHeader h = ParseWhole(seq, slots, f);
            EXPECT_EQ(h.frame_refs_short_signaling, 1) << c.name;
            for (uint32_t i = 0; i < 7; ++i)
                EXPECT_EQ(h.ref_frame_idx[i], c.refs[i]) << c.name << " reference " << i + 1;
        }
    }

    // The distance is the difference taken as a signed number of the order hint's 7 bits, so it
    // ranges from -64 to 63.
    TEST(Av1FrameHeader, RelativeDistance)
    {
        SequenceHeader seq = SequenceWith();
        EXPECT_EQ(RelativeDistance(seq, 5, 3), 2);
        EXPECT_EQ(RelativeDistance(seq, 3, 5), -2);
        // 126 - 2 is 124, which wraps to 124 - 128 = -4: hint 2 comes after 126.
        EXPECT_EQ(RelativeDistance(seq, 126, 2), -4);
        EXPECT_EQ(RelativeDistance(seq, 2, 126), 4);
        // Exactly half the range counts as before, so a distance of 64 reads as -64.
        EXPECT_EQ(RelativeDistance(seq, 64, 0), -64);
        seq.enable_order_hint = 0;
        // Without order hints in the sequence frames have no known order, and every distance is 0.
        EXPECT_EQ(RelativeDistance(seq, 5, 3), 0);
    }

    TEST(Av1FrameHeader, FrameIdsMarkTheSlotsOutsideTheirWindow)
    {
        // idLen 8 (delta 5 + 2, additional 0 + 1), window 2^7.
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) {
            s.frameIds = true;
            s.deltaFrameIdLengthMinus2 = 5;
            s.additionalFrameIdLengthMinus1 = 0;
        });
        struct Case
        {
            uint32_t id;
            uint32_t slotIds[8];
            uint8_t valid[8];
        };
        // In the first case 72 = 200 - 128 is the lowest id kept and 71 falls out. In the second
        // the window wraps: ids 0 to 100 stay, as do those from 256 + 100 - 128 = 228 up, so 227
        // falls out.
        const Case cases[] = {
            // Above the window: valid from id - 128 to id.
            {200, {200, 201, 72, 71, 150, 0, 199, 255}, {1, 0, 1, 0, 1, 0, 1, 0}},
            // Within it: invalid above id and below 256 + id - 128.
            {100, {100, 101, 227, 228, 0, 255, 50, 227}, {1, 0, 0, 1, 1, 1, 1, 0}},
        };
        for (const Case& c : cases)
        {
            RefSlotInfo slots[8];
            for (uint32_t i = 0; i < 8; ++i)
            {
                // Every slot starts valid, so a 0 afterwards is the work of the marking.
                slots[i] = Slot(0);
                slots[i].RefFrameId = c.slotIds[i];
            }
            MarkRefFrames(seq, slots, c.id);
            for (uint32_t i = 0; i < 8; ++i)
                EXPECT_EQ(slots[i].RefValid, c.valid[i]) << c.id << " slot " << i;
        }
        // In a header: the id is read and the marking done before the references are checked.
        RefSlotInfo slots[8];
        for (uint32_t i = 0; i < 8; ++i)
        {
            slots[i] = Slot(i);
            // Ids 10 to 17 against the frame's 15: slots 6 and 7, with 16 and 17, lie above it and
            // are marked invalid.
            slots[i].RefFrameId = 10 + i;
        }
        FrameFields f;
        f.frameType = InterFrame;
        f.frameId = 15;
        f.primaryRef = 7;
        f.refresh = 1;
        // Keeps clear of slots 6 and 7 by naming slot 5 twice, which is allowed.
        const uint32_t refIdx[7] = {0, 1, 2, 3, 4, 5, 5};
        std::memcpy(f.refIdx, refIdx, sizeof refIdx);
        const FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.current_frame_id, 15u);
        EXPECT_EQ(slots[5].RefValid, 1);
        EXPECT_EQ(slots[6].RefValid, 0);
        EXPECT_EQ(slots[7].RefValid, 0);
        // The same header with its last reference moved to slot 6, which the marking has emptied,
        // must now be refused.
        f.refIdx[6] = 6;
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, WriteFrameHeader(seq, f)); }),
                  "BadFormat: refers to a frame that is not there");
    }

    // Keeps three widths apart: the upscaled one that is coded or copied, the smaller one superres
    // derives from it, and the render width.
    TEST(Av1FrameHeader, SizeFromAReferenceAndSuperres)
    {
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) {
            s.superres = true;
            s.maxWidthMinus1 = 255;
            s.maxHeightMinus1 = 255;
        });
        RefSlotInfo slots[8];
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(i, 64, 64);
        slots[2] = Slot(2, 96, 80);
        // A render size unlike the frame size shows that both are copied from the reference.
        slots[2].RefRenderWidth = 90;
        slots[2].RefRenderHeight = 70;
        FrameFields f;
        f.frameType = InterFrame;
        f.sizeOverride = true;
        f.primaryRef = 7;
        f.orderHint = 9;
        // found_ref on the third reference: its size, superres still read.
        f.foundRef = 2;
        f.width = 96;
        f.height = 80;
        f.superres = true;
        // The coded value counts from 9, so 3 means a denominator of 12.
        f.codedDenom = 3;
        FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.UpscaledWidth, 96u);
        EXPECT_EQ(h.use_superres, 1);
        EXPECT_EQ(h.SuperresDenom, 12u);
        // Rounds to nearest by adding half the denominator: (768 + 6) / 12 = 64.
        EXPECT_EQ(h.FrameWidth, (96u * 8 + 6) / 12);
        EXPECT_EQ(h.FrameHeight, 80u);
        EXPECT_EQ(h.RenderWidth, 90u);
        EXPECT_EQ(h.RenderHeight, 70u);
        // Counted from the width after superres, 64, and not from the 96 of the upscaled frame, so
        // it is 16.
        EXPECT_EQ(h.MiCols, 2 * ((64u + 7) >> 3));

        // A key frame of width 100 at denominator 16 codes 50 columns.
        FrameFields k;
        k.sizeOverride = true;
        k.width = 100;
        k.height = 20;
        k.superres = true;
        // Denominator 7 + 9 = 16, the largest, halves the width: (800 + 8) / 16 = 50.
        k.codedDenom = 7;
        h = ParseWhole(seq, slots, k);
        EXPECT_EQ(h.UpscaledWidth, 100u);
        EXPECT_EQ(h.FrameWidth, 50u);
        EXPECT_EQ(h.SuperresDenom, 16u);
        // From 50 columns: 2 * (57 >> 3) = 14. The rows are not scaled by superres, so 20 gives 2
        // * (27 >> 3) = 6.
        EXPECT_EQ(h.MiCols, 14u);
        EXPECT_EQ(h.MiRows, 6u);
        // Without a coded render size the upscaled width is used, not the 50 columns that are
        // coded.
        EXPECT_EQ(h.RenderWidth, 100u);
        EXPECT_EQ(h.RenderHeight, 20u);
        EXPECT_EQ(h.AllLossless, 0);
    }

    // Three limits are tested at and just past their edges: the scale between a frame and its
    // references, the maximum size in the sequence, and the decoder's own maximum.
    TEST(Av1FrameHeader, ReferenceScalesAndFrameSizes)
    {
        // Allows the largest size that can be coded, so that refusals under this sequence come
        // from the scaling check or the decoder's limit.
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) {
            s.maxWidthMinus1 = 65535;
            s.maxHeightMinus1 = 65535;
        });
        // The default sequence, whose maximum is 64 x 64: one more column or row is refused.
        const SequenceHeader small = SequenceWith();
        struct Case
        {
            const char* name;
            const SequenceHeader* seq;
            uint32_t refWidth;
            uint32_t refHeight;
            uint32_t width;
            uint32_t height;
            bool key;
            const char* refusal;
        };
        // The scaling edges: 2 * 64 = 128 admits a reference 128 wide but not 129; 2 * 63 = 126 is
        // short of 128; 16 * 8 = 128 admits a height of 128 but not 129. The decoder's limits
        // apply separately: 64 x 8705 is just 557,120 samples and fails on its height, while 16384
        // x 2177 fails on the total, one row above 35,651,584. 65536 x 65536 is 2^32 samples, a
        // product that would wrap to 0 in 32 bits.
        const Case cases[] = {
            // A reference may be twice as large as the frame, and the frame
            // sixteen times as large as the reference.
            {"twice as wide", &seq, 64, 64, 128, 64, false, ""},
            {"the reference twice as wide", &seq, 128, 64, 64, 64, false, ""},
            {"the reference twice as wide and one more", &seq, 129, 64, 64, 64, false,
             "BadFormat: a reference of a size that does not scale to the frame"},
            {"half the reference", &seq, 128, 128, 64, 64, false, ""},
            {"less than half", &seq, 128, 128, 64, 63, false,
             "BadFormat: a reference of a size that does not scale to the frame"},
            {"sixteen times the reference", &seq, 8, 8, 128, 128, false, ""},
            {"more than sixteen times as high", &seq, 8, 8, 128, 129, false,
             "BadFormat: a reference of a size that does not scale to the frame"},
            {"larger than the sequence", &small, 64, 64, 65, 64, false,
             "BadFormat: a frame larger than its sequence allows"},
            {"higher than the sequence", &small, 64, 64, 64, 65, true,
             "BadFormat: a frame larger than its sequence allows"},
            // The decoder's own limit, before anything is sized from the frame.
            {"16384 wide", &seq, 0, 0, 16384, 64, true, ""},
            {"16385 wide", &seq, 0, 0, 16385, 64, true,
             "BadFormat: a frame of 16385 x 64 is larger than the decoder takes"},
            {"8705 high", &seq, 0, 0, 64, 8705, true, "BadFormat: a frame of 64 x 8705 is larger than the decoder takes"},
            {"the most samples", &seq, 0, 0, 16384, 2176, true, ""},
            {"one row more", &seq, 0, 0, 16384, 2177, true,
             "BadFormat: a frame of 16384 x 2177 is larger than the decoder takes"},
            {"65536 x 65536", &seq, 0, 0, 65536, 65536, true,
             "BadFormat: a frame of 65536 x 65536 is larger than the decoder takes"},
        };
        for (const Case& c : cases)
        {
            RefSlotInfo slots[8];
            for (uint32_t i = 0; i < 8; ++i)
                slots[i] = Slot(i, c.refWidth ? c.refWidth : 64, c.refHeight ? c.refHeight : 64);
            FrameFields f;
            f.frameType = c.key ? KeyFrame : InterFrame;
            // Codes the size explicitly; otherwise the frame would take the maximum of its
            // sequence.
            f.sizeOverride = true;
            f.width = c.width;
            f.height = c.height;
            f.primaryRef = 7;
            const Bytes bytes = WriteFrameHeader(*c.seq, f);
            // An empty refusal in a case means that the header must be accepted.
            EXPECT_EQ(Refusal([&] { ParseFrame(*c.seq, slots, bytes); }), c.refusal) << c.name;
        }
        // The sequence's maximum taken as the size is checked too.
        const SequenceHeader huge = SequenceWith([](SequenceFields& s) {
            s.maxWidthMinus1 = 20000;
            s.maxHeightMinus1 = 99;
        });
        RefSlotInfo slots[8];
        EXPECT_EQ(Refusal([&] { ParseFrame(huge, slots, WriteFrameHeader(huge, FrameFields())); }),
                  "BadFormat: a frame of 20001 x 100 is larger than the decoder takes");
    }

    // Measures where a sizes-only parse ends, and shows by truncated input that it reads nothing
    // beyond that point.
    TEST(Av1FrameHeader, SizesOnlyStopsAfterTheSize)
    {
        const SequenceHeader seq = SequenceWith();
        RefSlotInfo slots[8];
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(i);
        // An intra frame stops after the render size: the bits up to there.
        FrameFields k;
        k.frameType = IntraOnlyFrame;
        k.show = false;
        k.showable = false;
        k.refresh = 3;
        k.sizeOverride = true;
        k.width = 40;
        k.height = 24;
        const Bytes full = WriteFrameHeader(seq, k);
        // 1 + 2 + 1 + 1 + 1 + 1 + 1 + 7 + 8 + 32 + 1 bits: show_existing_frame,
        // frame_type, show_frame, showable_frame, error_resilient_mode,
        // disable_cdf_update, allow_screen_content_tools, frame_size_override_flag,
        // order hint, refresh, size, render.
        const uint64_t sizeBits = 1 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 7 + 8 + 32 + 1;
        // Rounded up to 8 whole bytes, the fewest that hold the 57 bits.
        Bytes cut(full.begin(), full.begin() + (sizeBits + 7) / 8);
        uint64_t position = 0;
        FrameHeader h = ParseFrame(seq, slots, cut, true, &position);
        EXPECT_EQ(position, sizeBits);
        EXPECT_EQ(h.FrameWidth, 40u);
        EXPECT_EQ(h.FrameHeight, 24u);
        EXPECT_EQ(h.RenderWidth, 40u);
        // The same 8 bytes fail a full parse, which goes on to read the fields after the size.
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, cut); }), "BadFormat: the frame header is cut short");
        // One byte less is cut short for the sizes too.
        cut.pop_back();
        // 7 bytes are 56 bits, one short: only the render size flag is missing, and that is enough
        // for a refusal.
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, cut, true); }), "BadFormat: the frame header is cut short");

        // An inter frame stops after the scaling check.
        FrameFields f;
        f.frameType = InterFrame;
        f.primaryRef = 7;
        f.sizeOverride = true;
        // The first reference supplies the size, so a single found_ref bit replaces the explicit
        // size. The slots are still valid, as an intra-only frame does not empty them.
        f.foundRef = 0;
        h = ParseFrame(seq, slots, WriteFrameHeader(seq, f), true, &position);
        // ... + primary_ref_frame, refresh, short signalling, 7 x 3, found_ref.
        EXPECT_EQ(position, 1u + 2 + 1 + 1 + 1 + 1 + 1 + 7 + 3 + 8 + 1 + 21 + 1);
        EXPECT_EQ(h.FrameWidth, 64u);
        EXPECT_EQ(h.MiCols, 16u);
    }

    TEST(Av1FrameHeader, Refusals)
    {
        const SequenceHeader seq = SequenceWith();
        struct Case
        {
            const char* name;
            // Adjusts the slots and the fields before the header is written, so each case starts
            // from eight valid slots and default fields.
            std::function<void(RefSlotInfo*, FrameFields&)> setUp;
            const char* refusal;
        };
        const Case cases[] = {
            {"an empty slot referenced",
             [](RefSlotInfo* slots, FrameFields& f) {
                 f.frameType = InterFrame;
                 f.primaryRef = 7;
                 slots[4].RefValid = 0;
             },
             "BadFormat: refers to a frame that is not there"},
            {"an empty slot not referenced",
             [](RefSlotInfo* slots, FrameFields& f) {
                 f.frameType = InterFrame;
                 f.primaryRef = 7;
                 slots[7].RefValid = 0;
             },
             ""},
        };
        for (const Case& c : cases)
        {
            RefSlotInfo slots[8];
            for (uint32_t i = 0; i < 8; ++i)
                slots[i] = Slot(i);
            FrameFields f;
            c.setUp(slots, f);
            const Bytes bytes = WriteFrameHeader(seq, f);
            EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, bytes); }), c.refusal) << c.name;
        }

        // After a shown key frame that refreshed slot 0 only (of the ones it
        // emptied while parsed), an inter frame naming slot 1 is refused.
        RefSlotInfo slots[8];
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(i);
        FrameHeader key = ParseWhole(seq, slots, FrameFields());
        // A shown key frame refreshes all slots by itself, so the flags are narrowed by hand to
        // leave seven of them in the empty state the parse put them in.
        key.refresh_frame_flags = 1;
        UpdateRefSlots(key, slots);
        FrameFields f;
        f.frameType = InterFrame;
        f.primaryRef = 7;
        // All seven references may name the same slot; with slot 0 filled the header is accepted.
        for (uint32_t& idx : f.refIdx)
            idx = 0;
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, WriteFrameHeader(seq, f)); }), "");
        // Slot 1 was emptied by the key frame and not filled again, so one reference to it is
        // enough to refuse the header.
        f.refIdx[3] = 1;
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, WriteFrameHeader(seq, f)); }),
                  "BadFormat: refers to a frame that is not there");

        // Every header cut by a byte is cut short.
        for (uint32_t i = 0; i < 8; ++i)
            slots[i] = Slot(i);
        Bytes bytes = WriteFrameHeader(seq, FrameFields());
        bytes.resize(bytes.size() - 2);
        EXPECT_EQ(Refusal([&] { ParseFrame(seq, slots, bytes); }), "BadFormat: the frame header is cut short");
    }

    // These fields leave no value to compare, so the end position is the evidence: skipping one
    // removal time too many or too few would put it 10 bits off.
    TEST(Av1FrameHeader, DecoderModelAndTimingFields)
    {
        // Temporal point info and buffer removal times of the operating
        // points that hold the frame's layers are skipped.
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) {
            s.timingInfo = true;
            s.decoderModelInfo = true;
            // Lengths are stored minus 1: a removal time takes 10 bits and a presentation time 5.
            s.bufferRemovalTimeLengthMinus1 = 9;
            s.framePresentationTimeLengthMinus1 = 4;
            // The first number is the operating point's layer mask, with temporal layers from bit
            // 0 and spatial layers from bit 8. 0x102 is temporal layer 1 of spatial layer 0, 0x104
            // is temporal layer 2 and 0x101 temporal layer 0. A mask of 0 covers every layer.
            s.operatingPoints = {{0, 1, 0, true, false}, {0x102, 1, 0, true, false}, {0x104, 1, 0, true, false},
                                 {0x101, 1, 0, false, false}};
        });
        RefSlotInfo slots[8];
        FrameFields f;
        // Operating points 0 (idc 0) and 1 (temporal layer 1) hold the frame's layer; 2 does not; 3 has no model.
        f.bufferRemovalTimes = {100, 200};
        const Bytes bytes = WriteFrameHeader(seq, f);
        FrameHeader h;
        // Must be set before the parse, which compares it with the layer masks to tell which
        // removal times are present. This is why the parser is called directly here and not
        // through ParseWhole.
        h.temporal_id = 1;
        BitReader bits{bytes.data(), bytes.size(), 0};
        ParseFrameHeader(bits, seq, slots, h, false);
        EXPECT_EQ(bits.position, PayloadBits(bytes));
        EXPECT_EQ(h.FrameWidth, 64u);

        // Showing an existing frame also carries the presentation time, which must be skipped for
        // the position to match.
        f.showExisting = true;
        // The slots have been empty so far, and the parsed key frame was not stored, so the slot
        // to show has to be filled first.
        slots[0] = Slot(0);
        const Bytes shown = WriteFrameHeader(seq, f);
        FrameHeader s;
        BitReader showBits{shown.data(), shown.size(), 0};
        ParseFrameHeader(showBits, seq, slots, s, false);
        EXPECT_EQ(showBits.position, PayloadBits(shown));
    }

    // The reduced header does not code the frame type or the show flag; the parser has to supply a
    // shown key frame itself.
    TEST(Av1FrameHeader, ReducedStillPicture)
    {
        const SequenceHeader seq = SequenceWith([](SequenceFields& s) {
            s.stillPicture = true;
            s.reducedStillPictureHeader = true;
            s.maxWidthMinus1 = 99;
            s.maxHeightMinus1 = 49;
        });
        RefSlotInfo slots[8];
        FrameFields f;
        f.screenContent = true;
        const FrameHeader h = ParseWhole(seq, slots, f);
        EXPECT_EQ(h.frame_type, KeyFrame);
        EXPECT_EQ(h.show_frame, 1);
        EXPECT_EQ(h.refresh_frame_flags, 0xFFu);
        // Implied by the reduced header: a single picture has no later frame to hand its
        // probabilities to.
        EXPECT_EQ(h.disable_frame_end_update_cdf, 1);
        // Taken from the sequence's maximum, 99 + 1 by 49 + 1, as no size is coded.
        EXPECT_EQ(h.FrameWidth, 100u);
        EXPECT_EQ(h.FrameHeight, 50u);
        EXPECT_EQ(h.allow_screen_content_tools, 1);
    }

    // Builds the header by hand instead of parsing one, so the update is tested alone and each
    // field can have a value of its own.
    TEST(Av1RefSlots, Update)
    {
        FrameHeader h;
        h.frame_type = InterFrame;
        h.current_frame_id = 5;
        // The upscaled, coded and render widths all differ, so a mix-up between them would show.
        // MiCols and MiRows fit the coded size: 100 gives 26 and 50 gives 14.
        h.UpscaledWidth = 200;
        h.FrameWidth = 100;
        h.FrameHeight = 50;
        h.RenderWidth = 190;
        h.RenderHeight = 45;
        h.MiCols = 26;
        h.MiRows = 14;
        h.OrderHint = 33;
        h.OrderHints[3] = 31;
        h.gm_params[2][4] = -77;
        h.loop_filter_ref_deltas[6] = 12;
        h.loop_filter_mode_deltas[0] = -2;
        h.FeatureEnabled[7][5] = 1;
        h.FeatureData[7][5] = 6;
        h.film_grain_params.apply_grain = 1;
        h.film_grain_params.cr_offset = 300;
        h.showable_frame = 1;

        RefSlotInfo slots[8];
        // With no flag set the slots must keep their initial invalid state.
        h.refresh_frame_flags = 0;
        UpdateRefSlots(h, slots);
        for (const RefSlotInfo& slot : slots)
            EXPECT_EQ(slot.RefValid, 0);

        // 0xA5 is 10100101 in binary, so slots 0, 2, 5 and 7 are written and the four others must
        // stay invalid.
        h.refresh_frame_flags = 0xA5;
        UpdateRefSlots(h, slots);
        for (uint32_t i = 0; i < 8; ++i)
        {
            const RefSlotInfo& slot = slots[i];
            if (!((0xA5 >> i) & 1))
            {
                EXPECT_EQ(slot.RefValid, 0) << i;
                continue;
            }
            EXPECT_EQ(slot.RefValid, 1);
            EXPECT_EQ(slot.RefFrameId, 5u);
            EXPECT_EQ(slot.RefUpscaledWidth, 200u);
            EXPECT_EQ(slot.RefFrameWidth, 100u);
            EXPECT_EQ(slot.RefFrameHeight, 50u);
            EXPECT_EQ(slot.RefRenderWidth, 190u);
            EXPECT_EQ(slot.RefRenderHeight, 45u);
            EXPECT_EQ(slot.RefMiCols, 26u);
            EXPECT_EQ(slot.RefMiRows, 14u);
            EXPECT_EQ(slot.RefFrameType, InterFrame);
            EXPECT_EQ(slot.RefOrderHint, 33u);
            EXPECT_EQ(slot.SavedOrderHints[3], 31u);
            EXPECT_EQ(slot.SavedGmParams[2][4], -77);
            EXPECT_EQ(slot.SavedLoopFilterRefDeltas[6], 12);
            EXPECT_EQ(slot.SavedLoopFilterModeDeltas[0], -2);
            EXPECT_EQ(slot.SavedFeatureEnabled[7][5], 1);
            EXPECT_EQ(slot.SavedFeatureData[7][5], 6);
            EXPECT_EQ(slot.SavedFilmGrainParams.cr_offset, 300u);
            EXPECT_EQ(slot.RefShowableFrame, 1);
        }
        // Now slots already in use are overwritten along with the empty ones; the new hint 34
        // tells this update from the last.
        h.refresh_frame_flags = 0xFF;
        h.OrderHint = 34;
        UpdateRefSlots(h, slots);
        for (const RefSlotInfo& slot : slots)
            EXPECT_EQ(slot.RefOrderHint, 34u);
    }
}
}
