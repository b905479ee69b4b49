/*
 * Holds name and value items in memory, one area per StorageKey, and keeps them across runs in a
 * text file backed by a change log. Each area is a list of entries in insertion order, found
 * through an open-addressed hash index. A set, removal or clear checks and changes the area under
 * one lock, moves the usage totals and the change counter, then logs a record. Save writes the
 * text form and notes which change it reached, so later changes still count as unsaved. At start,
 * Load has to come before OpenJournal, because the log's records are replayed over what the file
 * held.
 */
#include "browser/storage/StorageShed.h"

#include "browser/net/StoreFile.h"
#include "browser/storage/CacheStorage.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/WideString.h"

#include <cstring>

namespace browser::storage
{
    namespace
    {
        // The kinds of change-log records: the byte, site and origin, then the name and the value
        // as they apply.
        constexpr uint8_t JournalSet = 1;
        // Written with a name and no value.
        constexpr uint8_t JournalRemove = 2;
        // Written with neither name nor value.
        constexpr uint8_t JournalClear = 3;

        // The file's first line, which names its layout.
        constexpr core::StringView HeaderLine = "Web storage 1";

        // Writes a four-byte length in bytes, not units, then the units as they lie in memory, low
        // byte first on Windows. "hi" becomes 4, 0, 0, 0, 0x68, 0, 0x69, 0. ReadUnits is the
        // counterpart and must change with it.
        void AppendUnits(core::Array<uint8_t>& out, const StorageText& text)
        {
            AppendUint32LE(out, static_cast<uint32_t>(text.Count() * 2));
            const uint8_t* p = reinterpret_cast<const uint8_t*>(text.Data());
            out.InsertRange(out.end(), p, p + text.Count() * 2);
        }

        bool ReadUnits(ByteReader& in, StorageText& out)
        {
            const core::Array<uint8_t> bytes = in.ReadBytes();
            // An odd byte count cannot be whole UTF-16 units, and the loop below would read one
            // byte past the end on its last step.
            if (in.Failed() || bytes.Count() % 2 != 0)
                return false;
            out.Clear();
            out.Reserve(bytes.Count() / 2);
            for (uint64_t i = 0; i < bytes.Count(); i += 2)
                out.PushBack(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            return true;
        }

        // Bit 0 of an index slot's control byte marks it in use, and the seven bits above then
        // hold the low bits of the key's hash. A byte of 0 is a slot that has held nothing since
        // the index was built.
        constexpr uint8_t Occupied = 1;
        // Has this meaning only while Occupied is clear. In a slot in use the same bit belongs to
        // the hash, so Occupied must be tested first.
        constexpr uint8_t Deleted = 2;

        // FNV-1a over the code points, a lone surrogate counting as U+FFFD.
        uint32_t HashKey(const char16_t* units, uint64_t length) noexcept
        {
            uint32_t h = 2166136261u;
            for (uint64_t i = 0; i < length; ++i)
            {
                uint32_t c = units[i];
                if (c >= 0xD800 && c <= 0xDFFF)
                {
                    // A valid pair is hashed as one code point: 0xD83D, 0xDE00 gives 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600. Different lone surrogates share a hash, but
                    // SameText compares the units themselves, so they stay different keys.
                    if (c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                    {
                        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                        ++i;
                    }
                    else
                        c = 0xFFFD;
                }
                h = (h ^ c) * 16777619u;
            }
            return h;
        }

        // Compares exact units, with no normalizing or case folding. The test for length 0 keeps
        // memcmp away from the data pointer of an empty text, which may be null.
        bool SameText(const StorageText& text, const char16_t* units, uint64_t length) noexcept
        {
            return text.Count() == length && (length == 0 || std::memcmp(text.Data(), units, length * 2) == 0);
        }

        uint64_t RoundDown16(uint64_t n) noexcept { return n / 16 * 16; }

        // The cast needs a wchar_t of 16 bits, as on Windows.
        StorageText TextOfUTF8(core::StringView text)
        {
            const core::WideString wide = core::Utf8ToWide(text);
            StorageText out;
            const char16_t* units = reinterpret_cast<const char16_t*>(wide.Data());
            out.InsertRange(out.end(), units, units + wide.Length());
            return out;
        }

        core::String UTF8OfText(const StorageText& text)
        {
            return core::Utf16ToUtf8(text.Data(), text.Data() + text.Count());
        }

        // Returns 0 to 15, or -1 for a character that is no hex digit, so 'b' and 'B' both give
        // 11. Callers must test the sign before using the result.
        int HexValue(char c) noexcept
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        // Sets rest only on a match and otherwise leaves it as it was. It points into line's own
        // bytes, so it is good only as long as they are.
        bool StartsWith(core::StringView line, core::StringView prefix, core::StringView& rest) noexcept
        {
            if (line.Length() < prefix.Length() || std::memcmp(line.Data(), prefix.Data(), prefix.Length()) != 0)
                return false;
            rest = core::StringView::FromPointerAndLength(line.Data() + prefix.Length(), line.Length() - prefix.Length());
            return true;
        }

        // One "area" block of the file while LoadText parses it. Nothing reaches the live areas
        // until the whole text has been read.
        struct AreaRecord
        {
            core::String site;
            core::String origin;
            // Pairs with values by position. While parsing, names holds as many elements as values
            // or one more, the extra one being a name still waiting for its value.
            core::Array<StorageText> names;
            core::Array<StorageText> values;
            // Its site or origin was damaged: the area is unknown, and its items are dropped.
            bool lost = false;
            // The last whole line read of it was an item's value (not its "area", site or origin line).
            bool lastWasValue = false;
        };
    }

    core::String StorageKey::Text() const { return core::FormatToString("{0} {1}", site, origin); }

    // ---- StorageArea

    StorageArea::StorageArea()
    {
        m_control.Resize(32);
        m_index.Resize(32);
        m_entries.Resize(16);
    }

    // Returns the entry's position in m_entries, or -1. The hash splits in two: for h = 1000 the
    // low seven bits, 104, make the control byte 1 + 2 * 104 = 209, and 1000 / 128 = 7 picks the
    // first slot to probe. The position holds only until the next Insert, which may move entries.
    int64_t StorageArea::Find(const char16_t* key, uint64_t length) const noexcept
    {
        if (m_live == 0)
            return -1;
        const uint32_t h = HashKey(key, length);
        const uint8_t control = static_cast<uint8_t>(1 + 2 * (h & 127));
        const uint64_t capacity = m_control.Count();
        uint64_t slot = (h / 128) % capacity;
        for (uint64_t probes = 0; probes < capacity; ++probes, slot = slot + 1 == capacity ? 0 : slot + 1)
        {
            const uint8_t byte = m_control[slot];
            // A slot unused since the last rebuild ends the search, since IndexEntry would have
            // put the key there or earlier. A deleted slot must not end it: the key may have been
            // stored past it while it was still in use.
            if (byte == 0)
                return -1;
            if ((byte & Occupied) == 0)
                continue;
            // The seven hash bits rule out most other keys before any text is compared. Equal bits
            // prove nothing, so the text decides.
            if (byte == control)
            {
                const uint64_t entry = m_index[slot];
                if (SameText(m_entries[entry].key, key, length))
                    return static_cast<int64_t>(entry);
            }
        }
        return -1;
    }

    // Takes the first slot not in use on the probe path, deleted ones included. The key must not
    // be in the index yet, and some slot must be free or the loop would not end; Insert sees to
    // both through its callers' Find and its load limit.
    void StorageArea::IndexEntry(uint64_t entry, uint32_t hash) noexcept
    {
        const uint64_t capacity = m_control.Count();
        uint64_t slot = (hash / 128) % capacity;
        while ((m_control[slot] & Occupied) != 0)
            slot = slot + 1 == capacity ? 0 : slot + 1;
        if ((m_control[slot] & Deleted) != 0)
            --m_tombstones;
        m_control[slot] = static_cast<uint8_t>(1 + 2 * (hash & 127));
        m_index[slot] = entry;
    }

    // Moves the live entries to the front in their old order and builds a new index without
    // tombstones. entryCapacity must be at least the live count. Positions found earlier are no
    // longer valid afterwards.
    void StorageArea::Rebuild(uint64_t entryCapacity)
    {
        // Sizes the index so that a full entry list stays near 70 percent of it: 16 entries give
        // 22 + 15 = 37, rounded down to 32 slots, and 32 entries give 45 + 15 = 60, rounded down
        // to 48.
        uint64_t indexCapacity = RoundDown16(entryCapacity * 100 / 70 + 15);
        if (indexCapacity < 16)
            indexCapacity = 16;
        core::Array<Entry> entries;
        entries.Resize(entryCapacity);
        uint64_t next = 0;
        for (uint64_t i = 0; i < m_usedSlots; ++i)
            if (m_entries[i].live != 0)
                entries[next++] = static_cast<Entry&&>(m_entries[i]);
        core::Array<uint8_t> control;
        control.Resize(indexCapacity);
        core::Array<uint64_t> index;
        index.Resize(indexCapacity);
        m_entries = static_cast<core::Array<Entry>&&>(entries);
        m_control = static_cast<core::Array<uint8_t>&&>(control);
        m_index = static_cast<core::Array<uint64_t>&&>(index);
        m_tombstones = 0;
        m_usedSlots = next;
        for (uint64_t i = 0; i < next; ++i)
            IndexEntry(i, HashKey(m_entries[i].key.Data(), m_entries[i].key.Count()));
    }

    // Appends a key that the caller has already found to be absent; a second copy would not be
    // noticed here. It leaves usage alone, so the caller must account for the new item.
    void StorageArea::Insert(StorageText&& key, StorageText&& value)
    {
        const uint64_t entryCapacity = m_entries.Count();
        // Tombstones count towards the 70 percent limit because they lengthen probes as much as
        // live slots do. With 32 index slots the limit is 22. The list can also be full of dead
        // entries, which only a rebuild wins back.
        if (m_control.Count() * 70 / 100 < m_live + m_tombstones + 1 || m_usedSlots == entryCapacity)
        {
            uint64_t grown = entryCapacity;
            // Grows only if the live entries need it; otherwise a rebuild at the same size is
            // enough to drop the dead ones. With 16 entries the limit is 11, so 10 live ones are
            // just packed together, while 11 make the list grow to 20 + 15 = 35, rounded down to
            // 32.
            if (entryCapacity * 70 / 100 < m_live + 1)
            {
                grown = RoundDown16(entryCapacity * 100 / 80 + 15);
                if (grown == 0)
                    grown = 16;
            }
            Rebuild(grown);
        }
        // Hashed before the key is moved into its entry.
        const uint32_t h = HashKey(key.Data(), key.Count());
        const uint64_t entry = m_usedSlots;
        m_entries[entry].live = 1;
        m_entries[entry].key = static_cast<StorageText&&>(key);
        m_entries[entry].value = static_cast<StorageText&&>(value);
        IndexEntry(entry, h);
        ++m_usedSlots;
        ++m_live;
    }

    // Takes a position that Find returned, which must be live. As with Insert, usage is left to
    // the caller.
    void StorageArea::Erase(int64_t slot) noexcept
    {
        const uint64_t entry = static_cast<uint64_t>(slot);
        const StorageText& key = m_entries[entry].key;
        const uint32_t h = HashKey(key.Data(), key.Count());
        const uint64_t capacity = m_control.Count();
        uint64_t at = (h / 128) % capacity;
        // Looks for the entry's number instead of its text, which is enough because one index slot
        // points to each live entry.
        for (uint64_t probes = 0; probes < capacity; ++probes, at = at + 1 == capacity ? 0 : at + 1)
            if ((m_control[at] & Occupied) != 0 && m_index[at] == entry)
            {
                // Marks the slot deleted instead of setting it to 0, which would cut off keys
                // stored further along the same probe path.
                m_control[at] = static_cast<uint8_t>((m_control[at] & ~Occupied) | Deleted);
                ++m_tombstones;
                break;
            }
        // The entry stays in the list as a gap, so the positions and order of the others do not
        // change.
        m_entries[entry].live = 0;
        m_entries[entry].key = StorageText();
        m_entries[entry].value = StorageText();
        --m_live;
        // Gives back dead entries at the end, so the last used one is live. With four entries,
        // erasing number 2 leaves a gap and m_usedSlots at 4; erasing number 3 next brings it down
        // to 2.
        while (m_usedSlots > 0 && m_entries[m_usedSlots - 1].live == 0)
            --m_usedSlots;
    }

    // Keeps the capacity of the arrays for reuse. It also sets usage to 0, so a caller must take
    // the area's usage off the shed's total first.
    void StorageArea::RemoveAll() noexcept
    {
        for (uint64_t i = 0; i < m_usedSlots; ++i)
        {
            m_entries[i].live = 0;
            m_entries[i].key = StorageText();
            m_entries[i].value = StorageText();
        }
        for (uint8_t& byte : m_control)
            byte = 0;
        m_usedSlots = 0;
        m_live = 0;
        m_tombstones = 0;
        usage = 0;
    }

    // Walks the list from its start, so the cost grows with the list. The order is that of
    // insertion, and replacing a value does not move its item.
    int64_t StorageArea::NthSlot(uint64_t n) const noexcept
    {
        if (n >= m_live)
            return -1;
        // n goes down only at live entries, because && skips the decrement at gaps. With entry 1
        // dead, n = 1 gives position 2.
        for (uint64_t i = 0; i < m_usedSlots; ++i)
            if (m_entries[i].live != 0 && n-- == 0)
                return static_cast<int64_t>(i);
        return -1;
    }

    // ---- StorageShed

    StorageShed::StorageShed() { journal.ReportTo(&writeHealth); }

    StorageShed::StorageShed(uint64_t total) : totalQuota(total) { journal.ReportTo(&writeHealth); }

    // Takes no lock; callers hold it, here and in FindOrAddArea. The pointer is to be used only
    // under that same lock.
    StorageArea* StorageShed::FindArea(const StorageKey& key)
    {
        core::Ptr<StorageArea>* area = areas.Find(key.Text().View());
        return area != nullptr ? area->Get() : nullptr;
    }

    StorageArea& StorageShed::FindOrAddArea(const StorageKey& key)
    {
        core::String text = key.Text();
        if (core::Ptr<StorageArea>* area = areas.Find(text.View()))
            return **area;
        // The map of areas is keyed by the joined text alone. The parts are kept here so that
        // HoldsOrigin and SaveText can get them back without splitting that text.
        keys.InsertOrAssign(text, key);
        core::Ptr<StorageArea> made(new StorageArea());
        StorageArea* result = made.Get();
        areas.Insert(static_cast<core::String&&>(text), static_cast<core::Ptr<StorageArea>&&>(made));
        return *result;
    }

    bool StorageShed::GetItem(const StorageKey& key, const char16_t* name, uint64_t length, StorageText& value)
    {
        core::SRWLockGuard guard(&lock);
        StorageArea* area = FindArea(key);
        if (area == nullptr)
            return false;
        const int64_t slot = area->Find(name, length);
        if (slot < 0)
            return false;
        value = area->ValueAt(slot);
        return true;
    }

    // Checks everything before it changes anything, so Unchanged and OverQuota leave items,
    // counters and log as they were. Usage counts UTF-16 units of names and values together, not
    // bytes.
    StorageShed::SetResult StorageShed::SetItem(const StorageKey& key, const StorageText& name, const StorageText& value,
                                                StorageChange& change)
    {
        core::SRWLockGuard guard(&lock);
        StorageArea& area = FindOrAddArea(key);
        const int64_t slot = area.Find(name.Data(), name.Count());
        uint64_t usage = area.usage;
        if (slot >= 0)
        {
            const StorageText& old = area.ValueAt(slot);
            if (SameText(old, value.Data(), value.Count()))
                return Unchanged;
            // Takes the whole old item off, name included, as the next step adds the name again.
            // Replacing "xyz" with "hello" under the name "ab" goes from 5 to 0 to 7.
            usage -= old.Count() + name.Count();
        }
        usage += name.Count() + value.Count();
        if (usage > quota)
            return OverQuota;
        const uint64_t total = totalUsage - area.usage + usage;
        // A totalQuota of 0 means no limit over all areas. A change that does not enlarge its area
        // passes even when the total is already too high, so a page can still shrink its data. The
        // area's own quota above makes no such exception.
        if (totalQuota != 0 && usage > area.usage && total > totalQuota)
            return OverQuota;
        change.site = key.site;
        change.origin = key.origin;
        change.key = name;
        change.hasOldValue = slot >= 0 ? 1 : 0;
        // The old value has to be taken before the assignment below overwrites it.
        if (slot >= 0)
            change.oldValue = area.ValueAt(slot);
        change.hasNewValue = 1;
        change.newValue = value;
        if (slot >= 0)
            area.ValueAt(slot) = value;
        else
            area.Insert(StorageText(name), StorageText(value));
        area.usage = usage;
        totalUsage = total;
        ++changeCount;
        // Logged while the lock is still held, so the records stand in the order in which the
        // changes were made, which replay depends on.
        Log(JournalSet, key, &name, &value);
        return Stored;
    }

    bool StorageShed::RemoveItem(const StorageKey& key, const StorageText& name, StorageChange& change)
    {
        core::SRWLockGuard guard(&lock);
        StorageArea* area = FindArea(key);
        if (area == nullptr)
            return false;
        const int64_t slot = area->Find(name.Data(), name.Count());
        if (slot < 0)
            return false;
        change.site = key.site;
        change.origin = key.origin;
        change.key = name;
        change.hasOldValue = 1;
        change.oldValue = area->ValueAt(slot);
        // Measured before Erase empties the entry.
        const uint64_t freed = area->ValueAt(slot).Count() + name.Count();
        area->usage -= freed;
        totalUsage -= freed;
        area->Erase(slot);
        ++changeCount;
        Log(JournalRemove, key, &name, nullptr);
        return true;
    }

    bool StorageShed::Clear(const StorageKey& key, StorageChange& change)
    {
        core::SRWLockGuard guard(&lock);
        StorageArea* area = FindArea(key);
        if (area == nullptr || area->Count() == 0)
            return false;
        change.site = key.site;
        change.origin = key.origin;
        change.cleared = 1;
        // Must come before RemoveAll, which sets the area's usage to 0.
        totalUsage -= area->usage;
        area->RemoveAll();
        ++changeCount;
        Log(JournalClear, key, nullptr, nullptr);
        return true;
    }

    // Differs from SavedCounter while memory holds changes that the file does not. Refused or
    // needless calls do not raise it.
    uint64_t StorageShed::ChangeCounter()
    {
        core::SRWLockGuard guard(&lock);
        return changeCount;
    }

    uint64_t StorageShed::SavedCounter()
    {
        core::SRWLockGuard guard(&lock);
        return savedCount;
    }

    // Matches the calling document's origin under whatever top-level site it was stored. Areas
    // without items do not count.
    bool StorageShed::HoldsOrigin(core::StringView origin)
    {
        core::SRWLockGuard guard(&lock);
        for (const auto& node : areas)
            if (node.value->Count() != 0)
                if (const StorageKey* key = keys.Find(node.key.View()); key != nullptr && key->origin.View() == origin)
                    return true;
        return false;
    }

    // ---- the file

    void EscapeStorageText(core::String& out, core::StringView word, const char16_t* units, uint64_t count)
    {
        static const char Hex[] = "0123456789abcdef";
        out.AppendView(word);
        out.AppendView(" ");
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint32_t u = units[i];
            if (u >= 33 && u <= 126 && u != 92)
            {
                const char c = static_cast<char>(u);
                out.AppendView(core::StringView::FromPointerAndLength(&c, 1));
                continue;
            }
            const char escaped[6] = {'\\', 'u', Hex[(u >> 12) & 15], Hex[(u >> 8) & 15], Hex[(u >> 4) & 15], Hex[u & 15]};
            out.AppendView(core::StringView::FromPointerAndLength(escaped, 6));
        }
        out.AppendView("\n");
    }

    // Reverses the escaping of one line's text, without its leading word. It also takes upper-case
    // digits and plain spaces. On false, out may hold the part read so far and must not be used.
    bool UnescapeStorageText(core::StringView text, StorageText& out)
    {
        out.Clear();
        const char* p = text.Data();
        const uint64_t n = text.Length();
        for (uint64_t i = 0; i < n;)
        {
            if (p[i] != '\\')
            {
                out.PushBack(static_cast<char16_t>(static_cast<uint8_t>(p[i])));
                ++i;
                continue;
            }
            // An escape is six bytes long, and the length is tested first so that neither this
            // test nor the digit loop reads past the end.
            if (n - i < 6 || p[i + 1] != 'u')
                return false;
            uint32_t unit = 0;
            for (uint64_t k = 2; k < 6; ++k)
            {
                const int digit = HexValue(p[i + k]);
                if (digit < 0)
                    return false;
                unit = unit * 16 + static_cast<uint32_t>(digit);
            }
            out.PushBack(static_cast<char16_t>(unit));
            i += 6;
        }
        return true;
    }

    // Reads areas and keys without locking, so the caller must hold the lock. The order within an
    // area, site and origin and then each name followed by its value, is the one LoadText insists
    // on.
    core::String StorageShed::SaveText()
    {
        core::String text(HeaderLine);
        text.Append("\n");
        for (const auto& node : areas)
        {
            const StorageArea& area = *node.value;
            // Areas stay in the map after their last item goes, and a refused SetItem can leave a
            // new empty one. None of these is written.
            if (area.Count() == 0)
                continue;
            const StorageKey* key = keys.Find(node.key.View());
            const StorageText site = TextOfUTF8(key != nullptr ? key->site.View() : core::StringView());
            const StorageText origin = TextOfUTF8(key != nullptr ? key->origin.View() : core::StringView());
            text.AppendView("area\n");
            EscapeStorageText(text, "site", site.Data(), site.Count());
            EscapeStorageText(text, "origin", origin.Data(), origin.Count());
            for (uint64_t i = 0; i < area.UsedSlots(); ++i)
            {
                if (!area.IsLive(i))
                    continue;
                const StorageText& name = area.KeyAt(static_cast<int64_t>(i));
                const StorageText& value = area.ValueAt(static_cast<int64_t>(i));
                EscapeStorageText(text, "name", name.Data(), name.Count());
                EscapeStorageText(text, "value", value.Data(), value.Count());
            }
        }
        return text;
    }

    // Returns false if the file was not written, and then savedCount and the log's mark stay as
    // they were, so the changes still count as unsaved.
    bool StorageShed::Save(const core::PathName& path)
    {
        // A change log that could not be read holds changes the file lacks, which its next start
        // replays over the file: nothing is written over either meanwhile.
        if (journal.IsUnread())
            return false;
        core::String text;
        uint64_t noted;
        StoreJournal::SaveMark logMark;
        {
            // The counter, the log mark and the text are taken under one lock and so describe the
            // same moment. The slower file write below runs without it, and pages can go on
            // changing items meanwhile.
            core::SRWLockGuard guard(&lock);
            noted = changeCount;
            logMark = journal.BeginSave();
            text = SaveText();
        }
        if (!SaveStoreFile(path, text.Data(), text.Length(), writeHealth))
            return false;
        core::SRWLockGuard guard(&lock);
        // Uses the count noted with the text, not the present one. If the text was taken at change
        // 7 and change 8 came during the write, 7 is stored and change 8 still shows as unsaved.
        savedCount = noted;
        // The log is told only after the file has been written, since until then its records may
        // be the only lasting copy of the changes.
        journal.EndSave(logMark);
        return true;
    }

    // Called with the lock held. The order of the fields is what ApplyJournalRecord reads back, so
    // the two must change together.
    void StorageShed::Log(uint8_t kind, const StorageKey& key, const StorageText* name, const StorageText* value)
    {
        if (!journal.IsKept())
            return;
        core::Array<uint8_t> record;
        record.PushBack(kind);
        AppendString(record, key.site);
        AppendString(record, key.origin);
        if (name != nullptr)
            AppendUnits(record, *name);
        if (value != nullptr)
            AppendUnits(record, *value);
        journal.Append(record);
    }

    // Replays one record without logging it again or raising the counter. The whole record is
    // decoded and checked before the lock is taken, so a malformed one returns false with nothing
    // changed.
    bool StorageShed::ApplyJournalRecord(const uint8_t* bytes, uint64_t count)
    {
        ByteReader in(bytes, count);
        const uint8_t kind = in.ReadByte();
        StorageKey key;
        key.site = in.ReadString();
        key.origin = in.ReadString();
        StorageText name;
        StorageText value;
        if (in.Failed() || kind < JournalSet || kind > JournalClear)
            return false;
        if (kind != JournalClear && !ReadUnits(in, name))
            return false;
        if (kind == JournalSet && !ReadUnits(in, value))
            return false;
        // Bytes left over mean the record does not have the layout its kind calls for.
        if (in.Remaining() != 0)
            return false;
        // An acknowledged change is put back whole, even over a quota lowered since.
        core::SRWLockGuard guard(&lock);
        StorageArea& area = FindOrAddArea(key);
        if (kind == JournalClear)
        {
            totalUsage -= area.usage;
            area.usage = 0;
            area.RemoveAll();
            return true;
        }
        const int64_t slot = area.Find(name.Data(), name.Count());
        if (slot >= 0)
        {
            const uint64_t freed = area.ValueAt(slot).Count() + name.Count();
            area.usage -= freed;
            totalUsage -= freed;
            if (kind == JournalRemove)
            {
                area.Erase(slot);
                return true;
            }
            area.usage += name.Count() + value.Count();
            totalUsage += name.Count() + value.Count();
            area.ValueAt(slot) = static_cast<StorageText&&>(value);
            return true;
        }
        // The name is already absent, which is the state the record asks for, so it counts as
        // applied.
        if (kind == JournalRemove)
            return true;
        area.usage += name.Count() + value.Count();
        totalUsage += name.Count() + value.Count();
        area.Insert(static_cast<StorageText&&>(name), static_cast<StorageText&&>(value));
        return true;
    }

    bool StorageShed::OpenJournal(const core::PathName& path)
    {
        bool replayed = false;
        // The lock is not held here, because ApplyJournalRecord takes it for each record.
        const bool opened = journal.Open(path, [this, &replayed](const uint8_t* bytes, uint64_t count) {
            ApplyJournalRecord(bytes, count);
            replayed = true;
        });
        if (replayed)
        {
            // The replayed changes are not in the file yet.
            core::SRWLockGuard guard(&lock);
            // One step is enough, however many records were replayed: it makes the counter differ
            // from savedCount, which shows that a save is due.
            ++changeCount;
        }
        return opened;
    }

    // A file that does not exist counts as a successful load of nothing. False means that it could
    // not be read, is not in this layout, or was damaged and could not be set aside.
    bool StorageShed::Load(const core::PathName& path)
    {
        core::Array<uint8_t> bytes;
        bool found = false;
        if (!TryReadStoreFile(path, bytes, found))
            return false;
        damagedOnLoad = 0;
        damagedCopy.Reset();
        if (!found)
            return true;
        if (!LoadText(bytes.Data(), bytes.Count(), path.ToNativeString().View()))
            return false;
        if (damagedOnLoad != 0)
        {
            // The damaged bytes are kept before anything marks the file for saving. If that fails,
            // the counters stay equal, as LoadText left them.
            if (!KeepDamagedStoreFile(path, bytes.Data(), bytes.Count(), core::StringView("local storage"), damagedCopy))
                return false;
            // What was read is saved over the damaged file.
            core::SRWLockGuard guard(&lock);
            // Makes the counters differ so that a save is due. From 0 the subtraction wraps round,
            // so the two are to be compared for equality, not for order.
            savedCount = changeCount - 1;
        }
        return true;
    }

    namespace
    {
        // Whether a line holds only what the writer writes (printable ASCII; a space is accepted
        // too, as a hand-edited file may have one): a control byte, DEL or a byte above ASCII is
        // damage, as random bytes or zeros written over the file leave.
        bool IsWrittenText(core::StringView line) noexcept
        {
            for (const char c : line)
            {
                const uint8_t byte = static_cast<uint8_t>(c);
                if (byte < 0x20 || byte > 0x7E)
                    return false;
            }
            return true;
        }

        // The damaged records a load tells the log of one by one; the rest are counted.
        constexpr uint64_t MostDamageLines = 10;
    }

    // Parses everything into records first and adds them to the live areas only at the end, so a
    // return of false leaves the stored items untouched. Items are added over those already in
    // memory, without quota checks.
    bool StorageShed::LoadText(const uint8_t* bytes, uint64_t length, core::StringView source)
    {
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t at = 0;
        // Skips a UTF-8 byte order mark, which an editor may have put before the header.
        if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            at = 3;
        core::Array<AreaRecord> records;
        bool header = false;
        uint64_t lineNumber = 0;
        // A file that ends inside its header line (an empty one too) is one of the store's whose
        // write was cut short: damaged, with nothing to read.
        const bool cutInHeader =
            ReadStoreFileStart(bytes + at, length - at, HeaderLine) == StoreFileStart::Cut;
        // A line cut short (the file ends inside it) or holding bytes the writer never writes is
        // damaged: its item is dropped, never handed on in part, and so is the rest of its area up
        // to the next whole "area" line: the damage may have swallowed the lines that began other
        // areas, whose items would otherwise be taken as this area's, another origin's data handed
        // to this one. Damage before an area's first item leaves its site or origin unknown, and
        // the area is dropped. A value line just before damage may be one the damage cut at a byte
        // that happened to end a line, so its item goes too.
        uint64_t damaged = 0;
        // True from a damaged line up to the next whole "area" line. The lines between are skipped
        // without being counted, so one stretch of damage is reported once.
        bool resyncing = false;
        // Told to the log only when the load succeeds.
        core::Array<core::String> damageNotes;
        const auto damage = [&](const char* what) {
            ++damaged;
            if (damaged <= MostDamageLines)
                damageNotes.PushBack(core::FormatToString("The local storage in {0} held a damaged record at line {1} "
                                                          "({2}), which was dropped",
                                                          source.IsEmpty() ? core::StringView("memory") : source,
                                                          lineNumber, core::StringView(what)));
        };
        // The item whose name was read and whose value is still to come.
        const auto dropPendingName = [](AreaRecord& record) {
            if (record.names.Count() > record.values.Count())
                record.names.RemoveAt(record.names.Count() - 1);
        };
        if (cutInHeader)
        {
            header = true;
            lineNumber = 1;
            damage("cut short");
            // Skips the line loop, leaving the load to succeed with no areas and one damaged
            // record.
            at = length;
        }
        while (at < length)
        {
            uint64_t end = at;
            while (end < length && text[end] != '\n')
                ++end;
            // False only for a last line without its newline. The writer ends every line with one,
            // so such a line may be incomplete even if it looks right.
            const bool ended = end < length;
            uint64_t lineEnd = end;
            // Accepts the line ends of an editor that writes CR LF.
            if (lineEnd > at && text[lineEnd - 1] == '\r')
                --lineEnd;
            const core::StringView line = core::StringView::FromPointerAndLength(text + at, lineEnd - at);
            at = end + 1;
            ++lineNumber;
            if (!header)
            {
                // Another first line means a file of some other kind or layout, which is refused
                // as a whole instead of being treated as damage.
                if (!(line == HeaderLine))
                    return false;
                header = true;
                continue;
            }
            if (line.IsEmpty())
                continue;
            const bool whole = ended && IsWrittenText(line);
            if (whole && line == core::StringView("area"))
            {
                // An item whose name came without its value before the next area is damaged.
                if (!records.IsEmpty())
                {
                    AreaRecord& previous = records[records.Count() - 1];
                    if (previous.names.Count() > previous.values.Count())
                    {
                        if (!resyncing)
                            damage("a name without its value");
                        // Restores equal counts of names and values before the record is left
                        // behind, as the final loop reads both by the same index.
                        dropPendingName(previous);
                    }
                }
                records.PushBack(AreaRecord());
                resyncing = false;
                continue;
            }
            core::StringView rest;
            StorageText units;
            if (records.IsEmpty())
            {
                // Before any area: nothing to drop but the line itself, up to the next area.
                if (!resyncing)
                    damage(!whole ? (ended ? "bytes that are not text" : "cut short") : "a line that is no record");
                resyncing = true;
                continue;
            }
            AreaRecord& record = records[records.Count() - 1];
            if (resyncing)
                continue;
            // Damage drops the item it is in and the rest of its area, up to the next "area" line.
            // A value read just before it may be one the damage cut at a byte that happened to end a
            // line (a newline written into it), so its item goes too.
            const auto broken = [&](const char* what, bool valueMayBeCut) {
                damage(what);
                resyncing = true;
                dropPendingName(record);
                if (record.names.IsEmpty())
                    record.lost = true;
                else if (valueMayBeCut && record.lastWasValue)
                {
                    record.names.RemoveAt(record.names.Count() - 1);
                    record.values.RemoveAt(record.values.Count() - 1);
                }
            };
            if (!whole)
            {
                // A file that merely ends early has intact lines before the cut, so the last value
                // is kept. After stray bytes it is dropped: "name a", "value 1" and then a garbled
                // line loses the item a as well.
                broken(ended ? "bytes that are not text" : "cut short", ended);
                continue;
            }
            const bool isName = StartsWith(line, "name ", rest);
            if (StartsWith(line, "site ", rest) || StartsWith(line, "origin ", rest))
            {
                const bool isSite = line.Data()[0] == 's';
                // An area's site and origin come before its items, once each.
                if (!record.names.IsEmpty() || !UnescapeStorageText(rest, units))
                {
                    broken("a site or origin that cannot be read", true);
                    continue;
                }
                (isSite ? record.site : record.origin) = UTF8OfText(units);
            }
            else if (isName)
            {
                // A name is taken only when the one before it has its value. Otherwise later
                // values would be paired with the wrong names.
                if (record.names.Count() != record.values.Count() || !UnescapeStorageText(rest, units))
                {
                    broken("a name that cannot be read", true);
                    continue;
                }
                record.names.PushBack(static_cast<StorageText&&>(units));
            }
            else if (StartsWith(line, "value ", rest))
            {
                if (record.values.Count() + 1 != record.names.Count() || !UnescapeStorageText(rest, units))
                {
                    broken("a value that cannot be read", true);
                    continue;
                }
                record.values.PushBack(static_cast<StorageText&&>(units));
                // The continue that follows skips the reset at the end of the loop, so the flag
                // stays set only while the value is the last line read.
                record.lastWasValue = true;
                continue;
            }
            else
            {
                broken("a line that is no record", true);
                continue;
            }
            record.lastWasValue = false;
        }
        if (!header)
            return false;
        // A file cut after a name's line: that item is damaged too.
        if (!records.IsEmpty())
        {
            AreaRecord& last = records[records.Count() - 1];
            if (last.names.Count() > last.values.Count())
            {
                if (!resyncing)
                    damage("cut short");
                dropPendingName(last);
            }
        }
        for (const core::String& note : damageNotes)
            CORE_LOG_WARNING(note);
        if (damaged > MostDamageLines)
            CORE_LOG_WARNING(core::FormatToString(
                "The local storage in {0} held {1} damaged records in all, which were dropped",
                source.IsEmpty() ? core::StringView("memory") : source, damaged));
        damagedOnLoad = damaged;

        core::SRWLockGuard guard(&lock);
        for (AreaRecord& record : records)
        {
            if (record.lost)
                continue;
            StorageKey key;
            key.site = record.site;
            key.origin = record.origin;
            StorageArea& area = FindOrAddArea(key);
            for (uint64_t i = 0; i < record.names.Count(); ++i)
            {
                StorageText& name = record.names[i];
                StorageText& value = record.values[i];
                const int64_t slot = area.Find(name.Data(), name.Count());
                if (slot >= 0)
                {
                    // The name was counted when it was first inserted, so only the values are
                    // exchanged in the totals. If a name occurs twice for one key, the later value
                    // wins and the item keeps its first place.
                    totalUsage -= area.ValueAt(slot).Count();
                    area.usage -= area.ValueAt(slot).Count();
                    area.usage += value.Count();
                    totalUsage += value.Count();
                    area.ValueAt(slot) = static_cast<StorageText&&>(value);
                }
                else
                {
                    area.usage += name.Count() + value.Count();
                    totalUsage += name.Count() + value.Count();
                    area.Insert(static_cast<StorageText&&>(name), static_cast<StorageText&&>(value));
                }
            }
        }
        // What was just added came from the file, so nothing counts as unsaved. This would also
        // hide changes replayed from the log, one reason why OpenJournal has to come later.
        savedCount = changeCount;
        return true;
    }
}
