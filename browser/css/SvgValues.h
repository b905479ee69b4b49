#pragma once

// SVG attribute grammars that are not CSS: numbers with exponents, lengths
// with a unit, number lists, the transform attribute, path data, preserveAspectRatio and
// viewBox mapping, and the resolution of SVG lengths to user units. Text is
// read as bytes; SVG whitespace is tab, line feed, form feed, carriage return
// and space. Numbers that are not finite as 32-bit floats (1e999) are
// refused. Failure is reported by the result; only core::OutOfMemory is
// raised.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::graphics
{
    class PathBuilder;
}

namespace browser::svg
{
    enum class LengthUnit : uint8_t
    {
        None = 0,
        Px = 1,
        Percent = 2,
        Em = 3,
        Ex = 4,
        Rem = 5,
        Ch = 6,
        In = 7,
        Cm = 8,
        Mm = 9,
        Q = 10,
        Pt = 11,
        Pc = 12,
        Vw = 13,
        Vh = 14,
        Vmin = 15,
        Vmax = 16,
    };

    struct Length
    {
        float value = 0;
        LengthUnit unit = LengthUnit::None;
        friend bool operator==(const Length&, const Length&) = default;
    };

    struct LengthBases
    {
        float fontSize = 16;
        float rootFontSize = 16;
        float referenceWidth = 0;
        float referenceHeight = 0;
        float viewportWidth = 0;
        float viewportHeight = 0;
    };

    struct AffineMatrix
    {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

        // this x other: other applies to a point first.
        AffineMatrix Multiply(const AffineMatrix& other) const noexcept;
        void Map(double x, double y, double& outX, double& outY) const noexcept;
        friend bool operator==(const AffineMatrix&, const AffineMatrix&) = default;
    };

    struct PreserveAspectRatio
    {
        // 0 none, 1 xMinYMin ... 5 xMidYMid ... 9 xMaxYMax.
        uint8_t align = 5;
        bool slice = false;
    };

    struct Rect
    {
        float x = 0, y = 0, width = 0, height = 0;
    };

    bool IsSvgWhitespace(char c) noexcept;
    bool ParseNumber(core::StringView text, uint64_t& position, float& out) noexcept;
    bool ParseLength(core::StringView text, uint64_t& position, Length& out) noexcept;
    bool ParseLengthAttribute(core::StringView text, Length& out) noexcept;
    bool ParseNumberList(core::StringView text, core::Array<float>& out);
    // Path data ("M 10 10 L 20 10 Z") issued segment by segment into the builder; parsing stops at
    // the first error, keeping what was issued before it. True when the whole text is valid (an
    // empty or blank text included). Raises only core::OutOfMemory (from the builder).
    bool ParsePathData(core::StringView text, graphics::PathBuilder& builder);
    // The arguments of one command (up to seven; the arc flags are single "0"/"1" bytes), each with
    // the whitespace and at most one comma behind it; trailingComma tells whether the last had one.
    bool ParsePathArguments(core::StringView text, uint64_t& position, char command, float arguments[7],
                            bool& trailingComma) noexcept;
    // The count of numbers read (0 to 6), or -1 on error.
    int ParseTransformArguments(core::StringView text, uint64_t& position, float arguments[6]) noexcept;
    bool ParseTransform(core::StringView text, AffineMatrix& out) noexcept;
    bool ParsePreserveAspectRatio(core::StringView text, PreserveAspectRatio& out) noexcept;
    AffineMatrix ViewBoxTransform(const Rect& viewBox, const PreserveAspectRatio& aspect, const Rect& viewport) noexcept;
    // axis 0 horizontal, 1 vertical, 2 neither (percentages of the reference diagonal).
    float ResolveLength(const Length& length, uint8_t axis, const LengthBases& bases) noexcept;
}
