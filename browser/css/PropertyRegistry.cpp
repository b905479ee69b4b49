#include "browser/css/PropertyRegistry.h"

namespace browser::css
{
    const PropertyRegistration* PropertyRegistry::Find(core::StringView name) const noexcept
    {
        uint64_t slots = index.Count();
        if (slots == 0)
            return nullptr;
        uint64_t mask = slots - 1;
        uint64_t slot = HashCustomPropertyName(name) & mask;
        for (uint64_t probes = 0; probes < slots; ++probes)
        {
            uint32_t entry = index[slot];
            if (entry == 0)
                return nullptr;
            const PropertyRegistration& registration = registrations[entry - 1];
            if (registration.name.View() == name)
                return &registration;
            slot = (slot + 1) & mask;
        }
        return nullptr;
    }

    void PropertyRegistry::RebuildIndex()
    {
        uint64_t slots = 16;
        while (slots < registrations.Count() * 2)
            slots *= 2;
        core::Array<uint32_t> table;
        table.Resize(slots);
        for (uint64_t i = 0; i < slots; ++i)
            table[i] = 0;
        uint64_t mask = slots - 1;
        for (uint64_t i = 0; i < registrations.Count(); ++i)
        {
            uint64_t slot = HashCustomPropertyName(registrations[i].name) & mask;
            while (table[slot] != 0)
                slot = (slot + 1) & mask;
            table[slot] = static_cast<uint32_t>(i + 1);
        }
        index.Swap(table);
    }

    bool PropertyRegistry::Equals(const PropertyRegistry* a, const PropertyRegistry* b) noexcept
    {
        if (a == b)
            return true;
        if (a == nullptr || b == nullptr || a->registrations.Count() != b->registrations.Count())
            return false;
        for (uint64_t i = 0; i < a->registrations.Count(); ++i)
        {
            const PropertyRegistration& x = a->registrations[i];
            const PropertyRegistration& y = b->registrations[i];
            if (!(x.name == y.name) || x.inherits != y.inherits || x.hasInitialValue != y.hasInitialValue ||
                x.universal != y.universal || !(x.syntaxText == y.syntaxText))
                return false;
            if (x.initialValue.Count() != y.initialValue.Count())
                return false;
            for (uint64_t t = 0; t < x.initialValue.Count(); ++t)
            {
                const Token& p = x.initialValue[t];
                const Token& q = y.initialValue[t];
                if (p.kind != q.kind || !(p.value == q.value) || !(p.number == q.number) ||
                    !(p.representation == q.representation))
                    return false;
            }
        }
        return true;
    }

    bool TokenVectorsIdentical(const TokenVector& a, const TokenVector& b) noexcept
    {
        if (a.Count() != b.Count())
            return false;
        for (uint64_t i = 0; i < a.Count(); ++i)
        {
            const Token& p = a[i];
            const Token& q = b[i];
            if (p.kind != q.kind || !(p.value == q.value) || !(p.representation == q.representation) ||
                !(p.number == q.number) || !(p.lengthPart == q.lengthPart) || p.expression.Get() != q.expression.Get() ||
                p.isInteger != q.isInteger || p.isComputed != q.isComputed || p.isIdHash != q.isIdHash ||
                p.reachedEnd != q.reachedEnd || p.rangeFirst != q.rangeFirst || p.rangeLast != q.rangeLast)
                return false;
        }
        return true;
    }
}
