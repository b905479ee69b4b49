#pragma once

// Host name resolution: the host of a URL (UTF-8, no brackets) to one socket
// address to connect to. IPv4 and IPv6 literals are taken as they are;
// "localhost" and names under ".localhost" are the loopback address without
// asking anyone; a name the machine's hosts file gives is its address there.
// Anything else is one query of the system resolver (DnsQuery_UTF8) for AAAA
// records with IPv4 answers as mapped addresses, the first IPv4 address
// preferred (and, where that answer holds no IPv4 address, a query for A
// records, for resolvers that ignore the dual-address option); a name that
// query does not know is asked of the system's name lookup (GetAddrInfoW),
// which knows the names of the machine's other name services as well.
// Blocks the calling thread for as long as the resolver takes; keeps no state
// and may run on any number of threads at once.

#include "core/Optional.h"
#include "core/String.h"
#include "vyr/net/SocketAddress.h"

namespace vyr::net
{
    // The address with port, flow information and scope id 0 (the caller puts
    // the port in). Empty when the resolver reported an error for the name;
    // core::Exception "no A/AAAA record found" when it answered without a
    // usable address.
    core::Optional<SocketAddress> ResolveHost(core::StringView host);

    // Whether the name is "localhost" or one under it (without ASCII case, one trailing dot
    // ignored): the loopback, which ResolveHost gives as 127.0.0.1.
    bool IsLocalhostName(core::StringView name) noexcept;
}

namespace vyr::net::detail
{
    // The resolver calls ResolveHost makes, as plain functions: query
    // (name, record type, options, out record list) returning the DNS status,
    // and the release of a record list (the record list is the system's
    // DNS_RECORD chain); the hosts file's text (false when there is none to
    // read); and the system's name lookup of a name. A null hosts file or
    // lookup is one that knows no name.
    struct DnsFunctions
    {
        long (*query)(const char* name, uint16_t type, uint32_t options, void** records);
        void (*release)(void* records);
        bool (*hostsFile)(core::String& text) = nullptr;
        core::Optional<SocketAddress> (*lookup)(const char* name) = nullptr;
    };

    // The address a hosts file's text gives the name (compared without ASCII
    // case, one trailing dot ignored): of the lines that name it, the first
    // IPv4 address, else the first IPv6 address. A line is an address and the
    // names it gives, separated by spaces or tabs; "#" begins a comment; a
    // line whose address does not read is passed over.
    core::Optional<SocketAddress> FindInHostsFile(core::StringView text, core::StringView name);

    // Replaces the system's resolver calls (null restores them), so that
    // tests can answer with record lists of their own. Not thread-safe.
    void SetDnsFunctionsForTesting(const DnsFunctions* functions) noexcept;
}
