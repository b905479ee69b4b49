/*
 * Paints a display list into one of two images on a worker thread, and works out how small an area
 * has to be repainted. Begin freezes what the job needs (the list, a font cache clone, canvas
 * copies, live picture entries) and posts RunJob, which fills the image that is not current.
 * Settle makes that image current once the job is finished, so the members the job reads change
 * only while m_outstanding is 0. ComputeDamage and ComputeListChange give a rectangle that Begin
 * can take as damage, and false from either means the whole view.
 */
#include "browser/page/ViewPainter.h"

#include "browser/Page.h"
#include "browser/page/PagePainting.h"
#include "browser/fonts/LoadedFont.h"
#include "browser/graphics/FontCache.h"
#include "browser/layout/TransformBounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace browser::graphics
{
    namespace
    {
        // Only uniqueness matters, so relaxed order is enough; the first list gets serial 1.
        // RunJob compares serials rather than addresses, because a new list may reuse the address
        // of a freed one.
        std::atomic<uint32_t> sharedListSerials{0};

        bool SameOptionalClip(const core::Optional<paint::PaintRect>& a, const core::Optional<paint::PaintRect>& b)
        {
            if (a.HasValue() != b.HasValue())
                return false;
            return !a.HasValue() || *a == *b;
        }

        bool SameTransformRecord(const paint::TransformRecord& a, const paint::TransformRecord& b)
        {
            return a.matrix == b.matrix && a.inverse == b.inverse && a.invertible == b.invertible &&
                   a.bounds == b.bounds && a.parent == b.parent && SameOptionalClip(a.clip, b.clip);
        }

        // Four bytes R, G, B, A of a straight colour.
        void FillViewRow(uint8_t* row, uint64_t count, uint32_t colour) noexcept
        {
            for (uint64_t i = 0; i < count; ++i)
                std::memcpy(row + i * 4, &colour, 4);
        }
    }

    core::RCPtr<SharedList> SharedList::Make()
    {
        core::RCPtr<SharedList> holder = core::MakeRCPtr<SharedList>();
        holder->serial = sharedListSerials.fetch_add(1, std::memory_order_relaxed) + 1;
        return holder;
    }

    namespace
    {
        // The walk both damages share: the device bounds of what the items the test picks may
        // paint (PaintItem::VisualBounds), under the list's transforms. False when the whole view
        // must be repainted: a picked item under a blurred or filtered layer, under a transform
        // that is not 2D or not in the list, or one whose pixels are not bounded (picked with
        // allowed false, or an SVG picture drawn without its raster cache).
        template <typename Pick>
        bool DamageOfItems(const paint::DisplayList& list, const Pick& pick, float scrollY, uint32_t width,
                           uint32_t height, UpdateRect& out)
        {
            core::Array<uint8_t> layers;
            uint64_t marked = 0;
            core::Array<const paint::PaintItem*> transforms;
            bool found = false;
            float left = 0, top = 0, right = 0, bottom = 0;
            const core::Array<paint::TransformRecord>& records = list.Transforms();
            for (const paint::PaintItem& item : list.Items())
            {
                switch (item.kind)
                {
                case paint::ItemKind::PushLayer:
                {
                    const uint8_t mark = item.blur > 0 || !item.filters.IsEmpty() ? 1 : 0;
                    layers.PushBack(mark);
                    marked += mark;
                    break;
                }
                case paint::ItemKind::PopLayer:
                    if (!layers.IsEmpty())
                    {
                        marked -= layers[layers.Count() - 1];
                        layers.RemoveAt(layers.Count() - 1);
                    }
                    break;
                case paint::ItemKind::PushTransform:
                    transforms.PushBack(&item);
                    break;
                case paint::ItemKind::PopTransform:
                    if (!transforms.IsEmpty())
                        transforms.RemoveAt(transforms.Count() - 1);
                    break;
                default:
                {
                    bool allowed = true;
                    if (!pick(uint64_t(&item - list.Items().Data()), item, allowed))
                        break;
                    const core::Optional<paint::PaintRect> visual = item.VisualBounds();
                    // A blur or filter can spread the item's pixels beyond its own bounds, so no
                    // rectangle taken from the item alone would cover them.
                    if (!allowed || marked > 0 || !visual)
                        return false;
                    layout::LayoutRect bounds{visual->x, visual->y, visual->width, visual->height};
                    if (!transforms.IsEmpty())
                    {
                        // The outermost transform decides whether scrolling applies; the item's
                        // own fixed flag is not asked inside a transform. The matrices are then
                        // multiplied from the outermost in.
                        Matrix3D product = transforms[0]->fixed ? Matrix3D() : Matrix3D::Translation(0, -scrollY, 0);
                        for (const paint::PaintItem* open : transforms)
                        {
                            if (open->transformIndex >= records.Count())
                                return false;
                            product = Matrix3D::Multiply(product, records[open->transformIndex].matrix);
                        }
                        if (!Matrix3D::Is2D(product))
                            return false;
                        bounds = layout::TransformRectBounds(bounds, product);
                        // Two pixels of slack on each side: x 10 with width 20 becomes x 8 with
                        // width 24.
                        bounds = {bounds.x - 2, bounds.y - 2, bounds.width + 4, bounds.height + 4};
                    }
                    else if (!item.fixed)
                        bounds.y -= scrollY;
                    // The first box seeds the union; joining it with the initial zeros would
                    // stretch the area to the view's top left corner.
                    if (!found)
                    {
                        left = bounds.x;
                        top = bounds.y;
                        right = bounds.x + bounds.width;
                        bottom = bounds.y + bounds.height;
                        found = true;
                    }
                    else
                    {
                        left = std::fmin(left, bounds.x);
                        top = std::fmin(top, bounds.y);
                        right = std::fmax(right, bounds.x + bounds.width);
                        bottom = std::fmax(bottom, bounds.y + bounds.height);
                    }
                    break;
                }
                }
            }
            if (found)
            {
                // Rounds outward so that partly covered pixels count: 10.4 to 20.2 becomes 10 to
                // 21, width 11. Clamping happens in double, before the narrowing to int32_t, so a
                // coordinate far outside the view is not converted.
                const double x0 = std::max(0.0, std::floor(double(left)));
                const double y0 = std::max(0.0, std::floor(double(top)));
                const double x1 = std::min(double(width), std::ceil(double(right)));
                const double y1 = std::min(double(height), std::ceil(double(bottom)));
                // An area wholly outside the view leaves out as the caller set it, and so does a
                // walk that picked nothing; the result is still true.
                if (x0 < x1 && y0 < y1)
                    out = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
            }
            return true;
        }
    }

    namespace
    {
        // An item that paints by itself, opening or closing nothing around the items after it.
        // Pictures are not among them: a live one may be composited over the view in a hole the
        // paint leaves, and only a whole paint lists those.
        bool DrawsOnItsOwn(paint::ItemKind kind) noexcept
        {
            switch (kind)
            {
            case paint::ItemKind::FillRect:
            case paint::ItemKind::TextRun:
            case paint::ItemKind::Gradient:
            case paint::ItemKind::FillRoundedRect:
            case paint::ItemKind::Ring:
            case paint::ItemKind::BoxShadow:
            case paint::ItemKind::StyledLine:
                return true;
            default:
                return false;
            }
        }
    }

    bool ComputeDamage(const paint::DisplayList& list, const core::Array<const vyr::graphics::Image*>& changed,
                       float scrollY, uint32_t width, uint32_t height, UpdateRect& out)
    {
        return DamageOfItems(
            list,
            [&](uint64_t, const paint::PaintItem& item, bool&) {
                if (item.kind != paint::ItemKind::Image || item.picture == nullptr)
                    return false;
                for (const vyr::graphics::Image* picture : changed)
                    if (picture == item.picture)
                        return true;
                return false;
            },
            scrollY, width, height, out);
    }

    bool ComputeListChange(const paint::DisplayList& fresh, const paint::DisplayList& held, float scrollY,
                           uint32_t width, uint32_t height, UpdateRect& out)
    {
        const core::Array<paint::PaintItem>& a = fresh.Items();
        const core::Array<paint::PaintItem>& b = held.Items();
        // Items name their transforms by index, so equal items mean the same only when the records
        // match one by one.
        if (fresh.Transforms().Count() != held.Transforms().Count())
            return false;
        for (uint64_t i = 0; i < fresh.Transforms().Count(); ++i)
            if (!SameTransformRecord(fresh.Transforms()[i], held.Transforms()[i]))
                return false;
        const uint64_t shorter = std::min(a.Count(), b.Count());
        uint64_t start = 0;
        while (start < shorter && a[start] == b[start])
            ++start;
        // Here start and end count the equal items at the front and the back. The bound shorter -
        // start keeps them from overlapping: fresh A B B C against held A B C gives start 2 and
        // end 1, so fresh differs at index 2 and held nowhere.
        uint64_t end = 0;
        while (end < shorter - start && a[a.Count() - 1 - end] == b[b.Count() - 1 - end])
            ++end;
        // Only items that draw on their own may differ (fills, text, lines, borders, shadows: a
        // hover's colours, a caret): their visual bounds bound what they paint, and none opens or
        // closes a clip, layer, mask or transform around the items after it.
        for (const core::Array<paint::PaintItem>* items : {&a, &b})
            for (uint64_t i = start; i + end < items->Count(); ++i)
                if (!DrawsOnItsOwn((*items)[i].kind))
                    return false;
        // The walk goes over the whole list, not just the differing range, because the transforms
        // and layers around that range are opened earlier. The count is passed since the same end
        // reaches different indexes in lists of different length.
        const auto pick = [&](uint64_t count) {
            return [&, count](uint64_t index, const paint::PaintItem& item, bool& allowed) {
                if (index < start || index + end >= count)
                    return false;
                allowed = DrawsOnItsOwn(item.kind);
                return true;
            };
        };
        // Must start at zero: DamageOfItems leaves them alone when nothing in view differs.
        UpdateRect before{}, after{};
        if (!DamageOfItems(held, pick(b.Count()), scrollY, width, height, before) ||
            !DamageOfItems(fresh, pick(a.Count()), scrollY, width, height, after))
            return false;
        const auto empty = [](const UpdateRect& r) { return r.width <= 0 || r.height <= 0; };
        // An empty rectangle sits at 0,0 and would pull the union there. If both are empty the
        // result is empty too, and Begin posts no job for it unless it has to paint the whole view
        // anyway.
        if (empty(before) || empty(after))
        {
            out = empty(before) ? after : before;
            return true;
        }
        // Both the old and the new place need repainting: {10, 10, 20, 5} and {15, 12, 30, 5} give
        // {10, 10, 35, 7}.
        const int32_t x0 = std::min(before.x, after.x), y0 = std::min(before.y, after.y);
        const int32_t x1 = std::max(before.x + before.width, after.x + after.width);
        const int32_t y1 = std::max(before.y + before.height, after.y + after.height);
        out = {x0, y0, x1 - x0, y1 - y0};
        return true;
    }

    ViewPainter::ViewPainter(PaintThread::Worker& worker, FontCache* baseMeasurer, GlyphCache* glyphCache)
        : m_worker(worker), m_base(baseMeasurer), m_painter(baseMeasurer, glyphCache)
    {
        // The painter gets pointers to these two tables once, and PreparePictures refills the same
        // members for each paint. They may change only while no job runs.
        m_painter.SetSubstitutionTable(&m_substitutions);
        m_painter.SetLiveTable(&m_liveTable);
        m_painter.SetSnapshotSwitch(true);
    }

    ViewPainter::~ViewPainter()
    {
        ++m_generation;
        // The posted job captures this, so the object must outlive it.
        if (m_outstanding != 0)
            m_worker.Wait(m_outstanding);
        Settle();
        m_painter.SetFontCache(m_base);
    }

    void ViewPainter::Wait()
    {
        // Lists stamped with an earlier generation no longer pass ListsComparable afterwards, even
        // when no job was running.
        ++m_generation;
        if (m_outstanding != 0)
            m_worker.Wait(m_outstanding);
        Settle();
    }

    void ViewPainter::Settle()
    {
        // Does not wait: with a job still running it changes nothing and the previous image stays
        // current. Zero in m_outstanding stands for no job.
        if (m_outstanding == 0 || !m_worker.IsFinished(m_outstanding))
            return;
        m_current = m_target;
        m_outstanding = 0;
        m_hasContent = 1;
        m_fresh = 1;
    }

    bool ViewPainter::TakeFresh() noexcept
    {
        // Reading clears the mark, so a finished paint is reported at most once, and two that
        // finish between calls give one true.
        const bool fresh = m_fresh != 0;
        m_fresh = 0;
        return fresh;
    }

    FontCache* ViewPainter::MirroredMeasurer(Page* page) const noexcept
    {
        // A page given this painter's base (or the copy of it the host named) measures with it or
        // with a measurer the base made for its web fonts (FontHandle), all font caches. Any other
        // page's text is drawn with the base: its measurer may not be a font cache.
        const bool fontCacheBase =
            m_base != nullptr && page != nullptr &&
            (page->baseMeasurer == m_base || (m_pageBase != nullptr && page->baseMeasurer == m_pageBase));
        if (fontCacheBase && page->activeMeasurer != nullptr)
            return static_cast<FontCache*>(page->activeMeasurer);
        return m_base;
    }

    void ViewPainter::SyncFontCache(Page* page)
    {
        FontCache* mirrored = MirroredMeasurer(page);
        if (mirrored == nullptr)
            return;
        if (m_clone.Get() != nullptr && m_cloneSource == mirrored && m_cloneSourceGeneration == mirrored->Generation())
            return;
        // The worker gets its own cache, so the page can go on measuring with the original while a
        // job runs.
        core::Ptr<FontCache> clone = mirrored->Clone();
        if (m_clone.Get() != nullptr)
            clone->ReleaseFont(m_clone.Get());
        core::Array<core::RCPtr<fonts::LoadedFont>> references;
        // Holding the web fonts here keeps them alive for the clone even if the page drops them
        // before the job ends. With the base as source nothing is collected.
        if (mirrored != m_base && page != nullptr)
            page->CollectLoadedFonts(references);
        // Nothing below throws: the painter never sees a clone without its fonts.
        m_clone = static_cast<core::Ptr<FontCache>&&>(clone);
        m_cloneSource = mirrored;
        m_cloneSourceGeneration = mirrored->Generation();
        // Replaced after m_clone, so the old clone is gone before the fonts it used are let go.
        m_fontReferences = static_cast<core::Array<core::RCPtr<fonts::LoadedFont>>&&>(references);
        m_painter.SetFontCache(m_clone.Get());
    }

    void ViewPainter::PreparePictures(const FrozenPictures& pictures, const paint::DisplayList& list)
    {
        const core::Array<const vyr::graphics::Image*>& canvases = pictures.canvases;
        const core::Array<PageLiveImage>& lives = pictures.lives;
        m_substitutions.Clear();
        uint64_t used = 0;
        for (const paint::PaintItem& item : list.Items())
        {
            if (item.picture == nullptr)
                continue;
            bool isCanvas = false;
            for (const vyr::graphics::Image* canvas : canvases)
                isCanvas = isCanvas || canvas == item.picture;
            bool known = false;
            for (const ImagePainter::Substitution& entry : m_substitutions)
                known = known || entry.key == item.picture;
            // One copy serves all items that draw the same canvas: with canvas A and items A, C, A
            // the pool ends with one image and the table with one entry.
            if (!isCanvas || known)
                continue;
            // The pool is filled from the front and reuses images from the last paint. It holds
            // pointers, so growing it does not move the images the table refers to.
            if (used == m_pictureCopies.Count())
                m_pictureCopies.PushBack(core::MakePtr<vyr::graphics::Image>());
            vyr::graphics::Image& copy = *m_pictureCopies[used++];
            // Copied before the job is posted, so scripts may draw on the canvas while the worker
            // reads the copy.
            copy = *item.picture;
            m_substitutions.PushBack({item.picture, &copy});
        }
        while (m_pictureCopies.Count() > used)
            m_pictureCopies.RemoveAt(m_pictureCopies.Count() - 1);

        m_liveTable.Clear();
        // Records carry the converted picture and its generation cell from paint to paint. Those
        // of pictures this list draws move into the new array; the others are destroyed with the
        // old one at the end.
        core::Array<core::Ptr<LiveRecord>> records;
        for (const paint::PaintItem& item : list.Items())
        {
            if (item.picture == nullptr)
                continue;
            const PageLiveImage* live = nullptr;
            for (const PageLiveImage& candidate : lives)
                if (candidate.key == item.picture)
                    live = &candidate;
            bool known = false;
            for (const ImagePainter::LiveEntry& entry : m_liveTable)
                known = known || entry.key == item.picture;
            if (live == nullptr || known)
                continue;
            core::Ptr<LiveRecord> record;
            for (uint64_t i = 0; i < m_liveRecords.Count(); ++i)
                if (m_liveRecords[i].Get() != nullptr && m_liveRecords[i]->key == item.picture)
                {
                    record = static_cast<core::Ptr<LiveRecord>&&>(m_liveRecords[i]);
                    break;
                }
            if (record.Get() == nullptr)
            {
                record = core::MakePtr<LiveRecord>();
                record->key = item.picture;
            }
            ImagePainter::LiveEntry entry;
            entry.key = item.picture;
            entry.frame = live->frame;
            entry.generation = live->generation;
            // Points into the heap record, whose address survives the moves below; it has to be
            // taken before record is moved from.
            entry.converted = &record->converted;
            entry.generationCell = &record->generationCell;
            records.PushBack(static_cast<core::Ptr<LiveRecord>&&>(record));
            m_liveTable.PushBack(static_cast<ImagePainter::LiveEntry&&>(entry));
        }
        m_liveRecords = static_cast<core::Array<core::Ptr<LiveRecord>>&&>(records);
    }

    bool ViewPainter::Begin(Page* page, const core::RCPtr<SharedList>& holder, uint32_t width, uint32_t height,
                            uint32_t backgroundColour, core::Vector2<float> scroll, const UpdateRect* damage)
    {
        Settle();
        FrozenPictures pictures;
        if (page != nullptr && m_outstanding == 0)
        {
            page->CollectCanvasImages(pictures.canvases);
            page->CollectLiveImages(pictures.lives);
        }
        return Begin(page, pictures, holder, width, height, backgroundColour, scroll, damage);
    }

    bool ViewPainter::Begin(Page* page, const FrozenPictures& pictures, const core::RCPtr<SharedList>& holder,
                            uint32_t width, uint32_t height, uint32_t backgroundColour, core::Vector2<float> scroll,
                            const UpdateRect* damage)
    {
        Settle();
        // The painter takes one job at a time; false means that nothing was started and the holder
        // was not kept.
        if (m_outstanding != 0 || holder.Get() == nullptr || width == 0 || height == 0)
            return false;
        const vyr::graphics::Image& current = m_images[m_current];
        // A partial paint builds on the current image, so it needs one of the same size; otherwise
        // the damage is ignored.
        const bool full = damage == nullptr || !m_hasContent || current.Width() != width || current.Height() != height;
        UpdateRect rect{0, 0, int32_t(width), int32_t(height)};
        if (!full)
        {
            // 64-bit sums keep x + width from overflowing. In a view of 800 by 600, damage {-5,
            // 10, 20, 30} becomes {0, 10, 15, 30}.
            const int64_t x0 = std::max<int64_t>(0, damage->x);
            const int64_t y0 = std::max<int64_t>(0, damage->y);
            const int64_t x1 = std::min<int64_t>(width, int64_t(damage->x) + damage->width);
            const int64_t y1 = std::min<int64_t>(height, int64_t(damage->y) + damage->height);
            // Nothing visible is damaged: true without a job, and the new holder is not kept.
            if (x0 >= x1 || y0 >= y1)
                return true;
            rect = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
        }
        SyncFontCache(page);
        PreparePictures(pictures, holder->list);
        // RunJob reads these members without a lock, which works because they are written only
        // before Post and with no job outstanding. m_held also keeps the list alive for the job.
        m_held = holder;
        m_width = width;
        m_height = height;
        m_background = backgroundColour;
        m_scroll = scroll;
        // The current image stays untouched for readers; the job writes the other one, or image 0
        // when there is no content yet.
        m_target = m_hasContent ? 1 - m_current : 0;
        const uint32_t target = m_target;
        m_outstanding = m_worker.Post([this, target, full, rect] { RunJob(target, full, rect); });
        return true;
    }

    void ViewPainter::RunJob(uint32_t target, bool full, UpdateRect rect)
    {
        const SharedList& held = *m_held;
        // The snapshot is dropped when the list, background or size changed. Scroll is not
        // compared, so scrolling the same list keeps it.
        if (held.serial != m_resetSerial || m_background != m_resetBackground || m_width != m_resetWidth ||
            m_height != m_resetHeight)
        {
            m_painter.ForgetSnapshot();
            m_resetSerial = held.serial;
            m_resetBackground = m_background;
            m_resetWidth = m_width;
            m_resetHeight = m_height;
        }
        vyr::graphics::Image& image = m_images[target];
        // The lowest byte is red: 0xFF112233 gives r 0x33, g 0x22, b 0x11, a 0xFF.
        const vyr::graphics::Rgba8 background{uint8_t(m_background), uint8_t(m_background >> 8),
                                              uint8_t(m_background >> 16), uint8_t(m_background >> 24)};
        if (full)
        {
            if (image.Format() != vyr::graphics::PixelFormat::R8G8B8A8 || image.Width() != m_width ||
                image.Height() != m_height)
                image = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, m_width, m_height);
            image.Fill(background);
            m_painter.Paint(held.list, image, m_scroll.x, m_scroll.y, nullptr);
            // Kept for each image apart, so the current image's overlays stay as they are while
            // the next are being made.
            m_overlays[target] = m_painter.Overlays();
            return;
        }
        // The target may still hold an older paint, so the pixels outside the rectangle come from
        // the current image, whose size Begin has checked.
        const vyr::graphics::Image& other = m_images[1 - target];
        if (other.Width() == image.Width() && other.Height() == image.Height() && other.Format() == image.Format() &&
            other.Pitch() == image.Pitch())
        {
            // Byte offsets with 4 bytes a pixel: x 10 and width 5 copy bytes 0 to 39, then from
            // byte 60 to the end of the pitch.
            const uint64_t right = uint64_t(rect.x + rect.width) * 4;
            for (uint32_t y = 0; y < image.Height(); ++y)
            {
                const uint8_t* from = other.Row(y);
                uint8_t* to = image.Row(y);
                if (int64_t(y) < rect.y || int64_t(y) >= int64_t(rect.y) + rect.height)
                {
                    std::memcpy(to, from, image.Pitch());
                    continue;
                }
                std::memcpy(to, from, uint64_t(rect.x) * 4);
                std::memcpy(to + right, from + right, image.Pitch() - right);
            }
        }
        else
            image = other;
        // The old pixels inside must go first, since translucent items would otherwise blend with
        // them instead of with the background.
        for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
            FillViewRow(image.Row(uint32_t(y)) + uint64_t(rect.x) * 4, uint64_t(rect.width), m_background);
        m_painter.Paint(held.list, image, m_scroll.x, m_scroll.y, &rect);
        m_overlays[target] = m_painter.Overlays();
    }

    bool ViewPainter::ListsComparable(Page* page, const SharedList* held) const noexcept
    {
        if (held == nullptr || held->painterGeneration != m_generation)
            return false;
        const FontCache* mirrored = MirroredMeasurer(page);
        // Equal items can still paint differently if the fonts changed, so the measurer has to be
        // the one last cloned, at the same generation.
        return mirrored == m_cloneSource && (mirrored == nullptr || mirrored->Generation() == m_cloneSourceGeneration);
    }

    bool ViewPainter::SameList(Page* page, const SharedList* fresh, const SharedList* held)
    {
        if (fresh == nullptr || !ListsComparable(page, held))
            return false;
        const paint::DisplayList& a = fresh->list;
        const paint::DisplayList& b = held->list;
        if (a.Items().Count() != b.Items().Count() || a.Transforms().Count() != b.Transforms().Count())
            return false;
        for (uint64_t i = 0; i < a.Transforms().Count(); ++i)
            if (!SameTransformRecord(a.Transforms()[i], b.Transforms()[i]))
                return false;
        for (uint64_t i = 0; i < a.Items().Count(); ++i)
            if (!(a.Items()[i] == b.Items()[i]))
                return false;
        return true;
    }

    void ViewPainter::Discard()
    {
        // The worker may still be writing an image or reading the tables, so nothing is freed
        // before it ends.
        Wait();
        m_images[0] = vyr::graphics::Image();
        m_images[1] = vyr::graphics::Image();
        // Without content the next Begin that paints does the whole view into image 0, whatever
        // damage it is given.
        m_hasContent = 0;
        m_fresh = 0;
        m_pictureCopies.Clear();
        m_substitutions.Clear();
        m_liveTable.Clear();
        m_liveRecords.Clear();
        m_overlays[0].Clear();
        m_overlays[1].Clear();
    }
}
