#pragma once

// browser::StoreJournal: the append-only log a store keeps beside its file ("{file}.log"), so that
// every change is on disk before the page is told it happened, while the whole file is written
// only now and then. Each record is its payload's length and CRC-32 (both 4 bytes, little-endian)
// and then the payload, whose meaning is the store's own. A store loads its file, replays the
// log's records over it and opens the log to append; its full save then empties the log.
//
// A record is handed to the operating system with WriteFile before Append returns: that survives
// a killed process, which is what the log is for. It is not flushed to the disk per record (a
// disk flush costs milliseconds and would make every setItem that slow); the full save still
// flushes its file before it replaces the old one.
//
// Reading stops at the first record that is cut short or whose checksum fails: that record and
// every later one are dropped (a later record may depend on it), every earlier one is kept.
// Open cuts such a tail off so that new records follow the last good one.
//
// Not locked: the store calls it under its own lock. Append and Truncate answer false when the
// file layer failed (the store then still has its change in memory for the next full save); only
// core::OutOfMemory is raised.

#include "core/Array.h"
#include "core/FileStream.h"
#include "core/PathName.h"

#include <cstdint>
#include <functional>

namespace browser
{
    class StoreJournal
    {
    public:
        // The largest payload a record may have; a length above it marks a damaged record.
        static constexpr uint32_t MostRecordBytes = 1u << 30;

        StoreJournal() = default;
        StoreJournal(const StoreJournal&) = delete;
        StoreJournal& operator=(const StoreJournal&) = delete;

        // "{file}.log" beside the store's file.
        static core::PathName PathFor(const core::PathName& storeFile);

        // The payloads of the whole records at the start of the bytes, in order; goodLength is where
        // the last of them ends.
        static core::Array<core::Array<uint8_t>> ParseRecords(const uint8_t* bytes, uint64_t count,
                                                             uint64_t& goodLength);
        // The framed form of one payload, as Append writes it.
        static void FrameRecord(core::Array<uint8_t>& out, const void* payload, uint64_t size);

        // Reads the log of the store's file (none is an empty log) and opens it for appending,
        // with a damaged tail cut off, then hands each record read to replay, in order. False, and
        // the journal closed, when the log could not be read or opened (what could be read is
        // still replayed). The store calls it at start-up, before others reach it.
        bool Open(const core::PathName& storeFile, const std::function<void(const uint8_t*, uint64_t)>& replay);
        bool IsOpen() const noexcept { return m_file.IsOpen(); }
        void Close() noexcept { m_file.Close(); }

        // Writes one record at the end of the log.
        bool Append(const void* payload, uint64_t size);
        bool Append(const core::Array<uint8_t>& payload) { return Append(payload.Data(), payload.Count()); }

        // The log's length; a store notes it with the state it saves.
        uint64_t Length() const noexcept { return m_length; }
        // After a full save of the state noted at that length: empties the log when nothing was
        // appended since. Otherwise the log stays whole, which is safe because replaying records
        // the file already holds leaves the same state (each record sets or removes whole
        // entries), and a later save empties it.
        bool Truncate(uint64_t notedLength);

    private:
        bool OpenFile(const core::PathName& storeFile, core::Array<core::Array<uint8_t>>& records);

        core::FileHandle m_file;
        uint64_t m_length = 0;
        // Set when a write failed part-way: the next append first cuts the log back.
        bool m_dirtyTail = false;
    };
}
