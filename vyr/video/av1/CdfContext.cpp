/*
 * Sets up a CdfContext by copying blocks of values, with asserts that tie the table sizes to the
 * array's layout. InitDefaultCdfs writes only the front part and InitCoefficientCdfs only the part
 * behind it, so a fresh context needs both, in either order. LoadCdfs replaces the whole array,
 * then clears the counters.
 */
#include "vyr/video/av1/CdfContext.h"

#include <cstring>

namespace vyr::video::av1
{
    static_assert(sizeof(CdfContext) == CdfContextValues * sizeof(uint16_t));
    static_assert(sizeof tables::DefaultCdfs == CdfNonCoefficientValues * sizeof(uint16_t));
    static_assert(sizeof tables::DefaultCoefficientCdfs[0] == CdfCoefficientValues * sizeof(uint16_t));

    void InitDefaultCdfs(CdfContext& context) noexcept
    {
        std::memcpy(context.values, tables::DefaultCdfs, sizeof tables::DefaultCdfs);
    }

    uint32_t CoefficientCdfSet(uint32_t baseQIdx) noexcept
    {
        if (baseQIdx <= 20)
            return 0;
        if (baseQIdx <= 60)
            return 1;
        if (baseQIdx <= 120)
            return 2;
        return 3;
    }

    void InitCoefficientCdfs(CdfContext& context, uint32_t baseQIdx) noexcept
    {
        std::memcpy(context.values + CdfNonCoefficientValues, tables::DefaultCoefficientCdfs[CoefficientCdfSet(baseQIdx)],
                    sizeof tables::DefaultCoefficientCdfs[0]);
    }

    // The inner step of i lands on the counter and the loop's own step passes it: {20000, 32768,
    // 7} becomes {20000, 32768, 0}. The bound i + 1 < count keeps that write inside the array.
    void ResetCdfCounters(uint16_t* values, uint32_t count) noexcept
    {
        // 32768 stands only at the end of a CDF, in defaults and after any
        // adaptation alike.
        for (uint32_t i = 0; i + 1 < count; ++i)
            if (values[i] == 32768)
                values[++i] = 0;
    }

    void LoadCdfs(CdfContext& context, const uint16_t saved[CdfContextValues]) noexcept
    {
        std::memcpy(context.values, saved, sizeof context.values);
        ResetCdfCounters(context.values, CdfContextValues);
    }
}
