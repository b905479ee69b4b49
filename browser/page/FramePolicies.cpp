/*
 * Works out which network address space a document belongs to, builds the policy record its
 * requests carry, and answers whether a local file load, a local network request or a frame
 * feature is allowed. A document's space goes into MakeRequestPolicyRecord; FillRequestPolicyFrom
 * copies such a page record into each request it is given, and LocalNetworkRefusal later tests the
 * request against its target. The fill has to come first, since a request whose record is not
 * enabled is never refused here. The functions keep no state of their own between calls.
 */
#include "browser/page/FramePolicies.h"

#include "browser/page/PageQueries.h"
#include "browser/dom/Element.h"
#include "browser/net/FetchText.h"
#include "browser/net/Permissions.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "core/Format.h"

namespace browser
{
    namespace
    {
        // The name must match exactly, case included. The result points into the element's own
        // attribute list, so it must not outlive a change to that list; element must not be null.
        const dom::Attribute* PolicyAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            for (const dom::Attribute& attribute : element->attributes)
                if (attribute.name.View().Equals(name))
                    return &attribute;
            return nullptr;
        }
    }

    bool StartsWithFileScheme(core::StringView url) noexcept
    {
        return fetchtext::StartsWithIgnoringAsciiCase(url, "file:");
    }

    bool StartsWithBlobScheme(core::StringView url) noexcept
    {
        return fetchtext::StartsWithIgnoringAsciiCase(url, "blob:");
    }

    bool InheritsAddressSpace(core::StringView url) noexcept
    {
        return StartsWithBlobScheme(url) || fetchtext::StartsWithIgnoringAsciiCase(url, "data:") ||
               fetchtext::StartsWithIgnoringAsciiCase(url, "about:");
    }

    // The order of the tests is the rule: a file: URL wins over everything, then the space the
    // document was delivered from, then the creator's, then what the URL itself tells. An about:
    // document with no delivery space and a Loopback creator is thus Loopback; with no creator
    // either, and nothing known from its URL, it is Public.
    AddressSpace DocumentAddressSpace(core::StringView documentURL, core::Optional<AddressSpace> deliveredFrom,
                                      core::Optional<AddressSpace> creatorSpace)
    {
        if (StartsWithFileScheme(documentURL))
            return AddressSpace::Loopback;
        if (deliveredFrom.HasValue())
            return *deliveredFrom;
        if (creatorSpace.HasValue() && InheritsAddressSpace(documentURL))
            return *creatorSpace;
        if (const core::Optional<AddressSpace> known = KnownAddressSpaceOfURL(documentURL))
            return *known;
        return AddressSpace::Public;
    }

    LocalNetworkAccessPolicy MakeRequestPolicyRecord(AddressSpace space, bool secureContext, bool localGranted,
                                                     bool loopbackGranted) noexcept
    {
        LocalNetworkAccessPolicy record;
        // Marks the record as filled in; FillRequestPolicyFrom and LocalNetworkRefusal both test
        // this flag.
        record.enabled = 1;
        record.initiatorSpace = space;
        record.secureContext = secureContext ? 1 : 0;
        record.localNetworkGranted = localGranted ? 1 : 0;
        record.loopbackNetworkGranted = loopbackGranted ? 1 : 0;
        record.targetSpaceDeclared = 0;
        // Only a filler while targetSpaceDeclared is 0.
        record.targetSpace = AddressSpace::Loopback;
        return record;
    }

    void FillRequestPolicyFrom(ResourceRequest& request, core::StringView pageOrigin,
                               const LocalNetworkAccessPolicy& pageRecord, core::StringView resolvedURL)
    {
        if (request.initiatorOrigin.IsEmpty())
            request.initiatorOrigin = core::String(pageOrigin);
        // A request with a record was admitted by a frame before: it keeps it.
        if (request.localNetworkAccess.enabled != 0)
            return;
        // Saved first because the assignment of the page's record below overwrites the whole
        // structure. A request that declared Loopback ends with the page's space and grants but
        // still its own declaration.
        const uint8_t declared = request.localNetworkAccess.targetSpaceDeclared;
        const AddressSpace declaredSpace = request.localNetworkAccess.targetSpace;
        request.localNetworkAccess = pageRecord;
        if (declared != 0)
        {
            request.localNetworkAccess.targetSpaceDeclared = declared;
            request.localNetworkAccess.targetSpace = declaredSpace;
        }
        else if (const core::Optional<AddressSpace> implied = ImpliedTargetSpaceOfURL(resolvedURL))
        {
            request.localNetworkAccess.targetSpaceDeclared = 1;
            request.localNetworkAccess.targetSpace = *implied;
        }
        else
        {
            // The page's record may carry a declaration of its own, which must not pass to this
            // request.
            request.localNetworkAccess.targetSpaceDeclared = 0;
            request.localNetworkAccess.targetSpace = AddressSpace::Loopback;
        }
    }

    bool LocalResourceAllowed(core::StringView resolvedURL, bool fileDocument) noexcept
    {
        return fileDocument || !StartsWithFileScheme(resolvedURL);
    }

    core::String LocalResourceWarning(core::StringView url)
    {
        return core::FormatToString("Not allowed to load local resource: {0}", url);
    }

    core::Optional<core::String> LocalNetworkRefusal(const ResourceRequest& request, core::StringView resolvedURL)
    {
        const core::Optional<AddressSpace> target = KnownAddressSpaceOfURL(resolvedURL);
        // An empty result means no refusal, which includes a target whose space can't be told from
        // the URL.
        if (!target.HasValue() || request.localNetworkAccess.enabled == 0)
            return {};
        return CheckLocalNetworkAccess(request.localNetworkAccess, request.initiatorOrigin.View(), resolvedURL,
                                       *target);
    }

    bool StoreGrantsLocalNetwork(Permissions* store, core::StringView name, core::StringView origin)
    {
        if (store == nullptr)
            return false;
        if (store->IsGranted(name, origin))
            return true;
        // The two narrower names also accept a grant stored under the joint name; a query for the
        // joint name does not look at the narrower ones.
        if (name.Equals("local-network") || name.Equals("loopback-network"))
            return store->IsGranted("local-network-access", origin);
        return false;
    }

    bool FrameFeatureAllowed(const dom::Element* frameElement, core::StringView feature, core::StringView frameOrigin,
                             core::StringView parentOrigin,
                             const core::Function<core::String(core::StringView)>& resolveAgainstParent)
    {
        // Opaque origins all serialise as "null", so two unrelated ones would compare equal
        // without the first test.
        const bool sameOrigin = !frameOrigin.Equals("null") && frameOrigin.Equals(parentOrigin);
        if (frameElement == nullptr || !frameElement->IsHTML("iframe"))
            return sameOrigin;
        const dom::Attribute* allow = PolicyAttribute(frameElement, "allow");
        if (allow == nullptr)
            return sameOrigin;

        // Stays the parent's origin when there is a srcdoc, when src is missing or blank, when no
        // resolver is given, or when the resolved URL does not parse.
        core::String srcOrigin(parentOrigin);
        const dom::Attribute* srcAttribute = PolicyAttribute(frameElement, "src");
        const core::StringView src =
            srcAttribute != nullptr ? fetchtext::TrimHTTPWhitespace(srcAttribute->value.View()) : core::StringView();
        if (PolicyAttribute(frameElement, "srcdoc") == nullptr && !src.IsEmpty() && resolveAgainstParent)
        {
            const core::String resolved = resolveAgainstParent(src);
            URL parsed;
            if (URL::Parse(resolved.View(), nullptr, &parsed))
                srcOrigin = parsed.SerializeOrigin();
        }
        const AllowAttributeResult decision =
            AllowAttributeDecision(allow->value.View(), feature, frameOrigin, parentOrigin, srcOrigin.View());
        // An allow attribute that does not mention the feature leaves the default: allowed for a
        // same-origin frame only.
        return decision.present ? decision.allowed : sameOrigin;
    }
}
