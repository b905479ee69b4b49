/*
 * Turns a block of transform coefficients into residual samples in two passes, rows first and
 * columns second, with the residual buffer itself holding the values between them. Each pass picks
 * a kernel from the transform type: DCT, ADST, identity, or the Walsh-Hadamard transform for
 * lossless blocks. A plain path handles one row or column at a time in an array T whose slot after
 * the last value carries the clamping range. A faster path runs eight rows or columns together
 * through a step program, and its row pass drops back to the plain path when inputs leave the
 * range that 32-bit lanes handle exactly. The ADST butterflies are written once as templates and
 * are either executed directly or recorded into those programs, so the two paths share one
 * sequence of steps.
 */
#include "vyr/video/av1/InverseTransform.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/DctProgram.h"
#include "vyr/video/av1/Tables.h"

#include <algorithm>
#include <cstring>

namespace vyr::video::av1
{
    namespace
    {
        // Fixed-point factors with 12 fractional bits, which InverseAdst4 removes with its final
        // shift. The first two add up to the fourth, 1321 + 2482 = 3803, and InverseAdst4 relies
        // on that when it builds its last output from p + q.
        constexpr int64_t AdstSinpi1 = 1321;
        constexpr int64_t AdstSinpi2 = 2482;
        constexpr int64_t AdstSinpi3 = 3344;
        constexpr int64_t AdstSinpi4 = 3803;

        // Saturates to a signed value of r bits: r = 16 gives -32768 to 32767. r has to lie
        // between 1 and 32 for the result to fit the return type.
        int32_t ClampTransformBits(int64_t v, uint32_t r) noexcept
        {
            const int64_t low = -(int64_t(1) << (r - 1));
            const int64_t high = (int64_t(1) << (r - 1)) - 1;
            return int32_t(std::clamp(v, low, high));
        }

        // RoundTransform for shifts of 0 and more, in 64 bits; the result keeps 32.
        int32_t RoundTransform(int64_t v, uint32_t shift) noexcept
        {
            // Shift 0 needs its own branch because the rounding term would otherwise shift by -1.
            // Halves round upwards: with shift 4, 24 becomes 2 and -24 becomes -1.
            if (shift == 0)
                return int32_t(v);
            return int32_t((v + (int64_t(1) << (shift - 1))) >> shift);
        }

        // H(a, b, flip, r).
        void HadamardStep(int32_t* T, uint32_t a, uint32_t b, uint32_t flip, uint32_t r) noexcept
        {
            // Swapping the indices puts the sum into the original b and T[b] - T[a] into the
            // original a, so a flip changes both the places and the sign of the difference.
            if (flip)
                std::swap(a, b);
            // The sum of two 32-bit values may need 33 bits, so both operands are widened before
            // the clamp sees them.
            const int64_t x = T[a];
            const int64_t y = T[b];
            T[a] = ClampTransformBits(x + y, r);
            T[b] = ClampTransformBits(x - y, r);
        }

        // Interleaves the input from both ends: for n = 3 the new order is 7, 0, 5, 2, 3, 4, 1, 6.
        // The copy has 16 slots, so n may be at most 4. AdstProgramTable holds the same formula,
        // and the two must stay equal.
        void AdstInputPermutation(int32_t* T, uint32_t n) noexcept
        {
            const uint32_t n0 = 1u << n;
            int32_t copy[16];
            std::memcpy(copy, T, n0 * sizeof(int32_t));
            for (uint32_t i = 0; i < n0; ++i)
                T[i] = copy[(i & 1) ? (i - 1) : (n0 - i - 1)];
        }

        // Scales by about the square root of 2 for 4 points, 2 for 8, twice the square root of 2
        // for 16, and 4 for longer lengths. For n = 2, an input of 100 gives (579300 + 2048) >> 12
        // = 141.
        void InverseIdentityTransform(int32_t* T, uint32_t n) noexcept
        {
            const uint32_t count = 1u << n;
            for (uint32_t i = 0; i < count; ++i)
            {
                const int64_t x = T[i];
                if (n == 2)
                    T[i] = int32_t((x * 5793 + 2048) >> 12);
                else if (n == 3)
                    T[i] = int32_t(x * 2);
                else if (n == 4)
                    T[i] = int32_t((x * 11586 + 2048) >> 12);
                else
                    T[i] = int32_t(x * 4);
            }
        }

        // Lets the row passes skip work: a row of zeros stays zero through each kernel, so its
        // output can be cleared directly.
        bool AllCoefficientsZero(const int32_t* v, uint32_t count) noexcept
        {
            for (uint32_t i = 0; i < count; ++i)
                if (v[i] != 0)
                    return false;
            return true;
        }

        // The butterfly steps of the 8- and 16-point inverse ADSTs between
        // their permutations, written once: an executor either runs each
        // step on a vector or records it into a step program.
        template <typename Steps>
        void Adst8Steps(Steps& s) noexcept
        {
            // The pairs (0,1), (2,3), (4,5) and (6,7) turn by the angles 60, 44, 28 and 12. Steps
            // inside one loop touch separate elements, but each loop reads what the previous one
            // wrote, so the loops cannot change places.
            for (uint32_t i = 0; i < 4; ++i)
                s.B(2 * i, 2 * i + 1, 60 - 16 * int32_t(i));
            for (uint32_t i = 0; i < 4; ++i)
                s.H(i, 4 + i);
            // Expands to B(4, 5, 48) and B(7, 6, 16). The second pair is given in reverse, which
            // decides which element receives the sine-plus-cosine sum.
            for (uint32_t i = 0; i < 2; ++i)
                s.B(4 + 3 * i, 5 + i, 48 - 32 * int32_t(i));
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    s.H(4 * j + i, 2 + 4 * j + i);
            for (uint32_t i = 0; i < 2; ++i)
                s.B(2 + 4 * i, 3 + 4 * i, 32);
        }

        // After the first two loops and the extra rotations of the upper half, the last three
        // loops repeat the last three of Adst8Steps on elements 0 to 7 and again on 8 to 15.
        template <typename Steps>
        void Adst16Steps(Steps& s) noexcept
        {
            for (uint32_t i = 0; i < 8; ++i)
                s.B(2 * i, 2 * i + 1, 62 - 8 * int32_t(i));
            for (uint32_t i = 0; i < 8; ++i)
                s.H(i, 8 + i);
            // Yields the pairs (8,9), (13,12), (10,11) and (15,14) with angles 56, 8, 24 and 40.
            // Only the upper eight elements rotate here; the lower eight wait for the add-subtract
            // loop that follows.
            for (uint32_t i = 0; i < 2; ++i)
            {
                s.B(8 + 2 * i, 9 + 2 * i, 56 - 32 * int32_t(i));
                s.B(13 + 2 * i, 12 + 2 * i, 8 + 32 * int32_t(i));
            }
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    s.H(8 * j + i, 4 + 8 * j + i);
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    s.B(4 + 8 * j + 3 * i, 5 + 8 * j + i, 48 - 32 * int32_t(i));
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    s.H(4 * j + i, 2 + 4 * j + i);
            for (uint32_t i = 0; i < 4; ++i)
                s.B(2 + 4 * i, 3 + 4 * i, 32);
        }

        // B(a, b, angle, 1) and H(a, b, 0, r) run on one vector.
        struct ExecuteSteps
        {
            int32_t* T;
            // Clamping range in bits, applied by H alone; B rounds its result but does not clamp
            // it.
            uint32_t r;
            void B(uint32_t a, uint32_t b, int32_t angle) noexcept { RotateAndSwap(T, a, b, angle); }
            void H(uint32_t a, uint32_t b) noexcept { HadamardStep(T, a, b, 0, r); }
        };

        // The same steps kept as a step program for the eight-lane
        // interpreter; the program's permutation is the ADST input one.
        struct RecordSteps
        {
            // Held by reference, so the program being filled has to outlive the recorder.
            DctProgram& program;
            void B(uint32_t a, uint32_t b, int32_t angle) noexcept { AddRotation(program, a, b, angle, 1); }
            void H(uint32_t a, uint32_t b) noexcept { AddAddSubtract(program, a, b, 0); }
        };

        // Entry 0 holds the 8-point program and entry 1 the 16-point one. The constructor writes
        // length and permutation itself and leaves the steps to the recorder. The output
        // permutation with its negations is not part of the program, so callers apply
        // AdstOutputPermutation8 after running it.
        struct AdstProgramTable
        {
            DctProgram programs[2];

            AdstProgramTable() noexcept
            {
                for (uint32_t n = 3; n <= 4; ++n)
                {
                    DctProgram& p = programs[n - 3];
                    p.stepCount = 0;
                    p.length = 1u << n;
                    const uint32_t n0 = 1u << n;
                    // Same order as AdstInputPermutation, stored as source indices. Entries beyond
                    // the length are set to 0 so the whole array has defined contents.
                    for (uint32_t i = 0; i < 64; ++i)
                        p.permutation[i] = i < n0 ? uint8_t((i & 1) ? (i - 1) : (n0 - i - 1)) : 0;
                    RecordSteps record{p};
                    if (n == 3)
                        Adst8Steps(record);
                    else
                        Adst16Steps(record);
                }
            }
        };

        // The ADST output permutation on vectors of eight lanes.
        void AdstOutputPermutation8(int32_t* V, uint32_t n) noexcept
        {
            // Must select and negate exactly as AdstOutputPermutation does. Here each index moves
            // a group of eight lanes, so all eight transforms are reordered alike.
            const uint32_t n0 = 1u << n;
            int32_t copy[16 * 8];
            std::memcpy(copy, V, n0 * 8 * sizeof(int32_t));
            for (uint32_t i = 0; i < n0; ++i)
            {
                const uint32_t a = (i >> 3) & 1;
                const uint32_t b = ((i >> 2) & 1) ^ ((i >> 3) & 1);
                const uint32_t c = ((i >> 1) & 1) ^ ((i >> 2) & 1);
                const uint32_t d = (i & 1) ^ ((i >> 1) & 1);
                const uint32_t idx = ((d << 3) | (c << 2) | (b << 1) | a) >> (4 - n);
                for (uint32_t l = 0; l < 8; ++l)
                    V[8 * i + l] = (i & 1) ? int32_t(0u - uint32_t(copy[8 * idx + l])) : copy[8 * idx + l];
            }
        }

        // The eight-lane kernel of a pass: the DCT of any length, the ADST
        // of 8 and 16 points; V in natural order, transformed in place.
        bool HasEightLaneKernel(uint32_t kind, uint32_t n) noexcept
        {
            // Identity transforms and the 4-point ADST have no step program and go through
            // InverseTransform1D instead.
            return kind == TransformKindDct || (kind == TransformKindAdst && (n == 3 || n == 4));
        }

        // Call only when HasEightLaneKernel holds: GetAdstProgram answers a length it does not
        // know with the 8-point program rather than an error.
        const DctProgram& EightLaneProgram(uint32_t kind, uint32_t n) noexcept
        {
            return kind == TransformKindDct ? GetDctProgram(n) : GetAdstProgram(n);
        }

        // One row i of the plain row pass into the intermediate array.
        void TransformOneRow(const int32_t* coefficients, uint32_t i, uint32_t log2W, uint32_t log2H, uint32_t kind,
                             bool lossless, uint32_t rowShift, uint32_t rowRange, uint32_t columnRange,
                             int32_t* intermediate) noexcept
        {
            const uint32_t w = 1u << log2W;
            // Coefficient rows are at most 32 values apart even in a block 64 wide, where row i
            // starts at 32 * i and positions 32 to 63 are taken as zero. The output rows are
            // always w apart.
            const uint32_t stride = std::min(w, 32u);
            int32_t* out = intermediate + size_t(i) * w;
            const int32_t* in = coefficients + size_t(i) * stride;
            // The row index is tested first, so no coefficients are read for rows 32 and up.
            if (i >= 32 || AllCoefficientsZero(in, stride))
            {
                std::memset(out, 0, w * sizeof(int32_t));
                return;
            }
            // Room for 64 values plus the range slot. Zeroing supplies the upper half of a
            // 64-point row, which the copy below does not fill.
            int32_t T[65] = {};
            std::memcpy(T, in, stride * sizeof(int32_t));
            // Blocks with a side ratio of two are scaled by 2896 / 4096, close to one over the
            // square root of 2: 100 becomes 71. Square blocks and those of ratio four are left
            // alone.
            if (log2W + 1 == log2H || log2H + 1 == log2W)
                for (uint32_t j = 0; j < w; ++j)
                    T[j] = int32_t((int64_t(T[j]) * 2896 + 2048) >> 12);
            // The Walsh-Hadamard step handles just four values, so the lossless path fits 4x4
            // blocks. It takes no range slot.
            if (lossless)
                InverseWalshHadamard(T, 2);
            else
            {
                // InverseTransform1D reads its clamping range from the slot after the last value,
                // so this has to be written before the call.
                T[w] = int32_t(rowRange);
                InverseTransform1D(T, kind, log2W);
            }
            // Rounding comes before the clamp, so the column pass starts with values that fit
            // columnRange.
            for (uint32_t j = 0; j < w; ++j)
                out[j] = ClampTransformBits(RoundTransform(T[j], rowShift), columnRange);
        }

        // Eight columns starting at column c0 through the eight-lane kernel,
        // stored as (T + 8) >> 4.
        void TransformEightColumns(int32_t* intermediate, uint32_t c0, uint32_t log2W, uint32_t log2H, uint32_t kind,
                                   uint32_t columnRange, int32_t* residual) noexcept
        {
            const uint32_t w = 1u << log2W;
            const uint32_t h = 1u << log2H;
            const DctProgram& program = EightLaneProgram(kind, log2H);
            int32_t V[64 * 8];
            // Eight neighbouring columns already lie side by side in a row, so each row slice is
            // one vector and no transpose is needed. The input permutation is applied while
            // loading.
            for (uint32_t k = 0; k < h; ++k)
                std::memcpy(V + 8 * k, intermediate + size_t(program.permutation[k]) * w + c0, 8 * sizeof(int32_t));
            RunDctProgram8(program, V, columnRange);
            if (kind == TransformKindAdst)
                AdstOutputPermutation8(V, log2H);
            // Callers may pass the same buffer as intermediate and residual: all eight columns
            // were copied into V before the first store here.
            for (uint32_t k = 0; k < h; ++k)
                for (uint32_t l = 0; l < 8; ++l)
                    residual[size_t(k) * w + c0 + l] = RoundTransform(V[8 * k + l], 4);
        }

        // Four 32-bit values in the compiler's vector type, which SSE2 holds.
        using Lanes = int32_t __attribute__((vector_size(16)));
        using UnsignedLaneType = uint32_t __attribute__((vector_size(16)));
        // Copying through memcpy allows addresses without 16-byte alignment.
        Lanes LoadLanes(const int32_t* p) noexcept
        {
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        void StoreLanes(int32_t* p, Lanes v) noexcept { std::memcpy(p, &v, sizeof v); }
        UnsignedLaneType UnsignedLanes(Lanes v) noexcept { return __builtin_convertvector(v, UnsignedLaneType); }
        // Meant for comparison masks, where a true lane is -1 and a false one 0.
        bool AnyLane(Lanes v) noexcept { return (v[0] | v[1] | v[2] | v[3]) != 0; }

        // The scaling of rectangular blocks of ratio two, x * 2896 / 4096 rounded.
        constexpr int32_t RectangularScale = 2896;
        constexpr int32_t RectangularShift = 12;
        constexpr int32_t RectangularHalf = 1 << (RectangularShift - 1);
        // Inputs of magnitude below this scale within 32 bits; every larger
        // one is outside the row range of depths up to 10 bits, scaled or not.
        constexpr uint32_t RawBound = 1u << 19;
        // The largest product is 524288 * 2896 + 2048 = 1518340096, below 2147483648, so the
        // scaling cannot overflow a 32-bit lane.
        static_assert(int64_t(RawBound) * RectangularScale + RectangularHalf < (int64_t(1) << 31));
        // An input at the bound scales to 370688, still above 131072, the row limit at 10 bits.
        // Rejecting on the raw value therefore never turns away a group that would have fitted
        // after scaling.
        static_assert(((int64_t(RawBound) * RectangularScale + RectangularHalf) >> RectangularShift) >= (1 << 17));

        // The row pass eight rows at a time: 8x8 blocks transposed into
        // vectors of eight lanes, the eight-lane kernel, and back.
        void TransformEightRows(const int32_t* coefficients, uint32_t log2W, uint32_t log2H, uint32_t rowShift,
                                int32_t bitDepth, uint32_t kind, int32_t* intermediate) noexcept
        {
            // Expects a lossy block with both sides at least 8, a bit depth of at most 10, and a
            // kind accepted by HasEightLaneKernel; none of this is checked here.
            const uint32_t w = 1u << log2W;
            const uint32_t h = 1u << log2H;
            const uint32_t stride = std::min(w, 32u);
            const uint32_t rowRange = uint32_t(bitDepth) + 8;
            const uint32_t columnRange = uint32_t(std::max(bitDepth + 6, 16));
            const bool rectangular = log2W + 1 == log2H || log2H + 1 == log2W;
            const DctProgram& program = EightLaneProgram(kind, log2W);
            // Row inputs must lie in [-limit, limit). At 10 bits rowRange is 18 and limit is
            // 131072.
            const int64_t limit = int64_t(1) << (rowRange - 1);
            int32_t V[64 * 8];
            int32_t gathered[64 * 8];
            const uint32_t rows = std::min(h, 32u);
            for (uint32_t g = 0; g < rows; g += 8)
            {
                const int32_t* in = coefficients + size_t(g) * stride;
                if (AllCoefficientsZero(in, 8 * stride))
                {
                    std::memset(intermediate + size_t(g) * w, 0, size_t(8) * w * sizeof(int32_t));
                    continue;
                }
                // Position k of the eight rows as one vector: 8x8 blocks transposed.
                std::memset(V, 0, sizeof(int32_t) * 8 * w);
                // Only the stored columns are loaded; for a width of 64 the vectors 32 to 63 keep
                // the zeros set above.
                for (uint32_t c = 0; c < stride; c += 8)
                {
                    int32_t* block = V + 8 * c;
                    for (uint32_t l = 0; l < 8; ++l)
                        std::memcpy(block + 8 * l, in + size_t(l) * stride + c, 8 * sizeof(int32_t));
                    // Afterwards V[8 * k + l] is coefficient k of row g + l, so one vector step
                    // advances all eight rows.
                    Transpose8x8(block);
                }
                // The 32-bit lanes are exact for inputs within the row range;
                // a group with larger values takes the plain path. An input
                // outside RawBound is outside the row range even when scaled,
                // and one inside it scales without leaving 32 bits, so both
                // loops run in 32-bit lanes.
                // Four values a step in the compiler's vectors (any x86-64 has them).
                Lanes outside = {};
                // Adding the bound moves the valid interval to start at 0, so one unsigned
                // comparison tests both ends: -524288 becomes 0 and passes, 524288 becomes 1048576
                // and is flagged, and -524289 wraps to a huge value and is flagged too.
                for (uint32_t k = 0; k < 8 * w; k += 4)
                    outside |= UnsignedLanes(LoadLanes(V + k)) + RawBound >= 2 * RawBound;
                // The multiplication runs only once all raw values are known to be within the
                // bound, because a larger one could overflow its lane.
                if (!AnyLane(outside))
                    for (uint32_t k = 0; k < 8 * w; k += 4)
                    {
                        Lanes v = LoadLanes(V + k);
                        if (rectangular)
                            v = (v * RectangularScale + RectangularHalf) >> RectangularShift;
                        StoreLanes(V + k, v);
                        // Second test, now on the scaled values and against the true row limit. It
                        // works the same way as the first and adds to the same mask.
                        outside |= UnsignedLanes(v) + uint32_t(limit) >= 2 * uint32_t(limit);
                    }
                // One value out of range sends the whole group of eight rows to the plain path.
                // That path starts again from the coefficients, so it does not matter that V may
                // already be scaled.
                if (AnyLane(outside))
                {
                    for (uint32_t i = g; i < g + 8; ++i)
                        TransformOneRow(coefficients, i, log2W, log2H, kind, false, rowShift, rowRange, columnRange,
                                        intermediate);
                    continue;
                }
                // The permutation needs a second array, since moving vectors within V would
                // overwrite sources still to be read.
                for (uint32_t k = 0; k < w; ++k)
                    std::memcpy(gathered + 8 * k, V + 8 * program.permutation[k], 8 * sizeof(int32_t));
                RunDctProgram8(program, gathered, rowRange);
                if (kind == TransformKindAdst)
                    AdstOutputPermutation8(gathered, log2W);
                // Round2 as two shifts, which cannot overflow, then the clamp.
                const int32_t low = -(int32_t(1) << (columnRange - 1));
                const int32_t high = (int32_t(1) << (columnRange - 1)) - 1;
                // Adding the highest bit shifted out equals adding half before the shift: for v =
                // 7 and a shift of 2, 1 + 1 = 2, the same as (7 + 2) >> 2. With a shift of 0 the
                // mask removes the term and the bit index stays at 0 instead of -1.
                const int32_t roundBit = rowShift == 0 ? 0 : int32_t(rowShift) - 1;
                const int32_t roundMask = rowShift == 0 ? 0 : 1;
                for (uint32_t k = 0; k < 8 * w; k += 4)
                {
                    const Lanes v = LoadLanes(gathered + k);
                    Lanes r = (v >> int32_t(rowShift)) + ((v >> roundBit) & roundMask);
                    // The comparisons select per lane, so this pair is the vector form of
                    // ClampTransformBits.
                    r = r < low ? low : r;
                    r = r > high ? high : r;
                    StoreLanes(gathered + k, r);
                }
                // Transposing again turns eight positions of eight rows back into row order, ready
                // to be stored as eight-value slices.
                for (uint32_t c = 0; c < w; c += 8)
                {
                    int32_t* block = gathered + 8 * c;
                    Transpose8x8(block);
                    for (uint32_t l = 0; l < 8; ++l)
                        std::memcpy(intermediate + size_t(g + l) * w + c, block + 8 * l, 8 * sizeof(int32_t));
                }
            }
            // The loop covers at most 32 rows, but the column pass reads all h of them, so the
            // rest of a block 64 high has to be cleared.
            if (h > 32)
                std::memset(intermediate + size_t(32) * w, 0, size_t(h - 32) * w * sizeof(int32_t));
        }
    }

    // In the two-part names the second part is the row transform, so ADST_DCT runs a DCT over
    // rows. The V_ types transform columns only and leave rows to the identity. Flipped variants
    // share the ADST kernel, and InverseTransform2D writes their residual without mirroring it.
    uint32_t RowTransformKind(uint32_t txType) noexcept
    {
        switch (txType)
        {
        case DCT_DCT:
        case ADST_DCT:
        case FLIPADST_DCT:
        case H_DCT:
            return TransformKindDct;
        case IDTX:
        case V_DCT:
        case V_ADST:
        case V_FLIPADST:
            return TransformKindIdentity;
        default:
            return TransformKindAdst;
        }
    }

    // The mirror image of RowTransformKind: the first part of the name counts, and the H_ types
    // get the identity. The default covers the types whose column part is ADST or flipped ADST.
    uint32_t ColumnTransformKind(uint32_t txType) noexcept
    {
        switch (txType)
        {
        case DCT_DCT:
        case DCT_ADST:
        case DCT_FLIPADST:
        case V_DCT:
            return TransformKindDct;
        case IDTX:
        case H_DCT:
        case H_ADST:
        case H_FLIPADST:
            return TransformKindIdentity;
        default:
            return TransformKindAdst;
        }
    }

    // Element a receives x * sin + y * cos and element b receives x * cos - y * sin, each rounded
    // from 12 fractional bits. Both use the old values, which is why x and y are read first.
    void RotateAndSwap(int32_t* T, uint32_t a, uint32_t b, int32_t angle) noexcept
    {
        const int64_t x = T[a];
        const int64_t y = T[b];
        const int64_t c = Cos128(angle);
        const int64_t s = Sin128(angle);
        T[a] = int32_t((x * s + y * c + 2048) >> 12);
        T[b] = int32_t((x * c - y * s + 2048) >> 12);
    }

    // The source index is the Gray code of i with its bits reversed, cut to n bits. For n = 3 the
    // outputs read elements 0, 4, 6, 2, 3, 7, 5, 1, and those at odd positions are negated. n may
    // be at most 4.
    void AdstOutputPermutation(int32_t* T, uint32_t n) noexcept
    {
        const uint32_t n0 = 1u << n;
        int32_t copy[16];
        std::memcpy(copy, T, n0 * sizeof(int32_t));
        for (uint32_t i = 0; i < n0; ++i)
        {
            const uint32_t a = (i >> 3) & 1;
            const uint32_t b = ((i >> 2) & 1) ^ ((i >> 3) & 1);
            const uint32_t c = ((i >> 1) & 1) ^ ((i >> 2) & 1);
            const uint32_t d = (i & 1) ^ ((i >> 1) & 1);
            const uint32_t idx = ((d << 3) | (c << 2) | (b << 1) | a) >> (4 - n);
            // Negation wraps for the one value that has no positive twin.
            T[i] = (i & 1) ? int32_t(0u - uint32_t(copy[idx])) : copy[idx];
        }
    }

    // Direct matrix form, without permutations or a clamping range. Sums stay in 64 bits and are
    // rounded once at the end. An input of 100, 0, 0, 0 gives p = 132100, q = 248200 and s =
    // 334400, and so the outputs 32, 61, 82, 93.
    void InverseAdst4(int32_t* T) noexcept
    {
        const int64_t t0 = T[0], t1 = T[1], t2 = T[2], t3 = T[3];
        const int64_t p = AdstSinpi1 * t0 + AdstSinpi4 * t2 + AdstSinpi2 * t3;
        const int64_t q = AdstSinpi2 * t0 - AdstSinpi1 * t2 - AdstSinpi4 * t3;
        const int64_t s = AdstSinpi3 * (t0 - t2 + t3);
        const int64_t t = AdstSinpi3 * t1;
        T[0] = int32_t((p + t + 2048) >> 12);
        T[1] = int32_t((q + t + 2048) >> 12);
        T[2] = int32_t((s + 2048) >> 12);
        T[3] = int32_t((p + q - t + 2048) >> 12);
    }

    // The permutations must enclose the steps in this order, because the butterfly indices assume
    // the interleaved input. r is the bit range to which each add-subtract step clamps.
    void InverseAdst8(int32_t* T, uint32_t r) noexcept
    {
        AdstInputPermutation(T, 3);
        ExecuteSteps steps{T, r};
        Adst8Steps(steps);
        AdstOutputPermutation(T, 3);
    }

    void InverseAdst16(int32_t* T, uint32_t r) noexcept
    {
        AdstInputPermutation(T, 4);
        ExecuteSteps steps{T, r};
        Adst16Steps(steps);
        AdstOutputPermutation(T, 4);
    }

    // The table is built on the first call, which C++ makes a one-time, thread-safe
    // initialization, and the reference stays valid afterwards. Any n other than 4 selects the
    // 8-point program.
    const DctProgram& GetAdstProgram(uint32_t n) noexcept
    {
        static const AdstProgramTable table;
        return table.programs[n == 4 ? 1 : 0];
    }

    // The inputs are taken in the order a, c, d, b. The row pass shifts by 2 and the column pass
    // by 0. With shift 2, the input 16, 0, 0, 0 gives a = 4 and e = 2, and all four outputs become
    // 2.
    void InverseWalshHadamard(int32_t* T, uint32_t shift) noexcept
    {
        int64_t a = T[0] >> shift;
        int64_t c = T[1] >> shift;
        int64_t d = T[2] >> shift;
        int64_t b = T[3] >> shift;
        a += c;
        d -= b;
        const int64_t e = (a - d) >> 1;
        // The last four updates depend on their order: a and d must use the new b and c.
        b = e - b;
        c = e - c;
        a -= b;
        d += c;
        T[0] = int32_t(a);
        T[1] = int32_t(b);
        T[2] = int32_t(c);
        T[3] = int32_t(d);
    }

    // T needs 2^n + 1 slots, the last holding the range in bits; the identity and the 4-point ADST
    // ignore its value. For the ADST, n must be 2, 3 or 4, since anything else ends in the
    // 16-point branch.
    void InverseTransform1D(int32_t* T, uint32_t kind, uint32_t n) noexcept
    {
        const uint32_t r = uint32_t(T[1u << n]);
        if (kind == TransformKindDct)
            RunDctProgram(GetDctProgram(n), T, r);
        else if (kind == TransformKindAdst)
        {
            if (n == 2)
                InverseAdst4(T);
            else if (n == 3)
                InverseAdst8(T, r);
            else
                InverseAdst16(T, r);
        }
        else
            InverseIdentityTransform(T, n);
    }

    // Gives access to the eight-row DCT pass alone. The limits that InverseTransform2D tests
    // before taking that path become the caller's duty here.
    void InverseTransformRows8(const int32_t* coefficients, uint32_t log2W, uint32_t log2H, uint32_t rowShift,
                               int32_t bitDepth, int32_t* intermediate) noexcept
    {
        TransformEightRows(coefficients, log2W, log2H, rowShift, bitDepth, TransformKindDct, intermediate);
    }

    // The residual needs room for w * h values and is written row by row with no gaps.
    void InverseTransform2D(const int32_t* coefficients, uint32_t txSize, uint32_t txType, bool lossless,
                            int32_t bitDepth, int32_t* residual) noexcept
    {
        // Guards the table lookups below; an index out of range leaves the residual untouched.
        if (txSize >= 19 || txType >= 16)
            return;
        const uint32_t log2W = uint32_t(tables::Tx_Width_Log2[txSize]);
        const uint32_t log2H = uint32_t(tables::Tx_Height_Log2[txSize]);
        const uint32_t w = 1u << log2W;
        const uint32_t h = 1u << log2H;
        const uint32_t rowShift = lossless ? 0 : uint32_t(tables::Transform_Row_Shift[txSize]);
        const uint32_t rowRange = uint32_t(bitDepth) + 8;
        // Bit depths 8 and 10 both give 16 bits for columns, and 12 gives 18; the row range for
        // these depths is 16, 18 and 20.
        const uint32_t columnRange = uint32_t(std::max(bitDepth + 6, 16));
        const uint32_t rowKind = RowTransformKind(txType);
        const uint32_t columnKind = ColumnTransformKind(txType);

        // Row pass into the residual array, which holds the intermediate.
        if (!lossless && HasEightLaneKernel(rowKind, log2W) && w >= 8 && h >= 8 && bitDepth <= 10)
            TransformEightRows(coefficients, log2W, log2H, rowShift, bitDepth, rowKind, residual);
        else
            for (uint32_t i = 0; i < h; ++i)
                TransformOneRow(coefficients, i, log2W, log2H, rowKind, lossless, rowShift, rowRange, columnRange,
                                residual);

        // Column pass.
        if (!lossless && HasEightLaneKernel(columnKind, log2H) && w >= 8)
        {
            // The two passes choose their path separately. A DCT block 8 wide and 4 high has too
            // few rows for the eight-row pass, yet its columns still run eight at a time here.
            for (uint32_t c = 0; c < w; c += 8)
                TransformEightColumns(residual, c, log2W, log2H, columnKind, columnRange, residual);
            return;
        }
        int32_t T[65];
        for (uint32_t j = 0; j < w; ++j)
        {
            // The whole column is gathered before anything is written back, so the pass can work
            // in place.
            for (uint32_t i = 0; i < h; ++i)
                T[i] = residual[size_t(i) * w + j];
            if (lossless)
                InverseWalshHadamard(T, 0);
            else
            {
                T[h] = int32_t(columnRange);
                InverseTransform1D(T, columnKind, log2H);
            }
            // Lossless values are stored exactly as they come out, while the other kernels still
            // carry four extra bits that the rounding shift removes.
            for (uint32_t i = 0; i < h; ++i)
                residual[size_t(i) * w + j] = lossless ? T[i] : RoundTransform(T[i], 4);
        }
    }
} // namespace vyr::video::av1
