/*
 * Holds the lifetime rules of two records: a loaded style sheet with its imports, and a child
 * frame that owns its page. A sheet cuts the links that its imports have back to it before it lets
 * go of them. A child frame deletes its page when it dies or is assigned over, and a move hands
 * the page on, so one record owns it at a time.
 */
#include "browser/PageRecords.h"

#include "browser/Page.h"

namespace browser
{
    PageLoadedSheet::~PageLoadedSheet()
    {
        // Imports that outlive this sheet become top-level sheets before anything is freed.
        for (core::RCPtr<PageLoadedSheet>& imported : imports)
        {
            // An import that names another parent by now keeps its links.
            if (imported && imported->parent == this)
            {
                imported->parent = nullptr;
                imported->importRule.Release();
            }
        }
        key = core::String();
        encoding = core::String();
        imports.Clear();
        href = core::String();
        title = core::String();
        media = core::String();
        importRule.Release();
        // The parsed sheet goes last, with the record.
    }

    PageLoadedSheetRef MakeLoadedSheet()
    {
        return core::MakeRCPtr<PageLoadedSheet>();
    }

    PageChildFrame::PageChildFrame() noexcept = default;

    PageChildFrame::~PageChildFrame()
    {
        // The field is null before the delete, so code that reaches this record while the page is
        // being destroyed finds no page.
        Page* owned = page;
        page = nullptr;
        delete owned;
    }

    PageChildFrame::PageChildFrame(PageChildFrame&& other) noexcept
        : element(other.element), page(other.page), finished(other.finished), navigationQueued(other.navigationQueued)
    {
        // The emptied source deletes nothing when it is destroyed.
        other.element = nullptr;
        other.page = nullptr;
        other.finished = false;
        other.navigationQueued = false;
    }

    PageChildFrame& PageChildFrame::operator=(PageChildFrame&& other) noexcept
    {
        // A move onto itself would otherwise clear the page field and then delete the page it had
        // held.
        if (this != &other)
        {
            Page* old = page;
            element = other.element;
            page = other.page;
            finished = other.finished;
            navigationQueued = other.navigationQueued;
            other.element = nullptr;
            other.page = nullptr;
            other.finished = false;
            other.navigationQueued = false;
            // Deleted last, when both records already have their final state.
            delete old;
        }
        return *this;
    }

    // Shrinking destroys the records past count, and with them the pages they own.
    void ResizeChildFrames(core::Array<PageChildFrame>& frames, uint64_t count)
    {
        frames.Resize(count);
    }
}
