#pragma once

// The application's one set of visited addresses, shared by every tab's
// pages; any thread may use it. Texts are compared byte for byte.

#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/String.h"

namespace veskarind
{
    class VisitedLinkStore
    {
    public:
        VisitedLinkStore() = default;
        VisitedLinkStore(const VisitedLinkStore&) = delete;
        VisitedLinkStore& operator=(const VisitedLinkStore&) = delete;

        // Nothing when the text is already there.
        void Add(core::StringView url);
        bool Contains(core::StringView url) const;

    private:
        mutable core::SRWLock m_lock;
        core::HashSet<core::String> m_urls;
    };
}
