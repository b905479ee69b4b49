#pragma once

// The system's common item dialogs (open and save) and task dialogs, for the
// main thread with COM initialised. Every failing shell call is logged as an
// error, "<call> failed, code <decimal> (<name>)", and then raises a plain
// core::Exception without a message; cancelling a file dialog is no failure.
//
// The plain dialogs are ShowOpenFileDialog and ShowTaskDialog. A caller that
// wants more (a save dialog with a start folder and a file name, a folder
// picker) creates the dialog, calls ConfigureFileDialog, sets its extras
// through the dialog's own interface and calls ShowFileDialog.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/PathName.h"
#include "core/String.h"

#include <cstdint>

struct HWND__;
struct IFileDialog;
struct IFileOpenDialog;
struct IFileSaveDialog;

namespace vyr::foundation
{
    class Window;

    // A read-only view {begin, end} of consecutive elements, owned elsewhere.
    template <typename T>
    class ArrayView
    {
    public:
        constexpr ArrayView() noexcept = default;
        constexpr ArrayView(const T* begin, const T* end) noexcept : m_begin(begin), m_end(end) {}
        ArrayView(const core::Array<T>& items) noexcept : m_begin(items.begin()), m_end(items.end()) {}
        template <uint64_t N>
        constexpr ArrayView(const T (&items)[N]) noexcept : m_begin(items), m_end(items + N)
        {
        }

        constexpr const T* begin() const noexcept { return m_begin; }
        constexpr const T* end() const noexcept { return m_end; }
        constexpr uint64_t Count() const noexcept { return static_cast<uint64_t>(m_end - m_begin); }
        constexpr bool IsEmpty() const noexcept { return m_begin == m_end; }
        constexpr const T& operator[](uint64_t index) const noexcept { return m_begin[index]; }

    private:
        const T* m_begin = nullptr;
        const T* m_end = nullptr;
    };

    // One entry of the file-type box: its text and its extensions, each
    // without dot or wildcard ("Web page": "html", "htm").
    struct FileTypeFilter
    {
        core::String name;
        core::Array<core::String> extensions;
    };

    // The options the application's open dialogs add: FOS_STRICTFILETYPES |
    // FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM; its folder picker adds
    // FOS_PICKFOLDERS as well.
    inline constexpr uint32_t OpenFileDialogOptions = 0x4C;
    inline constexpr uint32_t PickFolderDialogOptions = 0x6C;

    // A new dialog (the caller releases it). A failure logs "CoCreateInstance
    // failed, code {0} / 0x{1} ({2})" and raises core::Exception.
    IFileOpenDialog* CreateFileOpenDialog();
    IFileSaveDialog* CreateFileSaveDialog();

    // Adds the options to the dialog's own (never removes any). With filters,
    // offers them as its file types ("*.html;*.htm") and gives the first
    // filter's extensions as the default extension ("html;htm").
    void ConfigureFileDialog(IFileDialog* dialog, ArrayView<FileTypeFilter> filters, uint32_t options);

    // Shows the dialog modally over the owner (may be null) and returns the
    // file-system path chosen, or nothing when the user cancelled.
    core::Optional<core::PathName> ShowFileDialog(IFileDialog* dialog, HWND__* owner);

    // An open dialog with the title, the filters and OpenFileDialogOptions.
    core::Optional<core::PathName> ShowOpenFileDialog(const Window& owner, core::StringView title,
                                                      ArrayView<FileTypeFilter> filters);
    inline core::Optional<core::PathName> OpenFileDialog(const Window& owner, core::StringView title,
                                                         ArrayView<FileTypeFilter> filters)
    {
        return ShowOpenFileDialog(owner, title, filters);
    }

    // A task dialog with the buttons in order (the first is the default),
    // closed only through one of them; returns the index of the one pressed.
    // An empty icon name shows the information icon, any other names an
    // icon resource of the program. No buttons raises core::InvalidArgument
    // before anything is shown; a failing dialog raises core::Exception
    // "TaskDialogIndirect failed".
    int64_t ShowTaskDialog(const Window& owner, core::StringView title, core::StringView content,
                           core::StringView iconName, ArrayView<core::String> buttons);
    // The same over a native owner window (may be null).
    int64_t ShowTaskDialog(HWND__* owner, core::StringView title, core::StringView content, core::StringView iconName,
                           ArrayView<core::String> buttons);

    namespace detail
    {
        // The filter's extensions joined with ";", each after the prefix:
        // "*." gives the file-type pattern, "" the default extension.
        core::String JoinExtensions(const FileTypeFilter& filter, core::StringView prefix);
    }
}
