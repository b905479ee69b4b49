#pragma once

// Relative length units and what math functions do with them: the sizes
// against which font-relative, viewport and container units resolve, their
// conversion to px, and the simplification of expression trees (unit
// conversion, constant folding, merging of like terms). Nothing here fails
// but by a false result; only core::OutOfMemory is raised.

#include "browser/css/CalcExpression.h"

#include <cstdint>

namespace browser::css
{
    // Sizes in px: one unit of each font-relative unit in the order of
    // kFontRelativeUnits, the viewport, and the container (negative: none,
    // the viewport size is used).
    struct RelativeLengthBases
    {
        double font[12] = {16, 16, 8, 8, 8, 8, 16, 16, 12.8, 12.8, 19.2, 19.2};
        double viewportWidth = 0;
        double viewportHeight = 0;
        double containerWidth = -1;
        double containerHeight = -1;
    };

    // The bases the style builder fills per element; the defaults serve where
    // no element is at hand (container features).
    using UnitBases = RelativeLengthBases;

    extern const char* const kFontRelativeUnits[12];

    struct ViewportUnitRow
    {
        const char* name;
        // 0 width, 1 height, 2 the smaller, 3 the larger.
        uint8_t axis;
        uint8_t container;
    };
    extern const ViewportUnitRow kViewportUnits[30];

    // How often this thread resolved a viewport or a container unit, and how often the
    // style code met a font-metric unit; style code compares them before and after work
    // to learn what a result depends on. One record, so that such code finds the thread's
    // counts once (each thread-local read is a call under the Windows build).
    struct UnitUses
    {
        int32_t viewport = 0;
        int32_t container = 0;
        uint32_t fontMetric = 0;

        friend bool operator==(const UnitUses&, const UnitUses&) = default;
    };
    // The calling thread's counts.
    UnitUses& ThreadUnitUses() noexcept;
    int32_t ViewportUnitUses() noexcept;
    int32_t ContainerUnitUses() noexcept;

    // The size in px of one unit of a relative length unit; false for other units.
    bool ResolveRelativeUnit(core::StringView unit, const RelativeLengthBases& bases, double& factor) noexcept;
    // A length in an absolute or relative unit, in px; false for other units.
    bool ConvertToPixels(double value, core::StringView unit, const RelativeLengthBases& bases, double& px) noexcept;
    // The same, by the name the property code uses.
    bool ConvertDimension(double value, core::StringView unit, const UnitBases& bases, double& px) noexcept;

    // Simplifies in place, children first; relative units stay unless bases are given.
    void SimplifyCalc(CalcExpression& root, const RelativeLengthBases* bases);
    // The unit of a folded function result.
    core::StringView MathFunctionResultUnit(core::StringView name, core::StringView firstUnit) noexcept;
}
