/*
 * Turns the inverse DCT sizes into flat lists of butterfly steps and runs those lists.
 * GetDctProgram builds the table on first use: for each size the constructor sets length and
 * permutation, then BuildDctProgram appends rotations and add/subtracts with their factors already
 * looked up. RunDctProgram permutes one vector into a local copy, runs the steps on it and writes
 * it back, while RunDctProgram8 works directly on eight lanes that are already permuted. Steps
 * read what earlier steps wrote, so their order in the list is part of the transform.
 */
#include "vyr/video/av1/DctProgram.h"

#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/Tables.h"

#include <immintrin.h>

#include <algorithm>

namespace vyr::video::av1
{
    namespace
    {
        struct DctProgramTable
        {
            // Indexed directly by n, the log2 of the size. Entries 0 and 1 are not built, and
            // GetDctProgram clamps n so that they are not handed out.
            DctProgram programs[7];

            DctProgramTable() noexcept
            {
                for (uint32_t n = 2; n <= 6; ++n)
                {
                    DctProgram& p = programs[n];
                    p.length = 1u << n;
                    // For n = 3, entry 1 (001) becomes 4 (100) and entry 3 (011) becomes 6 (110).
                    // Entries past the length are set to 0.
                    for (uint32_t i = 0; i < 64; ++i)
                        p.permutation[i] = i < (1u << n) ? uint8_t(BitReverse(n, i)) : 0;
                    // Fills in the steps and their count but not length or permutation, which is
                    // why those are set here.
                    BuildDctProgram(p, n);
                }
            }
        };

        // Takes 64-bit input so that the sum of two 32-bit values is limited before it is
        // narrowed, not after it has wrapped.
        int32_t ClampDctValue(int64_t v, int64_t low, int64_t high) noexcept
        {
            return int32_t(std::clamp(v, low, high));
        }

        void RunDctSteps8Scalar(const DctProgram& program, int32_t* V, uint32_t r) noexcept
        {
            // With r = 16 the range is -32768 to 32767. The shifts are done in 32 bits, so r must
            // lie between 1 and 31 here.
            const int32_t low = -(int32_t(1) << (r - 1));
            const int32_t high = (int32_t(1) << (r - 1)) - 1;
            for (uint32_t k = 0; k < program.stepCount; ++k)
            {
                const DctStep& s = program.steps[k];
                // A step touches two rows of eight lanes, and both old values are read before
                // either is written.
                int32_t* x = V + 8 * s.a;
                int32_t* y = V + 8 * s.b;
                for (int l = 0; l < 8; ++l)
                {
                    const uint32_t xv = uint32_t(x[l]);
                    const uint32_t yv = uint32_t(y[l]);
                    int32_t u, v;
                    if (s.kind == 1)
                    {
                        // 32-bit products and sums, wrapping as the vector lanes do.
                        const uint32_t c = uint32_t(s.cosine);
                        const uint32_t sn = uint32_t(s.sine);
                        // Unsigned arithmetic makes an overflow wrap instead of being undefined;
                        // the cast back to signed makes the shift keep the sign. 2048 is half of
                        // 4096 and rounds to nearest: x = 100, y = 0 and a cosine of 2896 give
                        // 291648 >> 12 = 71.
                        u = int32_t(xv * c - yv * sn + 2048u) >> 12;
                        v = int32_t(xv * sn + yv * c + 2048u) >> 12;
                        if (s.flip)
                            std::swap(u, v);
                    }
                    else if (!s.flip)
                    {
                        u = std::clamp(int32_t(xv + yv), low, high);
                        v = std::clamp(int32_t(xv - yv), low, high);
                    }
                    else
                    {
                        // Flipped, the sum goes to b and the difference changes sign: x = 3 and y
                        // = 10 leave 7 in a and 13 in b.
                        v = std::clamp(int32_t(yv + xv), low, high);
                        u = std::clamp(int32_t(yv - xv), low, high);
                    }
                    x[l] = u;
                    y[l] = v;
                }
            }
        }

        __attribute__((target("avx2"))) void RunDctSteps8Vector(const DctProgram& program, int32_t* V,
                                                                uint32_t r) noexcept
        {
            // Must stay in step with RunDctSteps8Scalar: same wrapping products, same rounding,
            // same clamp after the addition has wrapped to 32 bits.
            const __m256i low = _mm256_set1_epi32(-(int32_t(1) << (r - 1)));
            const __m256i high = _mm256_set1_epi32((int32_t(1) << (r - 1)) - 1);
            const __m256i rounding = _mm256_set1_epi32(2048);
            for (uint32_t k = 0; k < program.stepCount; ++k)
            {
                const DctStep& s = program.steps[k];
                // Unaligned loads and stores are used, so V needs no 32-byte alignment.
                __m256i* pa = reinterpret_cast<__m256i*>(V + 8 * s.a);
                __m256i* pb = reinterpret_cast<__m256i*>(V + 8 * s.b);
                const __m256i x = _mm256_loadu_si256(pa);
                const __m256i y = _mm256_loadu_si256(pb);
                __m256i u, v;
                if (s.kind == 1)
                {
                    const __m256i c = _mm256_set1_epi32(s.cosine);
                    const __m256i sn = _mm256_set1_epi32(s.sine);
                    u = _mm256_srai_epi32(
                        _mm256_add_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(x, c), _mm256_mullo_epi32(y, sn)),
                                         rounding),
                        12);
                    v = _mm256_srai_epi32(
                        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, sn), _mm256_mullo_epi32(y, c)),
                                         rounding),
                        12);
                    if (s.flip)
                    {
                        // No library template here: it would be instantiated without this target.
                        const __m256i t = u;
                        u = v;
                        v = t;
                    }
                }
                else
                {
                    const __m256i sum = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x, y), low), high);
                    if (!s.flip)
                    {
                        u = sum;
                        v = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(x, y), low), high);
                    }
                    else
                    {
                        v = sum;
                        u = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(y, x), low), high);
                    }
                }
                _mm256_storeu_si256(pa, u);
                _mm256_storeu_si256(pb, v);
            }
        }
    } // namespace

    uint32_t BitReverse(uint32_t bits, uint32_t value) noexcept
    {
        // Bit i moves to bits - 1 - i and bits of value above the count are dropped, so
        // BitReverse(4, 1) is 8 and BitReverse(2, 1) is 2.
        uint32_t t = 0;
        for (uint32_t i = 0; i < bits; ++i)
            t |= ((value >> i) & 1) << (bits - 1 - i);
        return t;
    }

    int32_t Cos128(int32_t angle) noexcept
    {
        // The mask folds any angle, negative ones too, into one period of 256. The table is read
        // just for the quarter wave 0 to 64 and the other quarters mirror it: 100 reads entry 28
        // negated, 150 entry 22 negated, 200 entry 56.
        const int32_t a = angle & 255;
        if (a <= 64)
            return tables::Cos128_Lookup[a];
        if (a <= 128)
            return -tables::Cos128_Lookup[128 - a];
        if (a <= 192)
            return -tables::Cos128_Lookup[a - 128];
        return tables::Cos128_Lookup[256 - a];
    }

    // A sine is the cosine a quarter turn (64 units) earlier: angle 32 asks for -32, which folds
    // to 224 and reads entry 32.
    int32_t Sin128(int32_t angle) noexcept { return Cos128(angle - 64); }

    namespace
    {
        // Appends a step while the program has room for it.
        void AppendDctStep(DctProgram& program, uint8_t kind, uint32_t a, uint32_t b, uint32_t flip, int32_t cosine,
                           int32_t sine) noexcept
        {
            // A step that finds the array full is dropped silently. The longest program built
            // here, for 64 points, takes 241 steps, so there is room to spare.
            if (program.stepCount >= 512)
                return;
            DctStep& s = program.steps[program.stepCount++];
            s.kind = kind;
            s.flip = uint8_t(flip);
            s.a = uint8_t(a);
            s.b = uint8_t(b);
            s.cosine = cosine;
            s.sine = sine;
        }
    } // namespace

    void AddRotation(DctProgram& program, uint32_t a, uint32_t b, int32_t angle, uint32_t flip) noexcept
    {
        // The factors are looked up now, so the interpreters do not need the cosine table.
        AppendDctStep(program, 1, a, b, flip, Cos128(angle), Sin128(angle));
    }

    void AddAddSubtract(DctProgram& program, uint32_t a, uint32_t b, uint32_t flip) noexcept
    {
        // The interpreters read no factors for kind 0, so zeros serve as filler.
        AppendDctStep(program, 0, a, b, flip, 0, 0);
    }

    // The numbered steps of the format's inverse DCT, each kept only for
    // the sizes it applies to. B is a rotation, H an add/subtract.
    void BuildDctProgram(DctProgram& program, uint32_t n) noexcept
    {
        // Resetting the count lets a record be built again. For n = 2 just four steps pass the
        // size tests below: rotations of (0, 1) and (2, 3), then add/subtracts of (0, 3) and (1,
        // 2).
        program.stepCount = 0;
        DctProgram& p = program;
        auto B = [&p](uint32_t a, uint32_t b, int32_t angle, uint32_t flip) { AddRotation(p, a, b, angle, flip); };
        auto H = [&p](uint32_t a, uint32_t b, uint32_t flip) { AddAddSubtract(p, a, b, flip); };
        // Bit reversal spreads the angles: i = 0 rotates (32, 63) by 63 and i = 1 rotates (33, 62)
        // by 63 - 4 * 8 = 31.
        if (n == 6)
            for (uint32_t i = 0; i < 16; ++i)
                B(32 + i, 63 - i, 63 - 4 * int32_t(BitReverse(4, i)), 0);
        if (n >= 5)
            for (uint32_t i = 0; i < 8; ++i)
                B(16 + i, 31 - i, 6 + int32_t(BitReverse(3, 7 - i) << 3), 0);
        // The flip alternates between neighbouring pairs: (32, 33) leaves its sum in 32, while
        // (34, 35) leaves it in 35.
        if (n == 6)
            for (uint32_t i = 0; i < 16; ++i)
                H(32 + i * 2, 33 + i * 2, i & 1);
        if (n >= 4)
            for (uint32_t i = 0; i < 4; ++i)
                B(8 + i, 15 - i, 12 + int32_t(BitReverse(2, 3 - i) << 4), 0);
        if (n >= 5)
            for (uint32_t i = 0; i < 8; ++i)
                H(16 + 2 * i, 17 + 2 * i, i & 1);
        // The higher index comes first here and flip is 1, so the rotated outputs swap places. i =
        // 0 gives (62, 33) at 60 and (61, 34) at 124, a quarter turn further.
        if (n == 6)
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    B(62 - i * 4 - j, 33 + i * 4 + j, 60 - 16 * int32_t(BitReverse(2, i)) + 64 * int32_t(j), 1);
        if (n >= 3)
            for (uint32_t i = 0; i < 2; ++i)
                B(4 + i, 7 - i, 56 - 32 * int32_t(i), 0);
        if (n >= 4)
            for (uint32_t i = 0; i < 4; ++i)
                H(8 + 2 * i, 9 + 2 * i, i & 1);
        if (n >= 5)
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    B(30 - 4 * i - j, 17 + 4 * i + j, 24 + int32_t(j << 6) + int32_t((1 - i) << 5), 1);
        if (n == 6)
            for (uint32_t i = 0; i < 8; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    H(32 + i * 4 + j, 35 + i * 4 - j, i & 1);
        // The first pair, with angle 32, is flipped and the second, with angle 48, is not. These
        // two rotations and the two add/subtracts of (i, 3 - i) apply to all sizes.
        for (uint32_t i = 0; i < 2; ++i)
            B(2 * i, 2 * i + 1, 32 + 16 * int32_t(i), 1 - i);
        if (n >= 3)
            for (uint32_t i = 0; i < 2; ++i)
                H(4 + 2 * i, 5 + 2 * i, i);
        if (n >= 4)
            for (uint32_t i = 0; i < 2; ++i)
                B(14 - i, 9 + i, 48 + 64 * int32_t(i), 1);
        if (n >= 5)
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    H(16 + 4 * i + j, 19 + 4 * i - j, i & 1);
        if (n == 6)
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    B(61 - i * 8 - j, 34 + i * 8 + j, 56 - int32_t(i) * 32 + int32_t(j >> 1) * 64, 1);
        for (uint32_t i = 0; i < 2; ++i)
            H(i, 3 - i, 0);
        if (n >= 3)
            B(6, 5, 32, 1);
        if (n >= 4)
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 2; ++j)
                    H(8 + 4 * i + j, 11 + 4 * i - j, i);
        if (n >= 5)
            for (uint32_t i = 0; i < 4; ++i)
                B(29 - i, 18 + i, 48 + int32_t(i >> 1) * 64, 1);
        if (n == 6)
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    H(32 + 8 * i + j, 39 + 8 * i - j, i & 1);
        // Positions 0 to 3 now hold a finished 4-point result, and mirrored pairs merge it with 4
        // to 7 into the 8-point one. The merges over 15 - i, 31 - i and 63 - i do the same for the
        // larger sizes, so each size ends with its own merge.
        if (n >= 3)
            for (uint32_t i = 0; i < 4; ++i)
                H(i, 7 - i, 0);
        if (n >= 4)
            for (uint32_t i = 0; i < 2; ++i)
                B(13 - i, 10 + i, 32, 1);
        if (n >= 5)
            for (uint32_t i = 0; i < 2; ++i)
                for (uint32_t j = 0; j < 4; ++j)
                    H(16 + i * 8 + j, 23 + i * 8 - j, i);
        if (n == 6)
            for (uint32_t i = 0; i < 8; ++i)
                B(59 - i, 36 + i, i < 4 ? 48 : 112, 1);
        if (n >= 4)
            for (uint32_t i = 0; i < 8; ++i)
                H(i, 15 - i, 0);
        if (n >= 5)
            for (uint32_t i = 0; i < 4; ++i)
                B(27 - i, 20 + i, 32, 1);
        // The two halves mirror each other: 32 to 39 keep the sums in the first loop line, while
        // the flipped second line puts them in 56 to 63.
        if (n == 6)
            for (uint32_t i = 0; i < 8; ++i)
            {
                H(32 + i, 47 - i, 0);
                H(48 + i, 63 - i, 1);
            }
        if (n >= 5)
            for (uint32_t i = 0; i < 16; ++i)
                H(i, 31 - i, 0);
        if (n == 6)
            for (uint32_t i = 0; i < 8; ++i)
                B(55 - i, 40 + i, 32, 1);
        if (n == 6)
            for (uint32_t i = 0; i < 32; ++i)
                H(i, 63 - i, 0);
    }

    const DctProgram& GetDctProgram(uint32_t n) noexcept
    {
        // Thread-safe initialisation of a local static: concurrent first
        // callers wait until the table is complete.
        static const DctProgramTable table;
        // An n outside the range gets the nearest size: 0 returns the 4-point program and 9 the
        // 64-point one.
        return table.programs[std::clamp(n, 2u, 6u)];
    }

    void RunDctProgram(const DctProgram& program, int32_t* T, uint32_t r) noexcept
    {
        // Limits the copy to the local array even if length is larger. Step indices must stay
        // below this size, since the rest of t is never given a value.
        const uint32_t size = std::min(program.length, 64u);
        int32_t t[64];
        // The permutation needs a second array: done in place, it would overwrite inputs that are
        // still to be read.
        for (uint32_t i = 0; i < size; ++i)
            t[i] = T[program.permutation[i]];
        const int64_t low = -(int64_t(1) << (r - 1));
        const int64_t high = (int64_t(1) << (r - 1)) - 1;
        for (uint32_t k = 0; k < program.stepCount; ++k)
        {
            const DctStep& s = program.steps[k];
            const int64_t x = t[s.a];
            const int64_t y = t[s.b];
            if (s.kind == 1)
            {
                // Both results come from x and y as read before the step. They are rounded and
                // narrowed but not clamped; the clamp belongs to the add/subtract steps.
                const int32_t u = int32_t((x * s.cosine - y * s.sine + 2048) >> 12);
                const int32_t v = int32_t((x * s.sine + y * s.cosine + 2048) >> 12);
                t[s.a] = s.flip ? v : u;
                t[s.b] = s.flip ? u : v;
            }
            else if (!s.flip)
            {
                t[s.a] = ClampDctValue(x + y, low, high);
                t[s.b] = ClampDctValue(x - y, low, high);
            }
            else
            {
                t[s.b] = ClampDctValue(y + x, low, high);
                t[s.a] = ClampDctValue(y - x, low, high);
            }
        }
        for (uint32_t i = 0; i < size; ++i)
            T[i] = t[i];
    }

    void RunDctProgram8(const DctProgram& program, int32_t* V, uint32_t r) noexcept
    {
        // Neither path reads program.permutation or program.length, so the caller must have
        // ordered the rows and V must reach every row that the steps name.
        if (VectorKernelsEnabled())
            RunDctSteps8Vector(program, V, r);
        else
            RunDctSteps8Scalar(program, V, r);
    }
} // namespace vyr::video::av1
