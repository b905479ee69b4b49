#pragma once

// Custom properties ("--" names) of a computed style. Each element that
// declares some freezes them into one immutable, counted node pointing to its
// parent's node; styles share the nearest node, so inheriting costs one count.
// Registered properties that do not inherit live in the style's own entries.
//
// Lookups never fail. Building a node or copying own entries raises
// core::OutOfMemory only. Counts are plain: one styling thread at a time.
// Releasing a long chain frees it node by node without recursion.

#include "browser/css/PropertyRegistry.h"
#include "browser/css/Token.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    struct CustomPropertyEntry
    {
        core::String name;
        // 32-bit FNV-1a of the name's bytes.
        uint32_t hash = 0;
        // 0: the guaranteed-invalid value, hiding the name farther up the chain.
        uint8_t hasValue = 1;
        css::TokenVector value;

        CustomPropertyEntry() noexcept = default;
        CustomPropertyEntry(core::StringView entryName, css::TokenVector entryValue, bool valid = true);
    };

    struct CustomPropertyNode;

    // Releases iteratively, so a chain of any length is freed without recursion.
    struct CustomPropertyNodeCounter
    {
        static void AddRef(CustomPropertyNode* node) noexcept;
        static void Release(CustomPropertyNode* node) noexcept;
    };

    using CustomPropertyChain = core::RCPtr<CustomPropertyNode, CustomPropertyNodeCounter>;

    struct CustomPropertyNode
    {
        int32_t count = 0;
        // Entries of this node and every node behind it (stops growing at UINT32_MAX).
        uint32_t entryTotal = 0;
        core::Array<CustomPropertyEntry> entries;
        // 0 an empty slot, else entry position + 1; no slots for 8 entries or fewer.
        core::Array<uint32_t> index;
        CustomPropertyChain next;

        // Takes the entries over (the source is left empty) and the parent chain;
        // the new node's count is 0 until a chain reference takes it.
        CustomPropertyNode(core::Array<CustomPropertyEntry>&& declared, CustomPropertyChain parent);
        CustomPropertyNode(const CustomPropertyNode&) = delete;
        CustomPropertyNode& operator=(const CustomPropertyNode&) = delete;

        // The entry of this node with the name, or null.
        const CustomPropertyEntry* Find(core::StringView name, uint32_t hash) const noexcept;
    };

    // The entry a chain shows for the name: the nearest node's, an invalid one included; null
    // when no node has the name.
    const CustomPropertyEntry* VisibleCustomEntry(const CustomPropertyNode* chain, core::StringView name,
                                                  uint32_t hash) noexcept;
    // Whether two entries give the same value (or are both invalid) for the same name.
    bool SameCustomEntry(const CustomPropertyEntry& a, const CustomPropertyEntry& b) noexcept;
    // The same entries in the same order.
    bool SameCustomEntries(const core::Array<CustomPropertyEntry>& a, const core::Array<CustomPropertyEntry>& b) noexcept;

    // Chains of at most this many entries in all are compared by the values they show (an
    // invalid entry counts as shown, never as a name not set): such a comparison costs at most
    // the square of it in hash comparisons, and most pages declare a few.
    constexpr uint64_t kChainsComparedByValue = 32;
    // The entries that `front` (may be null) and then the chain show, nearest first, each name
    // once, into `out` (room for kChainsComparedByValue); their count, or UINT64_MAX when they
    // would not fit.
    uint64_t VisibleCustomEntries(const core::Array<CustomPropertyEntry>* front, const CustomPropertyNode* chain,
                                  const CustomPropertyEntry** out) noexcept;
    // Whether the chain shows exactly these entries (each name once); false for a chain of
    // more than kChainsComparedByValue entries.
    bool ChainShows(const CustomPropertyNode* chain, const CustomPropertyEntry* const* entries, uint64_t count) noexcept;
    // Whether two chains of at most kChainsComparedByValue entries each show the same values.
    bool ChainsShowTheSame(const CustomPropertyNode* a, const CustomPropertyNode* b) noexcept;

    struct CustomProperties
    {
        CustomPropertyChain chain;
        css::PropertyRegistryRef registry;
        core::Array<CustomPropertyEntry> own;

        // The value of the nearest definition (registration rules first), or null.
        const css::TokenVector* Lookup(core::StringView name) const noexcept;
        // Nearest node first; an invalid entry ends the search with null.
        const css::TokenVector* LookupChain(core::StringView name) const noexcept;

        // Equality by meaning: every name of either side looks up equally.
        bool EquivalentTo(const CustomProperties& other) const;

        // Identity of chain and registry, own entries equal pairwise.
        friend bool operator==(const CustomProperties& a, const CustomProperties& b) noexcept;
    };
}
