#include "browser/crypto/EC.h"
#include "browser/crypto/ECField.h"

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

namespace browser::crypto
{
    namespace
    {
        using detail::MaskOf;
        using detail::u128;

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

        bool DetectMulxAdx() noexcept
        {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
                return false;
            return (b & (1u << 8)) != 0 && (b & (1u << 19)) != 0;  // BMI2 (MULX) and ADX
        }

        const bool g_hasMulxAdx = DetectMulxAdx();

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

    bool detail::g_p256Mulx = g_hasMulxAdx;

    bool ProcessorHasMulxAdx() noexcept { return g_hasMulxAdx; }

    void detail::UsePortableP256(bool portable) noexcept { g_p256Mulx = !portable && g_hasMulxAdx; }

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
        // P-521's product: p = 2^521 - 1, so 2^521 is 1 modulo p, a product reduces by adding
        // its part above bit 521 to the part below, and R^-1 = 2^-576 is 2^-55, which is
        // 2^466: a rotation of the 521 bits by 466. The 1042-bit product t of two values below
        // p goes to t mod p (at most p), rotated, with p itself mapped to zero.
        void P521Reduce(const uint64_t* t, Limbs& out) noexcept
        {
            constexpr uint64_t TopMask = 0x1ff;  // the 9 bits of word 8 below 2^521
            uint64_t s[9];
            unsigned char c = 0;
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
            {
                const uint64_t low = i < 8 ? t[i] : t[8] & TopMask;
                const uint64_t high = (t[8 + i] >> 9) | (i < 8 ? t[9 + i] << 55 : 0);
                unsigned long long w;
                c = _addcarry_u64(c, low, high, &w);
                s[i] = w;
            }
            // Now below 2^522: fold bit 521 (and any carry) back once more; the sum is at most p.
            uint64_t carry = s[8] >> 9;
            s[8] &= TopMask;
            c = 0;
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
            {
                unsigned long long w;
                c = _addcarry_u64(c, s[i], i == 0 ? carry : 0, &w);
                s[i] = w;
            }
            // p, all 521 bits set, is zero.
            uint64_t all = s[8] ^ TopMask;
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                all |= ~s[i];
            const uint64_t keep = 0 - ((all | (0 - all)) >> 63);  // all ones unless s == p
            // Rotate left by 466 = 7 * 64 + 18 within 521 bits: bits 55 and up come down to
            // 0, the low 55 go up to 466.
            uint64_t r[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
            {
                // s >> 55
                const uint64_t down = (s[i] >> 55) | (i < 8 ? s[i + 1] << 9 : 0);
                r[i] = down;
            }
            // The low 55 bits of s at bit 466: word 7 from bit 18, word 8 the rest.
            const uint64_t low55 = s[0] & ((uint64_t(1) << 55) - 1);
            r[7] |= low55 << 18;
            r[8] |= low55 >> 46;
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                out[i] = r[i] & keep;
        }

        // t[first..8] += a[first..8] factor, with the carry out stored at t[9] (zero before).
        inline void P521AddRow(const Limbs& a, int first, uint64_t factor, uint64_t* t) noexcept
        {
            uint64_t carry = 0;
#pragma GCC unroll 9
            for (int j = first; j < 9; ++j)
            {
                const u128 p = u128(a[j]) * factor + t[j] + carry;
                t[j] = uint64_t(p);
                carry = uint64_t(p >> 64);
            }
            t[9] = carry;
        }

        void P521Mul(const Limbs& a, const Limbs& b, Limbs& out) noexcept
        {
            uint64_t t[18] = {};
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                P521AddRow(a, 0, b[i], t + i);
            P521Reduce(t, out);
        }

        // The square: each cross product once, doubled, plus the squares.
        void P521Sqr(const Limbs& a, Limbs& out) noexcept
        {
            uint64_t t[18] = {};
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                P521AddRow(a, i + 1, a[i], t + i);
#pragma GCC unroll 17
            for (int i = 17; i > 0; --i)
                t[i] = (t[i] << 1) | (t[i - 1] >> 63);
            t[0] <<= 1;
            unsigned char c = 0;
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
            {
                const u128 sq = u128(a[i]) * a[i];
                unsigned long long w;
                c = _addcarry_u64(c, t[2 * i], uint64_t(sq), &w);
                t[2 * i] = w;
                c = _addcarry_u64(c, t[2 * i + 1], uint64_t(sq >> 64), &w);
                t[2 * i + 1] = w;
            }
            P521Reduce(t, out);
        }
    }

    void MontMul(const MontgomeryModulus& m, const Limbs& a, const Limbs& b, Limbs& out) noexcept
    {
        if (m.knownPrime == 1)
        {
            if (detail::UseP256Mulx())
            {
                if (&a == &b)
                    detail::P256SqrMulx(a.words, out.words);
                else
                    detail::P256MulMulx(a.words, b.words, out.words);
            }
            else if (&a == &b)
                detail::P256Sqr(a.words, out.words);
            else
                detail::P256Mul(a.words, b.words, out.words);
#pragma GCC unroll 5
            for (int i = 4; i < 9; ++i)
                out[i] = 0;
            return;
        }
        if (m.knownPrime == 2)
            return MontMulWords<6, P384Prime>(m, a, b, out);
        if (m.knownPrime == 3)
            return &a == &b ? P521Sqr(a, out) : P521Mul(a, b, out);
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
        detail::FieldPower(detail::GenericField(m), base, e, out);
    }

    void ModInverse(const MontgomeryModulus& m, const Limbs& a, Limbs& out) noexcept
    {
        Limbs e = m.limbs;
        Limbs two{};
        two[0] = 2;
        SubWords(e.words, two.words, e.words, m.limbCount);
        ModPower(m, a, e, out);
    }

    namespace
    {
        inline bool IsOneOrZero(const uint64_t* x, int count) noexcept
        {
            uint64_t high = x[0] >> 1;
            for (int i = 1; i < count; ++i)
                high |= x[i];
            return high == 0;
        }

        // x / 2 modulo m for x < m: odd values take m first, the sum's carry shifted back in.
        inline void HalveModulo(const MontgomeryModulus& m, uint64_t* x, int count) noexcept
        {
            uint64_t carry = 0;
            if (x[0] & 1)
            {
                unsigned char c = 0;
                for (int i = 0; i < count; ++i)
                {
                    unsigned long long w;
                    c = _addcarry_u64(c, x[i], m.limbs[i], &w);
                    x[i] = w;
                }
                carry = c;
            }
            for (int i = 0; i < count - 1; ++i)
                x[i] = (x[i] >> 1) | (x[i + 1] << 63);
            x[count - 1] = (x[count - 1] >> 1) | (carry << 63);
        }
    }

    void ModInversePublic(const MontgomeryModulus& m, const Limbs& a, Limbs& out) noexcept
    {
        // The binary extended algorithm: u = a x1 and v = a x2 modulo m throughout, the smaller
        // taken from the larger once both are odd, until one of them is 1.
        const int k = m.limbCount;
        Limbs u = a, v = m.limbs, x1{}, x2{};
        x1[0] = 1;
        out = Limbs{};
        uint64_t any = 0;
        for (int i = 0; i < k; ++i)
            any |= u[i];
        if (any == 0)
            return;
        while (!IsOneOrZero(u.words, k) && !IsOneOrZero(v.words, k))
        {
            while ((u[0] & 1) == 0)
            {
                for (int i = 0; i < k - 1; ++i)
                    u[i] = (u[i] >> 1) | (u[i + 1] << 63);
                u[k - 1] >>= 1;
                HalveModulo(m, x1.words, k);
            }
            while ((v[0] & 1) == 0)
            {
                for (int i = 0; i < k - 1; ++i)
                    v[i] = (v[i] >> 1) | (v[i + 1] << 63);
                v[k - 1] >>= 1;
                HalveModulo(m, x2.words, k);
            }
            Limbs difference{};
            if (SubWords(u.words, v.words, difference.words, k) == 0)
            {
                u = difference;
                ModSub(m, x1, x2, x1);
            }
            else
            {
                SubWords(v.words, u.words, v.words, k);
                ModSub(m, x2, x1, x2);
            }
        }
        // A common factor (m not prime) leaves 0 where 1 was wanted: no inverse.
        if (u[0] == 1 && IsOneOrZero(u.words, k))
            out = x1;
        else if (v[0] == 1 && IsOneOrZero(v.words, k))
            out = x2;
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

namespace browser::crypto::detail
{
    namespace
    {
        // Nine column sums of up to 2^121 to limbs at rest: each column's low 58 bits (57 at the
        // top) plus the bits the column below carried, then one parallel carry.
        inline void P521FinishColumns(const u128* r, uint64_t* out) noexcept
        {
            uint64_t v[9];
            v[0] = (uint64_t(r[0]) & P521LimbMask) + uint64_t(r[8] >> 57);
#pragma GCC unroll 8
            for (int k = 1; k < 9; ++k)
                v[k] = (uint64_t(r[k]) & (k < 8 ? P521LimbMask : P521TopMask)) + uint64_t(r[k - 1] >> 58);
            P521Carry(v);
#pragma GCC unroll 9
            for (int k = 0; k < 9; ++k)
                out[k] = v[k];
        }
    }

    namespace
    {
        // Column k of a product: the sum over i of term(k, i), zero where a term is not taken.
        template <typename Term>
        inline void P521Columns(const Term& term, uint64_t* out) noexcept
        {
            u128 r[9];
#pragma GCC unroll 9
            for (int k = 0; k < 9; ++k)
            {
                u128 acc = 0;
#pragma GCC unroll 9
                for (int i = 0; i < 9; ++i)
                    acc += term(k, i);
                r[k] = acc;
            }
            P521FinishColumns(r, out);
        }
    }

    // Column k takes a_i b_j for i + j = k, and doubled for i + j = k + 9 (2^522 is 2 modulo p).
    // Limbs at rest keep every product below 2^117 and a column below 2^121.
    void P521FieldMul(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        uint64_t b2[9];
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            b2[i] = b[i] << 1;
        P521Columns([&](int k, int i) { return u128(a[i]) * (i <= k ? b[k - i] : b2[k - i + 9]); }, out);
    }

    // The square: each pair i < j once with weight 2, and twice that where it folds.
    void P521FieldSqr(const uint64_t* a, uint64_t* out) noexcept
    {
        uint64_t a2[9], a4[9];
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
        {
            a2[i] = a[i] << 1;
            a4[i] = a[i] << 2;
        }
        P521Columns(
            [&](int k, int i) {
                const int j = (k - i + 9) % 9;
                if (j < i)
                    return u128(0);
                const bool folds = i + j >= 9;
                return u128(a[i]) * (i == j ? (folds ? a2[j] : a[j]) : (folds ? a4[j] : a2[j]));
            },
            out);
    }

    P521Element P521Field::FromPlain(const Limbs& x) noexcept
    {
        // Bits from 521 up count once each (2^521 is 1): into limb 0, as 128 bits, then carried.
        P521Element e;
        const auto bits = [&](int from, int count) {
            const int word = from / 64, shift = from % 64;
            uint64_t v = x[word] >> shift;
            if (shift != 0 && word + 1 < 9)
                v |= x[word + 1] << (64 - shift);
            return count == 64 ? v : v & ((uint64_t(1) << count) - 1);
        };
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            e.w[i] = bits(58 * i, 58);
        e.w[8] = bits(464, 57);
        const uint64_t high = bits(521, 55);  // bits 521 to 575
        const u128 low = u128(e.w[0]) + high;
        e.w[0] = uint64_t(low) & P521LimbMask;
        e.w[1] += uint64_t(low >> 58);
        return e;
    }

    Limbs P521Field::ToPlain(const P521Element& x) noexcept
    {
        P521Element c;
        P521Canonical(x.w, c.w);
        Limbs out{};
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
        {
            const int bit = 58 * i, word = bit / 64, shift = bit % 64;
            out[word] |= c.w[i] << shift;
            if (shift > 6 && word + 1 < 9)
                out[word + 1] |= c.w[i] >> (64 - shift);
        }
        return out;
    }

    P521Element P521Field::FromLimbs(const Limbs& x) noexcept
    {
        P521Element e = FromPlain(x), rInverse{};
        rInverse.w[8] = uint64_t(1) << (466 - 464);
        P521FieldMul(e.w, rInverse.w, e.w);
        return e;
    }

    Limbs P521Field::ToLimbs(const P521Element& x) noexcept
    {
        P521Element r{}, e;
        r.w[0] = uint64_t(1) << 55;
        P521FieldMul(x.w, r.w, e.w);
        return ToPlain(e);
    }
}
