/*
 * Implements the lifetime rules of the page's records: what is cut loose on destruction, and what
 * ownership changes hands on a move. Both move constructors go through move assignment, so each
 * ownership transfer is written once. A child frame record owns its page through a raw pointer, so
 * its destructor and move assignment must keep exactly one record pointing at that page.
 */
#include "browser/page/PageRecords.h"

#include "vyr/graphics/Image.h"

#include "browser/Page.h"
#include "browser/net/ResourceLoader.h"

namespace browser
{
    PageLoadedSheet::~PageLoadedSheet()
    {
        // Imports that outlive this sheet become top-level sheets before anything is freed.
        for (core::RCPtr<PageLoadedSheet>& imported : imports)
        {
            // An import slot may be null, or its sheet may name another parent; only links that
            // point back here are cut.
            if (imported && imported->parent == this)
            {
                imported->parent = nullptr;
                imported->importRule.Release();
            }
        }
        key = core::String();
        encoding = core::String();
        // Must follow the loop above: dropping these references can destroy imports held nowhere
        // else, and the survivors must already be detached.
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

    // Defined here, where Image.h is included, because the header only forward-declares the Image
    // that content owns.
    PageEmbeddedObject::PageEmbeddedObject() noexcept = default;
    PageEmbeddedObject::~PageEmbeddedObject() = default;

    PageEmbeddedObject::PageEmbeddedObject(PageEmbeddedObject&& other) noexcept
    {
        *this = static_cast<PageEmbeddedObject&&>(other);
    }

    PageEmbeddedObject& PageEmbeddedObject::operator=(PageEmbeddedObject&& other) noexcept
    {
        if (this != &other)
        {
            element = other.element;
            data = static_cast<core::String&&>(other.data);
            type = static_cast<core::String&&>(other.type);
            nested = other.nested;
            state = other.state;
            content = static_cast<core::Ptr<vyr::graphics::Image>&&>(other.content);
            body = static_cast<core::Array<uint8_t>&&>(other.body);
            address = static_cast<core::String&&>(other.address);
            mime = static_cast<core::String&&>(other.mime);
            waiting = other.waiting;
            // The source gave up its picture and body, so state 0 keeps it from still claiming to
            // show them.
            other.element = nullptr;
            other.state = 0;
        }
        return *this;
    }

    PageChildFrame::PageChildFrame() noexcept = default;

    // Clears the field before deleting, so anything that reaches this record while the page is
    // torn down finds null, not a half-destroyed page.
    PageChildFrame::~PageChildFrame()
    {
        Page* owned = page;
        page = nullptr;
        delete owned;
    }

    // The default member initializers run first, so page is null here and the assignment's final
    // delete does nothing.
    PageChildFrame::PageChildFrame(PageChildFrame&& other) noexcept
    {
        *this = static_cast<PageChildFrame&&>(other);
    }

    PageChildFrame& PageChildFrame::operator=(PageChildFrame&& other) noexcept
    {
        // Without this test a self-move would null page and then delete the page the record still
        // needs.
        if (this != &other)
        {
            Page* old = page;
            element = other.element;
            page = other.page;
            sourceText = static_cast<core::String&&>(other.sourceText);
            srcdocMode = other.srcdocMode;
            current = other.current;
            loadedOnce = other.loadedOnce;
            unloadAnnounced = other.unloadAnnounced;
            pendingURL = static_cast<core::String&&>(other.pendingURL);
            pendingRequest = static_cast<core::Ptr<ResourceRequest>&&>(other.pendingRequest);
            navigationCount = other.navigationCount;
            plannedByForm = other.plannedByForm;
            pendingFetchId = other.pendingFetchId;
            fetchStart = other.fetchStart;
            sandboxFlags = other.sandboxFlags;
            pendingSandboxFlags = other.pendingSandboxFlags;
            dueSandboxFlags = other.dueSandboxFlags;
            dueSandboxTaken = other.dueSandboxTaken;
            pendingInitiatorSpace = other.pendingInitiatorSpace;
            loadInitiatorSpace = other.loadInitiatorSpace;
            pendingInitiator = static_cast<PageFrameInitiator&&>(other.pendingInitiator);
            loadInitiator = static_cast<PageFrameInitiator&&>(other.loadInitiator);
            // The moved-from record is left ownerless and pageless.
            other.element = nullptr;
            other.page = nullptr;
            other.sourceText = core::String();
            other.srcdocMode = other.current = other.loadedOnce = other.unloadAnnounced = false;
            other.pendingURL = core::String();
            // With the fetch id back at 0, only the destination still claims the fetch in flight.
            other.navigationCount = other.pendingFetchId = other.plannedByForm = 0;
            other.fetchStart = 0;
            // Deleted last, when both records are already consistent, since destroying a page can
            // run much other code.
            delete old;
        }
        return *this;
    }

    void ResizeChildFrames(core::Array<PageChildFrame>& frames, uint64_t count)
    {
        // Going from 3 entries to 1 runs the destructor of the last two, deleting their pages.
        frames.Resize(count);
    }
}
