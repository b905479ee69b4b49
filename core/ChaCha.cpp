#include "core/ChaCha.h"

#include <tmmintrin.h>

namespace core
{
    namespace
    {
        template <int N>
        inline __m128i ShiftRotate(__m128i x) noexcept
        {
            return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
        }

        // The rotations by 16 and 8 move whole bytes; without SSSE3 they are
        // shifts like the others.
        struct ShiftRotations
        {
            static __m128i By16(__m128i x) noexcept { return ShiftRotate<16>(x); }
            static __m128i By8(__m128i x) noexcept { return ShiftRotate<8>(x); }
        };

        struct ShuffleRotations
        {
            // Byte i of the result takes byte mask[i] of the input, within
            // each 32-bit lane.
            [[gnu::target("ssse3")]] static __m128i By16(__m128i x) noexcept
            {
                return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
            }
            [[gnu::target("ssse3")]] static __m128i By8(__m128i x) noexcept
            {
                return _mm_shuffle_epi8(x, _mm_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
            }
        };

        // One row per register: a = words 0-3, b = 4-7, c = 8-11, d = 12-15.
        // Column rounds work on the rows as they are; diagonal rounds first
        // rotate b, c and d so that each diagonal lines up in one lane.
        template <typename Rotations>
        inline void QuarterRounds(__m128i& a, __m128i& b, __m128i& c, __m128i& d) noexcept
        {
            a = _mm_add_epi32(a, b);
            d = Rotations::By16(_mm_xor_si128(d, a));
            c = _mm_add_epi32(c, d);
            b = ShiftRotate<12>(_mm_xor_si128(b, c));
            a = _mm_add_epi32(a, b);
            d = Rotations::By8(_mm_xor_si128(d, a));
            c = _mm_add_epi32(c, d);
            b = ShiftRotate<7>(_mm_xor_si128(b, c));
        }

        inline __m128i Load(const void* p) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
        inline void Store(void* p, __m128i v) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

        template <typename Rotations>
        inline void Blocks(uint32_t* state, void* data, uint64_t length, uint64_t rounds) noexcept
        {
            uint8_t* out = static_cast<uint8_t*>(data);
            const __m128i a0 = Load(state);
            const __m128i b0 = Load(state + 4);
            const __m128i c0 = Load(state + 8);
            uint64_t counter = static_cast<uint64_t>(state[12]) | (static_cast<uint64_t>(state[13]) << 32);
            const uint32_t nonce0 = state[14];
            const uint32_t nonce1 = state[15];
            const uint64_t doubleRounds = rounds / 2;

            while (length != 0)
            {
                const __m128i d0 = _mm_set_epi32(static_cast<int>(nonce1), static_cast<int>(nonce0),
                                                 static_cast<int>(static_cast<uint32_t>(counter >> 32)),
                                                 static_cast<int>(static_cast<uint32_t>(counter)));
                __m128i a = a0, b = b0, c = c0, d = d0;
                for (uint64_t i = 0; i < doubleRounds; ++i)
                {
                    QuarterRounds<Rotations>(a, b, c, d);
                    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 3, 2, 1));
                    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
                    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(2, 1, 0, 3));
                    QuarterRounds<Rotations>(a, b, c, d);
                    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 0, 3));
                    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
                    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(0, 3, 2, 1));
                }
                // The words are little-endian in the stream, as in the registers.
                const __m128i k0 = _mm_add_epi32(a, a0);
                const __m128i k1 = _mm_add_epi32(b, b0);
                const __m128i k2 = _mm_add_epi32(c, c0);
                const __m128i k3 = _mm_add_epi32(d, d0);
                ++counter;

                if (length >= 64)
                {
                    Store(out, _mm_xor_si128(Load(out), k0));
                    Store(out + 16, _mm_xor_si128(Load(out + 16), k1));
                    Store(out + 32, _mm_xor_si128(Load(out + 32), k2));
                    Store(out + 48, _mm_xor_si128(Load(out + 48), k3));
                    out += 64;
                    length -= 64;
                }
                else
                {
                    alignas(16) uint8_t block[64];
                    Store(block, k0);
                    Store(block + 16, k1);
                    Store(block + 32, k2);
                    Store(block + 48, k3);
                    for (uint64_t i = 0; i < length; ++i)
                        out[i] ^= block[i];
                    // The unused rest of the block must not linger on the stack.
                    __builtin_memset(block, 0, sizeof block);
                    __asm__ volatile("" : : "r"(block) : "memory");
                    length = 0;
                }
            }

            state[12] = static_cast<uint32_t>(counter);
            state[13] = static_cast<uint32_t>(counter >> 32);
        }

        using BlocksFunction = void (*)(uint32_t*, void*, uint64_t, uint64_t) noexcept;

        BlocksFunction ChooseBlocks() noexcept
        {
            return detail::ProcessorHasSsse3() ? detail::ChaChaBlocksSsse3 : detail::ChaChaBlocksSse2;
        }
    }

    // flatten puts the helpers into each entry point, so the shuffles are
    // compiled inside the one function that may use SSSE3.
    [[gnu::flatten]] void detail::ChaChaBlocksSse2(uint32_t* state, void* data, uint64_t length,
                                                  uint64_t rounds) noexcept
    {
        Blocks<ShiftRotations>(state, data, length, rounds);
    }

    [[gnu::flatten, gnu::target("ssse3")]] void detail::ChaChaBlocksSsse3(uint32_t* state, void* data,
                                                                         uint64_t length, uint64_t rounds) noexcept
    {
        Blocks<ShuffleRotations>(state, data, length, rounds);
    }

    bool detail::ProcessorHasSsse3() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    }

    void ChaChaBlocks(uint32_t* state, void* data, uint64_t length, uint64_t rounds) noexcept
    {
        // Chosen on first use: the random bytes may be asked for by static
        // initialisers of other files.
        static const BlocksFunction blocks = ChooseBlocks();
        if (length != 0)
            blocks(state, data, length, rounds);
    }
}
