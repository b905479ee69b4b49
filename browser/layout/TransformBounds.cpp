/*
 * Maps the rectangle's corners one at a time and grows a running box around the results. The first
 * corner seeds the box; a corner that cannot be projected ends the loop early.
 */
#include "browser/layout/TransformBounds.h"

#include <algorithm>
#include <cmath>

namespace browser::layout
{
    LayoutRect TransformRectBounds(const LayoutRect& rect, const Matrix3D& matrix) noexcept
    {
        if (matrix == Matrix3D::Identity())
            return rect;
        // Column-major: m[12] and m[13] hold the translation. The rectangle lies at z 0, so m[8]
        // to m[11] play no part.
        const double* m = matrix.m;
        const double xs[4] = {rect.x, double(rect.x) + rect.width, double(rect.x) + rect.width, rect.x};
        const double ys[4] = {rect.y, rect.y, double(rect.y) + rect.height, double(rect.y) + rect.height};
        double left = 0, top = 0, right = 0, bottom = 0;
        for (int i = 0; i < 4; ++i)
        {
            const double w = m[3] * xs[i] + m[7] * ys[i] + m[15];
            // Negated rather than written as w <= 1e-12, so that a NaN w leaves here too.
            if (!(w > 1e-12))
                return rect;
            const double x = (m[0] * xs[i] + m[4] * ys[i] + m[12]) / w;
            const double y = (m[1] * xs[i] + m[5] * ys[i] + m[13]) / w;
            if (!std::isfinite(x) || !std::isfinite(y))
                return rect;
            if (i == 0)
            {
                left = right = x;
                top = bottom = y;
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        return {float(left), float(top), float(right - left), float(bottom - top)};
    }
}
