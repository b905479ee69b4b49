#pragma once

// The pages' permission prompter: requests wait in a queue until the next
// frame, when Update answers each from the permission store or, when the
// store says to ask, with a task dialog offering "Allow" and "Block". The
// user's choice is recorded in the store and the store is written to its
// file (none in private mode, nor after a failed read of the store).
//
// A prompt that cannot be shown denies that one request and records
// nothing: it is no decision of the user's. In screenshot mode no dialog is
// ever opened: what the store cannot answer is denied for this run only.

#include "browser/page/PermissionPrompter.h"

#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class GrantedPermissions;
}

namespace vyr::foundation
{
    class Window;
}

namespace veskarind
{
    struct Options;

    class DialogPermissionPrompter final : public browser::PermissionPrompter
    {
    public:
        // The buttons of the prompt, as ShowFunction numbers them.
        static constexpr int64_t AllowButton = 0;
        static constexpr int64_t BlockButton = 1;

        // Shows the prompt with the message modally over the owner (which may
        // be null) and gives the index of the button pressed; raises a
        // core::Exception when the prompt cannot be shown.
        using ShowFunction = core::Function<int64_t(vyr::foundation::Window* owner, core::StringView message)>;

        // The options decide screenshot mode ("/SCREENSHOT" given). file: the
        // store's file, or nothing to keep the answers in memory only.
        DialogPermissionPrompter(vyr::foundation::Window* window, browser::GrantedPermissions* permissions,
                                 core::Optional<core::PathName> file);
        DialogPermissionPrompter(vyr::foundation::Window* window, browser::GrantedPermissions* permissions,
                                 core::Optional<core::PathName> file, const Options& options);
        // Drops the queued requests unanswered.
        ~DialogPermissionPrompter() override;

        DialogPermissionPrompter(const DialogPermissionPrompter&) = delete;
        DialogPermissionPrompter& operator=(const DialogPermissionPrompter&) = delete;

        // Queues the request for the next Update.
        void Ask(core::RCPtr<browser::PermissionRequest> request) override;

        // Once per frame: answers the requests queued before this call.
        void Update();

        uint64_t QueuedRequestCount() const noexcept { return m_queue.Count(); }

        // The prompt's text for a permission name and an origin.
        static core::String PromptMessage(core::StringView name, core::StringView origin);

        // The system's task dialog with "Allow" and "Block".
        static int64_t ShowSystemDialog(vyr::foundation::Window* owner, core::StringView message);

        // How the prompt is shown; tests replace it.
        ShowFunction showDialog;

    private:
        // The answer to a request the store left to the user.
        bool AskUser(const browser::PermissionRequest& request);

        vyr::foundation::Window* m_window;
        browser::GrantedPermissions* m_permissions;
        core::Optional<core::PathName> m_file;
        core::Array<core::RCPtr<browser::PermissionRequest>> m_queue;
        bool m_screenshotMode;
    };
}
