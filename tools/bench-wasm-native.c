/* The native ceiling of the "wasm" benchmark: a kernel of bench/wasm translated to C by wabt's wasm2c
 * (module name "kernel") and built by gcc with this driver. Runs run(ROUNDS) REPEATS times and prints
 * "result R" (the checksum) and "seconds S peak_kib K": the best time of one call, and the process's
 * peak resident size.
 * Usage: KERNEL-native ROUNDS REPEATS */
#include "kernel.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    const u32 rounds = argc > 1 ? (u32)strtoul(argv[1], NULL, 10) : 1;
    const int repeats = argc > 2 ? atoi(argv[2]) : 1;
    wasm_rt_init();
    Z_kernel_init_module();
    Z_kernel_instance_t instance;
    Z_kernel_instantiate(&instance);
    double best = 1e30;
    u32 result = 0;
    for (int i = 0; i < repeats; ++i)
    {
        const double start = now();
        result = Z_kernelZ_run(&instance, rounds);
        const double took = now() - start;
        best = took < best ? took : best;
    }
    Z_kernel_free(&instance);
    wasm_rt_free();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("result %u\nseconds %.6f peak_kib %ld\n", result, best, usage.ru_maxrss);
    return 0;
}
