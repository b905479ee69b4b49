/*
 * Carries one file request from a page to its answer and turns the chosen paths into file records.
 * FileTypeFilters builds the dialog's type list, and Answer keeps the paths, makes the records and
 * then runs the unlink callback followed by the completion. Plain paths go straight to
 * AddPickedFile; folders are walked recursively by AddPickedFolder, which hands its files to the
 * same function. The page pointer ties this together: an answer, a leaving page and the destructor
 * clear it, and once it is null no further answer is taken.
 */
#include "browser/input/FilePicker.h"

#include "browser/dom/Element.h"
#include "browser/net/MimeType.h"
#include "browser/net/UserFileText.h"
#include "core/DirectoryEnumeration.h"
#include "core/Exception.h"
#include "core/FileSystem.h"
#include "core/Optional.h"

namespace browser
{
    using namespace core::literals;

    FilePick::FilePick(Page* page, FileTypeFilterList filters, bool multiple, bool folders, uint32_t documentCount,
                       Completion completion)
        : m_filters(static_cast<FileTypeFilterList&&>(filters)),
          m_completion(static_cast<Completion&&>(completion)),
          m_page(page),
          m_documentCount(documentCount),
          m_multiple(multiple),
          m_folders(folders)
    {
    }

    // Handles a request dropped without an answer: a page that is still set means that neither
    // Answer nor PageGone has run. The completion is not called here.
    FilePick::~FilePick()
    {
        if (m_page == nullptr || !m_unlink)
            return;
        // The pointer is cleared and the callback moved out first, so that the callback already
        // sees a request without a page.
        m_page = nullptr;
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        unlink(*this);
    }

    bool FilePick::Answer(core::Array<core::PathName> paths)
    {
        if (!IsPending())
            return false;

        // A folder pick takes one folder, however many came.
        if (m_multiple && !m_folders)
            m_paths = static_cast<core::Array<core::PathName>&&>(paths);
        else if (!paths.IsEmpty())
            m_paths.PushBack(static_cast<core::PathName&&>(paths[0]));

        // Set before the callbacks run, so that an Answer called from inside one of them is
        // refused by IsPending.
        m_answered = true;
        // Judged by the kept paths and not by the files made from them: a path that has since
        // vanished gives no file, yet the pick does not count as cancelled.
        m_cancelled = m_paths.IsEmpty();
        m_picks = MakePickedFiles(m_paths, m_folders);
        m_page = nullptr;

        // Both callbacks leave the request before either runs, so that
        // neither can run twice, whatever they do to the request.
        Unlink unlink = static_cast<Unlink&&>(m_unlink);
        Completion completion = static_cast<Completion&&>(m_completion);
        if (unlink)
            unlink(*this);
        if (completion)
            completion(*this);
        return true;
    }

    // The request stays unanswered, but the null page makes IsPending false, so a late Answer
    // returns false. Resetting the callbacks also releases what they captured.
    void FilePick::PageGone() noexcept
    {
        m_page = nullptr;
        m_unlink.Reset();
        m_completion.Reset();
    }

    namespace
    {
        // Folders deeper than this below the picked one are skipped.
        constexpr uint32_t PickedFolderDepthLimit = 32;

        bool IsAcceptSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // The result points into the given text and owns nothing; a piece of blanks alone gives an
        // empty view, since the second loop stops where the first one ended.
        core::StringView TrimAcceptPiece(core::StringView piece) noexcept
        {
            const char* begin = piece.Begin();
            const char* end = piece.End();
            while (begin != end && IsAcceptSpace(*begin))
                ++begin;
            while (end != begin && IsAcceptSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        void AddUniqueAcceptPattern(core::Array<core::String>& patterns, core::StringView pattern)
        {
            for (const core::String& known : patterns)
                if (known.View().Equals(pattern))
                    return;
            patterns.PushBack(core::String(pattern));
        }
    }

    FileTypeFilterList FileTypeFilters(const dom::Element* element)
    {
        const core::StringView accept = element != nullptr ? element->GetAttribute("accept") : core::StringView();
        core::Array<core::String> patterns;
        uint32_t pieces = 0;
        core::String last;
        const char* start = accept.Begin();
        // The loop has no end condition because the end of the text closes a piece just as a comma
        // does; without that extra round the last piece would be lost. For ".PDF, image/png" the
        // pieces are ".pdf" and "image/png".
        for (const char* p = accept.Begin();; ++p)
        {
            if (p != accept.End() && *p != ',')
                continue;
            const core::String piece = MimeType::AsciiLower(TrimAcceptPiece(core::StringView(start, p)));
            if (!piece.IsEmpty())
            {
                ++pieces;
                if (piece[0] == '.')
                {
                    // The dot is dropped, ".pdf" becoming "pdf"; a lone "." adds no pattern.
                    if (piece.Length() > 1)
                        AddUniqueAcceptPattern(patterns, core::StringView(piece.Data() + 1, piece.Data() + piece.Length()));
                }
                else
                {
                    for (const core::String& extension : MimeType::ExtensionsFor(piece))
                        AddUniqueAcceptPattern(patterns, extension);
                }
                last = piece;
            }
            if (p == accept.End())
                break;
            start = p + 1;
        }

        FileTypeFilterList filters;
        // When no piece yields an extension, this filter is left out and "All Files" stands alone.
        if (!patterns.IsEmpty())
        {
            const char* description = "Custom Files";
            if (pieces == 1 && last.View().Equals("image/*"_sv))
                description = "Image Files";
            else if (pieces == 1 && last.View().Equals("audio/*"_sv))
                description = "Audio Files";
            else if (pieces == 1 && last.View().Equals("video/*"_sv))
                description = "Video Files";
            filters.PushBack(FileTypeFilter{core::String(description), static_cast<core::Array<core::String>&&>(patterns)});
        }
        filters.PushBack(FileTypeFilter{core::String("All Files"), {}});
        return filters;
    }

    core::Array<PickedFile> MakePickedFiles(const core::Array<core::PathName>& paths, bool folders)
    {
        // Read once, so that the files of one answer share the same time.
        const double time = static_cast<double>(CurrentUnixTimeMs());
        core::Array<PickedFile> list;
        for (const core::PathName& path : paths)
        {
            if (folders)
                AddPickedFolder(path, path.FileName(), time, 0, list);
            else
                AddPickedFile(path, {}, time, list);
        }
        return list;
    }

    // Lists the names first and recurses afterwards, so that the enumerator is gone before any
    // sub-folder is opened. An exception while listing drops the whole folder, including the names
    // read so far.
    void AddPickedFolder(const core::PathName& folder, core::StringView prefix, double time, uint32_t depth,
                         core::Array<PickedFile>& list)
    {
        core::Array<core::String> names;
        try
        {
            for (core::DirectoryEnumerator entries(folder); !entries.AtEnd(); entries.Next())
                names.PushBack(entries.FileNameUtf8());
        }
        catch (const core::Exception&)
        {
            return;
        }
        // Ascending code-point order, a prefix first.
        for (uint64_t i = 1; i < names.Count(); ++i)
            for (uint64_t j = i; j > 0 && core::StringView::Compare(names[j], names[j - 1]) < 0; --j)
            {
                // Insertion sort by swapping neighbours: the name moves left until the one before
                // it is not greater. The strings are moved, not copied.
                core::String moved = static_cast<core::String&&>(names[j]);
                names[j] = static_cast<core::String&&>(names[j - 1]);
                names[j - 1] = static_cast<core::String&&>(moved);
            }
        for (const core::String& name : names)
        {
            const core::PathName child = folder.Join(core::PathName(name.View()));
            // The prefix grows by one name per level: "photos" with the sub-folder "trip" and the
            // file "a.png" gives "photos/trip/a.png".
            core::String relative(prefix);
            relative.AppendView("/"_sv);
            relative.Append(name);
            const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(child);
            if (info && info->is_directory)
            {
                // The picked folder has depth 0, so a folder at depth 32 still has its files
                // listed, but the folders in it are not entered.
                if (depth < PickedFolderDepthLimit)
                    AddPickedFolder(child, relative, time, depth + 1, list);
            }
            else
                AddPickedFile(child, relative, time, list);
        }
    }

    void AddPickedFile(const core::PathName& path, core::StringView relativePath, double time,
                       core::Array<PickedFile>& list)
    {
        // Asked again here, even for entries of a folder walk, because plain picks come straight
        // to this function and the size and time for the source must come from this moment.
        const core::Optional<core::FileInfo> info = core::FileSystem::GetInfo(path);
        if (!info || info->is_directory)
            return;
        PickedFile file;
        file.name = path.FileName();
        file.type = MimeType::FromFileName(file.name);
        // This is the time of the answer; the modification time found on disk goes to the file
        // source instead.
        file.lastModified = time;
        file.relativePath = core::String(relativePath);
        file.parts = BlobData::FromSource(MakeFileSource(path, info->size, info->modified));
        file.size = file.parts.size;
        file.path = path;
        list.PushBack(static_cast<PickedFile&&>(file));
    }
}
