#pragma once

// javascript::PrimitiveBigInt: the counted, immutable payload of a script
// BigInt: a sign and a normalised magnitude. Zero is never negative. A
// payload is not a heap cell and never traced; it is freed when its count
// reaches zero. javascript::BigIntRef holds one count. Nothing here throws.

#include "core/BigUnsigned.h"

#include <cstdint>

namespace javascript
{
    class PrimitiveBigInt
    {
    public:
        PrimitiveBigInt() noexcept = default;
        PrimitiveBigInt(core::BigUnsigned&& magnitude, bool negative) noexcept
            : m_magnitude(static_cast<core::BigUnsigned&&>(magnitude)), m_negative(negative && !m_magnitude.IsZero())
        {
        }
        PrimitiveBigInt(const PrimitiveBigInt&) = delete;
        PrimitiveBigInt& operator=(const PrimitiveBigInt&) = delete;

        const core::BigUnsigned& Magnitude() const noexcept { return m_magnitude; }
        bool IsNegative() const noexcept { return m_negative; }
        bool IsZero() const noexcept { return m_magnitude.IsZero(); }
        int32_t Count() const noexcept { return m_count; }

        // Text in radix 2 to 36 (javascript/runtime/BigInt.h has the rest).
        core::TString<core::UTF8> ToString(int32_t radix) const;
        int Compare(const PrimitiveBigInt& other) const noexcept;
        int CompareWithNumber(double number) const;

        void AddRef() noexcept { ++m_count; }
        void Release() noexcept
        {
            if (--m_count == 0)
                Free(this);
        }
        // Frees the limbs, then the record.
        static void Free(PrimitiveBigInt* payload) noexcept;

    private:
        core::BigUnsigned m_magnitude;
        int32_t m_count = 0;
        bool m_negative = false;
    };

    // magnitude x 2^exponent rounded once to the nearest double (ties to
    // even); beyond the largest double, Infinity.
    double BigUnsignedToDouble(const core::BigUnsigned& magnitude, int64_t exponent) noexcept;

    // One counted reference to a BigInt payload, or null.
    class BigIntRef
    {
    public:
        constexpr BigIntRef() noexcept = default;
        explicit BigIntRef(PrimitiveBigInt* payload) noexcept : m_payload(payload)
        {
            if (payload != nullptr)
                payload->AddRef();
        }
        BigIntRef(const BigIntRef& other) noexcept : BigIntRef(other.m_payload) {}
        BigIntRef(BigIntRef&& other) noexcept : m_payload(other.m_payload) { other.m_payload = nullptr; }
        ~BigIntRef() { Release(); }

        BigIntRef& operator=(const BigIntRef& other) noexcept
        {
            if (this != &other)
            {
                PrimitiveBigInt* payload = other.m_payload;
                if (payload != nullptr)
                    payload->AddRef();
                Release();
                m_payload = payload;
            }
            return *this;
        }
        BigIntRef& operator=(BigIntRef&& other) noexcept
        {
            if (this != &other)
            {
                PrimitiveBigInt* taken = other.m_payload;
                other.m_payload = nullptr;
                Release();
                m_payload = taken;
            }
            return *this;
        }

        void Release() noexcept
        {
            if (m_payload != nullptr)
            {
                PrimitiveBigInt* payload = m_payload;
                m_payload = nullptr;
                payload->Release();
            }
        }
        PrimitiveBigInt* Detach() noexcept
        {
            PrimitiveBigInt* payload = m_payload;
            m_payload = nullptr;
            return payload;
        }

        PrimitiveBigInt* Get() const noexcept { return m_payload; }
        PrimitiveBigInt* operator->() const noexcept { return m_payload; }
        PrimitiveBigInt& operator*() const noexcept { return *m_payload; }
        explicit operator bool() const noexcept { return m_payload != nullptr; }

    private:
        PrimitiveBigInt* m_payload = nullptr;
    };
}
