// Big unsigned integers: products on both sides of the Karatsuba threshold
// against a plain schoolbook product, products around and far above the
// transform's threshold against Karatsuba alone, and the decimal text of a
// large value.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] bignum
#include "bench/Bench.h"
#include "core/BigUnsigned.h"

#include <cstdio>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;

    core::BigUnsigned RandomValue(uint64_t& state, uint64_t limbs)
    {
        std::vector<uint8_t> bytes(limbs * 8);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(Random64(state));
        bytes.back() |= 1;
        return core::BigIntegerFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    // The textbook product with 128-bit limb products, nothing else.
    std::vector<uint64_t> Schoolbook(const core::BigUnsigned& a, const core::BigUnsigned& b)
    {
        const uint64_t* x = a.Limbs().Data();
        const uint64_t* y = b.Limbs().Data();
        std::vector<uint64_t> p(a.LimbCount() + b.LimbCount(), 0);
        for (uint64_t i = 0; i < a.LimbCount(); ++i)
        {
            uint64_t carry = 0;
            for (uint64_t j = 0; j < b.LimbCount(); ++j)
            {
                const unsigned __int128 t = static_cast<unsigned __int128>(x[i]) * y[j] + p[i + j] + carry;
                p[i + j] = static_cast<uint64_t>(t);
                carry = static_cast<uint64_t>(t >> 64);
            }
            p[i + b.LimbCount()] = carry;
        }
        return p;
    }

    void BenchProduct(uint64_t limbs, int repeats)
    {
        uint64_t state = 0x9E3779B97F4A7C15ull + limbs;
        const core::BigUnsigned a = RandomValue(state, limbs);
        const core::BigUnsigned b = RandomValue(state, limbs);
        const double ours = Seconds([&] {
            for (int i = 0; i < repeats; ++i)
                g_sink = core::MultiplyBigIntegers(a, b).LimbCount();
        });
        const double plain = Seconds([&] {
            for (int i = 0; i < repeats; ++i)
                g_sink = Schoolbook(a, b).size();
        });
        char what[64];
        std::snprintf(what, sizeof what, "%d products of %llu x %llu limbs", repeats,
                      static_cast<unsigned long long>(limbs), static_cast<unsigned long long>(limbs));
        Report(what, "core::BigUnsigned", ours, "plain schoolbook", plain);
    }

    // Products (or squares) of m x n limbs by the transform and by Karatsuba
    // all the way down, as the products were made before the transform.
    void BenchMethods(uint64_t m, uint64_t n, bool square, int repeats)
    {
        using core::detail::BigProductMethod;
        uint64_t state = 0xC2B2AE3D27D4EB4Full + m + n;
        const core::BigUnsigned a = RandomValue(state, m);
        const core::BigUnsigned b = square ? a : RandomValue(state, n);
        const core::BigUnsigned& other = square ? a : b;
        const double transform = Seconds([&] {
            for (int i = 0; i < repeats; ++i)
                g_sink = core::detail::MultiplyBigIntegersBy(BigProductMethod::Transform, a, other).LimbCount();
        });
        const double karatsuba = Seconds([&] {
            for (int i = 0; i < repeats; ++i)
                g_sink = core::detail::MultiplyBigIntegersBy(BigProductMethod::Karatsuba, a, other).LimbCount();
        });
        char what[64];
        std::snprintf(what, sizeof what, "%d %s of %llu x %llu limbs", repeats, square ? "squares" : "products",
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(square ? m : n));
        Report(what, "transform", transform, "Karatsuba", karatsuba);
    }

    void RunBigUnsigned(bool quick)
    {
        BenchProduct(16, quick ? 20000 : 200000);
        BenchProduct(64, quick ? 2000 : 20000);
        BenchProduct(512, quick ? 20 : 200);
        BenchProduct(4096, quick ? 1 : 4);

        // Around the transform's threshold and its lengths' powers of two,
        // balanced and not, then large.
        for (const uint64_t limbs : {400, 500, 600, 700, 800, 1000})
            BenchMethods(limbs, limbs, true, quick ? 2 : 20);
        for (const uint64_t limbs : {600, 1000, 1024, 1025, 1500, 1600, 2048, 2049, 2600, 3000})
            BenchMethods(limbs, limbs, false, quick ? 2 : 20);
        BenchMethods(1500, 3000, false, quick ? 1 : 10);
        BenchMethods(1500, 12000, false, quick ? 1 : 5);
        BenchMethods(700, 12000, false, quick ? 1 : 5);
        BenchMethods(20000, 20000, false, quick ? 1 : 3);
        BenchMethods(65536, 65536, true, 1);
        if (!quick)
            BenchMethods(524288, 524288, true, 1); // 4 MiB operands

        // 3^60000: about 28600 digits.
        const core::BigUnsigned big = core::PowBigInteger(core::BigUnsigned(3), 60000);
        const double start = bench::Now();
        g_sink = core::BigIntegerToDecimal(big).Length();
        std::printf("%-44s %-22s %10.3f ms\n", "decimal text of 3^60000", "core::BigUnsigned",
                    (bench::Now() - start) * 1e3);
    }
}

VESKARIND_BENCH("bignum", RunBigUnsigned);
