/*
 * Turns the bits of a sequence header payload into a SequenceHeader record, strictly in coded
 * order, since nearly every field decides whether or how wide the next ones are.
 * ParseSequenceHeader resets the record and calls ParseColorConfig near its end, which relies on
 * the profile read at the start. Elements nobody stores are still read, to keep the reader in
 * step. Malformed input raises BadFormat, while RequireMainProfile is a separate test that raises
 * UnsupportedCodec for a well-formed header.
 */
#include "vyr/video/av1/SequenceHeader.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/VideoException.h"

#include "core/String.h"

using namespace core::literals;

namespace vyr::video::av1
{
    void ParseSequenceHeader(BitReader& bits, SequenceHeader& h)
    {
        // Branches not taken below write nothing, so their fields keep these defaults even when
        // the caller reuses a record.
        h = SequenceHeader();
        h.seq_profile = bits.ReadBits(3);
        // Three bits can give 0 to 7; 3 to 7 stop here, before ParseColorConfig would have to
        // choose a layout for them.
        if (h.seq_profile > 2)
            throw BadFormat("reserved sequence profile"_sv);
        h.still_picture = uint8_t(bits.ReadBit());
        h.reduced_still_picture_header = uint8_t(bits.ReadBit());
        if (h.reduced_still_picture_header)
        {
            // seq_level_idx[ 0 ]; operating point 0 keeps idc 0.
            bits.ReadBits(5);
        }
        else
        {
            h.timing_info_present_flag = uint8_t(bits.ReadBit());
            // Declared out here because the operating point loop needs it after the timing block
            // has closed.
            uint32_t bufferDelayLengthMinus1 = 0;
            if (h.timing_info_present_flag)
            {
                // num_units_in_display_tick, time_scale.
                bits.ReadBits(32);
                bits.ReadBits(32);
                h.equal_picture_interval = uint8_t(bits.ReadBit());
                if (h.equal_picture_interval)
                    bits.ReadUvlc();
                h.decoder_model_info_present_flag = uint8_t(bits.ReadBit());
                if (h.decoder_model_info_present_flag)
                {
                    bufferDelayLengthMinus1 = bits.ReadBits(5);
                    // num_units_in_decoding_tick.
                    bits.ReadBits(32);
                    h.buffer_removal_time_length_minus_1 = bits.ReadBits(5);
                    h.frame_presentation_time_length_minus_1 = bits.ReadBits(5);
                }
            }
            const uint32_t initialDisplayDelayPresent = bits.ReadBit();
            h.operating_points_cnt_minus_1 = bits.ReadBits(5);
            // The 5-bit count gives 1 to 32 passes, which is exactly the size of the two per-point
            // arrays.
            for (uint32_t i = 0; i <= h.operating_points_cnt_minus_1; ++i)
            {
                h.operating_point_idc[i] = uint16_t(bits.ReadBits(12));
                const uint32_t seqLevelIdx = bits.ReadBits(5);
                // Levels above 7 carry one more bit, dropped here: index 7 takes 5 bits in all,
                // index 8 takes 6. Leaving it unread would shift every later field.
                if (seqLevelIdx > 7)
                    bits.ReadBit();
                if (h.decoder_model_info_present_flag)
                {
                    h.decoder_model_present_for_this_op[i] = uint8_t(bits.ReadBit());
                    if (h.decoder_model_present_for_this_op[i])
                    {
                        // decoder_buffer_delay, encoder_buffer_delay, low_delay_mode_flag.
                        const uint32_t n = bufferDelayLengthMinus1 + 1;
                        // The 5-bit length field makes n 1 to 32, the same for every operating
                        // point.
                        bits.ReadBits(n);
                        bits.ReadBits(n);
                        bits.ReadBit();
                    }
                }
                // The short circuit matters: the per-point bit is coded only when the
                // sequence-wide flag is set.
                if (initialDisplayDelayPresent && bits.ReadBit())
                    bits.ReadBits(4);
            }
        }
        // A reduced header has read no idc, so this copies the 0 left by the reset.
        h.OperatingPointIdc = h.operating_point_idc[0];
        // Both lengths come before both sizes. A length of 10 means 11 bits, so a width of 1920 is
        // coded as 1919 in 11 bits; the largest length, 15, gives 16 bits.
        h.frame_width_bits_minus_1 = bits.ReadBits(4);
        h.frame_height_bits_minus_1 = bits.ReadBits(4);
        h.max_frame_width_minus_1 = bits.ReadBits(h.frame_width_bits_minus_1 + 1);
        h.max_frame_height_minus_1 = bits.ReadBits(h.frame_height_bits_minus_1 + 1);
        if (!h.reduced_still_picture_header)
        {
            h.frame_id_numbers_present_flag = uint8_t(bits.ReadBit());
            if (h.frame_id_numbers_present_flag)
            {
                h.delta_frame_id_length_minus_2 = bits.ReadBits(4);
                h.additional_frame_id_length_minus_1 = bits.ReadBits(3);
                // The sum is the full frame id length: 12 + 1 + 3 = 16 passes, 13 + 1 + 3 = 17
                // throws. The fields alone could reach 15 + 7 + 3 = 25.
                if (h.delta_frame_id_length_minus_2 + h.additional_frame_id_length_minus_1 + 3 > 16)
                    throw BadFormat("frame ids longer than 16 bits"_sv);
            }
        }
        h.use_128x128_superblock = uint8_t(bits.ReadBit());
        h.enable_filter_intra = uint8_t(bits.ReadBit());
        h.enable_intra_edge_filter = uint8_t(bits.ReadBit());
        if (h.reduced_still_picture_header)
        {
            // A reduced header codes neither choice, and the reset value 0 would mean "forced
            // off", so both are set explicitly. The other tools of the else branch stay 0.
            h.seq_force_screen_content_tools = SelectPerFrame;
            h.seq_force_integer_mv = SelectPerFrame;
        }
        else
        {
            h.enable_interintra_compound = uint8_t(bits.ReadBit());
            h.enable_masked_compound = uint8_t(bits.ReadBit());
            h.enable_warped_motion = uint8_t(bits.ReadBit());
            h.enable_dual_filter = uint8_t(bits.ReadBit());
            h.enable_order_hint = uint8_t(bits.ReadBit());
            if (h.enable_order_hint)
            {
                h.enable_jnt_comp = uint8_t(bits.ReadBit());
                h.enable_ref_frame_mvs = uint8_t(bits.ReadBit());
            }
            // One or two bits: 1 gives 2 (per frame), 0 then 1 gives 1, 0 then 0 gives 0.
            if (bits.ReadBit())
                h.seq_force_screen_content_tools = SelectPerFrame;
            else
                h.seq_force_screen_content_tools = bits.ReadBit();
            // SelectPerFrame is 2, so it passes this test too; the integer mv bits are absent only
            // when the tools are forced off.
            if (h.seq_force_screen_content_tools > 0)
            {
                if (bits.ReadBit())
                    h.seq_force_integer_mv = SelectPerFrame;
                else
                    h.seq_force_integer_mv = bits.ReadBit();
            }
            else
            {
                h.seq_force_integer_mv = SelectPerFrame;
            }
            // Tested a second time because the length is coded after the two choices above, not
            // beside the flag. The result is 1 to 8.
            if (h.enable_order_hint)
                h.OrderHintBits = bits.ReadBits(3) + 1;
        }
        h.enable_superres = uint8_t(bits.ReadBit());
        h.enable_cdef = uint8_t(bits.ReadBit());
        h.enable_restoration = uint8_t(bits.ReadBit());
        ParseColorConfig(bits, h);
        h.film_grain_params_present = uint8_t(bits.ReadBit());
        // Shortage is tested once, after the last read, so no value above is known to be real
        // until this passes.
        if (!bits.WithinPayload())
            throw BadFormat("the sequence header is cut short"_sv);
    }

    // Needs seq_profile already set. Fields it leaves alone on some paths, such as
    // chroma_sample_position, depend on the reset in ParseSequenceHeader.
    void ParseColorConfig(BitReader& bits, SequenceHeader& h)
    {
        const uint32_t highBitdepth = bits.ReadBit();
        // The second depth bit exists only for profile 2 with the first bit set; otherwise one bit
        // chooses 8 or 10.
        if (h.seq_profile == 2 && highBitdepth)
            h.BitDepth = bits.ReadBit() ? 12 : 10;
        else
            h.BitDepth = highBitdepth ? 10 : 8;
        // Profile 1 has no monochrome bit, so none may be consumed for it.
        h.mono_chrome = h.seq_profile == 1 ? 0 : uint8_t(bits.ReadBit());
        h.NumPlanes = h.mono_chrome ? 1 : 3;
        if (bits.ReadBit())
        {
            h.color_primaries = bits.ReadBits(8);
            h.transfer_characteristics = bits.ReadBits(8);
            h.matrix_coefficients = bits.ReadBits(8);
        }
        else
        {
            // With no coded description all three are 2, so the sRGB test below cannot match.
            h.color_primaries = 2;
            h.transfer_characteristics = 2;
            h.matrix_coefficients = 2;
        }
        // Returns before the separate_uv_delta_q read: that bit is not coded without chroma, and
        // reading it would swallow film_grain_params_present.
        if (h.mono_chrome)
        {
            h.color_range = uint8_t(bits.ReadBit());
            h.subsampling_x = 1;
            h.subsampling_y = 1;
            h.chroma_sample_position = 0;
            h.separate_uv_delta_q = 0;
            return;
        }
        if (h.color_primaries == 1 && h.transfer_characteristics == 13 && h.matrix_coefficients == 0)
        {
            // sRGB.
            h.color_range = 1;
            // Full range and 4:4:4 are implied by the sRGB triple, so neither is read.
            h.subsampling_x = 0;
            h.subsampling_y = 0;
        }
        else
        {
            h.color_range = uint8_t(bits.ReadBit());
            if (h.seq_profile == 0)
            {
                h.subsampling_x = 1;
                h.subsampling_y = 1;
            }
            else if (h.seq_profile == 1)
            {
                h.subsampling_x = 0;
                h.subsampling_y = 0;
            }
            else if (h.BitDepth == 12)
            {
                // Only 12-bit profile 2 codes its layout: 0 is 4:4:4 with no second bit, 1 then 0
                // is 4:2:2, 1 then 1 is 4:2:0.
                h.subsampling_x = bits.ReadBit();
                h.subsampling_y = h.subsampling_x ? bits.ReadBit() : 0;
            }
            else
            {
                h.subsampling_x = 1;
                h.subsampling_y = 0;
            }
            // The position is coded for 4:2:0 alone.
            if (h.subsampling_x && h.subsampling_y)
                h.chroma_sample_position = bits.ReadBits(2);
        }
        h.separate_uv_delta_q = uint8_t(bits.ReadBit());
    }

    void RequireMainProfile(const SequenceHeader& header)
    {
        if (header.seq_profile != 0)
            throw UnsupportedCodec("only the AV1 Main profile is supported"_sv);
    }
}
