#pragma once

// browser::graphics::ViewPainter: rasterises the display lists of one page
// view on the paint thread into two alternating R8G8B8A8 images, so that the
// main thread never waits for painting. Begin freezes what the job reads
// (the list by reference count, a clone of the page's measurer, copies of
// canvas pictures, pinned video frames) and posts one job; Settle, on a
// later frame, makes the finished image current. A job paints the whole
// view or only a damaged rectangle, copying the rest from the other image.
//
// The page is read on the main thread only, in Begin and SameList: its
// measurers, its canvas pictures, its live pictures and its loaded web fonts;
// a null page stands for one without any.
//
// SameList tells a freshly recorded list that would paint exactly what the
// held one paints, and ComputeDamage the device rectangle that changed
// pictures cover. Main thread only, apart from the job itself; at most one
// job is outstanding. Begin raises core::OutOfMemory before posting (nothing
// is posted then); an exception inside the job is dropped by the worker and
// the job counts as finished.

#include "browser/page/PagePainting.h"
#include "browser/page/PaintFence.h"
#include "browser/graphics/ImagePainter.h"
#include "browser/graphics/PaintThread.h"
#include "browser/paint/DisplayList.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/Vector.h"
#include "vyr/graphics/Image.h"
#include "vyr/video/VideoCompositor.h"

#include <cstdint>

namespace browser
{
    class Page;
}

namespace browser::fonts
{
    struct LoadedFont;
}

namespace browser::graphics
{
    class FontCache;
    class GlyphCache;

    // A display list shared between the main thread and the paint thread.
    struct SharedList : core::detail::AtomicCountedRecord
    {
        paint::DisplayList list;
        // From a process-wide counter, taken when the holder is made.
        uint32_t serial = 0;
        // The view painter's generation when the application filled the holder.
        uint32_t painterGeneration = 0;

        // A new holder with an empty list and a reference count of 1 in the result.
        static core::RCPtr<SharedList> Make();
    };

    // The device rectangle (out) that the changed pictures cover in the list;
    // false when the whole view must be repainted (a changed picture under a
    // blurred or filtered layer, or under a transform that is not 2D or not
    // in the list). True with out untouched when no changed picture is drawn.
    bool ComputeDamage(const paint::DisplayList& list, const core::Array<const vyr::graphics::Image*>& changed,
                       float scrollY, uint32_t width, uint32_t height, UpdateRect& out);
    // The device rectangle (out) in which a fresh list paints otherwise than the held one, when all
    // they differ in is items that draw on their own (fills, text, lines, borders, shadows)
    // between the items both start with and those both end with (a caret shown or hidden, a
    // hovered link's colours); false when the whole view must be repainted (a picture, clip,
    // layer, mask or transform differs, or a differing item lies under a blurred or filtered layer
    // or a transform that is not 2D). True with out empty when the items lie outside the view.
    bool ComputeListChange(const paint::DisplayList& fresh, const paint::DisplayList& held, float scrollY,
                           uint32_t width, uint32_t height, UpdateRect& out);

    // The pictures a job reads that the page may change while it runs: the
    // current images of canvases (copied) and the live pictures of videos
    // (their frames pinned).
    struct FrozenPictures
    {
        core::Array<const vyr::graphics::Image*> canvases;
        core::Array<PageLiveImage> lives;
    };

    class ViewPainter final : public PaintFence
    {
    public:
        // The worker, base measurer and glyph cache are borrowed and must outlive the painter.
        ViewPainter(PaintThread::Worker& worker, FontCache* baseMeasurer, GlyphCache* glyphCache);
        ViewPainter(const ViewPainter&) = delete;
        ViewPainter& operator=(const ViewPainter&) = delete;
        ~ViewPainter() override;

        // Waits for the outstanding job, then settles; moves the generation.
        void Wait() override;

        // Posts a paint job of the list at the view size; with damage, only
        // that rectangle when the current image has the view's size. False
        // when nothing was posted because a job is outstanding, the holder is
        // null or the size is empty; true without posting for damage outside the view.
        bool Begin(Page* page, const core::RCPtr<SharedList>& holder, uint32_t width, uint32_t height,
                   uint32_t backgroundColour, core::Vector2<float> scroll, const UpdateRect* damage);
        // Begin with the canvas and live pictures given by the caller instead of
        // those the page collects (null page: the base measurer, no web fonts).
        bool Begin(Page* page, const FrozenPictures& pictures, const core::RCPtr<SharedList>& holder, uint32_t width,
                   uint32_t height, uint32_t backgroundColour, core::Vector2<float> scroll, const UpdateRect* damage);
        // Makes the finished job's image current; never blocks.
        void Settle();
        // Whether the new list would paint exactly what the held one paints.
        bool SameList(Page* page, const SharedList* fresh, const SharedList* held);
        // Whether a fresh list of the page may be compared with the held one at all: the held list
        // was filled for this painter's generation and the page still measures as its last job did.
        bool ListsComparable(Page* page, const SharedList* held) const noexcept;
        // Forgets both images and everything kept for jobs.
        void Discard();

        uint32_t Generation() const noexcept { return m_generation; }
        bool HasContent() const noexcept { return m_hasContent != 0; }
        // Whether a finished image was not yet taken; clears the mark.
        bool TakeFresh() noexcept;
        // Whether a posted job has not yet been settled as the current image.
        bool HasOutstandingJob() const noexcept { return m_outstanding != 0; }
        const vyr::graphics::Image& CurrentImage() const noexcept { return m_images[m_current]; }
        // The live images left to the compositor over the current image.
        const core::Array<ImagePainter::DirectImage>& CurrentOverlays() const noexcept { return m_overlays[m_current]; }
        // Set by the page host when it composites live images itself; before the first Begin.
        void SetDirectComposition(bool on) noexcept { m_painter.SetDirectComposition(on); }
        const core::RCPtr<SharedList>& HeldList() const noexcept { return m_held; }
        const FontCache* MeasurerClone() const noexcept { return m_clone.Get(); }
        // A copy of the base measurer that a page may measure with instead of the base itself (a
        // load job's, which the page keeps while it measures as the base does): such a page's
        // measurers, its web fonts' among them, are font caches the painter mirrors too. Borrowed;
        // null forgets it.
        void SetPageBase(FontCache* copy) noexcept { m_pageBase = copy; }

    private:
        struct LiveRecord
        {
            const vyr::graphics::Image* key = nullptr;
            vyr::graphics::Image converted;
            uint64_t generationCell = 0;
        };

        FontCache* MirroredMeasurer(Page* page) const noexcept;
        void SyncFontCache(Page* page);
        void PreparePictures(const FrozenPictures& pictures, const paint::DisplayList& list);
        void RunJob(uint32_t target, bool full, UpdateRect rect);

        PaintThread::Worker& m_worker;
        FontCache* m_base = nullptr;
        FontCache* m_pageBase = nullptr;
        ImagePainter m_painter;
        core::Ptr<FontCache> m_clone;
        const FontCache* m_cloneSource = nullptr;
        uint32_t m_cloneSourceGeneration = 0;
        core::Array<core::RCPtr<fonts::LoadedFont>> m_fontReferences;
        core::RCPtr<SharedList> m_held;
        core::Array<core::Ptr<vyr::graphics::Image>> m_pictureCopies;
        core::Array<ImagePainter::Substitution> m_substitutions;
        core::Array<ImagePainter::LiveEntry> m_liveTable;
        core::Array<core::Ptr<LiveRecord>> m_liveRecords;
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        uint32_t m_background = 0xffffffffu;
        core::Vector2<float> m_scroll;
        vyr::graphics::Image m_images[2];
        core::Array<ImagePainter::DirectImage> m_overlays[2];
        uint32_t m_current = 0;
        uint32_t m_target = 0;
        uint8_t m_hasContent = 0;
        uint8_t m_fresh = 0;
        uint64_t m_outstanding = 0;
        uint32_t m_resetSerial = 0;
        uint32_t m_resetBackground = 0xffffffffu;
        uint32_t m_resetWidth = 0;
        uint32_t m_resetHeight = 0;
        uint32_t m_generation = 0;
    };
}
