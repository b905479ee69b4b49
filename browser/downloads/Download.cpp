/*
 * Moves one download from its first response, through the user's choice of target, to a final
 * state, keeping its bytes in memory or in a partial file on the way. Whoever starts disk work
 * sets m_writing under the lock, takes the buffer out, releases the lock and writes; End meanwhile
 * leaves the file alone and the writer releases it afterwards. The body may end before or after
 * the target is chosen, and whichever comes second, Finish or SetTarget, writes what is left and
 * calls Conclude. Once a final state is set, later calls keep it.
 */
#include "browser/downloads/Download.h"

#include "browser/downloads/FileNames.h"
#include "browser/net/UserFileText.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"

using namespace core::literals;

namespace browser::downloads
{
    namespace
    {
        // Indexed by the numeric value of DownloadState, so the order must follow the enum: Failed
        // is 5 and reads "failed".
        constexpr const char* StateNames[] = {"starting", "waiting", "downloading", "complete", "cancelled", "failed"};

        core::String DefaultedMessage(core::StringView message, const char* fallback)
        {
            return message.IsEmpty() ? core::String(fallback) : core::String(message);
        }
    }

    const char* DownloadStateName(DownloadState state) noexcept
    {
        const uint8_t index = static_cast<uint8_t>(state);
        // A value outside 0 to 5, such as 7, reads as "cancelled" instead of indexing past the
        // table.
        return index < 6 ? StateNames[index] : "cancelled";
    }

    // The output is written only on a match: "complete" sets state 3, while an unknown name leaves
    // the caller's value as it was.
    bool DownloadStateFromName(core::StringView name, DownloadState& state) noexcept
    {
        for (uint8_t i = 0; i < 6; ++i)
            if (name.Equals(core::StringView(StateNames[i])))
            {
                state = static_cast<DownloadState>(i);
                return true;
            }
        return false;
    }

    Download::Download(core::StringView url, core::StringView page, core::StringView suggestedName)
        : m_suggestedName(suggestedName), m_wake(core::Event::Create())
    {
        m_info.url.AssignView(url);
        m_info.page.AssignView(page);
        // A provisional name from the address and the suggestion; Respond or StartWithBody works
        // it out again once the type is known.
        m_info.name = DownloadFileName(url, {}, suggestedName, {});
        m_info.started = CurrentUnixTimeMs();
    }

    Download::~Download()
    {
        core::SRWLockGuard guard(m_lock);
        // ReleaseFile returns early while this flag is set, which would leave the partial file on
        // disk.
        m_writing = false;
        ReleaseFile();
    }

    DownloadInfo Download::Info() const
    {
        core::SRWLockSharedGuard guard(m_lock);
        return m_info;
    }

    bool Download::Respond(core::StringView finalUrl, core::StringView contentType, core::StringView disposition,
                           core::Optional<uint64_t> size)
    {
        core::SRWLockGuard guard(m_lock);
        // A repeated call changes nothing: in "waiting" it returns true with the record as it was,
        // and after a cancel it returns false so that the fetch stops.
        if (m_info.state != DownloadState::Starting)
            return !IsFinalState(m_info.state);
        m_info.url.AssignView(finalUrl);
        m_info.type = MimeTypeForRecord(contentType);
        m_info.name = DownloadFileName(finalUrl, disposition, m_suggestedName, m_info.type);
        if (size.HasValue())
            m_info.size = size.Value();
        m_info.state = DownloadState::Waiting;
        return true;
    }

    void Download::StartWithBody(core::Array<uint8_t> body, core::StringView contentType)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_info.state != DownloadState::Starting)
            return;
        // The type comes first because the file name is derived from it.
        m_info.type = MimeTypeForRecord(contentType);
        m_info.name = DownloadFileName(m_info.url, {}, m_suggestedName, m_info.type);
        m_info.size = body.Count();
        m_info.received = body.Count();
        m_info.state = DownloadState::Waiting;
        m_buffer = static_cast<core::Array<uint8_t>&&>(body);
        // Nothing is written yet. The whole body waits in m_buffer, whatever its size, until
        // SetTarget sees this flag and saves it.
        m_bodyComplete = true;
    }

    // Expects one feeding thread: the writes below run without the lock, so two callers at once
    // could mix up the order of the bytes.
    bool Download::Append(const uint8_t* bytes, uint64_t length)
    {
        while (true)
        {
            m_lock.AcquireExclusive();
            if (m_info.state != DownloadState::Waiting && m_info.state != DownloadState::Downloading)
            {
                m_lock.ReleaseExclusive();
                return false;
            }
            if (!m_targetSet)
            {
                // The limit is tested before the piece is added, so the buffer can pass it by one
                // piece: at 33,554,431 bytes a piece of 65,536 is still taken, and the next call
                // waits.
                if (m_buffer.Count() < BufferLimit)
                {
                    m_buffer.InsertRange(m_buffer.end(), bytes, bytes + length);
                    m_info.received += length;
                    m_lock.ReleaseExclusive();
                    return true;
                }
                // Hold the fetch back until the user decides or the download ends.
                core::Event wake = m_wake;
                m_lock.ReleaseExclusive();
                wake.Wait();
                // Both a chosen target and an ended download wake the thread, so the state is
                // checked again from the top.
                continue;
            }
            // Bytes held from before the target was chosen go to the file ahead of this piece. On
            // later calls the buffer is normally empty.
            core::Array<uint8_t> taken = static_cast<core::Array<uint8_t>&&>(m_buffer);
            m_info.received += length;
            // Set before the lock is dropped, so a Cancel during the write cannot close the file
            // under it.
            m_writing = true;
            m_lock.ReleaseExclusive();

            const bool written = Write(taken.Data(), taken.Count()) && Write(bytes, length);

            core::SRWLockGuard guard(m_lock);
            m_writing = false;
            if (written)
            {
                if (!IsFinalState(m_info.state))
                    return true;
                // The download ended during the write and End had to skip the file, so it is
                // closed and deleted here.
                ReleaseFile();
                return false;
            }
            if (!IsFinalState(m_info.state))
            {
                m_info.state = DownloadState::Failed;
                m_info.error = core::FormatToString("{0} could not be written", m_partialPath);
                m_info.ended = CurrentUnixTimeMs();
            }
            m_buffer.Clear();
            ReleaseFile();
            m_wake.Signal();
            return false;
        }
    }

    // The bytes only join the buffer, even when a target is set; the next Append or Finish writes
    // them. BufferLimit is not applied here.
    void Download::AppendBuffered(core::Array<uint8_t> bytes)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_info.state != DownloadState::Waiting && m_info.state != DownloadState::Downloading)
            return;
        m_info.received += bytes.Count();
        if (m_buffer.IsEmpty())
            m_buffer = static_cast<core::Array<uint8_t>&&>(bytes);
        else
            m_buffer.InsertRange(m_buffer.end(), bytes.begin(), bytes.end());
    }

    void Download::Finish(bool success, core::StringView message)
    {
        core::SRWLockGuard guard(m_lock);
        if (IsFinalState(m_info.state))
            return;
        if (m_info.state == DownloadState::Starting)
        {
            // Without a response even a "successful" end has nothing to save.
            End(DownloadState::Failed, DefaultedMessage(message, "No response came"));
            return;
        }
        if (!success)
        {
            End(DownloadState::Failed, DefaultedMessage(message, "The download was cut short"));
            return;
        }
        if (!m_targetSet)
        {
            // The state stays "waiting": the body is whole but has no place yet, and SetTarget
            // finishes the work.
            m_bodyComplete = true;
            return;
        }
        core::Array<uint8_t> taken = static_cast<core::Array<uint8_t>&&>(m_buffer);
        m_writing = true;
        // From here the lock is taken and released by hand, because Write may open the file and
        // OpenPartial takes the lock itself.
        guard.Release();
        // Called even with no bytes left, so that an empty body still creates its file.
        const bool written = Write(taken.Data(), taken.Count());
        m_lock.AcquireExclusive();
        Conclude(written);
        m_lock.ReleaseExclusive();
    }

    void Download::SetTarget(const core::PathName& path)
    {
        m_lock.AcquireExclusive();
        if (m_info.state != DownloadState::Waiting)
        {
            m_lock.ReleaseExclusive();
            return;
        }
        m_targetPath = path;
        m_targetSet = true;
        m_info.path = path.ToNativeString();
        m_partialPath = core::FormatToString("{0}.part", m_info.path);
        m_info.state = DownloadState::Downloading;
        // The body ended before the choice was made, so the calling thread does the writing and
        // the move here, and returns when both are done.
        if (m_bodyComplete)
        {
            core::Array<uint8_t> taken = static_cast<core::Array<uint8_t>&&>(m_buffer);
            m_writing = true;
            m_lock.ReleaseExclusive();
            const bool written = Write(taken.Data(), taken.Count());
            m_lock.AcquireExclusive();
            Conclude(written);
        }
        else
            m_wake.Signal();
        m_lock.ReleaseExclusive();
    }

    void Download::Cancel()
    {
        core::SRWLockGuard guard(m_lock);
        // A cancel during the final move is too late: the file is in place.
        if (!IsFinalState(m_info.state) && !m_finishing)
            End(DownloadState::Cancelled, {});
    }

    // Must be called without the lock and with m_writing set. The partial file is opened on the
    // first write, and an exception becomes false for the caller to report.
    bool Download::Write(const uint8_t* bytes, uint64_t length)
    {
        try
        {
            if (m_file == nullptr)
                OpenPartial();
            m_file->WriteAll(bytes, length);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    void Download::OpenPartial()
    {
        const core::String target = m_targetPath.ToNativeString();
        // For the target "a.zip" the names tried are "a.zip.part", "a.zip.1.part" and so on up to
        // "a.zip.99.part".
        for (uint32_t attempt = 0; attempt < PartialNameAttempts; ++attempt)
        {
            core::String name = attempt == 0 ? core::FormatToString("{0}.part", target)
                                             : core::FormatToString("{0}.{1}.part", target, attempt);
            const core::PathName path(name);
            {
                core::SRWLockGuard guard(m_lock);
                // Recorded before the attempt, so that a failure message names the file that could
                // not be opened.
                m_partialPath = static_cast<core::String&&>(name);
            }
            try
            {
                core::Ptr<core::Stream> file =
                    core::MakePtr<core::FileStream>(path, core::FileMode::Write | core::FileMode::CreateNew);
                core::SRWLockGuard guard(m_lock);
                m_file = static_cast<core::Ptr<core::Stream>&&>(file);
                // Set only once this download has created the file, so ReleaseFile cannot delete a
                // file that was already there under that name.
                m_partialExists = true;
                return;
            }
            catch (const core::Exception&)
            {
                // Only a name already in use is worth another try. Any other failure, such as a
                // missing folder, would repeat for every name and is passed on at once.
                const bool taken = core::FileSystem::IsFile(path) || core::FileSystem::IsDirectory(path);
                if (!taken || attempt + 1 >= PartialNameAttempts)
                    throw;
            }
        }
    }

    void Download::Conclude(bool written)
    {
        if (written && m_info.state != DownloadState::Cancelled && !IsFinalState(m_info.state))
        {
            // Makes Cancel do nothing while the lock is released for the move.
            m_finishing = true;
            m_lock.ReleaseExclusive();
            BeforeCommit();
            core::String message;
            const bool committed = Commit(message);
            m_lock.AcquireExclusive();
            // Has to be cleared before End, whose ReleaseFile would otherwise skip the file.
            m_writing = false;
            m_finishing = false;
            if (committed)
                End(DownloadState::Complete, {});
            else
                End(DownloadState::Failed, message);
            return;
        }
        m_writing = false;
        // A cancelled download stays cancelled; End keeps a final state.
        End(DownloadState::Failed, core::FormatToString("{0} could not be written", m_partialPath));
    }

    bool Download::Commit(core::String& message)
    {
        const core::PathName partial(m_partialPath);
        try
        {
            // The file is closed first, since Windows commonly refuses to move a file that is
            // still open.
            m_file.Reset();
            // One replacing move: an existing file at the target stays whole
            // until the new one takes its name.
            core::FileSystem::MoveReplacing(partial, m_targetPath);
            // The partial name is gone after the move, so the ReleaseFile call in End has nothing
            // to delete.
            m_partialExists = false;
            return true;
        }
        catch (...)
        {
            message = core::FormatToString("{0} could not take the place of {1}", m_partialPath,
                                           m_targetPath.ToNativeString());
            // The partial file stays on disk for the user.
            m_partialExists = false;
            return false;
        }
    }

    void Download::End(DownloadState state, core::StringView message)
    {
        if (!IsFinalState(m_info.state))
        {
            m_info.state = state;
            m_info.error.AssignView(message);
            m_info.ended = CurrentUnixTimeMs();
        }
        // Assigning a new array drops the held bytes now, although the record may live on in the
        // downloads list.
        m_buffer = core::Array<uint8_t>();
        ReleaseFile();
        // Frees a fetching thread that Append is holding back; it then sees the final state and
        // returns false.
        m_wake.Signal();
    }

    void Download::ReleaseFile() noexcept
    {
        // A write is using the file outside the lock. The writer clears the flag and gets here
        // again when it is done.
        if (m_writing)
            return;
        m_file.Reset();
        if (m_partialExists)
        {
            m_partialExists = false;
            try
            {
                core::FileSystem::Delete(core::PathName(m_partialPath));
            }
            catch (...)
            {
            }
        }
    }
}
