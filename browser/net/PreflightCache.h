#pragma once

// The CORS-preflight cache of one script engine: which methods and request
// header names a server allowed in a preflight, for which origin, URL
// (without fragment) and credentials mode, and until when (performance-
// counter ticks). Process memory only; used on its owner's thread, no lock.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class PreflightCache
    {
    public:
        static constexpr uint64_t MaxEntries = 1000;

        // Exactly one of method and headerName is non-empty.
        struct Entry
        {
            core::String origin;
            core::String url;
            bool credentials = false;
            // As the server wrote it (methods are case-sensitive).
            core::String method;
            // Lower case.
            core::String headerName;
            // The first tick at which the entry no longer counts.
            int64_t expiry = 0;
        };

        bool MatchMethod(core::StringView origin, core::StringView url, bool credentials, core::StringView method,
                         int64_t now) const noexcept;
        bool MatchHeader(core::StringView origin, core::StringView url, bool credentials, core::StringView headerName,
                         int64_t now) const noexcept;

        void AddMethod(core::StringView origin, core::StringView url, bool credentials, core::StringView method,
                       int64_t expiry);
        void AddHeader(core::StringView origin, core::StringView url, bool credentials, core::StringView headerName,
                       int64_t expiry);

        // An equal entry (all but the expiry) takes the new expiry; otherwise
        // a full cache first evicts the entry that expires first (the lowest
        // index among equals), then the entry is appended.
        void Insert(Entry entry);
        void RemoveAt(uint64_t index);

        uint64_t Count() const noexcept { return m_entries.Count(); }
        const Entry& At(uint64_t index) const noexcept { return m_entries[index]; }
        const core::Array<Entry>& Entries() const noexcept { return m_entries; }

    private:
        core::Array<Entry> m_entries;
    };
}
