#include "veskarind/DialogPermissionPrompter.h"

#include "veskarind/Options.h"

#include "browser/net/Permissions.h"
#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/Window.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"

namespace veskarind
{
    DialogPermissionPrompter::DialogPermissionPrompter(vyr::foundation::Window* window,
                                                       browser::GrantedPermissions* permissions,
                                                       core::Optional<core::PathName> file)
        : DialogPermissionPrompter(window, permissions, static_cast<core::Optional<core::PathName>&&>(file),
                                   GlobalOptions)
    {
    }

    DialogPermissionPrompter::DialogPermissionPrompter(vyr::foundation::Window* window,
                                                       browser::GrantedPermissions* permissions,
                                                       core::Optional<core::PathName> file, const Options& options)
        : showDialog(&DialogPermissionPrompter::ShowSystemDialog),
          m_window(window),
          m_permissions(permissions),
          m_file(static_cast<core::Optional<core::PathName>&&>(file)),
          m_screenshotMode(options.screenshot.HasValue())
    {
    }

    DialogPermissionPrompter::~DialogPermissionPrompter() = default;

    void DialogPermissionPrompter::Ask(core::RCPtr<browser::PermissionRequest> request)
    {
        if (request)
            m_queue.PushBack(static_cast<core::RCPtr<browser::PermissionRequest>&&>(request));
    }

    core::String DialogPermissionPrompter::PromptMessage(core::StringView name, core::StringView origin)
    {
        if (name == "persistent-storage")
            return core::FormatToString("{0} asks to keep what it stores on this computer for good, rather than have "
                                        "it cleared to make room.",
                                        origin);
        return core::FormatToString("{0} asks for the permission of {1}.", origin, name);
    }

    int64_t DialogPermissionPrompter::ShowSystemDialog(vyr::foundation::Window* owner, core::StringView message)
    {
        static const core::String buttons[] = {core::String("Allow"), core::String("Block")};
        return vyr::foundation::ShowTaskDialog(owner != nullptr ? owner->NativeHandle() : nullptr, "Veskarind",
                                               message, core::StringView(), buttons);
    }

    bool DialogPermissionPrompter::AskUser(const browser::PermissionRequest& request)
    {
        // A screenshot run must never wait for a person; its denial is no
        // choice of the user's, so the store keeps nothing of it.
        if (m_screenshotMode)
            return false;

        int64_t pressed = BlockButton;
        try
        {
            if (!showDialog)
                return false;
            pressed = showDialog(m_window, PromptMessage(request.Name().View(), request.Origin().View()).View());
        }
        catch (const core::Exception&)
        {
            // The user was never asked: this request is denied, and the next
            // one for the same permission asks again.
            CORE_LOG_WARNING("The prompt to answer a page's request for a permission in could not be shown");
            return false;
        }

        const bool granted = pressed == AllowButton;
        if (m_permissions != nullptr)
        {
            if (granted)
                m_permissions->Grant(request.Name().View(), request.Origin().View());
            else
                m_permissions->Deny(request.Name().View(), request.Origin().View());
            // A failed write is the store's write health's to tell; the application's next save tries again.
            if (m_file.HasValue())
                m_permissions->Save(m_file.Value());
        }
        return granted;
    }

    void DialogPermissionPrompter::Update()
    {
        // Requests that arrive while a prompt is open wait for the next frame.
        core::Array<core::RCPtr<browser::PermissionRequest>> queue =
            static_cast<core::Array<core::RCPtr<browser::PermissionRequest>>&&>(m_queue);
        m_queue.Clear();

        for (core::RCPtr<browser::PermissionRequest>& request : queue)
        {
            if (!request->IsPending())
                continue;
            // Asked afresh for every request, so that an answer given to an
            // earlier one this frame is reused rather than asked again.
            const uint8_t stored = m_permissions != nullptr
                                       ? m_permissions->Query(request->Name().View(), request->Origin().View())
                                       : browser::PermissionAnswer::Denied;
            bool granted = false;
            if (stored == browser::PermissionAnswer::Granted)
                granted = true;
            else if (stored == browser::PermissionAnswer::Prompt)
                granted = AskUser(*request);
            // The page may have gone while the prompt was open; the request
            // then ignores the answer.
            request->Answer(granted);
        }
    }
}
