#include "veskarind/Tab.h"

#include "browser/net/FetchText.h"
#include "core/Platform.h"

#include <atomic>

namespace veskarind
{
    namespace
    {
        // Tabs and load jobs draw their numbers from one counter.
        std::atomic<uint64_t> g_nextNumber{1};
    }

    Tab::Tab() : number(g_nextNumber.fetch_add(1)), title("New Tab")
    {
        messageUntil = static_cast<int64_t>(core::Clock::Now());
    }

    Tab::~Tab() = default;

    core::String Tab::Address() const
    {
        if (IsLoading())
            return loadingURL;
        return {};
    }

    void Tab::UpdateTitle()
    {
        if (loadError)
        {
            core::String host = HostOfAddress(loadError->url.View());
            title = host.IsEmpty() ? core::String(AddressWithoutFragment(loadError->url.View())) : std::move(host);
            return;
        }
        const core::String address = Address();
        if (!address.IsEmpty())
        {
            title = core::String(AddressWithoutFragment(address.View()));
            return;
        }
        title = "New Tab";
    }

    void Tab::Close()
    {
        active = false;
    }

    core::StringView AddressWithoutFragment(core::StringView address) noexcept
    {
        for (const char* p = address.Begin(); p != address.End(); ++p)
            if (*p == '#')
                return core::StringView(address.Begin(), p);
        return address;
    }

    core::String HostOfAddress(core::StringView address)
    {
        const core::StringView trimmed = browser::fetchtext::TrimHTTPWhitespace(address);
        const char* begin = trimmed.Begin();
        const char* end = trimmed.End();

        // "scheme://": the scheme is a letter followed by letters, digits, "+", "-" or ".".
        const char* p = begin;
        while (p < end && *p != ':')
        {
            const char c = *p;
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            if (!(letter || (p > begin && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
                return {};
            ++p;
        }
        if (p == begin || end - p < 3 || p[1] != '/' || p[2] != '/')
            return {};
        const char* authority = p + 3;
        const char* authorityEnd = authority;
        while (authorityEnd < end && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#' &&
               *authorityEnd != '\\')
            ++authorityEnd;
        for (const char* q = authorityEnd; q > authority; --q)
            if (q[-1] == '@')
            {
                authority = q;
                break;
            }
        const char* hostEnd = authority;
        if (hostEnd < authorityEnd && *hostEnd == '[')
        {
            while (hostEnd < authorityEnd && *hostEnd != ']')
                ++hostEnd;
            if (hostEnd < authorityEnd)
                ++hostEnd;
        }
        else
        {
            while (hostEnd < authorityEnd && *hostEnd != ':')
                ++hostEnd;
        }
        return core::String(core::StringView(authority, hostEnd));
    }
}
