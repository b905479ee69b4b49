/*
 * Sorts addresses and URL hosts into address spaces and decides from them whether a request may go
 * on. Socket addresses and IP-literal hosts meet in the same IPv4 and IPv6 classifiers, so a
 * literal in a URL and the address of a connection get the same answer. The helpers that take URL
 * text first pull out the host, try it as a literal and only then compare it with reserved names.
 * The final check combines the target space with the policy record and answers with an empty
 * optional for permission or a sentence for refusal. No state is kept between calls.
 */
#include "browser/net/LocalNetworkAccess.h"

#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "core/Format.h"
#include "core/IPAddress.h"

namespace browser
{
    using namespace core::literals;

    namespace
    {
        // The host without one trailing ".".
        core::StringView WithoutTrailingDot(core::StringView host) noexcept
        {
            // One dot is removed at most, so "localhost." matches "localhost" but "localhost.."
            // does not. The result is a view into the caller's text and must not outlive it.
            if (!host.IsEmpty() && host[host.Length() - 1] == '.')
                return core::StringView(host.Begin(), host.End() - 1);
            return host;
        }

        uint32_t IPv4ToHostOrder(const core::IPAddress::IPv4Bytes& bytes) noexcept
        {
            return (uint32_t(bytes.octets[0]) << 24) | (uint32_t(bytes.octets[1]) << 16) |
                   (uint32_t(bytes.octets[2]) << 8) | uint32_t(bytes.octets[3]);
        }

        void IPv6ToBytes(const core::IPAddress::IPv6Groups& groups, uint8_t (&bytes)[16]) noexcept
        {
            for (int i = 0; i < 8; ++i)
            {
                const uint16_t group = groups.Group(i);
                // High byte first, the order in which AddressSpaceOfIPv6 joins the pairs again.
                bytes[2 * i] = static_cast<uint8_t>(group >> 8);
                bytes[2 * i + 1] = static_cast<uint8_t>(group);
            }
        }
    }

    core::StringView AddressSpaceName(AddressSpace space) noexcept
    {
        switch (space)
        {
        case AddressSpace::Loopback:
            return "loopback"_sv;
        case AddressSpace::Local:
            return "local"_sv;
        default:
            return "public"_sv;
        }
    }

    // The ranges are tested in order and the first match wins; whatever matches none is public.
    AddressSpace AddressSpaceOfIPv4(uint32_t address) noexcept
    {
        const auto in = [address](uint32_t network, uint32_t prefixLength) {
            const uint32_t mask = prefixLength == 0 ? 0 : ~uint32_t(0) << (32 - prefixLength);
            return (address & mask) == network;
        };
        if (in(0x7F000000u, 8) || in(0xC6120000u, 15) || address == 0)
            return AddressSpace::Loopback;
        if (in(0x0A000000u, 8) || in(0x64400000u, 10) || in(0xAC100000u, 12) || in(0xC0A80000u, 16) ||
            in(0xA9FE0000u, 16))
            return AddressSpace::Local;
        if ((address >> 24) == 0)
            return AddressSpace::Local;
        return AddressSpace::Public;
    }

    AddressSpace AddressSpaceOfIPv6(const uint8_t (&address)[16]) noexcept
    {
        uint16_t groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] = static_cast<uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
        if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
            groups[5] == 0xFFFF)
            return AddressSpaceOfIPv4((uint32_t(groups[6]) << 16) | groups[7]);
        // Both the unspecified address :: and the loopback address ::1.
        if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
            groups[5] == 0 && groups[6] == 0 && groups[7] <= 1)
            return AddressSpace::Loopback;
        // Unique local addresses, fc00::/7: the mask drops the lowest bit of the first byte, so
        // fd12:: matches as well as fc00::.
        if ((groups[0] & 0xFE00) == 0xFC00)
            return AddressSpace::Local;
        // Link-local fe80::/10 and the former site-local fec0::/10.
        if ((groups[0] & 0xFFC0) == 0xFE80 || (groups[0] & 0xFFC0) == 0xFEC0)
            return AddressSpace::Local;
        // Within 2001::/16 only the documentation prefix 2001:db8::/32 is local.
        if (groups[0] == 0x2001)
            return groups[1] == 0x0DB8 ? AddressSpace::Local : AddressSpace::Public;
        // The prefix 3fff::/20 covers the first group and the top four bits of the second:
        // 3fff:fff:: is local, 3fff:1000:: is public.
        if (groups[0] == 0x3FFF)
            return (groups[1] & 0xF000) == 0 ? AddressSpace::Local : AddressSpace::Public;
        return AddressSpace::Public;
    }

    AddressSpace AddressSpaceOfSocketAddress(const core::IPAddress& address) noexcept
    {
        if (address.IsIPv4())
            return AddressSpaceOfIPv4(IPv4ToHostOrder(address.IPv4Address()));
        if (address.IsIPv6())
        {
            uint8_t bytes[16];
            IPv6ToBytes(address.IPv6Address(), bytes);
            return AddressSpaceOfIPv6(bytes);
        }
        return AddressSpace::Public;
    }

    core::Optional<AddressSpace> AddressSpaceOfHostAddress(core::StringView host)
    {
        // The length test guarantees at least one character between the brackets, which are cut
        // off before parsing.
        if (host.Length() > 2 && host[0] == '[' && host[host.Length() - 1] == ']')
        {
            const core::Optional<core::IPAddress::IPv6Groups> groups =
                core::IPAddress::ParseIPv6(core::StringView(host.Begin() + 1, host.End() - 1));
            if (!groups.HasValue())
                return {};
            uint8_t bytes[16];
            IPv6ToBytes(*groups, bytes);
            return AddressSpaceOfIPv6(bytes);
        }
        const core::Optional<core::IPAddress::IPv4Bytes> bytes = core::IPAddress::ParseIPv4(host);
        if (!bytes.HasValue())
            return {};
        return AddressSpaceOfIPv4(IPv4ToHostOrder(*bytes));
    }

    core::Optional<core::String> HostOfURLText(core::StringView url)
    {
        URL parsed;
        // With no base a relative reference does not parse. HasValue must come before the
        // dereference, since a URL can parse without having a host.
        if (!URL::Parse(url, nullptr, &parsed) || !parsed.host.HasValue() || parsed.host->IsEmpty())
            return {};
        return core::Optional<core::String>(parsed.host.Take());
    }

    core::Optional<AddressSpace> KnownAddressSpaceOfURL(core::StringView url)
    {
        const core::Optional<core::String> host = HostOfURLText(url);
        if (!host.HasValue())
            return {};
        // A literal settles the answer; names are compared only when the host is no address.
        if (core::Optional<AddressSpace> space = AddressSpaceOfHostAddress(*host))
            return space;
        const core::StringView name = WithoutTrailingDot(*host);
        // The suffix includes its dot, so "app.localhost" matches and "mylocalhost" does not. The
        // comparison is byte for byte and relies on the case the URL parser left in the host.
        if (name == "localhost"_sv || fetchtext::EndsWith(name, ".localhost"_sv))
            return AddressSpace::Loopback;
        return {};
    }

    core::Optional<AddressSpace> ImpliedTargetSpaceOfURL(core::StringView url)
    {
        const core::Optional<core::String> host = HostOfURLText(url);
        if (!host.HasValue())
            return {};
        if (const core::Optional<AddressSpace> space = AddressSpaceOfHostAddress(*host))
        {
            if (*space == AddressSpace::Local)
                return AddressSpace::Local;
            return {};
        }
        const core::StringView name = WithoutTrailingDot(*host);
        if (name == "local"_sv || fetchtext::EndsWith(name, ".local"_sv))
            return AddressSpace::Local;
        return {};
    }

    bool IsSameTrustworthyOrigin(core::StringView origin, core::StringView url)
    {
        // An opaque origin serializes as "null", so without this test two unrelated opaque origins
        // would compare equal below.
        if (origin.IsEmpty() || origin == "null"_sv || !IsPotentiallyTrustworthyURL(origin))
            return false;
        URL parsed;
        if (!URL::Parse(url, nullptr, &parsed))
            return false;
        // Compares serialized text, so the origin must be passed in exactly the form
        // SerializeOrigin writes.
        return parsed.SerializeOrigin().View() == origin;
    }

    // The order of the tests decides both the outcome and which sentence is reported: the
    // exemptions come first, then the declared target, the direction of the request, the secure
    // context and finally the permission.
    core::Optional<core::String> CheckLocalNetworkAccess(const LocalNetworkAccessPolicy& policy,
                                                         core::StringView initiatorOrigin, core::StringView url,
                                                         AddressSpace target)
    {
        if (policy.enabled == 0)
            return {};
        if (IsSameTrustworthyOrigin(initiatorOrigin, url))
            return {};
        // A mismatch refuses in either direction, even when the space reached is public. A match
        // grants nothing by itself; the request still has to pass the tests below.
        if (policy.targetSpaceDeclared == 1 && target != policy.targetSpace)
            return core::FormatToString("Local Network Access blocked the request for {0}: it was to reach the {1} "
                                        "address space, and its address is in the {2} one",
                                        url, AddressSpaceName(policy.targetSpace), AddressSpaceName(target));
        // Values above public read as public.
        const uint8_t targetRank = static_cast<uint8_t>(target) > 2 ? 2 : static_cast<uint8_t>(target);
        const uint8_t initiatorRank =
            static_cast<uint8_t>(policy.initiatorSpace) > 2 ? 2 : static_cast<uint8_t>(policy.initiatorSpace);
        // A lower rank is more private, so only a step downwards needs permission. A local page
        // (1) reaching a public address (2) or another local one (1) passes here; a public page
        // (2) reaching a local address (1) goes on. An initiator in the loopback space is never
        // stopped here.
        if (targetRank >= initiatorRank)
            return {};
        if (policy.secureContext == 0)
            return core::FormatToString("Local Network Access blocked the request for {0}: its address is in the {1} "
                                        "address space, which a context that is not secure cannot reach from the "
                                        "{2} one",
                                        url, AddressSpaceName(target), AddressSpaceName(policy.initiatorSpace));
        // The target rank is below an initiator rank of at most 2, so it can only be 1 or 0, and
        // anything not local is loopback. Each space has its own permission: a grant for the local
        // network does not open loopback.
        const bool local = targetRank == 1;
        if ((local ? policy.localNetworkGranted : policy.loopbackNetworkGranted) == 1)
            return {};
        return core::FormatToString("Local Network Access blocked the request for {0}: its address is in the {1} "
                                    "address space, which the {2} permission has not been granted to reach from the "
                                    "{3} one",
                                    url, AddressSpaceName(target), local ? "local-network"_sv : "loopback-network"_sv,
                                    AddressSpaceName(policy.initiatorSpace));
    }

    core::Optional<core::String> CheckLocalNetworkAccessForAddress(const LocalNetworkAccessPolicy& policy,
                                                                   core::StringView initiatorOrigin,
                                                                   core::StringView url,
                                                                   const core::IPAddress& connected)
    {
        // The space comes from the connected address alone. The URL serves only the same-origin
        // exemption and the message, so its host name has no say in the space.
        return CheckLocalNetworkAccess(policy, initiatorOrigin, url, AddressSpaceOfSocketAddress(connected));
    }
}
