#pragma once

// browser::storage::StorageShed: the Web Storage items of many origins in memory. One shed is the
// local storage of the whole browser (saved to "LocalStorage.txt"); each tab has another for its
// session storage, never saved. A shed holds one StorageArea per StorageKey (top-level site and
// document origin): an insertion-ordered table of UTF-16 keys and values under a quota of
// 5242880 code units per area.
//
// Every operation takes the shed's lock exclusively; FindArea and FindOrAddArea expect the caller to
// hold it. Failures are result codes: SetItem answers 2 over the quota, Load answers false for a
// file it cannot read (the shed unchanged), Save false when the file could not be written (the
// shed stays dirty). Only core::OutOfMemory is raised. Any thread may call.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "browser/net/StoreJournal.h"
#include "browser/storage/StorageKey.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace browser::storage
{
    // UTF-16 code units of a key or a value.
    using StorageText = core::Array<char16_t>;

    // One change of an area, handed to the windows that are told of it.
    struct StorageChange
    {
        core::String site;
        core::String origin;
        uint8_t cleared = 0;
        StorageText key;
        uint8_t hasOldValue = 0;
        StorageText oldValue;
        uint8_t hasNewValue = 0;
        StorageText newValue;
        core::String url;
    };

    // The items of one StorageKey: an open-addressing index of 7-bit tags over entries kept in
    // the order their keys were first set.
    class StorageArea
    {
    public:
        StorageArea();

        uint64_t Count() const noexcept { return m_live; }
        uint64_t Usage() const noexcept { return usage; }
        // The entry slot of the key, or -1.
        int64_t Find(const char16_t* key, uint64_t length) const noexcept;
        // Appends a key that is not present.
        void Insert(StorageText&& key, StorageText&& value);
        void Erase(int64_t slot) noexcept;
        // Every item gone; the capacities stay.
        void RemoveAll() noexcept;

        // The n-th item in item order (n below Count), walking the slots.
        int64_t NthSlot(uint64_t n) const noexcept;
        const StorageText& KeyAt(int64_t slot) const noexcept { return m_entries[static_cast<uint64_t>(slot)].key; }
        const StorageText& ValueAt(int64_t slot) const noexcept { return m_entries[static_cast<uint64_t>(slot)].value; }
        StorageText& ValueAt(int64_t slot) noexcept { return m_entries[static_cast<uint64_t>(slot)].value; }
        // The slots in item order, for walks: live slots from 0 to UsedSlots.
        uint64_t UsedSlots() const noexcept { return m_usedSlots; }
        bool IsLive(uint64_t slot) const noexcept { return m_entries[slot].live != 0; }

        // Sum of key and value lengths in code units.
        uint64_t usage = 0;

    private:
        struct Entry
        {
            uint8_t live = 0;
            StorageText key;
            StorageText value;
        };

        void Rebuild(uint64_t entryCapacity);
        void IndexEntry(uint64_t entry, uint32_t hash) noexcept;

        core::Array<uint8_t> m_control;
        core::Array<uint64_t> m_index;
        core::Array<Entry> m_entries;
        uint64_t m_usedSlots = 0;
        uint64_t m_live = 0;
        uint64_t m_tombstones = 0;
    };

    class StorageShed
    {
    public:
        static constexpr uint64_t DefaultQuota = 5242880;
        // The cap of all areas together of a shed that lives in memory only (session sheds, the
        // local shed of a private run): pages of many origins cannot fill the process's memory.
        static constexpr uint64_t MemoryOnlyTotalQuota = 16 * DefaultQuota;

        enum SetResult : uint8_t
        {
            Stored = 0,
            Unchanged = 1,
            OverQuota = 2,
        };

        StorageShed();
        // With the cap of all areas together (MemoryOnlyTotalQuota for a memory-only shed).
        explicit StorageShed(uint64_t total);
        StorageShed(const StorageShed&) = delete;
        StorageShed& operator=(const StorageShed&) = delete;

        bool GetItem(const StorageKey& key, const char16_t* name, uint64_t length, StorageText& value);
        SetResult SetItem(const StorageKey& key, const StorageText& name, const StorageText& value,
                          StorageChange& change);
        bool RemoveItem(const StorageKey& key, const StorageText& name, StorageChange& change);
        bool Clear(const StorageKey& key, StorageChange& change);

        // The caller holds the lock.
        StorageArea* FindArea(const StorageKey& key);
        StorageArea& FindOrAddArea(const StorageKey& key);

        // Writes the "Web storage 1" text through the store-file routine.
        bool Save(const core::PathName& path);
        // Reads the file (or its ".new" companion); true when absent or read whole. A file that
        // does not parse leaves the shed as it was. A line the file ends inside, or one holding
        // bytes the writer never writes, is a damaged record: its item (its area, for a site or
        // origin) is dropped, never handed on in part, and the log says so; the rest loads.
        bool Load(const core::PathName& path);
        // The same over the file's bytes; source names the file in the log.
        bool LoadText(const uint8_t* bytes, uint64_t length, core::StringView source = {});
        // The text Save writes.
        core::String SaveText();
        // Replays the change log beside the file over what Load read, and from then on logs every
        // change before SetItem, RemoveItem or Clear returns; Save then empties the log. False when
        // the log could not be opened: the shed then reaches the disk only with its full saves.
        bool OpenJournal(const core::PathName& path);
        // Applies one logged change; false for a record it cannot read (nothing changed).
        bool ApplyJournalRecord(const uint8_t* bytes, uint64_t count);

        uint64_t ChangeCounter();
        uint64_t SavedCounter();
        // Whether an area of that origin holds items (its data that a failed save leaves unsaved).
        bool HoldsOrigin(core::StringView origin);

        uint64_t quota = DefaultQuota;
        // The cap of the sum of every area's usage; 0 for none.
        uint64_t totalQuota = 0;
        uint64_t totalUsage = 0;
        core::SRWLock lock;
        core::HashMap<core::String, core::Ptr<StorageArea>> areas;
        core::HashMap<core::String, StorageKey> keys;
        uint64_t changeCount = 0;
        uint64_t savedCount = 0;
        // The failed writes of the file and its log, for the application to tell.
        StoreWriteHealth writeHealth{"local storage"};
        // Closed for sheds that live in memory only.
        StoreJournal journal;
        // The damaged records the last load dropped, and the copy of the file as it was then (none
        // when it could not be written).
        uint64_t damagedOnLoad = 0;
        core::Optional<core::PathName> damagedCopy;

    private:
        void Log(uint8_t kind, const StorageKey& key, const StorageText* name, const StorageText* value);
    };

    // One line "{word} {escaped text}\n": units 33 to 126 except the backslash as themselves,
    // every other unit as "\u" and four lower-case hexadecimal digits.
    void EscapeStorageText(core::String& out, core::StringView word, const char16_t* units, uint64_t count);
    // The units of escaped text; false for a backslash not followed by "u" and four hex digits.
    bool UnescapeStorageText(core::StringView text, StorageText& out);
}
