#pragma once

// The page-independent parts of the policies that admit a page's loads and
// frame features: the local-resource rule (only a "file:" document may load
// "file:" URLs), the address space of a document, the Local Network Access
// record a request carries and its admission, the store's local-network
// grants, and one frame's "allow" attribute. The page supplies what only it
// knows (its origin page, its base URL, its parent's answers) and walks the
// frame chain itself.
//
// Refusals are results: false, or a warning text in plain words for the
// caller to report. Nothing is logged here and nothing throws except
// core::OutOfMemory. Pure functions of their arguments, except the
// permission store, which locks its own data.

#include "browser/net/LocalNetworkAccess.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/String.h"

namespace browser::dom
{
    class Element;
}

namespace browser
{
    class Permissions;
    class ResourceRequest;

    // The first five bytes are "file:" or "blob:", ASCII case-insensitively.
    bool StartsWithFileScheme(core::StringView url) noexcept;
    bool StartsWithBlobScheme(core::StringView url) noexcept;

    // Whether a document at the URL has no host of its own ("about:", "data:"
    // or "blob:") and so takes its address space from the page that made it.
    bool InheritsAddressSpace(core::StringView url) noexcept;

    // The address space of a document: loopback for "file:", else the space
    // the connection that delivered it was in, else its creator's (its parent
    // or opener) for a document with no host of its own, whatever its origin
    // (a sandboxed frame's opaque origin is not a public one), else its URL's
    // (IP literals, "localhost"), else public.
    AddressSpace DocumentAddressSpace(core::StringView documentURL, core::Optional<AddressSpace> deliveredFrom,
                                      core::Optional<AddressSpace> creatorSpace);

    // The record a page's requests carry: present, the page's space, whether
    // the top document is secure and the two grants; no declared target.
    LocalNetworkAccessPolicy MakeRequestPolicyRecord(AddressSpace space, bool secureContext, bool localGranted,
                                                     bool loopbackGranted) noexcept;

    // Gives a request the page's origin when it has none, and the page's
    // record when it has none, keeping the target space it declared (or the
    // one its resolved URL implies). A request that has a record keeps it.
    void FillRequestPolicyFrom(ResourceRequest& request, core::StringView pageOrigin,
                               const LocalNetworkAccessPolicy& pageRecord, core::StringView resolvedURL);

    // The local-resource rule for a resolved URL.
    bool LocalResourceAllowed(core::StringView resolvedURL, bool fileDocument) noexcept;
    // "Not allowed to load local resource: {0}" with the URL as given.
    core::String LocalResourceWarning(core::StringView url);

    // The Local Network Access admission of a request whose URL resolved to
    // resolvedURL: nothing when admitted (no record, a target space unknown
    // from the URL, the request's own trustworthy origin, a space no more
    // private, or a secure context with the grant), else the warning.
    core::Optional<core::String> LocalNetworkRefusal(const ResourceRequest& request, core::StringView resolvedURL);

    // Whether the store grants the permission to the origin; "local-network"
    // and "loopback-network" are also granted by "local-network-access". A
    // null store grants nothing.
    bool StoreGrantsLocalNetwork(Permissions* store, core::StringView name, core::StringView origin);

    // One frame's answer for a feature, its parent already allowed it: the
    // iframe's "allow" attribute when it names the feature ('src' being the
    // origin of its "src" resolved by resolveAgainstParent, or the parent's
    // origin for a srcdoc frame or none), else same origin as the parent
    // (never for an opaque origin).
    bool FrameFeatureAllowed(const dom::Element* frameElement, core::StringView feature, core::StringView frameOrigin,
                             core::StringView parentOrigin,
                             const core::Function<core::String(core::StringView)>& resolveAgainstParent);
}
