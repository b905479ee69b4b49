/*
 * Splits a lower-case host into labels, finds the label at which its public suffix begins by
 * binary search over the sorted rows, and cuts out the registrable domain. RegistrableDomain runs
 * the whole chain: SplitLabels turns the host into byte offsets, Find looks up the rest of the
 * host from each offset, and the label before the one found starts the result. The offsets fit
 * only the host they were made from, so the two must be passed on together.
 */
#include "browser/net/PublicSuffix.h"

#include <cstring>

namespace browser
{
    namespace
    {
        // Unsigned byte comparison; the text that ends first sorts first.
        int CompareSuffix(core::StringView candidate, const char* row) noexcept
        {
            // Plain char may be signed; bytes from 0x80 up would then sort before ASCII and the
            // search would miss rows in the table's unsigned order.
            const auto* c = reinterpret_cast<const uint8_t*>(candidate.Begin());
            const auto* end = reinterpret_cast<const uint8_t*>(candidate.End());
            const auto* r = reinterpret_cast<const uint8_t*>(row);
            for (;; ++c, ++r)
            {
                if (*r == 0)
                    return c == end ? 0 : 1;
                if (c == end || *c < *r)
                    return -1;
                if (*c > *r)
                    return 1;
            }
        }
    }

    bool PublicSuffix::SplitLabels(core::StringView host, core::Array<uint64_t>& labels)
    {
        const uint64_t length = host.Length();
        if (length == 0 || host[0] == '[')
            return false;
        // A numeric last label makes the host an address (or no domain name at all); a host
        // ending in "." is refused below instead.
        uint64_t lastLabel = length;
        while (lastLabel > 0 && host[lastLabel - 1] != '.')
            --lastLabel;
        if (lastLabel < length)
        {
            bool digitsOnly = true;
            for (uint64_t i = lastLabel; i < length && digitsOnly; ++i)
                digitsOnly = host[i] >= '0' && host[i] <= '9';
            if (digitsOnly)
                return false;
        }
        labels.PushBack(0);
        for (uint64_t i = 0; i < length; ++i)
        {
            if (host[i] != '.')
                continue;
            if (i == 0 || i + 1 == length || host[i + 1] == '.')
                return false;
            labels.PushBack(i + 1);
        }
        return true;
    }

    uint8_t PublicSuffix::Lookup(core::StringView suffix) noexcept
    {
        uint64_t lo = 0;
        uint64_t hi = RowCount;
        while (lo < hi)
        {
            const uint64_t mid = lo + (hi - lo) / 2;
            const int order = CompareSuffix(suffix, Rows[mid].suffix);
            if (order == 0)
                return Rows[mid].kind;
            if (order > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }

    uint64_t PublicSuffix::Find(core::StringView host, const core::Array<uint64_t>& labels) noexcept
    {
        const uint64_t count = labels.Count();
        if (count == 0)
            return 0;
        // Without a matching rule the last label alone is public.
        uint64_t result = count - 1;
        for (uint64_t i = 0; i < count; ++i)
        {
            const core::StringView candidate(host.Begin() + labels[i], host.End());
            const uint8_t kind = Lookup(candidate);
            if ((kind & Exception) != 0 && i + 1 < count)
                return i + 1;
            if ((kind & Plain) != 0 && i < result)
                result = i;
            // With a wildcard row "ck", the host "a.b.ck" matches at i = 2 and gives 1, making
            // "b.ck" public. At i = 0 no label stands in front to be included.
            if ((kind & Wildcard) != 0 && i > 0 && i - 1 < result)
                result = i - 1;
        }
        return result;
    }

    core::String RegistrableDomain(core::StringView host)
    {
        core::Array<uint64_t> labels;
        if (!PublicSuffix::SplitLabels(host, labels))
            return core::String();
        const uint64_t suffix = PublicSuffix::Find(host, labels);
        // With the whole host public there is no label to add, and suffix - 1 would wrap around.
        if (suffix == 0)
            return core::String();
        return core::String(core::StringView(host.Begin() + labels[suffix - 1], host.End()));
    }
}
