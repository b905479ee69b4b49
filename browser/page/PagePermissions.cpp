// Permission questions of a page: the stored answer for the top page's origin, and requests that
// wait for the user's answer through the application's prompter.

#include "browser/Page.h"

#include "browser/page/FramePolicies.h"
#include "browser/page/PermissionPrompter.h"
#include "browser/ScriptRunner.h"
#include "browser/net/Permissions.h"

namespace browser
{
    uint8_t Page::QueryPermission(core::StringView name)
    {
        Page* top = TopPage();
        if (top->permissionStore == nullptr)
            return PermissionAnswer::Denied;
        if (top != this && !FeatureAllowed(name))
            return PermissionAnswer::Denied;
        const core::String origin = top->OriginPage()->SerializedOrigin();
        if ((name.Equals("local-network") || name.Equals("loopback-network")) &&
            top->permissionStore->IsGranted("local-network-access", origin.View()))
            return PermissionAnswer::Granted;
        uint8_t answer = top->permissionStore->Query(name, origin.View());
        if (answer > PermissionAnswer::Prompt)
            answer = PermissionAnswer::Denied;
        if (answer == PermissionAnswer::Prompt && top->permissionPrompter == nullptr)
            answer = PermissionAnswer::Denied;
        return answer;
    }

    void Page::DeliverPermission(core::Function<void(bool)> callback, bool granted)
    {
        if (!callback)
            return;
        // Answers reach scripts as tasks of the page's window, never inside the asking call.
        if (scriptRunner != nullptr)
            scriptRunner->QueuePageTask(*this, [callback = static_cast<core::Function<void(bool)>&&>(callback),
                                                granted]() mutable { callback(granted); });
        else
            callback(granted);
    }

    void Page::RequestPermission(core::StringView name, core::Function<void(bool)> callback)
    {
        const uint8_t answer = QueryPermission(name);
        if (answer != PermissionAnswer::Prompt)
        {
            DeliverPermission(static_cast<core::Function<void(bool)>&&>(callback), answer == PermissionAnswer::Granted);
            return;
        }
        Page* top = TopPage();
        const uint32_t askedIn = documentCount;
        // The request forgets its callback when the page drops it; the document check keeps an
        // answer from reaching a later document all the same.
        PermissionRequest::Callback deliver = [this, askedIn, callback = static_cast<core::Function<void(bool)>&&>(
                                                                   callback)](bool granted) mutable {
            if (documentCount == askedIn && callback)
                DeliverPermission(static_cast<core::Function<void(bool)>&&>(callback), granted);
        };
        core::RCPtr<PermissionRequest> request =
            core::MakeRCPtr<PermissionRequest>(this, name, top->OriginPage()->SerializedOrigin().View(), askedIn,
                                               static_cast<PermissionRequest::Callback&&>(deliver));
        request->SetUnlink([this](PermissionRequest& leaving) { DropPermissionRequest(&leaving); });
        pendingPermissions.PushBack(request.Get());
        top->permissionPrompter->Ask(request);
        // When the prompter kept no reference, the request unlinks itself here, unanswered.
    }

    void Page::DropPermissionRequest(PermissionRequest* request) noexcept
    {
        for (uint64_t i = 0; i < pendingPermissions.Count(); ++i)
        {
            if (pendingPermissions[i] != request)
                continue;
            pendingPermissions.RemoveAt(i);
            break;
        }
        if (request != nullptr && request->RequestingPage() == this)
            request->PageGone();
    }
}
