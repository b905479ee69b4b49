// The page's side of its access policies: the page's address space, the policy record its
// requests carry, the local-resource and Local Network Access admission of its URLs and requests,
// and the frame "allow" attribute checked up the frame chain.

#include "browser/Page.h"

#include "browser/page/FramePolicies.h"
#include "browser/ScriptRunner.h"
#include "browser/net/Permissions.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URLResolution.h"
#include "core/Format.h"

namespace browser
{
    bool Page::IsFileDocument()
    {
        return StartsWithFileScheme(OriginPage()->OriginAddress().View());
    }

    uint8_t Page::AddressSpace()
    {
        // The space a document decides itself: the one it was delivered from, the one the document
        // that navigated to it had (for a document with no host of its own), or its URL's; nothing
        // when it takes its creator's instead (a frame's first "about:blank", a srcdoc document).
        const auto ownSpace = [](Page& page) -> core::Optional<browser::AddressSpace> {
            const core::String address = page.DocumentURL();
            if (page.addressSpaceOverride)
                return DocumentAddressSpace(address.View(),
                                            static_cast<browser::AddressSpace>(*page.addressSpaceOverride), {});
            if (!InheritsAddressSpace(address.View()))
                return DocumentAddressSpace(address.View(), {}, {});
            if (page.initiatorAddressSpace)
                return DocumentAddressSpace(address.View(), {},
                                            static_cast<browser::AddressSpace>(*page.initiatorAddressSpace));
            return {};
        };
        const auto creatorOf = [](const Page& page) -> Page* {
            if (page.parent != nullptr)
                return page.parent;
            return page.creatorHandle ? page.creatorHandle->page : nullptr;
        };
        // The walk goes by URL, not by origin (a sandboxed frame's opaque origin keeps its creator's
        // space), to the first creator with a space of its own, at most kMaxOriginSteps pages up; a
        // page with none and no creator is public unless its URL says otherwise.
        Page* page = this;
        for (uint32_t step = 0; step < kMaxOriginSteps; ++step)
        {
            if (const core::Optional<browser::AddressSpace> own = ownSpace(*page))
                return static_cast<uint8_t>(*own);
            Page* next = creatorOf(*page);
            if (next == nullptr)
                break;
            page = next;
        }
        return static_cast<uint8_t>(DocumentAddressSpace(page->DocumentURL().View(), {}, {}));
    }

    LocalNetworkAccessPolicy Page::PolicyRecord()
    {
        return MakeRequestPolicyRecord(static_cast<browser::AddressSpace>(AddressSpace()),
                                       IsPotentiallyTrustworthyURL(TopPage()->DocumentURL().View()),
                                       LocalNetworkGranted("local-network"), LocalNetworkGranted("loopback-network"));
    }

    void Page::FillRequestPolicy(ResourceRequest& request)
    {
        const core::String resolved = browser::ResolveURL(ComputeBaseURL().View(), request.url.View());
        const core::String origin = request.initiatorOrigin.IsEmpty() ? OriginPage()->SerializedOrigin() : core::String();
        const LocalNetworkAccessPolicy record =
            request.localNetworkAccess.enabled != 0 ? request.localNetworkAccess : PolicyRecord();
        FillRequestPolicyFrom(request, origin.View(), record, resolved.View());
        if (!request.siteForCookies)
            request.siteForCookies = CookieSite();
    }

    core::Optional<core::String> Page::HoldToAddressSpace(ResourceRequest& request)
    {
        FillRequestPolicy(request);
        const core::String resolved = browser::ResolveURL(ComputeBaseURL().View(), request.url.View());
        return LocalNetworkRefusal(request, resolved.View());
    }

    bool Page::IsAllowedURL(core::StringView address, bool report)
    {
        const core::String resolved = browser::ResolveURL(ComputeBaseURL().View(), address);
        if (LocalResourceAllowed(resolved.View(), IsFileDocument()))
            return true;
        // Warnings go to the script runner's console; with no runner nothing is reported.
        if (report && scriptRunner != nullptr)
            scriptRunner->LogWarning(*this, core::FormatToString("Not allowed to load local resource: {0}", address).View());
        return false;
    }

    bool Page::AdmitRequest(ResourceRequest& request, bool report)
    {
        if (!IsAllowedURL(request.url.View(), report))
            return false;
        const core::Optional<core::String> refusal = HoldToAddressSpace(request);
        if (!refusal)
            return true;
        if (report && scriptRunner != nullptr)
            scriptRunner->LogWarning(*this, refusal->View());
        return false;
    }

    bool Page::AdmitURL(core::StringView address, bool report)
    {
        const core::String resolved = browser::ResolveURL(ComputeBaseURL().View(), address);
        if (!KnownAddressSpaceOfURL(resolved.View()).HasValue())
            return IsAllowedURL(address, report);
        ResourceRequest request;
        request.url = core::String(address);
        return AdmitRequest(request, report);
    }

    bool Page::FeatureAllowed(core::StringView feature)
    {
        // Checked from the top down so that the chain costs no deep recursion.
        core::Array<Page*> chain;
        for (Page* page = this; page != nullptr; page = page->parent)
            chain.PushBack(page);
        for (uint64_t i = chain.Count() - 1; i > 0; --i)
        {
            Page* child = chain[i - 1];
            Page* parentPage = chain[i];
            const core::String frameOrigin = child->OriginPage()->SerializedOrigin();
            const core::String parentOrigin = parentPage->OriginPage()->SerializedOrigin();
            const auto resolveAgainstParent = [parentPage](core::StringView text) { return parentPage->ResolveURL(text); };
            if (!FrameFeatureAllowed(child->frameElement, feature, frameOrigin.View(), parentOrigin.View(),
                                     resolveAgainstParent))
                return false;
        }
        return true;
    }

    bool Page::LocalNetworkGranted(core::StringView name)
    {
        Page* top = TopPage();
        if (top->permissionStore == nullptr || !FeatureAllowed(name))
            return false;
        return StoreGrantsLocalNetwork(top->permissionStore, name, top->OriginPage()->SerializedOrigin().View());
    }
}
