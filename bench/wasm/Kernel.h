// What every WebAssembly kernel of the "wasm" benchmark shares: built with clang for wasm32 without
// a C library (no imports), each kernel exports `run(n)`, which does n rounds of its work and answers
// a checksum, so that every engine's result can be compared with ours.
//
// wasm-interp cannot pass arguments to an export: it calls `bench()`, which runs the rounds that the
// word benchRounds holds. The word starts as a marker that tools/bench-wasm-peers.py replaces in a
// copy of the module's bytes (it lies in the data segment as it is).
#pragma once

typedef unsigned int u32;
typedef unsigned long long u64;

#define KERNEL_EXPORT(name) __attribute__((export_name(#name)))

u32 run(u32 n);

static volatile u32 benchRounds = 0x7E57C0DEu;
KERNEL_EXPORT(bench) u32 bench(void) { return run(benchRounds); }
