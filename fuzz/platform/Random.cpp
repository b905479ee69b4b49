// Random numbers in the fuzzing build: fixed seeds, so that whatever a layer draws (hash seeds,
// tokens) is the same on every run and a finding replays exactly. The seeds a layer's own generator
// starts from (RandomSeed: a realm's Math.random()) come from a stream of their own, so that a draw
// of bytes made once a process (a hash key on first use) does not move them between its inputs.
#include "core/Random.h"

#include "platform/Random.h"

namespace core
{
    namespace
    {
        struct Generator
        {
            uint64_t s0 = 0x9E3779B97F4A7C15;
            uint64_t s1 = 0xD1B54A32D192ED03;
        };
        thread_local Generator t_generator;
        thread_local Generator t_seeds;
    }

    void RandomBytes(void* buffer, uint64_t length)
    {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        for (uint64_t i = 0; i < length; ++i)
            out[i] = static_cast<uint8_t>(detail::Xoroshiro128PlusNext(t_generator.s0, t_generator.s1) >> 56);
    }

    void RandomSeed(uint8_t* seed)
    {
        for (int i = 0; i < 16; ++i)
        {
            uint8_t b = 0;
            while (b == 0)
                b = static_cast<uint8_t>(detail::Xoroshiro128PlusNext(t_seeds.s0, t_seeds.s1) >> 56);
            seed[i] = b;
        }
    }

    uint64_t RandomUInt64() { return detail::Xoroshiro128PlusNext(t_generator.s0, t_generator.s1); }
}

void fuzz::ResetRandom() noexcept
{
    core::t_generator = core::Generator();
    core::t_seeds = core::Generator();
}
