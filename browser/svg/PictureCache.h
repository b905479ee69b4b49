#pragma once

// The page's cache of Pictures built for inline svg elements. Get serialises
// the element's subtree (names, attributes, element children) and marks each
// element whose style the page already knows, recording those styles; an
// equal key with equal styles returns the Picture built before. A miss
// builds through the recorded styles only, and the Picture is stored only
// when it depended on nothing else (no references, no images, no style the
// key lacked) and its key is at most 256 KiB. At most 256 entries and 4 MiB
// of keys are kept, the least recently used going first.
//
// No lock: used on the thread that lays out the page. Get raises
// core::OutOfMemory; stored entries stay valid.

#include "browser/svg/PictureRef.h"
#include "browser/svg/TreeBuilder.h"

#include "core/Array.h"

#include <cstdint>

namespace browser::svg
{
    class PictureCache
    {
    public:
        static constexpr uint64_t kMaxEntries = 256;
        static constexpr uint64_t kMaxTotalKeyBytes = 4194304;
        static constexpr uint64_t kMaxKeyBytes = 262144;

        PictureCache() = default;
        PictureCache(const PictureCache&) = delete;
        PictureCache& operator=(const PictureCache&) = delete;

        PictureRef Get(const dom::Element* outermost, StyleSource& fallback, ImageSource* images,
                       ExternalSource* external);

        uint32_t Hits() const noexcept { return m_hits; }
        uint32_t Builds() const noexcept { return m_builds; }
        uint64_t EntryCount() const noexcept { return m_entries.Count(); }
        uint64_t TotalKeyBytes() const noexcept { return m_totalKeyBytes; }

        // The 64-bit hash of a key (FNV-1a over bytes mixed by Wang's integer hash).
        static uint64_t HashKey(const uint8_t* bytes, uint64_t count) noexcept;

    private:
        struct Entry
        {
            uint64_t hash = 0;
            core::Array<uint8_t> key;
            core::Array<ShapeStyle> styles;
            PictureRef picture;
            uint32_t lastUse = 0;
        };

        // Appends the key of the element's subtree, walking without recursion.
        void AppendKey(const dom::Element* element, StyleSource& fallback);
        void Insert(uint64_t hash, PictureRef picture);

        core::Array<Entry> m_entries;
        uint64_t m_totalKeyBytes = 0;
        uint32_t m_useCounter = 0;
        uint32_t m_hits = 0;
        uint32_t m_builds = 0;
        core::Array<uint8_t> m_key;
        core::Array<ShapeStyle> m_styles;
        core::Array<const dom::Element*> m_elements;
    };

    bool SameShapeStyle(const ShapeStyle& a, const ShapeStyle& b) noexcept;
}
