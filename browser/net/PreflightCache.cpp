/*
 * Remembers which methods and headers a preflight allowed for an origin, URL and credentials mode,
 * each until its own expiry. Methods and headers share one list: an entry fills either its method
 * or its header name, and the empty field tells the matchers to skip it. Lookups ignore expired
 * entries without removing them; these go when Insert needs room or are revived by a new expiry.
 * The caller supplies the time, so now and expiry must come from the same clock and unit.
 */
#include "browser/net/PreflightCache.h"

#include "browser/net/FetchText.h"

namespace browser
{
    using namespace fetchtext;
    using namespace core::literals;

    namespace
    {
        bool KeyMatches(const PreflightCache::Entry& entry, core::StringView origin, core::StringView url,
                        bool credentials, int64_t now) noexcept
        {
            // The expiry itself is already too late: an entry with expiry 100 matches at 99 but
            // not at 100.
            return now < entry.expiry && entry.credentials == credentials && entry.origin.View().Equals(origin) &&
                   entry.url.View().Equals(url);
        }
    }

    bool PreflightCache::MatchMethod(core::StringView origin, core::StringView url, bool credentials,
                                     core::StringView method, int64_t now) const noexcept
    {
        for (const Entry& entry : m_entries)
        {
            if (entry.method.IsEmpty() || !KeyMatches(entry, origin, url, credentials, now))
                continue;
            // Methods are compared with their case. With credentials "*" loses its wildcard
            // meaning and matches only a method that is literally "*".
            if (entry.method.View().Equals(method) || (!credentials && entry.method.View().Equals("*"_sv)))
                return true;
        }
        return false;
    }

    bool PreflightCache::MatchHeader(core::StringView origin, core::StringView url, bool credentials,
                                     core::StringView headerName, int64_t now) const noexcept
    {
        for (const Entry& entry : m_entries)
        {
            if (entry.headerName.IsEmpty() || !KeyMatches(entry, origin, url, credentials, now))
                continue;
            // An entry naming Authorization itself does match here, before the wildcard is
            // considered.
            if (EqualsIgnoringAsciiCase(entry.headerName, headerName))
                return true;
            // The wildcard never covers Authorization.
            if (!credentials && entry.headerName.View().Equals("*"_sv) &&
                !EqualsIgnoringAsciiCase(headerName, "authorization"_sv))
                return true;
        }
        return false;
    }

    void PreflightCache::AddMethod(core::StringView origin, core::StringView url, bool credentials,
                                   core::StringView method, int64_t expiry)
    {
        Entry entry;
        entry.origin = origin;
        entry.url = url;
        entry.credentials = credentials;
        entry.method = method;
        entry.expiry = expiry;
        Insert(static_cast<Entry&&>(entry));
    }

    void PreflightCache::AddHeader(core::StringView origin, core::StringView url, bool credentials,
                                   core::StringView headerName, int64_t expiry)
    {
        Entry entry;
        entry.origin = origin;
        entry.url = url;
        entry.credentials = credentials;
        // Lowered because Insert compares names exactly: "X-A" and "x-a" thus share one entry
        // instead of taking two places.
        entry.headerName = ToLowerAscii(headerName);
        entry.expiry = expiry;
        Insert(static_cast<Entry&&>(entry));
    }

    void PreflightCache::Insert(Entry entry)
    {
        // A repeat only takes over the new expiry, even if that is earlier than the old one.
        // Returning here, before the size check, means a refresh never pushes out another entry.
        for (Entry& existing : m_entries)
        {
            if (existing.credentials == entry.credentials && existing.method.Equals(entry.method) &&
                existing.headerName.Equals(entry.headerName) && existing.url.Equals(entry.url) &&
                existing.origin.Equals(entry.origin))
            {
                existing.expiry = entry.expiry;
                return;
            }
        }
        if (m_entries.Count() >= MaxEntries)
        {
            // Makes room by dropping the entry that expires first, which is an expired one if
            // there is any. On a tie the lower index goes: expiries 50, 20, 20 remove index 1.
            uint64_t oldest = 0;
            for (uint64_t i = 1; i < m_entries.Count(); ++i)
                if (m_entries[i].expiry < m_entries[oldest].expiry)
                    oldest = i;
            RemoveAt(oldest);
        }
        m_entries.PushBack(static_cast<Entry&&>(entry));
    }

    // An index beyond the list removes nothing.
    void PreflightCache::RemoveAt(uint64_t index)
    {
        if (index < m_entries.Count())
            m_entries.RemoveAt(index);
    }
}
