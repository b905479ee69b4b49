#include "core/ProcessorFeatures.h"

namespace core
{
    bool ProcessorHasAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }
}
