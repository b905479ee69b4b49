// The AV1 inverse transforms: the DCT step programs against a plain
// evaluation of the butterfly process and against the cosine basis, the
// ADST and identity kernels, every transform size and type against a plain
// two-pass evaluation written out here, the clamping of the intermediate
// array, the lossless Walsh-Hadamard blocks, and the eight-lane paths
// against the scalar ones, also on out-of-range coefficients.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/DctProgram.h"
#include "vyr/video/av1/InverseTransform.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace av1_transform_tests
{
namespace
{
    using namespace vyr::video::av1;

    using vyr::video::av1::test::KernelChoice;

    // ---- The plain evaluation: the format's processes, statement by statement, in 64 bits.

    struct Plain
    {
        // The kernels work in place on this array, a shorter one using just its first entries.
        // With 64-bit values the products cannot wrap where 32-bit ones would, which is what makes
        // it usable as a reference.
        int64_t T[64] = {};

        // Adds half and shifts arithmetically, so halves go up for both signs: Round2(5, 1) is 3
        // and Round2(-5, 1) is -2. The case n 0 is apart because the shift by n - 1 would be
        // negative.
        static int64_t Round2(int64_t x, int n) { return n == 0 ? x : (x + (int64_t(1) << (n - 1))) >> n; }
        static int64_t Clip3(int64_t lo, int64_t hi, int64_t x) { return x < lo ? lo : x > hi ? hi : x; }
        static int64_t Cos(int angle)
        {
            // A full turn is 256 steps, and the mask also wraps negative angles: -6 becomes 250,
            // which reads table[6]. The table covers one quarter, 0 to 64, and the branches below
            // mirror it into the other three with the sign of the cosine there.
            const int a = angle & 255;
            const uint16_t* table = tables::Cos128_Lookup;
            if (a <= 64)
                return table[a];
            if (a <= 128)
                return -table[128 - a];
            if (a <= 192)
                return -table[a - 128];
            return table[256 - a];
        }
        // The sine is the cosine a quarter turn earlier: Sin(32) is Cos(-32), which wraps to 224
        // and reads table[32] = 2896.
        static int64_t Sin(int angle) { return Cos(angle - 64); }
        // Reverses the low `bits` bits of x: Brev(4, 1) is 8, and Brev(3, 6) turns 110 into 011,
        // which is 3.
        static int Brev(int bits, int x)
        {
            int t = 0;
            for (int i = 0; i < bits; ++i)
                t += ((x >> i) & 1) << (bits - 1 - i);
            return t;
        }

        // Rotates the pair (T[a], T[b]) by the angle, with cosines scaled by 4096. Each sum is
        // rounded once, not product by product, and rounding the products separately would give
        // other low bits. There is no clamp here; values are held in range by H alone.
        void B(int a, int b, int angle, int flip)
        {
            // Both results need the old T[a] and T[b], so neither is stored before the two sums
            // are complete.
            const int64_t x = T[a] * Cos(angle) - T[b] * Sin(angle);
            const int64_t y = T[a] * Sin(angle) + T[b] * Cos(angle);
            T[a] = Round2(x, 12);
            T[b] = Round2(y, 12);
            // With flip the first result lands in b and the second in a; the angle is not
            // affected.
            if (flip)
                std::swap(T[a], T[b]);
        }
        // Leaves the sum in a and the difference in b, both clamped to r signed bits: with r 16,
        // 30000 + 10000 is stored as 32767.
        void H(int a, int b, int flip, int r)
        {
            // Swapping the indices, not the results, also turns the difference round: T[b] gets
            // the sum and T[a] gets T[b] - T[a].
            if (flip)
                std::swap(a, b);
            const int64_t x = T[a], y = T[b];
            T[a] = Clip3(-(int64_t(1) << (r - 1)), (int64_t(1) << (r - 1)) - 1, x + y);
            T[b] = Clip3(-(int64_t(1) << (r - 1)), (int64_t(1) << (r - 1)) - 1, x - y);
        }

        // An in-place inverse DCT of 2^n points, n from 2 to 6, where r is the clamp width handed
        // to H. The order of the stages is part of the definition: rounding and clamping happen at
        // every stage, so a regrouping that is equal in exact arithmetic can still differ in the
        // last bit.
        void Dct(int n, int r)
        {
            int64_t copy[64];
            std::copy(T, T + 64, copy);
            // Needs the copy because the bit-reversed order would overwrite inputs not yet moved.
            // For n 6, T[1] takes input 32.
            for (int i = 0; i < (1 << n); ++i)
                T[i] = copy[Brev(n, i)];
            // The guards follow the indices a stage touches: 32 to 63 exist only for n 6, 16 to 31
            // from n 5, 8 to 15 from n 4 and 4 to 7 from n 3. A shorter DCT is thus the same list
            // with the stages of the longer ones left out. Here i = 1 gives Brev(4, 1) = 8 and the
            // rotation B(33, 62, 31, 0).
            if (n == 6)
                for (int i = 0; i < 16; ++i)
                    B(32 + i, 63 - i, 63 - 4 * Brev(4, i), 0);
            // For i = 0, Brev(3, 7) is 7 and the angle 6 + 56 = 62; for i = 1, Brev(3, 6) is 3 and
            // the angle 30.
            if (n >= 5)
                for (int i = 0; i < 8; ++i)
                    B(16 + i, 31 - i, 6 + (Brev(3, 7 - i) << 3), 0);
            // The alternating flip puts the sum first in one pair and second in the next, which
            // the pairing of the following rotations relies on.
            if (n == 6)
                for (int i = 0; i < 16; ++i)
                    H(32 + i * 2, 33 + i * 2, i & 1, r);
            if (n >= 4)
                for (int i = 0; i < 4; ++i)
                    B(8 + i, 15 - i, 12 + (Brev(2, 3 - i) << 4), 0);
            if (n >= 5)
                for (int i = 0; i < 8; ++i)
                    H(16 + 2 * i, 17 + 2 * i, i & 1, r);
            // The term 64 * j turns the second rotation of each pair by a further quarter: i = 0
            // gives the angles 60 and 124.
            if (n == 6)
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 2; ++j)
                        B(62 - i * 4 - j, 33 + i * 4 + j, 60 - 16 * Brev(2, i) + 64 * j, 1);
            if (n >= 3)
                for (int i = 0; i < 2; ++i)
                    B(4 + i, 7 - i, 56 - 32 * i, 0);
            if (n >= 4)
                for (int i = 0; i < 4; ++i)
                    H(8 + 2 * i, 9 + 2 * i, i & 1, r);
            if (n >= 5)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        B(30 - 4 * i - j, 17 + 4 * i + j, 24 + (j << 6) + ((1 - i) << 5), 1);
            if (n == 6)
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 2; ++j)
                        H(32 + i * 4 + j, 35 + i * 4 - j, i & 1, r);
            // Unguarded, since indices 0 to 3 exist at every length: B(0, 1, 32, 1) and B(2, 3,
            // 48, 0), the first two steps that FourPointProgram expects.
            for (int i = 0; i < 2; ++i)
                B(2 * i, 2 * i + 1, 32 + 16 * i, 1 - i);
            if (n >= 3)
                for (int i = 0; i < 2; ++i)
                    H(4 + 2 * i, 5 + 2 * i, i, r);
            if (n >= 4)
                for (int i = 0; i < 2; ++i)
                    B(14 - i, 9 + i, 48 + 64 * i, 1);
            if (n >= 5)
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 2; ++j)
                        H(16 + 4 * i + j, 19 + 4 * i - j, i & 1, r);
            if (n == 6)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 4; ++j)
                        B(61 - i * 8 - j, 34 + i * 8 + j, 56 - i * 32 + (j >> 1) * 64, 1);
            // The last stage of the 4-point DCT. For longer ones it finishes the even part, which
            // the mirrored add/subtract stages further down then join with the odd parts.
            for (int i = 0; i < 2; ++i)
                H(i, 3 - i, 0, r);
            if (n >= 3)
                B(6, 5, 32, 1);
            if (n >= 4)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        H(8 + 4 * i + j, 11 + 4 * i - j, i, r);
            if (n >= 5)
                for (int i = 0; i < 4; ++i)
                    B(29 - i, 18 + i, 48 + (i >> 1) * 64, 1);
            if (n == 6)
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        H(32 + 8 * i + j, 39 + 8 * i - j, i & 1, r);
            // Joins the finished 4-point result in 0 to 3 with the odd part in 4 to 7: the sums
            // fill the first half of the output, the differences the second half in reverse. The
            // same pattern ends the 16-, 32- and 64-point transforms.
            if (n >= 3)
                for (int i = 0; i < 4; ++i)
                    H(i, 7 - i, 0, r);
            if (n >= 4)
                for (int i = 0; i < 2; ++i)
                    B(13 - i, 10 + i, 32, 1);
            if (n >= 5)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 4; ++j)
                        H(16 + i * 8 + j, 23 + i * 8 - j, i, r);
            // 112 is 48 plus a quarter turn, for the second four of the eight pairs.
            if (n == 6)
                for (int i = 0; i < 8; ++i)
                    B(59 - i, 36 + i, i < 4 ? 48 : 112, 1);
            if (n >= 4)
                for (int i = 0; i < 8; ++i)
                    H(i, 15 - i, 0, r);
            if (n >= 5)
                for (int i = 0; i < 4; ++i)
                    B(27 - i, 20 + i, 32, 1);
            // The two groups mirror each other: in 32 to 47 the sum goes to the lower index, while
            // flip sends it to the higher one in 48 to 63.
            if (n == 6)
                for (int i = 0; i < 8; ++i)
                {
                    H(32 + i, 47 - i, 0, r);
                    H(48 + i, 63 - i, 1, r);
                }
            if (n >= 5)
                for (int i = 0; i < 16; ++i)
                    H(i, 31 - i, 0, r);
            if (n == 6)
                for (int i = 0; i < 8; ++i)
                    B(55 - i, 40 + i, 32, 1);
            if (n == 6)
                for (int i = 0; i < 32; ++i)
                    H(i, 63 - i, 0, r);
        }

        // Reorders the input before the 8- and 16-point butterflies: even places read from the end
        // and odd ones from the start, so 8 points take inputs 7, 0, 5, 2, 3, 4, 1, 6. The copy
        // holds 16 values, the longest ADST.
        void AdstIn(int n)
        {
            const int n0 = 1 << n;
            int64_t copy[16];
            std::copy(T, T + n0, copy);
            for (int i = 0; i < n0; ++i)
                T[i] = copy[(i & 1) ? (i - 1) : (n0 - i - 1)];
        }
        void AdstOut(int n)
        {
            const int n0 = 1 << n;
            int64_t copy[16];
            std::copy(T, T + n0, copy);
            for (int i = 0; i < n0; ++i)
            {
                const int a = (i >> 3) & 1;
                const int b = ((i >> 2) & 1) ^ ((i >> 3) & 1);
                const int c = ((i >> 1) & 1) ^ ((i >> 2) & 1);
                const int d = (i & 1) ^ ((i >> 1) & 1);
                // Built for four bits, then shifted down for 8 points, where a is 0 and nothing is
                // lost. With n 3, i = 1 gives d = 1 alone, 8 >> 1 = 4, so output 1 is -copy[4]; i
                // = 2 gives c = d = 1, 12 >> 1 = 6, so output 2 is copy[6].
                const int idx = ((d << 3) | (c << 2) | (b << 1) | a) >> (4 - n);
                T[i] = (i & 1) ? -copy[idx] : copy[idx];
            }
        }
        void Adst(int n, int r)
        {
            // The 4-point ADST has its own form, a sum of products without butterflies. It neither
            // permutes nor clamps, so r goes unused.
            if (n == 2)
            {
                int64_t s[7], x[4];
                // The four factors are 4096 * 2 * sqrt(2) / 3 * sin(k * pi / 9) for k 1 to 4, the
                // scale KernelsFollowTheirBasisFunctions checks against.
                s[0] = 1321 * T[0];
                s[1] = 2482 * T[0];
                s[2] = 3344 * T[1];
                s[3] = 3803 * T[2];
                s[4] = 1321 * T[2];
                s[5] = 2482 * T[3];
                s[6] = 3803 * T[3];
                const int64_t a7 = T[0] - T[2];
                const int64_t b7 = a7 + T[3];
                s[0] = s[0] + s[3];
                s[1] = s[1] - s[4];
                // The order counts: s[3] was already added into s[0] and may now be replaced, and
                // it must take the old s[2] before the next line gives s[2] a new meaning.
                s[3] = s[2];
                s[2] = 3344 * b7;
                s[0] = s[0] + s[5];
                s[1] = s[1] - s[6];
                x[0] = s[0] + s[3];
                x[1] = s[1] + s[3];
                x[2] = s[2];
                x[3] = s[0] + s[1];
                x[3] = x[3] - s[3];
                // Rounds only here, so the 4-point kernel has a single rounding error per output.
                for (int i = 0; i < 4; ++i)
                    T[i] = Round2(x[i], 12);
                return;
            }
            AdstIn(n);
            if (n == 3)
            {
                for (int i = 0; i < 4; ++i)
                    B(2 * i, 2 * i + 1, 60 - 16 * i, 1);
                for (int i = 0; i < 4; ++i)
                    H(i, 4 + i, 0, r);
                // The second pair comes in reverse order: i = 1 is B(7, 6, 16, 1), not B(6, 7,
                // ...), which swaps the roles of the two inputs.
                for (int i = 0; i < 2; ++i)
                    B(4 + 3 * i, 5 + i, 48 - 32 * i, 1);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        H(4 * j + i, 2 + 4 * j + i, 0, r);
                for (int i = 0; i < 2; ++i)
                    B(2 + 4 * i, 3 + 4 * i, 32, 1);
            }
            else
            {
                // The 16-point case; no longer ADST exists, and Exists keeps such types away from
                // this branch. The angles run 62, 54 and so on down to 6.
                for (int i = 0; i < 8; ++i)
                    B(2 * i, 2 * i + 1, 62 - 8 * i, 1);
                for (int i = 0; i < 8; ++i)
                    H(i, 8 + i, 0, r);
                for (int i = 0; i < 2; ++i)
                {
                    // Again one rotation of each pair has its operands reversed: i = 0 gives B(8,
                    // 9, 56, 1) and B(13, 12, 8, 1).
                    B(8 + 2 * i, 9 + 2 * i, 56 - 32 * i, 1);
                    B(13 + 2 * i, 12 + 2 * i, 8 + 32 * i, 1);
                }
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 2; ++j)
                        H(8 * j + i, 4 + 8 * j + i, 0, r);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        B(4 + 8 * j + 3 * i, 5 + 8 * j + i, 48 - 32 * i, 1);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 4; ++j)
                        H(4 * j + i, 2 + 4 * j + i, 0, r);
                for (int i = 0; i < 4; ++i)
                    B(2 + 4 * i, 3 + 4 * i, 32, 1);
            }
            AdstOut(n);
        }
        void Identity(int n)
        {
            // The gain grows by sqrt(2) with each doubling of the length: about 1.414, 2, 2.828
            // and 4. Only the two irrational ones need rounding, and the last branch is meant for
            // n 5 alone.
            for (int i = 0; i < (1 << n); ++i)
                T[i] = n == 2   ? Round2(T[i] * 5793, 12)
                       : n == 3 ? T[i] * 2
                       : n == 4 ? Round2(T[i] * 11586, 12)
                                : T[i] * 4;
        }
        // An integer transform of additions and one halving. The inputs are read in the order a,
        // c, d, b but stored as a, b, c, d. The shift scales the input and is 2 for rows and 0 for
        // columns.
        void Wht(int shift)
        {
            int64_t a = T[0] >> shift, c = T[1] >> shift, d = T[2] >> shift, b = T[3] >> shift;
            a += c;
            d -= b;
            const int64_t e = (a - d) >> 1;
            // b and c must be renewed before a and d use them. For an input of (16, 0, 0, 0) with
            // shift 2: a = 4, e = 2, b = 2, c = 2, then a = 2 and d = 2.
            b = e - b;
            c = e - c;
            a -= b;
            d += c;
            T[0] = a;
            T[1] = b;
            T[2] = c;
            T[3] = d;
        }
        // Kind 0 is the DCT, 1 the ADST and any other the identity, as Plain2D numbers them. The
        // identity takes no clamp width.
        void Run(int kind, int n, int r)
        {
            if (kind == 0)
                Dct(n, r);
            else if (kind == 1)
                Adst(n, r);
            else
                Identity(n);
        }
    };

    // Sort the 16 type numbers by their row and column kernels. What is neither DCT nor identity
    // counts as ADST, the flipped ones included: Plain2D mirrors nothing, so the tests compare
    // residuals before any mirroring.
    bool IsRowDct(int t) { return t == 0 || t == 1 || t == 4 || t == 11; }
    bool IsRowIdentity(int t) { return t == 9 || t == 10 || t == 12 || t == 14; }
    bool IsColDct(int t) { return t == 0 || t == 2 || t == 5 || t == 10; }
    bool IsColIdentity(int t) { return t == 9 || t == 11 || t == 13 || t == 15; }

    // The format's 2D inverse transform process with Dequant given as the
    // top-left 32x32 (rows of min(w, 32)).
    std::vector<int64_t> Plain2D(const std::vector<int32_t>& dequant, int txSz, int type, bool lossless, int bitDepth)
    {
        const int log2W = tables::Tx_Width_Log2[txSz], log2H = tables::Tx_Height_Log2[txSz];
        const int w = 1 << log2W, h = 1 << log2H, stride = std::min(w, 32);
        // The Walsh-Hadamard passes scale on their own input, so lossless blocks have no rounding
        // shift after either pass.
        const int rowShift = lossless ? 0 : tables::Transform_Row_Shift[txSz];
        const int colShift = lossless ? 0 : 4;
        // For 8, 10 and 12 bits the row pass clamps to 16, 18 and 20 bits and the column pass to
        // 16, 16 and 18.
        const int rowClampRange = bitDepth + 8;
        const int colClampRange = std::max(bitDepth + 6, 16);
        std::vector<int64_t> residual(size_t(w) * h);
        const int rowKind = IsRowDct(type) ? 0 : IsRowIdentity(type) ? 2 : 1;
        const int colKind = IsColDct(type) ? 0 : IsColIdentity(type) ? 2 : 1;
        for (int i = 0; i < h; ++i)
        {
            Plain p;
            // Positions past 32 in either direction are zeros that the coefficient array does not
            // hold; the test before the index keeps it from being read there.
            for (int j = 0; j < w; ++j)
                p.T[j] = (i < 32 && j < 32) ? dequant[size_t(i) * stride + j] : 0;
            // When one side is twice the other, the area is an odd power of two and its root no
            // whole shift; the factor 2896 / 4096, about 1 / sqrt(2), makes up for it. It comes
            // before the row kernel, so its rounding error goes through both passes.
            if (std::abs(log2W - log2H) == 1)
                for (int j = 0; j < w; ++j)
                    p.T[j] = Plain::Round2(p.T[j] * 2896, 12);
            if (lossless)
                p.Wht(2);
            else
                p.Run(rowKind, log2W, rowClampRange);
            for (int j = 0; j < w; ++j)
                residual[size_t(i) * w + j] = Plain::Round2(p.T[j], rowShift);
        }
        // Runs after the row shift and for lossless blocks too. The columns start from these
        // clamped values, which IntermediateClampToTheColumnRange checks.
        for (int64_t& v : residual)
            v = Plain::Clip3(-(int64_t(1) << (colClampRange - 1)), (int64_t(1) << (colClampRange - 1)) - 1, v);
        for (int j = 0; j < w; ++j)
        {
            Plain p;
            for (int i = 0; i < h; ++i)
                p.T[i] = residual[size_t(i) * w + j];
            if (lossless)
                p.Wht(0);
            else
                p.Run(colKind, log2H, colClampRange);
            for (int i = 0; i < h; ++i)
                residual[size_t(i) * w + j] = Plain::Round2(p.T[i], colShift);
        }
        return residual;
    }

    // A type is used with a size when its 1-D kernels exist for both lengths.
    bool Exists(int txSz, int type)
    {
        const int log2W = tables::Tx_Width_Log2[txSz], log2H = tables::Tx_Height_Log2[txSz];
        // The longest kernels are 64 for the DCT, 32 for the identity and 16 for the ADST. A 16x64
        // block therefore needs a column DCT but may have any row kernel. This is wider than the
        // set of pairs a stream can signal.
        auto fits = [](bool dct, bool identity, int n) { return dct ? n <= 6 : identity ? n <= 5 : n <= 4; };
        return fits(IsRowDct(type), IsRowIdentity(type), log2W) && fits(IsColDct(type), IsColIdentity(type), log2H);
    }

    // Fills the stored part of the block, at most 32x32 in rows of min(width, 32), the layout
    // Plain2D and InverseTransform2D read. Density is a percentage: 100 draws every value, while
    // lower ones leave zeros.
    std::vector<int32_t> RandomCoefficients(std::mt19937& random, int txSz, int32_t magnitude, int density)
    {
        const int w = std::min(int(tables::Tx_Width[txSz]), 32), h = std::min(int(tables::Tx_Height[txSz]), 32);
        std::vector<int32_t> c(size_t(w) * h, 0);
        // The upper end is one less so that a power of two spans a whole signed range: 1 << 15
        // gives -32768 to 32767.
        std::uniform_int_distribution<int32_t> value(-magnitude, magnitude - 1);
        for (int32_t& v : c)
            if (int(random() % 100) < density)
                v = value(random);
        return c;
    }

    std::vector<int32_t> Run2D(const std::vector<int32_t>& c, int txSz, int type, bool lossless, int bitDepth)
    {
        // The pattern fills the output beforehand, so that an element the transform fails to write
        // shows up as a mismatch instead of passing as a zero.
        std::vector<int32_t> residual(size_t(tables::Tx_Width[txSz]) * tables::Tx_Height[txSz], 0x55555555);
        InverseTransform2D(c.data(), uint32_t(txSz), uint32_t(type), lossless, bitDepth, residual.data());
        return residual;
    }

    // ---- The step programs

    TEST(Av1Transform, FourPointProgram)
    {
        const DctProgram& p = GetDctProgram(2);
        EXPECT_EQ(p.permutation[0], 0);
        EXPECT_EQ(p.permutation[1], 2);
        EXPECT_EQ(p.permutation[2], 1);
        EXPECT_EQ(p.permutation[3], 3);
        ASSERT_EQ(p.stepCount, 4u);
        struct Want
        {
            int kind, flip, a, b, cosine, sine;
        };
        // The same four steps as the plain process for n 2: B(0, 1, 32, 1), B(2, 3, 48, 0), H(0,
        // 3) and H(1, 2). Kind 1 is a rotation and kind 0 an add/subtract, for which the angle
        // fields stay 0.
        const Want want[4] = {{1, 1, 0, 1, Cos128(32), Sin128(32)},
                              {1, 0, 2, 3, Cos128(48), Sin128(48)},
                              {0, 0, 0, 3, 0, 0},
                              {0, 0, 1, 2, 0, 0}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(p.steps[i].kind, want[i].kind) << i;
            EXPECT_EQ(p.steps[i].flip, want[i].flip) << i;
            EXPECT_EQ(p.steps[i].a, want[i].a) << i;
            EXPECT_EQ(p.steps[i].b, want[i].b) << i;
            EXPECT_EQ(p.steps[i].cosine, want[i].cosine) << i;
            EXPECT_EQ(p.steps[i].sine, want[i].sine) << i;
        }
        EXPECT_EQ(Cos128(32), 2896);
        EXPECT_EQ(Sin128(32), 2896);
        // The four quadrants of the cosine.
        EXPECT_EQ(Cos128(0), 4096);
        EXPECT_EQ(Cos128(64), 0);
        EXPECT_EQ(Cos128(100), -int32_t(tables::Cos128_Lookup[28]));
        EXPECT_EQ(Cos128(160), -int32_t(tables::Cos128_Lookup[32]));
        EXPECT_EQ(Cos128(250), int32_t(tables::Cos128_Lookup[6]));
        EXPECT_EQ(Cos128(-6), int32_t(tables::Cos128_Lookup[6]));
        // The first argument is the number of bits: six bits turn 000001 into 100000 = 32, three
        // turn 110 into 011 = 3, and zero bits leave 0.
        EXPECT_EQ(BitReverse(0, 5), 0u);
        EXPECT_EQ(BitReverse(6, 1), 32u);
        EXPECT_EQ(BitReverse(3, 6), 3u);
    }

    TEST(Av1Transform, RotationAtAngle32)
    {
        // A one-rotation program: (x, y) -> ((x - y) 2896 + 2048) >> 12, ((x + y) 2896 + 2048) >> 12.
        DctProgram p{};
        for (int i = 0; i < 64; ++i)
            p.permutation[i] = uint8_t(i);
        AddRotation(p, 0, 1, 32, 0);
        // The last pair holds the ends of the 18-bit range with opposite signs, where x - y is
        // largest. For (1000, 0), lane 0 gives (2896000 + 2048) >> 12 = 707 in both outputs.
        const int32_t pairs[][2] = {{1000, 0}, {0, 1000}, {-777, 333}, {131071, -131072}};
        for (const auto& pair : pairs)
        {
            int32_t V[2 * 8];
            for (int l = 0; l < 8; ++l)
            {
                // Value i of lane l sits at V[8 * i + l]. Adding l to one input and taking it from
                // the other gives the lanes different differences, so mixed-up lanes would show.
                V[l] = pair[0] + l;
                V[8 + l] = pair[1] - l;
            }
            RunDctProgram8(p, V, 18);
            for (int l = 0; l < 8; ++l)
            {
                const int64_t x = pair[0] + l, y = pair[1] - l;
                EXPECT_EQ(V[l], ((x - y) * 2896 + 2048) >> 12);
                EXPECT_EQ(V[8 + l], ((x + y) * 2896 + 2048) >> 12);
            }
        }
    }

    TEST(Av1Transform, ProgramsEqualThePlainDctProcess)
    {
        KernelChoice restore;
        std::mt19937 random(17);
        for (uint32_t n = 2; n <= 6; ++n)
            for (uint32_t r : {16u, 18u, 20u})
                for (int round = 0; round < 60; ++round)
                {
                    // Large inputs make the add/subtract steps clamp.
                    const int32_t magnitude = int32_t(1) << (round % 3 == 0 ? r - 1 : r - 4);
                    // Every third round spans the full r bits; the others are eight times smaller,
                    // so that rounding is also compared where clamping is rare.
                    std::uniform_int_distribution<int32_t> value(-magnitude, magnitude - 1);
                    Plain plain;
                    int32_t T[65];
                    for (uint32_t i = 0; i < (1u << n); ++i)
                        plain.T[i] = T[i] = value(random);
                    // The slot after the last value carries the clamp width into
                    // InverseTransform1D, hence the 65 entries for up to 64 points.
                    T[1u << n] = int32_t(r);
                    const DctProgram& program = GetDctProgram(n);
                    // The eight-lane interpreter on the same input in lane 5, permuted.
                    int32_t V[64 * 8] = {};
                    // RunDctProgram8 gets its input already permuted, whereas InverseTransform1D
                    // takes it in natural order. This copy has to come before that call, which
                    // overwrites T with the outputs.
                    for (uint32_t i = 0; i < (1u << n); ++i)
                        V[8 * i + 5] = T[program.permutation[i]];
                    plain.Dct(int(n), int(r));
                    InverseTransform1D(T, TransformKindDct, n);
                    for (bool vector : {true, false})
                    {
                        vyr::video::SetVectorKernelsEnabled(vector);
                        int32_t lanes[64 * 8];
                        std::copy(V, V + 64 * 8, lanes);
                        // The eight-lane interpreter is tested up to 18 bits, the widest range for
                        // which EightLaneRotationsFitIn32Bits shows that its sums fit.
                        if (r <= 18)
                            RunDctProgram8(program, lanes, r);
                        for (uint32_t i = 0; i < (1u << n); ++i)
                        {
                            ASSERT_EQ(T[i], plain.T[i]) << "n " << n << " r " << r << " output " << i;
                            if (r <= 18)
                            {
                                ASSERT_EQ(lanes[8 * i + 5], plain.T[i]) << "lanes, n " << n << " output " << i;
                                // Lane 4 began as zeros, and a transform of zeros is zero, so
                                // anything else here has leaked from lane 5.
                                ASSERT_EQ(lanes[8 * i + 4], 0) << "lanes are independent";
                            }
                        }
                    }
                }
    }

    // The part of the eight-lane claim that matters: with every value
    // within r bits (the add/subtract steps clamp there), no rotation's
    // products and sums leave 32 bits, for r up to 18.
    TEST(Av1Transform, EightLaneRotationsFitIn32Bits)
    {
        const int64_t r = 18;
        // The DCTs of 4 to 64 points, then the ADSTs of 8 and 16.
        for (uint32_t k = 0; k < 7; ++k)
        {
            // k 0 to 4 gives the DCTs with n 2 to 6, and k 5 and 6 give the ADSTs with n 3 and 4.
            const uint32_t n = k < 5 ? k + 2 : k - 2;
            const DctProgram& program = k < 5 ? GetDctProgram(n) : GetAdstProgram(n);
            // The largest magnitude each value can have at the current step. It starts at 2^17,
            // the limit of an 18-bit value.
            int64_t bound[64];
            for (int64_t& b : bound)
                b = int64_t(1) << (r - 1);
            for (uint32_t step = 0; step < program.stepCount; ++step)
            {
                const DctStep& s = program.steps[step];
                if (s.kind == 0)
                {
                    // The clamp in an add/subtract step brings both bounds back to 2^17; only
                    // rotations that follow one another without such a step make them grow.
                    bound[s.a] = bound[s.b] = int64_t(1) << (r - 1);
                    continue;
                }
                const int64_t c = std::abs(s.cosine), sn = std::abs(s.sine);
                // The worst case takes both products with the same sign, plus the rounding term.
                // At angle 32 with fresh bounds that is 131072 * 5792 + 2048 = 759171072, well
                // below 2^31 = 2147483648.
                const int64_t u = bound[s.a] * c + bound[s.b] * sn + 2048;
                const int64_t v = bound[s.a] * sn + bound[s.b] * c + 2048;
                EXPECT_LT(std::max(u, v), int64_t(1) << 31) << "program " << k << " step " << step;
                // The new bounds round up, so they stay on the cautious side: the case above gives
                // 185344 + 1.
                const int64_t bu = (u >> 12) + 1, bv = (v >> 12) + 1;
                // With flip the outputs trade places, so their bounds must too, or later steps
                // would be checked with the wrong one.
                bound[s.a] = s.flip ? bv : bu;
                bound[s.b] = s.flip ? bu : bv;
            }
        }
    }

    TEST(Av1Transform, ProgramsBuiltOnceForConcurrentFirstCallers)
    {
        const DctProgram* seen[2] = {};
        std::thread a([&] { seen[0] = &GetDctProgram(6); });
        std::thread b([&] { seen[1] = &GetDctProgram(6); });
        a.join();
        b.join();
        // Equal addresses mean both threads were given the same program, not two copies.
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_GT(seen[0]->stepCount, 100u);
        EXPECT_LE(seen[0]->stepCount, 512u);
        // The 64-point permutation reverses six bits: 63 is all ones and maps to itself, and 1
        // maps to 32.
        EXPECT_EQ(seen[0]->permutation[63], 63);
        EXPECT_EQ(seen[0]->permutation[1], 32);
    }

    // ---- The 1-D kernels against their basis functions

    TEST(Av1Transform, KernelsFollowTheirBasisFunctions)
    {
        const double pi = 3.14159265358979323846;
        struct Case
        {
            uint32_t kind, n;
        };
        const Case cases[] = {{TransformKindDct, 2},  {TransformKindDct, 3}, {TransformKindDct, 4},
                              {TransformKindDct, 5},  {TransformKindDct, 6}, {TransformKindAdst, 2},
                              {TransformKindAdst, 3}, {TransformKindAdst, 4}};
        const int32_t amplitude = 4096;
        for (const Case& test : cases)
        {
            const uint32_t size = 1u << test.n;
            for (uint32_t j = 0; j < size; ++j)
            {
                int32_t T[65] = {};
                // A single nonzero input makes the output the basis function of that frequency,
                // sampled at k and scaled by the amplitude.
                T[j] = amplitude;
                // 18 bits leave room up to 131071, far above outputs of about 4096, so no clamp
                // bends the curve.
                T[size] = 18;
                InverseTransform1D(T, test.kind, test.n);
                for (uint32_t k = 0; k < size; ++k)
                {
                    double basis;
                    // The DCT's constant function is scaled by sqrt(1/2): 4096 becomes 2896. The
                    // 4-point ADST samples another sine than the longer ones, with ninths of pi in
                    // place of fractions of 4 * size; input 0 gives 1321 at output 0.
                    if (test.kind == TransformKindDct)
                        basis = j == 0 ? std::sqrt(0.5) : std::cos(pi * (2 * k + 1) * j / (2.0 * size));
                    else if (size == 4)
                        basis = 2 * std::sqrt(2.0) / 3 * std::sin(pi * (2 * j + 1) * (k + 1) / 9);
                    else
                        basis = std::sin(pi * (2 * j + 1) * (2 * k + 1) / (4.0 * size));
                    // The kernels round after each rotation, so the outputs stray a little from
                    // the exact curve; the tolerance of 3 covers the sum of these errors.
                    EXPECT_NEAR(T[k], amplitude * basis, 3.0)
                        << "kind " << test.kind << " of " << size << ", impulse " << j << ", output " << k;
                }
            }
        }
    }

    TEST(Av1Transform, IdentityScales)
    {
        struct Case
        {
            uint32_t n;
            int32_t in, out;
        };
        // 4: x 5793 / 4096, 8: x 2, 16: x 11586 / 4096, 32: x 4.
        const Case cases[] = {{2, 1000, 1414}, {2, -1000, -1414}, {3, -77, -154}, {4, 1000, 2829}, {5, 300, 1200}};
        for (const Case& test : cases)
        {
            // The range slot is left at 0 here, and the expected outputs show no clamp.
            int32_t T[65] = {};
            for (uint32_t i = 0; i < (1u << test.n); ++i)
                T[i] = test.in;
            InverseTransform1D(T, TransformKindIdentity, test.n);
            for (uint32_t i = 0; i < (1u << test.n); ++i)
                EXPECT_EQ(T[i], test.out) << test.n;
        }
    }

    // ---- The two-dimensional transform

    TEST(Av1Transform, EverySizeAndTypeEqualsThePlainProcess)
    {
        KernelChoice restore;
        std::mt19937 random(2024);
        for (int bitDepth : {8, 10, 12})
            for (int txSz = 0; txSz < 19; ++txSz)
                for (int type = 0; type < 16; ++type)
                {
                    if (!Exists(txSz, type))
                        continue;
                    for (int round = 0; round < 3; ++round)
                    {
                        // Dequantised values lie within BitDepth + 8 bits; the last round is dense
                        // and at full range, so rows clamp to the column range.
                        const int32_t magnitude = round == 2 ? int32_t(1) << (bitDepth + 7) : 1 << (bitDepth + 1);
                        // Round 0 is sparse and small, round 1 dense and small, round 2 dense over
                        // the full range, which for 8 bits is -32768 to 32767.
                        const std::vector<int32_t> c =
                            RandomCoefficients(random, txSz, magnitude, round == 0 ? 10 : 100);
                        const std::vector<int64_t> want = Plain2D(c, txSz, type, false, bitDepth);
                        // Both paths are held to the same reference, so agreement between them is
                        // not enough if they share an error.
                        for (bool vector : {true, false})
                        {
                            vyr::video::SetVectorKernelsEnabled(vector);
                            const std::vector<int32_t> got = Run2D(c, txSz, type, false, bitDepth);
                            for (size_t k = 0; k < got.size(); ++k)
                                ASSERT_EQ(got[k], want[k])
                                    << "size " << txSz << " type " << type << " depth " << bitDepth << " round "
                                    << round << " at " << k << (vector ? " vector" : " scalar");
                        }
                    }
                }
    }

    TEST(Av1Transform, LosslessWalshHadamard)
    {
        std::mt19937 random(5);
        for (int bitDepth : {8, 10})
            for (int round = 0; round < 20; ++round)
            {
                // Size 0 is 4x4, the only size lossless blocks use, so 16 values are compared.
                const std::vector<int32_t> c = RandomCoefficients(random, 0, 1 << (bitDepth + 3), 60);
                const std::vector<int64_t> want = Plain2D(c, 0, DCT_DCT, true, bitDepth);
                const std::vector<int32_t> got = Run2D(c, 0, DCT_DCT, true, bitDepth);
                for (size_t k = 0; k < 16; ++k)
                    ASSERT_EQ(got[k], want[k]) << k;
            }
        // A DC of 16, worked by hand: the row pass with shift 2 turns row 0 into (2, 2, 2, 2),
        // and each column (2, 0, 0, 0) with shift 0 into (1, 1, 1, 1).
        std::vector<int32_t> dc(16, 0);
        dc[0] = 16;
        const std::vector<int32_t> got = Run2D(dc, 0, DCT_DCT, true, 8);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(got[k], 1) << k;
    }

    TEST(Av1Transform, SixtyFourReadsOnlyTheTopLeft32x32)
    {
        // The coefficient array holds 32 x 32 values; the rows 32..63 of
        // the intermediate array are zero, so a DC alone gives a flat block.
        std::vector<int32_t> c(32 * 32, 0);
        c[0] = 4096;
        // The five sizes with a side of 64: 64x64, 32x64, 64x32, 16x64 and 64x16. The narrow ones
        // read rows of 16 from the same array, and the DC at index 0 is the same for every layout.
        for (int txSz : {4, 11, 12, 17, 18})
        {
            const std::vector<int32_t> got = Run2D(c, txSz, DCT_DCT, false, 8);
            const std::vector<int64_t> want = Plain2D(c, txSz, DCT_DCT, false, 8);
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ(got[k], want[k]) << txSz;
            // The DC function is constant in both directions, so one differing output points to a
            // row or column that took in something beyond the DC.
            for (size_t k = 1; k < got.size(); ++k)
                ASSERT_EQ(got[k], got[0]) << txSz;
        }
    }

    TEST(Av1Transform, RectangularScalingOnlyAtRatioTwo)
    {
        // A DC alone, worked by hand; 16x8 and 8x16 scale by 2896 / 4096 before the row
        // kernel, 16x4 and 4x16 (ratio 4) do not. All four have a row shift of 1.
        std::vector<int32_t> c(32 * 32, 0);
        // Index 0 is the DC whatever the row length, so one array serves all four sizes.
        c[0] = 1000;
        struct Case
        {
            int txSz;
            int32_t value;
        };
        // 16x8 (8): 1000 -> 707 (scale) -> 500 (DCT row) -> 250 (shift 1) -> 177 (DCT col) -> 11.
        // 16x4 (14): 1000 -> 707 (DCT row) -> 354 (shift 1) -> 250 (DCT col) -> 16.
        const Case cases[] = {{8, 11}, {7, 11}, {14, 16}, {13, 16}};
        for (const Case& test : cases)
        {
            const std::vector<int32_t> got = Run2D(c, test.txSz, DCT_DCT, false, 8);
            // The expected values tell the two rules apart: without the scaling, 16x8 would give
            // 16 instead of 11.
            EXPECT_EQ(got[0], test.value) << test.txSz;
        }
    }

    TEST(Av1Transform, IdentityOn32x32MultipliesByFourEachWay)
    {
        std::vector<int32_t> c(32 * 32, 0);
        // The coefficient lies off the diagonal, so a transform that exchanged rows and columns
        // would put the 25 at row 7, column 5.
        c[5 * 32 + 7] = 100;
        const std::vector<int32_t> got = Run2D(c, 3, IDTX, false, 8);
        // 100 x 4 = 400, rounded by the row shift 2 -> 100, x 4 -> 400, (400 + 8) >> 4 = 25.
        for (int k = 0; k < 32 * 32; ++k)
            EXPECT_EQ(got[k], k == 5 * 32 + 7 ? 25 : 0) << k;
    }

    TEST(Av1Transform, IntermediateClampToTheColumnRange)
    {
        // 8-bit 4x4 identity: the largest coefficients give row outputs above 2^15 - 1, which the
        // column pass sees clamped.
        std::vector<int32_t> c(16, 0);
        c[0] = (1 << 15) - 1;
        c[1] = -(1 << 15);
        const std::vector<int32_t> got = Run2D(c, 0, IDTX, false, 8);
        // Row 0: 32767 x 5793 / 4096 = 46341 -> clamp 32767 -> x 5793 / 4096 = 46341 -> (+8) >> 4 = 2896.
        EXPECT_EQ(got[0], 2896);
        // The negative side: -32768 * 5793 / 4096 = -46344, clamped to -32768, then -46344 again,
        // and (-46344 + 8) >> 4 = -2896.
        EXPECT_EQ(got[1], -2896);
        const std::vector<int64_t> want = Plain2D(c, 0, IDTX, false, 8);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(got[k], want[k]) << k;
        // Lossless blocks clamp too.
        std::vector<int32_t> big(16, 0);
        // The row pass turns this into four values of 131072, which clamp to 32767. Each column
        // then gives 16384 in its first row and 16383 in the other three; without the clamp all
        // would be 65536.
        big[0] = int32_t(1) << 20;
        const std::vector<int64_t> lossless = Plain2D(big, 0, DCT_DCT, true, 8);
        const std::vector<int32_t> gotLossless = Run2D(big, 0, DCT_DCT, true, 8);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(gotLossless[k], lossless[k]) << k;
    }

    // The one-row-at-a-time definition with this decoder's 32-bit values, through the 1-D
    // kernels: what the eight-lane paths must equal whatever the input.
    std::vector<int32_t> OneAtATime2D(const std::vector<int32_t>& c, int txSz, int type, int bitDepth)
    {
        // Unlike Plain2D this uses the decoder's own 1-D kernels, and it has no lossless case.
        const int log2W = tables::Tx_Width_Log2[txSz], log2H = tables::Tx_Height_Log2[txSz];
        const int w = 1 << log2W, h = 1 << log2H, stride = std::min(w, 32);
        const int rowShift = tables::Transform_Row_Shift[txSz];
        const int colRange = std::max(bitDepth + 6, 16);
        std::vector<int32_t> out(size_t(w) * h, 0);
        // Rows from 32 on are never filled and keep the zeros of `out`, which the column pass then
        // reads.
        for (int i = 0; i < std::min(h, 32); ++i)
        {
            int32_t T[65] = {};
            for (int j = 0; j < stride; ++j)
                T[j] = c[size_t(i) * stride + j];
            // The product is taken in 64 bits because an input near 2^31 times 2896 does not fit
            // in 32. The result does, as the factor is below 1.
            if (std::abs(log2W - log2H) == 1)
                for (int j = 0; j < w; ++j)
                    T[j] = int32_t((int64_t(T[j]) * 2896 + 2048) >> 12);
            // The row range goes into the slot after the last value, so w and not 64 decides
            // where; the column pass does the same with h.
            T[w] = bitDepth + 8;
            InverseTransform1D(T, RowTransformKind(uint32_t(type)), uint32_t(log2W));
            // Rounds in 64 bits, since the rounding term could carry a value near the top of 32
            // bits over, and only then clamps to the column range.
            for (int j = 0; j < w; ++j)
                out[size_t(i) * w + j] =
                    int32_t(Plain::Clip3(-(int64_t(1) << (colRange - 1)), (int64_t(1) << (colRange - 1)) - 1,
                                         Plain::Round2(T[j], rowShift)));
        }
        for (int j = 0; j < w; ++j)
        {
            int32_t T[65] = {};
            for (int i = 0; i < h; ++i)
                T[i] = out[size_t(i) * w + j];
            T[h] = colRange;
            InverseTransform1D(T, ColumnTransformKind(uint32_t(type)), uint32_t(log2H));
            for (int i = 0; i < h; ++i)
                out[size_t(i) * w + j] = int32_t(Plain::Round2(T[i], 4));
        }
        return out;
    }

    TEST(Av1Transform, EightLanePathsEqualTheScalarPathOnAnyInput)
    {
        // Values far outside the format's range, where 32-bit lanes would wrap.
        KernelChoice restore;
        std::mt19937 random(99);
        // These depths give row ranges of 16 and 18 bits, within the 18 bits the eight-lane
        // rotations are shown to fit.
        for (int bitDepth : {8, 10})
            for (int txSz = 0; txSz < 19; ++txSz)
                for (int type : {int(DCT_DCT), int(ADST_DCT), int(H_DCT), int(V_DCT), int(DCT_ADST), int(ADST_ADST),
                                 int(FLIPADST_FLIPADST), int(H_ADST), int(V_ADST)})
                {
                    if (!Exists(txSz, type))
                        continue;
                    for (int round = 0; round < 4; ++round)
                    {
                        std::vector<int32_t> c = RandomCoefficients(random, txSz, 1 << 30, 50);
                        // Every third coefficient becomes an extreme, and k alternates between
                        // even and odd: index 0 is INT32_MAX, 3 is INT32_MIN, 6 is INT32_MAX
                        // again. Negating or adding such values overflows first.
                        if (round == 0)
                            for (size_t k = 0; k < c.size(); k += 3)
                                c[k] = (k & 1) ? INT32_MIN : INT32_MAX;
                        const std::vector<int32_t> want = OneAtATime2D(c, txSz, type, bitDepth);
                        // The plain process is no reference here, as its 64-bit values do not wrap
                        // where 32-bit ones do; both paths have to match the one-row-at-a-time
                        // result instead.
                        for (bool vector : {true, false})
                        {
                            vyr::video::SetVectorKernelsEnabled(vector);
                            ASSERT_EQ(Run2D(c, txSz, type, false, bitDepth), want)
                                << "size " << txSz << " type " << type << (vector ? " vector" : " scalar");
                        }
                    }
                }
    }
} // namespace
}

namespace av1_transform_tests
{
namespace
{
    TEST(Av1Transform, EightLaneRowPassAtTheEdgesOfItsThirtyTwoBitRange)
    {
        // The row pass checks its inputs in 32-bit lanes: against 2^19 before the
        // rectangular scaling (past which a scaled value would leave 32 bits), then
        // against the row range. Each value sits on one side of one of those edges,
        // alone in its group of rows and as every coefficient of the group.
        KernelChoice restore;
        // At this edge the scaling still fits: 2^19 * 2896 + 2048 = 1518340096, below 2^31. At
        // 2^20 it would not.
        constexpr int32_t RawEdge = 1 << 19;
        for (int bitDepth : {8, 10})
        {
            const int32_t limit = 1 << (bitDepth + 7);
            // The smallest input that scales to the row range's limit.
            const int32_t scaledEdge = int32_t((int64_t(limit) * 4096 - 2048 + 2895) / 2896);
            // Each edge appears with the value just inside and just outside, for both signs. With
            // limit 32768, scaledEdge is 134218575 / 2896 = 46346, which scales to 32768, while
            // 46345 scales to 32767. The negative range reaches one further, hence -limit and
            // -limit - 1.
            const int32_t values[] = {0,
                                      1,
                                      -1,
                                      limit - 1,
                                      limit,
                                      -limit,
                                      -limit - 1,
                                      scaledEdge - 1,
                                      scaledEdge,
                                      -scaledEdge,
                                      -scaledEdge - 1,
                                      RawEdge - 1,
                                      RawEdge,
                                      -RawEdge,
                                      -RawEdge - 1,
                                      INT32_MAX,
                                      INT32_MIN};
            for (int txSz = 0; txSz < 19; ++txSz)
                for (int type : {int(DCT_DCT), int(ADST_ADST), int(H_DCT), int(V_DCT)})
                {
                    // Sizes with a side below 8 are left out, as they cannot fill a group of eight
                    // rows or columns. It also makes sure that the fill of eight rows below stays
                    // inside the array.
                    if (!Exists(txSz, type) || tables::Tx_Width[txSz] < 8 || tables::Tx_Height[txSz] < 8)
                        continue;
                    const int stride = std::min(int(tables::Tx_Width[txSz]), 32);
                    const int rows = std::min(int(tables::Tx_Height[txSz]), 32);
                    for (int32_t value : values)
                        for (bool everyCoefficient : {false, true})
                        {
                            std::vector<int32_t> c(size_t(stride) * rows, 0);
                            // Covers rows 0 to 7, one whole group; later rows stay zero, so taller
                            // blocks also have groups that are within range.
                            if (everyCoefficient)
                                std::fill(c.begin(), c.begin() + 8 * stride, value);
                            else
                            {
                                c[0] = value;
                                // The first column of row 9, in the second group of eight. With
                                // just 8 rows stored the remainder wraps it to row 1, so the index
                                // stays valid.
                                c[size_t(stride) * 9 % c.size()] = value;
                            }
                            const std::vector<int32_t> want = OneAtATime2D(c, txSz, type, bitDepth);
                            vyr::video::SetVectorKernelsEnabled(true);
                            ASSERT_EQ(Run2D(c, txSz, type, false, bitDepth), want)
                                << "depth " << bitDepth << " size " << txSz << " type " << type << " value " << value
                                << (everyCoefficient ? " everywhere" : " alone");
                        }
                }
        }
    }
} // namespace
}
