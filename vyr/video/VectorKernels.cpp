/*
 * Holds the process-wide switch for the vector kernels and picks, on each call of the 8x8
 * transpose, between an AVX2 routine and a scalar loop that give the same result. The switch can
 * change at run time, while the processor's answer is found once and kept.
 */
#include "vyr/video/VectorKernels.h"

#include "vyr/video/TransposeVectors.h"

#include "core/ProcessorFeatures.h"

#include <immintrin.h>

#include <atomic>

namespace vyr::video
{
    namespace
    {
        // A lone flag that publishes no other data, so relaxed loads and stores suffice; a kernel
        // already running finishes on the path it chose.
        std::atomic<bool> g_videoVectorKernelsEnabled{true};

        bool ProcessorHasAvx2() noexcept
        {
            static const bool has = core::ProcessorHasAvx2();
            return has;
        }

        __attribute__((target("avx2"))) void Transpose8x8Vector(int32_t* m) noexcept
        {
            __m256i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 8 * i));
            transpose_vectors::Transpose8x8(r);
            for (int i = 0; i < 8; ++i)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + 8 * i), r[i]);
        }

        void Transpose8x8Scalar(int32_t* m) noexcept
        {
            // Only pairs above the diagonal are visited: with c starting at 0 each pair would be
            // swapped twice and the matrix left unchanged.
            for (int r = 0; r < 8; ++r)
                for (int c = r + 1; c < 8; ++c)
                {
                    const int32_t t = m[8 * r + c];
                    m[8 * r + c] = m[8 * c + r];
                    m[8 * c + r] = t;
                }
        }
    }

    void SetVectorKernelsEnabled(bool enabled) noexcept
    {
        g_videoVectorKernelsEnabled.store(enabled, std::memory_order_relaxed);
    }

    bool VectorKernelsEnabled() noexcept
    {
        return ProcessorHasAvx2() && g_videoVectorKernelsEnabled.load(std::memory_order_relaxed);
    }

    bool VectorKernelsAllowed() noexcept
    {
        return g_videoVectorKernelsEnabled.load(std::memory_order_relaxed);
    }

    void Transpose8x8(int32_t* m) noexcept
    {
        if (VectorKernelsEnabled())
            Transpose8x8Vector(m);
        else
            Transpose8x8Scalar(m);
    }
}
