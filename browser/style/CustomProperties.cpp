/*
 * Builds the immutable nodes that hold custom properties and answers lookups and comparisons over
 * chains of them. A chain lookup hashes the name once, walks from the nearest node towards the
 * root and stops at the first entry with the name, so a nearer entry hides farther ones even when
 * it is invalid. Lookup in a style adds the registration rules on top of that walk. Comparisons
 * differ in strength: operator== wants the same chain pointer, ChainsShowTheSame compares the
 * visible entries of short chains, and EquivalentTo compares the lookup result of each name.
 */
#include "browser/style/CustomProperties.h"

#include "core/HashMap.h"

namespace browser::style
{
    namespace
    {
        // Find goes by whether the index is empty, not by this limit, so only the constructor
        // decides which nodes are scanned.
        constexpr uint64_t kCustomPropertyScanLimit = 8;

        // The hash rejects most other names cheaply; the name comparison still decides, because
        // two names can share a 32-bit hash.
        bool CustomPropertyEntryMatches(const CustomPropertyEntry& entry, core::StringView name, uint32_t hash) noexcept
        {
            return entry.hash == hash && entry.name.View() == name;
        }

        // Tokens are compared even when both entries are invalid, so an invalid entry has to have
        // its tokens cleared to equal another one.
        bool CustomPropertyEntriesEqual(const CustomPropertyEntry& a, const CustomPropertyEntry& b) noexcept
        {
            return a.name == b.name && a.hasValue == b.hasValue && css::TokenVectorsIdentical(a.value, b.value);
        }

        // Distinct names in order of first appearance; the set keeps the
        // collection linear however many properties there are.
        struct CustomPropertyNameList
        {
            // The views point into the names of the collected entries, so the list must not
            // outlive the chains it was filled from.
            core::Array<core::StringView> names;
            core::HashSet<core::StringView> seen;
        };

        void AddCustomPropertyName(CustomPropertyNameList& list, core::StringView name)
        {
            if (list.seen.TryInsert(name) != list.seen.end())
                list.names.PushBack(name);
        }

        void CollectCustomPropertyNames(CustomPropertyNameList& list, const CustomPropertyNode* node)
        {
            for (; node != nullptr; node = node->next.Get())
                for (const CustomPropertyEntry& entry : node->entries)
                    AddCustomPropertyName(list, entry.name);
        }
    }

    CustomPropertyEntry::CustomPropertyEntry(core::StringView entryName, css::TokenVector entryValue, bool valid)
        : name(entryName), hash(css::HashCustomPropertyName(entryName)), hasValue(valid ? 1 : 0),
          value(std::move(entryValue))
    {
    }

    void CustomPropertyNodeCounter::AddRef(CustomPropertyNode* node) noexcept
    {
        ++node->count;
    }

    void CustomPropertyNodeCounter::Release(CustomPropertyNode* node) noexcept
    {
        // A chain reference gives up one count here. With C -> B -> A and B also held elsewhere,
        // releasing C deletes C, takes B from 2 to 1 and stops, leaving A untouched. The null test
        // ends the loop behind the root node.
        while (node != nullptr && --node->count == 0)
        {
            // Detach the parent before deleting, so the node's destructor does
            // not release it (and recurse); the loop releases it instead.
            CustomPropertyNode* parent = node->next.Detach();
            delete node;
            node = parent;
        }
    }

    CustomPropertyNode::CustomPropertyNode(core::Array<CustomPropertyEntry>&& declared, CustomPropertyChain parent)
        : entries(std::move(declared)), next(std::move(parent))
    {
        // Reads the members, since the parameters have been moved from by now. The total counts a
        // name again for each node that declares it, so it is an upper bound on the distinct names
        // shown.
        const uint64_t total = entries.Count() + (next ? next->entryTotal : 0);
        entryTotal = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
        uint64_t n = entries.Count();
        if (n <= kCustomPropertyScanLimit)
            return;
        // A power of two lets the mask replace a division, and at least twice the entry count
        // keeps half the slots empty. For 9 entries, 16 is below 18, so the table gets 32 slots.
        uint64_t slots = 16;
        while (slots < n * 2)
            slots *= 2;
        index.Resize(slots);
        for (uint64_t i = 0; i < slots; ++i)
            index[i] = 0;
        uint64_t mask = slots - 1;
        for (uint64_t i = 0; i < n; ++i)
        {
            uint64_t slot = entries[i].hash & mask;
            // Linear probing, wrapping at the end: if two hashes both mask to slot 5, the later
            // entry lands in slot 6 when that is free. The loop ends because the table is never
            // full.
            while (index[slot] != 0)
                slot = (slot + 1) & mask;
            index[slot] = static_cast<uint32_t>(i + 1);
        }
    }

    // The hash must be HashCustomPropertyName of the same name; with any other value an existing
    // entry is missed.
    const CustomPropertyEntry* CustomPropertyNode::Find(core::StringView name, uint32_t hash) const noexcept
    {
        uint64_t slots = index.Count();
        if (slots == 0)
        {
            for (const CustomPropertyEntry& entry : entries)
                if (CustomPropertyEntryMatches(entry, name, hash))
                    return &entry;
            return nullptr;
        }
        uint64_t mask = slots - 1;
        uint64_t slot = hash & mask;
        for (uint64_t probes = 0; probes < slots; ++probes)
        {
            uint32_t position = index[slot];
            // Entries are never removed from a node, so an empty slot on the probe path proves
            // that the name is not here.
            if (position == 0)
                return nullptr;
            const CustomPropertyEntry& entry = entries[position - 1];
            if (CustomPropertyEntryMatches(entry, name, hash))
                return &entry;
            slot = (slot + 1) & mask;
        }
        return nullptr;
    }

    // Unlike LookupChain, this hands back an invalid entry too, so a caller can tell a name made
    // invalid from one that no node declares.
    const CustomPropertyEntry* VisibleCustomEntry(const CustomPropertyNode* chain, core::StringView name,
                                                  uint32_t hash) noexcept
    {
        for (const CustomPropertyNode* node = chain; node != nullptr; node = node->next.Get())
            if (const CustomPropertyEntry* entry = node->Find(name, hash))
                return entry;
        return nullptr;
    }

    bool SameCustomEntry(const CustomPropertyEntry& a, const CustomPropertyEntry& b) noexcept
    {
        return a.hash == b.hash && CustomPropertyEntriesEqual(a, b);
    }

    bool SameCustomEntries(const core::Array<CustomPropertyEntry>& a, const core::Array<CustomPropertyEntry>& b) noexcept
    {
        if (a.Count() != b.Count())
            return false;
        for (uint64_t i = 0; i < a.Count(); ++i)
            if (!SameCustomEntry(a[i], b[i]))
                return false;
        return true;
    }

    uint64_t VisibleCustomEntries(const core::Array<CustomPropertyEntry>* front, const CustomPropertyNode* chain,
                                  const CustomPropertyEntry** out) noexcept
    {
        uint64_t count = 0;
        // Answers true for a repeated name as well: the nearer entry is already in the output and
        // the hidden one takes no room. False means one more distinct name than the output can
        // hold.
        const auto add = [&](const CustomPropertyEntry& entry) {
            for (uint64_t i = 0; i < count; ++i)
                if (out[i]->hash == entry.hash && out[i]->name == entry.name)
                    return true;
            if (count == kChainsComparedByValue)
                return false;
            out[count++] = &entry;
            return true;
        };
        if (front != nullptr)
            for (const CustomPropertyEntry& entry : *front)
                if (!add(entry))
                    return UINT64_MAX;
        for (const CustomPropertyNode* node = chain; node != nullptr; node = node->next.Get())
            for (const CustomPropertyEntry& entry : node->entries)
                if (!add(entry))
                    return UINT64_MAX;
        return count;
    }

    bool ChainShows(const CustomPropertyNode* chain, const CustomPropertyEntry* const* entries, uint64_t count) noexcept
    {
        const CustomPropertyEntry* shown[kChainsComparedByValue];
        // The total is checked first, so the collection cannot overflow the array. Equal counts of
        // distinct names, with each given entry found below, leave no room for an extra name in
        // the chain. A null chain fails even for a count of 0.
        if (chain == nullptr || chain->entryTotal > kChainsComparedByValue ||
            VisibleCustomEntries(nullptr, chain, shown) != count)
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            const CustomPropertyEntry* theirs = VisibleCustomEntry(chain, entries[i]->name.View(), entries[i]->hash);
            if (theirs == nullptr || !SameCustomEntry(*theirs, *entries[i]))
                return false;
        }
        return true;
    }

    bool ChainsShowTheSame(const CustomPropertyNode* a, const CustomPropertyNode* b) noexcept
    {
        if (a == b)
            return true;
        const CustomPropertyEntry* shown[kChainsComparedByValue];
        if (a == nullptr || a->entryTotal > kChainsComparedByValue)
            return false;
        // The total checked above guarantees a real count here, never UINT64_MAX. A null b is
        // turned down by ChainShows.
        return ChainShows(b, shown, VisibleCustomEntries(nullptr, a, shown));
    }

    const css::TokenVector* CustomProperties::LookupChain(core::StringView name) const noexcept
    {
        uint32_t hash = css::HashCustomPropertyName(name);
        for (const CustomPropertyNode* node = chain.Get(); node != nullptr; node = node->next.Get())
        {
            if (const CustomPropertyEntry* entry = node->Find(name, hash))
                return entry->hasValue ? &entry->value : nullptr;
        }
        return nullptr;
    }

    const css::TokenVector* CustomProperties::Lookup(core::StringView name) const noexcept
    {
        const css::PropertyRegistration* registration = registry ? registry->Find(name) : nullptr;
        if (registration == nullptr)
            return LookupChain(name);
        // An inheriting registration falls back to its initial value both when no node has the
        // name and when the nearest entry is invalid, since LookupChain gives null for either.
        if (registration->inherits)
        {
            if (const css::TokenVector* found = LookupChain(name))
                return found;
        }
        else
        {
            // For a property that does not inherit only the style's own entries count; the chain
            // is not consulted. An invalid own entry leaves the loop and yields the initial value.
            for (const CustomPropertyEntry& entry : own)
            {
                if (entry.name.View() == name)
                {
                    if (entry.hasValue)
                        return &entry.value;
                    break;
                }
            }
        }
        return registration->hasInitialValue ? &registration->initialValue : nullptr;
    }

    bool CustomProperties::EquivalentTo(const CustomProperties& other) const
    {
        CustomPropertyNameList list;
        CollectCustomPropertyNames(list, chain.Get());
        CollectCustomPropertyNames(list, other.chain.Get());
        for (const CustomPropertyEntry& entry : own)
            AddCustomPropertyName(list, entry.name);
        for (const CustomPropertyEntry& entry : other.own)
            AddCustomPropertyName(list, entry.name);
        // Equal registrations make a name that neither side declares look up equally, so only the
        // collected names need checking.
        if (!css::PropertyRegistry::Equals(registry.Get(), other.registry.Get()))
            return false;
        for (const core::StringView& name : list.names)
        {
            const css::TokenVector* mine = Lookup(name);
            const css::TokenVector* theirs = other.Lookup(name);
            // Two nulls count as equal, so a name invalid on one side and not set on the other
            // does not make the styles differ here.
            if ((mine == nullptr) != (theirs == nullptr))
                return false;
            if (mine != nullptr && !css::TokenVectorsIdentical(*mine, *theirs))
                return false;
        }
        return true;
    }

    bool operator==(const CustomProperties& a, const CustomProperties& b) noexcept
    {
        // Chains built separately with the same contents compare unequal; the answer costs no walk
        // over the nodes. Own entries must also agree in order.
        if (a.chain.Get() != b.chain.Get() || a.registry.Get() != b.registry.Get() || a.own.Count() != b.own.Count())
            return false;
        for (uint64_t i = 0; i < a.own.Count(); ++i)
            if (!CustomPropertyEntriesEqual(a.own[i], b.own[i]))
                return false;
        return true;
    }
}
