/*
 * Carries one file request from a page to a single outcome. An answer stores the paths and runs
 * the unlink callback, then the completion; destroying a request that still has its page runs the
 * unlink alone; and a page that goes away first drops both callbacks, so nothing is called later.
 */
#include "browser/FilePicker.h"

namespace browser
{
    FilePick::FilePick(Page* page, FileTypeFilterList filters, bool multiple, bool folders, uint32_t documentCount,
                       Completion completion)
        : m_filters(static_cast<FileTypeFilterList&&>(filters)),
          m_completion(static_cast<Completion&&>(completion)),
          m_page(page),
          m_documentCount(documentCount),
          m_multiple(multiple),
          m_folders(folders)
    {
    }

    FilePick::~FilePick()
    {
        if (m_page == nullptr || !m_unlink)
            return;
        // The page and the callback are cleared before the call, so the callback sees a request
        // already detached.
        m_page = nullptr;
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        unlink(*this);
    }

    bool FilePick::Answer(core::Array<core::PathName> paths)
    {
        // A second answer is refused and leaves the stored paths as they are.
        if (!IsPending())
            return false;

        // A folder pick takes one folder, however many came.
        if (m_multiple && !m_folders)
            m_paths = static_cast<core::Array<core::PathName>&&>(paths);
        else if (!paths.IsEmpty())
            m_paths.PushBack(static_cast<core::PathName&&>(paths[0]));

        m_answered = true;
        // An answer without paths counts as a cancelled pick, and the completion still runs.
        m_cancelled = m_paths.IsEmpty();
        m_page = nullptr;

        // Both callbacks leave the request before either runs, so that
        // neither can run twice, whatever they do to the request.
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        Completion completion = static_cast<Completion&&>(m_completion);
        if (unlink)
            unlink(*this);
        if (completion)
            completion(*this);
        return true;
    }

    void FilePick::PageGone() noexcept
    {
        m_page = nullptr;
        m_unlink.Reset();
        m_completion.Reset();
    }
}
