/*
 * Encrypts and decrypts AES blocks under 16-, 24- and 32-byte keys, and builds counter, CBC and
 * GCM modes on them. SetUp must come first: it places the key at the start of a schedule, whose
 * ExpandKey derives the round keys for both directions, and the other cipher methods hand their
 * work to a schedule. Two global switches choose between 256-bit instructions (long CBC decryption
 * only), 128-bit instructions and plain 64-bit arithmetic. These forms give the same bytes, so a
 * schedule expanded under one works under another. GCM encrypts with the counter routine and
 * authenticates with Ghash, which obeys the same hardware switch.
 */
#include "browser/crypto/AES.h"
#include "browser/crypto/CryptoBytes.h"

#include "core/ByteBuffer.h"
#include "core/ProcessorFeatures.h"

#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

// The attribute lets single functions use these instructions while the rest of the file keeps the
// build's baseline. A function marked with it must be reached only after UseHardware() has
// returned true, or the processor may fault on an unknown instruction.
#define VES_AES_TARGET __attribute__((target("aes,pclmul,sse4.1,ssse3")))
// Functions marked with this one need the stronger check, UseWide().
#define VES_WIDE_AES_TARGET __attribute__((target("vaes,avx2,aes,pclmul,sse4.1,ssse3")))

namespace browser::crypto
{
    namespace
    {
        // Reads the feature bits of CPUID leaf 1, all in ECX. The four are required together
        // because one switch guards all the 128-bit code: AES for the rounds, PCLMULQDQ for the
        // GHASH products, SSSE3 for the byte reversal and SSE4.1 for the word extraction in
        // AssistSubWord.
        bool DetectAesInstructions() noexcept
        {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (!__get_cpuid(1, &a, &b, &c, &d))
                return false;
            const bool aes = (c & (1u << 25)) != 0;
            const bool pclmul = (c & (1u << 1)) != 0;
            const bool sse41 = (c & (1u << 19)) != 0;
            const bool ssse3 = (c & (1u << 9)) != 0;
            return aes && pclmul && sse41 && ssse3;
        }

        // Checked once when the program starts, not on every block.
        const bool g_hasAesInstructions = DetectAesInstructions();
        // The current choice, kept apart from what the processor can do so that
        // detail::UseSoftwareAes can turn it off and on again. It is initialised from the constant
        // above it, so the two definitions must stay in this order.
        bool g_useHardware = g_hasAesInstructions;
        // The 256-bit form of the round instructions (two blocks each); the check of AVX2 includes
        // the system's saving of the wide registers, and readies the processor record that the
        // check of VAES after it reads.
        const bool g_hasWideAes = g_hasAesInstructions && core::ProcessorHasAvx2() && __builtin_cpu_supports("vaes");
        bool g_useWide = g_hasWideAes;

        inline bool UseHardware() noexcept { return g_useHardware; }
        // Both switches must be on, so choosing the software form also stops the wide code without
        // touching g_useWide.
        inline bool UseWide() noexcept { return g_useHardware && g_useWide; }

        // ---- Software form: the instructions' steps on bytes, eight at a time in
        // a 64-bit word, with the S-box computed (inversion in GF(2^8) and the
        // affine map) rather than looked up, so no memory access or branch
        // depends on the key or the data.

        constexpr uint64_t Lanes(uint8_t b) { return 0x0101010101010101ull * b; }

        // Multiplies each of the eight bytes by x in GF(2^8). The top bits are masked off before
        // the shift so that none enters the neighbouring byte; each one that was set then comes
        // back as 0x1b in its own byte. For example 0x57 gives 0xae, while 0x80 gives 0x00 ^ 0x1b
        // = 0x1b.
        inline uint64_t XtimeLanes(uint64_t x) noexcept
        {
            return ((x & Lanes(0x7f)) << 1) ^ (((x >> 7) & Lanes(0x01)) * 0x1b);
        }

        // Bytewise GF(2^8) product by shift and add. The loop runs eight times whatever the
        // operands are, so its time does not depend on them.
        inline uint64_t MulLanes(uint64_t a, uint64_t b) noexcept
        {
            uint64_t p = 0;
            for (int i = 0; i < 8; ++i)
            {
                // The low bit of each byte of b, times 0xff, becomes a mask of 0x00 or 0xff for
                // that byte; no product exceeds a byte, so nothing carries across lanes.
                p ^= a & ((b & Lanes(0x01)) * 0xff);
                a = XtimeLanes(a);
                b = (b >> 1) & Lanes(0x7f);
            }
            return p;
        }

        // x^254 in every byte: the inverse, with 0 going to 0.
        inline uint64_t InvertLanes(uint64_t x) noexcept
        {
            // The seven passes multiply together x^2, x^4, x^8 and so on up to x^128, and the
            // exponents add up to 254. The square is taken before the product, so x^1 is left out.
            uint64_t square = x;
            uint64_t result = Lanes(0x01);
            for (int i = 1; i < 8; ++i)
            {
                square = MulLanes(square, square);
                result = MulLanes(result, square);
            }
            return result;
        }

        // Rotates each byte left by N bits, for N from 1 to 7. The two masks remove the bits that
        // the 64-bit shifts bring in from the next byte: with N = 1, 0x81 gives 0x02 from the left
        // part and 0x01 from the right, so 0x03.
        template <int N>
        inline uint64_t RotlLanes(uint64_t x) noexcept
        {
            return ((x << N) & Lanes(uint8_t(0xff << N))) | ((x >> (8 - N)) & Lanes(uint8_t(0xff >> (8 - N))));
        }

        // The S-box: inverse first, then the affine map as an XOR of rotations. Byte 0x00 stays 0
        // through the inverse and becomes 0x63; byte 0x01 is its own inverse, its rotations XOR to
        // 0x1f, and 0x1f ^ 0x63 = 0x7c.
        inline uint64_t SubLanes(uint64_t x) noexcept
        {
            const uint64_t b = InvertLanes(x);
            return b ^ RotlLanes<1>(b) ^ RotlLanes<2>(b) ^ RotlLanes<3>(b) ^ RotlLanes<4>(b) ^ Lanes(0x63);
        }

        // Undoes SubLanes in reverse order: the inverse affine map, then the same inversion, which
        // is its own opposite. For 0x63 the rotations are 0xc6, 0x1b and 0xd8, which XOR to 0x05;
        // the constant clears that to 0, and 0 inverts to 0.
        inline uint64_t InvSubLanes(uint64_t s) noexcept
        {
            return InvertLanes(RotlLanes<1>(s) ^ RotlLanes<3>(s) ^ RotlLanes<6>(s) ^ Lanes(0x05));
        }

        // Rotations of each 32-bit column right by whole bytes.
        inline uint64_t ColumnRotr8(uint64_t x) noexcept
        {
            // A word holds two columns with the first state byte lowest, so moving right by eight
            // bits brings row r + 1 to row r. The masks keep the two columns from exchanging
            // bytes.
            return ((x >> 8) & 0x00ffffff00ffffffull) | ((x << 24) & 0xff000000ff000000ull);
        }
        inline uint64_t ColumnRotr16(uint64_t x) noexcept
        {
            return ((x >> 16) & 0x0000ffff0000ffffull) | ((x << 16) & 0xffff0000ffff0000ull);
        }

        // MixColumns on two columns at once. Row r becomes 2(a[r] ^ a[r+1]) ^ a[r+1] ^ a[r+2] ^
        // a[r+3], which is the usual 2, 3, 1, 1 with one doubling. For the column db 13 53 45, row
        // 0 is xtime(c8) = 8b, then ^ 13 ^ 53 ^ 45 = 8e.
        inline uint64_t MixLanes(uint64_t c) noexcept
        {
            const uint64_t r8 = ColumnRotr8(c);
            return XtimeLanes(c ^ r8) ^ r8 ^ ColumnRotr16(c) ^ ColumnRotr8(ColumnRotr16(c));
        }

        // Uses the fact that the inverse matrix is the forward one times a simpler matrix with 5
        // on the diagonal and 4 two rows away. Adding 4(a[r] ^ a[r+2]) to each byte supplies that
        // factor, and MixLanes does the rest.
        inline uint64_t InvMixLanes(uint64_t c) noexcept
        {
            const uint64_t t = XtimeLanes(XtimeLanes(c ^ ColumnRotr16(c)));
            return MixLanes(c ^ t);
        }

        // The 16 state bytes in memory order: columns 0 and 1 in w[0], columns 2 and 3 in w[1].
        // The column helpers depend on the little-endian layout of x86.
        struct SoftState
        {
            uint64_t w[2];
        };

        // Copying through memcpy lets p have any alignment; the same holds for StoreState and for
        // the key in XorKey.
        inline SoftState LoadState(const uint8_t* p) noexcept
        {
            SoftState s;
            std::memcpy(s.w, p, 16);
            return s;
        }
        inline void StoreState(uint8_t* p, const SoftState& s) noexcept { std::memcpy(p, s.w, 16); }

        inline void XorKey(SoftState& s, const uint8_t* key) noexcept
        {
            uint64_t k[2];
            std::memcpy(k, key, 16);
            s.w[0] ^= k[0];
            s.w[1] ^= k[1];
        }

        // Byte r + 4c of the state is row r of column c.
        inline void ShiftRows(SoftState& s) noexcept
        {
            // Works from a copy because a row rotates among its own bytes, and writing in place
            // would overwrite bytes still to be read. As an example, byte 1 (row 1, column 0) is
            // taken from byte 5 (row 1, column 1).
            uint8_t in[16], out[16];
            StoreState(in, s);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    out[r + 4 * c] = in[r + 4 * ((c + r) & 3)];
            s = LoadState(out);
        }
        inline void InvShiftRows(SoftState& s) noexcept
        {
            // The same index pair as ShiftRows with source and target exchanged, so byte 1 goes
            // back to byte 5.
            uint8_t in[16], out[16];
            StoreState(in, s);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    out[r + 4 * ((c + r) & 3)] = in[r + 4 * c];
            s = LoadState(out);
        }

        // One round in the order of the AESENC instruction. Shifting rows before substituting
        // gives the same result as the standard's order, since the S-box treats each byte by
        // itself. The last round leaves out the column mix, as AESENCLAST does.
        void SoftEncryptRound(SoftState& s, const uint8_t* key, bool last) noexcept
        {
            ShiftRows(s);
            s.w[0] = SubLanes(s.w[0]);
            s.w[1] = SubLanes(s.w[1]);
            if (!last)
            {
                s.w[0] = MixLanes(s.w[0]);
                s.w[1] = MixLanes(s.w[1]);
            }
            XorKey(s, key);
        }

        // Follows AESDEC, which mixes the columns before the key is added. That order is right
        // only if the middle round keys have themselves been through InvMixColumns, so callers
        // pass decryptionKeys here; the last round has no mix and takes a plain round key.
        void SoftDecryptRound(SoftState& s, const uint8_t* key, bool last) noexcept
        {
            InvShiftRows(s);
            s.w[0] = InvSubLanes(s.w[0]);
            s.w[1] = InvSubLanes(s.w[1]);
            if (!last)
            {
                s.w[0] = InvMixLanes(s.w[0]);
                s.w[1] = InvMixLanes(s.w[1]);
            }
            XorKey(s, key);
        }

        // The word is widened to 64 bits, so the four upper lanes are substituted as well and then
        // dropped by the cast.
        uint32_t SoftSubWord(uint32_t w) noexcept { return uint32_t(SubLanes(w)); }

        void SoftInvMixColumns(const uint8_t* in, uint8_t* out) noexcept
        {
            SoftState s = LoadState(in);
            s.w[0] = InvMixLanes(s.w[0]);
            s.w[1] = InvMixLanes(s.w[1]);
            StoreState(out, s);
        }

        // ---- Processor form.

        // SubWord of w, and with rotate RotWord(SubWord(w)) XOR rcon, from the
        // key-generation assist with w in the second word. The round constant
        // must be an immediate, hence the switch.
        VES_AES_TARGET uint32_t AssistSubWord(uint32_t w, bool rotate, uint8_t rcon) noexcept
        {
            // With w in element 1, the instruction leaves SubWord(w) in element 0 and the rotated
            // form, XORed with the constant, in element 1. The constant does not touch element 0,
            // which is why a call without rotation can pass 0 and fall to the default case.
            const __m128i v = _mm_set_epi32(0, 0, int(w), 0);
            __m128i r;
            switch (rcon)
            {
            case 0x01: r = _mm_aeskeygenassist_si128(v, 0x01); break;
            case 0x02: r = _mm_aeskeygenassist_si128(v, 0x02); break;
            case 0x04: r = _mm_aeskeygenassist_si128(v, 0x04); break;
            case 0x08: r = _mm_aeskeygenassist_si128(v, 0x08); break;
            case 0x10: r = _mm_aeskeygenassist_si128(v, 0x10); break;
            case 0x20: r = _mm_aeskeygenassist_si128(v, 0x20); break;
            case 0x40: r = _mm_aeskeygenassist_si128(v, 0x40); break;
            case 0x80: r = _mm_aeskeygenassist_si128(v, 0x80); break;
            case 0x1b: r = _mm_aeskeygenassist_si128(v, 0x1b); break;
            case 0x36: r = _mm_aeskeygenassist_si128(v, 0x36); break;
            default: r = _mm_aeskeygenassist_si128(v, 0x00); break;
            }
            return rotate ? uint32_t(_mm_extract_epi32(r, 1)) : uint32_t(_mm_cvtsi128_si32(r));
        }

        // AESIMC applies InvMixColumns to one round key. The unaligned load and store let in and
        // out have any alignment, and they may be the same block.
        VES_AES_TARGET void HardInvMixColumns(const uint8_t* in, uint8_t* out) noexcept
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_aesimc_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
        }

        // Encrypts one block in place. The block may have any alignment, but the round keys are
        // read with aligned loads and must sit on 16-byte boundaries. Key 0 is XORed in before the
        // rounds, so Nr rounds use Nr + 1 keys.
        template <int Nr>
        VES_AES_TARGET void HardEncrypt(const uint8_t (*rk)[16], uint8_t* block) noexcept
        {
            __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(rk[0])));
            for (int i = 1; i < Nr; ++i)
                s = _mm_aesenc_si128(s, _mm_load_si128(reinterpret_cast<const __m128i*>(rk[i])));
            s = _mm_aesenclast_si128(s, _mm_load_si128(reinterpret_cast<const __m128i*>(rk[Nr])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
        }

        // Decrypts one block in place with the keys in reverse. The outer two come straight from
        // rk, and the middle ones from dk, where dk[i] is the transformed rk[Nr - 1 - i]; with Nr
        // = 10, dk[0] comes from rk[9] and dk[8] from rk[1].
        template <int Nr>
        VES_AES_TARGET void HardDecrypt(const uint8_t (*rk)[16], const uint8_t (*dk)[16], uint8_t* block) noexcept
        {
            __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(rk[Nr])));
            for (int i = 0; i < Nr - 1; ++i)
                s = _mm_aesdec_si128(s, _mm_load_si128(reinterpret_cast<const __m128i*>(dk[i])));
            s = _mm_aesdeclast_si128(s, _mm_load_si128(reinterpret_cast<const __m128i*>(rk[0])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block), s);
        }

        // Block after block with the Nr + 1 round keys k loaded once: the same instructions per
        // block as HardEncrypt, without reloading fifteen keys for each.
        template <int Nr>
        VES_AES_TARGET void HardBlocks(const __m128i* k, const uint8_t* in, uint8_t* out, uint64_t count) noexcept
        {
            // Eight blocks a step: the rounds of one block wait on each other, those of
            // different blocks do not, so eight keep the AES unit busy.
            uint64_t b = 0;
            // With count = 19 this loop takes two steps and stops at b = 16, leaving three blocks
            // to the loop after it. All eight inputs of a step are loaded before any output is
            // stored, so out may equal in.
            for (; b + 8 <= count; b += 8)
            {
                __m128i s[8];
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                    s[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (b + j))), k[0]);
#pragma GCC unroll 14
                for (int i = 1; i < Nr; ++i)
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        s[j] = _mm_aesenc_si128(s[j], k[i]);
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (b + j)), _mm_aesenclast_si128(s[j], k[Nr]));
            }
            for (; b < count; ++b)
            {
                __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b)), k[0]);
                for (int i = 1; i < Nr; ++i)
                    s = _mm_aesenc_si128(s, k[i]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), _mm_aesenclast_si128(s, k[Nr]));
            }
        }

        // Loads the round keys into a local array, from aligned memory, and passes them to
        // HardBlocks. A count of 0 writes nothing.
        template <int Nr>
        VES_AES_TARGET void HardEncryptBlocks(const uint8_t (*rk)[16], const uint8_t* in, uint8_t* out,
                                              uint64_t count) noexcept
        {
            __m128i k[Nr + 1];
            for (int i = 0; i <= Nr; ++i)
                k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[i]));
            HardBlocks<Nr>(k, in, out, count);
        }

        // Encrypts in place, one block at a time, since each block needs the ciphertext of the one
        // before. The caller's iv is not updated: to continue a message in a second call, the last
        // ciphertext block of data has to be passed as the next iv.
        template <int Nr>
        VES_AES_TARGET void HardCbcEncryptBlocks(const uint8_t (*rk)[16], const uint8_t* iv, uint8_t* data,
                                                 uint64_t count) noexcept
        {
            __m128i k[Nr + 1];
            for (int i = 0; i <= Nr; ++i)
                k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[i]));
            __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
            for (uint64_t b = 0; b < count; ++b)
            {
                __m128i* p = reinterpret_cast<__m128i*>(data + 16 * b);
                // The plaintext is joined with the chain before the rounds; k[0] is merely the
                // usual first key addition and could be XORed in either order.
                __m128i s = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p), chain), k[0]);
                for (int i = 1; i < Nr; ++i)
                    s = _mm_aesenc_si128(s, k[i]);
                // The chain stays in a register as well as being stored, so the next block need
                // not reload it.
                chain = _mm_aesenclast_si128(s, k[Nr]);
                _mm_storeu_si128(p, chain);
            }
        }

        // The counter blocks are made in registers and each key stream block is XORed as it
        // leaves the rounds: no pass over a stored key stream.
        template <int Nr>
        VES_AES_TARGET void HardCounterXorBlocks(const uint8_t (*rk)[16], const uint8_t* counter, const uint8_t* in,
                                                 uint8_t* out, uint64_t count) noexcept
        {
            __m128i k[Nr + 1];
            for (int i = 0; i <= Nr; ++i)
                k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[i]));
            // The first eight bytes of the counter are copied in memory order, because they are
            // never added to. The last eight are read as a big-endian number instead, so that
            // block b can use low + b; a carry out of those 64 bits is dropped and does not reach
            // the prefix.
            int64_t high;
            std::memcpy(&high, counter, 8);
            const uint64_t low = LoadBig64(counter + 8);
            uint64_t b = 0;
            for (; b + 8 <= count; b += 8)
            {
                __m128i s[8];
#pragma GCC unroll 8
                // _mm_set_epi64x takes its upper half first, so the prefix lands in the first
                // eight bytes of the block and the byte-swapped sum in the last eight, again
                // big-endian.
                for (int j = 0; j < 8; ++j)
                    s[j] = _mm_xor_si128(_mm_set_epi64x(int64_t(__builtin_bswap64(low + b + uint64_t(j))), high), k[0]);
#pragma GCC unroll 14
                for (int i = 1; i < Nr; ++i)
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        s[j] = _mm_aesenc_si128(s[j], k[i]);
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                {
                    // The text is read just before its own output is written and the counters do
                    // not depend on it, so out may be in.
                    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (b + uint64_t(j))));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (b + uint64_t(j))),
                                     _mm_xor_si128(_mm_aesenclast_si128(s[j], k[Nr]), text));
                }
            }
            for (; b < count; ++b)
            {
                __m128i s = _mm_xor_si128(_mm_set_epi64x(int64_t(__builtin_bswap64(low + b)), high), k[0]);
                for (int i = 1; i < Nr; ++i)
                    s = _mm_aesenc_si128(s, k[i]);
                const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), _mm_xor_si128(_mm_aesenclast_si128(s, k[Nr]), text));
            }
        }

        // CBC decryption, eight blocks a step: unlike encryption no block waits for another, as
        // each joins the ciphertext before it. The eight ciphertexts are read before any result is
        // written, so out may be in.
        template <int Nr>
        VES_AES_TARGET void HardCbcDecryptBlocks(const uint8_t (*rk)[16], const uint8_t (*dk)[16], const uint8_t* iv,
                                                 const uint8_t* in, uint8_t* out, uint64_t count) noexcept
        {
            // The keys are laid out in order of use: rk[Nr], the transformed middle keys, then
            // rk[0]. The loops below can then run from 1 to Nr - 1 just as in encryption.
            __m128i k[Nr + 1];
            k[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[Nr]));
            for (int i = 0; i < Nr - 1; ++i)
                k[i + 1] = _mm_load_si128(reinterpret_cast<const __m128i*>(dk[i]));
            k[Nr] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[0]));
            __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
            uint64_t b = 0;
            for (; b + 8 <= count; b += 8)
            {
                __m128i c[8], s[8];
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                {
                    c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (b + uint64_t(j))));
                    s[j] = _mm_xor_si128(c[j], k[0]);
                }
#pragma GCC unroll 14
                for (int i = 1; i < Nr; ++i)
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        s[j] = _mm_aesdec_si128(s[j], k[i]);
                // Block 0 of a step joins the last ciphertext of the step before, or the iv in the
                // first step; the other seven find theirs in c.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b),
                                 _mm_xor_si128(_mm_aesdeclast_si128(s[0], k[Nr]), chain));
#pragma GCC unroll 7
                for (int j = 1; j < 8; ++j)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (b + uint64_t(j))),
                                     _mm_xor_si128(_mm_aesdeclast_si128(s[j], k[Nr]), c[j - 1]));
                // Taken from the register, not from in, whose bytes have already been overwritten
                // when out is in.
                chain = c[7];
            }
            for (; b < count; ++b)
            {
                // c keeps the ciphertext until after the store, for the same reason as in the
                // larger steps, and then becomes the chain.
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
                __m128i s = _mm_xor_si128(c, k[0]);
                for (int i = 1; i < Nr; ++i)
                    s = _mm_aesdec_si128(s, k[i]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), _mm_xor_si128(_mm_aesdeclast_si128(s, k[Nr]), chain));
                chain = c;
            }
        }

        // CBC decryption sixteen blocks a step, two to a register, for as many whole steps as count
        // holds; returns the blocks done and leaves the last ciphertext block read in chain. Each
        // block's partner in the XOR is the ciphertext before it, taken from the registers read in
        // this step (or chain), so out may be in.
        template <int Nr>
        VES_WIDE_AES_TARGET uint64_t WideCbcDecryptBlocks(const uint8_t (*rk)[16], const uint8_t (*dk)[16],
                                                          uint8_t* chain, const uint8_t* in, uint8_t* out,
                                                          uint64_t count) noexcept
        {
            // Each round key is copied into both 128-bit halves, since the wide instructions run
            // two independent blocks side by side and each needs the full key.
            __m256i k[Nr + 1];
            k[0] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rk[Nr])));
            for (int i = 0; i < Nr - 1; ++i)
                k[i + 1] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(dk[i])));
            k[Nr] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rk[0])));
            __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
            uint64_t b = 0;
            // Only whole groups of sixteen are taken: for count = 37 the loop runs twice, 32 is
            // returned and five blocks are left to the caller. Below sixteen nothing is decrypted
            // and chain is written back unchanged.
            for (; b + 16 <= count; b += 16)
            {
                __m256i c[8], s[8];
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                {
                    c[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * (b + 2 * uint64_t(j))));
                    s[j] = _mm256_xor_si256(c[j], k[0]);
                }
#pragma GCC unroll 14
                for (int i = 1; i < Nr; ++i)
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j)
                        s[j] = _mm256_aesdec_epi128(s[j], k[i]);
                // The blocks before each pair: the step's chain and its first block, then the high
                // half of one pair and the low half of the next.
                const __m256i before0 = _mm256_inserti128_si256(_mm256_castsi128_si256(last), _mm256_castsi256_si128(c[0]), 1);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * b),
                                    _mm256_xor_si256(_mm256_aesdeclast_epi128(s[0], k[Nr]), before0));
#pragma GCC unroll 7
                for (int j = 1; j < 8; ++j)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * (b + 2 * uint64_t(j))),
                                        _mm256_xor_si256(_mm256_aesdeclast_epi128(s[j], k[Nr]),
                                                         _mm256_permute2x128_si256(c[j - 1], c[j], 0x21)));
                // The upper half of the last register is the step's sixteenth ciphertext block,
                // which the next step, or the caller through chain, needs for its first XOR.
                last = _mm256_extracti128_si256(c[7], 1);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), last);
            // Clears the upper register halves so that the 128-bit code run afterwards does not
            // pay a penalty for mixing the two register widths.
            _mm256_zeroupper();
            return b;
        }

        // GF(2^128) product of GHASH on the byte-reversed form: four carry-less
        // products (HardProduct, whose 256-bit results may be summed before
        // reducing, as reduction is linear), the 256-bit result shifted left one
        // bit for the reflected bit order, then reduced modulo
        // x^128 + x^7 + x^2 + x + 1 (HardReduce).
        VES_AES_TARGET inline void HardProduct(__m128i a, __m128i b, __m128i& lo, __m128i& hi) noexcept
        {
            // Schoolbook multiplication on 64-bit halves: low by low, high by high, and the two
            // cross products. The cross sum straddles the middle of the result, so its lower half
            // is added to the top of lo and its upper half to the bottom of hi.
            lo = _mm_clmulepi64_si128(a, b, 0x00);
            const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
            hi = _mm_clmulepi64_si128(a, b, 0x11);
            lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
            hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
        }

        VES_AES_TARGET inline __m128i HardReduce(__m128i lo, __m128i hi) noexcept
        {
            // Shift the 256-bit hi:lo left by one.
            __m128i loCarry = _mm_srli_epi32(lo, 31);
            // SSE has no 128-bit shift by bits, so each 32-bit word is shifted alone and its lost
            // top bit is kept aside in loCarry or hiCarry. The top bit of hi can be dropped: a
            // product of two 128-bit polynomials has degree 254 at most, so that bit is 0.
            __m128i hiCarry = _mm_srli_epi32(hi, 31);
            lo = _mm_slli_epi32(lo, 1);
            hi = _mm_slli_epi32(hi, 1);
            // The top bit of lo has to move into the bottom of hi. It must be picked out here,
            // before loCarry is moved up one word below and loses it.
            const __m128i across = _mm_srli_si128(loCarry, 12);
            hiCarry = _mm_slli_si128(hiCarry, 4);
            loCarry = _mm_slli_si128(loCarry, 4);
            lo = _mm_or_si128(lo, loCarry);
            hi = _mm_or_si128(hi, hiCarry);
            hi = _mm_or_si128(hi, across);

            // Reduce.
            __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)),
                                      _mm_slli_epi32(lo, 25));
            // The left shifts by 31, 30 and 25 give the bits that right shifts by 1, 2 and 7 push
            // out of a word. Those passing into the next lower word are kept in spill; those
            // leaving the lowest word are folded into the top word of lo first, since the right
            // shifts below must see them.
            const __m128i spill = _mm_srli_si128(t, 4);
            t = _mm_slli_si128(t, 12);
            lo = _mm_xor_si128(lo, t);
            __m128i u = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)),
                                      _mm_srli_epi32(lo, 7));
            u = _mm_xor_si128(u, spill);
            lo = _mm_xor_si128(lo, u);
            return _mm_xor_si128(hi, lo);
        }

        // One complete multiplication. HardGhashBlocks uses it for the powers of H and for blocks
        // taken singly, while its four-block step calls the two halves separately to share one
        // reduction.
        VES_AES_TARGET __m128i HardGfMul(__m128i a, __m128i b) noexcept
        {
            __m128i lo, hi;
            HardProduct(a, b, lo, hi);
            return HardReduce(lo, hi);
        }

        // Adds whole blocks, then an optional zero-padded tail, into the running value y. y and h
        // hold the low word first, which matches the byte-reversed form of a block, so only the
        // data passes through the shuffle.
        VES_AES_TARGET void HardGhashBlocks(uint64_t* y, const uint64_t* h, const uint8_t* data, uint64_t blocks,
                                            const uint8_t* tail, bool hasTail) noexcept
        {
            const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            __m128i hv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
            __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
            uint64_t i = 0;
            // Making the three powers costs three multiplications of its own, so short inputs skip
            // this path. With blocks = 10 the loop takes two steps of four, and the last two
            // blocks go through the single loop.
            if (blocks >= 8)
            {
                // Four blocks a step: Y' = (Y + X1) H^4 + X2 H^3 + X3 H^2 + X4 H, the same sum as four
                // steps of Y = (Y + X) H, with one reduction instead of four in a row.
                const __m128i h2 = HardGfMul(hv, hv);
                const __m128i h3 = HardGfMul(h2, hv);
                const __m128i h4 = HardGfMul(h3, hv);
                for (; i + 4 <= blocks; i += 4)
                {
                    const __m128i* p = reinterpret_cast<const __m128i*>(data + 16 * i);
                    __m128i lo, hi, l, u;
                    // The running value joins only the first block of the four, which gets the
                    // highest power because it would have been multiplied by H four times.
                    HardProduct(_mm_xor_si128(yv, _mm_shuffle_epi8(_mm_loadu_si128(p), reverse)), h4, lo, hi);
                    HardProduct(_mm_shuffle_epi8(_mm_loadu_si128(p + 1), reverse), h3, l, u);
                    lo = _mm_xor_si128(lo, l);
                    hi = _mm_xor_si128(hi, u);
                    HardProduct(_mm_shuffle_epi8(_mm_loadu_si128(p + 2), reverse), h2, l, u);
                    lo = _mm_xor_si128(lo, l);
                    hi = _mm_xor_si128(hi, u);
                    HardProduct(_mm_shuffle_epi8(_mm_loadu_si128(p + 3), reverse), hv, l, u);
                    lo = _mm_xor_si128(lo, l);
                    hi = _mm_xor_si128(hi, u);
                    yv = HardReduce(lo, hi);
                }
            }
            for (; i < blocks; ++i)
            {
                const __m128i x =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), reverse);
                yv = HardGfMul(_mm_xor_si128(yv, x), hv);
            }
            if (hasTail)
            {
                const __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)), reverse);
                yv = HardGfMul(_mm_xor_si128(yv, x), hv);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y), yv);
        }

        // GF(2^128) product by the standard's bit-serial steps, with masks in
        // place of branches. Words as in Ghash: [1] high, [0] low.
        void SoftGfMul(uint64_t* y, const uint64_t* h) noexcept
        {
            uint64_t zHi = 0, zLo = 0;
            uint64_t vHi = h[1], vLo = h[0];
            const uint64_t xHi = y[1], xLo = y[0];
            for (int i = 0; i < 128; ++i)
            {
                // Bits of y are taken from the most significant downwards, first from the high
                // word and from i = 64 on from the low one. The choice rests on the loop index
                // alone, not on secret bits.
                const uint64_t bit = i < 64 ? (xHi >> (63 - i)) & 1 : (xLo >> (127 - i)) & 1;
                const uint64_t mask = 0 - bit;
                zHi ^= vHi & mask;
                zLo ^= vLo & mask;
                // Each pass multiplies v by x, which in this bit order is a shift right. A bit
                // that falls off the end returns as 0xE1 in the top byte, so it has to be captured
                // before vLo is shifted; likewise vLo needs the old vHi.
                const uint64_t carry = 0 - (vLo & 1);
                vLo = (vLo >> 1) | (vHi << 63);
                vHi = (vHi >> 1) ^ (0xE100000000000000ull & carry);
            }
            y[1] = zHi;
            y[0] = zLo;
        }


    }

    // Reports the processor's ability, not the current choice; it stays true while the software
    // form is forced.
    bool ProcessorHasAesInstructions() noexcept { return g_hasAesInstructions; }

    // Can turn the instructions off, and back on only where the processor has them. No schedule
    // needs rebuilding after a change, because both forms fill the same round keys.
    void detail::UseSoftwareAes(bool software) noexcept { g_useHardware = !software && g_hasAesInstructions; }
    void detail::UseNarrowAes(bool narrow) noexcept { g_useWide = !narrow && g_hasWideAes; }
    bool detail::HasWideAes() noexcept { return g_hasWideAes; }

    // ---- Key schedules

    template <int Nr>
    void AesSchedule<Nr>::ExpandKey() noexcept
    {
        // The key must already lie in the first 4 * nk bytes of roundKeys. For 10, 12 and 14
        // rounds nk is 4, 6 and 8 words, and the schedule grows to 44, 52 and 60 words, four for
        // each of the Nr + 1 round keys.
        constexpr int nk = Nr - 6;
        constexpr int words = 4 * (Nr + 1);
        uint32_t w[words];
        std::memcpy(w, roundKeys, 4 * nk);
        const bool hard = UseHardware();
        uint8_t rcon = 1;
        for (int i = nk; i < words; ++i)
        {
            uint32_t t = w[i - 1];
            // Every nk-th word is substituted, rotated and given the round constant. On a
            // little-endian word the rotation is by eight bits to the right, and the constant
            // falls on the first byte. A 32-byte key has one more substitution halfway, at i = 12,
            // 20 and so on, without rotation or constant.
            if (i % nk == 0)
            {
                if (hard)
                    t = AssistSubWord(t, true, rcon);
                else
                    t = ((SoftSubWord(t) >> 8) | (SoftSubWord(t) << 24)) ^ rcon;
                // Doubles the constant in GF(2^8): after 0x80 the shift leaves 0, the carried bit
                // adds 0x1b, and the next value is 0x36. Only the ten rounds of a 16-byte key get
                // that far.
                rcon = uint8_t((rcon << 1) ^ ((rcon >> 7) * 0x1b));
            }
            else if (nk == 8 && i % 8 == 4)
                t = hard ? AssistSubWord(t, false, 0) : SoftSubWord(t);
            w[i] = w[i - nk] ^ t;
        }
        std::memcpy(roundKeys, w, sizeof(w));
        // Prepares the middle keys in decryption order, so that decryptionKeys[0] comes from
        // roundKeys[Nr - 1]. The first and last round keys are not transformed, because no column
        // mix stands beside them; the decryption code reads them from roundKeys.
        for (int i = 1; i < Nr; ++i)
        {
            if (hard)
                HardInvMixColumns(roundKeys[Nr - i], decryptionKeys[i - 1]);
            else
                SoftInvMixColumns(roundKeys[Nr - i], decryptionKeys[i - 1]);
        }
        // w is a second copy of the whole schedule on the stack.
        Wipe(w, sizeof(w));
    }

    // Encrypts one block in place. The software form passes through the member working, so two
    // threads must not use one schedule at the same time.
    template <int Nr>
    void AesSchedule<Nr>::EncryptBlock(uint8_t* block) noexcept
    {
        // The instructions keep the block in a register: no copy through the working block,
        // whose store and reload would lengthen every block's chain.
        if (UseHardware())
        {
            HardEncrypt<Nr>(roundKeys, block);
            return;
        }
        std::memcpy(working, block, 16);
        {
            SoftState s = LoadState(working);
            XorKey(s, roundKeys[0]);
            for (int i = 1; i < Nr; ++i)
                SoftEncryptRound(s, roundKeys[i], false);
            SoftEncryptRound(s, roundKeys[Nr], true);
            StoreState(working, s);
        }
        std::memcpy(block, working, 16);
    }

    // Mirrors EncryptBlock with the keys in the order of HardDecrypt: roundKeys[Nr], the prepared
    // middle keys, then roundKeys[0]. ExpandKey must therefore have filled both arrays.
    template <int Nr>
    void AesSchedule<Nr>::DecryptBlock(uint8_t* block) noexcept
    {
        if (UseHardware())
        {
            HardDecrypt<Nr>(roundKeys, decryptionKeys, block);
            return;
        }
        std::memcpy(working, block, 16);
        {
            SoftState s = LoadState(working);
            XorKey(s, roundKeys[Nr]);
            for (int i = 0; i < Nr - 1; ++i)
                SoftDecryptRound(s, decryptionKeys[i], false);
            SoftDecryptRound(s, roundKeys[0], true);
            StoreState(working, s);
        }
        std::memcpy(block, working, 16);
    }

    // Encrypts independent blocks with no chaining between them. out may be the same buffer as in:
    // the software loop uses memmove, which allows the overlap, and then encrypts the copy.
    template <int Nr>
    void AesSchedule<Nr>::EncryptBlocks(const uint8_t* in, uint8_t* out, uint64_t count) noexcept
    {
        if (UseHardware())
        {
            HardEncryptBlocks<Nr>(roundKeys, in, out, count);
            return;
        }
        for (uint64_t b = 0; b < count; ++b)
        {
            std::memmove(out + 16 * b, in + 16 * b, 16);
            EncryptBlock(out + 16 * b);
        }
    }

    // XORs in with the encryption of counter, counter + 1 and so on, adding only within the last
    // eight bytes. The caller's counter is left as it was, so a caller that continues a stream has
    // to advance it by count.
    template <int Nr>
    void AesSchedule<Nr>::CounterXorBlocks(const uint8_t* counter, const uint8_t* in, uint8_t* out,
                                           uint64_t count) noexcept
    {
        if (UseHardware())
        {
            HardCounterXorBlocks<Nr>(roundKeys, counter, in, out, count);
            return;
        }
        alignas(16) uint8_t block[16];
        const uint64_t low = LoadBig64(counter + 8);
        for (uint64_t b = 0; b < count; ++b)
        {
            // Both halves are rebuilt for each block, because EncryptBlock has replaced the
            // previous counter with key stream.
            std::memcpy(block, counter, 8);
            StoreBig64(block + 8, low + b);
            EncryptBlock(block);
            Xor16(out + 16 * b, in + 16 * b, block);
        }
        Wipe(block, sizeof(block));
    }

    template <int Nr>
    void AesSchedule<Nr>::CbcEncryptBlocks(const uint8_t* iv, uint8_t* data, uint64_t count) noexcept
    {
        if (UseHardware())
        {
            HardCbcEncryptBlocks<Nr>(roundKeys, iv, data, count);
            return;
        }
        // previous points into data at the ciphertext just written, so nothing needs copying; it
        // also means that block must not change before the next one has used it.
        const uint8_t* previous = iv;
        for (uint64_t b = 0; b < count; ++b)
        {
            uint8_t* block = data + 16 * b;
            Xor16(block, block, previous);
            EncryptBlock(block);
            previous = block;
        }
    }

    // Picks the widest form that pays: sixteen blocks at a time if the processor allows and there
    // are that many, else eight, else one in software. In all of them the iv is only read, and out
    // may be in.
    template <int Nr>
    void AesSchedule<Nr>::CbcDecryptBlocks(const uint8_t* iv, const uint8_t* in, uint8_t* out, uint64_t count) noexcept
    {
        if (UseWide() && count >= 16)
        {
            uint8_t chain[16];
            std::memcpy(chain, iv, 16);
            // The wide routine advances chain to the last ciphertext it read, so the narrow one
            // continues without a break. For 37 blocks, done is 32 and the second call gets 5; for
            // 32 it gets none and does nothing.
            const uint64_t done = WideCbcDecryptBlocks<Nr>(roundKeys, decryptionKeys, chain, in, out, count);
            HardCbcDecryptBlocks<Nr>(roundKeys, decryptionKeys, chain, in + 16 * done, out + 16 * done, count - done);
            return;
        }
        if (UseHardware())
        {
            HardCbcDecryptBlocks<Nr>(roundKeys, decryptionKeys, iv, in, out, count);
            return;
        }
        uint8_t previous[16], current[16];
        std::memcpy(previous, iv, 16);
        for (uint64_t b = 0; b < count; ++b)
        {
            // The ciphertext is saved before out is written, because the next block needs it and
            // out may be the same memory.
            std::memcpy(current, in + 16 * b, 16);
            std::memcpy(out + 16 * b, current, 16);
            DecryptBlock(out + 16 * b);
            Xor16(out + 16 * b, out + 16 * b, previous);
            std::memcpy(previous, current, 16);
        }
    }

    // ---- GCM steps

    template <int Nr>
    void AesSchedule<Nr>::GcmStart(const uint8_t* iv, uint64_t ivLength, uint8_t* h, uint8_t* j0) noexcept
    {
        // The hash subkey h is the encryption of a block of zeros, so it depends on the key alone.
        std::memset(working, 0, 16);
        EncryptBlock(working);
        std::memcpy(h, working, 16);
        // A 12-byte IV is used directly, followed by a 32-bit counter of 1. Any other length is
        // hashed: the IV, which Update pads with zeros to a whole block, then a block with eight
        // zero bytes and the IV's length in bits.
        if (ivLength == 12)
        {
            std::memcpy(j0, iv, 12);
            j0[12] = 0;
            j0[13] = 0;
            j0[14] = 0;
            j0[15] = 1;
            return;
        }
        Ghash g;
        g.Start(h);
        g.Update(iv, ivLength);
        uint8_t lengths[16] = {};
        StoreBig64(lengths + 8, ivLength * 8);
        g.Update(lengths, 16);
        g.Finish(j0);
        Wipe(&g, sizeof(g));
    }

    template <int Nr>
    void AesSchedule<Nr>::GcmCounterXor(const uint8_t* counter, uint8_t* data, uint64_t length) noexcept
    {
        // The last four bytes count modulo 2^32: each run of whole blocks ends where they wrap,
        // so that the eight-byte sum of the block routine never carries into the prefix.
        alignas(16) uint8_t block[16];
        // Works on a copy, so the caller's counter stays as given. A call starts on a block
        // boundary of the key stream, so a message should not be split after a partial block.
        std::memcpy(block, counter, 16);
        uint32_t count = (uint32_t(counter[12]) << 24) | (uint32_t(counter[13]) << 16) |
                         (uint32_t(counter[14]) << 8) | uint32_t(counter[15]);
        uint64_t whole = length / 16;
        while (whole != 0)
        {
            // The number of blocks until the 32-bit counter wraps, in 64-bit arithmetic because it
            // is 2^32 when count is 0. With count = 0xfffffffe and five blocks, the first run
            // takes two, the counter goes to 0, and the second run takes three.
            const uint64_t room = (uint64_t(1) << 32) - count;
            const uint64_t run = whole < room ? whole : room;
            CounterXorBlocks(block, data, data, run);
            data += 16 * run;
            length -= 16 * run;
            whole -= run;
            count = uint32_t(count + run);
            block[12] = uint8_t(count >> 24);
            block[13] = uint8_t(count >> 16);
            block[14] = uint8_t(count >> 8);
            block[15] = uint8_t(count);
        }
        // The last 1 to 15 bytes go through a zero-padded copy, and only length of them are copied
        // back, so nothing beyond the end of data is read or written. block already holds the
        // counter that follows the whole blocks.
        if (length != 0)
        {
            alignas(16) uint8_t tail[16] = {};
            std::memcpy(tail, data, length);
            CounterXorBlocks(block, tail, tail, 1);
            std::memcpy(data, tail, length);
            Wipe(tail, sizeof(tail));
        }
    }

    template <int Nr>
    void AesSchedule<Nr>::GcmTag(const uint8_t* h, const uint8_t* j0, const uint8_t* aad, uint64_t aadLength,
                                 const uint8_t* ciphertext, uint64_t length, uint8_t* tag) noexcept
    {
        // Hashes the additional data, the ciphertext and their two lengths in bits. Each of the
        // first two goes in with a single Update, which pads it separately to a whole block. For
        // 20 bytes of additional data and 64 of ciphertext the length block holds 160 and 512.
        Ghash g;
        g.Start(h);
        g.Update(aad, aadLength);
        g.Update(ciphertext, length);
        uint8_t lengths[16];
        StoreBig64(lengths, aadLength * 8);
        StoreBig64(lengths + 8, length * 8);
        g.Update(lengths, 16);
        g.Finish(tag);
        // The hash is masked with the encryption of j0, the one counter value that the data does
        // not use. The full 16 bytes are written to tag; shortening is left to the caller.
        std::memcpy(working, j0, 16);
        EncryptBlock(working);
        for (int i = 0; i < 16; ++i)
            tag[i] ^= working[i];
        Wipe(&g, sizeof(g));
    }

    // The member bodies are in this source file, so they are instantiated here for use from other
    // files. The three round counts belong to keys of 16, 24 and 32 bytes.
    template struct AesSchedule<10>;
    template struct AesSchedule<12>;
    template struct AesSchedule<14>;

    // ---- The cipher

    void AesCipher::SetUp(const uint8_t* key, uint64_t length) noexcept
    {
        // The key is copied to the start of roundKeys, where ExpandKey expects it. Lengths other
        // than 16 and 24 take the last branch, which reads 32 bytes, so the caller may pass only
        // 16, 24 or 32.
        keyLength = length;
        if (length == 16)
        {
            std::memcpy(aes128.roundKeys, key, 16);
            aes128.ExpandKey();
        }
        else if (length == 24)
        {
            std::memcpy(aes192.roundKeys, key, 24);
            aes192.ExpandKey();
        }
        else
        {
            std::memcpy(aes256.roundKeys, key, 32);
            aes256.ExpandKey();
        }
    }

    // The schedules for the three key sizes are different types, hence the generic lambda: its
    // body is compiled for each type it is called with. The methods below work the same way.
    void AesCipher::EncryptBlock(uint8_t* block) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.EncryptBlock(block); });
    }

    void AesCipher::DecryptBlock(uint8_t* block) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.DecryptBlock(block); });
    }

    void AesCipher::EncryptBlocks(const uint8_t* in, uint8_t* out, uint64_t count) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.EncryptBlocks(in, out, count); });
    }

    void AesCipher::CounterXorBlocks(const uint8_t* counter, const uint8_t* in, uint8_t* out, uint64_t count) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.CounterXorBlocks(counter, in, out, count); });
    }

    // Encrypts data in place and does not return a new iv; a caller that goes on with the message
    // passes the last 16 bytes written as the next one.
    void AesCipher::CbcEncryptBlocks(const uint8_t* iv, uint8_t* data, uint64_t count) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.CbcEncryptBlocks(iv, data, count); });
    }

    // When decrypting in place across several calls, the last ciphertext block must be saved
    // beforehand, because it is the next iv and will be overwritten.
    void AesCipher::CbcDecryptBlocks(const uint8_t* iv, const uint8_t* in, uint8_t* out, uint64_t count) noexcept
    {
        WithSchedule([&](auto& schedule) { schedule.CbcDecryptBlocks(iv, in, out, count); });
    }

    namespace
    {
        // Encrypts data in place, then computes the tag. The order matters: the tag covers the
        // ciphertext, so GcmTag must see data after GcmCounterXor has changed it.
        template <typename Schedule>
        void Seal(Schedule& s, const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength,
                  uint8_t* data, uint64_t length, uint8_t* tag, uint32_t tagLength) noexcept
        {
            uint8_t h[16], j0[16], counter[16], full[16];
            s.GcmStart(iv, ivLength, h, j0);
            std::memcpy(counter, j0, 16);
            // Data starts at the counter after j0, which is reserved for the tag. Only the last
            // four bytes are raised, wrapping at 2^32 without a carry into byte 11. With a 12-byte
            // IV j0 ends in 1, so the first data block uses 2.
            const uint32_t first = ((uint32_t(j0[12]) << 24) | (uint32_t(j0[13]) << 16) | (uint32_t(j0[14]) << 8) |
                                    uint32_t(j0[15])) + 1;
            counter[12] = uint8_t(first >> 24);
            counter[13] = uint8_t(first >> 16);
            counter[14] = uint8_t(first >> 8);
            counter[15] = uint8_t(first);
            s.GcmCounterXor(counter, data, length);
            s.GcmTag(h, j0, aad, aadLength, data, length, full);
            // A shorter tag is the leading part of the full one, and no more than 16 bytes are
            // written even if tagLength is larger.
            std::memcpy(tag, full, tagLength > 16 ? 16 : tagLength);
            Wipe(h, sizeof(h));
        }

        // Checks the tag first, over the ciphertext still in data, and decrypts only if it
        // matches. When it returns false data is unchanged, so the caller is not handed
        // unauthenticated plaintext.
        template <typename Schedule>
        bool Open(Schedule& s, const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength,
                  uint8_t* data, uint64_t length, const uint8_t* expected, uint32_t tagLength) noexcept
        {
            uint8_t h[16], j0[16], full[16];
            s.GcmStart(iv, ivLength, h, j0);
            s.GcmTag(h, j0, aad, aadLength, data, length, full);
            // Compares as many leading bytes as Seal writes for the same tagLength, through the
            // constant-time helper so that the time does not show where a wrong tag differs.
            const bool equal = core::ConstantTimeEquals(full, expected, tagLength > 16 ? 16 : tagLength);
            if (equal)
            {
                uint8_t counter[16];
                std::memcpy(counter, j0, 16);
                // Must give the same start as in Seal, one past j0 in the last four bytes, or the
                // key stream would not line up.
                const uint32_t first = ((uint32_t(j0[12]) << 24) | (uint32_t(j0[13]) << 16) |
                                        (uint32_t(j0[14]) << 8) | uint32_t(j0[15])) + 1;
                counter[12] = uint8_t(first >> 24);
                counter[13] = uint8_t(first >> 16);
                counter[14] = uint8_t(first >> 8);
                counter[15] = uint8_t(first);
                s.GcmCounterXor(counter, data, length);
            }
            Wipe(h, sizeof(h));
            return equal;
        }
    }

    void AesCipher::GcmSeal(const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength,
                            uint8_t* data, uint64_t length, uint8_t* tag, uint32_t tagLength) noexcept
    {
        // The whole sequence runs inside one dispatch, so the key size is settled once and not
        // again for each step.
        WithSchedule([&](auto& schedule) { Seal(schedule, iv, ivLength, aad, aadLength, data, length, tag, tagLength); });
    }

    bool AesCipher::GcmOpen(const uint8_t* iv, uint64_t ivLength, const uint8_t* aad, uint64_t aadLength,
                            uint8_t* data, uint64_t length, const uint8_t* expectedTag, uint32_t tagLength) noexcept
    {
        // Hands back Open's result; on false the data has not been decrypted.
        return WithSchedule([&](auto& schedule) {
            return Open(schedule, iv, ivLength, aad, aadLength, data, length, expectedTag, tagLength);
        });
    }

    // ---- GHASH

    void Ghash::Start(const uint8_t* subkey) noexcept
    {
        // Reads the subkey as one big-endian 128-bit number with its high word in h[1]. Clearing y
        // starts a new hash, so an object can be used again after another Start.
        h[1] = LoadBig64(subkey);
        h[0] = LoadBig64(subkey + 8);
        y[0] = 0;
        y[1] = 0;
    }

    // Hashes data into y and pads a last partial block with zeros at once. Input that belongs
    // together may therefore be split over several calls only at multiples of 16 bytes. With
    // length 0 it returns before touching data, and no padding block is added.
    void Ghash::Update(const uint8_t* data, uint64_t length) noexcept
    {
        if (length == 0)
            return;
        const uint64_t blocks = length / 16;
        const uint64_t rest = length % 16;
        uint8_t tail[16] = {};
        if (rest != 0)
            std::memcpy(tail, data + 16 * blocks, rest);
        if (UseHardware())
        {
            HardGhashBlocks(y, h, data, blocks, tail, rest != 0);
            return;
        }
        // Runs one pass beyond the whole blocks to take the padded tail, and leaves early if there
        // is none. For 40 bytes blocks is 2 and rest is 8, so it makes three passes, the last on
        // tail.
        for (uint64_t i = 0; i <= blocks; ++i)
        {
            if (i == blocks && rest == 0)
                break;
            const uint8_t* x = i < blocks ? data + 16 * i : tail;
            y[1] ^= LoadBig64(x);
            y[0] ^= LoadBig64(x + 8);
            SoftGfMul(y, h);
        }
    }

    // Writes the hash as 16 big-endian bytes and leaves the state alone. It adds no length block,
    // so callers must first pass one to Update, as GcmStart and GcmTag do.
    void Ghash::Finish(uint8_t* out) const noexcept
    {
        StoreBig64(out, y[1]);
        StoreBig64(out + 8, y[0]);
    }
}
