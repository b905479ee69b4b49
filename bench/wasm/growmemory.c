// Memory growth (the "wasm" benchmark's memory figure): grows the memory one 64 KiB page at a time
// until it has n pages, writing each new page whole with memory.fill (built with -mbulk-memory);
// answers the memory's size in bytes.
#include "Kernel.h"

KERNEL_EXPORT(run) u32 run(u32 pages)
{
    u32 size = (u32)__builtin_wasm_memory_size(0);
    while (size < pages)
    {
        if (__builtin_wasm_memory_grow(0, 1) == (__SIZE_TYPE__)-1)
            break;
        __builtin_memset((void*)(__SIZE_TYPE__)(size * 65536u), (int)(size & 255), 65536);
        ++size;
    }
    return (u32)__builtin_wasm_memory_size(0) * 65536u;
}
