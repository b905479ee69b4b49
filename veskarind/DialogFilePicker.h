#pragma once

// The pages' file picker: a file input's request waits here until the next
// frame, when Update shows the system's "Open" dialog (or "Select Folder to
// Upload" for a folder) over the browser window and answers the request with
// the one path chosen, or with nothing when the user cancelled. Only the
// latest request of a frame is shown. In screenshot mode no dialog is ever
// opened: every pick is answered as cancelled.

#include "browser/input/FilePicker.h"
#include "vyr/foundation/Dialogs.h"

#include "core/Array.h"
#include "core/Function.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    struct Options;

    // What one pick dialog shows.
    struct FilePickDialog
    {
        core::String title;
        // The dialog options added to the dialog's own (see vyr/foundation/Dialogs.h).
        uint32_t options = 0;
        // Empty for a folder pick and for an input that accepts every file.
        core::Array<vyr::foundation::FileTypeFilter> filters;
    };

    class DialogFilePicker final : public browser::FilePicker
    {
    public:
        // Shows the dialog modally over the owner (which may be null) and
        // gives the chosen path, or nothing when the user cancelled; raises a
        // core::Exception when the dialog cannot be made or shown.
        using ShowFunction =
            core::Function<core::Optional<core::PathName>(vyr::foundation::Window* owner, const FilePickDialog&)>;

        // The options decide screenshot mode ("/SCREENSHOT" given).
        explicit DialogFilePicker(vyr::foundation::Window* window);
        DialogFilePicker(vyr::foundation::Window* window, const Options& options);
        ~DialogFilePicker() override;

        DialogFilePicker(const DialogFilePicker&) = delete;
        DialogFilePicker& operator=(const DialogFilePicker&) = delete;

        // The request becomes the pending one; one pending from before is
        // dropped unanswered.
        void Pick(core::RCPtr<browser::FilePick> request) override;

        // Once per frame: shows the pending request's dialog and answers it.
        void Update();

        bool HasPendingRequest() const noexcept { return static_cast<bool>(m_pending); }

        // What the pending request's dialog would show: its title, options and
        // types (a filter without patterns offers every file, "*").
        static FilePickDialog DescribeDialog(const browser::FilePick& request);

        // The system's common open dialog.
        static core::Optional<core::PathName> ShowSystemDialog(vyr::foundation::Window* owner,
                                                               const FilePickDialog& dialog);

        // How the dialog is shown; tests replace it.
        ShowFunction showDialog;

    private:
        vyr::foundation::Window* m_window;
        core::RCPtr<browser::FilePick> m_pending;
        bool m_screenshotMode;
    };
}
