#pragma once

// SequenceHeader: what stays fixed for a coded AV1 video sequence, read from
// a sequence header OBU by ParseSequenceHeader. Field names are the AV1
// specification's element names; every later stage reads them directly.
//
// The parser takes profiles 0 to 2 (the decoder itself refuses all but 0
// where it meets the header) and raises BadFormat "reserved sequence
// profile", "uvlc past the end of its OBU", "frame ids longer than 16 bits"
// or "the sequence header is cut short"; the record is then partly filled and
// is to be dropped. Trailing bits are not checked. RequireMainProfile is the
// decoder's own refusal of profiles 1 and 2.

#include "vyr/video/av1/BitReader.h"

#include <cstdint>

namespace vyr::video::av1
{
    struct SequenceHeader
    {
        uint32_t seq_profile = 0;
        uint8_t still_picture = 0;
        uint8_t reduced_still_picture_header = 0;
        uint8_t timing_info_present_flag = 0;
        uint8_t equal_picture_interval = 0;
        uint8_t decoder_model_info_present_flag = 0;
        uint32_t buffer_removal_time_length_minus_1 = 0;
        uint32_t frame_presentation_time_length_minus_1 = 0;
        uint32_t operating_points_cnt_minus_1 = 0;
        uint16_t operating_point_idc[32] = {};
        uint8_t decoder_model_present_for_this_op[32] = {};
        // Always that of operating point 0, the one decoded.
        uint32_t OperatingPointIdc = 0;
        uint32_t frame_width_bits_minus_1 = 0;
        uint32_t frame_height_bits_minus_1 = 0;
        uint32_t max_frame_width_minus_1 = 0;
        uint32_t max_frame_height_minus_1 = 0;
        uint8_t frame_id_numbers_present_flag = 0;
        uint32_t delta_frame_id_length_minus_2 = 0;
        uint32_t additional_frame_id_length_minus_1 = 0;
        uint8_t use_128x128_superblock = 0;
        uint8_t enable_filter_intra = 0;
        uint8_t enable_intra_edge_filter = 0;
        uint8_t enable_interintra_compound = 0;
        uint8_t enable_masked_compound = 0;
        uint8_t enable_warped_motion = 0;
        uint8_t enable_dual_filter = 0;
        uint8_t enable_order_hint = 0;
        uint8_t enable_jnt_comp = 0;
        uint8_t enable_ref_frame_mvs = 0;
        // 0, 1, or 2 for a choice per frame.
        uint32_t seq_force_screen_content_tools = 0;
        uint32_t seq_force_integer_mv = 0;
        // order_hint_bits_minus_1 + 1, or 0 without order hints.
        uint32_t OrderHintBits = 0;
        uint8_t enable_superres = 0;
        uint8_t enable_cdef = 0;
        uint8_t enable_restoration = 0;
        uint32_t BitDepth = 8;
        uint8_t mono_chrome = 0;
        uint32_t NumPlanes = 3;
        uint32_t color_primaries = 2;
        uint32_t transfer_characteristics = 2;
        uint32_t matrix_coefficients = 2;
        uint8_t color_range = 0;
        uint32_t subsampling_x = 1;
        uint32_t subsampling_y = 1;
        uint32_t chroma_sample_position = 0;
        uint8_t separate_uv_delta_q = 0;
        uint8_t film_grain_params_present = 0;
    };

    // A choice left to each frame (seq_force_screen_content_tools and
    // seq_force_integer_mv).
    inline constexpr uint32_t SelectPerFrame = 2;

    // Reads the sequence header OBU's payload into header, first resetting
    // it to the defaults above.
    void ParseSequenceHeader(BitReader& bits, SequenceHeader& header);
    // Its color_config step.
    void ParseColorConfig(BitReader& bits, SequenceHeader& header);
    // The decoder's profile check, for the packet loop and the track scan:
    // vyr::video::UnsupportedCodec "only the AV1 Main profile is supported"
    // for any seq_profile but 0.
    void RequireMainProfile(const SequenceHeader& header);
}
