/*
 * Turns 1024 spectral lines of a channel into 1024 samples, and samples back into lines. Both
 * directions rest on QuarterTransform, an unscaled DCT-IV computed through a complex FFT of half
 * its length with the tables ImdctSetup fills. RunFilterbank unfolds the result into a block of
 * 2048 values, windows it, adds the first half to the overlap of the previous frame and keeps the
 * second half for the next, so a channel's frames must come in order. FilterbankChannel carries
 * the window shape and the LTP history from frame to frame.
 */
#include "vyr/audio/aac/AACDecoder.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <xmmintrin.h>

namespace vyr::audio::aac
{
    namespace
    {
        inline __m128 Reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

        // p[0], p[-1], p[-2], p[-3].
        inline __m128 LoadBackwards(const float* p) noexcept { return Reversed(_mm_loadu_ps(p - 3)); }

        // One radix-2 butterfly on four points: v = b w; b = a - v; a = a + v.
        inline void Butterfly(__m128& ar, __m128& ai, __m128& br, __m128& bi, __m128 wr, __m128 wi) noexcept
        {
            // Both parts of v are formed before br is overwritten, and b is written before a,
            // because each step still needs the old values.
            const __m128 vr = _mm_sub_ps(_mm_mul_ps(br, wr), _mm_mul_ps(bi, wi));
            const __m128 vi = _mm_add_ps(_mm_mul_ps(br, wi), _mm_mul_ps(bi, wr));
            br = _mm_sub_ps(ar, vr);
            bi = _mm_sub_ps(ai, vi);
            ar = _mm_add_ps(ar, vr);
            ai = _mm_add_ps(ai, vi);
        }

        // x[from..to) times w[from..to), four at a time (the bounds are multiples of 4).
        inline void MultiplyForwards(float* x, const float* w, uint32_t from, uint32_t to) noexcept
        {
            for (uint32_t n = from; n < to; n += 4)
                _mm_storeu_ps(x + n, _mm_mul_ps(_mm_loadu_ps(x + n), _mm_loadu_ps(w + n)));
        }

        // x[at + n] times w[last - n] for n < count.
        inline void MultiplyBackwards(float* x, uint32_t at, const float* w, uint32_t last, uint32_t count) noexcept
        {
            // The load for n reads w[last - n - 3] to w[last - n], so last must be at least count
            // - 1. With last 1023 and count 1024 the final step, n = 1020, reads w[0] to w[3].
            for (uint32_t n = 0; n < count; n += 4)
                _mm_storeu_ps(x + at + n, _mm_mul_ps(_mm_loadu_ps(x + at + n), LoadBackwards(w + last - n)));
        }
    }

    // Fills the tables for a transform of n lines, n being a power of two. For n = 1024 the FFT
    // has half = 512 points and bits is 9.
    void ImdctSetup(uint32_t n, ImdctTables& out) noexcept
    {
        out.n = n;
        const uint32_t half = n / 2;
        uint32_t bits = 0;
        while ((1u << bits) < half)
            ++bits;
        for (uint32_t k = 0; k < half; ++k)
        {
            // The eighth comes from the DCT-IV angle: (2j + 1/2)(2k + 1/2) = 4jk + j + k + 1/4.
            // The FFT supplies 4jk, the twiddle before it j + 1/8 and the one after it k + 1/8, so
            // one table serves both.
            const double theta = (k + 0.125) * std::numbers::pi / n;
            out.twiddle[k] = Complex{float(std::cos(theta)), float(-std::sin(theta))};
            // Mirrors the low bits of k: with 9 bits, 1 becomes 256 and 3 becomes 384.
            uint32_t r = 0;
            for (uint32_t b = 0; b < bits; ++b)
                r |= ((k >> b) & 1u) << (bits - 1 - b);
            out.reverse[k] = uint16_t(r);
        }
        for (uint32_t k = 0; k < n / 4; ++k)
        {
            // Half a turn of roots is enough, since the subtraction in each butterfly covers the
            // other half.
            const double phi = 2.0 * std::numbers::pi * k / half;
            out.fft[k] = Complex{float(std::cos(phi)), float(-std::sin(phi))};
        }
        // Each stage gets its roots side by side so that four load at once. The stages follow one
        // another from span 4, so a stage starts at 4 + 8 + ... + span / 2 = span - 4; span 16
        // starts at 12. For half = 512, span 4 picks every 64th root.
        for (uint32_t span = 4; span < half; span *= 2)
            for (uint32_t j = 0; j < span; ++j)
            {
                out.stageRe[span - 4 + j] = out.fft[j * (half / (2 * span))].re;
                out.stageIm[span - 4 + j] = out.fft[j * (half / (2 * span))].im;
            }
    }

    // Computes output[k] as the sum over j of input[j] cos(pi / n (j + 1/2)(k + 1/2)), unscaled;
    // applied twice it gives n / 2 times the input. n must be a power of two from 32 to 1024,
    // because the loops take four points of a quarter FFT at a time and pr and pi hold 512.
    // scratch needs n / 2 elements and must not overlap output.
    void QuarterTransform(const ImdctTables& setup, const float* input, float* output, Complex* scratch) noexcept
    {
        const uint32_t n = setup.n;
        const uint32_t half = n / 2;
        // The scratch holds the real parts, then the imaginary parts, so that butterflies run
        // four at a time.
        float* zr = reinterpret_cast<float*>(scratch);
        float* zi = zr + half;
        const float* twiddle = reinterpret_cast<const float*>(setup.twiddle);
        // The pre-twiddled values in their own order first (p[k] goes to z[rev(k)]).
        alignas(16) float pr[512];
        alignas(16) float pi[512];
        for (uint32_t k = 0; k < half; k += 4)
        {
            // input[2k + 2i] and input[n - 1 - 2k - 2i], i < 4.
            const __m128 front0 = _mm_loadu_ps(input + 2 * k), front1 = _mm_loadu_ps(input + 2 * k + 4);
            const __m128 back0 = _mm_loadu_ps(input + n - 8 - 2 * k), back1 = _mm_loadu_ps(input + n - 4 - 2 * k);
            // Values from the front become real parts and values from the back imaginary parts:
            // for n = 1024, p[0] is made of input[0] and input[1023], p[1] of input[2] and
            // input[1021].
            const __m128 a = _mm_shuffle_ps(front0, front1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 b = Reversed(_mm_shuffle_ps(back0, back1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128 w01 = _mm_loadu_ps(twiddle + 2 * k), w23 = _mm_loadu_ps(twiddle + 2 * k + 4);
            const __m128 wr = _mm_shuffle_ps(w01, w23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 wi = _mm_shuffle_ps(w01, w23, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_store_ps(pr + k, _mm_sub_ps(_mm_mul_ps(a, wr), _mm_mul_ps(b, wi)));
            _mm_store_ps(pi + k, _mm_add_ps(_mm_mul_ps(a, wi), _mm_mul_ps(b, wr)));
        }
        // The first two stages have the twiddles 1 and -i: sums, differences and swaps only. The
        // four points of the group at z[4q] are p[r], p[r + half/2], p[r + half/4] and
        // p[r + 3 half/4] with r = rev(4q), so the groups of four consecutive r run side by side,
        // and a transpose gives each its four points to store at z[4q].
        const uint32_t quarter = half / 4;
        for (uint32_t r = 0; r < quarter; r += 4)
        {
            const __m128 z0r = _mm_load_ps(pr + r), z0i = _mm_load_ps(pi + r);
            const __m128 z1r = _mm_load_ps(pr + r + 2 * quarter), z1i = _mm_load_ps(pi + r + 2 * quarter);
            const __m128 z2r = _mm_load_ps(pr + r + quarter), z2i = _mm_load_ps(pi + r + quarter);
            const __m128 z3r = _mm_load_ps(pr + r + 3 * quarter), z3i = _mm_load_ps(pi + r + 3 * quarter);
            const __m128 r0 = _mm_add_ps(z0r, z1r), i0 = _mm_add_ps(z0i, z1i);
            const __m128 r1 = _mm_sub_ps(z0r, z1r), i1 = _mm_sub_ps(z0i, z1i);
            const __m128 r2 = _mm_add_ps(z2r, z3r), i2 = _mm_add_ps(z2i, z3i);
            const __m128 r3 = _mm_sub_ps(z2r, z3r), i3 = _mm_sub_ps(z2i, z3i);
            __m128 o0r = _mm_add_ps(r0, r2), o0i = _mm_add_ps(i0, i2);
            __m128 o2r = _mm_sub_ps(r0, r2), o2i = _mm_sub_ps(i0, i2);
            // The fourth point times -i.
            __m128 o1r = _mm_add_ps(r1, i3), o1i = _mm_sub_ps(i1, r3);
            __m128 o3r = _mm_sub_ps(r1, i3), o3i = _mm_add_ps(i1, r3);
            _MM_TRANSPOSE4_PS(o0r, o1r, o2r, o3r);
            _MM_TRANSPOSE4_PS(o0i, o1i, o2i, o3i);
            // rev(4 (r + i)) is the group of r + i (its two low bits are zero).
            const uint32_t q0 = setup.reverse[4 * r], q1 = setup.reverse[4 * r + 4];
            const uint32_t q2 = setup.reverse[4 * r + 8], q3 = setup.reverse[4 * r + 12];
            // With half = 512, r = 1 has reverse[4] = 64, so its group is stored from z[256] on,
            // just where rev(1) = 256 puts p[1].
            _mm_storeu_ps(zr + 4 * q0, o0r), _mm_storeu_ps(zi + 4 * q0, o0i);
            _mm_storeu_ps(zr + 4 * q1, o1r), _mm_storeu_ps(zi + 4 * q1, o1i);
            _mm_storeu_ps(zr + 4 * q2, o2r), _mm_storeu_ps(zi + 4 * q2, o2i);
            _mm_storeu_ps(zr + 4 * q3, o3r), _mm_storeu_ps(zi + 4 * q3, o3i);
        }
        // The remaining stages, two at a time where two remain: the butterflies of stage span
        // and of stage 2 span over one block of 4 span points, the same operations in the same
        // order as one stage after the other.
        uint32_t span = 4;
        // For half = 512 the pairs are spans 4 and 8, 16 and 32, 64 and 128, which leaves 256 to
        // the loop below. For half = 64 the pairs 4 and 8, 16 and 32 finish the FFT.
        for (; 2 * span < half; span *= 4)
        {
            const float* tr = setup.stageRe + span - 4;
            const float* ti = setup.stageIm + span - 4;
            const float* ur = setup.stageRe + 2 * span - 4;
            const float* ui = setup.stageIm + 2 * span - 4;
            for (uint32_t start = 0; start < half; start += 4 * span)
            {
                float* ar = zr + start;
                float* ai = zi + start;
                for (uint32_t j = 0; j < span; j += 4)
                {
                    const __m128 wr = _mm_loadu_ps(tr + j), wi = _mm_loadu_ps(ti + j);
                    __m128 a0r = _mm_loadu_ps(ar + j), a0i = _mm_loadu_ps(ai + j);
                    __m128 a1r = _mm_loadu_ps(ar + span + j), a1i = _mm_loadu_ps(ai + span + j);
                    __m128 a2r = _mm_loadu_ps(ar + 2 * span + j), a2i = _mm_loadu_ps(ai + 2 * span + j);
                    __m128 a3r = _mm_loadu_ps(ar + 3 * span + j), a3i = _mm_loadu_ps(ai + 3 * span + j);
                    Butterfly(a0r, a0i, a1r, a1i, wr, wi);
                    Butterfly(a2r, a2i, a3r, a3i, wr, wi);
                    // In stage 2 span the first half of the block is a0 followed by a1, so a0 with
                    // a2 takes the roots from j on, and a1 with a3 those from span + j on. Both
                    // use results of the two butterflies above.
                    Butterfly(a0r, a0i, a2r, a2i, _mm_loadu_ps(ur + j), _mm_loadu_ps(ui + j));
                    Butterfly(a1r, a1i, a3r, a3i, _mm_loadu_ps(ur + span + j), _mm_loadu_ps(ui + span + j));
                    _mm_storeu_ps(ar + j, a0r), _mm_storeu_ps(ai + j, a0i);
                    _mm_storeu_ps(ar + span + j, a1r), _mm_storeu_ps(ai + span + j, a1i);
                    _mm_storeu_ps(ar + 2 * span + j, a2r), _mm_storeu_ps(ai + 2 * span + j, a2i);
                    _mm_storeu_ps(ar + 3 * span + j, a3r), _mm_storeu_ps(ai + 3 * span + j, a3i);
                }
            }
        }
        // Runs at most once, when an odd number of stages follows the first two.
        for (; span < half; span *= 2)
        {
            const float* tr = setup.stageRe + span - 4;
            const float* ti = setup.stageIm + span - 4;
            for (uint32_t start = 0; start < half; start += 2 * span)
            {
                float* lr = zr + start;
                float* li = zi + start;
                float* hr = lr + span;
                float* hi = li + span;
                for (uint32_t j = 0; j < span; j += 4)
                {
                    __m128 ar = _mm_loadu_ps(lr + j), ai = _mm_loadu_ps(li + j);
                    __m128 br = _mm_loadu_ps(hr + j), bi = _mm_loadu_ps(hi + j);
                    Butterfly(ar, ai, br, bi, _mm_loadu_ps(tr + j), _mm_loadu_ps(ti + j));
                    _mm_storeu_ps(lr + j, ar), _mm_storeu_ps(li + j, ai);
                    _mm_storeu_ps(hr + j, br), _mm_storeu_ps(hi + j, bi);
                }
            }
        }
        // Post-twiddle four values of the lower quarter (a) with the four mirrored ones of the
        // upper quarter (b): their outputs interleave, a's real parts with b's imaginary parts
        // at the front and the other way round at the back.
        const __m128 negate = _mm_set1_ps(-0.0f);
        // Point k yields output[2k] and output[n - 1 - 2k], one at each end, so mirrored groups
        // are finished together. For half = 512, k = 0 goes with m = 508 and fills output[0] to
        // output[7] and output[1016] to output[1023].
        for (uint32_t k = 0; k < half / 2; k += 4)
        {
            const uint32_t m = half - 4 - k;
            const __m128 a01 = _mm_loadu_ps(twiddle + 2 * k), a23 = _mm_loadu_ps(twiddle + 2 * k + 4);
            const __m128 b01 = _mm_loadu_ps(twiddle + 2 * m), b23 = _mm_loadu_ps(twiddle + 2 * m + 4);
            const __m128 awr = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 awi = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 bwr = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 bwi = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 acr = _mm_loadu_ps(zr + k), aci = _mm_loadu_ps(zi + k);
            const __m128 bcr = _mm_loadu_ps(zr + m), bci = _mm_loadu_ps(zi + m);
            const __m128 avr = _mm_sub_ps(_mm_mul_ps(acr, awr), _mm_mul_ps(aci, awi));
            // The exclusive or with -0.0 flips just the sign bit, which negates the imaginary
            // part.
            const __m128 avi = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(acr, awi), _mm_mul_ps(aci, awr)), negate);
            const __m128 bvr = _mm_sub_ps(_mm_mul_ps(bcr, bwr), _mm_mul_ps(bci, bwi));
            const __m128 bvi = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(bcr, bwi), _mm_mul_ps(bci, bwr)), negate);
            // output[2k + 2i] = a's real i, output[2k + 2i + 1] = -(b's imaginary 3 - i).
            const __m128 bviReversed = Reversed(bvi);
            _mm_storeu_ps(output + 2 * k, _mm_unpacklo_ps(avr, bviReversed));
            _mm_storeu_ps(output + 2 * k + 4, _mm_unpackhi_ps(avr, bviReversed));
            // output[2m + 2i] = b's real i, output[2m + 2i + 1] = -(a's imaginary 3 - i).
            const __m128 aviReversed = Reversed(avi);
            _mm_storeu_ps(output + 2 * m, _mm_unpacklo_ps(bvr, aviReversed));
            _mm_storeu_ps(output + 2 * m + 4, _mm_unpackhi_ps(bvr, aviReversed));
        }
    }

    // Windows a long block of 2048 values in place; rising picks the shape for the first half,
    // falling that for the second. The tables hold the rising slope, so the falling side reads
    // them backwards. EightShort passes through unchanged, because RunFilterbank windows short
    // blocks while adding them up.
    void WindowBlock(const SharedTables& tables, uint32_t sequence, uint32_t rising, uint32_t falling,
                     float* x) noexcept
    {
        const float* lp = tables.longWindow[rising];
        const float* lc = tables.longWindow[falling];
        const float* sp = tables.shortWindow[rising];
        const float* sc = tables.shortWindow[falling];
        switch (sequence)
        {
        case OnlyLong:
            MultiplyForwards(x, lp, 0, 1024);
            MultiplyBackwards(x, 1024, lc, 1023, 1024);
            break;
        case LongStart:
            MultiplyForwards(x, lp, 0, 1024);
            // Values 1024 to 1471 stay as they are, 1472 to 1599 fall with the short window and
            // the last 448 are cleared. The fall lies where the first short block of a following
            // EightShort frame rises: 1024 + 448 = 1472.
            MultiplyBackwards(x, 1472, sc, 127, 128);
            std::memset(x + 1600, 0, 448 * sizeof(float));
            break;
        case LongStop:
            // The mirror image of LongStart: 448 cleared values, a short rise over 448 to 575, and
            // 576 to 1023 unchanged.
            std::memset(x, 0, 448 * sizeof(float));
            for (uint32_t n = 0; n < 128; n += 4)
                _mm_storeu_ps(x + 448 + n, _mm_mul_ps(_mm_loadu_ps(x + 448 + n), _mm_loadu_ps(sp + n)));
            MultiplyBackwards(x, 1024, lc, 1023, 1024);
            break;
        default:
            break;
        }
    }

    // previousShape is the shape the channel's last frame used: this block must rise with the
    // shape the last one fell with, or the aliasing of the two halves does not cancel. overlap is
    // read and then replaced, and must be a separate array from output.
    void RunFilterbank(const SharedTables& tables, const IcsInfo& ics, uint32_t previousShape, const float* spectrum,
                       float* overlap, float* output) noexcept
    {
        alignas(32) float x[2048];
        alignas(32) float u[1024];
        alignas(16) Complex scratch[512];
        if (ics.windowSequence != EightShort)
        {
            QuarterTransform(tables.imdct1024, spectrum, u, scratch);
            // -u times the scale is u times the negated scale, exactly.
            const __m128 scale = _mm_set1_ps(1.0f / 1024.0f);
            const __m128 negated = _mm_set1_ps(-1.0f / 1024.0f);
            // Unfolds 1024 values to 2048: the upper half of u, then all of u backwards and
            // negated, then its lower half negated. So x[1023 - n] = -x[n] in the first half and
            // x[2047 - n] = x[1024 + n] in the second, the aliasing that adding neighbouring
            // frames removes.
            for (uint32_t n = 0; n < 512; n += 4)
                _mm_store_ps(x + n, _mm_mul_ps(_mm_load_ps(u + 512 + n), scale));
            for (uint32_t m = 0; m < 1024; m += 4)
                _mm_store_ps(x + 512 + m, _mm_mul_ps(LoadBackwards(u + 1023 - m), negated));
            for (uint32_t m = 0; m < 512; m += 4)
                _mm_store_ps(x + 1536 + m, _mm_mul_ps(_mm_load_ps(u + m), negated));
            WindowBlock(tables, ics.windowSequence, previousShape, ics.windowShape, x);
        }
        else
        {
            // The short blocks are added into x, and they never reach 0 to 447 or 1600 to 2047, so
            // all of it must start at zero.
            std::memset(x, 0, sizeof x);
            const float* f = tables.shortWindow[ics.windowShape];
            constexpr float scale = 1.0f / 128.0f;
            for (uint32_t w = 0; w < 8; ++w)
            {
                QuarterTransform(tables.imdct128, spectrum + 128 * w, u, scratch);
                // Block 0 alone meets the previous frame and rises with its shape; the others meet
                // a block of this frame.
                const float* r = tables.shortWindow[w == 0 ? previousShape : ics.windowShape];
                // Blocks of 256 values start 128 apart, so neighbours overlap by half. Block 7
                // starts at 448 + 896 = 1344 and ends just before 1600.
                float* b = x + 448 + 128 * w;
                // The same unfolding as for a long block, with 128 values for 1024 and the window
                // applied in the same step. The falling half runs from f[127] at n = 128 down to
                // f[0] at n = 255.
                for (uint32_t n = 0; n < 64; ++n)
                    b[n] += u[64 + n] * scale * r[n];
                for (uint32_t n = 64; n < 128; ++n)
                    b[n] -= u[191 - n] * scale * r[n];
                for (uint32_t n = 128; n < 192; ++n)
                    b[n] -= u[191 - n] * scale * f[255 - n];
                for (uint32_t n = 192; n < 256; ++n)
                    b[n] -= u[n - 192] * scale * f[255 - n];
            }
        }
        for (uint32_t n = 0; n < 1024; n += 4)
        {
            // The old overlap goes into the output before the second half of this block takes its
            // place.
            _mm_storeu_ps(output + n, _mm_add_ps(_mm_loadu_ps(overlap + n), _mm_load_ps(x + n)));
            _mm_storeu_ps(overlap + n, _mm_load_ps(x + 1024 + n));
        }
    }

    void FilterbankChannel(const Decoder& decoder, ChannelState& state, const ChannelStream& stream,
                           float* output) noexcept
    {
        RunFilterbank(*decoder.tables, stream.ics, state.previousShape, stream.spectrum, state.overlap, output);
        // Stored after the call above, which still needs the shape of the frame before.
        state.previousShape = stream.ics.windowShape;
        if (state.ltpHistory.Count() == 3072)
        {
            // The history holds the previous output, this output and the new overlap, 1024 values
            // each. The middle part moves down before it is overwritten, and overlap is copied
            // after RunFilterbank has renewed it.
            float* h = state.ltpHistory.Data();
            std::memmove(h, h + 1024, 1024 * sizeof(float));
            std::memcpy(h + 1024, output, 1024 * sizeof(float));
            std::memcpy(h + 2048, state.overlap, 1024 * sizeof(float));
        }
    }

    // Turns 2048 samples into 1024 lines. No window is applied here; x is taken as it comes.
    void ForwardMdct(const SharedTables& tables, const float* x, float* lines) noexcept
    {
        alignas(32) float u[1024];
        alignas(16) Complex scratch[512];
        for (uint32_t n = 0; n < 512; ++n)
        {
            // Folds the block in the pattern that RunFilterbank unfolds: u[0] = -x[1535] - x[1536]
            // and u[512] = x[0] - x[1023].
            u[n] = -x[1535 - n] - x[1536 + n];
            u[512 + n] = x[n] - x[1023 - n];
        }
        QuarterTransform(tables.imdct1024, u, lines, scratch);
        // The 2 matches the scale of the long blocks in RunFilterbank: two transforms multiply by
        // 1024 / 2 = 512, and 512 x 2 / 1024 = 1, so without windows the folded samples come back
        // at their own level.
        for (uint32_t k = 0; k < 1024; ++k)
            lines[k] *= 2.0f;
    }
}
