/*
 * Reads a frame's film grain parameters into h.film_grain_params, which is cleared for each frame
 * first. The record then stays at zero, is copied from a reference slot under a new seed, or is
 * filled field by field in stream order. Point counts are held to their limits before
 * ReadScalingPoints fills the arrays, and input that breaks a rule throws BadFormat.
 */
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/BadFormat.h"

#include "core/String.h"

using namespace core::literals;

namespace vyr::video::av1
{
    // The caller bounds count by the size of the arrays; a count of 0 reads nothing. Values must
    // rise strictly, so 10, 40, 40 throws at the third point and no segment of the scaling curve
    // has zero width.
    void ReadScalingPoints(BitReader& bits, uint32_t count, uint8_t* values, uint8_t* scalings)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            values[i] = uint8_t(bits.ReadBits(8));
            if (i > 0 && values[i] <= values[i - 1])
                throw BadFormat("film grain scaling points out of order"_sv);
            scalings[i] = uint8_t(bits.ReadBits(8));
        }
    }

    void ParseFilmGrainParams(BitReader& bits, const SequenceHeader& sequence, const RefSlotInfo slots[8],
                              FrameHeader& h)
    {
        FilmGrainParams& g = h.film_grain_params;
        g = FilmGrainParams();
        if (!sequence.film_grain_params_present || (!h.show_frame && !h.showable_frame))
            return;
        g.apply_grain = uint8_t(bits.ReadBit());
        if (!g.apply_grain)
        {
            g = FilmGrainParams();
            return;
        }
        g.grain_seed = bits.ReadBits(16);
        // Only an inter frame has this bit; the other types must send a full set.
        g.update_grain = h.frame_type == InterFrame ? uint8_t(bits.ReadBit()) : 1;
        if (!g.update_grain)
        {
            const uint32_t refIdx = bits.ReadBits(3);
            if (!slots[refIdx].RefValid)
                throw BadFormat("film grain of a frame that is not there"_sv);
            // The copy overwrites the whole record, so this frame's own seed is set aside and put
            // back.
            const uint32_t seed = g.grain_seed;
            g = slots[refIdx].SavedFilmGrainParams;
            g.grain_seed = seed;
            return;
        }
        g.num_y_points = bits.ReadBits(4);
        if (g.num_y_points > 14)
            throw BadFormat("too many film grain scaling points"_sv);
        ReadScalingPoints(bits, g.num_y_points, g.point_y_value, g.point_y_scaling);
        g.chroma_scaling_from_luma = sequence.mono_chrome ? 0 : uint8_t(bits.ReadBit());
        // In these cases the stream holds no chroma point counts, and reading them would shift
        // every later field.
        if (sequence.mono_chrome || g.chroma_scaling_from_luma ||
            (sequence.subsampling_x == 1 && sequence.subsampling_y == 1 && g.num_y_points == 0))
        {
            g.num_cb_points = 0;
            g.num_cr_points = 0;
        }
        else
        {
            g.num_cb_points = bits.ReadBits(4);
            if (g.num_cb_points > 10)
                throw BadFormat("too many film grain scaling points"_sv);
            ReadScalingPoints(bits, g.num_cb_points, g.point_cb_value, g.point_cb_scaling);
            g.num_cr_points = bits.ReadBits(4);
            if (g.num_cr_points > 10)
                throw BadFormat("too many film grain scaling points"_sv);
            ReadScalingPoints(bits, g.num_cr_points, g.point_cr_value, g.point_cr_scaling);
        }
        g.grain_scaling_minus_8 = bits.ReadBits(2);
        g.ar_coeff_lag = bits.ReadBits(2);
        // A lag of 3 gives 2 * 3 * 4 = 24 coefficients, a lag of 0 none. With luma points, chroma
        // has one more for the luma grain, here 25.
        const uint32_t numPosLuma = 2 * g.ar_coeff_lag * (g.ar_coeff_lag + 1);
        uint32_t numPosChroma = numPosLuma;
        if (g.num_y_points)
        {
            numPosChroma = numPosLuma + 1;
            for (uint32_t i = 0; i < numPosLuma; ++i)
                g.ar_coeffs_y_plus_128[i] = uint8_t(bits.ReadBits(8));
        }
        if (g.chroma_scaling_from_luma || g.num_cb_points)
            for (uint32_t i = 0; i < numPosChroma; ++i)
                g.ar_coeffs_cb_plus_128[i] = uint8_t(bits.ReadBits(8));
        if (g.chroma_scaling_from_luma || g.num_cr_points)
            for (uint32_t i = 0; i < numPosChroma; ++i)
                g.ar_coeffs_cr_plus_128[i] = uint8_t(bits.ReadBits(8));
        g.ar_coeff_shift_minus_6 = bits.ReadBits(2);
        g.grain_scale_shift = bits.ReadBits(2);
        // Without points these fields are not coded and stay 0.
        if (g.num_cb_points)
        {
            g.cb_mult = bits.ReadBits(8);
            g.cb_luma_mult = bits.ReadBits(8);
            g.cb_offset = bits.ReadBits(9);
        }
        if (g.num_cr_points)
        {
            g.cr_mult = bits.ReadBits(8);
            g.cr_luma_mult = bits.ReadBits(8);
            g.cr_offset = bits.ReadBits(9);
        }
        g.overlap_flag = uint8_t(bits.ReadBit());
        g.clip_to_restricted_range = uint8_t(bits.ReadBit());
    }
}
