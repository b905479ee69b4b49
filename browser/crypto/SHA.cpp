/*
 * Computes SHA-1, SHA-256, SHA-384 and SHA-512 digests, in one call through ComputeDigest or
 * piecewise through a context: Init or Init384, then Update as often as wanted, then Final. Update
 * leaves an unfinished block in the context's buffer and hands whole blocks to a block function
 * that folds them into the state; Final pads a copy, so the context can go on absorbing
 * afterwards. Processor tests at program start choose among portable, vector and SHA-instruction
 * block functions, and the choice sits in g_useShaInstructions and g_sha512Blocks. The forms share
 * one state layout and so can replace each other between blocks. Both variables are plain, so
 * switch them only while no other thread is hashing.
 */
#include "browser/crypto/SHA.h"

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

// Lets a single function use these instructions while the rest of the file stays at the build's
// baseline. A function marked with it may run only after DetectShaInstructions has returned true;
// elsewhere it would stop on an illegal instruction.
#define VES_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace browser::crypto
{
    namespace
    {
        // n must lie between 1 and the word's width less one: 0 would shift left by the full
        // width, which is undefined. Rotr of the 32-bit value 1 by 2 gives 0x40000000.
        template <typename Word>
        inline Word Rotr(Word x, int n) noexcept
        {
            return (x >> n) | (x << (8 * sizeof(Word) - n));
        }
        // Has the same limit on n as Rotr; the SHA-1 code passes 1, 5 and 30.
        inline uint32_t Rotl32(uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

        // Reads a big-endian word byte by byte, so p needs no alignment and the host's byte order
        // doesn't matter: the bytes 61 62 63 80 give 0x61626380.
        inline uint32_t Load32(const uint8_t* p) noexcept
        {
            // The casts come before the shifts because a uint8_t would otherwise be promoted to a
            // signed int, and a byte of 0x80 or more shifted by 24 would run into the sign bit.
            return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
        }
        inline uint64_t Load64(const uint8_t* p) noexcept { return (uint64_t(Load32(p)) << 32) | Load32(p + 4); }
        inline void Store32(uint8_t* p, uint32_t v) noexcept
        {
            p[0] = uint8_t(v >> 24);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
        }
        // High half first, the mirror image of Load64; the second cast drops the upper 32 bits on
        // purpose.
        inline void Store64(uint8_t* p, uint64_t v) noexcept
        {
            Store32(p, uint32_t(v >> 32));
            Store32(p + 4, uint32_t(v));
        }

        // Not vectorised: the schedule made two words at a time is stored in
        // 8-byte pieces that the rounds then read back 4 bytes at a time, which
        // stalls store forwarding and makes the whole block several times slower.
        __attribute__((optimize("no-tree-vectorize"))) void Sha1Block(uint32_t* state, const uint8_t* block) noexcept
        {
            // The whole schedule is expanded before the first round, so the rounds below just
            // index it.
            uint32_t w[80];
            for (int i = 0; i < 16; ++i)
                w[i] = Load32(block + 4 * i);
            // W[16] is W[13] ^ W[8] ^ W[2] ^ W[0] rotated left by one. W[19] already needs W[16],
            // so the words have to be made in rising order.
            for (int i = 16; i < 80; ++i)
                w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
            uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
            // Five rounds per pass with the variables renamed instead of moved.
#define VES_SHA1_ROUND(a, b, c, d, e, f, k, i)          \
    {                                                  \
        e += Rotl32(a, 5) + (f) + (k) + w[i];          \
        b = Rotl32(b, 30);                             \
    }
// A round changes just two variables: the one in e's place becomes the new a, and b is rotated
// after f has read it. The next line therefore passes e where a stood. After five such shifts the
// names are back where they began, which is why the loops step by 5 and a stage's 20 rounds must
// divide by 5.
#define VES_SHA1_FIVE(f, k, i)                                           \
    {                                                                    \
    VES_SHA1_ROUND(a, b, c, d, e, f(b, c, d), k, i)                      \
    VES_SHA1_ROUND(e, a, b, c, d, f(a, b, c), k, i + 1)                  \
    VES_SHA1_ROUND(d, e, a, b, c, f(e, a, b), k, i + 2)                  \
    VES_SHA1_ROUND(c, d, e, a, b, f(d, e, a), k, i + 3)                  \
    VES_SHA1_ROUND(b, c, d, e, a, f(c, d, e), k, i + 4)                  \
    }
// Takes y's bit where x is 1 and z's where x is 0, without needing a NOT. With x = 1100, y = 1010
// and z = 0110: y ^ z is 1100, the AND leaves 1100, and the XOR with z gives 1010.
#define VES_SHA1_CHOOSE(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VES_SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
// A result bit is set when at least two inputs have it: x = 1100, y = 1010, z = 0110 give 1000 |
// 0110 = 1110.
#define VES_SHA1_MAJORITY(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
            // Four stages of twenty rounds, each with its own mixing function and constant. The
            // macro expands to a braced block, so it forms the loop body without a semicolon.
            for (int i = 0; i < 20; i += 5)
                VES_SHA1_FIVE(VES_SHA1_CHOOSE, 0x5A827999u, i)
            for (int i = 20; i < 40; i += 5)
                VES_SHA1_FIVE(VES_SHA1_PARITY, 0x6ED9EBA1u, i)
            for (int i = 40; i < 60; i += 5)
                VES_SHA1_FIVE(VES_SHA1_MAJORITY, 0x8F1BBCDCu, i)
            for (int i = 60; i < 80; i += 5)
                VES_SHA1_FIVE(VES_SHA1_PARITY, 0xCA62C1D6u, i)
#undef VES_SHA1_CHOOSE
#undef VES_SHA1_PARITY
#undef VES_SHA1_MAJORITY
#undef VES_SHA1_FIVE
#undef VES_SHA1_ROUND
            state[0] += a;
            state[1] += b;
            state[2] += c;
            state[3] += d;
            state[4] += e;
        }

        // Order matters beyond plain indexing: Sha256BlockHard loads four neighbouring entries at
        // a time from K256 + 4 * step.
        constexpr uint32_t K256[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

        // The SHA-512 vector code loads neighbouring pairs from here with unaligned loads, so the
        // table needs no special alignment. The upper halves of the first 64 entries equal K256,
        // which gives a quick check after an edit.
        constexpr uint64_t K512[80] = {
            0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
            0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
            0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
            0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
            0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
            0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
            0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
            0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
            0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
            0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
            0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
            0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
            0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
            0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
            0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
            0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

        // What sets SHA-256 and SHA-512 apart: the word, the rounds, the constants and the rotations
        // of the two big sigmas (rounds) and of the two small ones (schedule; the third is a shift).
        struct Sha256Shape
        {
            using Word = uint32_t;
            // Sizes the schedule array in Sha2Block and must be a multiple of 8, because that
            // function runs eight rounds per pass.
            static constexpr int Rounds = 64;
            static constexpr const uint32_t* K = K256;
            static constexpr int BigSigma0[3] = {2, 13, 22};
            static constexpr int BigSigma1[3] = {6, 11, 25};
            static constexpr int SmallSigma0[3] = {7, 18, 3};
            static constexpr int SmallSigma1[3] = {17, 19, 10};
            static Word Load(const uint8_t* p) noexcept { return Load32(p); }
        };

        // Serves SHA-384 as well, which differs only in its starting state and in how much of the
        // result is kept. The vector forms have these rotation counts written into their code, so
        // the two places must agree.
        struct Sha512Shape
        {
            using Word = uint64_t;
            // Ten passes of eight rounds in Sha2Block.
            static constexpr int Rounds = 80;
            static constexpr const uint64_t* K = K512;
            static constexpr int BigSigma0[3] = {28, 34, 39};
            static constexpr int BigSigma1[3] = {14, 18, 41};
            static constexpr int SmallSigma0[3] = {1, 8, 7};
            static constexpr int SmallSigma1[3] = {19, 61, 6};
            static Word Load(const uint8_t* p) noexcept { return Load64(p); }
        };

        // The working variables added into the state at the end of a block.
        template <typename Word>
        [[gnu::always_inline]] inline void AddToState(Word* state, Word a, Word b, Word c, Word d, Word e, Word f,
                                                      Word g, Word h) noexcept
        {
            // Unsigned addition wraps, which is exactly the modular sum the algorithm calls for.
            // Adding the old state back in also keeps a block's rounds from simply being run in
            // reverse.
            state[0] += a;
            state[1] += b;
            state[2] += c;
            state[3] += d;
            state[4] += e;
            state[5] += f;
            state[6] += g;
            state[7] += h;
        }

        template <typename Shape>
        void Sha2Block(typename Shape::Word* state, const uint8_t* block) noexcept
        {
            using Word = typename Shape::Word;
            // Compile-time pointers into the shape's tables, so that the compiler can turn the
            // rotation counts into constants inside the instructions.
            constexpr const int* s0 = Shape::SmallSigma0;
            constexpr const int* s1 = Shape::SmallSigma1;
            constexpr const int* b0 = Shape::BigSigma0;
            constexpr const int* b1 = Shape::BigSigma1;
            // Takes 256 bytes of stack for SHA-256 and 640 for SHA-512.
            Word w[Shape::Rounds];
            for (int i = 0; i < 16; ++i)
                w[i] = Shape::Load(block + sizeof(Word) * i);
            // For i = 16 this adds W[0], the small sigma 0 of W[1], W[9] and the small sigma 1 of
            // W[14]. The nearest word used is two back, so rising order is enough.
            for (int i = 16; i < Shape::Rounds; ++i)
            {
                const Word x0 = Rotr(w[i - 15], s0[0]) ^ Rotr(w[i - 15], s0[1]) ^ (w[i - 15] >> s0[2]);
                const Word x1 = Rotr(w[i - 2], s1[0]) ^ Rotr(w[i - 2], s1[1]) ^ (w[i - 2] >> s1[2]);
                w[i] = w[i - 16] + x0 + w[i - 7] + x1;
            }
            // Eight rounds per pass with the variables renamed instead of moved.
#define VES_SHA2_ROUND(a, b, c, d, e, f, g, h, i)                                                          \
    {                                                                                                      \
        const Word t1 = h + (Rotr(e, b1[0]) ^ Rotr(e, b1[1]) ^ Rotr(e, b1[2])) + (g ^ (e & (f ^ g))) +     \
                        Shape::K[i] + w[i];                                                                \
        const Word t2 = (Rotr(a, b0[0]) ^ Rotr(a, b0[1]) ^ Rotr(a, b0[2])) + ((a & b) | (c & (a | b)));    \
        d += t1;                                                                                           \
        h = t1 + t2;                                                                                       \
    }
            // The rounds work on copies because AddToState still needs the block's starting state
            // at the end.
            Word a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
                 h = state[7];
            // A round writes only the variables in the places of d and h, and h then holds the new
            // a. The following line passes it first; after eight lines the names match their
            // places again and the next pass can start with the same list.
            for (int i = 0; i < Shape::Rounds; i += 8)
            {
                VES_SHA2_ROUND(a, b, c, d, e, f, g, h, i)
                VES_SHA2_ROUND(h, a, b, c, d, e, f, g, i + 1)
                VES_SHA2_ROUND(g, h, a, b, c, d, e, f, i + 2)
                VES_SHA2_ROUND(f, g, h, a, b, c, d, e, i + 3)
                VES_SHA2_ROUND(e, f, g, h, a, b, c, d, i + 4)
                VES_SHA2_ROUND(d, e, f, g, h, a, b, c, i + 5)
                VES_SHA2_ROUND(c, d, e, f, g, h, a, b, i + 6)
                VES_SHA2_ROUND(b, c, d, e, f, g, h, a, i + 7)
            }
#undef VES_SHA2_ROUND
            AddToState(state, a, b, c, d, e, f, g, h);
        }

        // ---- SHA-512 with its message schedule in vector registers
        //
        // The rounds are one long chain of 64-bit additions and rotations on the integer units.
        // Made there too, the schedule takes a third of their work; made in the vector units
        // (two words a vector, and with AVX2 the same words of two blocks a register), while
        // the rounds run, it leaves the integer units to the rounds. The schedule is stored with
        // the round constants added, so a round reads one word. Each block is scheduled a pass of
        // eight rounds ahead of the rounds that read it.

        // Eight rounds reading wk[0..7], with the variables renamed instead of moved. bc carries
        // b ^ c from round to round: the majority is b ^ ((a ^ b) & (b ^ c)), and this round's
        // a ^ b is the next round's b ^ c. With BMI2 the choice takes ANDN and rotations RORX.
        template <bool Bmi2>
        [[gnu::always_inline]] inline void Sha512EightRounds(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d,
                                                             uint64_t& e, uint64_t& f, uint64_t& g, uint64_t& h,
                                                             uint64_t& bc, const uint64_t* wk) noexcept
        {
// wk[i] already contains the round constant, so none is added here. Where a and b agree the
// majority is b; where they differ, b ^ (b ^ c) leaves c, the deciding vote. With a = 1, b = 0, c
// = 1, both ab and bc are 1 and the result is 1. In the BMI2 choice, e & f and ~e & g share no
// bits, so XOR joins them without loss.
#define VES_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                        \
    {                                                                                                      \
        const uint64_t choice = Bmi2 ? (e & f) ^ (~e & g) : g ^ (e & (f ^ g));                             \
        const uint64_t t1 = h + wk[i] + choice + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41));                \
        const uint64_t ab = a ^ b;                                                                         \
        const uint64_t majority = b ^ (ab & bc);                                                           \
        bc = ab;                                                                                           \
        d += t1;                                                                                           \
        h = t1 + majority + (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39));                                     \
    }
            // The caller sets bc to b ^ c before the first call and passes the same variable on
            // from call to call. Eight rounds bring the names full circle, so bc again matches the
            // caller's b and c on return.
            VES_SHA512_ROUND(a, b, c, d, e, f, g, h, 0)
            VES_SHA512_ROUND(h, a, b, c, d, e, f, g, 1)
            VES_SHA512_ROUND(g, h, a, b, c, d, e, f, 2)
            VES_SHA512_ROUND(f, g, h, a, b, c, d, e, 3)
            VES_SHA512_ROUND(e, f, g, h, a, b, c, d, 4)
            VES_SHA512_ROUND(d, e, f, g, h, a, b, c, 5)
            VES_SHA512_ROUND(c, d, e, f, g, h, a, b, 6)
            VES_SHA512_ROUND(b, c, d, e, f, g, h, a, 7)
#undef VES_SHA512_ROUND
        }

        // Keeps the compiler from carrying the words just stored from vector registers to the
        // rounds' registers itself (a slow move a word); the rounds load them from memory.
        [[gnu::always_inline]] inline void ReloadFromMemory() noexcept { __asm__ volatile("" ::: "memory"); }

        // The two small sigmas on both words of a vector: x >> n ^ x << (64 - n) is the rotation,
        // whose halves share no bits.
        inline __m128i SmallSigma0x2(__m128i x) noexcept
        {
            // SSE2 has no 64-bit rotation, hence the shift pairs adding up to 64: 1 with 63 and 8
            // with 56. The last term, by 7, is a plain shift and has no partner.
            return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(x, 1), _mm_slli_epi64(x, 63)),
                                               _mm_xor_si128(_mm_srli_epi64(x, 8), _mm_slli_epi64(x, 56))),
                                 _mm_srli_epi64(x, 7));
        }
        inline __m128i SmallSigma1x2(__m128i x) noexcept
        {
            // Pairs 19 with 45 and 61 with 3 for the rotations; the shift by 6 stands alone.
            return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(x, 19), _mm_slli_epi64(x, 45)),
                                               _mm_xor_si128(_mm_srli_epi64(x, 61), _mm_slli_epi64(x, 3))),
                                 _mm_srli_epi64(x, 6));
        }
        // The high word of low and the low word of high: W[t-15..t-14] and W[t-7..t-6] from the
        // pairs the schedule keeps.
        inline __m128i Straddle(__m128i low, __m128i high) noexcept
        {
            // Selector 1 picks the upper half of low and the lower half of high: from (W0, W1) and
            // (W2, W3) comes (W1, W2). The casts to double only relabel the bits, and the shuffle
            // does no arithmetic on them.
            return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(low), _mm_castsi128_pd(high), 1));
        }

        // One block with the schedule in SSE2 registers: x holds the last sixteen words as eight
        // pairs, pair k (words 2k, 2k+1) at x[k % 8].
        template <bool Bmi2>
        [[gnu::always_inline]] inline void Sha512BlockVector128(uint64_t* state, const uint8_t* block) noexcept
        {
            // _mm_store_si128 faults on an address that isn't 16-byte aligned, so the alignment is
            // required. The first 16 entries are filled right below, the other 64 while the rounds
            // run.
            alignas(16) uint64_t wk[80];
            __m128i x[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
            {
                // _mm_set_epi64x takes the upper half first, so word 2k + 1 is the first argument
                // and word 2k lands in the low half. For k = 3 these are words 7 and 6, from bytes
                // 56 and 48 of the block.
                x[k] = _mm_set_epi64x(int64_t(Load64(block + 16 * k + 8)), int64_t(Load64(block + 16 * k)));
                _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * k),
                                _mm_add_epi64(x[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K512 + 2 * k))));
            }
            // Seeds bc for the first round, which has no earlier round to take it from.
            uint64_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                     g = state[6], h = state[7], bc = b ^ c;
#pragma GCC unroll 8
            // Pass 0 runs rounds 0 to 7 and makes words 16 to 23; pass 7 runs rounds 56 to 63 and
            // makes words 72 to 79, the last ones. Rounds 64 to 79 follow the loop because nothing
            // is left to schedule beside them.
            for (int pass = 0; pass < 8; ++pass)
            {
                ReloadFromMemory();
                // Reads the eight words at wk + 8 * pass, which were stored either by the loading
                // loop or two passes earlier.
                Sha512EightRounds<Bmi2>(a, b, c, d, e, f, g, h, bc, wk + 8 * pass);
                // Words 16 + 8 pass to 23 + 8 pass, read by the pass after the next.
#pragma GCC unroll 4
                for (int k = 8 + 4 * pass; k < 12 + 4 * pass; ++k)
                {
                    // x[k & 7] still holds the pair from eight pairs back. For k = 8, words 16 and
                    // 17: x[0] gives W[0] and W[1], and the straddle of x[0] and x[1] gives W[1]
                    // and W[2], the words fifteen back.
                    __m128i w = _mm_add_epi64(x[k & 7], SmallSigma0x2(Straddle(x[k & 7], x[(k + 1) & 7])));
                    // The words seven back: for k = 8, W[9] and W[10] out of x[4] and x[5].
                    w = _mm_add_epi64(w, Straddle(x[(k + 4) & 7], x[(k + 5) & 7]));
                    // The words two back are exactly the pair before, W[14] and W[15] for k = 8.
                    // Neither word of a pair depends on the other, which is what allows two to be
                    // made at once.
                    w = _mm_add_epi64(w, SmallSigma1x2(x[(k + 7) & 7]));
                    // Replaces the oldest pair, now that this step has finished reading it; later
                    // steps find the new pair as one of their recent ones.
                    x[k & 7] = w;
                    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * k),
                                    _mm_add_epi64(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K512 + 2 * k))));
                }
            }
            ReloadFromMemory();
            // Rounds 64 to 79, on the words that the last two passes stored.
            Sha512EightRounds<Bmi2>(a, b, c, d, e, f, g, h, bc, wk + 64);
            Sha512EightRounds<Bmi2>(a, b, c, d, e, f, g, h, bc, wk + 72);
            AddToState(state, a, b, c, d, e, f, g, h);
        }

        void Sha512BlocksVector128(uint64_t* state, const uint8_t* p, uint64_t count) noexcept
        {
            // StartupSha512Form falls back to this form without a further processor test, so it
            // must stay within SSE2; hence the false for BMI2. Each block starts from the state
            // the previous one left, so the order is fixed.
            for (; count != 0; --count, p += 128)
                Sha512BlockVector128<false>(state, p);
        }

// For functions that may run only where g_hasAvx2 is true. The always_inline rounds are compiled
// with their caller's target, so the one template can use BMI2 here and remain baseline code in
// Sha512BlocksVector128.
#define VES_AVX2_TARGET __attribute__((target("avx2,bmi2")))

        // SmallSigma0x2 over four words. The shifts stay inside each 64-bit word, so the two
        // blocks sharing the register can't mix.
        VES_AVX2_TARGET inline __m256i SmallSigma0x4(__m256i x) noexcept
        {
            return _mm256_xor_si256(
                _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 1), _mm256_slli_epi64(x, 63)),
                                 _mm256_xor_si256(_mm256_srli_epi64(x, 8), _mm256_slli_epi64(x, 56))),
                _mm256_srli_epi64(x, 7));
        }
        // SmallSigma1x2 over four words, with the same shift pairs.
        VES_AVX2_TARGET inline __m256i SmallSigma1x4(__m256i x) noexcept
        {
            return _mm256_xor_si256(
                _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 19), _mm256_slli_epi64(x, 45)),
                                 _mm256_xor_si256(_mm256_srli_epi64(x, 61), _mm256_slli_epi64(x, 3))),
                _mm256_srli_epi64(x, 6));
        }

        // Two blocks at a time: the low lane of each register schedules the first, the high lane
        // the second, both while the first block's rounds run; the second's rounds then read
        // their words ready-made. BMI2 gives rotations that leave their source alone.
        VES_AVX2_TARGET void Sha512PairsAvx2(uint64_t* state, const uint8_t* p, uint64_t pairs) noexcept
        {
            // Reverses the bytes within each 64-bit word to turn the big-endian message into host
            // words. The shuffle works on each 128-bit lane separately, so the same 16 indices
            // appear twice.
            const __m256i byteSwap = _mm256_set_epi64x(0x08090a0b0c0d0e0fll, 0x0001020304050607ll,
                                                       0x08090a0b0c0d0e0fll, 0x0001020304050607ll);
            // wk[0] belongs to the first block of a pair and wk[1] to the second. One row is 640
            // bytes, a multiple of 16, so the second row keeps the alignment the stores need.
            alignas(16) uint64_t wk[2][80];
            for (; pairs != 0; --pairs, p += 256)
            {
                __m256i x[8];
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                {
                    // For k = 1 the low lane takes bytes 16 to 31 and the high lane bytes 144 to
                    // 159, the same position one block further on.
                    const __m256i words = _mm256_inserti128_si256(
                        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 128 + 16 * k)), 1);
                    x[k] = _mm256_shuffle_epi8(words, byteSwap);
                    // Both lanes are at the same word numbers, so one pair of constants is copied
                    // to both.
                    const __m256i sum = _mm256_add_epi64(
                        x[k], _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(K512 + 2 * k))));
                    _mm_store_si128(reinterpret_cast<__m128i*>(wk[0] + 2 * k), _mm256_castsi256_si128(sum));
                    _mm_store_si128(reinterpret_cast<__m128i*>(wk[1] + 2 * k), _mm256_extracti128_si256(sum, 1));
                }
                uint64_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                         g = state[6], h = state[7], bc = b ^ c;
#pragma GCC unroll 8
                for (int pass = 0; pass < 8; ++pass)
                {
                    ReloadFromMemory();
                    // These are the first block's rounds alone. The second block's can't start
                    // yet, since they need the state the first one produces; its schedule depends
                    // only on message bytes and can be made early.
                    Sha512EightRounds<true>(a, b, c, d, e, f, g, h, bc, wk[0] + 8 * pass);
#pragma GCC unroll 4
                    for (int k = 8 + 4 * pass; k < 12 + 4 * pass; ++k)
                    {
                        // The same recurrence as in Sha512BlockVector128. _mm256_alignr_epi8 by 8
                        // does Straddle's work in each lane but takes the later pair as its first
                        // argument; swapping the two would pick the wrong words.
                        __m256i w = _mm256_add_epi64(
                            x[k & 7], SmallSigma0x4(_mm256_alignr_epi8(x[(k + 1) & 7], x[k & 7], 8)));
                        w = _mm256_add_epi64(w, _mm256_alignr_epi8(x[(k + 5) & 7], x[(k + 4) & 7], 8));
                        w = _mm256_add_epi64(w, SmallSigma1x4(x[(k + 7) & 7]));
                        x[k & 7] = w;
                        const __m256i sum = _mm256_add_epi64(
                            w, _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(K512 + 2 * k))));
                        _mm_store_si128(reinterpret_cast<__m128i*>(wk[0] + 2 * k), _mm256_castsi256_si128(sum));
                        _mm_store_si128(reinterpret_cast<__m128i*>(wk[1] + 2 * k), _mm256_extracti128_si256(sum, 1));
                    }
                }
                ReloadFromMemory();
                Sha512EightRounds<true>(a, b, c, d, e, f, g, h, bc, wk[0] + 64);
                Sha512EightRounds<true>(a, b, c, d, e, f, g, h, bc, wk[0] + 72);
                // Has to come before the reload below: the second block starts from the state with
                // the first block added in.
                AddToState(state, a, b, c, d, e, f, g, h);
                a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
                h = state[7], bc = b ^ c;
#pragma GCC unroll 10
                // The 80 words of the second block are already in wk[1], so ten passes of rounds
                // run without any scheduling.
                for (int pass = 0; pass < 10; ++pass)
                    Sha512EightRounds<true>(a, b, c, d, e, f, g, h, bc, wk[1] + 8 * pass);
                AddToState(state, a, b, c, d, e, f, g, h);
            }
        }
#undef VES_AVX2_TARGET

        // A block alone (a short message, the padding) gains nothing from the paired schedule and
        // would pay for saving and restoring the vector registers: it takes the portable rounds.
        void Sha512BlocksAvx2(uint64_t* state, const uint8_t* p, uint64_t count) noexcept
        {
            // Five blocks make two pairs, blocks 0 to 3, and leave block 4 at p + 512. The pairs
            // go first because the odd block is the last in the message. A count of zero passes
            // both tests by and leaves the state alone.
            if (count >= 2)
                Sha512PairsAvx2(state, p, count / 2);
            if (count % 2 != 0)
                Sha2Block<Sha512Shape>(state, p + 128 * (count - 1));
        }

        // Keeps the same contract as the other two forms: count may be zero, p needs no alignment,
        // and the blocks are folded in message order.
        void Sha512BlocksPortable(uint64_t* state, const uint8_t* p, uint64_t count) noexcept
        {
            for (; count != 0; --count, p += 128)
                Sha2Block<Sha512Shape>(state, p);
        }

        using Sha512Blocks = void (*)(uint64_t*, const uint8_t*, uint64_t) noexcept;

        // True only if the processor has AVX2 and BMI2 and the system preserves the wide
        // registers; the first two alone wouldn't be enough to use YMM registers.
        bool DetectAvx2AndBmi2() noexcept
        {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid(1, &a, &b, &c, &d))
                return false;
            // AVX itself, and the system saving the YMM registers on a switch (XCR0 bits 1 and 2).
            if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0)
                return false;
            unsigned xcr0 = 0, xcr0High = 0;
            // xgetbv is itself an illegal instruction unless CPUID bit 27 (OSXSAVE) is set, so the
            // test above must stay ahead of it.
            __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
            // 6 is binary 110: both the XMM and the upper YMM state must be enabled, so one bit
            // alone is not accepted.
            if ((xcr0 & 6u) != 6u)
                return false;
            // Overwrites a to d, so what leaf 1 reported has to be used before this call.
            if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
                return false;
            // Bit 5 of EBX is AVX2 and bit 8 is BMI2. Both are needed, as VES_AVX2_TARGET allows
            // the compiler to use either.
            return (b & (1u << 5)) != 0 && (b & (1u << 8)) != 0;
        }

        // Must stay above g_sha512Blocks: variables in one file are initialised in the order of
        // their definitions, and the pointer's initialiser reads this flag.
        const bool g_hasAvx2 = DetectAvx2AndBmi2();

        detail::Sha512Form StartupSha512Form() noexcept
        {
            return g_hasAvx2 ? detail::Sha512Form::Avx2 : detail::Sha512Form::Vector128;
        }

        // Doesn't test the processor itself. StartupSha512Form and UseSha512Form check g_hasAvx2
        // before they let the Avx2 form through.
        Sha512Blocks Sha512BlocksOf(detail::Sha512Form form) noexcept
        {
            switch (form)
            {
            case detail::Sha512Form::Portable: return &Sha512BlocksPortable;
            case detail::Sha512Form::Vector128: return &Sha512BlocksVector128;
            default: return &Sha512BlocksAvx2;
            }
        }

        // Chosen once when the program starts.
        Sha512Blocks g_sha512Blocks = Sha512BlocksOf(StartupSha512Form());

        // ---- The SHA instructions

        bool DetectShaInstructions() noexcept
        {
            // Needs no XCR0 check, unlike the AVX2 test, because the SHA code works in XMM
            // registers alone.
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid(1, &a, &b, &c, &d))
                return false;
            // Bits 19 and 9 of leaf 1's ECX; they are saved now because the next query reuses c.
            // SSE4.1 supplies the blend and the extract, SSSE3 the byte shuffle and the align that
            // the SHA code uses around the SHA instructions.
            const bool sse41 = (c & (1u << 19)) != 0;
            const bool ssse3 = (c & (1u << 9)) != 0;
            if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
                return false;
            const bool sha = (b & (1u << 29)) != 0;
            return sha && sse41 && ssse3;
        }

        // Checked once when the program starts, not on every block.
        const bool g_hasShaInstructions = DetectShaInstructions();
        // Kept apart from g_hasShaInstructions so that UseSoftwareSha can turn the instructions
        // off and later back on without losing what the processor supports.
        bool g_useShaInstructions = g_hasShaInstructions;

        // SHA-1 on the instructions, in the same order as the portable form: the 80-word schedule
        // first (four words a vector, W[i..i+3] with W[i] in the top lane, as SHA1RNDS4 takes
        // them), then the twenty four-round steps.
        VES_SHA_TARGET void Sha1BlockHard(uint32_t* state, const uint8_t* block) noexcept
        {
            // Reverses all sixteen bytes, which decodes the big-endian words and also puts the
            // first one in the top lane.
            const __m128i reverse = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
            __m128i w[20];
            for (int i = 0; i < 4; ++i)
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), reverse);
            // For i = 4, words 16 to 19: sha1msg1 combines the words sixteen and fourteen back,
            // the XOR adds those eight back, and sha1msg2 adds those three back and rotates. W[19]
            // needs W[16] from the same vector, and sha1msg2 takes care of that internally.
            for (int i = 4; i < 20; ++i)
                w[i] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[i - 4], w[i - 3]), w[i - 2]), w[i - 1]);

            // Selector 0x1B reverses the four lanes, so A moves from the bottom, where memory
            // order puts it, to the top.
            const __m128i abcdStart =
                _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
            // E sits in the top lane so that it is added to W[0], the word of the first round.
            const __m128i eStart = _mm_set_epi32(int(state[4]), 0, 0, 0);
            __m128i abcd = abcdStart;
            // Each step's E comes from the A of the state four rounds before it.
            __m128i before = abcd;
            // Step 0 stands outside the loops because its E is given directly. Later ones are
            // derived by sha1nexte, which rotates an earlier A by 30 and adds it to the words.
            abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(eStart, w[0]), 0);
            // The last argument of sha1rnds4 selects the round function and constant and must be a
            // compile-time constant, hence one loop per stage. With step 0, this loop makes the
            // five steps of rounds 0 to 19.
            for (int i = 1; i < 5; ++i)
            {
                // before is the state four rounds back, so e must be computed before that variable
                // is moved on.
                const __m128i e = _mm_sha1nexte_epu32(before, w[i]);
                before = abcd;
                abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
            }
            for (int i = 5; i < 10; ++i)
            {
                const __m128i e = _mm_sha1nexte_epu32(before, w[i]);
                before = abcd;
                abcd = _mm_sha1rnds4_epu32(abcd, e, 1);
            }
            for (int i = 10; i < 15; ++i)
            {
                const __m128i e = _mm_sha1nexte_epu32(before, w[i]);
                before = abcd;
                abcd = _mm_sha1rnds4_epu32(abcd, e, 2);
            }
            for (int i = 15; i < 20; ++i)
            {
                const __m128i e = _mm_sha1nexte_epu32(before, w[i]);
                before = abcd;
                abcd = _mm_sha1rnds4_epu32(abcd, e, 3);
            }
            // Does two jobs at once: it derives the final E from the A of four rounds earlier and
            // adds the starting E to it.
            const __m128i e = _mm_sha1nexte_epu32(before, eStart);
            // Adds the starting A to D while both are in the same lane order, then reverses the
            // lanes back to memory order.
            abcd = _mm_shuffle_epi32(_mm_add_epi32(abcd, abcdStart), 0x1B);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
            state[4] = uint32_t(_mm_extract_epi32(e, 3));
        }

        // SHA-256 on the instructions: the state as the vectors ABEF and CDGH that SHA256RNDS2
        // works on, sixteen steps of four rounds, and the schedule four words ahead of the rounds.
        VES_SHA_TARGET void Sha256BlockHard(uint32_t* state, const uint8_t* block) noexcept
        {
            // Reverses the bytes within each 32-bit word but leaves the words in order, so W[t] is
            // in the lowest lane, unlike in Sha1BlockHard.
            const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
            // Read from the top lane down, dcba holds C D A B after this shuffle and efgh holds E
            // F G H. The align then joins A B with E F, and the blend joins C D with G H.
            const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
            const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
            const __m128i abefStart = _mm_alignr_epi8(dcba, efgh, 8);
            const __m128i cdghStart = _mm_blend_epi16(efgh, dcba, 0xF0);
            __m128i abef = abefStart, cdgh = cdghStart;
            __m128i w[4];
            for (int i = 0; i < 4; ++i)
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
#pragma GCC unroll 16
            for (int step = 0; step < 16; ++step)
            {
                // Step 5 takes w[1], which by then holds words 20 to 23, and adds K256[20] to
                // K256[23].
                __m128i words = _mm_add_epi32(w[step & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K256 + 4 * step)));
                // Runs two rounds on the lower two words and returns the new ABEF; the old ABEF is
                // by definition the new CDGH. For a moment the two variables have swapped roles,
                // and the second call below swaps them back.
                cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
                // Brings the upper two words down, since sha256rnds2 reads only the lower two.
                words = _mm_shuffle_epi32(words, 0x0E);
                abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
                // Steps 0 to 11 make the twelve vectors W[16] to W[63]. The last four steps use up
                // what is there and need no more.
                if (step < 12)
                {
                    // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for the step four ahead.
                    const __m128i& w3 = w[(step + 3) & 3];
                    // Gives W[t-16] + s0(W[t-15]); the next vector is passed as well because the
                    // fourth word's W[t-15] lies in it.
                    __m128i next = _mm_sha256msg1_epu32(w[step & 3], w[(step + 1) & 3]);
                    // At step 0 the align by 4 bytes cuts W[9] to W[12] out of W[8] to W[15], the
                    // words seven before W[16] to W[19].
                    next = _mm_add_epi32(next, _mm_alignr_epi8(w3, w[(step + 2) & 3], 4));
                    // Adds the s1 terms, including the two that depend on words made in this same
                    // vector, and overwrites the oldest words.
                    w[step & 3] = _mm_sha256msg2_epu32(next, w3);
                }
            }
            abef = _mm_add_epi32(abef, abefStart);
            cdgh = _mm_add_epi32(cdgh, cdghStart);
            // Undoes the opening shuffles: from the bottom lane up, feba is A B E F and dchg is G
            // H C D, so the blend yields A to D and the align E to H in memory order.
            const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
            const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
        }

        // Reads the flag for each block. Both forms take and leave the state as plain words, so a
        // switch between blocks doesn't change the digest.
        void Sha1Dispatch(uint32_t* state, const uint8_t* block) noexcept
        {
            if (g_useShaInstructions)
                Sha1BlockHard(state, block);
            else
                Sha1Block(state, block);
        }

        void Sha256Block(uint32_t* state, const uint8_t* block) noexcept
        {
            if (g_useShaInstructions)
                Sha256BlockHard(state, block);
            else
                Sha2Block<Sha256Shape>(state, block);
        }
        // The single-block way into the chosen form, used by Compress and the padding. In the Avx2
        // form a count of 1 ends up in the portable rounds.
        void Sha512Block(uint64_t* state, const uint8_t* block) noexcept { g_sha512Blocks(state, block, 1); }

        // The absorbing loop the three contexts share: whole blocks straight
        // from the input when the buffer is empty, the rest through the buffer.
        // blocks(p, n) folds n whole blocks from p into the state.
        template <typename Blocks>
        void Absorb(uint8_t* buffer, uint32_t blockSize, uint64_t fill, const uint8_t* p, uint64_t length,
                    Blocks&& blocks) noexcept
        {
            // fill must be less than blockSize. With blockSize 64, fill 60 and length 200: 4 bytes
            // complete the buffer, 192 are folded straight from the input, and the last 4 go to
            // the start of the buffer.
            if (fill != 0)
            {
                const uint64_t take = length < blockSize - fill ? length : blockSize - fill;
                std::memcpy(buffer + fill, p, take);
                p += take;
                length -= take;
                // The input ran out before the block was full, so the bytes just stay buffered;
                // the caller has already counted them.
                if (fill + take < blockSize)
                    return;
                blocks(buffer, 1);
            }
            if (length >= blockSize)
            {
                // Hands over the whole run in one call, which is what lets the AVX2 form take
                // blocks in pairs.
                blocks(p, length / blockSize);
                p += length / blockSize * blockSize;
                length %= blockSize;
            }
            // The buffer is empty by now, either from the start or because it was just folded, so
            // the tail is copied to offset 0.
            if (length != 0)
                std::memcpy(buffer, p, length);
        }

        // Update and Final of the contexts with 32-bit words, 64-byte blocks and a 64-bit count
        // (SHA-1 and SHA-256).
        template <typename Context, void (*Block)(uint32_t*, const uint8_t*)>
        void UpdateSmall(Context& context, const void* data, uint64_t length) noexcept
        {
            // An empty update is dropped here, so a null data pointer with length 0 doesn't reach
            // pointer arithmetic or memcpy.
            if (length == 0)
                return;
            // The fill isn't stored separately but follows from the byte count, so it must be read
            // before the count grows.
            const uint64_t fill = context.count % Context::BlockSize;
            context.count += length;
            Absorb(context.buffer, Context::BlockSize, fill, static_cast<const uint8_t*>(data), length,
                   [&context](const uint8_t* b, uint64_t n) {
                       for (; n != 0; --n, b += Context::BlockSize)
                           Block(context.state, b);
                   });
        }

        // The padding of FIPS 180-4 written straight into a copy of the last block (one block, or
        // two when the length does not fit behind the fill), then the state's first words out
        // big-endian: no pass through Update, which a digest of one short message pays for.
        template <uint32_t BlockSize, uint32_t LengthBytes, typename Word, typename Block>
        void PadAndCompress(Word* state, const uint8_t* buffer, uint64_t fill, uint64_t countHigh, uint64_t countLow,
                            Block&& block) noexcept
        {
            uint8_t last[BlockSize];
            std::memcpy(last, buffer, fill);
            // There is room for this byte in any case: fill is a remainder modulo BlockSize and so
            // at most BlockSize - 1.
            last[fill] = 0x80;
            uint64_t zeroFrom = fill + 1;
            // With 64-byte blocks and an 8-byte length, a fill of 55 gives 56 + 8 = 64 and just
            // fits; a fill of 56 gives 65 and needs a second block. With 128-byte blocks and 16
            // length bytes the border lies between 111 and 112.
            if (zeroFrom + LengthBytes > BlockSize)
            {
                std::memset(last + zeroFrom, 0, BlockSize - zeroFrom);
                block(state, last);
                zeroFrom = 0; // the second block is padding and length alone
            }
            // Clears the gap up to the length field, which shrinks to zero bytes when the fit is
            // exact.
            std::memset(last + zeroFrom, 0, BlockSize - LengthBytes - zeroFrom);
            // The count is in bytes but the length field in bits, so it is multiplied by 8 across
            // both halves. The three bits shifted out of countLow go into the high word: a
            // countLow of 2^61 adds 1 there and leaves the low word 0.
            if (LengthBytes == 16)
                Store64(last + BlockSize - 16, (countHigh << 3) | (countLow >> 61));
            // For a three-byte message this stores 24.
            Store64(last + BlockSize - 8, countLow << 3);
            block(state, last);
        }

        template <typename Context>
        void FinalSmall(const Context& context, uint8_t* out) noexcept
        {
            // Eight words are room enough for SHA-256. Padding works on this copy, which is why
            // Final can be const and the context can still take more data.
            uint32_t state[8];
            std::memcpy(state, context.state, sizeof context.state);
            PadAndCompress<Context::BlockSize, 8>(state, context.buffer, context.count % Context::BlockSize, 0,
                                                  context.count, [](uint32_t* s, const uint8_t* b) {
                                                      // Decided at compile time from the digest size: 20
                                                      // bytes means SHA-1, and the other context using
                                                      // this template is SHA-256.
                                                      if constexpr (Context::DigestSize == 20)
                                                          Sha1Dispatch(s, b);
                                                      else
                                                          Sha256Block(s, b);
                                                  });
            // Writes DigestSize bytes in total, so out must have room for 20 or 32.
            for (uint32_t i = 0; i < Context::DigestSize / 4; ++i)
                Store32(out + 4 * i, state[i]);
        }
    }

    // Reports what the processor offers; UseSoftwareSha has no effect on the answer.
    bool ProcessorHasShaInstructions() noexcept { return g_hasShaInstructions; }

    // Passing false restores the instructions only where they were detected. SHA-384 and SHA-512
    // don't read this flag; their form is set through UseSha512Form.
    void detail::UseSoftwareSha(bool software) noexcept { g_useShaInstructions = !software && g_hasShaInstructions; }

    // Works out the startup choice afresh, so the answer stays the same after UseSha512Form has
    // selected another form.
    detail::Sha512Form detail::Sha512StartupForm() noexcept { return StartupSha512Form(); }

    bool detail::UseSha512Form(Sha512Form form) noexcept
    {
        // A refused request leaves the current form in place, so the caller has to look at the
        // result to know which one runs.
        if (form == Sha512Form::Avx2 && !g_hasAvx2)
            return false;
        g_sha512Blocks = Sha512BlocksOf(form);
        return true;
    }

    // An unknown value counts as SHA-512 here and in ComputeDigest. The two switches must stay in
    // step, since this size decides how large the output array is that Final writes into.
    uint32_t DigestSize(int32_t hash) noexcept
    {
        switch (hash)
        {
        case HashSha1: return 20;
        case HashSha256: return 32;
        case HashSha384: return 48;
        default: return 64;
        }
    }

    // ---- SHA-1

    void Sha1Context::Init() noexcept
    {
        // The buffer isn't cleared: with a count of 0 its bytes count as empty, and they get
        // overwritten before they are read.
        state[0] = 0x67452301u;
        state[1] = 0xEFCDAB89u;
        state[2] = 0x98BADCFEu;
        state[3] = 0x10325476u;
        state[4] = 0xC3D2E1F0u;
        count = 0;
    }

    // Folds the buffer in as one full block, whatever the count says, and leaves the count
    // unchanged. Update and Final don't go through here.
    void Sha1Context::Compress() noexcept { Sha1Dispatch(state, buffer); }

    void Sha1Context::Update(const void* data, uint64_t length) noexcept
    {
        UpdateSmall<Sha1Context, &Sha1Dispatch>(*this, data, length);
    }

    void Sha1Context::Final(uint8_t* out) const noexcept { FinalSmall(*this, out); }

    // ---- SHA-256

    void Sha256Context::Init() noexcept
    {
        static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        std::memcpy(state, initial, sizeof(state));
        count = 0;
    }

    void Sha256Context::Compress() noexcept { Sha256Block(state, buffer); }

    void Sha256Context::Update(const void* data, uint64_t length) noexcept
    {
        UpdateSmall<Sha256Context, &Sha256Block>(*this, data, length);
    }

    void Sha256Context::Final(uint8_t* out) const noexcept { FinalSmall(*this, out); }

    // ---- SHA-512 and SHA-384

    void Sha512Context::Init() noexcept
    {
        // The upper halves of these words are the starting words of SHA-256.
        static constexpr uint64_t initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
        std::memcpy(state, initial, sizeof(state));
        countLow = 0;
        countHigh = 0;
    }

    void Sha512Context::Init384() noexcept
    {
        // A different start from Init, so a SHA-384 digest is not simply the front of the SHA-512
        // one. The context doesn't record which start was used; the caller must ask Final for 48
        // bytes to match.
        static constexpr uint64_t initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                                0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                                0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
        std::memcpy(state, initial, sizeof(state));
        countLow = 0;
        countHigh = 0;
    }

    void Sha512Context::Compress() noexcept { Sha512Block(state, buffer); }

    void Sha512Context::Update(const void* data, uint64_t length) noexcept
    {
        if (length == 0)
            return;
        // The low half alone is enough even after it has wrapped, because 2^64 is a multiple of
        // the 128-byte block.
        const uint64_t fill = countLow % BlockSize;
        countLow += length;
        // An unsigned sum smaller than what was added has wrapped: 2^64 - 1 plus 2 leaves 1, which
        // is below 2, so the carry goes into the high half.
        if (countLow < length)
            ++countHigh;
        Absorb(buffer, BlockSize, fill, static_cast<const uint8_t*>(data), length,
               [this](const uint8_t* b, uint64_t n) { g_sha512Blocks(state, b, n); });
    }

    void Sha512Context::Final(uint8_t* out, uint32_t digestLength) const noexcept
    {
        uint64_t words[8];
        std::memcpy(words, state, sizeof words);
        PadAndCompress<BlockSize, 16>(words, buffer, countLow % BlockSize, countHigh, countLow,
                                      [](uint64_t* s, const uint8_t* b) { Sha512Block(s, b); });
        // The full 64 bytes are built first because digestLength may cut off in the middle of a
        // word.
        uint8_t whole[64];
        for (int i = 0; i < 8; ++i)
            Store64(whole + 8 * i, words[i]);
        // A digestLength above 64 is held to the 64 bytes that exist, and the rest of out stays
        // unwritten.
        std::memcpy(out, whole, digestLength > 64 ? 64 : digestLength);
    }

    core::Array<uint8_t> ComputeDigest(int32_t hash, const void* data, uint64_t length)
    {
        core::Array<uint8_t> out;
        // Final writes through a raw pointer and doesn't see the array's size, so the array must
        // have its full length first.
        out.Resize(DigestSize(hash));
        switch (hash)
        {
        case HashSha1:
        {
            Sha1Context context;
            context.Init();
            // With length 0 this does nothing, and Final then pads an empty block, which gives the
            // proper digest of the empty message.
            context.Update(data, length);
            context.Final(out.Data());
            break;
        }
        case HashSha256:
        {
            Sha256Context context;
            context.Init();
            context.Update(data, length);
            context.Final(out.Data());
            break;
        }
        case HashSha384:
        {
            Sha512Context context;
            context.Init384();
            context.Update(data, length);
            // Must equal what DigestSize returned for this hash, or the array and the bytes
            // written would differ in length.
            context.Final(out.Data(), 48);
            break;
        }
        default:
        {
            Sha512Context context;
            context.Init();
            context.Update(data, length);
            context.Final(out.Data(), 64);
            break;
        }
        }
        return out;
    }
}
