// 32-bit rotates and additions: SHA-256 of 64 KiB, n times (each digest feeds the next input).
#include "Kernel.h"

// Must stay a multiple of 64, because the loop in run hands whole blocks to block().
#define SIZE (64 * 1024)
static unsigned char message[SIZE];

static const u32 k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
static u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds the 64 bytes at p into the running state h, so blocks must be passed in message order.
static void block(u32 h[8], const unsigned char* p)
{
    u32 w[64];
    // Bytes are joined most significant first, whatever the machine's byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = (u32)p[i * 4] << 24 | (u32)p[i * 4 + 1] << 16 | (u32)p[i * 4 + 2] << 8 | p[i * 4 + 3];
    for (int i = 16; i < 64; ++i)
    {
        const u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies, because the old h is still needed for the additions at the end.
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i)
    {
        const u32 t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
        const u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that one is
        // overwritten, and e needs d before d becomes c.
        hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

KERNEL_EXPORT(run) u32 run(u32 n)
{
    // Refilled on each call, since the rounds below alter the message.
    for (u32 i = 0; i < SIZE; ++i)
        message[i] = (unsigned char)(i * 7 + 3);
    u32 h[8];
    for (u32 round = 0; round < n; ++round)
    {
        // Each round is a digest of its own, so the state starts afresh.
        h[0] = 0x6a09e667, h[1] = 0xbb67ae85, h[2] = 0x3c6ef372, h[3] = 0xa54ff53a;
        h[4] = 0x510e527f, h[5] = 0x9b05688c, h[6] = 0x1f83d9ab, h[7] = 0x5be0cd19;
        // The message is a whole number of blocks; the padding block follows.
        for (u32 at = 0; at < SIZE; at += 64)
            block(h, message + at);
        // A 0x80 byte, zeros, then the bit length in the last eight bytes, highest first: 524288
        // is 0x80000, so only pad[61] becomes 8.
        unsigned char pad[64] = {0x80};
        const u64 bits = (u64)SIZE * 8;
        for (int i = 0; i < 8; ++i)
            pad[63 - i] = (unsigned char)(bits >> (i * 8));
        block(h, pad);
        // The low byte of each state word goes into bytes 0, 4, up to 28, so only the first block
        // changes.
        for (int i = 0; i < 8; ++i)
            message[i * 4] ^= (unsigned char)h[i];
    }
    return h[0] ^ h[7];
}
