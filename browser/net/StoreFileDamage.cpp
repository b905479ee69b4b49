// What every store makes of a file's start, of its damage and of its failed writes: no system call
// of its own (the copy goes through KeepStoreFileCopy), so it is shared by every build of the stores.
#include "browser/net/StoreFile.h"
#include "browser/net/StoreJournal.h"

#include "core/Format.h"
#include "core/Log.h"
#include "core/PathName.h"

namespace browser
{
    StoreFileStart ReadStoreFileStart(const void* bytes, uint64_t count, core::StringView header) noexcept
    {
        const auto* data = static_cast<const uint8_t*>(bytes);
        const uint64_t compared = count < header.Length() ? count : header.Length();
        for (uint64_t i = 0; i < compared; ++i)
            if (data[i] != static_cast<uint8_t>(header[i]))
                return StoreFileStart::Foreign;
        return count < header.Length() ? StoreFileStart::Cut : StoreFileStart::Header;
    }

    namespace
    {
        constexpr uint8_t CheckedEndByte = 0;
    }

    void AppendCheckedRecord(core::Array<uint8_t>& out, const core::Array<uint8_t>& record)
    {
        StoreJournal::FrameRecord(out, record.Data(), record.Count());
    }

    void AppendCheckedEnd(core::Array<uint8_t>& out) { StoreJournal::FrameRecord(out, &CheckedEndByte, 1); }

    bool IsCheckedEnd(const uint8_t* bytes, uint64_t count) noexcept { return count == 1 && bytes[0] == CheckedEndByte; }

    core::Array<core::Array<uint8_t>> ReadCheckedRecords(const uint8_t* body, uint64_t length, uint64_t& damaged)
    {
        uint64_t good = 0;
        core::Array<core::Array<uint8_t>> records = StoreJournal::ParseRecords(body, length, good, &damaged);
        const bool ended = !records.IsEmpty() &&
                           IsCheckedEnd(records[records.Count() - 1].Data(), records[records.Count() - 1].Count());
        if (ended)
            records.RemoveAt(records.Count() - 1);
        if (!ended || good != length)
            ++damaged;
        // An end record before the last is no writer's.
        for (uint64_t i = records.Count(); i-- > 0;)
            if (IsCheckedEnd(records[i].Data(), records[i].Count()))
            {
                records.RemoveAt(i);
                ++damaged;
            }
        return records;
    }

    bool KeepDamagedStoreFile(const core::PathName& file, const void* bytes, uint64_t count, core::StringView what,
                              core::Optional<core::PathName>& copy)
    {
        core::Optional<core::PathName> kept = KeepStoreFileCopy(file, bytes, count);
        if (kept.HasValue())
        {
            copy = static_cast<core::Optional<core::PathName>&&>(kept);
            return true;
        }
        copy.Reset();
        CORE_LOG_WARNING(core::FormatToString("The {0} in {1} held damage, and no copy of the file could be kept beside it",
                                              what, file.ToNativeString()));
        return false;
    }

    void StoreWriteHealth::Failed(const StoreWriteFailure& failure)
    {
        bool news = false;
        {
            core::SpinLockGuard guard(&m_lock);
            // A refused change after a failure said otherwise is news too: the page was told of an
            // error that the sentence said before does not explain.
            news = !m_failing || failure.code != m_failure.code ||
                   (failure.aftermath == StoreWriteAftermath::Refused && m_told.aftermath != StoreWriteAftermath::Refused);
            if (news)
            {
                m_news = true;
                m_told = failure;
            }
            m_failure = failure;
            __atomic_store_n(&m_failing, true, __ATOMIC_RELEASE);
        }
        if (news)
            CORE_LOG_WARNING(StoreWriteSentence(core::StringView(m_what), failure));
    }

    void StoreWriteHealth::Succeeded(const core::PathName& path)
    {
        // Every append of a change log comes here: a store that writes well takes no lock.
        if (!IsFailing())
            return;
        core::SpinLockGuard guard(&m_lock);
        // The store's whole file holds what its log could not take, so writing it ends the log's
        // failure too; a record in the log ends no failure of the file.
        if (!m_failing || !(m_failure.path.Equals(path) || m_failure.path.Equals(StoreJournal::PathFor(path))))
            return;
        // News not taken yet stays: what was refused meanwhile (a put, a commit) is still told why.
        __atomic_store_n(&m_failing, false, __ATOMIC_RELEASE);
    }

    StoreWriteFailure StoreWriteHealth::LastFailure() const
    {
        core::SpinLockGuard guard(&m_lock);
        return m_failure;
    }

    bool StoreWriteHealth::TakeNews(StoreWriteFailure& failure)
    {
        core::SpinLockGuard guard(&m_lock);
        if (!m_news)
            return false;
        m_news = false;
        failure = m_told;
        return true;
    }

    bool SaveStoreFile(const core::PathName& path, const void* data, uint64_t size, StoreWriteHealth& health)
    {
        StoreWriteFailure failure;
        if (!TryWriteStoreFile(path, data, size, &failure))
        {
            health.Failed(failure);
            return false;
        }
        health.Succeeded(path);
        return true;
    }
}
