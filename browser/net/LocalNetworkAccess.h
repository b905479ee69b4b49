#pragma once

// Local Network Access: a page may reach a more private address space than
// its own (the machine itself, or the local network) only from a secure
// context and with the user's "loopback-network" or "local-network"
// permission, and a request that declared the space it means to reach must
// really land there.
//
// The decisive check takes the address the request is actually connected
// to (CheckLocalNetworkAccessForAddress): a check made against a separate
// lookup of the name could be answered differently from the connection's
// own lookup (DNS rebinding). The checks by URL serve only the early tests
// of names and literals whose space is known without any lookup.
//
// Every operation is a pure function of its arguments.

#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class IPAddress;
}

namespace browser
{
    // Ordered from most to least private.
    enum class AddressSpace : uint8_t
    {
        Loopback = 0,
        Local = 1,
        Public = 2,
    };

    // Carried with every request and socket-open request; seven bytes.
    struct LocalNetworkAccessPolicy
    {
        // 0: the check allows everything.
        uint8_t enabled = 0;
        // The space of the document or worker that makes the request.
        AddressSpace initiatorSpace = AddressSpace::Public;
        // 1 when the initiator is a secure context.
        uint8_t secureContext = 0;
        // 1 when "local-network" is granted to the initiator.
        uint8_t localNetworkGranted = 0;
        // 1 when "loopback-network" is granted to the initiator.
        uint8_t loopbackNetworkGranted = 0;
        // 1 when the request declares the space it means to reach.
        uint8_t targetSpaceDeclared = 0;
        AddressSpace targetSpace = AddressSpace::Public;

        // Marks the record absent and the target undeclared; the other fields stay.
        void Reset() noexcept
        {
            enabled = 0;
            targetSpaceDeclared = 0;
        }
    };

    static_assert(sizeof(LocalNetworkAccessPolicy) == 7, "the policy is seven bytes");

    // "loopback", "local", or "public" for any other value.
    core::StringView AddressSpaceName(AddressSpace space) noexcept;

    // The address in host byte order, first octet most significant.
    AddressSpace AddressSpaceOfIPv4(uint32_t address) noexcept;
    // Sixteen address bytes in network order.
    AddressSpace AddressSpaceOfIPv6(const uint8_t (&address)[16]) noexcept;
    // An IPv4 address by its own rules, an IPv6 address by its own; any other
    // family is public.
    AddressSpace AddressSpaceOfSocketAddress(const core::IPAddress& address) noexcept;
    // The space of an IP-literal host ("[...]" for IPv6, dotted IPv4);
    // nothing for any other host.
    core::Optional<AddressSpace> AddressSpaceOfHostAddress(core::StringView host);

    // The non-empty host of the URL text parsed with no base.
    core::Optional<core::String> HostOfURLText(core::StringView url);
    // The space known from the URL alone: an IP literal's, or loopback for
    // "localhost" and names under ".localhost"; nothing otherwise.
    core::Optional<AddressSpace> KnownAddressSpaceOfURL(core::StringView url);
    // Local for a local IP literal and for "local" and names under ".local";
    // the declared target of requests that declare none.
    core::Optional<AddressSpace> ImpliedTargetSpaceOfURL(core::StringView url);
    // Whether a potentially trustworthy origin equals the URL's origin.
    bool IsSameTrustworthyOrigin(core::StringView origin, core::StringView url);

    // Nothing when the request may proceed, else the blocking message. The
    // URL text is the one the message names; target is the space of the
    // address the request reaches.
    core::Optional<core::String> CheckLocalNetworkAccess(const LocalNetworkAccessPolicy& policy,
                                                         core::StringView initiatorOrigin, core::StringView url,
                                                         AddressSpace target);
    // The check against the address the connection was actually made to
    // (or is about to be made to, with no further lookup in between).
    core::Optional<core::String> CheckLocalNetworkAccessForAddress(const LocalNetworkAccessPolicy& policy,
                                                                   core::StringView initiatorOrigin,
                                                                   core::StringView url,
                                                                   const core::IPAddress& connected);
}
