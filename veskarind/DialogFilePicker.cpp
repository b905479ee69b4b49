/*
 * Answers a page's request for files with the system's dialog, in two steps. Pick only stores the
 * request; a later Update takes it, describes the dialog, shows it and passes on the result. A
 * cancelled, failed or suppressed dialog gives the same answer, an empty list.
 */
#include "veskarind/DialogFilePicker.h"

#include "veskarind/Options.h"

#include "vyr/foundation/Dialogs.h"
#include "vyr/foundation/Window.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/WideString.h"
#include "core/Windows.h"

#include <shobjidl.h>

namespace veskarind
{
    DialogFilePicker::DialogFilePicker(vyr::foundation::Window* window) : DialogFilePicker(window, GlobalOptions) {}

    // The options are read only here, for whether a screenshot was asked for, and are not kept.
    // The window pointer is kept and used as the dialog's owner.
    DialogFilePicker::DialogFilePicker(vyr::foundation::Window* window, const Options& options)
        : showDialog(&DialogFilePicker::ShowSystemDialog),
          m_window(window),
          m_screenshotMode(options.screenshot.HasValue())
    {
    }

    DialogFilePicker::~DialogFilePicker() = default;

    void DialogFilePicker::Pick(core::RCPtr<browser::FilePick> request)
    {
        // There is one slot: a request that arrives before the next Update takes the place of the
        // one waiting.
        m_pending = static_cast<core::RCPtr<browser::FilePick>&&>(request);
    }

    FilePickDialog DialogFilePicker::DescribeDialog(const browser::FilePick& request)
    {
        FilePickDialog dialog;
        // A folder request returns early, without filters, since file types mean nothing there.
        if (request.Folders())
        {
            dialog.title = "Select Folder to Upload";
            dialog.options = vyr::foundation::PickFolderDialogOptions;
            return dialog;
        }
        dialog.title = "Open";
        dialog.options = vyr::foundation::OpenFileDialogOptions;
        dialog.filters.Reserve(request.Filters().Count());
        for (const browser::FileTypeFilter& filter : request.Filters())
        {
            vyr::foundation::FileTypeFilter& entry = dialog.filters.PushBack(vyr::foundation::FileTypeFilter{});
            entry.name = filter.description;
            entry.extensions = filter.patterns;
            // A filter without patterns would match nothing by itself, so it gets the wildcard.
            if (entry.extensions.IsEmpty())
                entry.extensions.PushBack(core::String("*"));
        }
        return dialog;
    }

    core::Optional<core::PathName> DialogFilePicker::ShowSystemDialog(vyr::foundation::Window* owner,
                                                                      const FilePickDialog& dialog)
    {
        core::ComPtr<IFileOpenDialog> picker(vyr::foundation::CreateFileOpenDialog());
        const core::WideString title = core::Utf8ToWide(dialog.title.View());
        picker->SetTitle(title.Data());
        vyr::foundation::ConfigureFileDialog(picker.Get(), dialog.filters, dialog.options);
        // Without an owner the dialog is shown with no parent window.
        return vyr::foundation::ShowFileDialog(picker.Get(), owner != nullptr ? owner->NativeHandle() : nullptr);
    }

    void DialogFilePicker::Update()
    {
        // The request leaves the slot before the dialog opens. A modal dialog runs its own message
        // loop, so an Update reached from there finds nothing to show twice, and a new Pick is
        // kept for later.
        core::RCPtr<browser::FilePick> request = static_cast<core::RCPtr<browser::FilePick>&&>(m_pending);
        if (!request || !request->IsPending())
            return;

        core::Array<core::PathName> paths;
        // A screenshot run must never wait for a person: the pick is
        // cancelled without a dialog.
        if (!m_screenshotMode)
        {
            core::Optional<core::PathName> chosen;
            try
            {
                const FilePickDialog dialog = DescribeDialog(*request);
                // An empty showDialog counts as a cancelled dialog.
                if (showDialog)
                    chosen = showDialog(m_window, dialog);
            }
            catch (const core::Exception&)
            {
                CORE_LOG_WARNING("The dialog to pick files in could not be shown");
                chosen = {};
            }
            // At most one path is ever passed on.
            if (chosen.HasValue())
                paths.PushBack(static_cast<core::PathName&&>(chosen.Value()));
        }
        // The page may have gone while the dialog was open; the request
        // then ignores the answer.
        request->Answer(static_cast<core::Array<core::PathName>&&>(paths));
    }
}
