/*
 * Turns one frame of a channel's samples into twice as many: a 32-band analysis bank splits the
 * input into complex slots, high bands are generated and adjusted if the frame has data for them,
 * and a 64-band synthesis bank joins both. SynthesizeSbrChannel drives this, calling Analyse and
 * Synthesise once a slot; each of these picks SSE or AVX products over the same transposed tables.
 * Filter buffers, late low slots, high slots past the frame's end and the band limits pass from
 * frame to frame in SbrChannelState. That state needs ResetSbrChannelState before its first frame,
 * and frames must come in stream order.
 */
#include "vyr/audio/aac/Sbr.h"
#include "vyr/audio/aac/SbrData.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace vyr::audio::aac
{
    namespace
    {
        // The bank matrices transposed, so that each input value scales one contiguous row of
        // the outputs and the products run four outputs at a time without horizontal sums, and
        // the analysis window's even coefficients in a row of their own.
        struct QmfVectorTables
        {
            // [n][k]: analysisCos[k][n], analysisSin[k][n].
            alignas(16) float analysisCos[64][32];
            alignas(16) float analysisSin[64][32];
            // [k][n] for n < 64: synthesisCos[n][k], synthesisSin[n][k]; rows 64 to 127 follow
            // from these.
            alignas(16) float synthesisCos[64][64];
            alignas(16) float synthesisSin[64][64];
            // c[2 i].
            alignas(16) float analysisWindow[320];
        };

        // The transposition runs on the first call only, in the initialiser of a local static,
        // which C++ runs once even if several threads arrive together. Later calls do not look at
        // the argument, so it has to be the same set of tables each time.
        const QmfVectorTables& GetQmfVectorTables(const SbrStaticTables& tables)
        {
            static QmfVectorTables vector;
            static const bool built = [&] {
                for (int k = 0; k < 32; ++k)
                    for (int n = 0; n < 64; ++n)
                    {
                        vector.analysisCos[n][k] = tables.analysisCos[k][n];
                        vector.analysisSin[n][k] = tables.analysisSin[k][n];
                    }
                for (int n = 0; n < 64; ++n)
                    for (int k = 0; k < 64; ++k)
                    {
                        vector.synthesisCos[k][n] = tables.synthesisCos[n][k];
                        vector.synthesisSin[k][n] = tables.synthesisSin[n][k];
                    }
                // Entry i holds coefficient 2 i, so the last one, 319, holds coefficient 638.
                // Packed like this, four of them load with one instruction.
                for (int i = 0; i < 320; ++i)
                    vector.analysisWindow[i] = SbrQmfWindow[2 * i];
                return true;
            }();
            (void)built;
            return vector;
        }

        // The Avx routines are compiled for AVX through their target attribute, whatever the rest
        // of the build assumes, so they may be called only where this returns true; elsewhere they
        // would stop on an illegal instruction.
        bool ProcessorHasAvx() noexcept
        {
            static const bool has = __builtin_cpu_supports("avx");
            return has;
        }

        // The analysis products X[k] = sum over n of u[n] (cos + i sin)[k][n], sixteen outputs at a
        // time with their sums in registers.
        void AnalysisProducts(const QmfVectorTables& tables, const float* u, SbrQmfSlot32& slot)
        {
            // Eight sums, the broadcast input and the temporaries fit the sixteen SSE registers of
            // x86-64, while all 32 bands at once would need sixteen registers for the sums alone.
            // Hence two passes over u, for bands 0 to 15 and 16 to 31.
            for (int half = 0; half < 32; half += 16)
            {
                __m128 re0 = _mm_setzero_ps(), re1 = re0, re2 = re0, re3 = re0;
                __m128 im0 = re0, im1 = re0, im2 = re0, im3 = re0;
                for (int n = 0; n < 64; ++n)
                {
                    const __m128 value = _mm_set1_ps(u[n]);
                    // A row is 128 bytes and half moves the pointer by 64, so these addresses keep
                    // the 16-byte alignment that _mm_load_ps demands.
                    const float* cosRow = tables.analysisCos[n] + half;
                    const float* sinRow = tables.analysisSin[n] + half;
                    re0 = _mm_add_ps(re0, _mm_mul_ps(value, _mm_load_ps(cosRow)));
                    re1 = _mm_add_ps(re1, _mm_mul_ps(value, _mm_load_ps(cosRow + 4)));
                    re2 = _mm_add_ps(re2, _mm_mul_ps(value, _mm_load_ps(cosRow + 8)));
                    re3 = _mm_add_ps(re3, _mm_mul_ps(value, _mm_load_ps(cosRow + 12)));
                    im0 = _mm_add_ps(im0, _mm_mul_ps(value, _mm_load_ps(sinRow)));
                    im1 = _mm_add_ps(im1, _mm_mul_ps(value, _mm_load_ps(sinRow + 4)));
                    im2 = _mm_add_ps(im2, _mm_mul_ps(value, _mm_load_ps(sinRow + 8)));
                    im3 = _mm_add_ps(im3, _mm_mul_ps(value, _mm_load_ps(sinRow + 12)));
                }
                _mm_storeu_ps(slot.re + half, re0);
                _mm_storeu_ps(slot.re + half + 4, re1);
                _mm_storeu_ps(slot.re + half + 8, re2);
                _mm_storeu_ps(slot.re + half + 12, re3);
                _mm_storeu_ps(slot.im + half, im0);
                _mm_storeu_ps(slot.im + half + 4, im1);
                _mm_storeu_ps(slot.im + half + 8, im2);
                _mm_storeu_ps(slot.im + half + 12, im3);
            }
        }

        // The same sums, one band's in each lane as there, eight lanes a register.
        __attribute__((target("avx"))) void AnalysisProductsAvx(const QmfVectorTables& tables, const float* u,
                                                                 SbrQmfSlot32& slot)
        {
            // Eight registers of eight lanes hold the real and imaginary sums of all 32 bands, so
            // one pass over u is enough.
            __m256 re0 = _mm256_setzero_ps(), re1 = re0, re2 = re0, re3 = re0;
            __m256 im0 = re0, im1 = re0, im2 = re0, im3 = re0;
            for (int n = 0; n < 64; ++n)
            {
                const __m256 value = _mm256_set1_ps(u[n]);
                const float* cosRow = tables.analysisCos[n];
                const float* sinRow = tables.analysisSin[n];
                // The tables are aligned to 16 bytes only, so the 32-byte loads have to be the
                // unaligned kind.
                re0 = _mm256_add_ps(re0, _mm256_mul_ps(value, _mm256_loadu_ps(cosRow)));
                re1 = _mm256_add_ps(re1, _mm256_mul_ps(value, _mm256_loadu_ps(cosRow + 8)));
                re2 = _mm256_add_ps(re2, _mm256_mul_ps(value, _mm256_loadu_ps(cosRow + 16)));
                re3 = _mm256_add_ps(re3, _mm256_mul_ps(value, _mm256_loadu_ps(cosRow + 24)));
                im0 = _mm256_add_ps(im0, _mm256_mul_ps(value, _mm256_loadu_ps(sinRow)));
                im1 = _mm256_add_ps(im1, _mm256_mul_ps(value, _mm256_loadu_ps(sinRow + 8)));
                im2 = _mm256_add_ps(im2, _mm256_mul_ps(value, _mm256_loadu_ps(sinRow + 16)));
                im3 = _mm256_add_ps(im3, _mm256_mul_ps(value, _mm256_loadu_ps(sinRow + 24)));
            }
            _mm256_storeu_ps(slot.re, re0);
            _mm256_storeu_ps(slot.re + 8, re1);
            _mm256_storeu_ps(slot.re + 16, re2);
            _mm256_storeu_ps(slot.re + 24, re3);
            _mm256_storeu_ps(slot.im, im0);
            _mm256_storeu_ps(slot.im + 8, im1);
            _mm256_storeu_ps(slot.im + 16, im2);
            _mm256_storeu_ps(slot.im + 24, im3);
            // Clears the upper register halves, so that SSE code running afterwards does not pay
            // for the switch from AVX.
            _mm256_zeroupper();
        }

        // x: the slot's buffer, whose first 32 values are this slot's (the buffer moved up by 32
        // is the caller's doing).
        void Analyse(const QmfVectorTables& tables, float* x, const float* input, SbrQmfSlot32& slot)
        {
            // The input reversed four at a time, in the same quarters the window loads read.
            for (int i = 0; i < 32; i += 4)
            {
                // input[i] ends up at x[31 - i]: for i = 0 the four lanes are turned round and
                // stored at x + 28, so x[31] is input[0] and x[28] is input[3]. The newest sample
                // is therefore x[0], and samples get older with rising index, on into those of
                // earlier slots.
                const __m128 in = _mm_loadu_ps(input + i);
                _mm_storeu_ps(x + 28 - i, _mm_shuffle_ps(in, in, _MM_SHUFFLE(0, 1, 2, 3)));
            }
            const float* c = tables.analysisWindow;
            alignas(16) float u[64];
            // Folds 320 windowed values into 64: u[3], for example, sums the products at 3, 67,
            // 131, 195 and 259. x must have 320 readable values, of which 288 come from earlier
            // slots.
            for (int n = 0; n < 64; n += 4)
            {
                __m128 sum = _mm_setzero_ps();
                for (int j = 0; j < 5; ++j)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(x + n + 64 * j), _mm_load_ps(c + n + 64 * j)));
                _mm_store_ps(u + n, sum);
            }
            if (ProcessorHasAvx())
                AnalysisProductsAvx(tables, u, slot);
            else
                AnalysisProducts(tables, u, slot);
        }

        // Rows n to n + 3 of v, a - b, and rows 127 - n down to 124 - n, -a - b.
        inline void StoreSynthesisRows(float* v, int n, __m128 a, __m128 b)
        {
            _mm_storeu_ps(v + n, _mm_sub_ps(a, b));
            // The mirrored lanes belong to falling row numbers while memory rises, so they are
            // reversed before the store: with n = 0, lane 0 goes to v[127] and lane 3 to v[124].
            const __m128 mirrored = _mm_sub_ps(_mm_sub_ps(_mm_setzero_ps(), a), b);
            _mm_storeu_ps(v + 124 - n, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(0, 1, 2, 3)));
        }

        // v[n] = a - b and v[127 - n] = -a - b for n < 64, a and b the sums over the first bands
        // inputs of re[k] cos[k][n] and im[k] sin[k][n]: sixteen rows at a time, their sums in
        // registers.
        void SynthesisProducts(const QmfVectorTables& tables, const float* re, const float* im, int bands, float* v)
        {
            // Each pass fills v from both ends: the one at 16 writes v[16] to v[31] and, mirrored,
            // v[96] to v[111]. Together the four passes write all 128 values, so nothing of v's
            // first 128 needs clearing beforehand.
            for (int quarter = 0; quarter < 64; quarter += 16)
            {
                __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
                __m128 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
                // Entries of re and im from bands on are never read, so the caller may leave them
                // unset.
                for (int k = 0; k < bands; ++k)
                {
                    const __m128 x = _mm_set1_ps(re[k]);
                    const __m128 y = _mm_set1_ps(im[k]);
                    const float* cosRow = tables.synthesisCos[k] + quarter;
                    const float* sinRow = tables.synthesisSin[k] + quarter;
                    a0 = _mm_add_ps(a0, _mm_mul_ps(x, _mm_load_ps(cosRow)));
                    a1 = _mm_add_ps(a1, _mm_mul_ps(x, _mm_load_ps(cosRow + 4)));
                    a2 = _mm_add_ps(a2, _mm_mul_ps(x, _mm_load_ps(cosRow + 8)));
                    a3 = _mm_add_ps(a3, _mm_mul_ps(x, _mm_load_ps(cosRow + 12)));
                    b0 = _mm_add_ps(b0, _mm_mul_ps(y, _mm_load_ps(sinRow)));
                    b1 = _mm_add_ps(b1, _mm_mul_ps(y, _mm_load_ps(sinRow + 4)));
                    b2 = _mm_add_ps(b2, _mm_mul_ps(y, _mm_load_ps(sinRow + 8)));
                    b3 = _mm_add_ps(b3, _mm_mul_ps(y, _mm_load_ps(sinRow + 12)));
                }
                StoreSynthesisRows(v, quarter, a0, b0);
                StoreSynthesisRows(v, quarter + 4, a1, b1);
                StoreSynthesisRows(v, quarter + 8, a2, b2);
                StoreSynthesisRows(v, quarter + 12, a3, b3);
            }
        }

        // The same sums, one row's in each lane as there, eight lanes a register.
        __attribute__((target("avx"))) void SynthesisProductsAvx(const QmfVectorTables& tables, const float* re,
                                                                  const float* im, int bands, float* v)
        {
            // Twice the lanes halve the passes: rows 0 to 31 with their mirror images, then 32 to
            // 63 with theirs.
            for (int half = 0; half < 64; half += 32)
            {
                __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
                __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
                for (int k = 0; k < bands; ++k)
                {
                    const __m256 x = _mm256_set1_ps(re[k]);
                    const __m256 y = _mm256_set1_ps(im[k]);
                    const float* cosRow = tables.synthesisCos[k] + half;
                    const float* sinRow = tables.synthesisSin[k] + half;
                    a0 = _mm256_add_ps(a0, _mm256_mul_ps(x, _mm256_loadu_ps(cosRow)));
                    a1 = _mm256_add_ps(a1, _mm256_mul_ps(x, _mm256_loadu_ps(cosRow + 8)));
                    a2 = _mm256_add_ps(a2, _mm256_mul_ps(x, _mm256_loadu_ps(cosRow + 16)));
                    a3 = _mm256_add_ps(a3, _mm256_mul_ps(x, _mm256_loadu_ps(cosRow + 24)));
                    b0 = _mm256_add_ps(b0, _mm256_mul_ps(y, _mm256_loadu_ps(sinRow)));
                    b1 = _mm256_add_ps(b1, _mm256_mul_ps(y, _mm256_loadu_ps(sinRow + 8)));
                    b2 = _mm256_add_ps(b2, _mm256_mul_ps(y, _mm256_loadu_ps(sinRow + 16)));
                    b3 = _mm256_add_ps(b3, _mm256_mul_ps(y, _mm256_loadu_ps(sinRow + 24)));
                }
                // The sums go through memory because StoreSynthesisRows takes four lanes at a
                // time. They have to be stored before _mm256_zeroupper, which wipes the upper half
                // of every register.
                alignas(32) float a[32], b[32];
                _mm256_store_ps(a, a0), _mm256_store_ps(a + 8, a1), _mm256_store_ps(a + 16, a2);
                _mm256_store_ps(a + 24, a3);
                _mm256_store_ps(b, b0), _mm256_store_ps(b + 8, b1), _mm256_store_ps(b + 16, b2);
                _mm256_store_ps(b + 24, b3);
                _mm256_zeroupper();
                for (int i = 0; i < 32; i += 4)
                    StoreSynthesisRows(v, half + i, _mm_load_ps(a + i), _mm_load_ps(b + i));
            }
        }

        // bands: the inputs from band bands on are zero and are left out. v: the slot's buffer,
        // whose first 128 values are this slot's (as with the analysis).
        void Synthesise(const QmfVectorTables& tables, float* v, const float* re, const float* im, int bands,
                        float* output)
        {
            // Row 127 - n of the matrices is row n with the cosines negated (its angle is minus
            // row n's, less pi), so each pair of values takes one pair of products.
            if (ProcessorHasAvx())
                SynthesisProductsAvx(tables, re, im, bands, v);
            else
                SynthesisProducts(tables, re, im, bands, v);
            // All 640 coefficients are used here, where the analysis takes every second one.
            const float* c = SbrQmfWindow;
            // Each output is a sum of ten products, two for each i: v[256 i + j] is row j of the
            // slot 2 i back, and v[256 i + 192 + j] is row 64 + j of the slot 2 i + 1 back. The
            // last index read is 1024 + 192 + 63 = 1279, so v must hold ten slots of 128 values.
            for (int j = 0; j < 64; j += 4)
            {
                __m128 sum = _mm_setzero_ps();
                for (int i = 0; i < 5; ++i)
                {
                    const __m128 p = _mm_mul_ps(_mm_loadu_ps(v + 256 * i + j), _mm_loadu_ps(c + 128 * i + j));
                    const __m128 q = _mm_mul_ps(_mm_loadu_ps(v + 256 * i + 192 + j), _mm_loadu_ps(c + 128 * i + 64 + j));
                    sum = _mm_add_ps(sum, _mm_add_ps(p, q));
                }
                _mm_storeu_ps(output + j, sum);
            }
        }
    }

    // Leaves the state as if a frame without data had just ended in silence: an end slot of 32
    // means no overlap to play, and previousKx 32 with previousM 0 means low bands only. Clearing
    // by memset requires the state to remain a plain type, without members that need a
    // constructor.
    void ResetSbrChannelState(SbrChannelState& state)
    {
        std::memset(&state, 0, sizeof state);
        state.previousEndSlot = 32;
        state.previousKx = 32;
    }

    // input holds 32 samples a slot and output receives 64. If any of element, frame and levels is
    // null the channel is only upsampled: its 32 low bands pass and those above stay empty, apart
    // from high slots still due from the frame before. The result is the number of high bands in
    // this frame, 0 without data.
    uint32_t SynthesizeSbrChannel(SbrChannelState& state, const SbrElementState* element,
                                  const SbrChannelFrame* frame, const SbrChannelLevels* levels, const float* input,
                                  float* output, SbrWorkspace& workspace)
    {
        const QmfVectorTables& tables = GetQmfVectorTables(GetSbrStaticTables());

        // Slots kept from the frame before come first; this frame's go in from index 8 on.
        std::memcpy(workspace.low, state.lowHistory, sizeof state.lowHistory);
        // Slot t's buffer starts 32 values before slot t - 1's.
        float* x = workspace.analysisRun + 32 * SbrQmfSlots;
        // The run is filled from its far end downwards, so old values never have to be moved
        // between slots. After the last slot x is back at the start of analysisRun, and what is
        // saved from there is the newest history.
        std::memcpy(x, state.analysisBuffer, sizeof state.analysisBuffer);
        for (int t = 0; t < SbrQmfSlots; ++t)
        {
            x -= 32;
            Analyse(tables, x, input + 32 * t, workspace.low[t + 8]);
        }
        std::memcpy(state.analysisBuffer, x, sizeof state.analysisBuffer);

        // Without data nothing below writes this array, yet part of it is still saved as
        // highOverlap at the end, so old values must not remain.
        std::memset(workspace.adjusted, 0, sizeof workspace.adjusted);

        const bool withData = element != nullptr && frame != nullptr && levels != nullptr;
        int32_t kx = 32;
        int32_t m = 0;
        int32_t endSlot = 32;
        if (withData)
        {
            kx = element->tables.kx;
            m = element->tables.sbrBands;
            // Borders count pairs of slots. A last border of 18 gives slot 36: the envelopes reach
            // four slots into the next frame, which then plays those slots from highOverlap.
            endSlot = 2 * frame->envelopeBorders[frame->envelopeCount];
            GenerateSbrHighBand(element->tables, *frame, state, workspace);
            AdjustSbrHighBand(element->tables, element->header, *frame, *levels, state, workspace);
        }
        else
        {
            // Forgets what carries over between frames with data, so that high bands starting
            // again after a gap do not build on values from before it.
            state.historyInitialised = 0;
            state.previousTransientAtEnd = 0;
            std::memset(state.previousSinusoidMap, 0, sizeof state.previousSinusoidMap);
        }

        // The number of slots at the start of this frame that belong to the previous frame's last
        // envelope. They use that frame's high band and band limits, even if this frame has no
        // data. An end slot of 36 gives 4.
        const int32_t overlap = state.previousEndSlot > 32 ? state.previousEndSlot - 32 : 0;
        float re[64];
        float im[64];
        float* v = workspace.synthesisRun + 128 * SbrQmfSlots;
        std::memcpy(v, state.synthesisBuffer, sizeof state.synthesisBuffer);
        for (int t = 0; t < SbrQmfSlots; ++t)
        {
            const bool old = t < overlap;
            const int32_t bandStart = old ? state.previousKx : kx;
            const int32_t bandEnd = bandStart + (old ? state.previousM : m);
            const SbrQmfSlot64& high = old ? state.highOverlap[t] : workspace.adjusted[t];
            // Slot t was analysed into index t + 8 but index t + 2 is played, so the low band
            // comes out six slots late, which is 192 input samples or 384 output samples.
            const SbrQmfSlot32& low = workspace.low[t + 2];
            // The bank reads only the bands below the last one given (the rest are zero).
            // bandStart never exceeds 32, the low band's width.
            const int32_t lowEnd = bandStart < 32 ? bandStart : 32;
            const int32_t highEnd = bandEnd < 64 ? bandEnd : 64;
            std::memcpy(re, low.re, sizeof(float) * uint32_t(lowEnd));
            std::memcpy(im, low.im, sizeof(float) * uint32_t(lowEnd));
            // The two parts meet at lowEnd without a gap: kx = 16 and m = 32 take bands 0 to 15
            // from low and 16 to 47 from high. With m = 0 both ends are equal and nothing is
            // copied.
            if (highEnd > lowEnd)
            {
                std::memcpy(re + lowEnd, high.re + lowEnd, sizeof(float) * uint32_t(highEnd - lowEnd));
                std::memcpy(im + lowEnd, high.im + lowEnd, sizeof(float) * uint32_t(highEnd - lowEnd));
            }
            v -= 128;
            Synthesise(tables, v, re, im, highEnd > lowEnd ? highEnd : lowEnd, output + 64 * t);
        }
        std::memcpy(state.synthesisBuffer, v, sizeof state.synthesisBuffer);

        std::memcpy(state.lowHistory, workspace.low + 32, sizeof state.lowHistory);
        // Bands from kx up were not part of this frame's low band, so they are emptied in the
        // slots carried over. If the next frame raises kx from 20 to 24, it finds bands 20 to 23
        // silent there.
        if (kx < 32)
            for (SbrQmfSlot32& slot : state.lowHistory)
                for (int k = kx; k < 32; ++k)
                    slot.re[k] = slot.im[k] = 0;
        std::memcpy(state.highOverlap, workspace.adjusted + 32, sizeof state.highOverlap);
        // Replaced only now, because the loop above needed the previous frame's values to play its
        // overlap.
        state.previousEndSlot = endSlot;
        state.previousKx = kx;
        state.previousM = m;
        return uint32_t(m);
    }
}
