#pragma once

// CdfContext: every adaptive CDF the tiles of an AV1 frame use, in one flat
// array of 7535 unsigned 16-bit values, so that the context is set up,
// copied, saved with a reference frame and loaded again as one block. A CDF
// of N symbols takes N + 1 values: its cumulative values in increasing form,
// the last one 32768, then its adaptation counter. The non-coefficient CDFs
// take the first 3536 values, the coefficient CDFs the other 3999; where each
// array starts is in Tables.h (namespace cdf). The intra-frame luma mode CDFs
// are not part of it (each tile starts them from the default table).
//
// Nothing here fails or allocates.

#include "vyr/video/av1/Tables.h"

#include <cstdint>

namespace vyr::video::av1
{
    struct CdfContext
    {
        uint16_t values[CdfContextValues];

        uint16_t* At(uint32_t offset) noexcept { return values + offset; }
        const uint16_t* At(uint32_t offset) const noexcept { return values + offset; }
    };

    // The 3536 non-coefficient values from the defaults.
    void InitDefaultCdfs(CdfContext& context) noexcept;
    // The 3999 coefficient values from the default set of base_q_idx's
    // quantiser context: up to 20, up to 60, up to 120, above.
    void InitCoefficientCdfs(CdfContext& context, uint32_t baseQIdx) noexcept;
    // That quantiser context, 0 to 3.
    uint32_t CoefficientCdfSet(uint32_t baseQIdx) noexcept;
    // A context saved with a reference frame, every counter reset to 0.
    void LoadCdfs(CdfContext& context, const uint16_t saved[CdfContextValues]) noexcept;
    // Sets to 0 the value after every 32768 (a CDF's counter), walking from
    // the first value while two remain.
    void ResetCdfCounters(uint16_t* values, uint32_t count) noexcept;
}
