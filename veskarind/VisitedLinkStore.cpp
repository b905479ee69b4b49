/*
 * Guards one set of address texts with a lock, held for the whole of each insert and lookup.
 */
#include "veskarind/VisitedLinkStore.h"

namespace veskarind
{
    void VisitedLinkStore::Add(core::StringView url)
    {
        core::SRWLockGuard guard(m_lock);
        m_urls.TryInsert(core::String(url));
    }

    bool VisitedLinkStore::Contains(core::StringView url) const
    {
        core::SRWLockGuard guard(m_lock);
        return m_urls.Contains(url);
    }
}
