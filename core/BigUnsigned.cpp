#include "core/BigUnsigned.h"

#include "core/Exception.h"

#include <cmath>
#include <utility>

namespace core
{
    struct BigUnsignedAccess
    {
        static Array<uint64_t>& Limbs(BigUnsigned& value) noexcept { return value.m_limbs; }
    };

    namespace
    {
        using Limbs = Array<uint64_t>;
        using UInt128 = unsigned __int128;

        // Both operands need at least this many limbs for Karatsuba.
        constexpr uint64_t KaratsubaLimbs = 40;
        // Products where both operands have at least this many limbs may use
        // the number-theoretic transform, when TransformPays.
        constexpr uint64_t TransformLimbs = 400;

        // A run of limbs inside another value, least significant first.
        struct Span
        {
            const uint64_t* data;
            uint64_t count;
        };

        uint64_t SignificantCount(const uint64_t* limbs, uint64_t count) noexcept
        {
            while (count != 0 && limbs[count - 1] == 0)
                --count;
            return count;
        }

        Span Normalised(Span span) noexcept { return Span{span.data, SignificantCount(span.data, span.count)}; }
        Span SpanOf(const Limbs& limbs) noexcept { return Span{limbs.Data(), limbs.Count()}; }
        Limbs& LimbsOf(BigUnsigned& value) noexcept { return BigUnsignedAccess::Limbs(value); }

        void Normalise(Limbs& limbs) noexcept { limbs.SetCount(SignificantCount(limbs.Data(), limbs.Count())); }

        // count limbs left unset; the size is checked before allocating.
        Limbs Scratch(uint64_t count)
        {
            Limbs limbs;
            limbs.Reserve(count);
            limbs.SetCount(count);
            return limbs;
        }

        // count zero limbs.
        Limbs Zeros(uint64_t count)
        {
            Limbs limbs = Scratch(count);
            if (count != 0)
                __builtin_memset(limbs.Data(), 0, count * sizeof(uint64_t));
            return limbs;
        }

        Limbs CopyOf(Span span) { return Limbs(span.data, span.count); }

        int Compare(Span a, Span b) noexcept
        {
            if (a.count != b.count)
                return a.count < b.count ? -1 : 1;
            for (uint64_t i = a.count; i-- > 0;)
                if (a.data[i] != b.data[i])
                    return a.data[i] < b.data[i] ? -1 : 1;
            return 0;
        }

        // target[0, count) += addend[0, n) with the carry rippling up to
        // target[count - 1]; the caller knows the sum fits.
        void AddInto(uint64_t* target, uint64_t count, const uint64_t* addend, uint64_t n) noexcept
        {
            uint64_t carry = 0;
            uint64_t i = 0;
            for (; i < n; ++i)
            {
                const UInt128 sum = UInt128(target[i]) + addend[i] + carry;
                target[i] = static_cast<uint64_t>(sum);
                carry = static_cast<uint64_t>(sum >> 64);
            }
            for (; carry != 0 && i < count; ++i)
                carry = ++target[i] == 0 ? 1 : 0;
        }

        // target[0, count) -= subtrahend[0, n) with the borrow rippling
        // upward; the caller knows the target is not smaller.
        void SubtractFrom(uint64_t* target, uint64_t count, const uint64_t* subtrahend, uint64_t n) noexcept
        {
            uint64_t borrow = 0;
            uint64_t i = 0;
            for (; i < n; ++i)
            {
                const uint64_t x = target[i];
                const uint64_t d = x - subtrahend[i];
                const uint64_t b1 = x < subtrahend[i] ? 1 : 0;
                target[i] = d - borrow;
                borrow = b1 | (d < borrow ? 1 : 0);
            }
            for (; borrow != 0 && i < count; ++i)
                borrow = target[i]-- == 0 ? 1 : 0;
        }

        // product[0, a.count + b.count) must be zero.
        void Schoolbook(Span a, Span b, uint64_t* __restrict product) noexcept
        {
            const uint64_t* __restrict x = a.data;
            const uint64_t* __restrict y = b.data;
            const uint64_t m = a.count;
            const uint64_t n = b.count;
            for (uint64_t i = 0; i < m; ++i)
            {
                const uint64_t xi = x[i];
                uint64_t* __restrict row = product + i;
                uint64_t carry = 0;
                for (uint64_t j = 0; j < n; ++j)
                {
                    const UInt128 t = UInt128(xi) * y[j] + row[j] + carry;
                    row[j] = static_cast<uint64_t>(t);
                    carry = static_cast<uint64_t>(t >> 64);
                }
                row[n] = carry;
            }
        }

        Limbs SchoolbookProduct(Span a, Span b)
        {
            Limbs product = Zeros(a.count + b.count);
            Schoolbook(a, b, product.Data());
            Normalise(product);
            return product;
        }

        // Each cross product a_i a_j (i < j) once, doubled by a shift, then
        // the squares on the diagonal.
        Limbs Square(Span a)
        {
            Limbs square = Zeros(2 * a.count);
            uint64_t* s = square.Data();
            for (uint64_t i = 0; i + 1 < a.count; ++i)
            {
                uint64_t carry = 0;
                for (uint64_t j = i + 1; j < a.count; ++j)
                {
                    const UInt128 t = UInt128(a.data[i]) * a.data[j] + s[i + j] + carry;
                    s[i + j] = static_cast<uint64_t>(t);
                    carry = static_cast<uint64_t>(t >> 64);
                }
                s[i + a.count] = carry;
            }
            uint64_t top = 0;
            for (uint64_t k = 0; k < 2 * a.count; ++k)
            {
                const uint64_t limb = s[k];
                s[k] = (limb << 1) | top;
                top = limb >> 63;
            }
            uint64_t carry = 0;
            for (uint64_t i = 0; i < a.count; ++i)
            {
                const UInt128 d = UInt128(a.data[i]) * a.data[i];
                UInt128 t = UInt128(s[2 * i]) + static_cast<uint64_t>(d) + carry;
                s[2 * i] = static_cast<uint64_t>(t);
                t = UInt128(s[2 * i + 1]) + static_cast<uint64_t>(d >> 64) + static_cast<uint64_t>(t >> 64);
                s[2 * i + 1] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            Normalise(square);
            return square;
        }

        Limbs Product(Span a, Span b, uint64_t transformLimbs = TransformLimbs);

        // a + b of two runs, normalised.
        Limbs SumOf(Span a, Span b)
        {
            if (a.count < b.count)
                std::swap(a, b);
            Limbs sum = Zeros(a.count + 1);
            for (uint64_t i = 0; i < a.count; ++i)
                sum[i] = a.data[i];
            AddInto(sum.Data(), sum.Count(), b.data, b.count);
            Normalise(sum);
            return sum;
        }

        // Split at k limbs (half the larger operand): low parts a0, b0 and
        // high parts a1, b1; a1 b1 B^2k + ((a0 + a1)(b0 + b1) - a1 b1 - a0 b0) B^k + a0 b0.
        Limbs Karatsuba(Span a, Span b, uint64_t transformLimbs)
        {
            const uint64_t k = (a.count > b.count ? a.count : b.count) / 2;
            const Span a0 = Normalised(Span{a.data, a.count < k ? a.count : k});
            const Span a1 = a.count > k ? Span{a.data + k, a.count - k} : Span{a.data, 0};
            const Span b0 = Normalised(Span{b.data, b.count < k ? b.count : k});
            const Span b1 = b.count > k ? Span{b.data + k, b.count - k} : Span{b.data, 0};

            const Limbs z2 = Product(a1, b1, transformLimbs);
            const Limbs z0 = Product(a0, b0, transformLimbs);
            const Limbs sumA = SumOf(a0, a1);
            const Limbs sumB = SumOf(b0, b1);
            Limbs z1 = Product(SpanOf(sumA), SpanOf(sumB), transformLimbs);
            SubtractFrom(z1.Data(), z1.Count(), z2.Data(), z2.Count());
            SubtractFrom(z1.Data(), z1.Count(), z0.Data(), z0.Count());
            Normalise(z1);

            // Every part times its power of B is at most the whole product,
            // so each fits in the room above its offset.
            const uint64_t total = a.count + b.count;
            Limbs product = Zeros(total);
            uint64_t* p = product.Data();
            AddInto(p, total, z0.Data(), z0.Count());
            AddInto(p + k, total - k, z1.Data(), z1.Count());
            AddInto(p + 2 * k, total - 2 * k, z2.Data(), z2.Count());
            Normalise(product);
            return product;
        }

        // ---- products by number-theoretic transform ----
        //
        // The limbs are the coefficients of two polynomials in B = 2^64; their
        // product's coefficients (each below min(m, n) 2^128) are found modulo
        // three primes below 2^62 by cyclic convolutions of a power-of-two
        // length and recovered exactly by the Chinese remainder theorem. Each
        // prime is 1 modulo 2^42, so the transform has roots of unity up to
        // that length; the shorter operand then has at most 2^41 limbs, and
        // the primes' product (above 2^185) exceeds every coefficient (below
        // 2^169). Longer products go to Karatsuba, whose parts fit again.
        // Arithmetic is in Montgomery form with R = 2^64, every value fully
        // reduced.

        // The largest power of two dividing every prime less one.
        constexpr uint32_t MaxTransformLog = 42;
        // Transforms of at most this many elements (32 KiB) are done stage by
        // stage in cache; larger ones split after their outermost stage.
        constexpr uint64_t TransformBlock = uint64_t(1) << 12;

        struct Modulus
        {
            uint64_t p;
            uint64_t inverse;   // p^-1 modulo 2^64
            uint64_t r2;        // R^2 modulo p
            uint64_t generator; // of the multiplicative group
        };

        constexpr uint64_t InverseModWord(uint64_t p) noexcept
        {
            // Newton's iteration doubles the correct low bits each step.
            uint64_t x = p;
            for (int i = 0; i < 6; ++i)
                x *= 2 - p * x;
            return x;
        }

        constexpr uint64_t SquareOfRModulo(uint64_t p) noexcept
        {
            const UInt128 r = (UInt128(1) << 64) % p;
            return static_cast<uint64_t>(r * r % p);
        }

        constexpr Modulus MakeModulus(uint64_t p, uint64_t generator) noexcept
        {
            return Modulus{p, InverseModWord(p), SquareOfRModulo(p), generator};
        }

        // 2^42 k + 1 with k = 1048560, 1048545, 1048533.
        constexpr Modulus Moduli[3] = {MakeModulus(0x3FFFC00000000001ull, 11), MakeModulus(0x3FFF840000000001ull, 19),
                                       MakeModulus(0x3FFF540000000001ull, 5)};
        static_assert(Moduli[0].p * Moduli[0].inverse == 1 && Moduli[1].p * Moduli[1].inverse == 1 &&
                      Moduli[2].p * Moduli[2].inverse == 1);

        // x y R^-1 modulo p for x y below p 2^64 (either factor below p, the
        // other any word), in [0, p).
        [[gnu::always_inline]] inline uint64_t MulMod(uint64_t x, uint64_t y, const Modulus& m) noexcept
        {
            const UInt128 t = UInt128(x) * y;
            const uint64_t high = static_cast<uint64_t>(t >> 64);
            const uint64_t q = static_cast<uint64_t>(t) * m.inverse;
            const uint64_t qp = static_cast<uint64_t>((UInt128(q) * m.p) >> 64);
            // t - q p is divisible by 2^64 and its low words cancel.
            return high >= qp ? high - qp : high - qp + m.p;
        }

        [[gnu::always_inline]] inline uint64_t AddMod(uint64_t x, uint64_t y, uint64_t p) noexcept
        {
            const uint64_t s = x + y;
            return s >= p ? s - p : s;
        }

        [[gnu::always_inline]] inline uint64_t SubMod(uint64_t x, uint64_t y, uint64_t p) noexcept
        {
            return x >= y ? x - y : x - y + p;
        }

        // Montgomery form of x (any word).
        inline uint64_t ToMontgomery(uint64_t x, const Modulus& m) noexcept { return MulMod(x, m.r2, m); }

        // x^e for x in Montgomery form, in Montgomery form.
        uint64_t PowMod(uint64_t x, uint64_t e, const Modulus& m) noexcept
        {
            uint64_t result = ToMontgomery(1, m);
            for (; e != 0; e >>= 1)
            {
                if ((e & 1) != 0)
                    result = MulMod(result, x, m);
                x = MulMod(x, x, m);
            }
            return result;
        }

        // table[j] = w^j for j below h, w a primitive 2h-th root of unity, in
        // Montgomery form: the twiddles of a stage on pairs h apart.
        void FillTwiddles(uint64_t* table, uint64_t h, const Modulus& m) noexcept
        {
            const uint64_t w = PowMod(ToMontgomery(m.generator, m), (m.p - 1) / (2 * h), m);
            uint64_t x = ToMontgomery(1, m);
            for (uint64_t j = 0; j < h; ++j)
            {
                table[j] = x;
                x = MulMod(x, w, m);
            }
        }

        // The next smaller stage's twiddles from a stage's h: w^2 is a
        // primitive h-th root.
        void HalveTwiddles(uint64_t* table, uint64_t h) noexcept
        {
            for (uint64_t j = 0; j < h / 2; ++j)
                table[j] = table[2 * j];
        }

        // The next larger stage's twiddles (2h of them) from a stage's h, in
        // place from the top down: each entry is read before it is written.
        void DoubleTwiddles(uint64_t* table, uint64_t h, const Modulus& m) noexcept
        {
            const uint64_t root = PowMod(ToMontgomery(m.generator, m), (m.p - 1) / (4 * h), m);
            for (uint64_t j = h; j-- > 0;)
            {
                const uint64_t x = table[j];
                table[2 * j + 1] = MulMod(x, root, m);
                table[2 * j] = x;
            }
        }

        // Twiddles of every stage inside a block of b elements: small[h + j]
        // for h = 1, 2, 4 .. b/2.
        void FillBlockTwiddles(uint64_t* small, uint64_t b, const Modulus& m) noexcept
        {
            if (b < 2)
                return;
            FillTwiddles(small + b / 2, b / 2, m);
            for (uint64_t h = b / 4; h >= 1; h /= 2)
                for (uint64_t j = 0; j < h; ++j)
                    small[h + j] = small[2 * h + 2 * j];
        }

        // One forward stage on pairs h apart: (u, v) -> (u + v, (u - v) w^j).
        void ForwardStage(uint64_t* __restrict x, uint64_t n, uint64_t h, const uint64_t* __restrict w,
                          const Modulus& m) noexcept
        {
            const uint64_t p = m.p;
            for (uint64_t s = 0; s < n; s += 2 * h)
            {
                uint64_t* __restrict lo = x + s;
                uint64_t* __restrict hi = x + s + h;
                for (uint64_t j = 0; j < h; ++j)
                {
                    const uint64_t u = lo[j];
                    const uint64_t v = hi[j];
                    lo[j] = AddMod(u, v, p);
                    hi[j] = MulMod(SubMod(u, v, p), w[j], m);
                }
            }
        }

        // One inverse stage: (u, v) -> (u + v w^-j, u - v w^-j), with
        // w^-j = -w^(h - j) for j above 0.
        void InverseStage(uint64_t* __restrict x, uint64_t n, uint64_t h, const uint64_t* __restrict w,
                          const Modulus& m) noexcept
        {
            const uint64_t p = m.p;
            for (uint64_t s = 0; s < n; s += 2 * h)
            {
                uint64_t* __restrict lo = x + s;
                uint64_t* __restrict hi = x + s + h;
                const uint64_t u0 = lo[0];
                const uint64_t v0 = hi[0];
                lo[0] = AddMod(u0, v0, p);
                hi[0] = SubMod(u0, v0, p);
                for (uint64_t j = 1; j < h; ++j)
                {
                    const uint64_t u = lo[j];
                    const uint64_t t = MulMod(hi[j], w[h - j], m);
                    lo[j] = SubMod(u, t, p);
                    hi[j] = AddMod(u, t, p);
                }
            }
        }

        // Decimation in frequency of each of count arrays of n elements:
        // natural order in, bit-reversed order out. The stages larger than a
        // block sweep whole arrays with table (n/2 words) halved after each;
        // then each block does its remaining stages while it is in cache.
        void ForwardTransforms(uint64_t* const* arrays, int count, uint64_t n, uint64_t* table, uint64_t* small,
                               const Modulus& m) noexcept
        {
            const uint64_t b = n < TransformBlock ? n : TransformBlock;
            if (n > b)
            {
                FillTwiddles(table, n / 2, m);
                for (uint64_t h = n / 2; 2 * h > b; h /= 2)
                {
                    for (int k = 0; k < count; ++k)
                        ForwardStage(arrays[k], n, h, table, m);
                    HalveTwiddles(table, h);
                }
            }
            FillBlockTwiddles(small, b, m);
            for (int k = 0; k < count; ++k)
                for (uint64_t s = 0; s < n; s += b)
                    for (uint64_t g = b / 2; g >= 1; g /= 2)
                        ForwardStage(arrays[k] + s, b, g, small + g, m);
        }

        // Decimation in time: bit-reversed order in, natural order out, n times
        // the inverse. Blocks first, then the larger stages with table doubled
        // before each.
        void InverseTransform(uint64_t* x, uint64_t n, uint64_t* table, uint64_t* small, const Modulus& m) noexcept
        {
            const uint64_t b = n < TransformBlock ? n : TransformBlock;
            FillBlockTwiddles(small, b, m);
            for (uint64_t s = 0; s < n; s += b)
                for (uint64_t g = 1; g < b; g *= 2)
                    InverseStage(x + s, b, g, small + g, m);
            if (b == n)
                return;
            FillTwiddles(table, b, m);
            for (uint64_t h = b;; h *= 2)
            {
                InverseStage(x, n, h, table, m);
                if (2 * h == n)
                    return;
                DoubleTwiddles(table, h, m);
            }
        }

        // The operand's limbs in Montgomery form, zero-padded to n.
        void LoadResidues(uint64_t* x, uint64_t n, Span a, const Modulus& m) noexcept
        {
            for (uint64_t i = 0; i < a.count; ++i)
                x[i] = ToMontgomery(a.data[i], m);
            __builtin_memset(x + a.count, 0, (n - a.count) * sizeof(uint64_t));
        }

        // The length of the cyclic convolution that holds the product's
        // m + n - 1 coefficients, or 0 when no prime has roots of that order.
        uint64_t TransformLength(uint64_t m, uint64_t n) noexcept
        {
            const uint64_t coefficients = m + n - 1;
            uint32_t log = 0;
            while (log < MaxTransformLog && (uint64_t(1) << log) < coefficients)
                ++log;
            return (uint64_t(1) << log) >= coefficients ? uint64_t(1) << log : 0;
        }

        // The cyclic convolution of a and b (or of a with itself) modulo one
        // prime into x (n elements), in normal form; y is n elements of
        // scratch for b, unused for a square.
        void Convolve(Span a, Span b, bool square, uint64_t* x, uint64_t* y, uint64_t* table, uint64_t* small,
                      uint64_t n, const Modulus& m) noexcept
        {
            LoadResidues(x, n, a, m);
            uint64_t* arrays[2] = {x, y};
            if (!square)
                LoadResidues(y, n, b, m);
            ForwardTransforms(arrays, square ? 1 : 2, n, table, small, m);
            const uint64_t* other = square ? x : y;
            for (uint64_t i = 0; i < n; ++i)
                x[i] = MulMod(x[i], other[i], m);
            InverseTransform(x, n, table, small, m);
            // Out of Montgomery form and divided by n in one product: n^-1 in
            // normal form is (n^-1 R) R^-1.
            const uint64_t scale = MulMod(PowMod(ToMontgomery(n, m), m.p - 2, m), 1, m);
            for (uint64_t i = 0; i < n; ++i)
                x[i] = MulMod(x[i], scale, m);
        }

        // x modulo p for x below 2 p: the primes are within a factor of two.
        inline uint64_t Reduced(uint64_t x, uint64_t p) noexcept { return x >= p ? x - p : x; }

        // Constants of the reconstruction x = x0 + p0 x1 + p0 p1 x2 (Garner's
        // form), each x_i below p_i.
        struct Reconstruction
        {
            uint64_t inverse01; // p0^-1 modulo p1, Montgomery form
            uint64_t inverse012; // (p0 p1)^-1 modulo p2, Montgomery form
            uint64_t inverse12; // p1^-1 modulo p2, Montgomery form
            uint64_t p01Low, p01High; // p0 p1
        };

        Reconstruction MakeReconstruction() noexcept
        {
            const Modulus& m1 = Moduli[1];
            const Modulus& m2 = Moduli[2];
            const uint64_t p0 = Moduli[0].p;
            const uint64_t p1 = m1.p;
            Reconstruction r;
            // Fermat: x^-1 = x^(p - 2); PowMod keeps Montgomery form.
            r.inverse01 = PowMod(ToMontgomery(p0, m1), m1.p - 2, m1);
            r.inverse12 = PowMod(ToMontgomery(p1, m2), m2.p - 2, m2);
            r.inverse012 = MulMod(PowMod(ToMontgomery(p0, m2), m2.p - 2, m2), r.inverse12, m2);
            const UInt128 p01 = UInt128(p0) * p1;
            r.p01Low = static_cast<uint64_t>(p01);
            r.p01High = static_cast<uint64_t>(p01 >> 64);
            return r;
        }

        // The coefficients from their residues r0, r1, r2 (n of them, below
        // their primes), summed with their carries into product[0, total);
        // product may be r2 itself, read at each index before it is written.
        void Reconstruct(const uint64_t* r0, const uint64_t* r1, const uint64_t* r2, uint64_t n, uint64_t* product,
                         uint64_t total) noexcept
        {
            const Reconstruction c = MakeReconstruction();
            const Modulus& m1 = Moduli[1];
            const Modulus& m2 = Moduli[2];
            uint64_t carry0 = 0;
            uint64_t carry1 = 0;
            const uint64_t count = n < total ? n : total;
            for (uint64_t i = 0; i < count; ++i)
            {
                const uint64_t x0 = r0[i];
                // MulMod by a Montgomery-form constant multiplies in normal form.
                const uint64_t x1 = MulMod(SubMod(r1[i], Reduced(x0, m1.p), m1.p), c.inverse01, m1);
                const uint64_t x2 = SubMod(MulMod(SubMod(r2[i], Reduced(x0, m2.p), m2.p), c.inverse012, m2),
                                           MulMod(x1, c.inverse12, m2), m2.p);
                // value = x0 + p0 x1 + p0 p1 x2, below 2^186: three words.
                const UInt128 low = UInt128(Moduli[0].p) * x1 + x0;
                const UInt128 mid = UInt128(c.p01Low) * x2;
                const UInt128 top = UInt128(c.p01High) * x2 + static_cast<uint64_t>(mid >> 64);
                UInt128 s = UInt128(static_cast<uint64_t>(low)) + static_cast<uint64_t>(mid) + carry0;
                product[i] = static_cast<uint64_t>(s);
                s = (s >> 64) + static_cast<uint64_t>(low >> 64) + static_cast<uint64_t>(top) + carry1;
                carry0 = static_cast<uint64_t>(s);
                carry1 = static_cast<uint64_t>(s >> 64) + static_cast<uint64_t>(top >> 64);
            }
            // The product fits in total limbs, so what is left fits above.
            for (uint64_t i = count; i < total; ++i)
            {
                product[i] = carry0;
                carry0 = carry1;
                carry1 = 0;
            }
        }

        bool IsSquare(Span a, Span b) noexcept { return a.data == b.data && a.count == b.count; }

        // The product by transform; false (nothing allocated) when the
        // product is too long for the primes' roots of unity.
        bool TransformProduct(Span a, Span b, Limbs& result)
        {
            const uint64_t n = TransformLength(a.count, b.count);
            if (n == 0)
                return false;
            const bool square = IsSquare(a, b);
            const uint64_t total = a.count + b.count;
            // All allocated before any work, so that a refusal costs nothing.
            // Each prime's convolution is done in the product's own array; the
            // first two keep only the coefficients the product has.
            Limbs product = Scratch(n > total ? n : total);
            Limbs first = Scratch(total);
            Limbs second = Scratch(total);
            Limbs other;
            if (!square)
                other = Scratch(n);
            Limbs table = Scratch(n / 2);
            Limbs small = Scratch(TransformBlock);
            uint64_t* x = product.Data();
            const uint64_t kept = n < total ? n : total;
            Convolve(a, b, square, x, other.Data(), table.Data(), small.Data(), n, Moduli[0]);
            __builtin_memcpy(first.Data(), x, kept * sizeof(uint64_t));
            Convolve(a, b, square, x, other.Data(), table.Data(), small.Data(), n, Moduli[1]);
            __builtin_memcpy(second.Data(), x, kept * sizeof(uint64_t));
            Convolve(a, b, square, x, other.Data(), table.Data(), small.Data(), n, Moduli[2]);
            Reconstruct(first.Data(), second.Data(), x, n, x, total);
            product.SetCount(total);
            Normalise(product);
            product.ShrinkToFit();
            result = std::move(product);
            return true;
        }

        // Whether the transform is expected to be faster than Karatsuba for a
        // product of s x l limbs (s at most l), by weights measured with
        // bench/BigUnsignedBench.cpp: Karatsuba takes about (l / s) s^log2(3)
        // units, the transform about 2.4 n log2 n for its length n (1.7 for a
        // square, which has one forward transform per prime instead of two).
        // The length doubles at each power of two of coefficients, so for a
        // while past one (products of 2049 x 2049 limbs up to about 2600)
        // Karatsuba is the faster again.
        bool TransformPays(uint64_t s, uint64_t l, bool square) noexcept
        {
            const uint64_t n = TransformLength(s, l);
            if (n == 0)
                return false;
            const double log3 = 1.5849625007211562; // log2(3)
            const double karatsuba = double(l) / double(s) * std::pow(double(s), log3);
            const double transform = (square ? 1.7 : 2.4) * double(n) * double(__builtin_ctzll(n));
            return transform < karatsuba;
        }

        // The method by the operands: zero, a factor of one, the transform when
        // both are very large and it pays, Karatsuba when both are large, else
        // schoolbook. transformLimbs is TransformLimbs but where a test or
        // benchmark holds the transform back.
        Limbs Product(Span a, Span b, uint64_t transformLimbs)
        {
            a = Normalised(a);
            b = Normalised(b);
            if (a.count == 0 || b.count == 0)
                return Limbs();
            if (b.count == 1 && b.data[0] == 1)
                return CopyOf(a);
            if (a.count == 1 && a.data[0] == 1)
                return CopyOf(b);
            const bool shorterA = a.count < b.count;
            if (a.count >= transformLimbs && b.count >= transformLimbs &&
                TransformPays(shorterA ? a.count : b.count, shorterA ? b.count : a.count,
                              IsSquare(a, b)))
            {
                Limbs product;
                if (TransformProduct(a, b, product))
                    return product;
            }
            if (a.count >= KaratsubaLimbs && b.count >= KaratsubaLimbs)
                return Karatsuba(a, b, transformLimbs);
            return SchoolbookProduct(a, b);
        }

        // (high:low) / divisor with high below divisor, so the quotient fits.
        inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t& remainder) noexcept
        {
#if defined(__x86_64__)
            uint64_t quotient;
            __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
            return quotient;
#else
            const UInt128 n = (UInt128(high) << 64) | low;
            remainder = static_cast<uint64_t>(n % divisor);
            return static_cast<uint64_t>(n / divisor);
#endif
        }

        // limbs /= divisor (nonzero) in place; returns the remainder.
        uint64_t DivideBySmall(Limbs& limbs, uint64_t divisor) noexcept
        {
            uint64_t remainder = 0;
            for (uint64_t i = limbs.Count(); i-- > 0;)
                limbs[i] = DivideWide(remainder, limbs[i], divisor, remainder);
            Normalise(limbs);
            return remainder;
        }

        // Long division by limbs (Knuth's algorithm D) for a divisor of two
        // limbs or more that is not above the dividend.
        void DivideLong(Span u, Span v, Limbs& quotient, Limbs& remainder)
        {
            const uint64_t n = v.count;
            const uint64_t m = u.count - n;
            // Both shifted left until the divisor's top bit is set, so that
            // each estimated quotient limb is at most two too large.
            const uint32_t shift = static_cast<uint32_t>(__builtin_clzll(v.data[n - 1]));
            Limbs vn = Zeros(n);
            Limbs un = Zeros(u.count + 1);
            for (uint64_t i = n; i-- > 0;)
                vn[i] = (v.data[i] << shift) | (shift != 0 && i > 0 ? v.data[i - 1] >> (64 - shift) : 0);
            un[u.count] = shift != 0 ? u.data[u.count - 1] >> (64 - shift) : 0;
            for (uint64_t i = u.count; i-- > 0;)
                un[i] = (u.data[i] << shift) | (shift != 0 && i > 0 ? u.data[i - 1] >> (64 - shift) : 0);

            Limbs q = Zeros(m + 1);
            const uint64_t top = vn[n - 1];
            const uint64_t next = vn[n - 2];
            for (uint64_t j = m + 1; j-- > 0;)
            {
                const UInt128 numerator = (UInt128(un[j + n]) << 64) | un[j + n - 1];
                UInt128 qhat = numerator / top;
                UInt128 rhat = numerator - qhat * top;
                while ((qhat >> 64) != 0 || UInt128(static_cast<uint64_t>(qhat)) * next > ((rhat << 64) | un[j + n - 2]))
                {
                    --qhat;
                    rhat += top;
                    if ((rhat >> 64) != 0)
                        break;
                }

                // un[j, j + n] -= qhat * vn.
                uint64_t carry = 0;
                uint64_t borrow = 0;
                for (uint64_t i = 0; i < n; ++i)
                {
                    const UInt128 p = qhat * vn[i] + carry;
                    carry = static_cast<uint64_t>(p >> 64);
                    const uint64_t low = static_cast<uint64_t>(p);
                    const uint64_t x = un[i + j];
                    const uint64_t d = x - low;
                    const uint64_t b1 = x < low ? 1 : 0;
                    un[i + j] = d - borrow;
                    borrow = b1 | (d < borrow ? 1 : 0);
                }
                const uint64_t x = un[j + n];
                const bool negative = UInt128(x) < UInt128(carry) + borrow;
                un[j + n] = x - carry - borrow;

                q[j] = static_cast<uint64_t>(qhat);
                if (negative)
                {
                    // The estimate was one too large: add the divisor back.
                    --q[j];
                    uint64_t c = 0;
                    for (uint64_t i = 0; i < n; ++i)
                    {
                        const UInt128 t = UInt128(un[i + j]) + vn[i] + c;
                        un[i + j] = static_cast<uint64_t>(t);
                        c = static_cast<uint64_t>(t >> 64);
                    }
                    un[j + n] += c;
                }
            }

            Limbs r = Zeros(n);
            for (uint64_t i = 0; i < n; ++i)
                r[i] = (un[i] >> shift) | (shift != 0 ? un[i + 1] << (64 - shift) : 0);
            Normalise(q);
            Normalise(r);
            quotient = std::move(q);
            remainder = std::move(r);
        }

        void ShiftLeft(Limbs& limbs, uint64_t n)
        {
            if (n == 0 || limbs.IsEmpty())
                return;
            const uint64_t words = n / 64;
            const uint32_t bits = static_cast<uint32_t>(n % 64);
            const uint64_t count = limbs.Count();
            // Room for the inserted limbs and one carried out at the top.
            if (words > Limbs::MaxCount - count - 1)
                detail::ThrowOutOfMemory();
            limbs.Reserve(count + words + (bits != 0 ? 1 : 0));
            uint64_t* p = limbs.Data();
            uint64_t carry = 0;
            if (bits != 0)
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    const uint64_t limb = p[i];
                    p[i] = (limb << bits) | carry;
                    carry = limb >> (64 - bits);
                }
            }
            if (words != 0)
            {
                limbs.MoveRange(0, words, count);
                for (uint64_t i = 0; i < words; ++i)
                    p[i] = 0;
            }
            limbs.SetCount(count + words);
            if (carry != 0)
                limbs.PushBack(carry);
        }

        void ShiftRight(Limbs& limbs, uint64_t n) noexcept
        {
            if (n == 0)
                return;
            const uint64_t count = limbs.Count();
            const uint64_t words = n / 64 < count ? n / 64 : count;
            const uint32_t bits = static_cast<uint32_t>(n % 64);
            const uint64_t left = count - words;
            uint64_t* p = limbs.Data();
            if (words != 0)
                limbs.MoveRange(words, 0, left);
            if (bits != 0)
            {
                for (uint64_t i = 0; i < left; ++i)
                    p[i] = (p[i] >> bits) | (i + 1 < left ? p[i + 1] << (64 - bits) : 0);
            }
            limbs.SetCount(left);
            Normalise(limbs);
        }

        // a^2: the halved schoolbook for small values, else as any product
        // (the transform squares with one forward transform per prime).
        Limbs Squared(Span a) { return a.count < KaratsubaLimbs ? Square(a) : Product(a, a); }

        // Right-to-left square and multiply: the result takes the base for
        // each set bit of n, the base is squared while higher bits remain.
        Limbs SquareAndMultiply(Span x, uint32_t n)
        {
            Limbs result{uint64_t{1}};
            Limbs base = CopyOf(x);
            for (;;)
            {
                if ((n & 1) != 0)
                    result = Product(SpanOf(result), SpanOf(base));
                n >>= 1;
                if (n == 0)
                    return result;
                base = Product(SpanOf(base), SpanOf(base));
            }
        }
    }

    // ---- value --------------------------------------------------------------------------------------

    BigUnsigned::BigUnsigned(uint64_t value)
    {
        if (value != 0)
            m_limbs.PushBack(value);
    }

    BigUnsigned& BigUnsigned::operator=(const BigUnsigned& other)
    {
        m_limbs.CopyAssign(other.m_limbs);
        return *this;
    }

    BigUnsigned& BigUnsigned::operator=(BigUnsigned&& other) noexcept
    {
        m_limbs.MoveAssign(std::move(other.m_limbs));
        return *this;
    }

    bool operator==(const BigUnsigned& a, const BigUnsigned& b) noexcept
    {
        return Compare(SpanOf(a.m_limbs), SpanOf(b.m_limbs)) == 0;
    }

    BigUnsigned BigIntegerFromBytes(const uint8_t* bytes, uint32_t length)
    {
        BigUnsigned value;
        Limbs& limbs = LimbsOf(value);
        limbs = Zeros((uint64_t(length) + 7) / 8);
        for (uint32_t i = 0; i < length; ++i)
            limbs[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
        Normalise(limbs);
        return value;
    }

    void AssignBigInteger(BigUnsigned& target, const BigUnsigned& source) { target = source; }

    void SwapBigIntegers(BigUnsigned& a, BigUnsigned& b) noexcept { LimbsOf(a).Swap(LimbsOf(b)); }

    int CompareBigIntegers(const BigUnsigned& a, const BigUnsigned& b) noexcept
    {
        return Compare(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
    }

    // ---- addition and subtraction ---------------------------------------------------------------------

    void AddToBigInteger(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs& limbs = LimbsOf(a);
        if (&a == &b)
        {
            ShiftLeft(limbs, 1);
            return;
        }
        const uint64_t n = b.LimbCount();
        if (n == 0)
            return;
        const uint64_t count = limbs.Count();
        const uint64_t longer = count > n ? count : n;
        limbs.Reserve(longer + 1);
        limbs.Resize(longer);
        uint64_t carry = 0;
        uint64_t* p = limbs.Data();
        const uint64_t* q = b.Limbs().Data();
        uint64_t i = 0;
        for (; i < n; ++i)
        {
            const UInt128 sum = UInt128(p[i]) + q[i] + carry;
            p[i] = static_cast<uint64_t>(sum);
            carry = static_cast<uint64_t>(sum >> 64);
        }
        for (; carry != 0 && i < longer; ++i)
            carry = ++p[i] == 0 ? 1 : 0;
        if (carry != 0)
            limbs.PushBack(1);
    }

    BigUnsigned AddBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        BigUnsigned sum(a);
        AddToBigInteger(sum, b);
        return sum;
    }

    void SubtractFromBigInteger(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs& limbs = LimbsOf(a);
        if (Compare(SpanOf(limbs), SpanOf(b.Limbs())) < 0)
            throw InvalidArgument("A big unsigned integer cannot be made smaller than zero.");
        SubtractFrom(limbs.Data(), limbs.Count(), b.Limbs().Data(), b.LimbCount());
        Normalise(limbs);
    }

    BigUnsigned SubtractBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        if (CompareBigIntegers(a, b) < 0)
            throw InvalidArgument("A big unsigned integer cannot be made smaller than zero.");
        BigUnsigned difference(a);
        SubtractFromBigInteger(difference, b);
        return difference;
    }

    // ---- multiplication and division --------------------------------------------------------------------

    void MultiplyBigIntegerBy(BigUnsigned& a, const BigUnsigned& b)
    {
        Limbs product = Product(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
        LimbsOf(a) = std::move(product);
    }

    BigUnsigned MultiplyBigIntegers(const BigUnsigned& a, const BigUnsigned& b)
    {
        BigUnsigned product;
        LimbsOf(product) = Product(SpanOf(a.Limbs()), SpanOf(b.Limbs()));
        return product;
    }

    BigUnsigned detail::MultiplyBigIntegersBy(BigProductMethod method, const BigUnsigned& a, const BigUnsigned& b)
    {
        const Span x = Normalised(SpanOf(a.Limbs()));
        const Span y = Normalised(SpanOf(b.Limbs()));
        BigUnsigned product;
        Limbs& limbs = LimbsOf(product);
        if (x.count == 0 || y.count == 0)
            return product;
        switch (method)
        {
            case BigProductMethod::Schoolbook: limbs = SchoolbookProduct(x, y); break;
            case BigProductMethod::Karatsuba: limbs = Karatsuba(x, y, ~uint64_t{0}); break;
            case BigProductMethod::Transform:
                if (!TransformProduct(x, y, limbs))
                    detail::ThrowOutOfMemory();
                break;
        }
        return product;
    }

    void DivideBigInteger(const BigUnsigned& a, const BigUnsigned& divisor, BigUnsigned& quotient,
                          BigUnsigned& remainder)
    {
        const Span u = SpanOf(a.Limbs());
        const Span v = SpanOf(divisor.Limbs());
        if (v.count == 0)
            throw DivisionByZero();
        // Built apart and moved in at the end: either output may be an input.
        Limbs q;
        Limbs r;
        if (u.count == 0)
        {
        }
        else if (v.count == 1 && v.data[0] == 1)
        {
            q = CopyOf(u);
        }
        else if (Compare(u, v) < 0)
        {
            r = CopyOf(u);
        }
        else if (v.count == 1)
        {
            q = CopyOf(u);
            const uint64_t rest = DivideBySmall(q, v.data[0]);
            if (rest != 0)
                r.PushBack(rest);
        }
        else
        {
            DivideLong(u, v, q, r);
        }
        LimbsOf(quotient) = std::move(q);
        LimbsOf(remainder) = std::move(r);
    }

    // ---- shifts, powers and truncation ----------------------------------------------------------------------

    void ShiftBigIntegerLeft(BigUnsigned& a, uint64_t n) { ShiftLeft(LimbsOf(a), n); }

    BigUnsigned ShiftedBigIntegerLeft(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned shifted(a);
        ShiftLeft(LimbsOf(shifted), n);
        return shifted;
    }

    void ShiftBigIntegerRight(BigUnsigned& a, uint64_t n) { ShiftRight(LimbsOf(a), n); }

    BigUnsigned ShiftedBigIntegerRight(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned shifted;
        const uint64_t words = n / 64;
        // Only the limbs that survive are copied.
        if (words < a.LimbCount())
        {
            LimbsOf(shifted) = Limbs(a.Limbs().Data() + words, a.LimbCount() - words);
            ShiftRight(LimbsOf(shifted), n % 64);
        }
        return shifted;
    }

    BigUnsigned PowBigInteger(const BigUnsigned& x, uint32_t n)
    {
        BigUnsigned power;
        Limbs& limbs = LimbsOf(power);
        const Span base = SpanOf(x.Limbs());
        if (n == 0 || (base.count == 1 && base.data[0] == 1))
        {
            limbs.PushBack(1);
        }
        else if (base.count == 0)
        {
            // 0 to a positive power.
        }
        else if (n == 1)
        {
            limbs = CopyOf(base);
        }
        else if (n == 2)
        {
            limbs = Squared(base);
        }
        else if (n == 3)
        {
            const Limbs square = Squared(base);
            limbs = Product(SpanOf(square), base);
        }
        else if (n == 4)
        {
            const Limbs square = Squared(base);
            limbs = Squared(SpanOf(square));
        }
        else
        {
            limbs = SquareAndMultiply(base, n);
        }
        return power;
    }

    BigUnsigned TruncateBigInteger(const BigUnsigned& a, uint64_t n)
    {
        BigUnsigned truncated;
        const uint64_t words = n / 64;
        const uint32_t bits = static_cast<uint32_t>(n % 64);
        const uint64_t count = a.LimbCount();
        const uint64_t kept = words < count ? words + (bits != 0 ? 1 : 0) : count;
        if (kept == 0)
            return truncated;
        Limbs& limbs = LimbsOf(truncated);
        limbs = Limbs(a.Limbs().Data(), kept);
        if (words < count && bits != 0)
            limbs[words] &= (uint64_t(1) << bits) - 1;
        Normalise(limbs);
        return truncated;
    }

    // ---- text and bytes -----------------------------------------------------------------------------

    TString<UTF8> BigIntegerToDecimal(const BigUnsigned& a)
    {
        if (a.IsZero())
            return TString<UTF8>("0");
        // Nineteen digits per division: 10^19 is the largest power of ten
        // in a limb.
        constexpr uint64_t ChunkDivisor = 10000000000000000000ull;
        constexpr uint32_t ChunkDigits = 19;
        Limbs rest(a.Limbs());
        Array<uint64_t> chunks;
        chunks.Reserve(rest.Count() * 64 / 63 + 1);
        while (!rest.IsEmpty())
            chunks.PushBack(DivideBySmall(rest, ChunkDivisor));

        Array<char> text;
        text.Resize(chunks.Count() * ChunkDigits);
        char* end = text.Data() + text.Count();
        char* cursor = end;
        for (uint64_t i = 0; i < chunks.Count(); ++i)
        {
            uint64_t chunk = chunks[i];
            const bool top = i + 1 == chunks.Count();
            for (uint32_t d = 0; d < ChunkDigits && (!top || chunk != 0); ++d)
            {
                *--cursor = static_cast<char>('0' + chunk % 10);
                chunk /= 10;
            }
        }
        return TString<UTF8>(cursor, static_cast<uint64_t>(end - cursor));
    }

    uint64_t BigIntegerByteLength(const BigUnsigned& a) noexcept
    {
        const uint64_t count = a.LimbCount();
        if (count == 0)
            return 0;
        const uint64_t top = a.Limbs()[count - 1];
        return count * 8 - static_cast<uint64_t>(__builtin_clzll(top)) / 8;
    }

    uint64_t BigIntegerToBytes(const BigUnsigned& a, uint8_t* buffer, uint64_t size) noexcept
    {
        const uint64_t length = BigIntegerByteLength(a);
        const uint64_t n = size < length ? size : length;
        const uint64_t* limbs = a.Limbs().Data();
        for (uint64_t i = 0; i < n; ++i)
            buffer[i] = static_cast<uint8_t>(limbs[i / 8] >> (8 * (i % 8)));
        return n;
    }
}
