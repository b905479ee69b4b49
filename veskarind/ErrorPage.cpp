#include "veskarind/ErrorPage.h"

#include "core/Format.h"
#include "veskarind/Tab.h"

namespace veskarind
{
    ErrorPageText DescribeLoadError(const LoadError& error)
    {
        core::String host = HostOfAddress(error.url.View());
        if (host.IsEmpty())
            host = core::String(AddressWithoutFragment(error.url.View()));
        switch (error.status)
        {
        case 1:
            return {"This site can't be found",
                    core::FormatToString(
                        "Veskarind could not find the server of {0}. Check the address for typing mistakes.",
                        host.View())};
        case 2:
            return {"This site can't be reached",
                    core::FormatToString(
                        "{0} did not answer. It may be down for now, or the connection may have been lost.",
                        host.View())};
        case 3:
            return {"This page isn't working",
                    core::FormatToString("{0} answered with an error, and nothing to show for it.", host.View())};
        case 4:
            return {"This address can't be opened", "It is not an address Veskarind can load."};
        case 5:
            return {"This file can't be opened", "It may have been moved or deleted, or it cannot be read."};
        default:
            return {"Something went wrong", "Veskarind could not load this page."};
        }
    }
}
