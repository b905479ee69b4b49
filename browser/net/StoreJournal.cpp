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

    core::Array<core::Array<uint8_t>> StoreJournal::ParseRecords(const uint8_t* bytes, uint64_t count,
                                                                uint64_t& goodLength)
    {
        core::Array<core::Array<uint8_t>> records;
        uint64_t at = 0;
        while (count - at >= 8)
        {
            const uint32_t length = ReadUint32(bytes + at);
            const uint32_t sum = ReadUint32(bytes + at + 4);
            if (length > MostRecordBytes || count - at - 8 < length)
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
        const core::PathName path = PathFor(storeFile);
        try
        {
            uint64_t good = 0;
            uint64_t whole = 0;
            if (core::FileSystem::IsFile(path))
            {
                const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
                whole = bytes.Count();
                records = ParseRecords(bytes.Data(), bytes.Count(), good);
            }
            if (m_file.TryOpen(path, core::FileMode::Write | core::FileMode::CreateDirectories) !=
                core::FileHandle::Opened)
            {
                m_file.Close();
                return false;
            }
            if (good != whole)
            {
                CORE_LOG_WARNING(core::FormatToString("The change log {0} ended in a damaged record after {1} of its "
                                                      "{2} bytes; the rest was dropped",
                                                      path.ToNativeString(), good, whole));
            }
            // Also cuts off what a torn write left, so new records follow the last good one.
            m_file.SeekTo(good);
            m_file.SetEnd();
            m_length = good;
            return true;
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

    bool StoreJournal::Append(const void* payload, uint64_t size)
    {
        if (!m_file.IsOpen() || size > MostRecordBytes)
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

    bool StoreJournal::Truncate(uint64_t notedLength)
    {
        if (!m_file.IsOpen() || m_length != notedLength || m_length == 0)
            return true;
        try
        {
            m_file.SeekTo(0);
            m_file.SetEnd();
            m_length = 0;
            m_dirtyTail = false;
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
