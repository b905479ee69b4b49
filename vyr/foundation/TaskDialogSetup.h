#pragma once

// The record a task dialog is shown from, with the UTF-16 texts it points
// into. Private to the dialogs and their tests: it brings in windows.h.

#include "vyr/foundation/Dialogs.h"

#include "core/Array.h"
#include "core/WideString.h"
#include "core/Windows.h"

#include <commctrl.h>

namespace vyr::foundation::detail
{
    struct TaskDialogSetup
    {
        TaskDialogSetup() noexcept = default;
        TaskDialogSetup(const TaskDialogSetup&) = delete;
        TaskDialogSetup& operator=(const TaskDialogSetup&) = delete;

        // Fills the record for the owner, texts and buttons (which must not
        // be empty; the caller has checked). The record points into this
        // object, which must stay where it is until the dialog closed.
        void Build(HWND owner, core::StringView titleText, core::StringView contentText, core::StringView iconName,
                   ArrayView<core::String> buttonLabels);

        TASKDIALOGCONFIG config{};
        core::WideString title;
        core::WideString content;
        core::WideString icon;
        core::Array<core::WideString> labels;
        core::Array<TASKDIALOG_BUTTON> buttons;
    };
}
