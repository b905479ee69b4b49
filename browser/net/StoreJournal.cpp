#include "browser/net/StoreJournal.h"

#include "browser/net/StoreFile.h"
#include "core/CRC.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"

#include <cstring>

namespace browser
{
    namespace
    {
        uint32_t ReadUint32(const uint8_t* p) noexcept
        {
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }

        void PutUint32(core::Array<uint8_t>& out, uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                out.PushBack(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    core::PathName StoreJournal::PathFor(const core::PathName& storeFile)
    {
        core::PathName log = storeFile.Parent();
        log.Append(core::FormatToString("{0}.log", storeFile.FileName()));
        return log;
    }

    core::PathName StoreJournal::OldPathFor(const core::PathName& storeFile)
    {
        core::PathName log = storeFile.Parent();
        log.Append(core::FormatToString("{0}.log.old", storeFile.FileName()));
        return log;
    }

    namespace
    {
        // Whether a whole record's frame begins at the place; its payload's length then.
        bool FrameAt(const uint8_t* bytes, uint64_t count, uint64_t at, uint32_t& length)
        {
            if (count - at < 8)
                return false;
            length = ReadUint32(bytes + at);
            const uint32_t sum = ReadUint32(bytes + at + 4);
            // No store logs an empty change, and an empty record's frame is eight zero bytes: zeros
            // where a record begins are what a torn or zero-filled log leaves, so they are damage.
            if (length == 0 || length > StoreJournal::MostRecordBytes || count - at - 8 < length)
                return false;
            return core::CRC::Compute(bytes + at + 8, length) == sum;
        }
    }

    core::Array<core::Array<uint8_t>> StoreJournal::ParseRecords(const uint8_t* bytes, uint64_t count,
                                                                uint64_t& goodLength, uint64_t* damaged)
    {
        core::Array<core::Array<uint8_t>> records;
        uint64_t at = 0;
        goodLength = 0;
        if (damaged != nullptr)
            *damaged = 0;
        // What the search for the next record past damage may spend on checksums, so that a log
        // made to look like many long records costs no more than a few passes over it.
        uint64_t searchBudget = 16 * count + (1u << 20);
        while (at < count)
        {
            uint32_t length = 0;
            if (FrameAt(bytes, count, at, length))
            {
                records.PushBack(core::Array<uint8_t>(bytes + at + 8, length));
                at += 8 + static_cast<uint64_t>(length);
                goodLength = at;
                continue;
            }
            // Damage in the middle costs the records it is in: the next place where a whole record
            // with its checksum begins is read on. A record cut short at the end (a torn write) has
            // none after it.
            uint64_t next = at + 1;
            bool found = false;
            for (; next + 8 <= count && searchBudget > 0; ++next)
            {
                const uint32_t candidate = ReadUint32(bytes + next);
                if (candidate == 0 || candidate > MostRecordBytes || count - next - 8 < candidate)
                    continue;
                searchBudget = candidate >= searchBudget ? 0 : searchBudget - candidate;
                if (FrameAt(bytes, count, next, length))
                {
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
            if (damaged != nullptr)
                ++*damaged;
            at = next;
        }
        return records;
    }

    void StoreJournal::FrameRecord(core::Array<uint8_t>& out, const void* payload, uint64_t size)
    {
        PutUint32(out, static_cast<uint32_t>(size));
        PutUint32(out, core::CRC::Compute(payload, size));
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        out.InsertRange(out.end(), p, p + size);
    }

    bool StoreJournal::Open(const core::PathName& storeFile,
                            const std::function<void(const uint8_t*, uint64_t)>& replay)
    {
        core::Array<core::Array<uint8_t>> records;
        const bool opened = OpenFile(storeFile, records);
        for (const core::Array<uint8_t>& record : records)
            replay(record.Data(), record.Count());
        return opened;
    }

    void StoreJournal::NoteSkipped(const core::PathName& log, uint64_t skipped)
    {
        if (skipped == 0)
            return;
        m_damagedOnOpen += skipped;
        CORE_LOG_WARNING(core::FormatToString("The change log {0} held damage in {1} places; the records in it were "
                                              "dropped and those after it read on",
                                              log.ToNativeString(), skipped));
    }

    namespace
    {
        // Whether what follows the last whole record is the start of one whose write was cut short
        // (a kill while appending): its length is one a record may have, and more than is there.
        // Anything else (zeros, bytes of no frame) is damage.
        bool IsTornTail(const uint8_t* tail, uint64_t count) noexcept
        {
            if (count < 4)
                return true;
            const uint32_t length = static_cast<uint32_t>(tail[0]) | (static_cast<uint32_t>(tail[1]) << 8) |
                                    (static_cast<uint32_t>(tail[2]) << 16) | (static_cast<uint32_t>(tail[3]) << 24);
            return length != 0 && length <= StoreJournal::MostRecordBytes && count < 8 + uint64_t{length};
        }
    }

    void StoreJournal::KeepDamagedCopy(const core::PathName& log, const core::Array<uint8_t>& bytes)
    {
        // As a damaged store file is kept, before the records dropped from it are written away.
        if (core::Optional<core::PathName> copy = KeepStoreFileCopy(log, bytes.Data(), bytes.Count()))
            m_damagedCopies.PushBack(copy.Take());
    }

    bool StoreJournal::OpenFile(const core::PathName& storeFile, core::Array<core::Array<uint8_t>>& records)
    {
        m_damagedOnOpen = 0;
        m_damagedCopies.Clear();
        m_file.Close();
        m_kept = false;
        m_unread = false;
        m_openCode = 0;
        m_waiting.Clear();
        m_waitingLengths.Clear();
        m_length = 0;
        m_dirtyTail = false;
        m_hasOld = false;
        m_path = PathFor(storeFile);
        m_oldPath = OldPathFor(storeFile);
        try
        {
            if (core::FileSystem::IsFile(m_oldPath))
            {
                m_hasOld = true;
                const core::Array<uint8_t> bytes = core::ReadWholeFile(m_oldPath);
                uint64_t good = 0;
                uint64_t skipped = 0;
                records = ParseRecords(bytes.Data(), bytes.Count(), good, &skipped);
                NoteSkipped(m_oldPath, skipped);
                if (skipped != 0 || (good != bytes.Count() && !IsTornTail(bytes.Data() + good, bytes.Count() - good)))
                    KeepDamagedCopy(m_oldPath, bytes);
                if (good != bytes.Count())
                {
                    ++m_damagedOnOpen;
                    CORE_LOG_WARNING(core::FormatToString("The change log {0} ended in a damaged record after {1} of "
                                                          "its {2} bytes; the rest was dropped",
                                                          m_oldPath.ToNativeString(), good, bytes.Count()));
                    // Cut so that the next start reads the same records; when that fails it drops them again.
                    core::FileHandle old;
                    if (old.TryOpen(m_oldPath, core::FileMode::Write) == core::FileHandle::Opened)
                        SetStoreFileLength(old, good);
                }
            }
            uint64_t good = 0;
            uint64_t whole = 0;
            if (core::FileSystem::IsFile(m_path))
            {
                const core::Array<uint8_t> bytes = core::ReadWholeFile(m_path);
                whole = bytes.Count();
                uint64_t skipped = 0;
                core::Array<core::Array<uint8_t>> newer = ParseRecords(bytes.Data(), bytes.Count(), good, &skipped);
                NoteSkipped(m_path, skipped);
                if (skipped != 0 || (good != whole && !IsTornTail(bytes.Data() + good, whole - good)))
                    KeepDamagedCopy(m_path, bytes);
                for (core::Array<uint8_t>& record : newer)
                    records.PushBack(std::move(record));
            }
            if (good != whole)
            {
                ++m_damagedOnOpen;
                CORE_LOG_WARNING(core::FormatToString("The change log {0} ended in a damaged record after {1} of its "
                                                      "{2} bytes; the rest was dropped",
                                                      m_path.ToNativeString(), good, whole));
            }
            // Opening at the last good record also cuts off what a torn write left; a file that
            // cannot be opened now is cut there when it opens.
            m_length = good;
            m_kept = true;
            return OpenForAppend();
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            // Kept, untouched: its records apply over the store's file at a later start, so nothing
            // may be written to either meanwhile.
            m_file.Close();
            m_kept = true;
            m_unread = true;
            m_openCode = ProbeStoreFileForReading(m_oldPath);
            if (m_openCode == 0)
                m_openCode = ProbeStoreFileForReading(m_path);
            return false;
        }
    }

    bool StoreJournal::OpenForAppend()
    {
        if (m_unread)
            return false;
        try
        {
            // The system's reason first, without the file layer's own line for a refused open.
            m_openCode = ProbeStoreFileForWriting(m_path);
            if (m_openCode == 0 &&
                m_file.TryOpen(m_path, core::FileMode::Write | core::FileMode::CreateDirectories) ==
                    core::FileHandle::Opened)
            {
                // A new log on a full disk is made and opens; only a tail past the last good
                // record is cut, which needs no room.
                m_openCode = SetStoreFileLength(m_file, m_length);
                if (m_openCode == 0)
                {
                    m_dirtyTail = false;
                    return true;
                }
            }
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
        }
        // Later appends open it again first, and fail while it cannot be.
        m_file.Close();
        return false;
    }

    bool StoreJournal::Reopen()
    {
        if (OpenForAppend())
            return true;
        if (m_health != nullptr)
            m_health->Failed(StoreWriteFailure{m_path, m_openCode});
        return false;
    }

    void StoreJournal::Failed(core::Array<uint8_t>& framed, uint32_t code)
    {
        m_appendFailed = true;
        m_failureCode = code;
        if (!m_refuses)
        {
            // Kept waiting for room, in order; past the bound only the next save keeps them.
            if (m_waiting.Count() + framed.Count() <= MostWaitingBytes)
            {
                m_waiting.InsertRange(m_waiting.end(), framed.begin(), framed.end());
                m_waitingLengths.PushBack(framed.Count());
            }
            else
            {
                m_droppedWaiting += m_waitingLengths.Count() + 1;
                m_waiting.Clear();
                m_waitingLengths.Clear();
                ++m_flushes;
            }
        }
        if (m_health != nullptr)
            m_health->Failed(StoreWriteFailure{
                m_path, code, m_refuses ? StoreWriteAftermath::Refused : StoreWriteAftermath::KeptUntilRoom});
    }

    void StoreJournal::TakeBackFailedAppend() noexcept
    {
        // A store that refuses keeps nothing waiting; one that took its change back after all
        // drops the last record that waits.
        if (m_waitingLengths.IsEmpty())
            return;
        m_waiting.Resize(m_waiting.Count() - m_waitingLengths[m_waitingLengths.Count() - 1]);
        m_waitingLengths.RemoveAt(m_waitingLengths.Count() - 1);
    }

    bool StoreJournal::Append(const void* payload, uint64_t size)
    {
        m_appendFailed = false;
        if (!m_kept || size == 0 || size > MostRecordBytes)
            return false;
        core::Array<uint8_t> framed;
        framed.Reserve(size + 8);
        FrameRecord(framed, payload, size);
        if (!m_file.IsOpen() && !(m_unread ? false : OpenForAppend()))
        {
            Failed(framed, m_openCode);
            return false;
        }
        // What waits goes first, in one write with this record.
        const bool withWaiting = !m_waiting.IsEmpty();
        if (withWaiting)
            m_waiting.InsertRange(m_waiting.end(), framed.begin(), framed.end());
        const core::Array<uint8_t>& bytes = withWaiting ? m_waiting : framed;
        uint32_t code = 0;
        try
        {
            // What a failed write left of its record is cut off first (on a full disk too).
            if (m_dirtyTail)
                code = SetStoreFileLength(m_file, m_length);
            m_dirtyTail = true;
            if (code == 0)
                code = WriteStoreBytes(m_file, bytes.Data(), bytes.Count());
            if (code == 0)
            {
                m_dirtyTail = false;
                m_length += bytes.Count();
                if (withWaiting)
                {
                    m_waiting.Clear();
                    m_waitingLengths.Clear();
                    ++m_flushes;
                }
                if (m_health != nullptr)
                    m_health->Succeeded(m_path);
                return true;
            }
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
        }
        if (withWaiting)
            m_waiting.Resize(m_waiting.Count() - framed.Count());
        Failed(framed, code);
        return false;
    }

    StoreJournal::SaveMark StoreJournal::BeginSave()
    {
        if (m_kept && !m_unread && !m_file.IsOpen())
            Reopen();
        SaveMark mark;
        mark.length = m_length;
        mark.rotations = m_rotations;
        mark.waiting = m_waitingLengths.Count();
        mark.flushes = m_flushes;
        mark.dropped = m_droppedWaiting;
        if (m_unread || !m_file.IsOpen() || m_length == 0 || m_hasOld)
            return mark;
        try
        {
            // A torn write's tail must not move with the records: the new log starts clean.
            if (m_dirtyTail)
            {
                if (SetStoreFileLength(m_file, m_length) != 0)
                    throw core::IOException();
                m_dirtyTail = false;
            }
            m_file.Close();
            core::FileSystem::Move(m_path, m_oldPath);
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            // Not moved: go on appending to the same log, which this save then treats as before.
            if (!m_file.IsOpen())
                OpenForAppend();
            return mark;
        }
        m_hasOld = true;
        ++m_rotations;
        m_length = 0;
        mark.rotations = m_rotations;
        mark.rotated = true;
        OpenForAppend();
        return mark;
    }

    bool StoreJournal::EndSave(const SaveMark& mark)
    {
        // A log that was never read holds records older than the file: it stays as it is.
        if (m_unread)
            return true;
        // The file holds what waited for room as the save began: those records wait no more (those
        // an append wrote or let go since are gone from the queue already).
        if (mark.flushes == m_flushes && mark.waiting != 0 && mark.waiting <= m_waitingLengths.Count())
        {
            uint64_t bytes = 0;
            for (uint64_t i = 0; i < mark.waiting; ++i)
                bytes += m_waitingLengths[i];
            m_waiting = core::Array<uint8_t>(m_waiting.Data() + bytes, m_waiting.Count() - bytes);
            core::Array<uint64_t> later;
            for (uint64_t i = mark.waiting; i < m_waitingLengths.Count(); ++i)
                later.PushBack(m_waitingLengths[i]);
            m_waitingLengths = std::move(later);
        }
        if (mark.dropped > m_savedDropped)
            m_savedDropped = mark.dropped;
        if (mark.rotations != m_rotations)
            return true;
        try
        {
            if (m_hasOld)
            {
                try
                {
                    core::FileSystem::Delete(m_oldPath);
                }
                catch (const core::FileNotFound&)
                {
                }
                m_hasOld = false;
            }
            if (!mark.rotated && m_length == mark.length && m_length != 0)
            {
                if (m_file.IsOpen())
                {
                    if (SetStoreFileLength(m_file, 0) != 0)
                        throw core::IOException();
                }
                else if (m_kept)
                {
                    // Its records are in the file now: replayed over it at the next start they
                    // would undo what came after them.
                    try
                    {
                        core::FileSystem::Delete(m_path);
                    }
                    catch (const core::FileNotFound&)
                    {
                    }
                }
                m_length = 0;
                m_dirtyTail = false;
            }
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            m_dirtyTail = true;
            return false;
        }
    }
}
