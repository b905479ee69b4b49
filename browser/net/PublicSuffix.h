#pragma once

// Public suffixes (names under which anyone may register a domain), registrable domains and sites.
// The table is compiled in, generated at build time from the Public Suffix List; every operation
// is a pure function over it and any thread may call it.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class URL;

    struct PublicSuffix
    {
        // Bits of a row's kind.
        enum Kind : uint8_t
        {
            Plain = 1,     // the suffix itself is public
            Wildcard = 2,  // every label directly under the suffix is public together with it
            Exception = 4, // the suffix is not public; the part after its first label is
        };

        struct Row
        {
            // Lower-case ASCII labels joined by "." (internationalised labels in "xn--" form).
            const char* suffix;
            uint8_t kind;
        };

        // Sorted strictly ascending by unsigned byte comparison, a prefix first; no duplicates.
        static const Row Rows[];
        static const uint64_t RowCount;

        // Fills labels with the byte offset at which each label of the host begins (the first is
        // 0). False for a host that cannot have a public suffix: empty, an IPv6 literal, a last
        // label of digits only (IPv4 addresses among them), an empty label (a leading or trailing
        // dot, two dots in a row). The array may hold partial content after false.
        static bool SplitLabels(core::StringView host, core::Array<uint64_t>& labels);

        // The index of the label at which the host's public suffix begins (0: the whole host is a
        // public suffix; count - 1: only the last label). The host must be lower-case.
        static uint64_t Find(core::StringView host, const core::Array<uint64_t>& labels) noexcept;

        // The kind of the row that holds exactly this suffix, 0 when none does.
        static uint8_t Lookup(core::StringView suffix) noexcept;
    };

    // The public suffix and one more label, or the empty string when the host has none.
    core::String RegistrableDomain(core::StringView host);

    // "{scheme}://{registrable domain or host}" for http, https, ws, wss and ftp URLs with a host;
    // the empty string otherwise.
    core::String SiteOfURL(const URL& url);
    // As SiteOfURL for a text parsed as an absolute URL; empty when it does not parse.
    core::String SiteOfURLString(core::StringView text);
    // True when the first text has a site and the second has the same one.
    bool IsSameSite(core::StringView first, core::StringView second);

    // Whom the cookies of a document's requests are chosen for: the site of its top-level
    // document, and whether the document and each of its ancestors are same-site with that one
    // (an opaque origin is same-site with nothing). Only then can a request of the document be
    // same-site, and only with the top-level site.
    struct SiteForCookies
    {
        core::String topLevelSite;
        bool firstParty = false;

        // Whether a request to a URL of that site is same-site for the document.
        bool IsFirstParty(core::StringView site) const noexcept
        {
            return firstParty && !topLevelSite.IsEmpty() && topLevelSite.View().Equals(site);
        }

        friend bool operator==(const SiteForCookies& a, const SiteForCookies& b) noexcept
        {
            return a.firstParty == b.firstParty && a.topLevelSite.View().Equals(b.topLevelSite.View());
        }
    };
}
