#include "browser/crypto/EC.h"

#include <cstring>
#include <immintrin.h>

namespace browser::crypto
{
    namespace
    {
        using u128 = unsigned __int128;

        // All ones when the bit is 1, else zero.
        inline uint64_t MaskOf(uint64_t bit) noexcept { return 0 - bit; }

        // out = a - b over count words; returns the borrow out of the top word.
        // The carry chains by the processor's add-with-carry and subtract-with-borrow, which the
        // compiler does not make of 128-bit sums.
        inline uint64_t SubWords(const uint64_t* a, const uint64_t* b, uint64_t* out, int count) noexcept
        {
            unsigned char borrow = 0;
#pragma GCC unroll 9
            for (int i = 0; i < count; ++i)
            {
                unsigned long long d;
                borrow = _subborrow_u64(borrow, a[i], b[i], &d);
                out[i] = d;
            }
            return borrow;
        }

        // value = useDiff ? diff : value, without a branch.
        inline void Select(uint64_t* value, const uint64_t* diff, uint64_t useDiff, int count) noexcept
        {
            const uint64_t mask = MaskOf(useDiff);
#pragma GCC unroll 9
            for (int i = 0; i < count; ++i)
                value[i] = (diff[i] & mask) | (value[i] & ~mask);
        }

        // The modulus as the product reads it: from the record, or (Prime) the words of a field
        // prime known when compiling, so that products by its zero words and one-word factors fold
        // away.
        struct RecordModulus
        {
            static constexpr bool mersenne521 = false;
            static uint64_t Word(const MontgomeryModulus& m, int j) noexcept { return m.limbs[j]; }
            static uint64_t NegInverse(const MontgomeryModulus& m) noexcept { return m.negInverse; }
        };
        template <uint64_t... W>
        struct PrimeModulus
        {
            static constexpr bool mersenne521 = false;
            static constexpr uint64_t words[sizeof...(W)] = {W...};
            static constexpr uint64_t Word(const MontgomeryModulus&, int j) noexcept { return words[j]; }
            static uint64_t NegInverse(const MontgomeryModulus& m) noexcept { return m.negInverse; }
        };
        using P256Prime = PrimeModulus<0xffffffffffffffffull, 0x00000000ffffffffull, 0, 0xffffffff00000001ull>;
        using P384Prime = PrimeModulus<0x00000000ffffffffull, 0xffffffff00000000ull, 0xfffffffffffffffeull,
                                       0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull>;
        // P-521's prime 2^521 - 1: u p = u 2^521 - u, so a reduction step is shifts and adds.
        struct P521Prime : PrimeModulus<~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0x1ffull>
        {
            static constexpr bool mersenne521 = true;
        };

        int HexValue(char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }
    }

    Limbs LimbsFromHex(const char* text) noexcept
    {
        Limbs out{};
        const size_t length = std::strlen(text);
        int digit = 0;
        for (size_t i = length; i-- > 0 && digit < 144;)
        {
            const int v = HexValue(text[i]);
            if (v < 0)
                continue;
            out[digit / 16] |= uint64_t(v) << (4 * (digit % 16));
            ++digit;
        }
        return out;
    }

    MontgomeryModulus MontgomeryModulus::FromHex(const char* text) noexcept
    {
        MontgomeryModulus m{};
        m.limbs = LimbsFromHex(text);
        m.limbCount = 9;
        while (m.limbCount > 1 && m.limbs[m.limbCount - 1] == 0)
            --m.limbCount;
        const int k = m.limbCount;

        // Newton's iteration doubles the correct low bits of m^-1 each step.
        const uint64_t c = m.limbs[0];
        uint64_t x = 1;
        for (int i = 0; i < 6; ++i)
            x *= 2 - c * x;
        m.negInverse = 0 - x;

        // R mod m and R^2 mod m by doubling 1.
        Limbs v{};
        v[0] = 1;
        Limbs diff{};
        for (int round = 1; round <= 128 * k; ++round)
        {
            const uint64_t out = v[k - 1] >> 63;
            for (int i = k - 1; i > 0; --i)
                v[i] = (v[i] << 1) | (v[i - 1] >> 63);
            v[0] <<= 1;
            const uint64_t borrow = SubWords(v.words, m.limbs.words, diff.words, k);
            Select(v.words, diff.words, out | (borrow ^ 1), k);
            if (round == 64 * k)
                m.one = v;
        }
        m.rSquared = v;
        m.knownPrime = 0;
        const auto matches = [&](const uint64_t* words, int count) {
            if (count != k)
                return false;
#pragma GCC unroll 9
            for (int i = 0; i < count; ++i)
                if (m.limbs[i] != words[i])
                    return false;
            return true;
        };
        if (matches(P256Prime::words, 4))
            m.knownPrime = 1;
        else if (matches(P384Prime::words, 6))
            m.knownPrime = 2;
        else if (matches(P521Prime::words, 9))
            m.knownPrime = 3;
        return m;
    }

    namespace
    {
        // The sum and difference over Words words, or over limbCount words when Words is 0 (the
        // curves' sizes are instantiated so the loops unroll).
        template <int Words>
        void ModAddWords(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
        {
            const int k = Words != 0 ? Words : m.limbCount;
            if (k < 1 || k > 9)
                __builtin_unreachable();  // FromHex keeps limbCount in 1 to 9
            uint64_t sum[9] = {};
            unsigned char carryBit = 0;
#pragma GCC unroll 9
            for (int i = 0; i < k; ++i)
            {
                unsigned long long w;
                carryBit = _addcarry_u64(carryBit, a[i], b[i], &w);
                sum[i] = w;
            }
            const uint64_t carry = carryBit;
            uint64_t diff[9] = {};
            const uint64_t borrow = SubWords(sum, m.limbs.words, diff, k);
            Select(sum, diff, carry | (borrow ^ 1), k);
#pragma GCC unroll 9
            for (int i = 0; i < k; ++i)
                out[i] = sum[i];
#pragma GCC unroll 9
            for (int i = k; i < 9; ++i)
                out[i] = 0;
        }

        template <int Words>
        void ModSubWords(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
        {
            const int k = Words != 0 ? Words : m.limbCount;
            if (k < 1 || k > 9)
                __builtin_unreachable();  // FromHex keeps limbCount in 1 to 9
            uint64_t diff[9] = {};
            const uint64_t borrow = SubWords(a.words, b.words, diff, k);
            const uint64_t mask = MaskOf(borrow);
            unsigned char carry = 0;
#pragma GCC unroll 9
            for (int i = 0; i < k; ++i)
            {
                unsigned long long w;
                carry = _addcarry_u64(carry, diff[i], m.limbs[i] & mask, &w);
                out[i] = w;
            }
#pragma GCC unroll 9
            for (int i = k; i < 9; ++i)
                out[i] = 0;
        }
    }

    void ModAdd(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
    {
        switch (m.limbCount)
        {
        case 4: ModAddWords<4>(m, a, b, out); return;
        case 6: ModAddWords<6>(m, a, b, out); return;
        case 9: ModAddWords<9>(m, a, b, out); return;
        default: ModAddWords<0>(m, a, b, out); return;
        }
    }

    void ModSub(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
    {
        switch (m.limbCount)
        {
        case 4: ModSubWords<4>(m, a, b, out); return;
        case 6: ModSubWords<6>(m, a, b, out); return;
        case 9: ModSubWords<9>(m, a, b, out); return;
        default: ModSubWords<0>(m, a, b, out); return;
        }
    }

    namespace
    {
        // The product over Words words, or over limbCount words when Words is
        // 0; the curves' sizes (4, 6 and 9) are instantiated so the compiler
        // unrolls them.
        template <int Words, typename M = RecordModulus>
        void MontMulWords(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
        {
            const int k = Words != 0 ? Words : m.limbCount;
            if (k < 1 || k > 9)
                __builtin_unreachable();  // FromHex keeps limbCount in 1 to 9
            uint64_t t[11] = {};
#pragma GCC unroll 9
            for (int i = 0; i < k; ++i)
            {
                const uint64_t bi = b[i];
                uint64_t carry = 0;
#pragma GCC unroll 9
                for (int j = 0; j < k; ++j)
                {
                    const u128 p = u128(a[j]) * bi + t[j] + carry;
                    t[j] = uint64_t(p);
                    carry = uint64_t(p >> 64);
                }
                u128 s = u128(t[k]) + carry;
                t[k] = uint64_t(s);
                t[k + 1] += uint64_t(s >> 64);

                if constexpr (M::mersenne521)
                {
                    // (t + u p) / 2^64 with u = t[0] (-p^-1 is 1): t - u drops the low word, and
                    // u 2^521 / 2^64 is u shifted left 9 bits at word 7.
                    const uint64_t u = t[0];
#pragma GCC unroll 9
                    for (int j = 0; j < 10; ++j)
                        t[j] = t[j + 1];
                    t[10] = 0;
                    unsigned long long w;
                    unsigned char c = _addcarry_u64(0, t[7], u << 9, &w);
                    t[7] = w;
                    c = _addcarry_u64(c, t[8], u >> 55, &w);
                    t[8] = w;
                    c = _addcarry_u64(c, t[9], 0, &w);
                    t[9] = w;
                    continue;
                }
                const uint64_t u = t[0] * M::NegInverse(m);
                u128 p = u128(u) * M::Word(m, 0) + t[0];
                carry = uint64_t(p >> 64);
#pragma GCC unroll 9
                for (int j = 1; j < k; ++j)
                {
                    p = u128(u) * M::Word(m, j) + t[j] + carry;
                    t[j - 1] = uint64_t(p);
                    carry = uint64_t(p >> 64);
                }
                s = u128(t[k]) + carry;
                t[k - 1] = uint64_t(s);
                t[k] = t[k + 1] + uint64_t(s >> 64);
                t[k + 1] = 0;
            }
            uint64_t diff[9] = {};
            const uint64_t borrow = SubWords(t, m.limbs.words, diff, k);
            Select(t, diff, (t[k] != 0 ? 1 : 0) | (borrow ^ 1), k);
#pragma GCC unroll 9
            for (int i = 0; i < k; ++i)
                out[i] = t[i];
#pragma GCC unroll 9
            for (int i = k; i < 9; ++i)
                out[i] = 0;
        }
    }

    namespace
    {
        // P-256's product with every word in a variable of its own, so that all of it stays in
        // registers. p = 2^256 - 2^224 + 2^192 + 2^96 - 1 is -1 modulo 2^64, so each reduction
        // word u is the low word itself, and p's words are constants (one of them zero).
        void MontMulP256(const Limbs& a, const Limbs& b, Limbs& out) noexcept
        {
            constexpr uint64_t p0 = 0xffffffffffffffffull, p1 = 0x00000000ffffffffull, p3 = 0xffffffff00000001ull;
            const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
            unsigned long long t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0;
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
            {
                // t += a * b[i]: the low halves of the four products in one carry chain, the high
                // halves one word up in another.
                const uint64_t bi = b[i];
                const u128 m0 = u128(a0) * bi, m1 = u128(a1) * bi, m2 = u128(a2) * bi, m3 = u128(a3) * bi;
                unsigned char c = _addcarry_u64(0, t0, uint64_t(m0), &t0);
                c = _addcarry_u64(c, t1, uint64_t(m1), &t1);
                c = _addcarry_u64(c, t2, uint64_t(m2), &t2);
                c = _addcarry_u64(c, t3, uint64_t(m3), &t3);
                c = _addcarry_u64(c, t4, 0, &t4);
                t5 = c;
                c = _addcarry_u64(0, t1, uint64_t(m0 >> 64), &t1);
                c = _addcarry_u64(c, t2, uint64_t(m1 >> 64), &t2);
                c = _addcarry_u64(c, t3, uint64_t(m2 >> 64), &t3);
                c = _addcarry_u64(c, t4, uint64_t(m3 >> 64), &t4);
                t5 += c;

                // t += u p with u = t0, which clears the low word: u (2^64 - 1) + t0 is u 2^64,
                // a carry of u into word 1; p's word 2 is zero.
                const uint64_t u = t0;
                const u128 r1 = u128(u) * p1, r3 = u128(u) * p3;
                c = _addcarry_u64(0, t1, u, &t1);
                c = _addcarry_u64(c, t2, 0, &t2);
                c = _addcarry_u64(c, t3, 0, &t3);
                c = _addcarry_u64(c, t4, 0, &t4);
                t5 += c;
                c = _addcarry_u64(0, t1, uint64_t(r1), &t1);
                c = _addcarry_u64(c, t2, uint64_t(r1 >> 64), &t2);
                c = _addcarry_u64(c, t3, uint64_t(r3), &t3);
                c = _addcarry_u64(c, t4, uint64_t(r3 >> 64), &t4);
                t5 += c;
                t0 = t1;
                t1 = t2;
                t2 = t3;
                t3 = t4;
                t4 = t5;
            }
            // One subtraction of p when the result is at least p.
            unsigned long long s0, s1, s2, s3, s4;
            unsigned char w = _subborrow_u64(0, t0, p0, &s0);
            w = _subborrow_u64(w, t1, p1, &s1);
            w = _subborrow_u64(w, t2, 0, &s2);
            w = _subborrow_u64(w, t3, p3, &s3);
            w = _subborrow_u64(w, t4, 0, &s4);
            const uint64_t borrow = w;
            const uint64_t keep = MaskOf(borrow);
            out[0] = (t0 & keep) | (s0 & ~keep);
            out[1] = (t1 & keep) | (s1 & ~keep);
            out[2] = (t2 & keep) | (s2 & ~keep);
            out[3] = (t3 & keep) | (s3 & ~keep);
#pragma GCC unroll 5
            for (int i = 4; i < 9; ++i)
                out[i] = 0;
        }
    }

    namespace
    {
        // P-256's square: the six cross products once, doubled, plus the four squares, then the
        // four reduction words of MontMulP256 over the 512-bit result.
        void MontSquareP256(const Limbs& a, Limbs& out) noexcept
        {
            constexpr uint64_t p0 = 0xffffffffffffffffull, p1 = 0x00000000ffffffffull, p3 = 0xffffffff00000001ull;
            const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
            unsigned long long t[9] = {};
            // Cross products a_i a_j (i < j) at word i + j.
            const u128 x01 = u128(a0) * a1, x02 = u128(a0) * a2, x03 = u128(a0) * a3;
            const u128 x12 = u128(a1) * a2, x13 = u128(a1) * a3, x23 = u128(a2) * a3;
            unsigned char c;
            t[1] = uint64_t(x01);
            c = _addcarry_u64(0, uint64_t(x01 >> 64), uint64_t(x02), &t[2]);
            c = _addcarry_u64(c, uint64_t(x02 >> 64), uint64_t(x03), &t[3]);
            c = _addcarry_u64(c, uint64_t(x03 >> 64), uint64_t(x13), &t[4]);
            c = _addcarry_u64(c, uint64_t(x13 >> 64), uint64_t(x23), &t[5]);
            t[6] = uint64_t(x23 >> 64) + c;
            c = _addcarry_u64(0, t[3], uint64_t(x12), &t[3]);
            c = _addcarry_u64(c, t[4], uint64_t(x12 >> 64), &t[4]);
            c = _addcarry_u64(c, t[5], 0, &t[5]);
            t[6] += c;
            // Doubled.
            t[7] = t[6] >> 63;
            t[6] = (t[6] << 1) | (t[5] >> 63);
            t[5] = (t[5] << 1) | (t[4] >> 63);
            t[4] = (t[4] << 1) | (t[3] >> 63);
            t[3] = (t[3] << 1) | (t[2] >> 63);
            t[2] = (t[2] << 1) | (t[1] >> 63);
            t[1] = t[1] << 1;
            // Plus the squares a_i^2 at word 2i.
            const u128 s0 = u128(a0) * a0, s1 = u128(a1) * a1, s2 = u128(a2) * a2, s3 = u128(a3) * a3;
            t[0] = uint64_t(s0);
            c = _addcarry_u64(0, t[1], uint64_t(s0 >> 64), &t[1]);
            c = _addcarry_u64(c, t[2], uint64_t(s1), &t[2]);
            c = _addcarry_u64(c, t[3], uint64_t(s1 >> 64), &t[3]);
            c = _addcarry_u64(c, t[4], uint64_t(s2), &t[4]);
            c = _addcarry_u64(c, t[5], uint64_t(s2 >> 64), &t[5]);
            c = _addcarry_u64(c, t[6], uint64_t(s3), &t[6]);
            c = _addcarry_u64(c, t[7], uint64_t(s3 >> 64), &t[7]);

            // Reduction: t += u p 2^(64 i) with u the low word, which clears it.
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
            {
                const uint64_t u = t[i];
                const u128 r1 = u128(u) * p1, r3 = u128(u) * p3;
                // u p0 + u = u 2^64: a carry of u into word i + 1.
                c = _addcarry_u64(0, t[i + 1], u, &t[i + 1]);
                c = _addcarry_u64(c, t[i + 2], uint64_t(r1 >> 64), &t[i + 2]);
                c = _addcarry_u64(c, t[i + 3], uint64_t(r3), &t[i + 3]);
                c = _addcarry_u64(c, t[i + 4], uint64_t(r3 >> 64), &t[i + 4]);
                for (int j = i + 5; j < 9; ++j)
                    c = _addcarry_u64(c, t[j], 0, &t[j]);
                c = _addcarry_u64(0, t[i + 1], uint64_t(r1), &t[i + 1]);
                for (int j = i + 2; j < 9; ++j)
                    c = _addcarry_u64(c, t[j], 0, &t[j]);
            }
            unsigned long long d0, d1, d2, d3, d4;
            unsigned char w = _subborrow_u64(0, t[4], p0, &d0);
            w = _subborrow_u64(w, t[5], p1, &d1);
            w = _subborrow_u64(w, t[6], 0, &d2);
            w = _subborrow_u64(w, t[7], p3, &d3);
            w = _subborrow_u64(w, t[8], 0, &d4);
            const uint64_t keep = MaskOf(w);
            out[0] = (t[4] & keep) | (d0 & ~keep);
            out[1] = (t[5] & keep) | (d1 & ~keep);
            out[2] = (t[6] & keep) | (d2 & ~keep);
            out[3] = (t[7] & keep) | (d3 & ~keep);
#pragma GCC unroll 5
            for (int i = 4; i < 9; ++i)
                out[i] = 0;
        }
    }

    void MontMul(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
    {
        if (m.knownPrime == 1)
        {
            if (&a == &b)
                return MontSquareP256(a, out);
            return MontMulP256(a, b, out);
        }
        if (m.knownPrime == 2)
            return MontMulWords<6, P384Prime>(m, a, b, out);
        if (m.knownPrime == 3)
            return MontMulWords<9, P521Prime>(m, a, b, out);
        switch (m.limbCount)
        {
        case 4: MontMulWords<4>(m, a, b, out); return;
        case 6: MontMulWords<6>(m, a, b, out); return;
        case 9: MontMulWords<9>(m, a, b, out); return;
        default: MontMulWords<0>(m, a, b, out); return;
        }
    }

    void ModPower(const MontgomeryModulus& m, const Limbs& base, const Limbs& e, Limbs& out) noexcept
    {
        // Four bits of the exponent a step: base^0 to base^15 first, then four squarings and one
        // product a digit. The digits are public, so the table is read by index and a zero digit
        // costs no product.
        Limbs powers[16];
        powers[0] = m.one;
        powers[1] = base;
        for (int i = 2; i < 16; ++i)
            MontMul(m, powers[i - 1], base, powers[i]);
        Limbs x = m.one;
        for (int digit = 16 * m.limbCount - 1; digit >= 0; --digit)
        {
            for (int s = 0; s < 4; ++s)
                MontMul(m, x, x, x);
            const uint64_t d = (e[digit / 16] >> (4 * (digit % 16))) & 15;
            if (d != 0)
                MontMul(m, x, powers[d], x);
        }
        out = x;
    }

    void ModInverse(const MontgomeryModulus& m, const Limbs& a, Limbs& out) noexcept
    {
        Limbs e = m.limbs;
        Limbs two{};
        two[0] = 2;
        SubWords(e.words, two.words, e.words, m.limbCount);
        ModPower(m, a, e, out);
    }

    void ToMontgomery(const MontgomeryModulus& m, const Limbs& x, Limbs& out) noexcept { MontMul(m, x, m.rSquared, out); }

    void FromMontgomery(const MontgomeryModulus& m, const Limbs& x, Limbs& out) noexcept
    {
        Limbs one{};
        one[0] = 1;
        MontMul(m, x, one, out);
    }

    void LimbsFromBytes(const uint8_t* bytes, uint64_t length, Limbs& out) noexcept
    {
        // Bytes above the 72 that fit are dropped (only the low end is read).
        out = Limbs{};
        const uint64_t first = length > 72 ? length - 72 : 0;
        for (uint64_t i = first; i < length; ++i)
        {
            const uint64_t position = length - 1 - i;
            out[int(position / 8)] |= uint64_t(bytes[i]) << (8 * (position % 8));
        }
    }

    void LimbsToBytes(const Limbs& x, uint8_t* bytes, uint64_t length) noexcept
    {
        for (uint64_t i = 0; i < length; ++i)
        {
            const uint64_t position = length - 1 - i;
            bytes[i] = position < 72 ? uint8_t(x[int(position / 8)] >> (8 * (position % 8))) : 0;
        }
    }
}
