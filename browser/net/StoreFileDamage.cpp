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
            news = !m_failing || failure.code != m_failure.code;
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
