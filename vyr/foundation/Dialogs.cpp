#include "vyr/foundation/Dialogs.h"

#include "vyr/foundation/TaskDialogSetup.h"
#include "vyr/foundation/Window.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Pointer.h"
#include "core/SystemError.h"
#include "core/WideString.h"
#include "core/Windows.h"

#include <commctrl.h>
#include <shobjidl.h>

namespace vyr::foundation
{
    static_assert(sizeof(TASKDIALOGCONFIG) == 160, "the task dialog record as the system reads it");

    namespace
    {
        // HRESULT_FROM_WIN32(ERROR_CANCELLED): the user closed the dialog.
        constexpr HRESULT DialogCancelled = static_cast<HRESULT>(0x800704C7);

        // Logs "<call> failed, code {0} ({1})" and raises the plain exception.
        [[noreturn]] void FailCall(core::StringView pattern, HRESULT hr)
        {
            CORE_LOG_ERROR(core::FormatToString(pattern, static_cast<int32_t>(hr), core::ErrorNames::HResult(hr)));
            throw core::Exception();
        }

        template <typename Interface>
        Interface* CreateShellDialog(const CLSID& classId)
        {
            Interface* dialog = nullptr;
            const HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface),
                                                reinterpret_cast<void**>(&dialog));
            if (FAILED(hr))
            {
                CORE_LOG_ERROR(core::FormatToString("CoCreateInstance failed, code {0} / 0x{1xw8p0} ({2})",
                                                    static_cast<int32_t>(hr), static_cast<uint32_t>(hr),
                                                    core::ErrorNames::HResult(hr)));
                throw core::Exception();
            }
            return dialog;
        }

        using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

        // Task dialogs exist only in version 6 of the common controls, which a
        // program gets through its manifest. Taken by name, so that a program
        // without that manifest still starts and only its task dialogs fail.
        TaskDialogIndirectFunction FindTaskDialogIndirect() noexcept
        {
            HMODULE module = GetModuleHandleW(L"comctl32.dll");
            if (module == nullptr)
                module = LoadLibraryW(L"comctl32.dll");
            if (module == nullptr)
                return nullptr;
            return reinterpret_cast<TaskDialogIndirectFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "TaskDialogIndirect")));
        }
    }

    namespace detail
    {
        core::String JoinExtensions(const FileTypeFilter& filter, core::StringView prefix)
        {
            core::String joined;
            bool first = true;
            for (const core::String& extension : filter.extensions)
            {
                if (!first)
                    joined.AppendView(";");
                joined.AppendView(prefix);
                joined.Append(extension);
                first = false;
            }
            return joined;
        }

        void TaskDialogSetup::Build(HWND owner, core::StringView titleText, core::StringView contentText,
                                    core::StringView iconName, ArrayView<core::String> buttonLabels)
        {
            title = core::Utf8ToWide(titleText);
            content = core::Utf8ToWide(contentText);
            icon = core::Utf8ToWide(iconName);
            // Reserved once, so that no text moves after the records point at it.
            labels.Reserve(buttonLabels.Count());
            buttons.Reserve(buttonLabels.Count());
            for (const core::String& label : buttonLabels)
                labels.PushBack(core::Utf8ToWide(label.View()));
            for (uint64_t i = 0; i < labels.Count(); ++i)
            {
                TASKDIALOG_BUTTON button;
                button.nButtonID = static_cast<int>(i);
                button.pszButtonText = labels[i].Data();
                buttons.PushBack(button);
            }

            config = TASKDIALOGCONFIG{};
            config.cbSize = sizeof(TASKDIALOGCONFIG);
            config.hwndParent = owner;
            config.hInstance = GetModuleHandleW(nullptr);
            config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_POSITION_RELATIVE_TO_WINDOW | TDF_SIZE_TO_CONTENT;
            config.dwCommonButtons = 0;
            config.pszWindowTitle = title.Data();
            config.pszMainIcon = icon.IsEmpty() ? TD_INFORMATION_ICON : icon.Data();
            config.pszMainInstruction = nullptr;
            config.pszContent = content.Data();
            config.cButtons = static_cast<UINT>(buttons.Count());
            config.pButtons = buttons.Data();
            config.nDefaultButton = 0;
            config.pfCallback = nullptr;
        }
    }

    IFileOpenDialog* CreateFileOpenDialog() { return CreateShellDialog<IFileOpenDialog>(CLSID_FileOpenDialog); }

    IFileSaveDialog* CreateFileSaveDialog() { return CreateShellDialog<IFileSaveDialog>(CLSID_FileSaveDialog); }

    void ConfigureFileDialog(IFileDialog* dialog, ArrayView<FileTypeFilter> filters, uint32_t options)
    {
        FILEOPENDIALOGOPTIONS current = 0;
        HRESULT hr = dialog->GetOptions(&current);
        if (FAILED(hr))
            FailCall("IFileDialog::GetOptions failed, code {0} ({1})", hr);
        hr = dialog->SetOptions(current | options);
        if (FAILED(hr))
            FailCall("IFileDialog::SetOptions failed, code {0} ({1})", hr);
        if (filters.IsEmpty())
            return;

        // Every text exists before the first record points into the array,
        // which is reserved once so that nothing moves until the shell has
        // read the list.
        core::Array<core::WideString> texts;
        texts.Reserve(filters.Count() * 2);
        for (const FileTypeFilter& filter : filters)
        {
            texts.PushBack(core::Utf8ToWide(filter.name.View()));
            texts.PushBack(core::Utf8ToWide(detail::JoinExtensions(filter, "*.").View()));
        }
        core::Array<COMDLG_FILTERSPEC> specs;
        specs.Reserve(filters.Count());
        for (uint64_t i = 0; i < filters.Count(); ++i)
            specs.PushBack(COMDLG_FILTERSPEC{texts[2 * i].Data(), texts[2 * i + 1].Data()});

        hr = dialog->SetFileTypes(static_cast<UINT>(specs.Count()), specs.Data());
        if (FAILED(hr))
            FailCall("IFileDialog::SetFileTypes failed, code {0} ({1})", hr);
        const core::WideString defaultExtension = core::Utf8ToWide(detail::JoinExtensions(filters[0], "").View());
        hr = dialog->SetDefaultExtension(defaultExtension.Data());
        if (FAILED(hr))
            FailCall("IFileDialog::SetDefaultExtension failed, code {0} ({1})", hr);
    }

    core::Optional<core::PathName> ShowFileDialog(IFileDialog* dialog, HWND__* owner)
    {
        HRESULT hr = dialog->Show(owner);
        if (hr == DialogCancelled)
            return {};
        // One routine serves open and save dialogs; both are reported in these words.
        if (FAILED(hr))
            FailCall("IFileSaveDialog::Show failed, code {0} ({1})", hr);

        core::ComPtr<IShellItem> item;
        hr = dialog->GetResult(item.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !item)
            FailCall("IFileSaveDialog::GetResult failed, code {0} ({1})", FAILED(hr) ? hr : E_POINTER);

        wchar_t* path = nullptr;
        hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
        if (FAILED(hr) || path == nullptr)
            FailCall("IShellItem::GetDisplayName failed, code {0} ({1})", FAILED(hr) ? hr : E_POINTER);
        struct DisplayNameFree
        {
            wchar_t* path;
            ~DisplayNameFree() { CoTaskMemFree(path); }
        } freeLater{path};
        return core::Optional<core::PathName>(core::PathName(core::Utf16ToUtf8(path)));
    }

    core::Optional<core::PathName> ShowOpenFileDialog(const Window& owner, core::StringView title,
                                                      ArrayView<FileTypeFilter> filters)
    {
        core::ComPtr<IFileOpenDialog> dialog(CreateFileOpenDialog());
        const core::WideString wideTitle = core::Utf8ToWide(title);
        dialog->SetTitle(wideTitle.Data());
        ConfigureFileDialog(dialog.Get(), filters, OpenFileDialogOptions);
        return ShowFileDialog(dialog.Get(), owner.NativeHandle());
    }

    int64_t ShowTaskDialog(const Window& owner, core::StringView title, core::StringView content,
                           core::StringView iconName, ArrayView<core::String> buttons)
    {
        return ShowTaskDialog(owner.NativeHandle(), title, content, iconName, buttons);
    }

    int64_t ShowTaskDialog(HWND__* owner, core::StringView title, core::StringView content, core::StringView iconName,
                           ArrayView<core::String> buttons)
    {
        if (buttons.IsEmpty())
            core::ThrowInvalidArgument();
        detail::TaskDialogSetup setup;
        setup.Build(owner, title, content, iconName, buttons);
        const TaskDialogIndirectFunction taskDialogIndirect = FindTaskDialogIndirect();
        int pressed = 0;
        if (taskDialogIndirect == nullptr ||
            FAILED(taskDialogIndirect(&setup.config, &pressed, nullptr, nullptr)))
            throw core::Exception("TaskDialogIndirect failed");
        return pressed;
    }
}
