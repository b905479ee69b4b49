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
// A payload is never empty: an empty record would be eight zero bytes, which is what a log filled
// with zeros holds, so zeros where a record begins count as damage.
//
// A record whose frame is damaged (its length or checksum fails) is dropped, and reading goes on
// at the next place where a whole record with its checksum begins: damage in the middle costs
// the records it is in, not every later one (each store's records stand alone, and a store
// drops one it cannot apply). What follows the last whole record (a torn write) is dropped, and
// Open cuts it off so that new records follow the last good one.
//
// A log the store keeps (Open read it) whose file cannot be opened or made (a disk so full that it
// makes no file, another program holding it) is opened again at the next append or save: until
// then every append fails as a failed write, so that a store that must have a change on disk before
// it is acknowledged refuses it, and the first append or save that finds room keeps what follows
// on disk again.
//
// Not locked: the store calls it under its own lock, and saves one at a time. Append and EndSave
// answer false when the file layer failed (the store then still has its change in memory for the next full save); only
// core::OutOfMemory is raised. A failed append or open, and the next append that succeeds, are noted
// in the store's write health (ReportTo), which the application tells.

#include "browser/net/StoreFile.h"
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
        // "{file}.log.old": the records a save in progress (or one whose file could not be written)
        // took its snapshot after.
        static core::PathName OldPathFor(const core::PathName& storeFile);

        // The payloads of the whole records in the bytes, in order, damaged stretches passed over;
        // goodLength is where the last of them ends, and damaged (when given) counts the stretches
        // passed over before it.
        static core::Array<core::Array<uint8_t>> ParseRecords(const uint8_t* bytes, uint64_t count,
                                                             uint64_t& goodLength, uint64_t* damaged = nullptr);
        // The framed form of one payload, as Append writes it.
        static void FrameRecord(core::Array<uint8_t>& out, const void* payload, uint64_t size);

        // Reads the logs of the store's file ("{file}.log.old" first, then "{file}.log"; none is an
        // empty log) and opens the log for appending, with a damaged tail cut off, then hands each
        // record read to replay, in order. False when the log could not be read or opened (what
        // could be read is still replayed). The store calls it at start-up, before others reach
        // it. A log that was read but whose file could not be opened (OpenFailureCode says why) is
        // still kept. One that could not be read (IsUnread; OpenFailureCode says why) is kept
        // too, untouched: every append fails for the run, and no save may write the store's file,
        // whose next start replays the log's records over it.
        bool Open(const core::PathName& storeFile, const std::function<void(const uint8_t*, uint64_t)>& replay);
        bool IsOpen() const noexcept { return m_file.IsOpen(); }
        // Whether the store keeps the log: Open read it. A kept log whose file is not open takes no
        // record (each append fails) until it opens again.
        bool IsKept() const noexcept { return m_kept; }
        bool IsUnread() const noexcept { return m_unread; }
        // The system's code of the last failed open of the log's file (0 when the file layer gave none).
        uint32_t OpenFailureCode() const noexcept { return m_openCode; }
        // The store stops keeping the log.
        void Close() noexcept
        {
            m_file.Close();
            m_kept = false;
            m_unread = false;
        }
        // The store refuses a change the log cannot take (a commit, a put), rather than keep it in
        // memory (a cookie, an item): its failures are told as refused changes.
        void RefusesWhatItCannotWrite() noexcept { m_refuses = true; }

        // Writes one record at the end of the log, opening its file again first when it is not open;
        // an empty payload is refused, and so is any while the store keeps no log (neither is a
        // failed write).
        bool Append(const void* payload, uint64_t size);
        bool Append(const core::Array<uint8_t>& payload) { return Append(payload.Data(), payload.Count()); }
        // Whether the last Append failed to write its record, and the system's code of that failure
        // (0 when the file layer gave none); a store whose change must be on disk before it is
        // acknowledged refuses the change then.
        bool LastAppendFailed() const noexcept { return m_appendFailed; }
        uint32_t LastFailureCode() const noexcept { return m_failureCode; }
        // Whether a change the log could not take is kept in memory only: no append or save has
        // written it since. Such records wait, in order, and the next append that finds room writes
        // them before its own (past MostWaitingBytes they are let go, and only the next save keeps
        // those changes). A store that refused its change instead (the change undone) takes the
        // failed append back.
        bool HoldsUnloggedChanges() const noexcept
        {
            return !m_waitingLengths.IsEmpty() || m_droppedWaiting != m_savedDropped;
        }
        void TakeBackFailedAppend() noexcept;
        static constexpr uint64_t MostWaitingBytes = 8u << 20;
        // The write health that failed appends and the next good one are noted in (not owned).
        void ReportTo(StoreWriteHealth* health) noexcept { m_health = health; }

        // The log's length (of "{file}.log" alone).
        uint64_t Length() const noexcept { return m_length; }
        // The damaged stretches the last Open passed over (each cost the records in it), and the
        // copies it kept of the damaged logs as they were ("{log}.damaged"; a last record cut short
        // by a torn write is no damage to copy).
        uint64_t DamagedOnOpen() const noexcept { return m_damagedOnOpen; }
        const core::Array<core::PathName>& DamagedCopies() const noexcept { return m_damagedCopies; }

        // What BeginSave noted, for EndSave.
        struct SaveMark
        {
            uint64_t length = 0;
            uint64_t rotations = 0;
            // The records waiting as the save began, which its file holds.
            uint64_t waiting = 0;
            uint64_t flushes = 0;
            uint64_t dropped = 0;
            bool rotated = false;
        };
        // Called under the store's lock as it takes the state to save: moves the log's records to
        // "{file}.log.old" and starts an empty log for the changes that follow. When a
        // "{file}.log.old" is still there (an earlier save whose file was not written, or one found at
        // start-up) or the move fails, the log is left as it is and only its length is noted.
        // A kept log whose file is not open is opened again first.
        SaveMark BeginSave();
        // After the file with the state taken at BeginSave is in place: deletes "{file}.log.old" and,
        // when the log was not moved and nothing was appended since, empties the log (a log with
        // later records stays whole; a later save moves it). Nothing when a later BeginSave moved
        // the log again. A log whose file is still not open is deleted then, as it holds nothing
        // the file does not. False when the file layer failed (the logs stay; replay is still safe).
        bool EndSave(const SaveMark& mark);

    private:
        bool OpenFile(const core::PathName& storeFile, core::Array<core::Array<uint8_t>>& records);
        bool OpenForAppend();
        // Opens a kept log's file again: false, noted as a failed write, when it still cannot be.
        bool Reopen();
        // Notes a failed append of the framed record, kept waiting unless the store refuses it.
        void Failed(core::Array<uint8_t>& framed, uint32_t code);
        void NoteSkipped(const core::PathName& log, uint64_t skipped);
        void KeepDamagedCopy(const core::PathName& log, const core::Array<uint8_t>& bytes);

        core::FileHandle m_file;
        core::PathName m_path;
        core::PathName m_oldPath;
        uint64_t m_length = 0;
        uint64_t m_damagedOnOpen = 0;
        core::Array<core::PathName> m_damagedCopies;
        // Counts the moves of the log, so that an EndSave from before a later move does nothing.
        uint64_t m_rotations = 0;
        // "{file}.log.old" is there.
        bool m_hasOld = false;
        // Set when a write failed part-way: the next append first cuts the log back.
        bool m_dirtyTail = false;
        bool m_appendFailed = false;
        uint32_t m_failureCode = 0;
        bool m_kept = false;
        bool m_unread = false;
        bool m_refuses = false;
        // The framed records no append could write yet, in order, and the length of each.
        core::Array<uint8_t> m_waiting;
        core::Array<uint64_t> m_waitingLengths;
        // Records let go past MostWaitingBytes: counted, and as many as the last good save held.
        uint64_t m_droppedWaiting = 0;
        uint64_t m_savedDropped = 0;
        // Counts the times the queue was written or let go, so that EndSave knows its records.
        uint64_t m_flushes = 0;
        uint32_t m_openCode = 0;
        StoreWriteHealth* m_health = nullptr;
    };
}
