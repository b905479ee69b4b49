#pragma once

// The fields the curve formulas are written over (internal to browser/crypto):
// GenericField, any odd modulus through the Limbs record and the out-of-line Montgomery
// functions; P256Field, P-256's prime with its elements in four words and every
// operation inline, so that a point's formulas run in registers instead of calls and
// 72-byte copies; and P521Field, 2^521 - 1 in 58-bit limbs whose sums and differences
// need no comparison with p. All select with masks and never branch on values.
//
// A field gives Element, Mul, Sqr, Add, Sub (out may be an input), One, IsZeroMask (all
// ones when zero) and Select (value = mask ? other : value), plus Words for public loops.

#include "browser/crypto/EC.h"

#include <immintrin.h>

namespace browser::crypto::detail
{
    using u128 = unsigned __int128;

    // All ones when the bit is 1, else zero.
    inline uint64_t MaskOf(uint64_t bit) noexcept { return 0 - bit; }

    // ---- P-256: p = 2^256 - 2^224 + 2^192 + 2^96 - 1, which is -1 modulo 2^64, so each
    // Montgomery reduction word is the low word itself; p's word 2 is zero.
    constexpr uint64_t P256Word0 = 0xffffffffffffffffull, P256Word1 = 0x00000000ffffffffull,
                       P256Word3 = 0xffffffff00000001ull;

    // a + b mod p for a + b < 2p.
    inline void P256Add(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        unsigned long long s0, s1, s2, s3, d0, d1, d2, d3, d4;
        unsigned char c = _addcarry_u64(0, a[0], b[0], &s0);
        c = _addcarry_u64(c, a[1], b[1], &s1);
        c = _addcarry_u64(c, a[2], b[2], &s2);
        c = _addcarry_u64(c, a[3], b[3], &s3);
        const unsigned long long top = c;
        unsigned char w = _subborrow_u64(0, s0, P256Word0, &d0);
        w = _subborrow_u64(w, s1, P256Word1, &d1);
        w = _subborrow_u64(w, s2, 0, &d2);
        w = _subborrow_u64(w, s3, P256Word3, &d3);
        w = _subborrow_u64(w, top, 0, &d4);
        const uint64_t keep = MaskOf(w);  // the sum was below p
        // Each word through a register: the compiler would otherwise move the four selects
        // through vector registers and back, which costs more than the selects.
        uint64_t w0 = (s0 & keep) | (d0 & ~keep), w1 = (s1 & keep) | (d1 & ~keep);
        uint64_t w2 = (s2 & keep) | (d2 & ~keep), w3 = (s3 & keep) | (d3 & ~keep);
        __asm__("" : "+r"(w0), "+r"(w1), "+r"(w2), "+r"(w3));
        out[0] = w0;
        out[1] = w1;
        out[2] = w2;
        out[3] = w3;
    }

    // T R^-1 mod p for T = t7..t0 < p^2: the Montgomery reduction of T's low half, then its high
    // half added. Each step adds u p with u the low word, which clears it: u (2^64 - 1) + u is
    // u 2^64, and with u p's word 1, u (2^32 - 1), that is u 2^32 one word up, so only p's
    // word 3 needs a product. The running value stays below 2^257, the reduced low half at
    // most p, and the sum below 2p, so one subtraction of p ends it.
    inline void P256Reduce(uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5,
                           uint64_t t6, uint64_t t7, uint64_t* out) noexcept
    {
        unsigned long long x0 = t0, x1 = t1, x2 = t2, x3 = t3, x4 = 0;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
        {
            const uint64_t u = x0;
            const u128 r3 = u128(u) * P256Word3;
            unsigned char c = _addcarry_u64(0, x1, u << 32, &x1);
            c = _addcarry_u64(c, x2, u >> 32, &x2);
            c = _addcarry_u64(c, x3, uint64_t(r3), &x3);
            c = _addcarry_u64(c, x4, uint64_t(r3 >> 64), &x4);
            x0 = x1;
            x1 = x2;
            x2 = x3;
            x3 = x4;
            x4 = c;
        }
        // x4 is zero here: the reduced low half is at most p.
        const uint64_t low[4] = {x0, x1, x2, x3}, high[4] = {t4, t5, t6, t7};
        P256Add(low, high, out);
    }

    // a b R^-1 mod p, four words each: the 512-bit product by rows, then P256Reduce.
    inline void P256Mul(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        uint64_t t[8];
        const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        u128 acc = u128(a0) * b[0];
        t[0] = uint64_t(acc);
        acc = u128(a1) * b[0] + uint64_t(acc >> 64);
        t[1] = uint64_t(acc);
        acc = u128(a2) * b[0] + uint64_t(acc >> 64);
        t[2] = uint64_t(acc);
        acc = u128(a3) * b[0] + uint64_t(acc >> 64);
        t[3] = uint64_t(acc);
        t[4] = uint64_t(acc >> 64);
#pragma GCC unroll 3
        for (int i = 1; i < 4; ++i)
        {
            const uint64_t bi = b[i];
            acc = u128(a0) * bi + t[i];
            t[i] = uint64_t(acc);
            acc = u128(a1) * bi + t[i + 1] + uint64_t(acc >> 64);
            t[i + 1] = uint64_t(acc);
            acc = u128(a2) * bi + t[i + 2] + uint64_t(acc >> 64);
            t[i + 2] = uint64_t(acc);
            acc = u128(a3) * bi + t[i + 3] + uint64_t(acc >> 64);
            t[i + 3] = uint64_t(acc);
            t[i + 4] = uint64_t(acc >> 64);
        }
        P256Reduce(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], out);
    }

    // P256Reduce by MULX, the final subtraction of p by conditional moves.
    inline void P256ReduceMulx(uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5,
                               uint64_t t6, uint64_t t7, uint64_t* out) noexcept
    {
        uint64_t lo, shifted, multiplier, top;
        const uint64_t word3 = P256Word3;
        // One step: u = the window's low word; u 2^32 (low and high halves) into the next two
        // words, u times p's word 3 into the two above, the window moved up a word.
#define VES_P256_REDUCE_STEP(x0, x1, x2, x3, x4)                                                               \
    "movq %[" #x0 "], %%rdx\n\t"                                                                              \
    "mulxq %[word3], %[lo], %[" #x4 "]\n\t"                                                                   \
    "movq %[" #x0 "], %[shifted]\n\t"                                                                         \
    "shlq $32, %[shifted]\n\t"                                                                                \
    "shrq $32, %%rdx\n\t"                                                                                     \
    "addq %[shifted], %[" #x1 "]\n\t"                                                                         \
    "adcq %%rdx, %[" #x2 "]\n\t"                                                                              \
    "adcq %[lo], %[" #x3 "]\n\t"                                                                              \
    "adcq $0, %[" #x4 "]\n\t"
        uint64_t x0 = t0, x1 = t1, x2 = t2, x3 = t3, w;
        __asm__(VES_P256_REDUCE_STEP(x0, x1, x2, x3, w) VES_P256_REDUCE_STEP(x1, x2, x3, w, x0)
                    VES_P256_REDUCE_STEP(x2, x3, w, x0, x1) VES_P256_REDUCE_STEP(x3, w, x0, x1, x2)
                // The reduced low half (w, x0, x1, x2) plus the high half, then minus p unless that
                // borrows.
                "xorl %k[top], %k[top]\n\t"
                "addq %[t4], %[w]\n\t"
                "adcq %[t5], %[x0]\n\t"
                "adcq %[t6], %[x1]\n\t"
                "adcq %[t7], %[x2]\n\t"
                "adcq $0, %[top]\n\t"
                "movq %[w], %[t4]\n\t"
                "movq %[x0], %[t5]\n\t"
                "movq %[x1], %[t6]\n\t"
                "movq %[x2], %[t7]\n\t"
                "subq $-1, %[t4]\n\t"
                "movl $0xffffffff, %k[lo]\n\t"
                "sbbq %[lo], %[t5]\n\t"
                "sbbq $0, %[t6]\n\t"
                "sbbq %[word3], %[t7]\n\t"
                "sbbq $0, %[top]\n\t"
                "cmovcq %[w], %[t4]\n\t"
                "cmovcq %[x0], %[t5]\n\t"
                "cmovcq %[x1], %[t6]\n\t"
                "cmovcq %[x2], %[t7]\n\t"
                : [x0] "+&r"(x0), [x1] "+&r"(x1), [x2] "+&r"(x2), [x3] "+&r"(x3), [w] "=&r"(w), [t4] "+&r"(t4),
                  [t5] "+&r"(t5), [t6] "+&r"(t6), [t7] "+&r"(t7), [lo] "=&r"(lo), [shifted] "=&r"(shifted),
                  [top] "=&r"(top), "=&d"(multiplier)
                : [word3] "r"(word3)
                : "cc");
#undef VES_P256_REDUCE_STEP
        out[0] = t4;
        out[1] = t5;
        out[2] = t6;
        out[3] = t7;
    }

    // P256Mul with the 512-bit product by MULX, ADCX and ADOX: two carry chains a row, the low
    // halves through the carry flag and the high halves through the overflow flag, where the
    // portable rows wait on one chain. Only for a processor that has them (UseP256Mulx).
    inline void P256MulMulx(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, zero, multiplier;
        // Rows 1 to 3: t[i..i+4] += a b[i], the flags cleared by the XOR that zeroes zero.
#define VES_P256_MULX_ROW(offset, ti, ti1, ti2, ti3, ti4)                                                      \
    "movq " #offset "(%[b]), %%rdx\n\t"                                                                       \
    "xorl %k[zero], %k[zero]\n\t"                                                                             \
    "mulxq 0(%[a]), %[lo], %[hi]\n\t"                                                                         \
    "adcxq %[lo], %[" #ti "]\n\t"                                                                             \
    "adoxq %[hi], %[" #ti1 "]\n\t"                                                                            \
    "mulxq 8(%[a]), %[lo], %[hi]\n\t"                                                                         \
    "adcxq %[lo], %[" #ti1 "]\n\t"                                                                            \
    "adoxq %[hi], %[" #ti2 "]\n\t"                                                                            \
    "mulxq 16(%[a]), %[lo], %[hi]\n\t"                                                                        \
    "adcxq %[lo], %[" #ti2 "]\n\t"                                                                            \
    "adoxq %[hi], %[" #ti3 "]\n\t"                                                                            \
    "mulxq 24(%[a]), %[lo], %[" #ti4 "]\n\t"                                                                  \
    "adcxq %[lo], %[" #ti3 "]\n\t"                                                                            \
    "adoxq %[zero], %[" #ti4 "]\n\t"                                                                          \
    "adcxq %[zero], %[" #ti4 "]\n\t"
        __asm__("movq 0(%[b]), %%rdx\n\t"
                "mulxq 0(%[a]), %[t0], %[t1]\n\t"
                "mulxq 8(%[a]), %[lo], %[t2]\n\t"
                "addq %[lo], %[t1]\n\t"
                "mulxq 16(%[a]), %[lo], %[t3]\n\t"
                "adcq %[lo], %[t2]\n\t"
                "mulxq 24(%[a]), %[lo], %[t4]\n\t"
                "adcq %[lo], %[t3]\n\t"
                "adcq $0, %[t4]\n\t" VES_P256_MULX_ROW(8, t1, t2, t3, t4, t5)
                    VES_P256_MULX_ROW(16, t2, t3, t4, t5, t6) VES_P256_MULX_ROW(24, t3, t4, t5, t6, t7)
                : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
                  [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [zero] "=&r"(zero),
                  "=&d"(multiplier)
                : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint64_t(*)[4]>(a)),
                  "m"(*reinterpret_cast<const uint64_t(*)[4]>(b))
                : "cc");
#undef VES_P256_MULX_ROW
        P256ReduceMulx(t0, t1, t2, t3, t4, t5, t6, t7, out);
    }

    // a^2 R^-1 mod p by MULX: the six cross products in one carry chain (a1 a2 added after),
    // doubled, then the four squares added, ten multiplications where the product takes sixteen.
    inline void P256SqrMulx(const uint64_t* a, uint64_t* out) noexcept
    {
        uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, multiplier;
        __asm__("movq 0(%[a]), %%rdx\n\t"
                "mulxq 8(%[a]), %[t1], %[t2]\n\t"  // a0 a1
                "mulxq 16(%[a]), %[lo], %[t3]\n\t"  // a0 a2
                "addq %[lo], %[t2]\n\t"
                "mulxq 24(%[a]), %[lo], %[t4]\n\t"  // a0 a3
                "adcq %[lo], %[t3]\n\t"
                "movq 8(%[a]), %%rdx\n\t"
                "mulxq 24(%[a]), %[lo], %[t5]\n\t"  // a1 a3
                "adcq %[lo], %[t4]\n\t"
                "movq 16(%[a]), %%rdx\n\t"
                "mulxq 24(%[a]), %[lo], %[t6]\n\t"  // a2 a3
                "adcq %[lo], %[t5]\n\t"
                "adcq $0, %[t6]\n\t"
                "movq 8(%[a]), %%rdx\n\t"
                "mulxq 16(%[a]), %[lo], %[hi]\n\t"  // a1 a2
                "movl $0, %k[t7]\n\t"
                "addq %[lo], %[t3]\n\t"
                "adcq %[hi], %[t4]\n\t"
                "adcq $0, %[t5]\n\t"
                "adcq $0, %[t6]\n\t"
                "adcq $0, %[t7]\n\t"
                // Doubled: the cross products' sum is below 2^511.
                "addq %[t1], %[t1]\n\t"
                "adcq %[t2], %[t2]\n\t"
                "adcq %[t3], %[t3]\n\t"
                "adcq %[t4], %[t4]\n\t"
                "adcq %[t5], %[t5]\n\t"
                "adcq %[t6], %[t6]\n\t"
                "adcq %[t7], %[t7]\n\t"
                "movq 0(%[a]), %%rdx\n\t"
                "mulxq %%rdx, %[t0], %[hi]\n\t"
                "addq %[hi], %[t1]\n\t"
                "movq 8(%[a]), %%rdx\n\t"
                "mulxq %%rdx, %[lo], %[hi]\n\t"
                "adcq %[lo], %[t2]\n\t"
                "adcq %[hi], %[t3]\n\t"
                "movq 16(%[a]), %%rdx\n\t"
                "mulxq %%rdx, %[lo], %[hi]\n\t"
                "adcq %[lo], %[t4]\n\t"
                "adcq %[hi], %[t5]\n\t"
                "movq 24(%[a]), %%rdx\n\t"
                "mulxq %%rdx, %[lo], %[hi]\n\t"
                "adcq %[lo], %[t6]\n\t"
                "adcq %[hi], %[t7]\n\t"
                : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
                  [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(multiplier)
                : [a] "r"(a), "m"(*reinterpret_cast<const uint64_t(*)[4]>(a))
                : "cc");
        P256ReduceMulx(t0, t1, t2, t3, t4, t5, t6, t7, out);
    }

    // Whether P-256's products take P256MulMulx: the processor's MULX and ADX, checked once at
    // start-up, unless a test asked for the portable form.
    extern bool g_p256Mulx;
    inline bool UseP256Mulx() noexcept { return g_p256Mulx; }

    // a^2 R^-1 mod p: the six cross products once, doubled, plus the four squares.
    inline void P256Sqr(const uint64_t* a, uint64_t* out) noexcept
    {
        const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        u128 acc = u128(a0) * a1;
        uint64_t t1 = uint64_t(acc);
        acc = u128(a0) * a2 + uint64_t(acc >> 64);
        uint64_t t2 = uint64_t(acc);
        acc = u128(a0) * a3 + uint64_t(acc >> 64);
        uint64_t t3 = uint64_t(acc);
        uint64_t t4 = uint64_t(acc >> 64);
        acc = u128(a1) * a2 + t3;
        t3 = uint64_t(acc);
        acc = u128(a1) * a3 + t4 + uint64_t(acc >> 64);
        t4 = uint64_t(acc);
        uint64_t t5 = uint64_t(acc >> 64);
        acc = u128(a2) * a3 + t5;
        t5 = uint64_t(acc);
        uint64_t t6 = uint64_t(acc >> 64);
        const uint64_t t7 = t6 >> 63;
        t6 = (t6 << 1) | (t5 >> 63);
        t5 = (t5 << 1) | (t4 >> 63);
        t4 = (t4 << 1) | (t3 >> 63);
        t3 = (t3 << 1) | (t2 >> 63);
        t2 = (t2 << 1) | (t1 >> 63);
        t1 <<= 1;
        const u128 s0 = u128(a0) * a0, s1 = u128(a1) * a1, s2 = u128(a2) * a2, s3 = u128(a3) * a3;
        unsigned long long w1, w2, w3, w4, w5, w6, w7;
        unsigned char c = _addcarry_u64(0, t1, uint64_t(s0 >> 64), &w1);
        c = _addcarry_u64(c, t2, uint64_t(s1), &w2);
        c = _addcarry_u64(c, t3, uint64_t(s1 >> 64), &w3);
        c = _addcarry_u64(c, t4, uint64_t(s2), &w4);
        c = _addcarry_u64(c, t5, uint64_t(s2 >> 64), &w5);
        c = _addcarry_u64(c, t6, uint64_t(s3), &w6);
        _addcarry_u64(c, t7, uint64_t(s3 >> 64), &w7);
        P256Reduce(uint64_t(s0), w1, w2, w3, w4, w5, w6, w7, out);
    }

    inline void P256Sub(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        unsigned long long d0, d1, d2, d3;
        unsigned char w = _subborrow_u64(0, a[0], b[0], &d0);
        w = _subborrow_u64(w, a[1], b[1], &d1);
        w = _subborrow_u64(w, a[2], b[2], &d2);
        w = _subborrow_u64(w, a[3], b[3], &d3);
        const uint64_t mask = MaskOf(w);
        unsigned char c = _addcarry_u64(0, d0, P256Word0 & mask, &d0);
        c = _addcarry_u64(c, d1, P256Word1 & mask, &d1);
        c = _addcarry_u64(c, d2, 0, &d2);
        c = _addcarry_u64(c, d3, P256Word3 & mask, &d3);
        out[0] = d0;
        out[1] = d1;
        out[2] = d2;
        out[3] = d3;
    }

    inline uint64_t ZeroMaskOfWords(const uint64_t* x, int count) noexcept
    {
        uint64_t any = 0;
        for (int i = 0; i < count; ++i)
            any |= x[i];
        return ((any | (0 - any)) >> 63) - 1;
    }

    inline void SelectWords(uint64_t* value, const uint64_t* other, uint64_t mask, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            value[i] = (other[i] & mask) | (value[i] & ~mask);
    }

    struct GenericField
    {
        using Element = Limbs;
        const MontgomeryModulus& m;

        explicit GenericField(const MontgomeryModulus& modulus) noexcept : m(modulus) {}
        int Words() const noexcept { return m.limbCount; }
        void Mul(const Element& a, const Element& b, Element& out) const noexcept { MontMul(m, a, b, out); }
        void Sqr(const Element& a, Element& out) const noexcept { MontMul(m, a, a, out); }
        void Add(const Element& a, const Element& b, Element& out) const noexcept { ModAdd(m, a, b, out); }
        void Sub(const Element& a, const Element& b, Element& out) const noexcept { ModSub(m, a, b, out); }
        Element One() const noexcept { return m.one; }
        uint64_t IsZeroMask(const Element& a) const noexcept { return ZeroMaskOfWords(a.words, m.limbCount); }
        void Select(Element& value, const Element& other, uint64_t mask) const noexcept
        {
            SelectWords(value.words, other.words, mask, m.limbCount);
        }
        Element FromLimbs(const Limbs& x) const noexcept { return x; }
        Limbs ToLimbs(const Element& x) const noexcept { return x; }
    };

    struct P256Element
    {
        uint64_t w[4];
    };

    // Mulx: the products and squares by P256MulMulx and P256SqrMulx.
    template <bool Mulx>
    struct P256FieldOf
    {
        using Element = P256Element;
        Element one;

        explicit P256FieldOf(const MontgomeryModulus& m) noexcept : one{{m.one[0], m.one[1], m.one[2], m.one[3]}} {}
        static constexpr int Words() noexcept { return 4; }
        static void Mul(const Element& a, const Element& b, Element& out) noexcept
        {
            if constexpr (Mulx)
                P256MulMulx(a.w, b.w, out.w);
            else
                P256Mul(a.w, b.w, out.w);
        }
        static void Sqr(const Element& a, Element& out) noexcept
        {
            if constexpr (Mulx)
                P256SqrMulx(a.w, out.w);
            else
                P256Sqr(a.w, out.w);
        }
        static void Add(const Element& a, const Element& b, Element& out) noexcept { P256Add(a.w, b.w, out.w); }
        static void Sub(const Element& a, const Element& b, Element& out) noexcept { P256Sub(a.w, b.w, out.w); }
        Element One() const noexcept { return one; }
        static uint64_t IsZeroMask(const Element& a) noexcept { return ZeroMaskOfWords(a.w, 4); }
        static void Select(Element& value, const Element& other, uint64_t mask) noexcept
        {
            SelectWords(value.w, other.w, mask, 4);
        }
        static Element FromLimbs(const Limbs& x) noexcept { return Element{{x[0], x[1], x[2], x[3]}}; }
        static Limbs ToLimbs(const Element& x) noexcept
        {
            Limbs out{};
            for (int i = 0; i < 4; ++i)
                out[i] = x.w[i];
            return out;
        }
    };

    using P256Field = P256FieldOf<false>;
    using P256MulxField = P256FieldOf<true>;

    // ---- P-521: p = 2^521 - 1. Elements are plain values (not Montgomery form) in nine limbs of
    // 58 bits, 522 bits in all, so 2^522 is 2 modulo p: a product's columns above the ninth fold
    // back doubled, each column a sum of nine 128-bit products with no carry chain between them,
    // and sums and differences carry once, in parallel, instead of comparing with p. An element
    // at rest (every operation's result) has limbs 0 to 7 below 2^58 + 2^14 and limb 8 below
    // 2^57 + 2^14; its value is known only modulo p until P521Canonical.
    constexpr uint64_t P521LimbMask = (uint64_t(1) << 58) - 1, P521TopMask = (uint64_t(1) << 57) - 1;

    // One carry from every limb into the next at once, the top limb's bits from 2^521 up into limb
    // 0 (2^521 is 1 modulo p). Limbs below 2^63 come out at rest.
    inline void P521Carry(uint64_t* v) noexcept
    {
        uint64_t c[9];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
        {
            c[i] = v[i] >> 58;
            v[i] &= P521LimbMask;
        }
        c[8] = v[8] >> 57;
        v[8] &= P521TopMask;
        v[0] += c[8];
#pragma GCC unroll 8
        for (int i = 1; i < 9; ++i)
            v[i] += c[i - 1];
    }

    inline void P521Add(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        uint64_t v[9];
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            v[i] = a[i] + b[i];
        P521Carry(v);
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            out[i] = v[i];
    }

    // a + 4p - b: 4p's limbs (2^60 - 4, and 2^59 - 4 at the top) exceed any limb at rest, so no
    // limb goes below zero.
    inline void P521Sub(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept
    {
        uint64_t v[9];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            v[i] = a[i] + ((uint64_t(1) << 60) - 4) - b[i];
        v[8] = a[8] + ((uint64_t(1) << 59) - 4) - b[8];
        P521Carry(v);
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            out[i] = v[i];
    }

    // a b and a^2 modulo p, at rest (out may be an input).
    void P521FieldMul(const uint64_t* a, const uint64_t* b, uint64_t* out) noexcept;
    void P521FieldSqr(const uint64_t* a, uint64_t* out) noexcept;

    // The element's value in [0, p), each limb exact: two carry passes in order, then p itself
    // (every bit set) to zero, by masks.
    inline void P521Canonical(const uint64_t* a, uint64_t* out) noexcept
    {
        uint64_t v[9];
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            v[i] = a[i];
        for (int pass = 0; pass < 2; ++pass)
        {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
            {
                v[i + 1] += v[i] >> 58;
                v[i] &= P521LimbMask;
            }
            const uint64_t top = v[8] >> 57;
            v[8] &= P521TopMask;
            v[0] += top;
        }
        // After the first pass the value is below 2^521 + 2, so the second pass's fold leaves
        // limb 0 at most 2 and nothing to carry.
        uint64_t notAll = v[8] ^ P521TopMask;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            notAll |= v[i] ^ P521LimbMask;
        const uint64_t keep = 0 - ((notAll | (0 - notAll)) >> 63);  // all ones unless v == p
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i)
            out[i] = v[i] & keep;
    }

    struct P521Element
    {
        uint64_t w[9];
    };

    struct P521Field
    {
        using Element = P521Element;

        // The record's numbers are Montgomery forms x R (R = 2^576, which is 2^55 modulo p); an
        // element holds x itself, so its plain products match the record's Montgomery products
        // and the curve formulas run unchanged.
        explicit P521Field(const MontgomeryModulus&) noexcept {}
        static constexpr int Words() noexcept { return 9; }
        static void Mul(const Element& a, const Element& b, Element& out) noexcept { P521FieldMul(a.w, b.w, out.w); }
        static void Sqr(const Element& a, Element& out) noexcept { P521FieldSqr(a.w, out.w); }
        static void Add(const Element& a, const Element& b, Element& out) noexcept { P521Add(a.w, b.w, out.w); }
        static void Sub(const Element& a, const Element& b, Element& out) noexcept { P521Sub(a.w, b.w, out.w); }
        static Element One() noexcept { return Element{{1, 0, 0, 0, 0, 0, 0, 0, 0}}; }
        static uint64_t IsZeroMask(const Element& a) noexcept
        {
            Element c;
            P521Canonical(a.w, c.w);
            return ZeroMaskOfWords(c.w, 9);
        }
        static void Select(Element& value, const Element& other, uint64_t mask) noexcept
        {
            SelectWords(value.w, other.w, mask, 9);
        }
        // A plain number below 2^576 as an element of its value modulo p, and back ([0, p)).
        static Element FromPlain(const Limbs& x) noexcept;
        static Limbs ToPlain(const Element& x) noexcept;
        // The record's Montgomery form x R to the element x (times R^-1 = 2^-55, which is 2^466),
        // and back (times 2^55).
        static Element FromLimbs(const Limbs& x) noexcept;
        static Limbs ToLimbs(const Element& x) noexcept;
    };

    // base^e for a public exponent e over the field's words of it, from one, four bits a step:
    // base^0 to base^15 first, then four squarings and one product a digit. The digits are
    // public, so the table is read by index and a zero digit costs no product.
    template <typename Field>
    void FieldPower(const Field& f, const typename Field::Element& base, const Limbs& e,
                    typename Field::Element& out) noexcept
    {
        typename Field::Element powers[16];
        powers[0] = f.One();
        powers[1] = base;
        for (int i = 2; i < 16; ++i)
            f.Mul(powers[i - 1], base, powers[i]);
        typename Field::Element x = f.One();
        for (int digit = 16 * f.Words() - 1; digit >= 0; --digit)
        {
            for (int s = 0; s < 4; ++s)
                f.Sqr(x, x);
            const uint64_t d = (e[digit / 16] >> (4 * (digit % 16))) & 15;
            if (d != 0)
                f.Mul(x, powers[d], x);
        }
        out = x;
    }
}
