#pragma once

// The shared-memory atomic primitives of Atomics, shared array buffers and
// WebAssembly's atomic instructions: sequentially consistent operations on an
// unsigned integer of width 1, 2, 4 or 8 bytes at an address the caller has
// validated (in bounds and aligned to the width). Results are zero-extended
// to 64 bits; operands wrap modulo 2^(8 x width). Nothing here throws.

#include <cstdint>

namespace javascript
{
    enum class AtomicOperation : uint8_t
    {
        Add = 0,
        Subtract = 1,
        And = 2,
        Or = 3,
        Xor = 4,
        Exchange = 5,
    };

    namespace atomic_primitives_detail
    {
        template <typename T>
        inline uint64_t ReadModifyWrite(void* address, AtomicOperation operation, uint64_t operand) noexcept
        {
            T* p = static_cast<T*>(address);
            const T v = static_cast<T>(operand);
            switch (operation)
            {
            case AtomicOperation::Add:
                return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
            case AtomicOperation::Subtract:
                // The addition of the negated operand.
                return __atomic_fetch_add(p, static_cast<T>(T(0) - v), __ATOMIC_SEQ_CST);
            case AtomicOperation::And:
                return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
            case AtomicOperation::Or:
                return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
            case AtomicOperation::Xor:
                return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST);
            default:
                return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
            }
        }

        template <typename T>
        inline uint64_t CompareExchange(void* address, uint64_t expected, uint64_t replacement) noexcept
        {
            T previous = static_cast<T>(expected);
            __atomic_compare_exchange_n(static_cast<T*>(address), &previous, static_cast<T>(replacement), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
            return previous;
        }
    }

    inline uint64_t AtomicLoad(const void* address, uint32_t width) noexcept
    {
        switch (width)
        {
        case 1:
            return __atomic_load_n(static_cast<const uint8_t*>(address), __ATOMIC_SEQ_CST);
        case 2:
            return __atomic_load_n(static_cast<const uint16_t*>(address), __ATOMIC_SEQ_CST);
        case 4:
            return __atomic_load_n(static_cast<const uint32_t*>(address), __ATOMIC_SEQ_CST);
        default:
            return __atomic_load_n(static_cast<const uint64_t*>(address), __ATOMIC_SEQ_CST);
        }
    }

    // The previous value; any operation code past Xor exchanges.
    inline uint64_t AtomicReadModifyWrite(void* address, uint32_t width, AtomicOperation operation, uint64_t operand) noexcept
    {
        switch (width)
        {
        case 1:
            return atomic_primitives_detail::ReadModifyWrite<uint8_t>(address, operation, operand);
        case 2:
            return atomic_primitives_detail::ReadModifyWrite<uint16_t>(address, operation, operand);
        case 4:
            return atomic_primitives_detail::ReadModifyWrite<uint32_t>(address, operation, operand);
        default:
            return atomic_primitives_detail::ReadModifyWrite<uint64_t>(address, operation, operand);
        }
    }

    inline uint64_t AtomicExchange(void* address, uint32_t width, uint64_t value) noexcept
    {
        return AtomicReadModifyWrite(address, width, AtomicOperation::Exchange, value);
    }

    // The previous value; the store happens only when it equals expected.
    inline uint64_t AtomicCompareExchange(void* address, uint32_t width, uint64_t expected, uint64_t replacement) noexcept
    {
        switch (width)
        {
        case 1:
            return atomic_primitives_detail::CompareExchange<uint8_t>(address, expected, replacement);
        case 2:
            return atomic_primitives_detail::CompareExchange<uint16_t>(address, expected, replacement);
        case 4:
            return atomic_primitives_detail::CompareExchange<uint32_t>(address, expected, replacement);
        default:
            return atomic_primitives_detail::CompareExchange<uint64_t>(address, expected, replacement);
        }
    }
}
