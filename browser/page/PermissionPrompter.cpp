/*
 * Lets a permission request end by an answer, by its page dropping it or by its last reference
 * going; the page pointer, cleared on the first of these, keeps the later ones from unlinking
 * again.
 */
#include "browser/page/PermissionPrompter.h"

namespace browser
{
    PermissionRequest::PermissionRequest(Page* page, core::StringView name, core::StringView origin,
                                         uint32_t documentCount, Callback callback)
        : m_name(name),
          m_origin(origin),
          m_callback(static_cast<Callback&&>(callback)),
          m_page(page),
          m_documentCount(documentCount)
    {
    }

    PermissionRequest::~PermissionRequest()
    {
        if (m_page == nullptr || !m_unlink)
            return;
        m_page = nullptr;
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        unlink(*this);
    }

    bool PermissionRequest::Answer(bool granted)
    {
        if (!IsPending())
            return false;
        m_answered = true;
        m_page = nullptr;
        // Both callbacks leave the request before either runs, so that
        // neither can run twice, whatever they do to the request.
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        Callback callback = static_cast<Callback&&>(m_callback);
        // Only locals are used from here on, so the unlink may drop the last reference to the
        // request.
        if (unlink)
            unlink(*this);
        if (callback)
            callback(granted);
        return true;
    }

    void PermissionRequest::PageGone() noexcept
    {
        // m_answered stays false, but without a page IsPending is false and a later Answer returns
        // false.
        m_page = nullptr;
        m_unlink.Reset();
        m_callback.Reset();
    }
}
