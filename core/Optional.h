#pragma once

// core::Optional<T>: a one-byte flag followed by room for one T. The value
// exists only while the flag is set. Moving out of an optional, by
// construction or assignment, leaves the source empty rather than holding a
// moved-from value.

#include <new>
#include <type_traits>
#include <utility>

namespace core
{
    template <typename T>
    class Optional;

    namespace detail
    {
        template <typename U>
        inline constexpr bool IsOptional = false;
        template <typename U>
        inline constexpr bool IsOptional<Optional<U>> = true;
    }

    template <typename T>
    class Optional
    {
        static_assert(!std::is_reference_v<T> && !std::is_array_v<T>, "optional values hold objects");

    public:
        using ValueType = T;

        constexpr Optional() noexcept : m_hasValue(false), m_empty() {}

        // From a value or anything a T can be made of.
        template <typename U = T>
            requires(!detail::IsOptional<std::remove_cvref_t<U>> && std::is_constructible_v<T, U &&>)
        constexpr explicit(!std::is_convertible_v<U&&, T>) Optional(U&& value)
            : m_hasValue(true), m_value(std::forward<U>(value))
        {
        }

        constexpr Optional(const Optional& other) : m_hasValue(false), m_empty()
        {
            if (other.m_hasValue)
            {
                ::new (static_cast<void*>(&m_value)) T(other.m_value);
                m_hasValue = true;
            }
        }

        // Copies the flag; a value is moved over and the source reset.
        constexpr Optional(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
            : m_hasValue(false), m_empty()
        {
            if (other.m_hasValue)
            {
                ::new (static_cast<void*>(&m_value)) T(std::move(other.m_value));
                m_hasValue = true;
                other.Reset();
            }
        }

#if defined(__clang__) && __clang_major__ < 16
        // Older clang cannot pick between destructors by constraint (the native fuzzing build).
        constexpr ~Optional() { Reset(); }
#else
        constexpr ~Optional()
            requires std::is_trivially_destructible_v<T>
        = default;
        constexpr ~Optional()
            requires(!std::is_trivially_destructible_v<T>)
        {
            Reset();
        }
#endif

        constexpr Optional& operator=(const Optional& other)
        {
            if (this == &other)
                return *this;
            if (other.m_hasValue)
                Assign(other.m_value);
            else
                Reset();
            return *this;
        }

        constexpr Optional& operator=(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        {
            MoveAssign(std::move(other));
            return *this;
        }

        template <typename U = T>
            requires(!detail::IsOptional<std::remove_cvref_t<U>> && std::is_constructible_v<T, U &&>)
        constexpr Optional& operator=(U&& value)
        {
            Assign(std::forward<U>(value));
            return *this;
        }

        // Destroys the value, if any; the optional is empty afterwards.
        constexpr void Reset() noexcept
        {
            if (m_hasValue)
            {
                m_hasValue = false;
                m_value.~T();
            }
        }

        // Stores the value. A present value is assigned over in place, so a
        // value that refers to the current one stays valid while it is read.
        template <typename U = T>
        constexpr void Assign(U&& value)
        {
            if constexpr (std::is_assignable_v<T&, U&&>)
            {
                if (m_hasValue)
                {
                    m_value = std::forward<U>(value);
                    return;
                }
            }
            Reset();
            ::new (static_cast<void*>(&m_value)) T(std::forward<U>(value));
            m_hasValue = true;
        }

        // Builds the value in place from constructor arguments.
        template <typename... A>
        constexpr T& Emplace(A&&... arguments)
        {
            Reset();
            ::new (static_cast<void*>(&m_value)) T(std::forward<A>(arguments)...);
            m_hasValue = true;
            return m_value;
        }

        // Self-assignment does nothing. Otherwise Reset; a value of the other
        // is moved in and the other reset, so it ends empty.
        constexpr void MoveAssign(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        {
            if (this == &other)
                return;
            Reset();
            if (other.m_hasValue)
            {
                ::new (static_cast<void*>(&m_value)) T(std::move(other.m_value));
                m_hasValue = true;
                other.Reset();
            }
        }

        constexpr bool HasValue() const noexcept { return m_hasValue; }
        constexpr bool IsEmpty() const noexcept { return !m_hasValue; }
        constexpr explicit operator bool() const noexcept { return m_hasValue; }

        // The value; the optional must hold one (callers test first).
        constexpr T& Value() & noexcept { return m_value; }
        constexpr const T& Value() const& noexcept { return m_value; }
        constexpr T& operator*() & noexcept { return m_value; }
        constexpr const T& operator*() const& noexcept { return m_value; }
        constexpr T* operator->() noexcept { return &m_value; }
        constexpr const T* operator->() const noexcept { return &m_value; }

        // The value, or the fallback when there is none.
        template <typename U>
        constexpr T ValueOr(U&& fallback) const&
        {
            return m_hasValue ? m_value : static_cast<T>(std::forward<U>(fallback));
        }

        // Moves the value out and leaves the optional empty; the optional must
        // hold a value.
        constexpr T Take()
        {
            T result(std::move(m_value));
            Reset();
            return result;
        }

        friend constexpr bool operator==(const Optional& a, const Optional& b)
            requires requires(const T& x) { x == x; }
        {
            if (a.m_hasValue != b.m_hasValue)
                return false;
            return !a.m_hasValue || a.m_value == b.m_value;
        }

        template <typename U>
            requires(!detail::IsOptional<U> && requires(const T& x, const U& y) { x == y; })
        friend constexpr bool operator==(const Optional& a, const U& b)
        {
            return a.m_hasValue && a.m_value == b;
        }

    private:
        bool m_hasValue;
        union
        {
            char m_empty;
            T m_value;
        };
    };

    template <typename T>
    Optional(T) -> Optional<T>;
}
