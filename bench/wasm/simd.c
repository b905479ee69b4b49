// 128-bit vectors (built with -msimd128): f32x4 multiply-adds and i32x4 arithmetic over 64 KiB arrays,
// n times.
#include "Kernel.h"
#include <wasm_simd128.h>

// Must stay a multiple of 4, as the vector loop loads four elements at a time.
#define COUNT (16 * 1024)
static float xs[COUNT], ys[COUNT];
static int is[COUNT];

KERNEL_EXPORT(run) u32 run(u32 n)
{
    for (int i = 0; i < COUNT; ++i)
    {
        xs[i] = (float)(i % 97) * 0.25f;
        ys[i] = (float)(i % 89) * 0.5f;
        // The product is unsigned and wraps modulo 2^32, so the stored ints take both signs.
        is[i] = i * 2654435761u;
    }
    // Four independent running values each; element i always lands in lane i % 4.
    v128_t dot = wasm_f32x4_splat(0), mix = wasm_i32x4_splat(0);
    for (u32 round = 0; round < n; ++round)
        for (int i = 0; i < COUNT; i += 4)
        {
            const v128_t x = wasm_v128_load(xs + i), y = wasm_v128_load(ys + i);
            dot = wasm_f32x4_add(dot, wasm_f32x4_mul(x, y));
            const v128_t v = wasm_v128_load(is + i);
            mix = wasm_i32x4_add(wasm_v128_xor(mix, v), wasm_i32x4_shl(v, 3));
            // Compares signed lanes and uses the mix just updated above, so the two steps cannot
            // be swapped.
            mix = wasm_i32x4_max(mix, wasm_i32x4_sub(v, mix));
        }
    // The lanes are added only here, once the loops are done.
    const float d = wasm_f32x4_extract_lane(dot, 0) + wasm_f32x4_extract_lane(dot, 1) +
                    wasm_f32x4_extract_lane(dot, 2) + wasm_f32x4_extract_lane(dot, 3);
    return (u32)(long long)d ^ (u32)wasm_i32x4_extract_lane(mix, 0) ^ (u32)wasm_i32x4_extract_lane(mix, 3);
}
