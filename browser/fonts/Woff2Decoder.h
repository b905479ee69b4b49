#pragma once

// browser::fonts::ReadWoff2: turns a WOFF 2.0 file into the bytes of a bare
// sfnt font (tables in directory order, checksums and search fields left 0)
// for the sfnt reader, which checks and rewrites it. One font per file:
// collections are refused. The transformed glyf, loca and hmtx tables are
// rebuilt; every table stream comes out of one Brotli block, decoded under
// a cap of 256 MiB with the buffer grown only as bytes arrive.
//
// False on any refusal (the output is then not to be used); only
// core::OutOfMemory escapes.

#include "core/Array.h"

#include <cstdint>

namespace browser::fonts
{
    bool ReadWoff2(const uint8_t* data, uint64_t length, core::Array<uint8_t>& out);

    // The steps of the reconstruction, exposed for their tests.

    // Rebuilds glyf and loca from a transformed glyf stream. indexFormat
    // receives the loca format; xMins one value per glyph for the hmtx step.
    bool ReconstructGlyf(const uint8_t* data, uint64_t length, core::Array<uint8_t>& glyf, core::Array<uint8_t>& loca,
                         uint32_t& indexFormat, core::Array<int16_t>& xMins);

    // Rebuilds hmtx from its transformed form.
    bool ReconstructHmtx(const uint8_t* data, uint64_t length, uint32_t numberOfHMetrics,
                         const core::Array<int16_t>& xMins, core::Array<uint8_t>& hmtx);
}
