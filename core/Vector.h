/*
 * Small value types whose arithmetic and comparisons can run at compile time.
 */
#pragma once

// Plain two-component vectors and integer rectangles shared by the framework's
// windows, images and graphics: sizes, positions and offsets.

namespace core
{
    template<typename T>
    struct Vector2
    {
        T x{};
        T y{};

        constexpr Vector2() noexcept = default;
        constexpr Vector2(T x_, T y_) noexcept : x(x_), y(y_) {}

        friend constexpr bool operator==(const Vector2& a, const Vector2& b) noexcept = default;
        // The T(...) casts are needed for types narrower than int: their sums are computed as int,
        // and the braces would refuse to narrow the result.
        constexpr Vector2 operator+(const Vector2& o) const noexcept { return {T(x + o.x), T(y + o.y)}; }
        constexpr Vector2 operator-(const Vector2& o) const noexcept { return {T(x - o.x), T(y - o.y)}; }
        constexpr Vector2 operator*(T s) const noexcept { return {T(x * s), T(y * s)}; }
    };

    template<typename T>
    struct Rect
    {
        T x{};
        T y{};
        T width{};
        T height{};

        friend constexpr bool operator==(const Rect& a, const Rect& b) noexcept = default;
        constexpr T Right() const noexcept { return T(x + width); }
        constexpr T Bottom() const noexcept { return T(y + height); }
        // The right and bottom edges are outside: with x 10 and width 5, px may be 10 to 14. A
        // zero width or height contains no point.
        constexpr bool Contains(T px, T py) const noexcept
        {
            return px >= x && py >= y && px < Right() && py < Bottom();
        }
    };
}
