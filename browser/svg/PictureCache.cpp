/*
 * Finds or builds the Picture of an inline svg element. Get flattens the subtree into a byte key
 * with a parallel list of styles, hashes the key, and scans the entries for one whose hash, bytes
 * and styles all agree. On a miss it runs BuildTree through a StyleSource that answers from those
 * same styles and remembers being asked for others, then hands a storable result to Insert. The
 * key, style and element arrays are members that Get refills, so they must stay untouched from
 * AppendKey until Insert has copied them.
 */
#include "browser/svg/PictureCache.h"

#include "browser/dom/Element.h"
#include "browser/svg/RenderTree.h"

#include "core/HashMap.h"

#include <cstring>
#include <utility>

namespace browser::svg
{
    namespace
    {
        // Answers from the styles recorded with a cache key; anything else goes to the
        // fallback and is noted, so that such a build is not stored.
        class MadeOfStyles final : public StyleSource
        {
        public:
            MadeOfStyles(StyleSource& fallback, const core::HashMap<const dom::Element*, uint64_t>& positions,
                         const core::Array<ShapeStyle>& styles) noexcept
                : m_fallback(fallback), m_positions(positions), m_styles(styles)
            {
            }

            bool StyleOf(const dom::Element* element, ShapeStyle& out) override
            {
                if (const uint64_t* position = m_positions.Find(element))
                {
                    out = m_styles[*position];
                    return true;
                }
                // Set before the call, so the build counts as dependent on outside styles even
                // when the fallback has none to give.
                fellBack = true;
                return m_fallback.StyleOf(element, out);
            }
            // A lookup that misses the recorded styles also sets fellBack, and it reaches the
            // fallback's StyleOf, not its LookupStyle.
            bool LookupStyle(const dom::Element* element, ShapeStyle& out) override { return StyleOf(element, out); }

            bool fellBack = false;

        private:
            // All three are borrowed and must outlive this object; the style array must keep the
            // order the positions were taken from.
            StyleSource& m_fallback;
            const core::HashMap<const dom::Element*, uint64_t>& m_positions;
            const core::Array<ShapeStyle>& m_styles;
        };

        void AppendKeyBytes(core::Array<uint8_t>& key, const void* bytes, uint64_t count)
        {
            const auto* p = static_cast<const uint8_t*>(bytes);
            for (uint64_t i = 0; i < count; ++i)
                key.PushBack(p[i]);
        }

        // Writes the low 32 bits, lowest byte first, whatever the machine's byte order: 258 gives
        // 2, 1, 0, 0.
        void AppendKeyCount(core::Array<uint8_t>& key, uint64_t count)
        {
            const uint32_t low = static_cast<uint32_t>(count);
            const uint8_t bytes[4] = {uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(low >> 24)};
            AppendKeyBytes(key, bytes, 4);
        }

        // The length goes first so that neighbouring texts cannot run together: "ab" then "c"
        // starts with 2, "a" then "bc" with 1, though the joined letters are the same.
        void AppendKeyText(core::Array<uint8_t>& key, core::StringView text)
        {
            AppendKeyCount(key, text.Length());
            AppendKeyBytes(key, text.Data(), text.Length());
        }

        bool SameLengthContext(const LengthContext& a, const LengthContext& b) noexcept
        {
            return a.fontSize == b.fontSize && a.rootFontSize == b.rootFontSize && a.referenceWidth == b.referenceWidth &&
                   a.referenceHeight == b.referenceHeight && a.viewportWidth == b.viewportWidth &&
                   a.viewportHeight == b.viewportHeight;
        }
    }

    // The filter reference is compared as text, and the length context counts as part of the
    // style, so equal markup under another font size or viewport does not match. A new ShapeStyle
    // field that affects the built tree must be compared here too, or Get could return a Picture
    // made for another value.
    bool SameShapeStyle(const ShapeStyle& a, const ShapeStyle& b) noexcept
    {
        return a.svg == b.svg && a.color == b.color && a.rendered == b.rendered && a.visible == b.visible &&
               a.opacity == b.opacity && a.overflowVisible == b.overflowVisible &&
               a.filterReference.View().Equals(b.filterReference.View()) && SameLengthContext(a.context, b.context);
    }

    uint64_t PictureCache::HashKey(const uint8_t* bytes, uint64_t count) noexcept
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint64_t i = 0; i < count; ++i)
        {
            // The multipliers stand for shift-and-add steps: 265 is 1 + 8 + 256, and 21 is 1 + 4 +
            // 16. Unsigned wrapping is relied on: byte 0 gives 0 - 1, all 64 bits set.
            uint64_t a = uint64_t(bytes[i]) * 0x1fffffull - 1;
            a ^= a >> 24;
            a *= 265;
            a ^= a >> 14;
            a *= 21;
            a ^= a >> 28;
            a *= 0x80000001ull;
            h = (h ^ a) * 0x100000001b3ull;
        }
        return h;
    }

    void PictureCache::AppendKey(const dom::Element* root, StyleSource& fallback)
    {
        struct Frame
        {
            const dom::Element* element;
            // Index of the first child not yet looked at, where the walk resumes once a child's
            // subtree is closed.
            uint64_t nextChild;
        };
        core::Array<Frame> stack;
        const auto open = [&](const dom::Element* x) {
            m_key.PushBack('<');
            m_key.PushBack(x->namespaceId);
            AppendKeyText(m_key, x->localName.View());
            AppendKeyCount(m_key, x->attributes.Count());
            // Attributes go in stored order, so the same set in another order gives another key
            // and simply misses.
            for (uint64_t i = 0; i < x->attributes.Count(); ++i)
            {
                const dom::Attribute& a = x->attributes[i];
                m_key.PushBack(a.namespaceId);
                AppendKeyText(m_key, a.name.View());
                AppendKeyText(m_key, a.prefix.View());
                AppendKeyText(m_key, a.namespaceURI.View());
                AppendKeyText(m_key, a.value.View());
            }
            ShapeStyle style;
            // An element without a known style leaves only '-' in the key and nothing in the
            // arrays. If the build then asks for its style, MadeOfStyles falls back and the
            // Picture is not stored.
            if (fallback.LookupStyle(x, style))
            {
                m_key.PushBack('s');
                // Pushed in step with m_elements: the same index in both arrays means the same
                // element, which Get relies on for its position map.
                m_styles.PushBack(std::move(style));
                m_elements.PushBack(x);
            }
            else
                m_key.PushBack('-');
            stack.PushBack(Frame{x, 0});
        };
        open(root);
        while (!stack.IsEmpty())
        {
            // Good only until open pushes a frame, which may move the array's storage; nextChild
            // is advanced before that call and frame is not used after it.
            Frame& frame = stack[stack.Count() - 1];
            const dom::Element* parent = frame.element;
            const dom::Element* next = nullptr;
            while (frame.nextChild < parent->children.Count() && !next)
            {
                const dom::Node* child = parent->children[frame.nextChild++].Get();
                if (dom::IsElement(child))
                    next = static_cast<const dom::Element*>(child);
            }
            if (next)
                open(next);
            else
            {
                // Without a closing mark, a child of an element and its next sibling would write
                // the same bytes.
                m_key.PushBack('>');
                stack.RemoveAt(stack.Count() - 1);
            }
        }
    }

    PictureRef PictureCache::Get(const dom::Element* outermost, StyleSource& fallback, ImageSource* images,
                                 ExternalSource* external)
    {
        // Clearing first also drops whatever a call that threw midway left behind.
        m_key.Clear();
        m_styles.Clear();
        m_elements.Clear();
        AppendKey(outermost, fallback);
        const uint64_t hash = HashKey(m_key.Data(), m_key.Count());
        for (Entry& entry : m_entries)
        {
            // Equal hashes can come from different keys, so the bytes decide. The count checks
            // must come before memcmp and the style loop, which read as many bytes and styles from
            // the entry as the new key has.
            if (entry.hash != hash || entry.key.Count() != m_key.Count() || entry.styles.Count() != m_styles.Count() ||
                std::memcmp(entry.key.Data(), m_key.Data(), m_key.Count()) != 0)
                continue;
            bool same = true;
            for (uint64_t i = 0; i < m_styles.Count() && same; ++i)
                same = SameShapeStyle(entry.styles[i], m_styles[i]);
            if (!same)
                continue;
            entry.lastUse = ++m_useCounter;
            ++m_hits;
            return entry.picture;
        }
        core::HashMap<const dom::Element*, uint64_t> positions;
        for (uint64_t i = 0; i < m_elements.Count(); ++i)
            if (!positions.Find(m_elements[i]))
                positions.Insert(m_elements[i], i);
        MadeOfStyles styles(fallback, positions, m_styles);
        bool usedReferences = false;
        PictureRef picture = BuildTree(outermost, styles, images, external, usedReferences);
        ++m_builds;
        // The limit is inclusive: a key of 262144 bytes is stored, one of 262145 is not. A Picture
        // that fails the test is still returned, but nothing is kept for the next Get.
        if (!usedReferences && !styles.fellBack && m_key.Count() <= kMaxKeyBytes)
            Insert(hash, picture);
        return picture;
    }

    void PictureCache::Insert(uint64_t hash, PictureRef picture)
    {
        // Evicts until both limits hold with the new entry counted in. With 4194304 bytes held, a
        // key of 100 bytes needs at least 100 freed, which may take several rounds.
        while (!m_entries.IsEmpty() &&
               (m_entries.Count() >= kMaxEntries || m_totalKeyBytes + m_key.Count() > kMaxTotalKeyBytes))
        {
            uint64_t oldest = 0;
            for (uint64_t i = 1; i < m_entries.Count(); ++i)
                if (m_entries[i].lastUse < m_entries[oldest].lastUse)
                    oldest = i;
            m_totalKeyBytes -= m_entries[oldest].key.Count();
            // The last entry fills the gap, so entry order means nothing and only lastUse tells
            // age. The test avoids moving an entry onto itself.
            if (oldest != m_entries.Count() - 1)
                m_entries[oldest] = std::move(m_entries[m_entries.Count() - 1]);
            m_entries.RemoveAt(m_entries.Count() - 1);
        }
        Entry entry;
        entry.hash = hash;
        entry.key = m_key;
        entry.styles = m_styles;
        entry.picture = std::move(picture);
        entry.lastUse = ++m_useCounter;
        m_totalKeyBytes += entry.key.Count();
        m_entries.PushBack(std::move(entry));
    }
}
