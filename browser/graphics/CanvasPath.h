#pragma once

// browser::canvas::CanvasPath: the current path of a 2D canvas context or of
// a Path2D object, a PathBuilder whose points are already in device space
// plus the transform that maps each new user-space point. The operations
// follow the web platform's rules for non-finite numbers (silently ignored),
// negative radii (reported as PathStatus::NegativeRadius; the bindings throw
// the range error), angle normalisation and the anticlockwise flag.
//
// Nothing throws except array growth (core::OutOfMemory). State changed
// before a failure stays (the move of arcTo on an empty path).

#include "browser/graphics/Matrix2D.h"
#include "browser/graphics/Path.h"

#include <cstdint>

namespace browser::canvas
{
    enum class PathStatus : uint8_t
    {
        Done = 0,
        Ignored = 1,         // a non-finite argument or a singular transform
        NegativeRadius = 2,  // the bindings throw the platform's range error
    };

    // x and y radii of the upper-left, upper-right, lower-right and lower-left
    // corners, already normalised by the bindings.
    struct CornerRadii
    {
        double upperLeftX = 0;
        double upperLeftY = 0;
        double upperRightX = 0;
        double upperRightY = 0;
        double lowerRightX = 0;
        double lowerRightY = 0;
        double lowerLeftX = 0;
        double lowerLeftY = 0;
    };

    class CanvasPath
    {
    public:
        graphics::PathBuilder builder;
        // Applied to every point an operation adds; a Path2D keeps the identity.
        Matrix2D transform;
        // 1 while the path has no subpath.
        uint8_t noSubpath = 1;

        graphics::FloatPoint TransformPoint(double x, double y) const noexcept;

        // moveTo, lineTo and closePath as the owners perform them.
        void MoveTo(double x, double y);
        void LineTo(double x, double y);
        void ClosePath();

        void QuadraticCurveTo(double cpx, double cpy, double x, double y);
        void BezierCurveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
        PathStatus ArcTo(double x1, double y1, double x2, double y2, double radius);
        // arc() is Ellipse with equal radii and rotation 0; angles in radians.
        PathStatus Ellipse(double x, double y, double radiusX, double radiusY, double rotation, double startAngle, double endAngle,
                           uint8_t anticlockwise);
        // Cubics of at most a quarter turn each; a zero sweep adds nothing.
        void AppendArc(double cx, double cy, double rx, double ry, double rotation, double start, double sweep);
        void Rect(double x, double y, double w, double h);
        PathStatus RoundRect(double x, double y, double w, double h, const CornerRadii& radii);
        void AddPath(const graphics::PathBuilder& other, const Matrix2D& matrix);
    };
}
