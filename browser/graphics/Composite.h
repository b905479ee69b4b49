#pragma once

// Premultiplied source-over compositing in single-precision floats: a row of
// premultiplied pixels with a group opacity onto a row (layers put back onto
// their parent, rendered pictures, sampled rows), and one premultiplied float
// colour onto a run (border sides). Results round by adding 0.5 and
// truncating, clamped to 0-255. Nothing here allocates, reports or throws.

#include <cstdint>

namespace browser::graphics
{
    // A source pixel whose alpha byte is 0 leaves its destination unchanged;
    // at opacity exactly 1, runs of opaque source pixels are copied.
    void CompositePremultipliedRow(void* destination, const void* source, uint64_t count, float opacity) noexcept;

    // red, green, blue on the 0-255 scale already multiplied by alpha (0-1).
    // Callers pass an alpha above 0.
    void FillRunPremultiplied(void* destination, uint64_t count, float red, float green, float blue, float alpha) noexcept;
}
