#pragma once

// File picking: a page's file input asks the user for files (or one folder)
// through a browser::FilePick request, which the page hands to the
// application's browser::FilePicker. The picker shows its dialog whenever it
// likes and answers later with FilePick::Answer.
//
// The request knows its page only as an opaque pointer. What the page does
// with an answer (checking that it still shows the same document, turning
// the paths into the input's files and firing its events) it puts into the
// request's completion callback; what it does when the request leaves it
// (clearing its pointer to its one pending request) into the unlink
// callback. So the picker answers without knowing anything of pages:
//
//   page side:   FilePick(page, filters, multiple, folders, documentCount, completion)
//                SetUnlink(...)   when the page keeps a pointer to the request
//                PageGone()       when the page goes before the answer
//   picker side: if (request->IsPending()) request->Answer(paths);

#include "browser/storage/ByteSource.h"
#include "core/Array.h"
#include "core/Function.h"
#include "core/PathName.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::dom
{
    class Element;
}

namespace browser
{
    class Page;

    // One entry of a pick's type list: a description ("Image Files") and the
    // file extensions it offers, without dots ("png", "jpg"); an empty
    // pattern list means every file.
    struct FileTypeFilter
    {
        core::String description;
        core::Array<core::String> patterns;
    };

    // The types a file input accepts, in the order they are offered. An empty
    // list offers no types at all (every file).
    using FileTypeFilterList = core::Array<FileTypeFilter>;

    // One file of a file input's list: it reads the file through a file source.
    struct PickedFile
    {
        // The last component of the path.
        core::String name;
        // The type of the name's extension; empty when unknown.
        core::String type;
        // Milliseconds since 1970-01-01 UTC: the time of the answer.
        double lastModified = 0;
        // Empty for a plain pick; for a folder pick the folder's name, the
        // sub-folders and the file name joined by "/".
        core::String relativePath;
        BlobData parts;
        uint64_t size = 0;
        // Where the file lives; a form submission reads it again from there.
        core::PathName path;
    };

    // The dialog's type list for a file input's "accept" attribute: one
    // filter of the listed extensions (".pdf") and of the extensions of the
    // listed types ("image/png", "image/*"), each once in the order first
    // met, named "Image Files", "Audio Files" or "Video Files" when the
    // attribute is that one pattern alone and "Custom Files" otherwise; then
    // always "All Files" with no patterns.
    FileTypeFilterList FileTypeFilters(const dom::Element* element);

    // The files of an answer: each path as a file, or with folders set each
    // path as a folder walked in sorted order (at most 32 levels deep).
    // Paths that are no longer files and folders that cannot be listed are
    // skipped without a word.
    core::Array<PickedFile> MakePickedFiles(const core::Array<core::PathName>& paths, bool folders);
    void AddPickedFolder(const core::PathName& folder, core::StringView prefix, double time, uint32_t depth,
                         core::Array<PickedFile>& list);
    void AddPickedFile(const core::PathName& path, core::StringView relativePath, double time,
                       core::Array<PickedFile>& list);

    // One request for files; counted, not atomically: it lives on the thread
    // of its page. It is answered at most once.
    class FilePick final : public core::detail::RefCountBase<FilePick>
    {
    public:
        // Called once with the answered request: by then it holds the kept
        // paths, IsAnswered is true and its page pointer is cleared (the page
        // that asked captures itself in the callback).
        using Completion = core::Function<void(FilePick&)>;
        // Called once when the request leaves a page that is still set: when
        // it is answered (before the completion) or when its last reference
        // goes unanswered.
        using Unlink = core::Function<void(FilePick&)>;

        FilePick(Page* page, FileTypeFilterList filters, bool multiple, bool folders, uint32_t documentCount,
                 Completion completion);
        // Unlinks the request from its page when that is still set.
        ~FilePick() override;

        FilePick(const FilePick&) = delete;
        FilePick& operator=(const FilePick&) = delete;

        const FileTypeFilterList& Filters() const noexcept { return m_filters; }
        // The input may take several files (its "multiple" attribute).
        bool Multiple() const noexcept { return m_multiple; }
        // A folder is to be picked (its "webkitdirectory" attribute).
        bool Folders() const noexcept { return m_folders; }
        // The page that asked; null once answered or once the page has gone.
        Page* RequestingPage() const noexcept { return m_page; }
        // The input that asked; set by the page, which checks its document
        // count before it touches the element.
        dom::Element* Element() const noexcept { return m_element; }
        void SetElement(dom::Element* element) noexcept { m_element = element; }
        // The page's document count when it asked; the page compares it when
        // the answer comes, so that a later document gets nothing.
        uint32_t DocumentCount() const noexcept { return m_documentCount; }

        bool IsAnswered() const noexcept { return m_answered; }
        // Not answered yet and the page is still there: worth a dialog.
        bool IsPending() const noexcept { return !m_answered && m_page != nullptr; }
        // Answered without any path: the user cancelled.
        bool IsCancelled() const noexcept { return m_cancelled; }
        // The kept paths of the answer.
        const core::Array<core::PathName>& Paths() const noexcept { return m_paths; }
        // The files of the answer, made when it came.
        const core::Array<PickedFile>& Picks() const noexcept { return m_picks; }

        // The application's answer; an empty list means the user cancelled.
        // Ignored (false) when the request was answered already or its page
        // has gone. Otherwise keeps the first path, or all of them when the
        // input takes several files and this is no folder pick; marks the
        // request answered (cancelled when nothing was kept), clears the page
        // pointer, makes the picked files, runs the unlink callback and then
        // the completion, and answers true. What the callbacks raise passes on.
        bool Answer(core::Array<core::PathName> paths);

        // The page keeps a pointer to the request and must hear when that
        // becomes stale (see Unlink).
        void SetUnlink(Unlink unlink) { m_unlink = static_cast<Unlink&&>(unlink); }

        // The page is going (or has moved on): the request forgets it and
        // its callbacks, which are never called afterwards.
        void PageGone() noexcept;

    private:
        FileTypeFilterList m_filters;
        core::Array<core::PathName> m_paths;
        core::Array<PickedFile> m_picks;
        Completion m_completion;
        Unlink m_unlink;
        Page* m_page = nullptr;
        dom::Element* m_element = nullptr;
        uint32_t m_documentCount = 0;
        bool m_multiple = false;
        bool m_folders = false;
        bool m_answered = false;
        bool m_cancelled = false;
    };

    // What the application gives the pages so that they can ask the user
    // for files.
    class FilePicker
    {
    public:
        virtual ~FilePicker() = default;

        // Takes the request; the answer comes later through FilePick::Answer
        // (or never, when the request is dropped).
        virtual void Pick(core::RCPtr<FilePick> request) = 0;

    protected:
        FilePicker() = default;
        FilePicker(const FilePicker&) = default;
        FilePicker& operator=(const FilePicker&) = default;
    };
}
