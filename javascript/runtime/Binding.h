#pragma once

// javascript::Binding: one named binding of an environment record, and of the
// template a compiled scope gives each environment made for it. A plain
// record: copying it copies the name, the value and the flags.
//
// The name and the flags sit in the value's tail padding, so that a binding
// takes 16 bytes and a closure's environment of one binding 80. The name's
// pointer is kept in six bytes, as a property entry keeps its key (a
// user-space address has at most 48 significant bits on the 64-bit targets we
// build for); storing a name above that ends the process rather than lose its
// top. An import binding keeps its position in the environment's import list
// in its value: writers of values leave import bindings alone, and a value
// that holds no position reads as uninitialised. Nothing here throws.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    namespace detail
    {
        // Writes the message (of its length in bytes) to the standard error
        // and ends the process: what a record that keeps a pointer in six
        // bytes does with one that does not fit.
        [[noreturn]] void EndForUnfitAddress(const char* message, uint64_t length) noexcept;
    }

    // A counted name in six bytes, with the StringRef operations bindings use.
    class BindingName
    {
    public:
        BindingName() noexcept = default;
        BindingName(const BindingName& other) noexcept { Store(StringRef(other.Get()).Detach()); }
        BindingName(BindingName&& other) noexcept : m_low(other.m_low), m_middle(other.m_middle), m_high(other.m_high)
        {
            other.Store(nullptr);
        }
        ~BindingName() { StringRef::Adopt(Get()); }
        BindingName& operator=(const BindingName& other) noexcept { return Replace(StringRef(other.Get()).Detach()); }
        BindingName& operator=(BindingName&& other) noexcept
        {
            if (this != &other)
            {
                PrimitiveString* taken = other.Get();
                other.Store(nullptr);
                Replace(taken);
            }
            return *this;
        }
        BindingName& operator=(const StringRef& name) noexcept { return Replace(StringRef(name).Detach()); }
        BindingName& operator=(StringRef&& name) noexcept { return Replace(name.Detach()); }

        PrimitiveString* Get() const noexcept
        {
            return reinterpret_cast<PrimitiveString*>(uintptr_t(m_low) | (uintptr_t(m_middle) << 16) |
                                                      (uintptr_t(m_high) << 32));
        }
        PrimitiveString* operator->() const noexcept { return Get(); }
        explicit operator bool() const noexcept { return (m_low | m_middle | m_high) != 0; }

    private:
        [[noreturn]] static void AddressDoesNotFit() noexcept;
        // Takes over a count the caller holds, then lets go of the old name.
        BindingName& Replace(PrimitiveString* name) noexcept
        {
            PrimitiveString* old = Get();
            Store(name);
            StringRef::Adopt(old);
            return *this;
        }
        void Store(PrimitiveString* name) noexcept
        {
            const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(name));
            if ((bits >> 48) != 0)
                AddressDoesNotFit();
            m_low = static_cast<uint16_t>(bits);
            m_middle = static_cast<uint16_t>(bits >> 16);
            m_high = static_cast<uint16_t>(bits >> 32);
        }

        uint16_t m_low = 0;
        uint16_t m_middle = 0;
        uint16_t m_high = 0;
    };

    struct Binding
    {
        // Empty until initialised; an import binding's position in its list.
        [[no_unique_address]] Value value;
        uint8_t immutable : 1 = 0;
        // Assignment is ignored in sloppy code and a TypeError in strict code
        // (the own name of a named function expression).
        uint8_t silentImmutable : 1 = 0;
        // Declared by let, const or class.
        uint8_t lexical : 1 = 0;
        // Made by a var declaration of eval code.
        uint8_t deletable : 1 = 0;
        // An alias of a binding of another module, through the import list.
        uint8_t import : 1 = 0;
        BindingName name;

        void MakeImport(uint32_t position) noexcept
        {
            import = 1;
            value = Value::Number(static_cast<double>(position));
        }
        // The import list position of an import binding; past every list's
        // end (UINT32_MAX) for a value that holds no position, so that a
        // stray write reads as uninitialised rather than as another import.
        uint32_t ImportPosition() const noexcept
        {
            if (!value.IsNumber())
                return UINT32_MAX;
            const double position = value.AsNumber();
            if (!(position >= 0 && position < 4294967295.0))
                return UINT32_MAX;
            const uint32_t whole = static_cast<uint32_t>(position);
            return static_cast<double>(whole) == position ? whole : UINT32_MAX;
        }
    };
    static_assert(sizeof(Binding) == 16, "a binding's name and flags share its value's padding");
}
