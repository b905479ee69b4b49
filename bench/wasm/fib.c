// Recursive calls: fib(n) by its definition.
#include "Kernel.h"

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

KERNEL_EXPORT(run) u32 run(u32 n) { return fib(n); }
