#pragma once

// javascript::PackedStringRef: one counted reference to a string, or null,
// kept in six bytes of byte alignment, so that a record can keep it in its
// value's tail padding (a property entry's key, a binding's name). A
// user-space address has at most 48 significant bits on the 64-bit targets we
// build for; storing a string above that ends the process rather than lose
// its top. Nothing here throws.

#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>
#include <cstring>

namespace javascript
{
    class PackedStringRef
    {
    public:
        PackedStringRef() noexcept = default;
        PackedStringRef(const PackedStringRef& other) noexcept { Store(StringRef(other.Get()).Detach()); }
        PackedStringRef(PackedStringRef&& other) noexcept
        {
            std::memcpy(m_bits, other.m_bits, sizeof m_bits);
            std::memset(other.m_bits, 0, sizeof other.m_bits);
        }
        ~PackedStringRef() { StringRef::Adopt(Get()); }
        PackedStringRef& operator=(const PackedStringRef& other) noexcept
        {
            return Replace(StringRef(other.Get()).Detach());
        }
        PackedStringRef& operator=(PackedStringRef&& other) noexcept
        {
            if (this != &other)
            {
                PrimitiveString* taken = other.Get();
                std::memset(other.m_bits, 0, sizeof other.m_bits);
                Replace(taken);
            }
            return *this;
        }
        PackedStringRef& operator=(const StringRef& string) noexcept { return Replace(StringRef(string).Detach()); }
        PackedStringRef& operator=(StringRef&& string) noexcept { return Replace(string.Detach()); }
        // Counts the new string before letting go of the old one.
        void Set(PrimitiveString* string) noexcept { Replace(StringRef(string).Detach()); }

        PrimitiveString* Get() const noexcept
        {
            uint32_t low;
            uint16_t high;
            std::memcpy(&low, m_bits, sizeof low);
            std::memcpy(&high, m_bits + sizeof low, sizeof high);
            return reinterpret_cast<PrimitiveString*>(uintptr_t(low) | (uintptr_t(high) << 32));
        }
        PrimitiveString* operator->() const noexcept { return Get(); }
        explicit operator bool() const noexcept { return Get() != nullptr; }

    private:
        [[noreturn]] static void AddressDoesNotFit() noexcept;
        // Takes over a count the caller holds, then lets go of the old string.
        PackedStringRef& Replace(PrimitiveString* string) noexcept
        {
            PrimitiveString* old = Get();
            Store(string);
            StringRef::Adopt(old);
            return *this;
        }
        void Store(PrimitiveString* string) noexcept
        {
            const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(string));
            if ((bits >> 48) != 0)
                AddressDoesNotFit();
            const uint32_t low = static_cast<uint32_t>(bits);
            const uint16_t high = static_cast<uint16_t>(bits >> 32);
            std::memcpy(m_bits, &low, sizeof low);
            std::memcpy(m_bits + sizeof low, &high, sizeof high);
        }

        unsigned char m_bits[6] = {};
    };
    static_assert(sizeof(PackedStringRef) == 6 && alignof(PackedStringRef) == 1,
                  "a packed string reference fits six bytes of a value's padding");
}
