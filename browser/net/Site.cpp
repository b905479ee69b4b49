/*
 * Reduces an address to its scheme and registrable domain and compares two addresses by that text.
 * An empty result means the address has no site, because it does not parse, has no host or uses a
 * scheme outside the list; IsSameSite lets it match nothing, not even itself.
 */
#include "browser/net/PublicSuffix.h"

#include "browser/net/URL.h"

using namespace core::literals;

namespace browser
{
    namespace
    {
        bool HasSites(core::StringView scheme) noexcept
        {
            return scheme == "http"_sv || scheme == "https"_sv || scheme == "ws"_sv || scheme == "wss"_sv ||
                   scheme == "ftp"_sv;
        }
    }

    core::String SiteOfURL(const URL& url)
    {
        if (!HasSites(url.scheme) || !url.host.HasValue() || url.host->IsEmpty())
            return core::String();
        core::String domain = RegistrableDomain(*url.host);
        const core::StringView name = domain.IsEmpty() ? url.host->View() : domain.View();
        core::String site;
        site.Reserve(url.scheme.Length() + 3 + name.Length());
        site.Append(url.scheme);
        site.AppendView("://"_sv);
        site.AppendView(name);
        return site;
    }

    core::String SiteOfURLString(core::StringView text)
    {
        URL url;
        if (!URL::Parse(text, nullptr, &url))
            return core::String();
        return SiteOfURL(url);
    }

    bool IsSameSite(core::StringView first, core::StringView second)
    {
        const core::String site = SiteOfURLString(first);
        if (site.IsEmpty())
            return false;
        return site.Equals(SiteOfURLString(second));
    }
}
