#pragma once

// vyr::net::SocketAddress: the socket address the connector connects to and
// name resolution returns: family (2 IPv4, 23 IPv6), port in network order and
// the address, in the layout of the system's SOCKADDR_INET. The base library's
// address record has exactly that layout, with the literal parsers and the
// "address:port" text form, so the networking layer uses it under this name.

#include "core/IPAddress.h"

namespace vyr::net
{
    using SocketAddress = core::IPAddress;
}
