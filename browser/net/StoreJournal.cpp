#include "browser/net/StoreJournal.h"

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

    core::Array<core::Array<uint8_t>> StoreJournal::ParseRecords(const uint8_t* bytes, uint64_t count,
                                                                uint64_t& goodLength)
    {
        core::Array<core::Array<uint8_t>> records;
        uint64_t at = 0;
        while (count - at >= 8)
        {
            const uint32_t length = ReadUint32(bytes + at);
            const uint32_t sum = ReadUint32(bytes + at + 4);
            // No store logs an empty change, and an empty record's frame is eight zero bytes: zeros
            // where a record begins are what a torn or zero-filled log leaves, so they are damage.
            if (length == 0 || length > MostRecordBytes || count - at - 8 < length)
                break;
            const uint8_t* payload = bytes + at + 8;
            if (core::CRC::Compute(payload, length) != sum)
                break;
            records.PushBack(core::Array<uint8_t>(payload, length));
            at += 8 + static_cast<uint64_t>(length);
        }
        goodLength = at;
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

    bool StoreJournal::OpenFile(const core::PathName& storeFile, core::Array<core::Array<uint8_t>>& records)
    {
        m_file.Close();
        m_length = 0;
        m_dirtyTail = false;
        m_hasOld = false;
        m_path = PathFor(storeFile);
        m_oldPath = OldPathFor(storeFile);
        try
        {
            bool oldWhole = true;
            if (core::FileSystem::IsFile(m_oldPath))
            {
                m_hasOld = true;
                const core::Array<uint8_t> bytes = core::ReadWholeFile(m_oldPath);
                uint64_t good = 0;
                records = ParseRecords(bytes.Data(), bytes.Count(), good);
                if (good != bytes.Count())
                {
                    oldWhole = false;
                    CORE_LOG_WARNING(core::FormatToString("The change log {0} ended in a damaged record after {1} of "
                                                          "its {2} bytes; the rest and the newer log {3} were dropped",
                                                          m_oldPath.ToNativeString(), good, bytes.Count(),
                                                          m_path.ToNativeString()));
                    // Cut so that the next start reads the same records; when that fails it drops them again.
                    core::FileHandle old;
                    if (old.TryOpen(m_oldPath, core::FileMode::Write) == core::FileHandle::Opened)
                    {
                        old.SeekTo(good);
                        old.SetEnd();
                    }
                }
            }
            uint64_t good = 0;
            uint64_t whole = 0;
            if (core::FileSystem::IsFile(m_path))
            {
                const core::Array<uint8_t> bytes = core::ReadWholeFile(m_path);
                whole = bytes.Count();
                if (oldWhole)
                {
                    core::Array<core::Array<uint8_t>> newer = ParseRecords(bytes.Data(), bytes.Count(), good);
                    for (core::Array<uint8_t>& record : newer)
                        records.PushBack(std::move(record));
                }
            }
            if (good != whole && oldWhole)
            {
                CORE_LOG_WARNING(core::FormatToString("The change log {0} ended in a damaged record after {1} of its "
                                                      "{2} bytes; the rest was dropped",
                                                      m_path.ToNativeString(), good, whole));
            }
            // Opening at the last good record also cuts off what a torn write left.
            m_length = good;
            if (OpenForAppend())
                return true;
            m_length = 0;
            return false;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            m_file.Close();
            return false;
        }
    }

    bool StoreJournal::OpenForAppend()
    {
        try
        {
            if (m_file.TryOpen(m_path, core::FileMode::Write | core::FileMode::CreateDirectories) ==
                core::FileHandle::Opened)
            {
                m_file.SeekTo(m_length);
                m_file.SetEnd();
                m_dirtyTail = false;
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
        // Later appends fail and the store keeps those changes for its next full save.
        m_file.Close();
        return false;
    }

    bool StoreJournal::Append(const void* payload, uint64_t size)
    {
        if (!m_file.IsOpen() || size == 0 || size > MostRecordBytes)
            return false;
        core::Array<uint8_t> framed;
        framed.Reserve(size + 8);
        FrameRecord(framed, payload, size);
        try
        {
            if (m_dirtyTail)
            {
                m_file.SeekTo(m_length);
                m_file.SetEnd();
                m_dirtyTail = false;
            }
            m_dirtyTail = true;
            uint64_t written = 0;
            while (written < framed.Count())
            {
                const uint64_t n = m_file.Write(framed.Data() + written, framed.Count() - written);
                if (n == 0)
                    throw core::IOException();
                written += n;
            }
            m_dirtyTail = false;
            m_length += framed.Count();
            return true;
        }
        catch (const core::OutOfMemory&)
        {
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    StoreJournal::SaveMark StoreJournal::BeginSave()
    {
        SaveMark mark;
        mark.length = m_length;
        mark.rotations = m_rotations;
        if (!m_file.IsOpen() || m_length == 0 || m_hasOld)
            return mark;
        try
        {
            // A torn write's tail must not move with the records: the new log starts clean.
            if (m_dirtyTail)
            {
                m_file.SeekTo(m_length);
                m_file.SetEnd();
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
            if (!mark.rotated && m_file.IsOpen() && m_length == mark.length && m_length != 0)
            {
                m_file.SeekTo(0);
                m_file.SetEnd();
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
