/*
 * Looks up glyph masks by font id and code point, and draws the ones it does not yet have.
 * GetGlyph asks the cache's own hash table first, then a process-wide store shared under a lock,
 * and only then RenderGlyph; the result is entered in the table, which owns it. The table is one
 * block of control bytes followed by slots, probed linearly, and Insert rebuilds it when live and
 * deleted slots together pass 70 percent. EndFrame closes each frame: it evicts glyphs left
 * unused, advances the frame number that GetGlyph stamps on slots and publishes the statistics.
 */
#include "browser/graphics/GlyphCache.h"

#include "browser/graphics/GlyphSynthesis.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "vyr/graphics/Font.h"
#include "vyr/graphics/PixelFormat.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace browser::graphics
{
    namespace
    {
        constexpr uint64_t GlyphCacheInitialSlots = 16;
        constexpr uint8_t GlyphSlotOccupied = 1;
        // Leaves the occupied bit clear, so it can never equal the tag of a live slot, and is not
        // 0, so a probe goes on past it.
        constexpr uint8_t GlyphSlotDeleted = 2;

        // Each step can be undone modulo 2^32, so different inputs give different results. Within
        // one font, two code points therefore never share a full KeyHash; they can still share a
        // slot or a tag.
        uint32_t GlyphWangHash(uint32_t k) noexcept
        {
            k = ~k + (k << 15);
            k = k ^ (k >> 12);
            k = k * 5;
            k = k ^ (k >> 4);
            k = k * 2057;
            k = k ^ (k >> 16);
            return k;
        }

        // The UTF-8 bytes of one code point; 0 bytes for what is not a scalar value.
        uint32_t GlyphUtf8(int32_t codePoint, char* out) noexcept
        {
            const uint32_t c = uint32_t(codePoint);
            // Surrogates D800 to DFFF are refused because they have no UTF-8 form. The sign is
            // tested on the original value, before the unsigned copy is relied on.
            if (codePoint < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                return 0;
            if (c < 0x80)
            {
                out[0] = char(c);
                return 1;
            }
            if (c < 0x800)
            {
                out[0] = char(0xC0 | (c >> 6));
                out[1] = char(0x80 | (c & 0x3F));
                return 2;
            }
            if (c < 0x10000)
            {
                // U+20AC becomes E2 82 AC: the top four bits give 2, the middle six give 02 and
                // the low six give 2C.
                out[0] = char(0xE0 | (c >> 12));
                out[1] = char(0x80 | ((c >> 6) & 0x3F));
                out[2] = char(0x80 | (c & 0x3F));
                return 3;
            }
            out[0] = char(0xF0 | (c >> 18));
            out[1] = char(0x80 | ((c >> 12) & 0x3F));
            out[2] = char(0x80 | ((c >> 6) & 0x3F));
            out[3] = char(0x80 | (c & 0x3F));
            return 4;
        }
    }

    namespace
    {
        // Every glyph cache of the process draws through one store of rendered glyphs per font and
        // size, so that a glyph dropped at the end of a frame, or asked for by another cache, is
        // copied instead of drawn by GDI again. The store keeps two generations of at most
        // RenderedGlyphGenerationBytes each: a glyph unused for a whole generation drops out.
        constexpr uint64_t RenderedGlyphGenerationBytes = uint64_t(4) << 20;

        // A font id names one font in the program, but callers may reuse small ids for fonts of
        // their own: the font's address and metrics are part of the identity too.
        struct RenderedGlyphKey
        {
            uint64_t fontId = 0;
            // Serves as identity only: it is compared and hashed, never dereferenced, so an entry
            // may outlive its font.
            const vyr::graphics::Font* font = nullptr;
            float height = 0;
            float lineSpacing = 0;
            int32_t codePoint = 0;

            bool operator==(const RenderedGlyphKey& o) const noexcept
            {
                return fontId == o.fontId && font == o.font && height == o.height && lineSpacing == o.lineSpacing &&
                       codePoint == o.codePoint;
            }
        };

        // The maps are keyed by the 64-bit hash alone, so the full key travels with the glyph and
        // must be compared on each hit. Two keys with the same hash displace each other within a
        // generation.
        struct RenderedGlyph
        {
            RenderedGlyphKey key;
            Glyph glyph;
        };

        struct RenderedGlyphStore
        {
            core::SRWLock lock;
            core::HashMap<uint64_t, RenderedGlyph> current;
            core::HashMap<uint64_t, RenderedGlyph> old;
            // Counts the current generation only. The old one needs no count because it is
            // replaced as a whole when the current one fills up.
            uint64_t currentBytes = 0;
        };

        RenderedGlyphStore& TheRenderedGlyphStore()
        {
            // Never destroyed: glyph caches may be torn down after static destructors ran.
            static RenderedGlyphStore* store = new RenderedGlyphStore;
            return *store;
        }

        // The floats enter by their bit patterns, copied with memcpy to avoid an aliasing cast.
        // The shifts bind tighter than ^ and |, so each 64-bit half is put together from two
        // 32-bit hashes before the halves are mixed.
        uint64_t RenderedGlyphHash(const RenderedGlyphKey& key) noexcept
        {
            uint32_t floats[2];
            std::memcpy(&floats[0], &key.height, 4);
            std::memcpy(&floats[1], &key.lineSpacing, 4);
            const uint64_t a = core::HashUInt64(key.fontId) ^ uint64_t(core::HashUInt64(uint64_t(uintptr_t(key.font)))) << 32;
            const uint64_t b = uint64_t(core::HashUInt32(uint32_t(key.codePoint))) |
                               uint64_t(core::HashUInt32(floats[0] ^ (floats[1] * 16777619u))) << 32;
            return a * 0x9E3779B97F4A7C15ull ^ b;
        }

        // The fixed part is charged even for a glyph without a mask, so a generation of blank
        // glyphs reaches the limit as well.
        uint64_t RenderedGlyphBytes(const Glyph& glyph) noexcept
        {
            return sizeof(RenderedGlyph) + 32 + glyph.coverage.Count();
        }

        // The caller owns the result. The smart pointer holds it until Detach, so an exception
        // while the mask is copied does not leak it.
        Glyph* CopyGlyph(const Glyph& source)
        {
            core::Ptr<Glyph> copy(new Glyph);
            copy->advance = source.advance;
            copy->leftBearing = source.leftBearing;
            copy->topOffset = source.topOffset;
            copy->width = source.width;
            copy->height = source.height;
            copy->coverage = source.coverage;
            return copy.Detach();
        }

        // A copy of the stored glyph, or null when the store does not hold it.
        Glyph* TakeRenderedGlyph(const RenderedGlyphKey& key, uint64_t hash)
        {
            // The lock is held until the copy is complete, because another thread could otherwise
            // move or drop the entry being read. Callers get their own copy and never a pointer
            // into the store.
            RenderedGlyphStore& store = TheRenderedGlyphStore();
            core::SRWLockGuard guard(store.lock);
            if (RenderedGlyph* hit = store.current.Find(hash); hit != nullptr && hit->key == key)
                return CopyGlyph(hit->glyph);
            RenderedGlyph* old = store.old.Find(hash);
            if (old == nullptr || !(old->key == key))
                return nullptr;
            // The copy has to come first: the promotion below moves the mask out of the old entry
            // and then removes that entry.
            Glyph* copy = CopyGlyph(old->glyph);
            // Used again: it moves to the current generation.
            RenderedGlyph promoted;
            promoted.key = key;
            promoted.glyph.advance = old->glyph.advance;
            promoted.glyph.leftBearing = old->glyph.leftBearing;
            promoted.glyph.topOffset = old->glyph.topOffset;
            promoted.glyph.width = old->glyph.width;
            promoted.glyph.height = old->glyph.height;
            promoted.glyph.coverage = std::move(old->glyph.coverage);
            store.old.Remove(hash);
            const uint64_t bytes = RenderedGlyphBytes(promoted.glyph);
            // The entry has already left the old map, so it survives this turnover. If current
            // holds 4,194,000 bytes and the glyph needs 500, the sum passes 4,194,304: current
            // becomes old, the previous old generation is dropped, and the glyph opens an empty
            // current one.
            if (store.currentBytes + bytes > RenderedGlyphGenerationBytes)
            {
                store.old = std::move(store.current);
                store.current = core::HashMap<uint64_t, RenderedGlyph>();
                store.currentBytes = 0;
            }
            store.currentBytes += bytes;
            store.current.InsertOrAssign(hash, std::move(promoted));
            return copy;
        }

        // Stores a separate copy, so the caller keeps its glyph. The lock is not held between
        // TakeRenderedGlyph and this call, so two threads may both draw the same glyph; the later
        // one simply replaces the earlier entry.
        void KeepRenderedGlyph(const RenderedGlyphKey& key, uint64_t hash, const Glyph& glyph)
        {
            RenderedGlyph entry;
            entry.key = key;
            entry.glyph.advance = glyph.advance;
            entry.glyph.leftBearing = glyph.leftBearing;
            entry.glyph.topOffset = glyph.topOffset;
            entry.glyph.width = glyph.width;
            entry.glyph.height = glyph.height;
            entry.glyph.coverage = glyph.coverage;
            const uint64_t bytes = RenderedGlyphBytes(entry.glyph);
            // A glyph larger than a generation is not kept.
            if (bytes > RenderedGlyphGenerationBytes)
                return;
            RenderedGlyphStore& store = TheRenderedGlyphStore();
            core::SRWLockGuard guard(store.lock);
            if (store.currentBytes + bytes > RenderedGlyphGenerationBytes)
            {
                store.old = std::move(store.current);
                store.current = core::HashMap<uint64_t, RenderedGlyph>();
                store.currentBytes = 0;
            }
            store.currentBytes += bytes;
            store.current.InsertOrAssign(hash, std::move(entry));
        }
    }

    GlyphCache::GlyphCache() { Rebuild(GlyphCacheInitialSlots); }

    // The control bytes and slots lie inside the block, so the glyphs are deleted before it is
    // freed. Only occupied slots may be read, since the others can hold uninitialised memory.
    GlyphCache::~GlyphCache()
    {
        uint8_t* control = Control();
        Slot* slots = Slots();
        for (uint64_t i = 0; i < m_capacity; ++i)
            if (control[i] & GlyphSlotOccupied)
                delete slots[i].glyph;
        core::SystemDefaultAllocator::Free(m_block);
    }

    // Both halves of the font id are hashed, so the synthesis bits in its top byte affect the slot
    // as well.
    uint32_t GlyphCache::KeyHash(uint64_t fontId, int32_t codePoint) noexcept
    {
        const uint32_t font = GlyphWangHash(uint32_t(fontId >> 32)) ^ GlyphWangHash(uint32_t(fontId));
        return GlyphWangHash(uint32_t(codePoint)) ^ (font * 16777619u);
    }

    // Returns null when the key is absent. The slot pointer holds only until the next Rebuild,
    // which moves the slots to another block; the glyph it points to stays where it is.
    GlyphCache::Slot* GlyphCache::Find(uint64_t fontId, int32_t codePoint) noexcept
    {
        if (m_capacity == 0)
            return nullptr;
        const uint32_t hash = KeyHash(fontId, codePoint);
        // The low seven bits of the hash become the tag and the rest choose the first slot. With
        // hash 0x1234 and 16 slots, the tag is 0x69 and probing starts at 36 % 16 = 4.
        const uint8_t control = uint8_t(GlyphSlotOccupied | ((hash & 0x7F) << 1));
        const uint8_t* controls = Control();
        Slot* slots = Slots();
        uint64_t i = (hash >> 7) % m_capacity;
        for (uint64_t probes = 0; probes < m_capacity; ++probes)
        {
            // A slot never used since the last rebuild ends the chain: Place would have filled it
            // before going further. Deleted slots do not end it.
            if (controls[i] == 0)
                return nullptr;
            // The tag is compared first, which spares most slot reads and keeps empty or deleted
            // slots from being read as keys.
            if (controls[i] == control && slots[i].fontId == fontId && slots[i].codePoint == codePoint)
                return &slots[i];
            i = i + 1 == m_capacity ? 0 : i + 1;
        }
        return nullptr;
    }

    // Claims a slot for the key and writes its tag and key; the caller must fill in glyph and
    // lastUse. With checkDuplicate it throws if the key is present, before anything is changed.
    GlyphCache::Slot* GlyphCache::Place(uint8_t* control, Slot* slots, uint64_t capacity, uint64_t fontId,
                                        int32_t codePoint, bool checkDuplicate)
    {
        const uint32_t hash = KeyHash(fontId, codePoint);
        const uint8_t tag = uint8_t(GlyphSlotOccupied | ((hash & 0x7F) << 1));
        uint64_t i = (hash >> 7) % capacity;
        uint64_t free = capacity;
        for (uint64_t probes = 0; probes < capacity; ++probes)
        {
            if (control[i] & GlyphSlotOccupied)
            {
                if (checkDuplicate && control[i] == tag && slots[i].fontId == fontId && slots[i].codePoint == codePoint)
                    throw core::ElementAlreadyExists();
            }
            else
            {
                // The first reusable slot is remembered, but a duplicate check must go on past
                // deleted slots, as the same key may sit behind them. Only a slot with control 0
                // proves it absent. Rebuild, whose keys are already distinct, stops at once.
                if (free == capacity)
                    free = i;
                if (control[i] == 0 || !checkDuplicate)
                    break;
            }
            i = i + 1 == capacity ? 0 : i + 1;
        }
        // The load limit keeps a free slot in every table; a full one would be a broken invariant.
        if (free == capacity)
            core::detail::ThrowOutOfMemory();
        // A reused slot no longer counts as deleted; it moves to m_size, which Insert raises. The
        // sum Insert tests would otherwise count it twice.
        if (control[free] == GlyphSlotDeleted)
            --m_deleted;
        control[free] = tag;
        slots[free].fontId = fontId;
        slots[free].codePoint = codePoint;
        return &slots[free];
    }

    // Moves the live entries into a new block, which also clears out all deleted marks. Allocation
    // comes before any member changes, so a failure there leaves the old table intact. Glyph
    // pointers are handed over, not copied.
    void GlyphCache::Rebuild(uint64_t capacity)
    {
        const uint64_t bytes = capacity + capacity * sizeof(Slot);
        uint8_t* block = static_cast<uint8_t*>(core::SystemDefaultAllocator::Allocate(bytes));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        // Only the control bytes are cleared. The slots stay uninitialised until Place claims
        // them.
        std::memset(block, 0, capacity);
        uint8_t* control = block;
        Slot* slots = reinterpret_cast<Slot*>(block + capacity);
        const uint8_t* oldControl = Control();
        Slot* oldSlots = Slots();
        m_deleted = 0;
        for (uint64_t i = 0; i < m_capacity; ++i)
        {
            if (!(oldControl[i] & GlyphSlotOccupied))
                continue;
            Slot* slot = Place(control, slots, capacity, oldSlots[i].fontId, oldSlots[i].codePoint, false);
            slot->glyph = oldSlots[i].glyph;
            slot->lastUse = oldSlots[i].lastUse;
        }
        core::SystemDefaultAllocator::Free(m_block);
        m_block = block;
        m_capacity = capacity;
    }

    // Takes ownership of the glyph only on a normal return; if it throws, the caller still owns
    // it.
    void GlyphCache::Insert(uint64_t fontId, int32_t codePoint, Glyph* glyph)
    {
        const uint64_t limit = m_capacity * 70 / 100;
        // Deleted slots count towards the limit because they lengthen probes just as live ones do.
        // When live entries alone would fit, a rebuild at the same capacity is enough to get rid
        // of them.
        if (m_size + m_deleted + 1 > limit)
        {
            if (m_size + 1 > limit)
            {
                // Grows and rounds to a multiple of 16. From 16 slots the limit is 11, so the
                // twelfth entry gives 2069 / 70 + 15 = 44, cut to 32; from 32 the next step is 64.
                uint64_t n = ((m_capacity * 100 / 80) * 100 + 69) / 70 + 15;
                n -= n % 16;
                // A capacity of 0 yields 15, which rounds down to 0, so the smallest table is set
                // here.
                if (n == 0)
                    n = 16;
                if (n > m_capacity)
                    Rebuild(n);
            }
            else
                Rebuild(m_capacity);
        }
        // The block is fetched only now, since a rebuild above may have replaced it.
        Slot* slot = Place(Control(), Slots(), m_capacity, fontId, codePoint, true);
        slot->glyph = glyph;
        slot->lastUse = 0;
        ++m_size;
    }

    // The returned glyph belongs to the cache. It stays valid until an EndFrame evicts it, and
    // later insertions do not move it.
    const Glyph* GlyphCache::GetGlyph(vyr::graphics::Font& font, uint64_t fontId, int32_t codePoint, uint8_t synthesis,
                                      float size)
    {
        // Font ids are 32-bit serials: a synthesised glyph is kept under its font's id with the
        // synthesis in the top byte.
        if (synthesis != 0)
            fontId |= uint64_t(synthesis) << 56;
        // Synthesis 1 on font id 5 looks up 0x0100000000000005, apart from the upright glyph under
        // 5. The same combined id goes into the store's key.
        Slot* slot = Find(fontId, codePoint);
        if (slot == nullptr)
        {
            RenderedGlyphKey key;
            key.fontId = fontId;
            key.font = &font;
            key.height = font.Height();
            key.lineSpacing = font.LineSpacing();
            key.codePoint = codePoint;
            const uint64_t hash = RenderedGlyphHash(key);
            core::Ptr<Glyph> glyph(TakeRenderedGlyph(key, hash));
            if (!glyph)
            {
                glyph.Reset(RenderGlyph(font, codePoint, synthesis, size));
                KeepRenderedGlyph(key, hash, *glyph);
            }
            // Insert gets the bare pointer while the smart pointer still owns the glyph, because
            // Insert can throw. Ownership is given up only once it has returned.
            Insert(fontId, codePoint, glyph.Get());
            (void)glyph.Detach();
            // A miss is counted even when the store supplied a copy and nothing was drawn.
            ++m_thisFrame.misses;
            // Insert returns no slot and may have rebuilt the table, so the slot is looked up
            // afresh.
            slot = Find(fontId, codePoint);
        }
        // Replaces the 0 set by Insert; this stamp is what EndFrame judges the glyph's age by.
        slot->lastUse = m_frame;
        ++m_thisFrame.lookups;
        return slot->glyph;
    }

    void GlyphCache::EndFrame()
    {
        if (m_size != 0)
        {
            uint8_t* control = Control();
            Slot* slots = Slots();
            for (uint64_t i = 0; i < m_capacity; ++i)
            {
                // A glyph survives the end of the frame it was used in and of the next one. Last
                // used in frame 8, it passes at the end of 8 and 9, and goes at the end of 10,
                // where 8 + 1 < 10.
                if ((control[i] & GlyphSlotOccupied) && slots[i].lastUse + 1 < m_frame)
                {
                    // Marked deleted rather than 0, since a 0 would cut the probe chain and hide
                    // entries placed beyond this slot.
                    control[i] = GlyphSlotDeleted;
                    delete slots[i].glyph;
                    slots[i].glyph = nullptr;
                    --m_size;
                    ++m_deleted;
                    ++m_thisFrame.evictions;
                }
            }
        }
        ++m_frame;
        // Taken after the eviction scan, so entries counts what remains. The finished figures are
        // then published and the counters start again for the next frame.
        m_thisFrame.entries = m_size;
        m_lastFrame = m_thisFrame;
        m_thisFrame = FrameStatistics();
    }

    // A glyph without ink (a space) keeps no mask, so painting it draws nothing.
    static void KeepGlyphCoverageIfInked(Glyph& glyph, int32_t left, int32_t top, uint32_t w, uint32_t h,
                                         core::Array<uint8_t>&& coverage)
    {
        for (uint8_t a : coverage)
            if (a != 0)
            {
                // The box and the mask are set together, so they always match in size. Without ink
                // the glyph keeps whatever its caller had set, such as the advance.
                glyph.leftBearing = left;
                glyph.topOffset = top;
                glyph.width = w;
                glyph.height = h;
                glyph.coverage = std::move(coverage);
                return;
            }
    }

    // A glyph slanted or grown from the font's outline; false when the font gives no outline (then it
    // is drawn upright).
    static bool RenderSynthesisedGlyph(vyr::graphics::GDIFont& font, int32_t codePoint, uint8_t synthesis, float size,
                                       Glyph& glyph)
    {
        core::Array<vyr::graphics::GDIFont::OutlineVerb> verbs;
        core::Array<float> points;
        // Nothing in the glyph has been changed at this point, so the caller can go on to draw it
        // upright.
        if (codePoint < 0 || !font.GlyphOutline(uint32_t(codePoint), verbs, points))
            return false;
        core::Array<uint8_t> verbBytes;
        verbBytes.Reserve(verbs.Count());
        for (const vyr::graphics::GDIFont::OutlineVerb verb : verbs)
            verbBytes.PushBack(uint8_t(verb));
        SynthesiseOutline(verbBytes.Data(), verbBytes.Count(), points, synthesis, size);
        int32_t left = 0, top = 0;
        uint32_t width = 0, height = 0;
        core::Array<uint8_t> coverage;
        // If rasterising fails, the function still returns true: the font did give an outline, so
        // the glyph keeps its advance without a mask and is not drawn upright instead.
        if (RasteriseOutline(verbBytes.Data(), verbBytes.Count(), points, GlyphMaxPixels, left, top, width, height,
                             coverage))
            KeepGlyphCoverageIfInked(glyph, left, top, width, height, std::move(coverage));
        return true;
    }

    // The caller owns the result, which is never null. A code point without a UTF-8 form, or a box
    // that is empty or too large, gives a glyph without a mask, and GetGlyph caches that too, so
    // it is not tried again on each lookup.
    Glyph* GlyphCache::RenderGlyph(vyr::graphics::Font& font, int32_t codePoint, uint8_t synthesis, float size)
    {
        core::Ptr<Glyph> glyph(new Glyph);
        char text[4];
        const uint32_t length = GlyphUtf8(codePoint, text);
        if (length == 0)
            return glyph.Detach();
        const core::StringView view(text, text + length);
        const vyr::graphics::TextExtents box = font.MeasureText(view);
        // Set before the synthesis branch, so a slanted or grown glyph advances like the upright
        // one. It stays unrounded, while the mask's cell is rounded up to whole pixels.
        glyph->advance = box.right - box.left;
        if (synthesis != 0)
            if (auto* outlined = dynamic_cast<vyr::graphics::GDIFont*>(&font))
                if (RenderSynthesisedGlyph(*outlined, codePoint, synthesis, size, *glyph))
                    return glyph.Detach();
        // Vertical positions count from the pen's line, negative upwards. A box from -11.3 to 3
        // gives above = 12, a cell 15 pixels high, and so top = -12 and bottom = 3.
        const float above = std::ceil(-box.top);
        glyph->topOffset = -int32_t(above);
        const float cellWidth = std::ceil(box.right - box.left);
        const float cellHeight = std::ceil(box.bottom - box.top);
        // The mask covers the text's cell and, for a font that reports it, the glyph's own ink, which
        // may rise above the ascent, fall below the descent or lie left of the pen (a combining mark
        // of no advance): a glyph is drawn whole whatever its font declares.
        vyr::graphics::GDIFont* gdi = dynamic_cast<vyr::graphics::GDIFont*>(&font);
        double left = 0, top = -above;
        // A cell less than a pixel wide or high collapses to nothing, so the ink box below
        // replaces it instead of being joined to it.
        double right = cellWidth >= 1 && cellHeight >= 1 ? cellWidth : 0;
        double bottom = cellWidth >= 1 && cellHeight >= 1 ? cellHeight - above : top;
        int32_t inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
        if (gdi != nullptr && gdi->GlyphInkBox(uint32_t(codePoint), inkLeft, inkTop, inkRight, inkBottom) &&
            inkRight > inkLeft && inkBottom > inkTop)
        {
            if (right <= left || bottom <= top)
            {
                left = inkLeft;
                top = inkTop;
                right = inkRight;
                bottom = inkBottom;
            }
            else
            {
                // A cell of 0, -12, 7, 3 joined with ink of -2, -13, 6, 2 gives -2, -13, 7, 3: a
                // mask 9 wide and 16 high.
                left = std::min(left, double(inkLeft));
                top = std::min(top, double(inkTop));
                right = std::max(right, double(inkRight));
                bottom = std::max(bottom, double(inkBottom));
            }
        }
        const double width = right - left;
        const double height = bottom - top;
        // The negated comparisons also reject NaN. Limiting each side to 65536 first keeps the
        // conversions and the product in range before the pixel limit is tested.
        if (!(width >= 1) || !(height >= 1) || width > 65536 || height > 65536 ||
            uint64_t(width) * uint64_t(height) > GlyphMaxPixels)
            return glyph.Detach();
        const uint32_t w = uint32_t(width);
        const uint32_t h = uint32_t(height);
        if (gdi != nullptr)
        {
            // The same drawing as below without the colour buffer between GDI's pixels and the coverage.
            core::Array<uint8_t> coverage;
            coverage.Resize(uint64_t(w) * h);
            // The vertical offset here leads to the top of the text cell, not to the pen's line:
            // with above = 12, top = -13 and left = -2 it is 1, and the horizontal one is 2. On
            // failure the drawing through BlendText takes over.
            if (gdi->RasteriseCoverage(view, int32_t(w), int32_t(h), coverage.Data(), int32_t(-left),
                                       int32_t(-above - top)))
            {
                KeepGlyphCoverageIfInked(*glyph, int32_t(left), int32_t(top), w, h, std::move(coverage));
                return glyph.Detach();
            }
        }
        const uint64_t pitch = vyr::graphics::RowPitch(vyr::graphics::PixelFormat::R8G8B8A8, w);
        core::Array<uint8_t> pixels;
        pixels.Resize(pitch * h);
        // Opaque text source-over onto transparent black leaves the coverage in alpha.
        vyr::graphics::TextStyle style{};
        style.textColour = {255, 255, 255, 255};
        style.alignment = 0;
        // Moves the pen so that the box's top left corner falls on pixel 0, 0. With left = -2 and
        // top = -13 the pen goes to 2, 13.
        font.BlendText(pixels.Data(), {w, h}, vyr::graphics::PixelFormat::R8G8B8A8, {0, 0}, {float(-left), float(-top)},
                       style, view);
        core::Array<uint8_t> coverage;
        coverage.Resize(uint64_t(w) * h);
        // Rows are stepped by pitch, which may exceed four bytes times the width, while the mask
        // is tightly packed. Alpha is the fourth byte: with w = 3 and a pitch of 16, pixel 2 of
        // row 1 is read at byte 27 and stored at index 5.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                coverage[uint64_t(y) * w + x] = pixels[pitch * y + 4 * uint64_t(x) + 3];
        KeepGlyphCoverageIfInked(*glyph, int32_t(left), int32_t(top), w, h, std::move(coverage));
        return glyph.Detach();
    }
}
