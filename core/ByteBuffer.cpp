/*
 * Works on raw byte ranges in bulk: a repeating 4-byte fill, an in-place XOR and an equality test
 * that reads both ranges to the end whatever they hold. The fast paths take wide blocks through
 * the small load and store helpers, then carry the same index into narrower steps for the
 * remainder. Nothing is kept between calls, and lengths are in bytes.
 */
#include "core/ByteBuffer.h"

namespace core
{
    namespace
    {
        // 16-byte vectors of the baseline instruction set; loads and stores go
        // through memcpy so that any alignment is fine.
        typedef uint8_t Bytes16 __attribute__((vector_size(16)));
        typedef uint64_t Words2 __attribute__((vector_size(16)));

        inline Bytes16 Load16(const uint8_t* p) noexcept
        {
            Bytes16 v;
            __builtin_memcpy(&v, p, 16);
            return v;
        }

        inline void Store16(uint8_t* p, Bytes16 v) noexcept { __builtin_memcpy(p, &v, 16); }

        inline uint64_t Load8(const uint8_t* p) noexcept
        {
            uint64_t v;
            __builtin_memcpy(&v, p, 8);
            return v;
        }

        inline void Store8(uint8_t* p, uint64_t v) noexcept { __builtin_memcpy(p, &v, 8); }
    }

    void FillPattern32(void* destination, uint64_t length, const void* pattern) noexcept
    {
        uint8_t* out = static_cast<uint8_t*>(destination);
        const uint8_t* p = static_cast<const uint8_t*>(pattern);
        uint32_t word;
        // Read before length is looked at, so pattern needs 4 readable bytes even when nothing is
        // filled.
        __builtin_memcpy(&word, p, 4);

        uint64_t i = 0;
        if (length >= 32)
        {
            typedef uint32_t Words4 __attribute__((vector_size(16)));
            const Words4 broadcast = {word, word, word, word};
            Bytes16 v;
            __builtin_memcpy(&v, &broadcast, 16);
            for (; i + 32 <= length; i += 32)
            {
                Store16(out + i, v);
                Store16(out + i + 16, v);
            }
        }
        // For length 39, one 32-byte block is followed by one word at 32, and the tail writes
        // pattern bytes 0 to 2 at 36 to 38.
        for (; i + 4 <= length; i += 4)
            __builtin_memcpy(out + i, &word, 4);
        // Every step above is a multiple of 4 bytes, so the tail starts at
        // pattern byte 0.
        for (uint64_t k = 0; i < length; ++i, ++k)
            out[i] = p[k];
    }

    void XorBytes(void* destination, const void* source, uint64_t length) noexcept
    {
        uint8_t* out = static_cast<uint8_t*>(destination);
        const uint8_t* in = static_cast<const uint8_t*>(source);
        if (length == 0)
            return;

        const uintptr_t o = reinterpret_cast<uintptr_t>(out);
        const uintptr_t s = reinterpret_cast<uintptr_t>(in);
        // Half-open ranges, so buffers that merely touch do not overlap: out at 100 and in at 108
        // with length 8 take the fast path. Integers are compared because ordering pointers into
        // different objects is not specified.
        const bool overlap = o < s + length && s < o + length;
        if (overlap)
        {
            // Going away from the source's unread bytes keeps every source byte
            // unwritten until it has been read.
            if (o >= s)
            {
                // With out one byte above in, out[0] is in[1], and going upwards would change
                // in[1] before it is used.
                for (uint64_t i = length; i-- > 0;)
                    out[i] ^= in[i];
            }
            else
            {
                for (uint64_t i = 0; i < length; ++i)
                    out[i] ^= in[i];
            }
            return;
        }

        uint64_t i = 0;
        if (length >= 8)
        {
            for (; i + 128 <= length; i += 128)
            {
                for (uint64_t j = 0; j < 128; j += 16)
                    Store16(out + i + j, Load16(out + i + j) ^ Load16(in + i + j));
            }
            // For length 141, one 128-byte block leaves 13 bytes: one 8-byte step, then five
            // single bytes.
            for (; i + 8 <= length; i += 8)
                Store8(out + i, Load8(out + i) ^ Load8(in + i));
        }
        for (; i < length; ++i)
            out[i] ^= in[i];
    }

    // Differences are ORed together and tested once at the end, so the loop counts depend on
    // length alone. Length 0 gives true.
    bool ConstantTimeEquals(const void* first, const void* second, uint64_t length) noexcept
    {
        const uint8_t* a = static_cast<const uint8_t*>(first);
        const uint8_t* b = static_cast<const uint8_t*>(second);

        Bytes16 acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
        uint64_t i = 0;
        for (; i + 64 <= length; i += 64)
        {
            acc0 |= Load16(a + i) ^ Load16(b + i);
            acc1 |= Load16(a + i + 16) ^ Load16(b + i + 16);
            acc2 |= Load16(a + i + 32) ^ Load16(b + i + 32);
            acc3 |= Load16(a + i + 48) ^ Load16(b + i + 48);
            // Hides the accumulators' value from the optimiser, which could
            // otherwise leave the loop once a difference is certain.
            __asm__("" : "+x"(acc0), "+x"(acc1), "+x"(acc2), "+x"(acc3));
        }
        uint8_t tail = 0;
        for (; i < length; ++i)
        {
            tail |= static_cast<uint8_t>(a[i] ^ b[i]);
            __asm__("" : "+r"(tail));
        }
        const Bytes16 all = acc0 | acc1 | acc2 | acc3;
        Words2 words;
        __builtin_memcpy(&words, &all, 16);
        // A differing bit stays set through every OR: 0x41 against 0x43 leaves 0x02, and the
        // result is false.
        return ((words[0] | words[1]) | tail) == 0;
    }
}
