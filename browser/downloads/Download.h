#pragma once

// browser::downloads::Download: one file being downloaded. It is shared, by
// reference count, between the downloads manager on the main thread (which
// asks the user where to save it, cancels it and copies its record every
// frame), the fetch that carries the body on a request thread, and the
// page-load job that turned a navigation into a download.
//
// Bytes that arrive before the user has chosen the target stay in memory (a
// fetching thread is held back once 32 MiB wait); afterwards they go to a
// partial file "{0}.part" (or "{0}.{1}.part") beside the target, which is
// moved over the target when the body is complete. File writes and the
// final move run outside the lock, so copying the record never waits for
// the disk. File-system failures never leave the object: they end the
// download as "failed" with a sentence saying which file.

#include "core/Array.h"
#include "core/Event.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class Stream;
}

namespace browser::downloads
{
    enum class DownloadState : uint8_t
    {
        Starting = 0,     // made; no response yet
        Waiting = 1,      // the response is known; the user has not chosen the target
        Downloading = 2,  // bytes go to the partial file
        Complete = 3,     // the file stands under its final name
        Cancelled = 4,
        Failed = 5,
    };

    // "starting", "waiting", "downloading", "complete", "cancelled", "failed".
    const char* DownloadStateName(DownloadState state) noexcept;
    // The state of a name, compared byte for byte; false for any other text.
    bool DownloadStateFromName(core::StringView name, DownloadState& state) noexcept;
    // Complete, cancelled and failed never change again.
    inline bool IsFinalState(DownloadState state) noexcept { return state >= DownloadState::Complete; }

    // The public record of a download; the downloads list file keeps exactly these fields.
    struct DownloadInfo
    {
        // The downloads manager's number; the download itself never sets it.
        uint64_t id = 0;
        // The address downloaded; after the response, the final one after redirects.
        core::String url;
        // The page that started the download; may be empty.
        core::String page;
        core::String name;
        // The final file's native path; empty until the target is chosen.
        core::String path;
        // The response's MIME essence when valid, else empty.
        core::String type;
        // Milliseconds since 1970-01-01 00:00 UTC.
        int64_t started = 0;
        // 0 until a final state is reached.
        int64_t ended = 0;
        core::Optional<uint64_t> size;
        uint64_t received = 0;
        DownloadState state = DownloadState::Starting;
        core::String error;
    };

    class Download : public core::detail::AtomicRefCountBase<Download>
    {
    public:
        // Bytes held in memory without a target before a fetching thread waits.
        static constexpr uint64_t BufferLimit = uint64_t(32) << 20;
        // Partial file names tried: "{0}.part", then "{0}.1.part" to "{0}.99.part".
        static constexpr uint32_t PartialNameAttempts = 100;

        Download(core::StringView url, core::StringView page, core::StringView suggestedName);
        // Closes the partial file and deletes it unless it was moved into place.
        ~Download() override;
        Download(const Download&) = delete;
        Download& operator=(const Download&) = delete;

        // The response: final address, Content-Type, Content-Disposition and
        // announced size. Only in "starting"; false once the download has ended.
        bool Respond(core::StringView finalUrl, core::StringView contentType, core::StringView disposition,
                     core::Optional<uint64_t> size);
        // The whole body at once (a data: address, a page's content, a
        // finished navigation). Only in "starting".
        void StartWithBody(core::Array<uint8_t> body, core::StringView contentType);
        // One piece of the body. Blocks while 32 MiB or more wait without a
        // target; false when the download no longer takes bytes.
        bool Append(const uint8_t* bytes, uint64_t length);
        // Bytes read before the download existed; never writes now.
        void AppendBuffered(core::Array<uint8_t> bytes);
        // The end of the body, once; an empty message takes the default text.
        void Finish(bool success, core::StringView message);
        // The user's choice of the final file. Only in "waiting".
        void SetTarget(const core::PathName& path);
        // Ends the download as "cancelled" unless it has ended or its final
        // move is running.
        void Cancel();

        // A copy of the record, taken under the lock.
        DownloadInfo Info() const;

    protected:
        // Called outside the lock just before the partial file is moved into
        // place; lets tests act while the move is due.
        virtual void BeforeCommit() {}

    private:
        bool Write(const uint8_t* bytes, uint64_t length);
        void OpenPartial();
        // Called with the lock held; returns with it held.
        void Conclude(bool written);
        bool Commit(core::String& message);
        // Called with the lock held.
        void End(DownloadState state, core::StringView message);
        // Called with the lock held.
        void ReleaseFile() noexcept;

        mutable core::SRWLock m_lock;
        DownloadInfo m_info;
        core::String m_suggestedName;
        core::Array<uint8_t> m_buffer;
        bool m_bodyComplete = false;
        core::Event m_wake;
        bool m_targetSet = false;
        core::PathName m_targetPath;
        core::String m_partialPath;
        core::Ptr<core::Stream> m_file;
        bool m_partialExists = false;
        bool m_writing = false;
        bool m_finishing = false;
    };
}
