#pragma once

// The AV1 frame header and what the reference slots keep of it.
//
// FrameHeader is what ParseFrameHeader reads from a frame header OBU (or the
// header part of a frame OBU), uncompressed_header of the AV1 specification:
// frame type, show-existing frames, frame ids, order hints, references and
// size, then the coding-tool sections (tiles, quantiser, segmentation,
// deltas, loop filter, CDEF, loop restoration, transform and reference mode,
// skip mode, global motion) and the film grain parameters. RefSlotInfo is
// what each of the eight reference slots keeps for later headers, and
// UpdateRefSlots the reference frame update process over them. Field names
// are the specification's; reference frames are numbered 0 intra, 1 LAST to
// 7 ALTREF.
//
// The parsers raise BadFormat with the messages listed at each; a header that
// fails is to be dropped, and the slot invalidations made before the failure
// (a shown key frame, frame ids, error-resilient order hints) stay.
// Conformance requirements beyond those messages are not checked: values
// that fit their fields are stored as read.

#include "vyr/video/av1/BitReader.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    // film_grain_params; all zero is no grain. Copied as a whole between a
    // frame header and the reference slots.
    struct FilmGrainParams
    {
        uint8_t apply_grain;
        uint32_t grain_seed;
        uint8_t update_grain;
        uint32_t num_y_points;
        uint8_t point_y_value[16];
        uint8_t point_y_scaling[16];
        uint8_t chroma_scaling_from_luma;
        uint32_t num_cb_points;
        uint8_t point_cb_value[16];
        uint8_t point_cb_scaling[16];
        uint32_t num_cr_points;
        uint8_t point_cr_value[16];
        uint8_t point_cr_scaling[16];
        uint32_t grain_scaling_minus_8;
        uint32_t ar_coeff_lag;
        // As read: 128 means 0.
        uint8_t ar_coeffs_y_plus_128[24];
        uint8_t ar_coeffs_cb_plus_128[25];
        uint8_t ar_coeffs_cr_plus_128[25];
        uint32_t ar_coeff_shift_minus_6;
        uint32_t grain_scale_shift;
        uint32_t cb_mult;
        uint32_t cb_luma_mult;
        uint32_t cb_offset;
        uint32_t cr_mult;
        uint32_t cr_luma_mult;
        uint32_t cr_offset;
        uint8_t overlap_flag;
        uint8_t clip_to_restricted_range;
    };

    // Frame types.
    inline constexpr uint8_t KeyFrame = 0;
    inline constexpr uint8_t InterFrame = 1;
    inline constexpr uint8_t IntraOnlyFrame = 2;
    inline constexpr uint8_t SwitchFrame = 3;
    // primary_ref_frame of a frame that loads nothing from a reference.
    inline constexpr uint32_t PrimaryRefNone = 7;
    // interpolation_filter chosen per block.
    inline constexpr uint8_t SwitchableFilter = 4;
    // GmType values.
    inline constexpr uint8_t GmIdentity = 0;
    inline constexpr uint8_t GmTranslation = 1;
    inline constexpr uint8_t GmRotZoom = 2;
    inline constexpr uint8_t GmAffine = 3;

    struct FrameHeader
    {
        uint32_t temporal_id = 0;
        uint32_t spatial_id = 0;
        uint8_t show_existing_frame = 0;
        uint32_t frame_to_show_map_idx = 0;
        uint8_t frame_type = 0;
        uint8_t FrameIsIntra = 1;
        uint8_t show_frame = 1;
        uint8_t showable_frame = 0;
        uint8_t error_resilient_mode = 0;
        uint8_t disable_cdf_update = 0;
        uint8_t allow_screen_content_tools = 0;
        uint8_t force_integer_mv = 0;
        uint32_t current_frame_id = 0;
        uint8_t frame_size_override_flag = 0;
        uint32_t OrderHint = 0;
        uint32_t primary_ref_frame = PrimaryRefNone;
        uint32_t refresh_frame_flags = 0;
        uint8_t allow_intrabc = 0;
        uint8_t frame_refs_short_signaling = 0;
        // The slot LAST to ALTREF use.
        int32_t ref_frame_idx[7] = {};
        uint8_t allow_high_precision_mv = 0;
        uint8_t interpolation_filter = 0;
        uint8_t is_motion_mode_switchable = 0;
        uint8_t use_ref_frame_mvs = 0;
        // By reference frame, 1 to 7 used.
        uint32_t OrderHints[8] = {};
        uint8_t RefFrameSignBias[8] = {};
        uint8_t disable_frame_end_update_cdf = 1;
        // FrameWidth is the coded width, UpscaledWidth the width after
        // super-resolution.
        uint32_t FrameWidth = 0;
        uint32_t FrameHeight = 0;
        uint32_t UpscaledWidth = 0;
        uint32_t RenderWidth = 0;
        uint32_t RenderHeight = 0;
        uint8_t use_superres = 0;
        uint32_t SuperresDenom = 8;
        // In 4x4 units, always even.
        uint32_t MiCols = 0;
        uint32_t MiRows = 0;
        uint32_t TileCols = 1;
        uint32_t TileRows = 1;
        uint32_t TileColsLog2 = 0;
        uint32_t TileRowsLog2 = 0;
        // Tile starts in 4x4 units; the entry after the last tile holds
        // MiCols or MiRows.
        uint32_t MiColStarts[65] = {};
        uint32_t MiRowStarts[65] = {};
        uint32_t context_update_tile_id = 0;
        uint32_t TileSizeBytes = 4;
        uint32_t base_q_idx = 0;
        int32_t DeltaQYDc = 0;
        int32_t DeltaQUDc = 0;
        int32_t DeltaQUAc = 0;
        int32_t DeltaQVDc = 0;
        int32_t DeltaQVAc = 0;
        uint8_t using_qmatrix = 0;
        uint32_t qm_y = 0;
        uint32_t qm_u = 0;
        uint32_t qm_v = 0;
        uint8_t segmentation_enabled = 0;
        uint8_t segmentation_update_map = 0;
        uint8_t segmentation_temporal_update = 0;
        uint8_t segmentation_update_data = 0;
        // [segment][feature].
        uint8_t FeatureEnabled[8][8] = {};
        int16_t FeatureData[8][8] = {};
        uint8_t SegIdPreSkip = 0;
        uint32_t LastActiveSegId = 0;
        uint8_t delta_q_present = 0;
        // As read: a shift.
        uint32_t delta_q_res = 0;
        uint8_t delta_lf_present = 0;
        uint32_t delta_lf_res = 0;
        uint8_t delta_lf_multi = 0;
        uint8_t CodedLossless = 0;
        uint8_t AllLossless = 0;
        uint8_t LosslessArray[8] = {};
        // [plane][segment].
        uint32_t SegQMLevel[3][8] = {};
        uint32_t loop_filter_level[4] = {};
        uint32_t loop_filter_sharpness = 0;
        uint8_t loop_filter_delta_enabled = 0;
        int8_t loop_filter_ref_deltas[8] = {};
        int8_t loop_filter_mode_deltas[2] = {};
        uint32_t CdefDamping = 3;
        uint32_t cdef_bits = 0;
        uint32_t cdef_y_pri_strength[8] = {};
        // A coded 3 is stored as 4.
        uint32_t cdef_y_sec_strength[8] = {};
        uint32_t cdef_uv_pri_strength[8] = {};
        uint32_t cdef_uv_sec_strength[8] = {};
        // 0 none, 1 Wiener, 2 self-guided, 3 switchable.
        uint8_t FrameRestorationType[3] = {};
        // Unit size per plane in samples.
        uint32_t LoopRestorationSize[3] = {};
        uint8_t UsesLr = 0;
        // 0 only 4x4, 1 largest, 2 chosen per block.
        uint8_t TxMode = 0;
        uint8_t reference_select = 0;
        uint8_t skip_mode_present = 0;
        uint32_t SkipModeFrame[2] = {};
        uint8_t allow_warped_motion = 0;
        uint8_t reduced_tx_set = 0;
        // By reference frame.
        uint8_t GmType[8] = {};
        int32_t gm_params[8][6] = {};
        int32_t PrevGmParams[8][6] = {};
        FilmGrainParams film_grain_params = {};
        // Copies of the sequence header's enable_order_hint and OrderHintBits.
        uint8_t seqEnableOrderHint = 0;
        uint32_t seqOrderHintBits = 0;
    };

    // What a reference slot keeps of the frame last stored in it; all zero
    // is an empty slot.
    struct RefSlotInfo
    {
        uint8_t RefValid = 0;
        uint32_t RefFrameId = 0;
        uint32_t RefUpscaledWidth = 0;
        uint32_t RefFrameWidth = 0;
        uint32_t RefFrameHeight = 0;
        uint32_t RefRenderWidth = 0;
        uint32_t RefRenderHeight = 0;
        uint32_t RefMiCols = 0;
        uint32_t RefMiRows = 0;
        uint8_t RefFrameType = 0;
        uint32_t RefOrderHint = 0;
        uint32_t SavedOrderHints[8] = {};
        int32_t SavedGmParams[8][6] = {};
        int8_t SavedLoopFilterRefDeltas[8] = {};
        int8_t SavedLoopFilterModeDeltas[2] = {};
        uint8_t SavedFeatureEnabled[8][8] = {};
        int16_t SavedFeatureData[8][8] = {};
        FilmGrainParams SavedFilmGrainParams = {};
        uint8_t RefShowableFrame = 0;
    };

    // ---- The uncompressed header up to the coding tools.

    // Reads the payload into header, which carries its defaults and the OBU
    // header's temporal_id and spatial_id; invalidates slots as the syntax
    // says. With sizesOnly the parse stops after the size (intra frames
    // after the render size, inter frames after the scaling check). BadFormat
    // "shows a frame that is not there", "refers to a frame that is not
    // there", "a frame larger than its sequence allows", "a frame of W x H is
    // larger than the decoder takes", "a reference of a size that does not
    // scale to the frame", "the frame header is cut short", and those of the
    // sections below.
    void ParseFrameHeader(BitReader& bits, const SequenceHeader& sequence, RefSlotInfo slots[8], FrameHeader& header,
                          bool sizesOnly);
    // frame_size: explicit or the sequence's maximum, then superres and the
    // image size.
    void ParseFrameSize(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header);
    void ParseSuperresParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header);
    void ParseRenderSize(BitReader& bits, FrameHeader& header);
    // set_frame_refs: ref_frame_idx from the two signalled slots and the
    // slots' order hints.
    void SetFrameRefs(const SequenceHeader& sequence, const RefSlotInfo slots[8], uint32_t lastFrameIdx,
                      uint32_t goldFrameIdx, FrameHeader& header) noexcept;
    // mark_ref_frames: invalidates the slots outside the frame id window.
    void MarkRefFrames(const SequenceHeader& sequence, RefSlotInfo slots[8], uint32_t currentFrameId) noexcept;
    // get_relative_dist: a - b as a signed OrderHintBits-bit number, 0
    // without order hints.
    int32_t RelativeDistance(const SequenceHeader& sequence, uint32_t a, uint32_t b) noexcept;

    // ---- The coding-tool sections, in the order the header holds them.

    // BadFormat "too many tile columns", "too many tile rows", "the CDFs are
    // kept of a tile that is not there".
    void ParseTileInfo(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header);
    void ParseQuantizationParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header) noexcept;
    void ParseSegmentationParams(BitReader& bits, FrameHeader& header) noexcept;
    // delta_q_params and delta_lf_params.
    void ParseDeltaParams(BitReader& bits, FrameHeader& header) noexcept;
    // LosslessArray, CodedLossless, SegQMLevel and AllLossless.
    void ComputeLossless(FrameHeader& header) noexcept;
    void ParseLoopFilterParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header) noexcept;
    void ParseCdefParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header) noexcept;
    void ParseLrParams(BitReader& bits, const SequenceHeader& sequence, FrameHeader& header) noexcept;
    // read_tx_mode and frame_reference_mode.
    void ParseTxAndReferenceMode(BitReader& bits, FrameHeader& header) noexcept;
    void ParseSkipModeParams(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                             FrameHeader& header) noexcept;
    // global_motion_params, around PrevGmParams.
    void ParseGlobalMotionParams(BitReader& bits, FrameHeader& header) noexcept;

    // ---- Film grain.

    // film_grain_params into header.film_grain_params. BadFormat "film grain
    // of a frame that is not there", "too many film grain scaling points",
    // "film grain scaling points out of order".
    void ParseFilmGrainParams(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                              FrameHeader& header);
    // count pairs of 8-bit value and scaling, values increasing.
    void ReadScalingPoints(BitReader& bits, uint32_t count, uint8_t* values, uint8_t* scalings);

    // ---- The reference frame update process.

    // A show-existing key frame copies its slot into all eight; another
    // show-existing frame changes nothing; any other frame stores its
    // record in every slot refresh_frame_flags names.
    void UpdateRefSlots(const FrameHeader& header, RefSlotInfo slots[8]) noexcept;
}
